// The rich edit loading a large document: 1 MB of RTF (12,000 paragraphs of runs in three fonts,
// four colours, bold and italic) streamed into a TCustomRichEdit and laid out at 600 pixels, against
// Qt building the same content from HTML (setHtml) and laying it out at the same width, in the same
// run. The ratio of the two is what to watch (at most 1.5).
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <cstdlib>
#include <string>

#include "bench/OffscreenMain.h"
#include "framework/gui/Forms.h"
#include "framework/gui/richedit/RichEdit.h"
#include "framework/rtl/Streams.h"

namespace {

// Compares two loaders on one text. Content builds the RTF and the HTML side by side in a single
// loop, so both hold the same words and formats, and keeps them for the life of the process. Each
// benchmark fetches them before its timing loop, then loads its form and asks for a layout result
// on every iteration.
constexpr int Paragraphs = 12000;

struct TContent {
  std::string Rtf, Html;
};

// The static is filled by the lambda on the first call, and later calls return the same strings,
// so the reference stays valid.
const TContent& Content() {
  static const TContent c = [] {
    TContent t;
    static const char* const faces[] = {"Arial", "Times New Roman", "Courier New"};
    static const char* const colours[] = {"#000000", "#c00000", "#0000c0", "#008000"};
    t.Rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
            "{\\f1\\froman\\fcharset0 Times New Roman;}{\\f2\\fmodern\\fcharset0 Courier New;}}\r\n"
            "{\\colortbl ;\\red0\\green0\\blue0;\\red192\\green0\\blue0;\\red0\\green0\\blue192;\\red0\\green128\\blue0;}\r\n"
            "\\viewkind4\\uc1";
    t.Html = "<html><body>";
    for (int p = 0; p < Paragraphs; ++p) {
      t.Rtf += "\\pard";
      t.Html += "<p style=\"margin:0\">";
      for (int r = 0; r < 3; ++r) {
        // For p = 1 and r = 2 this gives f = 0 (Arial), col = 1 (#c00000) and size = 24, which is
        // 12 points because RTF counts in half points. Sizes are even, so halving them for the
        // HTML loses nothing.
        int f = (p + r) % 3, col = (p * 3 + r) % 4, size = 18 + 2 * ((p + r) % 4);
        bool bold = (p + r) % 5 == 0, italic = (p + r) % 7 == 0;
        std::string words = "Run " + std::to_string(r) + " of " + std::to_string(p) + " ";
        // The plain control word resets the character format, so bold or italic does not carry
        // over from the run before. Colour numbers are one higher than col because entry 0 of the
        // colour table is the empty default.
        t.Rtf += "\\plain\\f" + std::to_string(f) + "\\fs" + std::to_string(size) + "\\cf" + std::to_string(col + 1) +
                 (bold ? "\\b" : "") + (italic ? "\\i" : "") + " " + words;
        t.Html += std::string("<span style=\"font-family:'") + faces[f] + "';font-size:" + std::to_string(size / 2) +
                  "pt;color:" + colours[col] + (bold ? ";font-weight:bold" : "") + (italic ? ";font-style:italic" : "") +
                  "\">" + words + "</span>";
      }
      t.Rtf += "\\par\r\n";
      t.Html += "</p>";
    }
    t.Rtf += "}";
    t.Html += "</body></html>";
    return t;
  }();
  return c;
}

void BM_RichEditLoadRtfAndLayOut(benchmark::State& State) {
  const TContent& c = Content();
  TCustomRichEdit edit(nullptr);
  TRect fr = Rect(0, 0, 600, 400);
  // The formatting rectangle sets the 600 pixel width the text is wrapped to, matching
  // setTextWidth on the Qt side.
  edit.Perform(EM_SETRECT, 0, reinterpret_cast<LPARAM>(&fr));
  TMemoryStream ms;
  ms.WriteBuffer(c.Rtf.data(), static_cast<Integer>(c.Rtf.size()));
  for (auto _ : State) {
    // Writing and each load leave the position at the end, so the stream is rewound before every
    // load.
    ms.SetPosition(0);
    edit.Lines()->LoadFromStream(&ms);
    benchmark::DoNotOptimize(edit.Perform(EM_GETLINECOUNT));
  }
  State.counters["bytes"] = static_cast<double>(c.Rtf.size());
  State.counters["chars"] = edit.GetTextLen();
}
BENCHMARK(BM_RichEditLoadRtfAndLayOut)->Unit(benchmark::kMillisecond);

void BM_QtSetHtmlAndLayOut(benchmark::State& State) {
  const TContent& c = Content();
  QString html = QString::fromLatin1(c.Html.data(), static_cast<qsizetype>(c.Html.size()));
  qsizetype chars = 0;
  for (auto _ : State) {
    QTextDocument doc;
    // Without this, Qt's default margin would take some of the 600 pixels from the text.
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    doc.setTextWidth(600);
    // Qt lays out lazily; asking for the document size makes it finish the layout within the timed
    // loop.
    benchmark::DoNotOptimize(doc.documentLayout()->documentSize());
    // Read here because the document is gone once the iteration ends.
    chars = doc.characterCount();
  }
  State.counters["chars"] = static_cast<double>(chars);
}
BENCHMARK(BM_QtSetHtmlAndLayOut)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunOffscreenBenchmarks(argc, argv); }
