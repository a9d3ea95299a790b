#include "framework/gui/grids/Grids.h"

#include <gtest/gtest.h>

#include <map>

#include <QGuiApplication>

#include "framework/gui/TextMetrics.h"

#include "tests/framework/gui/GuiTestSupport.h"

namespace {

// A grid of strings: cells in a map, the edit hooks on the map, and a log of the notifications.
class TTestGrid : public TCustomGrid {
  FW_CLASS(TTestGrid, TCustomGrid)
 public:
  explicit TTestGrid(TComponent* Owner) : TCustomGrid(Owner) {}
  std::map<std::pair<Integer, Integer>, std::string> Cells;
  std::vector<std::string> Events;
  std::string& Cell(Integer C, Integer R) { return Cells[{C, R}]; }
  Integer FooterHeight = 0;   // a strip at the bottom kept out of the cells
  Integer EditLimit = 0;
  bool RejectDigits = false;
  bool AllowModify = true;
  Integer ModifyAsks = 0;
  std::vector<std::pair<Integer, Integer>> Drawn;  // cells drawn in the last paint

  TRect GetClientRect() const override {
    TRect r = TCustomGrid::GetClientRect();
    r.Bottom -= FooterHeight;
    return r;
  }
  using TCustomGrid::CalcSizingState;
  using TCustomGrid::TimedScroll;

 protected:
  void DrawCell(Integer C, Integer R, TRect Rc, TGridDrawState) override {
    Drawn.push_back({C, R});
    Canvas()->TextRect(Rc, Rc.Left + 2, Rc.Top + 2, Cell(C, R));
  }
  void Paint() override {
    Drawn.clear();
    TCustomGrid::Paint();
  }
  void ColWidthsChanged() override {
    Events.push_back("ColWidthsChanged");
    TCustomGrid::ColWidthsChanged();
  }
  void RowHeightsChanged() override {
    Events.push_back("RowHeightsChanged");
    TCustomGrid::RowHeightsChanged();
  }
  void TopLeftChanged() override {
    Events.push_back("TopLeftChanged " + std::to_string(LeftCol()) + "," + std::to_string(TopRow()));
    TCustomGrid::TopLeftChanged();
  }
  void ColumnMoved(Integer From, Integer To) override {
    Events.push_back("ColumnMoved " + std::to_string(From) + "->" + std::to_string(To));
    // The cells travel with their column.
    std::map<std::pair<Integer, Integer>, std::string> moved;
    for (auto& [k, v] : Cells) {
      Integer c = k.first;
      if (c == From) c = To;
      else if (From < To && c > From && c <= To) --c;
      else if (From > To && c >= To && c < From) ++c;
      moved[{c, k.second}] = v;
    }
    Cells = moved;
    TCustomGrid::ColumnMoved(From, To);
  }
  std::string GetEditText(Integer C, Integer R) override { return Cell(C, R); }
  void SetEditText(Integer C, Integer R, const std::string& V) override {
    Events.push_back("SetEditText " + std::to_string(C) + "," + std::to_string(R) + "=" + V);
    Cell(C, R) = V;
  }
  Integer GetEditLimit() override { return EditLimit; }
  bool CanEditAcceptKey(char K) override { return !(RejectDigits && K >= '0' && K <= '9'); }
  bool CanEditModify() override {
    ++ModifyAsks;
    return AllowModify;
  }
};

class GridTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetName("frmGrid");
    Form->SetBounds(10, 10, 500, 400);
    G = new TTestGrid(Form);
    G->SetName("grid");
    // 10 rows of 20 pixels plus lines; columns of 64 pixels.
    G->SetDefaultRowHeight(20);
    G->SetBounds(0, 0, 300, 200);
    G->SetParent(Form);
    G->SetColCount(10);
    G->SetRowCount(30);
    for (Integer c = 0; c < 10; ++c)
      for (Integer r = 0; r < 30; ++r) G->Cell(c, r) = std::to_string(c) + ":" + std::to_string(r);
    Form->Show();
    G->SetFocus();
    TGuiDriver::WaitIdle();
    G->Events.clear();
  }
  void Key(Word VK, TShiftState Shift = {}) { TGuiDriver::PressKey(VK, Shift); }
  TForm* Form = nullptr;
  TTestGrid* G = nullptr;
};

TEST_F(GridTest, CellGeometryFollowsFixedCellsExtentsLinesAndScrolling) {
  G->SetColWidths(0, 30);
  G->SetColWidths(2, 50);
  const Integer sb = GetSystemMetrics(SM_CXVSCROLL);
  struct Case {
    Integer Col, Row;
    TRect Expected;
  };
  // Fixed column 0 is 30 wide, then a line; column 1 is 64; column 2 is 50.
  for (const Case& c : std::vector<Case>{{0, 0, Rect(0, 0, 30, 20)},
                                         {1, 0, Rect(31, 0, 95, 20)},
                                         {2, 1, Rect(96, 21, 146, 41)},
                                         {1, 3, Rect(31, 63, 95, 83)}}) {
    EXPECT_EQ(G->CellRect(c.Col, c.Row), c.Expected) << c.Col << "," << c.Row;
    TGridCoord hit = G->MouseCoord(c.Expected.Left + 1, c.Expected.Top + 1);
    EXPECT_EQ(hit, (TGridCoord{c.Col, c.Row}));
  }
  // The line after a cell still belongs to it; beyond the last cell there is none.
  EXPECT_EQ(G->MouseCoord(30, 5), (TGridCoord{0, 0}));
  EXPECT_EQ(G->MouseCoord(5, G->ClientHeight() + 5), (TGridCoord{-1, -1}));

  TGridDrawInfo d;
  G->CalcDrawInfo(d);
  EXPECT_EQ(d.Horz.EffectiveLineWidth, 1);
  EXPECT_EQ(d.Horz.FixedBoundary, 31);
  EXPECT_EQ(d.Vert.FixedBoundary, 21);
  // The grid's 2-pixel client edge lies outside the client area.
  EXPECT_EQ(d.Horz.GridExtent, 296 - sb);
  EXPECT_EQ(d.Vert.GridExtent, 196 - sb);
  EXPECT_EQ(d.Horz.FirstGridCell, 1);
  EXPECT_EQ(d.Horz.GridCellCount, 10);
  // 31 + 65 + 51 + 65 + 65 = 277 of 280: column 4 is the last whole one, column 5 shows in part.
  EXPECT_EQ(d.Horz.LastFullVisibleCell, 4);
  EXPECT_EQ(d.Horz.FullVisBoundary, 277);
  EXPECT_EQ(d.Horz.GridBoundary, 296 - sb);
  EXPECT_EQ(G->VisibleColCount(), 4);
  EXPECT_EQ(G->VisibleRowCount(), (196 - sb - 21) / 21);

  // Scrolled: column 1 leaves, fixed column 0 stays where it was.
  G->SetLeftCol(3);
  EXPECT_EQ(G->CellRect(0, 0), Rect(0, 0, 30, 20));
  EXPECT_EQ(G->CellRect(1, 0), Rect(0, 0, 0, 0));
  EXPECT_EQ(G->CellRect(3, 0), Rect(31, 0, 95, 20));
  EXPECT_EQ(G->CellRect(9, 0), Rect(0, 0, 0, 0));
  EXPECT_EQ(G->Events, (std::vector<std::string>{"ColWidthsChanged", "ColWidthsChanged", "TopLeftChanged 3,1"}));
  // The layout answers every cell's extent: the fixed and shown ones as laid out, one scrolled
  // off to the left and one past the right edge from the grid; none outside the grid.
  G->CalcDrawInfo(d);
  for (auto [Col, Width] : std::vector<std::pair<Integer, Integer>>{{0, 30}, {3, 64}, {2, 50}, {9, 64}})
    EXPECT_EQ(d.Horz.GetExtent(Col), Width) << Col;
  EXPECT_THROW(d.Horz.GetExtent(10), EInvalidGridOperation);
  EXPECT_THROW(d.Vert.GetExtent(-1), EInvalidGridOperation);
}

