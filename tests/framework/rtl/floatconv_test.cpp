/*
 * Checks the conversions between doubles, Currency values and text, and the rounding of doubles to
 * integers, mostly by running tables of inputs against exact expected results. Nearly all calls
 * pass their format settings explicitly, so they do not depend on the process-wide ones. One test
 * replaces the process-wide settings for a scope and checks that they come back afterwards.
 * Failing conversions are tested for the exception and, in the Try forms, for leaving the output
 * variable alone.
 */
#include "framework/rtl/FloatConv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "framework/rtl/Exceptions.h"
#include "tests/support/ScopedFormatSettings.h"

namespace {

// Replaces '.' by ',' and ',' by '.': the same text in the comma locale.
std::string Swap(std::string s) {
  for (char& c : s) {
    // Both replacements happen in one pass with else-if, so a character just changed is not
    // changed back: "1.234,5" becomes "1,234.5".
    if (c == '.') {
      c = ',';
    } else if (c == ',') {
      c = '.';
    }
  }
  return s;
}

const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// ---- FloatToStr / FloatToStrF ------------------------------------------------------------------

TEST(FloatConvFloatToStr, GeneralFormWithFifteenDigits) {
  struct Case {
    double value;
    const char* text;
  };
  // The expected texts carry at most 15 significant digits with trailing zeros dropped. The pairs
  // around 0.0001 and 1e15 pin both edges between fixed and exponent form.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {100.0, "100"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},  // 0.30000000000000004 at 15 digits
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {1234.5678, "1234.5678"},
      {0.0001, "0.0001"},  // fixed down to 1E-4 ...
      {0.00001, "1E-5"},   // ... exponent form below it
      {-0.000015, "-1.5E-5"},
      {999999999999999.0, "999999999999999"},  // 15 integer digits: fixed
      {1e15, "1E15"},                          // 16: exponent form, no "+"
      {1.5e20, "1.5E20"},
      {123456789012345678.0, "1.23456789012346E17"},
      {9.9999999999999999e22, "1E23"},
      {1e308, "1E308"},
      {5e-324, "4.94065645841247E-324"},
      {std::nan(""), "NAN"},
      {kInf, "INF"},
      {-kInf, "-INF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToStr(c.value, InvariantFormatSettings()), c.text);
    // The same table serves the comma locale. Texts without a separator, such as "INF" or "1E15",
    // pass through Swap unchanged.
    EXPECT_EQ(FloatToStr(c.value, CommaDecimal()), Swap(c.text));
  }
}

TEST(FloatConvFloatToStrF, EveryFormat) {
  struct Case {
    double value;
    TFloatFormat format;
    // precision counts significant digits. digits means decimals for the fixed, number and
    // currency formats, but the minimum number of exponent digits for the general and exponent
    // formats.
    int precision, digits;
    const char* text;
  };
  // Rounding to the precision comes before the decimals: 1234.5678 with precision 5 becomes
  // 1234.6, and two decimals then pad it to "1234.60". With precision 3 the four integer digits no
  // longer fit, so even ffFixed switches to exponent form.
  const Case cases[] = {
      {1234.5678, ffGeneral, 6, 0, "1234.57"},
      {1234.5678, ffGeneral, 3, 0, "1.23E3"},
      {1234.5678, ffGeneral, 3, 2, "1.23E03"},
      {0.000012, ffGeneral, 15, 4, "1.2E-0005"},
      {1234.5678, ffExponent, 4, 2, "1.235E+03"},
      {-1234.5678, ffExponent, 15, 0, "-1.23456780000000E+3"},
      {0.0, ffExponent, 3, 3, "0.00E+000"},
      {9.99, ffExponent, 2, 1, "1.0E+1"},  // carry into the exponent
      {1234.5678, ffFixed, 15, 2, "1234.57"},
      {1234.5678, ffFixed, 15, 0, "1235"},
      {0.5, ffFixed, 15, 0, "1"},      // halves away from zero
      {1.5, ffFixed, 15, 0, "2"},
      {2.5, ffFixed, 15, 0, "3"},
      {-2.5, ffFixed, 15, 0, "-3"},
      {0.125, ffFixed, 15, 2, "0.13"},
      {1.005, ffFixed, 15, 2, "1.00"},  // the double is 1.00499999999999989...
      {-0.004, ffFixed, 15, 2, "0.00"},  // no "-0.00"
      {1234.5678, ffFixed, 3, 2, "1.23E3"},  // integer part longer than the precision
      {1234.5678, ffFixed, 5, 2, "1234.60"},  // precision limits the digits first
      {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
      {-999.5, ffNumber, 15, 0, "-1,000"},
      {123.0, ffNumber, 15, 1, "123.0"},
      {1234567.891, ffCurrency, 15, 2, "$1,234,567.89"},
      {-0.5, ffCurrency, 15, 2, "($0.50)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, InvariantFormatSettings()), c.text);
  }
  TFormatSettings de = CommaDecimal();
  EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2, de), "1.234.567,89");
  // Sign and currency symbol follow the settings: here a leading minus and a trailing symbol,
  // where the invariant settings give parentheses and a leading "$".
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, de), "-1.234,50 EUR");
  TFormatSettings noThousands;
  // A zero character as separator turns grouping off instead of putting a zero byte into the text.
  noThousands.ThousandSeparator = '\0';
  EXPECT_EQ(FloatToStrF(1234567.0, ffNumber, 15, 0, noThousands), "1234567");
}

