// Deleting the marked records moves the table's last records into the gaps: every other browser of
// the table keeps its record and its lists, each move applied once.
#include <algorithm>

#include "tests/engine/session/SessionFixture.h"

namespace {

using namespace sesstest;

using TNames = std::vector<std::string>;

class BrowserDeleteTest : public SessionTest {
 protected:
  // A browser without a current record yields "-", which matches no name in the table, so a lost
  // position fails the comparison.
  static std::string Current(TVmxBrowser& B) { return B.RecNo() > 0 ? Text(B, "Name") : std::string("-"); }
  // Sorting a copy keeps the checks independent of which gap each moved record lands in.
  static TNames Sorted(TNames N) {
    std::sort(N.begin(), N.end());
    return N;
  }
};

TEST_F(BrowserDeleteTest, DeleteMarkedKeepsTheOtherBrowsersOnTheirRecordsAndLists) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  TVmxBrowser& deleter = OpenBrowser(s, "People");
  // Records 1..8; the last two are the ones moved into the gaps.
  for (auto [n, d] : {std::pair{"Eve", 3}, {"Ann", 1}, {"Dan", 3}, {"Bob", 2}, {"Cid", 3}, {"Fay", 1}, {"Gus", 2},
                      {"Hal", 3}})
    ASSERT_EQ(Add(deleter, n, d), 0);

  // Records 7 and 8 cease to exist once two of the eight are deleted, so both browsers must take
  // new numbers.
  TVmxBrowser& onHal = OpenBrowser(s, "People");
  ASSERT_EQ(onHal.GoToRecNo(8), 8);
  TVmxBrowser& onGus = OpenBrowser(s, "People");
  ASSERT_EQ(onGus.GoToRecNo(7), 7);
  // Dept 2 or 3 covers six records, none of them deleted: the list keeps its length while its
  // entries 7 and 8 need renumbering.
  TVmxBrowser& filtered = OpenBrowser(s, "People");
  ASSERT_EQ(filtered.SetFilter(u"Dept >= 2", 0), 0);
  filtered.Refresh();
  ASSERT_EQ(filtered.GoToRecNo(8), 8);
  TVmxBrowser& marked = OpenBrowser(s, "People");
  ASSERT_EQ(marked.SetMarkCondition(u"Dept = 3", 0), 0);
  ASSERT_EQ(marked.MarkList.Count, 4);

  // Marks are kept per browser: this one marks Ann (2) and Fay (6), while the other's four marks
  // stay.
  ASSERT_EQ(deleter.SetMarkCondition(u"Dept = 1", 0), 0);
  ASSERT_EQ(deleter.MarkList.Count, 2);
  ASSERT_EQ(deleter.DeleteMarked(nullptr), 0);
  EXPECT_EQ(deleter.RecordCount(), 6);
  EXPECT_EQ(deleter.MarkList.Count, 0);
  EXPECT_EQ(Sorted(Names(deleter)), (TNames{"Bob", "Cid", "Dan", "Eve", "Gus", "Hal"}));

  EXPECT_EQ(Current(onHal), "Hal");
  EXPECT_EQ(Current(onGus), "Gus");
  // The right name alone would not prove the new number; only 1..6 remain.
  EXPECT_LE(onHal.RecNo(), 6);
  EXPECT_LE(onGus.RecNo(), 6);
  EXPECT_EQ(Current(filtered), "Hal");
  EXPECT_EQ(filtered.FilterList.Count, 6);
  EXPECT_EQ(Sorted(Names(filtered)), (TNames{"Bob", "Cid", "Dan", "Eve", "Gus", "Hal"}));
  EXPECT_EQ(marked.MarkList.Count, 4);
  // Walking the marks as a filter reads the records behind them, which the count alone does not
  // check.
  ASSERT_EQ(marked.SwitchMarksAsFilter(true), 0);
  EXPECT_EQ(Sorted(Names(marked)), (TNames{"Cid", "Dan", "Eve", "Hal"}));

  // The browsers go before the database they work on is closed, and the file is checked only after
  // that.
  Browsers.clear();
  s.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "");
}

}  // namespace