TEST_F(GridTest, VisibleRowsComeFromTheVirtualClientRectangle) {
  // A thousand rows: the visible count is the number that fits, which a data grid reads first.
  G->SetRowCount(1000);
  Integer full = G->VisibleRowCount();
  EXPECT_EQ(full, (G->ClientHeight() - 21) / 21);
  // A descendant's footer shortens the rows' area and nothing is drawn in it.
  G->FooterHeight = 45;
  G->Perform(WM_SIZE, SIZE_RESTORED, MakeLParam(G->Width(), G->Height()));
  EXPECT_EQ(G->VisibleRowCount(), full - 2);
  G->Repaint();
  for (auto [c, r] : G->Drawn) EXPECT_LT(G->CellRect(c, r).Top, G->ClientHeight()) << c << "," << r;
  // Setting the count back to the real one keeps the current row valid.
  G->SetRow(500);
  G->SetRowCount(12);
  EXPECT_EQ(G->Row(), 11);
  EXPECT_LE(G->TopRow(), 11);
}

TEST_F(GridTest, KeysMoveTheCurrentCellAndScrollItIntoView) {
  Integer vis = G->VisibleRowCount();
  for (Integer i = 0; i < vis; ++i) Key(VK_DOWN);
  EXPECT_EQ(G->Row(), vis + 1);
  EXPECT_EQ(G->TopRow(), 2);  // the row became the last whole one
  EXPECT_EQ(G->Events, std::vector<std::string>{"TopLeftChanged 1,2"});
  Key(VK_NEXT);
  EXPECT_EQ(G->Row(), 2 * vis + 1);
  Key(VK_END, {ssCtrl});
  EXPECT_EQ((TGridCoord{G->Col(), G->Row()}), (TGridCoord{9, 29}));
  EXPECT_EQ(G->CellRect(9, 29).Right > 0, true);
  Key(VK_HOME, {ssCtrl});
  EXPECT_EQ((TGridCoord{G->Col(), G->Row()}), (TGridCoord{1, 1}));
  EXPECT_EQ(G->LeftCol(), 1);
  EXPECT_EQ(G->TopRow(), 1);
  Key(VK_UP);
  Key(VK_LEFT);
  EXPECT_EQ((TGridCoord{G->Col(), G->Row()}), (TGridCoord{1, 1}));  // fixed cells are never current

  // Shift extends the selection from the anchor; a plain move collapses it.
  Key(VK_RIGHT, {ssShift});
  Key(VK_DOWN, {ssShift});
  EXPECT_EQ(G->Selection(), (TGridRect{1, 1, 2, 2}));
  Key(VK_RIGHT);
  EXPECT_EQ(G->Selection(), (TGridRect{3, 2, 3, 2}));

  // Tab only with goTabs, skipping columns that are no tab stops, wrapping to the next row.
  Key(VK_TAB);
  EXPECT_EQ(G->Col(), 3);
  G->SetOptions(TGridOptions(G->Options()).Include(goTabs));
  G->SetTabStops(4, false);
  Key(VK_TAB);
  EXPECT_EQ(G->Col(), 5);
  G->SetCol(9);
  Key(VK_TAB);
  EXPECT_EQ((TGridCoord{G->Col(), G->Row()}), (TGridCoord{1, 3}));
  Key(VK_TAB, {ssShift});
  EXPECT_EQ((TGridCoord{G->Col(), G->Row()}), (TGridCoord{9, 2}));
}

