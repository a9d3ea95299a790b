/*
 * Turns a stream into a drawable picture in two separate ways. LoadGraphic guesses the picture
 * kind from the leading bytes and lets each plausible class try to load it. TOlmBitmap instead
 * keeps the raw bitmap bytes, and its loader fills the sizes, resolution and pixel offset that the
 * measuring and drawing methods share. Those methods scale from the bitmap's own resolution to
 * that of the device context, so loading has to come first.
 */
#include "reports/output/OlmImg.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "framework/gui/Forms.h"
#include "framework/gui/Jpeg.h"
#include "framework/rtl/Endian.h"

namespace {

// Reads up to N bytes at the stream's position without moving it.
std::vector<Byte> Peek(TStream* S, Integer N) {
  Int64 Pos = S->Position();
  std::vector<Byte> B(static_cast<size_t>(std::max<Integer>(N, 0)));
  Integer Got = B.empty() ? 0 : S->Read(B.data(), N);
  B.resize(static_cast<size_t>(Got));
  S->SetPosition(Pos);
  return B;
}

std::unique_ptr<TGraphic> MakeCandidate(int Kind) {
  switch (Kind) {
    case 0: return std::make_unique<TBitmap>();
    case 1:
    case 2: return std::make_unique<TMetafile>();
    case 3: return std::make_unique<TIcon>();
    default: return std::make_unique<TJPEGImage>();
  }
}

}  // namespace

// Always starts at the beginning of the stream, wherever its position was. Returns nullptr for a
// null stream or when no candidate can load the data; load errors derived from std::exception are
// not passed on.
std::unique_ptr<TGraphic> LoadGraphic(TMemoryStream* Stream) {
  if (!Stream) return nullptr;
  const Int64 Size = Stream->Size();
  Stream->SetPosition(0);
  std::vector<Byte> Head = Peek(Stream, 8);
  // An 8-byte prefix is skipped only if its length field matches the rest exactly: a 1008-byte
  // stream must hold 1000 there. The size test comes first because Head may be shorter than 8
  // bytes.
  if (Size > 7 && GetLE16(Head.data()) == 1 && GetLE16(Head.data() + 2) == 256 &&
      static_cast<Int64>(GetLE32(Head.data() + 4)) == Size - 8)
    Stream->SetPosition(8);
  const Int64 P = Stream->Position();
  const Int64 Remain = Size - P;
  // 44 bytes reach the end of the furthest field tested, the four bytes at offset 40. Reads past a
  // shorter buffer give -1 or 0 instead of running over its end.
  std::vector<Byte> B = Peek(Stream, 44);
  auto U16 = [&](size_t Off) -> Integer { return Off + 2 <= B.size() ? GetLE16(B.data() + Off) : -1; };
  auto U32 = [&](size_t Off) -> DWORD { return Off + 4 <= B.size() ? GetLE32(B.data() + Off) : 0; };
  bool Tests[5];
  Tests[0] = B.size() >= 14 && U16(0) == 19778;
  Tests[1] = Remain > 100 && U32(0) == 1 && U32(40) == 0x464D4520;
  Tests[2] = false;
  if (Remain > 22 && U32(0) == 0x9AC6CDD7) {
    Integer X = 0;
    // The first ten words XORed together must equal the eleventh, the header's checksum.
    for (size_t I = 0; I < 10; ++I) X ^= U16(2 * I);
    Tests[2] = X == U16(20);
  }
  // The explicit size check matters: for a missing word U16 gives -1, which would pass the "< 2"
  // test. The test is loose, so a false match is left to the loader to reject.
  Tests[3] = B.size() >= 4 && U16(2) < 2;
  // The last candidate has no test of its own and is tried whenever the earlier ones were ruled
  // out or failed.
  Tests[4] = true;
  for (int Kind = 0; Kind < 5; ++Kind) {
    if (!Tests[Kind]) continue;
    std::unique_ptr<TGraphic> G = MakeCandidate(Kind);
    try {
      Stream->SetPosition(P);
      G->LoadFromStream(Stream);
      return G;
    } catch (const std::exception&) {
      // Not this kind after all: try the next candidate.
      Stream->SetPosition(P);
    }
  }
  return nullptr;
}

