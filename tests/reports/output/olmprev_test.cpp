// The preview window: page views, zoom, navigation, files, printing from the viewer, its dialogs and
// status window, and the live preview of a page file being recorded.
#include "reports/output/OlmPrev.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "tests/reports/OlmPrintSupport.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/Printers.h"
#include "framework/os/Files.h"
#include "reports/output/OlmDest.h"
#include "reports/output/OlmGoto.h"
#include "reports/output/OlmOut.h"
#include "reports/output/OlmPStat.h"
#include "support/TestFolder.h"

using namespace olmtest;

namespace {

// Runs Step inside the modal loop of the next T shown (a step queued earlier waits for it).
template <class T>
void InModal(std::function<void(T&)> Step) {
  TGuiDriver::RunInLoop([Step] {
    auto Stack = TGuiDriver::ModalStack();
    if (auto* D = Stack.empty() ? nullptr : dynamic_cast<T*>(Stack.back()))
      Step(*D);
    else
      InModal<T>(Step);
  });
}

// Runs Step inside a loop turning once a form of class T exists.
template <class T>
void WhenShown(std::function<void(T*)> Step) {
  TGuiDriver::RunInLoop([Step] {
    for (Integer I = 0; I < Screen->FormCount(); ++I)
      if (auto* F = dynamic_cast<T*>(Screen->Forms(I))) return Step(F);
    WhenShown<T>(Step);
  });
}

class OlmPrevTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    SetSystemPrintersEnabled(false);
    Dir = testsupport::MakeTestFolder("olmprev");
    SetDefaultPdfPath(Dir + "/");
  }
  void TearDown() override {
    SetDefaultPdfPath("");
    testsupport::RemoveTestFolder(Dir);
    GuiTest::TearDown();
  }
  // A viewer of 800 x 600 showing a page file of N text pages from page 1.
  TOlmViewer* ViewerOn(Integer N, const std::string& Title = "pages") {
    auto* V = new TOlmViewer(Application);
    V->SetBounds(0, 0, 800, 600);
    V->Show();
    V->StartGeneration(TextPages(1, false, Title, N).release());
    V->RefreshStatus();
    TGuiDriver::WaitIdle();
    return V;
  }
  std::string SaveTextPages(Integer N, const std::string& Name) {
    const std::string Path = Dir + "/" + Name;
    TextPages(1, false, Name, N)->SaveToFile(Path);
    return Path;
  }
  std::string Dir;
};

