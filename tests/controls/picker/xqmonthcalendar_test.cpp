/*
 * Drives a month calendar on a shown form through its setters, key presses, mouse clicks and
 * window messages, then checks its date, limits, menus, colours and painting. One fixture builds
 * the form and calendar under a fixed clock and counts OnChange calls; a second derives from it,
 * fixes the first weekday and adds helpers that click the middle of a rectangle. Menu choices and
 * dialog answers are queued before the click that uses them, because the menu or box runs inside
 * that click. Change, beep and dialog counts accumulate, so tests reset them or compare with an
 * earlier reading.
 */
#include "controls/picker/xqmonthcalendar.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/gui/GuiTestSupport.h"
#include "framework/rtl/Exceptions.h"

namespace xqmonthcalendar_test {
namespace {

TDateTime D(Word y, Word m, Word d) { return EncodeDate(y, m, d); }

class MonthCalendarTest : public GuiTest {
 protected:
  // The clock is set before the calendar is created because the new calendar takes its date from
  // it: noon on 12 March 2024. Focus comes last, once the form is shown, since the key driver
  // names no target control.
  void SetUp() override {
    GuiTest::SetUp();
    Clock_.SetNow(D(2024, 3, 12) + 0.5);
    Form = new TForm(Application);
    Form->SetClientWidth(400);
    Form->SetClientHeight(300);
    Cal = new TxqMonthCalendar(Form);
    Cal->SetParent(Form);
    Cal->OnChange = [this](TObject*) { ++Changes; };
    Form->Show();
    Cal->SetFocus();
  }
  TForm* Form = nullptr;
  TxqMonthCalendar* Cal = nullptr;
  // Counts OnChange calls within one test. Code that loops over cases compares it with an earlier
  // reading or zeroes it through Prepare.
  Integer Changes = 0;
};

// The steps build on each other: each expected date or limit depends on what the calls before it
// left behind.
TEST_F(MonthCalendarTest, DateAndLimits) {
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2024, 3, 12) + 0.5);  // now
  // Only the day is compared: 0.1 and the present 0.5 lie on the same day, so the call leaves noon
  // in place.
  Cal->SetDate(D(2024, 3, 12) + 0.1);
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2024, 3, 12) + 0.5);  // same day: nothing
  Cal->SetDate(D(2024, 3, 20));
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2024, 3, 20) + 0.5);  // keeps the time of day
  Cal->SetMaxDate(D(2024, 3, 25));
  Cal->SetDate(D(2024, 3, 25) + 0.9);  // the maximum day is inside, whatever the time
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2024, 3, 25) + 0.5);
  try {
    Cal->SetDate(D(2024, 3, 26));
    ADD_FAILURE() << "no error";
  } catch (EDateTimeError& e) {
    EXPECT_EQ(e.Message, "Date exceeds maximum of 3/25/2024");
  }
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2024, 3, 25) + 0.5);
  // Each limit is checked against the other. A minimum of 26 March is refused with the maximum at
  // 25 March, and a maximum of 1 February is refused with the minimum at 1 March; the old maximum
  // survives the refusal.
  EXPECT_THROW(Cal->SetMinDate(D(2024, 3, 26)), EDateTimeError);
  Cal->SetMinDate(D(2024, 3, 1));
  EXPECT_THROW(Cal->SetMaxDate(D(2024, 2, 1)), EDateTimeError);
  EXPECT_DOUBLE_EQ(Cal->MaxDate(), D(2024, 3, 25));
  // ApplyDate clamps into the limits; the control refuses what lies outside them.
  Cal->ApplyDate(D(2024, 5, 1));
  // No half day is added here: unlike SetDate, ApplyDate does not carry the earlier time of day
  // over.
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2024, 3, 25));
  Cal->ApplyDate(D(2024, 1, 1));
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2024, 3, 1));
  // A pair of limits past the old ones is taken whole.
  Cal->SetLimits(D(2025, 1, 1), D(2025, 1, 31));
  // Setting the limits singly would fail at this point, as a minimum of 1 January 2025 lies above
  // the old maximum of 25 March 2024.
  Cal->ApplyDate(D(2025, 1, 15));
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2025, 1, 15));
  // Both limits gone: the control takes any day again.
  Cal->SetLimits(0, 0);
  Cal->ApplyDate(D(2030, 6, 1));
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2030, 6, 1));
  EXPECT_EQ(Changes, 0);  // setting the date from code fires nothing
}