// ---- TOlmBitmap ------------------------------------------------------------------------------------------

TOlmBitmap::TOlmBitmap() : FallbackPixelsPerInch(Screen ? Screen->PixelsPerInch() : 96) {}
TOlmBitmap::~TOlmBitmap() = default;

void TOlmBitmap::Clear() {
  FData.clear();
  FBits = 0;
  HeaderKind = 0;
  Monochrome = false;
  ColorTableSize = ImageSize = BitmapWidth = BitmapHeight = BitsPerPixel = 0;
  PelsPerMeterX = PelsPerMeterY = 0;
}

// Reads from the current position to the end of the stream. The 14-byte file header is checked and
// dropped, so FData begins with the info header, as StretchDIBits expects it. A rejected input
// leaves the object cleared.
void TOlmBitmap::LoadFromStream(TStream* Stream) {
  Clear();
  if (!Stream) return;
  const Int64 Start = Stream->Position();
  const Int64 Size = Stream->Size();
  if (Start >= Size) return;
  Byte FileHeader[14];
  if (Stream->Read(FileHeader, 14) != 14 || GetLE16(FileHeader) != 19778) return;
  const Int64 Rest = Size - Start - 14;
  // The 1 GiB limit keeps the later casts to Integer in range.
  if (Rest <= 0 || Rest > (Int64{1} << 30)) return;
  FData.resize(static_cast<size_t>(Rest));
  // The second resize cuts the buffer to the bytes really read, so ReadHeaders never counts
  // missing data as present.
  FData.resize(static_cast<size_t>(Stream->Read(FData.data(), static_cast<Integer>(Rest))));
  ReadHeaders();
}

void TOlmBitmap::ReadHeaders() {
  const Int64 N = static_cast<Int64>(FData.size());
  auto Fail = [this] { Clear(); };
  if (N < 4) return Fail();
  const Byte* D = FData.data();
  const DWORD HeaderSize = GetLE32(D);
  Int64 TableBytes = 0;
  if (HeaderSize == 12) {
    if (N < 12) return Fail();
    BitmapWidth = GetLE16(D + 4);
    BitmapHeight = GetLE16(D + 6);
    const Integer Planes = GetLE16(D + 8);
    BitsPerPixel = GetLE16(D + 10);
    Monochrome = Planes == 1 && BitsPerPixel == 1;
    HeaderKind = 2;
    TableBytes = BitsPerPixel == 1 ? 2 * 3 : BitsPerPixel == 4 ? 16 * 3 : BitsPerPixel == 8 ? 256 * 3 : 0;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, giving 271 / 32 * 4 = 32
    // bytes. The product is formed in 64 bits and capped at N before narrowing.
    ImageSize = static_cast<Integer>(std::min<Int64>(
        ((static_cast<Int64>(BitmapWidth) * BitsPerPixel + 31) / 32 * 4) * BitmapHeight, N));
  } else if (HeaderSize == 40) {
    if (N < 40) return Fail();
    BitmapWidth = static_cast<Integer>(GetLE32(D + 4));
    BitmapHeight = static_cast<Integer>(GetLE32(D + 8));
    // A negative height stores the rows top down; the most negative one has no positive twin to
    // measure or draw with, so no bitmap has it: damage.
    if (BitmapHeight == std::numeric_limits<Integer>::min()) return Fail();
    const Integer Planes = GetLE16(D + 12);
    BitsPerPixel = GetLE16(D + 14);
    const DWORD Compression = GetLE32(D + 16);
    const DWORD HeaderImage = GetLE32(D + 20);
    PelsPerMeterX = static_cast<Integer>(GetLE32(D + 24));
    PelsPerMeterY = static_cast<Integer>(GetLE32(D + 28));
    DWORD Used = GetLE32(D + 32);
    Monochrome = Planes == 1 && BitsPerPixel == 1;
    HeaderKind = 1;
    // A zero colour count means the full table for the depth. With 8 bits that is 256 entries of 4
    // bytes, so the pixels start at 40 + 1024 = 1064.
    if (Used == 0) Used = BitsPerPixel == 1 ? 2 : BitsPerPixel == 4 ? 16 : BitsPerPixel == 8 ? 256 : 0;
    if (Used > 256) return Fail();
    TableBytes = static_cast<Int64>(Used) * 4;
    if ((BitsPerPixel == 16 || BitsPerPixel == 32) && Compression == 3) TableBytes += 12;
    const Int64 After = N - 40 - TableBytes;
    if (After < 0) return Fail();
    ImageSize = static_cast<Integer>(After);
    // The header's image size is believed only when it is smaller than the bytes present.
    if (HeaderImage != 0 && static_cast<Int64>(HeaderImage) < After) ImageSize = static_cast<Integer>(HeaderImage);
  } else {
    return Fail();
  }
  ColorTableSize = static_cast<Integer>(TableBytes);
  FBits = static_cast<Integer>(HeaderSize + TableBytes);
  // Keep only what can be drawn safely: the rows the header describes must be present.
  const Integer Needed = DibImageBytes(FData.data());
  if (Needed <= 0 || static_cast<Int64>(FBits) + Needed > N) {
    // Not drawable; keep the sizes for measuring but mark the rows missing.
    FBits = -1;
  }
}

