/*
 * Prints through the PDF printer and checks both the files that come out and the device-mode
 * blocks that steer them. The PrinterTest fixture gives a test a fresh TPrinter and a folder of
 * its own. A finished job is turned into images by pdftoppm, which Render and ReadPpm bring back
 * as TPage values whose pixels Near compares. Drawing uses 600 units to the inch and the rendering
 * 30, so 20 units make one pixel. The PrinterDevModeTables tests call the driver-level functions
 * with no printer object; two of them switch the system's printers off and on again themselves.
 */
#include "framework/gui/Printers.h"

#include <gtest/gtest.h>

#include <QPageSize>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "framework/gui/CommonDialogs.h"
#include "framework/gui/GdiDc.h"
#include "tests/framework/gui/GuiTestSupport.h"
#include "tests/support/TestFolder.h"

namespace {

namespace fs = std::filesystem;

// One page rendered by pdftoppm: 24-bit pixels.
struct TPage {
  // In pixels; both are 0 for a page that could not be read.
  Integer Width = 0, Height = 0;
  // Rows run top to bottom without padding, three bytes a pixel in the order red, green, blue.
  std::vector<Byte> Rgb;
  // The caller keeps X and Y inside the page, as nothing is checked here. On a page 255 wide,
  // (60,60) starts at byte (60 * 255 + 60) * 3 = 46080.
  COLORREF At(Integer X, Integer Y) const {
    size_t i = (static_cast<size_t>(Y) * static_cast<size_t>(Width) + static_cast<size_t>(X)) * 3;
    return RGB(Rgb[i], Rgb[i + 1], Rgb[i + 2]);
  }
};

// Reads a binary PPM: a text header (magic, width, height, largest value), then the raw pixels. A
// wrong magic or a file that ends early gives an empty page instead of an error.
TPage ReadPpm(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  std::string magic;
  Integer maxval = 0;
  TPage p;
  in >> magic >> p.Width >> p.Height >> maxval;
  // The formatted reads stop before the one whitespace byte that ends the header. Left in place,
  // it would shift every colour value by a byte.
  in.get();
  p.Rgb.resize(static_cast<size_t>(p.Width) * static_cast<size_t>(p.Height) * 3);
  in.read(reinterpret_cast<char*>(p.Rgb.data()), static_cast<std::streamsize>(p.Rgb.size()));
  if (magic != "P6" || !in) p = TPage{};
  return p;
}

// Renders every page of a PDF at Dpi.
std::vector<TPage> Render(const fs::path& Pdf, Integer Dpi) {
  // The prefix to which pdftoppm adds the page number and ".ppm". The images land beside the PDF,
  // so they vanish with the test's folder.
  fs::path prefix = Pdf.parent_path() / "page";
  std::string cmd = "pdftoppm -r " + std::to_string(Dpi) + " \"" + Pdf.string() + "\" \"" + prefix.string() + "\"";
  std::vector<TPage> pages;
  // A failed or absent pdftoppm shows up as an empty list, which the caller's check of the page
  // count catches.
  if (std::system(cmd.c_str()) != 0) return pages;
  for (int i = 1;; ++i) {
    fs::path f = Pdf.parent_path() / ("page-" + std::to_string(i) + ".ppm");
    if (!fs::exists(f)) break;
    pages.push_back(ReadPpm(f));
  }
  return pages;
}

// Compares channel by channel, since the rendering may shift colours slightly and blends edges.
// With the default of 40, a red of 220 still passes for 255, while 210 does not.
bool Near(COLORREF A, COLORREF B, int Tolerance = 40) {
  auto d = [](int x, int y) { return std::abs(x - y); };
  return d(GetRValue(A), GetRValue(B)) <= Tolerance && d(GetGValue(A), GetGValue(B)) <= Tolerance &&
         d(GetBValue(A), GetBValue(B)) <= Tolerance;
}

class PrinterTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // With the system's printers off the list holds just the PDF printer, whatever the machine has
    // installed. The tests count on it being printer 0.
    SetSystemPrintersEnabled(false);
    Dir = testsupport::MakeTestFolder("inout_print_");
    // Jobs are written into this folder, under a name made from their title.
    SetDefaultPdfPath(Dir.string());
    // SetPrinter hands back the printer it replaces, which the caller must delete. A new one per
    // test keeps settings and job state from leaking into the next.
    delete SetPrinter(new TPrinter);
  }
  void TearDown() override {
    // The printer goes before the path is reset and the folder removed, because a failed assertion
    // can leave its job open.
    delete SetPrinter(nullptr);
    SetDefaultPdfPath("");
    SetSystemPrintersEnabled(true);
    testsupport::RemoveTestFolder(Dir);
    GuiTest::TearDown();
  }
  fs::path Dir;
};

