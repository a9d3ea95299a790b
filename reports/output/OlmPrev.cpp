/*
 * Builds the preview window and connects its menu, tool bar and mouse to one or two page views.
 * Commands act on FCurrent, the view made current last, and RefreshStatus then brings counter,
 * meter and caption up to date. Both views may point at the same page file, so opening, closing
 * and destroying check for sharing before the file is let go. Hooks installed at program start let
 * a report run open a viewer on the file it is still recording; OnAbort is the way back to that
 * run until it ends or is stopped.
 */
#include "reports/output/OlmPrev.h"

#include <cmath>

#include "framework/gui/Dialogs.h"
#include "reports/output/OlmDest.h"
#include "reports/output/OlmGoto.h"
#include "reports/output/OlmOut.h"
#include "reports/output/OlmPStat.h"
#include "reports/output/OlmUtil.h"
#include "reports/output/QelUtil.h"

namespace {

// The toolbar's glyphs, drawn once: black shapes on a transparent (bottom-left) background.
enum TGlyphKind { gkFirst, gkPrior, gkNext, gkLast, gkPrint, gkStop };

std::unique_ptr<TBitmap> MakeGlyph(TGlyphKind Kind) {
  auto B = std::make_unique<TBitmap>();
  B->SetSize(16, 16);
  TCanvas* C = B->Canvas();
  // Olive is the color to be made transparent. The shapes reach down to row 12 at most, so the
  // bottom-left pixel of the 16 by 16 bitmap stays olive.
  C->Brush()->SetColor(clOlive);
  C->FillRect(TRect{0, 0, 16, 16});
  C->Brush()->SetColor(Kind == gkStop ? clRed : clBlack);
  C->Pen()->SetColor(Kind == gkStop ? clRed : clBlack);
  // X shifts a triangle five pixels wide: Left(6) spans 7 to 12, clear of the bar at 3 and 4,
  // while Right(5) spans 5 to 10 and meets the bar at 11.
  auto Left = [&](Integer X) { C->Polygon({{X + 6, 3}, {X + 6, 12}, {X + 1, 7}}); };
  auto Right = [&](Integer X) { C->Polygon({{X, 3}, {X, 12}, {X + 5, 7}}); };
  switch (Kind) {
    case gkFirst:
      C->FillRect(TRect{3, 3, 5, 13});
      Left(6);
      break;
    case gkPrior:
      Left(4);
      break;
    case gkNext:
      Right(6);
      break;
    case gkLast:
      Right(5);
      C->FillRect(TRect{11, 3, 13, 13});
      break;
    case gkPrint:
      C->Brush()->SetColor(clWhite);
      C->Rectangle(4, 1, 12, 7);
      C->Brush()->SetColor(clGray);
      C->Rectangle(1, 6, 15, 13);
      break;
    case gkStop:
      C->FillRect(TRect{3, 3, 13, 13});
      break;
  }
  return B;
}

TSpeedButton* GlyphButton(TOlmViewer* Owner, TWinControl* Parent, const char* Name, Integer Left,
                          TGlyphKind Kind) {
  auto* B = OlmPlace<TSpeedButton>(Owner, Parent, Name, Left, 3, 25, 25);
  B->SetGlyph(MakeGlyph(Kind).get());
  B->SetShowHint(true);
  return B;
}

TMenuItem* MenuItem(TComponent* Owner, TMenuItem* Parent, const char* Name, TNotifyEvent OnClick = nullptr) {
  auto* I = new TMenuItem(Owner);
  // Separators come with an empty name and stay unnamed, so several can share the owner.
  if (*Name) I->SetName(Name);
  I->OnClick = std::move(OnClick);
  Parent->Add(I);
  return I;
}

// The order must match TOlmZoom, because ZoomValuesChange casts the list index straight to it. A
// new entry needs the same position in both.
const char* const ZoomTexts[] = {"200%", "150%", "100%",       "75%",         "50%",
                                 "25%",  "10%",  "Page Width", "Page Height", "Whole Page"};

// The output's live preview: a viewer shown on the page file while it is recorded; closing it
// while recording ends the document, so the viewer keeps what was recorded and the rest of the run
// draws nothing.
struct TLivePreviewInstaller {
  // Runs during static initialization, so linking this unit is enough to give report runs a live
  // preview.
  TLivePreviewInstaller() {
    TOlmLivePreview Hooks;
    Hooks.ShowLive = [](TOlmOutput* Output, TOlmOlmFile* File) -> void* {
      auto* V = new TOlmViewer(Application);
      V->StartGeneration(File);
      V->OnAbort = [Output] {
        // The document is ended while the output still has its recording destination; odNone then
        // makes the run's further drawing calls do nothing.
        Output->EndDoc();
        Output->SetDestination(odNone);
      };
      V->SetGenerating(true);
      V->Show();
      return V;
    };
    Hooks.GenerationEnded = [](void* Viewer, TOlmOlmFile*) {
      auto* V = static_cast<TOlmViewer*>(Viewer);
      // The handler holds the output by plain pointer. It is dropped when the run ends, so a later
      // Stop or close cannot reach an output that may be gone.
      V->OnAbort = nullptr;
      V->SetGenerating(false);
      V->RefreshStatus();
    };
    SetOlmLivePreview(Hooks);
  }
} LivePreviewInstaller;

}  // namespace

