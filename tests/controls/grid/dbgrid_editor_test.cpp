// The grid's cell editor: typing against a picture mask (literals filled in, a character that
// breaks the mask at the end refused with a beep), OnCheckValue's reports, the mask checked again
// when the text is written, word wrap, and Ctrl+Delete deleting the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <QGuiApplication>

#include "framework/gui/Dialogs.h"
#include "tests/controls/DBGridPublishedFixture.h"

namespace {

using gridtest::DbGridTest;

class GridEditorTest : public DbGridTest {
 protected:
  void SetUp() override {
    DbGridTest::SetUp();
    SetBoardColumns();
    AddRows({{"Adams", "In", "?", "", "Sales", "1"}, {"Baker", "Lunch", "1:00 PM", "", "Sales", "2"}});
    Grid->PictureMaskFromDataSet = false;
    Grid->PictureMasks()->Add("Cell_Phone\t###-####\tT\tT");
    Grid->OnCheckValue = [this](TObject*, bool Passed) { Checks.push_back(Passed); };
    OpenFocused();
  }
  void Type(const std::string& Text) {
    TGuiDriver::TypeText(Text);
    TGuiDriver::WaitIdle();
  }
  TxqInplaceEdit* Editor() { return dynamic_cast<TxqInplaceEdit*>(Grid->InplaceEditor()); }
  // Opens the editor on Cell_Phone with its text cleared.
  void EditPhone() {
    Grid->ChangeDataColumn(6);
    Key(VK_F2);
    ASSERT_NE(Editor(), nullptr);
    Key(VK_DELETE);  // the whole text is selected
    Checks.clear();
  }

