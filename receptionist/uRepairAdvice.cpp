/*
 * Composes the repair advice from a fixed sentence and the page address, which is kept in one
 * function so every user shows the same one.
 */
#include "receptionist/uRepairAdvice.h"

#include "framework/gui/Dialogs.h"

std::string RepairPageAddress() { return "https://www.pellmora.com/repair-update"; }

std::string RepairAdviceText() {
  return std::string(
             "If error persists please have your computer person download our unique repair / update file \r"
             "by visiting:\r\r") +
         RepairPageAddress();
}

void ShowRepairAdvice() { MessageDlg(RepairAdviceText(), mtInformation, mbOK, 0); }
