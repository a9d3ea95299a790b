// The data-aware combo box and its drop-down button base: mapping display texts to stored values,
// the button's geometry and looks, the keys and clicks that open and close the list, the list's
// size and place, typing completion and the open list's search, the history's most-recently-used
// block, owner drawing, and the one mouse hook.
#include "controls/edits/Xqdbcomb.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/grid/Xqdbgrid.h"
#include "controls/common/Xqintl.h"
#include "framework/db/Fields.h"
#include "framework/gui/Caret.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/StdCtrls.h"
#include "support/TestFolder.h"
#include "tests/controls/CopyPainting.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

// The combo with its protected steps open to the tests.
class TTestCombo : public TxqDBComboBox {
  FW_CLASS(TTestCombo, TxqDBComboBox)
 public:
  using TxqDBComboBox::KeyPress;
  using TxqDBComboBox::TxqDBComboBox;
};

class ComboBoxTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Dir = testsupport::MakeTestFolder("h_combo_");
    const char* old = getenv("XDG_CONFIG_HOME");
    SavedConfig = old ? old : "";
    HadConfig = old != nullptr;
    setenv("XDG_CONFIG_HOME", Dir.c_str(), 1);
    LibraryIntl()->IniFileName.clear();
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 400, 300);
    Combo = new TTestCombo(Form);
    Combo->SetParent(Form);
    Combo->SetBounds(10, 10, 150, 22);
    Other = new TEdit(Form);
    Other->SetParent(Form);
    Other->SetBounds(10, 200, 150, 22);
    Data = std::make_unique<TMemDataSet>();
    Data->FieldDefs()->Add("C", ftString, 20);
    Data->AddRow({Variant("G")});
    Data->AddRow({Variant("X")});
    Source = new TDataSource(nullptr);
    Source->SetDataSet(Data.get());
    Data->Open();
  }
  void TearDown() override {
    delete Form;
    delete Source;
    Data.reset();
    if (HadConfig)
      setenv("XDG_CONFIG_HOME", SavedConfig.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(Dir);
    GuiTest::TearDown();
  }
  void Items(std::initializer_list<const char*> Lines) {
    Combo->Items()->Clear();
    for (const char* l : Lines) Combo->Items()->Add(l);
  }
  void Show() {
    Form->Show();
    Combo->SetFocus();
    TGuiDriver::WaitIdle();
  }
  void Key(Word VK, TShiftState Shift = {}) {
    TGuiDriver::PressKey(VK, Shift);
    TGuiDriver::WaitIdle();
  }
  void Type(const std::string& Text) {
    TGuiDriver::TypeText(Text);
    TGuiDriver::WaitIdle();
  }
  std::vector<std::string> ListLines() {
    std::vector<std::string> v;
    TStringList* s = Combo->ListBox()->Items();
    for (Integer i = 0; i < s->Count(); ++i) v.push_back(s->Get(i));
    return v;
  }
  TRect ListRect() {
    TRect r;
    GetWindowRect(Combo->ListBox()->Handle(), &r);
    return r;
  }
  TRect EditRect() {
    TRect r;
    Combo->Perform(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    return r;
  }

  std::string Dir, SavedConfig;
  bool HadConfig = false;
  TForm* Form = nullptr;
  TTestCombo* Combo = nullptr;
  TEdit* Other = nullptr;
  std::unique_ptr<TMemDataSet> Data;
  TDataSource* Source = nullptr;
};

// ==== mapping ====

TEST_F(ComboBoxTest, MappedItemsShowTheDisplayAndStoreTheValue) {
  Items({"Red\tR", "Green\tG"});
  Combo->SetMapList(true);
  Combo->SetStyle(csDropDownList);
  Combo->SetDataSource(Source);
  Combo->SetDataField("C");
  Show();
  // The first row holds G.
  EXPECT_EQ(Combo->Text(), "Green");
  EXPECT_EQ(Combo->ItemIndex(), 1);
  // Choosing Red from the list writes R.
  Key(VK_F4);
  ASSERT_TRUE(Combo->ListVisible());
  Key(VK_UP);
  Key(VK_RETURN);
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(Combo->Text(), "Red");
  Data->Post();
  EXPECT_EQ(Data->FieldByName("C")->AsString(), "R");
  // A value no item maps shows nothing.
  Data->Next();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Data->FieldByName("C")->AsString(), "X");
  EXPECT_EQ(Combo->Text(), "");
  EXPECT_EQ(Combo->ItemIndex(), -1);
}

