// The individual-user program's start-up and own-status screen on real table files: the start-up
// checks, finding the user, the 45-second disconnect and reconnect, the status buttons, the return
// times and date, the message, and the receptionist removing the user's row.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "KestrinFixture.h"
#include "engine/session/VmxEng.h"
#include "engine/session/VmxSession.h"
#include "framework/gui/Desktop.h"
#include "programs/tables/AppTables.h"
#include "tests/support/FullDiskFileSystem.h"

namespace kestrin_test {
namespace {

using namespace apptest;
using individual::TfrmMainMenu;

// ---- Start-up ---------------------------------------------------------------------------------------

TEST_F(KestrinTest, EachFolderCheckEndsTheProgramBeforeAnyTableOpens) {
  struct Case {
    const char* Name;
    std::function<void(const std::string&)> Damage;
    std::vector<const char*> Messages;
  };
  const std::string RepairRunning = "It appears a repair / update procedure is currently running !*";
  const std::vector<Case> Cases = {
      {"repair marker of the log", [](const std::string& D) { std::ofstream(D + "/EventLog1.dat") << "x"; },
       {RepairRunning.c_str()}},
      {"repair marker of the board", [](const std::string& D) { std::ofstream(D + "/Abrelo1.dat") << "x"; },
       {RepairRunning.c_str()}},
      {"name index missing", [](const std::string& D) { fs::remove(D + "/Namesidx.ind"); },
       {"In the \"individual user\" program, the index file  \"Namesidx.ind\"  is missing\r or has become corrupt!",
        "*inout_make_tables --repair FOLDER*"}},
      {"history missing", [](const std::string& D) { fs::remove(D + "/EventLog.dat"); },
       {"In the \"individual user\" program, the file \"EventLog.dat\" is missing from your in/out folder*"}},
      {"board missing", [](const std::string& D) { fs::remove(D + "/Abrelo.dat"); },
       {"In the \"individual user\" program, the file \"Abrelo.dat\" is missing from your in/out folder*"}},
  };
  OtherBoard->Close();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Copy = Dir + "/copy";
    fs::create_directory(Copy);
    for (const auto& E : fs::directory_iterator(Dir)) {
      const std::string Ext = E.path().extension().string();
      if (E.is_regular_file() && Ext != ".net" && Ext != ".mov")
        fs::copy_file(E.path(), Copy + "/" + E.path().filename().string());
    }
    fs::current_path(Copy);
    C.Damage(Copy);
    for (const char* M : C.Messages) Dialogs->Expect(M, mrOk);
    EXPECT_FALSE(individual::StartProgram());
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(individual::dm1, nullptr);
    EXPECT_EQ(Screen->FormCount(), 0);
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_FALSE(fs::exists(Copy + "/Abrelo.net"));
    fs::current_path(Dir);
    fs::remove_all(Copy);
  }
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The first copy's windows, as its forms show them (by their class names and captions).
namespace othercopy {
class TfrmMainMenu : public TForm {
  FW_CLASS(TfrmMainMenu, TForm)
 public:
  explicit TfrmMainMenu(TComponent* AOwner) : TForm(AOwner) { SetCaption("  Pellmora"); }
};
class TfrmSummary : public TForm {
  FW_CLASS(TfrmSummary, TForm)
 public:
  explicit TfrmSummary(TComponent* AOwner) : TForm(AOwner) { SetCaption("  Summary"); }
};
}  // namespace othercopy

// A second copy says so, tells how to end a copy that hangs, and brings the first copy's window to
// the front: its board of everyone while that is open (over the own-status screen), else its
// own-status screen.
TEST_F(KestrinTest, ACopyAlreadyRunningIsReportedAndBroughtToTheFront) {
  struct Case {
    bool Screen, Board;
  };
  for (const Case C : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(std::string(C.Screen ? "own-status screen" : "") + (C.Board ? " board" : ""));
    std::unique_ptr<TForm> Screen1, Board;
    if (C.Screen) Screen1 = std::make_unique<othercopy::TfrmMainMenu>(Application);
    if (C.Board) Board = std::make_unique<othercopy::TfrmSummary>(Application);
    for (TForm* F : {Screen1.get(), Board.get()})
      if (F) {
        F->SetWindowState(wsMinimized);
        F->Show();
      }
    TGuiDriver::WaitIdle();
    Dialogs->Expect("Your Pellmora program may already be running!*", mrOk);
    Dialogs->Expect("*\"Kestrin32\"*", mrOk);
    EXPECT_FALSE(individual::StartProgram());
    TGuiDriver::WaitIdle();
    EXPECT_EQ(Application->Title, "  Pellmora");
    EXPECT_EQ(individual::dm1, nullptr);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    TForm* Front = C.Board ? Board.get() : Screen1.get();
    EXPECT_EQ(Front->WindowState(), wsNormal);
    if (C.Screen && C.Board) {
      EXPECT_EQ(Screen1->WindowState(), wsMinimized);
    }
  }
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(KestrinTest, TheUserIsFoundFromTheArgumentTheUserNameOrTheInputBox) {
  struct Case {
    const char* Name;
    const char* Argument;
    const char* UserName;
    const char* Typed;  // nullptr: no input box
    const char* Shown;
    const char* Login;
  };
  for (const Case C : {Case{"argument in small letters", "boneil", "apeel", nullptr, "Bob O'Neil", "BONEIL"},
                       Case{"unknown argument, user name", "zed", "cdorn", nullptr, "Cy Dorn", "CDORN"},
                       Case{"no argument, user name", "", "apeel", nullptr, "Ann Peel", "APEEL"},
                       Case{"input box", "zed", "nobody", "cdorn", "Cy Dorn", "CDORN"}}) {
    SCOPED_TRACE(C.Name);
    SetUserNameOverride(C.UserName);
    individual::UserFound = false;
    if (C.Typed)
      Dialogs->ExpectValue("Please enter your login UserName.   Click OK if correct:", C.Typed);
    ASSERT_TRUE(Start(C.Argument));
    EXPECT_EQ(Screen1->pnlShowName->Caption(), C.Shown);
    EXPECT_EQ(individual::UserLogin, C.Login);
    EXPECT_EQ(individual::dm1->mainTblAbrelo1->FieldByName("EmpName")->AsString(), C.Shown);
    if (C.Typed) {
      ASSERT_FALSE(Dialogs->Transcript().empty());
      EXPECT_EQ(Dialogs->Transcript().back().Request.Caption, "Network UserName Not Recognized !");
      EXPECT_EQ(Dialogs->Transcript().back().Request.Value, "NOBODY");
    }
    EXPECT_TRUE(Screen1->rbIN->Checked());
    EXPECT_TRUE(Screen1->TimerMain->Enabled());
    EXPECT_EQ(Dialogs->Pending(), 0u);
    DoneApplication();
    InitApplication();
  }
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(KestrinTest, AUserNobodyHasEndsTheProgramNamingTheLoginTriedBeforeTheBox) {
  SetUserNameOverride("averyveryverylongusername_of_thirty");
  Dialogs->ExpectValue("Please enter your login UserName.*", "someone");
  Dialogs->Expect("Cannot find this individual's name yet !\r\rPlease make sure  \" AVERYVERYVERYLONGUSERNAM \"  has "
                  "been added to the receptionist's program !",
                  mrOk);
  EXPECT_FALSE(Start("zed"));
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(KestrinTest, TheScreenTakesTheEventTitlesAndTheRecordedStatus) {
  OtherBoard->Refresh();
  ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
  OtherBoard->Edit();
  OtherBoard->FieldByName("Situation")->SetAsString("Lunch");
  OtherBoard->FieldByName("Return_Date")->SetAsDateTime(EncodeDate(2026, 12, 8));
  OtherBoard->FieldByName("Back_At")->SetAsString("1:30 pm");
  OtherBoard->Post();
  ASSERT_TRUE(Start());
  EXPECT_EQ(Screen1->Caption(), "  Pellmora");
  EXPECT_EQ(Screen1->Width(), 618);
  EXPECT_EQ(Screen1->Height(), 474);
  std::vector<std::string> Captions;
  for (Integer I = 0; I < Screen1->GroupBox1->ControlCount(); ++I)
    Captions.push_back(Screen1->GroupBox1->Controls(I)->Caption());
  EXPECT_EQ(Captions, std::vector<std::string>(apptables::DefaultEventTitles.begin(), apptables::DefaultEventTitles.end()));
  EXPECT_TRUE(Screen1->rbLUNCH->Checked());
  EXPECT_FALSE(Screen1->rbIN->Checked());
  EXPECT_TRUE(Screen1->GroupBox3->Enabled());
  EXPECT_TRUE(Screen1->pnlReturnDate->Visible());
  EXPECT_EQ(Screen1->pnlReturnDate->Caption(), "12/8/2026");
  EXPECT_EQ(Screen1->pnlShowTheTime->Color(), clBlue);
  EXPECT_TRUE(Screen1->TimeButtons[13]->Checked()) << "the preset of the time stored";
  EXPECT_EQ(Screen1->pnlToday->Caption(), "12/7/2026");
  EXPECT_EQ(TGuiDriver::FindMenuItem(Screen1->MainMenu1, "Summary1"), Screen1->Summary1);
}

// ---- Connection ---------------------------------------------------------------------------------

TEST_F(KestrinTest, FortyFiveSecondsAfterTheLastActionTheConnectionDropsAndTheNextClickReconnects) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(LockFileUsers("Abrelo.net"), 2);
  TGuiDriver::Advance(44000);
  EXPECT_TRUE(individual::dm1->mainTblAbrelo1->Active());
  TGuiDriver::Advance(1000);
  EXPECT_FALSE(individual::dm1->mainTblAbrelo1->Active());
  EXPECT_FALSE(individual::dm1->VmxDatabase1->Connected());
  EXPECT_EQ(LockFileUsers("Abrelo.net"), 1);
  EXPECT_EQ(Screen1->pnlShowName->Caption(), "Ann Peel");

  ClickStatus(Screen1->rbLUNCH);
  EXPECT_TRUE(individual::dm1->mainTblAbrelo1->Active());
  EXPECT_EQ(LockFileUsers("Abrelo.net"), 2);
  EXPECT_EQ(Row("APEEL", "Situation"), "Lunch");
  EXPECT_EQ(Row("APEEL", "Back_At"), "?");
  EXPECT_EQ(Row("BONEIL", "Situation"), "In");
  const auto Rows = History();
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Logon, "Ann Peel");
  EXPECT_TRUE(Rows[0].Open);
  // The shown texts stay while disconnected, and the 45 seconds count from the end of the click.
  TGuiDriver::Advance(45000);
  EXPECT_FALSE(individual::dm1->mainTblAbrelo1->Active());
  EXPECT_EQ(Screen1->pnlShowTheTime->Text(), "?");
  EXPECT_EQ(Screen1->pnlReturnDate->Caption(), "12/7/2026");
  EXPECT_EQ(Screen1->xqDBDateTimePicker1->Text(), "12/7/2026");
  EXPECT_TRUE(Screen1->rbLUNCH->Checked());
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// While the tables are closed the screen shows the row as last read, the date picker's return date
// included. The folder renamed away meanwhile: each click names the folder in one box of its own,
// changes nothing, keeps the program and the status shown; once the folder is back the next click
// reconnects and records. Gone a second time, it is told again.
TEST_F(KestrinTest, AFolderThatCannotBeReachedAtTheReconnectIsNamedAtEachClickAndTheNextClickAfterItsReturnWorks) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbVACATION);
  ASSERT_EQ(Row("APEEL", "Return_Date"), "12/7/2026");
  TxqDBDateTimePicker* Picker = Screen1->xqDBDateTimePicker1;
  EXPECT_EQ(Picker->Text(), "12/7/2026");
  TGuiDriver::Advance(45000);
  ASSERT_FALSE(individual::dm1->mainTblAbrelo1->Active());
  EXPECT_EQ(Picker->Text(), "12/7/2026");
  EXPECT_EQ(Screen1->pnlReturnDate->Caption(), "12/7/2026");

  const std::string Away = Dir + ".away";
  fs::rename(Dir, Away);
  for (int Click = 0; Click < 3; ++Click)
    Dialogs->Expect("The in/out program folder cannot be reached*The folder \"" + Dir + "\" cannot be reached*", mrOk);
  ClickStatus(Screen1->rbLUNCH);
  ClickStatus(Screen1->rbMEETING);
  TGuiDriver::Click(Screen1->TimeButtons[4], 8, 8);
  EXPECT_EQ(Dialogs->Transcript().size(), 3u) << Dialogs->TranscriptText();
  EXPECT_FALSE(Application->Terminated());
  EXPECT_FALSE(individual::dm1->mainTblAbrelo1->Active());
  EXPECT_TRUE(Screen1->rbVACATION->Checked());
  EXPECT_FALSE(Screen1->rbMEETING->Checked());
  EXPECT_EQ(Picker->Text(), "12/7/2026");
  EXPECT_EQ(Screen1->pnlShowTheTime->Text(), "?");

  fs::rename(Away, Dir);
  ClickStatus(Screen1->rbLUNCH);
  EXPECT_TRUE(individual::dm1->mainTblAbrelo1->Active());
  EXPECT_EQ(Row("APEEL", "Situation"), "Lunch");
  EXPECT_TRUE(Screen1->rbLUNCH->Checked());
  const auto Rows = History();
  ASSERT_FALSE(Rows.empty());
  EXPECT_EQ(Rows.back().Situation, "Lunch");

  TGuiDriver::Advance(45000);
  fs::rename(Dir, Away);
  Dialogs->Expect("The in/out program folder cannot be reached*", mrOk);
  ClickStatus(Screen1->rbMEETING);
  EXPECT_EQ(Dialogs->Transcript().size(), 4u) << Dialogs->TranscriptText();
  EXPECT_TRUE(Screen1->rbLUNCH->Checked());
  fs::rename(Away, Dir);
  EXPECT_EQ(Row("APEEL", "Situation"), "Lunch");
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}


// The disk fills while the tables are closed (the idle disconnect): the reconnect of the next click
// cannot write the tables' lock files. The box says the disk is full and that nothing changed, not
// that the reconnect failed for no reason; once there is room the next click records.
TEST_F(KestrinTest, AFullDiskAtTheReconnectIsNamedAndTheNextClickWithRoomRecords) {
  ASSERT_TRUE(Start());
  TGuiDriver::Advance(45000);
  ASSERT_FALSE(individual::dm1->mainTblAbrelo1->Active());
  const std::shared_ptr<TDiskSpace> Space = DiskFromTheNextConnect();
  Space->Fill();
  Dialogs->Expect("The disk that holds the in/out program folder is full*Nothing was changed.*", mrOk);
  ClickStatus(Screen1->rbLUNCH);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_FALSE(Application->Terminated());
  EXPECT_EQ(Row("APEEL", "Situation"), "In");
  EXPECT_TRUE(Screen1->rbIN->Checked());

  Space->Free();
  ClickStatus(Screen1->rbLUNCH);
  EXPECT_EQ(Row("APEEL", "Situation"), "Lunch");
  EXPECT_TRUE(Screen1->rbLUNCH->Checked());
  EXPECT_EQ(History().size(), 1u);
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The folder can no longer be written while the program is connected (the computer person made it
// read-only: its files stay, no new file may be made in it). A preset return time and a status
// change each say so in one box, without the busy line (nobody holds the row) and without the
// advice to repair, and the screen shows what is stored: the status and the time recorded before,
// with its preset ticked, none for the time refused. Once the folder takes writes again the next
// click records.
TEST_F(KestrinTest, AFolderTheUserMayNotWriteIsToldInOneBoxAndTheScreenShowsWhatIsStored) {
  std::shared_ptr<TDiskSpace> Space;
  StartThenReconnectOnADiskOfItsOwn(Space);
  if (HasFatalFailure()) return;
  // The folder's mode says it takes no new file (a program run by the superuser looks at it too),
  // and its disk refuses every file made or opened for writing as the kernel would.
  fs::permissions(Dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  Space->Errno = EACCES;
  Space->RefuseWriteOpens = true;
  const char* const Told =
      "You have no rights to write in the in/out program folder*Nothing was changed.*full rights and "
      "permissions*no permission to write*";
  Dialogs->Expect(Told, mrOk);
  TGuiDriver::Click(Screen1->TimeButtons[12], 8, 8);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Dialogs->Transcript().size(), 1u) << Dialogs->TranscriptText();
  EXPECT_EQ(Row("APEEL", "Back_At"), "8:00 am");
  EXPECT_FALSE(Screen1->TimeButtons[12]->Checked());
  EXPECT_TRUE(Screen1->TimeButtons[2]->Checked()) << "the preset of the time stored";
  EXPECT_EQ(Screen1->pnlShowTheTime->Text(), "8:00 am");
  EXPECT_FALSE(Screen1->Label1->Visible());

  Dialogs->Expect(Told, mrOk);
  ClickStatus(Screen1->rbMEETING);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Dialogs->Transcript().size(), 2u) << Dialogs->TranscriptText();
  EXPECT_EQ(Row("APEEL", "Situation"), "Lunch");
  EXPECT_TRUE(Screen1->rbLUNCH->Checked());
  EXPECT_FALSE(Screen1->rbMEETING->Checked());
  EXPECT_FALSE(Screen1->Label1->Visible());
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Situation, "Lunch");

  Space->RefuseWriteOpens = false;
  fs::permissions(Dir, fs::perms::owner_write, fs::perm_options::add);
  TGuiDriver::Click(Screen1->TimeButtons[12], 8, 8);
  EXPECT_EQ(Row("APEEL", "Back_At"), "1:00 pm");
  EXPECT_TRUE(Screen1->TimeButtons[12]->Checked());
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// What escapes a command of the screen reaches the application's handler: a condition of the
// folder's edges is told once in the screen's words (not the engine's message alone) and the
// program goes on; another program holding the row shows the busy line; anything else is shown as
// it is, and the program goes on too.
TEST_F(KestrinTest, WhatEscapesACommandIsToldByItsKindAndEndsNothing) {
  ASSERT_TRUE(Start());
  const auto Escapes = [](const std::function<void()>& Throw) {
    try {
      Throw();
    } catch (...) {
      Application->HandleException(nullptr);
    }
  };
  EVexmarDBError NoRights(VmxCode::EngineError, -106, "Opening table: somewhere", {});
  NoRights.FolderCondition = 163;
  Dialogs->Expect("You have no rights to write in the in/out program folder*Opening table: somewhere*", mrOk);
  Escapes([&] { throw NoRights; });
  Escapes([&] { throw NoRights; });
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Dialogs->Transcript().size(), 1u) << Dialogs->TranscriptText();
  Escapes([] { throw EVexmarDBError(VmxCode::TableAccessNotPossible, 0, "Writing the board row", {}); });
  EXPECT_TRUE(Screen1->Label1->Visible());
  Dialogs->Expect("Something nobody foresaw", mrOk);
  Escapes([] { throw Exception("Something nobody foresaw"); });
  EXPECT_FALSE(Application->Terminated());
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(KestrinTest, TheReceptionistRemovingTheUsersRowEndsTheNextActionWithoutWriting) {
  ASSERT_TRUE(Start());
  TGuiDriver::Advance(45000);
  OtherBoard->Refresh();
  ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
  OtherBoard->Delete();
  Dialogs->ExpectValue("Please enter your login UserName.*", "APEEL");
  Dialogs->Expect("Cannot find this individual's name yet !*\" APEEL \"*", mrOk);
  ClickStatus(Screen1->rbLUNCH);
  EXPECT_TRUE(Application->Terminated());
  for (const char* L : {"BONEIL", "CDORN"}) {
    EXPECT_EQ(Row(L, "Situation"), "In") << L;
    EXPECT_EQ(Row(L, "Back_At"), "") << L;
  }
  EXPECT_TRUE(History().empty());
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
}

TEST_F(KestrinTest, TheHistoryIndexRepairKeepsTheIndexesThereAndWaitsForOtherPrograms) {
  ASSERT_TRUE(Start());
  // Another program has the history open: the repair waits, nothing is deleted.
  TVmxTable* OtherLog = office::NewTable(Other.get(), "OtherLog", "ReceptionistDb", "EventLog.dat");
  OtherLog->Open();
  fs::remove("Inidx.ind");
  Dialogs->Driver = [](const TDialogRequest&) {
    TDialogAnswer A;
    A.Result = mrOk;
    return std::optional<TDialogAnswer>(A);
  };
  ClickStatus(Screen1->rbLUNCH);
  EXPECT_NE(Screen1->pnlShowName->Font()->Color(), clRed);
  // Alone on the log: the indexes that are there are kept as they are.
  OtherLog->Close();
  OtherDb->Close();
  OtherBoard->Open();
  TGuiDriver::Advance(45000);
  ClickStatus(Screen1->rbMEETING);
  Dialogs->Driver = nullptr;
  EXPECT_EQ(Screen1->pnlShowName->Caption(), "Ann Peel");
  EXPECT_EQ(Screen1->pnlShowName->Font()->Color(), clRed);
  EXPECT_TRUE(fs::exists("Logonidx.ind") && fs::exists("Outidx.ind"));
  const auto Rows = History();
  EXPECT_LE(std::count_if(Rows.begin(), Rows.end(), [](const THistoryRow& R) { return R.Open; }), 1);
}

// A history index file deleted between two status changes: the second change repairs the folder
// before it writes, the open absence is found and overwritten, then closed, with no message.
class KestrinIndexRepairTest : public KestrinTest {
 protected:
  void DeleteBetweenChanges(const char* Index) {
    ASSERT_TRUE(Start());
    ClickStatus(Screen1->rbLUNCH);
    ASSERT_TRUE(fs::remove(Index));
    TGuiDriver::Advance(45000);
    ClickStatus(Screen1->rbMEETING);
    EXPECT_TRUE(fs::exists(Index));
    TGuiDriver::Advance(45000);
    ClickStatus(Screen1->rbIN);
    const auto Rows = History();
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0].Situation, "In Meeting");
    EXPECT_FALSE(Rows[0].Open);
    EXPECT_EQ(Row("APEEL", "Situation"), "In");
    EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
  }
};

// The name and row number index: without its file every history write would fail.
TEST_F(KestrinIndexRepairTest, ADeletedNameAndRowNumberIndexIsMadeAgainByTheNextStatusChange) {
  DeleteBetweenChanges("LogonRecNo.ind");
}

// A folder made before the name and row number index: status changes look at the history's index
// list each time and go on without that index; a repair makes only the missing file.
TEST_F(KestrinIndexRepairTest, AFolderWithoutTheNameAndRowNumberIndexWorksAndStaysWithout) {
  ASSERT_EQ(apptables::DropIndex(Dir, "EventLog.dat", "LogonRecNo.ind"), "");
  DeleteBetweenChanges("Inidx.ind");
  EXPECT_FALSE(fs::exists("LogonRecNo.ind"));
}

// ---- Status buttons ---------------------------------------------------------------------------------

TEST_F(KestrinTest, StatusButtonsRecordEveryChoiceAndTheFirstOneClearsTheReturn) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbMEETING);
  EXPECT_EQ(Row("APEEL", "Situation"), "In Meeting");
  EXPECT_TRUE(Screen1->GroupBox3->Enabled());
  EXPECT_TRUE(Screen1->xqDBDateTimePicker1->Enabled());
  EXPECT_EQ(Screen1->pnlShowTheTime->Color(), clBlue);
  TGuiDriver::Click(Screen1->TimeButtons[5], 8, 8);
  EXPECT_TRUE(Screen1->TimeButtons[5]->Checked());
  EXPECT_EQ(Row("APEEL", "Back_At"), "9:30 am");

  // The same button again records the change again: the open row is overwritten.
  Clock.SetNow(Clock.Now() + 1.0 / 24);
  ClickStatus(Screen1->rbMEETING);
  auto Rows = History();
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_NEAR(Rows[0].TimeOut, EncodeDate(2026, 12, 7) + 10.0 / 24, 1e-6);
  EXPECT_EQ(Row("APEEL", "Back_At"), "?");

  // Chosen by the keyboard: an arrow key moves to the next button and records it; Space records the
  // focused one again.
  Screen1->rbMEETING->SetFocus();
  TGuiDriver::PressKey(VK_DOWN);
  EXPECT_TRUE(Screen1->rbTAKEmsg->Checked());
  EXPECT_EQ(Row("APEEL", "Situation"), "At Job Site");
  TGuiDriver::PressKey(VK_SPACE);
  EXPECT_EQ(Row("APEEL", "Situation"), "At Job Site");
  EXPECT_EQ(History().size(), 1u);

  // Back in: times, date and preset buttons cleared, the history row closed.
  ClickStatus(Screen1->rbIN);
  EXPECT_EQ(Row("APEEL", "Situation"), "In");
  EXPECT_EQ(Row("APEEL", "Back_At"), "");
  EXPECT_EQ(Row("APEEL", "Return_Date"), "");
  for (TRadioButton* R : Screen1->TimeButtons) EXPECT_FALSE(R->Checked());
  EXPECT_FALSE(Screen1->GroupBox3->Enabled());
  EXPECT_FALSE(Screen1->xqDBDateTimePicker1->Enabled());
  EXPECT_FALSE(Screen1->pnlReturnDate->Visible());
  EXPECT_EQ(Screen1->pnlShowTheTime->Color(), clBtnFace);
  EXPECT_FALSE(individual::dm1->mainTblEventLog1->Active());
  Rows = History();
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Situation, "At Job Site");
  EXPECT_FALSE(Rows[0].Open);
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(KestrinTest, ARowTheReceptionistHoldsShowsBusyAndTheChoiceFollowsTheRecordedStatus) {
  ASSERT_TRUE(Start());
  OtherBoard->Refresh();
  ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
  OtherBoard->Edit();
  ClickStatus(Screen1->rbLUNCH);
  // The board row could not be written: the busy line instead of a box, no history row, and the
  // button shows what is recorded.
  EXPECT_TRUE(Screen1->Label1->Visible());
  EXPECT_TRUE(Dialogs->Transcript().empty()) << Dialogs->TranscriptText();
  EXPECT_TRUE(History().empty());
  EXPECT_TRUE(Screen1->rbIN->Checked());
  EXPECT_FALSE(Screen1->rbLUNCH->Checked());
  OtherBoard->Cancel();
  ClickStatus(Screen1->TimeButtons[0]);
  EXPECT_EQ(Row("APEEL", "Back_At"), "");  // in: the preset times are off
  ClickStatus(Screen1->rbLUNCH);
  EXPECT_EQ(Row("APEEL", "Situation"), "Lunch");
  OtherBoard->Refresh();
  ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
  OtherBoard->Edit();
  TGuiDriver::Click(Screen1->TimeButtons[0], 8, 8);
  EXPECT_TRUE(Screen1->Label1->Visible());
  OtherBoard->Cancel();
  TGuiDriver::Click(Screen1->TimeButtons[0], 8, 8);
  EXPECT_EQ(Row("APEEL", "Back_At"), "7:00 am");
  EXPECT_TRUE(Screen1->TimerMain->Enabled());
  // Checking in while the receptionist holds the open history row changes neither the board nor
  // the history.
  TVmxTable* Log = office::NewTable(Other.get(), "", "ReceptionistDb", "EventLog.dat");
  Log->Open();
  Log->Last();
  Log->Edit();
  ClickStatus(Screen1->rbIN);
  EXPECT_EQ(Row("APEEL", "Situation"), "Lunch");
  ASSERT_EQ(History().size(), 1u);
  EXPECT_TRUE(History()[0].Open);
  EXPECT_TRUE(Screen1->rbLUNCH->Checked());
  Log->Cancel();
  Log->Close();
  ClickStatus(Screen1->rbIN);
  EXPECT_EQ(Row("APEEL", "Situation"), "In");
  EXPECT_FALSE(History()[0].Open);
  EXPECT_TRUE(Dialogs->Transcript().empty()) << Dialogs->TranscriptText();
}

