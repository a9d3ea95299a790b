// Appending, posting and reading records of a table with five indexes through TVmxRelation, against
// the same work in SQLite in the same run.
//
// The table: Id (auto-increment), Name String[20], Dept Integer, and five indexes: the two system
// indexes on Id (one of them unique) and three user indexes on Name, on Dept and on (Name, Dept).
// SQLite gets the same rows and the same five indexes (the rowid, a unique index on id and the
// three others). SQLite runs twice: WAL with synchronous=NORMAL, and a rollback journal with
// synchronous=OFF. The engine runs as a shared table (lock file, change counter, flushed counts),
// as the programs use it; it never syncs to disk.
//
//   append     rows appended one at a time (SQLite: autocommit INSERT)
//   post       random rows get a new name and department, moving them in three indexes
//   read       random rows read by number (SQLite: SELECT by rowid)
//   append4    four processes append at once into the same table / database
//
// Counters: nanoseconds per row for each store, and the ratios engine / SQLite (below 1 means the
// engine is faster).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchFixtures.h"
#include "bench/PeopleTable.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/os/System.h"

#ifdef HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace {

constexpr int kBatch = 500;
using Clock = std::chrono::steady_clock;

double Ns(Clock::duration d) { return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()); }

std::string BenchDir() {
  return GetTempPath() + "relation_bench_" + std::to_string(GetCurrentProcessId()) + "/";
}

// One connection to the engine's table.
struct Engine : benchsupport::TPeopleTable {
  Engine(const std::string& Path, Word SessionNo, Integer ConnectionId)
      : TPeopleTable(Path, SessionNo, ConnectionId, new TqzOSFileSystem(), new TqzOSFileSystem()) {}
  // Creates the table with its five indexes.
  SmallInt Create() {
    TVmxKeyDesc nameDept = benchsupport::KeyOf(2, 21, vftString);
    nameDept.SetPart(2, 3, 4, vftInteger);
    return TPeopleTable::Create({{"Names", benchsupport::KeyOf(2, 21, vftString)},
                                 {"Depts", benchsupport::KeyOf(3, 4, vftInteger)},
                                 {"NameDept", nameDept}});
  }
};

