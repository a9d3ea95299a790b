// The data grid's painting on the offscreen platform: the receptionist board's configuration with
// a colour handler like the board's, line styles, and what a refresh and one record down repaint.
#include <algorithm>
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "framework/gui/ImgList.h"
#include "framework/gui/StdCtrls.h"
#include "tests/controls/DbGridFixture.h"

namespace {

// How many pixels of the grid's client area differ between two grabs of it.
Integer PixelsDiffering(const TGuiDriver::TPixels& A, const TGuiDriver::TPixels& B) {
  Integer n = 0;
  for (Integer y = 0; y < std::min(A.Height, B.Height); ++y)
    for (Integer x = 0; x < std::min(A.Width, B.Width); ++x) n += A.At(x, y) != B.At(x, y) ? 1 : 0;
  return n;
}

using gridtest::DbGridTest;

COLORREF Rgb(TColor C) { return ColorToRGB(C); }


using gridtest::BoardGridTest;

TEST_F(BoardGridTest, RowsTakeTheHandlersColoursLinesAndTitlesAtPixels) {
  TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Grid);
  CheckBoardPixels(px);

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

// The board's grid with the application laid out right to left: the picture is the left-to-right
// one mirrored (cell colours and grid lines, the indicator at the right edge), a cell's text lies at
// its right end, a click finds the mirrored cell, and Left and Right move the other way.
TEST_F(BoardGridTest, RightToLeftTheGridIsDrawnAndHitMirrored) {
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  const TGuiDriver::TPixels ltr = TGuiDriver::GrabPixels(Grid);
  const Integer w = Grid->TWinControl::GetClientRect().Width();  // the mirror: the window's whole width
  auto mirrored = [&](TPoint P) { return TPoint{w - 1 - P.X, P.Y}; };
  // The direction changes while the grid shows: it redraws itself and moves its editor.
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  TGuiDriver::WaitIdle();
  const TGuiDriver::TPixels rtl = TGuiDriver::GrabPixels(Grid);
  ASSERT_NE(Grid->InplaceEditor(), nullptr);
  EXPECT_EQ(Grid->InplaceEditor()->Left(), w - Grid->CellRect(Grid->Col(), Grid->Row()).Right);
  for (Integer col = 0; col < Grid->ColCount(); ++col) {
    SCOPED_TRACE(col);
    for (Integer row = 1; row <= 3; ++row) {
      if (col == Grid->Col() && row == Grid->Row()) continue;  // the editor
      const TPoint p = Inside(col, row), q = mirrored(p);
      EXPECT_EQ(rtl.At(q.X, q.Y), ltr.At(p.X, p.Y)) << "row " << row;
    }
    // The line after the column, to its left on the screen (lines land one pixel off the exact
    // mirror: a line at x is drawn at width - x).
    const TRect r = Grid->CellRect(col, 2);
    if (r.Right < w - 1) {
      EXPECT_EQ(rtl.At(w - r.Right, r.Top + 5), ltr.At(r.Right, r.Top + 5));
    }
  }
  // The name "Baker" at the right end of its cell (its left end as plain as in the mirror).
  const TRect name = Grid->CellRect(1, 2);
  auto inked = [&](const TGuiDriver::TPixels& Px, Integer X0, Integer X1) {
    Integer n = 0;
    for (Integer x = X0; x < X1; ++x)
      for (Integer y = name.Top + 2; y < name.Bottom - 2; ++y) n += Px.At(x, y) != Rgb(clAqua) ? 1 : 0;
    return n;
  };
  EXPECT_GT(inked(ltr, name.Left + 2, name.Left + 40), 10);
  EXPECT_GT(inked(rtl, w - name.Left - 40, w - name.Left - 2), 10);
  EXPECT_EQ(inked(rtl, w - name.Right + 2, w - name.Right + 60), 0);

  // A click on the mirrored place of Clark's Job_Site cell, and the arrow keys.
  const TPoint site = mirrored(Inside(5, 3));
  TGuiDriver::Click(Grid, site.X, site.Y);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Grid->Col(), 5);
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Clark");
  // The keys reach the grid itself without an editor over the cell.
  Grid->SetOptions(TxqDBGridOptions(Grid->Options()).Exclude(dgAlwaysShowEditor).Exclude(dgEditing));
  Grid->SetFocus();
  TGuiDriver::PressKey(VK_LEFT);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Grid->Col(), 6);
  TGuiDriver::PressKey(VK_RIGHT);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Grid->Col(), 5);
}

