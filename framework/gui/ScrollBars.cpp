/*
 * Keeps range, page and position for a window's two bars, draws them and turns mouse presses into
 * scroll messages. Positions enter through SetInfo, which clamps them; Layout turns them into
 * rectangles for Paint and the mouse methods, and PosAt turns a pointer coordinate back into a
 * position. A drag runs from MouseDown through MouseMove to MouseUp, with FTrackBar naming the bar
 * held. A click does not change the stored position by itself: the owner gets the message, and the
 * bar moves when SetInfo is called. The free functions reach the same state through a window
 * handle.
 */
#include "framework/gui/ScrollBars.h"

#include <algorithm>

#include "framework/gui/AppInternal.h"
#include "framework/gui/GdiDc.h"

namespace {

// The largest position a bar can take: with a page, the last page must still fit.
Integer MaxPos(const TScrollInfo& I) {
  // The range is inclusive, hence the + 1: for 0 .. 99 with a page of 10 the last position is 90,
  // showing 90 .. 99.
  Integer m = I.nPage > 0 ? I.nMax - static_cast<Integer>(I.nPage) + 1 : I.nMax;
  return std::max(m, I.nMin);
}

// Null for an unknown handle as well as for a control without standard bars, so callers need one
// test for both.
TScrollBarHost* HostOf(HWND Handle) { return dynamic_cast<TScrollBarHost*>(FindControl(Handle)); }

}  // namespace

Integer TWindowScrollBars::Thickness() { return GetSystemMetrics(SM_CXVSCROLL); }

bool TWindowScrollBars::VertAtLeft() const {
  const auto* h = dynamic_cast<const TScrollBarHost*>(FOwner);
  return h && h->VertScrollBarAtLeft();
}

bool TWindowScrollBars::Enabled(Integer Bar) const {
  const TBar& b = Of(Bar);
  if (b.Info.nMax <= b.Info.nMin) return false;
  // A page that covers the whole range leaves nothing to scroll: with 0 .. 99 a page of 100
  // disables the bar, while 99 still leaves two positions.
  return b.Info.nPage == 0 || static_cast<Integer>(b.Info.nPage) <= b.Info.nMax - b.Info.nMin;
}

bool TWindowScrollBars::Visible(Integer Bar) const { return Of(Bar).KeepShown || Enabled(Bar); }

Integer TWindowScrollBars::SetInfo(Integer Bar, const TScrollInfo& Info, bool Redraw) {
  if (Bar != SB_HORZ && Bar != SB_VERT) return 0;
  TBar& b = Of(Bar);
  // Works on a copy so that fields outside the mask keep their values, a running drag's nTrackPos
  // among them, and so that the result can be compared with the old state.
  TScrollInfo n = b.Info;
  if (Info.fMask & SIF_RANGE) {
    n.nMin = Info.nMin;
    n.nMax = std::max(Info.nMax, Info.nMin);
  }
  // Must follow the range step, since the page is limited to the size of the new range.
  if (Info.fMask & SIF_PAGE) n.nPage = std::min<UINT>(Info.nPage, static_cast<UINT>(n.nMax - n.nMin + 1));
  if (Info.fMask & SIF_POS) n.nPos = Info.nPos;
  // Runs whatever the mask says: a smaller range or a larger page can push an unchanged position
  // out of bounds.
  n.nPos = std::clamp(n.nPos, n.nMin, MaxPos(n));
  bool keep = b.KeepShown;
  // A call that sets only the position says nothing about keeping the bar shown, so the earlier
  // choice stands.
  if (Info.fMask & (SIF_RANGE | SIF_PAGE)) keep = (Info.fMask & SIF_DISABLENOSCROLL) != 0;
  if (n.nMin == b.Info.nMin && n.nMax == b.Info.nMax && n.nPage == b.Info.nPage && n.nPos == b.Info.nPos &&
      keep == b.KeepShown)
    return n.nPos;
  b.Info = n;
  b.KeepShown = keep;
  // The owner is told after the new state is stored, so what it asks the bars from here is
  // current.
  if (auto* h = dynamic_cast<TScrollBarHost*>(FOwner)) h->ScrollBarsChanged(Redraw);
  return n.nPos;
}

bool TWindowScrollBars::GetInfo(Integer Bar, TScrollInfo& Info) const {
  if (Bar != SB_HORZ && Bar != SB_VERT) return false;
  const TScrollInfo& s = Of(Bar).Info;
  if (Info.fMask & SIF_RANGE) {
    Info.nMin = s.nMin;
    Info.nMax = s.nMax;
  }
  if (Info.fMask & SIF_PAGE) Info.nPage = s.nPage;
  if (Info.fMask & SIF_POS) Info.nPos = s.nPos;
  // Outside a drag of this bar the stored nTrackPos is a leftover, so the plain position stands in
  // for it.
  if (Info.fMask & SIF_TRACKPOS) Info.nTrackPos = FTrackBar == Bar ? s.nTrackPos : s.nPos;
  return true;
}