// The busy line says that the last action wrote nothing; it stays no longer than that: the next
// action that writes takes it away, whichever action it is.
TEST_F(KestrinTest, TheBusyLineGoesWithTheNextActionThatWrites) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  struct TCase {
    const char* Action;
    std::function<void()> Do;
    const char* Field;
    const char* Stored;
  };
  const TCase Cases[] = {
      {"a preset time", [&] { TGuiDriver::Click(Screen1->TimeButtons[2], 8, 8); }, "Back_At", "8:00 am"},
      {"a typed time",
       [&] {
         Screen1->pnlShowTheTime->SetFocus();
         Screen1->pnlShowTheTime->SelectAll();
         TGuiDriver::TypeText("2:30");
         TGuiDriver::Advance(2000);
       },
       "Back_At", "2:30"},
      {"an out status", [&] { ClickStatus(Screen1->rbMEETING); }, "Situation", "In Meeting"},
      {"back in", [&] { ClickStatus(Screen1->rbIN); }, "Situation", "In"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Action);
    // A status change while the receptionist holds the row writes nothing and shows the line.
    OtherBoard->Refresh();
    ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
    OtherBoard->Edit();
    ClickStatus(Screen1->rbVACATION);
    EXPECT_TRUE(Screen1->Label1->Visible());
    OtherBoard->Cancel();
    C.Do();
    EXPECT_EQ(Row("APEEL", C.Field), C.Stored);
    EXPECT_FALSE(Screen1->Label1->Visible());
  }
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// An out status writes "?" as the return time: no preset time stays ticked beside it. A change
// that wrote nothing leaves the recorded time's button as it was.
TEST_F(KestrinTest, ANewOutStatusUnticksThePresetTime) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  TGuiDriver::Click(Screen1->TimeButtons[18], 8, 8);
  ASSERT_EQ(Row("APEEL", "Back_At"), "4:00 pm");
  ASSERT_TRUE(Screen1->TimeButtons[18]->Checked());
  OtherBoard->Refresh();
  ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
  OtherBoard->Edit();
  ClickStatus(Screen1->rbMEETING);
  EXPECT_TRUE(Screen1->TimeButtons[18]->Checked());
  OtherBoard->Cancel();
  EXPECT_EQ(Row("APEEL", "Back_At"), "4:00 pm");
  ClickStatus(Screen1->rbMEETING);
  EXPECT_EQ(Row("APEEL", "Back_At"), "?");
  for (TRadioButton* R : Screen1->TimeButtons) EXPECT_FALSE(R->Checked()) << R->Name();
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The receptionist sets Ann to Lunch (back at 1:30 pm, with a note) while her screen still shows
// "In", connected or after the idle disconnect. The status she clicks then, "In" or another, was
// chosen on a screen that no longer showed what is stored: nothing is written (no check-in undoing
// the absence, no question to clear the note, no history row), the screen shows the stored row
// (Lunch, the return time open with 1:30 pm ticked among the presets) and a box says so. Her next
// click is written.
struct TStaleClick {
  const char* Name;
  bool Idle;
  bool ClickIn;
};
void PrintTo(const TStaleClick& C, std::ostream* Os) { *Os << C.Name; }
class KestrinStaleScreenTest : public KestrinTest, public ::testing::WithParamInterface<TStaleClick> {};

