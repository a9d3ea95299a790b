// The data grid driven through the automation seam: keys move between cells and records, Tab
// wraps and appends, Ctrl+Delete deletes after the question, Escape reverts, Enter becomes Tab from
// a control over a cell, and failures of the data set while editing are shown, never escaping.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "framework/gui/StdCtrls.h"
#include "tests/controls/DbGridFixture.h"

namespace {

using gridtest::DbGridTest;

class GridInputTest : public DbGridTest {
 protected:
  void SetUp() override {
    DbGridTest::SetUp();
    Other = new TEdit(Form);
    Other->SetName("edOther");
    Other->SetParent(Form);
    Other->SetBounds(610, 10, 80, 21);
    Grid->SetBounds(0, 0, 600, 300);
    SetBoardColumns();
    AddSampleRows();
    OpenFocused();
  }
  std::string Name() { return Table->FieldByName("EmpName")->AsString(); }

  TEdit* Other = nullptr;
};

TEST_F(GridInputTest, KeysMoveBetweenCellsAndRecords) {
  struct Step {
    Word Key;
    TShiftState Shift;
    Integer DataCol;
    std::string Record;
  };
  // Columns: EmpName, Situation (both read-only), Back_At, Return_Date, Job_Site, AM_PM, Cell_Phone.
  const Step steps[] = {
      {VK_DOWN, {}, 0, "Baker"},       {VK_RIGHT, {}, 1, "Baker"},     {VK_END, {}, 6, "Baker"},
      {VK_HOME, {}, 0, "Baker"},       {VK_UP, {}, 0, "Adams"},        {VK_UP, {}, 0, "Adams"},
      {VK_END, {ssCtrl}, 0, "Clark"},  {VK_HOME, {ssCtrl}, 0, "Adams"}, {VK_TAB, {}, 2, "Adams"},
      {VK_TAB, {ssShift}, 6, "Adams"}, {VK_NEXT, {}, 6, "Clark"},
  };
  Integer i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    Key(s.Key, s.Shift);
    EXPECT_EQ(Grid->GetCurrentDataColumn(), s.DataCol);
    EXPECT_EQ(Name(), s.Record);
  }
  // Shift+Tab from the first enterable column of the first record stays on the first record:
  // there is no record before it.
  EXPECT_EQ(Table->State(), dsBrowse);
}

// A column change that scrolls sideways repaints, besides what the scroll uncovers, the one-pixel
// seam at the edge of the pixels that stayed: left to right after a scroll back, at the new left
// edge of the column that was first; right to left after a scroll forward, the scrolled width from
// the client area's left edge (where the uncovered part ends on the screen).
TEST_F(GridInputTest, AColumnChangeThatScrollsRepaintsTheSeamInEitherDirection) {
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  Grid->SetWidth(400);
  TGuiDriver::WaitIdle();
  for (const bool rightToLeft : {false, true}) {
    SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
    QGuiApplication::setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    TGuiDriver::WaitIdle();
    Grid->ChangeDataColumn(0);
    ASSERT_EQ(Grid->LeftCol(), 1);
    const TRect area = Grid->ClientAreaInWindow();
    // Forward: the return date's column in view takes the first column out.
    const Integer secondLeft = Grid->CellRect(2, 0).Left;
    Grid->ChangeDataColumn(3);
    ASSERT_EQ(Grid->LeftCol(), 2);
    const Integer scrolled = secondLeft - Grid->CellRect(2, 0).Left;
    TRect seam = Grid->ColumnScrollSeam(1);
    if (rightToLeft) {
      EXPECT_EQ(seam, Rect(area.Left + scrolled, area.Top, area.Left + scrolled + 1, area.Bottom));
    } else {
      EXPECT_TRUE(seam.IsEmpty());
    }
    // Back.
    Grid->ChangeDataColumn(0);
    ASSERT_EQ(Grid->LeftCol(), 1);
    seam = Grid->ColumnScrollSeam(2);
    if (rightToLeft) {
      EXPECT_TRUE(seam.IsEmpty());
    } else {
      const Integer x = Grid->CellRect(2, 0).Left;
      EXPECT_EQ(seam, Rect(x, area.Top, x + 1, area.Bottom));
    }
  }
}

