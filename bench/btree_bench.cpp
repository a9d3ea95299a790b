// Index inserts and searches through TIndexFile and its B-tree, against SQLite doing the same work
// in the same run: a table with an index on the key, rows inserted in one transaction, lookups of
// the first key not below a value. The reported time is the B-tree's; the counters give both times
// per iteration and the ratio sqlite / btree (above 1: the B-tree is faster).
//
// The keys are those of an index on one Integer column: 8 bytes (record number, value), ordered by
// value and then record number, so the index uses 512-byte pages.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchFixtures.h"
#include "engine/storage/VmxIndexFile.h"
#include "framework/os/System.h"

#ifdef HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point From) {
  return std::chrono::duration<double>(Clock::now() - From).count();
}

// The top byte is widened to Cardinal before the shift, since a byte of 128 or more shifted by 24
// would not fit a signed int. The OR is then unsigned and converts back to a signed value: FF FF
// FF FF gives -1.
Integer GetI(const Byte* P) { return Integer(P[0] | (P[1] << 8) | (P[2] << 16) | (Cardinal(P[3]) << 24)); }

// Orders by the value at offset 4, then by the record number at offset 0, so (9, 5) sorts before
// (2, 6) but after (2, 5). DuplicateFree is cleared when two values are equal, even if the record
// numbers differ, and is otherwise left as the caller set it.
bool IntegerKeyLess(void*, const void* A, const void* B, Byte& DuplicateFree, const void*) {
  const auto* Ka = static_cast<const Byte*>(A);
  const auto* Kb = static_cast<const Byte*>(B);
  const Integer Va = GetI(Ka + 4), Vb = GetI(Kb + 4);
  if (Va != Vb) return Va < Vb;
  DuplicateFree = 0;
  return GetI(Ka) < GetI(Kb);
}

// Writes the value low byte first, the order GetI reads: 300 becomes 2C 01 00 00.
TVmxKeyBuffer MakeKey(Integer RecNo, Integer Value) {
  TVmxKeyBuffer K;
  K.SetRecNo(RecNo);
  const Cardinal U = Cardinal(Value);
  for (int I = 0; I < 4; ++I) K.Key()[I] = Byte(U >> (8 * I));
  return K;
}

// The process id in the path keeps concurrent runs apart. Indexes hold a pointer to Fs, so a
// Folder must be declared before them and outlive them.
struct Folder {
  Folder() {
    Dir = GetTempPath() + "btree_bench_" + std::to_string(GetCurrentProcessId());
    std::filesystem::create_directories(Dir);
    Fs.SetBaseDir(Dir);
  }
  ~Folder() { std::filesystem::remove_all(Dir); }
  std::string Dir;
  TqzOSFileSystem Fs;
};

// The fixed seed gives the same values on each call. They lie in 0..999999 and can repeat: 20,000
// draws hold roughly 200 equal pairs, which the record number then orders.
std::vector<Integer> Values(int N) {
  std::mt19937 Rng(7);
  std::vector<Integer> V(static_cast<size_t>(N));
  for (Integer& X : V) X = Integer(Rng() % 1000000);
  return V;
}

std::unique_ptr<TIndexFile> NewIndex(Folder& F) {
  auto I = std::make_unique<TIndexFile>(&F.Fs);
  I->Directory = F.Dir + "/";
  I->FileName = "bench.ind";
  I->Less = IntegerKeyLess;
  I->Description.KeyDesc.SetPart(1, 1, 4, vftInteger);
  return I;
}

#ifdef HAVE_SQLITE3
struct SqliteDb {
  explicit SqliteDb(const std::string& Path) {
    // BM_Insert reuses one path for each iteration; with the old file left, CREATE TABLE would
    // fail unnoticed, as Exec drops the result.
    std::filesystem::remove(Path);
    sqlite3_open(Path.c_str(), &Db);
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=MEMORY");
    Exec("CREATE TABLE t(recno INTEGER PRIMARY KEY, v INTEGER)");
    // Created before the rows, so that each insert also pays for index upkeep, as in the B-tree.
    Exec("CREATE INDEX tv ON t(v)");
  }
  ~SqliteDb() { sqlite3_close(Db); }
  void Exec(const char* Sql) { sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr); }
  void Insert(const std::vector<Integer>& V) {
    Exec("BEGIN");
    sqlite3_stmt* S = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO t(recno, v) VALUES(?, ?)", -1, &S, nullptr);
    for (size_t I = 0; I < V.size(); ++I) {
      sqlite3_bind_int(S, 1, int(I + 1));
      sqlite3_bind_int(S, 2, V[I]);
      sqlite3_step(S);
      sqlite3_reset(S);
    }
    sqlite3_finalize(S);
    Exec("COMMIT");
  }
  sqlite3* Db = nullptr;
};
#endif

