// The receptionist's board on real table files, headless: the start-up checks of the program block,
// the board's size, colours read at pixels, the status-column guard, the delayed post of a comment,
// the views and the department filter, the bulk changes, removing a name, the status popup, the
// history-index repair, rows another program holds (also the change's file calls on a network
// folder) and the idle close on the virtual clock.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "AppFolderFixture.h"
#include "BoardFixture.h"
#include "programs/tables/AppTables.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFolder.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Clipbrd.h"
#include "framework/gui/Desktop.h"
#include "framework/gui/Hints.h"
#include "framework/os/Files.h"
#include "framework/os/InstanceRegistry.h"
#include "framework/os/System.h"
#include "framework/rtl/IniFiles.h"
#include "controls/grid/Xqmemo.h"
#include "engine/dataset/VmxDataSet.h"
#include "engine/session/VmxEng.h"
#include "engine/session/VmxSession.h"
#include "tests/support/DroppingShare.h"
#include "tests/support/LostShare.h"
#include "tests/support/FullDiskFileSystem.h"
#include "PreviewText.h"
#include "receptionist/Abrelo.h"
#include "receptionist/LogForm.h"
#include "receptionist/NewUser.h"
#include "receptionist/uEditNames.h"
#include "receptionist/MainForm.h"
#include "receptionist/Searcher.h"
#include "receptionist/uDataModule.h"
#include "receptionist/uPikColors.h"

namespace mainboard_test {
namespace {

using namespace apptest;
using namespace receptionist;

// The index files the table's directory lists, read from the table.
std::vector<std::string> IndexNames(TVmxTable& T) {
  T.IndexDefs()->SetUpdated(false);
  T.IndexDefs()->Update();
  std::vector<std::string> Names;
  for (Integer I = 0; I < T.IndexDefs()->Count(); ++I) Names.push_back(T.IndexDefs()->Items(I)->Name);
  return Names;
}

// ---- start-up ------------------------------------------------------------------------------------

}  // namespace

// Stand-ins for another copy's windows: forms of the class names and captions a copy shows.
namespace othercopy {
class TfrmSummary : public TForm {
  FW_CLASS(TfrmSummary, TForm)
 public:
  explicit TfrmSummary(TComponent* AOwner) : TForm(AOwner) { SetCaption("  Pellmora"); }
};
class TfrmLogForm : public TForm {
  FW_CLASS(TfrmLogForm, TForm)
 public:
  explicit TfrmLogForm(TComponent* AOwner) : TForm(AOwner) { SetCaption("Event Log"); }
};
}  // namespace othercopy

namespace {

TEST_F(MainBoardTest, StartUpChecksStopAtTheFirstFailureInTheirOrder) {
  AddStaff();
  struct Case {
    std::vector<std::string> Create, Remove;
    std::vector<std::string> Messages;  // patterns, in order; none: the program goes on
  };
  const std::string Repair = "It appears a repair / update procedure is currently running.*";
  const Case Cases[] = {
      {{}, {}, {}},
      {{"Abrelo1.dat"}, {}, {Repair}},
      {{"EventLog1.dat"}, {}, {Repair}},
      {{"Abrelo1.dat", "EventLog1.dat"}, {"Namesidx.ind"}, {Repair}},
      {{}, {"Namesidx.ind", "EventLog.dat"}, {"In the \"receptionist\" program, the index file  \"Namesidx.ind\"*",
                                             "*inout_make_tables --repair FOLDER*"}},
      {{}, {"EventLog.dat", "Abrelo.dat"}, {"*the file \"EventLog.dat\" appears to be missing*"}},
      {{}, {"Abrelo.dat"}, {"*the file \"Abrelo.dat\" appears to be missing*"}},
  };
  for (const Case& C : Cases) {
    const std::string Save = Dir + "/saved";
    fs::create_directories(Save);
    for (const std::string& F : C.Create) std::ofstream(F) << "x";
    for (const std::string& F : C.Remove) fs::rename(F, Save + "/" + F);
    TScriptedDialogs D;
    for (const std::string& M : C.Messages) D.Expect(M, mrOk);
    EXPECT_EQ(StartUpChecksPass(), C.Messages.empty()) << D.TranscriptText();
    EXPECT_EQ(D.Transcript().size(), C.Messages.size()) << D.TranscriptText();
    EXPECT_TRUE(D.Failures().empty()) << D.TranscriptText();
    EXPECT_EQ(Screen->Cursor(), C.Messages.empty() ? crHourGlass : crDefault);
    Screen->SetCursor(crDefault);
    for (const std::string& F : C.Create) fs::remove(F);
    for (const std::string& F : C.Remove) fs::rename(Save + "/" + F, F);
  }
  // No check opened a table or made a form.
  EXPECT_EQ(dm1, nullptr);
  EXPECT_EQ(Screen->FormCount(), 0);
}

TEST_F(MainBoardTest, ARunningBoardOrLogWindowStopsASecondCopy) {
  AddStaff();
  auto* Other = new othercopy::TfrmSummary(Application);
  Other->SetWindowState(wsMinimized);
  Other->Show();
  TGuiDriver::WaitIdle();
  {
    TScriptedDialogs D;
    D.Expect("Your summary screen may already be running!*", mrOk).Expect("*\"Gelvorn32\"*", mrOk);
    EXPECT_FALSE(StartUpChecksPass());
    EXPECT_TRUE(D.Failures().empty()) << D.TranscriptText();
    EXPECT_EQ(D.Pending(), 0u);
    TGuiDriver::WaitIdle();
    // Brought to the front: restored.
    EXPECT_EQ(Other->WindowState(), wsNormal);
  }
  Other->SetWindowState(wsMinimized);
  auto* Logs = new othercopy::TfrmLogForm(Application);
  Logs->SetWindowState(wsMinimized);
  Logs->Show();
  TGuiDriver::WaitIdle();
  {
    // With both windows only the log message shows, and the log window comes to the front.
    TScriptedDialogs D;
    D.Expect("You currently have the \"Logs\" open and running !*", mrOk);
    EXPECT_FALSE(StartUpChecksPass());
    EXPECT_EQ(D.Transcript().size(), 1u) << D.TranscriptText();
    TGuiDriver::WaitIdle();
    EXPECT_EQ(Logs->WindowState(), wsNormal);
    EXPECT_EQ(Other->WindowState(), wsMinimized);
  }
  delete Other;
  {
    TScriptedDialogs D;
    D.Expect("You currently have the \"Logs\" open and running !*", mrOk);
    EXPECT_FALSE(StartUpChecksPass());
    EXPECT_EQ(D.Transcript().size(), 1u) << D.TranscriptText();
  }
  delete Logs;
}

// ---- the board -----------------------------------------------------------------------------------

TEST_F(MainBoardTest, TheBoardOpensAtItsSizeWithTheEventTitlesAndItsTimers) {
  AddNumberedPeople(22);
  StartBoard();
  EXPECT_EQ(Form->Caption(), "  Pellmora");
  EXPECT_EQ(Form->Height(), 596);
  EXPECT_EQ(Form->ClientWidth(), 891);
  EXPECT_TRUE(Form->Timer1->Enabled());
  EXPECT_EQ(Form->Timer1->Interval(), 15000u);
  EXPECT_FALSE(Form->Timer2->Enabled());
  EXPECT_EQ(Form->Timer2->Interval(), 5000u);
  EXPECT_TRUE(Form->TimerShutDown->Enabled());
  EXPECT_EQ(Form->TimerShutDown->Interval(), 21600000u);
  EXPECT_EQ(Form->In2->Caption, "In");
  EXPECT_EQ(Form->Other2->Caption, "Other");
  EXPECT_EQ(Field("EmpName"), "Person 100");
  // The event titles' database is let go once the titles are read.
  EXPECT_FALSE(dm1->VmxDatabase2->Connected());
  ExpectNoSurprises();
  delete Form;
  delete dm1;

  AddNumberedPeople(1);
  StartBoard();
  EXPECT_EQ(Form->Height(), Screen->Height() - 35);
  ExpectNoSurprises();
}

TEST_F(MainBoardTest, FewerEventTitlesRepeatTheLastOnTheStatusPopup) {
  AddStaff();
  RenameFirstTitle("Here");
  {
    TFolderTable Choices(Dir, "Choices.dat");
    for (int i = 0; i < 3; ++i) {
      Choices.T.Last();
      Choices.T.Delete();
    }
  }
  StartBoard();
  std::vector<std::string> Captions;
  for (TMenuItem* I : Form->StatusItems()) Captions.push_back(I->Caption);
  EXPECT_EQ(Captions, (std::vector<std::string>{"Here", "Lunch", "In Meeting", "At Job Site", "With Customer",
                                                "Medical / Sick", "Medical / Sick", "Medical / Sick",
                                                "Medical / Sick"}));
  // The main menu keeps its own captions.
  EXPECT_EQ(Form->IN1->Caption, "In");
  ExpectNoSurprises();
}

TEST_F(MainBoardTest, RowsArePaintedInTheStatusColours) {
  AddStaff();
  // A renamed first title: the rows compare with it, not with "In".
  RenameFirstTitle("Lunch");
  StartBoard();
  // Board order: Ann (In), Bob (Lunch), Cy (In), Dee (Vacation), Eve (In), Fay (Gone).
  const Integer Col = 5;  // DEPT, never the current cell
  EXPECT_EQ(CellPixel(0, Col), ColorToRGB(clAqua));
  EXPECT_EQ(CellPixel(1, Col), ColorToRGB(clSilver));
  EXPECT_EQ(CellPixel(3, Col), ColorToRGB(clAqua));

  // Colours from the file.
  delete Form;
  delete dm1;
  {
    TIniFile Ini("ScreenOptions.ini");
    Ini.WriteInteger("Colors", "HighlightBrushColor", clYellow);
    Ini.WriteInteger("Colors", "HighlightBackGroundColor", clWhite);
  }
  StartBoard();
  EXPECT_EQ(CellPixel(0, Col), ColorToRGB(clYellow));
  EXPECT_EQ(CellPixel(1, Col), ColorToRGB(clWhite));

  // The out-only view paints every row teal.
  ClickMenu("Views1|WhosNotIn1");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Bob Marsh", "Dee Stone", "Fay Moss"}));
  TGuiDriver::WaitIdle();
  EXPECT_EQ(CellPixel(0, Col), ColorToRGB(clTeal));
  EXPECT_EQ(CellPixel(1, Col), ColorToRGB(clTeal));
  ExpectNoSurprises();
}

TEST_F(MainBoardTest, TheStatusColumnRefusesEntriesButLetsTheKeysMove) {
  AddStaff();
  StartBoard();
  Form->theGrid->SetFocus();
  Board()->First();
  Form->theGrid->SelectDataColumn(1);
  TGuiDriver::WaitIdle();
  ASSERT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "Situation");
  const char* Guard = "Do not make entries in this column !*";
  for (Word Key : {Word('X'), Word(VK_DELETE), Word(VK_BACK), Word(VK_F2)}) {
    Dialogs->Expect(Guard, mrOk);
    TGuiDriver::PressKey(Key);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Key << " " << Form->theGrid->GetSelectedField()->FieldName() << Dialogs->TranscriptText();
  }
  EXPECT_EQ(Field("Situation"), "In");
  for (Word Key : {Word(VK_CONTROL), Word(VK_DOWN), Word(VK_UP), Word(VK_NEXT), Word(VK_HOME)})
    TGuiDriver::PressKey(Key);
  EXPECT_EQ(Dialogs->Transcript().size(), 4u) << Dialogs->TranscriptText();
  EXPECT_TRUE(Form->Timer1->Enabled());
  ExpectNoSurprises();
}

TEST_F(MainBoardTest, ATypedPhoneNumberIsPostedFiveSecondsAfterTheLastKey) {
  AddStaff();
  StartBoard();
  Form->theGrid->SetFocus();
  Select("Ann Peel");
  Form->theGrid->SelectDataColumn(6);
  TGuiDriver::WaitIdle();
  ASSERT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "Cell_Phone");
  TGuiDriver::TypeText("555-");
  EXPECT_TRUE(Form->Timer2->Enabled());
  EXPECT_FALSE(Form->Timer1->Enabled());
  TGuiDriver::Advance(4000);
  TGuiDriver::TypeText("0199");
  TGuiDriver::Advance(4000);
  // Nine seconds after the first key, four after the last: not written yet.
  TFolderTable OtherTable(Dir, "Abrelo.dat");
  TVmxTable& Other = OtherTable.T;
  ASSERT_TRUE(Other.Locate("EmpName", Variant(std::string("Ann Peel")), TLocateOptions{}));
  EXPECT_EQ(Other.FieldByName("Cell_Phone")->AsString(), "");
  TGuiDriver::Advance(1500);
  Other.Refresh();
  EXPECT_EQ(Other.FieldByName("Cell_Phone")->AsString(), "555-0199");
  EXPECT_FALSE(Form->Timer2->Enabled());
  EXPECT_TRUE(Form->Timer1->Enabled());
  ExpectNoSurprises();
}

// A folder that refuses writes: the comment stays typed, the user is told once which file and why
// (not at every 5-second retry), the memo file does not grow, and the comment is written once the
// folder takes writes again.
TEST_F(MainBoardTest, ACommentRefusedByAReadOnlyFolderIsToldOnceAndWrittenLater) {
  AddStaff();
  StartBoard();
  Form->theGrid->SetFocus();
  Select("Ann Peel");
  Form->theGrid->SelectDataColumn(4);
  TGuiDriver::WaitIdle();
  ASSERT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "Job_Site");
  const std::string Memo = Dir + "/Abrelo.mmo";
  const auto MemoSize = std::filesystem::file_size(Memo);
  std::filesystem::permissions(Dir, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  Dialogs->Expect("*Abrelo.dat*no permission to write*", mrOk);
  // A note is typed in the memo dialog that F2 opens on the NOTES cell (the cell has no editor of
  // its own); OK puts it in the row, and the board posts it 5 seconds after the key.
  bool Opened = false;
  Form->theGrid->OnMemoOpen = [&](TxqDBGrid*, TxqMemoDialog* D) {
    D->OnInitDialog = [&](TxqMemoDlg* Dlg) {
      TGuiDriver::RunInLoop([&, Dlg] {
        Opened = true;
        Dlg->Memo->SetFocus();
        TGuiDriver::TypeText("At bank");
        TGuiDriver::Click(Dlg->OKButton);
      });
    };
  };
  Form->theGrid->Perform(WM_KEYDOWN, VK_F2, 0);
  TGuiDriver::WaitIdle();
  ASSERT_TRUE(Opened);
  Form->theGrid->OnMemoOpen = nullptr;
  TGuiDriver::Advance(5500);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  TGuiDriver::Advance(5000);
  TGuiDriver::Advance(5000);
  EXPECT_EQ(Dialogs->Transcript().size(), 1u) << Dialogs->TranscriptText();
  EXPECT_EQ(std::filesystem::file_size(Memo), MemoSize);
  // Held apart from the rows, which the board reads on.
  EXPECT_EQ(Board()->State(), dsBrowse);
  EXPECT_EQ(Waiting("Ann Peel"), "At bank");
  std::filesystem::permissions(Dir, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  TGuiDriver::Advance(5000);
  EXPECT_EQ(Board()->State(), dsBrowse);
  TFolderTable OtherTable(Dir, "Abrelo.dat");
  ASSERT_TRUE(OtherTable.T.Locate("EmpName", Variant(std::string("Ann Peel")), TLocateOptions{}));
  EXPECT_EQ(OtherTable.T.FieldByName("Job_Site")->AsString(), "At bank");
  EXPECT_FALSE(Form->Timer2->Enabled());
  ExpectNoSurprises();
}

// The return-time drop-down: picked from the list with the mouse, or marked while the refresh comes
// (the refresh closes the list first and so keeps the marked time); the row's Back_At is written.
TEST_F(MainBoardTest, AReturnTimePickedFromTheDropDownIsWrittenToTheRow) {
  AddStaff();
  StartBoard();
  TxqDBLookupCombo* Combo = Form->luBackAt;
  TFolderTable OtherTable(Dir, "Abrelo.dat");
  TVmxTable& Other = OtherTable.T;
  const auto StoredBackAt = [&](const std::string& Name) {
    Other.Refresh();
    EXPECT_TRUE(Other.Locate("EmpName", Variant(Name), TLocateOptions{})) << Name;
    return Other.FieldByName("Back_At")->AsString();
  };
  // Makes the Back_At cell of Name's row current and drops its list down. Where the grid does not
  // show the control over the cell itself, it is put there on the form.
  const auto DropDownOn = [&](const std::string& Name) {
    Form->theGrid->SetFocus();
    Select(Name);
    Form->theGrid->SelectDataColumn(2);
    TGuiDriver::WaitIdle();
    ASSERT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "Back_At");
    if (!Combo->Visible()) {
      TRect R;
      Form->theGrid->GetCellRect(Form->theGrid->Col(), Form->theGrid->Row(), R);
      const TPoint At = Form->ScreenToClient(Form->theGrid->ClientToScreen(TPoint{R.Left, R.Top}));
      Combo->SetBounds(At.X, At.Y, R.Width(), 21);
      Combo->SetVisible(true);
      Combo->BringToFront();
    }
    Combo->SetFocus();
    TGuiDriver::WaitIdle();
    EXPECT_FALSE(dm1->mainTblBackAt->Active());
    // F4 is the board's search short-cut; Alt+Down drops the list.
    TGuiDriver::PressKey(VK_DOWN, TShiftState{ssAlt});
    TGuiDriver::WaitIdle();
    ASSERT_TRUE(Combo->ListVisible());
  };
  // The preset times are closed until the list drops down and again once it closes.
  dm1->mainTblBackAt->Close();

  DropDownOn("Bob Marsh");
  EXPECT_TRUE(dm1->mainTblBackAt->Active());
  EXPECT_TRUE(Form->Timer1->Enabled());
  EXPECT_TRUE(Form->TimerShutDown->Enabled());
  const Integer H = Combo->DropList()->DefaultRowHeight();
  TGuiDriver::Click(Combo->DropList(), 20, 2 * H + H / 2);  // the third row: "8:00 am"
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_FALSE(dm1->mainTblBackAt->Active());
  EXPECT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "EmpName");
  EXPECT_EQ(Field("Back_At"), "8:00 am");
  // Posted by the next refresh.
  TGuiDriver::Advance(15000);
  EXPECT_EQ(StoredBackAt("Bob Marsh"), "8:00 am");

  // The refresh's and the post's turns wait while the list is open (closing it would send the
  // keys meant for it to the board); the time marked in it is written by the refresh that runs as
  // it closes.
  DropDownOn("Dee Stone");
  TGuiDriver::TypeText("12");
  TGuiDriver::Advance(200);
  Form->Timer2->SetEnabled(true);
  TGuiDriver::Advance(15000);
  EXPECT_TRUE(Combo->ListVisible());
  EXPECT_TRUE(dm1->mainTblBackAt->Active());
  EXPECT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "Back_At");
  EXPECT_EQ(StoredBackAt("Dee Stone"), "");
  TGuiDriver::PressKey(VK_RETURN);
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_FALSE(dm1->mainTblBackAt->Active());
  EXPECT_FALSE(Form->Timer2->Enabled());
  EXPECT_EQ(StoredBackAt("Dee Stone"), "12:00 pm");
  EXPECT_EQ(StoredBackAt("Bob Marsh"), "8:00 am");
  EXPECT_TRUE(Form->Timer1->Enabled());
  ExpectNoSurprises();
}

