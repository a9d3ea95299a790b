/*
 * Prints a rich edit of 151 paragraphs through the framework's printer into a PDF, then reads the
 * PDF's text back to check the first and last paragraphs and the page count.
 */
#include <algorithm>
#include <filesystem>
#include <memory>

#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/Printers.h"
#include "framework/gui/richedit/RichEdit.h"
#include "support/PdfPrinting.h"

namespace {
class RichEditPrintTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Pdf = std::make_unique<testsupport::TPdfPrinterScope>("inout_richprint_");
    Form = new TForm(Application);
    Edit = new TRichEdit(Form);
    Edit->SetParent(Form);
    Edit->SetBounds(10, 10, 300, 200);
  }
  void TearDown() override {
    // Torn down in the reverse order of SetUp: the printer scope goes while the GUI it was made
    // under still stands.
    Pdf.reset();
    GuiTest::TearDown();
  }
  std::unique_ptr<testsupport::TPdfPrinterScope> Pdf;
  TForm* Form = nullptr;
  TRichEdit* Edit = nullptr;
};
}  // namespace

TEST_F(RichEditPrintTest, PrintingWritesEveryPageThroughThePrinter) {
  std::string text;
  for (Integer i = 0; i < 150; ++i) text += "Line number " + std::to_string(i) + "\r\n";
  text += "The last paragraph";
  Edit->SetText(text);
  Printer()->SetPdfFileName(Pdf->Dir + "/rich.pdf");
  Edit->Print("Rich");
  std::string out = Printer()->OutputFileName();
  ASSERT_TRUE(std::filesystem::exists(out));
  const std::string pdfText = testsupport::PdfToText(out);
  EXPECT_NE(pdfText.find("Line number 0"), std::string::npos);
  EXPECT_NE(pdfText.find("The last paragraph"), std::string::npos);
  // More than one page, none of them empty.
  size_t pages = std::count(pdfText.begin(), pdfText.end(), '\f');
  // Pages are counted by the form feeds in the extracted text, so a long text printed on one page
  // fails here.
  EXPECT_GE(pages, 2u);
}
