// Window scroll bars: the standard horizontal and vertical bars of a window, as the Windows scroll
// functions see them (range, page, position), drawn by the window itself along its right (or left)
// and bottom edges, and turned into WM_HSCROLL / WM_VSCROLL when clicked or dragged.
//
// A control that has standard bars implements TScrollBarHost: it owns a TWindowScrollBars, shrinks
// its client rectangle by the bars that are shown, paints them after its own painting and offers
// its left-button presses to them first. The free functions (SetScrollInfo ...) reach the bars of
// any such control through its handle; for other windows they do nothing and answer 0.
#pragma once

#include "framework/gui/Controls.h"

constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
               SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct TScrollInfo {
  UINT cbSize = sizeof(TScrollInfo);
  UINT fMask = 0;
  Integer nMin = 0;
  Integer nMax = 0;
  UINT nPage = 0;
  Integer nPos = 0;
  Integer nTrackPos = 0;
};
using SCROLLINFO = TScrollInfo;

// The state of one window's two bars.
class TWindowScrollBars {
 public:
  explicit TWindowScrollBars(TWinControl* Owner) : FOwner(Owner) {}

  // Applies the fields of Info named by its mask; the position is kept inside the range. Answers
  // the new position. Nothing is redrawn when nothing changed.
  Integer SetInfo(Integer Bar, const TScrollInfo& Info, bool Redraw);
  bool GetInfo(Integer Bar, TScrollInfo& Info) const;
  // A bar shows when its range has more positions than one page (as in Windows, setting a range
  // shows a bar whatever the window's style bits; a range of one position hides it). A bar set with
  // SIF_DISABLENOSCROLL stays shown when nothing scrolls, disabled: no thumb, presses do nothing.
  bool Visible(Integer Bar) const;
  bool Enabled(Integer Bar) const;
  // Width of the vertical bar and height of the horizontal one as they take from the client area.
  Integer VertWidth() const { return Visible(SB_VERT) ? Thickness() : 0; }
  Integer HorzHeight() const { return Visible(SB_HORZ) ? Thickness() : 0; }
  static Integer Thickness();
  // The vertical bar stands along the left edge (the owner's VertScrollBarAtLeft).
  bool VertAtLeft() const;

  // Paints the shown bars into DC (window coordinates) for a window of Width x Height.
  void Paint(HDC DC, Integer Width, Integer Height) const;
  // A left-button press at a window point: when it hits a bar, the bar sends the scroll message for
  // the part hit (arrows: line, trough: page, thumb: tracking starts) and answers true.
  bool MouseDown(Integer X, Integer Y, Integer Width, Integer Height);
  // While the thumb is dragged: SB_THUMBTRACK with the position under the pointer.
  bool MouseMove(Integer X, Integer Y, Integer Width, Integer Height);
  // Ends a thumb drag with SB_THUMBPOSITION and SB_ENDSCROLL.
  bool MouseUp(Integer X, Integer Y, Integer Width, Integer Height);
  bool Tracking() const { return FTrackBar >= 0; }

 private:
  struct TBar {
    TScrollInfo Info;
    bool KeepShown = false;  // the last range or page was set with SIF_DISABLENOSCROLL
  };
  const TBar& Of(Integer Bar) const { return Bar == SB_VERT ? FVert : FHorz; }
  TBar& Of(Integer Bar) { return Bar == SB_VERT ? FVert : FHorz; }
  // Geometry of a bar along its axis: the trough between the arrows, the thumb inside it.
  struct TLayout {
    TRect Whole, Trough, Thumb;
  };
  TLayout Layout(Integer Bar, Integer Width, Integer Height) const;
  Integer PosAt(Integer Bar, const TLayout& L, Integer Along) const;
  void Send(Integer Bar, Integer Code, Integer Pos);
  TWinControl* FOwner;
  TBar FHorz, FVert;
  Integer FTrackBar = -1;
  Integer FTrackGrab = 0;
};

class TScrollBarHost {
 public:
  virtual ~TScrollBarHost() = default;
  virtual TWindowScrollBars* WindowScrollBars() = 0;
  // The vertical bar goes along the left edge instead of the right one (a right-to-left window's;
  // the client area then lies right of it).
  virtual bool VertScrollBarAtLeft() const { return false; }
  // Called after a bar's range, page or position changed (Redraw: the caller asked for a repaint).
  virtual void ScrollBarsChanged(bool Redraw) = 0;
};

// The Windows scroll functions on a window's standard bars (SB_HORZ, SB_VERT).
Integer SetScrollInfo(HWND Handle, Integer Bar, const TScrollInfo* Info, bool Redraw);
bool GetScrollInfo(HWND Handle, Integer Bar, TScrollInfo* Info);
bool SetScrollRange(HWND Handle, Integer Bar, Integer Min, Integer Max, bool Redraw);
Integer SetScrollPos(HWND Handle, Integer Bar, Integer Pos, bool Redraw);
Integer GetScrollPos(HWND Handle, Integer Bar);

// Scrolls a window's contents: the pixels of the scroll rectangle (the client area when none is
// given) inside the clip rectangle move by (DX, DY), with the part of the window's update region
// inside it; only what the move uncovers is repainted, and with SW_INVALIDATE it joins the update
// region. Update receives the bounding rectangle of the uncovered part. SW_SCROLLCHILDREN moves the
// child windows whose top-left corner lies in the rectangle. Answers the kind of the uncovered
// region (NULLREGION, SIMPLEREGION, COMPLEXREGION; RGN_ERROR for no window).
constexpr UINT SW_SCROLLCHILDREN = 1, SW_INVALIDATE = 2, SW_ERASE = 4;
// While the window paints: the rectangles making up the area being repainted, in client
// coordinates (GetUpdateRect reports their bounding rectangle; after a scroll they are the
// uncovered strips and what else was invalidated). Empty when it is not painting.
std::vector<TRect> GetPaintRects(HWND Handle);
Integer ScrollWindowEx(HWND Handle, Integer DX, Integer DY, const TRect* Scroll, const TRect* Clip, void* UpdateRgn,
                       TRect* Update, UINT Flags);
