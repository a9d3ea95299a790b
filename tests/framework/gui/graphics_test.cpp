/*
 * Checks the drawing classes by painting into small bitmaps held in memory and comparing single
 * pixels, byte layouts and notices with expected values. Canvas tests draw through a bitmap's
 * canvas and then read its scan lines back, so a drawing result is judged by the stored bytes.
 * Bitmap and picture tests go through memory streams, partly with files built byte by byte, which
 * are rewound to position 0 before loading. Colours are written as 0x00BBGGRR throughout, so
 * 0x0000FF is red and 0xFF0000 is blue.
 */
#include "framework/gui/Graphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "framework/gui/GdiDc.h"
#include "framework/rtl/Streams.h"

namespace {

// A 24-bit bitmap filled white, and its pixel at (x, y) as 0x00BBGGRR read from the scan line.
struct Bmp {
  TBitmap B;
  // The format is set before the size and must stay 24-bit, because At steps three bytes per
  // pixel.
  Bmp(int w, int h) {
    B.SetPixelFormat(pf24bit);
    B.SetSize(w, h);
  }
  // Stored bytes run blue, green, red while RGB takes red first, so the offsets go down: x = 2
  // reads bytes 8, 7, 6. There is no check on x, which must be below the width.
  COLORREF At(int x, int y) {
    const Byte* row = static_cast<const Byte*>(B.ScanLine(y));
    return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  }
};

TEST(ColorTest, NamedAndSystemColoursResolve) {
  // System colours are compared with fixed values, so the table fails if they start to follow the
  // desktop's own settings. The decimal entries are the same notation: 12639424 is 0xC0DCC0.
  struct Case { TColor c; COLORREF rgb; } cases[] = {
      {clRed, 0x0000FF}, {clNavy, 0x800000}, {clMoneyGreen, 12639424}, {clWhite, 16777215},
      {clBtnFace, 0xC0C0C0}, {clWindow, 0xFFFFFF}, {clWindowText, 0}, {clHighlight, RGB(0, 0, 128)},
      {clHighlightText, 0xFFFFFF}, {clBtnShadow, RGB(128, 128, 128)}, {clGrayText, RGB(128, 128, 128)},
      {clInactiveCaptionText, RGB(192, 192, 192)}, {cl3DDkShadow, 0}, {cl3DLight, RGB(192, 192, 192)},
      {clInfoBk, RGB(255, 255, 225)}, {clInfoText, 0}, {clActiveCaption, RGB(0, 0, 128)},
  };
  for (const Case& c : cases) EXPECT_EQ(ColorToRGB(c.c), c.rgb) << ColorToString(c.c);
  // A system colour is a marker in the high byte plus an index, here 15, and not a colour value
  // until ColorToRGB looks it up.
  EXPECT_EQ(static_cast<DWORD>(clBtnFace), 0xFF00000Fu);
  // clNone has no RGB value and must come through unchanged, so callers can still compare with it
  // after the conversion.
  EXPECT_EQ(ColorToRGB(clNone), static_cast<COLORREF>(clNone));
  EXPECT_EQ(StringToColor("clBtnFace"), clBtnFace);
  EXPECT_EQ(StringToColor("255"), clRed);
  // Whatever text ColorToString picks for a colour, StringToColor has to read it back to the same
  // value.
  EXPECT_EQ(StringToColor(ColorToString(0x123456)), 0x123456);
}

TEST(MulDivTest, RoundsHalfAwayFromZero) {
  // Worked cases: 8 * 96 / 72 = 10.67 gives 11, and -13 * 72 / 96 = -9.75 gives -10. The exact
  // halves go outwards, 1.5 to 2 and -1.5 to -2. A zero divisor answers -1, and a negative
  // multiplier flips the sign, so 7 * -1 / 2 = -3.5 gives -4.
  struct Case { int a, b, c, r; } cases[] = {
      {8, 96, 72, 11}, {-11, 72, 96, -8}, {12, 96, 72, 16}, {-13, 72, 96, -10}, {-17, 72, 96, -13},
      {3, 1, 2, 2}, {-3, 1, 2, -2}, {5, 1, 0, -1}, {7, -1, 2, -4},
  };
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.r) << c.a << "*" << c.b << "/" << c.c;
}