TWindowScrollBars::TLayout TWindowScrollBars::Layout(Integer Bar, Integer Width, Integer Height) const {
  const Integer t = Thickness();
  TLayout l;
  const TScrollInfo& i = Of(Bar).Info;
  bool vert = Bar == SB_VERT;
  const bool atLeft = VertAtLeft();
  // Each bar stops short of the other one when that is shown, which leaves the corner square free
  // for Paint to fill.
  if (vert) l.Whole = atLeft ? Rect(0, 0, t, Height - HorzHeight()) : Rect(Width - t, 0, Width, Height - HorzHeight());
  else l.Whole = atLeft ? Rect(VertWidth(), Height - t, Width, Height) : Rect(0, Height - t, Width - VertWidth(), Height);
  Integer len = vert ? l.Whole.Height() : l.Whole.Width();
  // On a bar too short for two full arrows they share its length: with a thickness of 17 and a
  // length of 20 each gets 10 and the trough is empty.
  Integer arrow = std::min(t, len / 2);
  Integer troughLen = std::max(0, len - 2 * arrow);
  Integer range = i.nMax - i.nMin + 1;
  // The thumb takes the page's share of the trough: 200 pixels, a page of 10 and a range of 100
  // give 20. The product is formed in 64 bits because large ranges would overflow. Without a page
  // the thumb is as long as the bar is thick.
  Integer thumb = i.nPage > 0 ? static_cast<Integer>(static_cast<Int64>(troughLen) * static_cast<Integer>(i.nPage) / std::max(range, 1))
                              : t;
  // Long contents would shrink the thumb to nothing, so it keeps 8 pixels, or the whole trough if
  // that is shorter; the inner min also keeps the clamp's bounds in order.
  thumb = std::clamp(thumb, std::min(8, troughLen), troughLen);
  Integer span = MaxPos(i) - i.nMin;
  // A dragged thumb is drawn where the pointer took it, whether or not the window scrolls yet.
  const Integer pos = FTrackBar == Bar ? i.nTrackPos : i.nPos;
  // The thumb's travel is the trough less the thumb: with 200 and 20, position 45 of a span of 90
  // lies 180 * 45 / 90 = 90 pixels in.
  Integer at = span > 0 ? static_cast<Integer>(static_cast<Int64>(troughLen - thumb) * (pos - i.nMin) / span) : 0;
  if (vert) {
    l.Trough = Rect(l.Whole.Left, l.Whole.Top + arrow, l.Whole.Right, l.Whole.Bottom - arrow);
    l.Thumb = Rect(l.Whole.Left, l.Trough.Top + at, l.Whole.Right, l.Trough.Top + at + thumb);
  } else {
    l.Trough = Rect(l.Whole.Left + arrow, l.Whole.Top, l.Whole.Right - arrow, l.Whole.Bottom);
    l.Thumb = Rect(l.Trough.Left + at, l.Whole.Top, l.Trough.Left + at + thumb, l.Whole.Bottom);
  }
  return l;
}

