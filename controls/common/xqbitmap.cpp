/*
 * Keeps an image as 24-bit pixels in one byte buffer, blue, green, red, top row first, with a
 * canvas attached to the same memory. Loading converts a bitmap to this layout and remembers its
 * pixel format and colour table, which saving uses to convert back. The row pointers and the
 * canvas point into the buffer, so BuildRows has to run whenever the buffer is replaced. The
 * transparency mask is made on demand and dropped when pixels change through the canvas, SetPixel
 * or an effect. Loading and resizing end in Changed, which tells the subscribers; the effects
 * change pixels without calling it.
 */
#include "controls/common/xqbitmap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "framework/gui/Controls.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/PixelCanvas.h"

namespace {

Byte ClampByte(Integer V) { return static_cast<Byte>(V < 0 ? 0 : V > 255 ? 255 : V); }
Integer ClampInt(Integer V, Integer Lo, Integer Hi) { return V < Lo ? Lo : V > Hi ? Hi : V; }

// Formats without a case of their own, pf24bit among them, count as 24 bits.
Integer BitsPerPixel(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf32bit: return 32;
    default: return 24;
  }
}

// The entry of Table closest to Color (0x00BBGGRR), by the sum of squared channel differences.
Byte NearestEntry(const std::array<COLORREF, 256>& Table, COLORREF Color) {
  auto channel = [](COLORREF c, int shift) { return static_cast<Integer>((c >> shift) & 0xFF); };
  Byte best = 0;
  Integer bestDistance = INT32_MAX;
  for (size_t i = 0; i < Table.size(); ++i) {
    Integer d = 0;
    for (int shift : {0, 8, 16}) {
      const Integer diff = channel(Table[i], shift) - channel(Color, shift);
      d += diff * diff;
    }
    // The strict comparison keeps the lowest index among equally close entries, so a table padded
    // with black at its end still yields its first black. The largest distance, 3 * 255 * 255 =
    // 195075, fits an Integer easily.
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<Byte>(i);
      if (d == 0) break;
    }
  }
  return best;
}

}  // namespace

// NotifySubscribers sets Sender just before this call, so the handler can tell which bitmap
// changed.
void TxqChangeLink::Change() {
  if (OnChange) OnChange(Sender);
}

TxqBitmap::TxqBitmap() : FCanvas(std::make_unique<TPixelCanvas>()) {
  // Drawing on the canvas changes the pixels the mask was made from.
  FCanvas->OnChange = [this](TObject*) { FMask.reset(); };
}

// Starts from the default constructor so that the new object gets a canvas of its own, whose
// OnChange handler refers to this object and not to Other. The cast is needed only because Assign
// takes a non-const pointer.
TxqBitmap::TxqBitmap(const TxqBitmap& Other) : TxqBitmap() { Assign(const_cast<TxqBitmap*>(&Other)); }

TxqBitmap::~TxqBitmap() = default;

TCanvas* TxqBitmap::Canvas() { return FCanvas.get(); }

// Drops the pixels and detaches the canvas but keeps the saved format, the colour table and the
// key colour. It does not notify; callers do that once the new state is complete.
void TxqBitmap::FreeImage() {
  FWidth = FHeight = FStride = 0;
  FBits.clear();
  BuildRows();
}

// Has to follow any change of FBits' storage or of the size: the row pointers and the canvas hold
// raw addresses that would otherwise point into freed memory. The mask goes too, as it was made
// from the former pixels.
void TxqBitmap::BuildRows() {
  FRows.resize(static_cast<size_t>(FHeight));
  for (Integer y = 0; y < FHeight; ++y) FRows[static_cast<size_t>(y)] = FBits.data() + static_cast<size_t>(y) * FStride;
  FCanvas->Attach(FBits.empty() ? nullptr : FBits.data(), FWidth, FHeight, FStride);
  FMask.reset();
}

// The mask is black where a pixel has the key colour and white elsewhere. This bitmap owns it, and
// the pointer is good only until the next pixel change or a call with another key, so callers must
// not keep or free it.
TBitmap* TxqBitmap::Mask() {
  if (GetEmpty()) return nullptr;
  // Without a key colour the top-left pixel decides. A system colour is resolved first, because
  // pixels hold plain RGB values.
  const COLORREF key = KeyColor == clNone ? Pixel(0, 0) : ColorToRGB(KeyColor) & 0xFFFFFF;
  if (FMask && FMaskKey == key) return FMask.get();
  // Works on a copy because MakeMask overwrites the pixels it is run on.
  TxqBitmap copy;
  copy.Assign(this);
  copy.MakeMask(key);
  FMask = std::make_unique<TBitmap>();
  copy.SaveToBitmap(FMask.get());
  FMask->SetMonochrome(true);
  FMaskKey = key;
  return FMask.get();
}

