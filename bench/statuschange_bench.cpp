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
// SQLite does each change in one transaction, as the engine does, on the same indexes (the
// history's five beside its row numbers, as the engine keeps six index files), its statements'
// text naming the change's values and compiled at each change, as the module's query component
// is given new text at each lookup. The history is written as the programs write it: 1,000 people
// in a pseudo-random order, each person's rows spread over the log (benchsupport::HistoryRow).
// The variants named ...SqlitePreparedOnce give SQLite statements prepared once and bound (what
// the comparison used to be); BM_NewestRowLookupHistoryInTurn runs the lookup on a history of
// everybody in turn. The other program is a second process (a copy of this one) with its own data
// module and its own SQLite connection on the same files.
// The variants named ...NoLockerThread run the module with the locker thread off, which the
// programs never do; they show what the deferred release costs. The variants named ...OldFolder run
// on a folder made before the history's name and row number index: the lookup walks the person's
// rows, and each history append has one index fewer to write.
//
// The variants named ...Cold change 300 people who were not changed before in the process (the
// folder is made again when the people run out), each once, as a receptionist's changes come
// minutes apart: the pages a change needs are not in either side's caches yet. SQLite runs them in
// both modes on databases of the same rows: WAL (sqlite_wal_us, engine/wal) and rollback with sync
// off (sqlite_us, engine/sqlite).
//
// BM_Memory: the memory a program holds at its peak, each side in a fresh process of its own (a copy
// of this one) on the folder: the data module with its board read (every row and field), 300
// people changed out and back in, each change with its newest-row lookup, and the history read as
// History Logs reads it (the row count, the name list, the first page in the name order, a
// person's rows to their last page, a month's rows: benchsupport::ReadHistoryAsLogWindow); SQLite
// doing the same on its database (WAL). BM_MemoryWithoutHistoryLogs leaves History Logs out. Counters: engine_MB and sqlite_MB, the peak resident memory of each process
// (the same program, so the same libraries), and engine/sqlite. Neither side starts the window
// system (a data module does not). BM_MemoryWindowSystemStarted: both sides start it first, as a
// program that shows its board does. BENCH_MEMORY_MAPS=1 prints each side's resident memory by
// mapping (each library's code and data, the heap) at its end.
//
// Counters: engine_us and sqlite_us per piece of work, and their ratio engine/sqlite.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchFixtures.h"
#include "bench/PeakMemory.h"
#include "bench/OtherProgram.h"
#include "bench/EngineVsSqlite.h"
#include "bench/StatusBoard.h"
#include "engine/storage/VmxNet.h"
#include "framework/os/System.h"
#include "receptionist/uDataModule.h"
#include "programs/tables/AppTables.h"

