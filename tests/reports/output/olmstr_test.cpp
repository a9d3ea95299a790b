// The page stream: memory part, spill into a temporary file, read cache; and the chunked page list.
#include <gtest/gtest.h>

#include <vector>

#include "framework/os/Files.h"
#include "reports/output/OlmStr.h"

namespace {

// Exercises the page stream and the page list by writing known data and reading it back. The
// stream tests append blocks until older bytes move to a temporary file, then seek and read on
// both sides of the boundary between file and memory. The byte pattern adds I / 251 to a sequence
// that would otherwise repeat every 256 bytes, so data read from a wrong offset is unlikely to
// match. Lowering SpillSize before the first write makes small streams spill too.
std::vector<Byte> Pattern(Integer N, Integer Seed = 0) {
  std::vector<Byte> V(N);
  for (Integer I = 0; I < N; ++I) V[I] = static_cast<Byte>((I * 31 + Seed * 7 + I / 251) & 0xFF);
  return V;
}

TEST(OlmStream, SpillsPastThresholdAndReadsBackAcrossTheBoundary) {
  TOlmStream S;
  std::vector<Byte> All = Pattern(600000);
  std::string Temp;
  for (Integer Off = 0; Off < 600000; Off += 1000) {
    S.Write(All.data() + Off, 1000);
    // A write that crosses the threshold does not spill by itself: the stream may reach 513000
    // bytes in memory, and only a later write creates the file.
    if (Off + 1000 <= 513000) {
      EXPECT_TRUE(S.TempFileName().empty()) << Off;
    }
  }
  ASSERT_FALSE(S.TempFileName().empty());
  // Keeps a copy of the name so that the file can still be looked up after Clear.
  Temp = S.TempFileName();
  EXPECT_TRUE(FileExists(Temp));
  EXPECT_EQ(S.Size(), 600000);
  EXPECT_GT(S.FilePart(), 512000);
  EXPECT_LT(S.FilePart(), 600000);

  // Whole stream in reads of several sizes, crossing the file/memory boundary and the cache size.
  for (Integer Chunk : {1, 7, 999, 10000, 25000}) {
    S.Seek(0, soBeginning);
    std::vector<Byte> Back(600000);
    Integer Got = 0;
    while (Got < 600000) {
      // Trims the last read to what is left: with 999 bytes per read, 600 remain after 600 full
      // reads.
      Integer N = std::min(Chunk, 600000 - Got);
      ASSERT_EQ(S.Read(Back.data() + Got, N), N) << Chunk << " at " << Got;
      Got += N;
    }
    EXPECT_EQ(Back, All) << Chunk;
  }
  S.Clear();
  EXPECT_FALSE(FileExists(Temp));
  EXPECT_EQ(S.Size(), 0);
  EXPECT_EQ(S.FilePart(), 0);
}

TEST(OlmStream, SmallStreamNeverMakesAFile) {
  TOlmStream S;
  std::vector<Byte> V = Pattern(5000);
  S.Write(V.data(), 5000);
  EXPECT_TRUE(S.TempFileName().empty());
  EXPECT_EQ(S.Seek(0, soEnd), 5000);
  // Seek returns the new absolute position, here 5000 - 10.
  EXPECT_EQ(S.Seek(-10, soCurrent), 4990);
  EXPECT_EQ(S.Seek(3, soBeginning), 3);
  S.Clear();
  EXPECT_EQ(S.Size(), 0);
}

TEST(OlmStream, DestructionDeletesTheTemporaryFile) {
  std::string Temp;
  {
    TOlmStream S;
    S.SpillSize = 100;
    std::vector<Byte> V = Pattern(150);
    S.Write(V.data(), 150);
    // The first 150 bytes exceed the threshold of 100, but the file appears only with this second
    // write.
    S.Write(V.data(), 150);
    Temp = S.TempFileName();
    ASSERT_FALSE(Temp.empty());
  }
  EXPECT_FALSE(FileExists(Temp));
}

// Reads past the end give what is there and leave the position at the end, in both parts.
TEST(OlmStream, ShortReadAdvancesByWhatWasRead) {
  for (bool Spilled : {false, true}) {
    TOlmStream S;
    // The same reads run once on memory alone and once on the file.
    if (Spilled) S.SpillSize = 100;
    std::vector<Byte> V = Pattern(300);
    S.Write(V.data(), 150);
    S.Write(V.data() + 150, 150);
    if (Spilled) S.Write(V.data(), 0);  // a further write moves all 300 bytes to the file
    ASSERT_EQ(!S.TempFileName().empty(), Spilled);
    std::vector<Byte> B(100);
    S.Seek(250, soBeginning);
    // Only 50 bytes lie between 250 and the end at 300.
    EXPECT_EQ(S.Read(B.data(), 100), 50) << Spilled;
    EXPECT_EQ(S.Position(), 300) << Spilled;
    EXPECT_EQ(S.Read(B.data(), 10), 0);
    // Seeking past the end is allowed; the read there simply returns 0.
    S.Seek(400, soBeginning);
    EXPECT_EQ(S.Read(B.data(), 10), 0);
  }
}

TEST(OlmStream, WriteBelowFilePartRefreshesTheCache) {
  TOlmStream S;
  S.SpillSize = 1000;
  std::vector<Byte> V = Pattern(3000);
  S.Write(V.data(), 1500);
  // This write pushes the earlier 1500 bytes into the file, so the offsets around 100 used below
  // lie in the file part.
  S.Write(V.data() + 1500, 1500);
  ASSERT_GT(S.FilePart(), 0);
  Byte B[20];
  S.Seek(100, soBeginning);
  ASSERT_EQ(S.Read(B, 20), 20);  // fills the cache over bytes 100..
  const Byte New[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  S.Seek(110, soBeginning);
  // Overwrites in place: the position moves from 110 to 114 and the size stays 3000. A stale cache
  // would show the old bytes in the next read.
  EXPECT_EQ(S.Write(New, 4), 4);
  EXPECT_EQ(S.Position(), 114);
  EXPECT_EQ(S.Size(), 3000);
  S.Seek(100, soBeginning);
  ASSERT_EQ(S.Read(B, 20), 20);
  for (int I = 0; I < 20; ++I) {
    Byte Want = (I >= 10 && I < 14) ? New[I - 10] : V[100 + I];
    EXPECT_EQ(B[I], Want) << I;
  }
  // The end of the stream is unchanged and still readable.
  S.Seek(2990, soBeginning);
  ASSERT_EQ(S.Read(B, 10), 10);
  EXPECT_TRUE(std::equal(B, B + 10, V.begin() + 2990));
}

TEST(OlmList, ChunksOfAThousand) {
  TOlmList L;
  // Sized up front because the list hands back the very pointers it was given; growing the vector
  // would move the entries and leave those pointers dangling.
  std::vector<TOlmPagePosition> Entries(1001);
  for (Integer I = 0; I < 1000; ++I) {
    Entries[I].Position = I * 3;
    EXPECT_EQ(L.Add(&Entries[I]), I);
  }
  EXPECT_EQ(L.ChunkCount(), 1);
  EXPECT_EQ(L.Items(999), &Entries[999]);
  // Index 1000 is the first that does not fit the first chunk, so a second one is opened.
  EXPECT_EQ(L.Add(&Entries[1000]), 1000);
  EXPECT_EQ(L.ChunkCount(), 2);
  EXPECT_EQ(L.Items(1000), &Entries[1000]);
  // An index equal to the count is already out of range.
  EXPECT_THROW(L.Items(1001), EListError);
  EXPECT_THROW(L.Items(-1), EListError);
  L.Clear();
  EXPECT_EQ(L.Count(), 0);
  EXPECT_EQ(L.ChunkCount(), 0);
}

}  // namespace
