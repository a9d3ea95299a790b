// Record read and write through TVmxDataFile against the same work in SQLite, in the same run.
//
// The table is shaped like the board row: a name, a status, a return time, a date and a number,
// 20000 rows. Each iteration runs a batch of positioned operations on both stores and times them
// separately; the counters report nanoseconds per operation for each and the ratio engine/SQLite
// (below 1 means the engine is faster).
//
//   read       random rows by number (the engine's record cache comes to hold the whole table, as
//              SQLite's page cache does)
//   write      random rows rewritten in place (SQLite: UPDATE by rowid, autocommit)
//   text       a row read and every field turned into text (the board's re-read)
//
// Neither store syncs to disk: the engine never does, and SQLite runs with synchronous=OFF and an
// in-memory journal, so both measure the work up to the operating system's file cache.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchFixtures.h"
#include "engine/storage/VmxDataFile.h"
#include "framework/os/System.h"

#ifdef HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace {

constexpr int kRows = 20000;
constexpr int kBatch = 1000;

struct Store {
  Store() {
    Dir = GetTempPath() + "record_bench_" + std::to_string(GetCurrentProcessId());
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    Fs.SetBaseDir(Dir);
    Table.FileSystem = &Fs;
    Table.SetFileName("board.dat");
    Table.Level = 3;
    Table.AddField("EmpName", vftString, 30, 0, "", "");
    Table.AddField("Situation", vftString, 20, 0, "", "");
    Table.AddField("Back_At", vftString, 10, 0, "", "");
    Table.AddField("Return_Date", vftDate, 0, vffNullMarker, "", "");
    Table.AddField("Count", vftInteger, 0, 0, "", "");
    Table.CreateFile();
    Byte* rec = Table.RecordBuffer.data();
    for (int i = 1; i <= kRows; ++i) {
      Table.ClearRecord();
      Table.SetFieldText(rec, 1, "Employee " + std::to_string(i));
      Table.SetFieldText(rec, 2, "In");
      Table.SetFieldText(rec, 3, "?");
      Table.SetFieldText(rec, 4, "12.12.2024");
      Table.SetFieldText(rec, 5, std::to_string(i));
      Table.WriteCurrentRecord(i);
    }
    Table.RecordCount = kRows;
    Table.WriteRecordCount();
#ifdef HAVE_SQLITE3
    sqlite3_open((Dir + "/board.db").c_str(), &Db);
    sqlite3_exec(Db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;", nullptr, nullptr, nullptr);
    sqlite3_exec(Db,
                 "CREATE TABLE board(EmpName TEXT, Situation TEXT, Back_At TEXT, Return_Date INTEGER,"
                 " Count INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO board VALUES(?, 'In', '?', 1035661, ?)", -1, &ins, nullptr);
    for (int i = 1; i <= kRows; ++i) {
      const std::string name = "Employee " + std::to_string(i);
      sqlite3_bind_text(ins, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(ins, 2, i);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(Db, "SELECT * FROM board WHERE rowid = ?", -1, &Select, nullptr);
    sqlite3_prepare_v2(Db, "UPDATE board SET Situation = ?, Count = ? WHERE rowid = ?", -1, &Update, nullptr);
#endif
  }
  ~Store() {
#ifdef HAVE_SQLITE3
    sqlite3_finalize(Select);
    sqlite3_finalize(Update);
    sqlite3_close(Db);
#endif
    Table.Close();
    std::filesystem::remove_all(Dir);
  }

  std::string Dir;
  TqzOSFileSystem Fs;
  TVmxDataFile Table;
#ifdef HAVE_SQLITE3
  sqlite3* Db = nullptr;
  sqlite3_stmt* Select = nullptr;
  sqlite3_stmt* Update = nullptr;
#endif
};

using Clock = std::chrono::steady_clock;

enum class Work { Read, Write, Text };

void Run(benchmark::State& state, Work work) {
  Store s;
  std::mt19937 rng(7);
  std::vector<int> rows(kBatch);
  std::vector<Byte> buf(s.Table.RecordSize);
  double engineNs = 0, sqliteNs = 0;
  Int64 ops = 0;
  for (auto _ : state) {
    for (int& r : rows) r = int(rng() % kRows) + 1;
    auto t0 = Clock::now();
    for (int r : rows) {
      if (work == Work::Write) {
        s.Table.ReadRecord(buf.data(), r);
        s.Table.SetFieldText(buf.data(), 2, "Lunch");
        s.Table.SetFieldText(buf.data(), 5, std::to_string(r + 1));
        if (s.Table.WriteRecord(buf.data(), r) != 0) state.SkipWithError("engine write failed");
      } else {
        if (s.Table.ReadRecord(buf.data(), r) != 0) state.SkipWithError("engine read failed");
        if (work == Work::Text) {
          for (int f = 1; f <= s.Table.FieldCount; ++f) {
            std::string text;
            s.Table.GetFieldText(buf.data(), f, 255, text);
            benchmark::DoNotOptimize(text.data());
          }
        }
      }
      benchmark::DoNotOptimize(buf.data());
    }
    auto t1 = Clock::now();
#ifdef HAVE_SQLITE3
    for (int r : rows) {
      if (work == Work::Write) {
        sqlite3_bind_text(s.Update, 1, "Lunch", -1, SQLITE_STATIC);
        sqlite3_bind_int(s.Update, 2, r + 1);
        sqlite3_bind_int(s.Update, 3, r);
        if (sqlite3_step(s.Update) != SQLITE_DONE) state.SkipWithError("sqlite update failed");
        sqlite3_reset(s.Update);
      } else {
        sqlite3_bind_int(s.Select, 1, r);
        if (sqlite3_step(s.Select) != SQLITE_ROW) state.SkipWithError("sqlite select failed");
        for (int c = 0; c < (work == Work::Text ? 5 : 1); ++c) {
          const unsigned char* t = sqlite3_column_text(s.Select, c);
          benchmark::DoNotOptimize(t);
        }
        sqlite3_reset(s.Select);
      }
    }
#endif
    auto t2 = Clock::now();
    engineNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    sqliteNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    ops += kBatch;
  }
  state.counters["engine_ns_op"] = engineNs / double(ops ? ops : 1);
#ifdef HAVE_SQLITE3
  state.counters["sqlite_ns_op"] = sqliteNs / double(ops ? ops : 1);
  state.counters["ratio"] = sqliteNs > 0 ? engineNs / sqliteNs : 0;
#endif
  state.SetItemsProcessed(ops);
}

void BM_RecordRead(benchmark::State& s) { Run(s, Work::Read); }
void BM_RecordWrite(benchmark::State& s) { Run(s, Work::Write); }
void BM_RecordText(benchmark::State& s) { Run(s, Work::Text); }

BENCHMARK(BM_RecordRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordText)->Unit(benchmark::kMicrosecond);

}  // namespace

INOUT_BENCHMARK_MAIN();
