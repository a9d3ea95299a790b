/*
 * Builds the dialog that chooses where and how a report is printed, in two layers. The base form
 * places the range, copies and button controls; the derived form adds the printer or screen choice
 * and the handlers that work on the page setup. FormShow copies PageSetup into the controls, and
 * btnPrintClick copies them back and ends the dialog. PageSetup has to be set before the form is
 * shown: without it only the captions are filled and the print button does nothing. In PageSetup a
 * page range of 0 and 0 stands for all pages.
 */
#include "reports/output/QelDest.h"

#include "framework/rtl/SysUtils.h"
#include "reports/output/OlmUtil.h"
#include "reports/output/QelUtil.h"

Integer RangeEditValue(TEdit* Edit) {
  if (IsBlank(Edit->Text())) Edit->SetText("0");
  return StrToInt(TrimRightBlanks(Edit->Text()));
}

TQelRangeDialog::TQelRangeDialog(TComponent* AOwner, const char* Name) : TForm(AOwner) {
  // Windows of this kind may share an owner: each gets a name of its own (a number appended).
  SetUniqueName(this, Name, false);
  SetBorderStyle(bsDialog);
  SetFormStyle(fsStayOnTop);
  Position = poScreenCenter;
  Scaled = false;
  Font()->SetName("Arial");
  Font()->SetHeight(-12);
  SetClientWidth(366);
  SetClientHeight(212);

  rangegroup = OlmPlace<TGroupBox>(this, this, "rangegroup", 8, 92, 185, 101);
  rangeAll = OlmPlace<TRadioButton>(this, rangegroup, "rangeAll", 13, 22, 112, 17);
  rangePages = OlmPlace<TRadioButton>(this, rangegroup, "rangePages", 13, 45, 112, 17);
  // Checked before OnClick is assigned further down, so rangeAllClick cannot run while StartRange
  // and EndRange are not yet created. That is why both edits are disabled by hand here.
  rangeAll->SetChecked(true);
  lbFrom = OlmPlace<TLabel>(this, rangegroup, "lbFrom", 22, 71, 30, 15);
  StartRange = OlmPlace<TEdit>(this, rangegroup, "StartRange", 54, 68, 37, 23);
  StartRange->SetEnabled(false);
  lbTo = OlmPlace<TLabel>(this, rangegroup, "lbTo", 110, 71, 24, 15);
  EndRange = OlmPlace<TEdit>(this, rangegroup, "EndRange", 136, 68, 37, 23);
  EndRange->SetEnabled(false);
  btnPrint = OlmPlace<TButton>(this, this, "btnPrint", 238, 13, 115, 33);
  btnPrint->SetDefault(true);
  btnCancel = OlmPlace<TButton>(this, this, "btnCancel", 238, 58, 115, 32);
  btnCancel->Cancel = true;
  // Cancelling needs no handler, as the modal result alone closes the form and no control is read
  // back. btnPrint gets no modal result, because its click must first read the numbers.
  btnCancel->ModalResult = mrCancel;
  printersetup = OlmPlace<TButton>(this, this, "printersetup", 238, 102, 115, 33);
  lbCopies = OlmPlace<TLabel>(this, this, "lbCopies", 241, 148, 40, 15);
  Copies = OlmPlace<TEdit>(this, this, "Copies", 288, 146, 37, 23);
  CollatedCopies = OlmPlace<TCheckBox>(this, this, "CollatedCopies", 248, 176, 113, 17);
  Printsetup = new TPrinterSetupDialog(this);
  Printsetup->SetName("Printsetup");
  rangeAll->OnClick = [this](TObject* S) { rangeAllClick(S); };
  printersetup->OnClick = [this](TObject* S) { printersetupClick(S); };
}

void TQelRangeDialog::SetRangeTexts() {
  SetCaption(OlmString(56420));
  rangegroup->SetCaption(OlmString(56424));
  rangeAll->SetCaption(OlmString(56425));
  rangePages->SetCaption(OlmString(56426));
  lbFrom->SetCaption(OlmString(56427));
  lbTo->SetCaption(OlmString(56428));
  btnPrint->SetCaption(OlmString(56429));
  btnCancel->SetCaption(OlmString(56430));
  printersetup->SetCaption(OlmString(56431));
  lbCopies->SetCaption(OlmString(56432));
  CollatedCopies->SetCaption(OlmString(56433));
}