TEST_F(GridInputTest, TabWrapsToTheNextRecordAndAppendsOnlyWithAllowInsert) {
  Table->Last();
  Grid->ChangeDataColumn(6);
  Grid->KeyOptions = {};
  Key(VK_TAB);
  // Without dgAllowInsert: no new record, the grid wraps to the first tab stop of the same record.
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_EQ(Table->RecordCount(), 3);
  Grid->ChangeDataColumn(6);
  Grid->KeyOptions = {dgAllowInsert};
  Key(VK_TAB);
  EXPECT_EQ(Table->State(), dsInsert);
  EXPECT_EQ(Grid->GetCurrentDataColumn(), 2);  // the first tab stop
  // Leaving an untouched new record with Up cancels it.
  Key(VK_UP);
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_EQ(Table->RecordCount(), 3);
}

TEST_F(GridInputTest, CtrlDeleteAsksAndCancelKeepsTheRecord) {
  Grid->KeyOptions = {dgAllowDelete};
  Dialogs->Expect("Delete record?", mrCancel);
  Key(VK_DELETE, {ssCtrl});
  EXPECT_EQ(Table->RecordCount(), 3);
  Dialogs->Expect("Delete record?", mrOk);
  Key(VK_DELETE, {ssCtrl});
  EXPECT_EQ(Table->RecordCount(), 2);
  EXPECT_NE(Name(), "Adams");
  // Without dgAllowDelete the key does nothing (and asks nothing).
  Grid->KeyOptions = {};
  Key(VK_DELETE, {ssCtrl});
  EXPECT_EQ(Table->RecordCount(), 2);
  EXPECT_EQ(Dialogs->Transcript().size(), 2u);
}

TEST_F(GridInputTest, TypingEscapeAndF2) {
  Grid->ChangeDataColumn(5);  // AM_PM
  Key(VK_F2);
  ASSERT_TRUE(Grid->EditorMode());
  TGuiDriver::TypeText("Sup");
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Table->State(), dsEdit);
  // Escape throws the typed text away without asking; the record stays in edit.
  Key(VK_ESCAPE);
  EXPECT_EQ(Table->FieldByName("AM_PM")->AsString(), "Sales");
  // Typed texts with quotes, apostrophes and semicolons are stored as typed.
  Key(VK_F2);
  TGuiDriver::TypeText("a\"b'c;d");
  Key(VK_DOWN);
  Key(VK_UP);
  // F2 selects the cell's text: the typing replaces it.
  EXPECT_EQ(Table->FieldByName("AM_PM")->AsString(), "a\"b'c;d");
}

TEST_F(GridInputTest, ABadDateIsShownAndKeptWhileTheCellStaysCurrent) {
  Grid->ChangeDataColumn(3);  // Return_Date
  Key(VK_F2);
  ASSERT_TRUE(Grid->EditorMode());
  TGuiDriver::TypeText("13/45/2020");
  TGuiDriver::WaitIdle();
  // Tab: the error as a warning, the move abandoned, the text kept.
  Dialogs->Expect("*", mrOk);
  Key(VK_TAB);
  EXPECT_EQ(Grid->GetCurrentDataColumn(), 3);
  ASSERT_NE(Grid->InplaceEditor(), nullptr);
  EXPECT_EQ(Grid->InplaceEditor()->Text(), "13/45/2020");
  EXPECT_TRUE(Grid->DataLink()->Modified());
  // A click on another control of the form: a warning again, and the focus stays in the grid.
  Dialogs->Expect("*", mrOk);
  TGuiDriver::Click(Other);
  TGuiDriver::WaitIdle();
  EXPECT_NE(Screen->ActiveControl(), Other);
  EXPECT_EQ(Grid->GetCurrentDataColumn(), 3);
  EXPECT_EQ(Dialogs->Transcript().size(), 2u);
  EXPECT_TRUE(Dialogs->Failures().empty());
}

TEST_F(GridInputTest, ARowHeldByAnotherConnectionRefusesTheKeyWithAWarning) {
  // A second connection holds the first board row in edit.
  TVmxTable* other = OpenSecondConnection();
  other->Edit();
  Grid->ChangeDataColumn(4);  // Job_Site
  Dialogs->Expect("*Entering record*", mrOk);
  TGuiDriver::TypeText("x");
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_EQ(Dialogs->Transcript().size(), 1u);
  // Once the row is free, the text typed afterwards is written.
  other->Cancel();
  TGuiDriver::TypeText("On site");
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Table->State(), dsEdit);
  Key(VK_DOWN);
  Table->First();
  EXPECT_NE(Table->FieldByName("Job_Site")->AsString().find("On site"), std::string::npos);
}

