#include "framework/gui/ComCtrls.h"

#include <cstdlib>

#include "GuiTestSupport.h"
#include "support/TypedDateCases.h"
#include "framework/gui/StdCtrls.h"
#include "framework/gui/TextMetrics.h"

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

// Keys to the focused control: {L} {R} {U} {D} {B} {E} {T} stand for Left, Right, Up, Down,
// Backspace, Enter and Tab; every other character is typed.
void TypePickerKeys(const std::string& K) {
  for (size_t I = 0; I < K.size(); ++I) {
    if (K[I] != '{') {
      TGuiDriver::TypeText(std::string(1, K[I]));
      continue;
    }
    const char Name = K[I + 1];
    I += 2;
    TGuiDriver::PressKey(Name == 'L'   ? VK_LEFT
                         : Name == 'R' ? VK_RIGHT
                         : Name == 'U' ? VK_UP
                         : Name == 'D' ? VK_DOWN
                         : Name == 'B' ? VK_BACK
                         : Name == 'E' ? VK_RETURN
                                       : VK_TAB);
  }
}

// A date typed with the keys, part by part, from 3/15/2026 with the month part current.
TEST_F(DatePickerTest, DigitsTypeTheDatePartByPart) {
  struct TCase {
    const char* Keys;
    const char* Text;     // the date afterwards
    Integer Part;         // the current part afterwards (0 month, 1 day, 2 year)
    const char* Typed;    // digits still waiting in it
    Integer Beeps;
  } cases[] = {
      // The separators move on after digits that could take more, and are passed over after a
      // part that is done; without them a done part moves on by itself.
      {"12/15/2026", "12/15/2026", 2, "", 0},
      {"12152026", "12/15/2026", 2, "", 0},
      {"1/5/2026", "1/5/2026", 2, "", 0},
      {"/", "3/15/2026", 0, "", 0},
      {"1", "3/15/2026", 0, "1", 0},
      {"0", "3/15/2026", 0, "0", 0},
      {"09", "9/15/2026", 1, "", 0},
      {"1 3 ", "1/3/2026", 2, "", 0},
      // Enter and Tab end the digits that wait: a year of two digits falls in the window, one of
      // three stands as typed.
      {"12/15/26{E}", "12/15/2026", 2, "", 0},
      {"12/15/99{T}", "12/15/1999", 2, "", 0},
      {"7/4/5{E}", "7/4/2005", 2, "", 0},
      {"7/4/202{E}", "7/4/0202", 2, "", 0},
      {"1{E}", "1/15/2026", 0, "", 0},
      // A day the month has not is refused; the digit before it waits on, and nothing typed after it
      // counts until Backspace takes it back.
      {"2/30", "2/15/2026", 1, "3", 1},
      {"2/30/", "2/15/2026", 1, "3", 2},
      {"2/30{B}", "2/15/2026", 1, "3", 1},
      {"4/31", "4/15/2026", 1, "3", 1},
      {"2/29", "2/29/2028", 2, "", 0},
      {"2/29/2027", "2/29/2028", 2, "202", 1},
      {"{R}{R}0000", "3/15/2026", 2, "", 0},
      // Backspace takes back the digit typed last; with nothing typed it moves back as Left does.
      {"{R}{R}20{B}9", "3/15/2026", 2, "29", 0},
      {"12/16{B}", "12/16/2026", 1, "1", 0},
      {"{R}{B}", "3/15/2026", 0, "", 0},
      // Left and Right move between the parts, ending the digits that wait; Up and Down step the
      // current part round, the day within its month.
      {"{L}{L}", "3/15/2026", 0, "", 0},
      {"{R}{R}{R}{R}", "3/15/2026", 2, "", 0},
      {"{U}{U}", "5/15/2026", 0, "", 0},
      {"12{U}", "12/16/2026", 1, "", 0},
      {"{D}{R}{U}", "2/16/2026", 1, "", 0},
      {"1/31{L}{L}{U}{R}{U}", "2/1/2026", 1, "", 0},
      {"{R}{R}{U}{D}{D}", "3/15/2025", 2, "", 0},
  };
  for (const TCase& C : cases) {
    SCOPED_TRACE(C.Keys);
    dynamic_cast<TWinControl*>(Form->Controls(1))->SetFocus();
    Picker->SetDate(EncodeDate(2026, 3, 15));
    Picker->SetFocus();
    const Integer Beeps = Dialogs->BeepCount();
    TypePickerKeys(C.Keys);
    EXPECT_EQ(Picker->Text(), C.Text);
    EXPECT_EQ(Picker->CurrentPart(), C.Part);
    EXPECT_EQ(Picker->TypedDigits(), C.Typed);
    EXPECT_EQ(Dialogs->BeepCount() - Beeps, C.Beeps);
  }
}