TEST_F(ComboBoxTest, ValueAndDisplayConversions) {
  Items({"Red\tR", "Green\tG", "Plain", "Tabbed\tT"});
  struct {
    const char* Name;
    bool MapList, TwoColumns;
    TComboBoxStyle Style;
    const char* Text;
    const char* Stored;      // GetMaskedText of Text
    const char* ValueShown;  // ValueToDisplay of "G"
    std::vector<std::string> Lines;
  } const cases[] = {
      {"mapped", true, false, csDropDownList, "Red", "R", "Green", {"Red", "Green", "Plain", "Tabbed"}},
      {"mapped, unknown text kept",
       true,
       false,
       csDropDown,
       "Blue",
       "Blue",
       "Green",
       {"Red", "Green", "Plain", "Tabbed"}},
      {"unmapped: the second part listed",
       false,
       false,
       csDropDown,
       "Red",
       "Red",
       "G",
       {"R", "G", "Plain", "T"}},
      {"an empty text of a drop-down stores nothing",
       false,
       false,
       csDropDown,
       "",
       "",
       "G",
       {"R", "G", "Plain", "T"}},
      {"two columns map without MapList",
       false,
       true,
       csDropDown,
       "Green",
       "G",
       "Green",
       {"R", "G", "Plain", "T"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Combo->SetMapList(c.MapList);
    Combo->TwoColumnDisplay = c.TwoColumns;
    Combo->SetStyle(c.Style);
    Combo->SetText(c.Text);
    EXPECT_EQ(Combo->GetMaskedText(), c.Stored);
    EXPECT_EQ(Combo->ValueToDisplay("G"), c.ValueShown);
    Combo->RefillList();
    EXPECT_EQ(ListLines(), c.Lines);
    std::string shown;
    EXPECT_EQ(Combo->GetMappedDisplayText("T", shown), c.MapList);
    if (c.MapList) {
      EXPECT_EQ(shown, "Tabbed");
    }
  }
}

// ==== the button ====

TEST_F(ComboBoxTest, ButtonWidthAndEditRectangle) {
  Show();
  // Width 0: the scroll bar's 16 pixels.
  EXPECT_EQ(Combo->ButtonWidth(), 0);
  EXPECT_EQ(Combo->Button()->Width(), 16);
  EXPECT_EQ(Combo->ButtonHost()->Left() + Combo->ButtonHost()->Width(), Combo->ClientWidth());
  EXPECT_EQ(EditRect().Right, Combo->ButtonHost()->Left() - 2);
  Combo->SetButtonWidth(24);
  EXPECT_EQ(Combo->Button()->Width(), 24);
  EXPECT_EQ(Combo->ButtonHost()->Width(), 24);
  EXPECT_EQ(EditRect().Right, Combo->ButtonHost()->Left() - 2);
  // Without the button the text takes the client width less 2.
  Combo->SetShowButton(false);
  EXPECT_FALSE(Combo->ButtonHost()->Visible());
  EXPECT_EQ(EditRect().Right, Combo->ClientWidth() - 2);
  // A simple combo has no button and never drops down.
  Combo->SetShowButton(true);
  Items({"a", "b"});
  Combo->SetStyle(csSimple);
  EXPECT_FALSE(Combo->GetShowButton());
  Key(VK_F4);
  Key(VK_DOWN, {ssAlt});
  EXPECT_FALSE(Combo->ListVisible());
  Combo->SetStyle(csDropDown);
  EXPECT_TRUE(Combo->GetShowButton());
}

// Right to left the edit is multi-line, so that its text keeps off the button. The direction changes
// while the combo shows and its list is open: the list closes without taking its line, and the
// window is made again with the new direction's styles, keeping text, focus and edit rectangle.
TEST_F(ComboBoxTest, ADirectionChangeClosesTheListAndMakesTheWindowAgain) {
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  Items({"a", "b", "c"});
  Show();
  Combo->SetItemIndex(0);
  const TRect rect = EditRect();
  EXPECT_EQ(Combo->WindowStyle() & ES_MULTILINE, 0u);
  Key(VK_F4);
  ASSERT_TRUE(Combo->ListVisible());
  Combo->ListBox()->SetItemIndex(2);
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(Combo->Text(), "a");
  EXPECT_NE(Combo->WindowStyle() & ES_MULTILINE, 0u);
  EXPECT_TRUE(Combo->Focused());
  EXPECT_EQ(EditRect(), rect);
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Combo->WindowStyle() & ES_MULTILINE, 0u);
  EXPECT_EQ(Combo->Text(), "a");
}

TEST_F(ComboBoxTest, FlatDownArrowShowsTheGlyphWhenIdle) {
  Combo->SetBounds(10, 10, 150, 22);
  Show();
  Other->SetFocus();
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(Combo->ButtonGlyph()->Empty());
  Combo->ButtonEffects()->SetFlat(true);
  ASSERT_FALSE(Combo->ButtonGlyph()->Empty());
  EXPECT_EQ(Combo->ButtonGlyph()->Width(), 10);
  EXPECT_EQ(Combo->ButtonGlyph()->Height(), 8);
  TGuiDriver::WaitIdle();
  // The idle flat button: only the glyph's black triangle (rows 7, 5, 3, 1 wide) on the combo's
  // colour, no face and no edge.
  auto idle = TGuiDriver::GrabPixels(Combo->ButtonHost());
  const TRect host = Combo->ButtonHost()->ClientRect();
  std::vector<Integer> rows;
  for (Integer y = 0; y < host.Height(); ++y) {
    Integer black = 0;
    for (Integer x = 0; x < host.Width(); ++x)
      if (idle.At(x, y) == 0) ++black;
    if (black) rows.push_back(black);
  }
  EXPECT_EQ(rows, (std::vector<Integer>{7, 5, 3, 1}));
  const COLORREF window = ColorToRGB(Combo->Color()), face = ColorToRGB(clBtnFace);
  EXPECT_EQ(idle.At(2, 2), window);
  EXPECT_EQ(idle.At(host.Width() - 1, host.Height() - 1), window);
  // Focused, the arrow face and the raised edge are painted over it.
  Combo->SetFocus();
  TGuiDriver::WaitIdle();
  auto focused = TGuiDriver::GrabPixels(Combo->ButtonHost());
  EXPECT_EQ(focused.At(2, 2), face);
  EXPECT_EQ(focused.At(1, 1), ColorToRGB(clBtnHighlight));
  EXPECT_NE(focused.At(host.Width() - 1, host.Height() - 1), window);
  // A transparent arrow never gets a face; the edge still shows while focused.
  Combo->ButtonEffects()->SetTransparent(true);
  TGuiDriver::WaitIdle();
  auto clear = TGuiDriver::GrabPixels(Combo->ButtonHost());
  EXPECT_EQ(clear.At(2, 2), window);
  EXPECT_EQ(clear.At(1, 1), ColorToRGB(clBtnHighlight));
  // The ellipsis look: a raised face with three black dots across its middle row.
  Combo->ButtonEffects()->SetTransparent(false);
  Combo->ButtonEffects()->SetFlat(false);
  Combo->SetButtonStyle(cbsEllipsis);
  Combo->Button()->SetGlyph(nullptr);
  TGuiDriver::WaitIdle();
  auto dots = TGuiDriver::GrabPixels(Combo->ButtonHost());
  EXPECT_EQ(dots.At(2, 2), face);
  Integer dotRows = 0, runs = 0;
  // Inside the raised edge (whose outer shadow is black too).
  for (Integer y = 2; y < host.Height() - 2; ++y) {
    Integer rowRuns = 0;
    for (Integer x = 3; x < host.Width() - 2; ++x)
      if (dots.At(x, y) == 0 && dots.At(x - 1, y) != 0) ++rowRuns;
    if (rowRuns) {
      ++dotRows;
      runs = rowRuns;
    }
  }
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(dotRows, std::max((Combo->Button()->Width() + 1) / 8, 1));
}

// ==== opening and closing ====

TEST_F(ComboBoxTest, KeysThatOpenAndCloseTheList) {
  Items({"a", "b", "c"});
  Show();
  struct {
    const char* Name;
    Word Key;
    TShiftState Shift;
    bool OpenBefore, OpenAfter;
    const char* Text;  // after the key, the list's line "b" highlighted when open
  } const cases[] = {
      {"F4 opens", VK_F4, {}, false, true, ""},
      {"F4 closes, accepting", VK_F4, {}, true, false, "b"},
      {"Alt+Down opens", VK_DOWN, {ssAlt}, false, true, ""},
      {"Alt+Down closes, accepting", VK_DOWN, {ssAlt}, true, false, "b"},
      {"Alt+Up opens", VK_UP, {ssAlt}, false, true, ""},
      {"Alt+Up closes, accepting", VK_UP, {ssAlt}, true, false, "b"},
      {"Enter closes, accepting", VK_RETURN, {}, true, false, "b"},
      {"Escape closes, refusing", VK_ESCAPE, {}, true, false, ""},
      {"plain Down selects the next item instead", VK_DOWN, {}, false, false, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Combo->SetItemIndex(-1);
    if (c.OpenBefore) {
      Combo->DropDown();
      Combo->ListBox()->SetItemIndex(1);
    }
    Key(c.Key, c.Shift);
    EXPECT_EQ(Combo->ListVisible(), c.OpenAfter);
    EXPECT_EQ(Combo->Text(), c.Text);
    if (Combo->ListVisible()) Combo->CloseUp(false);
    EXPECT_EQ(ComboBoxHookInstalled(), false);
  }
}

// A box that takes no typing keeps its caret hidden from the focus on, open or closed.
TEST_F(ComboBoxTest, OnlyABoxThatTakesTypingShowsItsCaret) {
  Items({"a", "b", "c"});
  Form->Show();
  struct {
    TComboBoxStyle Style;
    bool MatchText, Hidden;
  } const cases[] = {
      {csDropDown, false, false},
      {csDropDownList, true, false},  // typing searches the items
      {csDropDownList, false, true},
  };
  // ShowCaret answers True only for a hidden caret; the hide is put back.
  auto hidden = [&] {
    const bool was = ShowCaret(Combo->Handle());
    if (was) HideCaret(Combo->Handle());
    return was;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Style) + (c.MatchText ? " matching" : ""));
    Other->SetFocus();
    Combo->SetStyle(c.Style);
    Combo->ShowMatchText = c.MatchText;
    Combo->SetFocus();
    TGuiDriver::WaitIdle();
    EXPECT_EQ(hidden(), c.Hidden);
    Key(VK_F4);
    ASSERT_TRUE(Combo->ListVisible());
    EXPECT_EQ(hidden(), c.Hidden);
    Key(VK_ESCAPE);
    ASSERT_FALSE(Combo->ListVisible());
    EXPECT_EQ(hidden(), c.Hidden);
  }
}

