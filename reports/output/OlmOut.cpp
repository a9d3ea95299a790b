/*
 * Gives report code one set of drawing calls that ends up either on the printer or as records in a
 * page file. TOlmOutput opens and closes the document and owns the canvas and the page file;
 * TOlmCanvas looks at Destination and draws on FHandle, passes the call to the file while it
 * records, or does nothing. SetDestination comes before BeginDoc, drawing after it, and EndDoc or
 * AbortDoc last. For a preview the file is also shown through the live hooks while it grows, and
 * the preview window takes it over at EndDoc.
 */
#include "reports/output/OlmOut.h"

#include <cmath>

#include "framework/gui/Forms.h"
#include "reports/output/OlmImg.h"
#include "reports/output/OlmMemoU.h"
#include "reports/output/OlmUtil.h"

namespace {
// Made on first use: the preview unit installs its hooks from a static initialiser of its own.
TOlmLivePreview& LiveHooks() {
  static TOlmLivePreview Hooks;
  return Hooks;
}
Integer ScreenPpi() { return Screen ? Screen->PixelsPerInch() : ScreenPixelsPerInch; }
}  // namespace

void SetOlmLivePreview(const TOlmLivePreview& Hooks) { LiveHooks() = Hooks; }

// ---- TOlmCanvas ------------------------------------------------------------------------------------------

TOlmCanvas::TOlmCanvas(TOlmOutput* AOutput)
    : Output(AOutput),
      Font(std::make_unique<TFont>()),
      Brush(std::make_unique<TBrush>()),
      Pen(std::make_unique<TPen>()),
      XPixelsPerInch(ScreenPpi()),
      YPixelsPerInch(ScreenPpi()) {
  LogFont = Font->LogFont();
  WireEvents(true);
}

TOlmCanvas::~TOlmCanvas() {
  WireEvents(false);
  SetHandle(nullptr);
}

// The setters switch the events off around Assign and then call the change handler themselves, so
// one assignment gives one update. Direct changes to Font, Brush or Pen reach the same handlers
// through these events.
void TOlmCanvas::WireEvents(bool On) {
  if (On) {
    Font->OnChange = [this](TObject* S) { FontChanged(S); };
    Brush->OnChange = [this](TObject* S) { BrushChanged(S); };
    Pen->OnChange = [this](TObject* S) { PenChanged(S); };
  } else {
    Font->OnChange = nullptr;
    Brush->OnChange = nullptr;
    Pen->OnChange = nullptr;
  }
}

// When this is false for a file or preview, drawing calls are dropped without an error.
bool TOlmCanvas::Recording() const {
  return (Destination == odPageFile || Destination == odPreview) && Output && Output->PageFile &&
         Output->PageFile->Recording;
}

TOlmOlmFile* TOlmCanvas::File() const { return Output ? Output->PageFile.get() : nullptr; }

void TOlmCanvas::DropFont() {
  if (!FFontHandle) return;
  // GDI objects should not be deleted while selected into a device context, so a stock font takes
  // its place first; pen and brush below do the same.
  if (FHandle) SelectObject(FHandle, GetStockObject(SYSTEM_FONT));
  DeleteObject(FFontHandle);
  FFontHandle = nullptr;
}

void TOlmCanvas::DropPen() {
  if (!FPenHandle) return;
  if (FHandle) SelectObject(FHandle, GetStockObject(BLACK_PEN));
  DeleteObject(FPenHandle);
  FPenHandle = nullptr;
}

void TOlmCanvas::DropBrush() {
  if (!FBrushHandle) return;
  if (FHandle) SelectObject(FHandle, GetStockObject(NULL_BRUSH));
  DeleteObject(FBrushHandle);
  FBrushHandle = nullptr;
}

void TOlmCanvas::SetHandle(HDC DC) {
  WireEvents(false);
  // The old objects are dropped before FHandle changes, as they must leave the device context they
  // were selected into. Nothing is selected into the new one here; that waits for SelectFont or
  // the next change.
  DropFont();
  DropPen();
  DropBrush();
  WireEvents(true);
  FHandle = DC;
}

void TOlmCanvas::SetFont(TFont* AFont) {
  if (Destination == odNone || !AFont) return;
  WireEvents(false);
  Font->Assign(AFont);
  WireEvents(true);
  FontChanged(nullptr);
}

void TOlmCanvas::FontChanged(TObject*) {
  if (Destination == odNone) return;
  SetLogFont(Font->LogFont());
}

void TOlmCanvas::SetLogFont(const TLogFont& Lf) {
  LogFont = Lf;
  // The height passed in is replaced by the font's point size at the output's vertical resolution:
  // 10 points at 600 give -83.
  LogFont.lfHeight = -MulDiv(Font->Size(), YPixelsPerInch, 72);
  DropFont();
  SelectFont();
}

