// The page file: golden bytes of the writer, old versions, and the robust reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/reports/OlmFileBuilder.h"
#include "framework/gui/Forms.h"
#include "framework/os/Files.h"
#include "reports/output/OlmFile.h"
#include "support/TestFolder.h"

using namespace olmtest;

namespace {

// Checks the page file in three ways: a recorded page must save to exactly the bytes laid out by
// hand, files of older versions must load to a known dump and survive a resave, and damaged files
// must be refused with the reason and the byte position. The expected files are built with the
// helpers of `olmtest`, so the writer is never compared with its own output. Byte vectors are the
// common currency: `SaveBytes` and `LoadBytes` carry them through a memory stream, while the disk
// helpers serve the tests about saving to a file. Recordings run from `BeginDoc` to `EndDoc`, and
// a save works only after the latter.
std::vector<Byte> StreamBytes(TMemoryStream& M) {
  const Byte* P = static_cast<const Byte*>(M.Memory());
  return std::vector<Byte>(P, P + M.Size());
}

// The empty braces make the end-of-stream iterator. A file that cannot be opened gives an empty
// vector, so a missing file shows up as a failed comparison and not as an exception.
std::vector<Byte> ReadFileBytes(const std::string& Name) {
  std::ifstream F(Name, std::ios::binary);
  return std::vector<Byte>(std::istreambuf_iterator<char>(F), {});
}

// An existing file is truncated first. The stream's destructor flushes and closes it, so the bytes
// are on disk when the function returns.
void WriteFileBytes(const std::string& Name, const std::vector<Byte>& B) {
  std::ofstream F(Name, std::ios::binary);
  F.write(reinterpret_cast<const char*>(B.data()), static_cast<std::streamsize>(B.size()));
}

// Errors of the load pass through to the caller; `LoadError` depends on that.
void LoadBytes(TOlmOlmFile& F, const std::vector<Byte>& B) {
  TMemoryStream M;
  // `data()` of an empty vector may be null, so nothing is written then. The cut at 0 bytes in
  // `EveryCutOfTheGoldenFileIsDamage` comes this way.
  if (!B.empty()) M.WriteBuffer(B.data(), static_cast<Integer>(B.size()));
  // Writing leaves the position behind the last byte; the load has to start at the first.
  M.SetPosition(0);
  F.LoadFromStream(&M);
}

std::vector<Byte> SaveBytes(TOlmOlmFile& F) {
  TMemoryStream M;
  F.SaveToStream(&M);
  return StreamBytes(M);
}

// The report's objects: Arial 10 black, a solid black pen of width 1, a solid white brush.
struct Objects {
  TFont Font;
  TPen Pen;
  TBrush Brush;
  // Only the font is set up here. Pen and brush keep their class defaults, and `GoldenOnePage`
  // spells those out as its pen and brush entries, so a changed default breaks the golden
  // comparison.
  Objects() {
    Font.SetName("Arial");
    Font.SetSize(10);
    Font.SetColor(clBlack);
  }
};

// One page: font, pen, brush selected, one text.
void RecordOnePage(TOlmOlmFile& F, Objects& O) {
  // The order of the three selections decides the object numbers: font 0, pen 1, brush 2.
  // `GoldenOnePage` lists its entries and select records in the same order, so change both
  // together.
  F.BeginDoc();
  F.SetFont(&O.Font, O.Font.LogFont());
  F.SetPen(&O.Pen);
  F.SetBrush(&O.Brush);
  F.TextOut(10, 20, "Hi");
  F.EndDoc();
}

// Builds by hand the file that `RecordOnePage` must produce. Only the style fields are taken from
// the font; the colour 0, the size 10 and the face Arial are written as constants, so the function
// fits no other font than the one in `Objects`.
std::vector<Byte> GoldenOnePage(const std::string& Description, const TFont& Font) {
  const TLogFont Lf = Font.LogFont();
  Bytes FontE;
  // The entry takes 52 bytes: 20 up to the pitch, then a face field of fixed length 32, which is 5
  // letters and 27 zeros. `DamageTable` counts on this size.
  FontE.I16(1).I32(0).I16(10).U8(Lf.lfItalic).U8(Lf.lfUnderline).U8(Lf.lfStrikeOut).I16(Lf.lfEscapement)
      .I16(Lf.lfWeight).U8(Lf.lfCharSet).U8(Lf.lfOutPrecision).U8(Lf.lfClipPrecision).U8(Lf.lfQuality)
      .U8(Lf.lfPitchAndFamily).Raw("Arial").Zeros(27);
  Bytes Records = DefaultSetupRecord();
  // After the setup come page start (5), three selects (4) of objects 0 to 2, the text (21) at 10,
  // 20 with a 32-bit length, and page end (6).
  Records.I16(5).I16(4).I16(0).I16(4).I16(1).I16(4).I16(2).I16(21).I16(10).I16(20).Str("Hi", true).I16(6);
  // The setup record stands in the file twice, once in the header part and once as the first
  // record of the page. The single page offset 0 counts from the start of the records, not from
  // the start of the file.
  return File(4.0f, Description, DefaultSetupRecord(), {}, {0},
              {FontE, PenEntry(0, 0, 1, 4), BrushEntry(0xFFFFFF, 0)}, Records);
}

class OlmFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitApplication();
    Dir = testsupport::MakeTestFolder("olmfile");
  }
  // Runs also when an `ASSERT` has ended the test early, so the folder does not stay behind.
  void TearDown() override { testsupport::RemoveTestFolder(Dir); }
  std::string Dir;
};

