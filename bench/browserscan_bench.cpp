// A browser's condition scan over a table file: a filter on the name column, once on a table with
// an index on that column (the scan reads only the index's key range) and once on the same rows
// without one (every record is read and tested); and a key range with a further test that the key
// alone decides (only matching records are read) against one that needs the record. SQLite runs the same count over the same rows,
// with and without an index, in the same run.
//
// Counters: engine_us and sqlite_us per scan, and their ratio (below 1: the engine is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchFixtures.h"
#include "engine/session/VmxBrowser.h"
#include "engine/session/VmxSession.h"
#include "engine/storage/VmxFieldTypes.h"
#include "framework/os/System.h"
#include "programs/tables/FieldSpecs.h"

#ifdef HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace {

constexpr int kRows = 5000;

std::string NameOf(int i) {
  char s[12];
  std::snprintf(s, sizeof s, "P%05d", (i * 7919) % kRows);
  return s;
}

using fieldspecs::Spec;

// Two tables of the same rows in one session: Indexed has an index on Name, Plain has none.
struct Tables {
  Tables() {
    Dir = GetTempPath() + "inout_browserscan_" + std::to_string(GetCurrentProcessId()) + "/";
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    No = SessionList().NewSession();
    Session = SessionByNumber(No);
    Session->SetLocation(Dir);
    Session->OpenDatabase(No);
    for (const char* t : {"Indexed", "Plain"}) {
      Session->CreateTable(t, {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 20), Spec("Dept", vftInteger)},
                           nullptr, 3, 0, 0, "", "");
      const TRelationHandle h = Session->OpenTable(t, "", false, 0x00FF, 0);
      auto b = std::make_unique<TVmxBrowser>(Session, TVmxSession::SlotOfHandle(h));
      b->RegisterHandle();
      b->Open();
      b->DefineColumns("", "");
      TVmxDataFile& d = *b->Relation()->DataFile;
      for (int i = 0; i < kRows; ++i) {
        b->Insert();
        d.SetFieldText(b->Row.data(), d.FindField("Name"), NameOf(i));
        d.SetFieldText(b->Row.data(), d.FindField("Dept"), std::to_string(i % 10));
        b->PostInsert();
      }
      if (std::string(t) == "Indexed") b->Relation()->AddIndex("Names.ind", "$Name", false);
      Browsers.push_back(std::move(b));
    }
#ifdef HAVE_SQLITE3
    sqlite3_open(":memory:", &Sql);
    sqlite3_exec(Sql, "CREATE TABLE plain(Name TEXT, Dept INTEGER); CREATE TABLE indexed(Name TEXT, Dept INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(Sql, "BEGIN", nullptr, nullptr, nullptr);
    for (const char* t : {"plain", "indexed"}) {
      sqlite3_stmt* ins = nullptr;
      sqlite3_prepare_v2(Sql, (std::string("INSERT INTO ") + t + " VALUES(?, ?)").c_str(), -1, &ins, nullptr);
      for (int i = 0; i < kRows; ++i) {
        const std::string n = NameOf(i);
        sqlite3_bind_text(ins, 1, n.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 2, i % 10);
        sqlite3_step(ins);
        sqlite3_reset(ins);
      }
      sqlite3_finalize(ins);
    }
    sqlite3_exec(Sql, "COMMIT; CREATE INDEX names ON indexed(Name)", nullptr, nullptr, nullptr);
#endif
  }
  ~Tables() {
    Browsers.clear();
    SessionList().FreeSession(No);
    std::filesystem::remove_all(Dir);
#ifdef HAVE_SQLITE3
    sqlite3_close(Sql);
#endif
  }
  std::string Dir;
  SmallInt No = 0;
  TVmxSession* Session = nullptr;
  std::vector<std::unique_ptr<TVmxBrowser>> Browsers;  // Indexed, Plain
#ifdef HAVE_SQLITE3
  sqlite3* Sql = nullptr;
#endif
};

Tables& Shared() {
  return bench::Fixture<Tables>();
}

void Run(benchmark::State& State, int Table, const std::u16string& Condition, const char* Sql) {
  TVmxBrowser& b = *Shared().Browsers[std::size_t(Table)];
  std::string code;
  if (b.CompileCondition(code, Condition) != 0) {
    State.SkipWithError("condition does not compile");
    return;
  }
  Integer found = 0;
  double engineUs = 0;
  for (auto _ : State) {
    const auto t0 = std::chrono::steady_clock::now();
    found = b.MarkByCode(code, 1, nullptr);
    engineUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    MarkListClear(b.MarkList);
  }
  State.counters["matches"] = double(found);
  State.counters["engine_us"] = engineUs / double(State.iterations());
#ifdef HAVE_SQLITE3
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(Shared().Sql, Sql, -1, &st, nullptr);
  const int reps = 50;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) {
    sqlite3_step(st);
    benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
    sqlite3_reset(st);
  }
  const double sqliteUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / reps;
  sqlite3_finalize(st);
  State.counters["sqlite_us"] = sqliteUs;
  State.counters["ratio"] = sqliteUs > 0 ? State.counters["engine_us"] / sqliteUs : 0;
#else
  (void)Sql;
#endif
}

void BM_ConditionScanWithIndex(benchmark::State& S) {
  Run(S, 0, u"Name >= 'P01000' & Name < 'P01050'", "SELECT count(*) FROM indexed WHERE Name >= 'P01000' AND Name < 'P01050'");
}
void BM_ConditionScanWithoutIndex(benchmark::State& S) {
  Run(S, 1, u"Name >= 'P01000' & Name < 'P01050'", "SELECT count(*) FROM plain WHERE Name >= 'P01000' AND Name < 'P01050'");
}

// The same key range (half the names) with a further test that matches a tenth of it: on the key
// column it is decided on each key before the record is read, on another column every record of
// the range is read first.
void BM_ConditionScanTestOnTheKey(benchmark::State& S) {
  Run(S, 0, u"Name Like '*7' & Name >= 'P02500'",
      "SELECT count(*) FROM indexed WHERE Name LIKE '%7' AND Name >= 'P02500'");
}
void BM_ConditionScanTestOnTheRecord(benchmark::State& S) {
  Run(S, 0, u"Dept = 7 & Name >= 'P02500'", "SELECT count(*) FROM indexed WHERE Dept = 7 AND Name >= 'P02500'");
}

BENCHMARK(BM_ConditionScanWithIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConditionScanWithoutIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConditionScanTestOnTheKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConditionScanTestOnTheRecord)->Unit(benchmark::kMicrosecond);

}  // namespace

INOUT_BENCHMARK_MAIN();