// A new image is all white, since each byte is 0xFF. A width or height of zero or less leaves the
// bitmap empty.
void TxqBitmap::NewImage(Integer AWidth, Integer AHeight) {
  FreeImage();
  if (AWidth <= 0 || AHeight <= 0) return;
  FWidth = AWidth;
  FHeight = AHeight;
  // Pads the row to a multiple of four bytes: 3 * w + w % 4 differs from 4 * w by a multiple of
  // four. A width of 5 gives 15 + 1 = 16.
  FStride = AWidth * 3 + AWidth % 4;
  FBits.assign(static_cast<size_t>(FStride) * static_cast<size_t>(AHeight), 0xFF);
  BuildRows();
}

// Asking for the present size keeps the pixels; any other size discards them for a white image.
// Resize is the one that keeps the picture.
void TxqBitmap::SetSize(Integer AWidth, Integer AHeight) {
  if (AWidth == FWidth && AHeight == FHeight) return;
  NewImage(AWidth, AHeight);
  Changed();
}

void TxqBitmap::Resize(Integer AWidth, Integer AHeight) {
  if (AWidth == FWidth && AHeight == FHeight) return;
  // NewImage wipes the pixels, so they are kept in a copy to read from. The copy has the same size
  // and therefore the same row length, which lets the buffer be taken over whole.
  TxqBitmap copy;
  copy.NewImage(FWidth, FHeight);
  copy.FBits = FBits;
  copy.BuildRows();
  NewImage(AWidth, AHeight);
  if (!copy.GetEmpty())
    for (Integer y = 0; y < FHeight; ++y)
      for (Integer x = 0; x < FWidth; ++x) {
        // Picks one source pixel without blending: going from 4 to 8 columns, column 5 reads 5 * 4
        // / 8 = 2. The division rounds down, so the index stays below the old size.
        const Byte* s = copy.At(x * copy.FWidth / FWidth, y * copy.FHeight / FHeight);
        std::copy(s, s + 3, At(x, y));
      }
  Changed();
}

// The pointer is good only until the buffer is replaced, as by loading, resizing, Rotate or Wave.
Byte* TxqBitmap::ScanLine(Integer Y) {
  return Y >= 0 && Y < FHeight ? FRows[static_cast<size_t>(Y)] : nullptr;
}

// Reorders the stored bytes into a COLORREF, with red in the lowest byte: stored 0x10, 0x20, 0x30
// gives 0x102030. Positions outside the image answer 0, the same as a black pixel.
COLORREF TxqBitmap::Pixel(Integer X, Integer Y) const {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return 0;
  const Byte* p = At(X, Y);
  return static_cast<COLORREF>(p[2] | (p[1] << 8) | (p[0] << 16));
}

void TxqBitmap::SetPixel(Integer X, Integer Y, COLORREF Color) {
  FMask.reset();
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return;
  Byte* p = At(X, Y);
  p[2] = static_cast<Byte>(Color);
  p[1] = static_cast<Byte>(Color >> 8);
  p[0] = static_cast<Byte>(Color >> 16);
}

void TxqBitmap::LoadFromBitmap(TBitmap* Bitmap) {
  FreeImage();
  // The conversion to 24 bits is done on a copy so that the caller's bitmap keeps its format,
  // which is read from it further down.
  TBitmap copy;
  copy.Assign(Bitmap);
  copy.SetPixelFormat(pf24bit);
  NewImage(copy.Width(), copy.Height());
  for (Integer y = 0; y < FHeight; ++y) {
    const Byte* src = static_cast<const Byte*>(copy.ScanLine(y));
    std::copy(src, src + 3 * FWidth, FRows[static_cast<size_t>(y)]);
  }
  // What converting back needs: the format, and the colour table of a paletted bitmap.
  SavedPixelFormat = Bitmap->PixelFormat();
  HDC screen = GetDC(0);
  FMoreColorsThanDisplay = BitsPerPixel(SavedPixelFormat) > GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(0, screen);
  const std::vector<COLORREF> table = Bitmap->ColorTable();
  // Entries beyond the end of a shorter table are black, and nothing is left over from the
  // previously loaded image.
  FColorTable.fill(0);
  const size_t n = std::min(table.size(), FColorTable.size());
  std::copy(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(n), FColorTable.begin());
  FHasColorTable = n > 0;
  Changed();
}

