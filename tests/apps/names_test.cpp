// The receptionist's name and event-title administration on real tables, headless: the add-names
// dialog (single entry and the five-row panel), the name editor (a rename takes the person's history
// along) and the event-title editor (nine rows, no empty title), each opened by its menu command.
#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "BoardFixture.h"
#include "receptionist/Choices.h"
#include "receptionist/NewUser.h"
#include "receptionist/uEditNames.h"

namespace {

using namespace apptest;

class NamesTest : public MainBoardTest {
 protected:
  // The stored board rows (through a table of the test's own): name, login, status, department.
  struct TRow {
    std::string Logon, Situation, Dept;
  };
  std::vector<std::pair<std::string, TRow>> StoredBoard() {
    TFolderTable Board(Dir, "Abrelo.dat");
    std::vector<std::pair<std::string, TRow>> Rows;
    for (Board.T.First(); !Board.T.Eof(); Board.T.Next())
      Rows.push_back({Board.T.FieldByName("EmpName")->AsString(),
                      {Board.T.FieldByName("Logon")->AsString(), Board.T.FieldByName("Situation")->AsString(),
                       Board.T.FieldByName("AM_PM")->AsString()}});
    return Rows;
  }
  // Runs a menu command whose modal dialog of class D is worked by Step.
  template <class D>
  void WithDialog(const std::string& MenuPath, const std::function<void(D*)>& Step) {
    bool Ran = false;
    TGuiDriver::RunInLoop([&] {
      auto* Dialog = dynamic_cast<D*>(Screen->ActiveForm());
      ASSERT_NE(Dialog, nullptr);
      Ran = true;
      Step(Dialog);
      if (!TGuiDriver::ModalStack().empty() && TGuiDriver::ModalStack().back() == Dialog) Dialog->Close();
    });
    ClickMenu(MenuPath);
    EXPECT_TRUE(Ran) << MenuPath;
  }
  // Types over the whole text of the grid's current cell.
  static void ReplaceCellText(const std::string& Text) {
    TGuiDriver::PressKey(VK_HOME);
    TGuiDriver::PressKey(VK_END, {ssShift});
    TGuiDriver::TypeText(Text);
  }
  static void Type(TWinControl* Control, const std::string& Text) {
    Control->SetFocus();
    TGuiDriver::TypeText(Text);
  }
};

TEST_F(NamesTest, TheSingleEntryAndThePanelAddPeopleWhoStartIn) {
  AddStaff();
  RenameFirstTitle("Here");
  StartBoard();
  Dialogs->Expect("When adding names you can add the individual's phone extension*", mrOk);
  WithDialog<TfrmNewUser>("AddRemoveNames1|Add1", [&](TfrmNewUser* D) {
    EXPECT_EQ(D->Caption(), "Adding New Name ...");
    EXPECT_EQ(D->Width(), 506);
    EXPECT_EQ(D->Height(), 392);
    EXPECT_EQ(D->ActiveControl(), D->empname);
    // Enter moves through the three boxes.
    TGuiDriver::TypeText("  Ilsa Brenworth ");
    TGuiDriver::PressKey(VK_RETURN);
    EXPECT_EQ(D->ActiveControl(), D->emplogon);
    Dialogs->Expect("Please complete all entries !", mrOk);
    TGuiDriver::Click(D->BitBtn1);
    EXPECT_EQ(D->ActiveControl(), D->empname);
    Type(D->emplogon, " ilsab ");
    TGuiDriver::PressKey(VK_RETURN);
    EXPECT_EQ(D->ActiveControl(), D->empDept);
    TGuiDriver::TypeText("Sales ");
    // "No" to the check adds nothing; the login of another person is refused and loses nothing.
    Dialogs->Expect("Is everything correct ?", mrNo);
    TGuiDriver::Click(D->BitBtn1);
    EXPECT_EQ(StoredBoard().size(), 6u);
    const std::string Typed = D->emplogon->Text();
    D->emplogon->SetText("bob marsh");
    Dialogs->Expect("Is everything correct ?", mrYes);
    Dialogs->Expect("This Logon name has already been entered!  You can not have duplicate logon names !", mrOk);
    TGuiDriver::Click(D->BitBtn1);
    EXPECT_EQ(StoredBoard().size(), 6u);
    EXPECT_EQ(D->empname->Text(), "  Ilsa Brenworth ");
    D->emplogon->SetText(Typed);
    Dialogs->Expect("Is everything correct ?", mrYes);
    Dialogs->Expect("Do you wish to add more names ?", mrYes);
    TGuiDriver::Click(D->BitBtn1);
    ASSERT_TRUE(D->Panel1->Visible());
    EXPECT_EQ(D->ActiveControl(), D->Edits[0]);
    EXPECT_EQ(D->Edits[0]->Color(), clYellow);
    // The first Enter in Edit1 is the one that answered the box: it is ignored.
    TGuiDriver::PressKey(VK_RETURN);
    EXPECT_EQ(D->ActiveControl(), D->Edits[0]);
    TGuiDriver::PressKey(VK_RETURN);
    EXPECT_EQ(D->ActiveControl(), D->Edits[1]);
    EXPECT_EQ(D->Edits[0]->Color(), clWhite);

    const char* Rows[5][3] = {{"Cal Dunn", "cald", ""},
                              {"Dora Fitch", "", "Sales"},  // no login: skipped with its message
                              {"", "NOBODY", ""},           // no name: skipped silently
                              {"Eli Grant", " elig", "R'n'D"},
                              {"", "", ""}};
    for (size_t R = 0; R < 5; ++R)
      for (size_t C = 0; C < 3; ++C) D->Edits[R * 3 + C]->SetText(Rows[R][C]);
    Dialogs->Expect("Is everyone's Login ID correct ?", mrNo);
    TGuiDriver::Click(D->BitBtn3);
    EXPECT_EQ(StoredBoard().size(), 7u);
    Dialogs->Expect("Is everyone's Login ID correct ?", mrYes);
    Dialogs->Expect("Skipping second individual's name .. no login ID was entered", mrOk);
    Dialogs->Expect("Do you wish to add more names ?", mrYes);
    TGuiDriver::Click(D->BitBtn3);
    for (TEdit* E : D->Edits) EXPECT_EQ(E->Text(), "");
    EXPECT_TRUE(D->IgnoreNextEnter());
    // A login already used in the panel: its message, and the dialog goes back to the board.
    D->Edits[6]->SetText("Fern Hale");
    D->Edits[7]->SetText("CALD");
    Dialogs->Expect("Is everyone's Login ID correct ?", mrYes);
    Dialogs->Expect("This Logon name has already been entered!*", mrOk);
    Dialogs->Expect("An error has occured .. returning to main screen", mrOk);
    TGuiDriver::Click(D->BitBtn3);
  });
  const auto Board = StoredBoard();
  std::map<std::string, NamesTest::TRow> ByName;
  for (const auto& [Name, Row] : Board) ByName[Name] = Row;
  EXPECT_EQ(Board.size(), 9u);
  for (const auto& [Name, Logon, Dept] : {std::tuple{"Ilsa Brenworth", "ILSAB", "Sales"},
                                          std::tuple{"Cal Dunn", "CALD", ""}, std::tuple{"Eli Grant", "ELIG", "R'n'D"}}) {
    ASSERT_TRUE(ByName.count(Name)) << Name;
    EXPECT_EQ(ByName[Name].Logon, Logon);
    EXPECT_EQ(ByName[Name].Dept, Dept);
    // "In", whatever the first event title is called.
    EXPECT_EQ(ByName[Name].Situation, "In");
  }
  EXPECT_FALSE(ByName.count("Fern Hale"));
  EXPECT_TRUE(Form->Timer1->Enabled());
  EXPECT_TRUE(Form->TimerShutDown->Enabled());
  ExpectNoSurprises();
}

// A name or a login made of blanks is no name: the single entry asks for all entries, the panel
// skips the row as it skips an empty one; the board gets no nameless row.
TEST_F(NamesTest, ANameOrLoginOfBlanksIsRefused) {
  AddStaff();
  StartBoard();
  Dialogs->Expect("When adding names you can add the individual's phone extension*", mrOk);
  WithDialog<TfrmNewUser>("AddRemoveNames1|Add1", [&](TfrmNewUser* D) {
    // Opened from the keyboard: the release of the Enter that chose the command (or answered the
    // message before) leaves the focus in the name box.
    EXPECT_EQ(D->ActiveControl(), D->empname);
    TGuiDriver::KeyUp(VK_RETURN);
    EXPECT_EQ(D->ActiveControl(), D->empname);
    for (const auto& [Name, Login] : {std::pair{"   ", "BLANKS"}, std::pair{"Ida Hale", "  "}}) {
      D->empname->SetText(Name);
      D->emplogon->SetText(Login);
      Dialogs->Expect("Please complete all entries !", mrOk);
      TGuiDriver::Click(D->BitBtn1);
    }
    D->empname->SetText("Ida Hale");
    D->emplogon->SetText("idah");
    Dialogs->Expect("Is everything correct ?", mrYes);
    Dialogs->Expect("Do you wish to add more names ?", mrYes);
    TGuiDriver::Click(D->BitBtn1);
    const char* Rows[5][3] = {{"  ", "NOBODY", ""}, {"Jo Kent", "   ", ""}, {"", "", ""}, {"", "", ""}, {"", "", ""}};
    for (size_t R = 0; R < 5; ++R)
      for (size_t C = 0; C < 3; ++C) D->Edits[R * 3 + C]->SetText(Rows[R][C]);
    Dialogs->Expect("Is everyone's Login ID correct ?", mrYes);
    Dialogs->Expect("Skipping second individual's name .. no login ID was entered", mrOk);
    Dialogs->Expect("Do you wish to add more names ?", mrNo);
    TGuiDriver::Click(D->BitBtn3);
  });
  const auto Board = StoredBoard();
  EXPECT_EQ(Board.size(), 7u);
  for (const auto& [Name, Row] : Board) EXPECT_NE(Trim(Name), "") << Row.Logon;
  ExpectNoSurprises();
}

// The name editor opens with every person in its grid from the top, whatever row the board stood
// on, not with the last few rows at the bottom of an empty grid.
TEST_F(NamesTest, TheNameEditorShowsEveryoneFromTheTop) {
  AddStaff();
  StartBoard();
  Select("Eve Lark");
  WithDialog<TfrmEditNames>("AddRemoveNames1|EditNames1", [&](TfrmEditNames* D) {
    TGuiDriver::WaitIdle();
    TxqGridDataLink* Link = D->xqDBGrid1->DataLink();
    EXPECT_EQ(Link->RecordCount(), 6);
    const Integer Active = Link->ActiveRecord();
    Link->SetActiveRecord(0);
    EXPECT_EQ(Field("EmpName"), "Ann Peel");
    Link->SetActiveRecord(Active);
    EXPECT_EQ(Field("EmpName"), "Eve Lark");
  });
  ExpectNoSurprises();
}

TEST_F(NamesTest, ARenameTakesTheHistoryAlongAndADuplicateIsRefused) {
  AddStaff();
  StartBoard();
  // Bob has a closed absence and an open one.
  for (const char* Status : {"In Meeting", "In", "Vacation"}) {
    Select("Bob Marsh");
    Form->ChangeStatus(Status);
  }
  ASSERT_EQ(HistoryOf("Bob Marsh").size(), 2u);
  WithDialog<TfrmEditNames>("AddRemoveNames1|EditNames1", [&](TfrmEditNames* D) {
    EXPECT_EQ(D->Caption(), "  Edit Employee Names");
    EXPECT_FALSE(Form->Timer1->Enabled());
    D->xqDBGrid1->SetFocus();
    Select("Bob Marsh");
    D->xqDBGrid1->SetSelectedField(Board()->FieldByName("EmpName"));
    TGuiDriver::WaitIdle();
    ReplaceCellText("Robert Marsh");
    // Moving to another row posts the rename; a name another row has is refused there.
    TGuiDriver::PressKey(VK_UP);
    Select("Ann Peel");
    D->xqDBGrid1->SetSelectedField(Board()->FieldByName("EmpName"));
    TGuiDriver::WaitIdle();
    ReplaceCellText("ROBERT marsh");
    Dialogs->Expect("This name has already been entered!*", mrOk);
    TGuiDriver::Click(D->BitBtn1);
  });
  std::vector<std::string> Names;
  for (const auto& [Name, Row] : StoredBoard()) Names.push_back(Name);
  EXPECT_NE(std::find(Names.begin(), Names.end(), "Robert Marsh"), Names.end()) << ::testing::PrintToString(Names);
  EXPECT_NE(std::find(Names.begin(), Names.end(), "Ann Peel"), Names.end());
  EXPECT_EQ(std::find(Names.begin(), Names.end(), "Bob Marsh"), Names.end());
  EXPECT_TRUE(HistoryOf("Bob Marsh").empty());
  ASSERT_EQ(HistoryOf("Robert Marsh").size(), 2u);
  // The open absence is still his: back in closes it.
  Select("Robert Marsh");
  Form->ChangeStatus("In");
  const auto Rows = HistoryOf("Robert Marsh");
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_FALSE(Rows[0].Open);
  EXPECT_FALSE(Rows[1].Open);
  EXPECT_EQ(Rows[1].Situation, "Vacation");
  EXPECT_TRUE(Form->Timer1->Enabled());
  ExpectNoSurprises();
}

TEST_F(NamesTest, TheNineEventTitlesAreEditedAndShownInTheStatusPopup) {
  AddStaff();
  StartBoard();
  TfrmChoices* D = nullptr;
  TVmxTable* Choices = dm1->choicesTblChoices1;
  auto Title = [&](Integer Number) {
    EXPECT_TRUE(Choices->Locate("EventNumber", Variant(Number), TLocateOptions{}));
    TGuiDriver::WaitIdle();
  };
  Dialogs->Expect("Please do not modify or change events No.1 or No.9.*", mrOk);
  TGuiDriver::RunInLoop([&] {
    D = dynamic_cast<TfrmChoices*>(Screen->ActiveForm());
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->Caption(), "Event List Titles");
    ASSERT_TRUE(Choices->Active());
    EXPECT_EQ(Choices->RecordCount(), 9);
    EXPECT_EQ(D->theGrid->GetSelectedField()->FieldName(), "EventName");
    // Typed over in the grid.
    Title(2);
    ReplaceCellText("Out To Lunch");
    // The grid's down arrow past the last row would insert: refused.
    Title(9);
    Dialogs->Expect("Please note only 9 events are allowed !", mrOk);
    TGuiDriver::PressKey(VK_DOWN);
    EXPECT_EQ(Choices->RecordCount(), 9);
    // The grid stays on the last title.
    EXPECT_EQ(Choices->FieldByName("EventNumber")->AsInteger(), 9);
    EXPECT_EQ(Choices->State(), dsBrowse);
    // An empty title keeps the editor open with its message.
    Title(9);
    Choices->Edit();
    Choices->FieldByName("EventName")->SetAsString("  ");
    Dialogs->Expect("An event title cannot be empty !*", mrOk);
    TCloseAction Action = caHide;
    D->FormClose(D, Action);
    EXPECT_EQ(Action, caNone);
    EXPECT_TRUE(Choices->Active());
    Choices->FieldByName("EventName")->SetAsString("Elsewhere");
    TGuiDriver::ClickMenu(D->Exit1);
  });
  ClickMenu("ools1|EventList1");
  ASSERT_NE(D, nullptr);
  std::vector<std::string> Captions;
  for (TMenuItem* I : Form->StatusItems()) Captions.push_back(I->Caption);
  EXPECT_EQ(Captions, (std::vector<std::string>{"In", "Out To Lunch", "In Meeting", "At Job Site", "With Customer",
                                                "Medical / Sick", "Gone For The Day", "Vacation", "Elsewhere"}));
  EXPECT_FALSE(Choices->Active());
  ExpectNoSurprises();
}

}  // namespace
