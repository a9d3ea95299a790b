/*
 * Drives the Windows month calendar control and keeps a date, a range of selected days and
 * optional limits in step with it. A new date passes from SetDate through ApplyDate, which clamps
 * it, to SelectInControl, and FDate changes once the control accepts. The user's picks come back
 * through CNNotify. WndProc withholds presses on the title and on days outside the limits and
 * hands them to MouseDown, which scrolls or opens the month and year menus. A limit of 0 means no
 * limit, and Reapply sends the stored state to the control again.
 */
#include "controls/picker/xqmonthcalendar.h"

#include <cmath>

#include "controls/common/Xqintl.h"
#include "framework/gui/Desktop.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/TextMetrics.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/SysUtils.h"

// One word per month, with bit 0 for day 1. CNNotify gives the control a pointer to this buffer,
// so it must outlive the notification and cannot be a local. Calendars share it, and each answer
// overwrites the one before.
DWORD DayStates[14];

namespace {

// The whole part of a TDateTime counts days and the fraction is the time. Truncation towards zero
// keeps the day right for negative values too: -1.25 is day -1 at 0.25, which is 06:00, hence the
// fabs in TimeOfDay.
TDateTime DayOf(TDateTime V) { return std::trunc(V); }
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

// Drops the time fields. A date that cannot be encoded gives 0, the same value the rest of the
// code reads as no date.
TDateTime FromSystemTime(const SYSTEMTIME& st) {
  TDateTime v = 0;
  if (!TryEncodeDate(st.wYear, st.wMonth, st.wDay, v)) return 0;
  return v;
}

}  // namespace

// ==== TxqDateTimeColors =============================================================================
TxqDateTimeColors::TxqDateTimeColors(TControl* AOwner) : FOwner(AOwner) {
  // The order follows the control's MCSC_ indexes, from background (0) to trailing text (5),
  // because SetColor passes the array index straight to the control. Nothing is sent here; the
  // calendar's Reapply does that through ApplyColors.
  const TColor defaults[6] = {clWindow, clWindowText, clActiveCaption, clWhite, clWhite, clInactiveCaptionText};
  for (Integer i = 0; i < 6; ++i) FColors[i] = defaults[i];
}

// The control gets a resolved RGB value, while the field keeps the colour as given. A system
// colour such as clWindow is therefore resolved afresh at each ApplyColors. An index outside 0 to
// 5 is ignored.
void TxqDateTimeColors::SetColor(Integer Index, TColor Value) {
  if (Index < 0 || Index > 5) return;
  if (auto* cal = dynamic_cast<TxqMonthCalendar*>(FOwner))
    cal->Perform(MCM_SETCOLOR, Index, static_cast<LPARAM>(ColorToRGB(Value)));
  FColors[Index] = Value;
}

void TxqDateTimeColors::ApplyColors() {
  for (Integer i = 0; i < 6; ++i) SetColor(i, FColors[i]);
}

void TxqDateTimeColors::Assign(TPersistent* Source) {
  if (auto* other = dynamic_cast<TxqDateTimeColors*>(Source)) {
    for (Integer i = MCSC_TEXT; i <= MCSC_TRAILINGTEXT; ++i) FColors[i] = other->FColors[i];
    return;
  }
  // A null source fails the cast above and ends up here as well, which is why the class name is
  // read only after a null test.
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
  // The month menu: the locale's long month names, January first.
  FMonthPopup = new TCalendarPopupMenu(this);
  // Automatic hotkeys would put ampersands into the captions, and MonthItemClick finds the month
  // by comparing the caption with the locale's names.
  FMonthPopup->AutoHotkeys = maManual;
  FMonthPopup->Alignment = paRight;
  // The position matters as well as the caption: MonthTitle takes item i as month i + 1 when it
  // checks and enables the items.
  for (const std::string& name : FormatSettings.LongMonthNames) {
    auto* item = new TMenuItem(FMonthPopup);
    item->Caption = name;
    item->OnClick = [this](TObject* Sender) { MonthItemClick(Sender); };
    FMonthPopup->Items()->Add(item);
  }
  Reapply();
}

TxqMonthCalendar::~TxqMonthCalendar() = default;

// The order counts. The limits and the maximum selection length go in before the selection,
// because the control judges a selection against them. The size comes last, since styles such as
// week numbers change the space the control needs.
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
    // Both ends must be set for a stored range to be restored; if either is 0, the selection falls
    // back to the single day of FDate.
    if (FFirstSelectedDate != 0 && FLastSelectedDate != 0) SetSelectionRange(FFirstSelectedDate, FLastSelectedDate);
    else ApplyDate(FDate);
  } else {
    ApplyDate(FDate);
  }
  FCalColors->ApplyColors();
  SetFirstDayOfWeek(FFirstDayOfWeek);
  AdjustToMinSize();
}

