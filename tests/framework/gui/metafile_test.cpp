#include "framework/gui/GdiMetafile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "framework/gui/Graphics.h"
#include "framework/rtl/Streams.h"

namespace metafile_test {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& B, int V) {
  B.push_back(static_cast<uint8_t>(V & 0xFF));
  B.push_back(static_cast<uint8_t>((V >> 8) & 0xFF));
}
void Put32(Bytes& B, int64_t V) {
  for (int I = 0; I < 4; ++I) B.push_back(static_cast<uint8_t>((V >> (8 * I)) & 0xFF));
}
void PutF(Bytes& B, float F) {
  uint32_t U;
  std::memcpy(&U, &F, 4);
  Put32(B, U);
}

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

// A 2 x 2 DIB of 24 bits: top row red, green; bottom row blue, white (rows stored bottom-up).
Bytes Dib2x2() {
  Bytes D;
  Put32(D, 40);
  Put32(D, 2);
  Put32(D, 2);
  Put16(D, 1);
  Put16(D, 24);
  for (int I = 0; I < 6; ++I) Put32(D, 0);
  auto Pixel = [&](uint32_t C) {
    D.push_back(static_cast<uint8_t>(C >> 16));
    D.push_back(static_cast<uint8_t>(C >> 8));
    D.push_back(static_cast<uint8_t>(C));
  };
  Pixel(kBlue), Pixel(kWhite), D.push_back(0), D.push_back(0);
  Pixel(kRed), Pixel(kGreen), D.push_back(0), D.push_back(0);
  return D;
}

// A Windows metafile written record by record: each record's fields are 16-bit words (a colour or
// a raster operation is two of them, low word first).
class TWmf {
 public:
  uint16_t Objects = 8;
  void Rec(uint16_t Function, std::initializer_list<int> Words) {
    Bytes P;
    for (int W : Words) Put16(P, W);
    Raw(Function, P);
  }
  void Raw(uint16_t Function, const Bytes& Params) {
    Put32(Records, 3 + static_cast<int64_t>(Params.size() + 1) / 2);
    Put16(Records, Function);
    Records.insert(Records.end(), Params.begin(), Params.end());
    if (Params.size() % 2) Records.push_back(0);
  }
  void Brush(uint32_t Color, int Style = BS_SOLID) { Rec(0x02FC, {Style, int(Color & 0xFFFF), int(Color >> 16), 0}); }
  void Pen(int Style, int Width, uint32_t Color) {
    Rec(0x02FA, {Style, Width, 0, int(Color & 0xFFFF), int(Color >> 16)});
  }
  void Select(int Index) { Rec(0x012D, {Index}); }
  void Delete(int Index) { Rec(0x01F0, {Index}); }
  void Rectangle(int L, int T, int R, int B) { Rec(0x041B, {B, R, T, L}); }
  // A placeable file with the bounding box (in units of which Inch make an inch), or a plain one.
  Bytes Build(bool Placeable = true, int L = 0, int T = 0, int R = 1000, int B = 1000, int Inch = 1000) const {
    Bytes F;
    if (Placeable) {
      Put32(F, 0x9AC6CDD7);
      Put16(F, 0);
      Put16(F, L), Put16(F, T), Put16(F, R), Put16(F, B);
      Put16(F, Inch);
      Put32(F, 0);
      uint16_t Sum = 0;
      for (size_t I = 0; I < 20; I += 2) Sum ^= static_cast<uint16_t>(F[I] | F[I + 1] << 8);
      Put16(F, Sum);
    }
    const size_t Words = 9 + Records.size() / 2 + 3;
    Put16(F, 1), Put16(F, 9), Put16(F, 0x300);
    Put32(F, static_cast<int64_t>(Words));
    Put16(F, Objects);
    Put32(F, 0);
    Put16(F, 0);
    F.insert(F.end(), Records.begin(), Records.end());
    Put32(F, 3), Put16(F, 0);  // the end record
    return F;
  }

 private:
  Bytes Records;
};

