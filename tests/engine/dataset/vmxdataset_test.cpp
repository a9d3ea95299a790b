// Component errors built from flat codes and the session's engine error, the callbacks through
// which the engine reaches the database and data-set components, and the file-name helpers.
#include "engine/dataset/VmxDataSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeFlatBackend.h"

namespace {

// ---- Component errors ---------------------------------------------------------------------------------

struct RaisedError {
  std::string ClassName, Message;
  // Both numbers stay 0 for a plain EDatabaseError, which carries only a class name and a message.
  SmallInt Code = 0, EngineErrorNo = 0;
};

// Runs Raise and turns the exception into a value, so a test can compare its parts one by one.
// EVexmarDBError is also an EDatabaseError, so its handler must come first or the codes would be
// lost. An empty ClassName means nothing was raised; exceptions of other types pass through to the
// test.
template <class F>
RaisedError Catch(F&& Raise) {
  RaisedError R;
  try {
    Raise();
  } catch (const EVexmarDBError& E) {
    R = {E.ClassName(), E.Message, E.ErrorCode, E.EngineErrorNo};
  } catch (const EDatabaseError& E) {
    R = {E.ClassName(), E.Message};
  }
  return R;
}

TEST(DatabaseErrors, TextNamesActionCodeAndEngineMessage) {
  TFakeFlatBackend B;
  B.AddSession(1);
  B.Services(1)->SetError(105, "Abrelo.dat");
  // The text has to be copied before the first raise, because raising clears it along with the
  // number.
  const std::string Engine = B.Services(1)->LastErrorText;
  ASSERT_FALSE(Engine.empty());

  // With an engine error pending, its text follows the code's own text (-31) or stands alone
  // (-100). Without one, -100 gives a general text and the unlisted -105 gives "Unknown error".
  // The -59 text keeps its %d marks, since this path has no row or column to fill in.
  struct Case {
    bool EngineError;
    SmallInt Code;
    std::string Message;
  } Cases[] = {
      {true, -31,
       "Entering record: Table access not possible at this time. " + Engine + "."},
      {true, -100, "Entering record: " + Engine + "."},
      {false, -11, "Entering record: The record does not exist."},
      {false, -100, "Entering record: Error in VexmarDB Engine."},
      {false, -105, "Entering record: Unknown error."},
      {false, -59, "Entering record: The SQL command has an error at row %d, column %d."},
  };
  for (const Case& C : Cases) {
    // Each raise uses the engine error up, so it is set again for every case that needs one. The
    // other cases rely on the previous raise having left it at 0.
    if (C.EngineError) B.Services(1)->SetError(105, "Abrelo.dat");
    RaisedError R = Catch([&] { RaiseDatabaseError(1, "Entering record", C.Code); });
    EXPECT_EQ(R.ClassName, "EVexmarDBError") << C.Code;
    EXPECT_EQ(R.Message, C.Message) << C.Code;
    EXPECT_EQ(R.Code, C.Code);
    // The engine's number is reported negated: 105 set on the session arrives as -105.
    EXPECT_EQ(R.EngineErrorNo, C.EngineError ? -105 : 0) << C.Code;
    // Raising fetched and so cleared the engine error.
    EXPECT_EQ(B.Services(1)->LastError, 0);
  }
}

TEST(DatabaseErrors, InvalidSessionRaisesAPlainDatabaseError) {
  TFakeFlatBackend B;
  // The backend has no sessions here, so handle 4 fails before the code -11 is ever turned into
  // text.
  RaisedError R = Catch([] { RaiseDatabaseError(4, "Fetching record", -11); });
  EXPECT_EQ(R.ClassName, "EDatabaseError");
  EXPECT_EQ(R.Message, "Invalid session handle");
}

TEST(DatabaseErrors, FormattedActionAndTheFrameworksHandlersCatchIt) {
  TFakeFlatBackend B;
  B.AddSession(1);
  try {
    RaiseDatabaseErrorFmt(1, "Writing record to dataset %s", {"mainTblAbrelo1"}, -25);
    FAIL();
  } catch (const Exception& E) {  // an EDatabaseError, so an Exception
    EXPECT_EQ(E.Message, "Writing record to dataset mainTblAbrelo1: Could not write record to table.");
    EXPECT_TRUE(E.InheritsFrom("EDatabaseError"));
  }
}

// ---- Fake components ------------------------------------------------------------------------------------

class TFakeDataSet : public TObject, public TVmxDataSetEntry {
 public:
  TObject* Component() override { return this; }
  SmallInt CursorHandle() override { return Cursor; }
  const TVmxProgressEvent& ProgressEvent() override { return OnProgress; }
  Integer RecordBufferCount() override { return static_cast<Integer>(Buffers.size()); }
  Integer BufferRecordNumber(Integer I) override { return Buffers[I]; }
  // Only notes the index and leaves Buffers alone, so a test can tell a buffer marked deleted from
  // one that was renumbered.
  void MarkBufferDeleted(Integer I) override { Deleted.push_back(I); }
  void SetBufferRecordNumber(Integer I, Integer RecNo) override { Buffers[I] = RecNo; }