TEST_F(GridTest, ScrollMessagesWheelAndScrollBarsMoveTheTopLeft) {
  struct Case {
    UINT Msg;
    Integer Code, Pos;
    Integer Left, Top;
  };
  Integer page = G->VisibleRowCount();
  Integer cols = G->VisibleColCount();  // 3 of 64 pixels fit beside the fixed column; 7 is the last LeftCol
  ASSERT_EQ(cols, 3);
  for (const Case& c : std::vector<Case>{{WM_VSCROLL, SB_LINEDOWN, 0, 1, 2},
                                         {WM_VSCROLL, SB_PAGEDOWN, 0, 1, 2 + page},
                                         {WM_VSCROLL, SB_LINEUP, 0, 1, 1 + page},
                                         {WM_VSCROLL, SB_THUMBPOSITION, 5, 1, 5},
                                         {WM_VSCROLL, SB_THUMBTRACK, 9, 1, 5},  // no thumb tracking
                                         {WM_VSCROLL, SB_BOTTOM, 0, 1, 30 - page},
                                         {WM_VSCROLL, SB_ENDSCROLL, 0, 1, 30 - page},
                                         {WM_HSCROLL, SB_LINERIGHT, 0, 2, 30 - page},
                                         {WM_HSCROLL, SB_PAGERIGHT, 0, 5, 30 - page},
                                         {WM_HSCROLL, SB_PAGERIGHT, 0, 7, 30 - page},  // up to the end
                                         {WM_HSCROLL, SB_PAGERIGHT, 0, 7, 30 - page},
                                         {WM_HSCROLL, SB_LEFT, 0, 1, 30 - page}}) {
    G->Perform(c.Msg, MakeWParam(c.Code, c.Pos), 0);
    EXPECT_EQ(G->LeftCol(), c.Left) << c.Msg << " " << c.Code;
    EXPECT_EQ(G->TopRow(), c.Top) << c.Msg << " " << c.Code;
    // The bars follow.
    EXPECT_EQ(GetScrollPos(G->Handle(), SB_HORZ), c.Left);
    EXPECT_EQ(GetScrollPos(G->Handle(), SB_VERT), c.Top);
  }
  // Scrolling does not move the current cell.
  EXPECT_EQ(G->Row(), 1);

  // The wheel moves the current row, one per notch.
  TGuiDriver::Wheel(G, -240);
  EXPECT_EQ(G->Row(), 3);
  TGuiDriver::Wheel(G, 120);
  EXPECT_EQ(G->Row(), 2);

  // Clicking the bars: the lower arrow of the vertical bar, then the trough right of the thumb.
  const Integer sb = GetSystemMetrics(SM_CXVSCROLL);
  G->SetTopRow(1);
  G->Events.clear();
  // The bars lie inside the 2-pixel client edge, at client coordinates.
  const Integer w = G->Width() - 4, h = G->Height() - 4;
  TGuiDriver::Click(G, w - sb / 2, h - sb - 3);
  EXPECT_EQ(G->TopRow(), 2);
  TGuiDriver::Click(G, w - sb - 20, h - sb / 2);
  EXPECT_EQ(G->LeftCol(), 1 + G->VisibleColCount());
  EXPECT_EQ(G->Events.size(), 2u);
  // A double click on an arrow scrolls twice.
  TGuiDriver::DoubleClick(G, w - sb / 2, h - sb - 3);
  EXPECT_EQ(G->TopRow(), 4);
  G->SetTopRow(2);
  // Dragging the vertical thumb to the bottom scrolls when released.
  TScrollInfo si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(G->Handle(), SB_VERT, &si));
  // The thumb: a page of 8 rows in 29 takes about a quarter of the trough, near its top.
  Integer thumbY = sb + 25;
  // The thumb's top on the screen: the first pixel below the up arrow that is not the trough's.
  auto shownThumbTop = [&] {
    const TGuiDriver::TPixels P = TGuiDriver::GrabShownPixels(G);
    for (Integer y = sb; y < h - 2 * sb; ++y)
      if (P.At(w - sb / 2, y) != static_cast<COLORREF>(ColorToRGB(clScrollBar))) return y;
    return -1;
  };
  TGuiDriver::WaitIdle();
  const Integer restingTop = shownThumbTop();
  ASSERT_GE(restingTop, sb);
  ASSERT_LT(restingTop, thumbY);
  TGuiDriver::MouseDown(G, mbLeft, w - sb / 2, thumbY);
  TGuiDriver::MouseMove(G, w - sb / 2, thumbY + 40);
  EXPECT_EQ(G->TopRow(), 2);
  // Nothing scrolls yet, but the thumb follows the pointer, as the platform draws it.
  EXPECT_NEAR(shownThumbTop(), restingTop + 40, 6);
  TGuiDriver::MouseMove(G, w - sb / 2, h);
  EXPECT_EQ(G->TopRow(), 2);
  TGuiDriver::MouseUp(G, mbLeft, w - sb / 2, h);
  EXPECT_EQ(G->TopRow(), si.nMax - static_cast<Integer>(si.nPage) + 1);
}

TEST_F(GridTest, HoldingTheMouseBeyondTheCellsScrollsOnTheTimerWhileSelecting) {
  G->SetOptions(TGridOptions(G->Options()).Include(goRangeSelect));
  TRect c = G->CellRect(2, 2);
  TGuiDriver::MouseDown(G, mbLeft, c.Left + 5, c.Top + 5);
  EXPECT_EQ(G->FGridState, gsSelecting);
  TGuiDriver::MouseMove(G, c.Left + 5, G->ClientHeight() + 3);
  EXPECT_EQ(G->TopRow(), 1);
  TGuiDriver::Advance(185);  // three ticks of 60 ms
  EXPECT_EQ(G->TopRow(), 4);
  EXPECT_EQ(G->Row(), 3 + G->VisibleRowCount());  // the selection follows to the last row shown
  EXPECT_EQ(G->Selection(), (TGridRect{2, 2, 2, G->Row()}));
  TGuiDriver::MouseUp(G, mbLeft, c.Left + 5, G->ClientHeight() + 3);
  EXPECT_EQ(G->FGridState, gsNormal);
  TGuiDriver::Advance(300);
  EXPECT_EQ(G->TopRow(), 4);
}

TEST_F(GridTest, ScrollInfoIsAppliedOnlyWhenChangedAndAnEmptyRangeHidesTheBar) {
  // A descendant that drives the vertical bar itself.
  Integer redraws = 0;
  struct TCountingGrid : TTestGrid {
    using TTestGrid::TTestGrid;
    Integer* Count = nullptr;
    std::vector<Integer> SizedWidths;
    void ScrollBarsChanged(bool Redraw) override {
      ++*Count;
      TTestGrid::ScrollBarsChanged(Redraw);
    }
    void WMSize(TMessage& M) override {
      SizedWidths.push_back(TWMSize{M}.Width());
      TTestGrid::WMSize(M);
    }
  };
  auto* g = new TCountingGrid(Form);
  g->Count = &redraws;
  g->SetBounds(0, 210, 300, 150);
  g->SetParent(Form);
  g->SetRowCount(50);
  g->SetScrollBars(ssHorizontal);  // the vertical bar is the descendant's
  HWND h = g->Handle();
  Integer noBar = g->ClientWidth();
  EXPECT_EQ(noBar, 296);  // inside the client edge
  TScrollInfo si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = 4;
  si.nPage = 1;
  si.nPos = 2;
  redraws = 0;
  EXPECT_EQ(SetScrollInfo(h, SB_VERT, &si, true), 2);
  EXPECT_EQ(SetScrollInfo(h, SB_VERT, &si, true), 2);
  EXPECT_EQ(redraws, 1);
  TScrollInfo back;
  back.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &back));
  EXPECT_EQ(back.nMax, 4);
  EXPECT_EQ(back.nPage, 1u);
  EXPECT_EQ(back.nPos, 2);
  // A position beyond the last page is pulled back.
  EXPECT_EQ(SetScrollPos(h, SB_VERT, 99, true), 2);
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 4);
  // A bar the style leaves out shows when code gives it a range; an empty range hides it again.
  Integer withBar = g->ClientWidth();
  EXPECT_EQ(withBar, noBar - GetSystemMetrics(SM_CXVSCROLL));
  g->SizedWidths.clear();
  ASSERT_TRUE(SetScrollRange(h, SB_VERT, 0, 0, true));
  EXPECT_EQ(g->ClientWidth(), noBar);
  // The window hears of its wider client area.
  EXPECT_EQ(g->SizedWidths, std::vector<Integer>{noBar});
  // Windows without bars answer nothing.
  EXPECT_FALSE(GetScrollInfo(Form->Handle(), SB_VERT, &back));
}

