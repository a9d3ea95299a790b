/*
 * Builds a fixed-size dialog for entering a page number, with buttons that set mrOk and mrCancel;
 * the constructor assigns no captions, so SetTexts has to run before showing it, and PageNumber
 * converts the entry on request.
 */
#include "reports/output/OlmGoto.h"

#include "framework/rtl/SysUtils.h"
#include "reports/output/OlmUtil.h"
#include "reports/output/QelUtil.h"

TOlmGotoPage::TOlmGotoPage(TComponent* AOwner) : TForm(AOwner) {
  // Windows of this kind may share an owner: each gets a name of its own (a number appended).
  SetUniqueName(this, "OlmGotoPage", false);
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetClientWidth(226);
  SetClientHeight(84);
  Label1 = OlmPlace<TLabel>(this, this, "Label1", 12, 16, 70, 15);
  PageNum = OlmPlace<TMaskEdit>(this, this, "PageNum", 90, 12, 60, 23);
  PageNum->SetEditMask("999999;0");
  PageNum->MaxLength = 6;
  PageNum->SetTabOrder(0);
  Button1 = OlmPlace<TButton>(this, this, "Button1", 30, 46, 75, 27);
  Button1->SetDefault(true);
  Button1->ModalResult = mrOk;
  Button2 = OlmPlace<TButton>(this, this, "Button2", 121, 46, 75, 27);
  Button2->Cancel = true;
  Button2->ModalResult = mrCancel;
  SetActiveControl(PageNum);
}

void TOlmGotoPage::SetTexts() {
  Label1->SetCaption(OlmString(56483));
  SetCaption(OlmString(56484));
  Button1->SetCaption(OlmString(56485));
  Button2->SetCaption(OlmString(56430));
}

Integer TOlmGotoPage::PageNumber() const {
  // Unused mask positions can come back as trailing blanks, which are cut before conversion: "12"
  // plus four blanks gives 12. Entries such as 0 reach the caller unchanged.
  return StrToInt(TrimRightBlanks(PageNum->Text()));
}
