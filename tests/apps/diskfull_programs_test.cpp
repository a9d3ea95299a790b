// Both programs' data modules on one program folder over a small disk that fills up and is given
// back: the receptionist's and the individual user's modules, both open at once, change statuses
// (history rows appended, overwritten and closed), return times and notes (memo writes), and the
// receptionist renames people through the name editor (board row, then the history's rows), while
// the room left on the disk keeps shrinking to nothing and coming back. Many of these writes fail.
// Each operation a module reports done is noted; once the disk has room again every table must be
// whole (every record reachable through every index, the counts in step, the memo chains sound),
// the board and the history must hold exactly what was reported done (a failed write leaves no
// trace), no open history row may belong to a person who is in and no person may have two, and
// both modules go on working.
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "AppFolderFixture.h"
#include "engine/session/VmxSession.h"
#include "framework/gui/Forms.h"
#include "framework/os/Files.h"
#include "individual/uKestrinDataModule.h"
#include "office/uFolderEdges.h"
#include "office/uModuleComponents.h"
#include "receptionist/NewUser.h"
#include "receptionist/uDataModule.h"
#include "receptionist/uEditNames.h"
#include "tests/support/FullDiskFileSystem.h"
#include "tests/support/LostShare.h"
#include "tests/support/RelationTestSupport.h"

namespace diskfull_programs_test {
namespace {

using namespace apptest;
using office::TStatusChangeResult;

const char* const ClearQuestion = "Do you wish to have the notes or comments cleared?";
const char* const HistoryNotRenamed = "The history log rows could not be renamed*";
const std::vector<std::string> OutStatuses{"Lunch", "In Meeting", "Vacation", "Gone For The Day", "Other"};

// A person as the board should hold them: what the operations reported done wrote.
struct TPerson {
  std::string Name, Logon, Situation = "In", BackAt, Note;
};

// A history row as it should be stored.
struct TRow {
  std::string Name, Situation;
  bool Open = true;
  bool operator==(const TRow&) const = default;
};

// One of the two programs: its data module's board table and status changes.
struct TProgram {
  const char* Name;
  TVmxTable* Board;
  office::TStatusChangeDataModule* Module;
  // A status change whose board row could not be written: the row stays in edit with the change
  // in it, and the program posts it later (what the change would have written, once posted).
  struct TPending {
    size_t Person;
    std::string Status;  // "In": a check-in
    bool ClearNote;
    bool Bulk;  // made by a bulk change
  };
  std::optional<TPending> Pending;
};

class DiskFullProgramsTest : public AppFolderTest {
 protected:
  // The writes named (see the source) each failed by the lost share at every call in turn.
  void WritesFailedAtEveryCall(const std::set<std::string>& Names);

