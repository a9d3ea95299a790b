// QelCtrl: the printable controls of report bands. A label is asked by its band, band part by band
// part, how much height it needs and then drawn on the run's output canvas at the print origin;
// text and variable labels may wrap their text and stretch over several parts and pages.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "framework/gui/Controls.h"
#include "framework/gui/Graphics.h"
#include "reports/output/OlmImg.h"
#include "reports/output/OlmMemoU.h"
#include "reports/model/QelData.h"
#include "reports/model/QelRep.h"
#include "reports/model/QelVar.h"

class TOlmCanvas;
class TQelRtfFile;

enum TQelClipTypes : Byte { ctDefault, ctClip, ctNoClip };
enum TQelVerticalAlign : Byte { laTop, laMiddle, laBottom, laCenterVert };
enum TQelHorizontalAlign : Byte { laLeft, laCenter, laRight };
enum TQelLineType : Byte { ltHorizontal, ltVertical, ltDiagonalLeft, ltDiagonalRight };

using TQelLabelPrintWhenEvent = std::function<void(TObject* Sender, bool& Print)>;

// The border of a label, band or page: a dotted outline on screen for a label without a frame,
// one-pixel black bars for btSingle, the bottom bar alone for btUnderLine.
void DrawBorder(TOlmCanvas* Canvas, const TRect& R, TQelBorderType Border, bool Painting);

class TQelLabel : public TGraphicControl {
  FW_CLASS(TQelLabel, TGraphicControl)
 public:
  explicit TQelLabel(TComponent* AOwner);
  ~TQelLabel() override;
  // Only a band takes a label.
  void SetParent(TWinControl* AParent) override;

  virtual std::string GetPrintText();
  virtual std::string GetLabelText();
  virtual void PrintLabel(TQelPage* Page, Integer Available);
  virtual void EvaluatePrintWhen(TQelPage* Page);
  virtual Integer PrintAndGetBottom(TQelPage* Page, Integer Available, Integer BandHeight);
  virtual Integer GetPrintBottom(TQelPage* Page, Integer Available);
  virtual void DrawOnCanvas(TOlmCanvas* Canvas, const TRect& R, Integer Available);
  // RTF output, row by row: the label's tab stops in that row, then its text.
  virtual void WriteRtfTab(TQelPage* Page, TQelRtfFile* File, Integer ARow);
  virtual void WriteRtf(TQelPage* Page, TQelRtfFile* File, Integer ARow);
  bool CanPrint();
  // The x the label's text is anchored at for its horizontal alignment: left edge, middle or
  // right edge.
  Integer AnchorX() const;

