/*
 * Draws edge frames around edit-like controls, with one style and border set for the focused state
 * and another for the unfocused one, and derives text offsets, edit rectangles and automatic
 * heights from them. Transparent frames depend on the parent: rather than painting over it, much
 * of the code invalidates the parent's area and lets it draw first. Controls of unrelated classes
 * are reached through their published property names, so a missing property simply means the
 * feature is absent. The last part lays out and repaints the small window that holds an edit's
 * drop-down button, using the same frame and effects objects.
 */
#include "controls/common/xqframe.h"

#include <algorithm>

#include "framework/gui/GdiDc.h"
#include "framework/gui/grids/Grids.h"
#include "controls/common/Xqcommon.h"
#include "controls/common/Xqtypes.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/TypInfo.h"

namespace {

// The lambda runs during static initialisation, so the property tables exist without a
// registration call. Properties with side effects go through their setters; plain ones are bound
// straight to the field.
const bool kFramePublished = [] {
  TPublisher<TxqEditFrame>()
      .Prop("Enabled", tkEnumeration, [](TxqEditFrame& f) { return Variant(f.Enabled()); },
            [](TxqEditFrame& f, const Variant& v) { f.SetEnabled(v.AsBoolean()); })
      .Prop("NonFocusBorders", tkSet, [](TxqEditFrame& f) { return Variant(static_cast<Integer>(f.NonFocusBorders().Bits)); },
            [](TxqEditFrame& f, const Variant& v) {
              // A border set travels as its integer bit mask, and the incoming mask replaces the
              // whole set.
              TxqEditFrameEnabledSet s;
              s.Bits = static_cast<unsigned>(v.AsInteger());
              f.SetNonFocusBorders(s);
            })
      .Prop("FocusBorders", tkSet, [](TxqEditFrame& f) { return Variant(static_cast<Integer>(f.FocusBorders().Bits)); },
            [](TxqEditFrame& f, const Variant& v) {
              TxqEditFrameEnabledSet s;
              s.Bits = static_cast<unsigned>(v.AsInteger());
              f.SetFocusBorders(s);
            })
      .Prop("FocusStyle", tkEnumeration, [](TxqEditFrame& f) { return Variant(static_cast<Integer>(f.FocusStyle)); },
            [](TxqEditFrame& f, const Variant& v) { f.FocusStyle = static_cast<TxqEditFocusStyle>(v.AsInteger()); })
      .Prop("NonFocusStyle", tkEnumeration, [](TxqEditFrame& f) { return Variant(static_cast<Integer>(f.NonFocusStyle())); },
            [](TxqEditFrame& f, const Variant& v) { f.SetNonFocusStyle(static_cast<TxqEditFocusStyle>(v.AsInteger())); })
      .Field("NonFocusTextOffsetX", &TxqEditFrame::NonFocusTextOffsetX)
      .Field("NonFocusTextOffsetY", &TxqEditFrame::NonFocusTextOffsetY)
      .Prop("Transparent", tkEnumeration, [](TxqEditFrame& f) { return Variant(f.Transparent()); },
            [](TxqEditFrame& f, const Variant& v) { f.SetTransparent(v.AsBoolean()); })
      .Field("MouseEnterSameAsFocus", &TxqEditFrame::MouseEnterSameAsFocus)
      .Field("AutoSizeHeightAdjust", &TxqEditFrame::AutoSizeHeightAdjust);
  TPublisher<TxqButtonEffects>()
      .Prop("Transparent", tkEnumeration, [](TxqButtonEffects& b) { return Variant(b.Transparent()); },
            [](TxqButtonEffects& b, const Variant& v) { b.SetTransparent(v.AsBoolean()); })
      .Prop("Flat", tkEnumeration, [](TxqButtonEffects& b) { return Variant(b.Flat()); },
            [](TxqButtonEffects& b, const Variant& v) { b.SetFlat(v.AsBoolean()); });
  return true;
}();

}  // namespace

// An owner that is not a windowed control leaves FControl null, which is why the methods below
// test it before use.
TxqEditFrame::TxqEditFrame(TControl* Owner) : FControl(dynamic_cast<TWinControl*>(Owner)) {}

