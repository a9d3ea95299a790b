// What a status change costs when another program changed the folder just before it: two
// receptionist programs on one folder take turns (each change of one follows a change of the
// other), against one program making the same changes one after the other. Each program times only
// its own changes, not the wait for its turn, so the difference is what a program redoes because
// another one changed the tables: following the change counter, reading again what it had cached,
// finding the other's journals.
//
// Counters: us_per_change of one program alone and of two taking turns, and turn_extra_us (the
// difference). SQLite in write-ahead-log mode does the same turns, as one transaction per change
// (BM_TakingTurns_Sqlite).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchFixtures.h"
#include "bench/StatusBoard.h"
#include "framework/os/System.h"
#include "receptionist/uDataModule.h"

namespace {

constexpr int kPeople = 1000;
const int kHistoryRows = bench::Sized(100000, 1000);
// Changes each side makes before the timed ones (tables opened, caches filled) and timed ones.
const int kWarmChanges = bench::Sized(50, 5);
const int kTimedChanges = bench::Sized(1500, 20);

using Clock = std::chrono::steady_clock;

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// One side of the turns. It makes a change whenever a byte arrives on In (at once when In is -1),
// then writes a byte to Out (nothing when -1). People Index, Index + Step, ...; answers the
// microseconds its timed changes took.
template <class TChange>
double TakeTurns(int In, int Out, TChange&& Change) {
  double Us = 0;
  char Token = 0;
  for (int N = 0; N < kWarmChanges + kTimedChanges; ++N) {
    if (In >= 0 && read(In, &Token, 1) != 1) return -1;
    const auto T0 = Clock::now();
    Change(N);
    if (N >= kWarmChanges) Us += std::chrono::duration<double, std::micro>(Clock::now() - T0).count();
    if (Out >= 0 && write(Out, &Token, 1) != 1) return -1;
  }
  return Us;
}

double RunEngine(const std::string& Dir, int Index, int Step, int In, int Out) {
  std::filesystem::current_path(Dir);
  benchsupport::AnswerDialogs();
  receptionist::Tdm1 Dm(nullptr);
  Dm.AfterConstruction();
  Dm.openTables();
  return TakeTurns(In, Out, [&](int N) {
    const long I = Index + long(N) * Step;
    benchsupport::StatusOut(Dm, benchsupport::Person(I, kPeople), I / kPeople % 2 ? "Lunch" : "In Meeting");
  });
}

double RunSqlite(const std::string& Dir, int Index, int Step, int In, int Out) {
  benchsupport::TSqliteBoard Db(Dir + "/board.sqlite", true);
  return TakeTurns(In, Out, [&](int N) {
    const long I = Index + long(N) * Step;
    Db.Exec("BEGIN IMMEDIATE");
    Db.StatusOut(benchsupport::Person(I, kPeople), I / kPeople % 2 ? "Lunch" : "In Meeting");
    Db.Exec("COMMIT");
  });
}

// The folder with both sides' data, made once. BENCH_TURNS_FOLDER names a folder to use instead,
// made when it is not there and kept afterwards (for profiling the turns without the fill).
struct Folder {
  Folder() {
    const char* Given = std::getenv("BENCH_TURNS_FOLDER");
    // A smoke run's folder is smaller: it never keeps it for a measured run to find.
    Keep = Given != nullptr && *Given != 0 && !bench::Smoke();
    Dir = Keep ? std::string(Given) : GetTempPath() + "bench_statusturns_" + std::to_string(GetCurrentProcessId());
    if (Keep && std::filesystem::exists(Dir + "/board.sqlite")) return;
    benchsupport::MakeBoardFolder(Dir, kPeople, kHistoryRows);
  }
  ~Folder() {
    if (!Keep) std::filesystem::remove_all(Dir);
  }
  std::string Dir;
  bool Keep = false;
};

Folder& Data() {
  return bench::Fixture<Folder>();
}

// Starts a copy of this program as side Side of the turns; its answer comes on the pipe Result.
pid_t StartChild(const char* Side, int Index, int Step, int In, int Out, int Result, const std::vector<int>& Close) {
  const std::string Self = SelfPath();
  const std::vector<std::string> Args = {Self, "--child", Side, Data().Dir, std::to_string(Index), std::to_string(Step),
                                         std::to_string(In), std::to_string(Out), std::to_string(Result)};
  std::vector<char*> Argv;
  for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  const pid_t Pid = fork();
  if (Pid == 0) {
    for (int Fd : Close) close(Fd);
    execv(Self.c_str(), Argv.data());
    _exit(127);
  }
  return Pid;
}

double ReadResult(int Fd) {
  char Buf[64] = {};
  std::size_t Got = 0;
  while (Got < sizeof Buf - 1) {
    const ssize_t R = read(Fd, Buf + Got, sizeof Buf - 1 - Got);
    if (R <= 0) break;
    Got += std::size_t(R);
  }
  close(Fd);
  return std::atof(Buf);
}

// Microseconds per change of one side alone (Programs 1) or of two taking turns (Programs 2).
double UsPerChange(const char* Side, int Programs) {
  if (Programs == 1) {
    int Result[2];
    if (pipe(Result) != 0) return 0;
    const pid_t Pid = StartChild(Side, 0, 1, -1, -1, Result[1], {Result[0]});
    close(Result[1]);
    const double Us = ReadResult(Result[0]);
    waitpid(Pid, nullptr, 0);
    return Us / kTimedChanges;
  }
  // AToB carries the turn from the first side to the second, BToA back; the first starts.
  int AToB[2], BToA[2], ResultA[2], ResultB[2];
  if (pipe(AToB) != 0 || pipe(BToA) != 0 || pipe(ResultA) != 0 || pipe(ResultB) != 0) return 0;
  const char Start = 0;
  const pid_t A = StartChild(Side, 0, 2, BToA[0], AToB[1], ResultA[1],
                             {AToB[0], BToA[1], ResultA[0], ResultB[0], ResultB[1]});
  const pid_t B = StartChild(Side, 1, 2, AToB[0], BToA[1], ResultB[1],
                             {AToB[1], BToA[0], ResultA[0], ResultA[1], ResultB[0]});
  for (int Fd : {AToB[0], AToB[1], BToA[0], ResultA[1], ResultB[1]}) close(Fd);
  if (write(BToA[1], &Start, 1) != 1) return 0;
  const double Us = ReadResult(ResultA[0]) + ReadResult(ResultB[0]);
  close(BToA[1]);
  waitpid(A, nullptr, 0);
  waitpid(B, nullptr, 0);
  return Us / (2 * kTimedChanges);
}

// Side: "engine" or "sqlite".
void TakingTurns(benchmark::State& State, const char* Side) {
  Data();
  double Alone = 0, Turns = 0;
  for (auto _ : State) {
    Alone = UsPerChange(Side, 1);
    Turns = UsPerChange(Side, 2);
  }
  State.counters["us_per_change_alone"] = Alone;
  State.counters["us_per_change_turns"] = Turns;
  State.counters["turn_extra_us"] = Turns - Alone;
}
void BM_TakingTurns_Engine(benchmark::State& State) { TakingTurns(State, "engine"); }
void BM_TakingTurns_Sqlite(benchmark::State& State) { TakingTurns(State, "sqlite"); }
BENCHMARK(BM_TakingTurns_Engine)->Iterations(bench::Iterations(1))->Unit(benchmark::kSecond);
BENCHMARK(BM_TakingTurns_Sqlite)->Iterations(bench::Iterations(1))->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // A side: --child engine|sqlite Folder Index Step In Out Result; writes its microseconds to Result.
  if (argc == 9 && std::strcmp(argv[1], "--child") == 0) {
    const std::string Side = argv[2], Dir = argv[3];
    const int Index = std::atoi(argv[4]), Step = std::atoi(argv[5]);
    const int In = std::atoi(argv[6]), Out = std::atoi(argv[7]), Result = std::atoi(argv[8]);
    const double Us =
        Side == "engine" ? RunEngine(Dir, Index, Step, In, Out) : RunSqlite(Dir, Index, Step, In, Out);
    const std::string Text = std::to_string(Us) + "\n";
    if (write(Result, Text.data(), Text.size()) < 0) return 1;
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::EndFixtures();
  return 0;
}
