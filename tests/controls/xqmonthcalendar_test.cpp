/*
 * Drives a month calendar on a visible form through its setters, key presses, mouse clicks and
 * window messages, and checks the date it ends up with. The fixture fixes the clock before
 * creating the control, so the tests start at noon on 12 March 2024. A shared counter of OnChange
 * calls separates user input, which fires the event, from dates set in code, which do not. Limits,
 * multiple selection, bold days and colours are each tried on a fresh control.
 */
#include "controls/xqmonthcalendar.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/gui/GuiTestSupport.h"
#include "framework/rtl/Exceptions.h"

namespace {

// Gives midnight of the day, so an added fraction is the time: D(2024, 3, 12) + 0.5 is noon.
TDateTime D(Word y, Word m, Word d) { return EncodeDate(y, m, d); }

class MonthCalendarTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Must come before the control is created, since the calendar takes its starting date from the
    // clock.
    Clock_.SetNow(D(2024, 3, 12) + 0.5);
    Form = new TForm(Application);
    Form->SetClientWidth(400);
    Form->SetClientHeight(300);
    Cal = new TxqMonthCalendar(Form);
    Cal->SetParent(Form);
    Cal->OnChange = [this](TObject*) { ++Changes; };
    Form->Show();
    // Key presses in the tests need the calendar to have the focus, which it can take once the
    // form is shown.
    Cal->SetFocus();
  }
  TForm* Form = nullptr;
  TxqMonthCalendar* Cal = nullptr;
  Integer Changes = 0;
};

TEST_F(MonthCalendarTest, DateAndLimits) {
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2024, 3, 12) + 0.5);  // now
  Cal->SetDate(D(2024, 3, 12) + 0.1);
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2024, 3, 12) + 0.5);  // same day: nothing
  Cal->SetDate(D(2024, 3, 20));
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2024, 3, 20) + 0.5);  // keeps the time of day
  Cal->SetMaxDate(D(2024, 3, 25));
  Cal->SetDate(D(2024, 3, 25) + 0.9);  // the maximum day is inside, whatever the time
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2024, 3, 25) + 0.5);
  try {
    // One day past the maximum raises an error and leaves the date as it was. The try block is
    // there to check the message text too.
    Cal->SetDate(D(2024, 3, 26));
    ADD_FAILURE() << "no error";
  } catch (EDateTimeError& e) {
    EXPECT_EQ(e.Message, "Date exceeds maximum of 3/25/2024");
  }
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2024, 3, 25) + 0.5);
  // A minimum above the maximum is refused, and so is a maximum below the minimum further down.
  EXPECT_THROW(Cal->SetMinDate(D(2024, 3, 26)), EDateTimeError);
  Cal->SetMinDate(D(2024, 3, 1));
  EXPECT_THROW(Cal->SetMaxDate(D(2024, 2, 1)), EDateTimeError);
  EXPECT_DOUBLE_EQ(Cal->MaxDate(), D(2024, 3, 25));
  // ApplyDate clamps into the limits; the control refuses what lies outside them.
  Cal->ApplyDate(D(2024, 5, 1));
  // Unlike SetDate, ApplyDate does not keep the old time of day: the result is midnight, without
  // the 0.5.
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2024, 3, 25));
  Cal->ApplyDate(D(2024, 1, 1));
  EXPECT_DOUBLE_EQ(Cal->Date(), D(2024, 3, 1));
  // A pair of limits past the old ones is taken whole.
  Cal->SetLimits(D(2025, 1, 1), D(2025, 1, 31));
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
  // A limit of 0 means none. Paging moves by a month, shortens the day to fit (31 March to 29
  // February 2024) and stops on a limit. Up and Down instead stay put when a whole week does not
  // fit: 5 March less 7 days is 27 February, before the minimum of 1 March.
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
    // Lifts the previous case's limits first, as they could refuse this case's starting date.
    Cal->SetLimits(0, 0);
    Cal->SetDate(c.From);
    Cal->SetTime(0.25);
    Cal->SetLimits(c.Min, c.Max);
    const Integer changes = Changes;
    TGuiDriver::PressKey(c.Key);
    EXPECT_DOUBLE_EQ(std::trunc(Cal->Date()), c.To);
    // OnChange fires once for each key, even in the cases where the date stays the same.
    EXPECT_EQ(Changes, changes + 1);
  }
}

