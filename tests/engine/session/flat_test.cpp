// The flat interface over real sessions and tables in a temporary folder: sessions and databases,
// table questions and indexes, handle checks, navigation, editing, memo and blob transfers in
// chunks, orders, filters, searches, conditions and bookmarks. Everything after the tables are made
// goes through the flat functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/session/VmxEng.h"
#include "framework/os/CodePage.h"
#include "tests/engine/session/SessionFixture.h"

namespace flat_test {
namespace {

using namespace sesstest;
using TNames = std::vector<std::string>;

// People columns: 1 Id (AutoInc), 2 Name, 3 Dept, 4 Note (Memo).
constexpr SmallInt ColId = 1, ColName = 2, ColDept = 3, ColNote = 4;

// Fixture for the tests of the flat functions. The static helpers report a failed step through
// EXPECT and carry on, so one bad call can show up as several failures in a test. Calls that need
// the session object itself, such as creating tables or looking at the services, go through
// Session().
class FlatTest : public SessionTest {
 protected:
  // Runs for sessions whose database or cursors a test has already closed as well, so the results
  // are not checked. Cursors and tables go before their session, and all sessions go before the
  // base class tears down.
  void TearDown() override {
    for (SmallInt S : FlatSessions) {
      VmxCloseCursorsAndTables(S);
      VmxDeleteSession(S);
    }
    SessionTest::TearDown();
  }

  // A session with its database open on the test folder.
  SmallInt NewSession() {
    // The number is recorded before the database is opened, so TearDown frees the session even
    // when opening fails.
    const SmallInt S = VmxCreateSession();
    EXPECT_GT(S, 0);
    FlatSessions.push_back(S);
    EXPECT_EQ(VmxOpenDatabase(S, Dir.c_str(), 0), 0);
    return S;
  }
  // Dereferences the lookup without a check, so S must be the number of a session that still
  // exists.
  static TVmxSession& Session(SmallInt S) { return *SessionByNumber(S); }

  // People with the given rows; Names.ind on Name (unique when asked).
  TRelationHandle People(SmallInt S, const std::vector<std::pair<std::string, int>>& Rows, bool UniqueNames = false,
                         const std::string& Table = "People") {
    // Leaves the table open with no cursor on it and hands back its handle. Rows are inserted in
    // the order given, so in a fresh table the first one is record 1 with Id 1, the second is
    // record 2 with Id 2, and so on.
    EXPECT_EQ(CreatePeople(Session(S), Table), 0);
    const SmallInt R = VmxOpenTable(S, Table.c_str(), "", 0, Word(SharedRights), false);
    EXPECT_GT(R, 0);
    // Index files live beside the tables: each table gets a name of its own.
    const std::string Index = Table == "People" ? "Names.ind" : Table + "Nm.ind";
    // The index is made while the table is empty, so each insert below has to maintain it. With
    // UniqueNames a name given twice in Rows fails at its Insert.
    EXPECT_EQ(VmxAddIndex(R, Index.c_str(), "$Name", UniqueNames, nullptr), 0);
    // This cursor serves the inserts only. It is closed before the return because tests count the
    // cursors on the table and expect to start from 0.
    const SmallInt C = VmxOpenTableCursor(R);
    for (const auto& [Name, Dept] : Rows) EXPECT_EQ(Insert(C, Name, Dept), 0) << Name;
    EXPECT_EQ(VmxCloseCursor(C), 0);
    return R;
  }

  // A zeroed buffer of the cursor's record size. C must be an open cursor, since its answer is
  // used as the size unchecked.
  static std::vector<Byte> Row(SmallInt C) { return std::vector<Byte>(std::size_t(VmxGetRecordSize(C)), 0); }

  // A new record through the flat editing functions, as the data set writes one.
  static SmallInt Insert(SmallInt C, const std::string& Name, Integer Dept, const std::string& Note = "") {
    // Begin, read, change the copy, put it back, post. Reading after the begin matters: the copy
    // then carries what the begin has already filled in, and putting back a blank buffer would
    // lose it. The result is that of the post. When the post is refused, for example with -26 for
    // a duplicate key, the cursor is still inserting and the caller has to call VmxCancelInsert.
    if (SmallInt E = VmxBeginInsert(C); E != 0) return E;
    std::vector<Byte> R = Row(C);
    VmxReadRecord(C, R.data());
    EXPECT_EQ(VmxSetColumnValue(C, R.data(), ColName, VmxValue::Text, Name.c_str(), false), 0);
    EXPECT_EQ(VmxSetColumnValue(C, R.data(), ColDept, VmxValue::Int32, &Dept, false), 0);
    VmxPutRecord(C, R.data());
    // An empty note starts no transfer at all, so the memo column stays as the begin left it.
    // Otherwise the note goes over in pieces of 7 bytes, before the post.
    if (!Note.empty()) WriteInChunks(C, "$Note", Note, 7);
    return VmxPostInsert(C);
  }

  // Writes a memo or blob value in pieces of Piece bytes: the end's result.
  static Integer WriteInChunks(SmallInt C, const char* Column, const std::string& Value, std::size_t Piece) {
    // The result depends on the cursor's state: 0 while a record is being edited or inserted, a
    // positive id when no edit is open. Callers check for the one they expect.
    EXPECT_EQ(VmxBeginMemoWrite(C, Column), 0);
    // The last piece is cut to what is left: 5 bytes in pieces of 2 go as 2, 2 and 1. An empty
    // value makes no write, just the begin and the end.
    for (std::size_t At = 0; At < Value.size(); At += Piece)
      EXPECT_EQ(VmxWriteMemo(C, Value.data() + At, Integer(std::min(Piece, Value.size() - At))), 0);
    return VmxEndMemoWrite(C);
  }
  // Reads the current record's memo in pieces of Piece bytes.
  static std::string ReadInChunks(SmallInt C, const char* Column, Integer Piece) {
    // The begin announces the whole size, which is compared at the end with what the reads really
    // delivered.
    const Integer Size = VmxBeginMemoRead(C, Column);
    EXPECT_GE(Size, 0);
    std::string Out;
    std::vector<char> Buffer(static_cast<std::size_t>(Piece));
    // Reads until a call delivers nothing. 3000 bytes in pieces of 13 take 230 full reads and one
    // of 10, then a last call that returns 0. A negative error code ends the loop too and shows up
    // as a size mismatch.
    for (Integer N; (N = VmxReadMemo(C, Buffer.data(), Piece)) > 0;) Out.append(Buffer.data(), std::size_t(N));
    EXPECT_EQ(VmxEndMemoRead(C), 0);
    EXPECT_EQ(Integer(Out.size()), Size);
    return Out;
  }

  // A column of the current row as text.
  static std::string Text(SmallInt C, SmallInt Column) {
    // Reads the record anew at each call, so it shows the cursor's present row and not an earlier
    // copy. The value array has one byte more than the 255 passed as limit, for the terminating
    // zero.
    std::vector<Byte> R = Row(C);
    EXPECT_EQ(VmxReadRecord(C, R.data()), 0);
    char Value[256] = {};
    Integer Length = -1;
    EXPECT_EQ(VmxGetColumnValue(C, R.data(), Column, VmxValue::Text, Value, 255, Length), 0);
    return Value;
  }
  // Gives "-" when the cursor stands on no record, so a test can compare the position as text
  // without reading a row that is not there.
  static std::string Current(SmallInt C) { return VmxGetRecNo(C) > 0 ? Text(C, ColName) : std::string("-"); }
  // Names in the cursor's visible order.
  static TNames Names(SmallInt C) {
    // VmxFirst answers 1 on success while VmxSkip answers 0, hence the two different checks. An
    // empty table gives an empty list. The cursor is moved and ends on the last row shown.
    TNames Out;
    if (VmxFirst(C) != 1) return Out;
    // The limit of 100 names ends the loop if VmxSkip should never report the end, so such a
    // failure gives a wrong list instead of a test that hangs.
    do Out.push_back(Text(C, ColName));
    while (VmxSkip(C, 1) == 0 && Out.size() < 100);
    return Out;
  }
  // Record number of the row named Name (the cursor stays there).
  static Integer RecNoOf(SmallInt C, const std::string& Name) {
    // Walks the visible order and accepts both success codes, 1 from VmxFirst and 0 from VmxSkip.
    // The first row with the name wins; 0 means that no visible row has it.
    for (SmallInt R = VmxFirst(C); R == 1 || R == 0; R = VmxSkip(C, 1))
      if (Text(C, ColName) == Name) return VmxGetRecNo(C);
    return 0;
  }
  // The tests rely on a read to clear the error: a second read without a new error gives 0. Some
  // of them therefore call this and drop the result, to get rid of an older error before the step
  // they check.
  static std::pair<SmallInt, std::string> LastError(SmallInt S) {
    SmallInt No = 0;
    char Buffer[256];
    EXPECT_EQ(VmxGetLastError(S, No, Buffer, 255), 0);
    return {No, Buffer};
  }

