// The history log's capacity: the receptionist's data module (its two sessions, the locker threads
// on) appends closed absences of 1,000 people to the programs' own history log until it holds
// 2,000,000 rows, in steps of 250,000, as the program appends them. After each step the newest-row
// lookup of the module's query component is timed. SQLite appends the same rows (one transaction
// per step) and answers the same lookup in the same run (the same query text, compiled at each
// lookup as the engine's is). The rows are the programs' shape: people in a pseudo-random order
// (benchsupport::HistoryRow).
//
// A step that fails (an index that cannot grow, an append refused) ends the benchmark with the
// error and the number of rows reached. The whole run takes several minutes.
//
// Counters: rows in the log at the end; append_us per row of the last step for the engine and
// SQLite; lookup_us at the end for both and their ratio.
//
// BM_NewestRowLookupBySize: the same lookup at log sizes from 10,000 to 800,000 rows (below).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchFixtures.h"
#include "bench/StatusBoard.h"
#include "framework/os/System.h"
#include "receptionist/uDataModule.h"
#include "programs/tables/AppTables.h"

namespace {

constexpr int kPeople = 1000;
constexpr long kRows = 2000000;
constexpr long kStep = 250000;
constexpr int kLookups = 200;

using Clock = std::chrono::steady_clock;

double MicrosecondsSince(Clock::time_point T0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - T0).count();
}

// Runs Body(Dm, Sql) in a new folder named Name plus the process id, the working folder while it
// runs: the receptionist's data module on the programs' tables and SQLite's database beside it,
// both with the board of kPeople filled and no history. The folder is removed afterwards.
template <typename TBody>
void WithFilledBoards(const std::string& Name, TBody Body) {
  benchsupport::AnswerDialogs();
  const std::string Dir = GetTempPath() + Name + std::to_string(GetCurrentProcessId());
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  apptables::CreateAppTables(Dir);
  const std::filesystem::path OldDir = std::filesystem::current_path();
  std::filesystem::current_path(Dir);
  {
    receptionist::Tdm1 Dm(nullptr);
    Dm.AfterConstruction();
    Dm.openTables();
    benchsupport::FillBoard(Dm, kPeople, 0);
    benchsupport::TSqliteBoard Sql(Dir + "/board.sqlite", false);
    Sql.Fill(kPeople, 0);
    Body(Dm, Sql);
  }
  std::filesystem::current_path(OldDir);
  std::filesystem::remove_all(Dir);
}

void BM_HistoryLogToTwoMillionRows(benchmark::State& State) {
  // A smoke run appends two small steps only.
  const long kRows = bench::Smoke() ? 20000 : ::kRows, kStep = bench::Smoke() ? 10000 : ::kStep;
  WithFilledBoards("bench_capacity_", [&](receptionist::Tdm1& Dm, benchsupport::TSqliteBoard& Sql) {
    long Rows = 0;
    double EngineAppendUs = 0, SqliteAppendUs = 0, EngineLookupUs = 0, SqliteLookupUs = 0;
    for (auto _ : State) {
      try {
        for (Rows = 0; Rows < kRows; Rows += kStep) {
          auto T0 = Clock::now();
          benchsupport::AppendHistory(Dm, kPeople, Rows, kStep);
          EngineAppendUs = MicrosecondsSince(T0) / double(kStep);
          T0 = Clock::now();
          Sql.FillHistory(kPeople, Rows, kStep);
          SqliteAppendUs = MicrosecondsSince(T0) / double(kStep);

          T0 = Clock::now();
          for (int I = 0; I < kLookups; ++I)
            benchmark::DoNotOptimize(benchsupport::NewestRowByQuery(Dm, benchsupport::Person(I * 7, kPeople)));
          EngineLookupUs = MicrosecondsSince(T0) / kLookups;
          T0 = Clock::now();
          for (int I = 0; I < kLookups; ++I)
            benchmark::DoNotOptimize(Sql.NewestRowNumber(benchsupport::Person(I * 7, kPeople)));
          SqliteLookupUs = MicrosecondsSince(T0) / kLookups;
          std::fprintf(stderr, "%ld rows: append %.0f us/row (SQLite %.1f), lookup %.0f us (SQLite %.1f)\n",
                       Rows + kStep, EngineAppendUs, SqliteAppendUs, EngineLookupUs, SqliteLookupUs);
        }
      } catch (const std::exception& E) {
        State.SkipWithError(("stopped after " + std::to_string(Rows) + " rows: " + E.what()).c_str());
        break;
      }
    }
    Dm.eventlogTblEventLog1->Open();
    State.counters["rows"] = double(Dm.eventlogTblEventLog1->RecordCount());
    Dm.eventlogTblEventLog1->Close();
    State.counters["engine_append_us"] = EngineAppendUs;
    State.counters["sqlite_append_us"] = SqliteAppendUs;
    State.counters["engine_lookup_us"] = EngineLookupUs;
    State.counters["sqlite_lookup_us"] = SqliteLookupUs;
    State.counters["lookup engine/sqlite"] = SqliteLookupUs > 0 ? EngineLookupUs / SqliteLookupUs : 0;
  });
}
BENCHMARK(BM_HistoryLogToTwoMillionRows)->Iterations(bench::Iterations(1))->Unit(benchmark::kSecond);

