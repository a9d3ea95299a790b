#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include "GuiTestSupport.h"
#include "framework/gui/AppInternal.h"
#include "framework/gui/Mask.h"
#include "framework/gui/StdCtrls.h"
#include "framework/gui/TextMetrics.h"
#include "framework/gui/grids/Grids.h"

namespace {

class StdCtrlsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetClientWidth(400);
    Form->SetClientHeight(300);
  }
  template <class T>
  T* Add(TWinControl* Parent, Integer L, Integer T_, Integer W, Integer H, const std::string& Name) {
    auto* c = new T(Form);
    c->SetName(Name);
    c->SetParent(Parent);
    c->SetBounds(L, T_, W, H);
    return c;
  }
  TForm* Form = nullptr;
};

TEST_F(StdCtrlsTest, RadioButtonsCheckExclusivelyPerParentAndMayAllBeOff) {
  auto* box1 = Add<TGroupBox>(Form, 0, 0, 200, 120, "box1");
  auto* box2 = Add<TGroupBox>(Form, 200, 0, 200, 120, "box2");
  auto* r1 = Add<TRadioButton>(box1, 10, 20, 100, 17, "r1");
  auto* r2 = Add<TRadioButton>(box1, 10, 40, 100, 17, "r2");
  auto* r3 = Add<TRadioButton>(box1, 10, 60, 100, 17, "r3");
  auto* other = Add<TRadioButton>(box2, 10, 20, 100, 17, "other");
  for (TRadioButton* r : {r1, r2, r3, other}) {
    r->OnClick = [this, r](TObject*) { Log.push_back("click " + r->Name()); };
    r->OnMouseUp = [this, r](TObject*, TMouseButton, TShiftState, Integer, Integer) {
      Log.push_back("up " + r->Name());
    };
  }
  Form->Show();
  other->SetChecked(true);

  TGuiDriver::Click(r1);
  TGuiDriver::Click(r2);
  EXPECT_FALSE(r1->Checked());
  EXPECT_TRUE(r2->Checked());
  EXPECT_TRUE(other->Checked());  // another parent
  TGuiDriver::Click(r2);          // already checked: no second OnClick
  EXPECT_EQ(Log, (std::vector<std::string>{"click other", "click r1", "up r1", "click r2", "up r2", "up r2"}));

  // None checked (a "clear all" button does this).
  r2->SetChecked(false);
  EXPECT_FALSE(r1->Checked() || r2->Checked() || r3->Checked());

  // The arrow keys move the focus and check the button they reach, without any mouse-up.
  Log.clear();
  r1->SetFocus();
  TGuiDriver::PressKey(VK_DOWN);
  EXPECT_TRUE(r2->Focused());
  EXPECT_TRUE(r2->Checked());
  EXPECT_FALSE(r1->Checked());
  EXPECT_EQ(Log, (std::vector<std::string>{"click r2"}));

  // A disabled container takes no clicks for its children.
  box1->SetEnabled(false);
  TGuiDriver::Click(r3);
  EXPECT_FALSE(r3->Checked());
}

TEST_F(StdCtrlsTest, CheckBoxStatesCycleAndEveryChangeClicks) {
  auto* cb = Add<TCheckBox>(Form, 10, 10, 100, 17, "cb");
  Integer clicks = 0;
  cb->OnClick = [&](TObject*) { ++clicks; };
  Form->Show();
  cb->AllowGrayed = true;
  TGuiDriver::Click(cb);
  EXPECT_EQ(cb->State(), cbChecked);
  TGuiDriver::Click(cb);
  EXPECT_EQ(cb->State(), cbGrayed);
  cb->SetFocus();
  TGuiDriver::PressKey(VK_SPACE);
  EXPECT_EQ(cb->State(), cbUnchecked);
  cb->Perform(BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_TRUE(cb->Checked());
  cb->SetChecked(true);  // no change, no click
  EXPECT_EQ(clicks, 4);
}

TEST_F(StdCtrlsTest, EditSelectionMessagesLimitsAndCase) {
  auto* e = Add<TEdit>(Form, 10, 10, 150, 21, "e");
  Form->Show();
  e->SetText("abcdef");
  e->Perform(EM_SETSEL, 1, 4);
  DWORD s = 0, en = 0;
  LRESULT r = e->Perform(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&en));
  EXPECT_EQ(s, 1u);
  EXPECT_EQ(en, 4u);
  EXPECT_EQ(r, MakeLParam(1, 4));
  EXPECT_EQ(e->SelText(), "bcd");
  e->Perform(EM_SETSEL, -1, 0);  // deselects, the caret stays
  EXPECT_EQ(e->SelLength(), 0);
  e->Perform(EM_SETSEL, 0, -1);
  EXPECT_EQ(e->SelLength(), 6);

  // Typing replaces the selection, up to MaxLength, cased as CharCase says; the modified flag follows.
  e->SetFocus();
  e->MaxLength = 4;
  e->CharCase = ecUpperCase;
  EXPECT_EQ(e->Perform(EM_GETMODIFY), 0);
  e->Perform(EM_SETSEL, 0, -1);
  TGuiDriver::TypeText("xyz12");
  EXPECT_EQ(e->Text(), "XYZ1");
  EXPECT_EQ(e->Perform(EM_GETMODIFY), 1);
  // Read-only refuses typing with a beep.
  e->ReadOnly = true;
  Integer beeps = Dialogs->BeepCount();
  TGuiDriver::TypeText("\b");
  EXPECT_EQ(e->Text(), "XYZ1");
  EXPECT_EQ(Dialogs->BeepCount(), beeps + 1);
}

