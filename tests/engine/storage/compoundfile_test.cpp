/*
 * Exercises a container that keeps files and directories inside one disk file, both through its
 * file operations and through the raw bytes it leaves behind. The fixture creates an empty
 * container for each test; tests then connect one or more interfaces to it, write patterned
 * contents and read them back, often through a fresh connection so that the disk is what gets
 * checked. Other tests patch single integers in the image before connecting. Damage in the header
 * makes connecting throw, while damage in a chain or entry shows up as an error code from the
 * operation that meets it.
 */
#include "engine/storage/qzCompoundFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/VmxTableFormat.h"
#include "framework/rtl/Clock.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestFolder.h"

namespace {

// Page p starts at byte p * kPage, which is how the tests turn page numbers into file offsets:
// page 4 starts at 32768.
constexpr Integer kPage = 8192;
// The code GetLastError gives for a damaged chain, entry or free list. A damaged header is
// reported differently, by an EInOutError from Connect.
constexpr Integer kCorrupt = TqzCompoundFileIntf::ErrorCorrupt;

std::vector<Byte> Pattern(Integer N, Integer Seed) {
  std::vector<Byte> v(static_cast<std::size_t>(N));
  // i * 7 repeats every 256 bytes and a page is a multiple of 256, so without i / 251 the pages of
  // one pattern would be identical and a read from the wrong page would pass. At i = 8192 that
  // term adds 32, so page 1 begins 32 above page 0. Each step of Seed shifts the whole pattern by
  // 13.
  for (Integer i = 0; i < N; ++i) v[std::size_t(i)] = Byte((i * 7 + Seed * 13 + i / 251) & 0xFF);
  return v;
}

class CompoundFile : public testsupport::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    Path = File("Db.vdb");
    ASSERT_TRUE(CreateCompoundFile(Path));
  }

  // For tests in which connecting must succeed. Those that expect Connect to throw, or that need
  // ReadOnly or Exclusive, build the interface themselves, because the options have to be set
  // before Connect.
  std::unique_ptr<TqzCompoundFileIntf> Connect(bool Shared = true) {
    auto fs = std::make_unique<TqzCompoundFileIntf>(Path);
    fs->Shared = Shared;
    fs->Connect();
    return fs;
  }
  // Creates Name with Bytes as its contents and closes it.
  static void Put(TqzCompoundFileIntf& Fs, const std::string& Name, const std::vector<Byte>& Bytes) {
    const Integer h = Fs.FileCreate(Name);
    // Valid handles start at 32. A failed ASSERT leaves only Put, not the calling test, which runs
    // on with the failure recorded.
    ASSERT_GE(h, 32) << Name << " " << Fs.GetLastError();
    if (!Bytes.empty()) {
      ASSERT_EQ(Fs.FileWrite(h, Bytes.data(), Integer(Bytes.size()), 0), Integer(Bytes.size()));
    }
    Fs.FileClose(h);
  }
  // The whole contents of Name; "missing" as one byte list when it cannot be opened.
  static std::vector<Byte> Get(TqzCompoundFileIntf& Fs, const std::string& Name) {
    const Integer h = Fs.FileOpen(Name, 0);
    // A marker instead of a test failure lets a test expect absence with the same comparison it
    // uses for contents.
    if (h < 0) return {'m', 'i', 's', 's', 'i', 'n', 'g'};
    const Int64 size = Fs.FileSize(h);
    // A negative size is taken as 0, since converted to size_t it would ask for an enormous
    // vector.
    std::vector<Byte> out(std::size_t(std::max<Int64>(size, 0)));
    if (size > 0) {
      // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
      // functions.
      EXPECT_EQ(Fs.FileRead(h, out.data(), Integer(size), 0), Integer(size));
    }
    Fs.FileClose(h);
    return out;
  }
  // Gives one string per match in the order the search yields them, so comparisons with it also
  // check entry order. A file reads "One.dat:6000", a directory "Dir/:109".
  static std::vector<std::string> List(TqzCompoundFileIntf& Fs, const std::string& Pattern) {
    std::vector<std::string> names;
    TqzFindFileRec rec;
    for (bool ok = Fs.FindFirst(Pattern, 0, rec); ok; ok = Fs.FindNext(rec))
      names.push_back(rec.Name + ((rec.Attr & faDirectory) != 0 ? "/" : "") + ":" + std::to_string(rec.Size32));
    Fs.FindClose(rec);
    return names;
  }
  Integer PutInt(std::vector<Byte>& Image, std::size_t At, Integer V) {
    LePutInteger(Image.data() + At, V);
    return V;
  }

  std::string Path;
};

