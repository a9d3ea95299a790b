/*
 * Checks the string, number and formatting helpers against literals written out by hand. Most of
 * the larger tests are tables: a row holds an input with its expected output, and one loop feeds
 * the row to several related functions, so a new case usually means one more row and no new logic.
 * Text is handled as single bytes: the Ansi functions are held to the Windows-1252 letter pairs,
 * their plain counterparts to ASCII only. The Format tables run through CheckFormat, which passes
 * the settings explicitly, and the process-wide settings are replaced only inside a
 * ScopedFormatSettings.
 */
#include "framework/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/rtl/Exceptions.h"
#include "tests/support/ScopedFormatSettings.h"

namespace {

// Takes an int so that loops can pass byte values 0 to 255. The result has length 1 even for 0,
// where building from a C string would give an empty one.
std::string Ch(int b) { return std::string(1, char(b)); }

}  // namespace

// ---- 1-based positions ---------------------------------------------------------------------------

TEST(SysUtilsPositions, PosCopyDeleteInsertAreOneBased) {
  // A result of 0 means not found, which works because the first character is position 1. An empty
  // search text counts as not found too.
  EXPECT_EQ(Pos("lo", "hello"), 4);
  EXPECT_EQ(Pos("h", "hello"), 1);
  EXPECT_EQ(Pos("x", "hello"), 0);
  EXPECT_EQ(Pos("", "hello"), 0);
  EXPECT_EQ(Pos("hello!", "hello"), 0);
  // The start position is included in the search: the second "l" sits at 4 and is found from 4.
  // From 2 the "h" at 1 is already behind.
  EXPECT_EQ(PosEx("l", "hello", 4), 4);
  EXPECT_EQ(PosEx("h", "hello", 2), 0);
  // A start below 1 finds nothing, although "h" is at 1. Copy differs here, as it moves such an
  // index up to 1.
  EXPECT_EQ(PosEx("h", "hello", 0), 0);
  EXPECT_EQ(PosEx("o", "hello", 6), 0);

  EXPECT_EQ(Copy("hello", 2, 3), "ell");
  EXPECT_EQ(Copy("hello", 0, 2), "he");   // index below 1 counts as 1
  EXPECT_EQ(Copy("hello", 4, 100), "lo");  // count clipped at the end
  // Position 6 is just past the five characters and gives an empty result, not an error. A
  // negative count does the same.
  EXPECT_EQ(Copy("hello", 6, 1), "");
  EXPECT_EQ(Copy("hello", 2, -1), "");
  EXPECT_EQ(Copy("hello", 3), "llo");

  // Delete works in place: two characters from position 2 remove "el". The later count of 10 is
  // clipped, so only the "o" goes.
  std::string s = "hello";
  Delete(s, 2, 2);
  EXPECT_EQ(s, "hlo");
  Delete(s, 3, 10);
  EXPECT_EQ(s, "hl");
  Delete(s, 5, 1);  // past the end: nothing
  Delete(s, 0, 1);  // index 0: nothing, as the framework
  EXPECT_EQ(s, "hl");

  // The text goes in before the given position. A position past the end appends and one below 1
  // puts it in front, so Insert clamps where Delete ignores.
  s = "hd";
  Insert("ello worl", s, 2);
  EXPECT_EQ(s, "hello world");
  Insert("!", s, 100);
  EXPECT_EQ(s, "hello world!");
  Insert(">", s, -3);
  EXPECT_EQ(s, ">hello world!");

  // The first argument is a set of characters, not a text to find. The slash is at 2 and the
  // backslash at 4, so the later one, 4, is returned.
  EXPECT_EQ(LastDelimiter("/\\", "a/b\\c.txt"), 4);
  EXPECT_EQ(LastDelimiter(".", "abc"), 0);
}