// Properties read from a form arrive one by one, so the complete set is sent again once loading
// has ended.
void TxqMonthCalendar::Loaded() {
  TCommonCalendar::Loaded();
  Reapply();
}

void TxqMonthCalendar::SetOptions(TxqMonthOptions Value) {
  FOptions = Value;
  Reapply();
}

// Without a window only the field changes here, and CreateParams adds the border bit when the
// window is made.
void TxqMonthCalendar::SetBorderStyle(TBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  // The window keeps living: its border bit changes in place.
  if (HandleAllocated()) {
    DWORD style = WindowStyle();
    if (Value == bsSingle) style |= WS_BORDER;
    else style &= ~static_cast<DWORD>(WS_BORDER);
    SetWindowLong(Handle(), GWL_STYLE, static_cast<Integer>(style));
  }
  Reapply();
}

void TxqMonthCalendar::SetMaxSelectCount(Integer Value) {
  if (Value == FMaxSelectCount) return;
  FMaxSelectCount = Value;
  Perform(MCM_SETMAXSELCOUNT, Value);
}

// The locale string runs from "0" for Monday to "6" for Sunday, the same numbering the control's
// message uses, so "6" becomes 6 without a table. An empty string or a character outside that
// range gives Sunday. An explicit choice is returned as it stands.
Integer ResolveFirstDayOfWeek(TxqCalDayOfWeek Value) {
  if (Value != xqdowLocaleDefault) return Value;
  const std::string first = GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK);
  const Integer day = first.empty() ? xqdowSunday : first[0] - '0';
  return day >= 0 && day <= 6 ? day : static_cast<Integer>(xqdowSunday);
}

// The field keeps the unresolved choice, so with xqdowLocaleDefault each Reapply asks the locale
// again.
void TxqMonthCalendar::SetFirstDayOfWeek(TxqCalDayOfWeek Value) {
  Perform(MCM_SETFIRSTDAYOFWEEK, 0, ResolveFirstDayOfWeek(Value));
  FFirstDayOfWeek = Value;
}

// Only enlarges: a calendar already bigger than the minimum keeps its size. A zero answer from the
// control means r was not filled, so the size is left alone.
void TxqMonthCalendar::AdjustToMinSize() {
  TRect r;
  if (!Perform(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&r))) return;
  if (Height() < r.Bottom) SetHeight(r.Bottom);
  if (Width() < r.Right) SetWidth(r.Right);
}

// Raises the requested size to the control's minimum before the inherited call, so a layout that
// asks for less cannot cut off part of a month. When the control gives no minimum, the size passes
// unchanged.
void TxqMonthCalendar::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  TRect r;
  if (Perform(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&r))) {
    AWidth = std::max(AWidth, r.Right);
    AHeight = std::max(AHeight, r.Bottom);
  }
  TCommonCalendar::SetBounds(ALeft, ATop, AWidth, AHeight);
}

// The control derives its minimum size from the font, so a larger font may require the calendar to
// grow.
void TxqMonthCalendar::CMFontChanged(TMessage& M) {
  TCommonCalendar::CMFontChanged(M);
  AdjustToMinSize();
  Invalidate();
}