TEST_F(MainBoardTest, ViewsAndDepartmentFiltersChooseTheRows) {
  AddStaff();
  StartBoard();
  const std::vector<std::string> Everyone{"Ann Peel", "Bob Marsh", "Cy O'Neil", "Dee Stone", "Eve Lark", "Fay Moss"};
  ClickMenu("Views1|ShowOnlyWhosIn1");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Ann Peel", "Cy O'Neil", "Eve Lark"}));
  ClickMenu("Views1|ShowEveryone1");
  EXPECT_EQ(Shown(), Everyone);

  auto DoubleClickDept = [&](const std::string& Name) {
    Select(Name);
    Form->theGrid->SelectDataColumn(5);
    Form->theGridDblClick(Form->theGrid);
    TGuiDriver::WaitIdle();
  };
  struct Case {
    const char* Person;
    std::vector<std::string> Shown;
  };
  const Case Cases[] = {
      {"Bob Marsh", {"Ann Peel", "Bob Marsh", "Fay Moss"}},  // Sales, SALES, sales
      {"Cy O'Neil", {"Cy O'Neil", "Dee Stone"}},             // an apostrophe in the department
      {"Eve Lark", {"Eve Lark"}},                            // no department
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Person);
    DoubleClickDept(C.Person);
    EXPECT_EQ(Shown(), C.Shown);
    EXPECT_FALSE(bOutOnlyView);
    // Again: everyone.
    Form->theGrid->SelectDataColumn(5);
    Form->theGridDblClick(Form->theGrid);
    EXPECT_EQ(Shown(), Everyone);
  }
  // From the out-only view the first double click only ends the view.
  ClickMenu("Views1|WhosNotIn1");
  DoubleClickDept("Bob Marsh");
  EXPECT_EQ(Shown(), Everyone);
  DoubleClickDept("Bob Marsh");
  EXPECT_EQ(Shown().size(), 3u);
  // The department view restarts the delayed post, which starts the refresh again.
  EXPECT_TRUE(Form->Timer2->Enabled());
  TGuiDriver::Advance(5000);
  EXPECT_TRUE(Form->Timer1->Enabled());
  ExpectNoSurprises();
}

TEST_F(MainBoardTest, TheStatusPopupChangesTheStatusWithItsHistoryRow) {
  AddStaff();
  StartBoard();
  Select("Ann Peel");
  SetPopupResponder([](TPopupMenu* Menu) { return Menu->Items()->Items(1); });  // "Lunch"
  TGuiDriver::MouseDown(Form->theGrid, mbRight, 30, 30);
  TGuiDriver::MouseUp(Form->theGrid, mbRight, 30, 30);
  TGuiDriver::WaitIdle();
  Select("Ann Peel");
  EXPECT_EQ(Field("Situation"), "Lunch");
  EXPECT_EQ(Field("Back_At"), "?");
  auto Rows = HistoryOf("Ann Peel");
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_TRUE(Rows[0].Open);
  EXPECT_EQ(Rows[0].Situation, "Lunch");
  EXPECT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "Back_At");
  EXPECT_TRUE(Form->Timer1->Enabled());

  // The main menu's item acts through the popup's title; back in closes the row.
  ClickMenu("ChangeStatus1|IN1");
  Select("Ann Peel");
  EXPECT_EQ(Field("Situation"), "In");
  Rows = HistoryOf("Ann Peel");
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_FALSE(Rows[0].Open);
  ExpectNoSurprises();
}

// The status popup stays open past the board's refresh while another program takes the person it
// was opened on out of the Show IN Only view: the status chosen is still that person's, and the
// person the refresh would have moved the board to keeps his.
TEST_F(MainBoardTest, AStatusChosenAfterTheRefreshTimeGoesToThePersonThePopupWasOpenedOn) {
  AddStaff();
  StartBoard();
  ClickMenu("Views1|ShowOnlyWhosIn1");
  Select("Ann Peel");
  SetPopupResponder([this](TPopupMenu* Menu) {
    {
      TFolderTable Other(Dir, "Abrelo.dat");
      EXPECT_TRUE(Other.T.Locate("EmpName", Variant("Cy O'Neil"), TLocateOptions{}));
      Other.T.Edit();
      Other.T.FieldByName("Situation")->SetAsString("Lunch");
      Other.T.Post();
    }
    TGuiDriver::Advance(15500);
    return Menu->Items()->Items(4);  // "With Customer"
  });
  // Cy's row in the view: Ann, Cy, Eve.
  TRect R;
  Form->theGrid->GetCellRect(1 + Form->theGrid->IndicatorOffset(), 1 + Form->theGrid->TitleOffset(), R);
  const Integer X = (R.Left + R.Right) / 2, Y = (R.Top + R.Bottom) / 2;
  TGuiDriver::MouseDown(Form->theGrid, mbRight, X, Y);
  TGuiDriver::MouseUp(Form->theGrid, mbRight, X, Y);
  TGuiDriver::WaitIdle();
  ClickMenu("Views1|ShowEveryone1");
  Select("Cy O'Neil");
  EXPECT_EQ(Field("Situation"), "With Customer");
  Select("Eve Lark");
  EXPECT_EQ(Field("Situation"), "In");
  EXPECT_TRUE(HistoryOf("Eve Lark").empty());
  ASSERT_EQ(HistoryOf("Cy O'Neil").size(), 1u);
  EXPECT_EQ(HistoryOf("Cy O'Neil")[0].Situation, "With Customer");
  // The refresh the menu held back comes at the board's next turn.
  EXPECT_TRUE(Form->Timer1->Enabled());
  ExpectNoSurprises();
}

// Rows another program holds during a bulk change: each is tried again on a timer while the board
// keeps running (no wait inside the change), every one that comes free is changed, and the user is
// told who stayed unchanged at the end.
TEST_F(MainBoardTest, ABulkChangeRetriesEveryHeldRowAndNamesThoseLeftUnchanged) {
  AddStaff();
  StartBoard();
  // Two other connections, each holding one row.
  TFolderTable CyConnection(Dir, "Abrelo.dat");
  TVmxTable& Cy = CyConnection.T;
  TVmxDatabase EveDb(nullptr);
  EveDb.SetName("EveDb");
  EveDb.SetLocation(Dir);
  TVmxTable Eve(nullptr);
  Eve.SetDatabaseName("EveDb");
  Eve.SetTableName("Abrelo.dat");
  Eve.Open();
  ASSERT_TRUE(Cy.Locate("EmpName", Variant(std::string("Cy O'Neil")), TLocateOptions{}));
  Cy.Edit();
  ASSERT_TRUE(Eve.Locate("EmpName", Variant(std::string("Eve Lark")), TLocateOptions{}));
  Eve.Edit();
  Dialogs->Expect("This will change everyone currently \"In\" as \"Gone For The Day\".*", mrYes);
  ClickMenu("ools1|CheckEveryoneOut1");
  EXPECT_FALSE(bBulkChange);
  Select("Ann Peel");
  EXPECT_EQ(Field("Situation"), "Gone For The Day");
  for (const char* Name : {"Cy O'Neil", "Eve Lark"}) {
    Select(Name);
    EXPECT_EQ(Field("Situation"), "In") << Name;
    EXPECT_TRUE(HistoryOf(Name).empty()) << Name;
  }
  // The first held row comes free: the next try changes it; the last stays held and is named.
  Cy.Cancel();
  TGuiDriver::Advance(1000);
  EXPECT_EQ(Dialogs->Transcript().size(), 1u) << Dialogs->TranscriptText();
  Dialogs->Expect("*not changed*Eve Lark*", mrOk);
  TGuiDriver::Advance(5000);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Dialogs->Transcript().back().Request.Text.find("Cy O'Neil"), std::string::npos) << Dialogs->TranscriptText();
  Eve.Cancel();
  TGuiDriver::Advance(20000);
  Select("Cy O'Neil");
  EXPECT_EQ(Field("Situation"), "Gone For The Day");
  ASSERT_EQ(HistoryOf("Cy O'Neil").size(), 1u);
  Select("Eve Lark");
  EXPECT_EQ(Field("Situation"), "In");
  EXPECT_TRUE(HistoryOf("Eve Lark").empty());
  EXPECT_TRUE(Form->Timer1->Enabled());
  ExpectNoSurprises();
}

TEST_F(MainBoardTest, BulkChangesMoveEveryoneInOrOutWithARenamedFirstTitle) {
  AddStaff();
  RenameFirstTitle("Here");
  StartBoard();
  // "No" changes nothing.
  Dialogs->Expect("This will change everyone currently \"In\" as \"Gone For The Day\".*", mrNo);
  ClickMenu("ools1|CheckEveryoneOut1");
  Select("Ann Peel");
  EXPECT_EQ(Field("Situation"), "In");

  Dialogs->Expect("This will change everyone currently \"In\" as \"Gone For The Day\".*", mrYes);
  ClickMenu("ools1|CheckEveryoneOut1");
  for (const char* Name : {"Ann Peel", "Cy O'Neil", "Eve Lark"}) {
    SCOPED_TRACE(Name);
    Select(Name);
    EXPECT_EQ(Field("Situation"), "Gone For The Day");
    EXPECT_EQ(Field("Back_At"), "");
    ASSERT_EQ(HistoryOf(Name).size(), 1u);
    EXPECT_TRUE(HistoryOf(Name)[0].Open);
  }
  Select("Bob Marsh");
  EXPECT_EQ(Field("Situation"), "Lunch");
  EXPECT_FALSE(bBulkChange);

  // Back in takes the first title as it is named now.
  Dialogs->Expect("This will change everyone currently  \"Gone For The Day\"  back to  \"In\".*", mrYes);
  ClickMenu("ools1|SignEveryoneCurrentlyGoneForTheDayBackIn1");
  for (const char* Name : {"Ann Peel", "Cy O'Neil", "Eve Lark", "Fay Moss"}) {
    SCOPED_TRACE(Name);
    Select(Name);
    EXPECT_EQ(Field("Situation"), "Here");
  }
  for (const char* Name : {"Ann Peel", "Cy O'Neil", "Eve Lark"}) EXPECT_FALSE(HistoryOf(Name)[0].Open) << Name;
  // Nobody got an absence named after the first title.
  for (const THistoryRow& R : HistoryRows(dm1->eventlogTblEventLog1)) EXPECT_NE(R.Situation, "Here");
  EXPECT_TRUE(Form->Timer1->Enabled());
  ExpectNoSurprises();
}

TEST_F(MainBoardTest, RemovingANameKeepsItsHistory) {
  AddStaff();
  StartBoard();
  Select("Bob Marsh");
  dm1->CollectTheInfo("In Meeting");
  Select("Bob Marsh");
  Dialogs->Expect("Completely remove Bob Marsh ?", mrNo);
  ClickMenu("AddRemoveNames1|Delete1");
  EXPECT_EQ(Shown().size(), 6u);
  Select("Bob Marsh");
  Dialogs->Expect("Completely remove Bob Marsh ?", mrYes);
  ClickMenu("AddRemoveNames1|Delete1");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Ann Peel", "Cy O'Neil", "Dee Stone", "Eve Lark", "Fay Moss"}));
  EXPECT_EQ(HistoryOf("Bob Marsh").size(), 1u);
  EXPECT_TRUE(Form->Timer1->Enabled());
  ExpectNoSurprises();
}

// Another program removes the person whose note is open in the memo dialog: OK says so once and
// closes the dialog (it does not offer the text again and again for a row that is gone), the
// note lands on nobody else, and the board drops the person at once.
TEST_F(MainBoardTest, ANoteForAPersonRemovedElsewhereIsToldOnceAndLandsOnNobody) {
  AddStaff();
  StartBoard();
  Form->theGrid->SetFocus();
  Select("Bob Marsh");
  Form->theGrid->SelectDataColumn(4);
  TGuiDriver::WaitIdle();
  ASSERT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "Job_Site");
  int Opened = 0;
  Form->theGrid->OnMemoOpen = [&](TxqDBGrid*, TxqMemoDialog* D) {
    D->OnInitDialog = [&](TxqMemoDlg* Dlg) {
      TGuiDriver::RunInLoop([&, Dlg] {
        if (++Opened > 1) {
          TGuiDriver::Click(Dlg->CancelButton);
          return;
        }
        {
          TFolderTable Other(Dir, "Abrelo.dat");
          EXPECT_TRUE(Other.T.Locate("EmpName", Variant("Bob Marsh"), TLocateOptions{}));
          Other.T.Delete();
        }
        Dlg->Memo->SetFocus();
        TGuiDriver::TypeText("At bank");
        TGuiDriver::Click(Dlg->OKButton);
      });
    };
  };
  Dialogs->Expect("Bob Marsh was removed from the board by another program.*", mrOk);
  Form->theGrid->Perform(WM_KEYDOWN, VK_F2, 0);
  TGuiDriver::WaitIdle();
  Form->theGrid->OnMemoOpen = nullptr;
  EXPECT_EQ(Opened, 1);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Ann Peel", "Cy O'Neil", "Dee Stone", "Eve Lark", "Fay Moss"}));
  TGuiDriver::Advance(20000);
  TFolderTable Other(Dir, "Abrelo.dat");
  for (Other.T.First(); !Other.T.Eof(); Other.T.Next())
    EXPECT_EQ(Other.T.FieldByName("Job_Site")->AsString().find("At bank"), std::string::npos)
        << Other.T.FieldByName("EmpName")->AsString();
  EXPECT_TRUE(Form->Timer1->Enabled());
  ExpectNoSurprises();
}

// While "Completely remove ... ?" is open another program removes the same person and adds
// someone, who may take the removed record's place: Yes removes nobody else, and the box says the
// person was already removed rather than that the folder is busy.
TEST_F(MainBoardTest, RemovingANameAnotherProgramRemovedFirstSaysSoAndRemovesNobodyElse) {
  AddStaff();
  StartBoard();
  Select("Bob Marsh");
  Dialogs->Driver = [&](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
    if (R.Text != "Completely remove Bob Marsh ?") return std::nullopt;
    TFolderTable Other(Dir, "Abrelo.dat");
    EXPECT_TRUE(Other.T.Locate("EmpName", Variant("Bob Marsh"), TLocateOptions{}));
    Other.T.Delete();
    Other.T.Append();
    Other.T.FieldByName("EmpName")->SetAsString("Gil Stone");
    Other.T.FieldByName("Logon")->SetAsString("GSTONE");
    Other.T.FieldByName("Situation")->SetAsString("In");
    Other.T.Post();
    TDialogAnswer A;
    A.Result = mrYes;
    return A;
  };
  Dialogs->Expect("Bob Marsh was removed from the board by another program.*", mrOk);
  ClickMenu("AddRemoveNames1|Delete1");
  Dialogs->Driver = nullptr;
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Ann Peel", "Cy O'Neil", "Dee Stone", "Eve Lark", "Fay Moss", "Gil Stone"}));
  EXPECT_TRUE(Form->Timer1->Enabled());
  ExpectNoSurprises();
}

