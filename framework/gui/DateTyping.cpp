/*
 * Turns digits typed into a date or time picker into checked field values, part by part. TypeDigit
 * takes each digit and either waits for more or passes the number to CheckTypedNumber, which
 * adjusts neighbouring fields and tests the limits; CommitDigits settles a part left half typed.
 * Both change the caller's fields only when the result is accepted. TDateTypingRun remembers
 * finished parts and a standing refusal, so that separators and Backspace can be answered, and the
 * tip and the red frame show a refusal to the user.
 */
#include "framework/gui/DateTyping.h"

#include <algorithm>
#include <cmath>

#include "framework/gui/GdiDc.h"
#include "framework/gui/Graphics.h"
#include "framework/gui/Hints.h"
#include "framework/rtl/FormatSettings.h"
#include "framework/rtl/SysUtils.h"

namespace datetyping {

namespace {

// Days of Month in Year; 31 for a month that is none, 28 in February of a year a date cannot have.
Integer DaysIn(Integer Month, Integer Year) {
  // February holds 28 here; the leap day is added below, after the range test that makes the cast
  // to Word harmless for odd years.
  static const Integer days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 31;
  if (Month == 2 && Year >= 1 && Year <= 9999 && IsLeapYear(static_cast<Word>(Year))) return 29;
  return days[Month - 1];
}

std::string MonthName(Integer Month) {
  return Month >= 1 && Month <= 12 ? FormatSettings.LongMonthNames[static_cast<size_t>(Month - 1)]
                                   : std::to_string(Month);
}

// "" when the fields make a day within the limits, else why not.
std::string OutsideLimits(const TTypedFields& F, const TDateTypingRules& R) {
  TDateTime day = 0;
  if (!TryEncodeDate(F.Year, F.Month, F.Day, day))
    return MonthName(F.Month) + " " + std::to_string(F.Year) + " has no day " + std::to_string(F.Day) + ".";
  // Limits are cut to whole days: with a minimum of 10 May 15:00, 10 May itself is still accepted.
  if (day < std::trunc(R.EffectiveMin())) return "The date may not be before " + DateToStr(R.EffectiveMin()) + ".";
  if (day > std::trunc(R.EffectiveMax())) return "The date may not be after " + DateToStr(R.EffectiveMax()) + ".";
  return {};
}

// 29 February typed before its year: the year moves on to the next leap year.
std::string ToLeapYear(TTypedFields& F) {
  // F.Year stays unchanged when no leap year is left up to 9999.
  const Word next = NextLeapYear(F.Year);
  if (next == 0) return "There is no 29 February after " + std::to_string(F.Year) + ".";
  F.Year = next;
  return {};
}

}  // namespace

// A MaxDate of 0 means no upper limit was set, so the last day of year 9999 serves.
TDateTime TDateTypingRules::EffectiveMax() const { return MaxDate != 0 ? MaxDate : EncodeDate(9999, 12, 31); }

// Gives the year with these last two digits in the hundred years starting at Epoch. With Epoch
// 1950, 50 gives 1950, while 49 first gives 1949, lies before the epoch and becomes 2049.
Integer ExpandTwoDigitYear(Integer TwoDigitYear, Integer Epoch) {
  Integer year = (Epoch / 100) * 100 + TwoDigitYear;
  if (TwoDigitYear < Epoch % 100) year += 100;
  return year;
}

// A window of 50 in 2024 starts the hundred years at 1974; a window of 0 or less starts them at
// the current century, 2000.
Integer EpochOfCenturyWindow(Integer Window, Word ThisYear) {
  return Window > 0 ? static_cast<Integer>(ThisYear) - Window : ThisYear / 100 * 100;
}

// Strictly after Year: 2023 gives 2024 and 2024 gives 2028. For 1896 the next multiple of four,
// 1900, is no leap year, so the result is 1904. Returns 0 when the answer would pass 9999.
Word NextLeapYear(Word Year) {
  Integer n = (Year / 4 + 1) * 4;
  if (n <= 9999 && !IsLeapYear(static_cast<Word>(n))) n += 4;
  return n <= 9999 ? static_cast<Word>(n) : 0;
}

// True when no second digit could follow: a 4 can only be day 4, while a 3 may still become 30 or
// 31. Years fall to the default and wait for all their digits.
bool IsPartComplete(TTypedPart Part, Integer FirstDigit, bool AmPm) {
  switch (Part) {
    case TTypedPart::Day: return FirstDigit > 3;
    case TTypedPart::Month: return FirstDigit > 1;
    case TTypedPart::Hour: return AmPm ? FirstDigit > 1 : FirstDigit > 2;
    case TTypedPart::Minute:
    case TTypedPart::Second: return FirstDigit > 5;
    default: return false;
  }
}

// Tests the last day of the decade the first digit opens. With Epoch 1950 and a minimum of 1
// January 1970, a 5 means 1959 at the latest and is refused, a 7 reaches 1979 and passes, and a 4
// lands in 2049.
bool IsDecadeAllowed(Integer FirstDigit, const TDateTypingRules& Rules) {
  if (Rules.MinDate == 0) return true;
  const Integer century = Rules.Epoch / 100 + (FirstDigit * 10 < Rules.Epoch % 100 ? 1 : 0);
  const Integer year = century * 100 + FirstDigit * 10 + 9;
  TDateTime last = 0;
  if (year < 1 || year > 9999 || !TryEncodeDate(static_cast<Word>(year), 12, 31, last)) return false;
  return last >= std::trunc(Rules.MinDate);
}

// On a 12-hour clock the typed hour stays in the half of the day the current hour is in. At 15:00
// a typed 4 gives 16 and a 12 gives 12; at 9:00 a 12 gives 0.
Integer To24Hour(bool AmPm, Integer CurrentHour, Integer TypedHour) {
  if (!AmPm) return TypedHour;
  if (CurrentHour < 12) return TypedHour == 12 ? 0 : TypedHour;
  return TypedHour < 12 ? TypedHour + 12 : TypedHour;
}

// Works on the copy f and stores it only when no problem was found, so a refused number leaves
// Fields untouched, including any month or year moved on the way.
std::string CheckTypedNumber(TTypedPart Part, Integer Number, TTypedFields& Fields, const TDateTypingRules& Rules) {
  TTypedFields f = Fields;
  const std::string n = std::to_string(Number);
  std::string problem;
  switch (Part) {
    case TTypedPart::Day:
      if (Number < 1 || Number > 31) return "There is no day " + n + ".";
      // A day typed before its month takes the first month long enough for it.
      if (Rules.DayBeforeMonth && DaysIn(f.Month, f.Year) < Number)
        for (Word m = 1; m <= 12; ++m)
          if (DaysIn(m, f.Year) >= Number) {
            f.Month = m;
            break;
          }
      // Applies where the year is still to be typed: 29 in February 2023 moves the year to 2024
      // instead of being refused.
      if (f.Month == 2 && Number == 29 && Rules.DayBeforeYear && (f.Year < 1 || !IsLeapYear(f.Year)))
        problem = ToLeapYear(f);
      if (problem.empty() && Number > DaysIn(f.Month, f.Year))
        problem = MonthName(f.Month) + " " + std::to_string(f.Year) + " has no day " + n + ".";
      f.Day = static_cast<Word>(Number);
      if (problem.empty()) problem = OutsideLimits(f, Rules);
      break;
    case TTypedPart::Month:
      if (Number < 1 || Number > 12) return "There is no month " + n + ".";
      // Must come before the day is clamped: once the year has moved to a leap year, DaysIn gives
      // 29 and the day survives. Without the move it would drop to 28.
      if (Number == 2 && f.Day == 29 && Rules.MonthBeforeYear && (f.Year < 1 || !IsLeapYear(f.Year)))
        problem = ToLeapYear(f);
      f.Month = static_cast<Word>(Number);
      // A day too long for the new month is shortened: 31 January becomes 30 April when 4 is
      // typed.
      f.Day = static_cast<Word>(std::min<Integer>(f.Day, DaysIn(f.Month, f.Year)));
      if (problem.empty()) problem = OutsideLimits(f, Rules);
      break;
    case TTypedPart::Hour:
      if (Rules.AmPm ? Number > 12 : Number > 23) return "There is no hour " + n + ".";
      f.Hour = static_cast<Word>(To24Hour(Rules.AmPm, f.Hour, Number));
      break;
    case TTypedPart::Minute:
      if (Number > 59) return "There is no minute " + n + ".";
      f.Minute = static_cast<Word>(Number);
      break;
    case TTypedPart::Second:
      if (Number > 59) return "There is no second " + n + ".";
      f.Second = static_cast<Word>(Number);
      break;
    case TTypedPart::Year2:
      // Years do not clamp the day: with 29 February set, a year that is not a leap year is
      // refused by OutsideLimits.
      f.Year = static_cast<Word>(ExpandTwoDigitYear(Number, Rules.Epoch));
      problem = OutsideLimits(f, Rules);
      break;
    case TTypedPart::Year4:
      if (Number <= 0 || Number > 9999) return "There is no year " + n + ".";
      f.Year = static_cast<Word>(Number);
      problem = OutsideLimits(f, Rules);
      break;
    default: return "This part takes no digits.";
  }
  if (problem.empty()) Fields = f;
  return problem;
}

// Before holds the digits already waiting in this part. The result carries them with the new digit
// added, whether the step is done, refused or still waiting.
TDigitStep TypeDigit(TTypedPart Part, const std::string& Before, Integer Digit, TTypedFields& Fields,
                     const TDateTypingRules& Rules) {
  TDigitStep step;
  step.Digits = Before + static_cast<char>('0' + Digit);
  const auto check = [&](Integer Number) {
    step.Problem = CheckTypedNumber(Part, Number, Fields, Rules);
    step.Kind = step.Problem.empty() ? TDigitStep::Done : TDigitStep::Refused;
    return step;
  };
  switch (Part) {
    case TTypedPart::None:
      step.Kind = TDigitStep::Refused;  // names and AM/PM take no digits; nothing typed to take back
      return step;
    case TTypedPart::Year4: {
      if (step.Digits.size() < 4) return step;
      const Integer number = std::stoi(step.Digits);
      // CheckTypedNumber refuses year 0, so four zeros are caught here and give the year set in
      // the rules.
      if (number == 0) {
        Fields.Year = Rules.ZeroYear;
        step.Kind = TDigitStep::Done;
        return step;
      }
      return check(number);
    }
    default: break;
  }
  if (Before.empty()) {
    if (IsPartComplete(Part, Digit, Rules.AmPm)) return check(Digit);
    // Refuses a hopeless decade at its first digit, before a second one is typed.
    if (Part == TTypedPart::Year2 && !IsDecadeAllowed(Digit, Rules)) {
      const Integer from = ExpandTwoDigitYear(Digit * 10, Rules.Epoch);
      step.Kind = TDigitStep::Refused;
      step.Problem = "The years " + std::to_string(from) + " to " + std::to_string(from + 9) + " are before " +
                     DateToStr(Rules.MinDate) + ".";
    }
    return step;
  }
  // Two digits complete each part that gets here: a waiting 1 and a typed 2 make 12.
  return check((Before.back() - '0') * 10 + Digit);
}

namespace {
// The digits of a part left with them put into Fields; false when nothing is written.
bool PutCommitted(TTypedPart Part, const std::string& Digits, TTypedFields& Fields, const TDateTypingRules& Rules) {
  // A missing or non-digit character reads as 0.
  const auto digit = [&](size_t I) {
    const char c = I < Digits.size() ? Digits[I] : '0';
    return c >= '0' && c <= '9' ? c - '0' : 0;
  };
  const auto put = [&](Integer Number) {
    switch (Part) {
      case TTypedPart::Day:
        // A lone 0 is no day or month, so the field keeps its value.
        if (Number != 0) Fields.Day = static_cast<Word>(Number);
        break;
      case TTypedPart::Month:
        if (Number != 0) Fields.Month = static_cast<Word>(Number);
        break;
      case TTypedPart::Hour: Fields.Hour = static_cast<Word>(To24Hour(Rules.AmPm, Fields.Hour, Number)); break;
      case TTypedPart::Minute: Fields.Minute = static_cast<Word>(Number); break;
      case TTypedPart::Second: Fields.Second = static_cast<Word>(Number); break;
      case TTypedPart::Year2:
      case TTypedPart::Year4: Fields.Year = static_cast<Word>(Number); break;
      default: break;
    }
  };
  if (Part == TTypedPart::None) return false;
  // These parts finish at their second digit, so a single one is waiting here. For Year2 with
  // Epoch 1950, a 5 becomes 2005.
  if (Part != TTypedPart::Year4 && !Digits.empty()) {
    const Integer number = digit(0);
    put(Part == TTypedPart::Year2 ? ExpandTwoDigitYear(number, Rules.Epoch) : number);
    return true;
  }
  switch (Digits.size()) {
    case 0:
      // Nothing typed: a year starts the epoch's hundred years, minutes and seconds start at 0.
      if (Part == TTypedPart::Year2 || Part == TTypedPart::Year4) put(ExpandTwoDigitYear(0, Rules.Epoch));
      else if (Part == TTypedPart::Minute || Part == TTypedPart::Second) put(0);
      return true;
    // One or two digits of a four-digit year count as a short year: with Epoch 1950, 98 gives
    // 1998. Three digits are taken literally, so 200 is the year 200.
    case 1: put(ExpandTwoDigitYear(digit(0), Rules.Epoch)); return true;
    case 2: put(ExpandTwoDigitYear(digit(0) * 10 + digit(1), Rules.Epoch)); return true;
    case 3: {
      const Integer number = digit(0) * 100 + digit(1) * 10 + digit(2);
      if (number == 0) return false;
      put(number);
      return true;
    }
    default: return false;
  }
}
}  // namespace

// False with Problem untouched means there was nothing to write; false with a text in Problem
// means the date was refused. Time parts do not set Problem.
bool CommitDigits(TTypedPart Part, const std::string& Digits, TTypedFields& Fields, const TDateTypingRules& Rules,
                  std::string& Problem) {
  TTypedFields typed = Fields;
  if (!PutCommitted(Part, Digits, typed, Rules)) return false;
  // A date part: the date the digits make, not one the day is clamped into.
  if (Part == TTypedPart::Day || Part == TTypedPart::Month || Part == TTypedPart::Year2 || Part == TTypedPart::Year4) {
    Problem = OutsideLimits(typed, Rules);
    if (!Problem.empty()) return false;
  }
  Fields = typed;
  return true;
}

bool IsSeparatorChar(char C) {
  return C == '/' || C == '-' || C == '.' || C == ' ' || C == FormatSettings.DateSeparator ||
         C == FormatSettings.TimeSeparator;
}

void TDateTypingRun::Reset() {
  FDone.clear();
  FJustDone = false;
  FProblem.clear();
}

// A finished part goes on the FDone stack for Backspace. A refusal's text stays in FProblem until
// Backspace or Reset clears it; a refusal with an empty text leaves nothing to take back.
void TDateTypingRun::Typed(Integer Part, const TDigitStep& Step) {
  FJustDone = Step.Kind == TDigitStep::Done;
  if (Step.Kind == TDigitStep::Done) FDone.push_back({Part, Step.Digits});
  if (Step.Kind == TDigitStep::Refused) FProblem = Step.Problem;
}

void TDateTypingRun::Committed(Integer Part, const std::string& Digits) {
  // A part left without digits is not recorded, as Backspace would have nothing to remove from it.
  if (!Digits.empty()) FDone.push_back({Part, Digits});
  FJustDone = true;  // a second separator after it ends nothing more
}

// The order of the tests matters: a standing problem blocks everything, then waiting digits end
// their part. After a part that completed itself, as day 12 does, the first separator is passed
// over and a second one counts as untyped.
TDateTypingRun::TSeparatorStep TDateTypingRun::Separator(bool DigitsWaiting) {
  if (!FProblem.empty()) return TSeparatorStep::Refuse;
  if (DigitsWaiting) return TSeparatorStep::EndPart;
  if (FJustDone) {
    FJustDone = false;
    return TSeparatorStep::PassOver;
  }
  return TSeparatorStep::Untyped;
}

// Says which part to return to and which digits wait there; the field values are not rolled back
// here. With nothing waiting, the last finished part is reopened without its final digit: a
// finished 12 comes back as 1. Taken is false when there is nothing to undo.
TDateTypingRun::TBackStep TDateTypingRun::Backspace(Integer Part, const std::string& Waiting) {
  FJustDone = false;
  TBackStep back;
  back.Taken = true;
  back.Part = Part;
  if (!FProblem.empty()) {
    // The refused digit was the one typed last; the digits before it wait on.
    FProblem.clear();
    back.Digits = Waiting;
  } else if (!Waiting.empty()) {
    back.Digits = Waiting.substr(0, Waiting.size() - 1);
  } else if (!FDone.empty()) {
    back.Part = FDone.back().Part;
    back.Digits = FDone.back().Digits.substr(0, FDone.back().Digits.size() - 1);
    FDone.pop_back();
  } else {
    back.Taken = false;
  }
  return back;
}

void TTypingProblemTip::Show(TWinControl* Picker, const std::string& Problem) {
  if (Problem.empty()) return Hide();
  // Made at the first problem and reused afterwards; Hide releases only its handle.
  if (!FWindow) FWindow = new THintWindow(Picker);
  TRect r = FWindow->CalcHintRect(320, Problem, nullptr);
  // The picker's lower left corner on screen, so the tip hangs just below it.
  const TPoint at = Picker->ClientToScreen({0, Picker->Height()});
  OffsetRect(r, at.X, at.Y);
  FWindow->ActivateHint(r, Problem);
}

void TTypingProblemTip::Hide() {
  if (FWindow) FWindow->ReleaseHandle();
}

std::string TTypingProblemTip::Shown() const {
  return FWindow && FWindow->IsHintShowing() ? FWindow->Caption() : std::string();
}

void DrawTypingProblemFrame(HDC DC, const TRect& ClientRect) {
  const HBRUSH red = CreateSolidBrush(ColorToRGB(clRed));
  // A copy, shrunk by a pixel after the first pass: FrameRect draws one pixel wide, so two passes
  // make a two-pixel frame.
  TRect r = ClientRect;
  for (int i = 0; i < 2; ++i) {
    FrameRect(DC, r, red);
    InflateRect(r, -1, -1);
  }
  // A GDI brush is not freed by itself, and this runs at each painting of the frame.
  DeleteObject(red);
}

}  // namespace datetyping