// ---- Date and limits ---------------------------------------------------------------------------------
void TxqMonthCalendar::SetDate(TDateTime Value) {
  // Days are compared, not full values: a change of time alone goes through SetTime.
  if (DayOf(Value) == DayOf(FDate)) return;
  const TDateTime old = FDate;
  // Takes the day from Value and the time from FDate. Setting 45010.25 over 45000.75 combines day
  // 45010 with time 0.75, so picking a day does not lose the time.
  const TDateTime next = ComposeDateTime(DayOf(Value), TimeOfDay(FDate));
  if (next == 0) {
    Invalidate();
    return;
  }
  // ApplyDate would quietly move a date beyond a limit onto that limit; these tests make it an
  // error for the caller instead. They compare whole days, so the limit day itself passes at any
  // time of day.
  try {
    if (FMaxDate != 0 && DayOf(next) > DayOf(FMaxDate)) RaiseAboveMax(FMaxDate);
    if (FMinDate != 0 && DayOf(next) < DayOf(FMinDate)) RaiseBelowMin(FMinDate);
    ApplyDate(next);
  } catch (...) {
    // Selects the former date again before the error goes on, so that the control and FDate agree
    // when the caller catches it.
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

// A new maximum below the minimum raises before anything has changed. Value 0 skips that test and
// removes the limit.
void TxqMonthCalendar::SetMaxDate(TDateTime Value) {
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

// Replaces both limits in one step. Moving a January range to March through SetMinDate first would
// raise, because 1 March lies after the old maximum; here the new limits are only tested against
// each other.
void TxqMonthCalendar::SetLimits(TDateTime Min, TDateTime Max) {
  if (Min != 0 && Max != 0 && Max < Min) RaiseBelowMin(Min);
  FMinDate = Min;
  FMaxDate = Max;
  SetRange(Min, Max);
}

void TxqMonthCalendar::SetRange(TDateTime Min, TDateTime Max) {
  // Sent also when both limits go: the control then drops the old ones instead of keeping them.
  SYSTEMTIME st[2] = {ToSystemTime(Min), ToSystemTime(Max)};
  // A limit of 0 leaves out its flag, and the control then ignores the matching entry in st,
  // although that entry has been filled.
  const DWORD flags = (Min != 0 ? GDTR_MIN : 0) | (Max != 0 ? GDTR_MAX : 0);
  Perform(MCM_SETRANGE, flags, reinterpret_cast<LPARAM>(st));
}

// The last step for a new date. A day beyond a limit takes the limit's own value, including its
// time. Without a minimum, a day before 0 becomes 31 December 1899, which is day 1. In
// multi-select mode the range shrinks to this one day. FDate follows only when the control
// accepts.
void TxqMonthCalendar::ApplyDate(TDateTime Value) {
  if (FMaxDate != 0 && DayOf(Value) > FMaxDate) Value = FMaxDate;
  else if (FMinDate != 0 && DayOf(Value) < FMinDate) Value = FMinDate;
  else if (FMinDate == 0 && DayOf(Value) < 0) Value = EncodeDate(1899, 12, 31);
  if (MultiSelect()) FFirstSelectedDate = FLastSelectedDate = Value;
  if (SelectInControl(Value)) FDate = Value;
}

// Moves the control's selection and leaves FDate alone. The menu handlers rely on that to scroll
// the view before they set the real date.
bool TxqMonthCalendar::SelectInControl(TDateTime Value) {
  if (MultiSelect()) return SetSelectionRange(Value, Value);
  SYSTEMTIME st = ToSystemTime(Value);
  return Perform(MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&st)) != 0;
}

// The ends may come in either order: the earlier one is stored as the first. KeyDown uses this
// when a selection grows across its anchor. The result tells whether the control took the range.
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

// Beyond a limit, the field is set to that limit before the error is raised. Otherwise the control
// is told only when the other end is set and differs. A day of 0 counts as no date and causes just
// a repaint.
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

// Mirrors SetFirstSelectedDate for the other end of the range.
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
    // The control reports a full system time; only its day counts for the selection.
    const TDateTime s = DayOf(FromSystemTime(n->stSelStart));
    if (s < FMinDate) SetFirstSelectedDate(FMinDate);
    else FFirstSelectedDate = s;
    if (MultiSelect()) {
      const TDateTime e = DayOf(FromSystemTime(n->stSelEnd));
      if (e < FMinDate) SetLastSelectedDate(FMinDate);
      else FLastSelectedDate = e;
      // Only noted here. MouseUp reads the flag and calls Change once for a finished drag, not for
      // each day the mouse crosses.
      if (DayOf(FFirstSelectedDate) != DayOf(oldFirst) || DayOf(FLastSelectedDate) != DayOf(oldLast))
        FSelectionChanged = true;
    } else {
      SetLastSelectedDate(FFirstSelectedDate);
    }
    // A selection of one day becomes the new date, and SetDate keeps the old time of day. A range
    // of several days leaves FDate where it is, as the anchor for the shift keys.
    if (DayOf(FFirstSelectedDate) == DayOf(FLastSelectedDate) && DayOf(FFirstSelectedDate) != DayOf(FDate)) {
      SetDate(FFirstSelectedDate);
      Change();
    }
    return;
  }
  if (h && h->code == MCN_GETDAYSTATE) {
    if (ComponentState().Contains(csLoading)) return;
    auto* n = reinterpret_cast<NMDAYSTATE*>(M.LParam);
    const Integer m0 = n->stStart.wMonth, y0 = n->stStart.wYear;
    for (Integer i = 0; i < n->cDayState; ++i) {
      if (i >= 14) return;  // more than the buffer holds: left unanswered
      // Months count on from the start month, and a remainder of 0 stands for December. From
      // November 2023, i = 1 gives 12 % 12 = 0, so month 12, and 2023 + 11 / 12 = 2023; i = 2
      // gives month 1 and 2023 + 12 / 12 = 2024.
      Integer month = (m0 + i) % 12;
      if (month == 0) month = 12;
      const Integer year = y0 + (m0 + i - 1) / 12;
      // The buffer still holds the previous answer, so each month starts empty. A month outside
      // the years 1 to 9999 then stays without bold days.
      DayStates[i] = 0;
      if (year < 1 || year > 9999) continue;
      const Integer days = DaysInAMonth(static_cast<Word>(year), static_cast<Word>(month));
      for (Integer d = 1; d <= days; ++d) {
        bool accept = false;
        if (OnCalcBoldDay)
          OnCalcBoldDay(this, EncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(d)),
                        month, d, year, accept);
        // Day 5 sets bit 4, which is the value 16.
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
  // Runs first, so a Key changed by the inherited handling is what the test below sees.
  TCommonCalendar::KeyDown(Key, Shift);
  if (Key != VK_PRIOR && Key != VK_NEXT && Key != VK_LEFT && Key != VK_UP && Key != VK_RIGHT && Key != VK_DOWN)
    return;
  // Paging starts from the day the control has selected; FDate serves when the control gives no
  // answer.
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
    // IncMonth shortens the day where needed, so 31 January goes to the last day of February. The
    // limit is tested before SetDate because SetDate raises beyond it, whereas a key should simply
    // stop there.
    const TDateTime d = IncMonth(reference, 1);
    SetDate(FMaxDate != 0 && DayOf(d) >= FMaxDate ? FMaxDate : d);
  } else if (Key == VK_PRIOR) {
    const TDateTime d = IncMonth(reference, -1);
    SetDate(DayOf(d) <= FMinDate ? FMinDate : d);
  } else if (!Shift.Contains(ssShift) || !MultiSelect()) {
    // Whole days: at a limit the keys stop, also when the limit or the date carries a time of day.
    switch (Key) {
      case VK_LEFT:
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
    // With shift, FDate stays put as the anchor and the other end moves. Anchor 10 with range 10
    // to 12: right gives 10 to 13, left gives 10 to 11. With just day 10 selected, right passes 11
    // and 10, and SetSelectionRange puts them in order.
    const Integer step = Key == VK_LEFT ? -1 : Key == VK_RIGHT ? 1 : Key == VK_UP ? -7 : 7;
    if (DayOf(rangeEnd) > day) SetSelectionRange(FDate, DayOf(rangeEnd) + step);
    else SetSelectionRange(DayOf(rangeStart) + step, FDate);
  }
  Change();
  // Marks the key as used, so the control does not move the selection a second time.
  Key = 0;
}

// ---- Title menus and the mouse ---------------------------------------------------------------------------------
void TCalendarPopupMenu::Popup(Integer X, Integer Y) {
  // The flag holds for as long as the inherited Popup runs, and WndProc reads it to learn whether
  // a press came while the menu was open. It is cleared on an error too, or later title clicks
  // would be taken for closing ones.
  IsPoppingUp = true;
  try {
    TPopupMenu::Popup(X, Y);
  } catch (...) {
    IsPoppingUp = false;
    throw;
  }
  IsPoppingUp = false;
}

// The year menu is created at its first use, so its pointer may still be null.
bool TxqMonthCalendar::IsPopupMenuShowing() const {
  return (FYearPopup && FYearPopup->IsPoppingUp) || (FMonthPopup && FMonthPopup->IsPoppingUp);
}

void TxqMonthCalendar::FocusIfVisible() {
  if (Visible() && CanFocus()) SetFocus();
}

void TxqMonthCalendar::CreateParams(TCreateParams& Params) {
  TCommonCalendar::CreateParams(Params);
  if (FBorderStyle == bsSingle) Params.Style |= WS_BORDER;
  // Windows sends WM_LBUTTONDBLCLK only to window classes with this style, and WndProc treats that
  // message as a press.
  Params.WindowClass.style |= CS_DBLCLKS;
}

void TxqMonthCalendar::PaintWindow(HDC DC) {
  // A copy (a grid cell) shows the face without focus.
  if (ControlState.Contains(csPaintCopy)) PaintFace(DC, false);
  else TCommonCalendar::PaintWindow(DC);
}

void TxqMonthCalendar::CMColorChanged(TMessage& M) {
  TCommonCalendar::CMColorChanged(M);
  Invalidate();
}

void TxqMonthCalendar::CMShowingChanged(TMessage& M) {
  TCommonCalendar::CMShowingChanged(M);
  // After a show or hide, the next title click opens its menu and is not mistaken for the click
  // that closed one.
  FAfterYearPopup = FAfterMonthPopup = false;
}

// Returns the hit code and passes the control's date for that spot through St. Many spots carry no
// day, so callers check wDay before they use it.
UINT TxqMonthCalendar::HitAt(Integer X, Integer Y, SYSTEMTIME& St) {
  MCHITTESTINFO info;
  info.pt = Point(X, Y);
  const UINT hit = static_cast<UINT>(Perform(MCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
  St = info.st;
  return hit;
}

// Cuts the day to the month's length: year 2023, month 2, day 31 gives 28 February. A year or
// month the date functions cannot hold gives 0, which callers must test for.
TDateTime TxqMonthCalendar::ClampedDate(Integer Year, Integer Month, Integer Day) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12) return 0;
  const Integer days = DaysInAMonth(static_cast<Word>(Year), static_cast<Word>(Month));
  return EncodeDate(static_cast<Word>(Year), static_cast<Word>(Month), static_cast<Word>(std::min(Day, days)));
}

// Whole days are compared, so with a maximum of 45000.5 the value 45000.9 is still allowed. A
// limit of 0 excludes nothing.
bool TxqMonthCalendar::AfterMax(TDateTime Day) const { return FMaxDate != 0 && DayOf(Day) > DayOf(FMaxDate); }
bool TxqMonthCalendar::BeforeMin(TDateTime Day) const { return FMinDate != 0 && DayOf(Day) < DayOf(FMinDate); }

namespace {

// Rebuilds the shift state from the message's key flags for the presses, moves and releases that
// WndProc passes directly to the mouse methods.
TShiftState ShiftOfKeys(WPARAM Keys) {
  TShiftState s;
  if (Keys & MK_SHIFT) s.Include(ssShift);
  if (Keys & MK_CONTROL) s.Include(ssCtrl);
  if (Keys & MK_LBUTTON) s.Include(ssLeft);
  return s;
}

bool IsTitleHit(UINT Hit) {
  return Hit == MCHT_TITLEMONTH || Hit == MCHT_TITLEYEAR || Hit == MCHT_TITLEBTNNEXT || Hit == MCHT_TITLEBTNPREV;
}

}  // namespace

void TxqMonthCalendar::WndProc(TMessage& M) {
  const bool mouse = M.Msg == WM_LBUTTONDOWN || M.Msg == WM_LBUTTONDBLCLK || M.Msg == WM_MOUSEMOVE ||
                     M.Msg == WM_LBUTTONUP;
  if (!mouse || !Visible() || ComponentState().Contains(csDesigning)) {
    TCommonCalendar::WndProc(M);
    return;
  }
  TWMMouse mm{M};
  SYSTEMTIME st;
  const UINT hit = HitAt(mm.XPos(), mm.YPos(), st);
  const TShiftState shift = ShiftOfKeys(M.WParam);
  TDateTime day = 0;
  // The range tests come first because the date functions end at year 9999, while the control can
  // report later days. Only a real date can count as outside the limits.
  const bool isDay = st.wDay >= 1 && st.wDay < 32 && st.wYear < 10000 &&
                     TryEncodeDate(st.wYear, st.wMonth, st.wDay, day);
  const bool outside = isDay && (AfterMax(day) || BeforeMin(day));
  if (M.Msg == WM_LBUTTONDOWN || M.Msg == WM_LBUTTONDBLCLK) {
    // Taken at the moment of the press, before MouseDown runs: MonthTitle and YearTitle use these
    // to recognise the click that closes an open menu.
    FYearPopupShowing = FYearPopup && FYearPopup->IsPoppingUp;
    FMonthPopupShowing = FMonthPopup->IsPoppingUp;
    if (IsTitleHit(hit) || outside) {
      // Withheld from the control: the title and the limits are the calendar's own.
      MouseDown(mbLeft, shift, mm.XPos(), mm.YPos());
      M.Result = 1;
      return;
    }
    // A press on a day the date functions cannot represent is swallowed, so the control cannot
    // select it.
    if (st.wYear >= 10000) {
      M.Result = 1;
      return;
    }
    TCommonCalendar::WndProc(M);
    return;
  }
  // Moves and releases over excluded days reach the event handlers but not the control, so a drag
  // cannot carry the selection beyond a limit.
  if (outside) {
    if (M.Msg == WM_LBUTTONUP) MouseUp(mbLeft, shift, mm.XPos(), mm.YPos());
    else MouseMove(shift, mm.XPos(), mm.YPos());
    M.Result = 1;
    return;
  }
  TCommonCalendar::WndProc(M);
}

void TxqMonthCalendar::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbRight) {
    TCommonCalendar::MouseDown(Button, Shift, X, Y);
    return;
  }
  // A calendar whose owner descends from this picker class is not given the focus here; otherwise
  // a press takes it.
  if (!(Owner() && Owner()->InheritsFrom("TxqDBCustomDateTimePicker")) && CanFocus() && !Focused()) SetFocus();
  SYSTEMTIME st;
  const UINT hit = HitAt(X, Y, st);
  if (OnMouseDown) {
    try {
      OnMouseDown(this, Button, Shift, X, Y, st.wMonth, st.wDay >= 1 && st.wDay <= 32 ? st.wDay : 0, st.wYear);
    } catch (Exception&) {
      // The handler's error ends the press.
      FAfterYearPopup = FAfterMonthPopup = false;
      return;
    }
  }
  // Weekday headings, week numbers and the grey days of neighbouring months contain the same hit
  // bits, so the mask accepts them too, and the day test drops spots without a date.
  if ((hit & MCHT_CALENDARDATE) == MCHT_CALENDARDATE && st.wDay >= 1 && st.wDay <= 31) {
    FAfterYearPopup = FAfterMonthPopup = false;
    TDateTime day = 0;
    if (!TryEncodeDate(st.wYear, st.wMonth, st.wDay, day)) return;
    // A press beyond a limit moves to that limit. For an allowed day nothing is set here: the
    // control selects it and reports back through CNNotify.
    if (AfterMax(day)) SetDate(FMaxDate);
    else if (BeforeMin(day)) SetDate(FMinDate);
    return;
  }
  switch (hit) {
    case MCHT_TITLEBTNPREV:
    case MCHT_TITLEBTNNEXT:
      FAfterYearPopup = FAfterMonthPopup = false;
      TitleButton(hit == MCHT_TITLEBTNNEXT);
      return;
    case MCHT_TITLEMONTH: MonthTitle(st); return;
    case MCHT_TITLEYEAR: YearTitle(st); return;
    default: FAfterYearPopup = FAfterMonthPopup = false; return;
  }
}