  // Numbers of the sessions made by NewSession, for TearDown. A session a test creates directly
  // with VmxCreateSession is not in here and must be deleted by that test.
  std::vector<SmallInt> FlatSessions;
};

// The order is part of the expectations: the rows become records 1 to 5 with Ids 1 to 5. By name
// they run Ann, Bob, Cid, Dan, Eve, that is records 2, 4, 5, 3, 1. Dept 3 is found in records 1, 3
// and 5. A change here alters the expected values of many tests below.
const std::vector<std::pair<std::string, int>> Five = {{"Eve", 3}, {"Ann", 1}, {"Dan", 3}, {"Bob", 2}, {"Cid", 3}};

// ---- Sessions, databases and tables ----------------------------------------------------------------

TEST_F(FlatTest, DatabaseOpensOnAFolderAndAMissingLocationIsNotFound) {
  // Made without NewSession, which expects the database to open. The test therefore deletes the
  // session itself further down.
  const SmallInt Bad = VmxCreateSession();
  ASSERT_GT(Bad, 0);
  EXPECT_EQ(VmxOpenDatabase(Bad, (Dir + "nowhere/").c_str(), 0), VmxCode::DatabaseNotFound);
  // The session stays, holds no error of a database and can be freed.
  SmallInt No = 7;
  char Buffer[16];
  EXPECT_EQ(VmxGetLastError(Bad, No, Buffer, 15), 0);
  // The session exists, but without an open database a table lookup answers as if the session
  // handle were invalid.
  EXPECT_EQ(VmxFindTable(Bad, "People"), VmxCode::InvalidSessionHandle);
  EXPECT_EQ(VmxDeleteSession(Bad), 0);
  EXPECT_EQ(VmxDeleteSession(Bad), VmxCode::InvalidSessionHandle);

  const SmallInt S = NewSession();
  EXPECT_EQ(VmxIsSingleFile(S), 0);
  EXPECT_EQ(VmxFindTable(S, "People"), 0);
  // No table is open yet, so slot 1 is as empty as the numbers -1, 0 and 63. The answer for each
  // is 0, not an error code.
  for (SmallInt Slot : {-1, 0, 63, 1}) EXPECT_EQ(VmxTableHandleOfSlot(S, Slot), 0) << Slot;
  const TRelationHandle R = People(S, {});
  // The lookup takes the name with or without its extension and returns the open table's handle; 0
  // means not open, as above.
  EXPECT_EQ(VmxFindTable(S, "People.dat"), R);
  EXPECT_EQ(VmxTableHandleOfSlot(S, TRelationList::SlotOf(R)), R);
  EXPECT_EQ(VmxOpenTable(S, "Nothing", "", 0, Word(SharedRights), false), VmxCode::CannotOpenTable);

  char Name[64];
  EXPECT_EQ(VmxGetTableName(R, Name, 63, true), 0);
  EXPECT_STREQ(Name, "People.dat");
  EXPECT_EQ(VmxGetTableName(R, Name, 63, false), 0);
  EXPECT_STREQ(Name, "People");
  // The limit counts characters without the terminating zero: 3 gives "Peo" plus the zero. A
  // buffer must therefore be one byte longer than the limit passed, as with Name[64] and 63.
  EXPECT_EQ(VmxGetTableName(R, Name, 3, true), 0);
  EXPECT_STREQ(Name, "Peo");
  EXPECT_EQ(VmxGetLanguageDriver(R, Name), 0);
  EXPECT_STREQ(Name, "*");

  // Closing the database takes its tables along, so the relation handle is refused afterwards. The
  // session itself lives on until TearDown.
  EXPECT_EQ(VmxCloseDatabase(S), 0);
  EXPECT_EQ(VmxGetTableName(R, Name, 63, true), VmxCode::InvalidRelationHandle);
}

TEST_F(FlatTest, WrongPasswordIsInvalidPasswordUntilTheCallbackGivesTheRightOne) {
  const SmallInt S = NewSession();
  ASSERT_EQ(CreatePeople(Session(S), "Secret", "pw"), 0);
  EXPECT_EQ(VmxOpenTable(S, "Secret", "nope", 0, Word(SharedRights), false), VmxCode::InvalidPassword);
  EXPECT_EQ(VmxDeleteTable(S, "Secret", "nope", 0), VmxCode::InvalidPassword);
  // Static because the callback below captures nothing and can reach only static data. It is set
  // back to 0 so that a repeated run in the same process counts afresh.
  static int Calls;
  Calls = 0;
  ASSERT_EQ(VmxSetPasswordCallback(S,
                                   [](SmallInt, const char* File, char* Password, Integer&) -> SmallInt {
                                     ++Calls;
                                     EXPECT_NE(std::string(File).find("Secret"), std::string::npos);
                                     std::strcpy(Password, "pw");
                                     return 0;
                                   }),
            0);
  // Still opened with the wrong password: the right one can come only from the callback, and a
  // count of exactly 1 shows that its first answer was accepted.
  const SmallInt R = VmxOpenTable(S, "Secret", "nope", 0, Word(SharedRights), false);
  EXPECT_GT(R, 0);
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(VmxCloseTable(R), 0);
  EXPECT_EQ(VmxDeleteTable(S, "Secret", "pw", 0), 0);
  EXPECT_FALSE(fs::exists(Dir + "Secret.dat"));
  EXPECT_EQ(VmxDeleteTable(S, "Secret", "pw", 0), VmxCode::CouldNotDeleteRelation);
}

TEST_F(FlatTest, ConnectionInfoDefaultsAndThePrivateFolder) {
  TVmxConnectionInfo Info;
  // Filling the structure with 'x' leaves no zero byte in it, so a text the initialisation did not
  // set and terminate would fail the comparisons below.
  std::memset(&Info, 'x', sizeof Info);
  VmxInitConnectionInfo(Info);
  EXPECT_STREQ(Info.NetTables, "AUTO");
  EXPECT_STREQ(Info.PrivateDir, "");
  EXPECT_STREQ(Info.ConnectionName, "Undefined");
  EXPECT_STREQ(Info.OtherTables, "");
  // The number is not fixed, so only its range is checked: 0 up to one below the largest 32-bit
  // integer, 2147483647.
  EXPECT_GE(Info.ConnectionNo, 0);
  EXPECT_LE(Info.ConnectionNo, 2147483646);

  const SmallInt S = NewSession();
  // Two levels, neither of which exists yet, so setting the connection info has to create "priv"
  // as well as "priv/sub".
  const std::string Private = Dir + "priv/sub";
  std::strcpy(Info.PrivateDir, Private.c_str());
  std::strcpy(Info.ConnectionName, "Desk 4");
  Info.ConnectionNo = 4711;
  ASSERT_EQ(VmxSetConnectionInfo(S, Info), 0);
  TVmxServices& V = *Session(S).Services;
  EXPECT_TRUE(fs::is_directory(Private));
  // A private folder of the program's own that went meanwhile is made again at the next connection.
  fs::remove_all(Dir + "priv");
  ASSERT_EQ(VmxSetConnectionInfo(S, Info), 0);
  EXPECT_TRUE(fs::is_directory(Private));
  EXPECT_EQ(V.ConnectionName, "Desk 4");
  EXPECT_EQ(V.ConnectionId, 4711);
  EXPECT_EQ(V.NetPaths, "AUTO");
  EXPECT_EQ(VmxSetBlockSizes(S, 8192, 1024), 0);
  EXPECT_EQ(V.IndexPageSize, 8192);
  EXPECT_EQ(V.BlobBlockSize, 1024);
  EXPECT_EQ(VmxSetSessionOption(S, true), 0);
  EXPECT_TRUE(V.SessionOption);
}

TEST_F(FlatTest, IndexNamesSpecificationsAndRebuilds) {
  const SmallInt S = NewSession();
  const TRelationHandle R = People(S, Five, true);
  // The minus sign turns the order of its part round: departments rise, and names fall within a
  // department. The order check further down depends on it.
  ASSERT_EQ(VmxAddIndex(R, "Depts.ind", "$Dept, -$Name", false, nullptr), 0);
  char Buffer[128];
  EXPECT_EQ(VmxGetIndexNames(R, Buffer, 127), 0);
  // The record-id index of the auto-increment field is listed with the user indexes after it.
  EXPECT_NE(std::string(Buffer).find("Names.ind,Depts.ind"), std::string::npos) << Buffer;

  // Result tells the kind of index: 1 for the unique one, 0 for one that allows equal keys,
  // negative codes for errors. The index name is matched without regard to case. With both flags
  // on, "$Name" turns into "Name:20".
  struct Case {
    const char* Index;
    bool NoDollar, WithSizes;
    SmallInt Result;
    const char* Text;
  } Cases[] = {
      {"Names.ind", false, false, 1, "$Name"},
      {"NAMES.IND", true, true, 1, "Name:20"},
      {"Depts.ind", false, false, 0, "$Dept, -$Name"},
      {"Nowhere.ind", false, false, VmxCode::IndexNotFound, ""},
  };
  for (const Case& C : Cases) {
    std::strcpy(Buffer, "");
    EXPECT_EQ(VmxGetIndexSpecification(R, C.Index, Buffer, 127, C.NoDollar, C.WithSizes), C.Result) << C.Index;
    EXPECT_STREQ(Buffer, C.Text) << C.Index;
  }
  // The old text must not survive a refused call: with an invalid handle the buffer comes back
  // empty.
  std::strcpy(Buffer, "old");
  EXPECT_EQ(VmxGetIndexSpecification(999, "Names.ind", Buffer, 127, false, false), VmxCode::InvalidRelationHandle);
  EXPECT_STREQ(Buffer, "");

  static int Reports;
  Reports = 0;
  const TVmxProgressCallback Count = [](Integer, Integer) -> SmallInt {
    ++Reports;
    return 0;
  };
  EXPECT_EQ(VmxRebuildIndex(R, "Nowhere.ind", Count), VmxCode::IndexNotFound);
  EXPECT_EQ(VmxRebuildIndex(R, "Depts.ind", Count), 0);
  EXPECT_EQ(VmxRebuildIndex(R, nullptr, Count), 0);
  // The rebuilt index still orders the rows.
  const SmallInt C = VmxOpenTableCursor(R);
  ASSERT_EQ(VmxSetIndex(C, "Depts.ind"), 0);
  // Dept rises 1, 2, 3, and the three rows of department 3 follow with falling names: Eve, Dan,
  // Cid.
  EXPECT_EQ(Names(C), (TNames{"Ann", "Bob", "Eve", "Dan", "Cid"}));
  // A unique index refuses a second row with its key.
  EXPECT_EQ(Insert(C, "Ann", 9), -26);
  // The refused post left the cursor inserting. The cancel returns 0, which shows that the insert
  // was still open and ends it.
  EXPECT_EQ(VmxCancelInsert(C), 0);
}

TEST_F(FlatTest, TablesStayOpenWhileCursorsUseThemAndTemporaryTablesGoWithTheLastCursor) {
  const SmallInt S = NewSession();
  const TRelationHandle R = People(S, Five);
  const SmallInt C1 = VmxOpenTableCursor(R), C2 = VmxOpenTableCursor(R);
  // The count is that of open cursors. The one People used for its inserts is closed already, so
  // two are left.
  EXPECT_EQ(VmxTableUseCount(R), 2);
  EXPECT_EQ(VmxCloseCursor(C1), 0);
  EXPECT_EQ(VmxTableUseCount(R), 1);
  // Returns 0 although it closes nothing here: C2 still uses the table, and a table in use is
  // passed over without an error.
  EXPECT_EQ(VmxCloseUnusedTables(S), 0);
  EXPECT_EQ(VmxFindTable(S, "People"), R);
  EXPECT_EQ(VmxCloseCursor(C2), 0);
  EXPECT_EQ(VmxTableUseCount(R), 0);
  // Closing a cursor on an ordinary table leaves it open until the unused tables are closed.
  EXPECT_EQ(VmxFindTable(S, "People"), R);
  EXPECT_EQ(VmxCloseUnusedTables(S), 0);
  EXPECT_EQ(VmxFindTable(S, "People"), 0);
  EXPECT_TRUE(fs::exists(Dir + "People.dat"));

  // A table the SQL executor marked temporary goes, files and all, with its last cursor.
  const TRelationHandle T = People(S, Five, false, "tmpquery");
  // The mark is set on the relation object before any cursor is open, so the closing of the last
  // cursor below finds it.
  RelationList->GetRelation(T)->IsTemporaryTable = true;
  const SmallInt A = VmxOpenTableCursor(T), B = VmxOpenTableCursor(T);
  EXPECT_EQ(VmxCloseCursor(A), 0);
  EXPECT_TRUE(fs::exists(Dir + "tmpquery.dat"));
  EXPECT_EQ(VmxCloseCursor(B), 0);
  EXPECT_EQ(VmxFindTable(S, "tmpquery"), 0);
  EXPECT_FALSE(fs::exists(Dir + "tmpquery.dat"));
  EXPECT_FALSE(fs::exists(Dir + "tmpqueryNm.ind"));

  // A table whose clone is open is not closed, and closing it says so.
  const TRelationHandle Again = VmxOpenTable(S, "People", "", 0, Word(SharedRights), false);
  const TRelationHandle Clone = Session(S).OpenClone("People", *RelationList->GetRelation(Again));
  ASSERT_GT(Clone, 0);
  // The refusal leaves the table open under its old handle. The clone has to be closed first; only
  // then does closing the table succeed.
  EXPECT_EQ(VmxCloseTable(Again), VmxCode::CouldNotDeleteRelation);
  EXPECT_EQ(VmxFindTable(S, "People"), Again);
  EXPECT_EQ(VmxCloseTable(Clone), 0);
  EXPECT_EQ(VmxCloseTable(Again), 0);

  // Closing everything of the session frees the cursors' handles and closes the tables.
  const TRelationHandle P = VmxOpenTable(S, "People", "", 0, Word(SharedRights), false);
  const SmallInt D = VmxOpenTableCursor(P);
  EXPECT_EQ(VmxCloseCursorsAndTables(S), 0);
  EXPECT_EQ(VmxFirst(D), VmxCode::InvalidCursorHandle);
  EXPECT_EQ(VmxFindTable(S, "People"), 0);
}

TEST_F(FlatTest, AppendFromCursorCopiesTheSourceRowsByTheColumnMap) {
  const SmallInt S = NewSession();
  const SmallInt Source = VmxOpenTableCursor(People(S, Five));
  ASSERT_EQ(Session(S).CreateTable("Plain", {Spec("Dept", vftInteger), Spec("Name", vftString, 20)}, nullptr, 3, 0, 0,
                                   "", ""),
            0);
  const SmallInt Target = VmxOpenTableCursor(VmxOpenTable(S, "Plain", "", 0, Word(SharedRights), false));
  // Position in the map is the target column, the entry is the source column. Target column 1
  // (Dept) takes source column 3, and target column 2 (Name) takes source column 2.
  const SmallInt Map[] = {ColDept, ColName};
  EXPECT_EQ(VmxAppendFromCursor(Target, 99, "", Map, 1, false, nullptr), VmxCode::InvalidCursorHandle);
  EXPECT_EQ(VmxAppendFromCursor(99, Source, "", Map, 1, false, nullptr), VmxCode::InvalidCursorHandle);
  // A result that is not negative is the number of rows copied, here all five.
  EXPECT_EQ(VmxAppendFromCursor(Target, Source, "", Map, 1, true, nullptr), 5);
  std::vector<std::string> Rows;
  // Column 2 is put before column 1, so a row reads as name and department, "Eve3". Swapped
  // columns in the copy would show as a different text.
  for (SmallInt R = VmxFirst(Target); R == 1 || R == 0; R = VmxSkip(Target, 1)) Rows.push_back(Text(Target, 2) + Text(Target, 1));
  EXPECT_EQ(Rows, (std::vector<std::string>{"Eve3", "Ann1", "Dan3", "Bob2", "Cid3"}));
}

// ---- Handle checks ---------------------------------------------------------------------------------

TEST_F(FlatTest, InvalidHandlesAreRefusedAndChangeNothing) {
  const SmallInt S = NewSession();
  const TRelationHandle R = People(S, Five);
  // A number that was valid a moment ago. It is kept beside the plainly wrong 0, 256 and -3 to
  // show that a closed cursor's handle is refused as well.
  const SmallInt Freed = VmxOpenTableCursor(R);
  ASSERT_EQ(VmxCloseCursor(Freed), 0);
  std::vector<Byte> Buffer(4096);
  char Text[64];
  bool Exact = false;
  TFieldSpec Spec;
  Integer Length = 0;
  // The wrappers bring functions with different parameters and result types to one form, so a
  // single loop can try them all. Those that need a buffer capture the locals above by reference,
  // which must outlive the list. A new flat function that takes a cursor belongs in here.
  const std::vector<std::pair<const char*, std::function<Integer(SmallInt)>>> CursorCalls = {
      {"First", [](SmallInt C) { return VmxFirst(C); }},
      {"Last", [](SmallInt C) { return VmxLast(C); }},
      {"Skip", [](SmallInt C) { return VmxSkip(C, 1); }},
      {"SkipFiltered", [](SmallInt C) { return VmxSkipFiltered(C, 1, true); }},
      {"GoToRecord", [](SmallInt C) { return VmxGoToRecord(C, 1); }},
      {"GetRecNo", [](SmallInt C) { return VmxGetRecNo(C); }},
      {"GetRecordCount", [](SmallInt C) { return VmxGetRecordCount(C); }},
      {"ReadRecord", [&](SmallInt C) { return VmxReadRecord(C, Buffer.data()); }},
      {"GetColumnSpec", [&](SmallInt C) { return VmxGetColumnSpec(C, 1, Spec); }},
      {"GetColumnValue", [&](SmallInt C) { return VmxGetColumnValue(C, Buffer.data(), 1, 1, Text, 63, Length); }},
      {"BeginInsert", [](SmallInt C) { return VmxBeginInsert(C); }},
      {"BeginEdit", [](SmallInt C) { return VmxBeginEdit(C); }},
      {"DeleteRecord", [](SmallInt C) { return VmxDeleteRecord(C); }},
      {"SetIndex", [](SmallInt C) { return VmxSetIndex(C, "Names.ind"); }},
      {"SetFilterCondition", [](SmallInt C) { return VmxSetFilterCondition(C, u"Dept=3", 1); }},
      {"Search", [](SmallInt C) { return VmxSearch(C, u"Dept=3", 5, nullptr); }},
      {"CompareBookmarks", [](SmallInt C) { return VmxCompareBookmarks(C, "Nummer", 1, 2); }},
      {"BeginBlobRead", [](SmallInt C) { return VmxBeginBlobRead(C, "$Note"); }},
      {"BeginMemoWrite", [](SmallInt C) { return VmxBeginMemoWrite(C, "$Note"); }},
      {"FindByKeyText", [&](SmallInt C) { return VmxFindByKeyText(C, "Names.ind", "Ann", Exact); }},
      {"CloseCursor", [](SmallInt C) { return VmxCloseCursor(C); }},
  };
  // No cursor may be opened between the closing of Freed and this loop. The number could then
  // belong to a live cursor, and the calls, a delete among them, would act on it.
  for (SmallInt Bad : {SmallInt(0), SmallInt(256), SmallInt(-3), Freed})
    for (const auto& [Name, Call] : CursorCalls) EXPECT_EQ(Call(Bad), VmxCode::InvalidCursorHandle) << Name << " " << Bad;

  // R + 1 is a number next to a valid handle, which catches a check that only tests the sign or
  // the size.
  for (TRelationHandle Bad : {TRelationHandle(0), TRelationHandle(R + 1), TRelationHandle(-1)}) {
    EXPECT_EQ(VmxOpenTableCursor(Bad), VmxCode::InvalidRelationHandle);
    EXPECT_EQ(VmxGetIndexNames(Bad, Text, 63), VmxCode::InvalidRelationHandle);
    EXPECT_EQ(VmxAddIndex(Bad, "X.ind", "$Name", false, nullptr), VmxCode::InvalidRelationHandle);
    EXPECT_EQ(VmxCloseTable(Bad), VmxCode::InvalidRelationHandle);
    EXPECT_EQ(VmxGetLinkDescription(Bad, R, Text, 63), VmxCode::InvalidRelationHandle);
  }
  for (SmallInt Bad : {SmallInt(0), SmallInt(S + 1)}) {
    EXPECT_EQ(VmxOpenTable(Bad, "People", "", 0, 0, false), VmxCode::InvalidSessionHandle);
    EXPECT_EQ(VmxCloseCursorsAndTables(Bad), VmxCode::InvalidSessionHandle);
    EXPECT_EQ(VmxSetBlockSizes(Bad, 1, 1), VmxCode::InvalidSessionHandle);
  }
  // Nothing of the table changed.
  const SmallInt C = VmxOpenTableCursor(R);
  EXPECT_EQ(Names(C), (TNames{"Eve", "Ann", "Dan", "Bob", "Cid"}));
}

// ---- Navigation --------------------------------------------------------------------------------------

TEST_F(FlatTest, NavigationStopsAtBothEndsAndKeepsItsPlace) {
  const SmallInt S = NewSession();
  const TRelationHandle Empty = People(S, {}, false, "Empty");
  const SmallInt E = VmxOpenTableCursor(Empty);
  EXPECT_EQ(VmxFirst(E), VmxCode::RecordNotFound);
  EXPECT_EQ(VmxLast(E), VmxCode::RecordNotFound);
  EXPECT_EQ(VmxGetRecordCount(E), 0);

  const SmallInt C = VmxOpenTableCursor(People(S, Five));
  EXPECT_EQ(VmxGetRecordCount(C), 5);
  EXPECT_EQ(VmxIsSequenced(C), 1);
  // The steps share one cursor, and each starts where the one before ended, so their order
  // matters. Skip 5 from Dan (record 3) runs past the end, reports RecordNotFound and stops on
  // record 5. Skip -9 from Bob stops on record 1 in the same way. GoToRecord 99 is cut to the last
  // record and returns 5, while 0 is refused and leaves the cursor alone.
  struct Step {
    const char* What;
    std::function<Integer()> Call;
    Integer Result;
    const char* Name;
  } Steps[] = {
      {"First", [&] { return VmxFirst(C); }, 1, "Eve"},
      {"Skip 2", [&] { return VmxSkip(C, 2); }, 0, "Dan"},
      {"Skip 0", [&] { return VmxSkip(C, 0); }, 0, "Dan"},
      {"Skip 5", [&] { return VmxSkip(C, 5); }, VmxCode::RecordNotFound, "Cid"},
      {"Skip -1", [&] { return VmxSkip(C, -1); }, 0, "Bob"},
      {"Skip -9", [&] { return VmxSkip(C, -9); }, VmxCode::RecordNotFound, "Eve"},
      {"Last", [&] { return VmxLast(C); }, 1, "Cid"},
      {"GoToRecord 2", [&] { return VmxGoToRecord(C, 2); }, 2, "Ann"},
      {"GoToRecord 99", [&] { return VmxGoToRecord(C, 99); }, 5, "Cid"},
      {"GoToRecord 0", [&] { return VmxGoToRecord(C, 0); }, VmxCode::RecordNotFound, "Cid"},
      {"GoToSequenceNo 3", [&] { return VmxGoToSequenceNo(C, 3); }, 3, "Dan"},
      {"GetSequenceNo", [&] { return VmxGetSequenceNo(C); }, 3, "Dan"},
  };
  for (const Step& St : Steps) {
    EXPECT_EQ(St.Call(), St.Result) << St.What;
    EXPECT_EQ(Current(C), St.Name) << St.What;
  }
  // In index order positions are no sequence numbers.
  ASSERT_EQ(VmxSetIndex(C, "Names.ind"), 0);
  EXPECT_EQ(VmxIsSequenced(C), 0);
  EXPECT_EQ(Names(C), (TNames{"Ann", "Bob", "Cid", "Dan", "Eve"}));
  EXPECT_EQ(VmxSetIndex(C, "Nowhere.ind"), VmxCode::IndexNotFound);
  // "Nummer" names the order by record number, so the rows come back in the order they were
  // inserted.
  EXPECT_EQ(VmxSetOrderByName(C, "Nummer", false), 0);
  EXPECT_EQ(Names(C), (TNames{"Eve", "Ann", "Dan", "Bob", "Cid"}));
}

TEST_F(FlatTest, ColumnsDescribeTheTableAndValuesReadInEveryFormat) {
  const SmallInt S = NewSession();
  const SmallInt C = VmxOpenTableCursor(People(S, {{"Ann", 42}}));
  EXPECT_EQ(VmxGetColumnCount(C), 4);
  struct Col {
    SmallInt Column;
    const char* Name;
    SmallInt Type;
  } Cols[] = {{ColId, "Id", 9}, {ColName, "Name", 1}, {ColDept, "Dept", 16}, {ColNote, "Note", 7}};
  for (const Col& Cl : Cols) {
    TFieldSpec Spec;
    EXPECT_EQ(VmxGetColumnSpec(C, Cl.Column, Spec), 0);
    EXPECT_STREQ(Spec.Name, Cl.Name);
    EXPECT_EQ(Spec.Number, Cl.Column);
    EXPECT_EQ(VmxGetColumnType(C, Cl.Column), Cl.Type) << Cl.Name;
  }
  TFieldSpec Spec;
  // Columns count from 1 to 4 here; the number after the last and 0 are both unknown.
  EXPECT_EQ(VmxGetColumnSpec(C, 5, Spec), VmxCode::UnknownColumn);
  EXPECT_EQ(VmxGetColumnType(C, 0), VmxCode::UnknownColumn);

  ASSERT_EQ(VmxFirst(C), 1);
  std::vector<Byte> R = Row(C);
  VmxReadRecord(C, R.data());
  Integer Length = 0, I = 0;
  double D = 0;
  char T[8];
  // The same record buffer is read as integer, floating-point number and text; the format asked
  // for decides what is written to the target, not the column's own type.
  EXPECT_EQ(VmxGetColumnValue(C, R.data(), ColDept, VmxValue::Int32, &I, 4, Length), 0);
  EXPECT_EQ(I, 42);
  EXPECT_GT(Length, 0);
  EXPECT_EQ(VmxGetColumnValue(C, R.data(), ColDept, VmxValue::Float, &D, 8, Length), 0);
  EXPECT_EQ(D, 42.0);
  // The limit of 2 cuts "Ann" to "An", and the call still returns 0: a cut text is not reported as
  // an error.
  EXPECT_EQ(VmxGetColumnValue(C, R.data(), ColName, VmxValue::Text, T, 2, Length), 0);
  EXPECT_STREQ(T, "An");
  EXPECT_EQ(VmxGetColumnValue(C, R.data(), ColId, VmxValue::Int32, &I, 4, Length), 0);
  EXPECT_EQ(I, 1);
  EXPECT_EQ(VmxGetAutoIncValue(C), 1);
  // An empty column has no length.
  EXPECT_EQ(VmxGetColumnValue(C, R.data(), ColNote, VmxValue::Int32, &I, 4, Length), 0);
  EXPECT_LE(Length, 0);
  EXPECT_EQ(VmxGetColumnValue(C, R.data(), 9, VmxValue::Int32, &I, 4, Length), VmxCode::UnknownColumn);
  char Buf[32];
  EXPECT_EQ(VmxGetColumnText(C, "$Name", Buf, 31), 0);
  EXPECT_STREQ(Buf, "Ann");
  // The text is taken as an expression and not only as a column name, so an unknown name gives
  // InvalidExpression where the calls by number give UnknownColumn.
  EXPECT_EQ(VmxGetColumnText(C, "Nothing", Buf, 31), VmxCode::InvalidExpression);
  EXPECT_EQ(VmxCanModify(C), 1);
  EXPECT_EQ(VmxGetTableLevel(C), 3);
  EXPECT_EQ(VmxGetTableNameOfCursor(C, Buf, 31, false), 0);
  EXPECT_STREQ(Buf, "People");
}

// ---- Editing -----------------------------------------------------------------------------------------

TEST_F(FlatTest, EditingPostsCancelsAndDeletes) {
  const SmallInt S = NewSession();
  const SmallInt C = VmxOpenTableCursor(People(S, Five));
  // Without a begun insert or edit each of these is refused with the same code, and nothing is
  // written.
  EXPECT_EQ(VmxPostInsert(C), VmxCode::NotInEditMode);
  EXPECT_EQ(VmxCancelInsert(C), VmxCode::NotInEditMode);
  EXPECT_EQ(VmxPostEdit(C), VmxCode::NotInEditMode);

  // An edit written and one cancelled.
  ASSERT_EQ(VmxGoToRecord(C, 2), 2);
  ASSERT_EQ(VmxBeginEdit(C), 0);
  std::vector<Byte> R = Row(C);
  VmxReadRecord(C, R.data());
  ASSERT_EQ(VmxSetColumnValue(C, R.data(), ColName, VmxValue::Text, "Amy", false), 0);
  VmxPutRecord(C, R.data());
  ASSERT_EQ(VmxPostEdit(C), 0);
  ASSERT_EQ(VmxBeginEdit(C), 0);
  VmxReadRecord(C, R.data());
  ASSERT_EQ(VmxSetColumnValue(C, R.data(), ColName, VmxValue::Text, "Zed", false), 0);
  // The changed record is already in the cursor when the cancel comes, so the check for "Amy"
  // shows that the cancel brings back the stored values and does not merely skip the write.
  VmxPutRecord(C, R.data());
  EXPECT_EQ(VmxCancelEdit(C), 0);
  EXPECT_EQ(Current(C), "Amy");

  // A new record gets the next auto-increment value; a cancelled one leaves nothing.
  ASSERT_EQ(Insert(C, "Fay", 4), 0);
  EXPECT_EQ(VmxGetRecordCount(C), 6);
  EXPECT_EQ(Current(C), "Fay");
  // The five rows took the Ids 1 to 5, so Fay gets 6.
  EXPECT_EQ(VmxGetAutoIncValue(C), 6);
  ASSERT_EQ(VmxBeginInsert(C), 0);
  EXPECT_EQ(VmxCancelInsert(C), 0);
  EXPECT_EQ(VmxGetRecordCount(C), 6);

  // Deleting record 3 moves the last record into its place.
  ASSERT_EQ(VmxGoToRecord(C, 3), 3);
  // Record 6 (Fay) takes the number 3 that Dan had. Record numbers are therefore no lasting
  // identity of a row, and code that keeps one has to follow such moves.
  EXPECT_EQ(VmxDeleteRecord(C), 0);
  EXPECT_EQ(VmxGetRecordCount(C), 5);
  // A second cursor reads the rows, so the order seen is that of the table and not something the
  // deleting cursor still holds.
  const SmallInt Other = VmxOpenTableCursor(VmxFindTable(S, "People"));
  EXPECT_EQ(Names(Other), (TNames{"Eve", "Amy", "Fay", "Bob", "Cid"}));
  // Nothing to delete on an empty position.
  const SmallInt Fresh = VmxOpenTableCursor(People(S, {}, false, "Empty"));
  EXPECT_EQ(VmxDeleteRecord(Fresh), VmxCode::RecordInvalid);
}

TEST_F(FlatTest, ARecordEditedByOneCursorIsRefusedToAnother) {
  const SmallInt S = NewSession();
  const TRelationHandle T = People(S, Five);
  const SmallInt A = VmxOpenTableCursor(T), B = VmxOpenTableCursor(T);
  ASSERT_EQ(VmxGoToRecord(A, 5), 5);
  ASSERT_EQ(VmxGoToRecord(B, 5), 5);
  ASSERT_EQ(VmxBeginEdit(A), 0);
  // Drops any older error, so that the -105 below can come only from the refused edit.
  LastError(S);
  EXPECT_EQ(VmxBeginEdit(B), VmxCode::TableAccessNotPossible);
  EXPECT_EQ(LastError(S).first, -105);
  // Same result code as the refused edit, but no error is recorded with it: the check that follows
  // reads 0.
  EXPECT_EQ(VmxDeleteRecord(B), VmxCode::TableAccessNotPossible);
  EXPECT_EQ(LastError(S).first, 0);
  // After the edit ends the record is free.
  EXPECT_EQ(VmxCancelEdit(A), 0);
  ASSERT_EQ(VmxGoToRecord(B, 5), 5);
  EXPECT_EQ(VmxBeginEdit(B), 0);
  EXPECT_EQ(VmxCancelEdit(B), 0);
}

TEST_F(FlatTest, OtherCursorsAreToldWhenADeleteMovesARecord) {
  const SmallInt S = NewSession();
  const TRelationHandle T = People(S, Five);
  const SmallInt A = VmxOpenTableCursor(T), B = VmxOpenTableCursor(T);
  struct TMove {
    SmallInt Session, Cursor;
    Integer RecNo, Moved;
  };
  // The callback captures nothing, so it can write only to static data. The list is emptied first
  // for the sake of repeated runs.
  static std::vector<TMove> Moves;
  Moves.clear();
  ASSERT_EQ(VmxSetRecordMovedCallback(B, [](SmallInt Sn, SmallInt C, Integer RecNo, Integer Moved) {
              Moves.push_back({Sn, C, RecNo, Moved});
            }),
            0);
  ASSERT_EQ(VmxGoToRecord(B, 5), 5);
  ASSERT_EQ(VmxGoToRecord(A, 2), 2);
  ASSERT_EQ(VmxDeleteRecord(A), 0);
  // One delete, one call. RecNo is the number that was deleted and Moved is the old number of the
  // record that now has it: record 5 went to 2.
  ASSERT_EQ(Moves.size(), 1u);
  EXPECT_EQ(Moves[0].Session, S);
  EXPECT_EQ(Moves[0].Cursor, B);
  EXPECT_EQ(Moves[0].RecNo, 2);
  EXPECT_EQ(Moves[0].Moved, 5);
  // The other cursor followed its record to its new number.
  EXPECT_EQ(VmxGetRecNo(B), 2);
  EXPECT_EQ(Current(B), "Cid");
}

// Lock waits without pauses: a lock another connection holds is refused at once.
class TNoWaitLockFile : public TVmxLockFile2 {
 public:
  using TVmxLockFile2::TVmxLockFile2;

