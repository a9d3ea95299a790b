// The main program of the benchmarks that need the window layer: an application on Qt's offscreen
// platform, and no system printers (printing goes to the PDF printer).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/BenchFixtures.h"
#include "framework/gui/Forms.h"
#include "framework/gui/PrinterDevMode.h"

inline int RunOffscreenBenchmarks(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InitApplication();
  SetSystemPrintersEnabled(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::EndFixtures();
  return 0;
}