// The table of typed dates the data-aware picker is run against too. A refused digit is shown in a
// tip under the field while the focus stays; leaving keeps the date typed before it, and the reason.
TEST_F(DatePickerTest, TypedDatesAsTheDataAwarePickerTakesThem) {
  auto* Ok = dynamic_cast<TWinControl*>(Form->Controls(1));
  for (const typeddates::TTypedDateCase& C : typeddates::TypedDateCases()) {
    SCOPED_TRACE(C.Keys);
    Ok->SetFocus();
    Picker->SetDate(EncodeDate(2026, 3, 15));
    Picker->SetFocus();
    typeddates::TypeDateKeys(C.Keys);
    EXPECT_EQ(Picker->TypingProblemShown(), Picker->TypingProblem());
    Ok->SetFocus();
    EXPECT_EQ(Picker->TypingProblem(), C.Problem);
    EXPECT_EQ(Picker->TypingProblemShown(), "");
    EXPECT_EQ(DateToStr(Picker->Date()), DateToStr(EncodeDate(C.Year, C.Month, C.Day)));
  }
}

// A refused digit frames the field in red, also after the focus left (the date shown is not the one
// typed); entering the field again starts afresh.
TEST_F(DatePickerTest, ARefusedDigitFramesTheFieldInRed) {
  const COLORREF Red = ColorToRGB(clRed);
  EXPECT_NE(TGuiDriver::PixelAt(Picker, 2, 10), Red);
  TypePickerKeys("13");
  EXPECT_EQ(TGuiDriver::PixelAt(Picker, 2, 10), Red);
  dynamic_cast<TWinControl*>(Form->Controls(1))->SetFocus();
  EXPECT_EQ(TGuiDriver::PixelAt(Picker, 2, 10), Red);
  EXPECT_EQ(Picker->Date(), EncodeDate(2026, 3, 15));
  Picker->SetFocus();
  EXPECT_NE(TGuiDriver::PixelAt(Picker, 2, 10), Red);
  EXPECT_EQ(Picker->TypingProblem(), "");
}

// Each typed change is a change of the date; Enter ends the digits first and is then the form's
// (its default button), Tab ends them and the focus moves on. The long format takes the month by
// its number and passes over the day's name.
TEST_F(DatePickerTest, TypedDatesChangeAndEnterAndTabEndTheEntry) {
  TGuiDriver::TypeText("12/1");
  EXPECT_EQ(Log, (std::vector<std::string>{"change 12/15/2026"}));
  TGuiDriver::PressKey(VK_RETURN);
  EXPECT_EQ(Log, (std::vector<std::string>{"change 12/15/2026", "change 12/1/2026", "ok"}));
  EXPECT_EQ(Picker->Date(), EncodeDate(2026, 12, 1));
  Log.clear();
  TGuiDriver::TypeText("2");  // into the day, which may still take a digit
  TGuiDriver::PressKey(VK_TAB);
  EXPECT_FALSE(Picker->Focused());
  EXPECT_EQ(Picker->Date(), EncodeDate(2026, 12, 2));
  EXPECT_EQ(Log, (std::vector<std::string>{"change 12/2/2026"}));

  Picker->SetDateFormat(dfLong);
  Picker->SetFocus();
  TGuiDriver::TypeText("12");
  TGuiDriver::TypeText("25");
  EXPECT_EQ(Picker->Text(), "Friday, December 25, 2026");
  EXPECT_EQ(Picker->CurrentPart(), 2);
  // The calendar drops down on the date typed so far.
  TGuiDriver::TypeText("20");
  TGuiDriver::PressKey(VK_F4);
  ASSERT_TRUE(Picker->DroppedDown());
  EXPECT_EQ(Picker->Calendar()->Marked(), EncodeDate(2020, 12, 25));
  TGuiDriver::PressKey(VK_ESCAPE);
}

