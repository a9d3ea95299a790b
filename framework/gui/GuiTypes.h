// Basic window-layer types shared by every gui unit: points, rectangles, sizes, the colour value,
// the handle types of the device-context emulation, modal results and the framework's MulDiv.
// Coordinates are device or logical pixels as the caller's context says; rectangles exclude their
// right and bottom edges, as the framework's do.
#pragma once

#include "framework/rtl/Types.h"

struct TPoint {
  Integer X = 0;
  Integer Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TSize {
  Integer cx = 0;
  Integer cy = 0;
  bool operator==(const TSize&) const = default;
};

struct TRect {
  Integer Left = 0;
  Integer Top = 0;
  Integer Right = 0;
  Integer Bottom = 0;
  Integer Width() const { return Right - Left; }
  Integer Height() const { return Bottom - Top; }
  TPoint TopLeft() const { return {Left, Top}; }
  TPoint BottomRight() const { return {Right, Bottom}; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  bool operator==(const TRect&) const = default;
};

inline TPoint Point(Integer X, Integer Y) { return {X, Y}; }
inline TRect Rect(Integer Left, Integer Top, Integer Right, Integer Bottom) { return {Left, Top, Right, Bottom}; }
inline TRect Bounds(Integer Left, Integer Top, Integer Width, Integer Height) {
  return {Left, Top, Left + Width, Top + Height};
}
// The overlap of two rectangles; false (and an empty Dst) when they do not overlap.
bool IntersectRect(TRect& Dst, const TRect& A, const TRect& B);
// The smallest rectangle holding both (an empty one does not count).
bool UnionRect(TRect& Dst, const TRect& A, const TRect& B);
void OffsetRect(TRect& R, Integer DX, Integer DY);
void InflateRect(TRect& R, Integer DX, Integer DY);
bool PtInRect(const TRect& R, TPoint P);

// A colour: 0x00BBGGRR, a system colour (clSystemColor | index) or clNone/clDefault; see Graphics.h.
using TColor = Integer;
using COLORREF = DWORD;

// (a * b) / c in 64 bits, rounded half away from zero; -1 when c is 0 (the Windows rule).
Integer MulDiv(Integer a, Integer b, Integer c);

// Handles of the device-context emulation (GdiDc.h). A handle is a pointer to the emulated object.
class Dc;
class GdiObject;
using HDC = Dc*;
using HGDIOBJ = GdiObject*;
using HFONT = GdiObject*;
using HPEN = GdiObject*;
using HBRUSH = GdiObject*;
using HBITMAP = GdiObject*;
using HPALETTE = GdiObject*;
using HRGN = GdiObject*;

// Results of modal forms and message dialogs.
using TModalResult = Integer;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;

// The fixed screen resolution of this layer.
constexpr Integer ScreenPixelsPerInch = 96;

// Logical GDI object records. Their byte forms (GetObject, page files) are written field by field
// in little-endian order: LOGFONT 60 bytes, LOGPEN 16 bytes, LOGBRUSH 12 bytes.
constexpr Integer LF_FACESIZE = 32;
struct TLogFont {
  Integer lfHeight = 0;  // < 0: em height in pixels; > 0: cell height (ascent + descent)
  Integer lfWidth = 0;
  Integer lfEscapement = 0;  // tenths of a degree, counter-clockwise
  Integer lfOrientation = 0;
  Integer lfWeight = 400;  // 400 normal, 700 bold
  Byte lfItalic = 0;
  Byte lfUnderline = 0;
  Byte lfStrikeOut = 0;
  Byte lfCharSet = 1;
  Byte lfOutPrecision = 0;
  Byte lfClipPrecision = 0;
  Byte lfQuality = 0;
  Byte lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};  // zero-terminated, cp1252
  bool operator==(const TLogFont&) const = default;
};
struct TLogPen {
  DWORD lopnStyle = 0;     // PS_SOLID ...
  TPoint lopnWidth;        // only X counts
  COLORREF lopnColor = 0;
  bool operator==(const TLogPen&) const = default;
};
struct TLogBrush {
  DWORD lbStyle = 0;  // BS_SOLID 0, BS_NULL 1, BS_HATCHED 2, BS_PATTERN 3
  COLORREF lbColor = 0;
  Integer lbHatch = 0;  // HS_* for hatched brushes
  bool operator==(const TLogBrush&) const = default;
};

// The face name of a LOGFONT as a string, and setting it (cut to 31 characters).
std::string LogFontFaceName(const TLogFont& lf);
void SetLogFontFaceName(TLogFont& lf, const std::string& name);
