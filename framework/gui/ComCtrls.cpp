/*
 * Draws and handles a date picker with its drop-down calendar, a standalone month calendar driven
 * by MCM_ messages, and a status bar of panels. In the picker, keys reach DefaultHandler, digits
 * gather in FTyped, and CommitTyped or EnterDigit turns them into a date through ChangeByUser,
 * which raises OnChange. The drop-down marks days on its own and hands the choice back through
 * CloseUp. In the month calendar, painting, hit testing and month counting take their geometry
 * from Layout, so the three agree without stored rectangles. Changes made by the user are notified
 * there, while those made by message are silent.
 */
#include "framework/gui/ComCtrls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/gui/Desktop.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/TextMetrics.h"
#include "framework/gui/GdiDc.h"
#include "framework/rtl/FormatSettings.h"

namespace {
// ColorToRGB turns system colours such as clWindow into real ones before the brush is made. The
// brush belongs to this call and is deleted once the fill is done.
void FillColor(HDC DC, const TRect& R, TColor C) {
  HBRUSH b = CreateSolidBrush(ColorToRGB(C));
  ::FillRect(DC, R, b);
  DeleteObject(b);
}

// R comes by value because DrawText is given its address. The font is selected just for the call
// and the former one put back, so the DC does not keep a handle that the TFont owns. DT_NOPREFIX
// draws an ampersand as it is.
void DrawLine(HDC DC, TFont* F, const std::string& S, TRect R, Integer Format, TColor C) {
  SetBkMode(DC, TRANSPARENT);
  HGDIOBJ old = SelectObject(DC, F->Handle());
  ::SetTextColor(DC, ColorToRGB(C));
  DrawText(DC, S, -1, &R, Format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(DC, old);
}

constexpr Integer kHeaderRows = 2;  // month and year, then the day names
constexpr Integer kButtonWidth = 18;
}  // namespace

// ==== TPickerCalendar ==========================================================================================
TPickerCalendar::TPickerCalendar(TDateTimePicker* Picker) : TCustomControl(Picker), FPicker(Picker) {
  SetColor(clWindow);
  TControl::SetVisible(false);
  SetBounds(0, 0, 7 * CellWidth + 2, (kHeaderRows + 6) * CellHeight + 2);
}

// The inherited style is replaced, not added to: as a popup and not a child, the calendar may
// reach beyond the picker's form. The tool window style keeps it off the taskbar.
void TPickerCalendar::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.Style = WS_POPUP | WS_BORDER;
  Params.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
}

// FMarked holds whole days, so the picker's time of day is dropped here; TDateTimePicker::SetDate
// puts it back when the day is picked.
void TPickerCalendar::SetMarked(TDateTime V) {
  FMarked = std::floor(V);
  Invalidate();
}

// Number of empty cells before the 1st, 0 to 6, in a grid that starts on Sunday (DayOfWeek gives 1
// for Sunday). A month that begins on a Wednesday gives 3.
Integer TPickerCalendar::FirstCell() const {
  Word y, m, d;
  DecodeDate(FMarked, y, m, d);
  return DayOfWeek(EncodeDate(y, m, 1)) - 1;
}

// The inverse of the cell arithmetic in DefaultHandler; the two must change together. With
// FirstCell 3, day 15 is cell 17: column 3 of the third week row, which is row 4 counted with the
// two header rows.
TRect TPickerCalendar::DayRect(Word Day) const {
  Integer cell = FirstCell() + Day - 1;
  Integer x = (cell % 7) * CellWidth, y = (kHeaderRows + cell / 7) * CellHeight;
  return Rect(x, y, x + CellWidth, y + CellHeight);
}

// The picker keeps the focus while this window is open, so the key messages come from its
// DefaultHandler through Perform. Moving the mark leaves the calendar open; Enter, Escape or a
// click on a day closes it through the picker.
void TPickerCalendar::DefaultHandler(TMessage& M) {
  Word y, m, d;
  DecodeDate(FMarked, y, m, d);
  switch (M.Msg) {
    case WM_LBUTTONDOWN: {
      TWMMouse mm{M};
      Integer col = mm.XPos() / CellWidth, row = mm.YPos() / CellHeight;
      // Integer division rounds towards zero, so a position just left of or above the window would
      // count as cell 0; the sign is therefore tested on the position itself.
      if (mm.XPos() < 0 || col > 6 || mm.YPos() < 0) return;
      // In the top row the outer cells carry the arrows. They move the marked day by a month and
      // leave the calendar open, so the user can page before choosing.
      if (row == 0) {
        if (col == 0) SetMarked(IncMonth(FMarked, -1));
        if (col == 6) SetMarked(IncMonth(FMarked, 1));
        return;
      }
      // With FirstCell 3, a press in row 4, column 3 gives (4 - 2) * 7 + 3 - 3 + 1 = 15. Cells
      // before the 1st come out below 1 and those after the month's end above its length, and both
      // are ignored.
      Integer day = (row - kHeaderRows) * 7 + col - FirstCell() + 1;
      if (row < kHeaderRows || day < 1 || day > DaysInAMonth(y, m)) return;
      SetMarked(EncodeDate(y, m, static_cast<Word>(day)));
      FPicker->CloseUp(true);
      return;
    }
    case WM_KEYDOWN: {
      switch (static_cast<Word>(M.WParam)) {
        case VK_LEFT: SetMarked(FMarked - 1); break;
        case VK_RIGHT: SetMarked(FMarked + 1); break;
        case VK_UP: SetMarked(FMarked - 7); break;
        case VK_DOWN: SetMarked(FMarked + 7); break;
        case VK_PRIOR: SetMarked(IncMonth(FMarked, -1)); break;
        case VK_NEXT: SetMarked(IncMonth(FMarked, 1)); break;
        case VK_RETURN: FPicker->CloseUp(true); break;
        case VK_ESCAPE: FPicker->CloseUp(false); break;
        default: break;
      }
      return;
    }
    default: TCustomControl::DefaultHandler(M); return;
  }
}

// The month shown is the month of FMarked; there is no separate view state, which is why paging
// through months also moves the mark.
void TPickerCalendar::Paint() {
  HDC dc = Canvas()->Handle();
  TRect r = ClientRect();
  FillColor(dc, r, Color());
  Word y, m, d;
  DecodeDate(FMarked, y, m, d);
  TRect head = Rect(0, 0, r.Right, CellHeight);
  FillColor(dc, head, clBtnFace);
  DrawLine(dc, Font(), "<", Rect(0, 0, CellWidth, CellHeight), DT_CENTER, clBtnText);
  DrawLine(dc, Font(), ">", Rect(6 * CellWidth, 0, 7 * CellWidth, CellHeight), DT_CENTER, clBtnText);
  DrawLine(dc, Font(), FormatSettings.LongMonthNames[m - 1] + " " + std::to_string(y), head, DT_CENTER, clBtnText);
  for (Integer i = 0; i < 7; ++i)
    DrawLine(dc, Font(), FormatSettings.ShortDayNames[i].substr(0, 2),
             Rect(i * CellWidth, CellHeight, (i + 1) * CellWidth, 2 * CellHeight), DT_CENTER, clGrayText);
  // The highlight is filled before the number is drawn, since DrawLine leaves the background as it
  // finds it.
  for (Word day = 1; day <= DaysInAMonth(y, m); ++day) {
    TRect cell = DayRect(day);
    bool marked = day == d;
    if (marked) FillColor(dc, cell, clHighlight);
    DrawLine(dc, Font(), std::to_string(day), cell, DT_CENTER, marked ? clHighlightText : Font()->Color());
  }
}

// ==== TCommonCalendar ==========================================================================================
namespace {
TDateTime WholeDay(TDateTime V) { return std::trunc(V); }

// Clears the structure first and cuts the time of day, so that receivers get midnight of the day.
void PutSystemTime(TDateTime V, SYSTEMTIME& st) {
  st = SYSTEMTIME();
  DateTimeToSystemTime(WholeDay(V), st);
}

// Takes year, month and day alone; the weekday and time fields are ignored. False when the three
// make no date, for example 30 February.
bool ReadSystemTime(const SYSTEMTIME& st, TDateTime& V) {
  if (!TryEncodeDate(st.wYear, st.wMonth, st.wDay, V)) return false;
  return true;
}

constexpr Integer kMargin = 4;
}  // namespace

