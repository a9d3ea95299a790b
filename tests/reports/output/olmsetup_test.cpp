// The printer setup of a page: its record, its changed flags, and the exchange with the printer's
// device mode.
#include <gtest/gtest.h>

#include "tests/reports/OlmFileBuilder.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/Printers.h"
#include "reports/output/OlmPSet.h"

using namespace olmtest;

namespace {

// Checks a page's printer setup in three exchanges: with its tagged stream record, with a
// fixed-size record, and with the printer's device mode. Two helpers move record bytes through a
// memory stream, and a third reads back the device mode that the current printer holds. The tests
// lean on the changed flags, which rise only when a setter or a tagged record brings a different
// value. Since applying a setup alters the shared printer, the fixture clears the printer cache
// and selects the default printer before each test.
class OlmSetupTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    SetSystemPrintersEnabled(false);
    ClearPrinterInfoCache();
    Printer()->SetPrinterIndex(-1);
    TOlmPrinterInfo::ResetPrinter();
  }
  void TearDown() override {
    ClearPrinterInfoCache();
    GuiTest::TearDown();
  }
};

// Copies the bytes out of the stream's memory, because the pointer dies with the local stream.
std::vector<Byte> Record(const TOlmPrinterSetup& S) {
  TMemoryStream M;
  S.WriteRecord(&M);
  const Byte* P = static_cast<const Byte*>(M.Memory());
  return std::vector<Byte>(P, P + M.Size());
}

// Puts the 32-bit body length in front, as ReadRecord expects, and rewinds so that reading starts
// at that length.
bool Read(TOlmPrinterSetup& S, const Bytes& Body) {
  TMemoryStream M;
  Bytes B;
  B.I32(static_cast<Integer>(Body.Size())).Raw(Body.B);
  M.WriteBuffer(B.B.data(), static_cast<Integer>(B.Size()));
  M.SetPosition(0);
  return S.ReadRecord(&M);
}

// GetPrinter fills the names and the device mode handle; the handle is then decoded together with
// the device name, so a test sees what ApplyToPrinter really left on the printer.
TDevMode CurrentDevMode() {
  char D[80], Dr[80], P[80];
  HGLOBAL H = nullptr;
  Printer()->GetPrinter(D, Dr, P, H);
  return ReadDevMode(H, D);
}

TEST_F(OlmSetupTest, FreshSetupAndItsRecord) {
  TOlmPrinterSetup S;
  EXPECT_EQ(S.Orientation(), 1);
  EXPECT_EQ(S.PaperSize(), 1);
  EXPECT_EQ(S.PaperLength(), 11.0);
  EXPECT_EQ(S.PaperWidth(), 8.5);
  EXPECT_EQ(S.Scale(), 100);
  EXPECT_EQ(S.Copies(), 1);
  EXPECT_EQ(S.DefaultSource(), 1);
  EXPECT_EQ(S.PrintQuality(), -4);
  EXPECT_EQ(S.Color(), 2);
  EXPECT_EQ(S.Duplex(), 1);
  EXPECT_EQ(S.YResolution(), 0);
  EXPECT_EQ(S.TTOption(), 2);
  EXPECT_TRUE(S.Collate());
  EXPECT_EQ(S.FormName(), "");
  EXPECT_FALSE(S.AnyChanged());
  EXPECT_EQ(Record(S), DefaultSetupRecord().B);

  // One copy is already the value, so no flag rises and the record keeps its default bytes.
  S.SetCopies(1);
  EXPECT_EQ(Record(S), DefaultSetupRecord().B);
  S.SetCopies(3);
  // Also the present value: the record expected below has no entry with tag 2 for the length.
  S.SetPaperLength(11.0);
  S.SetPaperWidth(8.27);
  S.SetFormName("A4");
  S.SetCollate(false);
  Bytes Want;
  // Each entry is a 16-bit tag and its value. The width is stored in tenths of a millimetre,
  // rounded: 8.27 * 254 = 2100.58 becomes 2101. Tags 0, 1, 6 and 9 appear though nothing set them
  // here. The body length is 16 for four short entries, 6 for the width, 4 for tag 9, 3 for the
  // one-byte collate and 6 for the name with its length.
  Want.I16(101).I32(16 + 6 + 4 + 3 + 6).I16(0).I16(1).I16(1).I16(1).I16(3).I32(2101).I16(5).I16(3).I16(6).I16(1)
      .I16(9).I16(1).I16(12).U8(0).I16(13).I16(2).Raw("A4");
  EXPECT_EQ(Record(S), Want.B);
}