// Back left to right while the grid shows, it is drawn as before the change and its editor is over
// the cell's own place again.
TEST_F(BoardGridTest, RightToLeftAndBackTheGridIsAsBefore) {
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  const TGuiDriver::TPixels before = TGuiDriver::GrabPixels(Grid);
  ASSERT_NE(Grid->InplaceEditor(), nullptr);
  const Integer editorLeft = Grid->InplaceEditor()->Left();
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  TGuiDriver::WaitIdle();
  ASSERT_NE(Grid->InplaceEditor()->Left(), editorLeft);
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Grid->InplaceEditor()->Left(), editorLeft);
  const TGuiDriver::TPixels after = TGuiDriver::GrabPixels(Grid);
  EXPECT_EQ(PixelsDiffering(before, after), 0);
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

// Another program changes one person's status; the timed refresh repaints that row alone, in its
// new colour, and the picture equals a full repaint. Nothing changed: no row repaints. The state the
// colour handler reads besides the row (here the out-only view) changes: the whole grid repaints.
TEST_F(BoardGridTest, ARefreshRepaintsOnlyTheRowsWhoseValuesChanged) {
  Grid->SetRepaintChangedRowsOnly(true);
  Grid->PaintStateKey = [this] { return std::string(OutOnly ? "out only" : "all"); };
  Grid->Invalidate();
  TGuiDriver::WaitIdle();
  const Integer fullPage = Grid->CellsDrawnLastPaint();
  const Integer perRow = fullPage / 4;  // the title row and three people
  ASSERT_GT(perRow, 5);
  Table->Refresh();
  TGuiDriver::WaitIdle();
  const Integer calls = HandlerCalls;
  Table->Refresh();
  TGuiDriver::WaitIdle();
  // At most the current cell, whose editor the refresh updates.
  EXPECT_LE(HandlerCalls - calls, 1);

  TComponent OtherOwner(nullptr);
  auto* OtherDb = new TVmxDatabase(&OtherOwner);
  OtherDb->SetName("OtherProgram");
  OtherDb->SetLocation(Dir);
  auto* Other = new TVmxTable(&OtherOwner);
  Other->SetDatabaseName("OtherProgram");
  Other->SetTableName("Abrelo.dat");
  Other->Open();
  ASSERT_TRUE(Other->Locate("EmpName", Variant("Clark"), TLocateOptions{}));
  Other->Edit();
  Other->FieldByName("Situation")->SetAsString("Lunch");
  Other->Post();
  Table->Refresh();
  TGuiDriver::WaitIdle();
  EXPECT_GT(Grid->CellsDrawnLastPaint(), 0);
  EXPECT_LE(Grid->CellsDrawnLastPaint(), perRow + 1);
  const TGuiDriver::TPixels part = TGuiDriver::GrabPixels(Grid);
  const TPoint clark = Inside(2, 3);
  EXPECT_EQ(part.At(clark.X, clark.Y), Rgb(clAqua));
  Grid->Invalidate();
  TGuiDriver::WaitIdle();
  const TGuiDriver::TPixels full = TGuiDriver::GrabPixels(Grid);
  EXPECT_EQ(PixelsDiffering(part, full), 0);

  OutOnly = true;
  Table->Refresh();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Grid->CellsDrawnLastPaint(), fullPage);
  const TPoint adams = Inside(2, 1);
  EXPECT_EQ(TGuiDriver::GrabPixels(Grid).At(adams.X, adams.Y), Rgb(clTeal));

  // A row another program adds changes the row count: the whole grid repaints.
  Other->Append();
  Other->FieldByName("EmpName")->SetAsString("Dunn");
  Other->FieldByName("Situation")->SetAsString("In");
  Other->Post();
  Table->Refresh();
  TGuiDriver::WaitIdle();
  EXPECT_GT(Grid->CellsDrawnLastPaint(), fullPage);
}

