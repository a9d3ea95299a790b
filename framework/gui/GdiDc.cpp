/*
 * Draws GDI-style lines, shapes, blits, text and control frames through a QPainter, keeping the
 * rules of a device context: selected objects, coordinate mapping, clip area and raster
 * operations. A drawing call maps its logical coordinates to device pixels with the DC's current
 * state, usually appends a record if a recorder is attached, and then takes the painter from
 * Begin, which resets it for that one operation. When an image lies behind the DC, less common
 * raster operations are computed on its pixels; otherwise Qt composition modes are used. A DC
 * without a painter still keeps its state and records. Selected objects are held as plain pointers
 * and must outlive their selection.
 */
#include "framework/gui/GdiDc.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "framework/gui/QtBridge.h"
#include "framework/rtl/Endian.h"

// ---- Objects ------------------------------------------------------------------------------------

GdiObject::GdiObject(TKind AKind) : Kind(AKind) {}
GdiObject::~GdiObject() = default;

namespace {

// The part of a DC that SaveDC copies and RestoreDC puts back as one value. Font, Pen and Brush
// start null and are filled by InitState; SelectObject refuses null, so CurPen, CurBrush and
// CurFont dereference them without a check. The selected bitmap lives in Impl instead, so
// RestoreDC does not change the drawing surface.
struct DcState {
  HGDIOBJ Font = nullptr;
  HGDIOBJ Pen = nullptr;
  HGDIOBJ Brush = nullptr;
  COLORREF TextColor = 0;
  COLORREF BkColor = 0xFFFFFF;
  Integer BkMode = OPAQUE;
  Integer TextAlign = 0;
  Integer Rop2 = R2_COPYPEN;
  Integer StretchMode = BLACKONWHITE;
  TPoint Cur;
  TPoint WinOrg, VpOrg;
  // Both extents start at 1 and their setters ignore zero, which keeps the divisions in ScaleX,
  // ScaleY and ToLog defined.
  TSize WinExt{1, 1}, VpExt{1, 1};
  Integer MapMode = MM_TEXT;
  // While this is false the whole device counts as drawable and Clip is not consulted. True with
  // an empty Clip means that nothing can be drawn, so the two fields must be set together.
  bool HasClip = false;
  QRegion Clip;  // device coordinates
};

}  // namespace

struct Dc::Impl {
  // The painter that drawing goes through: borrowed from the caller after CreateDcOnPainter, or
  // equal to OwnPainter after AttachImage. The destructor ends OwnPainter and leaves a borrowed
  // one alone.
  QPainter* Painter = nullptr;
  std::unique_ptr<QPainter> OwnPainter;
  // The pixels behind the DC, owned elsewhere, for code that has to read them back. Null on a DC
  // that can be painted but not read, where GetPixel answers CLR_INVALID and StretchBlt refuses it
  // as a source.
  QImage* Image = nullptr;
  bool Memory = false;
  HBITMAP Bitmap = nullptr;        // selected into a memory DC
  HBITMAP DefaultBitmap = nullptr;  // the 1 x 1 bitmap of a new memory DC
  Integer Width = 0, Height = 0;
  Integer Technology = DT_RASDISPLAY;
  Integer LogPixels = ScreenPixelsPerInch;
  DcState S;
  // Saved states, oldest first. SaveDC returns the new depth, so level 1 is element 0.
  std::vector<DcState> Stack;

  void AttachImage(QImage* img) {
    // The old painter must be ended before another is opened, since Qt lets one painter at a time
    // be active on a paint device and the same image may be attached again. A null image leaves
    // the DC without a painter, and Width and Height then keep their former values.
    if (OwnPainter) OwnPainter->end();
    OwnPainter.reset();
    Painter = nullptr;
    Image = img;
    if (img && !img->isNull()) {
      OwnPainter = std::make_unique<QPainter>(img);
      Painter = OwnPainter.get();
      Width = img->width();
      Height = img->height();
    }
  }
};

Dc::Dc() : P(std::make_unique<Impl>()) {}
Dc::~Dc() {
  if (P->OwnPainter) P->OwnPainter->end();
}

