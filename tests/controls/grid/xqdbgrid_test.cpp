// The published grid: construction defaults, published properties, fixed data columns.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "framework/rtl/TypInfo.h"
#include "tests/controls/DBGridPublishedFixture.h"

namespace {

using gridtest::DBGridPublishedTest;

TEST_F(DBGridPublishedTest, DefaultsAndPublishedProperties) {
  EXPECT_EQ(DBGrid->FixedCols(), 0);
  EXPECT_EQ(DBGrid->MemoAttributes(), (TxqMemoAttributes{mSizeable, mWordWrap}));
  EXPECT_FALSE(DBGrid->IniAttributes()->Enabled());
  EXPECT_EQ(DBGrid->IniAttributes()->Delimiter(), ";;");
  EXPECT_EQ(DBGrid->ExportOptions()->ExportType, xqgetTxt);
  EXPECT_EQ(DBGrid->ExportOptions()->Delimiter(), ",");
  EXPECT_EQ(DBGrid->ExportOptions()->Options,
            (TxqExportSaveOptions{esoShowHeader, esoShowTitle, esoDblQuoteFields, esoShowAlternating}));
  EXPECT_EQ(DBGrid->ExportOptions()->HTMLBorderWidth, 1);
  EXPECT_TRUE(DBGrid->InheritsFrom("TxqCustomDBGrid"));
  // The controls find the grid's data source and lists by name.
  SetObjectProp(DBGrid, "DataSource", Source);
  EXPECT_EQ(DBGrid->DataSource(), Source);
  EXPECT_EQ(GetObjectProp(DBGrid, "ControlType"), DBGrid->ControlType());
  SetOrdProp(DBGrid->IniAttributes(), "Enabled", 1);
  EXPECT_TRUE(DBGrid->IniAttributes()->Enabled());
  EXPECT_EQ(GetStrProp(DBGrid->IniAttributes(), "Delimiter"), ";;");
}

class TShowProbeGrid : public TxqDBGrid {
  FW_CLASS(TShowProbeGrid, TxqDBGrid)
 public:
  explicit TShowProbeGrid(TComponent* AOwner) : TxqDBGrid(AOwner) {}
  using TxqDBGrid::SuppressAlignOnShow;
};

// An aligned grid showing with no size asks its parent to realign it, but not before its first
// window has loaded the stored layout.
TEST_F(DBGridPublishedTest, AlignOnShowWaitsForTheFirstWindow) {
  auto* G = new TShowProbeGrid(Form);
  EXPECT_TRUE(G->SuppressAlignOnShow());
  G->SetParent(Form);
  G->HandleNeeded();
  EXPECT_FALSE(G->SuppressAlignOnShow());
}

// The editor over the current cell repaints only when its cell changes: not on a refresh with
// nothing changed (which reloaded its text), not on a paint of the grid away from it (which
// repainted it after every paint), and an idle grid paints nothing. A move to another row or cell
// repaints it in its new place, and the refreshes after the move leave it alone again.
TEST_F(DBGridPublishedTest, TheEditorRepaintsOnlyWhenItsCellChanges) {
  AddPeople(5);
  SetBoardColumns(DBGrid);
  // The board's options.
  DBGrid->SetOptions({dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines,
                      dgTabs, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit, dgWordWrap, dgFixedEditable});
  DBGrid->SetRepaintChangedRowsOnly(true);
  DBGrid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  DBGrid->SetFocus();
  DBGrid->SelectDataColumn(5);  // AM_PM, a plain text column
  const auto turns = [] {
    for (int i = 0; i < 20; ++i) TGuiDriver::WaitIdle(1);
  };
  turns();
  ASSERT_TRUE(DBGrid->InplaceEditor() && DBGrid->InplaceEditor()->Focused());
  ASSERT_GT(DBGrid->EditorPaints(), 0);
  // The board's timed refresh with nothing changed: the editor keeps its text and selection and is
  // not repainted.
  const Integer loaded = DBGrid->EditorPaints();
  for (int i = 0; i < 3; ++i) {
    Table->Refresh();
    turns();
  }
  EXPECT_EQ(DBGrid->EditorPaints(), loaded);
  struct Step {
    Word Key;
    Integer DataCol, Row;
  };
  for (const Step& step : {Step{0, 5, 1}, Step{VK_DOWN, 5, 2}, Step{VK_TAB, 6, 2}}) {
    SCOPED_TRACE(step.Key);
    const Integer editorPaints = DBGrid->EditorPaints();
    if (step.Key) {
      Key(step.Key);
      turns();
      EXPECT_GT(DBGrid->EditorPaints(), editorPaints);
    }
    EXPECT_EQ(DBGrid->GetCurrentDataColumn(), step.DataCol);
    EXPECT_EQ(DBGrid->Row(), step.Row);
    const TRect cell = DBGrid->CellRect(DBGrid->Col(), DBGrid->Row());
    const TRect editor = DBGrid->InplaceEditor()->BoundsRect();
    EXPECT_TRUE(editor.Top >= cell.Top && editor.Top < cell.Bottom && editor.Left >= cell.Left &&
                editor.Left < cell.Right);
    const Integer paints = DBGrid->Paints, settled = DBGrid->EditorPaints();
    turns();
    EXPECT_EQ(DBGrid->Paints, paints);
    EXPECT_EQ(DBGrid->EditorPaints(), settled);
    // The timed refresh after the move, nothing changed: the editor is not repainted either.
    for (int i = 0; i < 2; ++i) {
      Table->Refresh();
      turns();
      EXPECT_EQ(DBGrid->EditorPaints(), settled) << i;
    }
    // A cell of another row repaints: the editor does not.
    DBGrid->InvalidateCell(DBGrid->Col(), DBGrid->Row() == 1 ? 3 : 1);
    turns();
    EXPECT_GT(DBGrid->Paints, paints);
    EXPECT_EQ(DBGrid->EditorPaints(), settled);
  }
}

TEST_F(DBGridPublishedTest, FixedDataColumnsFixTheGridColumnsAndDropTheirTabStops) {
  AddPeople(3);
  SetBoardColumns(DBGrid);
  DBGrid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  // No fixed data columns: only the indicator is fixed.
  EXPECT_EQ(DBGrid->TCustomGrid::FixedCols(), 1);
  EXPECT_TRUE(DBGrid->TabStops(3));
  DBGrid->SetFixedCols(2);
  EXPECT_EQ(DBGrid->TCustomGrid::FixedCols(), 3);
  for (Integer c = 0; c <= 3; ++c) EXPECT_FALSE(DBGrid->TabStops(c)) << c;
  EXPECT_TRUE(DBGrid->TabStops(4));
  // Fixed columns take the title colour.
  DBGrid->SetTitleColor(clAqua);
  for (Integer c = 0; c <= 2; ++c) EXPECT_EQ(DBGrid->GetColumnColor(c), clAqua) << c;
  EXPECT_EQ(DBGrid->GetColumnColor(3), DBGrid->Color());
  // More fixed columns than the grid has: left as it was (no message at run time).
  DBGrid->SetFixedCols(20);
  EXPECT_EQ(DBGrid->TCustomGrid::FixedCols(), 3);
  EXPECT_TRUE(Dialogs->Transcript().empty());
}

}  // namespace

