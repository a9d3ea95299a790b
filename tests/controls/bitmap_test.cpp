#include <gtest/gtest.h>

#include "controls/xqbitmap.h"
#include "framework/rtl/Streams.h"

namespace {

// A bitmap of the given pixels (0x00BBGGRR), row by row.
TxqBitmap Make(Integer W, Integer H, std::initializer_list<COLORREF> Pixels) {
  TxqBitmap b;
  b.NewImage(W, H);
  Integer i = 0;
  for (COLORREF c : Pixels) {
    b.SetPixel(i % W, i / W, c);
    ++i;
  }
  return b;
}

constexpr COLORREF Rgb(int R, int G, int B) { return static_cast<COLORREF>(R | (G << 8) | (B << 16)); }

TEST(XqBitmap, StridesAndRowsOfTinyImages) {
  for (Integer w = 1; w <= 8; ++w) {
    TxqBitmap b;
    b.NewImage(w, 3);
    EXPECT_EQ(b.Stride(), w * 3 + w % 4) << w;
    EXPECT_EQ(b.Stride() % 4, 0) << w;
    EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), b.Stride());
    EXPECT_EQ(b.Pixel(w - 1, 2), 0xFFFFFFu);
  }
  TxqBitmap five;
  five.NewImage(5, 1);
  EXPECT_EQ(five.Stride(), 16);
  EXPECT_EQ(five.ScanLine(1), nullptr);
  // SetHeight makes a new white image; Resize keeps the content.
  TxqBitmap b = Make(2, 2, {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), 0});
  TxqBitmap resized;
  resized.Assign(&b);
  resized.Resize(4, 4);
  EXPECT_EQ(resized.Pixel(0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(resized.Pixel(3, 3), 0u);
  b.SetHeight(4);
  EXPECT_EQ(b.Height(), 4);
  EXPECT_EQ(b.Pixel(0, 0), 0xFFFFFFu);
  b.SetWidth(0);
  EXPECT_TRUE(b.Empty());
  b.Invert();  // nothing on an empty image
}

TEST(XqBitmap, PointEffectsOnHandComputedPixels) {
  struct Case {
    const char* Name;
    std::function<void(TxqBitmap&)> Effect;
    COLORREF Before;
    COLORREF After;
  };
  const Case cases[] = {
      {"Lightness -256", [](TxqBitmap& b) { b.Lightness(-256); }, Rgb(200, 100, 7), Rgb(0, 0, 0)},
      {"Lightness 256", [](TxqBitmap& b) { b.Lightness(256); }, Rgb(200, 100, 7), Rgb(255, 255, 255)},
      {"Lightness 128", [](TxqBitmap& b) { b.Lightness(128); }, Rgb(0, 255, 100), Rgb(127, 255, 177)},
      {"Tint white", [](TxqBitmap& b) { b.Tint(255, 255, 255); }, Rgb(200, 100, 7), Rgb(199, 99, 6)},
      {"Tint black", [](TxqBitmap& b) { b.Tint(0, 0, 0); }, Rgb(200, 100, 7), Rgb(72, 0, 0)},
      {"Greyscale red", [](TxqBitmap& b) { b.Greyscale(); }, Rgb(255, 0, 0), Rgb(85, 85, 85)},
      {"Invert", [](TxqBitmap& b) { b.Invert(); }, Rgb(200, 100, 7), Rgb(55, 155, 248)},
      {"AddColor", [](TxqBitmap& b) { b.AddColor(100, -200, 5); }, Rgb(200, 100, 7), Rgb(255, 0, 12)},
      {"Contrast", [](TxqBitmap& b) { b.Contrast(256); }, Rgb(0, 127, 200), Rgb(0, 128, 255)},
      {"Saturation 0", [](TxqBitmap& b) { b.Saturation(0); }, Rgb(255, 0, 0), Rgb(85, 85, 85)},
      {"Saturation 256", [](TxqBitmap& b) { b.Saturation(256); }, Rgb(200, 100, 7), Rgb(200, 100, 7)},
      {"ReplaceColor", [](TxqBitmap& b) { b.ReplaceColor(Rgb(200, 100, 7), Rgb(1, 2, 3)); }, Rgb(200, 100, 7),
       Rgb(1, 2, 3)},
      {"MakeMask hit", [](TxqBitmap& b) { b.MakeMask(Rgb(200, 100, 7)); }, Rgb(200, 100, 7), 0},
      {"MakeMask miss", [](TxqBitmap& b) { b.MakeMask(Rgb(1, 1, 1)); }, Rgb(200, 100, 7), 0xFFFFFF},
      {"Rotate 0", [](TxqBitmap& b) { b.Rotate(TPoint{-1, -1}, 0); }, Rgb(200, 100, 7), Rgb(200, 100, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TxqBitmap b = Make(1, 1, {c.Before});
    c.Effect(b);
    EXPECT_EQ(b.Pixel(0, 0), c.After);
  }
  // Tint leaves the key colour alone.
  TxqBitmap keyed = Make(2, 1, {Rgb(10, 20, 30), Rgb(200, 100, 7)});
  keyed.KeyColor = static_cast<TColor>(Rgb(10, 20, 30));
  keyed.Tint(0, 0, 0);
  EXPECT_EQ(keyed.Pixel(0, 0), Rgb(10, 20, 30));
  EXPECT_EQ(keyed.Pixel(1, 0), Rgb(72, 0, 0));
}

TEST(XqBitmap, GeometricEffects) {
  const COLORREF a = Rgb(1, 1, 1), b = Rgb(2, 2, 2), c = Rgb(3, 3, 3), d = Rgb(4, 4, 4);
  TxqBitmap img = Make(2, 2, {a, b, c, d});
  img.Flip(true);
  EXPECT_EQ(img.Pixel(0, 0), b);
  EXPECT_EQ(img.Pixel(1, 1), c);
  img.Flip(false);
  EXPECT_EQ(img.Pixel(0, 0), d);
  // A 3 x 3 image turned by 90 degrees about its middle.
  TxqBitmap r = Make(3, 3, {a, b, c, 0, 0, 0, 0, 0, d});
  r.Rotate(TPoint{-1, -1}, 90);
  TxqBitmap unchanged = Make(3, 3, {a, b, c, 0, 0, 0, 0, 0, d});
  unchanged.Rotate(TPoint{-1, -1}, 360);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 3; ++x) EXPECT_EQ(unchanged.Pixel(x, y), Make(3, 3, {a, b, c, 0, 0, 0, 0, 0, d}).Pixel(x, y));
  Integer moved = 0;
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 3; ++x) moved += r.Pixel(x, y) != unchanged.Pixel(x, y);
  EXPECT_GT(moved, 0);
  // Blur of a uniform image is the same image; Sharpen too.
  TxqBitmap flat = Make(3, 2, {c, c, c, c, c, c});
  flat.BlurRepeated(2);
  flat.Sharpen(1);
  EXPECT_EQ(flat.Pixel(2, 1), c);
  // Emboss: (p + 255 - q) / 2 with q below and to the right.
  TxqBitmap e = Make(2, 3, {Rgb(100, 100, 100), Rgb(0, 0, 0), Rgb(0, 0, 0), Rgb(50, 50, 50), 0, 0});
  e.Emboss();
  EXPECT_EQ(e.Pixel(0, 0), Rgb(152, 152, 152));
}

TEST(XqBitmap, BilinearStretchAtKnownFractions) {
  TxqBitmap src = Make(2, 1, {Rgb(0, 0, 0), Rgb(200, 100, 40)});
  TxqBitmap t;
  src.SmoothStretchTo(t, 4, 1);
  // step x = 1 * 32768 / 4: fractions 0, 1/4, 1/2, 3/4 of the way to the second pixel.
  EXPECT_EQ(t.Pixel(0, 0), Rgb(0, 0, 0));
  EXPECT_EQ(t.Pixel(1, 0), Rgb(50, 25, 10));
  EXPECT_EQ(t.Pixel(2, 0), Rgb(100, 50, 20));
  EXPECT_EQ(t.Pixel(3, 0), Rgb(150, 75, 30));
  src.SmoothStretchTo(t, 0, 3);
  EXPECT_TRUE(t.Empty());
}

TEST(XqBitmap, GuardedTinyImagesStayInBounds) {
  // One-pixel sources stretched, embossed and waved with wrap on one row: no reads past the pixels.
  TxqBitmap one = Make(1, 1, {Rgb(9, 8, 7)});
  TxqBitmap t;
  one.SmoothStretchTo(t, 3, 3);
  EXPECT_EQ(t.Pixel(2, 2), Rgb(9, 8, 7));
  one.Emboss();
  EXPECT_EQ(one.Pixel(0, 0), Rgb(9, 8, 7));
  TxqBitmap row = Make(3, 1, {Rgb(1, 1, 1), Rgb(2, 2, 2), Rgb(3, 3, 3)});
  row.Wave(true, 1, 1, 5);
  for (Integer x = 0; x < 3; ++x) EXPECT_NE(row.Pixel(x, 0), 0xFFFFFFu) << x;
  TxqBitmap noWrap = Make(3, 1, {Rgb(1, 1, 1), Rgb(2, 2, 2), Rgb(3, 3, 3)});
  noWrap.Wave(false, 1, 1, 0);
  EXPECT_EQ(noWrap.Pixel(1, 0), Rgb(2, 2, 2));
  noWrap.Wave(false, 0, 1, 5);  // a zero period does nothing
  EXPECT_EQ(noWrap.Pixel(1, 0), Rgb(2, 2, 2));
  // Spray is repeatable with a seed and only copies pixels of the image.
  TxqBitmap s1 = Make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), s2 = Make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  s1.SeedRandom(7);
  s2.SeedRandom(7);
  s1.Spray(3);
  s2.Spray(3);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 3; ++x) {
      EXPECT_EQ(s1.Pixel(x, y), s2.Pixel(x, y));
      EXPECT_LE(s1.Pixel(x, y), 9u);
    }
}