TEST(FontTest, SizeHeightAndPixelsPerInch) {
  TFont f;
  EXPECT_EQ(f.Name(), "MS Sans Serif");
  // Height is the negative of size * pixels per inch / 72: 8 * 96 / 72 = 10.67, rounded to 11.
  EXPECT_EQ(f.Height(), -11);
  EXPECT_EQ(f.Size(), 8);
  f.SetSize(12);
  EXPECT_EQ(f.Height(), -16);
  f.SetHeight(-13);
  // The way back rounds too: 13 * 72 / 96 = 9.75 gives 10, so a size read after setting a height
  // is only the nearest whole point.
  EXPECT_EQ(f.Size(), 10);
  // Setting the resolution keeps the height and changes the size.
  f.SetPixelsPerInch(120);
  EXPECT_EQ(f.Height(), -13);
  // The same 13 pixels at 120 per inch are 13 * 72 / 120 = 7.8, so 8 points.
  EXPECT_EQ(f.Size(), 8);
  f.SetStyle({fsBold, fsUnderline});
  TLogFont lf = f.LogFont();
  EXPECT_EQ(lf.lfHeight, -13);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfUnderline, 1);
  EXPECT_EQ(lf.lfItalic, 0);
  // 1 is DEFAULT_CHARSET, and the 700 above is FW_BOLD.
  EXPECT_EQ(lf.lfCharSet, 1);
  EXPECT_EQ(LogFontFaceName(lf), "MS Sans Serif");
}

TEST(FontTest, ChangeNoticesOnlyOnRealChanges) {
  TFont f;
  TBrush b;
  TPen p;
  // The handlers capture these counters by reference, so one counter collects the notices of its
  // object over the whole test.
  int fc = 0, bc = 0, pc = 0;
  f.OnChange = [&](TObject*) { ++fc; };
  b.OnChange = [&](TObject*) { ++bc; };
  p.OnChange = [&](TObject*) { ++pc; };
  f.SetColor(f.Color());
  f.SetName("MS Sans Serif");
  // Size 8 works out to height -11, which the font already has, so this must count as no change.
  f.SetSize(8);
  EXPECT_EQ(fc, 0);
  f.SetColor(clRed);
  f.SetName("Arial");
  EXPECT_EQ(fc, 2);
  TFont g;
  // The first Assign runs before the handler is attached, so its real changes go uncounted. Only
  // the repeat below can raise fc, which g shares with f.
  g.Assign(&f);
  g.OnChange = [&](TObject*) { ++fc; };
  g.Assign(&f);  // same values: no notice
  EXPECT_EQ(fc, 2);
  // Setting white gives no notice because a new brush is already white.
  b.SetColor(clWhite);
  EXPECT_EQ(bc, 0);
  b.SetColor(clNone);  // no colour clears the brush
  EXPECT_EQ(b.Style(), bsClear);
  b.SetColor(clRed);
  EXPECT_EQ(b.Style(), bsSolid);
  // Two notices for two calls: switching the style along with the colour must not report a second
  // time.
  EXPECT_EQ(bc, 2);
  // Width 1 is the pen's starting width, so only the mode change below is counted.
  p.SetWidth(1);
  p.SetMode(pmXor);
  EXPECT_EQ(pc, 1);
  EXPECT_EQ(PenModeToRop2(pmXor), R2_XORPEN);
  EXPECT_EQ(PenModeToRop2(pmCopy), R2_COPYPEN);
  EXPECT_EQ(PenModeToRop2(pmNotXor), R2_NOTXORPEN);
}