  void SetUp() override {
    InitApplication();
    SetScreenSize(1024, 768);
    AppFolderTest::SetUp();
    if (HasFatalFailure()) return;
    Rec = std::make_unique<receptionist::Tdm1>(nullptr);
    Rec->AfterConstruction();
    Ind = std::make_unique<individual::Tdm1>(nullptr);
    Ind->AfterConstruction();
    // Every session of both programs writes the one disk.
    Space = std::make_shared<TDiskSpace>();
    for (TVmxDatabase* Db : {Rec->VmxDatabase1, Rec->VmxDatabase2, Ind->VmxDatabase1}) {
      Db->Open();
      PutSessionOnDisk(SessionByNumber(Db->Session())->Services.get(), Space);
    }
    // The test's own reads, on the plain file system.
    ReaderOwner = std::make_unique<TComponent>(nullptr);
    office::NewDatabase(ReaderOwner.get(), "SoakReaderDb", 256);
    Dialogs->Driver = [this](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
      TDialogAnswer A;
      A.Result = mrOk;
      if (R.Text == ClearQuestion) A.Result = ClearAnswer ? mrYes : mrNo;
      Boxes.push_back(R.Text);
      Trace += "    box: " + R.Text.substr(0, 300) + "\n";
      return A;
    };
    Rec->openTables();
    for (int I = 0; I < 6; ++I) {
      TPerson P;
      P.Name = "Person " + std::to_string(I) + (I == 2 ? " O'Hara" : "");
      P.Logon = "LOGON" + std::to_string(I);
      Rec->mainTblAbrelo1->Append();
      Rec->mainTblAbrelo1->FieldByName("EmpName")->SetAsString(P.Name);
      Rec->mainTblAbrelo1->FieldByName("Logon")->SetAsString(P.Logon);
      Rec->mainTblAbrelo1->FieldByName("Situation")->SetAsString("In");
      Rec->mainTblAbrelo1->Post();
      People.push_back(P);
    }
    Ind->OpenTables();
    Editor = std::make_unique<receptionist::TfrmEditNames>(nullptr);
    Programs = {{"receptionist", Rec->mainTblAbrelo1, Rec.get(), {}}, {"individual", Ind->mainTblAbrelo1, Ind.get(), {}}};
  }
  void TearDown() override {
    Editor.reset();
    Ind.reset();
    Rec.reset();
    ReaderOwner.reset();
    AppFolderTest::TearDown();
  }

  // The stored history, by row number.
  std::map<Integer, TRow> StoredHistory() {
    TVmxTable* Log = office::NewTable(ReaderOwner.get(), "", "SoakReaderDb", "EventLog.dat");
    std::map<Integer, TRow> Rows;
    for (const THistoryRow& R : HistoryRows(Log)) Rows[R.RecNo] = TRow{R.Logon, R.Situation, R.Open};
    delete Log;
    return Rows;
  }
  // The stored board rows by login: name, status, return time, note.
  std::map<std::string, TPerson> StoredBoard() {
    TVmxTable* Board = office::NewTable(ReaderOwner.get(), "", "SoakReaderDb", "Abrelo.dat");
    Board->Open();
    std::map<std::string, TPerson> Rows;
    for (Board->First(); !Board->Eof(); Board->Next()) {
      TPerson P{Board->FieldByName("EmpName")->AsString(), Board->FieldByName("Logon")->AsString(),
                Board->FieldByName("Situation")->AsString(), Board->FieldByName("Back_At")->AsString(),
                Board->FieldByName("Job_Site")->AsString()};
      Rows[P.Logon] = P;
    }
    Board->Close();
    delete Board;
    return Rows;
  }
  static std::string Describe(const std::map<Integer, TRow>& Rows) {
    std::string Text;
    for (const auto& [N, R] : Rows)
      Text += std::to_string(N) + " " + R.Name + " " + R.Situation + (R.Open ? " open\n" : " closed\n");
    return Text;
  }

  void Count(const std::string& What, const std::string& Detail = "") {
    ++Counts[What];
    Trace += "  " + What + (Detail.empty() ? "" : ": " + Detail.substr(0, 300)) + "\n";
  }

  // Puts the program's board on the person's row, as the program's screen does.
  void Position(TProgram& P, const TPerson& Person) {
    P.Board->Refresh();
    const bool Found = &P == &Programs[0] ? P.Board->Locate("EmpName", Variant(Person.Name), TLocateOptions{})
                                        : P.Board->Locate("Logon", Variant(Person.Logon), TLocateOptions{});
    ASSERT_TRUE(Found) << Person.Name;
  }

