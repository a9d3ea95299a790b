// Dates and times as the framework keeps them.
//
// TDateTime counts days since 30 December 1899 in a double; the fraction is the time of day. Before
// that day the value is negative and the two parts are read separately: the whole part is the day
// (-1 is 29 December 1899) and the magnitude of the fraction is still the time of day, so -1.25 is
// 29 December 1899 06:00 (not 18:00). Every routine here keeps that reading.
//
// Locale-bound routines have an overload taking the settings; the other reads the global
// FormatSettings. The engine's own texts pass InvariantFormatSettings().
#pragma once

#include <string>
#include <vector>

#include "framework/rtl/FormatSettings.h"
#include "framework/rtl/Types.h"

constexpr Integer HoursPerDay = 24;
constexpr Integer MinsPerHour = 60;
constexpr Integer SecsPerMin = 60;
constexpr Integer MSecsPerSec = 1000;
constexpr Integer MinsPerDay = HoursPerDay * MinsPerHour;
constexpr Integer SecsPerDay = MinsPerDay * SecsPerMin;
constexpr Integer MSecsPerDay = SecsPerDay * MSecsPerSec;
// Days from 1 January 0001 to 30 December 1899 (time stamp date of TDateTime 0 is DateDelta).
constexpr Integer DateDelta = 693594;
// Days between TDateTime 0 and the Unix epoch (1 January 1970).
constexpr Integer UnixDateDelta = 25569;

// Days per month, indexed [leap year][month 1..12]; index 0 of a row is unused (0).
inline constexpr Word MonthDays[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                          {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Date and milliseconds since midnight; Date counts days since 1 January 0001, that day being 1.
struct TTimeStamp {
  Integer Time = 0;
  Integer Date = 0;
};

// The broken-down form Windows uses (SYSTEMTIME); DayOfWeek 0 is Sunday.
struct TSystemTime {
  Word wYear = 0;
  Word wMonth = 0;
  Word wDayOfWeek = 0;
  Word wDay = 0;
  Word wHour = 0;
  Word wMinute = 0;
  Word wSecond = 0;
  Word wMilliseconds = 0;
};

// --- Calendar -------------------------------------------------------------------------------------
bool IsLeapYear(Word year);
// Days in the month of the year (0 for a month outside 1..12).
Word DaysInAMonth(Word year, Word month);

// --- Encoding and decoding -------------------------------------------------------------------------
// Year 1..9999, month 1..12, day 1..days of that month; false (date untouched) otherwise.
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date);
// As TryEncodeDate; raises EConvertError "Invalid argument to date encode".
TDateTime EncodeDate(Word year, Word month, Word day);
// Hour 0..23, min 0..59, sec 0..59, msec 0..999; false (time untouched) otherwise.
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time);
// As TryEncodeTime; raises EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);
bool TryEncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec,
                       TDateTime& value);
// Raises EConvertError "'<the parts>' is not a valid date and time" for invalid parts.
TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec);

// Date parts; a value before 1 January 0001 (or not finite) gives 0/0/0.
void DecodeDate(TDateTime date, Word& year, Word& month, Word& day);
// As DecodeDate plus the day of the week (1 = Sunday); returns whether the year is a leap year.
bool DecodeDateFully(TDateTime date, Word& year, Word& month, Word& day, Word& dow);
// Time of day to the nearest millisecond.
void DecodeTime(TDateTime time, Word& hour, Word& min, Word& sec, Word& msec);
void DecodeDateTime(TDateTime value, Word& year, Word& month, Word& day, Word& hour, Word& min, Word& sec,
                    Word& msec);

// 1 = Sunday ... 7 = Saturday.
Word DayOfWeek(TDateTime date);

// The same time of day numberOfMonths later (or earlier when negative); the day is clamped to the
// length of the target month (31 January + 1 month = 28/29 February).
TDateTime IncMonth(TDateTime date, Integer numberOfMonths = 1);

// Keep the date of value and take the time of day from newTime, and the other way round.
void ReplaceTime(TDateTime& value, TDateTime newTime);
void ReplaceDate(TDateTime& value, TDateTime newDate);
// Date and time parts put together, respecting the reading of negative values.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// --- The clock ------------------------------------------------------------------------------------
// Read the current clock (framework/rtl/Clock.h).
TDateTime Now();
TDateTime Date();  // today, time 0
TDateTime Time();  // time of day, date 0
Word CurrentYear();

// --- Time stamps ----------------------------------------------------------------------------------
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Raises EConvertError "'<date>.<time>' is not a valid timestamp" for a time outside 0..MSecsPerDay-1
// or a date below 1.
TDateTime TimeStampToDateTime(const TTimeStamp& ts);
double TimeStampToMSecs(const TTimeStamp& ts);
// Raises EConvertError for a negative or too large count.
TTimeStamp MSecsToTimeStamp(double msecs);

