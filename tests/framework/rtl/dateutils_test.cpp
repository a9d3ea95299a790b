/*
 * Checks the conversion of calendar dates and times to and from a floating-point day number, along
 * with month arithmetic, time stamps, formatting and parsing. The whole part of a value is the
 * day, with 0 at 30 December 1899, and the magnitude of the fraction is the time of day, which
 * matters for values below zero. Most tests are tables of cases run through one loop, with a trace
 * or message that identifies the failing entry. Output variables start with an odd value wherever
 * a failed call must leave them alone. Tests whose result depends on the current date install a
 * virtual clock first, and format settings are passed explicitly except where the global ones are
 * under test.
 */
#include "framework/rtl/DateUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/rtl/Clock.h"
#include "framework/rtl/Exceptions.h"

namespace dateutils_test {
namespace {

// Installs a virtual clock at the given local time for the life of the fixture object, so parsing
// that depends on the current year gives fixed answers.
struct TClockScope {
  TVirtualClock Clock;
  // The framework is given the address of the member, so the scope object has to stay in place
  // while it is installed.
  explicit TClockScope(TDateTime now) : Clock(now) { SetClock(&Clock); }
  // Takes the clock out before the member is destroyed. It installs null and not an earlier clock,
  // so these scopes are not meant to be nested.
  ~TClockScope() { SetClock(nullptr); }
};

// Omitted time parts mean midnight. An impossible date or time raises EConvertError, as
// EncodeDateTime does.
TDateTime DT(Word y, Word m, Word d, Word h = 0, Word n = 0, Word s = 0, Word z = 0) {
  return EncodeDateTime(y, m, d, h, n, s, z);
}

// Milliseconds of a value, to compare date-times without floating-point noise.
double MS(TDateTime v) {
  return TimeStampToMSecs(DateTimeToTimeStamp(v));
}

TFormatSettings GermanSettings() {
  TFormatSettings fs;
  fs.DateSeparator = '.';
  fs.TimeSeparator = ':';
  fs.DecimalSeparator = ',';
  fs.ShortDateFormat = "dd.MM.yyyy";
  fs.LongDateFormat = "dddd, d. MMMM yyyy";
  fs.ShortTimeFormat = "hh:mm";
  fs.LongTimeFormat = "hh:mm:ss";
  // The name arrays start at 0, so index 1 is February and day index 3 is Wednesday, counted from
  // Sunday. The names not set here keep their defaults.
  fs.LongMonthNames[1] = "Februar";
  fs.LongDayNames[3] = "Mittwoch";
  return fs;
}

// ---- Encoding and decoding ------------------------------------------------------------------------

struct TDateCase {
  Word Y, M, D;
  // Days since 30 December 1899, negative before it: 1 March 1900 is 61 and 29 December 1899 is
  // -1.
  double Serial;
  Word Dow;  // 1 = Sunday
};

TEST(DateUtils, EncodeDecodeKnownDates) {
  const std::vector<TDateCase> cases = {
      {1899, 12, 30, 0, 7},     {1899, 12, 31, 1, 1},     {1899, 12, 29, -1, 6},  {1900, 3, 1, 61, 5},
      {1970, 1, 1, 25569, 5},   {2000, 1, 1, 36526, 7},   {2003, 2, 5, 37657, 4}, {2024, 2, 29, 45351, 5},
      {1600, 3, 1, -109511, 4}, {1752, 9, 14, -53797, 5}, {1, 1, 1, -693593, 2},  {9999, 12, 31, 2958465, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Y) + "-" + std::to_string(c.M) + "-" + std::to_string(c.D));
    EXPECT_EQ(EncodeDate(c.Y, c.M, c.D), c.Serial);
    Word y, m, d, dow;
    // The result tells whether the year is a leap year. It is also false for a value outside the
    // calendar, where the parts come back as zeros.
    const bool leap = DecodeDateFully(c.Serial, y, m, d, dow);
    EXPECT_EQ(y, c.Y);
    EXPECT_EQ(m, c.M);
    EXPECT_EQ(d, c.D);
    EXPECT_EQ(dow, c.Dow);
    // ComposeDateTime is needed for the negative days: day -1 at 0.75 is -1.75, while plain
    // addition would give -0.25, which lies on day 0.
    EXPECT_EQ(DayOfWeek(ComposeDateTime(c.Serial, 0.75)), c.Dow) << "the time of day does not change the day";
    EXPECT_EQ(leap, IsLeapYear(c.Y));
  }
}

TEST(DateUtils, EveryDayOfTheCalendarFollowsTheDayBefore) {
  // Walks 1 January 0001 to 31 December 9999 day by day: every encoded day is one after the previous
  // one and decodes back to itself.
  double expected = -693593;
  for (Word y = 1; y <= 9999; ++y)
    for (Word m = 1; m <= 12; ++m)
      for (Word d = 1; d <= DaysInAMonth(y, m); ++d) {
        TDateTime v = 0;
        // ASSERT stops at the first wrong day. The walk covers 3652059 days, and one slip would
        // otherwise repeat for the rest of them.
        ASSERT_TRUE(TryEncodeDate(y, m, d, v)) << y << "-" << m << "-" << d;
        ASSERT_EQ(v, expected) << y << "-" << m << "-" << d;
        Word yy, mm, dd;
        DecodeDate(v, yy, mm, dd);
        ASSERT_TRUE(yy == y && mm == m && dd == d) << y << "-" << m << "-" << d;
        expected += 1;
      }
}

TEST(DateUtils, LeapYearsAndMonthLengths) {
  struct {
    Word Year;
    bool Leap;
  } const cases[] = {{1900, false}, {2000, true}, {2004, true}, {2003, false},
                     {2100, false}, {2400, true}, {4, true},    {1, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsLeapYear(c.Year), c.Leap) << c.Year;
    EXPECT_EQ(DaysInAMonth(c.Year, 2), c.Leap ? 29 : 28) << c.Year;
    // The table is indexed by leap year first and then by month counted from 1, so entry 2 is
    // February.
    EXPECT_EQ(MonthDays[IsLeapYear(c.Year)][2], c.Leap ? 29 : 28) << c.Year;
  }
  EXPECT_EQ(DaysInAMonth(2003, 4), 30);
  EXPECT_EQ(DaysInAMonth(2003, 12), 31);
  // A month outside 1 to 12 has length 0 and raises nothing.
  EXPECT_EQ(DaysInAMonth(2003, 0), 0);
  EXPECT_EQ(DaysInAMonth(2003, 13), 0);
}

TEST(DateUtils, InvalidDatesAreRefused) {
  struct {
    Word Y, M, D;
  } const cases[] = {{2003, 2, 29}, {1900, 2, 29}, {2003, 4, 31}, {2003, 13, 1}, {2003, 0, 1},
                     {2003, 1, 0},  {2003, 1, 32}, {0, 1, 1},     {10000, 1, 1}};
  for (const auto& c : cases) {
    // An arbitrary starting value that shows whether a refused date writes to the output.
    TDateTime v = 123;
    EXPECT_FALSE(TryEncodeDate(c.Y, c.M, c.D, v)) << c.Y << "-" << c.M << "-" << c.D;
    EXPECT_EQ(v, 123) << "untouched on failure";
    try {
      EncodeDate(c.Y, c.M, c.D);
      ADD_FAILURE() << "no exception for " << c.Y << "-" << c.M << "-" << c.D;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, "Invalid argument to date encode");
    }
  }
  TDateTime v = 0;
  // The counterpart to 29 February 1900 above: 2000 is divisible by 400 and so has the day.
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
}

