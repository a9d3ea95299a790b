/*
 * Encodes a small two-coloured bitmap as JPEG in memory, loads it back through the general picture
 * class and compares size, colours and, for an untouched picture, the saved bytes. A second test
 * feeds random bytes, a truncated image and plain text to the decoder and the graphic class and
 * expects exceptions, with one valid decode between them.
 */
#include "framework/gui/Jpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "framework/rtl/Streams.h"

namespace {

TEST(JpegTest, EncodeDecodeRoundTripIsClose) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(32, 16);
  b.Canvas()->Brush()->SetColor(RGB(200, 30, 40));
  // Rect leaves out its right and bottom edges, so the halves meet at x = 16 without overlapping.
  // That is a multiple of the 8-pixel JPEG block, so no block mixes both colours and the loss
  // stays small.
  b.Canvas()->FillRect(Rect(0, 0, 16, 16));
  b.Canvas()->Brush()->SetColor(RGB(20, 180, 220));
  b.Canvas()->FillRect(Rect(16, 0, 32, 16));
  TJPEGImage j;
  j.CompressionQuality = 95;
  j.Assign(&b);
  TMemoryStream ms;
  j.SaveToStream(&ms);
  ASSERT_GT(ms.Size(), 100);
  const Byte* p = static_cast<const Byte*>(ms.Memory());
  EXPECT_EQ(p[0], 0xFF);
  EXPECT_EQ(p[1], 0xD8);

  // Through the picture class, which recognises it by elimination.
  ms.SetPosition(0);
  TPicture pic;
  pic.LoadFromStream(&ms);
  ASSERT_TRUE(pic.Graphic()->InheritsFrom("TJPEGImage"));
  EXPECT_EQ(pic.Width(), 32);
  EXPECT_EQ(pic.Height(), 16);
  TBitmap out;
  out.SetPixelFormat(pf24bit);
  out.SetSize(32, 16);
  out.Canvas()->Draw(0, 0, pic.Graphic());
  // JPEG is lossy, so each channel may be off by 8: a red of 200 passes from 192 to 208.
  auto near = [](COLORREF a, COLORREF e) {
    return std::abs(GetRValue(a) - GetRValue(e)) <= 8 && std::abs(GetGValue(a) - GetGValue(e)) <= 8 &&
           std::abs(GetBValue(a) - GetBValue(e)) <= 8;
  };
  COLORREF left = static_cast<COLORREF>(out.Canvas()->Pixel(4, 8));
  COLORREF right = static_cast<COLORREF>(out.Canvas()->Pixel(27, 8));
  EXPECT_TRUE(near(left, RGB(200, 30, 40))) << std::hex << left;
  EXPECT_TRUE(near(right, RGB(20, 180, 220))) << std::hex << right;

  // Unchanged, the picture saves the very bytes it read.
  TMemoryStream again;
  pic.SaveToStream(&again);
  // Stops here on different sizes, so that memcmp cannot read past the shorter buffer.
  ASSERT_EQ(again.Size(), ms.Size());
  EXPECT_EQ(std::memcmp(again.Memory(), ms.Memory(), static_cast<size_t>(ms.Size())), 0);
}

TEST(JpegTest, ForeignOrDamagedDataFailsCleanly) {
  std::mt19937 rng(7);
  // Size 0 covers an empty buffer, whose data pointer may be null.
  for (int n : {0, 3, 16, 500}) {
    std::vector<Byte> junk(static_cast<size_t>(n));
    for (Byte& c : junk) c = static_cast<Byte>(rng());
    EXPECT_THROW(DecodeJpeg(junk.data(), junk.size()), EJPEG) << n;
  }
  // A real JPEG cut short: an error or a partial image, never a crash.
  TJpegPixels px;
  px.Width = 8;
  px.Height = 8;
  px.BGR.assign(8 * 8 * 3, 128);
  std::vector<Byte> good = EncodeJpeg(px, 75);
  std::vector<Byte> header(good.begin(), good.begin() + 20);
  EXPECT_THROW(DecodeJpeg(header.data(), header.size()), EJPEG);
  TJpegPixels back = DecodeJpeg(good.data(), good.size());
  EXPECT_EQ(back.Width, 8);
  EXPECT_NEAR(back.BGR[0], 128, 3);
  TJPEGImage j;
  TMemoryStream ms;
  ms.WriteBuffer("not a picture", 13);
  ms.SetPosition(0);
  EXPECT_THROW(j.LoadFromStream(&ms), EInvalidGraphic);
  EXPECT_THROW(j.SetWidth(3), EInvalidGraphicOperation);
}

}  // namespace