TEST_F(GridInputTest, EnterInAnEditOverACellReachesTheGridAsTab) {
  Grid->KeyOptions = {dgEnterToTab};
  auto* over = new TEdit(Form);
  over->SetName("edOver");
  over->SetParent(Grid);
  TRect r = Grid->CellRect(4, 1);
  over->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  Grid->ChangeDataColumn(3);
  over->SetFocus();
  TGuiDriver::WaitIdle();
  ASSERT_EQ(Screen->ActiveControl(), over);
  Key(VK_RETURN);
  // The key-down went to the grid (it moved to the next column) and the key-up was swallowed.
  EXPECT_EQ(Grid->GetCurrentDataColumn(), 4);
  EXPECT_TRUE(GridKeyboardHookInstalled());
}

TEST_F(GridInputTest, ArrowsLeaveAnEditOverACellAtItsEdgesAndTabLeavesItWithoutEnterToTab) {
  Grid->KeyOptions = {};
  auto* over = new TEdit(Form);
  over->SetName("edOver");
  over->SetParent(Grid);
  const TRect r = Grid->CellRect(4, 1);
  over->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  over->SetText("abc");
  struct Step {
    Word Key;
    Integer Caret;       // the caret before the key (no selection)
    Integer DataCol;     // the grid's column after it
    bool StaysInEdit;
  };
  const Step steps[] = {
      {VK_LEFT, 2, 3, true},    // inside the text: the caret moves
      {VK_LEFT, 0, 2, false},   // at the start: the grid's column moves
      {VK_RIGHT, 1, 3, true},   // inside
      {VK_RIGHT, 3, 4, false},  // at the end
      {VK_RETURN, 1, 3, true},  // Enter stays with the edit without dgEnterToTab
      {VK_TAB, 1, 4, false},    // Tab always goes to the grid
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Key);
    Grid->ChangeDataColumn(3);
    over->SetFocus();
    TGuiDriver::WaitIdle();
    ASSERT_EQ(Screen->ActiveControl(), over);
    over->SetSelStart(s.Caret);
    over->SetSelLength(0);
    Key(s.Key);
    EXPECT_EQ(Grid->GetCurrentDataColumn(), s.DataCol);
    EXPECT_EQ(Screen->ActiveControl() == over, s.StaysInEdit);
  }
}

// Leaving the grid and its edges, as the receptionist's board is set up: an untouched new record
// goes away when the focus leaves (dgCancelOnExit), Tab past the last column or Shift+Tab before
// the first moves to the form's next or previous control with dgTabExitsOnLastCol, and Ctrl+Delete
// deletes nothing (and asks nothing) where the grid may not change records.
class GridEdgeTest : public gridtest::BoardGridTest {
 protected:
  void SetUp() override {
    BoardGridTest::SetUp();
    Other = new TEdit(Form);
    Other->SetName("edOther");
    Other->SetParent(Form);
    Other->SetBounds(965, 10, 30, 21);
    Grid->SetFocus();
    TGuiDriver::WaitIdle();
  }
  void SetOption(TxqDBGridOption O, bool On) {
    TxqDBGridOptions o = Grid->Options();
    if (On)
      o.Include(O);
    else
      o.Exclude(O);
    Grid->SetOptions(o);
  }
  TEdit* Other = nullptr;
};

TEST_F(GridEdgeTest, LeavingTheGridWithAnUntouchedNewRecordRemovesItUnderCancelOnExit) {
  for (bool cancelOnExit : {true, false}) {
    SCOPED_TRACE(cancelOnExit);
    SetOption(dgCancelOnExit, cancelOnExit);
    Grid->SetFocus();
    TGuiDriver::WaitIdle();
    Table->Append();
    TGuiDriver::WaitIdle();
    ASSERT_EQ(Table->State(), dsInsert);
    // Apart in time from the last round's click, which would make this one a double click.
    TGuiDriver::Advance(1000);
    TGuiDriver::Click(Other);
    TGuiDriver::WaitIdle();
    EXPECT_EQ(Screen->ActiveControl(), Other);
    EXPECT_EQ(Table->State(), cancelOnExit ? dsBrowse : dsInsert);
    if (Table->State() == dsInsert) Table->Cancel();
    EXPECT_EQ(Table->RecordCount(), 3);
  }
  // A new record with a typed value is no longer untouched: it stays to be posted.
  SetOption(dgCancelOnExit, true);
  Grid->SetFocus();
  Table->Append();
  Table->FieldByName("EmpName")->SetAsString("Dunn");
  TGuiDriver::Advance(1000);
  TGuiDriver::Click(Other);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Table->State(), dsInsert);
  Table->Cancel();
  EXPECT_TRUE(Dialogs->Failures().empty());
}

