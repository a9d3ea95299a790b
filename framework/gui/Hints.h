// Hints: the "short | long" hint texts, the hint window (a frameless tool-tip window that never takes
// the focus or the activation) and the application's tooltips.
//
// When the pointer enters a control, the application's Hint becomes the long part of the control's
// hint (of the nearest parent with one when it has none) and OnHint fires, which a status bar shows.
// When the control shows hints (ShowHint, or its parent's through ParentShowHint) and the application
// does too, a tooltip with the short part appears after Application.HintPause ms at the pointer and
// goes after Application.HintHidePause ms, or at once on a button press, a key or when the pointer
// moves to another control. All times are on the layer's clock.
#pragma once

#include <string>

#include "framework/gui/Controls.h"

// The part before the first "|" (all of it when there is none), and the part after it.
std::string GetShortHint(const std::string& Hint);
std::string GetLongHint(const std::string& Hint);

class THintWindow : public TCustomControl {
  FW_CLASS(THintWindow, TCustomControl)
 public:
  explicit THintWindow(TComponent* AOwner);
  ~THintWindow() override;
  // Shows the hint with its outer rectangle at Rect (screen coordinates), kept on the screen.
  virtual void ActivateHint(TRect Rect, const std::string& AHint);
  // The rectangle (at 0, 0) the text needs, words wrapped at MaxWidth.
  virtual TRect CalcHintRect(Integer MaxWidth, const std::string& AHint, void* AData);
  // Hides the window.
  void ReleaseHandle();
  bool IsHintShowing() const { return Visible(); }
  void CreateParams(TCreateParams& Params) override;

 protected:
  // The caption in the info-text colour inside a one-pixel frame, words wrapped, no "&" prefix.
  void Paint() override;
};

// The tooltip the application shows now ("" when none), for tests and the automation driver.
std::string ShowingTooltip();
