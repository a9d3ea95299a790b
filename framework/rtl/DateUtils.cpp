/*
 * Converts TDateTime values, whole days with the time of day as the fraction, to and from calendar
 * fields, time stamps and text. Decoding goes through DateTimeToTimeStamp, which rounds to the
 * millisecond, so date and time fields agree near midnight. Formatting compiles a pattern into
 * steps, keeps them in a per-thread cache and runs them for each value; parsing moves a TScanner
 * over the text with ScanDate and ScanTime. The Try functions report failure by returning false,
 * and their plain counterparts raise EConvertError. For days before zero the fraction still counts
 * forward in time, which ComposeDateTime takes care of.
 */
#include "framework/rtl/DateUtils.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/rtl/Clock.h"
#include "framework/rtl/Exceptions.h"

namespace {

// Days since 1 January 1970 of a proleptic Gregorian date, and back (H. Hinnant's algorithms, exact
// over the whole Integer range of days).
Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last, where it shifts no other month.
  y -= m <= 2;
  // Integer division cuts toward zero, so negative years are shifted first to round down: year -1
  // gives (-1 - 399) / 400 = -1, which keeps yoe within 0 to 399.
  const Int64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // (153 * mp + 2) / 5 is the number of days before month mp, with March as 0: April gives 31 and
  // May 61. The -3 wraps in unsigned arithmetic, and the sum wraps back to the right month.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1 January 1970 the year is 1969, era is 4 and doe is 135080, so 4 * 146097 + 135080 -
  // 719468 gives 0.
  return era * 146097 + static_cast<Int64>(doe) - 719468;
}

void CivilFromDays(Int64 z, Int64& y, unsigned& m, unsigned& d) {
  z += 719468;
  const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out, so that dividing by 365 gives the year. The last term serves the
  // final day of the 400 years: doe 146096 gives 145999 / 365 = 399, where 400 would come out
  // without it.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<Int64>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Turns the day of the March-based year into a month from 0 for March to 11 for February; the
  // lines below map it back to 1 to 12 and move January and February into the next civil year.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Time-stamp day 1 is 1 January 0001, which is day -719162 counted from 1970.
constexpr Int64 TimeStampUnixDelta = 719163;

// Largest TDateTime whose day still fits the Integer date of a time stamp.
constexpr double MaxDays = 2147483647.0 - DateDelta - 1;

[[noreturn]] void ConvertError(const std::string& msg) {
  throw EConvertError(msg);
}

std::string Quoted(const std::string& s, const char* what) {
  return "'" + s + "' is not a valid " + what;
}

}  // namespace

// --- Calendar -------------------------------------------------------------------------------------

bool IsLeapYear(Word year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

Word DaysInAMonth(Word year, Word month) {
  // The test also keeps the table index in range; a month that does not exist has 0 days.
  if (month < 1 || month > 12) return 0;
  return MonthDays[IsLeapYear(year) ? 1 : 0][month];
}

// --- Encoding and decoding -------------------------------------------------------------------------

bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date) {
  // The month is tested before DaysInAMonth is asked about it. On failure date keeps its old
  // value.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
    return false;
  date = static_cast<double>(DaysFromCivil(year, month, day) + UnixDateDelta);
  return true;
}

TDateTime EncodeDate(Word year, Word month, Word day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result)) ConvertError("Invalid argument to date encode");
  return result;
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time) {
  if (hour >= HoursPerDay || min >= MinsPerHour || sec >= SecsPerMin || msec >= MSecsPerSec) return false;
  // Counted in whole milliseconds and divided once, so rounding enters in a single step: 06:00 is
  // 21600000 of 86400000 ms, which is 0.25. Hour 24 has already been refused.
  const Integer ms = ((hour * MinsPerHour + min) * SecsPerMin + sec) * MSecsPerSec + msec;
  time = static_cast<double>(ms) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
  TDateTime result = 0;
  if (!TryEncodeTime(hour, min, sec, msec, result)) ConvertError("Invalid argument to time encode");
  return result;
}

bool TryEncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec,
                       TDateTime& value) {
  TDateTime date = 0;
  TDateTime time = 0;
  // Both parts go into locals first, so value is untouched when either of them is invalid.
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, min, sec, msec, time)) return false;
  value = ComposeDateTime(date, time);
  return true;
}

TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec) {
  TDateTime result = 0;
  if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, result)) {
    const std::string parts = std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) +
                              " " + std::to_string(hour) + ":" + std::to_string(min) + ":" +
                              std::to_string(sec) + "." + std::to_string(msec);
    ConvertError(Quoted(parts, "date and time"));
  }
  return result;
}

// The result tells whether the year is a leap year, not whether decoding worked. A date outside
// the years 1 to 9999 shows as zeros in all four fields, which is what callers such as IncMonth
// test.
bool DecodeDateFully(TDateTime date, Word& year, Word& month, Word& day, Word& dow) {
  const TTimeStamp ts = DateTimeToTimeStamp(date);
  year = month = day = dow = 0;
  if (ts.Date <= 0) return false;
  Int64 y = 0;
  unsigned m = 0;
  unsigned d = 0;
  CivilFromDays(static_cast<Int64>(ts.Date) - TimeStampUnixDelta, y, m, d);
  if (y < 1 || y > 9999) return false;
  year = static_cast<Word>(y);
  month = static_cast<Word>(m);
  day = static_cast<Word>(d);
  // Date 1, 1 January 0001, is a Monday and gives 2, so 1 stands for Sunday and 7 for Saturday.
  dow = static_cast<Word>(ts.Date % 7 + 1);
  return IsLeapYear(year);
}

