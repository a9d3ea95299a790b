// The database, data-set and table components on real tables in a temporary folder: connecting,
// navigation, editing, field values of every kind, memo and blob values, filters, Locate and Lookup,
// indexes and master/detail links.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "ComponentFixture.h"
#include "engine/storage/VmxDiskFull.h"
#include "tests/support/FileBytes.h"
#include "tests/support/IndexFileBytes.h"
#include "tests/support/TestFolder.h"
#include "engine/session/VmxEng.h"
#include "framework/rtl/DateUtils.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/SysUtils.h"

using namespace comptest;

namespace {

// A data set over one table that is not a table component: a master seen from its details as any
// data set.
class TPlainTable : public TVmxDataSet {
 public:
  TPlainTable(TComponent* AOwner, std::string AFile) : TVmxDataSet(AOwner), File(std::move(AFile)) {}

 protected:
  void OpenEngineCursor() override {
    TVmxDatabase* D = GetDatabase();
    const Integer R = D->OpenTable(File, "", D->TableRights(false, false, tfmDefault), 0);
    RaiseIfError(R, "Opening plain table");
    FCursor = VmxOpenTableCursor(static_cast<TRelationHandle>(R));
    RaiseIfError(FCursor, "Opening plain table");
  }

 private:
  std::string File;
};

}  // namespace

// ---- Database component -----------------------------------------------------------------------------------

TEST_F(ComponentTest, DatabaseConnectsOpensASessionAndDisconnects) {
  Db->Open();
  ASSERT_TRUE(Db->Connected());
  EXPECT_GT(Db->Session(), 0);
  EXPECT_EQ(Db->DatabaseType(), dbtDirectory);
  EXPECT_EQ(Db->Directory(), Dir);
  Db->Close();
  EXPECT_FALSE(Db->Connected());
  EXPECT_EQ(Db->Session(), 0);
}

TEST_F(ComponentTest, DatabaseNameRules) {
  // Renaming fills an empty DatabaseName only.
  EXPECT_EQ(Db->GetDatabaseName(), "TestDb");
  Db->SetName("Renamed");
  EXPECT_EQ(Db->GetDatabaseName(), "TestDb");

  auto* Other = new TVmxDatabase(Owner.get());
  Other->SetName("NoName");
  EXPECT_EQ(Other->GetDatabaseName(), "NoName");
  // The lookup ignores case; the name stays stored.
  EXPECT_EQ(ErrorOf([&] { Other->SetDatabaseName("testdb"); }),
            "EDatabaseError: VexmarDB database with that name already exists.");
  EXPECT_EQ(Other->GetDatabaseName(), "testdb");
  // The connect-time check compares exactly: both connect.
  Db->Open();
  Other->SetLocation(Dir);
  Other->Open();
  EXPECT_TRUE(Other->Connected());
  Other->Close();
  Db->Close();

  auto* Missing = new TVmxDatabase(Owner.get());
  EXPECT_EQ(ErrorOf([&] { Missing->Open(); }), "EDatabaseError: : Database name missing.");

  Db->Open();
  EXPECT_EQ(ErrorOf([&] { Db->SetDatabaseName("Else"); }),
            "EDatabaseError: Cannot change the database name when connected");
}

// The failure carries the folder that cannot be reached by its code (15), naming the location,
// as a table whose folder went does: the programs tell it by the code.
TEST_F(ComponentTest, DatabaseOnAMissingFolderFailsAfterTheReadOnlyRetry) {
  Db->SetLocation(Dir + "/nowhere");
  try {
    Db->Open();
    ADD_FAILURE() << "a database on a missing folder connected";
  } catch (const EVexmarDBError& E) {
    EXPECT_EQ(E.FolderCondition, errFolderUnreachable) << E.Message;
    EXPECT_EQ(E.EngineErrorNo, -errFolderUnreachable) << E.Message;
    EXPECT_EQ(E.Message, "Cannot open VexmarDB database \"" + Dir + "/nowhere\": The folder \"" + Dir +
                             "/nowhere\" cannot be reached.");
  }
  EXPECT_FALSE(Db->Connected());
  EXPECT_FALSE(Db->ReadOnly());
  EXPECT_FALSE(Db->Exclusive());
}

// A location that the engine opens only read-only and exclusive (this build's engine refuses
// nothing of the kind, so the refusal is stood in for): each open mode the component asks for.
class TReadOnlyLocation : public TVmxDatabase {
 public:
  using TVmxDatabase::TVmxDatabase;
  std::vector<Word> Modes;

 protected:
  SmallInt OpenEngineDatabase(Word Mode) override {
    Modes.push_back(Mode);
    if ((Mode & 3) != 3) return VmxCode::DatabaseNotFound;
    return TVmxDatabase::OpenEngineDatabase(Mode);
  }
};

TEST_F(ComponentTest, DatabaseRetriedReadOnlyAndExclusiveConnectsAndStaysSo) {
  CreatePeople();
  TVmxTable* Writer = NewTable("People");
  Writer->Open();
  AddPerson(Writer, "Ann", 1);
  Db->Close();

  auto* Ro = new TReadOnlyLocation(Owner.get());
  Ro->SetName("RoDb");
  Ro->SetLocation(Dir);
  Ro->Open();
  EXPECT_TRUE(Ro->Connected());
  EXPECT_TRUE(Ro->ReadOnly());
  EXPECT_TRUE(Ro->Exclusive());
  // The retry adds read-only and exclusive to the first mode, flush bit and all.
  EXPECT_EQ(Ro->Modes, (std::vector<Word>{4, 7}));
  // Its tables open for reading only.
  auto* T = new TVmxTable(Owner.get());
  T->SetDatabaseName("RoDb");
  T->SetTableName("People");
  T->Open();
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Ann");
  EXPECT_FALSE(T->CanModify());
  EXPECT_EQ(ErrorOf([&] { T->Edit(); }), "EDatabaseError: Cannot modify a read-only dataset");

  // Connected again it asks for read-only and exclusive at once, until the properties change.
  Ro->Close();
  Ro->Modes.clear();
  Ro->Open();
  EXPECT_EQ(Ro->Modes, (std::vector<Word>{7}));
  Ro->SetReadOnly(false);
  Ro->SetExclusive(false);
  Ro->SetFlushMode(tfmFast);
  Ro->Modes.clear();
  Ro->Open();
  EXPECT_EQ(Ro->Modes, (std::vector<Word>{0, 3}));
  EXPECT_TRUE(Ro->ReadOnly() && Ro->Exclusive());
}

TEST_F(ComponentTest, DatabaseReadOnlySetterClosesEvenWithoutChange) {
  Db->Open();
  Db->SetReadOnly(false);
  EXPECT_FALSE(Db->Connected());
}

TEST_F(ComponentTest, APasswordHandlerOpensAProtectedTable) {
  CreateTable("Secret", {Spec("Name", vftString, 20)}, "OPEN SESAME");
  TVmxTable* T = NewTable("Secret");
  const std::string E = ErrorOf([&] { T->Open(); });
  EXPECT_EQ(E.rfind("EVexmarDBError: Opening table \"" + Dir + "/Secret.dat\": Invalid password", 0), 0u) << E;

  std::vector<std::string> Asked;
  Db->OnPassword = [&](TObject*, const std::string& Table, std::string& Password, Integer&, bool& Retry) {
    Asked.push_back(Table);
    // The first answer is wrong, the second right: the engine asks again after a wrong one.
    Password = Asked.size() == 1 ? "wrong" : "open sesame";
    Retry = true;
  };
  T->Open();
  EXPECT_TRUE(T->Active());
  EXPECT_GE(Asked.size(), 2u);
}

TEST_F(ComponentTest, TableRights) {
  struct Case {
    bool DbReadOnly, DbExclusive;
    TVmxFlushMode DbFlush;
    bool Exclusive, ReadOnly;
    TVmxFlushMode Flush;
    Word Rights;
  } Cases[] = {
      {false, false, tfmDefault, false, false, tfmDefault, 0xFEFF},
      {false, false, tfmFast, false, false, tfmDefault, 0xFCFF},
      {false, false, tfmFast, false, false, tfmSecure, 0xFEFF},
      {false, false, tfmDefault, false, false, tfmFast, 0xFCFF},
      {false, false, tfmDefault, true, false, tfmFast, 0xFDFF},
      {false, true, tfmDefault, false, true, tfmFast, 0x0100},
      {true, false, tfmFast, false, false, tfmDefault, 0x0000},
  };
  for (const Case& C : Cases) {
    TVmxDatabase D(nullptr);
    D.SetReadOnly(C.DbReadOnly);
    D.SetExclusive(C.DbExclusive);
    D.SetFlushMode(C.DbFlush);
    EXPECT_EQ(D.TableRights(C.Exclusive, C.ReadOnly, C.Flush), C.Rights) << C.Rights;
  }
}

TEST_F(ComponentTest, DataSetFindsItsDatabaseIgnoringCaseAndFallsBackToTheDefault) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->SetDatabaseName("TESTDB");
  T->Open();
  EXPECT_EQ(T->GetDatabase(), Db);
  EXPECT_TRUE(Db->Connected());
  T->Close();

  // A folder path as the database name: the default database opens the table by its full name.
  TVmxTable* Path = NewTable("People");
  Path->SetDatabaseName(Dir + "/");
  Path->Open();
  EXPECT_EQ(Path->GetDatabase(), TVmxDatabase::Default());
  EXPECT_EQ(Path->DatabaseName(), Dir);
  EXPECT_EQ(Path->FieldCount(), 5);
}

// ---- Records ------------------------------------------------------------------------------------------------