TEST_F(StdCtrlsTest, MemoWrapsAtBlanksAndKeepsOrPassesEnterAndTab) {
  auto* m = Add<TMemo>(Form, 10, 10, 120, 100, "m");
  auto* ok = Add<TButton>(Form, 10, 200, 75, 25, "ok");
  ok->SetDefault(true);
  Integer okClicks = 0;
  ok->OnClick = [&](TObject*) { ++okClicks; };
  Form->Show();
  m->Lines()->Add("one two three four five six seven eight nine ten");
  m->Lines()->Add("x");
  std::vector<std::string> shown = m->DisplayLines();
  ASSERT_GT(shown.size(), 2u);
  // As the classic edit wraps: each wrapped line keeps the blank it broke at, so the pieces add up to
  // the paragraph again.
  const std::string para = "one two three four five six seven eight nine ten";
  std::string joined;
  size_t i = 0;
  for (; i < shown.size() && joined.size() < para.size(); ++i) {
    joined += shown[i];
    if (joined.size() < para.size()) {
      EXPECT_EQ(shown[i].back(), ' ') << shown[i];
    }
  }
  EXPECT_GT(i, 1u);
  EXPECT_EQ(joined, para);
  EXPECT_EQ(shown.size(), i + 1);
  EXPECT_EQ(shown.back(), "x");
  m->WordWrap = false;
  EXPECT_EQ(m->DisplayLines().size(), 2u);

  m->SetFocus();
  m->SetText("");
  TGuiDriver::TypeText("a\rb\t");
  EXPECT_EQ(m->Text(), "a\r\nb");  // Tab moved the focus on
  EXPECT_TRUE(ok->Focused());
  m->SetFocus();
  m->WantTabs = true;
  m->WantReturns = false;
  TGuiDriver::PressKey(VK_END);
  TGuiDriver::TypeText("\t\r");
  EXPECT_EQ(m->Text(), "a\r\nb\t");
  EXPECT_EQ(okClicks, 1);  // Enter went to the default button
  EXPECT_EQ(m->Lines()->Count(), 2);
}

// A note far taller than the memo: the caret keys, typing and the wheel scroll it, the caret stays in
// view, the text is painted from the top line and the vertical bar follows.
TEST_F(StdCtrlsTest, MemoScrollsALongNoteAndKeepsTheCaretInView) {
  auto* m = Add<TMemo>(Form, 10, 10, 200, 120, "m");
  auto* other = Add<TEdit>(Form, 10, 200, 100, 21, "other");
  m->ScrollBars = ssVertical;
  Form->Show();
  std::string note;
  for (Integer i = 0; note.size() < 4000; ++i) note += "line " + std::to_string(i) + " of the note, long enough to wrap\r\n";
  note += "LAST";
  m->SetText(note);
  m->SetFocus();
  const Integer lines = static_cast<Integer>(m->DisplayLines().size()), page = m->VisibleLineCount();
  ASSERT_GT(lines, 3 * page);
  EXPECT_EQ(m->TopLine(), 0);
  TScrollInfo bar;
  bar.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  ASSERT_TRUE(GetScrollInfo(m->Handle(), SB_VERT, &bar));
  EXPECT_EQ(bar.nMax, lines - 1);
  EXPECT_EQ(static_cast<Integer>(bar.nPage), page);
  const Integer textRight = m->ClientWidth() - GetSystemMetrics(SM_CXVSCROLL);
  // The bar is painted at the right: its thumb sits at the top.
  TGuiDriver::TPixels shown = TGuiDriver::GrabPixels(Form);
  EXPECT_GT(CountNear(shown, Rect(m->Left() + textRight + 2, m->Top() + 20, m->Left() + m->Width() - 2, m->Top() + 40), ColorToRGB(clBtnFace), 8), 20);

  // Ctrl+End shows the last line, with the caret on it; Ctrl+Home goes back.
  TGuiDriver::PressKey(VK_END, {ssCtrl});
  EXPECT_EQ(m->CaretLine(), lines - 1);
  EXPECT_EQ(m->TopLine(), lines - page);
  ASSERT_TRUE(GetScrollInfo(m->Handle(), SB_VERT, &bar));
  EXPECT_EQ(bar.nPos, lines - page);
  // Typing at the end, line breaks included, keeps the new last line in view.
  TGuiDriver::TypeText("\rmore\rand more");
  EXPECT_EQ(m->Text(), note + "\r\nmore\r\nand more");
  EXPECT_EQ(m->TopLine(), static_cast<Integer>(m->DisplayLines().size()) - page);
  EXPECT_EQ(m->CaretLine(), m->TopLine() + page - 1);
  TGuiDriver::PressKey(VK_HOME, {ssCtrl});
  EXPECT_EQ(m->TopLine(), 0);
  EXPECT_EQ(m->SelStart(), 0);

  // PageDown moves the caret a page and scrolls with it; Down past the last shown line scrolls one line;
  // Up comes back to the column it left.
  TGuiDriver::PressKey(VK_NEXT);
  EXPECT_EQ(m->CaretLine(), page);
  EXPECT_EQ(m->TopLine(), page);
  TGuiDriver::PressKey(VK_PRIOR);
  EXPECT_EQ(m->CaretLine(), 0);
  EXPECT_EQ(m->TopLine(), 0);
  for (Integer i = 0; i < page; ++i) TGuiDriver::PressKey(VK_DOWN);
  EXPECT_EQ(m->CaretLine(), page);
  EXPECT_EQ(m->TopLine(), 1);
  TGuiDriver::PressKey(VK_RIGHT);
  TGuiDriver::PressKey(VK_RIGHT);
  const Integer at = m->SelStart();
  TGuiDriver::PressKey(VK_UP);
  EXPECT_LT(m->SelStart(), at - 2);
  TGuiDriver::PressKey(VK_DOWN);
  EXPECT_EQ(m->SelStart(), at);
  TGuiDriver::PressKey(VK_DOWN, {ssShift});
  EXPECT_GT(m->SelLength(), 0);

  // The wheel scrolls three lines a notch and leaves the caret alone; it stops at either end.
  TGuiDriver::PressKey(VK_HOME, {ssCtrl});
  TGuiDriver::Wheel(m, -WHEEL_DELTA * 2);
  EXPECT_EQ(m->TopLine(), 6);
  EXPECT_EQ(m->SelStart(), 0);
  TGuiDriver::Wheel(m, WHEEL_DELTA * 10);
  EXPECT_EQ(m->TopLine(), 0);

  // The text is painted from the top line: a line scrolled to the top is drawn in the first row
  // (with the focus elsewhere, so that no caret is drawn).
  other->SetFocus();
  const Integer rowHeight = m->ClientHeight() / page;
  auto firstRowInk = [&] {
    TGuiDriver::TPixels p = TGuiDriver::GrabPixels(Form);
    return CountNear(p, Rect(m->Left() + 2, m->Top() + 2, m->Left() + textRight, m->Top() + rowHeight), ColorToRGB(clWindowText), 0x60);
  };
  m->SetText("only line");
  const Integer one = firstRowInk();
  EXPECT_GT(one, 0);
  std::string blank;
  for (Integer i = 0; i < 12; ++i) blank += "\r\n";
  m->SetText(blank + "only line" + blank);
  EXPECT_EQ(m->TopLine(), 0);
  EXPECT_EQ(firstRowInk(), 0);
  m->SetTopLine(12);
  EXPECT_EQ(m->TopLine(), 12);
  EXPECT_EQ(firstRowInk(), one);
}

