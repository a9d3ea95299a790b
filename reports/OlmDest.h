// OlmDest: TOlmPrintDestination, the preview's print dialog: copies, collation, all pages, the
// current page or a range, and the printer setup. It edits the preview's printer setup (not owned)
// and leaves the chosen range in RangeStart and RangeEnd (0 and 0: all pages).
#pragma once

#include "framework/gui/CommonDialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"

class TOlmPreview;
class TOlmPrinterSetup;

class TOlmPrintDestination : public TForm {
  FW_CLASS(TOlmPrintDestination, TForm)
 public:
  explicit TOlmPrintDestination(TComponent* AOwner);

  TForm* Viewer = nullptr;
  TOlmPreview* Preview = nullptr;
  TOlmPrinterSetup* Setup = nullptr;
  Integer RangeStart = 0, RangeEnd = 0;

  void FormShow(TObject* Sender);
  void rangeAllClick(TObject* Sender);
  void rangePagesClick(TObject* Sender);
  void printersetupClick(TObject* Sender);
  void btnPrintClick(TObject* Sender);

  TLabel* lbCopies;
  TEdit* Copies;
  TCheckBox* CollatedCopies;
  TGroupBox* rangegroup;
  TRadioButton* rangeAll;
  TRadioButton* rangeCurrent;
  TRadioButton* rangePages;
  TLabel* lbFrom;
  TEdit* StartRange;
  TLabel* lbTo;
  TEdit* EndRange;
  TButton* btnPrint;
  TButton* btnCancel;
  TButton* printersetup;
  TPrinterSetupDialog* Printsetup;
};
