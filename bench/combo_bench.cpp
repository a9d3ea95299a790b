// The data-aware combo box dropping down on the offscreen platform: 1,000 items and a 50-entry
// history with its most-recently-used block of 5, the list rebuilt (items, history merged, block on
// top), sized, placed and shown, then closed (goal: under 10 ms). Qt's QComboBox doing the same in
// the same run: the 1,000 items and the 5 recent ones on top, its popup shown and hidden.
#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QStringList>
#include <cstdlib>
#include <string>

#include "bench/BenchFixtures.h"
#include "controls/edits/Xqdbcomb.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Forms.h"

namespace {

std::string ItemText(int I) {
  return "Item " + std::to_string(1000 + I);
}
std::string HistoryText(int I) {
  return "Entered " + std::to_string(I);
}

struct TComboScope {
  TComboScope() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitApplication();
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 400, 300);
    Combo = new TxqDBComboBox(Form);
    Combo->SetParent(Form);
    Combo->SetBounds(10, 10, 150, 22);
    for (int i = 0; i < 1000; ++i) Combo->Items()->Add(ItemText(i));
    TxqHistoryList* h = Combo->HistoryList();
    h->SetEnabled(true);
    h->MRUEnabled = true;
    h->MRUMaxSize = 5;
    // No section: the history lives in memory, as the drop-down reads no file.
    for (int i = 0; i < 50; ++i) h->AddItem(HistoryText(i), false);
    Form->Show();
    Combo->SetFocus();
    TGuiDriver::WaitIdle();
  }
  ~TComboScope() { DoneApplication(); }
  TForm* Form;
  TxqDBComboBox* Combo;
};

void BM_ComboDropDown(benchmark::State& state) {
  TComboScope scope;
  TxqDBComboBox* c = scope.Combo;
  for (auto _ : state) {
    c->DropDown();
    if (!c->ListVisible()) state.SkipWithError("the list did not open");
    c->CloseUp(false);
  }
  state.SetLabel(std::to_string(c->ListBox()->Items()->Count()) + " lines");
}
BENCHMARK(BM_ComboDropDown)->Unit(benchmark::kMillisecond);

// Qt's combo box: the items and the recent entries set again, the popup shown and hidden.
void BM_QtComboDropDown(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InitApplication();
  QStringList items;
  for (int i = 4; i >= 0; --i) items << QString::fromStdString(HistoryText(45 + i));
  for (int i = 0; i < 1000; ++i) items << QString::fromStdString(ItemText(i));
  for (int i = 0; i < 50; ++i) items << QString::fromStdString(HistoryText(i));
  {
    QComboBox combo;
    combo.setGeometry(10, 10, 150, 22);
    combo.setMaxVisibleItems(8);
    combo.show();
    for (auto _ : state) {
      combo.clear();
      combo.addItems(items);
      combo.showPopup();
      combo.hidePopup();
    }
  }
  DoneApplication();
}
BENCHMARK(BM_QtComboDropDown)->Unit(benchmark::kMillisecond);

}  // namespace

INOUT_BENCHMARK_MAIN();