TEST(XqBitmap, FrameworkBitmapAndStreamRoundTrip) {
  TxqBitmap b = Make(3, 2, {Rgb(1, 2, 3), Rgb(4, 5, 6), Rgb(7, 8, 9), Rgb(10, 11, 12), 0, 0xFFFFFF});
  TMemoryStream ms;
  b.SaveToStream(&ms);
  ms.SetPosition(0);
  TxqBitmap back;
  back.LoadFromStream(&ms);
  ASSERT_EQ(back.Width(), 3);
  ASSERT_EQ(back.Height(), 2);
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 3; ++x) EXPECT_EQ(back.Pixel(x, y), b.Pixel(x, y));
  TBitmap empty;
  back.Assign(&empty);
  EXPECT_TRUE(back.Empty());
}

TEST(XqBitmap, TheCanvasDrawsIntoThePixels) {
  TxqBitmap b;
  b.NewImage(5, 3);  // rows padded to 16 bytes
  b.Canvas()->Brush()->SetColor(clRed);
  b.Canvas()->FillRect(TRect{1, 0, 3, 2});
  b.Canvas()->Pen()->SetColor(clBlue);
  b.Canvas()->MoveTo(0, 2);
  b.Canvas()->LineTo(5, 2);
  EXPECT_EQ(b.Pixel(0, 0), Rgb(255, 255, 255));
  EXPECT_EQ(b.Pixel(1, 0), Rgb(255, 0, 0));
  EXPECT_EQ(b.Pixel(2, 1), Rgb(255, 0, 0));
  EXPECT_EQ(b.Pixel(3, 1), Rgb(255, 255, 255));
  for (Integer x = 0; x < 5; ++x) EXPECT_EQ(b.Pixel(x, 2), Rgb(0, 0, 255)) << x;
  // Blue, green, red in the row bytes.
  const Byte* row = b.ScanLine(0);
  EXPECT_EQ(row[3], 0);
  EXPECT_EQ(row[4], 0);
  EXPECT_EQ(row[5], 255);
  // The canvas reads the pixels too, and follows an image made anew.
  EXPECT_EQ(ColorToRGB(b.Canvas()->Pixel(1, 1)), Rgb(255, 0, 0));
  b.NewImage(7, 4);
  b.Canvas()->Brush()->SetColor(clLime);
  b.Canvas()->FillRect(TRect{0, 0, 7, 4});
  EXPECT_EQ(b.Pixel(6, 3), Rgb(0, 255, 0));
  // A copy draws into pixels of its own.
  TxqBitmap copy(b);
  copy.Canvas()->Brush()->SetColor(clBlack);
  copy.Canvas()->FillRect(TRect{0, 0, 7, 4});
  EXPECT_EQ(copy.Pixel(6, 3), 0u);
  EXPECT_EQ(b.Pixel(6, 3), Rgb(0, 255, 0));
  // No image: nothing to draw on.
  b.FreeImage();
  EXPECT_ANY_THROW(b.Canvas()->FillRect(TRect{0, 0, 1, 1}));
}

