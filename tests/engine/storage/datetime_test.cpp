/*
 * Checks calendar arithmetic, time stamps, date and time text, and rounding by comparing results
 * with fixed tables and by converting values there and back. A date moves between a packed integer
 * (year, month and day in bit fields), a day number counted from year 0, and text; a stamp pairs a
 * packed date with milliseconds of the day. Parsers return 0 for success and 1 for failure and
 * deliver the value through an output argument, which the tables preset to an impossible value.
 * The clock test is the one that changes state outside its own locals, so it has to put that state
 * back.
 */
#include "engine/storage/VmxDateTime.h"

#include <gtest/gtest.h>

#include <limits>

#include "framework/rtl/Clock.h"

namespace {

TEST(VmxCalendar, EveryDayFromYear1To9999RoundTrips) {
  // Walk the calendar day by day: the day number must grow by exactly one per day and come back to
  // the same packed date.
  Integer expected = 367;  // 1 January 0001
  for (Integer y = 1; y <= 9999; ++y) {
    for (Integer m = 1; m <= 12; ++m) {
      for (Integer d = 1; d <= DaysInMonth(y, m); ++d) {
        // The loops cover about 3.65 million days. ASSERT leaves the test at the first mismatch,
        // because once the count is off by one each later day would fail as well.
        TVmxPackedDate p = PackDate(y, m, d);
        Integer n = PackedToDayNumber(p);
        ASSERT_EQ(n, expected) << d << "." << m << "." << y;
        ASSERT_EQ(DayNumberToPacked(n), p) << d << "." << m << "." << y;
        ++expected;
      }
    }
  }
}

TEST(VmxCalendar, AnchorsAndConversions) {
  EXPECT_EQ(PackedToDayNumber(PackDate(0, 1, 1)), 1);
  EXPECT_EQ(PackedToDayNumber(PackDate(0, 12, 31)), 366);  // year 0 is a leap year
  EXPECT_EQ(PackedToDayNumber(PackDate(1899, 12, 30)), VmxDateDelta);
  EXPECT_EQ(PackedToDayNumber(PackDate(2000, 1, 1)), 730486);
  EXPECT_EQ(DayNumberToPacked(1), PackDate(0, 1, 1));
  EXPECT_EQ(DayNumberToPacked(366), PackDate(0, 12, 31));
  EXPECT_EQ(PackedToDayNumber(0), 0);
  EXPECT_EQ(DayNumberToPacked(0), 0);
  EXPECT_EQ(DayNumberToPacked(-730486), PackDate(2000, 1, 1));  // negative: absolute value
  // A negative packed date is read by its absolute value too, matching the day number rule above.
  // PackedWeekOfYear differs: it answers 0 for negative input.
  EXPECT_EQ(PackedToDayNumber(-PackDate(2000, 1, 1)), 730486);
  // Year 0 has 366 days, so day 1 of year 1 is 1 + 366 = 367, the same start value the round trip
  // walk uses.
  EXPECT_EQ(AddYearZeroDays(1), 367);
  // The day takes the low 5 bits, the month the next 4 and the year everything from bit 9 up.
  // Packed dates therefore sort chronologically as plain integers.
  EXPECT_EQ(PackDate(2003, 2, 1), (2003 << 9) | (2 << 5) | 1);
  // The last day a packed date holds, and beyond it: no date rather than a wrapped year.
  Integer last = PackedToDayNumber(PackDate(65535, 12, 31));
  EXPECT_EQ(DayNumberToPacked(last), PackDate(65535, 12, 31));
  EXPECT_EQ(DayNumberToPacked(last + 1), 0);
  EXPECT_EQ(DayNumberToPacked(std::numeric_limits<Integer>::max()), 0);
  // The smallest Integer has no positive counterpart, so the absolute value rule cannot turn it
  // into a day; the answer is no date.
  EXPECT_EQ(DayNumberToPacked(std::numeric_limits<Integer>::min()), 0);
}

TEST(VmxCalendar, LeapYearsAndMonths) {
  // LeapDaysBefore counts the leap years from 0 up to, but not including, Year. For 2000 that is
  // 500 multiples of 4, less 20 centuries, plus 5 multiples of 400: 485. For year 1 it is 1,
  // because year 0 itself counts.
  struct Case {
    Integer Year;
    bool Leap;
    Integer LeapDaysBefore;
  } cases[] = {{0, true, 0}, {1, false, 1}, {4, true, 1}, {5, false, 2}, {100, false, 25},
               {101, false, 25}, {400, true, 97}, {401, false, 98}, {1900, false, 461}, {2000, true, 485}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsLeapYear(c.Year), c.Leap) << c.Year;
    EXPECT_EQ(LeapDaysBefore(c.Year), c.LeapDaysBefore) << c.Year;
  }
  EXPECT_EQ(DaysInMonth(2004, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2003, 4), 30);
  Integer y, m, d;
  UnpackDate((2003 << 9) | (0 << 5) | 5, y, m, d);  // month field 0 reads as 1
  EXPECT_EQ(m, 1);
  UnpackDate((2003 << 9) | (15 << 5) | 5, y, m, d);  // above 12 reads as 12
  EXPECT_EQ(m, 12);
  EXPECT_EQ(y, 2003);
  EXPECT_EQ(d, 5);
}

