// QelStat: TFormPrintStatus, the window a report run shows while it generates or prints pages: what
// it does, the page counter, a progress meter and the abort button. It reads the run through
// TQelStatusSubject, which the report run implements, and frees itself when the pass ends.
#pragma once

#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"
#include "reports/output/OlmMeter.h"

// Status kinds given to the window: a pass's output started, a pass ended, a recorded page went to
// the printer, a report page was started or generation moved on.
enum TQelStatus : Byte { qsStarted = 0, qsEnded = 1, qsPrinted = 2, qsGenerating = 4 };

// What the status window reads of a running report page, and the flags its abort question sets.
class TQelStatusSubject {
 public:
  virtual ~TQelStatusSubject() = default;
  virtual Integer PagesGenerated() const = 0;
  virtual double PercentDone() const = 0;
  // The page's stop flag: generation ends at the next test.
  virtual void StopRun() = 0;
  // The report's discard flag: what was produced is thrown away.
  virtual void DiscardRun() = 0;
  // Takes the window's status handler off the page.
  virtual void ClearUpdateStatus() = 0;
};

class TFormPrintStatus : public TForm {
  FW_CLASS(TFormPrintStatus, TForm)
 public:
  explicit TFormPrintStatus(TComponent* AOwner);

  // The run whose abort flags the window sets (not owned).
  TQelStatusSubject* Report = nullptr;

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void abortbuttonClick(TObject* Sender);
  // The page's status handler.
  void StatusChanged(TQelStatusSubject* Page, Integer Kind);
  bool Closing() const { return FClosing; }

  TPanel* Panel1;
  TLabel* lbWait;
  TLabel* lbPage;
  TPanel* pagenumber;
  TButton* abortbutton;
  TOlmMeter* LoadMeter;

 private:
  void AskAbort();
  bool FClosing = false;
};