// An enhanced metafile written record by record, fields of 32 bits; the header's frame is 10 inches
// square on a reference device of 100 pixels per inch, so logical units are 1/1000 of the frame.
class TEmf {
 public:
  void Rec(uint32_t Type, std::initializer_list<int64_t> Fields) {
    Bytes P;
    for (int64_t F : Fields) Put32(P, F);
    Raw(Type, P);
  }
  void Raw(uint32_t Type, const Bytes& Params) {
    Put32(Records, Type);
    Put32(Records, 8 + static_cast<int64_t>(Params.size()));
    Records.insert(Records.end(), Params.begin(), Params.end());
    ++Count;
  }
  void Brush(uint32_t Index, uint32_t Color) { Rec(39, {Index, BS_SOLID, Color, 0}); }
  void Select(uint32_t Index) { Rec(37, {Index}); }
  void SelectStock(uint32_t Stock) { Rec(37, {0x80000000u | Stock}); }
  void Rectangle(int L, int T, int R, int B) { Rec(43, {L, T, R, B}); }
  Bytes Build() const {
    Bytes F;
    Put32(F, 1), Put32(F, 88);
    for (int V : {0, 0, 999, 999}) Put32(F, V);          // bounds
    for (int V : {0, 0, 25400, 25400}) Put32(F, V);      // frame, hundredths of a millimetre
    Put32(F, 0x464D4520), Put32(F, 0x10000);
    Put32(F, static_cast<int64_t>(88 + Records.size() + 20));
    Put32(F, Count + 2);
    Put16(F, 16), Put16(F, 0);                           // handles
    Put32(F, 0), Put32(F, 0), Put32(F, 0);               // description, palette
    Put32(F, 1000), Put32(F, 1000), Put32(F, 254), Put32(F, 254);  // device: pixels, millimetres
    F.insert(F.end(), Records.begin(), Records.end());
    Put32(F, 14), Put32(F, 20), Put32(F, 0), Put32(F, 0), Put32(F, 20);  // EOF
    return F;
  }

 private:
  Bytes Records;
  int64_t Count = 0;
};

// A white 100 x 100 bitmap that a metafile is played into, whole.
struct MetafileTest : ::testing::Test {
  TBitmap B;
  void SetUp() override {
    B.SetPixelFormat(pf24bit);
    B.SetSize(100, 100);
    B.Canvas()->Brush()->SetColor(clWhite);
    B.Canvas()->FillRect(Rect(0, 0, 100, 100));
  }
  HDC Dc() { return B.Canvas()->Handle(); }
  uint32_t At(int X, int Y) { return static_cast<uint32_t>(B.Canvas()->Pixel(X, Y)) & 0xFFFFFF; }
  void Wmf(const Bytes& F, TRect Dest = Rect(0, 0, 100, 100)) {
    EXPECT_TRUE(PlayWindowsMetafile(Dc(), F.data(), F.size(), Dest));
  }
  void Emf(const Bytes& F, TRect Dest = Rect(0, 0, 100, 100)) {
    EXPECT_TRUE(PlayEnhancedMetafile(Dc(), F.data(), F.size(), Dest));
  }
  bool Dark(int X, int Y) {
    const uint32_t C = At(X, Y);
    return (C & 0xFF) + ((C >> 8) & 0xFF) + ((C >> 16) & 0xFF) < 3 * 160;
  }
  bool AnyDark(TRect R) {
    for (int Y = R.Top; Y < R.Bottom; ++Y)
      for (int X = R.Left; X < R.Right; ++X)
        if (Dark(X, Y)) return true;
    return false;
  }
};