// Right to left the memo's vertical bar stands at its left edge and the text right of it; the
// direction changes while the memo shows. A press on the left-hand bar scrolls, a press right of it
// places the caret, and no text is drawn under the bar.
TEST_F(StdCtrlsTest, RightToLeftTheMemoKeepsItsBarAtTheLeft) {
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  auto* m = Add<TMemo>(Form, 10, 10, 200, 120, "m");
  auto* other = Add<TEdit>(Form, 10, 200, 100, 21, "other");
  m->ScrollBars = ssVertical;
  m->WordWrap = false;
  Form->Show();
  std::string note;
  for (Integer i = 0; i < 40; ++i) note += "WWWWWWWWWWWWWWWWWWWW" + std::to_string(i) + "\r\n";
  m->SetText(note);
  other->SetFocus();
  const Integer bar = GetSystemMetrics(SM_CXVSCROLL), page = m->VisibleLineCount();
  // The first column from From on that holds ink of the text's first row.
  auto firstInk = [&](Integer From) {
    TGuiDriver::TPixels p = TGuiDriver::GrabPixels(Form);
    for (Integer x = From; x < m->Width(); ++x)
      if (CountNear(p, Rect(m->Left() + x, m->Top() + 2, m->Left() + x + 1, m->Top() + 14), ColorToRGB(clWindowText), 0x60) > 0)
        return x;
    return -1;
  };
  auto faceUnder = [&](Integer Left, Integer Right) {
    TGuiDriver::TPixels p = TGuiDriver::GrabPixels(Form);
    return CountNear(p, Rect(m->Left() + Left, m->Top() + 20, m->Left() + Right, m->Top() + 40), ColorToRGB(clBtnFace), 8);
  };
  const Integer w = m->ClientWidth(), left = firstInk(0);
  EXPECT_GT(faceUnder(w - bar + 2, w - 2), 20);
  ASSERT_GE(left, 0);
  ASSERT_LT(left, bar);

  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  TGuiDriver::WaitIdle();
  EXPECT_GT(faceUnder(2, bar - 2), 20);
  EXPECT_EQ(firstInk(bar), left + bar);
  // A press low in the left-hand trough pages down; a press right of the bar puts the caret at the
  // start of the top line.
  TGuiDriver::Click(m, bar / 2, m->ClientHeight() - bar - 4);
  EXPECT_EQ(m->TopLine(), page);
  TGuiDriver::Click(m, bar + 2, 3);
  EXPECT_EQ(m->CaretLine(), page);
  EXPECT_EQ(m->SelStart(), static_cast<Integer>(note.find("\nWWWWWWWWWWWWWWWWWWWW" + std::to_string(page) + "\r")) + 1);

  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  TGuiDriver::WaitIdle();
  other->SetFocus();
  m->SetTopLine(0);
  EXPECT_GT(faceUnder(w - bar + 2, w - 2), 20);
  EXPECT_EQ(firstInk(0), left);
}

TEST_F(StdCtrlsTest, ListBoxSelectStringAndUserSelectionNotifies) {
  struct TNotifying : TListBox {
    using TListBox::TListBox;
    std::vector<Integer> Changes;
    void CNCommand(TMessage& M) override {
      if (HiWord(static_cast<DWORD>(M.WParam)) == LBN_SELCHANGE) Changes.push_back(ItemIndex());
      TListBox::CNCommand(M);
    }
  };
  auto* lb = new TNotifying(Form);
  lb->SetParent(Form);
  lb->SetBounds(10, 10, 150, 100);
  for (const char* s : {"Alpha", "beta", "Bravo", "Charlie", "alpine"}) lb->Items()->Add(s);
  Form->Show();

  struct TCase {
    WPARAM From;
    const char* Text;
    LRESULT Found;
  } cases[] = {{static_cast<WPARAM>(-1), "al", 0}, {0, "AL", 4}, {4, "al", 0},  // after From, wrapping
               {static_cast<WPARAM>(-1), "b", 1}, {1, "B", 2},   {0, "delta", -1},
               {static_cast<WPARAM>(-1), "", 0}};
  for (const TCase& c : cases) {
    LRESULT r = lb->Perform(LB_SELECTSTRING, c.From, reinterpret_cast<LPARAM>(c.Text));
    EXPECT_EQ(r, c.Found) << c.Text << " from " << static_cast<Integer>(c.From);
    if (r >= 0) {
      EXPECT_EQ(lb->ItemIndex(), r);
    }
  }
  EXPECT_TRUE(lb->Changes.empty());  // code changes do not notify

  lb->Perform(LB_SETCURSEL, 1, 0);
  lb->SetFocus();
  TGuiDriver::PressKey(VK_DOWN);
  EXPECT_EQ(lb->ItemIndex(), 2);
  TGuiDriver::Click(lb, 5, lb->ItemRect(3).Top + 2);
  EXPECT_EQ(lb->ItemIndex(), 3);
  EXPECT_EQ(lb->Changes, (std::vector<Integer>{2, 3}));
}

