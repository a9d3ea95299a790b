// Fixtures a program's benchmarks share (a folder of tables, a board on the screen), made at first
// use and gone before main returns. Each thread's own objects (the file layer's, the engine's, Qt's)
// are destroyed when main returns, before the static objects: a fixture left to static destruction
// would close its tables and windows through that state after it is gone (a board writing its grid's
// layout through freed memory, the window layer ended after Qt's thread data).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace bench {

// A smoke run (INOUT_BENCH_SMOKE=1: CI runs every program so, to see that each still runs to its end)
// runs each benchmark once and briefly. A benchmark that sets its own length, repetitions or
// iterations passes them through these, which give the least in a smoke run.
inline bool Smoke() {
  static const bool On = [] {
    const char* V = std::getenv("INOUT_BENCH_SMOKE");
    return V != nullptr && V[0] == '1';
  }();
  return On;
}
inline double MinTime(double Seconds) { return Smoke() ? 0.001 : Seconds; }
inline int Repetitions(int N) { return Smoke() ? 1 : N; }
inline benchmark::IterationCount Iterations(benchmark::IterationCount N) { return Smoke() ? 1 : N; }
// A size (rows to fill, changes to make, milliseconds to run): Full when measuring, Small in a smoke
// run, which only has to reach every step of the benchmark.
inline int Sized(int Full, int Small) { return Smoke() ? Small : Full; }

inline std::vector<std::function<void()>>& EndWork() {
  static std::vector<std::function<void()>> Work;
  return Work;
}

// Has Fn run by EndFixtures, after the benchmarks and before main returns; the latest first.
inline void AtEnd(std::function<void()> Fn) { EndWork().push_back(std::move(Fn)); }

// Runs what AtEnd was given.
inline void EndFixtures() {
  auto& Work = EndWork();
  while (!Work.empty()) {
    std::function<void()> Fn = std::move(Work.back());
    Work.pop_back();
    Fn();
  }
}

// The program's one T, made at first use and destroyed by EndFixtures.
template <class T>
T& Fixture() {
  static T* Made = nullptr;
  if (Made == nullptr) {
    Made = new T;
    AtEnd([] {
      delete Made;
      Made = nullptr;
    });
  }
  return *Made;
}

// Has EndFixtures reset Kept (a fixture the program makes again for other settings). Call it once.
template <class T>
bool ResetAtEnd(std::unique_ptr<T>& Kept) {
  AtEnd([&Kept] { Kept.reset(); });
  return true;
}

// A benchmark program's main: the benchmarks asked for, then the fixtures ended.
inline int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  EndFixtures();
  return 0;
}

}  // namespace bench

#define INOUT_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv); }
