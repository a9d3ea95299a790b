/*
 * Wraps the Windows month calendar control: date, limits, selection, colors and options are kept
 * in fields and sent to the control as MCM_ messages. Reapply sends the whole state again and runs
 * after an option change and after loading. A new date goes through ApplyDate, which clamps it and
 * stores it in FDate once the control accepts it; selections made by the user come back through
 * CNNotify. A limit of 0 means no limit.
 */
#include "controls/xqmonthcalendar.h"

#include <cmath>

#include "framework/gui/Desktop.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/SysUtils.h"

// One bit mask per month, shared by the calendars of the program and filled afresh when a control
// asks. It is not a local array because the control reads it after CNNotify has returned.
DWORD DayStates[14];

namespace {

TDateTime DayOf(TDateTime V) { return std::trunc(V); }
// A negative TDateTime carries its time as a positive fraction: -1.25 is 06:00 on day -1, so the
// sign is dropped and the result is 0.25.
TDateTime TimeOfDay(TDateTime V) { return std::fabs(V - std::trunc(V)); }

[[noreturn]] void RaiseAboveMax(TDateTime Max) {
  throw EDateTimeError(Format("Date exceeds maximum of %s", {DateToStr(Max)}));
}
[[noreturn]] void RaiseBelowMin(TDateTime Min) {
  throw EDateTimeError(Format("Date is less than minimum of %s", {DateToStr(Min)}));
}

SYSTEMTIME ToSystemTime(TDateTime V) {
  SYSTEMTIME st;
  DateTimeToSystemTime(V, st);
  return st;
}

// Takes the date and drops the time. A date that cannot be encoded gives 0 instead of an
// exception.
TDateTime FromSystemTime(const SYSTEMTIME& st) {
  TDateTime v = 0;
  if (!TryEncodeDate(st.wYear, st.wMonth, st.wDay, v)) return 0;
  return v;
}

}  // namespace

// ==== TxqDateTimeColors =============================================================================
TxqDateTimeColors::TxqDateTimeColors(TControl* AOwner) : FOwner(AOwner) {
  // Indexed by the MCSC_ constants, as MCM_SETCOLOR expects, so the order matters. The colors are
  // just stored here; ApplyColors sends them.
  const TColor defaults[6] = {clWindow, clWindowText, clActiveCaption, clWhite, clWhite, clInactiveCaptionText};
  for (Integer i = 0; i < 6; ++i) FColors[i] = defaults[i];
}

// An index outside 0 to 5 is ignored. The control gets a plain RGB value while FColors keeps the
// original, so a system color such as clWindow is resolved again when ApplyColors runs.
void TxqDateTimeColors::SetColor(Integer Index, TColor Value) {
  if (Index < 0 || Index > 5) return;
  if (auto* cal = dynamic_cast<TxqMonthCalendar*>(FOwner))
    cal->Perform(MCM_SETCOLOR, Index, static_cast<LPARAM>(ColorToRGB(Value)));
  FColors[Index] = Value;
}

void TxqDateTimeColors::ApplyColors() {
  for (Integer i = 0; i < 6; ++i) SetColor(i, FColors[i]);
}

// Copies stored colors without sending them, so the control shows them after the next ApplyColors.
// Another class, or null, raises EConvertError.
void TxqDateTimeColors::Assign(TPersistent* Source) {
  if (auto* other = dynamic_cast<TxqDateTimeColors*>(Source)) {
    for (Integer i = MCSC_TEXT; i <= MCSC_TRAILINGTEXT; ++i) FColors[i] = other->FColors[i];
    return;
  }
  throw EConvertError(
      Format("Cannot assign a %s to a %s", {Source ? Source->ClassName() : std::string("nil"), ClassName()}));
}

void TxqPopupYearOptions::Assign(TPersistent* Source) {
  if (auto* other = dynamic_cast<TxqPopupYearOptions*>(Source)) {
    YearsPerColumn = other->YearsPerColumn;
    NumberColumns = other->NumberColumns;
    StartYear = other->StartYear;
    ShowEditYear = other->ShowEditYear;
    return;
  }
  TPersistent::Assign(Source);
}