TEST_F(StdCtrlsTest, ComboBoxUserChoicesChangeAndCodeDoesNot) {
  auto* cb = Add<TComboBox>(Form, 10, 10, 150, 21, "cb");
  cb->Style = csDropDownList;
  for (const char* s : {"25%", "50%", "100%"}) cb->Items()->Add(s);
  Integer changes = 0;
  cb->OnChange = [&](TObject*) { ++changes; };
  Form->Show();
  cb->SetItemIndex(1);
  EXPECT_EQ(cb->Text(), "50%");
  EXPECT_EQ(changes, 0);
  cb->SetFocus();
  TGuiDriver::PressKey(VK_DOWN);
  EXPECT_EQ(cb->ItemIndex(), 2);
  EXPECT_EQ(cb->Text(), "100%");
  EXPECT_EQ(changes, 1);
  cb->SetItemIndex(-1);
  EXPECT_EQ(cb->Text(), "");
}

// A combo of many items drops down a list of DropDownCount rows with a scroll bar, works it with
// the keys and the wheel while the combo keeps the focus, and finds an item from what is typed.
TEST_F(StdCtrlsTest, ComboBoxDropsDownAScrolledListOfItsRowsWithKeysAndTyping) {
  auto* cb = Add<TComboBox>(Form, 10, 10, 170, 21, "cb");
  cb->SetSorted(true);
  cb->DropDownCount = 15;
  for (Integer i = 0; i < 1000; ++i) cb->Items()->Add("Person " + std::string(i < 10 ? "00" : i < 100 ? "0" : "") +
                                                      std::to_string(i));
  for (const char* s : {"Ann O'Neil", "Mary-Jo Smith", "anne lee"}) cb->Items()->Add(s);
  std::vector<std::string> Changes;
  cb->OnChange = [&](TObject*) { Changes.push_back(cb->Text()); };
  cb->SetText("     Sort List");
  Form->Show();
  cb->SetFocus();

  TGuiDriver::PressKey(VK_F4);
  ASSERT_TRUE(cb->DroppedDown());
  TComboDropList* List = cb->DropList();
  ASSERT_NE(List, nullptr);
  EXPECT_TRUE(List->Visible());
  EXPECT_TRUE(cb->Focused());
  // Fifteen rows under the combo, as wide as it, with a vertical bar over the 1,003 items.
  EXPECT_EQ(List->VisibleItemCount(), 15);
  EXPECT_EQ(List->Width(), cb->Width());
  EXPECT_EQ(List->ClientToScreen({0, 0}).Y, cb->ClientToScreen({0, cb->Height()}).Y + 1);
  TGuiDriver::WaitIdle();
  TScrollInfo Bar;
  Bar.fMask = SIF_ALL;
  ASSERT_TRUE(List->WindowScrollBars()->GetInfo(SB_VERT, Bar));
  EXPECT_TRUE(List->WindowScrollBars()->Visible(SB_VERT));
  EXPECT_EQ(Bar.nMax, 1002);
  EXPECT_EQ(Bar.nPage, 15u);

  // Keys: the first Down marks the top row, Page Down a page on, End the last item.
  TGuiDriver::PressKey(VK_DOWN);
  EXPECT_EQ(List->ItemIndex(), 0);
  TGuiDriver::PressKey(VK_NEXT);
  EXPECT_EQ(List->ItemIndex(), 14);
  TGuiDriver::PressKey(VK_END);
  EXPECT_EQ(List->ItemIndex(), 1002);
  EXPECT_EQ(List->TopIndex(), 1002 - 14);
  EXPECT_TRUE(Changes.empty()) << "moving through the open list picks nothing";
  // The wheel scrolls the list, three rows a notch.
  TGuiDriver::Wheel(cb, 2 * WHEEL_DELTA);
  EXPECT_EQ(List->TopIndex(), 1002 - 14 - 6);
  // Escape closes without a pick and leaves the text as it was.
  TGuiDriver::PressKey(VK_ESCAPE);
  EXPECT_FALSE(cb->DroppedDown());
  EXPECT_FALSE(List->Visible());
  EXPECT_EQ(cb->Text(), "     Sort List");
  EXPECT_TRUE(Changes.empty());

  // Typing into the open list replaces the text and marks the first item that begins with it, in
  // any case; Enter picks it (once: OnChange with the item's text).
  struct TCase {
    const char* Typed;
    const char* Picked;
  } Cases[] = {{"Ann O'", "Ann O'Neil"}, {"mary-", "Mary-Jo Smith"}, {"anne", "anne lee"}, {"Person 5", "Person 500"},
               {"person 09", "Person 090"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Typed);
    Changes.clear();
    TGuiDriver::PressKey(VK_DOWN, TShiftState{ssAlt});
    ASSERT_TRUE(cb->DroppedDown());
    TGuiDriver::TypeText(C.Typed);
    EXPECT_TRUE(Changes.empty());
    ASSERT_GE(List->ItemIndex(), 0);
    EXPECT_EQ(List->Items()->Get(List->ItemIndex()), C.Picked);
    // The found item shows in the list.
    EXPECT_GE(List->ItemIndex(), List->TopIndex());
    EXPECT_LT(List->ItemIndex(), List->TopIndex() + 15);
    TGuiDriver::PressKey(VK_RETURN);
    EXPECT_FALSE(cb->DroppedDown());
    EXPECT_EQ(cb->Text(), C.Picked);
    EXPECT_EQ(Changes, std::vector<std::string>{C.Picked});
  }

  // A click on a row of the list picks that row; a click outside the list closes it unpicked.
  Changes.clear();
  TGuiDriver::Click(cb, cb->Width() - 5, 10);
  ASSERT_TRUE(cb->DroppedDown());
  const Integer Row = List->TopIndex() + 3;
  TGuiDriver::Click(List, 20, List->ItemRect(Row).Top + 3);
  EXPECT_FALSE(cb->DroppedDown());
  EXPECT_EQ(cb->Text(), List->Items()->Get(Row));
  EXPECT_EQ(Changes.size(), 1u);
  TGuiDriver::Click(cb, cb->Width() - 5, 10);
  ASSERT_TRUE(cb->DroppedDown());
  TGuiDriver::Click(Form, 300, 250);
  EXPECT_FALSE(cb->DroppedDown());
  EXPECT_EQ(Changes.size(), 1u);
}

