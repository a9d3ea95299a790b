// The flat interface's SQL statement functions over real sessions: handles, results of each stage,
// the result cursor handed over once, error positions, and the retry after table slots ran out.
#include <algorithm>
#include <cstdio>

#include "engine/session/VmxEng.h"
#include "engine/storage/qzUtils.h"
#include "tests/engine/session/StatementFixture.h"

namespace {

using namespace stmttest;

class SqlFlatTest : public StatementTest {
 protected:
  void TearDown() override {
    for (SmallInt h = 1; h <= 20; ++h)
      if (IsStatementHandle(h)) VmxFreeStatement(h);
    for (SmallInt c = 1; c <= MaxCursorHandles; ++c)
      if (IsCursorHandle(c)) VmxCloseCursor(c);
    StatementTest::TearDown();
  }
  // A statement parsed and prepared on the folder.
  SmallInt Ready(TVmxSession& S, const std::u16string& Text) {
    const SmallInt h = VmxNewStatement(S.Number());
    EXPECT_GT(h, 0);
    EXPECT_EQ(VmxParseStatement(h, Text.c_str()), 0);
    EXPECT_EQ(VmxPrepare(h, Dir.c_str()), 0) << S.Services->LastErrorText;
    return h;
  }
  // People (Name, Dept) with two rows in two departments.
  void MakePeople(TVmxSession& S) {
    ASSERT_EQ(Run(S, "CREATE TABLE People (Name VARCHAR(10), Dept VARCHAR(10))"), 0);
    ASSERT_EQ(Run(S, "INSERT INTO People VALUES ('Ann', 'Sales'); INSERT INTO People VALUES ('Bob', 'Desk')"), 2);
    Statements.clear();
  }
  // A statement whose executed result the statement still holds; ThroughTable: a grouped result
  // goes through a temporary table, however few its rows.
  SmallInt Executed(TVmxSession& S, const std::u16string& Text, bool ThroughTable = false) {
    const SmallInt h = Ready(S, Text);
    if (ThroughTable) StatementOf(h)->GroupRowsInMemory = 0;
    EXPECT_EQ(VmxExecute(h, false), 0) << S.Services->LastErrorText;
    return h;
  }
};

TEST_F(SqlFlatTest, HandlesStagesAndTheResultCursor) {
  TVmxSession& s = Db();
  const SmallInt a = VmxNewStatement(s.Number());
  const SmallInt b = VmxNewStatement(s.Number());
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(VmxFreeStatement(a), 0);
  EXPECT_EQ(VmxNewStatement(s.Number()), 1);
  for (SmallInt bad : {SmallInt(0), SmallInt(-1), SmallInt(3), SmallInt(999)}) {
    Integer row = 0, col = 0;
    EXPECT_EQ(VmxParseStatement(bad, u"SELECT * FROM T"), -104);
    EXPECT_EQ(VmxPrepare(bad, ""), -104);
    EXPECT_EQ(VmxClearParams(bad), -104);
    EXPECT_EQ(VmxSetParam(bad, u"p", u"1", -1, 1), -104);
    EXPECT_EQ(VmxExecute(bad, false), -104);
    EXPECT_EQ(VmxGetResultCursor(bad), -104);
    EXPECT_EQ(VmxGetErrorPosition(bad, row, col), -104);
  }

  EXPECT_EQ(VmxParseStatement(b, u"CREATE TABLE Log (Who VARCHAR(10), N INTEGER)"), 0);
  EXPECT_EQ(VmxExecute(b, false), -46);  // parsed, not prepared
  EXPECT_EQ(VmxPrepare(b, Dir.c_str()), 0);
  EXPECT_EQ(VmxExecute(b, false), 0);
  EXPECT_EQ(VmxGetResultCursor(b), 0);

  const SmallInt ins = Ready(s, u"INSERT INTO Log (Who, N) VALUES (:w, :n)");
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(VmxClearParams(ins), 0);
    const std::u16string who = u"p" + std::u16string(1, char16_t(u'0' + i));
    const std::u16string n(1, char16_t(u'0' + i));
    EXPECT_EQ(VmxSetParam(ins, u"W", who.c_str(), -1, vftString), 0);
    EXPECT_EQ(VmxSetParam(ins, u"n", n.c_str(), -1, vftInteger), 0);
    EXPECT_EQ(VmxExecute(ins, false), 1) << s.Services->LastErrorText;
    EXPECT_EQ(VmxGetResultCursor(ins), 0);
  }