// Moves by the control's own scroll step and keeps the day of FDate, shortened to the target
// month. Stepping past a limit lands on the limit and beeps.
void TxqMonthCalendar::TitleButton(bool Next) {
  SYSTEMTIME range[2];
  Perform(MCM_GETMONTHRANGE, GMR_VISIBLE, reinterpret_cast<LPARAM>(range));
  const Integer delta = static_cast<Integer>(Perform(MCM_GETMONTHDELTA));
  Word y, m, d;
  DecodeDate(FDate, y, m, d);
  if (!Next) {
    // Counts back from the first visible month. With February 2024 in front and a step of 3, month
    // -1 becomes 11 and the year 2023. A step may exceed a year, hence the loop.
    Integer month = range[0].wMonth - delta, year = range[0].wYear;
    while (month < 1) {
      month += 12;
      --year;
    }
    const TDateTime target = ClampedDate(year, month, d);
    // Compared also without a minimum: nothing before the first day the dates hold.
    if (target == 0 || target < DayOf(FMinDate)) {
      SetDate(DayOf(FMinDate));
      MessageBeep(0);
    } else {
      SetDate(target);
    }
  } else {
    // Counts on from the last visible month, so December with a step of 2 gives 14, which becomes
    // February of the next year.
    Integer month = range[1].wMonth + delta, year = range[1].wYear;
    while (month > 12) {
      month -= 12;
      ++year;
    }
    const TDateTime target = ClampedDate(year, month, d);
    if (FMaxDate != 0 && (target == 0 ? year <= 9999 : target > DayOf(FMaxDate))) {
      SetDate(DayOf(FMaxDate));
      MessageBeep(0);
    } else if (year >= 10000) {
      // Beyond year 9999 there is no date to go to, so the date stays and only the beep sounds.
      MessageBeep(0);
    } else {
      SetDate(target);
    }
  }
  Change();
}