void TWindowScrollBars::Paint(HDC DC, Integer Width, Integer Height) const {
  for (Integer bar : {SB_HORZ, SB_VERT}) {
    if (!Visible(bar)) continue;
    TLayout l = Layout(bar, Width, Height);
    HBRUSH trough = CreateSolidBrush(ColorToRGB(clScrollBar));
    FillRect(DC, l.Whole, trough);
    DeleteObject(trough);
    HBRUSH face = CreateSolidBrush(ColorToRGB(clBtnFace));
    TRect a1 = bar == SB_VERT ? Rect(l.Whole.Left, l.Whole.Top, l.Whole.Right, l.Trough.Top)
                              : Rect(l.Whole.Left, l.Whole.Top, l.Trough.Left, l.Whole.Bottom);
    TRect a2 = bar == SB_VERT ? Rect(l.Whole.Left, l.Trough.Bottom, l.Whole.Right, l.Whole.Bottom)
                              : Rect(l.Trough.Right, l.Whole.Top, l.Whole.Right, l.Whole.Bottom);
    // The arrow buttons with their glyphs (grey on a disabled bar, which shows no thumb).
    const bool enabled = Enabled(bar);
    const Integer inactive = enabled ? 0 : DFCS_INACTIVE;
    DrawFrameControl(DC, &a1, DFC_SCROLL, (bar == SB_VERT ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | inactive);
    DrawFrameControl(DC, &a2, DFC_SCROLL, (bar == SB_VERT ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | inactive);
    if (enabled) {
      TRect t = l.Thumb;
      FillRect(DC, t, face);
      DrawEdge(DC, &t, EDGE_RAISED, BF_RECT);
    }
    DeleteObject(face);
  }
  // With both bars shown neither covers the corner where they meet, so it is filled here, on the
  // side where the vertical bar stands.
  if (Visible(SB_HORZ) && Visible(SB_VERT)) {
    HBRUSH face = CreateSolidBrush(ColorToRGB(clBtnFace));
    const Integer left = VertAtLeft() ? 0 : Width - VertWidth();
    FillRect(DC, Rect(left, Height - HorzHeight(), left + VertWidth(), Height), face);
    DeleteObject(face);
  }
}

void TWindowScrollBars::Send(Integer Bar, Integer Code, Integer Pos) {
  if (!FOwner) return;
  // An LParam of 0 marks the message as coming from a standard bar; TScrollingWinControl's
  // handlers tell it from a scroll bar control's message by that.
  FOwner->Perform(Bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MakeWParam(Code, Pos), 0);
}

// The inverse of Layout's thumb placement. Adding room / 2 rounds to the nearest position: with
// room 180 and span 90, an offset of 91 pixels gives (8190 + 90) / 180 = 46.
Integer TWindowScrollBars::PosAt(Integer Bar, const TLayout& L, Integer Along) const {
  const TScrollInfo& i = Of(Bar).Info;
  bool vert = Bar == SB_VERT;
  Integer troughLen = vert ? L.Trough.Height() : L.Trough.Width();
  Integer thumb = vert ? L.Thumb.Height() : L.Thumb.Width();
  // Counting in the grab offset keeps the point of the thumb that was pressed under the pointer,
  // so the thumb does not jump when a drag starts.
  Integer start = (vert ? L.Trough.Top : L.Trough.Left) + FTrackGrab;
  Integer room = troughLen - thumb;
  Integer span = MaxPos(i) - i.nMin;
  // Also keeps the division below from dividing by zero when the thumb fills the trough.
  if (room <= 0 || span <= 0) return i.nMin;
  Integer off = std::clamp(Along - start, 0, room);
  return i.nMin + static_cast<Integer>((static_cast<Int64>(off) * span + room / 2) / room);
}

bool TWindowScrollBars::MouseDown(Integer X, Integer Y, Integer Width, Integer Height) {
  TPoint p{X, Y};
  for (Integer bar : {SB_VERT, SB_HORZ}) {
    if (!Visible(bar)) continue;
    TLayout l = Layout(bar, Width, Height);
    if (!l.Whole.Contains(p)) continue;
    if (!Enabled(bar)) return true;  // a disabled bar takes the press and does nothing
    bool vert = bar == SB_VERT;
    Integer along = vert ? Y : X;
    Integer troughStart = vert ? l.Trough.Top : l.Trough.Left;
    Integer troughEnd = vert ? l.Trough.Bottom : l.Trough.Right;
    Integer thumbStart = vert ? l.Thumb.Top : l.Thumb.Left;
    Integer thumbEnd = vert ? l.Thumb.Bottom : l.Thumb.Right;
    if (along < troughStart) Send(bar, SB_LINEUP, 0);
    else if (along >= troughEnd) Send(bar, SB_LINEDOWN, 0);
    else if (along < thumbStart) Send(bar, SB_PAGEUP, 0);
    else if (along >= thumbEnd) Send(bar, SB_PAGEDOWN, 0);
    else {
      FTrackBar = bar;
      FTrackGrab = along - thumbStart;
      // Once FTrackBar is set Layout draws from nTrackPos, so it has to start at the current
      // position or the thumb would leap to where an earlier drag ended.
      Of(bar).Info.nTrackPos = Of(bar).Info.nPos;
      // No SB_ENDSCROLL yet: for a drag it is sent by MouseUp.
      return true;
    }
    Send(bar, SB_ENDSCROLL, 0);
    return true;
  }
  return false;
}

bool TWindowScrollBars::MouseMove(Integer X, Integer Y, Integer Width, Integer Height) {
  if (FTrackBar < 0) return false;
  TLayout l = Layout(FTrackBar, Width, Height);
  Integer pos = PosAt(FTrackBar, l, FTrackBar == SB_VERT ? Y : X);
  // Pointer moves that stay within one position send nothing, which spares the owner repeated
  // scrolling.
  if (pos != Of(FTrackBar).Info.nTrackPos) {
    // Stored before the message goes out, so a handler that asks GetInfo for SIF_TRACKPOS gets the
    // position under the pointer.
    Of(FTrackBar).Info.nTrackPos = pos;
    if (FOwner) FOwner->InvalidateArea(l.Whole);
    Send(FTrackBar, SB_THUMBTRACK, pos);
  }
  return true;
}

bool TWindowScrollBars::MouseUp(Integer X, Integer Y, Integer Width, Integer Height) {
  if (FTrackBar < 0) return false;
  Integer bar = FTrackBar;
  TLayout l = Layout(bar, Width, Height);
  Integer pos = PosAt(bar, l, bar == SB_VERT ? Y : X);
  // Ends the drag before the messages are sent: while they are handled Tracking() is already false
  // and Layout uses nPos again.
  FTrackBar = -1;
  // The thumb goes back to the bar's position, wherever the window takes it now.
  if (FOwner) FOwner->InvalidateArea(l.Whole);
  Send(bar, SB_THUMBPOSITION, pos);
  Send(bar, SB_ENDSCROLL, 0);
  return true;
}

Integer SetScrollInfo(HWND Handle, Integer Bar, const TScrollInfo* Info, bool Redraw) {
  TScrollBarHost* h = HostOf(Handle);
  if (!h || !Info) return 0;
  return h->WindowScrollBars()->SetInfo(Bar, *Info, Redraw);
}

bool GetScrollInfo(HWND Handle, Integer Bar, TScrollInfo* Info) {
  TScrollBarHost* h = HostOf(Handle);
  if (!h || !Info) return false;
  return h->WindowScrollBars()->GetInfo(Bar, *Info);
}

bool SetScrollRange(HWND Handle, Integer Bar, Integer Min, Integer Max, bool Redraw) {
  TScrollInfo i;
  i.fMask = SIF_RANGE;
  i.nMin = Min;
  i.nMax = Max;
  // The handle is tested here because SetScrollInfo's answer of 0 can be a valid position as well
  // as a failure.
  if (!HostOf(Handle)) return false;
  SetScrollInfo(Handle, Bar, &i, Redraw);
  return true;
}

Integer SetScrollPos(HWND Handle, Integer Bar, Integer Pos, bool Redraw) {
  TScrollInfo old;
  old.fMask = SIF_POS;
  // Fetches the former position, which is the answer, before it is overwritten; an unknown window
  // or bar ends here with 0.
  if (!GetScrollInfo(Handle, Bar, &old)) return 0;
  TScrollInfo i;
  i.fMask = SIF_POS;
  i.nPos = Pos;
  SetScrollInfo(Handle, Bar, &i, Redraw);
  return old.nPos;
}

Integer GetScrollPos(HWND Handle, Integer Bar) {
  TScrollInfo i;
  i.fMask = SIF_POS;
  return GetScrollInfo(Handle, Bar, &i) ? i.nPos : 0;
}

Integer ScrollWindowEx(HWND Handle, Integer DX, Integer DY, const TRect* Scroll, const TRect* Clip, void*,
                       TRect* Update, UINT Flags) {
  TWinControl* c = FindControl(Handle);
  if (!c) return RGN_ERROR;
  // The client area in the window's coordinates (right of a vertical bar at the left edge).
  const TRect client = c->ClientAreaInWindow();
  // The area is narrowed step by step, to the clip rectangle and then to the client area, and
  // becomes an empty rectangle as soon as nothing is left in common.
  TRect area = Scroll ? *Scroll : client;
  if (Clip) {
    TRect r;
    if (!IntersectRect(r, area, *Clip)) r = Rect(0, 0, 0, 0);
    area = r;
  }
  if (TRect r; IntersectRect(r, area, client)) area = r;
  else area = Rect(0, 0, 0, 0);
  if (Flags & SW_SCROLLCHILDREN) {
    for (Integer i = 0; i < c->ControlCount(); ++i) {
      TControl* k = c->Controls(i);
      if (area.Contains({k->Left(), k->Top()})) k->SetBounds(k->Left() + DX, k->Top() + DY, k->Width(), k->Height());
    }
  }
  const QRegion uncovered = ScrollClientPixels(c, DX, DY, area, (Flags & SW_INVALIDATE) != 0);
  const QRect b = uncovered.boundingRect();
  // QRect's right() and bottom() name the last pixel inside, TRect's edges the first one outside:
  // a strip over columns 0 .. 9 has right() 9 and becomes Right 10.
  if (Update) *Update = uncovered.isEmpty() ? Rect(0, 0, 0, 0) : Rect(b.left(), b.top(), b.right() + 1, b.bottom() + 1);
  if (uncovered.isEmpty()) return NULLREGION;
  return uncovered.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
