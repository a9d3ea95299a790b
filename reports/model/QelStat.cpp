/*
 * Shows the progress of a report run and lets the user break it off. The run calls StatusChanged,
 * which refreshes caption, page number and meter and, at the end of a pass, detaches the handler
 * and closes the window. The abort button and the window's own close both lead to AskAbort, which
 * passes the answer to Report. FClosing tells the two kinds of close apart: it is set only when
 * the pass has ended.
 */
#include "reports/model/QelStat.h"

#include <cmath>

#include "framework/gui/Dialogs.h"
#include "reports/output/OlmUtil.h"
#include "reports/output/QelUtil.h"

TFormPrintStatus::TFormPrintStatus(TComponent* AOwner) : TForm(AOwner) {
  // Windows of this kind may share an owner: each gets a name of its own (a number appended).
  SetUniqueName(this, "FormPrintStatus", false);
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  Scaled = false;
  Font()->SetName("Arial");
  Font()->SetHeight(-13);
  SetClientWidth(302);
  SetClientHeight(131);

  Panel1 = OlmPlace<TPanel>(this, this, "Panel1", 0, 0, 302, 131);
  Panel1->SetAlign(alClient);
  Panel1->SetBevelInner(bvLowered);
  Panel1->SetBevelWidth(2);
  Panel1->SetCaption("");
  auto BoldArial = [](TControl* C, Integer Height) {
    C->Font()->SetName("Arial");
    C->Font()->SetHeight(Height);
    C->Font()->SetStyle(TFontStyles{fsBold});
  };
  lbWait = OlmPlace<TLabel>(this, Panel1, "lbWait", 16, 16, 271, 19);
  lbWait->SetAutoSize(false);
  BoldArial(lbWait, -16);
  lbWait->SetCaption("Printing Please Wait...");
  lbPage = OlmPlace<TLabel>(this, Panel1, "lbPage", 42, 60, 46, 19);
  lbPage->SetAutoSize(false);
  lbPage->SetAlignment(taRightJustify);
  BoldArial(lbPage, -16);
  pagenumber = OlmPlace<TPanel>(this, Panel1, "pagenumber", 92, 58, 81, 23);
  pagenumber->SetBevelOuter(bvNone);
  BoldArial(pagenumber, -17);
  pagenumber->SetCaption("1");
  abortbutton = OlmPlace<TButton>(this, Panel1, "abortbutton", 180, 50, 109, 33);
  abortbutton->SetDefault(true);
  LoadMeter = OlmPlace<TOlmMeter>(this, Panel1, "LoadMeter", 16, 90, 271, 29);

  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
  abortbutton->OnClick = [this](TObject* S) { abortbuttonClick(S); };
}

void TFormPrintStatus::FormCreate(TObject*) {
  FClosing = false;
}

void TFormPrintStatus::FormShow(TObject*) {
  // The texts come from the string table at each showing and replace those set during
  // construction.
  lbPage->SetCaption(OlmString(56443));
  abortbutton->SetCaption(OlmString(56444));
  SetCaption(OlmString(56445));
}

void TFormPrintStatus::StatusChanged(TQelStatusSubject* Page, Integer Kind) {
  if (!Page) return;
  // Other kinds leave the caption as it is, but still refresh the page number and the meter.
  if (Kind == qsPrinted)
    lbWait->SetCaption(OlmString(56441));
  else if (Kind == qsGenerating)
    lbWait->SetCaption(OlmString(56442));
  pagenumber->SetCaption(IntToText(Page->PagesGenerated()));
  // The meter takes whole percents, so 49.6 shows as 50.
  LoadMeter->SetProgress(static_cast<Integer>(std::nearbyint(Page->PercentDone())));
  if (Kind == qsEnded) {
    Page->ClearUpdateStatus();
    // Set before Close, since FormClose would otherwise ask the abort question and keep the window
    // open.
    FClosing = true;
    Close();
  }
}

void TFormPrintStatus::FormClose(TObject*, TCloseAction& Action) {
  if (FClosing) {
    Action = caFree;
  } else {
    AskAbort();
    // The window stays even after a yes; it goes when the run reports qsEnded.
    Action = caNone;
  }
}

void TFormPrintStatus::abortbuttonClick(TObject*) {
  AskAbort();
}

void TFormPrintStatus::AskAbort() {
  const Integer Answer = ConfirmAbort();
  if (!Report) return;
  // Yes stops the run and discards its output, no stops it but keeps what was produced, and any
  // other answer lets it go on.
  if (Answer == IDYES) {
    Report->DiscardRun();
    Report->StopRun();
  } else if (Answer == IDNO) {
    Report->StopRun();
  }
}