// Counts months as year * 12 + month. With November 2023 shown first, January 2024 gives 24289 -
// 24287 = 2, the third month. The clamp keeps the index valid for the title rectangles and needs
// at least one month shown.
Integer TxqMonthCalendar::ShownIndex(const SYSTEMTIME& St) const {
  const Integer k = (St.wYear * 12 + St.wMonth) - (ShownYear() * 12 + ShownMonth());
  return std::clamp<Integer>(k, 0, MonthCount() - 1);
}

void TxqMonthCalendar::MonthTitle(const SYSTEMTIME& St) {
  FAfterYearPopup = false;
  // The month is compared as well, because several months may be on view: a click on another
  // month's title opens its menu at once.
  if ((FMonthPopupShowing || FAfterMonthPopup) && St.wMonth == FPrevPopupMonth) {
    // The click that closes the menu does not open it again.
    FAfterYearPopup = FAfterMonthPopup = false;
    return;
  }
  FPrevPopupMonth = St.wMonth;
  Word y, m, d;
  DecodeDate(FDate, y, m, d);
  for (Integer i = 0; i < FMonthPopup->Items()->Count(); ++i) {
    TMenuItem* item = FMonthPopup->Items()->Items(i);
    item->Checked = i + 1 == St.wMonth;
    item->Enabled = true;
    // This is the date MonthItemClick would set, with the day of FDate shortened to that month, so
    // a choice that would break a limit is greyed out.
    const TDateTime date = ClampedDate(St.wYear, i + 1, d);
    if (date == 0 || AfterMax(date) || BeforeMin(date)) item->Enabled = false;
  }
  // Stored before the menu opens, because the item handlers measure the chosen month or year
  // against this title.
  FPopupTitle = St;
  FAfterMonthPopup = false;
  const TRect r = TitleMonthRect(ShownIndex(St));
  const TPoint p = ClientToScreen(Point(r.Right, r.Bottom + 2));
  FMonthPopup->Popup(p.X, p.Y);
  FAfterMonthPopup = true;
}

