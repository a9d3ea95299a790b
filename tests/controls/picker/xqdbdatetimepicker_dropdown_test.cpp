#include <QGuiApplication>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/picker/xqdbdatetimepicker.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/GuiTestSupport.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

TDateTime D(Word y, Word m, Word d) { return EncodeDate(y, m, d); }

class DropDownTest : public GuiTest {
 public:
  void SetUp() override {
    GuiTest::SetUp();
    Clock_.SetNow(D(2024, 3, 12) + 0.5);
    Form = new TForm(Application);
    Form->SetBounds(100, 100, 500, 400);
    Picker = NewPicker(20, 20);
    Other = new TEdit(Form);
    Other->SetParent(Form);
    Other->SetBounds(20, 300, 100, 21);
    Picker->OnCloseUp = [this](TObject*) { Log.push_back("closeup " + DateToStr(Picker->Date()) + " " + Picker->Text()); };
    Picker->OnDropDown = [this](TObject*) { Log.push_back("dropdown"); };
    Form->Show();
  }
  void TearDown() override {
    delete Form;
    delete Source;
    Data.reset();
    GuiTest::TearDown();
  }
  TxqDBDateTimePicker* NewPicker(Integer X, Integer Y) {
    auto* p = new TxqDBDateTimePicker(Form);
    p->SetParent(Form);
    p->SetBounds(X, Y, 150, 21);
    p->SetUnboundDataType(xqDTEdtDate);
    return p;
  }
  void ClickButton(TxqDBDateTimePicker* P) {
    TGuiDriver::Click(P->Button(), P->Button()->Width() / 2, P->Button()->Height() / 2);
  }
  // A day of the shown month (Sunday first) in the calendar.
  void ClickDay(TxqDBDateTimePicker* P, Integer Row, Integer Column) {
    const TRect r = P->Calendar()->DayCellRect(Row, Column);
    TGuiDriver::Click(P->Calendar(), r.Left + 3, r.Top + 3);
  }
  TForm* Form = nullptr;
  TxqDBDateTimePicker* Picker = nullptr;
  TEdit* Other = nullptr;
  std::unique_ptr<TMemDataSet> Data;
  TDataSource* Source = nullptr;
  std::vector<std::string> Log;
};

TEST_F(DropDownTest, ButtonDropsTheCalendarAndADayClosesIt) {
  Picker->CalendarAttributes()->FirstDayOfWeek = xqdowSunday;
  Picker->SetDate(D(2024, 3, 5));
  ClickButton(Picker);
  ASSERT_TRUE(Picker->GetDroppedDown());
  EXPECT_TRUE(Picker->Focused());
  EXPECT_TRUE(TxqDBCustomDateTimePicker::HookInstalled());
  TxqPopupCalendar* cal = Picker->Calendar();
  // A top-level window just under the picker, its minimum size, on the picker's date.
  EXPECT_EQ(cal->Parent(), nullptr);
  const TPoint origin = Picker->ClientToScreen({0, 0});
  EXPECT_EQ(cal->Top(), origin.Y + Picker->Height() - 1);
  EXPECT_EQ(cal->Left(), origin.X + 1);
  EXPECT_DOUBLE_EQ(std::floor(cal->Date()), D(2024, 3, 5));
  EXPECT_EQ(Log, std::vector<std::string>{"dropdown"});

  ClickDay(Picker, 3, 3);  // 20 March 2024
  EXPECT_FALSE(Picker->GetDroppedDown());
  EXPECT_FALSE(TxqDBCustomDateTimePicker::HookInstalled());
  EXPECT_EQ(Log.back(), "closeup 3/20/2024 3/20/2024");
  EXPECT_TRUE(Picker->Focused());
}

