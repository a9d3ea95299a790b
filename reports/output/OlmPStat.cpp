/*
 * Builds the print status dialog in code and passes the user's wish to stop on to the running
 * print job. The window keeps no print state of its own: the page number comes from the playback
 * printer given to ShowPage, and the button sets flags on the preview's playback printer.
 */
#include "reports/output/OlmPStat.h"

#include "framework/gui/Dialogs.h"
#include "reports/output/OlmUtil.h"
#include "reports/output/OlmView.h"
#include "reports/output/QelUtil.h"

TOlmPreviewStatus::TOlmPreviewStatus(TComponent* AOwner, TOlmPreview* APreview)
    : TForm(AOwner), Preview(APreview) {
  // Windows of this kind may share an owner: each gets a name of its own (a number appended).
  SetUniqueName(this, "OlmPreviewStatus", false);
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetClientWidth(302);
  SetClientHeight(100);
  Label1 = OlmPlace<TLabel>(this, this, "Label1", 16, 16, 271, 19);
  lbPage = OlmPlace<TLabel>(this, this, "lbPage", 16, 60, 70, 19);
  pagenumber = OlmPlace<TPanel>(this, this, "pagenumber", 92, 58, 81, 23);
  pagenumber->SetBevelOuter(bvNone);
  pagenumber->SetCaption("1");
  AbortButton = OlmPlace<TButton>(this, this, "AbortButton", 180, 50, 109, 33);
  AbortButton->SetDefault(true);
  AbortButton->OnClick = [this](TObject* S) { AbortButtonClick(S); };
  Label1->SetCaption(OlmString(56441));
  AbortButton->SetCaption(OlmString(56444));
  lbPage->SetCaption(OlmString(56443));
  SetCaption(OlmString(56445));
}

void TOlmPreviewStatus::ShowPage(TOlmPrinter* Playback) {
  if (Playback) pagenumber->SetCaption(IntToText(Playback->CurrentPage));
}

void TOlmPreviewStatus::AbortButtonClick(TObject*) {
  const Integer Answer = ConfirmAbort();
  // Looked up after the question is answered, so the answer acts on the playback present at that
  // moment, or on nothing if there is none.
  TOlmPrinter* P = Preview ? Preview->PrinterPlayback() : nullptr;
  if (!P) return;
  if (Answer == IDYES) {
    P->Stop = true;
    P->Abort = true;
  } else if (Answer == IDNO) {
    // Any other answer sets no flag, and the job goes on.
    P->Stop = true;
  }
}