TEST(DateUtils, EncodeDecodeTime) {
  struct {
    Word H, N, S, Z;
    double Fraction;
  } const cases[] = {{0, 0, 0, 0, 0.0},
                     {12, 0, 0, 0, 0.5},
                     {6, 0, 0, 0, 0.25},
                     {18, 0, 0, 0, 0.75},
                     {23, 59, 59, 999, 86399999.0 / 86400000.0},
                     {14, 7, 9, 45, (((14 * 60 + 7) * 60 + 9) * 1000 + 45) / 86400000.0}};
  // The last fraction works out as 14 * 60 + 7 = 847 minutes, 50829 seconds, 50829045
  // milliseconds, divided by the 86400000 milliseconds of a day.
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeTime(c.H, c.N, c.S, c.Z), c.Fraction);
    Word h, n, s, z;
    // Adding a real day number uses up some of the precision of the double, so decoding has to
    // round to the nearest millisecond to get the parts back.
    DecodeTime(c.Fraction + 37657, h, n, s, z);
    EXPECT_TRUE(h == c.H && n == c.N && s == c.S && z == c.Z) << c.H << ":" << c.N << ":" << c.S;
  }
  // Three of these have one part just past its largest value, and so does the fourth with hour 24:
  // a full day is not a valid time.
  struct {
    Word H, N, S, Z;
  } const bad[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}};
  for (const auto& b : bad) {
    TDateTime v = 7;
    EXPECT_FALSE(TryEncodeTime(b.H, b.N, b.S, b.Z, v));
    EXPECT_EQ(v, 7);
    EXPECT_THROW(EncodeTime(b.H, b.N, b.S, b.Z), EConvertError);
  }
  EXPECT_THROW(EncodeDateTime(2003, 2, 30, 0, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeDateTime(2003, 2, 3, 25, 0, 0, 0), EConvertError);
}

TEST(DateUtils, NegativeValuesReadDayAndTimeSeparately) {
  // -1.25 is 29 December 1899 at 06:00: the fraction's magnitude is the time of day.
  const TDateTime v = DT(1899, 12, 29, 6, 0);
  EXPECT_DOUBLE_EQ(v, -1.25);
  EXPECT_DOUBLE_EQ(DT(1899, 12, 29, 18, 0), -1.75);
  EXPECT_DOUBLE_EQ(DT(1899, 12, 30, 18, 0), 0.75);
  Word y, m, d, h, n, s, z;
  DecodeDateTime(-1.25, y, m, d, h, n, s, z);
  EXPECT_TRUE(y == 1899 && m == 12 && d == 29 && h == 6 && n == 0) << y << m << d << h;
  // The day part is -2, 28 December, and its time rounds up to 24:00. The following day is -1, 29
  // December at midnight.
  DecodeDateTime(-2.999999999999, y, m, d, h, n, s, z);
  EXPECT_TRUE(y == 1899 && m == 12 && d == 29 && h == 0 && n == 0 && s == 0 && z == 0)
      << "rounding up at the end of day -2 gives the start of day -1: " << d << " " << h;
}