// The closed editable combo edits its text as a line edit does: entering it selects the text (what
// is typed replaces it), the caret moves with the arrows, Home and End (Shift selecting), typing
// goes in at the caret, Backspace and Delete remove the selection or the character beside the
// caret, and a press on the text puts the caret there. Every edit is a change.
TEST_F(StdCtrlsTest, AClosedEditableComboEditsItsTextAsALineEdit) {
  auto* before = Add<TEdit>(Form, 10, 40, 100, 21, "before");
  auto* cb = Add<TComboBox>(Form, 10, 10, 170, 21, "cb");
  for (const char* s : {"Ann Peel", "Bob Lake"}) cb->Items()->Add(s);
  std::vector<std::string> Changes;
  cb->OnChange = [&](TObject*) { Changes.push_back(cb->Text()); };
  cb->SetText("select a name");
  Form->Show();
  before->SetFocus();
  TGuiDriver::PressKey(VK_TAB, TShiftState{ssShift});
  ASSERT_TRUE(cb->Focused());
  EXPECT_EQ(cb->SelStart(), 0);
  EXPECT_EQ(cb->SelLength(), 13);
  struct TStep {
    std::function<void()> Do;
    const char* Text;
    Integer SelStart, SelLength;
  };
  const auto Keys = [](std::vector<Word> K, TShiftState Shift = {}) {
    return [K, Shift] {
      for (Word k : K) TGuiDriver::PressKey(k, Shift);
    };
  };
  const auto Type = [](const char* T) { return [T] { TGuiDriver::TypeText(T); }; };
  const std::vector<TStep> Steps = {
      {Type("Bob"), "Bob", 3, 0},
      {Keys({VK_HOME}), "Bob", 0, 0},
      {Type("X"), "XBob", 1, 0},
      {Keys({VK_END, VK_BACK}), "XBo", 3, 0},
      {Keys({VK_LEFT, VK_LEFT, VK_DELETE}), "Xo", 1, 0},
      {Keys({VK_RIGHT}), "Xo", 2, 0},
      {Keys({VK_LEFT}, TShiftState{ssShift}), "Xo", 1, 1},
      {Type("ne"), "Xne", 3, 0},
      {Keys({VK_HOME}, TShiftState{ssShift}), "Xne", 0, 3},
      {Keys({VK_BACK}), "", 0, 0},
      {Type("Bob Lake"), "Bob Lake", 8, 0},
  };
  for (size_t I = 0; I < Steps.size(); ++I) {
    SCOPED_TRACE(I);
    Steps[I].Do();
    EXPECT_EQ(cb->Text(), Steps[I].Text);
    EXPECT_EQ(cb->SelStart(), Steps[I].SelStart);
    EXPECT_EQ(cb->SelLength(), Steps[I].SelLength);
  }
  EXPECT_EQ(cb->ItemIndex(), 1);
  EXPECT_EQ(Changes.back(), "Bob Lake");
  EXPECT_EQ(Changes.size(), 17u);
  // A press on the text: the caret at the character nearest the press.
  const Integer X = 4 + TextMetrics().TextWidth(cb->Font()->LogFont(), "Bob");
  TGuiDriver::Click(cb, X, 10);
  EXPECT_FALSE(cb->DroppedDown());
  EXPECT_EQ(cb->SelStart(), 3);
  EXPECT_EQ(cb->SelLength(), 0);
  TGuiDriver::TypeText("by");
  EXPECT_EQ(cb->Text(), "Bobby Lake");
  // The focus leaving takes the selection's highlight with it: no unfocused combo looks as if it
  // held the keys. (The band just above the letters is highlight only while selected.)
  // Read as the window shows it, without painting it anew.
  const auto Shown = [&] {
    TGuiDriver::WaitIdle();
    const TGuiDriver::TPixels P = TGuiDriver::GrabShownPixels(Form);
    EXPECT_FALSE(P.Colors.empty());
    return P.At(cb->Left() + 6, cb->Top() + 3);
  };
  TGuiDriver::PressKey(VK_HOME, TShiftState{ssShift});
  EXPECT_EQ(Shown(), ColorToRGB(clHighlight));
  before->SetFocus();
  EXPECT_EQ(Shown(), ColorToRGB(cb->Color()));
}

