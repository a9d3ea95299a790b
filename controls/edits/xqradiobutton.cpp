/*
 * Implements a radio button that paints itself. Mouse, keyboard and focus messages record a little
 * state, such as the pointer position and the space key, and invalidate the control. PaintWindow
 * then binds the control's one canvas to the given DC, and PaintControl draws background, glyph,
 * caption image, focus rectangle and caption on it. The geometry methods build on one another, the
 * caption on the glyph and the image on the caption, and serve hit testing and invalidation as
 * well as painting. A transparent button must also make the windows behind it repaint, so focus
 * and check changes go through InvalidateBehind.
 */
#include "controls/edits/xqradiobutton.h"

#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "controls/edits/xqcheckbox.h"
#include "controls/common/xqframe.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/ImgList.h"

TxqCustomRadioButton::TxqCustomRadioButton(TComponent* AOwner)
    : TRadioButton(AOwner),
      FFrame(std::make_unique<TxqEditFrame>(this)),
      FIndents(std::make_unique<TxqWinButtonIndents>(this)) {
  SetTabStop(false);
}

TxqCustomRadioButton::~TxqCustomRadioButton() = default;

void TxqCustomRadioButton::SetImages(TCustomImageList* Value) {
  FImages = Value;
  // The list is not owned here. It is asked to report its destruction, so that Notification can
  // clear the pointer before the next paint uses it.
  if (Value) Value->FreeNotification(this);
  Invalidate();
}

void TxqCustomRadioButton::SetGlyphImages(TCustomImageList* Value) {
  FGlyphImages = Value;
  if (Value) Value->FreeNotification(this);
  Invalidate();
}

void TxqCustomRadioButton::SetWordWrap(bool Value) {
  FWordWrap = Value;
  Invalidate();
}

void TxqCustomRadioButton::Notification(TComponent* AComponent, TOperation Operation) {
  TRadioButton::Notification(AComponent, Operation);
  // The two tests that follow are independent because one list may serve as both Images and
  // GlyphImages.
  if (Operation != opRemove) return;
  if (AComponent == FImages) FImages = nullptr;
  if (AComponent == FGlyphImages) FGlyphImages = nullptr;
}

bool TxqCustomRadioButton::IsTransparent() const { return FFrame->Transparent() && FFrame->IsFrameEffective(); }

bool TxqCustomRadioButton::InGridCell() const {
  return Parent() && Parent()->Parent() && dynamic_cast<TCustomGrid*>(Parent()->Parent()) != nullptr;
}

Integer TxqCustomRadioButton::CaptionFormat() const {
  // GetCaptionRect measures with these flags and PaintControl draws with them. They must stay the
  // same for both, or wrapped text would not fit the rectangle computed for it.
  return DT_NOPREFIX | DT_LEFT | (FWordWrap ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE);
}

void TxqCustomRadioButton::CreateParams(TCreateParams& Params) {
  TRadioButton::CreateParams(Params);
  // With this style the system paints the siblings beneath the button first, so that their output
  // can show through it.
  if (IsTransparent()) Params.ExStyle |= WS_EX_TRANSPARENT;
}

void TxqCustomRadioButton::CreateWnd() {
  TRadioButton::CreateWnd();
  // A parent that clips its children would not paint under the button, and nothing would be there
  // to show through.
  if (IsTransparent() && Parent()) RemoveClipChildrenStyle(Parent());
}

void TxqCustomRadioButton::SetChecked(bool Value) {
  TRadioButton::SetChecked(Value);
  // Runs after the inherited call so that the tab stop ends up off whatever that call did to it.
  if (Parent() && Parent()->InheritsFrom("TxqCustomRadioGroup")) SetTabStop(false);
}

TColor TxqCustomRadioButton::GetCaptionColor() { return clNone; }
TColor TxqCustomRadioButton::GetBackgroundColor() { return clNone; }