TEST_F(ComponentTest, NavigationOverRecords) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  EXPECT_TRUE(T->IsEmpty());
  EXPECT_TRUE(T->Eof());
  for (const char* N : {"Ann", "Bob", "Cid", "Dee"}) AddPerson(T, N, 1);
  EXPECT_EQ(T->RecordCount(), 4);
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Ann", "Bob", "Cid", "Dee"}));

  T->First();
  EXPECT_TRUE(T->Bof());
  EXPECT_EQ(T->RecNo(), 1);
  T->Next();
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Bob");
  T->Last();
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Dee");
  T->Prior();
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Cid");
  // Moving past the last record leaves the engine cursor after it; the way back reads the last.
  T->Next();
  T->Next();
  EXPECT_TRUE(T->Eof());
  EXPECT_EQ(T->Crack(), 2);
  T->Prior();
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Cid");

  // Bookmarks: back to a record; valid only for a record that is there.
  T->First();
  T->Next();
  const TBookmark B = T->Bookmark();
  T->Last();
  T->GotoBookmark(B);
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Bob");
  EXPECT_TRUE(T->BookmarkValid(B));
  Integer Far = 1000;
  TBookmark Beyond(4, '\0');
  std::memcpy(Beyond.data(), &Far, 4);
  EXPECT_FALSE(T->BookmarkValid(Beyond));
  EXPECT_EQ(T->CompareBookmarks(TBookmark(), B), 1);
  T->First();
  const TBookmark First = T->Bookmark();
  EXPECT_EQ(T->CompareBookmarks(First, B), -1);
  EXPECT_EQ(T->CompareBookmarks(B, First), 1);
  EXPECT_EQ(T->CompareBookmarks(B, B), 0);

  // Record numbers.
  T->SetRecNo(3);
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Cid");
  EXPECT_EQ(ErrorOf([&] { T->SetRecNo(1000); }), "EDatabaseError: Record 1000 not found");
}

// A table opened without a row stands before its first row and shows none until something positions
// it; it reads no record for its open, also right after another connection changed the table (on a
// network folder each read is a call to the file server). What positions it reads the table as it
// is then; an append needs no row; a table already open keeps its row.
TEST_F(ComponentTest, ATableOpenedWithoutARowShowsNoneUntilItIsPositioned) {
  const testsupport::TNetworkFolderScope Network(Dir);
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (const char* N : {"Ann", "Bob", "Cid", "Dee"}) AddPerson(T, N, 1);
  T->Close();
  TVmxTable* Other = NewTableOfAnotherConnection("People");
  Other->Open();
  int Scrolls = 0;
  T->AfterScroll = [&](TDataSet*) { ++Scrolls; };
  for (const char* Positioning : {"First", "Locate", "Append"}) {
    SCOPED_TRACE(Positioning);
    Other->First();
    Other->Edit();
    Other->FieldByName("Dept")->SetAsInteger(Other->FieldByName("Dept")->AsInteger() + 1);
    Other->Post();
    Scrolls = 0;
    CountFileCalls(true);
    T->OpenUnpositioned();
    const UInt64 Reads = FileCallsCounted(TFileCall::Read);
    CountFileCalls(false);
    EXPECT_EQ(Reads, 0u);
    EXPECT_TRUE(T->Active());
    EXPECT_TRUE(T->IsEmpty());
    EXPECT_TRUE(T->Bof());
    EXPECT_TRUE(T->Eof());
    EXPECT_EQ(Scrolls, 0);
    const Integer Dept = Other->FieldByName("Dept")->AsInteger();
    if (std::string(Positioning) == "First") {
      T->First();
      EXPECT_EQ(T->FieldByName("Name")->AsString(), "Ann");
      EXPECT_EQ(T->FieldByName("Dept")->AsInteger(), Dept);
      T->Next();
      EXPECT_EQ(T->FieldByName("Name")->AsString(), "Bob");
    } else if (std::string(Positioning) == "Locate") {
      ASSERT_TRUE(T->Locate("Name", Variant("Ann"), TLocateOptions{}));
      EXPECT_EQ(T->FieldByName("Dept")->AsInteger(), Dept);
      EXPECT_FALSE(T->IsEmpty());
      EXPECT_GT(Scrolls, 0);
    } else {
      AddPerson(T, "Eve", 2);
      EXPECT_EQ(T->FieldByName("Name")->AsString(), "Eve");
      EXPECT_EQ(T->RecordCount(), 5);
      T->First();
      EXPECT_EQ(T->FieldByName("Dept")->AsInteger(), Dept);
    }
    // Open already: nothing changes.
    T->Last();
    T->OpenUnpositioned();
    EXPECT_FALSE(T->IsEmpty());
    EXPECT_EQ(T->FieldByName("Name")->AsString(), std::string(Positioning) == "Append" ? "Eve" : "Dee");
    T->Close();
  }
  T->Open();
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Ann");
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Ann", "Bob", "Cid", "Dee", "Eve"}));
  T->AfterScroll = nullptr;
}

TEST_F(ComponentTest, InsertEditPostCancelDeleteReachTheFile) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  AddPerson(T, "Ann", 1);
  AddPerson(T, "Bob", 2);
  EXPECT_EQ(T->FieldByName("Id")->AsInteger(), 2);

  T->First();
  T->Edit();
  T->FieldByName("Dept")->SetAsInteger(7);
  T->Post();
  T->Next();
  T->Edit();
  T->FieldByName("Name")->SetAsString("Zed");
  T->Cancel();
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Bob");

  T->Append();
  T->FieldByName("Name")->SetAsString("Gone");
  T->Cancel();
  EXPECT_EQ(T->RecordCount(), 2);

  AddPerson(T, "Cid", 3);
  T->First();
  T->Delete();
  // The engine fills a deleted record's place with the table's last record.
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Cid");
  EXPECT_EQ(T->RecordCount(), 2);
  T->Close();

  T->Open();
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Cid", "Bob"}));
  T->Last();
  EXPECT_EQ(T->FieldByName("Dept")->AsInteger(), 2);
}

TEST_F(ComponentTest, ReadOnlyTableRefusesChanges) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  AddPerson(T, "Ann", 1);
  T->Close();
  T->SetReadOnly(true);
  T->Open();
  EXPECT_FALSE(T->CanModify());
  EXPECT_EQ(ErrorOf([&] { T->Edit(); }), "EDatabaseError: Cannot modify a read-only dataset");
}

TEST_F(ComponentTest, EditConflictBetweenTwoComponentsCarriesTheEngineText) {
  CreatePeople();
  TVmxTable* A = NewTable("People");
  TVmxTable* B = NewTable("People");
  A->Open();
  AddPerson(A, "Ann", 1);
  B->Open();
  A->First();
  A->Edit();
  ASSERT_NO_FATAL_FAILURE(ExpectEditRefusedByRecordLock(B));
  A->Cancel();
  B->Edit();
  B->Cancel();
}

TEST_F(ComponentTest, EditOfARecordDeletedByAnotherComponent) {
  CreatePeople();
  TVmxTable* A = NewTable("People");
  TVmxTable* B = NewTable("People");
  A->Open();
  AddPerson(A, "Ann", 1);
  AddPerson(A, "Bob", 2);
  B->Open();
  B->Last();
  A->Last();
  A->Delete();
  EXPECT_EQ(ErrorOf([&] { B->Edit(); }), "EDatabaseError: This record has been deleted");
  EXPECT_EQ(ErrorOf([&] { B->Delete(); }), "EDatabaseError: This record has been deleted");
}

// ---- Field values -------------------------------------------------------------------------------------------

TEST_F(ComponentTest, FieldValuesOfEveryKindRoundTrip) {
  const Byte N = vffNullMarker;
  CreateTable("Kinds", {Spec("S", vftString, 20), Spec("I", vftInteger, 0, "", N), Spec("SI", vftSmallInt, 0, "", N),
                        Spec("F", vftFloat, 0, "", N), Spec("By", vftByte, 0, "", N), Spec("Bo", vftBoolean, 0, "", N),
                        Spec("D", vftDate, 0, "", N), Spec("T", vftTime, 0, "", N), Spec("DT", vftDateTime, 0, "", N),
                        Spec("W", vftWideString, 20), Spec("L", vftLargeInt, 0, "", N)});
  TVmxTable* T = NewTable("Kinds");
  T->Open();
  struct Expect {
    const char* Field;
    TFieldType Type;
  } Types[] = {{"S", ftString}, {"I", ftInteger}, {"SI", ftSmallint}, {"F", ftFloat}, {"By", ftSmallint},
               {"Bo", ftBoolean}, {"D", ftDate}, {"T", ftTime}, {"DT", ftDateTime}, {"W", ftWideString},
               {"L", ftLargeint}};
  for (const Expect& E : Types) EXPECT_EQ(T->FieldByName(E.Field)->DataType(), E.Type) << E.Field;

  // An empty row: an empty string is a value, an empty number is null.
  T->Append();
  T->Post();
  EXPECT_FALSE(T->FieldByName("S")->IsNull());
  EXPECT_EQ(T->FieldByName("S")->AsString(), "");
  EXPECT_TRUE(T->FieldByName("I")->IsNull());
  EXPECT_TRUE(T->FieldByName("D")->IsNull());
  EXPECT_TRUE(T->FieldByName("T")->IsNull());

  const TDateTime Old = EncodeDate(1850, 3, 5);
  const TDateTime Stamp = EncodeDateTime(1899, 12, 29, 13, 45, 10, 250);
  T->Append();
  T->FieldByName("S")->SetAsString("O'Brien \"Bob\"");
  T->FieldByName("I")->SetAsInteger(-123456);
  T->FieldByName("SI")->SetAsInteger(-300);
  T->FieldByName("F")->SetAsFloat(2.5);
  T->FieldByName("By")->SetAsInteger(200);
  T->FieldByName("Bo")->SetAsBoolean(true);
  T->FieldByName("D")->SetAsDateTime(Old);
  T->FieldByName("T")->SetAsDateTime(EncodeTime(8, 30, 0, 0));
  T->FieldByName("DT")->SetAsDateTime(Stamp);
  static_cast<TWideStringField*>(T->FieldByName("W"))->SetAsWideString(u"\u0416ena");
  static_cast<TLargeintField*>(T->FieldByName("L"))->SetAsLargeInt(1234567890123LL);
  T->Post();
  T->Close();

  T->Open();
  T->Last();
  EXPECT_EQ(T->FieldByName("S")->AsString(), "O'Brien \"Bob\"");
  EXPECT_EQ(T->FieldByName("I")->AsInteger(), -123456);
  EXPECT_EQ(T->FieldByName("SI")->AsInteger(), -300);
  EXPECT_DOUBLE_EQ(T->FieldByName("F")->AsFloat(), 2.5);
  EXPECT_EQ(T->FieldByName("By")->AsInteger(), 200);
  EXPECT_TRUE(T->FieldByName("Bo")->AsBoolean());
  EXPECT_DOUBLE_EQ(T->FieldByName("D")->AsDateTime(), Old);
  EXPECT_NEAR(T->FieldByName("T")->AsDateTime(), EncodeTime(8, 30, 0, 0), 1e-9);
  EXPECT_NEAR(T->FieldByName("DT")->AsDateTime(), Stamp, 1e-8);
  EXPECT_EQ(static_cast<TWideStringField*>(T->FieldByName("W"))->AsWideString(), u"\u0416ena");
  EXPECT_EQ(static_cast<TLargeintField*>(T->FieldByName("L"))->AsLargeInt(), 1234567890123LL);

  // The time is kept as minutes of the day: 08:30 is 510.
  Word Minutes = 0;
  Integer Length = 0;
  ASSERT_EQ(VmxGetColumnValue(T->Cursor(), T->ActiveBuffer(), static_cast<SmallInt>(T->FieldByName("T")->FieldNo()),
                              0, &Minutes, 2, Length),
            0);
  EXPECT_EQ(Minutes, 510);

  // Back to null.
  T->Edit();
  T->FieldByName("I")->Clear();
  T->FieldByName("D")->Clear();
  T->Post();
  EXPECT_TRUE(T->FieldByName("I")->IsNull());
  EXPECT_TRUE(T->FieldByName("D")->IsNull());
}

