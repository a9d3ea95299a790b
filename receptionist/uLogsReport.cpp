#include "receptionist/uLogsReport.h"

#include "receptionist/uDataModule.h"

namespace receptionist {

TfrmLogsReport::TfrmLogsReport(TComponent* AOwner)
    : TfrmListReport(AOwner, dm1->dseventlogTblEventLog1, "Pellmora History Logs", false,
                     {{"Employee", "Logon", 130},
                      {"Time Out", "Time_Out", 125, "ddddd t"},
                      {"Status", "Situation", 105},
                      {"Time In", "Time_In", 125, "ddddd t"},
                      {"Comments", "Job_Site", 231}}) {
  SetName("frmLogsReport");
  SetCaption("History Logs Report");
  // "Report Date:" and the date of the run, at the left of the page header.
  AddText(PageHeaderBand, "ReportDateTitle", 0, 2, 80, 17, "Report Date:", 8, true);
  if (auto* Date = dynamic_cast<TControl*>(FindComponent("DateLabel"))) Date->SetLeft(82);
}

}  // namespace receptionist
