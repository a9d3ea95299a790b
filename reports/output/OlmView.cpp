/*
 * Shows one page of a page file in a scroll box, zoomed, and prints page ranges from it. A file
 * reaches FFiler through SetFile or LoadFromFile; then the page's setup is read, FPageBox is sized
 * from paper and zoom, and PaintPage plays the page through FPlayback into a bitmap that is copied
 * to the screen. The order matters, since sizing depends on FSetup. FPainting and FPrinting are
 * shared guards: the first stops nested paints and tells the erase handler to fill, the second
 * suspends sizing and painting during a print run.
 */
#include "reports/output/OlmView.h"

#include <cmath>

#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/rtl/Endian.h"
#include "framework/rtl/Streams.h"
#include "framework/rtl/SysUtils.h"
#include "reports/output/OlmUtil.h"

namespace {
Integer RoundInt(double V) {
  // With the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<Integer>(std::nearbyint(V));
}
}  // namespace

TOlmPreview::TOlmPreview(TComponent* AOwner) : TScrollBox(AOwner) {
  FPageBox = new TPaintBox(this);
  FPageBox->SetParent(this);
  FPageBox->SetBounds(0, 0, 0, 0);
  FClientBox = new TPaintBox(this);
  FClientBox->SetParent(this);
  FClientBox->SetAlign(alClient);
  for (TPaintBox* B : {FPageBox, FClientBox}) {
    B->OnClick = [this](TObject*) { Click(); };
    B->OnDblClick = [this](TObject*) { DblClick(); };
    // The boxes report positions relative to themselves, so their own corner is added to get the
    // preview's coordinates. With the page box scrolled to Left = -120, a press at X = 150 is
    // passed on as 30.
    B->OnMouseDown = [this, B](TObject*, TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
      MouseDown(Button, Shift, X + B->Left(), Y + B->Top());
    };
    B->OnMouseMove = [this, B](TObject*, TShiftState Shift, Integer X, Integer Y) {
      MouseMove(Shift, X + B->Left(), Y + B->Top());
    };
    B->OnMouseUp = [this, B](TObject*, TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
      MouseUp(Button, Shift, X + B->Left(), Y + B->Top());
    };
  }
}

TOlmPreview::~TOlmPreview() = default;

void TOlmPreview::InstallPaint() {
  FPageBox->OnPaint = [this](TObject* S) { PaintPage(S); };
  FClientBox->OnPaint = [this](TObject* S) { PaintPage(S); };
}

void TOlmPreview::SetFile(TOlmFile* File) {
  if (!File) return;
  // Set directly, because SetPage(1) would return at once if page 1 was already current.
  FPage = 1;
  FFiler.SetPageFile(File);
  InstallPaint();
  ReadPageSetup();
  ResizePage();
}

bool TOlmPreview::LoadFromFile(const std::string& Name, bool Shared) {
  auto File = std::make_unique<TOlmOlmFile>();
  try {
    TFileStream S(Name, fmOpenRead | fmShareDenyWrite);
    Byte Head[OlmHeaderSize];
    // The length is tested first, so a file too short for a header is refused before the bytes of
    // Head are looked at. FFiler is untouched until the load has succeeded, so a failure leaves
    // the current file on view.
    const bool IsPageFile = S.Read(Head, OlmHeaderSize) == OlmHeaderSize && Head[0] == 'O' &&
                            Head[1] == 'L' && Head[2] == 'M' &&
                            static_cast<Integer>(GetLE32(Head + 3)) == OlmFormatMark;
    if (!IsPageFile) {
      ShowMessage(Format(OlmString(56488), {Name}));
      return false;
    }
    S.SetPosition(0);
    File->LoadFromStream(&S);
  } catch (const Exception& E) {
    ShowMessage(E.Message);
    return false;
  }
  File->FileName = Name;
  if (Shared) FFiler.SetPageFile(nullptr);
  FFiler.SetPageFile(File.release());
  InstallPaint();
  // No valid page has this number, so SetPage(1) cannot take the new page for the current one and
  // skip reading its setup.
  FPage = -1;
  SetPage(1);
  Invalidate();
  return true;
}

void TOlmPreview::SaveToFile(const std::string& Name) {
  FFiler.SaveToFile(Name);
}

Integer TOlmPreview::PageCount() const {
  return FFiler.PageFile ? FFiler.PageFile->PageCount() : 0;
}

std::string TOlmPreview::Description() const {
  auto* F = dynamic_cast<TOlmOlmFile*>(FFiler.PageFile);
  return F ? F->Description : std::string();
}

void TOlmPreview::SetPage(Integer N) {
  if (N == FPage || !FFiler.PageFile || N <= 0 || N > PageCount()) return;
  FPage = N;
  ReadPageSetup();
  ResizePage();
}

