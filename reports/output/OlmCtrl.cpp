/*
 * Plays the records of a stored page onto a device context and runs print jobs over a range of
 * pages. DrawPage cuts one page's bytes out of the file's stream, parses them in order and hands
 * each record to PlayRecord, which scales recorded units to the device and draws. Select records
 * leave the current font, pen and brush indexes in the file object, and later records of the same
 * page depend on them. OutputPages wraps DrawPage in a job with its copies, collation and page
 * formats, while the filer owns a loaded file and passes save and send calls to it.
 */
#include "reports/output/OlmCtrl.h"

#include <algorithm>
#include <cstring>

#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/Printers.h"
#include "framework/rtl/Endian.h"
#include "reports/output/OlmImg.h"
#include "reports/output/OlmMemoU.h"
#include "reports/output/OlmOut.h"
#include "reports/output/OlmRtfC.h"
#include "reports/output/OlmUtil.h"

// While a file is recording, its last page is still unfinished and is left out: with 5 pages,
// asking for page 9 gives 4. An empty file still yields 1, so a caller must check for pages
// itself.
Integer ClampPage(TOlmFile* File, Integer Page) {
  const Integer Count = File->PageCount() - (File->IsRecording() ? 1 : 0);
  return std::max(1, std::min(Page, Count));
}

// ---- Playback of one page -----------------------------------------------------------------------------------

namespace {

// Record parsing is shared with the loader through the record table; playback walks a page's bytes.
struct TPlayer {
  TOlmOlmFile& F;
  HDC DC;
  // Device and recorded pixels per inch form the scale of every coordinate: recorded at 96 and
  // played at 600, x 48 becomes 300.
  Integer DevX, DevY, RecX, RecY;
  bool Display;

  // Device coordinates are held within 2^26 pixels either way, so that the sums a record's drawing
  // makes of a damaged file's extreme values cannot overflow; no real page comes near that.
  static Integer Bound(long long V) { return static_cast<Integer>(std::clamp<long long>(V, -(1LL << 26), 1LL << 26)); }
  // The subtraction is done in 64 bits, because two extreme 32-bit edges could overflow before
  // Bound sees the result.
  static Integer Span(Integer From, Integer To) { return Bound(static_cast<long long>(To) - From); }
  Integer SX(Integer X) const { return Bound(MulDiv(X, DevX, RecX)); }
  Integer SY(Integer Y) const { return Bound(MulDiv(Y, DevY, RecY)); }
  // Takes four values starting at At. The width is scaled by itself rather than the right edge, so
  // boxes of equal recorded width stay equal wherever they lie. Going from 96 to 144, edges 1 and
  // 2 become 2 and 4, since both the left edge and the width round from 1.5 to 2.
  TRect SR(const std::vector<Integer>& I, size_t At) const {
    const Integer L = SX(I[At]), T = SY(I[At + 1]);
    return TRect{L, T, L + SX(Span(I[At], I[At + 2])), T + SY(Span(I[At + 1], I[At + 3]))};
  }
  // An index of -1, meaning nothing selected, or one outside the table gives null, which callers
  // must test.
  TOlmOlmFileObject* Obj(Integer Index) const {
    return Index >= 0 && Index < static_cast<Integer>(F.Objects.size()) ? F.Objects[Index].get() : nullptr;
  }
};

}  // namespace