#ifdef HAVE_SQLITE3
struct Sql {
  Sql(const std::string& Path, bool Wal, bool Create) {
    sqlite3_open(Path.c_str(), &Db);
    sqlite3_busy_timeout(Db, 60000);
    Exec(Wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    Exec(Wal ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=OFF");
    if (Create) {
      Exec("CREATE TABLE people(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, dept INTEGER)");
      Exec("CREATE UNIQUE INDEX people_id ON people(id)");
      Exec("CREATE INDEX people_name ON people(name)");
      Exec("CREATE INDEX people_dept ON people(dept)");
      Exec("CREATE INDEX people_name_dept ON people(name, dept)");
    }
    sqlite3_prepare_v2(Db, "INSERT INTO people(name, dept) VALUES(?1, ?2)", -1, &Insert, nullptr);
    sqlite3_prepare_v2(Db, "UPDATE people SET name = ?1, dept = ?2 WHERE id = ?3", -1, &Update, nullptr);
    sqlite3_prepare_v2(Db, "SELECT id, name, dept FROM people WHERE id = ?1", -1, &Select, nullptr);
  }
  ~Sql() {
    sqlite3_finalize(Insert);
    sqlite3_finalize(Update);
    sqlite3_finalize(Select);
    sqlite3_close(Db);
  }
  void Exec(const char* S) { sqlite3_exec(Db, S, nullptr, nullptr, nullptr); }
  bool Append(int I) {
    const std::string name = "Employee " + std::to_string(Int64(I) * 7919 % 100000);
    sqlite3_bind_text(Insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(Insert, 2, I % 37);
    const int r = sqlite3_step(Insert);
    sqlite3_reset(Insert);
    return r == SQLITE_DONE;
  }
  void Post(int Id, const std::string& Name, int Dept) {
    sqlite3_bind_text(Update, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(Update, 2, Dept);
    sqlite3_bind_int(Update, 3, Id);
    sqlite3_step(Update);
    sqlite3_reset(Update);
  }
  int Read(int Id) {
    sqlite3_bind_int(Select, 1, Id);
    int r = 0;
    if (sqlite3_step(Select) == SQLITE_ROW) r = sqlite3_column_int(Select, 2) + int(sqlite3_column_bytes(Select, 1));
    sqlite3_reset(Select);
    return r;
  }
  sqlite3* Db = nullptr;
  sqlite3_stmt* Insert = nullptr;
  sqlite3_stmt* Update = nullptr;
  sqlite3_stmt* Select = nullptr;
};
#endif

// The three stores of one benchmark, each filled with Rows rows.
struct Stores {
  explicit Stores(int Rows) : Dir(BenchDir()) {
    NoLockerThread = false;
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    {
      Engine create(Dir + "people.dat", 1, 1);
      create.Create();
    }
    Eng = std::make_unique<Engine>(Dir + "people.dat", 1, 1);
    Eng->Rel->Open();
#ifdef HAVE_SQLITE3
    Wal = std::make_unique<Sql>(Dir + "wal.db", true, true);
    Off = std::make_unique<Sql>(Dir + "off.db", false, true);
#endif
    for (int i = 1; i <= Rows; ++i) {
      Eng->Append(i);
#ifdef HAVE_SQLITE3
      Wal->Append(i);
      Off->Append(i);
#endif
    }
  }
  ~Stores() {
    Eng.reset();
#ifdef HAVE_SQLITE3
    Wal.reset();
    Off.reset();
#endif
    std::filesystem::remove_all(Dir);
  }
  std::string Dir;
  std::unique_ptr<Engine> Eng;
#ifdef HAVE_SQLITE3
  std::unique_ptr<Sql> Wal, Off;
#endif
};

// Nanoseconds per row of each store and the ratios.
void Report(benchmark::State& State, double Per, double Engine, double Wal, double Off) {
  State.counters["engine_ns"] = Engine / Per;
#ifdef HAVE_SQLITE3
  State.counters["sqlite_wal_ns"] = Wal / Per;
  State.counters["sqlite_off_ns"] = Off / Per;
  State.counters["ratio_wal"] = Engine / Wal;
  State.counters["ratio_off"] = Engine / Off;
#else
  (void)Wal;
  (void)Off;
#endif
}

void BM_Append(benchmark::State& State) {
  Stores s(bench::Sized(2000, 200));
  double e = 0, w = 0, o = 0, n = 0;
  int next = 100000;
  for (auto _ : State) {
    auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(s.Eng->Append(next + i));
    auto t1 = Clock::now();
    e += Ns(t1 - t0);
#ifdef HAVE_SQLITE3
    t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) s.Wal->Append(next + i);
    t1 = Clock::now();
    w += Ns(t1 - t0);
    t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) s.Off->Append(next + i);
    t1 = Clock::now();
    o += Ns(t1 - t0);
#endif
    next += kBatch;
    n += kBatch;
  }
  Report(State, n, e, w, o);
}

void BM_Post(benchmark::State& State) {
  const int rows = bench::Sized(5000, 500);
  Stores s(rows);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(1, rows);
  TVmxRelation& r = *s.Eng->Rel;
  std::vector<Byte> old(r.DataFile->RecordSize);
  double e = 0, w = 0, o = 0, n = 0;
  int k = 0;
  for (auto _ : State) {
    std::vector<int> ids(kBatch);
    for (auto& id : ids) id = pick(rng);
    auto t0 = Clock::now();
    for (int id : ids) {
      r.GoToRecord(id);
      std::copy(r.RecordBuffer(), r.RecordBuffer() + r.DataFile->RecordSize, old.begin());
      r.DataFile->SetColumnString(r.RecordBuffer(), 2, "Posted " + std::to_string(++k));
      r.DataFile->SetColumnLongInt(r.RecordBuffer(), 3, k % 41);
      bool kc = false;
      r.PostRecord(old.data(), kc, 0, true, true, false);
    }
    auto t1 = Clock::now();
    e += Ns(t1 - t0);
#ifdef HAVE_SQLITE3
    t0 = Clock::now();
    for (int id : ids) {
      ++k;
      s.Wal->Post(id, "Posted " + std::to_string(k), k % 41);
    }
    t1 = Clock::now();
    w += Ns(t1 - t0);
    t0 = Clock::now();
    for (int id : ids) {
      ++k;
      s.Off->Post(id, "Posted " + std::to_string(k), k % 41);
    }
    t1 = Clock::now();
    o += Ns(t1 - t0);
#endif
    n += kBatch;
  }
  Report(State, n, e, w, o);
}

void BM_Read(benchmark::State& State) {
  const int rows = bench::Sized(20000, 2000);
  Stores s(rows);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pick(1, rows);
  TVmxRelation& r = *s.Eng->Rel;
  double e = 0, w = 0, o = 0, n = 0;
  constexpr int batch = 4 * kBatch;
  for (auto _ : State) {
    std::vector<int> ids(batch);
    for (auto& id : ids) id = pick(rng);
    auto t0 = Clock::now();
    for (int id : ids) benchmark::DoNotOptimize(r.GoToRecord(id));
    auto t1 = Clock::now();
    e += Ns(t1 - t0);
#ifdef HAVE_SQLITE3
    t0 = Clock::now();
    for (int id : ids) benchmark::DoNotOptimize(s.Wal->Read(id));
    t1 = Clock::now();
    w += Ns(t1 - t0);
    t0 = Clock::now();
    for (int id : ids) benchmark::DoNotOptimize(s.Off->Read(id));
    t1 = Clock::now();
    o += Ns(t1 - t0);
#endif
    n += batch;
  }
  Report(State, n, e, w, o);
}

// One of the four appending processes: Count rows from First on, into the engine's table
// ("engine") or one of SQLite's databases ("wal", "off") in Dir. Answers the rows not appended.
int AppendAsChild(const std::string& Store, const std::string& Dir, int Process, int First, int Count) {
  int failed = 0;
  if (Store == "engine") {
    Engine eng(Dir + "people.dat", 2, 10 + Process);
    if (eng.Rel->Open() != 0) return Count;
    for (int i = 0; i < Count; ++i) failed += eng.Append(First + i) < 0 ? 1 : 0;
  }
#ifdef HAVE_SQLITE3
  if (Store == "wal" || Store == "off") {
    Sql q(Dir + Store + ".db", Store == "wal", false);
    for (int i = 0; i < Count; ++i) failed += q.Append(First + i) ? 0 : 1;
  }
#endif
  return failed;
}

// Runs four copies of this program at once, each appending Rows rows to Store from Base on (the
// p-th from Base + p * Rows); returns the wall time until all ended and adds the processes that
// did not append all their rows to Failed. The copies are started afresh (fork and exec), as the
// programs of an office are: a child forked from this process alone would inherit the engine's
// state of a process whose lock thread it does not have (and any of its locks held at that
// moment), and its waits and releases would not be those of a program.
double InFourProcesses(const std::string& Store, const std::string& Dir, int Base, int Rows, double& Failed) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto t0 = Clock::now();
  std::vector<pid_t> pids;
  for (int p = 0; p < 4; ++p) {
    const std::vector<std::string> args = {self, "--append4-child", Store, Dir, std::to_string(p),
                                           std::to_string(Base + p * Rows), std::to_string(Rows)};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      execv(self.c_str(), argv.data());
      _exit(127);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) Failed += 1;
  }
  return Ns(Clock::now() - t0);
}

