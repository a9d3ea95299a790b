// An emulation of the Windows device context (GDI) over QPainter, with the constants, logical
// objects and functions the system's drawing code calls. A Dc draws onto a QImage (bitmaps, paint
// buffers: raster operations are pixel-exact there), onto a widget's QPainter during WM_PAINT, or
// nowhere at all (a recording DC for tests). Any DC may carry a recorder that logs each text and
// fill with its rectangle, colours and font, so tests can compare what was drawn rather than pixels.
//
// Rules kept from the GDI: FillRect and filled shapes exclude the right and bottom edges; outlined
// shapes lose one pixel at the right and bottom; LineTo does not draw its end pixel; the brush and
// pen are realised from logical records at selection; SaveDC/RestoreDC is a state stack; logical
// coordinates map to device ones through window/viewport origins and (MM_ANISOTROPIC) extents.
//
// A mapping with a negative horizontal extent (how a right-to-left grid draws mirrored) places
// rectangles, text boxes and bitmaps mirrored without flipping glyphs or pixels; a line or point at
// x lands at origin - x, one pixel right of the exact mirror of a one-pixel-wide rectangle there.
//
// Documented gaps: palettes are no-ops (the display is always above 8 bits per pixel). StretchDIBits copies whole device-independent bitmaps
// with nearest-neighbour scaling (as COLORONCOLOR does).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/gui/GuiTypes.h"
#include "framework/gui/TextMetrics.h"

// ---- Constants ----------------------------------------------------------------------------------
constexpr Integer DT_TOP = 0, DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8,
                  DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
                  DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_EDITCONTROL = 0x2000,
                  DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000;
constexpr Integer ETO_OPAQUE = 2, ETO_CLIPPED = 4;
constexpr Integer TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0,
                  TA_BOTTOM = 8, TA_BASELINE = 24;
constexpr Integer TRANSPARENT = 1, OPAQUE = 2;
constexpr Integer BDR_RAISEDOUTER = 1, BDR_SUNKENOUTER = 2, BDR_RAISEDINNER = 4, BDR_SUNKENINNER = 8;
constexpr Integer EDGE_RAISED = 5, EDGE_ETCHED = 6, EDGE_BUMP = 9, EDGE_SUNKEN = 10;
constexpr Integer BF_LEFT = 1, BF_TOP = 2, BF_RIGHT = 4, BF_BOTTOM = 8, BF_RECT = 15, BF_MIDDLE = 0x800,
                  BF_SOFT = 0x1000, BF_ADJUST = 0x2000, BF_FLAT = 0x4000, BF_MONO = 0x8000;
constexpr Integer DFC_SCROLL = 3, DFC_BUTTON = 4;
constexpr Integer DFCS_BUTTONCHECK = 0, DFCS_BUTTONRADIO = 4, DFCS_BUTTON3STATE = 8, DFCS_BUTTONPUSH = 0x10,
                  DFCS_SCROLLUP = 0, DFCS_SCROLLDOWN = 1, DFCS_SCROLLLEFT = 2, DFCS_SCROLLRIGHT = 3,
                  DFCS_SCROLLCOMBOBOX = 5, DFCS_INACTIVE = 0x100, DFCS_PUSHED = 0x200, DFCS_CHECKED = 0x400,
                  DFCS_FLAT = 0x4000;
constexpr DWORD SRCCOPY = 0xCC0020, SRCPAINT = 0xEE0086, SRCAND = 0x8800C6, SRCINVERT = 0x660046,
                SRCERASE = 0x440328, NOTSRCCOPY = 0x330008, NOTSRCERASE = 0x1100A6, MERGEPAINT = 0xBB0226,
                MERGECOPY = 0xC000CA, PATCOPY = 0xF00021, PATINVERT = 0x5A0049, DSTINVERT = 0x550009,
                BLACKNESS = 0x42, WHITENESS = 0xFF0062;
constexpr Integer R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5,
                  R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
                  R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;
constexpr Integer PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
                  PS_INSIDEFRAME = 6;