// Ctrl+A selects the whole text of every single-line edit, so that what is typed next replaces it:
// "3:15 pm" typed over "1:30 pm" in a box of seven characters is "3:15 pm", not "1:30 pm" with the
// "3" that still fitted. The caret stands at the end of the text before.
TEST_F(StdCtrlsTest, CtrlASelectsTheWholeTextSoTypingReplacesIt) {
  auto* edit = Add<TEdit>(Form, 10, 10, 100, 21, "edit");
  edit->MaxLength = 7;
  auto* memo = Add<TMemo>(Form, 10, 40, 100, 21, "memo");  // a one-line box, as the return time's
  memo->WantReturns = false;
  memo->WordWrap = false;
  memo->MaxLength = 7;
  auto* mask = Add<TMaskEdit>(Form, 10, 70, 100, 21, "mask");
  mask->MaxLength = 7;
  auto* combo = Add<TComboBox>(Form, 10, 100, 100, 21, "combo");
  auto* grid = Add<TStringGrid>(Form, 150, 10, 240, 120, "grid");
  grid->SetOptions(TGridOptions(grid->Options()).Include(goEditing));
  grid->SetCells(1, 1, "1:30 pm");
  for (TCustomEdit* E : std::initializer_list<TCustomEdit*>{edit, memo, mask}) E->SetText("1:30 pm");
  combo->SetText("1:30 pm");
  Form->Show();
  struct TCase {
    const char* Name;
    std::function<TWinControl*()> Focus;  // focuses the box with the caret at the end of its text
  } cases[] = {
      {"edit", [&] { edit->SetFocus(); TGuiDriver::PressKey(VK_END); return edit; }},
      {"memo", [&] { memo->SetFocus(); TGuiDriver::PressKey(VK_END); return memo; }},
      {"mask edit", [&] { mask->SetFocus(); TGuiDriver::PressKey(VK_END); return mask; }},
      {"combo", [&] { combo->SetFocus(); TGuiDriver::PressKey(VK_END); return combo; }},
      {"grid editor", [&]() -> TWinControl* {
         grid->SetFocus();
         grid->SetCol(1);
         grid->SetRow(1);
         TGuiDriver::PressKey(VK_F2);
         TGuiDriver::PressKey(VK_END);
         return grid->InplaceEditor();
       }},
  };
  for (const TCase& C : cases) {
    SCOPED_TRACE(C.Name);
    TWinControl* Box = C.Focus();
    ASSERT_NE(Box, nullptr);
    ASSERT_TRUE(Box->Focused());
    const auto Sel = [&] {
      if (auto* Cb = dynamic_cast<TComboBox*>(Box)) return std::make_pair(Cb->SelStart(), Cb->SelLength());
      auto* E = dynamic_cast<TCustomEdit*>(Box);
      return std::make_pair(E->SelStart(), E->SelLength());
    };
    EXPECT_EQ(Sel(), std::make_pair(7, 0));
    TGuiDriver::PressKey('A', TShiftState{ssCtrl});
    EXPECT_EQ(Sel(), std::make_pair(0, 7));
    EXPECT_EQ(Box->Text(), "1:30 pm");
    TGuiDriver::TypeText("3:15 pm");
    EXPECT_EQ(Box->Text(), "3:15 pm");
  }
  grid->SetEditorMode(false);
  EXPECT_EQ(grid->Cells(1, 1), "3:15 pm");
}

// A click into a box, Tab away, and a click at the same place within the double-click time: the
// second press arrives as a double click, and the box takes the focus back as at a single press
// (the keys typed next went to the control Tab had reached).
TEST_F(StdCtrlsTest, ThePressOfADoubleClickAfterTabStillFocusesTheBox) {
  auto* edit = Add<TEdit>(Form, 10, 10, 100, 21, "edit");
  auto* memo = Add<TMemo>(Form, 10, 40, 100, 21, "memo");
  memo->WantReturns = false;
  memo->WordWrap = false;
  auto* mask = Add<TMaskEdit>(Form, 10, 70, 100, 21, "mask");
  auto* button = Add<TButton>(Form, 10, 100, 100, 25, "button");
  for (TCustomEdit* E : std::initializer_list<TCustomEdit*>{edit, memo, mask}) E->SetText("1:30 pm");
  Form->Show();
  for (TCustomEdit* Box : std::initializer_list<TCustomEdit*>{edit, memo, mask}) {
    SCOPED_TRACE(Box->Name());
    TGuiDriver::Click(Box, 5, 5);
    ASSERT_TRUE(Box->Focused());
    button->SetFocus();
    ASSERT_TRUE(button->Focused());
    TGuiDriver::Click(Box, 5, 5);  // no time passes: the window system's double click
    EXPECT_TRUE(Box->Focused());
    TGuiDriver::TypeText("x");
    EXPECT_EQ(Box->Text(), "x");
  }
}

// The list box's own scroll bar: it shows only while the items do not fit, and a press on its
// lower arrow or the wheel scrolls the items without changing the selection.
TEST_F(StdCtrlsTest, ListBoxShowsAScrollBarOnlyWhenItsItemsDoNotFit) {
  auto* lb = Add<TListBox>(Form, 10, 10, 150, 10 * 13 + 4, "lb");
  for (Integer i = 0; i < 8; ++i) lb->Items()->Add("Item " + std::to_string(i));
  Form->Show();
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(lb->WindowScrollBars()->Visible(SB_VERT));
  EXPECT_EQ(lb->ItemRect(0).Right, lb->ClientWidth());
  for (Integer i = 8; i < 40; ++i) lb->Items()->Add("Item " + std::to_string(i));
  lb->SetItemIndex(2);
  TGuiDriver::WaitIdle();
  ASSERT_TRUE(lb->WindowScrollBars()->Visible(SB_VERT));
  const Integer Bar = lb->WindowScrollBars()->VertWidth();
  EXPECT_EQ(lb->ItemRect(0).Right, lb->ClientWidth() - Bar);
  // The lower arrow: one row.
  TGuiDriver::Click(lb, lb->ClientWidth() - Bar / 2, lb->ClientHeight() - 3);
  EXPECT_EQ(lb->TopIndex(), 1);
  TGuiDriver::Wheel(lb, -WHEEL_DELTA);
  EXPECT_EQ(lb->TopIndex(), 4);
  TGuiDriver::Wheel(lb, -20 * WHEEL_DELTA);
  EXPECT_EQ(lb->TopIndex(), 40 - lb->VisibleItemCount());
  EXPECT_EQ(lb->ItemIndex(), 2);
}

// The extent of a caption as the label's font measures it through the text-metrics service.
Integer WidthIn(TFont* F, const std::string& Text) {
  return TextMetrics().TextWidth(F->LogFont(), Text);
}
Integer LineHeightIn(TFont* F) { return TextMetrics().Metrics(F->LogFont()).tmHeight; }

