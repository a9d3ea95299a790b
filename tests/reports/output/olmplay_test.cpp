// Output canvas and page playback: what the canvas records, how a page is scaled and played, and
// printing a page file with copies, collation, per-page setups, stop and abort.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <tuple>

#include "tests/reports/OlmFileBuilder.h"
#include "tests/reports/OlmPrintSupport.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/Printers.h"
#include "framework/os/Files.h"
#include "reports/output/OlmCtrl.h"
#include "reports/output/OlmOut.h"
#include "support/TestFolder.h"

using namespace olmtest;

namespace olmplay_test {
namespace {

class OlmPlayTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    SetSystemPrintersEnabled(false);
    Dir = testsupport::MakeTestFolder("olmplay");
    SetDefaultPdfPath(Dir + "/");
    Metrics = std::make_unique<TFixedTextMetrics>();
    SetTextMetrics(Metrics.get());
  }
  void TearDown() override {
    SetTextMetrics(nullptr);
    SetDefaultPdfPath("");
    testsupport::RemoveTestFolder(Dir);
    GuiTest::TearDown();
  }
  std::string Dir;
  std::unique_ptr<TFixedTextMetrics> Metrics;
};

void LoadBytes(TOlmOlmFile& F, const std::vector<Byte>& B) {
  TMemoryStream M;
  M.WriteBuffer(B.data(), static_cast<Integer>(B.size()));
  M.SetPosition(0);
  F.LoadFromStream(&M);
}

// An image device context of W x H white pixels at 96 pixels per inch.
struct ImageDc {
  HDC DC;
  HBITMAP Bitmap;
  HGDIOBJ Old;
  ImageDc(Integer W, Integer H) {
    DC = CreateCompatibleDC(nullptr);
    Bitmap = CreateCompatibleBitmap(DC, W, H);
    Old = SelectObject(DC, Bitmap);
    PatBlt(DC, 0, 0, W, H, WHITENESS);
  }
  ~ImageDc() {
    SelectObject(DC, Old);
    DeleteObject(Bitmap);
    DeleteDC(DC);
  }
  bool Dark(Integer X, Integer Y) const { return (GetPixel(DC, X, Y) & 0xFFFFFF) != 0xFFFFFF; }
};

// A page file of one page holding the given records after a black pen of Width and a black brush.
std::vector<Byte> PageWith(const Bytes& Body, Integer PenWidth = 1, Integer BrushStyle = 0) {
  Bytes R = DefaultSetupRecord();
  R.I16(5).I16(4).I16(0).I16(4).I16(1).Raw(Body.B).I16(6);
  return File(4.0f, "t", DefaultSetupRecord(), {}, {0}, {PenEntry(0, 0, PenWidth, 4), BrushEntry(0, BrushStyle)}, R);
}

TEST_F(OlmPlayTest, NothingIsDrawnOrRecordedWithoutDestination) {
  TOlmOutput Out;
  Out.SetDestination(odNone);
  Out.BeginDoc();
  TFont F;
  Out.Canvas->SetFont(&F);
  Out.Canvas->TextOut(10, 10, "x");
  Out.Canvas->FillRect(TRect{0, 0, 10, 10});
  Out.NewPage();
  Out.Canvas->LineTo(5, 5);
  Out.EndDoc();
  EXPECT_EQ(Out.PageFile, nullptr);
  EXPECT_EQ(Out.Canvas->Handle(), nullptr);
  EXPECT_FALSE(Printer()->Printing());
  EXPECT_EQ(Printer()->OutputFileName(), "");
}

