// The engine's own date, time and number encodings, independent of the platform's date type.
//
//   packed date     Year shl 9 or Month shl 5 or Day (day bits 0-4, month bits 5-8, 16-bit year from
//                   bit 9); 0 = no date. Stored form of Date columns.
//   day number      1 January of year 0 = day 1, proleptic Gregorian calendar (year 0 is a leap
//                   year); 30.12.1899 = 693960, 1.1.2000 = 730486; 0 = no date.
//   engine number   Double: day number plus the time of day as a fraction of 86400000 ms. Equals the
//                   framework's TDateTime plus 693960.
//   minutes         signed 16-bit minutes since midnight. Stored form of Time columns.
//   time stamp      packed date, then signed 32-bit milliseconds since midnight (8 bytes,
//                   little-endian). Stored form of DateTime columns.
//
// The texts here never follow the locale: dates are "dd.mm.yyyy", times use a literal colon.
#pragma once

#include <string>

#include "framework/rtl/Types.h"

using TVmxPackedDate = Integer;

struct TVmxTimeStamp {
  TVmxPackedDate Date = 0;
  Integer Time = 0;  // milliseconds since midnight
};

// Day number of 30 December 1899, the framework's TDateTime zero.
constexpr Integer VmxDateDelta = 693960;
constexpr Integer VmxMsPerDay = 86400000;

// ---- Calendar arithmetic -------------------------------------------------------------------------
bool IsLeapYear(Integer Year);
// Leap years before Year, year 0 counted.
Integer LeapDaysBefore(Integer Year);
Integer DaysInMonth(Integer Year, Integer Month);
TVmxPackedDate PackDate(Integer Year, Integer Month, Integer Day);
// A month field of 0 reads as 1, one above 12 as 12.
void UnpackDate(TVmxPackedDate P, Integer& Year, Integer& Month, Integer& Day);
Integer PackedToDayNumber(TVmxPackedDate P);
// Inverse of PackedToDayNumber; 0 for 0, a negative N by its absolute value, 0 for a day number
// past the last day a packed date can hold (31.12.65535).
TVmxPackedDate DayNumberToPacked(Integer N);
// Day count with 1 January 0001 = 1 to engine day number.
Integer AddYearZeroDays(Integer N);
// Week of the year (Monday to Sunday, 1 January always in week 1); 0 for P below 1.
Integer PackedWeekOfYear(TVmxPackedDate P);
// German weekday name of a day number ("Sonntag" .. "Samstag"); empty for 0.
std::string WeekdayName(Integer N);
// Today from the process clock.
TVmxPackedDate TodayPacked();

// ---- Time stamps and numbers ---------------------------------------------------------------------
void DateTimeToStamp(TVmxTimeStamp& TS, TDateTime X);
void FloatToStamp(TVmxTimeStamp& TS, Double X);
Double StampToFloat(const TVmxTimeStamp& TS);
TDateTime StampToDateTime(const TVmxTimeStamp& TS);
Double MinutesToFloat(SmallInt M);
void DecodeMsTime(Integer Ms, Word& Hour, Word& Min, Word& MSec, Word& Sec);
Integer MsToMinutes(Integer Ms);
Integer StampHour(Double X);
Integer StampMinute(Double X);
Integer StampSecond(Double X);
Integer StampMilliSecond(Double X);
// Current time of day in minutes, with the seconds as a fraction.
Double NowInMinutes();

// Stored 8-byte form of a time stamp: packed date, then milliseconds, both little-endian.
void StampToBytes(const TVmxTimeStamp& TS, Byte* Dest);
TVmxTimeStamp StampFromBytes(const Byte* Src);

// ---- Text ----------------------------------------------------------------------------------------
// "dd.mm.yyyy"; empty for 0.
void FormatPackedDate(TVmxPackedDate P, std::string& S);
// "hh:nn".
void FormatMinutes(SmallInt M, std::string& S);
// Style 1 "hh:nn", 2 "hh:nn:ss", 3 "hh:nn:ss.zzz"; another style leaves S unchanged. 86400000 ms
// is written as hour 24.
void FormatMsTime(Integer Ms, Integer Style, std::string& S);
// Date text, "_" when there is a date, time text of style 3.
void StampToStr(const TVmxTimeStamp& TS, std::string& S);
// The parsers answer 0 on success and 1 on error; on error the output is unchanged.
Integer ParseDate(const std::string& S, TVmxPackedDate& P);
Integer ParseTime(const std::string& S, Integer& Ms);
Integer ParseMinutes(const std::string& S, SmallInt& M);
Integer ParseTimeStamp(const std::string& S, TVmxTimeStamp& TS);
// The scanner under the parsers. Pos is 1-based. When Sep is not '\0', S[Pos] must be Sep (else
// the result is 0 and Pos stays) and Pos moves past it; then the decimal digits there are read.
// The value saturates at 65535, so an overlong number can never pass a range test by wrapping.
Word ReadDateNumber(const std::string& S, char Sep, Integer& Pos);
// N mod 100 as two decimal digits into Dest[0], Dest[1].
void TwoDigits(Integer N, char* Dest);

// ---- Rounding and clamping -----------------------------------------------------------------------
// Nearest integer, halves to the even neighbour; clamped to -2147483647 .. 2147483647; NaN gives 0.
Integer RoundToInt32(Double X);
// The same, clamped to the 64-bit range.
Int64 RoundToInt64(Double X);
// Rounds X to Digits decimals through its shortest decimal text, halves away from zero.
void RoundDecimals(Double& X, Integer Digits);
// Records between two progress callbacks of a table scan: Count div 100, at least 1.
Integer ProgressStep(Integer Count);