TCanvas* TxqCustomRadioButton::GetCanvas() {
  // Created on first use, since GetCaptionRect may ask for the canvas before anything has been
  // painted.
  if (!FCanvas) {
    FCanvas = std::make_unique<TControlCanvas>();
    FCanvas->Control = this;
  }
  return FCanvas.get();
}

void TxqCustomRadioButton::Dispatch(TMessage& M) {
  switch (M.Msg) {
    case CN_DRAWITEM: Invalidate(); return;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: {
      TWMMouse m{M};
      // Stored before the inherited dispatch, so that a repaint it causes already judges the
      // pushed look by the new position.
      FMousePos = m.Pos();
      FMouseInside = true;
      break;
    }
    case BM_SETCHECK:
      // The new state is set first and the repaint requested afterwards. Behind a transparent
      // button the caption area counts too when it carries a focus rectangle.
      TRadioButton::Dispatch(M);
      if (IsTransparent()) InvalidateBehind(Focused() && ShowFocusRect ? igCaption | igGlyph : igGlyph);
      Invalidate();
      return;
    default: break;
  }
  TRadioButton::Dispatch(M);
}

void TxqCustomRadioButton::WMEraseBkgnd(TMessage& M) {
  const bool parentCopy = Parent() && IsPaintCopyInDBGrid(Parent());
  // The erase is skipped just for a button that is part of a painted copy in a data grid and is
  // not see-through. The result of 1 tells the system that the background is done.
  if (IsFormDesigning(this) || !parentCopy || (IsTransparent() && !Focused()) || AlwaysTransparent) {
    TRadioButton::WMEraseBkgnd(M);
    return;
  }
  M.Result = 1;
}

void TxqCustomRadioButton::WMLButtonDown(TMessage& M) {
  if (InGridCell()) {
    TWMMouse m{M};
    // The clickable area is the glyph grown by 3 pixels on each side, the same margin PaintControl
    // uses for the pushed look. A 13 by 13 glyph thus reacts over 19 by 19 pixels.
    TRect glyph = GetGlyphRect();
    InflateRect(glyph, 3, 3);
    if (!glyph.Contains(m.Pos())) {
      // A press on the caption of an item in a grid cell only takes the focus: no click follows.
      ControlState.Exclude(csClicked);
      SetMouseCapture(false);
      if (CanFocus()) SetFocus();
      return;
    }
  }
  TRadioButton::WMLButtonDown(M);
}

void TxqCustomRadioButton::WMSetFocus(TMessage& M) {
  TRadioButton::WMSetFocus(M);
  // A space press that began before the focus arrived must not show this button as pushed.
  FSpacePressed = false;
  if (IsTransparent() && AlwaysTransparent && Parent() && Parent()->HandleAllocated()) {
    const TRect bounds = BoundsRect();
    InvalidateRect(Parent()->Handle(), &bounds, false);
  }
  Invalidate();
}

void TxqCustomRadioButton::WMKillFocus(TMessage& M) {
  TRadioButton::WMKillFocus(M);
  if (IsTransparent())
    InvalidateBehind((ShowFocusRect ? igCaption | igGlyph : igGlyph) | (FFrame->IsFrameEffective() ? igFrame : 0));
  Invalidate();
}

void TxqCustomRadioButton::InvalidateBehind(Integer Flags) {
  // A transparent parent has no background of its own to restore, so the request goes one level
  // further up.
  if (IsParentTransparent(this)) {
    InvalidateInGrandparent(Flags);
  } else if (Parent() && Parent()->HandleAllocated()) {
    const TRect bounds = BoundsRect();
    InvalidateRect(Parent()->Handle(), &bounds, true);
  }
}

