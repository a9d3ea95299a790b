#include "office/uRepairAdvice.h"

#include "framework/gui/Dialogs.h"

// The repair is described in the README that comes with the programs.
std::string RepairPageAddress() { return "README.md: Repairing the history indexes"; }

std::string RepairAdviceText() {
  return std::string(
             "If error persists please have your computer person repair the program as described in\r\r") +
         RepairPageAddress();
}

void ShowRepairAdvice() { MessageDlg(RepairAdviceText(), mtInformation, mbOK, 0); }
