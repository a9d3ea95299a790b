/*
 * Scrolls a container by moving its children, with each bar's FPosition recording how far they
 * have been moved. Layout leads to CalcAutoRange, which measures the children, and on to
 * UpdateScrollBars, which hands range, page and position to the window bars. Mouse input goes the
 * other way: the window bars send scroll messages, ScrollMessage turns them into SetPosition, and
 * that moves the children and updates the bars again. The client rectangle shrinks by the bars
 * shown, so sizes and bar visibility depend on each other and are settled in UpdateScrollBars.
 */
#include "framework/gui/ScrollBox.h"

#include <QRegion>
#include <QWidget>

#include <algorithm>

#include "framework/gui/AppInternal.h"
#include "framework/gui/GdiDc.h"

// ==== TControlScrollBar =========================================================================================
Integer TControlScrollBar::ClientSize() const {
  TRect c = FControl->GetClientRect();
  return FKind == sbHorizontal ? c.Width() : c.Height();
}

// A range of 500 in a client area of 200 can scroll to 300; contents that fit give 0.
Integer TControlScrollBar::MaxPosition() const { return std::max<Integer>(0, FRange - ClientSize()); }

bool TControlScrollBar::IsScrollBarVisible() const {
  if (!FVisible) return false;
  const TWindowScrollBars& bars = *FControl->WindowScrollBars();
  return bars.Visible(FKind == sbHorizontal ? SB_HORZ : SB_VERT);
}

void TControlScrollBar::SetPosition(Integer Value) {
  Value = std::clamp<Integer>(Value, 0, MaxPosition());
  if (Value == FPosition) return;
  // The children move against the position: going from 0 to 30 gives -30, which shifts them left
  // or up.
  Integer delta = FPosition - Value;
  // Stored before the children move, because a layout started by ScrollBy would reach
  // CalcAutoRange, which adds FPosition to the children's places to find their unscrolled ones.
  FPosition = Value;
  if (FKind == sbHorizontal) FControl->ScrollBy(delta, 0);
  else FControl->ScrollBy(0, delta);
  FControl->UpdateScrollBars();
}

void TControlScrollBar::SetRange(Integer Value) {
  Value = std::max<Integer>(0, Value);
  if (Value == FRange) return;
  FRange = Value;
  FControl->UpdateScrollBars();
  SetPosition(FPosition);  // keep it inside the new range
}

void TControlScrollBar::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  FControl->UpdateScrollBars();
}

// ==== TScrollingWinControl =======================================================================================
TScrollingWinControl::TScrollingWinControl(TComponent* AOwner)
    : TWinControl(AOwner),
      FHorz(std::make_unique<TControlScrollBar>(this, sbHorizontal)),
      FVert(std::make_unique<TControlScrollBar>(this, sbVertical)) {
  ControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
}

TScrollingWinControl::~TScrollingWinControl() = default;

TRect TScrollingWinControl::GetClientRect() const {
  TRect r = TWinControl::GetClientRect();
  // Held at the left edge so that a window narrower than its bar has an empty client area, not a
  // negative one.
  r.Right = std::max(r.Left, r.Right - FBars.VertWidth());
  r.Bottom = std::max(r.Top, r.Bottom - FBars.HorzHeight());
  return r;
}

void TScrollingWinControl::SetAutoScroll(bool Value) {
  if (Value == FAutoScroll) return;
  FAutoScroll = Value;
  if (Value) CalcAutoRange();
}

void TScrollingWinControl::ScrollBy(Integer DeltaX, Integer DeltaY) {
  if (DeltaX == 0 && DeltaY == 0) return;
  // Each SetBounds could otherwise start a layout while some children have moved and others have
  // not. The call must be paired with EnableAlign on both ways out. FPosition is not touched here;
  // SetPosition does that.
  DisableAlign();
  try {
    for (Integer i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      c->SetBounds(c->Left() + DeltaX, c->Top() + DeltaY, c->Width(), c->Height());
    }
  } catch (...) {
    EnableAlign();
    throw;
  }
  EnableAlign();
  // Masks are relative to each child's own corner, so they no longer fit after a move.
  ClipChildren();
  Invalidate();
}

void TScrollingWinControl::ScrollInView(TControl* AControl) {
  if (!AControl || !ContainsControl(AControl)) return;
  TRect c = GetClientRect();
  // Child coordinates are scrolled ones; positions are measured on the unscrolled contents.
  auto fit = [](TControlScrollBar* bar, Integer start, Integer size, Integer client) {
    Integer pos = bar->Position();
    // A control starting 30 pixels before the edge, at position 100 with no margin, sets the
    // position to 70.
    if (start < 0) bar->SetPosition(pos + start - bar->Margin);
    else if (start + size > client) bar->SetPosition(pos + std::min(start, start + size - client) + bar->Margin);
  };
  fit(FHorz.get(), AControl->Left(), AControl->Width(), c.Width());
  fit(FVert.get(), AControl->Top(), AControl->Height(), c.Height());
}

