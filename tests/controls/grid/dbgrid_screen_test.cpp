// The board-configured grid as a real window system shows it (run under Xvfb with Qt's xcb platform
// by the test_controls_grid/xvfb test): the screen read back at the window's place passes the same
// pixel checks as the grid's own rendering. Offscreen it checks the rendering only.
#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
