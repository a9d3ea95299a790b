// The lookup combo's drop-down list: its rows and scroll bar by the size of the lookup table and
// DropDownCount, its place under (or above) the combo, the row of the current value marked, and
// the keys that open it.
#include <gtest/gtest.h>

#include "framework/gui/Caret.h"
#include "tests/controls/LookupComboFixture.h"

namespace {

using looktest::LookupComboTest;

class LookupDropDownTest : public LookupComboTest {
 protected:
  bool HasVertBar() {
    const TScrollStyle s = Combo->DropList()->ScrollBars();
    return s == ssVertical || s == ssBoth;
  }
  Integer RowHeight() { return Combo->DropList()->DefaultRowHeight(); }
};

TEST_F(LookupDropDownTest, RowsAndScrollBarFollowTheTableAndDropDownCount) {
  struct {
    Integer TableRows, DropDownCount, Rows;
    bool Bar;
  } const cases[] = {
      {24, 15, 15, true},  // the board's table: 15 rows and a bar
      {4, 15, 4, false},   // a short table: the list shrinks, no bar
      {40, 15, 15, true},  //
      {24, 0, 1, true},    // 0 counts as one row
      {24, 15, 15, true},  // the same bars again
  };
  // The list window is made once and kept between drop-downs; only a change of its scroll bars
  // makes it anew.
  HWND window = nullptr;
  bool bar = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.TableRows) + " rows, count " + std::to_string(c.DropDownCount));
    ResizeBackAt(c.TableRows);
    Combo->DropDownCount = c.DropDownCount;
    Log.clear();
    OpenOn("Adams");
    EXPECT_EQ(Combo->ListRows(), c.Rows);
    EXPECT_EQ(Combo->DropList()->Height(), c.Rows * RowHeight() + 2);
    EXPECT_EQ(HasVertBar(), c.Bar);
    if (window) {
      EXPECT_EQ(Combo->DropList()->Handle() != window, c.Bar != bar);
    }
    window = Combo->DropList()->Handle();
    bar = c.Bar;
    EXPECT_EQ(Log, (std::vector<std::string>{"before", "dropdown"}));
    EXPECT_TRUE(TxqDBCustomLookupCombo::HookInstalled());
    Key(VK_ESCAPE);
    EXPECT_FALSE(Combo->ListVisible());
    EXPECT_FALSE(BackAt->Active());
    EXPECT_FALSE(TxqDBCustomLookupCombo::HookInstalled());
  }
}

TEST_F(LookupDropDownTest, ANarrowComboDropsNothingButAsksFirst) {
  Combo->SetWidth(20);
  Combo->SetFocus();
  Key(VK_F4);
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(Log, std::vector<std::string>{"before"});
}

TEST_F(LookupDropDownTest, ListLiesUnderTheComboOrAboveIt) {
  OpenOn("Adams");
  TxqPopupGrid* list = Combo->DropList();
  const TPoint origin = Combo->ClientToScreen({0, 0});
  TRect r;
  GetWindowRect(list->Handle(), &r);
  // A desktop window whose framework parent stays the combo, left-aligned under the box.
  EXPECT_EQ(list->Parent(), Combo);
  EXPECT_TRUE(list->TopLevelWhileChild());
  EXPECT_EQ(r.Left, origin.X);
  EXPECT_EQ(r.Top, origin.Y + Combo->Height() - 1);
  EXPECT_GE(r.Width(), Combo->Width() - 4);
  Key(VK_ESCAPE);

  // Right alignment: the right edge at X0 + Width + 1.
  Combo->DropDownAlignment = taRightJustify;
  OpenOn("Adams");
  GetWindowRect(list->Handle(), &r);
  EXPECT_EQ(r.Right, origin.X + Combo->Width() + 1);
  Key(VK_ESCAPE);

  // Near the bottom of the work area the list opens upwards.
  Combo->DropDownAlignment = taLeftJustify;
  Combo->SetTop(300);
  const TPoint low = Combo->ClientToScreen({0, 0});
  SetWorkArea(TRect{0, 0, 1024, low.Y + Combo->Height() + 50});
  OpenOn("Adams");
  GetWindowRect(list->Handle(), &r);
  EXPECT_EQ(r.Top, low.Y - list->Height() + 1);
  Key(VK_ESCAPE);
  SetWorkArea(TRect{0, 0, 1024, 768});
}