  // A status change reported done (at once, or by the later post of its board row): the board and
  // the person's history rows as they must now be stored, compared with what is (a bulk change
  // writes no "?" into the return time).
  void Done(size_t Person, const std::string& Status, bool ClearNote, const std::string& What, bool Bulk = false) {
    // The change is over: the tables are read with the share back (a share lost after the change's
    // last write stays down until then).
    DropShare(0);
    TPerson& P = People[Person];
    std::map<Integer, TRow> Expected = History;
    Integer Newest = 0;
    for (const auto& [N, R] : Expected)
      if (R.Name == P.Name) Newest = N;
    const bool OpenRow = Newest != 0 && Expected[Newest].Open;
    const std::map<Integer, TRow> Stored = StoredHistory();
    if (Status == "In") {
      if (OpenRow) Expected[Newest].Open = false;
      P.Situation = "In";
      P.BackAt.clear();
      if (ClearNote) P.Note.clear();
    } else {
      if (OpenRow) {
        Expected[Newest].Situation = Status;
      } else {
        // The appended row: the one stored row that was not there before.
        Integer Added = 0;
        for (const auto& [N, R] : Stored)
          if (!History.count(N)) Added = N;
        Expected[Added] = TRow{P.Name, Status, true};
      }
      P.Situation = Status;
      if (!Bulk) P.BackAt = "?";
    }
    EXPECT_EQ(Describe(Stored), Describe(Expected)) << What;
    History = Stored;
  }

  // Runs one status change by program Pr on the person; counts and notes what it reported.
  void StatusChange(TProgram& Pr, size_t Person, const std::string& Status, const std::string& What) {
    Position(Pr, People[Person]);
    if (HasFatalFailure()) return;
    if (BeforeWrite) BeforeWrite();
    const size_t BoxesBefore = Boxes.size();
    Trace += std::string("  ") + Pr.Name + " " + Status + " for " + People[Person].Name + "\n";
    const TStatusChangeResult Result =
        Status == "In" ? Pr.Module->Check_IN() : Pr.Module->CollectTheInfo(Status);
    bool Asked = false;
    for (size_t I = BoxesBefore; I < Boxes.size(); ++I) Asked = Asked || Boxes[I] == ClearQuestion;
    const bool ClearNote = Asked && ClearAnswer;
    if (Result == TStatusChangeResult::Recorded) {
      Count("status changes done");
      Done(Person, Status, ClearNote, What, receptionist::bBulkChange);
    } else if (Pr.Board->State() != dsBrowse) {
      Count("status changes left for the later post");
      Pr.Pending = TProgram::TPending{Person, Status, ClearNote, receptionist::bBulkChange};
    } else {
      Count("status changes refused");
    }
  }

  // The program's later post of a board row a status change could not write.
  void PostPending(TProgram& Pr, const std::string& What) {
    try {
      Pr.Board->Post();
    } catch (const Exception& E) {
      Count("later posts refused", E.Message);
      return;
    }
    Count("later posts done");
    const TProgram::TPending Change = *Pr.Pending;
    Pr.Pending.reset();
    Done(Change.Person, Change.Status, Change.ClearNote, What + " (later post)", Change.Bulk);
  }

  // A field of the person's board row written through program Pr's board, as its screen writes it.
  void WriteField(TProgram& Pr, size_t Person, const std::string& Field, const std::string& Value) {
    Position(Pr, People[Person]);
    if (HasFatalFailure()) return;
    if (BeforeWrite) BeforeWrite();
    Trace += std::string("  ") + Pr.Name + " writes " + Field + " of " + People[Person].Name + " (" +
             std::to_string(Value.size()) + " characters)\n";
    try {
      Pr.Board->Edit();
      Pr.Board->FieldByName(Field)->SetAsString(Value);
      Pr.Board->Post();
    } catch (const Exception& E) {
      if (Pr.Board->State() != dsBrowse) Pr.Board->Cancel();
      Count(Field + " writes refused", E.Message);
      return;
    }
    Count(Field + " writes done");
    (Field == "Job_Site" ? People[Person].Note : People[Person].BackAt) = Value;
  }

