// The published grid: construction defaults, published properties, fixed data columns.
#include <gtest/gtest.h>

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