void TOlmCanvas::SelectFont() {
  if (Destination == odNone) return;
  if (Destination == odPrinter) {
    if (!FHandle) return;
    if (!FFontHandle) FFontHandle = CreateFontIndirect(LogFont);
    SelectObject(FHandle, FFontHandle);
    ::SetTextColor(FHandle, ColorToRGB(Font->Color()));
  } else if (Recording()) {
    File()->SetFont(Font.get(), LogFont);
  }
}

void TOlmCanvas::SetTextAngle(Integer Degrees) {
  if (Destination == odNone) return;
  TLogFont Lf = LogFont;
  // GDI counts escapement in tenths of a degree, so 90 becomes 900. The angle lives only in
  // LogFont: the next SetFont or font change loads Font's own values again and it is gone.
  Lf.lfEscapement = Degrees * 10;
  SetLogFont(Lf);
}

void TOlmCanvas::SetPen(TPen* APen) {
  if (Destination == odNone || !APen) return;
  WireEvents(false);
  Pen->Assign(APen);
  WireEvents(true);
  PenChanged(nullptr);
}

void TOlmCanvas::PenChanged(TObject*) {
  if (Destination == odNone) return;
  // Reads the settings back out of the pen's handle, so that the printer gets a pen of its own
  // which DropPen may delete.
  GetObject(Pen->Handle(), sizeof(TLogPen), &LogPen);
  DropPen();
  if (Destination == odPrinter) {
    if (!FHandle) return;
    FPenHandle = CreatePenIndirect(LogPen);
    SelectObject(FHandle, FPenHandle);
  } else if (Recording()) {
    File()->SetPen(Pen.get());
  }
}

void TOlmCanvas::SetBrush(TBrush* ABrush) {
  if (Destination == odNone || !ABrush) return;
  WireEvents(false);
  Brush->Assign(ABrush);
  WireEvents(true);
  BrushChanged(nullptr);
}

void TOlmCanvas::BrushChanged(TObject*) {
  if (Destination == odNone) return;
  GetObject(Brush->Handle(), sizeof(TLogBrush), &LogBrush);
  DropBrush();
  if (Destination == odPrinter) {
    if (!FHandle) return;
    FBrushHandle = CreateBrushIndirect(LogBrush);
    SelectObject(FHandle, FBrushHandle);
    SetBkColor(FHandle, LogBrush.lbColor);
    // Text background follows the brush: a solid one fills behind the characters with its colour,
    // any other style lets the page show through.
    SetBkMode(FHandle, LogBrush.lbStyle == BS_SOLID ? OPAQUE : TRANSPARENT);
  } else if (Recording()) {
    File()->SetBrush(Brush.get());
  }
}

void TOlmCanvas::SetTextAlign(Integer Align) {
  if (Destination == odPrinter) {
    if (FHandle) ::SetTextAlign(FHandle, Align);
  } else if (Recording()) {
    File()->SetTextAlign(Align & 0xFFFF);
  }
}

void TOlmCanvas::TextOut(Integer X, Integer Y, const std::string& Text) {
  if (Destination == odPrinter) {
    if (FHandle) ::TextOut(FHandle, X, Y, Text);
  } else if (Recording()) {
    File()->TextOut(X, Y, Text);
  }
}

void TOlmCanvas::MoveTo(Integer X, Integer Y) {
  if (Destination == odPrinter) {
    if (FHandle) MoveToEx(FHandle, X, Y, nullptr);
  } else if (Recording()) {
    File()->MoveTo(X, Y);
  }
}

void TOlmCanvas::LineTo(Integer X, Integer Y) {
  if (Destination == odPrinter) {
    if (FHandle) ::LineTo(FHandle, X, Y);
  } else if (Recording()) {
    File()->LineTo(X, Y);
  }
}

void TOlmCanvas::TextRect(const TRect& R, Integer X, Integer Y, const std::string& Text) {
  if (Destination == odPrinter) {
    if (!FHandle) return;
    // Text is cut off at R either way; unless the brush is clear, the rectangle is also filled
    // with the background colour that BrushChanged set.
    const Integer Options = Brush->Style() == bsClear ? ETO_CLIPPED : ETO_CLIPPED | ETO_OPAQUE;
    ExtTextOut(FHandle, X, Y, Options, &R, Text);
  } else if (Recording()) {
    File()->TextRect(R, X, Y, Text);
  }
}

void TOlmCanvas::FillRect(const TRect& R) {
  if (Destination == odPrinter) {
    if (!FHandle) return;
    if (!FBrushHandle) FBrushHandle = CreateBrushIndirect(LogBrush);
    ::FillRect(FHandle, R, FBrushHandle);
  } else if (Recording()) {
    File()->FillRect(R);
  }
}