TEST(VmxCalendar, WeekdaysAndWeeks) {
  // The name index is (day number + 5) mod 7 with Sonntag at 0. VmxDateDelta is 693960, and 693965
  // mod 7 = 6, which is Samstag.
  EXPECT_EQ(WeekdayName(VmxDateDelta), "Samstag");
  EXPECT_EQ(WeekdayName(VmxDateDelta + 1), "Sonntag");
  EXPECT_EQ(WeekdayName(PackedToDayNumber(PackDate(2024, 5, 15))), "Mittwoch");
  // Day number 0 means no date, so it yields an empty name instead of the weekday the formula
  // would give.
  EXPECT_EQ(WeekdayName(0), "");
  EXPECT_EQ(WeekdayName(-1), "Donnerstag");  // (-1 + 5) mod 7 = 4, never a negative index
  struct Case {
    Integer Y, M, D, Week;
  } cases[] = {
      // 1 January 2006 is a Sunday: 1 to 8 January in week 1, the 9th starts week 2.
      {2006, 1, 1, 1}, {2006, 1, 8, 1}, {2006, 1, 9, 2}, {2006, 12, 31, 52},
      // 1 January 2007 is a Monday: the 8th starts week 2; 31 December would be week 53 and gives 1.
      {2007, 1, 7, 1}, {2007, 1, 8, 2}, {2007, 12, 31, 1}, {2007, 12, 30, 52},
  };
  // These are not ISO weeks. Weeks start on Monday, but the days from 1 January up to the first
  // Monday after it all belong to week 1, whereas ISO 8601 puts 1 January 2006 in week 52 of 2005.
  for (const Case& c : cases) {
    EXPECT_EQ(PackedWeekOfYear(PackDate(c.Y, c.M, c.D)), c.Week) << c.D << "." << c.M << "." << c.Y;
  }
  EXPECT_EQ(PackedWeekOfYear(0), 0);
  EXPECT_EQ(PackedWeekOfYear(-5), 0);
}