TEST(FloatConvFloatToStr, GlobalSettingsAreUsedAndRestored) {
  // Relies on the process-wide settings using "." on entry, so a test that left them changed would
  // show up here.
  EXPECT_EQ(FloatToStr(2.5), "2.5");
  {
    // The settings hold until the end of the block. The same call after the block proves that they
    // were restored.
    ScopedFormatSettings scoped(CommaDecimal());
    EXPECT_EQ(FloatToStr(2.5), "2,5");
    EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 1), "1.234,5");
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
    EXPECT_EQ(StrToFloat("2,5"), 2.5);
    // The point is refused in the comma locale; it is not skipped as a thousand separator, which
    // would have turned "2.5" into 25.
    EXPECT_THROW(StrToFloat("2.5"), EConvertError);
    EXPECT_EQ(StrToCurr("1,25").Raw, 12500);
    EXPECT_EQ(CurrToStr(Currency::FromRaw(12500)), "1,25");
    // Invariant texts stay "." whatever the process-wide settings say.
    EXPECT_EQ(FloatToStr(2.5, InvariantFormatSettings()), "2.5");
    EXPECT_EQ(StrToFloat("2.5", InvariantFormatSettings()), 2.5);
  }
  EXPECT_EQ(FloatToStr(2.5), "2.5");
}

// ---- FormatFloat -------------------------------------------------------------------------------