void TxqCustomRadioButton::InvalidateInGrandparent(Integer Flags) {
  TWinControl* grand = Parent() ? Parent()->Parent() : nullptr;
  if (!HandleAllocated() || !grand || !grand->HandleAllocated()) return;
  auto invalidate = [&](const TRect& r) {
    // Converts the corners from the button's client coordinates to the grandparent's, because
    // InvalidateRect expects those of the window it is given.
    TPoint corners[2] = {r.TopLeft(), r.BottomRight()};
    MapWindowPoints(Handle(), grand->Handle(), corners, 2);
    const TRect mapped{corners[0].X, corners[0].Y, corners[1].X, corners[1].Y};
    InvalidateRect(grand->Handle(), &mapped, true);
  };
  if (Flags & igCaption) {
    TRect r = GetCaptionRect();
    InflateRect(r, 2, 2);
    invalidate(r);
  }
  if ((Flags & igGlyph) && FImages) invalidate(GetGlyphRect());
  if (Flags & igFrame) {
    // Only the ring two pixels wide round the control: what lies inside repaints with the control.
    const Integer w = Width(), h = Height();
    // The side strips leave out the corners that the top and bottom strips cover. In a control 17
    // pixels high they run from y 2 to 15.
    for (const TRect& r : {TRect{0, 0, w, 2}, TRect{0, h - 2, w, h}, TRect{0, 2, 2, h - 2}, TRect{w - 2, 2, w, h - 2}})
      invalidate(r);
  }
}

void TxqCustomRadioButton::CNKeyDown(TMessage& M) {
  if (M.WParam == VK_SPACE && !IsFormDesigning(this)) FSpacePressed = true;
  TRadioButton::CNKeyDown(M);
}

void TxqCustomRadioButton::KeyUp(Word& Key, TShiftState Shift) {
  if (Key == VK_SPACE) FSpacePressed = false;
  TRadioButton::KeyUp(Key, Shift);
}

void TxqCustomRadioButton::CMTextChanged(TMessage& M) {
  // The old caption is still on the background behind the button, so that is refreshed before the
  // inherited handling of the new text.
  if (IsTransparent() && (!Focused() || AlwaysTransparent)) FFrame->RefreshBackground(true, false);
  TRadioButton::CMTextChanged(M);
}

void TxqCustomRadioButton::DoMouseEnter() {
  if (!FireMouseEvent(OnMouseEnter, this)) return;
  if (FFrame->IsFrameEffective() && !Focused() && FFrame->MouseEnterSameAsFocus) FFrame->InvalidateFrame();
}

void TxqCustomRadioButton::DoMouseLeave() {
  if (!FireMouseEvent(OnMouseLeave, this)) return;
  if (FFrame->IsFrameEffective() && FFrame->MouseEnterSameAsFocus && !Focused()) {
    FFrame->RefreshBackground(true, false);
    Invalidate();
    if (FFrame->Transparent()) InvalidateInGrandparent(igFrame | igGlyph);
  }
}

void TxqCustomRadioButton::CMMouseEnter(TMessage& M) {
  // The inherited handler runs inside WithEventHeldBack and DoMouseEnter fires the event
  // afterwards, together with the frame update. CMMouseLeave follows the same order.
  WithEventHeldBack(OnMouseEnter, [&] { TRadioButton::CMMouseEnter(M); });
  DoMouseEnter();
}

void TxqCustomRadioButton::CMMouseLeave(TMessage& M) {
  FMouseInside = false;
  WithEventHeldBack(OnMouseLeave, [&] { TRadioButton::CMMouseLeave(M); });
  DoMouseLeave();
}

