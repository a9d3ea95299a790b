// dBase export and import of a table of 100,000 records (a name, a number, an amount, a date and a
// short memo), against SQLite doing the matching work on the same rows in the same run:
//
//   export   the engine writes the table to a DBF and DBT file; SQLite reads every row of its
//            table with every column as text
//   import   the engine creates a new table from that DBF and DBT file; SQLite inserts the rows
//            into a new table in one transaction
//
// Counters: microseconds per run for the engine and SQLite, and their ratio engine/SQLite (below 1:
// the engine is faster). SQLite runs with synchronous=OFF and an in-memory journal; the engine never
// syncs either.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/BenchFixtures.h"
#include "bench/BenchSession.h"
#include "bench/EngineVsSqlite.h"
#include "engine/session/VmxDBase.h"
#include "engine/session/VmxSession.h"
#include "framework/os/System.h"
#include "programs/tables/FieldSpecs.h"

#ifdef HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace {

constexpr int kRows = 100000;

using fieldspecs::Spec;

std::string Name(int I) { return "Person " + std::to_string(I); }
std::string Note(int I) { return "Back at " + std::to_string(8 + I % 10) + " o'clock"; }

struct People : benchsupport::TSessionBesideSqlite {
  People() : TSessionBesideSqlite("dbase_bench_") {
    S->CreateTable("People",
                   {Spec("Name", vftString, 30), Spec("Dept", vftInteger), Spec("Amount", vftFloat, 2),
                    Spec("Born", vftDate), Spec("Note", vftMemo)},
                   nullptr, 2, 0, 0, "", "");
    const TRelationHandle h = S->OpenTable("People", "", false, 0x00FF, 0);
    TVmxRelation& r = *S->RelationOfSlot(TVmxSession::SlotOfHandle(h));
    AppendRows(r, kRows, [&](int i) {
      r.DataFile->SetFieldText(r.RecordBuffer(), 1, Name(i));
      r.DataFile->SetFieldText(r.RecordBuffer(), 2, std::to_string(i % 40));
      r.DataFile->SetFieldText(r.RecordBuffer(), 3, std::to_string(i) + ".25");
      r.DataFile->SetFieldText(r.RecordBuffer(), 4, "13.12.2026");
      r.WriteMemo(r.RecordBuffer(), 5, Note(i));
    });
    S->CloseRelation(TVmxSession::SlotOfHandle(h), false);
#ifdef HAVE_SQLITE3
    sqlite3_open((Dir + "people.sqlite").c_str(), &Sql);
    sqlite3_exec(Sql,
                 "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;"
                 "CREATE TABLE People(Name TEXT, Dept INTEGER, Amount REAL, Born TEXT, Note TEXT)",
                 nullptr, nullptr, nullptr);
    Insert("People");
#endif
  }

#ifdef HAVE_SQLITE3
  // The rows into Table in one transaction.
  Integer Insert(const std::string& Table) {
    sqlite3_exec(Sql, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(Sql, ("INSERT INTO " + Table + " VALUES(?, ?, ?, '20261213', ?)").c_str(), -1, &ins, nullptr);
    for (int i = 0; i < kRows; ++i) {
      const std::string name = Name(i), note = Note(i);
      sqlite3_bind_text(ins, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(ins, 2, i % 40);
      sqlite3_bind_double(ins, 3, i + 0.25);
      sqlite3_bind_text(ins, 4, note.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(Sql, "COMMIT", nullptr, nullptr, nullptr);
    return kRows;
  }
  // Every row of the table with every column as text: the number of rows.
  Integer ReadAll() {
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(Sql, "SELECT * FROM People", -1, &sel, nullptr);
    Integer rows = 0;
    while (sqlite3_step(sel) == SQLITE_ROW) {
      for (int c = 0; c < 5; ++c) benchmark::DoNotOptimize(sqlite3_column_text(sel, c));
      ++rows;
    }
    sqlite3_finalize(sel);
    return rows;
  }
#endif
};

People& Data() {
  static People p;
  return p;
}

void BM_Export(benchmark::State& State) {
  People& p = Data();
  benchsupport::Compare(
      State,
      [&](long) {
        if (ExportToDBase(p.SessionNo, "People", "people", 0, nullptr) != 0) State.SkipWithError("export failed");
        return 0;
      },
      [&](long) {
#ifdef HAVE_SQLITE3
        return p.ReadAll();
#else
        return 0;
#endif
      });
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(bench::Iterations(3));

void BM_Import(benchmark::State& State) {
  People& p = Data();
  if (ExportToDBase(p.SessionNo, "People", "people", 0, nullptr) != 0) State.SkipWithError("export failed");
  benchsupport::CompareWithSetup(
      State,
      [&](long) {
        p.S->DeleteTable("Back", "", 0);
#ifdef HAVE_SQLITE3
        sqlite3_exec(p.Sql, "DROP TABLE IF EXISTS Back; CREATE TABLE Back(Name TEXT, Dept INTEGER, Amount REAL,"
                     " Born TEXT, Note TEXT)", nullptr, nullptr, nullptr);
#endif
      },
      [&](long) {
        if (ImportFromDBase(p.SessionNo, "people", "Back", true, nullptr) != 0) State.SkipWithError("import failed");
        return 0;
      },
      [&](long) {
#ifdef HAVE_SQLITE3
        return p.Insert("Back");
#else
        return 0;
#endif
      });
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->Iterations(bench::Iterations(3));

}  // namespace

INOUT_BENCHMARK_MAIN();