// Builds the drawing object from its recorded bytes on first use and keeps it while the resolution
// stays the same. Another Ppi, as after a zoom change, frees it and builds it again, because a
// font's height depends on it.
void TOlmOlmFile::RealiseObject(TOlmOlmFileObject& O, Integer Ppi) {
  if (O.Handle && O.RealisedPpi == Ppi) return;
  O.FreePlayback();
  O.RealisedPpi = Ppi;
  if (O.Kind == TOlmOlmFileObject::okBrush) {
    // The colour takes four little-endian bytes and the style the fifth. The style is capped at
    // the last enumerator, so a damaged byte cannot produce a value outside the enum.
    const Byte* D = O.BrushData.data();
    O.Brush = std::make_unique<TBrush>();
    O.Brush->SetColor(static_cast<TColor>(static_cast<Integer>(GetLE32(D))));
    O.Brush->SetStyle(static_cast<TBrushStyle>(std::min<Integer>(D[4], bsDiagCross)));
    O.Handle = O.Brush->Handle();
  } else if (O.Kind == TOlmOlmFileObject::okPen) {
    const Byte* D = O.PenData.data();
    O.Pen = std::make_unique<TPen>();
    O.Pen->SetColor(static_cast<TColor>(static_cast<Integer>(GetLE32(D))));
    // The width stays in recorded units here; shapes scale it when they are drawn.
    O.Pen->SetWidth(static_cast<SmallInt>(GetLE16(D + 5)));
    O.Pen->SetMode(static_cast<TPenMode>(std::min<Integer>(D[7], pmNotXor)));
    O.Pen->SetStyle(static_cast<TPenStyle>(std::min<Integer>(D[4], psInsideFrame)));
    O.Handle = O.Pen->Handle();
  } else if (O.Kind == TOlmOlmFileObject::okFont) {
    const Byte* D = O.FontData.data();
    const Integer Size = static_cast<SmallInt>(GetLE16(D + 4));
    TLogFont Lf;
    // A negative height asks for character height without internal leading. Size 12 at 600 pixels
    // per inch gives -100.
    Lf.lfHeight = -MulDiv(Size, Ppi, 72);
    Lf.lfItalic = D[6];
    Lf.lfUnderline = D[7];
    Lf.lfStrikeOut = D[8];
    Lf.lfEscapement = static_cast<SmallInt>(GetLE16(D + 9));
    Lf.lfWeight = static_cast<SmallInt>(GetLE16(D + 11));
    Lf.lfCharSet = D[13];
    Lf.lfOutPrecision = D[14];
    Lf.lfClipPrecision = D[15];
    Lf.lfQuality = D[16];
    Lf.lfPitchAndFamily = D[17];
    const char* Face = reinterpret_cast<const char*>(D + 18);
    // A name that fills all 32 bytes has no terminator, so the length is bounded.
    const std::string FaceName(Face, strnlen(Face, 32));
    SetLogFontFaceName(Lf, FaceName);
    O.Handle = CreateFontIndirect(Lf);
    // The TFont stands beside the handle: text records draw with the handle, while the colour and
    // the rich text drawing take the TFont.
    O.Font = std::make_unique<TFont>();
    O.Font->SetName(FaceName);
    O.Font->SetColor(static_cast<TColor>(static_cast<Integer>(GetLE32(D))));
    O.Font->SetPixelsPerInch(Ppi);
    O.Font->SetSize(Size);
    TFontStyles St;
    if (Lf.lfWeight >= 700) St.Include(fsBold);
    if (Lf.lfItalic) St.Include(fsItalic);
    if (Lf.lfUnderline) St.Include(fsUnderline);
    if (Lf.lfStrikeOut) St.Include(fsStrikeOut);
    O.Font->SetStyle(St);
  }
}

