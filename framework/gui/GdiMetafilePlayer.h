// Internal to framework/gui: what the WMF and EMF players share. A player keeps the metafile's own
// mapping (map mode, window, viewport and, for enhanced metafiles, the world transform) and turns
// every coordinate into device pixels itself; the DC draws with an identity mapping meanwhile. Pens
// and fonts are made for the DC at the scale in effect when they are used, so a pen's width and a
// font's height follow the mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/gui/GdiDc.h"

namespace MetafilePlayer {

// Little-endian fields of a record; a field past the record's end reads as 0 (callers check the
// lengths that matter before drawing).
struct TRecord {
  const uint8_t* P = nullptr;
  size_t N = 0;
  bool Has(size_t Offset, size_t Bytes) const { return Offset <= N && Bytes <= N - Offset; }
  uint8_t U8(size_t O) const { return O < N ? P[O] : 0; }
  uint16_t U16(size_t O) const { return Has(O, 2) ? static_cast<uint16_t>(P[O] | P[O + 1] << 8) : 0; }
  int16_t S16(size_t O) const { return static_cast<int16_t>(U16(O)); }
  uint32_t U32(size_t O) const {
    return Has(O, 4) ? static_cast<uint32_t>(P[O] | P[O + 1] << 8 | P[O + 2] << 16) |
                           static_cast<uint32_t>(P[O + 3]) << 24
                     : 0;
  }
  int32_t S32(size_t O) const { return static_cast<int32_t>(U32(O)); }
  float F32(size_t O) const;
};

enum class TObjectKind : uint8_t { Pen, Brush, Font, Region, Other };

// A metafile object as its record describes it, in the metafile's logical units.
struct TObject {
  TObjectKind Kind = TObjectKind::Other;
  TLogPen Pen;
  bool Cosmetic = false;     // a pen one pixel wide whatever the mapping
  bool DeviceUnits = false;  // a stock font: its size in pixels whatever the mapping
  TLogBrush Brush;
  uint8_t Pattern[8] = {};  // BS_PATTERN: a one-bit 8 x 8 pattern
  TLogFont Font;
  TRect Region;  // device pixels of the metafile's reference (a region's bounding box)
  bool EmptyRegion = false;
  // The DC object made from it, and the scale it was made at.
  HGDIOBJ Handle = nullptr;
  double HandleScale = -1;
};

struct TMapping {
  int32_t MapMode = MM_TEXT;
  double WinOrgX = 0, WinOrgY = 0, WinExtX = 1, WinExtY = 1;
  double VpOrgX = 0, VpOrgY = 0, VpExtX = 1, VpExtY = 1;
  double World[6] = {1, 0, 0, 1, 0, 0};  // eM11, eM12, eM21, eM22, eDx, eDy
};

struct TPointD {
  double X = 0, Y = 0;
};

class TPlayer {
 public:
  // Frame: the picture's frame in the reference device's pixels, stretched into Dest (logical
  // coordinates of DC). RefPixelsPerInch: the reference device's resolution (for the metric and
  // English map modes).
  TPlayer(HDC DC, const TRect& Dest, double FrameLeft, double FrameTop, double FrameWidth, double FrameHeight,
          double RefPixelsPerInchX, double RefPixelsPerInchY);
  ~TPlayer();
  TPlayer(const TPlayer&) = delete;
  TPlayer& operator=(const TPlayer&) = delete;

  TMapping Map;
  // Objects by their metafile index.
  std::vector<std::shared_ptr<TObject>> Objects;

  // Coordinates.
  TPoint Pt(double X, double Y) const;  // logical to device pixels
  TPointD PtD(double X, double Y) const;
  double ScaleX() const;  // device pixels per logical unit, along each axis (magnitudes)
  double ScaleY() const;
  bool AxisAligned() const;
  void SetMapMode(int32_t Mode);
  void SetWindowExt(double X, double Y);
  void SetViewportExt(double X, double Y);

  // State and objects.
  void Select(const std::shared_ptr<TObject>& Obj);
  void SelectStock(uint32_t Index);  // a stock object by its GetStockObject number
  void Delete(size_t Index);
  void SaveState();
  void RestoreState(int32_t Level);  // negative: relative
  void SetTextColor(COLORREF C) { ::SetTextColor(DC, C & 0xFFFFFF); }
  void SetBkColor(COLORREF C) { ::SetBkColor(DC, C & 0xFFFFFF); }
  void SetBkMode(int32_t Mode);
  void SetTextAlign(uint32_t Align) { ::SetTextAlign(DC, static_cast<Integer>(Align & 0x1F)); }
  void SetRop2(int32_t Rop) {
    if (Rop >= R2_BLACK && Rop <= R2_WHITE) ::SetROP2(DC, Rop);
  }

  // Clipping, in logical coordinates.
  void IntersectClip(double L, double T, double R, double B);
  void ExcludeClip(double L, double T, double R, double B);
  void ResetClip();
  // A rectangle in the reference device's pixels: RGN_AND 1 intersects the clip area with it,
  // RGN_DIFF 4 takes it out, RGN_COPY 5 makes it the clip area.
  void ClipReference(const TRect& RefRect, int32_t Mode);