TEST(DateUtils, TimeRoundedToAFullDayMovesToTheNextDay) {
  // Never decodes as 24:00:00.000 of the same day.
  Word y, m, d, h, n, s, z;
  // The value is less than a thousandth of a millisecond short of midnight, so 5 February rounds
  // over to 6 February at 00:00. The day of the week must move along, to Thursday.
  DecodeDateTime(37657.99999999999, y, m, d, h, n, s, z);
  EXPECT_TRUE(y == 2003 && m == 2 && d == 6 && h == 0 && n == 0 && s == 0 && z == 0) << d << " " << h;
  EXPECT_EQ(DayOfWeek(37657.99999999999), 5);
}

TEST(DateUtils, DatesOutsideTheCalendarDecodeAsZero) {
  // Includes the days directly before the first and after the last valid one. NaN needs attention
  // in a range check, because comparisons such as less-than are false for it.
  for (double v : {-693594.0, -1e12, 1e12, 2958466.0, std::nan(""), HUGE_VAL}) {
    Word y = 1, m = 1, d = 1, dow = 1;
    EXPECT_FALSE(DecodeDateFully(v, y, m, d, dow));
    EXPECT_TRUE(y == 0 && m == 0 && d == 0 && dow == 0) << v;
    // The space between the two empty names is literal text and remains.
    EXPECT_EQ(FormatDateTime("dddd mmmm", v), " ") << "names of a missing date are empty";
  }
}

TEST(DateUtils, IncMonthClampsTheDayAndKeepsTheTime) {
  // The day is cut to the length of the target month. Steps may cross several years: 13 months
  // back from January 2003 is December 2001. The last two rows cross day zero, where 06:00 turns
  // from -1.25 into 30.25, so the fraction changes sign while the time stays the same.
  struct {
    TDateTime From;
    Integer Months;
    TDateTime To;
  } const cases[] = {
      {DT(2003, 1, 31), 1, DT(2003, 2, 28)},
      {DT(2004, 1, 31), 1, DT(2004, 2, 29)},
      {DT(2003, 3, 31), -1, DT(2003, 2, 28)},
      {DT(2003, 5, 31), 1, DT(2003, 6, 30)},
      {DT(2003, 12, 15), 1, DT(2004, 1, 15)},
      {DT(2003, 1, 15), -13, DT(2001, 12, 15)},
      {DT(2003, 1, 15), 0, DT(2003, 1, 15)},
      {DT(2004, 2, 29), 12, DT(2005, 2, 28)},
      {DT(2003, 1, 31, 13, 30), 1, DT(2003, 2, 28, 13, 30)},
      {DT(1899, 12, 29, 6, 0), 1, DT(1900, 1, 29, 6, 0)},
      {DT(1900, 1, 29, 6, 0), -1, DT(1899, 12, 29, 6, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MS(IncMonth(c.From, c.Months)), MS(c.To))
        << FormatDateTime("yyyy-mm-dd hh:nn", c.From) << " + " << c.Months;
  }
  EXPECT_EQ(IncMonth(DT(2003, 1, 31)), DT(2003, 2, 28)) << "one month by default";
  // A result outside the years 1 to 9999 raises an error and is not clamped.
  EXPECT_THROW(IncMonth(DT(9999, 12, 1), 1), EConvertError);
  EXPECT_THROW(IncMonth(DT(1, 1, 1), -1), EConvertError);
}

TEST(DateUtils, ReplaceTimeAndDateKeepTheSignRule) {
  TDateTime v = DT(2003, 2, 5, 10, 0);
  ReplaceTime(v, EncodeTime(18, 0, 0, 0));
  EXPECT_DOUBLE_EQ(v, DT(2003, 2, 5, 18, 0));
  // Day -1 at 18:00 is -1 minus 0.75. The time is taken from the old value's fraction and given
  // the sign of the new day.
  ReplaceDate(v, DT(1899, 12, 29));
  EXPECT_DOUBLE_EQ(v, -1.75) << "18:00 on day -1";
  ReplaceTime(v, 0.25);
  EXPECT_DOUBLE_EQ(v, -1.25);
  // The 23:00 of the new date is ignored, and the value keeps its own 06:00.
  ReplaceDate(v, DT(2003, 2, 5, 23, 0));
  EXPECT_DOUBLE_EQ(v, DT(2003, 2, 5, 6, 0));
}

// ---- Time stamps ----------------------------------------------------------------------------------

TEST(DateUtils, TimeStampsRoundTrip) {
  const TTimeStamp zero = DateTimeToTimeStamp(0);
  // DateDelta moves the day count so that 1 January 0001 is day 1. With that day at -693593 as a
  // date-time, the difference is 693594.
  EXPECT_EQ(zero.Date, DateDelta);
  EXPECT_EQ(zero.Time, 0);
  const TTimeStamp first = DateTimeToTimeStamp(DT(1, 1, 1));
  EXPECT_EQ(first.Date, 1);
  const TTimeStamp t = DateTimeToTimeStamp(DT(2003, 2, 5, 14, 7, 9, 45));
  EXPECT_EQ(t.Date, DateDelta + 37657);
  EXPECT_EQ(t.Time, ((14 * 60 + 7) * 60 + 9) * 1000 + 45);
  EXPECT_EQ(DateTimeToTimeStamp(-1.25).Date, DateDelta - 1);
  // The time of a stamp counts forward from midnight even for a negative value: -1.25 gives six
  // hours, 21600000 ms, on the day before day zero.
  EXPECT_EQ(DateTimeToTimeStamp(-1.25).Time, 6 * 3600000);

  for (TDateTime v : {DT(1, 1, 1), DT(1899, 12, 29, 6, 0, 0, 1), 0.0, DT(1899, 12, 30, 23, 59, 59, 999),
                      DT(2003, 2, 5, 14, 7, 9, 45), DT(9999, 12, 31, 23, 59, 59, 999)}) {
    const TTimeStamp ts = DateTimeToTimeStamp(v);
    const double ms = TimeStampToMSecs(ts);
    const TTimeStamp back = MSecsToTimeStamp(ms);
    // The stamps must match exactly because they hold whole numbers, while the date-time below may
    // differ in its last bits.
    EXPECT_EQ(back.Date, ts.Date);
    EXPECT_EQ(back.Time, ts.Time);
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(back), v) << v;
  }
  // The days are counted in full, so midnight of day 1 is already one day's worth of milliseconds
  // and not 0.
  EXPECT_EQ(TimeStampToMSecs(first), 86400000.0);
}