TEST_F(MetafileTest, WmfBoundingBoxWindowAndViewportMapIntoTheDestination) {
  struct Case {
    const char* Name;
    std::vector<std::initializer_list<int>> Mapping;  // SETWINDOWORG, SETWINDOWEXT, ... words
    TRect Logical;
    TPoint Inside, Outside;
  };
  // The bounding box (0,0)-(1000,1000) fills the 100 pixels: ten units a pixel.
  TWmf Plain;
  Plain.Brush(kRed);
  Plain.Select(0);
  Plain.Pen(PS_NULL, 0, 0);
  Plain.Select(1);
  Plain.Rectangle(100, 100, 500, 500);
  Wmf(Plain.Build());
  EXPECT_EQ(At(30, 30), kRed);
  EXPECT_EQ(At(10, 10), kRed);
  EXPECT_EQ(At(9, 30), kWhite);
  EXPECT_EQ(At(50, 30), kWhite);
  // The same drawn into a destination rectangle of its own.
  SetUp();
  Wmf(Plain.Build(), Rect(50, 50, 100, 100));
  EXPECT_EQ(At(60, 60), kRed);
  EXPECT_EQ(At(30, 30), kWhite);

  // The metafile's own window: origin (100,300), extent (200,-200) puts y upwards.
  SetUp();
  TWmf Flipped;
  Flipped.Rec(0x0103, {MM_ANISOTROPIC});
  Flipped.Rec(0x020B, {300, 100});   // SETWINDOWORG y, x
  Flipped.Rec(0x020C, {-200, 200});  // SETWINDOWEXT y, x
  Flipped.Brush(kBlue);
  Flipped.Select(0);
  Flipped.Rectangle(100, 300, 200, 200);  // the top-left quarter
  Wmf(Flipped.Build());
  EXPECT_EQ(At(25, 25), kBlue);
  EXPECT_EQ(At(75, 25), kWhite);
  EXPECT_EQ(At(25, 75), kWhite);

  // A viewport of its own: origin and extent in the frame's pixels (the frame is 96 pixels per inch
  // of the bounding box: 96 x 96 here, stretched to 100).
  SetUp();
  TWmf Viewport;
  Viewport.Rec(0x0103, {MM_ANISOTROPIC});
  Viewport.Rec(0x020C, {10, 10});  // window extent 10
  Viewport.Rec(0x020B, {0, 0});
  Viewport.Rec(0x020D, {48, 48});  // viewport origin at the middle
  Viewport.Rec(0x020E, {48, 48});  // viewport extent: 10 units are half the picture
  Viewport.Brush(kGreen);
  Viewport.Select(0);
  Viewport.Rectangle(0, 0, 10, 10);
  Wmf(Viewport.Build(true, 0, 0, 1000, 1000, 1000));
  EXPECT_EQ(At(75, 75), kGreen);
  EXPECT_EQ(At(25, 25), kWhite);
}

TEST_F(MetafileTest, WmfShapesPensAndBrushes) {
  TWmf W;
  W.Brush(kRed);                   // 0
  W.Pen(PS_SOLID, 0, 0);           // 1: one pixel, black
  W.Pen(PS_SOLID, 50, kBlue);      // 2: 50 units = 5 pixels
  W.Brush(0, BS_NULL);             // 3
  W.Select(0);
  W.Select(1);
  W.Rec(0x0418, {400, 400, 0, 0});              // ELLIPSE (0,0)-(400,400)
  W.Rec(0x061C, {200, 200, 1000, 1000, 600, 600});  // ROUNDRECT (600,600)-(1000,1000), corners 200
  W.Rec(0x081A, {0, 750, 500, 1000, 1000, 1000, 0, 500});  // PIE in (500,0)-(1000,1000): the top-right quarter
  W.Select(2);
  W.Select(3);
  W.Rec(0x0214, {800, 0});  // MOVETO (0,800)
  W.Rec(0x0213, {800, 400});  // LINETO (400,800)
  W.Rec(0x0324, {3, 100, 500, 300, 500, 100, 700});  // POLYGON, no fill
  Wmf(W.Build());
  EXPECT_EQ(At(20, 20), kRed);      // the ellipse's centre
  EXPECT_EQ(At(2, 2), kWhite);      // outside it, in its box's corner
  EXPECT_EQ(At(0, 20), 0u);         // its outline, one pixel
  EXPECT_EQ(At(80, 80), kRed);      // the round rectangle
  EXPECT_EQ(At(61, 61), kWhite);    // its rounded corner
  EXPECT_EQ(At(85, 30), kRed);      // inside the pie's quarter (top right)
  EXPECT_EQ(At(55, 45), kWhite);    // outside it
  EXPECT_EQ(At(20, 80), kBlue);     // the wide line, on its axis
  EXPECT_EQ(At(20, 78), kBlue);     // and two pixels off it
  EXPECT_EQ(At(20, 85), kWhite);
  EXPECT_EQ(At(10, 60), kBlue);     // the polygon's outline
  EXPECT_EQ(At(15, 60), kWhite);    // not filled: a null brush
}