namespace {

// Pictures on the printer: the brush and font colours colour monochrome bitmaps.
void PrintPicture(HDC DC, TBrush* Brush, TFont* Font, TGraphic* Picture, const TRect* Stretch, Integer X, Integer Y) {
  SetBkColor(DC, ColorToRGB(Brush->Color()));
  ::SetTextColor(DC, ColorToRGB(Font->Color()));
  // Colours are set before the save and so outlast RestoreDC, which undoes whatever the temporary
  // canvas selects.
  const Integer Saved = SaveDC(DC);
  TCanvas C;
  C.SetHandle(DC);
  if (Stretch) {
    C.StretchDraw(*Stretch, Picture);
  } else if (auto* M = dynamic_cast<TMetafile*>(Picture)) {
    C.StretchDraw(TRect{X, Y, X + std::abs(M->Width()), Y + std::abs(M->Height())}, Picture);
  } else {
    C.Draw(X, Y, Picture);
  }
  C.SetHandle(nullptr);
  RestoreDC(DC, Saved);
}

}  // namespace

void TOlmCanvas::Draw(Integer X, Integer Y, TGraphic* Picture) {
  if (!Picture || Picture->Empty()) return;
  if (Destination == odPrinter) {
    if (FHandle) PrintPicture(FHandle, Brush.get(), Font.get(), Picture, nullptr, X, Y);
  } else if (Recording()) {
    File()->Draw(X, Y, Picture);
  }
}

void TOlmCanvas::StretchDraw(const TRect& R, TGraphic* Picture) {
  if (!Picture || Picture->Empty()) return;
  if (Destination == odPrinter) {
    if (FHandle) PrintPicture(FHandle, Brush.get(), Font.get(), Picture, &R, 0, 0);
  } else if (Recording()) {
    File()->StretchDraw(R, Picture);
  }
}

void TOlmCanvas::ShadeRect(const TRect& R, Byte Level) {
  if (Destination == odPrinter) {
    if (FHandle) ShadeFill(FHandle, R, Level);
  } else if (Recording()) {
    File()->ShadeRect(R, Level);
  }
}

void TOlmCanvas::TextJustify(const TRect& A, Integer X, const TRect& B, Byte NoJustify, const std::string& Text,
                             Integer Y) {
  if (Destination == odPrinter) {
    if (FHandle) DrawTextLine(FHandle, A, X, B, NoJustify, Text, Y);
  } else if (Recording()) {
    File()->TextJustify(A, X, Y, Text, NoJustify != 0, B);
  }
}

void TOlmCanvas::DrawBitmap(Integer X, Integer Y, TStream* Bitmap) {
  if (!Bitmap || Bitmap->Size() == 0) return;
  if (Destination == odPrinter) {
    if (!FHandle) return;
    TOlmBitmap B;
    // LoadFromStream reads from the current position, so the stream is rewound; the caller's
    // position is not put back.
    Bitmap->SetPosition(0);
    B.LoadFromStream(Bitmap);
    B.Draw(FHandle, X, Y);
  } else if (Recording()) {
    File()->DrawBitmap(X, Y, Bitmap);
  }
}

void TOlmCanvas::StretchDrawBitmap(const TRect& R, TStream* Bitmap) {
  if (!Bitmap || Bitmap->Size() == 0) return;
  if (Destination == odPrinter) {
    if (!FHandle) return;
    TOlmBitmap B;
    Bitmap->SetPosition(0);
    B.LoadFromStream(Bitmap);
    B.StretchDraw(FHandle, R);
  } else if (Recording()) {
    File()->StretchDrawBitmap(R, Bitmap);
  }
}

// ---- TOlmOutput ------------------------------------------------------------------------------------------

TOlmOutput::TOlmOutput()
    : Printer(::Printer()),
      Canvas(std::make_unique<TOlmCanvas>(this)),
      PrinterSetup(std::make_unique<TOlmPrinterSetup>()),
      XPixelsPerInch(ScreenPpi()),
      YPixelsPerInch(ScreenPpi()) {}

TOlmOutput::~TOlmOutput() {
  // A live preview shows the file being recorded: ending the document hands the file to it
  // instead of freeing it under the window.
  if (Destination == odPreview && Viewer && PageFile) TOlmOutput::EndDoc();
  Canvas.reset();
  PageFile.reset();
}

void TOlmOutput::SetDestination(TOlmDestination Kind) {
  if (Kind == Destination) return;
  Destination = Kind;
  Canvas->Destination = Kind;
}

HDC TOlmOutput::GetHandle() { return Destination == odPrinter ? Printer->Handle() : Handle; }

