// The field reads a board makes for every row, through persistent fields of the framework's own
// classes as the programs declare them: texts taken from the row in every state a field is read in,
// dates and empty memos and blobs taken from the row's bytes, and memo values read once per record
// and anew when another connection changed them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ComponentFixture.h"
#include "engine/dataset/VmxQuery.h"
#include "engine/session/VmxEng.h"
#include "framework/os/Files.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/SysUtils.h"

using namespace comptest;

namespace {

class FieldReadTest : public ComponentTest {
 protected:
  // Table (Name String[30], Note Memo) at Level, with the rows given.
  void CreateNames(int Level, std::initializer_list<const char*> Names, const std::string& Table = "Names") {
    const SmallInt N = SessionList().NewSession();
    TVmxSession* S = SessionByNumber(N);
    S->SetLocation(Dir + "/");
    ASSERT_EQ(S->OpenDatabase(N), 0);
    ASSERT_EQ(S->CreateTable(Table, {Spec("Name", vftString, 30), Spec("Note", vftMemo)},
                             nullptr, Level, 0, 0, "", ""),
              0);
    SessionList().FreeSession(N);
    TVmxTable* T = NewTable(Table);
    T->Open();
    for (const char* Name : Names) {
      T->Append();
      T->FieldByName("Name")->SetAsString(Name);
      T->Post();
    }
    delete T;
  }
  // A table component on Table with persistent fields of the framework's classes, Name and Note.
  TVmxTable* NamesWithFields(TVmxTable* T, const std::string& Table = "Names") {
    T->SetTableName(Table);
    Name = new TStringField(Owner.get());
    Name->SetFieldName("Name");
    Name->SetSize(30);
    Name->SetDataSet(T);
    Note = new TMemoField(Owner.get());
    Note->SetFieldName("Note");
    Note->SetDataSet(T);
    return T;
  }