TCommonCalendar::TCommonCalendar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetColor(clWindow);
  SetTabStop(true);
  // In the order of the MCSC_ indexes by which PaintFace, MCM_SETCOLOR and MCM_GETCOLOR reach
  // FColors: background, text, title background, title text, month background, trailing text.
  const TColor defaults[6] = {clWindow, clWindowText, clActiveCaption, clWhite, clWhite, clInactiveCaptionText};
  for (Integer i = 0; i < 6; ++i) FColors[i] = defaults[i];
  // The locale answers a digit from 0 for Monday to 6 for Sunday, the same count that
  // WeekdayColumn uses. Another answer leaves FFirstDay at its initial value.
  const std::string first = GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK);
  if (!first.empty() && first[0] >= '0' && first[0] <= '6') FFirstDay = first[0] - '0';
  // The today line, the frame round today and the click on the today line all use this stored day.
  FToday = ::Date();
  FSelStart = FSelEnd = FToday;
  Word y, m, d;
  DecodeDate(FToday, y, m, d);
  FShownYear = y;
  FShownMonth = m;
  // The size of one month in the current font. Layout's column and row counts are not needed here,
  // so it does not matter that the bounds are not yet set.
  const TLayout l = Layout();
  SetBounds(0, 0, l.Width, l.Height);
}

TCommonCalendar::~TCommonCalendar() = default;

// Without multiple selection FSelEnd must equal FSelStart, so a range shrinks to its first day.
// Day states are asked for again because the style also decides whether they are wanted and,
// through the week number column, how many months fit.
void TCommonCalendar::SetCalendarStyle(DWORD Value) {
  FStyle = Value;
  if (!(FStyle & MCS_MULTISELECT)) FSelEnd = FSelStart;
  RequestDayStates();
  Invalidate();
}

// Computes the geometry afresh from font, style and size, so nothing has to be refreshed when one
// of them changes. Width, BlockH and the offsets describe one month; Height adds the today line,
// which is shared by all months shown.
TCommonCalendar::TLayout TCommonCalendar::Layout() const {
  TLayout l;
  const TLogFont lf = Font()->LogFont();
  const TTextMetric tm = TextMetrics().Metrics(lf);
  // A cell must hold both two digits and the widest short day name, since the header and the days
  // share their columns.
  Integer widest = TextMetrics().TextWidth(lf, "00");
  for (const std::string& n : FormatSettings.ShortDayNames) widest = std::max(widest, TextMetrics().TextWidth(lf, n));
  l.CellW = widest + 6;
  l.CellH = tm.tmHeight + 2;
  l.TitleH = l.CellH + 10;
  l.WeekW = (FStyle & MCS_WEEKNUMBERS) ? l.CellW : 0;
  l.Left = kMargin + l.WeekW;
  l.DaysTop = l.TitleH + 2 + l.CellH + 2;
  l.Width = l.Left + 7 * l.CellW + kMargin;
  l.BlockH = l.DaysTop + 6 * l.CellH;
  l.Height = l.BlockH + ((FStyle & MCS_NOTODAY) ? kMargin : l.CellH + 6);
  // As many whole months as the size holds, twelve at most.
  l.Columns = std::clamp<Integer>(Width() / std::max<Integer>(l.Width, 1), 1, 12);
  // The today line is taken off the height before it is divided into blocks. The limit of twelve
  // covers the whole grid: five columns allow 12 / 5 = 2 rows, ten months, even where a third row
  // would fit.
  l.Rows = std::clamp<Integer>((Height() - (l.Height - l.BlockH)) / std::max<Integer>(l.BlockH, 1), 1,
                               std::max<Integer>(1, 12 / l.Columns));
  return l;
}

Integer TCommonCalendar::MonthCount() const {
  const TLayout l = Layout();
  return l.Columns * l.Rows;
}

Integer TCommonCalendar::MonthColumns() const { return Layout().Columns; }

// Months run left to right and then down. With 3 columns, month 4 stands in column 1 of row 1.
TPoint TCommonCalendar::BlockOrigin(const TLayout& L, Integer Month) const {
  return Point((Month % L.Columns) * L.Width, (Month / L.Columns) * L.BlockH);
}

// Counts months from year 0 so that crossing a year needs no special case. Month 3 after November
// 2024: 24288 + 10 + 3 = 24301, which is year 2025 and remainder 1, February.
void TCommonCalendar::MonthAt(Integer Month, Word& Year, Word& Mon) const {
  const Integer n = FShownYear * 12 + FShownMonth - 1 + Month;
  Year = static_cast<Word>(n / 12);
  Mon = static_cast<Word>(n % 12 + 1);
}

TRect TCommonCalendar::TitleRect(Integer Month) const {
  const TLayout l = Layout();
  const TPoint o = BlockOrigin(l, Month);
  return Rect(o.X, o.Y, o.X + l.Width, o.Y + l.TitleH);
}

TRect TCommonCalendar::PrevButtonRect() const {
  const TLayout l = Layout();
  const Integer b = l.TitleH - 8;
  return Rect(6, 4, 6 + b, 4 + b);
}

// Stands at the right end of the top row of months, so it lies in the title of month Columns - 1
// and not of the last month shown. HitTest and PaintFace test for that same month.
TRect TCommonCalendar::NextButtonRect() const {
  const TLayout l = Layout();
  const Integer b = l.TitleH - 8;
  const Integer right = l.Columns * l.Width;
  return Rect(right - 6 - b, 4, right - 6, 4 + b);
}

// Month name, space and year are centred as one text and then split, so that each can be hit and
// drawn separately. TitleYearRect continues from the right edge found here.
TRect TCommonCalendar::TitleMonthRect(Integer Month) const {
  const TLayout l = Layout();
  const TLogFont lf = Font()->LogFont();
  Word y, m;
  MonthAt(Month, y, m);
  const TPoint o = BlockOrigin(l, Month);
  const Integer mw = TextMetrics().TextWidth(lf, FormatSettings.LongMonthNames[m - 1]);
  const Integer yw = TextMetrics().TextWidth(lf, std::to_string(y));
  const Integer gap = TextMetrics().TextWidth(lf, " ");
  const Integer x0 = o.X + (l.Width - (mw + gap + yw)) / 2;
  return Rect(x0, o.Y + 4, x0 + mw, o.Y + l.TitleH - 4);
}

TRect TCommonCalendar::TitleYearRect(Integer Month) const {
  const TLogFont lf = Font()->LogFont();
  const TRect m = TitleMonthRect(Month);
  Word y, mon;
  MonthAt(Month, y, mon);
  const Integer gap = TextMetrics().TextWidth(lf, " ");
  const Integer yw = TextMetrics().TextWidth(lf, std::to_string(y));
  return Rect(m.Right + gap, m.Top, m.Right + gap + yw, m.Bottom);
}

TRect TCommonCalendar::DayCellRect(Integer Row, Integer Column, Integer Month) const {
  const TLayout l = Layout();
  const TPoint o = BlockOrigin(l, Month);
  const Integer x = o.X + l.Left + Column * l.CellW, y = o.Y + l.DaysTop + Row * l.CellH;
  return Rect(x, y, x + l.CellW, y + l.CellH);
}

// Lies under the last row of month blocks. Without a today line the rectangle is empty, so no
// point falls in it.
TRect TCommonCalendar::TodayRect() const {
  const TLayout l = Layout();
  if (FStyle & MCS_NOTODAY) return Rect(0, 0, 0, 0);
  const Integer y = l.Rows * l.BlockH + 3;
  return Rect(l.Left, y, l.Columns * l.Width - kMargin, y + l.CellH);
}

// DayOfWeek counts from 1 for Sunday; the first step turns that into 0 for Monday to 6 for Sunday.
// With Sunday as the first day (FFirstDay 6), a Sunday gives (6 - 6 + 7) % 7 = 0 and a Monday
// gives 1.
Integer TCommonCalendar::WeekdayColumn(TDateTime Day) const {
  const Integer monday0 = (DayOfWeek(Day) + 5) % 7;  // DayOfWeek: 1 Sunday
  return (monday0 - FFirstDay + 7) % 7;
}

