// Common controls built from the layer's own pieces: the date picker with its drop-down calendar and the
// status bar with its panels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/gui/Controls.h"
#include "framework/gui/DateTyping.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/rtl/DateUtils.h"

enum TDateTimeKind { dtkDate, dtkTime };

// A date outside a picker's or calendar's limits.
FW_EXCEPTION(EDateTimeError, Exception)
enum TDTDateMode { dmComboBox, dmUpDown };
enum TDTDateFormat { dfShort, dfLong };

class TDateTimePicker;

// The month calendar the picker drops down: a frameless tool window of one month. A click on a day, or
// Enter, picks the marked day; the arrows move the mark by a day or a week, Page Up/Down and the two
// header arrows by a month, Escape closes it without picking.
class TPickerCalendar : public TCustomControl {
  FW_CLASS(TPickerCalendar, TCustomControl)
 public:
  static constexpr Integer CellWidth = 24, CellHeight = 16;
  TPickerCalendar(TDateTimePicker* Picker);
  // The marked day.
  TDateTime Marked() const { return FMarked; }
  void SetMarked(TDateTime V);
  // The client rectangle of a day of the shown month.
  TRect DayRect(Word Day) const;
  void DefaultHandler(TMessage& M) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;

 private:
  // The first cell (0-based, Sunday first) of the shown month's day 1.
  Integer FirstCell() const;
  TDateTimePicker* FPicker;
  TDateTime FMarked = 0;
};

// A date edit showing its date in the short (or long) date format, with a button that drops the
// calendar down (also F4 or Alt+Down). Picking a day sets Date, fires OnChange when the date changed,
// then OnCloseUp; closing without a pick (Escape, the focus leaving) fires only OnCloseUp.
// With the focus its current part (day, month or year) is selected and takes the keys:
// digits type it by the typing rules of DateTyping.h (a part that can take no more digits is done and
// the next part selected; two-digit years lie in the format settings' century window), a separator
// ('/', '-', '.', Space) ends the digits typed and moves on, Backspace takes back the digit typed last
// (with nothing typed it moves back as Left does), Left and Right move between the parts, Up and Down
// step the part round; Enter and Tab end the digits typed as leaving does.
class TDateTimePicker : public TWinControl {
  FW_CLASS(TDateTimePicker, TWinControl)
 public:
  explicit TDateTimePicker(TComponent* AOwner);
  ~TDateTimePicker() override;
  TDateTime Date() const;
  // Code setting the date fires no event.
  void SetDate(TDateTime V);
  TDateTime DateTime() const { return FDateTime; }
  TDTDateFormat DateFormat() const { return FDateFormat; }
  void SetDateFormat(TDTDateFormat V);
  // Only the drop-down mode and the date kind are built; the other values are kept.
  TDTDateMode DateMode = dmComboBox;
  TDateTimeKind Kind = dtkDate;
  bool DroppedDown() const { return FCalendar != nullptr && FCalendar->Visible(); }
  void DropDown();
  // Closes the calendar; with Pick the calendar's marked day becomes the date.
  void CloseUp(bool Pick);
  TPickerCalendar* Calendar() const { return FCalendar; }
  TNotifyEvent OnChange, OnCloseUp, OnDropDown;

  // The part of the shown date the keys change: 0 for the first (the month in "M/d/yyyy"), one
  // per day, month and year part of the format.
  Integer CurrentPart() const { return FPart; }
  // The digits typed into the current part that may still take more ("1" of a month that may
  // become 10 to 12); empty when none wait.
  const std::string& TypedDigits() const { return FTyped; }
  // Why the digit typed last was refused ("" when it was not). While it stands the picker shows it
  // in a tip under the field and a red frame round it, and takes no further digits or separators
  // until Backspace takes the digit back or a key moves to another part.
  const std::string& TypingProblem() const { return FRun.Problem(); }
  std::string TypingProblemShown() const { return FTip.Shown(); }

  void DefaultHandler(TMessage& M) override;
  Integer DialogCode() override;