void BM_Insert(benchmark::State& State) {
  const int N = int(State.range(0));
  const std::vector<Integer> V = Values(N);
  Folder F;
  double Tree = 0, Sql = 0;
  for (auto _ : State) {
    auto I = NewIndex(F);
    const auto T0 = Clock::now();
    I->CreateFile(4096);
    for (int K = 0; K < N; ++K)
      if (I->Insert(MakeKey(K + 1, V[size_t(K)])) != 0) State.SkipWithError("insert failed");
    // Closing counts towards the measured time, as the SQLite figure also includes closing its
    // database.
    I->Close(true);
    const double T = Seconds(T0);
    Tree += T;
    // Only the B-tree's time is reported, so the SQLite run in the same loop does not distort it.
    State.SetIterationTime(T);
#ifdef HAVE_SQLITE3
    const auto T1 = Clock::now();
    {
      // The inner scope closes the database before the clock is read.
      SqliteDb Db(F.Dir + "/bench.db");
      Db.Insert(V);
    }
    Sql += Seconds(T1);
#endif
  }
  const double It = double(State.iterations());
  State.counters["btree_ms"] = Tree / It * 1e3;
#ifdef HAVE_SQLITE3
  State.counters["sqlite_ms"] = Sql / It * 1e3;
  // Both totals cover the same iterations, so the count cancels out: 0.5 s against 0.2 s gives
  // 2.5.
  State.counters["sqlite/btree"] = Sql / Tree;
#endif
  State.SetItemsProcessed(int64_t(State.iterations()) * N);
}

void BM_Search(benchmark::State& State) {
  const int N = int(State.range(0));
  const std::vector<Integer> V = Values(N);
  Folder F;
  auto I = NewIndex(F);
  I->CreateFile(4096);
  for (int K = 0; K < N; ++K) I->Insert(MakeKey(K + 1, V[size_t(K)]));
  I->Close(true);
  I->Open();
  constexpr int Lookups = 1000;
  std::mt19937 Rng(11);
  std::vector<Integer> Probe(Lookups);
  for (Integer& X : Probe) X = Integer(Rng() % 1000000);
#ifdef HAVE_SQLITE3
  SqliteDb Db(F.Dir + "/bench.db");
  Db.Insert(V);
  sqlite3_stmt* S = nullptr;
  sqlite3_prepare_v2(Db.Db, "SELECT recno FROM t WHERE v >= ? ORDER BY v LIMIT 1", -1, &S, nullptr);
#endif
  double Tree = 0, Sql = 0;
  int64_t Found = 0;
  for (auto _ : State) {
    const auto T0 = Clock::now();
    for (Integer P : Probe) {
      // Stored record numbers start at 1, so 0 sorts ahead of all entries with the same value: (0,
      // 500) comes before (3, 500). The key is rebuilt for each probe because FindKey hands its
      // result back in it.
      TVmxKeyBuffer K = MakeKey(0, P);
      if (I->FindKey(K) == 0) Found += K.RecNo() & 1;
    }
    const double T = Seconds(T0);
    Tree += T;
    State.SetIterationTime(T);
#ifdef HAVE_SQLITE3
    const auto T1 = Clock::now();
    for (Integer P : Probe) {
      sqlite3_bind_int(S, 1, P);
      // No row comes back when the probe lies above the largest stored value.
      if (sqlite3_step(S) == SQLITE_ROW) Found += sqlite3_column_int(S, 0) & 1;
      sqlite3_reset(S);
    }
    Sql += Seconds(T1);
#endif
  }
  benchmark::DoNotOptimize(Found);
#ifdef HAVE_SQLITE3
  // Must precede the closing of Db, since sqlite3_close refuses while a statement is open.
  sqlite3_finalize(S);
#endif
  I->Close(false);
  const double It = double(State.iterations());
  State.counters["btree_ms"] = Tree / It * 1e3;
#ifdef HAVE_SQLITE3
  State.counters["sqlite_ms"] = Sql / It * 1e3;
  State.counters["sqlite/btree"] = Sql / Tree;
#endif
  State.SetItemsProcessed(int64_t(State.iterations()) * Lookups);
}

}  // namespace

// UseManualTime makes the library take the times passed to SetIterationTime.
BENCHMARK(BM_Insert)->Arg(1000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->Arg(1000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMicrosecond);
INOUT_BENCHMARK_MAIN();