// Another program removes the person whose cell is current; then a key is typed into the cell, or
// a return time is picked from the list over it. Either way the board says the person was removed
// (not just the engine's "deleted"), writes nothing, and drops the person at once.
TEST_F(MainBoardTest, ACellTypedOrATimePickedForAPersonRemovedElsewhereSaysSoAndRefreshes) {
  AddStaff();
  StartBoard();
  TxqDBLookupCombo* Combo = Form->luBackAt;
  const auto RemoveElsewhere = [&](const std::string& Name) {
    TFolderTable Other(Dir, "Abrelo.dat");
    EXPECT_TRUE(Other.T.Locate("EmpName", Variant(Name), TLocateOptions{})) << Name;
    Other.T.Delete();
  };
  const auto OnCell = [&](const std::string& Name, Integer DataCol, const char* FieldName) {
    Form->theGrid->SetFocus();
    Select(Name);
    Form->theGrid->SelectDataColumn(DataCol);
    TGuiDriver::WaitIdle();
    ASSERT_EQ(Form->theGrid->GetSelectedField()->FieldName(), FieldName);
  };
  struct Case {
    const char* Person;
    std::function<void()> Act;
  };
  const Case Cases[] = {
      {"Fay Moss",
       [&] {
         OnCell("Fay Moss", 5, "AM_PM");
         RemoveElsewhere("Fay Moss");
         TGuiDriver::PressKey('X');
         TGuiDriver::WaitIdle();
       }},
      {"Bob Marsh",
       [&] {
         OnCell("Bob Marsh", 2, "Back_At");
         if (!Combo->Visible()) {
           TRect R;
           Form->theGrid->GetCellRect(Form->theGrid->Col(), Form->theGrid->Row(), R);
           const TPoint At = Form->ScreenToClient(Form->theGrid->ClientToScreen(TPoint{R.Left, R.Top}));
           Combo->SetBounds(At.X, At.Y, R.Width(), 21);
           Combo->SetVisible(true);
           Combo->BringToFront();
         }
         Combo->SetFocus();
         TGuiDriver::PressKey(VK_DOWN, TShiftState{ssAlt});
         TGuiDriver::WaitIdle();
         ASSERT_TRUE(Combo->ListVisible());
         RemoveElsewhere("Bob Marsh");
         const Integer H = Combo->DropList()->DefaultRowHeight();
         TGuiDriver::Click(Combo->DropList(), 20, 2 * H + H / 2);  // "8:00 am"
         TGuiDriver::WaitIdle();
         EXPECT_FALSE(Combo->ListVisible());
         EXPECT_FALSE(dm1->mainTblBackAt->Active());
       }},
  };
  std::vector<std::string> Left{"Ann Peel", "Bob Marsh", "Cy O'Neil", "Dee Stone", "Eve Lark", "Fay Moss"};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Person);
    Dialogs->Expect(std::string(C.Person) + " was removed from the board by another program.*", mrOk);
    C.Act();
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    // Dropped at once, not at the next timed refresh.
    std::erase(Left, std::string(C.Person));
    EXPECT_EQ(Shown(), Left);
    EXPECT_NE(Board()->State(), dsEdit);
    TGuiDriver::Advance(20000);
    // Nothing typed or picked landed on anybody else.
    TFolderTable Other(Dir, "Abrelo.dat");
    for (Other.T.First(); !Other.T.Eof(); Other.T.Next()) {
      EXPECT_NE(Other.T.FieldByName("AM_PM")->AsString(), "X") << Other.T.FieldByName("EmpName")->AsString();
      EXPECT_NE(Other.T.FieldByName("Back_At")->AsString(), "8:00 am") << Other.T.FieldByName("EmpName")->AsString();
    }
    EXPECT_TRUE(Form->Timer1->Enabled());
  }
  ExpectNoSurprises();
}

// A row another program holds refuses a key or a paste with a word under the cell naming whose row
// it is; on a board that shows nobody the word names no one, and leaves no gap for a name.
TEST_F(MainBoardTest, ARowHeldJustNowOnABoardShowingNobodyIsToldWithoutAName) {
  AddPeople({{"Bob Marsh", "Lunch", "SALES"}, {"Dee Stone", "Vacation", "R'n'D"}});
  StartBoard();
  ClickMenu("Views1|ShowOnlyWhosIn1");
  ASSERT_TRUE(Board()->IsEmpty());
  const EVexmarDBError Held(VmxCode::TableAccessNotPossible, -105, "%s", {"Edit"});
  ASSERT_TRUE(Form->CellEditFailed(Held));
  const auto* Tip = dynamic_cast<THintWindow*>(Form->FindComponent("CellEditorTip"));
  ASSERT_NE(Tip, nullptr);
  EXPECT_EQ(Tip->Caption().rfind("Not typed: another program is changing this row just now. ", 0), 0u)
      << Tip->Caption();
  ExpectNoSurprises();
}

TEST_F(MainBoardTest, TheIdleCloseEndsTheProgramAfterSixHoursWithoutACommand) {
  AddStaff();
  StartBoard();
  TGuiDriver::Advance(5 * 3600000);
  // A command restarts the six hours.
  ClickMenu("Views1|ShowEveryone1");
  TGuiDriver::Advance(5 * 3600000);
  ASSERT_EQ(frmSummary, Form);
  EXPECT_TRUE(Board()->Active());
  TGuiDriver::Advance(3600000 + 1000);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(dm1->mainTblAbrelo1->Active());
  EXPECT_FALSE(dm1->VmxDatabase1->Connected());
  ExpectNoSurprises();
}

TEST_F(MainBoardTest, TheIdleCloseWaitsWhileAModalWindowIsOpen) {
  AddStaff();
  StartBoard();
  Dialogs->Driver = [](const TDialogRequest&) -> std::optional<TDialogAnswer> {
    // The message of Show A Selected Dept Only stays open for seven hours.
    TGuiDriver::Advance(7 * 3600000);
    TDialogAnswer A;
    A.Result = mrOk;
    return A;
  };
  ClickMenu("Views1|ShowThisDept1");
  EXPECT_EQ(frmSummary, Form);
}

}  // namespace

// ---- colours and the history indexes -------------------------------------------------------------

namespace {

TEST_F(MainBoardTest, TheColourDialogSavesOnlyWhatIsAcceptedInTheUsersOwnFile) {
  AddStaff();
  StartBoard();
  const std::string Ini = ConfigDir + "/InOutBoard/ScreenOptions.ini";
  auto ReadColour = [&](const char* Key) {
    TIniFile File("ScreenOptions.ini");
    return File.ReadInteger("Colors", Key, -1);
  };
  // Runs the colour command; Step works the open dialog.
  auto WithDialog = [&](const std::function<void(TfrmPikColors*)>& Step) {
    Dialogs->Expect("Before trying different screen colors*", mrOk);
    TGuiDriver::RunInLoop([&] {
      auto* D = dynamic_cast<TfrmPikColors*>(Screen->ActiveForm());
      ASSERT_NE(D, nullptr);
      EXPECT_EQ(D->Caption(), " Screen Color Selector");
      Step(D);
      TGuiDriver::Click(D->BitBtn3);
    });
    ClickMenu("Views1|ChangeScreenColors1");
  };

  // Tried, then closed without accepting: the file stays absent, the board keeps its colours.
  WithDialog([](TfrmPikColors* D) {
    TGuiDriver::Click(D->HighlightPanels[3]);  // red
    EXPECT_EQ(D->WorkHighlightColor, 255);
    TGuiDriver::WaitIdle();
    // The sample paints the rows of people who are out in the colour being tried.
    const TGuiDriver::TPixels P = TGuiDriver::GrabPixels(D->theGrid);
    EXPECT_GT(std::count(P.Colors.begin(), P.Colors.end(), ColorToRGB(clRed)), 1000);
  });
  EXPECT_FALSE(fs::exists(Ini));
  EXPECT_EQ(HighlightBrushColor, clAqua);

  // Accept with No: nothing saved, the working colours go back to the file's.
  WithDialog([&](TfrmPikColors* D) {
    TGuiDriver::Click(D->BackgroundPanels[1]);  // white
    Dialogs->Expect("Save your new program colors?", mrNo);
    TGuiDriver::Click(D->BitBtn1);
    EXPECT_EQ(D->WorkBackgroundColor, clSilver);
  });
  EXPECT_FALSE(fs::exists(Ini));

  // Accept with Yes: written to the user's file, never into the data folder; the board repaints.
  WithDialog([&](TfrmPikColors* D) {
    TGuiDriver::Click(D->HighlightPanels[6]);  // yellow
    TGuiDriver::Click(D->FontPanels[0]);       // blue
    Dialogs->Expect("Save your new program colors?", mrYes);
    TGuiDriver::Click(D->BitBtn1);
  });
  EXPECT_EQ(ReadColour("HighlightBrushColor"), 65535);
  EXPECT_EQ(ReadColour("HighlightBackGroundColor"), 12632256);
  EXPECT_EQ(ReadColour("HighlightFontColor"), 16711680);
  EXPECT_FALSE(fs::exists(Dir + "/ScreenOptions.ini"));
  TGuiDriver::WaitIdle();
  EXPECT_EQ(CellPixel(1, 5), ColorToRGB(clYellow));  // Bob, out at lunch

  // Reset Default writes the three defaults at once.
  WithDialog([&](TfrmPikColors* D) { TGuiDriver::Click(D->BitBtn2); });
  EXPECT_EQ(ReadColour("HighlightBrushColor"), 16776960);
  EXPECT_EQ(ReadColour("HighlightBackGroundColor"), 12632256);
  EXPECT_EQ(ReadColour("HighlightFontColor"), 0);
  EXPECT_EQ(HighlightBrushColor, clAqua);
  EXPECT_TRUE(Form->Timer1->Enabled());
  ExpectNoSurprises();
}

TEST_F(MainBoardTest, TheColourCommandWantsMoreThanOneName) {
  AddPeople({{"Ann Peel", "In", ""}});
  Dialogs->Expect("Please click \"Add\" on the menu bar*", mrOk);
  StartBoard();
  Dialogs->Expect("Please add more employee names to the program before adjusting \rscreen colors!", mrOk);
  ClickMenu("Views1|ChangeScreenColors1");
  ExpectNoSurprises();
}

// Each history index deleted in turn is rebuilt; read-only table files become writable again for
// the owner and, when the group shares them, for the group.
TEST_F(MainBoardTest, AMissingHistoryIndexIsRebuiltWhenThisProgramIsAlone) {
  AddStaff();
  StartBoard();
  Select("Bob Marsh");
  dm1->CollectTheInfo("In Meeting");
  Select("Ann Peel");
  dm1->CollectTheInfo("Lunch");
  fs::permissions("Choices.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions("BackAt.dat", fs::perms::owner_read);
  for (const char* Index : {"Outidx.ind", "Logonidx.ind", "Inidx.ind", "LogonRecNo.ind"}) {
    SCOPED_TRACE(Index);
    ASSERT_TRUE(fs::remove(Index));
    Form->CheckIndexes();
    EXPECT_TRUE(fs::exists(Index));
    // The history reads in name order again, with every row.
    TVmxTable& H = *dm1->mainTblEventLog1;
    H.Open();
    std::vector<std::string> Names;
    for (H.First(); !H.Eof(); H.Next()) Names.push_back(H.FieldByName("Logon")->AsString());
    H.Close();
    EXPECT_EQ(Names, (std::vector<std::string>{"Ann Peel", "Bob Marsh"}));
    EXPECT_EQ(H.IndexName(), "Logonidx.ind");
  }
  // Each index is listed once, in its place.
  EXPECT_EQ(IndexNames(*dm1->mainTblEventLog1),
            (std::vector<std::string>{"EventLog.id", "Logonidx.ind", "Outidx.ind", "Inidx.ind", "LogonRecNo.ind"}));
  const auto Writers = [](const char* File) {
    return fs::status(File).permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
  };
  EXPECT_EQ(Writers("Choices.dat"), fs::perms::owner_write | fs::perms::group_write);
  EXPECT_EQ(Writers("BackAt.dat"), fs::perms::owner_write);
  // Status changes keep working on the rebuilt indexes.
  Select("Bob Marsh");
  dm1->Check_IN();
  EXPECT_FALSE(HistoryOf("Bob Marsh")[0].Open);
  ExpectNoSurprises();
}

// A folder made before the name and row number index: the repair makes the missing index and no
// other, and the status changes find each person's newest row by the walk.
TEST_F(MainBoardTest, TheRepairLeavesAFolderWithoutTheNameAndRowNumberIndexWithout) {
  ASSERT_EQ(apptables::DropIndex(Dir, "EventLog.dat", "LogonRecNo.ind"), "");
  AddStaff();
  StartBoard();
  Select("Bob Marsh");
  dm1->CollectTheInfo("In Meeting");
  ASSERT_TRUE(fs::remove("Inidx.ind"));
  Form->CheckIndexes();
  EXPECT_TRUE(fs::exists("Inidx.ind"));
  EXPECT_FALSE(fs::exists("LogonRecNo.ind"));
  EXPECT_EQ(IndexNames(*dm1->mainTblEventLog1),
            (std::vector<std::string>{"EventLog.id", "Logonidx.ind", "Outidx.ind", "Inidx.ind"}));
  // With every index there, nothing is repaired.
  Form->CheckIndexes();
  EXPECT_FALSE(fs::exists("LogonRecNo.ind"));
  Select("Bob Marsh");
  dm1->CollectTheInfo("Lunch");
  Select("Bob Marsh");
  dm1->Check_IN();
  const auto Rows = HistoryOf("Bob Marsh");
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_FALSE(Rows[0].Open);
  ExpectNoSurprises();
}

TEST_F(MainBoardTest, TheIndexRepairWaitsWhileAnotherProgramHasTheHistoryOpen) {
  AddStaff();
  StartBoard();
  ASSERT_TRUE(fs::remove("Inidx.ind"));
  {
    // Another program (a second connection on the folder) reading the history.
    TFolderTable Other(Dir, "EventLog.dat");
    Dialogs->Expect("The history log indexes are missing and must be rebuilt, but another*", mrOk);
    Form->CheckIndexes();
    EXPECT_FALSE(fs::exists("Inidx.ind"));
  }
  // The board is open again where it was.
  EXPECT_TRUE(Board()->Active());
  EXPECT_TRUE(dm1->mainTblBackAt->Active());
  ExpectNoSurprises();
}

}  // namespace

// ---- another program holding a row ---------------------------------------------------------------

namespace {

// Another program (Other, the component helper) holds Ann's row, the first in record order, in edit.
void HoldAnnsRow(testsupport::TChildProcess& Other, const std::string& Dir) {
  ASSERT_EQ(Other.Ask("open " + Dir + " Abrelo.dat").substr(0, 2), "ok");
  ASSERT_EQ(Other.Ask("first").substr(0, 2), "ok");
  ASSERT_EQ(Other.Ask("get EmpName"), "ok Ann Peel");
  ASSERT_EQ(Other.Ask("edit").substr(0, 2), "ok");
}

TEST_F(MainBoardTest, ARowHeldByAnotherProgramLosesNoEditAndTakesTheChangeOnceFree) {
  AddStaff();
  StartBoard();
  testsupport::TChildProcess Other("component_helper", {});
  auto Ask = [&](const std::string& Command) { return Other.Ask(Command); };
  ASSERT_NO_FATAL_FAILURE(HoldAnnsRow(Other, Dir));

  // The receptionist types into that row: the keys are refused with the board's words under the
  // cell (no box, never the engine's), the program goes on.
  Form->theGrid->SetFocus();
  Select("Ann Peel");
  Form->theGrid->SelectDataColumn(6);
  TGuiDriver::WaitIdle();
  TGuiDriver::TypeText("5551");
  const auto* Tip = dynamic_cast<THintWindow*>(Form->FindComponent("CellEditorTip"));
  ASSERT_NE(Tip, nullptr);
  EXPECT_TRUE(Tip->IsHintShowing());
  EXPECT_NE(Tip->Caption().find("another program is changing the row of Ann Peel"), std::string::npos) << Tip->Caption();
  // A paste the same.
  TGuiDriver::Advance(1500);
  Clipboard()->SetAsText("5552");
  TGuiDriver::PressKey('V', TShiftState{ssCtrl});
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(Tip->IsHintShowing());
  TGuiDriver::Advance(20000);
  // The status change waits for the row: no message, no history row yet.
  Select("Ann Peel");
  SetPopupResponder([](TPopupMenu* Menu) { return Menu->Items()->Items(2); });  // "In Meeting"
  TGuiDriver::MouseDown(Form->theGrid, mbRight, 30, 30);
  TGuiDriver::MouseUp(Form->theGrid, mbRight, 30, 30);
  TGuiDriver::Advance(10000);
  EXPECT_EQ(frmSummary, Form);
  EXPECT_TRUE(Form->Timer2->Enabled());
  EXPECT_TRUE(HistoryOf("Ann Peel").empty());
  EXPECT_EQ(Dialogs->Transcript().size(), 0u) << Dialogs->TranscriptText();

  // The other program lets go: the comment and the status land at the next try.
  ASSERT_EQ(Ask("cancel").substr(0, 2), "ok");
  TGuiDriver::Advance(5000);
  TGuiDriver::Advance(100);
  ASSERT_EQ(Ask("refresh").substr(0, 2), "ok");
  ASSERT_EQ(Ask("first").substr(0, 2), "ok");
  EXPECT_EQ(Ask("get Situation"), "ok In Meeting");
  ASSERT_EQ(HistoryOf("Ann Peel").size(), 1u);
  EXPECT_EQ(HistoryOf("Ann Peel")[0].Situation, "In Meeting");
  // And typing works again.
  Select("Ann Peel");
  Form->theGrid->SelectDataColumn(6);
  TGuiDriver::WaitIdle();
  TGuiDriver::TypeText("555-0101");
  TGuiDriver::Advance(5000);
  ASSERT_EQ(Ask("refresh").substr(0, 2), "ok");
  EXPECT_EQ(Ask("get Cell_Phone"), "ok 555-0101");
  Other.Send("exit");
  Other.Wait();
  ExpectNoSurprises();
}

// A key refused in a held row refuses the rest of its typing without trying the row again; what
// ends the typing (a click, a key that is no character) ends that too, however soon after: the next
// key tries the row, and once the other program let go it is typed.
TEST_F(MainBoardTest, WhatEndsATypingRefusedInAHeldRowLetsTheNextKeyTryTheRow) {
  AddStaff();
  StartBoard();
  testsupport::TChildProcess Other("component_helper", {});
  const std::pair<const char*, std::function<void()>> Ends[] = {
      {"a click in the cell",
       [&] {
         TRect R;
         Form->theGrid->GetCellRect(Form->theGrid->Col(), Form->theGrid->Row(), R);
         TGuiDriver::MouseDown(Form->theGrid, mbLeft, R.Left + 4, R.Top + 4);
         TGuiDriver::MouseUp(Form->theGrid, mbLeft, R.Left + 4, R.Top + 4);
       }},
      {"End", [] { TGuiDriver::PressKey(VK_END); }},
  };
  ASSERT_EQ(Other.Ask("open " + Dir + " Abrelo.dat").substr(0, 2), "ok");
  for (const auto& [What, End] : Ends) {
    SCOPED_TRACE(What);
    ASSERT_EQ(Other.Ask("first").substr(0, 2), "ok");
    ASSERT_EQ(Other.Ask("edit").substr(0, 2), "ok");
    Form->theGrid->SetFocus();
    Select("Ann Peel");
    Form->theGrid->SelectDataColumn(6);
    TGuiDriver::WaitIdle();
    TGuiDriver::TypeText("7");
    ASSERT_EQ(Board()->State(), dsBrowse);
    ASSERT_EQ(Other.Ask("cancel").substr(0, 2), "ok");
    // Within the typing's pause of the board's clock.
    End();
    TGuiDriver::WaitIdle();
    TGuiDriver::TypeText("8");
    EXPECT_EQ(Board()->State(), dsEdit);
    TGuiDriver::Advance(5100);
    Select("Ann Peel");
    const std::string Phone = Field("Cell_Phone");
    EXPECT_NE(Phone.find('8'), std::string::npos) << Phone;
    EXPECT_EQ(Phone.find('7'), std::string::npos) << Phone;
  }
  Other.Send("exit");
  Other.Wait();
  ExpectNoSurprises();
}

// A status change that waited for a held row is made at the delayed post's turn while the user is
// on another person's DEPT cell: the board comes back to her row and cell, so the keys she types
// next go to that person, not into the return time of the person whose change was made.
TEST_F(MainBoardTest, AWaitingChangeMadeLaterLeavesTheUserOnHerOwnRowAndCell) {
  AddStaff();
  StartBoard();
  testsupport::TChildProcess Other("component_helper", {});
  auto Ask = [&](const std::string& Command) { return Other.Ask(Command); };
  ASSERT_NO_FATAL_FAILURE(HoldAnnsRow(Other, Dir));

  Form->theGrid->SetFocus();
  Select("Ann Peel");
  SetPopupResponder([](TPopupMenu* Menu) { return Menu->Items()->Items(2); });  // "In Meeting"
  TGuiDriver::MouseDown(Form->theGrid, mbRight, 30, 30);
  TGuiDriver::MouseUp(Form->theGrid, mbRight, 30, 30);
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(HistoryOf("Ann Peel").empty());

  // The user goes on to Cy's department; the other program lets go of Ann's row meanwhile.
  Select("Cy O'Neil");
  Form->theGrid->SelectDataColumn(5);
  TGuiDriver::WaitIdle();
  TGuiDriver::TypeText("Lab");
  ASSERT_EQ(Ask("cancel").substr(0, 2), "ok");
  TGuiDriver::Advance(5000);
  TGuiDriver::Advance(100);
  ASSERT_EQ(HistoryOf("Ann Peel").size(), 1u);
  EXPECT_EQ(HistoryOf("Ann Peel")[0].Situation, "In Meeting");
  EXPECT_EQ(Field("EmpName"), "Cy O'Neil");
  ASSERT_NE(Form->theGrid->GetSelectedField(), nullptr);
  EXPECT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "AM_PM");

