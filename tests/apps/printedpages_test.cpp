// The receptionist's printed help and troubleshooting pages on a program folder: each runs into a
// page file with one page and its texts; the help page opens the data sets its variables read and
// closes again only those it opened, and the board's current row stays where it was.
#include "receptionist/uDataModule.h"

#include "AppFolderFixture.h"
#include "framework/gui/Printers.h"
#include "reports/output/OlmFile.h"
#include "reports/output/OlmPrev.h"
#include "reports/output/OlmView.h"
#include "receptionist/uFixMyProgram.h"
#include "receptionist/uHelp.h"
#include "office/uRepairAdvice.h"
#include "tests/framework/gui/GuiTestSupport.h"
#include "tests/reports/OlmPrintSupport.h"

namespace {

using namespace apptest;
using receptionist::Tdm1;

class PrintedPagesTest : public DataModuleTest<Tdm1> {
 protected:
  void SetUp() override {
    DataModuleTest<Tdm1>::SetUp();
    SetSystemPrintersEnabled(false);
    SetDefaultPdfPath(Dir + "/");
  }
  void TearDown() override {
    SetDefaultPdfPath("");
    DataModuleTest<Tdm1>::TearDown();
  }
  void OpenWith(const std::vector<std::string>& People) {
    Dialogs->Expect("Please click \"Add\" on the menu bar*", mrOk);
    Dm->openTables();
    AddPeopleIn(*Dm->mainTblAbrelo1, People);
  }
  // Runs the page as the menu command does, straight into the preview at 100 %, and frees the form;
  // the preview that outlives it.
  TOlmViewer* RunToPreview(std::unique_ptr<receptionist::TfrmPrintedPage> Form) {
    Form->ReportPage->PageSetup()->PreviewSettings->ModalPreview = mpNonModal;
    Form->ReportPage->PageSetup()->PreviewSettings->Zoom = az100;
    Form->Report->Run();
    Form.reset();
    TOlmViewer* viewer = nullptr;
    for (Integer i = 0; i < Application->ComponentCount(); ++i)
      if (auto* v = dynamic_cast<TOlmViewer*>(Application->Components(i))) viewer = v;
    return viewer;
  }
  // Runs the page into a page file; its dump.
  std::string RunToFile(receptionist::TfrmPrintedPage* Form, const std::string& Name) {
    TQelPageSetup* setup = Form->ReportPage->PageSetup();
    setup->Destination = destFile;
    Form->ReportPage->SetOlmFileName(Name);
    Form->Report->SuppressStatus = true;
    Form->Report->Run();
    TOlmOlmFile file;
    file.LoadFromFile(Name);
    EXPECT_EQ(file.PageCount(), 1);
    return file.Dump();
  }
};

TEST_F(PrintedPagesTest, HelpPageRunsOnTheCurrentRowAndPutsTheDataSetsBack) {
  OpenWith({"Ann Peel", "Bob Marsh"});
  ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant("Bob Marsh"), TLocateOptions{}));
  std::vector<bool> before;
  for (TDataSource* s : {Dm->dsmainTblAbrelo1, Dm->dsmainTblEventLog1, Dm->dsmainTblChoices1, Dm->dsMainTblBackAt,
                         Dm->dschoicesTblChoices1, Dm->dseventlogTblEventLog1, Dm->dseventlogTblAbrelo1})
    before.push_back(s->DataSet()->Active());
  auto form = std::make_unique<receptionist::TfrmHelp>(nullptr);
  EXPECT_EQ(form->Caption(), "Pellmora Support");
  EXPECT_EQ(form->ReportPage->Guides().size(), 7u);
  EXPECT_NE(form->FindComponent("maintblabrelo1EmpNameVar"), nullptr);
  EXPECT_FALSE(form->Report->Prompt);
  const std::string dump = RunToFile(form.get(), Dir + "/help.olm");
  EXPECT_NE(dump.find("Pellmora  \\\"How To\\\"  Page !"), std::string::npos) << dump.substr(0, 2000);
  EXPECT_NE(dump.find("Change Program Location  or  Move In/Out Program To New Server"), std::string::npos);
  // The steps name what exists on this desktop: the menu entries, no Windows program file.
  EXPECT_NE(dump.find("Pellmora In/Out Board (receptionist)"), std::string::npos);
  EXPECT_EQ(dump.find(".exe"), std::string::npos);
  std::vector<bool> after;
  for (TDataSource* s : {Dm->dsmainTblAbrelo1, Dm->dsmainTblEventLog1, Dm->dsmainTblChoices1, Dm->dsMainTblBackAt,
                         Dm->dschoicesTblChoices1, Dm->dseventlogTblEventLog1, Dm->dseventlogTblAbrelo1})
    after.push_back(s->DataSet()->Active());
  EXPECT_EQ(after, before);
  EXPECT_EQ(Board("EmpName"), "Bob Marsh");
}