// The meaning of each position in Ints depends on the record's code, so the indexes below must
// agree with what ParseOlmRecord stores.
void TOlmOlmFile::PlayRecord(HDC DC, const TOlmRecord& R) {
  // The scaling of this record: device resolution times the zoom, against the recorded one.
  Integer DevX = GetDeviceCaps(DC, LOGPIXELSX), DevY = GetDeviceCaps(DC, LOGPIXELSY);
  if (ZoomX != 100) DevX = MulDiv(DevX, ZoomX, 100);
  if (ZoomY != 100) DevY = MulDiv(DevY, ZoomY, 100);
  Integer RecX = XPixelsPerInch(), RecY = YPixelsPerInch();
  // A file without a recorded resolution plays unscaled, and the last resort of 1 keeps the
  // divisor from being zero.
  if (RecX <= 0) RecX = DevX > 0 ? DevX : 1;
  if (RecY <= 0) RecY = DevY > 0 ? DevY : 1;
  TPlayer P{*this, DC, DevX, DevY, RecX, RecY, IsDisplayDevice(DC)};
  const std::vector<Integer>& I = R.Ints;
  // Looked up once before the switch, so it is the brush chosen by an earlier record.
  TOlmOlmFileObject* Brush = P.Obj(CurrentBrush);
  // Shapes draw with the current pen widened like an x value.
  auto WithScaledPen = [&](const std::function<void()>& DrawShape) {
    TOlmOlmFileObject* Pen = P.Obj(CurrentPen);
    if (!Pen || !Pen->Handle) {
      DrawShape();
      return;
    }
    TLogPen Lp;
    GetObject(Pen->Handle, sizeof Lp, &Lp);
    Lp.lopnWidth.X = P.SX(Lp.lopnWidth.X);
    // The copy lives only for this shape: recorded at 96 and played at 600, width 1 becomes 6. The
    // original pen is selected again before the copy is deleted, because GDI does not delete a pen
    // that is still selected.
    HPEN Scaled = CreatePenIndirect(Lp);
    SelectObject(DC, Scaled);
    DrawShape();
    SelectObject(DC, Pen->Handle);
    DeleteObject(Scaled);
  };
  switch (R.Code) {
    case 4: {
      TOlmOlmFileObject* O = P.Obj(I[0]);
      if (!O) break;  // a bad index selects nothing
      // The zoomed vertical resolution sets the font height, so text grows with ZoomY.
      RealiseObject(*O, DevY);
      if (!O->Handle) break;
      SelectObject(DC, O->Handle);
      if (O->Kind == TOlmOlmFileObject::okBrush) {
        // The brush colour doubles as the background colour, which opaque text output fills with.
        // Only a solid brush turns the opaque mode on.
        SetBkColor(DC, ColorToRGB(O->Brush->Color()));
        SetBkMode(DC, O->Brush->Style() == bsSolid ? OPAQUE : TRANSPARENT);
        CurrentBrush = I[0];
      } else if (O->Kind == TOlmOlmFileObject::okFont) {
        ::SetTextColor(DC, ColorToRGB(O->Font->Color()));
        CurrentFont = I[0];
      } else if (O->Kind == TOlmOlmFileObject::okPen) {
        CurrentPen = I[0];
      }
      break;
    }
    case 20: ::SetTextAlign(DC, I[0]); break;
    case 21: ::TextOut(DC, P.SX(I[0]), P.SY(I[1]), R.Text); break;
    case 25: ::TextOut(DC, P.SX(I[0]), P.SY(I[1]), std::string(R.Blob.begin(), R.Blob.end())); break;
    case 23: MoveToEx(DC, P.SX(I[0]), P.SY(I[1]), nullptr); break;
    case 24: ::LineTo(DC, P.SX(I[0]), P.SY(I[1])); break;
    case 26: {
      const TRect Q = P.SR(I, 3);
      ExtTextOut(DC, P.SX(I[0]), P.SY(I[1]), I[2], &Q, std::string(R.Blob.begin(), R.Blob.end()));
      break;
    }
    case 27: {
      const TRect Q = P.SR(I, 0);
      Integer Options = ETO_CLIPPED;
      // The rectangle is filled behind the text unless the brush is clear; with no brush selected,
      // the text is only clipped.
      if (Brush && Brush->Brush && Brush->Brush->Style() != bsClear) Options |= ETO_OPAQUE;
      ExtTextOut(DC, P.SX(I[4]), P.SY(I[5]), Options, &Q, R.Text);
      break;
    }
    case 28: {
      if (!Brush || !Brush->Handle) break;
      TRect Q = P.SR(I, 0);
      // On a screen a thin filled rule could round to nothing: 1 unit recorded at 600 is 0.16
      // pixel at 96. It is kept at least one pixel wide and high.
      if (P.Display) {
        if (Q.Right - Q.Left < 1) Q.Right = Q.Left + 1;
        if (Q.Bottom - Q.Top < 1) Q.Bottom = Q.Top + 1;
      }
      ::FillRect(DC, Q, Brush->Handle);
      break;
    }
    case 29: {
      const TRect Q = P.SR(I, 0);
      WithScaledPen([&] { Rectangle(DC, Q.Left, Q.Top, Q.Right, Q.Bottom); });
      break;
    }
    case 30: {
      const TRect Q = P.SR(I, 0);
      WithScaledPen([&] { RoundRect(DC, Q.Left, Q.Top, Q.Right, Q.Bottom, P.SX(I[4]), P.SY(I[5])); });
      break;
    }
    case 31: {
      const TRect Q = P.SR(I, 0);
      WithScaledPen([&] { Ellipse(DC, Q.Left, Q.Top, Q.Right, Q.Bottom); });
      break;
    }
    case 32:
    // Code 32 gives only a corner and takes the size from the picture, its pixels counted as
    // recorded units; code 33 gives the full rectangle.
    case 33: {
      TMemoryStream M;
      if (!R.Blob.empty()) M.WriteBuffer(R.Blob.data(), static_cast<Integer>(R.Blob.size()));
      std::unique_ptr<TGraphic> G = LoadGraphic(&M);
      if (!G) break;
      TRect Q;
      if (R.Code == 32) {
        const Integer X = P.SX(I[0]), Y = P.SY(I[1]);
        Q = TRect{X, Y, X + P.SX(G->Width()), Y + P.SY(G->Height())};
      } else {
        Q = P.SR(I, 0);
      }
      // The canvas may select objects of its own, so the context is saved around it and the page's
      // selected font, pen and brush survive for later records.
      const Integer Saved = SaveDC(DC);
      TCanvas C;
      C.SetHandle(DC);
      C.StretchDraw(Q, G.get());
      C.SetHandle(nullptr);
      RestoreDC(DC, Saved);
      break;
    }
    case 34: ShadeFill(DC, P.SR(I, 0), I[4] & 0xFF); break;
    case 35: SetBkColor(DC, static_cast<COLORREF>(I[0])); break;
    case 37:
      if (P.Obj(CurrentFont)) DrawTextLine(DC, P.SR(I, 0), P.SX(I[4]), P.SR(I, 7), I[6], R.Text, P.SY(I[5]));
      break;
    case 38:
    case 39: {
      TOlmBitmap B;
      B.FallbackPixelsPerInch = RecX;
      TMemoryStream M;
      if (!R.Blob.empty()) M.WriteBuffer(R.Blob.data(), static_cast<Integer>(R.Blob.size()));
      M.SetPosition(0);
      B.LoadFromStream(&M);
      if (R.Code == 38) {
        // The natural size at the zoomed device resolution.
        const Integer X = P.SX(I[0]), Y = P.SY(I[1]);
        // The size follows the bitmap's own resolution, not the recorded one: 300 pixels at 300
        // per inch fill 600 on a 600 device. The height may be negative, as in a top-down bitmap,
        // hence the absolute value.
        B.StretchDraw(DC, TRect{X, Y, X + P.Bound(MulDiv(B.BitmapWidth, DevX, B.ResolutionX())),
                                Y + P.Bound(MulDiv(std::abs(B.BitmapHeight), DevY, B.ResolutionY()))});
      } else {
        B.StretchDraw(DC, P.SR(I, 0));
      }
      break;
    }
    case 40: {
      TOlmRtfDraw Rtf;
      // Usually the font is already realised at this resolution and the call returns at once.
      if (TOlmOlmFileObject* Fo = P.Obj(CurrentFont)) {
        RealiseObject(*Fo, DevY);
        if (Fo->Font) Rtf.SetFont(Fo->Font.get());
      }
      Rtf.UseFont = I[5] != 0;
      Rtf.SetHandle(DC);
      Rtf.FirstChar = I[6];
      Rtf.LastChar = I[7];
      Rtf.XPixelsPerInch = DevX;
      Rtf.YPixelsPerInch = DevY;
      Rtf.Rect = P.SR(I, 1);
      TMemoryStream M;
      if (!R.Blob.empty()) M.WriteBuffer(R.Blob.data(), static_cast<Integer>(R.Blob.size()));
      Rtf.LoadFromStream(&M);
      Rtf.Draw();
      break;
    }
    case 41: DrawTickCross(DC, P.SR(I, 0), I[4] & 0xFF, P.SX(I[6]), static_cast<TColor>(I[5])); break;
    case 42:
      WithScaledPen([&] {
        // The four x values come first and their y values follow, so point n is the pair I[n] and
        // I[n + 4].
        DrawArc(DC, I[0], P.SX(I[1]), P.SY(I[5]), P.SX(I[2]), P.SY(I[6]), P.SX(I[3]), P.SY(I[7]), P.SX(I[4]),
                P.SY(I[8]));
      });
      break;
    case 43: {
      std::vector<TPoint> Pts;
      Pts.reserve(R.Points.size());
      for (const TPoint& Q : R.Points) Pts.push_back({P.SX(Q.X), P.SY(Q.Y)});
      WithScaledPen([&] { DrawPolygon(DC, I[0], Pts.data(), static_cast<Integer>(Pts.size())); });
      break;
    }
    case 44:
    case 45: {
      if (!Brush || !Brush->Handle) break;
      std::unique_ptr<TOlmBarCode> Code;
      if (R.Code == 44) Code = std::make_unique<TOlm3of9BarCode>();
      else Code = std::make_unique<TOlm2of5BarCode>();
      const bool Thousandths = I[6] != 0, Vertical = I[7] != 0;
      Code->Vertical = Vertical;
      Code->BarLength = P.SX(I[2]);
      Code->BarHeight = P.SY(I[3]);
      // Bar widths in thousandths are passed on unscaled, and only off screen. Otherwise they are
      // scaled along the axis on which the bars follow one another, which is y for a vertical
      // code.
      Code->Thousandths = Thousandths && !P.Display;
      if (Code->Thousandths) {
        Code->NarrowBarWidth = I[4];
        Code->WideBarWidth = I[5];
      } else {
        Code->NarrowBarWidth = Vertical ? P.SY(I[4]) : P.SX(I[4]);
        Code->WideBarWidth = Vertical ? P.SY(I[5]) : P.SX(I[5]);
      }
      Code->Draw(DC, Brush->Handle, P.SX(I[0]), P.SY(I[1]), R.Text);
      break;
    }
    case 100:
      // A shorter blob leaves the tail of OldSetup as it was, and a longer one is cut to fit.
      std::memcpy(OldSetup.data(), R.Blob.data(), std::min(R.Blob.size(), OldSetup.size()));
      break;
    case 101: {
      TMemoryStream M;
      // Puts a four-byte length in front of the blob before ReadRecord takes it. Playing such a
      // record replaces the file's PrinterSetup, so drawing a page can change it.
      Byte L[4];
      PutLE(L, R.Blob.size(), 4);
      M.WriteBuffer(L, 4);
      if (!R.Blob.empty()) M.WriteBuffer(R.Blob.data(), static_cast<Integer>(R.Blob.size()));
      M.SetPosition(0);
      PrinterSetup.ReadRecord(&M);
      break;
    }
    default: break;
  }
}