// The pixels go over as 24 bits first, since that is the layout of the rows here, and are
// converted to the remembered format afterwards.
void TxqBitmap::SaveToBitmap(TBitmap* Bitmap) {
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(FWidth, FHeight);
  for (Integer y = 0; y < FHeight; ++y) {
    Byte* dst = static_cast<Byte*>(Bitmap->ScanLine(y));
    std::copy(FRows[static_cast<size_t>(y)], FRows[static_cast<size_t>(y)] + 3 * FWidth, dst);
  }
  if (SavedPixelFormat != pf8bit || !FHasColorTable || GetEmpty()) {
    Bitmap->SetPixelFormat(SavedPixelFormat);
    return;
  }
  // Paletted with the table it came with: each pixel takes the nearest entry of that table (the
  // framework's own conversion would make up a palette of its own).
  TBitmap indexed;
  indexed.SetPixelFormat(pf8bit);
  indexed.SetSize(FWidth, FHeight);
  indexed.SetColorTable(std::vector<COLORREF>(FColorTable.begin(), FColorTable.end()));
  // Remembers the answer for each colour, so that the search through 256 entries runs once per
  // distinct colour and not once per pixel.
  std::unordered_map<COLORREF, Byte> nearest;
  for (Integer y = 0; y < FHeight; ++y) {
    Byte* dst = static_cast<Byte*>(indexed.ScanLine(y));
    for (Integer x = 0; x < FWidth; ++x) {
      const COLORREF c = Pixel(x, y);
      auto it = nearest.find(c);
      if (it == nearest.end()) it = nearest.emplace(c, NearestEntry(FColorTable, c)).first;
      dst[x] = it->second;
    }
  }
  Bitmap->Assign(&indexed);
}

// Goes through a TBitmap, so the stream holds the framework's bitmap format and the pixel format
// is remembered as in any other load.
void TxqBitmap::LoadFromStream(TStream* Stream) {
  TBitmap b;
  b.LoadFromStream(Stream);
  LoadFromBitmap(&b);
}

void TxqBitmap::SaveToStream(TStream* Stream) {
  TBitmap b;
  SaveToBitmap(&b);
  b.SaveToStream(Stream);
}

void TxqBitmap::Assign(TPersistent* Source) {
  // The order of the tests matters: this class is itself a TGraphic and would otherwise end in the
  // general branch, losing its own settings. A null Source fails both casts and reaches the test
  // for it below.
  if (auto* other = dynamic_cast<TxqBitmap*>(Source)) {
    if (other != this) TGraphic::Assign(Source);
    return;
  }
  if (auto* bmp = dynamic_cast<TBitmap*>(Source)) {
    if (bmp->Empty()) {
      FreeImage();
      Changed();
    } else {
      LoadFromBitmap(bmp);
      SetTransparent(bmp->Transparent());
    }
    return;
  }
  if (!Source) {
    FreeImage();
    Changed();
    return;
  }
  if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
    AssignGraphic(graphic);
    return;
  }
  TGraphic::Assign(Source);
}

// Copies pixels, saved format, colour table and drawing settings to another TxqBitmap. Subscribers
// and parked pixels are not passed on. From an empty source the destination only loses its pixels
// and keeps its settings.
void TxqBitmap::AssignTo(TPersistent* Dest) {
  if (auto* bmp = dynamic_cast<TBitmap*>(Dest)) {
    SaveToBitmap(bmp);
    bmp->SetTransparent(Transparent());
    // The key colour; without one the top-left pixel is the key, as it is here.
    if (KeyColor != clNone) bmp->SetTransparentColor(KeyColor);
    else if (!GetEmpty()) bmp->SetTransparentColor(static_cast<TColor>(Pixel(0, 0)));
    return;
  }
  auto* other = dynamic_cast<TxqBitmap*>(Dest);
  if (!other) {
    TGraphic::AssignTo(Dest);
    return;
  }
  if (GetEmpty()) {
    other->FreeImage();
    other->Changed();
    return;
  }
  // The destination is told once, when all of it is there.
  const bool ignoring = other->FIgnoreChanges;
  other->FIgnoreChanges = true;
  other->UseOwnPalette = UseOwnPalette;
  other->HalftoneOnPaletteDisplays = HalftoneOnPaletteDisplays;
  other->NewImage(FWidth, FHeight);
  other->FBits = FBits;
  other->BuildRows();
  other->SetTransparent(Transparent());
  other->BilinearStretch = BilinearStretch;
  other->KeyColor = KeyColor;
  other->SavedPixelFormat = SavedPixelFormat;
  other->FColorTable = FColorTable;
  other->FHasColorTable = FHasColorTable;
  other->FMoreColorsThanDisplay = FMoreColorsThanDisplay;
  // Put back before Changed, which would otherwise say nothing. A destination that was already
  // ignoring changes stays silent.
  other->FIgnoreChanges = ignoring;
  other->Changed();
}

