// The rich editor window's ruler: TxqRulerPanel draws a scale in inches or centimetres above the
// edit and carries three draggable markers (TxqTrackIcon) for the current paragraph's left indent,
// right indent and first-line indent. A dropped marker snaps to the scale's grid (1/8 inch or
// 1/4 cm), keeps 48 pixels away from the right-indent marker, and is applied to the paragraph.
//
// The ruler works on the edit of the window it stands on: its parent answers IxqRulerHost, and the
// edit is reached through IxqRulerEdit (the editor window adapts its rich edit to it).
#pragma once

#include <string>

#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Graphics.h"

// What the ruler reads and changes on its edit.
class IxqRulerEdit {
 public:
  virtual ~IxqRulerEdit() = default;
  virtual Integer ScreenPixelsPerInch() = 0;
  virtual bool MeasuresInCentimeters() = 0;  // MeasurementUnits is centimetres
  virtual bool UsesPrinterWidth() = 0;       // the edit wraps at the printed page's width
  // The printed margins, in the edit's measurement unit.
  virtual double PrintMarginLeft() = 0;
  virtual double PrintMarginRight() = 0;
  virtual Integer EditWidth() = 0;  // the edit control's width in pixels
  virtual Integer GutterWidth() = 0;
  // The current paragraph's indents in twips.
  virtual void GetIndents(Integer& Offset, Integer& RightIndent, Integer& StartIndent) = 0;
  // SetParagraph with the start-indent and offset flags, or with the right-indent flag only.
  virtual void SetStartIndent(Integer StartIndent, Integer Offset) = 0;
  virtual void SetRightIndent(Integer RightIndent) = 0;
};

// The window a ruler stands on.
class IxqRulerHost {
 public:
  virtual ~IxqRulerHost() = default;
  virtual IxqRulerEdit* RulerEdit() = 0;
};

// The width of the printer's paper in twips (its physical page over its horizontal resolution).
Integer PrinterPageWidthTwips();

class TxqTrackIcon : public TGraphicControl {
  FW_CLASS(TxqTrackIcon, TGraphicControl)
 public:
  explicit TxqTrackIcon(TComponent* AOwner);
  ~TxqTrackIcon() override;

  const std::string& BitmapName() const { return FBitmapName; }
  // Loads the bitmap resource of that name and takes its size (an empty name loads nothing).
  void SetBitmapName(const std::string& Value);
  // Limits of Left while dragging; 0 means no limit.
  Integer MinValue = 0;
  Integer MaxValue = 0;
  // Fired when a drag that moved the icon ends.
  TNotifyEvent OnEndDrag;

  // Starts following the mouse from the point (X, Y) of the icon, while the left button is held.
  void TrackDrag(Integer X, Integer Y);
  // Left := Value kept within MinValue and MaxValue.
  void MoveTo(Integer Value);
  bool Tracking() const { return FTracking; }

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  std::string FBitmapName;
  std::unique_ptr<TBitmap> FBitmap;
  bool FTracking = false;
  bool FMoved = false;
  Integer FStartX = 0, FStartY = 0;
};

class TxqRulerPanel : public TPanel {
  FW_CLASS(TxqRulerPanel, TPanel)
 public:
  explicit TxqRulerPanel(TComponent* AOwner);

  // Builds the ruler and its markers on a window: the panel at ATop, 25 pixels high below 97 pixels
  // per inch (else 27), as wide as the window or, when Edit wraps at the printer's width, as the
  // printed page. The panel and its markers are owned by AOwner.
  static TxqRulerPanel* Build(TComponent* AOwner, TWinControl* Window, Integer ATop, IxqRulerEdit* Edit);

  // The scale: inside the panel, 6 pixels from the left and right and 4 from the top and bottom.
  const TRect& ScaleRect() const { return FScale; }
  void SetScaleRect(const TRect& R) { FScale = R; }
  void UpdateScaleRect();

  TxqTrackIcon* LeftIndentMarker() const { return FLeftMarker; }
  TxqTrackIcon* RightIndentMarker() const { return FRightMarker; }
  TxqTrackIcon* FirstLineMarker() const { return FFirstMarker; }

  // Makes the panel as wide as the printed text of Edit's page and limits the markers to it.
  void SizeToPage(IxqRulerEdit* Edit);
  // Places the markers after the current paragraph's indents.
  void UpdateMarkers();
  // After a drag: snaps Marker to the grid, keeps the gap, and sets the paragraph's indents.
  void MarkerDropped(TObject* Marker);

  Integer ScreenPixelsToTwips(Integer Pixels);
  Integer TwipsToScreenPixels(Integer Twips);
  Integer PrinterPixelsToTwips(Integer Pixels);

 protected:
  void Paint() override;

 private:
  // The edit of the window the panel stands on; EInvalidCast when its parent is no such window.
  IxqRulerEdit* Edit() const;
  double PixelsPerUnit(IxqRulerEdit* E) const;
  // The marker's Left snapped to the grid (its centre on a division), at most its MaxValue.
  Integer SnappedLeft(TxqTrackIcon* Marker, IxqRulerEdit* E) const;
  TxqTrackIcon* AddMarker(TComponent* AOwner, const char* BitmapName);
  TRect FScale;
  TxqTrackIcon* FLeftMarker = nullptr;
  TxqTrackIcon* FRightMarker = nullptr;
  TxqTrackIcon* FFirstMarker = nullptr;
};
