// The receptionist's history log in a big office, run the way the program runs it: the board's
// History Logs command opens the log window modally on a folder made by inout_make_tables, and
// inside it the window's own commands filter by person and by a date range, export to a workbook
// and run the report into the preview. Folders of 100,000 history rows with 1,000 people and of
// 1,000,000 rows with 10,000 people (made once, kept in the temporary folder under
// history_bench_<people>_<rows>). Goals: opening and each filter well under a second, the export at
// least 50,000 rows a second (and at least 0.8 of the bare loop's rate below) with the program's
// peak memory during it under 100 MB, the report at least 5,000 rows a second. Beside them, the
// floor: the same rows written by a bare libxlsxwriter loop (in the library's default mode, which
// holds the sheet in memory, and in its constant-memory mode, which the export uses), and the
// engine's own walk of the table reading the exported fields. Memory is the program's peak
// resident size over the run (peak_MB) and its growth over what it held before (grew_MB).
//
// Each run is timed by hand (the window's open and close are not part of an export or a report)
// and reported in seconds, with rows a second as a counter. The sizes are the benchmarks'
// arguments: rows, people.
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "bench/BenchFixtures.h"
#include "bench/OfficeFolder.h"
#include "bench/PeakMemory.h"
#include "engine/dataset/VmxDataSet.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/PrinterDevMode.h"
#include "framework/os/System.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/SysUtils.h"
#include "receptionist/LogForm.h"
#include "receptionist/MainForm.h"
#include "receptionist/uDataModule.h"
#include "reports/output/OlmPrev.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using receptionist::TfrmLogForm;