TRect TxqCustomRadioButton::GetGlyphRect() {
  Integer w = 13, h = 13;
  if (FImages && FImages->Count() > 0) {
    w = FImages->Width();
    h = FImages->Height();
  }
  const Integer hw = w / 2;
  Integer x0 = FIndents->ButtonX();
  // Leaves one pixel for the left focus border. With ButtonX 0 the start becomes 1, and a glyph 13
  // wide is centred at 1 + 6 = 7.
  if (FFrame->Enabled() && FFrame->FocusBorders().Contains(efLeftBorder)) x0 = std::max(x0, 1);
  // Otherwise the centre is counted from the right edge: in a client width of 100 with a start of
  // 0, a glyph 13 wide is centred at 100 - 0 - 6 - 2 = 92.
  const Integer cx = Alignment == taRightJustify ? x0 + hw : ClientWidth() - x0 - hw - 2;
  return CenteredGlyphRect(w, h, cx, Height(), FIndents->ButtonY());
}

TRect TxqCustomRadioButton::GetCaptionRect() {
  const TRect glyph = GetGlyphRect();
  TRect r = Alignment == taRightJustify ? TRect{glyph.Right + FIndents->TextX() + 2, 0, Width(), Height()}
                                        : TRect{FIndents->TextX() + 2, 0, glyph.Left, Height()};
  // Makes room for the caption image; GetCaptionImageRect later steps back by the same width plus
  // 2, so the two must change together.
  if (FGlyphImages) OffsetRect(r, FGlyphImages->Width() + 2, 0);
  TCanvas* canvas = GetCanvas();
  TRect calc = r;
  // An empty caption is measured as one character, which keeps the rectangle one line high instead
  // of collapsing it.
  const std::string text = Caption().empty() ? std::string("0") : Caption();
  // Measured on the painting context, or on the screen's outside painting.
  const bool painting = canvas->HandleAllocated();
  HDC dc = painting ? canvas->Handle() : GetDC(0);
  SelectObject(dc, Font()->Handle());
  DrawText(dc, text, -1, &calc, CaptionFormat() | DT_CALCRECT);
  if (painting) SelectObject(dc, canvas->Font()->Handle());
  else ReleaseDC(0, dc);
  const Integer textHeight = calc.Bottom - calc.Top;
  // Centres the text and then applies the offset: in a height of 17, text 13 high starts at 2 plus
  // TextY.
  r.Top = (Height() - textHeight) / 2 + FIndents->TextY();
  r.Bottom = r.Top + textHeight;
  return r;
}

TRect TxqCustomRadioButton::GetCaptionImageRect() {
  const TRect caption = GetCaptionRect();
  const Integer w = FGlyphImages ? FGlyphImages->Width() : 0, h = FGlyphImages ? FGlyphImages->Height() : 0;
  const Integer top = (ClientHeight() - h) / 2;
  return TRect{caption.Left - (w + 2), top, caption.Left, top + h};
}

void TxqCustomRadioButton::PaintWindow(HDC DC) {
  auto* canvas = static_cast<TControlCanvas*>(GetCanvas());
  // The canvas holds the DC just for this call. It is unbound on an exception as well, because
  // GetCaptionRect takes a bound canvas as the sign that painting is under way.
  canvas->BindDC(DC);
  canvas->Font()->Assign(Font());
  try {
    PaintControl();
  } catch (...) {
    canvas->Unbind();
    throw;
  }
  if (!ControlState.Contains(csPaintCopy) && FFrame->IsFrameEffective()) DrawEditFrame(this, FFrame.get(), canvas, Focused());
  canvas->Unbind();
}