  const SmallInt sel = Ready(s, u"SELECT * FROM Log WHERE N >= 2 ORDER BY N DESC");
  EXPECT_EQ(VmxExecute(sel, false), 0);
  const SmallInt cur = VmxGetResultCursor(sel);
  ASSERT_GT(cur, 0);
  EXPECT_EQ(VmxGetResultCursor(sel), 0);  // handed over once
  TVmxCursor* c = CursorOfHandle(cur);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->RecordCount(), 2);
  std::string who;
  EXPECT_EQ(c->First(), 1);
  c->GetFieldText("Who", 255, who);
  EXPECT_EQ(who, "p3");
  // Freeing the statement leaves the cursor to its new owner.
  EXPECT_EQ(VmxFreeStatement(sel), 0);
  EXPECT_TRUE(IsCursorHandle(cur));
  EXPECT_EQ(VmxCloseCursor(cur), 0);

  const SmallInt bad = VmxNewStatement(s.Number());
  EXPECT_EQ(VmxParseStatement(bad, u"SELECT *\nFROM Log WHERE"), -59);
  Integer row = 0, col = 0;
  EXPECT_EQ(VmxGetErrorPosition(bad, row, col), 0);
  EXPECT_EQ(row, 2);
  EXPECT_GT(col, 0);
  SmallInt no = 0;
  char text[256] = {};
  EXPECT_EQ(VmxGetLastError(s.Number(), no, text, 255), 0);
  EXPECT_NE(no, 0);
}

TEST_F(SqlFlatTest, ASelectThatRunsOutOfTableSlotsSucceedsAfterUnusedTablesAreClosed) {
  TVmxSession& s = Db();
  ASSERT_EQ(Run(s, "CREATE TABLE Base (N INTEGER)"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO Base VALUES (1); INSERT INTO Base VALUES (2); INSERT INTO Base VALUES (1)"), 3);
  // Fill the session's slots with tables nothing uses any more.
  for (int i = 0; s.OpenCount() < MaxSessionSlot; ++i) {
    const std::string name = "Filler" + std::to_string(i);
    ASSERT_EQ(s.CreateTable(Dir + name + ".dat", {Spec("N", vftInteger)}, nullptr, 3, 0, 0, "", ""), 0);
    ASSERT_GT(s.OpenTable(Dir + name, "", false, SharedRights, 0), 0);
  }
  Statements.clear();  // the statements that made Base use it no more
  // A statement that wrote a row before it ran out of slots is not run again: the row would double.
  const SmallInt mixed = Ready(s, u"INSERT INTO Base VALUES (5); SELECT DISTINCT * FROM Base");
  EXPECT_LT(VmxExecute(mixed, false), 0);
  EXPECT_EQ(s.OpenCount(), MaxSessionSlot);
  EXPECT_EQ(Rows(s, "SELECT * FROM Base WHERE N = 5", {"N"}), (std::vector<std::string>{"5"}));
  Statements.clear();
  EXPECT_EQ(VmxFreeStatement(mixed), 0);
  // Its grouped result needs one more slot: for its temporary table, or, kept in memory, while its
  // rows are put in order.
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "temporary table");
    for (int i = 0; s.OpenCount() < MaxSessionSlot; ++i) {
      const std::string name = std::string(inMemory ? "More" : "Again") + std::to_string(i);
      ASSERT_EQ(s.CreateTable(Dir + name + ".dat", {Spec("N", vftInteger)}, nullptr, 3, 0, 0, "", ""), 0);
      ASSERT_GT(s.OpenTable(Dir + name, "", false, SharedRights, 0), 0);
    }
    const SmallInt h = Ready(s, u"SELECT DISTINCT * FROM Base");
    StatementOf(h)->GroupRowsInMemory = inMemory ? 1000 : 0;
    const Integer r = VmxExecute(h, false);
    EXPECT_EQ(r, 0) << s.Services->LastErrorText;
    const SmallInt cur = VmxGetResultCursor(h);
    ASSERT_GT(cur, 0);
    EXPECT_EQ(CursorOfHandle(cur)->RecordCount(), 3);  // 1, 2 and the 5 written above
    EXPECT_LT(s.OpenCount(), MaxSessionSlot);
    if (!inMemory) {
      // Closing the last cursor over the temporary table deletes it.
      const std::string file =
          CursorOfHandle(cur)->Session->RelationOfSlot(CursorOfHandle(cur)->Slot)->DataFile->GetFullName();
      EXPECT_TRUE(fs::exists(file));
      EXPECT_EQ(VmxCloseCursor(cur), 0);
      EXPECT_FALSE(fs::exists(file));
    } else {
      EXPECT_EQ(CursorOfHandle(cur)->Slot, 0);
      std::vector<Integer> values;
      for (SmallInt m = VmxFirst(cur); m >= 0 && VmxGetRecNo(cur) > 0; m = VmxSkip(cur, 1)) {
        std::string text;
        CursorOfHandle(cur)->GetFieldText("N", 255, text);
        values.push_back(std::stoi(text));
      }
      EXPECT_EQ(values, (std::vector<Integer>{1, 2, 5}));
      EXPECT_EQ(VmxCloseCursor(cur), 0);
    }
    EXPECT_EQ(VmxFreeStatement(h), 0);
  }
}

