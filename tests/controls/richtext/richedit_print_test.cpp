// Printing the library's rich edit: the two passes print every page up to the last character and
// no empty one, the margin rectangle stays inside the paper, and the word-processor hooks.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/richtext/xqriched.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/Printers.h"
#include "support/PdfPrinting.h"

namespace {

class RichEditPrintingTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Set up before any test touches the printer; the output files go into this object's
    // directory.
    Pdf = std::make_unique<testsupport::TPdfPrinterScope>("inout_xqrichprint_");
    Form = new TForm(Application);
    Edit = new TxqCustomRichEdit(Form);
    Edit->SetParent(Form);
    Edit->SetBounds(10, 10, 300, 200);
  }
  void TearDown() override {
    Pdf.reset();
    GuiTest::TearDown();
  }
  // The printed pages' text, one entry a page.
  std::vector<std::string> PrintedPages(const std::string& Name) {
    Printer()->SetPdfFileName(Pdf->Dir + "/" + Name + ".pdf");
    Edit->Print(Name);
    const std::string text = testsupport::PdfToText(Printer()->OutputFileName());
    std::vector<std::string> pages;
    size_t start = 0;
    // Each page's text ends with a form feed, so "A\fB\f" gives two entries. A blank page still
    // gives an entry, an empty string, which is how the tests notice it.
    for (size_t ff = text.find('\f'); ff != std::string::npos; ff = text.find('\f', start)) {
      pages.push_back(text.substr(start, ff - start));
      start = ff + 1;
    }
    return pages;
  }

  std::unique_ptr<testsupport::TPdfPrinterScope> Pdf;
  TForm* Form = nullptr;
  TxqCustomRichEdit* Edit = nullptr;
};

TEST_F(RichEditPrintingTest, EveryPageUpToTheLastCharacterPrintsAndNoneIsEmpty) {
  std::string text;
  for (Integer i = 0; i < 200; ++i) text += "Row " + std::to_string(1000 + i) + "\r\n";
  text += "Final words";
  Edit->SetText(text);
  const std::vector<std::string> pages = PrintedPages("long");
  // Three pages or more ensure that there is one in the middle, besides the first and the last.
  ASSERT_GE(pages.size(), 3u);
  for (size_t i = 0; i < pages.size(); ++i)
    EXPECT_NE(pages[i].find("Row"), std::string::npos) << "page " << i << " is empty";
  EXPECT_NE(pages.front().find("Row 1000"), std::string::npos);
  EXPECT_NE(pages.back().find("Final words"), std::string::npos);
}

TEST_F(RichEditPrintingTest, AnEmptyTextPrintsOnePage) {
  // The count comes from the form feeds, so a page without text is counted too.
  EXPECT_EQ(PrintedPages("empty").size(), 1u);
}

TEST_F(RichEditPrintingTest, MarginsLargerThanThePageStayInsideIt) {
  // In inches, 60 across and 80 down, more than the sheet offers; taken literally, the right edge
  // would fall left of the left one.
  Edit->PrintMargins()->Left = 30;
  Edit->PrintMargins()->Right = 30;
  Edit->PrintMargins()->Top = 40;
  Edit->PrintMargins()->Bottom = 40;
  TRect r;
  Edit->GetMarginRect(r);
  HDC dc = Printer()->Handle();
  TPoint page;
  Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &page);
  // Device pixels to twips, 1440 to the inch: 5100 pixels at 600 dpi give 12240 twips, or 8.5
  // inches.
  const Integer widthTwips = page.X * 1440 / GetDeviceCaps(dc, LOGPIXELSX);
  EXPECT_LE(r.Left, widthTwips);
  EXPECT_GE(r.Right, r.Left);
  EXPECT_GE(r.Bottom, r.Top);
  // Ordinary margins: one inch from each edge.
  Edit->PrintMargins()->Left = Edit->PrintMargins()->Right = 1.0;
  Edit->PrintMargins()->Top = Edit->PrintMargins()->Bottom = 1.0;
  Edit->GetMarginRect(r);
  EXPECT_EQ(r.Left, 1440);
  EXPECT_EQ(r.Top, 1440);
  // The right edge is measured from the physical paper, not from the printable area.
  EXPECT_EQ(r.Right, widthTwips - 1440);
}

TEST_F(RichEditPrintingTest, MarginsAreAssignedOnlyFromMargins) {
  TxqPrintMargins m;
  m.Left = 2.5;
  Edit->PrintMargins()->Assign(&m);
  EXPECT_DOUBLE_EQ(Edit->PrintMargins()->Left, 2.5);
  TFont font;
  // A source of another class is ignored without an exception, and the margins keep their values.
  Edit->PrintMargins()->Assign(&font);
  EXPECT_DOUBLE_EQ(Edit->PrintMargins()->Left, 2.5);
}

TEST_F(RichEditPrintingTest, PrintingThroughTheWordProcessorSaysItCannotStartAndSpellingSucceeds) {
  // Registered before the call, because the message box is answered while the call is still
  // running.
  Dialogs->Expect("Unable to start Microsoft Word's Spell Checker.", mrOk);
  EXPECT_FALSE(Edit->PrintThroughWord(""));
  // Checked before the spelling call, so the message is known to have come from printing.
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_TRUE(Edit->DoSpelling());
  EXPECT_TRUE(Dialogs->Failures().empty());
}

}  // namespace