  TStringField* Name = nullptr;
  TMemoField* Note = nullptr;
};

// A text read hands over what the column read of the engine gives: the column's text, and for a
// level-1 table the text converted from the table's code page.
TEST_F(FieldReadTest, TextsReadAsTheColumnGivesThem) {
  struct Case {
    int Level;
    const char* Text;
  } Cases[] = {{3, "Annabel Lee"}, {3, ""}, {3, "Zo\xEB \xC6r\xF8"}, {1, "Zo\xEB \xC6r\xF8"}};
  int No = 0;
  for (const Case& C : Cases) {
    const std::string Table = "Names" + std::to_string(++No);
    CreateNames(C.Level, {C.Text}, Table);
    TVmxTable* T = NamesWithFields(NewTable(Table), Table);
    T->Open();
    EXPECT_EQ(Name->AsString(), C.Text) << "level " << C.Level;
    EXPECT_EQ(Name->AsVariant().AsString(), C.Text) << "level " << C.Level;
    EXPECT_FALSE(Name->IsNull());
  }
}

// Dates, memos and blobs read from the row's bytes give what the engine's column read gives: the
// day (30 December 1899 is day 0, earlier days negative), no value for a date never set or cleared
// (with and without the field's null marker), and memos and blobs empty until written, at level 3
// and at level 1.
TEST_F(FieldReadTest, DatesMemosAndBlobsReadFromTheRow) {
  const TDateTime NoDate = -1e9;
  struct Case {
    int Level;
    TDateTime Day;
    const char* Note;
  } Cases[] = {{3, EncodeDate(2026, 12, 13), "out"}, {3, EncodeDate(1899, 12, 30), ""}, {3, EncodeDate(1752, 9, 14), ""},
               {3, NoDate, "x"}, {1, EncodeDate(2026, 12, 13), "out"}, {1, NoDate, ""}};
  int No = 0;
  for (const Case& C : Cases) {
    const std::string Table = "Days" + std::to_string(++No);
    SCOPED_TRACE(Table);
    const bool Level3 = C.Level == 3;
    std::vector<TFieldSpec> Specs{Spec("Day", vftDate), Spec("Note", vftMemo)};
    if (Level3) {
      Specs.push_back(Spec("Marked", vftDate, 0, "", vffNullMarker));
      Specs.push_back(Spec("Photo", vftBlob));
    }
    const SmallInt N = SessionList().NewSession();
    TVmxSession* S = SessionByNumber(N);
    S->SetLocation(Dir + "/");
    ASSERT_EQ(S->OpenDatabase(N), 0);
    ASSERT_EQ(S->CreateTable(Table, Specs, nullptr, C.Level, 0, 0, "", ""), 0);
    SessionList().FreeSession(N);
    TVmxTable* T = NewTable(Table);
    T->Open();
    T->Append();
    std::vector<std::string> Dates{"Day"};
    if (Level3) Dates.push_back("Marked");
    for (const std::string& D : Dates)
      if (C.Day != NoDate) T->FieldByName(D)->SetAsDateTime(C.Day);
    if (*C.Note) T->FieldByName("Note")->SetAsString(C.Note);
    if (Level3 && *C.Note) T->FieldByName("Photo")->SetAsString(C.Note);
    T->Post();
    // A second row whose values were set and cleared again.
    T->Append();
    for (const std::string& D : Dates) {
      T->FieldByName(D)->SetAsDateTime(EncodeDate(2000, 1, 1));
      T->FieldByName(D)->Clear();
    }
    T->Post();
    T->Close();
    T->Open();
    for (const std::string& D : Dates) {
      SCOPED_TRACE(D);
      TField* F = T->FieldByName(D);
      EXPECT_EQ(F->IsNull(), C.Day == NoDate);
      if (C.Day != NoDate) {
        EXPECT_EQ(F->AsDateTime(), C.Day);
        EXPECT_EQ(F->AsString(), DateToStr(C.Day));
      } else {
        EXPECT_EQ(F->AsString(), "");
      }
    }
    std::vector<std::string> Blobs{"Note"};
    if (Level3) Blobs.push_back("Photo");
    for (const std::string& B : Blobs) {
      EXPECT_EQ(T->FieldByName(B)->AsString(), C.Note) << B;
      EXPECT_EQ(T->FieldByName(B)->IsNull(), !*C.Note) << B;
    }
    T->Next();
    for (const std::string& D : Dates) {
      EXPECT_TRUE(T->FieldByName(D)->IsNull()) << D;
      EXPECT_EQ(T->FieldByName(D)->AsString(), "") << D;
    }
    delete T;
  }
}

// Integers, auto-increment numbers and date-times read from the row's bytes give what the engine's
// column read gives: a 0 is a value, a field with a null marker has none when never set or cleared,
// a date-time without a value has none, and a date-time keeps its millisecond, before 1899 too;
// alike through the table, through a live query (which reads the table's rows) and through a query
// with a result of its own (read by the engine's column read).
TEST_F(FieldReadTest, IntegersAndDateTimesReadFromTheRow) {
  CreateTable("Stamps", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("N", vftInteger),
                         Spec("M", vftInteger, 0, "", vffNullMarker), Spec("At", vftDateTime),
                         Spec("Back", vftDateTime, 0, "", vffNullMarker)});
  const TDateTime None = -1e9;
  struct Row {
    Integer N;
    bool SetM;
    Integer M;
    TDateTime At, Back;
  } Rows[] = {{5, true, 0, EncodeDateTime(2026, 12, 15, 20, 7, 34, 123), EncodeDateTime(2026, 12, 15, 21, 0, 0, 999)},
              {0, false, 0, None, None},
              {-7, true, -2147483647, EncodeDateTime(1752, 9, 14, 0, 0, 0, 1), EncodeDateTime(1899, 12, 30, 6, 0, 0, 0)},
              {2147483647, true, 12, EncodeDateTime(1899, 12, 29, 23, 59, 59, 999), None}};
  TVmxTable* T = NewTable("Stamps");
  T->Open();
  for (const Row& R : Rows) {
    T->Append();
    T->FieldByName("N")->SetAsInteger(R.N);
    if (R.SetM) T->FieldByName("M")->SetAsInteger(R.M);
    if (R.At != None) T->FieldByName("At")->SetAsDateTime(R.At);
    if (R.Back != None) T->FieldByName("Back")->SetAsDateTime(R.Back);
    T->Post();
  }
  // A row whose values were set and cleared again.
  T->Append();
  T->FieldByName("M")->SetAsInteger(3);
  T->FieldByName("M")->Clear();
  T->FieldByName("Back")->SetAsDateTime(EncodeDateTime(2000, 1, 1, 1, 1, 1, 1));
  T->FieldByName("Back")->Clear();
  T->Post();
  const std::string Stamp = "yyyy-mm-dd hh:nn:ss.zzz";
  std::vector<std::string> Expected;
  Integer Id = 0;
  auto time = [&](TDateTime V) { return V == None ? std::string("-") : FormatDateTime(Stamp, V); };
  for (const Row& R : Rows)
    Expected.push_back(std::to_string(++Id) + "|" + std::to_string(R.N) + "|" +
                       (R.SetM ? std::to_string(R.M) : "-") + "|" + time(R.At) + "|" + time(R.Back));
  Expected.push_back(std::to_string(++Id) + "|0|-|-|-");
  auto read = [&](TDataSet* D) {
    std::vector<std::string> Got;
    for (D->First(); !D->Eof(); D->Next()) {
      std::string Line;
      for (const char* Name : {"Id", "N", "M", "At", "Back"}) {
        TField* F = D->FieldByName(Name);
        if (!Line.empty()) Line += "|";
        if (F->IsNull()) Line += "-";
        else if (F->DataType() == ftDateTime) Line += FormatDateTime(Stamp, F->AsDateTime());
        else Line += std::to_string(F->AsInteger());
      }
      Got.push_back(Line);
    }
    return Got;
  };
  T->Close();
  T->Open();
  EXPECT_EQ(read(T), Expected) << "table";
  for (const bool Live : {true, false}) {
    auto* Q = new TVmxQuery(Owner.get());
    Q->SetDatabaseName("TestDb");
    Q->RequestLive = Live;
    Q->SQL()->SetText("SELECT * FROM Stamps");
    Q->Open();
    EXPECT_EQ(read(Q), Expected) << (Live ? "live" : "not live");
    delete Q;
  }
  delete T;
}