TEST_F(OlmPrevTest, TextsOfTheViewerAndItsDialogs) {
  TOlmViewer* V = ViewerOn(1, "");
  EXPECT_EQ(V->Caption(), "Olm Viewer");
  const std::pair<TMenuItem*, const char*> Items[] = {{V->File1, "&File"},
                                                      {V->Options1, "&Options"},
                                                      {V->Navigate1, "&Navigate"},
                                                      {V->Open1, "&Open"},
                                                      {V->Close1, "&Close"},
                                                      {V->Save1, "&Save"},
                                                      {V->PrintSetup1, "Printer Setup"},
                                                      {V->Print1, "Print"},
                                                      {V->mitemExit, "&Exit"},
                                                      {V->Synchronized, "&Synchronize"},
                                                      {V->ViewToolbar, "&Toolbar"},
                                                      {V->TwoPages, "Two Pa&ge"},
                                                      {V->Next1, "Next Page"},
                                                      {V->Back1, "Previous Page"},
                                                      {V->FirstPage1, "First Page"},
                                                      {V->LastPage1, "Last Page"},
                                                      {V->GotoPage1, "Jump To Page"}};
  for (const auto& [I, T] : Items) EXPECT_EQ(I->Caption, T) << I->Name();
  EXPECT_TRUE(V->ViewToolbar->Checked);
  const std::pair<TControl*, const char*> Hints[] = {
      {V->NextPage, "Next Page"},
      {V->PreviousPage, "Previous Page"},
      {V->firstpage, "First Page"},
      {V->LastPage, "Last Page"},
      {V->btnClose, "Close the Preview Window"},
      {V->sendprinter, "Send To Printer, Right-Click to skip prompt"},
      {V->Stop, "Abort Report"},
      {V->ZoomValues, "Double Click Toolbar for Zoom Toggle between Page/100%"},
      {V->PageNum, "Double Click for Jump to specific page"}};
  for (const auto& [C, T] : Hints) EXPECT_EQ(C->Hint, T) << C->Name();
  EXPECT_EQ(V->btnClose->Caption(), "&Close");
  EXPECT_EQ(V->ZoomValues->Items()->Count(), 10);
  EXPECT_EQ(V->ZoomValues->Items()->Strings(9), "Whole Page");

  TOlmGotoPage G(V);
  G.SetTexts();
  EXPECT_EQ(G.Caption(), "Page Movement");
  EXPECT_EQ(G.Label1->Caption(), "GoTo Page:");
  EXPECT_EQ(G.Button1->Caption(), "&Go");
  EXPECT_EQ(G.Button2->Caption(), "&Cancel");
  TOlmPreviewStatus S(V, V->Current());
  EXPECT_EQ(S.Caption(), "Print Status");
  EXPECT_EQ(S.Label1->Caption(), "Printing, Please Wait...");
  EXPECT_EQ(S.AbortButton->Caption(), "Abort");
  EXPECT_EQ(S.lbPage->Caption(), "Page:");

  Dialogs->Expect("Olm Viewer 1.25a", mrOk);
  TGuiDriver::MouseDown(V->ToolBar, mbLeft, 700, 10);
  EXPECT_EQ(Dialogs->Pending(), 1u);  // a plain click says nothing
  TGuiDriver::MouseUp(V->ToolBar, mbLeft, 700, 10);
  TGuiDriver::KeyDown(VK_CONTROL);
  TGuiDriver::Click(V->ToolBar, 700, 10);
  TGuiDriver::KeyUp(VK_CONTROL);
  EXPECT_EQ(Dialogs->Pending(), 0u);
  V->Close();
}

TEST_F(OlmPrevTest, PagesMoveWithinTheFile) {
  TOlmViewer* V = ViewerOn(3, "three");
  EXPECT_EQ(V->PageNum->Caption(), "Page: 1/3");
  EXPECT_EQ(V->Caption(), "three");
  EXPECT_EQ(V->LoadMeter->Progress(), 100);
  EXPECT_FALSE(V->Generating());
  for (int I = 0; I < 3; ++I) TGuiDriver::Click(V->NextPage);
  EXPECT_EQ(V->PageNum->Caption(), "Page: 3/3");
  TGuiDriver::Click(V->firstpage);
  TGuiDriver::Click(V->PreviousPage);
  EXPECT_EQ(V->PageNum->Caption(), "Page: 1/3");
  TGuiDriver::ClickMenu(V->LastPage1);
  EXPECT_EQ(V->Current()->Page(), 3);
  TGuiDriver::ClickMenu(V->Back1);
  EXPECT_EQ(V->Current()->Page(), 2);

  // The go-to dialog: a number in range moves, one outside is ignored, an empty entry is reported
  // (and goes no further: the in/out board ends on any error that reaches its handler).
  struct {
    const char* Typed;
    Integer Page;
    bool Error;
  } Cases[] = {{"3", 3, false}, {"9", 3, false}, {"1", 1, false}, {"", 1, true}};
  for (const auto& C : Cases) {
    InModal<TOlmGotoPage>([&](TOlmGotoPage&) {
      TGuiDriver::TypeText(C.Typed);
      TGuiDriver::PressKey(VK_RETURN);
    });
    if (C.Error) Dialogs->Expect("*is not a valid integer value", mrOk);
    const size_t Handled = Application->ExceptionLog.size();
    TGuiDriver::DoubleClick(V->PageNum);
    EXPECT_EQ(Application->ExceptionLog.size(), Handled) << C.Typed;
    EXPECT_EQ(V->Current()->Page(), C.Page) << C.Typed;
  }
  EXPECT_EQ(Dialogs->Pending(), 0u);
  V->Close();
}