TEST_F(GridTest, ColumnSizingWithTheMouseShowsTheSplitCursorAndSetsTheWidth) {
  G->SetOptions(TGridOptions(G->Options()).Include(goColSizing).Include(goRowSizing));
  TRect c1 = G->CellRect(1, 0);  // right edge at 95
  // The hit test: within 3 pixels of the edge in the title row only.
  TGridDrawInfo d;
  G->CalcDrawInfo(d);
  struct Case {
    Integer X, Y;
    TGridState State;
    Integer Index;
  };
  for (const Case& c : std::vector<Case>{{c1.Right + 2, 5, gsColSizing, 1},
                                         {c1.Right - 3, 5, gsColSizing, 1},
                                         {c1.Right - 5, 5, gsNormal, -1},
                                         {c1.Right, 40, gsNormal, -1},  // a data row
                                         {10, 41, gsRowSizing, 1}}) {
    TGridState st = gsNormal;
    Integer idx = -1, pos = 0, ofs = 0;
    G->CalcSizingState(c.X, c.Y, st, idx, pos, ofs, d);
    EXPECT_EQ(st, c.State) << c.X << "," << c.Y;
    EXPECT_EQ(idx, c.Index) << c.X << "," << c.Y;
  }

  G->SetCursor(crCross);
  TGuiDriver::MouseMove(G, c1.Right + 1, 5);
  EXPECT_EQ(G->Cursor(), crHSplit);
  TGuiDriver::MouseMove(G, c1.Left + 10, 30);
  EXPECT_EQ(G->Cursor(), crCross);
  TGuiDriver::MouseMove(G, c1.Right + 1, 5);
  G->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(G->Cursor(), crCross);
  G->SetCursor(crDefault);

  TGuiDriver::MouseDown(G, mbLeft, c1.Right + 1, 5);
  EXPECT_EQ(G->FGridState, gsColSizing);
  EXPECT_EQ(G->SizingIndex(), 1);
  TGuiDriver::MouseMove(G, c1.Right + 41, 5);
  EXPECT_EQ(G->SizingPos(), c1.Right + 40);
  // The dotted sizing line inverts every other pixel down the grid.
  COLORREF above = TGuiDriver::PixelAt(G, c1.Right + 40, 60);
  COLORREF below = TGuiDriver::PixelAt(G, c1.Right + 40, 61);
  EXPECT_NE(above, below);
  EXPECT_TRUE(G->Events.empty());
  TGuiDriver::MouseUp(G, mbLeft, c1.Right + 41, 5);
  EXPECT_EQ(G->FGridState, gsNormal);
  EXPECT_EQ(G->ColWidths(1), 104);
  EXPECT_EQ(G->Events, std::vector<std::string>{"ColWidthsChanged"});
  EXPECT_EQ(G->CellRect(2, 0).Left, c1.Left + 104 + 1);

  // Row sizing along the fixed column.
  G->Events.clear();
  TRect r1 = G->CellRect(0, 1);
  TGuiDriver::MouseDown(G, mbLeft, 5, r1.Bottom);
  TGuiDriver::MouseMove(G, 5, r1.Bottom + 10);
  TGuiDriver::MouseUp(G, mbLeft, 5, r1.Bottom + 10);
  EXPECT_EQ(G->RowHeights(1), 30);
  EXPECT_EQ(G->Events, std::vector<std::string>{"RowHeightsChanged"});
}

TEST_F(GridTest, DraggingATitleMovesTheColumnWithItsWidthTabStopAndCells) {
  G->SetOptions(TGridOptions(G->Options()).Include(goColMoving));
  G->SetColWidths(1, 40);
  G->SetTabStops(1, false);
  G->SetCol(1);
  G->Events.clear();
  TRect t1 = G->CellRect(1, 0), t3 = G->CellRect(3, 0);
  TGuiDriver::MouseDown(G, mbLeft, t1.Left + 10, 5);
  EXPECT_EQ(G->FGridState, gsColMoving);
  TGuiDriver::MouseMove(G, t3.Left + 10, 5);
  TGuiDriver::MouseUp(G, mbLeft, t3.Left + 10, 5);
  EXPECT_EQ(G->FGridState, gsNormal);
  EXPECT_EQ(G->Events, std::vector<std::string>{"ColumnMoved 1->3"});
  EXPECT_EQ(G->ColWidths(3), 40);
  EXPECT_EQ(G->ColWidths(1), 64);
  EXPECT_FALSE(G->TabStops(3));
  EXPECT_TRUE(G->TabStops(1));
  EXPECT_EQ(G->Cell(3, 5), "1:5");
  EXPECT_EQ(G->Cell(1, 5), "2:5");
  EXPECT_EQ(G->Col(), 3);  // the current cell went with its column

  // A press and release on the same title moves nothing; neither does a cancelled drag.
  G->Events.clear();
  TGuiDriver::Click(G, t1.Left + 10, 5);
  TGuiDriver::MouseDown(G, mbLeft, t1.Left + 10, 5);
  TGuiDriver::MouseMove(G, t3.Left + 10, 5);
  G->Perform(CM_CANCELMODE, 0, 0);
  TGuiDriver::MouseUp(G, mbLeft, t3.Left + 10, 5);
  EXPECT_TRUE(G->Events.empty());

  // Rows move the same way along the fixed column, with goRowMoving.
  G->SetOptions(TGridOptions(G->Options()).Include(goRowMoving));
  G->SetRowHeights(2, 30);
  TRect r2 = G->CellRect(0, 2), r4 = G->CellRect(0, 4);
  TGuiDriver::MouseDown(G, mbLeft, 5, r2.Top + 5);
  EXPECT_EQ(G->FGridState, gsRowMoving);
  TGuiDriver::MouseMove(G, 5, r4.Top + 5);
  TGuiDriver::MouseUp(G, mbLeft, 5, r4.Top + 5);
  EXPECT_EQ(G->RowHeights(4), 30);
  EXPECT_EQ(G->RowHeights(2), 20);
}

