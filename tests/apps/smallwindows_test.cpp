// The receptionist's smaller windows on real tables, headless: the name search, the about box, the
// quick list from a filtered board, the help and troubleshooting pages in the preview, and the two
// printed lists rendered to PDF and read back as text and at pixels.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "BoardFixture.h"
#include "framework/gui/Printers.h"
#include "PreviewText.h"
#include "receptionist/Reabout.h"
#include "receptionist/Searcher.h"
#include "receptionist/uLogsReport.h"
#include "receptionist/uQuickReport.h"
#include "tests/reports/OlmPrintSupport.h"

namespace {

using namespace apptest;

class SmallWindowsTest : public MainBoardTest {
 protected:
  void SetUp() override {
    MainBoardTest::SetUp();
    SetSystemPrintersEnabled(false);
    SetDefaultPdfPath(Dir + "/");
  }
  void TearDown() override {
    SetDefaultPdfPath("");
    MainBoardTest::TearDown();
  }
  static void CloseOpenViewers() {
    for (TOlmViewer* V : OpenViewers()) V->Close();
    TGuiDriver::WaitIdle();
  }
};

TEST_F(SmallWindowsTest, TheSearchFindsTheNameAsTypedAndEnterStaysOnIt) {
  AddStaff();
  AddPeople({{"Jo-Ann Marsh-Lee", "In", "Sales"}, {"Al Smith 2nd", "In", "Sales"}});
  StartBoard();
  bool Ran = false;
  TGuiDriver::RunInLoop([&] {
    auto* S = dynamic_cast<TfrmSearch*>(Screen->ActiveForm());
    ASSERT_NE(S, nullptr);
    Ran = true;
    EXPECT_EQ(S->Caption(), "Search Tool");
    EXPECT_EQ(S->Width(), 304);
    EXPECT_EQ(S->Height(), 149);
    EXPECT_TRUE(S->BitBtn1->Default());
    EXPECT_FALSE(Form->Timer1->Enabled());
    // Case-sensitive, but the first letter is upper-cased as typed.
    S->xqIncrementalSearch1->SetFocus();
    TGuiDriver::TypeText("de");
    TGuiDriver::Advance(500);
    EXPECT_EQ(S->xqIncrementalSearch1->Text().substr(0, 2), "De");
    EXPECT_EQ(Field("EmpName"), "Dee Stone");
    TGuiDriver::PressKey(VK_RETURN);
  });
  ClickMenu("Search1");
  EXPECT_TRUE(Ran);
  EXPECT_TRUE(TGuiDriver::ModalStack().empty());
  EXPECT_EQ(Field("EmpName"), "Dee Stone");
  EXPECT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "EmpName");
  EXPECT_TRUE(Form->Timer1->Enabled());

  // Every character a name holds is taken (a hyphen, an apostrophe, digits), each word's first
  // letter upper-cased as typed.
  struct TCase {
    const char *Typed, *Shown, *Found;
  } Cases[] = {{"cy o'n", "Cy O'N", "Cy O'Neil"},
               {"jo-ann marsh-l", "Jo-Ann Marsh-L", "Jo-Ann Marsh-Lee"},
               {"al smith 2", "Al Smith 2", "Al Smith 2nd"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Typed);
    bool Searched = false;
    TGuiDriver::RunInLoop([&] {
      auto* S = dynamic_cast<TfrmSearch*>(Screen->ActiveForm());
      ASSERT_NE(S, nullptr);
      Searched = true;
      S->xqIncrementalSearch1->SetFocus();
      TGuiDriver::TypeText(C.Typed);
      TGuiDriver::Advance(500);
      EXPECT_EQ(S->xqIncrementalSearch1->Text().substr(0, std::string(C.Shown).size()), C.Shown);
      TGuiDriver::PressKey(VK_RETURN);
    });
    ClickMenu("Search1");
    EXPECT_TRUE(Searched);
    EXPECT_EQ(Field("EmpName"), C.Found);
  }

