// The published grid's controls over the current cell: the board's return-time lookup combo named in
// the control-type line and the in-place date picker of date columns.
#include <filesystem>

#include "controls/picker/xqdbdatetimepicker.h"
#include "controls/lookup/xqdblook.h"
#include "framework/gui/GuiTestSupport.h"
#include "tests/controls/DBGridPublishedFixture.h"

namespace gridtest {
namespace {

// The board's grid settings with luBackAt, the return-time combo, over three rows.
class CellControlTest : public DBGridPublishedTest {
 protected:
  void SetUp() override {
    DBGridPublishedTest::SetUp();
    Form->SetBounds(0, 0, 1000, 400);
    DBGrid->SetBounds(0, 0, 960, 300);
    BackAt = new TVmxTable(Owner.get());
    BackAt->SetDatabaseName("BoardDb");
    BackAt->SetTableName("BackAt.dat");
    Combo = new TxqDBLookupCombo(Form);
    Combo->SetName("luBackAt");
    Combo->SetParent(Form);
    Combo->SetVisible(false);
    Combo->SetLookupTable(BackAt);
    Combo->SetLookupField("ReturnTime");
    Combo->AutoDropDown = false;
    Combo->SetUseTFields(false);
    Combo->ShowMatchText = true;
    Combo->OnBeforeDropDown = [this](TObject*) { BackAt->Open(); };
    Combo->OnCloseUp = [this](TObject*, TDataSet*, TDataSet*, bool) { BackAt->Close(); };
    DBGrid->KeyOptions = {dgEnterToTab};
    DBGrid->SetOptions({dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines,
                        dgRowLines, dgTabs, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit, dgWordWrap,
                        dgFixedEditable});
    DBGrid->ControlType()->Add("Back_At;CustomEdit;luBackAt;F");
    SetBoardColumns(DBGrid);
    AddSampleRows();
  }

  void Open() {
    DBGrid->SetDataSource(Source);
    ShowForm();
    // On a real X server the cell controls show once the form holds the focus, which the server
    // hands over in its own time.
    WaitForFocusWindow(Form);
    Table->Open();
    DBGrid->SetFocus();
    TGuiDriver::WaitIdle();
  }
  void MoveTo(Integer DataCol) {
    DBGrid->SelectDataColumn(DataCol);
    TGuiDriver::WaitIdle();
  }
  TRect CurrentCell() { return DBGrid->CellRect(DBGrid->Col(), DBGrid->Row()); }
  static bool HasFocus(TWinControl* C) { return FindControl(GetFocus()) == C; }
  TxqDBDateTimePicker* Picker() { return dynamic_cast<TxqDBDateTimePicker*>(DBGrid->InPlaceDatePicker()); }