void TOlmPreview::ReadPageSetup() {
  auto* F = dynamic_cast<TOlmOlmFile*>(FFiler.PageFile);
  // Changing the page therefore also changes the printer's settings, provided the file has a setup
  // for that page.
  if (F && F->GetPageSetup(FSetup, FPage)) FSetup.ApplyToPrinter();
}

Integer TOlmPreview::FitWidth() const {
  // Paper sizes are in inches here. A width of 1000 pixels against 8.5 inches at 96 per inch (816
  // pixels) gives 123 percent, less 2 for a small margin: 121.
  return RoundInt(Width() * 100.0 / (FSetup.PaperWidth() * Screen->PixelsPerInch())) - 2;
}

Integer TOlmPreview::FitHeight() const {
  return RoundInt(Height() * 100.0 / (FSetup.PaperLength() * Screen->PixelsPerInch())) - 2;
}

void TOlmPreview::SetZoomMode(TOlmZoom Mode) {
  static const Integer Fixed[] = {200, 150, 100, 75, 50, 25, 10};
  FZoomMode = Mode;
  Integer Percent;
  // The fixed modes index the table, so its order must follow the enumeration up to az10. The last
  // mode fits the whole page by comparing height to width: a 600 by 900 window (150) is slimmer
  // than 8.5 by 11 paper (about 129) and fits the width, while 1000 by 800 (80) fits the height. A
  // zero width skips the division.
  if (Mode <= az10)
    Percent = Fixed[Mode];
  else if (Mode == azWidth)
    Percent = FitWidth();
  else if (Mode == azHeight)
    Percent = FitHeight();
  else if (Width() > 0 &&
           static_cast<double>(Height()) / Width() * 100 > FSetup.PaperLength() / FSetup.PaperWidth() * 100)
    Percent = FitWidth();
  else
    Percent = FitHeight();
  SetZoomPercent(Percent);
}

void TOlmPreview::SetZoomPercent(Integer Percent) {
  if (Percent == FZoomPercent) return;
  FZoomPercent = Percent;
  if (FFiler.PageFile) FFiler.PageFile->ZoomX = FFiler.PageFile->ZoomY = Percent;
  ResizePage();
}

void TOlmPreview::ResizePage() {
  if (FPrinting || !FFiler.PageFile) return;
  const Integer Ppi = Screen->PixelsPerInch();
  const Integer H = RoundInt(Ppi * (FSetup.PaperLength() * FZoomPercent / 100.0));
  const Integer W = RoundInt(Ppi * (FSetup.PaperWidth() * FZoomPercent / 100.0));
  if (W == FPageBox->Width() && H == FPageBox->Height()) {
    // The size can be unchanged while the page is a different one, so a repaint is still needed.
    Invalidate();
    return;
  }
  // Left and Top are kept, as they carry the scroll position. At 50 percent and 96 pixels per
  // inch, 8.5 by 11 paper gives 408 by 528.
  FPageBox->SetBounds(FPageBox->Left(), FPageBox->Top(), W, H);
  Invalidate();
}

void TOlmPreview::PaintPage(TObject* Sender) {
  if (FPainting || FPrinting || !FFiler.PageFile) return;
  // The client box covers the whole client area and paints after the page box: one paint is enough.
  if (Sender == FPageBox && FClientBox->Visible()) return;
  auto* Box = dynamic_cast<TPaintBox*>(Sender);
  if (!Box) return;
  FPainting = true;
  HDC Target = Box->Canvas()->Handle();
  const TRect Client = ClientRect();
  HDC Mem = CreateCompatibleDC(Target);
  HBITMAP Bitmap = CreateCompatibleBitmap(Target, std::max(Client.Width(), 1), std::max(Client.Height(), 1));
  HGDIOBJ Old = SelectObject(Mem, Bitmap);
  try {
    // The background is drawn in client coordinates, so this must come before the viewport origin
    // is moved to the page. FPainting must already be set, or the handler fills nothing.
    Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(Mem), 0);
    // The zoom lives in the page file and SetFile does not set it, so it is set again before each
    // playback.
    FFiler.PageFile->ZoomX = FFiler.PageFile->ZoomY = FZoomPercent;
    // The page box sits where the scroll position has moved it; the page is played at the same
    // place, converted to the memory context's resolution.
    const Integer Ppi = Screen->PixelsPerInch();
    SetViewportOrgEx(Mem, MulDiv(FPageBox->Left(), GetDeviceCaps(Mem, LOGPIXELSX), Ppi),
                     MulDiv(FPageBox->Top(), GetDeviceCaps(Mem, LOGPIXELSY), Ppi), nullptr);
    FPlayback.SetHandle(Mem);
    if (FFiler.PageFile->PageCount() > 0) FFiler.SendPageTo(&FPlayback, FPage);
    FPlayback.SetHandle(nullptr);
    // The copy reads from the bitmap's corner, so the origin must be back at zero. The negative
    // offsets turn the box's coordinates into those of the client area.
    SetViewportOrgEx(Mem, 0, 0, nullptr);
    BitBlt(Target, -Box->Left(), -Box->Top(), Client.Width(), Client.Height(), Mem, 0, 0, SRCCOPY);
  } catch (...) {
    FPlayback.SetHandle(nullptr);
    SelectObject(Mem, Old);
    DeleteObject(Bitmap);
    DeleteDC(Mem);
    FPainting = false;
    throw;
  }
  SelectObject(Mem, Old);
  DeleteObject(Bitmap);
  DeleteDC(Mem);
  FPainting = false;
}

