// The history-log report TfrmLogsReport: "Pellmora History Logs", one row per history row the log
// window shows (so its person or date filter chooses the rows), portrait on Letter paper.
#pragma once

#include "receptionist/uListReport.h"

namespace receptionist {

class TfrmLogsReport : public TfrmListReport {
  FW_CLASS(TfrmLogsReport, TfrmListReport)
 public:
  explicit TfrmLogsReport(TComponent* AOwner);
};

}  // namespace receptionist