TEST_F(OlmPlayTest, CanvasRecordsEveryCallIntoThePageFile) {
  TOlmOutput Out;
  Out.SetDestination(odPageFile);
  Out.Title = "Canvas";
  Out.BeginDoc();
  TOlmCanvas& C = *Out.Canvas;
  TFont Font;
  Font.SetName("Arial");
  Font.SetSize(12);
  C.SetFont(&Font);
  C.SetFont(&Font);
  C.SetTextAngle(90);
  TPen Pen;
  Pen.SetWidth(3);
  C.SetPen(&Pen);
  TBrush Brush;
  Brush.SetColor(clRed);
  C.SetBrush(&Brush);
  C.SetTextAlign(TA_RIGHT);
  C.TextOut(1, 2, "t");
  C.MoveTo(3, 4);
  C.LineTo(70000, -5);  // coordinates keep their low 16 bits
  C.TextRect(TRect{1, 2, 3, 4}, 5, 6, "r");
  C.FillRect(TRect{7, 8, 9, 10});
  C.ShadeRect(TRect{1, 1, 2, 2}, 9);
  C.TextJustify(TRect{0, 0, 100, 10}, 4, TRect{0, 0, 200, 10}, 1, "j j", 5);
  TMemoryStream Empty;
  C.DrawBitmap(0, 0, &Empty);
  C.Draw(0, 0, nullptr);
  Out.NewPage();
  C.TextOut(9, 9, "p2");
  Out.EndDoc();
  ASSERT_NE(Out.PageFile, nullptr);
  const std::string D = Out.PageFile->Dump();
  const std::string Page1 =
      "  5 pagestart\n"
      "  4 select object=0\n"
      "  4 select object=0\n"
      "  4 select object=1\n"
      "  4 select object=2\n"
      "  4 select object=3\n"
      "  20 textalign align=2\n"
      "  21 text x=1 y=2 text=\"t\"\n"
      "  23 move x=3 y=4\n"
      "  24 line x=4464 y=-5\n"
      "  27 textrect rect=(1,2,3,4) x=5 y=6 text=\"r\"\n"
      "  28 fill rect=(7,8,9,10)\n"
      "  34 shade rect=(1,1,2,2) level=9\n"
      "  37 textline a=(0,0,100,10) x=4 y=5 text=\"j j\" nojustify=1 b=(0,0,200,10)\n"
      "  6 pageend\n";
  EXPECT_NE(D.find(Page1), std::string::npos) << D;
  // The next page selects what was current at the end of the previous one.
  EXPECT_NE(D.find("  5 pagestart\n  4 select object=1\n  4 select object=2\n  4 select object=3\n  21 text x=9 y=9"),
            std::string::npos)
      << D;
  EXPECT_NE(D.find("escapement=900"), std::string::npos) << D;
}

TEST_F(OlmPlayTest, ZoomScalesCoordinatesAndShapePensButNotLines) {
  Bytes Body;
  Body.I16(28).Rect(10, 20, 30, 40).I16(23).I16(0).I16(100).I16(24).I16(150).I16(100).I16(29).Rect(10, 120, 60, 160);
  TOlmOlmFile F;
  LoadBytes(F, PageWith(Body, 2, bsClear));
  TDcRecorder Rec;
  HDC R = CreateRecordingDc(&Rec, 1000, 1000);
  F.ZoomX = F.ZoomY = 200;
  F.DrawPage(R, 1);
  ASSERT_FALSE(Rec.Records.empty());
  EXPECT_EQ(Rec.Records[0].Rect, (TRect{20, 40, 60, 80}));
  DeleteDC(R);

  ImageDc Img(400, 400);
  F.DrawPage(Img.DC, 1);
  // The line from (0, 200) to (300, 200) keeps the pen's 2 pixels.
  Integer LineRows = 0;
  for (Integer Y = 195; Y < 206; ++Y) LineRows += Img.Dark(100, Y) ? 1 : 0;
  EXPECT_EQ(LineRows, 2);
  // The rectangle's left side (x = 20 at zoom 200) is 4 pixels wide.
  Integer RectCols = 0;
  for (Integer X = 14; X < 28; ++X) RectCols += Img.Dark(X, 280) ? 1 : 0;
  EXPECT_EQ(RectCols, 4);
}