TEST_F(MetafileTest, WmfTextBitmapsClippingAndSavedStates) {
  TWmf W;
  // Text with an opaque rectangle in the background colour.
  W.Rec(0x0201, {int(kGreen & 0xFFFF), int(kGreen >> 16)});                    // SETBKCOLOR
  W.Rec(0x02FB, {-120, 0, 0, 0, 700, 0, 0, 0, 0, 'A' | 'r' << 8, 'i' | 'a' << 8, 'l'});  // font, 12 px high
  W.Select(0);
  W.Raw(0x0A32, [] {
    Bytes P;
    for (int V : {0, 0, 2, ETO_OPAQUE, 0, 0, 400, 200}) Put16(P, V);  // y, x, length, options, rectangle
    P.push_back('H'), P.push_back('I');
    return P;
  }());
  // The 2 x 2 bitmap stretched over (500,0)-(1000,500).
  const Bytes Dib = Dib2x2();
  Bytes Stretch;
  Put32(Stretch, SRCCOPY);
  Put16(Stretch, 0);                                              // colour usage
  for (int V : {2, 2, 0, 0, 500, 500, 0, 500}) Put16(Stretch, V);  // source h, w, y, x; destination h, w, y, x
  Stretch.insert(Stretch.end(), Dib.begin(), Dib.end());
  W.Raw(0x0F43, Stretch);
  // A clip rectangle inside a saved state: the first fill is clipped, the one after the restore not.
  W.Brush(kBlue);  // 1
  W.Select(1);
  W.Pen(PS_NULL, 0, 0);  // 2
  W.Select(2);
  W.Rec(0x001E, {});                        // SAVEDC
  W.Rec(0x0416, {800, 300, 600, 100});      // INTERSECTCLIPRECT (100,600)-(300,800)
  W.Rectangle(0, 500, 500, 1000);
  W.Rec(0x0127, {-1});                      // RESTOREDC
  W.Rectangle(600, 600, 1000, 1000);
  Wmf(W.Build());
  EXPECT_EQ(At(30, 15), kGreen);  // the opaque rectangle, away from the letters
  EXPECT_TRUE(AnyDark(Rect(0, 0, 20, 15)));
  EXPECT_EQ(At(60, 10), kRed);
  EXPECT_EQ(At(90, 10), kGreen);
  EXPECT_EQ(At(60, 40), kBlue);
  EXPECT_EQ(At(90, 40), kWhite);
  EXPECT_EQ(At(20, 70), kBlue);   // inside the clip rectangle
  EXPECT_EQ(At(5, 70), kWhite);   // outside it
  EXPECT_EQ(At(40, 90), kWhite);
  EXPECT_EQ(At(80, 80), kBlue);   // after the restore nothing clips
}

TEST_F(MetafileTest, EmfMappingWorldTransformAndShapes) {
  TEmf E;
  E.Brush(1, kRed);
  E.Select(1);
  E.SelectStock(NULL_PEN);
  E.Rectangle(100, 100, 300, 300);
  // Scaled by a half and moved right by 500.
  Bytes Xform;
  for (float F : {0.5f, 0.0f, 0.0f, 0.5f, 500.0f, 0.0f}) PutF(Xform, F);
  Bytes Modify = Xform;
  Put32(Modify, 4);  // MWT_SET
  E.Raw(36, Modify);
  E.Brush(2, kBlue);
  E.Select(2);
  E.Rectangle(0, 0, 400, 400);  // (500,0)-(700,200): pixels 50-70 by 0-20
  // Turned a quarter (x' = -y + 1000, y' = x + 600): a rectangle 200 wide and 100 high stands
  // upright at (900,600)-(1000,800).
  Bytes Turn;
  for (float F : {0.0f, 1.0f, -1.0f, 0.0f, 1000.0f, 600.0f}) PutF(Turn, F);
  Put32(Turn, 4);
  E.Raw(36, Turn);
  E.Select(1);
  E.Rectangle(0, 0, 200, 100);
  E.Rec(36, {0, 0, 0, 0, 0, 0, 1});  // back to the identity
  // Anisotropic mapping: window (0,0) extent 100, viewport (0,500) extent (500,-500): y upwards in
  // the bottom-left quarter.
  E.Rec(17, {MM_ANISOTROPIC});
  E.Rec(9, {100, 100});
  E.Rec(11, {500, -500});
  E.Rec(12, {0, 1000});
  E.Brush(3, kGreen);
  E.Select(3);
  E.Rec(42, {0, 0, 100, 100});  // ELLIPSE filling the quarter
  Emf(E.Build());
  EXPECT_EQ(At(20, 20), kRed);
  EXPECT_EQ(At(5, 20), kWhite);
  EXPECT_EQ(At(60, 10), kBlue);
  EXPECT_EQ(At(60, 30), kWhite);
  EXPECT_EQ(At(95, 70), kRed);
  EXPECT_EQ(At(85, 70), kWhite);
  EXPECT_EQ(At(95, 85), kWhite);
  EXPECT_EQ(At(25, 75), kGreen);
  EXPECT_EQ(At(51, 51), kWhite);
}

