#include "receptionist/uListReport.h"

#include "framework/db/DataSet.h"
#include "reports/model/QelVar.h"

namespace receptionist {

TfrmListReport::TfrmListReport(TComponent* AOwner, TDataSource* Source, const std::string& Title, bool Landscape,
                               const std::vector<TColumn>& Columns)
    : TfrmPrintedPage(AOwner), FSource(Source) {
  // The page less its half-inch margins.
  FBandWidth = Landscape ? 10 * 96 - 4 : 15 * 48 - 4;
  TQelPageSetup* Setup = ReportPage->PageSetup();
  // Letter paper turned as asked; the printer is given the paper and the orientation, the page is
  // laid out on the turned size.
  Setup->SetSize(psLetter);
  Setup->SetOrientation(Landscape ? TQelPaperOrientation::poLandscape : TQelPaperOrientation::poPortrait);
  Setup->SetWidth(Landscape ? 11 : 8.5);
  Setup->SetHeight(Landscape ? 8.5 : 11);
  ReportPage->SetDescription(Title);
  ReportPage->SetDataSource(Source);
  ReportPage->SetDataRange(drAllRecords);
  ReportPage->SetCloseDataSet(false);
  for (TQelBand* Band : {ReportHeaderBand, PageHeaderBand, DetailBand, PageFooterBand, ReportFooterBand})
    Band->SetBounds(0, 0, FBandWidth, Band->Height());
  PageHeaderBand->SetBounds(0, 0, FBandWidth, HeaderHeight);
  DetailBand->SetBounds(0, 0, FBandWidth, RowHeight);
  DetailBand->SetStretch(false);
  if (auto* Page = dynamic_cast<TControl*>(FindComponent("PageTitle"))) Page->SetLeft(FBandWidth - 100);
  if (auto* Page = dynamic_cast<TControl*>(FindComponent("PageLabel"))) Page->SetLeft(FBandWidth - 40);
  AddText(PageHeaderBand, "Title", 0, TitleTop, FBandWidth, 26, Title, 16, true, laCenter);

  // Headings over ruled lines, then one row per record with a line under it and a line between
  // every two cells.
  AddLine(PageHeaderBand, "HeadingTopLine", HeadingTop - 4, 1)->SetWidth(FBandWidth);
  AddLine(PageHeaderBand, "HeadingLine", HeaderHeight - 3, 2)->SetWidth(FBandWidth);
  AddLine(DetailBand, "RowLine", RowHeight - 1, 1)->SetWidth(FBandWidth);
  Integer Left = 0;
  for (size_t I = 0; I < Columns.size(); ++I) {
    const TColumn& C = Columns[I];
    const std::string Id = std::to_string(I + 1);
    AddText(PageHeaderBand, "Heading" + Id, Left + 3, HeadingTop, C.Width - 6, 20, C.Heading, 9, true);
    auto* Var = new TQelDBVar(this);
    Var->SetName("Field" + Id + "Var");
    Var->SetParent(ReportPage);
    Var->SetDataSource(Source);
    Var->SetDataField(C.Field);
    Var->SetUpdateLevel(DetailBand->Updatelevel());
    TQelvarlabel* Cell = AddText(DetailBand, "Cell" + Id, Left + 3, 2, C.Width - 6, RowHeight - 4, "", 8, false);
    // A long value is cut at the cell's edge, not printed over the next column.
    Cell->SetClipType(ctClip);
    Cell->SetVariable(Var);
    if (!C.Format.empty()) Cell->DataFormat()->SetDisplayFormat(C.Format);
    if (I > 0) {
      auto* Rule = new TQelLine(this);
      Rule->SetName("Rule" + Id);
      Rule->SetParent(DetailBand);
      Rule->SetLineType(ltVertical);
      Rule->SetBounds(Left, 0, 2, RowHeight);
    }
    Left += C.Width;
  }
}

// The report walks the data set the board's grid shows. Its controls are disabled meanwhile, so
// the grid does not follow (and scroll its picture at) every record; the row that was current is
// found again by bookmark, and enabling the controls tells the grid once to show its rows anew.
void TfrmListReport::Preview() {
  TDataSet* Data = FSource ? FSource->DataSet() : nullptr;
  const bool Keep = Data && Data->Active() && !Data->IsEmpty();
  const TBookmark Mark = Keep ? Data->GetBookmark() : TBookmark{};
  if (Data) Data->DisableControls();
  auto Restore = [&] {
    if (Keep && Data->Active() && Data->BookmarkValid(Mark)) Data->GotoBookmark(Mark);
  };
  try {
    Report->Run();
    Restore();
  } catch (...) {
    try {
      Restore();
    } catch (...) {
      // The report's own error is the one to report; the grid is told to show its rows anew.
    }
    if (Data) Data->EnableControls();
    throw;
  }
  if (Data) Data->EnableControls();
}

}  // namespace receptionist