  bool Done() const { return FDone; }
  void SetDone(bool Value) { FDone = Value; }
  TQelClipTypes ClipType() const { return FClipType; }
  void SetClipType(TQelClipTypes Value) { FClipType = Value; }
  TQelVerticalAlign AlignVertical() const { return FAlignVertical; }
  void SetAlignVertical(TQelVerticalAlign Value) { FAlignVertical = Value; }
  TQelHorizontalAlign AlignHorizontal() const { return FAlignHorizontal; }
  void SetAlignHorizontal(TQelHorizontalAlign Value) { FAlignHorizontal = Value; }
  bool WrapText() const { return FWrapText; }
  // Wrapping outside of loading also stretches.
  void SetWrapText(bool Value);
  bool Stretch() const { return FStretch; }
  void SetStretch(bool Value) { FStretch = Value; }
  TQelBorderType BorderType() const { return FBorderType; }
  void SetBorderType(TQelBorderType Value) { FBorderType = Value; }
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value) { FTransparent = Value; }
  TOlmShadePercent Shade() const { return FShade; }
  // Any shade makes the label opaque.
  void SetShade(TOlmShadePercent Value);
  Integer BorderMargin() const { return FBorderMargin; }
  void SetBorderMargin(Integer Value) { FBorderMargin = Value; }
  Integer RotateFont() const { return FRotateFont; }
  void SetRotateFont(Integer Value) { FRotateFont = Value; }
  Integer Row() const { return FRow; }
  void SetRow(Integer Value) { FRow = Value; }
  bool RtfPrint() const { return FRtfPrint; }
  void SetRtfPrint(bool Value) { FRtfPrint = Value; }
  TBrush* LabelBrush() const { return FBrush.get(); }
  TPen* Pen() const { return FPen.get(); }
  // The report's resolution when on a band or page, else the screen's.
  Integer LabelPixelsPerInch() const;

  TQelLabelPrintWhenEvent LabelPrintWhen;
  TNotifyEvent OnBeforePrint, OnAfterPrint;
  // Sizing to the caption is the designer's; the value is stored only.
  bool AutoSize = false;

 protected:
  void Loaded() override;
  void Paint() override;
  void DoBeforePrint();
  void DoAfterPrint();
  void DrawBackground(TOlmCanvas* Canvas, const TRect& R);
  // A pixel position of the label as twips at the report's resolution.
  Integer Twips(Integer X) const;
  // Writes one piece of text: a tab in the label's font without underline, then the text in the
  // label's font.
  void WriteRtfText(TQelRtfFile* File, const std::string& Text);
  // Whether the label writes in this row, its first row being Row (a negative Row counts as 0).
  Integer RowOffset(Integer ARow) const { return ARow - std::max<Integer>(FRow, 0); }
  TQelBand* Band() const { return dynamic_cast<TQelBand*>(Parent()); }
  bool FPainting = false;
  bool FFirstPart = true;

 private:
  TQelClipTypes FClipType = ctDefault;
  TQelVerticalAlign FAlignVertical = laBottom;
  TQelHorizontalAlign FAlignHorizontal = laLeft;
  bool FDone = false;
  bool FWrapText = false;
  bool FStretch = false;
  TQelBorderType FBorderType = btNone;
  bool FTransparent = true;
  TOlmShadePercent FShade = spNone;
  Integer FBorderMargin = 2;
  Integer FRotateFont = 0;
  Integer FRow = 0;
  bool FRtfPrint = true;
  std::unique_ptr<TBrush> FBrush;
  std::unique_ptr<TPen> FPen;
  TQelPage* FPage = nullptr;
};

class TQelTVLabel : public TQelLabel {
  FW_CLASS(TQelTVLabel, TQelLabel)
 public:
  explicit TQelTVLabel(TComponent* AOwner);
  ~TQelTVLabel() override;

  std::string GetPrintText() override;
  std::string GetLabelText() override;
  void PrintLabel(TQelPage* Page, Integer Available) override;
  void EvaluatePrintWhen(TQelPage* Page) override;
  Integer PrintAndGetBottom(TQelPage* Page, Integer Available, Integer BandHeight) override;
  Integer GetPrintBottom(TQelPage* Page, Integer Available) override;
  void DrawOnCanvas(TOlmCanvas* Canvas, const TRect& R, Integer Available) override;
  void WriteRtfTab(TQelPage* Page, TQelRtfFile* File, Integer ARow) override;
  void WriteRtf(TQelPage* Page, TQelRtfFile* File, Integer ARow) override;
  virtual void FormatLines();
  bool IsMultiLine();

  TQelVar* Variable() const { return FVariable; }
  void SetVariable(TQelVar* Value);
  TStringList* Lines() const { return FLines.get(); }
  TQelFormat* DataFormat() const { return FDataFormat.get(); }
  Integer WrapHeightPercent() const { return FWrapHeightPercent; }
  void SetWrapHeightPercent(Integer Value) { FWrapHeightPercent = std::clamp<Integer>(Value, 25, 300); }
  bool JustifyMemo = false;
  bool SuppressRepeats = false;
  bool SuppressBlankLines = false;
  bool SuppressWhiteSpace = false;
  bool UseDisplayText = false;
  TOlmMemo* Memo() const { return FMemo.get(); }
  Integer LinesPrinted() const { return FLinesPrinted; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DefineProperties(TFiler* Filer) override;
  // The next part of a multi-line label in R with the available height; the height it used.
  Integer PrintLines(TOlmCanvas* Canvas, const TRect& R, Integer Available);
  bool IsTextLabel() const;
  // The text of a single-line label: the field's display text under UseDisplayText.
  std::string SingleLineText();

 private:
  TQelVar* FVariable = nullptr;
  Integer FLinesPrinted = 0;
  Integer FWrapHeightPercent = 100;
  std::unique_ptr<TOlmMemo> FMemo;
  std::unique_ptr<TQelFormat> FDataFormat;
  std::unique_ptr<TStringList> FLines;
};

class TQelvarlabel : public TQelTVLabel {
  FW_CLASS(TQelvarlabel, TQelTVLabel)
 public:
  explicit TQelvarlabel(TComponent* AOwner) : TQelTVLabel(AOwner) {}
};

class TQelTextLabel : public TQelTVLabel {
  FW_CLASS(TQelTextLabel, TQelTVLabel)
 public:
  explicit TQelTextLabel(TComponent* AOwner) : TQelTVLabel(AOwner) {}
};

class TQelLine : public TQelLabel {
  FW_CLASS(TQelLine, TQelLabel)
 public:
  explicit TQelLine(TComponent* AOwner) : TQelLabel(AOwner) {}
  TQelLineType LineType() const { return FLineType; }
  void SetLineType(TQelLineType Value) { FLineType = Value; }
  void DrawOnCanvas(TOlmCanvas* Canvas, const TRect& R, Integer Available) override;
  void WriteRtfTab(TQelPage*, TQelRtfFile*, Integer) override {}
  void WriteRtf(TQelPage*, TQelRtfFile*, Integer) override { SetDone(true); }