TEST_F(StdCtrlsTest, AutoSizedLabelsTakeTheExtentOfTheirCaptionAndPaintIt) {
  struct Case {
    const char* caption;
    bool autoSize;
    bool wordWrap;
    TAlignment alignment;
    const char* widest;  // the line that sets the width (prefix characters removed)
    Integer lines;
  } cases[] = {
      {"Visible label text", true, false, taLeftJustify, "Visible label text", 1},
      {"Right edge stays", true, false, taRightJustify, "Right edge stays", 1},
      {"&File name", true, false, taLeftJustify, "File name", 1},
      {"First line\r\nSecond, longer line", true, false, taLeftJustify, "Second, longer line", 2},
      {"one two three four five six", true, true, taLeftJustify, nullptr, 0},
      {"Fixed size keeps its box", false, false, taLeftJustify, nullptr, 0},
  };
  std::vector<TLabel*> labels;
  Integer top = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    auto* l = new TLabel(Form);
    l->SetParent(Form);
    l->SetAutoSize(c.autoSize);
    l->SetBounds(10, top, c.wordWrap ? 60 : 200, 16);
    l->SetAlignment(c.alignment);
    l->SetWordWrap(c.wordWrap);
    l->SetCaption(c.caption);
    labels.push_back(l);
    Integer lineH = LineHeightIn(l->Font());
    ASSERT_GT(lineH, 8);
    if (!c.autoSize) {
      EXPECT_EQ(l->BoundsRect(), Bounds(10, top, 200, 16));
    } else if (c.wordWrap) {
      // The width stays; the height grows to the lines the text breaks into.
      EXPECT_EQ(l->Width(), 60);
      EXPECT_GT(l->Height(), lineH);
      EXPECT_EQ(l->Height() % lineH, 0);
    } else {
      Integer w = WidthIn(l->Font(), c.widest);
      ASSERT_GT(w, 20);
      EXPECT_EQ(l->Width(), w);
      EXPECT_EQ(l->Height(), lineH * c.lines);
      // A right-justified label grows to the left: its right edge stays where it was.
      EXPECT_EQ(l->Left() + l->Width(), c.alignment == taRightJustify ? 210 : 10 + w);
      // The canvas measures the same text to the same width.
      Form->Canvas()->Font()->Assign(l->Font());
      EXPECT_EQ(Form->Canvas()->TextWidth(c.widest), w);
    }
    top += std::max<Integer>(l->Height(), 16) + 6;
  }

  // Every label shows its text in its own rectangle.
  Form->Show();
  TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Form);
  for (TLabel* l : labels) {
    SCOPED_TRACE(l->Caption());
    EXPECT_GT(CountNear(px, l->BoundsRect(), ColorToRGB(clWindowText)), 10);
  }

  // A bigger font or an empty caption sizes the label again.
  TLabel* first = labels[0];
  Integer before = first->Height();
  first->Font()->SetSize(16);
  EXPECT_GT(first->Height(), before);
  EXPECT_EQ(first->Width(), WidthIn(first->Font(), "Visible label text"));
  first->SetCaption("");
  EXPECT_EQ(first->Height(), LineHeightIn(first->Font()));
  EXPECT_GT(first->Width(), 0);
}

TEST_F(StdCtrlsTest, FocusedCheckBoxFramesItsCaptionWithTheDottedRectangle) {
  auto* cb = Add<TCheckBox>(Form, 10, 10, 150, 17, "cb");
  cb->SetCaption("Check box");
  Form->Show();
  cb->SetFocus();
  TGuiDriver::TPixels px = TGuiDriver::GrabPixels(cb);
  Integer tw = WidthIn(cb->Font(), "Check box"), th = LineHeightIn(cb->Font());
  Integer top = (17 - th) / 2 - 1;  // the frame's top line, one pixel above the caption
  COLORREF face = ColorToRGB(clBtnFace);
  Integer dots = 0;
  for (Integer x = 17; x < 17 + tw; ++x) dots += px.At(x, top) != face ? 1 : 0;
  EXPECT_GE(dots, tw / 3);  // dotted along the whole caption
  for (Integer x = 17 + tw + 2; x < 150; ++x) EXPECT_EQ(px.At(x, top), face) << x;
}

TEST_F(StdCtrlsTest, CentredLabelLayoutPutsTheTextInTheMiddleOfItsBox) {
  auto* l = new TLabel(Form);
  l->SetParent(Form);
  l->SetAutoSize(false);
  l->SetBounds(10, 10, 200, 60);
  l->Layout = tlCenter;
  l->SetCaption("Middle");
  Form->Show();
  TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Form);
  Integer lineH = LineHeightIn(l->Font());
  Integer textTop = 10 + (60 - lineH) / 2;
  EXPECT_EQ(CountNear(px, Rect(10, 10, 210, textTop), ColorToRGB(clWindowText)), 0);
  EXPECT_GT(CountNear(px, Rect(10, textTop, 210, textTop + lineH), ColorToRGB(clWindowText)), 10);
}

TEST_F(StdCtrlsTest, GroupBoxCaptionSitsOverTheFrameLineWhichBreaksBehindIt) {
  auto* box = Add<TGroupBox>(Form, 20, 20, 200, 100, "box");
  box->SetCaption("Group box");
  Form->Show();
  Integer th = LineHeightIn(box->Font());
  Integer tw = WidthIn(box->Font(), "Group box");
  Integer lineY = th / 2;
  TRect caption = Rect(8, 0, 8 + tw, th);
  COLORREF shadow = ColorToRGB(clBtnShadow), face = ColorToRGB(clBtnFace);

  TGuiDriver::TPixels px = TGuiDriver::GrabPixels(box);
  EXPECT_GT(CountNear(px, caption, ColorToRGB(clWindowText)), 20);
  // The frame's top line runs up to the caption, breaks behind it, and goes on after it.
  EXPECT_EQ(px.At(4, lineY), shadow);
  EXPECT_EQ(px.At(caption.Left - 1, lineY), face);
  EXPECT_EQ(px.At(caption.Right, lineY), face);
  EXPECT_EQ(px.At(caption.Right + 4, lineY), shadow);
  EXPECT_EQ(px.At(190, lineY), shadow);
  // The other sides of the frame.
  EXPECT_EQ(px.At(0, 60), shadow);
  EXPECT_EQ(px.At(100, 98), shadow);

  // A disabled box shows its caption grey, the line still broken behind it.
  box->SetEnabled(false);
  px = TGuiDriver::GrabPixels(box);
  EXPECT_EQ(CountNear(px, caption, ColorToRGB(clWindowText)), 0);
  EXPECT_GT(CountNear(px, caption, ColorToRGB(clGrayText), 0x20), 10);
  EXPECT_EQ(px.At(caption.Left - 1, lineY), face);
  EXPECT_EQ(px.At(caption.Right + 4, lineY), shadow);

  // An empty caption leaves the line whole.
  box->SetCaption("");
  px = TGuiDriver::GrabPixels(box);
  for (Integer x = 2; x < 190; x += 7) EXPECT_EQ(px.At(x, lineY), shadow) << x;
}



