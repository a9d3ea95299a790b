/*
 * Builds the print dialog in code, fills it from the printer setup on each show and writes the
 * answers back when printing is confirmed. Viewer, Preview and Setup are plain pointers the caller
 * sets before showing it; the handlers here work with Preview or Setup null. Copies and collation
 * go to Setup, while the page range stays in RangeStart and RangeEnd, to be read after the dialog
 * has closed with mrOk.
 */
#include "reports/OlmDest.h"

#include "framework/rtl/SysUtils.h"
#include "reports/OlmUtil.h"
#include "reports/QelUtil.h"
#include "reports/OlmView.h"
#include "reports/QelDest.h"

TOlmPrintDestination::TOlmPrintDestination(TComponent* AOwner) : TForm(AOwner) {
  // Windows of this kind may share an owner: each gets a name of its own (a number appended).
  SetUniqueName(this, "OlmPrintDestination", false);
  SetBorderStyle(bsDialog);
  SetFormStyle(fsStayOnTop);
  Position = poScreenCenter;
  Scaled = false;
  Font()->SetName("Arial");
  Font()->SetHeight(-12);
  SetClientWidth(366);
  SetClientHeight(212);

  rangegroup = OlmPlace<TGroupBox>(this, this, "rangegroup", 8, 8, 185, 124);
  rangeAll = OlmPlace<TRadioButton>(this, rangegroup, "rangeAll", 13, 22, 112, 17);
  rangeAll->SetChecked(true);
  rangeCurrent = OlmPlace<TRadioButton>(this, rangegroup, "rangeCurrent", 13, 45, 112, 17);
  rangePages = OlmPlace<TRadioButton>(this, rangegroup, "rangePages", 13, 68, 112, 17);
  lbFrom = OlmPlace<TLabel>(this, rangegroup, "lbFrom", 22, 94, 30, 15);
  StartRange = OlmPlace<TEdit>(this, rangegroup, "StartRange", 54, 91, 37, 23);
  StartRange->SetEnabled(false);
  lbTo = OlmPlace<TLabel>(this, rangegroup, "lbTo", 110, 94, 24, 15);
  EndRange = OlmPlace<TEdit>(this, rangegroup, "EndRange", 136, 91, 37, 23);
  EndRange->SetEnabled(false);
  btnPrint = OlmPlace<TButton>(this, this, "btnPrint", 238, 13, 115, 33);
  btnPrint->SetDefault(true);
  btnCancel = OlmPlace<TButton>(this, this, "btnCancel", 238, 58, 115, 32);
  btnCancel->Cancel = true;
  btnCancel->ModalResult = mrCancel;
  printersetup = OlmPlace<TButton>(this, this, "printersetup", 238, 102, 115, 33);
  lbCopies = OlmPlace<TLabel>(this, this, "lbCopies", 16, 151, 40, 15);
  Copies = OlmPlace<TEdit>(this, this, "Copies", 62, 148, 37, 23);
  CollatedCopies = OlmPlace<TCheckBox>(this, this, "CollatedCopies", 16, 180, 113, 17);
  Printsetup = new TPrinterSetupDialog(this);
  Printsetup->SetName("Printsetup");

  // Handlers are attached after the controls are set up, so checking rangeAll above runs none of
  // them. rangeCurrent shares rangeAllClick because both choices leave the two range edits empty
  // and disabled.
  OnShow = [this](TObject* S) { FormShow(S); };
  rangeAll->OnClick = [this](TObject* S) { rangeAllClick(S); };
  rangeCurrent->OnClick = [this](TObject* S) { rangeAllClick(S); };
  rangePages->OnClick = [this](TObject* S) { rangePagesClick(S); };
  printersetup->OnClick = [this](TObject* S) { printersetupClick(S); };
  btnPrint->OnClick = [this](TObject* S) { btnPrintClick(S); };
}

void TOlmPrintDestination::FormShow(TObject*) {
  SetCaption(OlmString(56420));
  rangegroup->SetCaption(OlmString(56424));
  rangeAll->SetCaption(OlmString(56425));
  rangePages->SetCaption(OlmString(56426));
  rangeCurrent->SetCaption(OlmString(56486));
  lbFrom->SetCaption(OlmString(56427));
  lbTo->SetCaption(OlmString(56428));
  btnPrint->SetCaption(OlmString(56429));
  btnCancel->SetCaption(OlmString(56430));
  printersetup->SetCaption(OlmString(56431));
  lbCopies->SetCaption(OlmString(56432));
  CollatedCopies->SetCaption(OlmString(56433));
  StartRange->SetText("");
  EndRange->SetText("");
  if (Setup) {
    Copies->SetText(IntToText(Setup->Copies()));
    CollatedCopies->SetChecked(Setup->Collate());
  }
  // A cancelled dialog leaves 0 and 0, the same values as "all pages", so the caller has to go by
  // the modal result.
  RangeStart = 0;
  RangeEnd = 0;
}

void TOlmPrintDestination::rangeAllClick(TObject*) {
  StartRange->SetText("");
  EndRange->SetText("");
  StartRange->SetEnabled(false);
  EndRange->SetEnabled(false);
}

void TOlmPrintDestination::rangePagesClick(TObject*) {
  StartRange->SetText("1");
  // With a preview of 12 pages the edits show 1 and 12; with no preview the end stays empty, which
  // RangeEditValue reads as 0.
  EndRange->SetText(Preview ? IntToText(Preview->PageCount()) : std::string());
  StartRange->SetEnabled(true);
  EndRange->SetEnabled(true);
}

void TOlmPrintDestination::printersetupClick(TObject*) {
  // The printer-setup dialog is owned by this one, so it shows above it and the viewer.
  Printsetup->Execute();
}

void TOlmPrintDestination::btnPrintClick(TObject*) {
  if (Setup) {
    // ReadFromPrinter comes first so that the collation and copies typed here are set after it and
    // are what ApplyToPrinter finds.
    Setup->ReadFromPrinter();
    Setup->SetCollate(CollatedCopies->Checked());
    // Text that is not a number raises here, before the modal result is set, so the dialog stays
    // open.
    Setup->SetCopies(StrToInt(TrimRightBlanks(Copies->Text())));
    Setup->ApplyToPrinter();
  }
  if (rangeAll->Checked()) {
    RangeStart = RangeEnd = 0;
  } else if (rangeCurrent->Checked()) {
    // Page 4 gives 4 and 4; without a preview the result is 0 and 0, which means all pages.
    RangeStart = RangeEnd = Preview ? Preview->Page() : 0;
  } else {
    // Both edits are read before either field is written: if one raises, RangeStart and RangeEnd
    // keep their earlier values.
    const Integer Start = RangeEditValue(StartRange);
    RangeEnd = RangeEditValue(EndRange);
    RangeStart = Start;
  }
  SetModalResult(mrOk);
}
