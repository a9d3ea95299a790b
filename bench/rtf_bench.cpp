// The rich text reader and writer on a 1 MB document (12,000 paragraphs of mixed runs: three faces,
// sizes, bold and italic, eight colours, highlights, accented letters). Qt reading and writing the
// same content as HTML (setHtml, toHtml) runs alongside for scale.
#include <benchmark/benchmark.h>

#include <QTextDocument>
#include <cstdlib>
#include <string>

#include "bench/BenchFixtures.h"
#include "framework/gui/Forms.h"
#include "framework/gui/richedit/Rtf.h"

namespace {

// Derives all test data from one generated model. MakeDocument varies the formats by remainders,
// not random numbers, so every run measures the same content; TScope then turns the model into RTF
// with RtfWrite, into HTML with HtmlOf, and into a loaded QTextDocument. The four benchmarks fetch
// what they need from that fixture before their loops, so preparing it is not timed. The read
// benchmark therefore parses what this writer produces, and a change in the writer's output
// changes its input too.
TRtfDocument MakeDocument() {
  static const char* const kFaces[] = {"Arial", "Times New Roman", "Courier New"};
  static const uint32_t kColors[] = {0x000000, 0x0000FF, 0x008000, 0xFF0000,
                                     0x800080, 0x008080, 0x808000, 0x404040};
  static const std::u16string kWords[] = {u"The board shows ", u"who is in ", u"and who is out, ",
                                          u"with a return time ", u"caf\u00e9 r\u00e9sum\u00e9 ",
                                          u"and a note. "};
  TRtfDocument Doc;
  Doc.Paragraphs.resize(12000);
  for (int P = 0; P < 12000; ++P) {
    TRtfParagraph& Para = Doc.Paragraphs[P];
    Para.Alignment = P % 7 == 0 ? TRtfAlignment::Center : TRtfAlignment::Left;
    Para.LeftIndent = P % 5 == 0 ? 720 : 0;
    for (int R = 0; R < 3; ++R) {
      TRtfItem Item;
      // K numbers the runs through the whole document. Paragraph 1, run 1 has K = 4: Times New
      // Roman, size 16, neither bold nor italic, colour 0x800080 and the word with accents.
      const int K = P * 3 + R;
      Item.Format.FaceName = kFaces[K % 3];
      Item.Format.Family = static_cast<uint8_t>(1 + K % 3);
      Item.Format.Size = 16 + 4 * (K % 4);
      Item.Format.Bold = K % 5 == 0;
      Item.Format.Italic = K % 7 == 0;
      // K % 3 equals R, so the first run of each paragraph has no colour set, and HtmlOf writes
      // none for it.
      if (K % 3) Item.Format.Color = kColors[K % 8];
      if (K % 11 == 0) Item.Format.Background = 0x00FFFF;
      Item.Text = kWords[K % 6];
      Para.Items.push_back(std::move(Item));
    }
    // The paragraph mark takes the last run's format; back() needs the three runs pushed above.
    Para.MarkFormat = Para.Items.back().Format;
  }
  return Doc;
}

// The same content as HTML: one paragraph per paragraph, one span per run.
QString HtmlOf(const TRtfDocument& Doc) {
  QString Html = "<html><body>";
  for (const TRtfParagraph& P : Doc.Paragraphs) {
    // 720 / 15 gives 48 pixels, half an inch in both units at 1440 twips and 96 pixels to the
    // inch.
    Html += QString("<p style=\"margin-left:%1px\" align=\"%2\">")
                .arg(P.LeftIndent / 15)
                .arg(P.Alignment == TRtfAlignment::Center ? "center" : "left");
    for (const TRtfItem& I : P.Items) {
      const TRtfCharFormat& F = I.Format;
      QString Style = QString("font-family:'%1'; font-size:%2pt;").arg(F.FaceName.c_str()).arg(F.Size / 2.0);
      if (F.Bold) Style += " font-weight:700;";
      if (F.Italic) Style += " font-style:italic;";
      // The model keeps red in the low byte and HTML wants it first, so the outer bytes swap:
      // 0x0000FF becomes ff0000. The test asks whether a colour is set, so black is still written,
      // padded to six digits.
      if (F.Color) Style += QString(" color:#%1;").arg(((*F.Color & 0xFF) << 16 | (*F.Color & 0xFF00) | (*F.Color >> 16)), 6, 16, QChar('0'));
      // A fixed yellow is enough because 0x00FFFF, yellow with red in the low byte, is the only
      // background MakeDocument sets.
      if (F.Background) Style += " background-color:#ffff00;";
      Html += "<span style=\"" + Style + "\">" +
              QString::fromUtf16(I.Text.data(), static_cast<qsizetype>(I.Text.size())).toHtmlEscaped() + "</span>";
    }
    Html += "</p>";
  }
  return Html + "</body></html>";
}

struct TScope {
  TScope() {
    // Set before the application starts, and the final 0 keeps a platform already chosen in the
    // environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitApplication();
    Model = MakeDocument();
    Rtf = RtfWrite(Model);
    Html = HtmlOf(Model);
    Doc.setHtml(Html);
  }
  TRtfDocument Model;
  std::string Rtf;
  QTextDocument Doc;
  QString Html;
};

TScope& Scope() {
  return bench::Fixture<TScope>();
}

void BM_RtfRead1MB(benchmark::State& state) {
  const std::string& Rtf = Scope().Rtf;
  for (auto _ : state) {
    TRtfDocument Doc;
    // Each iteration reads into a new document, so nothing carries over. A failed read marks the
    // benchmark as an error.
    if (!RtfRead(Rtf, Doc)) state.SkipWithError("not read");
    benchmark::DoNotOptimize(Doc.Paragraphs.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Rtf.size()));
}
BENCHMARK(BM_RtfRead1MB)->Unit(benchmark::kMillisecond);

void BM_RtfWrite1MB(benchmark::State& state) {
  const TRtfDocument& Model = Scope().Model;
  size_t Size = 0;
  for (auto _ : state) {
    std::string Out = RtfWrite(Model);
    // The model does not change, so the last output's size stands for every iteration in the byte
    // count.
    Size = Out.size();
    benchmark::DoNotOptimize(Out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Size));
}
BENCHMARK(BM_RtfWrite1MB)->Unit(benchmark::kMillisecond);

void BM_QtSetHtml1MB(benchmark::State& state) {
  const QString& Html = Scope().Html;
  for (auto _ : state) {
    QTextDocument Doc;
    Doc.setHtml(Html);
    benchmark::DoNotOptimize(Doc.characterCount());
  }
}
BENCHMARK(BM_QtSetHtml1MB)->Unit(benchmark::kMillisecond);

void BM_QtToHtml1MB(benchmark::State& state) {
  const QTextDocument& Doc = Scope().Doc;
  for (auto _ : state) {
    QString Out = Doc.toHtml();
    benchmark::DoNotOptimize(Out.data());
  }
}
BENCHMARK(BM_QtToHtml1MB)->Unit(benchmark::kMillisecond);

}  // namespace

INOUT_BENCHMARK_MAIN();
