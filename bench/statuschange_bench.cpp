// The receptionist's data module on a folder of the programs' own tables (1,000 people, one in five
// with a note, 100,000 history rows), run as the program runs it: its two sessions, the locker
// thread of every lock file on. Against SQLite doing the same steps on the same kind of data in the
// same run:
//   - one status change out (the newest-row lookup, the history write and the board write),
//   - one check-in (the lookup, closing the history row, resetting the board row),
//   - the newest-row lookup alone through the module's query component (a change reads the row
//     from the history's indexes and runs the query only when they cannot answer),
//   - the board's re-read of every row and field, with nothing changed and after another program
//     changed one row.
// SQLite does each change in one transaction, as the engine does. The other program is a second
// process (a copy of this one) with its own data module and its own SQLite connection on the same
// files.
// The variants named ...NoLockerThread run the module with the locker thread off, which the
// programs never do; they show what the deferred release costs. The variants named ...OldFolder run
// on a folder made before the history's name and row number index: the lookup walks the person's
// rows, and each history append has one index fewer to write.
//
// Counters: engine_us and sqlite_us per piece of work, and their ratio engine/sqlite.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchFixtures.h"
#include "bench/OtherProgram.h"
#include "bench/EngineVsSqlite.h"
#include "bench/StatusBoard.h"
#include "engine/storage/VmxNet.h"
#include "framework/os/System.h"
#include "receptionist/uDataModule.h"
#include "programs/tables/AppTables.h"

namespace {

constexpr int kPeople = 1000;
constexpr int kHistoryRows = 100000;

std::string Person(long I) { return benchsupport::Person(I, kPeople); }
const char* OutStatus(long I) { return I / kPeople % 2 ? "Lunch" : "In Meeting"; }

// A folder of the programs' tables with the receptionist's data module open on it, and an SQLite
// database of the same rows in a folder of its own (its journal, made and deleted at every
// transaction, would otherwise count as a change of the tables' folder). LockerThread: whether the module's lock files run their
// locker threads; OldFolder: the history without its name and row number index.
class Folder {
 public:
  Folder(bool LockerThread, bool OldFolder) : Locker(LockerThread), Old(OldFolder) {
    benchsupport::AnswerDialogs();
    Dir = GetTempPath() + "bench_statuschange_" + std::to_string(GetCurrentProcessId()) + (Locker ? "_l" : "_n") +
          (Old ? "_old" : "");
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    apptables::CreateAppTables(Dir);
    if (Old) apptables::DropIndex(Dir, "EventLog.dat", "LogonRecNo.ind");
    Enter();
    Dm = std::make_unique<receptionist::Tdm1>(nullptr);
    Dm->AfterConstruction();
    Dm->openTables();
    benchsupport::FillBoard(*Dm, kPeople, kHistoryRows);
    std::filesystem::create_directories(Dir + "/sqlite");
    Sql = std::make_unique<benchsupport::TSqliteBoard>(Dir + "/sqlite/board.sqlite", false);
    Sql->Fill(kPeople, kHistoryRows);
    benchsupport::AddNotes(*Dm, *Sql, kPeople);
  }
  ~Folder() {
    Sql.reset();
    Enter();
    Dm.reset();
    std::filesystem::current_path(OldDir);
    std::filesystem::remove_all(Dir);
  }

  // Makes this folder the working folder (the module opens its tables by relative names) and the
  // locker-thread setting the one its tables open with.
  void Enter() {
    NoLockerThread = !Locker;
    if (OldDir.empty()) OldDir = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
  }

