#include "framework/gui/Caret.h"

#include <optional>

#include "framework/gui/AppInternal.h"
#include "framework/gui/CaretInternal.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/QtBridge.h"

namespace {

constexpr UINT kNoBlink = 0xFFFFFFFFu;

// The thread's caret. The layer runs on one thread, so one caret serves it.
struct TCaret {
  HWND Owner = nullptr;
  TPoint Pos;
  Integer Width = 1, Height = 1;
  QImage Shape;         // a bitmap caret's pixels, XORed over the window
  bool Gray = false;    // CARET_GRAY: the window's pixels XORed with grey
  bool OwnerDrawn = false;
  Integer Hides = 1;    // a new caret starts hidden once
  bool On = true;       // the blink phase
  int Timer = 0;        // the blink timer while shown (0: none)
};

std::optional<TCaret>& Caret() {
  static std::optional<TCaret> c;
  return c;
}

UINT& BlinkTime() {
  static UINT t = 530;
  return t;
}

TRect CaretRect(const TCaret& c) { return Bounds(c.Pos.X, c.Pos.Y, c.Width, c.Height); }

// Repaints the caret's pixels (an owner-drawn caret: its whole edit, which draws the line).
void Redraw(const TCaret& c) {
  TWinControl* w = FindControl(c.Owner);
  if (!w) return;
  if (c.OwnerDrawn) w->Invalidate();
  else UpdateClientPixels(w, CaretRect(c));
}

void StopBlink(TCaret& c) {
  if (c.Timer) StopLayerTimer(c.Timer);
  c.Timer = 0;
}

void Blink() {
  auto& c = Caret();
  if (!c) return;
  c->On = !c->On;
  Redraw(*c);
}

// Shows the caret's on phase now and counts the blink from here.
void RestartBlink(TCaret& c) {
  StopBlink(c);
  c.On = true;
  if (c.OwnerDrawn || c.Hides > 0 || BlinkTime() == kNoBlink) return;
  c.Timer = StartLayerTimer(Blink, BlinkTime());
}

// Removes the caret; its pixels are repainted unless its window is going anyway.
bool Destroy(bool RedrawWindow) {
  auto& c = Caret();
  if (!c) return false;
  TCaret gone = *c;
  StopBlink(*c);
  c.reset();
  if (RedrawWindow && gone.Hides == 0) Redraw(gone);
  return true;
}

bool Owns(const TCaret& c, HWND Window) { return !Window || Window == c.Owner; }

bool Create(HWND Window, HBITMAP Bitmap, Integer Width, Integer Height, bool OwnerDrawn) {
  if (!IsWindow(Window)) return false;
  Destroy(true);
  TCaret c;
  c.Owner = Window;
  c.OwnerDrawn = OwnerDrawn;
  // Width or height 0: the system's border width and height.
  c.Width = Width > 0 ? Width : GetSystemMetrics(SM_CXBORDER);
  c.Height = Height > 0 ? Height : GetSystemMetrics(SM_CYBORDER);
  if (Bitmap == CARET_GRAY) {
    c.Gray = true;
  } else if (Bitmap && Bitmap->Kind == GdiObject::gkBitmap && Bitmap->P) {
    // The caret keeps its own copy: the caller may free or reuse the bitmap.
    c.Shape = Bitmap->P->Image().convertToFormat(QImage::Format_RGB32);
    c.Width = c.Shape.width();
    c.Height = c.Shape.height();
  }
  Caret() = c;
  return true;
}

}  // namespace

bool CreateCaret(HWND Window, HBITMAP Bitmap, Integer Width, Integer Height) {
  return Create(Window, Bitmap, Width, Height, false);
}

bool CreateOwnerDrawnCaret(HWND Window, Integer Width, Integer Height) {
  return Create(Window, nullptr, Width, Height, true);
}

bool DestroyCaret() { return Destroy(true); }