 protected:
  // Only the waiting is replaced; the locking itself is the inherited code. Without this the
  // refused locks of the test below would go through the waits first.
  void Pause(Cardinal) override {}
  void WaitPause(Cardinal) override {}
};

TEST_F(FlatTest, ACursorWithAQueuedRecordStaysOpenUntilTheRecordIsWritten) {
  // Set before the sessions are made, so that the lock files created for them are of this class.
  SetLockFileFactory([](TqzFileSystem* FS) -> TVmxLockFile2* { return new TNoWaitLockFile(FS); });
  const SmallInt S = NewSession();
  const SmallInt C = VmxOpenTableCursor(People(S, Five));
  const SmallInt Other = NewSession();
  const TRelationHandle O = VmxOpenTable(Other, "People", "", 0, Word(SharedRights), false);
  TVmxRelation* Held = RelationList->GetRelation(O);
  // Taken through a second session, because it has to count as the lock of another connection.
  ASSERT_EQ(Held->LockWrite(), 0);
  // The post queues the record behind the other connection's write lock.
  ASSERT_EQ(Insert(C, "Queued", 9), 0);
  // The close tries to write the queued record first and is refused with -25 while the lock is
  // held. The cursor must stay usable then, since the record waits in it. The count of 5 below
  // shows that the record is not in the table yet, although its post returned 0.
  EXPECT_EQ(VmxCloseCursor(C), -25);
  EXPECT_EQ(VmxCloseCursorsAndTables(S), -25);
  EXPECT_EQ(VmxGetRecordCount(C), 5);
  Held->UnlockWrite();
  // With the lock gone the same call writes the record and frees the cursor, so the handle is
  // invalid right afterwards.
  EXPECT_EQ(VmxCloseCursor(C), 0);
  EXPECT_EQ(VmxFirst(C), VmxCode::InvalidCursorHandle);
  // Puts the default lock files back for the tests that follow in this process.
  SetLockFileFactory(nullptr);
  const SmallInt D = VmxOpenTableCursor(VmxFindTable(S, "People"));
  EXPECT_EQ(Names(D).back(), "Queued");
}

// ---- Memo and blob transfers -------------------------------------------------------------------------

TEST_F(FlatTest, MemosAreWrittenAndReadInChunks) {
  const SmallInt S = NewSession();
  const SmallInt C = VmxOpenTableCursor(People(S, {}));
  std::string Long;
  // The letters repeat every 26 bytes, which is no multiple of the 7 bytes written at a time, so a
  // lost or doubled piece changes the text and not only its length. 3000 bytes go as 428 pieces of
  // 7 and one of 4.
  for (int I = 0; I < 3000; ++I) Long += char('a' + I % 26);
  struct Case {
    const char* Name;
    std::string Note;
    std::size_t WritePiece;
    Integer ReadPiece;
  } Cases[] = {{"One", "short", 2, 100}, {"Two", Long, 7, 4096}, {"Three", Long, 4096, 13}, {"Four", "", 5, 5}};
  // All rows are written before the first is read back, so a memo that ran into its neighbour's
  // space would be found.
  for (const Case& K : Cases) ASSERT_EQ(Insert(C, K.Name, 1, K.Note), 0) << K.Name;
  for (const Case& K : Cases) {
    ASSERT_GT(RecNoOf(C, K.Name), 0);
    EXPECT_EQ(ReadInChunks(C, "$Note", K.ReadPiece), K.Note) << K.Name;
  }
  // A new value replaces the old one at the post; a cancelled edit keeps the old one.
  ASSERT_GT(RecNoOf(C, "One"), 0);
  ASSERT_EQ(VmxBeginEdit(C), 0);
  // Inside an edit the end returns 0 and hands back no id; the value belongs to the record once
  // the edit is posted.
  EXPECT_EQ(WriteInChunks(C, "$Note", "changed", 3), 0);
  ASSERT_EQ(VmxPostEdit(C), 0);
  EXPECT_EQ(ReadInChunks(C, "$Note", 100), "changed");
  ASSERT_EQ(VmxBeginEdit(C), 0);
  EXPECT_EQ(WriteInChunks(C, "$Note", "dropped", 3), 0);
  ASSERT_EQ(VmxCancelEdit(C), 0);
  EXPECT_EQ(ReadInChunks(C, "$Note", 100), "changed");

  // Outside an edit a value goes to the files at once: its id is handed back and stands in the
  // cursor's record buffer only; the stored record keeps its own until it is written.
  EXPECT_GT(WriteInChunks(C, "$Note", "loose", 2), 0);
  EXPECT_EQ(ReadInChunks(C, "$Note", 100), "loose");
  // Skipping by 0 does not move, but it reads the stored record again. This replaces the loose id
  // in the buffer, and the old memo is back.
  EXPECT_EQ(VmxSkip(C, 0), 0);
  EXPECT_EQ(ReadInChunks(C, "$Note", 100), "changed");

  // One transfer at a time; ends without a transfer; unknown columns.
  char B[4];
  EXPECT_GE(VmxBeginMemoRead(C, "$Note"), 0);
  // Memo and blob calls share the cursor's one transfer, so the open memo read blocks a blob read
  // too. The refusal leaves the first transfer intact: its end still returns 0.
  EXPECT_EQ(VmxBeginBlobRead(C, "$Note"), VmxCode::BlobTransferActive);
  EXPECT_EQ(VmxEndMemoRead(C), 0);
  EXPECT_EQ(VmxEndMemoRead(C), VmxCode::NoBlobTransfer);
  EXPECT_EQ(VmxReadMemo(C, B, 4), VmxCode::NoBlobTransfer);
  EXPECT_EQ(VmxEndMemoWrite(C), VmxCode::NoBlobTransfer);
  EXPECT_EQ(VmxBeginMemoRead(C, "$Nothing"), VmxCode::UnknownColumn);
}

// ---- Filters, searches, conditions ---------------------------------------------------------------------

TEST_F(FlatTest, FiltersNarrowTheCursorUntilTheyAreSwitchedOff) {
  const SmallInt S = NewSession();
  const SmallInt C = VmxOpenTableCursor(People(S, Five));
  EXPECT_EQ(VmxSetFilterCondition(C, u"Nothing=1", 1), VmxCode::SearchConditionInvalid);
  // Setting the condition and switching the filter on are separate steps. From the second one on,
  // the record count is that of the matching rows.
  ASSERT_EQ(VmxSetFilterCondition(C, u"Dept=3", 1), 0);
  ASSERT_EQ(VmxActivateFilter(C, true), 0);
  EXPECT_EQ(VmxGetRecordCount(C), 3);
  EXPECT_EQ(Names(C), (TNames{"Eve", "Dan", "Cid"}));
  // Steps through the filter list.
  struct Case {
    Integer Count;
    bool Restart;
    SmallInt Result;
    const char* Name;
  } Cases[] = {{1, true, 0, "Eve"}, {2, false, 0, "Cid"},  {1, false, VmxCode::RecordNotFound, "Cid"},
               {-1, true, 0, "Cid"}, {-1, false, 0, "Dan"}, {3, true, 0, "Cid"}, {4, true, VmxCode::RecordNotFound, "Cid"}};
  // Restart counts from the start of the list, or from its end for a negative count: -1 gives Cid,
  // the last of Eve, Dan, Cid. Without it the count goes on from the current row, so 2 after Eve
  // is Cid. A step beyond the list reports RecordNotFound and the cursor is on Cid. The cases
  // build on each other's position.
  for (const Case& K : Cases) {
    EXPECT_EQ(VmxSkipFiltered(C, K.Count, K.Restart), K.Result) << K.Count << K.Restart;
    EXPECT_EQ(Current(C), K.Name) << K.Count << K.Restart;
  }
  // A record written while the filter is on joins the list when it passes.
  ASSERT_EQ(Insert(C, "Gus", 3), 0);
  ASSERT_EQ(Insert(C, "Hal", 1), 0);
  EXPECT_EQ(Names(C), (TNames{"Eve", "Dan", "Cid", "Gus"}));
  ASSERT_EQ(VmxActivateFilter(C, false), 0);
  EXPECT_EQ(VmxGetRecordCount(C), 7);
  EXPECT_EQ(Names(C), (TNames{"Eve", "Ann", "Dan", "Bob", "Cid", "Gus", "Hal"}));
  // Switched off, the condition stays: searches through the filter still find its records, and
  // switching it on again brings the list back.
  EXPECT_EQ(VmxSkipFiltered(C, 2, true), 0);
  EXPECT_EQ(Current(C), "Dan");
  ASSERT_EQ(VmxActivateFilter(C, true), 0);
  EXPECT_EQ(Names(C), (TNames{"Eve", "Dan", "Cid", "Gus"}));
  // A condition given while the filter is off waits for it to be switched on.
  ASSERT_EQ(VmxActivateFilter(C, false), 0);
  ASSERT_EQ(VmxSetFilterCondition(C, u"Dept=1", 1), 0);
  EXPECT_EQ(VmxGetRecordCount(C), 7);
  // Searches through it meanwhile go by the new condition, onwards from a record of it as well as
  // from the start.
  ASSERT_EQ(VmxGoToRecord(C, 2), 2);
  EXPECT_EQ(VmxSkipFiltered(C, 1, false), 0);
  EXPECT_EQ(Current(C), "Hal");
  EXPECT_EQ(VmxSkipFiltered(C, -1, true), 0);
  EXPECT_EQ(Current(C), "Hal");
  ASSERT_EQ(VmxActivateFilter(C, true), 0);
  EXPECT_EQ(Names(C), (TNames{"Ann", "Hal"}));
  // No condition: switching on shows every record.
  ASSERT_EQ(VmxSetFilterCondition(C, u"", 1), 0);
  ASSERT_EQ(VmxActivateFilter(C, true), 0);
  EXPECT_EQ(VmxGetRecordCount(C), 7);
}

TEST_F(FlatTest, ConditionsThatCannotBeEvaluatedAreRefusedWithTheirError) {
  const SmallInt S = NewSession();
  const SmallInt C = VmxOpenTableCursor(People(S, Five));
  alignas(4) Byte Code[64];
  struct Case {
    const char16_t* Condition;
    SmallInt Error;
  } Cases[] = {{u"Dept >", 41}, {u"Dept = 3 &", 45}, {u"Name > 3", 44}, {u"Dept + 'x' > 1", 44}};
  // Each condition goes through all three ways of handing one in, as the filter, the search and
  // the compiler must refuse the same texts. The session holds the error number with a minus sign,
  // and LastError is read after each call so that the next check does not see the old one.
  for (const Case& K : Cases) {
    const std::string Text = Utf16ToCp1252(K.Condition);
    EXPECT_EQ(VmxSetFilterCondition(C, K.Condition, 1), VmxCode::SearchConditionInvalid) << Text;
    EXPECT_EQ(LastError(S).first, -K.Error) << Text;
    EXPECT_EQ(VmxSearch(C, K.Condition, VmxFilterMode, nullptr), VmxCode::SearchConditionInvalid) << Text;
    EXPECT_EQ(LastError(S).first, -K.Error) << Text;
    EXPECT_EQ(VmxCompileCondition(C, Code, K.Condition, sizeof Code), VmxCode::SearchConditionInvalid) << Text;
  }
  // A filter set before stays in force.
  ASSERT_EQ(VmxSetFilterCondition(C, u"Dept = 1 \\ Dept / (Dept - 3) > 0", 1), 0);
  ASSERT_EQ(VmxActivateFilter(C, true), 0);
  EXPECT_EQ(Names(C), (TNames{"Ann"}));
  EXPECT_EQ(VmxSetFilterCondition(C, u"Dept >", 1), VmxCode::SearchConditionInvalid);
  EXPECT_EQ(Names(C), (TNames{"Ann"}));
}

TEST_F(FlatTest, SearchMarksMatchesAndConditionsCompileAndEvaluate) {
  const SmallInt S = NewSession();
  const SmallInt C = VmxOpenTableCursor(People(S, Five));
  // A result from 0 up is the number of matches counted. The cases run on one cursor: after Bob
  // (record 4) the search for Dept=3 lands on Eve (record 1), not on Cid behind him, so a locate
  // begins at the first record. With no match or an invalid condition the cursor stays on Eve.
  struct Case {
    const char16_t* Condition;
    Byte Flags;
    Integer Result;
    const char* Name;
  } Cases[] = {
      // A locate stops on the first match; a search with mode 1 marks every match.
      {u"Dept=2", VmxLocateMode, 1, "Bob"},
      {u"Dept=3", VmxLocateMode, 1, "Eve"},
      {u"Dept=9", VmxLocateMode, 0, "Eve"},
      {u"Bad", VmxLocateMode, VmxCode::SearchConditionInvalid, "Eve"},
      {u"Dept<3", VmxFilterMode, 2, "Ann"},
  };
  for (const Case& K : Cases) {
    EXPECT_EQ(VmxSearch(C, K.Condition, K.Flags, nullptr), K.Result) << K.Name;
    EXPECT_EQ(Current(C), K.Name);
  }
  // Dan has department 3 and is no match of Dept<3. The matches are only marked, and navigation
  // still goes through all rows.
  EXPECT_EQ(VmxSkip(C, 1), 0);
  EXPECT_EQ(Current(C), "Dan");

  alignas(4) Byte Small[11], Big[64];
  const char16_t* Cond = u"Dept>2";  // 7 bytes of code: field (4), operator, number (2)
  // A compile error answers its own number (50 "Unknown identifier"), as it is.
  EXPECT_EQ(VmxCompileCondition(C, Small, u"Bad", sizeof Small), 50);
  // Compiled code is preceded by its length in 4 bytes, so the 7 bytes of this condition need 11.
  // With 10 the call is refused, and 11 is just enough.
  EXPECT_EQ(VmxCompileCondition(C, Small, Cond, 10), VmxCode::BufferTooSmall);
  ASSERT_EQ(VmxCompileCondition(C, Small, Cond, 11), 0);
  ASSERT_EQ(VmxCompileCondition(C, Big, Cond, sizeof Big), 0);
  EXPECT_EQ(Big[0], 7);
  struct Eval {
    const char* Row;
    SmallInt Result;
  } Evals[] = {{"Eve", 0}, {"Ann", 1}, {"Bob", 1}, {"Cid", 0}};
  // Here 0 means that the condition holds and 1 that it does not, the reverse of a truth value.
  // Eve and Cid have department 3, which is above 2; Ann (1) and Bob (2) are not.
  for (const Eval& K : Evals) {
    ASSERT_GT(RecNoOf(C, K.Row), 0);
    EXPECT_EQ(VmxEvalCondition(C, Big), K.Result) << K.Row;
  }
  // The row being edited is what the condition sees.
  ASSERT_GT(RecNoOf(C, "Ann"), 0);
  ASSERT_EQ(VmxBeginEdit(C), 0);
  std::vector<Byte> R = Row(C);
  VmxReadRecord(C, R.data());
  const Integer Nine = 9;
  // Ann's department 1 fails Dept>2, and 9 passes. The value is only put into the cursor and never
  // posted, so the 0 below can come only from the row being edited.
  VmxSetColumnValue(C, R.data(), ColDept, VmxValue::Int32, &Nine, false);
  VmxPutRecord(C, R.data());
  EXPECT_EQ(VmxEvalCondition(C, Big), 0);
  EXPECT_EQ(VmxCancelEdit(C), 0);
  // No condition holds always.
  const Integer Zero = 0;
  EXPECT_EQ(VmxEvalCondition(C, &Zero), 0);
  EXPECT_EQ(VmxEvalCondition(C, nullptr), 0);
}

TEST_F(FlatTest, ConditionsInSqlSyntaxTranslateThroughTheParser) {
  const SmallInt S = NewSession();
  const SmallInt C = VmxOpenTableCursor(People(S, Five));
  char16_t Buffer[256];
  // The empty condition must still write its terminating zero; if the call left the buffer alone,
  // the 'x' would remain.
  Buffer[0] = u'x';
  EXPECT_EQ(VmxTranslateCondition(C, u"", Buffer, 255), 0);
  EXPECT_EQ(std::u16string(Buffer), u"");
  ASSERT_EQ(VmxTranslateCondition(C, u"Name = 'Ann' AND Dept > 1", Buffer, 255), 0);
  const std::u16string Native = Buffer;
  EXPECT_NE(Native.find(u"Name"), std::u16string::npos);
  EXPECT_NE(Native.find(u"Ann"), std::u16string::npos);
  EXPECT_NE(Native.find(u"Dept"), std::u16string::npos);
  // The limit counts UTF-16 characters without the terminating zero. The text is cut to its first
  // four, and the call still returns 0, so a caller cannot tell from the result that something is
  // missing.
  EXPECT_EQ(VmxTranslateCondition(C, u"Name = 'Ann' AND Dept > 1", Buffer, 4), 0);
  EXPECT_EQ(std::u16string(Buffer), Native.substr(0, 4));
  // A syntax error is an invalid expression; the session holds the parser's error.
  LastError(S);
  EXPECT_EQ(VmxTranslateCondition(C, u"Name = = 'Ann'", Buffer, 255), VmxCode::InvalidExpression);
  EXPECT_EQ(std::u16string(Buffer), u"");
  EXPECT_LT(LastError(S).first, 0);
}

// ---- Linked tables -------------------------------------------------------------------------------------

TEST_F(FlatTest, LinkedCursorsFollowTheMasterAndInsertLinkedRecords) {
  const SmallInt S = NewSession();
  ASSERT_NO_FATAL_FAILURE(CreateDeptAndStaff(Session(S)));
  const TRelationHandle Dept = VmxOpenTable(S, "Dept", "", 0, Word(SharedRights), false);
  const TRelationHandle Staff = VmxOpenTable(S, "Staff", "", 0, Word(SharedRights), false);
  const SmallInt M = VmxOpenTableCursor(Dept), D = VmxOpenTableCursor(Staff);
  std::vector<Byte> R;
  // Sales gets Id 1 and Works Id 2. The links of the staff rows below are these Ids.
  for (const char* Name : {"Sales", "Works"}) {
    ASSERT_EQ(VmxBeginInsert(M), 0);
    R = Row(M);
    VmxReadRecord(M, R.data());
    VmxSetColumnValue(M, R.data(), 2, VmxValue::Text, Name, false);
    VmxPutRecord(M, R.data());
    ASSERT_EQ(VmxPostInsert(M), 0);
  }
  for (auto [Name, Link] : {std::pair{"Eve", 2}, {"Ann", 1}, {"Dan", 2}}) {
    ASSERT_EQ(VmxBeginInsert(D), 0);
    R = Row(D);
    VmxReadRecord(D, R.data());
    VmxSetColumnValue(D, R.data(), 2, VmxValue::Text, Name, false);
    VmxSetColumnValue(D, R.data(), 3, VmxValue::Int32, &Link, false);
    VmxPutRecord(D, R.data());
    ASSERT_EQ(VmxPostInsert(D), 0);
  }
  ASSERT_EQ(VmxAddIndex(Staff, "StaffDept.ind", "$Dept", false, nullptr), 0);
  ASSERT_EQ(VmxCloseCursor(D), 0);

  char Text[128];
  // The description starts with the side of the first table given, so exchanging the arguments
  // exchanges the two halves.
  ASSERT_EQ(VmxGetLinkDescription(Staff, Dept, Text, 127), 0);
  EXPECT_EQ(std::string(Text), "Staff[Dept]=Dept[Id]");
  // Made current, the staff table is the master the department table is linked to.
  ASSERT_EQ(VmxGetLinkDescription(Dept, Staff, Text, 127), 0);
  EXPECT_EQ(std::string(Text), "Dept[Id]=Staff[Dept]");

  // Puts the master on Works (Id 2) before the linked cursor is opened. Eve and Dan carry the link
  // 2; Ann carries 1 and does not appear.
  ASSERT_EQ(VmxGoToRecord(M, 2), 2);
  const SmallInt L = VmxOpenLinkedCursor(M, Staff, "", "");
  ASSERT_GT(L, 0);
  EXPECT_EQ(Names(L), (TNames{"Eve", "Dan"}));
  // A record begun on the detail takes its link from the master's current record.
  ASSERT_EQ(VmxBeginInsert(L), 0);
  R = Row(L);
  // The begin has already put the master's Id into the new record. Reading it first keeps the link
  // in R; a blank buffer put back would wipe it out. The test sets only the name and still finds 2
  // in column 3 after the post.
  VmxReadRecord(L, R.data());
  VmxSetColumnValue(L, R.data(), 2, VmxValue::Text, "Fay", false);
  VmxPutRecord(L, R.data());
  ASSERT_EQ(VmxPostInsert(L), 0);
  VmxReadRecord(L, R.data());
  Integer Link = 0, Length = 0;
  EXPECT_EQ(VmxGetColumnValue(L, R.data(), 3, VmxValue::Int32, &Link, 4, Length), 0);
  EXPECT_EQ(Link, 2);
  EXPECT_EQ(VmxOpenLinkedCursor(99, Staff, "", ""), VmxCode::InvalidCursorHandle);
  EXPECT_EQ(VmxOpenLinkedCursor(M, 999, "", ""), VmxCode::InvalidRelationHandle);
  EXPECT_EQ(VmxOpenLinkedCursor(M, Staff, "_Nowhere[$X]=_Dept[$Id]", ""), VmxCode::InvalidEquateJoin);
}

TEST_F(FlatTest, RelationFieldsKeepTheirLinksInTheirLinkTable) {
  const SmallInt S = NewSession();
  const TRelationHandle Skill = People(S, Five, false, "Skill");
  ASSERT_EQ(Session(S).CreateTable("Staff", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 20),
                                             Spec("Knows", vftRelation, 0, "Skill")},
                                   nullptr, 3, 1, 0, "", ""),
            0);
  const TRelationHandle Staff = VmxOpenTable(S, "Staff", "", 0, Word(SharedRights), true);
  ASSERT_GT(Staff, 0);
  char Text[64];
  ASSERT_EQ(VmxGetRelationTableName(Staff, "Knows", Text, 63), 0);
  // The link table is named after the field, with the extension .rel, and not after either of the
  // two tables.
  EXPECT_STREQ(Text, "Knows.rel");
  ASSERT_EQ(VmxGetRelationFields(Staff, Skill, Text, 63), 0);
  EXPECT_STREQ(Text, "Knows");
  // No relation field of the staff table leads to itself. That is an empty list with result 0, not
  // an error.
  ASSERT_EQ(VmxGetRelationFields(Staff, Staff, Text, 63), 0);
  EXPECT_STREQ(Text, "");

