// The board-configured grid as a real window system shows it (run under Xvfb with Qt's xcb platform
// by the test_controls_grid/xvfb test): the screen read back at the window's place passes the same
// pixel checks as the grid's own rendering. Offscreen it checks the rendering only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <QGuiApplication>

#include "tests/controls/DbGridFixture.h"

namespace {

class GridOnScreenTest : public gridtest::BoardGridTest {};

TEST_F(GridOnScreenTest, TheBoardGridOnTheScreenShowsItsColoursLinesAndTitles) {
  const TGuiDriver::TPixels drawn = TGuiDriver::GrabPixels(Grid);
  CheckBoardPixels(drawn);
  if (TGuiDriver::PlatformName() != "xcb") return;
  const TGuiDriver::TPixels screen = TGuiDriver::GrabScreenPixels(Grid);
  ASSERT_GT(screen.Width, 0) << "the grid did not reach the screen";
  {
    SCOPED_TRACE("the screen");
    CheckBoardPixels(screen);
  }
  // The screen shows what the grid drew, but for the text's anti-aliasing (about 2.5% of this
  // grid's pixels are text): at most 5% of the pixels differ. A differing capture is kept as a PNG
  // beside the test's output.
  Integer differing = 0;
  for (Integer y = 0; y < Grid->ClientHeight(); ++y)
    for (Integer x = 0; x < Grid->ClientWidth(); ++x) differing += drawn.At(x, y) != screen.At(x, y) ? 1 : 0;
  const Integer total = Grid->ClientWidth() * Grid->ClientHeight();
  if (differing * 20 > total) {
    const std::string file = (std::filesystem::current_path() / "grid_on_screen.png").string();
    TGuiDriver::GrabWholeScreen(file);
    ADD_FAILURE() << differing << " of " << total << " pixels differ; the screen is kept in " << file;
  }
}

// Right to left on the screen: the grid's indicator column shows at its right edge, and a mouse
// click (XTest through xdotool) on the mirrored place of Clark's Job_Site cell makes it current.
// Skipped offscreen.
TEST_F(GridOnScreenTest, RightToLeftTheGridOnTheScreenIsMirroredAndTakesClicks) {
  if (TGuiDriver::PlatformName() != "xcb") GTEST_SKIP() << "needs a real X server";
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  Grid->InvalidateEditor();
  Grid->Invalidate();
  TGuiDriver::WaitIdle();
  const TGuiDriver::TPixels screen = TGuiDriver::GrabScreenPixels(Grid);
  ASSERT_GT(screen.Width, 0) << "the grid did not reach the screen";
  const Integer w = Grid->GetClientRect().Width();
  // The indicator cell of row 2 (title colour) at the right edge; the name cell's left end on the
  // screen in the row's aqua.
  const TRect ind = Grid->CellRect(0, 2);
  EXPECT_EQ(screen.At(w - 1 - (ind.Left + 3), ind.Top + 5), Rgb(clBtnFace));
  const TPoint name = Inside(1, 2);
  EXPECT_EQ(screen.At(w - 1 - name.X, name.Y), Rgb(clAqua));
  const TPoint site = Inside(5, 3);
  const TPoint at = Grid->ClientToScreen({w - 1 - site.X, site.Y});
  ASSERT_EQ(std::system(("xdotool mousemove --sync " + std::to_string(at.X) + " " + std::to_string(at.Y) + " click 1")
                            .c_str()),
            0);
  for (int i = 0; i < 50 && Grid->Col() != 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TGuiDriver::WaitIdle();
  }
  EXPECT_EQ(Grid->Col(), 5);
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Clark");
}

}  // namespace
