// The library's radio button: painted by the control itself like the check box (glyph from the
// frame-control drawing or an image list, an optional caption image, caption with word wrap, edit
// frame and transparency), with hooks through which a radio group lends it colours, captions and
// the checked state of a painted copy.
#pragma once

#include <memory>
#include <string>

#include "framework/gui/StdCtrls.h"

class TControlCanvas;
class TCustomImageList;
class TxqEditFrame;
class TxqWinButtonIndents;

class TxqCustomRadioButton : public TRadioButton {
  FW_CLASS(TxqCustomRadioButton, TRadioButton)
 public:
  explicit TxqCustomRadioButton(TComponent* AOwner);
  ~TxqCustomRadioButton() override;

  TxqEditFrame* Frame() const { return FFrame.get(); }
  TxqWinButtonIndents* Indents() const { return FIndents.get(); }
  bool AlwaysTransparent = false;
  // Kept for the published interface; nothing here reads them.
  std::string ValueChecked = "True", ValueUnchecked = "False";
  bool ShowFocusRect = true;
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  // The caption images (a radio group's); the image at GetCaptionImageIndex shows before the caption.
  TCustomImageList* GlyphImages() const { return FGlyphImages; }
  void SetGlyphImages(TCustomImageList* Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);

  // Inside a radio group the button stays out of the tab order.
  void SetChecked(bool Value) override;

  virtual bool ShowsCaption() { return true; }
  // clNone: the font's colour.
  virtual TColor GetCaptionColor();
  // clNone: the control's Color.
  virtual TColor GetBackgroundColor();
  virtual Integer GetCaptionImageIndex() { return 0; }
  virtual bool IsCheckedToPaint() { return Checked(); }
  virtual void PaintControl();
  virtual TRect GetGlyphRect();
  virtual TRect GetCaptionRect();
  virtual TRect GetCaptionImageRect();
  virtual TCanvas* GetCanvas();
  virtual void DoMouseEnter();
  virtual void DoMouseLeave();

  void Dispatch(TMessage& M) override;
  void WMEraseBkgnd(TMessage& M) override;
  void WMLButtonDown(TMessage& M) override;
  void WMSetFocus(TMessage& M) override;
  void WMKillFocus(TMessage& M) override;
  void CNKeyDown(TMessage& M) override;
  void CMTextChanged(TMessage& M) override;
  void CMMouseEnter(TMessage& M) override;
  void CMMouseLeave(TMessage& M) override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void PaintWindow(HDC DC) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  bool IsTransparent() const;
  // The caption's text format: one line, or word-wrapped.
  Integer CaptionFormat() const;
  // The parent's parent is a grid (the button is an item of a group in a grid cell).
  bool InGridCell() const;
  // What shows through a transparent parent repaints in the parent's parent: igCaption the caption
  // rectangle grown by 2, igGlyph the glyph (with Images only: the drawn glyph is opaque),
  // igFrame the ring of the edit frame round the control.
  enum { igFrame = 1, igCaption = 2, igGlyph = 4 };
  void InvalidateInGrandparent(Integer Flags);
  // The parent's window is transparent: the grandparent repaints what shows through; otherwise
  // the control's bounds repaint in the parent.
  void InvalidateBehind(Integer Flags);

  bool FSpacePressed = false;
  TPoint FMousePos{};
  bool FMouseInside = false;

 private:
  std::unique_ptr<TControlCanvas> FCanvas;
  std::unique_ptr<TxqEditFrame> FFrame;
  std::unique_ptr<TxqWinButtonIndents> FIndents;
  TCustomImageList* FImages = nullptr;
  TCustomImageList* FGlyphImages = nullptr;
  bool FWordWrap = false;
};

class TxqRadioButton : public TxqCustomRadioButton {
  FW_CLASS(TxqRadioButton, TxqCustomRadioButton)
 public:
  explicit TxqRadioButton(TComponent* AOwner) : TxqCustomRadioButton(AOwner) {}
};