TEST_F(ComboBoxTest, ButtonPressOrClickToggles) {
  Items({"a", "b"});
  Show();
  TxqComboDlgButton* button = Combo->Button();
  // Switch 2 on: the click (on release) toggles.
  TGuiDriver::MouseDown(button, mbLeft, 4, 4);
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(Combo->ListVisible());
  TGuiDriver::MouseUp(button, mbLeft, 4, 4);
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(Combo->ListVisible());
  TGuiDriver::Click(button, 4, 4);
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(Combo->ListVisible());
  // Switch 2 off at run time: the press toggles, the release does nothing more.
  Combo->BehaviorSwitches[2] = false;
  TGuiDriver::MouseDown(button, mbLeft, 4, 4);
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(Combo->ListVisible());
  TGuiDriver::MouseUp(button, mbLeft, 4, 4);
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(Combo->ListVisible());
  TGuiDriver::MouseDown(button, mbLeft, 4, 4);
  TGuiDriver::MouseUp(button, mbLeft, 4, 4);
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(Combo->ListVisible());
  // A list-only combo opens from a click on its text.
  Combo->BehaviorSwitches[2] = true;
  Combo->SetStyle(csDropDownList);
  TGuiDriver::Click(Combo, 20, 8);
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(Combo->ListVisible());
}