// Also false for a null FControl, so callers that have tested this may dereference FControl
// without a further check.
bool TxqEditFrame::IsEditControl() const { return dynamic_cast<TCustomEdit*>(FControl) != nullptr; }

void TxqEditFrame::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  if (!FControl) return;
  // Enabling turns the edit's own border off; disabling does not turn it back on.
  if (IsEditControl() && Value) SetOrdPropByName(FControl, "BorderStyle", bsNone);
  // FEnabled is already updated here, and has to be: AdjustHeight adds AutoSizeHeightAdjust only
  // for an enabled frame.
  if (GetAutoSizeProp(FControl)) AdjustHeight();
  FControl->Invalidate();
}

// Repaints at once for an edit, even when the set is unchanged. SetFocusBorders only stores its
// value, which shows at the next painting.
void TxqEditFrame::SetNonFocusBorders(TxqEditFrameEnabledSet Value) {
  FNonFocusBorders = Value;
  if (IsEditControl()) InvalidateFrame();
}

void TxqEditFrame::SetFocusBorders(TxqEditFrameEnabledSet Value) { FFocusBorders = Value; }

void TxqEditFrame::SetNonFocusStyle(TxqEditFocusStyle Value) {
  if (FNonFocusStyle == Value) return;
  FNonFocusStyle = Value;
  if (IsEditControl()) FControl->Invalidate();
}

void TxqEditFrame::SetTransparent(bool Value) {
  if (FTransparent != Value) {
    FTransparent = Value;
    TransparentWindow = Value;
    UpdateTransparentWindow();
  }
  // Stands outside the change test, so a rich edit with a window gets the recreate message on
  // every call, including the one AssignFrame makes.
  if (FControl && FControl->HandleAllocated() && FControl->InheritsFrom("TxqCustomRichEdit"))
    FControl->Perform(CM_RECREATEWND);
}

void TxqEditFrame::Assign(TPersistent* Source) {
  if (auto* frame = dynamic_cast<TxqEditFrame*>(Source)) {
    AssignFrame(frame, false);
    return;
  }
  TPersistent::Assign(Source);
}

// Enabled and Transparent are copied first, so the test that follows sees the source's Enabled
// value. A disabled source therefore passes on only those two settings unless Force is set.
void TxqEditFrame::AssignFrame(TxqEditFrame* Source, bool Force) {
  SetEnabled(Source->Enabled());
  SetTransparent(Source->Transparent());
  if (!Force && !FEnabled) return;
  EraseOnRefresh = Source->EraseOnRefresh;
  MouseEnterSameAsFocus = Source->MouseEnterSameAsFocus;
  AutoSizeHeightAdjust = Source->AutoSizeHeightAdjust;
  SetFocusBorders(Source->FocusBorders());
  SetNonFocusBorders(Source->NonFocusBorders());
  FocusStyle = Source->FocusStyle;
  SetNonFocusStyle(Source->NonFocusStyle());
  NonFocusTextOffsetX = Source->NonFocusTextOffsetX;
  NonFocusTextOffsetY = Source->NonFocusTextOffsetY;
  NonFocusTransparentFontColor = Source->NonFocusTransparentFontColor;
  NonFocusColor = Source->NonFocusColor;
  NonFocusFontColor = Source->NonFocusFontColor;
}

bool TxqEditFrame::IsThinFrameStyle(TxqEditFocusStyle Style) {
  return Style == efsFrameBox || Style == efsFrameSingle;
}

// A frame inside a TCustomGrid descendant does not count, even when enabled. A control without a
// parent does.
bool TxqEditFrame::IsFrameEffective() const {
  return FEnabled && FControl && !(FControl->Parent() && FControl->Parent()->InheritsFrom("TCustomGrid"));
}