TEST_F(OlmSetupTest, ReadingARecord) {
  TOlmPrinterSetup S;
  Bytes Body;
  // Length 2794 is 11.0 inches and one copy is the default, so neither raises a flag; scale 50
  // differs from 100 and does.
  Body.I16(2).I32(2794).I16(5).I16(1).I16(4).I16(50).I16(13).I16(3).Raw("Env");
  EXPECT_TRUE(Read(S, Body));
  EXPECT_EQ(S.PaperLength(), 11.0);
  EXPECT_FALSE(S.Changed(psPaperLength));  // same value: no flag
  EXPECT_FALSE(S.Changed(psCopies));
  EXPECT_TRUE(S.Changed(psScale));
  EXPECT_EQ(S.FormName(), "Env");

  // An unknown tag ends the record; the stream goes on after it.
  TOlmPrinterSetup U;
  Bytes Odd;
  // Tag 4 would set the scale to 9, but it stands behind the unknown tag 77 and must not be
  // applied.
  Odd.I16(77).I16(5).I16(4).I16(9);
  TMemoryStream M;
  Bytes All;
  All.I32(static_cast<Integer>(Odd.Size())).Raw(Odd.B).I16(6);
  M.WriteBuffer(All.B.data(), static_cast<Integer>(All.Size()));
  M.SetPosition(0);
  EXPECT_TRUE(U.ReadRecord(&M));
  EXPECT_EQ(U.Scale(), 100);
  // The length prefix decides where reading resumes: 4 + 8 = 12, just before the trailing 16-bit
  // value.
  EXPECT_EQ(M.Position(), 4 + Odd.Size());

  // A length of zero or less makes ReadRecord return false after consuming only the four length
  // bytes; the scale entry behind them stays unread.
  for (Integer L : {0, -1}) {
    TOlmPrinterSetup Z;
    TMemoryStream N;
    Bytes B;
    B.I32(L).I16(4).I16(50);
    N.WriteBuffer(B.B.data(), static_cast<Integer>(B.Size()));
    N.SetPosition(0);
    EXPECT_FALSE(Z.ReadRecord(&N));
    EXPECT_EQ(N.Position(), 4);
    EXPECT_FALSE(Z.AnyChanged());
  }
}

TEST_F(OlmSetupTest, FixedRecordSetsEverythingAndKeepsTheFormName) {
  TOlmPrinterSetup S;
  S.SetFormName("Keep");
  // Drops the flag raised by SetFormName, so a flag seen later can only come from the fixed
  // record.
  S.ClearChanged();
  const Bytes F = FixedSetup(true);
  S.AssignFixedRecord(F.B.data());
  EXPECT_EQ(S.Orientation(), 2);
  EXPECT_EQ(S.PaperSize(), 9);
  EXPECT_EQ(S.PaperLength(), 11.69);
  EXPECT_EQ(S.Copies(), 3);
  EXPECT_FALSE(S.Collate());
  EXPECT_EQ(S.FormName(), "Keep");
  // The form name's flag rises too, although the fixed record leaves the name itself alone.
  for (Integer I = 0; I <= psFormName; ++I) EXPECT_TRUE(S.Changed(I)) << I;
  Byte Back[TOlmPrinterSetup::FixedRecordSize];
  S.WriteFixedRecord(Back);
  EXPECT_EQ(std::vector<Byte>(Back, Back + 37), F.B);
}