TEST_F(ComboBoxTest, OutsideClickAcceptsAndTheHookComesAndGoes) {
  Items({"a", "b", "c"});
  Show();
  EXPECT_FALSE(ComboBoxHookInstalled());
  Key(VK_F4);
  EXPECT_TRUE(ComboBoxHookInstalled());
  EXPECT_EQ(Combo->ListBox()->Parent(), Combo);
  EXPECT_TRUE(Combo->ListBox()->TopLevelWhileChild());
  EXPECT_EQ(GetWindowLong(Combo->ListBox()->Handle(), GWL_EXSTYLE), WS_EX_TOOLWINDOW);
  Key(VK_DOWN);
  Key(VK_DOWN);
  // The list moved its line into the text.
  EXPECT_EQ(Combo->Text(), "b");
  Combo->ListBox()->SetItemIndex(2);
  // A press on the form outside both closes the list, accepting the highlighted line.
  TGuiDriver::Click(Form, 300, 150);
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(Combo->Text(), "c");
  EXPECT_FALSE(ComboBoxHookInstalled());
  // A release inside the list chooses the line under it.
  Key(VK_F4);
  const TRect line = Combo->ListBox()->ItemRect(0);
  TGuiDriver::Click(Combo->ListBox(), line.Left + 3, line.Top + 2);
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(Combo->Text(), "a");
  EXPECT_TRUE(Combo->Focused());
  // Destroying a combo with its list open removes the hook.
  Key(VK_F4);
  EXPECT_TRUE(ComboBoxHookInstalled());
  delete Combo;
  Combo = nullptr;
  EXPECT_FALSE(ComboBoxHookInstalled());
}

