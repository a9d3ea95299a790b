// The flat interface's shared frame: result-code texts, the version, the last engine error, the
// cursor table and statement list with their handle checks, the mappings of session results, table
// use counts with temporary tables, and the hooks it installs into the interpreter.
#include "engine/session/VmxEng.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/language/VmxCursorHooks.h"
#include "support/FakeFlatBackend.h"
#include "tests/support/TestFolder.h"

namespace {

// Returns whatever stands before the first zero, so the '#' fill makes a text that was not ended,
// or was cut in the wrong place, show up in the comparison. MaxLen has to stay below the 300 bytes
// of Buffer, because the terminating zero comes on top of it.
std::string TextOf(Integer Code, Integer MaxLen = 255) {
  char Buffer[300];
  std::memset(Buffer, '#', sizeof Buffer);
  VmxGetErrorText(Code, Buffer, MaxLen);
  return Buffer;
}

// ---- Texts and version ---------------------------------------------------------------------------------

TEST(FlatTexts, CodesGiveTheirTextsAndUnknownCodesTheTextOfOne) {
  struct Case {
    Integer Code;
    const char* Text;
  } Cases[] = {
      {1, "Unknown error"},
      {0, "No error"},
      {-1, "Cannot open table"},
      {-11, "The record does not exist"},
      {-19, "Function can not be called in this context"},
      {-38, "Record is unchanged"},
      {-43, "The identifier is not a valid VexmarDB identifier"},
      {-52, "Relation table (*.rel) not found"},
      {-54, "File already exists, directory not found or no write access"},
      {-55, "There is already a blob/memo transfer active"},
      {-58, "Database not found"},
      {-59, "The SQL command has an error at row %d, column %d"},
      {-100, "Error in VexmarDB Engine"},
      {-104, "The statement handle is invalid"},
      {-205, "Import failed"},
      // No text of their own.
      {-103, "Unknown error"},
      {-105, "Unknown error"},
      {-4, "Unknown error"},
      {-999, "Unknown error"},
      {2, "Unknown error"},
      // A code is an Integer: its low 16 bits do not make it another code.
      {65536 - 58, "Unknown error"},
  };
  // The buffer call and VmxErrorText must agree for each code. The text of -59 is compared with
  // its %d places still unfilled, so filling in row and column is not part of either call. The
  // last row is 65478, which cut to 16 bits would read as -58 and wrongly give "Database not
  // found".
  for (const Case& C : Cases) {
    EXPECT_EQ(TextOf(C.Code), C.Text) << C.Code;
    EXPECT_EQ(VmxErrorText(C.Code), C.Text) << C.Code;
  }
}

TEST(FlatTexts, BufferIsCutAtMaxLenAndAlwaysEnded) {
  struct Case {
    Integer MaxLen;
    const char* Text;
  } Cases[] = {{5, "Datab"}, {0, ""}, {-3, ""}, {18, "Database not found"}, {100, "Database not found"}};
  // MaxLen counts characters without the terminating zero: 5 gives "Datab" with the zero at index
  // 5, so index 6 must still hold '#'. 18 is the exact length of the full text, and 0 or a
  // negative length still writes the zero at index 0.
  for (const Case& C : Cases) {
    char Buffer[40];
    std::memset(Buffer, '#', sizeof Buffer);
    VmxGetErrorText(VmxCode::DatabaseNotFound, Buffer, C.MaxLen);
    EXPECT_STREQ(Buffer, C.Text) << C.MaxLen;
    // Nothing is written past the terminating zero.
    EXPECT_EQ(Buffer[std::strlen(C.Text) + 1], '#') << C.MaxLen;
  }
  VmxGetErrorText(-58, nullptr, 10);  // a nil buffer is left alone
}

TEST(FlatTexts, VersionIs6135) { EXPECT_EQ(VmxGetVersion(), 6135); }

// ---- Last engine error ---------------------------------------------------------------------------------

TEST(FlatLastError, HandsOutTheEngineErrorOnceThenNothing) {
  TFakeFlatBackend B;
  B.AddSession(1);
  B.Services(1)->SetError(105, "Abrelo.dat");
  // Copied before the first VmxGetLastError, because that call hands the error out and leaves
  // nothing to compare with afterwards. The check for a non-empty text keeps the later comparison
  // from passing on two empty strings.
  const std::string Message = B.Services(1)->LastErrorText;
  ASSERT_FALSE(Message.empty());

  SmallInt ErrorNo = 0;
  char Buffer[256];
  // The result 0 only says that the session was valid. The error itself comes back in ErrorNo,
  // with its sign turned: 105 set in the session is reported as -105.
  EXPECT_EQ(VmxGetLastError(1, ErrorNo, Buffer, 255), 0);
  EXPECT_EQ(ErrorNo, -105);
  EXPECT_EQ(std::string(Buffer), Message);

  // The second call must overwrite both outputs, ErrorNo from -105 to 0 and the old message with
  // an empty text, or a caller would report the same error twice.
  EXPECT_EQ(VmxGetLastError(1, ErrorNo, Buffer, 255), 0);
  EXPECT_EQ(ErrorNo, 0);
  EXPECT_STREQ(Buffer, "");
}

TEST(FlatLastError, MessageIsCutAtMaxLen) {
  TFakeFlatBackend B;
  B.AddSession(1);
  B.Services(1)->SetError(105, "Abrelo.dat");
  const std::string Message = B.Services(1)->LastErrorText;
  SmallInt ErrorNo = 0;
  char Buffer[8];
  // A MaxLen of 4 needs five bytes with the zero, which the 8 bytes of Buffer can hold.
  EXPECT_EQ(VmxGetLastError(1, ErrorNo, Buffer, 4), 0);
  EXPECT_EQ(std::string(Buffer), Message.substr(0, 4));
}

TEST(FlatLastError, InvalidSessionWritesNothingAndClosedSessionHoldsNoError) {
  TFakeFlatBackend B;
  // Only session 2 exists here, so 1 and 3 below are unused numbers on either side of it, while 0
  // and -1 lie under the first session number.
  B.AddSession(2, /*Open=*/false);
  SmallInt ErrorNo = 77;
  char Buffer[16] = "untouched";
  for (SmallInt Session : {0, -1, 1, 3}) {
    // Here -105 is the function's result and means an invalid session, unlike the -105 that
    // ErrorNo carries for engine error 105. Since the outputs are not written in this case, a
    // caller has to look at the result before reading them.
    EXPECT_EQ(VmxGetLastError(Session, ErrorNo, Buffer, 15), -105) << Session;
    EXPECT_EQ(ErrorNo, 77);
    EXPECT_STREQ(Buffer, "untouched");
  }
  // A session whose database failed to open exists, but has nothing to report.
  EXPECT_EQ(VmxGetLastError(2, ErrorNo, Buffer, 15), 0);
  EXPECT_EQ(ErrorNo, 0);
  EXPECT_STREQ(Buffer, "");
}

// ---- Mappings ------------------------------------------------------------------------------------------

TEST(FlatMappings, SessionResultsBecomeFlatCodes) {
  // The mappings share one signature, so a function pointer lets one table cover them. The same
  // input can map differently: -38 becomes -53 when opening a database, but -12 when opening or
  // deleting a table.
  struct Case {
    SmallInt (*Map)(Integer);
    const char* Name;
    Integer In;
    SmallInt Out;
  } Cases[] = {
      {FlatOpenDatabaseResult, "open database", 0, 0},
      {FlatOpenDatabaseResult, "open database", -37, -58},
      {FlatOpenDatabaseResult, "open database", -38, -53},
      {FlatOpenDatabaseResult, "open database", 5, -53},
      {FlatCreateSessionResult, "create session", 3, 3},
      {FlatCreateSessionResult, "create session", 0, -53},
      {FlatCreateSessionResult, "create session", -1, -53},
      {FlatCreateSessionResult, "create session", 40000, -53},
      {FlatOpenTableResult, "open table", 258, 258},
      {FlatOpenTableResult, "open table", -38, -12},
      {FlatOpenTableResult, "open table", -94, -1},
      {FlatOpenTableResult, "open table", -37, -1},
      {FlatOpenTableResult, "open table", 0, -1},
      {FlatDeleteTableResult, "delete table", 0, 0},
      {FlatDeleteTableResult, "delete table", -38, -12},
      {FlatDeleteTableResult, "delete table", -103, -51},
      {FlatDeleteTableResult, "delete table", 1, -51},
      {FlatCloseTableResult, "close table", 0, 0},
      {FlatCloseTableResult, "close table", -7, -51},
  };
  // A created session's number is passed on only when it is positive and fits a SmallInt: 3 stays
  // 3, while 40000 would wrap to a negative number and becomes -53 instead. For deleting a table
  // only 0 is success, so even a positive 1 gives -51.
  for (const Case& C : Cases) EXPECT_EQ(C.Map(C.In), C.Out) << C.Name << " " << C.In;
}

// ---- Cursor table --------------------------------------------------------------------------------------

class FlatCursors : public ::testing::Test {
 protected:
  // Slot 1 is filled in both sessions on purpose: R11 and R21 differ only in their session, which
  // shows whether a check compares the slot alone.
  void SetUp() override {
    B.AddSession(1);
    B.AddSession(2);
    B.AddTable(1, 1);
    B.AddTable(1, 2);
    B.AddTable(2, 1);
  }
  TRelationHandle R11 = TRelationList::MakeHandle(1, 1);
  TRelationHandle R12 = TRelationList::MakeHandle(1, 2);
  TRelationHandle R21 = TRelationList::MakeHandle(2, 1);
  // GoogleTest builds a new fixture for each test, so each test has its own backend, and the
  // expected handles below start at 1 again.
  TFakeFlatBackend B;
};

TEST_F(FlatCursors, HandleChecks) {
  SmallInt Table = VmxOpenTableCursor(R11);
  // Result cursors take their handles from the same table as table cursors, hence 2 after 1. The
  // asserts stop the test early, because both handles are used as rows of the case table.
  SmallInt Result = B.AddResultCursor(R12, TableSetOf(2));
  ASSERT_EQ(Table, 1);
  ASSERT_EQ(Result, 2);
  struct Case {
    SmallInt Handle;
    bool Cursor, TableCursor;
  } Cases[] = {{0, false, false},    {-1, false, false},  {256, false, false}, {3, false, false},
               {255, false, false},  {Table, true, true}, {Result, true, false}};
  // 3 and 255 are inside the table but free, 256 is just outside it. A result cursor passes the
  // general check and fails the table cursor check, and CursorOfHandle gives null exactly where
  // IsCursorHandle says no.
  for (const Case& C : Cases) {
    EXPECT_EQ(IsCursorHandle(C.Handle), C.Cursor) << C.Handle;
    EXPECT_EQ(IsTableCursorHandle(C.Handle), C.TableCursor) << C.Handle;
    EXPECT_EQ(CursorOfHandle(C.Handle) != nullptr, C.Cursor) << C.Handle;
  }
  EXPECT_EQ(CursorSessionNo(Table), 1);
  // A handle without a cursor gives session 0, which is no valid session number, so the answer
  // cannot be taken for a real session.
  EXPECT_EQ(CursorSessionNo(3), 0);
}

TEST_F(FlatCursors, InvalidHandlesAnswer101AndChangeNothing) {
  SmallInt Result = B.AddResultCursor(R11, TableSetOf(1));
  // 7 is a legal position with no cursor in it; 0, 256 and -5 are outside the table. Both kinds
  // must get the same -101 from each call.
  for (SmallInt H : {SmallInt(0), SmallInt(256), SmallInt(-5), SmallInt(7)}) {
    EXPECT_EQ(VmxCloseCursor(H), -101) << H;
    EXPECT_EQ(VmxBeginBlobWrite(H, "$Photo"), -101) << H;
    EXPECT_EQ(VmxWriteBlob(H, "ab", 2), -101) << H;
    EXPECT_EQ(VmxEndBlobWrite(H), -101) << H;
  }
  // A result cursor where a table cursor is needed.
  EXPECT_EQ(VmxBeginBlobWrite(Result, "$Photo"), -101);
  // The refused calls must have left the one real cursor registered, with nothing freed and no
  // table closed.
  EXPECT_TRUE(IsCursorHandle(Result));
  EXPECT_TRUE(B.FreedCursors.empty());
  EXPECT_TRUE(B.CloseCalls.empty());
  // Other handle kinds.
  EXPECT_EQ(VmxOpenTableCursor(0), -17);
  EXPECT_EQ(VmxOpenTableCursor(TRelationList::MakeHandle(1, 9)), -17);
  EXPECT_EQ(VmxTableUseCount(TRelationList::MakeHandle(1, 9)), -17);
  EXPECT_EQ(VmxCloseTable(6401), -17);
  EXPECT_EQ(VmxNewStatement(9), -105);
  // The opens refused with -17 must fail before a cursor is made, so the backend has seen no new
  // cursor handle.
  EXPECT_TRUE(B.NewCursorHandles.empty());
}

TEST_F(FlatCursors, TableHasExactly255EntriesAndReusesAFreedOne) {
  // Handles are given out in rising order from 1, and the assert ends the loop at the first one
  // that is off.
  for (Integer I = 1; I <= 255; ++I) ASSERT_EQ(VmxOpenTableCursor(R11), I);
  EXPECT_EQ(VmxOpenTableCursor(R11), -2);
  // Registration reports a full table with 0, which is never a valid handle, whereas opening a
  // table cursor turns the same state into -2.
  EXPECT_EQ(RegisterCursorHandle(AsCursor(B.FakeOf(1))), 0);  // registration gives up too
  EXPECT_EQ(VmxCloseCursor(100), 0);
  EXPECT_FALSE(IsCursorHandle(100));
  // After closing 100 it is the only free entry, so the next cursor must land there. Checking its
  // Relation against R12 makes sure the entry holds the new cursor and not the earlier one on R11.
  EXPECT_EQ(VmxOpenTableCursor(R12), 100);
  EXPECT_EQ(B.FakeOf(100)->Relation, R12);
  // The browser learns its own handle when it is made.
  EXPECT_EQ(B.NewCursorHandles.back(), 100);
}

TEST_F(FlatCursors, CursorThatCannotBeMadeTakesNoEntry) {
  B.FailNewCursor = true;
  EXPECT_EQ(VmxOpenTableCursor(R11), -2);
  // A failed open must leave entry 1 free, otherwise repeated failures would use up the 255
  // entries. The next successful open shows it by getting handle 1.
  EXPECT_FALSE(IsCursorHandle(1));
  B.FailNewCursor = false;
  EXPECT_EQ(VmxOpenTableCursor(R11), 1);
}

TEST_F(FlatCursors, UseCountCountsCursorsAndStatementsOfTheTablesSession) {
  SmallInt A = VmxOpenTableCursor(R11);
  SmallInt C = VmxOpenTableCursor(R11);
  EXPECT_EQ(VmxTableUseCount(R11), 2);
  EXPECT_EQ(VmxTableUseCount(R12), 0);
  // A join result reading slots 1 and 2 of session 1 uses both tables.
  B.AddResultCursor(R12, TableSetOf(1) | TableSetOf(2));
  // The same slot in another session is another table.
  VmxOpenTableCursor(R21);
  SmallInt S = VmxNewStatement(1);
  ASSERT_GT(S, 0);
  // The statement runs no SQL here; its set of used slots is put straight into the fake, since
  // that set is what the count looks at.
  Fake(StatementOf(S))->Tables = TableSetOf(1);
  SmallInt Other = VmxNewStatement(2);
  Fake(StatementOf(Other))->Tables = TableSetOf(1);
  // The four uses of R11 are cursors A and C, the join result and statement S. R12 has the join
  // result alone, and R21 has its cursor and the statement of session 2, although that one also
  // names slot 1.
  EXPECT_EQ(VmxTableUseCount(R11), 4);
  EXPECT_EQ(VmxTableUseCount(R12), 1);
  EXPECT_EQ(VmxTableUseCount(R21), 2);
  // Closing a cursor on an ordinary table leaves the table open.
  EXPECT_EQ(VmxCloseCursor(A), 0);
  EXPECT_EQ(VmxCloseCursor(C), 0);
  // The join result and statement S remain, so the count falls from 4 to 2.
  EXPECT_EQ(VmxTableUseCount(R11), 2);
  EXPECT_TRUE(B.CloseCalls.empty());
  EXPECT_TRUE(B.DeleteCalls.empty());
}

TEST_F(FlatCursors, LastCursorOnATemporaryTableClosesAndDeletesIt) {
  TFakeTable& T = B.Tables[R12];
  // Temporary is what makes closing the last cursor also close and delete the table. Name,
  // password and key get distinct values, so the delete call below shows whether each reached its
  // own argument.
  T.Temporary = true;
  T.FileName = "/tmp/priv/vmx0001.dat";
  T.Password = "PW";
  T.Key = 42;
  SmallInt A = VmxOpenTableCursor(R12);
  SmallInt C = VmxOpenTableCursor(R12);
  EXPECT_EQ(VmxCloseCursor(A), 0);
  EXPECT_TRUE(B.CloseCalls.empty());  // another cursor still reads it
  EXPECT_EQ(VmxCloseCursor(C), 0);
  ASSERT_EQ(B.CloseCalls.size(), 1u);
  EXPECT_EQ(B.CloseCalls[0].Session, 1);
  EXPECT_EQ(B.CloseCalls[0].Slot, 2);
  EXPECT_TRUE(B.CloseCalls[0].Cascade);
  // The delete has to name the table by file, password and key, and it goes to the session that
  // held the table.
  ASSERT_EQ(B.DeleteCalls.size(), 1u);
  EXPECT_EQ(B.DeleteCalls[0].Session, 1);
  EXPECT_EQ(B.DeleteCalls[0].FileName, "/tmp/priv/vmx0001.dat");
  EXPECT_EQ(B.DeleteCalls[0].Password, "PW");
  EXPECT_EQ(B.DeleteCalls[0].Key, 42);
  EXPECT_FALSE(IsCursorHandle(C));
}

TEST_F(FlatCursors, TemporaryTableCloseAndDeleteFailuresAreReported) {
  B.Tables[R12].Temporary = true;
  struct Case {
    Integer CloseResult, DeleteResult;
    SmallInt Result;
    size_t Deletes;
  } Cases[] = {{-49, 0, -51, 0}, {0, -38, -12, 1}, {0, -103, -51, 1}};
  // In the first case the close fails, so no delete may be tried on a table that is still open,
  // and the result is -51. In the other two the close works and the delete's own failure is
  // reported: -38 as -12, -103 as -51.
  for (const Case& C : Cases) {
    // The backend keeps adding to these lists, so they are emptied to make the count of deletes
    // belong to one case.
    B.CloseCalls.clear();
    B.DeleteCalls.clear();
    B.CloseResult = C.CloseResult;
    B.DeleteResult = C.DeleteResult;
    SmallInt H = VmxOpenTableCursor(R12);
    EXPECT_EQ(VmxCloseCursor(H), C.Result);
    EXPECT_EQ(B.DeleteCalls.size(), C.Deletes);
    EXPECT_FALSE(IsCursorHandle(H));  // the cursor is gone whatever the table does
  }
}

TEST_F(FlatCursors, HeldByOtherCursorLooksAtEveryOtherCursor) {
  SmallInt A = VmxOpenTableCursor(R11);
  SmallInt C = VmxOpenTableCursor(R11);
  // Only cursor A is editing, and it edits record 5. The table's current record is also 5, which
  // is what the case with record number 0 resolves to.
  B.FakeOf(A)->EditRecNo = 5;
  B.Tables[R11].RecNo = 5;
  struct Case {
    SmallInt Cursor;
    TRelationHandle Relation;
    Integer RecNo;
    bool Held;
  } Cases[] = {
      {C, R11, 5, true},   // the other cursor edits it
      {A, R11, 5, false},  // the editing cursor itself
      {0, R11, 5, true},   // asked without a cursor of its own
      {C, R11, 6, false},  // another record
      {C, R12, 5, false},  // another table
      {C, R11, 0, true},   // 0: the table's current record, 5
  };
  for (const Case& K : Cases)
    EXPECT_EQ(HeldByOtherCursor(K.Cursor, K.Relation, K.RecNo), K.Held)
        << K.Cursor << " " << K.Relation << " " << K.RecNo;
  // The 0 is resolved at the time of the call: with the table moved to record 6, the question that
  // was just answered with true now gives false.
  B.Tables[R11].RecNo = 6;
  EXPECT_FALSE(HeldByOtherCursor(C, R11, 0));
}

// ---- Statement list ------------------------------------------------------------------------------------

TEST(FlatStatements, ReleasedHandleIsInvalidUntilReusedByTheNextStatement) {
  TFakeFlatBackend B;
  B.AddSession(1);
  EXPECT_EQ(VmxNewStatement(1), 1);
  EXPECT_EQ(VmxNewStatement(1), 2);
  EXPECT_EQ(VmxNewStatement(1), 3);
  // Freeing the first of three statements shows that the list does not close up: 2 and 3 stay
  // valid under their old handles.
  EXPECT_EQ(VmxFreeStatement(1), 0);
  EXPECT_EQ(B.FreedStatements, 1);
  struct Case {
    SmallInt Handle;
    SmallInt Result;
  } Cases[] = {{0, -104}, {-1, -104}, {1, -104}, {2, 0}, {3, 0}, {4, -104}, {32767, -104}};
  // VmxIsStatement answers 0 for a valid handle and -104 otherwise, the reverse of what a truth
  // value suggests, while IsStatementHandle gives a plain bool.
  for (const Case& C : Cases) {
    EXPECT_EQ(VmxIsStatement(C.Handle), C.Result) << C.Handle;
    EXPECT_EQ(IsStatementHandle(C.Handle), C.Result == 0) << C.Handle;
  }
  // A second release must be refused without touching a statement object, so the count of freed
  // statements stays at 1.
  EXPECT_EQ(VmxFreeStatement(1), -104);
  EXPECT_EQ(B.FreedStatements, 1);
  EXPECT_EQ(StatementOf(1), nullptr);
  // The gap at 1 is filled before the list grows, so the statement after it gets 4.
  EXPECT_EQ(VmxNewStatement(1), 1);
  EXPECT_EQ(VmxIsStatement(1), 0);
  EXPECT_EQ(VmxNewStatement(1), 4);
}

TEST(FlatStatements, NeedASessionWithAnOpenDatabase) {
  TFakeFlatBackend B;
  B.AddSession(1, /*Open=*/false);
  // A session that exists but has no open database gets the same -105 as session number 0, and no
  // handle is used up.
  EXPECT_EQ(VmxNewStatement(1), -105);
  EXPECT_EQ(VmxNewStatement(0), -105);
  EXPECT_FALSE(IsStatementHandle(1));
}

// ---- Engine hooks --------------------------------------------------------------------------------------

class FlatHooks : public FlatCursors {
 protected:
  // The base SetUp has to run first, since it adds the sessions and tables. Column 3 gets the name
  // "Photo" because the blob hook is called with a column number, while the cursor is given the
  // column's name.
  void SetUp() override {
    FlatCursors::SetUp();
    InstallEngineHooks();
    Dir = testsupport::MakeTestFolder("vmxeng_hooks_");
    B.Tables[R11].Columns[3] = "Photo";
  }
  void TearDown() override { testsupport::RemoveTestFolder(Dir); }
  std::string WriteFile(const std::string& Name, const std::string& Data) {
    std::string Path = (Dir / Name).string();
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // its path is returned. Binary mode keeps the bytes from being translated.
    std::ofstream(Path, std::ios::binary) << Data;
    return Path;
  }
  static std::string Pattern(size_t Size) {
    std::string S(Size, '\0');
    // The second term breaks the repeat of I * 7 after 256 bytes: byte 0 is 0, but byte 256 is
    // 1793, cut to 1. Blocks written twice or in the wrong order therefore change the data. Zero
    // bytes occur too, so the data cannot be handled as a C string.
    for (size_t I = 0; I < Size; ++I) S[I] = static_cast<char>(I * 7 + I / 251);
    return S;
  }
  std::filesystem::path Dir;
};

TEST_F(FlatHooks, AreInstalledWhenTheUnitStarts) {
  // SetUp has already installed the hooks, so they are cleared first; otherwise the check would
  // not show that this call sets them.
  InterpreterCursorHooks = {};
  InstallEngineHooks();
  const TInterpreterCursorHooks& H = InterpreterCursorHooks;
  EXPECT_TRUE(H.OpenCursorOnRecord && H.CloseCursor && H.HeldByOtherCursor &&
              H.MarkedRecordCount && H.LoadBlobFromFile && H.SetMarks && H.ReadMarks &&
              H.MarkCount && H.IsMarked);
}

TEST_F(FlatHooks, CursorOnCurrentRecordOpensWithTheTablesRecordAndCloses) {
  SmallInt H = InterpreterCursorHooks.OpenCursorOnRecord(R11);
  ASSERT_EQ(H, 1);
  // Unlike a plain table cursor, this one must come with the record already loaded, as interpreted
  // code reads it at once.
  EXPECT_TRUE(B.FakeOf(H)->RecordLoaded);
  EXPECT_EQ(InterpreterCursorHooks.OpenCursorOnRecord(0), -17);
  EXPECT_EQ(InterpreterCursorHooks.CloseCursor(H), 0);
  EXPECT_FALSE(IsCursorHandle(H));
  EXPECT_EQ(InterpreterCursorHooks.CloseCursor(H), -101);
}

TEST_F(FlatHooks, MarkedRecordCountTakesTheLastCursorOnTheTable) {
  SmallInt A = VmxOpenTableCursor(R11);
  SmallInt C = VmxOpenTableCursor(R11);
  MarkListAdd(B.FakeOf(A)->Marks, 4);
  MarkListAdd(B.FakeOf(C)->Marks, 8);
  MarkListAdd(B.FakeOf(C)->Marks, 9);
  // The cursors' marks are not added up: C was opened after A, so its 2 marks count and not 3.
  // Once C is closed, A is the last one left and the answer becomes 1.
  EXPECT_EQ(InterpreterCursorHooks.MarkedRecordCount(R11), 2);
  EXPECT_EQ(InterpreterCursorHooks.MarkedRecordCount(R12), -1);  // open, but no cursor on it
  EXPECT_EQ(InterpreterCursorHooks.MarkedRecordCount(TRelationList::MakeHandle(1, 7)), -1);
  VmxCloseCursor(C);
  EXPECT_EQ(InterpreterCursorHooks.MarkedRecordCount(R11), 1);
}

TEST_F(FlatHooks, MarkHooksWorkOnTheCursorsMarkList) {
  SmallInt H = VmxOpenTableCursor(R11);
  MarkListAdd(B.FakeOf(H)->Marks, 99);  // replaced by the set
  const double Set[] = {3, 12, 7, 0, 5};
  InterpreterCursorHooks.SetMarks(H, Set, 5);  // stops at the first 0
  EXPECT_EQ(InterpreterCursorHooks.MarkCount(H), 3);
  double Read[5] = {-1, -1, -1, -1, -1};
  // Five values are asked for and three marks exist, so the rest of the array is filled with 0,
  // which also ends a list in SetMarks.
  InterpreterCursorHooks.ReadMarks(H, Read, 5);
  const double Expected[] = {3, 12, 7, 0, 0};
  for (int I = 0; I < 5; ++I) EXPECT_EQ(Read[I], Expected[I]) << I;
  double Two[2];
  InterpreterCursorHooks.ReadMarks(H, Two, 2);
  EXPECT_EQ(Two[0], 3);
  EXPECT_EQ(Two[1], 12);
  // The count of 2 ends the list before the first 0 does, leaving 3 and 12. That is why 7 is no
  // longer marked below.
  InterpreterCursorHooks.SetMarks(H, Set, 2);
  EXPECT_EQ(InterpreterCursorHooks.MarkCount(H), 2);

  EXPECT_TRUE(InterpreterCursorHooks.IsMarked(H, 12));
  EXPECT_FALSE(InterpreterCursorHooks.IsMarked(H, 7));
  B.FakeOf(H)->RecNo = 3;
  EXPECT_TRUE(InterpreterCursorHooks.IsMarked(H, 0));  // 0: the cursor's current record

  // No cursor behind the handle.
  EXPECT_EQ(InterpreterCursorHooks.MarkCount(200), -1);
  EXPECT_FALSE(InterpreterCursorHooks.IsMarked(200, 3));
  // The nines show that ReadMarks clears the caller's array even when there is no cursor, so stale
  // numbers are never taken for marks.
  double None[2] = {9, 9};
  InterpreterCursorHooks.ReadMarks(200, None, 2);
  EXPECT_EQ(None[0], 0);
  EXPECT_EQ(None[1], 0);
  InterpreterCursorHooks.SetMarks(200, Set, 2);
}

TEST_F(FlatHooks, LoadBlobWritesTheTypeWordAndTheFileInBlocks) {
  struct Case {
    const char* Name;
    Byte TypeWord;
    size_t Size;
  } Cases[] = {
      {"a.bmp", 2, 10},     {"b.DIB", 2, 0},      {"c.pcx", 4, 32767},  {"d.wav", 6, 32768},
      {"e.wmf", 8, 70000},  {"f.Gif", 10, 65534}, {"g.jpg", 12, 1000},  {"h.JPEG", 12, 1},
  };
  // The type word follows the file extension whatever its case. The sizes cover an empty file,
  // both sides of 32767, and 70000, which does not fit 16 bits.
  for (const Case& C : Cases) {
    B.FreedCursors.clear();
    B.WriteSizes.clear();
    B.Tables[R11].LongInts.clear();
    std::string Data = Pattern(C.Size);
    std::string Path = WriteFile(C.Name, Data);
    // The result counts the file's bytes only: for a.bmp it is 10, though 12 bytes are stored with
    // the type word.
    EXPECT_EQ(InterpreterCursorHooks.LoadBlobFromFile(R11, 3, Path), static_cast<Integer>(C.Size))
        << C.Name;
    ASSERT_EQ(B.FreedCursors.size(), 1u) << C.Name;  // its cursor is closed again
    const auto& F = B.FreedCursors[0];
    EXPECT_EQ(F.BlobColumn, "Photo");
    // The type word is stored low byte first, so 2 becomes the bytes 2 and 0 ahead of the file's
    // data.
    EXPECT_EQ(F.BlobData, (std::string{static_cast<char>(C.TypeWord), '\0'} + Data)) << C.Name;
    // Starts at 1 because the first write is where the type word goes out; the later ones must
    // keep to the block size.
    for (size_t I = 1; I < B.WriteSizes.size(); ++I)
      EXPECT_LE(B.WriteSizes[I], BlobLoadBlockSize) << C.Name;
    EXPECT_EQ(B.Tables[R11].LongInts[3], 77) << C.Name;  // the new blob's id in the record
    EXPECT_FALSE(IsCursorHandle(1));
  }
}

TEST_F(FlatHooks, LoadBlobStoresNothingWhenItCannot) {
  std::string Bmp = WriteFile("pic.bmp", Pattern(100));
  std::string Txt = WriteFile("notes.txt", Pattern(100));
  // 0 is also the result for an empty file, so the number alone does not prove a refusal; the
  // check that no cursor was made does.
  EXPECT_EQ(InterpreterCursorHooks.LoadBlobFromFile(R11, 3, Txt), 0);  // not a blob type
  EXPECT_EQ(InterpreterCursorHooks.LoadBlobFromFile(R11, 3, (Dir / "none.bmp").string()), 0);
  EXPECT_TRUE(B.NewCursorHandles.empty());  // no cursor was opened for either

  struct Case {
    const char* What;
    Integer Begin, Write, End;
  } Cases[] = {
      {"begin refused", -55, 0, 77},
      {"write failed", 0, -25, 77},
      {"end failed", 0, 0, -25},
  };
  for (const Case& C : Cases) {
    B.Tables[R11].LongInts.clear();
    B.FreedCursors.clear();
    B.NextBeginResult = C.Begin;
    B.NextWriteResult = C.Write;
    B.NextEndResult = C.End;
    EXPECT_EQ(InterpreterCursorHooks.LoadBlobFromFile(R11, 3, Bmp), 0) << C.What;
    // Uses count and not the index operator, which would itself create an entry for column 3.
    EXPECT_EQ(B.Tables[R11].LongInts.count(3), 0u) << C.What;  // no id reaches the record
    ASSERT_EQ(B.FreedCursors.size(), 1u) << C.What;
    // After a failed write the transfer still has to be ended before the cursor is closed, and the
    // id 77 which that end returns must not get into the record.
    EXPECT_FALSE(B.FreedCursors[0].Writing) << C.What;  // no transfer is left open
  }
  // A table without a cursor for it.
  B.NextBeginResult = 0;
  B.NextWriteResult = 0;
  B.NextEndResult = 77;
  B.FailNewCursor = true;
  EXPECT_EQ(InterpreterCursorHooks.LoadBlobFromFile(R11, 3, Bmp), 0);
}

}  // namespace