// Keys from a date, with limits: the resulting date; at a limit the key stops without an error.
TEST_F(MonthCalendarTest, KeysMoveTheDateInsideTheLimits) {
  // A limit of 0 means none. Paging past a limit lands on it: 20 March plus a month is 20 April,
  // cut to the maximum of 10 April. Up and Down stay put instead: 5 March less seven days is 27
  // February, before the minimum, so the date remains 5 March.
  struct {
    const char* Name;
    TDateTime From, Min, Max;
    Word Key;
    TDateTime To;
  } const cases[] = {
      {"page up from 31 March", D(2024, 3, 31), 0, 0, VK_PRIOR, D(2024, 2, 29)},
      {"page up from 31 March 2023", D(2023, 3, 31), 0, 0, VK_PRIOR, D(2023, 2, 28)},
      {"page down from 31 January", D(2024, 1, 31), 0, 0, VK_NEXT, D(2024, 2, 29)},
      {"page down past the maximum", D(2024, 3, 20), 0, D(2024, 4, 10), VK_NEXT, D(2024, 4, 10)},
      {"page up past the minimum", D(2024, 3, 20), D(2024, 3, 1), 0, VK_PRIOR, D(2024, 3, 1)},
      {"page up from December's neighbour", D(2024, 1, 15), 0, 0, VK_PRIOR, D(2023, 12, 15)},
      {"left", D(2024, 3, 20), 0, 0, VK_LEFT, D(2024, 3, 19)},
      {"left at the minimum", D(2024, 3, 1), D(2024, 3, 1), 0, VK_LEFT, D(2024, 3, 1)},
      {"right at a maximum with a time", D(2024, 3, 25), 0, D(2024, 3, 25) + 0.75, VK_RIGHT, D(2024, 3, 25)},
      {"up within a week of the minimum", D(2024, 3, 5), D(2024, 3, 1), 0, VK_UP, D(2024, 3, 5)},
      {"down", D(2024, 3, 20), 0, 0, VK_DOWN, D(2024, 3, 27)},
      {"down past the maximum", D(2024, 3, 20), 0, D(2024, 3, 26), VK_DOWN, D(2024, 3, 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The previous row's limits must go before the new start date is set, or SetDate could raise:
    // 15 January 2024 follows a row whose minimum is 1 March.
    Cal->SetLimits(0, 0);
    Cal->SetDate(c.From);
    // A time of 06:00 makes the limit checks work on a date with a fraction; the result is
    // truncated before it is compared.
    Cal->SetTime(0.25);
    Cal->SetLimits(c.Min, c.Max);
    const Integer changes = Changes;
    TGuiDriver::PressKey(c.Key);
    EXPECT_DOUBLE_EQ(std::trunc(Cal->Date()), c.To);
    // A key stopped by a limit still fires OnChange once, even when the date stays the same, as
    // with Left at the minimum.
    EXPECT_EQ(Changes, changes + 1);
  }
}

TEST_F(MonthCalendarTest, MultiSelectRangeSwallowsPaging) {
  Cal->SetOptions({mdoMultiSelect});
  Cal->SetDate(D(2024, 3, 20));
  // Fatal on failure, because the paging checks mean nothing without a range of several days.
  ASSERT_TRUE(Cal->SetSelectionRange(D(2024, 3, 20), D(2024, 3, 22)));
  const Integer changes = Changes;
  TGuiDriver::PressKey(VK_PRIOR);
  EXPECT_EQ(Changes, changes);
  EXPECT_DOUBLE_EQ(Cal->FirstSelectedDate(), D(2024, 3, 20));
  EXPECT_DOUBLE_EQ(Cal->LastSelectedDate(), D(2024, 3, 22));
  // Shift+Right grows the range from the date.
  TGuiDriver::PressKey(VK_RIGHT, TShiftState{ssShift});
  EXPECT_DOUBLE_EQ(Cal->LastSelectedDate(), D(2024, 3, 23));
}

// Sends the day-state notification by hand and reads the answer back from the same structure: one
// bit mask per month, filled from OnCalcBoldDay.
TEST_F(MonthCalendarTest, BoldDaysAreAskedOncePerRealDay) {
  std::vector<std::string> asked;
  Cal->OnCalcBoldDay = [&](TObject*, TDateTime ADate, Integer Month, Integer Day, Integer Year, bool& Accept) {
    asked.push_back(std::to_string(Year) + "-" + std::to_string(Month) + "-" + std::to_string(Day));
    // The date argument and the separate year, month and day must describe the same day.
    EXPECT_DOUBLE_EQ(ADate, D(static_cast<Word>(Year), static_cast<Word>(Month), static_cast<Word>(Day)));
    Accept = Day == 15;
  };
  NMDAYSTATE n;
  n.nmhdr.code = MCN_GETDAYSTATE;
  n.stStart.wYear = 2023;
  n.stStart.wMonth = 12;
  n.stStart.wDay = 1;
  // Three months from the start date: December 2023 to February 2024.
  n.cDayState = 3;
  Cal->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  EXPECT_EQ(asked.size(), 31u + 31u + 29u);  // December, January, leap February
  EXPECT_EQ(asked.back(), "2024-2-29");
  ASSERT_NE(n.prgDayState, nullptr);
  // Day d sits in bit d - 1, so the accepted 15th sets bit 14 in each of the three masks.
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(n.prgDayState[i], 1u << 14);

  // More months than the buffer holds: asked for fourteen, answered for none.
  asked.clear();
  // The copy also holds the pointer from the first answer. It is cleared so that a null afterwards
  // proves no masks were handed out.
  NMDAYSTATE many = n;
  many.prgDayState = nullptr;
  many.cDayState = 15;
  Cal->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&many));
  EXPECT_EQ(many.prgDayState, nullptr);
  EXPECT_EQ(asked.front(), "2023-12-1");
  EXPECT_EQ(asked.back(), "2025-1-31");  // the fourteenth month
}

