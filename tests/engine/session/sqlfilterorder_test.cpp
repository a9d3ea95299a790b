// Filters and orders of SELECTs over one table. A condition made of comparisons of a field with a
// constant is tested on the stored record, the others by the interpreter: both must give the same
// rows. Rows sorted by keys of which few are distinct are placed by the key's rank: the order must
// be the one a stable sort gives, equivalent keys keeping the order in which the rows were read.
// A grouped query sorts by the group key only, its groups are runs of equal rows in that order.
#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>
#include <string_view>

#include "tests/engine/session/StatementFixture.h"

namespace {

using namespace stmttest;

// COUNT is a floating-point column.
const std::string Fraction = ".000000000000";

class SqlFilterOrderTest : public StatementTest {
 protected:
  // Table T (Name text, N integer), one row per entry; an N of -1 is left unset.
  void MakeTable(TVmxSession& S, const std::vector<std::pair<std::string, int>>& Rows, const std::string& T = "T") {
    ASSERT_EQ(S.CreateTable(T, {Spec("Name", vftString, 20), Spec("N", vftInteger)}, nullptr, 3, 0, 0, "", ""), 0);
    const TRelationHandle h = S.OpenTable(Dir + T, "", false, 0x00FF, 0);
    ASSERT_GT(h, 0);
    TVmxRelation& r = *S.RelationOfSlot(TVmxSession::SlotOfHandle(h));
    ASSERT_EQ(r.LockWrite(), 0);
    for (const auto& [name, n] : Rows) {
      r.DataFile->ClearRecord();
      r.DataFile->SetFieldText(r.RecordBuffer(), 1, name);
      if (n >= 0) r.DataFile->SetFieldText(r.RecordBuffer(), 2, std::to_string(n));
      ASSERT_EQ(r.AppendRecord(false, 0), 0);
    }
    r.FlushChanges(true);
    r.UnlockWrite();
  }
};

TEST_F(SqlFilterOrderTest, ComparisonsWithConstantsFindWhatTheInterpreterFinds) {
  TVmxSession& s = Db();
  MakeTable(s, {{"Vacation", 1}, {"vacation", 2}, {"VACATION", 3}, {"Lunch", 0}, {"", 4}, {"Vac^ation", 5},
                {"ation^Vac", 6}, {"Lunch", -1}, {"Zed", 7}, {"\xC4pfel", 2}, {"Vacations", 8}, {"Other", -1}});
  const std::vector<std::string> conditions = {
      "Name = \"Vacation\"", "Name <> \"Lunch\"", "Name < \"M\"", "Name >= \"vac\"", "Name > \"\"",
      "Name <= \"Lunch\"", "Name = \"Vac^ation\"", "Name = \"\xE4pfel\"", "N = 0", "N <> 2", "N > 2",
      "N <= 2", "N >= 0", "N < 1", "Name = \"Lunch\" AND N >= 0", "N > 1 AND N < 6 AND Name <> \"Zed\""};
  for (const std::string& c : conditions) {
    const std::vector<std::string> direct = Rows(s, "SELECT Name, N FROM T WHERE " + c, {"Name", "N"});
    // With an OR that holds for no row the condition goes through the interpreter.
    const std::vector<std::string> interpreted =
        Rows(s, "SELECT Name, N FROM T WHERE " + c + " OR N = 12345", {"Name", "N"});
    EXPECT_EQ(direct, interpreted) << c;
    // A live result scans the table with its own filter: the same rows in the same order, whether
    // the condition is tested on the record or by the interpreter.
    EXPECT_EQ(Rows(s, "SELECT Name, N FROM T WHERE " + c, {"Name", "N"}, true), direct) << c;
    EXPECT_EQ(Rows(s, "SELECT Name, N FROM T WHERE " + c + " OR N = 12345", {"Name", "N"}, true), direct) << c;
  }
  EXPECT_EQ(Rows(s, "SELECT Name, N FROM T WHERE Name = \"Lunch\"", {"Name", "N"}),
            (std::vector<std::string>{"Lunch|0", "Lunch|0"}));
  EXPECT_EQ(Rows(s, "SELECT Name FROM T WHERE N > 6", {"Name"}), (std::vector<std::string>{"Zed", "Vacations"}));
  // A row changed by another connection between two runs of one statement is tested anew.
  TVmxStatement* st = Prepared(s, "SELECT Name FROM T WHERE Name = \"Zed\"");
  ASSERT_NE(st, nullptr);
  auto count = [&] {
    if (st->Execute(false, false) < 0 || !st->HasResult()) return -1;
    std::unique_ptr<TVmxCursor> c(st->TakeResult());
    const int n = int(c->RecordCount());
    c->Close();
    ReleaseTemporaryTables(s, *c);
    return n;
  };
  EXPECT_EQ(count(), 1);
  TVmxSession& other = Db();
  ASSERT_EQ(Run(other, "UPDATE T SET Name = \"Zed\" WHERE N = 8"), 1);
  EXPECT_EQ(count(), 2);
}

// The test on the stored record remembers its answers for the last texts it met: texts that come
// again, soon or after more distinct texts than it remembers, in another case or with a caret,
// still give the interpreter's answers.
TEST_F(SqlFilterOrderTest, TextsMetAgainGiveTheInterpretersAnswers) {
  TVmxSession& s = Db();
  const std::vector<std::string> names = {"Vacation", "vacation", "Lunch", "VACATION", "Vac^ation", "",
                                          "Lunch ", "Other", "Zed", "\xC4pfel", "\xE4pfel", "Vacations"};
  std::vector<std::pair<std::string, int>> rows;
  for (int i = 0; i < 60; ++i) rows.emplace_back(names[std::size_t((i * 5 + i / 12) % 12)], i);
  MakeTable(s, rows);
  for (const std::string c : {"Name = \"Vacation\"", "Name <> \"Lunch\"", "Name < \"Vac\"",
                              "Name = \"\xC4PFEL\"", "Name = \"Vac^ation\" AND N > 20"}) {
    const std::vector<std::string> direct = Rows(s, "SELECT Name, N FROM T WHERE " + c, {"Name", "N"});
    EXPECT_EQ(direct, Rows(s, "SELECT Name, N FROM T WHERE " + c + " OR N = 12345", {"Name", "N"})) << c;
    EXPECT_FALSE(direct.empty()) << c;
  }
}

// A filtered result keeps the records its walk read and shows them while the table is unchanged:
// a row changed since, by another connection or by this one, or a row of a table another
// connection appended to, is read from the table with what it holds now.
TEST_F(SqlFilterOrderTest, RowsChangedAfterTheQueryShowWhatTheyHoldNow) {
  TVmxSession& s = Db();
  MakeTable(s, {{"a", 1}, {"b", 20}, {"c", 30}, {"d", 5}, {"e", 40}});
  TVmxSession& other = Db();
  TVmxStatement* st = Prepared(s, "SELECT Name, N FROM T WHERE N > 10");
  ASSERT_NE(st, nullptr);
  ASSERT_EQ(st->Execute(false, false), 0);
  ASSERT_TRUE(st->HasResult());
  std::unique_ptr<TVmxCursor> c(st->TakeResult());
  auto name = [&] {
    std::string t;
    EXPECT_EQ(c->GetFieldText("Name", 255, t), 0);
    return t;
  };
  EXPECT_EQ(c->First(), 1);
  EXPECT_EQ(name(), "b");
  EXPECT_EQ(c->MoveBy(1), 1);
  EXPECT_EQ(name(), "c");
  const struct {
    TVmxSession* By;
    const char* Change;
    Integer Row;
    const char* Name;
  } steps[] = {
      {&other, "UPDATE T SET Name = \"x\" WHERE N = 30", 2, "x"},
      {&s, "UPDATE T SET Name = \"y\" WHERE N = 40", 3, "y"},
      {&other, "INSERT INTO T (Name, N) VALUES (\"f\", 50)", 1, "b"},
      {&other, "UPDATE T SET Name = \"z\" WHERE N = 20", 1, "z"},
      {nullptr, nullptr, 2, "x"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Change != nullptr ? step.Change : "no change");
    if (step.By != nullptr) {
      ASSERT_EQ(Run(*step.By, step.Change), 1) << step.By->Services->LastErrorText;
    }
    EXPECT_EQ(c->GoToRecNo(step.Row), step.Row);
    EXPECT_EQ(name(), step.Name);
  }
  EXPECT_EQ(c->RecordCount(), 3);
  c->Close();
}

// Keys of a few letters in either case under an order that ignores case: distinct key bytes that
// the order holds equal must keep their order of reading, as in a stable sort. The numbers the
// sort gives the rows' keys (where groups start) are equal exactly for equal key bytes.
TEST(SortRowsByKeyTest, GivesTheOrderOfAStableSort) {
  struct TCase {
    int Rows;
    int Distinct;  // letters the keys are drawn from (x2 cases)
    bool Presorted;
  };
  for (const TCase& c : {TCase{1, 1, false}, TCase{50, 3, false}, TCase{2000, 5, false}, TCase{2000, 900, false},
                         TCase{500, 4, true}, TCase{40, 40, false}}) {
    const std::size_t keyLen = 3;
    std::vector<Byte> keys(std::size_t(c.Rows) * keyLen, 0);
    unsigned seed = 12345;
    for (int i = 0; i < c.Rows; ++i) {
      seed = seed * 1103515245u + 12345u;
      const int v = c.Presorted ? i * c.Distinct / c.Rows : int((seed >> 8) % unsigned(c.Distinct));
      Byte* k = keys.data() + std::size_t(i) * keyLen;
      k[0] = Byte(v / 26);
      k[1] = Byte(((seed >> 20) & 1) != 0 ? 'a' + v % 26 : 'A' + v % 26);
      k[2] = Byte(v % 7);
    }
    auto less = [&](Integer A, Integer B) {
      const Byte* a = keys.data() + std::size_t(A) * keyLen;
      const Byte* b = keys.data() + std::size_t(B) * keyLen;
      for (std::size_t j = 0; j < keyLen; ++j) {
        const int x = j == 1 ? std::tolower(a[j]) : a[j], y = j == 1 ? std::tolower(b[j]) : b[j];
        if (x != y) return x < y;
      }
      return false;
    };
    std::vector<Integer> expected(std::size_t(c.Rows)), got;
    std::iota(expected.begin(), expected.end(), 0);
    got = expected;
    std::stable_sort(expected.begin(), expected.end(), less);
    auto keyOf = [&](Integer Row) {
      return std::string_view(reinterpret_cast<const char*>(keys.data()) + std::size_t(Row) * keyLen, keyLen);
    };
    std::vector<Integer> ids;
    SortRowsByKey(got, keyOf, less, std::string_view::npos, &ids);
    EXPECT_EQ(got, expected) << c.Rows << " rows of " << c.Distinct << " keys";
    if (!c.Presorted && 2 * c.Distinct <= c.Rows / 4) {
      ASSERT_EQ(ids.size(), got.size()) << c.Rows << " rows of " << c.Distinct << " keys";
    }
    if (ids.empty()) continue;
    std::map<Integer, std::string_view> keyOfId;
    std::map<std::string_view, Integer> idOfKey;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::string_view k = keyOf(got[i]);
      EXPECT_EQ(keyOfId.emplace(ids[i], k).first->second, k) << "row " << i;
      EXPECT_EQ(idOfKey.emplace(k, ids[i]).first->second, ids[i]) << "row " << i;
    }
  }
}