TEST_F(OlmFileTest, OnePageFileMatchesTheFormatByteForByte) {
  Objects O;
  TOlmOlmFile F;
  F.Description = "Staff list";
  RecordOnePage(F, O);
  const std::vector<Byte> Want = GoldenOnePage("Staff list", O.Font);
  const std::vector<Byte> Got = SaveBytes(F);
  EXPECT_EQ(Got, Want);
  // The offset at byte 11 is where the first setup record (101) stands.
  const Integer RecordsAt = static_cast<Integer>(Got[11] | Got[12] << 8 | Got[13] << 16 | Got[14] << 24);
  // An assertion that ends the test, because the two lines below index the vector at this offset.
  // Codes are stored low byte first, so 101 appears as the bytes 101 and 0.
  ASSERT_LT(static_cast<size_t>(RecordsAt + 1), Got.size());
  EXPECT_EQ(Got[RecordsAt], 101);
  EXPECT_EQ(Got[RecordsAt + 1], 0);

  // The same bytes when the recording saves itself at its end.
  TOlmOlmFile G;
  G.Description = "Staff list";
  // Has to be set before the recording, since `EndDoc` inside `RecordOnePage` is what triggers the
  // save.
  G.SaveOnEndDoc = true;
  G.FileName = Dir + "/staff.olm";
  RecordOnePage(G, O);
  EXPECT_EQ(ReadFileBytes(G.FileName), Want);
}

TEST_F(OlmFileTest, LongDescriptionIsCutWithTheCountsIntact) {
  Objects O;
  TOlmOlmFile F;
  F.Description = std::string(150, 'D');
  RecordOnePage(F, O);
  const std::vector<Byte> Got = SaveBytes(F);
  // 150 letters are cut to 100. The text stored and the length stored with it must agree, or the
  // fields behind the description would be read from the wrong place; the page and object counts
  // of the reloaded file check this.
  EXPECT_EQ(Got, GoldenOnePage(std::string(100, 'D'), O.Font));
  TOlmOlmFile Back;
  LoadBytes(Back, Got);
  EXPECT_EQ(Back.Description, std::string(100, 'D'));
  EXPECT_EQ(Back.PageCount(), 1);
  EXPECT_EQ(Back.Objects.size(), 3u);
}