  std::vector<bool> Checks;
};

TEST_F(GridEditorTest, TypingFollowsTheMaskFillingItsLiterals) {
  Grid->ChangeDataColumn(6);
  Checks.clear();
  Key(VK_F2);
  ASSERT_NE(Editor(), nullptr);
  EXPECT_TRUE(Editor()->HasPictureMask());
  // The focus arrival reports the cell's starting text ("1" is incomplete).
  ASSERT_FALSE(Checks.empty());
  EXPECT_FALSE(Checks.back());
  Key(VK_DELETE);
  Checks.clear();
  struct Step {
    char Typed;
    std::string Text;
    bool Reported;  // what OnCheckValue heard
  };
  // Three digits complete the first group: the "-" comes by itself.
  const Step steps[] = {{'5', "5", false}, {'5', "55", false}, {'5', "555-", false},
                        {'0', "555-0", false}, {'1', "555-01", false}, {'0', "555-010", false},
                        {'2', "555-0102", true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(1, s.Typed));
    Type(std::string(1, s.Typed));
    EXPECT_EQ(Editor()->Text(), s.Text);
    ASSERT_FALSE(Checks.empty());
    EXPECT_EQ(Checks.back(), s.Reported);
  }
  // Past the end of a complete text a character breaks the mask: refused with a beep, unreported.
  const Integer beeps = Dialogs->BeepCount();
  const size_t reports = Checks.size();
  Type("9");
  EXPECT_EQ(Editor()->Text(), "555-0102");
  EXPECT_EQ(Dialogs->BeepCount(), beeps + 1);
  EXPECT_EQ(Checks.size(), reports);
  // The text reaches the field.
  Key(VK_DOWN);
  Table->First();
  EXPECT_EQ(Table->FieldByName("Cell_Phone")->AsString(), "555-0102");
}

TEST_F(GridEditorTest, AWrongCharacterInsideTheTextPassesAndIsReportedAsFailing) {
  EditPhone();
  Type("5550102");
  ASSERT_EQ(Editor()->Text(), "555-0102");
  Editor()->SetSelStart(2);
  Editor()->SetSelLength(0);
  Checks.clear();
  Type("x");
  EXPECT_EQ(Editor()->Text(), "55x5-0102");
  ASSERT_FALSE(Checks.empty());
  EXPECT_FALSE(Checks.back());
  // Backspace checks the text as it will be.
  Checks.clear();
  Key(VK_BACK);
  ASSERT_FALSE(Checks.empty());
  EXPECT_TRUE(Checks.front());
}

TEST_F(GridEditorTest, TextFailingTheMaskIsNotWrittenAndIsReported) {
  EditPhone();
  Type("55");
  // Without a handler: the library's validation error, the text kept in the editor.
  Dialogs->Expect("*", mrOk);
  Key(VK_DOWN);
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Adams");
  EXPECT_EQ(Table->FieldByName("Cell_Phone")->AsString(), "1");
  ASSERT_NE(Editor(), nullptr);
  EXPECT_EQ(Editor()->Text(), "55");
  EXPECT_TRUE(Grid->DataLink()->Modified());
}

TEST_F(GridEditorTest, LinkColumnsAreEditedOnOneLineAndCtrlDeleteDeletesTheRecord) {
  Grid->ControlType()->Add("AM_PM;URL-Link;");
  Grid->LayoutChanged();
  ASSERT_TRUE(Grid->Options().Contains(dgWordWrap));
  Grid->ChangeDataColumn(3);  // Return_Date
  Key(VK_F2);
  ASSERT_NE(Editor(), nullptr);
  EXPECT_TRUE(Editor()->WordWrap());
  Key(VK_ESCAPE);
  Grid->ChangeDataColumn(5);  // AM_PM, a link
  Key(VK_F2);
  EXPECT_FALSE(Editor()->WordWrap());
  // Ctrl+Delete in the editor is the grid's: the record, after the question.
  Dialogs->Expect("Delete record?", mrOk);
  Key(VK_DELETE, {ssCtrl});
  EXPECT_EQ(Table->RecordCount(), 1);
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Baker");
}

// Types "555" into the phone cell (the "-" comes by itself), takes the "-" back with Backspace and
// types "0": the character breaks the picture where its literal stands.
void TypeOverTakenBackLiteral(TxqCustomDBGrid* G) {
  G->ChangeDataColumn(6);
  TGuiDriver::PressKey(VK_F2);
  TGuiDriver::PressKey(VK_DELETE);
  TGuiDriver::TypeText("555");
  TGuiDriver::PressKey(VK_BACK);
  TGuiDriver::WaitIdle();
  ASSERT_EQ(G->InplaceEditor()->Text(), "555");
  TGuiDriver::TypeText("0");
  TGuiDriver::WaitIdle();
}

TEST_F(GridEditorTest, TheCoreGridRefusesACharacterWhereALiteralIsDue) {
  const Integer beeps = Dialogs->BeepCount();
  TypeOverTakenBackLiteral(Grid);
  EXPECT_EQ(Editor()->Text(), "555");
  EXPECT_EQ(Dialogs->BeepCount(), beeps + 1);
}

class PublishedGridEditorTest : public gridtest::DBGridPublishedTest {
 protected:
  void SetUp() override {
    DBGridPublishedTest::SetUp();
    SetBoardColumns(DBGrid);
    AddRows({{"Adams", "In", "?", "", "Sales", "1"}, {"Baker", "Lunch", "1:00 PM", "", "Sales", "2"}});
    DBGrid->PictureMaskFromDataSet = false;
    DBGrid->PictureMasks()->Add("Cell_Phone\t###-####\tT\tT");
    DBGrid->OnCheckValue = [this](TObject*, bool Passed) { Checks.push_back(Passed); };
    DBGrid->SetDataSource(Source);
    ShowForm();
    Table->Open();
    DBGrid->SetFocus();
    TGuiDriver::WaitIdle();
  }
  std::vector<bool> Checks;
};

TEST_F(PublishedGridEditorTest, ACharacterWhereALiteralIsDueTakesTheLiteralFirst) {
  const Integer beeps = Dialogs->BeepCount();
  TypeOverTakenBackLiteral(DBGrid);
  // Retried with a space standing for the literal, then the character after it.
  EXPECT_EQ(DBGrid->InplaceEditor()->Text(), "555-0");
  EXPECT_EQ(DBGrid->InplaceEditor()->SelStart(), 5);
  EXPECT_EQ(Dialogs->BeepCount(), beeps);
  ASSERT_FALSE(Checks.empty());
  EXPECT_FALSE(Checks.back());
  TGuiDriver::TypeText("102");
  TGuiDriver::PressKey(VK_DOWN);
  TGuiDriver::WaitIdle();
  Table->First();
  EXPECT_EQ(Table->FieldByName("Cell_Phone")->AsString(), "555-0102");
}

TEST_F(GridEditorTest, TheEditorWindowIsMultiLineAndWrapsOnlyWithWordWrap) {
  Grid->SetRowHeightPercent(300);
  // The department column six characters wide.
  Grid->Selected()->Put(5, "AM_PM\t6\tDEPT\tF");
  Grid->LayoutChanged();
  Grid->ChangeDataColumn(5);
  Key(VK_F2);
  ASSERT_NE(Editor(), nullptr);
  ASSERT_TRUE(Editor()->WordWrap());
  Key(VK_DELETE);
  // Two words that do not fit on one line of the cell.
  TGuiDriver::TypeText("abcd efghi");
  TGuiDriver::WaitIdle();
  ASSERT_EQ(Editor()->Text(), "abcd efghi");
  TGuiDriver::WaitIdle();
  const auto darkRows = [&] {
    const TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Editor());
    std::set<Integer> rows;
    for (Integer y = 0; y < Editor()->ClientHeight(); ++y)
      for (Integer x = 0; x < Editor()->ClientWidth(); ++x) {
        const COLORREF c = px.At(x, y);
        if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 200) rows.insert(y);
      }
    return rows;
  };
  struct Case {
    bool Wrap;
    TBorderStyle Border;
    DWORD On, Off;  // window styles present and absent
    bool SecondLine;
  };
  const Case cases[] = {
      {true, bsNone, ES_MULTILINE | ES_AUTOVSCROLL, ES_AUTOHSCROLL | ES_WANTRETURN, true},
      {false, bsNone, ES_MULTILINE | ES_AUTOHSCROLL, ES_AUTOVSCROLL | ES_WANTRETURN, false},
      {false, bsSingle, ES_AUTOHSCROLL, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Wrap) + " " + std::to_string(static_cast<int>(c.Border)));
    Editor()->SetBorderStyle(c.Border);
    Editor()->SetWordWrap(c.Wrap);
    TGuiDriver::WaitIdle();
    const DWORD style = Editor()->WindowStyle();
    EXPECT_EQ(style & c.On, c.On);
    EXPECT_EQ(style & c.Off, 0u);
    // The text below the first line's height shows only when the editor wraps (caret excluded).
    const std::set<Integer> rows = darkRows();
    ASSERT_FALSE(rows.empty());
    const bool below = std::any_of(rows.begin(), rows.end(), [](Integer y) { return y > 2 + 15; });
    if (c.Border == bsNone) {
      EXPECT_EQ(below, c.SecondLine);
    }
    // A new font sets the formatting rectangle inside the border.
    Editor()->Font()->SetSize(Editor()->Font()->Size() + 1);
    TRect r;
    Editor()->Perform(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    const Integer inset = c.Border == bsNone ? 2 : 0;
    EXPECT_EQ(r, (TRect{inset, inset, Editor()->ClientWidth() - 1, Editor()->ClientHeight()}));
  }
}