  // The key goes to Cy's cell (typed over its text or after it, as the cell is entered again).
  TGuiDriver::TypeText("s");
  TGuiDriver::Advance(5000);
  Select("Cy O'Neil");
  EXPECT_TRUE(Field("AM_PM") == "s" || Field("AM_PM") == "Labs") << Field("AM_PM");
  Select("Ann Peel");
  EXPECT_EQ(Field("Situation"), "In Meeting");
  EXPECT_EQ(Field("Back_At"), "?");
  EXPECT_EQ(Field("AM_PM"), "Sales");
  Other.Send("exit");
  Other.Wait();
  ExpectNoSurprises();
}

// On a network folder each file call is a round trip to the file server. The window's status change
// (and check-in) costs what the data module's change costs: the window does not look at the row
// first, since a row another program holds makes the change itself write nothing and answer Busy.
// Another program has the tables open, as in an office, and then holds the row.
TEST_F(MainBoardTest, OnANetworkFolderTheWindowsChangeCostsNoCallsOfItsOwnAndWaitsForAHeldRow) {
  const testsupport::TNetworkFolderScope Network(Dir);
  AddStaff();
  StartBoard();
  testsupport::TChildProcess Other("component_helper", {});
  auto Ask = [&](const std::string& Command) { return Other.Ask(Command); };
  ASSERT_EQ(Ask("open " + Dir + " Abrelo.dat").substr(0, 2), "ok");
  // Calls from a quiet moment to a quiet moment after the change (the locker thread's deferred
  // releases count with it).
  const auto Calls = [](const std::function<void()>& Change) {
    const auto Quiet = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    Quiet();
    CountFileCalls(true);
    Change();
    Quiet();
    const UInt64 N = FileCallsCounted();
    CountFileCalls(false);
    return N;
  };
  // One person's changes, made in turns by the data module and the window: the same work each time.
  Select("Ann Peel");
  // The history opened once, the caches filled, the open row overwritten once.
  Form->ChangeStatus("Lunch");
  Form->ChangeStatus("In Meeting");
  Form->ChangeStatus("Lunch");
  UInt64 ModuleOut = 0, WindowOut = 0, ModuleIn = 0, WindowIn = 0;
  for (int Turn = 0; Turn < 2; ++Turn) {
    // An absence overwriting the open history row.
    ModuleOut += Calls([] { dm1->CollectTheInfo("In Meeting"); });
    WindowOut += Calls([this] { Form->ChangeStatus("Lunch"); });
  }
  for (int Turn = 0; Turn < 2; ++Turn) {
    // A check-in closing it; each absence in between appends a row.
    WindowIn += Calls([this] { Form->ChangeStatus("In"); });
    dm1->CollectTheInfo("Lunch");
    ModuleIn += Calls([] { dm1->Check_IN(); });
    dm1->CollectTheInfo("Lunch");
  }
  // The window adds nothing (its look at the row before the change cost two lock-file visits and
  // more); the margin is one visit of a deferred release that a slow machine may count on either
  // side.
  EXPECT_LE(WindowOut, ModuleOut + 4);
  EXPECT_LE(WindowIn, ModuleIn + 4);
  auto Rows = HistoryOf("Ann Peel");
  ASSERT_EQ(Rows.size(), 5u);
  EXPECT_TRUE(Rows.back().Open);
  EXPECT_EQ(Rows.back().Situation, "Lunch");
  EXPECT_EQ(Field("Situation"), "Lunch");

  // The other program holds Ann's row (the first in record order) in edit: the window's change
  // writes nothing and shows no box, and is made at the delayed post once the row is free.
  ASSERT_EQ(Ask("first").substr(0, 2), "ok");
  ASSERT_EQ(Ask("get EmpName"), "ok Ann Peel");
  ASSERT_EQ(Ask("edit").substr(0, 2), "ok");
  Form->theGrid->SetSelectedField(Board()->FieldByName("EmpName"));
  Form->ChangeStatus("In Meeting");
  EXPECT_TRUE(Form->Timer2->Enabled());
  // The return time is not asked for yet.
  EXPECT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "EmpName");
  EXPECT_EQ(HistoryOf("Ann Peel").back().Situation, "Lunch");
  ASSERT_EQ(Ask("refresh").substr(0, 2), "ok");
  EXPECT_EQ(Ask("get Situation"), "ok Lunch");
  ASSERT_EQ(Ask("cancel").substr(0, 2), "ok");
  TGuiDriver::Advance(5000);
  TGuiDriver::Advance(100);
  Rows = HistoryOf("Ann Peel");
  ASSERT_EQ(Rows.size(), 5u);
  EXPECT_EQ(Rows.back().Situation, "In Meeting");
  ASSERT_EQ(Ask("refresh").substr(0, 2), "ok");
  ASSERT_EQ(Ask("first").substr(0, 2), "ok");
  EXPECT_EQ(Ask("get Situation"), "ok In Meeting");
  Other.Send("exit");
  Other.Wait();
  ExpectNoSurprises();
}

// Another program holds the person's open history row (its user is writing a note into it): the
// status change writes nothing, shows no box, and is made at the delayed post once the row is free.
TEST_F(MainBoardTest, AHistoryRowHeldByAnotherProgramDelaysTheStatusChange) {
  AddStaff();
  StartBoard();
  auto ChooseStatus = [&](int Item) {
    Select("Ann Peel");
    SetPopupResponder([Item](TPopupMenu* Menu) { return Menu->Items()->Items(Item); });
    TGuiDriver::MouseDown(Form->theGrid, mbRight, 30, 30);
    TGuiDriver::MouseUp(Form->theGrid, mbRight, 30, 30);
  };
  ChooseStatus(1);  // "Lunch"
  ASSERT_EQ(HistoryOf("Ann Peel").size(), 1u);
  testsupport::TChildProcess Other("component_helper", {});
  auto Ask = [&](const std::string& Command) { return Other.Ask(Command); };
  ASSERT_EQ(Ask("open " + Dir + " EventLog.dat").substr(0, 2), "ok");
  ASSERT_EQ(Ask("first").substr(0, 2), "ok");
  ASSERT_EQ(Ask("edit").substr(0, 2), "ok");

  const size_t Boxes = Dialogs->Transcript().size();
  ChooseStatus(2);  // "In Meeting"
  EXPECT_TRUE(Form->Timer2->Enabled());
  EXPECT_EQ(Dialogs->Transcript().size(), Boxes) << Dialogs->TranscriptText();
  EXPECT_EQ(HistoryOf("Ann Peel")[0].Situation, "Lunch");
  Select("Ann Peel");
  EXPECT_EQ(dm1->mainTblAbrelo1->FieldByName("Situation")->AsString(), "Lunch");

  ASSERT_EQ(Ask("cancel").substr(0, 2), "ok");
  TGuiDriver::Advance(5000);
  TGuiDriver::Advance(100);
  const auto Rows = HistoryOf("Ann Peel");
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Situation, "In Meeting");
  EXPECT_TRUE(Rows[0].Open);
  Select("Ann Peel");
  EXPECT_EQ(dm1->mainTblAbrelo1->FieldByName("Situation")->AsString(), "In Meeting");
  Other.Send("exit");
  Other.Wait();
  ExpectNoSurprises();
}

}  // namespace

namespace {

TEST_F(MainBoardTest, AColourFileThatCannotBeWrittenChangesNothing) {
  AddStaff();
  StartBoard();
  // The configuration folder is a file: nothing can be written there.
  fs::create_directories(ConfigDir);
  std::ofstream(ConfigDir + "/InOutBoard") << "not a folder";
  Dialogs->Expect("Before trying different screen colors*", mrOk);
  TGuiDriver::RunInLoop([&] {
    auto* D = dynamic_cast<TfrmPikColors*>(Screen->ActiveForm());
    ASSERT_NE(D, nullptr);
    TGuiDriver::Click(D->HighlightPanels[3]);
    Dialogs->Expect("Save your new program colors?", mrYes);
    Dialogs->Expect("An error occurred .. possibly the user profile setting on this computer*", mrOk);
    TGuiDriver::Click(D->BitBtn1);
    EXPECT_EQ(HighlightBrushColor, clAqua);
    TGuiDriver::Click(D->BitBtn3);
  });
  ClickMenu("Views1|ChangeScreenColors1");
  EXPECT_EQ(HighlightBrushColor, clAqua);
  EXPECT_FALSE(fs::exists(Dir + "/ScreenOptions.ini"));
  ExpectNoSurprises();
}

// ---- the folder's edges: a full disk under a kept note, the folder gone --------------------------

// The moves of the board's cursor a receptionist makes: each from the row the cursor stands on to
// another row (the wheel, the scroll bar, the keys, a click and a right click on another row, the
// timed refresh). After each the program must still run: a failure of the move is no reason to
// end it.
struct TCursorMove {
  const char* What;
  std::function<void(TfrmSummary*)> Do;
};
std::vector<TCursorMove> CursorMoves() {
  auto RowPoint = [](TfrmSummary* F, Integer DataRow) {
    TRect R;
    F->theGrid->GetCellRect(1 + F->theGrid->IndicatorOffset(), DataRow + F->theGrid->TitleOffset(), R);
    return TPoint{R.Left + 5, R.Top + 3};
  };
  return {
      {"wheel down", [](TfrmSummary* F) { TGuiDriver::Wheel(F->theGrid, -120); }},
      {"wheel up", [](TfrmSummary* F) { TGuiDriver::Wheel(F->theGrid, 120); }},
      {"scroll bar line down", [](TfrmSummary* F) { F->theGrid->Perform(WM_VSCROLL, SB_LINEDOWN, 0); }},
      {"scroll bar page down", [](TfrmSummary* F) { F->theGrid->Perform(WM_VSCROLL, SB_PAGEDOWN, 0); }},
      {"scroll bar to the bottom", [](TfrmSummary* F) { F->theGrid->Perform(WM_VSCROLL, SB_BOTTOM, 0); }},
      {"key Down", [](TfrmSummary*) { TGuiDriver::PressKey(VK_DOWN); }},
      {"key Page Down", [](TfrmSummary*) { TGuiDriver::PressKey(VK_NEXT); }},
      {"key Ctrl+End", [](TfrmSummary*) { TGuiDriver::PressKey(VK_END, TShiftState{ssCtrl}); }},
      {"click on another row",
       [RowPoint](TfrmSummary* F) {
         const TPoint P = RowPoint(F, F->theGrid->DataLink()->ActiveRecord() + 3);
         TGuiDriver::Click(F->theGrid, P.X, P.Y);
       }},
      {"right click on another row",
       [RowPoint](TfrmSummary* F) {
         const TPoint P = RowPoint(F, F->theGrid->DataLink()->ActiveRecord() + 2);
         TGuiDriver::MouseDown(F->theGrid, mbRight, P.X, P.Y);
         TGuiDriver::MouseUp(F->theGrid, mbRight, P.X, P.Y);
       }},
      {"timed refresh", [](TfrmSummary*) { TGuiDriver::Advance(15500); }},
  };
}

// The board's commands that move its cursor or re-read its rows: the name search (F4, letters, a
// pause, more letters and Enter at once), the views, a double click on a department and a status
// change from the menu bar.
std::vector<TCursorMove> BoardCommands() {
  auto Menu = [](const char* Path) {
    return [Path](TfrmSummary* F) {
      TMenuItem* Item = TGuiDriver::FindMenuItem(F->MainMenu1, Path);
      ASSERT_NE(Item, nullptr) << Path;
      TGuiDriver::ClickMenu(Item);
    };
  };
  return {
      {"search",
       [](TfrmSummary* F) {
         bool Searched = false;
         TGuiDriver::RunInLoop([&] {
           auto* S = dynamic_cast<TfrmSearch*>(Screen->ActiveForm());
           ASSERT_NE(S, nullptr);
           Searched = true;
           S->xqIncrementalSearch1->SetFocus();
           TGuiDriver::TypeText("person 1");
           TGuiDriver::Advance(500);
           TGuiDriver::TypeText("1");
           TGuiDriver::PressKey(VK_RETURN);
           EXPECT_NE(S->ModalResult(), mrNone) << "Enter left the search open";
           if (S->ModalResult() == mrNone) S->SetModalResult(mrCancel);
         });
         TGuiDriver::ClickMenu(TGuiDriver::FindMenuItem(F->MainMenu1, "Search1"));
         TGuiDriver::WaitIdle();
         EXPECT_TRUE(Searched);
         EXPECT_TRUE(TGuiDriver::ModalStack().empty());
       }},
      {"Show Out Only", Menu("Views1|WhosNotIn1")},
      {"Show IN Only", Menu("Views1|ShowOnlyWhosIn1")},
      {"Show Everyone", Menu("Views1|ShowEveryone1")},
      {"double click on a department",
       [](TfrmSummary* F) {
         F->theGrid->SelectDataColumn(5);
         F->theGridDblClick(F->theGrid);
       }},
      {"status from the menu bar", Menu("ChangeStatus1|InMeeting1")},
  };
}

// Starts the board as its program block does, its databases on a disk that fills (put there before
// any table opens, and again at every later connect, as History Logs connects its own): the room
// the board's writes may still take.
std::shared_ptr<TDiskSpace> StartBoardOnAFillingDisk() {
  auto Space = std::make_shared<TDiskSpace>();
  StartBoardOnDisk(Space);
  return Space;
}

// A note the full disk, or the want of rights to write the folder, refuses is kept and saved again
// every 5 seconds. No move of the board's cursor meanwhile lets the refusal end the program or
// loses the note: the cursor stays on the note's row, nothing is told again (the user knows
// already), a right click opens no status menu for the row it could not reach, and the note is
// written once the disk has room (the rights are given back).
TEST_F(MainBoardTest, ANoteTheFolderRefusesStaysKeptWhateverMovesTheCursor) {
  AddNumberedPeople(80);
  const std::shared_ptr<TDiskSpace> Space = StartBoardOnAFillingDisk();
  Form = frmSummary;
  const struct {
    const char* What;
    int Errno;
    const char* Cause;
    std::string Person, Next;
  } Conditions[] = {{"the disk full", ENOSPC, "*disk is full*", "Person 105", "Person 106"},
                    {"no rights to write", EACCES, "*no permission to write*", "Person 112", "Person 113"}};
  int Popups = 0;
  SetPopupResponder([&](TPopupMenu*) -> TMenuItem* {
    ++Popups;
    return nullptr;
  });
  for (const auto& C : Conditions) {
    SCOPED_TRACE(C.What);
    const std::string Note = std::string(1039, 'n') + C.What;
    ASSERT_NO_FATAL_FAILURE(TypeANote(Form, C.Person, Note));
    Space->Errno = C.Errno;
    Space->RefuseWriteOpens = C.Errno == EACCES;
    Space->Fill();
    const size_t Told = Dialogs->Transcript().size() + 1;
    Dialogs->Expect(std::string("The change could not be saved; it is kept and saved again in 5 seconds.") + C.Cause, mrOk);
    TGuiDriver::Advance(5500);
    ASSERT_EQ(Dialogs->Transcript().size(), Told) << Dialogs->TranscriptText();
    // (A status change on the row is refused in a box of its own: see below.)
    std::vector<TCursorMove> Moves = CursorMoves();
    for (TCursorMove& M : BoardCommands())
      if (std::string(M.What) != "status from the menu bar") Moves.push_back(std::move(M));
    for (const TCursorMove& M : Moves) {
      SCOPED_TRACE(M.What);
      M.Do(Form);
      TGuiDriver::WaitIdle();
      ASSERT_FALSE(Application->Terminated());
      EXPECT_TRUE(Application->ExceptionLog.empty()) << Application->ExceptionLog.front();
      EXPECT_EQ(Dialogs->Transcript().size(), Told) << Dialogs->TranscriptText();
      // The change waits apart from the rows, whichever row the board moves to.
      EXPECT_EQ(Waiting(C.Person), Note);
      EXPECT_TRUE(Form->Timer2->Enabled());
    }
    // The board is not held on the kept row: a right click opens another person's menu.
    EXPECT_GT(Popups, 0);
    Space->Free();
    Space->RefuseWriteOpens = false;
    TGuiDriver::Advance(5500);
    EXPECT_EQ(Board()->State(), dsBrowse);
    {
      TFolderTable Stored(Dir, "Abrelo.dat");
      ASSERT_TRUE(Stored.T.Locate("EmpName", Variant(C.Person), TLocateOptions{}));
      EXPECT_EQ(Stored.T.FieldByName("Job_Site")->AsString(), Note);
    }
    // The board moves again.
    ASSERT_TRUE(Board()->Locate("EmpName", Variant(C.Person), TLocateOptions{}));
    TGuiDriver::PressKey(VK_DOWN);
    EXPECT_EQ(Field("EmpName"), C.Next);
  }
  ExpectNoSurprises();
}

// A note kept on a full disk for one person, held apart from the rows: the box telling it names the
// row that shows it as waiting; the board moves on, a double click on another person's NOTES cell
// opens that person's note (the box says whose), and nothing of the kept note goes to them; the
// kept person's own note opens named, saying that a change waits. The note is saved on its own
// person's row once the disk has room.
TEST_F(MainBoardTest, AChangeHeldApartForOnePersonGoesToNobodyElse) {
  AddNumberedPeople(30);
  const std::shared_ptr<TDiskSpace> Space = StartBoardOnAFillingDisk();
  Form = frmSummary;
  const auto BoardsMemoOpen = Form->theGrid->OnMemoOpen;
  ASSERT_NO_FATAL_FAILURE(TypeANote(Form, "Person 105", "At the bank"));
  std::vector<std::string> Opened;
  Form->theGrid->OnMemoOpen = [&](TxqDBGrid* G, TxqMemoDialog* D) {
    BoardsMemoOpen(G, D);
    Opened.push_back(D->Caption);
    D->OnInitDialog = [](TxqMemoDlg* Dlg) { TGuiDriver::RunInLoop([Dlg] { TGuiDriver::Click(Dlg->CancelButton); }); };
  };
  Space->Fill();
  Dialogs->Expect("The change could not be saved; it is kept*the row of Person 105 shows the change as waiting.\r\r*disk is "
                  "full*",
                  mrOk);
  TGuiDriver::Advance(5500);
  ASSERT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  TBoardGrid* Grid = Form->theGrid;
  const auto CellPoint = [&](Integer DataCol, Integer DataRow) {
    TRect R;
    Grid->GetCellRect(DataCol + Grid->IndicatorOffset(), DataRow + Grid->TitleOffset(), R);
    return TPoint{(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2};
  };
  const Integer Here = Grid->DataLink()->ActiveRecord();
  const TPoint OtherNote = CellPoint(4, Here + 2);
  TGuiDriver::DoubleClick(Grid, OtherNote.X, OtherNote.Y);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Opened, std::vector<std::string>{"Comments - Person 107"});
  EXPECT_EQ(Field("EmpName"), "Person 107");
  EXPECT_EQ(Waiting("Person 105"), "At the bank");
  // The kept person's own note opens, named.
  TGuiDriver::Advance(1000);
  const TPoint OwnNote = CellPoint(4, Here);
  TGuiDriver::DoubleClick(Grid, OwnNote.X, OwnNote.Y);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Opened, (std::vector<std::string>{"Comments - Person 107",
                                              "Comments - Person 105 (a change waits to be saved)"}));
  EXPECT_EQ(Dialogs->Transcript().size(), 1u) << Dialogs->TranscriptText();
  Space->Free();
  TGuiDriver::Advance(5500);
  EXPECT_EQ(StoredField("Person 105", "Job_Site"), "At the bank");
  EXPECT_EQ(StoredField("Person 107", "Job_Site"), "");
  ExpectNoSurprises();
}