// A field reads the record of the state it is read in: the candidate in a record filter, the record
// being computed, the edited record, and the value being validated.
TEST_F(FieldReadTest, TextsFollowTheRecordOfTheState) {
  CreateNames(3, {"Ann", "Bob", "Cid"});
  TVmxTable* T = NamesWithFields(NewTable("Names"));
  auto* Upper = new TStringField(Owner.get());
  Upper->SetFieldName("Upper");
  Upper->SetSize(30);
  Upper->SetFieldKind(fkCalculated);
  Upper->SetDataSet(T);
  T->OnCalcFields = [&](TDataSet*) { Upper->SetAsString(AnsiUpperCase(Name->AsString())); };
  T->SetOnFilterRecord([&](TDataSet*, bool& Accept) { Accept = Name->AsString() != "Bob"; });
  T->SetFiltered(true);
  T->Open();
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Ann", "Cid"}));
  EXPECT_EQ(Column(T, "Upper"), (std::vector<std::string>{"ANN", "CID"}));

  T->First();
  std::string Seen;
  Name->OnValidate = [&](TField* F) { Seen = F->AsString(); };
  T->Edit();
  Name->SetAsString("Dora");
  EXPECT_EQ(Seen, "Dora");
  EXPECT_EQ(Name->AsString(), "Dora");
  EXPECT_EQ(Upper->AsString(), "DORA");
  T->Cancel();
  EXPECT_EQ(Name->AsString(), "Ann");
  T->Append();
  EXPECT_EQ(Name->AsString(), "");
  Name->SetAsString("Eve");
  T->Post();
  EXPECT_EQ(Name->AsString(), "Eve");
}

