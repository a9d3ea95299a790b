// The Windows metafile player: a 16-bit metafile's records (after its optional placeable header)
// drawn through the metafile player's calls. Record fields come in reverse order of the GDI call's
// arguments, 16-bit words unless noted.
#include <algorithm>
#include <cstring>

#include "framework/gui/GdiMetafile.h"
#include "framework/gui/GdiMetafilePlayer.h"

using namespace MetafilePlayer;

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr size_t kMaxObjects = 65535;

class TWmfPlayer {
 public:
  TWmfPlayer(TPlayer& P, size_t ObjectCount) : P(P) { P.Objects.resize(std::min(ObjectCount, kMaxObjects)); }
  void Play(const uint8_t* Data, size_t Size, size_t Pos);

 private:
  TPlayer& P;
  size_t FirstFree = 0;  // no slot below this one is free
  void Record(uint16_t Function, const TRecord& R);
  void Add(std::shared_ptr<TObject> Obj);
  std::shared_ptr<TObject> ObjectAt(uint16_t Index) const {
    return Index < P.Objects.size() ? P.Objects[Index] : nullptr;
  }
  static std::vector<TPointD> Points(const TRecord& R, size_t At, size_t Count) {
    std::vector<TPointD> Out;
    Out.reserve(Count);
    for (size_t I = 0; I < Count; ++I) Out.push_back({double(R.S16(At + 4 * I)), double(R.S16(At + 4 * I + 2))});
    return Out;
  }
};

// An object goes into the lowest free slot of the table; a table declared too small grows. The
// search starts at the lowest slot that may be free, so a file of many objects costs no more than
// one pass over the table.
void TWmfPlayer::Add(std::shared_ptr<TObject> Obj) {
  for (; FirstFree < P.Objects.size(); ++FirstFree) {
    if (!P.Objects[FirstFree]) {
      P.Objects[FirstFree++] = std::move(Obj);
      return;
    }
  }
  if (P.Objects.size() < kMaxObjects) {
    P.Objects.push_back(std::move(Obj));
    FirstFree = P.Objects.size();
  }
}

void TWmfPlayer::Play(const uint8_t* Data, size_t Size, size_t Pos) {
  while (Pos + 6 <= Size) {
    TRecord Head{Data + Pos, Size - Pos};
    const uint64_t Bytes = static_cast<uint64_t>(Head.U32(0)) * 2;
    const uint16_t Function = Head.U16(4);
    if (Bytes < 6 || Bytes > Size - Pos || Function == 0) break;  // damaged, or the end record
    Record(Function, TRecord{Data + Pos + 6, static_cast<size_t>(Bytes) - 6});
    Pos += static_cast<size_t>(Bytes);
  }
}

