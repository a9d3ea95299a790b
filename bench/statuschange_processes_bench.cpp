// Several receptionist programs changing statuses on one folder at the same time: 2, 4 and 8
// processes, each with the receptionist's data module (its two sessions, the locker threads on),
// changing the statuses of its own people for a fixed time. Against the same number of processes
// doing the same three steps (the newest-row lookup, the history write, the board write) as one
// transaction each on one SQLite database in write-ahead-log mode.
//
// Counters: changes_per_s of the folder for the engine and for SQLite (changes recorded: a change
// that answered Busy or Failed is not counted, but counted in engine_not_recorded), and
// sqlite/engine (how many times more changes SQLite makes; below 1: the engine makes more).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchFixtures.h"
#include "bench/StatusBoard.h"
#include "engine/storage/VmxNet.h"
#include "framework/os/System.h"
#include "receptionist/uDataModule.h"

namespace {

constexpr int kPeople = 1000;
const int kHistoryRows = bench::Sized(100000, 1000);
// How long every process changes statuses, after all have opened their tables.
const int kRunMs = bench::Sized(3000, 200);
// Time the processes get to open their tables before the common start.
const int kStartDelayMs = bench::Sized(2500, 1000);

using Clock = std::chrono::steady_clock;

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

void WaitUntil(long long Ms) {
  while (NowMs() < Ms) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// What one process did: changes recorded, and changes tried that were not.
struct Counts {
  long Recorded = 0;
  long NotRecorded = 0;
};

// One process's part: changes of people Index, Index + Processes, ... from Start until Start + kRunMs.
Counts RunEngine(const std::string& Dir, int Index, int Processes, long long Start) {
  std::filesystem::current_path(Dir);
  benchsupport::AnswerDialogs();
  receptionist::Tdm1 Dm(nullptr);
  Dm.AfterConstruction();
  Dm.openTables();
  WaitUntil(Start);
  Counts C;
  for (long I = Index; NowMs() < Start + kRunMs; I += Processes) {
    const bool Recorded =
        benchsupport::StatusOut(Dm, benchsupport::Person(I, kPeople), I / kPeople % 2 ? "Lunch" : "In Meeting");
    ++(Recorded ? C.Recorded : C.NotRecorded);
  }
  return C;
}

Counts RunSqlite(const std::string& Dir, int Index, int Processes, long long Start) {
  benchsupport::TSqliteBoard Db(Dir + "/board.sqlite", true);
  WaitUntil(Start);
  Counts C;
  for (long I = Index; NowMs() < Start + kRunMs; I += Processes, ++C.Recorded) {
    Db.Exec("BEGIN IMMEDIATE");
    Db.StatusOut(benchsupport::Person(I, kPeople), I / kPeople % 2 ? "Lunch" : "In Meeting");
    Db.Exec("COMMIT");
  }
  return C;
}

// The folder with both sides' data, made once.
struct Folder {
  Folder() {
    Dir = GetTempPath() + "bench_statusprocesses_" + std::to_string(GetCurrentProcessId());
    benchsupport::MakeBoardFolder(Dir, kPeople, kHistoryRows);
  }
  ~Folder() { std::filesystem::remove_all(Dir); }
  std::string Dir;
};

Folder& Data() {
  return bench::Fixture<Folder>();
}

// Starts Processes copies of this program on Side ("engine" or "sqlite") and adds up their recorded
// changes per second; NotRecorded: how many changes they tried that were not recorded.
double ChangesPerSecond(const char* Side, int Processes, long& NotRecorded) {
  const long long Start = NowMs() + kStartDelayMs;
  std::vector<FILE*> Children;
  for (int P = 0; P < Processes; ++P) {
    const std::string Cmd = "'" + SelfPath() + "' --child " + Side + " '" + Data().Dir + "' " + std::to_string(P) +
                            " " + std::to_string(Processes) + " " + std::to_string(Start);
    Children.push_back(popen(Cmd.c_str(), "r"));
  }
  long Total = 0;
  NotRecorded = 0;
  for (FILE* C : Children) {
    long N = 0, Not = 0;
    if (C && std::fscanf(C, "%ld %ld", &N, &Not) == 2) {
      Total += N;
      NotRecorded += Not;
    }
    if (C) pclose(C);
  }
  return double(Total) * 1000.0 / kRunMs;
}

void BM_ProcessesChangingStatuses(benchmark::State& State) {
  Data();
  const int Processes = int(State.range(0));
  double Engine = 0, Sqlite = 0;
  long EngineNot = 0, SqliteNot = 0;
  for (auto _ : State) {
    Engine = ChangesPerSecond("engine", Processes, EngineNot);
    Sqlite = ChangesPerSecond("sqlite", Processes, SqliteNot);
  }
  State.counters["engine_changes_per_s"] = Engine;
  State.counters["engine_not_recorded"] = double(EngineNot);
  State.counters["sqlite_changes_per_s"] = Sqlite;
  State.counters["sqlite/engine"] = Engine > 0 ? Sqlite / Engine : 0;
}
BENCHMARK(BM_ProcessesChangingStatuses)->Arg(2)->Arg(4)->Arg(8)->Iterations(bench::Iterations(1))->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // A child: --child engine|sqlite Folder Index Processes Start; prints its numbers of changes
  // recorded and not recorded.
  if (argc == 7 && std::strcmp(argv[1], "--child") == 0) {
    const std::string Side = argv[2], Dir = argv[3];
    const int Index = std::atoi(argv[4]), Processes = std::atoi(argv[5]);
    const long long Start = std::atoll(argv[6]);
    const Counts C =
        Side == "engine" ? RunEngine(Dir, Index, Processes, Start) : RunSqlite(Dir, Index, Processes, Start);
    std::printf("%ld %ld\n", C.Recorded, C.NotRecorded);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::EndFixtures();
  return 0;
}