  // The receptionist's name editor renames the person: the board row, then the history's rows.
  void Rename(size_t Person, const std::string& NewName, const std::string& What) {
    TProgram& Pr = Programs[0];
    TPerson& P = People[Person];
    Position(Pr, P);
    if (HasFatalFailure()) return;
    const size_t BoxesBefore = Boxes.size();
    Trace += "  renames " + P.Name + " to " + NewName + "\n";
    try {
      Pr.Board->Edit();
      Pr.Board->FieldByName("EmpName")->SetAsString(NewName);
      Pr.Board->Post();
    } catch (const Exception& E) {
      if (Pr.Board->State() != dsBrowse) Pr.Board->Cancel();
      Count("renames refused", E.Message);
      EXPECT_EQ(Describe(StoredHistory()), Describe(History)) << What;
      return;
    }
    bool HistoryRefused = false;
    for (size_t I = BoxesBefore; I < Boxes.size(); ++I)
      HistoryRefused = HistoryRefused || DialogTextMatches(HistoryNotRenamed, Boxes[I]);
    const std::string Old = P.Name;
    P.Name = NewName;
    if (HistoryRefused) {
      // Told: the rows stay under the old name, every one of them.
      Count("renames of the board row alone");
    } else {
      Count("renames done");
      for (auto& [N, R] : History)
        if (R.Name == Old) R.Name = NewName;
    }
    EXPECT_EQ(Describe(StoredHistory()), Describe(History)) << What;
  }

  // Everything stored is what the operations reported done wrote, and the tables are whole.
  void CheckFolder(const std::string& When) {
    SCOPED_TRACE(When);
    const std::map<Integer, TRow> Stored = StoredHistory();
    EXPECT_EQ(Describe(Stored), Describe(History));
    const std::map<std::string, TPerson> Board = StoredBoard();
    ASSERT_EQ(Board.size(), People.size());
    std::map<std::string, std::string> Situation;
    for (const TPerson& P : People) {
      ASSERT_TRUE(Board.count(P.Logon)) << P.Logon;
      const TPerson& S = Board.at(P.Logon);
      EXPECT_EQ(S.Name, P.Name);
      EXPECT_EQ(S.Situation, P.Situation) << P.Name;
      EXPECT_EQ(S.BackAt, P.BackAt) << P.Name;
      EXPECT_EQ(S.Note, P.Note) << P.Name;
      Situation[S.Name] = S.Situation;
    }
    // An open history row belongs to a person who is out, and nobody has two.
    std::set<std::string> OpenFor;
    for (const auto& [N, R] : Stored) {
      if (!R.Open) continue;
      EXPECT_TRUE(Situation.count(R.Name) && Situation[R.Name] != "In") << "open row " << N << " of " << R.Name;
      EXPECT_TRUE(OpenFor.insert(R.Name).second) << R.Name << " has two open rows";
    }
    for (const char* Table : {"Abrelo.dat", "EventLog.dat", "Choices.dat", "BackAt.dat"})
      EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "/" + Table), "") << Table;
  }

  std::unique_ptr<receptionist::Tdm1> Rec;
  std::unique_ptr<individual::Tdm1> Ind;
  std::unique_ptr<receptionist::TfrmEditNames> Editor;
  std::unique_ptr<TComponent> ReaderOwner;
  std::shared_ptr<TDiskSpace> Space;
  std::vector<TProgram> Programs;
  std::vector<TPerson> People;
  std::map<Integer, TRow> History;
  std::vector<std::string> Boxes;
  std::map<std::string, int> Counts;
  bool ClearAnswer = false;
  // Called by a status change and a field's write once the board is on the person's row, right
  // before the write.
  std::function<void()> BeforeWrite;
  // What each step did, shown when the case fails.
  std::string Trace;
};