TEST_F(ComboBoxTest, EnterInAnOpenListLeavesTheDefaultButtonAlone) {
  Items({"a", "b"});
  auto* ok = new TButton(Form);
  ok->SetParent(Form);
  ok->SetBounds(200, 200, 60, 24);
  ok->SetDefault(true);
  Integer clicks = 0;
  ok->OnClick = [&](TObject*) { ++clicks; };
  Show();
  Key(VK_F4);
  Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(Combo->Text(), "a");
  EXPECT_EQ(clicks, 0);
  // Closed, Enter is the form's again.
  Key(VK_RETURN);
  EXPECT_EQ(clicks, 1);
}

// ==== the list's size and place ====

TEST_F(ComboBoxTest, ListHeightAndPlace) {
  Combo->ItemHeight = 15;
  Show();
  struct {
    Integer Lines, Height;
  } const cases[] = {{3, 3 * 15 + 4}, {0, 4}, {12, 8 * 15 + 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lines);
    Combo->Items()->Clear();
    for (Integer i = 0; i < c.Lines; ++i) Combo->Items()->Add("line " + std::to_string(i));
    Key(VK_F4);
    ASSERT_TRUE(Combo->ListVisible());
    EXPECT_EQ(ListRect().Height(), c.Height);
    EXPECT_EQ(ListRect().Width(), Combo->Width());
    Key(VK_ESCAPE);
  }
  // Under the combo, overlapping its border by one pixel.
  Items({"a", "b", "c"});
  TPoint origin = Form->ClientToScreen({Combo->Left(), Combo->Top()});
  Key(VK_F4);
  EXPECT_EQ(ListRect().Left, origin.X);
  EXPECT_EQ(ListRect().Top, origin.Y + Combo->Height() - 1);
  Key(VK_ESCAPE);
  // Near the bottom of the work area it opens above.
  SetWorkArea(TRect{0, 0, 1024, origin.Y + Combo->Height() + 20});
  Key(VK_F4);
  EXPECT_EQ(ListRect().Top, origin.Y - (3 * 15 + 4));
  Key(VK_ESCAPE);
  SetWorkArea(TRect{0, 0, 1024, 768});
  // Near the right screen edge the right edges line up; DropDownWidth sets the width.
  Combo->DropDownWidth = 250;
  // The form stays inside the work area, so the combo goes to the form's right side and the form to
  // the screen's right edge.
  Form->SetLeft(GetSystemMetrics(SM_CXSCREEN) - Form->Width());
  Combo->SetLeft(Form->ClientWidth() - Combo->Width());
  TGuiDriver::WaitIdle();
  origin = Form->ClientToScreen({Combo->Left(), Combo->Top()});
  Key(VK_F4);
  EXPECT_EQ(ListRect().Width(), 250);
  EXPECT_EQ(ListRect().Right, origin.X + Combo->Width() - 1);
  Key(VK_ESCAPE);
}