TEST_F(MetafileTest, EmfPathsPolygonsTextBitmapsAndClipping) {
  TEmf E;
  E.Brush(1, kRed);
  E.Select(1);
  E.SelectStock(NULL_PEN);
  // A filled triangle made as a path.
  E.Rec(59, {});
  E.Rec(27, {0, 0});
  E.Rec(54, {400, 0});
  E.Rec(54, {0, 400});
  E.Rec(61, {});
  E.Rec(60, {});
  E.Rec(62, {0, 0, 0, 0});
  // A 16-bit polygon: a square (600,0)-(1000,400).
  Bytes Poly;
  for (int V : {0, 0, 0, 0}) Put32(Poly, V);
  Put32(Poly, 4);
  for (int V : {600, 0, 1000, 0, 1000, 400, 600, 400}) Put16(Poly, V);
  E.Brush(2, kGreen);
  E.Select(2);
  E.Raw(86, Poly);
  // Text with an opaque rectangle (EXTTEXTOUTW).
  Bytes Text;
  for (int V : {0, 0, 0, 0}) Put32(Text, V);         // bounds
  Put32(Text, 1), PutF(Text, 1), PutF(Text, 1);      // graphics mode, scales
  Put32(Text, 0), Put32(Text, 500);                  // reference point
  Put32(Text, 2), Put32(Text, 76), Put32(Text, ETO_OPAQUE);  // count, offset of the text, options
  for (int V : {0, 500, 400, 650}) Put32(Text, V);   // rectangle
  Put32(Text, 0);                                    // no spacing
  Put16(Text, 'H'), Put16(Text, 'I');
  E.Rec(25, {kBlue});                                // SETBKCOLOR
  E.Raw(84, Text);
  // STRETCHDIBITS of the 2 x 2 bitmap over (600,500)-(1000,900), with a clip region (RGN_COPY)
  // keeping only its left half.
  Bytes Region;
  Put32(Region, 48), Put32(Region, 5);
  Put32(Region, 32), Put32(Region, 1), Put32(Region, 1), Put32(Region, 16);
  for (int V : {600, 500, 800, 900}) Put32(Region, V);
  for (int V : {600, 500, 800, 900}) Put32(Region, V);
  E.Raw(75, Region);
  const Bytes Dib = Dib2x2();
  Bytes Stretch;
  for (int V : {0, 0, 0, 0}) Put32(Stretch, V);
  for (int V : {600, 500, 0, 0, 2, 2}) Put32(Stretch, V);  // destination, source origin and size
  Put32(Stretch, 80), Put32(Stretch, 40);                  // the header at the record's byte 80
  Put32(Stretch, 120), Put32(Stretch, 16);                 // the rows after it
  Put32(Stretch, 0), Put32(Stretch, SRCCOPY);
  Put32(Stretch, 400), Put32(Stretch, 400);
  Stretch.insert(Stretch.end(), Dib.begin(), Dib.end());
  E.Raw(81, Stretch);
  E.Rec(75, {0, 5});  // no clip region
  E.Rectangle(0, 900, 1000, 1000);
  Emf(E.Build());
  EXPECT_EQ(At(10, 10), kRed);
  EXPECT_EQ(At(35, 35), kWhite);  // past the triangle's long side
  EXPECT_EQ(At(80, 20), kGreen);
  EXPECT_EQ(At(35, 60), kBlue);   // the opaque text rectangle, away from the letters
  EXPECT_TRUE(AnyDark(Rect(0, 50, 20, 65)));
  EXPECT_EQ(At(65, 55), kRed);
  EXPECT_EQ(At(65, 85), kBlue);
  EXPECT_EQ(At(90, 55), kWhite);  // clipped away
  EXPECT_EQ(At(50, 95), kGreen);  // after the clip was removed
}