// Builds a 109-byte directory entry at At.
void Entry(std::vector<Byte>& Image, std::size_t At, const std::string& Name, Byte Attr, Int64 Size, double Date,
           Integer First) {
  // No terminator is written: the bytes up to offset 80 keep what the image held, zeros in a fresh
  // one. Name must therefore fit in 80 bytes. The fields add up to 80 + 1 + 8 + 8 + 8 + 4 = 109.
  std::memcpy(Image.data() + At, Name.data(), Name.size());
  Image[At + 80] = Attr;
  LePutInt64(Image.data() + At + 81, Size);
  LePutDouble(Image.data() + At + 89, Date);
  LePutDouble(Image.data() + At + 97, Date);
  LePutInteger(Image.data() + At + 105, First);
}

// Pins the disk layout byte by byte: a change in page allocation order, entry layout or the
// clearing of freed entries fails here even if every file still reads back correctly.
TEST_F(CompoundFile, AFixedSequenceOfOperationsLeavesExactlyTheseBytes) {
  TVirtualClock clock(46000.5);
  // Entries store dates, so the time has to stand still for the bytes to be predictable; 46000.5
  // turns up again in the expected entries.
  SetClock(&clock);
  const std::vector<Byte> a = Pattern(10000, 1);
  {
    auto fs = Connect();
    const Integer h = fs->FileCreate("A.dat");
    ASSERT_GE(h, 32);
    // One write access over the rest of the sequence.
    ASSERT_EQ(fs->LockRegion(h, true, 0, 1), 0);
    // 10000 bytes need two pages, and these become 2 and 3, right after the page table and the
    // root directory.
    ASSERT_EQ(fs->FileWrite(h, a.data(), 10000, 0), 10000);
    ASSERT_TRUE(fs->CreateDir("Sub"));
    const Integer b = fs->FileCreate("\\Sub\\B.txt");
    ASSERT_GE(b, 32);
    ASSERT_EQ(fs->FileWrite(b, "hello", 5, 0), 5);
    fs->FileClose(b);
    const Integer c = fs->FileCreate("C.tmp");
    const std::vector<Byte> big = Pattern(2 * kPage, 2);
    // C takes pages 6 and 7 at the end of the container. Shrinking it to 100 bytes gives up one
    // and deleting it the other, so the file falls back to six pages, while C's slot in the root
    // directory remains.
    ASSERT_EQ(fs->FileWrite(c, big.data(), 2 * kPage, 0), 2 * kPage);
    ASSERT_TRUE(fs->SetFileSize(c, 100));
    fs->FileClose(c);
    ASSERT_TRUE(fs->DeleteFile("C.tmp"));
    // The rename stays within the same entry, so Sub still holds one entry of 109 bytes. It also
    // shows that a forward slash works as a separator.
    ASSERT_TRUE(fs->RenameFile("Sub/B.txt", "Sub/Bee.txt"));
    ASSERT_EQ(fs->UnlockRegion(h, true, 0, 1), 0);
    fs->FileClose(h);
  }
  // Runs after the container has closed, so all its dates come from the fixed clock, and before
  // clock, a local object, is destroyed.
  SetClock(nullptr);

  std::vector<Byte> want(6 * kPage, 0);
  PutInt(want, 0, Integer(0x39E47581));
  PutInt(want, 4, 1);
  PutInt(want, 12, 6);    // pages: table, root, A (2), Sub, B
  PutInt(want, 16, 327);  // root: A, Sub and the freed entry of C
  PutInt(want, 20, -1);   // C's pages left the end of the file: no free page
  // The counter rose with each write lock taken: once, or twice when the lock was given back
  // between the creation and the region lock.
  PutInt(want, 24, 1);
  // The index is a page and the value the page that follows it, with -1 ending a chain. Only A.dat
  // spans two pages, so only page 2 has a successor, page 3.
  const Integer next[6] = {-1, -1, 3, -1, -1, -1};
  for (Integer p = 0; p < 6; ++p) PutInt(want, 1024 + std::size_t(p) * 4, next[p]);
  Entry(want, kPage, "A.dat", 0, 10000, 46000.5, 2);
  Entry(want, kPage + 109, "Sub", 1, 109, 46000.5, 4);
  // The third slot starts at 2 * 109 = 218. A freed entry has INT_MIN as its first page and zeros
  // elsewhere, so deleting must also clear the name, size and dates.
  PutInt(want, kPage + 218 + 105, INT_MIN);
  std::copy(a.begin(), a.end(), want.begin() + 2 * kPage);
  Entry(want, 4 * kPage, "Bee.txt", 0, 5, 46000.5, 5);
  std::memcpy(want.data() + 5 * kPage, "hello", 5);

  std::vector<Byte> got = ReadFileBytes(Path);
  ASSERT_EQ(got.size(), want.size());
  const Integer counter = LeGetInteger(got.data() + 24);
  EXPECT_TRUE(counter == 1 || counter == 2) << counter;
  // Both accepted counter values are brought to the expected 1, so that the byte comparison below
  // can cover the whole file.
  LePutInteger(got.data() + 24, 1);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(int(got[i]), int(want[i])) << "byte " << i;
}