// A failing case prints the steps it took.
TEST_F(DiskFullProgramsTest, WritesAFullDiskRefusesLeaveNoTraceAndWhatWasDoneStays) {
  struct TCase {
    const char* What;
    unsigned Seed;
    Int64 MaxRoom;  // the room before each operation: 0 to this many bytes, or at times unlimited
    int Steps;
  };
  // Rooms of a few bytes cut every append and journal; of up to two records, the history's rows
  // and the memo blocks of short notes; of up to two index pages, the index splits and long notes.
  // The room given is used up by the writes of the steps that follow.
  const TCase Cases[] = {
      {"a few bytes", 11, 48, 160},
      {"up to two records", 23, 700, 160},
      {"up to two index pages", 37, 9000, 160},
  };
  std::mt19937 Rng(1);
  const auto Pick = [&](size_t N) { return size_t(Rng() % N); };
  int Renames = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Rng.seed(C.Seed);
    Counts.clear();
    for (int Step = 0; Step < C.Steps && !HasFatalFailure(); ++Step) {
      const std::string What = std::string(C.What) + ", step " + std::to_string(Step);
      // Every few steps the disk gets some room back (at times all it wants); in between, the
      // writes use it up.
      if (Step % 6 == 0) Space->Room = Pick(5) == 0 ? -1 : Int64(Rng() % Int64(C.MaxRoom + 1));
      Trace += What + " room " + std::to_string(Space->Room) + "\n";
      ClearAnswer = Pick(2) == 0;
      TProgram& Pr = Programs[Pick(2)];
      if (Pr.Pending) {
        PostPending(Pr, What);
        continue;
      }
      const size_t Person = Pick(People.size());
      switch (Pick(6)) {
        case 0:
        case 1:
          StatusChange(Pr, Person, OutStatuses[Pick(OutStatuses.size())], What);
          break;
        case 2:
          StatusChange(Pr, Person, "In", What);
          break;
        case 3:
          WriteField(Pr, Person, "Back_At", std::to_string(1 + Pick(12)) + ":" + std::to_string(10 + Pick(50)) + " pm");
          break;
        case 4: {
          static const size_t Lengths[] = {0, 12, 250, 1300, 5000};
          const size_t Length = Lengths[Pick(5)];
          std::string Note;
          for (size_t I = 0; I < Length; ++I) Note += char('a' + (I + Step) % 26);
          WriteField(Pr, Person, "Job_Site", Note);
          break;
        }
        default:
          // Only a person who is in: a rename whose history rows stay under the old name (told so)
          // would leave an open absence behind under that name.
          if (People[Person].Situation == "In" && !Programs[0].Pending)
            Rename(Person, "Renamed " + std::to_string(++Renames), What);
          break;
      }
    }
    // The disk has room again: the later posts go through, and every table is as reported.
    Space->Free();
    for (TProgram& Pr : Programs)
      if (Pr.Pending) {
        PostPending(Pr, std::string(C.What) + ", at the end");
        EXPECT_FALSE(Pr.Pending.has_value()) << Pr.Name;
      }
    std::string Summary;
    for (const auto& [Name, N] : Counts) Summary += Name + ": " + std::to_string(N) + "; ";
    RecordProperty(std::string("counts ") + C.What, Summary);
    // Both kinds of outcome were met.
    EXPECT_GT(Counts["status changes done"], 0) << Summary;
    EXPECT_GT(Counts["status changes refused"] + Counts["status changes left for the later post"], 0) << Summary;
    CheckFolder(std::string(C.What) + ", with room again");
    if (HasFailure()) std::fprintf(stderr, "%s", Trace.c_str());
    Trace.clear();
  }
  EXPECT_GT(Space->Refused, 100);

  // Both programs go on working.
  Space->Free();
  for (TProgram& Pr : Programs) {
    SCOPED_TRACE(Pr.Name);
    for (const std::string& Status : {std::string("Lunch"), std::string("In")}) {
      Position(Pr, People[1]);
      ClearAnswer = false;
      const size_t BoxesBefore = Boxes.size();
      const TStatusChangeResult Result = Status == "In" ? Pr.Module->Check_IN() : Pr.Module->CollectTheInfo(Status);
      EXPECT_EQ(Result, TStatusChangeResult::Recorded);
      for (size_t I = BoxesBefore; I < Boxes.size(); ++I) EXPECT_EQ(Boxes[I], ClearQuestion);
      if (Result == TStatusChangeResult::Recorded) Done(1, Status, false, Pr.Name);
    }
    WriteField(Pr, 1, "Job_Site", std::string(900, 'n'));
    EXPECT_EQ(People[1].Note, std::string(900, 'n'));
  }
  CheckFolder("afterwards");
}

