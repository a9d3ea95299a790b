/*
 * Adds a choice for the current page to the range dialog and turns the entries into a page range
 * and printer settings. FormShow fills the controls from Setup and resets the range; btnPrintClick
 * writes them back and ends the dialog with mrOk once the numbers could be read. Setup and Preview
 * may be null: the settings are then skipped, and the page values fall back to empty or 0.
 */
#include "reports/output/OlmDest.h"

#include "framework/rtl/SysUtils.h"
#include "reports/output/OlmUtil.h"
#include "reports/output/OlmView.h"

TOlmPrintDestination::TOlmPrintDestination(TComponent* AOwner)
    : TQelRangeDialog(AOwner, "OlmPrintDestination") {
  // "Current Page" joins the range choices between "All" and "Pages".
  rangegroup->SetBounds(8, 40, 185, 124);
  rangeCurrent = OlmPlace<TRadioButton>(this, rangegroup, "rangeCurrent", 13, 45, 112, 17);
  // 68 is 23 below the new button at 45; the fields of the range move down by the same 23.
  rangePages->SetTop(68);
  for (TControl* C : {static_cast<TControl*>(lbFrom), static_cast<TControl*>(StartRange),
                      static_cast<TControl*>(lbTo), static_cast<TControl*>(EndRange)})
    C->SetTop(C->Top() + 23);
  OnShow = [this](TObject* S) { FormShow(S); };
  rangeCurrent->OnClick = [this](TObject* S) { rangeAllClick(S); };
  rangePages->OnClick = [this](TObject* S) { rangePagesClick(S); };
  btnPrint->OnClick = [this](TObject* S) { btnPrintClick(S); };
}

void TOlmPrintDestination::FormShow(TObject*) {
  SetRangeTexts();
  rangeCurrent->SetCaption(OlmString(56486));
  StartRange->SetText("");
  EndRange->SetText("");
  if (Setup) {
    Copies->SetText(IntToText(Setup->Copies()));
    CollatedCopies->SetChecked(Setup->Collate());
  }
  RangeStart = 0;
  RangeEnd = 0;
}

void TOlmPrintDestination::rangePagesClick(TObject*) {
  StartRange->SetText("1");
  EndRange->SetText(Preview ? IntToText(Preview->PageCount()) : std::string());
  StartRange->SetEnabled(true);
  EndRange->SetEnabled(true);
}

void TOlmPrintDestination::btnPrintClick(TObject*) {
  // A copies or page entry that is no number is reported; the dialog stays open for a correction.
  const bool Read = ReadTypedNumbers([this] {
    if (Setup) {
      // Read first, so that the typed copies and collation override the printer's settings before
      // ApplyToPrinter sends them.
      Setup->ReadFromPrinter();
      Setup->SetCollate(CollatedCopies->Checked());
      Setup->SetCopies(StrToInt(TrimRightBlanks(Copies->Text())));
      Setup->ApplyToPrinter();
    }
    if (rangeAll->Checked()) {
      RangeStart = RangeEnd = 0;
    } else if (rangeCurrent->Checked()) {
      RangeStart = RangeEnd = Preview ? Preview->Page() : 0;
    } else {
      // Both entries are read before either member is set, so a bad second number leaves the
      // former range whole.
      const Integer Start = RangeEditValue(StartRange);
      RangeEnd = RangeEditValue(EndRange);
      RangeStart = Start;
    }
  });
  if (Read) SetModalResult(mrOk);
}