  const SmallInt C = VmxOpenTableCursor(Staff);
  for (const char* Name : {"Eve", "Ann"}) {
    ASSERT_EQ(VmxBeginInsert(C), 0);
    std::vector<Byte> R = Row(C);
    VmxReadRecord(C, R.data());
    VmxSetColumnValue(C, R.data(), 2, VmxValue::Text, Name, false);
    VmxPutRecord(C, R.data());
    ASSERT_EQ(VmxPostInsert(C), 0);
  }
  EXPECT_EQ(VmxOpenRelationCursor(C, nullptr, "Nothing"), VmxCode::UnknownColumn);
  // The linked ids of one owner, as its relation cursor shows them.
  auto Links = [&](Integer Owner) {
    EXPECT_EQ(VmxGoToRecord(C, Owner), Owner);
    const SmallInt L = VmxOpenRelationCursor(C, nullptr, "Knows");
    EXPECT_GT(L, 0);
    std::vector<Integer> Ids;
    for (SmallInt R = VmxFirst(L); R == 1 || R == 0; R = VmxSkip(L, 1)) {
      std::vector<Byte> Buffer = Row(L);
      VmxReadRecord(L, Buffer.data());
      Integer Id = 0, Length = 0;
      VmxGetColumnValue(L, Buffer.data(), 2, VmxValue::Int32, &Id, 4, Length);
      Ids.push_back(Id);
    }
    VmxCloseCursor(L);
    return Ids;
  };
  EXPECT_EQ(Links(1), std::vector<Integer>{});
  ASSERT_EQ(VmxGoToRecord(C, 1), 1);
  const SmallInt L = VmxOpenRelationCursor(C, nullptr, "Knows");
  ASSERT_GT(L, 0);
  // The last two arguments are the old and the new linked Id. An old Id of 0 adds a link, a new
  // one of 0 removes it, and two other values replace one by the other.
  EXPECT_EQ(VmxSetRelationMember(L, 1, 0, 3), 0);
  EXPECT_EQ(VmxSetRelationMember(L, 1, 0, 4), 0);
  // The owner comes from the argument and not from the cursor: L was opened while C stood on owner
  // 1, and the link is stored for owner 2.
  EXPECT_EQ(VmxSetRelationMember(L, 2, 0, 5), 0);
  // Replacing 4 by itself changes nothing and leaves a single link to 4.
  EXPECT_EQ(VmxSetRelationMember(L, 1, 4, 4), 0);
  ASSERT_EQ(VmxCloseCursor(L), 0);
  EXPECT_EQ(Links(1), (std::vector<Integer>{3, 4}));
  EXPECT_EQ(Links(2), (std::vector<Integer>{5}));
  ASSERT_EQ(VmxGoToRecord(C, 1), 1);
  const SmallInt M = VmxOpenRelationCursor(C, nullptr, "Knows");
  // Owner 1 has 3 and 4. The 3 becomes 2, then the 4 is removed, which leaves only 2. The third
  // call names an old link 99 that does not exist, so it is refused and must not add the link to
  // 1.
  EXPECT_EQ(VmxSetRelationMember(M, 1, 3, 2), 0);
  EXPECT_EQ(VmxSetRelationMember(M, 1, 4, 0), 0);
  EXPECT_EQ(VmxSetRelationMember(M, 1, 99, 1), VmxCode::RecordNotFound);
  ASSERT_EQ(VmxCloseCursor(M), 0);
  EXPECT_EQ(Links(1), (std::vector<Integer>{2}));
  EXPECT_EQ(Links(2), (std::vector<Integer>{5}));
}