// A brush made from a one-bit 8 x 8 bitmap paints its pattern in the text and background colours
// (black and white here); one made from any other bitmap paints the colour of its first entry.
TEST_F(MetafileTest, DibPatternBrushes) {
  auto Checker = [] {
    Bytes D;
    Put32(D, 40), Put32(D, 8), Put32(D, 8), Put16(D, 1), Put16(D, 1);
    for (int I = 0; I < 6; ++I) Put32(D, 0);
    Put32(D, 0), Put32(D, 0xFFFFFF);  // the colour table
    for (int Row = 0; Row < 8; ++Row) Put32(D, Row % 2 ? 0x55 : 0xAA);
    return D;
  };
  const Bytes Grey = [] {  // a 1 x 1 bitmap of 8 bits whose first colour is green
    Bytes D;
    Put32(D, 40), Put32(D, 1), Put32(D, 1), Put16(D, 1), Put16(D, 8);
    for (int I = 0; I < 4; ++I) Put32(D, 0);
    Put32(D, 1), Put32(D, 0);
    Put32(D, 0x00FF00);  // one colour: green
    Put32(D, 0);         // the row
    return D;
  }();
  TWmf W;
  Bytes Params;
  Put16(Params, 5), Put16(Params, 0);  // BS_DIBPATTERN, RGB colours
  const Bytes C = Checker();
  Params.insert(Params.end(), C.begin(), C.end());
  W.Raw(0x0142, Params);
  W.Select(0);
  W.Pen(PS_NULL, 0, 0);
  W.Select(1);
  W.Rectangle(0, 0, 500, 1000);
  Wmf(W.Build());
  TEmf E;
  Bytes Brush;
  Put32(Brush, 1), Put32(Brush, 0);
  Put32(Brush, 32), Put32(Brush, 44), Put32(Brush, 76), Put32(Brush, 4);  // the bitmap at byte 32
  Brush.insert(Brush.end(), Grey.begin(), Grey.end());
  E.Raw(94, Brush);
  E.Select(1);
  E.SelectStock(NULL_PEN);
  E.Rectangle(500, 0, 1000, 1000);
  Emf(E.Build());
  Integer Black = 0;
  for (int Y = 40; Y < 48; ++Y)
    for (int X = 20; X < 28; ++X) {
      Black += At(X, Y) == 0 ? 1 : 0;
      EXPECT_NE(At(X, Y), At(X + 1, Y));
    }
  EXPECT_EQ(Black, 32);
  EXPECT_EQ(At(75, 50), kGreen);
}