TEST(DateUtils, InvalidTimeStampsRaise) {
  try {
    // The first member is the time and the second the day, as the message '0.5' shows with the day
    // in front. Day 0 is one before the first valid day.
    TimeStampToDateTime(TTimeStamp{5, 0});
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'0.5' is not a valid timestamp");
  }
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{-1, 10}), EConvertError);
  // A time equal to a whole day is out of range: the last valid one is a millisecond less.
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{MSecsPerDay, 10}), EConvertError);
  EXPECT_THROW(MSecsToTimeStamp(-1), EConvertError);
  EXPECT_THROW(MSecsToTimeStamp(NAN), EConvertError);
  EXPECT_THROW(MSecsToTimeStamp(1e300), EConvertError);
}

TEST(DateUtils, SystemTimeRoundTrip) {
  TSystemTime st;
  DateTimeToSystemTime(DT(2003, 2, 5, 14, 7, 9, 45), st);
  EXPECT_EQ(st.wYear, 2003);
  EXPECT_EQ(st.wMonth, 2);
  EXPECT_EQ(st.wDay, 5);
  // This count starts at 0, unlike DayOfWeek, which gives 4 for the same day.
  EXPECT_EQ(st.wDayOfWeek, 3) << "Wednesday, counted from Sunday = 0";
  EXPECT_EQ(st.wMilliseconds, 45);
  EXPECT_DOUBLE_EQ(SystemTimeToDateTime(st), DT(2003, 2, 5, 14, 7, 9, 45));
}

// ---- Formatting -----------------------------------------------------------------------------------

struct TFormatCase {
  const char* Pattern;
  const char* Expected;
};