TEST_P(KestrinStaleScreenTest, AStatusClickedOnARowChangedElsewhereWritesNothingAndShowsTheRow) {
  const TStaleClick& C = GetParam();
  ASSERT_TRUE(Start());
  if (C.Idle) {
    TGuiDriver::Advance(45000);
    ASSERT_FALSE(individual::dm1->mainTblAbrelo1->Active());
  }
  OtherBoard->Refresh();
  ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
  OtherBoard->Edit();
  OtherBoard->FieldByName("Situation")->SetAsString("Lunch");
  OtherBoard->FieldByName("Back_At")->SetAsString("1:30 pm");
  OtherBoard->FieldByName("Job_Site")->SetAsString("Call my mobile");
  OtherBoard->Post();
  ASSERT_TRUE(Screen1->rbIN->Checked());

  Dialogs->Expect("Your status was changed to  \"Lunch\"  elsewhere*your click changed nothing*", mrOk);
  ClickStatus(C.ClickIn ? Screen1->rbIN : Screen1->rbMEETING);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Row("APEEL", "Situation"), "Lunch");
  EXPECT_EQ(Row("APEEL", "Back_At"), "1:30 pm");
  EXPECT_EQ(Row("APEEL", "Job_Site"), "Call my mobile");
  EXPECT_TRUE(History().empty());
  EXPECT_TRUE(Screen1->rbLUNCH->Checked());
  EXPECT_FALSE(Screen1->rbIN->Checked());
  EXPECT_FALSE(Screen1->rbMEETING->Checked());
  EXPECT_TRUE(Screen1->pnlShowTheTime->Enabled());
  EXPECT_TRUE(Screen1->GroupBox3->Enabled());
  EXPECT_TRUE(Screen1->pnlReturnDate->Visible());
  EXPECT_TRUE(Screen1->TimeButtons[13]->Checked());
  EXPECT_EQ(Screen1->pnlShowTheTime->Text(), "1:30 pm");

  ClickStatus(Screen1->rbMEETING);
  EXPECT_EQ(Row("APEEL", "Situation"), "In Meeting");
  EXPECT_EQ(History().size(), 1u);
  EXPECT_EQ(Dialogs->Transcript().size(), 1u) << Dialogs->TranscriptText();
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Clicks, KestrinStaleScreenTest,
                         ::testing::Values(TStaleClick{"InWhileConnected", false, true},
                                           TStaleClick{"InAfterTheIdleDisconnect", true, true},
                                           TStaleClick{"MeetingAfterTheIdleDisconnect", true, false}),
                         [](const ::testing::TestParamInfo<TStaleClick>& I) { return std::string(I.param.Name); });