void TOlmOutput::SetMapping() {
  if (Destination != odPrinter) return;
  HDC DC = Printer->Handle();
  XPixelsPerInch = GetDeviceCaps(DC, LOGPIXELSX);
  YPixelsPerInch = GetDeviceCaps(DC, LOGPIXELSY);
  // The extents take effect only in a scalable mode, so this comes first; 1 to 1 makes a logical
  // unit one device pixel.
  SetMapMode(DC, MM_ANISOTROPIC);
  SetWindowExtEx(DC, 1, 1, nullptr);
  SetViewportExtEx(DC, 1, 1, nullptr);
  // Moves the origin from the printable area to the paper's corner: at 600 pixels per inch and
  // 0.25 inch unprintable the shift is -150, so x = 150 lands on the first printable pixel.
  SetViewportOrgEx(DC, -static_cast<Integer>(std::nearbyint(XPixelsPerInch * PrinterSetup->UnprintableLeft)),
                   -static_cast<Integer>(std::nearbyint(YPixelsPerInch * PrinterSetup->UnprintableTop)), nullptr);
}

void TOlmOutput::BeginDoc() {
  PercentDone = 0;
  Viewer = nullptr;
  Canvas->Destination = Destination;
  if (Destination == odPrinter) {
    PrinterSetup->ApplyToPrinter();
    // Read back before SetMapping, which needs the unprintable margins.
    PrinterSetup->ReadFromPrinter();
    Printer->SetTitle(Title);
    Printer->BeginDoc();
    Handle = Printer->Handle();
    SetMapping();
  } else if (Destination == odPageFile || Destination == odPreview) {
    PageFile = std::make_unique<TOlmOlmFile>();
    // Otherwise the file's own default for SaveOnEndDoc stands, so a preview does not take over
    // this option.
    if (Destination == odPageFile && !FileName.empty()) PageFile->SaveOnEndDoc = SaveOnEndDoc;
    PageFile->FileName = FileName;
    PageFile->Description = Title;
    Handle = nullptr;
    PrinterSetup->ApplyToPrinter();
    PrinterSetup->ReadFromPrinter();
    PageFile->SetPrinterSetup(*PrinterSetup);
    PageFile->SetResolution(XPixelsPerInch, YPixelsPerInch);
    PageFile->BeginDoc();
    // Without the hook Viewer stays null, and EndDoc then leaves the file in PageFile.
    if (Destination == odPreview && LiveHooks().ShowLive) Viewer = LiveHooks().ShowLive(this, PageFile.get());
  }
  Canvas->Output = this;
  Canvas->SetHandle(GetHandle());
  Canvas->XPixelsPerInch = XPixelsPerInch;
  Canvas->YPixelsPerInch = YPixelsPerInch;
  if (Destination == odPrinter) Canvas->TextOut(100, 400, "");
}

void TOlmOutput::EndPage() {
  if (Destination == odPrinter) ::EndPage(Printer->Handle());
}

void TOlmOutput::StartPage() {
  if (Destination == odPrinter) {
    ::StartPage(Printer->Handle());
    // Mapping and font are applied again for each printed page rather than relied on to carry over
    // from the last.
    SetMapping();
    Canvas->SelectFont();
  } else if ((Destination == odPageFile || Destination == odPreview) && PageFile) {
    // The setup goes in before NewPage, so a change of it between pages is there when the page is
    // made.
    PageFile->SetPrinterSetup(*PrinterSetup);
    PageFile->NewPage();
    PageFile->PercentDone = PercentDone;
  }
}

void TOlmOutput::NewPage() {
  EndPage();
  StartPage();
}

void TOlmOutput::EndDoc() {
  PercentDone = 100;
  // Must come before the printer ends the document, while the device context the objects are
  // selected into still exists.
  Canvas->SetHandle(nullptr);
  if (Destination == odPrinter) {
    Printer->EndDoc();
  } else if ((Destination == odPageFile || Destination == odPreview) && PageFile) {
    PageFile->EndDoc();
    PageFile->PercentDone = 100;
    // Afterwards PageFile is null, so Recording turns false and a second EndDoc does no file work.
    // With no viewer the file stays here until the next BeginDoc or the destructor.
    if (Destination == odPreview && Viewer) {
      // The preview window owns the file from now on.
      TOlmOlmFile* F = PageFile.release();
      if (LiveHooks().GenerationEnded) LiveHooks().GenerationEnded(Viewer, F);
    }
  }
}

// Only the printer aborts its job; a file or preview ends as usual with the pages recorded so far.
void TOlmOutput::AbortDoc() {
  Canvas->SetHandle(nullptr);
  if (Destination == odPrinter) Printer->Abort();
  else EndDoc();
}