TEST(DateUtils, FormatDateTimePatternLetters) {
  const TDateTime v = DT(2003, 2, 5, 14, 7, 9, 45);  // a Wednesday afternoon
  const TFormatSettings us;                          // United States defaults
  // The letter m depends on what precedes it: after an hour it means minutes, even across quoted
  // text, and otherwise the month. So "mm:ss" shows 02:09, and in "hh dd mm" the day in between
  // makes it the month again. With am/pm the output follows the case written in the pattern, while
  // ampm takes the text from the settings. A quote left open runs to the end of the pattern.
  const std::vector<TFormatCase> cases = {
      {"c", "2/5/2003 2:07:09 PM"},
      {"", "2/5/2003 2:07:09 PM"},
      {"d dd ddd dddd", "5 05 Wed Wednesday"},
      {"ddddd", "2/5/2003"},
      {"dddddd", "Wednesday, February 5, 2003"},
      {"m mm mmm mmmm", "2 02 Feb February"},
      {"M MM MMM MMMM", "2 02 Feb February"},
      {"yy yyyy y", "03 2003 03"},
      {"h hh n nn s ss", "14 14 7 07 9 09"},
      {"z zzz", "45 045"},
      {"t", "2:07 PM"},
      {"tt", "2:07:09 PM"},
      {"hh:mm", "14:07"},
      {"h:mm am/pm", "2:07 pm"},
      {"h:mm AM/PM", "2:07 PM"},
      {"h:mm Am/Pm", "2:07 Pm"},
      {"h a/p", "2 p"},
      {"hh ampm", "02 PM"},
      {"aaa aaaa", "Wed Wednesday"},
      {"yyyy/mm/dd", "2003/02/05"},
      {"dd.mm.yyyy_hh:nn:ss.zzz", "05.02.2003_14:07:09.045"},
      {"'Day' dddd", "Day Wednesday"},
      {"\"h\"h 'mm' mm", "h14 mm 07"},
      {"'unterminated d", "unterminated d"},
      {"mm:ss", "02:09"},
      {"hh 'x' mm", "14 x 07"},
      {"hh dd mm", "14 05 02"},
      {"x!#", "x!#"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateTime(c.Pattern, v, us), c.Expected) << "pattern \"" << c.Pattern << "\"";
}

// The token list names what each stretch of the text shows, with the pattern text as written; the
// stretch is the token's own text in the result, whatever the nesting and quoting around it.
TEST(DateUtils, FormatDateTimeTokensMapTheText) {
  const TDateTime v = DT(2003, 2, 5, 14, 7, 9, 45);
  const TDateTime midnight = DT(2003, 2, 5);
  const TFormatSettings us;
  using K = TDateTimeTokenKind;
  struct TTok {
    // Written is the piece of pattern behind the token and Shown is the text it produced. For "c"
    // and "t" the written piece comes from the settings' own formats and not from the caller's
    // pattern.
    K Kind;
    const char* Written;
    const char* Shown;
  };
  struct {
    const char* Pattern;
    TDateTime Value;
    // Asks "c" to show the time even at midnight, when it is normally left out.
    bool FullC;
    std::vector<TTok> Tokens;
  } const cases[] = {
      {"hh:mm", v, false, {{K::Hour, "hh", "14"}, {K::Minute, "mm", "07"}}},
      {"mm/dd/yy", v, false, {{K::Month, "mm", "02"}, {K::Day, "dd", "05"}, {K::Year, "yy", "03"}}},
      {"MMM dddd", v, false, {{K::MonthName, "MMM", "Feb"}, {K::DayName, "dddd", "Wednesday"}}},
      {"h:nn am/pm", v, false, {{K::Hour, "h", "2"}, {K::Minute, "nn", "07"}, {K::AmPm, "am/pm", "pm"}}},
      {"h:nn a/p", v, false, {{K::Hour, "h", "2"}, {K::Minute, "nn", "07"}, {K::AmPm, "a/p", "p"}}},
      {"hh ampm", v, false, {{K::Hour, "hh", "02"}, {K::AmPm, "ampm", "PM"}}},
      // Quoted letters are text; a quoted stretch between an hour and m still leaves m as minutes.
      {"'dd' hh 'x' mm", v, false, {{K::Hour, "hh", "14"}, {K::Minute, "mm", "07"}}},
      {"aaa", v, false, {{K::DayName, "aaa", "Wed"}}},
      {"s.zzz", v, false, {{K::Second, "s", "9"}, {K::MSec, "zzz", "045"}}},
      // Shorthands list the tokens of the settings' formats.
      {"t", v, false, {{K::Hour, "h", "2"}, {K::Minute, "mm", "07"}, {K::AmPm, "AMPM", "PM"}}},
      {"C", v, false, {{K::Month, "M", "2"}, {K::Day, "d", "5"}, {K::Year, "yyyy", "2003"},
                       {K::Hour, "h", "2"}, {K::Minute, "mm", "07"}, {K::Second, "ss", "09"},
                       {K::AmPm, "AMPM", "PM"}}},
      {"c", midnight, false, {{K::Month, "M", "2"}, {K::Day, "d", "5"}, {K::Year, "yyyy", "2003"}}},
      {"c", midnight, true, {{K::Month, "M", "2"}, {K::Day, "d", "5"}, {K::Year, "yyyy", "2003"},
                             {K::Hour, "h", "12"}, {K::Minute, "mm", "00"}, {K::Second, "ss", "00"},
                             {K::AmPm, "AMPM", "AM"}}},
  };
  for (const auto& c : cases) {
    std::vector<TDateTimeToken> tokens;
    const std::string text = FormatDateTimeTokens(c.Pattern, c.Value, us, tokens, c.FullC);
    // FormatDateTime leaves a midnight time out of "c", so its text can be compared only when the
    // full form was not asked for.
    if (!c.FullC) {
      EXPECT_EQ(text, FormatDateTime(c.Pattern, c.Value, us)) << c.Pattern;
    }
    // Must stop here on a mismatch, since the loop below indexes both lists with one counter.
    ASSERT_EQ(tokens.size(), c.Tokens.size()) << c.Pattern;
    for (size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens[i].Kind, c.Tokens[i].Kind) << c.Pattern << " token " << i;
      EXPECT_EQ(tokens[i].Written, c.Tokens[i].Written) << c.Pattern << " token " << i;
      // Checked first because substr throws when the offset lies beyond the end of the text.
      ASSERT_LE(tokens[i].Offset + tokens[i].Length, text.size()) << c.Pattern;
      EXPECT_EQ(text.substr(tokens[i].Offset, tokens[i].Length), c.Tokens[i].Shown) << c.Pattern << " token " << i;
    }
  }
}

TEST(DateUtils, FormatDateTimeTwelveHourClock) {
  const TFormatSettings us;
  // Hours 0 and 12 both show as 12 and differ in the marker alone. From 13 on, 12 is subtracted.
  struct {
    Word Hour;
    const char* Expected;
  } const cases[] = {{0, "12 am"}, {1, "1 am"}, {11, "11 am"}, {12, "12 pm"}, {13, "1 pm"}, {23, "11 pm"}};
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateTime("h am/pm", EncodeTime(c.Hour, 0, 0, 0), us), c.Expected) << c.Hour;
  // A marker after the next hour does not apply to this one.
  EXPECT_EQ(FormatDateTime("hh hh am/pm", EncodeTime(13, 0, 0, 0), us), "13 01 pm");
  // A quoted "am/pm" is text, not a marker.
  EXPECT_EQ(FormatDateTime("hh 'am/pm'", EncodeTime(13, 0, 0, 0), us), "13 am/pm");
}