// The keys are on the "In" button and the return-time box is grey (Ann is in). A press on the
// grey box takes the keys off the button: a time typed then, its space included, records nothing.
// Once the receptionist has set her to Lunch (after the idle disconnect), a press on the grey box
// reads the row again: the screen shows Lunch, the box takes the focus with its "?" selected, and
// the time typed replaces it; the absence and her note stay. A press on the grey preset times
// likewise shows the stored row.
TEST_F(KestrinTest, APressOnTheGreyReturnTimeTakesTheKeysOffTheStatusAndReadsTheRowAgain) {
  ASSERT_TRUE(Start());
  const auto TypeOnTheGreyBox = [this] {
    Screen1->rbIN->SetFocus();
    ASSERT_FALSE(Screen1->pnlShowTheTime->Enabled());
    TGuiDriver::Click(Screen1->pnlShowTheTime, 20, 10);
    TGuiDriver::TypeText("7:40 am");
    TGuiDriver::Advance(2000);
  };
  const auto SetLunchElsewhere = [this](const char* Note, const char* BackAt) {
    OtherBoard->Refresh();
    ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
    OtherBoard->Edit();
    OtherBoard->FieldByName("Situation")->SetAsString("Lunch");
    OtherBoard->FieldByName("Back_At")->SetAsString(BackAt);
    OtherBoard->FieldByName("Job_Site")->SetAsString(Note);
    OtherBoard->Post();
  };
  ASSERT_NO_FATAL_FAILURE(TypeOnTheGreyBox());
  EXPECT_EQ(Screen1->ActiveControl(), Screen1->topper);
  EXPECT_EQ(Row("APEEL", "Situation"), "In");
  EXPECT_TRUE(History().empty());

  TGuiDriver::Advance(45000);
  ASSERT_FALSE(individual::dm1->mainTblAbrelo1->Active());
  // The receptionist gave a return time too: what is typed replaces it (the press could put no
  // caret into a box that took no input), never lands in front of it.
  ASSERT_NO_FATAL_FAILURE(SetLunchElsewhere("Call my mobile", "1:00 pm"));
  ASSERT_NO_FATAL_FAILURE(TypeOnTheGreyBox());
  EXPECT_TRUE(Screen1->rbLUNCH->Checked());
  EXPECT_FALSE(Screen1->rbIN->Checked());
  EXPECT_EQ(Screen1->ActiveControl(), Screen1->pnlShowTheTime);
  EXPECT_EQ(Row("APEEL", "Situation"), "Lunch");
  EXPECT_EQ(Row("APEEL", "Back_At"), "7:40 am");
  EXPECT_EQ(Row("APEEL", "Job_Site"), "Call my mobile");
  EXPECT_TRUE(History().empty());

  // Checked in here, then set to Lunch elsewhere: a press on a grey preset time shows the row.
  Dialogs->Expect("Do you wish to have the notes or comments cleared?", mrNo);
  ClickStatus(Screen1->rbIN);
  ASSERT_EQ(Row("APEEL", "Situation"), "In");
  ASSERT_NO_FATAL_FAILURE(SetLunchElsewhere("", "?"));
  TGuiDriver::Click(Screen1->TimeButtons[2], 8, 8);
  EXPECT_TRUE(Screen1->rbLUNCH->Checked());
  EXPECT_TRUE(Screen1->GroupBox3->Enabled());
  TGuiDriver::Click(Screen1->TimeButtons[2], 8, 8);
  EXPECT_EQ(Row("APEEL", "Back_At"), "8:00 am");
  EXPECT_EQ(Row("APEEL", "Situation"), "Lunch");
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
}