 private:
  TQelLineType FLineType = ltHorizontal;
};

// A fixed picture, or one taken from a picture or blob variable.
class TQelImageLabel : public TQelLabel {
  FW_CLASS(TQelImageLabel, TQelLabel)
 public:
  explicit TQelImageLabel(TComponent* AOwner);
  ~TQelImageLabel() override;
  std::string GetLabelText() override;
  void EvaluatePrintWhen(TQelPage* Page) override;
  Integer PrintAndGetBottom(TQelPage* Page, Integer Available, Integer BandHeight) override;
  Integer GetPrintBottom(TQelPage* Page, Integer Available) override;
  void DrawOnCanvas(TOlmCanvas* Canvas, const TRect& R, Integer Available) override;
  void WriteRtfTab(TQelPage*, TQelRtfFile*, Integer) override {}
  void WriteRtf(TQelPage*, TQelRtfFile*, Integer) override { SetDone(true); }
  TPicture* Picture() const { return FPicture.get(); }
  // Copies the given picture.
  void SetPicture(TPicture* Value) { FPicture->Assign(Value); }
  bool Center = false;
  TQelVar* Variable() const { return FVariable; }
  void SetVariable(TQelVar* Value);
  // Drops what was loaded and loads the picture or the variable's bytes again.
  void LoadPicture();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TGraphic* LoadedGraphic() const;
  Integer PictureHeight() const;
  // The size of a loaded bitmap file at the report's resolution.
  Integer BitmapWidth() const;
  Integer BitmapHeight() const;
  TQelVar* FVariable = nullptr;
  std::unique_ptr<TPicture> FPicture;
  std::unique_ptr<TGraphic> FLoaded;
  // The current picture bytes and, when they hold a bitmap file, that bitmap: drawn from the bytes
  // as they are, without a picture object in between.
  TMemoryStream FBytes;
  std::unique_ptr<TOlmBitmap> FBitmap;
};

// A bar from the top of the band part down through its whole printed height.
class TQelVerticalDivider : public TQelLabel {
  FW_CLASS(TQelVerticalDivider, TQelLabel)
 public:
  explicit TQelVerticalDivider(TComponent* AOwner);
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  Integer DividerWidth() const { return FDividerWidth; }
  void SetDividerWidth(Integer Value);
  TColor DividerColor() const { return FDividerColor; }
  void SetDividerColor(TColor Value) { FDividerColor = Value; }
  Integer PrintAndGetBottom(TQelPage* Page, Integer Available, Integer BandHeight) override;
  Integer GetPrintBottom(TQelPage*, Integer) override { return Height(); }
  void DrawOnCanvas(TOlmCanvas* Canvas, const TRect& R, Integer Available) override;
  void WriteRtfTab(TQelPage*, TQelRtfFile*, Integer) override {}
  void WriteRtf(TQelPage*, TQelRtfFile*, Integer) override { SetDone(true); }

 private:
  Integer FDividerWidth = 1;
  TColor FDividerColor = clBlack;
};
