// The data grid on a 1,000-row board table in the receptionist board's configuration at the board's
// 891 x 550 client size, on the offscreen platform:
//   - a full repaint of one screen page (goal: at most 4 ms);
//   - one record down with fast record scrolling and the repaint it causes (goal: at most a quarter
//     of a page repaint), and a walk over the whole board with Down, per step;
//   - the board's timed refresh: the data set's Refresh and the grid's one repaint, beside a bare
//     Refresh of the same table (the grid's share is the difference; goal: at most 4 ms);
//   - Qt's QTableView painting the same page of the same texts, for scale;
//   - a string grid of 1,000 and 100,000 rows repainting a page and placing its cells.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/BenchFixtures.h"
#include "controls/grid/Xqdbigrd.h"
#include "engine/dataset/VmxDataSet.h"
#include "engine/storage/VmxNet.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Forms.h"
#include "framework/gui/grids/Grids.h"
#include "framework/os/System.h"
#include "framework/rtl/Lists.h"
#include "programs/tables/AppTables.h"

namespace {

constexpr int Rows = 1000;

const char* const Situations[] = {"In", "Lunch", "In Meeting", "At Job Site", "Gone For The Day"};

// The board table with 1,000 people, opened on a grid set up as the receptionist's board.
struct TBoard {
  TBoard() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    NoLockerThread = true;
    Dir = GetTempPath() + "grid_bench_" + std::to_string(GetCurrentProcessId());
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    apptables::CreateAppTables(Dir);
    InitApplication();
    Owner = std::make_unique<TComponent>(nullptr);
    auto* db = new TVmxDatabase(Owner.get());
    db->SetName("BenchDb");
    db->SetLocation(Dir);
    Table = new TVmxTable(Owner.get());
    Table->SetDatabaseName("BenchDb");
    Table->SetTableName("Abrelo.dat");
    Table->Open();
    for (int i = 0; i < Rows; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Person %04d", i);
      Table->Append();
      Table->FieldByName("EmpName")->SetAsString(name);
      Table->FieldByName("Logon")->SetAsString(name);
      Table->FieldByName("Situation")->SetAsString(Situations[i % 5]);
      Table->FieldByName("Back_At")->SetAsString(i % 5 == 0 ? "" : "1:30 PM");
      Table->FieldByName("Job_Site")->SetAsString(i % 3 == 0 ? "Downtown office" : "");
      Table->FieldByName("AM_PM")->SetAsString("Sales");
      Table->FieldByName("Cell_Phone")->SetAsString("555-0100");
      Table->Post();
    }
    Table->First();
    Source = new TDataSource(Owner.get());
    Source->SetDataSet(Table);

    Form = new TForm(Application);
    Form->SetClientWidth(891);
    Form->SetClientHeight(550);
    Grid = new TxqCustomDBGrid(Form);
    Grid->SetParent(Form);
    Grid->SetAlign(alClient);
    Grid->SetColor(clSilver);
    Grid->SetLineStyle(glsSingle);
    Grid->LineColors()->SetDataColor(clGray);
    Grid->LineColors()->SetHighlightColor(clWhite);
    Grid->LineColors()->SetShadowColor(clGray);
    Grid->LineColors()->SetFixedColor(clGray);
    Grid->SetTitleAlignment(taCenter);
    Grid->SetTitleButtons(true);
    Grid->SetRowHeightPercent(105);
    Grid->SetPadColumnStyle(pcsPadHeader);
    Grid->KeyOptions = {dgEnterToTab};
    Grid->SetOptions({dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs,
                      dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit, dgWordWrap, dgFixedEditable});
    TFont f;
    f.SetName("Arial");
    f.SetHeight(-12);
    f.SetStyle(TFontStyles{fsBold});
    Grid->SetFont(&f);
    Grid->SetTitleFont(&f);
    TStringList l;
    for (const char* line : {"EmpName\t22\tNAME\tT", "Situation\t16\tSTATUS\tT", "Back_At\t12\t RETURN  TIME \tF",
                             "Return_Date\t12\tRETURN  DATE\tF", "Job_Site\t32\tNOTES   (double click to open)\tF",
                             "AM_PM\t11\tDEPT\tF", "Cell_Phone\t12\tPHONE\tF"})
      l.Add(line);
    Grid->SetSelected(&l);
    Grid->SetUseTFields(false);
    // The board's colour handler: a status colour on the grid's canvas brush.
    Grid->OnCalcCellColors = [this](TObject*, TField*, TGridDrawState, bool, TFont*, TBrush*) {
      const bool in = Table->FieldByName("Situation")->AsString() == "In";
      Grid->Canvas()->Brush()->SetColor(in ? clSilver : clAqua);
      Grid->Font()->SetColor(clBlack);
      Grid->LineColors()->SetDataColor(clGray);
    };
    Grid->SetDataSource(Source);
    Form->Show();
    TGuiDriver::WaitIdle();
  }
  ~TBoard() {
    delete Form;
    Owner.reset();
    DoneApplication();
    std::filesystem::remove_all(Dir);
  }
  void Repaint() {
    Grid->Invalidate();
    TGuiDriver::WaitIdle();
  }