constexpr Integer BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3;
constexpr Integer HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
                  HS_DIAGCROSS = 5;
constexpr Integer WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
                  NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
                  SYSTEM_FONT = 13, DEFAULT_GUI_FONT = 17;
constexpr Integer MM_TEXT = 1, MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
constexpr Integer BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
constexpr Integer TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12,
                  PLANES = 14, NUMCOLORS = 24, RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90,
                  SIZEPALETTE = 104, PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112,
                  PHYSICALOFFSETY = 113;
constexpr Integer DT_PLOTTER = 0, DT_RASDISPLAY = 1, DT_RASPRINTER = 2;
constexpr Integer DIB_RGB_COLORS = 0;
constexpr Integer NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3, RGN_ERROR = 0;
constexpr Integer CLR_INVALID = -1;

// ---- Logical objects ----------------------------------------------------------------------------
class GdiObject {
 public:
  enum TKind { gkFont, gkPen, gkBrush, gkBitmap, gkPalette };
  explicit GdiObject(TKind Kind);
  ~GdiObject();
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  TKind Kind;
  bool Stock = false;  // stock objects are never deleted
  TLogFont Font;
  TLogPen Pen;
  TLogBrush Brush;
  Byte Pattern[8] = {};  // BS_PATTERN: 8 rows of an 8 x 8 one-bit bitmap, high bit leftmost
  Integer BitmapWidth = 0, BitmapHeight = 0, BitmapBits = 0;
  struct Impl;  // the pixels of a bitmap object (gui internal)
  std::unique_ptr<Impl> P;
};

// ---- Recording ----------------------------------------------------------------------------------
struct TDrawRecord {
  enum TKind { drText, drFill, drFrame, drLine, drShape, drBlt, drFocusRect, drEdge, drFrameControl };
  TKind Kind = drText;
  TRect Rect;          // device coordinates
  std::string Text;    // drText: the text as shown (prefix characters removed)
  COLORREF Color = 0;  // fill/brush colour, or pen colour for lines and frames
  COLORREF TextColor = 0;
  COLORREF BkColor = 0;
  bool Opaque = false;
  std::string FontName;
  Integer FontHeight = 0;
  Integer FontWeight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  Integer Flags = 0;  // DrawText/DrawEdge/frame control flags, raster op of a blit
};

class TDcRecorder {
 public:
  std::vector<TDrawRecord> Records;
  void Clear() { Records.clear(); }
  // The text records only, in drawing order.
  std::vector<TDrawRecord> Texts() const;
  // The last fill whose rectangle contains the point (device coordinates), or nullptr.
  const TDrawRecord* FillAt(TPoint P) const;
};

// ---- The device context ---------------------------------------------------------------------------
class Dc {
 public:
  Dc();
  ~Dc();
  Dc(const Dc&) = delete;
  Dc& operator=(const Dc&) = delete;

  TDcRecorder* Recorder = nullptr;  // not owned
  struct Impl;
  std::unique_ptr<Impl> P;
};

// A DC that draws nowhere and records into Recorder (may be nullptr), with the given device size.
HDC CreateRecordingDc(TDcRecorder* Recorder, Integer Width, Integer Height);
// A memory DC: it draws into the bitmap selected into it (a 1 x 1 one at first).
HDC CreateCompatibleDC(HDC Reference);
bool DeleteDC(HDC DC);

