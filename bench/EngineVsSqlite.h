// Timing of one piece of work done by the engine and by SQLite in turn, in the same iterations of
// one benchmark, with the engine/SQLite ratio as a counter.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace benchsupport {

// Runs Setup(I) (not timed), then Engine(I) and Sqlite(I) (each timed) for every iteration I.
// The side timed first meets the caches as the setup (another process's work, a pause) left them,
// and the second side finds them warmed: the two take turns at going first.
// Counters: engine_us and sqlite_us per iteration, and engine/sqlite (below 1: the engine is faster).
template <class S, class E, class Q>
void CompareWithSetup(benchmark::State& State, S Setup, E Engine, Q Sqlite) {
  using Clock = std::chrono::steady_clock;
  double engineNs = 0, sqliteNs = 0;
  long n = 0;
  auto timed = [](auto& Work, long I) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(Work(I));
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  };
  for (auto _ : State) {
    Setup(n);
    if (n % 2 == 0) {
      engineNs += timed(Engine, n);
      sqliteNs += timed(Sqlite, n);
    } else {
      sqliteNs += timed(Sqlite, n);
      engineNs += timed(Engine, n);
    }
    ++n;
  }
  if (n == 0) return;
  State.counters["engine_us"] = engineNs / 1000.0 / double(n);
  State.counters["sqlite_us"] = sqliteNs / 1000.0 / double(n);
  State.counters["engine/sqlite"] = sqliteNs > 0 ? engineNs / sqliteNs : 0;
}

template <class E, class Q>
void Compare(benchmark::State& State, E Engine, Q Sqlite) {
  CompareWithSetup(State, [](long) {}, Engine, Sqlite);
}

}  // namespace benchsupport