Integer TOlmBitmap::ResolutionX() const {
  if (HeaderKind == 1) {
    // Pixels per metre become rounded pixels per inch: 3780 * 254 + 5000 = 965120, divided by
    // 10000 gives 96. Values below 20 round to 0 and use the fallback, so Width never gets a zero
    // divisor from here.
    Integer R = static_cast<Integer>((static_cast<Int64>(PelsPerMeterX) * 254 + 5000) / 10000);
    if (R > 0) return R;
  }
  return FallbackPixelsPerInch;
}

Integer TOlmBitmap::ResolutionY() const {
  if (HeaderKind == 1) {
    Integer R = static_cast<Integer>((static_cast<Int64>(PelsPerMeterY) * 254 + 5000) / 10000);
    if (R > 0) return R;
  }
  return FallbackPixelsPerInch;
}

Integer TOlmBitmap::Width(HDC DC) const {
  if (Empty()) return 0;
  // Keeps the physical size: 192 pixels at 96 per inch become 1200 on a 600 per inch device.
  return MulDiv(BitmapWidth, GetDeviceCaps(DC, LOGPIXELSX), ResolutionX());
}

Integer TOlmBitmap::Height(HDC DC) const {
  if (Empty()) return 0;
  // The height is negative for top-down rows, so its magnitude is measured.
  return MulDiv(std::abs(BitmapHeight), GetDeviceCaps(DC, LOGPIXELSY), ResolutionY());
}

void TOlmBitmap::StretchDraw(HDC DC, const TRect& Rect) {
  if (Empty() || FBits < 0 || !DC) return;
  const Integer Saved = SaveDC(DC);
  if (!Monochrome) SetStretchBltMode(DC, COLORONCOLOR);
  // Right and Bottom count as inside the target, hence the + 1: 0 to 99 covers 100 units. The
  // source height is passed as a magnitude; the header in FData still tells GDI the row order.
  StretchDIBits(DC, Rect.Left, Rect.Top, Rect.Right - Rect.Left + 1, Rect.Bottom - Rect.Top + 1, 0, 0, BitmapWidth,
                std::abs(BitmapHeight), FData.data() + FBits, FData.data(), DIB_RGB_COLORS, SRCCOPY);
  RestoreDC(DC, Saved);
}

void TOlmBitmap::Draw(HDC DC, Integer X, Integer Y) {
  StretchDraw(DC, TRect{X, Y, X + Width(DC), Y + Height(DC)});
}
