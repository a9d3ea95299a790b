/*
 * Turns typed text into dates, times and numbers with small scanners that hand a 1-based position
 * along. ScanDateEx and ScanTime work on a local copy of that position and write it back only when
 * the value has passed EncodeDateValidated or EncodeTimeValidated, so a failed read leaves the
 * caller's position alone. A date becomes whole days and a time a fraction of a day, which is why
 * the two can simply be added. The whole-text tests run the same scanners and then check that the
 * position has passed the end. The caret functions count separators instead, because the text may
 * still be half typed.
 */
#include "controls/common/xqSystem.h"

#include <cctype>

#include "controls/common/Xqstr.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/FloatConv.h"
#include "framework/rtl/FormatSettings.h"
#include "framework/rtl/SysUtils.h"

namespace {

// The scanning primitives work on 1-based positions and skip spaces first.
void SkipSpaces(const std::string& S, Integer& Pos) {
  while (Pos <= static_cast<Integer>(S.size()) && S[static_cast<size_t>(Pos - 1)] == ' ') ++Pos;
}

// Leading zeros do not use up the four digits, and a fifth significant digit stays unread for the
// next scanner. Where no digit stands at Pos, three letters are compared with the short month
// names, so "Mar" gives 3 if the locale spells it so.
bool ScanNumber(const std::string& S, Integer& Pos, Word& N) {
  SkipSpaces(S, Pos);
  const Integer len = static_cast<Integer>(S.size());
  Integer p = Pos;
  Integer value = 0;
  // At most four significant digits: the value read so far must not pass 999.
  while (p <= len && std::isdigit(static_cast<unsigned char>(S[static_cast<size_t>(p - 1)])) && value <= 999) {
    value = value * 10 + (S[static_cast<size_t>(p - 1)] - '0');
    ++p;
  }
  if (p > Pos) {
    N = static_cast<Word>(value);
    Pos = p;
    return true;
  }
  // A month name in place of a number.
  if (Pos + 2 <= len) {
    const std::string three = S.substr(static_cast<size_t>(Pos - 1), 3);
    for (size_t m = 0; m < 12; ++m) {
      if (SameText(three, FormatSettings.ShortMonthNames[m])) {
        N = static_cast<Word>(m + 1);
        Pos += 3;
        return true;
      }
    }
  }
  return false;
}

// Spaces before Ch stay skipped even when the answer is False; callers pass a working position, so
// that does no harm.
bool ScanChar(const std::string& S, Integer& Pos, char Ch) {
  SkipSpaces(S, Pos);
  if (Pos <= static_cast<Integer>(S.size()) && S[static_cast<size_t>(Pos - 1)] == Ch) {
    ++Pos;
    return true;
  }
  return false;
}

bool ScanString(const std::string& S, Integer& Pos, const std::string& Symbol) {
  // An empty symbol would match anywhere, and a locale without an AM text would then have its
  // times read as AM.
  if (Symbol.empty()) return false;
  SkipSpaces(S, Pos);
  if (Pos - 1 + Symbol.size() > S.size()) return false;
  if (!SameText(S.substr(static_cast<size_t>(Pos - 1), Symbol.size()), Symbol)) return false;
  Pos += static_cast<Integer>(Symbol.size());
  return true;
}

}  // namespace

// Counts the days of the full years before Year, the full months before Month, and Day. For 1
// January 1900 that is 1 + 693135 + 474 - 18 + 4 = 693596, less 693594 gives 2. Date is not
// written on failure.
bool EncodeDateValidated(Word Year, Word Month, Word Day, TDateTime& Date) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1) return false;
  const bool leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  const int monthDays = kDays[Month - 1] + (Month == 2 && leap ? 1 : 0);
  if (Day > monthDays) return false;
  int before = 0;
  for (int m = 1; m < Month; ++m) before += kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  const int y = Year - 1;
  Date = before + Day + y * 365 + y / 4 - y / 100 + y / 400 - 693594;
  return true;
}

// The result is a fraction of a day: 18:00 gives 0.75. A second of 60 or an hour of 24 is refused.
bool EncodeTimeValidated(Word Hour, Word Min, Word Sec, Word MSec, TDateTime& Time) {
  if (Hour > 23 || Min > 59 || Sec > 59 || MSec > 999) return false;
  Time = ((static_cast<double>(Hour) * 60 + Min) * 60000 + Sec * 1000.0 + MSec) / 86400000.0;
  return true;
}

