// The data grid's model: data link and field map, the column list and its widths, row heights,
// the proportional pass, the editing decisions and the record window.
#include <gtest/gtest.h>

#include "controls/common/Xqintl.h"
#include "framework/rtl/Exceptions.h"
#include "tests/controls/DbGridFixture.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

using gridtest::DbGridTest;

WPARAM Thumb(Integer Pos) { return static_cast<WPARAM>(SB_THUMBPOSITION | (Pos << 16)); }

// A data set that knows no record numbers.
class TUnsequencedDataSet : public TMemDataSet {
 public:
  bool IsSequenced() override { return false; }
};

TEST_F(DbGridTest, ColumnWidthsTitlesAndMissingFieldsFromTheColumnList) {
  AddPeople(3);
  TStringList l;
  for (const char* line : {"EmpName\t22\tNAME\tT", "Nowhere\t5\tX\tF", "Job_Site\t32\tNOTES   (double click to open)",
                           "AM_PM\t2\t\tF"})
    l.Add(line);
  Grid->SetSelected(&l);
  Grid->SetUseTFields(false);
  Grid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  // The line of the missing field is gone for good; the others are columns in list order.
  ASSERT_EQ(Grid->Selected()->Count(), 3);
  EXPECT_EQ(Grid->GetMappedFieldCount(), 3);
  EXPECT_EQ(Grid->ColCount(), 4);  // with the indicator
  EXPECT_EQ(Grid->GetColumnFieldName(1), "EmpName");
  EXPECT_EQ(Grid->GetColumnFieldName(2), "Job_Site");
  // W0 = 7: width x 7 + 4; a title wider than that widens its column (title width + 4).
  EXPECT_EQ(Grid->ColWidths(1), 22 * 7 + 4);
  EXPECT_EQ(Grid->ColWidths(2), std::max(32 * 7 + 4, 30 * 7 + 4));
  // An empty title part draws nothing and measures nothing: the width stays.
  EXPECT_EQ(Grid->ColWidths(3), 2 * 7 + 4);
  // Read-only "T" or a read-only field: no tab stop.
  EXPECT_FALSE(Grid->TabStops(1));
  EXPECT_TRUE(Grid->TabStops(2));
  // A long title with the limit off is not measured.
  Grid->SetOptions(TxqDBGridOptions(Grid->Options()).Include(dgNoLimitColSize));
  EXPECT_EQ(Grid->ColWidths(2), 32 * 7 + 4);

  // Column objects: a line with three parts reads as read-only F; the writer adds the fourth part
  // and writes the group only when it is not empty.
  TxqColumn* notes = Grid->ColumnByName("job_site");
  EXPECT_FALSE(notes->GetReadOnly());
  notes->SetDisplayWidth(40);
  EXPECT_EQ(Grid->Selected()->Get(1), "Job_Site\t40\tNOTES   (double click to open)\tF");
  EXPECT_EQ(Grid->ColWidths(2), 40 * 7 + 4);
  SetSelectedEntryPart(Grid->Selected(), "EmpName", "Who", -1, 4);
  EXPECT_EQ(Grid->Selected()->Get(0), "EmpName\t22\tNAME\tT\tWho");
  EXPECT_EQ(Grid->ColumnByName("EmpName")->GetGroupName(), "Who");
  // An unknown name gives the dummy column: empty answers, writes ignored.
  TxqColumn* dummy = Grid->ColumnByName("Nobody");
  EXPECT_TRUE(dummy->IsDummy());
  EXPECT_EQ(dummy->GetDisplayWidth(), 0);
  EXPECT_EQ(dummy->GetDisplayLabel(), "");
  dummy->SetDisplayWidth(9);
  EXPECT_EQ(Grid->Selected()->Count(), 3);

  // UseTFields shows every visible field of the data set in field order.
  Grid->SetUseTFields(true);
  EXPECT_EQ(Grid->GetMappedFieldCount(), Table->FieldCount());
  EXPECT_EQ(Grid->GetColumnFieldName(1), Table->Fields()->Fields(0)->FieldName());
}

