// Copy painting of the edit controls a data grid hosts in its cells: the data-aware edit, the check
// box, the radio group and the expand button each paint 1,000 rows of a bound data set, the link's
// active record moved each time, as a grid paints its non-current rows (goal under 20 ms per kind).
// Qt drawing the same texts into an image of the cell's size runs alongside for scale.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <string>

#include "bench/BenchFixtures.h"
#include "controls/grid/Xqdbgrid.h"
#include "controls/edits/xqcheckbox.h"
#include "controls/edits/xqdbedit.h"
#include "controls/edits/xqradiogroup.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/Lists.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

enum TCellKind { ckEdit, ckCheckBox, ckRadioGroup, ckExpandButton };

// A form with a data grid over 1,000 rows and one cell control of the kind bound to its rows.
struct TCellScope {
  explicit TCellScope(TCellKind Kind) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitApplication();
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 500, 300);
    Grid = new TxqDBGrid(Form);
    Grid->SetParent(Form);
    Grid->SetBounds(0, 0, 480, 280);
    Data.FieldDefs()->Add("Name", ftString, 20);
    Data.FieldDefs()->Add("Flag", ftString, 5);
    for (int i = 0; i < 1000; ++i)
      Data.AddRow({Variant("Person " + std::to_string(i)), Variant(i % 3 == 0 ? "R" : i % 3 == 1 ? "G" : "B")});
    Source = new TDataSource(nullptr);
    Source->SetDataSet(&Data);
    Data.Open();
    TFieldDataLink* link = nullptr;
    switch (Kind) {
      case ckEdit: {
        auto* edit = new TxqDBCustomEdit(Form);
        edit->SetParent(Grid);
        edit->SetBorderStyle(bsNone);
        edit->SetDataSource(Source);
        edit->SetDataField("Name");
        link = edit->DataLink();
        Control = edit;
        break;
      }
      case ckCheckBox: {
        auto* box = new TxqCheckBox(Form);
        box->SetParent(Grid);
        box->SetValueChecked("R;G");
        box->SetDataSource(Source);
        box->SetDataField("Flag");
        link = box->DataLink();
        Control = box;
        break;
      }
      case ckRadioGroup: {
        auto* group = new TxqRadioGroup(Form);
        group->SetParent(Grid);
        TStringList items;
        for (const char* s : {"R", "G", "B"}) items.Add(s);
        group->SetItems(&items);
        group->SetColumns(3);
        group->SetDataSource(Source);
        group->SetDataField("Flag");
        link = group->DataLink();
        Control = group;
        break;
      }
      case ckExpandButton: {
        auto* button = new TxqExpandButton(Form);
        button->SetParent(Grid);
        button->AutoHideExpand = true;
        button->SetDataSource(Source);
        button->SetDataField("Name");
        link = button->DataLink();
        Control = button;
        break;
      }
    }
    Control->SetBounds(10, 20, 150, 20);
    link->SetBufferCount(1000);
    Link = link;
    Form->Show();
  }
  ~TCellScope() {
    delete Form;
    delete Source;
    DoneApplication();
  }
  TMemDataSet Data;
  TDataSource* Source = nullptr;
  TForm* Form = nullptr;
  TxqDBGrid* Grid = nullptr;
  TWinControl* Control = nullptr;
  TFieldDataLink* Link = nullptr;
};

void BM_CellControlCopyPaint1000Rows(benchmark::State& state) {
  TCellScope scope(static_cast<TCellKind>(state.range(0)));
  TWinControl* c = scope.Control;
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(c->Width(), c->Height());
  HDC dc = bitmap.Canvas()->Handle();
  for (auto _ : state) {
    c->ControlState.Include(csPaintCopy);
    for (Integer row = 0; row < 1000; ++row) {
      scope.Link->SetActiveRecord(row);
      c->PaintTo(dc, 0, 0);
    }
    c->ControlState.Exclude(csPaintCopy);
  }
  scope.Link->SetActiveRecord(0);
  static const char* const kNames[] = {"data-aware edit", "check box", "radio group", "expand button"};
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_CellControlCopyPaint1000Rows)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Qt drawing 1,000 cell texts into an image of the cell's size, for scale.
void BM_QtDrawCellTexts1000(benchmark::State& state) {
  QImage image(150, 20, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    for (int i = 0; i < 1000; ++i) {
      painter.fillRect(image.rect(), Qt::white);
      painter.drawText(2, 15, QString("Person %1").arg(i));
    }
  }
}
BENCHMARK(BM_QtDrawCellTexts1000)->Unit(benchmark::kMillisecond);

}  // namespace

INOUT_BENCHMARK_MAIN();