void DecodeDate(TDateTime date, Word& year, Word& month, Word& day) {
  Word dow = 0;
  DecodeDateFully(date, year, month, day, dow);
}

void DecodeTime(TDateTime time, Word& hour, Word& min, Word& sec, Word& msec) {
  // The rounded milliseconds are peeled off from the smallest unit up: 0.75 is 64800000 ms, which
  // leaves 0 ms, 0 s, 0 min and 18 hours.
  Integer ms = DateTimeToTimeStamp(time).Time;
  msec = static_cast<Word>(ms % MSecsPerSec);
  ms /= MSecsPerSec;
  sec = static_cast<Word>(ms % SecsPerMin);
  ms /= SecsPerMin;
  min = static_cast<Word>(ms % MinsPerHour);
  hour = static_cast<Word>(ms / MinsPerHour);
}

void DecodeDateTime(TDateTime value, Word& year, Word& month, Word& day, Word& hour, Word& min, Word& sec,
                    Word& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
}

Word DayOfWeek(TDateTime date) {
  const Integer d = DateTimeToTimeStamp(date).Date;
  // % keeps the sign of a negative day number, so 7 is added and the remainder taken again: Date
  // -1 gives -1, then 6, and the result 7.
  return static_cast<Word>(((d % 7) + 7) % 7 + 1);
}

TDateTime IncMonth(TDateTime date, Integer numberOfMonths) {
  Word year = 0;
  Word month = 0;
  Word day = 0;
  DecodeDate(date, year, month, day);
  if (year == 0) ConvertError("Invalid argument to date encode");
  // Months are counted in one run from year 0. For 31 January 2023 plus one month, total is 2023 *
  // 12 + 0 + 1 = 24277, which is year 2023 and month 2; the day is then cut from 31 to 28.
  const Int64 total = static_cast<Int64>(year) * 12 + (month - 1) + numberOfMonths;
  const Int64 newYear = total >= 0 ? total / 12 : (total - 11) / 12;
  const Word newMonth = static_cast<Word>(total - newYear * 12 + 1);
  // Tested while still 64 bits wide, because narrowing to Word could turn a year out of range into
  // one that looks valid.
  if (newYear < 1 || newYear > 9999) ConvertError("Invalid argument to date encode");
  const Word y = static_cast<Word>(newYear);
  const Word maxDay = DaysInAMonth(y, newMonth);
  TDateTime result = EncodeDate(y, newMonth, day > maxDay ? maxDay : day);
  // EncodeDate returns midnight, so the time of day is put back from the original value.
  ReplaceTime(result, date);
  return result;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  // Only the whole days of date and the fraction of time count. Below zero the fraction is
  // subtracted: day -2 at 06:00 is -2.25, whereas -1.75 would be day -1 at 18:00.
  const double d = std::trunc(date);
  const double t = std::fabs(time - std::trunc(time));
  return d < 0 ? d - t : d + t;
}

void ReplaceTime(TDateTime& value, TDateTime newTime) {
  value = ComposeDateTime(value, newTime);
}

void ReplaceDate(TDateTime& value, TDateTime newDate) {
  value = ComposeDateTime(newDate, value);
}

// --- The clock ------------------------------------------------------------------------------------

TDateTime Now() {
  return Clock().Now();
}

TDateTime Date() {
  return std::trunc(Clock().Now());
}

TDateTime Time() {
  // The clock is read once, so both terms below belong to the same moment.
  const TDateTime now = Clock().Now();
  return std::fabs(now - std::trunc(now));
}

Word CurrentYear() {
  Word y = 0;
  Word m = 0;
  Word d = 0;
  DecodeDate(Clock().Now(), y, m, d);
  return y;
}

// --- Time stamps ----------------------------------------------------------------------------------

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  TTimeStamp ts;
  // Outside the range a time stamp can hold (or NaN): Date 0, which no valid stamp has.
  if (!std::isfinite(value) || std::fabs(value) > MaxDays) return ts;
  double day = std::trunc(value);
  // The distance from the whole day is the time of day on both sides of zero: -1.25 is day -1 with
  // 21600000 ms, which is 06:00.
  Int64 ms = std::llround(std::fabs(value - day) * MSecsPerDay);
  // Rounding up to a full day moves to the next day in both directions of the reading: day -1 at
  // 23:59:59.9999 is day 0 at midnight, as day 1 at that time is day 2.
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    day += 1;
  }
  ts.Date = static_cast<Integer>(DateDelta + static_cast<Int64>(day));
  ts.Time = static_cast<Integer>(ms);
  return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
  // Refuses Date 0 too, so the stamp that DateTimeToTimeStamp returns for a value it cannot hold
  // does not turn into a real date.
  if (ts.Time < 0 || ts.Time >= MSecsPerDay || ts.Date <= 0)
    ConvertError("'" + std::to_string(ts.Date) + "." + std::to_string(ts.Time) +
                 "' is not a valid timestamp");
  return ComposeDateTime(static_cast<double>(ts.Date) - DateDelta,
                         static_cast<double>(ts.Time) / MSecsPerDay);
}