namespace {

using gridtest::DBGridPublishedTest;

// A drag of a title boundary by 14 pixels (two characters): a fixed data column is sized only with
// dgFixedResizable, the indicator never, a scrolling column always; the new width reaches the
// column list, and OnColWidthChanged names the column after each resize (only then).
TEST_F(DBGridPublishedTest, FixedDataColumnsAreSizedOnlyWithFixedResizable) {
  AddPeople(3);
  SetBoardColumns(DBGrid);
  DBGrid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  DBGrid->SetFixedCols(1);
  TGuiDriver::WaitIdle();
  std::vector<Integer> changed;
  DBGrid->OnColWidthChanged = [&](TObject* Sender, Integer Column) {
    EXPECT_EQ(Sender, DBGrid);
    changed.push_back(Column);
  };
  struct Case {
    bool FixedResizable;
    Integer Col;
    bool Sized;
  };
  const Case cases[] = {{false, 0, false}, {false, 1, false}, {false, 3, true},
                        {true, 0, false},  {true, 1, true},   {true, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.FixedResizable << " col " << c.Col);
    TxqDBGridOptions o = DBGrid->Options();
    if (c.FixedResizable)
      o.Include(dgFixedResizable);
    else
      o.Exclude(dgFixedResizable);
    DBGrid->SetOptions(o);
    TGuiDriver::WaitIdle();
    const Integer before = DBGrid->ColWidths(c.Col);
    const std::string line = DBGrid->Selected()->Get(c.Col == 3 ? 2 : 0);
    const TRect r = DBGrid->CellRect(c.Col, 0);
    const Integer y = r.Top + 5;
    TGuiDriver::MouseDown(DBGrid, mbLeft, r.Right, y);
    EXPECT_EQ(DBGrid->FGridState, c.Sized ? gsColSizing : gsNormal);
    TGuiDriver::MouseMove(DBGrid, r.Right + 14, y);
    if (c.Sized) {
      EXPECT_EQ(DBGrid->SizingPos(), r.Right + 14);
    }
    changed.clear();
    TGuiDriver::MouseUp(DBGrid, mbLeft, r.Right + 14, y);
    TGuiDriver::Advance(1000);
    EXPECT_EQ(DBGrid->FGridState, gsNormal);
    EXPECT_EQ(DBGrid->ColWidths(c.Col), c.Sized ? before + 14 : before);
    EXPECT_EQ(changed, c.Sized ? std::vector<Integer>{c.Col} : std::vector<Integer>{});
    if (c.Col > 0) {
      EXPECT_EQ(DBGrid->Selected()->Get(c.Col == 3 ? 2 : 0) != line, c.Sized);
    }
    // Back to the width it had, for the next case.
    if (c.Sized) DBGrid->SetColWidths(c.Col, before);
  }
}

// Right to left a column's border lies at its left on the screen: dragging it further left widens
// the column, a fixed data column with dgFixedResizable too, and OnColWidthChanged names it.
TEST_F(DBGridPublishedTest, RightToLeftABorderDraggedLeftWidensItsColumn) {
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  AddPeople(3);
  SetBoardColumns(DBGrid);
  DBGrid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  DBGrid->SetFixedCols(1);
  DBGrid->SetOptions(TxqDBGridOptions(DBGrid->Options()).Include(dgFixedResizable));
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  DBGrid->Invalidate();
  TGuiDriver::WaitIdle();
  std::vector<Integer> changed;
  DBGrid->OnColWidthChanged = [&](TObject*, Integer Column) { changed.push_back(Column); };
  const Integer w = DBGrid->TWinControl::GetClientRect().Width();  // the mirror: the window's whole width
  for (Integer col : {1, 3}) {
    SCOPED_TRACE(col);
    const Integer before = DBGrid->ColWidths(col);
    const TRect r = DBGrid->CellRect(col, 0);
    const Integer x = w - 1 - r.Right, y = r.Top + 5;
    TGuiDriver::MouseDown(DBGrid, mbLeft, x, y);
    EXPECT_EQ(DBGrid->FGridState, gsColSizing);
    TGuiDriver::MouseMove(DBGrid, x - 14, y);
    TGuiDriver::MouseUp(DBGrid, mbLeft, x - 14, y);
    TGuiDriver::Advance(1000);
    EXPECT_EQ(DBGrid->ColWidths(col), before + 14);
  }
  EXPECT_EQ(changed, (std::vector<Integer>{1, 3}));
}

// A hidden vertical bar keeps no range, however many records there are.
TEST_F(DBGridPublishedTest, AHiddenVerticalBarHasNoRange) {
  AddPeople(60);
  SetBoardColumns(DBGrid);
  DBGrid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  TGuiDriver::WaitIdle();
  const auto range = [this] {
    TScrollInfo info;
    info.fMask = SIF_RANGE;
    GetScrollInfo(DBGrid->Handle(), SB_VERT, &info);
    return std::make_pair(info.nMin, info.nMax);
  };
  EXPECT_NE(range(), std::make_pair(0, 0));
  DBGrid->SetShowVertScrollBar(false);
  Table->MoveBy(30);
  DBGrid->Invalidate();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(range(), std::make_pair(0, 0));
}

class CheckBoxCellTest : public DBGridPublishedTest {
 protected:
  void SetUp() override {
    DBGridPublishedTest::SetUp();
    TStringList l;
    for (const char* line : {"EmpName\t10\tNAME\tT", "AM_PM\t4\tAM\tF", "Cell_Phone\t6\tLOCK\tT"}) l.Add(line);
    DBGrid->SetSelected(&l);
    DBGrid->SetUseTFields(false);
    DBGrid->ControlType()->Add("AM_PM;CheckBox;Y;N");
    DBGrid->ControlType()->Add("Cell_Phone;CheckBox;Y;N");
    DBGrid->ControlInfoInDataset = false;
    DBGrid->SetDataSource(Source);
  }
  std::string ToggleOn(const std::string& Value, Integer DataCol) {
    Table->First();
    Table->Edit();
    Table->FieldByName(DataCol == 1 ? "AM_PM" : "Cell_Phone")->SetAsString(Value);
    Table->Post();
    DBGrid->ChangeDataColumn(DataCol);
    DBGrid->SetFocus();
    TGuiDriver::PressKey(VK_SPACE);
    if (Table->State() == dsEdit) Table->Post();
    return Table->FieldByName(DataCol == 1 ? "AM_PM" : "Cell_Phone")->AsString();
  }
};

TEST_F(CheckBoxCellTest, SpaceTogglesBetweenTheCheckedAndUncheckedValues) {
  AddRows({{"Ann", "In", "?", "", "Y", "Y"}});
  ShowForm();
  Table->Open();
  struct Case {
    const char* Before;
    Integer DataCol;
    const char* After;
  };
  for (const Case& c : std::vector<Case>{{"Y", 1, "N"}, {"N", 1, "Y"}, {"maybe", 1, "Y"}, {"y", 1, "N"},
                                         {"Y", 2, "Y"} /* read-only column */})
    EXPECT_EQ(ToggleOn(c.Before, c.DataCol), c.After) << c.Before << " in column " << c.DataCol;
}

// A click toggles on a double click, or on a single click with ecoCheckboxSingleClick.
TEST_F(CheckBoxCellTest, ClicksToggleAsTheOptionSays) {
  AddRows({{"Ann", "In", "?", "", "Y", "Y"}, {"Bob", "In", "?", "", "N", "Y"}});
  ShowForm();
  Table->Open();
  DBGrid->SetFocus();
  TVmxTable* other = OpenSecondConnection();
  auto amPm = [&](const char* Name) {
    if (Table->State() == dsEdit) Table->Post();
    other->Close();
    other->Open();
    EXPECT_TRUE(other->Locate("EmpName", Variant(std::string(Name)), {}));
    return other->FieldByName("AM_PM")->AsString();
  };
  const TRect ann = DBGrid->CellRect(2, 1), bob = DBGrid->CellRect(2, 2);
  // A single click moves to the cell and leaves the value alone; a double click toggles.
  TGuiDriver::Click(DBGrid, ann.Left + 3, ann.Top + 3);
  EXPECT_EQ(amPm("Ann"), "Y");
  TGuiDriver::DoubleClick(DBGrid, ann.Left + 3, ann.Top + 3);
  EXPECT_EQ(amPm("Ann"), "N");
  DBGrid->EditControlOptions.Include(ecoCheckboxSingleClick);
  TGuiDriver::Click(DBGrid, bob.Left + 3, bob.Top + 3);
  EXPECT_EQ(amPm("Bob"), "Y");
  // The read-only column never toggles.
  const TRect lock = DBGrid->CellRect(3, 2);
  TGuiDriver::Click(DBGrid, lock.Left + 3, lock.Top + 3);
  if (Table->State() == dsEdit) Table->Post();
  EXPECT_EQ(Table->FieldByName("Cell_Phone")->AsString(), "Y");
}

TEST_F(CheckBoxCellTest, AnEmptyTableIsLeftAloneWithoutInsertKey) {
  DBGrid->KeyOptions.Exclude(dgAllowInsert);
  ShowForm();
  Table->Open();
  DBGrid->ChangeDataColumn(1);
  DBGrid->SetFocus();
  TGuiDriver::PressKey(VK_SPACE);
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_TRUE(Table->IsEmpty());
}

}  // namespace