// How each way of closing ends: the date afterwards.
TEST_F(DropDownTest, DropDownStates) {
  struct {
    const char* Name;
    std::function<void(DropDownTest*)> Close;
    TDateTime After;
  } const cases[] = {
      {"Enter takes the moved date", [](DropDownTest*) { TGuiDriver::PressKey(VK_RETURN); }, D(2024, 3, 6)},
      {"Escape restores the date", [](DropDownTest*) { TGuiDriver::PressKey(VK_ESCAPE); }, D(2024, 3, 5)},
      {"F4 closes", [](DropDownTest*) { TGuiDriver::PressKey(VK_F4); }, D(2024, 3, 6)},
      {"Alt+Up closes", [](DropDownTest*) { TGuiDriver::PressKey(VK_UP, TShiftState{ssAlt}); }, D(2024, 3, 6)},
      {"the button closes", [](DropDownTest* t) { t->ClickButton(t->Picker); }, D(2024, 3, 6)},
      {"Tab closes", [](DropDownTest*) { TGuiDriver::PressKey(VK_TAB); }, D(2024, 3, 6)},
      {"focus loss closes", [](DropDownTest* t) { t->Other->SetFocus(); }, D(2024, 3, 6)},
      {"a press outside closes",
       [](DropDownTest* t) {
         TGuiDriver::Click(t->Form, 400, 350);
         Application->ProcessMessages();
       },
       D(2024, 3, 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Picker->SetFocus();
    Picker->SetDate(D(2024, 3, 5));
    TGuiDriver::PressKey(VK_F4);
    ASSERT_TRUE(Picker->GetDroppedDown());
    TGuiDriver::PressKey(VK_RIGHT);  // the calendar moves, the picker follows
    EXPECT_DOUBLE_EQ(Picker->Date(), D(2024, 3, 6));
    c.Close(this);
    EXPECT_FALSE(Picker->GetDroppedDown());
    EXPECT_DOUBLE_EQ(Picker->Date(), c.After);
    EXPECT_FALSE(TxqDBCustomDateTimePicker::HookInstalled());
  }
  // The Escape's character after closing runs nothing more: the text stays the restored date.
  EXPECT_EQ(Picker->Text(), "3/6/2024");
}

TEST_F(DropDownTest, TimePickerHasNoButtonAndIgnoresF4AndAReadOnlyPickerStaysClosed) {
  auto* time = NewPicker(20, 60);
  time->SetUnboundDataType(xqDTEdtTime);
  time->SetTime(0.25);
  time->SetFocus();
  EXPECT_FALSE(time->ButtonHost()->Visible());
  TGuiDriver::PressKey(VK_F4);
  EXPECT_FALSE(time->GetDroppedDown());

  Picker->SetReadOnly(true);
  Picker->SetFocus();
  TGuiDriver::PressKey(VK_F4);
  EXPECT_FALSE(Picker->GetDroppedDown());
}

// Right to left a picker with a button is multi-line, so that its text keeps off the button; a time
// picker has none and stays single-line. The direction changes while the calendar is open: it closes
// without taking the highlighted day, and the windows are made again with the new direction's styles.
TEST_F(DropDownTest, ADirectionChangeClosesTheCalendarAndMakesTheWindowAgain) {
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  auto* time = NewPicker(20, 60);
  time->SetUnboundDataType(xqDTEdtTime);
  Picker->CalendarAttributes()->FirstDayOfWeek = xqdowSunday;
  Picker->SetDate(D(2024, 3, 5));
  EXPECT_EQ(Picker->WindowStyle() & ES_MULTILINE, 0u);
  ClickButton(Picker);
  ASSERT_TRUE(Picker->GetDroppedDown());
  TGuiDriver::PressKey(VK_DOWN);
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(Picker->GetDroppedDown());
  EXPECT_FALSE(TxqDBCustomDateTimePicker::HookInstalled());
  EXPECT_DOUBLE_EQ(std::floor(Picker->Date()), D(2024, 3, 5));
  EXPECT_NE(Picker->WindowStyle() & ES_MULTILINE, 0u);
  EXPECT_EQ(time->WindowStyle() & ES_MULTILINE, 0u);
  EXPECT_TRUE(Picker->Focused());
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Picker->WindowStyle() & ES_MULTILINE, 0u);
  EXPECT_DOUBLE_EQ(std::floor(Picker->Date()), D(2024, 3, 5));
}

TEST_F(DropDownTest, TwoPickersShareOneHookAndTheCalendarGoesAfterFocusLoss) {
  auto* second = NewPicker(200, 20);
  Picker->SetFocus();
  TGuiDriver::PressKey(VK_F4);
  EXPECT_TRUE(TxqDBCustomDateTimePicker::HookInstalled());
  second->SetFocus();  // closes the first
  EXPECT_FALSE(Picker->GetDroppedDown());
  TGuiDriver::PressKey(VK_F4);
  EXPECT_TRUE(second->GetDroppedDown());
  EXPECT_TRUE(TxqDBCustomDateTimePicker::HookInstalled());
  TGuiDriver::PressKey(VK_F4);
  EXPECT_FALSE(TxqDBCustomDateTimePicker::HookInstalled());
  // The first picker's calendar was freed after it lost the focus; the focused one keeps its own.
  Application->ProcessMessages();
  EXPECT_EQ(Picker->Calendar(), nullptr);
  EXPECT_NE(second->Calendar(), nullptr);
}

TEST_F(DropDownTest, ANullFieldDropsDownOnTodayAndWritesOnlyWhenTheRecordIsUpdated) {
  Data = std::make_unique<TMemDataSet>();
  Data->FieldDefs()->Add("Return_Date", ftDate);
  Data->AddRow({Null()});
  Source = new TDataSource(nullptr);
  Source->SetDataSet(Data.get());
  Data->Open();
  Picker->SetMinDate(D(2024, 3, 20));  // today (12 March) is before it: the minimum it is
  Picker->SetDataSource(Source);
  Picker->SetDataField("Return_Date");
  EXPECT_EQ(Picker->Text(), "");
  Picker->SetFocus();
  TGuiDriver::PressKey(VK_F4);
  ASSERT_TRUE(Picker->GetDroppedDown());
  EXPECT_EQ(Picker->Text(), "3/20/2024");
  EXPECT_TRUE(Picker->Modified());
  TGuiDriver::PressKey(VK_RETURN);
  EXPECT_TRUE(Data->FieldByName("Return_Date")->IsNull());  // nothing written yet
  Data->Post();
  EXPECT_DOUBLE_EQ(Data->FieldByName("Return_Date")->AsDateTime(), D(2024, 3, 20));
}

// Where the calendar opens on a 1024 x 768 screen whose work area ends at 740.
TEST_F(DropDownTest, PlacementAgainstTheScreenAndWorkArea) {
  SetWorkArea(Rect(0, 0, 1024, 740));
  struct {
    const char* Name;
    Integer FormLeft, FormTop;
    TxqDTCalAlignment Alignment;
    bool Above;
    const char* Edge;  // which edges line up
  } const cases[] = {
      {"below", 100, 100, xqdtaLeft, false, "left"},
      {"above near the bottom", 100, 560, xqdtaLeft, true, "left"},
      {"left alignment near the right edge", 850, 100, xqdtaLeft, false, "right"},
      {"right alignment near the right edge", 850, 100, xqdtaRight, false, "right"},
      {"centre alignment near the right edge", 850, 100, xqdtaCenter, false, "right"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Form->SetBounds(c.FormLeft, c.FormTop, 170, 150);
    Picker->CalendarAttributes()->Alignment = c.Alignment;
    Picker->SetFocus();
    TGuiDriver::PressKey(VK_F4);
    ASSERT_TRUE(Picker->GetDroppedDown());
    TxqPopupCalendar* cal = Picker->Calendar();
    const TPoint origin = Picker->ClientToScreen({0, 0});
    const Integer expectedTop = c.Above ? origin.Y - cal->Height() : origin.Y + Picker->Height() - 1;
    EXPECT_EQ(cal->Top(), expectedTop);
    if (std::string(c.Edge) == "left") {
      EXPECT_EQ(cal->Left(), origin.X + 1);
    } else {
      EXPECT_EQ(cal->Left() + cal->Width(), origin.X + Picker->Width());
    }
    EXPECT_GE(cal->Left(), 0);
    TGuiDriver::PressKey(VK_ESCAPE);
  }
}

}  // namespace

namespace {

TEST_F(DropDownTest, AltDownOpensAndTheEatenEscapeRunsNoReset) {
  Picker->CalendarAttributes()->FirstDayOfWeek = xqdowSunday;
  Picker->SetDate(D(2024, 3, 1));
  Other->SetFocus();
  Picker->SetFocus();  // the value at focus entry, which an Escape reset would bring back
  Picker->SetDate(D(2024, 3, 5));
  TGuiDriver::PressKey(VK_DOWN, TShiftState{ssAlt});
  ASSERT_TRUE(Picker->GetDroppedDown());
  TGuiDriver::PressKey(VK_RIGHT);
  TGuiDriver::PressKey(VK_ESCAPE);  // closes, restores 5 March; its character is eaten
  EXPECT_FALSE(Picker->GetDroppedDown());
  EXPECT_DOUBLE_EQ(Picker->Date(), D(2024, 3, 5));
  EXPECT_EQ(Picker->Text(), "3/5/2024");
  // A second Escape is an ordinary one: back to the value at focus entry.
  TGuiDriver::PressKey(VK_ESCAPE);
  EXPECT_DOUBLE_EQ(Picker->Date(), D(2024, 3, 1));

  // The weekday header keeps the calendar open; a greyed day of the next month closes it and is taken.
  Picker->SetDate(D(2024, 3, 5));
  ClickButton(Picker);
  ASSERT_TRUE(Picker->GetDroppedDown());
  const TRect header = Picker->Calendar()->DayCellRect(0, 2);
  TGuiDriver::Click(Picker->Calendar(), header.Left + 3, header.Top - 4);
  EXPECT_TRUE(Picker->GetDroppedDown());
  ClickDay(Picker, 5, 2);  // the last row, Sunday first, runs from 31 March: its Tuesday is 2 April
  EXPECT_FALSE(Picker->GetDroppedDown());
  EXPECT_DOUBLE_EQ(Picker->Date(), D(2024, 4, 2));
}

TEST_F(DropDownTest, APressOnAnotherFormCloses) {
  auto* second = new TForm(Application);
  second->SetBounds(700, 100, 200, 200);
  second->Show();
  Screen->SetActiveForm(Form);
  Picker->SetFocus();
  ASSERT_TRUE(Picker->Focused());
  Picker->DropDown();
  ASSERT_TRUE(Picker->GetDroppedDown());
  TGuiDriver::Click(second, 50, 50);
  Application->ProcessMessages();
  EXPECT_FALSE(Picker->GetDroppedDown());
  delete second;
}

// A press held in the calendar ends with it: closing cancels the mouse capture.
TEST_F(DropDownTest, ClosingCancelsAMouseCapture) {
  Picker->SetFocus();
  TGuiDriver::PressKey(VK_F4);
  ASSERT_TRUE(Picker->GetDroppedDown());
  SetCapture(Picker->Calendar()->Handle());
  ASSERT_EQ(GetCapture(), Picker->Calendar()->Handle());
  TGuiDriver::PressKey(VK_RETURN);
  EXPECT_FALSE(Picker->GetDroppedDown());
  EXPECT_EQ(GetCapture(), nullptr);
}

// The button's host erases its background only where nothing should show through: not under a
// transparent frame, and not while the picker is painted as a copy in a grid.
TEST_F(DropDownTest, TheButtonHostErasesOnlyWhenNothingShowsThrough) {
  Picker->ButtonHost()->SetColor(clLime);
  auto erases = [this] {
    TBitmap bmp;
    bmp.SetSize(Picker->ButtonHost()->Width(), Picker->ButtonHost()->Height());
    bmp.Canvas()->Brush()->SetColor(clBlue);
    bmp.Canvas()->FillRect(TRect{0, 0, bmp.Width(), bmp.Height()});
    Picker->ButtonHost()->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(bmp.Canvas()->Handle()), 0);
    return ColorToRGB(bmp.Canvas()->Pixel(1, 1)) == ColorToRGB(clLime);
  };
  EXPECT_TRUE(erases());
  Picker->Frame()->SetEnabled(true);
  Picker->Frame()->SetTransparent(true);
  EXPECT_FALSE(erases());
  Picker->Frame()->SetTransparent(false);
  EXPECT_TRUE(erases());

  auto* grid = new TStringGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(200, 200, 200, 100);
  Picker->SetParent(grid);
  Picker->ControlState.Include(csPaintCopy);
  EXPECT_FALSE(erases());
  Picker->ControlState.Exclude(csPaintCopy);
  EXPECT_TRUE(erases());
}

// A panel that sees the control-notification keys its children offer it.
class TKeyPanel : public TPanel {
 public:
  using TPanel::TPanel;
  std::vector<Word> Seen;
  LRESULT EscapeAnswer = 0;

 protected:
  void CNKeyDown(TMessage& M) override {
    Seen.push_back(static_cast<Word>(M.WParam));
    if (M.WParam == VK_ESCAPE) M.Result = EscapeAnswer;
  }
};

// A borderless picker has a multi-line window, which would keep Enter and Escape from the form's
// buttons: its parent is offered them first (Escape only while unmodified, neither while the
// calendar shows); a parent that takes Escape ends it there.
TEST_F(DropDownTest, AMultiLinePickerOffersEnterAndEscapeToItsParent) {
  auto* panel = new TKeyPanel(Form);
  panel->SetParent(Form);
  panel->SetBounds(200, 20, 250, 60);
  auto* p = new TxqDBDateTimePicker(Form);
  p->SetParent(panel);
  p->SetBounds(10, 10, 150, 21);
  p->SetUnboundDataType(xqDTEdtDate);
  std::vector<Word> reached;
  p->OnKeyDown = [&](TObject*, Word& Key, TShiftState) { reached.push_back(Key); };
  struct {
    const char* Name;
    TBorderStyle Border;
    bool Modify, Drop;
    Word Key;
    LRESULT Answer;
    std::vector<Word> Seen, Reached;
  } const cases[] = {
      {"Enter", bsNone, false, false, VK_RETURN, 0, {VK_RETURN}, {VK_RETURN}},
      {"Escape left to the picker", bsNone, false, false, VK_ESCAPE, 0, {VK_ESCAPE}, {VK_ESCAPE}},
      {"Escape taken by the parent", bsNone, false, false, VK_ESCAPE, 1, {VK_ESCAPE}, {}},
      {"Escape after typing", bsNone, true, false, VK_ESCAPE, 1, {}, {VK_ESCAPE}},
      {"Enter with the calendar", bsNone, false, true, VK_RETURN, 0, {}, {}},
      {"a bordered picker keeps them", bsSingle, false, false, VK_RETURN, 0, {}, {VK_RETURN}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    p->SetBorderStyle(c.Border);
    EXPECT_EQ((p->WindowStyle() & ES_MULTILINE) != 0, c.Border == bsNone);
    p->SetFocus();
    p->SetDate(D(2024, 3, 5));
    p->SetModified(c.Modify);
    if (c.Drop) {
      TGuiDriver::PressKey(VK_F4);
      ASSERT_TRUE(p->GetDroppedDown());
    }
    panel->Seen.clear();
    panel->EscapeAnswer = c.Answer;
    reached.clear();
    TGuiDriver::PressKey(c.Key);
    EXPECT_EQ(panel->Seen, c.Seen);
    EXPECT_EQ(reached, c.Reached);
    EXPECT_FALSE(p->GetDroppedDown());
  }
}

TEST_F(DropDownTest, ButtonLooks) {
  Form->Show();
  auto faceInk = [this] {
    const TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Picker);
    const TPoint o = Picker->ButtonHost()->BoundsRect().TopLeft();
    Integer ink = 0;
    for (Integer y = 0; y < Picker->ButtonHost()->Height(); ++y)
      for (Integer x = 0; x < Picker->ButtonHost()->Width(); ++x)
        if ((px.At(o.X + x, o.Y + y) & 0xFF) < 80) ++ink;
    return ink;
  };
  // The down arrow, the ellipsis's three dots, and a flat arrow that loads the drawn glyph.
  const Integer arrow = faceInk();
  EXPECT_GT(arrow, 5);
  Picker->SetButtonStyle(cbsEllipsis);
  EXPECT_GT(faceInk(), 3);
  Picker->SetButtonStyle(cbsDownArrow);
  EXPECT_TRUE(Picker->ButtonGlyph()->Empty());
  Picker->ButtonEffects()->SetFlat(true);
  ASSERT_FALSE(Picker->ButtonGlyph()->Empty());
  EXPECT_EQ(Picker->ButtonGlyph()->Width(), 10);
  EXPECT_EQ(Picker->ButtonGlyph()->Height(), 8);
  EXPECT_GT(faceInk(), 5);  // the glyph shows on the idle flat button
  // A custom glyph is the user's.
  TBitmap own;
  own.SetSize(4, 4);
  Picker->SetButtonStyle(cbsCustom);
  Picker->SetButtonGlyph(&own);
  EXPECT_EQ(Picker->ButtonGlyph()->Width(), 4);
  EXPECT_TRUE(Picker->IsButtonGlyphStored());

  // Mouse enter and leave reach the events; an exception from the handler is swallowed.
  std::vector<std::string> log;
  Picker->OnMouseEnter = [&](TObject*) {
    log.push_back("enter");
    throw Exception("handler");
  };
  Picker->OnMouseLeave = [&](TObject*) { log.push_back("leave"); };
  Picker->Perform(CM_MOUSEENTER);
  Picker->Perform(CM_MOUSELEAVE);
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave"}));
}

}  // namespace