// ---- Return time and date -----------------------------------------------------------------------

TEST_F(KestrinTest, ATypedReturnTimeIsWrittenTwoSecondsAfterTheLastKeyButAQuestionMarkIsNot) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  Screen1->pnlShowTheTime->SetFocus();
  Screen1->pnlShowTheTime->SelectAll();
  TGuiDriver::TypeText("1:1");
  TGuiDriver::Advance(1500);
  TGuiDriver::TypeText("5");
  TGuiDriver::Advance(1500);
  EXPECT_EQ(Row("APEEL", "Back_At"), "?");
  TGuiDriver::Advance(500);
  EXPECT_EQ(Row("APEEL", "Back_At"), "1:15");
  EXPECT_FALSE(Screen1->Timer2->Enabled());

  // "?" typed over it is not written.
  Screen1->pnlShowTheTime->SelectAll();
  TGuiDriver::TypeText("?");
  TGuiDriver::Advance(2000);
  EXPECT_EQ(Row("APEEL", "Back_At"), "1:15");
  EXPECT_NE(individual::dm1->mainTblAbrelo1->State(), dsEdit);
  // Enter moves the focus away.
  Screen1->pnlShowTheTime->SetFocus();
  TGuiDriver::PressKey(VK_RETURN);
  EXPECT_EQ(Screen1->ActiveControl(), Screen1->topper);
  // Disconnected, the first key reconnects.
  TGuiDriver::Advance(47000);
  ASSERT_FALSE(individual::dm1->mainTblAbrelo1->Active());
  Screen1->pnlShowTheTime->SetFocus();
  TGuiDriver::TypeText("2");
  EXPECT_TRUE(individual::dm1->mainTblAbrelo1->Active());
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The "?" an out status writes is a placeholder: a click into the box selects it, and a time typed
// with the caret before or after it (put there with the keys) replaces it: "4:30 pm" is stored,
// never "?4:30 pm" or "4:30 pm?".
TEST_F(KestrinTest, ATimeTypedIntoTheQuestionMarkReplacesIt) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  TDBMemo* Box = Screen1->pnlShowTheTime;
  Box->SetSelStart(1);
  TGuiDriver::Click(Box, Box->ClientWidth() - 10, 10);
  EXPECT_EQ(Box->SelStart(), 0);
  EXPECT_EQ(Box->SelLength(), 1);
  for (const Integer Caret : {0, 1}) {
    SCOPED_TRACE(Caret);
    ClickStatus(Screen1->rbMEETING);
    ASSERT_EQ(Row("APEEL", "Back_At"), "?");
    Box->SetSelStart(Caret);
    Box->SetSelLength(0);
    TGuiDriver::TypeText("4:30 pm");
    TGuiDriver::Advance(2000);
    EXPECT_EQ(Row("APEEL", "Back_At"), "4:30 pm");
    EXPECT_EQ(Box->Text(), "4:30 pm");
  }
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The receptionist changes the return time while the screen still shows the old one: the first
// key's edit reads the row again, and the box keeps what the user sees and types over ("3:20 am",
// nothing of the board's time with it). The time typed over is no longer the one stored, so the user
// sees both and chooses before anything is written.
TEST_F(KestrinTest, ATimeTypedOverOneTheBoardChangedKeepsTheTypingAndAsksWhichStays) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  TGuiDriver::Click(Screen1->TimeButtons[2], 8, 8);
  ASSERT_EQ(Row("APEEL", "Back_At"), "8:00 am");
  TDBMemo* Box = Screen1->pnlShowTheTime;
  const struct {
    const char* Board;
    const char* Typed;
    Integer Answer;
    const char* Stored;
  } Cases[] = {{"1:15 pm", "3:20 am", mrYes, "3:20 am"}, {"2:30 pm", "4:00 am", mrNo, "2:30 pm"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Typed);
    OtherBoard->Refresh();
    ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
    OtherBoard->Edit();
    OtherBoard->FieldByName("Back_At")->SetAsString(C.Board);
    OtherBoard->Post();
    Box->SetFocus();
    TGuiDriver::PressKey(VK_HOME, TShiftState{ssCtrl});
    TGuiDriver::PressKey(VK_END, TShiftState{ssCtrl, ssShift});
    TGuiDriver::TypeText(C.Typed);
    EXPECT_EQ(Box->Text(), C.Typed);
    Dialogs->Expect(std::string("While you typed your return time, it was changed on the board to \"") + C.Board +
                        "\"*Keep the time you typed, \"" + C.Typed + "\"?*",
                    C.Answer);
    TGuiDriver::Advance(2000);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(Row("APEEL", "Back_At"), C.Stored);
    EXPECT_EQ(Box->Text(), C.Stored);
  }
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The board sets another status (Lunch to Vacation) while Ann's screen still shows Lunch: the return
// time she types for Lunch is not written for an absence it was not typed for, and she is told.
TEST_F(KestrinTest, ATimeTypedForAStatusTheBoardChangedIsNotWrittenAndSaid) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  ASSERT_EQ(Row("APEEL", "Back_At"), "?");
  OtherBoard->Refresh();
  ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
  OtherBoard->Edit();
  OtherBoard->FieldByName("Situation")->SetAsString("Vacation");
  OtherBoard->Post();
  TypeReturnTime("3:20 am");
  Dialogs->Expect("Your status was changed to  \"Vacation\"  elsewhere*the time you typed was not written.", mrOk);
  TGuiDriver::Advance(2000);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Row("APEEL", "Back_At"), "?");
  EXPECT_EQ(Row("APEEL", "Situation"), "Vacation");
  EXPECT_EQ(Screen1->pnlShowTheTime->Text(), "?");
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The board changes Ann's return time or date while her screen shows the one before (connected, or
// after the idle disconnect): a preset time she clicks, a day she picks in the calendar or a day she
// types into the picker is written over a change she has not seen. She is asked, sees what is
// stored and hers, and the answer decides; the screen then shows what is stored. The picker keeps
// the date she sees under the typed day (the board's month is not mixed into hers). A value the
// board set to hers already asks nothing. A status the board changed meanwhile (Vacation to Lunch,
// the date as it was) is told, and the date given for the absence she saw is not written.
struct TWriteOverCase {
  const char* Name;
  const char* Field;
  const char* Board;           // what the board stores meanwhile
  bool Idle;                   // the screen's tables closed by the idle disconnect first
  void (*Give)(TfrmMainMenu*);  // what Ann does
  const char* Asked;  // the question expected ("" none)
  Integer Answer;
  const char* Stored;
  const char* Status;  // the status the board stores with its value
};
void PrintTo(const TWriteOverCase& C, std::ostream* Os) { *Os << C.Name; }
class KestrinWriteOverTest : public KestrinTest, public ::testing::WithParamInterface<TWriteOverCase> {};

void ClickTwoPm(TfrmMainMenu* Screen) { TGuiDriver::Click(Screen->TimeButtons[14], 8, 8); }
void PickTheSeventeenth(TfrmMainMenu* Screen) {
  TxqDBDateTimePicker* Picker = Screen->xqDBDateTimePicker1;
  Picker->CalendarAttributes()->FirstDayOfWeek = xqdowSunday;
  Picker->SetFocus();
  TGuiDriver::Click(Picker->Button(), Picker->Button()->Width() / 2, Picker->Button()->Height() / 2);
  ASSERT_TRUE(Picker->GetDroppedDown());
  // December 2026, Sunday first: row 2, column 4 is Thursday 17 December.
  const TRect Cell = Picker->Calendar()->DayCellRect(2, 4);
  TGuiDriver::Click(Picker->Calendar(), Cell.Left + 3, Cell.Top + 3);
}
void TypeTheTwentyThird(TfrmMainMenu* Screen) {
  Screen->xqDBDateTimePicker1->SetFocus();
  TGuiDriver::PressKey(VK_RIGHT);
  TGuiDriver::TypeText("23");
  EXPECT_EQ(Screen->xqDBDateTimePicker1->Text(), "12/23/2026");
  Screen->topper->SetFocus();
}