// ---- Keys and bookmarks ----------------------------------------------------------------------------------

TEST_F(FlatTest, FindByKeyTextTellsExactAndNearestMatches) {
  const SmallInt S = NewSession();
  const SmallInt C = VmxOpenTableCursor(People(S, Five));
  // A result above 0 is the record number found. "Bo" has no row of its own, so the search ends on
  // the next key, Bob in record 4, with Exact false. "Zed" lies behind the last key: nothing is
  // found and the cursor stays on Bob.
  struct Case {
    const char* Index;
    const char* Key;
    Integer Result;
    bool Exact;
    const char* Name;
  } Cases[] = {
      {"Names.ind", "Dan", 3, true, "Dan"},
      {"names.IND", "Bo", 4, false, "Bob"},
      {"Names.ind", "Zed", VmxCode::RecordNotFound, false, "Bob"},
      {"Nowhere.ind", "Ann", VmxCode::IndexNotFound, true, "Bob"},
  };
  for (const Case& K : Cases) {
    // Starts as the opposite of what is expected, so the call has to set it in each case. For an
    // unknown index it comes back true, so a caller must check the result before looking at the
    // flag.
    bool Exact = !K.Exact;
    EXPECT_EQ(VmxFindByKeyText(C, K.Index, K.Key, Exact), K.Result) << K.Key;
    EXPECT_EQ(Exact, K.Exact) << K.Key;
    EXPECT_EQ(Current(C), K.Name) << K.Key;
  }
  // A filtered cursor finds only the records of its list.
  ASSERT_EQ(VmxSetFilterCondition(C, u"Dept=3", 1), 0);
  ASSERT_EQ(VmxActivateFilter(C, true), 0);
  bool Exact = false;
  // Ann has department 1 and is not in the list. The nearest key behind hers that is in it is Cid,
  // record 5.
  EXPECT_EQ(VmxFindByKeyText(C, "Names.ind", "Ann", Exact), 5);
  EXPECT_FALSE(Exact);
  EXPECT_EQ(Current(C), "Cid");
}