TEST_F(PrintedPagesTest, FixMyProgramPage) {
  OpenWith({"Ann Peel"});
  auto form = std::make_unique<receptionist::TfrmFixMyProgram>(nullptr);
  EXPECT_EQ(form->ReportPage->PageSetup()->TopMargin(), 0.4);
  const std::string dump = RunToFile(form.get(), Dir + "/fix.olm");
  for (const std::string& text :
       std::vector<std::string>{"Fix My Program Information !", "Please Print & Save", "Problems Can Be Caused By",
                                "To Quickly Fix Your Program :",
                                "1. Close the in/out programs on every computer that uses the shared folder.",
                                "2. Start the receptionist's board and open Tools, History Logs"})
    EXPECT_NE(dump.find(text), std::string::npos) << text;
  // The steps themselves, not a file the installed programs do not come with.
  EXPECT_EQ(dump.find("README"), std::string::npos);
  // The bitmap stretched across the page under the heading line (top margin 0.4 inch = 38).
  EXPECT_NE(dump.find("stretchbitmap rect=(48,98,748,114)"), std::string::npos);
  EXPECT_NE(dump.find("fill rect=(48,93,749,95)"), std::string::npos);
}

// The box both programs show after a failure gives the repair's steps itself: an installed
// program's user has no README to look in.
TEST(RepairAdviceTest, TheBoxGivesTheStepsAfterItsFirstLine) {
  const std::string Text = RepairAdviceText();
  EXPECT_EQ(Text.substr(0, Text.find('\r')),
            "If error persists please have your computer person repair the program as described in these steps:");
  for (const char* Part : {"these steps:\r1. Close the in/out programs on every computer",
                           "\r2. Start the receptionist's board and open Tools, History Logs",
                           "\r3. If it says that other programs still have the history open"})
    EXPECT_NE(Text.find(Part), std::string::npos) << Part;
  EXPECT_EQ(Text.find("README"), std::string::npos);
  EXPECT_EQ(Text.find(".md"), std::string::npos);
}

// As the menu command runs it: straight into the preview, which outlives the form.
TEST_F(PrintedPagesTest, FixMyProgramOpensThePreview) {
  OpenWith({"Ann Peel"});
  TOlmViewer* viewer = RunToPreview(std::make_unique<receptionist::TfrmFixMyProgram>(nullptr));
  ASSERT_NE(viewer, nullptr);
  ASSERT_NE(viewer->Current()->PageFile(), nullptr);
  EXPECT_EQ(viewer->Current()->PageFile()->PageCount(), 1);
  viewer->Close();
  Application->ProcessMessages();
}

