// The receptionist's board in a big office, run the way the program runs it: the data module and
// the main form on a folder made by inout_make_tables (1,000 and 10,000 people, 100,000 history
// rows; made once and kept in the temporary folder as board_office_bench_<people>), shown on Qt's
// offscreen platform. Timed: the start-up (the data module and the board made and shown, to the
// first paint), Timer1's 15-second refresh with nothing changed and after another program changed
// one row, a status change out and back in from the board's popup, the F4 search typing a name
// and Enter, and scrolling the board a page (Page Down / Page Up) and a wheel step. Goals: each
// well under a second; the refreshes, a page and a wheel step in a few milliseconds (smooth).
//
// Each operation is timed by hand, to the end of the repaint it causes, and reported in
// milliseconds with the seconds as a counter. The argument is the number of people.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchFixtures.h"
#include "bench/OfficeFolder.h"
#include "engine/dataset/VmxDataSet.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/PrinterDevMode.h"
#include "framework/os/System.h"
#include "receptionist/MainForm.h"
#include "receptionist/Searcher.h"
#include "receptionist/uDataModule.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

constexpr long long HistoryRows = 100000;

// The receptionist on a copy of an office folder (the benchmarks change the board and the
// history): its data module and board shown, every message box answered OK or Yes, and another
// program's connection to the board table.
struct TOffice {
  explicit TOffice(long long People) : People(People) {
    const std::string Made =
        benchsupport::OfficeFolder("board_office_bench_" + std::to_string(People), People, HistoryRows);
    Work = Made + "-work";
    benchsupport::CopyOfficeFolder(Made, Work);
    setenv("XDG_CONFIG_HOME", (Work + "/config").c_str(), 1);
    fs::current_path(Work);
    Dialogs = std::make_unique<TScriptedDialogs>();
    Dialogs->Driver = [](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
      TDialogAnswer A;
      A.Result = std::find(R.Buttons.begin(), R.Buttons.end(), mrYes) != R.Buttons.end() ? mrYes : mrOk;
      return A;
    };
    OtherOwner = std::make_unique<TComponent>(nullptr);
    auto* Db = new TVmxDatabase(OtherOwner.get());
    Db->SetName("OtherProgram");
    Db->SetLocation(Work);
    Other = new TVmxTable(OtherOwner.get());
    Other->SetDatabaseName("OtherProgram");
    Other->SetTableName("Abrelo.dat");
    Other->Open();
    StartProgram();
  }
  ~TOffice() {
    StopProgram();
    OtherOwner.reset();
    Dialogs.reset();
    fs::current_path(GetTempPath());
    fs::remove_all(Work);
  }
  // The program's start as its main does it: the data module, the board, shown and painted.
  void StartProgram() {
    Application->CreateForm<receptionist::Tdm1>();
    Board = Application->CreateForm<receptionist::TfrmSummary>();
    Board->Show();
    TGuiDriver::WaitIdle();
  }
  void StopProgram() {
    delete Board;
    Board = nullptr;
    delete receptionist::dm1;
    receptionist::dm1 = nullptr;
    TGuiDriver::WaitIdle();
  }
  // The timed refresh as Timer1 runs it, and the repaint it causes.
  void Refresh() {
    Board->Timer1Timer(Board->Timer1);
    TGuiDriver::WaitIdle();
  }
  TVmxTable* BoardTable() const { return receptionist::dm1->mainTblAbrelo1; }

  long long People;
  std::string Work;
  std::unique_ptr<TScriptedDialogs> Dialogs;
  std::unique_ptr<TComponent> OtherOwner;
  TVmxTable* Other = nullptr;
  receptionist::TfrmSummary* Board = nullptr;
};

// One office at a time: a benchmark on another size replaces it.
std::unique_ptr<TOffice> Current;
TOffice& Office(benchmark::State& State) {
  if (!Current || Current->People != State.range(0)) {
    Current.reset();
    Current = std::make_unique<TOffice>(State.range(0));
  }
  return *Current;
}