TOlmViewerSettings& OlmViewerSettings() {
  // Built on the first call, so other units can fill in the settings even during their own static
  // initialization.
  static TOlmViewerSettings Settings;
  return Settings;
}

TOlmViewer::TOlmViewer(TComponent* AOwner) : TForm(AOwner) {
  // Windows of this kind may share an owner: each gets a name of its own (a number appended).
  SetUniqueName(this, "OlmViewer", false);
  Position = poScreenCenter;
  CloseOnEscape = true;
  // The preview belongs to the window the report was run from: it stays above it, and that window
  // stays usable.
  PopupMode = pmAuto;
  SetBounds(0, 0, 760, 560);

  ToolBar = OlmPlace<TPanel>(this, this, "ToolBar", 0, 0, 760, 32);
  ToolBar->SetAlign(alTop);
  ToolBar->SetCaption("");
  sendprinter = GlyphButton(this, ToolBar, "sendprinter", 4, gkPrint);
  btnClose = OlmPlace<TButton>(this, ToolBar, "btnClose", 32, 3, 60, 25);
  btnClose->SetShowHint(true);
  ZoomValues = OlmPlace<TComboBox>(this, ToolBar, "ZoomValues", 98, 5, 100, 21);
  ZoomValues->Style = csDropDownList;
  ZoomValues->DropDownCount = 15;
  for (const char* T : ZoomTexts) ZoomValues->Items()->Add(T);
  ZoomValues->SetItemIndex(az100);
  ZoomValues->SetShowHint(true);
  firstpage = GlyphButton(this, ToolBar, "firstpage", 206, gkFirst);
  PreviousPage = GlyphButton(this, ToolBar, "PreviousPage", 232, gkPrior);
  PageNum = OlmPlace<TLabel>(this, ToolBar, "PageNum", 260, 9, 100, 15);
  PageNum->SetAutoSize(false);
  PageNum->SetAlignment(taCenter);
  PageNum->SetShowHint(true);
  NextPage = GlyphButton(this, ToolBar, "NextPage", 364, gkNext);
  LastPage = GlyphButton(this, ToolBar, "LastPage", 390, gkLast);
  LoadMeter = OlmPlace<TOlmMeter>(this, ToolBar, "LoadMeter", 422, 6, 120, 20);
  LoadMeter->SetMeterColor(clYellow);
  LoadMeter->SetBackGroundColor(clWhite);
  Stop = GlyphButton(this, ToolBar, "Stop", 548, gkStop);
  Stop->SetEnabled(false);

  RightPreview = OlmPlace<TOlmPreview>(this, this, "RightPreview", 380, 32, 376, 500);
  RightPreview->SetAlign(alRight);
  RightPreview->SetVisible(false);
  RightPreview->HorzScrollBar()->Increment = 24;
  RightPreview->VertScrollBar()->Increment = 24;
  // Four pixels wide at 376, the divider ends where RightPreview begins, at 380. Both stay hidden
  // until TwoPagesClick shows them.
  Divider = OlmPlace<TPanel>(this, this, "Divider", 376, 32, 4, 500);
  Divider->SetAlign(alRight);
  Divider->SetCursor(crHSplit);
  Divider->SetVisible(false);
  Divider->SetCaption("");
  LeftPreview = OlmPlace<TOlmPreview>(this, this, "LeftPreview", 0, 32, 376, 500);
  LeftPreview->SetAlign(alClient);
  LeftPreview->HorzScrollBar()->Increment = 24;
  LeftPreview->VertScrollBar()->Increment = 24;
  // The one-pixel line that follows the mouse while the divider is dragged; the views themselves
  // move on release.
  CursorPosition = OlmPlace<TPanel>(this, this, "CursorPosition", 0, 32, 1, 500);
  CursorPosition->SetColor(clBlack);
  CursorPosition->SetBevelOuter(bvNone);
  CursorPosition->SetCaption("");
  CursorPosition->SetVisible(false);

  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  TMenuItem* Root = MainMenu1->Items();
  File1 = MenuItem(this, Root, "File1");
  Open1 = MenuItem(this, File1, "Open1", [this](TObject* S) { Open1Click(S); });
  Close1 = MenuItem(this, File1, "Close1", [this](TObject* S) { Close1Click(S); });
  MenuItem(this, File1, "")->Caption = "-";
  Save1 = MenuItem(this, File1, "Save1", [this](TObject* S) { Save1Click(S); });
  MenuItem(this, File1, "")->Caption = "-";
  PrintSetup1 = MenuItem(this, File1, "PrintSetup1", [this](TObject* S) { PrintSetup1Click(S); });
  Print1 = MenuItem(this, File1, "Print1", [this](TObject* S) { sendprinterClick(S); });
  MenuItem(this, File1, "")->Caption = "-";
  mitemExit = MenuItem(this, File1, "mitemExit", [this](TObject* S) { btnCloseClick(S); });
  Options1 = MenuItem(this, Root, "Options1");
  Synchronized = MenuItem(this, Options1, "Synchronized", [this](TObject* S) { SynchronizedClick(S); });
  ViewToolbar = MenuItem(this, Options1, "ViewToolbar", [this](TObject* S) { ViewToolbarClick(S); });
  ViewToolbar->Checked = true;
  TwoPages = MenuItem(this, Options1, "TwoPages", [this](TObject* S) { TwoPagesClick(S); });
  Navigate1 = MenuItem(this, Root, "Navigate1");
  Next1 = MenuItem(this, Navigate1, "Next1", [this](TObject* S) { NextPageClick(S); });
  Back1 = MenuItem(this, Navigate1, "Back1", [this](TObject* S) { PreviousPageClick(S); });
  FirstPage1 = MenuItem(this, Navigate1, "FirstPage1", [this](TObject* S) { firstpageClick(S); });
  LastPage1 = MenuItem(this, Navigate1, "LastPage1", [this](TObject* S) { LastPageClick(S); });
  GotoPage1 = MenuItem(this, Navigate1, "GotoPage1", [this](TObject* S) { GotoPage1Click(S); });
  SetMenu(MainMenu1);

  OpenFileDialog = new TOpenDialog(this);
  OpenFileDialog->SetName("OpenFileDialog");
  OpenFileDialog->DefaultExt = "Olm";
  OpenFileDialog->FileName = "OlmFile.olm";
  OpenFileDialog->Filter = "Olm File (*.olm)|*.olm|All Files (*.*)|*.*";
  SaveFileDialog = new TSaveDialog(this);
  SaveFileDialog->SetName("SaveFileDialog");
  SaveFileDialog->FileName = "OlmFile.olm";
  SaveFileDialog->Filter = OpenFileDialog->Filter;
  PrinterSetup = new TPrinterSetupDialog(this);
  PrinterSetup->SetName("PrinterSetup");

  sendprinter->OnClick = [this](TObject* S) { sendprinterClick(S); };
  sendprinter->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    sendprinterMouseDown(S, B, Sh, X, Y);
  };
  btnClose->OnClick = [this](TObject* S) { btnCloseClick(S); };
  ZoomValues->OnChange = [this](TObject* S) { ZoomValuesChange(S); };
  firstpage->OnClick = [this](TObject* S) { firstpageClick(S); };
  PreviousPage->OnClick = [this](TObject* S) { PreviousPageClick(S); };
  NextPage->OnClick = [this](TObject* S) { NextPageClick(S); };
  LastPage->OnClick = [this](TObject* S) { LastPageClick(S); };
  PageNum->OnDblClick = [this](TObject* S) { GotoPage1Click(S); };
  Stop->OnClick = [this](TObject* S) { StopClick(S); };
  ToolBar->OnDblClick = [this](TObject* S) { ToolBarDblClick(S); };
  ToolBar->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    ToolBarMouseDown(S, B, Sh, X, Y);
  };
  LeftPreview->OnClick = [this](TObject* S) { LeftPreviewClick(S); };
  RightPreview->OnClick = [this](TObject* S) { RightPreviewClick(S); };
  LeftPreview->OnVertScroll = [this](TObject* S) { LeftPreviewVertScroll(S); };
  LeftPreview->OnHorzScroll = [this](TObject* S) { LeftPreviewHorzScroll(S); };
  RightPreview->OnVertScroll = [this](TObject* S) { RightPreviewVertScroll(S); };
  RightPreview->OnHorzScroll = [this](TObject* S) { RightPreviewHorzScroll(S); };
  Divider->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    DividerMouseDown(S, B, Sh, X, Y);
  };
  Divider->OnMouseMove = [this](TObject* S, TShiftState Sh, Integer X, Integer Y) {
    DividerMouseMove(S, Sh, X, Y);
  };
  Divider->OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    DividerMouseUp(S, B, Sh, X, Y);
  };
  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
  // The wheel scrolls the page shown (three steps a notch), whichever control of the window has
  // the focus; a control that uses the wheel itself (an open drop-down list) keeps it.
  auto Wheel = [this](Integer Steps, bool& Handled) {
    // FCurrent is read at each turn of the wheel, so making the other page current redirects it.
    // With an increment of 24 a notch moves 72 positions.
    TControlScrollBar* Bar = FCurrent->VertScrollBar();
    Bar->SetPosition(Bar->Position() + Steps * 3 * Bar->Increment);  // kept inside its range
    Handled = true;
  };
  OnMouseWheelDown = [Wheel](TObject*, TShiftState, TPoint, bool& Handled) { Wheel(1, Handled); };
  OnMouseWheelUp = [Wheel](TObject*, TShiftState, TPoint, bool& Handled) { Wheel(-1, Handled); };

  // Has to be set before RefreshStatus, which reads the page file through it. SetTexts goes first
  // because RefreshStatus may replace the window caption with the file's description.
  FCurrent = LeftPreview;
  SetTexts();
  RefreshStatus();
}

