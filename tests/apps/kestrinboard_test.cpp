// The individual user's read-only board on real table files: opened from the own-status screen,
// its fixed row colours read at pixels, its views and department filter, its 20-second re-read of
// the receptionist's changes, and its four-hour idle close.
#include "KestrinFixture.h"
#include "individual/Summary.h"

namespace kestrinboard_test {
namespace {

using namespace apptest;
using individual::TfrmSummary;

class KestrinBoardTest : public KestrinTest {
 protected:
  void SetStatus(const std::string& Logon, const std::string& Status) {
    OtherBoard->Refresh();
    ASSERT_TRUE(OtherBoard->Locate("Logon", Variant(Logon), TLocateOptions{}));
    OtherBoard->Edit();
    OtherBoard->FieldByName("Situation")->SetAsString(Status);
    OtherBoard->Post();
  }
  // Opens the board from the screen's menu and runs Step inside its modal loop.
  void WithBoard(const std::function<void(TfrmSummary*)>& Step) {
    bool Ran = false;
    TGuiDriver::RunInLoop([&] {
      Ran = true;
      auto* Board = TGuiDriver::Get<TfrmSummary>("frmSummary");
      Step(Board);
      // A step that stopped early still closes the board.
      if (!TGuiDriver::ModalStack().empty()) TGuiDriver::CloseModal(mrCancel);
    });
    TGuiDriver::ClickMenu(Screen1->Summary1);
    EXPECT_TRUE(Ran);
  }
  TVmxTable* Table() { return individual::dm1->summaryTblAbrelo1; }
  // The names the board shows, top to bottom.
  std::vector<std::string> Names() {
    std::vector<std::string> Out;
    TBookmark Mark = Table()->GetBookmark();
    Table()->First();
    while (!Table()->Eof()) {
      Out.push_back(Table()->FieldByName("EmpName")->AsString());
      Table()->Next();
    }
    Table()->GotoBookmark(Mark);
    Table()->FreeBookmark(Mark);
    return Out;
  }
  // Double-clicks the cell of a grid column in the current record's row.
  void DoubleClickCell(TfrmSummary* Board, Integer Col) {
    const TRect R = Board->theGrid->CellRect(Col, Board->theGrid->Row());
    TGuiDriver::DoubleClick(Board->theGrid, (R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
  }
  // The colour inside the Contact cell (empty) of the n-th shown row.
  COLORREF RowColour(TfrmSummary* Board, Integer Row) {
    const TRect R = Board->theGrid->CellRect(7, Row);
    return TGuiDriver::PixelAt(Board->theGrid, R.Left + 3, R.Top + 3);
  }
};

TEST_F(KestrinBoardTest, TheBoardShowsEveryoneInFixedColoursAndItsViews) {
  SetStatus("BONEIL", "Lunch");
  SetStatus("CDORN", "IN");
  ASSERT_TRUE(Start());
  WithBoard([&](TfrmSummary* Board) {
    EXPECT_EQ(Board->Caption(), "  Summary");
    EXPECT_EQ(Screen1->WindowState(), wsMinimized);
    EXPECT_FALSE(individual::dm1->mainTblAbrelo1->Active());
    EXPECT_FALSE(Screen1->TimerMain->Enabled());
    EXPECT_EQ(Board->theGrid->RowHeightPercent(), 110);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ann Peel", "Bob O'Neil", "Cy Dorn"}));
    EXPECT_EQ(Board->theGrid->Selected()->Strings(4), "Job_Site\t32\tNOTES   (double click to open)\tF");
    // "In" and "IN" silver, every other status aqua, whatever the event titles say.
    EXPECT_EQ(RowColour(Board, 1), static_cast<COLORREF>(clSilver));
    EXPECT_EQ(RowColour(Board, 2), static_cast<COLORREF>(clAqua));
    EXPECT_EQ(RowColour(Board, 3), static_cast<COLORREF>(clSilver));

    TGuiDriver::ClickMenu(Board->WhosOUT1);
    EXPECT_EQ(Names(), std::vector<std::string>{"Bob O'Neil"});
    EXPECT_EQ(RowColour(Board, 1), static_cast<COLORREF>(clTeal));
    TGuiDriver::ClickMenu(Board->WhosINonly1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ann Peel", "Cy Dorn"}));
    EXPECT_EQ(RowColour(Board, 1), static_cast<COLORREF>(clSilver));
    TGuiDriver::ClickMenu(Board->ShowEveryone1);
    EXPECT_EQ(Names().size(), 3u);

    // A double click in the department column filters by the row's department in its usual
    // capitals (an apostrophe included); again shows everyone. Elsewhere it does nothing.
    struct Case {
      const char* Logon;
      std::vector<std::string> Shown;
    };
    for (const Case& C : {Case{"BONEIL", {"Bob O'Neil"}}, Case{"APEEL", {"Ann Peel", "Cy Dorn"}}}) {
      if (!Table()->Locate("Logon", Variant(C.Logon), TLocateOptions{})) return ADD_FAILURE() << C.Logon;
      DoubleClickCell(Board, 6);
      EXPECT_EQ(Names(), C.Shown) << C.Logon;
      DoubleClickCell(Board, 6);
      EXPECT_EQ(Names().size(), 3u);
    }
    DoubleClickCell(Board, 7);  // a plain text cell (a memo cell opens its dialog)
    EXPECT_FALSE(Table()->Filtered());

    // The receptionist's change shows at the next 20-second re-read.
    SetStatus("CDORN", "Vacation");
    TGuiDriver::Advance(19000);
    EXPECT_EQ(RowColour(Board, 3), static_cast<COLORREF>(clSilver));
    TGuiDriver::Advance(1000);
    EXPECT_EQ(RowColour(Board, 3), static_cast<COLORREF>(clAqua));
    EXPECT_TRUE(Table()->Locate("Logon", Variant("CDORN"), TLocateOptions{}));
    EXPECT_EQ(Table()->FieldByName("Situation")->AsString(), "Vacation");

    Dialogs->Expect("To see everyone in a particular department:*", mrOk);
    TGuiDriver::ClickMenu(Board->ShowSelectedDeptOnly1);
    Dialogs->Expect("Double click again in the \"Department\" column to show everyone !", mrOk);
    TGuiDriver::ClickMenu(Board->ShowAllDepartments1);
    TGuiDriver::ClickMenu(Board->WhosOUT1);
    TGuiDriver::ClickMenu(Board->Exit1);
  });
  // Closed: the screen is back, connected, on the user's row, its timer running.
  EXPECT_EQ(TGuiDriver::Find("frmSummary"), nullptr);
  EXPECT_FALSE(Table()->Active());
  EXPECT_FALSE(Table()->Filtered());
  EXPECT_EQ(Screen1->WindowState(), wsNormal);
  EXPECT_TRUE(individual::dm1->mainTblAbrelo1->Active());
  EXPECT_EQ(individual::dm1->mainTblAbrelo1->FieldByName("Logon")->AsString(), "APEEL");
  EXPECT_TRUE(Screen1->TimerMain->Enabled());
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// A double click on a comment shows it whole in the message editor, view only.
TEST_F(KestrinBoardTest, ADoubleClickOnACommentShowsItWholeAndWritesNothing) {
  const std::string Comment = "At the Harbour Street site until three, then the depot";
  OtherBoard->Refresh();
  ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("BONEIL"), TLocateOptions{}));
  OtherBoard->Edit();
  OtherBoard->FieldByName("Job_Site")->SetAsString(Comment);
  OtherBoard->Post();
  ASSERT_TRUE(Start());
  bool Shown = false;
  WithBoard([&](TfrmSummary* Board) {
    Board->theGrid->OnMemoOpen = [&](TxqDBGrid*, TxqMemoDialog* D) {
      D->OnInitDialog = [&](TxqMemoDlg* Dlg) {
        TGuiDriver::RunInLoop([&, Dlg] {
          Shown = true;
          EXPECT_EQ(Dlg->Memo->Text(), Comment);
          EXPECT_TRUE(Dlg->Memo->ReadOnly);
          EXPECT_FALSE(Dlg->CancelButton->Visible());
          TGuiDriver::Click(Dlg->OKButton);
        });
      };
    };
    ASSERT_TRUE(Table()->Locate("Logon", Variant("BONEIL"), TLocateOptions{}));
    DoubleClickCell(Board, 5);
    EXPECT_TRUE(Shown);
    EXPECT_EQ(Table()->State(), dsBrowse);
    TGuiDriver::ClickMenu(Board->Exit1);
  });
  EXPECT_EQ(Row("BONEIL", "Job_Site"), Comment);
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// A board that cannot be read again (its file gone for a while) keeps the rows it has without a
// word, keeps going, and shows the rows again once the file is back.
TEST_F(KestrinBoardTest, ARefreshErrorIsIgnoredAndTheBoardGoesOn) {
  SetStatus("BONEIL", "Lunch");
  ASSERT_TRUE(Start());
  WithBoard([&](TfrmSummary* Board) {
    TGuiDriver::ClickMenu(Board->WhosOUT1);
    ASSERT_EQ(Names(), std::vector<std::string>{"Bob O'Neil"});
    // The file goes away while the board's connection is dropped (an open connection keeps the
    // file it has open): every re-read fails until the file is back.
    OtherBoard->Close();
    individual::dm1->VmxDatabase1->SetConnected(false);
    fs::rename(Dir + "/Abrelo.dat", Dir + "/Abrelo.away");
    TGuiDriver::Advance(20000);
    TGuiDriver::Advance(60000);
    EXPECT_TRUE(Dialogs->Transcript().empty()) << Dialogs->TranscriptText();
    EXPECT_TRUE(Board->Timer1->Enabled());
    fs::rename(Dir + "/Abrelo.away", Dir + "/Abrelo.dat");
    OtherBoard->Open();
    SetStatus("CDORN", "Vacation");
    TGuiDriver::Advance(20000);
    EXPECT_TRUE(Table()->Active());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Bob O'Neil", "Cy Dorn"}));
    TGuiDriver::ClickMenu(Board->Exit1);
  });
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The re-read of a filtered view keeps the board on the person it stood on: someone who went to
// the bottom of the out-only view is still there 20 seconds later.
TEST_F(KestrinBoardTest, TheReReadOfAFilteredViewKeepsThePersonTheBoardStoodOn) {
  SetStatus("APEEL", "Lunch");
  SetStatus("BONEIL", "Lunch");
  SetStatus("CDORN", "Vacation");
  ASSERT_TRUE(Start());
  WithBoard([&](TfrmSummary* Board) {
    TGuiDriver::ClickMenu(Board->WhosOUT1);
    ASSERT_EQ(Names(), (std::vector<std::string>{"Ann Peel", "Bob O'Neil", "Cy Dorn"}));
    TGuiDriver::ClickMenu(Board->Bottom1);
    ASSERT_EQ(Table()->FieldByName("EmpName")->AsString(), "Cy Dorn");
    TGuiDriver::Advance(20000);
    EXPECT_TRUE(Table()->Filtered());
    EXPECT_EQ(Table()->FieldByName("EmpName")->AsString(), "Cy Dorn");
    EXPECT_EQ(Board->theGrid->Row(), 3);
    // The person gone from the view leaves the board on the person next to them, still near the
    // bottom.
    SetStatus("CDORN", "In");
    TGuiDriver::Advance(20000);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ann Peel", "Bob O'Neil"}));
    EXPECT_EQ(Table()->FieldByName("EmpName")->AsString(), "Bob O'Neil");
    TGuiDriver::ClickMenu(Board->Exit1);
  });
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The folder renamed away under a board that scrolls: a move past the rows read (the wheel, the
// scroll bar, Page Down, Top and Bottom) says once that the folder cannot be reached and leaves
// the rows shown; once the folder is back the board reads on.
TEST_F(KestrinBoardTest, AFolderThatCannotBeReachedIsToldOnceAndNoMoveLosesTheRows) {
  for (int I = 0; I < 60; ++I) {
    OtherBoard->Append();
    OtherBoard->FieldByName("EmpName")->SetAsString("Person " + std::to_string(100 + I));
    OtherBoard->FieldByName("Logon")->SetAsString("P" + std::to_string(100 + I));
    OtherBoard->FieldByName("Situation")->SetAsString("In");
    OtherBoard->Post();
  }
  ASSERT_TRUE(Start());
  WithBoard([&](TfrmSummary* Board) {
    TxqGridDataLink* Link = Board->theGrid->DataLink();
    const Integer Shown = Link->RecordCount();
    ASSERT_LT(Shown, 63);
    const std::string Away = Dir + ".away";
    fs::rename(Dir, Away);
    Dialogs->Expect("The in/out program folder cannot be reached*The board keeps showing*cannot be reached*", mrOk);
    const std::pair<const char*, std::function<void()>> Moves[] = {
        {"wheel down", [&] { TGuiDriver::Wheel(Board->theGrid, -120); }},
        {"scroll bar page down", [&] { Board->theGrid->Perform(WM_VSCROLL, SB_PAGEDOWN, 0); }},
        {"key Page Down", [&] { TGuiDriver::PressKey(VK_NEXT); }},
        {"Bottom", [&] { TGuiDriver::ClickMenu(Board->Bottom1); }},
        {"Top", [&] { TGuiDriver::ClickMenu(Board->Top1); }},
    };
    for (const auto& [What, Move] : Moves) {
      SCOPED_TRACE(What);
      Link->SetActiveRecord(Link->RecordCount() - 1);
      Move();
      TGuiDriver::WaitIdle();
      EXPECT_TRUE(Application->ExceptionLog.empty()) << Application->ExceptionLog.front();
      EXPECT_EQ(Dialogs->Transcript().size(), 1u) << Dialogs->TranscriptText();
      EXPECT_EQ(Link->RecordCount(), Shown);
    }
    fs::rename(Away, Dir);
    TGuiDriver::Advance(20000);
    TGuiDriver::ClickMenu(Board->Bottom1);
    EXPECT_EQ(Table()->FieldByName("EmpName")->AsString(), "Person 159");
    TGuiDriver::ClickMenu(Board->Exit1);
  });
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The board of everyone opened while a return time or date typed is not written yet (the time's
// two seconds not up, the picker not left): it is written first, and where another program changed
// it since the screen showed it, Ann is asked as when it is written in its own time.
TEST_F(KestrinBoardTest, WhatIsTypedWhenTheBoardOpensIsComparedBeforeItIsWritten) {
  const struct {
    const char* Field;
    const char* Board;
    std::function<void()> Type;
    const char* Asked;
    Integer Answer;
    const char* Stored;
  } Cases[] = {
      {"Return_Date", "1/5/2027",
       [&] {
         Screen1->xqDBDateTimePicker1->SetFocus();
         TGuiDriver::PressKey(VK_RIGHT);
         TGuiDriver::TypeText("23");
       },
       "Your return date was changed on the board to \"1/5/2027\"*Keep the date you gave, \"12/23/2026\"?*", mrNo,
       "1/5/2027"},
      {"Back_At", "1:30 pm",
       [&] { TypeReturnTime("3:20 am"); },
       "While you typed your return time, it was changed on the board to \"1:30 pm\"*Keep the time you typed, "
       "\"3:20 am\"?*",
       mrYes, "3:20 am"},
  };
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Field);
    OtherBoard->Refresh();
    ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
    OtherBoard->Edit();
    OtherBoard->FieldByName(C.Field)->SetAsString(C.Board);
    OtherBoard->Post();
    C.Type();
    Dialogs->Expect(C.Asked, C.Answer);
    WithBoard([&](TfrmSummary*) { EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText(); });
    EXPECT_EQ(Row("APEEL", C.Field), C.Stored);
    TGuiDriver::Advance(2100);
    EXPECT_EQ(Row("APEEL", C.Field), C.Stored);
  }
  EXPECT_EQ(Dialogs->Transcript().size(), 2u) << Dialogs->TranscriptText();
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// A return time and a return date both typed and waiting when the board of everyone opens, each
// over a value the receptionist changed meanwhile: each is asked about and answered for itself (No
// about the date keeps the board's date and still writes the time kept, and the other way round).
TEST_F(KestrinBoardTest, ATypedTimeAndATypedDateWaitingAreEachAnsweredForItself) {
  const struct {
    Integer DateAnswer, TimeAnswer;
    const char* BoardDate;
    const char* BoardTime;
    const char* Typed;
    const char* Day;
  } Cases[] = {{mrNo, mrYes, "1/5/2027", "1:30 pm", "3:20 am", "23"}, {mrYes, mrNo, "1/6/2027", "2:30 pm", "4:10 am", "24"}};
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Typed);
    OtherBoard->Refresh();
    ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
    OtherBoard->Edit();
    OtherBoard->FieldByName("Return_Date")->SetAsString(C.BoardDate);
    OtherBoard->FieldByName("Back_At")->SetAsString(C.BoardTime);
    OtherBoard->Post();
    Screen1->pnlShowTheTime->SetFocus();
    Screen1->pnlShowTheTime->SelectAll();
    TGuiDriver::TypeText(C.Typed);
    Screen1->xqDBDateTimePicker1->SetFocus();
    TGuiDriver::PressKey(VK_RIGHT);
    TGuiDriver::TypeText(C.Day);
    const std::string Given = Screen1->xqDBDateTimePicker1->Text();
    const std::string DateStored = C.DateAnswer == mrYes ? Given : C.BoardDate;
    const std::string TimeStored = C.TimeAnswer == mrYes ? C.Typed : C.BoardTime;
    Dialogs->Expect(std::string("Your return date was changed on the board to \"") + C.BoardDate + "\"*", C.DateAnswer);
    Dialogs->Expect(std::string("While you typed your return time, it was changed on the board to \"") + C.BoardTime +
                        "\"*Keep the time you typed, \"" + C.Typed + "\"?*",
                    C.TimeAnswer);
    WithBoard([&](TfrmSummary*) { EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText(); });
    EXPECT_EQ(Row("APEEL", "Return_Date"), DateStored);
    EXPECT_EQ(Row("APEEL", "Back_At"), TimeStored);
    TGuiDriver::Advance(2100);
    EXPECT_EQ(Row("APEEL", "Return_Date"), DateStored);
    EXPECT_EQ(Row("APEEL", "Back_At"), TimeStored);
  }
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(KestrinBoardTest, FourHoursWithoutUseCloseTheBoardAndTheScreenReconnects) {
  ASSERT_TRUE(Start());
  WithBoard([&](TfrmSummary* Board) {
    EXPECT_TRUE(Board->Timer3->Enabled());
    TGuiDriver::Advance(3 * 3600 * 1000);
    EXPECT_TRUE(Board->Visible());
    // A resize counts as use.
    Board->SetWidth(Board->Width() - 10);
    TGuiDriver::Advance(3 * 3600 * 1000);
    EXPECT_TRUE(Board->Visible());
    TGuiDriver::Advance(1 * 3600 * 1000);
  });
  EXPECT_EQ(TGuiDriver::Find("frmSummary"), nullptr);
  EXPECT_TRUE(individual::dm1->mainTblAbrelo1->Active());
  EXPECT_EQ(Screen1->WindowState(), wsNormal);
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(KestrinBoardTest, ADamagedNameIndexIsReportedAndTheBoardStillOpens) {
  ASSERT_TRUE(Start());
  TGuiDriver::Advance(45000);
  OtherBoard->Close();
  {
    std::ofstream Out(Dir + "/Namesidx.ind", std::ios::binary | std::ios::trunc);
    Out << std::string(600, 'x');
  }
  Dialogs->Expect("The index file  \"Namesidx.ind\"  is missing or has become corrupt!", mrOk);
  Dialogs->Expect("*inout_make_tables --repair FOLDER*", mrOk);
  WithBoard([&](TfrmSummary* Board) {
    EXPECT_TRUE(Table()->Active());
    EXPECT_EQ(Names().size(), 3u);
    Board->Close();
  });
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
}

}  // namespace
}  // namespace kestrinboard_test
