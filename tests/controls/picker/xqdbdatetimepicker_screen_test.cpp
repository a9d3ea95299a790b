// The picker's drop-down calendar as a real window system shows it (run under Xvfb with Qt's xcb
// platform by the test_controls_picker/xvfb test; offscreen it checks the placement only): a separate
// top-level window at the computed screen position, stacked over the form, while the form keeps the
// focus window and the picker the keyboard focus.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "controls/picker/xqdbdatetimepicker.h"
#include "controls/picker/xqmonthcalendar.h"
#include "framework/gui/GuiTestSupport.h"
#include "tests/support/XSession.h"

namespace xqdbdatetimepicker_screen_test {
namespace {

TDateTime D(Word y, Word m, Word d) { return EncodeDate(y, m, d); }

class PickerOnScreenTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Clock_.SetNow(D(2024, 3, 12) + 0.5);
    Form = new TForm(Application);
    Form->SetBounds(40, 40, 940, 700);
    Middle = NewPicker(400, 250);
    Corner = NewPicker(Form->ClientWidth() - 130, Form->ClientHeight() - 40);
    Form->Show();
    TGuiDriver::WaitIdle();
    WaitForFocusWindow(Form);
  }
  void TearDown() override {
    delete Form;
    GuiTest::TearDown();
  }
  TxqDBDateTimePicker* NewPicker(Integer X, Integer Y) {
    auto* p = new TxqDBDateTimePicker(Form);
    p->SetParent(Form);
    p->SetBounds(X, Y, 120, 21);
    p->SetUnboundDataType(xqDTEdtDate);
    p->SetDate(D(2024, 3, 20));
    p->CalendarAttributes()->FirstDayOfWeek = xqdowSunday;
    p->CalendarAttributes()->Colors()->SetTitleBackColor(static_cast<TColor>(RGB(0, 128, 0)));
    return p;
  }
  TForm* Form = nullptr;
  TxqDBDateTimePicker* Middle = nullptr;
  TxqDBDateTimePicker* Corner = nullptr;
};

TEST_F(PickerOnScreenTest, CalendarsOpenAtTheirPlacesOverTheForm) {
  const bool xcb = TGuiDriver::PlatformName() == "xcb";
  for (TxqDBDateTimePicker* p : {Middle, Corner}) {
    const bool corner = p == Corner;
    SCOPED_TRACE(corner ? "near the bottom-right corner" : "in the middle");
    TGuiDriver::Click(p->Button(), p->Button()->Width() / 2, p->Button()->Height() / 2);
    TGuiDriver::WaitIdle();
    ASSERT_TRUE(p->GetDroppedDown());
    TxqPopupCalendar* cal = p->Calendar();
    EXPECT_EQ(cal->Parent(), nullptr);
    const TPoint o = p->ClientToScreen({0, 0});
    if (!corner) {
      EXPECT_EQ(cal->Top(), o.Y + p->Height() - 1);  // below
      EXPECT_EQ(cal->Left(), o.X + 1);
    } else {
      EXPECT_EQ(cal->Top(), o.Y - cal->Height());            // above, near the bottom
      EXPECT_EQ(cal->Left() + cal->Width(), o.X + p->Width());  // right edges aligned
    }
    EXPECT_TRUE(p->Focused());
    EXPECT_EQ(Screen->ActiveForm(), Form);
    if (xcb) {
      // The calendar paints once the server has mapped it.
      ASSERT_TRUE(TGuiDriver::WaitExposed(cal));
      EXPECT_TRUE(TGuiDriver::IsFocusWindow(Form));
      const std::string png =
          (std::filesystem::current_path() / (corner ? "picker_calendar_corner.png" : "picker_calendar_middle.png"))
              .string();
      const TGuiDriver::TPixels screen = TGuiDriver::GrabWholeScreen(png);
      ASSERT_EQ(screen.Width, 1024);
      EXPECT_TRUE(std::filesystem::exists(png));
      // The title band in its colour over the calendar's title rectangle, stacked over the form.
      const TRect title = cal->TitleRect();
      const COLORREF band = RGB(0, 128, 0);
      Integer inBand = 0, samples = 0;
      for (Integer x = title.Left + 2; x < title.Right - 2; x += 4) {
        const TPoint s = cal->ClientToScreen(Point(x, title.Top + 1));
        ++samples;
        if (screen.At(s.X, s.Y) == band) ++inBand;
      }
      EXPECT_GT(inBand, samples / 2);
      // The selected day (20 March: row 3, column 3 with Sunday first) is filled in the same colour.
      const TRect cell = cal->DayCellRect(3, 3);
      Integer marked = 0;
      for (Integer y = cell.Top; y < cell.Bottom; ++y)
        for (Integer x = cell.Left; x < cell.Right; ++x) {
          const TPoint s = cal->ClientToScreen(Point(x, y));
          if (screen.At(s.X, s.Y) == band) ++marked;
        }
      EXPECT_GT(marked, (cell.Right - cell.Left) * (cell.Bottom - cell.Top) / 4);
    }
    // A press outside closes it.
    TGuiDriver::Click(Form, 10, 10);
    TGuiDriver::WaitIdle();
    EXPECT_FALSE(p->GetDroppedDown());
  }
}

// A month calendar sized for three months, clicked with the mouse on a real X server (XTest through
// xdotool): the next button steps the view by three months, and a day of the third month shown is
// selected. Skipped offscreen.
TEST_F(PickerOnScreenTest, AThreeMonthCalendarTakesClicksOnItsButtonsAndItsLastMonth) {
  if (TGuiDriver::PlatformName() != "xcb") GTEST_SKIP() << "needs a real X server";
  auto* cal = new TxqMonthCalendar(Form);
  cal->SetParent(Form);
  cal->SetLeft(20);
  cal->SetTop(320);
  cal->SetFirstDayOfWeek(xqdowSunday);
  TRect one;
  cal->Perform(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&one));
  cal->SetWidth(3 * one.Right + 2);
  cal->SetDate(D(2024, 3, 10));
  TGuiDriver::WaitIdle();
  ASSERT_TRUE(TGuiDriver::WaitExposed(Form));
  ASSERT_EQ(cal->MonthCount(), 3);
  auto click = [&](const TRect& R) {
    const TPoint at = cal->ClientToScreen({(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2});
    EXPECT_EQ(std::system(("xdotool mousemove --sync " + std::to_string(at.X) + " " + std::to_string(at.Y) +
                           " click 1")
                              .c_str()),
              0);
    ASSERT_TRUE(xsession::ReadServerEventsSoFar([] { TGuiDriver::WaitIdle(); })) << "the click was never read";
    TGuiDriver::WaitIdle();
  };
  click(cal->NextButtonRect());
  EXPECT_DOUBLE_EQ(std::trunc(cal->Date()), D(2024, 8, 10));
  EXPECT_EQ(cal->ShownMonth(), 6);
  // 21 August, the third month's row 3, column 3 with Sunday first.
  click(cal->DayCellRect(3, 3, 2));
  EXPECT_DOUBLE_EQ(std::trunc(cal->Date()), D(2024, 8, 21));
  EXPECT_EQ(cal->ShownMonth(), 6);
}

}  // namespace
}  // namespace xqdbdatetimepicker_screen_test