TEST_F(DbGridTest, RowAndTitleHeightsFollowTheFontAndPercent) {
  Grid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  struct Case {
    Integer Percent;
    Integer TitleLines;
    Integer Row;
    Integer Title;
  };
  // "W" is 15 pixels: (15 + 2 + 1) x percent div 100; titles "W" x lines + 4.
  const Case cases[] = {{100, 1, 18, 19}, {105, 1, 18, 19}, {150, 1, 27, 19}, {100, 2, 18, 34}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Percent);
    Grid->SetRowHeightPercent(c.Percent);
    Grid->SetTitleLines(c.TitleLines);
    EXPECT_EQ(Grid->DefaultRowHeight(), c.Row);
    EXPECT_EQ(Grid->RowHeights(0), c.Title);
  }
  // Without row lines (and with them disabled on fixed cells) the line drops out of the row.
  Grid->SetTitleLines(1);
  Grid->SetRowHeightPercent(100);
  TxqDBGridOptions o = Grid->Options();
  o.Exclude(dgRowLines).Include(dgRowLinesDisableFixed);
  Grid->SetOptions(o);
  EXPECT_FALSE(Grid->RowLinesVisible());
  EXPECT_EQ(Grid->DefaultRowHeight(), 17);
  EXPECT_EQ(Grid->RowHeights(0), 20);
}

