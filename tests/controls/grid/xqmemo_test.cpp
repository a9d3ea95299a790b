// The memo dialog and the grid's memo and check-box cells, driven through the modal loop with
// scripted answers.
#include <gtest/gtest.h>

#include "controls/grid/Xqmemo.h"
#include "tests/controls/DBGridPublishedFixture.h"

namespace {

using gridtest::DBGridPublishedTest;

TxqMemoDlg* OpenEditor() {
  auto stack = TGuiDriver::ModalStack();
  return stack.empty() ? nullptr : dynamic_cast<TxqMemoDlg*>(stack.back());
}

// Makes Step run inside the editor's modal loop once the editor shows (its OnInitDialog). A step
// returns to let the loop act on what it did; a further step is queued with RunInLoop.
void OnEditorShown(TxqMemoDialog* D, std::function<void(TxqMemoDlg*)> Step) {
  D->OnInitDialog = [Step](TxqMemoDlg* Dlg) { TGuiDriver::RunInLoop([Step, Dlg] { Step(Dlg); }); };
}

class MemoTest : public DBGridPublishedTest {
 protected:
  void SetUp() override {
    DBGridPublishedTest::SetUp();
    AddRows({{"Ann", "In", "?", "first note", "Sales", "1"}, {"Bob", "Lunch", "1:00", "", "Sales", "2"}});
    SetBoardColumns(DBGrid);
    DBGrid->SetDataSource(Source);
    ShowForm();
    Table->Open();
  }
  // Runs Execute with Step acting inside the editor's modal loop.
  bool Run(TxqMemoDialog& D, std::function<void(TxqMemoDlg*)> Step) {
    OnEditorShown(&D, Step);
    return D.Execute();
  }
  void Type(TxqMemoDlg* Dlg, const std::string& Text) {
    Dlg->Memo->SetFocus();
    TGuiDriver::PressKey(VK_END, TShiftState{ssCtrl});
    TGuiDriver::TypeText(Text);
  }
};

TEST_F(MemoTest, ViewOnlyShowsOneCentredButtonAndWritesNothing) {
  TxqMemoDialog d(Form);
  d.SetDataSource(Source);
  d.SetDataField("Job_Site");
  d.MemoAttributes.Include(mViewOnly);
  EXPECT_TRUE(Run(d, [](TxqMemoDlg* dlg) {
    EXPECT_EQ(dlg->Memo->Text(), "first note");
    EXPECT_TRUE(dlg->Memo->ReadOnly);
    EXPECT_FALSE(dlg->CancelButton->Visible());
    EXPECT_TRUE(dlg->OKButton->Visible());
    EXPECT_EQ(dlg->OKButton->Left(), dlg->Memo->Width() / 2 + dlg->Memo->Left() - dlg->CancelButton->Width() / 2);
    TGuiDriver::Click(dlg->OKButton);
  }));
  EXPECT_EQ(Table->State(), dsBrowse);
}

TEST_F(MemoTest, EscapeAfterAChangeAsksAndNoKeepsTheText) {
  TxqMemoDialog d(Form);
  d.SetDataSource(Source);
  d.SetDataField("Job_Site");
  Dialogs->Expect("Changes have been made!  Are you sure you wish to cancel?", mrNo);
  EXPECT_TRUE(Run(d, [this](TxqMemoDlg* dlg) {
    EXPECT_FALSE(dlg->OKButton->Enabled());
    EXPECT_TRUE(dlg->CancelButton->Visible());
    Type(dlg, " more");
    EXPECT_TRUE(dlg->OKButton->Enabled());
    TGuiDriver::PressKey(VK_ESCAPE);
    TGuiDriver::RunInLoop([dlg] {
      ASSERT_EQ(OpenEditor(), dlg);  // still open
      EXPECT_EQ(dlg->Memo->Text(), "first note more");
      TGuiDriver::PressKey(VK_RETURN, TShiftState{ssCtrl});
    });
  }));
  EXPECT_EQ(Dialogs->Pending(), 0u);
  // Confirmed: the data set edits with the text; the caller posts.
  EXPECT_EQ(Table->State(), dsEdit);
  Table->Post();
  EXPECT_EQ(Table->FieldByName("Job_Site")->AsString(), "first note more");
}

TEST_F(MemoTest, ConfirmingUnchangedTextWritesNothingAndUserButtonsReachTheirEvents) {
  TxqMemoDialog d(Form);
  d.SetDataSource(Source);
  d.SetDataField("Job_Site");
  d.UserButton2Caption = "Stamp";
  TMemo* seen = nullptr;
  d.OnUserButton2Click = [&](TxqMemoDlg*, TMemo* Memo) { seen = Memo; };
  EXPECT_TRUE(Run(d, [&](TxqMemoDlg* dlg) {
    EXPECT_TRUE(dlg->UserButtonPanel->Visible());
    EXPECT_FALSE(dlg->UserButton1->Visible());
    EXPECT_EQ(dlg->UserButton2->Left(), 15);
    TGuiDriver::Click(dlg->UserButton2);
    EXPECT_EQ(seen, dlg->Memo);
    dlg->Memo->SetFocus();
    TGuiDriver::PressKey(VK_F2);
  }));
  EXPECT_EQ(Table->State(), dsBrowse);
  // Without a field the dialog edits its own lines.
  TxqMemoDialog own(Form);
  own.Lines()->Add("one");
  EXPECT_TRUE(Run(own, [this](TxqMemoDlg* dlg) {
    Type(dlg, "x");
    TGuiDriver::PressKey(VK_RETURN, TShiftState{ssCtrl});
  }));
  EXPECT_NE(own.Lines()->Text().find("x"), std::string::npos);
  EXPECT_EQ(own.Lines()->Get(0), "one");
}

TEST_F(MemoTest, MemoCellsShowTheirTextOrMemoAndOpenTheDialog) {
  std::string text;
  DBGrid->GetCellDisplayText(4, text);  // Job_Site
  EXPECT_EQ(text, "(Memo)");
  DBGrid->SetMemoAttributes(TxqMemoAttributes{mGridShow});
  DBGrid->GetCellDisplayText(4, text);
  EXPECT_EQ(text, "first note");
  // F2 on the notes of a read-only field opens the dialog read-only.
  Table->FieldByName("Job_Site")->SetReadOnly(true);
  DBGrid->SetFocus();
  DBGrid->ChangeDataColumn(4);
  bool viewOnly = false;
  DBGrid->OnMemoOpen = [&](TxqDBGrid*, TxqMemoDialog* D) {
    viewOnly = D->MemoAttributes.Contains(mViewOnly);
    OnEditorShown(D, [](TxqMemoDlg* dlg) { TGuiDriver::Click(dlg->OKButton); });
  };
  TGuiDriver::PressKey(VK_F2);
  EXPECT_TRUE(viewOnly);
  EXPECT_TRUE(TGuiDriver::ModalStack().empty());
}

TEST_F(MemoTest, ARowHeldElsewhereGivesAWarningAndTheTextAgain) {
  DBGrid->SetMemoAttributes(TxqMemoAttributes{mGridShow, mWordWrap});
  TVmxTable* other = OpenSecondConnection();
  other->Edit();
  DBGrid->SetFocus();
  DBGrid->ChangeDataColumn(4);
  std::vector<bool> closes;
  DBGrid->OnMemoClose = [&](TxqDBGrid*, bool Cancel) { closes.push_back(Cancel); };
  Dialogs->Expect("*Entering record*", mrOk);
  Dialogs->Expect("Changes have been made!*", mrYes);
  std::string secondText;
  Integer shown = 0;
  DBGrid->OnMemoOpen = [&](TxqDBGrid*, TxqMemoDialog* D) {
    OnEditorShown(D, [&](TxqMemoDlg* dlg) {
      if (++shown == 1) {
        Type(dlg, " typed");
        TGuiDriver::PressKey(VK_RETURN, TShiftState{ssCtrl});
      } else {
        // The dialog again, with the typed text: dropped this time.
        secondText = dlg->Memo->Text();
        EXPECT_TRUE(dlg->OKButton->Enabled());
        TGuiDriver::Click(dlg->CancelButton);
      }
    });
  };
  TGuiDriver::DoubleClick(DBGrid, DBGrid->ColWidths(0) + DBGrid->ColWidths(1) + DBGrid->ColWidths(2) +
                                      DBGrid->ColWidths(3) + DBGrid->ColWidths(4) + 20,
                          DBGrid->RowHeights(0) + 5);
  EXPECT_EQ(secondText, "first note typed");
  EXPECT_EQ(closes, std::vector<bool>{true});
  EXPECT_EQ(Dialogs->Pending(), 0u);
  other->Cancel();
  Table->Cancel();
  Table->Refresh();
  EXPECT_EQ(Table->FieldByName("Job_Site")->AsString(), "first note");
}

// A character typed on the current notes cell is never lost: the dialog opens with the key added to
// the note (the keys typed after it go on into the dialog, the caret at the end), Backspace takes
// the last character off, and a cell that cannot be written beeps and opens nothing.
TEST_F(MemoTest, TypingOnAMemoCellOpensTheDialogWithTheKeyOrBeeps) {
  DBGrid->SetFocus();
  DBGrid->ChangeDataColumn(4);
  std::string shown;
  bool okEnabled = false;
  Integer opened = 0;
  DBGrid->OnMemoOpen = [&](TxqDBGrid*, TxqMemoDialog* D) {
    ++opened;
    OnEditorShown(D, [&](TxqMemoDlg* dlg) {
      shown = dlg->Memo->Text();
      okEnabled = dlg->OKButton->Enabled();
      TGuiDriver::TypeText(" 3");
      TGuiDriver::PressKey(VK_RETURN, TShiftState{ssCtrl});
    });
  };
  // The whole word is typed before the loop turns: the first key opens the dialog and the rest
  // follow it there.
  TGuiDriver::QueueText("Back");
  TGuiDriver::WaitIdle();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(shown, "first noteBack");
  EXPECT_TRUE(okEnabled);
  ASSERT_EQ(Table->State(), dsEdit);
  Table->Post();
  EXPECT_EQ(Table->FieldByName("Job_Site")->AsString(), "first noteBack 3");

  // Backspace on the cell: the note less its last character.
  DBGrid->OnMemoOpen = [&](TxqDBGrid*, TxqMemoDialog* D) {
    ++opened;
    OnEditorShown(D, [&](TxqMemoDlg* dlg) {
      shown = dlg->Memo->Text();
      TGuiDriver::Click(dlg->OKButton);
    });
  };
  TGuiDriver::PressKey(VK_BACK);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(shown, "first noteBack ");
  Table->Cancel();

  struct Refusal {
    const char* What;
    std::function<void()> Set, Undo;
  };
  TField* notes = Table->FieldByName("Job_Site");
  const std::vector<Refusal> refusals = {
      {"read-only field", [&] { notes->SetReadOnly(true); }, [&] { notes->SetReadOnly(false); }},
      {"dialog disabled", [&] { DBGrid->SetMemoAttributes({mGridShow, mDisableDialog}); },
       [&] { DBGrid->SetMemoAttributes({mGridShow}); }},
      {"no automatic edit", [&] { Source->AutoEdit = false; }, [&] { Source->AutoEdit = true; }},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.What);
    r.Set();
    const Integer beeps = Dialogs->BeepCount();
    TGuiDriver::TypeText("x");
    EXPECT_EQ(Dialogs->BeepCount(), beeps + 1);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(Table->State(), dsBrowse);
    r.Undo();
  }
  EXPECT_EQ(Table->FieldByName("Job_Site")->AsString(), "first noteBack 3");
}