// The board's memo and text read again at every refresh: what another connection wrote meanwhile
// is read, through the field and through a blob stream alike; until then the record keeps what it
// read.
TEST_F(FieldReadTest, AMemoChangedByAnotherConnectionIsReadAnew) {
  CreateNames(3, {"Ann", "Bob"});
  TVmxTable* Board = NamesWithFields(NewTable("Names"));
  Board->Open();
  EXPECT_EQ(Note->AsString(), "");
  EXPECT_TRUE(Note->IsNull());

  TVmxTable* Other = NewTableOfAnotherConnection("Names");
  Other->Open();
  Other->Edit();
  Other->FieldByName("Note")->SetAsString("back at three");
  Other->FieldByName("Name")->SetAsString("Anna");
  Other->Post();
  Board->Refresh();
  EXPECT_EQ(Name->AsString(), "Anna");
  EXPECT_EQ(Note->AsString(), "back at three");
  EXPECT_FALSE(Note->IsNull());
  EXPECT_EQ(Note->BlobSize(), 13);

  Other->Edit();
  Other->FieldByName("Note")->SetAsString("in a meeting");
  Other->Post();
  EXPECT_EQ(Note->AsString(), "back at three");
  Board->Refresh();
  EXPECT_EQ(Note->AsString(), "in a meeting");
  {
    std::unique_ptr<TStream> S(Board->CreateBlobStream(Note, bmRead));
    std::string Read(static_cast<size_t>(S->Size()), '\0');
    S->ReadBuffer(Read.data(), static_cast<Integer>(Read.size()));
    EXPECT_EQ(Read, "in a meeting");
  }
  Board->Next();
  EXPECT_EQ(Name->AsString(), "Bob");
  EXPECT_EQ(Note->AsString(), "");

  // A value written through the field in an edit is what the field reads until the post.
  Board->Edit();
  Note->SetAsString("gone home");
  EXPECT_EQ(Note->AsString(), "gone home");
  Board->Post();
  Other->Refresh();
  Other->Last();
  EXPECT_EQ(Other->FieldByName("Note")->AsString(), "gone home");
}

// A memo another connection made far longer than the data set's limit (2 MB, more than the texts a
// data set keeps between reads): it reads as its beginning and the cut mark, the limit in all,
// reading no more of the memo file than that; read again while nothing changed, it costs no read
// of the file at all. A memo within the limit reads whole.
TEST_F(FieldReadTest, AMemoLongerThanTheLimitReadsCutAndIsKeptBetweenReads) {
  CreateNames(3, {"Ann", "Bob"});
  const std::string Huge(2 << 20, 'x'), Short = "back at three";
  TVmxTable* Other = NewTableOfAnotherConnection("Names");
  Other->Open();
  Other->Edit();
  Other->FieldByName("Note")->SetAsString(Huge);
  Other->Post();
  Other->Next();
  Other->Edit();
  Other->FieldByName("Note")->SetAsString(Short);
  Other->Post();

  TVmxTable* Board = NamesWithFields(NewTable("Names"));
  Board->MemoLimit = 1000;
  Board->MemoCutMark = "[cut]";
  Board->Open();
  CountFileCalls(true);
  const std::string Read = Note->AsString();
  const UInt64 FirstReads = FileCallsCounted(TFileCall::Read);
  CountFileCalls(false);
  EXPECT_EQ(Read, std::string(995, 'x') + "[cut]");
  // The memo file's blocks hold a few hundred characters each: a few reads, not thousands.
  EXPECT_LT(FirstReads, 40u);
  // Refreshed while nothing changed, the cut memo's row costs what the short memo's row costs.
  const auto IdleReads = [&](const std::string& Expected) {
    CountFileCalls(true);
    for (int I = 0; I < 3; ++I) {
      Board->Refresh();
      EXPECT_EQ(Note->AsString(), Expected);
    }
    const UInt64 Reads = FileCallsCounted(TFileCall::Read);
    CountFileCalls(false);
    return Reads;
  };
  Board->Next();
  const UInt64 ShortReads = IdleReads(Short);
  Board->First();
  EXPECT_LE(IdleReads(std::string(995, 'x') + "[cut]"), ShortReads);
}

}  // namespace