 protected:
  void PaintWindow(HDC DC) override;
  void WMSetFocus(TMessage& M) override;
  void WMKillFocus(TMessage& M) override;
  void CNKeyDown(TMessage& M) override;

 private:
  void UpdateText();
  // The day, month and year parts of the shown format, where they lie in Shown (the date's text
  // with the typed digits in place of the current part).
  std::vector<TDateTimeToken> EditableParts(std::string& Shown) const;
  // Typing: a digit into the current part; the typed digits made the part's value; the current
  // part moved by Step (kept inside the parts); Up and Down on the current part.
  void EnterDigit(Integer Digit);
  void CommitTyped();
  void MovePart(Integer Step);
  void StepPart(Integer Step);
  // The date from the user's keys: shown, and OnChange when it is another day.
  void ChangeByUser(Word Year, Word Month, Word Day);
  // What the typing rules need of this picker: two-digit years in the format settings' century
  // window, the order of the parts in the shown format.
  datetyping::TDateTypingRules TypingRules(const std::vector<TDateTimeToken>& Parts) const;
  // A new run of typing: Backspace takes back nothing typed before, a refused digit is forgotten.
  void NewTypingRun();
  TDateTime FDateTime = 0;
  TDTDateFormat FDateFormat = dfShort;
  TPickerCalendar* FCalendar = nullptr;
  Integer FPart = 0;
  std::string FTyped;
  datetyping::TDateTypingRun FRun;
  datetyping::TTypingProblemTip FTip;
};

// ---- The month calendar common control ----------------------------------------------------------------
// Messages, notifications, hit-test answers, colour indexes and styles, with the Windows numbers.
constexpr UINT MCM_FIRST = 0x1000;
constexpr UINT MCM_GETCURSEL = MCM_FIRST + 1, MCM_SETCURSEL = MCM_FIRST + 2, MCM_GETMAXSELCOUNT = MCM_FIRST + 3,
               MCM_SETMAXSELCOUNT = MCM_FIRST + 4, MCM_GETSELRANGE = MCM_FIRST + 5, MCM_SETSELRANGE = MCM_FIRST + 6,
               MCM_GETMONTHRANGE = MCM_FIRST + 7, MCM_GETMINREQRECT = MCM_FIRST + 9, MCM_SETCOLOR = MCM_FIRST + 10,
               MCM_GETCOLOR = MCM_FIRST + 11, MCM_HITTEST = MCM_FIRST + 14, MCM_SETFIRSTDAYOFWEEK = MCM_FIRST + 15,
               MCM_GETFIRSTDAYOFWEEK = MCM_FIRST + 16, MCM_GETRANGE = MCM_FIRST + 17, MCM_SETRANGE = MCM_FIRST + 18,
               MCM_GETMONTHDELTA = MCM_FIRST + 19;
constexpr UINT MCN_SELCHANGE = static_cast<UINT>(-749), MCN_GETDAYSTATE = static_cast<UINT>(-747),
               MCN_SELECT = static_cast<UINT>(-746);
constexpr UINT MCHT_TITLE = 0x10000, MCHT_CALENDAR = 0x20000, MCHT_TODAYLINK = 0x30000, MCHT_NEXT = 0x1000000,
               MCHT_PREV = 0x2000000, MCHT_NOWHERE = 0;
constexpr UINT MCHT_TITLEBK = MCHT_TITLE, MCHT_TITLEMONTH = MCHT_TITLE | 1, MCHT_TITLEYEAR = MCHT_TITLE | 2,
               MCHT_TITLEBTNNEXT = MCHT_TITLE | MCHT_NEXT | 3, MCHT_TITLEBTNPREV = MCHT_TITLE | MCHT_PREV | 3,
               MCHT_CALENDARBK = MCHT_CALENDAR, MCHT_CALENDARDATE = MCHT_CALENDAR | 1,
               MCHT_CALENDARDATENEXT = MCHT_CALENDARDATE | MCHT_NEXT,
               MCHT_CALENDARDATEPREV = MCHT_CALENDARDATE | MCHT_PREV, MCHT_CALENDARDAY = MCHT_CALENDAR | 2,
               MCHT_CALENDARWEEKNUM = MCHT_CALENDAR | 3;