// The form's own destroy event would come after this part of the object is gone, so the viewer
// lets go of a shared file here.
TOlmViewer::~TOlmViewer() {
  FormDestroy(this);
}

void TOlmViewer::SetTexts() {
  File1->Caption = OlmString(56460);
  Options1->Caption = OlmString(56461);
  Navigate1->Caption = OlmString(56462);
  Open1->Caption = OlmString(56463);
  Close1->Caption = OlmString(56464);
  Save1->Caption = OlmString(56465);
  PrintSetup1->Caption = OlmString(56466);
  Print1->Caption = OlmString(56467);
  mitemExit->Caption = OlmString(56468);
  Synchronized->Caption = OlmString(56469);
  ViewToolbar->Caption = OlmString(56470);
  TwoPages->Caption = OlmString(56471);
  // Navigation texts serve twice, as menu caption and as button hint, so one string changes both.
  Next1->Caption = NextPage->Hint = OlmString(56472);
  Back1->Caption = PreviousPage->Hint = OlmString(56473);
  FirstPage1->Caption = firstpage->Hint = OlmString(56474);
  LastPage1->Caption = LastPage->Hint = OlmString(56475);
  GotoPage1->Caption = OlmString(56476);
  btnClose->SetCaption(OlmString(56464));
  btnClose->Hint = OlmString(56477);
  sendprinter->Hint = OlmString(56478);
  Stop->Hint = OlmString(56479);
  ZoomValues->Hint = OlmString(56480);
  PageNum->Hint = OlmString(56481);
  SetCaption(OlmString(56482));
}

