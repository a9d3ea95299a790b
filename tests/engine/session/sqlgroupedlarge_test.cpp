// A GROUP BY over more rows than the table's record cache holds: the records the walk read are
// held, and the fold goes through them in the sorted order. Every group must still get exactly its
// own rows.
#include <algorithm>

#include "tests/engine/session/StatementFixture.h"

namespace sqlgroupedlarge_test {
namespace {

using namespace stmttest;

class SqlGroupedLargeTest : public StatementTest {};

// COUNT and SUM are floating-point columns.
const std::string Fraction = ".000000000000";

TEST_F(SqlGroupedLargeTest, GroupsOfATableLargerThanItsCacheFoldTheirOwnRows) {
  TVmxSession& s = Db();
  // Wide records (about a kilobyte): the cache holds about four thousand of them at most.
  ASSERT_EQ(s.CreateTable("Log",
                          {Spec("Who", vftString, 250), Spec("N", vftInteger), Spec("Pad1", vftString, 250),
                           Spec("Pad2", vftString, 250), Spec("Pad3", vftString, 250)},
                          nullptr, 3, 0, 0, "", ""),
            0);
  const int rows = 6000, people = 7;
  const TRelationHandle h = s.OpenTable(Dir + "Log", "", false, 0x00FF, 0);
  ASSERT_GT(h, 0);
  TVmxRelation& r = *s.RelationOfSlot(TVmxSession::SlotOfHandle(h));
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
  ASSERT_LT(r.DataFile->CacheCapacity(), rows);
  // Once more after another connection changed rows: the held copy of the first run is gone.
  TVmxSession& other = Db();
  ASSERT_EQ(Run(other, "UPDATE Log SET N = 0 WHERE Who = \"P3\""), count[3]);
  expected[3] = "P3|" + std::to_string(count[3]) + Fraction + "|0" + Fraction + "|0";
  EXPECT_EQ(Rows(s, query, {"Who", "C", "S", "M"}), expected);
}

// Grouped queries prepared once and run again after another connection changed the rows: each
// run folds the rows its own walk read, whichever way the fold goes (counts take a group's rows at
// once; any other aggregate, or a HAVING, goes row by row). The answer is checked against the
// plain rows of the same condition, sorted by the group key with equal keys in the order read and
// grouped here by runs of equal bytes: case variants and the sharp s the order holds equal make a
// group of every run.
TEST_F(SqlGroupedLargeTest, RepeatedGroupedQueriesFoldTheRowsOfTheirOwnRun) {
  TVmxSession& s = Db();
  ASSERT_EQ(s.CreateTable("Log", {Spec("Who", vftString, 20), Spec("N", vftInteger)}, nullptr, 3, 0, 0, "", ""),
            0);
  const TRelationHandle h = s.OpenTable(Dir + "Log", "", false, 0x00FF, 0);
  ASSERT_GT(h, 0);
  TVmxRelation& r = *s.RelationOfSlot(TVmxSession::SlotOfHandle(h));
  ASSERT_EQ(r.AddIndex("Who.ind", "$Who", false), 0);
  const char* const names[] = {"Ann", "ann", "Bob", "", ("Stra\xDF" "e"), "Strasse", "BOB"};
  ASSERT_EQ(r.LockWrite(), 0);
  for (int i = 1; i <= 60; ++i) {
    r.DataFile->ClearRecord();
    r.DataFile->SetFieldText(r.RecordBuffer(), 1, names[(i * 3) % 7]);
    r.DataFile->SetFieldText(r.RecordBuffer(), 2, std::to_string(i));
    ASSERT_EQ(r.AppendRecord(false, 0), 0);
  }
  r.FlushChanges(true);
  r.UnlockWrite();

  struct TCase {
    std::string Select, Where;
    std::vector<std::string> Columns;  // the group, then the count and the sum where shown
    int MoreThan;                      // the HAVING's least count
  };
  const std::vector<TCase> cases = {
      {"SELECT Who, COUNT(N) AS C FROM Log", "", {"Who", "C"}, 0},
      {"SELECT Who, COUNT(*) AS C, 1 + SUM(N) AS S FROM Log", "", {"Who", "C", "S"}, 0},
      {"SELECT Who, COUNT(N) AS C FROM Log", " HAVING COUNT(N) > 8", {"Who", "C"}, 8},
      {"SELECT Who, COUNT(N) AS C FROM Log WHERE Who = \"Ann\"", "", {"Who", "C"}, 0},
      {"SELECT DISTINCT Who FROM Log", "", {"Who"}, 0},
  };
  std::vector<TVmxStatement*> statements;
  for (const TCase& c : cases) {
    const bool distinct = c.Columns.size() == 1;
    statements.push_back(Prepared(s, c.Select + (distinct ? "" : " GROUP BY Who") + c.Where));
    ASSERT_NE(statements.back(), nullptr);
  }
  auto check = [&](const char* When) {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const TCase& c = cases[k];
      SCOPED_TRACE(std::string(When) + ": " + c.Select + c.Where);
      // The plain rows of the condition, read as the grouped query reads them, sorted by the group
      // key as it sorts them (equal keys keep their order) and cut into runs of equal bytes.
      const std::size_t where = c.Select.find(" WHERE ");
      const std::string condition = where == std::string::npos ? "" : c.Select.substr(where);
      std::vector<std::pair<std::string, long long>> plain;
      for (const std::string& line : Rows(s, "SELECT Who, N FROM Log" + condition, {"Who", "N"}))
        plain.push_back({line.substr(0, line.find('|')), std::stoll(line.substr(line.find('|') + 1))});
      std::stable_sort(plain.begin(), plain.end(),
                       [](const auto& A, const auto& B) { return CollateText(A.first, B.first) < 0; });
      std::vector<std::string> expected;
      for (std::size_t i = 0; i < plain.size();) {
        std::size_t j = i;
        long long sum = 0;
        for (; j < plain.size() && plain[j].first == plain[i].first; ++j) sum += plain[j].second;
        const long long count = (long long)(j - i);
        if (count > c.MoreThan) {
          const std::string values[] = {plain[i].first, std::to_string(count), std::to_string(sum + 1)};
          std::string line;
          for (std::size_t v = 0; v < c.Columns.size(); ++v) line += (v > 0 ? "|" : "") + values[v];
          expected.push_back(line);
        }
        i = j;
      }
      std::vector<std::string> got;
      for (const std::string& line : Rows(s, *statements[k], c.Columns)) {
        // Counts and sums are floating-point columns.
        std::string plainLine;
        for (std::size_t at = 0, v = 0; at <= line.size(); ++v) {
          const std::size_t bar = std::min(line.find('|', at), line.size());
          const std::string value = line.substr(at, bar - at);
          plainLine += (v > 0 ? "|" : "") + (v > 0 ? std::to_string(std::stoll(value)) : value);
          at = bar + 1;
        }
        got.push_back(plainLine);
      }
      EXPECT_EQ(got, expected);
    }
  };
  check("first run");
  TVmxSession& other = Db();
  EXPECT_EQ(Run(other, "UPDATE Log SET Who = \"ann\" WHERE N < 15"), 14);
  EXPECT_EQ(Run(other, "DELETE FROM Log WHERE N > 50"), 10);
  EXPECT_EQ(Run(other, "INSERT INTO Log (Who, N) VALUES (\"Bob\", 7)"), 1);
  check("after another connection's changes");
}

}  // namespace
}  // namespace sqlgroupedlarge_test