void TOlmOlmFile::DrawPage(HDC DC, Integer Page) {
  const Integer Count = Pages.Count();
  if (Count == 0 || !Stream || !DC) return;
  // The page still being recorded, the last one, cannot be drawn.
  if (Recording && (Count < 2 || Page < 1 || Page > Count - 1)) return;
  if (Page < 1 || Page > Count) return;
  // Every page starts with nothing selected, whatever page was played before.
  CurrentFont = CurrentPen = CurrentBrush = -1;
  const Int64 Saved = Stream->Position();
  const Int64 Start = Pages.Items(Page - 1)->Position;
  // A page ends where the next one starts, or at the end of the stream for the last page. Page
  // counts from 1 and the list from 0, so Items(Page) is the next page.
  const Int64 End = Page < Count ? Pages.Items(Page)->Position : Stream->Size();
  std::vector<Byte> Bytes;
  if (End > Start && Start >= 0) {
    Bytes.resize(static_cast<size_t>(End - Start));
    Stream->SetPosition(Start);
    // Cut to what was really read, so that a short read does not leave zero bytes to be parsed as
    // records.
    Bytes.resize(static_cast<size_t>(Stream->Read(Bytes.data(), static_cast<Integer>(Bytes.size()))));
  }
  TOlmRecord R;
  Int64 Pos = 0;
  const float V = Version();
  while (Pos < static_cast<Int64>(Bytes.size())) {
    Int64 Used = 0;
    // A short or unknown record ends the page: playback never raises on damage.
    if (!ParseOlmRecord(Bytes.data() + Pos, static_cast<Int64>(Bytes.size()) - Pos, V, R, Used)) break;
    Pos += Used;
    if (R.Code == 6) break;
    PlayRecord(DC, R);
  }
  // Stock objects replace the page's own ones first, because FreePlayback must not free handles
  // that are still selected in the context.
  SelectObject(DC, GetStockObject(SYSTEM_FONT));
  SelectObject(DC, GetStockObject(NULL_BRUSH));
  SelectObject(DC, GetStockObject(BLACK_PEN));
  for (auto& O : Objects) O->FreePlayback();
  // Recording may be using the same stream, so its position is put back.
  Stream->SetPosition(Saved);
}