TEST_F(MonthCalendarTest, ColoursAssignAndReachTheControl) {
  Cal->CalColors()->SetTitleBackColor(clMaroon);
  // Asks the window itself, not the property, so this shows that the colour reached the control.
  // ColorToRGB turns the colour constant into the plain RGB value the message returns.
  EXPECT_EQ(Cal->Perform(MCM_GETCOLOR, MCSC_TITLEBK), static_cast<LRESULT>(ColorToRGB(clMaroon)));
  TxqDateTimeColors other(nullptr);
  other.SetTrailingTextColor(clTeal);
  Cal->SetCalColors(&other);
  EXPECT_EQ(Cal->CalColors()->TrailingTextColor(), clTeal);
  // Assigning replaces the whole set: the maroon title set earlier gives way to the title colour
  // of the source object, which was left at its default.
  EXPECT_EQ(Cal->CalColors()->TitleBackColor(), clActiveCaption);
  TxqPopupYearOptions wrong;
  // The message is checked as well as the type, hence a try block; ADD_FAILURE catches the case
  // where nothing is raised.
  try {
    Cal->CalColors()->Assign(&wrong);
    ADD_FAILURE() << "no error";
  } catch (EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a TxqPopupYearOptions to a TxqDateTimeColors");
  }
  try {
    Cal->CalColors()->Assign(nullptr);
    ADD_FAILURE() << "no error";
  } catch (EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a nil to a TxqDateTimeColors");
  }
}

