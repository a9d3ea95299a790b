// The window manager the X tests start where stacking and focus matter (tests/support/XSession.h).
#include <chrono>

#include <gtest/gtest.h>

#include "tests/support/XSession.h"

namespace {

// One started after another ended on the same display manages the screen within moments: what the
// first one left on the root window (the name of its check window, whose id the X server gives out
// again) is no sign that the second one is ready, and a wait for a change of it lasts its whole limit.
TEST(WindowManagerOnXTest, OneStartedAfterAnotherEndedManagesTheScreenAtOnce) {
  if (!xsession::OnRealX()) GTEST_SKIP() << "needs a real X server (tests/xvfb-test, QT_QPA_PLATFORM=xcb)";
  if (xsession::Run({"sh", "-c", "command -v openbox >/dev/null"}) != 0)
    GTEST_SKIP() << "needs the openbox window manager (scripts/install-deps installs it)";
  for (int Round = 0; Round < 3; ++Round) {
    const auto Start = std::chrono::steady_clock::now();
    xsession::TWindowManager Wm;
    EXPECT_TRUE(Wm.Running()) << "round " << Round;
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(30)) << "round " << Round;
  }
}

}  // namespace