// Objects
HGDIOBJ GetStockObject(Integer Index);
HGDIOBJ SelectObject(HDC DC, HGDIOBJ Obj);  // the previous object of that kind
bool DeleteObject(HGDIOBJ Obj);
// Writes the object's logical record field by field (LOGFONT 60, LOGPEN 16, LOGBRUSH 12, BITMAP 24
// bytes); answers the bytes written, or the size needed when Buffer is nullptr.
Integer GetObject(HGDIOBJ Obj, Integer Size, void* Buffer);
HFONT CreateFontIndirect(const TLogFont& lf);
HPEN CreatePen(Integer Style, Integer Width, COLORREF Color);
HPEN CreatePenIndirect(const TLogPen& lp);
HBRUSH CreateSolidBrush(COLORREF Color);
HBRUSH CreateHatchBrush(Integer Hatch, COLORREF Color);
HBRUSH CreateBrushIndirect(const TLogBrush& lb);
// A bitmap of Width x Height with Bits bits per pixel from Data (rows word-aligned; one-bit rows
// high bit first). Only 8 x 8 one-bit bitmaps are needed as brush patterns; others are blank.
HBITMAP CreateBitmap(Integer Width, Integer Height, Integer Planes, Integer BitCount, const void* Data);
HBITMAP CreateCompatibleBitmap(HDC DC, Integer Width, Integer Height);
HBRUSH CreatePatternBrush(HBITMAP Bitmap);
HGDIOBJ GetCurrentObject(HDC DC, Integer Kind);  // OBJ_PEN 1, OBJ_BRUSH 2, OBJ_FONT 6, OBJ_BITMAP 7
constexpr Integer OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_FONT = 6, OBJ_BITMAP = 7;

// Attributes
COLORREF SetTextColor(HDC DC, COLORREF Color);
COLORREF GetTextColor(HDC DC);
COLORREF SetBkColor(HDC DC, COLORREF Color);
COLORREF GetBkColor(HDC DC);
Integer SetBkMode(HDC DC, Integer Mode);
Integer GetBkMode(HDC DC);
Integer SetTextAlign(HDC DC, Integer Align);
Integer GetTextAlign(HDC DC);
Integer SetROP2(HDC DC, Integer Rop2);
Integer GetROP2(HDC DC);
Integer SetStretchBltMode(HDC DC, Integer Mode);
Integer SaveDC(HDC DC);
// Restores the state saved as level Saved (negative: relative, -1 the last).
bool RestoreDC(HDC DC, Integer Saved);

// Coordinates
bool SetWindowOrgEx(HDC DC, Integer X, Integer Y, TPoint* Old);
bool SetViewportOrgEx(HDC DC, Integer X, Integer Y, TPoint* Old);
bool GetWindowOrgEx(HDC DC, TPoint* P);
bool GetViewportOrgEx(HDC DC, TPoint* P);
bool OffsetWindowOrgEx(HDC DC, Integer DX, Integer DY, TPoint* Old);
Integer SetMapMode(HDC DC, Integer Mode);
Integer GetMapMode(HDC DC);
bool SetWindowExtEx(HDC DC, Integer X, Integer Y, TSize* Old);
bool SetViewportExtEx(HDC DC, Integer X, Integer Y, TSize* Old);
bool LPtoDP(HDC DC, TPoint* Points, Integer Count);
bool DPtoLP(HDC DC, TPoint* Points, Integer Count);

// Clipping (the clip area is kept in device coordinates)
Integer IntersectClipRect(HDC DC, Integer Left, Integer Top, Integer Right, Integer Bottom);
Integer ExcludeClipRect(HDC DC, Integer Left, Integer Top, Integer Right, Integer Bottom);
Integer SelectClipRgn(HDC DC, HRGN Region);  // nullptr removes the clip area
Integer GetClipBox(HDC DC, TRect* R);        // logical coordinates
bool RectVisible(HDC DC, const TRect& R);