TEST_F(GridTest, TheEditorIsMadeOnDemandAndFollowsTheCurrentCell) {
  G->SetOptions(TGridOptions(G->Options()).Include(goEditing));
  G->EditLimit = 6;
  Integer exits = 0;
  G->OnExit = [&](TObject*) { ++exits; };
  EXPECT_EQ(G->InplaceEditor(), nullptr);
  G->SetCol(2);
  G->SetRow(3);
  EXPECT_EQ(G->InplaceEditor(), nullptr);
  Key(VK_F2);
  TInplaceEdit* e = G->InplaceEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(G->EditorMode());
  EXPECT_TRUE(e->Visible());
  EXPECT_EQ(e->BoundsRect(), G->CellRect(2, 3));
  EXPECT_EQ(e->Text(), "2:3");
  EXPECT_EQ(e->MaxLength, 6);
  EXPECT_EQ(e->SelStart(), 0);
  EXPECT_EQ(e->SelLength(), 3);
  EXPECT_TRUE(e->Focused());
  EXPECT_EQ(Form->ActiveControl(), G);  // the grid stays the active control, with no exit
  EXPECT_EQ(e->Parent(), G);
  // The editor's formatting rectangle leaves a margin.
  EXPECT_EQ(e->FormattingRect(), Rect(2, 2, e->Width() - 2, e->Height()));

  // Typing replaces the selection; every change is reported; the grid is asked once before the first.
  TGuiDriver::TypeText("ab");
  EXPECT_EQ(e->Text(), "ab");
  EXPECT_EQ(G->ModifyAsks, 1);
  EXPECT_EQ(G->Events, (std::vector<std::string>{"SetEditText 2,3=a", "SetEditText 2,3=ab"}));
  // Refused characters and the limit.
  G->RejectDigits = true;
  TGuiDriver::TypeText("1c2defgh");
  EXPECT_EQ(e->Text(), "abcdef");
  EXPECT_GE(Dialogs->BeepCount(), 1);

  // Enter goes to the grid, which hides the editor and keeps the text.
  G->Events.clear();
  Key(VK_RETURN);
  EXPECT_FALSE(G->EditorMode());
  EXPECT_FALSE(e->Visible());
  EXPECT_TRUE(G->Focused());
  EXPECT_EQ(G->Cell(2, 3), "abcdef");
  EXPECT_EQ(G->Events, std::vector<std::string>{"SetEditText 2,3=abcdef"});
  // A typed character opens it again over the same cell, replacing the text.
  TGuiDriver::TypeText("z");
  EXPECT_TRUE(e->Visible());
  EXPECT_EQ(e->Text(), "z");
  // Escape puts the loaded text back.
  Key(VK_ESCAPE);
  EXPECT_EQ(e->Text(), "abcdef");
  EXPECT_EQ(G->Cell(2, 3), "abcdef");
  // Down leaves the editor for the grid: the move hides it and writes the text.
  Key(VK_DOWN);
  EXPECT_EQ(G->Row(), 4);
  EXPECT_FALSE(e->Visible());
  EXPECT_EQ(G->InplaceEditor(), e);  // kept for the next time
  EXPECT_EQ(exits, 0);
  // An editor freed by someone else is forgotten, and the next one is made on demand.
  delete e;
  EXPECT_EQ(G->InplaceEditor(), nullptr);
  Key(VK_F2);
  ASSERT_NE(G->InplaceEditor(), nullptr);
  EXPECT_EQ(G->InplaceEditor()->Text(), "2:4");
}

TEST_F(GridTest, AnAlwaysShownEditorReloadsOnEveryMoveAndHonoursItsHooks) {
  G->SetOptions(TGridOptions(G->Options()).Include(goEditing).Include(goAlwaysShowEditor));
  TInplaceEdit* e = G->InplaceEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Text(), "1:1");
  Key(VK_RIGHT);  // the whole text is selected: Right only ends the selection, in the editor
  EXPECT_EQ(G->Col(), 1);
  Key(VK_END);    // moves the caret to the end
  Key(VK_RIGHT);  // now at the end: the grid moves
  EXPECT_EQ(G->Col(), 2);
  EXPECT_TRUE(e->Visible());
  EXPECT_EQ(e->Text(), "2:1");
  EXPECT_EQ(e->BoundsRect(), G->CellRect(2, 1));
  // Scrolling moves it with the cell; a cell that left the view takes it along.
  G->SetTopRow(1);
  G->Perform(WM_HSCROLL, SB_LINERIGHT, 0);
  EXPECT_EQ(e->BoundsRect(), G->CellRect(2, 1));
  // A refused modification keeps the text.
  G->AllowModify = false;
  G->SetRow(2);
  TGuiDriver::TypeText("q");
  EXPECT_EQ(e->Text(), "2:2");
  // InvalidateEditor reloads the cell and leaves nothing selected.
  G->AllowModify = true;
  G->Cell(2, 2) = "new";
  G->InvalidateEditor();
  EXPECT_EQ(e->Text(), "new");
  EXPECT_EQ(e->SelLength(), 0);
}

TEST_F(GridTest, AWordWrappingEditorIsMadeAnewAsAMultiLineWindow) {
  G->SetOptions(TGridOptions(G->Options()).Include(goEditing));
  G->SetRowHeights(1, 60);
  G->Cell(1, 1) = "wrap these words";
  Key(VK_F2);
  TInplaceEdit* e = G->InplaceEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->WindowStyle() & ES_MULTILINE);
  e->SetColor(clWhite);
  // Dark pixels below the first line of text: none while the text stays on one line.
  auto lowerInk = [&] {
    Integer n = 0;
    for (Integer y = 22; y < e->Height() - 2; ++y)
      for (Integer x = 2; x < e->Width() - 2; ++x) n += GetRValue(TGuiDriver::PixelAt(e, x, y)) < 128 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(lowerInk(), 0);
  e->SetWordWrap(true);
  EXPECT_EQ(e->WindowStyle() & (ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN),
            ES_MULTILINE | ES_AUTOVSCROLL);
  EXPECT_EQ(e->Text(), "wrap these words");
  EXPECT_GT(lowerInk(), 0);
}