// ==== TxqMonthCalendar ==============================================================================
TxqMonthCalendar::TxqMonthCalendar(TComponent* AOwner)
    : TCommonCalendar(AOwner),
      FCalColors(std::make_unique<TxqDateTimeColors>(this)),
      FPopupYearOptions(std::make_unique<TxqPopupYearOptions>()),
      FDate(Now()) {
  ControlStyle.Include(csOpaque);
  ControlStyle.Include(csDoubleClicks);
  SetColor(clWindow);
  SetTabStop(true);
  SetWidth(155);
  Reapply();
}

TxqMonthCalendar::~TxqMonthCalendar() = default;

// The order matters: the selection count must be in place before a range is sent, because the
// control refuses a range longer than its maximum. A stored range is restored when both ends are
// set; otherwise FDate is selected.
void TxqMonthCalendar::Reapply() {
  DWORD style = 0;
  if (FOptions.Contains(mdoDayState)) style |= MCS_DAYSTATE;
  if (FOptions.Contains(mdoMultiSelect)) style |= MCS_MULTISELECT;
  if (FOptions.Contains(mdoWeekNumbers)) style |= MCS_WEEKNUMBERS;
  if (FOptions.Contains(mdoNoTodayCircle)) style |= MCS_NOTODAYCIRCLE;
  if (FOptions.Contains(mdoNoToday)) style |= MCS_NOTODAY;
  SetCalendarStyle(style);
  SetRange(FMinDate, FMaxDate);
  if (MultiSelect()) {
    Perform(MCM_SETMAXSELCOUNT, FMaxSelectCount);
    if (FFirstSelectedDate != 0 && FLastSelectedDate != 0) SetSelectionRange(FFirstSelectedDate, FLastSelectedDate);
    else ApplyDate(FDate);
  } else {
    ApplyDate(FDate);
  }
  FCalColors->ApplyColors();
  SetFirstDayOfWeek(FFirstDayOfWeek);
  AdjustToMinSize();
}

void TxqMonthCalendar::Loaded() {
  TCommonCalendar::Loaded();
  Reapply();
}

void TxqMonthCalendar::SetOptions(TxqMonthOptions Value) {
  FOptions = Value;
  Reapply();
}

void TxqMonthCalendar::SetBorderStyle(TBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  Reapply();
}

void TxqMonthCalendar::SetMaxSelectCount(Integer Value) {
  if (Value == FMaxSelectCount) return;
  FMaxSelectCount = Value;
  // A single-select control refuses this message; Reapply sends the count again once
  // mdoMultiSelect is set.
  Perform(MCM_SETMAXSELCOUNT, Value);
}

// The locale answers with a digit from 0 for Monday to 6 for Sunday, the numbering
// MCM_SETFIRSTDAYOFWEEK uses too. An empty or out-of-range answer falls back to Sunday.
Integer ResolveFirstDayOfWeek(TxqCalDayOfWeek Value) {
  if (Value != xqdowLocaleDefault) return Value;
  const std::string first = GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK);
  const Integer day = first.empty() ? xqdowSunday : first[0] - '0';
  return day >= 0 && day <= 6 ? day : static_cast<Integer>(xqdowSunday);
}

void TxqMonthCalendar::SetFirstDayOfWeek(TxqCalDayOfWeek Value) {
  Perform(MCM_SETFIRSTDAYOFWEEK, 0, ResolveFirstDayOfWeek(Value));
  // The unresolved value is kept, so xqdowLocaleDefault is looked up again at the next Reapply.
  FFirstDayOfWeek = Value;
}

// Grows the control to the smallest size that shows a whole month and does not shrink it. The
// rectangle starts at 0, so Right and Bottom are the width and the height.
void TxqMonthCalendar::AdjustToMinSize() {
  TRect r;
  if (!Perform(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&r))) return;
  if (Height() < r.Bottom) SetHeight(r.Bottom);
  if (Width() < r.Right) SetWidth(r.Right);
}

// Raises a requested size to the control's minimum; if the control gives no answer, the size is
// passed on unchanged.
void TxqMonthCalendar::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  TRect r;
  if (Perform(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&r))) {
    AWidth = std::max(AWidth, r.Right);
    AHeight = std::max(AHeight, r.Bottom);
  }
  TCommonCalendar::SetBounds(ALeft, ATop, AWidth, AHeight);
}

// The base class goes first so that the minimum size is measured with the new font.
void TxqMonthCalendar::CMFontChanged(TMessage& M) {
  TCommonCalendar::CMFontChanged(M);
  AdjustToMinSize();
  Invalidate();
}