  // Drawing, in logical coordinates.
  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void Polyline(const std::vector<TPointD>& Points);
  void Polygon(const std::vector<TPointD>& Points);
  void PolyPolygon(const std::vector<std::vector<TPointD>>& Polys);
  void Rectangle(double L, double T, double R, double B);
  void RoundRect(double L, double T, double R, double B, double W, double H);
  void Ellipse(double L, double T, double R, double B);
  // Kind: 0 arc, 1 chord, 2 pie.
  void ArcShape(int Kind, double L, double T, double R, double B, double X1, double Y1, double X2, double Y2);
  void SetPixel(double X, double Y, COLORREF C);
  void Text(double X, double Y, uint32_t Options, const TRect* ClipLogical, const std::string& Text);
  void PatBlt(double X, double Y, double W, double H, uint32_t Rop);
  // Through points already in device pixels (continuing from the current position for the
  // "To" forms, which move it to their last point); inside a path they add to the path.
  void DevicePolyline(const std::vector<TPointD>& Points);
  void DevicePolygon(const std::vector<TPointD>& Points);
  void DevicePolylineTo(const std::vector<TPointD>& Points);
  void DeviceBezierTo(const std::vector<TPointD>& Points);  // groups of three control points
  TPointD CurrentPosition() const;

  // Paths (enhanced metafiles): between BeginPath and EndPath the drawing calls above add figures
  // to the path instead of drawing; the path is then filled, stroked or made the clip area.
  void BeginPath();
  void EndPath() { InPath = false; }
  void AbortPath();
  void CloseFigure();
  void FillPath(bool Stroke, bool Fill);
  void ClipToPath(int32_t Mode);
  // A device-independent bitmap (header and colour table in Info, rows in Bits, or after the colour
  // table in Info when Bits is nullptr) into the logical rectangle; the lengths are checked here.
  // SrcFromTop: YSrc counts rows from the top of the bitmap (as blits do) instead of the bottom.
  void StretchDib(double X, double Y, double W, double H, int32_t XSrc, int32_t YSrc, int32_t SrcW, int32_t SrcH,
                  const uint8_t* Info, size_t InfoBytes, const uint8_t* Bits, size_t BitsBytes, uint32_t Rop,
                  bool SrcFromTop);
  // Flattened Bezier curve from P0 through the three control points (P0 itself not added).
  static void Bezier(std::vector<TPointD>& Out, TPointD P0, TPointD P1, TPointD P2, TPointD P3);

  HDC Dc() const { return DC; }

 private:
  HDC DC;
  Integer SavedLevel = 0;
  double DestX, DestY, FrameX, FrameY, FrameSX, FrameSY;  // reference pixels to device pixels
  double RefPpiX, RefPpiY;
  TRect InitialClip;  // device pixels
  std::shared_ptr<TObject> Pen, Brush, Font;
  bool NeedSelect = true;
  std::vector<HGDIOBJ> Made;  // every DC object made, deleted at the end
  struct TSaved {
    TMapping Map;
    std::shared_ptr<TObject> Pen, Brush, Font;
  };
  std::vector<TSaved> Stack;
  bool InPath = false;
  bool FigureOpen = false;  // the last figure takes the lines that follow
  std::vector<std::vector<TPointD>> Figures;  // device pixels
  std::vector<bool> Closed;
  static constexpr size_t kMaxPathPoints = 1 << 20;
  size_t PathPoints = 0;
  void AddFigure(const std::vector<TPointD>& Points, bool IsClosed);
  std::vector<TPointD> DevPointsD(const std::vector<TPointD>& Points) const;
  static std::vector<TPoint> Rounded(const std::vector<TPointD>& Points);

  void PageScale(double& SX, double& SY) const;
  void Realize();  // the current pen, brush and font into the DC at the current scale
  HGDIOBJ Make(TObject& Obj);
  TRect DevRect(double L, double T, double R, double B) const;
  std::vector<TPointD> EllipsePoints(double L, double T, double R, double B, double A1, double Span, int Kind) const;
};

// Makes Obj a brush from a device-independent bitmap (header and colours in Info, rows in Bits, or
// after the colours when Bits is nullptr): a one-bit 8 x 8 bitmap becomes a pattern in the text and
// background colours; any other paints in the colour of its first table entry, or grey.
void DibPatternBrush(TObject& Obj, const uint8_t* Info, size_t InfoBytes, const uint8_t* Bits, size_t BitsBytes);

// Checks a DIB header and its colour table within InfoBytes and gives a copy of them as the DC takes
// them (a 40-byte header for the longer kinds), the bytes they take in Info, and the bytes the rows
// need; false for a header the DC does not draw or one cut short.
bool PrepareDib(const uint8_t* Info, size_t InfoBytes, std::vector<uint8_t>& Header, size_t& Used,
                uint64_t& BitsNeeded);

}  // namespace MetafilePlayer
