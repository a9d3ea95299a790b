// The date-time picker's format engine: the text of a value and the place of each of its parts, as
// the picker works them out at every key. 10,000 values, every part located; the goal is under 30 ms
// for the lot. The same texts through Qt's own date formatting run alongside for scale.
// Copy painting: a bound picker paints 1,000 grid rows, the link's active record moved each time
// (goal under 20 ms), beside Qt drawing the same texts. Dropping down again: the calendar that the
// first drop-down made is reused (goal under 5 ms, no window made).
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <cstdlib>

#include "bench/BenchFixtures.h"
#include "controls/picker/xqdbdatetimepicker.h"
#include "framework/gui/Forms.h"
#include "framework/gui/grids/Grids.h"
#include "tests/framework/db/MemDataSet.h"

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

// A grid with a bound picker over 1,000 rows of dates.
struct TGridScope {
  TGridScope() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitApplication();
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 400, 300);
    Grid = new TStringGrid(Form);
    Grid->SetParent(Form);
    Grid->SetBounds(0, 0, 380, 280);
    Data.FieldDefs()->Add("D", ftDate);
    for (int i = 0; i < 1000; ++i) Data.AddRow({Variant(EncodeDate(2024, 1, 1) + i)});
    Source = new TDataSource(nullptr);
    Source->SetDataSet(&Data);
    Data.Open();
    Picker = new TxqDBDateTimePicker(Form);
    Picker->SetParent(Grid);
    Picker->SetBounds(10, 10, 120, 20);
    Picker->SetBorderStyle(bsNone);
    Picker->SetDataSource(Source);
    Picker->SetDataField("D");
    Picker->DataLink()->SetBufferCount(1000);
    Form->Show();
  }
  ~TGridScope() {
    delete Form;
    delete Source;
    DoneApplication();
  }
  TMemDataSet Data;
  TDataSource* Source = nullptr;
  TForm* Form = nullptr;
  TStringGrid* Grid = nullptr;
  TxqDBDateTimePicker* Picker = nullptr;
};

void BM_PickerCopyPaint1000Rows(benchmark::State& state) {
  TGridScope scope;
  TxqDBDateTimePicker* p = scope.Picker;
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(p->Width(), p->Height());
  HDC dc = bitmap.Canvas()->Handle();
  for (auto _ : state) {
    p->ControlState.Include(csPaintCopy);
    for (Integer row = 0; row < 1000; ++row) {
      p->DataLink()->SetActiveRecord(row);
      p->PaintTo(dc, 0, 0);
    }
    p->ControlState.Exclude(csPaintCopy);
  }
  p->DataLink()->SetActiveRecord(0);
}
BENCHMARK(BM_PickerCopyPaint1000Rows)->Unit(benchmark::kMillisecond);

// Qt drawing the same 1,000 date texts into an image of the cell's size, for scale.
void BM_QtDrawDates1000(benchmark::State& state) {
  QImage image(120, 20, QImage::Format_RGB32);
  const QLocale c = QLocale::c();
  const QDate base(2024, 1, 1);
  for (auto _ : state) {
    QPainter painter(&image);
    for (int i = 0; i < 1000; ++i) {
      painter.fillRect(image.rect(), Qt::white);
      painter.drawText(2, 15, c.toString(base.addDays(i), "M/d/yyyy"));
    }
  }
}
BENCHMARK(BM_QtDrawDates1000)->Unit(benchmark::kMillisecond);

void BM_PickerDropDownAgain(benchmark::State& state) {
  TGridScope scope;
  TxqDBDateTimePicker* p = scope.Picker;
  p->SetParent(scope.Form);
  p->SetFocus();
  p->DropDown();
  TxqPopupCalendar* first = p->Calendar();
  p->CloseUp(false);
  for (auto _ : state) {
    p->DropDown();
    p->CloseUp(false);
  }
  state.counters["calendars_made"] = p->Calendar() == first ? 0 : 1;
}
BENCHMARK(BM_PickerDropDownAgain)->Unit(benchmark::kMillisecond);

}  // namespace

INOUT_BENCHMARK_MAIN();