// The row's colour follows the status, whichever cell shows it. The status of the current row
// changes in edit, painted between the steps as a user's pauses let it be: set in the open row (one
// field's news), and put back by a cancel (the edit's values painted, then the stored ones back, as
// a post the engine refused and the user gave up on). After each step what the screen shows is what
// a full repaint shows, on a grid that repaints only the rows a refresh changed, as the board does.
TEST_F(BoardGridTest, AStatusChangedInTheCurrentRowRepaintsTheWholeRow) {
  Grid->SetRepaintChangedRowsOnly(true);
  Grid->PaintStateKey = [] { return std::string(); };
  Table->Refresh();
  TGuiDriver::WaitIdle();
  ASSERT_EQ(Table->FieldByName("EmpName")->AsString(), "Adams");
  auto ShowsAFreshPaint = [&](const char* Step) {
    SCOPED_TRACE(Step);
    TGuiDriver::WaitIdle();
    const TGuiDriver::TPixels shown = TGuiDriver::GrabShownPixels(Grid);
    ASSERT_GT(shown.Width, 0);
    Grid->Invalidate();
    TGuiDriver::WaitIdle();
    EXPECT_EQ(PixelsDiffering(shown, TGuiDriver::GrabShownPixels(Grid)), 0);
    // Adams's DEPT cell, away from the editor, in the colour of the status the row holds now.
    const TPoint dept = Inside(5, 1);
    const bool in = Table->FieldByName("Situation")->AsString() == "In";
    EXPECT_EQ(shown.At(dept.X, dept.Y), Rgb(in ? clSilver : clAqua));
  };
  Table->Edit();
  ShowsAFreshPaint("the row in edit");
  Table->FieldByName("Situation")->SetAsString("Lunch");
  ShowsAFreshPaint("out in the open row");
  Table->FieldByName("Situation")->SetAsString("In");
  ShowsAFreshPaint("in again in the open row");
  Table->FieldByName("Situation")->SetAsString("Lunch");
  TGuiDriver::WaitIdle();
  Table->Cancel();
  ShowsAFreshPaint("the edit cancelled");
  Table->Edit();
  Table->FieldByName("Situation")->SetAsString("Lunch");
  Table->Post();
  ShowsAFreshPaint("posted");
}

// A cell invalidated alone repaints only the cells meeting it: the window's area to repaint reaches
// the paint.
TEST_F(BoardGridTest, AnInvalidatedCellRepaintsOnlyAroundIt) {
  const Integer calls = HandlerCalls;
  Grid->InvalidateCell(3, 2);
  TGuiDriver::WaitIdle();
  EXPECT_GT(HandlerCalls, calls);
  EXPECT_GT(Grid->CellsDrawnLastPaint(), 0);
  EXPECT_LE(Grid->CellsDrawnLastPaint(), 9);  // the cell and its neighbours on the shared lines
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
  // The moved rows are where they belong: what the screen shows after the scroll (read without
  // painting) equals a full repaint, down to the rows that only moved.
  TGuiDriver::TPixels fast = TGuiDriver::GrabShownPixels(Grid);
  ASSERT_GT(fast.Width, 0);
  Grid->Invalidate();
  TGuiDriver::WaitIdle();
  TGuiDriver::TPixels full = TGuiDriver::GrabShownPixels(Grid);
  EXPECT_EQ(PixelsDiffering(fast, full), 0);
}

// With only changed rows repainted at a data change, the rows compared are those on the screen:
// after the grid scrolled down, the data set goes back to its first record with its controls
// disabled (as a report leaves it), whose rows equal those of the last data change before the
// scroll; when the controls are enabled, every row the scroll had brought is repainted.
TEST_F(DbGridTest, ADataChangeAfterAScrollRepaintsTheRowsOnTheScreen) {
  AddPeople(60);
  Grid->SetRepaintChangedRowsOnly(true);
  Grid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  TGuiDriver::WaitIdle();
  const Integer visible = Grid->VisibleRowCount();
  ASSERT_GT(visible, 5);
  ASSERT_LT(visible, 20);
  // Record by record past the bottom (the window scrolls a row at a time), more than a page at
  // once, back to the top and two pages down.
  for (Integer i = 0; i < visible + 3; ++i) Table->Next();
  TGuiDriver::WaitIdle();
  Table->MoveBy(visible + 2);
  TGuiDriver::WaitIdle();
  Table->First();
  TGuiDriver::WaitIdle();
  Table->MoveBy(2 * visible);
  TGuiDriver::WaitIdle();
  Table->DisableControls();
  Table->First();
  Table->EnableControls();
  TGuiDriver::WaitIdle();
  // What the screen shows (read without painting) is what a full repaint shows.
  const TGuiDriver::TPixels shown = TGuiDriver::GrabShownPixels(Grid);
  ASSERT_GT(shown.Width, 0);
  Grid->Invalidate();
  TGuiDriver::WaitIdle();
  const TGuiDriver::TPixels full = TGuiDriver::GrabShownPixels(Grid);
  EXPECT_EQ(PixelsDiffering(shown, full), 0);
}