  SmallInt Cursor = 0;
  TVmxProgressEvent OnProgress;
  std::vector<Integer> Buffers;
  std::vector<Integer> Deleted;
};

class TFakeDatabase : public TObject, public TVmxDatabaseEntry {
 public:
  // Joins the global list that the callbacks and the name search walk, so the order of
  // construction decides which component is found first.
  TFakeDatabase(std::string AName, SmallInt ASession) : Name(std::move(AName)), Session(ASession) {
    DatabaseList().Add(this);
  }
  // The fakes live on the stack, so each must leave the list before it goes, or the list would
  // keep a dangling pointer for later tests.
  ~TFakeDatabase() override { DatabaseList().Extract(this); }
  SmallInt EngineSession() override { return Session; }
  std::string DatabaseName() override { return Name; }
  const TVmxPasswordEvent& PasswordEvent() override { return OnPassword; }
  Integer DataSetCount() override { return static_cast<Integer>(DataSets.size()); }
  // The pointers are borrowed: the data sets have to outlive any callback made while they are
  // listed here.
  TVmxDataSetEntry* DataSetAt(Integer I) override { return DataSets[I]; }

  std::string Name;
  SmallInt Session;
  TVmxPasswordEvent OnPassword;
  std::vector<TFakeDataSet*> DataSets;
};

// ---- Password callback ----------------------------------------------------------------------------------

TEST(PasswordCallback, AsksTheFirstHandlerOfTheSession) {
  // Construction order is search order. Other belongs to session 2 and Silent has no handler, so
  // First is the one to answer, and Second must not be asked after it.
  TFakeDatabase Other("Other", 2), Silent("Silent", 1), First("First", 1), Second("Second", 1);
  std::vector<std::string> Asked;
  Other.OnPassword = [&](TObject*, const std::string&, std::string&, Integer&, bool& Retry) {
    Asked.push_back("Other");
    Retry = true;
  };
  First.OnPassword = [&](TObject* Sender, const std::string& Table, std::string& Password,
                         Integer& Key, bool& Retry) {
    Asked.push_back("First");
    EXPECT_EQ(Sender, nullptr);
    EXPECT_EQ(Table, "Abrelo.dat");
    // The handler starts from an empty password, not from the "old" that the caller's buffer
    // holds.
    EXPECT_EQ(Password, "");
    EXPECT_FALSE(Retry);
    Password = "secret";
    Key = 1234;
    Retry = true;
  };
  Second.OnPassword = [&](TObject*, const std::string&, std::string&, Integer&, bool&) {
    Asked.push_back("Second");
  };
  char Password[PasswordBufferSize] = "old";
  Integer Key = 0;
  EXPECT_EQ(VmxPasswordCallback(1, "Abrelo.dat", Password, Key), 0);
  // The password typed as "secret" reaches the engine's buffer in upper case.
  EXPECT_STREQ(Password, "SECRET");
  EXPECT_EQ(Key, 1234);
  EXPECT_EQ(Asked, std::vector<std::string>{"First"});
}

TEST(PasswordCallback, AnswersOneWithoutRetryOrHandler) {
  char Password[PasswordBufferSize] = "kept";
  Integer Key = 5;
  {
    TFakeDatabase D("Db", 1);
    EXPECT_EQ(VmxPasswordCallback(1, "t.dat", Password, Key), 1);  // no handler
    // The handler fills in a password but leaves Retry false, so its answer is dropped and the
    // caller's buffer and key stay as they were.
    D.OnPassword = [](TObject*, const std::string&, std::string& P, Integer&, bool&) { P = "x"; };
    EXPECT_EQ(VmxPasswordCallback(1, "t.dat", Password, Key), 1);  // no retry
    EXPECT_EQ(VmxPasswordCallback(3, "t.dat", Password, Key), 1);  // no component of session 3
  }
  EXPECT_STREQ(Password, "kept");
  EXPECT_EQ(Key, 5);
}

TEST(PasswordCallback, PasswordIsCutTo40AndRetryWithoutOneGivesEmpty) {
  TFakeDatabase D("Db", 1);
  std::string Typed;
  D.OnPassword = [&](TObject*, const std::string&, std::string& P, Integer&, bool& Retry) {
    P = Typed;
    Retry = true;
  };
  // The extra bytes, filled with '#', show whether the callback writes past the end of the
  // password.
  char Password[PasswordBufferSize + 8];
  Integer Key = 0;
  Typed = std::string(50, 'a');
  std::memset(Password, '#', sizeof Password);
  EXPECT_EQ(VmxPasswordCallback(1, "t.dat", Password, Key), 0);
  EXPECT_EQ(std::string(Password), std::string(40, 'A'));
  // Forty letters take indexes 0 to 39 and the terminator index 40, so index 41 must still hold
  // the filler.
  EXPECT_EQ(Password[41], '#');
  Typed = "";
  // The buffer still holds the forty letters of the call before, so an empty answer has to be
  // written out and not merely skipped.
  EXPECT_EQ(VmxPasswordCallback(1, "t.dat", Password, Key), 0);
  EXPECT_STREQ(Password, "");
}

TEST(PasswordCallback, ExceptionFromTheHandlerPassesAndReleasesTheList) {
  TFakeDatabase D("Db", 1);
  D.OnPassword = [](TObject*, const std::string&, std::string&, Integer&, bool&) {
    throw std::runtime_error("cancelled");
  };
  char Password[PasswordBufferSize];
  Integer Key = 0;
  EXPECT_THROW(VmxPasswordCallback(1, "t.dat", Password, Key), std::runtime_error);
  // Another thread can walk the list: the lock was not left held.
  std::atomic<Integer> Found{-2};
  // The search must run on another thread: a lock that its owner may enter again would let this
  // thread through even if it were still held. A lock left held would make the join hang, not fail
  // an expectation.
  std::thread T([&] { Found = FindDatabaseIndex("db", nullptr); });
  T.join();
  EXPECT_GE(Found.load(), 0);
}

// ---- Record-moved callback ------------------------------------------------------------------------------

TEST(RecordMovedCallback, MarksDeletedAndRenumbersTheMovedRecord) {
  TFakeDatabase D1("One", 1), D2("Two", 2);
  TFakeDataSet Mine, OtherCursor, OtherSession;
  Mine.Cursor = 3;
  OtherCursor.Cursor = 4;
  // Has the same cursor number as Mine but in session 2, so matching on the cursor alone would
  // wrongly change it.
  OtherSession.Cursor = 3;
  D1.DataSets = {&OtherCursor, &Mine};
  D2.DataSets = {&OtherSession};
  for (TFakeDataSet* S : {&Mine, &OtherCursor, &OtherSession}) S->Buffers = {5, 9, 7, 9};

  // Record 5 was deleted and record 9 took its place. Buffer 0, which held 5, is marked and keeps
  // its number; buffers 1 and 3, which held 9, become 5. A renumbered buffer must not then count
  // as deleted, so only index 0 is in Deleted.
  VmxRecordMovedCallback(1, 3, 5, 9);
  EXPECT_EQ(Mine.Deleted, std::vector<Integer>{0});
  EXPECT_EQ(Mine.Buffers, (std::vector<Integer>{5, 5, 7, 5}));
  for (TFakeDataSet* S : {&OtherCursor, &OtherSession}) {
    EXPECT_TRUE(S->Deleted.empty());
    EXPECT_EQ(S->Buffers, (std::vector<Integer>{5, 9, 7, 9}));
  }

  // Without a moved record nothing changes.
  Mine.Buffers = {5, 9};
  Mine.Deleted.clear();
  VmxRecordMovedCallback(1, 3, 5, -1);
  EXPECT_TRUE(Mine.Deleted.empty());
  EXPECT_EQ(Mine.Buffers, (std::vector<Integer>{5, 9}));
}

// ---- Progress callback ----------------------------------------------------------------------------------

TEST(ProgressCallback, ReportsPercentToTheCurrentTable) {
  TFakeDataSet Table;
  std::vector<Integer> Seen;
  bool StopAt50 = false;
  Table.OnProgress = [&](TObject* Sender, Byte Percent, bool& Stop) {
    EXPECT_EQ(Sender, &Table);
    EXPECT_FALSE(Stop);
    Seen.push_back(Percent);
    // StopAt50 is captured by reference, so setting it later in the test changes what this handler
    // answers.
    Stop = StopAt50 && Percent == 50;
  };
  EXPECT_EQ(VmxProgressCallback(1, 2), 0);  // no current table
  {
    // The scope makes Table the current one for this block only; leaving the block puts back the
    // null that was there before.
    TProgressTableScope Scope(&Table);
    // Percentages are cut, not rounded: 199 of 200 is 99.5 and gives 99. A total of zero or less
    // gives 100, and 300 of 200 is held at 100. 30000000 times 100 does not fit in 32 bits, so the
    // sum needs a wider type to arrive at 50.
    struct Case {
      Integer Done, Total, Percent;
    } Cases[] = {{0, 200, 0},   {50, 200, 25},  {199, 200, 99},          {200, 200, 100},
                 {5, 0, 100},   {5, -3, 100},   {30000000, 60000000, 50}, {300, 200, 100}};
    for (const Case& C : Cases) {
      Seen.clear();
      EXPECT_EQ(VmxProgressCallback(C.Done, C.Total), 0);
      EXPECT_EQ(Seen, std::vector<Integer>{C.Percent}) << C.Done << "/" << C.Total;
    }
    StopAt50 = true;
    EXPECT_EQ(VmxProgressCallback(1, 2), 1);
    // One third gives 33, so the handler does not stop. The stop from the call before is not
    // remembered.
    EXPECT_EQ(VmxProgressCallback(1, 3), 0);
  }
  EXPECT_EQ(CurrentProgressTable, nullptr);
  TFakeDataSet Silent;
  TProgressTableScope Scope(&Silent);
  EXPECT_EQ(VmxProgressCallback(1, 2), 0);  // a table without a handler
}

TEST(ProgressCallback, CurrentTableIsPerThread) {
  TFakeDataSet Table;
  Integer Calls = 0;
  Table.OnProgress = [&](TObject*, Byte, bool&) { ++Calls; };
  TProgressTableScope Scope(&Table);
  // The new thread has no current table although this one does, so its call returns 0 without
  // reaching the handler.
  std::thread T([] { EXPECT_EQ(VmxProgressCallback(1, 2), 0); });
  T.join();
  EXPECT_EQ(Calls, 0);
  VmxProgressCallback(1, 2);
  EXPECT_EQ(Calls, 1);
}

// ---- Database names ---------------------------------------------------------------------------------------

TEST(DatabaseNames, FoundIgnoringCaseExceptTheAskingOne) {
  // The list already holds the default database, so the expected positions are counted from its
  // present length.
  Integer Base = DatabaseList().GetCount();
  TFakeDatabase A("BoardData", 0), B("LogData", 0);
  EXPECT_EQ(FindDatabaseIndex("boarddata", nullptr), Base);
  EXPECT_EQ(FindDatabaseIndex("LOGDATA", nullptr), Base + 1);
  // A itself is passed over, and no other component bears the name. This lets a component check
  // its own name for duplicates.
  EXPECT_EQ(FindDatabaseIndex("BoardData", &A), -1);
  EXPECT_EQ(FindDatabaseIndex("Other", nullptr), -1);
  // A list member that is not a database component is passed over: only the unit's default
  // database, first in the list, has no name.
  TObject Plain;
  DatabaseList().Add(&Plain);
  EXPECT_EQ(FindDatabaseIndex("", nullptr), 0);
  EXPECT_EQ(DatabaseList().GetItem(0), TVmxDatabase::Default());
  // Plain does not remove itself as the fake databases do, so it must be taken out before it goes
  // out of scope.
  DatabaseList().Extract(&Plain);
}

// ---- File names -------------------------------------------------------------------------------------------

TEST(FileNames, AddIndexExtension) {
  // An extension of .ind, .inr, .id or .in with one digit from 1 to 9 is kept, in the case it was
  // written. Others, such as .in0 and .in10, get .ind added after them. A bare trailing dot is
  // reused, an empty name stays empty, and a dot in a folder name does not count as an extension.
  struct Case {
    const char* In;
    const char* Out;
  } Cases[] = {
      {"Namesidx", "Namesidx.ind"},   {"EventLog.inr", "EventLog.inr"},
      {"EventLog.id", "EventLog.id"}, {"Logonidx.ind", "Logonidx.ind"},
      {"Logonidx.IND", "Logonidx.IND"}, {"Names.in3", "Names.in3"},
      {"Names.IN9", "Names.IN9"},     {"Names.in0", "Names.in0.ind"},
      {"Names.in10", "Names.in10.ind"}, {"Names.ix", "Names.ix.ind"},
      {"Names.", "Names.ind"},        {"", ""},
      {"data.v2/Names", "data.v2/Names.ind"},
  };
  for (const Case& C : Cases) EXPECT_EQ(AddIndexExtension(C.In), C.Out) << C.In;
}

TEST(FileNames, TableFileName) {
  // A separator is added only where the folder lacks one, and an absolute name ignores the folder.
  // An existing .dat is kept in any case, so "Choices.DAT" does not gain a second one.
  struct Case {
    const char* Folder;
    const char* Name;
    const char* Out;
  } Cases[] = {
      {"/data/board", "Abrelo", "/data/board/Abrelo.dat"},
      {"/data/board/", "Abrelo", "/data/board/Abrelo.dat"},
      {"C:\\Board\\", "Abrelo", "C:\\Board\\Abrelo.dat"},
      {"/data/board", "EventLog.dat", "/data/board/EventLog.dat"},
      {"/data/board", "/other/Abrelo", "/other/Abrelo.dat"},
      {"", "Abrelo", "Abrelo.dat"},
      {"", "Choices.DAT", "Choices.DAT"},
      {"/data/v1.2", "Abrelo", "/data/v1.2/Abrelo.dat"},
  };
  for (const Case& C : Cases) EXPECT_EQ(TableFileName(C.Folder, C.Name), C.Out) << C.Name;
}

TEST(FileNames, ResolveRelativePath) {
  // Each ".." drops one folder from the base: "/c/Data/Sub" with "../../pic.bmp" loses Sub and
  // Data and gives "/c/pic.bmp". Backslashes in the path work as separators and come out as
  // slashes, a trailing slash on the base makes no difference, and an absolute path ignores the
  // base.
  struct Case {
    const char* Base;
    const char* Path;
    const char* Out;
  } Cases[] = {
      {"/c/Data/Sub", "../pic.bmp", "/c/Data/pic.bmp"},
      {"/c/Data/Sub/", "..\\pic.bmp", "/c/Data/pic.bmp"},
      {"/c/Data/Sub", "./pic.bmp", "/c/Data/Sub/pic.bmp"},
      {"/c/Data/Sub", "pic.bmp", "/c/Data/Sub/pic.bmp"},
      {"/c/Data/Sub", "../../pic.bmp", "/c/pic.bmp"},
      {"/c/Data/Sub", "/elsewhere/pic.bmp", "/elsewhere/pic.bmp"},
  };
  for (const Case& C : Cases) EXPECT_EQ(ResolveRelativePath(C.Base, C.Path), C.Out) << C.Path;
}

}  // namespace
