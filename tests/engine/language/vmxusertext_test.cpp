/*
 * Checks the text files a script works with through small numeric handles, and the CGI output,
 * parameters and environment values. Handles 1 to 3 are slots for disk files, 255 is a text held
 * in memory and 0 is the console; a handle is opened with mode 1 to read, 2 to rewrite or 9 to
 * append, and then used by number. The slots, the memory text and the CGI hooks outlive a single
 * test, so the fixtures close, free or restore them afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/language/VmxCgi.h"
#include "engine/language/VmxRamFiles.h"
#include "engine/language/VmxUserText.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/os/TextFile.h"

namespace {

class UserTextTest : public testing::Test {
 protected:
  // One folder per process: the suite runs this fixture's tests in several shards at once.
  std::string Dir = testing::TempDir() + "/usertext_dir_" + std::to_string(GetCurrentProcessId());
  void SetUp() override {
    // Clears what a run that broke off may have left under the same process number.
    RemoveDirTree();
    CreateDir(Dir);
  }
  void TearDown() override {
    // Closing comes before deleting: a file left open would keep its slot, and later tests count
    // on getting slot 1 first.
    CloseAllUserTexts();
    RemoveDirTree();
  }
  // RemoveDir needs an empty folder, so a test that writes a file under a new name has to add that
  // name to this list. Names that do not exist do no harm, as the results are ignored.
  void RemoveDirTree() {
    for (const char* N : {"a.txt", "b.txt", "c.txt", "d.txt", "lines.txt", "long.txt"}) DeleteFile(Dir + "/" + N);
    RemoveDir(Dir);
  }
  std::string Path(const std::string& N) const { return Dir + "/" + N; }
  // The function returns void because ASSERT needs that. A failed ASSERT leaves only Put, and the
  // calling test runs on.
  void Put(const std::string& N, const std::string& Bytes) const {
    const THandle H = FileCreate(Path(N));
    ASSERT_NE(H, INVALID_HANDLE_VALUE);
    ASSERT_EQ(FileWrite(H, Bytes.data(), static_cast<Cardinal>(Bytes.size())), Integer(Bytes.size()));
    FileClose(H);
  }
  // Sharing is left open so that a file can be read while a slot still has it open for writing.
  // The text "<missing>" tells an absent file from an empty one.
  std::string Get(const std::string& N) const {
    const THandle H = FileOpen(Path(N), fmOpenRead | fmShareDenyNone);
    if (H == INVALID_HANDLE_VALUE) return "<missing>";
    std::string S(static_cast<std::size_t>(FileSize64(H)), '\0');
    FileRead(H, S.data(), static_cast<Cardinal>(S.size()));
    FileClose(H);
    return S;
  }
};

TEST_F(UserTextTest, SlotsNamesAndBadHandles) {
  // The odd start value shows whether a call wrote to E: with no free slot it stays -5.
  SmallInt E = -5;
  EXPECT_EQ(OpenUserText(Path("a.txt"), 2, E), 1);
  EXPECT_EQ(OpenUserText(Path("b.txt"), 2, E), 2);
  EXPECT_EQ(OpenUserText(Path("c.txt"), 2, E), 3);
  E = -5;
  EXPECT_EQ(OpenUserText(Path("d.txt"), 2, E), 0);  // all three slots in use
  EXPECT_EQ(E, -5);
  EXPECT_EQ(Get("d.txt"), "<missing>");
  EXPECT_EQ(CloseUserText(2), 0);
  EXPECT_EQ(CloseUserText(2), 37);  // closed twice
  EXPECT_EQ(OpenUserText(Path("d.txt"), 2, E), 2);  // the freed slot is taken again

  // A name without a file part, and a file that does not exist: no handle.
  E = 0;
  // All three slots are taken again here, so error 26 shows that the name is judged before a slot
  // is looked for.
  EXPECT_EQ(OpenUserText(Dir + "/", 1, E), 0);
  EXPECT_EQ(E, 26);
  E = 0;
  EXPECT_EQ(OpenUserText("   ", 2, E), 0);
  EXPECT_EQ(E, 26);
  E = 0;
  EXPECT_EQ(OpenUserText(Path("none.txt"), 1, E), 0);
  EXPECT_EQ(E, 0);
  EXPECT_EQ(OpenUserText(Path("none.txt"), 9, E), 0);  // appending needs the file
  EXPECT_EQ(E, 0);

  std::u16string T;
  // The values lie beside the valid handles. Cut down to a byte, -1 would become 255, the memory
  // text, and 256 would become 0, the console; both must be refused instead.
  for (SmallInt H : {SmallInt(4), SmallInt(-1), SmallInt(254), SmallInt(256)}) {
    EXPECT_EQ(CloseUserText(H), 37) << H;
    EXPECT_EQ(EofUserText(H), 37) << H;
    EXPECT_EQ(WriteUserText(H, u"x"), 37) << H;
    EXPECT_EQ(ReadUserText(H, 6, T, 0), 37) << H;
  }
  EXPECT_EQ(CloseUserText(0), 0);  // the console stays open
}

TEST_F(UserTextTest, WritingCutsAtShortStringLengthAndEndsLinesWithCrLf) {
  SmallInt E = 0;
  ASSERT_EQ(OpenUserText(Path("a.txt"), 2, E), 1);
  // The text is stored with one byte per character: U+00E9 becomes the byte E9.
  EXPECT_EQ(WriteLnUserText(1, u"caf\u00e9"), 0);
  EXPECT_EQ(WriteUserText(1, std::u16string(300, u'x')), 0);
  EXPECT_EQ(Get("a.txt"), "caf\xe9\r\n" + std::string(255, 'x'));  // Write flushes
  EXPECT_EQ(CloseUserText(1), 0);
  // Rewrite empties, TAppend adds at the end.
  ASSERT_EQ(OpenUserText(Path("a.txt"), 9, E), 1);
  EXPECT_EQ(WriteLnUserText(1, u"more"), 0);
  EXPECT_EQ(CloseUserText(1), 0);
  EXPECT_EQ(Get("a.txt"), "caf\xe9\r\n" + std::string(255, 'x') + "more\r\n");
  ASSERT_EQ(OpenUserText(Path("a.txt"), 2, E), 1);
  EXPECT_EQ(CloseUserText(1), 0);
  EXPECT_EQ(Get("a.txt"), "");
}

TEST_F(UserTextTest, ReadingLinesAndCharacters) {
  Put("lines.txt", "a\r\nb\nc\rd");
  SmallInt E = 0;
  ASSERT_EQ(OpenUserText(Path("lines.txt"), 1, E), 1);
  std::vector<std::u16string> Lines;
  // EofUserText answers 1 at the end and 37 for a bad handle, so this loop stops in both cases.
  while (EofUserText(1) == 0) {
    std::u16string T;
    // Mode 6 reads a whole line and leaves out its line end; mode 5 reads up to as many characters
    // as the last argument says.
    EXPECT_EQ(ReadUserText(1, 6, T, 0), 0);
    Lines.push_back(T);
  }
  EXPECT_EQ(Lines, (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
  std::u16string T;
  EXPECT_EQ(ReadUserText(1, 5, T, 10), 0);  // past the end: nothing more
  EXPECT_EQ(T, u"");
  EXPECT_EQ(CloseUserText(1), 0);

  // Characters: at most 255 from a disk file, line ends read as characters.
  Put("long.txt", std::string(400, 'z') + "\xe9");
  ASSERT_EQ(OpenUserText(Path("long.txt"), 1, E), 1);
  T.clear();
  EXPECT_EQ(ReadUserText(1, 5, T, 1000), 0);
  EXPECT_EQ(T, std::u16string(255, u'z'));
  T.clear();
  EXPECT_EQ(ReadUserText(1, 5, T, 1000), 0);
  EXPECT_EQ(T, std::u16string(145, u'z') + u"\u00e9");
  EXPECT_EQ(EofUserText(1), 1);
}

TEST_F(UserTextTest, CrLfSplitAcrossTheBufferIsOneLineEnd) {
  // The CR is the buffer's last byte; its LF comes with the next fill.
  const std::string First(TTextFile::BufferSize - 1, 'x');
  Put("long.txt", First + "\r\ny\r\n");
  TTextFile F;
  ASSERT_EQ(F.Reset(Path("long.txt")), 0u);
  std::string L1, L2;
  EXPECT_EQ(F.ReadLine(L1), 0u);
  EXPECT_EQ(F.ReadLine(L2), 0u);
  EXPECT_EQ(L1, First);
  // If the LF were taken for a line end of its own, an empty line would come here instead of "y".
  EXPECT_EQ(L2, "y");
  EXPECT_TRUE(F.Eof());
}

TEST_F(UserTextTest, TheRamTextThroughHandle255) {
  SmallInt E = -7;
  // The name is recognised with blanks around it and in any case.
  EXPECT_EQ(OpenUserText(" ramtext ", 2, E), 255);
  EXPECT_EQ(E, -7);
  EXPECT_EQ(WriteLnUserText(255, u"one"), 0);
  EXPECT_EQ(WriteUserText(255, u"two"), 0);
  EXPECT_EQ(CloseUserText(255), 0);
  // Closing kept the text, and opening it for reading starts again at its first line.
  EXPECT_EQ(OpenUserText("RAMTEXT", 1, E), 255);
  std::u16string T;
  EXPECT_EQ(ReadUserText(255, 6, T, 0), 0);
  EXPECT_EQ(T, u"one");
  T.clear();
  EXPECT_EQ(ReadUserText(255, 5, T, 2), 0);
  EXPECT_EQ(T, u"tw");
  EXPECT_EQ(EofUserText(255), 0);
  // Appending starts the RAM text afresh.
  EXPECT_EQ(OpenUserText("RamText", 9, E), 255);
  EXPECT_EQ(RamTextLength(), 0);
  EXPECT_EQ(EofUserText(255), 1);
}

class CgiTest : public testing::Test {
 protected:
  // The store is static so that the hook, which captures nothing, can reach it. It lasts across
  // tests, so SetUp empties it.
  static std::vector<std::string>& Out() {
    static std::vector<std::string> V;
    return V;
  }
  void SetUp() override {
    Out().clear();
    CgiOutputHook = [](const char* T) { Out().push_back(T); };
  }
  void TearDown() override {
    CgiOutputHook = ConsoleWrite;
    CgiEnvHook = EnvironmentLookup;
    FreeCgiParams();
    unsetenv("INOUT_CGI_TEST");
  }
};

TEST_F(CgiTest, OutputGoesThroughTheHook) {
  CgiWriteText("a<b");
  CgiWriteLine("x");
  CgiWriteHtml("a<b\xe9");
  // CgiWriteLine sends the text and the line end in two calls, and CgiWriteHtml sends one piece
  // per character, with the entity in place of a character that needs one.
  EXPECT_EQ(Out(), (std::vector<std::string>{"a<b", "x", "\r\n", "a", "&lt;", "b", "&eacute;"}));
  Out().clear();
  CgiWriteText(std::string(300, 'q'));
  ASSERT_EQ(Out().size(), 1u);
  EXPECT_EQ(Out()[0], std::string(255, 'q'));
}

TEST_F(CgiTest, ParametersAndStoredTextBlocks) {
  std::string V = "stale";
  GetCgiParam("REQUEST", V);
  EXPECT_EQ(V, "");
  ASSERT_TRUE(StoreNamedText("TEXTPAGE", "<p>page</p>"));
  RamRewrite();
  GetCgiParam("PAGE", V);  // not a text block name
  EXPECT_EQ(RamTextLength(), 0);
  // A stored block is found whatever the case of its name. Its text goes into the RAM text, while
  // V comes back empty.
  GetCgiParam("textpage", V);
  EXPECT_EQ(V, "");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(RamBuffer), RamTextLength()), "<p>page</p>");
  FreeCgiParams();
  RamRewrite();
  GetCgiParam("TEXTPAGE", V);  // freed at shutdown
  EXPECT_EQ(RamTextLength(), 0);
}

TEST_F(CgiTest, EnvironmentValuesAreHeldTo255Characters) {
  setenv("INOUT_CGI_TEST", std::string(300, 'e').c_str(), 1);
  EXPECT_EQ(CgiGetEnv("INOUT_CGI_TEST"), std::string(255, 'e'));
  setenv("INOUT_CGI_TEST", "", 1);
  EXPECT_EQ(CgiGetEnv("INOUT_CGI_TEST"), "");
  EXPECT_EQ(CgiGetEnv("INOUT_CGI_TEST_MISSING"), "");
  // A replaced hook that claims more than the buffer holds.
  CgiEnvHook = [](const char*, char* Buffer, Integer) -> Integer {
    Buffer[0] = 'v';
    Buffer[1] = '\0';
    return 100000;
  };
  // The value ends at the zero byte the hook wrote, not at the length it claimed.
  EXPECT_EQ(CgiGetEnv("ANY"), "v");
}

}  // namespace
