/*
 * Composes the texts of the repair and lock file boxes and shows them. RepairAdviceText is built
 * from RepairSteps, so the box and any other user of the list give the same steps, while the
 * board's advice is a separate text to be kept up by hand. The functions that return text open no
 * box, so a caller can hold the text back until its locks are released; the others show theirs at
 * once.
 */
#include "office/uRepairAdvice.h"

#include "engine/storage/VmxNet.h"
#include "framework/gui/Dialogs.h"
#include "framework/rtl/SysUtils.h"

std::vector<std::string> RepairSteps() {
  return {"1. Close the in/out programs on every computer that uses the shared folder.",
          "2. Start the receptionist's board and open Tools, History Logs: it makes the history's missing "
          "index files again from the history's rows.",
          "3. If it says that other programs still have the history open, close them (or wait a minute) and "
          "open History Logs again."};
}

std::string RepairAdviceText() {
  std::string Text =
      "If error persists please have your computer person repair the program as described in these steps:";
  // Each step brings its own leading line break, so the text does not end in an empty line.
  for (const std::string& Step : RepairSteps()) Text += "\r" + Step;
  return Text;
}

void ShowRepairAdvice() { MessageDlg(RepairAdviceText(), mtInformation, mbOK, 0); }

std::string BoardRepairAdviceText() {
  return "Please have your computer person repair the board's table in these steps:\r"
         "1. Close the in/out programs on every computer that uses the shared folder.\r"
         "2. Run the tables tool that comes with the programs on the shared folder:\r\r"
         "    inout_make_tables --repair FOLDER\r\r"
         "It makes the board's name index (Namesidx.ind) again from the board's rows, and an empty board "
         "table (Abrelo.dat) anew.\r"
         "3. Start the programs again.";
}

void ShowBoardRepairAdvice() { MessageDlg(BoardRepairAdviceText(), mtInformation, mbOK, 0); }

void TellLockFilesCut() {
  // Taking the list also empties it, so a cut is told once.
  const std::vector<TLockFileCut> Cut = TakeLockFilesCut();
  if (Cut.empty()) return;
  std::string Text = Cut.size() == 1 ? "A lock file in the in/out folder was" : "Lock files in the in/out folder were";
  Text += " longer than a lock file can be (another program or a person made it so):";
  // Only the name after the last slash or backslash is shown. Without either, find_last_of gives
  // npos, and adding 1 wraps it to 0, which keeps the whole name.
  for (const TLockFileCut& C : Cut)
    Text += "\r\r\"" + C.FileName.substr(C.FileName.find_last_of("/\\") + 1) + "\", " + IntToStr(C.SizeFound) +
            " bytes";
  Text += "\r\rThe program has cut " + std::string(Cut.size() == 1 ? "it" : "them") + " back to " +
          IntToStr(Int64(LockFileMaxSize)) + " bytes, the most a lock file holds. The tables were not changed.";
  MessageDlg(Text, mtInformation, mbOK, 0);
}
