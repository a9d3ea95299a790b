// The troubleshooting page of the receptionist program ("Fix My Program"): what commonly freezes the
// program and where its repair page is.
#pragma once

#include "receptionist/uPrintedPage.h"

namespace receptionist {

class TfrmFixMyProgram : public TfrmPrintedPage {
  FW_CLASS(TfrmFixMyProgram, TfrmPrintedPage)
 public:
  explicit TfrmFixMyProgram(TComponent* AOwner);
  TQelImageLabel* HeaderPicture;
};

}  // namespace receptionist