// The focused picker shows its current part selected, the typed digits in its place; a press on the
// text makes the part under it current. The focus leaving repaints it plain, as the window shows it
// (read without painting it anew).
TEST_F(DatePickerTest, TheFocusedPickerShowsItsCurrentPartSelected) {
  const TLogFont Font = Picker->Font()->LogFont();
  const auto X = [&](const std::string& Before) { return 4 + TextMetrics().TextWidth(Font, Before); };
  const auto Mid = [&](const std::string& Before, const std::string& Part) { return (X(Before) + X(Before + Part)) / 2; };
  // Above the digits, inside the selection's band.
  const auto Shown = [&](Integer At) {
    TGuiDriver::WaitIdle();
    const TGuiDriver::TPixels P = TGuiDriver::GrabShownPixels(Form);
    EXPECT_FALSE(P.Colors.empty());
    return P.At(Picker->Left() + At, Picker->Top() + 5);
  };
  // "3/15/2026": the month selected, the day not.
  EXPECT_EQ(Shown(Mid("", "3")), ColorToRGB(clHighlight));
  EXPECT_EQ(Shown(Mid("3/", "15")), ColorToRGB(clYellow));
  TGuiDriver::Click(Picker, Mid("3/15/", "2026"), 10);
  EXPECT_EQ(Picker->CurrentPart(), 2);
  EXPECT_EQ(Shown(Mid("", "3")), ColorToRGB(clYellow));
  EXPECT_EQ(Shown(Mid("3/15/", "2026")), ColorToRGB(clHighlight));
  // Typed digits show in the part's place: "3/15/2" with the "2" selected.
  TGuiDriver::TypeText("2");
  EXPECT_EQ(Shown(Mid("3/15/", "2")), ColorToRGB(clHighlight));
  EXPECT_EQ(Shown(X("3/15/2") + 4), ColorToRGB(clYellow));
  TGuiDriver::TypeText("030");
  EXPECT_EQ(Picker->Date(), EncodeDate(2030, 3, 15));
  TGuiDriver::Click(Picker, Mid("3/", "15"), 10);
  EXPECT_EQ(Picker->CurrentPart(), 1);
  TGuiDriver::TypeText("9");
  EXPECT_EQ(Picker->Date(), EncodeDate(2030, 3, 9));
  dynamic_cast<TWinControl*>(Form->Controls(1))->SetFocus();
  EXPECT_EQ(Shown(Mid("", "3")), ColorToRGB(clYellow));
  Picker->SetFocus();
  EXPECT_EQ(Shown(Mid("", "3")), ColorToRGB(clHighlight));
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

// ==== The month calendar control ====================================================================
namespace {

// A calendar that records its notifications and can answer the day-state request.
class TNotedCalendar : public TCommonCalendar {
  FW_CLASS(TNotedCalendar, TCommonCalendar)
 public:
  using TCommonCalendar::TCommonCalendar;
  std::vector<std::string> Notes;
  DWORD Bold[14] = {};
  void CNNotify(TMessage& M) override {
    auto* h = reinterpret_cast<NMHDR*>(M.LParam);
    if (h->code == MCN_SELCHANGE) {
      auto* n = reinterpret_cast<NMSELCHANGE*>(M.LParam);
      Notes.push_back("sel " + DateToStr(SystemTimeToDateTime(n->stSelStart)) + "-" +
                      DateToStr(SystemTimeToDateTime(n->stSelEnd)));
    } else if (h->code == MCN_GETDAYSTATE) {
      auto* n = reinterpret_cast<NMDAYSTATE*>(M.LParam);
      Notes.push_back("daystate " + DateToStr(SystemTimeToDateTime(n->stStart)) + " x" + std::to_string(n->cDayState));
      n->prgDayState = Bold;
    }
  }
};

class CommonCalendarTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Clock_.SetNow(EncodeDate(2024, 3, 12) + 0.5);
    Form = new TForm(Application);
    Form->SetClientWidth(400);
    Form->SetClientHeight(300);
    Cal = new TNotedCalendar(Form);
    Cal->SetParent(Form);
    Cal->SetLeft(10);
    Cal->SetTop(10);
    Form->Show();
  }
  static SYSTEMTIME ST(Word y, Word m, Word d) {
    SYSTEMTIME st;
    DateTimeToSystemTime(EncodeDate(y, m, d), st);
    return st;
  }
  UINT Hit(TPoint P, SYSTEMTIME* st = nullptr) {
    MCHITTESTINFO info;
    info.pt = P;
    Cal->Perform(MCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
    if (st) *st = info.st;
    return info.uHit;
  }
  static TPoint Centre(const TRect& R) { return Point((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2); }
  TForm* Form = nullptr;
  TNotedCalendar* Cal = nullptr;
};

TEST_F(CommonCalendarTest, SelectionRangeAndMonthMessages) {
  SYSTEMTIME st;
  ASSERT_EQ(Cal->Perform(MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&st)), 1);
  EXPECT_EQ(SystemTimeToDateTime(st), EncodeDate(2024, 3, 12));  // today
  SYSTEMTIME range[2] = {ST(2024, 3, 1), ST(2024, 4, 10)};
  EXPECT_EQ(Cal->Perform(MCM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range)), 1);
  SYSTEMTIME outside = ST(2024, 4, 11), inside = ST(2024, 4, 10);
  EXPECT_EQ(Cal->Perform(MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&outside)), 0);  // refused
  EXPECT_EQ(Cal->Perform(MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&inside)), 1);
  EXPECT_EQ(Cal->ShownMonth(), 4);
  SYSTEMTIME shown[2];
  EXPECT_EQ(Cal->Perform(MCM_GETMONTHRANGE, GMR_VISIBLE, reinterpret_cast<LPARAM>(shown)), 1);
  EXPECT_EQ(SystemTimeToDateTime(shown[0]), EncodeDate(2024, 4, 1));
  EXPECT_EQ(SystemTimeToDateTime(shown[1]), EncodeDate(2024, 4, 30));
  EXPECT_EQ(Cal->Perform(MCM_GETMONTHDELTA), 1);
  EXPECT_TRUE(Cal->Notes.empty());  // code moving the selection notifies nobody

  // Colours answer the old one; the minimum rectangle is one month at the font.
  EXPECT_EQ(Cal->Perform(MCM_SETCOLOR, MCSC_TITLEBK, clGreen), static_cast<LRESULT>(clActiveCaption));
  EXPECT_EQ(Cal->Perform(MCM_GETCOLOR, MCSC_TITLEBK), static_cast<LRESULT>(clGreen));
  EXPECT_EQ(Cal->Perform(MCM_SETCOLOR, 6, clGreen), -1);
  TRect req;
  EXPECT_EQ(Cal->Perform(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&req)), 1);
  EXPECT_EQ(req.Right, Cal->Width());
  EXPECT_EQ(req.Bottom, Cal->Height());
  Cal->SetCalendarStyle(MCS_NOTODAY);
  TRect smaller;
  Cal->Perform(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&smaller));
  EXPECT_LT(smaller.Bottom, req.Bottom);

  // Multi-select: ranges up to the maximum count; GETCURSEL is for single selection.
  Cal->SetCalendarStyle(MCS_MULTISELECT);
  EXPECT_EQ(Cal->Perform(MCM_SETMAXSELCOUNT, 3), 1);
  SYSTEMTIME three[2] = {ST(2024, 3, 20), ST(2024, 3, 22)}, four[2] = {ST(2024, 3, 20), ST(2024, 3, 23)};
  EXPECT_EQ(Cal->Perform(MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(four)), 0);
  EXPECT_EQ(Cal->Perform(MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(three)), 1);
  SYSTEMTIME got[2];
  EXPECT_EQ(Cal->Perform(MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(got)), 1);
  EXPECT_EQ(SystemTimeToDateTime(got[1]), EncodeDate(2024, 3, 22));
  EXPECT_EQ(Cal->Perform(MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(got)), 0);
}

