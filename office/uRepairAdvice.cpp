#include "office/uRepairAdvice.h"

#include "framework/gui/Dialogs.h"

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
  for (const std::string& Step : RepairSteps()) Text += "\r" + Step;
  return Text;
}

void ShowRepairAdvice() { MessageDlg(RepairAdviceText(), mtInformation, mbOK, 0); }
