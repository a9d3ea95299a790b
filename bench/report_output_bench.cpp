// Report output: recording typical pages through the output canvas, playing them on an image device
// context at 100 % and 200 %, printing them to PDF at 600 dpi, and saving and loading (with the full
// check) a 500-page file. A typical page: 50 text lines in 3 fonts, 10 fills, 2 lines.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <memory>

#include "bench/OffscreenMain.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/Printers.h"
#include "framework/os/System.h"
#include "reports/output/OlmCtrl.h"
#include "reports/output/OlmOut.h"

namespace {

// The play benchmark wraps its page number at this count, and the print benchmark asks for pages 1
// to 100, so a value below 100 would make its pages/s rate wrong.
constexpr Integer PageCount = 500;

// The fills are 6 high and 90 apart, from 80 to 896, and the last text line starts at 70 + 18 * 49
// = 952, so all of it lies between the two rules at 60 and 1000.
void DrawTypicalPage(TOlmCanvas& C, TFont* Fonts, TBrush& Brush, TPen& Pen, Integer Page) {
  for (Integer F = 0; F < 10; ++F) {
    C.SetBrush(&Brush);
    C.FillRect(TRect{40, 80 + 90 * F, 780, 86 + 90 * F});
  }
  C.SetPen(&Pen);
  C.MoveTo(40, 60);
  C.LineTo(780, 60);
  C.MoveTo(40, 1000);
  C.LineTo(780, 1000);
  for (Integer L = 0; L < 50; ++L) {
    if (L % 17 == 0) C.SetFont(&Fonts[(L / 17) % 3]);
    C.TextOut(48, 70 + 18 * L, "Line " + std::to_string(L) + " of page " + std::to_string(Page) + ": Gone For The Day");
  }
}

// The caller supplies the output and owns the returned file, which is released from the output
// only after EndDoc.
std::unique_ptr<TOlmOlmFile> RecordFile(Integer Pages, TOlmOutput& Out) {
  TFont Fonts[3];
  Fonts[0].SetName("Arial");
  Fonts[1].SetName("Times New Roman");
  Fonts[2].SetName("Courier New");
  TBrush Brush;
  Brush.SetColor(clSilver);
  TPen Pen;
  Out.SetDestination(odPageFile);
  Out.BeginDoc();
  for (Integer P = 1; P <= Pages; ++P) {
    // BeginDoc is followed directly by drawing page 1, so 500 pages take 499 NewPage calls.
    if (P > 1) Out.NewPage();
    DrawTypicalPage(*Out.Canvas, Fonts, Brush, Pen, P);
  }
  Out.EndDoc();
  return std::unique_ptr<TOlmOlmFile>(Out.ReleasePageFile());
}

struct TSharedFile {
  TOlmOutput Out;
  // Must stay declared after Out: its initializer records through Out, and members are built in
  // declaration order.
  std::unique_ptr<TOlmOlmFile> F = RecordFile(PageCount, Out);
};

TOlmOlmFile& SharedFile() { return *bench::Fixture<TSharedFile>().F; }

void BM_RecordThroughCanvas(benchmark::State& State) {
  Integer Spilled = 0;
  for (auto _ : State) {
    TOlmOutput Out;
    auto F = RecordFile(PageCount, Out);
    Spilled = F->Stream->FilePart();
    benchmark::DoNotOptimize(F.get());
  }
  State.SetItemsProcessed(State.iterations() * PageCount);
  State.counters["pages/s"] = benchmark::Counter(static_cast<double>(State.iterations() * PageCount), benchmark::Counter::kIsRate);
  // The memory part stays within the spill threshold: everything else went to the temporary file.
  State.counters["bytes_in_file"] = Spilled;
  // Read from the shared file, recorded with the same pages, because the files made in the loop
  // are already destroyed here.
  State.counters["bytes_in_memory"] = static_cast<double>(SharedFile().Stream->Size() - SharedFile().Stream->FilePart());
}
BENCHMARK(BM_RecordThroughCanvas)->Unit(benchmark::kMillisecond)->MinTime(bench::MinTime(1.0));

void BM_PlayOnImage(benchmark::State& State) {
  TOlmOlmFile& F = SharedFile();
  const Integer Zoom = static_cast<Integer>(State.range(0));
  HDC DC = CreateCompatibleDC(nullptr);
  // The bitmap grows with the zoom: 816 x 1056 at 100, 1632 x 2112 at 200.
  HBITMAP B = CreateCompatibleBitmap(DC, 816 * Zoom / 100, 1056 * Zoom / 100);
  HGDIOBJ Old = SelectObject(DC, B);
  F.ZoomX = F.ZoomY = Zoom;
  Integer Page = 1;
  for (auto _ : State) {
    F.DrawPage(DC, Page);
    // Steps through pages 1 to 500 and then back to 1, since 500 % 500 + 1 = 1.
    Page = Page % PageCount + 1;
  }
  // The file is shared, so the zoom must not carry over into later benchmarks.
  F.ZoomX = F.ZoomY = 100;
  // GDI does not delete a bitmap that is still selected into a device context, so the old one goes
  // back first.
  SelectObject(DC, Old);
  DeleteObject(B);
  DeleteDC(DC);
  State.counters["pages/s"] = benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayOnImage)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_PrintToPdf(benchmark::State& State) {
  TOlmOlmFile& F = SharedFile();
  TScriptedDialogs Dialogs;
  // Answers each dialog request with mrOk, so that no user is needed.
  Dialogs.Driver = [](const TDialogRequest&) {
    TDialogAnswer A;
    A.Result = mrOk;
    return std::optional<TDialogAnswer>(A);
  };
  const std::string Dir = GetTempPath() + "olmbench_" + std::to_string(GetCurrentProcessId()) + "/";
  CreateDir(Dir);
  SetDefaultPdfPath(Dir);
  for (auto _ : State) {
    TOlmPrinter P;
    P.OutputPages(&F, 1, 100);
    // Deleting the PDF is kept out of the timing; it has to happen because RemoveDir below needs
    // an empty folder.
    State.PauseTiming();
    DeleteFile(Printer()->OutputFileName());
    State.ResumeTiming();
  }
  RemoveDir(Dir);
  State.counters["pages/s"] = benchmark::Counter(static_cast<double>(State.iterations() * 100), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrintToPdf)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& State) {
  TOlmOlmFile& F = SharedFile();
  for (auto _ : State) {
    // A new stream for each pass, so growing the memory from empty is part of the measured save.
    TMemoryStream M;
    F.SaveToStream(&M);
    benchmark::DoNotOptimize(M.Size());
  }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_LoadChecked(benchmark::State& State) {
  TMemoryStream M;
  SharedFile().SaveToStream(&M);
  State.counters["file_bytes"] = static_cast<double>(M.Size());
  for (auto _ : State) {
    // The save, and each load after it, moves the position, so every pass rewinds first.
    M.SetPosition(0);
    TOlmOlmFile F;
    F.LoadFromStream(&M);
    benchmark::DoNotOptimize(F.PageCount());
  }
}
BENCHMARK(BM_LoadChecked)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunOffscreenBenchmarks(argc, argv); }