// ==== typing ====

TEST_F(ComboBoxTest, MatchTextCompletesFromTheItems) {
  Items({"Apple", "Apricot", "Banana"});
  Combo->SetStyle(csDropDownList);
  Combo->ShowMatchText = true;
  Show();
  struct {
    const char* Typed;
    const char* Text;
    Integer SelStart, SelLength;
  } const steps[] = {
      {"a", "Apple", 1, 4}, {"p", "Apple", 2, 3}, {"r", "Apricot", 3, 4}, {"x", "Apricot", 3, 4}};
  const Integer beeps = Dialogs->BeepCount();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Typed);
    Type(s.Typed);
    EXPECT_EQ(Combo->Text(), s.Text);
    EXPECT_EQ(Combo->SelStart(), s.SelStart);
    EXPECT_EQ(Combo->SelLength(), s.SelLength);
  }
  // The key that matched nothing was dropped without a sound.
  EXPECT_EQ(Dialogs->BeepCount(), beeps);
  // Cut and clear do nothing in such a list unless it allows the clear key.
  Combo->SelectAll();
  Combo->Perform(WM_CLEAR, 0, 0);
  EXPECT_EQ(Combo->Text(), "Apricot");
  // With AllowClearKey, Delete over the whole text clears the value.
  Combo->AllowClearKey = true;
  Combo->SelectAll();
  Key(VK_DELETE);
  EXPECT_EQ(Combo->Text(), "");
  EXPECT_EQ(Combo->ItemIndex(), -1);
}