namespace {

constexpr int kPeople = 1000;
// A smoke run fills a tenth: it only has to reach every step.
const int kHistoryRows = bench::Sized(100000, 10000);

std::string Person(long I) { return benchsupport::Person(I, kPeople); }
const char* OutStatus(long I) { return I / kPeople % 2 ? "Lunch" : "In Meeting"; }

// A folder of the programs' tables with the receptionist's data module open on it, and an SQLite
// database of the same rows in a folder of its own (its journal, made and deleted at every
// transaction, would otherwise count as a change of the tables' folder). LockerThread: whether the module's lock files run their
// locker threads; OldFolder: the history without its name and row number index.
using benchsupport::THistoryShape;
using benchsupport::TStatements;

class Folder {
 public:
  Folder(bool LockerThread, bool OldFolder, THistoryShape HistoryShape)
      : Locker(LockerThread), Old(OldFolder), Shape(HistoryShape) {
    benchsupport::AnswerDialogs();
    Dir = GetTempPath() + "bench_statuschange_" + std::to_string(GetCurrentProcessId()) + (Locker ? "_l" : "_n") +
          (Old ? "_old" : "") + (Shape == THistoryShape::InTurn ? "_inturn" : "");
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    apptables::CreateAppTables(Dir);
    if (Old) apptables::DropIndex(Dir, "EventLog.dat", "LogonRecNo.ind");
    Enter();
    Dm = std::make_unique<receptionist::Tdm1>(nullptr);
    Dm->AfterConstruction();
    Dm->openTables();
    benchsupport::FillBoard(*Dm, kPeople, kHistoryRows, Shape);
    std::filesystem::create_directories(Dir + "/sqlite");
    Sql = std::make_unique<benchsupport::TSqliteBoard>(Dir + "/sqlite/board.sqlite", false);
    Sql->Fill(kPeople, kHistoryRows, Shape);
    benchsupport::AddNotes(*Dm, *Sql, kPeople);
    std::filesystem::create_directories(Dir + "/sqlite-wal");
    Wal = std::make_unique<benchsupport::TSqliteBoard>(Dir + "/sqlite-wal/board.sqlite", true);
    Wal->Fill(kPeople, kHistoryRows, Shape);
    Wal->Exec("BEGIN");
    for (long I = 0; I < kPeople; I += 5) {
      std::string Note = benchsupport::Note(I);
      Note.insert(Note.find('\''), 1, '\'');
      Wal->Exec("UPDATE Abrelo SET Job_Site = '" + Note + "' WHERE EmpName = '" + Person(I) + "'");
    }
    Wal->Exec("COMMIT");
    Wal->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    // Second connections to the same databases whose statements are prepared once and bound: what
    // the comparison was before the SQLite side compiled its statements' text at each change.
    SqlPrepared = std::make_unique<benchsupport::TSqliteBoard>(Dir + "/sqlite/board.sqlite", false,
                                                               TStatements::PreparedOnce);
    WalPrepared = std::make_unique<benchsupport::TSqliteBoard>(Dir + "/sqlite-wal/board.sqlite", true,
                                                               TStatements::PreparedOnce);
  }
  ~Folder() {
    SqlPrepared.reset();
    WalPrepared.reset();
    Sql.reset();
    Wal.reset();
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
  THistoryShape Shape;
  std::string Dir;
  std::filesystem::path OldDir;
  std::unique_ptr<receptionist::Tdm1> Dm;
  std::unique_ptr<benchsupport::TSqliteBoard> Sql;
  std::unique_ptr<benchsupport::TSqliteBoard> Wal;
  std::unique_ptr<benchsupport::TSqliteBoard> SqlPrepared;
  std::unique_ptr<benchsupport::TSqliteBoard> WalPrepared;
  // The first person not yet changed by a ...Cold benchmark, and whether other benchmarks have
  // worked on the folder (its caches are warm).
  long NextCold = 0;
  bool Warm = false;
};

// The folder of the settings asked for, made when a benchmark first needs it. The module's
// databases have fixed names, so the folder of other settings goes first.
// Anew: a new folder even when the one made has the settings.
// Cold: for a ...Cold benchmark, which needs people not changed before and caches not warmed by
// other benchmarks.
Folder& Data(bool LockerThread, bool OldFolder = false, bool Cold = false,
             THistoryShape Shape = THistoryShape::Shuffled) {
  static std::unique_ptr<Folder> F;
  static const bool Ended = bench::ResetAtEnd(F);
  (void)Ended;
  if (F && (F->Locker != LockerThread || F->Old != OldFolder || F->Shape != Shape ||
            (Cold && (F->Warm || F->NextCold >= kPeople))))
    F.reset();
  if (!F) F = std::make_unique<Folder>(LockerThread, OldFolder, Shape);
  if (!Cold) F->Warm = true;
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

// Runs Engine(I), Sqlite(I) and Wal(I) (each timed, taking turns at going first) for 300 people
// not changed before in the process, each once; Setup(I) (not timed) before each.
template <class S, class E, class Q, class W>
void CompareCold(benchmark::State& State, Folder*& F, S Setup, E Engine, Q Sqlite, W Wal) {
  using Clock = std::chrono::steady_clock;
  double Ns[3] = {0, 0, 0};
  long N = 0;
  for (auto _ : State) {
    if (F->NextCold >= kPeople) {
      // Every person has been changed: a new folder, its caches empty.
      State.PauseTiming();
      const bool Locker = F->Locker;
      F = &Data(Locker, false, true);
      State.ResumeTiming();
    }
    const long I = F->NextCold++;
    Setup(I);
    for (int K = 0; K < 3; ++K) {
      const int Side = (K + N) % 3;
      const auto T0 = Clock::now();
      if (Side == 0) benchmark::DoNotOptimize(Engine(I));
      else if (Side == 1) benchmark::DoNotOptimize(Sqlite(I));
      else benchmark::DoNotOptimize(Wal(I));
      Ns[Side] += std::chrono::duration<double, std::nano>(Clock::now() - T0).count();
    }
    ++N;
  }
  if (N == 0) return;
  State.counters["engine_us"] = Ns[0] / 1000.0 / double(N);
  State.counters["sqlite_us"] = Ns[1] / 1000.0 / double(N);
  State.counters["sqlite_wal_us"] = Ns[2] / 1000.0 / double(N);
  State.counters["engine/sqlite"] = Ns[1] > 0 ? Ns[0] / Ns[1] : 0;
  State.counters["engine/wal"] = Ns[2] > 0 ? Ns[0] / Ns[2] : 0;
}

// A status change out of 300 people not changed before (each once). Prepared: SQLite's statements
// prepared once and bound instead of compiled from their text at each change.
void StatusChangeCold(benchmark::State& State, bool Prepared) {
  Folder* F = &Data(true, false, true);
  auto Out = [&](benchsupport::TSqliteBoard& Sql, long I) {
    Sql.Exec("BEGIN IMMEDIATE");
    Sql.StatusOut(Person(I), "Lunch");
    Sql.Exec("COMMIT");
    return 0;
  };
  CompareCold(
      State, F, [](long) {},
      [&](long I) {
        if (!benchsupport::StatusOut(*F->Dm, Person(I), "Lunch")) State.SkipWithError("not recorded");
        return 0;
      },
      [&](long I) { return Out(Prepared ? *F->SqlPrepared : *F->Sql, I); },
      [&](long I) { return Out(Prepared ? *F->WalPrepared : *F->Wal, I); });
}

// A check-in of 300 people not changed before, each set out just before (not timed) by its own
// side.
void CheckInCold(benchmark::State& State) {
  Folder* F = &Data(true, false, true);
  auto In = [&](benchsupport::TSqliteBoard& Sql, long I) {
    Sql.Exec("BEGIN IMMEDIATE");
    Sql.CheckIn(Person(I));
    Sql.Exec("COMMIT");
    return 0;
  };
  CompareCold(
      State, F,
      [&](long I) {
        benchsupport::StatusOut(*F->Dm, Person(I), "Lunch");
        F->Sql->StatusOut(Person(I), "Lunch");
        F->Wal->StatusOut(Person(I), "Lunch");
      },
      [&](long) {
        F->Dm->Check_IN();
        return 0;
      },
      [&](long I) { return In(*F->Sql, I); }, [&](long I) { return In(*F->Wal, I); });
}

// The lookup of a person's newest history row through the module's query component; SQLite runs
// the same query text (Prepared: prepared once and bound). Shape: the order of the history's rows.
void NewestRow(benchmark::State& State, bool LockerThread, bool OldFolder = false,
               THistoryShape Shape = THistoryShape::Shuffled, bool Prepared = false) {
  Folder& F = Data(LockerThread, OldFolder, false, Shape);
  benchsupport::Compare(
      State, [&](long I) -> long { return benchsupport::NewestRowByQuery(*F.Dm, Person(I * 7)); },
      [&](long I) -> long { return long((Prepared ? F.SqlPrepared : F.Sql)->NewestRowNumber(Person(I * 7))); });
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

// The resident kilobytes of this process by mapping (a library's file, the heap, anonymous memory,
// the stacks), largest first, on stderr: what a side's memory is made of.
void PrintResidentByMapping(const std::string& Side) {
  std::ifstream Maps("/proc/self/smaps");
  std::map<std::string, long> Kb;
  std::string Line, Name;
  while (std::getline(Maps, Line)) {
    if (!Line.empty() && std::isxdigit(static_cast<unsigned char>(Line[0])) && Line.find('-') < 17) {
      std::istringstream Fields(Line);
      std::string Range, Perms, Offset, Dev, Inode;
      Fields >> Range >> Perms >> Offset >> Dev >> Inode;
      std::getline(Fields >> std::ws, Name);
      if (Name.empty()) Name = "[anonymous]";
      Name += Perms.find('x') != std::string::npos ? " (code)" : "";
    } else if (Line.rfind("Rss:", 0) == 0) {
      Kb[Name] += std::atol(Line.c_str() + 4);
    }
  }
  std::vector<std::pair<long, std::string>> BySize;
  long Total = 0;
  for (const auto& [N, K] : Kb) BySize.emplace_back(K, N), Total += K;
  std::sort(BySize.rbegin(), BySize.rend());
  std::fprintf(stderr, "%s: %ld kB resident now\n", Side.c_str(), Total);
  for (const auto& [K, N] : BySize)
    if (K >= 64) std::fprintf(stderr, "  %8ld kB  %s\n", K, N.c_str());
}

// The memory side of BM_Memory, in a process of its own: Side "engine" or "sqlite" on the folder Dir;
// prints the process's peak resident megabytes. A side ending in "+gui" starts the window system
// first, as a program showing its board does.
int RunMemory(std::string Side, const std::string& Dir) {
  auto Suffix = [&](const char* S) {
    const std::size_t N = std::strlen(S);
    if (Side.size() <= N || Side.compare(Side.size() - N, N, S) != 0) return false;
    Side.resize(Side.size() - N);
    return true;
  };
  const bool Gui = Suffix("+gui");
  const bool History = !Suffix("-nolog");
  if (Gui) InitApplication();
  std::filesystem::current_path(Dir);
  benchsupport::AnswerDialogs();
  long Chars = 0;
  if (Side == "engine") {
    receptionist::Tdm1 Dm(nullptr);
    Dm.AfterConstruction();
    Dm.openTables();
    TVmxTable* Board = Dm.mainTblAbrelo1;
    auto ReadBoard = [&] {
      Board->Refresh();
      for (Board->First(); !Board->Eof(); Board->Next())
        for (Integer C = 0; C < Board->FieldCount(); ++C) Chars += long((*Board->Fields())[C]->AsString().size());
    };
    ReadBoard();
    for (long I = 0; I < 300; ++I) {
      benchsupport::StatusOut(Dm, Person(I * 3), "Lunch");
      Dm.Check_IN();
    }
    if (History) Chars += benchsupport::ReadHistoryAsLogWindow(Dm, Person(17), 2);
    ReadBoard();
  } else {
    benchsupport::TSqliteBoard Sql(Dir + "/sqlite-wal/board.sqlite", true);
    Chars += Sql.ReadBoard();
    for (long I = 0; I < 300; ++I) {
      Sql.Exec("BEGIN IMMEDIATE");
      Sql.StatusOut(Person(I * 3), "Lunch");
      Sql.Exec("COMMIT");
      Sql.Exec("BEGIN IMMEDIATE");
      Sql.CheckIn(Person(I * 3));
      Sql.Exec("COMMIT");
    }
    if (History) Chars += Sql.ReadHistoryAsLogWindow(Person(17), 2);
    Chars += Sql.ReadBoard();
  }
  if (std::getenv("BENCH_MEMORY_MAPS")) PrintResidentByMapping(Side);
  std::printf("%.2f %ld\n", benchsupport::PeakMemoryMB(), Chars);
  return 0;
}

// The peak memory of a fresh process running RunMemory(Side) on the folder Dir, in megabytes.
double MemoryOf(const char* Side, const std::string& Dir) {
  const std::string Self = std::filesystem::read_symlink("/proc/self/exe").string();
  FILE* P = popen(("'" + Self + "' --memory " + Side + " '" + Dir + "'").c_str(), "r");
  double Mb = 0;
  long Chars = 0;
  if (P && std::fscanf(P, "%lf %ld", &Mb, &Chars) != 2) Mb = 0;
  if (P) pclose(P);
  return Mb;
}

void Memory(benchmark::State& State, bool Gui, bool History = true) {
  Folder& F = Data(true);
  double Engine = 0, Sqlite = 0;
  const std::string Tail = std::string(History ? "" : "-nolog") + (Gui ? "+gui" : "");
  for (auto _ : State) {
    Engine = MemoryOf(("engine" + Tail).c_str(), F.Dir);
    Sqlite = MemoryOf(("sqlite" + Tail).c_str(), F.Dir);
  }
  if (Engine == 0 || Sqlite == 0) State.SkipWithError("a side did not report");
  State.counters["engine_MB"] = Engine;
  State.counters["sqlite_MB"] = Sqlite;
  State.counters["engine/sqlite"] = Sqlite > 0 ? Engine / Sqlite : 0;
}

void BM_Memory(benchmark::State& S) { Memory(S, false); }
void BM_MemoryWithoutHistoryLogs(benchmark::State& S) { Memory(S, false, false); }
void BM_MemoryWindowSystemStarted(benchmark::State& S) { Memory(S, true); }
void BM_StatusChange(benchmark::State& S) { StatusChange(S, true); }
void BM_StatusChangeNoLockerThread(benchmark::State& S) { StatusChange(S, false); }
void BM_CheckIn(benchmark::State& S) { CheckIn(S, true); }
void BM_CheckInNoLockerThread(benchmark::State& S) { CheckIn(S, false); }
void BM_NewestRowLookup(benchmark::State& S) { NewestRow(S, true); }
void BM_NewestRowLookupSqlitePreparedOnce(benchmark::State& S) {
  NewestRow(S, true, false, THistoryShape::Shuffled, true);
}
void BM_NewestRowLookupHistoryInTurn(benchmark::State& S) { NewestRow(S, true, false, THistoryShape::InTurn); }
void BM_StatusChangeCold(benchmark::State& S) { StatusChangeCold(S, false); }
void BM_StatusChangeColdSqlitePreparedOnce(benchmark::State& S) { StatusChangeCold(S, true); }
void BM_CheckInCold(benchmark::State& S) { CheckInCold(S); }
void BM_BoardRereadUnchanged(benchmark::State& S) { BoardReread(S, true, false); }
void BM_BoardRereadOneChanged(benchmark::State& S) { BoardReread(S, true, true); }
void BM_StatusChangeOldFolder(benchmark::State& S) { StatusChange(S, true, true); }
void BM_CheckInOldFolder(benchmark::State& S) { CheckIn(S, true, true); }
void BM_NewestRowLookupOldFolder(benchmark::State& S) { NewestRow(S, true, true); }

BENCHMARK(BM_StatusChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckIn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewestRowLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewestRowLookupSqlitePreparedOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusChangeCold)->Iterations(bench::Iterations(300))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusChangeColdSqlitePreparedOnce)->Iterations(bench::Iterations(300))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckInCold)->Iterations(bench::Iterations(300))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryWithoutHistoryLogs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryWindowSystemStarted)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardRereadUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardRereadOneChanged)->Iterations(bench::Iterations(200))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusChangeNoLockerThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInNoLockerThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusChangeOldFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInOldFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewestRowLookupOldFolder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewestRowLookupHistoryInTurn)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--other") == 0) return RunOther(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc == 4 && std::strcmp(argv[1], "--memory") == 0) return RunMemory(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::EndFixtures();
  return 0;
}