TEST_F(CompoundFile, FilesKeepTheirContentsThroughEveryOperationAndAReopen) {
  const std::vector<Byte> one = Pattern(5000, 3), two = Pattern(3 * kPage + 17, 4), three = Pattern(kPage, 5);
  {
    auto fs = Connect();
    Put(*fs, "One.dat", one);
    Put(*fs, "Two.dat", two);
    Put(*fs, "Three.dat", three);
    ASSERT_TRUE(fs->CreateDir("Dir"));
    Put(*fs, "Dir\\Inner.dat", one);
    // Grow in the middle of the container, then shrink, then rename and delete.
    Integer h = fs->FileOpen("One.dat", 0);
    // Offset 5000 is the current end, so this appends: 5000 + 24593 = 29593 bytes. The cut to 6000
    // then keeps all of one and the first 1000 bytes of two, which is what oneNow is built from.
    ASSERT_EQ(fs->FileWrite(h, two.data(), Integer(two.size()), 5000), Integer(two.size()));
    ASSERT_TRUE(fs->SetFileSize(h, 6000));
    EXPECT_EQ(fs->FileSize(h), 6000);
    fs->FileClose(h);
    ASSERT_TRUE(fs->RenameFile("Three.dat", "Renamed.dat"));
    ASSERT_TRUE(fs->DeleteFile("Two.dat"));
    // A new file takes the freed entry and pages.
    Put(*fs, "Four.dat", three);
  }
  auto fs = Connect();
  std::vector<Byte> oneNow(one);
  oneNow.insert(oneNow.end(), two.begin(), two.begin() + 1000);
  // Stored as "One.dat": names are looked up without regard to case.
  EXPECT_EQ(Get(*fs, "one.DAT"), oneNow);
  EXPECT_EQ(Get(*fs, "Renamed.dat"), three);
  EXPECT_EQ(Get(*fs, "Four.dat"), three);
  EXPECT_EQ(Get(*fs, "\\Dir\\Inner.dat"), one);
  EXPECT_EQ(Get(*fs, "Two.dat"), std::vector<Byte>({'m', 'i', 's', 's', 'i', 'n', 'g'}));
  // The order is that of the directory slots. Four.dat stands second because it took the slot
  // Two.dat left, and Renamed.dat kept the slot of Three.dat.
  EXPECT_EQ(List(*fs, "*"), (std::vector<std::string>{"One.dat:6000", "Four.dat:8192", "Renamed.dat:8192", "Dir/:109"}));
  EXPECT_EQ(List(*fs, "Dir\\*"), (std::vector<std::string>{"Inner.dat:5000"}));
  EXPECT_TRUE(fs->FileExists("renamed.dat"));
  EXPECT_FALSE(fs->FileExists("Dir"));
  // Reading at and beyond the end, writing beyond it.
  const Integer h = fs->FileOpen("Four.dat", 0);
  Byte buf[16];
  EXPECT_EQ(fs->FileRead(h, buf, 16, kPage - 4), 4);
  EXPECT_EQ(fs->FileRead(h, buf, 16, kPage), 0);
  EXPECT_TRUE(fs->AtEnd(h, kPage));
  // Writing exactly at the end appends, but one byte further would leave a gap, so nothing is
  // written and the answer is 0, not -1.
  EXPECT_EQ(fs->FileWrite(h, buf, 4, kPage + 1), 0);
  fs->FileClose(h);
}