void TxqCustomRadioButton::PaintControl() {
  TCanvas* canvas = GetCanvas();
  const bool copy = ControlState.Contains(csPaintCopy) || (Parent() && Parent()->ControlState.Contains(csPaintCopy));
  const bool focused = Focused();
  const bool transparent = IsTransparent();
  const TRect client = ClientRect();
  // No fill for a painted copy, nor for a transparent button unless it has the focus and
  // AlwaysTransparent is off.
  if (!(transparent && (AlwaysTransparent || !focused)) && !copy) {
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(Color());
    if (GetBackgroundColor() != clNone) canvas->Brush()->SetColor(GetBackgroundColor());
    else if (!transparent && !focused && FFrame->NonFocusColor != clNone) canvas->Brush()->SetColor(FFrame->NonFocusColor);
    canvas->FillRect(client);
  }

  // The glyph.
  const TRect glyph = GetGlyphRect();
  const bool checked = IsCheckedToPaint();
  Integer flags = DFCS_BUTTONRADIO | (checked ? DFCS_CHECKED : 0);
  bool overGlyph;
  if (InGridCell()) {
    TRect grown = glyph;
    InflateRect(grown, 3, 3);
    overGlyph = FMouseInside && grown.Contains(FMousePos);
  } else {
    overGlyph = FMouseInside && client.Contains(FMousePos);
  }
  // The pushed look needs either the mouse button held with the pointer over the hot area, or the
  // space key held with the focus. A painted copy never shows it.
  if ((!copy && focused && FPushed && ControlState.Contains(csLButtonDown) && overGlyph) ||
      (FSpacePressed && FSpaceDown && focused && !copy))
    flags |= DFCS_PUSHED;
  const Integer image = checked ? 1 : 0;
  // Image 0 is the unchecked glyph and image 1 the checked one. A list with a single image
  // therefore serves the unchecked state, and the checked state falls back to the system drawing.
  if (FImages && image < FImages->Count()) {
    FImages->Draw(canvas, glyph.Left, glyph.Top, image, Enabled());
  } else {
    TRect r = glyph;
    DrawFrameControl(canvas->Handle(), &r, DFC_BUTTON, flags | (Enabled() ? 0 : DFCS_INACTIVE));
  }

  // The caption image.
  const Integer captionImage = GetCaptionImageIndex();
  if (FGlyphImages && captionImage >= 0 && captionImage < FGlyphImages->Count()) {
    const TRect ir = GetCaptionImageRect();
    FGlyphImages->Draw(canvas, ir.Left, ir.Top, captionImage, Enabled());
  }

  // The caption.
  canvas->Font()->Assign(Font());
  const std::string text = Caption();
  const bool shows = !text.empty() && ShowsCaption();
  TRect r = GetCaptionRect();
  if (focused && ShowFocusRect && !copy && (shows || FGlyphImages)) {
    TRect fr;
    if (shows) {
      // The focus rectangle hugs the text but stops 2 pixels past the caption rectangle, which
      // matters for wrapped text whose full width exceeds it.
      const Integer width = canvas->TextWidth(text);
      fr = TRect{r.Left - 2, r.Top - 2, std::min(r.Right + 2, r.Left + width + 2), r.Bottom + 2};
    } else {
      fr = GetCaptionImageRect();
      InflateRect(fr, 2, 2);
    }
    // DrawFocusRect works by XOR, so the frame is first painted in a known colour and the canvas
    // colours are set to fixed values. The font is restored for the caption.
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(Color());
    canvas->FrameRect(fr);
    canvas->Brush()->SetColor(clWhite);
    canvas->Font()->SetColor(clBlack);
    canvas->DrawFocusRect(fr);
    canvas->Font()->Assign(Font());
  }
  if (!shows) return;
  TColor color = Font()->Color();
  if (GetCaptionColor() != clNone) color = GetCaptionColor();
  // Without the focus, the frame's colours override the one from GetCaptionColor, which in turn
  // overrides the font's. The colour for transparent buttons is tried first.
  if (!focused) {
    if (transparent && FFrame->NonFocusTransparentFontColor != clNone) color = FFrame->NonFocusTransparentFontColor;
    else if (FFrame->Enabled() && FFrame->NonFocusFontColor != clNone) color = FFrame->NonFocusFontColor;
  }
  SelectObject(canvas->Handle(), canvas->Font()->Handle());
  r.Bottom += 2;
  // The caption is also greyed when the parent is disabled, even if the button itself is not.
  DrawButtonCaption(canvas->Handle(), text, r, CaptionFormat(), Enabled() && !(Parent() && !Parent()->Enabled()), color);
}