TEST_F(GridTest, PaintingDrawsCellsSelectionAndLinesAtTheirPixels) {
  G->SetColor(clWhite);
  G->SetFixedColor(clBtnFace);
  G->Repaint();
  TRect c11 = G->CellRect(1, 1), c22 = G->CellRect(2, 2), c00 = G->CellRect(0, 0);
  // The current cell of a focused grid: drawn, not highlighted (it has the focus rectangle).
  EXPECT_EQ(TGuiDriver::PixelAt(G, c22.Left + 30, c22.Bottom - 3), ColorToRGB(clWhite));
  EXPECT_EQ(TGuiDriver::PixelAt(G, c00.Left + 25, c00.Top + 12), ColorToRGB(clBtnFace));
  // Grid lines after the cells.
  EXPECT_NE(TGuiDriver::PixelAt(G, c11.Right, c11.Top + 10), ColorToRGB(clWhite));
  EXPECT_NE(TGuiDriver::PixelAt(G, c11.Left + 10, c11.Bottom), ColorToRGB(clWhite));
  // A range selection shows highlighted beyond the current cell.
  G->SetSelection({1, 1, 2, 2});
  G->Repaint();
  EXPECT_EQ(TGuiDriver::PixelAt(G, c11.Left + 40, c11.Bottom - 3), ColorToRGB(clHighlight));
  // Only visible cells are drawn, each once.
  std::set<std::pair<Integer, Integer>> seen(G->Drawn.begin(), G->Drawn.end());
  EXPECT_EQ(seen.size(), G->Drawn.size());
  for (auto [c, r] : G->Drawn) EXPECT_GT(G->CellRect(c, r).Width(), 0);
  EXPECT_TRUE(seen.count({0, 0}) && seen.count({G->LeftCol(), G->TopRow()}));
}

// With the application laid out right to left the grid is drawn mirrored: its first column at the
// right edge, a cell's text at its right end; the pointer finds the mirrored cells, a border dragged
// leftwards widens its column, and the editor sits over the mirrored cell. Back left to right,
// everything is where it was.
TEST_F(GridTest, RightToLeftTheGridIsMirroredForPaintingPointerAndEditor) {
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  G->SetColor(clWhite);
  G->SetFixedColor(clBtnFace);
  G->SetOptions(TGridOptions(G->Options()).Include(goColSizing).Include(goEditing));
  const Integer w = G->TWinControl::GetClientRect().Width();  // the mirror: the window's whole width
  const TRect c11 = G->CellRect(1, 1), c32 = G->CellRect(3, 2);
  auto mirrored = [&](Integer X) { return w - 1 - X; };
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  EXPECT_EQ(G->BiDiMode(), bdRightToLeft);
  ASSERT_TRUE(G->UseRightToLeftAlignment());
  EXPECT_EQ(G->MirrorRect(c11), Rect(w - c11.Right, c11.Top, w - c11.Left, c11.Bottom));
  G->Repaint();
  // The fixed corner at the right, a data cell's background at its mirrored place, its line to its
  // left on the screen.
  const TRect c01 = G->CellRect(0, 1);
  EXPECT_EQ(TGuiDriver::PixelAt(G, mirrored(c01.Left + 25), c01.Top + 12), ColorToRGB(clBtnFace));
  EXPECT_EQ(TGuiDriver::PixelAt(G, c01.Left + 25, c01.Top + 12), ColorToRGB(clWhite));
  EXPECT_EQ(TGuiDriver::PixelAt(G, mirrored(c32.Right - 3), c32.Bottom - 3), ColorToRGB(clWhite));
  EXPECT_NE(TGuiDriver::PixelAt(G, mirrored(c11.Right), c11.Top + 10), ColorToRGB(clWhite));
  // The text "3:2" starts at the cell's right end: dark pixels there, none at its left end.
  auto inked = [&](Integer X0, Integer X1) {
    for (Integer x = X0; x < X1; ++x)
      for (Integer y = c32.Top + 2; y < c32.Bottom - 2; ++y)
        if (TGuiDriver::PixelAt(G, x, y) != ColorToRGB(clWhite)) return true;
    return false;
  };
  EXPECT_TRUE(inked(mirrored(c32.Left + 20), mirrored(c32.Left) + 1));
  EXPECT_FALSE(inked(mirrored(c32.Right - 3), mirrored(c32.Right - 30)));

  // The pointer.
  EXPECT_EQ(G->MouseCoord(mirrored(c32.Left + 5), c32.Top + 5), (TGridCoord{3, 2}));
  TGuiDriver::Click(G, mirrored(c32.Left + 5), c32.Top + 5);
  EXPECT_EQ(G->Col(), 3);
  EXPECT_EQ(G->Row(), 2);
  // The editor over the mirrored cell (a second click, not a double click).
  TGuiDriver::Advance(1000);
  TGuiDriver::Click(G, mirrored(c32.Left + 5), c32.Top + 5);
  ASSERT_NE(G->InplaceEditor(), nullptr);
  EXPECT_TRUE(G->InplaceEditor()->Visible());
  EXPECT_EQ(G->InplaceEditor()->Left(), w - c32.Right);
  EXPECT_EQ(G->InplaceEditor()->Width(), c32.Width());
  // Column 1's border is at its left on the screen: dragging it 20 pixels further left widens it.
  const TRect t1 = G->CellRect(1, 0);
  TGuiDriver::MouseDown(G, mbLeft, mirrored(t1.Right + 1), 5);
  EXPECT_EQ(G->FGridState, gsColSizing);
  EXPECT_EQ(G->SizingIndex(), 1);
  TGuiDriver::MouseMove(G, mirrored(t1.Right + 21), 5);
  TGuiDriver::MouseUp(G, mbLeft, mirrored(t1.Right + 21), 5);
  EXPECT_EQ(G->ColWidths(1), t1.Width() + 20);

  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  G->SetColWidths(1, t1.Width());
  G->Repaint();
  EXPECT_EQ(G->MouseCoord(c32.Left + 5, c32.Top + 5), (TGridCoord{3, 2}));
  EXPECT_EQ(TGuiDriver::PixelAt(G, c01.Left + 25, c01.Top + 12), ColorToRGB(clBtnFace));
}