double TimeStampToMSecs(const TTimeStamp& ts) {
  return static_cast<double>(ts.Date) * MSecsPerDay + ts.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  // The upper bound keeps the day count within Integer. A number below one day is accepted and
  // gives Date 0, which TimeStampToDateTime then refuses.
  if (!std::isfinite(msecs) || msecs < 0 || msecs >= (static_cast<double>(INT32_MAX) + 1) * MSecsPerDay)
    ConvertError("'" + std::to_string(msecs) + "' is not a valid timestamp");
  const Int64 ms = std::llround(msecs);
  TTimeStamp ts;
  ts.Date = static_cast<Integer>(ms / MSecsPerDay);
  ts.Time = static_cast<Integer>(ms % MSecsPerDay);
  return ts;
}

void DateTimeToSystemTime(TDateTime value, TSystemTime& st) {
  Word dow = 0;
  DecodeDateFully(value, st.wYear, st.wMonth, st.wDay, dow);
  // A system time counts weekdays from 0 for Sunday, one less than dow. The 0 of an undecodable
  // date is kept, since subtracting from it would wrap.
  st.wDayOfWeek = dow == 0 ? 0 : static_cast<Word>(dow - 1);
  DecodeTime(value, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

TDateTime SystemTimeToDateTime(const TSystemTime& st) {
  // The weekday field is not read, as the date already fixes it. Fields out of range raise
  // EConvertError from the encode functions.
  return ComposeDateTime(EncodeDate(st.wYear, st.wMonth, st.wDay),
                         EncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds));
}

// --- Formatting -----------------------------------------------------------------------------------

namespace {

char Upper(char c) {
  // Changes ASCII letters only, so the bytes of a UTF-8 character pass through as they are.
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Case-insensitive test that text at pos starts with the ASCII word w.
bool StartsWithI(const std::string& text, size_t pos, const char* w) {
  for (size_t i = 0; w[i] != '\0'; ++i)
    if (pos + i >= text.size() || Upper(text[pos + i]) != Upper(w[i])) return false;
  return true;
}

// The number in decimal, with leading zeros up to digits (at most 4) digits.
void AppendNumber(std::string& out, unsigned value, int digits) {
  char buf[16];
  int n = static_cast<int>(sizeof buf);
  // Digits are written backwards from the end of the buffer, and the do loop gives 0 its one
  // digit. digits is a minimum: 5 with 2 becomes "05", while 123 with 2 stays "123".
  do {
    buf[--n] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > static_cast<int>(sizeof buf) - digits) buf[--n] = '0';
  out.append(buf + n, sizeof buf - static_cast<size_t>(n));
}

// A date-time pattern is read once into steps (with the settings' own formats that it names, such as
// the short date format of "c", put in place) and then run for every value: a grid or a board shows
// a column of dates with one pattern, and reading the pattern again for each was most of the cost.
enum class TFormatOp : uint8_t {
  Text,          // Texts[Arg]
  Year,          // Arg digits: 2 (the year in its century) or 4
  Month,         // Arg digits (1 or 2)
  MonthName,     // Arg 3 short, 4 long
  Day,           // Arg digits (1 or 2)
  DayName,       // Arg 3 short, 4 long
  Hour,          // Arg digits
  Hour12,        // Arg digits, on the 12-hour clock
  Minute,        // Arg digits
  Second,        // Arg digits
  MSec,          // Arg digits
  AmPmText,      // Texts[Arg] before noon, Texts[Arg + 1] from noon on
  AmPmSettings,  // the settings' TimeAMString / TimePMString
  DateSeparator,
  TimeSeparator,
  TimeShown,     // a "c"'s time part: the next Arg steps show only when the time is not midnight
};

struct TFormatStep {
  TFormatOp Op = TFormatOp::Text;
  // A step that shows a token: its kind, and Texts[Written], the pattern text that asked for it.
  bool IsToken = false;
  TDateTimeTokenKind Kind = TDateTimeTokenKind::Day;
  uint32_t Arg = 0;
  uint32_t Written = 0;
};

struct TCompiledFormat {
  // What the steps were made from: the pattern and the settings' formats a pattern can name.
  std::string Format, ShortDate, LongDate, ShortTime, LongTime;
  // Tells a filled cache entry from a fresh one, whose empty strings could otherwise match an
  // empty pattern under empty settings.
  bool Valid = false;
  std::vector<TFormatStep> Steps;
  std::vector<std::string> Texts;
  // These two let RunFormat skip the decoding that no step uses.
  bool NeedsDate = false;
  bool NeedsTime = false;

  bool Matches(const std::string& format, const TFormatSettings& s) const {
    // Lists every setting that the compiler reads. Names, separators and the am/pm strings are
    // read when the steps run, so a change to them needs no new compilation; a setting newly read
    // while compiling has to be added here.
    return Valid && Format == format && ShortDate == s.ShortDateFormat && LongDate == s.LongDateFormat &&
           ShortTime == s.ShortTimeFormat && LongTime == s.LongTimeFormat;
  }
};

// Reads a pattern once, left to right, and appends its steps and texts to Out. Steps refer to
// texts by index, so both vectors can grow while a format named by the pattern is being read.
class TFormatCompiler {
 public:
  TFormatCompiler(const TFormatSettings& settings, TCompiledFormat& out) : Settings(settings), Out(out) {}

  // Nested formats (ddddd inside c, t inside a short date format ...) go two levels deep at most, so a
  // settings format that names itself cannot recurse without end.
  void Append(const std::string& format) {
    // The pattern itself is read at level 1 and a format it names at level 2; a format named from
    // there adds nothing.
    if (Level >= 2) return;
    ++Level;
    AppendLevel(format);
    --Level;
  }

 private:
  const TFormatSettings& Settings;
  TCompiledFormat& Out;
  int Level = 0;
  // Steps before this one are closed: a text after a "c"'s time part must not join a text inside it.
  size_t Closed = 0;

  uint32_t AddText(std::string text) {
    Out.Texts.push_back(std::move(text));
    return static_cast<uint32_t>(Out.Texts.size() - 1);
  }
  void Text(const std::string& text) {
    if (text.empty()) return;
    // Neighbouring literal characters collect in one step, unless that step lies before Closed.
    if (Out.Steps.size() > Closed && Out.Steps.back().Op == TFormatOp::Text) {
      Out.Texts[Out.Steps.back().Arg] += text;
      return;
    }
    TFormatStep s;
    s.Arg = AddText(text);
    Out.Steps.push_back(s);
  }
  void Step(TFormatOp op, uint32_t arg) {
    TFormatStep s;
    s.Op = op;
    s.Arg = arg;
    Out.Steps.push_back(s);
    Note(op);
  }
  void Token(TFormatOp op, uint32_t arg, TDateTimeTokenKind kind, const std::string& f, size_t at, size_t end) {
    TFormatStep s;
    s.Op = op;
    s.Arg = arg;
    s.IsToken = true;
    s.Kind = kind;
    // f is the format being read at this level, so a token from a nested format records that
    // format's text, not the "c" or "ddddd" that brought it in.
    s.Written = AddText(f.substr(at, end - at));
    Out.Steps.push_back(s);
    Note(op);
  }
  void Note(TFormatOp op) {
    switch (op) {
      case TFormatOp::Year: case TFormatOp::Month: case TFormatOp::MonthName: case TFormatOp::Day:
      case TFormatOp::DayName:
        Out.NeedsDate = true;
        break;
      case TFormatOp::Hour: case TFormatOp::Hour12: case TFormatOp::Minute: case TFormatOp::Second:
      // TimeShown needs the time as well, because it tests for midnight.
      case TFormatOp::MSec: case TFormatOp::AmPmText: case TFormatOp::AmPmSettings: case TFormatOp::TimeShown:
        Out.NeedsTime = true;
        break;
      default:
        break;
    }
  }

  // Whether the hour at this point is on the 12-hour clock: an am/pm marker follows before the next
  // hour letter.
  static bool Use12Hour(const std::string& f, size_t p) {
    bool quoted = false;
    for (; p < f.size(); ++p) {
      const char c = f[p];
      if (c == '\'' || c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == 'A' || c == 'a')) {
        // The first unquoted "a" settles the question, whether or not it starts a marker. In "h:nn
        // am/pm" the hour is on the 12-hour clock; in "h:nn" the scan runs to the end and the hour
        // is on the 24-hour clock.
        return StartsWithI(f, p, "AM/PM") || StartsWithI(f, p, "A/P") || StartsWithI(f, p, "AMPM");
      } else if (c == 'H' || c == 'h') {
        return false;
      }
    }
    return false;
  }

  void AppendLevel(const std::string& f) {
    char lastToken = ' ';
    size_t p = 0;
    while (p < f.size()) {
      const size_t at = p;
      const char starter = f[p++];
      char token = Upper(starter);
      if (token >= 'A' && token <= 'Z') {
        // An "m" whose last letter token was an hour means minutes. Separators leave lastToken
        // alone, so "hh:mm" shows minutes, while in "hh:nn mm" the last token is N and "mm" is the
        // month.
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      // Length of the run of the same character (case-sensitive, as the pattern counts it).
      auto count = [&]() {
        // p is already past the first character of the run, so the count starts at 1, and p ends
        // up behind the run.
        int n = 1;
        while (p < f.size() && f[p] == starter) {
          ++p;
          ++n;
        }
        return n;
      };
      switch (token) {
        case 'Y': {
          const int n = count();
          Token(TFormatOp::Year, n <= 2 ? 2 : 4, TDateTimeTokenKind::Year, f, at, p);
          break;
        }
        case 'M': {
          const int n = count();
          if (n <= 2)
            Token(TFormatOp::Month, static_cast<uint32_t>(n), TDateTimeTokenKind::Month, f, at, p);
          else
            Token(TFormatOp::MonthName, n == 3 ? 3 : 4, TDateTimeTokenKind::MonthName, f, at, p);
          break;
        }
        case 'D': {
          // The length picks the meaning: 1 or 2 the number, 3 the short and 4 the long day name,
          // 5 the short date format, 6 or more the long one.
          const int n = count();
          if (n <= 2)
            Token(TFormatOp::Day, static_cast<uint32_t>(n), TDateTimeTokenKind::Day, f, at, p);
          else if (n <= 4)
            Token(TFormatOp::DayName, n == 3 ? 3 : 4, TDateTimeTokenKind::DayName, f, at, p);
          else if (n == 5)
            Append(Settings.ShortDateFormat);
          else
            Append(Settings.LongDateFormat);
          break;
        }
        case 'H': {
          const int n = count();
          // The search for an am/pm marker starts behind this run of hour letters; starting on one
          // of them would end it at once.
          Token(Use12Hour(f, p) ? TFormatOp::Hour12 : TFormatOp::Hour, n > 2 ? 2 : static_cast<uint32_t>(n),
                TDateTimeTokenKind::Hour, f, at, p);
          break;
        }
        case 'N': {
          const int n = count();
          Token(TFormatOp::Minute, n > 2 ? 2 : static_cast<uint32_t>(n), TDateTimeTokenKind::Minute, f, at, p);
          break;
        }
        case 'S': {
          const int n = count();
          Token(TFormatOp::Second, n > 2 ? 2 : static_cast<uint32_t>(n), TDateTimeTokenKind::Second, f, at, p);
          break;
        }
        case 'Z': {
          const int n = count();
          Token(TFormatOp::MSec, n > 3 ? 3 : static_cast<uint32_t>(n), TDateTimeTokenKind::MSec, f, at, p);
          break;
        }
        case 'T': {
          const int n = count();
          Append(n == 1 ? Settings.ShortTimeFormat : Settings.LongTimeFormat);
          break;
        }
        case 'C': {
          // Called only to move past the run, so "ccc" means the same as "c".
          count();
          Append(Settings.ShortDateFormat);
          // Kept as an index, since adding steps may move the vector and leave a reference
          // dangling.
          const size_t shown = Out.Steps.size();
          Step(TFormatOp::TimeShown, 0);
          Closed = Out.Steps.size();
          Text(" ");
          Append(Settings.LongTimeFormat);
          // The length of the time part is known only now. With the long time format "hh:nn:ss"
          // there follow the blank, three tokens and two separators, so Arg becomes 6.
          Out.Steps[shown].Arg = static_cast<uint32_t>(Out.Steps.size() - shown - 1);
          Closed = Out.Steps.size();
          break;
        }
        case 'A': {
          if (StartsWithI(f, at, "AM/PM")) {
            // The two texts must be added one right after the other, because the step finds the
            // second at Arg + 1. They keep the pattern's own case, so "am/pm" writes "am" or "pm".
            const uint32_t am = AddText(f.substr(at, 2));
            AddText(f.substr(at + 3, 2));
            p = at + 5;
            Token(TFormatOp::AmPmText, am, TDateTimeTokenKind::AmPm, f, at, p);
          } else if (StartsWithI(f, at, "A/P")) {
            const uint32_t am = AddText(std::string(1, f[at]));
            AddText(std::string(1, f[at + 2]));
            p = at + 3;
            Token(TFormatOp::AmPmText, am, TDateTimeTokenKind::AmPm, f, at, p);
          } else if (StartsWithI(f, at, "AMPM")) {
            p = at + 4;
            Token(TFormatOp::AmPmSettings, 0, TDateTimeTokenKind::AmPm, f, at, p);
          } else if (StartsWithI(f, at, "AAAA")) {
            p = at + 4;
            Token(TFormatOp::DayName, 4, TDateTimeTokenKind::DayName, f, at, p);
          } else if (StartsWithI(f, at, "AAA")) {
            p = at + 3;
            Token(TFormatOp::DayName, 3, TDateTimeTokenKind::DayName, f, at, p);
          } else {
            Text(std::string(1, starter));
          }
          break;
        }
        case '/':
          // A step of its own rather than text, so that the separator comes from the settings at
          // the time the value is written.
          Step(TFormatOp::DateSeparator, 0);
          break;
        case ':':
          Step(TFormatOp::TimeSeparator, 0);
          break;
        case '\'':
        case '"': {
          // Only the same kind of quote closes the text, so '"' shows a double quote. Without a
          // closing quote the rest of the pattern is literal.
          const size_t end = f.find(starter, p);
          if (end == std::string::npos) {
            Text(f.substr(p));
            p = f.size();
          } else {
            Text(f.substr(p, end - p));
            p = end + 1;
          }
          break;
        }
        default:
          Text(std::string(1, starter));
          break;
      }
    }
  }
};

// The steps of a pattern under the settings' formats, from a small cache of the patterns this
// thread used last.
const TCompiledFormat& CompiledFormat(const std::string& format, const TFormatSettings& settings) {
  constexpr size_t kEntries = 8;
  thread_local std::array<TCompiledFormat, kEntries> cache;
  thread_local size_t next = 0;
  for (const TCompiledFormat& c : cache)
    if (c.Matches(format, settings)) return c;
  // Entries are replaced in turn. The returned reference holds until this thread has compiled
  // enough other patterns to come round to the slot, so callers use it at once and do not keep it.
  TCompiledFormat& c = cache[next];
  next = (next + 1) % kEntries;
  c = TCompiledFormat{};
  c.Format = format;
  c.ShortDate = settings.ShortDateFormat;
  c.LongDate = settings.LongDateFormat;
  c.ShortTime = settings.ShortTimeFormat;
  c.LongTime = settings.LongTimeFormat;
  TFormatCompiler compiler(settings, c);
  // An empty pattern is read as "C", but c.Format keeps the empty string so that the next lookup
  // finds the entry.
  compiler.Append(format.empty() ? std::string("C") : format);
  // Set last: if compiling throws, the half-filled entry does not match any later lookup.
  c.Valid = true;
  return c;
}

// Writes value by the steps of a compiled pattern; with tokens, lists them. fullC: a "c" shows its
// time at midnight too.
void RunFormat(const TCompiledFormat& c, const TFormatSettings& settings, TDateTime value, std::string& out,
               std::vector<TDateTimeToken>* tokens, bool fullC) {
  Word year = 0, month = 0, day = 0, dow = 0;
  Word hour = 0, min = 0, sec = 0, msec = 0;
  // For a date that cannot be decoded the fields stay 0: number steps then write zeros and name
  // steps write nothing.
  if (c.NeedsDate) DecodeDateFully(value, year, month, day, dow);
  if (c.NeedsTime) DecodeTime(value, hour, min, sec, msec);
  const std::vector<TFormatStep>& steps = c.Steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    const TFormatStep& s = steps[i];
    const size_t start = out.size();
    switch (s.Op) {
      case TFormatOp::Text: out += c.Texts[s.Arg]; break;
      case TFormatOp::Year:
        if (s.Arg == 2)
          AppendNumber(out, year % 100, 2);
        else
          AppendNumber(out, year, 4);
        break;
      case TFormatOp::Month: AppendNumber(out, month, static_cast<int>(s.Arg)); break;
      case TFormatOp::MonthName:
        if (month >= 1 && month <= 12)
          out += s.Arg == 3 ? settings.ShortMonthNames[month - 1] : settings.LongMonthNames[month - 1];
        break;
      case TFormatOp::Day: AppendNumber(out, day, static_cast<int>(s.Arg)); break;
      case TFormatOp::DayName:
        if (dow >= 1 && dow <= 7) out += s.Arg == 3 ? settings.ShortDayNames[dow - 1] : settings.LongDayNames[dow - 1];
        break;
      case TFormatOp::Hour: AppendNumber(out, hour, static_cast<int>(s.Arg)); break;
      case TFormatOp::Hour12: {
        // On the 12-hour clock hour 0 shows as 12 and 13 as 1, while 12 stays 12.
        unsigned h = hour;
        if (h == 0)
          h = 12;
        else if (h > 12)
          h -= 12;
        AppendNumber(out, h, static_cast<int>(s.Arg));
        break;
      }
      case TFormatOp::Minute: AppendNumber(out, min, static_cast<int>(s.Arg)); break;
      case TFormatOp::Second: AppendNumber(out, sec, static_cast<int>(s.Arg)); break;
      case TFormatOp::MSec: AppendNumber(out, msec, static_cast<int>(s.Arg)); break;
      case TFormatOp::AmPmText: out += c.Texts[hour >= 12 ? s.Arg + 1 : s.Arg]; break;
      case TFormatOp::AmPmSettings: out += hour < 12 ? settings.TimeAMString : settings.TimePMString; break;
      case TFormatOp::DateSeparator:
        if (settings.DateSeparator != '\0') out += settings.DateSeparator;
        break;
      case TFormatOp::TimeSeparator:
        if (settings.TimeSeparator != '\0') out += settings.TimeSeparator;
        break;
      case TFormatOp::TimeShown:
        // Jumps over the time part; the loop's own ++i then moves on to the step behind it. The
        // fields are rounded, so a fraction of a millisecond after midnight still counts as
        // midnight.
        if (!fullC && hour == 0 && min == 0 && sec == 0 && msec == 0) i += s.Arg;
        break;
    }
    if (tokens != nullptr && s.IsToken) {
      TDateTimeToken t;
      t.Kind = s.Kind;
      t.Written = c.Texts[s.Written];
      t.Offset = start;
      // A token that wrote nothing, such as the month name of an undecodable date, is listed with
      // length 0. out starts empty in FormatDateTimeTokens, so offsets count from the start of the
      // result.
      t.Length = out.size() - start;
      tokens->push_back(std::move(t));
    }
  }
}

}  // namespace

void DateTimeToString(std::string& result, const std::string& format, TDateTime value,
                      const TFormatSettings& settings) {
  result.clear();
  RunFormat(CompiledFormat(format, settings), settings, value, result, nullptr, false);
}

void DateTimeToString(std::string& result, const std::string& format, TDateTime value) {
  DateTimeToString(result, format, value, FormatSettings);
}

std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& settings) {
  std::string result;
  DateTimeToString(result, format, value, settings);
  return result;
}