TEST(SysUtilsTrim, RemovesEverythingUpToBlank) {
  // Built from pieces because a zero byte inside a plain literal would end the string there. Both
  // ends lose every byte up to 0x20, while the blank between "a" and "b" stays.
  std::string ctl = std::string("\t\r\n ") + Ch(1) + "a b" + Ch(0) + " \x1f";
  EXPECT_EQ(Trim(ctl), "a b");
  EXPECT_EQ(TrimLeft("  a  "), "a  ");
  EXPECT_EQ(TrimRight("  a  "), "  a");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
  // 0xA0 (no-break space) is above ' ' and stays.
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");
  // A count of zero or less gives an empty string instead of an error.
  EXPECT_EQ(StringOfChar('-', 3), "---");
  EXPECT_EQ(StringOfChar('-', 0), "");
  EXPECT_EQ(StringOfChar('-', -2), "");
}

// ---- case mapping over every byte ----------------------------------------------------------------

namespace {

// The Windows-1252 pairs, written out independently of the implementation.
int Expected1252Upper(int c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  // Accented letters lie 0x20 above their capitals, for example 0xE9 to 0xC9. 0xF7 is the division
  // sign; shifting it would wrongly give 0xD7, the multiplication sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  // These pairs fall outside the regular shift: three are 0x10 apart, and 0xFF has its capital at
  // 0x9F. Without its own case 0xFF would come back unchanged.
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
  }
  return c;
}

// Mirror of Expected1252Upper. The range ends at 0xDE because 0xDF, the sharp s, is already a
// small letter and has no capital in this code page.
int Expected1252Lower(int c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
  }
  return c;
}

}  // namespace

TEST(SysUtilsCase, EveryByteFollowsTheRules) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // The plain functions must leave bytes from 0x80 up alone, so they get their own expectation:
    // 0xE9 stays 0xE9 in UpperCase but becomes 0xC9 in AnsiUpperCase.
    int asciiUp = c >= 'a' && c <= 'z' ? c - 32 : c;
    int asciiLow = c >= 'A' && c <= 'Z' ? c + 32 : c;
    EXPECT_EQ(UpperCase(Ch(c)), Ch(asciiUp));
    EXPECT_EQ(LowerCase(Ch(c)), Ch(asciiLow));
    EXPECT_EQ(AnsiUpperCase(Ch(c)), Ch(Expected1252Upper(c)));
    EXPECT_EQ(AnsiLowerCase(Ch(c)), Ch(Expected1252Lower(c)));
    // char may be signed, in which case 0xE9 would compare as -23 against 233. The cast brings the
    // result back to 0 to 255.
    EXPECT_EQ((unsigned char)AnsiUpperChar(char(c)), Expected1252Upper(c));
    EXPECT_EQ((unsigned char)AnsiLowerChar(char(c)), Expected1252Lower(c));
  }
  // Letters without a partner stay as they are.
  EXPECT_EQ(AnsiUpperCase("\xDF\xB5\xF7"), "\xDF\xB5\xF7");  // sharp s, micro, division
  EXPECT_EQ(AnsiLowerCase("\xD7"), "\xD7");                  // multiplication
  EXPECT_EQ(AnsiUpperCase("m\xFCller \xE9t\xE9"), "M\xDCLLER \xC9T\xC9");
}