// Right to left, with the editor always shown, the editor itself hands Left to the grid at the
// start of its text and Right at its end (either when the whole text is selected); the grid then
// moves mirrored: Left to the next column, Right to the previous one. The keys go to the editor's
// window directly (on the input path the grid's keyboard hook hands them over first). Left to right
// a wholly selected text keeps Left in the cell.
TEST_F(GridEditorTest, RightToLeftLeftAndRightLeaveTheCellAtTheEndsOfItsText) {
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  Grid->SetOptions(TxqDBGridOptions(Grid->Options()).Include(dgAlwaysShowEditor));
  struct Case {
    bool RightToLeft;
    Word Key;
    Integer Start, Length;  // the selection before the key; the text is "Sales"
    Integer DataCol;        // the grid's column after it (it starts at 5)
  };
  const Case cases[] = {
      {true, VK_LEFT, 2, 0, 5},    // inside the text: the caret moves
      {true, VK_LEFT, 0, 0, 6},    // at the start: the next column
      {true, VK_LEFT, 0, 5, 6},    // all of it selected
      {true, VK_LEFT, 0, 2, 5},    // a part selected from the start
      {true, VK_RIGHT, 3, 0, 5},   // inside
      {true, VK_RIGHT, 5, 0, 4},   // at the end: the previous column
      {true, VK_RIGHT, 0, 5, 4},   // all of it selected
      {true, VK_RIGHT, 1, 4, 5},   // the end selected, not from the start
      {false, VK_LEFT, 0, 5, 5},   // left to right a selection keeps Left in the cell
      {false, VK_LEFT, 0, 0, 4},   // and Left at the start goes to the previous column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.RightToLeft) + " key " + std::to_string(c.Key) + " at " +
                 std::to_string(c.Start) + "+" + std::to_string(c.Length));
    QGuiApplication::setLayoutDirection(c.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    Grid->SetFocus();
    Grid->ChangeDataColumn(5);
    TGuiDriver::WaitIdle();
    ASSERT_TRUE(Editor() && Editor()->Visible());
    Editor()->SetFocus();
    ASSERT_EQ(Editor()->Text(), "Sales");
    Editor()->SetSelStart(c.Start);
    Editor()->SetSelLength(c.Length);
    Editor()->Perform(WM_KEYDOWN, c.Key, 0);
    TGuiDriver::WaitIdle();
    EXPECT_EQ(Grid->GetCurrentDataColumn(), c.DataCol);
  }
}

}  // namespace
