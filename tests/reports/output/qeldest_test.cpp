// The report run's destination dialog and status window.
#include "reports/output/QelDest.h"

#include <gtest/gtest.h>

#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/Printers.h"
#include "reports/output/OlmUtil.h"
#include "reports/model/QelStat.h"

namespace {

// Fixture for both windows. The dialog tests go through Run and read the stored choices from their
// TQelPageSetup afterwards; the status window tests drive TFormPrintStatus directly with a
// FakeRun. System printers are switched off after the base setup, so results do not depend on the
// machine's printers.
class QelDestTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    SetSystemPrintersEnabled(false);
  }
  // Shows the dialog for Setup, runs Step inside its modal loop and answers the modal result.
  Integer Run(TQelPageSetup& Setup, const std::function<void(TQelReportDestination&)>& Step) {
    auto* D = new TQelReportDestination(Application);
    D->PageSetup = &Setup;
    // Step is handed over before ShowModal, which blocks until the dialog closes. D is deleted
    // right after that, so a test must check the controls inside Step.
    TGuiDriver::RunInLoop([&] {
      Step(*D);
      // A Step that leaves the dialog open would keep ShowModal from returning, so Run closes it
      // with mrCancel. A test that clicks nothing therefore gets mrCancel.
      if (D->ModalResult() == mrNone) TGuiDriver::CloseModal(mrCancel);
    });
    const Integer R = D->ShowModal();
    delete D;
    return R;
  }
};

TEST_F(QelDestTest, ShowsItsTextsAndTheSetup) {
  TQelPageSetup S;
  S.Destination = destPrinter;
  S.SetCopies(3);
  S.CollatedCopies = false;
  Run(S, [](TQelReportDestination& D) {
    EXPECT_EQ(D.Caption(), "Report Destination");
    EXPECT_EQ(D.ClientWidth(), 366);
    EXPECT_EQ(D.ClientHeight(), 212);
    const std::pair<TControl*, const char*> Texts[] = {{D.destgroup, "Destination"},
                                                       {D.goPrinter, "P&rinter"},
                                                       {D.goScreen, "Scr&een"},
                                                       {D.rangegroup, "Range"},
                                                       {D.rangeAll, "All"},
                                                       {D.rangePages, "Pages"},
                                                       {D.lbFrom, "From"},
                                                       {D.lbTo, "To"},
                                                       {D.btnPrint, "&Print"},
                                                       {D.btnCancel, "&Cancel"},
                                                       {D.printersetup, "Printer &Setup"},
                                                       {D.lbCopies, "Copies"},
                                                       {D.CollatedCopies, "Collate"}};
    // The expected captions include the ampersands that mark the access keys; the control's name
    // tells which row failed.
    for (const auto& [C, T] : Texts) EXPECT_EQ(C->Caption(), T) << C->Name();
    EXPECT_TRUE(D.goPrinter->Checked());
    EXPECT_TRUE(D.goPrinter->Enabled());
    EXPECT_TRUE(D.rangeAll->Checked());
    EXPECT_FALSE(D.StartRange->Enabled());
    EXPECT_EQ(D.Copies->Text(), "3");
    EXPECT_FALSE(D.CollatedCopies->Checked());
  });
}