// A real table opened into the slot a closed result's temporary table had is a real table: no
// later statement closes or deletes it, whichever road the result went by.
TEST_F(SqlFlatTest, ARealTableInTheSlotOfAClosedResultIsNeverTakenForItsTemporaryTable) {
  TVmxSession& s = Db();
  ASSERT_NO_FATAL_FAILURE(MakePeople(s));
  ASSERT_EQ(Run(s, "CREATE TABLE Archive (Name VARCHAR(10), Dept VARCHAR(10))"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE Other (N INTEGER)"), 0);
  struct TRoad {
    const char* Name;
    bool TakeCursor;  // the result goes through a cursor handle closed by the flat interface
  };
  const TRoad roads[] = {{"cursor closed through the flat interface", true},
                         {"statement freed with its result", false}};
  Integer archived = 0, otherRows = 0;
  for (const TRoad& road : roads) {
    SCOPED_TRACE(road.Name);
    for (const char* query : {"SELECT DISTINCT Dept FROM People", "SELECT Dept, COUNT(Name) FROM People GROUP BY Dept"}) {
      SCOPED_TRACE(query);
      Statements.clear();
      const SmallInt h = Executed(s, SqlWide(query), true);
      Byte tempSlot = 0;
      if (road.TakeCursor) {
        const SmallInt cur = VmxGetResultCursor(h);
        ASSERT_GT(cur, 0);
        tempSlot = CursorOfHandle(cur)->Slot;
        ASSERT_TRUE(IsTemporaryTable(s, tempSlot));
        EXPECT_EQ(VmxCloseCursor(cur), 0);
      } else {
        TVmxStatement* st = StatementOf(h);
        ASSERT_NE(st, nullptr);
        ASSERT_TRUE(st->HasResult());
        tempSlot = st->Result->Slot;
        ASSERT_TRUE(IsTemporaryTable(s, tempSlot));
      }
      EXPECT_EQ(VmxFreeStatement(h), 0);
      EXPECT_EQ(s.RelationOfSlot(tempSlot), nullptr);
      // The real table takes the freed slot and gets a row.
      const TRelationHandle other = s.OpenTable(Dir + "Other.dat", "", false, SharedRights, 0);
      ASSERT_GT(other, 0);
      ASSERT_EQ(TVmxSession::SlotOfHandle(other), tempSlot);
      EXPECT_FALSE(IsTemporaryTable(s, tempSlot));
      ASSERT_EQ(Run(s, "INSERT INTO Other VALUES (7)"), 1);
      EXPECT_EQ(Run(s, "INSERT INTO Archive (Name, Dept) SELECT Name, Dept FROM People"), 2)
          << s.Services->LastErrorText;
      archived += 2;
      Statements.clear();
      for (const char* file : {"Other.dat", "Archive.dat", "People.dat"}) EXPECT_TRUE(fs::exists(Dir + file)) << file;
      ASSERT_TRUE(s.IsOpenSlot(tempSlot));
      EXPECT_TRUE(fs::equivalent(s.RelationOfSlot(tempSlot)->DataFile->GetFullName(), Dir + "Other.dat"));
      ++otherRows;
      const std::vector<std::string> count = Rows(s, "SELECT COUNT(N) AS C FROM Other", {"C"});
      ASSERT_EQ(count.size(), 1u);
      EXPECT_EQ(std::stoi(count[0]), otherRows);
      EXPECT_EQ(ReleaseTemporaryTable(s, tempSlot, nullptr), 0);
      EXPECT_TRUE(s.IsOpenSlot(tempSlot));
      ASSERT_EQ(s.CloseRelation(tempSlot, true), 0);
    }
  }
  const std::vector<std::string> count = Rows(s, "SELECT COUNT(Name) AS C FROM Archive", {"C"});
  ASSERT_EQ(count.size(), 1u);
  EXPECT_EQ(std::stoi(count[0]), archived);
}

// Closing the session's unused tables (what a statement short of table slots does) leaves the
// temporary table of a result that its statement still holds.
TEST_F(SqlFlatTest, AResultNotTakenYetKeepsItsTemporaryTableOpen) {
  TVmxSession& s = Db();
  ASSERT_NO_FATAL_FAILURE(MakePeople(s));
  const SmallInt h = Executed(s, u"SELECT DISTINCT Dept FROM People", true);
  const Byte slot = StatementOf(h)->Result->Slot;
  ASSERT_TRUE(IsTemporaryTable(s, slot));
  VmxCloseUnusedStatementTables(s.Number());
  EXPECT_TRUE(IsTemporaryTable(s, slot));
  const SmallInt cur = VmxGetResultCursor(h);
  ASSERT_GT(cur, 0);
  EXPECT_EQ(CursorOfHandle(cur)->RecordCount(), 2);
  EXPECT_EQ(VmxCloseCursor(cur), 0);
  EXPECT_FALSE(IsTemporaryTable(s, slot));
}

// Deleting a session frees its statements, with the results they hold: none is left pointing at
// the session, and its handle is free again; other sessions' statements stay.
TEST_F(SqlFlatTest, DeletingASessionFreesItsStatements) {
  TVmxSession& s = Db();
  TVmxSession& other = Db();
  ASSERT_NO_FATAL_FAILURE(MakePeople(s));
  const SmallInt held = Executed(s, u"SELECT DISTINCT Dept FROM People", true);
  const SmallInt parsed = Ready(s, u"SELECT * FROM People");
  const SmallInt kept = Ready(other, u"SELECT * FROM People");
  EXPECT_EQ(VmxDeleteSession(s.Number()), 0);
  EXPECT_FALSE(IsStatementHandle(held));
  EXPECT_FALSE(IsStatementHandle(parsed));
  EXPECT_TRUE(IsStatementHandle(kept));
  EXPECT_EQ(VmxExecute(kept, false), 0) << other.Services->LastErrorText;
  // No temporary table of the freed result is left in the folder.
  for (const auto& e : fs::directory_iterator(Dir)) {
    const std::string stem = e.path().stem().string();
    EXPECT_FALSE(e.path().extension() == ".dat" && stem != "People") << e.path();
  }
}

// A relative private folder is the folder of that name in the current folder, also when the
// database's location is relative and has the same name: grouped and DISTINCT queries make their
// temporary tables in it, and none is left behind.
TEST_F(SqlFlatTest, ARelativePrivateFolderHoldsTheTemporaryTablesOfGroupedQueries) {
  struct TBack {
    fs::path To = fs::current_path();
    ~TBack() { fs::current_path(To); }
  } back;
  fs::create_directories(Dir + "rel");
  fs::current_path(Dir);
  auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(Dir)) {
      const std::string stem = e.path().stem().string();
      if (stem.size() == 8 && std::all_of(stem.begin(), stem.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        found.push_back(e.path().string());
    }
    return found;
  };
  for (const std::string priv : {"rel", "priv"}) {
    SCOPED_TRACE("private folder " + priv);
    const SmallInt n = SessionList().NewSession();
    Numbers.push_back(n);
    TVmxSession& s = *SessionByNumber(n);
    s.SetLocation("rel");
    ASSERT_EQ(s.OpenDatabase(n), 0);
    InstallLanguage(*s.Services);
    EnsureSessionTables(n);
    TVmxConnectionInfo info;
    VmxInitConnectionInfo(info);
    std::snprintf(info.PrivateDir, sizeof info.PrivateDir, "%s", priv.c_str());
    ASSERT_EQ(VmxSetConnectionInfo(n, info), 0);
    // Taken from the current folder once, and made there.
    EXPECT_TRUE(IsAbsolutePath(s.Services->PrivateDir)) << s.Services->PrivateDir;
    EXPECT_TRUE(fs::equivalent(s.Services->PrivateDir, Dir + priv)) << s.Services->PrivateDir;
    auto prepared = [&](const std::string& Text) {
      Statements.push_back(std::make_unique<TVmxStatement>(&s));
      TVmxStatement& st = *Statements.back();
      st.GroupRowsInMemory = 0;  // grouped results through temporary tables
      EXPECT_EQ(st.Parse(SqlWide(Text)), 0) << Text;
      EXPECT_EQ(st.Prepare(""), 0) << Text << ": " << s.Services->LastErrorText;
      return &st;
    };
    const std::string table = "D" + priv;
    ASSERT_EQ(prepared("CREATE TABLE " + table + " (N INTEGER)")->Execute(false, false), 0);
    ASSERT_EQ(prepared("INSERT INTO " + table + " VALUES (2); INSERT INTO " + table + " VALUES (1); INSERT INTO " +
                       table + " VALUES (2)")
                  ->Execute(false, false),
              3);
    EXPECT_TRUE(fs::exists(Dir + "rel/" + table + ".dat"));
    EXPECT_EQ(Rows(s, *prepared("SELECT DISTINCT N FROM " + table), {"N"}), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Rows(s, *prepared("SELECT N, COUNT(N) AS C FROM " + table + " GROUP BY N"), {"N", "C"}),
              (std::vector<std::string>{"1|1.000000000000", "2|2.000000000000"}));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(Dir + "rel/" + priv));
  }
}

}  // namespace
