// Dates typed with the keys into a date picker: one table that both pickers (the window layer's and
// the data-aware one) are run against, so that the same keys give the same date in every date field.
//
// Each case starts from 3/15/2026 shown as M/d/yyyy with the month current, types Keys and leaves the
// field. In Keys "{B}" is Backspace, "{Home}" and "{End}" those keys, "{^A}" Ctrl+A; every other
// character is typed as it stands.
#pragma once

#include <string>
#include <vector>

#include "framework/gui/Automation.h"
#include "framework/gui/Controls.h"
#include "framework/rtl/Types.h"

namespace typeddates {

struct TTypedDateCase {
  const char* Keys;
  Word Year, Month, Day;  // the date stored after leaving the field
  const char* Problem;    // why a digit was refused, shown after leaving too ("" when none was)
};

inline const std::vector<TTypedDateCase>& TypedDateCases() {
  static const std::vector<TTypedDateCase> cases = {
      // Whole dates, with separators or without: a part the digits complete moves on by itself and
      // the separator after it is passed over.
      {"12/15/2026", 2026, 12, 15, ""},
      {"12152026", 2026, 12, 15, ""},
      {"1/5/2026", 2026, 1, 5, ""},
      {"1//5/2026", 2026, 1, 5, ""},
      {"7/4/26", 2026, 7, 4, ""},
      // Every separator ends the part it follows and never passes over one.
      {"12 1 2026", 2026, 12, 1, ""},
      {"12-3-2026", 2026, 12, 3, ""},
      {"12.3.2026", 2026, 12, 3, ""},
      {"4 7 2026", 2026, 4, 7, ""},
      // Backspace takes back the digit typed last, also the last of a part already done.
      {"12/1{B}5/2026", 2026, 12, 5, ""},
      {"12/16{B}5/2026", 2026, 12, 15, ""},
      {"12/1{B}{B}{B}3/4/2026", 2026, 3, 4, ""},
      {"12/15/2027{B}6", 2026, 12, 15, ""},
      // A digit that makes no date is refused and shown; the date typed so far stays, and nothing
      // typed after it changes the date until Backspace takes it back.
      {"13/45/2026", 2026, 3, 15, "There is no month 13."},
      {"02/30/2026", 2026, 2, 15, "February 2026 has no day 30."},
      {"4/31/2026", 2026, 4, 15, "April 2026 has no day 31."},
      {"02/30{B}{B}28/2026", 2026, 2, 28, ""},
      {"1/00/2026", 2026, 1, 15, "There is no day 0."},
      // Digits that wait when the field is left make no other date than the one they spell.
      {"2/29/2", 2028, 2, 29, "February 2002 has no day 29."},
      // Home and End move to the first and the last part and change no date: the digits after End
      // make the year, whatever was selected before.
      {"{^A}{End}2028", 2028, 3, 15, ""},
      {"{End}2029", 2029, 3, 15, ""},
      {"{End}2028{Home}4", 2028, 4, 15, ""},
      {"1{End}2027", 2027, 1, 15, ""},
  };
  return cases;
}

// Types a case's Keys into the focused picker.
inline void TypeDateKeys(const std::string& Keys) {
  for (size_t I = 0; I < Keys.size(); ++I) {
    if (Keys[I] != '{') {
      TGuiDriver::TypeText(Keys.substr(I, 1));
      continue;
    }
    const size_t Close = Keys.find('}', I);
    const std::string Name = Keys.substr(I + 1, Close - I - 1);
    I = Close;
    if (Name == "^A") TGuiDriver::PressKey('A', TShiftState{ssCtrl});
    else TGuiDriver::PressKey(Name == "Home" ? VK_HOME : Name == "End" ? VK_END : VK_BACK);
  }
}

}  // namespace typeddates