// Right to left the vertical bar stands along the left edge and the cells right of it, mirrored
// across the window's whole width: its arrows scroll as they do on the right, the horizontal bar
// starts right of it, the bottom left corner is the bars' corner box, and a point just right of
// the bar is in the last column that shows.
TEST_F(GridTest, RightToLeftTheVerticalScrollBarStandsAtTheLeft) {
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  G->SetColor(clWhite);
  const Integer sb = GetSystemMetrics(SM_CXVSCROLL);
  // Client coordinates, inside the 2-pixel client edge.
  const Integer w = G->Width() - 4, h = G->Height() - 4;
  const TGridCoord lastShown = G->MouseCoord(w - sb - 2, 30);
  ASSERT_GT(lastShown.X, 1);
  EXPECT_EQ(G->ClientAreaInWindow(), G->GetClientRect());
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  G->Repaint();
  EXPECT_EQ(G->GetClientRect(), Rect(0, 0, w - sb, h - sb));
  EXPECT_EQ(G->ClientAreaInWindow(), Rect(sb, 0, w, h - sb));
  // The trough below the thumb at the left; the fixed column at the right edge.
  EXPECT_EQ(TGuiDriver::PixelAt(G, sb / 2, h / 2), ColorToRGB(clScrollBar));
  EXPECT_EQ(TGuiDriver::PixelAt(G, w - 50, 30), ColorToRGB(clBtnFace));
  EXPECT_EQ(TGuiDriver::PixelAt(G, w - 125, 30), ColorToRGB(clWhite));
  EXPECT_EQ(TGuiDriver::PixelAt(G, sb / 2, h - sb / 2), ColorToRGB(clBtnFace));
  EXPECT_EQ(G->MouseCoord(sb + 1, 30), lastShown);
  // The lower arrow at the bottom of the left bar; the horizontal bar's left arrow right of it.
  TGuiDriver::Click(G, sb / 2, h - sb - 3);
  EXPECT_EQ(G->TopRow(), 2);
  G->SetLeftCol(3);
  TGuiDriver::Advance(1000);
  TGuiDriver::Click(G, sb + sb / 2, h - sb / 2);
  EXPECT_EQ(G->LeftCol(), 2);
  // The corner box takes a press and does nothing.
  TGuiDriver::Advance(1000);
  TGuiDriver::Click(G, sb / 2, h - sb / 2);
  EXPECT_EQ(G->LeftCol(), 2);
  EXPECT_EQ(G->TopRow(), 2);
}

TEST_F(GridTest, BadIndexesAndCountsAreRefused) {
  EXPECT_THROW(G->SetFixedCols(10), EInvalidGridOperation);
  EXPECT_THROW(G->SetLeftCol(0), EInvalidGridOperation);
  EXPECT_THROW(G->ColWidths(10), EInvalidGridOperation);
  EXPECT_THROW(G->MoveColRow(10, 1, true, true), EInvalidGridOperation);
  EXPECT_THROW(G->MoveColumn(0, 10), EInvalidGridOperation);
  // Shrinking the counts to the fixed ones leaves one scrolling-free cell and valid positions.
  G->SetColCount(0);
  EXPECT_EQ(G->ColCount(), 1);
  EXPECT_EQ(G->FixedCols(), 0);
  EXPECT_EQ(G->Col(), 0);
  EXPECT_EQ(G->CellRect(0, 1).Left, 0);
}

// A string grid whose cells of column 2 take a mask: three digits and a dash saved with the value.
class TMaskedGrid : public TStringGrid {
  FW_CLASS(TMaskedGrid, TStringGrid)
 public:
  using TStringGrid::TStringGrid;

 protected:
  std::string GetEditMask(Integer C, Integer) override { return C == 2 ? "000-0;1;_" : ""; }
};

TEST_F(GuiTest, TheInplaceEditorTypesThroughTheCellsEditMask) {
  auto* f = new TForm(Application);
  f->SetBounds(0, 0, 400, 300);
  auto* g = new TMaskedGrid(f);
  g->SetParent(f);
  g->SetOptions(TGridOptions(g->Options()).Include(goEditing));
  f->Show();
  g->SetFocus();
  g->SetCol(2);
  TGuiDriver::PressKey(VK_F2);
  TInplaceEdit* e = g->InplaceEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->EditMask(), "000-0;1;_");
  EXPECT_EQ(e->EditText(), "___-_");
  // Letters are refused by the mask; the literal is stepped over; the cell gets the value.
  TGuiDriver::TypeText("12x34");
  EXPECT_EQ(e->EditText(), "123-4");
  EXPECT_EQ(g->Cells(2, 1), "123-4");
  EXPECT_GE(Dialogs->BeepCount(), 1);
  // The next column has no mask: plain typing, and the old mask is gone.
  TGuiDriver::PressKey(VK_RETURN);
  g->SetCol(3);
  TGuiDriver::PressKey(VK_F2);
  EXPECT_EQ(e->EditMask(), "");
  TGuiDriver::TypeText("ab-c");
  EXPECT_EQ(g->Cells(3, 1), "ab-c");
  // Back on the masked cell the stored value is laid into the mask again.
  TGuiDriver::PressKey(VK_RETURN);
  g->SetCol(2);
  TGuiDriver::PressKey(VK_F2);
  EXPECT_EQ(e->EditText(), "123-4");
}

TEST_F(GridTest, AWrappedEditorShowsItsSelectionAndCaretOnTheLineTheyAreOn) {
  G->SetOptions(TGridOptions(G->Options()).Include(goEditing));
  G->SetRowHeights(1, 60);
  G->Cell(1, 1) = "wrap these words";
  Key(VK_F2);
  TInplaceEdit* e = G->InplaceEditor();
  ASSERT_NE(e, nullptr);
  e->SetWordWrap(true);
  e->SetColor(clWhite);
  ASSERT_TRUE(e->Focused());
  TRect fr = e->FormattingRect();
  Integer h = TextMetrics().Metrics(e->Font()->LogFont()).tmHeight;
  auto count = [&](Integer Y0, Integer Y1, COLORREF C) {
    Integer n = 0;
    for (Integer y = Y0; y < Y1; ++y)
      for (Integer x = fr.Left; x < fr.Right; ++x) n += TGuiDriver::PixelAt(e, x, y) == C ? 1 : 0;
    return n;
  };
  const COLORREF hi = ColorToRGB(clHighlight);
  // Everything selected: the highlight runs over every line the text wraps to.
  e->SelectAll();
  TGuiDriver::WaitIdle();
  EXPECT_GT(count(fr.Top, fr.Top + h, hi), 0);
  EXPECT_GT(count(fr.Top + h, fr.Top + 2 * h, hi), 0);
  // A selection of the last word only: nothing highlighted on the first line.
  e->SetSelStart(11);
  e->SetSelLength(5);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(count(fr.Top, fr.Top + h, hi), 0);
  EXPECT_GT(count(fr.Top + h, fr.Top + 3 * h, hi), 0);
  // The caret at the end stands after the last character of the last line.
  e->SetSelStart(16);
  TGuiDriver::WaitIdle();
  std::vector<std::string> pieces = WrapLine(e->Font(), e->Text(), fr.Width());
  ASSERT_GE(pieces.size(), 2u);
  Integer lastY = fr.Top + static_cast<Integer>(pieces.size() - 1) * h;
  Integer caretX = fr.Left + TextMetrics().TextWidth(e->Font()->LogFont(), pieces.back());
  EXPECT_EQ(TGuiDriver::PixelAt(e, caretX, lastY + h / 2), ColorToRGB(clWindowText));
  EXPECT_EQ(count(fr.Top, fr.Bottom, hi), 0);
  // At the start of the text it is on the first line instead.
  e->SetSelStart(0);
  TGuiDriver::WaitIdle();
  EXPECT_NE(TGuiDriver::PixelAt(e, caretX, lastY + h / 2), ColorToRGB(clWindowText));
}

