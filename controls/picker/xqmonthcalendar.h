// The month calendar: the common month-calendar control with limits that clicks and keys cannot
// pass, its own key navigation, bold days from an event and a Change event. The picker's drop-down
// calendar derives from it.
//
// The control is never re-created: Options, BorderStyle, size and Loaded lay it out again and apply
// the limits, selection, colours, first day of week and minimum size once more.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/gui/ComCtrls.h"
#include "framework/gui/Menus.h"
#include "framework/rtl/DateUtils.h"

class TxqMonthCalendar;

// The six colours of the calendar, each sent to the control under its index (MCSC_BACKGROUND ...).
class TxqDateTimeColors : public TPersistent {
  FW_CLASS(TxqDateTimeColors, TPersistent)
 public:
  explicit TxqDateTimeColors(TControl* AOwner);
  TColor Color(Integer Index) const { return FColors[Index]; }
  // Sends the colour to the owning calendar's control, then stores it.
  void SetColor(Integer Index, TColor Value);
  TColor BackColor() const { return FColors[MCSC_BACKGROUND]; }
  TColor TextColor() const { return FColors[MCSC_TEXT]; }
  void SetTextColor(TColor V) { SetColor(MCSC_TEXT, V); }
  TColor TitleBackColor() const { return FColors[MCSC_TITLEBK]; }
  void SetTitleBackColor(TColor V) { SetColor(MCSC_TITLEBK, V); }
  TColor TitleTextColor() const { return FColors[MCSC_TITLETEXT]; }
  void SetTitleTextColor(TColor V) { SetColor(MCSC_TITLETEXT, V); }
  TColor MonthBackColor() const { return FColors[MCSC_MONTHBK]; }
  void SetMonthBackColor(TColor V) { SetColor(MCSC_MONTHBK, V); }
  TColor TrailingTextColor() const { return FColors[MCSC_TRAILINGTEXT]; }
  void SetTrailingTextColor(TColor V) { SetColor(MCSC_TRAILINGTEXT, V); }
  // Sends all six colours to the owner's control.
  void ApplyColors();
  // Copies the five published colours (not BackColor) of another TxqDateTimeColors and sends
  // nothing; anything else raises EConvertError "Cannot assign a %s to a %s".
  void Assign(TPersistent* Source) override;

 private:
  TControl* FOwner;
  TColor FColors[6];
};

class TxqPopupYearOptions : public TPersistent {
  FW_CLASS(TxqPopupYearOptions, TPersistent)
 public:
  Integer YearsPerColumn = 10;
  Integer NumberColumns = 2;
  Integer StartYear = 1990;
  bool ShowEditYear = false;
  void Assign(TPersistent* Source) override;
};

enum TxqMonthOption { mdoDayState, mdoWeekNumbers, mdoNoToday, mdoNoTodayCircle, mdoMultiSelect };
struct TxqMonthOptions {
  unsigned Bits = 0;
  TxqMonthOptions() = default;
  TxqMonthOptions(std::initializer_list<TxqMonthOption> l) { for (auto o : l) Bits |= 1u << o; }
  bool Contains(TxqMonthOption o) const { return (Bits >> o) & 1u; }
  bool operator==(const TxqMonthOptions&) const = default;
};

enum TxqCalDayOfWeek {
  xqdowMonday, xqdowTuesday, xqdowWednesday, xqdowThursday, xqdowFriday, xqdowSaturday, xqdowSunday,
  xqdowLocaleDefault
};

// The first day of the week as the month-calendar control counts it (0 Monday ... 6 Sunday): the
// setting itself, or the locale's for xqdowLocaleDefault (Sunday when the locale names none).
Integer ResolveFirstDayOfWeek(TxqCalDayOfWeek Value);

using TCalcBoldDayEvent =
    std::function<void(TObject* Sender, TDateTime ADate, Integer Month, Integer Day, Integer Year, bool& Accept)>;

// The month calendar's popup menus: a popup menu that tells whether it is showing.
class TCalendarPopupMenu : public TPopupMenu {
  FW_CLASS(TCalendarPopupMenu, TPopupMenu)
 public:
  using TPopupMenu::TPopupMenu;
  void Popup(Integer X, Integer Y) override;
  bool IsPoppingUp = false;
};

using TmcMouseUPDownEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X,
                                               Integer Y, Integer Month, Integer Day, Integer Year)>;
using TmcMouseMoveEvent =
    std::function<void(TObject* Sender, TShiftState Shift, Integer X, Integer Y, Integer Month, Integer Day, Integer Year)>;

// The one buffer of bold-day words that answers a day-state request (14 months).
extern DWORD DayStates[14];

class TxqMonthCalendar : public TCommonCalendar {
  FW_CLASS(TxqMonthCalendar, TCommonCalendar)
 public:
  explicit TxqMonthCalendar(TComponent* AOwner);
  ~TxqMonthCalendar() override;

