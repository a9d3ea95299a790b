/*
 * Converts dates and times between packed dates, day numbers, engine numbers, framework date
 * values, stored bytes and text. The day number is the hub: PackedToDayNumber and
 * DayNumberToPacked link the packed form to arithmetic, and the stamp functions add milliseconds
 * of the day to it. Parsers scan with ReadDateNumber through a shared 1-based position and detect
 * bad input by what is left unread, assigning their output only on success. Rounding to
 * milliseconds and to integers goes through RoundHalfEven, whose callers must first exclude NaN,
 * infinity and values too large for the target type. The only state kept here is the limit cached
 * in MaxDayNumber.
 */
#include "engine/storage/VmxDateTime.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/storage/VmxStrings.h"
#include "framework/rtl/Clock.h"

namespace {

const Integer MonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Indexed by (day number + 5) mod 7; the eighth, empty entry serves day number 0.
const char* const WeekdayNames[8] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                     "Donnerstag", "Freitag", "Samstag",  ""};

// The last day a packed date can hold: 31.12.65535.
Integer MaxDayNumber() {
  // Computed once, on the first call. Past this day PackDate would mask year 65536 to 0, so
  // DayNumberToPacked tests against it first.
  static const Integer n = PackedToDayNumber(PackDate(65535, 12, 31));
  return n;
}

char UpAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Succeeds only if the whole text is consumed, so empty text and trailing characters fail. The
// plus sign is skipped by hand because from_chars does not accept one, and the fixed format leaves
// an exponent unread.
bool TextToDouble(const std::string& S, Double& X) {
  const char* b = S.data();
  const char* e = b + S.size();
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, X, std::chars_format::fixed);
  return r.ec == std::errc() && r.ptr == e;
}

// Whole-number rounding with halves to the even neighbour, on a finite X.
Double RoundHalfEven(Double X) {
  // Because floor goes downward, diff lies in 0 to 1 for negative X too: -2.5 has floor -3 and
  // diff 0.5, and as -3 is odd the result is -2. Likewise 2.5 gives 2 and 3.5 gives 4.
  Double f = std::floor(X);
  Double diff = X - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

void AppendTwo(std::string& S, Integer N) {
  char d[2];
  TwoDigits(N, d);
  S.append(d, 2);
}

// At least two digits (hours of a time of day may exceed 99 only in damaged values).
void AppendAtLeastTwo(std::string& S, Integer N) {
  if (N >= 0 && N < 100) {
    AppendTwo(S, N);
  } else {
    S += std::to_string(N);
  }
}

// The date part of X is dropped. StampHour, StampMinute, StampSecond and StampMilliSecond all
// start from this one rounded value, so their fields agree with each other.
Integer StampTimeOf(Double X) {
  TVmxTimeStamp ts;
  FloatToStamp(ts, X);
  return ts.Time;
}

}  // namespace

// ---- Calendar arithmetic -------------------------------------------------------------------------