void TScrollingWinControl::CalcAutoRange() {
  if (!FAutoScroll || FUpdating > 0) return;
  // Edges are measured on the unscrolled contents by adding the position back: at position 20 a
  // child with Left -20 and width 100 ends at 100.
  Integer right = 0, bottom = 0;
  for (Integer i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible()) continue;
    // Controls aligned to the far side or the client area follow the window, not the contents.
    if (c->Align() != alRight && c->Align() != alClient)
      right = std::max(right, c->Left() + c->Width() + FHorz->FPosition);
    if (c->Align() != alBottom && c->Align() != alClient)
      bottom = std::max(bottom, c->Top() + c->Height() + FVert->FPosition);
  }
  // Both ranges are written directly, not through SetRange, so that the bars are updated once with
  // the two new values; UpdateScrollBars also pulls the positions back inside.
  FHorz->FRange = right > 0 ? right + FHorz->Margin : 0;
  FVert->FRange = bottom > 0 ? bottom + FVert->Margin : 0;
  UpdateScrollBars();
}

void TScrollingWinControl::UpdateScrollBars() {
  // The counter stops a call that comes back here, or into CalcAutoRange, while the bars are being
  // set.
  if (FUpdating > 0) return;
  ++FUpdating;
  try {
    // A bar that appears narrows the other axis, which may make the other bar appear: settle.
    for (int pass = 0; pass < 3; ++pass) {
      bool hv = FBars.Visible(SB_HORZ), vv = FBars.Visible(SB_VERT);
      for (TControlScrollBar* b : {FHorz.get(), FVert.get()}) {
        TScrollInfo i;
        i.fMask = SIF_ALL;
        i.nMin = 0;
        if (b->FVisible && b->FRange > b->ClientSize()) {
          // The inclusive maximum and the page make the window bar's last position agree with
          // MaxPosition: a range of 500 and a client size of 200 give 499 - 200 + 1 = 300.
          i.nMax = b->FRange - 1;
          i.nPage = static_cast<UINT>(std::max<Integer>(1, b->ClientSize()));
          i.nPos = std::min(b->FPosition, b->MaxPosition());
        } else {
          // A range of one position hides the bar, since the mask does not carry
          // SIF_DISABLENOSCROLL.
          i.nMax = 0;
          i.nPage = 0;
          i.nPos = 0;
        }
        FBars.SetInfo(b->FKind == sbHorizontal ? SB_HORZ : SB_VERT, i, true);
      }
      // Visibility unchanged by a pass means the client size is unchanged too, so the values just
      // set are final.
      if (hv == FBars.Visible(SB_HORZ) && vv == FBars.Visible(SB_VERT)) break;
    }
  } catch (...) {
    --FUpdating;
    throw;
  }
  // Released before the positions are corrected, because SetPosition calls back into this method
  // to pass the corrected position to the bars. That nested run finds nothing more to correct for
  // that bar and ends.
  --FUpdating;
  // A bar that went (or a larger window) may leave the contents scrolled past their end.
  for (TControlScrollBar* b : {FHorz.get(), FVert.get()}) {
    // A hidden bar leaves the user no way to scroll back, so its contents return to 0.
    Integer want = b->IsScrollBarVisible() ? std::min(b->FPosition, b->MaxPosition()) : 0;
    if (want != b->FPosition) b->SetPosition(want);
  }
  ClipChildren();
}

void TScrollingWinControl::ScrollBarsChanged(bool Redraw) {
  if (Redraw) Invalidate();
}

// Window children must not cover the bars: each is cut to the client area (as child windows are).
void TScrollingWinControl::ClipChildren() {
  TRect c = GetClientRect();
  for (Integer i = 0; i < ControlCount(); ++i) {
    auto* w = dynamic_cast<TWinControl*>(Controls(i));
    QWidget* qw = w ? ControlWidget(w) : nullptr;
    if (!qw) continue;
    TRect b = w->BoundsRect();
    if (b.Right <= c.Right && b.Bottom <= c.Bottom && b.Left >= c.Left && b.Top >= c.Top) {
      qw->clearMask();
      continue;
    }
    QRect visible = QRect(c.Left, c.Top, c.Width(), c.Height()).intersected(QRect(b.Left, b.Top, b.Width(), b.Height()));
    if (visible.isEmpty()) qw->setMask(QRegion(0, 0, 1, 1).subtracted(QRegion(0, 0, 1, 1)));
    else qw->setMask(QRegion(visible.translated(-b.Left, -b.Top)));
  }
}

void TScrollingWinControl::AlignControls(TControl* AControl, TRect& Rect) {
  TWinControl::AlignControls(AControl, Rect);
  // Comes after the base class has placed the children, since their final bounds determine the
  // ranges.
  CalcAutoRange();
}

void TScrollingWinControl::WMSize(TMessage& M) {
  TWinControl::WMSize(M);
  UpdateScrollBars();
}