TEST_F(OlmFileTest, EqualFontsShareAnEntryAndFaceCaseMakesANewOne) {
  Objects O;
  TOlmOlmFile F;
  F.BeginDoc();
  F.SetFont(&O.Font, O.Font.LogFont());
  F.SetFont(&O.Font, O.Font.LogFont());
  TFont Upper;
  Upper.Assign(&O.Font);
  Upper.SetName("ARIAL");
  // The face differs only in letter case, yet it must become object 1. Going back to the first
  // font finds object 0 again, so four calls leave two entries.
  F.SetFont(&Upper, Upper.LogFont());
  F.SetFont(&O.Font, O.Font.LogFont());
  F.EndDoc();
  ASSERT_EQ(F.Objects.size(), 2u);
  const std::string D = F.Dump();
  // Sharing an entry does not drop the record: each call writes its own select, even when the same
  // object is already selected.
  EXPECT_NE(D.find("4 select object=0\n  4 select object=0\n  4 select object=1\n  4 select object=0\n"),
            std::string::npos)
      << D;
}

TEST_F(OlmFileTest, SavingWhileRecordingLeavesTheTargetUntouched) {
  const std::string Target = Dir + "/keep.olm";
  WriteFileBytes(Target, {1, 2, 3});
  TOlmOlmFile F;
  F.BeginDoc();
  F.TextOut(1, 1, "x");
  // A save during recording does nothing and raises nothing: the file keeps its three bytes and
  // the stream stays empty.
  F.SaveToFile(Target);
  TMemoryStream M;
  F.SaveToStream(&M);
  EXPECT_EQ(M.Size(), 0);
  F.EndDoc();
  // Checked after `EndDoc` to show that the earlier save was dropped and not merely put off. The
  // next save, with the recording closed, does replace the file.
  EXPECT_EQ(ReadFileBytes(Target), (std::vector<Byte>{1, 2, 3}));
  F.SaveToFile(Target);
  TOlmOlmFile Back;
  Back.LoadFromFile(Target);
  EXPECT_EQ(Back.PageCount(), 1);
}

// A co-worker who may write the folder plants a link at the name a save beside the target could
// take (".new") and at the target itself, to a private file of whoever saves: the save puts the
// page file in place of the target's link and never writes through a link.
TEST_F(OlmFileTest, ASaveNeverWritesThroughALinkPlantedBesideOrAtTheTarget) {
  const std::string Private = Dir + "/private.txt";
  WriteFileBytes(Private, {'m', 'i', 'n', 'e'});
  const std::string Target = Dir + "/pages.olm";
  // The first argument is what the link points to, the second is the link itself.
  std::filesystem::create_symlink(Private, Target + ".new");
  std::filesystem::create_symlink(Private, Target);
  Objects O;
  TOlmOlmFile F;
  RecordOnePage(F, O);
  F.SaveToFile(Target);
  EXPECT_EQ(ReadFileBytes(Private), (std::vector<Byte>{'m', 'i', 'n', 'e'}));
  EXPECT_FALSE(std::filesystem::is_symlink(Target));
  EXPECT_TRUE(std::filesystem::is_symlink(Target + ".new"));
  TOlmOlmFile Back;
  Back.LoadFromFile(Target);
  EXPECT_EQ(Back.PageCount(), 1);
  // Nothing of the save's own is left beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), std::filesystem::directory_iterator()), 3);
}

TEST_F(OlmFileTest, WrongFormatMarkLoadsEmptyWithoutError) {
  Objects O;
  TOlmOlmFile F;
  RecordOnePage(F, O);
  std::vector<Byte> B = SaveBytes(F);
  // Flipping all bits changes the byte whatever its value. A wrong mark means "not a page file"
  // and loads as empty, whereas a file with the right mark and broken contents raises
  // `EOlmFileError`.
  B[3] ^= 0xFF;
  TOlmOlmFile Back;
  EXPECT_NO_THROW(LoadBytes(Back, B));
  EXPECT_EQ(Back.PageCount(), 0);
  EXPECT_EQ(Back.Stream, nullptr);
}