TEST_F(ComboBoxTest, AListThatTakesNoTypingJumpsByTheFirstLetter) {
  Items({"Apple", "Banana", "Blueberry", "Cherry"});
  Combo->SetStyle(csDropDownList);
  Show();
  Type("b");
  EXPECT_EQ(Combo->Text(), "Banana");
  Type("b");
  EXPECT_EQ(Combo->Text(), "Blueberry");
  Type("b");
  EXPECT_EQ(Combo->Text(), "Banana");
  Type("z");
  EXPECT_EQ(Combo->Text(), "Banana");
  // Up and Down step through the items of a closed list.
  Key(VK_DOWN);
  EXPECT_EQ(Combo->Text(), "Blueberry");
  Key(VK_UP);
  Key(VK_UP);
  EXPECT_EQ(Combo->Text(), "Apple");
  Key(VK_UP);
  EXPECT_EQ(Combo->Text(), "Apple");
  // AllowClearKey without ShowMatchText: Delete on the closed combo empties the value.
  Combo->AllowClearKey = true;
  Key(VK_DELETE);
  EXPECT_EQ(Combo->Text(), "");
  EXPECT_EQ(Combo->ItemIndex(), -1);
  EXPECT_TRUE(Combo->Modified());
}

TEST_F(ComboBoxTest, TheOpenListSearchesWhatIsTyped) {
  Items({"alpha", "beta", "bravo", "charlie"});
  Show();
  Key(VK_F4);
  Type("br");
  EXPECT_EQ(Combo->ListBox()->ItemIndex(), 2);
  EXPECT_EQ(Combo->Text(), "br");
  // A text no line begins with clears the list's line.
  Type("x");
  EXPECT_EQ(Combo->ListBox()->ItemIndex(), -1);
  Key(VK_ESCAPE);

  // Owner-drawn lines search by the keys alone, starting again after 1.5 seconds.
  Combo->SetStyle(csOwnerDrawFixed);
  Combo->OnDrawItem = [](TWinControl*, Integer, TRect, TOwnerDrawState) {};
  Key(VK_F4);
  ASSERT_TRUE(Combo->ListVisible());
  TGuiDriver::TypeText("b");
  TGuiDriver::Advance(1000);
  TGuiDriver::TypeText("r");
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Combo->ListBox()->SearchText(), "br");
  EXPECT_EQ(Combo->ListBox()->ItemIndex(), 2);
  TGuiDriver::Advance(1600);
  TGuiDriver::TypeText("c");
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Combo->ListBox()->SearchText(), "c");
  EXPECT_EQ(Combo->ListBox()->ItemIndex(), 3);
  Key(VK_ESCAPE);
}

// ==== history ====

TEST_F(ComboBoxTest, RecentEntriesHeadTheListAboveADoubleLine) {
  Items({"apple", "banana"});
  TxqHistoryList* h = Combo->HistoryList();
  h->SetEnabled(true);
  h->MRUEnabled = true;
  h->MRUMaxSize = 2;
  h->SetFileName((std::filesystem::path(Dir) / "Combo.ini").string());
  h->SetSection("Fruit");
  Combo->ItemHeight = 16;
  Show();
  for (const char* v : {"x", "y", "z"}) {
    Combo->SetText(v);
    Key(VK_RETURN);
  }
  Key(VK_F4);
  ASSERT_TRUE(Combo->ListVisible());
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"z", "y", "apple", "banana", "x", "y", "z"}));
  EXPECT_EQ(Combo->MRUCount(), 2);
  // The open list's search starts below the block.
  Key(VK_ESCAPE);
  Combo->SetText("");
  Key(VK_F4);
  Type("y");
  EXPECT_EQ(Combo->ListBox()->ItemIndex(), 5);
  // The double line: the last pixel row of line 1 and the second of line 2.
  TGuiDriver::WaitIdle();
  auto pixels = TGuiDriver::GrabPixels(Combo->ListBox());
  const TRect second = Combo->ListBox()->ItemRect(1), third = Combo->ListBox()->ItemRect(2);
  const COLORREF shadow = ColorToRGB(clBtnShadow);
  EXPECT_EQ(pixels.At(30, second.Bottom - 1), shadow);
  EXPECT_EQ(pixels.At(30, third.Top + 1), shadow);
  EXPECT_NE(pixels.At(30, third.Top), shadow);
  EXPECT_NE(pixels.At(30, second.Bottom - 2), shadow);
  Key(VK_ESCAPE);
  // Stored at once: another combo on the section sees them.
  auto* other = new TTestCombo(Form);
  other->SetParent(Form);
  other->HistoryList()->SetEnabled(true);
  other->HistoryList()->SetFileName(h->FileName());
  other->HistoryList()->SetSection("Fruit");
  other->RefillList();
  TStringList* theirs = other->ListBox()->Items();
  ASSERT_EQ(theirs->Count(), 3);
  EXPECT_EQ(theirs->Get(0), "x");
}