// Every prefix of a file and a few thousand damaged copies play without reading outside the data
// (the sanitizers watch), and the DC comes back as it was.
TEST_F(MetafileTest, DamagedFilesNeverCrashAndLeaveTheDcAsItWas) {
  TWmf W;
  W.Brush(kRed);
  W.Select(0);
  W.Rec(0x0999, {1, 2, 3});  // a record nobody knows: skipped
  W.Rectangle(0, 0, 500, 500);
  W.Rec(0x0325, {3, 0, 0, 500, 500, 1000, 0});
  W.Raw(0x0F43, [] {
    Bytes S;
    Put32(S, SRCCOPY);
    for (int V : {0, 2, 2, 0, 0, 500, 500, 500, 500}) Put16(S, V);
    const Bytes D = Dib2x2();
    S.insert(S.end(), D.begin(), D.end());
    return S;
  }());
  const Bytes WmfFile = W.Build();
  Wmf(WmfFile);
  EXPECT_EQ(At(10, 30), kRed);  // drawn after the unknown record
  EXPECT_EQ(At(60, 60), kRed);  // the bitmap's top-left pixel

  TEmf E;
  E.Brush(1, kRed);
  E.Select(1);
  E.Rec(4, {0, 0, 0, 0, 2, 0, 0, 500, 500});
  E.Rec(38, {2, PS_SOLID, INT32_MIN, 0, 0});  // a pen of the most negative width
  E.Select(2);
  E.Rec(41, {50, 50, 40, 0, 0x7F000000});     // an angle arc sweeping 10^38 degrees
  E.Raw(81, [] {                               // a bitmap's source at the most negative row
    Bytes S;
    for (int V : {0, 0, 0, 0}) Put32(S, V);
    for (int32_t V : {0, 0, 0, INT32_MIN, 2, INT32_MIN}) Put32(S, V);  // destination, source
    Put32(S, 80), Put32(S, 40), Put32(S, 120), Put32(S, 16), Put32(S, 0), Put32(S, SRCCOPY);
    Put32(S, 100), Put32(S, 100);
    const Bytes D = Dib2x2();
    S.insert(S.end(), D.begin(), D.end());
    return S;
  }());
  E.Rec(36, {0, 0, 0, 0, 0, 0, 4});
  E.Rec(59, {});
  E.Rec(43, {0, 0, 100, 100});
  E.Rec(63, {0, 0, 0, 0});
  const Bytes EmfFile = E.Build();

  HDC DC = Dc();
  SetTextColor(DC, 0x123456);
  SetBkMode(DC, TRANSPARENT);
  HGDIOBJ Pen = GetCurrentObject(DC, OBJ_PEN), Brush = GetCurrentObject(DC, OBJ_BRUSH);
  std::mt19937 Random(53);
  for (const Bytes* File : {&WmfFile, &EmfFile}) {
    const bool IsWmf = File == &WmfFile;
    for (size_t Cut = 0; Cut <= File->size(); ++Cut) {
      Bytes Part(File->begin(), File->begin() + static_cast<std::ptrdiff_t>(Cut));
      if (IsWmf)
        PlayWindowsMetafile(DC, Part.data(), Part.size(), Rect(0, 0, 100, 100));
      else
        PlayEnhancedMetafile(DC, Part.data(), Part.size(), Rect(0, 0, 100, 100));
    }
    for (int Round = 0; Round < 2000; ++Round) {
      Bytes Damaged = *File;
      for (int K = 0; K < 3; ++K) Damaged[Random() % Damaged.size()] = static_cast<uint8_t>(Random());
      if (IsWmf)
        PlayWindowsMetafile(DC, Damaged.data(), Damaged.size(), Rect(0, 0, 100, 100));
      else
        PlayEnhancedMetafile(DC, Damaged.data(), Damaged.size(), Rect(0, 0, 100, 100));
    }
  }
  EXPECT_EQ(GetTextColor(DC), 0x123456u);
  EXPECT_EQ(GetBkMode(DC), TRANSPARENT);
  EXPECT_EQ(GetMapMode(DC), MM_TEXT);
  EXPECT_EQ(GetCurrentObject(DC, OBJ_PEN), Pen);
  EXPECT_EQ(GetCurrentObject(DC, OBJ_BRUSH), Brush);
  TRect Clip;
  GetClipBox(DC, &Clip);
  EXPECT_EQ(Clip, Rect(0, 0, 100, 100));
  // Not metafiles at all.
  EXPECT_FALSE(PlayWindowsMetafile(DC, EmfFile.data(), EmfFile.size(), Rect(0, 0, 100, 100)));
  EXPECT_FALSE(PlayEnhancedMetafile(DC, WmfFile.data(), WmfFile.size(), Rect(0, 0, 100, 100)));
}

// A picture holding a metafile draws it where a canvas stretches it.
TEST_F(MetafileTest, MetafilePicturesDrawOnACanvas) {
  TWmf W;
  W.Brush(kRed);
  W.Select(0);
  W.Rectangle(0, 0, 1000, 1000);
  const Bytes Wmf = W.Build(true, 0, 0, 1000, 1000, 1000);
  TMemoryStream S;
  S.WriteBuffer(Wmf.data(), static_cast<Integer>(Wmf.size()));
  S.SetPosition(0);
  TPicture Pic;
  Pic.LoadFromStream(&S);
  ASSERT_TRUE(dynamic_cast<TMetafile*>(Pic.Graphic()));
  B.Canvas()->StretchDraw(Rect(20, 20, 40, 40), Pic.Graphic());
  EXPECT_EQ(At(30, 30), kRed);
  EXPECT_EQ(At(10, 10), kWhite);
  EXPECT_EQ(At(45, 45), kWhite);
}

}  // namespace
}  // namespace metafile_test