// ---- Versions -----------------------------------------------------------------------------------------

struct VersionCase {
  const char* Name;
  float Version;
  std::vector<Byte> Bytes;
  // The dump expected after loading, and again after saving and reloading. It names the version,
  // so a resave has to keep the version of the file it loaded.
  const char* Dump;
};

// The current version must stay the last entry, because `CurrentVersionResavesItsPartsByteForByte`
// takes `back()`. Throughout the older cases a page's record 100 holds the 37-byte block; only the
// block in the header is shorter in 1.0 and 2.0.
std::vector<VersionCase> VersionCases() {
  std::vector<VersionCase> Cases;
  // 1.0: 36-byte header setup (collate taken as on), i16 strings, record 37 without rectangle B.
  {
    Bytes R;
    // The two ones show up in the dump as orientation 1 and one copy; the header's block, built
    // without them, gives 2 and 3.
    R.I16(100).Raw(FixedSetup(true, 1, 1).B).I16(5).I16(4).I16(0).I16(21).I16(5).I16(6).Str("Old", false);
    // Without a second rectangle in the file, the reader uses the first for both, so the dump
    // repeats (1,2,300,20) as `b`.
    R.I16(37).Rect(1, 2, 300, 20).I16(3).I16(4).Str("a b", false).U8(0).I16(6);
    Cases.push_back({"v1_0", 1.0f, File(1.0f, "one", FixedSetup(false), {}, {0}, {PenEntry(255, 0, 2, 4)}, R),
                     "OLM version 1.00 description \"one\" pages 1 objects 1 ppi 96x96\n"
                     "setup L=59 0:2 1:9 2:2969 3:2101 4:100 5:3 6:1 7:-4 8:2 9:1 10:0 11:2 12:1 13:\"\"\n"
                     "userdata 0:\n"
                     "object 0 pen color=255 style=0 width=2 mode=4\n"
                     "page 1 @0\n"
                     "  100 oldsetup setup=orientation=1 paper=9 length=11.69 width=8.27 scale=100 copies=1 bin=1 quality=-4 color=2 duplex=1 yres=0 tt=2 collate=0\n"
                     "  5 pagestart\n"
                     "  4 select object=0\n"
                     "  21 text x=5 y=6 text=\"Old\"\n"
                     "  37 textline a=(1,2,300,20) x=3 y=4 text=\"a b\" nojustify=0 b=(1,2,300,20)\n"
                     "  6 pageend\n"});
  }
  // 2.0: still a 36-byte setup, now rectangle B in record 37.
  {
    Bytes R;
    // Here the second rectangle differs from the first, which proves that it is read from the file
    // and not copied.
    R.I16(100).Raw(FixedSetup(true).B).I16(5).I16(37).Rect(1, 2, 300, 20).I16(3).I16(4).Str("x", false).U8(1)
        .Rect(0, 0, 400, 30).I16(6);
    Cases.push_back({"v2_0", 2.0f, File(2.0f, "two", FixedSetup(false), {}, {0}, {}, R),
                     "OLM version 2.00 description \"two\" pages 1 objects 0 ppi 96x96\n"
                     "setup L=59 0:2 1:9 2:2969 3:2101 4:100 5:3 6:1 7:-4 8:2 9:1 10:0 11:2 12:1 13:\"\"\n"
                     "userdata 0:\n"
                     "page 1 @0\n"
                     "  100 oldsetup setup=orientation=2 paper=9 length=11.69 width=8.27 scale=100 copies=3 bin=1 quality=-4 color=2 duplex=1 yres=0 tt=2 collate=0\n"
                     "  5 pagestart\n"
                     "  37 textline a=(1,2,300,20) x=3 y=4 text=\"x\" nojustify=1 b=(0,0,400,30)\n"
                     "  6 pageend\n"});
  }
  // 3.5: 37-byte setup block, i16 strings, two pages.
  {
    Bytes R;
    R.I16(100).Raw(FixedSetup(true).B).I16(5).I16(21).I16(1).I16(2).Str("p1", false).I16(6);
    // The second page's offset is the size of the records so far: 2 + 37 for the setup, 2 for page
    // start, 6 + 4 for the text, 2 for page end, 53 in all. The dump shows it as `@53`.
    const Integer Second = static_cast<Integer>(R.Size());
    R.I16(100).Raw(FixedSetup(true).B).I16(5).I16(27).Rect(0, 0, 50, 10).I16(1).I16(2).Str("p2", false).I16(6);
    Cases.push_back({"v3_5", 3.5f, File(3.5f, "three", FixedSetup(true), {}, {0, Second}, {BrushEntry(0, 1)}, R),
                     "OLM version 3.50 description \"three\" pages 2 objects 1 ppi 96x96\n"
                     "setup L=59 0:2 1:9 2:2969 3:2101 4:100 5:3 6:1 7:-4 8:2 9:1 10:0 11:2 12:0 13:\"\"\n"
                     "userdata 0:\n"
                     "object 0 brush color=0 style=1\n"
                     "page 1 @0\n"
                     "  100 oldsetup setup=orientation=2 paper=9 length=11.69 width=8.27 scale=100 copies=3 bin=1 quality=-4 color=2 duplex=1 yres=0 tt=2 collate=0\n"
                     "  5 pagestart\n"
                     "  21 text x=1 y=2 text=\"p1\"\n"
                     "  6 pageend\n"
                     "page 2 @53\n"
                     "  100 oldsetup setup=orientation=2 paper=9 length=11.69 width=8.27 scale=100 copies=3 bin=1 quality=-4 color=2 duplex=1 yres=0 tt=2 collate=0\n"
                     "  5 pagestart\n"
                     "  27 textrect rect=(0,0,50,10) x=1 y=2 text=\"p2\"\n"
                     "  6 pageend\n"});
  }
  // 4.0: user data, tagged setup with copies, i32 strings, a font.
  {
    Bytes Setup;
    // The length 20 counts only what follows it: five pairs of tag and value, each number two
    // bytes. The dump lists them as 0:1 1:1 5:2 6:1 9:1.
    Setup.I16(101).I32(20).I16(0).I16(1).I16(1).I16(1).I16(5).I16(2).I16(6).I16(1).I16(9).I16(1);
    Bytes R = Setup;
    R.I16(5).I16(4).I16(0).I16(21).I16(7).I16(8).Str("new", true).I16(6);
    Cases.push_back({"v4_0", 4.0f,
                     File(4.0f, "four", Setup, {9, 8, 7}, {0}, {FontEntry(0, 12, 700, "Arial")}, R),
                     "OLM version 4.00 description \"four\" pages 1 objects 1 ppi 96x96\n"
                     "setup L=20 0:1 1:1 5:2 6:1 9:1\n"
                     "userdata 3:090807\n"
                     "object 0 font color=0 size=12 italic=0 underline=0 strikeout=0 escapement=0 weight=700 charset=1 out=0 clip=0 quality=0 pitch=0 face=\"Arial\"\n"
                     "page 1 @0\n"
                     "  101 setup setup=L=20 0:1 1:1 5:2 6:1 9:1\n"
                     "  5 pagestart\n"
                     "  4 select object=0\n"
                     "  21 text x=7 y=8 text=\"new\"\n"
                     "  6 pageend\n"});
  }
  return Cases;
}