// The day in the top left cell. A month that starts in the first column is pushed down a full row,
// so at least one day of the month before comes first. Even then 7 + 31 = 38 cells fit in the grid
// of 42.
TDateTime TCommonCalendar::GridStart(Integer Month) const {
  Word y, m;
  MonthAt(Month, y, m);
  const TDateTime first = EncodeDate(y, m, 1);
  const Integer column = WeekdayColumn(first);
  return first - (column == 0 ? 7 : column);
}

// Both limits belong to the range, and the time of day does not count. A limit that is not set
// does not restrict.
bool TCommonCalendar::InRange(TDateTime Day) const {
  Day = WholeDay(Day);
  if (FHasMin && Day < FMin) return false;
  if (FHasMax && Day > FMax) return false;
  return true;
}

// Day is filled just for hits on a day that is drawn, and is 0 otherwise; callers rely on that 0.
// Both output pointers may be null. The tests follow the layout from the title down, and what
// remains is background.
UINT TCommonCalendar::HitTest(TPoint P, TDateTime* Day, Integer* Month) const {
  const TLayout l = Layout();
  if (Day) *Day = 0;
  if (Month) *Month = 0;
  if (P.X < 0 || P.Y < 0 || P.X >= Width() || P.Y >= Height()) return MCHT_NOWHERE;
  const Integer count = l.Columns * l.Rows;
  const Integer column = P.X / l.Width, row = P.Y / l.BlockH;
  if (column < l.Columns && row < l.Rows) {
    const Integer k = row * l.Columns + column;
    if (Month) *Month = k;
    const TPoint o = BlockOrigin(l, k);
    const TPoint q = Point(P.X - o.X, P.Y - o.Y);
    if (q.Y < l.TitleH) {
      // The buttons are tested before the title texts and exist once per calendar, whatever the
      // number of months.
      if (k == 0 && PtInRect(PrevButtonRect(), P)) return MCHT_TITLEBTNPREV;
      if (k == l.Columns - 1 && PtInRect(NextButtonRect(), P)) return MCHT_TITLEBTNNEXT;
      if (PtInRect(TitleMonthRect(k), P)) return MCHT_TITLEMONTH;
      if (PtInRect(TitleYearRect(k), P)) return MCHT_TITLEYEAR;
      return MCHT_TITLEBK;
    }
    const Integer headerTop = l.TitleH + 2;
    if (q.Y >= headerTop && q.Y < headerTop + l.CellH && q.X >= l.Left && q.X < l.Left + 7 * l.CellW)
      return MCHT_CALENDARDAY;
    if (q.Y >= l.DaysTop && q.Y < l.DaysTop + 6 * l.CellH) {
      if (l.WeekW > 0 && q.X >= kMargin && q.X < l.Left) return MCHT_CALENDARWEEKNUM;
      if (q.X >= l.Left && q.X < l.Left + 7 * l.CellW) {
        // Division by the cell height comes before the multiplication by 7, so it yields whole
        // rows. Row 2, column 3 is GridStart + 17.
        const TDateTime d = GridStart(k) + (q.Y - l.DaysTop) / l.CellH * 7 + (q.X - l.Left) / l.CellW;
        Word y, m, dd, sy, sm;
        DecodeDate(d, y, m, dd);
        MonthAt(k, sy, sm);
        if (y == sy && m == sm) {
          if (Day) *Day = d;
          return MCHT_CALENDARDATE;
        }
        // Days of the neighbouring months show only before the first month and after the last.
        const bool before = d < EncodeDate(sy, sm, 1);
        if ((before && k != 0) || (!before && k != count - 1)) return MCHT_CALENDARBK;
        if (Day) *Day = d;
        return before ? MCHT_CALENDARDATEPREV : MCHT_CALENDARDATENEXT;
      }
    }
    return MCHT_CALENDARBK;
  }
  // Below or beside the month blocks the last month is reported; the today line is the one target
  // left there.
  if (Month) *Month = count - 1;
  if (!(FStyle & MCS_NOTODAY) && PtInRect(TodayRect(), P)) return MCHT_TODAYLINK;
  return MCHT_CALENDARBK;
}

// Invalid months are ignored, which lets callers pass computed values at the ends of the calendar.
// The early return for an unchanged month avoids asking the owner for day states again.
void TCommonCalendar::SetShown(Word Year, Word Month) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12) return;
  if (Year == FShownYear && Month == FShownMonth) return;
  FShownYear = Year;
  FShownMonth = Month;
  RequestDayStates();
  Invalidate();
}

// Scrolls no further than needed. With March and April shown, a day in June gives start = June - 2
// + 1 = May, so June becomes the last month; a day before March becomes the first month; a day
// already in view moves nothing.
void TCommonCalendar::ShowMonthOf(TDateTime Day) {
  Word y, m, d;
  DecodeDate(Day, y, m, d);
  const Integer month = y * 12 + m - 1, first = FShownYear * 12 + FShownMonth - 1;
  const Integer count = MonthCount();
  Integer start = first;
  if (month < first) start = month;
  else if (month >= first + count) start = month - count + 1;
  start = std::max<Integer>(start, 12);  // not before January of year 1
  SetShown(static_cast<Word>(start / 12), static_cast<Word>(start % 12 + 1));
}

void TCommonCalendar::Resize() {
  TCustomControl::Resize();
  // More or fewer months: their day states are asked for again.
  if (FDayStateMonths != MonthCount()) RequestDayStates();
}

// FDayState gets one word per shown month plus one on either side, all zero until the owner
// answers. Without MCS_DAYSTATE they stay zero and no day is bold.
void TCommonCalendar::RequestDayStates() {
  const Integer count = MonthCount();
  FDayStateMonths = count;
  FDayState.assign(static_cast<size_t>(count) + 2, 0);
  if (!(FStyle & MCS_DAYSTATE)) return;
  NMDAYSTATE n;
  n.nmhdr.hwndFrom = HandleAllocated() ? Handle() : nullptr;
  n.nmhdr.code = MCN_GETDAYSTATE;
  // The month before the first shown, the shown months and the month after.
  Word y = FShownYear, m = FShownMonth;
  if (m == 1) {
    m = 12;
    --y;
  } else {
    --m;
  }
  if (y < 1) {
    y = 1;
    m = 1;
  }
  n.stStart.wYear = y;
  n.stStart.wMonth = m;
  n.stStart.wDay = 1;
  n.cDayState = count + 2;
  // The control sends the notification to itself, and whoever handles it sets prgDayState. The
  // array is copied at once, and it must hold count + 2 words because that many are read.
  Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  if (n.prgDayState)
    for (Integer i = 0; i < count + 2; ++i) FDayState[static_cast<size_t>(i)] = n.prgDayState[i];
  Invalidate();
}

// Answers the index in FDayState, not the word itself, or -1 for a month outside it. With March
// 2024 shown first, February 2024 is slot 0 and March slot 1.
Integer TCommonCalendar::DayStateWord(Word Year, Word Month) const {
  const Integer shown = FShownYear * 12 + FShownMonth - 1;
  const Integer slot = Year * 12 + Month - 1 - shown + 1;
  return slot >= 0 && slot < static_cast<Integer>(FDayState.size()) ? slot : -1;
}

