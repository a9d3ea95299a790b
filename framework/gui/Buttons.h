// Glyph buttons: TSpeedButton (windowless, flat or raised, grouped like radio buttons or latching)
// and TBitBtn (a push button with a glyph and stock kinds: OK, Cancel, Help ...).
//
// Glyphs hold NumGlyphs images side by side: up, disabled, clicked, down. The colour of the glyph's
// bottom-left pixel is transparent. The glyph and the caption are laid out together: Layout puts the
// glyph left, right, above or below the caption; Margin is the gap between the edge and the pair
// (-1 centres the pair); Spacing is the gap between glyph and caption (-1 centres the caption in the
// space left over).
#pragma once

#include <memory>
#include <string>

#include "framework/gui/StdCtrls.h"

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };
using TNumGlyphs = Integer;  // 1..4

// Draws a glyph (one of its NumGlyphs images, chosen by State) and a caption into Client, as both
// glyph buttons do. Answers the rectangle the caption took.
TRect DrawButtonGlyphAndCaption(TCanvas* Canvas, const TRect& Client, TBitmap* Glyph, TNumGlyphs NumGlyphs,
                                const std::string& Caption, TButtonLayout Layout, Integer Margin, Integer Spacing,
                                TButtonState State, bool Enabled);

class TSpeedButton : public TGraphicControl {
  FW_CLASS(TSpeedButton, TGraphicControl)
 public:
  explicit TSpeedButton(TComponent* AOwner);
  ~TSpeedButton() override;

  TBitmap* Glyph() const { return FGlyph.get(); }
  void SetGlyph(TBitmap* Value);
  TNumGlyphs NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(TNumGlyphs Value);
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);
  // Down stays only with a GroupIndex: pressing a grouped button pushes the others of its group (same
  // parent, same index) up; with AllowAllUp a second press lets it up again.
  bool Down() const { return FDown; }
  void SetDown(bool Value);
  Integer GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(Integer Value);
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool Value);
  TButtonLayout Layout = blGlyphLeft;
  Integer Margin = -1;
  Integer Spacing = 4;
  bool Transparent = true;
  // True while the pointer is over the button.
  bool MouseInControl() const { return FMouseInControl; }
  TButtonState State() const { return FState; }
  void Click() override;
  // Alt and the caption's access key click the button.
  void Dispatch(TMessage& M) override;

  void CMMouseEnter(TMessage& M) override;
  void CMMouseLeave(TMessage& M) override;
  void CMEnabledChanged(TMessage& M) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void Loaded() override;
  TButtonState FState = bsUp;
  bool FDragging = false;

 private:
  void UpdateExclusive();
  std::unique_ptr<TBitmap> FGlyph;
  TNumGlyphs FNumGlyphs = 1;
  bool FFlat = false;
  bool FDown = false;
  Integer FGroupIndex = 0;
  bool FAllowAllUp = false;
};

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

class TBitBtn : public TButton {
  FW_CLASS(TBitBtn, TButton)
 public:
  explicit TBitBtn(TComponent* AOwner);
  ~TBitBtn() override;

  // A stock kind sets the caption, the modal result, Default (OK, Yes) or Cancel (Cancel, No) and
  // the stock glyph (two images). Setting a glyph makes the kind bkCustom.
  TBitBtnKind Kind() const { return FKind; }
  void SetKind(TBitBtnKind Value);
  TBitmap* Glyph() const { return FGlyph.get(); }
  void SetGlyph(TBitmap* Value);
  TNumGlyphs NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(TNumGlyphs Value);
  TButtonLayout Layout = blGlyphLeft;
  Integer Margin = -1;
  Integer Spacing = 4;
  // bkClose closes the form instead of setting a modal result.
  void Click() override;

 protected:
  void PaintWindow(HDC DC) override;

 private:
  std::unique_ptr<TBitmap> FGlyph;
  TNumGlyphs FNumGlyphs = 1;
  TBitBtnKind FKind = bkCustom;
};
