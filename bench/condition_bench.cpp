// Condition evaluation over a table scan: the board filters of the two programs compiled once and
// run by the interpreter on every row, against SQLite evaluating the same WHERE clause over the
// same rows in memory, in the same run.
//
// The rows live in an in-memory session (the language's table-access double), so the figure is the
// interpreter's own cost per row: loading the row's fields into the record and solving the
// condition. SQLite scans an in-memory table with count(*). The counters give nanoseconds per row
// for both and the ratio engine/SQLite (below 1: the interpreter is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/BenchFixtures.h"
#include "engine/language/VmxExpression.h"
#include "support/TableAccessDouble.h"

#ifdef HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace {

constexpr int kRows = 20000;
const char* const kTitles[] = {"In", "Lunch", "In Meeting", "Gone For The Day", "Vacation"};

struct Board {
  Board() : Db(5) {
    TDoubleTable T;
    T.Name = "Abrelo";
    T.Fields = {{"EmpName", vftString}, {"Situation", vftString}, {"Back_At", vftString}, {"Num", vftFloat}};
    Db.Tabs[1] = T;
    Db.Current = 1;
    auto& Rows = Db.Rows[1];
    Rows.resize(kRows);
    for (int i = 0; i < kRows; ++i) {
      Rows[i].resize(4);
      VmxVarSetWideStr(Rows[i][0], Cp1252ToUtf16("Employee " + std::to_string(i)));
      VmxVarSetWideStr(Rows[i][1], Cp1252ToUtf16(kTitles[i % 5]));
      VmxVarSetWideStr(Rows[i][2], i % 3 == 0 ? u"?" : u"13:30");
      VmxVarSetReal(Rows[i][3], i);
    }
#ifdef HAVE_SQLITE3
    sqlite3_open(":memory:", &Sql);
    sqlite3_exec(Sql, "CREATE TABLE board(EmpName TEXT, Situation TEXT, Back_At TEXT, Num REAL)", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(Sql, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* Ins = nullptr;
    sqlite3_prepare_v2(Sql, "INSERT INTO board VALUES(?, ?, ?, ?)", -1, &Ins, nullptr);
    for (int i = 0; i < kRows; ++i) {
      const std::string Name = "Employee " + std::to_string(i);
      sqlite3_bind_text(Ins, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(Ins, 2, kTitles[i % 5], -1, SQLITE_STATIC);
      sqlite3_bind_text(Ins, 3, i % 3 == 0 ? "?" : "13:30", -1, SQLITE_STATIC);
      sqlite3_bind_double(Ins, 4, i);
      sqlite3_step(Ins);
      sqlite3_reset(Ins);
    }
    sqlite3_finalize(Ins);
    sqlite3_exec(Sql, "COMMIT", nullptr, nullptr, nullptr);
#endif
  }
  ~Board() {
#ifdef HAVE_SQLITE3
    sqlite3_close(Sql);
#endif
  }
  TTableAccessDouble Db;
#ifdef HAVE_SQLITE3
  sqlite3* Sql = nullptr;
#endif
};

using Clock = std::chrono::steady_clock;

void Run(benchmark::State& State, const char* Condition, const char* Where) {
  Board B;
  std::string Code;
  TVmxTableSet Tables = 0;
  if (B.Db.Coder().Compile(0, B.Db.HandleOfSlot(1), Cp1252ToUtf16(Condition), Tables, Code) != 0) {
    State.SkipWithError("the condition does not compile");
    return;
  }
#ifdef HAVE_SQLITE3
  sqlite3_stmt* Count = nullptr;
  sqlite3_prepare_v2(B.Sql, (std::string("SELECT count(*) FROM board WHERE ") + Where).c_str(), -1, &Count, nullptr);
#else
  (void)Where;
#endif
  double EngineNs = 0, SqliteNs = 0;
  Int64 Rows = 0;
  for (auto _ : State) {
    auto T0 = Clock::now();
    Integer Hits = 0;
    SmallInt E = 0;
    for (bool More = B.Db.FirstRecord(1, E); More; More = B.Db.NextRecord(1, E)) {
      Word Level = 0;
      if (B.Db.Solver().SolveCondition(Code, ModeFull, Level, E, -1, nullptr)) ++Hits;
    }
    benchmark::DoNotOptimize(Hits);
    auto T1 = Clock::now();
#ifdef HAVE_SQLITE3
    sqlite3_step(Count);
    const int SqlHits = sqlite3_column_int(Count, 0);
    sqlite3_reset(Count);
    if (SqlHits != Hits) State.SkipWithError("the two stores disagree");
#endif
    auto T2 = Clock::now();
    EngineNs += std::chrono::duration<double, std::nano>(T1 - T0).count();
    SqliteNs += std::chrono::duration<double, std::nano>(T2 - T1).count();
    Rows += kRows;
  }
#ifdef HAVE_SQLITE3
  sqlite3_finalize(Count);
  State.counters["sqlite_ns_row"] = SqliteNs / double(Rows ? Rows : 1);
  State.counters["ratio"] = SqliteNs > 0 ? EngineNs / SqliteNs : 0;
#endif
  State.counters["engine_ns_row"] = EngineNs / double(Rows ? Rows : 1);
  State.SetItemsProcessed(Rows);
}

// The individual user's board view: everyone who is in.
void BM_ConditionEqual(benchmark::State& S) { Run(S, "Situation = 'In'", "Situation = 'In'"); }
// The receptionist's view of absences with a known return time.
void BM_ConditionAndLike(benchmark::State& S) {
  Run(S, "Situation <> 'In' , Back_At Like '1*'", "Situation <> 'In' AND Back_At LIKE '1%'");
}
// Arithmetic and a text function in the condition.
void BM_ConditionFunction(benchmark::State& S) {
  Run(S, "Num Mod 7 = 3 , Upper(EmpName) Like '*9'", "CAST(Num AS INTEGER) % 7 = 3 AND upper(EmpName) LIKE '%9'");
}

BENCHMARK(BM_ConditionEqual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConditionAndLike)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConditionFunction)->Unit(benchmark::kMillisecond);

}  // namespace

INOUT_BENCHMARK_MAIN();