// A field's column type is found once per open: a component reopened on a table whose field
// numbers hold other types reads each by its new type, and a scan of a table another connection
// changed between two scans reads the change (the locker thread keeps the read lock between them).
TEST_F(ComponentTest, FieldsReadByTheirTypesOfThisOpenAndTheirValuesOfThisScan) {
  NoLockerThread = false;
  CreatePeople();
  CreateTable("Counts", {Spec("Label", vftString, 12), Spec("Count", vftInteger, 0, "", vffNullMarker),
                         Spec("Name", vftString, 5)});
  TVmxTable* T = NewTable("People");
  T->Open();
  AddPerson(T, "Ann", 1);
  AddPerson(T, "Bob", 2);
  T->Close();
  T->SetTableName("Counts");
  T->Open();
  for (const auto& [Label, Count, Name] : {std::tuple{"seven", 7, "Seventeen"}, std::tuple{"", 0, ""}}) {
    T->Append();
    T->FieldByName("Label")->SetAsString(Label);
    if (Count) T->FieldByName("Count")->SetAsInteger(Count);
    T->FieldByName("Name")->SetAsString(Name);
    T->Post();
  }
  EXPECT_EQ(Column(T, "Count"), (std::vector<std::string>{"7", ""}));
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Seven", ""}));  // the field's 5 characters
  EXPECT_EQ(Column(T, "Label"), (std::vector<std::string>{"seven", ""}));
  T->First();
  EXPECT_EQ(T->FieldByName("Count")->AsInteger(), 7);
  T->Next();
  EXPECT_TRUE(T->FieldByName("Count")->IsNull());
  T->Close();
  T->SetTableName("People");
  T->Open();
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Ann", "Bob"}));

  TVmxTable* Other = NewTableOfAnotherConnection("People");
  Other->Open();
  Other->Last();
  Other->Edit();
  Other->FieldByName("Name")->SetAsString("Bea");
  Other->Post();
  T->Refresh();
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Ann", "Bea"}));
  Other->Close();
  T->Close();
}

// A walk in index order goes on from the key it stands on: keys another connection adds right
// after it or removes between two steps, and a leaf split under it, are seen at the next step; the
// walk's index reads give back every read lock they take, so the other connection writes on.
TEST_F(ComponentTest, IndexWalkSeesAnotherConnectionsKeysBetweenSteps) {
  NoLockerThread = false;
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (const char* N : {"B", "D", "F", "H"}) AddPerson(T, N, 1);
  T->Close();
  T->AddIndex("ByName", "Name", "", {});
  T->SetIndexName("ByName");
  T->Open();

  TVmxTable* Other = NewTableOfAnotherConnection("People");
  Other->SetIndexName("ByName");
  Other->Open();
  const auto Remove = [&](const std::string& Name) {
    ASSERT_TRUE(Other->Locate("Name", Variant(Name), TLocateOptions{})) << Name;
    Other->Delete();
  };

  std::vector<std::string> Seen;
  const auto Step = [&] {
    T->Next();
    Seen.push_back(T->Eof() ? "<eof>" : T->FieldByName("Name")->AsString());
  };
  T->First();
  Seen.push_back(T->FieldByName("Name")->AsString());
  Step();  // D
  AddPerson(Other, "C", 2);  // behind the walk
  AddPerson(Other, "E", 2);  // right after it
  ASSERT_NO_FATAL_FAILURE(Remove("F"));
  Step();  // E
  Step();  // H, F is gone
  // Enough keys right before H to split the leaf the walk stands in, one of them removed again.
  for (int I = 0; I < 300; ++I) {
    const std::string Digits = std::to_string(1000 + I);
    AddPerson(Other, "G" + Digits.substr(1), 3);
  }
  ASSERT_NO_FATAL_FAILURE(Remove("G000"));
  T->Prior();
  Seen.push_back(T->FieldByName("Name")->AsString());  // the last key before H
  Step();  // H
  Step();  // the end
  EXPECT_EQ(Seen, (std::vector<std::string>{"B", "D", "E", "H", "G299", "H", "<eof>"}));

  // The whole order once more, from the other end of the walk.
  std::vector<std::string> Back;
  for (T->Last(); !T->Bof(); T->Prior()) Back.push_back(T->FieldByName("Name")->AsString());
  ASSERT_EQ(Back.size(), 304u);
  EXPECT_EQ(Back.front(), "H");
  EXPECT_EQ(Back[1], "G299");
  EXPECT_EQ(Back[299], "G001");
  EXPECT_EQ(Back[300], "E");
  EXPECT_EQ(Back.back(), "B");

  Other->First();
  Other->Edit();
  Other->FieldByName("Name")->SetAsString("A");
  Other->Post();
  T->Refresh();
  T->First();
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "A");
  Other->Close();
  T->Close();
}

// A bit flipped in one key of an index file puts the key out of order, where no search reaches it.
// A walk through the table component in either direction stops there with "Index is damaged"
// naming the index, instead of going round for ever (backwards it stayed on one record).
TEST_F(ComponentTest, IndexWalksOverAKeyOutOfOrderReportTheDamagedIndex) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (int I = 0; I < 300; ++I) AddPerson(T, "P" + std::to_string(1000 + I).substr(1), 1);
  T->Close();
  T->AddIndex("ByName", "Name", "", {});
  T->SetIndexName("ByName");
  Db->Close();
  const std::string File = Dir + "/ByName.ind";
  std::vector<Byte> F = ReadFileBytes(File);
  TLeafEntry E;
  for (Integer N = 141; N < 170 && (E.Position <= 1 || E.Position >= E.Count); ++N) E = FindLeafEntry(F, N);
  ASSERT_GT(E.Position, 1);
  ASSERT_LT(E.Position, E.Count);
  F[E.At + 6] ^= 0x01;  // "P1nn" becomes "P0nn": the record number, the length, "P", then the digit
  WriteFileBytes(File, F);
  for (const bool Forward : {true, false}) {
    SCOPED_TRACE(Forward ? "forward" : "backward");
    const std::string Error = ErrorOf([&] {
      T->Open();
      int Steps = 0;
      if (Forward) {
        for (T->First(); !T->Eof() && Steps <= 300; T->Next()) ++Steps;
      } else {
        for (T->Last(); !T->Bof() && Steps <= 300; T->Prior()) ++Steps;
      }
      EXPECT_LE(Steps, 300) << "the walk went round";
    });
    EXPECT_NE(Error.find("Index is damaged"), std::string::npos) << Error;
    EXPECT_NE(Error.find("ByName"), std::string::npos) << Error;
    T->Close();
  }
}

// An index whose file is gone is reported as missing, naming the file and the table, not as
// damaged (the user would look for a fault in a file that is not there); the engine error number
// stays the damaged index's, which the callers test.
TEST_F(ComponentTest, AWalkInTheOrderOfAMissingIndexFileSaysTheFileIsMissing) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (int I = 0; I < 20; ++I) AddPerson(T, "P" + std::to_string(100 + I), 1);
  T->Close();
  T->AddIndex("ByName", "Name", "", {});
  T->SetIndexName("ByName");
  Db->Close();
  ASSERT_TRUE(fs::remove(Dir + "/ByName.ind"));
  SmallInt EngineError = 0;
  const std::string Error = ErrorOf([&] {
    try {
      T->Open();
      for (T->First(); !T->Eof(); T->Next()) {
      }
    } catch (const EVexmarDBError& E) {
      EngineError = E.EngineErrorNo;
      throw;
    }
  });
  EXPECT_NE(Error.find("Index file is missing: ByName.ind (People.dat)"), std::string::npos) << Error;
  EXPECT_EQ(Error.find("damaged"), std::string::npos) << Error;
  EXPECT_EQ(EngineError, -95);
  T->Close();
}

