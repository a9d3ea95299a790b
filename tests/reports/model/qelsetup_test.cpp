// Report page setup and units, the name functions, and the RTF report writer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/Printers.h"
#include "framework/rtl/Filer.h"
#include "framework/rtl/TypInfo.h"
#include "reports/output/PSetup.h"
#include "reports/model/QelRtf.h"
#include "reports/output/QelUtil.h"
#include "support/TestFolder.h"

namespace {

// Each test gets a GUI environment from the base fixture, printers switched off and a folder of
// its own for output. Teardown runs the other way round: the folder goes first, then the
// environment.
class QelSetupTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Comes before the test body creates a page setup, so that a printer installed on the machine
    // cannot shift the expected sizes and margins.
    SetSystemPrintersEnabled(false);
    Dir = testsupport::MakeTestFolder("qelsetup");
  }
  void TearDown() override {
    testsupport::RemoveTestFolder(Dir);
    GuiTest::TearDown();
  }
  std::string Dir;
};

// Binary mode keeps the bytes exactly as written, with no line-end translation. A file that cannot
// be opened gives an empty string, which then fails the caller's comparison.
std::string ReadText(const std::string& Name) {
  std::ifstream F(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), {});
}

TEST_F(QelSetupTest, NewPageSetupAndItsStoredMargins) {
  TQelPageSetup S;
  EXPECT_EQ(S.Width(), 8.5);
  EXPECT_EQ(S.Height(), 11);
  EXPECT_EQ(S.LeftMargin(), 0.5);
  EXPECT_EQ(S.BottomMargin(), 0.5);
  EXPECT_EQ(S.Destination, destScreen);
  TMemoryStream M;
  TWriter W(&M);
  W.WriteDefinedProperties(&S);
  EXPECT_EQ(M.Size(), 1);  // the end of an empty property list

  // Only the top margin leaves its default of 0.5. After the round trip it must read 0.4, while
  // the left margin keeps the 0.5 of the fresh setup.
  S.SetTopMargin(0.4);
  TMemoryStream N;
  TWriter W2(&N);
  W2.WriteDefinedProperties(&S);
  // Writing leaves the position at the end of the stream; without the rewind the reader would find
  // nothing.
  N.SetPosition(0);
  TQelPageSetup Back;
  TReader R(&N);
  R.ReadDefinedProperties(&Back);
  EXPECT_EQ(Back.TopMargin(), 0.4);
  EXPECT_EQ(Back.LeftMargin(), 0.5);
}

TEST_F(QelSetupTest, PaperSizesFollowUnitsAndOrientation) {
  TQelPageSetup S;
  S.SetSize(psA4);
  // Converted in extended precision, then rounded to a double.
  EXPECT_EQ(S.Width(), static_cast<double>(210 / 25.4L));
  // The comparison is exact, so the expected value has to take the same path: the L suffix makes
  // the division long double, and the cast rounds once at the end. A4 is 210 by 297 mm, here about
  // 8.27 by 11.69 inches.
  EXPECT_EQ(S.Height(), static_cast<double>(297 / 25.4L));
  TQelPageSetup Mm;
  // With OwnerExists unset the change of unit converts nothing, so 8.5 simply counts as
  // millimetres until SetSize replaces it with 210.
  Mm.SetUnits(unitMiliMeters);  // no page: the numbers stay
  EXPECT_EQ(Mm.Width(), 8.5);
  Mm.SetSize(psA4);
  EXPECT_EQ(Mm.Width(), 210);
  EXPECT_EQ(Mm.Height(), 297);
  // In landscape psA4 takes the known paper dimensions with the long side across, 297 mm wide.
  // psCustom brings no dimensions, so the current width and height trade places. W and H are read
  // after SetOrientation, which shows that SetSize does the swap.
  for (TQelPaperSize Size : {psA4, psCustom}) {
    TQelPageSetup L;
    L.SetOrientation(TQelPaperOrientation::poLandscape);
    const double W = L.Width(), H = L.Height();
    L.SetSize(Size);
    if (Size == psA4) {
      EXPECT_EQ(L.Width(), static_cast<double>(297 / 25.4L));
      EXPECT_EQ(L.Height(), static_cast<double>(210 / 25.4L));
    } else {
      EXPECT_EQ(L.Width(), H);
      EXPECT_EQ(L.Height(), W);
    }
  }
}