TEST(SysUtilsCompare, OrderAndCaseFolding) {
  struct Case {
    const char* a;
    const char* b;
    // Only the sign is compared, so the functions are free to return any magnitude. str also
    // serves AnsiCompareStr, which must order these rows as CompareStr does.
    int str, text, ansiText;  // expected signs
  };
  // The "_" row shows why the folding direction matters: 95 is below 97 for a plain comparison,
  // but "a" folded to "A" is 65, so the order turns round. Folding to lower case would keep it at
  // -1.
  const Case cases[] = {
      {"abc", "abc", 0, 0, 0},
      {"abc", "ABC", 1, 0, 0},
      {"abc", "abd", -1, -1, -1},
      {"ab", "abc", -1, -1, -1},
      {"b", "abc", 1, 1, 1},
      {"\xE9", "\xC9", 1, 1, 0},     // é / É: only the 1252 variant folds them
      {"\xE9", "z", 1, 1, 1},        // high bytes sort after ASCII (unsigned)
      {"_", "a", -1, 1, 1},          // folding is to upper case: '_' > 'A'
      {"\x9A", "\x8A", 1, 1, 0},     // š / Š
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(sign(CompareStr(c.a, c.b)), c.str);
    EXPECT_EQ(sign(AnsiCompareStr(c.a, c.b)), c.str);
    EXPECT_EQ(sign(CompareText(c.a, c.b)), c.text);
    EXPECT_EQ(sign(AnsiCompareText(c.a, c.b)), c.ansiText);
    EXPECT_EQ(SameText(c.a, c.b), c.text == 0);
    EXPECT_EQ(AnsiSameText(c.a, c.b), c.ansiText == 0);
    // Swapping the arguments must flip the sign, as a sort using these functions needs. Rows
    // expecting 0 must stay 0.
    EXPECT_EQ(sign(CompareStr(c.b, c.a)), -c.str);
    EXPECT_EQ(sign(AnsiCompareText(c.b, c.a)), -c.ansiText);
  }
}