// Scale counts for full equality but not for the page format, while the number of copies counts
// for both.
TEST_F(OlmSetupTest, ComparingSetups) {
  TOlmPrinterSetup A, B;
  EXPECT_TRUE(A.SameAs(B));
  B.SetScale(90);
  EXPECT_FALSE(A.SameAs(B));
  EXPECT_TRUE(A.SamePageFormat(B));
  B.SetCopies(2);
  EXPECT_FALSE(A.SamePageFormat(B));
}

TEST_F(OlmSetupTest, LoadFromSettingsFallsBackToLetter) {
  // Sizes are in tenths of a millimetre, 254 to the inch. If either side is zero, both fall back:
  // a width of 2100 with length 0 still gives 11.0 by 8.5.
  struct {
    Integer Length, Width;
    double WantLength, WantWidth;
  } Cases[] = {{2970, 2100, 2970 / 254.0, 2100 / 254.0}, {0, 2100, 11.0, 8.5}, {2970, 0, 11.0, 8.5}};
  for (auto C : Cases) {
    TOlmPrinterSetup S;
    S.Settings.SetValue(psPaperLength, C.Length);
    S.Settings.SetValue(psPaperWidth, C.Width);
    S.LoadFromSettings();
    EXPECT_EQ(S.PaperLength(), C.WantLength);
    EXPECT_EQ(S.PaperWidth(), C.WantWidth);
  }
  EXPECT_EQ(InchesToTenthsMm(11.0), 2794);
}

TEST_F(OlmSetupTest, ContainsAllWords) {
  // Words match regardless of case and as parts of longer words, so "env" finds "Envelope". A
  // leading or doubled blank makes the match fail, a trailing one does not, and an empty word list
  // matches nothing.
  struct {
    const char* Words;
    const char* Text;
    bool Want;
  } Cases[] = {{"A4", "A4 210 x 297 mm", true}, {"env 10", "Envelope #10", true}, {"A4 x", "A5", false},
               {" A4", "A4", false},          {"A4  mm", "A4 mm", false},        {"A4 ", "A4", true},
               {"", "A4", false}};
  for (auto C : Cases) EXPECT_EQ(TOlmPrinterInfo::ContainsAllWords(C.Words, C.Text), C.Want) << C.Words;
}

TEST_F(OlmSetupTest, ApplyingToThePrinter) {
  // Landscape: the settings read the paper's width into the length slot.
  TOlmPrinterSetup L;
  L.SetOrientation(2);
  L.ApplyToPrinter();
  EXPECT_EQ(CurrentDevMode().dmOrientation, 2);
  EXPECT_EQ(L.Settings.GetValue(psPaperLength), 2159);
  EXPECT_EQ(L.Settings.GetValue(psPaperWidth), 2794);
  // Applying also loads the settings back into the setup, so its own length is now 8.5 inches
  // instead of 11.
  EXPECT_EQ(L.PaperLength(), 2159 / 254.0);

  // A paper found by the words of its standard name.
  TOlmPrinterInfo Info;
  const TOlmPaper* A4 = Info.FindPaperByWords(StandardPaperName(9));
  ASSERT_NE(A4, nullptr);
  EXPECT_EQ(A4->Number, 9);
  TOlmPrinterSetup P;
  P.SetPaperSize(9);
  P.ApplyToPrinter();
  EXPECT_EQ(CurrentDevMode().dmPaperSize, 9);

  // Print quality: a dots-per-inch value is never written, -3 is.
  TOlmPrinterSetup Q;
  Q.SetPrintQuality(600);
  Q.ApplyToPrinter();
  EXPECT_EQ(CurrentDevMode().dmPrintQuality, -4);
  TOlmPrinterSetup R;
  R.SetPrintQuality(-3);
  R.ApplyToPrinter();
  EXPECT_EQ(CurrentDevMode().dmPrintQuality, -3);
}

}  // namespace
