// The published grid's selection of records: single records with vetoes, ranges in both
// directions, no record selected while editing, bookmarks of deleted records dropped.
#include <gtest/gtest.h>

#include "tests/controls/DBGridPublishedFixture.h"

namespace {

using gridtest::DBGridPublishedTest;

// Twelve records with multi-selection on. The tests name records by position, and Person 002 is
// the second one.
class GridSelectTest : public DBGridPublishedTest {
 protected:
  void SetUp() override {
    DBGridPublishedTest::SetUp();
    AddPeople(12);
    SetBoardColumns(DBGrid);
    DBGrid->SetOptions(TxqDBGridOptions(DBGrid->Options()).Include(dgMultiSelect));
    DBGrid->SetDataSource(Source);
    ShowForm();
    Table->Open();
  }
  // Names of the selected records, sorted in data-set order.
  std::vector<std::string> SelectedNames() {
    std::vector<std::string> names;
    // Reading the names moves the table through the selected records. The position is put back
    // because callers go on to act on the current record.
    const TBookmark keep = Table->GetBookmark();
    DBGrid->SortSelectedBookmarks();
    for (const TBookmark& b : DBGrid->SelectedBookmarks()) {
      Table->GotoBookmark(b);
      names.push_back(Table->FieldByName("EmpName")->AsString());
    }
    Table->GotoBookmark(keep);
    return names;
  }
  // RecNo counts from 1, so At(6) goes to the first record and moves 5 on. The table stays there,
  // and tests use At for that effect alone.
  TBookmark At(Integer RecNo) {
    Table->First();
    Table->MoveBy(RecNo - 1);
    return Table->GetBookmark();
  }
};

TEST_F(GridSelectTest, SelectAndUnselectWithVetoes) {
  bool accept = true;
  std::vector<bool> asked;
  DBGrid->OnMultiSelectRecord = [&](TxqDBGrid*, bool Selecting, bool& Accept) {
    asked.push_back(Selecting);
    Accept = accept;
  };
  At(2);
  DBGrid->SelectRecord();
  DBGrid->SelectRecord();  // selected already: not asked again
  EXPECT_EQ(asked, std::vector<bool>{true});
  EXPECT_TRUE(DBGrid->IsRecordSelected());
  // Rows count from 0 here, so the second record is row 1.
  EXPECT_TRUE(DBGrid->IsRowSelected(1));
  EXPECT_FALSE(DBGrid->IsRowSelected(0));
  accept = false;
  At(3);
  DBGrid->SelectRecord();
  // Both requests were refused: record 3 was not added and record 2 was not removed.
  At(2);
  DBGrid->UnselectRecord();
  EXPECT_EQ(SelectedNames(), std::vector<std::string>{"Person 002"});
  accept = true;
  // Acts on record 2 again, which holds only because SelectedNames restored the position.
  DBGrid->UnselectRecord();
  EXPECT_TRUE(SelectedNames().empty());

  // Clearing all asks once and may be refused.
  DBGrid->SelectRecord();
  bool clearOk = false;
  DBGrid->OnMultiSelectAllRecords = [&](TxqDBGrid*, bool Selecting, bool& Accept) {
    EXPECT_FALSE(Selecting);
    Accept = clearOk;
  };
  // Clearing everything is decided by its own event; a refusal keeps the selection whole.
  DBGrid->UnselectAll();
  EXPECT_EQ(SelectedNames().size(), 1u);
  clearOk = true;
  DBGrid->UnselectAll();
  EXPECT_TRUE(SelectedNames().empty());
  EXPECT_FALSE(DBGrid->IsRowSelected(1));
}

TEST_F(GridSelectTest, RangesInBothDirectionsAndNoDuplicatesAfterARefusedRemoval) {
  const TBookmark anchor = At(3);
  const TBookmark current = At(6);
  DBGrid->SelectRecordRange(current, anchor);
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"Person 003", "Person 004", "Person 005", "Person 006"}));
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Person 006");
  DBGrid->UnselectAll();
  // Current record above the anchor.
  const TBookmark up = At(2);
  DBGrid->SelectRecordRange(up, At(4));
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"Person 002", "Person 003", "Person 004"}));
  // Evaluating At(4) left the table on record 4, so this shows that the call itself returns to its
  // first argument.
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Person 002");

  // Removal of the range refused for every record, then the range selected again: each record once.
  DBGrid->OnMultiSelectRecord = [](TxqDBGrid*, bool Selecting, bool& Accept) { Accept = Selecting; };
  // C++ does not fix which At runs first, but either order yields the same two bookmarks.
  DBGrid->UnselectRecordRange(At(2), At(4));
  // Records 2 to 4 are still selected, so only record 5 is new to this range.
  DBGrid->SelectRecordRange(At(5), At(2));
  EXPECT_EQ(SelectedNames(),
            (std::vector<std::string>{"Person 002", "Person 003", "Person 004", "Person 005"}));
}

TEST_F(GridSelectTest, NothingCountsAsSelectedWhileEditing) {
  At(1);
  DBGrid->SelectRecord();
  EXPECT_TRUE(DBGrid->IsRecordSelected());
  Table->Edit();
  EXPECT_FALSE(DBGrid->IsRecordSelected());
  DBGrid->UpdateSelectedRows();
  EXPECT_FALSE(DBGrid->IsRowSelected(0));
  Table->Cancel();
  // Editing hides the selection without losing it: after Cancel the same record counts again.
  EXPECT_TRUE(DBGrid->IsRecordSelected());
}

TEST_F(GridSelectTest, BookmarkOfARecordDeletedElsewhereIsDropped) {
  At(12);
  DBGrid->SelectRecord();
  At(4);
  DBGrid->SelectRecord();
  TVmxTable* other = OpenSecondConnection();
  // Asserted because Delete removes whichever record is current, and a failed search would take
  // the wrong one.
  ASSERT_TRUE(other->Locate("EmpName", Variant(std::string("Person 012")), TLocateOptions{}));
  other->Delete();
  Table->Refresh();
  // Must precede SelectedNames, which visits every bookmark and would otherwise try to go to the
  // deleted record.
  DBGrid->DropInvalidBookmarks();
  EXPECT_EQ(SelectedNames(), std::vector<std::string>{"Person 004"});
}

}  // namespace