TEST(CanvasTest, DrawingObjectsChangedWhileSelectedAreReplacedInTheDC) {
  // A cell handler changes the font, brush and pen of a canvas whose DC is in use; drawing straight
  // on the DC afterwards takes the new ones (the old handles were freed by the change).
  Bmp m(40, 40);
  TCanvas* c = m.B.Canvas();
  c->Font()->SetHeight(-10);
  c->FillRect(Rect(0, 0, 1, 1));
  // The handle is fetched once and kept. Everything below uses this same dc without asking the
  // canvas again, so the changes have to reach it through the setters alone.
  HDC dc = c->Handle();
  TSize small{}, big{};
  ASSERT_TRUE(GetTextExtentPoint32(dc, "Wide", &small));
  c->Font()->SetHeight(-20);
  c->Font()->SetStyle({fsBold});
  ASSERT_TRUE(GetTextExtentPoint32(dc, "Wide", &big));
  EXPECT_GT(big.cy, small.cy);
  EXPECT_GT(big.cx, small.cx);
  c->Brush()->SetColor(clRed);
  c->Pen()->SetColor(clBlue);
  Rectangle(dc, 10, 10, 20, 20);
  // (15, 15) lies inside and shows the new red brush, while (10, 10) is on the outline and shows
  // the new blue pen.
  EXPECT_EQ(m.At(15, 15), 0x0000FFu);
  EXPECT_EQ(m.At(10, 10), 0xFF0000u);
}

TEST(CanvasTest, FillRectangleAndLinesKeepTheClassicPixelRules) {
  Bmp m(20, 20);
  TCanvas* c = m.B.Canvas();
  c->Brush()->SetColor(clRed);
  c->FillRect(Rect(2, 2, 6, 6));
  EXPECT_EQ(m.At(2, 2), 0x0000FFu);
  EXPECT_EQ(m.At(5, 5), 0x0000FFu);
  EXPECT_EQ(m.At(6, 5), 0xFFFFFFu);  // right edge excluded
  EXPECT_EQ(m.At(5, 6), 0xFFFFFFu);  // bottom edge excluded

  // Rectangle: pen outline on the outer pixels (losing right/bottom), brush inside.
  c->Brush()->SetColor(clLime);
  c->Pen()->SetColor(clBlue);
  c->Rectangle(8, 8, 14, 14);
  EXPECT_EQ(m.At(8, 8), 0xFF0000u);
  EXPECT_EQ(m.At(13, 13), 0xFF0000u);
  EXPECT_EQ(m.At(14, 13), 0xFFFFFFu);
  EXPECT_EQ(m.At(10, 10), 0x00FF00u);

  // LineTo leaves out the end pixel and moves the pen position there.
  c->Pen()->SetColor(clBlack);
  c->MoveTo(0, 18);
  c->LineTo(5, 18);
  EXPECT_EQ(m.At(0, 18), 0u);
  EXPECT_EQ(m.At(4, 18), 0u);
  EXPECT_EQ(m.At(5, 18), 0xFFFFFFu);
  // The position is the pixel that was left out, so a following LineTo would start by painting it
  // and joined lines have no gap.
  EXPECT_EQ(c->PenPos(), Point(5, 18));

  // A clear brush leaves the inside alone.
  c->Brush()->SetStyle(bsClear);
  // Columns 0 to 5 and rows 10 to 15 are covered, so (0, 12) is on the left outline and (2, 12) is
  // inside, where nothing was drawn before.
  c->Rectangle(0, 10, 6, 16);
  EXPECT_EQ(m.At(2, 12), 0xFFFFFFu);
  EXPECT_EQ(m.At(0, 12), 0u);
}

TEST(CanvasTest, FocusRectangleAndXorPenUndoThemselves) {
  Bmp m(16, 16);
  TCanvas* c = m.B.Canvas();
  c->Brush()->SetColor(clSilver);
  c->FillRect(Rect(0, 0, 16, 16));
  c->DrawFocusRect(Rect(2, 2, 12, 12));
  // Inverting is an exclusive or with 0xFF in each channel: 0xC0 becomes 0x3F, and a second pass
  // gives 0xC0 again.
  EXPECT_EQ(m.At(2, 2), 0x3F3F3Fu);       // inverted silver
  EXPECT_EQ(m.At(3, 2), 0xC0C0C0u);       // dotted: every other pixel
  EXPECT_EQ(m.At(6, 6), 0xC0C0C0u);       // inside untouched
  c->DrawFocusRect(Rect(2, 2, 12, 12));
  // The whole top edge is checked, since a second pass that started its dots one pixel off would
  // restore nothing.
  for (int i = 2; i < 12; ++i) EXPECT_EQ(m.At(i, 2), 0xC0C0C0u) << i;

  c->Pen()->SetMode(pmXor);
  c->Pen()->SetColor(clWhite);
  c->MoveTo(0, 14);
  c->LineTo(8, 14);
  EXPECT_EQ(m.At(3, 14), 0x3F3F3Fu);
  // The first line left the pen at (8, 14), so it must be moved back for the second to cover the
  // same pixels.
  c->MoveTo(0, 14);
  c->LineTo(8, 14);
  EXPECT_EQ(m.At(3, 14), 0xC0C0C0u);
}