// Draws three pages, by the canvas and by the raw page calls, then looks for the drawings at a
// twentieth of their coordinates in the rendered file.
TEST_F(PrinterTest, APdfJobHoldsItsPagesWithTextLinesFillsAndBitmapsWhereTheyWereDrawn) {
  TPrinter* p = Printer();
  ASSERT_EQ(p->Printers()->Count(), 1);
  EXPECT_EQ(p->Printers()->Strings(0), "PDF");
  p->SetTitle("Board");
  // Before the job the context answers the paper's metrics: Letter at 600 dpi, no margins.
  EXPECT_EQ(p->PageWidth(), 5100);
  // Letter is 8.5 x 11 inches: 8.5 * 600 = 5100 and 11 * 600 = 6600.
  EXPECT_EQ(p->PageHeight(), 6600);
  TPoint phys, ofs;
  EXPECT_EQ(Escape(p->Handle(), GETPHYSPAGESIZE, 0, nullptr, &phys), 1);
  EXPECT_EQ(Escape(p->Handle(), GETPRINTINGOFFSET, 0, nullptr, &ofs), 1);
  EXPECT_EQ(phys, (TPoint{5100, 6600}));
  EXPECT_EQ(ofs, (TPoint{0, 0}));

  p->BeginDoc();
  EXPECT_TRUE(p->Printing());
  // A job in progress refuses another job and any change of printer or device mode.
  try {
    p->BeginDoc();
    ADD_FAILURE() << "a second job started";
  } catch (const EPrinter& e) {
    EXPECT_EQ(e.Message, "Printing in progress.");
  }
  // Even choosing the printer that is already selected is refused.
  EXPECT_THROW(p->SetPrinterIndex(0), EPrinter);
  EXPECT_THROW(p->SetOrientation(poLandscape), EPrinter);
  EXPECT_THROW(p->Refresh(), EPrinter);
  TCanvas* c = p->Canvas();
  // Page 1: a red fill, a thick black line, large text and a stretched blue bitmap.
  c->Brush()->SetColor(clRed);
  // Becomes pixels 30 to 90 both ways in the rendering, so (60,60) is its middle and (20,20) lies
  // outside.
  c->FillRect(Rect(600, 600, 1800, 1800));
  c->Pen()->SetColor(clBlack);
  // 60 units are a tenth of an inch, three pixels at 30 dpi: wide enough for the centre pixel to
  // stay dark.
  c->Pen()->SetWidth(60);
  c->MoveTo(3000, 600);
  c->LineTo(3000, 3000);
  c->Font()->SetName("Arial");
  c->Font()->SetSize(72);
  c->Brush()->SetStyle(bsClear);
  c->TextOut(600, 4200, "MM");
  TBitmap bmp;
  // Four pixels stretched to 1200 units, which is 180 to 240 in the rendering; (210,210) is the
  // centre.
  bmp.SetSize(4, 4);
  bmp.Canvas()->Brush()->SetColor(clBlue);
  bmp.Canvas()->FillRect(Rect(0, 0, 4, 4));
  c->StretchDraw(Rect(3600, 3600, 4800, 4800), &bmp);
  // Page 2 in landscape: the changed device mode takes effect at the next page.
  HGLOBAL dm = nullptr;
  char dev[80], drv[80], port[80];
  p->GetPrinter(dev, drv, port, dm);
  // This is a copy, so the change to landscape reaches the job through ResetDC alone and not
  // through the printer's own block.
  TDevMode land = ReadDevMode(dm, "PDF");
  land.dmOrientation = DMORIENT_LANDSCAPE;
  // ResetDC keeps the same handle, so the canvas goes on drawing on it.
  ASSERT_EQ(ResetDC(p->Handle(), &land), p->Handle());
  EXPECT_EQ(GetDeviceCaps(p->Handle(), HORZRES), 5100);  // the open page keeps its size
  p->NewPage();
  EXPECT_EQ(GetDeviceCaps(p->Handle(), HORZRES), 6600);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clLime);
  c->FillRect(Rect(0, 0, 600, 600));
  // Page 3 through the raw page calls; a second EndPage adds no blank page.
  EXPECT_EQ(EndPage(p->Handle()), 1);
  EXPECT_EQ(EndPage(p->Handle()), 0);
  EXPECT_EQ(StartPage(p->Handle()), 1);
  // StartPage reset the context's objects: the canvas selects its own again.
  c->Brush()->SetColor(clBlue);
  c->FillRect(Rect(600, 600, 1200, 1200));
  // With the page already closed, EndDoc must not add another; the count of three below would show
  // it.
  EXPECT_EQ(EndPage(p->Handle()), 1);
  p->EndDoc();
  EXPECT_FALSE(p->Printing());
  EXPECT_EQ(fs::path(p->OutputFileName()), Dir / "Board.pdf");

  // At 30 dpi a Letter page is 5100 / 20 = 255 by 6600 / 20 = 330 pixels.
  std::vector<TPage> pages = Render(Dir / "Board.pdf", 30);
  // Must stop the test on a mismatch, since the pages are indexed below.
  ASSERT_EQ(pages.size(), 3u);
  const TPage& p1 = pages[0];
  ASSERT_EQ(p1.Width, 255);
  ASSERT_EQ(p1.Height, 330);
  EXPECT_TRUE(Near(p1.At(60, 60), RGB(255, 0, 0)));       // the fill
  EXPECT_TRUE(Near(p1.At(20, 20), RGB(255, 255, 255)));   // outside it
  EXPECT_TRUE(Near(p1.At(150, 80), RGB(0, 0, 0), 100));   // the line at x = 3000 / 20
  EXPECT_TRUE(Near(p1.At(210, 210), RGB(0, 0, 255)));     // the bitmap
  // Counts dark pixels in the box where the text starts, (600,4200) / 20 = (30,210), rather than
  // testing one point, because the letter shapes depend on the font in use.
  Integer dark = 0;
  for (Integer y = 210; y < 290; ++y)
    for (Integer x = 30; x < 130; ++x) dark += GetRValue(p1.At(x, y)) < 100 ? 1 : 0;
  EXPECT_GT(dark, 50);  // the text
  EXPECT_EQ(pages[1].Width, 330);
  EXPECT_EQ(pages[1].Height, 255);
  EXPECT_TRUE(Near(pages[1].At(10, 10), RGB(0, 255, 0)));
  // The mode given to ResetDC lasts beyond the page it first applied to, so page 3 is landscape
  // too.
  EXPECT_EQ(pages[2].Width, 330);
  EXPECT_TRUE(Near(pages[2].At(45, 45), RGB(0, 0, 255)));
}

