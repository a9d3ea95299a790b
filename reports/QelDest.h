// QelDest: TQelReportDestination, the dialog a report run shows before it starts when the report
// prompts: screen or printer, all pages or a range, copies and collation, and the printer setup. It
// edits the report's page setup (not owned) and answers mrOk for "run".
#pragma once

#include "framework/gui/CommonDialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"
#include "reports/PSetup.h"

// The number in a range edit of the destination dialogs: an empty or all-blank edit first becomes
// "0"; trailing blanks are cut; anything else raises EConvertError.
Integer RangeEditValue(TEdit* Edit);

class TQelReportDestination : public TForm {
  FW_CLASS(TQelReportDestination, TForm)
 public:
  explicit TQelReportDestination(TComponent* AOwner);
  // The page setup the dialog edits (set before ShowModal).
  TQelPageSetup* PageSetup = nullptr;

  void FormShow(TObject* Sender);
  void btnPrintClick(TObject* Sender);
  void rangeAllClick(TObject* Sender);
  void rangePagesClick(TObject* Sender);
  void printersetupClick(TObject* Sender);

  TGroupBox* destgroup;
  TRadioButton* goPrinter;
  TRadioButton* goScreen;
  TGroupBox* rangegroup;
  TRadioButton* rangeAll;
  TRadioButton* rangePages;
  TLabel* lbFrom;
  TEdit* StartRange;
  TLabel* lbTo;
  TEdit* EndRange;
  TButton* btnPrint;
  TButton* btnCancel;
  TButton* printersetup;
  TLabel* lbCopies;
  TEdit* Copies;
  TCheckBox* CollatedCopies;
  TPrinterSetupDialog* Printsetup;
};