// ---- Date and limits ---------------------------------------------------------------------------------
void TxqMonthCalendar::SetDate(TDateTime Value) {
  // Only the day of Value counts; the time of day already in FDate stays. With FDate 45000.25, a
  // Value of 45010.75 gives 45010.25.
  if (DayOf(Value) == DayOf(FDate)) return;
  const TDateTime old = FDate;
  const TDateTime next = ComposeDateTime(DayOf(Value), TimeOfDay(FDate));
  // Zero stands for no date: the selection stays and the control is just repainted.
  if (next == 0) {
    Invalidate();
    return;
  }
  try {
    // Limits are compared by whole days, so a date on the limit's own day passes whatever its
    // time.
    if (FMaxDate != 0 && DayOf(next) > DayOf(FMaxDate)) RaiseAboveMax(FMaxDate);
    if (FMinDate != 0 && DayOf(next) < DayOf(FMinDate)) RaiseBelowMin(FMinDate);
    ApplyDate(next);
  } catch (...) {
    // Puts the old date back before the exception goes on to the caller.
    ApplyDate(old);
    throw;
  }
}

void TxqMonthCalendar::SetTime(TDateTime Value) {
  if (TimeOfDay(Value) == TimeOfDay(FDate)) return;
  const TDateTime next = ComposeDateTime(DayOf(FDate), TimeOfDay(Value));
  if (next != 0) ApplyDate(next);
  else Invalidate();
}

void TxqMonthCalendar::SetMaxDate(TDateTime Value) {
  // The check comes before anything changes, so a refused limit leaves the control and the field
  // as they were.
  if (Value != 0 && FMinDate != 0 && Value < FMinDate) RaiseBelowMin(FMinDate);
  if (Value == FMaxDate) return;
  SetRange(FMinDate, Value);
  FMaxDate = Value;
}

void TxqMonthCalendar::SetMinDate(TDateTime Value) {
  if (FMaxDate != 0 && Value > FMaxDate) RaiseAboveMax(FMaxDate);
  if (Value == FMinDate) return;
  SetRange(Value, FMaxDate);
  FMinDate = Value;
}

// Sets both limits together. Moving from a range in 2020 to one in 2030 with SetMinDate first
// would raise, as the new minimum lies above the old maximum; here the new pair is checked only
// against itself.
void TxqMonthCalendar::SetLimits(TDateTime Min, TDateTime Max) {
  if (Min != 0 && Max != 0 && Max < Min) RaiseBelowMin(Min);
  FMinDate = Min;
  FMaxDate = Max;
  SetRange(Min, Max);
}

void TxqMonthCalendar::SetRange(TDateTime Min, TDateTime Max) {
  // Sent also when both limits go: the control then drops the old ones instead of keeping them.
  SYSTEMTIME st[2] = {ToSystemTime(Min), ToSystemTime(Max)};
  // Both array entries are filled even for a missing limit, but the control reads just those whose
  // flag is set.
  const DWORD flags = (Min != 0 ? GDTR_MIN : 0) | (Max != 0 ? GDTR_MAX : 0);
  Perform(MCM_SETRANGE, flags, reinterpret_cast<LPARAM>(st));
}

// Clamps instead of raising. With a maximum of 45000, the value 45001 becomes 45000, while
// 45000.75 stays because its day is compared. Without a minimum, a date before day 0 becomes 31
// December 1899, which is day 1.
void TxqMonthCalendar::ApplyDate(TDateTime Value) {
  if (FMaxDate != 0 && DayOf(Value) > FMaxDate) Value = FMaxDate;
  else if (FMinDate != 0 && DayOf(Value) < FMinDate) Value = FMinDate;
  else if (FMinDate == 0 && DayOf(Value) < 0) Value = EncodeDate(1899, 12, 31);
  if (MultiSelect()) FFirstSelectedDate = FLastSelectedDate = Value;
  // FDate follows only what the control has accepted.
  if (SelectInControl(Value)) FDate = Value;
}

bool TxqMonthCalendar::SelectInControl(TDateTime Value) {
  // A multi-select control does not take MCM_SETCURSEL, so one day is sent as a range with equal
  // ends.
  if (MultiSelect()) return SetSelectionRange(Value, Value);
  SYSTEMTIME st = ToSystemTime(Value);
  return Perform(MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&st)) != 0;
}