void TCommonCalendar::NotifySelChange() {
  NMSELCHANGE n;
  n.nmhdr.hwndFrom = HandleAllocated() ? Handle() : nullptr;
  n.nmhdr.code = MCN_SELCHANGE;
  PutSystemTime(FSelStart, n.stSelStart);
  PutSystemTime(FSelEnd, n.stSelEnd);
  Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// The common path for a single day: a day outside the range changes nothing and notifies nobody. A
// selected range shrinks to this day. The notification comes last, so its receiver sees the new
// selection and view.
void TCommonCalendar::SelectDay(TDateTime Day, bool Notify) {
  Day = WholeDay(Day);
  if (!InRange(Day)) return;
  FSelStart = FSelEnd = Day;
  ShowMonthOf(Day);
  Invalidate();
  if (Notify) NotifySelChange();
}

// LParam is read as a SYSTEMTIME pointer for the date messages; the range messages treat it as an
// array of two. Refused requests answer 0, apart from the colour and hit test messages, which
// answer -1.
void TCommonCalendar::DefaultHandler(TMessage& M) {
  const bool multi = (FStyle & MCS_MULTISELECT) != 0;
  auto* st = reinterpret_cast<SYSTEMTIME*>(M.LParam);
  switch (M.Msg) {
    case MCM_GETCURSEL:
      if (multi || !st) { M.Result = 0; return; }
      PutSystemTime(FSelStart, *st);
      M.Result = 1;
      return;
    case MCM_SETCURSEL: {
      TDateTime d;
      // A date outside the range is refused.
      if (multi || !st || !ReadSystemTime(*st, d) || !InRange(d)) { M.Result = 0; return; }
      SelectDay(d, false);
      M.Result = 1;
      return;
    }
    case MCM_GETMAXSELCOUNT: M.Result = FMaxSelCount; return;
    case MCM_SETMAXSELCOUNT:
      // A lower limit does not shorten a range already selected; it applies to the next one that
      // is set or dragged.
      if (!multi || M.WParam < 1) { M.Result = 0; return; }
      FMaxSelCount = static_cast<Integer>(M.WParam);
      M.Result = 1;
      return;
    case MCM_GETSELRANGE:
      if (!multi || !st) { M.Result = 0; return; }
      PutSystemTime(FSelStart, st[0]);
      PutSystemTime(FSelEnd, st[1]);
      M.Result = 1;
      return;
    case MCM_SETSELRANGE: {
      TDateTime a, b;
      if (!multi || !st || !ReadSystemTime(st[0], a) || !ReadSystemTime(st[1], b)) { M.Result = 0; return; }
      // The ends may come in either order. Both days count: the 3rd to the 9th is 9 - 3 + 1 = 7
      // days, which a limit of 7 still accepts.
      if (b < a) std::swap(a, b);
      if (b - a + 1 > FMaxSelCount || !InRange(a) || !InRange(b)) { M.Result = 0; return; }
      FSelStart = a;
      FSelEnd = b;
      ShowMonthOf(a);
      Invalidate();
      M.Result = 1;
      return;
    }
    case MCM_GETMONTHRANGE: {
      if (!st) { M.Result = 0; return; }
      const Integer count = MonthCount();
      Word y, m;
      MonthAt(count - 1, y, m);
      // Two meanings of the range. With GMR_DAYSTATE it runs over the drawn grid, from its first
      // cell to the last (offset 41 of 42), and the count includes the two neighbouring months, as
      // in RequestDayStates. Otherwise it covers just the shown months.
      if (static_cast<DWORD>(M.WParam) == GMR_DAYSTATE) {
        PutSystemTime(GridStart(), st[0]);
        PutSystemTime(GridStart(count - 1) + 41, st[1]);
        M.Result = count + 2;
      } else {
        PutSystemTime(EncodeDate(FShownYear, FShownMonth, 1), st[0]);
        PutSystemTime(EncodeDate(y, m, DaysInAMonth(y, m)), st[1]);
        M.Result = count;
      }
      return;
    }
    case MCM_GETMINREQRECT: {
      const TLayout l = Layout();
      if (auto* r = reinterpret_cast<TRect*>(M.LParam)) *r = Rect(0, 0, l.Width, l.Height);
      M.Result = M.LParam != 0;
      return;
    }
    case MCM_SETCOLOR: {
      const Integer i = static_cast<Integer>(M.WParam);
      if (i < 0 || i > 5) { M.Result = -1; return; }
      M.Result = static_cast<LRESULT>(FColors[i]);
      FColors[i] = static_cast<TColor>(M.LParam);
      Invalidate();
      return;
    }
    case MCM_GETCOLOR: {
      const Integer i = static_cast<Integer>(M.WParam);
      M.Result = i < 0 || i > 5 ? -1 : static_cast<LRESULT>(FColors[i]);
      return;
    }
    case MCM_HITTEST: {
      auto* info = reinterpret_cast<MCHITTESTINFO*>(M.LParam);
      if (!info) { M.Result = -1; return; }
      TDateTime d = 0;
      Integer month = 0;
      info->uHit = HitTest(info->pt, &d, &month);
      info->st = SYSTEMTIME();
      // A day fills in the whole date. The today line shares the title's bit, so the second test,
      // which rules out the calendar bit, keeps it from being answered with a month.
      if (d != 0) {
        PutSystemTime(d, info->st);
      } else if ((info->uHit & MCHT_TITLE) == MCHT_TITLE && (info->uHit & MCHT_CALENDAR) == 0) {
        // Off the days: the month and year of the title, no day.
        MonthAt(month, info->st.wYear, info->st.wMonth);
      }
      M.Result = static_cast<LRESULT>(info->uHit);
      return;
    }
    case MCM_SETFIRSTDAYOFWEEK: {
      const Integer old = FFirstDay;
      const Integer v = static_cast<Integer>(M.LParam);
      // A value outside 0 to 6 goes back to the locale's setting, and to Sunday (6) when the
      // locale gives no usable digit. The former first day is the answer.
      if (v >= 0 && v <= 6) {
        FFirstDay = v;
      } else {
        const std::string first = GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK);
        FFirstDay = (!first.empty() && first[0] >= '0' && first[0] <= '6') ? first[0] - '0' : 6;
      }
      Invalidate();
      M.Result = old;
      return;
    }
    case MCM_GETFIRSTDAYOFWEEK: M.Result = FFirstDay; return;
    case MCM_SETRANGE: {
      const DWORD flags = static_cast<DWORD>(M.WParam);
      TDateTime a = 0, b = 0;
      // A limit holds when its flag is set and its date can be read; otherwise that side becomes
      // open, even if it had a limit before.
      FHasMin = (flags & GDTR_MIN) && st && ReadSystemTime(st[0], a);
      FHasMax = (flags & GDTR_MAX) && st && ReadSystemTime(st[1], b);
      FMin = a;
      FMax = b;
      // The selection moves inside the new range.
      if (FHasMin && FSelStart < FMin) FSelStart = FMin;
      if (FHasMax && FSelStart > FMax) FSelStart = FMax;
      // With several days selected the end is cut as well: 18th to 25th with a maximum of the 20th
      // becomes 18th to 20th, and 5th to 8th with a minimum of the 10th becomes the 10th alone. No
      // notification is sent.
      if (FSelEnd < FSelStart || !multi) FSelEnd = FSelStart;
      if (FHasMax && FSelEnd > FMax) FSelEnd = FMax;
      Invalidate();
      M.Result = 1;
      return;
    }
    case MCM_GETRANGE: {
      if (st) {
        if (FHasMin) PutSystemTime(FMin, st[0]);
        if (FHasMax) PutSystemTime(FMax, st[1]);
      }
      M.Result = (FHasMin ? GDTR_MIN : 0) | (FHasMax ? GDTR_MAX : 0);
      return;
    }
    case MCM_GETMONTHDELTA: M.Result = MonthCount(); return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      TWMMouse mm{M};
      TDateTime d = 0;
      const UINT hit = HitTest(Point(mm.XPos(), mm.YPos()), &d);
      if (hit == MCHT_TITLEBTNPREV || hit == MCHT_TITLEBTNNEXT) {
        // The view and the selection move by as many months as show.
        const Integer step = MonthCount();
        // IncMonth keeps the day where it can and otherwise takes the month's last, so 31 January
        // goes to the end of February. If the resulting day is out of range, neither view nor
        // selection moves.
        const TDateTime moved = IncMonth(FSelStart, hit == MCHT_TITLEBTNPREV ? -step : step);
        if (InRange(moved)) {
          // The view is moved first by the full step, so that the ShowMonthOf inside SelectDay
          // then finds the day in view and does not scroll by less. Index 12 is January of year 1.
          const Integer first = FShownYear * 12 + FShownMonth - 1 + (hit == MCHT_TITLEBTNPREV ? -step : step);
          if (first >= 12) SetShown(static_cast<Word>(first / 12), static_cast<Word>(first % 12 + 1));
          SelectDay(moved, true);
        }
      } else if ((hit & MCHT_CALENDARDATE) == MCHT_CALENDARDATE && d != 0) {
        // The day pressed becomes the fixed end of a drag. WM_MOUSEMOVE reads FAnchor, and the
        // button's release sets it to 0, which stands for no drag.
        FAnchor = WholeDay(d);
        SelectDay(d, true);
      } else if (hit == MCHT_TODAYLINK) {
        SelectDay(FToday, true);
      }
      return;
    }
    case WM_MOUSEMOVE: {
      TWMMouse mm{M};
      if (!multi || !(M.WParam & MK_LBUTTON) || FAnchor == 0) return;
      TDateTime d = 0;
      const UINT hit = HitTest(Point(mm.XPos(), mm.YPos()), &d);
      // Days of the neighbouring months carry the same bits as MCHT_CALENDARDATE and so count too.
      // The test of d matters because other calendar hits may contain those bits while leaving d
      // at 0.
      if ((hit & MCHT_CALENDARDATE) != MCHT_CALENDARDATE || d == 0 || !InRange(d)) return;
      TDateTime a = FAnchor, b = WholeDay(d);
      if (b < a) std::swap(a, b);
      // Dragging past the limit keeps the last range that fitted. The comparison below stops a
      // notification for each small move within one cell.
      if (b - a + 1 > FMaxSelCount) return;
      if (a == FSelStart && b == FSelEnd) return;
      FSelStart = a;
      FSelEnd = b;
      Invalidate();
      NotifySelChange();
      return;
    }
    case WM_LBUTTONUP: FAnchor = 0; return;
    case WM_KEYDOWN: {
      // Keys start from the first selected day, so moving with them in a multiple selection leaves
      // a single day. Other keys go to the base class.
      TDateTime d = FSelStart;
      switch (static_cast<Word>(M.WParam)) {
        case VK_LEFT: d -= 1; break;
        case VK_RIGHT: d += 1; break;
        case VK_UP: d -= 7; break;
        case VK_DOWN: d += 7; break;
        case VK_PRIOR: d = IncMonth(d, -1); break;
        case VK_NEXT: d = IncMonth(d, 1); break;
        default: TCustomControl::DefaultHandler(M); return;
      }
      SelectDay(d, true);
      return;
    }
    default: TCustomControl::DefaultHandler(M); return;
  }
}