double Since(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

// The folder of an office of People people and Rows history rows.
std::string OfficeFolder(long long Rows, long long People) {
  return benchsupport::OfficeFolder("history_bench_" + std::to_string(People) + "_" + std::to_string(Rows), People,
                                    Rows);
}

// The receptionist program on an office folder: its data module and board, with every message box
// answered OK (or Yes) and every save dialog with the file name set in SaveAs.
struct TOffice {
  // On a copy of the folder when the benchmark changes the tables.
  TOffice(long long Rows, long long People, bool Copy = false)
      : Rows(Rows), Dir(OfficeFolder(Rows, People)) {
    Work = Dir + (Copy ? "-work" : "/work");
    if (Copy) {
      benchsupport::CopyOfficeFolder(Dir, Work);
      fs::current_path(Work);
    } else {
      fs::remove_all(Work);
      fs::create_directories(Work);
      fs::current_path(Dir);
    }
    setenv("XDG_CONFIG_HOME", (Work + "/config").c_str(), 1);
    Dialogs = std::make_unique<TScriptedDialogs>();
    Dialogs->Driver = [this](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
      TDialogAnswer A;
      A.Result = R.Kind == dkSaveFile || R.Kind == dkOpenFile ? mrOk
                 : std::find(R.Buttons.begin(), R.Buttons.end(), mrYes) != R.Buttons.end() ? mrYes
                                                                                          : mrOk;
      A.Value = SaveAs;
      return A;
    };
    Application->CreateForm<receptionist::Tdm1>();
    Board = Application->CreateForm<receptionist::TfrmSummary>();
    Board->Show();
    TGuiDriver::WaitIdle();
  }
  ~TOffice() {
    delete Board;
    delete receptionist::dm1;
    receptionist::dm1 = nullptr;
    Dialogs.reset();
    fs::current_path(GetTempPath());
    fs::remove_all(Work);
  }
  // Opens the log window with the History Logs command and runs Step in it; the seconds from the
  // command to the window being shown and active (its name list filled) in Opened.
  void WithLogWindow(const std::function<void(TfrmLogForm*)>& Step, double* Opened = nullptr) {
    const Clock::time_point Start = Clock::now();
    TGuiDriver::RunInLoop([&] {
      if (Opened) *Opened = Since(Start);
      auto* W = dynamic_cast<TfrmLogForm*>(Screen->ActiveForm());
      if (!W) return;
      Step(W);
      receptionist::bCloseAfterLog = false;
      if (!TGuiDriver::ModalStack().empty() && TGuiDriver::ModalStack().back() == W) W->Close();
    });
    TGuiDriver::ClickMenu(Board->Logs1);
    receptionist::bCloseAfterLog = false;
  }
  // Closes the preview windows the reports left.
  static void ClosePreviews() {
    for (Integer I = Screen->FormCount() - 1; I >= 0; --I)
      if (auto* V = dynamic_cast<TOlmViewer*>(Screen->Forms(I))) delete V;
    TGuiDriver::WaitIdle();
  }

  long long Rows;
  std::string Dir, Work, SaveAs;
  std::unique_ptr<TScriptedDialogs> Dialogs;
  receptionist::TfrmSummary* Board = nullptr;
};

// One program at a time: a benchmark on another folder replaces it.
std::unique_ptr<TOffice> Current;
TOffice& Office(benchmark::State& State) {
  if (!Current || Current->Rows != State.range(0)) {
    Current.reset();
    Current = std::make_unique<TOffice>(State.range(0), State.range(1));
  }
  return *Current;
}

void Report(benchmark::State& State, double Rows) {
  State.counters["rows_per_s"] = benchmark::Counter(Rows * static_cast<double>(State.iterations()),
                                                    benchmark::Counter::kIsRate);
}

// The History Logs command until the window is shown with its name list.
void BM_LogWindowOpen(benchmark::State& State) {
  TOffice& O = Office(State);
  for (auto _ : State) {
    double Opened = 0;
    O.WithLogWindow([](TfrmLogForm*) {}, &Opened);
    State.SetIterationTime(Opened);
  }
}

// A person chosen in the name list: the filter, the move to the last row, the grid's repaint.
void BM_LogPersonFilter(benchmark::State& State) {
  TOffice& O = Office(State);
  O.WithLogWindow([&](TfrmLogForm* W) {
    Integer Item = 0;
    for (auto _ : State) {
      const Clock::time_point Start = Clock::now();
      W->cbxEmp->SetItemIndex(Item++ % W->cbxEmp->Items()->Count());
      W->cbxEmpChange(W->cbxEmp);
      TGuiDriver::WaitIdle();
      State.SetIterationTime(Since(Start));
      W->ClearFilter();
      TGuiDriver::WaitIdle();
    }
  });
}

// A month chosen with the date-range button and its two pickers, and the grid's repaint.
void BM_LogDateRange(benchmark::State& State) {
  TOffice& O = Office(State);
  O.WithLogWindow([&](TfrmLogForm* W) {
    Integer Month = 0;
    for (auto _ : State) {
      const TDateTime From = Date() - 330 + 30 * (Month++ % 10);
      const Clock::time_point Start = Clock::now();
      W->btnDateRangeClick(W->btnDateRange);
      W->dpDatePicker->SetDate(From);
      W->dpDatePickerCloseUp(W->dpDatePicker);
      W->dpDatePicker2->SetDate(From + 30);
      W->dpDatePicker2CloseUp(W->dpDatePicker2);
      TGuiDriver::WaitIdle();
      State.SetIterationTime(Since(Start));
      W->ClearFilter();
      TGuiDriver::WaitIdle();
    }
  });
}

// Tools | Export To Excel on the whole log, to the end of the workbook's writing.
void BM_LogExport(benchmark::State& State) {
  TOffice& O = Office(State);
  O.SaveAs = O.Work + "/logs.xlsx";
  for (auto _ : State) {
    double Seconds = 0, Before = 0;
    O.WithLogWindow([&](TfrmLogForm* W) {
      benchsupport::ResetPeakMemory();
      Before = benchsupport::CurrentMemoryMB();
      const Clock::time_point Start = Clock::now();
      TGuiDriver::ClickMenu(W->ExportToExcel1);
      Seconds = Since(Start);
    });
    State.SetIterationTime(Seconds);
    State.counters["peak_MB"] = benchsupport::PeakMemoryMB();
    State.counters["grew_MB"] = benchsupport::PeakMemoryMB() - Before;
    if (!fs::exists(O.SaveAs)) State.SkipWithError("no workbook written");
    fs::remove(O.SaveAs);
  }
  Report(State, static_cast<double>(O.Rows));
}

// Print Report on the whole log: every page made into the preview.
void BM_LogReport(benchmark::State& State) {
  TOffice& O = Office(State);
  for (auto _ : State) {
    double Seconds = 0;
    O.WithLogWindow([&](TfrmLogForm* W) {
      const Clock::time_point Start = Clock::now();
      TGuiDriver::ClickMenu(W->PrintReport1);
      Seconds = Since(Start);
    });
    State.SetIterationTime(Seconds);
    for (Integer I = 0; I < Screen->FormCount(); ++I)
      if (auto* V = dynamic_cast<TOlmViewer*>(Screen->Forms(I))) State.counters["pages"] = V->Current()->PageCount();
    TOffice::ClosePreviews();
  }
  Report(State, static_cast<double>(O.Rows));
}

// Tools | Repair History Logs: the blank rows looked for (there are none) and deleted.
void BM_LogRepair(benchmark::State& State) {
  TOffice& O = Office(State);
  O.WithLogWindow([&](TfrmLogForm* W) {
    for (auto _ : State) {
      const Clock::time_point Start = Clock::now();
      TGuiDriver::ClickMenu(W->RepairHistoryLogs1);
      State.SetIterationTime(Since(Start));
    }
  });
  Report(State, static_cast<double>(O.Rows));
}

// Tools | Empty Logs, on a copy of the folder made for each run (not timed).
void BM_LogEmpty(benchmark::State& State) {
  Current.reset();
  for (auto _ : State) {
    State.PauseTiming();
    auto O = std::make_unique<TOffice>(State.range(0), State.range(1), true);
    State.ResumeTiming();
    double Seconds = 0;
    O->WithLogWindow([&](TfrmLogForm* W) {
      const Clock::time_point Start = Clock::now();
      TGuiDriver::ClickMenu(W->EmptyDatabase1);
      Seconds = Since(Start);
    });
    State.SetIterationTime(Seconds);
    State.PauseTiming();
    O.reset();
    State.ResumeTiming();
  }
  Report(State, static_cast<double>(State.range(0)));
}

// The floor of the export: the same number of rows of seven texts like the export's, written by
// libxlsxwriter alone, in its default mode or in its constant-memory mode.
void BareXlsxWriter(benchmark::State& State, bool ConstantMemory) {
  const long long Rows = State.range(0);
  const std::string File = GetTempPath() + "history_bench_bare.xlsx";
  const char* const Names[] = {"Ann Peel-401", "Bob Marsh-402", "Cora Quillane-403", "Dev O'Neil-404"};
  std::string TempDir = GetTempPath();
  lxw_workbook_options Options{};
  Options.constant_memory = ConstantMemory ? LXW_TRUE : LXW_FALSE;
  Options.tmpdir = TempDir.data();
  for (auto _ : State) {
    benchsupport::ResetPeakMemory();
    const double Before = benchsupport::CurrentMemoryMB();
    const Clock::time_point Start = Clock::now();
    lxw_workbook* Book = workbook_new_opt(File.c_str(), &Options);
    lxw_worksheet* Sheet = workbook_add_worksheet(Book, "Event Logs");
    lxw_format* Blank = workbook_add_format(Book);
    char Date[16], Time[16];
    for (long long R = 0; R < Rows; ++R) {
      std::snprintf(Date, sizeof Date, "%d/%d/2026", static_cast<int>(R % 12 + 1), static_cast<int>(R % 28 + 1));
      std::snprintf(Time, sizeof Time, "%d:%02d:00 PM", static_cast<int>(R % 12 + 1), static_cast<int>(R % 60));
      const auto Row = static_cast<lxw_row_t>(R);
      worksheet_write_string(Sheet, Row, 0, Names[R % 4], nullptr);
      worksheet_write_string(Sheet, Row, 1, Date, nullptr);
      worksheet_write_string(Sheet, Row, 2, Time, nullptr);
      worksheet_write_string(Sheet, Row, 3, Date, nullptr);
      worksheet_write_string(Sheet, Row, 4, Time, nullptr);
      worksheet_write_string(Sheet, Row, 5, "Lunch", nullptr);
      if (R % 5 == 0) worksheet_write_string(Sheet, Row, 6, "Main St", nullptr);
      else worksheet_write_blank(Sheet, Row, 6, Blank);
    }
    workbook_close(Book);
    State.SetIterationTime(Since(Start));
    State.counters["peak_MB"] = benchsupport::PeakMemoryMB();
    State.counters["grew_MB"] = benchsupport::PeakMemoryMB() - Before;
  }
  fs::remove(File);
  Report(State, static_cast<double>(Rows));
}
void BM_BareXlsxWriter(benchmark::State& State) { BareXlsxWriter(State, false); }
void BM_BareXlsxWriterConstantMemory(benchmark::State& State) { BareXlsxWriter(State, true); }

// The floor of both: the engine's walk of the history table from first to last, reading the
// fields the export writes.
void BM_EngineWalk(benchmark::State& State) {
  const std::string Dir = OfficeFolder(State.range(0), State.range(1));
  TVmxDatabase Db(nullptr);
  Db.SetName("WalkDb");
  Db.SetLocation(Dir);
  TVmxTable Log(nullptr);
  Log.SetDatabaseName("WalkDb");
  Log.SetTableName("EventLog.dat");
  Log.Open();
  TField* Fields[] = {Log.FieldByName("Logon"), Log.FieldByName("Time_Out"), Log.FieldByName("Time_In"),
                      Log.FieldByName("Situation"), Log.FieldByName("Job_Site")};
  long long Rows = 0;
  for (auto _ : State) {
    const Clock::time_point Start = Clock::now();
    Rows = 0;
    size_t Bytes = 0;
    for (Log.First(); !Log.Eof(); Log.Next(), ++Rows) {
      Bytes += Fields[0]->AsString().size() + Fields[3]->AsString().size() + Fields[4]->AsString().size();
      benchmark::DoNotOptimize(Fields[1]->AsDateTime() + (Fields[2]->IsNull() ? 0 : Fields[2]->AsDateTime()));
    }
    benchmark::DoNotOptimize(Bytes);
    State.SetIterationTime(Since(Start));
  }
  Log.Close();
  Report(State, static_cast<double>(Rows));
}

// 100,000 rows with 1,000 people; 1,000,000 rows with 10,000 people.
void Sizes(benchmark::internal::Benchmark* B) {
  B->Args({100000, 1000})->Args({1000000, 10000})->UseManualTime()->Unit(benchmark::kSecond);
}

BENCHMARK(BM_EngineWalk)->Apply(Sizes)->Iterations(bench::Iterations(2));
BENCHMARK(BM_BareXlsxWriter)->Apply(Sizes)->Iterations(bench::Iterations(2));
BENCHMARK(BM_BareXlsxWriterConstantMemory)->Apply(Sizes)->Iterations(bench::Iterations(2));
BENCHMARK(BM_LogWindowOpen)->Apply(Sizes)->Iterations(bench::Iterations(3));
BENCHMARK(BM_LogPersonFilter)->Apply(Sizes)->Iterations(bench::Iterations(5));
BENCHMARK(BM_LogDateRange)->Apply(Sizes)->Iterations(bench::Iterations(5));
BENCHMARK(BM_LogExport)->Apply(Sizes)->Iterations(bench::Iterations(1));
BENCHMARK(BM_LogReport)->Apply(Sizes)->Iterations(bench::Iterations(1));
BENCHMARK(BM_LogRepair)->Apply(Sizes)->Iterations(bench::Iterations(2));
BENCHMARK(BM_LogEmpty)->Apply(Sizes)->Iterations(bench::Iterations(1));

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InitApplication();
  SetSystemPrintersEnabled(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Current.reset();
  benchmark::Shutdown();
  bench::EndFixtures();
  return 0;
}