// A record the table file cannot give: the walk stops with the engine's message, then the file and
// why. Another program cut the file short (a copy put back half-way, say) while this one had it
// open: the records this connection had read ahead still come, the next ones are gone.
TEST_F(ComponentTest, ARecordTheFileCannotGiveNamesTheFileAndTheCause) {
  CreatePeople();
  const std::string Table = Dir + "/People.dat";
  TVmxTable* T = NewTable("People");
  T->Open();
  for (int I = 0; I < 1000; ++I) AddPerson(T, "P" + std::to_string(10000 + I).substr(1), 1);
  T->Close();
  Db->Close();  // nothing of the table kept from the writes
  int Steps = 0;
  const std::string Error = ErrorOf([&] {
    T->Open();
    T->First();
    fs::resize_file(Table, fs::file_size(Table) / 2);
    for (; !T->Eof() && Steps <= 1000; T->Next()) ++Steps;
  });
  EXPECT_GT(Steps, 100);
  EXPECT_LT(Steps, 1000);
  EXPECT_EQ(Error.rfind("EVexmarDBError: Fetching record: Error while reading from table. ", 0), 0u) << Error;
  EXPECT_NE(Error.find("Error while reading from file \"" + Table + "\": record " + std::to_string(Steps + 1) +
                       " is past the file's end (the table counts 1000 records)"),
            std::string::npos)
      << Error;
}

TEST_F(ComponentTest, FieldDefinitionsDescribeTheColumns) {
  CreateTable("Defs", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 25), Spec("Kind", vftEnum, 0, "A,B,C"),
                       Spec("Note", vftMemo), Spec("Wide", vftWideMemo)});
  TVmxTable* T = NewTable("Defs");
  T->Open();
  TVmxFieldDefs* D = T->FieldDefsVmx();
  ASSERT_EQ(D->Count(), 5);
  struct Case {
    const char* Name;
    TVmxDataType Type;
    TFieldType FieldType;
    Integer Size;
  } Cases[] = {{"Id", dtAutoInc, ftAutoInc, 0},
               {"Name", dtString, ftString, 25},
               {"Kind", dtEnum, ftString, 20},
               {"Note", dtMemo, ftMemo, 0},
               {"Wide", dtWideMemo, ftBlob, 0}};
  for (Integer I = 0; I < 5; ++I) {
    const Case& C = Cases[I];
    EXPECT_EQ(D->Items(I)->Name(), C.Name);
    EXPECT_EQ(D->Items(I)->DataTypeVmx(), C.Type) << C.Name;
    EXPECT_EQ(T->FieldDefs()->Items(I)->DataType(), C.FieldType) << C.Name;
    EXPECT_EQ(D->Items(I)->Size(), C.Size) << C.Name;
    EXPECT_EQ(D->Items(I)->FieldNo, I + 1);
  }
  EXPECT_EQ(D->Items(0)->Specification.rfind("$Id", 0), 0u) << D->Items(0)->Specification;
  EXPECT_EQ(D->Items(2)->Specification, "A,B,C");
  EXPECT_TRUE(T->FieldByName("Id")->ReadOnly());
  EXPECT_TRUE(T->FieldByName("Wide")->InheritsFrom("TVmxBlobField"));

  // Enumeration values by their text.
  T->Append();
  T->FieldByName("Kind")->SetAsString("B");
  EXPECT_EQ(ErrorOf([&] { T->FieldByName("Kind")->SetAsString("Q"); }),
            "EDatabaseError: 'Q' is not a valid enumeration value.");
  T->Post();
  EXPECT_EQ(T->FieldByName("Kind")->AsString(), "B");
}

TEST(FieldDefinitions, EngineTypeFollowsTheFrameworkDef) {
  TVmxTable T(nullptr);
  TVmxFieldDefs* D = T.FieldDefsVmx();
  TVmxFieldDef* Link = D->Add("Boss", dtLink, false, 255);
  EXPECT_EQ(T.FieldDefs()->Items(0)->DataType(), ftString);
  EXPECT_EQ(Link->DataTypeVmx(), dtLink);
  T.FieldDefs()->Items(0)->SetDataType(ftInteger);
  EXPECT_EQ(Link->DataTypeVmx(), dtInteger);

  TVmxFieldDef* Auto = D->Add("Nr", dtAutoInc, false, 0);
  EXPECT_EQ(D->Count(), 2);

  // From framework definitions: a Word column becomes an Integer one; AutoInc gets "$1".
  TFieldDefs Source(nullptr);
  Source.Add("W", ftWord);
  Source.Add("A", ftAutoInc);
  D->Assign(&Source);
  ASSERT_EQ(D->Count(), 2);
  EXPECT_EQ(D->Items(0)->DataTypeVmx(), dtInteger);
  EXPECT_EQ(D->Items(1)->Specification, "$1");
  (void)Auto;

  // Freeing an item frees its framework def; an item whose def is gone says so.
  delete D->Items(0);
  EXPECT_EQ(T.FieldDefs()->Count(), 1);
  TVmxFieldDef* Last = D->Items(0);
  delete T.FieldDefs()->Items(0);
  EXPECT_EQ(ErrorOf([&] { (void)Last->Size(); }), "EDatabaseError: FieldDef does not exist.");
}

// ---- Memo and blob values -----------------------------------------------------------------------------------

TEST_F(ComponentTest, MemoAndBlobValuesThroughTheBlobStream) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  const std::string Binary("\x00\x01\xFFpicture\x00", 11);
  T->Append();
  T->FieldByName("Name")->SetAsString("Ann");
  T->FieldByName("Note")->SetAsString("a long first note");
  T->FieldByName("Photo")->SetAsString(Binary);
  T->Post();
  T->Close();

  T->Open();
  T->First();
  EXPECT_EQ(T->FieldByName("Note")->AsString(), "a long first note");
  EXPECT_EQ(T->FieldByName("Photo")->AsString(), Binary);

  // Every write-mode open replaces the value: a shorter text leaves nothing of the old one.
  T->Edit();
  T->FieldByName("Note")->SetAsString("short");
  T->Post();
  EXPECT_EQ(T->FieldByName("Note")->AsString(), "short");

  // A value cleared in the edit stays cleared, even though the cache is then empty.
  T->Edit();
  T->FieldByName("Note")->SetAsString("");
  EXPECT_EQ(T->FieldByName("Note")->AsString(), "");
  T->Post();
  T->Close();
  T->Open();
  T->First();
  EXPECT_EQ(T->FieldByName("Note")->AsString(), "");
  EXPECT_EQ(T->FieldByName("Photo")->AsString(), Binary);
}

TEST_F(ComponentTest, BlobStreamPositionsAndModes) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  AddPerson(T, "Ann", 1);
  TField* Note = T->FieldByName("Photo");
  // Writing needs edit or insert mode.
  EXPECT_EQ(ErrorOf([&] { std::unique_ptr<TStream>(T->CreateBlobStream(Note, bmWrite)); }),
            "EDatabaseError: Dataset not in edit or insert mode");
  T->Edit();
  {
    std::unique_ptr<TStream> S(T->CreateBlobStream(Note, bmWrite));
    S->WriteBuffer("abcde", 5);
    S->Seek(20, soBeginning);
    S->WriteBuffer("0123456789", 10);
    EXPECT_EQ(S->Size(), 30);
    S->Seek(0, soBeginning);
    char Buf[5];
    EXPECT_EQ(S->Read(Buf, 5), 5);
    EXPECT_EQ(std::string(Buf, 5), "abcde");
    EXPECT_EQ(S->Seek(-10, soEnd), 20);
  }
  T->Post();
  EXPECT_EQ(Note->AsString().size(), 30u);
  EXPECT_EQ(Note->AsString().substr(20), "0123456789");
}

TEST_F(ComponentTest, WideMemoHoldsWideText) {
  CreateTable("Wide", {Spec("Text", vftWideMemo)});
  TVmxTable* T = NewTable("Wide");
  T->Open();
  T->Append();
  auto* F = static_cast<TVmxBlobField*>(T->FieldByName("Text"));
  F->SetAsWideString(u"Ab");
  T->Post();
  EXPECT_EQ(F->BlobSize(), 4);
  EXPECT_EQ(F->AsString(), "Ab");
  EXPECT_EQ(F->AsWideString(), u"Ab");
}

// Calculated fields over a table: a wide string with text beyond the 8-bit code page next to an
// 8-bit string, on every record, while editing, and in a record looked up.
TEST_F(ComponentTest, CalculatedWideStringNextToACalculatedString) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (const char* N : {"Zo\xEB", "Ann", ""}) AddPerson(T, N, 1);
  T->Close();

  auto* Name = new TStringField(Owner.get());
  Name->SetFieldName("Name");
  Name->SetSize(30);
  Name->SetDataSet(T);
  auto* Greeting = new TWideStringField(Owner.get());
  Greeting->SetFieldName("Greeting");
  Greeting->SetSize(8);
  Greeting->SetFieldKind(fkCalculated);
  Greeting->SetDataSet(T);
  auto* Upper = new TStringField(Owner.get());
  Upper->SetFieldName("Upper");
  Upper->SetSize(10);
  Upper->SetFieldKind(fkCalculated);
  Upper->SetDataSet(T);
  T->OnCalcFields = [&](TDataSet*) {
    // No name: both stay without a value.
    if (Name->AsString().empty()) return;
    Greeting->SetAsWideString(u"\u4e2d " + Name->AsVariant().AsWideString() + u" \u00e9\u20ac!");
    Upper->SetAsString(AnsiUpperCase(Name->AsString()));
  };
  T->Open();
  // The field's 8 characters of the 9 given.
  EXPECT_EQ(Greeting->AsWideString(), u"\u4e2d Zo\u00eb \u00e9\u20ac");
  EXPECT_EQ(Greeting->AsVariant().AsWideString(), u"\u4e2d Zo\u00eb \u00e9\u20ac");
  EXPECT_EQ(Upper->AsString(), "ZO\xCB");
  T->Next();
  EXPECT_EQ(Greeting->AsWideString(), u"\u4e2d Ann \u00e9\u20ac");
  EXPECT_EQ(Upper->AsString(), "ANN");
  T->Next();
  EXPECT_TRUE(Greeting->IsNull());
  EXPECT_TRUE(Upper->IsNull());
  // Editing the name computes both again.
  T->Edit();
  Name->SetAsString("Bo");
  EXPECT_EQ(Greeting->AsWideString(), u"\u4e2d Bo \u00e9\u20ac!");
  EXPECT_EQ(Upper->AsString(), "BO");
  T->Post();
  EXPECT_EQ(Greeting->AsWideString(), u"\u4e2d Bo \u00e9\u20ac!");
  T->First();
  EXPECT_EQ(Greeting->AsWideString(), u"\u4e2d Zo\u00eb \u00e9\u20ac");
  EXPECT_EQ(T->Lookup("Name", Variant("Ann"), "Greeting").AsWideString(), u"\u4e2d Ann \u00e9\u20ac");
  EXPECT_EQ(T->Lookup("Name", Variant("Bo"), "Upper").AsString(), "BO");
}