TEST_F(CommonCalendarTest, HitTestTellsTheZonesApart) {
  // March 2024 with Sunday first: 1 March is a Friday, so the first row starts on 25 February.
  Cal->Perform(MCM_SETFIRSTDAYOFWEEK, 0, 6);
  SYSTEMTIME st;
  EXPECT_EQ(Hit(Centre(Cal->PrevButtonRect())), MCHT_TITLEBTNPREV);
  EXPECT_EQ(Hit(Centre(Cal->NextButtonRect())), MCHT_TITLEBTNNEXT);
  EXPECT_EQ(Hit(Centre(Cal->TitleMonthRect()), &st), MCHT_TITLEMONTH);
  EXPECT_EQ(st.wMonth, 3);
  EXPECT_EQ(st.wDay, 0);  // no day off the days
  EXPECT_EQ(Hit(Centre(Cal->TitleYearRect()), &st), MCHT_TITLEYEAR);
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(Hit(Point(Cal->TitleMonthRect().Left - 3, 5)), MCHT_TITLEBK);
  const TRect firstCell = Cal->DayCellRect(0, 0);
  EXPECT_EQ(Hit(Point(firstCell.Left + 2, firstCell.Top - 8), &st), MCHT_CALENDARDAY);
  EXPECT_EQ(st.wDay, 0);
  EXPECT_EQ(Hit(Centre(firstCell), &st), MCHT_CALENDARDATEPREV);
  EXPECT_EQ(SystemTimeToDateTime(st), EncodeDate(2024, 2, 25));
  EXPECT_EQ(Hit(Centre(Cal->DayCellRect(0, 5)), &st), MCHT_CALENDARDATE);
  EXPECT_EQ(SystemTimeToDateTime(st), EncodeDate(2024, 3, 1));
  EXPECT_EQ(Hit(Centre(Cal->DayCellRect(5, 6)), &st), MCHT_CALENDARDATENEXT);
  EXPECT_EQ(SystemTimeToDateTime(st), EncodeDate(2024, 4, 6));
  EXPECT_EQ(Hit(Centre(Cal->TodayRect())), MCHT_TODAYLINK);
  EXPECT_EQ(Hit(Point(1, Cal->Height() - 2)), MCHT_CALENDARBK);
  EXPECT_EQ(Hit(Point(-1, 5)), MCHT_NOWHERE);
  Cal->SetCalendarStyle(MCS_WEEKNUMBERS);
  EXPECT_EQ(Hit(Point(6, Centre(Cal->DayCellRect(1, 0)).Y)), MCHT_CALENDARWEEKNUM);
  // Monday first moves the columns.
  Cal->Perform(MCM_SETFIRSTDAYOFWEEK, 0, 0);
  EXPECT_EQ(Hit(Centre(Cal->DayCellRect(0, 4)), &st), MCHT_CALENDARDATE);
  EXPECT_EQ(SystemTimeToDateTime(st), EncodeDate(2024, 3, 1));
}

