#include "framework/gui/TextMetrics.h"

#include <gtest/gtest.h>

#include "framework/gui/Graphics.h"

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

}  // namespace