TEST_F(FlatTest, BookmarksCompareInTheOrderTheCursorShows) {
  const SmallInt S = NewSession();
  const SmallInt C = VmxOpenTableCursor(People(S, Five));
  // Records: 1 Eve 3, 2 Ann 1, 3 Dan 3, 4 Bob 2, 5 Cid 3.
  struct Case {
    const char* Order;
    Integer A, B;
    SmallInt Result;
  } Cases[] = {
      {"Nummer", 3, 7, 0},       {"Nummer", 7, 3, 2},       {"Nummer", 3, 3, 1},
      {"Names.ind", 1, 2, 2},    {"Names.ind", 2, 1, 0},    {"NAMES.ind", 4, 4, 1},
      {"Names.ind", 99, 1, 0},   {"Names.ind", 1, 99, 2},   {"Nowhere.ind", 1, 2, VmxCode::IndexNotFound},
  };
  for (const Case& K : Cases) EXPECT_EQ(VmxCompareBookmarks(C, K.Order, K.A, K.B), K.Result) << K.Order << K.A << K.B;
  // The cursor stays where it was.
  ASSERT_EQ(VmxGoToRecord(C, 3), 3);
  VmxCompareBookmarks(C, "Names.ind", 1, 5);
  EXPECT_EQ(Current(C), "Dan");

  // A filtered cursor in name order shows Cid (5), Dan (3), Eve (1): its bookmarks compare in that
  // order, not by record number, and not all equal.
  ASSERT_EQ(VmxSetFilterCondition(C, u"Dept=3", 1), 0);
  ASSERT_EQ(VmxActivateFilter(C, true), 0);
  ASSERT_EQ(VmxSetIndex(C, "Names.ind"), 0);
  ASSERT_EQ(Names(C), (TNames{"Cid", "Dan", "Eve"}));
  struct Filtered {
    Integer A, B;
    SmallInt Result;
  } Marks[] = {{5, 1, 0}, {1, 5, 2}, {3, 3, 1}, {1, 3, 2}, {5, 3, 0}};
  // "Markierung" names the order of the filter list. Cid (5) comes before Eve (1) there, so 5
  // against 1 gives 0, where a comparison by number would give 2.
  for (const Filtered& K : Marks) EXPECT_EQ(VmxCompareBookmarks(C, "Markierung", K.A, K.B), K.Result) << K.A << K.B;
}