TEST_F(QelDestTest, RangesAndDestinationsAsPrinted) {
  // Each row gives the stored range, what the edits show on opening, what is typed over it, and
  // the range stored by Print. In the fourth row, 2 to 4 is overtyped with blanks and "7  ": the
  // blanks are stored as 0 and the trailing spaces are ignored, giving 0 to 7.
  struct {
    TQelDestination Dest;
    Integer Start, End;
    const char* ShownStart;  // nullptr: "All" selected
    const char* ShownEnd;
    const char* TypedStart;  // nullptr: left as shown
    const char* TypedEnd;
    Integer WantStart, WantEnd;
  } Cases[] = {
      // RangeStart 0 leaves its edit empty; choosing "Pages" then fills in 1.
      {destScreen, 0, 5, "1", "5", nullptr, nullptr, 1, 5},
      {destPrinter, 2, 4, "2", "4", nullptr, nullptr, 2, 4},
      // Both edits emptied: all pages.
      {destScreen, 2, 4, "2", "4", "", "", 0, 0},
      {destScreen, 2, 4, "2", "4", "   ", "7  ", 0, 7},
      // A page file destination opens on the screen and prints to it.
      {destFile, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0},
  };
  for (const auto& C : Cases) {
    TQelPageSetup S;
    S.Destination = C.Dest;
    S.RangeStart = C.Start;
    S.RangeEnd = C.End;
    const Integer R = Run(S, [&](TQelReportDestination& D) {
      EXPECT_EQ(D.goScreen->Checked(), C.Dest != destPrinter);
      if (C.ShownStart) {
        EXPECT_TRUE(D.rangePages->Checked());
        EXPECT_TRUE(D.StartRange->Enabled());
        EXPECT_EQ(D.StartRange->Text(), C.ShownStart);
        EXPECT_EQ(D.EndRange->Text(), C.ShownEnd);
      } else {
        EXPECT_TRUE(D.rangeAll->Checked());
        EXPECT_EQ(D.StartRange->Text(), "");
      }
      // An empty string is not nullptr, so it does clear the edit, while nullptr leaves the shown
      // text to be stored.
      if (C.TypedStart) D.StartRange->SetText(C.TypedStart);
      if (C.TypedEnd) D.EndRange->SetText(C.TypedEnd);
      TGuiDriver::Click(D.btnPrint);
    });
    EXPECT_EQ(R, mrOk) << C.Start << "-" << C.End;
    // destFile comes back as destScreen, so the dialog overwrites the destination it was opened
    // with.
    EXPECT_EQ(S.Destination, C.Dest == destPrinter ? destPrinter : destScreen);
    EXPECT_EQ(S.RangeStart, C.WantStart);
    EXPECT_EQ(S.RangeEnd, C.WantEnd);
  }
}

TEST_F(QelDestTest, RangeButtonsEmptyAndFillTheEdits) {
  TQelPageSetup S;
  Run(S, [](TQelReportDestination& D) {
    // With no range set, choosing "Pages" fills the start with 1 but shows the end as 0; "All"
    // then empties and disables the edits again.
    TGuiDriver::Click(D.rangePages);
    EXPECT_EQ(D.StartRange->Text(), "1");
    EXPECT_EQ(D.EndRange->Text(), "0");
    EXPECT_TRUE(D.EndRange->Enabled());
    TGuiDriver::Click(D.rangeAll);
    EXPECT_EQ(D.StartRange->Text(), "");
    EXPECT_FALSE(D.EndRange->Enabled());
  });
}

TEST_F(QelDestTest, ANonNumberKeepsTheDialogOpen) {
  TQelPageSetup S;
  S.SetCopies(2);
  bool StillOpen = false;
  const Integer R = Run(S, [&](TQelReportDestination& D) {
    D.goPrinter->SetChecked(true);
    D.Copies->SetText("two");
    // The answer is queued before the click, because the message appears while the click is being
    // handled.
    Dialogs->Expect("'two' is not a valid integer value", mrOk);
    const size_t Handled = Application->ExceptionLog.size();
    TGuiDriver::Click(D.btnPrint);
    EXPECT_EQ(Application->ExceptionLog.size(), Handled);  // reported, not passed on
    // Read inside the step, since Run sets mrCancel as soon as the step returns with the dialog
    // still open.
    StillOpen = D.ModalResult() == mrNone;
  });
  EXPECT_TRUE(StillOpen);
  // This mrCancel comes from Run's own closing, not from the failed Print.
  EXPECT_EQ(R, mrCancel);
  EXPECT_EQ(S.Destination, destPrinter);  // stored before the copies were read
  EXPECT_EQ(S.Copies(), 2);
  EXPECT_EQ(Dialogs->Pending(), 0u);
}

TEST_F(QelDestTest, CopiesAndCollationAreStoredAndThePrinterSetupRuns) {
  TQelPageSetup S;
  S.SetCopies(1);
  Run(S, [&](TQelReportDestination& D) {
    // Cancelling the printer setup must leave the destination dialog usable: the rest of the step
    // edits it and prints.
    Dialogs->Expect("", mrCancel);
    TGuiDriver::Click(D.printersetup);
    EXPECT_EQ(Dialogs->Transcript().back().Request.Kind, dkPrinterSetup);
    // The trailing space is accepted, and 4 is stored.
    D.Copies->SetText("4 ");
    D.CollatedCopies->SetChecked(false);
    TGuiDriver::Click(D.btnPrint);
  });
  EXPECT_EQ(S.Copies(), 4);
  EXPECT_FALSE(S.CollatedCopies);
}

// ---- Status window
// ------------------------------------------------------------------------------------------