TEST_F(GridEdgeTest, TabExitsOnLastColumnMovesToTheFormsNextAndPreviousControl) {
  SetOption(dgTabExitsOnLastCol, true);
  Table->First();
  Grid->ChangeDataColumn(Grid->DataColumnCount() - 1);
  Key(VK_TAB);
  EXPECT_EQ(Screen->ActiveControl(), Other);
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Adams");  // no record move
  EXPECT_EQ(Table->State(), dsBrowse);
  // Shift+Tab from the first column: the control before the grid (the edit, as the only other).
  Grid->SetFocus();
  TGuiDriver::WaitIdle();
  Table->Last();
  Grid->ChangeDataColumn(0);
  Key(VK_TAB, {ssShift});
  EXPECT_EQ(Screen->ActiveControl(), Other);
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Clark");
  // Without the option Tab wraps to the next record and the grid keeps the focus.
  SetOption(dgTabExitsOnLastCol, false);
  Grid->SetFocus();
  TGuiDriver::WaitIdle();
  Table->First();
  Grid->ChangeDataColumn(Grid->DataColumnCount() - 1);
  Key(VK_TAB);
  EXPECT_EQ(Screen->ActiveControl(), Grid);
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Baker");
}

// A read-only grid adds no record at its end, by Down or by Tab past the last column (a record that
// would be written blank); a grid that may change records does.
TEST_F(GridEdgeTest, AReadOnlyGridAppendsNoRecordAtItsEnd) {
  Grid->KeyOptions = {dgAllowInsert};
  for (const bool ReadOnly : {true, false}) {
    Grid->ReadOnly = ReadOnly;
    for (const Word K : {VK_DOWN, VK_TAB}) {
      SCOPED_TRACE(std::string(ReadOnly ? "read-only, " : "") + (K == VK_DOWN ? "Down" : "Tab"));
      Grid->SetFocus();
      TGuiDriver::WaitIdle();
      Table->Last();
      Grid->ChangeDataColumn(Grid->DataColumnCount() - 1);
      Key(K);
      EXPECT_EQ(Table->State(), ReadOnly ? dsBrowse : dsInsert);
      if (Table->State() == dsInsert) Table->Cancel();
      EXPECT_EQ(Table->RecordCount(), 3);
    }
  }
  EXPECT_TRUE(Dialogs->Failures().empty());
}

// Escape is the grid's while it has an edit to undo and the window's otherwise: from the cell
// editor, the first Escape undoes the row in edit and the second closes a window that closes on
// Escape; a window that does not stays.
TEST_F(GridEdgeTest, EscapeUndoesAnEditFirstAndThenIsTheWindows) {
  for (const bool Closes : {true, false}) {
    SCOPED_TRACE(Closes ? "closes on Escape" : "does not close on Escape");
    Form->CloseOnEscape = Closes;
    ShowForm();
    Grid->SetFocus();
    TGuiDriver::WaitIdle();
    ASSERT_NE(Screen->ActiveControl(), nullptr);
    Table->First();
    Table->Edit();
    TGuiDriver::WaitIdle();
    Key(VK_ESCAPE);
    EXPECT_EQ(Table->State(), dsBrowse);
    EXPECT_TRUE(Form->Visible());
    Key(VK_ESCAPE);
    EXPECT_EQ(Form->Visible(), !Closes);
  }
  EXPECT_TRUE(Dialogs->Failures().empty());
}

TEST_F(GridEdgeTest, CtrlDeleteDeletesNothingWhereTheGridMayNotChangeRecords) {
  struct Case {
    const char* Name;
    bool ReadOnly, Editing;
  } cases[] = {{"read-only grid", true, true}, {"without dgEditing", false, false}};
  Grid->KeyOptions = {dgAllowDelete};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Grid->ReadOnly = c.ReadOnly;
    SetOption(dgEditing, c.Editing);
    Grid->SetFocus();
    TGuiDriver::WaitIdle();
    Key(VK_DELETE, {ssCtrl});
    EXPECT_EQ(Table->RecordCount(), 3);
    EXPECT_EQ(Table->State(), dsBrowse);
  }
  EXPECT_TRUE(Dialogs->Transcript().empty());
  // The same grid with both allowed asks and deletes.
  Grid->ReadOnly = false;
  SetOption(dgEditing, true);
  Dialogs->Expect("Delete record?", mrOk);
  Key(VK_DELETE, {ssCtrl});
  EXPECT_EQ(Table->RecordCount(), 2);
}

}  // namespace
