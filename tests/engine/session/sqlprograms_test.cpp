// The programs' own SQL texts against tables laid out as the programs have them: the newest
// history row of a person, the row by its number, emptying the log; and grouped results.
#include <algorithm>

#include "tests/engine/session/StatementFixture.h"
#include "programs/tables/AppTables.h"

namespace {

using namespace stmttest;

// Numbers as the shortest text: "5" for a stored 5.000000000000.
std::string Plain(const std::string& Row) {
  std::string out, cell;
  auto flush = [&] {
    char* end = nullptr;
    const double x = std::strtod(cell.c_str(), &end);
    if (!cell.empty() && end != nullptr && *end == 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", x);
      cell = buf;
    }
    out += cell;
    cell.clear();
  };
  for (char c : Row) {
    if (c == '|') {
      flush();
      out += '|';
    } else {
      cell += c;
    }
  }
  flush();
  return out;
}

std::vector<std::string> Plain(std::vector<std::string> Rows) {
  for (std::string& r : Rows) r = Plain(r);
  return Rows;
}

class SqlProgramsTest : public StatementTest {
 protected:
  TVmxSession& Folder() {
    TVmxSession& s = Db();
    EXPECT_EQ(apptables::CreateAppTables(Dir), "");
    return s;
  }
  // Appends a history row of Who through SQL.
  void Log(TVmxSession& S, const std::string& Who, const std::string& Situation) {
    ASSERT_EQ(Run(S, "INSERT INTO EventLog (Logon, Situation) VALUES (\"" + Who + "\", \"" + Situation + "\")"), 1)
        << S.Services->LastErrorText;
  }
  // The query component's road: the statement's result, its column read as text; "<none>" for no row.
  std::string Newest(TVmxSession& S, const std::string& Text) {
    const std::vector<std::string> rows = Rows(S, Text, {"Column1"});
    if (rows.empty()) return "<none>";
    EXPECT_EQ(rows.size(), 1u) << Text;
    return Plain(rows[0]);
  }
};

TEST_F(SqlProgramsTest, TheNewestHistoryRowOfAPersonOrNoRowWithoutHistory) {
  TVmxSession& s = Folder();
  Log(s, "Ann", "Lunch");
  Log(s, "Bob", "In Meeting");
  Log(s, "Ann", "Medical / Sick");
  Log(s, "Bob", "Lunch");
  Log(s, "Ann", "Other");
  const std::string where = "\nWhere EventLog.Logon = \"";
  EXPECT_EQ(Newest(s, "SELECT max(TheRecNo) FROM EventLog" + where + "Ann\""), "5");
  EXPECT_EQ(Newest(s, "SELECT max(TheRecNo)FROM EventLog" + where + "Bob\""), "4");
  // No history: no row at all, not a row holding null.
  EXPECT_EQ(Newest(s, "SELECT max(TheRecNo) FROM EventLog" + where + "Cid\""), "<none>");
  EXPECT_EQ(Rows(s, "SELECT * FROM EventLog\nWhere EventLog.TheRecNo = \"3\"", {"Logon", "Situation"}),
            (std::vector<std::string>{"Ann|Medical / Sick"}));
  EXPECT_EQ(Run(s, "Delete From EventLog"), 5);
  EXPECT_EQ(Newest(s, "SELECT max(TheRecNo) FROM EventLog" + where + "Ann\""), "<none>");
}

TEST_F(SqlProgramsTest, GroupsFollowTheGroupKeyAndAggregatesOverNoRowsGiveNoRow) {
  TVmxSession& s = Folder();
  for (const char* who : {"Ann", "Bob", "Ann", "Cid", "Ann", "Bob"}) Log(s, who, "Lunch");
  struct TCase {
    const char* Sql;
    std::vector<std::string> Columns;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      // One row per person, though the select list shows only the count; without ORDER BY the rows
      // come in the order of the first column's values.
      {"SELECT COUNT(TheRecNo) FROM EventLog GROUP BY Logon", {"Column1"}, {"1", "2", "3"}},
      {"SELECT Logon, COUNT(TheRecNo), MAX(TheRecNo) FROM EventLog GROUP BY Logon", {"Logon", "Column2", "Column3"},
       {"Ann|3|5", "Bob|2|6", "Cid|1|4"}},
      {"SELECT Logon, COUNT(TheRecNo) FROM EventLog GROUP BY Logon HAVING COUNT(TheRecNo) > 1", {"Logon"},
       {"Ann", "Bob"}},
      {"SELECT SUM(TheRecNo), MIN(TheRecNo) FROM EventLog", {"Column1", "Column2"}, {"21|1"}},
      {"SELECT COUNT(TheRecNo) FROM EventLog WHERE Logon = \"Nobody\"", {"Column1"}, {}},
      {"SELECT DISTINCT Logon FROM EventLog ORDER BY Logon DESC", {"Logon"}, {"Cid", "Bob", "Ann"}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Plain(Rows(s, c.Sql, c.Columns)), c.Rows) << c.Sql;
  }
  // The temporary tables went with their cursors.
  std::size_t left = 0;
  for (const auto& e : fs::directory_iterator(Dir)) {
    const std::string stem = e.path().stem().string();
    if (e.path().extension() == ".dat" && stem.size() == 8 &&
        std::all_of(stem.begin(), stem.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      ++left;
  }
  EXPECT_EQ(left, 0u);
}

// A group is a run of rows equal in every shown column but the aggregates: a shown column the group
// key does not name splits a group where it changes, and without GROUP BY each run of equal values
// (in record order) is a group. The group key may name a select-list alias. The result shows the
// select list's columns only.
TEST_F(SqlProgramsTest, GroupsAreRunsOfRowsEqualInEveryShownColumn) {
  TVmxSession& s = Folder();
  for (auto [who, what] : {std::pair{"Ann", "Lunch"}, {"Bob", "Lunch"}, {"Ann", "Lunch"}, {"Ann", "Other"}})
    Log(s, who, what);
  struct TCase {
    const char* Sql;
    std::vector<std::string> Columns;
    std::vector<std::string> Rows;  // in any order
  };
  const TCase cases[] = {
      {"SELECT Logon, Situation, COUNT(TheRecNo) AS N FROM EventLog GROUP BY Logon",
       {"Logon", "Situation", "N"},
       {"Ann|Lunch|2", "Ann|Other|1", "Bob|Lunch|1"}},
      {"SELECT Logon, COUNT(TheRecNo) AS N FROM EventLog", {"Logon", "N"}, {"Ann|1", "Ann|2", "Bob|1"}},
      {"SELECT COUNT(TheRecNo) AS N, Logon FROM EventLog GROUP BY Logon", {"N", "Logon"}, {"1|Bob", "3|Ann"}},
      {"SELECT COUNT(TheRecNo) AS N FROM EventLog", {"N"}, {"4"}},
      {"SELECT Logon AS Who, COUNT(TheRecNo) AS N FROM EventLog GROUP BY Who", {"Who", "N"}, {"Ann|3", "Bob|1"}},
      {"SELECT Logon AS Who, MAX(TheRecNo) AS Last FROM EventLog GROUP BY Who DESC", {"Who", "Last"}, {"Ann|4", "Bob|2"}},
      {"SELECT DISTINCT Logon, Situation FROM EventLog", {"Logon", "Situation"}, {"Ann|Lunch", "Ann|Other", "Bob|Lunch"}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> rows = Plain(Rows(s, c.Sql, c.Columns));
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.Rows) << c.Sql;
    // The grouped result's columns are the select list's.
    TVmxStatement* st = Prepared(s, c.Sql);
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(st->Execute(false, false), 0) << c.Sql;
    std::unique_ptr<TVmxCursor> cur(st->TakeResult());
    ASSERT_TRUE(cur);
    EXPECT_EQ(cur->ColumnCount(), Integer(c.Columns.size())) << c.Sql;
    cur->Close();
    ReleaseTemporaryTables(s, *cur);
  }
  // A group key that names neither a column nor an alias is refused with its name.
  EXPECT_LT(Run(s, "SELECT Logon AS Who FROM EventLog GROUP BY Nobody"), 0);
  EXPECT_NE(s.Services->LastErrorText.find("Nobody"), std::string::npos) << s.Services->LastErrorText;
}

TEST_F(SqlProgramsTest, InsertSelectCopiesRowsAndReportsItsErrors) {
  TVmxSession& s = Folder();
  for (const char* who : {"Ann", "Bob", "Ann"}) Log(s, who, "Lunch");
  ASSERT_EQ(Run(s, "CREATE TABLE Copy (Who VARCHAR(25), Was VARCHAR(17))"), 0);
  EXPECT_EQ(Run(s, "INSERT INTO Copy (Who, Was) SELECT Logon, Situation FROM EventLog WHERE Logon = \"Ann\""), 2)
      << s.Services->LastErrorText;
  EXPECT_EQ(Rows(s, "SELECT * FROM Copy", {"Who", "Was"}), (std::vector<std::string>{"Ann|Lunch", "Ann|Lunch"}));
  EXPECT_EQ(Run(s, "INSERT INTO Copy (Who, Nope) SELECT Logon, Situation FROM EventLog"), -10);
  EXPECT_EQ(s.Services->LastError, -50);
  EXPECT_EQ(Rows(s, "SELECT * FROM Copy", {"Who"}).size(), 2u);
}

}  // namespace