// Characters the system's text (Windows-1252) has no place for are refused where they come in, a
// key's text or a paste, with a beep and a message naming them; the edit keeps what it had, and
// nothing turns into "?". Characters the code page holds go in as they are.
TEST_F(StdCtrlsTest, CharactersOutsideTheCodePageAreRefusedWithTheirNames) {
  auto* e = Add<TEdit>(Form, 10, 10, 150, 21, "e");
  auto* m = Add<TMaskEdit>(Form, 10, 40, 150, 21, "m");
  m->SetEditMask("LLLLL;0;_");
  Form->Show();
  e->SetFocus();
  TGuiDriver::WaitIdle();
  QWidget* w = ControlWidget(e);
  ASSERT_NE(w, nullptr);
  auto Key = [&](const QString& Text) {
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, Text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, Text);
    QApplication::sendEvent(w, &up);
    TGuiDriver::WaitIdle();
  };
  struct Case {
    QString Typed;
    const char* Named;
  };
  for (const Case& C : {Case{QString::fromUtf8("中"), "The character U+4E2D cannot be stored"},
                        Case{QString::fromUtf8("Ł"), "The character U+0141 cannot be stored"},
                        Case{QString::fromUtf8("😀"), "The character U+1F600 cannot be stored"}}) {
    SCOPED_TRACE(C.Named);
    Dialogs->Expect(std::string(C.Named) + "*Windows-1252*", mrOk);
    const Integer Beeps = Dialogs->BeepCount();
    Key(C.Typed);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(Dialogs->BeepCount(), Beeps + 1);
    EXPECT_EQ(e->Text(), "");
  }
  Key(QString::fromUtf8("é"));
  Key(QString::fromUtf8("€"));
  EXPECT_EQ(e->Text(), "\xE9\x80");

  // A paste names every character it cannot take, once each, and pastes nothing.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("中文 名字 ź"));
  Dialogs->Expect("The characters U+4E2D, U+6587, U+540D, U+5B57, U+017A cannot be stored*", mrOk);
  e->Perform(WM_PASTE);
  EXPECT_EQ(e->Text(), "\xE9\x80");
  m->SetFocus();
  Dialogs->Expect("The characters U+4E2D*", mrOk);
  m->Perform(WM_PASTE);
  EXPECT_EQ(m->Text(), "");
  QGuiApplication::clipboard()->setText(QString::fromUtf8("Zoë"));
  e->Perform(WM_PASTE);
  EXPECT_EQ(e->Text(), "\xE9\x80Zo\xEB");
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
}

}  // namespace

namespace {

// Pixels of the colour in a control's window as it paints now; clWindowText counts every dark
// pixel (text is smoothed), clGrayText every pixel of middle grey or close to it.
long ColourCount(TWinControl* W, TColor C) {
  const TGuiDriver::TPixels P = TGuiDriver::GrabPixels(W);
  long N = 0;
  for (COLORREF Px : P.Colors) {
    const int R = GetRValue(Px), G = GetGValue(Px), B = GetBValue(Px);
    if (C == clWindowText) N += R < 0x50 && G < 0x50 && B < 0x50;
    else if (C == clGrayText) N += R >= 0x70 && R <= 0x90 && G >= 0x70 && G <= 0x90 && B >= 0x70 && B <= 0x90;
    else N += Px == ColorToRGB(C);
  }
  return N;
}

TEST_F(StdCtrlsTest, ADisabledGroupGreysWhatItHoldsAndADisabledEditShowsTheFaceColour) {
  auto* box = Add<TGroupBox>(Form, 0, 0, 200, 120, "box");
  box->SetCaption("Back at");
  auto* r1 = Add<TRadioButton>(box, 10, 20, 100, 17, "r1");
  r1->SetCaption("1:00 pm");
  auto* e = Add<TEdit>(Form, 10, 150, 120, 21, "e");
  e->SetText("12/7/2026");
  e->SetTabStop(false);
  Form->Show();
  TGuiDriver::WaitIdle();
  EXPECT_GT(ColourCount(box, clWindowText) + ColourCount(r1, clWindowText), 20);
  const long White = ColourCount(e, clWindow);
  EXPECT_GT(White, 1000);

  box->SetEnabled(false);
  e->SetEnabled(false);
  TGuiDriver::WaitIdle();
  // The captions of the box and of the button in it are grey: no black text is left in the box.
  EXPECT_FALSE(r1->ShowsEnabled());
  EXPECT_EQ(ColourCount(box, clWindowText) + ColourCount(r1, clWindowText), 0);
  EXPECT_GT(ColourCount(box, clGrayText) + ColourCount(r1, clGrayText), 20);
  // The edit's white area turned to the face colour behind grey text.
  EXPECT_LT(ColourCount(e, clWindow), White / 10);
  EXPECT_GT(ColourCount(e, clGrayText), 10);

  box->SetEnabled(true);
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(r1->ShowsEnabled());
  EXPECT_GT(ColourCount(box, clWindowText) + ColourCount(r1, clWindowText), 20);
}

}  // namespace