// A status picked for the row of a note that the full disk (or a folder gone) refuses is refused in
// one box, from the status menu and from the menu bar alike, and the board shows the status as
// stored. The note stays kept and is saved once the disk has room (the folder is back), and the
// refused status is not made then by itself: the person's status and history stay as they were.
class KeptNoteStatusTest : public MainBoardTest {
 protected:
  void StatusPickedOnTheRowOfAKeptNote(bool DiskFull, const std::string& Cause) {
    AddNumberedPeople(30);
    std::shared_ptr<TDiskSpace> Space;
    if (DiskFull) {
      Space = StartBoardOnAFillingDisk();
      Form = frmSummary;
    } else {
      StartBoard();
    }
    Form->theGrid->SetFocus();
    Select("Person 105");
    Form->theGrid->SelectDataColumn(4);
    TGuiDriver::WaitIdle();
    const std::string Note = "Back at three, call my mobile";
    TypeNote(Form, Note);
    ASSERT_EQ(Field("Job_Site"), Note);
    const std::string Away = Dir + ".away";
    if (DiskFull)
      Space->Fill();
    else
      fs::rename(Dir, Away);
    Dialogs->Expect("The change could not be saved; it is kept and saved again in 5 seconds." + Cause, mrOk);
    TGuiDriver::Advance(5500);
    ASSERT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();

    // The status menu opened on the row, and the menu bar's status items.
    SetPopupResponder([](TPopupMenu* Menu) { return Menu->Items()->Items(2); });  // "In Meeting"
    TRect R;
    Form->theGrid->GetCellRect(1 + Form->theGrid->IndicatorOffset(),
                               Form->theGrid->DataLink()->ActiveRecord() + Form->theGrid->TitleOffset(), R);
    const std::vector<std::pair<const char*, std::function<void()>>> Picks{
        {"the status menu",
         [&] {
           TGuiDriver::MouseDown(Form->theGrid, mbRight, R.Left + 5, R.Top + 3);
           TGuiDriver::MouseUp(Form->theGrid, mbRight, R.Left + 5, R.Top + 3);
         }},
        {"the menu bar", [&] { TGuiDriver::ClickMenu(TGuiDriver::FindMenuItem(Form->MainMenu1, "ChangeStatus1|Lunch1")); }},
    };
    for (const auto& [Where, Pick] : Picks) {
      SCOPED_TRACE(Where);
      Dialogs->Expect("*could not be written*" + Cause, mrOk);
      Pick();
      TGuiDriver::WaitIdle();
      ASSERT_FALSE(Application->Terminated());
      EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
      EXPECT_EQ(Field("EmpName"), "Person 105");
      EXPECT_EQ(Field("Situation"), "In");
      // Held apart from the rows (which the board reads on, or shows as read last while the folder
      // is away).
      EXPECT_EQ(Waiting("Person 105"), Note);
      EXPECT_EQ(Board()->State(), dsBrowse);
      EXPECT_TRUE(Form->Timer2->Enabled());
    }
    SetPopupResponder(nullptr);

    // Room again (the folder back): the note is saved; the refused status is not made.
    if (DiskFull)
      Space->Free();
    else
      fs::rename(Away, Dir);
    TGuiDriver::Advance(5500);
    TGuiDriver::Advance(15500);
    EXPECT_EQ(Board()->State(), dsBrowse);
    EXPECT_EQ(Field("Situation"), "In");
    TFolderTable Stored(Dir, "Abrelo.dat");
    ASSERT_TRUE(Stored.T.Locate("EmpName", Variant(std::string("Person 105")), TLocateOptions{}));
    EXPECT_EQ(Stored.T.FieldByName("Job_Site")->AsString(), Note);
    EXPECT_EQ(Stored.T.FieldByName("Situation")->AsString(), "In");
    TFolderTable History(Dir, "EventLog.dat");
    EXPECT_EQ(History.T.RecordCount(), 0);
    ExpectNoSurprises();
  }
};

TEST_F(KeptNoteStatusTest, AStatusPickedOnTheRowOfANoteTheFullDiskKeptIsRefusedAndNotMadeLater) {
  StatusPickedOnTheRowOfAKeptNote(true, "*disk is full*");
}

TEST_F(KeptNoteStatusTest, AStatusPickedOnTheRowOfANoteKeptWithTheFolderGoneIsRefusedAndNotMadeLater) {
  StatusPickedOnTheRowOfAKeptNote(false, "*cannot be reached*");
}

// The folder renamed away under a board that scrolls: no move of the cursor to rows the board has
// not read (the wheel, the scroll bar, the keys, clicks) and no view lets the failure to read them
// end the program; the board says once that the folder cannot be reached, keeps its rows and
// reads on when the folder is back.
TEST_F(MainBoardTest, AFolderThatCannotBeReachedEndsNoMoveOfTheCursor) {
  AddNumberedPeople(80);
  StartBoard();
  Form->theGrid->SetFocus();
  Select("Person 100");
  const Integer Shown = Form->theGrid->DataLink()->RecordCount();
  ASSERT_LT(Shown, 80);
  const std::string Away = Dir + ".away";
  fs::rename(Dir, Away);
  Dialogs->Expect("The in/out program folder cannot be reached*cannot be reached*", mrOk);
  int Popups = 0;
  SetPopupResponder([&](TPopupMenu*) -> TMenuItem* {
    ++Popups;
    return nullptr;
  });
  std::vector<TCursorMove> Moves = CursorMoves();
  for (TCursorMove& C : BoardCommands())
    if (std::string(C.What) != "search" && std::string(C.What) != "status from the menu bar") Moves.push_back(std::move(C));
  for (const TCursorMove& M : Moves) {
    SCOPED_TRACE(M.What);
    // Each move starts from the last row the board shows, so that it needs a row not yet read.
    Form->theGrid->DataLink()->SetActiveRecord(Form->theGrid->DataLink()->RecordCount() - 1);
    M.Do(Form);
    TGuiDriver::WaitIdle();
    ASSERT_FALSE(Application->Terminated());
    EXPECT_TRUE(Application->ExceptionLog.empty()) << Application->ExceptionLog.front();
    EXPECT_EQ(Dialogs->Transcript().size(), 1u) << Dialogs->TranscriptText();
    EXPECT_EQ(Form->theGrid->DataLink()->RecordCount(), Shown);
  }
  fs::rename(Away, Dir);
  TGuiDriver::Advance(15500);
  // Read on from where it stood: the next rows come.
  const std::string Last = Field("EmpName");
  Form->theGrid->Perform(WM_VSCROLL, SB_PAGEDOWN, 0);
  TGuiDriver::WaitIdle();
  EXPECT_GT(Field("EmpName"), Last);
  ExpectNoSurprises();
}


// Runs the menu item at Path; each window it opens meanwhile is closed at the loop's next turn
// (after Inside has used it), and each preview it leaves open is closed after it.
std::function<void(TfrmSummary*)> MenuCommand(const char* Path, std::function<void(TCustomForm*)> Inside = nullptr) {
  return [Path, Inside](TfrmSummary* F) {
    std::function<void()> CloseModals;
    CloseModals = [&] {
      if (TGuiDriver::ModalStack().empty()) return;
      TCustomForm* W = TGuiDriver::ModalStack().back();
      if (Inside) Inside(W);
      TGuiDriver::RunInLoop(CloseModals);
      if (!TGuiDriver::ModalStack().empty() && TGuiDriver::ModalStack().back() == W) W->Close();
    };
    TGuiDriver::RunInLoop(CloseModals);
    TMenuItem* Item = TGuiDriver::FindMenuItem(F->MainMenu1, Path);
    ASSERT_NE(Item, nullptr) << Path;
    TGuiDriver::ClickMenu(Item);
    TGuiDriver::WaitIdle();
    for (TOlmViewer* V : OpenViewers()) V->Close();
    TGuiDriver::WaitIdle();
  };
}

// History Logs from the menu, its window closed as it opens.
void HistoryLogsClosedAtOnce(TfrmSummary* F) {
  MenuCommand("ools1|Logs1", [](TCustomForm* W) {
    if (dynamic_cast<TfrmLogForm*>(W)) W->SetModalResult(mrCancel);
  })(F);
}

// In the Add Names window: a name typed and accepted.
void AddAName(TCustomForm* Form) {
  auto* W = dynamic_cast<TfrmNewUser*>(Form);
  if (!W) return;
  W->empname->SetText("Zed New");
  W->emplogon->SetText("ZNEW");
  TGuiDriver::Click(W->BitBtn1);
}

// The receptionist's other commands that read or write the tables, each from the menu bar with
// whatever window it opens used and closed again: the history logs (a person's rows, a date
// range, the printed report), adding, renaming and removing names, the event titles, the
// department views' hints, the colours, the quick list, the help pages, the about box, the guide
// and the bulk changes.
std::vector<TCursorMove> ReceptionistCommands() {
  auto InTheLog = [](TCustomForm* Form) {
    auto* W = dynamic_cast<TfrmLogForm*>(Form);
    if (!W) return;
    if (W->cbxEmp->Items()->Count() > 0) {
      W->cbxEmp->SetItemIndex(0);
      W->cbxEmpChange(W->cbxEmp);
    }
    TGuiDriver::ClickMenu(W->ResetList1);
    TGuiDriver::Click(W->btnDateRange);
    W->dpDatePicker->SetDate(Date() - 3);
    W->dpDatePickerCloseUp(W->dpDatePicker);
    W->dpDatePicker2->SetDate(Date());
    W->dpDatePicker2CloseUp(W->dpDatePicker2);
    TGuiDriver::ClickMenu(W->PrintReport1);
    for (TOlmViewer* V : OpenViewers()) V->Close();
  };
  // The first name's cell typed into; the window's close writes it.
  auto RenameAName = [](TCustomForm* Form) {
    auto* W = dynamic_cast<TfrmEditNames*>(Form);
    if (!W) return;
    W->xqDBGrid1->SetFocus();
    W->xqDBGrid1->SelectDataColumn(0);
    TGuiDriver::TypeText("x");
  };
  return {
      {"the NOTES box (F2)",
       [](TfrmSummary* F) {
         F->theGrid->SetFocus();
         F->theGrid->SelectDataColumn(4);
         bool Opened = false;
         F->theGrid->OnMemoOpen = [&](TxqDBGrid*, TxqMemoDialog* D) {
           D->OnInitDialog = [&](TxqMemoDlg* Dlg) {
             Opened = true;
             TGuiDriver::RunInLoop([Dlg] { TGuiDriver::Click(Dlg->CancelButton); });
           };
         };
         F->theGrid->Perform(WM_KEYDOWN, VK_F2, 0);
         TGuiDriver::WaitIdle();
         F->theGrid->OnMemoOpen = nullptr;
         EXPECT_TRUE(Opened);
       }},
      {"History Logs", MenuCommand("ools1|Logs1", InTheLog)},
      {"Add Names", MenuCommand("AddRemoveNames1|Add1", AddAName)},
      {"Edit Names", MenuCommand("AddRemoveNames1|EditNames1", RenameAName)},
      {"Event Titles", MenuCommand("ools1|EventList1")},
      {"Show A Selected Dept Only", MenuCommand("Views1|ShowThisDept1")},
      {"Show All Departments !", MenuCommand("Views1|ShowAllDepartments1")},
      {"Change Screen Colors", MenuCommand("Views1|ChangeScreenColors1")},
      {"Quick List Report", MenuCommand("ools1|QuickListReport1")},
      {"Fix My Program", MenuCommand("ools1|FixMyProgram1")},
      {"Relocating the folder", MenuCommand("HowDoI1|Relocatingthefolder1")},
      {"About", MenuCommand("HowDoI1|About2")},
      {"Using the program",
       [](TfrmSummary* F) {
         TGuiDriver::ClickMenu(TGuiDriver::FindMenuItem(F->MainMenu1, "HowDoI1|Usingtheprogram1"));
         TGuiDriver::Click(F->Button1);
       }},
      {"Everyone In to Gone For The Day", MenuCommand("ools1|CheckEveryoneOut1")},
      {"Everyone Gone For The Day to In", MenuCommand("ools1|SignEveryoneCurrentlyGoneForTheDayBackIn1")},
      {"Remove Name", MenuCommand("AddRemoveNames1|Delete1")},
  };
}

// The commands that open a window on the board's rows or write them: they wait while a change is
// kept in the board's row or the folder cannot be reached, and say why.
bool WaitsForTheBoard(const std::string& Command) {
  for (const char* C : {"Add Names", "Edit Names", "Quick List Report", "Everyone In to Gone For The Day",
                        "Everyone Gone For The Day to In", "Remove Name"})
    if (Command == C) return true;
  return false;
}