TEST(VmxTimeStamps, PlatformAndEngineNumbers) {
  TVmxTimeStamp ts;
  // TDateTime counts days from 30 December 1899, so 0.5 is noon on that day: half of 86400000 ms.
  DateTimeToStamp(ts, 0.5);
  EXPECT_EQ(ts.Date, PackDate(1899, 12, 30));
  EXPECT_EQ(ts.Time, 43200000);
  DateTimeToStamp(ts, -1.25);  // 29.12.1899 06:00: the time of a negative value is absolute
  EXPECT_EQ(ts.Date, PackDate(1899, 12, 29));
  EXPECT_EQ(ts.Time, 21600000);
  EXPECT_DOUBLE_EQ(StampToDateTime(ts), -1.25);
  // 1e-10 of a day is under 0.01 ms, so the time rounds to 86400000. That must carry into the
  // date, since a stamp made here would otherwise hold a full day as its time.
  DateTimeToStamp(ts, 1.0 - 1e-10);  // a hair before midnight rounds into the next day
  EXPECT_EQ(ts.Date, PackDate(1899, 12, 31));
  EXPECT_EQ(ts.Time, 0);

  TDateTime x = 38000.0 + (13 * 3600 + 14 * 60 + 15) / 86400.0 + 0.123 / 86400.0;
  DateTimeToStamp(ts, x);
  EXPECT_EQ(ts.Time, (13 * 3600 + 14 * 60 + 15) * 1000 + 123);
  EXPECT_NEAR(StampToDateTime(ts), x, 1e-9);
  // StampToFloat counts from year 0 and StampToDateTime from 1899, so the two differ by exactly
  // VmxDateDelta. The tolerance of 1e-9 days is about 0.09 ms, well below one stamp unit.
  EXPECT_NEAR(StampToFloat(ts), x + VmxDateDelta, 1e-9);

  TVmxTimeStamp none{0, 3600000};
  EXPECT_DOUBLE_EQ(StampToDateTime(none), 1.0 / 24);  // no date: the time alone

  FloatToStamp(ts, 730486.75);
  EXPECT_EQ(ts.Date, PackDate(2000, 1, 1));
  EXPECT_EQ(ts.Time, 64800000);
  // NaN and 1e300 have no Integer day number, and converting such a double directly is undefined
  // in C++. Both must end as date 0.
  FloatToStamp(ts, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(ts.Date, 0);
  FloatToStamp(ts, 1e300);
  EXPECT_EQ(ts.Date, 0);

  EXPECT_DOUBLE_EQ(MinutesToFloat(720), VmxDateDelta + 0.5);
  Word h, m, ms, s;
  // Milliseconds come before seconds in the argument list. All four outputs are Word, so swapping
  // the last two still compiles. Here 45296789 = 12 * 3600000 + 34 * 60000 + 56 * 1000 + 789.
  DecodeMsTime(45296789, h, m, ms, s);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(m, 34);
  EXPECT_EQ(s, 56);
  EXPECT_EQ(ms, 789);
  EXPECT_EQ(MsToMinutes(45296789), 754);
  // Near 730486 a double resolves only about 0.01 ms, so the fraction can fall just short of a
  // whole millisecond. Plain truncation could then show 788 instead of 789.
  Double e = 730486 + 45296789 / 86400000.0;
  EXPECT_EQ(StampHour(e), 12);
  EXPECT_EQ(StampMinute(e), 34);
  EXPECT_EQ(StampSecond(e), 56);
  EXPECT_EQ(StampMilliSecond(e), 789);
}

TEST(VmxTimeStamps, StoredFormIsLittleEndian) {
  TVmxTimeStamp ts{PackDate(2024, 5, 15), 45296789};
  Byte b[8];
  StampToBytes(ts, b);
  Integer p = PackDate(2024, 5, 15);
  // The date fills bytes 0 to 3 and the time bytes 4 to 7, low byte first. Building the expected
  // bytes with shifts keeps the check independent of the host's byte order.
  const Byte expected[8] = {Byte(p), Byte(p >> 8), Byte(p >> 16), Byte(p >> 24),
                            0x95, 0x2C, 0xB3, 0x02};  // 45296789 = 0x02B32C95
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], expected[i]) << i;
  TVmxTimeStamp back = StampFromBytes(b);
  EXPECT_EQ(back.Date, ts.Date);
  EXPECT_EQ(back.Time, ts.Time);
}

TEST(VmxTimeStamps, ClockReadings) {
  // 15 May 2024 10:30:15.
  TDateTime now = PackedToDayNumber(PackDate(2024, 5, 15)) - VmxDateDelta + (10 * 3600 + 30 * 60 + 15) / 86400.0;
  TVirtualClock clock(now);
  // TodayPacked and NowInMinutes take no arguments and read the clock installed here. The checks
  // below use EXPECT, not ASSERT, so a failure still reaches the call that detaches it.
  SetClock(&clock);
  EXPECT_EQ(TodayPacked(), PackDate(2024, 5, 15));
  // Minutes since midnight keep their fraction: 10 * 60 + 30 + 15 / 60 = 630.25.
  EXPECT_NEAR(NowInMinutes(), 630.25, 1e-6);
  // The clock lives on this test's stack and must be detached before it goes out of scope.
  SetClock(nullptr);
}

