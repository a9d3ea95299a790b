/*
 * Checks how text is cut into a linked list of lines and put together again, in memory and through
 * files. A string or file goes in, the resulting list is flattened into pairs of text and break
 * kind, and these are compared with the expected lines; the other way, a list is joined into a
 * string, a buffer or a file. The break kind records what stood after a line, so that joining can
 * restore it. Lists belong to the test that made them, which frees them.
 */
#include "engine/language/VmxText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/language/VmxRamFiles.h"
#include "engine/storage/VmxErrors.h"
#include "framework/os/Files.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestFolder.h"

namespace vmxtext_test {
namespace {

// Each test writes its files into a folder of its own, removed after it.
using LoadTextFileLinesTest = testsupport::FolderTest;
using LoadTextLinesTest = testsupport::FolderTest;
using SaveTextLinesTest = testsupport::FolderTest;

using Lines = std::vector<std::pair<std::string, int>>;

// In the string tests Break is 0 for a line closed by a line end, 1 where a blank was taken out at
// the cut, and 2 where nothing stood after the text. A null list gives an empty vector.
Lines Flatten(const TTextLine* L) {
  Lines Out;
  for (; L; L = L->Next) Out.emplace_back(TextLineText(L), L->Break);
  return Out;
}


// ---- Splitting and joining -----------------------------------------------------------------------

TEST(StringToTextLines, SplitsAtEachLineEndKindAndAt255Characters) {
  const std::string A300(300, 'a');
  // The blank is character 256, just past the full first line. It goes into neither line and
  // survives only as Break 1.
  std::string Blank256 = std::string(255, 'b') + " " + std::string(10, 'c');
  struct Case {
    const char* Name;
    std::string Text;
    Lines Expected;
  } Cases[] = {
      {"empty", "", {}},
      {"no line end", "abc", {{"abc", 2}}},
      {"CR LF then LF", "a\r\nb\n", {{"a", 0}, {"b", 0}}},
      {"lone CR", "a\rb", {{"a", 0}, {"b", 2}}},
      {"empty lines", "\r\n\r\n", {{"", 0}, {"", 0}}},
      {"300 letters", A300, {{std::string(255, 'a'), 2}, {std::string(45, 'a'), 2}}},
      {"blank after 255", Blank256, {{std::string(255, 'b'), 1}, {std::string(10, 'c'), 2}}},
      {"exactly 255 then CR LF", std::string(255, 'x') + "\r\ny", {{std::string(255, 'x'), 0}, {"y", 2}}},
  };
  for (const Case& C : Cases) {
    PTextLine L = StringToTextLines(C.Text);
    EXPECT_EQ(Flatten(L), C.Expected) << C.Name;
    FreeTextLines(L);
    // FreeTextLines takes the pointer by reference and leaves it null.
    EXPECT_EQ(L, nullptr);
  }
}

TEST(TextLinesToString, JoinsWithTheLineEndOfEachBreakKindAndRoundTrips) {
  // The line ends here are all CR LF because joining writes that form; a lone LF would come back
  // longer. The 600 letters split into 255, 255 and 90 and are joined with nothing between them.
  const std::string Texts[] = {"a\r\nb\r\n", "one\r\ntwo", std::string(255, 'b') + " " + "tail",
                               std::string(600, 'z')};
  for (const std::string& T : Texts) {
    PTextLine L = StringToTextLines(T);
    std::string Back;
    TextLinesToString(L, Back);
    EXPECT_EQ(Back, T);
    EXPECT_EQ(TextLinesLength(L), static_cast<Integer>(T.size()));
    FreeTextLines(L);
  }
  // "a CR LF b LF" gives two hard lines; the joined form has CR LF after both.
  PTextLine L = StringToTextLines("a\r\nb\n");
  // The source has 5 characters, but its lone LF grows into CR LF: 1 + 2 + 1 + 2 = 6.
  EXPECT_EQ(TextLinesLength(L), 6);
  FreeTextLines(L);
}

TEST(JoinTextLines, WritesALineEndOnlyWhenAllOfItFits) {
  PTextLine L = StringToTextLines("ab\r\ncd");
  char Buf[8] = {};
  EXPECT_EQ(JoinTextLines(L, Buf, 3), 2);  // "ab", CR LF does not fit in the third byte
  EXPECT_EQ(std::string(Buf, 2), "ab");
  EXPECT_EQ(JoinTextLines(L, Buf, 8), 6);
  EXPECT_EQ(std::string(Buf, 6), "ab\r\ncd");
  FreeTextLines(L);
}

TEST(JoinTextLinesAlloc, GivesZeroTerminatedBlockHtmlFormAndRefusesHugeTexts) {
  PTextLine L = StringToTextLines("a<b\r\n");
  char* P = nullptr;
  // The result counts the closing zero: 3 characters, CR LF and the zero make 6. The caller owns
  // the block and releases it with delete[].
  EXPECT_EQ(JoinTextLinesAlloc(L, P, false), 6);
  EXPECT_STREQ(P, "a<b\r\n");
  delete[] P;
  ASSERT_GT(JoinTextLinesAlloc(L, P, true), 0);
  EXPECT_NE(std::string(P).find("&lt;"), std::string::npos);
  delete[] P;
  FreeTextLines(L);

  // 65535 letters and the closing zero would need 65536 bytes. P still holds the address of the
  // deleted block at this point, so the null check below proves that a refused call resets it.
  PTextLine Big = StringToTextLines(std::string(65535, 'x'));
  EXPECT_EQ(JoinTextLinesAlloc(Big, P, false), -1);
  EXPECT_EQ(P, nullptr);
  FreeTextLines(Big);
}

TEST(LinesMatch, MatchesAnyLineWithWildcardsIgnoringCase) {
  PTextLine L = StringToTextLines("first\r\nSecond line\r\n");
  EXPECT_TRUE(LinesMatch(L, "sec*"));
  EXPECT_TRUE(LinesMatch(L, "f?rst"));
  EXPECT_FALSE(LinesMatch(L, "third*"));
  FreeTextLines(L);
}

// ---- Files ---------------------------------------------------------------------------------------

TEST_F(LoadTextLinesTest, SplitsTheFileWithTheBufferLineReader) {
  const std::string Name = File("load.txt");
  WriteFileText(Name, "ab\r\ncd\nef\r\n" + std::string(12, 'q'));
  PTextLine L = nullptr;
  ASSERT_EQ(LoadTextLines(Name, L, false, 10), 0);
  // A LF after the CR is skipped; a LF elsewhere is an ordinary character; 12 letters without a
  // blank are cut after Width - 1.
  EXPECT_EQ(Flatten(L), (Lines{{"ab", 0}, {"cd\nef", 0}, {std::string(9, 'q'), 2}, {"qqq", 0}}));
  FreeTextLines(L);
}

TEST_F(LoadTextLinesTest, MissingOrHugeFileGives37WithTheName) {
  PTextLine L = nullptr;
  const std::string Missing = File("missing.txt");
  EXPECT_EQ(LoadTextLines(Missing, L, false, 256), 37);
  EXPECT_EQ(EngineErrorArgument, Missing);
  const std::string Huge = File("huge.txt");
  // A file of exactly FileBufferLimit bytes is already too large.
  WriteFileText(Huge, std::string(FileBufferLimit, 'h'));
  EXPECT_EQ(LoadTextLines(Huge, L, false, 256), 37);
  EXPECT_EQ(L, nullptr);
}

TEST_F(LoadTextFileLinesTest, EndsLinesAtCrLfAndCrLfWrapsAtBlanksAndRefusesBinary) {
  const std::string Name = File("chars.txt");
  WriteFileText(Name, "one\r\ntwo\nthree\rfour five six");
  PTextLine L = nullptr;
  // With Width 10, "four five" fills 9 characters and the blank after it is the tenth, so the line
  // is cut there with Break 1.
  ASSERT_EQ(LoadTextFileLines(Name, L, false, 10), 0);
  EXPECT_EQ(Flatten(L), (Lines{{"one", 0}, {"two", 0}, {"three", 0}, {"four five", 1}, {"six", 2}}));
  FreeTextLines(L);

  // The byte 0x1A makes the whole file count as binary: the line "abc" before it is not handed out
  // either.
  WriteFileText(Name, std::string("abc\r\nde") + '\x1a' + "f");
  EXPECT_EQ(LoadTextFileLines(Name, L, false, 256), 1);
  EXPECT_EQ(L, nullptr);
  EXPECT_NE(LoadTextFileLines(File("nofile.txt"), L, false, 256), 0);

  // Lines beyond 255 characters are cut when Width is larger.
  WriteFileText(Name, std::string(300, 'w'));
  ASSERT_EQ(LoadTextFileLines(Name, L, false, 400), 0);
  // A single line comes back; the other 45 letters do not follow as a second one.
  EXPECT_EQ(Flatten(L), (Lines{{std::string(255, 'w'), 2}}));
  FreeTextLines(L);
}

TEST_F(SaveTextLinesTest, RoundTripsThroughAFile) {
  const std::string Name = File("save.txt");
  const std::string Text = "first\r\nsecond\r\n" + std::string(255, 'x') + " tail";
  PTextLine L = StringToTextLines(Text);
  // The last line has no line end of its own, so nothing is written after "tail" and the file
  // equals the text byte for byte.
  ASSERT_EQ(SaveTextLines(Name, L, true), 0);
  EXPECT_EQ(ReadFileText(Name), Text);
  PTextLine Back = nullptr;
  ASSERT_EQ(LoadTextLines(Name, Back, false, 256), 0);
  EXPECT_EQ(Flatten(Back).front(), (std::pair<std::string, int>{"first", 0}));
  FreeTextLines(Back);
  EXPECT_NE(SaveTextLines(File("no/such/dir/x.txt"), L, true), 0);
  FreeTextLines(L);
}

TEST_F(SaveTextLinesTest, ConvertsFromCodePage850UnlessAnsi) {
  const std::string Name = File("oem.txt");
  // TextBreakNone keeps a line end out of the file, which then holds just the one converted byte.
  PTextLine L = NewTextLine("\x84", TextBreakNone);  // a-umlaut in code page 850
  ASSERT_EQ(SaveTextLines(Name, L, false), 0);
  EXPECT_EQ(ReadFileText(Name), "\xE4");
  FreeTextLines(L);
}

}  // namespace
}  // namespace vmxtext_test
