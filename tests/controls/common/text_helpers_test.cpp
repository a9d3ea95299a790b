/*
 * Checks string splitting, word scanning and the reading of dates, times and numbers, mostly
 * through tables of inputs and expected results. The scanners take a one-based position by
 * reference and move it past what they read, so the tests follow that position as closely as the
 * returned value. Date reading also depends on the current format settings, which some tests
 * replace for the length of a scope.
 */
#include <gtest/gtest.h>

#include "controls/common/Xqstr.h"
#include "controls/common/xqSystem.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/Lists.h"
#include "support/ScopedFormatSettings.h"

namespace {

// One expected call: the token returned and the position left behind. It serves both GetToken and
// NextWord.
struct TokenStep {
  std::string Token;
  Integer Pos;
};

TEST(XqStr, GetTokenWalksSeparatorsAndWordSeparators) {
  struct Case {
    std::string Text, Sep;
    Integer Start;
    std::vector<TokenStep> Steps;
  };
  // In "a;b;" the first call returns "a" and leaves 3, just past the separator; the second leaves
  // 5, one past the end; the third returns the empty last token and sets -1, the end mark. A start
  // of 0 yields nothing and stays 0. Word separators match in either case but need to stand alone,
  // so "color" is not split at "or".
  const Case cases[] = {
      {"a;b;", ";", 1, {{"a", 3}, {"b", 5}, {"", -1}}},
      {"a;b;", ";", 0, {{"", 0}}},
      {"a;b", ";", 9, {{"", -1}}},
      {"x OR y", "or", 1, {{"x", 6}, {"y", -1}}},
      {"color", "or", 1, {{"color", -1}}},
      {"a AND b and c", "and", 1, {{"a", 7}, {"b", 13}, {"c", -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text + " / " + c.Sep);
    // Carried from step to step, since each call resumes where the last one stopped.
    Integer pos = c.Start;
    for (const TokenStep& step : c.Steps) {
      EXPECT_EQ(GetToken(c.Text, c.Sep, pos), step.Token);
      EXPECT_EQ(pos, step.Pos);
    }
  }
}

TEST(XqStr, SplitToListKeepsEmptyPieces) {
  struct Case {
    std::string Text, Sep;
    std::vector<std::string> Lines;
  };
  const Case cases[] = {
      {"", ";", {""}},
      {"a;b;", ";", {"a", "b", ""}},
      {"a\tb", "\t", {"a", "b"}},
      // Only the separator's first character is stepped over.
      {"a;;b", ";;", {"a", ";b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TStringList list;
    // An old line that must be gone afterwards, which shows that the list is cleared first.
    list.Add("stale");
    SplitToList(c.Text, c.Sep, &list);
    // Stops the test on a wrong count, because the loop below would otherwise index past the list.
    ASSERT_EQ(list.Count(), static_cast<Integer>(c.Lines.size()));
    for (size_t i = 0; i < c.Lines.size(); ++i) EXPECT_EQ(list[static_cast<Integer>(i)], c.Lines[i]);
  }
}

TEST(XqStr, NextWordScansWordsQuotesAndDelimiters) {
  struct Case {
    std::string Text;
    TxqNextWordOptions Options;
    std::vector<TokenStep> Steps;
  };
  const TxqCharSet delims("=,");
  // Unlike GetToken, the end is shown by an empty word with the position unmoved. A one-character
  // word moves the position by two even at the end of the text: in "two words,x" the x at 11
  // leaves 13, two past the length. An unclosed quote runs to the end of the text and still loses
  // its opening mark.
  const Case cases[] = {
      {"ab=cd", {}, {{"ab", 3}, {"=", 4}, {"cd", 6}, {"", 6}}},
      // A one-character word directly followed by a delimiter skips it.
      {"a=b", {}, {{"a", 3}, {"b", 5}}},
      {"  x y", {nwSkipBlanks}, {{"x", 5}, {"y", 7}}},
      {"\"a b\"c", {nwQuotedStrings}, {{"\"a b\"", 6}, {"c", 8}}},
      {"\"a b\"", {nwQuotedStrings, nwStripQuotes}, {{"a b", 6}}},
      {"\"open", {nwQuotedStrings, nwStripQuotes}, {{"open", 6}}},
      {"two words,x", {nwSpacesInWords}, {{"two words", 10}, {",", 11}, {"x", 13}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Integer pos = 1;
    for (const TokenStep& step : c.Steps) {
      EXPECT_EQ(NextWord(c.Text, pos, c.Options, delims), step.Token);
      EXPECT_EQ(pos, step.Pos);
    }
  }
}

TEST(XqStr, SmallStringHelpers) {
  EXPECT_EQ(GetFileNameNoExt("C:\\data\\Abrelo.dat"), "Abrelo");
  // A file name without a dot gives an empty result, and the dot in the folder name is not taken
  // for it. With several dots the first one cuts.
  EXPECT_EQ(GetFileNameNoExt("C:\\data.dir\\Abrelo"), "");
  EXPECT_EQ(GetFileNameNoExt("a.b.c"), "a");
  EXPECT_EQ(GetFileNameNoExt("D:x.y"), "x");
  EXPECT_EQ(ReplaceCharWithString("a;b", ';', ";;"), "a;;b");
  EXPECT_EQ(ReplaceChar("a;b;", ';', ','), "a,b,");
  EXPECT_TRUE(EqualsIgnoreCase("Logon", "LOGON"));
  EXPECT_EQ(CountChar("a;b;c", ';'), 2);
  // The cut is at the first match, so later ones stay in the text. If the character is absent both
  // helpers return an empty string, not the whole input.
  EXPECT_EQ(TextAfterChar("k=v=w", '='), "v=w");
  EXPECT_EQ(TextBeforeChar("k=v", '='), "k");
  EXPECT_EQ(TextAfterChar("kv", '='), "");
  EXPECT_EQ(TextBeforeChar("kv", '='), "");
  std::string s = "abc ;; ";
  TrimRightChars(s, TxqCharSet(" ;"));
  EXPECT_EQ(s, "abc");
}

TEST(XqSystem, EncodeDateValidatedAgainstKnownSerials) {
  struct Case {
    Word Y, M, D;
    bool Ok;
    double Serial;
  };
  // Serials count days from 30 December 1899, which is 0. 1 January 1900 is then 2, 1 February 33,
  // and 1 March 61, because 1900 had no leap day. Years run from 1 to 9999, and earlier dates than
  // the base are negative.
  const Case cases[] = {
      {2000, 1, 1, true, 36526}, {1899, 12, 30, true, 0},  {1900, 3, 1, true, 61},
      {2000, 2, 29, true, 36585}, {1900, 2, 29, false, 0}, {2001, 2, 30, false, 0},
      {0, 1, 1, false, 0},       {10000, 1, 1, false, 0},  {2001, 13, 1, false, 0},
      {9999, 12, 31, true, 2958465}, {1, 1, 1, true, -693593},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Y) + "-" + std::to_string(c.M) + "-" + std::to_string(c.D));
    TDateTime d = -1;
    EXPECT_EQ(EncodeDateValidated(c.Y, c.M, c.D, d), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(d, c.Serial);
    }
  }
  TDateTime t;
  EXPECT_TRUE(EncodeTimeValidated(12, 0, 0, 0, t));
  // A time is a fraction of a day, so noon is one half.
  EXPECT_EQ(t, 0.5);
  EXPECT_FALSE(EncodeTimeValidated(24, 0, 0, 0, t));
  EXPECT_FALSE(EncodeTimeValidated(1, 0, 0, 1000, t));
}

TEST(XqSystem, ScanDateUnderTwoOrdersWithTheEpoch) {
  struct Case {
    std::string Format;
    char Sep;
    std::string Text;
    Integer Epoch;
    bool Ok;
    Word Y, M, D;  // Y 0: the current year
  };
  // The epoch opens a window of a hundred years for short years: from 1950, 49 becomes 2049 and 50
  // becomes 1950; from 1920, 30 becomes 1930 and 10 becomes 2010. The value decides, not the digit
  // count, so "0049" is moved too.
  const Case cases[] = {
      {"M/d/yyyy", '/', "2/3/49", 1950, true, 2049, 2, 3},
      {"M/d/yyyy", '/', "2/3/50", 1950, true, 1950, 2, 3},
      {"M/d/yyyy", '/', "2/3/0049", 1950, true, 2049, 2, 3},
      {"M/d/yyyy", '/', "2/3", 1950, true, 0, 2, 3},
      {"M/d/yyyy", '/', "Feb/3/2001", 1950, true, 2001, 2, 3},
      {"M/d/yyyy", '/', "feb/3/2001", 1950, true, 2001, 2, 3},
      {"M/d/yyyy", '/', "2/30/2001", 1950, false, 0, 0, 0},
      {"M/d/yyyy", '/', "2/", 1950, false, 0, 0, 0},
      {"M/d/yyyy", '/', "2/3/", 1950, false, 0, 0, 0},
      {"M/d/yyyy", '/', " 12 / 31 / 99 ", 1950, true, 1999, 12, 31},
      {"M/d/yyyy", '/', "1/2/30", 1920, true, 1930, 1, 2},
      {"M/d/yyyy", '/', "1/2/10", 1920, true, 2010, 1, 2},
      {"d.M.yyyy", '.', "3.2.49", 1950, true, 2049, 2, 3},
      {"d.M.yyyy", '.', "31.12.1999", 1950, true, 1999, 12, 31},
      {"d.M.yyyy", '.', "3.2", 1950, true, 0, 2, 3},
      {"d.M.yyyy", '.', "31.2.2001", 1950, false, 0, 0, 0},
      {"d.M.yyyy", '.', "3/2/2001", 1950, false, 0, 0, 0},
      {"yyyy-MM-dd", '-', "2001-02-03", 1950, true, 2001, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Format + " " + c.Text);
    TFormatSettings fs;
    fs.ShortDateFormat = c.Format;
    fs.DateSeparator = c.Sep;
    // ScanDateEx takes no format argument, so the settings must be in force before the call and
    // stay so until the end of the round.
    ScopedFormatSettings guard(fs);
    Integer pos = 1;
    TDateTime d = -1;
    EXPECT_EQ(ScanDateEx(c.Text, pos, d, c.Epoch), c.Ok);
    if (!c.Ok) {
      // A failed scan must leave the position where it was, so a caller can try another reading
      // from there.
      EXPECT_EQ(pos, 1);
      continue;
    }
    TDateTime expected;
    ASSERT_TRUE(EncodeDateValidated(c.Y ? c.Y : CurrentYear(), c.M, c.D, expected));
    EXPECT_EQ(d, expected);
    // Trailing blanks are consumed as well: " 12 / 31 / 99 " has 14 characters and leaves 15.
    EXPECT_EQ(pos, static_cast<Integer>(c.Text.size()) + 1);
  }
}

TEST(XqSystem, WholeTextChecks) {
  // The IsValid checks want the whole text to be a date, whereas ScanDateText is content with a
  // date at the front.
  EXPECT_FALSE(IsValidDateText("2/3/2001 x"));
  TDateTime d;
  EXPECT_TRUE(ScanDateText("2/3/2001 x", d));
  EXPECT_EQ(d, ParseDateText("2/3/2001 x"));
  EXPECT_TRUE(IsValidDateText("2/3/2001"));
  EXPECT_TRUE(IsValidTimeText("9:05"));
  EXPECT_FALSE(IsValidTimeText("9:05 x"));
  EXPECT_TRUE(IsValidDateTimeText("1/1/2000 12:00 PM"));
  EXPECT_EQ(ParseDateTimeText("1/1/2000 12:00 PM"), 36526.5);
  // A date without a time is not accepted here and gives 0. Since 0 is also a real serial, the
  // result alone cannot tell failure from that value.
  EXPECT_EQ(ParseDateTimeText("1/1/2000"), 0);
  EXPECT_EQ(ParseTimeText("6:00"), 0.25);
  EXPECT_EQ(ParseTimeText("x"), 0);
  EXPECT_TRUE(ScanDateWithEpoch("1/2/30", d, 1920));
  EXPECT_EQ(d, ParseDateText("1/2/1930"));

  struct IntCase {
    const char* Text;
    bool Ok;
  };
  // Empty text counts as an integer, but a lone minus does not. Naming IntCase in the first entry
  // fixes the element type for the bare braces after it.
  for (const IntCase& c : {IntCase{"", true}, {"-", false}, {"-12", true}, {"1-2", false}, {"007", true},
                           {"1.5", false}, {" 1", false}}) {
    EXPECT_EQ(IsIntegerText(c.Text), c.Ok) << c.Text;
  }
  EXPECT_TRUE(IsValidFloatText(""));
  EXPECT_TRUE(IsValidFloatText("-1.5e3"));
  EXPECT_FALSE(IsValidFloatText("1.5x"));
}

TEST(XqSystem, ScanTimeTwelveAndTwentyFourHours) {
  struct Case {
    const char* Text;
    bool Ok;
    Word H, M, S;
  };
  // With AM or PM the hour must be 1 to 12, and 12 AM becomes hour 0. Without it the hour runs to
  // 23. A colon with nothing after it fails the scan.
  const Case cases[] = {
      {"12:30 AM", true, 0, 30, 0}, {"12:30 PM", true, 12, 30, 0}, {"1:00 pm", true, 13, 0, 0},
      {"13:00 PM", false, 0, 0, 0}, {"0:10 AM", false, 0, 0, 0},   {"9:05:07", true, 9, 5, 7},
      {"23:59", true, 23, 59, 0},   {"24:00", false, 0, 0, 0},     {"9:", false, 0, 0, 0},
      {"9:05:", false, 0, 0, 0},    {"9:60", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Integer pos = 1;
    TDateTime t = -1;
    EXPECT_EQ(ScanTime(c.Text, pos, t), c.Ok);
    if (!c.Ok) continue;
    TDateTime expected;
    EncodeTimeValidated(c.H, c.M, c.S, 0, expected);
    EXPECT_EQ(t, expected);
  }
}

TEST(XqSystem, DateTimePartAtEveryCaretPosition) {
  // 12/31/2001 under month-day-year: month, day, year.
  const Byte expected[] = {1, 1, 1, 0, 0, 0, 2, 2, 2, 2, 2};
  for (Integer caret = 0; caret <= 10; ++caret)
    EXPECT_EQ(GetDateTimePartAtPos(caret, "12/31/2001"), expected[caret]) << caret;
  {
    TFormatSettings fs;
    fs.ShortDateFormat = "d.M.yyyy";
    fs.DateSeparator = '.';
    ScopedFormatSettings guard(fs);
    // The part order comes from the short date format: the same caret 0 now means the day. The
    // block ends the override before the month-first text below.
    EXPECT_EQ(GetDateTimePartAtPos(0, "31.12.2001"), 0);
    EXPECT_EQ(GetDateTimePartAtPos(4, "31.12.2001"), 1);
    EXPECT_EQ(GetDateTimePartAtPos(7, "31.12.2001"), 2);
  }
  // Date and time: the caret after the date's trailing space is in the hours.
  const std::string dt = "12/31/2001 10:20:30 PM";
  EXPECT_EQ(GetDateTimePartAtPos(9, dt), 2);
  EXPECT_EQ(GetDateTimePartAtPos(10, dt), 2);
  EXPECT_EQ(GetDateTimePartAtPos(11, dt), 3);
  EXPECT_EQ(GetDateTimePartAtPos(14, dt), 4);
  EXPECT_EQ(GetDateTimePartAtPos(17, dt), 5);
  EXPECT_EQ(GetDateTimePartAtPos(21, dt), 6);
  // Time only; hours, minutes and AM/PM without seconds answers minutes for the AM/PM word.
  const Byte time[] = {3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
  for (Integer caret = 0; caret <= 11; ++caret)
    EXPECT_EQ(GetDateTimePartAtPos(caret, "10:20:30 PM", true), time[caret]) << caret;
  EXPECT_EQ(GetTimePartAtPos(7, "10:20 PM"), 4);
  EXPECT_EQ(GetTimePartAtPos(0, "10:20"), 3);
  // A caret before the text is treated like one at its start.
  EXPECT_EQ(GetTimePartAtPos(-1, "10:20"), 3);
}

TEST(XqSystem, ParseFormattedFloatReadsDisplayedNumbersBack) {
  struct Case {
    const char* Text;
    const char* Format;
    bool Ok;
    double Value;
  };
  // The sign can come from the format alone: "5.00 CR" fits the second, negative section and reads
  // as -5. Currency signs and thousands separators are dropped even with an empty format.
  const Case cases[] = {
      {"(1,234.50)", "#,##0.00;(#,##0.00)", true, -1234.5},
      {"$12", "", true, 12},
      {"-$1,000", "", true, -1000},
      {"1,234.50", "#,##0.00", true, 1234.5},
      // A negative section without a minus sign.
      {"5.00 CR", "0.00;0.00 CR", true, -5},
      {"abc", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Extended v = 99;
    EXPECT_EQ(ParseFormattedFloat(c.Text, v, c.Format), c.Ok);
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(static_cast<double>(v), c.Value);
    }
  }
  Extended v = 7;
  // Empty text succeeds without writing the value, so a caller has to set it beforehand.
  EXPECT_TRUE(ParseFormattedFloat("", v, "0.00"));
  EXPECT_EQ(v, 7);
}

}  // namespace
