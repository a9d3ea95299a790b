// Printing a rich edit: kept apart from the editing code because the printer's header and the
// clipboard's each declare their own global memory blocks.
#include <algorithm>

#include "framework/gui/GdiDc.h"
#include "framework/gui/Printers.h"
#include "framework/gui/RichEdit.h"

void TCustomRichEdit::Print(const std::string& Caption) {
  TPrinter* p = Printer();
  p->SetTitle(Caption);
  p->BeginDoc();
  try {
    HDC dc = p->Handle();
    // EM_FORMATRANGE measures in twips, 1440 to the inch: at 600 dots per inch a width of 4800
    // pixels becomes 4800 * 1440 / 600 = 11520. The resolution is held at 1 or more because it is
    // the divisor.
    Integer lx = std::max(1, GetDeviceCaps(dc, LOGPIXELSX)), ly = std::max(1, GetDeviceCaps(dc, LOGPIXELSY));
    FORMATRANGE r;
    r.hdc = r.hdcTarget = dc;
    if (PageRect.Right <= PageRect.Left || PageRect.Bottom <= PageRect.Top) {
      r.rc = Rect(0, 0, MulDiv(p->PageWidth(), 1440, lx), MulDiv(p->PageHeight(), 1440, ly));
    } else {
      r.rc = Rect(MulDiv(PageRect.Left, 1440, lx), MulDiv(PageRect.Top, 1440, ly), MulDiv(PageRect.Right, 1440, lx),
                  MulDiv(PageRect.Bottom, 1440, ly));
    }
    r.rcPage = r.rc;
    Integer last = GetTextLen();
    r.chrg.cpMax = -1;
    r.chrg.cpMin = 0;
    do {
      // The answer is the index of the first character that did not fit, which starts the next
      // page.
      r.chrg.cpMin = static_cast<Integer>(Perform(EM_FORMATRANGE, 1, reinterpret_cast<LPARAM>(&r)));
      if (r.chrg.cpMin < last) p->NewPage();
    } while (r.chrg.cpMin < last);
    p->EndDoc();
  } catch (...) {
    // A null range frees what the control cached for the device, on failure as on success.
    Perform(EM_FORMATRANGE, 0, 0);
    if (p->Printing()) p->Abort();
    throw;
  }
  Perform(EM_FORMATRANGE, 0, 0);
}
