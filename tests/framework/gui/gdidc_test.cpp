/*
 * Checks the drawing calls of a device context in two ways: one fixture records what is drawn and
 * compares rectangles, texts and colours, the other paints into a bitmap and reads pixels back.
 * The recording tests run with fixed text metrics, so expected positions can be worked out by
 * hand. Pens, fonts and bitmaps that a test selects are replaced by the former or a stock object
 * before they are deleted. Raster operations are tested as plain functions on colour values,
 * without a device context.
 */
#include "framework/gui/GdiDc.h"

#include <gtest/gtest.h>

#include "framework/gui/Graphics.h"
#include "framework/gui/QtBridge.h"
#include <QImage>
#include "framework/gui/TextMetrics.h"

namespace {

// A recording DC with fixed text metrics: 7 pixels a character, 14 pixels a line (ascent 11).
class RecordingDc : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTextMetrics(&Metrics);
    DC = CreateRecordingDc(&Rec, 200, 100);
  }
  void TearDown() override {
    DeleteDC(DC);
    // Metrics belongs to the fixture, so the pointer set in SetUp must be cleared before the
    // fixture is destroyed. The DC goes first, while the recorder it was created with still
    // exists.
    SetTextMetrics(nullptr);
  }
  TFixedTextMetrics Metrics{7, 11, 3};
  TDcRecorder Rec;
  HDC DC = nullptr;
};

TEST_F(RecordingDc, DrawTextLayout) {
  struct Case {
    const char* text;
    int width, format;
    int height, right;
  } cases[] = {
      {"Hello", 100, DT_SINGLELINE, 14, 35},
      {"one two three", 60, DT_WORDBREAK, 28, 49},            // "one two" / "three"
      {"a\r\nbb\rccc", 100, 0, 42, 21},                       // three paragraphs
      {"&File", 100, DT_SINGLELINE, 14, 28},                   // prefix removed
      {"&File", 100, DT_SINGLELINE | DT_NOPREFIX, 14, 35},
      {"a&&b", 100, DT_SINGLELINE, 14, 21},
      {"a\tb", 100, DT_SINGLELINE | DT_EXPANDTABS, 14, 56 + 7},  // tab stop at 8 * 7
      {"", 100, DT_SINGLELINE, 14, 0},
      // CR, LF and CR LF each break a line, wrapped or not: an empty line between two breaks stays.
      {"a\r\rb", 100, 0, 42, 7},
      {"a\r\rb", 100, DT_WORDBREAK, 42, 7},
      {"a\n\nb", 100, DT_WORDBREAK, 42, 7},
      {"a\r\n\r\nb", 100, DT_WORDBREAK, 42, 7},
      {"a\r\nb", 100, DT_WORDBREAK, 28, 7},
      {"a\r", 100, DT_WORDBREAK, 28, 7},
  };
  for (const Case& c : cases) {
    TRect r = Rect(10, 5, 10 + c.width, 50);
    // With DT_CALCRECT the rectangle is fitted to the text. For the wrapped case it starts as (10,
    // 5, 70, 50): "one two" takes 49 of 60 pixels and adding "three" would need 91, so the line
    // breaks; the call returns 28 and leaves bottom 33 and right 59.
    EXPECT_EQ(DrawText(DC, c.text, -1, &r, c.format | DT_CALCRECT), c.height) << c.text;
    EXPECT_EQ(r.Bottom, 5 + c.height) << c.text;
    EXPECT_EQ(r.Right, 10 + c.right) << c.text;
  }
  EXPECT_TRUE(Rec.Records.empty());  // measuring draws nothing
}

