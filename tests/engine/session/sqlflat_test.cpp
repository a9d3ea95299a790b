// The flat interface's SQL statement functions over real sessions: handles, results of each stage,
// the result cursor handed over once, error positions, and the retry after table slots ran out.
#include "engine/session/VmxBrowser.h"
#include "engine/session/VmxEng.h"
#include "tests/engine/session/StatementFixture.h"

namespace {

using namespace stmttest;

// The part of the session layer the statement functions reach through the flat interface.
class TStatementBackend : public TFlatEngineBackend {
 public:
  bool IsSession(SmallInt N) override { return SessionList().IsSession(N); }
  bool IsOpenSession(SmallInt N) override { return SessionList().IsOpenSession(N); }
  TVmxServices* SessionServices(SmallInt N) override {
    TVmxSession* s = SessionByNumber(N);
    return s != nullptr ? s->Services.get() : nullptr;
  }
  Integer CloseRelation(SmallInt N, Byte Slot, bool Cascade) override {
    return SessionByNumber(N)->CloseRelation(Slot, Cascade);
  }
  Integer DeleteTable(SmallInt N, const std::string& File, const std::string& Password, Integer Key) override {
    return SessionByNumber(N)->DeleteTable(File, Password, Key);
  }
  bool TemporaryTable(TRelationHandle H, std::string& File, std::string& Password, Integer& Key) override {
    TVmxSession* s = SessionByNumber(TRelationList::SessionOf(H));
    const Byte slot = TRelationList::SlotOf(H);
    if (s == nullptr || !IsTemporaryTable(*s, slot)) return false;
    File = s->RelationOfSlot(slot)->DataFile->GetFullName();
    Password.clear();
    Key = 0;
    return true;
  }
  Integer TableRecNo(TRelationHandle) override { return 0; }
  std::string ColumnName(TRelationHandle, SmallInt) override { return {}; }
  void SetColumnLongInt(TRelationHandle, SmallInt, Integer) override {}
  TVmxCursor* NewTableCursor(SmallInt, SmallInt, Byte) override { return nullptr; }
  void FreeCursor(TVmxCursor* C) override {
    C->Close();
    delete C;
  }
  bool IsBrowser(const TVmxCursor* C) override { return dynamic_cast<const TVmxBrowser*>(C) != nullptr; }
  TRelationHandle CursorRelation(const TVmxCursor* C) override { return C->Handle; }
  TVmxTableSet CursorTables(const TVmxCursor* C) override { return C->ReadTables | TableSetOf(C->Slot); }
  bool IsEditingRecord(const TVmxCursor*, TRelationHandle, Integer) override { return false; }
  Integer CursorRecNo(const TVmxCursor*) override { return 0; }
  TVmxMarkList& CursorMarks(TVmxCursor* C) override { return C->MarkList; }
  void LoadTableRecord(TVmxCursor*) override {}
  Integer BeginBlobWrite(TVmxCursor*, const std::string&) override { return VmxCode::InternalError; }
  Integer WriteBlob(TVmxCursor*, const void*, Integer) override { return VmxCode::InternalError; }
  Integer EndBlobWrite(TVmxCursor*) override { return VmxCode::InternalError; }
  TVmxStatement* NewStatement(SmallInt N) override { return new TVmxStatement(SessionByNumber(N)); }
  void FreeStatement(TVmxStatement* S) override { delete S; }
  SmallInt StatementSession(const TVmxStatement* S) override { return S->Session->Number(); }
  TVmxTableSet StatementTables(const TVmxStatement* S) override { return S->UsedTables; }
};

class SqlFlatTest : public StatementTest {
 protected:
  void SetUp() override {
    StatementTest::SetUp();
    SetFlatEngineBackend(&Backend);
  }
  void TearDown() override {
    for (SmallInt h = 1; h <= 20; ++h)
      if (IsStatementHandle(h)) VmxFreeStatement(h);
    for (SmallInt c = 1; c <= MaxCursorHandles; ++c)
      if (IsCursorHandle(c)) VmxCloseCursor(c);
    SetFlatEngineBackend(nullptr);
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
  TStatementBackend Backend;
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
  // Its grouped result needs one more slot for its temporary table.
  const SmallInt h = Ready(s, u"SELECT DISTINCT * FROM Base");
  const Integer r = VmxExecute(h, false);
  EXPECT_EQ(r, 0) << s.Services->LastErrorText;
  const SmallInt cur = VmxGetResultCursor(h);
  ASSERT_GT(cur, 0);
  EXPECT_EQ(CursorOfHandle(cur)->RecordCount(), 2);
  EXPECT_LT(s.OpenCount(), MaxSessionSlot);
  // Closing the last cursor over the temporary table deletes it.
  const std::string file = CursorOfHandle(cur)->Session->RelationOfSlot(CursorOfHandle(cur)->Slot)->DataFile->GetFullName();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(VmxCloseCursor(cur), 0);
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
