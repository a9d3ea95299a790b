#include "engine/storage/qzFileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/Exceptions.h"

namespace {

constexpr Integer kShared = fmOpenReadWrite | fmShareDenyNone;  // 66, the engine's mode

class OSFileSystem : public testing::Test {
 protected:
  void SetUp() override {
    Dir = GetTempPath() + "qzfs_test_" + std::to_string(GetCurrentProcessId()) + "_" +
          testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(Dir);
    ASSERT_TRUE(ForceDirectories(Dir));
    Fs.SetBaseDir(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  std::string Dir;
  TqzOSFileSystem Fs;
};

TEST_F(OSFileSystem, NamesResolveBelowTheBaseFolder) {
  std::string full;
  Fs.ResolveName("T.DAT", full);
  EXPECT_EQ(full, Dir + "/T.DAT");
  Fs.ResolveName("sub\\..\\T.DAT", full);  // only leading ".." are folded
  EXPECT_EQ(full, Dir + "/sub/../T.DAT");
  Fs.ResolveName("/abs/T.DAT", full);
  EXPECT_EQ(full, "/abs/T.DAT");
  std::string base;
  Fs.GetBaseDir(base);
  EXPECT_EQ(base, Dir);

  TqzOSFileSystem plain;  // an empty base uses names unchanged
  plain.ResolveName("x/T.DAT", full);
  EXPECT_EQ(full, "x/T.DAT");
}

TEST_F(OSFileSystem, CreateOpenReadWriteAtPositionsAndSize) {
  const Integer h = Fs.FileCreate("t.dat");
  ASSERT_GE(h, 0);
  Fs.FileClose(h);
  EXPECT_EQ(Fs.FileOpen("missing.dat", kShared), -1);
  EXPECT_EQ(Fs.GetLastError(), Integer(ERROR_FILE_NOT_FOUND));

  const Integer f = Fs.FileOpen("T.DAT", kShared);  // names are case-insensitive
  ASSERT_GE(f, 0);
  const char text[] = "0123456789";
  EXPECT_EQ(Fs.FileWrite(f, text, 10, 100), 10);
  EXPECT_EQ(Fs.FileSize(f), 110);
  char buf[10] = {};
  EXPECT_EQ(Fs.FileRead(f, buf, 4, 103), 4);
  EXPECT_EQ(std::string(buf, 4), "3456");
  // A read past the end gives the bytes that are there and a code that is no lock violation.
  EXPECT_EQ(Fs.FileRead(f, buf, 10, 105), 5);
  EXPECT_NE(Fs.GetLastError(), Integer(ERROR_LOCK_VIOLATION));
  EXPECT_EQ(Fs.FileRead(f, buf, 1, -1), 0);  // a position before the start cannot be reached

  EXPECT_FALSE(Fs.AtEnd(f, 109));
  EXPECT_TRUE(Fs.AtEnd(f, 110));
  EXPECT_TRUE(Fs.AtEnd(f, 111));
  EXPECT_TRUE(Fs.SetFileSize(f, 50));
  EXPECT_EQ(Fs.FileSize(f), 50);
  Fs.FileClose(f);
}

TEST_F(OSFileSystem, PositionsAndSizesBeyondFourGigabytes) {
  const Integer f = Fs.FileCreate("big.dat");
  ASSERT_GE(f, 0);
  const Int64 far = (Int64(5) << 30) + 7;  // 5 GB + 7, a sparse file
  EXPECT_TRUE(Fs.SetFileSize(f, far));
  EXPECT_EQ(Fs.FileSize(f), far);
  const char tag[] = "far";
  EXPECT_EQ(Fs.FileWrite(f, tag, 3, far), 3);
  EXPECT_EQ(Fs.FileSize(f), far + 3);
  char back[3] = {};
  EXPECT_EQ(Fs.FileRead(f, back, 3, far), 3);
  EXPECT_EQ(std::string(back, 3), "far");
  // The same low 32 bits must not alias.
  EXPECT_EQ(Fs.FileRead(f, back, 3, far - (Int64(4) << 30)), 3);
  EXPECT_EQ(std::string(back, 3), std::string(3, '\0'));
  Fs.FileClose(f);
}

TEST_F(OSFileSystem, SizeFailuresRaiseWithTheirTexts) {
  try {
    Fs.FileSize(-5);
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message, "Cannot determine file size.");
  }
  try {
    Fs.SetFileSize(-5, 10);
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message, "Cannot set end of of file");
  }
}

TEST_F(OSFileSystem, RegionLocksAnswerOneOrZeroAndBlockOtherHandlesTransfers) {
  Fs.FileClose(Fs.FileCreate("t.net"));
  const Integer a = Fs.FileOpen("t.net", kShared);
  const Integer b = Fs.FileOpen("t.net", kShared);
  std::vector<char> zeros(40, 'z');
  ASSERT_EQ(Fs.FileWrite(a, zeros.data(), 40, 0), 40);

  EXPECT_EQ(Fs.LockRegion(a, true, 20, 24), 1);
  EXPECT_EQ(Fs.LockRegion(b, true, 23, 25), 0);
  EXPECT_EQ(Fs.LockRegion(b, false, 20, 21), 0);  // every lock is exclusive
  EXPECT_EQ(Fs.LockRegion(b, true, 24, 28), 1);

  // Windows refuses another handle's transfer of locked bytes with a lock violation.
  char buf[4];
  EXPECT_EQ(Fs.FileRead(b, buf, 4, 20), 0);
  EXPECT_EQ(Fs.GetLastError(), Integer(ERROR_LOCK_VIOLATION));
  EXPECT_EQ(Fs.FileWrite(b, buf, 1, 23), 0);
  EXPECT_EQ(Fs.GetLastError(), Integer(ERROR_LOCK_VIOLATION));
  EXPECT_EQ(Fs.FileRead(b, buf, 4, 18), 0);  // overlapping is enough
  EXPECT_EQ(Fs.FileRead(b, buf, 4, 0), 4);   // bytes outside the lock
  EXPECT_EQ(Fs.FileRead(a, buf, 4, 20), 4);  // the owner may

  EXPECT_EQ(Fs.UnlockRegion(a, true, 20, 23), 0);  // not the range that was locked
  EXPECT_EQ(Fs.UnlockRegion(a, true, 20, 24), 1);
  EXPECT_EQ(Fs.UnlockRegion(a, true, 20, 24), 0);
  EXPECT_EQ(Fs.FileRead(b, buf, 4, 20), 4);
  Fs.FileClose(a);
  Fs.FileClose(b);
}

TEST_F(OSFileSystem, FindRenameDeleteAndFolders) {
  for (const char* n : {"a.dat", "b.dat", "c.mmo"}) Fs.FileClose(Fs.FileCreate(n));
  EXPECT_TRUE(Fs.CreateDir("sub"));
  EXPECT_TRUE(Fs.CreateDir("sub.dat"));

  std::set<std::string> found;
  TqzFindFileRec rec;
  for (bool ok = Fs.FindFirst("*.dat", 0, rec); ok; ok = Fs.FindNext(rec)) found.insert(rec.Name);
  Fs.FindClose(rec);
  EXPECT_EQ(found, (std::set<std::string>{"a.dat", "b.dat"}));  // no folder without faDirectory

  TqzFindFileRec none;
  EXPECT_FALSE(Fs.FindFirst("*.xyz", faAnyFile, none));
  Fs.FindClose(none);

  EXPECT_TRUE(Fs.FileExists("A.DAT"));
  EXPECT_FALSE(Fs.FileExists("sub"));  // a folder is no file
  EXPECT_FALSE(Fs.FileExists("none.dat"));

  EXPECT_TRUE(Fs.RenameFile("a.dat", "z.dat"));
  EXPECT_FALSE(Fs.FileExists("a.dat"));
  EXPECT_TRUE(Fs.FileExists("z.dat"));
  EXPECT_FALSE(Fs.RenameFile("b.dat", "z.dat"));  // an existing target is refused

  const Integer h = Fs.FileOpen("z.dat", kShared);
  EXPECT_FALSE(Fs.DeleteFile("z.dat"));  // open files cannot be deleted, as on Windows
  Fs.FileClose(h);
  EXPECT_TRUE(Fs.DeleteFile("z.dat"));
  EXPECT_FALSE(Fs.DeleteFile("z.dat"));
  EXPECT_TRUE(Fs.RemoveDir("sub"));
  EXPECT_FALSE(Fs.RemoveDir("sub"));
}

// A name is looked up as spelled with a look at the name and its folder; whatever could match
// another spelling or is no plain file is left to a search. A caller that knows the folder is there
// as spelled has the name looked at alone: a missing name is nothing there, in one status call.
TEST_F(OSFileSystem, NamesLookedUpAsSpelled) {
  Fs.FileClose(Fs.FileCreate("People.tra"));
  Fs.FileClose(Fs.FileCreate(".hidden"));
  ASSERT_TRUE(Fs.CreateDir("sub"));
  struct Case {
    const char* Name;
    Integer LookUp;
    bool AsSpelled;
    bool Exists;
    Integer InKnownFolder;
    UInt64 KnownFolderLooks;  // status calls of the look in a known folder
  };
  const Case cases[] = {
      {"People.tra", 1, true, true, 1, 1},
      {"PEOPLE.TRA", 0, false, true, 0, 1},  // only a search finds another spelling
      {"none.tra", 0, false, false, 0, 1},
      {"nofolder/People.tra", -1, false, false, 0, 1},
      {"SUB/x.tra", -1, false, false, 0, 1},  // the folder is there in another spelling
      {"sub", -1, false, false, -1, 1},       // a folder is no file
      {"*.tra", -1, true, true, -1, 0},
      {".hidden", -1, false, false, -1, 0},  // hidden names are passed over by a search
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Fs.LookUpSpelledName(c.Name), c.LookUp);
    EXPECT_EQ(Fs.FileExistsAsSpelled(c.Name), c.AsSpelled);
    EXPECT_EQ(Fs.FileExists(c.Name), c.Exists);
    CountFileCalls(true);
    EXPECT_EQ(Fs.LookUpNameInKnownFolder(c.Name), c.InKnownFolder);
    EXPECT_EQ(FileCallsCounted(), c.KnownFolderLooks);
    CountFileCalls(false);
  }
}