  TDateTime Date() const { return FDate; }
  void SetDate(TDateTime Value);
  TDateTime Time() const { return FDate; }
  void SetTime(TDateTime Value);
  TDateTime MinDate() const { return FMinDate; }
  void SetMinDate(TDateTime Value);
  TDateTime MaxDate() const { return FMaxDate; }
  void SetMaxDate(TDateTime Value);
  // Both limits at once, so a pair that moved past the old one is taken whole.
  void SetLimits(TDateTime Min, TDateTime Max);
  TDateTime FirstSelectedDate() const { return FFirstSelectedDate; }
  TDateTime LastSelectedDate() const { return FLastSelectedDate; }

  TxqMonthOptions Options() const { return FOptions; }
  virtual void SetOptions(TxqMonthOptions Value);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  Integer MaxSelectCount() const { return FMaxSelectCount; }
  void SetMaxSelectCount(Integer Value);
  TxqCalDayOfWeek FirstDayOfWeek() const { return FFirstDayOfWeek; }
  void SetFirstDayOfWeek(TxqCalDayOfWeek Value);
  TxqDateTimeColors* CalColors() const { return FCalColors.get(); }
  void SetCalColors(TxqDateTimeColors* Value) { FCalColors->Assign(Value); }
  TxqPopupYearOptions* PopupYearOptions() const { return FPopupYearOptions.get(); }

  // Clamps a value into the limits, selects it in the control and stores it when the control takes it.
  void ApplyDate(TDateTime Value);
  // Multi-select: the range A..B in the control; stores it ordered whatever the control answered.
  bool SetSelectionRange(TDateTime A, TDateTime B);

  TNotifyEvent OnChange;
  TCalcBoldDayEvent OnCalcBoldDay;
  // The calendar's own mouse events, with the month, day (0 off the days) and year under the pointer;
  // they stand in for the framework's plain ones.
  TmcMouseUPDownEvent OnMouseDown, OnMouseUp;
  TmcMouseMoveEvent OnMouseMove;

  // Either title menu is showing.
  bool IsPopupMenuShowing() const;
  TCalendarPopupMenu* MonthPopupMenu() const { return FMonthPopup; }
  // Made at the first click on the year; none before.
  TCalendarPopupMenu* YearPopupMenu() const { return FYearPopup; }
  // Gives the control the focus when it is visible (the drop-down calendar never takes it).
  virtual void FocusIfVisible();

  void Loaded() override;
  void WndProc(TMessage& M) override;
  void CMShowingChanged(TMessage& M) override;
  void CMColorChanged(TMessage& M) override;
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  void CNNotify(TMessage& M) override;
  void CMFontChanged(TMessage& M) override;

 protected:
  virtual void Change();
  void KeyDown(Word& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void CreateParams(TCreateParams& Params) override;
  void PaintWindow(HDC DC) override;
  void MonthItemClick(TObject* Sender);
  void YearItemClick(TObject* Sender);
  // Lays the control out again and applies limits, selection, colours, first day and minimum size.
  void Reapply();
  bool SelectInControl(TDateTime Value);
  void SetRange(TDateTime Min, TDateTime Max);
  void SetFirstSelectedDate(TDateTime Value);
  void SetLastSelectedDate(TDateTime Value);
  void AdjustToMinSize();
  bool MultiSelect() const { return FOptions.Contains(mdoMultiSelect); }

 private:
  std::unique_ptr<TxqDateTimeColors> FCalColors;
  std::unique_ptr<TxqPopupYearOptions> FPopupYearOptions;
  TDateTime FDate = 0;
  TDateTime FFirstSelectedDate = 0, FLastSelectedDate = 0;
  TDateTime FMaxDate = 0, FMinDate = 0;
  TxqMonthOptions FOptions{mdoDayState};
  Integer FMaxSelectCount = 31;
  bool FSelectionChanged = false;
  TBorderStyle FBorderStyle = bsNone;
  TxqCalDayOfWeek FFirstDayOfWeek = xqdowLocaleDefault;
  // Title menus: whether each showed at the last press, whether it has just closed, the title that
  // opened the last one and its month.
  TCalendarPopupMenu* FMonthPopup = nullptr;
  TCalendarPopupMenu* FYearPopup = nullptr;
  bool FYearPopupShowing = false, FMonthPopupShowing = false;
  bool FAfterYearPopup = false, FAfterMonthPopup = false;
  SYSTEMTIME FPopupTitle;
  Integer FPrevPopupMonth = 0;
  // A hit-test at a client point.
  UINT HitAt(Integer X, Integer Y, SYSTEMTIME& St);
  // The clamped day D of a month as a date (0 when the year is outside 1..9999).
  static TDateTime ClampedDate(Integer Year, Integer Month, Integer Day);
  bool AfterMax(TDateTime Day) const;
  bool BeforeMin(TDateTime Day) const;
  void TitleButton(bool Next);
  // Which of the shown months a title hit names.
  Integer ShownIndex(const SYSTEMTIME& St) const;
  void MonthTitle(const SYSTEMTIME& St);
  void YearTitle(const SYSTEMTIME& St);
};