namespace {

// The name editor's grid: an editable name and a read-only login, no fixed data columns. Tab goes
// from name to name down the rows (the read-only login is no tab stop), and the first data column
// keeps its tab stop beside the indicator.
TEST_F(DBGridPublishedTest, TabMovesFromNameToNameWhereTheOtherColumnIsReadOnly) {
  AddPeople(3);
  TStringList l;
  for (const char* line : {"EmpName\t26\tEmployee  Name\tF", "Logon\t26\tNetwork Login Name\tT"}) l.Add(line);
  DBGrid->SetSelected(&l);
  DBGrid->SetUseTFields(false);
  DBGrid->SetOptions({dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines,
                      dgTabs, dgConfirmDelete, dgCancelOnExit, dgWordWrap});
  DBGrid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  DBGrid->SetFocus();
  TGuiDriver::WaitIdle();
  ASSERT_EQ(DBGrid->GetCurrentDataColumn(), 0);
  EXPECT_TRUE(DBGrid->TabStops(1));
  EXPECT_FALSE(DBGrid->TabStops(2));
  for (Integer Row = 2; Row <= 3; ++Row) {
    TGuiDriver::PressKey(VK_TAB);
    TGuiDriver::WaitIdle();
    EXPECT_EQ(DBGrid->GetCurrentDataColumn(), 0);
    EXPECT_EQ(DBGrid->Row(), Row);
  }
}

}  // namespace