void TCommonCalendar::Paint() { PaintFace(Canvas()->Handle(), Focused() || DrawFocused); }

// Draws into the DC given, with a canvas that merely borrows it. Colours come from FColors and
// geometry from the same rectangle methods that HitTest uses, so what is drawn is what can be
// clicked.
void TCommonCalendar::PaintFace(HDC DC, bool FocusedFace) {
  const TLayout l = Layout();
  TCanvas c;
  c.SetHandle(DC);
  c.Font()->Assign(Font());
  const TColor back = FColors[MCSC_BACKGROUND], text = FColors[MCSC_TEXT], titleBack = FColors[MCSC_TITLEBK],
               titleText = FColors[MCSC_TITLETEXT], monthBack = FColors[MCSC_MONTHBK],
               trailing = FColors[MCSC_TRAILINGTEXT];
  auto fill = [&](const TRect& r, TColor color) {
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(color);
    c.FillRect(r);
  };
  // The brush is cleared so that the text keeps the fill under it. Later fills and frames must
  // therefore set a solid brush again, as they do.
  auto centred = [&](const TRect& r, const std::string& s, TColor color) {
    c.Brush()->SetStyle(bsClear);
    c.Font()->SetColor(color);
    c.TextOut(r.Left + (r.Right - r.Left - c.TextWidth(s)) / 2, r.Top + (r.Bottom - r.Top - c.TextHeight(s)) / 2, s);
  };
  fill(Rect(0, 0, Width(), Height()), back);

  const Integer count = l.Columns * l.Rows;
  for (Integer k = 0; k < count; ++k) {
    const TPoint o = BlockOrigin(l, k);
    Word shownYear, shownMonth;
    MonthAt(k, shownYear, shownMonth);
    // Title band: month and year, the arrows in the first and in the last title of the first row.
    fill(TitleRect(k), titleBack);
    // Polygon outlines with the pen and fills with the brush, so both take the title's text colour
    // for a solid arrow.
    c.Pen()->SetColor(titleText);
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(titleText);
    for (bool prev : {true, false}) {
      if (prev ? k != 0 : k != l.Columns - 1) continue;
      const TRect b = prev ? PrevButtonRect() : NextButtonRect();
      const Integer cy = (b.Top + b.Bottom) / 2, h = (b.Bottom - b.Top) / 3, cx = (b.Left + b.Right) / 2;
      if (prev)
        c.Polygon({Point(cx - h / 2, cy), Point(cx + h / 2, cy - h), Point(cx + h / 2, cy + h)});
      else
        c.Polygon({Point(cx + h / 2, cy), Point(cx - h / 2, cy - h), Point(cx - h / 2, cy + h)});
    }
    centred(TitleMonthRect(k), FormatSettings.LongMonthNames[shownMonth - 1], titleText);
    centred(TitleYearRect(k), std::to_string(shownYear), titleText);

    // Weekday header and the days on the month colour.
    const Integer left = o.X + l.Left;
    fill(Rect(o.X, o.Y + l.TitleH, o.X + l.Width, o.Y + l.BlockH), monthBack);
    const Integer headerTop = o.Y + l.TitleH + 2;
    for (Integer col = 0; col < 7; ++col) {
      // FFirstDay counts from Monday and the names from Sunday, hence the extra 1. With Monday
      // first (0), column 0 takes index 1; with Sunday first (6), it takes index 0.
      const Integer dow = (FFirstDay + col + 1) % 7;  // index into the Sunday-first names
      centred(Rect(left + col * l.CellW, headerTop, left + (col + 1) * l.CellW, headerTop + l.CellH),
              FormatSettings.ShortDayNames[dow], titleBack);
    }
    c.Pen()->SetColor(text);
    c.MoveTo(left, o.Y + l.DaysTop - 2);
    c.LineTo(left + 7 * l.CellW, o.Y + l.DaysTop - 2);

    const TDateTime start = GridStart(k);
    for (Integer i = 0; i < 42; ++i) {
      const TDateTime d = start + i;
      const Integer row = i / 7, col = i % 7;
      const TRect cell = DayCellRect(row, col, k);
      Word y, m, dd;
      DecodeDate(d, y, m, dd);
      // A cell for which DecodeDate answers year 0 is left blank, without a week number, so that
      // no invalid date goes on.
      if (y == 0) continue;
      const bool current = y == shownYear && m == shownMonth;
      // Days of the month before stand in the first row alone, because GridStart goes back at most
      // seven days. A foreign day in a later row therefore belongs to the month after.
      const bool before = d < start + 7 && !current;
      if (l.WeekW > 0 && col == 0) {
        // ISO week of the row's Thursday.
        const TDateTime thursday = d - (DayOfWeek(d) + 5) % 7 + 3;
        // The week is counted in the year the Thursday falls in. For a row starting on Monday 30
        // December 2024 that is Thursday 2 January 2025, one day after 1 January: 1 / 7 + 1 gives
        // week 1.
        Word ty, tm, td;
        DecodeDate(thursday, ty, tm, td);
        const Integer week = static_cast<Integer>((thursday - EncodeDate(ty, 1, 1)) / 7) + 1;
        centred(Rect(o.X + kMargin, cell.Top, left, cell.Bottom), std::to_string(week), trailing);
      }
      // The neighbouring months' days only before the first month and after the last.
      if (!current && (before ? k != 0 : k != count - 1)) continue;
      const bool selected = d >= FSelStart && d <= FSelEnd;
      TColor color = current ? text : trailing;
      if (selected) {
        fill(cell, titleBack);
        color = monthBack;
      }
      const Integer slot = DayStateWord(y, m);
      // The lowest bit is the 1st, so the 5th tests bit 4. A month without a slot is drawn plain.
      const bool bold = slot >= 0 && dd <= 32 && (FDayState[static_cast<size_t>(slot)] >> (dd - 1)) & 1u;
      TFontStyles style = Font()->Style();
      if (bold) style.Include(fsBold);
      c.Font()->SetStyle(style);
      centred(cell, std::to_string(dd), color);
      // The style is put back at once, because the next row's week number is drawn before that row
      // sets a style of its own.
      c.Font()->SetStyle(Font()->Style());
      // Drawn after the number and the selection fill so that neither covers the frame. The solid
      // brush is needed again because centred left it clear.
      if (d == FToday && !(FStyle & MCS_NOTODAYCIRCLE)) {
        c.Brush()->SetStyle(bsSolid);
        c.Brush()->SetColor(clRed);
        c.FrameRect(cell);
      }
      if (selected && FocusedFace && d == FSelStart) c.DrawFocusRect(cell);
    }
  }

  if (!(FStyle & MCS_NOTODAY)) {
    const TRect r = TodayRect();
    Integer x = r.Left;
    if (!(FStyle & MCS_NOTODAYCIRCLE)) {
      c.Brush()->SetStyle(bsSolid);
      c.Brush()->SetColor(clRed);
      c.FrameRect(Rect(x, r.Top + 2, x + l.CellW - 4, r.Bottom - 2));
      // Moves the text past the sample frame; without the frame it starts at the left edge.
      x += l.CellW;
    }
    c.Brush()->SetStyle(bsClear);
    c.Font()->SetColor(text);
    c.TextOut(x, r.Top + (r.Bottom - r.Top - c.TextHeight("T")) / 2, "Today: " + DateToStr(FToday));
  }
  // Takes the caller's DC away from the canvas before the canvas goes out of scope.
  c.SetHandle(nullptr);
}