TEST(VmxDateText, Formatting) {
  std::string s = "x";
  FormatPackedDate(PackDate(2003, 2, 1), s);
  EXPECT_EQ(s, "01.02.2003");
  FormatPackedDate(PackDate(5, 12, 31), s);
  EXPECT_EQ(s, "31.12.0005");
  FormatPackedDate(0, s);
  EXPECT_EQ(s, "");
  FormatMinutes(425, s);
  EXPECT_EQ(s, "07:05");
  FormatMinutes(1440, s);
  EXPECT_EQ(s, "24:00");

  struct Case {
    Integer Ms, Style;
    const char* Text;
  } cases[] = {{45296789, 1, "12:34"},           {45296789, 2, "12:34:56"},
               {45296789, 3, "12:34:56.789"},    {5, 3, "00:00:00.005"},
               {86400000, 3, "24:00:00.000"},    {86400000, 1, "24:00"}};
  // Style 1 shows minutes, 2 adds seconds and 3 adds milliseconds. Smaller units are cut off, not
  // rounded: 12:34:56 prints as 12:34. A full day prints as 24:00 and does not wrap to 00:00.
  for (const Case& c : cases) {
    s.clear();
    FormatMsTime(c.Ms, c.Style, s);
    EXPECT_EQ(s, c.Text) << c.Ms << " style " << c.Style;
  }
  // Styles outside 1 to 3 leave the caller's string as it was.
  s = "kept";
  FormatMsTime(1000, 4, s);
  EXPECT_EQ(s, "kept");
  FormatMsTime(1000, 0, s);
  EXPECT_EQ(s, "kept");

  StampToStr(TVmxTimeStamp{PackDate(1999, 12, 31), 45296789}, s);
  EXPECT_EQ(s, "31.12.1999_12:34:56.789");
  // With date 0 both the date and the underscore are dropped.
  StampToStr(TVmxTimeStamp{0, 60000}, s);
  EXPECT_EQ(s, "00:01:00.000");

  char two[2];
  TwoDigits(7, two);
  // Exactly two characters are written with no terminator, hence the explicit length. Larger
  // values keep their last two digits.
  EXPECT_EQ(std::string(two, 2), "07");
  TwoDigits(123, two);
  EXPECT_EQ(std::string(two, 2), "23");
}

TEST(VmxDateText, ReadDateNumber) {
  Integer pos = 1;
  // Pos is 1-based and ends on the first character not consumed: after "12" it is 3, the
  // separator. Passing '\0' means no separator is expected first.
  EXPECT_EQ(ReadDateNumber("12.5", '\0', pos), 12);
  EXPECT_EQ(pos, 3);
  // A result of 0 alone does not tell failure from a number 0; the unmoved Pos does.
  EXPECT_EQ(ReadDateNumber("12.5", ':', pos), 0);  // wrong separator: Pos stays
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(ReadDateNumber("12.5", '.', pos), 5);
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(ReadDateNumber("12.5", '.', pos), 0);  // at the end
  EXPECT_EQ(pos, 5);
  pos = 1;
  EXPECT_EQ(ReadDateNumber("99999999", '\0', pos), 65535);  // saturates instead of wrapping
}

TEST(VmxDateText, ParseDate) {
  struct Case {
    const char* Text;
    Integer Result;
    Integer Y, M, D;
  } cases[] = {
      {"1.2.03", 0, 2003, 2, 1},     {"1.2.45", 0, 1945, 2, 1},      {"12.5", 0, 2000, 5, 12},
      {"2004-02-29", 0, 2004, 2, 29}, {"12/31/1999", 0, 1999, 12, 31}, {"31.12.9999", 0, 9999, 12, 31},
      {"1.1.29", 0, 2029, 1, 1},     {"1.1.30", 0, 1930, 1, 1},      {"1.1.100", 0, 100, 1, 1},
      {"2003-02-29", 1, 0, 0, 0},    {"31.04.2001", 1, 0, 0, 0},     {"1.2.2003x", 1, 0, 0, 0},
      {"29.2.1900", 1, 0, 0, 0},     {"1.13.2000", 1, 0, 0, 0},      {"0.1.2000", 1, 0, 0, 0},
      {"32.1.2000", 1, 0, 0, 0},     {"1.1.10000", 1, 0, 0, 0},      {"1.1.70000", 1, 0, 0, 0},
      {"1..2000", 1, 0, 0, 0},       {" 1.1.2000", 1, 0, 0, 0},      {"abc", 1, 0, 0, 0},
  };
  // The separator picks the order: dots give day.month.year, dashes year-month-day, slashes
  // month/day/year. Two-digit years split at 30, so 29 becomes 2029 and 30 becomes 1930, while 100
  // is taken literally. A missing year becomes 2000, and years above 9999 are refused.
  for (const Case& c : cases) {
    TVmxPackedDate p = -7;
    EXPECT_EQ(ParseDate(c.Text, p), c.Result) << c.Text;
    if (c.Result == 0) {
      EXPECT_EQ(p, PackDate(c.Y, c.M, c.D)) << c.Text;
    } else {
      EXPECT_EQ(p, -7) << c.Text << ": output unchanged on error";
    }
  }
  TVmxPackedDate p = 5;
  // Empty text is a success that stores date 0, so the preset 5 must be overwritten.
  EXPECT_EQ(ParseDate("", p), 0);
  EXPECT_EQ(p, 0);
}

