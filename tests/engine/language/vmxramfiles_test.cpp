/*
 * Exercises two ways of treating memory as a file: separate byte buffers with counted strings and
 * line cutting, and a single RAM text held in globals. Errors are global as well, so BufferError
 * and RamError are read right after the call concerned. The RAM text outlives a test, so the tests
 * put their own content there before relying on it. From there it travels to line lists, disk
 * files and standard output, and named texts can take its place.
 */
#include "engine/language/VmxRamFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/os/Files.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestFolder.h"

namespace {

// Each test writes its files into a folder of its own, removed after it.
using BufferNextLineTest = testsupport::FolderTest;
using FileBufferTest = testsupport::FolderTest;
using RamTextTest = testsupport::FolderTest;


// Copies RamLength bytes straight from the buffer, so checking the text moves neither the cursor
// nor the mode.
std::string RamText() { return std::string(reinterpret_cast<const char*>(RamBuffer), RamLength); }

// RamRewrite comes first because RamWriteStr adds to what is already there. The cursor is left
// behind the text, so a test that reads calls RamReset first.
void SetRamText(const std::string& S) {
  RamRewrite();
  RamWriteStr(S);
}

// ---- Byte stream ---------------------------------------------------------------------------------

TEST_F(FileBufferTest, WritesAndReadsCountedStringsAndRefusesToRunPastTheEnd) {
  TFileBuffer B;
  CreateFileBuffer(B, 16);
  BufferWriteStr(B, "hello");
  EXPECT_EQ(BufferError, 0);
  // Four length bytes and five characters make 9 of the 16 bytes.
  EXPECT_EQ(B.Done, 9);
  BufferWriteStr(B, "too long!");  // 4 + 9 bytes do not fit in the 7 left
  EXPECT_EQ(BufferError, 2);
  EXPECT_EQ(B.Done, 9);

  // Rewinds by hand: Cursor and Done describe the same place and must move together, and
  // BufferError still holds the 2 of the refused write.
  B.Cursor = B.Data;
  B.Done = 0;
  BufferError = 0;
  std::string S;
  BufferReadStr(B, S);
  EXPECT_EQ(S, "hello");
  // A damaged length (here the zero bytes after the text, then a huge one) copies nothing.
  const Byte Huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
  // Read low byte first, this is 0x7FFFFFFF, the largest signed 32-bit number, so adding it to the
  // bytes already read would overflow.
  std::memcpy(B.Cursor, Huge, 4);
  S = "keep";
  BufferReadStr(B, S);
  EXPECT_EQ(BufferError, 2);
  EXPECT_EQ(S, "keep");
  CloseFileBuffer(B);
  EXPECT_FALSE(B.IsOpen);
  EXPECT_EQ(B.Data, nullptr);
}

TEST_F(FileBufferTest, SaveNameReceivesTheWrittenBytesOnClose) {
  const std::string Name = File("saved.bin");
  TFileBuffer B;
  CreateFileBuffer(B, 100, Name);
  BufferWrite(B, "abc", 3);
  // The file must hold the 3 bytes written, not the 100 reserved.
  CloseFileBuffer(B);
  EXPECT_EQ(BufferError, 0);
  EXPECT_EQ(ReadFileText(Name), "abc");
}

TEST_F(FileBufferTest, OpenReadsSmallFilesWholeAndRefusesLargeOnes) {
  const std::string Name = File("buf.txt");
  WriteFileText(Name, "x y");
  TFileBuffer B;
  OpenFileBuffer(B, Name);
  EXPECT_EQ(BufferError, 0);
  EXPECT_TRUE(B.IsOpen);
  EXPECT_EQ(B.Size, 3);
  CloseFileBuffer(B);

  // A file of exactly the limit is already refused.
  WriteFileText(Name, std::string(FileBufferLimit, 'x'));
  OpenFileBuffer(B, Name);
  EXPECT_EQ(BufferError, 1);
  EXPECT_FALSE(B.IsOpen);
  OpenFileBuffer(B, File("none.txt"));
  EXPECT_EQ(BufferError, 2);  // file not found
}

TEST_F(BufferNextLineTest, CutsWrapsAndEndsLinesAsTheWidthSays) {
  struct Case {
    const char* Name;
    std::string Text;
    int Width;
    // The number tells how the line ended: 0 at a line end or the end of the text, 1 wrapped at a
    // blank, which is dropped, 2 cut inside a word. A width of 10 leaves room for 9 characters, so
    // twelve letters become 9 and 3.
    std::vector<std::pair<std::string, int>> Expected;
  } Cases[] = {
      {"twelve letters width 10", std::string(12, 'a'), 10, {{std::string(9, 'a'), 2}, {"aaa", 0}}},
      {"wrap at blank", "abcd efghijk", 10, {{"abcd", 1}, {"efghijk", 0}}},
      {"CR LF", "ab\r\ncd", 10, {{"ab", 0}, {"cd", 0}}},
      {"long line at 256", std::string(300, 'z'), 256, {{std::string(255, 'z'), 2}, {std::string(45, 'z'), 0}}},
  };
  for (const Case& C : Cases) {
    const std::string Name = File("nl.txt");
    WriteFileText(Name, C.Text);
    TFileBuffer B;
    OpenFileBuffer(B, Name);
    std::vector<std::pair<std::string, int>> Got;
    std::string Line;
    while (!BufferEof(B)) {
      Byte K = BufferNextLine(B, Line, C.Width);
      Got.emplace_back(Line, K);
    }
    CloseFileBuffer(B);
    EXPECT_EQ(Got, C.Expected) << C.Name;
  }
}

// ---- RAM text ------------------------------------------------------------------------------------

TEST_F(RamTextTest, Holds65534BytesAndRecordsAnOverflow) {
  RamRewrite();
  RamWriteStr(std::string(65534, 'r'));
  EXPECT_EQ(RamError, 0);
  EXPECT_EQ(RamLength, 65534);
  RamWriteStr("x");
  EXPECT_EQ(RamError, 1);
  // An overflow also shows in the length, which goes to 65535, one above the largest text.
  EXPECT_EQ(RamLength, 65535);
  EXPECT_EQ(RamBuffer[65534], 0);  // nothing written beyond the text

  RamRewrite();
  // 65533 bytes and a two-byte line end would come to 65535.
  RamWriteLn(std::string(65533, 'l'));  // the text fits, its line end does not
  EXPECT_EQ(RamError, 1);
  EXPECT_EQ(RamLength, 65535);
}

TEST_F(RamTextTest, GetLineReadsUpToCrLfAndThenReportsTheEnd) {
  SetRamText("ab\r\ncd");
  RamClose();
  RamReset();
  std::string S;
  EXPECT_EQ(RamGetLine(S), 0);
  EXPECT_EQ(S, "ab");
  EXPECT_FALSE(RamEof());
  // 2 means the text ended before a line end was found; the line is still delivered. Reading once
  // more gives 2 again and sets RamError.
  EXPECT_EQ(RamGetLine(S), 2);
  EXPECT_EQ(S, "cd");
  EXPECT_TRUE(RamEof());
  EXPECT_EQ(RamGetLine(S), 2);
  EXPECT_EQ(RamError, 2);
}

TEST_F(RamTextTest, ClosingAfterReadingLeavesTheTextWhole) {
  SetRamText("ab\r\ncd");
  RamClose();
  RamReset();
  std::string S;
  RamGetLine(S);
  // The cursor stands behind the first line here, and closing must not take it for the end of the
  // text.
  RamClose();
  PTextLine L = nullptr;
  RamTextToLines(L, false);
  ASSERT_NE(L, nullptr);
  ASSERT_NE(L->Next, nullptr);
  EXPECT_EQ(TextLineText(L->Next), "cd");
  FreeTextLines(L);
}

TEST_F(RamTextTest, ReadTakesWhatIsLeftAndFlagsReadingPastTheEnd) {
  SetRamText("abcdef");
  RamReset();
  std::string S;
  RamRead(S, 4);
  EXPECT_EQ(S, "abcd");
  RamRead(S, 10);
  EXPECT_EQ(S, "ef");
  // With nothing left, the string keeps its old content, so RamError is what reveals the failed
  // read.
  RamRead(S, 1);
  EXPECT_EQ(S, "ef");
  EXPECT_EQ(RamError, 2);
}

TEST_F(RamTextTest, ToLinesUsesCrAsHardAndLfAsSoftBreak) {
  // The 256 letters exceed a line by one and split into 255 and 1, and \x1a ends the text.
  SetRamText("x\ny\r\n" + std::string(256, 'm') + std::string("\x1aignored"));
  PTextLine L = nullptr;
  EXPECT_EQ(RamTextToLines(L, false), 0);
  std::vector<std::pair<std::string, int>> Got;
  for (PTextLine P = L; P; P = P->Next) Got.emplace_back(TextLineText(P), P->Break);
  EXPECT_EQ(Got, (std::vector<std::pair<std::string, int>>{
                     {"x", 1}, {"y", 0}, {std::string(255, 'm'), 2}, {"m", 2}}));
  FreeTextLines(L);
  // LoadTextLines takes the RAM text under its name, in any case.
  EXPECT_EQ(LoadTextLines("ramtext", L, false, 256), 0);
  EXPECT_EQ(TextLineText(L), "x");
  FreeTextLines(L);
}

TEST_F(RamTextTest, ReplaceChangesTheFirstOccurrenceOnly) {
  SetRamText("Dear NAME, NAME.");
  EXPECT_TRUE(RamReplace("NAME", "Anna Smith"));
  EXPECT_EQ(RamText(), "Dear Anna Smith, NAME.");
  // The cursor ends up behind the text again, not at the replaced spot.
  EXPECT_EQ(RamCursor, RamBuffer + RamLength);
  EXPECT_TRUE(RamReplace("NAME", ""));
  EXPECT_EQ(RamText(), "Dear Anna Smith, .");
  EXPECT_EQ(RamBuffer[RamLength], 0);
  const Integer Before = RamLength;
  EXPECT_FALSE(RamReplace("absent", "x"));
  EXPECT_EQ(RamLength, Before);

  // Replacing 3 of 65533 bytes by 16 would give 65546, above the limit, so the text must stay as
  // it is.
  SetRamText(std::string(65530, 'f') + "KEY");
  EXPECT_FALSE(RamReplace("KEY", "longer than fits"));
  EXPECT_EQ(RamLength, 65533);

  SetRamText("a TAG b");
  EXPECT_TRUE(RamReplaceText("TAG", "<i>", 1));
  EXPECT_EQ(RamText(), "a &lt;i&gt; b");
}

TEST_F(RamTextTest, ReplaceByFieldAsksTheRelationsThroughTheHook) {
  SetRamText("[F]");
  RamFieldLinesHook = nullptr;
  EXPECT_EQ(RamReplaceByField(1, 1, "[F]", 0), -2);
  RamFieldLinesHook = [](TRelationHandle H, SmallInt F, PTextLine& Lines) -> SmallInt {
    if (H != 7) return -2;
    if (F < 1 || F > 2) return -3;
    Lines = F == 1 ? StringToTextLines("memo\r\ntext") : nullptr;
    return 0;
  };
  EXPECT_EQ(RamReplaceByField(8, 1, "[F]", 0), -2);
  EXPECT_EQ(RamReplaceByField(7, 3, "[F]", 0), -3);
  // The placeholder survives an empty value, as the next call still finds and replaces it.
  EXPECT_EQ(RamReplaceByField(7, 2, "[F]", 0), 0);  // empty value
  EXPECT_EQ(RamReplaceByField(7, 1, "[F]", 0), 1);
  EXPECT_EQ(RamText(), "memo\r\ntext");
  // The hook is global and would otherwise stay set for later tests.
  RamFieldLinesHook = nullptr;
}

TEST_F(RamTextTest, LoadSaveAndCopyRoundTripThroughFiles) {
  const std::string Src = File("src.txt");
  const std::string Dst = File("dst.txt");
  WriteFileText(Src, "line one\r\nline two\r\n");
  ASSERT_EQ(CopyTextFile(Src, "RAMTEXT"), 0);
  EXPECT_EQ(RamText(), "line one\r\nline two\r\n");
  ASSERT_EQ(CopyTextFile("RamText", Dst), 0);
  EXPECT_EQ(ReadFileText(Dst), "line one\r\nline two\r\n");
  EXPECT_EQ(RamMode, 0);  // saving resets for reading
  EXPECT_NE(LoadRamText(File("absent.txt")), 0);
  // A failed load does not keep the previous text.
  EXPECT_EQ(RamLength, 0);
  EXPECT_NE(SaveRamText(File("no/dir/x.txt")), 0);
}

TEST_F(RamTextTest, SaveToConWritesTheStandardOutput) {
  SetRamText("to the console");
  testing::internal::CaptureStdout();
  EXPECT_EQ(SaveRamText("con"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the console");
}

TEST_F(RamTextTest, NamedTextsBecomeTheRamText) {
  FreeNamedTexts();
  EXPECT_FALSE(SelectNamedText("letter"));
  ASSERT_TRUE(StoreNamedText("Letter", "Dear all"));
  EXPECT_TRUE(SelectNamedText("LETTER"));
  EXPECT_EQ(RamText(), "Dear all");
  // Starts at 1 because "Letter" already takes one of the MaxNamedTexts places.
  for (int i = 1; i < MaxNamedTexts; ++i) EXPECT_TRUE(StoreNamedText("n" + std::to_string(i), "x"));
  EXPECT_FALSE(StoreNamedText("one too many", "x"));
  FreeNamedTexts();
  EXPECT_FALSE(SelectNamedText("Letter"));
}

}  // namespace
