// The quick list TfrmQuickList: "Quick List Report", one row per board row with everyone's status,
// return time and date, comment, department and contact, landscape on Letter paper.
#pragma once

#include "receptionist/uListReport.h"

namespace receptionist {

class TfrmQuickList : public TfrmListReport {
  FW_CLASS(TfrmQuickList, TfrmListReport)
 public:
  explicit TfrmQuickList(TComponent* AOwner);
  TQelImageLabel* HeaderPicture;
};

}  // namespace receptionist
