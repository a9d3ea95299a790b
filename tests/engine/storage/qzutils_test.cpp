/*
 * Checks path, text, file and memory helpers, largely through tables of inputs and expected
 * results. Many helpers hand their result back through a reference argument, so a test can reuse
 * one variable over several calls. The file tests work on real files in a folder that the fixture
 * creates before each test and removes afterwards.
 */
#include "engine/storage/qzUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/Exceptions.h"

namespace {

struct PathCase {
  const char* Base;
  const char* Name;
  const char* Expected;
};

// Windows-style input is accepted ("\" and ".\"/"..\"); results always use "/".
const PathCase kExpandCases[] = {
    {"/data", "t.dat", "/data/t.dat"},
    {"/data/", "t.dat", "/data/t.dat"},
    {"/data/sub", "../t.dat", "/data/t.dat"},
    {"/data/sub", "..\\t.dat", "/data/t.dat"},
    {"\\data\\sub", "..\\..\\t.dat", "/t.dat"},
    {"/data", "./t.dat", "/data/t.dat"},
    {"/data", ".\\t.dat", "/data/t.dat"},
    {"/data", "./../t.dat", "/t.dat"},
    {"/data", "/x/t.dat", "/x/t.dat"},
    {"/data", "\\x\\t.dat", "/x/t.dat"},
    {"/data", "", "/data/"},
    {"/data/", "", "/data/"},
    {"/data", "../../../t.dat", "/t.dat"},  // the root is as far as ".." goes
    {"/", "t.dat", "/t.dat"},
    {"rel/dir", "../t.dat", "rel/t.dat"},
    {"rel", "../../t.dat", "../t.dat"},    // a relative name stays relative
    {"", "t.dat", "t.dat"},
    {"", "", ""},
    {"/data", "sub/t.dat", "/data/sub/t.dat"},
    {"/data", "D:\\x.dat", "/data/D:/x.dat"},  // no drive letters: "D:" is a folder name
};

TEST(PathRoutines, ExpandRelativePathTable) {
  for (const PathCase& c : kExpandCases) {
    // Starts non-empty so that a call that leaves the result untouched, or appends to it, fails,
    // above all in the row that expects an empty string.
    std::string r = "garbage";
    ExpandRelativePath(c.Base, c.Name, r);
    EXPECT_EQ(r, c.Expected) << "base '" << c.Base << "' name '" << c.Name << "'";
  }
}

TEST(PathRoutines, AbsoluteMeansLeadingSeparator) {
  const std::pair<const char*, bool> cases[] = {
      {"/a", true}, {"\\a", true}, {"/", true}, {"", false}, {"a/b", false}, {"C:\\a", false}, {"./a", false}};
  for (auto [path, abs] : cases) {
    EXPECT_EQ(IsAbsolutePath(path), abs) << path;
    EXPECT_EQ(IsQualifiedPath(path), abs) << path;
  }
}

struct SplitCase {
  const char* Name;
  const char* Dir;
  const char* Base;
  const char* Ext;
};

// The folder part runs through the last separator and keeps it, turned to "/"; the extension
// starts at the last dot after it and includes that dot. So the dot in "/d/A.B/FILE" starts no
// extension, and "X.TAR.GZ" gives "X.TAR" and ".GZ".
const SplitCase kSplitCases[] = {
    {"/d/A.B/FILE", "/d/A.B/", "FILE", ""},
    {"X.TAR.GZ", "", "X.TAR", ".GZ"},
    {"\\data\\T.DAT", "/data/", "T", ".DAT"},
    {"/data/", "/data/", "", ""},
    {"a.", "", "a", "."},
    {".hidden", "", "", ".hidden"},
    {"f.12345678901234567890", "", "f", ".123456789012345"},  // extensions keep 16 characters
};

TEST(PathRoutines, SplitFileNameTable) {
  for (const SplitCase& c : kSplitCases) {
    std::string dir, base, ext;
    SplitFileName(c.Name, dir, base, ext);
    EXPECT_EQ(dir, c.Dir) << c.Name;
    EXPECT_EQ(base, c.Base) << c.Name;
    EXPECT_EQ(ext, c.Ext) << c.Name;
  }
}

TEST(PathRoutines, BaseNamesAndBuiltNames) {
  std::string s;
  ExtractBaseName("/x/Abrelo.dat", s);
  EXPECT_EQ(s, "Abrelo");
  ShortBaseName("/x/EventLogTable.dat", s);
  EXPECT_EQ(s, "EventLog");
  // Of the name only the base is used: "/other/" and ".dat" are dropped before the new folder and
  // extension go on.
  BuildFileName("/data", "/other/EventLog.dat", ".inr", s);
  EXPECT_EQ(s, "/data/EventLog.inr");
  BuildFileName("\\data\\", "EventLog", ".id", s);
  EXPECT_EQ(s, "/data/EventLog.id");
  BuildFileName("", "EventLog.dat", ".mmo", s);
  EXPECT_EQ(s, "EventLog.mmo");  // an empty folder is the current one, not the root
  BuildShortFileName("/data", "EventLogTable.dat", ".net", s);
  EXPECT_EQ(s, "/data/EventLog.net");
}

TEST(PathRoutines, HasFileExtIgnoresCase) {
  EXPECT_TRUE(HasFileExt("/d/T.DAT", ".dat"));
  EXPECT_TRUE(HasFileExt("t.Dat", ".DAT"));
  EXPECT_FALSE(HasFileExt("t.dat", "dat"));
  EXPECT_FALSE(HasFileExt("t.data", ".dat"));
  EXPECT_FALSE(HasFileExt("tdat", ".dat"));
  EXPECT_TRUE(HasFileExt("t.\xC4x", ".\xE4X"));  // Windows-1252 letters fold too
}

TEST(PathRoutines, ExpandShortFileNameFoldsDotsAgainstTheCurrentFolder) {
  std::string full;
  ExpandShortFileName("/a/b/../c/./d.dat", full);
  EXPECT_EQ(full, "/a/c/d.dat");
  ExpandShortFileName("\\a\\..\\..\\x", full);
  EXPECT_EQ(full, "/x");
  // The current folder is not known here, so only the leading separator and the last 8 characters,
  // "/rel.dat", are checked.
  ExpandShortFileName("rel.dat", full);
  EXPECT_TRUE(IsAbsolutePath(full));
  EXPECT_EQ(full.substr(full.size() - 8), "/rel.dat");
}

TEST(TextRoutines, LineColToPosTable) {
  const std::string text = "ab\r\ncd";
  EXPECT_EQ(LineColToPos(text, 1, 1), 1);
  EXPECT_EQ(LineColToPos(text, 1, 2), 2);
  EXPECT_EQ(LineColToPos(text, 2, 2), 6);
  EXPECT_EQ(LineColToPos(text, 3, 1), -1);
  EXPECT_EQ(LineColToPos(text, 1, 3), -1);
  EXPECT_EQ(LineColToPos(text, 0, 1), -1);
  EXPECT_EQ(LineColToPos("a\rb\nc", 3, 1), 5);  // lone CR and lone LF each end a line
  EXPECT_EQ(LineColToPos("a\n\nb", 3, 1), 4);   // an empty line counts
}

// The position is passed by reference and moves past each token, so repeated calls walk the
// string. Only the opening bracket is given; its partner follows from it. Brackets and surrounding
// blanks stay out of the token, and the call at the end answers false with an empty one.
TEST(TextRoutines, ExtractBracketedTokenSplitsOutsideBrackets) {
  std::string tok;
  Integer pos = 1;
  const std::string s = "(a,b), c";
  ASSERT_TRUE(ExtractBracketedToken(s, ',', '(', tok, pos));
  EXPECT_EQ(tok, "a,b");
  ASSERT_TRUE(ExtractBracketedToken(s, ',', '(', tok, pos));
  EXPECT_EQ(tok, "c");
  EXPECT_FALSE(ExtractBracketedToken(s, ',', '(', tok, pos));
  EXPECT_EQ(tok, "");

  // A quote is its own partner; separators inside the quotes do not split.
  pos = 1;
  ASSERT_TRUE(ExtractBracketedToken("\t'x;y' ;z  ", ';', '\'', tok, pos));
  EXPECT_EQ(tok, "x;y");
  ASSERT_TRUE(ExtractBracketedToken("\t'x;y' ;z  ", ';', '\'', tok, pos));
  EXPECT_EQ(tok, "z");

  std::u16string wtok;
  pos = 1;
  ASSERT_TRUE(ExtractBracketedTokenW(u"[\u4E2D,1],2", u',', u'[', wtok, pos));
  EXPECT_EQ(wtok, u"\u4E2D,1");
}

TEST(TextRoutines, RightCharsAndLastCharPos) {
  std::string r;
  RightChars("abcdef", 2, r);
  EXPECT_EQ(r, "ef");
  RightChars("ab", 5, r);
  EXPECT_EQ(r, "ab");
  RightChars("ab", 0, r);
  EXPECT_EQ(r, "");
  EXPECT_EQ(LastCharPos('.', "a.b.c"), 4);
  EXPECT_EQ(LastCharPos('x', "a.b.c"), 0);
}

TEST(TextRoutines, StrToFloatStrictAcceptsOnlyWholeNumbers) {
  const std::pair<const char*, double> good[] = {
      {"1", 1}, {"-2.5", -2.5}, {"+.5", 0.5}, {"  3e2", 300}, {"1.5E-1", 0.15}, {"7.", 7}};
  for (auto [s, v] : good) EXPECT_DOUBLE_EQ(StrToFloatStrict(s), v) << s;
  // Leading blanks pass but a trailing one does not, a comma is no decimal point, and "1e999" is
  // refused because it is beyond the range of a double.
  for (const char* bad : {"", " ", "1,5", "1.5x", "e5", "1e", "--1", "1 ", "1e999"}) {
    try {
      StrToFloatStrict(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, std::string(bad) + " is not a valid floating point number");
    }
  }
}

TEST(TextRoutines, CompareGuidOrdersFieldByField) {
  Byte a[16], b[16];
  GetNullGuid(a);
  GetNullGuid(b);
  EXPECT_EQ(CompareGuid(a, b), 0);
  // The first 32-bit value decides before any later byte.
  a[0] = 1;
  b[15] = 0xFF;
  EXPECT_EQ(CompareGuid(a, b), 1);
  EXPECT_EQ(CompareGuid(b, a), -1);
  // Little-endian: byte 3 is the most significant of the first field.
  GetNullGuid(a);
  GetNullGuid(b);
  a[0] = 0xFF;
  b[3] = 0x01;
  // As numbers the first fields are 255 and 16777216, so a is smaller, whereas a plain
  // byte-by-byte comparison would find it larger at byte 0.
  EXPECT_EQ(CompareGuid(a, b), -1);
  // Among the last six bytes, byte 15 counts first, byte 10 last.
  GetNullGuid(a);
  GetNullGuid(b);
  a[10] = 0xFF;
  b[15] = 0x01;
  EXPECT_EQ(CompareGuid(a, b), -1);
}

TEST(TextRoutines, WideZeroTerminatedCopies) {
  WideChar buf[8];
  EXPECT_EQ(WideStrLen(WideStrLCopy(buf, u"abcdef", 3)), 3);
  EXPECT_EQ(std::u16string(buf), u"abc");
  // The limit counts characters without the closing zero, so 7 is the most this buffer of 8 can
  // take.
  WideStrPLCopy(buf, u"xy", 7);
  EXPECT_EQ(std::u16string(buf), u"xy");
  EXPECT_EQ(WideStrLen(nullptr), 0);
  EXPECT_TRUE(IsEmptyPChar(nullptr));
  EXPECT_TRUE(IsEmptyPChar(""));
  EXPECT_FALSE(IsEmptyPChar("a"));
}

class FileRoutines : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep simultaneous runs out of each other's folders; the removal
    // that follows clears what an interrupted run may have left under the same name.
    Dir = GetTempPath() + "qzutils_test_" + std::to_string(GetCurrentProcessId()) + "_" +
          testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::remove_all(Dir);
    ASSERT_TRUE(ForceDirectories(Dir));
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  std::string Dir;
};

