#include "individual/Kestrin1.h"

#include <string>
#include <vector>

#include "controls/richtext/xqrich.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Desktop.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/SessionEnd.h"
#include "framework/os/Files.h"
#include "individual/MainMenu.h"
#include "individual/uKestrinDataModule.h"
#include "office/uFolderEdges.h"
#include "office/uProgramStart.h"
#include "office/uRepairAdvice.h"

namespace individual {

namespace {

const char* const STitle = "  Pellmora";
const char* const SRunning =
    "Your Pellmora program may already be running!\r\rIt comes to the front of your screen after these "
    "messages.";
const char* const SRepairRunning =
    "It appears a repair / update procedure is currently running !\r\rPlease try again in a few minutes !";
const char* const SIndexMissing =
    "In the \"individual user\" program, the index file  \"Namesidx.ind\"  is missing\r or has become corrupt!";
const char* const SSupportAddress = "support@pellmora.example";

std::string FileMissing(const std::string& File) {
  return "In the \"individual user\" program, the file \"" + File +
         "\" is missing from your in/out folder or has become corrupt!\r\rYour computer person will need to "
         "re-install the program!";
}

std::string NoAccess() {
  return std::string(
             "In the \"individual user\" program, the network is not allowing access to the database files!  "
             "Please have\r your computer person or consultant check these 3 things:\r\r1. Individuals have FULL "
             "rights AND permissions to ALL of the files in the in/out program folder!\r2. This user's menu entry "
             "starts the program in the in/out folder (the folder given as INOUT_DATA_FOLDER when it was "
             "installed)!\r3. Make sure none of the files in "
             "the in/out program folder are \"Read-Only\"!\r\rIf error persists contact ") +
         "\"" + SSupportAddress + "\" !";
}

void Inform(const std::string& Text) { MessageDlg(Text, mtInformation, mbOK, 0); }

// The start found another copy running: the program ends as asked, not for a failure.
bool AnotherCopyFound = false;

// The first failing check of the program folder shows its messages; true when all pass.
bool FolderChecksPass() {
  if (FileExists("EventLog1.dat") || FileExists("Abrelo1.dat")) {
    Inform(SRepairRunning);
    return false;
  }
  // An empty folder, or one that is gone, is no damage to repair: the tables are to be made.
  if (const std::string NoTables = office::MissingTablesText(); !NoTables.empty()) {
    Inform(NoTables);
    return false;
  }
  if (!FileExists("Namesidx.ind")) {
    Inform(SIndexMissing);
    ShowBoardRepairAdvice();
    return false;
  }
  for (const char* File : {"EventLog.dat", "Abrelo.dat"}) {
    if (!FileExists(File)) {
      Inform(FileMissing(File));
      return false;
    }
  }
  return true;
}

}  // namespace

std::string RunningInstructions() {
  return "If the program does not come to the front, end it this way:\r\r1. Open your desktop's system "
         "monitor (task manager).\r2. Select  \"Kestrin32\"  and end it (or type  pkill -x Kestrin32  in a "
         "terminal).\r\rThen start the program again.";
}

bool StartProgram() {
  Application->Title = STitle;
  const HWND Screen1 = FindWindow("TfrmMainMenu", STitle);
  const HWND Board = FindWindow("TfrmSummary", "  Summary");
  AnotherCopyFound = Screen1 || Board;
  if (Screen1 || Board) {
    Inform(SRunning);
    Inform(RunningInstructions());
    // The board of everyone stands over the own-status screen while it is open.
    SetForegroundWindow(Board ? Board : Screen1);
    return false;
  }
  Screen->SetCursor(crHourGlass);
  Application->Initialize();
  if (!FolderChecksPass()) {
    Screen->SetCursor(crDefault);
    return false;
  }
  try {
    Application->CreateForm<Tdm1>();
    Application->CreateForm<TfrmMainMenu>();
  } catch (const Exception&) {
    Screen->SetCursor(crDefault);
    Inform(NoAccess());
    Application->Terminate();
  }
  if (!Application->Terminated()) TellLockFilesCut();
  return !Application->Terminated();
}

int Kestrin1(int argc, char** argv) {
  std::vector<std::string> Arguments;
  if (const int Status = office::ReadProgramCommandLine(
          argc, argv, "Kestrin32", "kestrin32", "[OPTION...] [LOGIN]",
          "The in/out board's individual program (Pellmora): sets the status, return time and message of\n"
          "the person with the login LOGIN (any case) on the board in the current folder; without it,\n"
          "of the person whose login is the user name, else the login is asked for.\n",
          Arguments);
      Status >= 0)
    return Status;
  InitApplication(Arguments);
  // Rich-text fields open the library's editor window; registering it here links it into the program.
  RegisterRichEditForm();
  TGuiDriver::ServeFromArguments(argc, argv);
  Application->InstallSessionSignals();
  LoginArgument = ParamCount() >= 1 ? ParamStr(1) : std::string();
  // A start that ends the program (a failed check of the folder, tables that cannot be opened, a
  // user who is not on the board) ends it with status 1; another copy already running is no
  // failure, nor the end of the desktop session while the program starts.
  const bool Started = StartProgram();
  if (Started) Application->Run();
  const int Code = Started || AnotherCopyFound || DesktopSessionEnded() ? Application->ExitCode : 1;
  TGuiDriver::StopServing();
  DoneApplication();
  return Code;
}

}  // namespace individual