TEST_F(OlmPrevTest, ZoomModesFitThePaper) {
  TForm F(nullptr);
  F.SetBounds(0, 0, 1100, 900);
  auto* P = new TOlmPreview(&F);
  P->SetParent(&F);
  P->SetBounds(0, 0, 1000, 700);
  P->SetFile(TextPages(1, false, "zoom", 1).release());
  struct {
    TOlmZoom Mode;
    Integer Percent;
  } Cases[] = {{az75, 75},
               {azWidth, 121},  // round(100000 / 816) - 2
               {azHeight, 64},  // round(70000 / 1056) - 2
               {azPage, 64},    // the view is wider than the paper's shape: the height decides
               {az200, 200}};
  for (const auto& C : Cases) {
    P->SetZoomMode(C.Mode);
    EXPECT_EQ(P->ZoomPercent(), C.Percent) << C.Mode;
    EXPECT_EQ(P->PageBox()->Width(), static_cast<Integer>(std::nearbyint(96 * 8.5 * C.Percent / 100.0)));
    EXPECT_EQ(P->PageFile()->ZoomX, C.Percent);
  }
  // A fitting mode follows the view's size.
  P->SetZoomMode(azWidth);
  P->SetBounds(0, 0, 500, 700);
  EXPECT_EQ(P->ZoomPercent(), 59);  // round(50000 / 816) - 2
}

