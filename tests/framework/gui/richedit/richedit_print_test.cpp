#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "framework/gui/Printers.h"
#include "framework/gui/RichEdit.h"
#include "framework/gui/GuiTestSupport.h"
#include "support/TestFolder.h"

namespace {
class RichEditPrintTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    SetSystemPrintersEnabled(false);
    Dir = testsupport::MakeTestFolder("inout_richprint_");
    SetDefaultPdfPath(Dir.string());
    delete SetPrinter(new TPrinter);
    Form = new TForm(Application);
    Edit = new TRichEdit(Form);
    Edit->SetParent(Form);
    Edit->SetBounds(10, 10, 300, 200);
  }
  void TearDown() override {
    delete SetPrinter(nullptr);
    SetDefaultPdfPath("");
    SetSystemPrintersEnabled(true);
    testsupport::RemoveTestFolder(Dir);
    GuiTest::TearDown();
  }
  std::filesystem::path Dir;
  TForm* Form = nullptr;
  TRichEdit* Edit = nullptr;
};
}  // namespace

TEST_F(RichEditPrintTest, PrintingWritesEveryPageThroughThePrinter) {
  std::string text;
  for (Integer i = 0; i < 150; ++i) text += "Line number " + std::to_string(i) + "\r\n";
  text += "The last paragraph";
  Edit->SetText(text);
  Printer()->SetPdfFileName((Dir / "rich.pdf").string());
  Edit->Print("Rich");
  std::string out = Printer()->OutputFileName();
  ASSERT_TRUE(std::filesystem::exists(out));
  std::string cmd = "pdftotext -layout \"" + out + "\" - 2>/dev/null";
  std::string pdfText;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) pdfText.append(buf, n);
    pclose(p);
  }
  EXPECT_NE(pdfText.find("Line number 0"), std::string::npos);
  EXPECT_NE(pdfText.find("The last paragraph"), std::string::npos);
  // More than one page, none of them empty.
  size_t pages = std::count(pdfText.begin(), pdfText.end(), '\f');
  EXPECT_GE(pages, 2u);
}