// The link text is read through the link the table has now: a cursor opened before its link
// target was open shows the linked record once the target is opened.
TEST_F(FlatTest, LinkTextFollowsTheLinkTheTableHasNow) {
  const SmallInt S = NewSession();
  ASSERT_EQ(Session(S).CreateTable("Dept", {Spec("Id", vftAutoInc, 1, "$DName", 8), Spec("DName", vftString, 10)},
                                   nullptr, 3, 0, 0, "", ""),
            0);
  ASSERT_EQ(Session(S).CreateTable("Staff", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 10),
                                             Spec("Dept", vftLink, 0, "Dept")},
                                   nullptr, 3, 0, 0, "", ""),
            0);
  // Opened while the Dept table is still closed, so the link has no open target at this point. The
  // cursor D made from it is used for the whole test.
  const TRelationHandle Staff = VmxOpenTable(S, "Staff", "", 0, Word(SharedRights), false);
  const SmallInt D = VmxOpenTableCursor(Staff);
  ASSERT_GT(D, 0);
  ASSERT_EQ(VmxBeginInsert(D), 0);
  std::vector<Byte> R = Row(D);
  VmxReadRecord(D, R.data());
  // Points to a department that does not exist yet. The insert accepts it, and the first row added
  // to Dept below gets the Id 1.
  const Integer Link = 1;
  VmxSetColumnValue(D, R.data(), 2, VmxValue::Text, "Eve", false);
  VmxSetColumnValue(D, R.data(), 3, VmxValue::Int32, &Link, false);
  VmxPutRecord(D, R.data());
  ASSERT_EQ(VmxPostInsert(D), 0);

  const TRelationHandle Dept = VmxOpenTable(S, "Dept", "", 0, Word(SharedRights), false);
  const SmallInt M = VmxOpenTableCursor(Dept);
  ASSERT_EQ(VmxBeginInsert(M), 0);
  R = Row(M);
  VmxReadRecord(M, R.data());
  VmxSetColumnValue(M, R.data(), 2, VmxValue::Text, "Sales", false);
  VmxPutRecord(M, R.data());
  ASSERT_EQ(VmxPostInsert(M), 0);

  ASSERT_EQ(VmxFirst(D), 1);
  R = Row(D);
  VmxReadRecord(D, R.data());
  char Text[32] = "old";
  EXPECT_EQ(VmxGetLinkText(D, R.data(), 3, Text, 31), 0);
  EXPECT_STREQ(Text, "Sales");
  // Takes no record buffer and reads the cursor's own current row. The limit works as for the
  // other texts: 3 gives "Sal".
  EXPECT_EQ(VmxGetLinkTextByName(D, "Dept", Text, 3), 0);
  EXPECT_STREQ(Text, "Sal");
  // Column 2 exists but is no link, which has an answer of its own, different from that for a
  // column that does not exist.
  EXPECT_EQ(VmxGetLinkText(D, R.data(), 2, Text, 31), -23);
  EXPECT_EQ(VmxGetLinkText(D, R.data(), 9, Text, 31), VmxCode::UnknownColumn);
  // Computed columns are described from their own descriptor, table columns from their table.
  TFieldSpec Spec;
  ASSERT_EQ(VmxGetColumnSpec(D, 3, Spec), 0);
  EXPECT_EQ(Spec.FieldType, vftLink);
  EXPECT_STREQ(Spec.Name, "Dept");
  EXPECT_EQ(Spec.Number, 3);
  EXPECT_EQ(VmxGetColumnSpec(D, 0, Spec), VmxCode::UnknownColumn);
}

