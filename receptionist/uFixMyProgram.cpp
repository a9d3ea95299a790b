/*
 * Builds an information page of fixed text in its constructor, on the report, header band and
 * detail band that TfrmPrintedPage provides. The header takes the heading, a line, a grey strip
 * and the request to print; the detail band takes the causes and then the repair steps. No table
 * is read.
 */
#include "receptionist/uFixMyProgram.h"

#include "office/uRepairAdvice.h"

namespace receptionist {

TfrmFixMyProgram::TfrmFixMyProgram(TComponent* AOwner) : TfrmPrintedPage(AOwner) {
  SetName("frmFixMyProgram");
  SetCaption("Fix My Program");
  ReportPage->SetDescription("Fix My Program");
  TQelPageSetup* setup = ReportPage->PageSetup();
  setup->SetTopMargin(0.4);
  setup->SetBottomMargin(0.4);
  // The height of 110 has to hold the lowest header text, which starts at 82 and ends at 104.
  PageHeaderBand->SetBounds(0, 0, PageHeaderBand->Width(), 110);
  AddText(PageHeaderBand, "Heading", 0, 22, 700, 28, "Fix My Program Information !", 16, true, laCenter);
  AddLine(PageHeaderBand, "HeaderLine", 54, 2);
  // A band of grey across the page under the heading.
  TBitmap band;
  band.SetSize(64, 8);
  band.Canvas()->Brush()->SetColor(clSilver);
  band.Canvas()->FillRect(TRect{0, 0, 64, 8});
  HeaderPicture = new TQelImageLabel(this);
  HeaderPicture->SetName("HeaderPicture");
  HeaderPicture->SetParent(PageHeaderBand);
  HeaderPicture->SetBounds(0, 60, 700, 16);
  HeaderPicture->Picture()->SetGraphic(&band);
  // Stretching spreads the 64 by 8 bitmap over the 700 by 16 strip.
  HeaderPicture->SetStretch(true);
  AddText(PageHeaderBand, "PrintAndSave", 0, 82, 700, 22, "Please Print & Save", 12, true, laCenter);
  AddText(DetailBand, "ProblemsTitle", 10, 4, 680, 22, "Problems Can Be Caused By", 12, true);
  std::vector<std::string> Lines = {
      "1.  People leaving their program running when they leave the office, and the network going down while it "
      "runs.",
      "2.  The operating system's automatic updates restarting the computer while the program is still open.",
      "3.  An antivirus scanner (on the computer or on the file server) that checks the tables of the in/out "
      "folder while the programs use them, which can freeze the program: add the in/out folder to the "
      "scanner's exclusion list.",
      "",
      "To Quickly Fix Your Program :"};
  // The steps come from RepairSteps, so a change there shows here too; they are appended, so their
  // title must stay the last of the fixed lines.
  for (const std::string& Step : RepairSteps()) Lines.push_back(Step);
  AddLines(DetailBand, "Problems", 30, Lines, 10, false);
}

}  // namespace receptionist
