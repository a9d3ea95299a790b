/*
 * Builds a one-page report form entirely in code, for derived forms to fill with their own texts.
 * The constructor makes the report, then the page inside it, then the bands inside the page, and
 * each step needs the parent made before it. The page's default variables come next, and the date
 * and page number labels are bound to them last. The protected helpers create labels and lines on
 * a given band, with the form as their owner.
 */
#include "receptionist/uPrintedPage.h"

#include "receptionist/uDataModule.h"

namespace receptionist {

namespace {
// The printed width of a page of 8.5 inches less the default margins, in report pixels.
constexpr Integer BandWidth = 700;
}  // namespace

TfrmPrintedPage::TfrmPrintedPage(TComponent* AOwner) : TForm(AOwner) {
  SetBounds(0, 0, 800, 600);
  Report = new TQelReport(this);
  Report->SetName("Report");
  Report->SetParent(this);
  Report->SetPixelsPerInch(96);
  // The page goes to the preview at once; the user prints from there.
  Report->Prompt = false;
  Report->AutoRun = false;
  ReportPage = new TQelGrouppage(this);
  ReportPage->SetName("ReportPage");
  ReportPage->SetParent(Report);
  TQelPageSetup* setup = ReportPage->PageSetup();
  setup->SetSize(psCustom);
  setup->SetHeight(11);
  setup->SetWidth(8.5);
  ReportPage->SetDataRange(drSingleRecord);
  ReportPage->SetCloseDataSet(false);
  // The rows belong to the data module, so the page is told not to close the data set. Without a
  // data module the form is still built, but its page gets no data source.
  if (dm1) ReportPage->SetDataSource(dm1->dsmainTblAbrelo1);
  ReportHeaderBand = AddBand("ReportHeaderBand", "Report Header", 5, false, true);
  PageHeaderBand = AddBand("PageHeaderBand", "Page Header", 60, true, true);
  DetailBand = AddBand("DetailBand", "Detail", 40, true, false);
  PageFooterBand = AddBand("PageFooterBand", "Page Footer", 20, false, false);
  ReportFooterBand = AddBand("ReportFooterBand", "Report Footer", 20, false, false);
  // Creating a band only makes it a child of the page; these calls give each one its role.
  ReportPage->SetHead(ReportHeaderBand);
  ReportPage->SetPageHead(PageHeaderBand);
  ReportPage->SetDetail(DetailBand);
  ReportPage->SetPageFoot(PageFooterBand);
  ReportPage->SetFoot(ReportFooterBand);
  DetailBand->SetStretch(true);
  ReportPage->CreateDefaultVariables();
  // Both variables are looked up by name among the form's components, so the default variables
  // must exist by now. A missing one, or one of another type, gives null here.
  svarDateTime = dynamic_cast<TQelDateTimeVar*>(FindComponent("svarDateTime"));
  svarPage = dynamic_cast<TQelPageVar*>(FindComponent("svarPage"));
  TQelvarlabel* date = AddText(PageHeaderBand, "DateLabel", 0, 2, 200, 17, "", 8, false);
  date->SetVariable(svarDateTime);
  date->DataFormat()->SetDisplayFormat("mmmm d, yyyy");
  // The word ends at 660 and the number's box runs from 660 to 700, the right edge of the band.
  // Both are aligned right, so the number grows towards the word.
  AddText(PageHeaderBand, "PageTitle", BandWidth - 100, 2, 60, 17, "Page", 8, false, laRight);
  TQelvarlabel* page = AddText(PageHeaderBand, "PageLabel", BandWidth - 40, 2, 40, 17, "", 8, false, laRight);
  page->SetVariable(svarPage);
}

// Gives every band a level of its own, named after it, for example DetailBandlevel. The page must
// already exist, since it becomes the parent of both.
TQelBand* TfrmPrintedPage::AddBand(const std::string& Name, const std::string& Title, Integer Height, bool Visible,
                                   bool HeaderLevel) {
  auto* band = new TQelBand(this);
  band->SetName(Name);
  band->SetBandName(Title);
  band->SetBounds(0, 0, BandWidth, Height);
  band->SetColor(clWhite);
  band->SetVisible(Visible);
  band->SetParent(ReportPage);
  auto* level = new TQelLevel(this);
  level->SetName(Name + "level");
  level->SetParent(ReportPage);
  level->SetIsHeader(HeaderLevel);
  band->SetUpdatelevel(level);
  return band;
}

TQelvarlabel* TfrmPrintedPage::AddText(TQelBand* Band, const std::string& Name, Integer Left, Integer Top,
                                       Integer Width, Integer Height, const std::string& Caption, Integer FontSize,
                                       bool Bold, TQelHorizontalAlign Align) {
  auto* label = new TQelvarlabel(this);
  label->SetName(Name);
  label->SetParent(Band);
  label->SetBounds(Left, Top, Width, Height);
  label->SetCaption(Caption);
  label->SetParentFont(false);
  label->Font()->SetName("Arial");
  label->Font()->SetSize(FontSize);
  if (Bold) label->Font()->SetStyle(TFontStyles{fsBold});
  label->SetAlignHorizontal(Align);
  return label;
}

// The label starts empty and 680 wide, which leaves 10 pixels free on either side of the band; the
// lines are then added one by one.
TQelvarlabel* TfrmPrintedPage::AddLines(TQelBand* Band, const std::string& Name, Integer Top,
                                        const std::vector<std::string>& Lines, Integer FontSize, bool Bold) {
  TQelvarlabel* label = AddText(Band, Name, 10, Top, BandWidth - 20, 20, "", FontSize, Bold);
  for (const std::string& line : Lines) label->Lines()->Add(line);
  label->SetWrapText(true);
  label->SetAlignVertical(laTop);
  return label;
}

TQelLine* TfrmPrintedPage::AddLine(TQelBand* Band, const std::string& Name, Integer Top, Integer PenWidth) {
  auto* line = new TQelLine(this);
  line->SetName(Name);
  line->SetParent(Band);
  // The box is one pixel taller than the pen: a pen of 2 gets a height of 3.
  line->SetBounds(0, Top, BandWidth, PenWidth + 1);
  line->Pen()->SetWidth(PenWidth);
  return line;
}

}  // namespace receptionist
