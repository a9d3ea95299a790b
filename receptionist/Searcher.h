// The name search TfrmSearch: an incremental search box on the board's names. Each letter typed
// moves the board to the first name that begins with the text so far (the first letter of each
// word upper-cased as typed); Enter or Cancel closes the dialog on the row found.
#pragma once

#include "controls/common/Xqkeycb.h"
#include "framework/gui/Buttons.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"

namespace receptionist {

class TfrmSearch : public TForm {
  FW_CLASS(TfrmSearch, TForm)
 public:
  explicit TfrmSearch(TComponent* AOwner);

  TGroupBox* GroupBox1;
  TxqIncrementalSearch* xqIncrementalSearch1;
  TBitBtn* BitBtn1;
  TRadioButton* RadioButton1;
};

}  // namespace receptionist
