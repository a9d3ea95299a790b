// The date-time picker's format engine: the text of a value and the place of each of its parts, as
// the picker works them out at every key. 10,000 values, every part located; the goal is under 30 ms
// for the lot. The same texts through Qt's own date formatting run alongside for scale.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QLocale>
#include <cstdlib>

#include "controls/xqdbdatetimepicker.h"
#include "framework/gui/Forms.h"

namespace {

struct TPickerScope {
  TPickerScope() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitApplication();
    Picker = new TxqDBDateTimePicker(Application);
  }
  ~TPickerScope() { DoneApplication(); }
  TxqDBDateTimePicker* Picker;
};

TDateTime ValueAt(int i) { return EncodeDate(2024, 1, 1) + i * 0.37; }

void BM_PickerFormatAndLocateParts(benchmark::State& state) {
  TPickerScope scope;
  TxqDBDateTimePicker* p = scope.Picker;
  p->SetDisplayFormat(state.range(0) == 0 ? "" : "dddd, mmmm d, yyyy hh:nn:ss am/pm");
  const Integer parts = p->CountParts(p->GetExpandedFormat());
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 0; i < 10000; ++i) {
      const TDateTime v = ValueAt(i);
      total += p->FormatValue(v).size();
      for (Integer n = 1; n <= parts; ++n) total += static_cast<size_t>(p->LocatePart(n, v).Length);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetLabel(state.range(0) == 0 ? "short date-time" : "long date and time");
}
BENCHMARK(BM_PickerFormatAndLocateParts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Qt formatting the same values once each, for scale (it has no part map to give).
void BM_QtFormat(benchmark::State& state) {
  const QLocale c = QLocale::c();
  const QString format = state.range(0) == 0 ? "M/d/yyyy h:mm:ss AP" : "dddd, MMMM d, yyyy hh:mm:ss ap";
  const QDateTime base(QDate(2024, 1, 1), QTime(0, 0));
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 0; i < 10000; ++i)
      total += static_cast<size_t>(c.toString(base.addMSecs(static_cast<qint64>(i * 0.37 * 86400000.0)), format).size());
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_QtFormat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