TEST_F(SqlFilterOrderTest, ManyDistinctKeysAndRowsAlreadyInOrderSortToo) {
  TVmxSession& s = Db();
  std::vector<std::pair<std::string, int>> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({"K" + std::to_string(1000 + (i * 7919) % 300), i});
  MakeTable(s, rows);
  std::vector<std::string> expected;
  for (int k = 0; k < 300; ++k) expected.push_back("K" + std::to_string(1000 + k));
  EXPECT_EQ(Rows(s, "SELECT Name FROM T ORDER BY Name", {"Name"}), expected);
  std::vector<std::string> byN;
  for (int i = 0; i < 300; ++i) byN.push_back(std::to_string(i));
  EXPECT_EQ(Rows(s, "SELECT N FROM T ORDER BY N", {"N"}), byN);
  std::reverse(byN.begin(), byN.end());
  EXPECT_EQ(Rows(s, "SELECT N FROM T ORDER BY N DESC", {"N"}), byN);
}

// A grouped query sorts its rows by the group key alone, stably: rows the order holds equal stay in
// the order they were read. A group is each run of rows equal in every shown column but the
// aggregates, so a shown column the key does not name, or texts the order holds equal ("Ann",
// "ann"), make a group of every run, however often the same values come back further on.
TEST_F(SqlFilterOrderTest, GroupsAreRunsOfEqualRowsInTheStableOrderOfTheGroupKey) {
  TVmxSession& s = Db();
  ASSERT_EQ(Run(s, "CREATE TABLE P (Id INTEGER, Dept INTEGER, City VARCHAR(10))"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO P VALUES (1, 10, 'Bath'); INSERT INTO P VALUES (2, 10, 'Leeds'); "
                   "INSERT INTO P VALUES (3, 10, 'Bath'); INSERT INTO P VALUES (4, 20, 'Bath'); "
                   "INSERT INTO P VALUES (5, 10, 'Leeds')"),
            5);
  MakeTable(s, {{"Ann", 1}, {"ann", 2}, {"Ann", 2}, {"Ann", 1}, {"ann", 2}, {"Bob", 3}, {"Ann", 1}});
  // Few distinct keys among many rows are placed by their key's rank: the same runs.
  std::vector<std::pair<std::string, int>> many;
  for (int i = 0; i < 60; ++i) many.push_back({i % 3 == 0 ? "bob" : i % 3 == 1 ? "Ann" : "ann", 0});
  MakeTable(s, many, "M");
  struct TCase {
    const char* Sql;
    std::vector<std::string> Columns;
    std::vector<std::string> Rows;  // in this order
  };
  std::vector<std::string> runs;
  for (int i = 0; i < 20; ++i) runs.insert(runs.end(), {"Ann|1", "ann|1"});
  runs.push_back("bob|20");
  const TCase cases[] = {
      {"SELECT Dept, City, COUNT(Id) AS C FROM P GROUP BY Dept", {"Dept", "City", "C"},
       {"10|Bath|1", "10|Leeds|1", "10|Bath|1", "10|Leeds|1", "20|Bath|1"}},
      {"SELECT Dept, COUNT(Id) AS C FROM P GROUP BY Dept", {"Dept", "C"}, {"10|4", "20|1"}},
      {"SELECT DISTINCT Dept, City FROM P", {"Dept", "City"}, {"10|Bath", "10|Leeds", "20|Bath"}},
      {"SELECT Name, N, COUNT(N) AS C FROM T GROUP BY Name", {"Name", "N", "C"},
       {"Ann|1|1", "ann|2|1", "Ann|2|1", "Ann|1|1", "ann|2|1", "Ann|1|1", "Bob|3|1"}},
      {"SELECT Name, COUNT(N) AS C FROM T GROUP BY Name", {"Name", "C"},
       {"Ann|1", "ann|1", "Ann|2", "ann|1", "Ann|1", "Bob|1"}},
      {"SELECT DISTINCT N, Name FROM T", {"N", "Name"}, {"1|Ann", "2|ann", "2|Ann", "2|ann", "3|Bob"}},
      {"SELECT Name, COUNT(N) AS C FROM M GROUP BY Name", {"Name", "C"}, runs},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> rows = Rows(s, c.Sql, c.Columns);
    for (std::string& r : rows)
      if (const std::size_t f = r.find(Fraction); f != std::string::npos) r.erase(f, Fraction.size());
    EXPECT_EQ(rows, c.Rows) << c.Sql;
  }
}

}  // namespace
