// Timing of one piece of work done by the engine and by SQLite in turn, in the same iterations of
// one benchmark, with the engine/SQLite ratio as a counter.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace benchsupport {

// Runs Setup(I) (not timed), then Engine(I) and Sqlite(I) (each timed) for every iteration I.
// Counters: engine_us and sqlite_us per iteration, and engine/sqlite (below 1: the engine is faster).
template <class S, class E, class Q>
void CompareWithSetup(benchmark::State& State, S Setup, E Engine, Q Sqlite) {
  using Clock = std::chrono::steady_clock;
  double engineNs = 0, sqliteNs = 0;
  long n = 0;
  for (auto _ : State) {
    Setup(n);
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(Engine(n));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(Sqlite(n));
    const auto t2 = Clock::now();
    engineNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    sqliteNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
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