// Whether the monochrome mask is black at (X, Y).
bool MaskBlack(TBitmap* Mask, Integer X, Integer Y) {
  const Byte* row = static_cast<const Byte*>(Mask->ScanLine(Y));
  const size_t index = (row[X >> 3] >> (7 - (X & 7))) & 1;
  return Mask->ColorTable().at(index) == 0;
}

TEST(XqBitmap, TheMaskOfTheKeyColourDrawsTransparent) {
  const COLORREF red = Rgb(255, 0, 0), green = Rgb(0, 255, 0), yellow = Rgb(255, 255, 0);
  TxqBitmap b = Make(3, 2, {red, green, red, green, red, green});
  TBitmap* mask = b.Mask();
  ASSERT_NE(mask, nullptr);
  EXPECT_TRUE(mask->Monochrome());
  EXPECT_EQ(b.Mask(), mask);  // kept
  // Keyed on the top-left pixel.
  const bool redKey[2][3] = {{true, false, true}, {false, true, false}};
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 3; ++x) EXPECT_EQ(MaskBlack(mask, x, y), redKey[y][x]) << x << "," << y;
  // Drawn transparent over yellow: the key colour leaves the target as it was.
  const auto drawOverYellow = [&](TxqBitmap& B) {
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(5, 4);
    target.Canvas()->Brush()->SetColor(clYellow);
    target.Canvas()->FillRect(TRect{0, 0, 5, 4});
    target.Canvas()->Draw(1, 1, &B);
    std::vector<COLORREF> px;
    for (Integer y = 1; y < 3; ++y)
      for (Integer x = 1; x < 4; ++x) px.push_back(ColorToRGB(target.Canvas()->Pixel(x, y)));
    return px;
  };
  b.SetTransparent(true);
  EXPECT_EQ(drawOverYellow(b), (std::vector<COLORREF>{yellow, green, yellow, green, yellow, green}));
  // Another key makes another mask; so do changed pixels.
  b.KeyColor = static_cast<TColor>(green);
  EXPECT_EQ(drawOverYellow(b), (std::vector<COLORREF>{red, yellow, red, yellow, red, yellow}));
  b.Invert();  // green turns magenta, red cyan: nothing is the key any more
  const COLORREF cyan = Rgb(0, 255, 255), magenta = Rgb(255, 0, 255);
  EXPECT_EQ(drawOverYellow(b), (std::vector<COLORREF>{cyan, magenta, cyan, magenta, cyan, magenta}));
}