TEST_F(OlmFileTest, OlderVersionsLoadDumpAndSurviveResaving) {
  for (const VersionCase& C : VersionCases()) {
    SCOPED_TRACE(C.Name);
    TOlmOlmFile F;
    LoadBytes(F, C.Bytes);
    EXPECT_EQ(F.Dump(), C.Dump);
    const std::vector<Byte> Saved = SaveBytes(F);
    TOlmOlmFile Again;
    LoadBytes(Again, Saved);
    // Older versions are compared by dump only; identical bytes after a resave are asked of the
    // current version alone.
    EXPECT_EQ(Again.Dump(), C.Dump);
  }
}

TEST_F(OlmFileTest, CurrentVersionResavesItsPartsByteForByte) {
  // Taken as a copy, since the vector returned by `VersionCases` is gone at the end of this
  // statement and a reference would dangle.
  const VersionCase C = VersionCases().back();
  TOlmOlmFile F;
  LoadBytes(F, C.Bytes);
  EXPECT_EQ(SaveBytes(F), C.Bytes);
}

// ---- Robust reader -------------------------------------------------------------------------------------------

std::string LoadError(const std::vector<Byte>& B) {
  TOlmOlmFile F;
  try {
    LoadBytes(F, B);
  } catch (const EOlmFileError& E) {
    EXPECT_EQ(F.PageCount(), 0);
    return E.Message;
  }
  return "";
}