TEST_P(KestrinWriteOverTest, AValueTheBoardChangedSinceTheScreenShowedItIsNotOverwrittenWithoutAWord) {
  const TWriteOverCase& C = GetParam();
  auto BoardWrites = [this](const std::vector<std::pair<const char*, const char*>>& Values) {
    OtherBoard->Refresh();
    ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
    OtherBoard->Edit();
    for (const auto& [Field, Value] : Values) OtherBoard->FieldByName(Field)->SetAsString(Value);
    OtherBoard->Post();
  };
  BoardWrites({{"Situation", "Vacation"}, {"Back_At", "8:00 am"}, {"Return_Date", "12/20/2026"}});
  ASSERT_TRUE(Start());
  ASSERT_EQ(Screen1->pnlShowTheTime->Text(), "8:00 am");
  ASSERT_EQ(Screen1->xqDBDateTimePicker1->Text(), "12/20/2026");
  if (C.Idle) {
    // The picker keeps the focus over the idle disconnect (entered anew, it reads the row again
    // and shows the board's date before anything is picked).
    if (std::string(C.Field) == "Return_Date") Screen1->xqDBDateTimePicker1->SetFocus();
    TGuiDriver::Advance(45000);
    ASSERT_FALSE(individual::dm1->mainTblAbrelo1->Active());
  }
  BoardWrites({{C.Field, C.Board}, {"Situation", C.Status}});
  if (*C.Asked) Dialogs->Expect(C.Asked, C.Answer);
  C.Give(Screen1);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Dialogs->Transcript().size(), *C.Asked ? 1u : 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Row("APEEL", C.Field), C.Stored);
  // The screen shows what is stored, and the other field is left as it was.
  if (std::string(C.Field) == "Back_At") {
    EXPECT_EQ(Screen1->pnlShowTheTime->Text(), C.Stored);
    EXPECT_EQ(Screen1->TimeButtons[14]->Checked(), std::string(C.Stored) == "2:00 pm");
    EXPECT_EQ(Row("APEEL", "Return_Date"), "12/20/2026");
  } else {
    EXPECT_EQ(Screen1->xqDBDateTimePicker1->Text(), C.Stored);
    EXPECT_EQ(Screen1->pnlReturnDate->Caption(), C.Stored);
    EXPECT_EQ(Row("APEEL", "Back_At"), "8:00 am");
  }
  EXPECT_EQ(Row("APEEL", "Situation"), C.Status);
  EXPECT_EQ(Screen1->rbLUNCH->Checked(), std::string(C.Status) == "Lunch");
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

const char* const STimeAsked =
    "Your return time was changed on the board to \"1:30 pm\" after this screen showed \"8:00 am\".*"
    "Keep the time you chose, \"2:00 pm\"?*";
const char* const SStatusChangedDateNotWritten =
    "Your status was changed to  \"Lunch\"  elsewhere*The screen shows it now; the date you gave was not written.";
INSTANTIATE_TEST_SUITE_P(
    Fields, KestrinWriteOverTest,
    ::testing::Values(
        TWriteOverCase{"PresetKept", "Back_At", "1:30 pm", false, ClickTwoPm, STimeAsked, mrYes, "2:00 pm", "Vacation"},
        TWriteOverCase{"PresetAfterTheIdleDisconnectNotKept", "Back_At", "1:30 pm", true, ClickTwoPm,
                       STimeAsked, mrNo, "1:30 pm", "Vacation"},
        TWriteOverCase{"PresetTheBoardAlsoSet", "Back_At", "2:00 pm", false, ClickTwoPm, "", mrNone,
                       "2:00 pm", "Vacation"},
        TWriteOverCase{"CalendarDayNotKept", "Return_Date", "12/24/2026", false, PickTheSeventeenth,
                       "Your return date was changed on the board to \"12/24/2026\" after this screen showed "
                       "\"12/20/2026\".*Keep the date you gave, \"12/17/2026\"?*",
                       mrNo, "12/24/2026", "Vacation"},
        TWriteOverCase{"CalendarDayAfterTheIdleDisconnectKept", "Return_Date", "12/24/2026", true, PickTheSeventeenth,
                       "Your return date was changed on the board to \"12/24/2026\" after this screen showed "
                       "\"12/20/2026\".*Keep the date you gave, \"12/17/2026\"?*",
                       mrYes, "12/17/2026", "Vacation"},
        TWriteOverCase{"TypedDayKept", "Return_Date", "1/5/2027", false, TypeTheTwentyThird,
                       "Your return date was changed on the board to \"1/5/2027\" after this screen showed "
                       "\"12/20/2026\".*Keep the date you gave, \"12/23/2026\"?*",
                       mrYes, "12/23/2026", "Vacation"},
        TWriteOverCase{"CalendarDayAfterTheStatusChanged", "Return_Date", "12/20/2026", false, PickTheSeventeenth,
                       SStatusChangedDateNotWritten, mrOk, "12/20/2026", "Lunch"},
        TWriteOverCase{"TypedDayAfterTheIdleDisconnectAndTheStatusChanged", "Return_Date", "12/20/2026", true,
                       TypeTheTwentyThird, SStatusChangedDateNotWritten, mrOk, "12/20/2026", "Lunch"}),
    [](const ::testing::TestParamInfo<TWriteOverCase>& I) { return std::string(I.param.Name); });

// A preset time clicked within the two seconds a typed time waits for its write: the click, the
// newest choice, is stored and stays; nothing asks about the person's own typed time.
TEST_F(KestrinTest, APresetClickedWhileATypedTimeWaitsIsTheTimeStored) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  TypeReturnTime("3:20 am");
  TGuiDriver::Advance(500);
  TGuiDriver::Click(Screen1->TimeButtons[14], 8, 8);
  EXPECT_EQ(Row("APEEL", "Back_At"), "2:00 pm");
  TGuiDriver::Advance(2100);
  EXPECT_EQ(Row("APEEL", "Back_At"), "2:00 pm");
  EXPECT_EQ(Screen1->pnlShowTheTime->Text(), "2:00 pm");
  EXPECT_TRUE(Dialogs->Transcript().empty()) << Dialogs->TranscriptText();
}

// A return time typed and left at once, before its two seconds are up, and a return date still
// being typed into the picker are written all the same: by Exit and by the end of the desktop
// session, after which no timer of the program runs again.
class KestrinLeavingTest : public KestrinTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KestrinLeavingTest, AReturnTimeAndDateTypedJustBeforeTheProgramEndsAreWritten) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  Screen1->pnlShowTheTime->SetFocus();
  Screen1->pnlShowTheTime->SelectAll();
  TGuiDriver::TypeText("3:45 pm");
  TGuiDriver::PressKey(VK_RETURN);
  TGuiDriver::Advance(500);
  // And a return date typed into the picker, which still has the focus as the program ends.
  Screen1->xqDBDateTimePicker1->SetFocus();
  TGuiDriver::PressKey(VK_RIGHT);
  TGuiDriver::TypeText("21");
  if (GetParam()) {
    TGuiDriver::ClickMenu(Screen1->Exit1);
  } else {
    TMessage M{};
    M.Msg = WM_QUERYENDSESSION;
    Screen1->Dispatch(M);
  }
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Row("APEEL", "Back_At"), "3:45 pm");
  EXPECT_EQ(Row("APEEL", "Return_Date"), "12/21/2026");
  EXPECT_EQ(Row("APEEL", "Situation"), "Lunch");
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(ExitAndSessionEnd, KestrinLeavingTest, ::testing::Bool());