  std::string Dir;
  std::unique_ptr<TComponent> Owner;
  TVmxTable* Table = nullptr;
  TDataSource* Source = nullptr;
  TForm* Form = nullptr;
  TxqCustomDBGrid* Grid = nullptr;
};

TBoard& Board() {
  return bench::Fixture<TBoard>();
}

void BM_GridPageRepaint(benchmark::State& state) {
  TBoard& b = Board();
  b.Table->First();
  TGuiDriver::WaitIdle();
  for (auto _ : state) b.Repaint();
  state.counters["cells"] = b.Grid->CellsDrawnLastPaint();
}
BENCHMARK(BM_GridPageRepaint)->Unit(benchmark::kMillisecond)->MinTime(bench::MinTime(1.0))->ReportAggregatesOnly(true)->Repetitions(bench::Repetitions(5));

// One record down from the last visible row: the window scrolls by a row and repaints what changed.
void BM_GridOneRecordDown(benchmark::State& state) {
  TBoard& b = Board();
  b.Table->First();
  for (Integer i = 1; i < b.Grid->VisibleRowCount(); ++i) b.Table->Next();
  TGuiDriver::WaitIdle();
  for (auto _ : state) {
    if (b.Table->Eof()) {
      state.PauseTiming();
      b.Table->First();
      for (Integer i = 1; i < b.Grid->VisibleRowCount(); ++i) b.Table->Next();
      TGuiDriver::WaitIdle();
      state.ResumeTiming();
    }
    b.Table->Next();
    TGuiDriver::WaitIdle();
  }
  state.counters["cells"] = b.Grid->CellsDrawnLastPaint();
}
BENCHMARK(BM_GridOneRecordDown)->Unit(benchmark::kMillisecond)->MinTime(bench::MinTime(1.0))->ReportAggregatesOnly(true)->Repetitions(bench::Repetitions(5));

