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
#include "tests/support/XSession.h"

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
  // The direction changes while the grid shows: it redraws itself the other way round.
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  TGuiDriver::WaitIdle();
  const TGuiDriver::TPixels screen = TGuiDriver::GrabScreenPixels(Grid);
  ASSERT_GT(screen.Width, 0) << "the grid did not reach the screen";
  const Integer w = Grid->TWinControl::GetClientRect().Width();  // the mirror: the window's whole width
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
  ASSERT_TRUE(xsession::ReadServerEventsSoFar([] { TGuiDriver::WaitIdle(); })) << "the click was never read";
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Grid->Col(), 5);
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Clark");
}

// Right to left with more people than rows: the vertical bar shows at the grid's left edge on the
// screen; a click (XTest) on its lower arrow moves to the next person, and moving on to the third
// scrolls the rows: the indicator arrow shows at the right edge in the third person's row, in the
// pixels the window moved as well as in those it repainted.
TEST_F(GridOnScreenTest, RightToLeftTheVerticalBarOnTheScreenStandsAtTheLeftAndScrolls) {
  if (TGuiDriver::PlatformName() != "xcb") GTEST_SKIP() << "needs a real X server";
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  // Room for the title and two rows.
  Grid->SetHeight(Grid->RowHeights(0) + 2 * (Grid->DefaultRowHeight() + 1) + 8);
  Grid->SetOptions(TxqDBGridOptions(Grid->Options()).Exclude(dgAlwaysShowEditor).Exclude(dgEditing));
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  TGuiDriver::WaitIdle();
  const Integer sb = GetSystemMetrics(SM_CXVSCROLL);
  const Integer w = Grid->TWinControl::GetClientRect().Width(), h = Grid->ClientHeight();
  ASSERT_EQ(Grid->ClientAreaInWindow(), Rect(sb, 0, w, h));
  TGuiDriver::TPixels screen = TGuiDriver::GrabScreenPixels(Grid);
  ASSERT_GT(screen.Width, 0) << "the grid did not reach the screen";
  // The lower arrow's button face at the bottom left; the grid right of the bar (the padding left
  // of the last column there), the second person's row at the mirrored place.
  EXPECT_EQ(screen.At(4, h - sb + 4), Rgb(clBtnFace));
  const TPoint name = Inside(1, 1), second = Inside(1, 2);
  EXPECT_EQ(screen.At(sb + 2, second.Y), Rgb(clSilver));
  EXPECT_EQ(screen.At(w - 1 - second.X, second.Y), Rgb(clAqua));
  const auto arrowIn = [&](const TGuiDriver::TPixels& Px, Integer Row) {
    const TRect ind = Grid->CellRect(0, Row);
    Integer dark = 0;
    for (Integer y = ind.Top; y < ind.Bottom; ++y)
      for (Integer x = w - ind.Right; x < w - ind.Left; ++x) {
        const COLORREF c = Px.At(x, y);
        dark += GetRValue(c) + GetGValue(c) + GetBValue(c) < 200 ? 1 : 0;
      }
    return dark;
  };
  EXPECT_GT(arrowIn(screen, 1), 5);
  // Once the click is read and handled, the grid stands on Name.
  const auto waitFor = [&](const std::string& Name) {
    ASSERT_TRUE(xsession::ReadServerEventsSoFar([] { TGuiDriver::WaitIdle(); })) << "the click was never read";
    TGuiDriver::WaitIdle();
    EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), Name);
  };
  const TPoint arrow = Grid->ClientToScreen({sb / 2, h - sb / 2});
  const std::string click = "xdotool mousemove --sync " + std::to_string(arrow.X) + " " + std::to_string(arrow.Y) +
                            " click 1";
  ASSERT_EQ(std::system(click.c_str()), 0);
  waitFor("Baker");
  EXPECT_EQ(Grid->TopRow(), 1);
  // The pointer is there already (a --sync move to where it is would wait for a move).
  ASSERT_EQ(std::system("xdotool click 1"), 0);
  waitFor("Clark");
  EXPECT_EQ(Grid->Row(), 2);
  screen = TGuiDriver::GrabScreenPixels(Grid);
  // Baker's aqua row above Clark's silver one, the arrow beside Clark only.
  EXPECT_EQ(screen.At(w - 1 - name.X, name.Y), Rgb(clAqua));
  EXPECT_EQ(screen.At(w - 1 - second.X, second.Y), Rgb(clSilver));
  EXPECT_EQ(arrowIn(screen, 1), 0);
  EXPECT_GT(arrowIn(screen, 2), 5);
}

}  // namespace