TEST(DateUtils, FormatDateTimeUsesTheGivenSettings) {
  const TFormatSettings de = GermanSettings();
  const TDateTime v = DT(2003, 2, 5, 14, 7, 9);
  EXPECT_EQ(FormatDateTime("c", v, de), "05.02.2003 14:07:09");
  EXPECT_EQ(FormatDateTime("dddddd", v, de), "Mittwoch, 5. Februar 2003");
  // The slash in a pattern stands for the date separator of the settings, so it comes out as a dot
  // here.
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", v, de), "2003.02.05 14:07");
  EXPECT_EQ(DateToStr(v, de), "05.02.2003");
  EXPECT_EQ(TimeToStr(v, de), "14:07:09");
  EXPECT_EQ(DateTimeToStr(DT(2003, 2, 5), de), "05.02.2003") << "midnight leaves the time out";
  EXPECT_EQ(DateTimeToStr(v, InvariantFormatSettings()), "2003-02-05 14:07:09");
  EXPECT_EQ(DateTimeToStr(-1.25, InvariantFormatSettings()), "1899-12-29 06:00:00");
}

TEST(DateUtils, FormatDateTimeReadsTheGlobalSettings) {
  // The settings are global, so they are saved and put back before the checks run. Later tests
  // then start from the same settings.
  const TFormatSettings saved = FormatSettings;
  FormatSettings = GermanSettings();
  const std::string text = DateToStr(DT(2003, 2, 5));
  const std::string formatted = FormatDateTime("ddddd", DT(2003, 2, 5));
  FormatSettings = saved;
  EXPECT_EQ(text, "05.02.2003");
  EXPECT_EQ(formatted, "05.02.2003");
}

// A pattern is read once and kept: a later use under other settings' formats (those "c", "ddddd" or
// "t" name), or after more other patterns than are kept, shows what reading it afresh shows; the text
// after a "c" shows whether or not the c's time does.
TEST(DateUtils, AKeptPatternFollowsTheSettingsItNames) {
  const TDateTime v = DT(2003, 2, 5, 14, 7, 9);
  const TDateTime midnight = DT(2003, 2, 5);
  const TFormatSettings us;
  const TFormatSettings de = GermanSettings();
  // Differs from the United States settings in the long time format alone, so a kept "c" pattern
  // must notice a change in just that one.
  TFormatSettings longTime = us;
  longTime.LongTimeFormat = "hh.nn";
  struct {
    const char* Pattern;
    TDateTime Value;
    // A reference, so the three settings objects above have to outlive the table.
    const TFormatSettings& Settings;
    const char* Expected;
  } const cases[] = {
      {"c", v, us, "2/5/2003 2:07:09 PM"},
      {"c", v, de, "05.02.2003 14:07:09"},
      {"c", v, longTime, "2/5/2003 14.07"},
      {"c", v, us, "2/5/2003 2:07:09 PM"},
      {"c' end'", v, us, "2/5/2003 2:07:09 PM end"},
      {"c' end'", midnight, us, "2/5/2003 end"},
      {"'at 'c' end'", midnight, de, "at 05.02.2003 end"},
      {"ddddd t", v, de, "05.02.2003 14:07"},
      {"ddddd t", v, us, "2/5/2003 2:07 PM"},
  };
  // The second round repeats the cases after 20 other patterns have been used, which covers
  // reading them afresh as well as reusing them.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases)
      EXPECT_EQ(FormatDateTime(c.Pattern, c.Value, c.Settings), c.Expected) << "pattern \"" << c.Pattern << "\"";
    // More patterns than are kept, before the cases again.
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(FormatDateTime("'" + std::to_string(i) + "' yyyy", v, us), std::to_string(i) + " 2003");
  }
}

TEST(DateUtils, SelfReferringSettingsFormatsDoNotRecurseForever) {
  TFormatSettings fs;
  // The pattern "c" uses this format, which names "c" again, and "tt" does the same through the
  // long time format. The test is mainly that the call returns. The exact text is left open and
  // just its length is bounded.
  fs.ShortDateFormat = "c";
  fs.LongTimeFormat = "tt";
  const std::string s = FormatDateTime("c", DT(2003, 2, 5, 1, 0), fs);
  EXPECT_LE(s.size(), 4u);
}

// ---- Parsing --------------------------------------------------------------------------------------

struct TParseCase {
  const char* Text;
  bool Ok;
  // Read for accepted texts only. Refused rows fill them with zeros.
  Word Y, M, D;
};

void CheckDates(const std::vector<TParseCase>& cases, const TFormatSettings& fs) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.Text + "\"");
    // An unlikely start value: a refused text must leave it as it is, and an accepted one must
    // replace it.
    TDateTime v = -5;
    EXPECT_EQ(TryStrToDate(c.Text, v, fs), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(v, EncodeDate(c.Y, c.M, c.D));
    } else {
      EXPECT_EQ(v, -5) << "untouched on failure";
      EXPECT_EQ(StrToDateDef(c.Text, 99, fs), 99);
    }
  }
}

TEST(DateUtils, StrToDateMonthDayYear) {
  // Supplies the year for texts without one: "2/5" becomes 5 February 2025.
  TClockScope clock(DT(2025, 6, 15, 10, 0));
  const TFormatSettings us;
  // The number of year digits matters: "3" and "03" are completed to 2003, while "0003" is taken
  // literally as year 3. Spaces around the parts are allowed, but an unfinished separator, a
  // foreign separator or trailing text makes the whole text invalid.
  CheckDates({{"2/5/2003", true, 2003, 2, 5},
              {"02/05/2003", true, 2003, 2, 5},
              {" 2 / 5 / 2003 ", true, 2003, 2, 5},
              {"2/5", true, 2025, 2, 5},
              {"2/5/03", true, 2003, 2, 5},
              {"2/5/3", true, 2003, 2, 5},
              {"2/5/0003", true, 3, 2, 5},
              {"2/29/2004", true, 2004, 2, 29},
              {"2/29/2003", false, 0, 0, 0},
              {"13/5/2003", false, 0, 0, 0},
              {"5.2.2003", false, 0, 0, 0},
              {"2/5/2003x", false, 0, 0, 0},
              {"2/5/", false, 0, 0, 0},
              {"2/5/12345", false, 0, 0, 0},
              {"2", false, 0, 0, 0},
              {"", false, 0, 0, 0},
              {"2/5/2003 10:00", false, 0, 0, 0}},
             us);
}