TEST_F(QelSetupTest, ChangingUnitsConvertsOnlyOnADesignedPage) {
  TQelPageSetup Designed;
  // This flag makes a change of unit convert the lengths: 0.5 inch becomes 0.5 * 2.54 = 1.27 cm.
  Designed.OwnerExists = true;
  Designed.SetUnits(unitCentiMeters);
  EXPECT_DOUBLE_EQ(Designed.LeftMargin(), 1.27);
  EXPECT_DOUBLE_EQ(Designed.Width(), 8.5 * 2.54);
  TQelPageSetup Reading;
  Reading.OwnerExists = true;
  // Loading overrides the owner flag: the margin stays 0.5 where the designed page above got 1.27.
  Reading.OwnerLoading = true;
  Reading.SetUnits(unitCentiMeters);
  EXPECT_EQ(Reading.LeftMargin(), 0.5);
  TQelUnitMaster U;
  EXPECT_EQ(U.ToInches(3, 1), 0);
  // The target unit comes first and the length second: 2 cm are 20 mm.
  EXPECT_EQ(U.FromCentimeters(unitMiliMeters, 2), 20);
}

TEST_F(QelSetupTest, PageSetupReachesThePrinter) {
  TQelPageSetup S;
  S.SetOrientation(TQelPaperOrientation::poLandscape);
  S.SetSize(psLegal);
  S.SetCopies(3);
  S.SetPrintQuality(pqMedium);
  // The setters fill the page setup; this call carries the values over to the printer setup, where
  // they appear as the Windows device codes: landscape 2, legal paper 5, medium quality -3.
  S.ApplyToPrinter();
  EXPECT_EQ(S.PrinterSetup().Orientation(), 2);
  EXPECT_EQ(S.PrinterSetup().PaperSize(), 5);
  EXPECT_EQ(S.PrinterSetup().PrintQuality(), -3);
  TQelPageSetup Copy;
  Copy.Assign(&S);
  EXPECT_EQ(Copy.Size(), psLegal);
  EXPECT_EQ(Copy.Copies(), 3);
  EXPECT_EQ(Copy.Orientation(), TQelPaperOrientation::poLandscape);
}

TEST_F(QelSetupTest, NameFunctions) {
  // The longer prefix TQel goes as a whole when present, otherwise the single T. A name that is
  // only "T" stays, since stripping it would leave nothing.
  EXPECT_EQ(StripClassPrefix("TQelDataSourceGuide"), "DataSourceGuide");
  EXPECT_EQ(StripClassPrefix("TLabel"), "Label");
  EXPECT_EQ(StripClassPrefix("T"), "T");
  // Characters not allowed in an identifier become underscores one for one: the leading digit and
  // the space give "__". With the flag set, as in the next check, the class prefix is stripped
  // too.
  EXPECT_EQ(MakeIdentifier("1 ab", false), "__ab");
  EXPECT_EQ(MakeIdentifier("TQelBand", true), "Band");
  TComponent Owner(nullptr);
  auto* A = new TComponent(&Owner);
  auto* B = new TComponent(&Owner);
  // Uniqueness is judged among the components of one owner. A takes the free name as it is, B
  // finds it taken and gets the suffix 1, and an empty base name is refused with false.
  EXPECT_TRUE(SetUniqueName(A, "svarPage", false));
  EXPECT_TRUE(SetUniqueName(B, "svarPage", false));
  EXPECT_EQ(A->Name(), "svarPage");
  EXPECT_EQ(B->Name(), "svarPage1");
  EXPECT_FALSE(SetUniqueName(B, "", false));
}

