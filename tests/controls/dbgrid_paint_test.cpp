// The data grid's painting on the offscreen platform: the receptionist board's configuration with
// a colour handler like the board's, line styles, and what a refresh and one record down repaint.
#include <gtest/gtest.h>

#include "framework/gui/StdCtrls.h"
#include "tests/controls/DbGridFixture.h"

namespace {

using gridtest::DbGridTest;

COLORREF Rgb(TColor C) { return ColorToRGB(C); }

class BoardGridTest : public DbGridTest {
 protected:
  void SetUp() override {
    DbGridTest::SetUp();
    // The board's client size, a little wider: the fixed metrics make its columns wider than Arial's.
    Form->SetBounds(0, 0, 1000, 560);
    Grid->SetBounds(0, 0, 960, 550);
    // A stand-in for the return-time drop-down the board places over its column.
    BackAt = new TEdit(Form);
    BackAt->SetName("luBackAt");
    BackAt->SetParent(Form);
    BackAt->SetVisible(false);
    Grid->SetColor(clSilver);
    Grid->SetTitleColor(clBtnFace);
    Grid->SetTitleAlignment(taCenter);
    Grid->SetTitleButtons(true);
    Grid->SetLineStyle(glsSingle);
    Grid->LineColors()->SetDataColor(clGray);
    Grid->LineColors()->SetHighlightColor(clWhite);
    Grid->LineColors()->SetShadowColor(clGray);
    Grid->LineColors()->SetFixedColor(clGray);
    Grid->SetRowHeightPercent(105);
    Grid->SetPadColumnStyle(pcsPadHeader);
    Grid->KeyOptions = {dgEnterToTab};
    Grid->SetOptions({dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines,
                      dgTabs, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit, dgWordWrap, dgFixedEditable});
    Grid->ControlType()->Add("Back_At;CustomEdit;luBackAt;F");
    SetBoardColumns();
    // What the board's colour handler does: the grid's canvas brush by status, the grid's own font
    // colour and data line colour (not the handler's arguments).
    Grid->OnCalcCellColors = [this](TObject*, TField*, TGridDrawState, bool, TFont*, TBrush*) {
      ++HandlerCalls;
      const bool in = Table->FieldByName("Situation")->AsString() == "In";
      Grid->Canvas()->Brush()->SetColor(OutOnly ? clTeal : in ? clSilver : clAqua);
      Grid->Font()->SetColor(clBlack);
      Grid->LineColors()->SetDataColor(OutOnly ? clSilver : clGray);
      if (OutOnly) {
        Grid->Canvas()->Font()->SetColor(clYellow);
        Grid->Canvas()->Font()->SetStyle(TFontStyles{fsBold});
      }
    };
    AddRows({{"Adams", "In", "?", "", "Sales", "1"},
             {"Baker", "Lunch", "1:00 PM", "back soon", "Sales", "2"},
             {"Clark", "In", "", "", "Office", "3"}});
    Grid->SetDataSource(Source);
    ShowForm();
    Table->Open();
    TGuiDriver::WaitIdle();
  }

  // A point inside data cell (grid column, grid row), away from the text (the right end).
  TPoint Inside(Integer Col, Integer Row) {
    TRect r = Grid->CellRect(Col, Row);
    return TPoint{r.Right - 3, r.Bottom - 3};
  }