// ---- Link and relation fields --------------------------------------------------------------------------------

class LinkFieldTest : public ComponentTest {
 protected:
  // Skill (Id shown by SName): Cook, Drive, Sing. Staff (Id, Name, Main Link(Skill), Knows
  // Relation(Skill)), no records; opening Staff opens Skill and the relation's link table with it.
  TVmxTable* MakeStaff() {
    CreateTable("Skill", {Spec("Id", vftAutoInc, 1, "$SName", 8), Spec("SName", vftString, 20)});
    CreateTable("Staff",
                {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 20), Spec("Main", vftLink, 0, "Skill"),
                 Spec("Knows", vftRelation, 0, "Skill")},
                "", 1);
    TVmxTable* Skill = NewTable("Skill");
    Skill->Open();
    for (const char* N : {"Cook", "Drive", "Sing"}) {
      Skill->Append();
      Skill->FieldByName("SName")->SetAsString(N);
      Skill->Post();
    }
    TVmxTable* T = NewTable("Staff");
    T->Open();
    return T;
  }
  // What a second component on the table reads: the members as stored.
  std::string StoredKnows(const std::string& Name) {
    if (!Reader) {
      Reader = NewTable("Staff");
      Reader->Open();
    }
    Reader->Refresh();
    if (!Reader->Locate("Name", Variant(Name), {})) return "<no record>";
    return Reader->FieldByName("Knows")->AsString();
  }
  TVmxTable* Reader = nullptr;
};

TEST_F(LinkFieldTest, OpeningATableOpensTheTablesItsLinkAndRelationFieldsName) {
  // Each case: the table opened first in a fresh session, the tables open in the session after.
  CreateTable("Skill", {Spec("Id", vftAutoInc, 1, "$SName", 8), Spec("SName", vftString, 20)});
  CreateTable("Shift", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Day", vftString, 10)});
  CreateTable("Plain", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 20)});
  CreateTable("ByLink", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Main", vftLink, 0, "Skill")});
  CreateTable("ByRelation", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Knows", vftRelation, 0, "Shift")}, "", 1);
  struct Case {
    const char* Table;
    bool SkillOpen, ShiftOpen;
  } Cases[] = {{"Plain", false, false}, {"ByLink", true, false}, {"ByRelation", false, true}};
  for (const Case& C : Cases) {
    TVmxTable* T = NewTable(C.Table);
    T->Open();
    EXPECT_EQ(VmxFindTable(Db->Session(), "Skill.dat") > 0, C.SkillOpen) << C.Table;
    EXPECT_EQ(VmxFindTable(Db->Session(), "Shift.dat") > 0, C.ShiftOpen) << C.Table;
    T->Close();
    Db->Close();
  }
}

TEST_F(LinkFieldTest, LinkFieldsTakeTheRecordNamedByTheText) {
  TVmxTable* T = MakeStaff();
  T->Append();
  T->FieldByName("Name")->SetAsString("Ann");
  T->FieldByName("Main")->SetAsString("Drive");
  T->Post();
  EXPECT_EQ(T->FieldByName("Main")->AsString(), "Drive");
  EXPECT_EQ(T->FieldByName("Main")->AsInteger(), 2);

  // A text without its record leaves the link empty unless the handler names a record.
  T->Edit();
  T->FieldByName("Main")->SetAsString("Swim");
  EXPECT_TRUE(T->FieldByName("Main")->IsNull());
  std::string Asked;
  T->OnResolveLink = [&](TObject*, Integer, const std::string& Info, Integer& RecordId, bool& Cancel) {
    Asked = Info;
    RecordId = 3;
    Cancel = false;
  };
  T->FieldByName("Main")->SetAsString("Swim");
  EXPECT_EQ(Asked, "Swim");
  T->Post();
  EXPECT_EQ(T->FieldByName("Main")->AsString(), "Sing");

  // The record id written directly; 0 clears the link.
  T->Edit();
  T->FieldByName("Main")->SetAsInteger(1);
  EXPECT_EQ(T->FieldByName("Main")->AsString(), "Cook");
  T->FieldByName("Main")->SetAsInteger(0);
  EXPECT_TRUE(T->FieldByName("Main")->IsNull());
  T->Post();
  EXPECT_TRUE(T->FieldByName("Main")->IsNull());
}

TEST_F(LinkFieldTest, RelationMembersAreWrittenOnlyWithThePostedRecord) {
  TVmxTable* T = MakeStaff();
  T->Append();
  T->FieldByName("Name")->SetAsString("Ann");
  T->FieldByName("Knows")->SetAsString("Cook/Sing");
  EXPECT_EQ(T->FieldByName("Knows")->AsString(), "Cook/Sing");
  T->Post();
  EXPECT_EQ(T->FieldByName("Knows")->AsString(), "Cook/Sing");
  EXPECT_EQ(StoredKnows("Ann"), "Cook/Sing");
  T->Append();
  T->FieldByName("Name")->SetAsString("Bob");
  T->Post();
  EXPECT_EQ(T->FieldByName("Knows")->AsString(), "");

  struct Step {
    const char* Knows;
    bool Post;
    const char* Stored;
  } Steps[] = {
      {"Drive", false, "Cook/Sing"},                 // cancelled: nothing written
      {"Drive", true, "Drive"},                      // one member replaced, one removed
      {"Drive/Cook/Sing", true, "Drive/Cook/Sing"},  // members added
      {"", true, ""},                                // an empty text removes every member
  };
  std::string Before = "Cook/Sing";
  for (const Step& S : Steps) {
    ASSERT_TRUE(T->Locate("Name", Variant("Ann"), {}));
    T->Edit();
    T->FieldByName("Knows")->SetAsString(S.Knows);
    EXPECT_EQ(T->FieldByName("Knows")->AsString(), S.Knows);
    EXPECT_EQ(StoredKnows("Ann"), Before) << S.Knows;
    if (S.Post) T->Post();
    else T->Cancel();
    EXPECT_EQ(StoredKnows("Ann"), S.Stored) << S.Knows;
    EXPECT_EQ(T->FieldByName("Knows")->AsString(), S.Stored) << S.Knows;
    EXPECT_EQ(StoredKnows("Bob"), "") << S.Knows;
    Before = S.Stored;
  }

  // A text naming no record, or only the beginning of one, fails and keeps the list as it was.
  T->Edit();
  T->FieldByName("Knows")->SetAsString("Sing");
  for (const char* Text : {"Cook/Swim", "Cook/Dr"}) {
    const std::string E = ErrorOf([&] { T->FieldByName("Knows")->SetAsString(Text); });
    EXPECT_EQ(E.rfind("EVexmarDBError: Finding linked record", 0), 0u) << E;
    EXPECT_EQ(T->FieldByName("Knows")->AsString(), "Sing");
  }
  // The handler may take the near record, or stop the list at that part.
  T->OnResolveLink = [](TObject*, Integer, const std::string& Info, Integer&, bool& Cancel) { Cancel = Info == "Si"; };
  T->FieldByName("Knows")->SetAsString("Cook/Dr/Si/Sing");
  EXPECT_EQ(T->FieldByName("Knows")->AsString(), "Cook/Dr");
  T->OnResolveLink = nullptr;
  T->FieldByName("Knows")->SetAsString("Sing");

  // A post the record refuses writes no member either.
  TCheckConstraint* C = T->Constraints()->Add();
  C->CustomConstraint = "$Name <> 'Bad'";
  C->ErrorMessage = "Bad name";
  T->FieldByName("Name")->SetAsString("Bad");
  EXPECT_EQ(ErrorOf([&] { T->Post(); }), "EDatabaseError: Bad name");
  T->Cancel();
  EXPECT_EQ(StoredKnows("Ann"), "");
}

// ---- Constraints ---------------------------------------------------------------------------------------------

TEST_F(ComponentTest, CustomConstraintsCheckThePostedRecord) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  TCheckConstraint* C = T->Constraints()->Add();
  C->CustomConstraint = "$Dept < 10";
  C->ErrorMessage = "Department out of range";
  T->Open();
  AddPerson(T, "Ann", 3);
  T->Edit();
  T->FieldByName("Dept")->SetAsInteger(12);
  EXPECT_EQ(ErrorOf([&] { T->Post(); }), "EDatabaseError: Department out of range");
  EXPECT_EQ(T->State(), dsEdit);
  T->Cancel();

  // A constraint that does not compile is a failure, and so is one whose compiled form does not
  // fit the buffer (it would otherwise check nothing).
  std::string Long = "$Dept < 10";
  while (Long.size() < 3000) Long += " AND $Dept < 10";
  for (const std::string& Text : {std::string("$Nothing < 10"), Long}) {
    C->CustomConstraint = Text;
    T->Edit();
    T->FieldByName("Dept")->SetAsInteger(12);
    const std::string E = ErrorOf([&] { T->Post(); });
    EXPECT_EQ(E.rfind("EVexmarDBError: Checking results: ", 0), 0u) << E;
    EXPECT_EQ(T->State(), dsEdit);
    T->Cancel();
  }
}