TEST_F(MonthCalendarTest, AClickOnADayChangesTheDateAndTheSizeFitsOneMonth) {
  TRect req;
  Cal->Perform(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&req));
  EXPECT_GE(Cal->Width(), req.Right);
  EXPECT_GE(Cal->Height(), req.Bottom);
  Cal->SetWidth(10);
  EXPECT_EQ(Cal->Width(), std::max(155, req.Right));  // never below one month
  // The cell positions depend on the first weekday. With Sunday first, row 0 of March 2024 starts
  // on 25 February and row 3 on 17 March, so column 3 is the 20th; rows and columns count from 0.
  Cal->SetFirstDayOfWeek(xqdowSunday);
  const TRect cell = Cal->DayCellRect(3, 3);  // 20 March 2024 with Sunday first
  TGuiDriver::Click(Cal, cell.Left + 3, cell.Top + 3);
  EXPECT_DOUBLE_EQ(std::trunc(Cal->Date()), D(2024, 3, 20));
  EXPECT_EQ(Changes, 1);
  // Options do not re-create anything: the date and colours stay.
  Cal->CalColors()->SetTitleBackColor(clMaroon);
  Cal->SetOptions({mdoDayState, mdoWeekNumbers});
  EXPECT_DOUBLE_EQ(std::trunc(Cal->Date()), D(2024, 3, 20));
  EXPECT_EQ(Cal->Perform(MCM_GETCOLOR, MCSC_TITLEBK), static_cast<LRESULT>(ColorToRGB(clMaroon)));
}