  // Escape in the name box closes the tool as Cancel does.
  bool Escaped = false;
  TGuiDriver::RunInLoop([&] {
    auto* S = dynamic_cast<TfrmSearch*>(Screen->ActiveForm());
    ASSERT_NE(S, nullptr);
    S->xqIncrementalSearch1->SetFocus();
    TGuiDriver::PressKey(VK_ESCAPE);
    Escaped = S->ModalResult() == mrCancel;
    if (!Escaped) S->Close();
  });
  ClickMenu("Search1");
  EXPECT_TRUE(Escaped);
  EXPECT_TRUE(TGuiDriver::ModalStack().empty());

  // Not while the instructions are shown.
  ClickMenu("HowDoI1|Usingtheprogram1");
  TGuiDriver::PressKey(VK_F4);
  EXPECT_TRUE(TGuiDriver::ModalStack().empty());
  ExpectNoSurprises();
}

TEST_F(SmallWindowsTest, TheAboutBoxShowsTheMemoryAvailableAndTheShareFree) {
  const TMemoryStatus Status{8ull << 30, 2ull << 30};
  EXPECT_EQ(AvailableMemoryText(Status), "2,097,152 KB");
  EXPECT_EQ(FreeShareText(Status), "25 % Free");
  EXPECT_EQ(FreeShareText(TMemoryStatus{}), "0 % Free");

  AddStaff();
  StartBoard();
  bool Ran = false;
  TGuiDriver::RunInLoop([&] {
    auto* A = dynamic_cast<TfrmAboutBox*>(Screen->ActiveForm());
    ASSERT_NE(A, nullptr);
    Ran = true;
    EXPECT_EQ(A->Caption(), "About 'Pellmora'");
    EXPECT_EQ(A->ClientWidth(), 357);
    EXPECT_EQ(A->ClientHeight(), 243);
    EXPECT_EQ(A->Version->Caption(), "12");
    // The operating system's figures when the box opened: some memory free, a share below 100.
    const std::string Mem = A->PhysMem->Caption();
    ASSERT_GT(Mem.size(), 3u);
    EXPECT_EQ(Mem.substr(Mem.size() - 3), " KB");
    const std::string Free = A->FreeRes->Caption();
    const int Percent = std::atoi(Free.c_str());
    EXPECT_GT(Percent, 0);
    EXPECT_LT(Percent, 100);
    EXPECT_EQ(Free, std::to_string(Percent) + " % Free");
    TGuiDriver::PressKey(VK_ESCAPE);
  });
  ClickMenu("HowDoI1|About2");
  EXPECT_TRUE(Ran);
  EXPECT_TRUE(TGuiDriver::ModalStack().empty());
  ExpectNoSurprises();
}

TEST_F(SmallWindowsTest, TheQuickListFromAFilteredViewPrintsEveryoneAndLeavesTheBoardUnfiltered) {
  AddStaff();
  StartBoard();
  ClickMenu("Views1|WhosNotIn1");
  ASSERT_TRUE(Board()->Filtered());
  ClickMenu("ools1|QuickListReport1");
  EXPECT_FALSE(Board()->Filtered());
  EXPECT_EQ(Field("EmpName"), "Ann Peel");
  const std::vector<TOlmViewer*> Open = OpenViewers();
  ASSERT_EQ(Open.size(), 1u);
  ASSERT_NE(Open[0]->Current()->PageFile(), nullptr);
  const std::string Dump = PageText(Open[0]->Current()->PageFile());
  for (const char* Text : {"Quick List Report", "Ann Peel", "Bob Marsh", "Cy O'Neil", "Dee Stone", "Eve Lark",
                           "Fay Moss", "Return Date", "Department"})
    EXPECT_NE(Dump.find(Text), std::string::npos) << Text;
  CloseOpenViewers();
  EXPECT_TRUE(Form->Timer1->Enabled());
  ExpectNoSurprises();
}