// A graphic that is no bitmap: a solid colour.
class TSolid : public TGraphic {
  FW_CLASS(TSolid, TGraphic)
 public:
  bool GetEmpty() const override { return false; }
  Integer Width() const override { return 3; }
  Integer Height() const override { return 2; }
  void SetWidth(Integer) override {}
  void SetHeight(Integer) override {}
  void LoadFromStream(TStream*) override {}
  void SaveToStream(TStream*) override {}
  void Draw(TCanvas* ACanvas, const TRect& R) override {
    ACanvas->Brush()->SetColor(clTeal);
    ACanvas->FillRect(R);
  }
};

TEST(XqBitmap, AssignsFrameworkBitmapsAndOtherGraphics) {
  TBitmap source;
  source.SetPixelFormat(pf24bit);
  source.SetSize(4, 2);
  source.Canvas()->Brush()->SetColor(clNavy);
  source.Canvas()->FillRect(TRect{0, 0, 4, 2});
  source.Canvas()->SetPixel(3, 1, clOlive);
  source.SetTransparent(true);
  TxqBitmap b;
  b.Assign(&source);
  ASSERT_EQ(b.Width(), 4);
  ASSERT_EQ(b.Height(), 2);
  EXPECT_EQ(b.Pixel(0, 0), ColorToRGB(clNavy));
  EXPECT_EQ(b.Pixel(3, 1), ColorToRGB(clOlive));
  EXPECT_TRUE(b.Transparent());
  // Any other graphic goes through a framework bitmap.
  TSolid solid;
  TxqBitmap fromGraphic;
  fromGraphic.Assign(&solid);
  ASSERT_EQ(fromGraphic.Width(), 3);
  EXPECT_EQ(fromGraphic.Pixel(2, 1), ColorToRGB(clTeal));
  TxqBitmap drawn;
  drawn.LoadFromGraphic(&solid);
  EXPECT_EQ(drawn.Pixel(0, 0), ColorToRGB(clTeal));
  // And back: a framework bitmap from this one.
  TBitmap back;
  fromGraphic.SaveToBitmap(&back);
  EXPECT_EQ(ColorToRGB(back.Canvas()->Pixel(1, 1)), ColorToRGB(clTeal));
}

}  // namespace