void TxqBitmap::Changed() {
  if (FIgnoreChanges) return;
  TGraphic::Changed();
  NotifySubscribers();
}

// The list does not own the links, so a link must be removed before it is destroyed. One added
// twice is told twice, and RemoveSubscriber takes out both entries.
void TxqBitmap::AddSubscriber(TxqChangeLink* Link) {
  if (Link) FSubscribers.push_back(Link);
}

void TxqBitmap::RemoveSubscriber(TxqChangeLink* Link) {
  FSubscribers.erase(std::remove(FSubscribers.begin(), FSubscribers.end(), Link), FSubscribers.end());
}

void TxqBitmap::NotifySubscribers() {
  // A subscriber may leave (or another join) while it is told: the list is walked as it was, and
  // one that has left meanwhile is not told.
  const std::vector<TxqChangeLink*> links = FSubscribers;
  for (TxqChangeLink* link : links) {
    // Only the addresses are compared, so a link that left and was destroyed during an earlier
    // call is not touched.
    if (std::find(FSubscribers.begin(), FSubscribers.end(), link) == FSubscribers.end()) continue;
    link->Sender = this;
    link->Change();
  }
}

// Sets the pixels aside and leaves the image empty without notifying. There is room for one set
// only: parking again replaces it, and parking an empty image leaves nothing to bring back.
void TxqBitmap::ParkPixels() {
  FreeParkedPixels();
  FParked = FBits;
  FParkedWidth = FWidth;
  FParkedHeight = FHeight;
  FreeImage();
}

void TxqBitmap::UnparkPixels() {
  if (FParked.empty()) return;
  // Moved into a local first, because FreeParkedPixels clears the member while the data is still
  // needed for loading. The load replaces whatever image is present and notifies.
  const std::vector<Byte> parked = std::move(FParked);
  const Integer w = FParkedWidth, h = FParkedHeight;
  FreeParkedPixels();
  LoadFromPixelMemory(parked.data(), static_cast<Integer>(parked.size()), w, h);
}

void TxqBitmap::FreeParkedPixels() {
  FParked.clear();
  // clear alone would keep the memory reserved.
  FParked.shrink_to_fit();
  FParkedWidth = FParkedHeight = 0;
}

// Expects rows in the layout of NewImage, padding included: 5 by 2 pixels need 32 bytes. Surplus
// bytes are ignored; too few leave the bitmap empty, and subscribers are told either way. Bits
// must not point into this image's own buffer, which is emptied before the copy.
void TxqBitmap::LoadFromPixelMemory(const Byte* Bits, Integer Size, Integer Width, Integer Height) {
  FreeImage();
  if (!Bits || Width <= 0 || Height <= 0) {
    Changed();
    return;
  }
  // Computed in 64 bits so that a large width and height cannot overflow and slip past the size
  // test.
  const int64_t stride = static_cast<int64_t>(Width) * 3 + Width % 4;
  if (Size < 0 || stride * Height > Size) {
    Changed();
    return;
  }
  NewImage(Width, Height);
  std::copy(Bits, Bits + stride * Height, FBits.begin());
  Changed();
}

void TxqBitmap::DrawTiled(TCanvas* ACanvas, const TRect& Rect) {
  // Also keeps the loops below from stepping by zero forever.
  if (GetEmpty()) return;
  // The tiles start at (0, 0) in Rect's coordinates and are shifted so that Rect's corner falls on
  // the canvas origin. With Left 10 and a width of 16 the first tile lands at -10 and the next at
  // 6, so neighbouring areas join without a seam.
  for (Integer y = 0; y < Rect.Bottom; y += FHeight)
    for (Integer x = 0; x < Rect.Right; x += FWidth)
      Draw(ACanvas, TRect{x - Rect.Left, y - Rect.Top, x - Rect.Left + FWidth, y - Rect.Top + FHeight});
}

