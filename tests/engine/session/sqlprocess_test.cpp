// Two programs run statements against one folder at once: no row is lost or doubled, and no
// update of a shared row is lost.
#include <map>
#include <set>

#include "tests/engine/session/StatementFixture.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace stmttest;

// Sets up two tables in the parent, lets two helper processes work on the same folder at once,
// then reads the tables back and compares them with exact expected contents. The helpers' output
// lines and exit codes are checked before the data is.
class SqlProcessTest : public StatementTest {};

TEST_F(SqlProcessTest, TwoProgramsInsertAndUpdateWithoutLosingOrDoublingARow) {
  TVmxSession& s = Db();
  ASSERT_EQ(Run(s, "CREATE TABLE Counter (Who VARCHAR(10), N INTEGER)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE Totals (Total INTEGER)"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO Totals (Total) VALUES (0)"), 1);
  // The parent drops its statements, then closes its open tables, before either helper starts.
  Statements.clear();
  s.CloseTables(s.OpenTables());

  constexpr int kCount = 60;
  testsupport::TChildProcess a("sql_helper", {Dir, "alpha", std::to_string(kCount)});
  testsupport::TChildProcess b("sql_helper", {Dir, "beta", std::to_string(kCount)});
  EXPECT_EQ(a.ReadLine(60000).value_or("<none>"), "ready");
  EXPECT_EQ(b.ReadLine(60000).value_or("<none>"), "ready");
  EXPECT_EQ(a.ReadLine(120000).value_or("<none>"), "done " + std::to_string(kCount) + " 0");
  EXPECT_EQ(b.ReadLine(120000).value_or("<none>"), "done " + std::to_string(kCount) + " 0");
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);

  // A multiset keeps repeats, so a doubled row breaks the comparison; a set would hide it.
  std::map<std::string, std::multiset<int>> seen;
  for (const std::string& row : Rows(s, "SELECT * FROM Counter", {"Who", "N"})) {
    const std::size_t bar = row.find('|');
    seen[row.substr(0, bar)].insert(std::stoi(row.substr(bar + 1)));
  }
  std::multiset<int> all;
  for (int i = 1; i <= kCount; ++i) all.insert(i);
  EXPECT_EQ(seen["alpha"], all);
  EXPECT_EQ(seen["beta"], all);
  // The lookups above create both keys if missing, so this catches only a third name.
  EXPECT_EQ(seen.size(), 2u);
  // Starting from 0, the total must be 2 * 60 = 120.
  EXPECT_EQ(Rows(s, "SELECT * FROM Totals", {"Total"}), (std::vector<std::string>{std::to_string(2 * kCount)}));
}

}  // namespace