TEST_F(RecordingDc, DrawTextRecordsShownTextColoursAndFont) {
  TLogFont lf;
  lf.lfHeight = -11;
  lf.lfWeight = 700;
  SetLogFontFaceName(lf, "Arial");
  HFONT f = CreateFontIndirect(lf);
  HGDIOBJ old = SelectObject(DC, f);
  SetTextColor(DC, RGB(255, 0, 0));
  SetBkColor(DC, RGB(0, 0, 128));
  SetBkMode(DC, TRANSPARENT);
  TRect r = Rect(0, 0, 50, 20);
  // The three dots take 21 of the 50 pixels, leaving 29, so four characters of 28 pixels stay, the
  // space included.
  DrawText(DC, "A long cell text", -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  ASSERT_EQ(Rec.Texts().size(), 1u);
  TDrawRecord t = Rec.Texts()[0];
  EXPECT_EQ(t.Text, "A lo...");  // 7 characters of 7 pixels fit in 50
  EXPECT_EQ(t.TextColor, RGB(255, 0, 0));
  EXPECT_EQ(t.BkColor, RGB(0, 0, 128));
  EXPECT_FALSE(t.Opaque);
  EXPECT_EQ(t.FontName, "Arial");
  EXPECT_EQ(t.FontWeight, 700);
  EXPECT_EQ(t.Rect, r);
  SelectObject(DC, old);
  DeleteObject(f);
}

TEST_F(RecordingDc, TextAlignmentAndCurrentPosition) {
  SetTextAlign(DC, TA_RIGHT | TA_BOTTOM);
  TextOut(DC, 100, 50, "abc");
  EXPECT_EQ(Rec.Texts().back().Rect, Rect(79, 36, 100, 50));
  SetTextAlign(DC, TA_CENTER | TA_BASELINE);
  TextOut(DC, 100, 50, "abcd");
  // Four characters are 28 wide, 14 to either side of x = 100; the baseline lies 11 below the top,
  // so the box runs from 39 to 53.
  EXPECT_EQ(Rec.Texts().back().Rect, Rect(86, 39, 114, 53));
  // With TA_UPDATECP the coordinates passed to TextOut are ignored. Writing starts at the current
  // position (10, 10), "ab" moves it to x = 24 and "c" to 31.
  SetTextAlign(DC, TA_UPDATECP);
  MoveToEx(DC, 10, 10, nullptr);
  TextOut(DC, 0, 0, "ab");
  TextOut(DC, 0, 0, "c");
  EXPECT_EQ(Rec.Texts().back().Rect, Rect(24, 10, 31, 24));
  TPoint p;
  GetCurrentPositionEx(DC, &p);
  EXPECT_EQ(p, Point(31, 10));
}

TEST_F(RecordingDc, ExtTextOutOpaqueFillsTheRectangle) {
  SetBkColor(DC, RGB(1, 2, 3));
  TRect r = Rect(0, 0, 40, 16);
  ExtTextOut(DC, 2, 1, ETO_OPAQUE | ETO_CLIPPED, &r, "");
  const TDrawRecord* fill = Rec.FillAt(Point(39, 15));
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->Color, RGB(1, 2, 3));
  EXPECT_TRUE(Rec.Texts().empty());  // an empty text is only the fill
}

TEST_F(RecordingDc, OriginsExtentsAndSavedStates) {
  SetWindowOrgEx(DC, 10, 10, nullptr);
  SetViewportOrgEx(DC, 100, 0, nullptr);
  HBRUSH b = CreateSolidBrush(RGB(9, 9, 9));
  FillRect(DC, Rect(10, 10, 20, 20), b);
  EXPECT_EQ(Rec.Records.back().Rect, Rect(100, 0, 110, 10));
  int saved = SaveDC(DC);
  // The extents count only in a scaling map mode, hence MM_ANISOTROPIC comes first. They stretch x
  // by 2 and y by 3: the 10 by 10 square turns into 20 by 30.
  SetMapMode(DC, MM_ANISOTROPIC);
  SetWindowExtEx(DC, 1, 1, nullptr);
  SetViewportExtEx(DC, 2, 3, nullptr);
  FillRect(DC, Rect(10, 10, 20, 20), b);
  EXPECT_EQ(Rec.Records.back().Rect, Rect(100, 0, 120, 30));
  TPoint pts[1] = {{12, 11}};
  // (12 - 10) * 2 + 100 = 104 and (11 - 10) * 3 + 0 = 3; DPtoLP must undo exactly this.
  LPtoDP(DC, pts, 1);
  EXPECT_EQ(pts[0], Point(104, 3));
  DPtoLP(DC, pts, 1);
  EXPECT_EQ(pts[0], Point(12, 11));
  EXPECT_TRUE(RestoreDC(DC, saved));
  EXPECT_EQ(GetMapMode(DC), MM_TEXT);
  FillRect(DC, Rect(10, 10, 20, 20), b);
  EXPECT_EQ(Rec.Records.back().Rect, Rect(100, 0, 110, 10));
  EXPECT_FALSE(RestoreDC(DC, -1));  // nothing left to restore
  DeleteObject(b);
}