TEST_F(OlmPlayTest, ZeroWidthFillShowsOnDisplaysOnly) {
  Bytes Body;
  Body.I16(28).Rect(10, 10, 10, 40);
  TOlmOlmFile F;
  LoadBytes(F, PageWith(Body));
  ImageDc Img(100, 100);
  F.DrawPage(Img.DC, 1);
  EXPECT_TRUE(Img.Dark(10, 20));
  EXPECT_FALSE(Img.Dark(11, 20));
  TDcRecorder Rec;
  HDC P = Printer()->Handle();
  P->Recorder = &Rec;
  F.DrawPage(P, 1);
  P->Recorder = nullptr;
  bool Visible = false;
  for (const TDrawRecord& D : Rec.Records)
    if (D.Kind == TDrawRecord::drFill && !D.Rect.IsEmpty()) Visible = true;
  EXPECT_FALSE(Visible);
}

TEST_F(OlmPlayTest, OutputPageClampsAndOpenPagesNeverPlay) {
  TOlmOlmFile F;
  F.BeginDoc();
  TBrush B;
  B.SetColor(clBlack);
  F.SetBrush(&B);
  F.FillRect(TRect{0, 0, 5, 5});
  F.NewPage();
  F.FillRect(TRect{10, 0, 15, 5});
  // Recording: page 2 is open and never plays; page 1 does.
  TDcRecorder Rec;
  HDC R = CreateRecordingDc(&Rec, 100, 100);
  F.DrawPage(R, 2);
  EXPECT_TRUE(Rec.Records.empty());
  TOlmDeviceContext Dev;
  Dev.SetHandle(R);
  F.SendPageTo(&Dev, 5);
  ASSERT_EQ(Rec.Records.size(), 1u);
  EXPECT_EQ(Rec.Records[0].Rect.Left, 0);
  F.EndDoc();
  struct {
    Integer Asked, Left;
  } Cases[] = {{0, 0}, {1, 0}, {2, 10}, {99, 10}};
  for (auto C : Cases) {
    Rec.Clear();
    F.SendPageTo(&Dev, C.Asked);
    ASSERT_EQ(Rec.Records.size(), 1u) << C.Asked;
    EXPECT_EQ(Rec.Records[0].Rect.Left, C.Left) << C.Asked;
  }
  DeleteDC(R);
}

TEST_F(OlmPlayTest, EveryPageStartsWithNothingSelected) {
  // Page 2 fills without selecting a brush: it draws nothing, whatever page 1 left selected.
  Bytes R = DefaultSetupRecord();
  R.I16(5).I16(4).I16(0).I16(28).Rect(0, 0, 5, 5).I16(6);
  const Integer Second = static_cast<Integer>(R.Size());
  R.Raw(DefaultSetupRecord().B).I16(5).I16(28).Rect(0, 0, 5, 5).I16(6);
  TOlmOlmFile F;
  LoadBytes(F, File(4.0f, "s", DefaultSetupRecord(), {}, {0, Second}, {BrushEntry(0, 0)}, R));
  TDcRecorder Rec;
  HDC D = CreateRecordingDc(&Rec, 100, 100);
  F.DrawPage(D, 1);
  EXPECT_EQ(Rec.Records.size(), 1u);
  Rec.Clear();
  F.DrawPage(D, 2);
  EXPECT_TRUE(Rec.Records.empty());
  DeleteDC(D);
}

