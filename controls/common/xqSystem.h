// Reading dates, times and numbers from typed text by the framework's locale settings
// (FormatSettings), with two-digit years taken by an epoch, and telling an edit which part of a
// date or time its caret is in. None of these raises: they answer False, empty texts or 0.
#pragma once

#include <string>

#include "framework/rtl/Types.h"

// Date orders: 0 month-day-year, 1 day-month-year, 2 year-month-day.
// Date and time parts answered to edits: 0 day, 1 month, 2 year, 3 hour, 4 minute, 5 second, 6 AM/PM.

// The date order of a format is the framework's GetDateOrder (framework/rtl/DateUtils.h), whose
// values are the numbers above.
bool EncodeDateValidated(Word Year, Word Month, Word Day, TDateTime& Date);
bool EncodeTimeValidated(Word Hour, Word Min, Word Sec, Word MSec, TDateTime& Time);
// Reads a date at Pos (1-based); on success Pos moves past the date and the spaces after it.
bool ScanDateEx(const std::string& S, Integer& Pos, TDateTime& Date, Integer Epoch);
bool ScanDate(const std::string& S, Integer& Pos, TDateTime& Date);
// Reads a time at Pos (hours, minutes, optional seconds, optional AM/PM).
bool ScanTime(const std::string& S, Integer& Pos, TDateTime& Time);
// A date at the start of S; text after it is allowed.
bool ScanDateText(const std::string& S, TDateTime& Date);
bool ScanDateWithEpoch(const std::string& S, TDateTime& Date, Integer Epoch);
// Whole texts.
bool IsValidDateText(const std::string& S);
bool IsValidTimeText(const std::string& S);
bool IsValidDateTimeText(const std::string& S);
TDateTime ParseDateTimeText(const std::string& S);
TDateTime ParseDateText(const std::string& S);
TDateTime ParseTimeText(const std::string& S);
// Digits only, with a leading "-" when there is more; the empty text counts. No range check.
bool IsIntegerText(const std::string& S);
bool IsValidFloatText(const std::string& S);
// The part of a date, time or date-time text the caret (0-based) is in.
Byte GetDateTimePartAtPos(Integer CaretPos, const std::string& Text, bool TimeOnly = false);
Byte GetTimePartAtPos(Integer CaretPos, const std::string& Text);
// A number back from its displayed form: thousand separators, currency symbols and brackets are
// read past; a format whose negative section has no minus sign still reads back negative.
bool ParseFormattedFloat(const std::string& Text, Extended& Value, const std::string& DisplayFormat);