constexpr Integer MCSC_BACKGROUND = 0, MCSC_TEXT = 1, MCSC_TITLEBK = 2, MCSC_TITLETEXT = 3, MCSC_MONTHBK = 4,
                  MCSC_TRAILINGTEXT = 5;
constexpr DWORD MCS_DAYSTATE = 0x1, MCS_MULTISELECT = 0x2, MCS_WEEKNUMBERS = 0x4, MCS_NOTODAYCIRCLE = 0x8,
                MCS_NOTODAY = 0x10;
constexpr DWORD GDTR_MIN = 1, GDTR_MAX = 2;
constexpr DWORD GMR_VISIBLE = 0, GMR_DAYSTATE = 1;

using SYSTEMTIME = TSystemTime;
struct NMHDR {
  HWND hwndFrom = nullptr;
  uintptr_t idFrom = 0;
  UINT code = 0;
};
struct MCHITTESTINFO {
  UINT cbSize = sizeof(MCHITTESTINFO);
  TPoint pt;
  UINT uHit = 0;
  SYSTEMTIME st;
};
struct NMSELCHANGE {
  NMHDR nmhdr;
  SYSTEMTIME stSelStart, stSelEnd;
};
struct NMDAYSTATE {
  NMHDR nmhdr;
  SYSTEMTIME stStart;
  Integer cDayState = 0;
  const DWORD* prgDayState = nullptr;  // one word per month from stStart; bit d-1 set: day d bold
};

// The month calendar control: as many months as its size holds (up to twelve, row by row), own-
// painted. It answers the MCM_ messages above (a control deriving from it sends them to itself with
// Perform, and its DefaultHandler is the control's own window procedure) and sends MCN_SELCHANGE and
// MCN_GETDAYSTATE to itself as CN_NOTIFY.
//
// Look: each month a block with a title band in the title colours, month and year as separate zones;
// the previous button in the first month's title, the next button in the title of the last month of
// the first row; a weekday header; six rows of days on the month colour, days of the month before the
// first and after the last in the trailing colour (the other months leave them out); the selected
// day filled in the title background colour; today outlined in red; a "Today: <short date>" line
// under the months. The view scrolls by the number of months shown, and a selection outside the
// view brings its month in at the near end. Styles (Style): MCS_DAYSTATE, MCS_MULTISELECT,
// MCS_WEEKNUMBERS, MCS_NOTODAYCIRCLE, MCS_NOTODAY.
class TCommonCalendar : public TCustomControl {
  FW_CLASS(TCommonCalendar, TCustomControl)
 public:
  explicit TCommonCalendar(TComponent* AOwner);
  ~TCommonCalendar() override;
  DWORD CalendarStyle() const { return FStyle; }
  // Re-lays out and asks for the day states again; nothing is re-created.
  void SetCalendarStyle(DWORD Value);
  // The first visible month.
  Word ShownYear() const { return FShownYear; }
  Word ShownMonth() const { return FShownMonth; }
  // The number of months shown, and how they are arranged.
  Integer MonthCount() const;
  Integer MonthColumns() const;
  // Draws the face into DC at its origin (the painting of the window and of copies).
  void PaintFace(HDC DC, bool Focused);
  // The layout of the face (client coordinates); Month counts the shown months from 0.
  TRect TitleRect(Integer Month = 0) const;
  TRect PrevButtonRect() const;
  TRect NextButtonRect() const;
  TRect TitleMonthRect(Integer Month = 0) const;
  TRect TitleYearRect(Integer Month = 0) const;
  TRect DayCellRect(Integer Row, Integer Column, Integer Month = 0) const;
  TRect TodayRect() const;
  // Draws as focused although the window never takes the focus (a drop-down calendar).
  bool DrawFocused = false;

  void DefaultHandler(TMessage& M) override;
  Integer DialogCode() override { return DLGC_WANTARROWS; }

 protected:
  void Paint() override;
  void Resize() override;