void TOlmViewer::FormCreate(TObject*) {
  OpenFileDialog->InitialDir = OlmViewerSettings().InitialDir;
  SaveFileDialog->InitialDir = OlmViewerSettings().InitialDir;
  // Called after the folders are set, so the callback can still change them.
  if (OlmViewerSettings().OnCreateViewer) OlmViewerSettings().OnCreateViewer(this);
}

void TOlmViewer::StartGeneration(TOlmFile* File) {
  LoadMeter->SetProgress(0);
  SetGenerating(true);
  // Arms the single repaint that RefreshStatus makes once there is a page worth showing.
  FFirstPaint = true;
  FCurrent->SetFile(File);
  // Printing from this view then starts from the setup that came with the file; without a file the
  // view keeps its own.
  if (File) FCurrent->AssignPrinterSetup(File->PrinterSetup);
}

void TOlmViewer::SelectZoom(TOlmZoom Zoom) {
  // The handler is called directly so that the views follow an index set from code.
  ZoomValues->SetItemIndex(Zoom);
  ZoomValuesChange(ZoomValues);
}

void TOlmViewer::SetGenerating(bool Value) {
  FGenerating = Value;
  Stop->SetEnabled(Value);
  // FormClose looks at FGenerating and UpdateCommands at this copy, so the two have to change
  // together.
  FGeneratingBit = Value;
  UpdateCommands();
}