TEST(VmxDateText, ParseTime) {
  struct Case {
    const char* Text;
    Integer Result;
    Integer Ms;
  } cases[] = {
      {"24:00", 0, 86400000},
      {"24:00:01", 1, 0},
      {"12:30 AM", 0, 30 * 60000},
      {"12:30 PM", 0, 12 * 3600000 + 30 * 60000},
      {"1:05 pm", 0, 13 * 3600000 + 5 * 60000},
      {"0:30 PM", 1, 0},
      {"13:00 PM", 1, 0},
      {"7:05:09.5", 0, 7 * 3600000 + 5 * 60000 + 9000 + 5},
      {"23:59:59.999", 0, 86399999},
      {"23:60", 1, 0},
      {"25", 1, 0},
      {"7:05 XM", 1, 0},
      {"7:05  AM", 1, 0},
      {"7:05 AMX", 1, 0},
      {"65537:00", 1, 0},  // would wrap to 1:00 with a 16-bit counter
      {"2000", 1, 0},      // hours whose milliseconds overflow 32 bits are refused, not computed
      {"65535:59:59.999", 1, 0},
      {"12", 0, 12 * 3600000},
  };
  // The part after the dot is a count of milliseconds, not a decimal fraction: "7:05:09.5" ends in
  // 5 ms, not 500. With AM or PM the hour must fit the 12-hour clock, and 12 AM is hour 0. 24:00
  // is accepted as the upper limit, but nothing past it.
  for (const Case& c : cases) {
    Integer ms = -1;
    EXPECT_EQ(ParseTime(c.Text, ms), c.Result) << c.Text;
    EXPECT_EQ(ms, c.Result == 0 ? c.Ms : -1) << c.Text;
  }
}

TEST(VmxDateText, ParseMinutes) {
  struct Case {
    const char* Text;
    Integer Result;
    Integer M;
  } cases[] = {
      {"7:5", 0, 425},   {"7.30 pm", 0, 1170}, {"7 AM", 0, 420},    {"12 am", 0, 0},
      {"12.15PM", 0, 735}, {"7", 1, 0},        {"24:00", 0, 1440},  {"24:01", 1, 0},
      {"7:60", 1, 0},    {"7:05x", 1, 0},      {"7.30 xm", 1, 0},   {"", 0, 0},
      {"7.30 PMx", 0, 1170},  // characters after AM/PM are not examined
  };
  // Rules differ from ParseTime: a dot may separate hours and minutes, and a bare hour needs AM or
  // PM. "7.30 pm" gives 19 * 60 + 30 = 1170.
  for (const Case& c : cases) {
    SmallInt m = -1;
    EXPECT_EQ(ParseMinutes(c.Text, m), c.Result) << c.Text;
    EXPECT_EQ(m, c.Result == 0 ? c.M : -1) << c.Text;
  }
}