TEST_F(OlmFileTest, EveryCutOfTheGoldenFileIsDamage) {
  Objects O;
  const std::vector<Byte> Golden = GoldenOnePage("cut", O.Font);
  for (size_t N = 0; N < Golden.size(); ++N) {
    std::vector<Byte> Cut(Golden.begin(), Golden.begin() + static_cast<std::ptrdiff_t>(N));
    const std::string E = LoadError(Cut);
    // `rfind` from position 0 tests for a prefix. A cut that loaded without complaint would give
    // an empty text and fail here as well.
    EXPECT_EQ(E.rfind("The page file is damaged (", 0), 0u) << "cut at " << N << ": " << E;
  }
  // The uncut file loads, so the failures above come from the cuts and not from the golden bytes.
  EXPECT_EQ(LoadError(Golden), "");
}

TEST_F(OlmFileTest, DamageTable) {
  Objects O;
  const std::vector<Byte> Golden = GoldenOnePage("damage", O.Font);
  // Positions in the golden file: the header's setup at 126 takes 22 bytes, the user data length 4
  // and the one page offset 4, so the objects start at 156. The description has a fixed field, so
  // its text does not move them.
  const size_t Setup = 126, Objects0 = Setup + 22 + 4 + 4;
  // Font, pen and brush entries of 52, 10 and 7 bytes put the records at 225.
  const size_t Records = Objects0 + 52 + 10 + 7;
  // Setup, page start and three selects of 4 bytes put the text record at 261. Its string length
  // lies 6 bytes further, behind the code, x and y.
  const size_t Text = Records + 22 + 2 + 12;  // the text record's code
  struct Case {
    const char* Name;
    std::function<void(std::vector<Byte>&)> Damage;
    std::string Message;
  };
  // Overwrites four bytes, lowest first, as the format stores them; 0xFFFFFFFF therefore reads
  // back as -1.
  auto Put32 = [](std::vector<Byte>& B, size_t At, Cardinal V) {
    for (int I = 0; I < 4; ++I) B[At + I] = static_cast<Byte>(V >> (8 * I));
  };
  // The position reported is not always that of the changed byte. The object number 99 goes to
  // byte 251, but the error names 249, where the select record begins. With the page end
  // overwritten, reading runs on and the error names the end of the file. Sizes near 2^31 make
  // sure that a length is checked without overflowing when it is added to a position.
  const std::vector<Case> Cases = {
      {"object kind 7", [&](std::vector<Byte>& B) { B[Objects0] = 7; },
       "unknown object kind 7 at byte " + std::to_string(Objects0)},
      {"code 22", [&](std::vector<Byte>& B) { B[Text] = 22; },
       "unknown record code 22 at byte " + std::to_string(Text)},
      {"code 36", [&](std::vector<Byte>& B) { B[Text] = 36; },
       "unknown record code 36 at byte " + std::to_string(Text)},
      {"string length 2^31-1", [&](std::vector<Byte>& B) { Put32(B, Text + 6, 0x7FFFFFFF); },
       "text runs past the end at byte " + std::to_string(Text + 6)},
      {"negative string length", [&](std::vector<Byte>& B) { Put32(B, Text + 6, 0xFFFFFFFF); },
       "text runs past the end at byte " + std::to_string(Text + 6)},
      {"page offset past the end", [&](std::vector<Byte>& B) { Put32(B, Setup + 22 + 4, 100000); },
       "page offset out of range at byte " + std::to_string(Setup + 26)},
      {"select of object 99", [&](std::vector<Byte>& B) { B[Records + 26] = 99; },
       "select of a missing object 99 at byte " + std::to_string(Records + 24)},
      {"setup L -1", [&](std::vector<Byte>& B) { Put32(B, Setup + 2, 0xFFFFFFFF); },
       "setup record length out of range at byte " + std::to_string(Setup + 2)},
      {"setup L 10^9", [&](std::vector<Byte>& B) { Put32(B, Setup + 2, 1000000000); },
       "setup record length out of range at byte " + std::to_string(Setup + 2)},
      {"page setup L 10^9", [&](std::vector<Byte>& B) { Put32(B, Records + 2, 1000000000); },
       "setup record length out of range at byte " + std::to_string(Records + 2)},
      {"user data past the end", [&](std::vector<Byte>& B) { Put32(B, Setup + 22, 1000000); },
       "user data runs past the end at byte " + std::to_string(Setup + 22)},
      {"page count negative", [&](std::vector<Byte>& B) { Put32(B, 116, 0xFFFFFFFF); }, "page count out of range at byte 116"},
      {"no page start", [&](std::vector<Byte>& B) { B[Records + 22] = 6; },
       "page start missing at byte " + std::to_string(Records + 22)},
      {"page without setup", [&](std::vector<Byte>& B) { B[Records] = 5; },
       "page does not begin with a setup record at byte " + std::to_string(Records)},
      {"no page end", [&](std::vector<Byte>& B) { B[B.size() - 2] = 5; },
       "page end missing at byte " + std::to_string(Golden.size())},
  };
  for (const Case& C : Cases) {
    // Each case damages a fresh copy, so the changes do not add up.
    std::vector<Byte> B = Golden;
    C.Damage(B);
    EXPECT_EQ(LoadError(B), "The page file is damaged (" + C.Message + ").") << C.Name;
  }
}