// Left is 1 without a left border, 2 with a thin one and 3 with a thick one; Top is 3 only for a
// thick top border, else 2. The text offsets are then added in either focus state: a thick frame
// with both borders and offsets 1 and 0 gives Left 4, Top 3.
void TxqEditFrame::GetTextOffsets(Integer& Left, Integer& Top, bool Focused) {
  const TxqEditFrameEnabledSet borders = Focused ? FFocusBorders : FNonFocusBorders;
  const TxqEditFocusStyle style = Focused ? FocusStyle : FNonFocusStyle;
  const bool thin = IsThinFrameStyle(style);
  Left = borders.Contains(efLeftBorder) ? (thin ? 2 : 3) : 1;
  Top = borders.Contains(efTopBorder) && !thin ? 3 : 2;
  Left += NonFocusTextOffsetX;
  Top += NonFocusTextOffsetY;
}

// Uses the focus style and focus borders whatever the current state. Left and Top are set outright
// but Right is reduced from its present value, so pass a fresh rectangle: a second call would
// shrink it again. From Right 100, a thick style gives 98, efsFrameBox with a right border 99, and
// efsFrameSingle 100. Bottom is left alone.
void TxqEditFrame::AdjustEditRect(TRect& Rect) const {
  if (IsThinFrameStyle(FocusStyle)) {
    Rect.Top = 2;
    Rect.Left = 2;
    if (FFocusBorders.Contains(efRightBorder) && FocusStyle == efsFrameBox) Rect.Right -= 1;
  } else {
    Rect.Top = 3;
    if (FFocusBorders.Contains(efLeftBorder))
      Rect.Left = FocusStyle == efsFrameSunken || FocusStyle == efsFrameBump ? 3 : 2;
    else
      Rect.Left = 1;
    Rect.Right -= 2;
  }
}

// The height is the font's text height plus room for the border. With a 16-pixel font and a border
// metric of 1, a 3-D control gets 16 + 8 = 24 and a plain one 16 + 6 = 22, before
// AutoSizeHeightAdjust. A control without a border property gets a fixed 6, not scaled by the
// metric.
void TxqEditFrame::AdjustHeight() {
  if (!FControl) return;
  HDC dc = GetDC(nullptr);
  SelectObject(dc, FControl->Font()->Handle());
  TTextMetric tm;
  GetTextMetrics(dc, &tm);
  ReleaseDC(nullptr, dc);
  // New-style controls: the border metric times 8 with a 3-D look, 6 for a plain border.
  const Integer border = GetSystemMetrics(SM_CYBORDER);
  Integer extra;
  if (HasBorderProp(FControl))
    extra = border * (FControl->Ctl3D ? 8 : 6);
  else
    extra = 6;
  if (FEnabled) extra += AutoSizeHeightAdjust;
  FControl->SetHeight(tm.tmHeight + extra);
}

// Returns 1 when the frame is not effective and nothing was drawn, 0 after painting. A DC passed
// in remains the caller's; one fetched here is released at the end.
Integer TxqEditFrame::PaintNonClientFrame(bool Focused, bool AlwaysTransparent, HDC DC) {
  if (!IsFrameEffective()) return 1;
  HDC dc = DC ? DC : GetDC(FControl->Handle());
  // A transparent frame skips the rings so that the parent shows through, except while focused
  // without AlwaysTransparent. They must come before DrawFrameOnDC, which draws its edge over the
  // same pixels.
  if (!FControl->InheritsFrom("TxqCheckBox") && !FControl->InheritsFrom("TxqRadioButton") &&
      (!FTransparent || (Focused && !AlwaysTransparent))) {
    // The two outermost one-pixel rings of the window in the control's colour.
    HBRUSH brush = CreateSolidBrush(ColorToRGB(FControl->Color()) & 0xFFFFFF);
    TRect r{0, 0, FControl->Width(), FControl->Height()};
    // FrameRect draws a one-pixel outline, so the rectangle moves in by one each time: 0, 0, 100,
    // 20 and then 1, 1, 99, 19.
    for (int ring = 0; ring < 2; ++ring) {
      FrameRect(dc, r, brush);
      r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    }
    DeleteObject(brush);
  }
  DrawFrameOnDC(FControl, this, dc, Focused);
  if (!DC) ReleaseDC(FControl->Handle(), dc);
  return 0;
}