TEST(CanvasTest, CopyModesCombineSourceAndDestination) {
  // The expected values spell out each raster operation on source 0x00F0F0 and destination
  // 0x0FFFF0. SRCINVERT, for example, gives 0x0F0F00, and SRCERASE, source and not destination,
  // gives 0. The mask 0xFFFFFF drops the top byte that the complement sets.
  struct Case { TCopyMode mode; COLORREF expect; } cases[] = {
      {SRCCOPY, 0x00F0F0}, {SRCPAINT, 0x0FFFF0 | 0x00F0F0}, {SRCAND, 0x00F0F0 & 0x0FFFF0},
      {SRCINVERT, 0x00F0F0 ^ 0x0FFFF0}, {NOTSRCCOPY, ~0x00F0F0u & 0xFFFFFF},
      {SRCERASE, 0x00F0F0 & (~0x0FFFF0u & 0xFFFFFF)}, {MERGEPAINT, (~0x00F0F0u & 0xFFFFFF) | 0x0FFFF0},
      {NOTSRCERASE, ~(0x00F0F0u | 0x0FFFF0) & 0xFFFFFF},
  };
  for (const Case& k : cases) {
    // Both bitmaps are made anew for each mode, because a copy changes the destination that the
    // next mode would combine with.
    Bmp src(4, 4), dst(4, 4);
    src.B.Canvas()->Brush()->SetColor(0x00F0F0);
    src.B.Canvas()->FillRect(Rect(0, 0, 4, 4));
    dst.B.Canvas()->Brush()->SetColor(0x0FFFF0);
    dst.B.Canvas()->FillRect(Rect(0, 0, 4, 4));
    dst.B.Canvas()->CopyMode = k.mode;
    dst.B.Canvas()->CopyRect(Rect(1, 1, 3, 3), src.B.Canvas(), Rect(0, 0, 2, 2));
    EXPECT_EQ(dst.At(1, 1), k.expect) << std::hex << k.mode;
    // The copy covers (1, 1) to (2, 2) only, so the corner must keep the destination colour.
    EXPECT_EQ(dst.At(0, 0), 0x0FFFF0u);
  }
}

TEST(CanvasTest, DrawStretchesAndHonoursTransparency) {
  Bmp glyph(2, 2);
  glyph.B.Canvas()->Brush()->SetColor(clFuchsia);
  glyph.B.Canvas()->FillRect(Rect(0, 0, 2, 2));
  glyph.B.Canvas()->SetPixel(0, 0, clBlue);
  Bmp m(8, 8);
  m.B.Canvas()->StretchDraw(Rect(0, 0, 4, 4), &glyph.B);
  EXPECT_EQ(m.At(0, 0), 0xFF0000u);
  // Each glyph pixel becomes a 2 x 2 block: (1, 1) still comes from glyph pixel (0, 0), and (3, 3)
  // from (1, 1).
  EXPECT_EQ(m.At(1, 1), 0xFF0000u);  // nearest pixel, no smoothing
  EXPECT_EQ(m.At(3, 3), 0xFF00FFu);
  glyph.B.SetTransparent(true);  // the bottom-left pixel (fuchsia) is transparent
  m.B.Canvas()->Draw(5, 5, &glyph.B);
  EXPECT_EQ(m.At(5, 5), 0xFF0000u);
  // This is glyph pixel (1, 1), fuchsia and therefore skipped, so the white background shows
  // through.
  EXPECT_EQ(m.At(6, 6), 0xFFFFFFu);
  // BrushCopy paints the transparent colour with the brush.
  m.B.Canvas()->Brush()->SetColor(clYellow);
  m.B.Canvas()->BrushCopy(Rect(0, 5, 2, 7), &glyph.B, Rect(0, 0, 2, 2), clFuchsia);
  EXPECT_EQ(m.At(1, 6), 0x00FFFFu);
  EXPECT_EQ(m.At(0, 5), 0xFF0000u);
}

