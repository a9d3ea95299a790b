/*
 * Draws a group box that can let its parent show through, framed by an outer bevel, a border band
 * and an inner bevel. IsTransparent gives the effective mode, which painting, erasing, window
 * creation and invalidation consult instead of the raw flag. While it holds, the background is not
 * erased, so Invalidate also marks the parent's area behind the control, and moves and
 * realignments go through it.
 */
#include "controls/edits/xqclearbuttongroup.h"

#include "controls/common/Xqcommon.h"
#include "framework/gui/GdiDc.h"

namespace {

// One bevel of Width rings: top-left in one colour, bottom-right in the other (swapped when
// lowered); Rect shrinks by the rings drawn.
void DrawBevel(TCanvas* Canvas, TRect& Rect, TPanelBevel Bevel, Integer Width) {
  const TColor topLeft = Bevel == bvLowered ? clBtnShadow : clBtnHighlight;
  const TColor bottomRight = Bevel == bvLowered ? clBtnHighlight : clBtnShadow;
  for (Integer i = 0; i < Width; ++i) {
    Canvas->Pen()->SetColor(topLeft);
    Canvas->MoveTo(Rect.Left, Rect.Bottom - 1);
    Canvas->LineTo(Rect.Left, Rect.Top);
    Canvas->LineTo(Rect.Right - 1, Rect.Top);
    Canvas->Pen()->SetColor(bottomRight);
    Canvas->LineTo(Rect.Right - 1, Rect.Bottom - 1);
    // LineTo leaves out its end point, so stopping at Left - 1 still colours the pixel at Left.
    Canvas->LineTo(Rect.Left - 1, Rect.Bottom - 1);
    InflateRect(Rect, -1, -1);
  }
}

}  // namespace

void TxqCustomTransparentGroupBox::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  // Tests the effective mode, so a box on a designed form or in a grid stays opaque even with the
  // flag set.
  if (IsTransparent()) ControlStyle.Exclude(csOpaque);
  else ControlStyle.Include(csOpaque);
  if (!ComponentState().Contains(csLoading) && HandleAllocated()) Invalidate();
}

bool TxqCustomTransparentGroupBox::IsTransparent() {
  return FTransparent && !IsFormDesigning(this) && !(Parent() && Parent()->InheritsFrom("TCustomGrid"));
}

void TxqCustomTransparentGroupBox::SetBevelOuter(TPanelBevel Value) {
  FBevelOuter = Value;
  Invalidate();
}

void TxqCustomTransparentGroupBox::SetBevelInner(TPanelBevel Value) {
  FBevelInner = Value;
  Invalidate();
}

void TxqCustomTransparentGroupBox::SetBevelWidth(Integer Value) {
  FBevelWidth = Value;
  Invalidate();
}

void TxqCustomTransparentGroupBox::SetBorderWidth(Integer Value) {
  FBorderWidth = Value;
  Invalidate();
}

void TxqCustomTransparentGroupBox::Paint() {
  TCustomGroupBox::Paint();
  if (!IsTransparent()) return;
  TCanvas* canvas = Canvas();
  TRect r = ClientRect();
  canvas->Pen()->SetStyle(psSolid);
  canvas->Pen()->SetWidth(1);
  if (FBevelOuter != bvNone) DrawBevel(canvas, r, FBevelOuter, FBevelWidth);
  // Each one-pixel frame shrinks r, so the inner bevel lands inside: an outer bevel of 1 and a
  // border of 2 start it 3 pixels in.
  if (FBorderWidth > 0) {
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(Color());
    for (Integer i = 0; i < FBorderWidth; ++i) {
      canvas->FrameRect(r);
      InflateRect(r, -1, -1);
    }
  }
  if (FBevelInner != bvNone) DrawBevel(canvas, r, FBevelInner, FBevelWidth);
}

void TxqCustomTransparentGroupBox::Invalidate() {
  if (!IsTransparent() || !HandleAllocated() || !Parent() || !Parent()->HandleAllocated()) {
    TCustomGroupBox::Invalidate();
    return;
  }
  // What the parent shows behind the pending area repaints with it; nothing pending: all of it.
  TRect pending{0, 0, 0, 0};
  if (!GetUpdateRect(Handle(), &pending, false) || pending.Right <= pending.Left ||
      pending.Bottom <= pending.Top)
    pending = ClientRect();
  TRect behind = pending;
  // Shifts into the parent's client coordinates: with Left 10 and Top 20, a pending 0,0,50,30
  // becomes 10,20,60,50.
  OffsetRect(behind, Left(), Top());
  InvalidateRect(Parent()->Handle(), &behind, false);
  InvalidateRect(Handle(), &pending, false);
}

void TxqCustomTransparentGroupBox::CreateParams(TCreateParams& Params) {
  TCustomGroupBox::CreateParams(Params);
  if (IsTransparent()) Params.ExStyle |= WS_EX_TRANSPARENT;
}

void TxqCustomTransparentGroupBox::WMEraseBkgnd(TMessage& M) {
  if (IsTransparent()) {
    // A nonzero result tells Windows the erasing is done, which keeps the parent's pixels.
    M.Result = 1;
    return;
  }
  TCustomGroupBox::WMEraseBkgnd(M);
}

void TxqCustomTransparentGroupBox::WMMove(TMessage& M) {
  TCustomGroupBox::WMMove(M);
  // The pixels carried along by a move show the parent's old position, so both windows must
  // repaint.
  if (IsTransparent()) Invalidate();
}

void TxqCustomTransparentGroupBox::AlignControls(TControl* AControl, TRect& Rect) {
  TCustomGroupBox::AlignControls(AControl, Rect);
  if (IsTransparent()) Invalidate();
}