// Answers every box: Yes to a question, OK to the rest, and no file or printer; counts the boxes
// whose text has Text.
std::function<std::optional<TDialogAnswer>(const TDialogRequest&)> AnswerEveryBox(const std::string& Text,
                                                                                     int& Told) {
  return [&Told, Text](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
    if (R.Text.find(Text) != std::string::npos) ++Told;
    TDialogAnswer A;
    const auto Offers = [&](Integer B) { return std::find(R.Buttons.begin(), R.Buttons.end(), B) != R.Buttons.end(); };
    A.Result = Offers(mrYes) ? mrYes : Offers(mrOk) || R.Buttons.empty() ? mrOk : mrCancel;
    if (R.Kind == dkSaveFile || R.Kind == dkOpenFile || R.Kind == dkPrint) A.Result = mrCancel;
    return A;
  };
}

// A note the full disk refuses is kept; then every other command of the receptionist. None lets the
// refusal end the program or loses the note; a command that needs the note saved first waits and
// says so in one box, the others run without a word of the disk; the note is written once the
// disk has room.
TEST_F(MainBoardTest, ANoteTheFullDiskRefusesStaysKeptWhicheverCommandRuns) {
  AddNumberedPeople(30);
  // A folder whose history no program has opened yet: its lock file is made at the first open,
  // which the full disk refuses.
  for (const auto& E : fs::directory_iterator(Dir))
    if (E.path().extension() == ".net") fs::remove(E.path());
  const std::shared_ptr<TDiskSpace> Space = StartBoardOnAFillingDisk();
  ASSERT_FALSE(fs::exists(Dir + "/EventLog.net"));
  Form = frmSummary;
  const std::string Note = "Back at three, call my mobile";
  ASSERT_NO_FATAL_FAILURE(TypeANote(Form, "Person 105", Note));
  Space->Fill();
  int Told = 0;
  Dialogs->Driver = AnswerEveryBox("disk is full", Told);
  TGuiDriver::Advance(5500);
  ASSERT_EQ(Told, 1) << Dialogs->TranscriptText();
  for (const TCursorMove& M : ReceptionistCommands()) {
    SCOPED_TRACE(M.What);
    const int Before = Told;
    M.Do(Form);
    TGuiDriver::WaitIdle();
    ASSERT_FALSE(Application->Terminated()) << Dialogs->TranscriptText();
    ASSERT_TRUE(Application->ExceptionLog.empty()) << Application->ExceptionLog.front();
    // History Logs and Event Titles cannot make their table's lock file (the folder's first open of
    // the history; the event titles' after History Logs closed its database): each says so once
    // and does not open.
    const bool OpensATable = M.What == std::string("History Logs") || M.What == std::string("Event Titles");
    EXPECT_EQ(Told - Before, WaitsForTheBoard(M.What) || OpensATable ? 1 : 0) << Dialogs->TranscriptText();
    EXPECT_EQ(Waiting("Person 105"), Note);
    EXPECT_TRUE(Form->Timer2->Enabled());
  }
  Space->Free();
  TGuiDriver::Advance(5500);
  EXPECT_EQ(Board()->State(), dsBrowse);
  TFolderTable Stored(Dir, "Abrelo.dat");
  ASSERT_TRUE(Stored.T.Locate("EmpName", Variant(std::string("Person 105")), TLocateOptions{}));
  EXPECT_EQ(Stored.T.FieldByName("Job_Site")->AsString(), Note);
  Dialogs->Driver = nullptr;
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// Exit with a note the full disk refuses: the program asks before it ends and loses the note. No
// keeps the program and the note, saved once the disk has room; after that Exit asks nothing.
TEST_F(MainBoardTest, ExitWithANoteTheFullDiskRefusesAsksBeforeTheNoteIsLost) {
  AddNumberedPeople(5);
  const std::shared_ptr<TDiskSpace> Space = StartBoardOnAFillingDisk();
  Form = frmSummary;
  const std::string Note = "Back at three";
  ASSERT_NO_FATAL_FAILURE(TypeANote(Form, "Person 102", Note));
  Space->Fill();
  Dialogs->Expect("The change could not be saved; it is kept*disk is full*", mrOk);
  TGuiDriver::Advance(5500);
  Dialogs->Expect("The change on the board could not be saved*disk is full*Close the program anyway?*", mrNo);
  ClickMenu("Exit1");
  ASSERT_FALSE(Application->Terminated());
  EXPECT_EQ(Waiting("Person 102"), Note);
  EXPECT_TRUE(Form->Timer2->Enabled());
  EXPECT_TRUE(Form->Timer1->Enabled());
  Space->Free();
  TGuiDriver::Advance(5500);
  TFolderTable Stored(Dir, "Abrelo.dat");
  ASSERT_TRUE(Stored.T.Locate("EmpName", Variant(std::string("Person 102")), TLocateOptions{}));
  EXPECT_EQ(Stored.T.FieldByName("Job_Site")->AsString(), Note);
  ClickMenu("Exit1");
  EXPECT_TRUE(Application->Terminated());
  ExpectNoSurprises();
}

// The folder renamed away; then every other command of the receptionist. None ends the program, a
// command that writes the board or opens a window on its rows says in one box that the folder
// cannot be reached, the others at most once, and the board reads on when the folder is back.
TEST_F(MainBoardTest, AFolderThatCannotBeReachedEndsNoCommand) {
  AddNumberedPeople(30);
  StartBoard();
  Select("Person 105");
  const std::string Away = Dir + ".away";
  int Told = 0;
  Dialogs->Driver = AnswerEveryBox("The in/out program folder cannot be reached", Told);
  // The folder goes while Add Names is open: the name accepted is not added, and the box says why.
  MenuCommand("AddRemoveNames1|Add1", [&](TCustomForm* W) {
    if (!dynamic_cast<TfrmNewUser*>(W)) return;
    fs::rename(Dir, Away);
    AddAName(W);
  })(Form);
  ASSERT_FALSE(Application->Terminated()) << Dialogs->TranscriptText();
  ASSERT_TRUE(Application->ExceptionLog.empty()) << Application->ExceptionLog.front();
  ASSERT_NE(Dialogs->TranscriptText().find("cannot be reached (Abrelo.dat)"), std::string::npos)
      << Dialogs->TranscriptText();
  for (const TCursorMove& M : ReceptionistCommands()) {
    SCOPED_TRACE(M.What);
    const int Before = Told;
    M.Do(Form);
    TGuiDriver::WaitIdle();
    ASSERT_FALSE(Application->Terminated()) << Dialogs->TranscriptText();
    ASSERT_TRUE(Application->ExceptionLog.empty()) << Application->ExceptionLog.front();
    EXPECT_LE(Told - Before, 1) << Dialogs->TranscriptText();
    if (WaitsForTheBoard(M.What)) {
      EXPECT_EQ(Told - Before, 1) << Dialogs->TranscriptText();
    }
  }
  fs::rename(Away, Dir);
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Board()->RecordCount(), 30);
  Dialogs->Driver = nullptr;
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The folder's edges met where no command of the board guards them: inside History Logs (the
// folder renamed away, its files refused for want of rights, its disk full, or its share lost
// while the log is open; then Export To Excel saved, Print Report, a name picked and Clear Filter), and F2 on a
// NOTES cell while the folder is away. None ends the program or the log window; each condition is
// told at most once in words that name it (never the engine's message alone), the board keeps its
// rows, and the log opens again once the condition cleared.
TEST_F(MainBoardTest, TheFolderEdgesInsideTheLogWindowOrOnANoteEndNothing) {
  AddNumberedPeople(30);
  {
    TFolderTable Stored(Dir, "Abrelo.dat");
    for (Stored.T.First(); !Stored.T.Eof(); Stored.T.Next()) {
      Stored.T.Edit();
      Stored.T.FieldByName("Job_Site")->SetAsString("A note of " + Stored.T.FieldByName("EmpName")->AsString());
      Stored.T.Post();
    }
  }
  const std::shared_ptr<TDiskSpace> Space = StartBoardOnAFillingDisk();
  Form = frmSummary;
  for (const char* Person : {"Person 101", "Person 102", "Person 103"}) {
    Select(Person);
    Form->ChangeStatus("Lunch");
  }
  const std::string Away = Dir + ".away";
  const std::string Export = Dir + ".export.xlsx";
  std::vector<std::string> Boxes;
  Dialogs->Driver = [&](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
    TDialogAnswer A;
    const auto Offers = [&](Integer B) { return std::find(R.Buttons.begin(), R.Buttons.end(), B) != R.Buttons.end(); };
    A.Result = Offers(mrYes) ? mrYes : Offers(mrOk) || R.Buttons.empty() ? mrOk : mrCancel;
    if (R.Kind == dkSaveFile) {
      A.Result = mrOk;
      A.Value = Export;
    } else if (R.Kind == dkOpenFile || R.Kind == dkPrint) {
      A.Result = mrCancel;
    } else {
      Boxes.push_back(R.Text);
    }
    return A;
  };
  struct TCondition {
    const char* What;
    std::function<void()> Make, Clear;
    std::string Told;
  };
  const TCondition Conditions[] = {
      {"the folder renamed away", [&] { fs::rename(Dir, Away); }, [&] { fs::rename(Away, Dir); },
       "The in/out program folder cannot be reached"},
      {"no rights to write",
       [&] {
         Space->Errno = EACCES;
         Space->RefuseWriteOpens = true;
         Space->Fill();
       },
       [&] {
         Space->Free();
         Space->RefuseWriteOpens = false;
         Space->Errno = ENOSPC;
       },
       "You have no rights to write in the in/out program folder"},
      {"the disk full", [&] { Space->Fill(); }, [&] { Space->Free(); },
       "The disk that holds the in/out program folder is full"},
      {"the share lost", [] { DropShare(EIO); }, [] { DropShare(0); },
       "The in/out program folder cannot be reached"},
  };
  // Each command the person gives in the window says the condition at most once (Said: how many
  // commands the step gives).
  struct TInTheLog {
    const char* What;
    std::function<void(TfrmLogForm*)> Do;
    int Said = 1;
  };
  const TInTheLog Commands[] = {
      {"Export To Excel", [](TfrmLogForm* W) { TGuiDriver::ClickMenu(W->ExportToExcel1); }},
      {"Print Report",
       [](TfrmLogForm* W) {
         TGuiDriver::ClickMenu(W->PrintReport1);
         for (TOlmViewer* V : OpenViewers()) V->Close();
       }},
      {"a name picked and Clear Filter",
       [](TfrmLogForm* W) {
         if (W->cbxEmp->Items()->Count() > 0) {
           W->cbxEmp->SetItemIndex(0);
           W->cbxEmpChange(W->cbxEmp);
         }
         TGuiDriver::ClickMenu(W->ResetList1);
       },
       2},
  };
  // A menu item or a key as the window system delivers it: what escapes goes to the application's
  // handler.
  const auto AsDelivered = [](const std::function<void()>& Do) {
    try {
      Do();
    } catch (...) {
      Application->HandleException(nullptr);
    }
  };
  // The boxes since First: at most one names the condition, and none is the engine's message alone.
  const auto ExpectToldInWords = [&](size_t First, const TCondition& C, int Said = 1) {
    int Named = 0;
    for (size_t I = First; I < Boxes.size(); ++I) {
      if (Boxes[I].find(C.Told) != std::string::npos) ++Named;
      for (const char* Raw : {"Fetching record:", "Reading blob:", "Opening table", "Error in login"})
        EXPECT_NE(Boxes[I].rfind(Raw, 0), 0u) << Boxes[I];
    }
    EXPECT_LE(Named, Said) << Dialogs->TranscriptText();
  };
  for (const TCondition& C : Conditions) {
    for (const TInTheLog& Command : Commands) {
      // An export that can read the rows is written, and the program then ends as it must after
      // an export (to be started again): only the folder out of reach stops it.
      if (Command.What == std::string("Export To Excel") && C.Told != Conditions[0].Told) continue;
      SCOPED_TRACE(std::string(C.What) + ", " + Command.What);
      const size_t First = Boxes.size();
      bool Inside = false;
      MenuCommand("ools1|Logs1", [&](TCustomForm* F) {
        auto* W = dynamic_cast<TfrmLogForm*>(F);
        if (!W || Inside) return;
        Inside = true;
        C.Make();
        AsDelivered([&] { Command.Do(W); });
        ASSERT_FALSE(Application->Terminated()) << Dialogs->TranscriptText();
        EXPECT_FALSE(TGuiDriver::ModalStack().empty());
      })(Form);
      C.Clear();
      ASSERT_TRUE(Inside) << Dialogs->TranscriptText();
      ASSERT_FALSE(Application->Terminated()) << Dialogs->TranscriptText();
      ExpectToldInWords(First, C, Command.Said);
      EXPECT_EQ(Board()->State(), dsBrowse);
      EXPECT_EQ(Board()->RecordCount(), 30);
      // The board reads the folder again: a condition met later is told again.
      TGuiDriver::Advance(15500);
    }
    // F2 on a NOTES cell: the note opens, or the condition is told, and the program goes on.
    SCOPED_TRACE(std::string(C.What) + ", F2 on a note");
    const size_t First = Boxes.size();
    Select("Person 110");
    C.Make();
    AsDelivered([&] { TGuiDriver::Wheel(Form->theGrid, -360); });
    Form->theGrid->SetFocus();
    Form->theGrid->SelectDataColumn(4);
    Form->theGrid->OnMemoOpen = [&](TxqDBGrid*, TxqMemoDialog* D) {
      D->OnInitDialog = [&](TxqMemoDlg* Dlg) { TGuiDriver::RunInLoop([Dlg] { TGuiDriver::Click(Dlg->CancelButton); }); };
    };
    AsDelivered([&] { Form->theGrid->Perform(WM_KEYDOWN, VK_F2, 0); });
    TGuiDriver::WaitIdle();
    Form->theGrid->OnMemoOpen = nullptr;
    C.Clear();
    ASSERT_FALSE(Application->Terminated()) << Dialogs->TranscriptText();
    ExpectToldInWords(First, C);
    TGuiDriver::Advance(15500);
    EXPECT_EQ(Board()->RecordCount(), 30);
  }
  Dialogs->Driver = nullptr;
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
  fs::remove(Export);
}

// What reaches the application's handler from a command: a condition of the folder's edges is
// told once in words and ends nothing, a note kept in the board's row staying kept; an error
// nobody foresaw ends the program with exit status 1 (a script or the desktop session sees that
// it failed), and the kept note it cannot save is kept for the next start, as at any other end.
TEST_F(MainBoardTest, OnlyAnUnforeseenErrorEndsTheBoardAndThenWithAFailingStatus) {
  AddNumberedPeople(5);
  const std::shared_ptr<TDiskSpace> Space = StartBoardOnAFillingDisk();
  Form = frmSummary;
  ASSERT_NO_FATAL_FAILURE(TypeANote(Form, "Person 102", "Back at three"));
  Space->Fill();
  Dialogs->Expect("The change could not be saved; it is kept*disk is full*", mrOk);
  TGuiDriver::Advance(5500);
  const auto Escapes = [](const std::function<void()>& Throw) {
    try {
      Throw();
    } catch (...) {
      Application->HandleException(nullptr);
    }
  };
  struct TForeseen {
    const char* What;
    SmallInt Condition;
    const char* Told;
  };
  const TForeseen Foreseen[] = {
      {"the folder out of reach", 15, "The in/out program folder cannot be reached*Opening table: somewhere*"},
      {"no rights to write", 163, "You have no rights to write in the in/out program folder*Opening table: somewhere*"},
  };
  for (const TForeseen& F : Foreseen) {
    SCOPED_TRACE(F.What);
    EVexmarDBError E(VmxCode::EngineError, -106, "Opening table: somewhere", {});
    E.FolderCondition = F.Condition;
    Dialogs->Expect(F.Told, mrOk);
    Escapes([&] { throw E; });
    Escapes([&] { throw E; });  // told once
    ASSERT_FALSE(Application->Terminated()) << Dialogs->TranscriptText();
    EXPECT_EQ(Waiting("Person 102"), "Back at three");
  }
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  Dialogs->Expect("Something nobody foresaw", mrOk);
  Escapes([] { throw Exception("Something nobody foresaw"); });
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(Application->ExitCode, 1);
  TIniFile Kept(ResolveIniFileName(KeptChangesFileName));
  EXPECT_NE(Kept.ReadString(GetCurrentDir(), "Typed.Job_Site", ""), "");
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// Remove Name and Event Titles the folder refuses (its disk full, no rights to write it): each
// says the cause in one box, not that the database is busy or that the events table cannot be
// connected to, opens no empty window, and changes nothing.
TEST_F(MainBoardTest, RemoveNameAndEventTitlesTheFolderRefusesSayWhy) {
  AddNumberedPeople(5);
  const std::shared_ptr<TDiskSpace> Space = StartBoardOnAFillingDisk();
  Form = frmSummary;
  // History Logs lets its connection go when it closes: Event Titles connects again, which
  // writes the event titles' lock file.
  MenuCommand("ools1|Logs1")(Form);
  const struct {
    const char* What;
    int Errno;
    const char* Told;
  } Conditions[] = {{"the disk full", ENOSPC, "The disk that holds the in/out program folder is full*"},
                    {"no rights to write", EACCES, "You have no rights to write in the in/out program folder*"}};
  for (const auto& C : Conditions) {
    SCOPED_TRACE(C.What);
    Space->Errno = C.Errno;
    Space->RefuseWriteOpens = C.Errno == EACCES;
    Space->Fill();
    Select("Person 102");
    Dialogs->Expect("Completely remove Person 102 ?", mrYes).Expect(C.Told, mrOk);
    ClickMenu("AddRemoveNames1|Delete1");
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_TRUE(Board()->Locate("EmpName", Variant(std::string("Person 102")), TLocateOptions{}));
    bool Opened = false;
    TGuiDriver::RunInLoop([&] {
      if (TGuiDriver::ModalStack().empty()) return;
      Opened = true;
      TGuiDriver::ModalStack().back()->Close();
    });
    Dialogs->Expect("Please do not modify or change events*", mrOk).Expect(C.Told, mrOk);
    ClickMenu("ools1|EventList1");
    EXPECT_FALSE(Opened);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    ASSERT_FALSE(Application->Terminated()) << Dialogs->TranscriptText();
    Space->Free();
    Space->RefuseWriteOpens = false;
  }
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// History Logs with the folder gone, renamed away on its disk or moved to another disk (copied
// there and deleted, so that the program's working folder is gone), or its share lost: it does not open on the
// history wherever the folder went, says once that the folder cannot be reached, and the board
// keeps its rows and the program; once the folder is back the log opens on it again.
TEST_F(MainBoardTest, HistoryLogsWithTheFolderGoneSaysSoAndOpensOnceItIsBack) {
  enum TGone { Renamed, ToAnotherDisk, ShareLost };
  const struct {
    const char* What;
    TGone How;
  } Cases[] = {{"renamed away", Renamed},
               {"moved to another disk", ToAnotherDisk},
               {"renamed away after it came back", Renamed},
               {"its share lost", ShareLost}};
  AddNumberedPeople(30);
  StartBoard();
  Select("Person 105");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Away = Dir + ".away";
    if (C.How == ToAnotherDisk) {
      fs::copy(Dir, Away, fs::copy_options::recursive);
      fs::remove_all(Dir);
    } else if (C.How == Renamed) {
      fs::rename(Dir, Away);
    } else {
      DropShare(EIO);
    }
    int Told = 0, LogsOpened = 0;
    const size_t Boxes = Dialogs->Transcript().size();
    Dialogs->Driver = AnswerEveryBox("The in/out program folder cannot be reached", Told);
    MenuCommand("ools1|Logs1", [&](TCustomForm* W) {
      if (dynamic_cast<TfrmLogForm*>(W)) ++LogsOpened;
    })(Form);
    ASSERT_FALSE(Application->Terminated()) << Dialogs->TranscriptText();
    ASSERT_TRUE(Application->ExceptionLog.empty()) << Application->ExceptionLog.front();
    EXPECT_EQ(LogsOpened, 0);
    EXPECT_EQ(Told, 1) << Dialogs->TranscriptText();
    EXPECT_EQ(Dialogs->Transcript().size(), Boxes + 1) << Dialogs->TranscriptText();
    EXPECT_EQ(Board()->RecordCount(), 30);
    EXPECT_EQ(Field("EmpName"), "Person 105");
    if (C.How == ToAnotherDisk) {
      fs::copy(Away, Dir, fs::copy_options::recursive);
      fs::remove_all(Away);
    } else if (C.How == Renamed) {
      fs::rename(Away, Dir);
    } else {
      DropShare(0);
    }
    TGuiDriver::Advance(15500);
    MenuCommand("ools1|Logs1", [&](TCustomForm* W) {
      if (dynamic_cast<TfrmLogForm*>(W)) ++LogsOpened;
    })(Form);
    EXPECT_EQ(LogsOpened, 1) << Dialogs->TranscriptText();
    EXPECT_EQ(Told, 1) << Dialogs->TranscriptText();
    EXPECT_EQ(Board()->RecordCount(), 30);
    Dialogs->Driver = nullptr;
    EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
  }
}

// In the search window, the first letters of the numbered people typed: the search looks for them.
void TypeAName(TCustomForm* W) {
  if (auto* S = dynamic_cast<TfrmSearch*>(W)) {
    S->xqIncrementalSearch1->SetFocus();
    TGuiDriver::TypeText("per");
    TGuiDriver::Advance(500);
  }
}

// The board's windows that read the folder, each given while the folder's share is lost (every
// call fails, whichever errno the share answers with): History Logs, Search (a name typed), Event
// Titles and the Quick List Report each say in one box that the folder cannot be reached, by the
// failure's code, open no window on rows they could not read, and leave the board its rows and
// the program; once the share is back the board reads on without a word.
TEST_F(MainBoardTest, TheWindowsThatReadTheFolderSayOnceThatItCannotBeReachedWhileTheShareIsLost) {
  AddNumberedPeople(30);
  StartBoard();
  Select("Person 105");
  const struct {
    const char* What;
    std::function<void(TfrmSummary*)> Do;
    // The window the command opens on rows it read (none when it reads them only once open).
    bool OpensOnRows;
  } Commands[] = {
      {"History Logs", MenuCommand("ools1|Logs1"), true},
      {"Search", MenuCommand("Search1", TypeAName), false},
      {"Event Titles", MenuCommand("ools1|EventList1"), true},
      {"Quick List Report", MenuCommand("ools1|QuickListReport1"), true},
  };
  for (const testsupport::TShareErrno& Lost : testsupport::ShareLostErrnos) {
    for (const auto& C : Commands) {
      SCOPED_TRACE(std::string(C.What) + ", " + Lost.Name);
      int Told = 0;
      std::vector<std::string> Opened;
      const size_t Boxes = Dialogs->Transcript().size();
      Dialogs->Driver = AnswerEveryBox("The in/out program folder cannot be reached", Told);
      TGuiDriver::RunInLoop([&] {
        if (!TGuiDriver::ModalStack().empty()) Opened.push_back(TGuiDriver::ModalStack().back()->Name());
      });
      {
        // Back whatever the command does, before anything else looks at the folder.
        const struct TBackAfter {
          ~TBackAfter() { DropShare(0); }
        } Back;
        DropShare(Lost.Errno);
        C.Do(Form);
      }
      ASSERT_FALSE(Application->Terminated()) << Dialogs->TranscriptText();
      ASSERT_TRUE(Application->ExceptionLog.empty()) << Application->ExceptionLog.front();
      EXPECT_EQ(Told, 1) << Dialogs->TranscriptText();
      // Event Titles' own advice comes before it looks at the folder.
      const size_t Advice = C.What == std::string("Event Titles") ? 1 : 0;
      EXPECT_EQ(Dialogs->Transcript().size(), Boxes + Advice + 1) << Dialogs->TranscriptText();
      if (C.OpensOnRows) {
        EXPECT_TRUE(Opened.empty()) << ::testing::PrintToString(Opened);
      }
      EXPECT_TRUE(OpenViewers().empty());
      EXPECT_EQ(Board()->RecordCount(), 30);
      EXPECT_EQ(Field("EmpName"), "Person 105");
      // The share is back: the board reads on, and says nothing more.
      TGuiDriver::Advance(15500);
      EXPECT_EQ(Told, 1) << Dialogs->TranscriptText();
      Dialogs->Driver = nullptr;
    }
  }
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// History Logs given while the share drops at any one of its calls (down from that call on): the
// board keeps its tables and rows, deletes no index file, and once the share is back it reads on.
TEST_F(MainBoardTest, HistoryLogsWithTheShareLostAtAnyCallLeavesTheBoardAndTheIndexes) {
  AddNumberedPeople(30);
  StartBoard();
  Select("Person 105");
  testsupport::TShareBack Back;
  const auto Logs = [&] { HistoryLogsClosedAtOnce(Form); };
  DropShareAfterCalls(EIO, ~UInt64(0));
  Logs();
  const UInt64 Calls = CallsSinceShareArmed();
  DropShare(0);
  ASSERT_GT(Calls, 0u);
  int Told = 0;
  Dialogs->Driver = AnswerEveryBox("The in/out program folder cannot be reached", Told);
  for (UInt64 N = 0; N < Calls && !HasFailure(); ++N) {
    SCOPED_TRACE("the share lost at call " + std::to_string(N + 1) + " of " + std::to_string(Calls));
    const size_t Boxes = Dialogs->Transcript().size();
    DropShareAfterCalls(N % 2 ? ESTALE : EIO, N);
    Logs();
    DropShare(0);
    ASSERT_FALSE(Application->Terminated()) << Dialogs->TranscriptText();
    EXPECT_LE(Dialogs->Transcript().size(), Boxes + 1) << Dialogs->TranscriptText();
    for (const char* Index : {"Logonidx.ind", "Outidx.ind", "Inidx.ind"})
      EXPECT_TRUE(fs::exists(Index)) << Index;
    TGuiDriver::Advance(15500);
    ASSERT_TRUE(Board()->Active()) << Dialogs->TranscriptText();
    EXPECT_EQ(Board()->RecordCount(), 30);
    EXPECT_EQ(Field("EmpName"), "Person 105");
  }
  Dialogs->Driver = nullptr;
  EXPECT_EQ(static_cast<size_t>(Told), Dialogs->Transcript().size()) << Dialogs->TranscriptText();
  ExpectNoSurprises();
}

// The same with a history index truly missing: the log's repair closes the board's tables, rebuilds
// the index and opens them again. The share lost at any call of it, the reopen included, leaves the
// board reading all its rows again at the first refresh once the share is back, and the index
// rebuilt by the next log.
TEST_F(MainBoardTest, TheIndexRepairWithTheShareLostAtAnyCallGivesTheBoardBackOnceTheShareIs) {
  AddNumberedPeople(30);
  StartBoard();
  Select("Person 105");
  testsupport::TShareBack Back;
  const auto Logs = [&] { HistoryLogsClosedAtOnce(Form); };
  fs::remove("Outidx.ind");
  DropShareAfterCalls(EIO, ~UInt64(0));
  Logs();
  const UInt64 Calls = CallsSinceShareArmed();
  DropShare(0);
  ASSERT_TRUE(fs::exists("Outidx.ind"));
  int Told = 0;
  Dialogs->Driver = AnswerEveryBox("The in/out program folder cannot be reached", Told);
  for (UInt64 N = 0; N < Calls && !HasFailure(); ++N) {
    SCOPED_TRACE("the share lost at call " + std::to_string(N + 1) + " of " + std::to_string(Calls));
    const size_t Boxes = Dialogs->Transcript().size();
    fs::remove("Outidx.ind");
    DropShareAfterCalls(N % 2 ? ESTALE : EIO, N);
    Logs();
    // The calls after the repair (the log window's) are the test above's.
    const bool RepairedBeforeTheDrop = Board()->Active() && fs::exists("Outidx.ind");
    TGuiDriver::Advance(15500);
    DropShare(0);
    ASSERT_FALSE(Application->Terminated()) << Dialogs->TranscriptText();
    EXPECT_LE(Dialogs->Transcript().size(), Boxes + 1) << Dialogs->TranscriptText();
    TGuiDriver::Advance(15500);
    ASSERT_TRUE(Board()->Active()) << Dialogs->TranscriptText();
    EXPECT_EQ(Board()->RecordCount(), 30);
    if (RepairedBeforeTheDrop) break;
  }
  Logs();
  EXPECT_TRUE(fs::exists("Outidx.ind"));
  Dialogs->Driver = nullptr;
  EXPECT_EQ(static_cast<size_t>(Told), Dialogs->Transcript().size()) << Dialogs->TranscriptText();
  ExpectNoSurprises();
}

// With the share still down after the board told it (a search met it first), each command the
// person picks says again in one box why it cannot be done: a command that shows nothing says why.
TEST_F(MainBoardTest, EachCommandPickedWhileTheShareStaysDownSaysWhy) {
  AddNumberedPeople(30);
  StartBoard();
  Select("Person 105");
  int Told = 0;
  Dialogs->Driver = AnswerEveryBox("The in/out program folder cannot be reached", Told);
  const struct TBackAfter {
    ~TBackAfter() { DropShare(0); }
  } Back;
  DropShare(EIO);
  MenuCommand("Search1", TypeAName)(Form);
  ASSERT_EQ(Told, 1) << Dialogs->TranscriptText();
  const struct {
    const char* What;
    std::function<void(TfrmSummary*)> Do;
  } Commands[] = {
      {"History Logs", MenuCommand("ools1|Logs1")},
      {"Event Titles", MenuCommand("ools1|EventList1")},
      {"Quick List Report", MenuCommand("ools1|QuickListReport1")},
  };
  for (const auto& C : Commands) {
    SCOPED_TRACE(C.What);
    const int Before = Told;
    C.Do(Form);
    ASSERT_FALSE(Application->Terminated()) << Dialogs->TranscriptText();
    EXPECT_EQ(Told, Before + 1) << Dialogs->TranscriptText();
    EXPECT_EQ(Board()->RecordCount(), 30);
  }
  DropShare(0);
  TGuiDriver::Advance(15500);
  Dialogs->Driver = nullptr;
  ExpectNoSurprises();
}

}  // namespace

// Another program removes the person the board stands on, or checks in the out person it stands on
// in the Show Out Only view: at the next refresh the board stands on the next person of its own
// order (the previous one at the end), not on the table's last person nor back on the first row. A
// status change started on a removed person before the refresh says once that another program
// removed them, and changes nobody.
TEST_F(MainBoardTest, APersonGoneElsewhereLeavesTheBoardOnTheNextPersonOfItsOrder) {
  // Forty people in name order (the table's last is also the last by name), every third out; a
  // few more added afterwards, whose records come last but whose names sort in the middle.
  std::vector<TPerson> People;
  for (Integer i = 0; i < 40; ++i)
    People.push_back({"Person " + std::to_string(100 + i), i % 3 == 0 ? "Lunch" : "In", "Sales"});
  People.push_back({"Person 120b", "In", "Sales"});
  People.push_back({"Person 124b", "Lunch", "Sales"});
  AddPeople(People);
  StartBoard();
  TFolderTable Other(Dir, "Abrelo.dat");
  const auto Remove = [&](const std::string& Name) {
    ASSERT_TRUE(Other.T.Locate("EmpName", Variant(Name), TLocateOptions{})) << Name;
    Other.T.Delete();
  };
  const auto SetStatus = [&](const std::string& Name, const std::string& Status) {
    ASSERT_TRUE(Other.T.Locate("EmpName", Variant(Name), TLocateOptions{})) << Name;
    Other.T.Edit();
    Other.T.FieldByName("Situation")->SetAsString(Status);
    Other.T.Post();
  };

  // Removed at the refresh: the next person by name, whatever moved into the record's place.
  Select("Person 120");
  Remove("Person 120");
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Field("EmpName"), "Person 120b");
  Remove("Person 120b");
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Field("EmpName"), "Person 121");
  Select("Person 139");
  Remove("Person 139");
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Field("EmpName"), "Person 138");

  // Removed before the status change: one box, nobody changed, the board on the next person.
  Select("Person 122");
  Remove("Person 122");
  Dialogs->Expect("Person 122 was removed from the board by another program.*", mrOk);
  ClickMenu("ChangeStatus1|InMeeting1");
  EXPECT_EQ(Dialogs->Transcript().size(), 1u) << Dialogs->TranscriptText();
  EXPECT_EQ(Field("EmpName"), "Person 123");
  for (const THistoryRow& R : HistoryRows(dm1->eventlogTblEventLog1)) ADD_FAILURE() << R.Logon << " changed";
  Select("Person 138");
  EXPECT_EQ(Field("Situation"), "In");

  // Show Out Only: the person checked in elsewhere leaves the view, the board goes to the next out.
  ClickMenu("Views1|WhosNotIn1");
  Select("Person 124");
  SetStatus("Person 124", "In");
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Field("EmpName"), "Person 124b");
  SetStatus("Person 124b", "In");
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Field("EmpName"), "Person 127");
  ExpectNoSurprises();
}