TEST_F(OlmFileTest, GetPageSetupClampsThePage) {
  TOlmOlmFile F;
  F.BeginDoc();
  // A changed setup applies from the next page on: page 1 keeps one copy, page 2 gets 2 and page 3
  // gets 3.
  F.PrinterSetup.SetCopies(2);
  F.NewPage();
  F.PrinterSetup.SetCopies(3);
  F.NewPage();
  TOlmPrinterSetup S;
  // While recording the open last page is not read.
  EXPECT_TRUE(F.GetPageSetup(S, 99));
  // Page 3 is still open, so asking for 99 ends at page 2 with its 2 copies.
  EXPECT_EQ(S.Copies(), 2);
  F.EndDoc();
  // With the recording closed, page 3 counts too: 0 is raised to page 1 and 99 lowered to page 3.
  struct {
    Integer Page, Copies;
  } Cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {99, 3}};
  for (auto C : Cases) {
    TOlmPrinterSetup P;
    EXPECT_TRUE(F.GetPageSetup(P, C.Page));
    EXPECT_EQ(P.Copies(), C.Copies) << C.Page;
  }
  TOlmOlmFile Empty;
  TOlmPrinterSetup E;
  // Without pages there is nothing to clamp to, and the call answers false.
  EXPECT_FALSE(Empty.GetPageSetup(E, 1));
}

}  // namespace
