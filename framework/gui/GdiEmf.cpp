// The enhanced metafile player: an EMF's records drawn through the metafile player's calls. Field
// offsets below count from the start of the record (its type and size are the first 8 bytes).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/gui/GdiMetafile.h"
#include "framework/gui/GdiMetafilePlayer.h"
#include "framework/os/CodePage.h"

using namespace MetafilePlayer;

namespace {

constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr size_t kMaxObjects = 65535;
constexpr uint32_t kStockFlag = 0x80000000u;
constexpr double kPi = 3.14159265358979323846;

class TEmfPlayer {
 public:
  TEmfPlayer(TPlayer& P, size_t Handles) : P(P) { P.Objects.resize(std::min(Handles, kMaxObjects)); }
  void Play(const uint8_t* Data, size_t Size);

 private:
  TPlayer& P;
  void Record(uint32_t Type, const TRecord& R);
  void Put(uint32_t Index, std::shared_ptr<TObject> Obj) {
    if (Index == 0 || Index >= kMaxObjects) return;  // index 0 is the metafile itself
    if (Index >= P.Objects.size()) P.Objects.resize(Index + 1);
    P.Objects[Index] = std::move(Obj);
  }
  // Count points of 32-bit (Wide) or 16-bit coordinates at At, in logical units; false when the
  // record is too short for them.
  static bool Points(const TRecord& R, size_t At, size_t Count, bool Wide, std::vector<TPointD>& Out) {
    const size_t Each = Wide ? 8 : 4;
    if (Count > R.N / Each || !R.Has(At, Count * Each)) return false;
    Out.clear();
    Out.reserve(Count);
    for (size_t I = 0; I < Count; ++I) {
      const size_t O = At + I * Each;
      if (Wide)
        Out.push_back({double(R.S32(O)), double(R.S32(O + 4))});
      else
        Out.push_back({double(R.S16(O)), double(R.S16(O + 2))});
    }
    return true;
  }
  void Poly(uint32_t Type, const TRecord& R, bool Wide);
  void PolyPoly(uint32_t Type, const TRecord& R, bool Wide);
  // A bitmap given by offsets into the record; false when they point outside it.
  bool Bitmap(const TRecord& R, size_t OffInfo, size_t OffBits, const uint8_t*& Info, size_t& InfoBytes,
              const uint8_t*& Bits, size_t& BitsBytes) const {
    const uint32_t OI = R.U32(OffInfo), CI = R.U32(OffInfo + 4), OB = R.U32(OffBits), CB = R.U32(OffBits + 4);
    if (CI == 0 || !R.Has(OI, CI) || !R.Has(OB, CB)) return false;
    Info = R.P + OI;
    InfoBytes = CI;
    Bits = R.P + OB;
    BitsBytes = CB;
    return true;
  }
  void Transform(const TRecord& R, size_t At, double* X) const {
    for (int I = 0; I < 6; ++I) X[I] = R.F32(At + 4 * static_cast<size_t>(I));
  }
};

void TEmfPlayer::Play(const uint8_t* Data, size_t Size) {
  size_t Pos = 0;
  while (Pos + 8 <= Size) {
    const TRecord Head{Data + Pos, Size - Pos};
    const uint32_t Type = Head.U32(0), Bytes = Head.U32(4);
    if (Bytes < 8 || Bytes > Size - Pos) break;  // damaged: nothing after it can be found
    if (Type == 14) break;                       // EOF
    Record(Type, TRecord{Data + Pos, Bytes});
    Pos += Bytes;
  }
}

void TEmfPlayer::Poly(uint32_t Type, const TRecord& R, bool Wide) {
  // Bounds (16 bytes), count, points.
  std::vector<TPointD> Pts;
  if (!Points(R, 28, R.U32(24), Wide, Pts)) return;
  switch (Type) {
    case 2: {  // POLYBEZIER: a start point, then three points a curve
      if (Pts.empty()) return;
      std::vector<TPointD> Flat;
      TPointD From = P.PtD(Pts[0].X, Pts[0].Y);
      Flat.push_back(From);
      for (size_t I = 1; I + 2 < Pts.size(); I += 3) {
        const TPointD C = P.PtD(Pts[I + 2].X, Pts[I + 2].Y);
        TPlayer::Bezier(Flat, From, P.PtD(Pts[I].X, Pts[I].Y), P.PtD(Pts[I + 1].X, Pts[I + 1].Y), C);
        From = C;
      }
      P.DevicePolyline(Flat);
      break;
    }
    case 3: P.Polygon(Pts); break;
    case 4: P.Polyline(Pts); break;
    case 5: {  // POLYBEZIERTO
      std::vector<TPointD> Dev;
      for (const TPointD& Q : Pts) Dev.push_back(P.PtD(Q.X, Q.Y));
      P.DeviceBezierTo(Dev);
      break;
    }
    case 6: {  // POLYLINETO
      std::vector<TPointD> Dev;
      for (const TPointD& Q : Pts) Dev.push_back(P.PtD(Q.X, Q.Y));
      P.DevicePolylineTo(Dev);
      break;
    }
    default: break;
  }
}

void TEmfPlayer::PolyPoly(uint32_t Type, const TRecord& R, bool Wide) {
  // Bounds (16 bytes), number of polygons, number of points, the counts, the points.
  const uint32_t Polys = R.U32(24), Total = R.U32(28);
  if (Polys > R.N / 4 || !R.Has(32, size_t(Polys) * 4)) return;
  std::vector<TPointD> All;
  if (!Points(R, 32 + size_t(Polys) * 4, Total, Wide, All)) return;
  size_t At = 0;
  for (uint32_t I = 0; I < Polys; ++I) {
    const size_t Count = R.U32(32 + 4 * size_t(I));
    if (Count > All.size() - At) return;
    std::vector<TPointD> One(All.begin() + static_cast<std::ptrdiff_t>(At),
                             All.begin() + static_cast<std::ptrdiff_t>(At + Count));
    At += Count;
    if (Type == 7)
      P.Polyline(One);
    else
      P.Polygon(One);
  }
}

void TEmfPlayer::Record(uint32_t Type, const TRecord& R) {
  switch (Type) {
    case 2: case 3: case 4: case 5: case 6: Poly(Type, R, true); break;
    case 85: case 86: case 87: case 88: case 89: Poly(Type - 83, R, false); break;  // the 16-bit forms
    case 7: case 8: PolyPoly(Type, R, true); break;
    case 90: case 91: PolyPoly(Type - 83, R, false); break;

    // ---- mapping
    case 9: P.SetWindowExt(R.S32(8), R.S32(12)); break;                   // SETWINDOWEXTEX
    case 10: P.Map.WinOrgX = R.S32(8), P.Map.WinOrgY = R.S32(12); break;  // SETWINDOWORGEX
    case 11: P.SetViewportExt(R.S32(8), R.S32(12)); break;                // SETVIEWPORTEXTEX
    case 12: P.Map.VpOrgX = R.S32(8), P.Map.VpOrgY = R.S32(12); break;    // SETVIEWPORTORGEX
    case 17: P.SetMapMode(R.S32(8)); break;                               // SETMAPMODE
    case 31:                                                              // SCALEVIEWPORTEXTEX
    case 32: {                                                            // SCALEWINDOWEXTEX
      const double XNum = R.S32(8), XDen = R.S32(12), YNum = R.S32(16), YDen = R.S32(20);
      if (XDen == 0 || YDen == 0) break;
      if (Type == 32)
        P.SetWindowExt(P.Map.WinExtX * XNum / XDen, P.Map.WinExtY * YNum / YDen);
      else
        P.SetViewportExt(P.Map.VpExtX * XNum / XDen, P.Map.VpExtY * YNum / YDen);
      break;
    }
    case 35: Transform(R, 8, P.Map.World); break;  // SETWORLDTRANSFORM
    case 36: {                                     // MODIFYWORLDTRANSFORM: a transform and a mode
      double X[6];
      Transform(R, 8, X);
      double* W = P.Map.World;
      const uint32_t Mode = R.U32(32);
      // Row vectors: a point times the matrix [[m11 m12 0] [m21 m22 0] [dx dy 1]].
      auto Multiply = [](const double* A, const double* B, double* Out) {
        double T[6] = {A[0] * B[0] + A[1] * B[2],        A[0] * B[1] + A[1] * B[3],
                       A[2] * B[0] + A[3] * B[2],        A[2] * B[1] + A[3] * B[3],
                       A[4] * B[0] + A[5] * B[2] + B[4], A[4] * B[1] + A[5] * B[3] + B[5]};
        std::memcpy(Out, T, sizeof T);
      };
      if (Mode == 1) {
        const double Identity[6] = {1, 0, 0, 1, 0, 0};
        std::memcpy(W, Identity, sizeof Identity);
      } else if (Mode == 2) {
        Multiply(X, W, W);
      } else if (Mode == 3) {
        Multiply(W, X, W);
      } else if (Mode == 4) {
        std::memcpy(W, X, sizeof X);
      }
      break;
    }

    // ---- state
    case 18: P.SetBkMode(R.S32(8)); break;
    case 20: P.SetRop2(R.S32(8)); break;
    case 22: P.SetTextAlign(R.U32(8)); break;
    case 24: P.SetTextColor(R.U32(8)); break;
    case 25: P.SetBkColor(R.U32(8)); break;
    case 33: P.SaveState(); break;
    case 34: P.RestoreState(R.S32(8)); break;

    // ---- objects
    case 37: {  // SELECTOBJECT
      const uint32_t Index = R.U32(8);
      if (Index & kStockFlag)
        P.SelectStock(Index & ~kStockFlag);
      else if (Index < P.Objects.size())
        P.Select(P.Objects[Index]);
      break;
    }
    case 40: P.Delete(R.U32(8)); break;  // DELETEOBJECT
    case 38: {                           // CREATEPEN: index, style, width (x, y), colour
      auto O = std::make_shared<TObject>();
      O->Kind = TObjectKind::Pen;
      O->Pen.lopnStyle = R.U32(12);
      O->Pen.lopnWidth = {R.S32(16), 0};
      O->Pen.lopnColor = R.U32(24) & 0xFFFFFF;
      O->Cosmetic = R.S32(16) == 0;
      Put(R.U32(8), std::move(O));
      break;
    }
    case 93: {  // EXTCREATEPEN: index, a pattern bitmap's offsets, then style, width, brush style, colour
      auto O = std::make_shared<TObject>();
      O->Kind = TObjectKind::Pen;
      const uint32_t Style = R.U32(28);
      O->Pen.lopnStyle = R.U32(36) == BS_NULL ? static_cast<DWORD>(PS_NULL) : Style & 0xF;
      O->Pen.lopnWidth = {static_cast<Integer>(std::min<uint32_t>(R.U32(32), 1u << 20)), 0};
      O->Pen.lopnColor = R.U32(40) & 0xFFFFFF;
      O->Cosmetic = (Style & 0xF0000) == 0 || R.U32(32) == 0;  // PS_COSMETIC
      Put(R.U32(8), std::move(O));
      break;
    }
    case 39: {  // CREATEBRUSHINDIRECT: index, style, colour, hatch
      auto O = std::make_shared<TObject>();
      O->Kind = TObjectKind::Brush;
      const uint32_t Style = R.U32(12);
      O->Brush.lbStyle = Style <= BS_HATCHED ? Style : BS_SOLID;
      O->Brush.lbColor = R.U32(16) & 0xFFFFFF;
      O->Brush.lbHatch = static_cast<Integer>(std::min<uint32_t>(R.U32(20), HS_DIAGCROSS));
      Put(R.U32(8), std::move(O));
      break;
    }
    case 94: {  // CREATEDIBPATTERNBRUSHPT: index, usage, the bitmap's offsets
      auto O = std::make_shared<TObject>();
      const uint8_t *Info = nullptr, *Bits = nullptr;
      size_t InfoBytes = 0, BitsBytes = 0;
      if (!Bitmap(R, 16, 24, Info, InfoBytes, Bits, BitsBytes)) Info = Bits = nullptr;
      DibPatternBrush(*O, Info, InfoBytes, Bits, BitsBytes);
      Put(R.U32(8), std::move(O));
      break;
    }
    case 49:  // CREATEPALETTE: holds its index, draws nothing
      Put(R.U32(8), std::make_shared<TObject>());
      break;
    case 82: {  // EXTCREATEFONTINDIRECTW: index, LOGFONTW
      auto O = std::make_shared<TObject>();
      O->Kind = TObjectKind::Font;
      TLogFont& F = O->Font;
      F.lfHeight = std::clamp(R.S32(12), -100000, 100000);
      F.lfWidth = std::clamp(R.S32(16), -100000, 100000);
      F.lfEscapement = R.S32(20) % 3600;
      F.lfOrientation = R.S32(24) % 3600;
      F.lfWeight = std::clamp(R.S32(28), 0, 1000);
      F.lfItalic = R.U8(32);
      F.lfUnderline = R.U8(33);
      F.lfStrikeOut = R.U8(34);
      F.lfCharSet = R.U8(35);
      F.lfOutPrecision = R.U8(36);
      F.lfClipPrecision = R.U8(37);
      F.lfQuality = R.U8(38);
      F.lfPitchAndFamily = R.U8(39);
      std::u16string Face;
      for (size_t I = 0; I < 32 && R.Has(40 + 2 * I, 2) && R.U16(40 + 2 * I); ++I)
        Face.push_back(static_cast<char16_t>(R.U16(40 + 2 * I)));
      SetLogFontFaceName(F, Utf16ToCp1252(Face));
      Put(R.U32(8), std::move(O));
      break;
    }

    // ---- clipping
    case 29: P.ExcludeClip(R.S32(8), R.S32(12), R.S32(16), R.S32(20)); break;    // EXCLUDECLIPRECT
    case 30: P.IntersectClip(R.S32(8), R.S32(12), R.S32(16), R.S32(20)); break;  // INTERSECTCLIPRECT
    case 75: {  // EXTSELECTCLIPRGN: data size, mode, region data (header of 32 bytes, then rectangles)
      const uint32_t DataBytes = R.U32(8);
      const int32_t Mode = R.S32(12);
      if (DataBytes == 0) {
        if (Mode == 5) P.ResetClip();  // RGN_COPY of no region: no clipping
        break;
      }
      if (!R.Has(16, 32) || DataBytes < 32 || !R.Has(16, DataBytes)) break;
      const uint32_t Count = R.U32(24);
      if (Mode == 4) {  // RGN_DIFF: each rectangle taken out
        for (uint32_t I = 0; I < Count && R.Has(48 + 16 * size_t(I), 16); ++I) {
          const size_t O = 48 + 16 * size_t(I);
          P.ClipReference({R.S32(O), R.S32(O + 4), R.S32(O + 8), R.S32(O + 12)}, 4);
        }
      } else if (Count == 0) {
        P.ClipReference({0, 0, 0, 0}, Mode);
      } else {  // the region's bounding box
        P.ClipReference({R.S32(32), R.S32(36), R.S32(40), R.S32(44)}, Mode);
      }
      break;
    }

    // ---- drawing
    case 27: P.MoveTo(R.S32(8), R.S32(12)); break;    // MOVETOEX
    case 54: P.LineTo(R.S32(8), R.S32(12)); break;    // LINETO
    case 15: P.SetPixel(R.S32(8), R.S32(12), R.U32(16)); break;  // SETPIXELV
    case 42: P.Ellipse(R.S32(8), R.S32(12), R.S32(16), R.S32(20)); break;
    case 43: P.Rectangle(R.S32(8), R.S32(12), R.S32(16), R.S32(20)); break;
    case 44: P.RoundRect(R.S32(8), R.S32(12), R.S32(16), R.S32(20), R.S32(24), R.S32(28)); break;
    case 45:  // ARC, CHORD, PIE: box, start and end points
    case 46:
    case 47:
      P.ArcShape(Type == 45 ? 0 : Type == 46 ? 1 : 2, R.S32(8), R.S32(12), R.S32(16), R.S32(20), R.S32(24),
                 R.S32(28), R.S32(32), R.S32(36));
      break;
    case 55: {  // ARCTO: a line to the arc's start, the arc, and the current position at its end
      const double L = R.S32(8), T = R.S32(12), Rt = R.S32(16), B = R.S32(20);
      const double CX = (L + Rt) / 2, CY = (T + B) / 2, RX = std::abs(Rt - L) / 2, RY = std::abs(B - T) / 2;
      const double A1 = std::atan2(-(R.S32(28) - CY), R.S32(24) - CX);
      const double A2 = std::atan2(-(R.S32(36) - CY), R.S32(32) - CX);
      double Span = A2 - A1;
      while (Span <= 0) Span += 2 * kPi;
      std::vector<TPointD> Dev;
      for (int I = 0; I <= 64; ++I) {
        const double A = A1 + Span * I / 64;
        Dev.push_back(P.PtD(CX + RX * std::cos(A), CY - RY * std::sin(A)));
      }
      P.DevicePolylineTo(Dev);
      break;
    }
    case 41: {  // ANGLEARC: centre, radius, start angle and sweep in degrees
      const double CX = R.S32(8), CY = R.S32(12), Radius = R.U32(16);
      const double Start = R.F32(20) * kPi / 180, Sweep = R.F32(24) * kPi / 180;
      if (Radius > (1 << 24)) break;
      // A sweep of more than a turn goes round the same circle again and again: its pixels are
      // those of one turn, and the pen ends where the whole sweep ends. So one turn is drawn and
      // then what the sweep has past its whole turns, however many turns the record asks for (a
      // damaged record's 10^38 degrees are two turns of points, not a segment per step of them).
      std::vector<TPointD> Dev{P.PtD(CX + Radius * std::cos(Start), CY - Radius * std::sin(Start))};
      auto Arc = [&](double By) {
        const int Steps = static_cast<int>(std::abs(By) / (2 * kPi) * 64) + 1;
        for (int I = 1; I <= Steps; ++I) {
          const double A = Start + By * I / Steps;
          Dev.push_back(P.PtD(CX + Radius * std::cos(A), CY - Radius * std::sin(A)));
        }
      };
      if (std::abs(Sweep) > 2 * kPi) {
        Arc(std::copysign(2 * kPi, Sweep));
        Arc(std::fmod(Sweep, 2 * kPi));
      } else {
        Arc(Sweep);
      }
      P.DevicePolylineTo(Dev);
      break;
    }
    case 83:    // EXTTEXTOUTA
    case 84: {  // EXTTEXTOUTW: bounds, graphics mode, scales, reference point, count, offset, options, rectangle
      const uint32_t Count = R.U32(44), Offset = R.U32(48), Options = R.U32(52);
      const size_t Bytes = Type == 84 ? size_t(Count) * 2 : Count;
      if (Count > R.N || !R.Has(Offset, Bytes)) break;
      std::string Text;
      if (Type == 84) {
        std::u16string W;
        for (uint32_t I = 0; I < Count; ++I) W.push_back(static_cast<char16_t>(R.U16(Offset + 2 * size_t(I))));
        Text = Utf16ToCp1252(W);
      } else {
        Text.assign(reinterpret_cast<const char*>(R.P + Offset), Count);
      }
      const TRect Box{R.S32(56), R.S32(60), R.S32(64), R.S32(68)};
      P.Text(R.S32(36), R.S32(40), Options, &Box, Text);
      break;
    }

    // ---- paths
    case 59: P.BeginPath(); break;
    case 60: P.EndPath(); break;
    case 61: P.CloseFigure(); break;
    case 62: P.FillPath(false, true); break;  // FILLPATH
    case 63: P.FillPath(true, true); break;   // STROKEANDFILLPATH
    case 64: P.FillPath(true, false); break;  // STROKEPATH
    case 67: P.ClipToPath(R.S32(8)); break;   // SELECTCLIPPATH
    case 68: P.AbortPath(); break;

    // ---- bitmaps
    case 76:    // BITBLT
    case 77: {  // STRETCHBLT: bounds, destination, rop, source origin, transform, colour, usage, bitmap, [source size]
      const double X = R.S32(24), Y = R.S32(28), W = R.S32(32), H = R.S32(36);
      const uint32_t Rop = R.U32(40);
      const uint8_t *Info, *Bits;
      size_t InfoBytes, BitsBytes;
      if (R.U32(88) == 0) {  // no source bitmap: the brush alone
        P.PatBlt(X, Y, W, H, Rop);
      } else if (Bitmap(R, 84, 92, Info, InfoBytes, Bits, BitsBytes)) {
        const int32_t SW = Type == 77 ? R.S32(100) : static_cast<int32_t>(W);
        const int32_t SH = Type == 77 ? R.S32(104) : static_cast<int32_t>(H);
        P.StretchDib(X, Y, W, H, R.S32(44), R.S32(48), SW, SH, Info, InfoBytes, Bits, BitsBytes, Rop, true);
      }
      break;
    }
    case 80:    // SETDIBITSTODEVICE: bounds, destination, source rectangle, bitmap, usage, scans
    case 81: {  // STRETCHDIBITS: bounds, destination, source rectangle, bitmap, usage, rop, destination size
      const uint8_t *Info, *Bits;
      size_t InfoBytes, BitsBytes;
      if (!Bitmap(R, 48, 56, Info, InfoBytes, Bits, BitsBytes)) break;
      const int32_t SW = R.S32(40), SH = R.S32(44);
      const double W = Type == 81 ? R.S32(72) : SW, H = Type == 81 ? R.S32(76) : SH;
      P.StretchDib(R.S32(24), R.S32(28), W, H, R.S32(32), R.S32(36), SW, SH, Info, InfoBytes, Bits, BitsBytes,
                   Type == 81 ? R.U32(68) : SRCCOPY, false);
      break;
    }
    default: break;  // comments, palettes, colour management and the rest: nothing to draw
  }
}

}  // namespace

