// The data grid under the mouse: title buttons, column drags and their write-back to the column
// list, column and row resizing, clicks on cells and the wheel, link cells opened through the shell
// (only web and mail links), the link hover, and cell hints with their timer.
#include <gtest/gtest.h>

#include "framework/gui/Desktop.h"
#include "tests/controls/DbGridFixture.h"

namespace {

using gridtest::DbGridTest;

class GridMouseTest : public DbGridTest {
 protected:
  void SetUp() override {
    DbGridTest::SetUp();
    Form->SetBounds(10, 10, 1150, 400);
    Grid->SetBounds(0, 0, 1120, 300);
    SetBoardColumns();
    AddRows({{"Adams", "In", "?", "", "Sales", "Home#http://example.org/adams"},
             {"Baker", "Lunch", "1:00 PM", "", "Accounting and Finance Department", "baker@example"},
             {"Clark", "In", "", "", "Office", "file:///etc/passwd"}});
    OpenFocused();
  }
  void TearDown() override {
    SetUrlOpener(nullptr);
    DbGridTest::TearDown();
  }
  TPoint Centre(Integer ACol, Integer ARow) {
    const TRect r = Grid->CellRect(ACol, ARow);
    return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  void Down(TPoint P) { TGuiDriver::MouseDown(Grid, mbLeft, P.X, P.Y); }
  void Move(TPoint P) { TGuiDriver::MouseMove(Grid, P.X, P.Y); }
  // A release; the clock moves on so that the next press is no double click.
  void Up(TPoint P) {
    TGuiDriver::MouseUp(Grid, mbLeft, P.X, P.Y);
    TGuiDriver::Advance(1000);
  }
  std::string Line(Integer I) { return Grid->Selected()->Get(I); }
};

TEST_F(GridMouseTest, ATitleClickFiresItsButtonAndADragOfTwoPixelsIsStillAClick) {
  Grid->SetTitleButtons(true);
  std::vector<std::string> clicks;
  Grid->OnTitleButtonClick = [&](TObject*, const std::string& Name) { clicks.push_back(Name); };
  const TPoint p = Centre(3, 0);
  Down(p);
  EXPECT_EQ(Grid->ClickedTitleColumn(), 3);
  Up(p);
  EXPECT_EQ(clicks, std::vector<std::string>{"Back_At"});
  EXPECT_EQ(Grid->ClickedTitleColumn(), -1);
  Down(p);
  Move(TPoint{p.X + 2, p.Y + 2});
  Up(TPoint{p.X + 2, p.Y + 2});
  EXPECT_EQ(clicks.size(), 2u);
  EXPECT_EQ(Line(2).substr(0, 7), "Back_At");
  // A release outside the pressed title is no click.
  Down(p);
  Up(TPoint{p.X, Grid->Height() - 20});
  EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(GridMouseTest, DraggingATitleMovesTheColumnInTheColumnList) {
  Grid->SetTitleButtons(true);
  Integer clicks = 0;
  Grid->OnTitleButtonClick = [&](TObject*, const std::string&) { ++clicks; };
  std::vector<std::pair<Integer, Integer>> moved;
  Grid->OnColumnMoved = [&](TObject*, Integer From, Integer To) { moved.push_back({From, To}); };
  const TPoint from = Centre(3, 0);  // Back_At
  const TPoint to = Centre(4, 0);    // Return_Date
  Down(from);
  Move(TPoint{from.X + 10, from.Y});
  EXPECT_TRUE(Grid->DraggingColumn());
  EXPECT_NE(Grid->DragImage(), nullptr);
  Move(to);
  Up(to);
  EXPECT_FALSE(Grid->DraggingColumn());
  EXPECT_EQ(Grid->DragImage(), nullptr);
  EXPECT_EQ(Line(2).substr(0, 11), "Return_Date");
  EXPECT_EQ(Line(3).substr(0, 7), "Back_At");
  EXPECT_EQ(Grid->GetColumnFieldName(4), "Back_At");
  EXPECT_EQ(moved, (std::vector<std::pair<Integer, Integer>>{{2, 3}}));
  EXPECT_EQ(clicks, 0);
}

TEST_F(GridMouseTest, AResizedColumnWritesItsWidthBack) {
  // Return_Date: 12 characters of 7 pixels + 4.
  const TRect r = Grid->CellRect(4, 0);
  ASSERT_EQ(r.Width(), 88);
  Down(TPoint{r.Right, r.Top + 5});
  Move(TPoint{r.Right + 14, r.Top + 5});
  Up(TPoint{r.Right + 14, r.Top + 5});
  // (102 - 4 + max(0, 7 div 2 - 3)) div 7 = 14 characters.
  EXPECT_EQ(Line(3), "Return_Date\t14\tRETURN  DATE\tF");
  EXPECT_EQ(Grid->ColWidths(4), 14 * 7 + 4);
  // The other lines keep their widths (in whole characters).
  EXPECT_EQ(Line(0), "EmpName\t22\tNAME\tT");
}

TEST_F(GridMouseTest, ARowDragSetsTheRowHeightPercentNeverBelowTheFloor) {
  TxqDBGridOptions o = Grid->Options();
  o.Include(dgRowResize);
  Grid->SetOptions(o);
  ASSERT_EQ(Grid->DefaultRowHeight(), 18);  // "W" 15 + 2 + row line
  const TRect r = Grid->CellRect(0, 1);
  Down(TPoint{5, r.Bottom});
  Move(TPoint{5, r.Bottom + 9});
  Up(TPoint{5, r.Bottom + 9});
  EXPECT_EQ(Grid->RowHeightPercent(), 150);
  EXPECT_EQ(Grid->DefaultRowHeight(), 27);
  // RowHeightPercent 150 set by the program is the floor of later drags.
  Grid->SetRowHeightPercent(150);
  const TRect r2 = Grid->CellRect(0, 1);
  Down(TPoint{5, r2.Bottom});
  Move(TPoint{5, r2.Bottom - 12});
  Up(TPoint{5, r2.Bottom - 12});
  EXPECT_EQ(Grid->RowHeightPercent(), 150);
  EXPECT_EQ(Grid->DefaultRowHeight(), 27);
}

TEST_F(GridMouseTest, AClickMovesToTheRecordAndTheColumn) {
  Integer rowChanges = 0;
  Grid->OnRowChanged = [&](TObject*) { ++rowChanges; };
  Down(Centre(6, 3));
  Up(Centre(6, 3));
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Clark");
  EXPECT_EQ(Grid->GetCurrentDataColumn(), 5);
  EXPECT_EQ(rowChanges, 1);
  // A click on a title row's indicator corner moves nothing.
  Down(Centre(0, 0));
  Up(Centre(0, 0));
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Clark");
}

TEST_F(GridMouseTest, LinkCellsOpenWebAndMailLinksOnly) {
  std::vector<std::string> opened;
  SetUrlOpener([&](const std::string& Url) {
    opened.push_back(Url);
    return true;
  });
  // The login column, wide enough for the links.
  Grid->Selected()->Add("Logon\t25\tLOGON\tF");
  Grid->ControlType()->Add("Logon;URL-Link;");
  Grid->LayoutChanged();
  const Integer col = 8;
  ASSERT_GT(Grid->CellRect(col, 1).Width(), 0);
  struct Case {
    std::string Value;
    std::string Opened;  // empty: refused
  };
  const Case cases[] = {
      {"Home#http://ex.org/adams", "http://ex.org/adams"},
      {"http://example.org", "http://example.org"},
      {"baker@example", "MailTo:baker@example"},
      {"someone@example.com", "MailTo:someone@example.com"},
      {"mailto:x@y.org", "mailto:x@y.org"},
      {"first.last@example.com", ""},  // a dotted local part is handed over unprefixed: no scheme
      {"@example.com", ""},
      {"file:///etc/passwd", ""},
      {"/bin/sh", ""},
      {"javascript:alert(1)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    Table->First();
    Table->Edit();
    Table->FieldByName("Logon")->SetAsString(c.Value);
    Table->Post();
    opened.clear();
    const Integer beeps = Dialogs->BeepCount();
    Down(Centre(col, 1));
    Up(Centre(col, 1));
    if (c.Opened.empty()) {
      EXPECT_TRUE(opened.empty());
      EXPECT_GT(Dialogs->BeepCount(), beeps);
    } else {
      EXPECT_EQ(opened, std::vector<std::string>{c.Opened});
    }
  }
  // A handler may change the link or open it itself.
  Grid->OnURLOpen = [](TObject*, std::string& Link, TField*, bool& UseDefault) {
    UseDefault = Link.find("example.org") == std::string::npos;
    Link = "https://other.example.net";
  };
  Table->First();
  Table->Edit();
  Table->FieldByName("Logon")->SetAsString("Home#http://example.org");
  Table->Post();
  opened.clear();
  Down(Centre(col, 1));
  Up(Centre(col, 1));
  EXPECT_TRUE(opened.empty());
}

TEST_F(GridMouseTest, TheLinkUnderTheMouseTurnsRedWithAHandCursor) {
  Grid->ControlType()->Add("Situation;URL-Link;");
  Grid->LayoutChanged();
  const auto colours = [&](const TRect& r, Integer& Red, Integer& Blue) {
    const TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Grid);
    Red = Blue = 0;
    for (Integer y = r.Top; y < r.Bottom; ++y)
      for (Integer x = r.Left; x < r.Right; ++x) {
        const COLORREF c = px.At(x, y);
        if (GetRValue(c) > 150 && GetGValue(c) < 100 && GetBValue(c) < 100) ++Red;
        if (GetBValue(c) > 150 && GetRValue(c) < 100 && GetGValue(c) < 100) ++Blue;
      }
  };
  const TRect r = Grid->CellRect(2, 2);
  Integer red = 0, blue = 0;
  colours(r, red, blue);
  EXPECT_EQ(red, 0);
  EXPECT_GT(blue, 0);
  Move(Centre(2, 2));
  EXPECT_EQ(Grid->Cursor(), crHandPoint);
  EXPECT_EQ(Grid->HoveredLinkCell(), (TGridCoord{2, 2}));
  colours(r, red, blue);
  EXPECT_GT(red, 0);
  EXPECT_EQ(blue, 0);
  Move(Centre(3, 2));
  EXPECT_EQ(Grid->Cursor(), crDefault);
  EXPECT_EQ(Grid->HoveredLinkCell(), (TGridCoord{-1, -1}));
}

TEST_F(GridMouseTest, ACellHintShowsTextThatDoesNotFitUntilSeventeenTicks) {
  TxqDBGridOptions o = Grid->Options();
  o.Include(dgShowCellHint);
  Grid->SetOptions(o);
  Table->Next();
  Table->Edit();
  Table->FieldByName("EmpName")->SetAsString("Bartholomew Baker-Smythe");
  Table->Post();
  Table->First();
  // Adams fits his cell: no hint.
  Move(Centre(1, 1));
  EXPECT_EQ(Grid->CellHint(), nullptr);
  // The long name does not.
  Move(Centre(1, 2));
  ASSERT_NE(Grid->CellHint(), nullptr);
  EXPECT_TRUE(Grid->CellHint()->Visible());
  EXPECT_EQ(Grid->CellHint()->Text(), "Bartholomew Baker-Smythe");
  const TRect cell = Grid->CellRect(1, 2);
  const TPoint origin = Grid->ClientToScreen(TPoint{cell.Left, cell.Top - 1});
  EXPECT_EQ(Grid->CellHint()->Left(), origin.X);
  EXPECT_EQ(Grid->CellHint()->Top(), origin.Y);
  EXPECT_GT(Grid->CellHint()->Width(), cell.Width());
  for (Integer i = 0; i < 16; ++i) TGuiDriver::Advance(250);
  ASSERT_NE(Grid->CellHint(), nullptr);
  EXPECT_EQ(Grid->HintTicks(), 16);
  TGuiDriver::Advance(250);
  EXPECT_EQ(Grid->CellHint(), nullptr);
  // Leaving the cell hides a hint at once.
  Move(Centre(2, 1));
  Move(Centre(1, 2));
  ASSERT_NE(Grid->CellHint(), nullptr);
  Move(Centre(2, 2));
  EXPECT_EQ(Grid->CellHint(), nullptr);
}

TEST_F(GridMouseTest, TwoColumnsOfOneGroupShareAHeaderThatClicksAsTheGroup) {
  Grid->Selected()->Put(2, "Back_At\t12\tTIME\tF\tRETURN");
  Grid->Selected()->Put(3, "Return_Date\t12\tDATE\tF\tRETURN");
  Grid->SetTitleLines(2);
  Grid->SetTitleButtons(true);
  Grid->LayoutChanged();
  std::vector<std::string> clicks;
  Grid->OnTitleButtonClick = [&](TObject*, const std::string& Name) { clicks.push_back(Name); };
  const TRect a = Grid->CellRect(3, 0), b = Grid->CellRect(4, 0);
  const Integer half = a.Height() / 2;
  TRect header;
  Integer last = 0, first = 0;
  Grid->GetGroupHeaderRect(3, 0, header, true, last, first);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(header.Left, a.Left);
  EXPECT_EQ(header.Right, b.Right);
  EXPECT_EQ(header.Bottom, a.Top + half);
  // No line through the header between the two, a dark edge between their own titles.
  const TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Grid);
  // (below the capitals of the centred group name, above the header's bottom edge)
  EXPECT_EQ(px.At(a.Right, a.Top + half - 2), ColorToRGB(Grid->TitleColor()));
  EXPECT_EQ(px.At(a.Right, a.Top + half + 4), ColorToRGB(Grid->LineColors()->FixedColor()));
  // The header half clicks as the group, the lower half as the column.
  Down(TPoint{b.Left + 5, a.Top + 4});
  Up(TPoint{b.Left + 5, a.Top + 4});
  Down(TPoint{a.Left + 5, a.Top + half + 4});
  Up(TPoint{a.Left + 5, a.Top + half + 4});
  EXPECT_EQ(clicks, (std::vector<std::string>{"RETURN", "Back_At"}));
  // A group member is dragged only within its group: dropped on the name column it stays.
  Down(TPoint{a.Left + 10, a.Top + half + 4});
  Move(TPoint{Centre(1, 0).X, a.Top + half + 4});
  Up(TPoint{Centre(1, 0).X, a.Top + half + 4});
  EXPECT_EQ(Line(1).substr(0, 9), "Situation");
  EXPECT_EQ(Line(3).substr(0, 11), "Return_Date");
}

// A grid recording the selection calls of the mouse; while a range selection is under way its
// SelectRecord may set the anchor itself (as the published grid's does).
class TRangeGrid : public gridtest::TTestDBGrid {
  FW_CLASS(TRangeGrid, gridtest::TTestDBGrid)
 public:
  explicit TRangeGrid(TComponent* AOwner) : TTestDBGrid(AOwner) {}
  std::vector<std::string> Calls;
  bool AnchorOnSelect = false;