TEST_F(CompoundFile, TruncatingFreesThePagesAndTheFileShrinksWhenTheyWereLast) {
  auto fs = Connect();
  Put(*fs, "Keep.dat", Pattern(100, 1));
  Put(*fs, "Big.dat", Pattern(5 * kPage, 2));
  const Int64 grown = Int64(std::filesystem::file_size(Path));
  // Two own pages, one for Keep.dat and five for Big.dat make eight. Truncating Big.dat frees the
  // last five, which leaves three.
  EXPECT_EQ(grown, 8 * kPage);
  const Integer h = fs->FileOpen("Big.dat", 0);
  ASSERT_TRUE(fs->SetFileSize(h, 0));
  fs->FileClose(h);
  EXPECT_EQ(Int64(std::filesystem::file_size(Path)), 3 * kPage);
  // Freed pages in the middle go to the free list and are taken first.
  Put(*fs, "Mid.dat", Pattern(2 * kPage, 3));
  Put(*fs, "End.dat", Pattern(10, 4));
  ASSERT_TRUE(fs->DeleteFile("Mid.dat"));
  // Mid.dat had pages 3 and 4, but End.dat holds page 5, so the file cannot shrink below six
  // pages. Again.dat then fits into a freed page and the size stays the same.
  EXPECT_EQ(Int64(std::filesystem::file_size(Path)), 6 * kPage);
  Put(*fs, "Again.dat", Pattern(kPage, 5));
  EXPECT_EQ(Int64(std::filesystem::file_size(Path)), 6 * kPage);
  EXPECT_EQ(Get(*fs, "Keep.dat"), Pattern(100, 1));
  EXPECT_EQ(Get(*fs, "End.dat"), Pattern(10, 4));
  EXPECT_EQ(Get(*fs, "Again.dat"), Pattern(kPage, 5));
}

TEST_F(CompoundFile, ThePageTableGrowsIntoPagesOfItsOwn) {
  // Page 0 holds the links of 1792 pages; a larger container needs a second page table page.
  const std::vector<Byte> big = Pattern(1900 * kPage, 6);
  {
    auto fs = Connect();
    Put(*fs, "Big.dat", big);
    // This file's page lies past the 1792 links of page 0, so its link is in the second page table
    // page. Its contents show that allocation still works after the table has grown.
    Put(*fs, "After.dat", Pattern(3, 7));
  }
  auto fs = Connect();
  EXPECT_EQ(Get(*fs, "Big.dat"), big);
  EXPECT_EQ(Get(*fs, "After.dat"), Pattern(3, 7));
}

TEST_F(CompoundFile, RefusedOperationsAnswerTheirErrorCodes) {
  auto fs = Connect();
  Put(*fs, "A.dat", Pattern(10, 1));
  Put(*fs, "B.dat", Pattern(10, 2));
  ASSERT_TRUE(fs->CreateDir("D"));
  Put(*fs, "D\\In.dat", Pattern(10, 3));
  const Integer open = fs->FileOpen("A.dat", 0);
  ASSERT_GE(open, 32);
  // Op answers whether the operation succeeded; calls that return a handle or a byte count are
  // turned into that with >= 0.
  struct TCase {
    const char* What;
    std::function<bool()> Op;
    Integer Error;
  };
  const std::vector<TCase> cases = {
      {"delete an open file", [&] { return fs->DeleteFile("A.dat"); }, 32},
      {"rename an open file", [&] { return fs->RenameFile("A.dat", "Z.dat"); }, 32},
      {"create over an open file", [&] { return fs->FileCreate("a.dat") >= 0; }, 32},
      {"rename into another directory", [&] { return fs->RenameFile("B.dat", "D\\B.dat"); }, 1},
      {"rename onto an existing name in the folder", [&] { return fs->RenameFile("B.dat", "a.DAT"); }, 183},
      {"rename a missing file", [&] { return fs->RenameFile("X.dat", "Y.dat"); }, 2},
      {"delete a missing file", [&] { return fs->DeleteFile("X.dat"); }, 2},
      {"open a missing file", [&] { return fs->FileOpen("X.dat", 0) >= 0; }, 2},
      {"open a directory", [&] { return fs->FileOpen("D", 0) >= 0; }, 2},
      {"create in a missing directory", [&] { return fs->FileCreate("Nowhere\\X.dat") >= 0; }, 3},
      {"make an existing directory", [&] { return fs->CreateDir("d"); }, 183},
      {"remove a directory with files", [&] { return fs->RemoveDir("D"); }, 2},
      {"read an invalid handle", [&] { Byte b; return fs->FileRead(99, &b, 1, 0) >= 0; }, 6},
  };
  // The cases share one container and run in order. That works because each is expected to be
  // refused and so to leave the files as they were, with A.dat still open for the cases that
  // depend on it.
  for (const TCase& c : cases) {
    EXPECT_FALSE(c.Op()) << c.What;
    EXPECT_EQ(fs->GetLastError(), c.Error) << c.What;
  }
  fs->FileClose(open);
  EXPECT_EQ(Get(*fs, "B.dat"), Pattern(10, 2));
  // The directory refused removal above because of this file; once it is empty, RemoveDir
  // succeeds.
  ASSERT_TRUE(fs->DeleteFile("D\\In.dat"));
  EXPECT_TRUE(fs->RemoveDir("D"));
  EXPECT_EQ(List(*fs, "*"), (std::vector<std::string>{"A.dat:10", "B.dat:10"}));
}