// Takes one of three ways: a transparent parent chain is invalidated, a graphic control lying
// underneath makes the parent repaint the area, and otherwise the parent's colour is filled in
// directly. r is in the parent's coordinates and serves the second way; f is in client coordinates
// and serves the fill.
void TxqEditFrame::RefreshBackground(bool WholeClient, bool ClipToText) {
  if (!FControl || !FControl->Parent()) return;
  TWinControl* parent = FControl->Parent();
  TRect r = FControl->BoundsRect();
  TRect f;
  if (auto* edit = dynamic_cast<TCustomEdit*>(FControl))
    f = edit->FormattingRect();
  else
    f = FControl->ClientRect();
  if (!WholeClient) {
    const bool bordered = HasBorderProp(FControl);
    // With ClipToText, a control that has a border property keeps its full bounds. Otherwise r
    // moves in by 2 on each side, and the next steps give back the left side when there is no left
    // border and the bottom when not clipping to the text.
    if (!ClipToText || !bordered) {
      r = TRect{r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2};
      if (!FNonFocusBorders.Contains(efLeftBorder)) r.Left -= 2;
      if (!ClipToText) {
        r.Bottom += 2;
      } else {
        const bool hasButton = GetButtonEffectsProp(FControl) != nullptr;
        r.Right = r.Left + f.Right + (hasButton && std::abs(f.Right - r.Right) > 8 ? 3 : 1);
      }
    }
  }
  // A solid fill would cover whatever should show through a transparent parent, so the repainting
  // is left to the parents.
  if (IsParentTransparent(FControl)) {
    InvalidateTransparentParents(FControl);
    return;
  }
  // Only the control's top-left corner is probed. A graphic control found there has no window of
  // its own, so the parent has to repaint it; a flat fill would wipe out its picture.
  if (TControl* graphic = parent->ControlAtPos(TPoint{FControl->Left(), FControl->Top()}, true, false);
      graphic && !dynamic_cast<TWinControl*>(graphic)) {
    if (parent->HandleAllocated())
      InvalidateRect(parent->Handle(), &r, EraseOnRefresh);
    else
      parent->InvalidateArea(r);
    return;
  }
  HDC dc = GetDC(FControl->Handle());
  HBRUSH brush = CreateSolidBrush(ColorToRGB(parent->Color()) & 0xFFFFFF);
  if (WholeClient) {
    FillRect(dc, FControl->ClientRect(), brush);
  } else {
    // The fill reaches one pixel beyond the text rectangle, and one more on the left without a
    // left border, stopping at 0. The bottom gains 2 when the client area runs more than 3 pixels
    // below the text: with f.Bottom 16 and client bottom 20 it goes from 17 to 19.
    TRect fill{f.Left - 1, f.Top - 1, f.Right + 1, f.Bottom + 1};
    if (!FNonFocusBorders.Contains(efLeftBorder)) fill.Left = std::max(fill.Left - 1, 0);
    if (FControl->ClientRect().Bottom > f.Bottom + 3) fill.Bottom += 2;
    FillRect(dc, fill, brush);
  }
  DeleteObject(brush);
  ReleaseDC(FControl->Handle(), dc);
}

// What lies behind a transparent frame belongs to the parent, so the parent's area is invalidated
// instead of the control alone.
void TxqEditFrame::InvalidateFrame() {
  if (!FControl) return;
  if (FEnabled && FTransparent && FControl->Parent())
    FControl->Parent()->InvalidateArea(FControl->BoundsRect());
  else
    FControl->Invalidate();
}

// WS_CLIPCHILDREN keeps a parent from painting beneath its children, which would leave nothing to
// show through. Only under such a parent is the control's window made again.
void TxqEditFrame::UpdateTransparentWindow() {
  if (!FTransparent || !IsFrameEffective() || !FControl->HandleAllocated()) return;
  TWinControl* parent = FControl->Parent();
  if (parent && parent->HandleAllocated() && (parent->WindowStyle() & WS_CLIPCHILDREN))
    FControl->Perform(CM_RECREATEWND);
}

