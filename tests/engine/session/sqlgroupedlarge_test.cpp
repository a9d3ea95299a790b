// A GROUP BY over more rows than the table's record cache holds: the records the walk read are
// held, and the fold goes through them in the sorted order. Every group must still get exactly its
// own rows.
#include "tests/engine/session/StatementFixture.h"

namespace {

using namespace stmttest;

class SqlGroupedLargeTest : public StatementTest {};

// COUNT and SUM are floating-point columns.
const std::string Fraction = ".000000000000";

TEST_F(SqlGroupedLargeTest, GroupsOfATableLargerThanItsCacheFoldTheirOwnRows) {
  TVmxSession& s = Db();
  // Wide records: the cache holds about four thousand of them.
  ASSERT_EQ(s.CreateTable("Log", {Spec("Who", vftString, 250), Spec("N", vftInteger)}, nullptr, 3, 0, 0, "", ""), 0);
  const int rows = 6000, people = 7;
  const TRelationHandle h = s.OpenTable(Dir + "Log", "", false, 0x00FF, 0);
  ASSERT_GT(h, 0);
  TVmxRelation& r = *s.RelationOfSlot(TVmxSession::SlotOfHandle(h));
  ASSERT_LT(r.DataFile->CacheCapacity(), rows);
  ASSERT_EQ(r.LockWrite(), 0);
  std::vector<long long> sum(people, 0);
  std::vector<int> count(people, 0), max(people, 0);
  for (int i = 1; i <= rows; ++i) {
    const int who = (i * 5 + i / 3) % people;
    r.DataFile->ClearRecord();
    r.DataFile->SetFieldText(r.RecordBuffer(), 1, "P" + std::to_string(who));
    r.DataFile->SetFieldText(r.RecordBuffer(), 2, std::to_string(i));
    ASSERT_EQ(r.AppendRecord(false, 0), 0);
    sum[std::size_t(who)] += i;
    ++count[std::size_t(who)];
    max[std::size_t(who)] = i;
  }
  r.FlushChanges(true);
  r.UnlockWrite();
  std::vector<std::string> expected;
  for (int p = 0; p < people; ++p)
    expected.push_back("P" + std::to_string(p) + "|" + std::to_string(count[std::size_t(p)]) + Fraction + "|" +
                       std::to_string(sum[std::size_t(p)]) + Fraction + "|" + std::to_string(max[std::size_t(p)]));
  const std::string query = "SELECT Who, COUNT(N) AS C, SUM(N) AS S, MAX(N) AS M FROM Log GROUP BY Who";
  EXPECT_EQ(Rows(s, query, {"Who", "C", "S", "M"}), expected);
  // Once more after another connection changed rows: the held copy of the first run is gone.
  TVmxSession& other = Db();
  ASSERT_EQ(Run(other, "UPDATE Log SET N = 0 WHERE Who = \"P3\""), count[3]);
  expected[3] = "P3|" + std::to_string(count[3]) + Fraction + "|0" + Fraction + "|0";
  EXPECT_EQ(Rows(s, query, {"Who", "C", "S", "M"}), expected);
}

}  // namespace