namespace {

// The Stock mark makes DeleteObject report success without freeing, so callers may treat a shared
// stock object like one of their own.
GdiObject* MakeStock(GdiObject::TKind k) {
  auto* o = new GdiObject(k);
  o->Stock = true;
  return o;
}

// Stock objects are made on first request and kept for the life of the process, so repeated calls
// give the same pointer and comparing handles works. An index outside 0 to 19, or one without a
// case below, gives null and leaves the table untouched.
GdiObject* StockObjects(Integer index) {
  static GdiObject* table[20] = {};
  if (index < 0 || index >= 20) return nullptr;
  if (!table[index]) {
    GdiObject* o = nullptr;
    auto brush = [&](COLORREF c, DWORD style) {
      o = MakeStock(GdiObject::gkBrush);
      o->Brush.lbStyle = style;
      o->Brush.lbColor = c;
    };
    auto pen = [&](COLORREF c, DWORD style) {
      o = MakeStock(GdiObject::gkPen);
      o->Pen.lopnStyle = style;
      o->Pen.lopnColor = c;
      o->Pen.lopnWidth = {1, 0};
    };
    switch (index) {
      case WHITE_BRUSH: brush(0xFFFFFF, BS_SOLID); break;
      case LTGRAY_BRUSH: brush(0xC0C0C0, BS_SOLID); break;
      case GRAY_BRUSH: brush(0x808080, BS_SOLID); break;
      case DKGRAY_BRUSH: brush(0x404040, BS_SOLID); break;
      case BLACK_BRUSH: brush(0, BS_SOLID); break;
      case NULL_BRUSH: brush(0, BS_NULL); break;
      case WHITE_PEN: pen(0xFFFFFF, PS_SOLID); break;
      case BLACK_PEN: pen(0, PS_SOLID); break;
      case NULL_PEN: pen(0, PS_NULL); break;
      case SYSTEM_FONT:
        // The classic system font: bold, 16 pixels high, drawn as Liberation Sans.
        o = MakeStock(GdiObject::gkFont);
        o->Font.lfHeight = 16;
        o->Font.lfWeight = 700;
        SetLogFontFaceName(o->Font, "System");
        break;
      case DEFAULT_GUI_FONT:
        o = MakeStock(GdiObject::gkFont);
        // A negative height asks for the height of the characters, a positive one, as for the
        // system font above, for the height of the whole cell including internal leading.
        o->Font.lfHeight = -11;
        SetLogFontFaceName(o->Font, DefaultFontName);
        break;
      default: return nullptr;
    }
    table[index] = o;
  }
  return table[index];
}

void InitState(DcState& s) {
  s.Font = StockObjects(SYSTEM_FONT);
  s.Pen = StockObjects(BLACK_PEN);
  s.Brush = StockObjects(WHITE_BRUSH);
}

// InitState has to run before the DC is handed out, because the drawing code relies on a pen, a
// brush and a font being selected. The caller owns the result and gives it back through DeleteDC.
HDC NewDc() {
  HDC dc = new Dc();
  InitState(dc->P->S);
  return dc;
}

// ---- Coordinate mapping ---------------------------------------------------------------------------

double ScaleX(const DcState& s) {
  // In MM_TEXT the extents are ignored and one logical unit is one pixel. In the other modes the
  // factor is viewport extent over window extent: 500 over 1000 gives 0.5. A negative extent gives
  // a negative factor, which mirrors the axis.
  if (s.MapMode == MM_TEXT || s.WinExt.cx == 0) return 1.0;
  return static_cast<double>(s.VpExt.cx) / s.WinExt.cx;
}
double ScaleY(const DcState& s) {
  if (s.MapMode == MM_TEXT || s.WinExt.cy == 0) return 1.0;
  return static_cast<double>(s.VpExt.cy) / s.WinExt.cy;
}

TPoint ToDev(const DcState& s, Integer x, Integer y) {
  // The window origin is taken off first, then the scale is applied and rounded, then the viewport
  // origin is added. With window origin 100, scale 0.5 and viewport origin 10, x = 300 becomes
  // (300 - 100) * 0.5 + 10 = 110.
  return {static_cast<Integer>(std::lround((x - s.WinOrg.X) * ScaleX(s))) + s.VpOrg.X,
          static_cast<Integer>(std::lround((y - s.WinOrg.Y) * ScaleY(s))) + s.VpOrg.Y};
}

TPoint ToLog(const DcState& s, Integer x, Integer y) {
  // The steps of ToDev undone in reverse order. Both ways round to whole units, so with a scale
  // other than 1 a round trip may come back one or more units off.
  return {static_cast<Integer>(std::lround((x - s.VpOrg.X) / ScaleX(s))) + s.WinOrg.X,
          static_cast<Integer>(std::lround((y - s.VpOrg.Y) / ScaleY(s))) + s.WinOrg.Y};
}

// Maps two opposite corners and puts them in order, so a mirrored axis or a rectangle given
// backwards still yields Left <= Right and Top <= Bottom. Rounding each corner rather than the
// size lets rectangles that share a logical edge share the device edge too.
TRect DevRect(const DcState& s, const TRect& r) {
  TPoint a = ToDev(s, r.Left, r.Top), b = ToDev(s, r.Right, r.Bottom);
  return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

// Right and Bottom of a TRect lie just outside it, while QRect's own right() and bottom() are the
// last pixels inside. Going through width and height avoids an error of one pixel.
QRect QR(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

QColor QC(COLORREF c) { return QColorFromColorRef(c & 0xFFFFFF); }

// Prepares the painter for one operation: device coordinates, the clip area, no smoothing.
QPainter* Begin(HDC dc) {
  // Null here means there is nothing to paint on, as with a recording DC. Callers treat that as a
  // normal case and return quietly.
  if (!dc || !dc->P->Painter) return nullptr;
  QPainter* p = dc->P->Painter;
  // The painter is shared by all operations on the DC, and earlier ones leave things behind:
  // PaintText a rotation and a narrower clip, Plot and Blend a composition mode. Everything is
  // therefore set again, and a caller must make its own settings after Begin and not expect them
  // to survive the next call.
  p->resetTransform();
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->setOpacity(1.0);
  if (dc->P->S.HasClip) {
    p->setClipRegion(dc->P->S.Clip);
  } else {
    p->setClipping(false);
  }
  // Patterns are anchored at the device origin, so two fills next to each other with one brush
  // join without a seam.
  p->setBrushOrigin(0, 0);
  return p;
}

// The check for code that touches image pixels directly and so gets no clipping from the painter.
// Without an image it is false for any point, so a true result also proves that ReadPixel and
// WritePixel have an image and a valid position.
bool InClip(HDC dc, Integer x, Integer y) {
  const Dc::Impl& d = *dc->P;
  if (!d.Image || x < 0 || y < 0 || x >= d.Image->width() || y >= d.Image->height()) return false;
  return !d.S.HasClip || d.S.Clip.contains(QPoint(x, y));
}

DWORD ReadPixel(QImage* img, Integer x, Integer y) { return ColorRefFromQRgb(img->pixel(x, y)) & 0xFFFFFF; }
void WritePixel(QImage* img, Integer x, Integer y, DWORD c) { img->setPixel(x, y, QC(c).rgb()); }

// Sets device pixels with a binary raster operation.
void Plot(HDC dc, const std::vector<QPoint>& pts, COLORREF color, Integer rop2) {
  if (pts.empty() || rop2 == R2_NOP) return;
  Dc::Impl& d = *dc->P;
  // Operations that depend on the old pixel are worked out one by one on the image. This bypasses
  // the painter, hence the InClip test on each point. R2_COPYPEN needs no old value and takes the
  // faster painter route below.
  if (d.Image && rop2 != R2_COPYPEN) {
    for (const QPoint& q : pts)
      if (InClip(dc, q.x(), q.y()))
        WritePixel(d.Image, q.x(), q.y(), ApplyRop2(rop2, color & 0xFFFFFF, ReadPixel(d.Image, q.x(), q.y())));
    return;
  }
  QPainter* p = Begin(dc);
  if (!p) return;
  QColor c = QC(color);
  // Without readable pixels the painter has to combine colours itself. R2_NOT becomes an
  // exclusive-or with white, which flips every colour bit: 0x12 turns into 0xED, and a second pass
  // turns it back.
  switch (rop2) {
    case R2_BLACK: c = Qt::black; break;
    case R2_WHITE: c = Qt::white; break;
    case R2_XORPEN: p->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case R2_NOT: c = Qt::white; p->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case R2_NOTCOPYPEN: c = QC(~color); break;
    default: break;
  }
  p->setPen(QPen(c, 1));
  p->drawPoints(pts.data(), static_cast<int>(pts.size()));
}

// ---- Logical object realisation -------------------------------------------------------------------

const TLogPen& CurPen(HDC dc) { return dc->P->S.Pen->Pen; }
const TLogBrush& CurBrush(HDC dc) { return dc->P->S.Brush->Brush; }
const TLogFont& CurFont(HDC dc) { return dc->P->S.Font->Font; }

// The QBrush for a GDI brush, or Qt::NoBrush for a hollow one. Hatched and pattern brushes use the
// DC's text and background colours as the GDI does.
QBrush MakeBrush(HDC dc, HBRUSH b) {
  if (!b) return Qt::NoBrush;
  const TLogBrush& lb = b->Brush;
  switch (lb.lbStyle) {
    case BS_SOLID: return QBrush(QC(lb.lbColor));
    case BS_HATCHED: {
      static const Qt::BrushStyle styles[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                              Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
      // The hatch number indexes the table directly, so it is clamped first: 7 is drawn as style 5
      // and a negative number as style 0.
      return QBrush(QC(lb.lbColor), styles[std::clamp(lb.lbHatch, 0, 5)]);
    }
    case BS_PATTERN: {
      QImage tile(8, 8, QImage::Format_RGB32);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          // The highest bit of a row byte is its leftmost pixel. A set bit takes the background
          // colour and a clear bit the text colour, so the tile depends on the DC at the moment of
          // drawing and is built afresh for each call.
          bool one = (b->Pattern[y] >> (7 - x)) & 1;
          tile.setPixel(x, y, QC(one ? dc->P->S.BkColor : dc->P->S.TextColor).rgb());
        }
      return QBrush(tile);
    }
    default: return Qt::NoBrush;
  }
}

// Appends one record with the DC's colours and background mode as they are now. Callers run it
// before they look for a painter, so a DC made only for recording logs the same calls as one that
// paints.
void Record(HDC dc, TDrawRecord::TKind kind, const TRect& devRect, COLORREF color, Integer flags = 0) {
  if (!dc->Recorder) return;
  TDrawRecord r;
  r.Kind = kind;
  r.Rect = devRect;
  r.Color = color & 0xFFFFFF;
  r.TextColor = dc->P->S.TextColor;
  r.BkColor = dc->P->S.BkColor;
  r.Opaque = dc->P->S.BkMode == OPAQUE;
  r.Flags = flags;
  dc->Recorder->Records.push_back(std::move(r));
}

void FillDevRect(HDC dc, const TRect& r, HBRUSH b) {
  if (r.IsEmpty() || !b || b->Brush.lbStyle == BS_NULL) return;
  QPainter* p = Begin(dc);
  if (!p) return;
  // Qt paints just the lines of a hatch and leaves the gaps alone. In opaque mode the gaps must
  // show the background colour, so that is laid down first.
  if (b->Brush.lbStyle == BS_HATCHED && dc->P->S.BkMode == OPAQUE) p->fillRect(QR(r), QC(dc->P->S.BkColor));
  p->fillRect(QR(r), MakeBrush(dc, b));
}

// Bresenham from a to b (device), without the end pixel, honouring the pen style and background mode.
void DrawThinLine(HDC dc, TPoint a, TPoint b) {
  const TLogPen& lp = CurPen(dc);
  if (lp.lopnStyle == PS_NULL) return;
  // Alternating lengths of dash and gap in pixels, indexed by pen style; the empty entry means
  // solid. A style above PS_DASHDOTDOT also uses the solid entry. PS_NULL has already returned.
  static const std::vector<int> patterns[] = {{}, {18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
  const std::vector<int>& pat = lp.lopnStyle <= PS_DASHDOTDOT ? patterns[lp.lopnStyle] : patterns[0];
  std::vector<QPoint> on, off;
  int step = 0;
  // A line far longer than the device (extreme coordinates from a damaged page file or a runaway
  // caller) is first cut to the device with a small margin, so its pixels are not walked and kept
  // by the billion; the dash pattern keeps its phase. Lines of ordinary length are walked whole,
  // pixel for pixel as before.
  const Integer W = dc->P->Width, H = dc->P->Height;
  const double span = std::max(std::abs(double(b.X) - a.X), std::abs(double(b.Y) - a.Y));
  if (span > 4.0 * (double(W) + H) + 65536.0) {
    const double x0 = a.X, y0 = a.Y, ddx = double(b.X) - a.X, ddy = double(b.Y) - a.Y;
    double t0 = 0.0, t1 = 1.0;
    // The line is a + t * (b - a) with t from 0 to 1, and each device edge, widened by 2 pixels,
    // limits t: p < 0 means the line enters across that edge, p > 0 that it leaves. On an 800
    // pixel wide device, a line from x = -1000000 to 1000000 gets t0 = 0.499999 and t1 = 0.500401,
    // so it is walked from -2 to 802.
    const double p[4] = {-ddx, ddx, -ddy, ddy};
    const double q[4] = {x0 + 2.0, double(W) + 2.0 - x0, y0 + 2.0, double(H) + 2.0 - y0};
    for (int i = 0; i < 4; ++i) {
      if (p[i] == 0.0) {
        // The line runs parallel to this edge, so the edge cannot limit t. It lies either wholly
        // outside, and nothing shows, or inside, and the other edges decide.
        if (q[i] < 0.0) return;
        continue;
      }
      const double r = q[i] / p[i];
      if (p[i] < 0.0) t0 = std::max(t0, r);
      else t1 = std::min(t1, r);
    }
    if (t0 > t1) return;
    const TPoint from{Integer(std::lround(x0 + t0 * ddx)), Integer(std::lround(y0 + t0 * ddy))};
    const TPoint to{Integer(std::lround(x0 + t1 * ddx)), Integer(std::lround(y0 + t1 * ddy))};
    // The walk moves one pixel along the longer axis per step, so t0 * span is the number of steps
    // skipped. In the example above that is 999998, and the remainder 14 is where the dash pattern
    // resumes.
    step = static_cast<int>(std::llround(t0 * span) % 24);  // every dash pattern repeats within 24
    a = from;
    b = to;
  }
  // A solid horizontal or vertical line copying the pen sets one row or column of pixels: filled
  // as a rectangle, the same pixels as the walk below, without a point per pixel.
  if (pat.empty() && dc->P->S.Rop2 == R2_COPYPEN && (a.X == b.X) != (a.Y == b.Y)) {
    // Exactly one axis may be equal to get here. A line whose two ends coincide goes on to the
    // walk, which stops at once and draws nothing.
    QPainter* p = Begin(dc);
    if (!p) return;
    // The end pixel is left out, as by the walk.
    const TPoint last{b.X == a.X ? b.X : (b.X > a.X ? b.X - 1 : b.X + 1),
                      b.Y == a.Y ? b.Y : (b.Y > a.Y ? b.Y - 1 : b.Y + 1)};
    // QRect built from two corner points includes both. From x = 10 to 5 the last drawn pixel is
    // 6, which gives the five pixels 6 to 10.
    const QRect pixels(QPoint(std::min(a.X, last.X), std::min(a.Y, last.Y)),
                       QPoint(std::max(a.X, last.X), std::max(a.Y, last.Y)));
    p->fillRect(pixels, QC(lp.lopnColor));
    return;
  }
  // dy is kept negative so that one error term serves both axes and all directions. A step changes
  // x, y or both, and the loop ends exactly at b, which itself is not added. That lets joined
  // segments share a corner without drawing it twice, which matters for exclusive-or pens.
  int dx = std::abs(b.X - a.X), dy = -std::abs(b.Y - a.Y);
  int sx = a.X < b.X ? 1 : -1, sy = a.Y < b.Y ? 1 : -1;
  int err = dx + dy, x = a.X, y = a.Y;
  while (!(x == b.X && y == b.Y)) {
    bool draw = true;
    if (!pat.empty()) {
      int total = 0;
      for (int v : pat) total += v;
      // Finds the segment that this step falls in; even segments are dashes and odd ones gaps. For
      // the pattern 18, 6 step 20 leaves 2 after the first segment, so it lies in the gap.
      int pos = step % total, seg = 0;
      while (pos >= pat[seg]) pos -= pat[seg++];
      draw = seg % 2 == 0;
    }
    (draw ? on : off).push_back(QPoint(x, y));
    ++step;
    int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x += sx; }
    if (e2 <= dx) { err += dx; y += sy; }
  }
  Plot(dc, on, lp.lopnColor, dc->P->S.Rop2);
  // The gaps of a styled line show the background colour in opaque mode. They are plain copies,
  // whatever raster operation the pen itself uses.
  if (dc->P->S.BkMode == OPAQUE) Plot(dc, off, dc->P->S.BkColor, R2_COPYPEN);
}

Integer PenWidthDev(HDC dc) {
  // Widths of 0 and 1 mean one device pixel at any scale. Larger widths follow the horizontal
  // scale, so 3 at a factor of 2 is 6 pixels, and never shrink below 1.
  Integer w = CurPen(dc).lopnWidth.X;
  if (w <= 1) return 1;
  return std::max(1, static_cast<Integer>(std::lround(w * std::abs(ScaleX(dc->P->S)))));
}

// A thin line on a printer context as one line segment (styled pens as dash patterns): plotting it
// pixel by pixel would make every pixel a path piece of the job's PDF.
void DrawThinPrinterLine(HDC dc, TPoint a, TPoint b) {
  const TLogPen& lp = CurPen(dc);
  QPainter* p = Begin(dc);
  if (!p || lp.lopnStyle == PS_NULL || (a.X == b.X && a.Y == b.Y)) return;
  static const QList<qreal> patterns[] = {{}, {18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
  const bool styled = lp.lopnStyle >= PS_DASH && lp.lopnStyle <= PS_DASHDOTDOT;
  QPen pen(QC(lp.lopnColor), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  // The end pixel is not drawn, as on other contexts: the segment stops one pixel short.
  const double len = std::hypot(double(b.X - a.X), double(b.Y - a.Y));
  const QPointF from(a.X + 0.5, a.Y + 0.5);
  const QPointF to(from.x() + (b.X - a.X) * (len - 1) / len, from.y() + (b.Y - a.Y) * (len - 1) / len);
  if (styled && dc->P->S.BkMode == OPAQUE) {
    // A full line in the background colour goes under the dashes, so the gaps come out filled as
    // they do in DrawThinLine.
    p->setPen(QPen(QC(dc->P->S.BkColor), 1, Qt::SolidLine, Qt::FlatCap));
    p->drawLine(from, to);
  }
  if (styled) pen.setDashPattern(patterns[lp.lopnStyle]);
  p->setPen(pen);
  p->drawLine(from, to);
}

void DrawLineDev(HDC dc, TPoint a, TPoint b) {
  // Chooses how a device line is drawn. Thin lines go pixel by pixel, except on a printer without
  // an image and with a plain copying pen, where one vector segment is used. Wide lines go to Qt
  // and are solid whatever the pen style says, since dash styles apply to pens of width 1.
  if (PenWidthDev(dc) <= 1) {
    if (dc->P->Technology == DT_RASPRINTER && !dc->P->Image && dc->P->S.Rop2 == R2_COPYPEN)
      DrawThinPrinterLine(dc, a, b);
    else
      DrawThinLine(dc, a, b);
    return;
  }
  QPainter* p = Begin(dc);
  if (!p || CurPen(dc).lopnStyle == PS_NULL) return;
  p->setPen(QPen(QC(CurPen(dc).lopnColor), PenWidthDev(dc), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p->drawLine(QPoint(a.X, a.Y), QPoint(b.X, b.Y));
}

QPen ShapePen(HDC dc) {
  const TLogPen& lp = CurPen(dc);
  if (lp.lopnStyle == PS_NULL) return Qt::NoPen;
  static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                        Qt::DashDotDotLine, Qt::NoPen, Qt::SolidLine};
  // The table is indexed by pen style, and anything above 6 is treated as 6, which draws solid.
  QPen pen(QC(lp.lopnColor), PenWidthDev(dc), styles[std::min<DWORD>(lp.lopnStyle, 6)]);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

// An outlined shape through QPainter over the device rectangle that loses its right/bottom pixel.
template <class F>
bool Shape(HDC dc, const TRect& logical, F draw) {
  // Common path of ellipses, rounded rectangles and arcs: map, record, set pen and brush, then let
  // the callback draw. It reports success without a painter too, because recording is a complete
  // result in that case.
  TRect r = DevRect(dc->P->S, logical);
  Record(dc, TDrawRecord::drShape, r, CurBrush(dc).lbStyle == BS_NULL ? 0 : CurBrush(dc).lbColor);
  QPainter* p = Begin(dc);
  if (!p) return true;
  p->setPen(ShapePen(dc));
  p->setBrush(MakeBrush(dc, dc->P->S.Brush));
  // Without smoothing, Qt draws the outline of a rectangle of width w over w + 1 pixels. Taking
  // one off makes a shape 10 pixels wide cover exactly 10; the max keeps an empty rectangle from
  // turning negative.
  QRect q(r.Left, r.Top, std::max(0, r.Width() - 1), std::max(0, r.Height() - 1));
  draw(p, q);
  return true;
}

}  // namespace

// ---- Public: DCs and objects ----------------------------------------------------------------------

HDC CreateRecordingDc(TDcRecorder* Recorder, Integer Width, Integer Height) {
  // A DC with no painter and no image: drawing calls end up as records and nothing else. The size
  // serves the clip functions and GetDeviceCaps. The recorder is not owned and must stay alive
  // while the DC draws.
  HDC dc = NewDc();
  dc->Recorder = Recorder;
  dc->P->Width = Width;
  dc->P->Height = Height;
  return dc;
}

HDC CreateDcOnPainter(QPainter* Painter, QImage* Image) {
  HDC dc = NewDc();
  // The painter stays the caller's, who must keep it active while the DC is used and end it
  // afterwards. Image may be null; if given, raster operations and pixel reads work on it
  // directly, so it has to be the surface the painter draws on.
  dc->P->Painter = Painter;
  dc->P->Image = Image;
  if (Painter && Painter->device()) {
    dc->P->Width = Painter->device()->width();
    dc->P->Height = Painter->device()->height();
  }
  return dc;
}

// The DC opens its own painter on the image and holds it until DeleteDC, so no other painter can
// be active on the image meanwhile. The image itself is not owned.
HDC CreateDcOnImage(QImage* Image) {
  HDC dc = NewDc();
  dc->P->AttachImage(Image);
  return dc;
}

QImage* DcImage(HDC DC) { return DC ? DC->P->Image : nullptr; }

// Replaces the size taken from the paint device and sets what GetDeviceCaps reports. DT_RASPRINTER
// here also switches thin lines to vector segments in DrawLineDev.
void SetDcDevice(HDC DC, Integer Technology, Integer LogPixels, Integer Width, Integer Height) {
  if (!DC) return;
  DC->P->Technology = Technology;
  DC->P->LogPixels = LogPixels;
  DC->P->Width = Width;
  DC->P->Height = Height;
}

HDC CreateCompatibleDC(HDC) {
  HDC dc = NewDc();
  dc->P->Memory = true;
  // A new memory DC needs something to draw on before a real bitmap is selected, and SelectObject
  // needs an old handle to return. DefaultBitmap remembers this placeholder separately so that
  // DeleteDC can free it whatever is selected by then.
  dc->P->DefaultBitmap = CreateBitmap(1, 1, 1, 1, nullptr);
  dc->P->Bitmap = dc->P->DefaultBitmap;
  dc->P->AttachImage(&dc->P->Bitmap->P->Image());
  return dc;
}

bool DeleteDC(HDC DC) {
  if (!DC) return false;
  // The painter is closed first because it may still be open on the bitmap freed below. Mapping,
  // clip and saved states go with the DC; a bitmap that the caller selected is left to the caller.
  DC->P->AttachImage(nullptr);
  HBITMAP def = DC->P->DefaultBitmap;
  delete DC;
  if (def) {
    // DeleteObject skips objects marked as stock, so the mark is cleared to make sure that the
    // placeholder is really freed.
    def->Stock = false;
    DeleteObject(def);
  }
  return true;
}

HGDIOBJ GetStockObject(Integer Index) { return StockObjects(Index); }

// Replaces the object of the same kind and returns the previous one, which the caller should
// select back before deleting its own. A null object changes nothing and returns null, which keeps
// the handles in the state valid.
HGDIOBJ SelectObject(HDC DC, HGDIOBJ Obj) {
  if (!DC || !Obj) return nullptr;
  DcState& s = DC->P->S;
  HGDIOBJ old = nullptr;
  switch (Obj->Kind) {
    case GdiObject::gkFont: old = s.Font; s.Font = Obj; break;
    case GdiObject::gkPen: old = s.Pen; s.Pen = Obj; break;
    case GdiObject::gkBrush: old = s.Brush; s.Brush = Obj; break;
    case GdiObject::gkBitmap:
      // Drawing surfaces can be exchanged on memory DCs alone. The DC then keeps a pointer to the
      // bitmap's image and an open painter on it, so the bitmap must not be deleted while it is
      // selected.
      if (!DC->P->Memory) return nullptr;
      old = DC->P->Bitmap;
      DC->P->Bitmap = Obj;
      DC->P->AttachImage(&Obj->P->Image());
      break;
    case GdiObject::gkPalette: return Obj;
  }
  return old;
}

// True for a stock object although it stays in place, because callers commonly delete whatever
// SelectObject handed back to them.
bool DeleteObject(HGDIOBJ Obj) {
  if (!Obj) return false;
  if (Obj->Stock) return true;
  delete Obj;
  return true;
}

namespace {
void Put32(Byte*& p, Integer v) {
  PutLE(p, static_cast<DWORD>(v), 4);
  p += 4;
}
}  // namespace

// Writes the object in the packed little-endian layout of the Windows structures, field by field,
// so the result does not depend on how the compiler lays out the C++ types. Without a buffer it
// returns the size needed; with one it copies at most Size bytes and returns how many were copied.
Integer GetObject(HGDIOBJ Obj, Integer Size, void* Buffer) {
  if (!Obj) return 0;
  Byte tmp[60] = {};
  Byte* p = tmp;
  Integer need = 0;
  switch (Obj->Kind) {
    case GdiObject::gkFont: {
      const TLogFont& f = Obj->Font;
      for (Integer v : {f.lfHeight, f.lfWidth, f.lfEscapement, f.lfOrientation, f.lfWeight}) Put32(p, v);
      for (Byte b : {f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet, f.lfOutPrecision,
                     f.lfClipPrecision, f.lfQuality, f.lfPitchAndFamily})
        *p++ = b;
      // Five 4-byte numbers and eight single bytes come to 28, and the 32 bytes of the face name
      // fill the temporary buffer to exactly 60.
      std::memcpy(p, f.lfFaceName, LF_FACESIZE);
      need = 60;
      break;
    }
    case GdiObject::gkPen:
      Put32(p, static_cast<Integer>(Obj->Pen.lopnStyle));
      Put32(p, Obj->Pen.lopnWidth.X);
      Put32(p, Obj->Pen.lopnWidth.Y);
      Put32(p, static_cast<Integer>(Obj->Pen.lopnColor));
      need = 16;
      break;
    case GdiObject::gkBrush:
      Put32(p, static_cast<Integer>(Obj->Brush.lbStyle));
      Put32(p, static_cast<Integer>(Obj->Brush.lbColor));
      Put32(p, Obj->Brush.lbHatch);
      need = 12;
      break;
    case GdiObject::gkBitmap: {
      // BITMAP: type, width, height, width bytes, planes (u16), bits (u16), bits pointer (0).
      Put32(p, 0);
      Put32(p, Obj->BitmapWidth);
      Put32(p, Obj->BitmapHeight);
      // Bytes per row, rounded up to a whole 16-bit word. A row 10 pixels wide at 1 bit takes (10
      // + 15) / 16 = 1 word, so 2 bytes; 3 pixels at 24 bits need 72 bits and take 5 words, so 10
      // bytes.
      Put32(p, ((Obj->BitmapWidth * Obj->BitmapBits + 15) / 16) * 2);
      *p++ = 1; *p++ = 0;
      *p++ = static_cast<Byte>(Obj->BitmapBits); *p++ = 0;
      Put32(p, 0);
      need = 24;
      break;
    }
    case GdiObject::gkPalette: return 0;
  }
  if (!Buffer) return need;
  Integer n = std::min(Size, need);
  if (n <= 0) return 0;
  std::memcpy(Buffer, tmp, static_cast<size_t>(n));
  return n;
}

HFONT CreateFontIndirect(const TLogFont& lf) {
  auto* o = new GdiObject(GdiObject::gkFont);
  o->Font = lf;
  return o;
}

// The width is in logical units and is scaled at drawing time by PenWidthDev. A TLogPen holds it
// as a point, of which X alone counts.
HPEN CreatePen(Integer Style, Integer Width, COLORREF Color) {
  TLogPen lp;
  lp.lopnStyle = static_cast<DWORD>(Style);
  lp.lopnWidth = {Width, 0};
  lp.lopnColor = Color;
  return CreatePenIndirect(lp);
}

HPEN CreatePenIndirect(const TLogPen& lp) {
  auto* o = new GdiObject(GdiObject::gkPen);
  o->Pen = lp;
  return o;
}

HBRUSH CreateSolidBrush(COLORREF Color) {
  TLogBrush lb;
  lb.lbColor = Color;
  return CreateBrushIndirect(lb);
}

HBRUSH CreateHatchBrush(Integer Hatch, COLORREF Color) {
  TLogBrush lb;
  lb.lbStyle = BS_HATCHED;
  lb.lbColor = Color;
  lb.lbHatch = Hatch;
  return CreateBrushIndirect(lb);
}

HBRUSH CreateBrushIndirect(const TLogBrush& lb) {
  auto* o = new GdiObject(GdiObject::gkBrush);
  o->Brush = lb;
  return o;
}

HBITMAP CreateBitmap(Integer Width, Integer Height, Integer, Integer BitCount, const void* Data) {
  auto* o = new GdiObject(GdiObject::gkBitmap);
  o->P = std::make_unique<GdiObject::Impl>();
  o->BitmapWidth = std::max(0, Width);
  o->BitmapHeight = std::max(0, Height);
  // The depth is remembered for GetObject, but the pixels are stored as 32-bit RGB whatever it is.
  // A width or height of zero or less gives an object without pixels.
  o->BitmapBits = BitCount;
  if (Width > 0 && Height > 0) {
    o->P->Own = QImage(Width, Height, QImage::Format_RGB32);
    o->P->Own.fill(Qt::black);
  }
  if (BitCount == 1 && Data) {
    const Byte* bits = static_cast<const Byte*>(Data);
    // Rows of 1-bit data are padded to 16-bit words: a width of 8 takes 2 bytes per row and a
    // width of 17 takes 4. The caller's data must hold Height such rows, since the function is
    // told no length.
    Integer stride = ((Width + 15) / 16) * 2;
    for (Integer y = 0; y < Height; ++y)
      for (Integer x = 0; x < Width; ++x) {
        bool one = (bits[y * stride + x / 8] >> (7 - x % 8)) & 1;
        o->P->Own.setPixel(x, y, one ? 0xFFFFFFFF : 0xFF000000);
        // The top left 8 x 8 bits are also kept in packed form, because that is what
        // CreatePatternBrush copies.
        if (y < 8 && x < 8 && one) o->Pattern[y] |= static_cast<Byte>(0x80 >> x);
      }
  }
  return o;
}

HBITMAP CreateCompatibleBitmap(HDC, Integer Width, Integer Height) {
  HBITMAP b = CreateBitmap(Width, Height, 1, 24, nullptr);
  return b;
}

HBRUSH CreatePatternBrush(HBITMAP Bitmap) {
  auto* o = new GdiObject(GdiObject::gkBrush);
  o->Brush.lbStyle = BS_PATTERN;
  // The pattern is copied, so the bitmap may be deleted as soon as the brush exists. No colours
  // are stored; MakeBrush takes them from the DC at drawing time.
  if (Bitmap) std::memcpy(o->Pattern, Bitmap->Pattern, 8);
  return o;
}

HGDIOBJ GetCurrentObject(HDC DC, Integer Kind) {
  if (!DC) return nullptr;
  switch (Kind) {
    case OBJ_PEN: return DC->P->S.Pen;
    case OBJ_BRUSH: return DC->P->S.Brush;
    case OBJ_FONT: return DC->P->S.Font;
    case OBJ_BITMAP: return DC->P->Bitmap;
    default: return nullptr;
  }
}

// ---- Attributes -----------------------------------------------------------------------------------

#define DC_SETTER(Name, Type, Field)               \
  Type Name(HDC DC, Type Value) {                  \
    if (!DC) return static_cast<Type>(CLR_INVALID); \
    Type old = DC->P->S.Field;                     \
    DC->P->S.Field = Value;                        \
    return old;                                    \
  }

// Each setter returns the previous value so that the caller can restore it, or CLR_INVALID cast to
// the value's type when the DC is null. Values are stored unchecked, and they take effect at the
// next drawing call.
DC_SETTER(SetTextColor, COLORREF, TextColor)
DC_SETTER(SetBkColor, COLORREF, BkColor)
DC_SETTER(SetBkMode, Integer, BkMode)
DC_SETTER(SetTextAlign, Integer, TextAlign)
DC_SETTER(SetROP2, Integer, Rop2)
DC_SETTER(SetStretchBltMode, Integer, StretchMode)
DC_SETTER(SetMapMode, Integer, MapMode)
#undef DC_SETTER

COLORREF GetTextColor(HDC DC) { return DC ? DC->P->S.TextColor : static_cast<COLORREF>(CLR_INVALID); }
COLORREF GetBkColor(HDC DC) { return DC ? DC->P->S.BkColor : static_cast<COLORREF>(CLR_INVALID); }
Integer GetBkMode(HDC DC) { return DC ? DC->P->S.BkMode : 0; }
Integer GetTextAlign(HDC DC) { return DC ? DC->P->S.TextAlign : 0; }
Integer GetROP2(HDC DC) { return DC ? DC->P->S.Rop2 : 0; }
Integer GetMapMode(HDC DC) { return DC ? DC->P->S.MapMode : 0; }

// Copies the state by value, but fonts, pens and brushes inside it are pointers. An object that
// was selected at the time of the call must therefore stay alive until that level is restored or
// dropped.
Integer SaveDC(HDC DC) {
  if (!DC) return 0;
  DC->P->Stack.push_back(DC->P->S);
  return static_cast<Integer>(DC->P->Stack.size());
}

bool RestoreDC(HDC DC, Integer Saved) {
  if (!DC) return false;
  auto& st = DC->P->Stack;
  // A positive number names a level as returned by SaveDC, a negative one counts back from the
  // top. With three levels saved, -1 gives 3 + 1 - 1 = 3, the latest. Zero and levels that do not
  // exist fail without changing anything.
  Integer level = Saved < 0 ? static_cast<Integer>(st.size()) + 1 + Saved : Saved;
  if (level < 1 || level > static_cast<Integer>(st.size())) return false;
  DC->P->S = st[static_cast<size_t>(level - 1)];
  // The restored level is dropped together with those above it, so it cannot be restored twice.
  // Restoring level 2 of 3 leaves one.
  st.resize(static_cast<size_t>(level - 1));
  return true;
}

// ---- Coordinates ----------------------------------------------------------------------------------

bool SetWindowOrgEx(HDC DC, Integer X, Integer Y, TPoint* Old) {
  if (!DC) return false;
  if (Old) *Old = DC->P->S.WinOrg;
  DC->P->S.WinOrg = {X, Y};
  return true;
}
bool SetViewportOrgEx(HDC DC, Integer X, Integer Y, TPoint* Old) {
  if (!DC) return false;
  if (Old) *Old = DC->P->S.VpOrg;
  DC->P->S.VpOrg = {X, Y};
  return true;
}
bool GetWindowOrgEx(HDC DC, TPoint* P) {
  if (!DC || !P) return false;
  *P = DC->P->S.WinOrg;
  return true;
}
bool GetViewportOrgEx(HDC DC, TPoint* P) {
  if (!DC || !P) return false;
  *P = DC->P->S.VpOrg;
  return true;
}
bool OffsetWindowOrgEx(HDC DC, Integer DX, Integer DY, TPoint* Old) {
  if (!DC) return false;
  if (Old) *Old = DC->P->S.WinOrg;
  DC->P->S.WinOrg.X += DX;
  DC->P->S.WinOrg.Y += DY;
  return true;
}
bool SetWindowExtEx(HDC DC, Integer X, Integer Y, TSize* Old) {
  if (!DC) return false;
  if (Old) *Old = DC->P->S.WinExt;
  // Extents have no meaning in MM_TEXT, so the mapping mode has to be set before them or the call
  // is ignored. A zero is ignored as well, since ScaleX and ScaleY divide by this value. The
  // result is true in those cases too.
  if (DC->P->S.MapMode != MM_TEXT && X != 0 && Y != 0) DC->P->S.WinExt = {X, Y};
  return true;
}
bool SetViewportExtEx(HDC DC, Integer X, Integer Y, TSize* Old) {
  if (!DC) return false;
  if (Old) *Old = DC->P->S.VpExt;
  // Zero is refused because ToLog divides by the scale made from this extent. A negative value is
  // accepted and turns the axis round, as for a y axis that points up.
  if (DC->P->S.MapMode != MM_TEXT && X != 0 && Y != 0) DC->P->S.VpExt = {X, Y};
  return true;
}
bool LPtoDP(HDC DC, TPoint* Points, Integer Count) {
  if (!DC) return false;
  for (Integer i = 0; i < Count; ++i) Points[i] = ToDev(DC->P->S, Points[i].X, Points[i].Y);
  return true;
}
bool DPtoLP(HDC DC, TPoint* Points, Integer Count) {
  if (!DC) return false;
  for (Integer i = 0; i < Count; ++i) Points[i] = ToLog(DC->P->S, Points[i].X, Points[i].Y);
  return true;
}

// ---- Clipping -------------------------------------------------------------------------------------

namespace {
QRegion DeviceArea(HDC dc) {
  // Gives the clip functions a finite area to start from. A DC that was never told its size is
  // taken to be 1048576 units wide or high, far more than is normally drawn on.
  Integer w = dc->P->Width > 0 ? dc->P->Width : 1 << 20;
  Integer h = dc->P->Height > 0 ? dc->P->Height : 1 << 20;
  return QRegion(0, 0, w, h);
}
Integer RegionKind(const QRegion& r) {
  if (r.isEmpty()) return NULLREGION;
  return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
}  // namespace

Integer IntersectClipRect(HDC DC, Integer Left, Integer Top, Integer Right, Integer Bottom) {
  if (!DC) return RGN_ERROR;
  DcState& s = DC->P->S;
  // A clip can only shrink here: the first call starts from the whole device, later ones from what
  // is left. The rectangle is turned into device pixels at once, so changing the mapping
  // afterwards does not move the clip.
  QRegion cur = s.HasClip ? s.Clip : DeviceArea(DC);
  s.Clip = cur.intersected(QR(DevRect(s, {Left, Top, Right, Bottom})));
  s.HasClip = true;
  return RegionKind(s.Clip);
}

Integer ExcludeClipRect(HDC DC, Integer Left, Integer Top, Integer Right, Integer Bottom) {
  if (!DC) return RGN_ERROR;
  DcState& s = DC->P->S;
  QRegion cur = s.HasClip ? s.Clip : DeviceArea(DC);
  s.Clip = cur.subtracted(QR(DevRect(s, {Left, Top, Right, Bottom})));
  s.HasClip = true;
  return RegionKind(s.Clip);
}

Integer SelectClipRgn(HDC DC, HRGN Region) {
  if (!DC) return RGN_ERROR;
  // A null region takes the clip away and makes the whole device drawable again, which
  // IntersectClipRect cannot do.
  if (!Region) {
    DC->P->S.HasClip = false;
    DC->P->S.Clip = QRegion();
    return SIMPLEREGION;
  }
  return RGN_ERROR;
}

Integer GetClipBox(HDC DC, TRect* R) {
  if (!DC || !R) return RGN_ERROR;
  DcState& s = DC->P->S;
  QRegion area = s.HasClip ? s.Clip : DeviceArea(DC);
  QRect b = area.boundingRect();
  // The corner beyond the last pixel is computed from left and width, as QRect's right() would be
  // one short. Mapping back can swap the corners on a mirrored axis, so they are put in order
  // below.
  TPoint a = ToLog(s, b.left(), b.top()), c = ToLog(s, b.left() + b.width(), b.top() + b.height());
  *R = {std::min(a.X, c.X), std::min(a.Y, c.Y), std::max(a.X, c.X), std::max(a.Y, c.Y)};
  return RegionKind(area);
}

bool RectVisible(HDC DC, const TRect& R) {
  if (!DC) return false;
  DcState& s = DC->P->S;
  QRegion area = s.HasClip ? s.Clip : DeviceArea(DC);
  return area.intersects(QR(DevRect(s, R)));
}

// ---- Drawing --------------------------------------------------------------------------------------

bool MoveToEx(HDC DC, Integer X, Integer Y, TPoint* Old) {
  if (!DC) return false;
  if (Old) *Old = DC->P->S.Cur;
  DC->P->S.Cur = {X, Y};
  return true;
}

bool GetCurrentPositionEx(HDC DC, TPoint* P) {
  if (!DC || !P) return false;
  *P = DC->P->S.Cur;
  return true;
}

bool LineTo(HDC DC, Integer X, Integer Y) {
  if (!DC) return false;
  DcState& s = DC->P->S;
  // Both ends are mapped with the present state. The current position is kept in logical units, so
  // a change of mapping between two calls also moves the start of the next line.
  TPoint a = ToDev(s, s.Cur.X, s.Cur.Y), b = ToDev(s, X, Y);
  if (DC->Recorder) {
    // One is added on the far sides because Right and Bottom are exclusive. Without it a
    // horizontal or vertical line would be recorded as an empty rectangle.
    TRect r{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1, std::max(a.Y, b.Y) + 1};
    Record(DC, TDrawRecord::drLine, r, CurPen(DC).lopnColor);
  }
  DrawLineDev(DC, a, b);
  // The position moves to the full end point although that pixel was not drawn; the next segment
  // starts there and draws it.
  s.Cur = {X, Y};
  return true;
}

bool Polyline(HDC DC, const TPoint* Points, Integer Count) {
  if (!DC || Count < 2) return false;
  // LineTo moves the current position, while Polyline has to leave it as it was. Going through
  // LineTo also means that each segment gets a record of its own.
  TPoint saved = DC->P->S.Cur;
  MoveToEx(DC, Points[0].X, Points[0].Y, nullptr);
  for (Integer i = 1; i < Count; ++i) LineTo(DC, Points[i].X, Points[i].Y);
  DC->P->S.Cur = saved;
  return true;
}

bool Polygon(HDC DC, const TPoint* Points, Integer Count) {
  if (!DC || Count < 2) return false;
  QPolygon poly;
  // Starts inside out, so that the first point replaces all four sides.
  TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (Integer i = 0; i < Count; ++i) {
    TPoint d = ToDev(DC->P->S, Points[i].X, Points[i].Y);
    poly << QPoint(d.X, d.Y);
    box = {std::min(box.Left, d.X), std::min(box.Top, d.Y), std::max(box.Right, d.X + 1), std::max(box.Bottom, d.Y + 1)};
  }
  Record(DC, TDrawRecord::drShape, box, CurBrush(DC).lbStyle == BS_NULL ? 0 : CurBrush(DC).lbColor);
  if (QPainter* p = Begin(DC)) {
    // The interior is filled without a pen and the outline follows edge by edge, so that it obeys
    // the pen's dash pattern and raster operation in the same way as LineTo.
    p->setPen(Qt::NoPen);
    p->setBrush(MakeBrush(DC, DC->P->S.Brush));
    p->drawPolygon(poly);
  }
  TPoint saved = DC->P->S.Cur;
  for (Integer i = 0; i < Count; ++i) {
    TPoint a = ToDev(DC->P->S, Points[i].X, Points[i].Y);
    // The remainder joins the last point back to the first. As each edge leaves out its end pixel
    // and the next begins on it, corners are drawn once.
    TPoint b = ToDev(DC->P->S, Points[(i + 1) % Count].X, Points[(i + 1) % Count].Y);
    DrawLineDev(DC, a, b);
  }
  DC->P->S.Cur = saved;
  return true;
}

bool Rectangle(HDC DC, Integer Left, Integer Top, Integer Right, Integer Bottom) {
  if (!DC) return false;
  TRect r = DevRect(DC->P->S, {Left, Top, Right, Bottom});
  const TLogBrush& lb = CurBrush(DC);
  Record(DC, TDrawRecord::drShape, r, lb.lbStyle == BS_NULL ? 0 : lb.lbColor);
  if (!DC->P->Painter) return true;
  const TLogPen& lp = CurPen(DC);
  if (lp.lopnStyle == PS_NULL) {
    // With no outline the shape is one pixel smaller on the right and at the bottom, the usual GDI
    // result for a null pen.
    FillDevRect(DC, {r.Left, r.Top, r.Right - 1, r.Bottom - 1}, DC->P->S.Brush);
    return true;
  }
  Integer w = PenWidthDev(DC);
  // Just the area inside the border is filled, so the pen still meets the old pixels underneath
  // it. For a box from 0 to 10 and a pen of width 1, the fill covers pixels 1 to 8 and the border
  // lies on 0 and 9.
  FillDevRect(DC, {r.Left + w, r.Top + w, r.Right - w, r.Bottom - w}, DC->P->S.Brush);
  if (w == 1) {
    // The corners sit on the last pixels inside the rectangle, and the four lines run round in one
    // direction, so each starts on the pixel the one before left out.
    TPoint a{r.Left, r.Top}, b{r.Right - 1, r.Top}, c{r.Right - 1, r.Bottom - 1}, d{r.Left, r.Bottom - 1};
    DrawThinLine(DC, a, b);
    DrawThinLine(DC, b, c);
    DrawThinLine(DC, c, d);
    DrawThinLine(DC, d, a);
  } else if (QPainter* p = Begin(DC)) {
    QColor c = QC(lp.lopnColor);
    // A wide border is made of four bars that lie wholly inside the rectangle, whereas a line
    // drawn with a wide pen would spread to both sides of it.
    p->fillRect(QRect(r.Left, r.Top, r.Width(), w), c);
    p->fillRect(QRect(r.Left, r.Bottom - w, r.Width(), w), c);
    p->fillRect(QRect(r.Left, r.Top, w, r.Height()), c);
    p->fillRect(QRect(r.Right - w, r.Top, w, r.Height()), c);
  }
  return true;
}

bool RoundRect(HDC DC, Integer Left, Integer Top, Integer Right, Integer Bottom, Integer W, Integer H) {
  if (!DC) return false;
  double sx = std::abs(ScaleX(DC->P->S)), sy = std::abs(ScaleY(DC->P->S));
  return Shape(DC, {Left, Top, Right, Bottom}, [&](QPainter* p, const QRect& q) {
    // W and H are the full width and height of the corner ellipse, while Qt expects radii, hence
    // the halving. Absolute scales are used because a radius has no direction.
    p->drawRoundedRect(q, W * sx / 2.0, H * sy / 2.0);
  });
}

bool Ellipse(HDC DC, Integer Left, Integer Top, Integer Right, Integer Bottom) {
  if (!DC) return false;
  return Shape(DC, {Left, Top, Right, Bottom}, [](QPainter* p, const QRect& q) { p->drawEllipse(q); });
}

namespace {
// Start angle and counter-clockwise span (Qt's 1/16 degrees) from two radial points.
void ArcAngles(HDC dc, const TRect& box, Integer x1, Integer y1, Integer x2, Integer y2, int& start, int& span) {
  TRect r = DevRect(dc->P->S, box);
  // In doubles: the sums of extreme coordinates do not fit an Integer.
  double cx = (double(r.Left) + r.Right) / 2.0, cy = (double(r.Top) + r.Bottom) / 2.0;
  TPoint a = ToDev(dc->P->S, x1, y1), b = ToDev(dc->P->S, x2, y2);
  // Device y grows downwards but angles are counted with y upwards, so the vertical difference is
  // negated. A point straight above the centre gives 90 degrees, or 1440 in Qt's units.
  double a1 = std::atan2(-(double(a.Y) - cy), double(a.X) - cx) * 180.0 / M_PI;
  double a2 = std::atan2(-(double(b.Y) - cy), double(b.X) - cx) * 180.0 / M_PI;
  // The arc runs counter-clockwise from the first point to the second, so the span must be
  // positive. From 90 to 0 degrees the difference is -90 and becomes 270; two equal directions
  // become 360, the full ellipse.
  double sp = a2 - a1;
  while (sp <= 0) sp += 360.0;
  start = static_cast<int>(std::lround(a1 * 16));
  span = static_cast<int>(std::lround(sp * 16));
}
}  // namespace

bool Arc(HDC DC, Integer L, Integer T, Integer R, Integer B, Integer X1, Integer Y1, Integer X2, Integer Y2) {
  if (!DC) return false;
  int st, sp;
  ArcAngles(DC, {L, T, R, B}, X1, Y1, X2, Y2, st, sp);
  return Shape(DC, {L, T, R, B}, [&](QPainter* p, const QRect& q) { p->drawArc(q, st, sp); });
}

bool Chord(HDC DC, Integer L, Integer T, Integer R, Integer B, Integer X1, Integer Y1, Integer X2, Integer Y2) {
  if (!DC) return false;
  int st, sp;
  ArcAngles(DC, {L, T, R, B}, X1, Y1, X2, Y2, st, sp);
  return Shape(DC, {L, T, R, B}, [&](QPainter* p, const QRect& q) { p->drawChord(q, st, sp); });
}

bool Pie(HDC DC, Integer L, Integer T, Integer R, Integer B, Integer X1, Integer Y1, Integer X2, Integer Y2) {
  if (!DC) return false;
  int st, sp;
  ArcAngles(DC, {L, T, R, B}, X1, Y1, X2, Y2, st, sp);
  return Shape(DC, {L, T, R, B}, [&](QPainter* p, const QRect& q) { p->drawPie(q, st, sp); });
}

Integer FillRect(HDC DC, const TRect& R, HBRUSH Brush) {
  if (!DC || !Brush) return 0;
  TRect r = DevRect(DC->P->S, R);
  // The brush style travels in the record's flags, so a reader can tell a solid fill from a
  // hatched or hollow one.
  Record(DC, TDrawRecord::drFill, r, Brush->Brush.lbColor, static_cast<Integer>(Brush->Brush.lbStyle));
  FillDevRect(DC, r, Brush);
  return 1;
}

Integer FrameRect(HDC DC, const TRect& R, HBRUSH Brush) {
  if (!DC || !Brush) return 0;
  TRect r = DevRect(DC->P->S, R);
  if (r.IsEmpty()) return 1;
  Record(DC, TDrawRecord::drFrame, r, Brush->Brush.lbColor);
  // The frame is one device pixel thick at any scale and is drawn with the brush, not the pen. All
  // four bars lie inside the rectangle.
  FillDevRect(DC, {r.Left, r.Top, r.Right, r.Top + 1}, Brush);
  FillDevRect(DC, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, Brush);
  FillDevRect(DC, {r.Left, r.Top, r.Left + 1, r.Bottom}, Brush);
  FillDevRect(DC, {r.Right - 1, r.Top, r.Right, r.Bottom}, Brush);
  return 1;
}

bool InvertRect(HDC DC, const TRect& R) {
  if (!DC) return false;
  TRect r = DevRect(DC->P->S, R);
  std::vector<QPoint> pts;
  for (Integer y = r.Top; y < r.Bottom; ++y)
    for (Integer x = r.Left; x < r.Right; ++x) pts.push_back(QPoint(x, y));
  // The colour is not used by R2_NOT. Inverting the same rectangle a second time brings the old
  // pixels back.
  Plot(DC, pts, 0, R2_NOT);
  return true;
}

bool DrawFocusRect(HDC DC, const TRect& R) {
  if (!DC) return false;
  TRect r = DevRect(DC->P->S, R);
  Record(DC, TDrawRecord::drFocusRect, r, 0);
  if (r.IsEmpty()) return true;
  // Every other pixel of the outline, inverted: drawing the same rectangle again removes it.
  std::vector<QPoint> pts;
  auto add = [&](Integer x, Integer y) {
    // The choice depends on the sum of the device coordinates, not on the distance along the edge,
    // so the same rectangle picks the same pixels each time.
    if (((x + y) & 1) == 0) pts.push_back(QPoint(x, y));
  };
  for (Integer x = r.Left; x < r.Right; ++x) {
    add(x, r.Top);
    // In a rectangle one pixel high, top and bottom are the same row. Adding its points twice
    // would invert them twice and leave nothing to see; the test for the right column below does
    // the same for a width of one.
    if (r.Bottom - 1 > r.Top) add(x, r.Bottom - 1);
  }
  for (Integer y = r.Top + 1; y < r.Bottom - 1; ++y) {
    add(r.Left, y);
    if (r.Right - 1 > r.Left) add(r.Right - 1, y);
  }
  Plot(DC, pts, 0, R2_NOT);
  return true;
}

COLORREF SetPixel(HDC DC, Integer X, Integer Y, COLORREF Color) {
  if (!DC) return static_cast<COLORREF>(CLR_INVALID);
  TPoint d = ToDev(DC->P->S, X, Y);
  Plot(DC, {QPoint(d.X, d.Y)}, Color, R2_COPYPEN);
  // Returns the colour asked for without its top byte, even when the point lies outside the clip
  // or there is no painter.
  return Color & 0xFFFFFF;
}

COLORREF GetPixel(HDC DC, Integer X, Integer Y) {
  if (!DC) return static_cast<COLORREF>(CLR_INVALID);
  TPoint d = ToDev(DC->P->S, X, Y);
  // Outside the clip or the image, or without an image at all, there is no colour to report.
  if (!InClip(DC, d.X, d.Y)) return static_cast<COLORREF>(CLR_INVALID);
  return ReadPixel(DC->P->Image, d.X, d.Y);
}

// ---- Raster operations ----------------------------------------------------------------------------

DWORD ApplyRop3(DWORD Rop, DWORD Pattern, DWORD Source, DWORD Dest) {
  // Bits 16 to 23 are a truth table with one bit for each combination of pattern, source and
  // destination, numbered 4, 2 and 1. For SRCCOPY the byte is 0xCC, so entries 2, 3, 6 and 7 are
  // set, the four with a source bit of 1, and the result is the source. All bits of the colour are
  // handled at once.
  Byte table = static_cast<Byte>(Rop >> 16);
  DWORD result = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((table >> i) & 1)) continue;
    DWORD p = (i & 4) ? Pattern : ~Pattern;
    DWORD s = (i & 2) ? Source : ~Source;
    DWORD d = (i & 1) ? Dest : ~Dest;
    // The inverted terms also set bits above the 24 colour bits, so the caller has to mask the
    // result, as Blend does.
    result |= p & s & d;
  }
  return result;
}

DWORD ApplyRop2(Integer Rop2, DWORD Pen, DWORD Dest) {
  if (Rop2 < 1 || Rop2 > 16) return Dest;
  // The same truth table method with two inputs; the codes start at 1, so one is taken off.
  // R2_COPYPEN is 13, which gives 1100 in binary, the pen itself. R2_XORPEN is 7, which gives
  // 0110, true where pen and destination differ.
  Integer table = Rop2 - 1;
  DWORD result = 0;
  for (int i = 0; i < 4; ++i) {
    if (!((table >> i) & 1)) continue;
    DWORD p = (i & 2) ? Pen : ~Pen;
    DWORD d = (i & 1) ? Dest : ~Dest;
    result |= p & d;
  }
  return result & 0xFFFFFF;
}

namespace {

bool RopUsesSource(DWORD rop) {
  Byte t = static_cast<Byte>(rop >> 16);
  // Compares the half of the table where the source bit is 1 with the half where it is 0. If they
  // are equal the source has no influence: 0xF0 for PATCOPY gives 0x30 on both sides, while 0xCC
  // for SRCCOPY gives 0x33 and 0.
  return ((t >> 2) & 0x33) != (t & 0x33);
}

// The part of a device rectangle that can show: inside the device and the clip area. Drawing
// works on this part only, so a huge destination (a damaged file, an extreme zoom) costs no more
// than the device it lands on.
TRect VisiblePart(HDC dc, const TRect& r) {
  if (r.IsEmpty()) return {};
  const Dc::Impl& d = *dc->P;
  QRect vis = QR(r);
  if (d.Width > 0 && d.Height > 0) {
    vis = vis.intersected(QRect(0, 0, d.Width, d.Height));
  } else if (d.Painter && d.Painter->device()) {
    vis = vis.intersected(QRect(0, 0, d.Painter->device()->width(), d.Painter->device()->height()));
  }
  // The bounding box is enough here, since it just limits the work. The exact shape of the clip is
  // applied later by the painter that Begin sets up.
  if (d.S.HasClip) vis = vis.intersected(d.S.Clip.boundingRect());
  if (vis.isEmpty()) return {};
  return {vis.left(), vis.top(), vis.left() + vis.width(), vis.top() + vis.height()};
}

// The pixels of Src stretched (nearest pixel, optionally mirrored) over the device rectangle Dst,
// made only for the part Vis of it.
QImage ScaledPart(const QImage& Src, const TRect& Dst, const TRect& Vis, bool MirrorX, bool MirrorY) {
  const int64_t dw = Dst.Width(), dh = Dst.Height();
  if (!MirrorX && !MirrorY && Src.width() == dw && Src.height() == dh)
    return (Vis.Left == Dst.Left && Vis.Top == Dst.Top && Vis.Right == Dst.Right && Vis.Bottom == Dst.Bottom)
               ? Src
               : Src.copy(Vis.Left - Dst.Left, Vis.Top - Dst.Top, Vis.Width(), Vis.Height());
  // Brings the source to 32 bits per pixel, keeping an alpha channel if there is one, so that the
  // rows below can be read and written as QRgb.
  QImage s = Src.convertToFormat(Src.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  QImage out(Vis.Width(), Vis.Height(), s.format());
  if (s.isNull() || out.isNull()) return out;
  const int64_t sw = s.width(), sh = s.height();
  // Each destination pixel takes the source pixel under its centre.
  auto sourceIndex = [](int64_t u, int64_t dstLen, int64_t srcLen, bool mirror) {
    if (mirror) u = dstLen - 1 - u;
    // Works in half pixels to hit the centre without fractions. Two source pixels over four gives
    // (2u + 1) * 2 / 8, so 0, 0, 1, 1; four over two gives 1 and 3. 64-bit numbers keep the
    // product from overflowing for very wide destinations.
    int64_t i = ((2 * u + 1) * srcLen) / (2 * dstLen);
    return static_cast<int>(std::clamp<int64_t>(i, 0, srcLen - 1));
  };
  std::vector<int> xs(static_cast<size_t>(out.width()));
  // Columns are looked up once and reused for each row. Positions count from the left of the whole
  // destination, not of the visible part, so clipping never shifts which source pixel is shown.
  for (int x = 0; x < out.width(); ++x) xs[static_cast<size_t>(x)] = sourceIndex(Vis.Left - Dst.Left + x, dw, sw, MirrorX);
  for (int y = 0; y < out.height(); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(s.constScanLine(sourceIndex(Vis.Top - Dst.Top + y, dh, sh, MirrorY)));
    auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) to[x] = from[xs[static_cast<size_t>(x)]];
  }
  return out;
}

// Combines Src (already scaled to the destination size; may be null) into the device rectangle.
void Blend(HDC dc, const TRect& dst, const QImage* src, DWORD rop, const COLORREF* transparent = nullptr) {
  if (dst.IsEmpty()) return;
  // Images with alpha or with a transparent colour go through Qt's normal source-over drawing,
  // which keeps the destination where the source is clear. This applies to SRCCOPY alone.
  if (src && rop == SRCCOPY && (src->hasAlphaChannel() || transparent)) {
    QImage a = src->convertToFormat(QImage::Format_ARGB32);
    if (transparent) {
      QRgb key = QC(*transparent).rgb();
      for (int y = 0; y < a.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(a.scanLine(y));
        for (int x = 0; x < a.width(); ++x)
          if ((row[x] | 0xFF000000u) == key) row[x] = 0;
      }
    }
    if (QPainter* p = Begin(dc)) p->drawImage(QPoint(dst.Left, dst.Top), a);
    return;
  }
  Dc::Impl& d = *dc->P;
  HBRUSH b = d.S.Brush;
  QImage pat;
  bool patSolid = b && b->Brush.lbStyle == BS_SOLID;
  if (b && !patSolid && b->Brush.lbStyle != BS_NULL) {
    pat = QImage(dst.Width(), dst.Height(), QImage::Format_RGB32);
    QPainter pp(&pat);
    // Shifts the pattern so that it stays anchored at the device origin although this image begins
    // at the corner of the destination. It then lines up with areas filled by FillDevRect.
    pp.setBrushOrigin(-dst.Left, -dst.Top);
    pp.fillRect(pat.rect(), MakeBrush(dc, b));
  }
  if (d.Image && src && rop == SRCCOPY) {
    // A plain copy needs no per-pixel raster operation: the source replaces the destination.
    if (QPainter* p = Begin(dc)) {
      p->setCompositionMode(QPainter::CompositionMode_Source);
      p->drawImage(QPoint(dst.Left, dst.Top), src->convertToFormat(QImage::Format_RGB32));
    }
    return;
  }
  if (d.Image) {
    // Works on a copy of the destination and writes it back through the painter, which applies the
    // clip. A missing source or a hollow brush counts as black in the operation.
    QImage region = d.Image->copy(QR(dst)).convertToFormat(QImage::Format_RGB32);
    QImage s32 = src ? src->convertToFormat(QImage::Format_RGB32) : QImage();
    for (int y = 0; y < region.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(region.scanLine(y));
      for (int x = 0; x < region.width(); ++x) {
        DWORD P = patSolid ? (b->Brush.lbColor & 0xFFFFFF)
                           : (pat.isNull() ? 0 : ColorRefFromQRgb(pat.pixel(x, y)));
        DWORD S = (!s32.isNull() && x < s32.width() && y < s32.height()) ? ColorRefFromQRgb(s32.pixel(x, y)) : 0;
        DWORD D = ColorRefFromQRgb(row[x]);
        DWORD R = ApplyRop3(rop, P, S, D) & 0xFFFFFF;
        row[x] = QC(R).rgb();
      }
    }
    if (QPainter* p = Begin(dc)) {
      p->setCompositionMode(QPainter::CompositionMode_Source);
      p->drawImage(QPoint(dst.Left, dst.Top), region);
    }
    return;
  }
  QPainter* p = Begin(dc);
  if (!p) return;
  // Without readable pixels the operation is handed to the painter as a composition mode, which
  // the paint device must support. Blits without a source then fill with black, white or the
  // selected brush.
  switch (rop) {
    case SRCPAINT: p->setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case SRCAND: p->setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case SRCINVERT: p->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case NOTSRCCOPY: p->setCompositionMode(QPainter::RasterOp_NotSource); break;
    case SRCERASE: p->setCompositionMode(QPainter::RasterOp_SourceAndNotDestination); break;
    case NOTSRCERASE: p->setCompositionMode(QPainter::RasterOp_NotSourceOrDestination); break;
    case MERGEPAINT: p->setCompositionMode(QPainter::RasterOp_NotSourceOrDestination); break;
    default: p->setCompositionMode(QPainter::CompositionMode_Source); break;
  }
  if (src) {
    p->drawImage(QPoint(dst.Left, dst.Top), *src);
  } else if (rop == BLACKNESS) {
    p->fillRect(QR(dst), Qt::black);
  } else if (rop == WHITENESS) {
    p->fillRect(QR(dst), Qt::white);
  } else {
    p->fillRect(QR(dst), MakeBrush(dc, b));
  }
}

// A plain copy at one size between 32-bit images, into a destination clipped to one rectangle at
// most: the rows are moved straight from the source (a copy within one image, as a scroll makes,
// included), without the intermediate images of the general path. False when the copy is not such
// a copy and the general path must run.
bool CopyPlainPixels(HDC Dest, const TRect& Dst, const TRect& Vis, HDC Src, const TRect& SrcRect, Integer W, Integer H,
                     Integer SW, Integer SH, DWORD Rop) {
  QImage* to = Dest->P->Image;
  const QImage* from = Src->P->Image;
  // Negative sizes would mean mirroring, which plain row copies cannot do. The sizes are compared
  // again below in device pixels, since the two DCs may have different scales.
  if (Rop != SRCCOPY || W <= 0 || H <= 0 || SW <= 0 || SH <= 0 || !to || !from) return false;
  if (SrcRect.Width() != Dst.Width() || SrcRect.Height() != Dst.Height()) return false;
  // Writing to an image that shares its pixels makes Qt give it a new buffer first, while the
  // painter open on it may go on using the old one. A shared destination is therefore left to the
  // general path.
  if (to->format() != QImage::Format_RGB32 || from->format() != QImage::Format_RGB32 || !to->isDetached()) return false;
  // The visible part is cut to the clip's bounding box alone. With several rectangles, rows copied
  // straight would cover pixels between them that the clip protects.
  if (Dest->P->S.HasClip && Dest->P->S.Clip.rectCount() > 1) return false;
  // Moves the visible part back into the source. If the destination starts at 100 and is visible
  // from 120, the copy starts 20 pixels into the source rectangle.
  const QRect part(SrcRect.Left + Vis.Left - Dst.Left, SrcRect.Top + Vis.Top - Dst.Top, Vis.Width(), Vis.Height());
  if (!from->rect().contains(part) || !to->rect().contains(QR(Vis))) return false;
  MovePixels32(*to, QPoint(Vis.Left, Vis.Top), *from, part);
  return true;
}

}  // namespace

void MovePixels32(QImage& Dst, QPoint At, const QImage& Src, const QRect& From) {
  if (From.isEmpty()) return;
  const bool same = &Src == &Dst;
  uchar* to = Dst.bits();
  // For one image the writable pointer is used for both sides: bits() may just have moved the
  // pixels to a new buffer, and source and destination have to mean the same one.
  const uchar* from = same ? to : Src.constBits();
  const qsizetype toLine = Dst.bytesPerLine(), fromLine = Src.bytesPerLine();
  // Four bytes per pixel is assumed, and positions are not checked against either image, so the
  // caller must make sure that both areas lie inside, as CopyPlainPixels does.
  const size_t bytes = static_cast<size_t>(From.width()) * 4;
  // Within one image, rows moving down are copied from the bottom up so none is overwritten before
  // it is read; memmove takes care of the overlap inside a row.
  const bool bottomUp = same && At.y() > From.top();
  for (int i = 0; i < From.height(); ++i) {
    const int y = bottomUp ? From.height() - 1 - i : i;
    std::memmove(to + (At.y() + y) * toLine + At.x() * 4, from + (From.top() + y) * fromLine + From.left() * 4, bytes);
  }
}

bool PatBlt(HDC DC, Integer X, Integer Y, Integer W, Integer H, DWORD Rop) {
  if (!DC) return false;
  TRect r = DevRect(DC->P->S, Bounds(X, Y, W, H));
  Record(DC, TDrawRecord::drBlt, r, CurBrush(DC).lbColor, static_cast<Integer>(Rop));
  Blend(DC, VisiblePart(DC, r), nullptr, Rop);
  return true;
}

bool StretchBlt(HDC Dest, Integer X, Integer Y, Integer W, Integer H, HDC Src, Integer SX, Integer SY,
                Integer SW, Integer SH, DWORD Rop) {
  if (!Dest) return false;
  TRect dst = DevRect(Dest->P->S, Bounds(X, Y, W, H));
  Record(Dest, TDrawRecord::drBlt, dst, 0, static_cast<Integer>(Rop));
  if (!Dest->P->Painter || dst.IsEmpty()) return true;
  // An operation that ignores the source works with a null source DC. This has to be settled
  // before the check below, which fails for a source without an image.
  if (!RopUsesSource(Rop)) {
    Blend(Dest, dst, nullptr, Rop);
    return true;
  }
  if (!Src || !Src->P->Image) return false;
  TRect sr = DevRect(Src->P->S, Bounds(SX, SY, SW, SH));
  TRect vis = VisiblePart(Dest, dst);
  if (vis.IsEmpty()) return true;
  // The quick path is tried first and turns down whatever it cannot copy exactly. What follows
  // handles scaling, mirroring, other formats and other operations.
  if (CopyPlainPixels(Dest, dst, vis, Src, sr, W, H, SW, SH, Rop)) return true;
  QImage source = Src->P->Image->copy(QR(sr));
  // Mirrored blits (negative extents) flip the source.
  bool fx = (W < 0) != (SW < 0), fy = (H < 0) != (SH < 0);
  QImage piece = ScaledPart(source, dst, vis, fx, fy);
  Blend(Dest, vis, &piece, Rop);
  return true;
}

void DrawQImage(HDC DC, const TRect& Dest, const QImage& Src, DWORD Rop, const COLORREF* Transparent) {
  if (!DC) return;
  TRect dst = DevRect(DC->P->S, Dest);
  Record(DC, TDrawRecord::drBlt, dst, 0, static_cast<Integer>(Rop));
  if (!DC->P->Painter || dst.IsEmpty() || Src.isNull()) return;
  // Only the visible part is scaled, so a small image stretched far beyond the device costs no
  // more than the pixels that show.
  TRect vis = VisiblePart(DC, dst);
  if (vis.IsEmpty()) return;
  QImage piece = ScaledPart(Src, dst, vis, false, false);
  Blend(DC, vis, &piece, Rop, Transparent);
}

bool BitBlt(HDC Dest, Integer X, Integer Y, Integer W, Integer H, HDC Src, Integer SX, Integer SY, DWORD Rop) {
  // The source has the same logical size as the destination. Each DC maps it with its own scale,
  // so the pixels may still be stretched when the two scales differ.
  return StretchBlt(Dest, X, Y, W, H, Src, SX, SY, W, H, Rop);
}

// ---- Text -----------------------------------------------------------------------------------------

namespace {

TLogFont DeviceFont(HDC dc) {
  TLogFont lf = CurFont(dc);
  double sy = std::abs(ScaleY(dc->P->S));
  // Glyphs are painted with the identity transform, so the scale has to go into the font itself.
  // The sign is kept: -11 at a factor of 2 becomes -22.
  if (sy != 1.0) lf.lfHeight = static_cast<Integer>(std::lround(lf.lfHeight * sy));
  return lf;
}

void RecordText(HDC dc, const TRect& devRect, const std::string& text, Integer flags) {
  if (!dc->Recorder) return;
  Record(dc, TDrawRecord::drText, devRect, 0, flags);
  // Record has just appended an entry, so the last one is the text record; its font fields are
  // filled in here. Sizes are those of the logical font, before scaling, and Color carries the
  // background colour.
  TDrawRecord& r = dc->Recorder->Records.back();
  const TLogFont& lf = CurFont(dc);
  r.Text = text;
  r.Color = dc->P->S.BkColor;
  r.FontName = LogFontFaceName(lf);
  r.FontHeight = lf.lfHeight;
  r.FontWeight = lf.lfWeight;
  r.Italic = lf.lfItalic != 0;
  r.Underline = lf.lfUnderline != 0;
  r.StrikeOut = lf.lfStrikeOut != 0;
}

// Draws one run of text with its top-left cell corner at device (x, y); underlines character
// UnderlineAt (0-based) when >= 0. Clip is an extra device clip rectangle when non-null.
void PaintText(HDC dc, Integer x, Integer y, const std::string& text, const TRect* clip, Integer underlineAt = -1) {
  QPainter* p = Begin(dc);
  if (!p || text.empty()) return;
  TLogFont lf = DeviceFont(dc);
  const std::shared_ptr<const TQtFont> q = QtFontOf(lf);
  p->setFont(q->Font);
  p->setPen(QC(dc->P->S.TextColor));
  // Set before the rotation below, so the clip rectangle stays upright in device pixels. Without a
  // DC clip, Begin has turned clipping off and this rectangle becomes the whole clip.
  if (clip) p->setClipRect(QR(*clip), dc->P->S.HasClip ? Qt::IntersectClip : Qt::ReplaceClip);
  const QFontMetrics& fm = q->Metrics;
  double angle = lf.lfEscapement / 10.0;
  if (angle != 0) {
    p->translate(x, y);
    // Escapement is in tenths of a degree counter-clockwise, while Qt turns clockwise for positive
    // angles. The value 900 becomes a rotation of -90 about the top left corner of the text.
    p->rotate(-angle);
    p->translate(-x, -y);
  }
  QString qs = QStringFromCp1252(text);
  const Integer ascent = q->Ascent;
  // Qt places text by its baseline and the caller gives the top of the cell, so the ascent is
  // added.
  p->drawText(QPoint(x, y + ascent), qs);
  if (underlineAt >= 0 && underlineAt < static_cast<Integer>(text.size())) {
    // The underline starts after the width of the text before the character. The index can cut the
    // string directly because Windows-1252 uses one byte per character.
    Integer ux = x + fm.horizontalAdvance(QStringFromCp1252(text.substr(0, static_cast<size_t>(underlineAt))));
    Integer uw = fm.horizontalAdvance(QStringFromCp1252(text.substr(static_cast<size_t>(underlineAt), 1)));
    p->fillRect(QRect(ux, y + ascent + 1, uw, 1), QC(dc->P->S.TextColor));
  }
}

}  // namespace

bool ExtTextOut(HDC DC, Integer X, Integer Y, Integer Options, const TRect* R, const std::string& Text) {
  if (!DC) return false;
  DcState& s = DC->P->S;
  TLogFont lf = CurFont(DC);
  TTextMetric tm = TextMetrics().Metrics(lf);
  Integer w = TextMetrics().TextWidth(lf, Text);
  Integer align = s.TextAlign;
  TPoint ref = (align & TA_UPDATECP) ? s.Cur : TPoint{X, Y};
  Integer left = ref.X, top = ref.Y;
  // TA_CENTER contains the bit of TA_RIGHT, so the whole value has to be compared first; a simple
  // bit test would take centred text for right-aligned. TA_BASELINE and TA_BOTTOM overlap in the
  // same way.
  if ((align & TA_CENTER) == TA_CENTER) left -= w / 2;
  else if (align & TA_RIGHT) left -= w;
  if ((align & TA_BASELINE) == TA_BASELINE) top -= tm.tmAscent;
  else if (align & TA_BOTTOM) top -= tm.tmHeight;
  if (align & TA_UPDATECP) {
    if ((align & TA_CENTER) == TA_CENTER) {
    } else if (align & TA_RIGHT) {
      // With TA_UPDATECP the position moves past the text in the direction it was set: from 100
      // with a width of 40 it goes to 60 for right-aligned text and to 140 for left-aligned.
      // Centred text leaves it where it was.
      s.Cur.X = ref.X - w;
    } else {
      s.Cur.X = ref.X + w;
    }
  }
  TRect cell = DevRect(s, {left, top, left + w, top + tm.tmHeight});
  TRect devR = R ? DevRect(s, *R) : cell;
  // Filling comes before the test for empty text, so a call with an empty string and ETO_OPAQUE
  // serves to fill a rectangle.
  if (R && (Options & ETO_OPAQUE)) {
    Record(DC, TDrawRecord::drFill, devR, s.BkColor);
    if (QPainter* p = Begin(DC)) p->fillRect(QR(devR), QC(s.BkColor));
  }
  if (Text.empty()) return true;
  RecordText(DC, (R && (Options & ETO_CLIPPED)) ? devR : cell, Text, Options);
  // The cell behind the text is painted here unless the opaque rectangle has already been filled
  // with the same colour.
  if (s.BkMode == OPAQUE && !(R && (Options & ETO_OPAQUE)))
    if (QPainter* p = Begin(DC)) p->fillRect(QR(cell), QC(s.BkColor));
  PaintText(DC, cell.Left, cell.Top, Text, (R && (Options & ETO_CLIPPED)) ? &devR : nullptr);
  return true;
}

bool TextOut(HDC DC, Integer X, Integer Y, const std::string& Text) {
  return ExtTextOut(DC, X, Y, 0, nullptr, Text);
}

bool GetTextExtentPoint32(HDC DC, const std::string& Text, TSize* Size) {
  if (!DC || !Size) return false;
  const TLogFont& lf = CurFont(DC);
  Size->cx = TextMetrics().TextWidth(lf, Text);
  Size->cy = TextMetrics().Metrics(lf).tmHeight;
  return true;
}

bool GetTextMetrics(HDC DC, TTextMetric* TM) {
  if (!DC || !TM) return false;
  *TM = TextMetrics().Metrics(CurFont(DC));
  return true;
}

namespace {

struct TLine {
  std::string Text;
  Integer Underline = -1;
};

// Removes prefix characters: "&x" underlines x, "&&" is one "&".
TLine StripPrefix(const std::string& s, bool noPrefix) {
  TLine l;
  if (noPrefix) {
    l.Text = s;
    return l;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size()) {
      ++i;
      // The position is taken from the output, not the input, as removed ampersands do not count:
      // "E&xit" becomes "Exit" with position 1. The first marked character wins, and an ampersand
      // at the very end is dropped.
      if (s[i] != '&' && l.Underline < 0) l.Underline = static_cast<Integer>(l.Text.size());
      l.Text += s[i];
    } else if (s[i] != '&') {
      l.Text += s[i];
    }
  }
  return l;
}

}  // namespace

Integer DrawText(HDC DC, const std::string& Text, Integer Count, TRect* R, Integer Format) {
  if (!DC || !R) return 0;
  // A negative count means the whole string, and a larger one than the text is cut to its length.
  std::string s = Count < 0 ? Text : Text.substr(0, std::min<size_t>(static_cast<size_t>(Count), Text.size()));
  const TLogFont lf = CurFont(DC);
  TTextMetricsService& ms = TextMetrics();
  TTextMetric tm = ms.Metrics(lf);
  Integer lineH = tm.tmHeight;
  // Tab stops are eight average character widths apart, as by default in the GDI. The lower limit
  // of 1 keeps the divisions by tabW defined.
  Integer tabW = 8 * std::max(1, tm.tmAveCharWidth);
  bool tabs = Format & DT_EXPANDTABS;
  auto width = [&](const std::string& t) -> Integer {
    if (!tabs || t.find('\t') == std::string::npos) return ms.TextWidth(lf, t);
    Integer x = 0;
    size_t start = 0;
    for (size_t i = 0; i <= t.size(); ++i) {
      if (i == t.size() || t[i] == '\t') {
        x += ms.TextWidth(lf, t.substr(start, i - start));
        // A tab moves to the next stop even when the text ends exactly on one. With stops every 48
        // units, 50 goes to 96 and so does 48.
        if (i < t.size()) x = (x / tabW + 1) * tabW;
        start = i + 1;
      }
    }
    return x;
  };

  // Paragraphs, then word-wrapped lines.
  std::vector<std::string> paras;
  if (Format & DT_SINGLELINE) {
    paras.push_back(s);
  } else {
    std::string cur;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\r' || s[i] == '\n') {
        paras.push_back(cur);
        cur.clear();
        // A carriage return followed by a line feed is one break. A break at the end of the text
        // still starts another paragraph, so it adds an empty line.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      } else {
        cur += s[i];
      }
    }
    paras.push_back(cur);
  }
  Integer maxW = R->Width();
  std::vector<TLine> lines;
  for (const std::string& para : paras) {
    if (!(Format & DT_WORDBREAK) || (Format & DT_SINGLELINE)) {
      lines.push_back(StripPrefix(para, Format & DT_NOPREFIX));
      continue;
    }
    std::string line;
    size_t i = 0;
    bool any = false;
    while (i <= para.size()) {
      // next word including its leading blanks
      size_t j = i;
      while (j < para.size() && para[j] == ' ') ++j;
      while (j < para.size() && para[j] != ' ') ++j;
      std::string word = para.substr(i, j - i);
      std::string trial = line + word;
      // The width is measured without prefix characters, since they will not be drawn. The first
      // word of a line is accepted at any width; otherwise a word wider than the rectangle would
      // never be placed.
      if (!line.empty() && width(StripPrefix(trial, Format & DT_NOPREFIX).Text) > maxW) {
        lines.push_back(StripPrefix(line, Format & DT_NOPREFIX));
        // Words carry their leading blanks, so spacing inside a line is kept. At a wrap those
        // blanks are removed and the new line starts at the edge.
        size_t k = 0;
        while (k < word.size() && word[k] == ' ') ++k;
        line = word.substr(k);
      } else {
        line = trial;
      }
      // A single word wider than the rectangle breaks between characters in edit-control mode.
      while ((Format & DT_EDITCONTROL) && line.size() > 1 &&
             width(StripPrefix(line, Format & DT_NOPREFIX).Text) > maxW) {
        // At least one character is cut off each time, so the loop ends even when the rectangle is
        // narrower than a single character.
        size_t cut = line.size() - 1;
        while (cut > 1 && width(line.substr(0, cut)) > maxW) --cut;
        lines.push_back(StripPrefix(line.substr(0, cut), Format & DT_NOPREFIX));
        line = line.substr(cut);
      }
      any = true;
      if (j >= para.size()) break;
      i = j;
    }
    // An empty paragraph (two breaks in a row) is an empty line.
    if (!line.empty() || !any || para.empty()) lines.push_back(StripPrefix(line, Format & DT_NOPREFIX));
  }
  if (Format & DT_END_ELLIPSIS) {
    for (TLine& l : lines) {
      if (width(l.Text) <= maxW) continue;
      std::string t = l.Text;
      while (!t.empty() && width(t + "...") > maxW) t.pop_back();
      l.Text = t + "...";
      if (l.Underline >= static_cast<Integer>(t.size())) l.Underline = -1;
    }
  }
  Integer textW = 0;
  for (const TLine& l : lines) textW = std::max(textW, width(l.Text));
  Integer textH = lineH * static_cast<Integer>(lines.size());
  // Measuring ends here: the rectangle keeps its top left corner and takes the size of the text,
  // and nothing is recorded or painted. It comes after wrapping and shortening so that the result
  // matches a later drawing call.
  if (Format & DT_CALCRECT) {
    R->Bottom = R->Top + textH;
    R->Right = R->Left + textW;
    return textH;
  }
  Integer y = R->Top;
  // Vertical alignment applies to single lines alone. In a rectangle 100 high with a line height
  // of 16, centred text starts (100 - 16) / 2 = 42 below the top.
  if (Format & DT_SINGLELINE) {
    if (Format & DT_VCENTER) y = R->Top + (R->Height() - lineH) / 2;
    else if (Format & DT_BOTTOM) y = R->Bottom - lineH;
  }
  TRect devR = DevRect(DC->P->S, *R);
  std::string shown;
  // The record holds the text as displayed, after wrapping, prefix removal and shortening, with
  // line feeds between the lines.
  for (size_t i = 0; i < lines.size(); ++i) shown += (i ? "\n" : "") + lines[i].Text;
  RecordText(DC, devR, shown, Format);
  if (DC->P->Painter) {
    for (const TLine& l : lines) {
      Integer lw = width(l.Text);
      Integer x = R->Left;
      if (Format & DT_CENTER) x = R->Left + (R->Width() - lw) / 2;
      else if (Format & DT_RIGHT) x = R->Right - lw;
      TRect cell = DevRect(DC->P->S, {x, y, x + lw, y + lineH});
      if (DC->P->S.BkMode == OPAQUE)
        if (QPainter* p = Begin(DC)) {
          TRect c = cell;
          // The background behind a line is cut to the rectangle, just as the text is, unless
          // DT_NOCLIP lets both run over.
          if (!(Format & DT_NOCLIP)) IntersectRect(c, cell, devR);
          p->fillRect(QR(c), QC(DC->P->S.BkColor));
        }
      const TRect* clip = (Format & DT_NOCLIP) ? nullptr : &devR;
      if (tabs && l.Text.find('\t') != std::string::npos) {
        size_t start = 0;
        Integer tx = 0;
        for (size_t k = 0; k <= l.Text.size(); ++k) {
          // Text between tabs is painted piece by piece with the same arithmetic as the width
          // function above. The two have to stay in step, or centred and right-aligned lines would
          // be placed by a wrong width.
          if (k == l.Text.size() || l.Text[k] == '\t') {
            std::string seg = l.Text.substr(start, k - start);
            TPoint d = ToDev(DC->P->S, x + tx, y);
            PaintText(DC, d.X, d.Y, seg, clip);
            tx += ms.TextWidth(lf, seg);
            if (k < l.Text.size()) tx = (tx / tabW + 1) * tabW;
            start = k + 1;
          }
        }
      } else {
        PaintText(DC, cell.Left, cell.Top, l.Text, clip, l.Underline);
      }
      y += lineH;
    }
  }
  return (Format & DT_SINGLELINE) && (Format & (DT_VCENTER | DT_BOTTOM)) ? (y - R->Top) : textH;
}

// ---- Edges and frame controls ---------------------------------------------------------------------

namespace {

// The classic 3-D colours.
constexpr COLORREF kHighlight = 0xFFFFFF, kLight = 0xC0C0C0, kShadow = 0x808080, kDkShadow = 0x000000,
                   kFace = 0xC0C0C0, kWindow = 0xFFFFFF;

void HLine(HDC dc, Integer x1, Integer x2, Integer y, COLORREF c) {
  // The end x2 is exclusive, so a line from 3 to 10 is seven pixels long. VLine treats y2 alike.
  if (QPainter* p = Begin(dc)) p->fillRect(QRect(x1, y, x2 - x1, 1), QC(c));
}
void VLine(HDC dc, Integer x, Integer y1, Integer y2, COLORREF c) {
  if (QPainter* p = Begin(dc)) p->fillRect(QRect(x, y1, 1, y2 - y1), QC(c));
}

// One ring of an edge inside r (device): top-left colour and bottom-right colour on the chosen sides.
void Ring(HDC dc, TRect& r, COLORREF tl, COLORREF br, Integer flags) {
  if (r.IsEmpty()) return;
  if (flags & BF_TOP) HLine(dc, r.Left, r.Right, r.Top, tl);
  if (flags & BF_LEFT) VLine(dc, r.Left, r.Top, r.Bottom, tl);
  // Bottom and right come after top and left, so at the two corners where the colours meet the
  // bottom right colour wins.
  if (flags & BF_BOTTOM) HLine(dc, r.Left, r.Right, r.Bottom - 1, br);
  if (flags & BF_RIGHT) VLine(dc, r.Right - 1, r.Top, r.Bottom, br);
  // The rectangle shrinks on the drawn sides, so that the next ring fits inside this one and the
  // caller ends up with the inner area. Pass a copy if the original is still needed.
  if (flags & BF_TOP) ++r.Top;
  if (flags & BF_LEFT) ++r.Left;
  if (flags & BF_BOTTOM) --r.Bottom;
  if (flags & BF_RIGHT) --r.Right;
}

}  // namespace

bool DrawEdge(HDC DC, TRect* R, Integer Edge, Integer Flags) {
  if (!DC || !R) return false;
  TRect r = DevRect(DC->P->S, *R);
  // The edge goes into the low byte of the flags and the sides above it: EDGE_RAISED (5) with
  // BF_RECT (15) is recorded as 0x0F05.
  Record(DC, TDrawRecord::drEdge, r, 0, Edge | (Flags << 8));
  TRect inner = r;
  if (DC->P->Painter) {
    COLORREF otl = 0, obr = 0, itl = 0, ibr = 0;
    bool outer = Edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER), innerRing = Edge & (BDR_RAISEDINNER | BDR_SUNKENINNER);
    if (Flags & BF_MONO) {
      otl = obr = kDkShadow;
      itl = ibr = kWindow;
    } else if (Flags & BF_FLAT) {
      otl = obr = kShadow;
      itl = ibr = kFace;
    } else {
      if (Edge & BDR_RAISEDOUTER) { otl = kLight; obr = kDkShadow; }
      if (Edge & BDR_SUNKENOUTER) { otl = kShadow; obr = kHighlight; }
      if (Edge & BDR_RAISEDINNER) { itl = kHighlight; ibr = kShadow; }
      if (Edge & BDR_SUNKENINNER) { itl = kDkShadow; ibr = kLight; }
    }
    if (outer) Ring(DC, inner, otl, obr, Flags);
    if (innerRing) Ring(DC, inner, itl, ibr, Flags);
    if ((Flags & BF_MIDDLE) && !inner.IsEmpty())
      if (QPainter* p = Begin(DC)) p->fillRect(QR(inner), QC(kFace));
  } else {
    // Without a painter no rings are drawn, yet BF_ADJUST has to give the caller the same inner
    // rectangle. The low two bits of Edge stand for the outer ring and the next two for the inner
    // one, each one pixel thick.
    Integer rings = ((Edge & 3) ? 1 : 0) + ((Edge & 12) ? 1 : 0);
    if (Flags & BF_LEFT) inner.Left += rings;
    if (Flags & BF_TOP) inner.Top += rings;
    if (Flags & BF_RIGHT) inner.Right -= rings;
    if (Flags & BF_BOTTOM) inner.Bottom -= rings;
  }
  if (Flags & BF_ADJUST) {
    // The caller's rectangle is moved in by one unit per ring on each drawn side, counted in
    // device pixels. In MM_TEXT these equal logical units.
    R->Left += inner.Left - r.Left;
    R->Top += inner.Top - r.Top;
    R->Right -= r.Right - inner.Right;
    R->Bottom -= r.Bottom - inner.Bottom;
  }
  return true;
}

namespace {

// The radio glyph's circle (and dot) drawn once per look: a grid paints one per row, and drawing
// ellipses is far dearer than copying pixels. Drawn without smoothing, so each pixel is either
// painted or left transparent and the copy puts exactly the same pixels down.
const QImage& RadioGlyph(COLORREF Fill, COLORREF Mark, bool Checked) {
  static std::map<std::tuple<COLORREF, COLORREF, bool>, QImage> glyphs;
  // A new key creates an empty image, and the null test tells that it has still to be drawn.
  // Entries of a std::map stay in place when others are added, so the returned reference remains
  // valid.
  QImage& img = glyphs[{Fill, Mark, Checked}];
  if (!img.isNull()) return img;
  img = QImage(12, 12, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(QC(kShadow), 1));
  p.setBrush(QC(Fill));
  // With a pen one pixel wide this rectangle of 11 covers 12 pixels, the full size of the image.
  p.drawEllipse(QRect(0, 0, 11, 11));
  if (Checked) {
    p.setPen(Qt::NoPen);
    p.setBrush(QC(Mark));
    p.drawEllipse(QRect(4, 4, 4, 4));
  }
  return img;
}

}  // namespace

bool DrawFrameControl(HDC DC, TRect* R, Integer Type, Integer State) {
  if (!DC || !R) return false;
  TRect r = DevRect(DC->P->S, *R);
  Record(DC, TDrawRecord::drFrameControl, r, 0, (Type << 16) | State);
  QPainter* p = Begin(DC);
  if (!p) return true;
  bool inactive = State & DFCS_INACTIVE, pushed = State & DFCS_PUSHED, checked = State & DFCS_CHECKED;
  bool flat = State & DFCS_FLAT;
  COLORREF mark = inactive ? kShadow : kDkShadow;
  // Draws two rings and leaves the box shrunk to the area inside them, which callers go on to
  // fill. The flat look has one ring, so its inside is larger.
  auto edge = [&](TRect& box, Integer e) {
    if (flat) Ring(DC, box, kShadow, kShadow, BF_RECT);
    else {
      Ring(DC, box, (e & BDR_SUNKENOUTER) ? kShadow : kLight, (e & BDR_SUNKENOUTER) ? kHighlight : kDkShadow, BF_RECT);
      Ring(DC, box, (e & BDR_SUNKENINNER) ? kDkShadow : kHighlight, (e & BDR_SUNKENINNER) ? kLight : kShadow, BF_RECT);
    }
  };
  auto arrow = [&](const TRect& box, Integer kind) {
    // A triangle 7 pixels across and 4 deep, centred, pointing the scroll direction (a combo
    // box's button points down); an inactive one in the shadow colour.
    const Integer shift = pushed ? 1 : 0;
    // A pressed button moves its arrow one pixel right and down. For the up arrow the first row is
    // the one pixel at cx and the fourth runs from cx - 3 to cx + 3; the down arrow draws the same
    // rows in reverse.
    const Integer cx = box.Left + box.Width() / 2 + shift, cy = box.Top + box.Height() / 2 + shift;
    for (Integer i = 0; i < 4; ++i) {
      switch (kind) {
        case DFCS_SCROLLUP: HLine(DC, cx - i, cx + 1 + i, cy - 2 + i, mark); break;
        case DFCS_SCROLLLEFT: VLine(DC, cx - 2 + i, cy - i, cy + 1 + i, mark); break;
        case DFCS_SCROLLRIGHT: VLine(DC, cx - 1 + i, cy - 3 + i, cy + 4 - i, mark); break;
        default: HLine(DC, cx - 3 + i, cx + 4 - i, cy - 2 + i, mark); break;
      }
    }
  };
  if (Type == DFC_SCROLL) {
    TRect box = r;
    p->fillRect(QR(box), QC(kFace));
    if (pushed) Ring(DC, box, kShadow, kShadow, BF_RECT);
    else edge(box, EDGE_RAISED);
    arrow(r, State & 0x1F);
    return true;
  }
  if (Type != DFC_BUTTON) return true;
  // The low five bits hold the kind of button, and pushed, checked, inactive and flat are separate
  // bits above them.
  Integer kind = State & 0x1F;
  if (kind == DFCS_BUTTONPUSH) {
    TRect box = r;
    p->fillRect(QR(box), QC(kFace));
    edge(box, pushed ? EDGE_SUNKEN : EDGE_RAISED);
    return true;
  }
  // Check boxes and radio buttons: a 13 x 13 glyph centred in the rectangle.
  TRect box = Bounds(r.Left + (r.Width() - 13) / 2, r.Top + (r.Height() - 13) / 2, 13, 13);
  COLORREF fill = (inactive || pushed) ? kFace : kWindow;
  if ((kind & ~DFCS_BUTTON3STATE) == DFCS_BUTTONRADIO || kind == DFCS_BUTTONRADIO) {
    p->drawImage(QPoint(box.Left, box.Top), RadioGlyph(fill, mark, checked));
    return true;
  }
  TRect in = box;
  edge(in, EDGE_SUNKEN);
  // A checked three-state box stands for the undecided state: grey inside, with the tick in the
  // shadow colour.
  bool grayed = (kind & DFCS_BUTTON3STATE) && checked;
  p->fillRect(QR(in), QC(grayed ? kFace : fill));
  if (checked) {
    // The classic tick: 7 columns, 3 pixels tall each.
    static const int ys[7] = {2, 3, 4, 3, 2, 1, 0};
    // With the two rings of the normal look the inside is 9 x 9. The tick fills columns 1 to 7 and
    // goes down to row 8 in its third column, where ys is 4: rows 2 + 4 to 4 + 4.
    for (int i = 0; i < 7; ++i) VLine(DC, in.Left + 1 + i, in.Top + 2 + ys[i], in.Top + 5 + ys[i], grayed ? kShadow : mark);
  }
  return true;
}

// ---- Device ---------------------------------------------------------------------------------------

Integer GetDeviceCaps(HDC DC, Integer Index) {
  if (!DC) return 0;
  const Dc::Impl& d = *DC->P;
  bool printer = d.Technology == DT_RASPRINTER;
  switch (Index) {
    case TECHNOLOGY: return d.Technology;
    case HORZRES: return d.Width;
    case VERTRES: return d.Height;
    // Size in millimetres, at 25.4 to the inch; both factors are multiplied by ten to stay in
    // whole numbers. A width of 960 pixels at 96 per inch gives 960 * 254 / 960 = 254.
    case HORZSIZE: return MulDiv(d.Width, 254, d.LogPixels * 10);
    case VERTSIZE: return MulDiv(d.Height, 254, d.LogPixels * 10);
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    // The GDI reports -1 for devices with more than 8 bits per pixel, so this goes with the depth
    // of 24 above.
    case NUMCOLORS: return -1;
    case RASTERCAPS: return 0x0001 | 0x0008 | 0x0080 | 0x0800 | 0x2000;  // bitblt, bitmap64, di-bitmap, stretch, stretch-dib
    case LOGPIXELSX:
    case LOGPIXELSY: return d.LogPixels;
    case SIZEPALETTE: return 0;
    // Printers report the page as equal to the printable area, with an offset of zero. On other
    // devices these values have no meaning and are zero.
    case PHYSICALWIDTH: return printer ? d.Width : 0;
    case PHYSICALHEIGHT: return printer ? d.Height : 0;
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY: return 0;
    default: return 0;
  }
}

HPALETTE CreateHalftonePalette(HDC) { return nullptr; }
HPALETTE SelectPalette(HDC, HPALETTE, bool) { return nullptr; }
Integer RealizePalette(HDC) { return 0; }

// ---- Recorder -------------------------------------------------------------------------------------

std::vector<TDrawRecord> TDcRecorder::Texts() const {
  std::vector<TDrawRecord> out;
  for (const TDrawRecord& r : Records)
    if (r.Kind == TDrawRecord::drText) out.push_back(r);
  return out;
}

const TDrawRecord* TDcRecorder::FillAt(TPoint P) const {
  // Searches from the newest record back, since what was drawn last lies on top. Shapes match by
  // their bounding rectangle, even if hollow. The pointer refers into Records and must not be kept
  // once more drawing is recorded, as the vector may move.
  for (auto it = Records.rbegin(); it != Records.rend(); ++it)
    if ((it->Kind == TDrawRecord::drFill || it->Kind == TDrawRecord::drShape) && it->Rect.Contains(P)) return &*it;
  return nullptr;
}