TEST(CanvasTest, CanvasWithoutDeviceRefusesDrawing) {
  TCanvas c;
  EXPECT_THROW(c.FillRect(Rect(0, 0, 1, 1)), EInvalidOperation);
}

TEST(BitmapTest, PixelFormatsAndScanLines) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(5, 3);
  EXPECT_EQ(b.BytesPerScanLine(), 16);  // 3 * 5 rounded up to 4
  Byte* row = static_cast<Byte*>(b.ScanLine(1));
  row[0] = 0x11;  // B
  row[1] = 0x22;  // G
  row[2] = 0x33;  // R
  EXPECT_EQ(static_cast<COLORREF>(b.Canvas()->Pixel(0, 1)), RGB(0x33, 0x22, 0x11));
  // Valid rows are 0 to 2 for a height of 3, so 3 is the first index that must be refused.
  EXPECT_THROW(b.ScanLine(3), EInvalidGraphicOperation);

  b.SetPixelFormat(pf32bit);
  EXPECT_EQ(b.BytesPerScanLine(), 20);
  // The row pointer has to be fetched again after a format change: rows are now 5 * 4 = 20 bytes,
  // and the old pointer belongs to the former layout.
  row = static_cast<Byte*>(b.ScanLine(1));
  EXPECT_EQ(row[0], 0x11);
  EXPECT_EQ(row[2], 0x33);

  TBitmap p;
  p.SetPixelFormat(pf8bit);
  p.SetSize(3, 2);
  std::vector<COLORREF> table(256, 0);
  table[7] = RGB(1, 2, 3);
  p.SetColorTable(table);
  // In an 8-bit bitmap the byte is an index into the colour table, so this pixel takes the colour
  // of entry 7.
  static_cast<Byte*>(p.ScanLine(0))[1] = 7;
  EXPECT_EQ(p.ColorTable()[7], RGB(1, 2, 3));
  // Saved and loaded, the palette bitmap keeps its format and colours.
  TMemoryStream ms;
  p.SaveToStream(&ms);
  ms.SetPosition(0);
  TBitmap q;
  q.LoadFromStream(&ms);
  EXPECT_EQ(q.PixelFormat(), pf8bit);
  EXPECT_EQ(static_cast<const Byte*>(q.ScanLine(0))[1], 7);
  EXPECT_EQ(q.ColorTable()[7], RGB(1, 2, 3));
}

// A bitmap file made by hand: 2 x 2, 24-bit, with the given header height sign or a core header.
std::vector<Byte> HandBmp(bool topDown, bool core) {
  std::vector<Byte> v;
  // Both helpers append the low byte first, as the file format requires, whatever the byte order
  // of the machine.
  auto w16 = [&](unsigned x) { v.push_back(x & 0xFF); v.push_back((x >> 8) & 0xFF); };
  auto w32 = [&](unsigned x) { for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF); };
  // The pixels start at 14 + 40 = 54, or at 14 + 12 = 26 with a core header. The 16 bytes after
  // that are two rows of 2 * 3 = 6 bytes, each padded to 8.
  unsigned hdr = core ? 12 : 40, off = 14 + hdr, size = off + 16;
  v.push_back('B'); v.push_back('M');
  w32(size); w32(0); w32(off);
  w32(hdr);
  if (core) {
    // The core header holds width and height in 16 bits and has no sign for a top-down image, so
    // topDown is ignored here.
    w16(2); w16(2); w16(1); w16(24);
  } else {
    // A negative height says that the first stored row is the top one; with a positive height it
    // is the bottom one.
    w32(2); w32(topDown ? static_cast<unsigned>(-2) : 2u); w16(1); w16(24); w32(0); w32(16); w32(0); w32(0); w32(0); w32(0);
  }
  // First stored row: red, green (B,G,R order), padding to 8 bytes; second: blue, white.
  Byte rows[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  v.insert(v.end(), rows, rows + 16);
  return v;
}