// Printed to PDF: the headings and the numbered list as text; at 96 dots per inch the header line
// and the grey picture under it where the page lays them out, white margins around them.
TEST_F(PrintedPagesTest, BothPagesPrintToPdf) {
  OpenWith({"Ann Peel"});
  struct Case {
    std::function<receptionist::TfrmPrintedPage*()> Make;
    std::vector<std::string> Texts;
    Integer LineY;  // the header line's first row on the paper, in pixels at 96 per inch
    bool Picture;
  };
  const Case cases[] = {
      {[] { return new receptionist::TfrmHelp(nullptr); },
       {"Pellmora \"How To\" Page !", "Change Program Location or Move In/Out Program To New Server",
        "1. Make sure everyone has closed", "6. Remove the old folder"},
       104, false},
      {[] { return new receptionist::TfrmFixMyProgram(nullptr); },
       {"Fix My Program Information !", "Please Print & Save", "1. People leaving their program running",
        "3. An antivirus scanner", "open Tools, History Logs"},
       93, true}};
  for (const Case& c : cases) {
    std::unique_ptr<receptionist::TfrmPrintedPage> form(c.Make());
    SCOPED_TRACE(form->Caption());
    form->ReportPage->PageSetup()->Destination = destPrinter;
    form->Report->SuppressStatus = true;
    Dialogs->Expect("The report was written to *", mrOk);
    form->Report->Run();
    const std::string pdf = Printer()->OutputFileName();
    const std::vector<std::string> pages = olmtest::PdfPages(pdf);
    ASSERT_EQ(pages.size(), 1u) << pdf;
    // The page's text as pdftotext gives it, without blanks.
    for (std::string t : c.Texts) {
      std::erase(t, ' ');
      EXPECT_NE(pages[0].find(t), std::string::npos) << t << " in " << pages[0];
    }
    const olmtest::GreyPage page = olmtest::RenderPdfPage(pdf, 1, 96);
    ASSERT_EQ(page.Width, 816);
    ASSERT_EQ(page.Height, 1056);
    for (const Integer x : {60, 400, 740}) {
      EXPECT_LT(page.At(x, c.LineY), 100) << x;
      EXPECT_GT(page.At(x, c.LineY - 3), 200) << x;
      EXPECT_GT(page.At(x, c.LineY + 3), 200) << x;  // the picture starts 2 rows further down
      if (c.Picture) {
        EXPECT_NEAR(page.At(x, c.LineY + 12), 0xC0, 12) << x;
      }
    }
    EXPECT_GT(page.At(20, c.LineY), 200);  // the left margin
    EXPECT_EQ(Dialogs->Pending(), 0u);
  }
}

// The Fix My Program page in the preview as the menu command opens it, read back as the viewer
// paints and, under a real X server, as the screen shows it: the heading, the header line and the
// grey picture where the page lays them out.
class PrintedPagesScreenTest : public PrintedPagesTest {};

TEST_F(PrintedPagesScreenTest, FixMyProgramInThePreview) {
  OpenWith({"Ann Peel"});
  TOlmViewer* viewer = RunToPreview(std::make_unique<receptionist::TfrmFixMyProgram>(nullptr));
  ASSERT_NE(viewer, nullptr);
  viewer->SetWindowState(wsNormal);
  viewer->SetBounds(0, 0, 1000, 740);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(viewer->Caption().find("Fix My Program") != std::string::npos, true) << viewer->Caption();
  const auto check = [&](const TGuiDriver::TPixels& Px) {
    std::vector<std::string> failures;
    const TPoint origin = viewer->ClientToScreen({0, 0});
    const TPoint at = viewer->LeftPreview->PageBox()->ClientToScreen({0, 0});
    const Integer dx = at.X - origin.X, dy = at.Y - origin.Y;
    const auto px = [&](Integer X, Integer Y) { return Px.At(X + dx, Y + dy); };
    // Top margin 0.4 inch (38 pixels), left 0.5 inch (48): the header band starts there.
    const TRect heading{200 + dx, 60 + dy, 600 + dx, 88 + dy};
    if (CountNear(Px, heading, 0) < 50) failures.push_back("no heading");
    for (const Integer x : {60, 400, 740}) {
      if ((px(x, 93) & 0xFFFFFF) != 0) failures.push_back("no header line at " + std::to_string(x));
      if ((px(x, 90) & 0xFFFFFF) != 0xFFFFFF) failures.push_back("not white above the line at " + std::to_string(x));
      if ((px(x, 106) & 0xFFFFFF) != 0xC0C0C0) failures.push_back("no grey picture at " + std::to_string(x));
      if ((px(x, 116) & 0xFFFFFF) != 0xFFFFFF) failures.push_back("not white below the picture at " + std::to_string(x));
    }
    if ((px(20, 106) & 0xFFFFFF) != 0xFFFFFF) failures.push_back("the margin is not white");
    const TRect printSave{300 + dx, 120 + dy, 500 + dx, 142 + dy};
    if (CountNear(Px, printSave, 0) < 30) failures.push_back("no \"Please Print & Save\"");
    return failures;
  };
  EXPECT_EQ(check(TGuiDriver::GrabPixels(viewer)), std::vector<std::string>{});
  if (TGuiDriver::PlatformName() == "xcb") {
    const TGuiDriver::TPixels screen = TGuiDriver::GrabScreenPixels(viewer);
    ASSERT_EQ(screen.Width > 0, true) << "the preview never showed on the screen";
    EXPECT_EQ(check(screen), std::vector<std::string>{});
  }
  viewer->Close();
  TGuiDriver::WaitIdle();
}

}  // namespace
