#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/common/xqbitmap.h"
#include "framework/rtl/Exceptions.h"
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

// An 8-bit bitmap with a four-entry colour table, each pixel's index (x + y) mod 4.
void MakePaletted(TBitmap& B, const std::vector<COLORREF>& Table) {
  B.SetPixelFormat(pf8bit);
  B.SetSize(5, 3);
  B.SetColorTable(Table);
  for (Integer y = 0; y < 3; ++y) {
    Byte* row = static_cast<Byte*>(B.ScanLine(y));
    for (Integer x = 0; x < 5; ++x) row[x] = static_cast<Byte>((x + y) % 4);
  }
}

// Converting back keeps what the pixels came from: the pixel format, a paletted bitmap's own
// colour table and indices, the transparency and the key colour.
TEST(XqBitmap, AssignsItselfBackToAFrameworkBitmap) {
  const std::vector<COLORREF> table = {Rgb(10, 20, 30), Rgb(200, 0, 0), Rgb(0, 0, 200), Rgb(250, 250, 0)};
  TBitmap paletted;
  MakePaletted(paletted, table);
  TxqBitmap b;
  b.Assign(&paletted);
  EXPECT_EQ(b.SavedPixelFormat, pf8bit);
  EXPECT_TRUE(b.HasColorTable());
  EXPECT_EQ(b.ColorTable()[3], table[3]);
  EXPECT_EQ(b.ColorTable()[4], 0u);
  EXPECT_FALSE(b.MoreColorsThanDisplay());
  EXPECT_EQ(b.Pixel(1, 0), table[1]);

  TBitmap back;
  back.Assign(&b);
  ASSERT_EQ(back.PixelFormat(), pf8bit);
  const std::vector<COLORREF> backTable = back.ColorTable();
  ASSERT_GE(backTable.size(), 4u);
  EXPECT_EQ(std::vector<COLORREF>(backTable.begin(), backTable.begin() + 4), table);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 5; ++x)
      EXPECT_EQ(static_cast<const Byte*>(back.ScanLine(y))[x], (x + y) % 4) << x << "," << y;
  // A pixel no entry has takes the nearest one.
  b.SetPixel(0, 0, Rgb(190, 10, 5));
  TBitmap nearest;
  nearest.Assign(&b);
  EXPECT_EQ(static_cast<const Byte*>(nearest.ScanLine(0))[0], 1);

  // 32 bits per pixel: more than the display; the key colour and transparency go along.
  TBitmap wide;
  wide.SetPixelFormat(pf32bit);
  wide.SetSize(2, 2);
  wide.Canvas()->Brush()->SetColor(clGreen);
  wide.Canvas()->FillRect(TRect{0, 0, 2, 2});
  TxqBitmap w;
  w.Assign(&wide);
  EXPECT_TRUE(w.MoreColorsThanDisplay());
  EXPECT_FALSE(w.HasColorTable());
  w.SetTransparent(true);
  w.KeyColor = clGreen;
  TBitmap wideBack;
  wideBack.Assign(&w);
  EXPECT_EQ(wideBack.PixelFormat(), pf32bit);
  EXPECT_TRUE(wideBack.Transparent());
  EXPECT_EQ(wideBack.TransparentColor(), clGreen);
  EXPECT_EQ(ColorToRGB(wideBack.Canvas()->Pixel(1, 1)), ColorToRGB(clGreen));
  // No key: the top-left pixel, as drawn here.
  w.KeyColor = clNone;
  w.SetPixel(0, 0, Rgb(1, 2, 3));
  wideBack.Assign(&w);
  EXPECT_EQ(ColorToRGB(wideBack.TransparentColor()), Rgb(1, 2, 3));
  // Not a graphic's destination.
  TFont font;
  EXPECT_THROW(font.Assign(&w), EConvertError);
}

// Another TxqBitmap gets everything and hears of it once; an empty one empties it.
TEST(XqBitmap, AssignsItselfToAnotherXqBitmapWithOneChange) {
  TBitmap paletted;
  MakePaletted(paletted, {Rgb(1, 1, 1), Rgb(2, 2, 2), Rgb(3, 3, 3), Rgb(4, 4, 4)});
  TxqBitmap source;
  source.Assign(&paletted);
  source.KeyColor = clRed;
  source.BilinearStretch = true;
  source.UseOwnPalette = true;
  source.HalftoneOnPaletteDisplays = true;
  source.SetTransparent(true);
  TxqBitmap dest;
  dest.NewImage(9, 9);
  Integer changes = 0;
  dest.OnChange = [&](TObject*) { ++changes; };
  dest.Assign(&source);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(dest.Width(), 5);
  EXPECT_EQ(dest.Stride(), source.Stride());
  EXPECT_EQ(dest.Pixel(4, 2), source.Pixel(4, 2));
  EXPECT_EQ(dest.KeyColor, clRed);
  EXPECT_TRUE(dest.BilinearStretch && dest.UseOwnPalette && dest.HalftoneOnPaletteDisplays && dest.Transparent());
  EXPECT_EQ(dest.SavedPixelFormat, pf8bit);
  EXPECT_TRUE(dest.HasColorTable());
  EXPECT_EQ(dest.ColorTable(), source.ColorTable());
  // Pixels of its own.
  dest.SetPixel(0, 0, 0);
  EXPECT_NE(source.Pixel(0, 0), 0u);
  TxqBitmap empty;
  dest.Assign(&empty);
  EXPECT_TRUE(dest.Empty());
  EXPECT_EQ(changes, 2);
}

