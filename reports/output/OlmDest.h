// OlmDest: TOlmPrintDestination, the preview's print dialog: copies, collation, all pages, the
// current page or a range, and the printer setup. It edits the preview's printer setup (not owned)
// and leaves the chosen range in RangeStart and RangeEnd (0 and 0: all pages).
#pragma once

#include "reports/output/QelDest.h"

class TOlmPreview;
class TOlmPrinterSetup;

class TOlmPrintDestination : public TQelRangeDialog {
  FW_CLASS(TOlmPrintDestination, TQelRangeDialog)
 public:
  explicit TOlmPrintDestination(TComponent* AOwner);

  TForm* Viewer = nullptr;
  TOlmPreview* Preview = nullptr;
  TOlmPrinterSetup* Setup = nullptr;
  Integer RangeStart = 0, RangeEnd = 0;

  void FormShow(TObject* Sender);
  void rangePagesClick(TObject* Sender);
  void btnPrintClick(TObject* Sender);

  TRadioButton* rangeCurrent;
};