bool HideCaret(HWND Window) {
  auto& c = Caret();
  if (!c || !Owns(*c, Window)) return false;
  if (c->Hides++ == 0) {
    StopBlink(*c);
    Redraw(*c);
  }
  return true;
}

bool ShowCaret(HWND Window) {
  auto& c = Caret();
  if (!c || !Owns(*c, Window) || c->Hides == 0) return false;
  if (--c->Hides == 0) {
    RestartBlink(*c);
    Redraw(*c);
  }
  return true;
}

bool SetCaretPos(Integer X, Integer Y) {
  auto& c = Caret();
  if (!c) return false;
  if (c->Pos == TPoint{X, Y}) return true;
  // An owner-drawn caret is placed by its edit's painting: nothing to repaint.
  const bool shown = c->Hides == 0 && !c->OwnerDrawn;
  if (shown && c->On) Redraw(*c);
  c->Pos = {X, Y};
  if (shown) {
    RestartBlink(*c);
    Redraw(*c);
  }
  return true;
}

bool GetCaretPos(TPoint* Point) {
  auto& c = Caret();
  if (!c || !Point) return false;
  *Point = c->Pos;
  return true;
}

UINT GetCaretBlinkTime() { return BlinkTime(); }

bool SetCaretBlinkTime(UINT Milliseconds) {
  if (Milliseconds == 0) return false;
  BlinkTime() = Milliseconds;
  if (auto& c = Caret(); c && c->Hides == 0) {
    if (!c->On) Redraw(*c);
    RestartBlink(*c);
  }
  return true;
}

bool CaretShownIn(HWND Window) {
  const auto& c = Caret();
  return c && Window && c->Owner == Window && c->Hides == 0;
}

void CaretWindowGone(HWND Window, bool Destroyed) {
  const auto& c = Caret();
  if (c && Window && c->Owner == Window) Destroy(!Destroyed);
}

void MoveCaretToWindow(HWND Old, HWND New) {
  auto& c = Caret();
  if (c && c->Owner == Old) c->Owner = New;
}

void CaretWindowScrolled(TWinControl* Window, Integer DX, Integer DY) {
  const auto& c = Caret();
  if (!c || !Window->HandleAllocated() || c->Owner != Window->Handle()) return;
  if (c->OwnerDrawn) {
    Window->Invalidate();
    return;
  }
  const TRect r = CaretRect(*c);
  UpdateClientPixels(Window, Bounds(r.Left + DX, r.Top + DY, r.Width(), r.Height()));
  UpdateClientPixels(Window, r);
}

void PaintCaretOver(TWinControl* Window, QPainter& P, const QImage& Picture, int FrameWidth, int Top) {
  const auto& c = Caret();
  if (!c || c->OwnerDrawn || c->Hides > 0 || !c->On || !Window->HandleAllocated() || c->Owner != Window->Handle())
    return;
  // The caret in picture coordinates, cut to the client area.
  const QRect client(FrameWidth, FrameWidth, Picture.width() - 2 * FrameWidth, Picture.height() - 2 * FrameWidth);
  const QRect full(c->Pos.X + FrameWidth, c->Pos.Y + FrameWidth, c->Width, c->Height);
  const QRect r = full & client;
  if (r.isEmpty()) return;
  QImage piece = Picture.copy(r).convertToFormat(QImage::Format_RGB32);
  if (!c->Gray && c->Shape.isNull()) {
    piece.invertPixels();
  } else {
    for (int y = 0; y < piece.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(piece.scanLine(y));
      for (int x = 0; x < piece.width(); ++x) {
        QRgb mask = 0x808080;
        if (!c->Gray) mask = c->Shape.pixel(x + r.left() - full.left(), y + r.top() - full.top());
        line[x] = 0xFF000000u | ((line[x] ^ mask) & 0x00FFFFFFu);
      }
    }
  }
  P.drawImage(r.left(), r.top() + Top, piece);
}
