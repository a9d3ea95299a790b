// OlmImg: pictures of page files. LoadGraphic recognises a stored picture from its bytes;
// TOlmBitmap draws a bitmap file (14-byte file header, then an info or core header, colour table and
// rows) at its own resolution with one StretchDIBits call, without making a GDI bitmap first.
#pragma once

#include <memory>
#include <vector>

#include "framework/gui/GdiDc.h"
#include "framework/gui/Graphics.h"
#include "framework/rtl/Streams.h"

// A new picture (TBitmap, TMetafile, TIcon or TJPEGImage) loaded from the stream at its start, or
// nullptr when no candidate loads it. A picture-blob prefix (u16 1, u16 256, i32 size - 8) is skipped.
// Never raises.
std::unique_ptr<TGraphic> LoadGraphic(TMemoryStream* Stream);

class TOlmImage {
 public:
  virtual ~TOlmImage() = default;
};

class TOlmBitmap : public TOlmImage {
 public:
  TOlmBitmap();
  ~TOlmBitmap() override;
  void Clear();
  // Reads a bitmap file from the stream's position: BM file header, then the rest of the stream.
  // A missing stream, a stream at its end, another type or a header size other than 12 or 40
  // leaves the bitmap empty.
  void LoadFromStream(TStream* Stream);
  // Size on a device: pixels × device resolution ÷ bitmap resolution.
  Integer Width(HDC DC) const;
  Integer Height(HDC DC) const;
  // Right and bottom of the rectangle are inclusive.
  void StretchDraw(HDC DC, const TRect& Rect);
  void Draw(HDC DC, Integer X, Integer Y);

  bool Empty() const { return HeaderKind == 0; }
  // The bitmap's own resolution in pixels per inch (rounded to nearest from pels per metre).
  Integer ResolutionX() const;
  Integer ResolutionY() const;

  bool Monochrome = false;
  Integer HeaderKind = 0;  // 1 info header, 2 core header, 0 empty
  Integer ColorTableSize = 0;
  Integer ImageSize = 0;
  Integer BitmapWidth = 0, BitmapHeight = 0;
  Integer BitsPerPixel = 0;
  Integer PelsPerMeterX = 0, PelsPerMeterY = 0;
  Integer FallbackPixelsPerInch = 96;

 private:
  void ReadHeaders();
  std::vector<Byte> FData;  // everything after the file header
  Integer FBits = 0;        // where the rows start in FData
};