// The style assigns Flags first and the sides are added after, so that order matters. Style must
// be one of the cases listed, since nothing else sets Edge and Flags and the callers pass them
// uninitialised. efsFrameBox with left and top borders gives BF_MONO, BF_LEFT and BF_TOP together.
void GetFrameEdge(TxqEditFocusStyle Style, TxqEditFrameEnabledSet Borders, Integer& Edge, Integer& Flags) {
  switch (Style) {
    case efsFrameBox: Edge = EDGE_SUNKEN; Flags = BF_MONO; break;
    case efsFrameSunken: Edge = EDGE_SUNKEN; Flags = 0; break;
    case efsFrameRaised: Edge = EDGE_RAISED; Flags = 0; break;
    case efsFrameEtched: Edge = EDGE_ETCHED; Flags = 0; break;
    case efsFrameBump: Edge = EDGE_BUMP; Flags = 0; break;
    case efsFrameSingle: Edge = BDR_SUNKENOUTER; Flags = BF_MONO; break;
  }
  if (Borders.Contains(efLeftBorder)) Flags |= BF_LEFT;
  if (Borders.Contains(efTopBorder)) Flags |= BF_TOP;
  if (Borders.Contains(efRightBorder)) Flags |= BF_RIGHT;
  if (Borders.Contains(efBottomBorder)) Flags |= BF_BOTTOM;
}

// Draws within the client rectangle on a canvas, while DrawFrameOnDC covers the control's full
// width and height.
void DrawEditFrame(TWinControl* Control, TxqEditFrame* Frame, TCanvas* Canvas, bool Focused) {
  Integer edge, flags;
  const TxqEditFrameEnabledSet borders = Focused ? Frame->FocusBorders() : Frame->NonFocusBorders();
  GetFrameEdge(Focused ? Frame->FocusStyle : Frame->NonFocusStyle(), borders, edge, flags);
  TRect r = Control->ClientRect();
  // Without a right border, the top and bottom edges of a transparent frame end 2 pixels early.
  if (!borders.Contains(efRightBorder) && Frame->Transparent()) r.Right -= 2;
  DrawEdge(Canvas->Handle(), &r, edge, flags);
}

// The rectangle starts at 0, 0, so the DC's origin must be the control's top-left corner. An empty
// border set draws nothing.
void DrawFrameOnDC(TWinControl* Control, TxqEditFrame* Frame, HDC DC, bool Focused) {
  const TxqEditFrameEnabledSet borders = Focused ? Frame->FocusBorders() : Frame->NonFocusBorders();
  if (borders.Bits == 0) return;
  Integer edge, flags;
  GetFrameEdge(Focused ? Frame->FocusStyle : Frame->NonFocusStyle(), borders, edge, flags);
  TRect r{0, 0, Control->Width(), Control->Height()};
  DrawEdge(DC, &r, edge, flags);
}

// Reads the style from the live window, so a parent whose handle does not exist yet counts as
// opaque.
bool IsParentTransparent(TControl* Control) {
  TWinControl* p = Control ? Control->Parent() : nullptr;
  return p && p->HandleAllocated() && (GetWindowLong(p->Handle(), GWL_EXSTYLE) & WS_EX_TRANSPARENT);
}

// The background is erased only if the control publishes a Frame with EraseOnRefresh set.
void InvalidateTransparentParents(TControl* Control) {
  TxqEditFrame* frame = GetFrameProp(Control);
  InvalidateControlInParents(Control, frame && frame->EraseOnRefresh);
}

void InvalidateControlInParents(TControl* Control, bool Erase) {
  TControl* c = Control;
  while (c && c->Parent()) {
    TWinControl* p = c->Parent();
    const TPoint screen = c->ClientToScreen(TPoint{0, 0});
    const TPoint topLeft = p->ScreenToClient(screen);
    const TRect r{topLeft.X, topLeft.Y, topLeft.X + Control->Width(), topLeft.Y + Control->Height()};
    if (p->HandleAllocated())
      InvalidateRect(p->Handle(), &r, Erase);
    else
      p->InvalidateArea(r);
    // A transparent parent relies on its own parent for the background, so the walk continues
    // upward. It ends after the first opaque one, which has been invalidated by then.
    if (!IsParentTransparent(p)) break;
    c = p;
  }
}

// Null for a null control, a missing or non-class property, or an object of another type, so
// callers need only one test.
TxqEditFrame* GetFrameProp(TControl* Control) {
  const TPropInfo* info = Control ? GetPropInfo(Control, "Frame") : nullptr;
  if (!info || info->Kind != tkClass || !info->GetObject) return nullptr;
  return dynamic_cast<TxqEditFrame*>(info->GetObject(Control));
}