bool IsLeapYear(Integer Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

Integer LeapDaysBefore(Integer Year) {
  // Without this case y would be -1 and the formula would count year 0 as lying before itself. For
  // year 1 the + 1 alone remains, which is year 0.
  if (Year == 0) return 0;
  Integer y = Year - 1;
  return y / 4 + 1 + y / 400 - y / 100;
}

Integer DaysInMonth(Integer Year, Integer Month) {
  if (Month < 1) Month = 1;
  if (Month > 12) Month = 12;
  Integer n = MonthLength[Month - 1];
  if (Month == 2 && IsLeapYear(Year)) ++n;
  return n;
}

// With the year in the highest bits, packed dates compare in calendar order as plain integers.
// 1.1.2000 is 2000 * 512 + 1 * 32 + 1 = 1024033. Whether the day exists in the month is not tested
// here.
TVmxPackedDate PackDate(Integer Year, Integer Month, Integer Day) {
  // Each field is masked to its bits, so an out-of-range argument cannot spill into its neighbour.
  uint32_t p = (static_cast<uint32_t>(Year) & 0xFFFFu) << 9 | (static_cast<uint32_t>(Month) & 15u) << 5 |
               (static_cast<uint32_t>(Day) & 31u);
  return static_cast<TVmxPackedDate>(p);
}

void UnpackDate(TVmxPackedDate P, Integer& Year, Integer& Month, Integer& Day) {
  uint32_t u = static_cast<uint32_t>(P);
  Day = static_cast<Integer>(u & 31u);
  Month = static_cast<Integer>((u >> 5) & 15u);
  if (Month == 0) Month = 1;
  if (Month > 12) Month = 12;
  Year = static_cast<Integer>((u >> 9) & 0xFFFFu);
}

// A negative P counts by its absolute value. The day field is added unchecked, so 30.2.2001 gives
// the same number as 2.3.2001.
Integer PackedToDayNumber(TVmxPackedDate P) {
  if (P == 0) return 0;
  // INT_MIN has no absolute value; its year field reads the same through the unsigned pattern.
  TVmxPackedDate a = P < 0 ? (P == std::numeric_limits<Integer>::min() ? P : -P) : P;
  Integer y, m, d;
  UnpackDate(a, y, m, d);
  Integer n = LeapDaysBefore(y) + 365 * y;
  for (Integer i = 1; i < m; ++i) n += DaysInMonth(y, i);
  return n + d;
}

TVmxPackedDate DayNumberToPacked(Integer N) {
  if (N == 0) return 0;
  // Widened before negation, since the smallest Integer has no positive counterpart in 32 bits.
  Int64 n = N < 0 ? -static_cast<Int64>(N) : N;
  if (n > MaxDayNumber()) return 0;
  Integer v = static_cast<Integer>(n);
  // Dividing by 365 ignores leap days, so y is never too early but may be too late; the loop then
  // steps back year by year. For 693960, y is 1901 and d is 95 - 461 = -366; adding 365 twice
  // gives day 364 of 1899, which the month loop turns into 30 December.
  Integer y = v / 365;
  Integer d = v % 365 - LeapDaysBefore(y);
  while (d <= 0) {
    // The length added is that of the year being stepped into, hence the test on y - 1 before y is
    // decremented.
    d += IsLeapYear(y - 1) ? 366 : 365;
    --y;
  }
  Integer m = 1;
  while (m < 12 && DaysInMonth(y, m) < d) {
    d -= DaysInMonth(y, m);
    ++m;
  }
  return PackDate(y, m, d);
}

// Year 0 is a leap year of 366 days, so 1 January 0001 moves from 1 to 367.
Integer AddYearZeroDays(Integer N) { return N + 366; }

Integer PackedWeekOfYear(TVmxPackedDate P) {
  if (P < 1) return 0;
  Integer y, m, d;
  UnpackDate(P, y, m, d);
  Integer j = PackedToDayNumber(PackDate(y, 1, 1));
  // Weekday of 1 January as in WeekdayNames, 0 for Sunday and 6 for Saturday.
  Integer w = (j + 5) % 7;
  Integer dayOfYear = PackedToDayNumber(P) - j + 1;
  // 1.1.2000 is a Saturday, so w is 6: the 2nd gives 6 / 7 + 1 = 1 and Monday the 3rd gives 7 / 7
  // + 1 = 2. When 1 January is a Sunday the dividend is -1, and truncation to 0 keeps that day in
  // week 1.
  Integer week = (dayOfYear - 2 + w) / 7 + 1;  // C++ division truncates toward zero
  // A week number above 52 is reported as 1: 31.12.2000 is day 366, giving (366 - 2 + 6) / 7 + 1 =
  // 53.
  return week > 52 ? 1 : week;
}

std::string WeekdayName(Integer N) {
  if (N == 0) return WeekdayNames[7];
  // The second + 7 and % 7 bring a negative remainder back into 0 to 6, and the 64-bit sum keeps N
  // + 5 from overflowing near the Integer limit.
  Integer i = static_cast<Integer>(((static_cast<Int64>(N) + 5) % 7 + 7) % 7);
  return WeekdayNames[i];
}

TVmxPackedDate TodayPacked() {
  TVmxTimeStamp ts;
  DateTimeToStamp(ts, Clock().Now());
  return ts.Date;
}

// ---- Time stamps and numbers ---------------------------------------------------------------------

void DateTimeToStamp(TVmxTimeStamp& TS, TDateTime X) {
  // Whole milliseconds first, so that a time a hair below midnight rounds into the next day instead
  // of giving 24:00 of the day before. A negative date value carries its time as an absolute fraction.
  if (!std::isfinite(X) || std::fabs(X) > 2.0e9) {
    TS.Date = 0;
    TS.Time = 0;
    return;
  }
  // The 2.0e9 limit above keeps both this product within 64 bits and the shifted day number within
  // 32. For -1.25, ms is -108000000, days is -1 and time is 21600000: 29.12.1899 at 06:00.
  Int64 ms = static_cast<Int64>(RoundHalfEven(X * VmxMsPerDay));
  Int64 days = ms / VmxMsPerDay;  // truncates toward zero
  Int64 time = (ms < 0 ? -ms : ms) % VmxMsPerDay;
  TS.Date = DayNumberToPacked(static_cast<Integer>(days + VmxDateDelta));
  TS.Time = static_cast<Integer>(time);
}

void FloatToStamp(TVmxTimeStamp& TS, Double X) {
  if (!std::isfinite(X) || std::fabs(X) > 2147483647.0) {
    TS.Date = 0;
    TS.Time = 0;
    return;
  }
  Double whole = std::trunc(X);
  TS.Date = DayNumberToPacked(static_cast<Integer>(whole));
  // The date is already fixed when the time is rounded, so nothing carries over: a fraction just
  // below 1 can give 86400000 on the same day, where DateTimeToStamp would move to the next.
  TS.Time = static_cast<Integer>(RoundHalfEven(std::fabs(X - whole) * VmxMsPerDay));
}

Double StampToFloat(const TVmxTimeStamp& TS) {
  return PackedToDayNumber(TS.Date) + static_cast<Double>(TS.Time) / VmxMsPerDay;
}

TDateTime StampToDateTime(const TVmxTimeStamp& TS) {
  // A stamp without a date becomes a bare time of day, not a date far before 1899.
  Double date = TS.Date == 0 ? 0.0 : static_cast<Double>(PackedToDayNumber(TS.Date) - VmxDateDelta);
  Double time = static_cast<Double>(TS.Time) / VmxMsPerDay;
  // Before 30.12.1899 the time is subtracted, matching the absolute fraction DateTimeToStamp
  // reads: 29.12.1899 06:00 gives -1 - 0.25 = -1.25.
  return date < 0 ? date - time : date + time;
}

Double MinutesToFloat(SmallInt M) { return VmxDateDelta + static_cast<Double>(M) / 1440.0; }

// The milliseconds come before the seconds in the parameter list. All four are Word references, so
// swapped arguments still compile. 45296789 splits into 12, 34, 789 and 56.
void DecodeMsTime(Integer Ms, Word& Hour, Word& Min, Word& MSec, Word& Sec) {
  Hour = static_cast<Word>(Ms / 3600000);
  Min = static_cast<Word>(Ms % 3600000 / 60000);
  MSec = static_cast<Word>(Ms % 1000);
  Sec = static_cast<Word>(Ms % 60000 / 1000);
}

Integer MsToMinutes(Integer Ms) { return Ms / 60000; }

Integer StampHour(Double X) { return StampTimeOf(X) / 3600000; }
Integer StampMinute(Double X) { return StampTimeOf(X) / 60000 % 60; }
Integer StampSecond(Double X) { return StampTimeOf(X) % 60000 / 1000; }
Integer StampMilliSecond(Double X) { return StampTimeOf(X) % 1000; }

Double NowInMinutes() {
  TVmxTimeStamp ts;
  DateTimeToStamp(ts, Clock().Now());
  Word h, m, ms, s;
  DecodeMsTime(ts.Time, h, m, ms, s);
  return h * 60.0 + m + s / 60.0 + ms / 60000.0;
}

// Dest must have room for 8 bytes. Shifting unsigned copies fixes the byte order whatever the
// host's, and StampFromBytes reverses it exactly, negative fields included.
void StampToBytes(const TVmxTimeStamp& TS, Byte* Dest) {
  uint32_t d = static_cast<uint32_t>(TS.Date);
  uint32_t t = static_cast<uint32_t>(TS.Time);
  for (int i = 0; i < 4; ++i) {
    Dest[i] = static_cast<Byte>(d >> (8 * i));
    Dest[4 + i] = static_cast<Byte>(t >> (8 * i));
  }
}

TVmxTimeStamp StampFromBytes(const Byte* Src) {
  uint32_t d = 0, t = 0;
  for (int i = 0; i < 4; ++i) {
    d |= static_cast<uint32_t>(Src[i]) << (8 * i);
    t |= static_cast<uint32_t>(Src[4 + i]) << (8 * i);
  }
  TVmxTimeStamp ts;
  ts.Date = static_cast<Integer>(d);
  ts.Time = static_cast<Integer>(t);
  return ts;
}

// ---- Text ----------------------------------------------------------------------------------------

void TwoDigits(Integer N, char* Dest) {
  Integer v = N % 100;
  if (v < 0) v = -v;
  Dest[0] = static_cast<char>('0' + v / 10);
  Dest[1] = static_cast<char>('0' + v % 10);
}

void FormatPackedDate(TVmxPackedDate P, std::string& S) {
  S.clear();
  if (P == 0) return;
  Integer y, m, d;
  UnpackDate(P, y, m, d);
  AppendTwo(S, d);
  S += '.';
  AppendTwo(S, m);
  S += '.';
  std::string ys = std::to_string(y);
  // Short years are padded to four digits, while years above 9999 are written in full.
  if (ys.size() < 4) S.append(4 - ys.size(), '0');
  S += ys;
}

void FormatMinutes(SmallInt M, std::string& S) {
  S.clear();
  // Widened first so that -32768 can be negated. -90 is written as "-01:30".
  Integer m = M;
  if (m < 0) {
    S += '-';
    m = -m;
  }
  AppendAtLeastTwo(S, m / 60);
  S += ':';
  AppendTwo(S, m % 60);
}

void FormatMsTime(Integer Ms, Integer Style, std::string& S) {
  if (Style < 1 || Style > 3) return;
  std::string r;
  // 64 bits let the smallest Integer be negated. The text is built in r, and S is assigned only at
  // the end.
  Int64 v = Ms;
  if (v < 0) {
    r += '-';
    v = -v;
  }
  Integer hour = static_cast<Integer>(v / 3600000);
  Integer min = static_cast<Integer>(v % 3600000 / 60000);
  Integer sec = static_cast<Integer>(v % 60000 / 1000);
  Integer msec = static_cast<Integer>(v % 1000);
  AppendAtLeastTwo(r, hour);
  r += ':';
  AppendTwo(r, min);
  if (Style >= 2) {
    r += ':';
    AppendTwo(r, sec);
  }
  if (Style == 3) {
    r += '.';
    r += static_cast<char>('0' + msec / 100);
    AppendTwo(r, msec % 100);
  }
  S = r;
}

void StampToStr(const TVmxTimeStamp& TS, std::string& S) {
  std::string date, time;
  FormatPackedDate(TS.Date, date);
  FormatMsTime(TS.Time, 3, time);
  S = date;
  if (!date.empty()) S += '_';
  S += time;
}

// A result of 0 can mean a missing separator, no digits or a real zero; callers tell stray text
// apart only by whether Pos has passed the end. Clamping on every digit also keeps v * 10 within
// 32 bits.
Word ReadDateNumber(const std::string& S, char Sep, Integer& Pos) {
  Integer len = static_cast<Integer>(S.size());
  if (Sep != '\0') {
    if (Pos < 1 || Pos > len || S[Pos - 1] != Sep) return 0;
    ++Pos;
  }
  uint32_t v = 0;
  while (Pos >= 1 && Pos <= len && S[Pos - 1] >= '0' && S[Pos - 1] <= '9') {
    v = v * 10 + static_cast<uint32_t>(S[Pos - 1] - '0');
    if (v > 65535) v = 65535;
    ++Pos;
  }
  return static_cast<Word>(v);
}

Integer ParseDate(const std::string& S, TVmxPackedDate& P) {
  if (S.empty()) {
    P = 0;
    return 0;
  }
  char sep;
  if (S.find('.') != std::string::npos) {
    sep = '.';
  } else if (S.find('/') != std::string::npos) {
    sep = '/';
  } else {
    sep = '-';
  }
  Integer pos = 1;
  Integer a = ReadDateNumber(S, '\0', pos);
  Integer b = ReadDateNumber(S, sep, pos);
  Integer c = ReadDateNumber(S, sep, pos);
  // Unread text means a wrong separator, a fourth field or a stray character. A field that is
  // simply absent has read as 0 by now, so "5.3" passes and its year becomes 2000.
  if (pos <= static_cast<Integer>(S.size())) return 1;
  Integer day, month, year;
  if (sep == '.') {
    day = a, month = b, year = c;
  } else if (sep == '/') {
    month = a, day = b, year = c;
  } else {
    year = a, month = b, day = c;
  }
  if (year > 9999) return 1;
  // Two-digit years pivot at 30: 29 becomes 2029, 30 becomes 1930 and 99 becomes 1999. This must
  // precede the February test, which needs the full year.
  if (year < 30) {
    year += 2000;
  } else if (year < 100) {
    year += 1900;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return 1;
  if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) return 1;
  if (month == 2 && day > (IsLeapYear(year) ? 29 : 28)) return 1;
  P = PackDate(year, month, day);
  return 0;
}

// Parts left out count as 0, so "12" is noon and empty text is midnight. The digits after the
// point are a count of milliseconds, not a decimal fraction: ".5" adds 5 ms.
Integer ParseTime(const std::string& S, Integer& Ms) {
  Integer pos = 1;
  Integer h = ReadDateNumber(S, '\0', pos);
  Integer m = ReadDateNumber(S, ':', pos);
  Integer s = ReadDateNumber(S, ':', pos);
  Integer z = ReadDateNumber(S, '.', pos);
  Integer len = static_cast<Integer>(S.size());
  if (pos > len) {
    // The ranges are checked before the milliseconds are worked out: an hour of up to 65535 would
    // overflow them.
    if ((h > 23 || m > 59 || s > 59 || z > 999) && !(h == 24 && m == 0 && s == 0 && z == 0)) return 1;
    Ms = ((h * 60 + m) * 60 + s) * 1000 + z;
    return 0;
  }
  // The rest must be exactly " AM" or " PM".
  if (len - pos + 1 != 3 || S[pos - 1] != ' ') return 1;
  char c1 = UpAscii(S[pos]);
  char c2 = UpAscii(S[pos + 1]);
  if ((c1 != 'A' && c1 != 'P') || c2 != 'M') return 1;
  if (h < 1 || h > 12 || m >= 60 || s >= 60 || z >= 1000) return 1;
  // On the 12-hour clock 12 stands for 0, so 12 AM is hour 0 and 12 PM becomes 0 + 12 = 12.
  if (h == 12) h = 0;
  if (c1 == 'P') h += 12;
  Ms = ((h * 60 + m) * 60 + s) * 1000 + z;
  return 0;
}

Integer ParseMinutes(const std::string& S, SmallInt& M) {
  if (S.empty()) {
    M = 0;
    return 0;
  }
  Integer len = static_cast<Integer>(S.size());
  Integer pos = 1;
  Integer h = ReadDateNumber(S, '\0', pos);
  Integer m;
  // A colon selects the 24-hour form, which must end after the minutes. Otherwise the minutes
  // follow a point and AM or PM is required: "5.30 pm" gives 17 * 60 + 30 = 1050, while a bare "7"
  // is an error.
  if (pos <= len && S[pos - 1] == ':') {
    m = ReadDateNumber(S, ':', pos);
    if (pos <= len) return 1;
  } else {
    m = ReadDateNumber(S, '.', pos);
    while (pos <= len && S[pos - 1] == ' ') ++pos;
    if (pos + 1 > len) return 1;
    char c1 = UpAscii(S[pos - 1]);
    char c2 = UpAscii(S[pos]);
    if ((c1 != 'A' && c1 != 'P') || c2 != 'M') return 1;
    if (h == 12) h = 0;
    if (c1 == 'P') h += 12;
  }
  if ((h > 23 || m > 59) && !(h == 24 && m == 0)) return 1;
  M = static_cast<SmallInt>(h * 60 + m);
  return 0;
}

Integer ParseTimeStamp(const std::string& S, TVmxTimeStamp& TS) {
  // The underscore written by StampToStr takes precedence, and a blank is tried only without one.
  // The first match splits the text, so a later blank before AM or PM stays in the time part.
  size_t sep = S.find('_');
  if (sep == std::string::npos) sep = S.find(' ');
  if (sep == std::string::npos) {
    if (S.find(':') != std::string::npos) {
      Integer ms = 0;
      Integer r = ParseTime(S, ms);
      if (r == 0) {
        // A time alone gets the framework's zero date, so StampToDateTime returns just the
        // fraction. A stamp with no date therefore does not come back as date 0 after StampToStr.
        TS.Date = PackDate(1899, 12, 30);
        TS.Time = ms;
      }
      return r;
    }
    TVmxPackedDate p = 0;
    Integer r = ParseDate(S, p);
    if (r == 0) {
      TS.Date = p;
      TS.Time = 0;
    }
    return r;
  }
  // An empty date part would pass ParseDate as no date, so a leading separator is rejected here.
  if (sep == 0) return 1;
  TVmxPackedDate p = 0;
  Integer r = ParseDate(S.substr(0, sep), p);
  std::string timePart = S.substr(sep + 1);
  if (r != 0) return r;
  if (timePart.empty()) {
    TS.Date = p;
    TS.Time = 0;
    return 0;
  }
  Integer ms = 0;
  r = ParseTime(timePart, ms);
  if (r == 0) {
    TS.Date = p;
    TS.Time = ms;
  }
  return r;
}

// ---- Rounding and clamping -----------------------------------------------------------------------

Integer RoundToInt32(Double X) {
  // NaN and out-of-range values are settled before the cast, because converting a double that does
  // not fit the integer type is undefined.
  if (std::isnan(X)) return 0;
  if (X > 2147483647.0) return 2147483647;
  if (X < -2147483647.0) return -2147483647;
  return static_cast<Integer>(RoundHalfEven(X));
}

Int64 RoundToInt64(Double X) {
  if (std::isnan(X)) return 0;
  // 2^63 is the first double above the largest 64-bit integer.
  if (X >= 9223372036854775808.0) return std::numeric_limits<Int64>::max();
  if (X < -9223372036854775808.0) return std::numeric_limits<Int64>::min();
  Double r = RoundHalfEven(X);
  if (r >= 9223372036854775808.0) return std::numeric_limits<Int64>::max();
  return static_cast<Int64>(r);
}

void RoundDecimals(Double& X, Integer Digits) {
  if (!std::isfinite(X)) return;
  if (Digits < 0) Digits = 0;
  std::string s = FloatToPlainStr(X);
  size_t p = s.find('.');
  if (p == std::string::npos) return;
  size_t after = s.size() - p - 1;
  if (after <= static_cast<size_t>(Digits)) return;
  // Going through the shortest decimal text makes a printed 2.675 round to 2.68 whatever its binary
  // representation; the dropped digit 5 becomes 6 so the fixed rounding below never sees a tie.
  size_t dropped = p + 1 + static_cast<size_t>(Digits);
  if (s[dropped] >= '5') s[dropped] = '6';
  // Only one digit past the wanted ones is kept. With 2 digits, 2.675 becomes "2.676" and then
  // 2.68, while 2.6749 becomes "2.674" and then 2.67. The sign plays no part, so -2.675 gives
  // -2.68.
  s.resize(dropped + 1);
  Double v;
  if (!TextToDouble(s, v)) return;
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, Digits);
  // If the text does not fit the buffer, X keeps its value.
  if (r.ec != std::errc()) return;
  if (!TextToDouble(std::string(buf, r.ptr), v)) return;
  X = v;
}

Integer ProgressStep(Integer Count) {
  // 250 records give a step of 2; fewer than 200, zero and negative counts give 1.
  Integer n = Count / 100;
  return n < 1 ? 1 : n;
}