// The index-deletion guard the flat interface installs keeps an index a cursor reads in, and
// renumbers the orders of later indexes; building an index, whose progress reports go through the
// session's progress callback, records no error.
TEST_F(FlatTest, IndexesInUseAreKeptAndBuildingAnIndexRecordsNoError) {
  const SmallInt S = NewSession();
  // The handle is not needed. The table is opened only to take the first slot, so that Crew gets
  // slot 2.
  People(S, Five);
  const TRelationHandle R = People(S, {{"Ann", 1}}, false, "Crew");
  TVmxRelation& Crew = *Session(S).RelationOfSlot(TVmxSession::SlotOfHandle(R));
  const SmallInt C = VmxOpenTableCursor(R);
  ASSERT_EQ(VmxSetIndex(C, "CrewNm.ind"), 0);
  const Integer NameIndex = Crew.FindIndexByName("CrewNm.ind");
  // With one record the build reports progress (2, 2): slot 2, index 2 when read as a guard call.
  ASSERT_EQ(Integer(Crew.Slot), 2);
  ASSERT_EQ(NameIndex, 2);
  LastError(S);
  static std::vector<std::pair<Integer, Integer>> Reports;
  Reports.clear();
  ASSERT_EQ(VmxAddIndex(R, "CrewDept.ind", "$Dept", false,
                        [](Integer Position, Integer Total) -> SmallInt {
                          Reports.emplace_back(Position, Total);
                          return 0;
                        }),
            0);
  // Proves that the critical report was really made. Without it the missing error below would say
  // nothing.
  EXPECT_NE(std::find(Reports.begin(), Reports.end(), std::pair<Integer, Integer>{2, 2}), Reports.end());
  EXPECT_EQ(LastError(S).first, 0);
  ASSERT_EQ(VmxAddIndex(R, "CrewId.ind", "$Id", false, nullptr), 0);
  EXPECT_EQ(LastError(S).first, 0);

  // C reads in CrewNm.ind, so the delete is refused with -116 and the index stays.
  EXPECT_EQ(Crew.DeleteIndex(NameIndex), -116);
  EXPECT_EQ(LastError(S).first, -116);
  const Integer Depts = Crew.FindIndexByName("CrewDept.ind");
  // Moves the cursor away from the name index, which frees that index for deletion. The cursor now
  // uses an index with a higher number.
  ASSERT_EQ(VmxSetIndex(C, "CrewDept.ind"), 0);
  ASSERT_EQ(Crew.DeleteIndex(NameIndex), 0);
  // The indexes behind the deleted one move down by one, and the order kept in the cursor has to
  // move with them.
  EXPECT_EQ(Crew.FindIndexByName("CrewDept.ind"), Depts - 1);
  ASSERT_EQ(Insert(C, "Bob", 0), 0);
  // Bob has department 0 and Ann 1, so Bob comes first by department, whereas both the names and
  // the record numbers would put Ann first. The cursor still uses the department index under its
  // new number, and the insert has updated it.
  EXPECT_EQ(Names(C), (TNames{"Bob", "Ann"}));
}

}  // namespace
}  // namespace flat_test