bool PlayEnhancedMetafile(HDC DC, const void* Data, size_t Size, const TRect& Dest) {
  if (!DC || !Data) return false;
  const TRecord H{static_cast<const uint8_t*>(Data), Size};
  if (H.U32(0) != 1 || !H.Has(0, 88) || H.U32(40) != kSignature) return false;
  const uint32_t HeaderBytes = H.U32(4);
  if (HeaderBytes < 88 || HeaderBytes > Size) return false;
  if (Dest.Width() == 0 || Dest.Height() == 0) return true;  // nothing to draw into
  // The reference device: pixels per millimetre from its size in pixels and in millimetres.
  double PpmX = H.S32(72) > 0 && H.S32(80) > 0 ? double(H.S32(72)) / H.S32(80) : ScreenPixelsPerInch / 25.4;
  double PpmY = H.S32(76) > 0 && H.S32(84) > 0 ? double(H.S32(76)) / H.S32(84) : ScreenPixelsPerInch / 25.4;
  // The frame, in hundredths of a millimetre, gives the picture's place on the reference device;
  // without one, the bounds (inclusive) do.
  double L = H.S32(24) * PpmX / 100, T = H.S32(28) * PpmY / 100;
  double W = (double(H.S32(32)) - H.S32(24)) * PpmX / 100, Ht = (double(H.S32(36)) - H.S32(28)) * PpmY / 100;
  if (W <= 0 || Ht <= 0) {
    L = H.S32(8);
    T = H.S32(12);
    W = double(H.S32(16)) - L + 1;
    Ht = double(H.S32(20)) - T + 1;
  }
  if (W <= 0 || Ht <= 0) W = Ht = 1;
  TPlayer P(DC, Dest, L, T, W, Ht, PpmX * 25.4, PpmY * 25.4);
  TEmfPlayer(P, H.U16(56)).Play(H.P, Size);
  return true;
}