// A report or a search walks the data set with its controls off: the record buffers then hold the
// walked records. A repaint the window asks for meanwhile (another window moved off the grid) shows
// the rows the grid last drew, not the walked ones.
TEST_F(DbGridTest, ARepaintWhileTheControlsAreOffShowsTheRowsLastDrawn) {
  AddPeople(60);
  Grid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  TGuiDriver::WaitIdle();
  const TGuiDriver::TPixels before = TGuiDriver::GrabShownPixels(Grid);
  ASSERT_GT(before.Width, 0);
  Table->DisableControls();
  Table->Last();
  // As the window system asks when a window over the grid goes away.
  InvalidateRect(Grid->Handle(), nullptr, false);
  TGuiDriver::WaitIdle();
  const TGuiDriver::TPixels during = TGuiDriver::GrabShownPixels(Grid);
  EXPECT_EQ(PixelsDiffering(before, during), 0);
  Table->First();
  Table->EnableControls();
  TGuiDriver::WaitIdle();
  // Back on: the grid draws from the data again (the last record's row is shown after a walk there).
  Table->Last();
  TGuiDriver::WaitIdle();
  const TGuiDriver::TPixels after = TGuiDriver::GrabShownPixels(Grid);
  EXPECT_GT(PixelsDiffering(before, after), 0);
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

TEST_F(DbGridTest, FooterFrameAndCellsFlatAnd3D) {
  SetBoardColumns();
  AddSampleRows();
  Grid->SetDataSource(Source);
  Grid->SetFooterColor(clYellow);
  Grid->SetFooterCellColor(clAqua);
  Grid->LineColors()->SetHighlightColor(clLime);
  Grid->LineColors()->SetShadowColor(clMaroon);
  ShowForm();
  Table->Open();
  Grid->ColumnByName("EmpName")->SetFooterValue("3 people");
  struct Case {
    bool ThreeD;
    TxqPadColumnStyle Pad;
    bool Framed;  // the black frame of a footer standing alone
  };
  const Case cases[] = {{false, pcsPlain, true}, {true, pcsPlain, true}, {true, pcsPadHeader, true},
                        {false, pcsPadHeaderAndData, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ThreeD) + " " + std::to_string(static_cast<int>(c.Pad)));
    TxqDBGridOptions o = Grid->Options();
    o.Include(dgShowFooter);
    if (c.ThreeD) o.Include(dgFooter3DCells);
    else o.Exclude(dgFooter3DCells);
    Grid->SetOptions(o);
    Grid->SetPadColumnStyle(c.Pad);
    Grid->Invalidate();
    TGuiDriver::WaitIdle();
    const TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Grid);
    TRect f;
    Grid->GetFooterRect(f);
    EXPECT_EQ(f.Height(), 15 + 6 + (c.ThreeD ? 2 : 0));
    // The footer row: highlight down its left edge, black along its bottom; a column without
    // footer text shows the footer colour (the frame's inner black line above the bottom).
    const TRect name = Grid->CellRect(1, 0), status = Grid->CellRect(2, 0);
    const Integer mid = (f.Top + f.Bottom) / 2, sx = (status.Left + status.Right) / 2;
    EXPECT_EQ(px.At(0, mid), Rgb(clLime));
    EXPECT_EQ(px.At(sx, f.Bottom - 1), Rgb(clBlack));
    EXPECT_EQ(px.At(sx, mid), Rgb(clYellow));
    if (c.Framed) {
      EXPECT_EQ(px.At(sx, f.Top - 1), Rgb(clBlack));
    }
    EXPECT_EQ(px.At(sx, f.Top), c.Framed ? Rgb(clLime) : Rgb(clYellow));
    EXPECT_EQ(px.At(sx, f.Bottom - 2), c.Framed ? Rgb(clBlack) : Rgb(clYellow));
    // The cell: shadow left and top, highlight bottom and right; 3D adds black inside the shadow
    // and button face inside the highlight.
    const Integer l = name.Left, r = name.Right, top = f.Top + 2, bottom = f.Bottom - 2;
    EXPECT_EQ(px.At(l, mid), Rgb(clMaroon));
    EXPECT_EQ(px.At(l + 3, top), Rgb(clMaroon));
    EXPECT_EQ(px.At(l + 3, bottom - 1), Rgb(clLime));
    EXPECT_EQ(px.At(r - 1, mid), Rgb(clLime));
    EXPECT_EQ(px.At(l + 1, mid), c.ThreeD ? Rgb(clBlack) : Rgb(clAqua));
    EXPECT_EQ(px.At(l + 3, top + 1), c.ThreeD ? Rgb(clBlack) : Rgb(clAqua));
    EXPECT_EQ(px.At(l + 3, bottom - 2), c.ThreeD ? Rgb(clBtnFace) : Rgb(clAqua));
    EXPECT_EQ(px.At(r - 2, mid), c.ThreeD ? Rgb(clBtnFace) : Rgb(clAqua));
  }
}