TEST(BitmapTest, LoadsBottomUpTopDownAndCoreHeaders) {
  struct Case { bool topDown, core; } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const Case& k : cases) {
    std::vector<Byte> v = HandBmp(k.topDown, k.core);
    TMemoryStream ms;
    ms.WriteBuffer(v.data(), static_cast<Integer>(v.size()));
    ms.SetPosition(0);
    TBitmap b;
    b.LoadFromStream(&ms);
    ASSERT_EQ(b.Width(), 2);
    // Red is in the first stored row, which is y = 0 top-down and y = 1 bottom-up. White is the
    // second pixel of the other row.
    int redRow = k.topDown ? 0 : 1;
    EXPECT_EQ(static_cast<COLORREF>(b.Canvas()->Pixel(0, redRow)), 0x0000FFu) << k.topDown << k.core;
    EXPECT_EQ(static_cast<COLORREF>(b.Canvas()->Pixel(1, 1 - redRow)), 0xFFFFFFu);
  }
}

TEST(BitmapTest, SaveLoadRoundTripAndBlobHeader) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  b.Canvas()->SetPixel(2, 1, RGB(10, 20, 30));
  TMemoryStream ms;
  b.SaveToStream(&ms);
  // File header 14, info header 40, and two rows of 3 * 3 = 9 bytes padded to 12: 78 bytes.
  EXPECT_EQ(ms.Size(), 14 + 40 + 12 * 2);
  // The same bytes behind a picture-blob header (u16 1, u16 256, i32 size - 8).
  TMemoryStream blob;
  Int64 n = ms.Size();
  Byte hdr[8] = {1, 0, 0, 1, static_cast<Byte>(n & 0xFF), static_cast<Byte>(n >> 8), 0, 0};
  blob.WriteBuffer(hdr, 8);
  ms.SetPosition(0);
  // A count of 0 copies the whole source stream.
  blob.CopyFrom(&ms, 0);
  blob.SetPosition(0);
  TBitmap c;
  c.LoadFromStream(&blob);
  EXPECT_EQ(c.Width(), 3);
  EXPECT_EQ(static_cast<COLORREF>(c.Canvas()->Pixel(2, 1)), RGB(10, 20, 30));
  // Loading must consume the blob exactly, header included, so that whatever follows in a stream
  // could be read next.
  EXPECT_EQ(blob.Position(), blob.Size());
}

TEST(BitmapTest, DamagedFilesFailCleanly) {
  std::vector<Byte> good = HandBmp(false, false);
  // An empty file, a bare signature, and a file whose last pixel row is four bytes short.
  std::vector<std::vector<Byte>> bad = {
      {}, {'B', 'M'}, std::vector<Byte>(good.begin(), good.end() - 4),
  };
  auto patched = good;
  // Bytes 18 to 21 hold the width, now 0x7FFFFFFF. Times three bytes per pixel it no longer fits
  // in 32 bits, so the loader must refuse it before trusting a computed row size.
  patched[18] = 0xFF; patched[19] = 0xFF; patched[20] = 0xFF; patched[21] = 0x7F;  // huge width
  bad.push_back(patched);
  patched = good;
  patched[28] = 7;  // 7 bits per pixel
  bad.push_back(patched);
  patched = good;
  patched[14] = 99;  // unknown header size
  bad.push_back(patched);
  for (const auto& v : bad) {
    TMemoryStream ms;
    // The write is skipped for the empty case, whose data pointer may be null; the empty stream is
    // still loaded below.
    if (!v.empty()) ms.WriteBuffer(v.data(), static_cast<Integer>(v.size()));
    ms.SetPosition(0);
    TBitmap b;
    EXPECT_THROW(b.LoadFromStream(&ms), EInvalidGraphic);
  }
}