std::string FormatDateTime(const std::string& format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings);
}

std::string FormatDateTimeTokens(const std::string& format, TDateTime value, const TFormatSettings& settings,
                                 std::vector<TDateTimeToken>& tokens, bool cShowsMidnight) {
  std::string result;
  tokens.clear();
  RunFormat(CompiledFormat(format, settings), settings, value, result, &tokens, cShowsMidnight);
  return result;
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  // Five d's name the short date format, so the settings decide the layout.
  return FormatDateTime("ddddd", value, settings);
}
std::string DateToStr(TDateTime value) {
  return DateToStr(value, FormatSettings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  // Two t's name the long time format; a single one would give the short.
  return FormatDateTime("tt", value, settings);
}
std::string TimeToStr(TDateTime value) {
  return TimeToStr(value, FormatSettings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  // "c" joins the short date and the long time, and leaves the time out at exactly midnight.
  return FormatDateTime("c", value, settings);
}
std::string DateTimeToStr(TDateTime value) {
  return DateTimeToStr(value, FormatSettings);
}

// --- Parsing --------------------------------------------------------------------------------------

TDateOrder GetDateOrder(const std::string& dateFormat) {
  // The first letter that names a date part decides: "dd/mm/yyyy" gives doDMY. A format without
  // such a letter counts as month first.
  for (char c : dateFormat) {
    switch (Upper(c)) {
      case 'E':
      case 'Y':
        return TDateOrder::doYMD;
      case 'M':
        return TDateOrder::doMDY;
      case 'D':
        return TDateOrder::doDMY;
      default:
        break;
    }
  }
  return TDateOrder::doMDY;
}

namespace {

// A cursor over the text being parsed; every scanner skips the blanks before what it reads.
struct TScanner {
  // A reference, so the text has to outlive the scanner.
  const std::string& S;
  size_t Pos = 0;

  void Blanks() {
    while (Pos < S.size() && S[Pos] == ' ') ++Pos;
  }
  bool AtEnd() const { return Pos >= S.size(); }

  // Up to four digits (the value stays below 10000); the digit count goes to len.
  bool Number(Word& value, int& len) {
    Blanks();
    size_t i = Pos;
    unsigned n = 0;
    // A further digit is taken only while the number is below 1000: "20240" gives 2024 and leaves
    // the last 0 for the next scanner.
    while (i < S.size() && S[i] >= '0' && S[i] <= '9' && n < 1000) {
      n = n * 10 + static_cast<unsigned>(S[i] - '0');
      ++i;
    }
    if (i == Pos) return false;
    // Counts leading zeros too, which is how ScanDate tells the year "0024" from the two-digit
    // "24".
    len = static_cast<int>(i - Pos);
    Pos = i;
    value = static_cast<Word>(n);
    return true;
  }

  bool Char(char c) {
    Blanks();
    if (Pos < S.size() && S[Pos] == c) {
      ++Pos;
      return true;
    }
    return false;
  }

  bool Text(const std::string& word) {
    Blanks();
    // An empty word must not match. Otherwise an empty TimeAMString would be found in front of any
    // time and make it a morning one.
    if (word.empty() || !StartsWithI(S, Pos, word.c_str())) return false;
    Pos += word.size();
    return true;
  }

  // Fraction of a second after the decimal separator: digits read as a decimal fraction, so ".5" is
  // 500 ms and ".05" 50 ms; digits after the third are cut off.
  bool Fraction(Word& msec) {
    Blanks();
    size_t i = Pos;
    unsigned ms = 0;
    int digits = 0;
    while (i < S.size() && S[i] >= '0' && S[i] <= '9') {
      // Digits past the third are still consumed, so that they are not left over as trailing text;
      // ".1239" gives 123 ms.
      if (digits < 3) {
        ms = ms * 10 + static_cast<unsigned>(S[i] - '0');
        ++digits;
      }
      ++i;
    }
    if (i == Pos) return false;
    while (digits < 3) {
      ms *= 10;
      ++digits;
    }
    Pos = i;
    msec = static_cast<Word>(ms);
    return true;
  }
};

bool ScanDate(TScanner& sc, TDateTime& date, const TFormatSettings& fs) {
  // The short date format supplies only the order of the parts; digit counts in the text are free,
  // and the separator comes from its own setting.
  const TDateOrder order = GetDateOrder(fs.ShortDateFormat);
  Word n1 = 0, n2 = 0, n3 = 0;
  int l1 = 0, l2 = 0, l3 = 0;
  if (!(sc.Number(n1, l1) && sc.Char(fs.DateSeparator) && sc.Number(n2, l2))) return false;
  unsigned y = 0, m = 0, d = 0;
  if (sc.Char(fs.DateSeparator)) {
    if (!sc.Number(n3, l3)) return false;
    int yearLen = 0;
    switch (order) {
      case TDateOrder::doMDY:
        y = n3;
        yearLen = l3;
        m = n1;
        d = n2;
        break;
      case TDateOrder::doDMY:
        y = n3;
        yearLen = l3;
        m = n2;
        d = n1;
        break;
      case TDateOrder::doYMD:
        y = n1;
        yearLen = l1;
        m = n2;
        d = n3;
        break;
    }
    if (yearLen <= 2) {
      // Two-digit years fall in the window of TwoDigitYearCenturyWindow years before now up to the
      // years after; with window 0 they are in the current century.
      const int window = fs.TwoDigitYearCenturyWindow;
      const int centuryBase = static_cast<int>(CurrentYear()) - window;
      // In the year 2000 with window 50, centuryBase is 1950 and the century 1900: "50" becomes
      // 1950, while "49" gives 1949, which lies before the window and moves to 2049.
      y += static_cast<unsigned>(centuryBase / 100 * 100);
      if (window > 0 && static_cast<int>(y) < centuryBase) y += 100;
    }
  } else {
    // Two numbers alone are a day and month of the current year. Their order follows the settings,
    // with year-first formats read as month, then day.
    y = CurrentYear();
    if (order == TDateOrder::doDMY) {
      d = n1;
      m = n2;
    } else {
      m = n1;
      d = n2;
    }
  }
  // One separator after the date is allowed, as in "1.2." where the date separator is a dot.
  sc.Char(fs.DateSeparator);
  sc.Blanks();
  if (y > 9999) return false;
  return TryEncodeDate(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d), date);
}

bool ScanTime(TScanner& sc, TDateTime& time, const TFormatSettings& fs) {
  // -1 means no marker was seen, 0 morning and 12 afternoon; the value is later added to the hour.
  int baseHour = -1;
  if (sc.Text(fs.TimeAMString) || sc.Text("AM"))
    baseHour = 0;
  else if (sc.Text(fs.TimePMString) || sc.Text("PM"))
    baseHour = 12;
  Word hour = 0, min = 0, sec = 0, msec = 0;
  int len = 0;
  // The hour is the only part required, so "7" is 07:00. Minutes, seconds and fraction each need
  // the part before them, and a separator with no digits behind it fails the whole time.
  if (!sc.Number(hour, len)) return false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(min, len)) return false;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(sec, len)) return false;
      if (sc.Char(fs.DecimalSeparator) && !sc.Fraction(msec)) return false;
    }
  }
  // A marker may stand before or after the time, but a second one is not read and fails as
  // trailing text.
  if (baseHour < 0) {
    if (sc.Text(fs.TimeAMString) || sc.Text("AM"))
      baseHour = 0;
    else if (sc.Text(fs.TimePMString) || sc.Text("PM"))
      baseHour = 12;
  }
  if (baseHour >= 0) {
    // With a marker only hours 1 to 12 are valid. 12 becomes 0 before the base is added, so 12 AM
    // is 0, 12 PM is 12 and 3 PM is 15.
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour = static_cast<Word>(hour + baseHour);
  }
  sc.Blanks();
  return TryEncodeTime(hour, min, sec, msec, time);
}

}  // namespace