TEST(SysUtilsQuote, QuotedAndDequoted) {
  // A quote inside the text is doubled, so an empty text becomes just the two outer quotes.
  EXPECT_EQ(QuotedStr("O'Neil"), "'O''Neil'");
  EXPECT_EQ(QuotedStr(""), "''");
  EXPECT_EQ(AnsiQuotedStr("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(AnsiDequotedStr("'O''Neil'", '\''), "O'Neil");
  EXPECT_EQ(AnsiDequotedStr("'abc'def", '\''), "abc");       // text after the closing quote dropped
  EXPECT_EQ(AnsiDequotedStr("'unclosed", '\''), "unclosed");  // unclosed: the rest
  EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");         // not quoted: unchanged
  EXPECT_EQ(AnsiDequotedStr("", '\''), "");
  // Quoting and then dequoting must give the text back, even when it consists of quotes. A single
  // quote becomes four: the outer pair and the doubled one inside.
  for (const char* s : {"", "a", "'", "''", "it's", "\"'\""}) {
    EXPECT_EQ(AnsiDequotedStr(QuotedStr(s), '\''), s);
  }
}

TEST(SysUtilsReplace, Flags) {
  // With no flags only the first match is replaced, and case counts.
  EXPECT_EQ(StringReplace("a-b-c", "-", "+"), "a+b-c");
  EXPECT_EQ(StringReplace("a-b-c", "-", "+", rfReplaceAll), "a+b+c");
  EXPECT_EQ(StringReplace("aXbxc", "x", "_", rfReplaceAll), "aXb_c");
  EXPECT_EQ(StringReplace("aXbxc", "x", "_", rfReplaceAll | rfIgnoreCase), "a_b_c");
  // Ignoring case folds Windows-1252 letters as well: 0xC9 matches the pattern 0xE9, so both ends
  // of the text are replaced.
  EXPECT_EQ(StringReplace("\xC9t\xE9", "\xE9", "e", rfReplaceAll | rfIgnoreCase), "ete");
  EXPECT_EQ(StringReplace("aaa", "aa", "b", rfReplaceAll), "ba");  // no overlapping matches
  EXPECT_EQ(StringReplace("aaa", "a", "aa", rfReplaceAll), "aaaaaa");  // replacement not rescanned
  // An empty pattern matches nowhere and the text comes back unchanged. Treating it as a match at
  // each position would never move forward.
  EXPECT_EQ(StringReplace("abc", "", "x", rfReplaceAll), "abc");
  EXPECT_EQ(StringReplace("abc", "abc", ""), "");
}

// ---- integers ----------------------------------------------------------------------------------

TEST(SysUtilsIntToStr, DecimalAndHex) {
  EXPECT_EQ(IntToStr(0), "0");
  // Written as a subtraction because 2147483648 does not fit an int: negating that literal would
  // pass a wider type and no longer test the 32-bit case.
  EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  // The value is above the signed 32-bit range; read as a signed Integer it would print as
  // -294967296.
  EXPECT_EQ(IntToStr(4000000000u), "4000000000");
  EXPECT_EQ(UIntToStr(UINT64_MAX), "18446744073709551615");
  // The second argument is a minimum number of digits: it pads with zeros but never cuts.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(255, 0), "FF");
  // Negative numbers show the bits of the argument's own type, so -1 gives eight digits as an
  // Integer and sixteen as an Int64, whatever the minimum.
  EXPECT_EQ(IntToHex(-1, 1), "FFFFFFFF");
  EXPECT_EQ(IntToHex(Int64(-1), 1), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(Int64(0xABCDEF012), 12), "000ABCDEF012");
}

TEST(SysUtilsStrToInt, AcceptedForms) {
  struct Case {
    const char* text;
    Integer value;
    Int64 value64;  // differs where hexadecimal text uses the full 32-bit range
  };
  // Hexadecimal text may fill all 32 bits, decimal text only the signed range. "$80000000" is
  // therefore read as the lowest Integer, although 2147483648 in decimal is refused. StrToInt64
  // has room for both and keeps them positive.
  const Case cases[] = {
      {"0", 0, 0},
      {"123", 123, 123},
      {"+123", 123, 123},
      {"-123", -123, -123},
      {"   42", 42, 42},
      {"\t7", 7, 7},
      {"007", 7, 7},
      {"$FF", 255, 255},
      {"$ff", 255, 255},
      {"0x1A", 26, 26},
      {"0X1a", 26, 26},
      {"x10", 16, 16},
      {"-$10", -16, -16},
      {"$FFFFFFFF", -1, 4294967295LL},
      {"$80000000", INT32_MIN, 2147483648LL},
      {"2147483647", INT32_MAX, INT32_MAX},
      {"-2147483648", INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToInt(c.text), c.value);
    // No row expects 99, so a call that returns true without storing a value is noticed.
    Integer v = 99;
    EXPECT_TRUE(TryStrToInt(c.text, v));
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(StrToInt64(c.text), c.value64);
  }
}

TEST(SysUtilsStrToInt, RejectedFormsRaiseTheFrameworkMessage) {
  // Blanks are allowed in front but not behind, and a sign or a prefix needs at least one digit
  // after it. The last row of texts is out of range: "$100000000" needs 33 bits.
  const char* bad[] = {"",     " ",    "-",          "+",           "12 ",      "1 2",   "12a",
                       "$",    "0x",   "$G",         "1.5",         "1e3",      "--1",   "+-1",
                       "2147483648",   "-2147483649", "$100000000", "99999999999999999999"};
  for (const char* s : bad) {
    SCOPED_TRACE(s);
    // On failure the output must keep its old value, so callers can preset a default.
    Integer v = 77;
    EXPECT_FALSE(TryStrToInt(s, v));
    EXPECT_EQ(v, 77);
    EXPECT_EQ(StrToIntDef(s, -5), -5);
    try {
      StrToInt(s);
      // Reached only if StrToInt returned. Without it a missing exception would pass unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, "'" + std::string(s) + "' is not a valid integer value");
    }
  }
}

TEST(SysUtilsStrToInt, Int64Range) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToInt64("2147483648"), 2147483648LL);
  EXPECT_EQ(StrToInt64("$FFFFFFFF"), 4294967295LL);
  // Sixteen digits fill all 64 bits and read as -1. One digit more, as in "$10000000000000000"
  // below, needs 65 bits and yields the default.
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64Def("9223372036854775808", 3), 3);
  EXPECT_EQ(StrToInt64Def("-9223372036854775809", 3), 3);
  EXPECT_EQ(StrToInt64Def("$10000000000000000", 3), 3);
  EXPECT_THROW(StrToInt64("abc"), EConvertError);
}

