// QelDest: TQelReportDestination, the dialog a report run shows before it starts when the report
// prompts: screen or printer, all pages or a range, copies and collation, and the printer setup. It
// edits the report's page setup (not owned) and answers mrOk for "run". Its range, copies and
// buttons (TQelRangeDialog) are shared with the preview's print dialog.
#pragma once

#include "framework/gui/CommonDialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"
#include "reports/output/PSetup.h"

// The number in a range edit of the destination dialogs: an empty or all-blank edit first becomes
// "0"; trailing blanks are cut; anything else raises EConvertError.
Integer RangeEditValue(TEdit* Edit);

// A dialog-styled, stay-on-top form of 366 by 212 pixels in Arial: a "Range" group with "All" and
// "Pages" from-to, "&Print", "&Cancel" and "Printer &Setup" buttons, "Copies" and "Collate".
class TQelRangeDialog : public TForm {
  FW_CLASS(TQelRangeDialog, TForm)
 public:
  TQelRangeDialog(TComponent* AOwner, const char* Name);

  // Both range edits emptied and disabled.
  void rangeAllClick(TObject* Sender);
  // Runs the framework's printer-setup dialog, owned by this one so it shows above it.
  void printersetupClick(TObject* Sender);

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

 protected:
  // The texts of the shared components and the caption, from the string table.
  void SetRangeTexts();
};

class TQelReportDestination : public TQelRangeDialog {
  FW_CLASS(TQelReportDestination, TQelRangeDialog)
 public:
  explicit TQelReportDestination(TComponent* AOwner);
  // The page setup the dialog edits (set before ShowModal).
  TQelPageSetup* PageSetup = nullptr;

  void FormShow(TObject* Sender);
  void btnPrintClick(TObject* Sender);
  void rangePagesClick(TObject* Sender);

  TGroupBox* destgroup;
  TRadioButton* goPrinter;
  TRadioButton* goScreen;
};