void BM_Append4(benchmark::State& State) {
  Stores s(bench::Sized(1000, 100));
  const int rows = bench::Sized(kBatch, 100);
  // The parent's connections stay open, as a board's would.
  double e = 0, w = 0, o = 0, n = 0, failed = 0;
  int round = 0;
  for (auto _ : State) {
    const int base = 1000000 + round++ * 4 * rows;
    e += InFourProcesses("engine", s.Dir, base, rows, failed);
#ifdef HAVE_SQLITE3
    w += InFourProcesses("wal", s.Dir, base, rows, failed);
    o += InFourProcesses("off", s.Dir, base, rows, failed);
#endif
    n += 4 * rows;
  }
  Report(State, n, e, w, o);
  // Processes that could not append every row of theirs (a lock not granted within its wait).
  State.counters["failed_processes"] = failed;
}

BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Post)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append4)->Unit(benchmark::kMillisecond)->Iterations(bench::Iterations(3));

}  // namespace

int main(int argc, char** argv) {
  // One of BM_Append4's processes: --append4-child engine|wal|off Folder Process First Count; exits
  // with 1 when a row was not appended.
  if (argc == 7 && std::string(argv[1]) == "--append4-child")
    return AppendAsChild(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])) == 0 ? 0 : 1;
  return bench::RunBenchmarks(argc, argv);
}