TEST_F(FileRoutines, BlockWriteReadCopyAndForcedDelete) {
  std::vector<Byte> data(70000);
  // The bytes repeat every 256, and a block of 32767 is one short of a multiple of that, so a
  // block copied to another block's place would differ. The blocks are 32767, 32767 and 4466
  // bytes.
  for (size_t i = 0; i < data.size(); ++i) data[i] = Byte(i * 7);
  // Three copy blocks of 32767 bytes, the last one short.
  const std::string src = Dir + "src.bin";
  THandle h = FileCreate(src);
  ASSERT_GE(h, 0);
  ASSERT_EQ(FileWriteAt(h, data.data(), Cardinal(data.size()), 0), Integer(data.size()));
  FileClose(h);
  // A fixed old date, so the later FileAge comparison cannot succeed merely because both files
  // were written at about the same time.
  ASSERT_EQ(FileSetDate(src, UnixToDosDateTime(1000000000)), 0);

  EXPECT_EQ(CopyFileKeepDate(src, Dir + "dst.bin"), 0);
  EXPECT_EQ(FileAge(Dir + "dst.bin"), FileAge(src));
  h = FileOpen(Dir + "dst.bin", fmOpenRead | fmShareDenyNone);
  std::vector<Byte> back(data.size() + 10);
  EXPECT_EQ(FileReadAt(h, back.data(), Cardinal(back.size()), 0), Integer(data.size()));
  FileClose(h);
  back.resize(data.size());
  EXPECT_EQ(back, data);
  EXPECT_NE(CopyFileKeepDate(Dir + "missing", Dir + "x"), 0);

  char block[5] = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(ReadWriteFileBlock(Dir + "aux.tdf", true, block, 5), 0);
  char in[5] = {};
  EXPECT_EQ(ReadWriteFileBlock(Dir + "aux.tdf", false, in, 5), 0);
  EXPECT_EQ(std::string(in, 5), "hello");
  EXPECT_NE(ReadWriteFileBlock(Dir + "none.tdf", false, in, 5), 0);

  ASSERT_EQ(SetFileAttrOf(Dir + "aux.tdf", faReadOnly), 0);
  Integer attr = 0;
  EXPECT_EQ(GetFileAttrOf(Dir + "aux.tdf", attr), 0);
  EXPECT_NE(attr & faReadOnly, 0);
  EXPECT_EQ(DeleteFileForced(Dir + "aux.tdf"), 0);
  EXPECT_FALSE(FileExists(Dir + "aux.tdf"));
  EXPECT_EQ(GetFileAttrOf(Dir + "aux.tdf", attr), 2);
  // A missing file gives 2 from the getter but -3 from the setter, so callers can test for
  // non-zero but not for one sign.
  EXPECT_EQ(SetFileAttrOf(Dir + "aux.tdf", 0), -3);
}