void TxqMonthCalendar::YearTitle(const SYSTEMTIME& St) {
  FAfterMonthPopup = false;
  if ((FYearPopupShowing || FAfterYearPopup) && St.wMonth == FPrevPopupMonth) {
    FAfterYearPopup = FAfterMonthPopup = false;
    return;
  }
  FPrevPopupMonth = St.wMonth;
  if (!FYearPopup) {
    FYearPopup = new TCalendarPopupMenu(this);
    FYearPopup->AutoHotkeys = maManual;
  }
  // Built anew at each opening, since the options, the title's year and the limits may have
  // changed.
  FYearPopup->Items()->Clear();
  Word y, m, d;
  DecodeDate(FDate, y, m, d);
  const TxqPopupYearOptions& o = *FPopupYearOptions;
  // The caption carries the choice: YearItemClick compares it with the edit label or reads it as a
  // number, so years must stay plain digits. The item is returned so that the caller can mark it.
  auto add = [this](const std::string& Caption) {
    auto* item = new TMenuItem(FYearPopup);
    item->Caption = Caption;
    item->OnClick = [this](TObject* Sender) { YearItemClick(Sender); };
    FYearPopup->Items()->Add(item);
    return item;
  };
  const std::string editLabel = LibraryIntl()->MonthCalendar.PopupYearLabel;
  if (o.ShowEditYear) {
    add(editLabel);
    add("-");
  }
  // Keeps the remainder below from dividing by zero. The loop uses the raw option, so 0 years per
  // column adds no years at all.
  const Integer perColumn = std::max<Integer>(1, o.YearsPerColumn);
  for (Integer year = o.StartYear; year < o.StartYear + o.YearsPerColumn * o.NumberColumns; ++year) {
    TMenuItem* item = add(std::to_string(year));
    item->Checked = year == St.wYear;
    const TDateTime date = ClampedDate(year, m, d);
    item->Enabled = date != 0 && !AfterMax(date) && !BeforeMin(date);
    const Integer index = year - o.StartYear;
    // From 2000 with 10 years per column and 3 columns, the years run to 2029 and new columns
    // start at 2010 and 2020. With the edit entry, the first year also starts a column, which
    // leaves that entry alone on the left.
    if ((index != 0 && index % perColumn == 0) || (index == 0 && o.ShowEditYear && o.YearsPerColumn != 1))
      item->Break = mbBarBreak;
  }
  FYearPopup->Alignment = paLeft;
  const TRect r = TitleYearRect(ShownIndex(St));
  TPoint p = ClientToScreen(Point(r.Left, r.Bottom + 2));
  // Shifts the menu left by about the width of the edit entry's column, so that the years appear
  // under the title. The 45 pixels hold for 96 DPI and are scaled: 144 DPI gives 67.
  if (o.ShowEditYear && o.YearsPerColumn != 1) {
    TCustomForm* form = GetParentForm();
    TFont* font = form ? form->Font() : Font();
    p.X -= TextMetrics().TextWidth(font->LogFont(), editLabel) + 45 * Screen->PixelsPerInch() / 96;
  }
  FPopupTitle = St;
  FAfterYearPopup = false;
  FYearPopup->Popup(p.X, p.Y);
  FAfterYearPopup = true;
}