// Keys typed into the return time while the receptionist holds the row are refused with the busy
// label, not an error box; once the row is free the typed time is written 2 seconds later.
TEST_F(KestrinTest, ATypedReturnTimeWaitsWhileTheReceptionistHoldsTheRow) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  OtherBoard->Refresh();
  ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
  OtherBoard->Edit();
  Screen1->pnlShowTheTime->SetFocus();
  Screen1->pnlShowTheTime->SelectAll();
  TGuiDriver::TypeText("3:45");
  TGuiDriver::Advance(2000);
  EXPECT_TRUE(Screen1->Label1->Visible());
  EXPECT_EQ(Screen1->pnlShowTheTime->Text(), "?");
  EXPECT_EQ(individual::dm1->mainTblAbrelo1->State(), dsBrowse);
  OtherBoard->Cancel();
  Screen1->pnlShowTheTime->SelectAll();
  TGuiDriver::TypeText("3:45");
  TGuiDriver::Advance(2000);
  EXPECT_EQ(Row("APEEL", "Back_At"), "3:45");
  EXPECT_FALSE(Screen1->Timer2->Enabled());
  EXPECT_TRUE(Screen1->TimerMain->Enabled());
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// Out to lunch, then the receptionist checks the user in while the tables are closed (the idle
// disconnect): a return time given next, picked or typed, and a return date typed into the picker
// have no absence to belong to. They are not written onto the row that says "In", and the screen
// follows the status recorded now; the preset time clicked says so in a box rather than seem to do
// nothing.
TEST_F(KestrinTest, AReturnTimeGivenAfterTheReceptionistCheckedTheUserInIsNotWritten) {
  ASSERT_TRUE(Start());
  const auto OutThenCheckedInElsewhere = [this] {
    ClickStatus(Screen1->rbLUNCH);
    TGuiDriver::Advance(45000);
    ASSERT_FALSE(individual::dm1->mainTblAbrelo1->Active());
    OtherBoard->Refresh();
    ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
    OtherBoard->Edit();
    OtherBoard->FieldByName("Situation")->SetAsString("In");
    OtherBoard->FieldByName("Back_At")->SetAsString("");
    OtherBoard->Post();
  };
  const auto ScreenShowsIn = [this](const char* When) {
    SCOPED_TRACE(When);
    EXPECT_EQ(Row("APEEL", "Situation"), "In");
    EXPECT_EQ(Row("APEEL", "Back_At"), "");
    EXPECT_TRUE(Screen1->rbIN->Checked());
    EXPECT_FALSE(Screen1->rbLUNCH->Checked());
    for (TRadioButton* R : Screen1->TimeButtons) EXPECT_FALSE(R->Checked()) << R->Name();
    EXPECT_FALSE(Screen1->GroupBox3->Enabled());
    EXPECT_FALSE(Screen1->pnlShowTheTime->Enabled());
  };
  ASSERT_NO_FATAL_FAILURE(OutThenCheckedInElsewhere());
  Dialogs->Expect("Your status was changed to  \"In\"  elsewhere*your click changed nothing.", mrOk);
  TGuiDriver::Click(Screen1->TimeButtons[17], 8, 8);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  ScreenShowsIn("a preset time clicked");

  ASSERT_NO_FATAL_FAILURE(OutThenCheckedInElsewhere());
  Screen1->pnlShowTheTime->SetFocus();
  Screen1->pnlShowTheTime->SelectAll();
  TGuiDriver::TypeText("3:15");
  TGuiDriver::Advance(2000);
  ScreenShowsIn("a time typed");
  EXPECT_TRUE(Screen1->TimerMain->Enabled());

  // The date picker clicked: its reconnect shows the row, and the picker is closed to input.
  ASSERT_NO_FATAL_FAILURE(OutThenCheckedInElsewhere());
  TGuiDriver::Click(Screen1->xqDBDateTimePicker1, 6, 10);
  TGuiDriver::PressKey(VK_RIGHT);
  TGuiDriver::TypeText("23");
  Screen1->topper->SetFocus();
  ScreenShowsIn("the date picker entered");
  EXPECT_FALSE(Screen1->xqDBDateTimePicker1->Enabled());
  EXPECT_EQ(Row("APEEL", "Return_Date"), "12/7/2026");
  EXPECT_TRUE(Application->ExceptionLog.empty()) << Application->ExceptionLog.front();
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(KestrinTest, AReturnDatePickedInTheCalendarReachesTheRow) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbVACATION);
  TGuiDriver::Advance(45000);
  TxqDBDateTimePicker* Picker = Screen1->xqDBDateTimePicker1;
  Picker->CalendarAttributes()->FirstDayOfWeek = xqdowSunday;
  // Entering the picker reconnects.
  Picker->SetFocus();
  EXPECT_TRUE(individual::dm1->mainTblAbrelo1->Active());
  TGuiDriver::Click(Picker->Button(), Picker->Button()->Width() / 2, Picker->Button()->Height() / 2);
  ASSERT_TRUE(Picker->GetDroppedDown());
  // December 2026, Sunday first: row 2, column 4 is Thursday 17 December.
  const TRect Cell = Picker->Calendar()->DayCellRect(2, 4);
  TGuiDriver::Click(Picker->Calendar(), Cell.Left + 3, Cell.Top + 3);
  EXPECT_FALSE(Picker->GetDroppedDown());
  EXPECT_EQ(Row("APEEL", "Return_Date"), "12/17/2026");
  EXPECT_EQ(Screen1->pnlReturnDate->Caption(), "12/17/2026");
  // The picker keeps the focus over the next idle disconnect, showing the date: a day picked from
  // it then (no entering, so no reconnect on entry) is written all the same.
  TGuiDriver::Advance(45000);
  ASSERT_FALSE(individual::dm1->mainTblAbrelo1->Active());
  ASSERT_TRUE(Picker->Focused());
  EXPECT_EQ(Picker->Text(), "12/17/2026");
  TGuiDriver::Click(Picker->Button(), Picker->Button()->Width() / 2, Picker->Button()->Height() / 2);
  ASSERT_TRUE(Picker->GetDroppedDown());
  const TRect Next = Picker->Calendar()->DayCellRect(2, 5);
  TGuiDriver::Click(Picker->Calendar(), Next.Left + 3, Next.Top + 3);
  EXPECT_EQ(Row("APEEL", "Return_Date"), "12/18/2026");
  EXPECT_EQ(Picker->Text(), "12/18/2026");
  EXPECT_EQ(Screen1->pnlReturnDate->Caption(), "12/18/2026");
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// A return date typed into the picker with the keys (the day part typed over) is written once the
// picker is left, without holding the row until the idle disconnect; a return time typed next does
// not throw it away.
TEST_F(KestrinTest, AReturnDateTypedIntoThePickerIsWrittenAndKeptByTheTimeTypedNext) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbVACATION);
  TxqDBDateTimePicker* Picker = Screen1->xqDBDateTimePicker1;
  Picker->SetFocus();
  TGuiDriver::PressKey(VK_RIGHT);
  TGuiDriver::TypeText("23");
  ASSERT_EQ(Picker->Text(), "12/23/2026");
  Screen1->pnlShowTheTime->SetFocus();
  EXPECT_EQ(Row("APEEL", "Return_Date"), "12/23/2026");
  EXPECT_EQ(Screen1->pnlReturnDate->Caption(), "12/23/2026");
  Screen1->pnlShowTheTime->SelectAll();
  TGuiDriver::TypeText("4 pm");
  TGuiDriver::Advance(2100);
  EXPECT_EQ(Row("APEEL", "Back_At"), "4 pm");
  EXPECT_EQ(Row("APEEL", "Return_Date"), "12/23/2026");
  EXPECT_EQ(Picker->Text(), "12/23/2026");
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// ---- Message ----------------------------------------------------------------------------------------