void TxqBitmap::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (GetEmpty() || Rect.Width() <= 0 || Rect.Height() <= 0) return;
  const TRect whole{0, 0, FWidth, FHeight};
  if (Rect.Width() == FWidth && Rect.Height() == FHeight) {
    if (Transparent()) DrawTransparent(ACanvas, Rect);
    else ACanvas->CopyRect(Rect, FCanvas.get(), whole);
    return;
  }
  // A plain stretch needs no copy; the canvas does it directly.
  if (!BilinearStretch && !Transparent()) {
    ACanvas->CopyRect(Rect, FCanvas.get(), whole);
    return;
  }
  // A stretched copy of Rect's size, drawn transparent keyed on its own top-left pixel.
  TxqBitmap copy;
  if (BilinearStretch) {
    SmoothStretchTo(copy, Rect.Width(), Rect.Height());
  } else {
    copy.NewImage(Rect.Width(), Rect.Height());
    copy.Canvas()->CopyRect(TRect{0, 0, Rect.Width(), Rect.Height()}, FCanvas.get(), whole);
  }
  copy.SetTransparent(Transparent());
  // The copy has exactly Rect's size, so this call takes the unstretched branch above and goes no
  // deeper.
  copy.Draw(ACanvas, Rect);
}

void TxqBitmap::DrawTransparent(TCanvas* ACanvas, const TRect& Rect) {
  TBitmap* mask = Mask();
  const Integer w = std::min(FWidth, Rect.Width()), h = std::min(FHeight, Rect.Height());
  if (!mask || w <= 0 || h <= 0) return;
  // The target area, with the image put in where the mask is white.
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(w, h);
  target.Canvas()->CopyRect(TRect{0, 0, w, h}, ACanvas, TRect{Rect.Left, Rect.Top, Rect.Left + w, Rect.Top + h});
  const std::vector<COLORREF> table = mask->ColorTable();
  for (Integer y = 0; y < h; ++y) {
    Byte* t = static_cast<Byte*>(target.ScanLine(y));
    const Byte* m = static_cast<const Byte*>(mask->ScanLine(y));
    const Byte* p = FRows[static_cast<size_t>(y)];
    for (Integer x = 0; x < w; ++x) {
      // The mask has one bit per pixel, leftmost in the highest bit: x = 10 is bit 5 of byte 1.
      // The bit is looked up in the mask's colour table, so it does not matter which of the two
      // entries is white.
      const size_t index = (m[x >> 3] >> (7 - (x & 7))) & 1;
      const bool shows = index < table.size() && table[index] != 0;
      if (shows) std::copy(p + 3 * x, p + 3 * x + 3, t + 3 * x);
    }
  }
  // The prepared area must replace the target as it is, whatever copy mode the caller has set;
  // that mode is put back afterwards.
  const TCopyMode mode = ACanvas->CopyMode;
  ACanvas->CopyMode = cmSrcCopy;
  ACanvas->CopyRect(TRect{Rect.Left, Rect.Top, Rect.Left + w, Rect.Top + h}, target.Canvas(), TRect{0, 0, w, h});
  ACanvas->CopyMode = mode;
}

void TxqBitmap::AssignGraphic(TGraphic* Graphic) {
  TBitmap b;
  b.Assign(Graphic);
  LoadFromBitmap(&b);
}

// Paints the graphic onto a new bitmap instead of converting it, so it needs nothing from it but
// its size and its drawing. AssignGraphic leaves the conversion to TBitmap.
void TxqBitmap::LoadFromGraphic(TGraphic* Graphic) {
  TBitmap b;
  b.SetSize(Graphic->Width(), Graphic->Height());
  b.Canvas()->Draw(0, 0, Graphic);
  LoadFromBitmap(&b);
}

// Bilinear scaling in fixed point, where 32768 stands for 1. From 4 to 8 columns stepX is 12288,
// so column 5 lies at 61440: source column 1 plus a fraction of 28672. Target must be another
// bitmap, because its pixels are wiped first.
void TxqBitmap::SmoothStretchTo(TxqBitmap& Target, Integer AWidth, Integer AHeight) const {
  Target.NewImage(AWidth, AHeight);
  if (Target.GetEmpty() || GetEmpty()) return;
  const int64_t stepX = (static_cast<int64_t>(FWidth - 1) * 32768) / AWidth;
  const int64_t stepY = (static_cast<int64_t>(FHeight - 1) * 32768) / AHeight;
  for (Integer r = 0; r < AHeight; ++r) {
    const int64_t y = r * stepY;
    const Integer i = static_cast<Integer>(y >> 15);
    const int64_t fy = y & 32767;
    // One-pixel sources read the same row or column again instead of past the last pixel.
    const Integer i2 = std::min(i + 1, FHeight - 1);
    for (Integer c = 0; c < AWidth; ++c) {
      const int64_t x = c * stepX;
      const Integer j = static_cast<Integer>(x >> 15);
      const int64_t fx = x & 32767;
      const Integer j2 = std::min(j + 1, FWidth - 1);
      const Byte* a = At(j, i);
      const Byte* b = At(j2, i);
      const Byte* d = At(j, i2);
      const Byte* e = At(j2, i2);
      // f1 and f2 are the shares of the right-hand pixels in the upper and the lower row. The four
      // weights below add up to exactly 32768, so an area of one colour keeps it.
      const int64_t f1 = (fx * (32768 - fy)) >> 15;
      const int64_t f2 = (fx * fy) >> 15;
      Byte* t = Target.At(c, r);
      for (int k = 0; k < 3; ++k)
        t[k] = ClampByte(static_cast<Integer>((a[k] * (32768 - fy - f1) + b[k] * f1 + d[k] * (fy - f2) + e[k] * f2) >> 15));
    }
  }
}

