#include "framework/gui/ComCtrls.h"

#include "GuiTestSupport.h"
#include "framework/gui/StdCtrls.h"

namespace {

class DatePickerTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetClientWidth(400);
    Form->SetClientHeight(300);
    Picker = new TDateTimePicker(Form);
    Picker->SetParent(Form);
    Picker->SetBounds(10, 10, 120, 21);
    Picker->SetColor(clYellow);
    Picker->SetDate(EncodeDate(2026, 3, 15));
    Picker->OnChange = [this](TObject*) { Log.push_back("change " + DateToStr(Picker->Date())); };
    Picker->OnCloseUp = [this](TObject*) { Log.push_back("closeup"); };
    // Enter and Escape must reach the calendar, not these buttons.
    auto* ok = new TButton(Form);
    ok->SetParent(Form);
    ok->SetBounds(10, 200, 75, 25);
    ok->SetDefault(true);
    ok->OnClick = [this](TObject*) { Log.push_back("ok"); };
    auto* cancel = new TButton(Form);
    cancel->SetParent(Form);
    cancel->SetBounds(100, 200, 75, 25);
    cancel->Cancel = true;
    cancel->OnClick = [this](TObject*) { Log.push_back("cancel"); };
    Form->Show();
    Picker->SetFocus();
  }
  TForm* Form = nullptr;
  TDateTimePicker* Picker = nullptr;
  std::vector<std::string> Log;
};

TEST_F(DatePickerTest, ClickingTheButtonAndADayPicksItThenClosesUp) {
  EXPECT_EQ(Picker->Text(), "3/15/2026");
  EXPECT_TRUE(Log.empty());  // code setting the date fires nothing
  TGuiDriver::Click(Picker, 10, 10);  // on the text: no drop-down
  EXPECT_FALSE(Picker->DroppedDown());
  TGuiDriver::Click(Picker, Picker->ClientWidth() - 8, 10);
  ASSERT_TRUE(Picker->DroppedDown());
  TPickerCalendar* cal = Picker->Calendar();
  // A top-level window just under the edit, with the current day marked.
  EXPECT_EQ(cal->BoundsRect().TopLeft(), Picker->ClientToScreen({0, Picker->Height()}));
  EXPECT_EQ(cal->Marked(), EncodeDate(2026, 3, 15));
  TRect day15 = cal->DayRect(15);
  EXPECT_EQ(TGuiDriver::PixelAt(cal, day15.Left + 1, day15.Top + 1), ColorToRGB(clHighlight));
  TRect day20 = cal->DayRect(20);
  EXPECT_EQ(TGuiDriver::PixelAt(cal, day20.Left + 1, day20.Top + 1), ColorToRGB(clWindow));
  // 1 March 2026 is a Sunday: day 20 is the Friday of the third week.
  EXPECT_EQ(day20, Rect(5 * 24, (2 + 2) * 16, 6 * 24, (2 + 3) * 16));

  TGuiDriver::Click(cal, day20.Left + 3, day20.Top + 3);
  EXPECT_FALSE(Picker->DroppedDown());
  EXPECT_FALSE(cal->Visible());
  EXPECT_EQ(Picker->Date(), EncodeDate(2026, 3, 20));
  EXPECT_EQ(Picker->Text(), "3/20/2026");
  EXPECT_EQ(Log, (std::vector<std::string>{"change 3/20/2026", "closeup"}));

  // The header arrows page the month; picking the same day again only closes up.
  Log.clear();
  Picker->DropDown();
  TGuiDriver::Click(cal, 5, 5);
  EXPECT_EQ(cal->Marked(), EncodeDate(2026, 2, 20));
  TGuiDriver::Click(cal, 6 * 24 + 5, 5);
  TRect again = cal->DayRect(20);
  TGuiDriver::Click(cal, again.Left + 3, again.Top + 3);
  EXPECT_EQ(Picker->Date(), EncodeDate(2026, 3, 20));
  EXPECT_EQ(Log, (std::vector<std::string>{"closeup"}));
}

TEST_F(DatePickerTest, KeysMoveTheMarkEnterPicksEscapeCancels) {
  TGuiDriver::PressKey(VK_F4);
  ASSERT_TRUE(Picker->DroppedDown());
  struct TCase {
    Word Key;
    Word Y, M, D;
  } cases[] = {{VK_RIGHT, 2026, 3, 16}, {VK_DOWN, 2026, 3, 23}, {VK_NEXT, 2026, 4, 23},
               {VK_UP, 2026, 4, 16},    {VK_LEFT, 2026, 4, 15}, {VK_PRIOR, 2026, 3, 15},
               {VK_UP, 2026, 3, 8},     {VK_UP, 2026, 3, 1},    {VK_LEFT, 2026, 2, 28}};
  for (const TCase& c : cases) {
    TGuiDriver::PressKey(c.Key);
    EXPECT_EQ(Picker->Calendar()->Marked(), EncodeDate(c.Y, c.M, c.D)) << c.Key;
  }
  EXPECT_EQ(Picker->Date(), EncodeDate(2026, 3, 15));  // nothing picked yet
  TGuiDriver::PressKey(VK_RETURN);
  EXPECT_FALSE(Picker->DroppedDown());
  EXPECT_EQ(Picker->Date(), EncodeDate(2026, 2, 28));
  EXPECT_EQ(Log, (std::vector<std::string>{"change 2/28/2026", "closeup"}));

  Log.clear();
  TGuiDriver::PressKey(VK_DOWN, {ssAlt});
  ASSERT_TRUE(Picker->DroppedDown());
  TGuiDriver::PressKey(VK_RIGHT);
  TGuiDriver::PressKey(VK_ESCAPE);
  EXPECT_FALSE(Picker->DroppedDown());
  EXPECT_EQ(Picker->Date(), EncodeDate(2026, 2, 28));
  EXPECT_EQ(Log, (std::vector<std::string>{"closeup"}));

  // With the calendar shut, Enter and Escape are the form's again; the focus leaving closes it unpicked.
  Log.clear();
  TGuiDriver::PressKey(VK_RETURN);
  EXPECT_EQ(Log, (std::vector<std::string>{"ok"}));
  Log.clear();
  TGuiDriver::PressKey(VK_F4);
  TGuiDriver::PressKey(VK_RIGHT);
  TGuiDriver::PressKey(VK_TAB);
  EXPECT_FALSE(Picker->DroppedDown());
  EXPECT_EQ(Picker->Date(), EncodeDate(2026, 2, 28));
  EXPECT_EQ(Log, (std::vector<std::string>{"closeup"}));
}