TEST(FloatConvFormatFloat, Pictures) {
  struct Case {
    const char* picture;
    double value;
    const char* text;
  };
  // A "0" always yields a digit, while "#" yields one only where the number has it, so 0.5 gives
  // "0.50" with "0.00" but ".5" with "#.##". In exponent pictures the placeholders before the
  // point set how many integer digits appear: 1234 with "00.0E+0" is 12.34E+2, shown as "12.3E+2".
  // The section is settled after rounding, so 0.01 with one decimal counts as zero.
  const Case cases[] = {
      {"0", 1234.5678, "1235"},
      {"0", 0.5, "1"},
      {"0", 2.5, "3"},
      {"0.00", 1234.5678, "1234.57"},
      {"0.00", 0.5, "0.50"},
      {"0.00", -0.004, "0.00"},  // rounds to zero: no sign
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", 12.0, "12.00"},
      {"#,##0", -1234.5, "-1,235"},
      {"0,000", 5.0, "0,005"},
      {"#.##", 0.5, ".5"},
      {"#.##", 12.0, "12"},  // no decimals left: no separator
      {"#", 0.0, ""},
      {"#", 0.4, ""},
      {"000.000", 12.0, "012.000"},
      {"##0.0#", 12.0, "12.0"},
      {"##0.0#", 12.345, "12.35"},
      {"00-00", 1234.0, "12-34"},
      {"00-00", 123456.0, "1234-56"},  // extra digits go in front
      {".00", 12.5, "12.50"},
      {"'x'0'y'", 5.0, "x5y"},
      {"\"#0.\"0", 5.0, "#0.5"},  // quoted placeholders are text
      {"0 %", 50.0, "50 %"},
      {"0.00E+00", 1234.5678, "1.23E+03"},
      {"0.00E+00", 0.0, "0.00E+00"},
      {"0.00E-00", 1234.5678, "1.23E03"},
      {"0.00E-00", 0.0012345, "1.23E-03"},
      {"0.###E+0", 1234.5678, "1.235E+3"},
      {"0.###E+0", 12.0, "1.2E+1"},
      {"00.0E+0", 1234.0, "12.3E+2"},
      {"0.0e+000", -0.5, "-5.0e-001"},
      {"0.00E+00", 9.999, "1.00E+01"},
      // Sections: positive; negative; zero.
      {"0.0;(0.0);'zero'", 1.25, "1.3"},
      {"0.0;(0.0);'zero'", -1.25, "(1.3)"},
      {"0.0;(0.0);'zero'", 0.0, "zero"},
      {"0.0;(0.0);'zero'", 0.01, "zero"},  // rounds to zero: zero section
      {"0.0;(0.0);'zero'", -0.01, "zero"},
      {"0.0;;'zero'", -1.25, "-1.3"},  // empty negative section: positive one with "-"
      {"0.0;(0.0);", 0.0, "0.0"},     // empty zero section: positive one
      {"0.0;(0.0)", -0.01, "0.0"},
      {"'a;b'0", 3.0, "a;b3"},  // ';' inside quotes does not split
      {"", 1.5, "1.5"},        // empty picture: FloatToStr
      {"0.00", kInf, "INF"},
  };
  for (const Case& c : cases) {
    // The value is part of the trace because several rows share one picture.
    SCOPED_TRACE(std::string(c.picture) + " " + std::to_string(c.value));
    EXPECT_EQ(FormatFloat(c.picture, c.value, InvariantFormatSettings()), c.text);
  }
  TFormatSettings de = CommaDecimal();
  // In a picture "," and "." are fixed placeholders whatever the locale; the settings decide only
  // which characters appear in the result.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234567.891, de), "1.234.567,89");
  EXPECT_EQ(FormatFloat("0.00E+00", 1234.5, de), "1,23E+03");
}

// ---- StrToFloat --------------------------------------------------------------------------------