TEST_F(RecordingDc, ClipAreaAndVisibility) {
  IntersectClipRect(DC, 10, 10, 50, 50);
  EXPECT_TRUE(RectVisible(DC, Rect(40, 40, 60, 60)));
  EXPECT_FALSE(RectVisible(DC, Rect(60, 60, 70, 70)));
  // Cutting off the left 20 columns leaves one rectangle, which is why GetClipBox can still answer
  // SIMPLEREGION.
  ExcludeClipRect(DC, 10, 10, 30, 50);
  EXPECT_FALSE(RectVisible(DC, Rect(12, 12, 20, 20)));
  TRect box;
  EXPECT_EQ(GetClipBox(DC, &box), SIMPLEREGION);
  EXPECT_EQ(box, Rect(30, 10, 50, 50));
  SaveDC(DC);
  // The clip area stays fixed on the device while the box is reported in logical units: moving the
  // window origin adds 30 to x and 10 to y.
  SetWindowOrgEx(DC, 30, 10, nullptr);
  GetClipBox(DC, &box);
  EXPECT_EQ(box, Rect(60, 20, 80, 60));
  RestoreDC(DC, -1);
  SelectClipRgn(DC, nullptr);
  EXPECT_TRUE(RectVisible(DC, Rect(0, 0, 5, 5)));
}