void TOlmViewer::UpdateCommands() {
  // The tool bar stays enabled during generation because the Stop button sits on it; printing
  // disables both.
  File1->Enabled = !FGeneratingBit && !FPrintingBit;
  ToolBar->SetEnabled(!FPrintingBit);
}

void TOlmViewer::RefreshStatus() {
  TOlmFile* F = FCurrent->PageFile();
  Integer Progress = 0;
  if (F) {
    auto* P = dynamic_cast<TOlmOlmFile*>(F);
    // A file still recording shows its rounded percentage, 42.6 as 43, and a finished one 100.
    // With no file the meter stays at 0.
    Progress = F->IsRecording() ? static_cast<Integer>(std::nearbyint(P ? P->PercentDone : 0)) : 100;
  }
  LoadMeter->SetProgress(Progress);
  PageNum->SetCaption(OlmString(56443) + " " + IntToText(FCurrent->Page()) + "/" +
                      IntToText(FCurrent->PageCount()));
  // Waits for a second page or the end of the recording, since page one is complete by then. The
  // flag limits this to one repaint per generation.
  if (FFirstPaint && (FCurrent->PageCount() > 1 || Progress == 100)) {
    FFirstPaint = false;
    FCurrent->Invalidate();
  }
  const std::string Description = FCurrent->Description();
  SetCaption(Description.empty() ? OlmString(56482) : Description);
  // A finished file ends the generating state here too, which turns Stop off and opens the File
  // menu again.
  if (Progress == 100) SetGenerating(false);
}

void TOlmViewer::MakeCurrent(TOlmPreview* Preview) {
  FCurrent = Preview;
  Preview->SetBorderStyle(bsSingle);
  (Preview == LeftPreview ? RightPreview : LeftPreview)->SetBorderStyle(bsNone);
  RefreshStatus();
  // Shows the view's own mode without calling ZoomValuesChange, so switching views alters no zoom.
  ZoomValues->SetItemIndex(Preview->ZoomMode());
}

void TOlmViewer::LeftPreviewClick(TObject*) {
  MakeCurrent(LeftPreview);
}
void TOlmViewer::RightPreviewClick(TObject*) {
  MakeCurrent(RightPreview);
}