TEST(FloatConvStrToFloat, AcceptedAndRejected) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // Surrounding blanks and tabs are accepted, inner ones are not. A number too small for a double
  // becomes zero, whereas one too large is an error. Rows marked false leave their value column
  // unused.
  const Case cases[] = {
      {"1.5", true, 1.5},
      {"  -1.5  ", true, -1.5},
      {"\t2\t", true, 2.0},
      {"+.5", true, 0.5},
      {"5.", true, 5.0},
      {"1e3", true, 1000.0},
      {"1E-3", true, 0.001},
      {"-1.5e+2", true, -150.0},
      {"000123.4500", true, 123.45},
      {"0.1", true, 0.1},
      {"1e-400", true, 0.0},  // underflow to zero
      {"2.2250738585072011e-308", true, 2.2250738585072009e-308},
      {"4.9406564584124654e-324", true, 4.9406564584124654e-324},
      {"1.7976931348623157e308", true, 1.7976931348623157e308},
      {"123456789012345678901234567890", true, 1.2345678901234568e29},
      {"", false, 0},
      {"  ", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1,5", false, 0},  // "," is not the decimal separator here
      {"1,000", false, 0},
      {"1.2.3", false, 0},
      {"1 5", false, 0},
      {"0x10", false, 0},
      {"INF", false, 0},
      {"NAN", false, 0},
      {"1e309", false, 0},  // overflow
      {"-1e99999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A marker that no row expects, so the failure branch can tell that a refused text did not
    // write to v.
    double v = -7;
    EXPECT_EQ(TryStrToFloat(c.text, v, InvariantFormatSettings()), c.ok);
    if (c.ok) {
      // Exact comparison is intended: each text must give the very double that the compiler makes
      // from the literal.
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(StrToFloat(c.text, InvariantFormatSettings()), c.value);
    } else {
      EXPECT_EQ(v, -7);
      EXPECT_EQ(StrToFloatDef(c.text, 42.0, InvariantFormatSettings()), 42.0);
      // Caught by hand rather than with EXPECT_THROW so that the message can be checked. It quotes
      // the text as passed in, with blanks not trimmed.
      try {
        StrToFloat(c.text, InvariantFormatSettings());
        ADD_FAILURE() << "no exception";
      } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, "'" + std::string(c.text) + "' is not a valid floating point value");
      }
    }
  }
  EXPECT_TRUE(std::signbit(StrToFloat("-0", InvariantFormatSettings())) ||
              StrToFloat("-0", InvariantFormatSettings()) == 0.0);
}

TEST(FloatConvStrToFloat, SeventeenDigitsRoundTripExactly) {
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 2000; ++i) {
    // Random bit patterns spread over the whole exponent range, including very large and very
    // small magnitudes that evenly drawn values would hardly reach.
    UInt64 bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // Infinities and NaNs are left out because StrToFloat refuses their texts.
    if (!std::isfinite(v)) continue;
    // Seventeen significant digits are enough to identify any double; the 15 that FloatToStr uses
    // are not, as 0.1 + 0.2 printing as "0.3" shows.
    std::string text = FloatToStrF(v, ffExponent, 17, 0, InvariantFormatSettings());
    ASSERT_EQ(StrToFloat(text, InvariantFormatSettings()), v) << text;
    std::string comma = FloatToStrF(v, ffExponent, 17, 0, CommaDecimal());
    ASSERT_EQ(StrToFloat(comma, CommaDecimal()), v) << comma;
  }
}

// ---- Currency ----------------------------------------------------------------------------------