// Every row the board's grid holds pairs a person's name with that person's own department, after
// the quick list walked the board and at the next refresh; a right click acts on the row clicked.
TEST_F(SmallWindowsTest, AfterTheQuickListEveryGridRowIsOnePersonAndTheMenuActsOnTheRowClicked) {
  std::vector<TPerson> People;
  for (Integer i = 0; i < 150; ++i)
    People.push_back({"Person " + std::to_string(100 + i), i % 3 ? "In" : "Lunch", "D" + std::to_string(100 + i)});
  AddPeople(People);
  StartBoard();
  Select("Person 190");
  auto ExpectRowsInStep = [&](const char* When) {
    TxqGridDataLink* Link = Form->theGrid->DataLink();
    ASSERT_GT(Link->RecordCount(), 5) << When;
    const Integer Active = Link->ActiveRecord();
    for (Integer Row = 0; Row < Link->RecordCount(); ++Row) {
      Link->SetActiveRecord(Row);
      const std::string Name = Field("EmpName");
      EXPECT_EQ("D" + Name.substr(7), Field("AM_PM")) << When << ", grid row " << Row << ": " << Name;
    }
    Link->SetActiveRecord(Active);
    // The cursor stands on the record the grid shows as current.
    const std::string Current = Field("EmpName");
    TFolderTable Other(Dir, "Abrelo.dat");
    ASSERT_TRUE(Other.T.Locate("EmpName", Variant(Current), TLocateOptions{})) << When;
    Board()->Refresh();
    EXPECT_EQ(Field("EmpName"), Current) << When;
    EXPECT_EQ(Field("AM_PM"), Other.T.FieldByName("AM_PM")->AsString()) << When;
  };
  // The report walks the board with its controls disabled: the grid does not follow the walk row
  // by row (scrolling its picture at every record), it is told once afterwards.
  struct TScrollCounter : TDataLink {
    Integer Scrolls = 0;
    void DataSetScrolled(Integer) override { ++Scrolls; }
  } Counter;
  Counter.SetDataSource(dm1->dsmainTblAbrelo1);
  ClickMenu("ools1|QuickListReport1");
  Counter.SetDataSource(nullptr);
  EXPECT_LE(Counter.Scrolls, 2);
  CloseOpenViewers();
  ExpectRowsInStep("after the quick list");
  TGuiDriver::Advance(15500);
  ExpectRowsInStep("after the refresh");

  // A right click on the fourth data row opens the status menu for the person shown there.
  TxqGridDataLink* Link = Form->theGrid->DataLink();
  Link->SetActiveRecord(3);
  const std::string Clicked = Field("EmpName");
  Link->SetActiveRecord(Link->ActiveRecord());
  TRect R;
  Form->theGrid->GetCellRect(Form->theGrid->IndicatorOffset(), 3 + Form->theGrid->TitleOffset(), R);
  std::string MenuFor;
  SetPopupResponder([&](TPopupMenu*) -> TMenuItem* {
    MenuFor = Field("EmpName");
    return nullptr;
  });
  TGuiDriver::MouseDown(Form->theGrid, mbRight, R.Left + 5, R.Top + 3);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(MenuFor, Clicked);
  ExpectNoSurprises();
}

TEST_F(SmallWindowsTest, TheHelpAndTroubleshootingCommandsOpenTheirPagesInThePreview) {
  AddStaff();
  StartBoard();
  struct Case {
    const char* Menu;
    const char* Message;
    const char* Text;
  };
  for (const Case& C : {Case{"HowDoI1|Relocatingthefolder1", nullptr, "Change Program Location"},
                        Case{"HowDoI1|Movingtoanewserver1", nullptr, "Change Program Location"},
                        Case{"ools1|FixMyProgram1", "Please print and save ...", "Problems Can Be Caused By"},
                        Case{"HowDoI1|FixMyProgram2", "Please print and save ...", "Problems Can Be Caused By"}}) {
    if (C.Message) Dialogs->Expect(C.Message, mrOk);
    ClickMenu(C.Menu);
    const std::vector<TOlmViewer*> Open = OpenViewers();
    ASSERT_EQ(Open.size(), 1u) << C.Menu;
    ASSERT_NE(Open[0]->Current()->PageFile(), nullptr);
    EXPECT_EQ(Open[0]->Current()->PageFile()->PageCount(), 1);
    EXPECT_NE(PageText(Open[0]->Current()->PageFile()).find(C.Text), std::string::npos) << C.Menu;
    CloseOpenViewers();
  }
  ExpectNoSurprises();
}

