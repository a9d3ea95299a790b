// Scrolling containers: TScrollingWinControl and TScrollBox. The children lie on a canvas larger than
// the window; the window's standard scroll bars (ScrollBars.h) move them.
//
// Each bar (TControlScrollBar) has a Range, the extent of the contents along its axis, and a
// Position, how far the contents are scrolled. With AutoScroll the range follows the children: the
// farthest right (bottom) edge of a visible child, measured in unscrolled coordinates, plus Margin.
// A bar shows when its range exceeds the client size; the position then lies between 0 and range
// minus client size. Scrolling moves the children by the change of position. WM_HSCROLL and
// WM_VSCROLL (from the bars or sent by code) move the position: a line is Increment pixels, a page
// the client size; SB_THUMBTRACK only when Tracking, SB_THUMBPOSITION always.
#pragma once

#include <memory>

#include "framework/gui/Controls.h"
#include "framework/gui/ScrollBars.h"

enum TScrollBarKind { sbHorizontal, sbVertical };

class TScrollingWinControl;

class TControlScrollBar : public TPersistent {
  FW_CLASS(TControlScrollBar, TPersistent)
 public:
  TControlScrollBar(TScrollingWinControl* Control, TScrollBarKind Kind) : FControl(Control), FKind(Kind) {}
  TScrollBarKind Kind() const { return FKind; }
  Integer Position() const { return FPosition; }
  void SetPosition(Integer Value);
  Integer Range() const { return FRange; }
  // A range set by code (AutoScroll then no longer changes it until the next layout).
  void SetRange(Integer Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  Integer Increment = 8;
  Integer Margin = 0;
  bool Tracking = false;
  // True when the bar shows (visible and the range exceeds the client size).
  bool IsScrollBarVisible() const;
  // The position while the bar shows, else 0.
  Integer ScrollPos() const { return IsScrollBarVisible() ? FPosition : 0; }

 private:
  friend class TScrollingWinControl;
  Integer ClientSize() const;
  Integer MaxPosition() const;
  TScrollingWinControl* FControl;
  TScrollBarKind FKind;
  Integer FPosition = 0;
  Integer FRange = 0;
  bool FVisible = true;
};

class TScrollingWinControl : public TWinControl, public TScrollBarHost {
  FW_CLASS(TScrollingWinControl, TWinControl)
 public:
  explicit TScrollingWinControl(TComponent* AOwner);
  ~TScrollingWinControl() override;

  TControlScrollBar* HorzScrollBar() const { return FHorz.get(); }
  TControlScrollBar* VertScrollBar() const { return FVert.get(); }
  bool AutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool Value);
  // Scrolls so that the control lies inside the client area (its top-left edge first).
  void ScrollInView(TControl* AControl);
  // Moves every child by (DeltaX, DeltaY) (the contents scroll the other way round).
  void ScrollBy(Integer DeltaX, Integer DeltaY);

  TRect GetClientRect() const override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void WMHScroll(TMessage& M) override;
  void WMVScroll(TMessage& M) override;
  void WMSize(TMessage& M) override;
  void WMLButtonDown(TMessage& M) override;
  void WMLButtonDblClk(TMessage& M) override;
  void WMMouseMove(TMessage& M) override;
  void WMLButtonUp(TMessage& M) override;

  // TScrollBarHost.
  TWindowScrollBars* WindowScrollBars() override { return &FBars; }
  void ScrollBarsChanged(bool Redraw) override;

 protected:
  void PaintWindow(HDC DC) override;
  // Recomputes the ranges from the children (AutoScroll) and brings the bars up to date.
  void CalcAutoRange();
  void UpdateScrollBars();

 private:
  friend class TControlScrollBar;
  void ScrollMessage(TControlScrollBar* Bar, TMessage& M);
  void ClipChildren();
  std::unique_ptr<TControlScrollBar> FHorz, FVert;
  TWindowScrollBars FBars{this};
  bool FAutoScroll = true;
  bool FBarMouse = false;
  Integer FUpdating = 0;
};

class TScrollBox : public TScrollingWinControl {
  FW_CLASS(TScrollBox, TScrollingWinControl)
 public:
  explicit TScrollBox(TComponent* AOwner);
  // bsSingle: a sunken client edge (a plain border without Ctl3D) around the client area.
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle V);

 protected:
  void CreateParams(TCreateParams& Params) override;

 private:
  TBorderStyle FBorderStyle = bsSingle;
};