// The programs' writes on a network share that is lost part-way: each write (a status change and a
// check-in by each program, the receptionist's bulk change of two people, a note, a name added)
// runs once with the share up to count its calls, then once with the share failing at each of them
// in turn (with each errno a lost share gives, in turn) and staying down until the write has given
// up. With the share back, every table holds what the writes reported done and nothing else (the
// change wholly or not at all), checks clean, and the program that met the failure makes its next
// change correctly. The writes are run by three cases, which the test program's shards run apart.
TEST_F(DiskFullProgramsTest, AReceptionistsChangeTheShareRefusesAtAnyCallLeavesWhatWasReported) {
  WritesFailedAtEveryCall({"the receptionist's status change", "the receptionist's check-in"});
}

TEST_F(DiskFullProgramsTest, AnIndividualsChangeTheShareRefusesAtAnyCallLeavesWhatWasReported) {
  WritesFailedAtEveryCall({"the individual's status change", "the individual's check-in"});
}

TEST_F(DiskFullProgramsTest, ABulkChangeANoteOrANameTheShareRefusesAtAnyCallLeavesWhatWasReported) {
  WritesFailedAtEveryCall({"the receptionist's bulk change", "a note", "a name added"});
}

void DiskFullProgramsTest::WritesFailedAtEveryCall(const std::set<std::string>& Names) {
  const testsupport::TShareBack Back;
  int Added = 0;
  // The write, from Person's state Setup put the board in with the share up.
  struct TWrite {
    const char* What;
    size_t Program;
    std::function<void(size_t Person)> Setup;
    std::function<void(size_t Person, const std::string& What)> Run;
  };
  auto Ensure = [&](size_t Program, size_t Person, const std::string& Status) {
    if (People[Person].Situation != Status) StatusChange(Programs[Program], Person, Status, "setup");
  };
  auto Guarded = [&](const std::function<void()>& Write) {
    try {
      Write();
    } catch (const Exception& E) {
      Count("writes that raised", E.Message);
    }
  };
  const std::vector<TWrite> Writes = {
      {"the receptionist's status change", 0, [&](size_t P) { Ensure(0, P, "In"); },
       [&](size_t P, const std::string& W) { Guarded([&] { StatusChange(Programs[0], P, "Lunch", W); }); }},
      {"the receptionist's check-in", 0, [&](size_t P) { Ensure(0, P, "Vacation"); },
       [&](size_t P, const std::string& W) { Guarded([&] { StatusChange(Programs[0], P, "In", W); }); }},
      {"the individual's status change", 1, [&](size_t P) { Ensure(1, P, "In"); },
       [&](size_t P, const std::string& W) { Guarded([&] { StatusChange(Programs[1], P, "In Meeting", W); }); }},
      {"the individual's check-in", 1, [&](size_t P) { Ensure(1, P, "Other"); },
       [&](size_t P, const std::string& W) { Guarded([&] { StatusChange(Programs[1], P, "In", W); }); }},
      {"the receptionist's bulk change", 0, [&](size_t P) {
         Ensure(0, P, "In");
         Ensure(0, P + 1, "In");
       },
       [&](size_t P, const std::string& W) {
         // As the board's bulk change walks it: everybody in goes out, until a refusal stops it.
         receptionist::bBulkChange = true;
         Rec->BulkRefusal.clear();
         for (const size_t Q : {P, P + 1}) {
           if (People[Q].Situation != "In") continue;
           Guarded([&] { StatusChange(Programs[0], Q, "Gone For The Day", W); });
           if (!Rec->BulkRefusal.empty() || Programs[0].Pending) break;
         }
         receptionist::bBulkChange = false;
         Rec->BulkRefusal.clear();
       }},
      {"a note", 1, [](size_t) {},
       [&](size_t P, const std::string&) {
         WriteField(Programs[1], P, "Job_Site", std::string(300 + 7 * size_t(Added++ % 50), 'n'));
       }},
      {"a name added", 0, [](size_t) {},
       [&](size_t, const std::string&) {
         const std::string Name = "Zed Number " + std::to_string(++Added);
         const std::string Logon = "ZED" + std::to_string(Added);
         receptionist::TfrmNewUser Form(nullptr);
         if (BeforeWrite) BeforeWrite();
         bool Done = false;
         Guarded([&] { Done = Form.ProcessTheUser(Name, Logon, "Sales"); });
         DropShare(0);
         if (!Done) return;
         const std::map<std::string, TPerson> Board = StoredBoard();
         ASSERT_EQ(Board.count(Logon), 1u) << Name;
         EXPECT_EQ(Board.at(Logon).Name, Name);
         People.push_back(Board.at(Logon));
       }},
  };
  for (const TWrite& W : Writes) {
    if (!Names.count(W.What)) continue;
    SCOPED_TRACE(W.What);
    const size_t Person = 3;
    W.Setup(Person);
    BeforeWrite = [] { DropShareAfterCalls(EIO, ~UInt64(0)); };
    W.Run(Person, "counted");
    const UInt64 Calls = CallsSinceShareArmed();
    DropShare(0);
    ASSERT_GT(Calls, 0u);
    for (UInt64 N = 0; N < Calls && !HasFailure(); ++N) {
      const int Errno = testsupport::LostShareErrno(N);
      const std::string What =
          std::string(W.What) + ", share lost at call " + std::to_string(N + 1) + " of " + std::to_string(Calls);
      BeforeWrite = nullptr;
      W.Setup(Person);
      Trace += What + "\n";
      BeforeWrite = [&] { DropShareAfterCalls(Errno, N); };
      W.Run(Person, What);
      BeforeWrite = nullptr;
      DropShare(0);
      TProgram& Pr = Programs[W.Program];
      if (Pr.Pending) PostPending(Pr, What);
      EXPECT_FALSE(Pr.Pending.has_value()) << What;
      CheckFolder(What);
      // The program goes on: its next change is made and read back.
      const std::string Next = People[Person].Situation == "In" ? "Gone For The Day" : "In";
      StatusChange(Pr, Person, Next, What + ", the next change");
      EXPECT_EQ(People[Person].Situation, Next) << What;
      if (HasFailure()) std::fprintf(stderr, "%s", Trace.c_str());
      Trace.clear();
    }
  }
  CheckFolder("afterwards");
}