// ---- effects ----

void TxqBitmap::ApplyTable(const Byte (&Table)[256]) {
  for (Integer y = 0; y < FHeight; ++y) {
    Byte* p = FRows[static_cast<size_t>(y)];
    for (Integer i = 0; i < FWidth * 3; ++i) p[i] = Table[p[i]];
  }
}

// Moves each channel a share of Amount / 256 towards black or white. A channel of 100 becomes 177
// at 128 and 50 at -128.
void TxqBitmap::Lightness(Integer Amount) {
  FMask.reset();
  Byte t[256];
  for (Integer i = 0; i < 256; ++i)
    t[i] = Amount <= 0 ? ClampByte(i - ((i * std::abs(Amount)) >> 8)) : ClampByte(i + ((Amount * (255 - i)) >> 8));
  ApplyTable(t);
}

// Pushes values away from 128, or towards it for a negative Amount. At 128 a channel of 200
// becomes 236 and one of 50 becomes 11.
void TxqBitmap::Contrast(Integer Amount) {
  FMask.reset();
  Byte t[256];
  for (Integer i = 0; i < 256; ++i) {
    const Integer d = (std::abs(128 - i) * Amount) / 256;
    t[i] = ClampByte(i < 127 ? i - d : i + d);
  }
  ApplyTable(t);
}

// Scales each channel's distance from the pixel's grey: 256 changes nothing, 0 gives grey and more
// than 256 strengthens the colours. At 128, with a grey of 100, a channel of 200 becomes 150.
void TxqBitmap::Saturation(Integer Amount) {
  FMask.reset();
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x) {
      Byte* p = At(x, y);
      const Integer g = p[0] / 3 + p[1] / 3 + p[2] / 3;
      for (int k = 0; k < 3; ++k) p[k] = ClampByte(g + ((Amount * p[k]) >> 8) - ((Amount * g) >> 8));
    }
}

void TxqBitmap::AddColor(Integer Red, Integer Green, Integer Blue) {
  FMask.reset();
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x) {
      Byte* p = At(x, y);
      p[0] = ClampByte(p[0] + Blue);
      p[1] = ClampByte(p[1] + Green);
      p[2] = ClampByte(p[2] + Red);
    }
}

// Each amount is halved and taken relative to 128, so 256 leaves a channel as it is and 200 lowers
// it by 28. Pixels of the key colour are passed over, or they would stop being transparent.
void TxqBitmap::Tint(Integer Red, Integer Green, Integer Blue) {
  FMask.reset();
  const Integer hr = ClampByte(static_cast<Integer>(std::trunc(Red * 0.5)));
  const Integer hg = ClampByte(static_cast<Integer>(std::trunc(Green * 0.5)));
  const Integer hb = ClampByte(static_cast<Integer>(std::trunc(Blue * 0.5)));
  const bool keyed = KeyColor != clNone;
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x) {
      if (keyed && Pixel(x, y) == static_cast<COLORREF>(KeyColor)) continue;
      Byte* p = At(x, y);
      p[2] = ClampByte(p[2] + hr - 128);
      p[1] = ClampByte(p[1] + hg - 128);
      p[0] = ClampByte(p[0] + hb - 128);
    }
}

void TxqBitmap::Greyscale() {
  FMask.reset();
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x) {
      Byte* p = At(x, y);
      // The thirds are rounded down before adding, so the sum cannot exceed 255; a pixel of 200,
      // 200, 200 becomes 198.
      const Byte g = static_cast<Byte>(p[0] / 3 + p[1] / 3 + p[2] / 3);
      p[0] = p[1] = p[2] = g;
    }
}