void TxqMonthCalendar::MonthItemClick(TObject* Sender) {
  FAfterYearPopup = FAfterMonthPopup = false;
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (!item) return;
  Word y, mm, d;
  DecodeDate(FDate, y, mm, d);
  SYSTEMTIME range[2];
  Perform(MCM_GETMONTHRANGE, GMR_VISIBLE, reinterpret_cast<LPARAM>(range));
  Integer m = 0;
  for (size_t i = 0; i < FormatSettings.LongMonthNames.size(); ++i)
    if (FormatSettings.LongMonthNames[i] == item->Caption) m = static_cast<Integer>(i) + 1;
  const Integer pm = FPopupTitle.wMonth, py = FPopupTitle.wYear;
  if (m == 0 || m == pm) return;
  // The view scrolls along first, then the date moves.
  if (m > pm) {
    // Moves the last visible month by the chosen distance. With March and April shown, March's
    // title clicked and June chosen, 4 + 6 - 3 = 7 selects July, which brings June and July into
    // view. The distance is at most 11 months, so one wrap is enough.
    Integer month = range[1].wMonth + m - pm, year = range[1].wYear;
    if (month > 12) {
      month -= 12;
      ++year;
    }
    if (const TDateTime first = ClampedDate(year, month, 1); first != 0) SelectInControl(first);
  } else {
    Integer month = range[0].wMonth - (pm - m), year = py;
    if (month < 1) {
      month += 12;
      year = py - 1;
    }
    if (const TDateTime first = ClampedDate(year, month, 1); first != 0) SelectInControl(first);
  }
  SetDate(ClampedDate(py, m, d));
  // SetDate returns at once when the day equals FDate, which would leave the control on the first
  // of the month chosen for scrolling. Selecting FDate again puts that right.
  SelectInControl(FDate);
  Change();
}

