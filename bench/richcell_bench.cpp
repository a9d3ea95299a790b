// Rich-text grid cells: the preview of a 1 MB RTF blob that a grid's hidden rich edit loads with a
// chunk limit of 2 and whose plain text is drawn into a 200 x 18 cell (goal under 1 ms), and a cell
// painted as a copy of a data row whose document was laid out before (goal under 0.3 ms). Qt
// building a 2 KB document from HTML and drawing it into a cell of the same size runs alongside for
// scale.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <cstdlib>
#include <string>

#include "bench/OffscreenMain.h"
#include "controls/richtext/xqriched.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/Graphics.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

// About 1 MB of RTF: paragraphs of runs in three fonts and four colours, bold and italic.
std::string MegabyteRtf() {
  std::string s =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
      "{\\f1\\froman\\fcharset0 Times New Roman;}{\\f2\\fmodern\\fcharset0 Courier New;}}\r\n"
      "{\\colortbl "
      ";\\red0\\green0\\blue0;\\red192\\green0\\blue0;\\red0\\green0\\blue192;\\red0\\green128\\blue0;}\r\n"
      "\\viewkind4\\uc1";
  for (int p = 0; s.size() < (1u << 20); ++p) {
    s += "\\pard";
    for (int r = 0; r < 3; ++r)
      s += "\\plain\\f" + std::to_string((p + r) % 3) + "\\fs" + std::to_string(18 + 2 * ((p + r) % 4)) +
           "\\cf" + std::to_string((p * 3 + r) % 4 + 1) + ((p + r) % 5 == 0 ? "\\b" : "") + " Run " +
           std::to_string(r) + " of " + std::to_string(p) + " ";
    s += "\\par\r\n";
  }
  return s + "}";
}

// A form with a rich edit bound to a memo field of one record holding Rtf.
struct TCellScope {
  explicit TCellScope(const std::string& Rtf) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitApplication();
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 400, 200);
    Data.FieldDefs()->Add("Notes", ftMemo);
    Data.AddRow({Variant(Rtf)});
    Source = new TDataSource(nullptr);
    Source->SetDataSet(&Data);
    Data.Open();
    Edit = new TxqDBRichEdit(Form);
    Edit->SetParent(Form);
    Edit->SetBorderStyle(bsNone);
    Edit->SetBounds(0, 0, 200, 18);
    Cell.SetSize(200, 18);
  }
  ~TCellScope() {
    delete Form;
    delete Source;
  }
  TForm* Form = nullptr;
  TMemDataSet Data;
  TDataSource* Source = nullptr;
  TxqDBRichEdit* Edit = nullptr;
  TBitmap Cell;
};

void BM_GridCellPreviewOfMegabyteBlob(benchmark::State& State) {
  TCellScope scope(MegabyteRtf());
  TField* field = scope.Data.FieldByName("Notes");
  TCanvas* canvas = scope.Cell.Canvas();
  for (auto _ : State) {
    scope.Edit->LoadFieldPreview(field, 2);
    const std::string text = scope.Edit->Text();
    canvas->FillRect(TRect{0, 0, 200, 18});
    TRect r{0, 0, 200, 18};
    canvas->TextRect(r, 2, 2, text);
  }
  State.counters["chars"] = static_cast<double>(scope.Edit->Text().size());
}
BENCHMARK(BM_GridCellPreviewOfMegabyteBlob)->Unit(benchmark::kMicrosecond);

void BM_CachedCopyPaintOfACell(benchmark::State& State) {
  TCellScope scope(MegabyteRtf().substr(0, 2000) + "}");
  scope.Edit->SetDataSource(scope.Source);
  scope.Edit->SetDataField("Notes");
  HDC dc = scope.Cell.Canvas()->Handle();
  scope.Edit->ControlState.Include(csPaintCopy);
  scope.Edit->PaintTo(dc, 0, 0);  // lays the document out once
  for (auto _ : State) scope.Edit->PaintTo(dc, 0, 0);
  scope.Edit->ControlState.Exclude(csPaintCopy);
}
BENCHMARK(BM_CachedCopyPaintOfACell)->Unit(benchmark::kMicrosecond);

void BM_QtTwoKilobyteDocumentIntoACell(benchmark::State& State) {
  QString html = "<html><body>";
  for (int p = 0; html.size() < 2048; ++p)
    html += QString("<p style=\"margin:0\"><b>Run 0 of %1</b> <span style=\"color:#c00000\">Run 1</span></p>")
                .arg(p);
  html += "</body></html>";
  QImage image(200, 18, QImage::Format_RGB32);
  for (auto _ : State) {
    QTextDocument doc;
    doc.setHtml(html);
    image.fill(Qt::white);
    QPainter painter(&image);
    doc.drawContents(&painter, QRectF(0, 0, 200, 18));
  }
}
BENCHMARK(BM_QtTwoKilobyteDocumentIntoACell)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunOffscreenBenchmarks(argc, argv); }