// The ends may come in either order and are stored with the earlier one first. The fields are set
// whatever the control answers; the result says whether it took the range.
bool TxqMonthCalendar::SetSelectionRange(TDateTime A, TDateTime B) {
  if (!MultiSelect()) return false;
  SYSTEMTIME st[2] = {ToSystemTime(A), ToSystemTime(B)};
  const bool accepted = Perform(MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(st)) != 0;
  if (DayOf(A) < DayOf(B)) {
    FFirstSelectedDate = A;
    FLastSelectedDate = B;
  } else {
    FFirstSelectedDate = B;
    FLastSelectedDate = A;
  }
  return accepted;
}

// Going past a limit stores the limit and then raises. A range is sent only when the other end is
// set and differs from this one.
void TxqMonthCalendar::SetFirstSelectedDate(TDateTime Value) {
  const TDateTime v = DayOf(Value);
  if (v == 0) {
    Invalidate();
    return;
  }
  if (FMaxDate != 0 && v > FMaxDate) {
    FFirstSelectedDate = FMaxDate;
    RaiseAboveMax(FMaxDate);
  }
  if (FMinDate != 0 && v < FMinDate) {
    FFirstSelectedDate = FMinDate;
    RaiseBelowMin(FMinDate);
  }
  FFirstSelectedDate = v;
  if (FLastSelectedDate != 0 && FLastSelectedDate != v) SetSelectionRange(v, FLastSelectedDate);
}

void TxqMonthCalendar::SetLastSelectedDate(TDateTime Value) {
  const TDateTime v = DayOf(Value);
  if (v == 0) {
    Invalidate();
    return;
  }
  if (FMaxDate != 0 && v > FMaxDate) {
    FLastSelectedDate = FMaxDate;
    RaiseAboveMax(FMaxDate);
  }
  if (FMinDate != 0 && v < FMinDate) {
    FLastSelectedDate = FMinDate;
    RaiseBelowMin(FMinDate);
  }
  FLastSelectedDate = v;
  if (FFirstSelectedDate != 0 && FFirstSelectedDate != v) SetSelectionRange(FFirstSelectedDate, v);
}

void TxqMonthCalendar::Change() {
  if (OnChange) OnChange(this);
}

// ---- Notifications -------------------------------------------------------------------------------------
void TxqMonthCalendar::CNNotify(TMessage& M) {
  auto* h = reinterpret_cast<NMHDR*>(M.LParam);
  if (h && h->code == MCN_SELCHANGE) {
    auto* n = reinterpret_cast<NMSELCHANGE*>(M.LParam);
    const TDateTime oldFirst = FFirstSelectedDate, oldLast = FLastSelectedDate;
    const TDateTime s = DayOf(FromSystemTime(n->stSelStart));
    if (s < FMinDate) SetFirstSelectedDate(FMinDate);
    else FFirstSelectedDate = s;
    if (MultiSelect()) {
      const TDateTime e = DayOf(FromSystemTime(n->stSelEnd));
      if (e < FMinDate) SetLastSelectedDate(FMinDate);
      else FLastSelectedDate = e;
      if (DayOf(FFirstSelectedDate) != DayOf(oldFirst) || DayOf(FLastSelectedDate) != DayOf(oldLast))
        FSelectionChanged = true;
    } else {
      SetLastSelectedDate(FFirstSelectedDate);
    }
    // OnChange fires here when a single day other than FDate is selected; a range of several days
    // just sets FSelectionChanged.
    if (DayOf(FFirstSelectedDate) == DayOf(FLastSelectedDate) && DayOf(FFirstSelectedDate) != DayOf(FDate)) {
      SetDate(FFirstSelectedDate);
      Change();
    }
    return;
  }
  if (h && h->code == MCN_GETDAYSTATE) {
    // Left unanswered while loading, as OnCalcBoldDay may not be assigned yet.
    if (ComponentState().Contains(csLoading)) return;
    auto* n = reinterpret_cast<NMDAYSTATE*>(M.LParam);
    const Integer m0 = n->stStart.wMonth, y0 = n->stStart.wYear;
    for (Integer i = 0; i < n->cDayState; ++i) {
      if (i >= 14) return;  // more than the buffer holds: left unanswered
      // Counts months across the year's end. From November 2024, i = 1 gives 12 % 12 = 0, hence
      // December, and i = 2 gives month 1 with the year 2024 + 12 / 12 = 2025.
      Integer month = (m0 + i) % 12;
      if (month == 0) month = 12;
      const Integer year = y0 + (m0 + i - 1) / 12;
      // Cleared first because the buffer still holds the previous answer; a year that cannot be
      // encoded then shows no bold days.
      DayStates[i] = 0;
      if (year < 1 || year > 9999) continue;
      const Integer days = DaysInAMonth(static_cast<Word>(year), static_cast<Word>(month));
      for (Integer d = 1; d <= days; ++d) {
        bool accept = false;
        if (OnCalcBoldDay)
          OnCalcBoldDay(this, EncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(d)),
                        month, d, year, accept);
        // Bit 0 is day 1, so day 31 sets bit 30.
        if (accept && d <= 31) DayStates[i] |= 1u << (d - 1);
      }
    }
    n->prgDayState = DayStates;
    return;
  }
  TCommonCalendar::CNNotify(M);
}