// A taken name gets the next free number: " (2)", then " (3)".
TEST_F(PrinterTest, AnExistingFileIsNeverOverwrittenAndAnAbortedJobLeavesNoFile) {
  TPrinter* p = Printer();
  p->SetTitle("Run");
  { std::ofstream(Dir / "Run.pdf") << "keep"; }
  p->BeginDoc();
  p->EndDoc();
  EXPECT_EQ(fs::path(p->OutputFileName()), Dir / "Run (2).pdf");
  std::ifstream kept(Dir / "Run.pdf");
  std::string s;
  kept >> s;
  EXPECT_EQ(s, "keep");
  EXPECT_GT(fs::file_size(Dir / "Run (2).pdf"), 0u);

  // The title is unchanged and both "Run.pdf" and "Run (2).pdf" now exist.
  p->BeginDoc();
  // The name is settled once BeginDoc returns. It is kept here so that the file can be looked for
  // after the abort.
  fs::path partial = p->OutputFileName();
  EXPECT_EQ(partial, Dir / "Run (3).pdf");
  p->Abort();
  EXPECT_TRUE(p->Aborted());
  EXPECT_FALSE(fs::exists(partial));
  // The abort has ended the job, so there is nothing left to end or to add a page to.
  EXPECT_THROW(p->EndDoc(), EPrinter);
  EXPECT_THROW(p->NewPage(), EPrinter);
}