// ---- Filters, Locate and Lookup ------------------------------------------------------------------------------

TEST_F(ComponentTest, FilterTextsAreSqlConditions) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (const char* N : {"In", "Lunch", "IN", "Out", "in"}) AddPerson(T, N, 1);
  T->SetFilter("Name <> 'In' AND Name <> 'IN'");
  T->SetFiltered(true);
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Lunch", "Out", "in"}));
  EXPECT_EQ(T->RecordCount(), 3);

  // Case-insensitive comparison.
  T->SetFilterOptions(TFilterOptions{foCaseInsensitive});
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Lunch", "Out"}));
  T->SetFilterOptions(TFilterOptions{});

  // A record filter on top: counted one by one.
  T->SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("Name")->AsString() != "Out"; });
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Lunch", "in"}));
  EXPECT_EQ(T->RecordCount(), 2);
  T->SetOnFilterRecord(nullptr);

  // A text the parser refuses keeps the previous filter.
  const std::string E = ErrorOf([&] { T->SetFilter("Name <> "); });
  EXPECT_EQ(E.rfind("EVexmarDBError: Setting filter: Invalid expression.", 0), 0u) << E;
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Lunch", "Out", "in"}));

  // No filter text: every record.
  T->SetFilter("");
  EXPECT_EQ(T->RecordCount(), 5);
  T->SetFilter("Name = 'Out'");
  T->SetFiltered(false);
  EXPECT_EQ(T->RecordCount(), 5);
  T->SetFiltered(true);
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Out"}));

  // A refresh reads the filter's matches again from the table.
  TVmxTable* Other = NewTable("People");
  Other->Open();
  AddPerson(Other, "Out", 2);
  T->Refresh();
  EXPECT_EQ(T->RecordCount(), 2);
}

// The history window's date range: a filter on dates written as texts, over a table shown in a
// name index's order while a date index holds the range. The rows are the range's, in the names'
// order (a name's rows by record number), whichever the filter was given before or after the
// order, and a search through the filter when it is off finds the same rows.
TEST_F(ComponentTest, ADateRangeFilterShowsTheRangesRowsInTheTablesOrder) {
  CreateTable("Log", {Spec("Logon", vftString, 25), Spec("Time_Out", vftDateTime, 0, "", vffNullMarker)});
  TVmxTable* T = NewTable("Log");
  T->Open();
  const TDateTime Day = EncodeDate(2026, 3, 10);
  // Row I: a name of three, out on day I (from March 10th), at noon; the last row never went out.
  const char* const Names[] = {"Cid", "Ann", "Bob"};
  for (Integer I = 0; I < 12; ++I) {
    T->Append();
    T->FieldByName("Logon")->SetAsString(std::string(Names[I % 3]) + "-" + std::to_string(I));
    if (I < 11) T->FieldByName("Time_Out")->SetAsDateTime(Day + I + 0.5);
    T->Post();
  }
  T->Close();
  T->AddIndex("Logonidx", "Logon", "", {});
  T->AddIndex("Outidx", "Time_Out", "", {});
  const auto Range = [](TDateTime From, TDateTime To) {
    return "Time_Out >= '" + DateToStr(From) + "' AND Time_Out <= '" + DateToStr(To) + "'";
  };
  struct Case {
    TDateTime From, To;
    std::vector<std::string> Rows;
  } Cases[] = {
      {Day + 2, Day + 6, {"Ann-4", "Bob-2", "Bob-5", "Cid-3"}},
      {Day, Day + 1, {"Cid-0"}},
      {Day - 30, Day, {}},
      {Day + 10, Day + 40, {"Ann-10"}},
      {Day - 1, Day + 99,
       {"Ann-1", "Ann-10", "Ann-4", "Ann-7", "Bob-2", "Bob-5", "Bob-8", "Cid-0", "Cid-3", "Cid-6", "Cid-9"}},
  };
  for (const bool FilterFirst : {false, true}) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(DateToStr(C.From) + " to " + DateToStr(C.To) + (FilterFirst ? ", filter first" : ""));
      T->Close();
      T->SetFiltered(false);
      T->SetFilter("");
      if (FilterFirst) {
        T->SetFilter(Range(C.From, C.To));
        T->SetFiltered(true);
      }
      T->SetIndexName("Logonidx");
      T->Open();
      if (!FilterFirst) {
        T->SetFilter(Range(C.From, C.To));
        T->SetFiltered(true);
      }
      EXPECT_EQ(Column(T, "Logon"), C.Rows);
      EXPECT_EQ(T->RecordCount(), Integer(C.Rows.size()));
      // Off again: every row, and FindFirst ... FindNext go through the filter's rows.
      T->SetFiltered(false);
      EXPECT_EQ(T->RecordCount(), 12);
      std::vector<std::string> Found;
      for (bool More = T->FindFirst(); More && Found.size() < 20; More = T->FindNext())
        Found.push_back(T->FieldByName("Logon")->AsString());
      EXPECT_EQ(Found, C.Rows);
    }
  }
}

TEST_F(ComponentTest, LocateBuildsEscapedConditions) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (const char* N : {"Ann", "O'Brien \"Bob\"", "Annette", "ann"}) AddPerson(T, N, 4);
  AddPerson(T, "Cid", 0);

  struct Case {
    std::string Fields;
    Variant Values;
    TLocateOptions Options;
    bool Found;
    std::string Name;
  } Cases[] = {
      {"Name", Variant("O'Brien \"Bob\""), {}, true, "O'Brien \"Bob\""},
      {"Name", Variant("ann"), {}, true, "ann"},
      {"Name", Variant("ANN"), {loCaseInsensitive}, true, "Ann"},
      {"Name", Variant("Annet"), {loPartialKey}, true, "Annette"},
      {"Name", Variant("Nobody"), {}, false, ""},
      {"Name;Dept", VarArrayOf({Variant("Cid"), Variant(0)}), {}, true, "Cid"},
      {"Dept", Variant(4), {}, true, "Ann"},
  };
  for (const Case& C : Cases) {
    T->Last();
    EXPECT_EQ(T->Locate(C.Fields, C.Values, C.Options), C.Found) << C.Name;
    if (C.Found) EXPECT_EQ(T->FieldByName("Name")->AsString(), C.Name);
    else EXPECT_EQ(T->FieldByName("Name")->AsString(), "Cid");
  }

  // A null value asks for an empty field: of two records named Dee only the one without a
  // department is found.
  AddPerson(T, "Dee", 5);
  T->Append();
  T->FieldByName("Name")->SetAsString("Dee");
  T->Post();
  T->First();
  ASSERT_TRUE(T->Locate("Name;Dept", VarArrayOf({Variant("Dee"), Null()}), {}));
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Dee");
  EXPECT_TRUE(T->FieldByName("Dept")->IsNull());

  EXPECT_EQ(VarToStr(T->Lookup("Name", Variant("Annette"), "Dept")), "4");
  EXPECT_TRUE(VarIsNull(T->Lookup("Name", Variant("Nobody"), "Dept")));
}

TEST_F(ComponentTest, LocateWithARecordFilterWalksTheLocatedRecords) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  AddPerson(T, "Ann", 1);
  AddPerson(T, "Bob", 2);
  AddPerson(T, "Ann", 3);
  T->SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("Dept")->AsInteger() != 1; });
  T->SetFiltered(true);
  // An earlier search left marks behind; they must not count.
  T->First();
  ASSERT_TRUE(T->Locate("Name", Variant("Bob"), {}));
  ASSERT_TRUE(T->Locate("Name", Variant("Ann"), {}));
  EXPECT_EQ(T->FieldByName("Dept")->AsInteger(), 3);
  EXPECT_FALSE(T->Locate("Dept", Variant(1), {}));
}

TEST_F(ComponentTest, FindFirstAndFindNextFollowTheFilter) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (const char* N : {"Ann", "Bob", "Cid", "Dee"}) AddPerson(T, N, 1);
  T->SetFilter("Name <> 'Bob'");
  EXPECT_TRUE(T->FindFirst());
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Ann");
  EXPECT_TRUE(T->FindNext());
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Cid");
  EXPECT_TRUE(T->FindLast());
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Dee");
  EXPECT_FALSE(T->FindNext());
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Dee");
}

// ---- Table component ----------------------------------------------------------------------------------------

TEST_F(ComponentTest, IndexesByNameDefinitionsAndNewIndexes) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (auto [N, D] : {std::pair{"Cid", 1}, {"Ann", 3}, {"Bob", 2}}) AddPerson(T, N, D);
  T->Close();

  // A new index on a closed table: opened for the call and closed again, reporting its progress.
  std::vector<int> Percent;
  T->OnProgress = [&](TObject* Sender, Byte Done, bool&) {
    EXPECT_EQ(Sender, T);
    Percent.push_back(Done);
  };
  T->AddIndex("ByName", "Name", "", {});
  EXPECT_FALSE(T->Active());
  ASSERT_FALSE(Percent.empty());
  EXPECT_EQ(Percent.back(), 100);
  EXPECT_TRUE(fs::exists(Dir + "/ByName.ind"));
  T->AddIndex("ByDept", "Dept;Name", "Dept", {});

  T->SetIndexName("ByName");
  EXPECT_EQ(T->IndexName(), "ByName.ind");
  T->Open();
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
  T->SetIndexName("ByDept.ind");
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
  T->First();
  EXPECT_EQ(T->FieldByName("Dept")->AsInteger(), 3);

  TIndexDefs* Defs = T->IndexDefs();
  Defs->Update();
  const Integer ByDept = Defs->IndexOf("ByDept.ind");
  ASSERT_GE(ByDept, 0);
  EXPECT_EQ(Defs->Items(ByDept)->Fields, "Dept;Name");
  EXPECT_EQ(Defs->Items(ByDept)->DescFields, "Dept");

  EXPECT_EQ(ErrorOf([&] { T->SetIndexName("Nothing"); }), "EDatabaseError: The index Nothing.ind does not exist.");
  EXPECT_EQ(T->IndexName(), "ByDept.ind");
  EXPECT_EQ(ErrorOf([&] { T->AddIndex("Bad", "Name;Dept", "Situation", {}); }),
            "EDatabaseError: Descending fields list contains invalid field for index \"Bad\".");
  T->UpdateIndex("ByName.ind");
  EXPECT_EQ(ErrorOf([&] { T->SetTableLevel(4); }), "EDatabaseError: Valid table levels are 1 to 3.");
  EXPECT_EQ(T->TableLevel(), 3);
}