TEST_F(RecordingDc, LogicalObjectRecordsAndStockObjects) {
  TLogFont lf;
  lf.lfHeight = -13;
  lf.lfWeight = 400;
  lf.lfPitchAndFamily = 2;
  SetLogFontFaceName(lf, "Courier New");
  HFONT f = CreateFontIndirect(lf);
  Byte buf[64] = {};
  // A null buffer asks for the size alone. The record is five 4-byte numbers, eight single bytes
  // and a 32-byte face name, 60 in total, so the weight starts at byte 16 and the name at 28.
  EXPECT_EQ(GetObject(f, 0, nullptr), 60);
  ASSERT_EQ(GetObject(f, sizeof buf, buf), 60);
  EXPECT_EQ(buf[0], 0xF3);  // -13 little-endian
  EXPECT_EQ(buf[3], 0xFF);
  EXPECT_EQ(buf[16], 0x90);  // weight 400
  EXPECT_EQ(buf[23], 1);     // charset
  EXPECT_EQ(buf[27], 2);     // pitch and family
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 28)), "Courier New");
  HPEN p = CreatePen(PS_DASH, 2, RGB(1, 2, 3));
  // The buffer is reused, so only the first 16 bytes now belong to the pen: style at 0, width at
  // 4, colour at 12 with red as its lowest byte.
  EXPECT_EQ(GetObject(p, sizeof buf, buf), 16);
  EXPECT_EQ(buf[0], PS_DASH);
  EXPECT_EQ(buf[4], 2);
  EXPECT_EQ(buf[12], 1);
  EXPECT_EQ(GetObject(GetStockObject(NULL_BRUSH), sizeof buf, buf), 12);
  EXPECT_EQ(buf[0], BS_NULL);
  // Selecting answers the previous object of the kind; stock objects survive DeleteObject.
  HGDIOBJ prev = SelectObject(DC, f);
  EXPECT_EQ(prev, GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(GetCurrentObject(DC, OBJ_FONT), f);
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
  EXPECT_NE(GetStockObject(BLACK_PEN), nullptr);
  SelectObject(DC, prev);
  DeleteObject(f);
  DeleteObject(p);
  EXPECT_EQ(GetDeviceCaps(DC, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(DC, BITSPIXEL), 24);
  EXPECT_EQ(GetDeviceCaps(DC, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(GetDeviceCaps(DC, SIZEPALETTE), 0);
  EXPECT_EQ(GetDeviceCaps(DC, HORZRES), 200);
}

TEST(RasterOpTest, TruthTables) {
  // The low bytes 11110000, 11001100 and 10101010 run through all eight combinations of pattern,
  // source and destination bit, so one call covers a whole truth table. For SRCINVERT, CC ^ AA
  // gives 66. The byte repeats for the three colour channels.
  const DWORD P = 0xF0F0F0, S = 0xCCCCCC, D = 0xAAAAAA;
  EXPECT_EQ(ApplyRop3(SRCCOPY, P, S, D), S);
  EXPECT_EQ(ApplyRop3(SRCPAINT, P, S, D), S | D);
  EXPECT_EQ(ApplyRop3(SRCAND, P, S, D), S & D);
  EXPECT_EQ(ApplyRop3(SRCINVERT, P, S, D), S ^ D);
  EXPECT_EQ(ApplyRop3(SRCERASE, P, S, D) & 0xFFFFFF, S & ~D & 0xFFFFFF);
  EXPECT_EQ(ApplyRop3(NOTSRCCOPY, P, S, D) & 0xFFFFFF, ~S & 0xFFFFFF);
  EXPECT_EQ(ApplyRop3(NOTSRCERASE, P, S, D) & 0xFFFFFF, ~(S | D) & 0xFFFFFF);
  EXPECT_EQ(ApplyRop3(MERGEPAINT, P, S, D) & 0xFFFFFF, (~S | D) & 0xFFFFFF);
  EXPECT_EQ(ApplyRop3(PATCOPY, P, S, D), P);
  EXPECT_EQ(ApplyRop3(PATINVERT, P, S, D), P ^ D);
  EXPECT_EQ(ApplyRop3(DSTINVERT, P, S, D) & 0xFFFFFF, ~D & 0xFFFFFF);
  EXPECT_EQ(ApplyRop2(R2_COPYPEN, P, D), P);
  EXPECT_EQ(ApplyRop2(R2_XORPEN, P, D), P ^ D);
  EXPECT_EQ(ApplyRop2(R2_NOT, P, D), ~D & 0xFFFFFF);
  EXPECT_EQ(ApplyRop2(R2_BLACK, P, D), 0u);
  EXPECT_EQ(ApplyRop2(R2_WHITE, P, D), 0xFFFFFFu);
  EXPECT_EQ(ApplyRop2(R2_MASKPEN, P, D), P & D);
  EXPECT_EQ(ApplyRop2(R2_NOP, P, D), D);
}

// Pixel checks on a bitmap's DC.
struct PixelDc : ::testing::Test {
  TBitmap B;
  void SetUp() override {
    B.SetPixelFormat(pf24bit);
    B.SetSize(24, 24);
  }
  COLORREF At(int x, int y) { return static_cast<COLORREF>(B.Canvas()->Pixel(x, y)); }
};

TEST_F(PixelDc, DrawEdgeUsesTheClassicColours) {
  HDC dc = B.Canvas()->Handle();
  TRect r = Rect(0, 0, 10, 10);
  // The raised edge is two lines thick on each side; BF_ADJUST moves the rectangle inwards past
  // both, from 0..10 to 2..8.
  DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
  EXPECT_EQ(r, Rect(2, 2, 8, 8));
  EXPECT_EQ(At(0, 5), 0xC0C0C0u);  // outer top-left: 3-D light
  EXPECT_EQ(At(1, 5), 0xFFFFFFu);  // inner top-left: highlight
  EXPECT_EQ(At(9, 5), 0x000000u);  // outer bottom-right: dark shadow
  EXPECT_EQ(At(8, 5), 0x808080u);  // inner bottom-right: shadow
  TRect s = Rect(12, 0, 22, 10);
  DrawEdge(dc, &s, EDGE_SUNKEN, BF_RECT);
  EXPECT_EQ(At(12, 5), 0x808080u);
  EXPECT_EQ(At(13, 5), 0x000000u);
  EXPECT_EQ(At(21, 5), 0xFFFFFFu);
  EXPECT_EQ(At(20, 5), 0xC0C0C0u);
  EXPECT_EQ(s, Rect(12, 0, 22, 10));  // no BF_ADJUST: unchanged
}

TEST_F(PixelDc, FrameControlsAndPatternBrush) {
  HDC dc = B.Canvas()->Handle();
  TRect r = Rect(0, 0, 13, 13);
  DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  EXPECT_EQ(At(0, 0), 0x808080u);   // sunken frame
  EXPECT_EQ(At(6, 9), 0x000000u);   // part of the tick
  EXPECT_EQ(At(9, 3), 0xFFFFFFu);   // window-coloured box
  TRect d = Rect(0, 0, 13, 13);
  DrawFrameControl(dc, &d, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_INACTIVE);
  EXPECT_EQ(At(6, 9), 0x808080u);   // gray tick
  EXPECT_EQ(At(9, 3), 0xC0C0C0u);   // face-coloured box

  // An 8 x 8 one-bit pattern: 0 bits take the text colour, 1 bits the background, from the origin.
  Word rows[8] = {0x5500, 0xAA00, 0x5500, 0xAA00, 0x5500, 0xAA00, 0x5500, 0xAA00};
  Byte bits[16];
  // Rows of such a bitmap are padded to 16 bits, so the second byte stays 0. The highest bit is
  // the leftmost pixel: 0x55 begins with 0, then 1, and 0xAA the other way round.
  for (int i = 0; i < 8; ++i) { bits[2 * i] = rows[i] >> 8; bits[2 * i + 1] = 0; }
  HBITMAP mono = CreateBitmap(8, 8, 1, 1, bits);
  HBRUSH pat = CreatePatternBrush(mono);
  SetTextColor(dc, RGB(255, 0, 0));
  SetBkColor(dc, RGB(0, 0, 255));
  // 16 is a multiple of 8, so the pattern's origin falls on the rectangle's corner.
  FillRect(dc, Rect(16, 16, 24, 24), pat);
  EXPECT_EQ(At(16, 16), RGB(255, 0, 0));  // bit 0 at (0, 0) of the pattern
  EXPECT_EQ(At(17, 16), RGB(0, 0, 255));
  EXPECT_EQ(At(16, 17), RGB(0, 0, 255));
  DeleteObject(pat);
  DeleteObject(mono);
}

TEST_F(PixelDc, MemoryDcAndDashedPen) {
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(mem, 4, 4);
  HGDIOBJ old = SelectObject(mem, bmp);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(mem, Rect(0, 0, 4, 4), red);
  // The 4 by 4 copy covers 2 to 5 in both directions; (6, 6) is the first pixel beyond its corner
  // and keeps the bitmap's white.
  BitBlt(B.Canvas()->Handle(), 2, 2, 4, 4, mem, 0, 0, SRCCOPY);
  EXPECT_EQ(At(2, 2), 0x0000FFu);
  EXPECT_EQ(At(5, 5), 0x0000FFu);
  EXPECT_EQ(At(6, 6), 0xFFFFFFu);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteObject(red);
  DeleteDC(mem);

  HDC dc = B.Canvas()->Handle();
  HPEN dash = CreatePen(PS_DOT, 0, RGB(0, 0, 0));
  SelectObject(dc, dash);
  // Opaque mode fills the pen's gaps with the background colour; in transparent mode they would
  // keep what was there.
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 255, 0));
  MoveToEx(dc, 0, 20, nullptr);
  LineTo(dc, 12, 20);
  EXPECT_EQ(At(0, 20), 0u);           // dot: 3 on
  EXPECT_EQ(At(2, 20), 0u);
  EXPECT_EQ(At(3, 20), 0x00FF00u);    // 3 off, filled with the background colour
  EXPECT_EQ(At(6, 20), 0u);
  EXPECT_EQ(At(12, 20), 0xFFFFFFu);   // end pixel left out
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(dash);
}

// Stretched copies: each destination pixel takes the source pixel under its centre, mirrored when
// one extent is negative; a destination far larger than the device draws only the part that shows.
TEST_F(PixelDc, StretchedCopiesDrawOnlyTheVisiblePart) {
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(mem, 2, 2);
  HGDIOBJ old = SelectObject(mem, bmp);
  const COLORREF colours[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};
  for (int i = 0; i < 4; ++i) {
    HBRUSH b = CreateSolidBrush(colours[i]);
    FillRect(mem, Rect(i % 2, i / 2, i % 2 + 1, i / 2 + 1), b);
    DeleteObject(b);
  }
  HDC dc = B.Canvas()->Handle();
  // Each source pixel covers 12 by 12: the centre 5.5 / 12 falls into column 0, 18.5 / 12 into
  // column 1.
  StretchBlt(dc, 0, 0, 24, 24, mem, 0, 0, 2, 2, SRCCOPY);
  EXPECT_EQ(At(5, 5), colours[0]);
  EXPECT_EQ(At(18, 5), colours[1]);
  EXPECT_EQ(At(5, 18), colours[2]);
  EXPECT_EQ(At(23, 23), colours[3]);
  StretchBlt(dc, 24, 0, -24, 24, mem, 0, 0, 2, 2, SRCCOPY);  // mirrored left to right
  EXPECT_EQ(At(5, 5), colours[1]);
  EXPECT_EQ(At(18, 18), colours[2]);

  // Centred on a destination 2^26 pixels wide, the device shows the middle of the source: the
  // bottom-right pixel's top-left corner.
  const Integer half = 1 << 25;
  // The destination's middle falls at 12 on both axes. Pixel 0 lies left of and above it and takes
  // source (0, 0); from 12 on the source's second column and row show.
  StretchBlt(dc, -half + 12, -half + 12, 2 * half, 2 * half, mem, 0, 0, 2, 2, SRCCOPY);
  EXPECT_EQ(At(0, 0), colours[0]);
  EXPECT_EQ(At(12, 12), colours[3]);
  EXPECT_EQ(At(23, 23), colours[3]);
  QImage img(2, 2, QImage::Format_RGB32);
  img.fill(QColor(0, 0, 255));
  DrawQImage(dc, Rect(-half, -half, half, half), img, SRCINVERT);  // through the raster operation
  // The image's blue is XORed with the red that the stretched copy left at (0, 0), which gives red
  // and blue together.
  EXPECT_EQ(At(0, 0), RGB(255, 0, 255));

  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
}

}  // namespace