// The newest-row lookup at log sizes from 10,000 to 800,000 rows, both sides appended to each size
// in turn in one folder; at each size the median of five rounds of kLookups lookups. Counters per
// size: engine_us_<rows>, sqlite_us_<rows> and ratio_<rows> (engine/SQLite), so that a lookup that
// grows with the log shows beside SQLite's, which does not.
void BM_NewestRowLookupBySize(benchmark::State& State) {
  const std::vector<long> Sizes = bench::Smoke() ? std::vector<long>{10000, 20000}
                                                 : std::vector<long>{10000, 50000, 100000, 200000, 400000, 800000};
  WithFilledBoards("bench_capacity_sizes_", [&](receptionist::Tdm1& Dm, benchsupport::TSqliteBoard& Sql) {
    auto Median = [](std::vector<double> V) {
      std::sort(V.begin(), V.end());
      return V[V.size() / 2];
    };
    for (auto _ : State) {
      long Rows = 0;
      for (const long Size : Sizes) {
        benchsupport::AppendHistory(Dm, kPeople, Rows, Size - Rows);
        Sql.FillHistory(kPeople, Rows, Size - Rows);
        Rows = Size;
        std::vector<double> Engine, Sqlite;
        for (int Round = 0; Round < 5; ++Round) {
          auto T0 = Clock::now();
          for (int I = 0; I < kLookups; ++I)
            benchmark::DoNotOptimize(benchsupport::NewestRowByQuery(Dm, benchsupport::Person(I * 7, kPeople)));
          Engine.push_back(MicrosecondsSince(T0) / kLookups);
          T0 = Clock::now();
          for (int I = 0; I < kLookups; ++I)
            benchmark::DoNotOptimize(Sql.NewestRowNumber(benchsupport::Person(I * 7, kPeople)));
          Sqlite.push_back(MicrosecondsSince(T0) / kLookups);
        }
        const double E = Median(Engine), Q = Median(Sqlite);
        const std::string N = std::to_string(Size / 1000) + "k";
        State.counters["engine_us_" + N] = E;
        State.counters["sqlite_us_" + N] = Q;
        State.counters["ratio_" + N] = Q > 0 ? E / Q : 0;
        std::fprintf(stderr, "%ld rows: lookup %.1f us (SQLite %.1f), %.2f\n", Size, E, Q, Q > 0 ? E / Q : 0);
      }
    }
  });
}
BENCHMARK(BM_NewestRowLookupBySize)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

INOUT_BENCHMARK_MAIN();