// ---- the printed lists as PDF ------------------------------------------------------------------------

// The first page of a PDF as pixels, rendered by poppler at 96 pixels per inch.
struct TPage {
  int Width = 0, Height = 0;
  std::vector<unsigned char> Rgb;
  bool Dark(int X, int Y) const {
    const size_t At = (static_cast<size_t>(Y) * Width + X) * 3;
    return Rgb[At] + Rgb[At + 1] + Rgb[At + 2] < 3 * 140;
  }
};

TPage RenderFirstPage(const std::string& Pdf) {
  TPage Page;
  const std::string Prefix = Pdf + ".page";
  olmtest::RunCommand("pdftoppm -r 96 -f 1 -l 1 -singlefile '" + Pdf + "' '" + Prefix + "'");
  std::ifstream In(Prefix + ".ppm", std::ios::binary);
  std::string Magic;
  int Max = 0;
  In >> Magic >> Page.Width >> Page.Height >> Max;
  In.get();
  if (Magic != "P6" || Page.Width <= 0 || Page.Height <= 0) return TPage{};
  Page.Rgb.resize(static_cast<size_t>(Page.Width) * Page.Height * 3);
  In.read(reinterpret_cast<char*>(Page.Rgb.data()), static_cast<std::streamsize>(Page.Rgb.size()));
  return Page;
}

// The ruled lines across the list: runs of rows dark over nine tenths of the span from X0 to X1.
int RuledLines(const TPage& Page, int X0, int X1) {
  X1 = std::min(X1, Page.Width);
  int Lines = 0;
  bool InLine = false;
  for (int Y = 0; Y < Page.Height; ++Y) {
    int DarkCount = 0;
    for (int X = X0; X < X1; ++X) DarkCount += Page.Dark(X, Y);
    const bool Ruled = DarkCount * 10 >= (X1 - X0) * 9;
    if (Ruled && !InLine) ++Lines;
    InLine = Ruled;
  }
  return Lines;
}

class PrintedListsTest : public SmallWindowsTest {
 protected:
  // Runs a list to the PDF printer; the text of its first page (blanks removed) and its pixels.
  std::pair<std::string, TPage> Print(receptionist::TfrmListReport* List) {
    List->ReportPage->PageSetup()->Destination = destPrinter;
    List->Report->SuppressStatus = true;
    Dialogs->Expect("The report was written to *", mrOk);
    List->Preview();
    const std::string Pdf = Printer()->OutputFileName();
    const std::vector<std::string> Pages = olmtest::PdfPages(Pdf);
    EXPECT_EQ(Pages.size(), 1u) << Pdf;
    return {Pages.empty() ? std::string() : Pages[0], RenderFirstPage(Pdf)};
  }
};

TEST_F(PrintedListsTest, TheQuickListIsALandscapeLetterPageOfEveryoneBetweenRuledLines) {
  AddStaff();
  StartBoard();
  Select("Cy O'Neil");
  auto List = std::make_unique<TfrmQuickList>(nullptr);
  const auto [Text, Page] = Print(List.get());
  for (const char* T : {"QuickListReport", "Employee", "Status", "BackAt", "ReturnDate", "Comments", "Department",
                        "Contact", "AnnPeel", "BobMarsh", "CyO'Neil", "DeeStone", "EveLark", "FayMoss"})
    EXPECT_NE(Text.find(T), std::string::npos) << T << " in " << Text;
  // Letter, landscape.
  EXPECT_EQ(Page.Width, 1056);
  EXPECT_EQ(Page.Height, 816);
  // The two heading lines and one under each of the six rows.
  EXPECT_EQ(RuledLines(Page, 60, 1000), 2 + 6);
  EXPECT_EQ(Field("EmpName"), "Cy O'Neil");
  ExpectNoSurprises();
}

