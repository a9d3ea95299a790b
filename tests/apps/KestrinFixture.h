// The individual-user program on a program folder: the four tables with a few people on the board,
// "the receptionist" as a second connection that writes the board as the other program would, and
// the program block started as the program starts it (data module, own-status screen), driven
// through the automation seam on the virtual clock.
#pragma once

#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppFolderFixture.h"
#include "engine/session/VmxSession.h"
#include "tests/support/FullDiskFileSystem.h"
#include "tests/support/InstanceNamespace.h"
#include "controls/grid/Xqmemo.h"
#include "framework/gui/Automation.h"
#include "framework/os/InstanceRegistry.h"
#include "individual/Kestrin1.h"
#include "individual/MainMenu.h"
#include "individual/uKestrinDataModule.h"
#include "office/uModuleComponents.h"

namespace apptest {

// The board fixture's TPerson (same namespace, same program) holds strings: a type of another
// name, so the two vectors' code does not clash when the linker keeps one copy.
struct TStaffMember {
  const char* Name;
  const char* Logon;
  const char* Department;
};

// Ann is the program's user in most cases; Bob's department has an apostrophe.
inline const std::vector<TStaffMember>& Staff() {
  static const std::vector<TStaffMember> People = {
      {"Ann Peel", "APEEL", "Sales"}, {"Bob O'Neil", "BONEIL", "R'n'D"}, {"Cy Dorn", "CDORN", "sales"}};
  return People;
}

// The registered live connections of a table's lock file (0 when there is none).
inline int LockFileUsers(const std::string& File) {
  std::ifstream In(File, std::ios::binary);
  if (!In) return 0;
  char Header[15] = {};
  if (!In.read(Header, sizeof Header)) return 0;
  return static_cast<unsigned char>(Header[10]);
}

class KestrinTest : public AppFolderTest {
 protected:
  void SetUp() override {
    SetInstanceNamespace("IOBTests-k-" + std::to_string(getpid()));
    InitApplication();
    SetScreenSize(1024, 768);
    TGuiDriver::Reset();
    AppFolderTest::SetUp();
    if (HasFatalFailure()) return;
    SetUserNameOverride("nobody");
    individual::LoginArgument.clear();
    individual::UserLogin.clear();
    individual::UserFound = false;
    Other = std::make_unique<TComponent>(nullptr);
    OtherDb = office::NewDatabase(Other.get(), "ReceptionistDb", 256);
    OtherBoard = office::NewTable(Other.get(), "OtherBoard", "ReceptionistDb", "Abrelo.dat");
    OtherBoard->Open();
    for (const TStaffMember& P : Staff()) {
      OtherBoard->Append();
      OtherBoard->FieldByName("EmpName")->SetAsString(P.Name);
      OtherBoard->FieldByName("Logon")->SetAsString(P.Logon);
      OtherBoard->FieldByName("Situation")->SetAsString("In");
      OtherBoard->FieldByName("AM_PM")->SetAsString(P.Department);
      OtherBoard->Post();
    }
  }
  void TearDown() override {
    DoneApplication();
    Other.reset();
    SetUserNameOverride("");
    AppFolderTest::TearDown();
    testsupport::EndTestInstanceNamespace();
  }

  // Starts the program as its block does; true when its screen is up.
  bool Start(const std::string& Argument = "APEEL") {
    individual::LoginArgument = Argument;
    if (!individual::StartProgram()) return false;
    Screen1 = individual::frmMainMenu;
    Screen1->Show();
    TGuiDriver::WaitIdle();
    return true;
  }

  // A board row as the receptionist reads it now.
  std::string Row(const std::string& Logon, const std::string& Field) {
    OtherBoard->Refresh();
    if (!OtherBoard->Locate("Logon", Variant(Logon), TLocateOptions{})) return "<no row>";
    return OtherBoard->FieldByName(Field)->AsString();
  }
  std::vector<THistoryRow> History() {
    TVmxTable* Log = office::NewTable(Other.get(), "", "ReceptionistDb", "EventLog.dat");
    auto Rows = HistoryRows(Log);
    delete Log;
    return Rows;
  }
  void ClickStatus(TRadioButton* Button) { TGuiDriver::Click(Button, 8, Button->Height() / 2); }
  // Types Text over the whole of the return-time box's text.
  void TypeReturnTime(const std::string& Text) {
    Screen1->pnlShowTheTime->SetFocus();
    Screen1->pnlShowTheTime->SelectAll();
    TGuiDriver::TypeText(Text);
  }
  // Every box is answered with OK and recorded, expected or not, so that what the program shows
  // is counted as it comes.
  void AnswerEveryBoxWithOk() {
    Dialogs->Driver = [](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
      TDialogAnswer A;
      A.Result = mrOk;
      A.Value = R.Value;
      return A;
    };
  }
  // The program's session, made again by the next reconnect (after the idle disconnect), writes to
  // a disk of its own that the test fills and frees.
  static std::shared_ptr<TDiskSpace> DiskFromTheNextConnect() {
    auto Space = std::make_shared<TDiskSpace>();
    individual::dm1->VmxDatabase1->AfterConnect = [Space](TObject*) {
      PutSessionOnDisk(SessionByNumber(individual::dm1->VmxDatabase1->Session())->Services.get(), Space);
    };
    return Space;
  }
  // Starts the program, clicks "Lunch", lets it idle until it closes its tables, and picks the
  // 8:00 am return time: that click's reconnect puts the session on the disk Space of its own.
  void StartThenReconnectOnADiskOfItsOwn(std::shared_ptr<TDiskSpace>& Space) {
    ASSERT_TRUE(Start());
    ClickStatus(Screen1->rbLUNCH);
    TGuiDriver::Advance(45000);
    Space = DiskFromTheNextConnect();
    TGuiDriver::Click(Screen1->TimeButtons[2], 8, 8);
    ASSERT_EQ(Row("APEEL", "Back_At"), "8:00 am");
  }
  // Makes Step run inside the message editor's modal loop once the next "Create or View" shows it.
  void OnMessageEditor(std::function<void(TxqMemoDlg*)> Step) {
    Screen1->xqMemoDialog1->OnInitDialog = [Step](TxqMemoDlg* Dlg) {
      TGuiDriver::RunInLoop([Step, Dlg] { Step(Dlg); });
    };
  }
  // Types Text at the end of the editor's memo.
  static void TypeInto(TxqMemoDlg* Dlg, const std::string& Text) {
    Dlg->Memo->SetFocus();
    TGuiDriver::PressKey(VK_END, TShiftState{ssCtrl});
    TGuiDriver::TypeText(Text);
  }

  std::unique_ptr<TComponent> Other;
  TVmxDatabase* OtherDb = nullptr;
  TVmxTable* OtherBoard = nullptr;
  individual::TfrmMainMenu* Screen1 = nullptr;
};

}  // namespace apptest