bool ScanDateEx(const std::string& S, Integer& Pos, TDateTime& Date, Integer Epoch) {
  const Byte order = static_cast<Byte>(GetDateOrder(FormatSettings.ShortDateFormat));
  const char sep = FormatSettings.DateSeparator;
  Integer p = Pos;
  Word n1 = 0, n2 = 0, n3 = 0;
  if (!(ScanNumber(S, p, n1) && ScanChar(S, p, sep) && ScanNumber(S, p, n2))) return false;
  Integer year, month, day;
  if (ScanChar(S, p, sep)) {
    if (!ScanNumber(S, p, n3)) return false;
    switch (order) {
      case 1: day = n1; month = n2; year = n3; break;
      case 2: year = n1; month = n2; day = n3; break;
      default: month = n1; day = n2; year = n3; break;
    }
    // The epoch is the first year of the hundred that short years fall into. With 1950, "50"
    // becomes 1950, while "49" first becomes 1949 and is then moved to 2049.
    if (year < 100) {
      year += (Epoch / 100) * 100;
      if (year < Epoch) year += 100;
    }
  } else {
    // Without a second separator the text has only a day and a month, in the locale's order, and
    // the current year is taken.
    year = CurrentYear();
    if (order == 1) {
      day = n1;
      month = n2;
    } else {
      month = n1;
      day = n2;
    }
  }
  SkipSpaces(S, p);
  if (year < 0 || year > 0xFFFF) return false;
  if (!EncodeDateValidated(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), Date))
    return false;
  Pos = p;
  return true;
}

bool ScanDate(const std::string& S, Integer& Pos, TDateTime& Date) { return ScanDateEx(S, Pos, Date, 1950); }