  TEdit* BackAt = nullptr;
  Integer HandlerCalls = 0;
  bool OutOnly = false;
};

TEST_F(BoardGridTest, RowsTakeTheHandlersColoursLinesAndTitlesAtPixels) {
  TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Grid);
  EXPECT_GT(HandlerCalls, 0);
  // Column widths of the board (W0 = 7): width x 7 + 4.
  EXPECT_EQ(Grid->ColWidths(1), 22 * 7 + 4);
  EXPECT_EQ(Grid->DefaultRowHeight(), 18);
  // "In" rows are silver, the others aqua, in every data column (the current cell holds the editor).
  for (Integer col = 1; col < Grid->ColCount(); ++col) {
    SCOPED_TRACE(col);
    for (auto [row, colour] : {std::pair{1, clSilver}, {2, clAqua}, {3, clSilver}}) {
      if (col == Grid->Col() && row == Grid->Row()) continue;
      const TPoint p = Inside(col, row);
      EXPECT_EQ(px.At(p.X, p.Y), Rgb(colour)) << "row " << row;
    }
  }
  // Grid lines in clGray at the column edges and under the rows.
  const TRect c1 = Grid->CellRect(1, 2);
  EXPECT_EQ(px.At(c1.Right, c1.Top + 5), Rgb(clGray));
  EXPECT_EQ(px.At(c1.Left + 5, c1.Bottom), Rgb(clGray));
  // The title row and the pad title strip right of the last column in the title colour.
  const TRect t1 = Grid->CellRect(1, 0);
  EXPECT_EQ(px.At(t1.Left + 3, t1.Top + 3), Rgb(clBtnFace));
  const TRect last = Grid->CellRect(Grid->ColCount() - 1, 0);
  ASSERT_LT(last.Right + 5, Grid->ClientWidth());
  EXPECT_EQ(px.At(last.Right + 4, last.Top + 4), Rgb(clBtnFace));
  // Below the title, right of the last column: the grid's colour (pcsPadHeader).
  EXPECT_EQ(px.At(last.Right + 4, Grid->CellRect(1, 2).Top + 4), Rgb(clSilver));
  // The indicator arrow on the current row only.
  // Pixels darker than the cell colours (text and icons).
  const auto darkIn = [&](const TRect& r) {
    Integer dark = 0;
    for (Integer y = r.Top; y < r.Bottom; ++y)
      for (Integer x = r.Left; x < r.Right; ++x) {
        const COLORREF c = px.At(x, y);
        dark += GetRValue(c) + GetGValue(c) + GetBValue(c) < 200 ? 1 : 0;
      }
    return dark;
  };
  EXPECT_GT(darkIn(Grid->CellRect(0, 1)), 5);
  EXPECT_EQ(darkIn(Grid->CellRect(0, 2)), 0);
  // Cell text is drawn in the handler's font colour (black) inside the cell.
  EXPECT_GT(darkIn(Grid->CellRect(1, 2)), 10);
  // The return-time column is drawn as text: the stand-in shows nowhere but the current cell.
  EXPECT_GT(darkIn(Grid->CellRect(3, 2)), 10);
  EXPECT_FALSE(BackAt->Visible());

  // The out-only view: teal cells with yellow text.
  OutOnly = true;
  Grid->Invalidate();
  TGuiDriver::WaitIdle();
  px = TGuiDriver::GrabPixels(Grid);
  const TPoint p = Inside(2, 2);
  EXPECT_EQ(px.At(p.X, p.Y), Rgb(clTeal));
  Integer yellow = 0;
  const TRect name = Grid->CellRect(1, 2);
  for (Integer y = name.Top; y < name.Bottom; ++y)
    for (Integer x = name.Left; x < name.Right; ++x) yellow += px.At(x, y) == Rgb(clYellow) ? 1 : 0;
  EXPECT_GT(yellow, 10);
}

TEST_F(BoardGridTest, PaintingWithTheHandlerAndRefreshingRunNoLayout) {
  const Integer layouts = Grid->LayoutCount(), widths = Grid->WidthPassCount();
  for (Integer i = 0; i < 3; ++i) {
    Grid->Invalidate();
    TGuiDriver::WaitIdle();
  }
  Table->Refresh();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Grid->LayoutCount(), layouts);
  EXPECT_EQ(Grid->WidthPassCount(), widths);
  // The handler's font colour writes left the grid's font as it was.
  EXPECT_EQ(Grid->Font()->Color(), clWindowText);
  // And no paint is pending after a paint.
  Integer calls = HandlerCalls;
  TGuiDriver::WaitIdle();
  EXPECT_EQ(HandlerCalls, calls);
}

