// OlmPStat: TOlmPreviewStatus, the small window shown while the preview prints, with the page
// being printed and an abort button.
#pragma once

#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"

class TOlmPreview;
class TOlmPrinter;

class TOlmPreviewStatus : public TForm {
  FW_CLASS(TOlmPreviewStatus, TForm)
 public:
  TOlmPreviewStatus(TComponent* AOwner, TOlmPreview* APreview);
  // The page display: the printer playback's current page.
  void ShowPage(TOlmPrinter* Playback);
  // The abort question: Yes stops and discards the job, No stops it keeping what was printed.
  void AbortButtonClick(TObject* Sender);

  TLabel* Label1;
  TLabel* lbPage;
  TPanel* pagenumber;
  TButton* AbortButton;
  TOlmPreview* Preview;
};