void TWmfPlayer::Record(uint16_t Function, const TRecord& R) {
  switch (Function) {
    // ---- state
    case 0x0201: P.SetBkColor(R.U32(0)); break;                 // SETBKCOLOR
    case 0x0102: P.SetBkMode(R.S16(0)); break;                  // SETBKMODE
    case 0x0103: P.SetMapMode(R.S16(0)); break;                 // SETMAPMODE
    case 0x0104: P.SetRop2(R.S16(0)); break;                    // SETROP2
    case 0x0209: P.SetTextColor(R.U32(0)); break;               // SETTEXTCOLOR
    case 0x012E: P.SetTextAlign(R.U16(0)); break;               // SETTEXTALIGN
    case 0x020B: P.Map.WinOrgX = R.S16(2), P.Map.WinOrgY = R.S16(0); break;  // SETWINDOWORG
    case 0x020C: P.SetWindowExt(R.S16(2), R.S16(0)); break;     // SETWINDOWEXT
    case 0x020D: P.Map.VpOrgX = R.S16(2), P.Map.VpOrgY = R.S16(0); break;    // SETVIEWPORTORG
    case 0x020E: P.SetViewportExt(R.S16(2), R.S16(0)); break;   // SETVIEWPORTEXT
    case 0x020F: P.Map.WinOrgX += R.S16(2), P.Map.WinOrgY += R.S16(0); break;  // OFFSETWINDOWORG
    case 0x0211: P.Map.VpOrgX += R.S16(2), P.Map.VpOrgY += R.S16(0); break;    // OFFSETVIEWPORTORG
    case 0x0410:                                                // SCALEWINDOWEXT
    case 0x0412: {                                              // SCALEVIEWPORTEXT
      const double YDen = R.S16(0), YNum = R.S16(2), XDen = R.S16(4), XNum = R.S16(6);
      if (XDen == 0 || YDen == 0) break;
      if (Function == 0x0410)
        P.SetWindowExt(P.Map.WinExtX * XNum / XDen, P.Map.WinExtY * YNum / YDen);
      else
        P.SetViewportExt(P.Map.VpExtX * XNum / XDen, P.Map.VpExtY * YNum / YDen);
      break;
    }
    case 0x001E: P.SaveState(); break;                          // SAVEDC
    case 0x0127: P.RestoreState(R.S16(0)); break;               // RESTOREDC

    // ---- objects
    case 0x02FA: {  // CREATEPENINDIRECT: style, width (x, y), colour
      auto O = std::make_shared<TObject>();
      O->Kind = TObjectKind::Pen;
      O->Pen.lopnStyle = R.U16(0);
      O->Pen.lopnWidth = {R.S16(2), 0};
      O->Pen.lopnColor = R.U32(6) & 0xFFFFFF;
      O->Cosmetic = R.S16(2) == 0;  // width 0: one pixel whatever the mapping
      Add(std::move(O));
      break;
    }
    case 0x02FC: {  // CREATEBRUSHINDIRECT: style, colour, hatch
      auto O = std::make_shared<TObject>();
      O->Kind = TObjectKind::Brush;
      const uint16_t Style = R.U16(0);
      O->Brush.lbStyle = Style <= BS_HATCHED ? Style : BS_SOLID;
      O->Brush.lbColor = R.U32(2) & 0xFFFFFF;
      O->Brush.lbHatch = std::min<uint16_t>(R.U16(6), HS_DIAGCROSS);
      Add(std::move(O));
      break;
    }
    case 0x0142: {  // DIBCREATEPATTERNBRUSH: style, colour usage, the bitmap (rows after its colours)
      auto O = std::make_shared<TObject>();
      if (R.U16(0) != BS_PATTERN && R.N > 4)
        DibPatternBrush(*O, R.P + 4, R.N - 4, nullptr, 0);
      else
        DibPatternBrush(*O, nullptr, 0, nullptr, 0);
      Add(std::move(O));
      break;
    }
    case 0x02FB: {  // CREATEFONTINDIRECT
      auto O = std::make_shared<TObject>();
      O->Kind = TObjectKind::Font;
      TLogFont& F = O->Font;
      F.lfHeight = R.S16(0);
      F.lfWidth = R.S16(2);
      F.lfEscapement = R.S16(4);
      F.lfOrientation = R.S16(6);
      F.lfWeight = std::clamp<Integer>(R.S16(8), 0, 1000);
      F.lfItalic = R.U8(10);
      F.lfUnderline = R.U8(11);
      F.lfStrikeOut = R.U8(12);
      F.lfCharSet = R.U8(13);
      F.lfOutPrecision = R.U8(14);
      F.lfClipPrecision = R.U8(15);
      F.lfQuality = R.U8(16);
      F.lfPitchAndFamily = R.U8(17);
      std::string Face;
      for (size_t I = 18; I < R.N && I < 18 + 32 && R.U8(I); ++I) Face.push_back(static_cast<char>(R.U8(I)));
      SetLogFontFaceName(F, Face);
      Add(std::move(O));
      break;
    }
    case 0x06FF: {  // CREATEREGION: its bounding box (logical units)
      auto O = std::make_shared<TObject>();
      O->Kind = TObjectKind::Region;
      O->Region = {R.S16(14), R.S16(16), R.S16(18), R.S16(20)};
      O->EmptyRegion = R.S16(10) == 0;
      Add(std::move(O));
      break;
    }
    case 0x00F7:  // CREATEPALETTE
    case 0x01F9:  // CREATEPATTERNBRUSH (device-dependent bitmap): a grey brush
    {
      auto O = std::make_shared<TObject>();
      if (Function == 0x01F9) {
        O->Kind = TObjectKind::Brush;
        O->Brush.lbColor = 0x808080;
      }
      Add(std::move(O));
      break;
    }
    case 0x012D: P.Select(ObjectAt(R.U16(0))); break;          // SELECTOBJECT
    case 0x01F0:                                               // DELETEOBJECT
      P.Delete(R.U16(0));
      FirstFree = std::min<size_t>(FirstFree, R.U16(0));
      break;
    case 0x012C: {                                             // SELECTCLIPREGION
      const auto O = ObjectAt(R.U16(0));
      P.ResetClip();
      if (O && O->Kind == TObjectKind::Region) {
        if (O->EmptyRegion)
          P.IntersectClip(0, 0, 0, 0);
        else
          P.IntersectClip(O->Region.Left, O->Region.Top, O->Region.Right, O->Region.Bottom);
      }
      break;
    }
    case 0x0228:    // FILLREGION: region, brush
    case 0x012B: {  // PAINTREGION: region, with the current brush
      const auto O = ObjectAt(R.U16(0));
      if (!O || O->Kind != TObjectKind::Region || O->EmptyRegion) break;
      if (Function == 0x0228) {
        const auto B = ObjectAt(R.U16(2));
        if (!B || B->Kind != TObjectKind::Brush) break;
        P.SaveState();
        P.Select(B);
        P.PatBlt(O->Region.Left, O->Region.Top, O->Region.Right - O->Region.Left, O->Region.Bottom - O->Region.Top,
                 PATCOPY);
        P.RestoreState(-1);
      } else {
        P.PatBlt(O->Region.Left, O->Region.Top, O->Region.Right - O->Region.Left, O->Region.Bottom - O->Region.Top,
                 PATCOPY);
      }
      break;
    }

    // ---- clipping
    case 0x0416: P.IntersectClip(R.S16(6), R.S16(4), R.S16(2), R.S16(0)); break;  // INTERSECTCLIPRECT
    case 0x0415: P.ExcludeClip(R.S16(6), R.S16(4), R.S16(2), R.S16(0)); break;    // EXCLUDECLIPRECT

    // ---- drawing
    case 0x0214: P.MoveTo(R.S16(2), R.S16(0)); break;  // MOVETO
    case 0x0213: P.LineTo(R.S16(2), R.S16(0)); break;  // LINETO
    case 0x0325:                                       // POLYLINE
    case 0x0324: {                                     // POLYGON
      const size_t Count = R.U16(0);
      if (!R.Has(2, Count * 4)) break;
      const auto Pts = Points(R, 2, Count);
      if (Function == 0x0325)
        P.Polyline(Pts);
      else
        P.Polygon(Pts);
      break;
    }
    case 0x0538: {  // POLYPOLYGON: count, points per polygon, the points
      const size_t Polys = R.U16(0);
      if (!R.Has(2, Polys * 2)) break;
      size_t At = 2 + Polys * 2;
      std::vector<std::vector<TPointD>> All;
      for (size_t I = 0; I < Polys; ++I) {
        const size_t Count = R.U16(2 + 2 * I);
        if (!R.Has(At, Count * 4)) return;
        All.push_back(Points(R, At, Count));
        At += Count * 4;
      }
      P.PolyPolygon(All);
      break;
    }
    case 0x041B: P.Rectangle(R.S16(6), R.S16(4), R.S16(2), R.S16(0)); break;  // RECTANGLE
    case 0x061C: P.RoundRect(R.S16(10), R.S16(8), R.S16(6), R.S16(4), R.S16(2), R.S16(0)); break;  // ROUNDRECT
    case 0x0418: P.Ellipse(R.S16(6), R.S16(4), R.S16(2), R.S16(0)); break;    // ELLIPSE
    case 0x0817:                                                              // ARC
    case 0x0830:                                                              // CHORD
    case 0x081A:                                                              // PIE
      P.ArcShape(Function == 0x0817 ? 0 : Function == 0x0830 ? 1 : 2, R.S16(14), R.S16(12), R.S16(10), R.S16(8),
                 R.S16(6), R.S16(4), R.S16(2), R.S16(0));
      break;
    case 0x041F: P.SetPixel(R.S16(6), R.S16(4), R.U32(0)); break;  // SETPIXEL
    case 0x061D:                                                   // PATBLT: rop, height, width, y, x
      P.PatBlt(R.S16(10), R.S16(8), R.S16(6), R.S16(4), R.U32(0));
      break;
    case 0x0521: {  // TEXTOUT: length, the bytes (padded to a word), y, x
      const size_t Length = R.U16(0);
      const size_t Padded = (Length + 1) & ~size_t(1);
      if (!R.Has(2, Padded + 4)) break;
      P.Text(R.S16(2 + Padded + 2), R.S16(2 + Padded), 0, nullptr,
             std::string(reinterpret_cast<const char*>(R.P + 2), Length));
      break;
    }
    case 0x0A32: {  // EXTTEXTOUT: y, x, length, options, [rectangle], the bytes, [spacing]
      const size_t Length = R.U16(4);
      const uint16_t Options = R.U16(6);
      size_t At = 8;
      TRect Box;
      const bool HasRect = (Options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
      if (HasRect) {
        if (!R.Has(8, 8)) break;
        Box = {R.S16(8), R.S16(10), R.S16(12), R.S16(14)};
        At = 16;
      }
      if (!R.Has(At, Length)) break;
      P.Text(R.S16(2), R.S16(0), Options, HasRect ? &Box : nullptr,
             std::string(reinterpret_cast<const char*>(R.P + At), Length));
      break;
    }

    // ---- bitmaps
    case 0x0940: {  // DIBBITBLT: rop, y and x of the source, [reserved], height, width, y, x, [the DIB]
      const uint32_t Rop = R.U32(0);
      if (R.N == 18) {  // no bitmap: a pattern blit
        P.PatBlt(R.S16(16), R.S16(14), R.S16(12), R.S16(10), Rop);
      } else if (R.N > 16) {
        const double W = R.S16(10), H = R.S16(8);
        P.StretchDib(R.S16(14), R.S16(12), W, H, R.S16(6), R.S16(4), R.S16(10), R.S16(8), R.P + 16, R.N - 16,
                     nullptr, 0, Rop, true);
      }
      break;
    }
    case 0x0B41: {  // DIBSTRETCHBLT: rop, source height, width, y, x, [reserved], destination, [the DIB]
      const uint32_t Rop = R.U32(0);
      if (R.N == 22) {
        P.PatBlt(R.S16(20), R.S16(18), R.S16(16), R.S16(14), Rop);
      } else if (R.N > 20) {
        P.StretchDib(R.S16(18), R.S16(16), R.S16(14), R.S16(12), R.S16(10), R.S16(8), R.S16(6), R.S16(4), R.P + 20,
                     R.N - 20, nullptr, 0, Rop, true);
      }
      break;
    }
    case 0x0F43:  // STRETCHDIB: rop, usage, source height, width, y, x, destination height, width, y, x, DIB
      if (R.N > 22)
        P.StretchDib(R.S16(20), R.S16(18), R.S16(16), R.S16(14), R.S16(12), R.S16(10), R.S16(8), R.S16(6), R.P + 22,
                     R.N - 22, nullptr, 0, R.U32(0), false);
      break;
    case 0x0D33:  // SETDIBTODEV: usage, scans, first scan, y and x in the DIB, height, width, y, x, DIB
      if (R.N > 18)
        P.StretchDib(R.S16(16), R.S16(14), R.S16(12), R.S16(10), R.S16(8), R.S16(6), R.S16(12), R.S16(10), R.P + 18,
                     R.N - 18, nullptr, 0, SRCCOPY, false);
      break;
    case 0x0922:  // BITBLT and STRETCHBLT of a device-dependent bitmap: only the pattern blits draw
      if (R.N == 18) P.PatBlt(R.S16(16), R.S16(14), R.S16(12), R.S16(10), R.U32(0));
      break;
    case 0x0B23:
      if (R.N == 22) P.PatBlt(R.S16(20), R.S16(18), R.S16(16), R.S16(14), R.U32(0));
      break;
    default: break;  // palettes, escapes, text spacing and the rest: nothing to draw
  }
}

}  // namespace