TEST_F(DbGridTest, OneRecordDownRepaintsOnlyTheRowsItChanges) {
  AddPeople(60);
  Grid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  TGuiDriver::WaitIdle();
  const Integer visible = Grid->VisibleRowCount();
  ASSERT_GT(visible, 5);
  // Walk to the last visible row, then one further: the window scrolls by one record.
  for (Integer i = 1; i < visible; ++i) Table->Next();
  TGuiDriver::WaitIdle();
  Grid->Invalidate();
  TGuiDriver::WaitIdle();
  const Integer fullPage = Grid->CellsDrawnLastPaint();
  const Integer perRow = fullPage / (visible + 1);  // the title row too
  ASSERT_GT(perRow, 2);
  const bool parity = Grid->AlternatingParity();
  Table->Next();
  TGuiDriver::WaitIdle();
  // The uncovered row, the old and new current rows and the indicator boxes: two rows of cells.
  EXPECT_LE(Grid->CellsDrawnLastPaint(), 2 * perRow + 2);
  EXPECT_GT(Grid->CellsDrawnLastPaint(), 0);
  EXPECT_NE(Grid->AlternatingParity(), parity);
  // The moved rows are where they belong: the row above the current one shows the record before.
  TGuiDriver::TPixels fast = TGuiDriver::GrabPixels(Grid);
  Grid->Invalidate();
  TGuiDriver::WaitIdle();
  TGuiDriver::TPixels full = TGuiDriver::GrabPixels(Grid);
  Integer differing = 0;
  for (Integer y = 0; y < Grid->ClientHeight(); ++y)
    for (Integer x = 0; x < Grid->ClientWidth(); ++x) differing += fast.At(x, y) != full.At(x, y) ? 1 : 0;
  EXPECT_EQ(differing, 0);
}

TEST_F(DbGridTest, LineStylesSingle3DAndDynamic) {
  AddPeople(3);
  Grid->SetDataSource(Source);
  Grid->LineColors()->SetDataColor(clGray);
  Grid->LineColors()->SetShadowColor(clMaroon);
  Grid->LineColors()->SetHighlightColor(clLime);
  ShowForm();
  Table->Open();
  struct Case {
    TxqGridLineStyle Style;
    TColor GridColor;
    TColor Bottom;  // the line under a data cell
    TColor Top;     // the cell's top edge line (3D only)
  };
  const Case cases[] = {{glsSingle, clSilver, clGray, clNone},
                        {gls3D, clWhite, clMaroon, clLime},
                        {glsDynamic, clWhite, clGray, clNone},
                        {glsDynamic, clSilver, clMaroon, clLime}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Style));
    Grid->SetLineStyle(c.Style);
    Grid->SetColor(c.GridColor);
    TGuiDriver::WaitIdle();
    TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Grid);
    // A middle row (under the last record the data's bottom edge is drawn instead).
    const TRect r = Grid->CellRect(2, 2);
    EXPECT_EQ(px.At(r.Left + 10, r.Bottom), Rgb(c.Bottom));
    if (c.Top != clNone) {
      EXPECT_EQ(px.At(r.Left + 10, r.Top), Rgb(c.Top));
    }
  }
}

TEST_F(DbGridTest, ClosedDataSetPaintsTitlesFromTheColumnListAndNoCells) {
  SetBoardColumns();
  Grid->SetDataSource(Source);
  Grid->SetTitleColor(clYellow);
  Grid->SetColor(clWhite);
  ShowForm();
  TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Grid);
  EXPECT_EQ(Grid->ColCount(), 8);
  const TRect t = Grid->CellRect(1, 0);
  EXPECT_EQ(px.At(t.Left + 2, t.Top + 2), Rgb(clYellow));
  Integer dark = 0;
  for (Integer y = t.Top; y < t.Bottom; ++y)
    for (Integer x = t.Left; x < t.Right; ++x) {
      const COLORREF c = px.At(x, y);
      dark += GetRValue(c) + GetGValue(c) + GetBValue(c) < 200 ? 1 : 0;
    }
  EXPECT_GT(dark, 5);  // "NAME"
  const TRect d = Grid->CellRect(1, 1);
  EXPECT_EQ(px.At(d.Left + 5, d.Top + 5), Rgb(clWhite));
}

}  // namespace