TEST_F(CommonCalendarTest, ClicksNotifyAndDayStatesAreAskedForThreeMonths) {
  Cal->Perform(MCM_SETFIRSTDAYOFWEEK, 0, 6);
  Cal->Bold[1] = 1u << 14;  // 15 March
  Cal->SetCalendarStyle(MCS_DAYSTATE);
  ASSERT_EQ(Cal->Notes.size(), 1u);
  EXPECT_EQ(Cal->Notes[0], "daystate 2/1/2024 x3");
  TGuiDriver::Click(Cal, Centre(Cal->DayCellRect(2, 3)).X, Centre(Cal->DayCellRect(2, 3)).Y);  // 13 March
  EXPECT_EQ(Cal->Notes.back(), "sel 3/13/2024-3/13/2024");
  TGuiDriver::Click(Cal, Centre(Cal->DayCellRect(5, 0)).X, Centre(Cal->DayCellRect(5, 0)).Y);  // 31 March
  EXPECT_EQ(Cal->Notes.back(), "sel 3/31/2024-3/31/2024");
  TGuiDriver::Click(Cal, Centre(Cal->NextButtonRect()).X, Centre(Cal->NextButtonRect()).Y);
  EXPECT_EQ(Cal->ShownMonth(), 4);
  EXPECT_EQ(Cal->Notes[Cal->Notes.size() - 2], "daystate 3/1/2024 x3");  // the new neighbours
  EXPECT_EQ(Cal->Notes.back(), "sel 4/30/2024-4/30/2024");
}