// The notes cell of a board gets no editor: when it is current the focus frame marks it (over the
// row colour the board paints every cell in), so the user sees where her keys go; the frame goes
// with the cell.
TEST_F(MemoTest, TheCurrentMemoCellShowsTheFocusFrame) {
  DBGrid->SetOptions({dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColLines, dgRowLines, dgTabs,
                      dgAlwaysShowSelection, dgWordWrap, dgFixedEditable});
  DBGrid->OnCalcCellColors = [this](TObject*, TField*, TGridDrawState, bool, TFont*, TBrush*) {
    DBGrid->Canvas()->Brush()->SetColor(clSilver);
  };
  const auto framed = [&](Integer Col) {
    const TGuiDriver::TPixels px = TGuiDriver::GrabPixels(DBGrid);
    const TRect r = DBGrid->CellRect(Col, 2);
    Integer n = 0;
    for (Integer x = r.Left; x < r.Right; ++x) n += px.At(x, r.Top) == ColorToRGB(clHighlight) ? 1 : 0;
    return n;
  };
  const TRect notes = DBGrid->CellRect(5, 2);
  TGuiDriver::Click(DBGrid, notes.Right - 4, notes.Bottom - 4);
  TGuiDriver::WaitIdle();
  ASSERT_EQ(DBGrid->Col(), 5);
  ASSERT_EQ(Table->FieldByName("EmpName")->AsString(), "Bob");
  EXPECT_GT(framed(5), DBGrid->ColWidths(5) / 3);
  TGuiDriver::PressKey(VK_TAB);
  TGuiDriver::WaitIdle();
  ASSERT_EQ(DBGrid->Col(), 6);
  EXPECT_EQ(framed(5), 0);
}

}  // namespace