TEST(DateUtils, StrToDateDayMonthYearWithDots) {
  TClockScope clock(DT(2025, 6, 15));
  CheckDates({{"24.12.2003", true, 2003, 12, 24},
              {"5.2.2003", true, 2003, 2, 5},
              {"24.12", true, 2025, 12, 24},
              {"24.12.03", true, 2003, 12, 24},
              {"24.12.", false, 0, 0, 0},
              {"12/24/2003", false, 0, 0, 0},
              {"31.2.2003", false, 0, 0, 0}},
             GermanSettings());
}

TEST(DateUtils, StrToDateYearMonthDay) {
  TClockScope clock(DT(2025, 6, 15));
  // Two parts without a year are read as month and day. A month of 24 is refused, and the parts
  // are not swapped to make it fit.
  CheckDates({{"2003-12-24", true, 2003, 12, 24},
              {"03-12-24", true, 2003, 12, 24},
              {"12-24", true, 2025, 12, 24},
              {"2003-24-12", false, 0, 0, 0}},
             InvariantFormatSettings());
}

TEST(DateUtils, TwoDigitYearsFollowTheCenturyWindow) {
  TClockScope clock(DT(2025, 6, 15));
  struct {
    // How many years before the current one the hundred-year range starts. With 50 in 2025 it
    // starts at 1975, so 75 stays in the 1900s and 74 goes to 2074.
    int Window;
    const char* Text;
    Word Year;
  } const cases[] = {
      // Window 50 in 2025: two-digit years fall in 1975..2074.
      {50, "1/1/75", 1975},
      {50, "1/1/74", 2074},
      {50, "1/1/99", 1999},
      {50, "1/1/00", 2000},
      // Window 0: always the current century.
      {0, "1/1/99", 2099},
      {0, "1/1/05", 2005},
      // Window 10 in 2025: 2015..2114.
      {10, "1/1/14", 2114},
      {10, "1/1/15", 2015},
  };
  for (const auto& c : cases) {
    TFormatSettings fs;
    fs.TwoDigitYearCenturyWindow = c.Window;
    Word y, m, d;
    DecodeDate(StrToDate(c.Text, fs), y, m, d);
    EXPECT_EQ(y, c.Year) << c.Text << " window " << c.Window;
  }
}

TEST(DateUtils, StrToTimeForms) {
  const TFormatSettings us;
  struct {
    const char* Text;
    bool Ok;
    Word H, N, S, Z;
  } const cases[] = {
      {"14:07", true, 14, 7, 0, 0},
      {"14:07:09", true, 14, 7, 9, 0},
      {"14", true, 14, 0, 0, 0},
      {" 14 : 07 ", true, 14, 7, 0, 0},
      {"14:07:09.045", true, 14, 7, 9, 45},
      {"14:07:09.5", true, 14, 7, 9, 500},
      {"2:07 PM", true, 14, 7, 0, 0},
      {"2:07 pm", true, 14, 7, 0, 0},
      {"PM 2:07", true, 14, 7, 0, 0},
      {"12:00 AM", true, 0, 0, 0, 0},
      {"12:00 PM", true, 12, 0, 0, 0},
      {"11:59:59 AM", true, 11, 59, 59, 0},
      {"13:00 PM", false, 0, 0, 0, 0},
      {"0:30 AM", false, 0, 0, 0, 0},
      {"24:00", false, 0, 0, 0, 0},
      {"14:60", false, 0, 0, 0, 0},
      {"14:", false, 0, 0, 0, 0},
      {"14:07:", false, 0, 0, 0, 0},
      {"14:07:09.", false, 0, 0, 0, 0},
      {"14.07", false, 0, 0, 0, 0},
      {"2:07 XM", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.Text + "\"");
    TDateTime v = -5;
    EXPECT_EQ(TryStrToTime(c.Text, v, us), c.Ok);
    if (c.Ok)
      EXPECT_EQ(MS(v), MS(EncodeTime(c.H, c.N, c.S, c.Z)));
    else
      EXPECT_EQ(StrToTimeDef(c.Text, 3, us), 3);
  }
  // The settings' own markers are accepted in addition to AM and PM and do not replace them.
  TFormatSettings fs;
  fs.TimeAMString = "vorm.";
  fs.TimePMString = "nachm.";
  EXPECT_EQ(MS(StrToTime("2:07 nachm.", fs)), MS(EncodeTime(14, 7, 0, 0)));
  EXPECT_EQ(MS(StrToTime("2:07 PM", fs)), MS(EncodeTime(14, 7, 0, 0))) << "AM/PM always accepted";
  // The fraction follows the decimal separator of the settings, a comma here.
  EXPECT_EQ(MS(StrToTime("14:07:09,5", GermanSettings())), MS(EncodeTime(14, 7, 9, 500)));
}