// The calendar's own mouse handling: days outside the limits, the title buttons, the month and year
// menus with the Edit Year box, its wider mouse events and its copy painting.
class CalendarMouseTest : public MonthCalendarTest {
 protected:
  void SetUp() override {
    MonthCalendarTest::SetUp();
    Cal->SetLeft(10);
    Cal->SetTop(10);
    Cal->SetFirstDayOfWeek(xqdowSunday);
  }
  // Lifts the old limits before moving the date, so a start date outside them is not refused, then
  // sets the new ones. Changes is zeroed last, so tests can expect absolute counts.
  void Prepare(TDateTime Date, TDateTime Min, TDateTime Max) {
    Cal->SetLimits(0, 0);
    Cal->SetDate(Date);
    Cal->SetLimits(Min, Max);
    Changes = 0;
  }
  void ClickRect(const TRect& R) { TGuiDriver::Click(Cal, (R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2); }
  // Drops the time of day, which SetDate keeps from the fixture's clock.
  TDateTime Day() const { return std::trunc(Cal->Date()); }
};

TEST_F(CalendarMouseTest, ClicksKeepToTheLimits) {
  // Where is a function because the rectangle is asked for after Prepare has put the calendar on
  // the row's month. A click on a day outside the limits selects the limit silently, while a title
  // button that overshoots selects it and beeps: 10 April is past 5 April, so 5 April is chosen
  // with one beep.
  struct Row {
    const char* Name;
    TDateTime Date, Min, Max;
    std::function<TRect(TxqMonthCalendar*)> Where;
    TDateTime Expected;
    Integer Beeps;
  };
  auto next = [](TxqMonthCalendar* c) { return c->NextButtonRect(); };
  auto prev = [](TxqMonthCalendar* c) { return c->PrevButtonRect(); };
  const Row rows[] = {
      // Sunday first, March 2024: row 3, column 1 is 18 March, row 4, column 1 is 25 March.
      {"a day past MaxDate selects MaxDate", D(2024, 3, 10), 0, D(2024, 3, 20),
       [](TxqMonthCalendar* c) { return c->DayCellRect(4, 1); }, D(2024, 3, 20), 0},
      {"a day before MinDate selects MinDate", D(2024, 3, 10), D(2024, 3, 5), 0,
       [](TxqMonthCalendar* c) { return c->DayCellRect(0, 6); }, D(2024, 3, 5), 0},
      {"next moves a month", D(2024, 3, 10), 0, 0, next, D(2024, 4, 10), 0},
      {"next past MaxDate selects it and beeps", D(2024, 3, 10), 0, D(2024, 4, 5), next, D(2024, 4, 5), 1},
      {"next into the year 10000 beeps only", D(9999, 12, 15), 0, 0, next, D(9999, 12, 15), 1},
      {"previous from 31 March gives 29 February", D(2024, 3, 31), 0, 0, prev, D(2024, 2, 29), 0},
      {"previous from January gives December", D(2024, 1, 15), 0, 0, prev, D(2023, 12, 15), 0},
      {"previous before MinDate selects it and beeps", D(2024, 3, 10), D(2024, 2, 20), 0, prev, D(2024, 2, 20), 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Prepare(r.Date, r.Min, r.Max);
    const Integer beeps = Dialogs->BeepCount();
    EXPECT_NO_THROW(ClickRect(r.Where(Cal)));
    EXPECT_DOUBLE_EQ(Day(), r.Expected);
    EXPECT_EQ(Dialogs->BeepCount() - beeps, r.Beeps);
  }
}

// Three months across: the title buttons step by the three shown months and the month menu of the
// last title scrolls the view along to the chosen month.
TEST_F(CalendarMouseTest, SizedForThreeMonthsTheTitlesStepByThree) {
  TRect one;
  Cal->Perform(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&one));
  // Three times the width one month needs, plus two pixels to spare. The assertion that follows
  // guards the rest, which counts on three titles.
  Cal->SetWidth(3 * one.Right + 2);
  ASSERT_EQ(Cal->MonthCount(), 3);
  Prepare(D(2024, 3, 10), 0, 0);
  SYSTEMTIME range[2];
  // Reads the first and last visible month from the control as "first-last". Days of neighbouring
  // months in the outer grids do not count.
  auto shown = [&] {
    Cal->Perform(MCM_GETMONTHRANGE, GMR_VISIBLE, reinterpret_cast<LPARAM>(range));
    return std::to_string(range[0].wMonth) + "-" + std::to_string(range[1].wMonth);
  };
  EXPECT_EQ(shown(), "3-5");
  ClickRect(Cal->NextButtonRect());
  // Going forward, the date lands in the last month of the new view, June to August; going back,
  // it lands in the first, March. The day of the month is kept both times.
  EXPECT_DOUBLE_EQ(Day(), D(2024, 8, 10));
  EXPECT_EQ(shown(), "6-8");
  ClickRect(Cal->PrevButtonRect());
  EXPECT_DOUBLE_EQ(Day(), D(2024, 3, 10));
  EXPECT_EQ(shown(), "3-5");
  EXPECT_EQ(Changes, 2);
  // A day of the third month is clicked like any other.
  ClickRect(Cal->DayCellRect(2, 3, 2));  // Sunday first: 15 May
  EXPECT_DOUBLE_EQ(Day(), D(2024, 5, 15));
  EXPECT_EQ(shown(), "3-5");
  TGuiDriver::ChoosePopupItem(7);  // August, from May's title
  ClickRect(Cal->TitleMonthRect(2));
  ASSERT_EQ(TGuiDriver::PopupLog().size(), 1u);
  // Item 4 is May, the month of the clicked title. The mark stays where it was when the menu
  // opened, although August has been chosen since.
  EXPECT_TRUE(Cal->MonthPopupMenu()->Items()->Items(4)->Checked);
  EXPECT_DOUBLE_EQ(Day(), D(2024, 8, 15));
  // August was chosen from the third title, so the view moves until August stands third.
  EXPECT_EQ(shown(), "6-8");
}

TEST_F(CalendarMouseTest, MonthMenu) {
  Prepare(D(2024, 5, 15), D(2024, 3, 1), D(2024, 10, 31));
  TGuiDriver::ChoosePopupItem(7);  // August
  ClickRect(Cal->TitleMonthRect());
  ASSERT_EQ(TGuiDriver::PopupLog().size(), 1u);
  EXPECT_EQ(TGuiDriver::PopupLog().back().front(), "January");
  std::string enabled;
  // One character per month, January first. Limits of 1 March and 31 October leave items 2 to 9
  // enabled.
  for (Integer i = 0; i < 12; ++i) enabled += Cal->MonthPopupMenu()->Items()->Items(i)->Enabled ? '+' : '-';
  EXPECT_EQ(enabled, "--++++++++--");
  EXPECT_TRUE(Cal->MonthPopupMenu()->Items()->Items(4)->Checked);
  EXPECT_DOUBLE_EQ(Day(), D(2024, 8, 15));
  EXPECT_EQ(Changes, 1);

  // A menu closed without a choice: the next click on the same title only clears, the one after opens.
  TGuiDriver::ChoosePopupItem(-1);
  ClickRect(Cal->TitleMonthRect());
  // The log grows when a menu opens: the click after a real choice opened one at once, the click
  // after a dismissed menu adds nothing, and the third click opens again.
  EXPECT_EQ(TGuiDriver::PopupLog().size(), 2u);
  ClickRect(Cal->TitleMonthRect());
  EXPECT_EQ(TGuiDriver::PopupLog().size(), 2u);
  TGuiDriver::ChoosePopupItem(-1);
  ClickRect(Cal->TitleMonthRect());
  EXPECT_EQ(TGuiDriver::PopupLog().size(), 3u);
  EXPECT_FALSE(Cal->IsPopupMenuShowing());
}

TEST_F(CalendarMouseTest, YearMenuWithEditYear) {
  Prepare(D(2024, 3, 15), D(1995, 6, 1), D(2006, 2, 1));
  // Puts Edit Year and a separator in front of the years, so the item at index i is the year 1990
  // + i - 2: index 13 is 2001.
  Cal->PopupYearOptions()->ShowEditYear = true;
  TGuiDriver::ChoosePopupItem(13);  // 2001
  ClickRect(Cal->TitleYearRect());
  ASSERT_EQ(TGuiDriver::PopupLog().size(), 1u);
  const std::vector<std::string>& captions = TGuiDriver::PopupLog().back();
  ASSERT_EQ(captions.size(), 22u);
  EXPECT_EQ(captions[0], "Edit Year");
  EXPECT_EQ(captions[1], "-");
  EXPECT_EQ(captions[2], "1990");
  EXPECT_EQ(captions[21], "2009");
  TCalendarPopupMenu* menu = Cal->YearPopupMenu();
  ASSERT_NE(menu, nullptr);
  // Columns: Edit Year alone, then 1990.. and 2000.. in two columns of ten.
  std::string breaks, enabled;
  // Breaks are recorded for all items, but the enabled marks start at index 2 to leave out Edit
  // Year and the separator. Breaks fall at indexes 2 and 12, on 1990 and 2000.
  for (Integer i = 0; i < menu->Items()->Count(); ++i) {
    breaks += menu->Items()->Items(i)->Break == mbBarBreak ? '|' : '.';
    if (i >= 2) enabled += menu->Items()->Items(i)->Enabled ? '+' : '-';
  }
  EXPECT_EQ(breaks, "..|.........|.........");
  // 15 March of a year inside 1 June 1995 .. 1 February 2006: 1996 to 2005.
  EXPECT_EQ(enabled, "------++++++++++----");
  // The year item moved the date.
  EXPECT_DOUBLE_EQ(Day(), D(2001, 3, 15));
  EXPECT_EQ(Changes, 1);
}

// The year bounds follow from 15 March, the day being kept. With a minimum of 1 June 2000, 15
// March 2000 is too early, so the first valid year is 2001; with a maximum of 1 June 2030, 2030
// still fits. A refused year reopens the box with the nearest bound as its default: 1990 gives
// 2001, 2050 gives 2030.
TEST_F(CalendarMouseTest, EditYearBoxCaptionsAndPrompts) {
  struct Row {
    const char* Name;
    TDateTime Min, Max;
    std::vector<std::string> Answers;
    std::vector<std::string> Shown;  // caption | prompt | default, one per showing
    Integer Year;
  };
  const Row rows[] = {
      {"no limits", 0, 0, {"2030"}, {"Enter Valid Year| |2024"}, 2030},
      {"no limits, past 9999 asks again", 0, 0, {"10000", "2031"},
       {"Enter Valid Year| |2024", "Enter Valid Year| |9999"}, 2031},
      {"a maximum", 0, D(2030, 6, 1), {"2040", "2029"},
       {"Enter Valid Year (<=2030)|Enter New Year:|2024", "Enter Valid Year (<=2030)|Enter New Year:|2030"}, 2029},
      {"a minimum", D(2000, 6, 1), 0, {"1990", "2001"},
       {"Enter Valid Year (>=2001)|Enter New Year:|2024", "Enter Valid Year (>=2001)|Enter New Year:|2001"}, 2001},
      {"both", D(2000, 6, 1), D(2030, 6, 1), {"2050", "2010"},
       {"Enter Valid Year (2001-2030)||2024", "Enter Valid Year (2001-2030)|Enter New Year:|2030"}, 2010},
  };
  Cal->PopupYearOptions()->ShowEditYear = true;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Prepare(D(2024, 3, 15), r.Min, r.Max);
    ClickRect(Cal->DayCellRect(2, 5));  // 15 March: clears what the last menu left
    // The transcript keeps the dialogs of earlier rows, so reading starts at its present end.
    const size_t before = Dialogs->Transcript().size();
    for (const std::string& a : r.Answers) Dialogs->ExpectValue("", a);
    TGuiDriver::ChoosePopupItem(0);  // Edit Year
    ClickRect(Cal->TitleYearRect());
    std::vector<std::string> shown;
    for (size_t i = before; i < Dialogs->Transcript().size(); ++i) {
      const TDialogRequest& q = Dialogs->Transcript()[i].Request;
      shown.push_back(q.Caption + "|" + q.Text + "|" + q.Value);
    }
    EXPECT_EQ(shown, r.Shown);
    EXPECT_DOUBLE_EQ(Day(), D(static_cast<Word>(r.Year), 3, 15));
    // No answer is left over, so the box was shown as often as the row expects.
    EXPECT_EQ(Dialogs->Pending(), 0u);
  }
}