// ==== TDateTimePicker ==========================================================================================
namespace {
bool IsDatePart(const TDateTimeToken& T) {
  return T.Kind == TDateTimeTokenKind::Day || T.Kind == TDateTimeTokenKind::Month ||
         T.Kind == TDateTimeTokenKind::MonthName || T.Kind == TDateTimeTokenKind::Year;
}
bool IsMonthPart(const TDateTimeToken& T) {
  return T.Kind == TDateTimeTokenKind::Month || T.Kind == TDateTimeTokenKind::MonthName;
}
// The digits a part takes: a month name takes its month's number.
datetyping::TTypedPart TypedPartOf(const TDateTimeToken& T) {
  switch (T.Kind) {
    case TDateTimeTokenKind::Day: return datetyping::TTypedPart::Day;
    case TDateTimeTokenKind::Month:
    case TDateTimeTokenKind::MonthName: return datetyping::TTypedPart::Month;
    case TDateTimeTokenKind::Year:
      return T.Written.size() > 2 ? datetyping::TTypedPart::Year4 : datetyping::TTypedPart::Year2;
    default: return datetyping::TTypedPart::None;
  }
}
}  // namespace

TDateTimePicker::TDateTimePicker(TComponent* AOwner) : TWinControl(AOwner), FDateTime(::Date()) {
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 186, 21);
  UpdateText();
}

TDateTimePicker::~TDateTimePicker() = default;

TDateTime TDateTimePicker::Date() const { return std::floor(FDateTime); }

// Replaces the day and keeps the time of day: 45000.75 set to 45010 becomes 45010.75. Digits still
// being typed are dropped. OnChange is not raised; ChangeByUser and CloseUp do that for the user's
// changes.
void TDateTimePicker::SetDate(TDateTime V) {
  FTyped.clear();
  FDateTime = std::floor(V) + (FDateTime - std::floor(FDateTime));
  UpdateText();
}

// Another format may have its parts in another order or number, so the current part goes back to
// the first.
void TDateTimePicker::SetDateFormat(TDTDateFormat V) {
  FTyped.clear();
  FDateFormat = V;
  FPart = 0;
  UpdateText();
}

void TDateTimePicker::UpdateText() {
  TControl::SetTextBuf(FDateFormat == dfShort ? DateToStr(FDateTime)
                                              : FormatDateTime(FormatSettings.LongDateFormat, FDateTime));
  Invalidate();
}

// Answers the day, month and year parts in written order, with offsets into Shown; other tokens
// stay in the text but cannot be selected. Painting, mouse and keys all work from this list, and
// FPart is an index into it.
std::vector<TDateTimeToken> TDateTimePicker::EditableParts(std::string& Shown) const {
  std::vector<TDateTimeToken> tokens, parts;
  Shown = FormatDateTimeTokens(FDateFormat == dfShort ? FormatSettings.ShortDateFormat : FormatSettings.LongDateFormat,
                               FDateTime, FormatSettings, tokens);
  for (const TDateTimeToken& t : tokens)
    if (IsDatePart(t)) parts.push_back(t);
  if (!FTyped.empty() && FPart >= 0 && FPart < static_cast<Integer>(parts.size())) {
    // The digits typed so far stand in the current part's place.
    TDateTimeToken& p = parts[static_cast<size_t>(FPart)];
    // The later offsets shift by the difference in length, and p.Length is changed last because
    // the shift needs the old one. In "12/05/2024" with "1" typed for the second part, the text
    // becomes "12/1/2024" and the year's offset goes from 6 to 6 + 1 - 2 = 5.
    Shown.replace(p.Offset, p.Length, FTyped);
    for (size_t i = static_cast<size_t>(FPart) + 1; i < parts.size(); ++i) parts[i].Offset = parts[i].Offset + FTyped.size() - p.Length;
    p.Length = FTyped.size();
  }
  return parts;
}

// The way for typed and stepped dates to take effect. An invalid or unchanged date is just
// repainted, which restores the part where the typed digits stood. OnChange comes after SetDate,
// so a handler reads the new date.
void TDateTimePicker::ChangeByUser(Word Year, Word Month, Word Day) {
  TDateTime v = 0;
  if (!TryEncodeDate(Year, Month, Day, v) || v == Date()) {
    Invalidate();
    return;
  }
  SetDate(v);
  if (OnChange) OnChange(this);
}

// Stops at the first and last part instead of going round. Home and End use this by passing a step
// far larger than the number of parts. Without parts FPart is 0.
void TDateTimePicker::MovePart(Integer Step) {
  std::string shown;
  const Integer n = static_cast<Integer>(EditableParts(shown).size());
  FPart = std::clamp<Integer>(FPart + Step, 0, std::max<Integer>(n - 1, 0));
  Invalidate();
}

datetyping::TDateTypingRules TDateTimePicker::TypingRules(const std::vector<TDateTimeToken>& Parts) const {
  // Compares the first places of two kinds of part in the text, and is false when one of them is
  // missing. For "dd/mm/yyyy" the three order rules come out true; for "mm/dd/yyyy" DayBeforeMonth
  // is false.
  const auto before = [&](auto IsA, auto IsB) {
    size_t a = SIZE_MAX, b = SIZE_MAX;
    for (const TDateTimeToken& t : Parts) {
      if (IsA(t)) a = std::min(a, t.Offset);
      if (IsB(t)) b = std::min(b, t.Offset);
    }
    return a != SIZE_MAX && b != SIZE_MAX && a < b;
  };
  const auto isDay = [](const TDateTimeToken& t) { return t.Kind == TDateTimeTokenKind::Day; };
  const auto isYear = [](const TDateTimeToken& t) { return t.Kind == TDateTimeTokenKind::Year; };
  datetyping::TDateTypingRules r;
  r.Epoch = datetyping::EpochOfCenturyWindow(FormatSettings.TwoDigitYearCenturyWindow, CurrentYear());
  Word y, m, d;
  DecodeDate(FDateTime, y, m, d);
  r.ZeroYear = y;  // "0000" is no year: the year stays
  r.DayBeforeMonth = before(isDay, IsMonthPart);
  r.DayBeforeYear = before(isDay, isYear);
  r.MonthBeforeYear = before(IsMonthPart, isYear);
  return r;
}

// Forgets the run and its refused digit but leaves FTyped alone. Callers commit or clear the
// digits first: in the opposite order CommitTyped would no longer see the problem and would take
// digits that belong to a refused entry.
void TDateTimePicker::NewTypingRun() {
  FRun.Reset();
  FTip.Hide();
  Invalidate();
}

