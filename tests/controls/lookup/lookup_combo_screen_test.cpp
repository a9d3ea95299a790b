// The board's return-time list as a real window system shows it (run under Xvfb with Qt's xcb
// platform by the test_controls_lookup/xvfb test; offscreen it checks the placement only): a window of its
// own just below the Back_At cell, left-aligned with it, 15 rows high, stacked over the board, the
// row of the current time in the highlight colour.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/controls/LookupComboFixture.h"

namespace {

using looktest::LookupComboTest;

class LookupOnScreenTest : public LookupComboTest {};

TEST_F(LookupOnScreenTest, TheListOpensUnderTheBackAtCellOverTheBoard) {
  SetBoardColumns();
  Form->SetBounds(40, 40, 900, 600);
  Grid->SetBounds(0, 0, 880, 560);
  Grid->SetDataSource(Source);
  Grid->SetVisible(true);
  Combo->SetParent(Grid);
  Combo->SetBorderStyle(bsNone);
  TGuiDriver::WaitIdle();
  ASSERT_TRUE(Table->Locate("EmpName", Variant(std::string("Baker")), {}));
  Grid->SetFocus();
  Grid->SelectDataColumn(2);
  const TRect cell = Grid->CellRect(Grid->Col(), Grid->Row());
  Combo->SetBounds(cell.Left, cell.Top, cell.Width(), cell.Height());
  OpenOn("Baker");
  TGuiDriver::WaitIdle();
  TxqPopupGrid* list = Combo->DropList();
  // The list marks the row of the current value as it paints it; a real X server maps the new
  // window in its own time, and the list paints only once it is exposed.
  ASSERT_TRUE(TGuiDriver::WaitExposed(list));
  const TPoint cellOrigin = Combo->ClientToScreen({0, 0});
  TRect r;
  GetWindowRect(list->Handle(), &r);
  EXPECT_EQ(r.Left, cellOrigin.X);
  EXPECT_EQ(r.Top, cellOrigin.Y + Combo->Height());  // no border: right under the cell
  EXPECT_EQ(Combo->ListRows(), 15);
  EXPECT_EQ(r.Height(), 15 * list->DefaultRowHeight() + 2);
  ASSERT_GE(list->MarkedRow(), 0);
  // The vertical bar of 24 records in 15 rows takes its width from the client area.
  EXPECT_EQ(list->ClientWidth(), list->Width() - 2 - TWindowScrollBars::Thickness());
  if (TGuiDriver::PlatformName() != "xcb") return;

  const std::string png = (std::filesystem::current_path() / "lookup_list_under_cell.png").string();
  const TGuiDriver::TPixels screen = TGuiDriver::GrabWholeScreen(png);
  ASSERT_EQ(screen.Width, 1024);
  // The marked row in the highlight colour, at the list's place on the screen (over the board).
  const COLORREF highlight = static_cast<COLORREF>(ColorToRGB(clHighlight));
  const TRect row = list->CellRect(0, list->MarkedRow() + list->TitleRows());
  Integer inBand = 0, samples = 0;
  for (Integer x = row.Left + 2; x < row.Right - 2; x += 3)
    for (Integer y = row.Top + 1; y < row.Bottom - 1; y += 3) {
      const TPoint s = list->ClientToScreen(Point(x, y));
      ++samples;
      if (screen.At(s.X, s.Y) == highlight) ++inBand;
    }
  EXPECT_GT(inBand, samples / 2);
  // The rest of the list is the window colour, not the board's cells under it.
  const TRect first = list->CellRect(0, list->MarkedRow() == 0 ? 1 : 0);
  const TPoint s = list->ClientToScreen(Point(first.Right - 4, first.Top + 2));
  EXPECT_EQ(screen.At(s.X, s.Y), static_cast<COLORREF>(ColorToRGB(clWindow)));
  // The cell's bottom edge meets the list's top edge.
  const TPoint below = Point(cellOrigin.X + 5, r.Top);
  EXPECT_NE(screen.At(below.X, below.Y), highlight);
  Key(VK_ESCAPE);
  EXPECT_FALSE(Combo->ListVisible());
}

}  // namespace