TEST_F(CompoundFile, OpeningRefusesFilesThatAreNoContainerWithTheirTexts) {
  std::vector<Byte> image = ReadFileBytes(Path);
  struct TCase {
    const char* What;
    std::size_t At;
    Integer Value;
    std::string Text;
  };
  // Each case replaces one header integer of an intact image. A new container has two pages, so a
  // count of 3 reaches beyond the file and a count of 1 leaves no room for the root directory.
  const std::vector<TCase> cases = {
      {"magic", 0, 0x12345678, "File " + Path + " is not a valid Orlenza Compound file."},
      {"version", 4, 2, "Do not support Orlenza Compound file version 2 (" + Path + ")."},
      {"page count beyond the file", 12, 3, "Compound file " + Path + " is damaged."},
      {"page count below the two own pages", 12, 1, "Compound file " + Path + " is damaged."},
      {"negative root size", 16, -5, "Compound file " + Path + " is damaged."},
      {"free head beyond the pages", 20, 9, "Compound file " + Path + " is damaged."},
  };
  for (const TCase& c : cases) {
    std::vector<Byte> bad = image;
    LePutInteger(bad.data() + c.At, c.Value);
    WriteFileBytes(Path, bad);
    TqzCompoundFileIntf fs(Path);
    try {
      fs.Connect();
      ADD_FAILURE() << c.What << " opened";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message, c.Text) << c.What;
    }
    // A Connect that threw must not leave the interface counting as connected.
    EXPECT_FALSE(fs.Connected()) << c.What;
  }
  WriteFileBytes(Path, {});
  TqzCompoundFileIntf empty(Path);
  EXPECT_THROW(empty.Connect(), EInOutError);
  TqzCompoundFileIntf missing(File("none.vdb"));
  try {
    missing.Connect();
    ADD_FAILURE() << "a missing file opened";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message, "Cannot open file " + File("none.vdb") + ".");
  }
}