TEST_F(QelSetupTest, RtfOfTwoLabelsInANewFont) {
  const std::string Name = Dir + "/two.rtf";
  {
    // The writer lives in its own block because the file is read only after its destructor has
    // run. The font table at the head names Arial, which is selected after the paragraph has
    // begun.
    TQelRtfFile F(Name);
    F.StartParagraph();
    // Tab positions are in twips, 1440 to the inch, so these stops stand at 1 and 3 inches and
    // come out as \tx1440 and \tx4320.
    F.AddTab(1440, 0);
    F.AddTab(4320, 0);
    TFont Arial;
    Arial.SetName("Arial");
    // RTF gives font sizes in half points: 10 points become \fs20, and the \fs16 of the default
    // font is 8 points.
    Arial.SetSize(10);
    F.SelectFont(&Arial);
    F.WriteTab();
    F.WriteText("A");
    // Selecting the font already in use must not open another group: both texts are expected
    // inside the one brace pair that starts with \f2.
    F.SelectFont(&Arial);
    F.WriteTab();
    F.WriteText("B");
    F.WritePar();
  }
  EXPECT_EQ(ReadText(Name),
            "{\\rtf1\\ansi {\\fonttbl{\\f1\\fnil\\fcharset0\\fprq0 MS Sans Serif;}{\\f2\\fnil\\fcharset0\\fprq0 Arial;}}"
            "\\margl720\\margr720\\margt720\\margb720 "
            "\\pard\\plain \\f1\\fs16 \\pard\\f1\\fs16 \\tx1440 \\tx4320 {\\f2\\fs20 \\tab A\\tab B\\par }}");
}

TEST_F(QelSetupTest, RtfEscapesTextAndWritesEveryLength) {
  // Backslash and braces get a backslash in front, and a byte beyond ASCII becomes \' with two
  // lowercase hex digits. A name of blanks only falls back to a fixed file name.
  EXPECT_EQ(RtfEscape("a\\b{c}\xE9"), "a\\\\b\\{c\\}\\'e9");
  EXPECT_EQ(RtfFileNameFor("   "), "OlmRtf.rtf");
  EXPECT_EQ(RtfFileNameFor("x.rtf"), "x.rtf");
  const std::string Name = Dir + "/sizes.rtf";
  {
    TQelRtfFile F(Name);
    TQelPageSetup P;
    // The unit is set before the lengths, so all that follow are millimetres. The file needs
    // twips: 12.7 mm is half an inch, or 720; 210 mm gives 11905.5, rounded to 11906; 297 mm gives
    // 16838.
    P.SetUnits(unitMiliMeters);
    P.SetSize(psA4);
    P.SetLeftMargin(12.7);
    P.SetRightMargin(0);
    P.ApplyToPrinter();
    F.AssignPageSetup(&P);
    TFont Bold;
    Bold.SetStyle(TFontStyles{fsBold});
    F.SelectFont(&Bold);  // same face: no new entry
    TFont Sym;
    Sym.SetName("Symbol");
    Sym.SetCharset(SYMBOL_CHARSET);
    F.SelectFont(&Sym);
    // One entry for the default face, shared by the bold font, and one for Symbol.
    EXPECT_EQ(F.Fonts().size(), 2u);
    F.WriteText("x");
  }
  const std::string T = ReadText(Name);
  // The search text stops at \margt, so the top margin's value is not checked here.
  EXPECT_NE(T.find("\\paperh16838\\paperw11906\\psz9\\margl720\\margr0\\margt"), std::string::npos) << T;
  EXPECT_NE(T.find("{\\f2\\fnil\\fcharset0\\fprq0 Symbol;}"), std::string::npos) << T;
  // The first brace closes the Symbol font's group, the second the document.
  EXPECT_EQ(T.substr(T.size() - 3), "x}}");
}

// A writer destroyed without a paragraph or a page setup must still leave balanced braces, the
// default font and margins of 720 twips, half an inch.
TEST_F(QelSetupTest, RtfWithoutBandsIsStillADocument) {
  const std::string Name = Dir + "/empty.rtf";
  { TQelRtfFile F(Name); }
  EXPECT_EQ(ReadText(Name),
            "{\\rtf1\\ansi {\\fonttbl{\\f1\\fnil\\fcharset0\\fprq0 MS Sans Serif;}}\\margl720\\margr720\\margt720\\margb720 "
            "\\pard\\plain \\f1\\fs16 }");
}

}  // namespace