TEST(VmxDateText, ParseTimeStamp) {
  struct Case {
    const char* Text;
    Integer Result;
    TVmxPackedDate Date;
    Integer Time;
  } cases[] = {
      {"31.12.1999_12:34:56.789", 0, PackDate(1999, 12, 31), 45296789},
      {"1.2.2003 12:30 PM", 0, PackDate(2003, 2, 1), 45000000},
      {"1.2.2003", 0, PackDate(2003, 2, 1), 0},
      {"1.2.2003_", 0, PackDate(2003, 2, 1), 0},
      {"12:30", 0, PackDate(1899, 12, 30), 45000000},
      {"_12:30", 1, 0, 0},
      {"31.02.2003_12:30", 1, 0, 0},
      {"1.2.2003_25:00", 1, 0, 0},
      {"01.01_2000", 1, 0, 0},
  };
  // Date and time may be joined by an underscore or a space. A time alone gets 30 December 1899,
  // the TDateTime day zero, and not date 0; a date alone gets time 0. An underscore with no date
  // before it is an error.
  for (const Case& c : cases) {
    TVmxTimeStamp ts{-1, -1};
    EXPECT_EQ(ParseTimeStamp(c.Text, ts), c.Result) << c.Text;
    if (c.Result == 0) {
      EXPECT_EQ(ts.Date, c.Date) << c.Text;
      EXPECT_EQ(ts.Time, c.Time) << c.Text;
    }
  }
  // Text and stamp both ways.
  TVmxTimeStamp ts{PackDate(2024, 2, 29), 86399999};
  std::string s;
  StampToStr(ts, s);
  TVmxTimeStamp back;
  // ASSERT stops here on failure, since the comparisons below mean nothing without a parsed stamp.
  ASSERT_EQ(ParseTimeStamp(s, back), 0) << s;
  EXPECT_EQ(back.Date, ts.Date);
  EXPECT_EQ(back.Time, ts.Time);
}

TEST(VmxNumbers, Rounding) {
  struct Case32 {
    Double X;
    Integer R;
  } c32[] = {{2.5, 2},           {3.5, 4},          {-2.5, -2},          {-3.5, -4},
             {2.4999, 2},        {-0.6, -1},        {-3e9, -2147483647}, {3e9, 2147483647},
             {2147483647.4, 2147483647}, {-2147483648.0, -2147483647}};
  // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Out-of-range values saturate
  // symmetrically at 2147483647 either way, so even -2147483648.0, which would fit, becomes
  // -2147483647. RoundToInt64 does reach its true minimum.
  for (const Case32& c : c32) EXPECT_EQ(RoundToInt32(c.X), c.R) << c.X;
  EXPECT_EQ(RoundToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(RoundToInt64(1e19), std::numeric_limits<Int64>::max());
  EXPECT_EQ(RoundToInt64(-1e19), std::numeric_limits<Int64>::min());
  // This is 2^63, one above the largest Int64, which a double cannot represent exactly. The limit
  // check has to catch it before conversion.
  EXPECT_EQ(RoundToInt64(9223372036854775808.0), std::numeric_limits<Int64>::max());
  EXPECT_EQ(RoundToInt64(-9223372036854775808.0), std::numeric_limits<Int64>::min());
  EXPECT_EQ(RoundToInt64(2251799813685248.5), 2251799813685248);  // 2^51 + 0.5: half to even
  EXPECT_EQ(RoundToInt64(2251799813685249.5), 2251799813685250);
  EXPECT_EQ(RoundToInt64(-6.5), -6);

  struct CaseD {
    Double X;
    Integer Digits;
    Double R;
  } cd[] = {{1.005, 2, 1.01},  {-1.005, 2, -1.01}, {1.5, 0, 2.0},   {2.5, 0, 3.0},
            {2.675, 2, 2.68},  {1.004, 2, 1.0},    {1.25, 5, 1.25}, {12345.0, 2, 12345.0},
            {0.125, 2, 0.13},  {-0.125, 2, -0.13}, {1.44, 1, 1.4},  {9.995, 2, 10.0},
            {1.5, -1, 2.0}};
  // Halves go away from zero here, so 2.5 gives 3 where RoundToInt32 gives 2. The double nearest
  // to 1.005 lies slightly below it, yet 1.01 is expected, so the decimal reading decides.
  // Negative Digits act like 0.
  for (const CaseD& c : cd) {
    // RoundDecimals changes its argument in place; the copy keeps c.X for the failure message.
    Double x = c.X;
    RoundDecimals(x, c.Digits);
    EXPECT_DOUBLE_EQ(x, c.R) << c.X << " to " << c.Digits;
  }

  // The step is a whole hundredth of the total, raised to at least 1: 1234 / 100 gives 12, while
  // 50 and 0 would give 0.
  EXPECT_EQ(ProgressStep(50), 1);
  EXPECT_EQ(ProgressStep(1234), 12);
  EXPECT_EQ(ProgressStep(0), 1);
}

}  // namespace