TEST_F(PrintedListsTest, TheHistoryReportIsAPortraitLetterPageOfTheLogsRows) {
  AddStaff();
  StartBoard();
  for (const char* Name : {"Ann Peel", "Cy O'Neil", "Fay Moss"}) {
    Select(Name);
    Form->ChangeStatus("Lunch");
  }
  dm1->VmxDatabase2->SetConnected(true);
  dm1->eventlogTblEventLog1->Open();
  auto Report = std::make_unique<TfrmLogsReport>(nullptr);
  const auto [Text, Page] = Print(Report.get());
  for (const char* T : {"PellmoraHistoryLogs", "ReportDate:", "Employee", "TimeOut", "Status", "TimeIn", "Comments",
                        "AnnPeel", "CyO'Neil", "FayMoss"})
    EXPECT_NE(Text.find(T), std::string::npos) << T << " in " << Text;
  EXPECT_EQ(Page.Width, 816);
  EXPECT_EQ(Page.Height, 1056);
  EXPECT_EQ(RuledLines(Page, 60, 760), 2 + 3);
  dm1->eventlogTblEventLog1->Close();
  ExpectNoSurprises();
}

// A value longer than its column stops at the column's edge on the printed page (a name of wide
// letters, a long comment), and a date or time nobody entered prints blank: the quick list's return
// date of people who are in, the history report's time in of an absence still open.
TEST_F(PrintedListsTest, LongValuesStopAtTheirColumnAndEmptyDatesPrintBlank) {
  AddPeople({{"WWWWW MMMMMM WWWWW MMMMMM", "In", "Sales"}, {"Ann Peel", "In", "IT"}, {"Bob Lake", "In", "IT"}});
  {
    TFolderTable Board(Dir, "Abrelo.dat");
    ASSERT_TRUE(Board.T.Locate("EmpName", Variant("Ann Peel"), TLocateOptions{}));
    Board.T.Edit();
    Board.T.FieldByName("Job_Site")->SetAsString(std::string(120, 'W'));
    Board.T.Post();
  }
  StartBoard();
  auto List = std::make_unique<TfrmQuickList>(nullptr);
  const auto Printed = Print(List.get());
  const std::string& Text = Printed.first;
  const TPage& Page = Printed.second;
  EXPECT_NE(Text.find("WWWWWMMMMMM"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("1899"), std::string::npos) << Text;
  // No ink in the status column right of the short statuses, nor in the department column right
  // of the short departments, on any row (the ruled lines across the list aside).
  auto InkIn = [&](int X0, int X1) {
    int Ink = 0;
    for (int Y = 150; Y < 400; ++Y) {
      int Row = 0;
      for (int X = 60; X < 1000; ++X) Row += Page.Dark(X, Y);
      if (Row > 900) continue;
      for (int X = X0; X < X1; ++X) Ink += Page.Dark(X, Y);
    }
    return Ink;
  };
  ASSERT_EQ(Page.Width, 1056);
  EXPECT_EQ(InkIn(240, 338), 0) << "the name runs into the status column";
  EXPECT_EQ(InkIn(830, 875), 0) << "the comment runs into the department column";
  ExpectNoSurprises();

  // The history: an absence closed and one still open.
  Select("Bob Lake");
  Form->ChangeStatus("Lunch");
  Form->ChangeStatus("In");
  Form->ChangeStatus("Vacation");
  dm1->VmxDatabase2->SetConnected(true);
  dm1->eventlogTblEventLog1->Open();
  ASSERT_EQ(dm1->eventlogTblEventLog1->RecordCount(), 2);
  auto Report = std::make_unique<TfrmLogsReport>(nullptr);
  const std::string History = Print(Report.get()).first;
  EXPECT_NE(History.find("Vacation"), std::string::npos) << History;
  EXPECT_EQ(History.find("1899"), std::string::npos) << History;
  dm1->eventlogTblEventLog1->Close();
  ExpectNoSurprises();
}

}  // namespace