// Sized for two months across and two down, the calendar shows four from the first shown on: the
// messages answer for all of them, each title names its own month, the neighbouring months' days
// show only before the first and after the last, a selection outside the view scrolls the least,
// and the title buttons move by the four months.
TEST_F(CommonCalendarTest, SizedForMoreItShowsAsManyMonthsAsFit) {
  Cal->Perform(MCM_SETFIRSTDAYOFWEEK, 0, 6);
  Cal->SetCalendarStyle(MCS_DAYSTATE);
  TRect one;
  Cal->Perform(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&one));
  const Integer todayLine = Cal->Height() - Cal->TodayRect().Top + 3;
  Cal->SetBounds(0, 0, 2 * one.Right + 5, 2 * (one.Bottom - todayLine) + todayLine + 3);
  ASSERT_EQ(Cal->MonthCount(), 4);
  EXPECT_EQ(Cal->MonthColumns(), 2);
  EXPECT_EQ(Cal->Notes.back(), "daystate 2/1/2024 x6");
  SYSTEMTIME shown[2];
  EXPECT_EQ(Cal->Perform(MCM_GETMONTHRANGE, GMR_VISIBLE, reinterpret_cast<LPARAM>(shown)), 4);
  EXPECT_EQ(SystemTimeToDateTime(shown[0]), EncodeDate(2024, 3, 1));
  EXPECT_EQ(SystemTimeToDateTime(shown[1]), EncodeDate(2024, 6, 30));
  EXPECT_EQ(Cal->Perform(MCM_GETMONTHDELTA), 4);
  // The minimum stays one month.
  TRect req;
  Cal->Perform(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&req));
  EXPECT_EQ(req, one);

  SYSTEMTIME st;
  EXPECT_EQ(Hit(Centre(Cal->TitleMonthRect(3)), &st), MCHT_TITLEMONTH);
  EXPECT_EQ(st.wMonth, 6);
  EXPECT_EQ(Hit(Centre(Cal->TitleYearRect(1)), &st), MCHT_TITLEYEAR);
  EXPECT_EQ(st.wMonth, 4);
  // The next button sits in April's title (the end of the first row), none in March's right corner.
  EXPECT_GT(Cal->NextButtonRect().Left, one.Right);
  EXPECT_EQ(Hit(Centre(Cal->NextButtonRect())), MCHT_TITLEBTNNEXT);
  EXPECT_EQ(Hit(Point(one.Right - 10, Centre(Cal->PrevButtonRect()).Y)), MCHT_TITLEBK);
  EXPECT_EQ(Hit(Centre(Cal->DayCellRect(0, 0)), &st), MCHT_CALENDARDATEPREV);  // 25 February
  EXPECT_EQ(Hit(Centre(Cal->DayCellRect(5, 6)), &st), MCHT_CALENDARBK);       // 6 April, under March
  EXPECT_EQ(Hit(Centre(Cal->DayCellRect(0, 0, 1)), &st), MCHT_CALENDARBK);    // 31 March, under April
  EXPECT_EQ(Hit(Centre(Cal->DayCellRect(2, 3, 3)), &st), MCHT_CALENDARDATE);
  EXPECT_EQ(SystemTimeToDateTime(st), EncodeDate(2024, 6, 12));
  EXPECT_EQ(Hit(Centre(Cal->DayCellRect(5, 6, 3)), &st), MCHT_CALENDARDATENEXT);
  EXPECT_EQ(SystemTimeToDateTime(st), EncodeDate(2024, 7, 6));
  EXPECT_EQ(Hit(Centre(Cal->TodayRect())), MCHT_TODAYLINK);

  struct Move {
    TDateTime Select;
    Word FirstYear, FirstMonth;
  } moves[] = {{EncodeDate(2024, 6, 20), 2024, 3},  // shown: no scrolling
               {EncodeDate(2024, 8, 5), 2024, 5},   // after the view: August becomes the last
               {EncodeDate(2024, 2, 1), 2024, 2},   // before it: February becomes the first
               {EncodeDate(2025, 1, 9), 2024, 10}};
  for (const Move& m : moves) {
    SCOPED_TRACE(DateToStr(m.Select));
    SYSTEMTIME sel;
    DateTimeToSystemTime(m.Select, sel);
    EXPECT_EQ(Cal->Perform(MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&sel)), 1);
    EXPECT_EQ(Cal->ShownYear(), m.FirstYear);
    EXPECT_EQ(Cal->ShownMonth(), m.FirstMonth);
  }
  // The buttons move view and selection by four months.
  TGuiDriver::Click(Cal, Centre(Cal->PrevButtonRect()).X, Centre(Cal->PrevButtonRect()).Y);
  EXPECT_EQ(Cal->ShownMonth(), 6);
  EXPECT_EQ(Cal->Notes.back(), "sel 9/9/2024-9/9/2024");
  TGuiDriver::Click(Cal, Centre(Cal->NextButtonRect()).X, Centre(Cal->NextButtonRect()).Y);
  EXPECT_EQ(Cal->ShownMonth(), 10);
  EXPECT_EQ(Cal->Notes.back(), "sel 1/9/2025-1/9/2025");
}