TEST(DateUtils, StrToDateTimeForms) {
  TClockScope clock(DT(2025, 6, 15));
  const TFormatSettings us;
  EXPECT_EQ(MS(StrToDateTime("2/5/2003 14:07:09", us)), MS(DT(2003, 2, 5, 14, 7, 9)));
  EXPECT_EQ(MS(StrToDateTime("2/5/2003 2:07 PM", us)), MS(DT(2003, 2, 5, 14, 7)));
  EXPECT_EQ(MS(StrToDateTime("2/5/2003", us)), MS(DT(2003, 2, 5)));
  EXPECT_EQ(MS(StrToDateTime("14:07", us)), MS(EncodeTime(14, 7, 0, 0))) << "a time alone";
  // Day -1 at 06:00. Adding the parsed time to the parsed date would give -0.75 instead.
  EXPECT_EQ(StrToDateTime("12/29/1899 06:00", us), -1.25);
  EXPECT_EQ(MS(StrToDateTime("24.12.2003 12:30", GermanSettings())), MS(DT(2003, 12, 24, 12, 30)));
  EXPECT_EQ(MS(StrToDateTime("2003-12-24 12:30:15", InvariantFormatSettings())),
            MS(DT(2003, 12, 24, 12, 30, 15)));
  // One bad part spoils the whole text: a valid date with a wrong time is refused, and the output
  // keeps its value.
  for (const char* bad : {"2/5/2003 14:07x", "2/5/2003 x", "2/30/2003 10:00", "", "x"}) {
    TDateTime v = 8;
    EXPECT_FALSE(TryStrToDateTime(bad, v, us)) << bad;
    EXPECT_EQ(v, 8);
    EXPECT_EQ(StrToDateTimeDef(bad, 9, us), 9);
  }
}

TEST(DateUtils, ParseErrorsCarryTheFrameworkTexts) {
  const TFormatSettings us;
  struct {
    // The pointer type selects the overloads that take settings, which lets one loop run the three
    // parsers.
    TDateTime (*Parse)(const std::string&, const TFormatSettings&);
    const char* Text;
    const char* Message;
  } const cases[] = {
      {StrToDate, "31/31/2003", "'31/31/2003' is not a valid date"},
      {StrToTime, "25:00", "'25:00' is not a valid time"},
      {StrToDateTime, "tomorrow", "'tomorrow' is not a valid date and time"},
  };
  for (const auto& c : cases) {
    try {
      c.Parse(c.Text, us);
      ADD_FAILURE() << "no exception for " << c.Text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
  }
}

TEST(DateUtils, FormattedTextParsesBack) {
  TClockScope clock(DT(2025, 6, 15));
  // Whole seconds are used because these formats show no milliseconds, so a finer value would not
  // come back equal. The 1899 entry covers a value below zero.
  const std::vector<TDateTime> values = {DT(2003, 2, 5, 14, 7, 9),     DT(2003, 2, 5),
                                         DT(1999, 12, 31, 23, 59, 59), DT(2000, 1, 1, 0, 0, 1),
                                         DT(1899, 12, 29, 6, 0),       DT(9999, 12, 31, 12, 0)};
  const TFormatSettings us;
  for (const TFormatSettings* fs : {&us, &InvariantFormatSettings()}) {
    for (TDateTime v : values) {
      const std::string text = DateTimeToStr(v, *fs);
      EXPECT_EQ(MS(StrToDateTime(text, *fs)), MS(v)) << text;
      // The day is the value cut toward zero: -1.25 belongs to day -1, where rounding down would
      // give -2.
      EXPECT_EQ(StrToDate(DateToStr(v, *fs), *fs), std::trunc(v)) << text;
    }
  }
  const TFormatSettings de = GermanSettings();
  // This pattern writes the milliseconds after a comma, so the text must be parsed with the German
  // decimal separator.
  for (TDateTime v : values)
    EXPECT_EQ(MS(StrToDateTime(FormatDateTime("ddddd hh:nn:ss,zzz", v, de), de)), MS(v));
}

TEST(DateUtils, GetDateOrder) {
  EXPECT_EQ(GetDateOrder("M/d/yyyy"), TDateOrder::doMDY);
  EXPECT_EQ(GetDateOrder("dd.MM.yyyy"), TDateOrder::doDMY);
  EXPECT_EQ(GetDateOrder("yyyy-mm-dd"), TDateOrder::doYMD);
  // An empty format falls back to month, day, year.
  EXPECT_EQ(GetDateOrder(""), TDateOrder::doMDY);
}

TEST(DateUtils, NowDateAndTimeReadTheClock) {
  TClockScope clock(DT(2003, 2, 5, 14, 7, 9, 45));
  EXPECT_EQ(MS(Now()), MS(DT(2003, 2, 5, 14, 7, 9, 45)));
  EXPECT_EQ(Date(), DT(2003, 2, 5));
  EXPECT_EQ(MS(Time()), MS(EncodeTime(14, 7, 9, 45)));
  EXPECT_EQ(CurrentYear(), 2003);
  // Ten hours in milliseconds. From 14:07:09.045 this passes midnight, so the date must move on to
  // 6 February and the time wrap round to 00:07:09.045.
  clock.Clock.Advance(10 * 3600 * 1000);
  EXPECT_EQ(Date(), DT(2003, 2, 6));
  EXPECT_EQ(MS(Time()), MS(EncodeTime(0, 7, 9, 45)));
}

}  // namespace
}  // namespace dateutils_test