void TDateTimePicker::EnterDigit(Integer Digit) {
  std::string shown;
  const std::vector<TDateTimeToken> parts = EditableParts(shown);
  if (parts.empty()) return;
  FPart = std::clamp<Integer>(FPart, 0, static_cast<Integer>(parts.size()) - 1);
  if (!FRun.Problem().empty()) {
    // Nothing goes on from a refused digit until it is taken back.
    MessageBeep(0);
    return;
  }
  // TypeDigit starts from the date shown, so the fields that are not being typed keep their
  // values.
  datetyping::TTypedFields f;
  DecodeDate(FDateTime, f.Year, f.Month, f.Day);
  const datetyping::TDigitStep step =
      datetyping::TypeDigit(TypedPartOf(parts[static_cast<size_t>(FPart)]), FTyped, Digit, f, TypingRules(parts));
  // The run must learn of the step before the switch: the tip reads its message from FRun, and
  // MovePart then changes FPart.
  FRun.Typed(FPart, step);
  switch (step.Kind) {
    case datetyping::TDigitStep::Wait:
      // More digits may follow, so the date stays as it is and the digits are shown in the part's
      // place by EditableParts.
      FTyped = step.Digits;
      Invalidate();
      return;
    case datetyping::TDigitStep::Refused:
      MessageBeep(0);
      FTip.Show(this, FRun.Problem());
      Invalidate();
      return;
    case datetyping::TDigitStep::Done:
      FTyped.clear();
      ChangeByUser(f.Year, f.Month, f.Day);
      // Moves on even when the digits gave the date already shown, so typing a full date goes from
      // part to part without separators.
      MovePart(1);
      return;
  }
}

// Ends the current part with the digits typed so far; with none it does nothing, so it can be
// called before any move. FTyped is emptied before the date changes, so a commit started from an
// OnChange handler finds nothing left.
void TDateTimePicker::CommitTyped() {
  if (FTyped.empty()) return;
  std::string shown;
  const std::vector<TDateTimeToken> parts = EditableParts(shown);
  const std::string typed = FTyped;
  FTyped.clear();
  // The digits typed before a refused one make no date of their own.
  if (!FRun.Problem().empty() || FPart < 0 || FPart >= static_cast<Integer>(parts.size())) return Invalidate();
  datetyping::TTypedFields f;
  DecodeDate(FDateTime, f.Year, f.Month, f.Day);
  std::string problem;
  if (!datetyping::CommitDigits(TypedPartOf(parts[static_cast<size_t>(FPart)]), typed, f, TypingRules(parts), problem)) {
    if (!problem.empty()) {
      FRun.Refused(problem);
      FTip.Show(this, problem);
    }
    return Invalidate();
  }
  // A shorter month cuts the day: with 31 January 2024 shown, typing month 2 gives 29 February
  // 2024, not an invalid date.
  ChangeByUser(f.Year, f.Month, std::min(f.Day, DaysInAMonth(f.Year, f.Month)));
}

void TDateTimePicker::StepPart(Integer Step) {
  CommitTyped();
  NewTypingRun();
  std::string shown;
  const std::vector<TDateTimeToken> parts = EditableParts(shown);
  if (FPart < 0 || FPart >= static_cast<Integer>(parts.size())) return;
  const TDateTimeToken& p = parts[static_cast<size_t>(FPart)];
  Word y, m, d;
  DecodeDate(FDateTime, y, m, d);
  // Day and month go round (the last day up gives the 1st of the same month); the year does not.
  if (p.Kind == TDateTimeTokenKind::Day) {
    const Integer days = DaysInAMonth(y, m);
    // Adding days before the remainder keeps it from going negative. In a month of 31 days, 31 up
    // gives (30 + 1 + 31) % 31 + 1 = 1, and 1 down gives (0 - 1 + 31) % 31 + 1 = 31.
    d = static_cast<Word>((d - 1 + Step + days) % days + 1);
  } else if (IsMonthPart(p)) {
    m = static_cast<Word>((m - 1 + Step + 12) % 12 + 1);
  } else {
    y = static_cast<Word>(std::clamp<Integer>(y + Step, 1, 9999));
  }
  // A new month or year may be too short for the day: March 31st with the month stepped up becomes
  // April 30th.
  ChangeByUser(y, m, std::min(d, DaysInAMonth(y, m)));
}