TEST_F(DbGridTest, FieldMapGrowsByDoublingAndRefusesPast16380) {
  TMemDataSet ds;
  ds.FieldDefs()->Add("A", ftInteger);
  ds.Open();
  TDataSource src(nullptr);
  src.SetDataSet(&ds);
  TxqGridDataLink* link = Grid->DataLink();
  Grid->SetDataSource(&src);
  link->ClearFieldMap();
  EXPECT_FALSE(link->AddFieldMapping("Missing"));
  EXPECT_EQ(link->FieldMapSize(), 0);
  const std::pair<Integer, Integer> growth[] = {{1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {8193, 16380}};
  for (auto [count, size] : growth) {
    while (link->FieldCount() < count) ASSERT_TRUE(link->AddFieldMapping("A"));
    EXPECT_EQ(link->FieldMapSize(), size) << count;
  }
  while (link->FieldCount() < 16380) link->AddFieldMapping("A");
  try {
    link->AddFieldMapping("A");
    FAIL() << "no error";
  } catch (const EInvalidGridOperation& E) {
    EXPECT_EQ(E.Message, "Grid requested to display more than 256 columns");
  }
  EXPECT_EQ(link->FieldCount(), 16380);
  EXPECT_EQ(link->GetMappedField(16379), ds.FieldByName("A"));
  EXPECT_EQ(link->GetMappedField(16380), nullptr);
  Grid->SetDataSource(nullptr);
}

TEST_F(DbGridTest, ProportionalColumnsFillTheWidthAndWriteTheirWidthsBack) {
  AddPeople(2);
  TStringList l;
  for (const char* line : {"EmpName\t10\tNAME\tT", "Situation\t20\tSTATUS\tT", "AM_PM\t10\tDEPT\tF"}) l.Add(line);
  Grid->SetSelected(&l);
  Grid->SetUseTFields(false);
  Grid->SetShowVertScrollBar(false);
  Grid->SetOptions(TxqDBGridOptions(Grid->Options()).Include(dgProportionalColResize).Exclude(dgIndicator));
  Grid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  for (Integer width : {600, 800, 450}) {
    SCOPED_TRACE(width);
    Grid->SetWidth(width);
    const Integer available = Grid->ClientWidth() - 2;
    Integer total = 0;
    for (Integer c = 0; c < Grid->ColCount(); ++c) total += Grid->ColWidths(c) + 1;
    // The columns fill the available width exactly, the last one taking the rest.
    EXPECT_EQ(total - 1, available);
    // The middle column keeps about twice the others' share, and Selected holds the new widths.
    EXPECT_GT(Grid->ColWidths(1), Grid->ColWidths(0) * 3 / 2);
    for (Integer c = 0; c < 2; ++c)
      EXPECT_EQ(Grid->ColumnByIndex(c)->GetDisplayWidth(), (Grid->ColWidths(c) - 4) / 7) << c;
  }
}

TEST_F(DbGridTest, CanEditModifyDecisionTable) {
  Grid->SetDataSource(Source);
  SetBoardColumns();
  ShowForm();
  Table->Open();
  struct Case {
    const char* Name;
    bool Empty;
    bool AllowInsert;
    bool ReadOnly;
    Integer Column;  // grid column
    bool Expected;
  };
  const Case cases[] = {
      {"empty, no insert", true, false, false, 3, false},
      {"empty, insert allowed", true, true, false, 3, true},
      {"grid read-only", false, true, true, 3, false},
      {"read-only column T", false, true, false, 1, false},
      {"editable column", false, true, false, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (Table->State() != dsBrowse) Table->Cancel();
    if (!c.Empty && Table->IsEmpty()) AddPeople(1);
    Grid->KeyOptions = c.AllowInsert ? TxqDBGridKeyOptions{dgAllowInsert} : TxqDBGridKeyOptions{};
    Grid->ReadOnly = c.ReadOnly;
    Grid->SetCol(c.Column);
    EXPECT_EQ(Grid->CanEditModify(), c.Expected);
    EXPECT_EQ(Table->State() == dsEdit || Table->State() == dsInsert, c.Expected);
    EXPECT_EQ(Grid->DataLink()->Modified(), c.Expected);
  }
}

TEST_F(DbGridTest, StoringEditTextByFieldKind) {
  AddPeople(1);
  Grid->SetDataSource(Source);
  SetBoardColumns();
  ShowForm();
  Table->Open();
  LibraryIntl()->DefaultEpochYear = 1950;
  struct Case {
    Integer Column;
    std::string Text;
    std::string Field;
    std::string Stored;
  };
  const Case cases[] = {
      {4, "2/3/49", "Return_Date", "2/3/2049"},  // two-digit years by the epoch
      {4, "2/3/50", "Return_Date", "2/3/1950"},
      {4, "Feb/3/2001", "Return_Date", "2/3/2001"},
      {6, "a\"b'c;d", "AM_PM", "a\"b'c;d"},  // quotes and semicolons as typed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Grid->SetCol(c.Column);
    ASSERT_TRUE(Grid->CanEditModify());
    Grid->SetEditText(c.Column, 1, c.Text);
    Grid->CommitEdit();
    Table->Post();
    EXPECT_EQ(Table->FieldByName(c.Field)->DisplayText(), c.Stored);
  }
  // A bad date: the conversion error passes out, the link stays modified for the next write.
  Grid->SetCol(4);
  ASSERT_TRUE(Grid->CanEditModify());
  Grid->SetEditText(4, 1, "13/45/2020");
  EXPECT_THROW(Grid->CommitEdit(), Exception);
  EXPECT_TRUE(Grid->DataLink()->Modified());
  Table->Cancel();
}

TEST_F(DbGridTest, FormattedFloatIsParsedByTheDisplayFormat) {
  TMemDataSet ds;
  ds.FieldDefs()->Add("Amount", ftFloat);
  ds.FieldDefs()->Add("Count", ftInteger);
  ds.AddRow({Variant(1.0), Variant(1)});
  ds.Open();
  static_cast<TNumericField*>(ds.FieldByName("Amount"))->SetDisplayFormat("#,##0.00;(#,##0.00)");
  static_cast<TNumericField*>(ds.FieldByName("Count"))->SetDisplayFormat("#,##0");
  TDataSource src(nullptr);
  src.SetDataSet(&ds);
  Grid->SetDataSource(&src);
  ShowForm();
  const std::tuple<Integer, const char*, double> cases[] = {
      {1, "(1,234.50)", -1234.5}, {1, "2,000.25", 2000.25}, {2, "1,235", 1235}, {2, "7", 7}};
  for (auto [col, text, value] : cases) {
    SCOPED_TRACE(text);
    Grid->SetCol(col);
    ASSERT_TRUE(Grid->CanEditModify());
    Grid->SetEditText(col, 1, text);
    Grid->CommitEdit();
    EXPECT_DOUBLE_EQ(ds.Fields()->Fields(col - 1)->AsFloat(), value);
  }
  ds.Cancel();
  Grid->SetDataSource(nullptr);
}

TEST_F(DbGridTest, RowCountFollowsTheRecordsThatFit) {
  Grid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  EXPECT_EQ(Grid->RowCount(), 2);  // empty: one empty row under the titles
  Table->Close();
  AddPeople(3);
  Table->Open();
  EXPECT_EQ(Grid->RowCount(), 4);  // 3 records in room for more
  EXPECT_EQ(Grid->Row(), 1);
  Table->Close();
  AddPeople(40);
  Table->Open();
  // The link buffers as many records as rows fit.
  EXPECT_EQ(Grid->RowCount(), Grid->DataLink()->RecordCount() + 1);
  EXPECT_EQ(Grid->DataLink()->BufferCount(), Grid->VisibleRowCount());
  Table->Last();
  EXPECT_EQ(Grid->Row(), Grid->RowCount() - 1);
  Table->Close();
  EXPECT_EQ(Grid->RowCount(), 2);
  EXPECT_EQ(Grid->GetMappedFieldCount(), 0);
}

TEST_F(DbGridTest, VerticalScrollBarSequencedAndNot) {
  AddPeople(20);
  Grid->SetDataSource(Source);
  Grid->SetHeight(200);
  ShowForm();
  Table->Open();
  TScrollInfo info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  ASSERT_TRUE(GetScrollInfo(Grid->Handle(), SB_VERT, &info));
  const Integer visible = Grid->VisibleRowCount();
  EXPECT_EQ(info.nMin, 1);
  EXPECT_EQ(info.nMax, 20 + visible - 1);
  EXPECT_EQ(static_cast<Integer>(info.nPage), visible);
  EXPECT_EQ(info.nPos, 1);
  Table->MoveBy(4);
  GetScrollInfo(Grid->Handle(), SB_VERT, &info);
  EXPECT_EQ(info.nPos, 5);
  // Thumb: to a record number, then to the ends.
  Grid->Perform(WM_VSCROLL, Thumb(12), 0);
  EXPECT_EQ(Table->RecNo(), 12);
  Grid->Perform(WM_VSCROLL, Thumb(0), 0);
  EXPECT_EQ(Table->RecNo(), 1);
  Grid->Perform(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(Table->RecNo(), 2);
  Grid->Perform(WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_TRUE(Table->Eof());

  // A data set without record numbers: five steps.
  TUnsequencedDataSet ds;
  ds.FieldDefs()->Add("A", ftInteger);
  for (Integer i = 0; i < 30; ++i) ds.AddRow({Variant(i)});
  ds.Open();
  TDataSource src(nullptr);
  src.SetDataSet(&ds);
  Grid->SetDataSource(&src);
  GetScrollInfo(Grid->Handle(), SB_VERT, &info);
  EXPECT_EQ(info.nMin, 0);
  EXPECT_EQ(info.nMax, 4);
  EXPECT_EQ(info.nPos, 0);
  Grid->Perform(WM_VSCROLL, Thumb(2), 0);  // the middle: nothing
  EXPECT_TRUE(ds.Bof());
  Grid->Perform(WM_VSCROLL, Thumb(4), 0);
  EXPECT_TRUE(ds.Eof());
  GetScrollInfo(Grid->Handle(), SB_VERT, &info);
  EXPECT_EQ(info.nPos, 4);
  Grid->Perform(WM_VSCROLL, Thumb(0), 0);
  EXPECT_TRUE(ds.Bof());
  Grid->SetDataSource(nullptr);
}

TEST_F(DbGridTest, RowChangedFiresOncePerRecordAndNotForColumns) {
  AddPeople(5);
  Integer rowChanges = 0, cellChanges = 0, footerUpdates = 0;
  Grid->OnRowChanged = [&](TObject*) { ++rowChanges; };
  Grid->OnCellChanged = [&](TObject*) { ++cellChanges; };
  Grid->OnUpdateFooter = [&](TObject*) { ++footerUpdates; };
  Grid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  EXPECT_EQ(rowChanges, 1);  // no bookmark remembered yet
  EXPECT_GE(cellChanges, 1);  // a row change is a cell change too
  EXPECT_GE(footerUpdates, 1);
  const Integer cellsAtOpen = cellChanges;
  Table->Next();
  Table->Next();
  EXPECT_EQ(rowChanges, 3);
  EXPECT_EQ(cellChanges, cellsAtOpen + 2);
  // Another column: a cell change only.
  Grid->ChangeDataColumn(2);
  EXPECT_EQ(rowChanges, 3);
  EXPECT_EQ(cellChanges, cellsAtOpen + 3);
  // A refresh of the same record is no row change.
  Table->Refresh();
  EXPECT_EQ(rowChanges, 3);
  // Editing marks the footer for a refresh.
  const Integer before = footerUpdates;
  Table->Edit();
  Table->Cancel();
  EXPECT_GT(footerUpdates, before);
}

TEST_F(DbGridTest, WheelMovesOneRecordPerNotch) {
  AddPeople(10);
  Grid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  TGuiDriver::Wheel(Grid, -120);
  TGuiDriver::Wheel(Grid, -240);  // two notches
  EXPECT_EQ(Table->RecNo(), 4);
  TGuiDriver::Wheel(Grid, 120);
  EXPECT_EQ(Table->RecNo(), 3);
}

TEST_F(DbGridTest, EscapeThrowsTypedTextAwayOrAsksBeforeDiscardingTheRecord) {
  AddPeople(1);
  Grid->SetDataSource(Source);
  SetBoardColumns();
  ShowForm();
  Table->Open();
  Grid->SetCol(6);
  ASSERT_TRUE(Grid->CanEditModify());
  Grid->SetEditText(6, 1, "typed");
  // Typed text not yet written: thrown away without asking.
  Grid->DataLink()->RevertEdit();
  EXPECT_FALSE(Grid->DataLink()->Modified());
  EXPECT_TRUE(Dialogs->Transcript().empty());
  EXPECT_EQ(Table->State(), dsEdit);
  // A modified record: the discard question; No keeps it, Yes cancels.
  Table->FieldByName("AM_PM")->SetAsString("Changed");
  Dialogs->Expect("Discard changes to this record?", mrNo);
  Grid->DataLink()->RevertEdit();
  ASSERT_EQ(Dialogs->Transcript().size(), 1u);
  EXPECT_EQ(Table->State(), dsEdit);
  Dialogs->Expect("Discard changes to this record?", mrYes);
  Grid->DataLink()->RevertEdit();
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_EQ(Table->FieldByName("AM_PM")->AsString(), "Sales");
}

TEST_F(DbGridTest, SharedImagesLiveWhileAGridLives) {
  const Integer base = GridImagesReferenceCount();
  ASSERT_EQ(base, 1);  // the fixture's grid
  auto* a = new TxqCustomDBGrid(Form);
  auto* b = new TxqCustomDBGrid(Form);
  EXPECT_EQ(GridImagesReferenceCount(), 3);
  delete a;
  delete Grid;
  Grid = nullptr;
  EXPECT_NE(GridIndicatorImage(0), nullptr);
  delete b;
  EXPECT_EQ(GridImagesReferenceCount(), 0);
  EXPECT_EQ(GridIndicatorImage(0), nullptr);
}

}  // namespace