TEST_F(OlmPrevTest, TwoPagesSynchroniseZoomAndScrolling) {
  TOlmViewer* V = ViewerOn(2);
  TGuiDriver::ClickMenu(V->TwoPages);
  EXPECT_TRUE(V->RightPreview->Visible());
  EXPECT_TRUE(V->Divider->Visible());
  EXPECT_EQ(V->RightPreview->PageFile(), V->LeftPreview->PageFile());
  EXPECT_EQ(V->RightPreview->Width(), V->Width() / 2);
  TGuiDriver::Click(V->RightPreview->ClientBox());
  EXPECT_EQ(V->Current(), V->RightPreview);
  EXPECT_EQ(V->RightPreview->BorderStyle(), bsSingle);
  EXPECT_EQ(V->LeftPreview->BorderStyle(), bsNone);

  // Switching on copies the percent, not the mode.
  V->LeftPreview->SetZoomMode(azWidth);
  V->RightPreview->SetZoomMode(az75);
  TGuiDriver::ClickMenu(V->Synchronized);
  EXPECT_EQ(V->LeftPreview->ZoomPercent(), 75);
  EXPECT_EQ(V->LeftPreview->ZoomMode(), azWidth);
  // Choosing "50%" in the right view sets the left one too.
  V->SelectZoom(az50);
  EXPECT_EQ(V->LeftPreview->ZoomMode(), az50);
  EXPECT_EQ(V->RightPreview->ZoomPercent(), 50);

  V->SelectZoom(az200);
  TGuiDriver::WaitIdle();
  SendMessage(V->RightPreview->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(V->RightPreview->VertScrollBar()->Position(), 24);
  EXPECT_EQ(V->LeftPreview->VertScrollBar()->Position(), 24);
  SendMessage(V->LeftPreview->Handle(), WM_HSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(V->RightPreview->HorzScrollBar()->Position(), 24);
  TGuiDriver::ClickMenu(V->Synchronized);
  SendMessage(V->LeftPreview->Handle(), WM_HSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(V->RightPreview->HorzScrollBar()->Position(), 24);

  // The toolbar's double click toggles between the whole page and 100 %.
  TGuiDriver::DoubleClick(V->ToolBar, 700, 10);
  EXPECT_EQ(V->ZoomValues->ItemIndex(), azPage);
  EXPECT_EQ(V->Current()->ZoomMode(), azPage);
  TGuiDriver::DoubleClick(V->ToolBar, 700, 10);
  EXPECT_EQ(V->Current()->ZoomMode(), az100);

  // Switching two pages off while the right view is current makes the left one current.
  TGuiDriver::ClickMenu(V->TwoPages);
  EXPECT_EQ(V->Current(), V->LeftPreview);
  EXPECT_FALSE(V->RightPreview->Visible());
  V->Close();
  TGuiDriver::WaitIdle();  // both views shared the file: it is freed once
}

// With the focus on the page the keys scroll it: the arrows a step (the focus stays on the page),
// Page Down and Page Up a screen; the other view follows when the two are synchronised.
TEST_F(OlmPrevTest, TheKeysScrollThePageThatHasTheFocus) {
  TOlmViewer* V = ViewerOn(2);
  V->SelectZoom(az200);
  TGuiDriver::WaitIdle();
  TOlmPreview* P = V->LeftPreview;
  P->SetFocus();
  TControlScrollBar* Vert = P->VertScrollBar();
  TControlScrollBar* Horz = P->HorzScrollBar();
  const Integer Screenful = P->ClientHeight();
  struct Step {
    Word Key;
    Integer Vert, Horz;
  };
  for (const Step& S : {Step{VK_DOWN, 24, 0}, Step{VK_NEXT, 24 + Screenful, 0}, Step{VK_RIGHT, 24 + Screenful, 24},
                        Step{VK_PRIOR, 24, 24}, Step{VK_LEFT, 24, 0}, Step{VK_UP, 0, 0}}) {
    SCOPED_TRACE(S.Key);
    TGuiDriver::PressKey(S.Key);
    EXPECT_EQ(Vert->Position(), S.Vert);
    EXPECT_EQ(Horz->Position(), S.Horz);
    EXPECT_EQ(FindControl(GetFocus()), P);
  }
  TGuiDriver::ClickMenu(V->TwoPages);
  TGuiDriver::ClickMenu(V->Synchronized);
  P->SetFocus();
  TGuiDriver::PressKey(VK_NEXT);
  EXPECT_EQ(V->RightPreview->VertScrollBar()->Position(), Vert->Position());
  EXPECT_GT(Vert->Position(), 0);
  V->Close();
  TGuiDriver::WaitIdle();
}

TEST_F(OlmPrevTest, DividerToolbarAndPrinterSetup) {
  TOlmViewer* V = ViewerOn(2);
  TGuiDriver::ClickMenu(V->TwoPages);
  TGuiDriver::WaitIdle();
  // Dragging the divider: the line follows the mouse within the client, the right view takes the
  // rest on release and the fitting zoom is worked out again.
  V->SelectZoom(azWidth);
  const Integer Before = V->LeftPreview->ZoomPercent();
  TGuiDriver::MouseDown(V->Divider, mbLeft, 2, 50);
  EXPECT_TRUE(V->CursorPosition->Visible());
  TGuiDriver::MouseMove(V->Divider, -5000, 50);
  EXPECT_EQ(V->CursorPosition->Left(), 20);
  TGuiDriver::MouseMove(V->Divider, 200 - V->Divider->Left(), 50);
  EXPECT_EQ(V->CursorPosition->Left(), 200);
  TGuiDriver::MouseUp(V->Divider, mbLeft, 200 - V->Divider->Left(), 50);
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(V->CursorPosition->Visible());
  EXPECT_EQ(V->RightPreview->Width(), V->ClientWidth() - 200);
  EXPECT_EQ(V->RightPreview->Align(), alRight);
  EXPECT_EQ(V->LeftPreview->Align(), alClient);
  EXPECT_LT(V->LeftPreview->Width(), 200);
  EXPECT_LT(V->LeftPreview->ZoomPercent(), Before);

  TGuiDriver::ClickMenu(V->ViewToolbar);
  EXPECT_FALSE(V->ToolBar->Visible());
  EXPECT_FALSE(V->ViewToolbar->Checked);
  TGuiDriver::ClickMenu(V->ViewToolbar);
  EXPECT_TRUE(V->ToolBar->Visible());

  // Printer setup: the view's setup goes to the printer and comes back with the dialog's choice.
  Dialogs->Driver = [](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
    if (R.Kind != dkPrinterSetup) return std::nullopt;
    return TDialogAnswer{mrOk, "Orientation=Landscape", 0};
  };
  TGuiDriver::ClickMenu(V->PrintSetup1);
  Dialogs->Driver = nullptr;
  EXPECT_EQ(V->Current()->PrinterSetupOf().Orientation(), 2);
  V->Close();
  TGuiDriver::WaitIdle();
}

TEST_F(OlmPrevTest, PageAndBackgroundFollowTheScrollPosition) {
  TOlmViewer* V = ViewerOn(1);
  TOlmPreview* P = V->LeftPreview;
  const Integer PageW = P->PageBox()->Width();  // 816 at 100 %
  ASSERT_EQ(PageW, 816);
  const COLORREF Face = ColorToRGB(clBtnFace);
  struct {
    Integer Width, ScrollX, ScrollY;
  } Cases[] = {{1000, 0, 0}, {1000, 0, 50}, {600, 60, 50}};
  for (const auto& C : Cases) {
    V->SetWidth(C.Width);
    TGuiDriver::WaitIdle();
    P->HorzScrollBar()->SetPosition(C.ScrollX);
    P->VertScrollBar()->SetPosition(C.ScrollY);
    TGuiDriver::WaitIdle();
    ASSERT_EQ(P->HorzScrollBar()->Position(), C.ScrollX);
    const auto Px = TGuiDriver::GrabPixels(P);
    const Integer Edge = PageW - C.ScrollX;  // first column right of the page
    if (C.Width > PageW) {
      EXPECT_EQ(Px.At(Edge - 1, 5), 0xFFFFFFu) << C.ScrollX;
      EXPECT_EQ(Px.At(Edge, 5), Face) << C.ScrollX;
    }
    // "Page1" starts one inch in and down: dark pixels in its first line at the scrolled place,
    // none just above and left of it.
    const TRect Text{96 - C.ScrollX, 96 - C.ScrollY, 200 - C.ScrollX, 130 - C.ScrollY};
    EXPECT_GT(CountNear(Px, Text, 0), 20) << C.ScrollX;
    EXPECT_EQ(
        CountNear(Px,
                  TRect{std::max(0, Text.Left - 40), std::max(0, Text.Top - 40), Text.Left - 2, Text.Top - 2},
                  0),
        0);
  }
  V->Close();
}

TEST_F(OlmPrevTest, OpenSaveAndCloseFiles) {
  const std::string Four = SaveTextPages(4, "four.olm");
  const std::string Text = Dir + "/plain.txt";
  std::ofstream(Text)
      << "not a page file at all, but long enough to hold a header of one hundred and sixteen "
         "bytes, which it has to, or it is not read as one";
  const std::string Damaged = Dir + "/damaged.olm";
  {
    std::ifstream In(Four, std::ios::binary);
    std::string B((std::istreambuf_iterator<char>(In)), {});
    B.resize(B.size() - 10);
    std::ofstream(Damaged, std::ios::binary) << B;
  }
  TOlmViewer* V = ViewerOn(2, "two");
  TGuiDriver::ClickMenu(V->TwoPages);  // both views share the generated file
  Dialogs->ExpectValue("", Four);
  TGuiDriver::ClickMenu(V->Open1);
  EXPECT_EQ(V->PageNum->Caption(), "Page: 1/4");
  EXPECT_EQ(V->Caption(), "four.olm");
  EXPECT_EQ(V->RightPreview->PageCount(), 2);  // the other view keeps the shared file
  EXPECT_EQ(V->OpenFileDialog->Filter, "Olm File (*.olm)|*.olm|All Files (*.*)|*.*");

  // Neither a foreign file nor a damaged one replaces what the view shows.
  TGuiDriver::Click(V->NextPage);
  Dialogs->ExpectValue("", Text).Expect("\"" + Text + "\" is not a page file.", mrOk);
  TGuiDriver::ClickMenu(V->Open1);
  Dialogs->ExpectValue("", Damaged).Expect("The page file is damaged (*", mrOk);
  TGuiDriver::ClickMenu(V->Open1);
  EXPECT_EQ(V->PageNum->Caption(), "Page: 2/4");
  EXPECT_EQ(Dialogs->Pending(), 0u);

  // Save offers the file's own name and writes the file there.
  const std::string Copy = Dir + "/copy.olm";
  Dialogs->Driver = [&](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
    if (R.Kind != dkSaveFile) return std::nullopt;
    EXPECT_EQ(R.Value, Four);
    return TDialogAnswer{mrOk, Copy, 0};
  };
  TGuiDriver::ClickMenu(V->Save1);
  Dialogs->Driver = nullptr;
  TOlmOlmFile Back;
  Back.LoadFromFile(Copy);
  EXPECT_EQ(Back.PageCount(), 4);

  // Close frees a file of its own; a shared one stays with the other view.
  TGuiDriver::ClickMenu(V->Close1);
  EXPECT_EQ(V->Current()->PageFile(), nullptr);
  EXPECT_EQ(V->PageNum->Caption(), "Page: 2/0");  // the page number stays
  TGuiDriver::Click(V->RightPreview->ClientBox());
  TGuiDriver::ClickMenu(V->Close1);
  EXPECT_EQ(V->RightPreview->PageFile(), nullptr);
  EXPECT_EQ(V->LeftPreview->PageFile(), nullptr);
  TGuiDriver::ClickMenu(V->mitemExit);
  TGuiDriver::WaitIdle();
}

TEST_F(OlmPrevTest, PrintDialogRangesGoToThePdf) {
  struct {
    const char* Range;  // "all", "current", "pages"
    const char* From;
    const char* To;
    std::vector<std::string> Pages;
  } Cases[] = {{"all", "", "", {"Page1", "Page2", "Page3", "Page4"}},
               {"current", "", "", {"Page2"}},
               {"pages", "2", "3", {"Page2", "Page3"}},
               // Both edits emptied: every page.
               {"pages", "", "", {"Page1", "Page2", "Page3", "Page4"}}};
  Integer Job = 0;
  for (const auto& C : Cases) {
    TOlmViewer* V = ViewerOn(4, "job" + std::to_string(++Job));
    TGuiDriver::Click(V->NextPage);
    bool Shown = false;
    InModal<TOlmPrintDestination>([&](TOlmPrintDestination& Dlg) {
      auto* D = &Dlg;
      Shown = true;
      EXPECT_EQ(D->Caption(), "Report Destination");
      EXPECT_EQ(D->rangeCurrent->Caption(), "Current Page");
      EXPECT_EQ(D->Copies->Text(), "1");
      const std::string R = C.Range;
      if (R == "current") TGuiDriver::Click(D->rangeCurrent);
      if (R == "pages") {
        TGuiDriver::Click(D->rangePages);
        EXPECT_EQ(D->StartRange->Text(), "1");
        EXPECT_EQ(D->EndRange->Text(), "4");
        D->StartRange->SetText(C.From);
        D->EndRange->SetText(C.To);
      }
      TGuiDriver::Click(D->btnPrint);
    });
    Dialogs->Expect("The report was written to *", mrOk);
    TGuiDriver::Click(V->sendprinter);
    EXPECT_TRUE(Shown);
    EXPECT_EQ(PdfPages(Printer()->OutputFileName()), C.Pages) << C.Range << C.From;
    EXPECT_FALSE(V->Current()->UsePrinterSettings);  // nothing in the dialog changed the setup
    EXPECT_FALSE(V->PrintingNow());
    EXPECT_TRUE(V->File1->Enabled);
    V->Close();
  }
  EXPECT_EQ(Dialogs->Pending(), 0u);
}

TEST_F(OlmPrevTest, ChangedCopiesPrintWithThePrinterSettings) {
  TOlmViewer* V = ViewerOn(2, "copies");
  InModal<TOlmPrintDestination>([&](TOlmPrintDestination& Dlg) {
    auto* D = &Dlg;
    D->Copies->SetText("2 ");
    D->CollatedCopies->SetChecked(true);  // the pages were recorded without collation
    TGuiDriver::Click(D->btnPrint);
  });
  Dialogs->Expect("The report was written to *", mrOk);
  TGuiDriver::ClickMenu(V->Print1);
  EXPECT_TRUE(V->Current()->UsePrinterSettings);
  EXPECT_EQ(PdfPages(Printer()->OutputFileName()),
            (std::vector<std::string>{"Page1", "Page2", "Page1", "Page2"}));

  // A non-number keeps the dialog open and prints nothing.
  const std::string Before = Printer()->OutputFileName();
  bool StillOpen = false;
  InModal<TOlmPrintDestination>([&](TOlmPrintDestination& Dlg) {
    auto* D = &Dlg;
    D->Copies->SetText("x");
    Dialogs->Expect("'x' is not a valid integer value", mrOk);
    const size_t Handled = Application->ExceptionLog.size();
    TGuiDriver::Click(D->btnPrint);
    EXPECT_EQ(Application->ExceptionLog.size(), Handled);
    StillOpen = D->ModalResult() == mrNone;
    TGuiDriver::Click(D->btnCancel);
  });
  TGuiDriver::Click(V->sendprinter);
  EXPECT_TRUE(StillOpen);
  EXPECT_EQ(Printer()->OutputFileName(), Before);
  EXPECT_EQ(Dialogs->Pending(), 0u);
  V->Close();
}

TEST_F(OlmPrevTest, RightClickPrintsAtOnceAndTheStatusWindowAborts) {
  TOlmViewer* V = ViewerOn(3, "right");
  Dialogs->Expect("The report was written to *", mrOk);
  TGuiDriver::Click(V->sendprinter, -1, -1, mbRight);
  EXPECT_EQ(PdfPages(Printer()->OutputFileName()), (std::vector<std::string>{"Page1", "Page2", "Page3"}));
  EXPECT_EQ(Dialogs->Pending(), 0u);

  // The status window's abort: No ends the document after the current page, Yes discards it.
  struct {
    Integer Answer;
    std::vector<std::string> Pages;  // empty: no file left
  } Cases[] = {{mrNo, {"Page1"}}, {mrYes, {}}};
  Integer Job = 0;
  for (const auto& C : Cases) {
    const std::string Title = "abort" + std::to_string(++Job);
    V->Current()->PageFile()->PrinterSetup.SetCopies(1);
    dynamic_cast<TOlmOlmFile*>(V->Current()->PageFile())->Description = Title;
    std::vector<std::string> Shown;
    WhenShown<TOlmPreviewStatus>([&](TOlmPreviewStatus* Status) {
      Shown.push_back(Status->pagenumber->Caption());
      EXPECT_FALSE(V->File1->Enabled);
      EXPECT_FALSE(V->ToolBar->Enabled());
      TGuiDriver::Click(Status->AbortButton);
    });
    Dialogs->Expect("Yes      - Discard Report*", C.Answer);
    if (C.Answer == mrNo) Dialogs->Expect("The report was written to *", mrOk);
    V->sendprinterMouseDown(V->sendprinter, mbRight, {}, 0, 0);
    EXPECT_EQ(Shown, (std::vector<std::string>{"1"}));
    if (C.Pages.empty())
      EXPECT_FALSE(FileExists(Dir + "/" + Title + ".pdf"));
    else
      EXPECT_EQ(PdfPages(Printer()->OutputFileName()), C.Pages);
    EXPECT_TRUE(V->File1->Enabled);
  }
  EXPECT_EQ(Dialogs->Pending(), 0u);

  // A second print while one runs is refused.
  bool Refused = false;
  V->Current()->OnPrintPage = [&](TOlmPrinter* P) {
    if (P->CurrentPage != 1 || Refused) return;
    try {
      V->Current()->Print(0, 0);
    } catch (const Exception& E) {
      Refused = E.Message == "Printing in progress.";
    }
    P->Abort = true;
  };
  V->Current()->Print(1, 1);
  EXPECT_TRUE(Refused);
  EXPECT_FALSE(V->Current()->Printing());
  V->Close();
}

TEST_F(OlmPrevTest, ClosingWhileGeneratingAbortsFirst) {
  auto* V = new TOlmViewer(Application);
  auto File = TextPages(1, false, "gen", 1);
  V->StartGeneration(File.get());
  EXPECT_TRUE(V->Generating());
  EXPECT_TRUE(V->Stop->Enabled());
  EXPECT_FALSE(V->File1->Enabled);
  std::vector<std::string> Order;
  V->OnAbort = [&] {
    Order.push_back("abort");
    V->Current()->ReleaseFile();  // the run keeps its file
  };
  V->OnDestroy = [&](TObject*) { Order.push_back("destroy"); };
  V->Show();
  V->Close();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Order, (std::vector<std::string>{"abort", "destroy"}));

  // Stop calls the handler once; its exception goes to the application and the viewer goes on.
  auto* W = new TOlmViewer(Application);
  W->StartGeneration(File.release());
  Integer Calls = 0;
  W->OnAbort = [&] {
    ++Calls;
    throw Exception("handler failed");
  };
  Dialogs->Expect("handler failed", mrOk);
  TGuiDriver::Click(W->Stop);
  W->Show();
  TGuiDriver::Click(W->Stop);
  EXPECT_EQ(Calls, 1);
  EXPECT_FALSE(W->Generating());
  W->Close();
  TGuiDriver::WaitIdle();
}

TEST_F(OlmPrevTest, LivePreviewShowsPagesWhileTheyAreRecorded) {
  auto Out = std::make_unique<TOlmOutput>();
  Out->SetDestination(odPreview);
  Out->Title = "live";
  Out->BeginDoc();
  TOlmViewer* V = nullptr;
  for (Integer I = 0; I < Screen->FormCount(); ++I)
    if (auto* F = dynamic_cast<TOlmViewer*>(Screen->Forms(I))) V = F;
  ASSERT_NE(V, nullptr);
  EXPECT_TRUE(V->Visible());
  EXPECT_TRUE(V->Generating());
  TFont Font;
  Font.SetName("Arial");
  Font.SetSize(24);
  Out->Canvas->SetFont(&Font);
  Out->Canvas->TextOut(96, 96, "Live1");
  Out->NewPage();
  Out->Canvas->TextOut(96, 96, "Live2");
  V->RefreshStatus();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(V->PageNum->Caption(), "Page: 1/2");
  EXPECT_EQ(V->LoadMeter->Progress(), 0);
  // The finished first page shows while the second is still open.
  const auto Px = TGuiDriver::GrabPixels(V->LeftPreview);
  EXPECT_GT(CountNear(Px, TRect{96, 96, 200, 130}, 0), 20);
  Out->EndDoc();
  EXPECT_FALSE(V->Generating());
  EXPECT_EQ(V->LoadMeter->Progress(), 100);
  EXPECT_EQ(Out->PageFile, nullptr);  // the viewer owns the file now
  Out.reset();
  TGuiDriver::Click(V->NextPage);
  EXPECT_EQ(V->PageNum->Caption(), "Page: 2/2");
  V->Close();
  TGuiDriver::WaitIdle();

  // Closing the viewer while recording ends the document there; the rest of the run draws nothing.
  auto Out2 = std::make_unique<TOlmOutput>();
  Out2->SetDestination(odPreview);
  Out2->BeginDoc();
  TOlmViewer* W = nullptr;
  for (Integer I = 0; I < Screen->FormCount(); ++I)
    if (auto* F = dynamic_cast<TOlmViewer*>(Screen->Forms(I))) W = F;
  ASSERT_NE(W, nullptr);
  Out2->Canvas->TextOut(10, 10, "x");
  W->Close();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Out2->Destination, odNone);
  EXPECT_EQ(Out2->PageFile, nullptr);
  Out2->NewPage();
  Out2->Canvas->TextOut(10, 10, "y");
  Out2->EndDoc();

  // An output freed before its document ends hands the file to the viewer, which keeps showing it.
  auto Out3 = std::make_unique<TOlmOutput>();
  Out3->SetDestination(odPreview);
  Out3->BeginDoc();
  auto* X = static_cast<TOlmViewer*>(Out3->Viewer);
  Out3->Canvas->TextOut(10, 10, "z");
  Out3.reset();
  EXPECT_FALSE(X->Generating());
  EXPECT_EQ(X->Current()->PageCount(), 1);
  X->Close();
  TGuiDriver::WaitIdle();
}

}  // namespace
