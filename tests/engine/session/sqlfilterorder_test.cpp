// Filters and orders of SELECTs over one table. A condition made of comparisons of a field with a
// constant is tested on the stored record, the others by the interpreter: both must give the same
// rows. Rows sorted by keys of which few are distinct are placed by the key's rank: the order must
// be the one a stable sort gives, equivalent keys keeping the order in which the rows were read.
#include <algorithm>
#include <cctype>
#include <numeric>

#include "tests/engine/session/StatementFixture.h"

namespace {

using namespace stmttest;

class SqlFilterOrderTest : public StatementTest {
 protected:
  // Table T (Name text, N integer), one row per entry; an N of -1 is left unset.
  void MakeTable(TVmxSession& S, const std::vector<std::pair<std::string, int>>& Rows) {
    ASSERT_EQ(S.CreateTable("T", {Spec("Name", vftString, 20), Spec("N", vftInteger)}, nullptr, 3, 0, 0, "", ""), 0);
    const TRelationHandle h = S.OpenTable(Dir + "T", "", false, 0x00FF, 0);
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

// Keys of a few letters in either case under an order that ignores case: distinct key bytes that
// the order holds equal must keep their order of reading, as in a stable sort.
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
    SortRowsByKey(got, keys.data(), keyLen, less);
    EXPECT_EQ(got, expected) << c.Rows << " rows of " << c.Distinct << " keys";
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

}  // namespace