bool TryStrToDate(const std::string& s, TDateTime& value, const TFormatSettings& settings) {
  TScanner sc{s};
  TDateTime d = 0;
  // Text left over after the date makes the whole string invalid, and value then keeps its old
  // content.
  if (!ScanDate(sc, d, settings) || !sc.AtEnd()) return false;
  value = d;
  return true;
}
bool TryStrToDate(const std::string& s, TDateTime& value) {
  return TryStrToDate(s, value, FormatSettings);
}

TDateTime StrToDate(const std::string& s, const TFormatSettings& settings) {
  TDateTime v = 0;
  if (!TryStrToDate(s, v, settings)) ConvertError(Quoted(s, "date"));
  return v;
}
TDateTime StrToDate(const std::string& s) {
  return StrToDate(s, FormatSettings);
}

TDateTime StrToDateDef(const std::string& s, TDateTime def, const TFormatSettings& settings) {
  TDateTime v = 0;
  // def is returned for text that reads well but names no real day, such as 30 February, as well
  // as for text that is no date.
  return TryStrToDate(s, v, settings) ? v : def;
}
TDateTime StrToDateDef(const std::string& s, TDateTime def) {
  return StrToDateDef(s, def, FormatSettings);
}

bool TryStrToTime(const std::string& s, TDateTime& value, const TFormatSettings& settings) {
  TScanner sc{s};
  TDateTime t = 0;
  if (!ScanTime(sc, t, settings) || !sc.AtEnd()) return false;
  value = t;
  return true;
}
bool TryStrToTime(const std::string& s, TDateTime& value) {
  return TryStrToTime(s, value, FormatSettings);
}