  bool Locker;
  bool Old;
  std::string Dir;
  std::filesystem::path OldDir;
  std::unique_ptr<receptionist::Tdm1> Dm;
  std::unique_ptr<benchsupport::TSqliteBoard> Sql;
};

// The folder of the settings asked for, made when a benchmark first needs it. The module's
// databases have fixed names, so the folder of other settings goes first.
Folder& Data(bool LockerThread, bool OldFolder = false) {
  static std::unique_ptr<Folder> F;
  static const bool Ended = bench::ResetAtEnd(F);
  (void)Ended;
  if (F && (F->Locker != LockerThread || F->Old != OldFolder)) F.reset();
  if (!F) F = std::make_unique<Folder>(LockerThread, OldFolder);
  F->Enter();
  return *F;
}

// Out statuses of people in turn: the first change of each opens a row, later ones overwrite it.
void StatusChange(benchmark::State& State, bool LockerThread, bool OldFolder = false) {
  Folder& F = Data(LockerThread, OldFolder);
  benchsupport::Compare(
      State,
      [&](long I) {
        benchsupport::StatusOut(*F.Dm, Person(I), OutStatus(I));
        return 0;
      },
      [&](long I) {
        F.Sql->Exec("BEGIN IMMEDIATE");
        F.Sql->StatusOut(Person(I), OutStatus(I));
        F.Sql->Exec("COMMIT");
        return 0;
      });
}

// A person out (not timed) comes back in.
void CheckIn(benchmark::State& State, bool LockerThread, bool OldFolder = false) {
  Folder& F = Data(LockerThread, OldFolder);
  benchsupport::CompareWithSetup(
      State,
      [&](long I) {
        benchsupport::StatusOut(*F.Dm, Person(I), "Lunch");
        F.Sql->StatusOut(Person(I), "Lunch");
      },
      [&](long) {
        F.Dm->Check_IN();
        return 0;
      },
      [&](long I) {
        F.Sql->Exec("BEGIN IMMEDIATE");
        F.Sql->CheckIn(Person(I));
        F.Sql->Exec("COMMIT");
        return 0;
      });
}

// The lookup of a person's newest history row through the module's query component.
void NewestRow(benchmark::State& State, bool LockerThread, bool OldFolder = false) {
  Folder& F = Data(LockerThread, OldFolder);
  benchsupport::Compare(
      State, [&](long I) -> long { return benchsupport::NewestRowByQuery(*F.Dm, Person(I * 7)); },
      [&](long I) -> long {
        bool Open = false;
        return long(F.Sql->NewestRow(Person(I * 7), Open));
      });
}

// The other program: a copy of this one on the folder Dir, with a receptionist's data module and an
// SQLite connection of its own. Each command byte is answered with one byte once the work is done
// and the program has let go of its locks (its locker thread releases them 10 ms after the last use).
//   'B': one board row's return time changed through the engine; 'Q': the same in SQLite.
constexpr auto kQuiet = std::chrono::milliseconds(25);

int RunOther(const std::string& Dir, int In, int Out) {
  std::filesystem::current_path(Dir);
  benchsupport::AnswerDialogs();
  receptionist::Tdm1 Dm(nullptr);
  Dm.AfterConstruction();
  Dm.openTables();
  TVmxTable* Board = Dm.eventlogTblAbrelo1;
  Board->Open();
  benchsupport::TSqliteBoard Sql(Dir + "/sqlite/board.sqlite", false);
  long N = 0;
  char C = 0;
  while (read(In, &C, 1) == 1) {
    const std::string Name = Person(N * 13);
    const std::string BackAt = std::to_string(N % 100);
    if (C == 'B') {
      Board->Locate("EmpName", Variant(Name), TLocateOptions{});
      Board->Edit();
      Board->FieldByName("Back_At")->SetAsString(BackAt);
      Board->Post();
    } else if (C == 'Q') {
      Sql.Exec("UPDATE Abrelo SET Back_At = '" + BackAt + "' WHERE EmpName = '" + Name + "'");
      ++N;
    }
    std::this_thread::sleep_for(kQuiet);
    if (write(Out, &C, 1) != 1) break;
  }
  return 0;
}

using TOther = benchsupport::TOtherProgram;

// The board's refresh: every field of every row read again. OneChanged: before each re-read (not
// timed) the other program changes one row on both sides.
void BoardReread(benchmark::State& State, bool LockerThread, bool OneChanged) {
  Folder& F = Data(LockerThread);
  TVmxTable* Board = F.Dm->mainTblAbrelo1;
  std::unique_ptr<TOther> Other;
  if (OneChanged) Other = std::make_unique<TOther>(F.Dir);
  benchsupport::CompareWithSetup(
      State,
      [&](long) {
        if (!OneChanged) return;
        Other->Do('B');
        Other->Do('Q');
      },
      [&](long) {
        Board->Refresh();
        long Chars = 0;
        for (Board->First(); !Board->Eof(); Board->Next())
          for (Integer C = 0; C < Board->FieldCount(); ++C) Chars += long((*Board->Fields())[C]->AsString().size());
        return Chars;
      },
      [&](long) { return F.Sql->ReadBoard(); });
}

void BM_StatusChange(benchmark::State& S) { StatusChange(S, true); }
void BM_StatusChangeNoLockerThread(benchmark::State& S) { StatusChange(S, false); }
void BM_CheckIn(benchmark::State& S) { CheckIn(S, true); }
void BM_CheckInNoLockerThread(benchmark::State& S) { CheckIn(S, false); }
void BM_NewestRowLookup(benchmark::State& S) { NewestRow(S, true); }
void BM_BoardRereadUnchanged(benchmark::State& S) { BoardReread(S, true, false); }
void BM_BoardRereadOneChanged(benchmark::State& S) { BoardReread(S, true, true); }
void BM_StatusChangeOldFolder(benchmark::State& S) { StatusChange(S, true, true); }
void BM_CheckInOldFolder(benchmark::State& S) { CheckIn(S, true, true); }
void BM_NewestRowLookupOldFolder(benchmark::State& S) { NewestRow(S, true, true); }

BENCHMARK(BM_StatusChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckIn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewestRowLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardRereadUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardRereadOneChanged)->Iterations(bench::Iterations(200))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusChangeNoLockerThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInNoLockerThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusChangeOldFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInOldFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewestRowLookupOldFolder)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--other") == 0) return RunOther(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::EndFixtures();
  return 0;
}