 protected:
  void SelectRecord() override {
    Calls.push_back("select");
    if (AnchorOnSelect && RangeSelecting()) SetRangeAnchor("own anchor");
  }
  void UnselectRecord() override { Calls.push_back("unselect"); }
  void UnselectAll() override { Calls.push_back("unselect all"); }
};

class GridRangeSelectTest : public DbGridTest {
 protected:
  void SetUp() override {
    DbGridTest::SetUp();
    Range = ReplaceGrid<TRangeGrid>();
    SetBoardColumns();
    AddSampleRows();
    TxqDBGridOptions o = Grid->Options();
    o.Include(dgMultiSelect);
    Grid->SetOptions(o);
    OpenFocused();
  }
  // A press and release on the name cell of a grid row with the modifier keys held.
  void ClickRow(Integer Row, TShiftState Shift) {
    const TRect r = Grid->CellRect(1, Row);
    if (Shift.Contains(ssShift)) TGuiDriver::KeyDown(VK_SHIFT);
    if (Shift.Contains(ssCtrl)) TGuiDriver::KeyDown(VK_CONTROL);
    TGuiDriver::MouseDown(Grid, mbLeft, r.Left + 5, r.Top + 5);
    TGuiDriver::MouseUp(Grid, mbLeft, r.Left + 5, r.Top + 5);
    if (Shift.Contains(ssCtrl)) TGuiDriver::KeyUp(VK_CONTROL);
    if (Shift.Contains(ssShift)) TGuiDriver::KeyUp(VK_SHIFT);
    TGuiDriver::Advance(1000);
  }
  TRangeGrid* Range = nullptr;
};

TEST_F(GridRangeSelectTest, AModifiedClickStartsARangeSelectionAnchoredOnTheClickedRecord) {
  struct TCase {
    TxqMultiSelectOptions Options;
    TShiftState Shift;
    bool AnchorOnSelect;
    std::vector<std::string> Calls;
    bool Ranging;
    const char* Anchor;  // "" none, "clicked", or the grid's own
  };
  const TCase cases[] = {
      {{msoShiftSelect}, {}, false, {}, false, ""},
      {{msoShiftSelect}, {ssShift}, false, {"select"}, true, "clicked"},
      {{msoShiftSelect}, {ssCtrl}, false, {"select"}, true, "clicked"},
      {{msoShiftSelect, msoAutoUnselect}, {}, false, {"unselect all", "select"}, true, "clicked"},
      {{msoAutoUnselect}, {}, false, {"unselect all", "select"}, false, ""},
      {{}, {ssShift}, false, {"select"}, false, ""},
      // The selection made during the press set the anchor itself.
      {{msoShiftSelect}, {ssShift}, true, {"select"}, true, "own anchor"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Calls) + (c.AnchorOnSelect ? " own" : ""));
    Table->First();
    Range->SetRangeSelecting(c.AnchorOnSelect);
    Range->SetRangeAnchor("");
    Range->MultiSelectOptions = c.Options;
    Range->AnchorOnSelect = c.AnchorOnSelect;
    // A click on the record being edited: a range selection posts the edit first.
    Table->Edit();
    Table->FieldByName("Job_Site")->SetAsString("posted \"first\"; it's stored");
    ClickRow(1, c.Shift);
    EXPECT_EQ(Table->State(), c.Ranging ? dsBrowse : dsEdit);
    if (Table->State() == dsEdit) Table->Cancel();
    Range->Calls.clear();
    ClickRow(2, c.Shift);
    EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Baker");
    EXPECT_EQ(Table->State(), dsBrowse);
    EXPECT_EQ(Range->Calls, c.Calls);
    EXPECT_EQ(Range->RangeSelecting(), c.Ranging);
    const std::string anchor = std::string(c.Anchor) == "clicked" ? Table->GetBookmark() : std::string(c.Anchor);
    EXPECT_EQ(Range->RangeAnchor(), anchor);
  }
  Table->First();
  EXPECT_EQ(Table->FieldByName("Job_Site")->AsString(), "posted \"first\"; it's stored");
}

}  // namespace