TEST_F(FileRoutines, DirectoryAndExistingFile) {
  const std::string f = Dir + "t.dat";
  FileClose(FileCreate(f));
  EXPECT_TRUE(IsDirectory(Dir));
  EXPECT_FALSE(IsDirectory(f));
  EXPECT_TRUE(IsExistingFile(f));
  EXPECT_FALSE(IsExistingFile(Dir));
  EXPECT_FALSE(IsExistingFile(Dir + "none"));
}

TEST_F(FileRoutines, LockRangeWrappersAnswerOneZeroOrMinusOne) {
  const std::string f = Dir + "t.net";
  FileClose(FileCreate(f));
  const THandle a = FileOpen(f, fmOpenReadWrite | fmShareDenyNone);
  // Two handles of one process must conflict, so a lock has to belong to its handle; locks owned
  // by the process would let b into a's range.
  const THandle b = FileOpen(f, fmOpenReadWrite | fmShareDenyNone);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // The end is exclusive: this covers bytes 10 to 14, which is why b is refused at 14 and accepted
  // at 15.
  EXPECT_EQ(LockFileRange(a, 10, 15), 1);
  EXPECT_EQ(LockFileRange(b, 14, 15), 0);  // conflict: worth retrying
  EXPECT_EQ(LockFileRange(b, 15, 16), 1);
  EXPECT_EQ(LockFileRange(b, 20, 10), -1);  // nonsense range: no use retrying
  EXPECT_EQ(UnlockFileRange(a, 10, 14), 0);  // must match the locked range
  EXPECT_EQ(UnlockFileRange(a, 10, 15), 1);
  EXPECT_EQ(LockFileRange(b, 10, 15), 1);
  FileClose(a);
  FileClose(b);
  EXPECT_EQ(LockFileRange(a, 0, 1), -1);  // closed handle
}

// AllocBlock gives the block both as its result and through p, and its last byte must read zero;
// FreeBlock resets p to null, so the repeated call gets a null pointer.
TEST(Blocks, AllocAndFree) {
  void* p = nullptr;
  EXPECT_EQ(AllocBlock(p, 100), p);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<Byte*>(p)[99], 0);
  FreeBlock(p, 100);
  EXPECT_EQ(p, nullptr);
  FreeBlock(p, 100);  // nil is allowed
}

}  // namespace
