// A GROUP BY or DISTINCT of one text field whose other columns only count rows takes its rows from
// the keys of an index of that field alone, without reading a record. Every case runs both ways
// (from the index, and reading and sorting every record) and the answers must agree, row for row
// and in order; the cases say which way the rows came.
#include "tests/engine/session/StatementFixture.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace stmttest;

class SqlGroupsFromIndexTest : public StatementTest {
 protected:
  // Log: Who String[20] (index ByWho), Nick String[8] with a null marker (index ByNick), Team
  // String[10] (index ByTeamWho on Team and Who), Hours Float. Names that differ only in case or
  // accents, interleaved in record order; empty names; Nick null, blank or set.
  TVmxSession& Folder() {
    TVmxSession& s = Db();
    EXPECT_EQ(s.CreateTable("Log",
                            {Spec("Who", vftString, 20), Spec("Nick", vftString, 8, "", vffNullMarker),
                             Spec("Team", vftString, 10), Spec("Hours", vftFloat)},
                            nullptr, 3, 0, 0, "", ""),
              0);
    EXPECT_EQ(Run(s, "CREATE INDEX ByWho ON Log (Who)"), 0);
    EXPECT_EQ(Run(s, "CREATE INDEX ByNick ON Log (Nick)"), 0);
    EXPECT_EQ(Run(s, "CREATE INDEX ByTeamWho ON Log (Team, Who)"), 0);
    // Who, Nick, Team, Hours; nullptr leaves the field as a new record has it (Nick null).
    const char* rows[][4] = {{"Ann", "A", "Red", "1.5"},        {"bob", "", "Blue", "2"},
                             {"ann", nullptr, "Red", "0.5"},    {"\xC4rger", "", "Blue", "4"},
                             {nullptr, "a", "Blue", "3"},       {"Bob", nullptr, nullptr, "1"},
                             {"apfel", "A", "Red", "2.5"},      {"Ann", nullptr, "Blue", "1"},
                             {"zo\xEB", "", "Blue", "6"},       {"\xC9" "clair", "A", "Red", "0.25"},
                             {nullptr, nullptr, nullptr, "1"},  {"ANN", "a", "Red", "2"},
                             {"Zoe", "", "red", "1.25"},        {"aerger", "A", nullptr, "0.5"}};
    TVmxBrowser& b = OpenBrowser(s, "Log");
    const char* fields[] = {"Who", "Nick", "Team", "Hours"};
    for (const auto& r : rows) {
      EXPECT_EQ(b.Insert(), 0);
      for (int f = 0; f < 4; ++f)
        if (r[f] != nullptr) SetText(b, fields[f], r[f]);
      EXPECT_EQ(b.PostInsert(), 0);
    }
    return s;
  }

  // The rows of Text (its columns Columns joined by "|") and whether they came from an index.
  std::pair<std::vector<std::string>, bool> Answer(TVmxSession& S, TVmxStatement& St,
                                                    const std::vector<std::string>& Columns, bool FromIndex) {
    St.GroupsFromIndex = FromIndex;
    std::vector<std::string> rows = Rows(S, St, Columns);
    return {rows, St.LastGroupsFromIndex};
  }

  struct Case {
    const char* Query;
    std::vector<std::string> Columns;
    bool FromIndex;  // the rows come from an index's keys
  };
  // Runs each case both ways: the same rows, and the index used where the case says so.
  void ExpectSameRows(TVmxSession& S, const std::vector<Case>& Cases) {
    for (const Case& c : Cases) {
      SCOPED_TRACE(c.Query);
      TVmxStatement* st = Prepared(S, c.Query);
      ASSERT_NE(st, nullptr);
      const auto slow = Answer(S, *st, c.Columns, false);
      const auto fast = Answer(S, *st, c.Columns, true);
      EXPECT_FALSE(slow.second);
      EXPECT_EQ(fast.second, c.FromIndex);
      EXPECT_EQ(fast.first, slow.first);
      EXPECT_GT(slow.first.size(), 2u) << "too few rows to show an order";
    }
  }
};