// A footer cell's text starts 5 pixels inside the cell's leading edge and ends 7 pixels before its
// trailing one, by the field's alignment: right to left the leading edge is the cell's right end on
// the screen, so the text of a left-aligned field lies at the right and that of a right-aligned one
// at the left, with the margins swapped.
TEST_F(DbGridTest, RightToLeftFooterTextTakesTheMirroredSide) {
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  SetBoardColumns();
  AddSampleRows();
  Grid->SetDataSource(Source);
  Grid->SetFooterCellColor(clAqua);
  Grid->SetOptions(TxqDBGridOptions(Grid->Options()).Include(dgShowFooter));
  ShowForm();
  Table->Open();
  // The same text in a left-aligned and a right-aligned column.
  const std::string text = "3 in";
  Table->FieldByName("Situation")->SetAlignment(taRightJustify);
  Grid->ColumnByName("EmpName")->SetFooterValue(text);
  Grid->ColumnByName("Situation")->SetFooterValue(text);
  const Integer textW = Grid->Canvas()->TextWidth(text);
  TRect f;
  Grid->GetFooterRect(f);
  const Integer w = Grid->TWinControl::GetClientRect().Width();  // the mirror: the window's whole width
  // The first inked column of a footer cell, from the cell's left end on the screen.
  const auto firstInk = [&](const TGuiDriver::TPixels& Px, const TRect& Cell) {
    for (Integer x = Cell.Left + 2; x < Cell.Right - 2; ++x)
      for (Integer y = f.Top + 4; y < f.Bottom - 4; ++y)
        if (Px.At(x, y) != Rgb(clAqua)) return x - Cell.Left;
    return Integer{-1};
  };
  Grid->Invalidate();
  TGuiDriver::WaitIdle();
  // Where the glyphs start inside the text's box.
  const Integer ink = firstInk(TGuiDriver::GrabPixels(Grid), Grid->CellRect(1, 0)) - 5;
  ASSERT_GE(ink, 0);
  struct Case {
    bool RightToLeft;
    Integer Col;
    bool RightAligned;
  };
  const Case cases[] = {{false, 1, false}, {false, 2, true}, {true, 1, false}, {true, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.RightToLeft) + " column " + std::to_string(c.Col));
    QGuiApplication::setLayoutDirection(c.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    Grid->Invalidate();
    TGuiDriver::WaitIdle();
    TRect cell = Grid->CellRect(c.Col, 0);
    if (c.RightToLeft) cell = TRect{w - cell.Right, cell.Top, w - cell.Left, cell.Bottom};
    // The text's box from the cell's left end on the screen.
    const Integer lead = 5, trail = 7;
    Integer box;
    if (!c.RightToLeft) box = c.RightAligned ? cell.Width() - trail - textW : lead;
    else box = c.RightAligned ? trail : cell.Width() - lead - textW;
    EXPECT_EQ(firstInk(TGuiDriver::GrabPixels(Grid), cell), box + ink);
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

namespace {

using gridtest::DbGridTest;

TEST_F(DbGridTest, TitleImagesStandBesideOrInsteadOfTheTitleText) {
  SetBoardColumns();
  AddSampleRows();
  TBitmap red;
  red.SetSize(8, 8);
  red.Canvas()->Brush()->SetColor(clRed);
  red.Canvas()->FillRect(TRect{0, 0, 8, 8});
  TImageList images(nullptr, 8, 8);
  images.Add(&red, nullptr);
  Grid->SetTitleImageList(&images);
  TAlignment where = taLeftJustify;
  Grid->OnCalcTitleImage = [&](TObject*, TField* Field, TxqTitleImageAttributes& A) {
    if (Field && Field->FieldName() == "Situation") {
      A.ImageIndex = 0;
      A.Alignment = where;
    }
  };
  Grid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  const auto redAt = [&](Integer X) {
    const TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Grid);
    const TRect t = Grid->CellRect(2, 0);
    return px.At(X < 0 ? t.Right + X : t.Left + X, (t.Top + t.Bottom) / 2) == ColorToRGB(clRed);
  };
  // Left: 3 pixels in from the left edge; right: the margin and the image's width from the right.
  EXPECT_TRUE(redAt(3 + 4));
  EXPECT_FALSE(redAt(-3 - 4));
  where = taRightJustify;
  Grid->Invalidate();
  EXPECT_TRUE(redAt(-3 - 4));
  EXPECT_FALSE(redAt(3 + 4));
  // Without the list nothing is drawn.
  Grid->SetTitleImageList(nullptr);
  EXPECT_FALSE(redAt(-3 - 4));
}

}  // namespace