void TOlmViewer::Open1Click(TObject*) {
  if (!OpenFileDialog->Execute()) return;
  // Worked out before loading, while both views still hold their old files: it tells the view that
  // its file is also the other one's. Two empty views do not count as sharing.
  const bool Shared = LeftPreview->PageFile() == RightPreview->PageFile() && FCurrent->PageFile();
  FCurrent->LoadFromFile(OpenFileDialog->FileName, Shared);
  RefreshStatus();
}

void TOlmViewer::Save1Click(TObject*) {
  auto* F = dynamic_cast<TOlmOlmFile*>(FCurrent->PageFile());
  if (F && !F->FileName.empty()) SaveFileDialog->FileName = F->FileName;
  if (SaveFileDialog->Execute()) FCurrent->SaveToFile(SaveFileDialog->FileName);
}

void TOlmViewer::Close1Click(TObject*) {
  // Remembered before the view lets go of it, since the pointer is needed for the test and the
  // delete below.
  TOlmFile* F = FCurrent->PageFile();
  FCurrent->ReleaseFile();
  // With one file in both views, the first close leaves it to the other view and the second close
  // deletes it.
  if (LeftPreview->PageFile() != F && RightPreview->PageFile() != F) delete F;
  FCurrent->Invalidate();
  RefreshStatus();
}

void TOlmViewer::PrintSetup1Click(TObject*) {
  // The system dialog works on the printer, not on the page's setup, so the setup is applied first
  // and read back afterwards, also when the dialog was cancelled.
  FCurrent->PrinterSetupOf().ApplyToPrinter();
  PrinterSetup->Execute();
  FCurrent->PrinterSetupOf().ReadFromPrinter();
}

void TOlmViewer::btnCloseClick(TObject*) {
  Close();
}

void TOlmViewer::ViewToolbarClick(TObject*) {
  ViewToolbar->Checked = !ViewToolbar->Checked;
  ToolBar->SetVisible(ViewToolbar->Checked);
}

void TOlmViewer::TwoPagesClick(TObject*) {
  TwoPages->Checked = !TwoPages->Checked;
  // The right view gets the same file object, not a copy; this is how the two views come to share
  // one. A file it already has is kept.
  if (TwoPages->Checked && !RightPreview->PageFile()) RightPreview->SetFile(LeftPreview->PageFile());
  // Commands go to FCurrent, so it must not stay on a view that is about to be hidden.
  if (!TwoPages->Checked && FCurrent == RightPreview) MakeCurrent(LeftPreview);
  RightPreview->SetWidth(Width() / 2);
  RightPreview->SetVisible(TwoPages->Checked);
  Divider->SetVisible(TwoPages->Checked);
}

void TOlmViewer::firstpageClick(TObject*) {
  // Page moves concern the current view alone; Synchronized couples zoom and scrolling, not page
  // numbers.
  FCurrent->GoFirst();
  RefreshStatus();
}

void TOlmViewer::PreviousPageClick(TObject*) {
  FCurrent->GoPrior();
  RefreshStatus();
}

void TOlmViewer::NextPageClick(TObject*) {
  FCurrent->GoNext();
  RefreshStatus();
}

void TOlmViewer::LastPageClick(TObject*) {
  FCurrent->GoLast();
  RefreshStatus();
}

void TOlmViewer::GotoPage1Click(TObject*) {
  auto* G = new TOlmGotoPage(this);
  try {
    G->SetTexts();
    Integer Page = 0;
    // The page changes only when the dialog was accepted and ReadTypedNumbers answered true;
    // otherwise the view stays where it is.
    if (G->ShowModal() == mrOk && ReadTypedNumbers([&] { Page = G->PageNumber(); })) {
      FCurrent->SetPage(Page);
      RefreshStatus();
    }
  } catch (...) {
    // The viewer owns the dialog, but it is deleted on both ways out, or one would pile up per
    // call until the viewer closes.
    delete G;
    throw;
  }
  delete G;
  // The keys go back to the page shown, not to the first control of the tool bar (the zoom box,
  // whose arrows would change the zoom).
  if (FCurrent->CanFocus()) SetActiveControl(FCurrent);
}

