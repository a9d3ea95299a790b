// Eight programs of both kinds change statuses on one folder while the test kills one of them with
// SIGKILL several times a second and starts it again; some kills hit the program in the middle of a
// change (holding the status-change lock). Each program changes only its own person, so the
// person's changes have one order. Afterwards: no completed change is lost, no TheRecNo is doubled,
// every table and index is consistent, nobody has more than one open history row, and one more
// change of everyone succeeds and leaves the board showing the newest history row of everybody.
#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "AppFolderFixture.h"
#include "receptionist/uDataModule.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RelationTestSupport.h"

namespace {

using namespace apptest;
using Clock = std::chrono::steady_clock;

constexpr auto TortureTime = std::chrono::seconds(60);
constexpr int KillEveryMs = 250;

// One of the eight programs and what it said about its person.
struct TDesk {
  std::string Module;
  std::string Person;
  std::unique_ptr<testsupport::TChildProcess> Program;
  std::string LastDone;              // the status of the last completed change ("" none yet)
  std::string Started;               // a change started and not yet reported
  std::set<std::string> Unfinished;  // statuses of changes cut short since LastDone
  int Done = 0, Failed = 0, Kills = 0;
  unsigned Seed = 0;
  bool Working = false;  // a change started since the program's last start

  void Start(const std::string& Dir) {
    Program = std::make_unique<testsupport::TChildProcess>(
        "crash_helper", std::vector<std::string>{Dir, Module, "loop", std::to_string(Seed++), Person});
  }
  // Takes in every line the program printed so far; with TimeoutMs, also what it prints until it
  // ends or stays silent that long.
  void Drain(int TimeoutMs = 0) {
    while (Program) {
      const std::optional<std::string> Line = Program->ReadLine(TimeoutMs);
      if (!Line) return;
      std::istringstream In(*Line);
      std::string Word, Name, Status;
      std::getline(In, Word, '\t');
      std::getline(In, Name, '\t');
      std::getline(In, Status);
      if (Word == "start") {
        Started = Status;
        Working = true;
      } else if (Word == "done") {
        LastDone = Status;
        Unfinished.clear();
        Started.clear();
        ++Done;
      } else if (Word == "failed") {
        // A failed change may have got as far as its history row.
        Unfinished.insert(Status);
        Started.clear();
        ++Failed;
      }
    }
  }
  void Kill() {
    Program->Kill(SIGKILL);
    Program->Wait();
    Drain();
    if (!Started.empty()) Unfinished.insert(Started);
    Started.clear();
    Working = false;
    ++Kills;
  }
};

class CrashTortureTest : public AppFolderTest {};

TEST_F(CrashTortureTest, KilledProgramsLoseNoCompletedChangeAndLeaveTheTablesWhole) {
  SetClock(nullptr);
  Dialogs->Driver = [](const TDialogRequest&) -> std::optional<TDialogAnswer> {
    TDialogAnswer A;
    A.Result = mrNo;  // the question about clearing comments; every other box is counted below
    return A;
  };
  const std::vector<std::string> People{"Ann Peel", "Bob Marsh", "Cid Vale", "Dee Front",
                                        "Eve Stone", "Fay Green", "Gus Hill", "Hal Brook"};
  {
    receptionist::Tdm1 Dm(nullptr);
    Dm.AfterConstruction();
    Dm.openTables();
    AddPeopleIn(*Dm.mainTblAbrelo1, People);
  }
  std::vector<TDesk> Desks(People.size());
  for (size_t I = 0; I < Desks.size(); ++I) {
    Desks[I].Module = I % 2 == 0 ? "receptionist" : "individual";
    Desks[I].Person = People[I];
    Desks[I].Seed = unsigned(I * 1000);
    Desks[I].Start(Dir);
  }

  std::mt19937 Random(18);
  const Clock::time_point End = Clock::now() + TortureTime;
  Clock::time_point NextKill = Clock::now() + std::chrono::milliseconds(KillEveryMs);
  int Aimed = 0;
  while (Clock::now() < End) {
    for (TDesk& D : Desks) D.Drain();
    if (Clock::now() >= NextKill) {
      NextKill += std::chrono::milliseconds(KillEveryMs);
      // Only programs that got as far as a change are killed (a program still starting would
      // never get there); every other kill goes to one in the middle of a change.
      std::vector<TDesk*> Working, Busy;
      for (TDesk& D : Desks) {
        if (D.Working) Working.push_back(&D);
        if (D.Working && !D.Started.empty()) Busy.push_back(&D);
      }
      if (Working.empty()) continue;
      TDesk* Victim = Working[Random() % Working.size()];
      if (Random() % 2 == 0 && !Busy.empty()) {
        Victim = Busy[Random() % Busy.size()];
        ++Aimed;
      }
      Victim->Kill();
      Victim->Start(Dir);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The programs end after their current change once their input closes. What they report until
  // then counts like everything before: a change completed now is the person's newest.
  for (TDesk& D : Desks) D.Program->CloseInput();
  for (TDesk& D : Desks) {
    D.Drain(120000);
    EXPECT_TRUE(D.Started.empty()) << D.Person << ": " << D.Started << " neither done nor failed";
    EXPECT_EQ(D.Program->Wait(), 0) << D.Person;
    D.Program.reset();
  }

  int Done = 0, Failed = 0, Kills = 0;
  for (const TDesk& D : Desks) {
    Done += D.Done;
    Failed += D.Failed;
    Kills += D.Kills;
  }
  EXPECT_GT(Kills, 10);
  EXPECT_GT(Aimed, 3);
  EXPECT_GT(Done, 16) << "the programs hardly got anything done";

  for (const char* T : {"Abrelo.dat", "EventLog.dat", "Choices.dat", "BackAt.dat"})
    EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "/" + T), "") << T;

  receptionist::Tdm1 Dm(nullptr);
  Dm.AfterConstruction();
  Dm.openTables();
  // Board and history of everybody. Without Expected: the last completed change, or for a person
  // whose program was cut short after it, the history may show one of the changes cut short.
  auto Check = [&](const std::string& When, const std::map<std::string, std::string>& Expected) {
    std::map<std::string, std::vector<THistoryRow>> ByName;
    std::set<Integer> Numbers;
    for (const THistoryRow& R : HistoryRows(Dm.eventlogTblEventLog1)) {
      EXPECT_TRUE(Numbers.insert(R.RecNo).second) << When << ": TheRecNo " << R.RecNo << " twice";
      ByName[R.Logon].push_back(R);
    }
    Dm.mainTblAbrelo1->Refresh();
    for (const TDesk& D : Desks) {
      SCOPED_TRACE(When + ": " + D.Person);
      const std::vector<THistoryRow>& Rows = ByName[D.Person];
      int Open = 0;
      for (const THistoryRow& R : Rows) Open += R.Open ? 1 : 0;
      EXPECT_LE(Open, 1);
      ASSERT_TRUE(Dm.mainTblAbrelo1->Locate("EmpName", Variant(D.Person), TLocateOptions{}));
      const std::string Board = Dm.mainTblAbrelo1->FieldByName("Situation")->AsString();
      const std::string Newest = !Rows.empty() && Rows.back().Open ? Rows.back().Situation : "In";
      const std::string Last = D.LastDone.empty() ? "In" : D.LastDone;
      if (!Expected.empty()) {
        EXPECT_EQ(Board, Expected.at(D.Person));
        EXPECT_EQ(Newest, Expected.at(D.Person));
      } else if (D.Unfinished.empty()) {
        EXPECT_EQ(Board, Last);
        EXPECT_EQ(Newest, Last);
      } else {
        std::set<std::string> May = D.Unfinished;
        May.insert(Last);
        EXPECT_TRUE(May.count(Newest)) << "history shows " << Newest;
      }
    }
  };
  Check("after the kills", {});

  // One more change of everybody: out for whoever is in, in for the others.
  std::vector<std::string> Boxes;
  Dialogs->Driver = [&](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
    // A minute of changes on a fast machine can pass the history's size warning, which the
    // program rightly shows; any other box means a change went wrong.
    const bool SizeWarning = R.Text.rfind("Warning!  There are more than 15,000 records", 0) == 0;
    if (R.Text != "Do you wish to have the notes or comments cleared?" && !SizeWarning) Boxes.push_back(R.Text);
    TDialogAnswer A;
    A.Result = mrNo;
    return A;
  };
  std::map<std::string, std::string> Expected;
  for (const TDesk& D : Desks) {
    ASSERT_TRUE(Dm.mainTblAbrelo1->Locate("EmpName", Variant(D.Person), TLocateOptions{}));
    const bool In = Dm.mainTblAbrelo1->FieldByName("Situation")->AsString() == "In";
    if (In) Dm.CollectTheInfo("Vacation");
    else Dm.Check_IN();
    Expected[D.Person] = In ? "Vacation" : "In";
  }
  EXPECT_TRUE(Boxes.empty()) << Boxes.front();
  Check("after one more change of everybody", Expected);
  RecordProperty("CompletedChanges", Done);
  RecordProperty("FailedChanges", Failed);
  RecordProperty("Kills", Kills);
}

}  // namespace