TEST_F(CommonCalendarTest, FacePaintsTitleSelectionTrailingDaysAndToday) {
  Cal->Perform(MCM_SETFIRSTDAYOFWEEK, 0, 6);
  Cal->Perform(MCM_SETCOLOR, MCSC_TITLEBK, clNavy);
  Cal->Perform(MCM_SETCOLOR, MCSC_MONTHBK, clWhite);
  Cal->Perform(MCM_SETCOLOR, MCSC_TRAILINGTEXT, clFuchsia);
  SYSTEMTIME sel = ST(2024, 3, 20);
  Cal->Perform(MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&sel));
  Cal->SetCalendarStyle(MCS_DAYSTATE);
  // The face painted into a bitmap, as a grid paints copies.
  TBitmap bmp;
  auto paint = [&]() {
    bmp.SetSize(Cal->Width(), Cal->Height());
    Cal->PaintFace(bmp.Canvas()->Handle(), false);
  };
  paint();
  auto pixel = [&](Integer x, Integer y) { return ColorToRGB(bmp.Canvas()->Pixel(x, y)); };
  const TRect title = Cal->TitleRect();
  EXPECT_EQ(pixel(2, title.Bottom - 2), ColorToRGB(clNavy));
  const TRect selected = Cal->DayCellRect(3, 3);  // 20 March
  EXPECT_EQ(pixel(selected.Left + 1, selected.Top + 1), ColorToRGB(clNavy));
  const TRect plain = Cal->DayCellRect(3, 4);  // 21 March
  EXPECT_EQ(pixel(plain.Left + 1, plain.Top + 1), ColorToRGB(clWhite));
  // Today (12 March) outlined in red.
  const TRect today = Cal->DayCellRect(2, 2);
  EXPECT_EQ(pixel(today.Left, today.Top + 3), ColorToRGB(clRed));
  // Some pixels of the trailing 25 February are in the trailing colour; none of 21 March's are.
  // Pixels of text in colour c (smoothed edges count when every channel is near c's).
  auto count = [&](const TRect& r, TColor c) {
    const COLORREF want = ColorToRGB(c);
    auto near = [](COLORREF a, COLORREF b) {
      for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 64) return false;
      return true;
    };
    Integer n = 0;
    for (Integer y = r.Top + 1; y < r.Bottom - 1; ++y)
      for (Integer x = r.Left + 1; x < r.Right - 1; ++x) n += near(pixel(x, y), want);
    return n;
  };
  EXPECT_GT(count(Cal->DayCellRect(0, 0), clFuchsia), 0);
  // The window paints the same face.
  EXPECT_EQ(TGuiDriver::PixelAt(Cal, selected.Left + 1, selected.Top + 1), ColorToRGB(clNavy));
  EXPECT_EQ(count(plain, clFuchsia), 0);
  // A day the day states make bold has more ink (27 March).
  const TRect day27 = Cal->DayCellRect(4, 3);
  const Integer normal = count(day27, clWindowText);
  Cal->Bold[1] = 1u << 26;
  Cal->SetCalendarStyle(MCS_DAYSTATE);  // asks again
  paint();
  EXPECT_GT(count(day27, clWindowText), normal);
}

}  // namespace