void TOlmViewer::ZoomValuesChange(TObject*) {
  const Integer Index = ZoomValues->ItemIndex();
  // With nothing selected the index is negative and would not be a valid zoom.
  if (Index < 0) return;
  const auto Mode = static_cast<TOlmZoom>(Index);
  FCurrent->SetZoomMode(Mode);
  // The other view follows even while it is hidden, so it has the same mode when two pages are
  // shown.
  if (Synchronized->Checked) Other()->SetZoomMode(Mode);
}

void TOlmViewer::SynchronizedClick(TObject*) {
  Synchronized->Checked = !Synchronized->Checked;
  // The percentage is copied, not the mode: Page Width in two views of unequal width would give
  // two different scales.
  if (Synchronized->Checked) Other()->SetZoomPercent(FCurrent->ZoomPercent());
}

void TOlmViewer::SyncScroll(TOlmPreview* From, bool Vertical) {
  // Scrolling is coupled while both options are on, so a hidden right view is left alone.
  if (!Synchronized->Checked || !TwoPages->Checked) return;
  TOlmPreview* To = From == LeftPreview ? RightPreview : LeftPreview;
  // The absolute position is copied: scrolling one view to 240 puts the other at 240, whatever
  // distance lay between them before.
  if (Vertical)
    To->VertScrollBar()->SetPosition(From->VertScrollBar()->Position());
  else
    To->HorzScrollBar()->SetPosition(From->HorzScrollBar()->Position());
}

void TOlmViewer::LeftPreviewVertScroll(TObject*) {
  SyncScroll(LeftPreview, true);
}
void TOlmViewer::LeftPreviewHorzScroll(TObject*) {
  SyncScroll(LeftPreview, false);
}
void TOlmViewer::RightPreviewVertScroll(TObject*) {
  SyncScroll(RightPreview, true);
}
void TOlmViewer::RightPreviewHorzScroll(TObject*) {
  SyncScroll(RightPreview, false);
}

void TOlmViewer::ToolBarDblClick(TObject*) {
  // From a mode such as 150% the first double click goes to the whole page, the next one to 100%.
  SelectZoom(FCurrent->ZoomMode() == azPage ? az100 : azPage);
}

void TOlmViewer::ToolBarMouseDown(TObject*, TMouseButton Button, TShiftState Shift, Integer, Integer) {
  if (Button == mbLeft && Shift.Contains(ssCtrl)) ShowMessage(OlmString(56482) + " " + OlmVersion());
}

void TOlmViewer::DividerMouseDown(TObject*, TMouseButton, TShiftState, Integer X, Integer) {
  CursorPosition->SetAlign(alNone);
  // X counts from the divider's left edge, so the divider's own position is added to place the
  // line in the form.
  CursorPosition->SetBounds(Divider->Left() + X, Divider->Top(), 1, Divider->Height());
  CursorPosition->SetVisible(true);
  CursorPosition->BringToFront();
  // Alignment is switched off and the old bounds are put back, so nothing shifts during the drag
  // and the divider remains a fixed origin for the mouse coordinates.
  for (TControl* C : {static_cast<TControl*>(LeftPreview), static_cast<TControl*>(RightPreview),
                      static_cast<TControl*>(Divider)}) {
    const TRect R = C->BoundsRect();
    C->SetAlign(alNone);
    C->SetBoundsRect(R);
  }
  FDragging = true;
}

void TOlmViewer::DividerMouseMove(TObject*, TShiftState, Integer X, Integer) {
  if (!FDragging) return;
  // In a client area 760 wide the line stays between 20 and 736, which leaves a strip of both
  // views.
  CursorPosition->SetLeft(std::clamp(Divider->Left() + X, 20, ClientWidth() - 24));
}