void TQelRangeDialog::rangeAllClick(TObject*) {
  // Emptying the edits also resets them: rangePagesClick fills only empty ones, so a return to the
  // page range starts again from 1 and 0.
  StartRange->SetText("");
  EndRange->SetText("");
  StartRange->SetEnabled(false);
  EndRange->SetEnabled(false);
}

void TQelRangeDialog::printersetupClick(TObject*) {
  Printsetup->Execute();
}

TQelReportDestination::TQelReportDestination(TComponent* AOwner)
    : TQelRangeDialog(AOwner, "QelReportDestination") {
  destgroup = OlmPlace<TGroupBox>(this, this, "destgroup", 8, 3, 143, 76);
  goPrinter = OlmPlace<TRadioButton>(this, destgroup, "goPrinter", 13, 21, 112, 20);
  goScreen = OlmPlace<TRadioButton>(this, destgroup, "goScreen", 13, 47, 112, 20);
  goScreen->SetChecked(true);
  OnShow = [this](TObject* S) { FormShow(S); };
  btnPrint->OnClick = [this](TObject* S) { btnPrintClick(S); };
  rangePages->OnClick = [this](TObject* S) { rangePagesClick(S); };
}

void TQelReportDestination::FormShow(TObject*) {
  SetRangeTexts();
  destgroup->SetCaption(OlmString(56421));
  goPrinter->SetCaption(OlmString(56422));
  goScreen->SetCaption(OlmString(56423));
  if (!PageSetup) return;
  const bool Printers = PageSetup->PrintersAvailable();
  goPrinter->SetEnabled(Printers);
  printersetup->SetEnabled(Printers);
  // Any destination other than destPrinter is shown as the screen.
  if (PageSetup->Destination != destPrinter)
    goScreen->SetChecked(true);
  else
    goPrinter->SetChecked(true);
  // Cleared first because a bound of 0 writes no text, and a value from an earlier showing would
  // otherwise remain. With RangeStart 3 and RangeEnd 0 the edits hold "3" and nothing, then
  // rangePagesClick turns the empty one into "0".
  StartRange->SetText("");
  EndRange->SetText("");
  if (PageSetup->RangeStart > 0) StartRange->SetText(IntToText(PageSetup->RangeStart));
  if (PageSetup->RangeEnd > 0) EndRange->SetText(IntToText(PageSetup->RangeEnd));
  if (PageSetup->RangeStart > 0 || PageSetup->RangeEnd > 0) {
    // Checking the button runs rangePagesClick through its OnClick; an already checked one does not.
    if (rangePages->Checked())
      rangePagesClick(this);
    else
      rangePages->SetChecked(true);
  }
  Copies->SetText(IntToText(PageSetup->Copies()));
  CollatedCopies->SetChecked(PageSetup->CollatedCopies);
  if (Printers) PageSetup->ApplyToPrinter();
}

void TQelReportDestination::rangePagesClick(TObject*) {
  StartRange->SetEnabled(true);
  EndRange->SetEnabled(true);
  // Only empty edits get a default, so bounds that FormShow has already loaded survive this call.
  if (StartRange->Text().empty()) StartRange->SetText("1");
  if (EndRange->Text().empty()) EndRange->SetText("0");
}

void TQelReportDestination::btnPrintClick(TObject*) {
  if (!PageSetup) return;
  // A copies or page entry that is no number is reported; the dialog stays open for a correction.
  const bool Read = ReadTypedNumbers([this] {
    PageSetup->Destination = goPrinter->Checked() ? destPrinter : destScreen;
    if (rangeAll->Checked()) {
      PageSetup->RangeStart = 0;
      PageSetup->RangeEnd = 0;
    } else {
      // Both numbers are converted before either is stored, so an unreadable end page leaves the
      // previous range in PageSetup whole.
      const Integer Start = RangeEditValue(StartRange);
      const Integer End = RangeEditValue(EndRange);
      PageSetup->RangeStart = Start;
      PageSetup->RangeEnd = End;
    }
    const bool Printers = PageSetup->PrintersAvailable();
    // The printer's settings are read before the typed copies and collation are stored, so that
    // what the user typed here has the last word. The result is then applied to the printer.
    if (Printers) PageSetup->ReadFromPrinter();
    PageSetup->SetCopies(StrToInt(TrimRightBlanks(Copies->Text())));
    PageSetup->CollatedCopies = CollatedCopies->Checked();
    if (Printers) PageSetup->ApplyToPrinter();
  });
  if (Read) SetModalResult(mrOk);
}