TEST_F(OlmPlayTest, EveryRecordKindPlays) {
  TOlmOlmFile F;
  LoadBytes(F, AllRecordsFile());
  ImageDc Img(200, 320);
  F.DrawPage(Img.DC, 1);
  EXPECT_TRUE(Img.Dark(50, 70));   // fill
  // The 2 x 2 bitmap covers its rectangle with the right and bottom sides included: 3 x 3 pixels.
  EXPECT_EQ(GetPixel(Img.DC, 160, 10) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(GetPixel(Img.DC, 162, 10) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(GetPixel(Img.DC, 160, 12) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(GetPixel(Img.DC, 162, 12) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(GetPixel(Img.DC, 163, 13) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_TRUE(Img.Dark(10, 265));  // bar code's first bar
}

// A metafile picture is played into its rectangle, scaled with the page.
TEST_F(OlmPlayTest, MetafilePicturesDrawInTheirRectangle) {
  Bytes Wmf;
  const Integer Words[10] = {static_cast<Integer>(0xCDD7), static_cast<Integer>(0x9AC6), 0, 0, 0, 100, 100, 96, 0, 0};
  Integer Sum = 0;
  for (Integer W : Words) {
    Wmf.I16(W);
    Sum ^= W;
  }
  Wmf.I16(Sum);
  Wmf.I16(1).I16(9).I16(0x300).I32(30).I16(2).I32(0).I16(0);
  Wmf.I32(7).I16(0x02FC).I16(0).I32(0x0000FF).I16(0);     // a red brush
  Wmf.I32(4).I16(0x012D).I16(0);                          // selected
  Wmf.I32(7).I16(0x041B).I16(100).I16(100).I16(0).I16(0);  // the whole box
  Wmf.I32(3).I16(0);
  Bytes Body;
  Body.I16(33).Rect(20, 20, 60, 60).I16(2).I32(static_cast<Integer>(Wmf.Size())).Raw(Wmf.B);
  TOlmOlmFile F;
  LoadBytes(F, PageWith(Body));
  ImageDc Img(200, 200);
  F.DrawPage(Img.DC, 1);
  EXPECT_EQ(GetPixel(Img.DC, 40, 40) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(GetPixel(Img.DC, 70, 70) & 0xFFFFFF, 0xFFFFFFu);
  F.ZoomX = F.ZoomY = 200;
  F.DrawPage(Img.DC, 1);
  EXPECT_EQ(GetPixel(Img.DC, 110, 110) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(GetPixel(Img.DC, 130, 130) & 0xFFFFFF, 0xFFFFFFu);
}

// ---- Printing ---------------------------------------------------------------------------------------------

TEST_F(OlmPlayTest, CopiesPrintWithAndWithoutCollation) {
  SetTextMetrics(nullptr);
  struct {
    bool Collate;
    std::vector<std::string> Pages;
  } Cases[] = {{false, {"Page2", "Page2", "Page3", "Page3"}}, {true, {"Page2", "Page3", "Page2", "Page3"}}};
  for (const auto& C : Cases) {
    auto F = TextPages(2, C.Collate, C.Collate ? "collated" : "plain");
    Dialogs->Expect("The report was written to *", mrOk);
    TOlmPrinter P;
    P.OutputPages(F.get(), 2, 3);
    const std::string Pdf = Printer()->OutputFileName();
    EXPECT_EQ(PdfPages(Pdf), C.Pages) << C.Collate;
    EXPECT_NE(Dialogs->TranscriptText().find("The report was written to \"" + Pdf + "\"."), std::string::npos);
  }
}

// An output that records the job's document and page boundaries instead of printing.
class TLoggingOutput : public TOlmOutput {
 public:
  explicit TLoggingOutput(std::vector<std::string>* L) : Log(L) {}
  HDC GetHandle() override { return nullptr; }
  void BeginDoc() override { Log->push_back("begin"); }
  void StartPage() override { Log->push_back("start"); }
  void EndPage() override { Log->push_back("end"); }
  void EndDoc() override { Log->push_back("done"); }
  void AbortDoc() override { Log->push_back("abort"); }
  std::vector<std::string>* Log;
};

TEST_F(OlmPlayTest, CollatedCopiesOnADuplexPrinterStartNewDocuments) {
  struct {
    Integer Duplex;  // what the printer reads back: 1 simplex, 2 long edge
    bool Collate;
    const char* Log;
  } Cases[] = {
      // pN: the job tells that page N comes (before its page starts).
      {1, true, "begin p1 end p2 start end p1 start end p2 start end done"},
      // Each collated copy starts on a new sheet: a document of its own.
      {2, true, "begin p1 end p2 start end done begin p1 start end p2 start end done"},
      {2, false, "begin p1 end p1 start end p2 start end p2 start end done"},
  };
  for (const auto& C : Cases) {
    auto F = TextPages(2, C.Collate, "duplex", 2);
    std::vector<std::string> Log;
    TOlmPrinter P;
    P.MakeOutput = [&] { return std::make_unique<TLoggingOutput>(&Log); };
    P.ReadBack = [&](TOlmPrinterSetup& S) {
      S.ReadFromPrinter();
      S.SetDuplex(C.Duplex);
    };
    P.OnPage = [&](TOlmPrinter* Pr) {
      // Also called once before the job and once after it.
      if (!Log.empty() && Log.back() != "done") Log.push_back("p" + std::to_string(Pr->CurrentPage));
    };
    P.OutputPages(F.get(), 1, 2);
    std::string Text;
    for (const auto& E : Log) Text += (Text.empty() ? "" : " ") + E;
    EXPECT_EQ(Text, C.Log) << C.Duplex << C.Collate;
  }
}

TEST_F(OlmPlayTest, StopKeepsWhatWasPrintedAndAbortLeavesNoFile) {
  SetTextMetrics(nullptr);
  auto F = TextPages(1, true, "stopped");
  Dialogs->Expect("The report was written to *", mrOk);
  TOlmPrinter P;
  P.OnPage = [](TOlmPrinter* Pr) {
    if (Pr->CurrentPage == 3) Pr->Stop = true;
  };
  P.OutputPages(F.get(), 1, 5);
  EXPECT_EQ(PdfPages(Printer()->OutputFileName()), (std::vector<std::string>{"Page1", "Page2"}));

  auto G = TextPages(1, true, "aborted");
  TOlmPrinter Q;
  Q.OnPage = [](TOlmPrinter* Pr) {
    if (Pr->CurrentPage == 3) Pr->Abort = true;
  };
  Q.OutputPages(G.get(), 1, 5);
  EXPECT_FALSE(FileExists(Dir + "/aborted.pdf"));
}

TEST_F(OlmPlayTest, PageWithAnotherFormatGetsItsSetup) {
  SetTextMetrics(nullptr);
  auto F = std::make_unique<TOlmOlmFile>();
  F->Description = "formats";
  F->BeginDoc();
  F->NewPage();
  F->PrinterSetup.SetOrientation(2);
  F->NewPage();
  F->EndDoc();
  Dialogs->Expect("The report was written to *", mrOk);
  TOlmPrinter P;
  P.OutputPages(F.get(), 1, 3);
  const std::string Info = RunCommand("pdfinfo -f 1 -l 3 '" + Printer()->OutputFileName() + "' 2>/dev/null");
  EXPECT_NE(Info.find("Page    1 size:  612 x 792"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Page    2 size:  612 x 792"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Page    3 size:  792 x 612"), std::string::npos) << Info;
}

TEST_F(OlmPlayTest, ThinLinesPrintAsSegments) {
  // Five one-pixel lines on each of 20 pages: as line segments the PDF stays small; plotted pixel by
  // pixel it would take megabytes.
  auto F = std::make_unique<TOlmOlmFile>();
  F->Description = "lines";
  F->BeginDoc();
  TPen Pen;
  Pen.SetWidth(1);
  for (Integer P = 1; P <= 20; ++P) {
    if (P > 1) F->NewPage();
    F->SetPen(&Pen);
    for (Integer L = 0; L < 5; ++L) {
      F->MoveTo(20, 100 + 50 * L);
      F->LineTo(700, 100 + 50 * L + L * 10);
    }
  }
  F->EndDoc();
  Dialogs->Expect("The report was written to *", mrOk);
  TOlmPrinter Pr;
  Pr.OutputPages(F.get(), 1, 20);
  const std::string Pdf = Printer()->OutputFileName();
  std::ifstream In(Pdf, std::ios::binary | std::ios::ate);
  EXPECT_LT(static_cast<Integer>(In.tellg()), 100000);
  // The line is there: a rendered page shows dark pixels along it.
  const std::string Ppm = Dir + "/line";
  RunCommand("pdftoppm -r 96 -f 1 -l 1 -gray '" + Pdf + "' '" + Ppm + "'");
  const std::string Pgm = FileExists(Ppm + "-01.pgm") ? Ppm + "-01.pgm" : Ppm + "-1.pgm";
  std::ifstream Img(Pgm, std::ios::binary);
  std::string Magic;
  Integer W = 0, H = 0, Max = 0;
  Img >> Magic >> W >> H >> Max;
  Img.get();
  std::vector<unsigned char> Px(static_cast<size_t>(W) * H);
  Img.read(reinterpret_cast<char*>(Px.data()), static_cast<std::streamsize>(Px.size()));
  ASSERT_EQ(Magic, "P5");
  ASSERT_GT(H, 102);
  Integer Darkest = 255;
  for (Integer Y = 98; Y <= 102; ++Y) Darkest = std::min<Integer>(Darkest, Px[static_cast<size_t>(Y) * W + 300]);
  EXPECT_LT(Darkest, 160);
  EXPECT_EQ(Px[static_cast<size_t>(80) * W + 300], 255);
}

}  // namespace

namespace {

// A picture as rows of 0x00BBGGRR colours.
struct TPicture24 {
  Integer Width = 0, Height = 0;
  std::vector<COLORREF> Colors;
  COLORREF At(Integer X, Integer Y) const { return Colors[static_cast<size_t>(Y * Width + X)]; }
  // The box around the pixels of Window darker than light grey (empty when there are none).
  TRect DarkBox(const TRect& Window) const {
    TRect B{INT32_MAX, INT32_MAX, -1, -1};
    for (Integer Y = Window.Top; Y < Window.Bottom; ++Y)
      for (Integer X = Window.Left; X < Window.Right; ++X) {
        const COLORREF C = At(X, Y);
        if ((C & 0xFF) + ((C >> 8) & 0xFF) + ((C >> 16) & 0xFF) > 3 * 160) continue;
        B = TRect{std::min(B.Left, X), std::min(B.Top, Y), std::max(B.Right, X), std::max(B.Bottom, Y)};
      }
    return B;
  }
};

// A binary PPM (P6, 8 bits per channel) as written by pdftoppm.
TPicture24 ReadPpm(const std::string& Name) {
  TPicture24 P;
  std::ifstream F(Name, std::ios::binary);
  std::string Magic;
  Integer Max = 0;
  F >> Magic >> P.Width >> P.Height >> Max;
  F.get();
  if (Magic != "P6" || Max != 255 || P.Width <= 0 || P.Height <= 0) return TPicture24{};
  std::vector<unsigned char> Raw(static_cast<size_t>(P.Width * P.Height * 3));
  F.read(reinterpret_cast<char*>(Raw.data()), static_cast<std::streamsize>(Raw.size()));
  for (size_t I = 0; I + 2 < Raw.size(); I += 3) P.Colors.push_back(RGB(Raw[I], Raw[I + 1], Raw[I + 2]));
  return P;
}

TPicture24 FromDc(HDC DC, Integer W, Integer H) {
  TPicture24 P{W, H, {}};
  for (Integer Y = 0; Y < H; ++Y)
    for (Integer X = 0; X < W; ++X) P.Colors.push_back(GetPixel(DC, X, Y) & 0xFFFFFF);
  return P;
}

}  // namespace

TEST_F(OlmPlayTest, PrintedPageMatchesThePageOnAnImage) {
  SetTextMetrics(nullptr);
  // Letter paper at 96 pixels per inch: text, a fill, shading, a thick line, a stretched bitmap and
  // a bar code.
  Bytes Bmp = SmallBitmap();
  Bytes R = DefaultSetupRecord();
  R.I16(5).I16(4).I16(0).I16(4).I16(1).I16(4).I16(2);
  R.I16(28).Rect(100, 100, 200, 150);
  R.I16(34).Rect(250, 100, 350, 150).I16(4);
  R.I16(23).I16(100).I16(220).I16(24).I16(400).I16(220);
  R.I16(20).I16(0).I16(21).I16(100).I16(300).Str("HELLO", true);
  R.I16(39).Rect(450, 100, 530, 180).I32(static_cast<Integer>(Bmp.Size())).Raw(Bmp.B);
  R.I16(44).I16(100).I16(400).I16(0).I16(60).I16(2).I16(6).U8(0).U8(0).Str("AB12", true);
  R.I16(6);
  TOlmOlmFile F;
  LoadBytes(F, File(4.0f, "compare", DefaultSetupRecord(), {}, {0},
                    {FontEntry(0, -32, 700, "Arial"), PenEntry(0, 0, 3, 4), BrushEntry(0, 0)}, R));

  ImageDc Img(816, 1056);
  F.DrawPage(Img.DC, 1);
  const TPicture24 Screen = FromDc(Img.DC, 816, 1056);

  Dialogs->Expect("The report was written to *", mrOk);
  TOlmPrinter P;
  P.OutputPages(&F, 1, 1);
  const std::string Pdf = Printer()->OutputFileName();
  RunCommand("pdftoppm -r 96 -singlefile '" + Pdf + "' '" + Dir + "/page' 2>/dev/null");
  const TPicture24 Paper = ReadPpm(Dir + "/page.ppm");
  ASSERT_EQ(Paper.Width, 816);
  ASSERT_EQ(Paper.Height, 1056);

  const std::pair<const char*, TRect> Parts[] = {
      {"fill", {80, 80, 220, 170}},    {"shading", {240, 90, 360, 160}}, {"line", {80, 205, 420, 235}},
      {"text", {90, 285, 400, 350}},   {"bitmap", {440, 90, 540, 190}},  {"bar code", {90, 390, 500, 480}}};
  for (const auto& [What, Window] : Parts) {
    const TRect A = Screen.DarkBox(Window), B = Paper.DarkBox(Window);
    ASSERT_GE(A.Right, A.Left) << What << " is not on the image";
    EXPECT_LE(std::abs(A.Left - B.Left), 1) << What;
    EXPECT_LE(std::abs(A.Top - B.Top), 1) << What;
    EXPECT_LE(std::abs(A.Bottom - B.Bottom), 1) << What;
    // Bars are whole device pixels wide on each device (600 dpi on paper), so a bar code's length
    // differs by the rounding of its elements; everything else ends where it ends on the image.
    const Integer Slack = std::string(What) == "bar code" ? (A.Right - A.Left) / 20 : 1;
    EXPECT_LE(std::abs(A.Right - B.Right), Slack) << What;
  }
  auto Near = [](COLORREF A, COLORREF B) {
    for (Integer Shift = 0; Shift < 24; Shift += 8)
      if (std::abs(static_cast<Integer>((A >> Shift) & 0xFF) - static_cast<Integer>((B >> Shift) & 0xFF)) > 8)
        return false;
    return true;
  };
  // The bitmap's quadrants keep their colours: red, green / blue, white.
  const std::tuple<Integer, Integer, COLORREF> Quadrants[] = {
      {470, 120, 0x0000FFu}, {510, 120, 0x00FF00u}, {470, 160, 0xFF0000u}};
  for (const auto& [X, Y, Color] : Quadrants) {
    EXPECT_EQ(Screen.At(X, Y), Color);
    EXPECT_TRUE(Near(Paper.At(X, Y), Color)) << X << "," << Y;
  }
  // The first bars of the code lie in the same columns, within a pixel.
  auto Dark = [](const TPicture24& P, Integer X) { return P.At(X, 430) < 0x404040; };
  for (Integer X = 101; X < 120; ++X) {
    if (Dark(Screen, X) == Dark(Screen, X - 1) && Dark(Screen, X) == Dark(Screen, X + 1)) {
      EXPECT_EQ(Dark(Screen, X), Dark(Paper, X)) << X;
    }
  }
}

// Rich text (record 40) keeps its runs wherever it plays: on the image at 100 % and at 50 %, and on
// paper, the red run lies in red right of the plain and bold words, at the same place on the image
// and the printed page (half as far from the corner at 50 %); the PDF holds its words.
TEST_F(OlmPlayTest, RichTextRunsOnTheScreenZoomedAndOnPaper) {
  SetTextMetrics(nullptr);
  const std::string Rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}\\f0\\fs40 "
      "plain {\\b bold} {\\cf1 red}\\par second line}";
  Bytes Body;
  Body.I16(40).I32(0).Rect(100, 300, 700, 420).U8(0).I32(0).I32(-1).Str(Rtf, true);
  TOlmOlmFile F;
  LoadBytes(F, PageWith(Body));
  const auto RedBox = [](const TPicture24& P) {
    TRect B{INT32_MAX, INT32_MAX, -1, -1};
    for (Integer Y = 0; Y < P.Height; ++Y)
      for (Integer X = 0; X < P.Width; ++X) {
        const COLORREF C = P.At(X, Y);
        if ((C & 0xFF) < 180 || ((C >> 8) & 0xFF) > 90 || ((C >> 16) & 0xFF) > 90) continue;
        B = TRect{std::min(B.Left, X), std::min(B.Top, Y), std::max(B.Right, X), std::max(B.Bottom, Y)};
      }
    return B;
  };
  ImageDc Img(816, 1056);
  F.DrawPage(Img.DC, 1);
  const TPicture24 Screen = FromDc(Img.DC, 816, 1056);
  const TRect Red = RedBox(Screen);
  ASSERT_GE(Red.Right, Red.Left) << "no red run";
  // The first line: dark words from the record's left side up to the red run.
  const TRect Words = Screen.DarkBox(TRect{90, 295, Red.Left, Red.Bottom + 1});
  EXPECT_NEAR(Words.Left, 101, 3);
  EXPECT_GT(Red.Left - Words.Left, 100);  // "plain bold " at 20 points
  EXPECT_LT(Red.Top - 300, 30);
  // The second line below the first.
  const TRect Second = Screen.DarkBox(TRect{90, Red.Bottom + 2, 700, 420});
  EXPECT_GT(Second.Right - Second.Left, 100);

  ImageDc Half(408, 528);
  F.ZoomX = F.ZoomY = 50;
  F.DrawPage(Half.DC, 1);
  F.ZoomX = F.ZoomY = 100;
  const TRect HalfRed = RedBox(FromDc(Half.DC, 408, 528));
  ASSERT_GE(HalfRed.Right, HalfRed.Left) << "no red run at 50 %";
  EXPECT_NEAR(HalfRed.Left, Red.Left / 2, 2);
  EXPECT_NEAR(HalfRed.Top, Red.Top / 2, 2);
  EXPECT_NEAR(HalfRed.Right - HalfRed.Left, (Red.Right - Red.Left) / 2, 3);

  Dialogs->Expect("The report was written to *", mrOk);
  TOlmPrinter P;
  P.OutputPages(&F, 1, 1);
  const std::string Pdf = Printer()->OutputFileName();
  const std::vector<std::string> Text = PdfPages(Pdf);
  ASSERT_EQ(Text.size(), 1u);
  EXPECT_NE(Text[0].find("plainboldred"), std::string::npos) << Text[0];
  EXPECT_NE(Text[0].find("secondline"), std::string::npos) << Text[0];
  RunCommand("pdftoppm -r 96 -singlefile '" + Pdf + "' '" + Dir + "/rich' 2>/dev/null");
  const TRect PaperRed = RedBox(ReadPpm(Dir + "/rich.ppm"));
  ASSERT_GE(PaperRed.Right, PaperRed.Left) << "no red run on paper";
  EXPECT_NEAR(PaperRed.Left, Red.Left, 2);
  EXPECT_NEAR(PaperRed.Top, Red.Top, 2);
  EXPECT_NEAR(PaperRed.Right, Red.Right, 3);
}

}  // namespace olmplay_test
