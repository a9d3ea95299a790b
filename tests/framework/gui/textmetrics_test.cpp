#include "framework/gui/TextMetrics.h"

#include <gtest/gtest.h>

#include <random>

#include "GuiTestSupport.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/Graphics.h"
#include "framework/gui/PrinterDevMode.h"
#include "framework/gui/QtBridge.h"
#include "framework/gui/Printers.h"

namespace {

TLogFont Font(const char* name, int height, bool bold = false) {
  TLogFont lf;
  lf.lfHeight = height;
  lf.lfWeight = bold ? 700 : 400;
  SetLogFontFaceName(lf, name);
  return lf;
}

TEST(TextMetricsTest, SubstitutesTheClassicFaces) {
  EXPECT_EQ(SubstituteFontName("Arial"), "Liberation Sans");
  EXPECT_EQ(SubstituteFontName("MS Sans Serif"), "Liberation Sans");
  EXPECT_EQ(SubstituteFontName("ms sans serif"), "Liberation Sans");
  EXPECT_EQ(SubstituteFontName("Times New Roman"), "Liberation Serif");
  EXPECT_EQ(SubstituteFontName("Courier New"), "Liberation Mono");
  EXPECT_EQ(SubstituteFontName("Wingdings"), "Wingdings");
}

TEST(TextMetricsTest, SubstituteFontsHaveStableMetrics) {
  // The substitutes are the metric twins of the faces the forms name; these are their values
  // with the fonts-liberation files at 96 pixels per inch.
  struct Case {
    const char* name;
    int height;
    int tmHeight, tmAscent;
  } cases[] = {
      {"Arial", -11, 13, 10},
      {"MS Sans Serif", -11, 13, 10},
      {"Arial", -16, 19, 15},
      {"Times New Roman", -16, 19, 15},
      {"Courier New", -13, 15, 11},
  };
  for (const Case& c : cases) {
    TTextMetric tm = TextMetrics().Metrics(Font(c.name, c.height));
    EXPECT_EQ(tm.tmHeight, c.tmHeight) << c.name << " " << c.height;
    EXPECT_EQ(tm.tmAscent, c.tmAscent) << c.name << " " << c.height;
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -c.height);
  }
  // A fixed-pitch face: every character equally wide; proportional: "W" wider than "i".
  TLogFont mono = Font("Courier New", -13);
  EXPECT_EQ(TextMetrics().TextWidth(mono, "iiii"), TextMetrics().TextWidth(mono, "WWWW"));
  TLogFont sans = Font("Arial", -11);
  EXPECT_GT(TextMetrics().TextWidth(sans, "W"), TextMetrics().TextWidth(sans, "i"));
  EXPECT_EQ(TextMetrics().TextWidth(sans, "0"), 6);
  TLogFont bold = Font("Arial", -11, true);
  EXPECT_GE(TextMetrics().TextWidth(bold, "Wide text"), TextMetrics().TextWidth(sans, "Wide text"));
  // A positive height is the cell height: ascent + descent come out at that height.
  TTextMetric cell = TextMetrics().Metrics(Font("Arial", 16));
  EXPECT_NEAR(cell.tmHeight, 16, 1);
  EXPECT_EQ(TextMetrics().TextWidth(sans, ""), 0);
}

// Widths come from per-character advances kept for each font; they must equal what Qt answers
// when it shapes the whole line: ligatures, control characters, characters the face lacks, and
// line lengths where the rounding of the fractional advances shows.
TEST(TextMetricsTest, CachedWidthsEqualQtShapedWidths) {
  std::mt19937 rng(7);
  std::vector<std::string> texts = {"office fit flow ffi", "fl", "Person 0", "a\tb", "\x80\x85\x99\xE9\xFF",
                                    "\x81\x8D\x8F\x90\x9D", "WWWW iiii", "Tab\tand\rreturn"};
  for (int i = 0; i < 40; ++i) {
    std::string t;
    for (int n = 1 + static_cast<int>(rng() % 50); n > 0; --n) t += static_cast<char>(32 + rng() % 224);
    texts.push_back(t);
  }
  for (const char* face : {"Arial", "Times New Roman", "Courier New", "Tahoma"})
    for (int height : {-8, -11, -13, 16, 20})
      for (bool bold : {false, true}) {
        TLogFont lf = Font(face, height, bold);
        lf.lfItalic = height == 16;
        const QFontMetrics shaped(QFontFromLogFont(lf));
        for (const std::string& t : texts)
          ASSERT_EQ(TextMetrics().TextWidth(lf, t), shaped.horizontalAdvance(QStringFromCp1252(t)))
              << face << " " << height << " " << bold << " '" << t << "'";
      }
}