// A table opened again describes its columns and indexes as they are then, whether kept from the
// open before or made anew: after an index was added, after definitions were
// changed by hand while closed, and for another table (another layout) under the same component.
// Each open tells the definitions' owner of them as definitions made anew (it stores them).
TEST_F(ComponentTest, DefinitionsOfATableOpenedAgainAreThoseOfItsColumnsAndIndexesThen) {
  CreatePeople();
  CreateTable("Pets", {Spec("Name", vftString, 12), Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Born", vftDate)});
  TVmxTable* T = NewTable("People");
  T->AddIndex("ByName", "Name", "", {});
  // Another component keeps the table open in the session between T's opens.
  TVmxTable* Keeper = NewTable("People");
  Keeper->Open();
  const auto Described = [&] {
    std::vector<std::string> Out;
    for (Integer I = 0; I < T->FieldDefs()->Count(); ++I) {
      const TFieldDef* D = T->FieldDefs()->Items(I);
      TVmxFieldDef* V = T->FieldDefsVmx()->Items(I);
      Out.push_back(D->Name() + ":" + std::to_string(int(D->DataType())) + ":" + std::to_string(D->Size()) + ":" +
                    std::to_string(D->FieldNo()) + ":" + std::to_string(D->Required()) + ":" + V->Specification);
    }
    for (Integer I = 0; I < T->IndexDefs()->Count(); ++I) {
      const TIndexDef* D = T->IndexDefs()->Items(I);
      Out.push_back(D->Name + "=" + D->Fields + "/" + D->DescFields + "/" + std::to_string(D->Options.Bits));
    }
    return Out;
  };
  T->Open();
  const std::vector<std::string> People = Described();
  ASSERT_EQ(T->FieldDefs()->Count(), 5);
  ASSERT_EQ(T->IndexDefs()->IndexOf("ByName.ind") >= 0, true);
  T->Close();
  T->Open();
  EXPECT_EQ(Described(), People);
  T->Close();

  T->Open();
  T->AddIndex("ByDept", "Dept;Name", "Dept", {});
  T->Close();
  T->Open();
  const Integer ByDept = T->IndexDefs()->IndexOf("ByDept.ind");
  ASSERT_GE(ByDept, 0);
  EXPECT_EQ(T->IndexDefs()->Items(ByDept)->Fields, "Dept;Name");
  EXPECT_EQ(T->IndexDefs()->Items(ByDept)->DescFields, "Dept");
  const std::vector<std::string> WithByDept = Described();
  T->Close();

  T->FieldDefs()->Items(1)->SetSize(3);
  T->FieldDefsVmx()->Items(0)->Specification = "changed";
  T->IndexDefs()->Items(ByDept)->Fields = "Name";
  T->StoreDefs = false;
  T->Open();
  EXPECT_EQ(Described(), WithByDept);
  EXPECT_TRUE(T->StoreDefs);
  T->Close();
  delete T->FieldDefs()->Items(4);
  T->Open();
  EXPECT_EQ(Described(), WithByDept);
  T->Close();

  T->SetTableName("Pets");
  T->Open();
  ASSERT_EQ(T->FieldDefs()->Count(), 3);
  EXPECT_EQ(T->FieldDefs()->Items(0)->Name(), "Name");
  EXPECT_EQ(T->FieldDefs()->Items(0)->Size(), 12);
  EXPECT_EQ(T->FieldDefs()->Items(1)->DataType(), ftAutoInc);
  EXPECT_EQ(T->IndexDefs()->IndexOf("ByDept.ind"), -1);
  T->Close();
  T->SetTableName("People");
  T->Open();
  EXPECT_EQ(Described(), WithByDept);
}

TEST_F(ComponentTest, OpeningErrors) {
  TVmxTable* T = NewTable("");
  T->SetName("tblNothing");
  EXPECT_EQ(ErrorOf([&] { T->Open(); }), "EDatabaseError: No table name defined for tblNothing.");
  T->SetTableName("Missing");
  const std::string E = ErrorOf([&] { T->Open(); });
  EXPECT_EQ(E.rfind("EVexmarDBError: Opening table \"" + Dir + "/Missing.dat\": Cannot open table", 0), 0u) << E;
  EXPECT_FALSE(T->Active());
}

TEST_F(ComponentTest, DetailOfAPlainMasterFollowsIt) {
  CreatePeople();
  CreateTable("Phones", {Spec("Owner", vftString, 30), Spec("Number", vftString, 20)});
  TVmxTable* Table = NewTable("People");
  Table->Open();
  AddPerson(Table, "O'Neil", 1);
  AddPerson(Table, "Bob", 2);
  Table->Close();
  auto* People = new TPlainTable(Owner.get(), Dir + "/People.dat");
  People->SetDatabaseName("TestDb");
  People->Open();
  TVmxTable* Phones = NewTable("Phones");
  Phones->Open();
  for (auto [O, N] : {std::pair{"O'Neil", "111"}, {"Bob", "222"}, {"O'Neil", "333"}}) {
    Phones->Append();
    Phones->FieldByName("Owner")->SetAsString(O);
    Phones->FieldByName("Number")->SetAsString(N);
    Phones->Post();
  }
  Phones->Close();

  // A master that is no table component: the detail is linked through a condition, with the
  // master's value as a literal (the apostrophe in it is data).
  TDataSource* Source = new TDataSource(Owner.get());
  Source->SetDataSet(People);
  Phones->SetMasterSource(Source);
  Phones->SetMasterFields("Name");
  Phones->SetDetailFields("Owner");
  People->First();
  Phones->Open();
  EXPECT_EQ(Column(Phones, "Number"), (std::vector<std::string>{"111", "333"}));
  People->Next();
  EXPECT_EQ(Column(Phones, "Number"), (std::vector<std::string>{"222"}));
}

TEST_F(ComponentTest, DetailTableFollowsAMasterTable) {
  CreateTable("Dept", {Spec("Id", vftAutoInc, 1, "$DName", 8), Spec("DName", vftString, 10)});
  CreateTable("Staff", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 10),
                        Spec("Dept", vftLink, 0, "Dept"), Spec("Unit", vftString, 10)});
  TVmxTable* Dept = NewTable("Dept");
  Dept->Open();
  for (const char* N : {"Sales", "Works"}) {
    Dept->Append();
    Dept->FieldByName("DName")->SetAsString(N);
    Dept->Post();
  }
  TVmxTable* Staff = NewTable("Staff");
  Staff->Open();
  // Units as written by hand: Dan's disagrees with his link.
  for (auto [N, D, U] : {std::tuple{"Eve", "Works", "Works"}, {"Ann", "Sales", "Sales"}, {"Dan", "Works", "Sales"}}) {
    Staff->Append();
    Staff->FieldByName("Name")->SetAsString(N);
    Staff->FieldByName("Dept")->SetAsString(D);
    Staff->FieldByName("Unit")->SetAsString(U);
    Staff->Post();
  }
  Staff->Close();
  TDataSource* Source = new TDataSource(Owner.get());
  Source->SetDataSet(Dept);
  Dept->First();

  // Without master fields the engine's link between the two tables (the link field) is used.
  Staff->SetMasterSource(Source);
  Staff->Open();
  EXPECT_EQ(Staff->MasterFields(), "");
  EXPECT_EQ(Column(Staff, "Name"), (std::vector<std::string>{"Ann"}));
  Dept->Next();
  EXPECT_EQ(Column(Staff, "Name"), (std::vector<std::string>{"Eve", "Dan"}));
  // A record added to the detail belongs to the master's current record.
  Staff->Append();
  Staff->FieldByName("Name")->SetAsString("Fay");
  Staff->Post();
  EXPECT_EQ(Staff->FieldByName("Dept")->AsString(), "Works");
  EXPECT_EQ(Column(Staff, "Name"), (std::vector<std::string>{"Eve", "Dan", "Fay"}));
  Dept->First();
  EXPECT_EQ(Column(Staff, "Name"), (std::vector<std::string>{"Ann"}));

  // Named fields join the two tables on them instead.
  Staff->Close();
  Staff->SetMasterFields("DName");
  Staff->SetDetailFields("Unit");
  Staff->Open();
  EXPECT_EQ(Staff->MasterFields(), "DName");
  EXPECT_EQ(Column(Staff, "Name"), (std::vector<std::string>{"Ann", "Dan"}));
  Dept->Next();
  EXPECT_EQ(Column(Staff, "Name"), (std::vector<std::string>{"Eve"}));
}