// ==== owner drawing ====

TEST_F(ComboBoxTest, DrawItemHandlersKeepTheirDrawing) {
  Items({"one", "two"});
  Combo->SetStyle(csOwnerDrawFixed);
  Combo->ItemHeight = 16;
  bool raise = false;
  Integer calls = 0;
  Combo->OnDrawItem = [&](TWinControl* Sender, Integer Index, TRect R, TOwnerDrawState) {
    ++calls;
    EXPECT_EQ(Sender, Combo);
    (void)Index;
    TCanvas* canvas = Combo->Canvas();
    canvas->Brush()->SetColor(clRed);
    canvas->FillRect(TRect{R.Left, R.Top, R.Left + 10, R.Bottom});
    if (raise) throw Exception("draw failed");
  };
  Show();
  for (bool r : {false, true}) {
    SCOPED_TRACE(r ? "raising" : "finishing");
    raise = r;
    calls = 0;
    Key(VK_F4);
    Combo->ListBox()->Repaint();
    TGuiDriver::WaitIdle();
    EXPECT_GT(calls, 0);
    auto pixels = TGuiDriver::GrabPixels(Combo->ListBox());
    const TRect line = Combo->ListBox()->ItemRect(1);
    // The handler's red stands; the rest of the line is the cleared list colour, no text over it.
    EXPECT_EQ(pixels.At(line.Left + 3, line.Top + 5), ColorToRGB(clRed));
    for (Integer x = line.Left + 12; x < line.Right; ++x)
      ASSERT_EQ(pixels.At(x, line.Top + 8), ColorToRGB(Combo->Color())) << x;
    Key(VK_ESCAPE);
  }
}

// ==== in a grid ====

TEST_F(ComboBoxTest, InAGridCopiesShowTheMappedTextAndArrowsGoToTheGrid) {
  Data->AddRow({Variant("R")});
  Data->Refresh();
  auto* grid = new TxqDBGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 100, 300, 150);
  grid->SetDataSource(Source);
  Items({"Red\tR", "Green\tG"});
  Combo->SetMapList(true);
  Combo->SetParent(grid);
  Combo->SetBorderStyle(bsNone);
  Combo->SetDataSource(Source);
  Combo->SetDataField("C");
  Show();
  Other->SetFocus();
  // Copies of three rows (G, X, R): the display text in the context's colour, no button, no focus.
  const std::unique_ptr<TBitmap> bmp = copytest::PaintRowCopies(Combo, Combo->DataLink(), 3, 150, 22);
  std::vector<Integer> reds;
  for (const copytest::TBandInk& band : copytest::InkPerBand(*bmp, 3, 22)) {
    EXPECT_EQ(band.Other, 0);
    reds.push_back(band.Red);
  }
  EXPECT_GT(reds[0], reds[2]);  // "Green" is wider than "Red"
  EXPECT_EQ(reds[1], 0);        // X maps to nothing
  EXPECT_GT(reds[2], 0);
  // With the list closed, Down goes to the grid; Alt+Down opens the list.
  Combo->SetFocus();
  TGuiDriver::WaitIdle();
  Key(VK_DOWN, {ssAlt});
  EXPECT_TRUE(Combo->ListVisible());
  Key(VK_ESCAPE);
  EXPECT_TRUE(Combo->Focused());
  Key(VK_DOWN);
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_TRUE(grid->Focused());
}

}  // namespace