TEST_F(MonthCalendarTest, MultiSelectRangeSwallowsPaging) {
  Cal->SetOptions({mdoMultiSelect});
  Cal->SetDate(D(2024, 3, 20));
  ASSERT_TRUE(Cal->SetSelectionRange(D(2024, 3, 20), D(2024, 3, 22)));
  const Integer changes = Changes;
  // With three days selected, Page Up is ignored: neither the range nor the change count moves.
  TGuiDriver::PressKey(VK_PRIOR);
  EXPECT_EQ(Changes, changes);
  EXPECT_DOUBLE_EQ(Cal->FirstSelectedDate(), D(2024, 3, 20));
  EXPECT_DOUBLE_EQ(Cal->LastSelectedDate(), D(2024, 3, 22));
  // Shift+Right grows the range from the date.
  TGuiDriver::PressKey(VK_RIGHT, TShiftState{ssShift});
  EXPECT_DOUBLE_EQ(Cal->LastSelectedDate(), D(2024, 3, 23));
}

TEST_F(MonthCalendarTest, BoldDaysAreAskedOncePerRealDay) {
  std::vector<std::string> asked;
  Cal->OnCalcBoldDay = [&](TObject*, TDateTime ADate, Integer Month, Integer Day, Integer Year, bool& Accept) {
    asked.push_back(std::to_string(Year) + "-" + std::to_string(Month) + "-" + std::to_string(Day));
    EXPECT_DOUBLE_EQ(ADate, D(static_cast<Word>(Year), static_cast<Word>(Month), static_cast<Word>(Day)));
    Accept = Day == 15;
  };
  // Filled in the way the system control asks for day states: three months from December 2023,
  // sent straight to the calendar.
  NMDAYSTATE n;
  n.nmhdr.code = MCN_GETDAYSTATE;
  n.stStart.wYear = 2023;
  n.stStart.wMonth = 12;
  n.stStart.wDay = 1;
  n.cDayState = 3;
  Cal->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  EXPECT_EQ(asked.size(), 31u + 31u + 29u);  // December, January, leap February
  EXPECT_EQ(asked.back(), "2024-2-29");
  ASSERT_NE(n.prgDayState, nullptr);
  // Bit 0 stands for day 1, so the accepted day 15 sets bit 14 in each month.
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(n.prgDayState[i], 1u << 14);

  // More months than the buffer holds: asked for fourteen, answered for none.
  asked.clear();
  NMDAYSTATE many = n;
  // Cleared from the copied request, so that an answer to the oversized one would show.
  many.prgDayState = nullptr;
  many.cDayState = 15;
  Cal->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&many));
  EXPECT_EQ(many.prgDayState, nullptr);
  EXPECT_EQ(asked.front(), "2023-12-1");
  EXPECT_EQ(asked.back(), "2025-1-31");  // the fourteenth month
}

TEST_F(MonthCalendarTest, ColoursAssignAndReachTheControl) {
  Cal->CalColors()->SetTitleBackColor(clMaroon);
  // The control reports plain RGB, so the named colour is converted before comparing.
  EXPECT_EQ(Cal->Perform(MCM_GETCOLOR, MCSC_TITLEBK), static_cast<LRESULT>(ColorToRGB(clMaroon)));
  TxqDateTimeColors other(nullptr);
  other.SetTrailingTextColor(clTeal);
  Cal->SetCalColors(&other);
  EXPECT_EQ(Cal->CalColors()->TrailingTextColor(), clTeal);
  // Assigning takes over the whole set: the maroon set above gives way to the other object's
  // default.
  EXPECT_EQ(Cal->CalColors()->TitleBackColor(), clActiveCaption);
  TxqPopupYearOptions wrong;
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
  // Too small a width is raised to what one month needs, and to no less than 155.
  EXPECT_EQ(Cal->Width(), std::max(155, req.Right));  // never below one month
  Cal->SetFirstDayOfWeek(xqdowSunday);
  // Row and column count from 0. March 2024 begins on a Friday, so row 3 runs from the 17th to the
  // 23rd, and column 3 is Wednesday the 20th.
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

}  // namespace