TEST(SysUtilsBool, TextForms) {
  // The numeric form is the default, with -1 for true; the second argument switches to words.
  // StrToBool reads both forms and ignores case.
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false, true), "False");
  EXPECT_TRUE(StrToBool("true"));
  EXPECT_FALSE(StrToBool("FALSE"));
  EXPECT_TRUE(StrToBool("-1"));
  EXPECT_FALSE(StrToBool("0"));
  EXPECT_TRUE(StrToBoolDef("maybe", true));
  EXPECT_THROW(StrToBool("maybe"), EConvertError);
}

// ---- Format ------------------------------------------------------------------------------------

namespace {

// One row of a Format table. fmt and expected point at literals, while args owns its list of
// arguments.
struct FormatCase {
  const char* fmt;
  std::vector<FormatArg> args;
  const char* expected;
};

// Runs each row through FormatV with the given settings. The trace names the format text, since a
// failure inside the loop would otherwise not tell which row it came from.
void CheckFormat(const std::vector<FormatCase>& cases, const TFormatSettings& fs) {
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.fmt);
    EXPECT_EQ(FormatV(c.fmt, c.args, fs), c.expected);
  }
}

}  // namespace

TEST(SysUtilsFormat, IntegerConversions) {
  // Needs more than 32 bits, so an argument narrowed to Integer on the way would change the
  // digits.
  const Int64 big = 12345678901LL;
  // Precision is the minimum number of digits, without the sign: "%.5d" of -42 gives five digits
  // and a minus. Width comes afterwards and pads with blanks, so "%8.4d" first makes 0007 and then
  // fills up to eight places. %u and %x show a negative number in the width of its own type. The
  // %p rows expect sixteen digits, thus 64-bit pointers.
  CheckFormat(
      {
          {"%d", {42}, "42"},
          {"%d", {-42}, "-42"},
          {"%D", {7}, "7"},
          {"%d", {big}, "12345678901"},
          {"%d", {UINT64_MAX}, "18446744073709551615"},
          {"%d", {4000000000u}, "4000000000"},
          {"%d", {(unsigned char)200}, "200"},
          {"%.5d", {-42}, "-00042"},
          {"%.1d", {123}, "123"},
          {"%5d|", {42}, "   42|"},
          {"%-5d|", {42}, "42   |"},
          {"%05d", {42}, "   42"},  // no zero flag: "0" starts the width
          {"%8.4d", {7}, "    0007"},
          {"%u", {-1}, "4294967295"},
          {"%u", {Int64(-1)}, "18446744073709551615"},
          {"%x", {255}, "FF"},
          {"%X", {255}, "FF"},
          {"%.4x", {255}, "00FF"},
          {"%x", {-1}, "FFFFFFFF"},
          {"%x", {Int64(-2)}, "FFFFFFFFFFFFFFFE"},
          {"%p", {(const void*)0x1234}, "0000000000001234"},
          {"%p", {nullptr}, "0000000000000000"},
      },
      FormatSettings);
}

