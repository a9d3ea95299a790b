// Internal to framework/gui: the Qt edge of the window layer. Only gui sources include this header;
// the public gui headers stay free of Qt. It converts the layer's values (cp1252 text, COLORREF,
// LOGFONT, TCursor) to Qt's and gives other gui units access to the Qt objects behind canvases and
// bitmaps (a control's WM_PAINT makes a DC over its widget's QPainter with CreateDcOnPainter).
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "framework/gui/GdiDc.h"
#include "framework/gui/GuiTypes.h"

class QPainter;
class TBitmap;

// Makes sure a QGuiApplication-level object exists (a QApplication is created on first need when the
// program has not made one yet; tests run on the offscreen platform) and loads the substitute fonts.
void EnsureGuiApplication();
// Makes the application object from the program's own command line (Qt takes its options, such as
// -platform and -display, out of it) when none exists yet. Answers the arguments Qt left, the
// program's name first.
std::vector<std::string> EnsureGuiApplication(int argc, char** argv);
// Gives the application object the program's name and desktop entry (ReadCommandLine's) once both
// exist; EnsureGuiApplication calls it.
void ApplyProgramIdentity();

QString QStringFromCp1252(const std::string& s);
std::string Cp1252FromQString(const QString& s);
// The characters of s that Windows-1252 has no place for (each once, in order); empty when s
// converts without loss.
std::vector<char32_t> CharactersOutsideCp1252(const QString& s);
// "\r\n" and lone "\r" become "\n" (message texts use "\r" as the line break).
QString QStringFromMessageText(const std::string& s);

inline QColor QColorFromColorRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline COLORREF ColorRefFromQRgb(unsigned rgb) {
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// The Qt font a logical font is drawn with: substituted family, pixel size from lfHeight (negative =
// em height; positive = cell height, scaled by the face's ascent + descent; 0 = cell height 16),
// weight, italic, underline, strike-out. Kerning is off, as on the classic GDI.
QFont QFontFromLogFont(const TLogFont& lf);

// A logical font made into Qt's once: building a QFont resolves the family through the font
// database and measuring a string shapes it, both far dearer than drawing a short cell text, and a
// form draws with a handful of fonts. Kept per LOGFONT; used from the GUI thread only, as all of the
// window layer is.
struct TQtFont {
  explicit TQtFont(const TLogFont& lf);
  QFont Font;
  QFontMetrics Metrics;
  Integer Ascent = 0, Descent = 0;  // CellMetrics of Font
  Integer AveCharWidth = 0, MaxCharWidth = 0, Leading = 0;  // the advance of "x", the widest, >= 0
  // Advance in pixels of a cp1252 text on one line, as Metrics.horizontalAdvance answers it.
  Integer TextWidth(const std::string& Text) const;

 private:
  // Advance of each cp1252 character in 1/64 pixel (Qt's fixed-point unit); -1 until measured.
  mutable int Advance64[256];
};
// The cached Qt font of lf. The pointer stays valid after later calls even when the cache is
// emptied (it holds at most a few hundred fonts, then starts again).
std::shared_ptr<const TQtFont> QtFontOf(const TLogFont& lf);

// Ascent and descent in whole pixels the way the classic GDI sizes a cell: the face's design
// ascent and descent scaled to the font's pixel size and rounded up (no hinting influence).
void CellMetrics(const QFont& Font, Integer& Ascent, Integer& Descent);

// A device context drawing through Painter (not owned; must outlive the DC). Image is the painter's
// target when it is a QImage (raster operations then run pixel-exact); nullptr for a widget.
HDC CreateDcOnPainter(QPainter* Painter, QImage* Image);

// The image behind a bitmap. Read it freely; change pixels only, never its size or format, while
// the bitmap's canvas has a DC on it.
QImage& BitmapImage(TBitmap* Bitmap);

// Qt::CursorShape for a TCursor value.
int QtCursorShape(Integer Cursor);

// A DC owning a painter on Image (not owned; must outlive the DC). Used by bitmap canvases.
HDC CreateDcOnImage(QImage* Image);
// The image a DC draws into, or nullptr (widget or recording DCs).
QImage* DcImage(HDC DC);
// Device description of a DC (printers and print previews set these; screens keep the defaults).
void SetDcDevice(HDC DC, Integer Technology, Integer LogPixels, Integer Width, Integer Height);

// Copies the 32-bit pixels of From in Src to At in Dst (both rectangles inside their images), row
// by row. Src and Dst may be one image with overlapping areas: the rows move as a scroll moves them.
void MovePixels32(QImage& Dst, QPoint At, const QImage& Src, const QRect& From);

// Draws Src into the logical rectangle Dest of a DC with a raster operation, stretching with the
// nearest pixel. Pixels equal to *Transparent (when given) are left alone; an image with an alpha
// channel is blended over the destination.
void DrawQImage(HDC DC, const TRect& Dest, const QImage& Src, DWORD Rop, const COLORREF* Transparent = nullptr);

// The pixels of a bitmap object of the DC emulation.
struct GdiObject::Impl {
  QImage Own;                  // pixels of a bitmap made by CreateBitmap/CreateCompatibleBitmap
  QImage* External = nullptr;  // pixels of a TBitmap (its Handle)
  QImage& Image() { return External ? *External : Own; }
};
