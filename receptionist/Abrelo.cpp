#include "receptionist/Abrelo.h"

#include <string>
#include <vector>

#include "controls/richtext/xqrich.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Desktop.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/SessionEnd.h"
#include "framework/os/Files.h"
#include "receptionist/MainForm.h"
#include "receptionist/uDataModule.h"
#include "office/uModuleComponents.h"
#include "office/uProgramStart.h"
#include "office/uRepairAdvice.h"

namespace receptionist {

const char* const BoardClassName = "TfrmSummary";
const char* const LogFormClassName = "TfrmLogForm";
const char* const LogFormCaption = "Event Log";

namespace {

const char* const SSummaryRunning =
    "Your summary screen may already be running!\r\rIt comes to the front of your screen after these "
    "messages.";
const char* const SEndHungCopy =
    "If your summary screen does not appear:\r\r1. Open your desktop's system monitor (task manager)\r2. "
    "Select \"Gelvorn32\" and end it (or type  pkill -x Gelvorn32  in a terminal)\r3. Start the program "
    "again";
const char* const SLogsRunning =
    "You currently have the \"Logs\" open and running !\r\rThey come to the front of your screen after this "
    "message !";
const char* const SRepairRunning =
    "It appears a repair / update procedure is currently running.\r\rPlease try again in a few minutes !";
const char* const SNamesIdxMissing =
    "In the \"receptionist\" program, the index file  \"Namesidx.ind\"  is missing\r or has become corrupt!";
const char* const SNetworkAccess =
    "The network is not allowing access to the database files!  Please have\r your computer person or "
    "consultant check these 3 things:\r\r1. Users have FULL rights AND permissions to the new in/out folder!\r2. "
    "This user's menu entry starts the program in the in/out folder (the folder given as INOUT_DATA_FOLDER "
    "when it was installed)!\r3. Make sure none of "
    "the files in the in/out folder are \"Read-Only\"!\r\rIf error persists contact \"support@pellmora.example\" !";

std::string DataFileMissing(const std::string& File) {
  return "While opening the \"receptionist\" program the file \"" + File +
         "\" appears to be missing from your in/out folder or has become corrupt!\r\rYour computer person will "
         "need to re-install the program!";
}

// The five files the checks look for, relative to the current folder.
std::string NamesIdx, EventLogDat, AbreloDat, AbreloMarker, EventLogMarker;

// The checks found another copy's window: the program ends as asked, not for a failure.
bool AnotherCopyFound = false;

void Inform(const std::string& Text) { MessageDlg(Text, mtInformation, mbOK, 0); }

}  // namespace

bool StartUpChecksPass() {
  HWND Board = FindWindow(BoardClassName, BoardCaption);
  HWND Logs = FindWindow(LogFormClassName, LogFormCaption);
  AnotherCopyFound = Logs || Board;
  if (Logs) {
    Inform(SLogsRunning);
    SetForegroundWindow(Logs);
    return false;
  }
  if (Board) {
    Inform(SSummaryRunning);
    Inform(SEndHungCopy);
    SetForegroundWindow(Board);
    return false;
  }
  Application->Initialize();
  Application->Title = "Pellmora";
  NamesIdx = "Namesidx.ind";
  EventLogDat = "EventLog.dat";
  AbreloDat = "Abrelo.dat";
  AbreloMarker = "Abrelo1.dat";
  EventLogMarker = "EventLog1.dat";
  Screen->SetCursor(crHourGlass);
  bool Pass = true;
  if (FileExists(AbreloMarker) || FileExists(EventLogMarker)) {
    Inform(SRepairRunning);
    Pass = false;
  } else if (const std::string NoTables = MissingTablesText(); !NoTables.empty()) {
    // An empty folder, or one that is gone, is no damage to repair: the tables are to be made.
    Inform(NoTables);
    Pass = false;
  } else if (!FileExists(NamesIdx)) {
    Inform(SNamesIdxMissing);
    ShowBoardRepairAdvice();
    Pass = false;
  } else if (!FileExists(EventLogDat)) {
    Inform(DataFileMissing(EventLogDat));
    Pass = false;
  } else if (!FileExists(AbreloDat)) {
    Inform(DataFileMissing(AbreloDat));
    Pass = false;
  }
  if (!Pass) Screen->SetCursor(crDefault);
  return Pass;
}

bool CreateBoard() {
  Screen->SetCursor(crHourGlass);
  try {
    Application->CreateForm<Tdm1>();
    Application->CreateForm<TfrmSummary>();
  } catch (const Exception& E) {
    Screen->SetCursor(crDefault);
    // A full disk, a folder the user may not write and one gone are told as such, naming the file
    // refused: the tables are whole.
    if (RefusesChanges(E))
      Inform(EdgeText(E, TEdgeMoment::AtStart));
    else
      Inform(SNetworkAccess);
    Application->Terminate();
    return false;
  }
  Screen->SetCursor(crDefault);
  TellLockFilesCut();
  return true;
}

int AbreloMain(int argc, char** argv) {
  std::vector<std::string> Arguments;
  if (const int Status = office::ReadProgramCommandLine(
          argc, argv, "Gelvorn32", "gelvorn32", "[OPTION...]",
          "The receptionist's in/out board (Pellmora): everyone's status, return time and notes, read from\n"
          "the board's tables in the current folder, changed by the receptionist.\n",
          Arguments);
      Status >= 0)
    return Status;
  InitApplication(Arguments);
  // Rich-text fields open the library's editor window; registering it here links it into the program.
  RegisterRichEditForm();
  TGuiDriver::ServeFromArguments(argc, argv);
  // A start that ends the program for a failed check, or for tables that cannot be opened, ends
  // it with status 1, so that a script or a desktop session sees that the board did not start;
  // another copy already running is no failure.
  if (!StartUpChecksPass()) return AnotherCopyFound ? 0 : 1;
  // The end of the desktop session and SIGTERM/SIGHUP reach the board as WM_QUERYENDSESSION.
  Application->InstallSessionSignals();
  const bool Started = (CreateBoard() && !Application->Terminated()) || DesktopSessionEnded();
  Application->Run();
  const int Code = Started ? Application->ExitCode : 1;
  TGuiDriver::StopServing();
  DoneApplication();
  return Code;
}

}  // namespace receptionist
