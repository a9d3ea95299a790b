// The "How To" help page of the receptionist program ("Pellmora Support"): how to move the program
// to another folder or server. Its guides cover every data source of the data module and make a
// data-base variable for each field; the page prints none of them.
#pragma once

#include "receptionist/uPrintedPage.h"

namespace receptionist {

class TfrmHelp : public TfrmPrintedPage {
  FW_CLASS(TfrmHelp, TfrmPrintedPage)
 public:
  explicit TfrmHelp(TComponent* AOwner);
};

}  // namespace receptionist