bool ScanTime(const std::string& S, Integer& Pos, TDateTime& Time) {
  const char sep = FormatSettings.TimeSeparator;
  Integer p = Pos;
  Word hour = 0, min = 0, sec = 0;
  if (!(ScanNumber(S, p, hour) && ScanChar(S, p, sep) && ScanNumber(S, p, min))) return false;
  if (ScanChar(S, p, sep) && !ScanNumber(S, p, sec)) return false;
  int base = -1;
  if (ScanString(S, p, FormatSettings.TimeAMString) || ScanString(S, p, "AM"))
    base = 0;
  else if (ScanString(S, p, FormatSettings.TimePMString) || ScanString(S, p, "PM"))
    base = 12;
  // On the 12-hour clock 12 counts as 0 before the base is added: 12:30 AM is 0:30, 12:30 PM is
  // 12:30 and 1:05 PM is 13:05. Hour 0 or 13 with a marker is refused.
  if (base >= 0) {
    if (hour < 1 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour = static_cast<Word>(hour + base);
  }
  SkipSpaces(S, p);
  if (!EncodeTimeValidated(hour, min, sec, 0, Time)) return false;
  Pos = p;
  return true;
}

bool ScanDateText(const std::string& S, TDateTime& Date) {
  Integer pos = 1;
  return ScanDate(S, pos, Date);
}

bool ScanDateWithEpoch(const std::string& S, TDateTime& Date, Integer Epoch) {
  Integer pos = 1;
  return ScanDateEx(S, pos, Date, Epoch);
}

bool IsValidDateText(const std::string& S) {
  Integer pos = 1;
  TDateTime d;
  // The scan has already stepped over trailing spaces, so they are accepted; other text after the
  // date is not.
  return ScanDate(S, pos, d) && pos > static_cast<Integer>(S.size());
}

bool IsValidTimeText(const std::string& S) {
  Integer pos = 1;
  TDateTime t;
  return ScanTime(S, pos, t) && pos > static_cast<Integer>(S.size());
}

namespace {
// Both parts are required: a date alone fails, since ScanTime finds no number after it.
bool ScanWholeDateTime(const std::string& S, TDateTime& Value) {
  Integer pos = 1;
  TDateTime d, t;
  if (!(ScanDate(S, pos, d) && ScanTime(S, pos, t) && pos > static_cast<Integer>(S.size()))) return false;
  Value = d + t;
  return true;
}
}  // namespace

bool IsValidDateTimeText(const std::string& S) {
  TDateTime v;
  return ScanWholeDateTime(S, v);
}

// An unreadable text gives 0, which is also the value of a real date, so callers that must tell
// them apart ask IsValidDateTimeText first.
TDateTime ParseDateTimeText(const std::string& S) {
  TDateTime v;
  return ScanWholeDateTime(S, v) ? v : 0;
}

// Text after the date is ignored here, whereas ParseTimeText answers 0 unless the whole text is a
// time.
TDateTime ParseDateText(const std::string& S) {
  TDateTime d;
  return ScanDateText(S, d) ? d : 0;
}

TDateTime ParseTimeText(const std::string& S) {
  Integer pos = 1;
  TDateTime t;
  return ScanTime(S, pos, t) && pos > static_cast<Integer>(S.size()) ? t : 0;
}

bool IsIntegerText(const std::string& S) {
  for (size_t i = 0; i < S.size(); ++i) {
    if (i == 0 && S[0] == '-' && S.size() > 1) continue;
    if (S[i] < '0' || S[i] > '9') return false;
  }
  return true;
}

bool IsValidFloatText(const std::string& S) {
  if (S.empty()) return true;
  double v;
  return TryStrToFloat(S.substr(0, 63), v);
}

namespace {

// Steps over the time parts of Text from Q; answers 3, 4, 5 or 6.
Byte TimePartFrom(Integer CaretPos, const std::string& Text, Integer Q) {
  const std::string sep(1, FormatSettings.TimeSeparator);
  Integer lastSep = 100;
  Integer n = 0;
  for (;;) {
    const std::string token = GetToken(Text, sep, Q);
    if (token.empty() || Q == -1 || CaretPos < Q - 1) break;
    if (n == 1) lastSep = Q - 1;
    ++Q;
    ++n;
  }
  if (n == 0) return 3;
  if (n == 1) return 4;
  // The first pass leaves n at 1 and the second sets lastSep, so the starting 100 is never
  // compared here. With lastSep at 5, a caret at 7 still answers 5 and one at 8 answers 6.
  if (n == 2 && lastSep + 2 < CaretPos) return 6;
  return 5;
}

}  // namespace

Byte GetDateTimePartAtPos(Integer CaretPos, const std::string& Text, bool TimeOnly) {
  if (TimeOnly) return TimePartFrom(CaretPos, Text, 1);
  Integer e = 1;
  TDateTime d;
  if (ScanDate(Text, e, d)) {
    // In "1/2/2024 10:30" e is 10. Caret 9, just after the space, already belongs to the time; in
    // "1/2/2024" alone the caret at the end follows a digit and stays in the year.
    const bool spaceBefore = CaretPos == e - 1 && CaretPos >= 1 && CaretPos <= static_cast<Integer>(Text.size()) &&
                             Text[static_cast<size_t>(CaretPos - 1)] == ' ';
    if (CaretPos >= e || spaceBefore) return TimePartFrom(CaretPos, Text, e);
  }
  const std::string sep(1, FormatSettings.DateSeparator);
  Integer q = 1;
  Integer n = 0;
  for (;;) {
    const std::string token = GetToken(Text, sep, q);
    if (token.empty() || q == -1 || CaretPos < q - 1) break;
    ++n;
  }
  const Byte order = static_cast<Byte>(GetDateOrder(FormatSettings.ShortDateFormat));
  // n is the number of date parts the caret has passed, turned into a part by the order: month,
  // day, year for 0; day, month, year for 1; year, month, day for 2.
  switch (n) {
    case 0: return order == 0 ? 1 : order == 1 ? 0 : 2;
    case 1: return order == 0 ? 0 : 1;
    case 2: return order == 2 ? 0 : 2;
    default: return 0;
  }
}

Byte GetTimePartAtPos(Integer CaretPos, const std::string& Text) {
  if (CaretPos <= 0) return 3;
  return TimePartFrom(CaretPos, Text, 1);
}

bool ParseFormattedFloat(const std::string& Text, Extended& Value, const std::string& DisplayFormat) {
  // Value keeps what the caller put in it, although the answer is True.
  if (Text.empty()) return true;
  const char dec = FormatSettings.DecimalSeparator;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t start = 0;
  while (start < Text.size() && !(Text[start] == '(' || Text[start] == '-' || isDigit(Text[start]) || Text[start] == dec))
    ++start;
  // A leading minus is set aside so that a currency symbol may stand between it and the digits:
  // "-$5" gives "-5". An opening bracket becomes the minus itself, so "(1,234.50)" gives
  // "-1234.50".
  bool negative = false;
  if (start < Text.size() && Text[start] == '-') {
    negative = true;
    ++start;
    while (start < Text.size() && !(Text[start] == '(' || isDigit(Text[start]) || Text[start] == dec)) ++start;
  }
  std::string number;
  for (size_t i = start; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '(')
      number += '-';
    else if (isDigit(c) || c == dec)
      number += c;
  }
  if (negative) number.insert(number.begin(), '-');
  double v;
  if (!TryStrToFloat(number, v)) return false;
  Value = v;
  // With a negative section that only adds "CR", "5.00 CR" reads as 5. Formatting 5 does not give
  // the text back but formatting -5 does, so the value becomes -5. If both signs look alike, it
  // stays positive.
  if (Value > 0 && !DisplayFormat.empty()) {
    if (FormatFloat(DisplayFormat, Value) != Text && FormatFloat(DisplayFormat, -Value) == Text) Value = -Value;
  }
  return true;
}