// Walking the whole board with the Down key, per step.
void BM_GridWalkWithDown(benchmark::State& state) {
  TBoard& b = Board();
  for (auto _ : state) {
    state.PauseTiming();
    b.Table->First();
    b.Grid->SetFocus();
    TGuiDriver::WaitIdle();
    state.ResumeTiming();
    for (int i = 0; i < Rows - 1; ++i) {
      TGuiDriver::PressKey(VK_DOWN);
      TGuiDriver::WaitIdle();
    }
  }
  state.SetItemsProcessed(state.iterations() * (Rows - 1));
  state.counters["per step"] =
      benchmark::Counter(static_cast<double>(state.iterations() * (Rows - 1)), benchmark::Counter::kIsRate |
                                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_GridWalkWithDown)->Unit(benchmark::kMillisecond)->Iterations(bench::Iterations(1))->Repetitions(bench::Repetitions(3))->ReportAggregatesOnly(true);

// The timed refresh: the table's Refresh and the grid's one repaint.
void BM_GridTimedRefresh(benchmark::State& state) {
  TBoard& b = Board();
  b.Table->First();
  TGuiDriver::WaitIdle();
  for (auto _ : state) {
    b.Table->Refresh();
    TGuiDriver::WaitIdle();
  }
}
BENCHMARK(BM_GridTimedRefresh)->Unit(benchmark::kMillisecond)->MinTime(bench::MinTime(1.0))->ReportAggregatesOnly(true)->Repetitions(bench::Repetitions(5));

// A bare Refresh of the same table (no grid attached), beside the one above.
void BM_BareRefresh(benchmark::State& state) {
  TBoard& b = Board();
  b.Table->First();
  b.Grid->SetDataSource(nullptr);
  for (auto _ : state) b.Table->Refresh();
  b.Grid->SetDataSource(b.Source);
  TGuiDriver::WaitIdle();
}
BENCHMARK(BM_BareRefresh)->Unit(benchmark::kMillisecond)->MinTime(bench::MinTime(1.0))->ReportAggregatesOnly(true)->Repetitions(bench::Repetitions(5));

// Qt's QTableView painting one page of the same texts at the same size, for scale.
void BM_QtTableViewPage(benchmark::State& state) {
  Board();  // the application and its platform
  QStandardItemModel model(Rows, 7);
  for (int r = 0; r < Rows; ++r) {
    char name[32];
    std::snprintf(name, sizeof name, "Person %04d", r);
    const char* texts[] = {name, Situations[r % 5], r % 5 == 0 ? "" : "1:30 PM", "12/12/2026",
                           r % 3 == 0 ? "Downtown office" : "", "Sales", "555-0100"};
    for (int c = 0; c < 7; ++c) {
      auto* item = new QStandardItem(QString::fromLatin1(texts[c]));
      item->setBackground(QColor(r % 5 == 0 ? Qt::lightGray : Qt::cyan));
      model.setItem(r, c, item);
    }
  }
  QTableView view;
  view.setModel(&model);
  view.resize(891, 550);
  QFont font("Liberation Sans");
  font.setPixelSize(12);
  font.setBold(true);
  view.setFont(font);
  view.verticalHeader()->setDefaultSectionSize(18);
  QPixmap target(891, 550);
  for (auto _ : state) {
    view.render(&target);
    benchmark::DoNotOptimize(target.cacheKey());
  }
}
BENCHMARK(BM_QtTableViewPage)->Unit(benchmark::kMillisecond)->MinTime(bench::MinTime(1.0))->ReportAggregatesOnly(true)->Repetitions(bench::Repetitions(5));

// A string grid of N rows (the argument) at the board's size, a page of its cells filled, scrolled
// to the middle: one repaint, and a cell's place asked for every shown cell (as painting and the
// editor ask). The goal: the same time at 100,000 rows as at 1,000 (the layout works over the
// cells that show, not over every row).
void BM_StringGridPage(benchmark::State& state) {
  Board();
  const auto rows = static_cast<Integer>(state.range(0));
  TForm form(Application);
  form.SetClientWidth(891);
  form.SetClientHeight(550);
  auto* grid = new TStringGrid(&form);
  grid->SetParent(&form);
  grid->SetAlign(alClient);
  grid->SetColCount(7);
  grid->SetRowCount(rows);
  const Integer top = rows / 2;
  for (Integer r = top; r < top + 40; ++r)
    for (Integer c = 0; c < 7; ++c) grid->SetCells(c, r, "Person " + std::to_string(r));
  form.Show();
  grid->SetTopRow(top);
  TGuiDriver::WaitIdle();
  for (auto _ : state) {
    grid->Invalidate();
    TGuiDriver::WaitIdle();
    Integer width = 0;
    for (Integer r = top; r < top + grid->VisibleRowCount(); ++r)
      for (Integer c = 0; c < 7; ++c) width += grid->CellRect(c, r).Width();
    benchmark::DoNotOptimize(width);
  }
}
BENCHMARK(BM_StringGridPage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(bench::MinTime(1.0))->ReportAggregatesOnly(true)->Repetitions(bench::Repetitions(3));

}  // namespace

INOUT_BENCHMARK_MAIN();