TObject* GetButtonEffectsProp(TControl* Control) {
  const TPropInfo* info = Control ? GetPropInfo(Control, "ButtonEffects") : nullptr;
  if (!info || info->Kind != tkClass || !info->GetObject) return nullptr;
  return info->GetObject(Control);
}

// A control that does not publish AutoSize counts as not auto-sizing.
bool GetAutoSizeProp(TControl* Control) {
  const TPropInfo* info = Control ? GetPropInfo(Control, "AutoSize") : nullptr;
  return info && info->Kind == tkEnumeration && info->Get && info->Get(Control).AsBoolean();
}

// Does nothing for a null object, an unknown name, a property without a setter or a non-ordinal
// kind. Callers can thus set a property without knowing whether the class has it.
void SetOrdPropByName(TObject* Control, const std::string& Name, Int64 Value) {
  const TPropInfo* info = Control ? GetPropInfo(Control, Name) : nullptr;
  if (!info || !info->Set) return;
  if (info->Kind == tkInteger || info->Kind == tkEnumeration || info->Kind == tkSet || info->Kind == tkChar ||
      info->Kind == tkInt64)
    info->Set(Control, Variant(Value));
}

TxqButtonEffects::TxqButtonEffects(TControl* Control, TControl* Button) : FControl(Control), FButton(Button) {}

// The button is given the combination of both flags, not the single value: with Flat on, turning
// Transparent off still leaves the button's Transparent and Flat set. The field has to change
// first because the combination reads it.
void TxqButtonEffects::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  SetOrdPropByName(FButton, "Transparent", FFlat || FTransparent);
  SetOrdPropByName(FButton, "Flat", FFlat || FTransparent);
  Refresh();
  if (FButton) FButton->Invalidate();
}

void TxqButtonEffects::SetFlat(bool Value) {
  if (FFlat == Value) return;
  FFlat = Value;
  SetOrdPropByName(FButton, "Flat", FFlat || FTransparent);
  Refresh();
  if (FButton) FButton->Invalidate();
}

// ==== the drop-down button's host ===========================================================================

TBtnWinControl::TBtnWinControl(TCustomEdit* Edit) : TWinControl(Edit), FEdit(Edit) {}

// Any of the three may be null; the methods below test each before using it.
void TBtnWinControl::Attach(TSpeedButton* Button, TxqEditFrame* Frame, TxqButtonEffects* Effects) {
  FButton = Button;
  FFrame = Frame;
  FEffects = Effects;
}

bool TBtnWinControl::HasTransparentFrame() const {
  return FFrame && FFrame->Transparent() && FFrame->IsFrameEffective() && !IsFormDesigning(FEdit);
}

// This window's bounds are in the edit's client coordinates, so they pass through screen
// coordinates to reach the parent's. The parent's area is only marked for painting, while the
// button repaints immediately.
void TBtnWinControl::InvalidateButtonArea() {
  TWinControl* parent = FEdit->Parent();
  if (FEffects && (FEffects->Flat() || FEffects->Transparent()) && parent) {
    const TRect r = BoundsRect();
    const TPoint o = parent->ScreenToClient(FEdit->ClientToScreen({r.Left, r.Top}));
    parent->InvalidateArea(TRect{o.X, o.Y, o.X + r.Width(), o.Y + r.Height()});
  }
  if (FButton) FButton->Repaint();
}

// Puts the host at the right end of the edit, inset by 2 for an effective frame. With a 100 x 20
// client area and a 17-pixel button, that gives left 81, top 2, height 16. A single 3-D border
// drops the inset on the right and bottom: left 83, top 2, height 18.
void TBtnWinControl::Layout(bool Show) {
  if (!FButton) return;
  const Integer m = FFrame && FFrame->IsFrameEffective() ? 2 : 0;
  const Integer w = FButton->Width();
  const Integer ch = FEdit->ClientHeight();
  // Client coordinates: the edit's own border lies outside them.
  if (FEdit->BorderStyle() == bsSingle && FEdit->Ctl3D) SetBounds(FEdit->ClientWidth() - w, m, w, ch - m);
  else SetBounds(FEdit->ClientWidth() - w - m, m, w, ch - 2 * m);
  // In a borderless edit the button starts one pixel above the host, which clips its top row. The
  // extra pixel of height keeps its bottom level with the host's.
  if (FEdit->BorderStyle() == bsNone) FButton->SetBounds(0, -1, w, Height() + 1);
  else FButton->SetBounds(0, 0, w, Height());
  SetVisible(Show);
}