// Drawing
bool MoveToEx(HDC DC, Integer X, Integer Y, TPoint* Old);
bool LineTo(HDC DC, Integer X, Integer Y);
bool GetCurrentPositionEx(HDC DC, TPoint* P);
bool Polyline(HDC DC, const TPoint* Points, Integer Count);
bool Polygon(HDC DC, const TPoint* Points, Integer Count);
bool Rectangle(HDC DC, Integer Left, Integer Top, Integer Right, Integer Bottom);
bool RoundRect(HDC DC, Integer Left, Integer Top, Integer Right, Integer Bottom, Integer W, Integer H);
bool Ellipse(HDC DC, Integer Left, Integer Top, Integer Right, Integer Bottom);
bool Arc(HDC DC, Integer L, Integer T, Integer R, Integer B, Integer X1, Integer Y1, Integer X2, Integer Y2);
bool Chord(HDC DC, Integer L, Integer T, Integer R, Integer B, Integer X1, Integer Y1, Integer X2, Integer Y2);
bool Pie(HDC DC, Integer L, Integer T, Integer R, Integer B, Integer X1, Integer Y1, Integer X2, Integer Y2);
Integer FillRect(HDC DC, const TRect& R, HBRUSH Brush);
Integer FrameRect(HDC DC, const TRect& R, HBRUSH Brush);
bool InvertRect(HDC DC, const TRect& R);
bool DrawFocusRect(HDC DC, const TRect& R);
bool PatBlt(HDC DC, Integer X, Integer Y, Integer W, Integer H, DWORD Rop);
COLORREF SetPixel(HDC DC, Integer X, Integer Y, COLORREF Color);
COLORREF GetPixel(HDC DC, Integer X, Integer Y);
bool DrawEdge(HDC DC, TRect* R, Integer Edge, Integer Flags);
bool DrawFrameControl(HDC DC, TRect* R, Integer Type, Integer State);

// Text
bool TextOut(HDC DC, Integer X, Integer Y, const std::string& Text);
bool ExtTextOut(HDC DC, Integer X, Integer Y, Integer Options, const TRect* R, const std::string& Text);
// Count -1 takes the whole text. Answers the height of the text.
Integer DrawText(HDC DC, const std::string& Text, Integer Count, TRect* R, Integer Format);
bool GetTextExtentPoint32(HDC DC, const std::string& Text, TSize* Size);
bool GetTextMetrics(HDC DC, TTextMetric* TM);

// Blits
bool BitBlt(HDC Dest, Integer X, Integer Y, Integer W, Integer H, HDC Src, Integer SX, Integer SY, DWORD Rop);
bool StretchBlt(HDC Dest, Integer X, Integer Y, Integer W, Integer H, HDC Src, Integer SX, Integer SY,
                Integer SW, Integer SH, DWORD Rop);

// Device-independent bitmaps. BitsInfo is a BITMAPINFOHEADER (40 bytes) or BITMAPCOREHEADER (12
// bytes) followed by its colour table (4-byte RGBQUAD or 3-byte RGBTRIPLE entries; three 32-bit
// masks after an info header with BI_BITFIELDS); Bits the rows, bottom-up unless the height is
// negative, each padded to 4 bytes. 1, 4, 8, 16, 24 and 32 bits per pixel, BI_RGB or BI_BITFIELDS;
// compressed bitmaps draw nothing. The source rectangle (bottom-left origin as the platform has it)
// is stretched into the destination. Answers the number of scan lines copied, 0 on failure. The
// caller guarantees that Bits holds every row the header describes.
constexpr Integer BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
Integer StretchDIBits(HDC DC, Integer XDest, Integer YDest, Integer DestWidth, Integer DestHeight, Integer XSrc,
                      Integer YSrc, Integer SrcWidth, Integer SrcHeight, const void* Bits, const void* BitsInfo,
                      Cardinal Usage, DWORD Rop);
// The bytes a DIB's pixel rows take (0 for a header this layer does not draw); BitsInfo as above.
Integer DibImageBytes(const void* BitsInfo);

// Device
Integer GetDeviceCaps(HDC DC, Integer Index);
// Palettes are accepted and do nothing.
HPALETTE CreateHalftonePalette(HDC DC);
HPALETTE SelectPalette(HDC DC, HPALETTE Palette, bool ForceBackground);
Integer RealizePalette(HDC DC);

// The result of a ternary raster operation (the high byte of Rop's low 24 bits is the truth table)
// on pattern, source and destination bits; and of a binary one (R2_*) on pen and destination.
DWORD ApplyRop3(DWORD Rop, DWORD Pattern, DWORD Source, DWORD Dest);
DWORD ApplyRop2(Integer Rop2, DWORD Pen, DWORD Dest);
