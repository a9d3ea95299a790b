// Typing a date or a time into a picker with the digit keys, part by part: the rules both date pickers
// (the window layer's and the data-aware one) follow, so that the same keys give the same date in
// every date field.
//
// A part takes one or two digits (a four-digit year four). A first digit after which no second can
// make a valid number completes the part at once (a day from 4, a month from 2, an hour from 3 or 2
// on the 12-hour clock, a minute or second from 6); otherwise it waits for the second. A digit that
// would make no valid date is refused and its reason kept: the typed date is never changed into
// another one behind the person's back. Two-digit years lie in the hundred years from Epoch on.
//
// TDateTypingRun keeps what one run of typing did, so that Backspace takes back the digit typed last
// (also the last digit of a part the digits already completed) and a separator ('/', '-', '.', Space)
// ends the part it follows without ever passing over one.
#pragma once

#include <string>
#include <vector>

#include "framework/gui/Controls.h"
#include "framework/rtl/DateUtils.h"

class THintWindow;

namespace datetyping {

enum class TTypedPart { None, Day, Month, Year2, Year4, Hour, Minute, Second };

// The fields of the date and time being typed.
struct TTypedFields {
  Word Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// What the digits are checked against; the pickers' differences are these values.
struct TDateTypingRules {
  Integer Epoch = 1950;          // two-digit years: the hundred years from this year on
  TDateTime MinDate = 0;         // the earliest day allowed, 0 when none is set
  TDateTime MaxDate = 0;         // the latest day allowed, 0 when none is set
  TDateTime NoMinDate = -693593; // the earliest day when MinDate is 0 (1 January of the year 1)
  Word ZeroYear = 0;             // the year a four-digit year typed as 0000 gives
  bool DayBeforeMonth = false, DayBeforeYear = false, MonthBeforeYear = false;
  bool AmPm = false;             // hours on the 12-hour clock
  TDateTime EffectiveMin() const { return MinDate != 0 ? MinDate : NoMinDate; }
  TDateTime EffectiveMax() const;
};

// Year of a two-digit year: (Epoch div 100) * 100 + YY, a hundred later when YY < Epoch mod 100.
Integer ExpandTwoDigitYear(Integer TwoDigitYear, Integer Epoch);
// The epoch of a century window given as the number of years before ThisYear that two-digit years
// may reach (0: two-digit years lie in ThisYear's century).
Integer EpochOfCenturyWindow(Integer Window, Word ThisYear);
// The first leap year after Year; 0 when that would lie after 9999.
Word NextLeapYear(Word Year);
// Whether FirstDigit typed into Part leaves no room for a second digit.
bool IsPartComplete(TTypedPart Part, Integer FirstDigit, bool AmPm);
// Whether a year whose two digits begin with FirstDigit can lie on or after MinDate.
bool IsDecadeAllowed(Integer FirstDigit, const TDateTypingRules& Rules);
// The hour of the day for an hour typed on the 12-hour clock while the hour is CurrentHour.
Integer To24Hour(bool AmPm, Integer CurrentHour, Integer TypedHour);
// Whether Number may be typed into Part: "" when it may (Fields then hold the number, with the month
// or year moved as a day or month typed first needs), else why not.
std::string CheckTypedNumber(TTypedPart Part, Integer Number, TTypedFields& Fields, const TDateTypingRules& Rules);

// One digit typed into Part after the digits Before that wait in it.
struct TDigitStep {
  enum TKind { Wait, Done, Refused } Kind = Wait;
  std::string Digits;   // Wait, Done: the part's digits with this one
  std::string Problem;  // Refused: why
};
TDigitStep TypeDigit(TTypedPart Part, const std::string& Before, Integer Digit, TTypedFields& Fields,
                     const TDateTypingRules& Rules);
// The digits waiting in Part made its value when the part is left: one digit is a day or month of its
// own (0 leaves it as it was), one or two digits of a year lie in the two-digit window, three stand as
// typed (000 changes nothing). No digits: a year becomes the epoch's first, other parts keep theirs.
// False when nothing is written; also when the date part so made is no date or lies outside the
// limits: Problem then says why, and Fields are left as they were.
bool CommitDigits(TTypedPart Part, const std::string& Digits, TTypedFields& Fields, const TDateTypingRules& Rules,
                  std::string& Problem);

// The keys a picker ends a part with while digits are typed.
bool IsSeparatorChar(char C);

class TDateTypingRun {
 public:
  // A key other than a digit, a separator or Backspace, the focus or a new value: a new run.
  void Reset();
  // A digit typed into Part (refused ones keep their reason until Backspace or a new run).
  void Typed(Integer Part, const TDigitStep& Step);
  // Digits that made no date when their part was left: the reason stands as a refused digit's does.
  void Refused(const std::string& Problem) { FProblem = Problem; }
  // Digits waiting in Part were made its value by a separator.
  void Committed(Integer Part, const std::string& Digits);

  enum class TSeparatorStep {
    Refuse,    // a refused digit stands: nothing goes on until it is taken back
    EndPart,   // digits wait: they make the part, and the next part comes
    PassOver,  // the digits just completed the part it follows: already ended
    Untyped    // nothing typed: the key keeps its own meaning
  };
  TSeparatorStep Separator(bool DigitsWaiting);

  // Backspace in Part with Waiting digits typed into it: where the digit typed last was and the digits
  // that stay there. Not Taken when nothing was typed in this run.
  struct TBackStep {
    bool Taken = false;
    Integer Part = 0;
    std::string Digits;
  };
  TBackStep Backspace(Integer Part, const std::string& Waiting);

  // Why the last digit was refused ("" when it was not).
  const std::string& Problem() const { return FProblem; }
  void ClearProblem() { FProblem.clear(); }

 private:
  struct TDonePart {
    Integer Part;
    std::string Digits;
  };
  std::vector<TDonePart> FDone;
  bool FJustDone = false;
  std::string FProblem;
};

// A refused digit's reason, shown in a tip under the picker while the problem stands, and the red
// frame the picker draws round its text meanwhile.
class TTypingProblemTip {
 public:
  void Show(TWinControl* Picker, const std::string& Problem);
  void Hide();
  std::string Shown() const;

 private:
  THintWindow* FWindow = nullptr;  // owned by the picker
};
void DrawTypingProblemFrame(HDC DC, const TRect& ClientRect);

}  // namespace datetyping