void TDateTimePicker::DropDown() {
  if (DroppedDown()) return;
  // Typed digits are committed first, so the calendar opens on the date the user has just entered.
  CommitTyped();
  NewTypingRun();
  if (!FCalendar) FCalendar = new TPickerCalendar(this);
  // The event comes before the mark is set, so a date that the handler assigns is the one the
  // calendar opens on.
  if (OnDropDown) OnDropDown(this);
  FCalendar->SetMarked(FDateTime);
  FCalendar->Font()->Assign(Font());
  TPoint p = ClientToScreen({0, Height()});
  TRect r = Rect(p.X, p.Y, p.X + FCalendar->Width(), p.Y + FCalendar->Height());
  // Above the edit when there is no room below it.
  if (Screen && r.Bottom > Screen->Height()) OffsetRect(r, 0, -(FCalendar->Height() + Height()));
  FCalendar->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  FCalendar->HandleNeeded();
  // Shown without being activated: the picker keeps the focus and passes the keys on. HandleNeeded
  // comes first because this call needs the window.
  SetWindowPos(FCalendar->Handle(), HWND_TOPMOST, r.Left, r.Top, r.Width(), r.Height(),
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  FCalendar->SetVisible(true);
}

// Pick false drops the marked day. OnChange is raised just when the day differs from the one held,
// and OnCloseUp follows in either case, after the new date is in place.
void TDateTimePicker::CloseUp(bool Pick) {
  if (!DroppedDown()) return;
  FCalendar->SetVisible(false);
  TDateTime picked = FCalendar->Marked();
  if (Pick && picked != Date()) {
    SetDate(picked);
    if (OnChange) OnChange(this);
  }
  if (OnCloseUp) OnCloseUp(this);
}

Integer TDateTimePicker::DialogCode() {
  // While the calendar is open Enter and Escape belong to it, not to the form's buttons.
  return DLGC_WANTARROWS | (DroppedDown() ? DLGC_WANTALLKEYS : 0);
}

void TDateTimePicker::CNKeyDown(TMessage& M) {
  // Enter and Tab end the digits typed before the form acts on the key (its default button, the
  // next control), so that what it reads is the date the user typed.
  const Word k = static_cast<Word>(M.WParam);
  if (!DroppedDown() && (k == VK_RETURN || k == VK_TAB)) CommitTyped();
  TWinControl::CNKeyDown(M);
}

void TDateTimePicker::WMSetFocus(TMessage& M) {
  // The keys start at the first part.
  FTyped.clear();
  FPart = 0;
  NewTypingRun();
  Invalidate();
  TWinControl::WMSetFocus(M);
}

void TDateTimePicker::WMKillFocus(TMessage& M) {
  // Leaving the picker ends the digits typed, as Enter and Tab do, so they are not lost when the
  // focus moves by mouse.
  CommitTyped();
  FTip.Hide();  // the red frame stays while the refused digit's date is the one shown
  Invalidate();
  CloseUp(false);
  TWinControl::WMKillFocus(M);
}

void TDateTimePicker::DefaultHandler(TMessage& M) {
  switch (M.Msg) {
    case WM_LBUTTONDOWN: {
      // The focus must come before the part is chosen, because WMSetFocus sets FPart to 0 and
      // would undo the choice.
      if (CanFocus() && !Focused()) SetFocus();
      const Integer x = TWMMouse{M}.XPos();
      if (x >= ClientWidth() - kButtonWidth) {
        if (DroppedDown()) CloseUp(false);
        else DropDown();
        return;
      }
      // A press on the text selects the part under it (the last when right of the text).
      CommitTyped();
      NewTypingRun();
      std::string shown;
      const std::vector<TDateTimeToken> parts = EditableParts(shown);
      const TLogFont font = Font()->LogFont();
      // Starts with the last part for a press beyond the text; the loop then takes the first part
      // whose right edge lies past x. The 4 is the left margin of the text in PaintWindow.
      FPart = std::max<Integer>(static_cast<Integer>(parts.size()) - 1, 0);
      for (size_t i = 0; i < parts.size(); ++i)
        if (4 + TextMetrics().TextWidth(font, shown.substr(0, parts[i].Offset + parts[i].Length)) > x) {
          FPart = static_cast<Integer>(i);
          break;
        }
      Invalidate();
      return;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      Word k = static_cast<Word>(M.WParam);
      // Alt with an arrow arrives as WM_SYSKEYDOWN, which is why both messages are handled here.
      // The state of Alt separates opening and closing the calendar from stepping a part.
      const bool alt = GetKeyState(VK_MENU) < 0;
      if (DroppedDown()) {
        // Keys go on to the open calendar.
        if (k == VK_F4 || ((k == VK_UP || k == VK_DOWN) && alt)) CloseUp(true);
        else FCalendar->Perform(WM_KEYDOWN, M.WParam, M.LParam);
        return;
      }
      if (k == VK_F4 || (k == VK_DOWN && alt)) {
        DropDown();
        return;
      }
      if (alt) return;
      switch (k) {
        case VK_BACK: {
          // Backspace can lead back into a part that was already ended, so the run answers both
          // the part and its digits. Typing then goes on from there as if the part had not been
          // left.
          const datetyping::TDateTypingRun::TBackStep back = FRun.Backspace(FPart, FTyped);
          if (!back.Taken) {
            // Nothing typed to take back: as Left.
            CommitTyped();
            MovePart(-1);
            return;
          }
          FPart = back.Part;
          FTyped = back.Digits;
          FTip.Show(this, FRun.Problem());
          Invalidate();
          return;
        }
        case VK_LEFT:
        case VK_RIGHT:
          CommitTyped();
          NewTypingRun();
          MovePart(k == VK_LEFT ? -1 : 1);
          return;
        case VK_HOME:
        case VK_END:
          // Home and End move to the first and the last part, as in any text.
          CommitTyped();
          NewTypingRun();
          MovePart(k == VK_HOME ? -(1 << 20) : 1 << 20);
          return;
        case VK_UP: StepPart(1); return;
        case VK_DOWN: StepPart(-1); return;
        default: return;
      }
    }
    case WM_CHAR: {
      if (DroppedDown()) return;
      const char ch = static_cast<char>(M.WParam);
      if (ch >= '0' && ch <= '9') {
        EnterDigit(ch - '0');
        return;
      }
      if (!datetyping::IsSeparatorChar(ch)) return;
      // The run decides what a separator means from what was typed before it; here it is told just
      // whether digits are waiting.
      switch (FRun.Separator(!FTyped.empty())) {
        case datetyping::TDateTypingRun::TSeparatorStep::Refuse: MessageBeep(0); return;
        case datetyping::TDateTypingRun::TSeparatorStep::EndPart: {
          // The digits waiting end their part; Backspace may still take them back.
          const Integer part = FPart;
          const std::string typed = FTyped;
          CommitTyped();
          if (!FRun.Problem().empty()) return;  // they made no date: the part stays
          // Part and digits were copied above because CommitTyped empties FTyped. NewTypingRun is
          // not called here, since it would erase the record that Backspace needs.
          FRun.Committed(part, typed);
          MovePart(1);
          return;
        }
        case datetyping::TDateTypingRun::TSeparatorStep::PassOver: return;
        case datetyping::TDateTypingRun::TSeparatorStep::Untyped:
          // With nothing typed only Space moves on, as Right does.
          if (ch == ' ') {
            NewTypingRun();
            MovePart(1);
          }
          return;
      }
      return;
    }
    default: TWinControl::DefaultHandler(M); return;
  }
}

void TDateTimePicker::PaintWindow(HDC DC) {
  TRect r = ClientRect();
  FillColor(DC, r, Color());
  TRect e = r;
  DrawEdge(DC, &e, EDGE_SUNKEN, BF_RECT);
  TRect button = Rect(r.Right - kButtonWidth, 2, r.Right - 2, r.Bottom - 2);
  DrawFrameControl(DC, &button, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (ShowsEnabled() ? 0 : DFCS_INACTIVE));
  TRect tr = Rect(4, 2, r.Right - kButtonWidth - 2, r.Bottom - 2);
  const TColor textColor = ShowsEnabled() ? Font()->Color() : clGrayText;
  std::string shown;
  const std::vector<TDateTimeToken> parts = EditableParts(shown);
  // A refused digit: a red frame round the text while its date is the one shown.
  if (!FRun.Problem().empty()) datetyping::DrawTypingProblemFrame(DC, Rect(2, 2, r.Right - kButtonWidth, r.Bottom - 2));
  // Without the focus, or with the calendar open, no part is selected and the text is drawn in one
  // piece.
  if (!Focused() || DroppedDown() || FPart < 0 || FPart >= static_cast<Integer>(parts.size())) {
    DrawLine(DC, Font(), shown, tr, DT_LEFT, textColor);
    return;
  }
  // The focused picker shows its current part selected, so that one sees where the keys go.
  const TDateTimeToken& p = parts[static_cast<size_t>(FPart)];
  const TLogFont font = Font()->LogFont();
  // Widths are measured from the start of the text to both ends of the part, so the three pieces
  // join where the whole text would have them. Typed digits are already in the text, and the
  // selection covers just those.
  const Integer x0 = tr.Left + TextMetrics().TextWidth(font, shown.substr(0, p.Offset));
  const Integer x1 = tr.Left + TextMetrics().TextWidth(font, shown.substr(0, p.Offset + p.Length));
  FillColor(DC, Rect(x0 - 1, tr.Top + 2, std::min(x1 + 2, tr.Right), tr.Bottom - 2), clHighlight);
  DrawLine(DC, Font(), shown.substr(0, p.Offset), tr, DT_LEFT, textColor);
  DrawLine(DC, Font(), shown.substr(p.Offset, p.Length), Rect(x0, tr.Top, tr.Right, tr.Bottom), DT_LEFT, clHighlightText);
  DrawLine(DC, Font(), shown.substr(p.Offset + p.Length), Rect(x1, tr.Top, tr.Right, tr.Bottom), DT_LEFT, textColor);
}

// ==== TStatusBar ==============================================================================================
void TStatusPanel::SetText(const std::string& V) {
  if (V == FText) return;
  FText = V;
  Changed(false);
}
// A width moves the panels after it, so the change is reported for the whole collection and not
// for this item alone.
void TStatusPanel::SetWidth(Integer V) {
  FWidth = V;
  Changed(true);
}
void TStatusPanel::SetBevel(TStatusPanelBevel V) {
  FBevel = V;
  Changed(false);
}
void TStatusPanel::SetAlignment(TAlignment V) {
  FAlignment = V;
  Changed(false);
}

TStatusPanels::TStatusPanels(TStatusBar* Bar)
    : TOwnedCollection(Bar, CollectionItemClass<TStatusPanel>()), FBar(Bar) {
  PropName = "Panels";
}

// Repaints the whole bar whichever panel changed, since panel positions are worked out anew when
// painting.
void TStatusPanels::Update(TCollectionItem* Item) {
  TOwnedCollection::Update(Item);
  FBar->Invalidate();
}

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner), FPanels(std::make_unique<TStatusPanels>(this)) {
  SetColor(clBtnFace);
  SetBounds(0, 0, 200, 19);
  SetAlign(alBottom);
}

// The panels are destroyed while the bar is still complete, because their collection keeps a
// pointer to it and repaints through it.
TStatusBar::~TStatusBar() { FPanels.reset(); }

// Panels stand 2 pixels apart, and the last one stretches to the right edge whatever its width.
// With widths 50, 80 and 30 in a bar of 200, they cover 0 to 50, 52 to 132 and 134 to 200. Index
// must be a valid panel.
TRect TStatusBar::PanelRect(Integer Index) const {
  TRect c = ClientRect();
  Integer left = 0;
  for (Integer i = 0; i < Index; ++i) left += FPanels->Items(i)->Width() + 2;
  Integer right = Index == FPanels->Count() - 1 ? c.Right : left + FPanels->Items(Index)->Width();
  return Rect(left, 2, std::min(right, c.Right), c.Bottom);
}

void TStatusBar::PaintWindow(HDC DC) {
  FillColor(DC, ClientRect(), Color());
  for (Integer i = 0; i < FPanels->Count(); ++i) {
    TStatusPanel* p = FPanels->Items(i);
    TRect r = PanelRect(i);
    // A panel that starts at or beyond the right edge has no room, and those after it start
    // further right still, so drawing stops.
    if (r.Left >= r.Right) break;
    if (p->Bevel() != pbNone) {
      TRect e = r;
      DrawEdge(DC, &e, p->Bevel() == pbLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    }
    TRect t = Rect(r.Left + 2, r.Top + 1, r.Right - 2, r.Bottom - 1);
    Integer align = p->Alignment() == taCenter ? DT_CENTER : p->Alignment() == taRightJustify ? DT_RIGHT : DT_LEFT;
    DrawLine(DC, Font(), p->Text(), t, align, Font()->Color());
  }
}