// In the Show Out Only view another program removes the out person the board stands on, and the
// table's last record, a person who is in and sorts before everyone, moves into the removed
// record's place: at the refresh the board stands on the next out person after the removed one,
// not on the out person after the one who moved in, and a status chosen there goes to that person.
TEST_F(MainBoardTest, APersonRemovedElsewhereInTheOutOnlyViewLeavesTheBoardOnTheNextOutPerson) {
  std::vector<TPerson> People;
  for (Integer i = 0; i < 30; ++i)
    People.push_back({"Person " + std::to_string(100 + i), i % 3 == 0 ? "Lunch" : "In", "Sales"});
  People.push_back({"Person 000", "In", "Sales"});
  AddPeople(People);
  StartBoard();
  TFolderTable Other(Dir, "Abrelo.dat");
  ClickMenu("Views1|WhosNotIn1");
  Select("Person 115");
  ASSERT_EQ(Field("EmpName"), "Person 115");
  ASSERT_TRUE(Other.T.Locate("EmpName", Variant("Person 115"), TLocateOptions{}));
  Other.T.Delete();
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Field("EmpName"), "Person 118");

  // The status chosen now goes to the person shown, and to nobody else.
  ClickMenu("ChangeStatus1|InMeeting1");
  Other.T.Refresh();
  for (Other.T.First(); !Other.T.Eof(); Other.T.Next()) {
    const std::string Name = Other.T.FieldByName("EmpName")->AsString();
    const Integer i = Name == "Person 000" ? 1 : std::stoi(Name.substr(7)) - 100;
    const std::string Expected = Name == "Person 118" ? "In Meeting" : i % 3 == 0 ? "Lunch" : "In";
    EXPECT_EQ(Other.T.FieldByName("Situation")->AsString(), Expected) << Name;
  }
  ExpectNoSurprises();
}