TEST_F(ComponentTest, DetailFollowsAMasterTableWithoutAutoIncField) {
  // The master has no auto-increment field, hence no record-id index: the link key is built from
  // its record all the same. The detail is ordered by a two-field index led by the linked field.
  CreateTable("Depts", {Spec("Dept", vftInteger)});
  CreateTable("Staff", {Spec("Name", vftString, 30), Spec("Dept", vftInteger)});
  TVmxTable* Depts = NewTable("Depts");
  Depts->Open();
  for (Integer D : {1, 2, 3}) {
    Depts->Append();
    Depts->FieldByName("Dept")->SetAsInteger(D);
    Depts->Post();
  }
  TVmxTable* Staff = NewTable("Staff");
  Staff->AddIndex("ByDeptName", "Dept;Name", "", {});
  Staff->Open();
  for (auto [N, D] : {std::pair{"Eve", 1}, {"Bob", 2}, {"Cy", 3}, {"Ann", 1}, {"Cid", 2}}) {
    Staff->Append();
    Staff->FieldByName("Name")->SetAsString(N);
    Staff->FieldByName("Dept")->SetAsInteger(D);
    Staff->Post();
  }
  Staff->Close();
  Staff->SetIndexName("ByDeptName");
  Staff->Open();
  EXPECT_EQ(Column(Staff, "Name"), (std::vector<std::string>{"Ann", "Eve", "Bob", "Cid", "Cy"}));
  Staff->Close();

  TDataSource* Source = new TDataSource(Owner.get());
  Source->SetDataSet(Depts);
  Depts->First();
  Depts->Next();
  Staff->SetMasterSource(Source);
  Staff->SetMasterFields("Dept");
  Staff->SetDetailFields("Dept");
  Staff->Open();
  EXPECT_EQ(Column(Staff, "Name"), (std::vector<std::string>{"Bob", "Cid"}));
  Depts->First();
  EXPECT_EQ(Column(Staff, "Name"), (std::vector<std::string>{"Ann", "Eve"}));
  Depts->Last();
  EXPECT_EQ(Column(Staff, "Name"), (std::vector<std::string>{"Cy"}));
  Staff->Append();
  Staff->FieldByName("Name")->SetAsString("Ada");
  Staff->Post();
  EXPECT_EQ(Staff->FieldByName("Dept")->AsInteger(), 3);
  EXPECT_EQ(Column(Staff, "Name"), (std::vector<std::string>{"Ada", "Cy"}));
  Depts->First();
  Depts->Last();
  EXPECT_EQ(Column(Staff, "Name"), (std::vector<std::string>{"Ada", "Cy"}));
}

TEST_F(ComponentTest, AutoDatabaseNameGivesEveryFormItsOwnDatabase) {
  TVmxTable* T = NewTable("People");
  CreatePeople();
  Db->SetAutoDatabaseName(true);
  const std::string First = Db->DatabaseName();
  EXPECT_EQ(First.rfind("TestDb_", 0), 0u) << First;
  EXPECT_EQ(T->DatabaseName(), First);

  // A second form with a database of the same name and a folder of its own.
  const std::string OtherDir = Dir + "/other";
  fs::create_directories(OtherDir);
  auto Form = std::make_unique<TComponent>(nullptr);
  auto* Db2 = new TVmxDatabase(Form.get());
  Db2->SetName("TestDb");
  Db2->SetLocation(OtherDir);
  auto* T2 = new TVmxTable(Form.get());
  T2->SetDatabaseName("TestDb");
  T2->SetTableName("People");
  Db2->SetAutoDatabaseName(true);
  const std::string Second = Db2->DatabaseName();
  EXPECT_EQ(Second.rfind("TestDb_", 0), 0u) << Second;
  EXPECT_NE(Second, First);
  EXPECT_EQ(T2->DatabaseName(), Second);
  // A new name keeps the number and reaches the form's data sets.
  Db2->SetDatabaseName("Front");
  EXPECT_EQ(Db2->DatabaseName(), "Front" + Second.substr(Second.rfind('_')));
  EXPECT_EQ(T2->DatabaseName(), Db2->DatabaseName());

  // Each form's table opens through its own database: the second folder has no such table.
  T->Open();
  EXPECT_EQ(T->GetDatabase(), Db);
  EXPECT_NE(ErrorOf([&] { T2->Open(); }), "no error");
  EXPECT_EQ(T2->GetDatabase(), Db2);

  // The switch is refused while connected and beside another database of the same form.
  Db->SetAutoDatabaseName(false);
  EXPECT_EQ(ErrorOf([&] { Db->SetAutoDatabaseName(true); }),
            "EDatabaseError: Cannot change the database name when connected");
  Db2->Close();
  Db2->SetAutoDatabaseName(false);
  new TVmxDatabase(Form.get());
  EXPECT_EQ(ErrorOf([&] { Db2->SetAutoDatabaseName(true); }),
            "EDatabaseError: Cannot enable AutoSessionName property with more than one session on a form or "
            "data-module");
}

// ---- A post the folder refuses ------------------------------------------------------------------------------

namespace {

// The folder made read-only for the life of the object (its files stay as they are: handles the
// engine holds keep writing, only new files such as a write's journal are refused).
struct ReadOnlyFolder {
  explicit ReadOnlyFolder(const std::string& D) : Dir(D) { fs::permissions(Dir, fs::perms::owner_write, fs::perm_options::remove); }
  ~ReadOnlyFolder() { Lift(); }
  void Lift() { fs::permissions(Dir, fs::perms::owner_write, fs::perm_options::add); }
  std::string Dir;
};

}  // namespace

// A post the folder refuses leaves the record in edit mode with the typed values, tells the file and
// the cause, writes nothing to the memo file, and a later post (once the folder takes writes) or
// cancel finishes the edit.
TEST_F(ComponentTest, PostRefusedByAReadOnlyFolderKeepsTheEditForALaterPostOrCancel) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  AddPerson(T, "Ann", 1);
  const std::string Memo = Dir + "/People.mmo";
  ASSERT_TRUE(fs::exists(Memo));
  const auto MemoSize = fs::file_size(Memo);
  {
    ReadOnlyFolder Folder(Dir);
    T->Edit();
    T->FieldByName("Name")->SetAsString("Anna");
    T->FieldByName("Note")->SetAsString(std::string(3000, 'n'));
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
      const std::string Error = ErrorOf([&] { T->Post(); });
      EXPECT_NE(Error.find("People"), std::string::npos) << Error;
      EXPECT_NE(Error.find("no permission to write"), std::string::npos) << Error;
      EXPECT_EQ(T->State(), dsEdit) << Error;
      EXPECT_EQ(T->FieldByName("Name")->AsString(), "Anna");
      EXPECT_EQ(T->FieldByName("Note")->AsString(), std::string(3000, 'n'));
      EXPECT_EQ(fs::file_size(Memo), MemoSize) << "attempt " << Attempt;
    }
    Folder.Lift();
    EXPECT_EQ(ErrorOf([&] { T->Post(); }), "no error");
  }
  T->Close();
  T->Open();
  T->First();
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Anna");
  EXPECT_EQ(T->FieldByName("Note")->AsString(), std::string(3000, 'n'));

  // Cancel after a refused post gives the stored record back.
  {
    ReadOnlyFolder Folder(Dir);
    T->Edit();
    T->FieldByName("Name")->SetAsString("Bea");
    EXPECT_NE(ErrorOf([&] { T->Post(); }), "no error");
    EXPECT_EQ(ErrorOf([&] { T->Cancel(); }), "no error");
    EXPECT_EQ(T->State(), dsBrowse);
    EXPECT_EQ(T->FieldByName("Name")->AsString(), "Anna");
  }
  // And the record can be edited again.
  T->Edit();
  T->FieldByName("Name")->SetAsString("Cleo");
  T->Post();
  T->Close();
  T->Open();
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Cleo");
}

// An insert the folder refuses writes no memo block either: tried again and again it leaves the memo
// file as it was, and it is stored once the folder takes writes.
TEST_F(ComponentTest, InsertRefusedByAReadOnlyFolderWritesNoMemoBlock) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  AddPerson(T, "Ann", 1);
  const std::string Memo = Dir + "/People.mmo";
  const auto MemoSize = fs::file_size(Memo);
  {
    ReadOnlyFolder Folder(Dir);
    T->Append();
    T->FieldByName("Name")->SetAsString("Bea");
    T->FieldByName("Note")->SetAsString(std::string(3000, 'b'));
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
      const std::string Error = ErrorOf([&] { T->Post(); });
      EXPECT_NE(Error.find("no permission to write"), std::string::npos) << Error;
      EXPECT_EQ(T->State(), dsInsert) << Error;
      EXPECT_EQ(fs::file_size(Memo), MemoSize) << "attempt " << Attempt;
    }
    Folder.Lift();
    EXPECT_EQ(ErrorOf([&] { T->Post(); }), "no error");
  }
  T->Close();
  T->Open();
  T->Last();
  EXPECT_EQ(T->RecordCount(), 2);
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Bea");
  EXPECT_EQ(T->FieldByName("Note")->AsString(), std::string(3000, 'b'));
}

// A relative location is taken against the current folder when it is set, once: the tables open
// from that folder, also after the current folder changed.
TEST_F(ComponentTest, ARelativeLocationIsResolvedOnceWhenSet) {
  CreatePeople();
  const fs::path Before = fs::current_path();
  const fs::path Folder(Dir);
  fs::current_path(Folder.parent_path());
  auto* RelDb = new TVmxDatabase(Owner.get());
  RelDb->SetName("RelativeDb");
  RelDb->SetLocation(Folder.filename().string());
  fs::current_path(Before);
  EXPECT_EQ(RelDb->Location(), Dir);
  auto* T = new TVmxTable(Owner.get());
  T->SetDatabaseName("RelativeDb");
  T->SetTableName("People");
  EXPECT_EQ(ErrorOf([&] { T->Open(); }), "no error");
  AddPerson(T, "Ann", 1);
  T->Close();
  EXPECT_TRUE(fs::exists(Dir + "/People.dat"));
}

// A table the folder cannot register (no lock file can be made in a read-only folder): the system's
// message, then the table and the cause, at once (the missing file is no race to wait out).
TEST_F(ComponentTest, ALoginTheFolderRefusesNamesTheTableAndTheCause) {
  CreatePeople();
  const std::string Table = Dir + "/People.dat";
  {
    ReadOnlyFolder Folder(Dir);
    TVmxTable* T = NewTable("People");
    const std::string Error = ErrorOf([&] { T->Open(); });
    EXPECT_NE(Error.find("Error in login: \"" + Table + "\": no permission to write " + Dir + "/People."),
              std::string::npos)
        << Error;
  }
}