TEST(SysUtilsFormat, StringsWidthPrecisionIndexStar) {
  std::string name = "Smith";
  // A star takes its number from the argument list before the value: "%*.*f" uses 8, then 2, then
  // formats 3.14159. Indexes start at 0 and count the whole list, so in "%*:s" the star reads 1
  // and argument 1 is "a", the one after the star's own. A null char pointer prints as empty text.
  CheckFormat(
      {
          {"%s", {name}, "Smith"},
          {"%s", {"lit"}, "lit"},
          {"%s", {'c'}, "c"},
          {"%s", {std::string_view("view")}, "view"},
          {"%s", {(const char*)nullptr}, ""},
          {"[%10s]", {name}, "[     Smith]"},
          {"[%-10s]", {name}, "[Smith     ]"},
          {"[%.3s]", {name}, "[Smi]"},
          {"[%-6.2s]", {name}, "[Sm    ]"},
          {"[%2s]", {name}, "[Smith]"},  // width never truncates
          {"%*d", {5, 42}, "   42"},
          {"%-*d|", {5, 42}, "42   |"},
          {"%*d|", {-5, 42}, "42   |"},  // negative star width justifies left
          {"%.*f", {3, 1.0}, "1.000"},
          {"%*.*f", {8, 2, 3.14159}, "    3.14"},
          {"%1:s %0:s", {"a", "b"}, "b a"},
          {"%1:s %s %0:s", {"a", "b", "c"}, "b c a"},  // cursor continues after an index
          {"%0:s%0:s%s", {"x", "y"}, "xxy"},
          {"%*:s", {1, "a", "b"}, "a"},  // index from the arguments
          {"100%%", {}, "100%"},
          {"%%%d%%", {5}, "%5%"},
          {"no specs", {}, "no specs"},
          {"%s-%d", {"a", 1}, "a-1"},
          {"%.f|", {2.5}, "3|"},  // "." without digits is precision 0
      },
      FormatSettings);
}

TEST(SysUtilsFormat, FloatConversionsInvariant) {
  // Fixed settings keep these expectations independent of the machine's regional settings.
  const TFormatSettings& inv = InvariantFormatSettings();
  // For %e the precision counts all significant digits, not decimals: "%.3e" of -12345.678 keeps
  // 1.23. Rounding comes before grouping, so 999.96 becomes 1000.0 and gains a separator. A raw
  // Currency value is in ten-thousandths: 123456789 is 12345.6789, shown as $12,345.68.
  CheckFormat(
      {
          {"%f", {1.0}, "1.00"},
          {"%f", {2.675}, "2.67"},  // binary value is below the half: exact rounding
          {"%.0f", {2.5}, "3"},     // exact halves round away from zero
          {"%.0f", {-2.5}, "-3"},
          {"%.2f", {0.125}, "0.13"},
          {"%.3f", {-0.0001}, "0.000"},  // rounds to zero: no minus sign
          {"%.1f", {1e17}, "100000000000000000.0"},
          {"%.1f", {1e20}, "1E20"},  // more than 18 integer digits: general form, as the framework
          {"%f", {1.5f}, "1.50"},
          {"%f", {1.5L}, "1.50"},
          {"%.18g", {0.1}, "0.100000000000000006"},  // a double's digits ...
          {"%.18g", {0.1L}, "0.1"},                   // ... and an extended value's
          {"%e", {1.5}, "1.50000000000000E+000"},
          {"%.3e", {-12345.678}, "-1.23E+004"},
          {"%.2e", {0.0}, "0.0E+000"},
          {"%e", {1e-300}, "1.00000000000000E-300"},
          {"%g", {1.5}, "1.5"},
          {"%g", {0.1}, "0.1"},
          {"%g", {100.0}, "100"},
          {"%g", {1e20}, "1E020"},
          {"%g", {1.25e-7}, "1.25E-007"},
          {"%.3g", {3.14159}, "3.14"},
          {"%n", {1234567.891}, "1,234,567.89"},
          {"%.0n", {-1234.5}, "-1,235"},
          {"%.1n", {999.96}, "1,000.0"},
          {"%m", {1234.5}, "$1,234.50"},
          {"%m", {-1234.5}, "($1,234.50)"},
          {"%.0m", {2.5}, "$3"},
          {"%m", {Currency::FromRaw(123456789)}, "$12,345.68"},
          {"%.4f", {Currency::FromRaw(-15)}, "-0.0015"},
          {"%8.2f|", {3.14159}, "    3.14|"},
          {"%-8.2f|", {3.14159}, "3.14    |"},
      },
      inv);
}

