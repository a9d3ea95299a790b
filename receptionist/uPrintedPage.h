// The holder form of a printed page of the receptionist program: one report (Report) with one page
// (ReportPage, 8.5 by 11 inches) on the board's current row, the five standard bands with their
// levels, the date-time and page variables, and the date and page number printed in the page
// header. The help and troubleshooting pages derive from it and add their texts.
#pragma once

#include <string>
#include <vector>

#include "framework/gui/Forms.h"
#include "reports/model/QelCtrl.h"
#include "reports/model/QelRep.h"

namespace receptionist {

class TfrmPrintedPage : public TForm {
  FW_CLASS(TfrmPrintedPage, TForm)
 public:
  explicit TfrmPrintedPage(TComponent* AOwner);

  TQelReport* Report;
  TQelGrouppage* ReportPage;
  TQelBand* ReportHeaderBand;
  TQelBand* PageHeaderBand;
  TQelBand* DetailBand;
  TQelBand* PageFooterBand;
  TQelBand* ReportFooterBand;
  TQelDateTimeVar* svarDateTime;
  TQelPageVar* svarPage;

 protected:
  // A text on a band: one line, or lines that wrap and stretch the band.
  TQelvarlabel* AddText(TQelBand* Band, const std::string& Name, Integer Left, Integer Top, Integer Width,
                        Integer Height, const std::string& Caption, Integer FontSize, bool Bold,
                        TQelHorizontalAlign Align = laLeft);
  TQelvarlabel* AddLines(TQelBand* Band, const std::string& Name, Integer Top, const std::vector<std::string>& Lines,
                         Integer FontSize, bool Bold);
  TQelLine* AddLine(TQelBand* Band, const std::string& Name, Integer Top, Integer PenWidth);

 private:
  TQelBand* AddBand(const std::string& Name, const std::string& Title, Integer Height, bool Visible, bool HeaderLevel);
};

}  // namespace receptionist
