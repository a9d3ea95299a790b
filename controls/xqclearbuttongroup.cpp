/*
 * Lets a group box show its parent by skipping its own background and repainting whenever it moves
 * or realigns its children.
 */
#include "controls/xqclearbuttongroup.h"

#include "controls/Xqcommon.h"

void TxqCustomTransparentGroupBox::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  // csOpaque tells the framework that the control covers its whole area, so a see-through box must
  // drop it to have the parent painted beneath.
  if (IsTransparent()) ControlStyle.Exclude(csOpaque);
  else ControlStyle.Include(csOpaque);
  if (!ComponentState().Contains(csLoading) && HandleAllocated()) Invalidate();
}

bool TxqCustomTransparentGroupBox::IsTransparent() {
  return FTransparent && !IsFormDesigning(this) && !(Parent() && Parent()->InheritsFrom("TCustomGrid"));
}

void TxqCustomTransparentGroupBox::CreateParams(TCreateParams& Params) {
  TCustomGroupBox::CreateParams(Params);
  if (IsTransparent()) Params.ExStyle |= WS_EX_TRANSPARENT;
}

void TxqCustomTransparentGroupBox::WMEraseBkgnd(TMessage& M) {
  if (IsTransparent()) {
    // Claims the background is erased without painting, so what the parent drew stays.
    M.Result = 1;
    return;
  }
  TCustomGroupBox::WMEraseBkgnd(M);
}

void TxqCustomTransparentGroupBox::WMMove(TMessage& M) {
  TCustomGroupBox::WMMove(M);
  if (IsTransparent()) Invalidate();
}

void TxqCustomTransparentGroupBox::AlignControls(TControl* AControl, TRect& Rect) {
  TCustomGroupBox::AlignControls(AControl, Rect);
  if (IsTransparent()) Invalidate();
}