 private:
  struct TLayout {
    Integer CellW = 0, CellH = 0, TitleH = 0, WeekW = 0, Left = 0, DaysTop = 0, Width = 0, Height = 0;
    Integer BlockH = 0;        // one month without the today line
    Integer Columns = 1, Rows = 1;
  };
  TLayout Layout() const;
  TPoint BlockOrigin(const TLayout& L, Integer Month) const;
  // The shown month Month as year and month.
  void MonthAt(Integer Month, Word& Year, Word& Mon) const;
  // The first date shown in a month's grid (a day of the month before, or day 1 on its first column).
  TDateTime GridStart(Integer Month = 0) const;
  Integer WeekdayColumn(TDateTime Day) const;  // 0..6 from the first day of the week
  // What lies under P; Day gets a day hit, Month the shown month whose block holds P.
  UINT HitTest(TPoint P, TDateTime* Day, Integer* Month = nullptr) const;
  void SetShown(Word Year, Word Month);
  // Scrolls the least so that the month of Day shows.
  void ShowMonthOf(TDateTime Day);
  void RequestDayStates();
  bool InRange(TDateTime Day) const;
  // Selects one day (or moves the single selection), shows its month and notifies.
  void SelectDay(TDateTime Day, bool Notify);
  void NotifySelChange();
  Integer DayStateWord(Word Year, Word Month) const;

  DWORD FStyle = 0;
  Word FShownYear = 1, FShownMonth = 1;
  TDateTime FSelStart = 0, FSelEnd = 0;
  TDateTime FMin = 0, FMax = 0;
  bool FHasMin = false, FHasMax = false;
  Integer FMaxSelCount = 7;
  Integer FFirstDay = 6;  // 0 Monday .. 6 Sunday
  TColor FColors[6];
  // Bold-day words of the month before the first shown, the shown months and the month after.
  std::vector<DWORD> FDayState;
  Integer FDayStateMonths = 0;  // the months shown when the words were asked for
  TDateTime FToday = 0;
  TDateTime FAnchor = 0;  // where a mouse selection of a range started
};

enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };

class TStatusBar;

// One panel of a status bar: its text is drawn inside its bevel; a change repaints the bar.
class TStatusPanel : public TCollectionItem {
  FW_CLASS(TStatusPanel, TCollectionItem)
 public:
  explicit TStatusPanel(TCollection* Collection) : TCollectionItem(Collection) {}
  const std::string& Text() const { return FText; }
  void SetText(const std::string& V);
  Integer Width() const { return FWidth; }
  void SetWidth(Integer V);
  TStatusPanelBevel Bevel() const { return FBevel; }
  void SetBevel(TStatusPanelBevel V);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment V);

 private:
  std::string FText;
  Integer FWidth = 50;
  TStatusPanelBevel FBevel = pbLowered;
  TAlignment FAlignment = taLeftJustify;
};

class TStatusPanels : public TOwnedCollection {
  FW_CLASS(TStatusPanels, TOwnedCollection)
 public:
  explicit TStatusPanels(TStatusBar* Bar);
  TStatusPanel* Add() { return static_cast<TStatusPanel*>(TCollection::Add()); }
  // Raises EListError for an index out of range.
  TStatusPanel* Items(Integer Index) const { return static_cast<TStatusPanel*>(TCollection::Items(Index)); }
  TStatusPanel* operator[](Integer Index) const { return Items(Index); }

 protected:
  void Update(TCollectionItem* Item) override;

 private:
  TStatusBar* FBar;
};

// A bar aligned to the bottom of its form, its panels side by side from the left, each as wide as its
// Width and two pixels apart; the last one reaches the right edge. Panels without a bevel are flat.
class TStatusBar : public TWinControl {
  FW_CLASS(TStatusBar, TWinControl)
 public:
  explicit TStatusBar(TComponent* AOwner);
  ~TStatusBar() override;
  TStatusPanels* Panels() const { return FPanels.get(); }
  // The client rectangle a panel is drawn in (its bevel included).
  TRect PanelRect(Integer Index) const;

 protected:
  void PaintWindow(HDC DC) override;

 private:
  std::unique_ptr<TStatusPanels> FPanels;
};