// The engine's creation: one open with the caller's sharing; read-only modes open anew.
TEST_F(OSFileSystem, CreateOpenKeepsTheCallersSharing) {
  const Integer h = Fs.FileCreateOpen("t.dat", kShared);
  ASSERT_GE(h, 0);
  EXPECT_EQ(Fs.FileWrite(h, "abc", 3, 0), 3);
  const Integer other = Fs.FileOpen("t.dat", kShared);  // deny none: a second handle gets in
  ASSERT_GE(other, 0);
  char b[3] = {};
  EXPECT_EQ(Fs.FileRead(other, b, 3, 0), 3);
  EXPECT_EQ(std::string(b, 3), "abc");
  Fs.FileClose(other);
  Fs.FileClose(h);
  const Integer ro = Fs.FileCreateOpen("t.dat", fmOpenRead | fmShareDenyNone);
  ASSERT_GE(ro, 0);
  EXPECT_EQ(Fs.FileSize(ro), 0);  // emptied
  EXPECT_EQ(Fs.FileWrite(ro, "x", 1, 0), 0);
  Fs.FileClose(ro);
  EXPECT_EQ(Fs.FileCreateOpen("no/such/t.dat", kShared), -1);
}

TEST_F(OSFileSystem, ScratchBufferAndExpandFileName) {
  ASSERT_NE(Fs.ScratchBuffer(), nullptr);
  Fs.ScratchBuffer()[TqzFileSystem::ScratchBufferSize - 1] = 1;  // the whole buffer is usable
  std::string full;
  Fs.ExpandFileName("/x/./y/../t.dat", full);
  EXPECT_EQ(full, "/x/t.dat");
}

TEST_F(OSFileSystem, ExpandFileNameTakesRelativeNamesFromTheBaseFolder) {
  // The full name of a table is where its files really are: below the base folder, whatever the
  // process's current folder is.
  const std::string parent = std::filesystem::path(Dir).parent_path().string();
  const struct {
    const char* Name;
    std::string Full;
  } cases[] = {
      {"T.DAT", Dir + "/T.DAT"},
      {".\\T.DAT", Dir + "/T.DAT"},
      {"..\\T.DAT", parent + "/T.DAT"},
      {"sub/./T.DAT", Dir + "/sub/T.DAT"},
      {"/abs/x/../T.DAT", "/abs/T.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string full;
    Fs.ExpandFileName(c.Name, full);
    EXPECT_EQ(full, c.Full);
  }
  TqzOSFileSystem plain;  // without a base folder the current folder is the base
  std::string full;
  plain.ExpandFileName("T.DAT", full);
  EXPECT_EQ(full, std::filesystem::current_path().string() + "/T.DAT");
}

}  // namespace