// Seconds per operation beside the milliseconds of the time column.
void Seconds(benchmark::State& State, double Total) {
  State.counters["s_per_op"] = benchmark::Counter(Total, benchmark::Counter::kAvgIterations);
}

void BM_BoardStartUp(benchmark::State& State) {
  TOffice& O = Office(State);
  double Total = 0;
  for (auto _ : State) {
    O.StopProgram();
    const Clock::time_point Start = Clock::now();
    O.StartProgram();
    const double T = Since(Start);
    State.SetIterationTime(T);
    Total += T;
  }
  Seconds(State, Total);
}

void BM_BoardRefreshNothingChanged(benchmark::State& State) {
  TOffice& O = Office(State);
  O.Refresh();
  double Total = 0;
  for (auto _ : State) {
    const Clock::time_point Start = Clock::now();
    O.Refresh();
    const double T = Since(Start);
    State.SetIterationTime(T);
    Total += T;
  }
  Seconds(State, Total);
}

// Another program changes the comment of the board's current row between refreshes (not timed).
void BM_BoardRefreshOneRowChanged(benchmark::State& State) {
  TOffice& O = Office(State);
  O.Refresh();
  const std::string Name = O.BoardTable()->FieldByName("EmpName")->AsString();
  if (!O.Other->Locate("EmpName", Variant(Name), TLocateOptions{})) State.SkipWithError("row not found");
  int N = 0;
  double Total = 0;
  for (auto _ : State) {
    O.Other->Edit();
    O.Other->FieldByName("Cell_Phone")->SetAsString("555-" + std::to_string(++N));
    O.Other->Post();
    const Clock::time_point Start = Clock::now();
    O.Refresh();
    const double T = Since(Start);
    State.SetIterationTime(T);
    Total += T;
  }
  Seconds(State, Total);
}

// The popup's Lunch on the current row (the history row appended, the board row written and
// repainted), then its In (the absence closed), timed each.
void BM_BoardStatusChange(benchmark::State& State) {
  TOffice& O = Office(State);
  int N = 0;
  double Total = 0;
  for (auto _ : State) {
    TMenuItem* Item = N++ % 2 == 0 ? O.Board->Lunch2 : O.Board->In2;
    const Clock::time_point Start = Clock::now();
    TGuiDriver::ClickMenu(Item);
    TGuiDriver::WaitIdle();
    const double T = Since(Start);
    if (O.BoardTable()->FieldByName("Situation")->AsString() != Item->Caption) State.SkipWithError("no change");
    State.SetIterationTime(T);
    Total += T;
  }
  Seconds(State, Total);
}

// F4, a name's first letters typed into the search box (the board moves with each), Enter. The
// box's 200 ms pause after a key is left out: its timer is run at once after each letter.
void BM_BoardSearch(benchmark::State& State) {
  TOffice& O = Office(State);
  const char* const Names[] = {"Zoe", "Arlo", "Wim", "Beth"};
  int N = 0;
  double Total = 0;
  for (auto _ : State) {
    const std::string Text = Names[N++ % 4];
    const Clock::time_point Start = Clock::now();
    TGuiDriver::RunInLoop([&] {
      auto* S = dynamic_cast<receptionist::TfrmSearch*>(Screen->ActiveForm());
      if (!S) return;
      TTimer* Delay = S->xqIncrementalSearch1->SearchTimer();
      for (char C : Text) {
        TGuiDriver::TypeText(std::string(1, C));
        if (Delay->Enabled()) Delay->OnTimer(Delay);
        TGuiDriver::WaitIdle();
      }
      TGuiDriver::PressKey(VK_RETURN);
    });
    TGuiDriver::ClickMenu(O.Board->Search1);
    TGuiDriver::WaitIdle();
    const double T = Since(Start);
    State.SetIterationTime(T);
    Total += T;
    if (O.BoardTable()->FieldByName("EmpName")->AsString().rfind(Text, 0) != 0) State.SkipWithError("not found");
  }
  Seconds(State, Total);
}