TEST_F(LookupDropDownTest, TheRowOfTheCurrentValueIsMarked) {
  OpenOn("Baker");  // Back_At "12:30 pm"
  TGuiDriver::WaitIdle();
  Combo->DropList()->Repaint();
  EXPECT_EQ(ListRecord(), "12:30 pm");
  ASSERT_GE(Combo->DropList()->MarkedRow(), 0);
  EXPECT_EQ(Combo->LookupValue(), "12:30 pm");
  Key(VK_ESCAPE);
  // Adams' "?" is no preset time: nothing is marked.
  OpenOn("Adams");
  Combo->DropList()->Repaint();
  EXPECT_EQ(Combo->DropList()->MarkedRow(), -1);
}

TEST_F(LookupDropDownTest, AltDownAndF4OpenAltF4DoesNot) {
  ASSERT_TRUE(Table->Locate("EmpName", Variant(std::string("Adams")), {}));
  Combo->SetFocus();
  TGuiDriver::WaitIdle();
  struct {
    Word Key;
    TShiftState Shift;
    bool Opens;
  } const cases[] = {{VK_DOWN, {ssAlt}, true}, {VK_F4, {}, true}, {VK_F4, {ssAlt}, false}, {VK_DOWN, {}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    Key(c.Key, c.Shift);
    EXPECT_EQ(Combo->ListVisible(), c.Opens);
    if (Combo->ListVisible()) Key(VK_ESCAPE);
  }
}

TEST_F(LookupDropDownTest, WithTheListClosedTheBoxShowsTheFieldItself) {
  ASSERT_TRUE(Table->Locate("EmpName", Variant(std::string("Baker")), {}));
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Combo->Text(), "12:30 pm");
  EXPECT_FALSE(BackAt->Active());
  // Typing into the closed list with the table closed searches nothing.
  Combo->SetFocus();
  Combo->SelectAll();
  Type("1");
  Advance(300);
  EXPECT_EQ(Combo->Text(), "1");
  EXPECT_FALSE(BackAt->Active());
}

TEST_F(LookupDropDownTest, MissingLookupTableWarnsAndDuplicateSourcesRaise) {
  Combo->SetLookupTable(nullptr);
  Combo->SetFocus();
  Dialogs->Expect("No lookup table specified!", mrOk);
  Key(VK_F4);
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(Dialogs->Pending(), 0u);

  Combo->SetLookupTable(BackAt);
  TDataSource* backAtSource = new TDataSource(Owner.get());
  backAtSource->SetDataSet(BackAt);
  try {
    Combo->SetDataSource(backAtSource);
    ADD_FAILURE() << "no error";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message, "Unable to use duplicate DataSource and LookupSource");
  }
  EXPECT_EQ(Combo->DataSource(), Source);
  try {
    Combo->SetLookupTable(Owner.get());
    ADD_FAILURE() << "no error";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message, "LookupSource must be connected to TTable component");
  }
  BackAt->Open();
  try {
    Combo->SetLookupField("NoSuchField");
    ADD_FAILURE() << "no error";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message, "Field 'NoSuchField' not found");
  }
}

// The caret shows while text can be typed: in an open list, and always in a typing combo; a list-only
// combo hides it when the list closes. Opening by a click hides and shows it once, so clicks never
// leave it hidden under an open list.
TEST_F(LookupDropDownTest, TheCaretShowsWhileTheListIsOpenAndAListOnlyComboHidesItWhenClosed) {
  auto caretShows = [&] {
    // The caret's line: a column of the text's height in the text colour where the caret stands.
    auto px = TGuiDriver::GrabPixels(Combo);
    TPoint p;
    if (!GetCaretPos(&p)) return false;
    for (Integer y = p.Y; y < p.Y + 12; ++y)
      if (px.At(p.X, y) != ColorToRGB(clWindowText)) return false;
    return true;
  };
  ASSERT_TRUE(Table->Locate("EmpName", Variant("Baker"), {}));
  Combo->Style = TxqDBLookupComboStyle::csDropDownList;
  Other->SetFocus();
  TGuiDriver::Click(Combo, 10, 5);  // focuses the combo (which hides the caret) and opens the list
  TGuiDriver::WaitIdle();
  ASSERT_TRUE(Combo->ListVisible());
  EXPECT_TRUE(caretShows());
  Combo->CloseUp(false);
  TGuiDriver::WaitIdle();
  ASSERT_FALSE(Combo->ListVisible());
  EXPECT_TRUE(Combo->Focused());
  EXPECT_FALSE(caretShows());
  Key(VK_F4);
  EXPECT_TRUE(caretShows());

  Other->SetFocus();
  Combo->Style = TxqDBLookupComboStyle::csDropDown;
  Combo->SetFocus();
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(caretShows());
  Key(VK_F4);
  EXPECT_TRUE(caretShows());
  Key(VK_RETURN);
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_TRUE(caretShows());
}

}  // namespace