void DateTimeToSystemTime(TDateTime value, TSystemTime& st);
TDateTime SystemTimeToDateTime(const TSystemTime& st);

// --- Text -----------------------------------------------------------------------------------------
// Pattern letters (case-insensitive unless noted):
//   c        short date, then " " and the long time unless the time is midnight
//   d dd     day without / with leading zero; ddd dddd short / long day name;
//   ddddd    short date format; dddddd long date format
//   m mm     month without / with leading zero; mmm mmmm short / long month name. Directly after an
//            hour letter (h) m and mm are minutes instead.
//   yy yyyy  two- / four-digit year
//   h hh n nn s ss  hour, minute, second without / with leading zero
//   z zzz    milliseconds without / with leading zeros
//   t tt     short / long time format
//   am/pm a/p  12-hour clock; the text as written in the pattern ("am"/"AM"/"a"/"P"...)
//   ampm     12-hour clock; TimeAMString / TimePMString of the settings
//   /  :     date and time separators of the settings
//   '...' "..."  literal text
// Any other character is copied. An empty pattern formats as "c".
std::string FormatDateTime(const std::string& format, TDateTime value);
std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& settings);

// One token of a formatted date-time text: what it shows and where it lies in the result. Tokens of
// nested formats (c, t, ddddd ...) are listed in their place, with the text written in the nested
// format; quoted text, separators and other characters are not tokens.
enum class TDateTimeTokenKind { Day, DayName, Month, MonthName, Year, Hour, Minute, Second, MSec, AmPm };
struct TDateTimeToken {
  TDateTimeTokenKind Kind = TDateTimeTokenKind::Day;
  std::string Written;  // as written in the pattern: "MM", "am/pm", "yyyy"
  size_t Offset = 0;    // character index in the result
  size_t Length = 0;    // characters it shows
};
// FormatDateTime that also answers the tokens in the order they show. With cShowsMidnight a "c"
// shows its time at midnight too, so the list holds every token the pattern can show.
std::string FormatDateTimeTokens(const std::string& format, TDateTime value, const TFormatSettings& settings,
                                 std::vector<TDateTimeToken>& tokens, bool cShowsMidnight = false);
void DateTimeToString(std::string& result, const std::string& format, TDateTime value);
void DateTimeToString(std::string& result, const std::string& format, TDateTime value,
                      const TFormatSettings& settings);

std::string DateToStr(TDateTime value);  // "ddddd"
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value);  // "tt"
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);
std::string DateTimeToStr(TDateTime value);  // "c"
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Order of day, month and year in a date format: the first of d, m, y in it (M/D/Y when none).
enum class TDateOrder { doMDY, doDMY, doYMD };
TDateOrder GetDateOrder(const std::string& dateFormat);

// Parsing. A date is two or three numbers with DateSeparator between them, in the order of
// ShortDateFormat; two numbers take the current year. A year of one or two digits is put in the
// century window of TwoDigitYearCenturyWindow (0: the current century). A time is hours with optional
// minutes, seconds and fraction (TimeSeparator, DecimalSeparator), optionally with AM/PM (the settings'
// strings or "AM"/"PM") before or after. Blanks around the parts are allowed; anything else after the
// value is an error. Errors raise EConvertError "'S' is not a valid date" / "... time" /
// "... date and time".
bool TryStrToDate(const std::string& s, TDateTime& value);
bool TryStrToDate(const std::string& s, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDate(const std::string& s);
TDateTime StrToDate(const std::string& s, const TFormatSettings& settings);
TDateTime StrToDateDef(const std::string& s, TDateTime def);
TDateTime StrToDateDef(const std::string& s, TDateTime def, const TFormatSettings& settings);

bool TryStrToTime(const std::string& s, TDateTime& value);
bool TryStrToTime(const std::string& s, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToTime(const std::string& s);
TDateTime StrToTime(const std::string& s, const TFormatSettings& settings);
TDateTime StrToTimeDef(const std::string& s, TDateTime def);
TDateTime StrToTimeDef(const std::string& s, TDateTime def, const TFormatSettings& settings);

// A date, a date followed by a time, or a time alone.
bool TryStrToDateTime(const std::string& s, TDateTime& value);
bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDateTime(const std::string& s);
TDateTime StrToDateTime(const std::string& s, const TFormatSettings& settings);
TDateTime StrToDateTimeDef(const std::string& s, TDateTime def);
TDateTime StrToDateTimeDef(const std::string& s, TDateTime def, const TFormatSettings& settings);