// ---- Keys ----------------------------------------------------------------------------------------------
void TxqMonthCalendar::KeyDown(Word& Key, TShiftState Shift) {
  TCommonCalendar::KeyDown(Key, Shift);
  // Tested after the base call because Key is passed by reference and may have been changed there.
  if (Key != VK_PRIOR && Key != VK_NEXT && Key != VK_LEFT && Key != VK_UP && Key != VK_RIGHT && Key != VK_DOWN)
    return;
  TDateTime reference = FDate;
  TDateTime rangeStart = 0, rangeEnd = 0;
  if (MultiSelect()) {
    SYSTEMTIME st[2];
    Perform(MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(st));
    rangeStart = FromSystemTime(st[0]);
    rangeEnd = FromSystemTime(st[1]);
    if (rangeStart == rangeEnd) {
      reference = rangeStart;
    } else if (Key == VK_PRIOR || Key == VK_NEXT) {
      Key = 0;  // a range does not page
      return;
    }
  } else {
    SYSTEMTIME st;
    if (Perform(MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&st))) reference = FromSystemTime(st);
  }
  const TDateTime day = DayOf(FDate);
  if (Key == VK_NEXT) {
    // IncMonth shortens the day where it must: 31 January plus one month is the last day of
    // February. Past the maximum, the key goes to the maximum itself.
    const TDateTime d = IncMonth(reference, 1);
    SetDate(FMaxDate != 0 && DayOf(d) >= FMaxDate ? FMaxDate : d);
  } else if (Key == VK_PRIOR) {
    const TDateTime d = IncMonth(reference, -1);
    SetDate(DayOf(d) <= FMinDate ? FMinDate : d);
  } else if (!Shift.Contains(ssShift) || !MultiSelect()) {
    // Whole days: at a limit the keys stop, also when the limit or the date carries a time of day.
    switch (Key) {
      case VK_LEFT:
        // With a minimum of 45000.5 and the current day 45001, the step to 45000 is allowed; the
        // next one, to 44999, is not.
        if (FMinDate == 0 || day - 1 >= DayOf(FMinDate)) SetDate(FDate - 1);
        break;
      case VK_RIGHT:
        if (FMaxDate == 0 || day + 1 <= DayOf(FMaxDate)) SetDate(FDate + 1);
        break;
      case VK_UP:
        if (DayOf(FMinDate) <= day - 7) SetDate(FDate - 7);
        break;
      default:
        if (FMaxDate == 0 || day + 7 <= DayOf(FMaxDate)) SetDate(FDate + 7);
        break;
    }
  } else {
    const Integer step = Key == VK_LEFT ? -1 : Key == VK_RIGHT ? 1 : Key == VK_UP ? -7 : 7;
    // FDate is the fixed end and the other end moves. With FDate on day 100, Shift+Right sends 101
    // and 100, stored as 100 to 101; the next press finds the end above 100 and sends 100 to 102;
    // Shift+Left then brings the end back to 101.
    if (DayOf(rangeEnd) > day) SetSelectionRange(FDate, DayOf(rangeEnd) + step);
    else SetSelectionRange(DayOf(rangeStart) + step, FDate);
  }
  Change();
  // Marks the key as handled, so that the control does not move the selection a second time.
  Key = 0;
}