// What each program tells of a status change and a check-in that the share fails at any one of its
// calls (each errno of a lost share in turn, the share down until the change gave up): at most one
// box, saying that the folder cannot be reached, never the text of an unforeseen failure ("Could
// not write record", "collecting info"); a failure that escapes the change is one the programs'
// handler tells as the folder out of reach. Each call is failed twice: in a change that starts as
// after one that went through, and in the change right after that failed one (which first mends
// what the failure left); with the share back, the program's next change is made.
TEST_F(DiskFullProgramsTest, AChangeTheShareFailsAtAnyCallIsToldOnceAsTheFolderOutOfReach) {
  const size_t Person = 3;
  // The person's status as stored, made Status with the share up.
  const auto Make = [&](TProgram& Pr, const std::string& Status) {
    if (Pr.Board->State() != dsBrowse) Pr.Board->Cancel();
    if (StoredBoard().at(People[Person].Logon).Situation == Status) return;
    Position(Pr, People[Person]);
    const TStatusChangeResult Result = Status == "In" ? Pr.Module->Check_IN() : Pr.Module->CollectTheInfo(Status);
    ASSERT_EQ(Result, TStatusChangeResult::Recorded) << Trace;
  };
  for (TProgram& Pr : Programs) {
    for (const std::string& Status : {std::string("Lunch"), std::string("In")}) {
      const std::string From = Status == "In" ? "Vacation" : "In";
      SCOPED_TRACE(std::string(Pr.Name) + ", " + Status);
      // The change, from From, with the share failing at its call Call + 1 (counted: none fails).
      // Unless AfterFailed, it is first made to Status and back, so that it starts as after a
      // change that went through; AfterFailed, it comes right after a failed one and first mends
      // what that one left, in calls of its own, which the share fails then.
      const auto Change = [&](int Errno, UInt64 Call, bool AfterFailed) {
        if (!AfterFailed) Make(Pr, Status);
        if (HasFatalFailure()) return;
        Make(Pr, From);
        if (HasFatalFailure()) return;
        Position(Pr, People[Person]);
        ClearAnswer = false;
        DropShareAfterCalls(Errno, Call);
        try {
          Status == "In" ? Pr.Module->Check_IN() : Pr.Module->CollectTheInfo(Status);
        } catch (const Exception& E) {
          EXPECT_EQ(office::ClassifyFailure(E), office::TFolderEdge::FolderUnreachable) << E.Message;
        }
        DropShare(0);
      };
      Change(EIO, ~UInt64(0), false);
      const UInt64 Calls = CallsSinceShareArmed();
      ASSERT_GT(Calls, 0u);
      for (UInt64 N = 0; N < Calls && !HasFailure(); ++N) {
        for (const bool AfterFailed : {false, true}) {
          SCOPED_TRACE("the share lost at call " + std::to_string(N + 1) + " of " + std::to_string(Calls) +
                       (AfterFailed ? ", right after a change it failed" : ""));
          const size_t First = Boxes.size();
          Change(testsupport::LostShareErrno(N), N, AfterFailed);
          int Told = 0;
          for (size_t I = First; I < Boxes.size(); ++I) {
            if (Boxes[I] == ClearQuestion) continue;
            ++Told;
            EXPECT_TRUE(DialogTextMatches("*The in/out program folder cannot be reached*", Boxes[I])) << Boxes[I];
            for (const char* Unforeseen : {"Could not write record", "collecting info"})
              EXPECT_EQ(Boxes[I].find(Unforeseen), std::string::npos) << Boxes[I];
          }
          EXPECT_LE(Told, 1) << Trace;
        }
      }
    }
  }
}