void TBtnWinControl::WMEraseBkgnd(TMessage& M) {
  // Updating the parent below can send this message again before the first one is finished; the
  // flag stops that recursion.
  if (FRepainting) return;
  const bool copyInGrid = FEdit->ControlState.Contains(csPaintCopy) && HasGridParent(FEdit);
  if (!copyInGrid && !HasTransparentFrame()) {
    TWinControl::WMEraseBkgnd(M);
    return;
  }
  // What lies under a pressed flat or transparent button is the parent's: it paints there first.
  if (!copyInGrid && FEffects && (FEffects->Flat() || FEffects->Transparent()) && FButton &&
      FButton->State() == bsDown && FEdit->Parent()) {
    FRepainting = true;
    try {
      InvalidateButtonArea();
      FEdit->Parent()->Update();
    } catch (...) {
      // Left set after an exception, the flag would block every later background erase.
      FRepainting = false;
      throw;
    }
    FRepainting = false;
  }
  // A nonzero result tells Windows the background is dealt with, so it does not fill over what the
  // parent painted.
  M.Result = 1;
}

// Only a flat button on an unfocused edit needs redrawing here. With a transparent frame the
// parent's area is invalidated first, so that the hot look does not stay behind the button.
void TBtnWinControl::CMMouseLeave(TMessage& M) {
  TWinControl::CMMouseLeave(M);
  if (!FEffects || !FEffects->Flat() || FEdit->Focused()) return;
  if (HasTransparentFrame()) {
    if (IsParentTransparent(this)) InvalidateTransparentParents(this);
    else InvalidateControlInParents(this, true);
  }
  Repaint();
}

bool IsPressOutside(Integer Code, WPARAM WParam, LPARAM LParam, TWinControl* DropDown, TWinControl* Edit) {
  const UINT msg = static_cast<UINT>(WParam);
  // The code is tested first because LParam is read as a mouse structure only for HC_ACTION.
  // Presses of other mouse buttons do not count.
  if (Code != HC_ACTION || (msg != WM_LBUTTONDOWN && msg != WM_NCLBUTTONDOWN)) return false;
  const TPoint pt = reinterpret_cast<TMouseHookStruct*>(LParam)->pt;
  TRect dropRect, editRect;
  GetWindowRect(DropDown->Handle(), &dropRect);
  GetWindowRect(Edit->Handle(), &editRect);
  // Both rectangles and the point are in screen coordinates. PtInRect leaves out the right and
  // bottom edges, so with a right edge of 110 a press at x = 110 is outside.
  return !PtInRect(dropRect, pt) && !PtInRect(editRect, pt);
}

// The first matching case wins, so a borderless edit in a grid ignores its frame. Only the frame
// case can alter Right; the others set just Left and Top.
void PlaceEditRect(TCustomEdit* Edit, TxqEditFrame* Frame, bool InGrid, TRect& R) {
  if (Edit->BorderStyle() == bsNone && InGrid) {
    R.Left = 2;
    R.Top = 2;
    // The cast gives null for a missing parent or one that is not such a grid, which makes the
    // parent access in the next test valid. Without row lines the text moves up one pixel.
    auto* grid = dynamic_cast<IxqDBGridView*>(Edit->Parent());
    if (grid && Edit->Parent()->InheritsFrom("TxqDBGrid") && !grid->RowLinesVisible()) R.Top = 1;
  } else if (Frame && Frame->IsFrameEffective()) {
    Frame->AdjustEditRect(R);
  } else if (Edit->BorderStyle() == bsSingle) {
    R.Left = 0;
    R.Top = 0;
  } else {
    R.Left = 1;
    R.Top = 1;
  }
}