TEST(BitmapTest, ResourcesByName) {
  RegisterBitmapResource("XQDROPDOWN", HandBmp(false, false));
  TBitmap b;
  // The name differs in case from the registered one, so the lookup has to ignore case.
  b.LoadFromResourceName("xqDropDown");
  EXPECT_EQ(b.Width(), 2);
  // The exception is caught by hand because its message is checked as well; FAIL covers the case
  // where nothing is thrown.
  try {
    b.LoadFromResourceName("NOSUCH");
    FAIL();
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message, "Resource NOSUCH not found");
  }
}

TEST(PictureTest, ClassBySignatureAndOriginalBytesKept) {
  std::vector<Byte> emf(120, 0);
  emf[0] = 1;
  std::memcpy(&emf[40], " EMF", 4);
  std::vector<Byte> wmf(30, 0);
  Byte key[4] = {0xD7, 0xCD, 0xC6, 0x9A};
  std::memcpy(wmf.data(), key, 4);
  wmf[10] = 0xA0; wmf[11] = 0x05;  // right = 1440 (one inch)
  wmf[12] = 0xD0; wmf[13] = 0x02;  // bottom = 720
  wmf[14] = 0xA0; wmf[15] = 0x05;  // 1440 units per inch
  unsigned sum = 0;
  // The checksum is the exclusive or of the first ten 16-bit words, so it must be computed after
  // the key, bounds and units are filled in.
  for (int i = 0; i < 10; ++i) sum ^= wmf[2 * i] | (wmf[2 * i + 1] << 8);
  wmf[20] = sum & 0xFF; wmf[21] = sum >> 8;
  std::vector<Byte> ico = {0, 0, 1, 0, 1, 0};
  EXPECT_EQ(DetectGraphicKind(HandBmp(false, false)), gkBitmapKind);
  EXPECT_EQ(DetectGraphicKind(emf), gkEnhMetafileKind);
  EXPECT_EQ(DetectGraphicKind(wmf), gkMetafileKind);
  EXPECT_EQ(DetectGraphicKind(ico), gkIconKind);
  EXPECT_EQ(DetectGraphicKind({0xFF, 0xD8, 0xFF, 0xE0}), gkJpegKind);
  auto badSum = wmf;
  badSum[20] ^= 1;
  // With one checksum bit flipped the key alone is not enough, and the answer falls back to
  // gkJpegKind.
  EXPECT_EQ(DetectGraphicKind(badSum), gkJpegKind);

  for (const auto& bytes : {HandBmp(true, false), wmf}) {
    TMemoryStream in;
    in.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    in.SetPosition(0);
    TPicture pic;
    pic.LoadFromStream(&in);
    TMemoryStream out;
    pic.SaveToStream(&out);
    // The sizes must match before the bytes are compared, or memcmp could read past the shorter
    // buffer.
    ASSERT_EQ(out.Size(), static_cast<Int64>(bytes.size()));
    EXPECT_EQ(std::memcmp(out.Memory(), bytes.data(), bytes.size()), 0);
  }
  TPicture meta;
  TMemoryStream in;
  in.WriteBuffer(wmf.data(), static_cast<Integer>(wmf.size()));
  in.SetPosition(0);
  meta.LoadFromStream(&in);
  EXPECT_TRUE(meta.Graphic()->InheritsFrom("TMetafile"));
  // 1440 units at 1440 per inch are one inch, so 96 pixels; 720 units give 48.
  EXPECT_EQ(meta.Width(), 96);
  EXPECT_EQ(meta.Height(), 48);
}