// A container with A.dat (pages 2 and 3) and B.dat (page 4), damaged on disk one way at a time;
// every operation answers the damage error, and nothing outside the damaged file changes.
TEST_F(CompoundFile, DamagedChainsAndEntriesAnswerAnErrorInsteadOfReadingOrWritingWildPages) {
  {
    auto fs = Connect();
    Put(*fs, "A.dat", Pattern(kPage + 100, 1));
    Put(*fs, "B.dat", Pattern(50, 2));
  }
  const std::vector<Byte> good = ReadFileBytes(Path);
  ASSERT_EQ(good.size(), std::size_t(5 * kPage));
  const std::size_t entryA = kPage;
  struct TCase {
    const char* What;
    std::size_t At;
    Integer Value;
  };
  // The link of page p is at 1024 + p * 4, so 1024 + 2 * 4 is the link from A's first page to its
  // second. In the entry, 105 is the first page and 81 the 64-bit size; -1 at 85 fills the upper
  // half of that size and makes it negative.
  const std::vector<TCase> cases = {
      {"chain looping back to its first page", 1024 + 3 * 4, 2},
      {"chain looping onto itself", 1024 + 2 * 4, 2},
      {"chain into the page table", 1024 + 2 * 4, 0},
      {"chain into the root directory", 1024 + 2 * 4, 1},
      {"chain to a page beyond the container", 1024 + 2 * 4, 77777},
      {"chain to a negative page", 1024 + 2 * 4, -7},
      {"chain too short for the size", 1024 + 2 * 4, -1},
      {"entry with a wild first page", entryA + 105, 123456},
      {"entry with a negative first page", entryA + 105, -100},
      {"entry larger than the container", entryA + 81, 0x7FFFFFFF},
      {"entry with a negative size", entryA + 85, -1},
  };
  for (const TCase& c : cases) {
    std::vector<Byte> bad = good;
    LePutInteger(bad.data() + c.At, c.Value);
    WriteFileBytes(Path, bad);
    auto fs = Connect();
    const Integer h = fs->FileOpen("A.dat", 0);
    // Opening may succeed or already report the damage; both are accepted. Once a handle is given,
    // it is the later operations that must report it.
    if (h >= 0) {
      Byte buf[kPage + 100];
      EXPECT_EQ(fs->FileRead(h, buf, kPage + 100, 0), -1) << c.What;
      EXPECT_EQ(fs->GetLastError(), kCorrupt) << c.What;
      // kPage + 100 is the intact length of A.dat, so this is an append, which has to find the end
      // of the chain before it can add anything.
      EXPECT_EQ(fs->FileWrite(h, buf, 10, kPage + 100), -1) << c.What;
      EXPECT_EQ(fs->GetLastError(), kCorrupt) << c.What;
      // Truncating would hand the pages of the chain to the free list. With a bad link these could
      // be B.dat's or the container's own, so it has to fail, as the deletion below does.
      EXPECT_FALSE(fs->SetFileSize(h, 0)) << c.What;
      fs->FileClose(h);
    } else {
      EXPECT_EQ(fs->GetLastError(), kCorrupt) << c.What;
    }
    EXPECT_FALSE(fs->DeleteFile("A.dat")) << c.What;
    // The sound file beside it still reads.
    EXPECT_EQ(Get(*fs, "B.dat"), Pattern(50, 2)) << c.What;
    // Closes the container first, so that the bytes read next are its final state on disk.
    fs.reset();
    const std::vector<Byte> after = ReadFileBytes(Path);
    ASSERT_EQ(after.size(), bad.size()) << c.What;
    // Only the change counter of the header may differ.
    for (std::size_t i = 0; i < after.size(); ++i)
      if (i < 24 || i >= 28) {
        ASSERT_EQ(int(after[i]), int(bad[i])) << c.What << " byte " << i;
      }
  }
}

TEST_F(CompoundFile, AFreeListLeadingIntoTheContainersOwnPagesIsNotHandedOut) {
  {
    auto fs = Connect();
    Put(*fs, "A.dat", Pattern(10, 1));
  }
  // Both values are below the page count, so Connect accepts them, and the check has to happen
  // when a page is taken. The second round patches the file the first one left, not a fresh image.
  for (const Integer head : {0, 1}) {
    std::vector<Byte> bad = ReadFileBytes(Path);
    LePutInteger(bad.data() + 20, head);
    WriteFileBytes(Path, bad);
    auto fs = Connect();
    const Integer h = fs->FileCreate("New.dat");
    // Creating succeeds even with the bad free list, as the new entry fits into the existing root
    // page. The first write is what needs a free page and fails.
    ASSERT_GE(h, 32) << head;
    const std::vector<Byte> data = Pattern(100, 2);
    EXPECT_EQ(fs->FileWrite(h, data.data(), 100, 0), -1) << head;
    EXPECT_EQ(fs->GetLastError(), kCorrupt) << head;
    fs->FileClose(h);
    EXPECT_EQ(Get(*fs, "A.dat"), Pattern(10, 1)) << head;
  }
}