  TVmxTable* BackAt = nullptr;
  TxqDBLookupCombo* Combo = nullptr;
};

TEST_F(CellControlTest, TheComboCoversTheCurrentReturnTimeCellOnlyAndTheDatePickerTheDateCell) {
  Open();
  EXPECT_FALSE(Combo->Visible());
  MoveTo(2);
  // Attached to the grid on its source and column, over the current cell, focused.
  ASSERT_TRUE(Combo->Visible());
  EXPECT_EQ(Combo->Parent(), DBGrid);
  EXPECT_EQ(Combo->DataSource(), Source);
  EXPECT_EQ(Combo->DataField(), "Back_At");
  EXPECT_EQ(DBGrid->CurrentCellControl(), Combo);
  const TRect cell = CurrentCell();
  EXPECT_EQ(Combo->Left(), cell.Left);
  EXPECT_EQ(Combo->Top(), cell.Top);
  EXPECT_EQ(Combo->Width(), cell.Width());
  EXPECT_TRUE(HasFocus(Combo));
  EXPECT_EQ(Combo->Text(), "?");
  EXPECT_FALSE(DBGrid->InplaceEditor() && DBGrid->InplaceEditor()->Visible());

  // Down a row: the combo follows the current cell and shows that record.
  TGuiDriver::PressKey(VK_DOWN);
  TGuiDriver::WaitIdle();
  ASSERT_TRUE(Combo->Visible());
  EXPECT_EQ(Combo->Top(), CurrentCell().Top);
  EXPECT_EQ(Combo->Text(), "1:00 PM");

  // Tab to the date column: the combo goes, the grid's date picker comes.
  TGuiDriver::PressKey(VK_TAB);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(DBGrid->GetCurrentDataColumn(), 3);
  EXPECT_FALSE(Combo->Visible());
  ASSERT_NE(Picker(), nullptr);
  EXPECT_TRUE(Picker()->Visible());
  EXPECT_EQ(Picker()->Parent(), DBGrid);
  EXPECT_EQ(Picker()->DataField(), "Return_Date");
  EXPECT_EQ(Picker()->Left(), CurrentCell().Left);
  EXPECT_FALSE(Picker()->ReadOnly());

  // A plain text column: neither control, the text editor.
  TGuiDriver::PressKey(VK_TAB);
  TGuiDriver::PressKey(VK_TAB);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(DBGrid->GetCurrentDataColumn(), 5);
  EXPECT_FALSE(Picker()->Visible());
  EXPECT_FALSE(Combo->Visible());
  EXPECT_TRUE(DBGrid->InplaceEditor() && DBGrid->InplaceEditor()->Visible());
}

TEST_F(CellControlTest, SidewaysScrollingMovesTheComboWithItsCell) {
  DBGrid->SetBounds(0, 0, 420, 300);
  Open();
  MoveTo(2);
  ASSERT_TRUE(Combo->Visible());
  const Integer before = CurrentCell().Left;
  DBGrid->SetLeftCol(DBGrid->LeftCol() + 1);
  TGuiDriver::WaitIdle();
  ASSERT_NE(CurrentCell().Left, before);
  EXPECT_TRUE(Combo->Visible());
  EXPECT_EQ(Combo->Left(), CurrentCell().Left);
}

TEST_F(CellControlTest, CommitEditWritesWhatTheComboHolds) {
  Open();
  MoveTo(2);
  ASSERT_TRUE(HasFocus(Combo));
  TGuiDriver::TypeText("12:30 pm");
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Table->FieldByName("Back_At")->AsString(), "?");
  DBGrid->CommitEdit();
  EXPECT_EQ(Table->FieldByName("Back_At")->AsString(), "12:30 pm");
  Table->Post();
  EXPECT_EQ(Table->FieldByName("Back_At")->AsString(), "12:30 pm");
}

// Without dgAlwaysShowEditor the combo shows over its cell but the grid keeps the focus until a key.
TEST_F(CellControlTest, KeysOnTheCellGoToTheCombo) {
  DBGrid->SetOptions({dgEditing, dgTitles, dgIndicator, dgColLines, dgRowLines, dgTabs, dgFixedEditable});
  Open();
  MoveTo(2);
  ASSERT_TRUE(Combo->Visible());
  EXPECT_FALSE(HasFocus(Combo));
  // A typed character focuses the combo and lands in it.
  TGuiDriver::TypeText("2");
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(HasFocus(Combo));
  EXPECT_EQ(Combo->Text().substr(0, 1), "2");
  // Back in the grid, F2 only hands the focus over.
  TGuiDriver::PressKey(VK_ESCAPE);
  DBGrid->SetFocus();
  TGuiDriver::WaitIdle();
  MoveTo(1);
  MoveTo(2);
  ASSERT_TRUE(Combo->Visible());
  ASSERT_FALSE(HasFocus(Combo));
  TGuiDriver::PressKey(VK_F2);
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(HasFocus(Combo));
  // Alt+Down from the grid drops the list down.
  DBGrid->SetFocus();
  TGuiDriver::WaitIdle();
  ASSERT_TRUE(Combo->Visible());
  TGuiDriver::PressKey(VK_DOWN, TShiftState{ssAlt});
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(Combo->ListVisible());
}

TEST_F(CellControlTest, TheDatePickerFollowsTheColumnSettings) {
  struct Case {
    const char* Name;
    bool ReadOnlyColumn;
    bool Disabled;
  };
  for (const Case& c : {Case{"writable", false, false}, Case{"read-only column", true, false},
                        Case{"picker disabled", false, true}}) {
    SCOPED_TRACE(c.Name);
    if (c.ReadOnlyColumn) DBGrid->Selected()->Put(3, "Return_Date\t12\tRETURN  DATE\tT");
    if (c.Disabled) DBGrid->EditControlOptions.Include(ecoDisableDateTimePicker);
    if (!Table->Active()) Open();
    MoveTo(1);
    MoveTo(3);
    if (c.Disabled) {
      EXPECT_FALSE(Picker() && Picker()->Visible());
      EXPECT_TRUE(DBGrid->InplaceEditor() && DBGrid->InplaceEditor()->Visible());
      continue;
    }
    ASSERT_NE(Picker(), nullptr);
    EXPECT_TRUE(Picker()->Visible());
    EXPECT_EQ(Picker()->ReadOnly(), c.ReadOnlyColumn);
  }
}

TEST_F(CellControlTest, OnCreateDateTimePickerFiresOnceForTheGridsPicker) {
  Integer created = 0;
  TWinControl* made = nullptr;
  DBGrid->OnCreateDateTimePicker = [&](TObject* Sender, TWinControl* P) {
    EXPECT_EQ(Sender, DBGrid);
    made = P;
    ++created;
  };
  Open();
  MoveTo(3);
  MoveTo(1);
  MoveTo(3);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(made, DBGrid->InPlaceDatePicker());
  EXPECT_EQ(made->Owner(), DBGrid);
}

// The board's published grid on a real window system (run under Xvfb by the
// test_controls_grid/xvfb_published test): notes shown in the grid, the return-time combo over the
// current cell, and the screen showing what the grid drew. Offscreen it checks the rendering only.
class PublishedGridOnScreenTest : public CellControlTest {};

TEST_F(PublishedGridOnScreenTest, TheBoardGridShowsItsNotesAndTheComboOverTheCurrentCell) {
  DBGrid->SetColor(clSilver);
  DBGrid->SetMemoAttributes({mWordWrap, mGridShow});
  Table->Open();
  ASSERT_TRUE(Table->Locate("EmpName", Variant(std::string("Baker")), {}));
  Table->Edit();
  Table->FieldByName("Job_Site")->SetAsString("WWWW WWWW");
  Table->Post();
  Table->First();
  Table->Close();
  Open();
  MoveTo(2);
  ASSERT_TRUE(Combo->Visible());
  TGuiDriver::WaitIdle();
  auto darkIn = [](const TGuiDriver::TPixels& Px, const TRect& R) {
    Integer dark = 0;
    for (Integer y = R.Top + 1; y < R.Bottom - 1; ++y)
      for (Integer x = R.Left + 1; x < R.Right - 1; ++x) {
        const COLORREF c = Px.At(x, y);
        dark += (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 200 ? 1 : 0;
      }
    return dark;
  };
  const TGuiDriver::TPixels drawn = TGuiDriver::GrabPixels(DBGrid);
  // Baker's notes are written in the grid; Clark's empty notes cell is plain.
  EXPECT_GT(darkIn(drawn, DBGrid->CellRect(5, 2)), 10);
  EXPECT_EQ(darkIn(drawn, DBGrid->CellRect(5, 3)), 0);
  const TRect clark = DBGrid->CellRect(5, 3);
  EXPECT_EQ(drawn.At(clark.Left + 4, clark.Top + 4), ColorToRGB(clSilver));
  if (TGuiDriver::PlatformName() != "xcb") return;
  const TGuiDriver::TPixels screen = TGuiDriver::GrabScreenPixels(DBGrid);
  ASSERT_GT(screen.Width, 0) << "the grid did not reach the screen";
  EXPECT_GT(darkIn(screen, DBGrid->CellRect(5, 2)), 10);
  // The combo's window covers the current cell (read mid-cell: its selected text and its button
  // lie at the ends); the cell below keeps the grid's colour.
  const TRect current = CurrentCell(), below = DBGrid->CellRect(DBGrid->Col(), DBGrid->Row() + 1);
  EXPECT_EQ(screen.At((current.Left + current.Right) / 2, current.Bottom - 3), ColorToRGB(Combo->Color()));
  EXPECT_EQ(screen.At(below.Left + 3, below.Bottom - 3), ColorToRGB(clSilver));
  // The rest is what the grid drew, but for the text's anti-aliasing and the combo's own window.
  Integer differing = 0;
  for (Integer y = 0; y < DBGrid->ClientHeight(); ++y)
    for (Integer x = 0; x < DBGrid->ClientWidth(); ++x) differing += drawn.At(x, y) != screen.At(x, y) ? 1 : 0;
  const Integer total = DBGrid->ClientWidth() * DBGrid->ClientHeight();
  if (differing * 20 > total) {
    const std::string file = (std::filesystem::current_path() / "published_grid_on_screen.png").string();
    TGuiDriver::GrabWholeScreen(file);
    ADD_FAILURE() << differing << " of " << total << " pixels differ; the screen is kept in " << file;
  }
}

}  // namespace
}  // namespace gridtest
