// StretchDIBits: decodes a device-independent bitmap (header, colour table, rows) into an image and
// draws it through the device-context emulation's blit path with nearest-neighbour scaling.
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "framework/gui/GdiDc.h"
#include "framework/gui/QtBridge.h"
#include "framework/rtl/Endian.h"

namespace {

// Turns a packed bitmap header and its raw pixel rows into a 32-bit image and hands that to the
// blit path. ParseHeader must succeed first: RowBytes and Decode rely on the ranges it has checked
// and on the layout it stores in DibHeader. StretchDIBits then decodes the whole bitmap, crops it
// to the source rectangle, mirrors it if needed and draws it, while DibImageBytes stops at the
// size of the rows. Table points into the caller's header memory, which has to stay valid until
// decoding ends.
struct DibHeader {
  Integer Width = 0, Height = 0, BitCount = 0, Compression = BI_RGB;
  bool TopDown = false;
  Integer HeaderSize = 0;
  Integer Colors = 0;       // colour table entries
  Integer EntrySize = 4;    // 4 (RGBQUAD) or 3 (RGBTRIPLE)
  const Byte* Table = nullptr;
  DWORD Masks[3] = {0, 0, 0};
};

bool ParseHeader(const void* Info, DibHeader& H) {
  if (!Info) return false;
  const Byte* P = static_cast<const Byte*>(Info);
  H.HeaderSize = static_cast<Integer>(GetLE32(P));
  if (H.HeaderSize == 12) {
    // The 12-byte header holds unsigned 16-bit sizes, so its height cannot be negative and its
    // rows are always bottom-up.
    H.Width = GetLE16(P + 4);
    H.Height = GetLE16(P + 6);
    H.BitCount = GetLE16(P + 10);
    H.EntrySize = 3;
    H.Colors = H.BitCount <= 8 ? (1 << H.BitCount) : 0;
  } else if (H.HeaderSize >= 40) {
    H.Width = static_cast<Integer>(GetLE32(P + 4));
    H.Height = static_cast<Integer>(GetLE32(P + 8));
    H.BitCount = GetLE16(P + 14);
    H.Compression = static_cast<Integer>(GetLE32(P + 16));
    Integer Used = static_cast<Integer>(GetLE32(P + 32));
    // A used count from 1 to 256 is taken as given; anything else means a full table, so 4 bits
    // with a count of 0 gives 16 entries.
    H.Colors = H.BitCount <= 8 ? (Used > 0 && Used <= 256 ? Used : 1 << H.BitCount) : 0;
    if (H.Compression == BI_BITFIELDS) {
      if (H.BitCount != 16 && H.BitCount != 32) return false;
      for (int I = 0; I < 3; ++I) H.Masks[I] = GetLE32(P + H.HeaderSize + 4 * I);
    }
  } else {
    return false;
  }
  if (H.Height < 0) {
    // The most negative height has no positive twin; it is far past any height allowed below.
    if (H.Height < -65535) return false;
    H.TopDown = true;
    H.Height = -H.Height;
  }
  // These limits also keep the arithmetic in RowBytes within range: 65535 * 32 is only about 2.1
  // million bits.
  if (H.Width <= 0 || H.Height <= 0 || H.Width > 65535 || H.Height > 65535) return false;
  if (H.Compression != BI_RGB && H.Compression != BI_BITFIELDS) return false;
  switch (H.BitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  if (H.Compression == BI_RGB && H.BitCount == 16) {
    H.Masks[0] = 0x7C00; H.Masks[1] = 0x03E0; H.Masks[2] = 0x001F;
  } else if (H.Compression == BI_RGB && H.BitCount == 32) {
    H.Masks[0] = 0xFF0000; H.Masks[1] = 0xFF00; H.Masks[2] = 0xFF;
  }
  H.Table = P + H.HeaderSize + (H.Compression == BI_BITFIELDS ? 12 : 0);
  return true;
}

// Rounds each row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 is 3
// words, so 12 bytes.
Integer RowBytes(const DibHeader& H) { return ((H.Width * H.BitCount + 31) / 32) * 4; }

// The 8-bit value of a masked channel.
Byte Channel(DWORD V, DWORD Mask) {
  // Without a set bit the search for the lowest one below would never end.
  if (Mask == 0) return 0;
  int Shift = 0;
  while (!((Mask >> Shift) & 1)) ++Shift;
  DWORD M = Mask >> Shift;
  int Bits = 0;
  while ((M >> Bits) & 1) ++Bits;
  DWORD C = (V & Mask) >> Shift;
  // Wide channels keep their top 8 bits; narrower ones are scaled with rounding, so 16 of 31
  // becomes (4080 + 15) / 31 = 132.
  if (Bits >= 8) return static_cast<Byte>(C >> (Bits - 8));
  return static_cast<Byte>((C * 255 + (M / 2)) / M);
}

QImage Decode(const DibHeader& H, const Byte* Bits) {
  QImage Img(H.Width, H.Height, QImage::Format_RGB32);
  const Integer Stride = RowBytes(H);
  for (Integer Y = 0; Y < H.Height; ++Y) {
    // Image rows run top-down, so with 3 bottom-up rows, Y = 0 reads stored row 2.
    const Byte* Row = Bits + static_cast<size_t>(H.TopDown ? Y : H.Height - 1 - Y) * Stride;
    auto* Out = reinterpret_cast<QRgb*>(Img.scanLine(Y));
    for (Integer X = 0; X < H.Width; ++X) {
      Byte R = 0, G = 0, B = 0;
      if (H.BitCount <= 8) {
        Integer Index;
        if (H.BitCount == 8) Index = Row[X];
        else if (H.BitCount == 4) Index = (Row[X / 2] >> (X % 2 ? 0 : 4)) & 0x0F;
        else Index = (Row[X / 8] >> (7 - X % 8)) & 1;
        // The table may be shorter than the pixel depth allows; an index past its end stays black
        // instead of reading beyond it.
        if (Index < H.Colors) {
          const Byte* E = H.Table + Index * H.EntrySize;
          B = E[0]; G = E[1]; R = E[2];
        }
      } else if (H.BitCount == 24) {
        B = Row[3 * X]; G = Row[3 * X + 1]; R = Row[3 * X + 2];
      } else {
        DWORD V = H.BitCount == 16 ? GetLE16(Row + 2 * X) : GetLE32(Row + 4 * X);
        R = Channel(V, H.Masks[0]); G = Channel(V, H.Masks[1]); B = Channel(V, H.Masks[2]);
      }
      Out[X] = qRgb(R, G, B);
    }
  }
  return Img;
}

}  // namespace

Integer DibImageBytes(const void* BitsInfo) {
  DibHeader H;
  if (!ParseHeader(BitsInfo, H)) return 0;
  // Up to 65535 rows of up to 256 KiB each: more bytes than an Integer counts is no bitmap drawn.
  const Int64 Bytes = Int64(RowBytes(H)) * H.Height;
  return Bytes <= std::numeric_limits<Integer>::max() ? Integer(Bytes) : 0;
}

Integer StretchDIBits(HDC DC, Integer XDest, Integer YDest, Integer DestWidth, Integer DestHeight, Integer XSrc,
                      Integer YSrc, Integer SrcWidth, Integer SrcHeight, const void* Bits, const void* BitsInfo,
                      Cardinal /*Usage*/, DWORD Rop) {
  DibHeader H;
  if (!DC || !Bits || !ParseHeader(BitsInfo, H)) return 0;
  QImage Img = Decode(H, static_cast<const Byte*>(Bits));
  // The source rectangle counts rows from the bottom of the bitmap.
  QRect Src(XSrc, H.Height - YSrc - std::abs(SrcHeight), std::abs(SrcWidth), std::abs(SrcHeight));
  Src = Src.intersected(Img.rect());
  if (Src.isEmpty()) return 0;
  if (Src != Img.rect()) Img = Img.copy(Src);
  // Two negative extents on one axis cancel out; only a single one mirrors the image.
  bool FlipX = (DestWidth < 0) != (SrcWidth < 0), FlipY = (DestHeight < 0) != (SrcHeight < 0);
  if (FlipX || FlipY) Img = Img.mirrored(FlipX, FlipY);
  // The mirroring is already in the image, so the rectangle is put in order: XDest 10 with width
  // -4 spans 6 to 10.
  TRect Dest{std::min(XDest, XDest + DestWidth), std::min(YDest, YDest + DestHeight),
             std::max(XDest, XDest + DestWidth), std::max(YDest, YDest + DestHeight)};
  DrawQImage(DC, Dest, Img, Rop);
  return H.Height;
}