TEST_F(SqlGroupsFromIndexTest, GroupsFromTheIndexAreTheGroupsOfTheSortedRecords) {
  TVmxSession& s = Folder();
  ExpectSameRows(s, {
      // Case and accents: the index orders "Ann", "ann", "ANN" as equal, by record number; each
      // run of the same characters is a group.
      {"SELECT Who, COUNT(Hours) AS N FROM Log GROUP BY Who", {"Who", "N"}, true},
      {"SELECT DISTINCT Who FROM Log", {"Who"}, true},
      {"SELECT COUNT(Team) AS N, Who FROM Log GROUP BY Who", {"N", "Who"}, true},
      {"SELECT Who, COUNT(Who) AS N FROM Log GROUP BY Who ORDER BY N DESC", {"Who", "N"}, true},
      // Null, blank and set texts of a field with a null marker.
      {"SELECT Nick, COUNT(Who) AS N FROM Log GROUP BY Nick", {"Nick", "N"}, true},
      {"SELECT DISTINCT Nick FROM Log", {"Nick"}, true},
      // What the keys cannot answer: values of other fields, a condition, an index of two fields.
      {"SELECT Who, SUM(Hours) AS H FROM Log GROUP BY Who", {"Who", "H"}, false},
      {"SELECT Who, COUNT(Hours) AS N FROM Log WHERE Hours > 0.75 GROUP BY Who", {"Who", "N"}, false},
      {"SELECT Who, COUNT(Hours) AS N FROM Log GROUP BY Who HAVING COUNT(Hours) < 2", {"Who", "N"}, false},
      {"SELECT Who, Team FROM Log GROUP BY Who", {"Who", "Team"}, false},
      {"SELECT Team, COUNT(Who) AS N FROM Log GROUP BY Team", {"Team", "N"}, false},
      {"SELECT DISTINCT Who, Nick FROM Log", {"Who", "Nick"}, false},
  });
}

// Records deleted (the last record moves into each place) and changed by another session between
// two runs of one statement; a text with a caret, whose key holds its parts swapped, sends the
// query back to the records.
TEST_F(SqlGroupsFromIndexTest, ChangedTablesAndTextsTheKeysCannotShow) {
  TVmxSession& s = Folder();
  const Case grouped{"SELECT Who, COUNT(Hours) AS N FROM Log GROUP BY Who", {"Who", "N"}, true};
  ASSERT_EQ(Run(s, "DELETE FROM Log WHERE Who = \"ann\" OR Hours = 3"), 2);
  ExpectSameRows(s, {grouped});

  TVmxStatement* st = Prepared(s, grouped.Query);
  ASSERT_NE(st, nullptr);
  const auto before = Answer(s, *st, grouped.Columns, true);
  TVmxSession& other = Db();
  TVmxBrowser& b = OpenBrowser(other, "Log");
  for (const char* who : {"Cid", "ann", "Cid"}) {
    ASSERT_EQ(b.Insert(), 0);
    SetText(b, "Who", who);
    ASSERT_EQ(b.PostInsert(), 0);
  }
  const auto after = Answer(s, *st, grouped.Columns, true);
  EXPECT_TRUE(after.second);
  EXPECT_EQ(after.first.size(), before.first.size() + 2) << "Cid and a second run of ann";
  EXPECT_NE(std::find(after.first.begin(), after.first.end(), "Cid|2.000000000000"), after.first.end());
  EXPECT_EQ(after.first, Answer(s, *st, grouped.Columns, false).first);

  ASSERT_EQ(b.Insert(), 0);
  SetText(b, "Who", "Smith^John");
  ASSERT_EQ(b.PostInsert(), 0);
  ExpectSameRows(s, {{grouped.Query, grouped.Columns, false}, {"SELECT DISTINCT Who FROM Log", {"Who"}, false}});
}

// Another program adds rows between two runs of one statement: the second run's groups count them.
TEST_F(SqlGroupsFromIndexTest, RowsAnotherProgramAddedAreCountedAtTheNextRun) {
  TVmxSession& s = Db();
  ASSERT_EQ(Run(s, "CREATE TABLE Counter (Who VARCHAR(10), N INTEGER)"), 0);
  ASSERT_EQ(Run(s, "CREATE INDEX ByWho ON Counter (Who)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE Totals (Total INTEGER)"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO Totals (Total) VALUES (0)"), 1);
  ASSERT_EQ(Run(s, "INSERT INTO Counter (Who, N) VALUES (\"beta\", 1)"), 1);
  TVmxStatement* st = Prepared(s, "SELECT Who, COUNT(N) AS C FROM Counter GROUP BY Who");
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(Answer(s, *st, {"Who", "C"}, true), (std::pair<std::vector<std::string>, bool>{{"beta|1.000000000000"}, true}));

  testsupport::TChildProcess a("sql_helper", {Dir, "alpha", "7"});
  EXPECT_EQ(a.ReadLine(60000).value_or("<none>"), "ready");
  EXPECT_EQ(a.ReadLine(120000).value_or("<none>"), "done 7 0");
  EXPECT_EQ(a.Wait(), 0);

  const std::vector<std::string> expected{"alpha|7.000000000000", "beta|1.000000000000"};
  EXPECT_EQ(Answer(s, *st, {"Who", "C"}, true), (std::pair<std::vector<std::string>, bool>{expected, true}));
  EXPECT_EQ(Answer(s, *st, {"Who", "C"}, false).first, expected);
}

}  // namespace
