// The lock handshake every table access pays: the table read lock, the table write lock and the
// change-counter check a connection makes before it trusts its cached table state. Each runs on a
// real lock file in a temporary folder with a second connection registered, as on a shared folder.
//
// "Immediate" releases the table lock in the file at once (header lock, read, write, unlock on
// every call); "Deferred" leaves the release to the locker thread, so that a lock taken again before
// its next tick costs no file access at all.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/BenchFixtures.h"
#include "engine/storage/VmxNet.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/os/System.h"

namespace {

struct TLockTable {
  explicit TLockTable(bool Deferred) : Saved(NoLockerThread) {
    NoLockerThread = !Deferred;
    Dir = GetTempPath() + "lock_bench_" + std::to_string(GetCurrentProcessId());
    std::filesystem::create_directories(Dir);
    const std::string table = Dir + "/T.dat";
    Ok = Me.Open(table, false, "me", 1) == 0 && Other.Open(table, false, "other", 2) == 0;
  }
  ~TLockTable() {
    Me.Close();
    Other.Close();
    NoLockerThread = Saved;
    std::filesystem::remove_all(Dir);
  }
  bool Saved;
  std::string Dir;
  TqzOSFileSystem Fs;
  TVmxLockFile2 Me{&Fs};
  TVmxLockFile2 Other{&Fs};
  bool Ok = false;
};

void ReadLock(benchmark::State& state, bool deferred) {
  TLockTable t(deferred);
  if (!t.Ok) state.SkipWithError("cannot open the lock file");
  for (auto _ : state) {
    if (t.Me.LockRead() != 0) state.SkipWithError("read lock refused");
    t.Me.UnlockRead();
  }
}

void WriteLock(benchmark::State& state, bool deferred) {
  TLockTable t(deferred);
  if (!t.Ok) state.SkipWithError("cannot open the lock file");
  for (auto _ : state) {
    if (t.Me.LockWrite() != 0) state.SkipWithError("write lock refused");
    t.Me.UnlockWrite();
  }
}

void BM_ReadLockImmediate(benchmark::State& s) { ReadLock(s, false); }
void BM_ReadLockDeferred(benchmark::State& s) { ReadLock(s, true); }
void BM_WriteLockImmediate(benchmark::State& s) { WriteLock(s, false); }
void BM_WriteLockDeferred(benchmark::State& s) { WriteLock(s, true); }

// What a connection does before it re-reads a table: look at the header's change counter (one try
// of the header lock and a 15-byte read) and compare it with the counter it has followed.
void BM_ChangeCounterCheck(benchmark::State& state) {
  TLockTable t(false);
  if (!t.Ok) state.SkipWithError("cannot open the lock file");
  Integer changed = 0;
  for (auto _ : state) {
    if (!t.Me.CanLockHeader()) state.SkipWithError("header lock refused");
    changed += t.Me.ChangeCounter() > t.Me.SeenChangeCounter ? 1 : 0;
  }
  benchmark::DoNotOptimize(changed);
}

BENCHMARK(BM_ReadLockImmediate);
BENCHMARK(BM_ReadLockDeferred);
BENCHMARK(BM_WriteLockImmediate);
BENCHMARK(BM_WriteLockDeferred);
BENCHMARK(BM_ChangeCounterCheck);

}  // namespace

INOUT_BENCHMARK_MAIN();