bool PlayWindowsMetafile(HDC DC, const void* Data, size_t Size, const TRect& Dest) {
  if (!DC || !Data) return false;
  const TRecord File{static_cast<const uint8_t*>(Data), Size};
  size_t Head = 0;
  bool Placeable = false;
  if (File.U32(0) == kPlaceableKey && File.Has(0, 22)) {
    Placeable = true;
    Head = 22;
  }
  // The metafile header: type 1 or 2, a header of 9 words, the object count at word 5.
  if (!File.Has(Head, 18)) return false;
  const uint16_t Type = File.U16(Head), HeaderWords = File.U16(Head + 2);
  if ((Type != 1 && Type != 2) || HeaderWords != 9) return false;
  const size_t ObjectCount = File.U16(Head + 10);
  if (Dest.Width() == 0 || Dest.Height() == 0) return true;  // nothing to draw into

  // The frame: a placeable header's bounding box at 96 pixels per inch of the picture's own inch;
  // without one, the destination's own size (the metafile's window, when it sets one, fills it).
  double Left = 0, Top = 0, Width, Height, FrameW, FrameH;
  if (Placeable) {
    Left = File.S16(6);
    Top = File.S16(8);
    Width = File.S16(10) - Left;
    Height = File.S16(12) - Top;
    const double Inch = File.U16(14) ? File.U16(14) : 1440;
    FrameW = std::abs(Width) * ScreenPixelsPerInch / Inch;
    FrameH = std::abs(Height) * ScreenPixelsPerInch / Inch;
  } else {
    Width = FrameW = std::abs(Dest.Width());
    Height = FrameH = std::abs(Dest.Height());
  }
  if (Width == 0) Width = 1;
  if (Height == 0) Height = 1;
  if (FrameW <= 0) FrameW = 1;
  if (FrameH <= 0) FrameH = 1;
  TPlayer P(DC, Dest, 0, 0, FrameW, FrameH, ScreenPixelsPerInch, ScreenPixelsPerInch);
  P.Map.MapMode = MM_ANISOTROPIC;
  P.Map.WinOrgX = Left;
  P.Map.WinOrgY = Top;
  P.Map.WinExtX = Width;
  P.Map.WinExtY = Height;
  P.Map.VpExtX = FrameW;
  P.Map.VpExtY = FrameH;
  TWmfPlayer(P, ObjectCount).Play(File.P, Size, Head + HeaderWords * 2);
  return true;
}