TEST_F(CompoundFile, TwoOpenContainersOnOneFileSeeEachOthersWrites) {
  // Not shared: each has its own handle, locks and caches, as two processes would.
  auto a = Connect(false);
  auto b = Connect(false);
  Put(*a, "T.dat", Pattern(3 * kPage, 1));
  EXPECT_EQ(Get(*b, "T.dat"), Pattern(3 * kPage, 1));
  // b changes a page that a has cached; a's next access sees the new change counter.
  const Integer hb = b->FileOpen("T.dat", 0);
  // Offset kPage is the start of the file's second page, so a must drop its cached copy of that
  // page to read the new bytes.
  ASSERT_EQ(b->FileWrite(hb, "XYZ", 3, kPage), 3);
  b->FileClose(hb);
  std::vector<Byte> want = Pattern(3 * kPage, 1);
  std::memcpy(want.data() + kPage, "XYZ", 3);
  EXPECT_EQ(Get(*a, "T.dat"), want);
  ASSERT_TRUE(a->DeleteFile("T.dat"));
  EXPECT_FALSE(b->FileExists("T.dat"));
  // While one holds the write access, the other is refused after its lock retries.
  Put(*a, "L.dat", Pattern(1, 1));
  const Integer ha = a->FileOpen("L.dat", 0);
  ASSERT_EQ(a->LockRegion(ha, true, 0, 1), 0);
  // Even opening a file is refused while the other container holds the write access. Unlocking the
  // same region ends that, and b can read again.
  EXPECT_EQ(b->FileOpen("L.dat", 0), -1);
  EXPECT_EQ(b->GetLastError(), 32);
  ASSERT_EQ(a->UnlockRegion(ha, true, 0, 1), 0);
  a->FileClose(ha);
  EXPECT_EQ(Get(*b, "L.dat"), Pattern(1, 1));
  EXPECT_EQ(a->ThreadError(), "");
}

TEST_F(CompoundFile, InterfacesOfOneProcessShareTheOpenContainer) {
  auto a = Connect();
  auto b = Connect();
  const Integer h = a->FileCreate("S.dat");
  ASSERT_EQ(a->FileWrite(h, "abc", 3, 0), 3);
  // The file is open through a: b sees it in use and its contents at once.
  EXPECT_FALSE(b->DeleteFile("S.dat"));
  // Whether a file is in use is known to the shared container, not to the single interface, so a
  // handle opened through a blocks a deletion through b.
  EXPECT_EQ(b->GetLastError(), 32);
  EXPECT_EQ(Get(*b, "S.dat"), std::vector<Byte>({'a', 'b', 'c'}));
  a->FileClose(h);
  // The container has to stay open for b when a goes away.
  a.reset();
  EXPECT_EQ(Get(*b, "S.dat"), std::vector<Byte>({'a', 'b', 'c'}));
  std::string full;
  b->ExpandFileName("S.dat", full);
  // A bare name gains a leading backslash, while a name with a directory part comes back
  // unchanged.
  EXPECT_EQ(full, "\\S.dat");
  b->ExpandFileName("Dir\\S.dat", full);
  EXPECT_EQ(full, "Dir\\S.dat");
}

TEST_F(CompoundFile, AReadOnlyContainerRefusesWritesAndAClosedOneEveryAccess) {
  {
    auto fs = Connect();
    Put(*fs, "A.dat", Pattern(10, 1));
  }
  TqzCompoundFileIntf ro(Path);
  ro.ReadOnly = true;
  ro.Connect();
  EXPECT_EQ(Get(ro, "A.dat"), Pattern(10, 1));
  // Writing to a read-only container throws, unlike the refusals above, which return a failure and
  // set an error code.
  EXPECT_THROW(ro.FileCreate("B.dat"), EInOutError);
  EXPECT_THROW(ro.DeleteFile("A.dat"), EInOutError);
  ro.Disconnect();
  EXPECT_THROW(ro.FileOpen("A.dat", 0), EInOutError);
}

TEST_F(CompoundFile, AnExclusiveOpenSharesTheFileWithNobody) {
  auto shared = Connect(false);
  TqzCompoundFileIntf alone(Path);
  alone.Exclusive = true;
  // With Shared off the interface opens the file itself. Sharing would let it join a container
  // already open in this process, and the exclusive open would not be put to the test.
  alone.Shared = false;
  EXPECT_THROW(alone.Connect(), EInOutError);
  shared.reset();
  // The same object connects after its earlier failure, so a refused Connect must leave it usable.
  // The same goes for other below, once alone has disconnected.
  alone.Connect();
  Put(alone, "A.dat", Pattern(10, 1));
  TqzCompoundFileIntf other(Path);
  other.Shared = false;
  EXPECT_THROW(other.Connect(), EInOutError);
  alone.Disconnect();
  other.Connect();
  EXPECT_EQ(Get(other, "A.dat"), Pattern(10, 1));
}

}  // namespace
