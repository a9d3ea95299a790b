// The lookup combo's search as you type and its close-up on the board's return-time combo: one
// search after the typing pauses, the completion selected, Enter and Escape, a time that is not in
// the table, outside clicks, the board's refresh sequence, texts the engine must quote, and a row
// another program holds.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <functional>
#include <string>
#include <vector>

#include "framework/gui/AppInternal.h"

#include "tests/controls/LookupComboFixture.h"

namespace {

using looktest::LookupComboTest;

class LookupTypingTest : public LookupComboTest {
 protected:
  std::string FieldText() { return Table->FieldByName("Back_At")->AsString(); }
};

TEST_F(LookupTypingTest, TypingSearchesOnceAfterThePauseAndCompletesTheMatch) {
  OpenOn("Adams");
  Type("1");
  Advance(100);
  Type("2");
  Advance(150);
  // Less than 200 ms since the last key: nothing searched yet.
  EXPECT_EQ(Combo->Text(), "12");
  EXPECT_TRUE(Combo->SearchTimer()->Enabled());
  Advance(50);
  EXPECT_FALSE(Combo->SearchTimer()->Enabled());
  EXPECT_EQ(Combo->Text(), "12:00 pm");
  EXPECT_EQ(Combo->SelStart(), 2);
  EXPECT_EQ(Combo->SelLength(), 6);
  EXPECT_TRUE(Combo->MatchFound());
  EXPECT_EQ(ListRecord(), "12:00 pm");
  Combo->DropList()->Repaint();
  EXPECT_GE(Combo->DropList()->MarkedRow(), 0);
  EXPECT_EQ(Combo->LookupValue(), "12:00 pm");
}

TEST_F(LookupTypingTest, TheSearchIgnoresCaseAndBackspaceSearchesWithoutCompleting) {
  OpenOn("Adams");
  Type("4:30 P");
  Advance(200);
  EXPECT_EQ(Combo->Text(), "4:30 pm");
  EXPECT_EQ(ListRecord(), "4:30 pm");
  // The list option that searches on Backspace: the completion goes, the text is searched again
  // and left as it stands.
  Combo->SetOptions({loSearchOnBackspace});
  Key(VK_BACK);  // removes the selected completion "m"
  Key(VK_BACK);
  Advance(200);
  EXPECT_EQ(Combo->Text(), "4:30 ");
  EXPECT_EQ(ListRecord(), "4:30 pm");
}

TEST_F(LookupTypingTest, EnterWritesThePickAndEscapeWritesNothing) {
  OpenOn("Adams");
  Type("12");
  Advance(200);
  Key(VK_RETURN);
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(FieldText(), "12:00 pm");
  EXPECT_EQ(Log.back(), "closeup modified");
  EXPECT_FALSE(BackAt->Active());
  Table->Post();
  EXPECT_EQ(BackAtOf("Adams"), "12:00 pm");

  Log.clear();
  OpenOn("Clark");
  Type("3");
  Advance(200);
  EXPECT_EQ(Combo->Text(), "3:00 pm");
  Key(VK_ESCAPE);
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(Log.back(), "closeup unchanged");
  EXPECT_EQ(Combo->Text(), "");
  EXPECT_EQ(FieldText(), "");
}

// The arrow and page keys walk the open list, from no mark ("?") and from the current time alike,
// and Enter writes the row they reached.
TEST_F(LookupTypingTest, ArrowAndPageKeysWalkTheOpenListAndEnterWritesTheRow) {
  struct {
    const char* Name;
    std::vector<Word> Keys;
    const char* Picked;
  } const cases[] = {
      {"Adams", {VK_DOWN}, "7:00 am"},
      {"Adams", {VK_DOWN, VK_DOWN, VK_DOWN}, "8:00 am"},
      {"Baker", {VK_DOWN}, "1:00 pm"},
      {"Baker", {VK_UP, VK_UP}, "11:30 am"},
      {"Adams", {VK_DOWN, VK_NEXT}, "2:30 pm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.Keys.size()) + " keys to " + c.Picked);
    Table->Cancel();
    OpenOn(c.Name);
    Table->Edit();
    for (Word k : c.Keys) Key(k);
    EXPECT_EQ(ListRecord(), c.Picked);
    EXPECT_EQ(Combo->Text(), c.Picked);
    Key(VK_RETURN);
    EXPECT_FALSE(Combo->ListVisible());
    EXPECT_EQ(FieldText(), c.Picked);
  }
}

TEST_F(LookupTypingTest, ATimeNotInTheTableIsWrittenAsTyped) {
  OpenOn("Adams");
  Type("4:15 pm");
  Advance(200);
  EXPECT_FALSE(Combo->MatchFound());
  Key(VK_RETURN);
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(Combo->Text(), "4:15 pm");
  EXPECT_EQ(FieldText(), "4:15 pm");
}

TEST_F(LookupTypingTest, AnOutsideClickClosesAndWritesAClickOnTheComboDoesNot) {
  OpenOn("Adams");
  Type("9");
  Advance(200);
  TGuiDriver::Click(Combo, 10, 5);
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(Combo->ListVisible());
  TGuiDriver::Click(Form, 600, 350);
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_FALSE(TxqDBCustomLookupCombo::HookInstalled());
  EXPECT_EQ(FieldText(), "9:00 am");
  EXPECT_EQ(Log.back(), "closeup modified");
}

// The window manager's moves and resizes of the form, and its loss of the activation, never reach
// the program as clicks: each closes the list and writes the pick as an outside click does.
TEST_F(LookupTypingTest, MovingResizingOrLeavingTheFormClosesAndWrites) {
  auto* second = new TForm(Application);
  second->SetBounds(600, 400, 200, 150);
  const struct {
    const char* Name;
    std::function<void()> Act;
  } cases[] = {
      {"moved", [&] { ControlWidget(Form)->move(Form->Left() + 30, Form->Top() + 20); }},
      {"resized", [&] { ControlWidget(Form)->resize(ControlWidget(Form)->width() + 40, ControlWidget(Form)->height()); }},
      {"another form activated", [&] { second->Show(); second->SetFocus(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    second->Hide();
    Form->SetFocus();
    OpenOn("Adams");
    Type("9");
    Advance(200);
    Log.clear();
    c.Act();
    TGuiDriver::WaitIdle();
    EXPECT_FALSE(Combo->ListVisible());
    EXPECT_FALSE(TxqDBCustomLookupCombo::HookInstalled());
    EXPECT_EQ(FieldText(), "9:00 am");
    EXPECT_EQ(Log, (std::vector<std::string>{"closeup modified"}));
    Table->Cancel();
  }
  delete second;
}

// Right to left the combo's window is made multi-line (its text area is shaped by the edit
// rectangle), and its list, a grid drawn mirrored, still picks the row clicked at either end.
TEST_F(LookupTypingTest, RightToLeftTheComboIsMultiLineAndItsListPicksTheClickedRow) {
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  EXPECT_EQ(Combo->WindowStyle() & ES_MULTILINE, 0u);
  // The direction changes while the combo shows: its window is made again.
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  TGuiDriver::WaitIdle();
  EXPECT_NE(Combo->WindowStyle() & ES_MULTILINE, 0u);
  OpenOn("Adams");
  TxqPopupGrid* list = Combo->DropList();
  ASSERT_TRUE(list->UseRightToLeftAlignment());
  const Integer h = list->DefaultRowHeight();
  TGuiDriver::Click(list, list->ClientWidth() - 20, 2 * h + h / 2);  // the third row: "8:00 am"
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(FieldText(), "8:00 am");
  // Escape on an open list gives back the saved text.
  Advance(1000);
  OpenOn("Baker");
  Type("4");
  Advance(200);
  Key(VK_ESCAPE);
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(Combo->Text(), "12:30 pm");
}

// A list open when the direction changes closes without taking a row (it was placed for the other
// direction); back left to right the window is single-line again and keeps its text.
TEST_F(LookupTypingTest, ADirectionChangeClosesAnOpenListAndMakesTheWindowAgain) {
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  OpenOn("Adams");
  const std::string text = Combo->Text();
  ASSERT_TRUE(Combo->ListVisible());
  Key(VK_DOWN);
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(Combo->Text(), text);
  EXPECT_NE(Combo->WindowStyle() & ES_MULTILINE, 0u);
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Combo->WindowStyle() & ES_MULTILINE, 0u);
  EXPECT_EQ(Combo->Text(), text);
}

TEST_F(LookupTypingTest, AClickOnARowOfTheListPicksIt) {
  OpenOn("Adams");
  TxqPopupGrid* list = Combo->DropList();
  const Integer h = list->DefaultRowHeight();
  TGuiDriver::Click(list, 20, 2 * h + h / 2);  // the third row: "8:00 am"
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(FieldText(), "8:00 am");
  EXPECT_EQ(Combo->Text(), "8:00 am");
}

TEST_F(LookupTypingTest, ACloseUpFromInsideOnCloseUpReturnsAtOnce) {
  Integer calls = 0;
  Combo->OnCloseUp = [&](TObject*, TDataSet*, TDataSet*, bool) {
    ++calls;
    Combo->CloseUp(true);
    BackAt->Close();
  };
  OpenOn("Adams");
  Key(VK_ESCAPE);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(Combo->ListVisible());
}

// The board's refresh timer: CloseUp (True) from program code, then the table's refresh.
TEST_F(LookupTypingTest, TheBoardsRefreshSequencePostsThePickAndClosesTheList) {
  OpenOn("Adams");
  Type("12");
  Advance(200);
  Combo->CloseUp(true);
  Table->Refresh();
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_EQ(BackAtOf("Adams"), "12:00 pm");
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_FALSE(BackAt->Active());
  EXPECT_EQ(Log.back(), "closeup modified");

  // Nothing picked: nothing written, modified False.
  OpenOn("Baker");
  Combo->CloseUp(true);
  Table->Refresh();
  EXPECT_EQ(Log.back(), "closeup unchanged");
  EXPECT_EQ(BackAtOf("Baker"), "12:30 pm");
}

TEST_F(LookupTypingTest, TextsTheEngineMustQuoteFindNothingFalseAndStoredQuotesAreFound) {
  BackAt->Open();
  BackAt->Append();
  BackAt->FieldByName("ReturnTime")->SetAsString("5\" pm");
  BackAt->Post();
  BackAt->Close();
  for (const char* text : {"a\"b", "it's", "*", "?", ";", "\\", "1*", "'"}) {
    SCOPED_TRACE(text);
    OpenOn("Adams");
    Type(text);
    Advance(200);
    EXPECT_FALSE(Combo->MatchFound());
    EXPECT_EQ(Combo->Text(), text);
    Key(VK_ESCAPE);
  }
  // A stored value holding a double quote: shown, and its row found when the list drops down.
  Table->Edit();
  Table->FieldByName("Back_At")->SetAsString("5\" pm");
  Table->Post();
  ASSERT_TRUE(Table->Locate("EmpName", Variant(std::string("Adams")), {}));
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Combo->Text(), "5\" pm");
  OpenOn("Adams");
  EXPECT_EQ(ListRecord(), "5\" pm");
  Combo->DropList()->Repaint();
  EXPECT_GE(Combo->DropList()->MarkedRow(), 0);
  Type("5\"");
  Advance(200);
  EXPECT_TRUE(Combo->MatchFound());
  EXPECT_EQ(Combo->Text(), "5\" pm");
}

// Another program holds the board row: the refused edit is a warning, never an escaped error.
TEST_F(LookupTypingTest, ARowHeldByAnotherProgramShowsWarningsAndTheLaterPickIsWritten) {
  auto* db2 = new TVmxDatabase(Owner.get());
  db2->SetName("OtherDb");
  db2->SetLocation(Dir);
  auto* other = new TVmxTable(Owner.get());
  other->SetDatabaseName("OtherDb");
  other->SetTableName("Abrelo.dat");
  other->Open();
  ASSERT_TRUE(other->Locate("EmpName", Variant(std::string("Adams")), {}));
  other->Edit();

  OpenOn("Adams");
  Dialogs->Expect("*", mrOk);
  Type("1");
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_EQ(Combo->Text(), "?");
  // A pick from the list: the warning again, nothing written.
  Dialogs->Expect("*", mrOk);
  const Integer h = Combo->DropList()->DefaultRowHeight();
  TGuiDriver::Click(Combo->DropList(), 20, h / 2);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(FieldText(), "?");
  // Leaving the cell raises nothing.
  Other->SetFocus();
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(Dialogs->Failures().empty());

  other->Cancel();
  OpenOn("Adams");
  TGuiDriver::Click(Combo->DropList(), 20, h / 2);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(FieldText(), "7:00 am");
  Table->Post();
  EXPECT_EQ(BackAtOf("Adams"), "7:00 am");
  other->Close();
}

}  // namespace

namespace {

// The combo as the cell editor of the board grid's Back_At column: Enter writes the pick and the
// grid's Enter-to-Tab moves on to the next column.
TEST_F(LookupTypingTest, InAGridCellEnterWritesAndMovesToTheNextColumn) {
  SetBoardColumns();
  Grid->SetDataSource(Source);
  Grid->KeyOptions.Include(dgEnterToTab);
  Grid->SetVisible(true);
  Combo->SetParent(Grid);
  Combo->SetBorderStyle(bsNone);
  TGuiDriver::WaitIdle();
  ASSERT_TRUE(Table->Locate("EmpName", Variant(std::string("Adams")), {}));
  Grid->SetFocus();
  Grid->SelectDataColumn(2);
  const TRect cell = Grid->CellRect(Grid->Col(), Grid->Row());
  Combo->SetBounds(cell.Left, cell.Top, cell.Width(), cell.Height());
  OpenOn("Adams");
  Type("12");
  Advance(200);
  Key(VK_RETURN);
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(FieldText(), "12:00 pm");
  EXPECT_EQ(Grid->GetCurrentDataColumn(), 3);
}

}  // namespace

namespace {

// OnNotInList decides about a typed time that is not in the table.
TEST_F(LookupTypingTest, NotInListRejectsOrAcceptsATypedText) {
  struct {
    bool Accept;
    std::string Field, Text, LastLog;
  } const cases[] = {{false, "?", "?", "dropdown"}, {true, "4:15 pm", "4:15 pm", "closeup unchanged"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Accept ? "accepted" : "rejected");
    std::vector<std::string> asked;
    Combo->OnNotInList = [&](TObject*, TDataSet*, const std::string& NewValue, bool& Accept) {
      asked.push_back(NewValue);
      Accept = c.Accept;
    };
    Log.clear();
    OpenOn("Adams");
    Type("4:15 pm");
    Advance(200);
    Key(VK_RETURN);
    EXPECT_EQ(asked, std::vector<std::string>{"4:15 pm"});
    EXPECT_FALSE(Combo->ListVisible());
    EXPECT_EQ(Combo->Text(), c.Text);
    EXPECT_EQ(FieldText(), c.Field);
    // A rejected text ends the close-up before its event.
    EXPECT_EQ(Log.back(), c.LastLog);
    if (BackAt->Active()) BackAt->Close();
    Table->Cancel();
  }
}

// A list-only combo takes no text that has no row.
TEST_F(LookupTypingTest, AListOnlyComboWritesNothingWithoutAMatch) {
  Combo->Style = TxqDBLookupComboStyle::csDropDownList;
  OpenOn("Adams");
  Type("4:15 pm");
  Advance(200);
  Key(VK_RETURN);
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(FieldText(), "?");
  EXPECT_EQ(Combo->Text(), "?");
}

}  // namespace

namespace {

// Delete on a list-only combo whose whole text is selected: with AllowClearKey the value goes and an
// empty value is written when the focus leaves; without it the key does nothing.
TEST_F(LookupTypingTest, DeleteClearsTheValueOnlyWithAllowClearKey) {
  Combo->Style = TxqDBLookupComboStyle::csDropDownList;
  for (bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    Combo->AllowClearKey = allow;
    ASSERT_TRUE(Table->Locate("EmpName", Variant("Adams"), {}));
    Combo->SetFocus();
    TGuiDriver::WaitIdle();
    Combo->SelectAll();
    Key(VK_DELETE);
    EXPECT_FALSE(Combo->ListVisible());
    EXPECT_EQ(Combo->Text(), allow ? "" : "?");
    // Apart in time from the last round's click, which would make this one a double click.
    Advance(1000);
    TGuiDriver::Click(Other);
    TGuiDriver::WaitIdle();
    EXPECT_EQ(Screen->ActiveControl(), Other);
    EXPECT_EQ(FieldText(), allow ? "" : "?");
  }
  Table->Post();
  EXPECT_EQ(BackAtOf("Adams"), "");
}

// A lookup field list of three names: the pick writes the value field's text to the combo's field
// and the second and third fields' texts to the data set's fields of the same names, also when the
// main value stays the same.
TEST_F(LookupTypingTest, APickWritesTheSecondAndThirdLinkedFields) {
  auto* people = new TVmxTable(Owner.get());
  people->SetDatabaseName("BoardDb");
  people->SetTableName("Abrelo.dat");
  people->SetIndexName("Namesidx.ind");
  Combo->OnBeforeDropDown = [people](TObject*) { people->Open(); };
  Combo->OnCloseUp = [](TObject*, TDataSet*, TDataSet*, bool) {};
  Combo->SetLookupTable(people);
  Combo->SetLookupField("EmpName;Situation;AM_PM");
  people->Open();
  OpenOn("Adams");
  Type("Cl");
  Advance(200);
  EXPECT_EQ(Combo->Text(), "Clark");
  Key(VK_RETURN);
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(FieldText(), "Clark");
  EXPECT_EQ(Table->FieldByName("Situation")->AsString(), "In");
  EXPECT_EQ(Table->FieldByName("AM_PM")->AsString(), "Office");
  Table->Post();

  // The same main value again after the linked fields changed elsewhere: they are written anew.
  Table->Edit();
  Table->FieldByName("Situation")->SetAsString("Lunch");
  Table->FieldByName("AM_PM")->SetAsString("Sales");
  Table->Post();
  OpenOn("Adams");
  Type("Cl");
  Advance(200);
  Key(VK_RETURN);
  EXPECT_EQ(FieldText(), "Clark");
  EXPECT_EQ(Table->FieldByName("Situation")->AsString(), "In");
  EXPECT_EQ(Table->FieldByName("AM_PM")->AsString(), "Office");
  EXPECT_TRUE(Table->Modified());
  Table->Post();
  EXPECT_TRUE(Dialogs->Failures().empty());
}

}  // namespace