// ---- TOlmPrinter ----------------------------------------------------------------------------------------------

TOlmPrinter::TOlmPrinter() = default;

void TOlmPrinter::LoadFromFile(const std::string& Name) {
  TFileStream F(Name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&F);
}

// A page outside the range prints the nearest one. File must not be null here, although
// OutputPages accepts that.
void TOlmPrinter::OutputPage(TOlmFile* File, Integer Page) {
  const Integer P = ClampPage(File, Page);
  OutputPages(File, P, P);
}

// Copies are made by drawing pages again, with the printer itself set to one copy. Abort and Stop
// are cleared at the start and may be set by OnPage or during message processing; from then on the
// loop steps through the remaining pages without drawing them.
void TOlmPrinter::OutputPages(TOlmFile* File, Integer First, Integer Last) {
  Abort = false;
  Stop = false;
  auto* F = dynamic_cast<TOlmOlmFile*>(File);
  if (!F) return;
  Last = std::min(Last, F->PageCount() - (F->IsRecording() ? 1 : 0));
  First = std::max(First, 1);
  if (Last < First) return;
  TOlmPrinterSetup Prev;
  std::unique_ptr<TOlmOutput> Out = MakeOutput ? MakeOutput() : std::make_unique<TOlmOutput>();
  Out->SetDestination(odPrinter);
  Out->Title = F->Description;
  auto Read = [this](TOlmPrinterSetup& S) {
    if (ReadBack) ReadBack(S);
    else S.ReadFromPrinter();
  };
  // A reference, not a copy: GetPageSetup and setup records played by DrawPage change the same
  // object.
  TOlmPrinterSetup& Setup = F->PrinterSetup;
  // The printer's settings carry no collation: a job printed with them collates as the setup it
  // was given says (the print dialog's choice), not as the first page was recorded.
  const bool GivenCollate = Setup.Collate();
  F->GetPageSetup(Setup, First);
  Integer Copies;
  bool Collate;
  // With OneSetup the printer's present settings hold for the whole job; otherwise the first
  // page's recorded setup is sent to the printer and read back.
  if (OneSetup) {
    Read(Setup);
    Copies = Setup.Copies();
    Collate = GivenCollate;
    Setup.SetCollate(Collate);
    if (Copies > 1) {
      Setup.SetCopies(1);
      Setup.ApplyToPrinter();
    }
  } else {
    Copies = Setup.Copies();
    Setup.SetCopies(1);
    Collate = Setup.Collate();
    Setup.ApplyToPrinter();
    Read(Setup);
  }
  Out->SetPrinterSetup(Setup);
  Prev.Assign(Setup);
  CurrentPage = First;
  if (OnPage) OnPage(this);
  Out->BeginDoc();
  F->ZoomX = F->ZoomY = 100;
  // For pages 1 to 2 in 2 copies the order is 1, 1, 2, 2 uncollated and 1, 2, 1, 2 collated. Copy
  // counts finished repeats of the page in the first case and of the whole range in the second.
  Integer Copy = 0, J = First;
  while (J <= Last) {
    CurrentPage = J;
    if (OnPage) OnPage(this);
    if (!Abort && !Stop) {
      if (J > First || Copy > 0) {
        // An uncollated repeat of the same page keeps the setup already in force, so only its
        // first copy looks at the recorded one.
        if (!OneSetup && (Collate || Copy == 0)) {
          Setup.SetCopies(Copies);
          F->GetPageSetup(Setup, J);
          if (J > First) {
            F->GetPageSetup(Prev, J - 1);
            Prev.SetCopies(1);
          }
          // The printer is set again only when the format differs from the page before. The first
          // page of a further collated copy follows the last page of the range, so it is applied
          // without comparing.
          if (J == First || !Setup.SamePageFormat(Prev)) {
            if (!Collate) Copies = Setup.Copies();
            Setup.SetCopies(1);
            Setup.ApplyToPrinter();
          }
        }
        Read(Setup);
        Out->SetPrinterSetup(Setup);
        Out->StartPage();
      }
      F->DrawPage(Out->GetHandle(), J);
      Out->EndPage();
    }
    // Queued events run between pages, which gives their handlers the chance to set Abort or Stop.
    if (Application) Application->ProcessMessages();
    Integer Next = J + 1;
    if (Copies > 1) {
      if (!Collate) {
        if (++Copy < Copies) Next = J;
        else Copy = 0;
      } else if (Next > Last && Copy + 1 < Copies && !Abort && !Stop) {
        ++Copy;
        Next = First;
        // Without a new document, the second copy of a 3-page duplex job would begin on the back
        // of page 3.
        if (Setup.Duplex() != 1) {
          // Every collated copy starts on a new sheet.
          Out->EndDoc();
          Setup.SetCopies(1);
          Out->SetPrinterSetup(Setup);
          Out->BeginDoc();
        }
      }
    }
    J = Next;
  }
  // Abort discards the job, while Stop ends it normally with the pages drawn so far.
  if (Abort) {
    Out->AbortDoc();
  } else {
    Out->EndDoc();
    TPrinter* Pr = Out->Printer;
    if (Pr && !MakeOutput && Pr->Printers()->Strings(Pr->PrinterIndex()) == PdfPrinterName &&
        !Pr->OutputFileName().empty())
      MessageDlg("The report was written to \"" + Pr->OutputFileName() + "\".", mtInformation, mbOK, 0);
  }
  if (OnPage) OnPage(this);
}