void TxqBitmap::Invert() {
  FMask.reset();
  for (Integer y = 0; y < FHeight; ++y) {
    Byte* p = FRows[static_cast<size_t>(y)];
    for (Integer i = 0; i < FWidth * 3; ++i) p[i] = static_cast<Byte>(255 - p[i]);
  }
}

// Swaps the bytes in place, so the row pointers stay good. With an odd count the middle column or
// row stays where it is.
void TxqBitmap::Flip(bool Horizontal) {
  FMask.reset();
  if (Horizontal) {
    for (Integer y = 0; y < FHeight; ++y)
      for (Integer x = 0; x < FWidth / 2; ++x) std::swap_ranges(At(x, y), At(x, y) + 3, At(FWidth - 1 - x, y));
  } else {
    for (Integer y = 0; y < FHeight / 2; ++y)
      std::swap_ranges(FRows[static_cast<size_t>(y)], FRows[static_cast<size_t>(y)] + FStride,
                       FRows[static_cast<size_t>(FHeight - 1 - y)]);
  }
}

// Averages the four pixels diagonally Distance away, using the border pixel where they would lie
// outside. It works in place, so pixels already blurred above and to the left feed into later
// ones.
void TxqBitmap::Blur(Integer Distance) {
  FMask.reset();
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x) {
      const Integer xs[2] = {ClampInt(x + Distance, 0, FWidth - 1), ClampInt(x - Distance, 0, FWidth - 1)};
      const Integer ys[2] = {ClampInt(y + Distance, 0, FHeight - 1), ClampInt(y - Distance, 0, FHeight - 1)};
      Integer sum[3] = {0, 0, 0};
      for (Integer xi : xs)
        for (Integer yi : ys)
          for (int k = 0; k < 3; ++k) sum[k] += At(xi, yi)[k];
      Byte* p = At(x, y);
      for (int k = 0; k < 3; ++k) p[k] = static_cast<Byte>(sum[k] >> 2);
    }
}

void TxqBitmap::BlurRepeated(Integer Count) {
  FMask.reset();
  // Starts with the widest distance and ends with 1; a Count below 1 does nothing.
  for (Integer n = Count; n >= 1; --n) Blur(n);
}

void TxqBitmap::Sharpen(Integer Distance) {
  FMask.reset();
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x) {
      Integer sum[3] = {0, 0, 0};
      for (Integer dy : {-Distance, 0, Distance})
        for (Integer dx : {-Distance, 0, Distance}) {
          if (dx == 0 && dy == 0) continue;
          const Byte* q = At(ClampInt(x + dx, 0, FWidth - 1), ClampInt(y + dy, 0, FHeight - 1));
          for (int k = 0; k < 3; ++k) sum[k] += q[k];
        }
      Byte* p = At(x, y);
      for (int k = 0; k < 3; ++k) {
        // The pixel weighs 256 and its eight neighbours 16 each, over 128, so a flat area is
        // unchanged. A pixel of 110 among neighbours of 100 becomes (28160 - 12800) / 128 = 120.
        Integer v = 256 * p[k] - 16 * sum[k];
        if (v < 0) v += 127;
        p[k] = ClampByte(v >> 7);
      }
    }
}

void TxqBitmap::Emboss() {
  FMask.reset();
  // One-pixel-wide or one-row images have no neighbour below and to the right: left unchanged.
  if (FWidth < 2 || FHeight < 2) return;
  // Saved before the loop overwrites it, since the bottom two rows compare with this one pixel.
  // The other rows read from the row below, which is still unchanged, and equal pixels come out as
  // 127.
  Byte lastRowSecond[3];
  std::copy(At(1, FHeight - 1), At(1, FHeight - 1) + 3, lastRowSecond);
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x) {
      const Byte* q = y >= FHeight - 2 ? lastRowSecond : At(std::min(x + 1, FWidth - 1), y + 1);
      Byte* p = At(x, y);
      for (int k = 0; k < 3; ++k) p[k] = static_cast<Byte>((p[k] + 255 - q[k]) >> 1);
    }
}

// Answers 0 to Range - 1. The test also prevents a division by zero, as Spray asks with a range of
// 0 whenever k is 0.
Integer TxqBitmap::Random(Integer Range) {
  if (Range <= 0) return 0;
  return static_cast<Integer>(FRandom() % static_cast<uint32_t>(Range));
}

void TxqBitmap::Spray(Integer Amount) {
  FMask.reset();
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x) {
      const Integer k = Random(Amount);
      // The offset runs from 1 - k to k, with a new draw for the row; a k of 0 leaves the pixel
      // alone.
      const Integer col = ClampInt(x + k - Random(2 * k), 0, FWidth - 1);
      const Integer row = ClampInt(y + k - Random(2 * k), 0, FHeight - 1);
      const Byte* s = At(col, row);
      Byte tmp[3] = {s[0], s[1], s[2]};
      std::copy(tmp, tmp + 3, At(x, y));
    }
}

