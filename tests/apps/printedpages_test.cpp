// The receptionist's printed help and troubleshooting pages on a program folder: each runs into a
// page file with one page and its texts; the help page opens the data sets its variables read and
// closes again only those it opened, and the board's current row stays where it was.
#include "receptionist/uDataModule.h"

#include "AppFolderFixture.h"
#include "reports/OlmFile.h"
#include "reports/OlmPrev.h"
#include "reports/OlmView.h"
#include "receptionist/uFixMyProgram.h"
#include "receptionist/uHelp.h"

namespace {

using namespace apptest;
using receptionist::Tdm1;

class PrintedPagesTest : public DataModuleTest<Tdm1> {
 protected:
  void OpenWith(const std::vector<std::string>& People) {
    Dialogs->Expect("Please click \"Add\" on the menu bar*", mrOk);
    Dm->openTables();
    for (const std::string& P : People) {
      Dm->mainTblAbrelo1->Append();
      Dm->mainTblAbrelo1->FieldByName("EmpName")->SetAsString(P);
      Dm->mainTblAbrelo1->FieldByName("Situation")->SetAsString("In");
      Dm->mainTblAbrelo1->Post();
    }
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
  EXPECT_NE(dump.find("Gelvorn32.exe"), std::string::npos);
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
  for (const char* text : {"Fix My Program Information !", "Please Print & Save", "Problems Can Be Caused By",
                           "To Quickly Fix Your Program Please Visit :"})
    EXPECT_NE(dump.find(text), std::string::npos) << text;
  // The bitmap stretched across the page under the heading line (top margin 0.4 inch = 38).
  EXPECT_NE(dump.find("stretchbitmap rect=(48,98,748,114)"), std::string::npos);
  EXPECT_NE(dump.find("fill rect=(48,93,749,95)"), std::string::npos);
}

// As the menu command runs it: straight into the preview, which outlives the form.
TEST_F(PrintedPagesTest, FixMyProgramOpensThePreview) {
  OpenWith({"Ann Peel"});
  auto form = std::make_unique<receptionist::TfrmFixMyProgram>(nullptr);
  form->ReportPage->PageSetup()->PreviewSettings->ModalPreview = mpNonModal;
  form->Report->Run();
  form.reset();
  TOlmViewer* viewer = nullptr;
  for (Integer i = 0; i < Application->ComponentCount(); ++i)
    if (auto* v = dynamic_cast<TOlmViewer*>(Application->Components(i))) viewer = v;
  ASSERT_NE(viewer, nullptr);
  ASSERT_NE(viewer->Current()->PageFile(), nullptr);
  EXPECT_EQ(viewer->Current()->PageFile()->PageCount(), 1);
  viewer->Close();
  Application->ProcessMessages();
}

}  // namespace