TEST_F(KestrinTest, AMessageGoesIntoTheRowAndTheOpenHistoryRowCutTo35Characters) {
  ASSERT_TRUE(Start());
  const std::string Text = "At the Harbour Street site until three, then the depot";
  OnMessageEditor([&Text](TxqMemoDlg* Dlg) {
    EXPECT_EQ(Dlg->Caption(), "   Enter Your Notes and Comments Here !");
    EXPECT_EQ(Dlg->Memo->Text(), "");
    EXPECT_FALSE(Dlg->Memo->ReadOnly);
    TypeInto(Dlg, Text);
    TGuiDriver::Click(Dlg->OKButton);
  });
  ClickStatus(Screen1->rbTAKEmsg);
  TGuiDriver::Advance(45000);
  TGuiDriver::Click(Screen1->btnPost);
  EXPECT_EQ(Row("APEEL", "Job_Site"), Text);
  auto Rows = History();
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].JobSite, Text.substr(0, 35));
  EXPECT_FALSE(individual::dm1->mainTblEventLog1->Active());
  EXPECT_TRUE(Screen1->TimerMain->Enabled());

  // Removing it asks first; with nothing left to remove it says so and still restarts TimerMain.
  Dialogs->Expect("Clicking back  \"In\"  will also let you remove your message.*", mrYes);
  TGuiDriver::Click(Screen1->BitBtn2);
  EXPECT_EQ(Row("APEEL", "Job_Site"), "");
  Dialogs->Expect("There are no comments to remove!", mrOk);
  TGuiDriver::Click(Screen1->BitBtn2);
  EXPECT_TRUE(Screen1->TimerMain->Enabled());
  TGuiDriver::Advance(45000);
  EXPECT_FALSE(individual::dm1->mainTblAbrelo1->Active());
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The receptionist's board holds the row for a moment (it does after a note or a time typed there):
// a note confirmed meanwhile and a status clicked meanwhile wait under a line that says so (not the
// busy line that sends the user to "Fix My Program"), and are written once the row is free. The
// note is never dropped.
TEST_F(KestrinTest, ANoteAndAStatusMadeWhileTheReceptionistHoldsTheRowAreWrittenOnceItIsFree) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  const auto Hold = [this] {
    OtherBoard->Refresh();
    ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
    OtherBoard->Edit();
  };
  const auto WaitingLineShown = [this] {
    EXPECT_TRUE(Screen1->Label1->Visible());
    EXPECT_EQ(Screen1->Label1->Caption().find("Fix My Program"), std::string::npos) << Screen1->Label1->Caption();
  };
  ASSERT_NO_FATAL_FAILURE(Hold());
  OnMessageEditor([](TxqMemoDlg* Dlg) {
    TypeInto(Dlg, "Back at two");
    TGuiDriver::Click(Dlg->OKButton);
  });
  TGuiDriver::Click(Screen1->btnPost);
  WaitingLineShown();
  EXPECT_EQ(individual::dm1->mainTblAbrelo1->State(), dsBrowse);
  TGuiDriver::Advance(3000);
  EXPECT_EQ(Row("APEEL", "Job_Site"), "");
  OtherBoard->Cancel();
  TGuiDriver::Advance(1000);
  EXPECT_EQ(Row("APEEL", "Job_Site"), "Back at two");
  auto Rows = History();
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].JobSite, "Back at two");
  EXPECT_FALSE(Screen1->Label1->Visible());

  ASSERT_NO_FATAL_FAILURE(Hold());
  ClickStatus(Screen1->rbMEETING);
  WaitingLineShown();
  TGuiDriver::Advance(3000);
  EXPECT_EQ(Row("APEEL", "Situation"), "Lunch");
  OtherBoard->Cancel();
  TGuiDriver::Advance(1000);
  EXPECT_EQ(Row("APEEL", "Situation"), "In Meeting");
  EXPECT_TRUE(Screen1->rbMEETING->Checked());
  EXPECT_FALSE(Screen1->Label1->Visible());
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// A note changed on the board while the user wrote one: the user sees both and chooses which stays,
// or both.
TEST_F(KestrinTest, ANoteTheBoardChangedWhileTheUserWroteOneIsShownAndTheUserChooses) {
  ASSERT_TRUE(Start());
  const struct {
    Integer Answer;
    const char* Stored;
  } Cases[] = {{mrYes, "Mine"}, {mrNo, "Board's"}, {mrAll, "Board's\r\nMine"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Stored);
    OnMessageEditor([this](TxqMemoDlg* Dlg) {
      OtherBoard->Refresh();
      ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
      OtherBoard->Edit();
      OtherBoard->FieldByName("Job_Site")->SetAsString("Board's");
      OtherBoard->Post();
      Dlg->Memo->SetFocus();
      Dlg->Memo->SelectAll();
      TGuiDriver::TypeText("Mine");
      TGuiDriver::Click(Dlg->OKButton);
    });
    Dialogs->Expect("While you wrote your note, it was changed on the board to:*Board's*Yours is:*Mine*", C.Answer);
    TGuiDriver::Click(Screen1->btnPost);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(Row("APEEL", "Job_Site"), C.Stored);
    // The next round starts from another note.
    OtherBoard->Refresh();
    ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
    OtherBoard->Edit();
    OtherBoard->FieldByName("Job_Site")->SetAsString("Before");
    OtherBoard->Post();
  }
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The receptionist removes the user while the message editor is open: OK writes nothing to anyone
// and the program looks for the user again, as a status change would, instead of calling the
// folder busy.
TEST_F(KestrinTest, AMessageConfirmedAfterTheReceptionistRemovedTheUserWritesNothingAndLooksForTheUser) {
  ASSERT_TRUE(Start());
  OnMessageEditor([this](TxqMemoDlg* Dlg) {
    OtherBoard->Refresh();
    ASSERT_TRUE(OtherBoard->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
    OtherBoard->Delete();
    TypeInto(Dlg, "Back at two");
    TGuiDriver::Click(Dlg->OKButton);
  });
  Dialogs->ExpectValue("Please enter your login UserName.*", "APEEL");
  Dialogs->Expect("Cannot find this individual's name yet !*\" APEEL \"*", mrOk);
  TGuiDriver::Click(Screen1->btnPost);
  EXPECT_FALSE(Screen1->Label1->Visible());
  for (const char* L : {"BONEIL", "CDORN"}) EXPECT_EQ(Row(L, "Job_Site"), "") << L;
  EXPECT_TRUE(History().empty());
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The disk is full when the user confirms a message (out, so the history row takes it too): the box
// says the disk is full rather than blaming the receptionist, neither row keeps any of it, and the
// next "Create or View" with room offers the text again and writes both.
TEST_F(KestrinTest, AMessageOnAFullDiskIsToldAsSuchWritesNothingAndIsKeptForTheNextTry) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  TGuiDriver::Advance(45000);
  const std::shared_ptr<TDiskSpace> Space = DiskFromTheNextConnect();
  const std::string Text = "Back at two, at the Harbour Street site until then";
  OnMessageEditor([&](TxqMemoDlg* Dlg) {
    Space->Fill();
    TypeInto(Dlg, Text);
    TGuiDriver::Click(Dlg->OKButton);
  });
  Dialogs->Expect("The disk that holds the in/out program folder is full*Nothing was changed.*", mrOk);
  TGuiDriver::Click(Screen1->btnPost);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Row("APEEL", "Job_Site"), "");
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].JobSite, "");

  Space->Free();
  OnMessageEditor([&](TxqMemoDlg* Dlg) {
    EXPECT_EQ(Dlg->Memo->Text(), Text);
    TGuiDriver::Click(Dlg->OKButton);
  });
  TGuiDriver::Click(Screen1->btnPost);
  EXPECT_EQ(Row("APEEL", "Job_Site"), Text);
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].JobSite, Text.substr(0, 35));
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// A note longer than any a person writes (past the limit the board's note box keeps to) is refused
// when confirmed, in words that say so, as the board refuses it: not with the busy line, which
// would send the user to try again and the receptionist to a repair. Nothing is written, and the
// next "Create or View" offers the typed text to be shortened.
TEST_F(KestrinTest, ANoteLongerThanANoteMayBeIsRefusedInWordsAndKeptForTheNextTry) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  const std::string Long(office::NoteLimit, 'x');
  OnMessageEditor([&](TxqMemoDlg* Dlg) {
    Dlg->Memo->SetText(Long);
    TypeInto(Dlg, "y");
    TGuiDriver::Click(Dlg->OKButton);
  });
  Dialogs->Expect("*The text is 65537 characters long, more than the 65536 it may have. Please shorten it.*", mrOk);
  TGuiDriver::Click(Screen1->btnPost);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_FALSE(Screen1->Label1->Visible());
  EXPECT_EQ(Row("APEEL", "Job_Site"), "");
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].JobSite, "");

  OnMessageEditor([&](TxqMemoDlg* Dlg) {
    EXPECT_EQ(Dlg->Memo->Text(), Long + "y");
    Dlg->Memo->SetText("");
    TypeInto(Dlg, "Back at two");
    TGuiDriver::Click(Dlg->OKButton);
  });
  TGuiDriver::Click(Screen1->btnPost);
  EXPECT_EQ(Row("APEEL", "Job_Site"), "Back at two");
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The receptionist holds the user's open history row while the user confirms a message: neither
// the board nor the history takes it, the busy label shows instead of an error box, and the next
// "Create or View" offers the typed text again and writes both.
TEST_F(KestrinTest, AMessageWhoseHistoryRowIsHeldWritesNeitherRowAndIsKeptForTheNextTry) {
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  OnMessageEditor([](TxqMemoDlg* Dlg) {
    TypeInto(Dlg, "Old note");
    TGuiDriver::Click(Dlg->OKButton);
  });
  TGuiDriver::Click(Screen1->btnPost);
  ASSERT_EQ(Row("APEEL", "Job_Site"), "Old note");

  std::unique_ptr<TVmxTable> OtherLog(office::NewTable(Other.get(), "", "ReceptionistDb", "EventLog.dat"));
  OtherLog->Open();
  ASSERT_EQ(OtherLog->RecordCount(), 1);
  OtherLog->Edit();
  OnMessageEditor([](TxqMemoDlg* Dlg) {
    TypeInto(Dlg, " back at two");
    TGuiDriver::Click(Dlg->OKButton);
  });
  TGuiDriver::Click(Screen1->btnPost);
  EXPECT_TRUE(Screen1->Label1->Visible());
  EXPECT_EQ(Row("APEEL", "Job_Site"), "Old note");
  EXPECT_EQ(individual::dm1->mainTblAbrelo1->State(), dsBrowse);
  EXPECT_FALSE(individual::dm1->mainTblEventLog1->Active());
  EXPECT_TRUE(Screen1->TimerMain->Enabled());
  OtherLog->Cancel();
  auto Rows = History();
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].JobSite, "Old note");

  bool Shown = false;
  OnMessageEditor([&Shown](TxqMemoDlg* Dlg) {
    Shown = true;
    EXPECT_EQ(Dlg->Memo->Text(), "Old note back at two");
    EXPECT_TRUE(Dlg->OKButton->Enabled());
    TGuiDriver::Click(Dlg->OKButton);
  });
  TGuiDriver::Click(Screen1->btnPost);
  EXPECT_TRUE(Shown);
  EXPECT_EQ(Row("APEEL", "Job_Site"), "Old note back at two");
  Rows = History();
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].JobSite, "Old note back at two");
  EXPECT_TRUE(Rows[0].Open);
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(KestrinTest, TheInstructionsHideTheMenuUntilReturn) {
  ASSERT_TRUE(Start());
  TGuiDriver::ClickMenu(Screen1->QuickStartGuide1);
  EXPECT_TRUE(Screen1->pnlInstructions->Visible());
  EXPECT_FALSE(Screen1->Summary1->Visible());
  TGuiDriver::Click(Screen1->Button1);
  EXPECT_FALSE(Screen1->pnlInstructions->Visible());
  EXPECT_TRUE(Screen1->Exit1->Visible() && Screen1->Summary1->Visible() && Screen1->QuickStartGuide1->Visible());
}

}  // namespace
}  // namespace kestrin_test
