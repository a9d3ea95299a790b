// Pictures, bitmaps, bar codes, shading and the small utilities of the report output.
#include <gtest/gtest.h>

#include <random>

#include "tests/reports/OlmFileBuilder.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/Jpeg.h"
#include "framework/gui/Printers.h"
#include "reports/output/OlmImg.h"
#include "reports/output/OlmUtil.h"

using namespace olmtest;

namespace {

// Checks report pictures, bar codes, shading and text helpers, largely without sample files or a
// real printer. Small builders assemble picture files byte by byte, and the tests load them from a
// rewound memory stream. Drawing goes to a device context with a recorder attached, so rectangles
// can be compared as numbers; shading alone is read back as pixels. A recorder is a local object
// and has to stay alive as long as a context may still draw to it.
class OlmUtilTest : public GuiTest {};

// Returns the caller's own stream, emptied, refilled and rewound, so the call can stand directly
// as a loader's argument. Empty data skips the write and leaves an empty stream.
TMemoryStream* Fill(TMemoryStream& M, const std::vector<Byte>& B) {
  M.Clear();
  if (!B.empty()) M.WriteBuffer(B.data(), static_cast<Integer>(B.size()));
  M.SetPosition(0);
  return &M;
}

// A bitmap file of W x H 24-bit white pixels at PelsPerMeter, with an info header.
Bytes InfoBitmap(Integer W, Integer H, Integer PelsPerMeter) {
  // Bitmap rows are padded to a multiple of four bytes: 3 pixels take 9 bytes and are stored as
  // 12.
  const Integer Row = (W * 3 + 3) / 4 * 4;
  Bytes B;
  // The pixels start at 54, after the 14-byte file header and the 40-byte info header. The header
  // size therefore sits at offset 14 and the height at 22, which the damage cases below rely on.
  B.Raw("BM").I32(54 + Row * H).I32(0).I32(54).I32(40).I32(W).I32(H).I16(1).I16(24).I32(0).I32(Row * H)
      .I32(PelsPerMeter).I32(PelsPerMeter).I32(0).I32(0);
  B.B.insert(B.B.end(), static_cast<size_t>(Row * H), 0xFF);
  return B;
}

Bytes CoreBitmap() {
  Bytes B;
  // The older 12-byte header has 16-bit sizes and three-byte palette entries, so the pixels start
  // at 14 + 12 + 6 = 32.
  B.Raw("BM").I32(14 + 12 + 6 + 4).I32(0).I32(32).I32(12).I16(1).I16(1).I16(1).I16(1);
  B.U8(0).U8(0).U8(0).U8(255).U8(255).U8(255);  // black, white
  // One pixel at one bit: the top bit selects palette entry 1, white, and the rest pads the row to
  // four bytes.
  B.U8(0x80).U8(0).U8(0).U8(0);
  return B;
}

Bytes Icon() {
  Bytes B;
  B.I16(0).I16(1).I16(1).U8(1).U8(1).U8(0).U8(0).I16(1).I16(32).I32(40 + 4 + 4).I32(22);
  // The height is 2 for an icon one pixel high, because an icon's header counts the colour rows
  // and the mask rows together.
  B.I32(40).I32(1).I32(2).I16(1).I16(32).I32(0).I32(8).I32(0).I32(0).I32(0).I32(0);
  B.U8(0).U8(0).U8(255).U8(255).I32(0);
  return B;
}

Bytes Emf() {
  Bytes B;
  // The signature has to land at offset 40, after ten 32-bit fields; zeros then fill the header up
  // to its stated 108 bytes.
  B.I32(1).I32(108).I32(0).I32(0).I32(100).I32(100).I32(0).I32(0).I32(2540).I32(2540).I32(0x464D4520);
  B.Zeros(108 - B.Size());
  return B;
}

Bytes PlaceableWmf() {
  Bytes B;
  const Integer Words[10] = {static_cast<Integer>(0xCDD7), static_cast<Integer>(0x9AC6), 0, 0, 0, 1440, 720, 1440, 0, 0};
  Integer X = 0;
  for (Integer W : Words) {
    B.I16(W);
    // The header's checksum is the exclusive or of its ten preceding words, so it must be worked
    // out before the metafile header follows.
    X ^= W;
  }
  B.I16(X);
  B.I16(1).I16(9).I16(0x300).I32(9).I16(0).I32(0).I16(0);  // the metafile header
  return B;
}

std::vector<Byte> Jpeg() {
  TBitmap Bm;
  Bm.SetSize(4, 4);
  TJPEGImage J;
  J.Assign(&Bm);
  TMemoryStream M;
  J.SaveToStream(&M);
  const Byte* P = static_cast<const Byte*>(M.Memory());
  return std::vector<Byte>(P, P + M.Size());
}

TEST_F(OlmUtilTest, LoadGraphicRecognisesEachKind) {
  std::vector<Byte> Random(300);
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 Gen(7);
  for (Byte& B : Random) B = static_cast<Byte>(Gen());
  Random[2] = 9;  // not an icon
  std::vector<Byte> Prefixed;
  {
    Bytes P;
    const Bytes Bmp = InfoBitmap(2, 2, 3780);
    // Eight bytes stand before the bitmap: two 16-bit values and the size of what follows.
    P.I16(1).I16(256).I32(static_cast<Integer>(Bmp.Size())).Raw(Bmp.B);
    Prefixed = P.B;
  }
  struct {
    const char* Name;
    std::vector<Byte> Data;
    const char* Class;
  } Cases[] = {
      {"info bitmap", InfoBitmap(3, 2, 3780).B, "TBitmap"},
      {"core bitmap", CoreBitmap().B, "TBitmap"},
      {"icon", Icon().B, "TIcon"},
      {"jpeg", Jpeg(), "TJPEGImage"},
      {"enhanced metafile", Emf().B, "TMetafile"},
      {"placeable metafile", PlaceableWmf().B, "TMetafile"},
      {"picture prefix", Prefixed, "TBitmap"},
      {"random bytes", Random, ""},
      {"empty", {}, ""},
  };
  for (const auto& C : Cases) {
    TMemoryStream M;
    std::unique_ptr<TGraphic> G = LoadGraphic(Fill(M, C.Data));
    // A null result counts as an empty class name, which is what the last two cases expect.
    EXPECT_EQ(G ? G->ClassName() : std::string(), C.Class) << C.Name;
  }
}

TEST_F(OlmUtilTest, BitmapDrawsAtItsOwnResolution) {
  HDC P = Printer()->Handle();  // 600 pixels per inch
  ASSERT_EQ(GetDeviceCaps(P, LOGPIXELSX), 600);
  struct {
    Integer PelsPerMeter;
    Integer Fallback;
    Integer Size;
  } Cases[] = {{11811, 96, 600}, {0, 96, 1875}, {0, 300, 600}, {3780, 96, 1875}};
  // The drawn size is pixels * 600 / resolution. 11811 pixels per metre is about 300 per inch, so
  // 300 pixels give 600; 3780 is about 96 and gives 1875. A stored resolution of 0 uses the
  // fallback instead.
  for (auto C : Cases) {
    TOlmBitmap B;
    B.FallbackPixelsPerInch = C.Fallback;
    TMemoryStream M;
    B.LoadFromStream(Fill(M, InfoBitmap(300, 300, C.PelsPerMeter).B));
    ASSERT_FALSE(B.Empty());
    EXPECT_EQ(B.Width(P), C.Size) << C.PelsPerMeter;
    TDcRecorder Rec;
    P->Recorder = &Rec;
    B.Draw(P, 10, 20);
    // The printer's context outlives the local recorder, so it is detached as soon as the drawing
    // is done.
    P->Recorder = nullptr;
    ASSERT_EQ(Rec.Records.size(), 1u);
    // The right and bottom sides are included: one more pixel each way.
    EXPECT_EQ(Rec.Records[0].Rect, (TRect{10, 20, 10 + C.Size + 1, 20 + C.Size + 1})) << C.PelsPerMeter;
  }
  // Not a bitmap, a header size of neither 12 nor 40, or the most negative height (rows top down,
  // but no height has that many): damage, nothing to measure or draw.
  auto WithInfoField = [](size_t Offset, DWORD Value) {
    std::vector<Byte> B = InfoBitmap(2, 2, 0).B;
    // Overwrites four header bytes, lowest byte first, in an otherwise valid 2 x 2 bitmap.
    for (size_t I = 0; I < 4; ++I) B[Offset + I] = static_cast<Byte>(Value >> (8 * I));
    return B;
  };
  const struct {
    const char* What;
    std::vector<Byte> Bytes;
  } Damaged[] = {{"not a bitmap", {'X', 'M', 0, 0}},
                 {"header size 20", WithInfoField(14, 20)},
                 {"most negative height", WithInfoField(22, 0x80000000u)}};
  for (const auto& D : Damaged) {
    TOlmBitmap B;
    TMemoryStream M;
    B.LoadFromStream(Fill(M, D.Bytes));
    EXPECT_TRUE(B.Empty()) << D.What;
    EXPECT_EQ(B.Width(P), 0) << D.What;
    EXPECT_EQ(B.Height(P), 0) << D.What;
    TDcRecorder Rec;
    P->Recorder = &Rec;
    B.Draw(P, 10, 20);
    P->Recorder = nullptr;
    EXPECT_TRUE(Rec.Records.empty()) << D.What;
  }
  // A negative height otherwise is a bitmap stored top down, as tall as its positive twin.
  TOlmBitmap TopDown;
  TMemoryStream M;
  // Stores a height of -2 in a bitmap 2 pixels wide, so the height drawn must equal the width.
  TopDown.LoadFromStream(Fill(M, WithInfoField(22, static_cast<DWORD>(-2))));
  EXPECT_FALSE(TopDown.Empty());
  EXPECT_EQ(TopDown.Height(P), TopDown.Width(P));
}

// The bars a bar code draws, as (position, width) pairs along the code.
std::vector<std::pair<Integer, Integer>> Bars(TOlmBarCode& Code, const std::string& Text) {
  TDcRecorder Rec;
  HDC DC = CreateRecordingDc(&Rec, 2000, 2000);
  Code.BarHeight = 10;
  Code.Draw(DC, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 0, 0, Text);
  DeleteDC(DC);
  std::vector<std::pair<Integer, Integer>> Out;
  // Keeps only the left edge and width; gaps are not recorded but follow from the distance between
  // bars.
  for (const TDrawRecord& R : Rec.Records) Out.push_back({R.Rect.Left, R.Rect.Width()});
  return Out;
}

TEST_F(OlmUtilTest, Code39) {
  TOlm3of9BarCode C;
  HDC DC = CreateRecordingDc(nullptr, 100, 100);
  // Start and stop characters are added to the three letters. Each character has 3 wide elements
  // of 3 pixels, 6 narrow ones and a gap of 1, which makes 16, and 5 * 16 = 80.
  EXPECT_EQ(C.Width(DC, "abc"), 80);
  DeleteDC(DC);
  const auto Lower = Bars(C, "abc");
  EXPECT_EQ(Lower.size(), 25u);  // 5 characters of 5 bars
  EXPECT_EQ(Lower, Bars(C, "ABC"));
  EXPECT_EQ(Lower.back().first + Lower.back().second + 1, 80);  // ends before the last narrow gap
  // A character the code cannot show is skipped, and the rest is still drawn.
  EXPECT_EQ(Bars(C, "A#B"), Bars(C, "AB"));
  EXPECT_EQ(Bars(C, "%").size(), 15u);
  EXPECT_NE(Bars(C, "%"), Bars(C, "+"));
  // Empty text draws nothing at all, not even the start and stop characters.
  EXPECT_TRUE(Bars(C, "").empty());
}

TEST_F(OlmUtilTest, Interleaved2of5) {
  TOlm2of5BarCode C;
  // Digits are coded in pairs, so an odd count gets a leading zero.
  EXPECT_EQ(Bars(C, "123"), Bars(C, "0123"));
  // Each pair shares five bars, one digit in the bars and the other in the gaps; with two bars
  // each for start and stop that makes 14.
  EXPECT_EQ(Bars(C, "0123").size(), 2u + 2 * 5 + 2);
  // Unlike Code 39 above, one invalid character suppresses the whole code.
  EXPECT_TRUE(Bars(C, "12a").empty());
  HDC DC = CreateRecordingDc(nullptr, 100, 100);
  // The width counts the added zero: 4 digits of 9 pixels, plus 9 for the start and stop patterns,
  // make 45.
  EXPECT_EQ(C.Width(DC, "123"), 4 * (2 * 3 + 3) + 3 + 6);
  DeleteDC(DC);
}

TEST_F(OlmUtilTest, ShadeLevels) {
  // Fills a white 16 x 16 bitmap and returns its top left 8 x 8 pixels row by row, so index 1 is
  // the pixel right of the corner.
  auto Shade = [](Integer Level) {
    HDC DC = CreateCompatibleDC(nullptr);
    HBITMAP B = CreateCompatibleBitmap(DC, 16, 16);
    HGDIOBJ Old = SelectObject(DC, B);
    PatBlt(DC, 0, 0, 16, 16, WHITENESS);
    SetTextColor(DC, 0);
    SetBkColor(DC, 0xFFFFFF);
    ShadeFill(DC, TRect{0, 0, 16, 16}, Level);
    std::vector<COLORREF> Px;
    for (Integer Y = 0; Y < 8; ++Y)
      for (Integer X = 0; X < 8; ++X) Px.push_back(GetPixel(DC, X, Y) & 0xFFFFFF);
    // Level 0 leaves the background mode opaque, while the other levels leave it transparent.
    EXPECT_EQ(GetBkMode(DC), Level == 0 ? OPAQUE : TRANSPARENT);
    // The bitmap has to be deselected before it can be deleted.
    SelectObject(DC, Old);
    DeleteObject(B);
    DeleteDC(DC);
    return Px;
  };
  const auto None = Shade(0);
  EXPECT_TRUE(std::all_of(None.begin(), None.end(), [](COLORREF C) { return C == 0xFFFFFF; }));
  // Level 9 must look the same as level 4.
  EXPECT_EQ(Shade(9), Shade(4));
  // Level 1 is a checkerboard: 0 bits (text colour) dark.
  const auto One = Shade(1);
  EXPECT_EQ(One[0], 0u);
  EXPECT_EQ(One[1], 0xFFFFFFu);
}

TEST_F(OlmUtilTest, TextUtilities) {
  EXPECT_EQ(IntToText(-45), "-45");
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_TRUE(IsBlank(""));
  EXPECT_TRUE(IsBlank("   "));
  EXPECT_FALSE(IsBlank(" a "));
  // Only blanks on the right go; the leading one stays.
  EXPECT_EQ(TrimRightBlanks(" a  "), " a");
  EXPECT_EQ(OlmVersion(), "1.25a");
}

TEST_F(OlmUtilTest, ConfirmAbortAsksWithThreeButtons) {
  // The answer has to be queued before ConfirmAbort opens its dialog.
  Dialogs->Expect("*", mrNo);
  EXPECT_EQ(ConfirmAbort(), IDNO);
  const std::string T = Dialogs->TranscriptText();
  EXPECT_NE(T.find("Abort Report?"), std::string::npos) << T;
  EXPECT_NE(T.find("Yes      - Discard Report\rNo       - Retain partial report\rCancel - Continue generating report"),
            std::string::npos)
      << T;
}

}  // namespace
