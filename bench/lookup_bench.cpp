// The receptionist's return-time combo on the offscreen platform, over BackAt.dat with its 24
// preset times and over a lookup table of 1,000 times:
//   - a drop-down and its close-up, the lookup table opened before and closed after as the board
//     does (goal: at most 10 ms for the 1,000-row table);
//   - the search as you type with the list open: one search of a typed text, the list positioned
//     and the match completed (goal: at most 2 ms for the 1,000-row table, the match near its end);
//   - SQLite doing the same work in the same run: opening the table and reading the first 15 rows,
//     and finding the first time that begins with the typed text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchFixtures.h"
#include "controls/lookup/xqdblook.h"
#include "engine/dataset/VmxDataSet.h"
#include "engine/storage/VmxNet.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Forms.h"
#include "framework/os/System.h"
#include "programs/tables/AppTables.h"
#ifdef HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace {

// The 1,000-row table's times: "h:mm am" over the day, 1,000 different texts.
std::string TimeText(int I) {
  char s[16];
  std::snprintf(s, sizeof s, "%d:%02d %s", (I / 60) % 12 + 1, I % 60, I < 720 ? "am" : "pm");
  return s;
}

// The programs' folder with BackAt.dat holding Rows times, and a form with the board's combo.
struct TLookupBoard {
  explicit TLookupBoard(int Rows) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    NoLockerThread = true;
    Dir = GetTempPath() + "lookup_bench_" + std::to_string(GetCurrentProcessId());
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    apptables::CreateAppTables(Dir);
    InitApplication();
    Owner = std::make_unique<TComponent>(nullptr);
    auto* db = new TVmxDatabase(Owner.get());
    db->SetName("BenchDb");
    db->SetLocation(Dir);
    Board = new TVmxTable(Owner.get());
    Board->SetDatabaseName("BenchDb");
    Board->SetTableName("Abrelo.dat");
    Board->Open();
    Board->Append();
    Board->FieldByName("EmpName")->SetAsString("Adams");
    Board->FieldByName("Back_At")->SetAsString("?");
    Board->Post();
    BackAt = new TVmxTable(Owner.get());
    BackAt->SetDatabaseName("BenchDb");
    BackAt->SetTableName("BackAt.dat");
    if (Rows != 24) {
      BackAt->Open();
      while (BackAt->RecordCount() > 0) {
        BackAt->Last();
        BackAt->Delete();
      }
      for (int i = 0; i < Rows; ++i) {
        BackAt->Append();
        BackAt->FieldByName("ReturnTime")->SetAsString(TimeText(i));
        BackAt->Post();
      }
      BackAt->Close();
    }
    Source = new TDataSource(Owner.get());
    Source->SetDataSet(Board);
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 600, 500);
    Combo = new TxqDBLookupCombo(Form);
    Combo->SetParent(Form);
    Combo->SetBounds(20, 20, 120, 21);
    Combo->SetDataSource(Source);
    Combo->SetDataField("Back_At");
    Combo->SetLookupTable(BackAt);
    Combo->SetLookupField("ReturnTime");
    Combo->DropDownCount = 15;
    Combo->OrderByDisplay = false;
    Combo->SetUseTFields(false);
    Combo->ShowMatchText = true;
    Combo->OnBeforeDropDown = [this](TObject*) { BackAt->Open(); };
    Combo->OnCloseUp = [this](TObject*, TDataSet*, TDataSet*, bool) { BackAt->Close(); };
    Form->Show();
    Combo->SetFocus();
    TGuiDriver::WaitIdle();
  }
  ~TLookupBoard() {
    delete Form;
    Owner.reset();
    DoneApplication();
    std::filesystem::remove_all(Dir);
  }
  std::string Dir;
  std::unique_ptr<TComponent> Owner;
  TVmxTable* Board = nullptr;
  TVmxTable* BackAt = nullptr;
  TDataSource* Source = nullptr;
  TForm* Form = nullptr;
  TxqDBLookupCombo* Combo = nullptr;
};

void BM_LookupDropDownAndClose(benchmark::State& state) {
  TLookupBoard board(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    board.Combo->DropDown();
    board.Combo->CloseUp(false);
  }
  state.SetLabel(std::to_string(state.range(0)) + " rows");
}
BENCHMARK(BM_LookupDropDownAndClose)->Arg(24)->Arg(1000)->Unit(benchmark::kMillisecond);

// One search of the typed text with the list open; the text is put back before each search.
void BM_LookupSearchAsYouType(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TLookupBoard board(rows);
  const std::string typed = rows == 24 ? "6:3" : "12:5";
  board.Combo->DropDown();
  bool found = true;
  for (auto _ : state) {
    board.Combo->SetText(typed);
    board.Combo->SetSelStart(static_cast<Integer>(typed.size()));
    board.Combo->RestartSearch();
    found = found && board.Combo->MatchFound();
  }
  board.Combo->CloseUp(false);
  if (!found) state.SkipWithError("no match");
  state.SetLabel(std::to_string(rows) + " rows");
}
BENCHMARK(BM_LookupSearchAsYouType)->Arg(24)->Arg(1000)->Unit(benchmark::kMicrosecond);

#ifdef HAVE_SQLITE3
struct TSqliteTimes {
  explicit TSqliteTimes(int Rows) {
    Path = GetTempPath() + "lookup_bench_" + std::to_string(GetCurrentProcessId()) + ".sqlite";
    std::filesystem::remove(Path);
    sqlite3_open(Path.c_str(), &Db);
    sqlite3_exec(Db, "CREATE TABLE BackAt(ReturnTime TEXT)", nullptr, nullptr, nullptr);
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO BackAt VALUES(?)", -1, &ins, nullptr);
    for (int i = 0; i < Rows; ++i) {
      const std::string t = Rows == 24 ? apptables::PresetReturnTimes[static_cast<size_t>(i)] : TimeText(i);
      sqlite3_bind_text(ins, 1, t.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(Db);
    Db = nullptr;
  }
  ~TSqliteTimes() { std::filesystem::remove(Path); }
  std::string Path;
  sqlite3* Db = nullptr;
};

// SQLite: open the table's file, read the first 15 rows, close it (what the drop-down does).
void BM_SqliteOpenFirst15AndClose(benchmark::State& state) {
  TSqliteTimes data(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(data.Path.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT ReturnTime FROM BackAt LIMIT 15", -1, &st, nullptr);
    size_t total = 0;
    while (sqlite3_step(st) == SQLITE_ROW) total += static_cast<size_t>(sqlite3_column_bytes(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_SqliteOpenFirst15AndClose)->Arg(24)->Arg(1000)->Unit(benchmark::kMillisecond);

// SQLite: the first time that begins with the typed text, ignoring case.
void BM_SqliteFirstMatch(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TSqliteTimes data(rows);
  sqlite3* db = nullptr;
  sqlite3_open(data.Path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT ReturnTime FROM BackAt WHERE ReturnTime LIKE ?1 || '%' LIMIT 1", -1, &st, nullptr);
  const std::string typed = rows == 24 ? "6:3" : "12:5";
  for (auto _ : state) {
    sqlite3_bind_text(st, 1, typed.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_reset(st);
    benchmark::DoNotOptimize(found);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteFirstMatch)->Arg(24)->Arg(1000)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

INOUT_BENCHMARK_MAIN();