void TOlmPreview::WMEraseBkgnd(TMessage& M) {
  if (!FFiler.PageFile) {
    TScrollBox::WMEraseBkgnd(M);
    return;
  }
  // Outside a paint nothing is filled, yet the message is answered as handled; the old picture
  // stays until the finished bitmap replaces it, which avoids flicker.
  if (FPainting) {
    HDC DC = reinterpret_cast<HDC>(M.WParam);
    const TRect Client = ClientRect();
    HBRUSH Face = CreateSolidBrush(ColorToRGB(clBtnFace));
    FillRect(DC, Client, Face);
    DeleteObject(Face);
    HBRUSH White = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(DC, FPageBox->BoundsRect(), White);
    DeleteObject(White);
  }
  M.Result = 1;
}

void TOlmPreview::WMHScroll(TMessage& M) {
  TScrollBox::WMHScroll(M);
  // Called after the inherited handler, so the listener finds the new scroll position.
  if (OnHorzScroll) OnHorzScroll(this);
}

void TOlmPreview::WMVScroll(TMessage& M) {
  TScrollBox::WMVScroll(M);
  if (OnVertScroll) OnVertScroll(this);
}

Integer TOlmPreview::DialogCode() { return TScrollBox::DialogCode() | DLGC_WANTARROWS; }

void TOlmPreview::KeyDown(Word& Key, TShiftState Shift) {
  TScrollBox::KeyDown(Key, Shift);
  if (Shift.Contains(ssAlt) || Shift.Contains(ssCtrl)) return;
  UINT Msg = WM_VSCROLL;
  WPARAM Code = 0;
  switch (Key) {
    case VK_UP: Code = SB_LINEUP; break;
    case VK_DOWN: Code = SB_LINEDOWN; break;
    case VK_PRIOR: Code = SB_PAGEUP; break;
    case VK_NEXT: Code = SB_PAGEDOWN; break;
    case VK_LEFT: Msg = WM_HSCROLL; Code = SB_LINELEFT; break;
    case VK_RIGHT: Msg = WM_HSCROLL; Code = SB_LINERIGHT; break;
    default: return;
  }
  // As the scroll bars would: the other view follows when the two are synchronised.
  Perform(Msg, Code, 0);
  // Zero marks the key as used.
  Key = 0;
}

void TOlmPreview::WMSize(TMessage& M) {
  // Modes from azWidth on depend on the window's size and are computed afresh; the fixed
  // percentages below them are not.
  if (FZoomMode >= azWidth) SetZoomMode(FZoomMode);
  TScrollBox::WMSize(M);
}

void TOlmPreview::Print(Integer Start, Integer End) {
  if (FPrinting) throw Exception(OlmString(56487));
  // Set only after the check above, so a refused second call leaves the running job's flag alone.
  FPrinting = true;
  try {
    if (TOlmFile* F = FFiler.PageFile) {
      TOlmPrinter P;
      // P is local, so FPrinter must be cleared before this block is left; the handler below does
      // it when an exception ends the run.
      FPrinter = &P;
      P.OneSetup = UsePrinterSettings;
      F->SetPrinterSetup(FSetup);
      // Zero or less stands for the open end of the range, so Print(0, 0) prints from page 1 to
      // the last.
      if (End <= 0) End = F->PageCount();
      if (Start <= 0) Start = 1;
      P.OnPage = OnPrintPage;
      FFiler.SendPagesTo(&P, Start, End);
      FPrinter = nullptr;
    }
  } catch (...) {
    FPrinter = nullptr;
    FPrinting = false;
    Invalidate();
    OnPrintPage = nullptr;
    throw;
  }
  FPrinting = false;
  Invalidate();
  // The page handler serves one run only and must be assigned again before the next Print.
  OnPrintPage = nullptr;
}