TEST(XqBitmap, SubscribersHearEveryChangeUntilTheyLeave) {
  TxqBitmap b;
  TxqChangeLink first, second;
  std::vector<std::string> heard;
  first.OnChange = [&](TObject* Sender) {
    heard.push_back(Sender == &b ? "first" : "first from elsewhere");
    b.RemoveSubscriber(&second);  // the second, not yet told, leaves
  };
  second.OnChange = [&](TObject*) { heard.push_back("second"); };
  b.AddSubscriber(&first);
  b.AddSubscriber(&second);
  b.SetSize(3, 3);
  EXPECT_EQ(heard, std::vector<std::string>{"first"});
  EXPECT_EQ(first.Sender, &b);
  heard.clear();
  b.AddSubscriber(&second);
  first.OnChange = [&](TObject*) { heard.push_back("first"); };
  b.Resize(4, 4);
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
  // Effects do not announce themselves; leaving stops the news.
  heard.clear();
  b.Invert();
  b.RemoveSubscriber(&first);
  b.RemoveSubscriber(&second);
  b.SetSize(1, 1);
  EXPECT_TRUE(heard.empty());
}

TEST(XqBitmap, ParkedPixelsComeBackAsTheyWere) {
  TxqBitmap b = Make(5, 2, {Rgb(1, 2, 3), Rgb(4, 5, 6), Rgb(7, 8, 9), Rgb(10, 11, 12), Rgb(13, 14, 15),
                            Rgb(16, 17, 18), Rgb(19, 20, 21), Rgb(22, 23, 24), Rgb(25, 26, 27), Rgb(28, 29, 30)});
  const TxqBitmap before(b);
  b.UnparkPixels();  // nothing parked: nothing happens
  EXPECT_EQ(b.Width(), 5);
  b.ParkPixels();
  EXPECT_TRUE(b.Empty());
  EXPECT_TRUE(b.HasParkedPixels());
  b.UnparkPixels();
  EXPECT_FALSE(b.HasParkedPixels());
  ASSERT_EQ(b.Width(), 5);
  ASSERT_EQ(b.Height(), 2);
  EXPECT_EQ(b.Stride(), 16);
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 5; ++x) EXPECT_EQ(b.Pixel(x, y), before.Pixel(x, y)) << x << "," << y;
  // Parking again replaces the earlier copy.
  b.ParkPixels();
  b.NewImage(2, 2);
  b.ParkPixels();
  b.UnparkPixels();
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Pixel(1, 1), 0xFFFFFFu);

  // Memory that cannot hold the image leaves the bitmap empty.
  const std::vector<Byte> bytes(before.Stride() * 2, 0x40);
  struct {
    Integer Size, Width, Height;
    bool Loads;
  } const cases[] = {{32, 5, 2, true}, {31, 5, 2, false}, {32, 0, 2, false}, {32, 5, -1, false}, {-1, 5, 2, false}};
  for (const auto& c : cases) {
    TxqBitmap m;
    m.NewImage(1, 1);
    m.LoadFromPixelMemory(bytes.data(), c.Size, c.Width, c.Height);
    EXPECT_EQ(!m.Empty(), c.Loads) << c.Size << " " << c.Width << "x" << c.Height;
    if (c.Loads) {
      EXPECT_EQ(m.Pixel(4, 1), Rgb(0x40, 0x40, 0x40));
    }
  }
}

// Tiles start at the canvas origin moved to Rect's top-left and cover Rect.
TEST(XqBitmap, DrawTiledCoversTheRect) {
  const COLORREF a = Rgb(255, 0, 0), b = Rgb(0, 255, 0), c = Rgb(0, 0, 255), d = Rgb(255, 255, 0);
  TxqBitmap tile = Make(2, 2, {a, b, c, d});
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(8, 6);
  target.Canvas()->Brush()->SetColor(clBlack);
  target.Canvas()->FillRect(TRect{0, 0, 8, 6});
  tile.DrawTiled(target.Canvas(), TRect{1, 1, 7, 5});
  const COLORREF expected[2][2] = {{a, b}, {c, d}};
  for (Integer y = 0; y < 6; ++y)
    for (Integer x = 0; x < 8; ++x) {
      // Tiles at -1, 1, 3, 5 across (below 7) and -1, 1, 3 down (below 5).
      const bool covered = x < 7 && y < 5;
      const COLORREF want = covered ? expected[(y + 1) % 2][(x + 1) % 2] : 0u;
      EXPECT_EQ(ColorToRGB(target.Canvas()->Pixel(x, y)), want) << x << "," << y;
    }
  TxqBitmap empty;
  empty.DrawTiled(target.Canvas(), TRect{0, 0, 8, 6});
  EXPECT_EQ(ColorToRGB(target.Canvas()->Pixel(7, 5)), 0u);
}

}  // namespace