// The font cache empties itself after a few hundred fonts; a font asked for again is made anew and
// measures as before, and a font held across the emptying stays usable.
TEST(TextMetricsTest, FontCacheStartsAgainWithoutChangingAnswers) {
  const TLogFont lf = Font("Arial", -13);
  const std::shared_ptr<const TQtFont> held = QtFontOf(lf);
  const Integer w = TextMetrics().TextWidth(lf, "Cache 123");
  const TTextMetric tm = TextMetrics().Metrics(lf);
  for (int h = 1; h <= 300; ++h) TextMetrics().TextWidth(Font("Arial", -h), "x");
  EXPECT_EQ(TextMetrics().TextWidth(lf, "Cache 123"), w);
  EXPECT_EQ(TextMetrics().Metrics(lf).tmHeight, tm.tmHeight);
  EXPECT_EQ(held->TextWidth("Cache 123"), w);
}

TEST(TextMetricsTest, FakeServiceDrivesCanvasMeasurement) {
  TFixedTextMetrics fake(5, 9, 2);
  SetTextMetrics(&fake);
  TBitmap b;
  b.SetSize(10, 10);
  EXPECT_EQ(b.Canvas()->TextWidth("abcd"), 20);
  EXPECT_EQ(b.Canvas()->TextHeight("W"), 11);
  SetTextMetrics(nullptr);
  EXPECT_NE(b.Canvas()->TextWidth("abcd"), 20);
}

// Every kind of device context measures through the one service: a label sized on a device-less DC,
// a report laid out on the printer's and a caption painted on a window's agree to the pixel.
class TextOnEveryDc : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    SetSystemPrintersEnabled(false);
    delete SetPrinter(new TPrinter);
  }
  void TearDown() override {
    delete SetPrinter(nullptr);
    SetSystemPrintersEnabled(true);
    GuiTest::TearDown();
  }
};

TEST_F(TextOnEveryDc, DrawTextExtentMetricsAndCanvasAgree) {
  const TLogFont lf = Font("Arial", -13);
  const std::string text = "Agrees on every device, 0123";
  const Integer w = TextMetrics().TextWidth(lf, text);
  const TTextMetric tm = TextMetrics().Metrics(lf);
  ASSERT_GT(w, 100);
  ASSERT_GT(tm.tmHeight, 13);

  auto* form = new TForm(Application);
  form->Show();
  TBitmap bitmap;
  bitmap.SetSize(40, 40);
  struct Case {
    const char* kind;
    HDC dc;
    std::function<void()> release;
  };
  HDC recording = CreateRecordingDc(nullptr, 100, 100), memory = CreateCompatibleDC(nullptr);
  HDC screen = GetDC(nullptr), window = GetDC(form->Handle());
  std::vector<Case> cases = {
      {"recording", recording, [&] { DeleteDC(recording); }},
      {"memory", memory, [&] { DeleteDC(memory); }},
      {"screen", screen, [&] { ReleaseDC(nullptr, screen); }},
      {"window", window, [&] { ReleaseDC(form->Handle(), window); }},
      {"bitmap", bitmap.Canvas()->Handle(), [] {}},
      {"printer", Printer()->Handle(), [] {}},
  };
  HFONT font = CreateFontIndirect(lf);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_NE(c.dc, nullptr);
    HGDIOBJ old = SelectObject(c.dc, font);
    TRect r = Rect(5, 7, 5, 7);
    EXPECT_EQ(DrawText(c.dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX), tm.tmHeight);
    EXPECT_EQ(r, Rect(5, 7, 5 + w, 7 + tm.tmHeight));
    TSize extent{};
    ASSERT_TRUE(GetTextExtentPoint32(c.dc, text, &extent));
    EXPECT_EQ(extent.cx, w);
    EXPECT_EQ(extent.cy, tm.tmHeight);
    TTextMetric got{};
    ASSERT_TRUE(GetTextMetrics(c.dc, &got));
    EXPECT_EQ(got.tmHeight, tm.tmHeight);
    EXPECT_EQ(got.tmAscent, tm.tmAscent);
    EXPECT_EQ(got.tmAveCharWidth, tm.tmAveCharWidth);
    SelectObject(c.dc, old);
    c.release();
  }
  DeleteObject(font);

  // Canvases over a window, a bitmap and the printer.
  for (TCanvas* canvas : {form->Canvas(), bitmap.Canvas(), Printer()->Canvas()}) {
    canvas->Font()->SetName("Arial");
    canvas->Font()->SetHeight(-13);
    EXPECT_EQ(canvas->TextWidth(text), w);
    EXPECT_EQ(canvas->TextHeight(text), tm.tmHeight);
  }
}

}  // namespace