void TxqBitmap::MakeMask(COLORREF Color) {
  FMask.reset();
  // Compares exactly, without tolerance, and ignores the top byte of Color, which Pixel leaves at
  // zero.
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x) SetPixel(x, y, Pixel(x, y) == (Color & 0xFFFFFF) ? 0 : 0xFFFFFF);
}

void TxqBitmap::ReplaceColor(COLORREF OldColor, COLORREF NewColor) {
  FMask.reset();
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x)
      if (Pixel(x, y) == (OldColor & 0xFFFFFF)) SetPixel(x, y, NewColor);
}

// Turns clockwise for a positive Angle in degrees and keeps the size, so corners can be cut off. A
// negative centre coordinate stands for the middle on that axis.
void TxqBitmap::Rotate(TPoint Center, double Angle) {
  FMask.reset();
  if (GetEmpty()) return;
  const Integer cx = Center.X < 0 ? FWidth / 2 : Center.X;
  const Integer cy = Center.Y < 0 ? FHeight / 2 : Center.Y;
  TxqBitmap result;
  result.NewImage(FWidth, FHeight);
  const COLORREF fill = Pixel(0, 0);
  const double rad = -Angle * M_PI / 180.0;
  const double s = std::sin(rad), c = std::cos(rad);
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x) {
      // Works backwards from each target pixel to its source, which leaves no holes. Coordinates
      // are doubled plus one to turn about pixel centres: at angle 0 a distance of 3 becomes 7 and
      // (7 - 1) / 2 gives 3 again. Targets whose source lies outside take the old top-left colour.
      const double u = 2.0 * (x - cx) + 1, v = 2.0 * (y - cy) + 1;
      const Integer sx = static_cast<Integer>((std::lround(u * c - v * s) - 1) / 2) + cx;
      const Integer sy = static_cast<Integer>((std::lround(u * s + v * c) - 1) / 2) + cy;
      result.SetPixel(x, y, sx >= 0 && sy >= 0 && sx < FWidth && sy < FHeight ? Pixel(sx, sy) : fill);
    }
  // After the swap the row pointers and the canvas still refer to the buffer that result frees on
  // return, so BuildRows must follow.
  FBits.swap(result.FBits);
  BuildRows();
}

// Shifts rows sideways and columns up or down along sine curves. The periods divide the position
// inside the sine, so a full wave spans about 6.28 times the period; a period of 0 leaves the
// image unchanged.
void TxqBitmap::Wave(bool Wrap, double ColumnPeriod, double RowPeriod, double Amplitude) {
  FMask.reset();
  if (ColumnPeriod == 0 || RowPeriod == 0 || GetEmpty()) return;
  TxqBitmap result;
  result.NewImage(FWidth, FHeight);
  std::vector<Integer> rowShift(static_cast<size_t>(FHeight)), colShift(static_cast<size_t>(FWidth));
  for (Integer y = 0; y < FHeight; ++y)
    rowShift[static_cast<size_t>(y)] = static_cast<Integer>(std::lround(Amplitude * std::sin(y / RowPeriod)));
  for (Integer x = 0; x < FWidth; ++x)
    colShift[static_cast<size_t>(x)] = static_cast<Integer>(std::lround(Amplitude * std::sin(x / ColumnPeriod)));
  // For any negative n the answer lies between 0 and size - 1.
  auto wrapNegative = [](Integer n, Integer size) { return size - ((-n) % size) - 1; };
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x) {
      Integer sx = x + rowShift[static_cast<size_t>(y)];
      Integer sy = colShift[static_cast<size_t>(x)] + y;
      if (!Wrap) {
        // Skipped pixels keep the white that NewImage gave them.
        if (sx < 0 || sy < 0 || sx >= FWidth || sy >= FHeight) continue;
      } else {
        if (sx < 0) sx = wrapNegative(sx, FWidth);
        if (sx >= FWidth) sx %= FWidth;
        if (sy < 0) sy = wrapNegative(sy, FHeight);
        // A row beyond the bottom continues from row 0; a one-row image has only that row.
        if (sy >= FHeight) sy = FHeight > 1 ? sy % (FHeight - 1) : 0;
      }
      result.SetPixel(x, y, Pixel(sx, sy));
    }
  FBits.swap(result.FBits);
  BuildRows();
}