// Page Down on the board's grid (Page Up from the last page back to the first), to the repaint;
// with the second argument 1 in the Show Out Only view (a quarter of the people are out).
void BM_BoardScrollPage(benchmark::State& State) {
  TOffice& O = Office(State);
  if (State.range(1)) O.Board->ShowOutOnly();
  if (O.Board->theGrid->CanFocus()) O.Board->theGrid->SetFocus();
  O.BoardTable()->First();
  TGuiDriver::WaitIdle();
  bool Down = true;
  std::string Before;
  double Total = 0;
  for (auto _ : State) {
    const Clock::time_point Start = Clock::now();
    TGuiDriver::PressKey(Down ? VK_NEXT : VK_PRIOR);
    const double T = Since(Start);
    const std::string Name = O.BoardTable()->FieldByName("EmpName")->AsString();
    if (Name == Before) State.SkipWithError("the board did not move");
    Before = Name;
    State.SetIterationTime(T);
    Total += T;
    if (O.BoardTable()->Eof()) Down = false;
    if (O.BoardTable()->Bof()) Down = true;
  }
  Seconds(State, Total);
  if (State.range(1)) O.Board->ShowEveryone();
}

// A wheel step down over the board (up from the end), to the repaint.
void BM_BoardScrollWheel(benchmark::State& State) {
  TOffice& O = Office(State);
  O.BoardTable()->First();
  TGuiDriver::WaitIdle();
  bool Down = true;
  std::string Before;
  double Total = 0;
  for (auto _ : State) {
    const Clock::time_point Start = Clock::now();
    TGuiDriver::Wheel(O.Board->theGrid, Down ? -120 : 120);
    TGuiDriver::WaitIdle();
    const double T = Since(Start);
    const std::string Name = O.BoardTable()->FieldByName("EmpName")->AsString();
    if (Name == Before) State.SkipWithError("the board did not move");
    Before = Name;
    State.SetIterationTime(T);
    Total += T;
    if (O.BoardTable()->Eof()) Down = false;
    if (O.BoardTable()->Bof()) Down = true;
  }
  Seconds(State, Total);
}

// The scroll bar's thumb dragged to the bottom and let go (the board's table has an index, so the
// bar has five places: top, a page up, the middle, a page down and the bottom), then to the top:
// the board moves to its last or first row, to the repaint.
void BM_BoardScrollThumb(benchmark::State& State) {
  TOffice& O = Office(State);
  if (O.Board->theGrid->CanFocus()) O.Board->theGrid->SetFocus();
  TGuiDriver::WaitIdle();
  std::string Before;
  long long N = 0;
  double Total = 0;
  for (auto _ : State) {
    const Integer Pos = N++ % 2 == 0 ? 4 : 0;
    const Clock::time_point Start = Clock::now();
    O.Board->theGrid->Perform(WM_VSCROLL, static_cast<WPARAM>(SB_THUMBPOSITION | (Pos << 16)), 0);
    TGuiDriver::WaitIdle();
    const double T = Since(Start);
    const std::string Name = O.BoardTable()->FieldByName("EmpName")->AsString();
    if (Name == Before) State.SkipWithError("the board did not move");
    Before = Name;
    State.SetIterationTime(T);
    Total += T;
  }
  Seconds(State, Total);
}

void Sizes(benchmark::internal::Benchmark* B) {
  B->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BoardStartUp)->Apply(Sizes)->Iterations(bench::Iterations(5));
BENCHMARK(BM_BoardRefreshNothingChanged)->Apply(Sizes)->Iterations(bench::Iterations(50));
BENCHMARK(BM_BoardRefreshOneRowChanged)->Apply(Sizes)->Iterations(bench::Iterations(50));
BENCHMARK(BM_BoardStatusChange)->Apply(Sizes)->Iterations(bench::Iterations(20));
BENCHMARK(BM_BoardSearch)->Apply(Sizes)->Iterations(bench::Iterations(8));
BENCHMARK(BM_BoardScrollPage)->ArgsProduct({{1000, 10000}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::Iterations(50));
BENCHMARK(BM_BoardScrollWheel)->Apply(Sizes)->Iterations(bench::Iterations(50));
BENCHMARK(BM_BoardScrollThumb)->Apply(Sizes)->Iterations(bench::Iterations(50));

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
