// The receptionist's board on 1,000 people: the 15-second refresh as Timer1 runs it (the board
// table's refresh, the re-read of the visible rows, the grid's repaint), when nothing changed and
// after another connection changed one row. Goals in a Release build: under 5 ms and under 20 ms.
// Each runs twice: with the board's grid repainting whole on every data change (argument 0) and
// repainting only the rows whose values changed (argument 1, as the board runs). Beside them, Qt's
// QTableView repainting a page of the same texts, for scale.
#include <benchmark/benchmark.h>

#include <QHeaderView>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/BenchFixtures.h"
#include "engine/dataset/VmxDataSet.h"
#include "engine/storage/VmxNet.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/os/System.h"
#include "receptionist/MainForm.h"
#include "receptionist/uDataModule.h"
#include "programs/tables/AppTables.h"

namespace {

constexpr int People = 1000;
const char* const Situations[] = {"In", "Lunch", "In Meeting", "At Job Site", "Gone For The Day"};

// A folder with 1,000 people and the receptionist's data module and board on it, shown.
struct TBoardProgram {
  TBoardProgram() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Dir = GetTempPath() + "board_bench_" + std::to_string(GetCurrentProcessId());
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    setenv("XDG_CONFIG_HOME", (Dir + "/config").c_str(), 1);
    apptables::CreateAppTables(Dir);
    InitApplication();
    OtherOwner = std::make_unique<TComponent>(nullptr);
    auto* db = new TVmxDatabase(OtherOwner.get());
    db->SetName("OtherProgram");
    db->SetLocation(Dir);
    Other = new TVmxTable(OtherOwner.get());
    Other->SetDatabaseName("OtherProgram");
    Other->SetTableName("Abrelo.dat");
    Other->Open();
    for (int i = 0; i < People; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Person %04d", i);
      Other->Append();
      Other->FieldByName("EmpName")->SetAsString(name);
      Other->FieldByName("Situation")->SetAsString(Situations[i % 5]);
      Other->FieldByName("AM_PM")->SetAsString("Sales");
      Other->Post();
    }
    Other->First();
    std::filesystem::current_path(Dir);
    Application->CreateForm<receptionist::Tdm1>();
    Board = Application->CreateForm<receptionist::TfrmSummary>();
    Board->Show();
    TGuiDriver::WaitIdle();
  }
  ~TBoardProgram() {
    delete Board;
    delete receptionist::dm1;
    OtherOwner.reset();
    DoneApplication();
    std::filesystem::remove_all(Dir);
  }
  // The timed refresh as Timer1 runs it, and the repaint it causes.
  void Refresh() {
    Board->Timer1Timer(Board->Timer1);
    TGuiDriver::WaitIdle();
  }

  std::string Dir;
  std::unique_ptr<TComponent> OtherOwner;
  TVmxTable* Other = nullptr;
  receptionist::TfrmSummary* Board = nullptr;
};

TBoardProgram& Program() {
  return bench::Fixture<TBoardProgram>();
}

void BM_BoardRefreshNothingChanged(benchmark::State& state) {
  TBoardProgram& p = Program();
  p.Board->theGrid->SetRepaintChangedRowsOnly(state.range(0) != 0);
  p.Refresh();
  for (auto _ : state) p.Refresh();
}
BENCHMARK(BM_BoardRefreshNothingChanged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(bench::MinTime(1.0))->ReportAggregatesOnly(true)->Repetitions(bench::Repetitions(5));

// Another program changes one visible row's comment between refreshes (not timed).
void BM_BoardRefreshOneRowChanged(benchmark::State& state) {
  TBoardProgram& p = Program();
  p.Board->theGrid->SetRepaintChangedRowsOnly(state.range(0) != 0);
  p.Refresh();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    p.Other->First();
    p.Other->Edit();
    p.Other->FieldByName("Cell_Phone")->SetAsString(std::to_string(++n));
    p.Other->Post();
    state.ResumeTiming();
    p.Refresh();
  }
}
BENCHMARK(BM_BoardRefreshOneRowChanged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(bench::MinTime(1.0))->ReportAggregatesOnly(true)->Repetitions(bench::Repetitions(5));

// Qt's table view repainting a page of the same size with the same texts.
void BM_QtTableViewPageRepaint(benchmark::State& state) {
  TBoardProgram& p = Program();
  QStandardItemModel model(People, 7);
  for (int r = 0; r < People; ++r)
    for (int c = 0; c < 7; ++c) model.setItem(r, c, new QStandardItem(QString("Person %1").arg(r)));
  QTableView view;
  view.setModel(&model);
  view.resize(p.Board->ClientWidth(), p.Board->ClientHeight());
  QPixmap pixmap(view.size());
  for (auto _ : state) view.render(&pixmap);
}
BENCHMARK(BM_QtTableViewPageRepaint)->Unit(benchmark::kMillisecond)->MinTime(bench::MinTime(1.0))->ReportAggregatesOnly(true)->Repetitions(bench::Repetitions(5));

}  // namespace

INOUT_BENCHMARK_MAIN();