// An enhanced metafile's frame (hundredths of a millimetre, signed) gives its size at 96 pixels
// per inch; frames of a damaged file that span more than 32 bits give the size they describe.
TEST(PictureTest, EnhancedMetafileSizeFromItsFrame) {
  // 2540 hundredths of a millimetre are one inch, so 96 pixels, and swapped edges give the same
  // size. The full span 4294967295 * 96 / 2540 rounds to 162329473, which needs 64-bit arithmetic,
  // and a span of 1 rounds to 0.
  struct {
    int32_t Left, Top, Right, Bottom;
    Integer Width, Height;
  } cases[] = {
      {0, 0, 2540, 1270, 96, 48},
      {2540, 1270, 0, 0, 96, 48},
      {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 162329473, 162329473},
      {INT32_MAX, 0, INT32_MIN, -1, 162329473, 0},
  };
  for (const auto& c : cases) {
    std::vector<Byte> emf(120, 0);
    emf[0] = 1;
    std::memcpy(&emf[40], " EMF", 4);
    const int32_t frame[4] = {c.Left, c.Top, c.Right, c.Bottom};
    // The frame takes bytes 24 to 39, just before the signature at 40, with the low byte of each
    // edge first.
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) emf[size_t(24 + 4 * i + k)] = Byte(uint32_t(frame[i]) >> (8 * k));
    TMemoryStream in;
    in.WriteBuffer(emf.data(), static_cast<Integer>(emf.size()));
    in.SetPosition(0);
    TMetafile meta;
    meta.LoadFromStream(&in);
    EXPECT_EQ(meta.Width(), c.Width) << c.Left << " " << c.Right;
    EXPECT_EQ(meta.Height(), c.Height) << c.Top << " " << c.Bottom;
  }
}

}  // namespace

#include "framework/gui/ImgList.h"

namespace {

TEST(ImageListTest, SlicesMasksAndDraws) {
  // Two 2 x 2 images side by side: red with a fuchsia corner, and blue.
  TBitmap strip;
  strip.SetPixelFormat(pf24bit);
  strip.SetSize(4, 2);
  strip.Canvas()->Brush()->SetColor(clRed);
  strip.Canvas()->FillRect(Rect(0, 0, 2, 2));
  strip.Canvas()->Brush()->SetColor(clBlue);
  strip.Canvas()->FillRect(Rect(2, 0, 4, 2));
  strip.Canvas()->SetPixel(0, 0, clFuchsia);
  TImageList list(nullptr, 2, 2);
  // The 4-pixel strip is cut into two images of the list's width, and the result is the index of
  // the first one.
  EXPECT_EQ(list.AddMasked(&strip, clFuchsia), 0);
  EXPECT_EQ(list.Count(), 2);
  TBitmap m;
  m.SetPixelFormat(pf24bit);
  m.SetSize(8, 4);
  m.Canvas()->Brush()->SetColor(clLime);
  m.Canvas()->FillRect(Rect(0, 0, 8, 4));
  list.Draw(m.Canvas(), 0, 0, 0);
  EXPECT_EQ(static_cast<COLORREF>(m.Canvas()->Pixel(0, 0)), 0x00FF00u);  // transparent corner
  EXPECT_EQ(static_cast<COLORREF>(m.Canvas()->Pixel(1, 1)), 0x0000FFu);
  list.Draw(m.Canvas(), 4, 0, 1, false);  // disabled: button shadow
  EXPECT_EQ(static_cast<COLORREF>(m.Canvas()->Pixel(5, 1)), 0x808080u);
  list.Draw(m.Canvas(), 4, 2, 7);  // out of range: nothing
  EXPECT_EQ(static_cast<COLORREF>(m.Canvas()->Pixel(5, 3)), 0x00FF00u);

  // A one-bit mask: white marks transparent pixels.
  TBitmap mask;
  mask.SetPixelFormat(pf1bit);
  mask.SetSize(2, 2);  // new pixels are white
  // One byte holds eight pixels in this format, so clearing it makes both pixels of the row black,
  // which means opaque.
  static_cast<Byte*>(mask.ScanLine(1))[0] = 0x00;  // second row opaque
  EXPECT_EQ(list.Add(&strip, &mask), 2);
  TBitmap out;
  ASSERT_TRUE(list.GetBitmap(2, &out));
  // A transparent pixel comes out white in the extracted bitmap, although the strip is red there.
  EXPECT_EQ(static_cast<COLORREF>(out.Canvas()->Pixel(1, 0)), 0xFFFFFFu);
  EXPECT_EQ(static_cast<COLORREF>(out.Canvas()->Pixel(1, 1)), 0x0000FFu);
  // The stored images were cut to the old width, so changing it empties the list.
  list.SetWidth(4);
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
