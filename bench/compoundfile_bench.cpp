// A table of 100,000 records inside a compound file (a database in one file) against the same table
// in a folder of files, in the same run.
//
// The table: Id (auto-increment), Name String[20], Dept Integer, the two system indexes on Id and a
// user index on Name. Both stores are opened as the programs open a table: shared, with its lock
// file (beside the container for the compound file) and the locker thread running.
//
//   append    rows appended one at a time after the first 100,000
//   indexed   records read in Name order through the index, from the first
//   scan      records read in record-number order
//
// Counters: nanoseconds per row for each store and the ratio compound / folder (above 1 means the
// compound file is slower).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchFixtures.h"
#include "bench/PeopleTable.h"
#include "engine/storage/VmxNet.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/qzCompoundFile.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/os/System.h"

namespace {

const int kRows = bench::Sized(100000, 2000);
constexpr int kBatch = 1000;
using Clock = std::chrono::steady_clock;

double Ns(Clock::duration d) { return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()); }

std::string BenchDir() { return GetTempPath() + "compoundfile_bench_" + std::to_string(GetCurrentProcessId()) + "/"; }

// One connection to the table, on a folder or inside a container.
struct Engine : benchsupport::TPeopleTable {
  Engine(const std::string& Dir, const std::string& Container)
      : TPeopleTable(Container.empty() ? Dir + "people.dat" : "people.dat", 1, 1, BaseFileSystem(Dir),
                     Files(Container)) {
    Services.SetDirectoryDatabase(Container.empty());
  }
  static TqzOSFileSystem* BaseFileSystem(const std::string& Dir) {
    auto* os = new TqzOSFileSystem();
    os->SetBaseDir(Dir);
    return os;
  }
  static TqzFileSystem* Files(const std::string& Container) {
    if (Container.empty()) return new TqzOSFileSystem();
    auto* fs = new TqzCompoundFileIntf(Container);
    fs->Connect();
    return fs;
  }
  SmallInt Create() { return TPeopleTable::Create({{"Names", benchsupport::KeyOf(2, 21, vftString)}}); }
};

// The two stores, filled once for the whole run.
struct Stores {
  Stores() : Dir(BenchDir()) {
    NoLockerThread = false;
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir + "folder");
    CreateCompoundFile(Dir + "board.vdb");
    {
      Engine create(Dir + "folder/", "");
      create.Create();
    }
    {
      Engine create(Dir, Dir + "board.vdb");
      create.Create();
    }
    Folder = std::make_unique<Engine>(Dir + "folder/", "");
    Compound = std::make_unique<Engine>(Dir, Dir + "board.vdb");
    Folder->Rel->Open();
    Compound->Rel->Open();
    for (int i = 1; i <= kRows; ++i) {
      Folder->Append(i);
      Compound->Append(i);
    }
  }
  ~Stores() {
    Folder.reset();
    Compound.reset();
    std::filesystem::remove_all(Dir);
  }
  std::string Dir;
  std::unique_ptr<Engine> Folder, Compound;
};

Stores& TheStores() {
  static Stores s;
  return s;
}

void Report(benchmark::State& State, double Per, double Folder, double Compound) {
  State.counters["folder_ns"] = Folder / Per;
  State.counters["compound_ns"] = Compound / Per;
  State.counters["ratio"] = Folder > 0 ? Compound / Folder : 0;
}

void BM_Append(benchmark::State& State) {
  Stores& s = TheStores();
  double folder = 0, compound = 0, rows = 0;
  int next = kRows;
  for (auto _ : State) {
    auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) s.Folder->Append(next + i);
    auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) s.Compound->Append(next + i);
    auto t2 = Clock::now();
    next += kBatch;
    folder += Ns(t1 - t0);
    compound += Ns(t2 - t1);
    rows += kBatch;
  }
  Report(State, rows, folder, compound);
}
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond)->Iterations(bench::Iterations(5));

// Walks kBatch records in the order of the Name index from its first key.
double WalkIndex(Engine& E) {
  E.Rel->SetAccessOrderByName("Names");
  SmallInt st = 0;
  const auto t0 = Clock::now();
  Integer r = E.Rel->FirstLastRecNo(true, st);
  for (int i = 0; i < kBatch && st == 0 && r > 0; ++i) {
    E.Rel->GoToRecord(r);
    r = E.Rel->NextPriorRecNo(true, st);
  }
  return Ns(Clock::now() - t0);
}

void BM_IndexedRead(benchmark::State& State) {
  Stores& s = TheStores();
  double folder = 0, compound = 0, rows = 0;
  for (auto _ : State) {
    folder += WalkIndex(*s.Folder);
    compound += WalkIndex(*s.Compound);
    rows += kBatch;
  }
  Report(State, rows, folder, compound);
}
BENCHMARK(BM_IndexedRead)->Unit(benchmark::kMillisecond)->Iterations(bench::Iterations(5));

double Scan(Engine& E) {
  E.Rel->SetAccessOrder(0, 0);
  const auto t0 = Clock::now();
  const Integer n = E.Rel->GetRecordCount();
  for (Integer r = 1; r <= n; ++r) E.Rel->GoToRecord(r);
  return Ns(Clock::now() - t0) / double(n > 0 ? n : 1);
}

void BM_Scan(benchmark::State& State) {
  Stores& s = TheStores();
  double folder = 0, compound = 0, runs = 0;
  for (auto _ : State) {
    folder += Scan(*s.Folder);
    compound += Scan(*s.Compound);
    runs += 1;
  }
  Report(State, runs, folder, compound);
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->Iterations(bench::Iterations(3));

}  // namespace

INOUT_BENCHMARK_MAIN();
