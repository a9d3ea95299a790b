// Printing the rich edit: the paper size, the printed text rectangle and the two-pass print.
#include <algorithm>

#include "controls/richtext/xqriched.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/Printers.h"
#include "framework/rtl/FloatConv.h"

// ==== Printing ========================================================================================

void TxqCustomRichEdit::ApplyPrintPageSize() {
  TPrinter* p = Printer();
  if (p->Printers()->Count() == 0) return;
  p->SetPrinterIndex(p->PrinterIndex());
  char device[80] = {}, driver[80] = {}, port[80] = {};
  HGLOBAL mode = nullptr;
  p->GetPrinter(device, driver, port, mode);
  if (!mode) return;
  if (auto* dm = static_cast<TDevMode*>(GlobalLock(mode))) {
    // A driver heeds a DEVMODE member only if its bit is set in dmFields, so the paper size needs
    // both lines.
    dm->dmFields |= DM_PAPERSIZE;
    dm->dmPaperSize = static_cast<SmallInt>(FPrintPageSize);
    GlobalUnlock(mode);
  }
  p->SetPrinterIndex(p->PrinterIndex());
}

// Margins count from the paper's edge, but printing coordinates start at the printable area, so
// the unprintable offset is subtracted. At 600 dots per inch an offset of 150 is 360 twips, and a
// left margin of 1440 twips becomes 1080. Clamping keeps Right at or beyond Left and Bottom at or
// below Top, even when margins exceed the page.
void TxqCustomRichEdit::GetMarginRect(TRect& Rect) {
  HDC dc = Printer()->Handle();
  TPoint page{0, 0}, offset{0, 0};
  Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &page);
  Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &offset);
  const Integer lx = std::max(GetDeviceCaps(dc, LOGPIXELSX), 1),
                ly = std::max(GetDeviceCaps(dc, LOGPIXELSY), 1);
  // The product is formed in 64 bits because a large page at high resolution could overflow 32
  // bits.
  auto tx = [lx](Integer Px) { return static_cast<Integer>(static_cast<Int64>(Px) * 1440 / lx); };
  auto ty = [ly](Integer Px) { return static_cast<Integer>(static_cast<Int64>(Px) * 1440 / ly); };
  auto margin = [this](double V) { return MeasurementToTwips(FormatFloat("0.####", V)); };
  const Integer ox = tx(offset.X), oy = ty(offset.Y);
  const Integer pageW = tx(page.X), pageH = ty(page.Y);
  const Integer maxX = tx(page.X - 2 * offset.X);
  Rect.Left = std::clamp(margin(FPrintMargins->Left) - ox, 0, std::max(maxX, 0));
  Rect.Right =
      std::min(std::max(pageW - margin(FPrintMargins->Right) - ox, Rect.Left), std::max(maxX, Rect.Left));
  Rect.Top = std::clamp(margin(FPrintMargins->Top) - oy, 0, std::max(ty(page.Y - offset.Y), 0));
  Rect.Bottom = std::min(std::max(pageH - margin(FPrintMargins->Bottom) - oy, Rect.Top),
                         std::max(ty(page.Y - 2 * offset.Y), Rect.Top));
}

void TxqCustomRichEdit::Print(const std::string& Caption) {
  // Comes before BeginDoc so that the job starts with the chosen paper.
  if (UsesPrinterWidth()) ApplyPrintPageSize();
  TPrinter* p = Printer();
  FORMATRANGE range;
  p->SetTitle(Caption);
  p->BeginDoc();
  HDC dc = p->Handle();
  range.hdc = dc;
  range.hdcTarget = dc;
  TRect r;
  // A PageRect with positive width and height overrides the margins and is converted from printer
  // dots to twips.
  if (PageRect.Right <= PageRect.Left || PageRect.Bottom <= PageRect.Top) {
    GetMarginRect(r);
  } else {
    const Integer lx = std::max(GetDeviceCaps(dc, LOGPIXELSX), 1),
                  ly = std::max(GetDeviceCaps(dc, LOGPIXELSY), 1);
    r = TRect{PageRect.Left * 1440 / lx, PageRect.Top * 1440 / ly, PageRect.Right * 1440 / lx,
              PageRect.Bottom * 1440 / ly};
  }
  range.rc = r;
  range.rcPage = r;
  const TRect kept = r;
  const Integer length = GetTextLen();
  range.chrg.cpMax = -1;
  const Integer oldMode = SetMapMode(dc, MM_TEXT);
  // A null range frees the control's cached formatting, which may belong to another device.
  Perform(EM_FORMATRANGE, 0, 0);
  // Measuring pass: where the last page ends.
  Integer last = 0;
  for (Integer start = 0;;) {
    range.chrg.cpMin = start;
    const Integer next = static_cast<Integer>(Perform(EM_FORMATRANGE, 0, reinterpret_cast<LPARAM>(&range)));
    last = next;
    // Stops at the end of the text, on -1, or when a page takes no further character, which would
    // otherwise loop forever.
    if (next <= start || next >= length || next == -1) break;
    start = next;
  }
  Perform(EM_FORMATRANGE, 0, 0);
  try {
    for (Integer start = 0;;) {
      // Formatting can change range.rc, so each page starts from the kept rectangle.
      range.rc = kept;
      range.chrg.cpMin = start;
      const Integer next = static_cast<Integer>(Perform(EM_FORMATRANGE, 1, reinterpret_cast<LPARAM>(&range)));
      if (next <= start) break;
      // A new page is begun only if text remains. With pages ending at 2000, 4000 and 5000, last
      // is 5000, so NewPage runs twice and no blank sheet follows.
      if (next < last && next != -1) {
        p->NewPage();
        start = next;
        continue;
      }
      break;
    }
  } catch (...) {
    Perform(EM_FORMATRANGE, 0, 0);
    SetMapMode(dc, oldMode);
    throw;
  }
  Perform(EM_FORMATRANGE, 0, 0);
  SetMapMode(dc, oldMode);
  p->EndDoc();
}