TDateTime StrToTime(const std::string& s, const TFormatSettings& settings) {
  TDateTime v = 0;
  if (!TryStrToTime(s, v, settings)) ConvertError(Quoted(s, "time"));
  return v;
}
TDateTime StrToTime(const std::string& s) {
  return StrToTime(s, FormatSettings);
}

TDateTime StrToTimeDef(const std::string& s, TDateTime def, const TFormatSettings& settings) {
  TDateTime v = 0;
  return TryStrToTime(s, v, settings) ? v : def;
}
TDateTime StrToTimeDef(const std::string& s, TDateTime def) {
  return StrToTimeDef(s, def, FormatSettings);
}

bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& settings) {
  TScanner sc{s};
  TDateTime d = 0;
  TDateTime t = 0;
  if (ScanDate(sc, d, settings)) {
    // ScanDate has already skipped trailing blanks, so a date followed only by spaces counts as a
    // date alone, at midnight.
    if (sc.AtEnd()) {
      value = d;
      return true;
    }
    // No separator but the blanks is needed: with "/" between date parts, "1/2 10:30" is a date in
    // the current year and then a time.
    if (ScanTime(sc, t, settings) && sc.AtEnd()) {
      value = ComposeDateTime(d, t);
      return true;
    }
  }
  // Not a date (with a time): perhaps a time alone.
  return TryStrToTime(s, value, settings);
}
bool TryStrToDateTime(const std::string& s, TDateTime& value) {
  return TryStrToDateTime(s, value, FormatSettings);
}

TDateTime StrToDateTime(const std::string& s, const TFormatSettings& settings) {
  TDateTime v = 0;
  // Raised only after both readings have failed, the date with an optional time and the time
  // alone; the message quotes the whole text.
  if (!TryStrToDateTime(s, v, settings)) ConvertError(Quoted(s, "date and time"));
  return v;
}
TDateTime StrToDateTime(const std::string& s) {
  return StrToDateTime(s, FormatSettings);
}

TDateTime StrToDateTimeDef(const std::string& s, TDateTime def, const TFormatSettings& settings) {
  TDateTime v = 0;
  return TryStrToDateTime(s, v, settings) ? v : def;
}
TDateTime StrToDateTimeDef(const std::string& s, TDateTime def) {
  return StrToDateTimeDef(s, def, FormatSettings);
}