TEST_F(PrinterTest, TheSelectedPrintersDeviceModeDrivesTheContextBeforeAJob) {
  TPrinter* p = Printer();
  EXPECT_EQ(p->PrinterIndex(), 0);
  EXPECT_EQ(DefaultPrinterName(), "PDF");
  char dev[80], drv[80], port[80];
  HGLOBAL dm = nullptr;
  // The handle is the printer's own block, not a copy: writing through it below changes the page
  // size. For that reason the test does not free it.
  p->GetPrinter(dev, drv, port, dm);
  EXPECT_STREQ(dev, "PDF");
  ASSERT_NE(dm, nullptr);
  // A change made in the block shows as soon as the context is read again.
  auto* d = static_cast<TDevMode*>(GlobalLock(dm));
  d->dmPaperSize = DMPAPER_A4;
  // The flag marks the paper size as set; an unmarked field counts as absent and takes the
  // default.
  d->dmFields |= DM_PAPERSIZE;
  GlobalUnlock(dm);
  // 210 x 297 mm at 600 dpi (Qt keeps page sizes in whole points: within 3 pixels).
  EXPECT_NEAR(p->PageWidth(), 4961, 3);
  // 297 / 25.4 * 600 = 7015.7, and for the width 210 / 25.4 * 600 = 4960.6.
  EXPECT_NEAR(p->PageHeight(), 7016, 3);
  // Kept so that the landscape width can be compared exactly, free of the rounding to points.
  Integer portraitHeight = p->PageHeight();
  p->SetOrientation(poLandscape);
  EXPECT_EQ(p->Orientation(), poLandscape);
  EXPECT_EQ(p->PageWidth(), portraitHeight);
  // A count below one is raised to one.
  p->SetCopies(0);
  EXPECT_EQ(p->Copies(), 1);
  // Selecting the printer with no block loads the driver's defaults.
  p->SetPrinter("PDF", "winspool", "PDF:", nullptr);
  // The A4 landscape set above is gone, and the page is Letter upright again.
  EXPECT_EQ(p->Orientation(), poPortrait);
  EXPECT_EQ(p->PageWidth(), 5100);
  EXPECT_THROW(p->SetPrinter("Nowhere", "", "", nullptr), EPrinter);
  EXPECT_THROW(p->SetPrinterIndex(5), EPrinter);
  EXPECT_GE(p->Fonts()->IndexOf("Arial"), 0);
  // The screen side of a preview: memory contexts are 96-dpi displays.
  HDC mem = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(mem, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(GetDeviceCaps(mem, LOGPIXELSX), 96);
  DeleteDC(mem);
}

// The dialog is answered by a script that has to be queued before Execute. The transcript's
// Request.Value shows what the dialog offered, before the answer was applied.
TEST_F(PrinterTest, ThePrinterSetupDialogEditsTheSelectedPrintersDeviceMode) {
  TPrinter* p = Printer();
  TPrinterSetupDialog dlg(Application);
  // The answer names a printer that is not installed (the current one stays), landscape A4, the
  // upper bin and three copies.
  Dialogs->ExpectValue("Print Setup", "Printer=Nowhere;Orientation=Landscape;Paper=9;Bin=1;Copies=3");
  ASSERT_TRUE(dlg.Execute());
  // The defaults, with the keys in alphabetical order; Paper=1 is Letter and the answer's 9 is A4.
  EXPECT_EQ(Dialogs->Transcript().back().Request.Value, "Bin=1;Copies=1;Orientation=Portrait;Paper=1;Printer=PDF");
  EXPECT_EQ(p->Printers()->Strings(p->PrinterIndex()), "PDF");
  EXPECT_EQ(p->Orientation(), poLandscape);
  EXPECT_EQ(p->Copies(), 3);
  // Landscape puts A4's long side, 297 mm, across the page.
  EXPECT_NEAR(p->PageWidth(), 7016, 3);
  // Shown again, it offers what was chosen; Cancel changes nothing.
  Dialogs->Expect("Print Setup", mrCancel);
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(Dialogs->Transcript().back().Request.Value, "Bin=1;Copies=3;Orientation=Landscape;Paper=9;Printer=PDF");
  EXPECT_EQ(p->Orientation(), poLandscape);
  // While a job runs the printer cannot change.
  p->BeginDoc();
  Dialogs->ExpectValue("Print Setup", "Orientation=Portrait");
  // The answer is taken, but applying it meets the running job. The exception leaves the
  // orientation as it was.
  EXPECT_THROW(dlg.Execute(), EPrinter);
  p->Abort();
  EXPECT_EQ(p->Orientation(), poLandscape);
}

TEST(PrinterDevModeTables, CapabilitiesOfThePdfPrinter) {
  SetSystemPrintersEnabled(false);
  struct Case {
    Integer Index;
    Integer Count;
  };
  // Some capabilities are answered by the return value itself: 0 for no duplex, 9999 as the most
  // copies. An unknown printer also answers 0.
  EXPECT_EQ(DeviceCapabilities("PDF", "", DC_DUPLEX, nullptr, nullptr), 0);
  EXPECT_EQ(DeviceCapabilities("PDF", "", DC_COPIES, nullptr, nullptr), 9999);
  EXPECT_EQ(DeviceCapabilities("No such printer", "", DC_PAPERS, nullptr, nullptr), 0);

  // A null buffer asks just for the number of entries, which then sizes the three buffers; a real
  // buffer is filled and the same number returned.
  Integer n = DeviceCapabilities("PDF", "", DC_PAPERS, nullptr, nullptr);
  ASSERT_GT(n, 0);
  std::vector<Word> papers(static_cast<size_t>(n));
  EXPECT_EQ(DeviceCapabilities("PDF", "", DC_PAPERS, papers.data(), nullptr), n);
  // Eight bytes an entry: width and length as 32-bit values in tenths of a millimetre.
  std::vector<Byte> sizes(static_cast<size_t>(n) * 8);
  EXPECT_EQ(DeviceCapabilities("PDF", "", DC_PAPERSIZE, sizes.data(), nullptr), n);
  std::vector<char> names(static_cast<size_t>(n) * PaperNameLength);
  EXPECT_EQ(DeviceCapabilities("PDF", "", DC_PAPERNAMES, names.data(), nullptr), n);
  // Puts four bytes together, lowest first: 0x6F, 0x08, 0, 0 gives 111 + 8 * 256 = 2159, the width
  // of Letter.
  auto i32 = [&](size_t At) { return static_cast<Integer>(sizes[At] | sizes[At + 1] << 8 | sizes[At + 2] << 16 | sizes[At + 3] << 24); };
  // The three lists run in parallel, entry i describing the same paper in each. Keying by code
  // frees the checks from the driver's order.
  std::map<Integer, std::tuple<Integer, Integer, std::string>> byPaper;
  for (size_t i = 0; i < papers.size(); ++i)
    byPaper[papers[i]] = {i32(i * 8), i32(i * 8 + 4), std::string(&names[i * PaperNameLength])};
  struct Paper {
    Integer Code, W, L;
    const char* Name;
  };
  for (const Paper& pp : std::vector<Paper>{{DMPAPER_LETTER, 2159, 2794, "Letter"},
                                           {DMPAPER_LEGAL, 2159, 3556, "Legal"},
                                           {DMPAPER_A4, 2100, 2970, "A4"},
                                           {DMPAPER_A3, 2970, 4200, "A3"}}) {
    ASSERT_TRUE(byPaper.count(pp.Code)) << pp.Code;
    EXPECT_EQ(std::get<0>(byPaper[pp.Code]), pp.W);
    EXPECT_EQ(std::get<1>(byPaper[pp.Code]), pp.L);
    EXPECT_EQ(std::get<2>(byPaper[pp.Code]), pp.Name);
  }

  // One bin, "Upper"; 24 characters per name.
  ASSERT_EQ(DeviceCapabilities("PDF", "", DC_BINS, nullptr, nullptr), 1);
  Word bin = 0;
  // The extra zero bytes end the string even if a name fills its whole slot.
  char binName[BinNameLength + 8] = {};
  DeviceCapabilities("PDF", "", DC_BINS, &bin, nullptr);
  DeviceCapabilities("PDF", "", DC_BINNAMES, binName, nullptr);
  EXPECT_EQ(bin, DMBIN_UPPER);
  EXPECT_STREQ(binName, "Upper");
  // Resolutions as pairs of 32-bit values.
  ASSERT_EQ(DeviceCapabilities("PDF", "", DC_ENUMRESOLUTIONS, nullptr, nullptr), 3);
  Integer res[6] = {};
  DeviceCapabilities("PDF", "", DC_ENUMRESOLUTIONS, res, nullptr);
  EXPECT_EQ(std::vector<Integer>(res, res + 6), (std::vector<Integer>{300, 300, 600, 600, 1200, 1200}));
  SetSystemPrintersEnabled(true);
}

// NormalizeDevMode takes over marked fields the printer can honour and replaces the rest by the
// driver's defaults.
TEST(PrinterDevModeTables, TheDriverNormalisesDeviceModes) {
  TDevMode def = DriverDefaultDevMode("PDF");
  EXPECT_EQ(def.dmPaperSize, DMPAPER_LETTER);
  EXPECT_EQ(def.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(def.dmCopies, 1);
  EXPECT_EQ(def.dmDefaultSource, DMBIN_UPPER);
  // A named quality, where a positive value would be a resolution in dpi.
  EXPECT_EQ(def.dmPrintQuality, DMRES_HIGH);
  EXPECT_EQ(def.dmColor, DMCOLOR_COLOR);
  EXPECT_EQ(def.dmDuplex, DMDUP_SIMPLEX);
  EXPECT_EQ(def.dmTTOption, DMTT_DOWNLOAD);
  EXPECT_EQ(def.dmCollate, DMCOLLATE_TRUE);
  EXPECT_STREQ(def.dmFormName, "Letter");

  struct Case {
    const char* What;
    std::function<void(TDevMode&)> Set;
    std::function<bool(const TDevMode&)> Check;
  };
  std::vector<Case> cases = {
      {"duplex on PDF", [](TDevMode& d) { d.dmFields = DM_DUPLEX; d.dmDuplex = DMDUP_VERTICAL; },
       [](const TDevMode& d) { return d.dmDuplex == DMDUP_SIMPLEX; }},
      {"unknown paper", [](TDevMode& d) { d.dmFields = DM_PAPERSIZE; d.dmPaperSize = 999; },
       [](const TDevMode& d) { return d.dmPaperSize == DMPAPER_LETTER; }},
      {"A4 names its form", [](TDevMode& d) { d.dmFields = DM_PAPERSIZE; d.dmPaperSize = DMPAPER_A4; },
       [](const TDevMode& d) { return d.dmPaperSize == DMPAPER_A4 && std::string(d.dmFormName) == "A4"; }},
      {"form name only", [](TDevMode& d) { d.dmFields = DM_FORMNAME; std::strcpy(d.dmFormName, "Legal"); },
       [](const TDevMode& d) { return d.dmPaperSize == DMPAPER_LEGAL; }},
      {"unmarked field keeps the default", [](TDevMode& d) { d.dmFields = 0; d.dmPaperSize = DMPAPER_A4; },
       [](const TDevMode& d) { return d.dmPaperSize == DMPAPER_LETTER; }},
      {"bad orientation", [](TDevMode& d) { d.dmFields = DM_ORIENTATION; d.dmOrientation = 7; },
       [](const TDevMode& d) { return d.dmOrientation == DMORIENT_PORTRAIT; }},
      {"copies", [](TDevMode& d) { d.dmFields = DM_COPIES; d.dmCopies = 0; },
       [](const TDevMode& d) { return d.dmCopies == 1; }},
      {"custom paper beyond 16-bit pixels",
       [](TDevMode& d) {
         d.dmFields = DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
         d.dmPaperSize = DMPAPER_USER;
         d.dmPaperWidth = 2000;
         // Three metres at 600 dpi would be about 70866 pixels, more than 16 bits hold, so the
         // length is cut to the limit while the 200 mm width stays.
         d.dmPaperLength = 30000;
       },
       [](const TDevMode& d) {
         return d.dmPaperSize == DMPAPER_USER && d.dmPaperWidth == 2000 && d.dmPaperLength == MaxPaperTenthsMm;
       }},
      {"quality as dpi", [](TDevMode& d) { d.dmFields = DM_PRINTQUALITY; d.dmPrintQuality = 600; },
       [](const TDevMode& d) { return d.dmPrintQuality == 600; }},
      {"quality not offered", [](TDevMode& d) { d.dmFields = DM_PRINTQUALITY; d.dmPrintQuality = 450; },
       [](const TDevMode& d) { return d.dmPrintQuality == DMRES_HIGH; }},
      {"bin not offered", [](TDevMode& d) { d.dmFields = DM_DEFAULTSOURCE; d.dmDefaultSource = DMBIN_TRACTOR; },
       [](const TDevMode& d) { return d.dmDefaultSource == DMBIN_UPPER; }},
  };
  for (const Case& c : cases) {
    // A new mode for each case, so no field carries over from the one before.
    TDevMode d;
    c.Set(d);
    NormalizeDevMode("PDF", d);
    EXPECT_TRUE(c.Check(d)) << c.What;
    // A case marks few fields or none, yet these five must come out marked. The mask leaves other
    // flags untested.
    EXPECT_EQ(d.dmFields & (DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DUPLEX | DM_FORMNAME),
              DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DUPLEX | DM_FORMNAME)
        << c.What;
  }
}

TEST(PrinterDevModeTables, PaperAndBinCodesMapToQtAndToTheirNames) {
  struct Case {
    Integer Paper;
    QPageSize::PageSizeId Id;
  };
  for (const Case& c : std::vector<Case>{{DMPAPER_LETTER, QPageSize::Letter},
                                         {DMPAPER_LEGAL, QPageSize::Legal},
                                         {DMPAPER_A3, QPageSize::A3},
                                         {DMPAPER_A4, QPageSize::A4},
                                         {DMPAPER_A5, QPageSize::A5},
                                         {20, QPageSize::Envelope10},
                                         {DMPAPER_USER, QPageSize::Custom},
                                         {999, QPageSize::Custom}})
    EXPECT_EQ(PaperToQtPageSizeId(c.Paper), static_cast<Integer>(c.Id)) << c.Paper;
  EXPECT_EQ(StandardPaperName(DMPAPER_USER), "Custom");
  EXPECT_EQ(StandardPaperName(26), "E SHEET");
  // An unknown code is named "Letter", although the Qt mapping above gives Custom for the same
  // 999.
  EXPECT_EQ(StandardPaperName(999), "Letter");
  EXPECT_EQ(StandardBinName(DMBIN_UPPER), "Upper");
  EXPECT_EQ(StandardBinName(DMBIN_FORMSOURCE), "Form Source");
  // A bin code without a standard name gives an empty string, and an unknown one has no Qt source,
  // shown by -1.
  EXPECT_EQ(StandardBinName(12), "");
  EXPECT_EQ(BinToQtPaperSource(99), -1);
}

TEST(PrinterDevModeTables, DeviceNamesAndTheDefaultPrinterEntry) {
  // The last argument marks the default printer and comes back in def below.
  HGLOBAL h = CreateDevNames("winspool", "PDF", "PDF:", true);
  ASSERT_NE(h, nullptr);
  auto* b = static_cast<const Byte*>(GlobalLock(h));
  EXPECT_EQ(b[0] | b[1] << 8, 8);  // the driver's name comes first, right after the offsets
  GlobalUnlock(h);
  std::string drv, dev, port;
  bool def = false;
  ASSERT_TRUE(ReadDevNames(h, drv, dev, port, &def));
  EXPECT_EQ(drv, "winspool");
  EXPECT_EQ(dev, "PDF");
  EXPECT_EQ(port, "PDF:");
  EXPECT_TRUE(def);
  // A damaged block: an offset beyond the end, then a name without its NUL.
  auto* w = static_cast<Byte*>(GlobalLock(h));
  // Bytes 2 and 3 hold the device name's offset. It becomes 240, while the contents take 8 + 9 + 4
  // + 5 = 26 bytes.
  w[2] = 0xF0;
  GlobalUnlock(h);
  EXPECT_FALSE(ReadDevNames(h, drv, dev, port, &def));
  GlobalFree(h);
  // Eight bytes of offsets and four of text. GHND clears the block, so setting the low byte of an
  // offset is enough.
  HGLOBAL t = GlobalAlloc(GHND, 12);
  w = static_cast<Byte*>(GlobalLock(t));
  w[0] = w[2] = w[4] = 8;
  // Fills the block to its last byte, so a reader looking for the NUL has to stop at the block's
  // end.
  std::memset(w + 8, 'x', 4);
  GlobalUnlock(t);
  EXPECT_FALSE(ReadDevNames(t, drv, dev, port, nullptr));
  GlobalFree(t);

  SetSystemPrintersEnabled(false);
  char buf[100];
  // The returned length leaves out the NUL. The entry starts with the device name, whereas the
  // block above starts with the driver's.
  Integer n = GetProfileString("windows", "device", "", buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "PDF,winspool,PDF:");
  // Three bytes hold two characters and the NUL, so the default "dflt" is cut to "df".
  EXPECT_EQ(GetProfileString("windows", "other", "dflt", buf, 3), 2);
  EXPECT_STREQ(buf, "df");
  SetSystemPrintersEnabled(true);
  TOSVersionInfo v;
  ASSERT_TRUE(GetVersionEx(&v));
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
}

}  // namespace
