#include "engine/language/VmxBlockLines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "tests/support/TestFolder.h"

namespace {

struct Line {
  std::string Text;
  Byte Break;
  bool operator==(const Line& O) const { return Text == O.Text && Break == O.Break; }
};

std::vector<Line> Flatten(const TTextLine* L) {
  std::vector<Line> Out;
  for (; L; L = L->Next) Out.push_back({TextLineText(L), L->Break});
  return Out;
}

// Builds a line list from (text, break) pairs.
PTextLine Build(const std::vector<Line>& Lines) {
  PTextLine First = nullptr;
  PTextLine* Tail = &First;
  for (const Line& L : Lines) {
    *Tail = NewTextLine(L.Text, L.Break);
    Tail = &(*Tail)->Next;
  }
  return First;
}

class BlockLines : public testing::Test {
 protected:
  void SetUp() override {
    Dir = testsupport::MakeTestFolder("vmxblocklines_test_");
    Fs.SetBaseDir(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  void Open(TVmxBlockedBinaryFile& F, const std::string& Name) {
    F.SetFileSystem(&Fs);
    F.SetFileName(Name);
    F.SetOpenMode(66);
    ASSERT_EQ(F.CreateFile(), 0);
    ASSERT_EQ(F.OpenFile(), 0);
  }

  std::string Dir;
  TqzOSFileSystem Fs;
};

// Texts whose lines must come back as they were written, through a memo file (which stores line
// ends as CR) and a blob file (which stores the bytes as they are), with values that end inside,
// exactly at and just after a block boundary.
TEST_F(BlockLines, LineListsRoundTripThroughMemoAndBlobFiles) {
  const std::string Long255(255, 'x');
  const std::vector<std::vector<Line>> Cases = {
      {{"one line", TextBreakNone}},
      {{"first", TextBreakHard}, {"", TextBreakHard}, {"third", TextBreakHard}},
      {{std::string(250, 'a'), TextBreakHard}},                          // 252 bytes: memo block full
      {{std::string(251, 'b'), TextBreakNone}},                          // 251 bytes
      {{Long255, TextBreakSoft}, {"continued after a blank", TextBreakNone}},
      {{Long255, TextBreakNone}, {"cut in a word", TextBreakHard}},
      {{std::string(200, 'c'), TextBreakHard}, {std::string(200, 'd'), TextBreakHard},
       {std::string(100, 'e'), TextBreakNone}},
  };
  TVmxMemoFile Memo;
  TVmxBlobFile Blob;
  Blob.SetBlockSize(64);
  ASSERT_NO_FATAL_FAILURE(Open(Memo, "t.mmo"));
  ASSERT_NO_FATAL_FAILURE(Open(Blob, "t.blb"));
  for (size_t I = 0; I < Cases.size(); ++I) {
    for (TVmxBlockedBinaryFile* F : {static_cast<TVmxBlockedBinaryFile*>(&Memo),
                                     static_cast<TVmxBlockedBinaryFile*>(&Blob)}) {
      PTextLine In = Build(Cases[I]);
      const Integer Block = WriteLinesToBlockFile(*F, 0, In);
      FreeTextLines(In);
      ASSERT_GT(Block, 0) << "case " << I << " in " << F->FileName();
      PTextLine Out = nullptr;
      ASSERT_EQ(ReadValueLines(*F, Block, Out), 0);
      EXPECT_EQ(Flatten(Out), Cases[I]) << "case " << I << " in " << F->FileName();
      FreeTextLines(Out);
    }
  }
}

// A memo keeps CR as its only line end, so LF and CR LF in a line list's text both come back as
// a hard break; the stored bytes hold one CR per line end.
TEST_F(BlockLines, MemoLineEndsComeBackAsHardBreaks) {
  TVmxMemoFile Memo;
  ASSERT_NO_FATAL_FAILURE(Open(Memo, "t.mmo"));
  PTextLine In = Build({{"a", TextBreakHard}, {"b", TextBreakNone}});
  const Integer Block = WriteLinesToBlockFile(Memo, 0, In);
  FreeTextLines(In);
  ASSERT_GT(Block, 0);
  Byte Raw[256];
  ASSERT_EQ(Memo.ReadBlock(Block, Raw), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Raw) + 4, 4), std::string("a\rb\0", 4));

  const Integer Other = Memo.WriteValue(0, "x\ny\r\nz");
  ASSERT_GT(Other, 0);
  PTextLine Out = nullptr;
  ASSERT_EQ(ReadValueLines(Memo, Other, Out), 0);
  EXPECT_EQ(Flatten(Out),
            (std::vector<Line>{{"x", TextBreakHard}, {"y", TextBreakHard}, {"z", TextBreakNone}}));
  FreeTextLines(Out);
}

// An empty list stores nothing, frees the old chain, and block 0 reads back as no lines; a
// rewrite frees the old chain so its blocks are handed out again.
TEST_F(BlockLines, EmptyTextsAndRewritesFreeTheOldChain) {
  TVmxMemoFile Memo;
  ASSERT_NO_FATAL_FAILURE(Open(Memo, "t.mmo"));
  PTextLine Two = Build({{std::string(300, 'q'), TextBreakNone}});  // two memo blocks
  const Integer First = WriteLinesToBlockFile(Memo, 0, Two);
  ASSERT_EQ(First, 1);
  const Integer Rewritten = WriteLinesToBlockFile(Memo, First, Two);
  EXPECT_EQ(Rewritten, First);  // the freed blocks are taken again
  EXPECT_EQ(Memo.BlockCount(), 2);
  FreeTextLines(Two);

  EXPECT_EQ(WriteLinesToBlockFile(Memo, Rewritten, nullptr), 0);
  EXPECT_EQ(Memo.FreeHead(), First);
  PTextLine Out = Build({{"left over", TextBreakHard}});
  ASSERT_EQ(ReadValueLines(Memo, 0, Out), 0);
  EXPECT_EQ(Out, nullptr);
}

// Errors of the file come back unchanged, and a failed read leaves no lines behind.
TEST_F(BlockLines, DamagedChainsAndDamagedFilesAreReported) {
  TVmxMemoFile Memo;
  ASSERT_NO_FATAL_FAILURE(Open(Memo, "t.mmo"));
  PTextLine In = Build({{std::string(400, 'r'), TextBreakNone}});
  const Integer Block = WriteLinesToBlockFile(Memo, 0, In);
  ASSERT_EQ(Block, 1);
  // Point the first block's link outside the file.
  Byte Raw[256];
  ASSERT_EQ(Memo.ReadBlock(1, Raw), 0);
  Raw[0] = 77;
  Raw[1] = Raw[2] = Raw[3] = 0;
  ASSERT_EQ(Memo.WriteBlock(1, Raw), 0);

  PTextLine Out = Build({{"stale", TextBreakHard}});
  EXPECT_EQ(ReadValueLines(Memo, Block, Out), TVmxBlockedBinaryFile::ErrMemoDamaged);
  EXPECT_EQ(Out, nullptr);
  EXPECT_TRUE(Memo.Damaged());
  EXPECT_EQ(WriteLinesToBlockFile(Memo, 0, In), TVmxBlockedBinaryFile::ErrBlobDamaged);
  FreeTextLines(In);
}

}  // namespace