TEST(SysUtilsFormat, FloatConversionsFollowTheSettings) {
  TFormatSettings de = CommaDecimal();
  CheckFormat(
      {
          {"%f", {1234.5}, "1234,50"},
          {"%n", {1234567.891}, "1.234.567,89"},
          {"%m", {1234.5}, "1.234,50 EUR"},
          {"%m", {-1234.5}, "-1.234,50 EUR"},
          {"%e", {1.5}, "1,50000000000000E+000"},
          {"%g", {0.25}, "0,25"},
          {"%d", {1234567}, "1234567"},  // integers never take separators
      },
      de);
  // The one-argument Format reads the process-wide settings.
  ScopedFormatSettings scoped(de);
  // 2.25 is exact in binary, a true half, and so rounds away from zero to 2,3.
  EXPECT_EQ(Format("%.1f", {2.25}), "2,3");
  // Settings passed in win over the process-wide ones, which are still replaced at this point.
  EXPECT_EQ(Format("%.1f", {2.25}, InvariantFormatSettings()), "2.3");
}

TEST(SysUtilsFormat, CurrencyPlacements) {
  TFormatSettings fs;
  fs.CurrencyString = "$";
  // The place in this array is the CurrencyFormat value, so the order must not change: 0 and 1 put
  // the sign before or after the number, 2 and 3 do the same with a blank between.
  const char* pos[] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
  for (int f = 0; f < 4; ++f) {
    fs.CurrencyFormat = f;
    EXPECT_EQ(Format("%m", {1.5}, fs), pos[f]) << f;
  }
  // Indexed by NegCurrFormat from 0 to 15, so the order matters here too. Formats 0, 4, 14 and 15
  // show a negative amount in parentheses and must have no minus sign.
  const char* neg[] = {"($1.50)", "-$1.50", "$-1.50", "$1.50-", "(1.50$)", "-1.50$",
                       "1.50-$",  "1.50$-", "-1.50 $", "-$ 1.50", "1.50 $-", "$ 1.50-",
                       "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
  for (int f = 0; f < 16; ++f) {
    fs.NegCurrFormat = f;
    EXPECT_EQ(Format("%m", {-1.5}, fs), neg[f]) << f;
  }
}

TEST(SysUtilsFormat, ErrorsRaiseConvertError) {
  struct Case {
    const char* fmt;
    std::vector<FormatArg> args;
    bool missing;  // "No argument" rather than "invalid or incompatible"
  };
  // Arguments are not converted between kinds: %f refuses the integer 5 and %d refuses 1.5. In
  // "%*d" with the single argument 5 the star uses it up, so the value is what is missing; "%2:d"
  // asks for a third argument where there are two. A format that ends before its conversion letter
  // is invalid.
  const std::vector<Case> cases = {
      {"%d", {"text"}, false},    {"%d", {1.5}, false},        {"%s", {5}, false},
      {"%f", {5}, false},         {"%x", {2.0}, false},        {"%p", {5}, false},
      {"%k", {5}, false},         {"abc %", {5}, false},       {"%5", {5}, false},
      {"%*d", {"w", 5}, false},   {"%.*f", {1.5, 1.5}, false}, {"%d", {}, true},
      {"%d %d", {1}, true},       {"%2:d", {1, 2}, true},      {"%*d", {5}, true},
      {"%99999999d", {1}, false},  // absurd widths are refused, not allocated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmt);
    try {
      FormatV(c.fmt, c.args, FormatSettings);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      // Both errors share one exception class, so only the message tells them apart. Each quotes
      // the whole format text, not just the failing part.
      if (c.missing) {
        EXPECT_EQ(e.Message, "No argument for format '" + std::string(c.fmt) + "'");
      } else {
        EXPECT_EQ(e.Message, "Format '" + std::string(c.fmt) + "' invalid or incompatible with argument");
      }
    }
  }
}