// The folder renamed away under the running board: the rows last read stay, the user is told once
// whatever the number of refreshes meanwhile, and once the folder is back the board reads on from
// the person it stood on.
TEST_F(MainBoardTest, AFolderThatCannotBeReachedKeepsTheRowsAndIsToldOnce) {
  AddNumberedPeople(40);
  StartBoard();
  Select("Person 120");
  const std::string Away = Dir + ".away";
  fs::rename(Dir, Away);
  Dialogs->Expect("The in/out program folder cannot be reached*The folder*cannot be reached (Abrelo.dat)*", mrOk);
  for (int Turn = 0; Turn < 3; ++Turn) TGuiDriver::Advance(15500);
  EXPECT_EQ(Dialogs->Transcript().size(), 1u) << Dialogs->TranscriptText();
  EXPECT_EQ(Board()->RecordCount(), 40);
  EXPECT_EQ(Field("EmpName"), "Person 120");
  // A change meanwhile is told in one box, without the advice to repair what is not damaged; the
  // person is still In, and the board asks no return time of them (the cursor stays on the name).
  Dialogs->Expect("The in/out program folder cannot be reached*could not be written*Abrelo.dat*", mrOk);
  ClickMenu("ChangeStatus1|Lunch1");
  EXPECT_EQ(Dialogs->Transcript().size(), 2u) << Dialogs->TranscriptText();
  EXPECT_EQ(Field("EmpName"), "Person 120");
  EXPECT_EQ(Field("Situation"), "In");
  EXPECT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "EmpName");
  fs::rename(Away, Dir);
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Field("EmpName"), "Person 120");
  // Gone a second time: told again.
  fs::rename(Dir, Away);
  Dialogs->Expect("The in/out program folder cannot be reached*", mrOk);
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Dialogs->Transcript().size(), 3u) << Dialogs->TranscriptText();
  fs::rename(Away, Dir);
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Field("EmpName"), "Person 120");
  ExpectNoSurprises();
}

// The same with the folder's network share lost (its calls fail while the server or the link is
// down): the board's refresh keeps the rows last read and says once that the folder cannot be
// reached; once the share is back the board reads on from the person it stood on.
TEST_F(MainBoardTest, ALostShareKeepsTheRowsAndIsToldOnce) {
  AddNumberedPeople(40);
  StartBoard();
  Select("Person 120");
  for (const int Errno : {EIO, ESTALE, ETIMEDOUT}) {
    SCOPED_TRACE("errno " + std::to_string(Errno));
    DropShare(Errno);
    Dialogs->Expect("The in/out program folder cannot be reached*", mrOk);
    for (int Turn = 0; Turn < 3; ++Turn) TGuiDriver::Advance(15500);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(Board()->RecordCount(), 40);
    EXPECT_EQ(Field("EmpName"), "Person 120");
    DropShare(0);
    TGuiDriver::Advance(15500);
    EXPECT_EQ(Board()->RecordCount(), 40);
    EXPECT_EQ(Field("EmpName"), "Person 120");
  }
  EXPECT_EQ(Dialogs->Transcript().size(), 3u) << Dialogs->TranscriptText();
  ExpectNoSurprises();
}

// What the board last painted in each person's NOTES cell, by name, as the grid reads it for the
// paint: a cell the grid does not repaint keeps what it showed before.
class TPaintedNotes {
 public:
  explicit TPaintedNotes(TfrmSummary* Form) : FGrid(Form->theGrid), FBoard(dm1->mainTblAbrelo1) {
    for (Integer C = 0; C < FGrid->DataColumnCount(); ++C)
      if (TField* F = FGrid->GetColumnField(C); F && F->FieldName() == "Job_Site") FColumn = C;
    FChained = FGrid->OnCalcCellColors;
    FGrid->OnCalcCellColors = [this](TObject* S, TField* Fld, TGridDrawState St, bool H, TFont* AF, TBrush* AB) {
      if (Fld && Fld->FieldName() == "Job_Site") {
        std::string Text;
        FGrid->GetCellDisplayText(FColumn, Text);
        FShown[FBoard->FieldByName("EmpName")->AsString()] = Text;
      }
      if (FChained) FChained(S, Fld, St, H, AF, AB);
    };
  }
  ~TPaintedNotes() { FGrid->OnCalcCellColors = FChained; }
  std::string Of(const std::string& Name) {
    TGuiDriver::WaitIdle();
    const auto It = FShown.find(Name);
    return It == FShown.end() ? "(never painted)" : It->second;
  }

 private:
  TBoardGrid* FGrid;
  TVmxTable* FBoard;
  Integer FColumn = -1;
  TCalcCellColorsEvent FChained;
  std::map<std::string, std::string> FShown;
};

// Notes another program changes show at the board's next refresh: a note changed (its length the
// same, or another), one added to an empty cell, one removed; the cursor stays where it was. With
// the folder out of reach the notes cannot be read; the first refresh that reads the folder again
// shows them without a click.
TEST_F(MainBoardTest, NotesChangedElsewhereShowAtTheNextRefresh) {
  AddStaff();
  const auto SetNotes = [&](const std::map<std::string, std::string>& Notes) {
    TFolderTable Other(Dir, "Abrelo.dat");
    for (const auto& [Name, Note] : Notes) {
      ASSERT_TRUE(Other.T.Locate("EmpName", Variant(Name), TLocateOptions{})) << Name;
      Other.T.Edit();
      Other.T.FieldByName("Job_Site")->SetAsString(Note);
      Other.T.Post();
    }
  };
  SetNotes({{"Ann Peel", "At bank"}, {"Cy O'Neil", "Back at 3"}, {"Dee Stone", "Skiing"}});
  StartBoard();
  Select("Eve Lark");
  TPaintedNotes Painted(Form);
  Form->theGrid->Invalidate();
  EXPECT_EQ(Painted.Of("Ann Peel"), "At bank");
  SetNotes({{"Ann Peel", "At Bank"}, {"Cy O'Neil", "Back at 3 pm, call the Elm Street site first"},
            {"Dee Stone", ""}, {"Fay Moss", "Home early"}});
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Painted.Of("Ann Peel"), "At Bank");
  EXPECT_EQ(Painted.Of("Cy O'Neil"), "Back at 3 pm, call the Elm Street site first");
  EXPECT_EQ(Painted.Of("Dee Stone"), "");
  EXPECT_EQ(Painted.Of("Fay Moss"), "Home early");
  EXPECT_EQ(Field("EmpName"), "Eve Lark");

  const std::string Away = Dir + ".away";
  fs::rename(Dir, Away);
  Dialogs->Expect("The in/out program folder cannot be reached*", mrOk);
  TGuiDriver::Advance(15500);
  Form->theGrid->Invalidate();
  TGuiDriver::WaitIdle();
  fs::rename(Away, Dir);
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Painted.Of("Ann Peel"), "At Bank");
  EXPECT_EQ(Painted.Of("Cy O'Neil"), "Back at 3 pm, call the Elm Street site first");
  EXPECT_EQ(Painted.Of("Fay Moss"), "Home early");

  // The notes' file out of reach while the rows are read: the notes cannot be read and show as
  // "(Memo)"; the first refresh that reads them again shows them.
  const std::string Notes = Dir + "/Abrelo.mmo", NotesAway = Dir + "/Abrelo.mmo.away";
  fs::rename(Notes, NotesAway);
  TGuiDriver::Advance(15500);
  Form->theGrid->Invalidate();
  EXPECT_EQ(Painted.Of("Ann Peel"), "(Memo)");
  fs::rename(NotesAway, Notes);
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Painted.Of("Ann Peel"), "At Bank");
  EXPECT_EQ(Painted.Of("Cy O'Neil"), "Back at 3 pm, call the Elm Street site first");
  EXPECT_EQ(Painted.Of("Fay Moss"), "Home early");
  EXPECT_EQ(Field("EmpName"), "Eve Lark");
  ExpectNoSurprises();
}

// A note confirmed while the folder is out of reach cannot be put in the row: the box says that
// the note was not saved and why, the note opens again with what was typed (kept until it is
// saved or dropped), and it is saved once the folder is back.
TEST_F(MainBoardTest, ANoteConfirmedWithTheFolderGoneSaysItWasNotSavedAndWhy) {
  AddStaff();
  StartBoard();
  Form->theGrid->SetFocus();
  Select("Cy O'Neil");
  Form->theGrid->SelectDataColumn(4);
  TGuiDriver::WaitIdle();
  const std::string Away = Dir + ".away";
  fs::rename(Dir, Away);
  const std::string Note = "Back at three";
  std::vector<std::string> Offered;
  Form->theGrid->OnMemoOpen = [&](TxqDBGrid*, TxqMemoDialog* D) {
    D->OnInitDialog = [&](TxqMemoDlg* Dlg) {
      TGuiDriver::RunInLoop([&, Dlg] {
        Offered.push_back(Dlg->Memo->Text());
        if (Offered.size() == 1) {
          Dlg->Memo->SetFocus();
          TGuiDriver::TypeText(Note);
        } else if (Offered.size() == 2) {
          // The folder is back: OK saves the note kept in the box.
          fs::rename(Away, Dir);
        }
        TGuiDriver::Click(Offered.size() <= 2 ? Dlg->OKButton : Dlg->CancelButton);
      });
    };
  };
  Dialogs->Expect("The note was not saved. The in/out program folder cannot be reached*", mrOk);
  Form->theGrid->Perform(WM_KEYDOWN, VK_F2, 0);
  TGuiDriver::WaitIdle();
  Form->theGrid->OnMemoOpen = nullptr;
  EXPECT_EQ(Offered, (std::vector<std::string>{"", Note}));
  EXPECT_EQ(Dialogs->Transcript().size(), 1u) << Dialogs->TranscriptText();
  TGuiDriver::Advance(5500);
  TFolderTable Stored(Dir, "Abrelo.dat");
  ASSERT_TRUE(Stored.T.Locate("EmpName", Variant(std::string("Cy O'Neil")), TLocateOptions{}));
  EXPECT_EQ(Stored.T.FieldByName("Job_Site")->AsString(), Note);
  ExpectNoSurprises();
}

}  // namespace mainboard_test

namespace mainboard_test {
namespace {

// ---- typing across the refresh ---------------------------------------------------------------------


// A cell typed slowly: the board is not read again under the keys (the post comes 5 seconds after
// the last one), and the post and the refresh that come in a longer pause leave the editor with
// its text and caret on its person, so that the keys after the pause go on where the typing
// stopped. The return time (its drop-down, opened by the status change with "?" in it) and the
// phone (the grid's own editor).
TEST_F(MainBoardTest, ACellTypedSlowlyAcrossThePostAndTheRefreshIsStoredAsTyped) {
  AddStaff();
  StartBoard();
  struct TCase {
    const char *Person, *Field;
    std::string Before, After;
  };
  for (const TCase& C : {TCase{"Ann Peel", "Back_At", "4:4", "5 pm"}, TCase{"Cy O'Neil", "Cell_Phone", "555-", "0199"}}) {
    SCOPED_TRACE(C.Field);
    Form->theGrid->SetFocus();
    Select(C.Person);
    if (std::string(C.Field) == "Back_At")
      ClickMenu("ChangeStatus1|Lunch1");
    else
      Form->theGrid->SelectDataColumn(6);
    TGuiDriver::WaitIdle();
    ASSERT_EQ(Form->theGrid->GetSelectedField()->FieldName(), C.Field);
    TypeSlowly(C.Before, 3000);
    // A pause past the post and the refresh, then the rest.
    TGuiDriver::Advance(21000);
    EXPECT_EQ(StoredField(C.Person, C.Field), C.Before);
    TypeSlowly(C.After, 3000);
    TGuiDriver::Advance(5500);
    EXPECT_EQ(StoredField(C.Person, C.Field), C.Before + C.After);
  }
  ExpectNoSurprises();
}

// The return-time editor opened by a status change, "?" selected: Home, End and the arrows move in
// its text, and only Ctrl with them, or an arrow at the text's edge with nothing selected, moves
// the board's cursor. The time typed after End and Backspace is the person's return time, and the
// phone (the last column, where End went) stays as it was.
TEST_F(MainBoardTest, HomeEndAndTheArrowsMoveInTheOpenReturnTimeEditor) {
  AddStaff();
  StartBoard();
  Form->theGrid->SetFocus();
  Select("Ann Peel");
  ClickMenu("ChangeStatus1|Lunch1");
  TGuiDriver::WaitIdle();
  ASSERT_EQ(FindControl(GetFocus()), Form->luBackAt);
  struct TStep {
    Word Key;
    TShiftState Shift;
    const char* Column;  // the board's column after the key
    Integer Caret;       // the caret in the editor's text, while the editor keeps the keys
  };
  const TStep Steps[] = {{VK_END, {}, "Back_At", 1},  {VK_HOME, {}, "Back_At", 0}, {VK_RIGHT, {}, "Back_At", 1},
                         {VK_RIGHT, {}, "Return_Date", -1}, {VK_LEFT, {}, "Back_At", -1},
                         {VK_HOME, {}, "Back_At", 0}, {VK_LEFT, {}, "Situation", -1}};
  for (const TStep& S : Steps) {
    SCOPED_TRACE(std::to_string(&S - Steps));
    TGuiDriver::PressKey(S.Key, S.Shift);
    EXPECT_EQ(Form->theGrid->GetSelectedField()->FieldName(), S.Column);
    if (S.Caret < 0) continue;
    EXPECT_EQ(FindControl(GetFocus()), Form->luBackAt);
    EXPECT_EQ(Form->luBackAt->SelStart(), S.Caret);
    EXPECT_EQ(Form->luBackAt->SelLength(), 0);
  }
  // Back on the return time, entered with its text selected again.
  TGuiDriver::PressKey(VK_RIGHT);
  TGuiDriver::PressKey(VK_RIGHT);
  ASSERT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "Back_At");
  TGuiDriver::PressKey(VK_END);
  TGuiDriver::PressKey(VK_BACK);
  TGuiDriver::TypeText("3:00 pm");
  TGuiDriver::Advance(5500);
  EXPECT_EQ(StoredField("Ann Peel", "Back_At"), "3:00 pm");
  EXPECT_EQ(StoredField("Ann Peel", "Cell_Phone"), "");
  ExpectNoSurprises();
}

// Every open cell editor of the board keeps Ctrl+A in its text, as it keeps Home, End and the
// arrows: after End, Ctrl+A selects the whole text again (the cursor stays on the cell), and what
// is typed next replaces it; nothing of the text before is left in what is stored, nor is the
// typing cut.
TEST_F(MainBoardTest, CtrlASelectsTheWholeTextOfEveryOpenCellEditor) {
  AddStaff();
  {
    TFolderTable Other(Dir, "Abrelo.dat");
    ASSERT_TRUE(Other.T.Locate("EmpName", Variant("Ann Peel"), TLocateOptions{}));
    Other.T.Edit();
    Other.T.FieldByName("Situation")->SetAsString("Lunch");
    Other.T.FieldByName("Back_At")->SetAsString("8:00 am");
    Other.T.FieldByName("Return_Date")->SetAsString("12/20/2026");
    Other.T.FieldByName("Cell_Phone")->SetAsString("555-0101");
    Other.T.Post();
  }
  StartBoard();
  const struct {
    Integer Column;
    const char* Field;
    const char* Before;
    const char* Typed;
  } Cases[] = {{2, "Back_At", "8:00 am", "1:30 pm"},
               {3, "Return_Date", "12/20/2026", "1/5/2027"},
               {5, "AM_PM", "Sales", "Desk"},
               {6, "Cell_Phone", "555-0101", "555-0199"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Field);
    Form->theGrid->SetFocus();
    Select("Ann Peel");
    Form->theGrid->SelectDataColumn(C.Column);
    TGuiDriver::WaitIdle();
    auto* Editor = dynamic_cast<TCustomEdit*>(FindControl(GetFocus()));
    ASSERT_NE(Editor, nullptr);
    ASSERT_EQ(Editor->Text(), C.Before);
    TGuiDriver::PressKey(VK_END);
    ASSERT_LT(Editor->SelLength(), static_cast<Integer>(Editor->Text().size()));
    TGuiDriver::PressKey('A', TShiftState{ssCtrl});
    EXPECT_EQ(FindControl(GetFocus()), Editor);
    EXPECT_EQ(Form->theGrid->GetSelectedField()->FieldName(), C.Field);
    EXPECT_EQ(Editor->SelStart(), 0);
    EXPECT_EQ(Editor->SelLength(), static_cast<Integer>(Editor->Text().size()));
    TGuiDriver::TypeText(C.Typed);
    TGuiDriver::Advance(5500);
    EXPECT_EQ(StoredField("Ann Peel", C.Field), C.Typed);
  }
  ExpectNoSurprises();
}

// Show Out Only, the receptionist typing Bob's return time, and another program signs Bob in: at
// the refresh Bob leaves the view and the board stands on Dee. The editor closes with a word, and
// the keys typed after it are stored for nobody: Bob keeps what was typed for him, Dee her time.
TEST_F(MainBoardTest, AnEditorWhosePersonLeftTheViewClosesWithAWordAndTypesForNobodyElse) {
  AddStaff();
  StartBoard();
  ASSERT_NO_FATAL_FAILURE(ShowOutOnlyOnBobsCell(2));
  TypeSlowly("4:4", 1000);
  ASSERT_EQ(Form->luBackAt->Text(), "4:4");
  TGuiDriver::Advance(5500);
  ASSERT_EQ(StoredField("Bob Marsh", "Back_At"), "4:4");
  SignedInElsewhereLeavesTheView("Bob Marsh", "Dee Stone");
  EXPECT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "EmpName");
  TypeSlowly("5 pm", 1000);
  TGuiDriver::Advance(21000);
  EXPECT_EQ(StoredField("Bob Marsh", "Back_At"), "4:4");
  EXPECT_EQ(StoredField("Bob Marsh", "Situation"), "In");
  for (const char* Out : {"Dee Stone", "Fay Moss"}) EXPECT_EQ(StoredField(Out, "Back_At"), "") << Out;
  ExpectNoSurprises();
}

}  // namespace
}  // namespace mainboard_test