void TOlmViewer::DividerMouseUp(TObject*, TMouseButton, TShiftState, Integer, Integer) {
  if (!FDragging) return;
  FDragging = false;
  // The right view takes what lies beyond the line: 760 wide with the line at 500 gives 260.
  RightPreview->SetWidth(ClientWidth() - CursorPosition->Left());
  CursorPosition->SetAlign(alRight);
  CursorPosition->SetVisible(false);
  // Alignment returns from the right edge inwards, and the left view, aligned last, fills what
  // remains.
  RightPreview->SetAlign(alRight);
  Divider->SetAlign(alRight);
  LeftPreview->SetAlign(alClient);
  Realign();
  // The fitting zoom modes depend on the view's width, so the zoom is applied again after the
  // resize.
  ZoomValuesChange(ZoomValues);
}

void TOlmViewer::StopClick(TObject*) {
  // Taken off first: the handler may end the generation, which clears OnAbort while it runs.
  std::function<void()> Abort = std::move(OnAbort);
  // A moved-from function has no guaranteed state, so it is emptied explicitly.
  OnAbort = nullptr;
  if (Abort) {
    // An error from ending the run is reported here and goes no further, so the lines below still
    // take the window out of its generating state.
    try {
      Abort();
    } catch (...) {
      Application->HandleException(this);
    }
  }
  SetGenerating(false);
  // The pages made so far are what the window keeps: its counter says how many.
  RefreshStatus();
}

void TOlmViewer::FormClose(TObject*, TCloseAction& Action) {
  // Closing during a recording takes the same way as Stop, so the run is ended before its window
  // goes.
  if (FGenerating && OnAbort) StopClick(this);
  OnAbort = nullptr;
  FGenerating = false;
  // The live preview creates its viewer and does not delete it; the form frees itself on closing.
  Action = caFree;
}

void TOlmViewer::FormDestroy(TObject*) {
  // When both views hold one file, the right one lets go, so a single holder is left when the
  // views are destroyed.
  if (LeftPreview->PageFile() == RightPreview->PageFile()) RightPreview->ReleaseFile();
}

void TOlmViewer::sendprinterClick(TObject*) {
  PrintCurrent(true);
}

void TOlmViewer::sendprinterMouseDown(TObject*, TMouseButton Button, TShiftState, Integer, Integer) {
  // The right button prints at once, without the destination dialog.
  if (Button == mbRight) PrintCurrent(false);
}

void TOlmViewer::PrintCurrent(bool Prompt) {
  TOlmPreview* Preview = FCurrent;
  TOlmPrinterSetup Kept;
  // The dialog below works on the view's own setup through a pointer, so the earlier state is
  // copied for the comparison before printing.
  Kept.Assign(Preview->PrinterSetupOf());
  TOlmPrintDestination* Dialog = nullptr;
  TOlmPreviewStatus* Status = nullptr;
  // Serves the normal and the failing way out. Dialog and Status may still be null here, which
  // delete accepts.
  auto CleanUp = [&] {
    delete Dialog;
    delete Status;
    FPrintingBit = false;
    UpdateCommands();
  };
  try {
    // Without a prompt both ends of the range reach Print as 0.
    Integer Start = 0, End = 0;
    bool Go = true;
    if (Prompt) {
      Dialog = new TOlmPrintDestination(Application);
      Dialog->Viewer = this;
      Dialog->Preview = Preview;
      Dialog->Setup = &Preview->PrinterSetupOf();
      Preview->PrinterSetupOf().ApplyToPrinter();
      Go = Dialog->ShowModal() == mrOk;
      Start = Dialog->RangeStart;
      End = Dialog->RangeEnd;
    }
    if (Go) {
      // Raised before the status window appears, so the File menu and the tool bar are off for as
      // long as Print runs.
      FPrintingBit = true;
      UpdateCommands();
      Status = new TOlmPreviewStatus(this, Preview);
      Status->Show();
      // True only after a prompt that left the setup different. Kept dates from before
      // ApplyToPrinter, so values altered by its read-back count as a difference too.
      Preview->UsePrinterSettings = Prompt && !Kept.SameAs(Preview->PrinterSetupOf());
      Preview->OnPrintPage = [Status](TOlmPrinter* P) { Status->ShowPage(P); };
      Preview->Print(Start, End);
    }
  } catch (...) {
    CleanUp();
    throw;
  }
  CleanUp();
}