TEST_F(GuiTest, AStringGridKeepsItsCellsThroughMovesResizesAndEditing) {
  auto* f = new TForm(Application);
  f->SetBounds(0, 0, 500, 300);
  auto* g = new TStringGrid(f);
  g->SetParent(f);
  g->SetColCount(7);
  g->SetFixedCols(0);
  g->SetFixedRows(0);
  f->Show();
  for (Integer c = 0; c < 7; ++c) g->SetCells(c, 0, "c" + std::to_string(c));
  g->SetCells(6, 4, "corner");
  EXPECT_EQ(g->Cells(3, 0), "c3");
  EXPECT_EQ(g->Cells(3, 3), "");
  EXPECT_THROW(g->Cells(7, 0), EInvalidGridOperation);
  EXPECT_THROW(g->SetCells(0, -1, "x"), EInvalidGridOperation);
  // Default drawing writes the text in the cell: ink where "c1" stands.
  g->SetColor(clWhite);
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(g->Width(), g->Height());
  g->PaintTo(bmp.Canvas()->Handle(), -g->FrameWidth(), -g->FrameWidth());  // client coordinates
  auto inkIn = [&](const TRect& R) {
    Integer ink = 0;
    for (Integer y = R.Top; y < R.Bottom; ++y) {
      const Byte* row = static_cast<const Byte*>(bmp.ScanLine(y));
      for (Integer x = R.Left; x < R.Right; ++x) ink += row[3 * x] < 128 ? 1 : 0;
    }
    return ink;
  };
  EXPECT_GT(inkIn(g->CellRect(1, 0)), 0);
  EXPECT_EQ(inkIn(g->CellRect(2, 2)), 0);  // an empty cell
  // A moved column takes its cells along.
  g->MoveColumn(1, 4);
  std::vector<std::string> row;
  for (Integer c = 0; c < 7; ++c) row.push_back(g->Cells(c, 0));
  EXPECT_EQ(row, (std::vector<std::string>{"c0", "c2", "c3", "c4", "c1", "c5", "c6"}));
  // Cells beyond a shrunk grid are gone when it grows again.
  g->SetRowCount(3);
  g->SetRowCount(5);
  EXPECT_EQ(g->Cells(6, 4), "");
  // The editor edits the cell.
  g->SetOptions(TGridOptions(g->Options()).Include(goEditing));
  g->SetFocus();
  g->SetCol(5);
  g->SetRow(2);
  TGuiDriver::TypeText("typed");
  TGuiDriver::PressKey(VK_RETURN);
  EXPECT_EQ(g->Cells(5, 2), "typed");
}

// A grid that shows the work its size changes did.
class TCountingGrid : public TStringGrid {
  FW_CLASS(TCountingGrid, TStringGrid)
 public:
  using TStringGrid::CellVisits;
  using TStringGrid::TStringGrid;
};

// Filling a grid by growing it one row at a time (as a buffer of rows read from a table is filled)
// costs nothing per row for the cells already in it; a shrink looks only at what it drops.
TEST_F(GuiTest, AStringGridGrowsRowByRowWithoutLookingAtItsCells) {
  auto* f = new TForm(Application);
  auto* g = new TCountingGrid(f);
  g->SetParent(f);
  g->SetVisible(false);
  g->SetFixedCols(0);
  g->SetFixedRows(0);
  g->SetColCount(7);
  f->Show();
  constexpr Integer Rows = 5000;
  for (Integer r = 0; r < Rows; ++r) {
    g->SetRowCount(r + 1);
    for (Integer c = 0; c < 7; ++c) g->SetCells(c, r, std::to_string(r) + "/" + std::to_string(c));
  }
  EXPECT_EQ(g->CellVisits(), 0u);
  EXPECT_EQ(g->Cells(6, Rows - 1), std::to_string(Rows - 1) + "/6");
  // Dropping the last 10 rows visits those 70 cells and each of the 7 columns once.
  g->SetRowCount(Rows - 10);
  EXPECT_EQ(g->CellVisits(), 70u + 7);
  EXPECT_EQ(g->Cells(6, Rows - 11), std::to_string(Rows - 11) + "/6");
  // Dropping two columns visits their cells only.
  g->SetColCount(5);
  EXPECT_EQ(g->CellVisits(), 77u + 2 * (Rows - 10));
  g->SetColCount(7);
  g->SetRowCount(Rows);
  EXPECT_EQ(g->Cells(5, 0), "");
  EXPECT_EQ(g->Cells(6, Rows - 1), "");
  EXPECT_EQ(g->Cells(4, Rows - 11), std::to_string(Rows - 11) + "/4");
}

TEST_F(GridTest, ChildrenAreReportedForTheirOwnerButNeverTheInplaceEditor) {
  auto* onGrid = new TEdit(Form);  // stored with the form, placed on the grid
  onGrid->SetParent(G);
  auto* gridOwned = new TEdit(G);
  gridOwned->SetParent(G);
  auto* data = new TComponent(Form);
  G->SetOptions(TGridOptions(G->Options()).Include(goEditing));
  Key(VK_F2);
  ASSERT_NE(G->InplaceEditor(), nullptr);
  auto children = [](TComponent* Of, TComponent* Root) {
    std::vector<TComponent*> out;
    Of->GetChildren([&](TComponent* C) { out.push_back(C); }, Root);
    return out;
  };
  EXPECT_EQ(children(G, Form), std::vector<TComponent*>{onGrid});
  EXPECT_EQ(children(G, G), std::vector<TComponent*>{gridOwned});
  // The form as the root: its own child controls, then what it owns that has no parent.
  EXPECT_EQ(children(Form, Form), (std::vector<TComponent*>{G, data}));
  EXPECT_TRUE(children(data, Form).empty());
}

}  // namespace