TEST_F(CalendarMouseTest, OwnMouseEventsAndSwallowedErrors) {
  Prepare(D(2024, 3, 10), 0, D(2024, 3, 20));
  std::vector<std::string> log;
  // These handlers get month, day and year of the day under the pointer after the usual
  // coordinates; the log turns them into year, month, day.
  Cal->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, Integer, Integer, Integer M, Integer Dd, Integer Y) {
    log.push_back("down " + std::to_string(Y) + "-" + std::to_string(M) + "-" + std::to_string(Dd));
  };
  Cal->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, Integer, Integer, Integer M, Integer Dd, Integer Y) {
    log.push_back("up " + std::to_string(Y) + "-" + std::to_string(M) + "-" + std::to_string(Dd));
  };
  ClickRect(Cal->DayCellRect(2, 3));  // 13 March
  ClickRect(Cal->DayCellRect(4, 1));  // 25 March, past the maximum: withheld from the control
  // The events report the day that was clicked, 25 March, even though the date stops at the
  // maximum of 20 March.
  EXPECT_EQ(log, (std::vector<std::string>{"down 2024-3-13", "up 2024-3-13", "down 2024-3-25", "up 2024-3-25"}));
  EXPECT_DOUBLE_EQ(Day(), D(2024, 3, 20));
  // An exception from OnMouseDown is swallowed and ends the press.
  Cal->OnMouseDown = [](TObject*, TMouseButton, TShiftState, Integer, Integer, Integer, Integer, Integer) {
    throw Exception("handler");
  };
  EXPECT_NO_THROW(ClickRect(Cal->NextButtonRect()));
  EXPECT_DOUBLE_EQ(Day(), D(2024, 3, 20));
}

