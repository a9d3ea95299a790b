#include "engine/storage/VmxBlockFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/VmxCrypt.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"

namespace vmxblockfile_test {
namespace {

constexpr Byte kShared = 66;  // read/write, deny none: how the engine opens its files
constexpr Cardinal kKey = 0x5A17C3E9;
constexpr Integer kBlob = 64;  // small blob blocks: first block holds 56 bytes, the others 60

using Bytes = std::vector<Byte>;

void Put32(Bytes& B, size_t At, Integer V) {
  if (B.size() < At + 4) B.resize(At + 4, 0);
  for (int i = 0; i < 4; ++i) B[At + size_t(i)] = Byte(Cardinal(V) >> (8 * i));
}

Integer Get32(const Bytes& B, size_t At) {
  Cardinal v = 0;
  for (int i = 0; i < 4; ++i) v |= Cardinal(B[At + size_t(i)]) << (8 * i);
  return Integer(v);
}

// A block file image built by hand: header plus blocks of Size bytes.
struct Image {
  Integer Size;
  Bytes Data;
  explicit Image(Integer BlockSize, Integer Head, Integer Count, Integer StoredSize)
      : Size(BlockSize), Data(size_t(BlockSize) * size_t(Count + 1), 0) {
    Put32(Data, 0, Head);
    Put32(Data, 4, Count);
    Put32(Data, 8, StoredSize);
  }
  // A memo block: link and text (the rest of the block stays 0 unless Fill is given).
  void Memo(Integer N, Integer Link, const std::string& Text, char Fill = 0) {
    const size_t at = size_t(N) * 256;
    Put32(Data, at, Link);
    for (size_t i = 0; i < 252; ++i) Data[at + 4 + i] = Byte(i < Text.size() ? Text[i] : Fill);
  }
  void Blob(Integer N, Integer Link, Integer Length) {
    const size_t at = size_t(N) * size_t(Size);
    Put32(Data, at, Link);
    Put32(Data, at + 4, Length);
  }
};

class BlockFiles : public testing::Test {
 protected:
  void SetUp() override {
    Dir = GetTempPath() + "vmxblockfile_test_" + std::to_string(GetCurrentProcessId()) + "_" +
          testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(Dir);
    ASSERT_TRUE(ForceDirectories(Dir));
    Fs.SetBaseDir(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  std::string Path(const std::string& Name) const { return Dir + "/" + Name; }

  void Prepare(TVmxBlockedBinaryFile& F, const std::string& Name, Cardinal Key = 0) {
    F.SetFileSystem(&Fs);
    F.SetFileName(Name);
    F.SetOpenMode(kShared);
    F.SetKey(Key);
  }
  // A new, open memo file.
  void NewMemo(TVmxMemoFile& M, const std::string& Name = "t.mmo", Cardinal Key = 0) {
    Prepare(M, Name, Key);
    ASSERT_EQ(M.CreateFile(), 0);
    ASSERT_EQ(M.OpenFile(), 0);
  }
  void NewBlob(TVmxBlobFile& B, Integer Size = kBlob, const std::string& Name = "t.blb", Cardinal Key = 0) {
    Prepare(B, Name, Key);
    B.SetBlockSize(Size);
    ASSERT_EQ(B.CreateFile(), 0);
    ASSERT_EQ(B.OpenFile(), 0);
  }
  Bytes Raw(const std::string& Name) const {
    std::ifstream in(Path(Name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void WriteRaw(const std::string& Name, const Bytes& B) const {
    std::ofstream out(Path(Name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(B.data()), std::streamsize(B.size()));
  }
  Bytes RawBlock(const std::string& Name, Integer N, Integer Size) const {
    const Bytes all = Raw(Name);
    return Bytes(all.begin() + N * Size, all.begin() + (N + 1) * Size);
  }
  void OpenImage(TVmxBlockedBinaryFile& F, const std::string& Name, const Image& I) {
    WriteRaw(Name, I.Data);
    Prepare(F, Name);
    ASSERT_EQ(F.OpenFile(), 0);
  }

  std::string Dir;
  TqzOSFileSystem Fs;
};

std::string Letters(size_t N) {
  std::string s;
  for (size_t i = 0; i < N; ++i) s += char('a' + i % 26);
  return s;
}

// ---- File layout -----------------------------------------------------------------------------------

TEST_F(BlockFiles, NewFilesHoldOneHeaderBlock) {
  TVmxMemoFile m;
  NewMemo(m);
  TVmxBlobFile b;
  NewBlob(b, 512);
  for (auto [name, size] : {std::pair<std::string, Integer>{"t.mmo", 256}, {"t.blb", 512}}) {
    Bytes expected(size_t(size), 0);
    Put32(expected, 0, 1);
    Put32(expected, 4, 0);
    Put32(expected, 8, size);
    EXPECT_EQ(Raw(name), expected) << name;
  }
  EXPECT_EQ(m.BlockSize(), 256);
  EXPECT_EQ(m.FreeHead(), 1);
  EXPECT_EQ(m.BlockCount(), 0);
  EXPECT_FALSE(m.Damaged());
  EXPECT_EQ(b.BlockSize(), 512);
}

TEST_F(BlockFiles, MemoValueIsStoredWithCrAndEndByte) {
  TVmxMemoFile m;
  NewMemo(m);
  ASSERT_EQ(m.WriteValue(0, "a\r\nb"), 1);
  Bytes expected(256, 0);
  Put32(expected, 0, -1);
  expected[4] = 'a';
  expected[5] = 13;
  expected[6] = 'b';
  expected[7] = 0;
  EXPECT_EQ(RawBlock("t.mmo", 1, 256), expected);
  const Bytes header = RawBlock("t.mmo", 0, 256);
  EXPECT_EQ(Get32(header, 0), 2);
  EXPECT_EQ(Get32(header, 4), 1);
  EXPECT_EQ(Get32(header, 8), 256);
  std::string s;
  ASSERT_EQ(m.ReadValue(1, s), 0);
  EXPECT_EQ(s, "a\r\nb");
}

TEST_F(BlockFiles, BlobFirstBlockHoldsLinkLengthAndData) {
  TVmxBlobFile b;
  NewBlob(b);
  ASSERT_EQ(b.WriteValue(0, std::string("\x7F", 1)), 1);
  Bytes expected(kBlob, 0);
  Put32(expected, 0, -1);
  Put32(expected, 4, 1);
  expected[8] = 0x7F;
  EXPECT_EQ(RawBlock("t.blb", 1, kBlob), expected);
  EXPECT_EQ(b.BlobLength(1), 1);
}

TEST_F(BlockFiles, DataBlocksAreEncipheredHeaderIsNot) {
  TVmxMemoFile m;
  NewMemo(m, "k.mmo", kKey);
  ASSERT_EQ(m.WriteValue(0, "secret"), 1);
  Bytes plain(256, 0);
  Put32(plain, 0, -1);
  for (size_t i = 0; i < 6; ++i) plain[4 + i] = Byte("secret"[i]);
  Bytes ciphered = plain;
  EncryptBuffer(ciphered.data(), 256, kKey);
  EXPECT_EQ(RawBlock("k.mmo", 1, 256), ciphered);
  EXPECT_EQ(Get32(RawBlock("k.mmo", 0, 256), 0), 2);  // header plain
  std::string s;
  ASSERT_EQ(m.ReadValue(1, s), 0);
  EXPECT_EQ(s, "secret");

  TVmxBlobFile b;
  NewBlob(b, kBlob, "k.blb", kKey);
  const std::string v = Letters(150);
  const Integer first = b.WriteValue(0, v);
  ASSERT_EQ(first, 1);
  ASSERT_EQ(b.ReadValue(first, s), 0);
  EXPECT_EQ(s, v);
}

// ---- Round trips at block boundaries ---------------------------------------------------------------

TEST_F(BlockFiles, MemoRoundTripsAtBlockBoundaries) {
  // Each block holds 252 text bytes; the end byte needs room of its own.
  const struct {
    size_t Length;
    Integer Blocks;
  } cases[] = {{0, 0}, {1, 1}, {251, 1}, {252, 2}, {253, 2}, {503, 2}, {504, 3}, {505, 3}, {2000, 8}};
  for (const auto& c : cases) {
    TVmxMemoFile m;
    NewMemo(m, "r" + std::to_string(c.Length) + ".mmo");
    const std::string text = Letters(c.Length);
    const Integer first = m.WriteValue(0, text);
    ASSERT_GE(first, 0) << c.Length;
    EXPECT_EQ(first, c.Blocks == 0 ? 0 : 1) << c.Length;
    EXPECT_EQ(m.BlockCount(), c.Blocks) << c.Length;
    std::string back = "x";
    ASSERT_EQ(m.ReadValue(first, back), 0) << c.Length;
    EXPECT_EQ(back, text) << c.Length;
    EXPECT_EQ(m.MemoTextLength(first), Integer(c.Length)) << c.Length;
    if (c.Blocks > 0) {
      // Consecutive blocks chain to each other; the last one ends with -1 and holds the 0 byte.
      const std::string name = "r" + std::to_string(c.Length) + ".mmo";
      for (Integer n = 1; n <= c.Blocks; ++n) {
        EXPECT_EQ(Get32(RawBlock(name, n, 256), 0), n == c.Blocks ? -1 : n + 1) << c.Length;
      }
      const Bytes last = RawBlock(name, c.Blocks, 256);
      EXPECT_EQ(last[4 + c.Length % 252], 0) << c.Length;
    }
  }
}

TEST_F(BlockFiles, BlobRoundTripsAtBlockBoundaries) {
  // First block 56 data bytes, further blocks 60.
  const struct {
    Integer Length;
    Integer Blocks;
  } cases[] = {{0, 0}, {1, 1}, {55, 1}, {56, 1}, {57, 2}, {116, 2}, {117, 3}, {1000, 17}};
  for (const auto& c : cases) {
    TVmxBlobFile b;
    NewBlob(b, kBlob, "r" + std::to_string(c.Length) + ".blb");
    std::string value;
    for (Integer i = 0; i < c.Length; ++i) value += char(i * 7);
    const Integer first = b.WriteValue(0, value);
    EXPECT_EQ(first, c.Blocks == 0 ? 0 : 1) << c.Length;
    EXPECT_EQ(b.BlockCount(), c.Blocks) << c.Length;
    std::string back = "x";
    ASSERT_EQ(b.ReadValue(first, back), 0) << c.Length;
    EXPECT_EQ(back, value) << c.Length;
  }
}

TEST_F(BlockFiles, BlobReadsBackAfterReopen) {
  {
    TVmxBlobFile b;
    NewBlob(b, 512);
    ASSERT_EQ(b.WriteValue(0, Letters(3000)), 1);
  }
  TVmxBlobFile b;
  Prepare(b, "t.blb");
  b.SetBlockSize(64);  // the header's size wins when opening
  ASSERT_EQ(b.OpenFile(), 0);
  EXPECT_EQ(b.BlockSize(), 512);
  std::string s;
  ASSERT_EQ(b.ReadValue(1, s), 0);
  EXPECT_EQ(s, Letters(3000));
}

// ---- Text conversion -------------------------------------------------------------------------------

TEST_F(BlockFiles, MemoLineEndsAreStoredAsCr) {
  const struct {
    std::string In, Stored, Out;
  } cases[] = {
      {"a\r\nb", "a\rb", "a\r\nb"},
      {"a\nb", "a\rb", "a\r\nb"},
      {"a\rb", "a\rb", "a\r\nb"},
      {"\n", "\r", "\r\n"},
      {"a\n\rb", "a\r\rb", "a\r\n\r\nb"},
      {"\r\n\r\n", "\r\r", "\r\n\r\n"},
      {"x\r", "x\r", "x\r\n"},
  };
  int i = 0;
  for (const auto& c : cases) {
    TVmxMemoFile m;
    const std::string name = "le" + std::to_string(i++) + ".mmo";
    NewMemo(m, name);
    ASSERT_EQ(m.WriteValue(0, c.In), 1);
    const Bytes block = RawBlock(name, 1, 256);
    EXPECT_EQ(std::string(block.begin() + 4, block.begin() + 4 + long(c.Stored.size())), c.Stored);
    EXPECT_EQ(block[4 + c.Stored.size()], 0);
    std::string s;
    ASSERT_EQ(m.ReadValue(1, s), 0);
    EXPECT_EQ(s, c.Out);
    EXPECT_EQ(m.MemoTextLength(1), Integer(c.Out.size()));
  }
}

TEST_F(BlockFiles, MemoReadTextRules) {
  // Stored bytes as another program may have left them: a lone LF, an old end-of-file character.
  Image img(256, 4, 3, 256);
  img.Memo(1, -1, "ab\rcd\ne");
  img.Memo(2, -1, "ab\x1A" "cd");
  img.Memo(3, -1, "abc\rd");
  TVmxMemoFile m;
  OpenImage(m, "x.mmo", img);
  const struct {
    Integer Block;
    bool Blank;
    Integer MaxLen;
    std::string Out;
  } cases[] = {
      {1, false, -1, "ab\r\ncd e"},
      {1, true, -1, "ab cd e"},
      {2, false, -1, "ab"},
      {3, false, 4, "abc"},  // the CR LF would pass the limit: both dropped
      {3, false, 5, "abc\r\n"},
      {3, false, 2, "ab"},
      {3, false, 0, ""},
      {3, true, 4, "abc "},
  };
  for (const auto& c : cases) {
    std::string s;
    ASSERT_EQ(m.ReadText(c.Block, s, c.Blank, c.MaxLen), 0);
    EXPECT_EQ(s, c.Out) << c.Block << " " << c.MaxLen;
  }
  EXPECT_EQ(m.MemoTextLength(1), 8);
  EXPECT_EQ(m.MemoTextLength(2), 2);
}

TEST_F(BlockFiles, EmptyValuesStoreNothing) {
  TVmxMemoFile m;
  NewMemo(m);
  TVmxBlobFile b;
  NewBlob(b);
  EXPECT_EQ(m.WriteValue(0, ""), 0);
  EXPECT_EQ(b.WriteValue(0, ""), 0);
  EXPECT_EQ(m.BlockCount(), 0);
  EXPECT_EQ(b.BlockCount(), 0);
  std::string s = "x";
  EXPECT_EQ(m.ReadValue(0, s), 0);
  EXPECT_EQ(s, "");
  s = "x";
  EXPECT_EQ(b.ReadValue(0, s), 0);
  EXPECT_EQ(s, "");
  EXPECT_EQ(m.FreeChain(0), 0);
  EXPECT_EQ(b.FreeChain(0), 0);
}

// ---- Free list -------------------------------------------------------------------------------------

TEST_F(BlockFiles, FreedChainsAreReusedInOrder) {
  TVmxMemoFile m;
  NewMemo(m);
  TVmxBlobFile b;
  NewBlob(b);
  for (TVmxBlockedBinaryFile* f : {static_cast<TVmxBlockedBinaryFile*>(&m), static_cast<TVmxBlockedBinaryFile*>(&b)}) {
    const std::string big = Letters(600);
    const Integer a = f->WriteValue(0, big);  // blocks 1..
    const Integer count = f->BlockCount();
    const Integer other = f->WriteValue(0, "other");
    ASSERT_EQ(other, count + 1);
    ASSERT_EQ(f->FreeChain(a), 0);
    EXPECT_EQ(f->FreeHead(), a);
    // The freed chain ends in the old free head (the next block to append).
    const Integer again = f->WriteValue(0, Letters(600));
    EXPECT_EQ(again, a);
    EXPECT_EQ(f->BlockCount(), count + 1);  // nothing appended
    EXPECT_EQ(f->FreeHead(), count + 2);
    std::string s;
    ASSERT_EQ(f->ReadValue(again, s), 0);
    EXPECT_EQ(s, Letters(600));
    ASSERT_EQ(f->ReadValue(other, s), 0);
    EXPECT_EQ(s, "other");
    EXPECT_EQ(f->VerifyChains(), 0);
  }
}

TEST_F(BlockFiles, WriteNewChainThenFreeOldKeepsBothReadable) {
  TVmxMemoFile m;
  NewMemo(m);
  const Integer old = m.WriteValue(0, Letters(300));
  // The record still points at Old until it is posted: the new chain must not touch it.
  const Integer fresh = m.WriteValue(0, "new text");
  ASSERT_GT(fresh, 0);
  std::string s;
  ASSERT_EQ(m.ReadValue(old, s), 0);
  EXPECT_EQ(s, Letters(300));
  ASSERT_EQ(m.FreeChain(old), 0);
  ASSERT_EQ(m.ReadValue(fresh, s), 0);
  EXPECT_EQ(s, "new text");
  // Replacing in one call frees first, so the same blocks come back.
  const Integer replaced = m.WriteValue(fresh, "again");
  EXPECT_EQ(replaced, fresh);
  // A freed block's link joins the list; its text bytes do not matter any more.
  EXPECT_EQ(m.FreeHead(), old);
  EXPECT_EQ(m.VerifyChains(), 0);
}

TEST_F(BlockFiles, ClearEmptiesTheFile) {
  TVmxMemoFile m;
  NewMemo(m);
  m.WriteValue(0, Letters(1000));
  ASSERT_EQ(m.Clear(), 0);
  Bytes expected(256, 0);
  Put32(expected, 0, 1);
  Put32(expected, 8, 256);
  EXPECT_EQ(Raw("t.mmo"), expected);
  EXPECT_EQ(m.FreeHead(), 1);
  EXPECT_EQ(m.BlockCount(), 0);
  EXPECT_EQ(m.WriteValue(0, "x"), 1);
}

TEST_F(BlockFiles, RefreshSeesAnotherConnectionsBlocks) {
  TVmxMemoFile a, b;
  NewMemo(a);
  Prepare(b, "t.mmo");
  ASSERT_EQ(b.OpenFile(), 0);
  ASSERT_EQ(a.WriteValue(0, "first"), 1);
  ASSERT_EQ(b.Refresh(), 0);
  EXPECT_EQ(b.BlockCount(), 1);
  ASSERT_EQ(b.WriteValue(0, "second"), 2);
  std::string s;
  ASSERT_EQ(b.ReadValue(1, s), 0);
  EXPECT_EQ(s, "first");
  // The header forgotten at a refresh is read before anything uses it: a write right after takes
  // a block after the other connection's, and a read of the first blocks brings the header in
  // its own transfer.
  const std::string third(100 * 252, 't');  // blocks 3..103: the file outgrows the first run
  ASSERT_EQ(a.Refresh(), 0);
  ASSERT_EQ(a.WriteValue(0, third), 3);
  ASSERT_EQ(b.Refresh(), 0);
  ASSERT_EQ(b.WriteValue(0, "fourth"), 104);
  ASSERT_EQ(a.Refresh(), 0);
  CountFileCalls(true);
  ASSERT_EQ(a.ReadValue(2, s), 0);
  CountFileCalls(false);
  EXPECT_EQ(s, "second");
  EXPECT_EQ(FileCallsCounted(TFileCall::Read), 1u);
  for (const auto& [Block, Text] : std::vector<std::pair<Integer, std::string>>{{1, "first"}, {3, third}, {104, "fourth"}}) {
    ASSERT_EQ(a.ReadValue(Block, s), 0);
    EXPECT_EQ(s, Text);
  }
  EXPECT_EQ(a.BlockCount(), 104);
}

// Another connection wrote a note this one has not followed yet (its lock could not reach the
// folder either), and the folder went: the read of that note, past the block count this one holds,
// fails as for a file that cannot be opened and leaves the file unmarked. Once the folder is back
// and the change followed, the note reads right and the file takes writes. A chain broken in the
// file itself is still told as damage, and marks the file.
TEST_F(BlockFiles, AReadWhileTheFolderIsGoneIsNoDamage) {
  TVmxMemoFile a, b;
  NewMemo(a);
  Prepare(b, "t.mmo");
  ASSERT_EQ(b.OpenFile(), 0);
  ASSERT_EQ(a.WriteValue(0, "first"), 1);
  ASSERT_EQ(b.Refresh(), 0);
  ASSERT_EQ(b.BlockCount(), 1);
  ASSERT_EQ(a.WriteValue(0, "back at three"), 2);

  std::filesystem::rename(Dir, Dir + ".away");
  std::string s;
  EXPECT_EQ(b.ReadValue(2, s), -seOpen);
  EXPECT_EQ(s, "");
  EXPECT_EQ(b.MemoTextLength(2), -seOpen);
  std::filesystem::rename(Dir + ".away", Dir);

  EXPECT_FALSE(b.Damaged());
  ASSERT_EQ(b.Refresh(), 0);
  ASSERT_EQ(b.ReadValue(2, s), 0);
  EXPECT_EQ(s, "back at three");
  EXPECT_EQ(b.WriteValue(0, "second note"), 3);

  // Block 3's link made to name a block the file does not hold, its text left without an end.
  Bytes raw = Raw("t.mmo");
  Put32(raw, 3 * 256, 9);
  for (size_t i = 0; i < 252; ++i) raw[3 * 256 + 4 + i] = 'x';
  WriteRaw("t.mmo", raw);
  ASSERT_EQ(a.Refresh(), 0);
  EXPECT_EQ(a.ReadValue(3, s), TVmxBlockedBinaryFile::ErrMemoDamaged);
  EXPECT_TRUE(a.Damaged());
  EXPECT_EQ(a.WriteValue(0, "refused"), TVmxBlockedBinaryFile::ErrBlobDamaged);
}

TEST_F(BlockFiles, CopyBlockValueWritesANewChain) {
  TVmxMemoFile src, dst;
  NewMemo(src, "s.mmo");
  NewMemo(dst, "d.mmo");
  dst.WriteValue(0, "occupied");
  const Integer a = src.WriteValue(0, "line 1\r\nline 2");
  EXPECT_EQ(CopyBlockValue(dst, src, a), 2);
  std::string s;
  ASSERT_EQ(dst.ReadValue(2, s), 0);
  EXPECT_EQ(s, "line 1\r\nline 2");
  EXPECT_EQ(CopyBlockValue(dst, src, 0), 0);

  TVmxBlobFile bs, bd;
  NewBlob(bs, 64, "s.blb");
  NewBlob(bd, 128, "d.blb");
  const Integer v = bs.WriteValue(0, Letters(500));
  const Integer c = CopyBlockValue(bd, bs, v);
  ASSERT_EQ(c, 1);
  ASSERT_EQ(bd.ReadValue(c, s), 0);
  EXPECT_EQ(s, Letters(500));
}

// ---- Blob block size -------------------------------------------------------------------------------

TEST_F(BlockFiles, StoredBlobBlockSizeZeroMeans4096) {
  Image img(4096, 1, 0, 0);
  TVmxBlobFile b;
  OpenImage(b, "z.blb", img);
  EXPECT_EQ(b.BlockSize(), 4096);
  EXPECT_FALSE(b.Damaged());
  ASSERT_EQ(b.WriteValue(0, Letters(5000)), 1);
  EXPECT_EQ(b.BlockCount(), 2);
  std::string s;
  ASSERT_EQ(b.ReadValue(1, s), 0);
  EXPECT_EQ(s, Letters(5000));
}

TEST_F(BlockFiles, UnusableBlobBlockSizeMarksTheFileDamaged) {
  for (Integer stored : {-1, 8, 15, 65536, 65768, 70000}) {
    Image img(64, 2, 1, stored);
    img.Blob(1, -1, 3);
    TVmxBlobFile b;
    OpenImage(b, "bad.blb", img);
    EXPECT_TRUE(b.Damaged()) << stored;
    std::string s;
    EXPECT_EQ(b.ReadValue(1, s), -113) << stored;
    EXPECT_EQ(b.WriteValue(0, "x"), -113) << stored;
  }
  TVmxBlobFile b;
  Prepare(b, "n.blb");
  b.SetBlockSize(70000);
  EXPECT_EQ(b.CreateFile(), -113);
}

// ---- Damaged files ---------------------------------------------------------------------------------

TEST_F(BlockFiles, BrokenMemoChainsAreReportedNotFollowed) {
  const std::string full = Letters(252);  // no end byte in the block: the chain goes on
  struct Case {
    const char* Name;
    Image Img;
    Integer Block;
    Integer Error;
  };
  std::vector<Case> cases;
  {
    Image i(256, 3, 2, 256);  // 1 -> 2 -> 1
    i.Memo(1, 2, full);
    i.Memo(2, 1, full);
    cases.push_back({"loop", i, 1, -112});
  }
  {
    Image i(256, 2, 1, 256);  // a block linking to itself
    i.Memo(1, 1, full);
    cases.push_back({"self", i, 1, -112});
  }
  {
    Image i(256, 2, 1, 256);  // link beyond the count
    i.Memo(1, 7, full);
    cases.push_back({"beyond", i, 1, -112});
  }
  {
    Image i(256, 2, 1, 256);  // last link -1 without an end byte
    i.Memo(1, -1, full);
    cases.push_back({"unterminated", i, 1, -112});
  }
  {
    Image i(256, 2, 1, 256);
    i.Memo(1, -1, "ok");
    cases.push_back({"start out of range", i, 5, -112});
  }
  {
    Image i(256, 3, 3, 256);  // header claims three blocks, the file holds two
    i.Memo(1, 2, full);
    i.Memo(2, 3, full);
    i.Data.resize(3 * 256);
    cases.push_back({"truncated", i, 1, -2});
  }
  for (auto& c : cases) {
    for (int op = 0; op < 3; ++op) {
      TVmxMemoFile m;
      OpenImage(m, "bad.mmo", c.Img);
      std::string s;
      Integer r = 0;
      if (op == 0) r = m.ReadValue(c.Block, s);
      if (op == 1) r = m.MemoTextLength(c.Block);
      if (op == 2) r = m.FreeChain(c.Block);
      EXPECT_EQ(r, c.Error) << c.Name << " op " << op;
      if (c.Error == -112) {
        EXPECT_TRUE(m.Damaged()) << c.Name;
        EXPECT_EQ(m.WriteValue(0, "x"), -113) << c.Name;
      }
    }
  }
}

TEST_F(BlockFiles, BrokenBlobChainsAreReportedNotFollowed) {
  struct Case {
    const char* Name;
    Image Img;
    Integer ReadError, FreeError;
  };
  std::vector<Case> cases;
  {
    Image i(kBlob, 3, 2, kBlob);  // length needs three blocks, 1 -> 2 -> 1
    i.Blob(1, 2, 150);
    i.Blob(2, 1, 0);
    cases.push_back({"loop", i, -113, -112});
  }
  {
    Image i(kBlob, 2, 1, kBlob);  // length word far beyond the chain
    i.Blob(1, -1, 0x7FFFFFF0);
    cases.push_back({"length too large", i, -113, -112});
  }
  {
    Image i(kBlob, 2, 1, kBlob);
    i.Blob(1, -1, -5);
    cases.push_back({"negative length", i, -113, 0});
  }
  {
    Image i(kBlob, 2, 2, kBlob);  // header claims two blocks, the file holds one
    i.Blob(1, 2, 100);
    i.Data.resize(2 * kBlob);
    cases.push_back({"truncated", i, -2, -2});
  }
  for (auto& c : cases) {
    TVmxBlobFile b;
    OpenImage(b, "bad.blb", c.Img);
    std::string s = "x";
    EXPECT_EQ(b.ReadValue(1, s), c.ReadError) << c.Name;
    EXPECT_EQ(s, "") << c.Name;
    TVmxBlobFile f;
    OpenImage(f, "bad.blb", c.Img);
    EXPECT_EQ(f.FreeChain(1), c.FreeError) << c.Name;
  }
}

TEST_F(BlockFiles, BrokenFreeListRefusesToAllocate) {
  for (Integer badLink : {-5, 0, 9}) {
    Image img(256, 1, 2, 256);  // free list starts at block 1, whose link is broken
    img.Memo(1, badLink, "old");
    img.Memo(2, -1, "kept");
    TVmxMemoFile m;
    OpenImage(m, "fl.mmo", img);
    ASSERT_FALSE(m.Damaged());
    EXPECT_EQ(m.WriteValue(0, "new"), -113) << badLink;
    EXPECT_TRUE(m.Damaged());
    EXPECT_EQ(m.FreeHead(), 3);
    // Nothing was written over the free block.
    EXPECT_EQ(Get32(RawBlock("fl.mmo", 1, 256), 0), badLink);
    std::string s;
    EXPECT_EQ(m.ReadValue(2, s), 0);  // reading still works
    EXPECT_EQ(s, "kept");
  }
}

// Only the low 28 bits of a free block's link name the next free block, as in a value's chain.
TEST_F(BlockFiles, FreeListLinksUseTheLow28Bits) {
  Image img(256, 1, 3, 256);  // free list: 1 -> 3 -> end, with bit 28 set in block 1's link
  img.Memo(1, 0x10000003, "");
  img.Memo(2, -1, "kept");
  img.Memo(3, 4, "");
  TVmxMemoFile m;
  OpenImage(m, "fl.mmo", img);
  const std::string text = Letters(300);  // two blocks: 1, then 3
  EXPECT_EQ(m.WriteValue(0, text), 1);
  EXPECT_FALSE(m.Damaged());
  EXPECT_EQ(Get32(RawBlock("fl.mmo", 1, 256), 0), 3);
  EXPECT_EQ(m.FreeHead(), 4);
  EXPECT_EQ(m.BlockCount(), 3);
  std::string s;
  ASSERT_EQ(m.ReadValue(1, s), 0);
  EXPECT_EQ(s, text);
}

TEST_F(BlockFiles, DamagedHeadersAreFoundOnOpening) {
  const struct {
    const char* Name;
    Integer Head, Count, Blocks;
  } cases[] = {
      {"head beyond file", 9, 8, 3},
      {"head 0", 0, 1, 2},
      {"head beyond count + 1", 3, 1, 4},
      {"negative count", 1, -1, 1},
  };
  // Opened at once, or opened later: then the first use opens the file and finds the damage.
  for (const bool later : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (later ? ", opened later" : ""));
      Image img(256, c.Head, c.Blocks - 1, 256);
      Put32(img.Data, 4, c.Count);
      TVmxMemoFile m;
      if (later) {
        WriteRaw("h.mmo", img.Data);
        Prepare(m, "h.mmo");
        m.OpenFileLater();
        EXPECT_FALSE(m.Stream()->IsOpen());
      } else {
        OpenImage(m, "h.mmo", img);
      }
      EXPECT_EQ(m.WriteValue(0, "x"), -113);
      EXPECT_TRUE(m.Damaged());
      EXPECT_EQ(m.FreeChain(1), -113);
    }
  }
}

// A memo file opened later costs nothing until its first use, which opens it and reads its header
// before anything else: a first write goes after the values the file holds, a first read reads
// them, another connection's values written meanwhile are there, and a file gone meanwhile is an
// open error at that use.
TEST_F(BlockFiles, AMemoOpenedLaterOpensAtItsFirstUse) {
  TVmxMemoFile first;
  NewMemo(first);
  ASSERT_EQ(first.WriteValue(0, "one"), 1);
  first.Close();
  const struct {
    const char* What;
    bool Write;  // the first use writes a value, else reads block 1
    bool Gone;   // the file is deleted before the first use
  } cases[] = {{"read", false, false}, {"write", true, false}, {"file gone", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TVmxMemoFile m;
    Prepare(m, "t.mmo");
    m.OpenFileLater();
    ASSERT_TRUE(m.IsOpen());
    EXPECT_FALSE(m.Stream()->IsOpen());
    // Another connection's value, written after this open.
    TVmxMemoFile other;
    Prepare(other, "t.mmo");
    ASSERT_EQ(other.OpenFile(), 0);
    ASSERT_EQ(other.WriteValue(0, "two"), 2);
    other.Close();
    if (c.Gone) std::filesystem::rename(Path("t.mmo"), Path("kept.mmo"));
    std::string s;
    if (c.Gone) {
      EXPECT_EQ(m.ReadText(1, s, false, -1), -seOpen);
      EXPECT_FALSE(m.Stream()->IsOpen());
      std::filesystem::rename(Path("kept.mmo"), Path("t.mmo"));
    } else if (c.Write) {
      EXPECT_EQ(m.WriteValue(0, "three"), 3);
    }
    ASSERT_EQ(m.ReadText(2, s, false, -1), 0);
    EXPECT_EQ(s, "two");
    EXPECT_TRUE(m.Stream()->IsOpen());
    EXPECT_FALSE(m.Damaged());
    m.Close();
    // Back to one value for the next case.
    TVmxMemoFile reset;
    Prepare(reset, "t.mmo");
    ASSERT_EQ(reset.OpenFile(), 0);
    if (c.Write) {
      ASSERT_EQ(reset.FreeChain(3), 0);
    }
    ASSERT_EQ(reset.FreeChain(2), 0);
    reset.Close();
  }
}

// The OS file system reporting a file size far beyond the real one, so that a header at the
// largest block number passes the size check without a multi-gigabyte file.
class HugeSizeFileSystem : public TqzOSFileSystem {
 public:
  Int64 FileSize(Integer) override { return Int64(1) << 40; }
};

TEST_F(BlockFiles, BlockNumbersBeyond28BitsAreRefused) {
  HugeSizeFileSystem fs;
  fs.SetBaseDir(Dir);
  const Integer count = TVmxBlockedBinaryFile::MaxBlockNumber - 1;
  Image img(16, count + 1, 0, 16);
  Put32(img.Data, 4, count);
  WriteRaw("max.blb", img.Data);
  TVmxBlobFile b;
  Prepare(b, "max.blb");
  b.SetFileSystem(&fs);
  ASSERT_EQ(b.OpenFile(), 0);
  ASSERT_FALSE(b.Damaged());
  EXPECT_EQ(b.WriteValue(0, "x"), -156);
  EXPECT_FALSE(b.Damaged());
  EXPECT_EQ(Raw("max.blb").size(), 16u);  // nothing appended
}

TEST_F(BlockFiles, VerifyChainsFindsLoopsAndSharedBlocks) {
  const std::string full = Letters(252);
  {
    // Value at 2 continues in 1: the walk from 1 starts in the middle of a chain, which is fine.
    Image i(256, 4, 3, 256);
    i.Memo(1, -1, "tail");
    i.Memo(2, 1, full);
    i.Memo(3, -1, "own");
    TVmxMemoFile m;
    OpenImage(m, "v0.mmo", i);
    EXPECT_EQ(m.VerifyChains(), 0);
  }
  {
    Image i(256, 3, 2, 256);
    i.Memo(1, 2, full);
    i.Memo(2, 1, full);
    TVmxMemoFile m;
    OpenImage(m, "v1.mmo", i);
    EXPECT_EQ(m.VerifyChains(), 1);
  }
  {
    Image i(256, 1, 3, 256);  // the free list runs in a loop: 1 -> 2 -> 1
    i.Memo(1, 2, "x");
    i.Memo(2, 1, "y");
    i.Memo(3, -1, "z");
    TVmxMemoFile m;
    OpenImage(m, "vf.mmo", i);
    EXPECT_EQ(m.VerifyChains(), 1);
  }
  {
    Image i(256, 4, 3, 256);  // two values both continue in block 3
    i.Memo(1, 3, full);
    i.Memo(2, 3, full);
    i.Memo(3, -1, "shared");
    TVmxMemoFile m;
    OpenImage(m, "v2.mmo", i);
    EXPECT_EQ(m.VerifyChains(), 2);
  }
  {
    Image i(256, 4, 5, 256);  // header says five blocks, the file holds three
    i.Data.resize(4 * 256);
    TVmxMemoFile m;
    OpenImage(m, "vt.mmo", i);
    EXPECT_EQ(m.VerifyChains(), -2);
  }
}

}  // namespace
}  // namespace vmxblockfile_test