struct FakeRun : TQelStatusSubject {
  // The test sets Pages and Percent for the window to read; the flags below record which calls the
  // window made back to the run.
  Integer Pages = 0;
  double Percent = 0;
  bool Stopped = false, Discarded = false, Cleared = false;
  Integer PagesGenerated() const override { return Pages; }
  double PercentDone() const override { return Percent; }
  void StopRun() override { Stopped = true; }
  void DiscardRun() override { Discarded = true; }
  void ClearUpdateStatus() override { Cleared = true; }
};

const char* const AbortText =
    "Yes      - Discard Report\rNo       - Retain partial report\rCancel - Continue generating report";

// The window deletes itself once the run has ended, so this test has no delete and must not touch
// W after the last WaitIdle.
TEST_F(QelDestTest, StatusWindowFollowsThePassAndFreesItselfAtItsEnd) {
  FakeRun Run;
  auto* W = new TFormPrintStatus(Application);
  W->Report = &Run;
  W->Show();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(W->Caption(), "Print Status");
  EXPECT_EQ(W->lbPage->Caption(), "Page:");
  EXPECT_EQ(W->abortbutton->Caption(), "Abort");
  EXPECT_EQ(W->lbWait->Caption(), "Printing Please Wait...");
  // The figures are set before StatusChanged, which passes only the state; the window fetches
  // pages and percent from the run.
  Run.Pages = 3;
  Run.Percent = 44.5;
  W->StatusChanged(&Run, qsGenerating);
  EXPECT_EQ(W->lbWait->Caption(), "Generating, Please Wait ...");
  EXPECT_EQ(W->pagenumber->Caption(), "3");
  EXPECT_EQ(W->LoadMeter->Progress(), 44);  // halves go to the even neighbour
  W->StatusChanged(&Run, qsPrinted);
  EXPECT_EQ(W->lbWait->Caption(), "Printing, Please Wait...");
  // Lets the window repaint before a pixel is read from it.
  TGuiDriver::WaitIdle();
  // The point is x = 16 + 2 + 20 = 38, y = 90 + 4 = 94. COLORREF keeps red in its lowest byte, so
  // 0x0000FF is pure red, and the mask drops the unused top byte.
  const COLORREF Bar = TGuiDriver::PixelAt(W, 16 + 2 + 20, 90 + 4);
  EXPECT_EQ(Bar & 0xFFFFFF, 0x0000FFu);  // the red meter inside the panel

  bool Freed = false;
  // The flag lives in the test, so it can still be read when the window is gone.
  W->OnDestroy = [&](TObject*) { Freed = true; };
  Run.Percent = 100;
  W->StatusChanged(&Run, qsEnded);
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(Run.Cleared);
  EXPECT_TRUE(Freed);
  // A normal end must neither stop the run nor ask the abort question, hence the empty transcript
  // below.
  EXPECT_FALSE(Run.Stopped);
  EXPECT_EQ(Dialogs->Transcript().size(), 0u);
}

TEST_F(QelDestTest, ClosingTheStatusWindowAsksTheAbortQuestion) {
  // Cancel lets the run go on, No stops it and keeps the partial report, and Yes both stops and
  // discards it.
  struct {
    Integer Answer;
    bool Stopped, Discarded;
  } Cases[] = {{mrCancel, false, false}, {mrNo, true, false}, {mrYes, true, true}};
  for (const auto& C : Cases) {
    FakeRun Run;
    auto* W = new TFormPrintStatus(Application);
    W->Report = &Run;
    W->Show();
    Dialogs->Expect(AbortText, C.Answer);
    W->Close();
    TGuiDriver::WaitIdle();
    // Closing only asks the question: the window stays up after every answer, even Yes.
    EXPECT_TRUE(W->Visible());
    EXPECT_EQ(Run.Stopped, C.Stopped);
    EXPECT_EQ(Run.Discarded, C.Discarded);
    EXPECT_EQ(Dialogs->Transcript().back().Request.Caption, "Abort Report?");
    // The abort button must lead to the same question; nothing left pending shows that it was
    // asked.
    Dialogs->Expect(AbortText, mrCancel);
    TGuiDriver::Click(W->abortbutton);
    EXPECT_EQ(Dialogs->Pending(), 0u);
    // No qsEnded is sent here, so the window does not free itself. It goes before Run, which its
    // Report points to, leaves scope.
    delete W;
  }
}

}  // namespace