// A name added on a full disk: the box says the disk is full and that nothing changed (not only
// the engine's words), no row is left behind, and with room again the same name is added once.
TEST_F(DiskFullProgramsTest, ANameAddedOnAFullDiskIsToldAsSuchAndAddedOnceWithRoom) {
  receptionist::TfrmNewUser Form(nullptr);
  Boxes.clear();
  Space->Fill();
  EXPECT_FALSE(Form.ProcessTheUser("Zed Fuller", "zfuller", "Sales"));
  ASSERT_EQ(Boxes.size(), 1u) << Trace;
  EXPECT_TRUE(DialogTextMatches("The disk that holds the in/out program folder is full*Nothing was changed.*", Boxes[0]))
      << Boxes[0];
  EXPECT_EQ(StoredBoard().count("ZFULLER"), 0u);
  Space->Free();
  EXPECT_TRUE(Form.ProcessTheUser("Zed Fuller", "zfuller", "Sales"));
  EXPECT_EQ(Boxes.size(), 1u);
  const std::map<std::string, TPerson> Board = StoredBoard();
  ASSERT_EQ(Board.count("ZFULLER"), 1u);
  EXPECT_EQ(Board.at("ZFULLER").Name, "Zed Fuller");
  EXPECT_EQ(Board.size(), People.size() + 1);
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "/Abrelo.dat"), "");
}

}  // namespace
}  // namespace diskfull_programs_test
