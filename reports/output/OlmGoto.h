// OlmGoto: TOlmGotoPage, the preview's "Page Movement" dialog asking for a page number.
#pragma once

#include "framework/gui/Forms.h"
#include "framework/gui/Mask.h"
#include "framework/gui/StdCtrls.h"

class TOlmGotoPage : public TForm {
  FW_CLASS(TOlmGotoPage, TForm)
 public:
  explicit TOlmGotoPage(TComponent* AOwner);
  // Sets the texts of the string table.
  void SetTexts();
  // The number entered; raises EConvertError for an empty entry.
  Integer PageNumber() const;

  TLabel* Label1;
  TMaskEdit* PageNum;
  TButton* Button1;
  TButton* Button2;
};