TEST_F(CalendarMouseTest, BorderAndCopyPainting) {
  // Measured before the border is set: a single border takes one pixel from each side, two from
  // the width.
  const Integer before = Cal->ClientWidth();
  Cal->SetBorderStyle(bsSingle);
  EXPECT_TRUE(Cal->WindowStyle() & WS_BORDER);
  EXPECT_EQ(Cal->ClientWidth(), before - 2);
  // A copy shows the face: the title band in its colour, no focus.
  Cal->CalColors()->SetTitleBackColor(clMaroon);
  TBitmap bmp;
  // Fixes three bytes per pixel, which the 3 * x offsets into the scan line rely on.
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(Cal->Width(), Cal->Height());
  // The flag is set just around PaintTo, so the calendar returns to normal painting afterwards.
  Cal->ControlState.Include(csPaintCopy);
  Cal->PaintTo(bmp.Canvas()->Handle(), 0, 0);
  Cal->ControlState.Exclude(csPaintCopy);
  const TRect title = Cal->TitleRect();
  const Byte* line = static_cast<const Byte*>(bmp.ScanLine(title.Top + 2));
  const Integer x = title.Left + 40;
  // A 24-bit row stores blue, green, red, so the bytes are read in reverse to build the RGB value.
  EXPECT_EQ(RGB(line[3 * x + 2], line[3 * x + 1], line[3 * x]), ColorToRGB(clMaroon));
}

}  // namespace
}  // namespace xqmonthcalendar_test