TEST_F(DatePickerTest, SetDateLeavesTheTimeOfDayAndTheLongFormatShowsTheDayName) {
  Picker->SetDate(EncodeDate(2026, 3, 15) + 0.5);
  EXPECT_EQ(Picker->Date(), EncodeDate(2026, 3, 15));
  EXPECT_EQ(Picker->DateTime(), EncodeDate(2026, 3, 15));  // a date kind keeps the time it had
  Picker->SetDateFormat(dfLong);
  EXPECT_EQ(Picker->Text(), "Sunday, March 15, 2026");
  EXPECT_EQ(TGuiDriver::PixelAt(Picker, 30, 3), ColorToRGB(clYellow));
}


using StatusBarTest = GuiTest;

// The editor window's bottom: a status bar with a wide flat panel for hints, two lock panels and a flat
// grip panel, above it a two-pixel bevel line.
TEST_F(StatusBarTest, PanelsSitSideBySideInTheirBevelsAndRepaintOnAChange) {
  auto* f = new TForm(Application);
  f->SetClientWidth(500);
  f->SetClientHeight(200);
  auto* bar = new TStatusBar(f);
  bar->SetParent(f);
  auto* bevel = new TBevel(f);
  bevel->SetParent(f);
  bevel->Shape = bsTopLine;
  bevel->SetBounds(0, 100, 500, 2);
  struct TPanelDef {
    Integer Width;
    TStatusPanelBevel Bevel;
  } defs[] = {{300, pbNone}, {32, pbLowered}, {32, pbLowered}, {18, pbNone}};
  for (const TPanelDef& d : defs) {
    TStatusPanel* p = bar->Panels()->Add();
    p->SetWidth(d.Width);
    p->SetBevel(d.Bevel);
  }
  f->Show();
  EXPECT_EQ(bar->BoundsRect(), Rect(0, 200 - 19, 500, 200));  // aligned to the bottom
  EXPECT_EQ(bar->PanelRect(0), Rect(0, 2, 300, 19));
  EXPECT_EQ(bar->PanelRect(1), Rect(302, 2, 334, 19));
  EXPECT_EQ(bar->PanelRect(2), Rect(336, 2, 368, 19));
  EXPECT_EQ(bar->PanelRect(3), Rect(370, 2, 500, 19));  // the last reaches the right edge
  EXPECT_THROW(bar->Panels()->Items(4), EListError);

  const COLORREF face = ColorToRGB(clBtnFace), shadow = ColorToRGB(clBtnShadow), light = ColorToRGB(clBtnHighlight);
  EXPECT_EQ(TGuiDriver::PixelAt(bar, 0, 10), face);    // flat
  EXPECT_EQ(TGuiDriver::PixelAt(bar, 302, 10), shadow);  // sunken: shadow left, light right
  EXPECT_EQ(TGuiDriver::PixelAt(bar, 333, 10), light);
  EXPECT_EQ(TGuiDriver::PixelAt(f, 10, 100), shadow);  // the bevel line
  EXPECT_EQ(TGuiDriver::PixelAt(f, 10, 101), light);

  auto inkIn = [&](const TRect& r) {
    Integer n = 0;
    for (Integer y = r.Top + 2; y < r.Bottom - 2; ++y)
      for (Integer x = r.Left + 2; x < r.Right - 2; ++x) n += TGuiDriver::PixelAt(bar, x, y) != face;
    return n;
  };
  EXPECT_EQ(inkIn(bar->PanelRect(1)), 0);
  bar->Panels()->Items(1)->SetText("CAP");
  TGuiDriver::WaitIdle();
  EXPECT_GT(inkIn(bar->PanelRect(1)), 0);
  EXPECT_EQ(inkIn(bar->PanelRect(2)), 0);
  bar->Panels()->Items(1)->SetText("");
  TGuiDriver::WaitIdle();
  EXPECT_EQ(inkIn(bar->PanelRect(1)), 0);
  // A wider first panel pushes the others right.
  bar->Panels()->Items(0)->SetWidth(310);
  EXPECT_EQ(bar->PanelRect(1), Rect(312, 2, 344, 19));
}

}  // namespace