TEST(FloatConvCurrency, TextBothWays) {
  struct Case {
    Int64 raw;
    const char* text;
  };
  // Raw counts ten-thousandths, so 15000 is 1.5. The lowest value has a magnitude one larger than
  // the highest, so it cannot be handled by negating a positive Int64.
  const Case cases[] = {
      {0, "0"},
      {15000, "1.5"},
      {-1, "-0.0001"},
      {12345678, "1234.5678"},
      {INT64_MAX, "922337203685477.5807"},
      {INT64_MIN, "-922337203685477.5808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CurrToStr(Currency::FromRaw(c.raw), InvariantFormatSettings()), c.text);
    EXPECT_EQ(StrToCurr(c.text, InvariantFormatSettings()).Raw, c.raw);
  }
  // Beyond four decimals: halves to even.
  struct Rounding {
    const char* text;
    Int64 raw;
  };
  // The decimal digits of the text decide, with no detour through a double. "1.23455" is 12345.5
  // units and goes up to the even 12346, "1.23445" is 12344.5 and goes down to 12344, and
  // "1.234451" lies past the half and becomes 12345.
  const Rounding rounding[] = {
      {"1.23455", 12346}, {"1.23445", 12344}, {"1.234451", 12345}, {"-0.00005", 0},
      {"0.00015", 2},     {"0.000049999", 0}, {" 7 ", 70000},      {"1e2", 1000000},
  };
  for (const Rounding& r : rounding) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(StrToCurr(r.text, InvariantFormatSettings()).Raw, r.raw);
  }
  // The first text is one unit above the largest Currency, though the same digits with a minus
  // sign are valid.
  for (const char* bad : {"922337203685477.5808", "1e20", "abc", "", "1.5x"}) {
    SCOPED_TRACE(bad);
    // The starting value must survive a refused text, like the marker used for TryStrToFloat.
    Currency c = Currency::FromRaw(5);
    EXPECT_FALSE(TryStrToCurr(bad, c, InvariantFormatSettings()));
    EXPECT_EQ(c.Raw, 5);
    EXPECT_THROW(StrToCurr(bad, InvariantFormatSettings()), EConvertError);
  }
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(12345678), ffCurrency, 2, InvariantFormatSettings()), "$1,234.57");
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(-12345678), ffFixed, 4, CommaDecimal()), "-1234,5678");
  // The exact binary value decides: 1.23455 is stored just above the half, 0.00015 just below;
  // 0.03125 and 0.09375 are exact halves and go to even.
  EXPECT_EQ(FloatToCurr(1.23455).Raw, 12346);
  // The text "0.00015" gives 2 in the table above, because there it is an exact half; as a double
  // it falls just short of 1.5 units and gives 1.
  EXPECT_EQ(FloatToCurr(0.00015).Raw, 1);
  // 0.03125 is 312.5 units and goes down to 312, while 0.09375 is 937.5 and goes up to 938.
  EXPECT_EQ(FloatToCurr(0.03125).Raw, 312);
  EXPECT_EQ(FloatToCurr(0.09375).Raw, 938);
  EXPECT_EQ(FloatToCurr(-2.5).Raw, -25000);
  EXPECT_THROW(FloatToCurr(1e300), EConvertError);
  EXPECT_THROW(FloatToCurr(std::nan("")), EConvertError);
  EXPECT_EQ(CurrToFloat(Currency::FromRaw(15000)), 1.5);
}

// ---- Rounding ----------------------------------------------------------------------------------

TEST(FloatConvRound, HalvesToEven) {
  struct Case {
    double value;
    Int64 rounded, truncated;
  };
  // Round sends halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4; Trunc drops the
  // fraction towards zero. For 2^52 + 1, adding 0.5 and cutting off would fail, as the sum itself
  // rounds to 4503599627370498. The last two rows are the largest double below 2^63 and the lowest
  // Int64.
  const Case cases[] = {
      {0.5, 0, 0},      {1.5, 2, 1},        {2.5, 2, 2},          {3.5, 4, 3},
      {-0.5, 0, 0},     {-1.5, -2, -1},     {-2.5, -2, -2},       {2.4999999999999996, 2, 2},
      {2.5000000000000004, 3, 2},           {-2.7, -3, -2},       {0.0, 0, 0},
      {4503599627370497.0, 4503599627370497, 4503599627370497},  // 2^52 + 1: already whole
      {9.2233720368547748e18, 9223372036854774784LL, 9223372036854774784LL},
      {-9.2233720368547758e18, INT64_MIN, INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Round(c.value), c.rounded);
    EXPECT_EQ(Trunc(c.value), c.truncated);
  }
  // The last value is exactly 2^63, one above the largest Int64, so the range check has to exclude
  // it while still admitting -2^63.
  for (double bad : {std::nan(""), kInf, -kInf, 9.3e18, -9.3e18, 9.2233720368547758e18}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Round(bad), EInvalidOp);
    EXPECT_THROW(Trunc(bad), EInvalidOp);
  }
  // Int cuts towards zero and Frac keeps the sign, so the two parts add up to the argument: -2.0
  // and -0.75 make -2.75.
  EXPECT_EQ(Int(-2.75), -2.0);
  EXPECT_EQ(Frac(-2.75), -0.75);
  EXPECT_EQ(Frac(2.75), 0.75);
  // Int returns a double, so it has no Int64 range limit and 1e300 passes, where Trunc would
  // throw.
  EXPECT_EQ(Int(1e300), 1e300);
  EXPECT_EQ(Frac(1e300), 0.0);
}
