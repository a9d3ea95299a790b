/*
 * Renders RTF through a hidden rich edit control into a device context. A caller loads the text,
 * sets the handle, rectangle and, if needed, a resolution, then calls Draw. Each Draw moves
 * StartPos on, so repeated calls can spread one text over several rectangles. Reset must come
 * before loading, as it empties the control and clears the handle too.
 */
#include "reports/output/OlmRtfC.h"

#include <algorithm>

#include "framework/gui/Forms.h"
#include "framework/gui/richedit/RichEdit.h"
#include "reports/output/OlmMemoU.h"

TOlmRtfDraw::TOlmRtfDraw() : Font(std::make_unique<TFont>()) {
  RichEdit = std::make_unique<TRichEdit>(nullptr);
  RichEdit->SetParent(OlmInvisibleForm());
  RichEdit->SetBounds(0, 0, 500, 500);
  Reset();
}

TOlmRtfDraw::~TOlmRtfDraw() { RichEdit->SetParent(nullptr); }

void TOlmRtfDraw::Reset() {
  StartPos = 0;
  Handle = nullptr;
  TextLength = 0;
  RichEdit->Clear();
  XPixelsPerInch = YPixelsPerInch = 0;
  FirstChar = LastChar = -1;
  UseFont = false;
}

void TOlmRtfDraw::LoadFromStream(TStream* Stream) {
  RichEdit->Clear();
  if (Stream) {
    Stream->SetPosition(0);
    RichEdit->Lines()->LoadFromStream(Stream);
  }
  TextLength = RichEdit->GetTextLen();
}

void TOlmRtfDraw::Draw() {
  if (!Handle || StartPos >= TextLength) return;
  const Integer Saved = SaveDC(Handle);
  try {
    if (UseFont) RichEdit->DefAttributes()->Assign(Font.get());
    const Integer Px = XPixelsPerInch > 0 ? XPixelsPerInch : GetDeviceCaps(Handle, LOGPIXELSX);
    const Integer Py = YPixelsPerInch > 0 ? YPixelsPerInch : GetDeviceCaps(Handle, LOGPIXELSY);
    FORMATRANGE Fr;
    Fr.hdc = Fr.hdcTarget = Handle;
    const Integer Left = MulDiv(Rect.Left, 1440, Px), Top = MulDiv(Rect.Top, 1440, Py);
    // EM_FORMATRANGE measures in twips, 1440 to the inch, and Rect includes its last pixel, hence
    // the +1 and -1. At 96 pixels per inch, 0 to 95 becomes 0 to 1439.
    Fr.rc = TRect{Left, Top, Left + MulDiv(Rect.Right - Rect.Left + 1, 1440, Px) - 1,
                  Top + MulDiv(Rect.Bottom - Rect.Top + 1, 1440, Py) - 1};
    const Integer DevX = GetDeviceCaps(Handle, LOGPIXELSX), DevY = GetDeviceCaps(Handle, LOGPIXELSY);
    if (GetDeviceCaps(Handle, TECHNOLOGY) == DT_RASDISPLAY && (DevX != Px || DevY != Py)) {
      // A zoomed view of the screen: the control lays out at the display's resolution and the
      // mapping scales that to the zoom.
      const Integer W = GetDeviceCaps(Handle, HORZRES), H = GetDeviceCaps(Handle, VERTRES);
      SetMapMode(Handle, MM_ANISOTROPIC);
      SetWindowExtEx(Handle, W, H, nullptr);
      // With Px 192 on a 96 dpi display, pixel 192 becomes 1440 twips, is laid out at 96, and this
      // doubling brings it back to 192.
      SetViewportExtEx(Handle, MulDiv(W, Px, DevX), MulDiv(H, Px, DevX), nullptr);
    } else {
      SetMapMode(Handle, MM_TEXT);
      Fr.rc.Bottom += 5000;
    }
    Fr.rcPage = Fr.rc;
    // FirstChar at -1 leaves StartPos in charge; LastChar at -1 means up to the end of the text.
    Fr.chrg.cpMin = std::max(StartPos, FirstChar);
    Fr.chrg.cpMax = LastChar;
    // A null range makes the control drop cached layout, before drawing for what an earlier device
    // left and afterwards for this one.
    RichEdit->Perform(EM_FORMATRANGE, 0, 0);
    StartPos = static_cast<Integer>(RichEdit->Perform(EM_FORMATRANGE, 1, reinterpret_cast<LPARAM>(&Fr)));
    RichEdit->Perform(EM_FORMATRANGE, 0, 0);
  } catch (...) {
    RestoreDC(Handle, Saved);
    throw;
  }
  RestoreDC(Handle, Saved);
}
