// A fixture for window-layer tests: a fresh application and screen per test on the offscreen
// platform, the virtual clock, and the scripted dialog service.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/gui/Automation.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/os/InstanceRegistry.h"
#include "framework/rtl/Clock.h"
#include "tests/support/InstanceNamespace.h"
#include "tests/support/Wait.h"

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The forms of a test register in a window registry of their own, never in the user's.
    SetInstanceNamespace("IOBTests-" + std::to_string(getpid()));
    SetClock(&Clock_);
    InitApplication();
    SetScreenSize(1024, 768);
    Dialogs = std::make_unique<TScriptedDialogs>();
    TGuiDriver::Reset();
  }
  void TearDown() override {
    DoneApplication();
    Dialogs.reset();
    SetClock(nullptr);
    testsupport::EndTestInstanceNamespace();
  }
  TVirtualClock Clock_{45000.0, 100000};
  std::unique_ptr<TScriptedDialogs> Dialogs;
  std::vector<std::string> Log;
};

// A window control that logs the messages it is sent (by name for the interesting ones).
class TLogControl : public TCustomControl {
  FW_CLASS(TLogControl, TCustomControl)
 public:
  TLogControl(TComponent* Owner, std::vector<std::string>* L) : TCustomControl(Owner), FLog(L) {
    SetTabStop(true);
  }
  void WndProc(TMessage& M) override {
    std::string n = MessageName(M.Msg);
    if (!n.empty()) FLog->push_back(Name() + ":" + n);
    TCustomControl::WndProc(M);
    if (Hook) Hook(M);
  }
  std::function<void(TMessage&)> Hook;
  static std::string MessageName(UINT Msg) {
    switch (Msg) {
      case WM_KEYDOWN: return "WM_KEYDOWN";
      case WM_KEYUP: return "WM_KEYUP";
      case WM_CHAR: return "WM_CHAR";
      case CN_KEYDOWN: return "CN_KEYDOWN";
      case WM_SETFOCUS: return "WM_SETFOCUS";
      case WM_KILLFOCUS: return "WM_KILLFOCUS";
      case CM_ENTER: return "CM_ENTER";
      case CM_EXIT: return "CM_EXIT";
      case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
      case WM_LBUTTONUP: return "WM_LBUTTONUP";
      case WM_LBUTTONDBLCLK: return "WM_LBUTTONDBLCLK";
      case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
      case WM_RBUTTONUP: return "WM_RBUTTONUP";
      case WM_CONTEXTMENU: return "WM_CONTEXTMENU";
      case WM_TIMER: return "WM_TIMER";
      case WM_USER + 1: return "USER1";
      case WM_USER + 2: return "USER2";
      case WM_USER + 3: return "USER3";
      default: return "";
    }
  }
  std::vector<std::string>* FLog;
};

// Waits, on a real X server, until the form is shown and holds the input focus window: the server
// maps a form and hands it the focus in its own time, on a busy machine later than the next step.
// Offscreen it returns at once.
inline bool WaitForFocusWindow(TForm* Form) {
  if (TGuiDriver::PlatformName() != "xcb") return true;
  if (!TGuiDriver::WaitExposed(Form)) return false;
  return testsupport::PollUntil([&] {
    TGuiDriver::WaitIdle();
    return TGuiDriver::IsFocusWindow(Form);
  }, testsupport::WaitLimit(), std::chrono::milliseconds(20));
}

// The pixels of a grab inside a client rectangle whose colour lies within Tolerance of Color on each
// channel: text drawn in Color shows as such pixels, its smoothed edges aside.
inline Integer CountNear(const TGuiDriver::TPixels& P, const TRect& R, COLORREF Color, Integer Tolerance = 0x50) {
  Integer n = 0;
  for (Integer y = R.Top; y < R.Bottom; ++y)
    for (Integer x = R.Left; x < R.Right; ++x) {
      COLORREF c = P.At(x, y);
      if (c == 0xFFFFFFFFu) continue;
      bool near = true;
      for (int shift = 0; shift < 24 && near; shift += 8)
        near = std::abs(static_cast<Integer>((c >> shift) & 0xFF) - static_cast<Integer>((Color >> shift) & 0xFF)) <=
               Tolerance;
      n += near ? 1 : 0;
    }
  return n;
}