// No case checks limits, as SetPosition clamps: a line up at position 3 with an increment of 8
// ends at 0.
void TScrollingWinControl::ScrollMessage(TControlScrollBar* Bar, TMessage& M) {
  TWMScroll s{M};
  Integer client = Bar->ClientSize();
  switch (s.ScrollCode()) {
    case SB_LINEUP: Bar->SetPosition(Bar->Position() - Bar->Increment); break;
    case SB_LINEDOWN: Bar->SetPosition(Bar->Position() + Bar->Increment); break;
    case SB_PAGEUP: Bar->SetPosition(Bar->Position() - client); break;
    case SB_PAGEDOWN: Bar->SetPosition(Bar->Position() + client); break;
    // The message carries the position in 16 bits; the cast reads them as unsigned, so 40000 does
    // not turn into -25536.
    case SB_THUMBPOSITION: Bar->SetPosition(static_cast<Word>(s.Pos())); break;
    case SB_THUMBTRACK:
      if (Bar->Tracking) Bar->SetPosition(static_cast<Word>(s.Pos()));
      break;
    case SB_TOP: Bar->SetPosition(0); break;
    case SB_BOTTOM: Bar->SetPosition(Bar->MaxPosition()); break;
    default: break;
  }
  M.Result = 0;
}

void TScrollingWinControl::WMHScroll(TMessage& M) {
  // A non-zero LParam names a scroll bar control that sent the message, which is not one of this
  // window's own bars.
  if (M.LParam == 0) ScrollMessage(FHorz.get(), M);
  else TWinControl::WMHScroll(M);
}

void TScrollingWinControl::WMVScroll(TMessage& M) {
  if (M.LParam == 0) ScrollMessage(FVert.get(), M);
  else TWinControl::WMVScroll(M);
}

void TScrollingWinControl::PaintWindow(HDC DC) {
  TWinControl::PaintWindow(DC);
  // The base class's rectangle still includes the strips the bars occupy; this class's own
  // GetClientRect leaves them out. The mouse handlers use it for the same reason, so that hits
  // match what was drawn.
  TRect w = TWinControl::GetClientRect();
  FBars.Paint(DC, w.Width(), w.Height());
}

void TScrollingWinControl::WMLButtonDown(TMessage& M) {
  TWMMouse m{M};
  TRect w = TWinControl::GetClientRect();
  FBarMouse = false;
  if (!GetClientRect().Contains(m.Pos()) && FBars.MouseDown(m.XPos(), m.YPos(), w.Width(), w.Height())) {
    // Set only when a thumb drag began. Arrow and trough presses are finished by now and need
    // neither capture nor the later mouse messages.
    FBarMouse = FBars.Tracking();
    if (FBarMouse) SetMouseCapture(true);
    return;
  }
  TWinControl::WMLButtonDown(M);
}

// The second of two quick presses arrives as a double click; treating it as a press lets rapid
// clicks on an arrow each scroll a line.
void TScrollingWinControl::WMLButtonDblClk(TMessage& M) {
  TWMMouse m{M};
  if (!GetClientRect().Contains(m.Pos())) {
    TRect w = TWinControl::GetClientRect();
    if (FBars.MouseDown(m.XPos(), m.YPos(), w.Width(), w.Height())) {
      FBarMouse = FBars.Tracking();
      if (FBarMouse) SetMouseCapture(true);
      return;
    }
  }
  TWinControl::WMLButtonDblClk(M);
}

void TScrollingWinControl::WMMouseMove(TMessage& M) {
  if (FBarMouse) {
    TWMMouse m{M};
    TRect w = TWinControl::GetClientRect();
    FBars.MouseMove(m.XPos(), m.YPos(), w.Width(), w.Height());
    return;
  }
  TWinControl::WMMouseMove(M);
}

void TScrollingWinControl::WMLButtonUp(TMessage& M) {
  if (FBarMouse) {
    TWMMouse m{M};
    // Cleared before capture is released and the closing scroll messages go out, so mouse messages
    // handled meanwhile take the normal path.
    FBarMouse = false;
    SetMouseCapture(false);
    TRect w = TWinControl::GetClientRect();
    FBars.MouseUp(m.XPos(), m.YPos(), w.Width(), w.Height());
    return;
  }
  TWinControl::WMLButtonUp(M);
}

// ==== TScrollBox ===================================================================================================
TScrollBox::TScrollBox(TComponent* AOwner) : TScrollingWinControl(AOwner) {
  SetBounds(0, 0, 185, 41);
  SetColor(clBtnFace);
}

void TScrollBox::CreateParams(TCreateParams& P) {
  TScrollingWinControl::CreateParams(P);
  // The single border is a window style, so it takes effect only when the window is created.
  if (FBorderStyle != bsSingle) return;
  if (Ctl3D) P.ExStyle |= WS_EX_CLIENTEDGE;
  else P.Style |= WS_BORDER;
}

void TScrollBox::SetBorderStyle(TBorderStyle V) {
  if (V == FBorderStyle) return;
  FBorderStyle = V;
  // Runs CreateParams again with the new style; the realign follows because the border changes the
  // room left for the children.
  RecreateWnd();
  Realign();
}