// ---- TOlmDeviceContext -------------------------------------------------------------------------------------------

void TOlmDeviceContext::OutputPage(TOlmFile* File, Integer Page) {
  // The empty case is caught here because ClampPage would answer 1 for it.
  if (!File || File->PageCount() == 0) return;
  File->DrawPage(Handle, ClampPage(File, Page));
}

void TOlmDeviceContext::LoadFromFile(const std::string& Name) {
  TFileStream F(Name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&F);
}

// ---- TOlmFiler -----------------------------------------------------------------------------------------------------

TOlmFiler::~TOlmFiler() { delete PageFile; }

// The filer owns the file it holds and deletes it when another one replaces it. Passing null only
// lets go of the file without deleting it, so the caller must then free it.
void TOlmFiler::SetPageFile(TOlmFile* File) {
  if (PageFile && File && PageFile != File) delete PageFile;
  PageFile = File;
}

void TOlmFiler::LoadFromStream(TStream* Stream) {
  const Int64 Start = Stream->Position();
  Byte Head[OlmHeaderSize];
  // Only the header is read at first. If it is short or lacks the mark, the stream goes back to
  // where it was and the current file stays; once the mark matches, the old file is replaced even
  // if loading then fails.
  if (Stream->Read(Head, OlmHeaderSize) != OlmHeaderSize ||
      static_cast<Integer>(GetLE32(Head + 3)) != OlmFormatMark) {
    Stream->SetPosition(Start);
    return;
  }
  auto* F = new TOlmOlmFile();
  SetPageFile(F);
  Stream->SetPosition(Start);
  try {
    F->LoadFromStream(Stream);
  } catch (const std::exception&) {
    // A file that does not load leaves the filer without a file; the caller sees no file.
    delete F;
    PageFile = nullptr;
  }
}

void TOlmFiler::LoadFromFile(const std::string& Name) {
  TFileStream F(Name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&F);
}

// Without a file, this and the calls below do nothing and report nothing.
void TOlmFiler::SaveToFile(const std::string& Name) {
  if (PageFile) PageFile->SaveToFile(Name);
}
void TOlmFiler::SaveToStream(TStream* Stream) {
  if (PageFile) PageFile->SaveToStream(Stream);
}
void TOlmFiler::SendTo(TOlmFile* Device) {
  if (PageFile) PageFile->SendTo(Device);
}
void TOlmFiler::SendPageTo(TOlmFile* Device, Integer Page) {
  if (PageFile) PageFile->SendPageTo(Device, Page);
}
void TOlmFiler::SendPagesTo(TOlmFile* Device, Integer First, Integer Last) {
  if (PageFile) PageFile->SendPagesTo(Device, First, Last);
}