void TxqMonthCalendar::YearItemClick(TObject* Sender) {
  FAfterYearPopup = FAfterMonthPopup = false;
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (!item) return;
  SYSTEMTIME range[2];
  Perform(MCM_GETMONTHRANGE, GMR_VISIBLE, reinterpret_cast<LPARAM>(range));
  Word y, m, d, maxY, maxM, maxD, minY, minM, minD;
  DecodeDate(FDate, y, m, d);
  DecodeDate(FMaxDate, maxY, maxM, maxD);
  DecodeDate(FMinDate, minY, minM, minD);
  auto before = [](Word M1, Word D1, Word M2, Word D2) { return M1 < M2 || (M1 == M2 && D1 < D2); };
  // The first year in which FDate's month and day are not before the minimum, or 0 without one.
  // With a minimum of 15 June 2020 and FDate on 10 March, 2020 is too early and 2021 results;
  // highYear works the same way from the other side.
  const Integer lowYear = FMinDate == 0 ? 0 : before(m, d, minM, minD) ? minY + 1 : minY;
  const Integer highYear = FMaxDate == 0 ? 0 : before(maxM, maxD, m, d) ? maxY - 1 : maxY;
  // A year is valid when the date on it lies within the limits (and the date functions hold it).
  auto valid = [&](Integer Year) {
    const TDateTime date = ClampedDate(Year, m, d);
    if (date == 0) return false;
    if (FMaxDate != 0 && date > DayOf(FMaxDate)) return false;
    return date >= DayOf(FMinDate);
  };
  // The default after an invalid answer: the answer inside the limits, and inside the years the date
  // functions hold, so that a cancelled box (which answers its default) always ends the loop.
  auto clamp = [&](Integer Year) {
    if (highYear != 0 && Year > highYear) return highYear;
    if (lowYear != 0 && Year < lowYear) return lowYear;
    return std::clamp<Integer>(Year, 1, 9999);
  };
  Integer newYear = 0;
  const std::string editLabel = LibraryIntl()->MonthCalendar.PopupYearLabel;
  if (item->Caption == editLabel) {
    const std::string base = LibraryIntl()->MonthCalendar.EnterYearPrompt;
    std::string caption = base;
    if (lowYear != 0 && highYear != 0)
      caption += " (" + std::to_string(lowYear) + "-" + std::to_string(highYear) + ")";
    else if (highYear != 0) caption += " (<=" + std::to_string(highYear) + ")";
    else if (lowYear != 0) caption += " (>=" + std::to_string(lowYear) + ")";
    // Proposes the year of the clicked title, moved inside the limits if needed.
    std::string def = std::to_string(clamp(FPopupTitle.wYear));
    bool first = true;
    for (;;) {
      std::string prompt;
      if (lowYear == 0 && highYear == 0) prompt = " ";
      else if (lowYear != 0 && highYear != 0) prompt = first ? std::string() : "Enter New Year:";
      else prompt = "Enter New Year:";
      const std::string answer = InputBox(caption, prompt, def);
      Integer n = 0;
      if (TryStrToInt(Trim(answer), n) && valid(n)) {
        newYear = n;
        break;
      }
      // A number out of range becomes the nearest allowed year as the next proposal; text that is
      // no number leaves the proposal as it was.
      if (TryStrToInt(Trim(answer), n)) def = std::to_string(clamp(n));
      first = false;
    }
  } else if (!TryStrToInt(item->Caption, newYear)) {
    // A caption that is neither the edit label nor a number, such as the separator's dash, changes
    // nothing.
    return;
  }
  const Integer py = FPopupTitle.wYear;
  if (newYear == py) return;
  if (newYear > py) {
    // Scrolls first, as the month menu does: a later year selects the last visible month in that
    // year, an earlier one the first.
    if (const TDateTime first = ClampedDate(newYear, range[1].wMonth, 1); first != 0) SelectInControl(first);
  } else {
    if (const TDateTime first = ClampedDate(newYear, range[0].wMonth, 1); first != 0) SelectInControl(first);
  }
  SetDate(ClampedDate(newYear, m, d));
  // Needed for the same reason as in MonthItemClick: SetDate may find the day unchanged and leave
  // the control on the scrolling date.
  SelectInControl(FDate);
  Change();
}

void TxqMonthCalendar::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  SYSTEMTIME st;
  HitAt(X, Y, st);
  // The handler receives day 0 where the mouse is not over a day.
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y, st.wMonth, st.wDay >= 1 && st.wDay <= 32 ? st.wDay : 0, st.wYear);
}

void TxqMonthCalendar::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  SYSTEMTIME st;
  HitAt(X, Y, st);
  if (OnMouseUp)
    OnMouseUp(this, Button, Shift, X, Y, st.wMonth, st.wDay >= 1 && st.wDay <= 32 ? st.wDay : 0, st.wYear);
  // Reports a changed range once, when the button is released. The flag is then cleared, so the
  // next release does not report the same change again.
  if (MultiSelect() && FSelectionChanged) Change();
  FSelectionChanged = false;
}