namespace {

TEST_F(QelSetupTest, PublishedPropertiesWithTheirDefaults) {
  TQelPageSetup S;
  struct {
    const char* Name;
    Int64 Default;  // ordinal (floats: not checked here)
    Int64 Other;
  } Ordinals[] = {{"Orientation", 2, 1},   {"Size", psUseCurrent, psA4}, {"Source", ppsUseCurrent, psLower},
                  {"Duplex", pdUseCurrent, pdSimplex}, {"Copies", 1, 3}, {"PrintQuality", pqUseCurrent, pqDraft},
                  {"TrueTypeOption", ttUseCurrent, ttBitmap}, {"Color", 1, 0}, {"RangeStart", 0, 2},
                  {"RangeEnd", 0, 5}, {"Destination", destScreen, destPrinter}, {"AdjustMargin", 1, 0},
                  {"TextDriverCompatibility", 0, 1}, {"DirectPrinter", 0, 1}, {"CollatedCopies", 1, 0}};
  EXPECT_EQ(GetFloatProp(&S, "Height"), 11.0);
  // Height counts as stored even at its default of 11, unlike the ordinals in the table.
  EXPECT_TRUE(GetPropInfo(&S, "Height")->Stored(&S));
  for (const auto& O : Ordinals) {
    ASSERT_TRUE(IsPublishedProp(&S, O.Name)) << O.Name;
    EXPECT_EQ(GetOrdProp(&S, O.Name), O.Default) << O.Name;
    const TPropInfo* Info = GetPropInfo(&S, O.Name);
    // Stops the test before the calls below if the property has no Stored function.
    ASSERT_TRUE(Info->Stored);
    EXPECT_FALSE(Info->Stored(&S)) << O.Name << " is stored at its default";
    SetOrdProp(&S, O.Name, O.Other);
    EXPECT_EQ(GetOrdProp(&S, O.Name), O.Other) << O.Name;
    EXPECT_TRUE(Info->Stored(&S)) << O.Name;
  }
  // Values set by name in the loop must reach the members themselves.
  EXPECT_EQ(S.Destination, destPrinter);
  EXPECT_EQ(S.Copies(), 3);
  SetFloatProp(&S, "LeftMargin", 0.75);
  EXPECT_EQ(S.LeftMargin(), 0.75);
  EXPECT_FALSE(GetPropInfo(&S, "LeftMargin")->Stored(&S));  // streamed as a defined property
  EXPECT_EQ(GetStrProp(&S, "FormName"), "");
  SetStrProp(&S, "FormName", "Letter");
  EXPECT_EQ(S.FormName, "Letter");

  auto* P = dynamic_cast<TQelPreviewSettings*>(GetObjectProp(&S, "PreviewSettings"));
  // The property hands out the setup's own object, not a copy. An assertion is used because P is
  // dereferenced below, and a failed cast would give null.
  ASSERT_EQ(P, S.PreviewSettings.get());
  const std::pair<const char*, Int64> Preview[] = {
      {"ModalPreview", mpDefault}, {"PreviewOwner", 2}, {"FormStyle", pfsDefault}, {"WindowState", wsMaximized},
      {"Zoom", az100}};
  for (const auto& [Name, Default] : Preview) EXPECT_EQ(GetOrdProp(P, Name), Default) << Name;
  SetOrdProp(P, "Zoom", azPage);
  EXPECT_EQ(P->Zoom, azPage);
}

// A printer whose unprintable left edge is a quarter of an inch.
class TQuarterInchSetup : public TQelPageSetup {
 public:
  void ReadFromPrinter() override {
    // The order matters: the real read comes first, as it could overwrite the planted edge, and
    // TakeFromPrinterSetup comes last so that it sees 0.25.
    PrinterSetup().ReadFromPrinter();
    PrinterSetup().UnprintableLeft = 0.25;
    TakeFromPrinterSetup();
  }
};

TEST_F(QelSetupTest, AdjustMarginRaisesMarginsToTheUnprintableEdge) {
  struct {
    bool Adjust;
    double Left, Want;
  } Cases[] = {{true, 0.2, 0.25}, {true, 0.3, 0.3}, {false, 0.2, 0.2}};
  for (const auto& C : Cases) {
    TQuarterInchSetup S;
    S.AdjustMargin = C.Adjust;
    // The margin is set before the read because the read does the adjusting. With the edge at
    // 0.25, a margin of 0.2 rises to 0.25, 0.3 stays, and with AdjustMargin off 0.2 stays as well.
    // The top margin keeps its 0.5 in each case.
    S.SetLeftMargin(C.Left);
    S.ReadFromPrinter();
    EXPECT_DOUBLE_EQ(S.LeftMargin(), C.Want) << C.Adjust << C.Left;
    EXPECT_DOUBLE_EQ(S.UnprintableLeft(), 0.25);
    EXPECT_DOUBLE_EQ(S.TopMargin(), 0.5);
  }
}

}  // namespace
