#include "engine/storage/VmxStream.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/VmxCrypt.h"
#include "framework/os/System.h"

namespace vmxstream_test {
namespace {

constexpr Byte kShared = 66;  // read/write, deny none: how the engine opens its files
constexpr Cardinal kKey = 0x5A17C3E9;

// The OS file system with scripted answers of LockRegion (when any are queued) and a count of opens.
class ScriptedFileSystem : public TqzOSFileSystem {
 public:
  Integer LockRegion(Integer Handle, bool Exclusive, Int64 From, Int64 To) override {
    ++LockCalls;
    if (Answers.empty()) return TqzOSFileSystem::LockRegion(Handle, Exclusive, From, To);
    const Integer r = Answers.front();
    Answers.pop_front();
    return r;
  }
  Integer FileOpen(const std::string& Name, Integer Mode) override {
    ++Opens;
    return TqzOSFileSystem::FileOpen(Name, Mode);
  }
  // A file system that answers False instead of raising (as a container file may).
  bool SetFileSize(Integer Handle, Int64 Size) override {
    return !RefuseSetSize && TqzOSFileSystem::SetFileSize(Handle, Size);
  }
  std::deque<Integer> Answers;
  bool RefuseSetSize = false;
  int LockCalls = 0;
  int Opens = 0;
};

// A stream whose waits between lock tries are recorded instead of slept.
class NoWaitStream : public TVmxLowFile {
 public:
  using TVmxLowFile::TVmxLowFile;
  std::vector<Integer> Waits;
  std::function<void()> OnWait;

 protected:
  void WaitBeforeLockRetry(Integer Milliseconds) override {
    Waits.push_back(Milliseconds);
    if (OnWait) OnWait();
  }
};

class Streams : public testing::Test {
 protected:
  void SetUp() override {
    Dir = GetTempPath() + "vmxstream_test_" + std::to_string(GetCurrentProcessId()) + "_" +
          testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(Dir);
    ASSERT_TRUE(ForceDirectories(Dir));
    Fs.SetBaseDir(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  static std::vector<Byte> Pattern(size_t n, unsigned seed) {
    std::vector<Byte> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = Byte(i * 31 + seed + (i >> 8));
    return v;
  }

  std::string Dir;
  ScriptedFileSystem Fs;
};

TEST_F(Streams, TransfersAtBlockBoundariesWithAndWithoutTheCipher) {
  TVmxLowFile s(&Fs);
  ASSERT_EQ(s.CreateNew("t.dat", kShared, 15), 0);
  struct Transfer {
    Int64 Position;
    Word Count;
    Cardinal Key;
  };
  const Transfer transfers[] = {
      {0, 1, 0},        {1, 511, kKey},    {512, 512, kKey}, {1023, 2, 0},  {4095, 4097, kKey},
      {8192, 65535, kKey}, {73727, 65535, 0}, {139262, 1, kKey},
  };
  unsigned seed = 1;
  for (const Transfer& t : transfers) {
    SCOPED_TRACE(testing::Message() << "at " << t.Position << " count " << t.Count << " key " << t.Key);
    const std::vector<Byte> plain = Pattern(t.Count, seed++);
    std::vector<Byte> caller = plain;
    ASSERT_EQ(s.WriteAt(t.Position, t.Count, t.Key, caller.data()), 0);
    EXPECT_EQ(caller, plain);  // the caller's buffer stays plain

    std::vector<Byte> back(t.Count);
    ASSERT_EQ(s.ReadAt(t.Position, t.Count, t.Key, back.data()), 0);
    EXPECT_EQ(back, plain);

    // As stored: enciphered exactly as EncryptBuffer does it, from the key, for this range alone.
    std::vector<Byte> raw(t.Count);
    ASSERT_EQ(s.ReadAt(t.Position, t.Count, 0, raw.data()), 0);
    std::vector<Byte> expected = plain;
    if (t.Key) EncryptBuffer(expected.data(), t.Count, t.Key);
    EXPECT_EQ(raw, expected);
  }
  EXPECT_EQ(s.Size(), 139263);
  EXPECT_EQ(s.CloseFile(), 0);
}

TEST_F(Streams, WriteChangedIsAPlainWrite) {
  TVmxLowFile s(&Fs);
  ASSERT_EQ(s.CreateNew("t.dat", kShared, 15), 0);
  const char data[] = "abc";
  ASSERT_EQ(s.WriteChanged(5, 3, data), 0);
  char raw[3];
  ASSERT_EQ(s.ReadAt(5, 3, 0, raw), 0);
  EXPECT_EQ(std::string(raw, 3), "abc");
  s.CloseFile();
}

TEST_F(Streams, OpenCreateTruncateDeleteResults) {
  TVmxLowFile s(&Fs);
  EXPECT_EQ(s.OpenFile("missing.dat", kShared), -1);
  EXPECT_EQ(s.LastError(), 1);
  EXPECT_FALSE(s.IsOpen());
  char b[4] = {};
  EXPECT_EQ(s.ReadAt(0, 4, 0, b), -1);  // the lazy reopen fails the same way

  ASSERT_EQ(s.CreateNew("t.dat", kShared, 15), 0);
  ASSERT_EQ(s.WriteAt(0, 4, 0, "abcd"), 0);
  EXPECT_EQ(s.Truncate(2), 0);
  EXPECT_EQ(s.Size(), 2);
  EXPECT_EQ(s.Truncate(-1), -3);  // a size the file cannot have
  Fs.RefuseSetSize = true;         // a refusal without an exception is a failure too
  EXPECT_EQ(s.Truncate(1), -3);
  Fs.RefuseSetSize = false;
  EXPECT_EQ(s.Size(), 2);
  // CreateNew over an existing file empties it.
  s.CloseFile();
  ASSERT_EQ(s.CreateNew("t.dat", kShared, 15), 0);
  EXPECT_EQ(s.Size(), 0);
  s.CloseFile();
  EXPECT_EQ(s.DeleteFile(), 0);
  EXPECT_EQ(s.DeleteFile(), -3);
  EXPECT_EQ(s.LastError(), 3);

  TVmxLowFile bad(&Fs);
  EXPECT_EQ(bad.CreateNew("no/such/folder/t.dat", kShared, 15), -3);
}

TEST_F(Streams, ShortReadClosesAndTheNextOperationReopens) {
  TVmxLowFile s(&Fs);
  ASSERT_EQ(s.CreateNew("t.dat", kShared, 15), 0);
  ASSERT_EQ(s.WriteAt(0, 10, 0, "0123456789"), 0);
  const int opens = Fs.Opens;
  char b[8];
  EXPECT_EQ(s.ReadAt(5, 8, 0, b), -2);
  EXPECT_EQ(s.LastError(), 2);
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(s.Size(), 10);  // reopened lazily with the stored name and mode
  EXPECT_TRUE(s.IsOpen());
  EXPECT_EQ(Fs.Opens, opens + 1);
  EXPECT_EQ(s.ReadAt(2, 3, 0, b), 0);
  EXPECT_EQ(Fs.Opens, opens + 1);  // no reopen per transfer
  s.CloseFile();
}

TEST_F(Streams, FailedWriteClosesAndReopens) {
  TVmxLowFile s(&Fs);
  ASSERT_EQ(s.CreateNew("t.dat", fmOpenRead | fmShareDenyNone, 15), 0);
  EXPECT_EQ(s.WriteAt(0, 3, kKey, "abc"), -3);  // opened for reading only
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(s.Size(), 0);
  EXPECT_TRUE(s.IsOpen());
  s.CloseFile();
}

TEST_F(Streams, RegionLocksAndLockViolationsKeepTheHandle) {
  TVmxLowFile a(&Fs), b(&Fs);
  ASSERT_EQ(a.CreateNew("t.net", kShared, 15), 0);
  ASSERT_EQ(b.OpenFile("t.net", kShared), 0);
  std::vector<Byte> zeros(32);
  ASSERT_EQ(a.WriteAt(0, 32, 0, zeros.data()), 0);

  EXPECT_TRUE(a.LockRegion(10, 5, true));  // bytes 10 to 14
  EXPECT_FALSE(b.LockRegion(14, 1, true));
  EXPECT_FALSE(b.LockRegion(10, 1, false));
  EXPECT_TRUE(b.LockRegion(15, 1, true));
  EXPECT_TRUE(b.LockRegion(9, 1, true));

  Byte buf[4];
  EXPECT_EQ(b.ReadAt(12, 4, 0, buf), -9);
  EXPECT_TRUE(b.IsOpen());
  EXPECT_EQ(b.WriteAt(14, 1, kKey, buf), -9);
  EXPECT_TRUE(b.IsOpen());
  EXPECT_EQ(b.ReadAt(0, 4, 0, buf), 0);

  EXPECT_EQ(a.UnlockRegion(10, 5, true), 1);
  EXPECT_EQ(a.UnlockRegion(10, 5, true), 0);
  EXPECT_EQ(b.ReadAt(12, 4, 0, buf), 0);
  a.CloseFile();
  b.CloseFile();
}

// A stream whose file is never range-locked transfers without asking about other handles' locks:
// it reads and writes bytes another handle holds, which a lock-file stream is refused.
TEST_F(Streams, StreamsOfFilesNeverRangeLockedSkipTheLockCheck) {
  TVmxLowFile a(&Fs), b(&Fs);
  ASSERT_EQ(a.CreateNew("t.dat", kShared, 15), 0);
  EXPECT_EQ(Fs.Opens, 0);  // made and opened in one
  ASSERT_EQ(b.OpenFile("t.dat", kShared), 0);
  std::vector<Byte> zeros(16);
  ASSERT_EQ(a.WriteAt(0, 16, 0, zeros.data()), 0);
  ASSERT_TRUE(a.LockRegion(4, 4, true));
  Byte buf[4] = {1, 2, 3, 4};
  EXPECT_EQ(b.ReadAt(4, 4, 0, buf), -9);
  b.SetNeverRangeLocked(true);
  EXPECT_EQ(b.WriteAt(4, 4, kKey, buf), 0);
  EXPECT_EQ(b.WriteChanged(8, 4, buf), 0);
  Byte back[4] = {};
  EXPECT_EQ(b.ReadAt(4, 4, kKey, back), 0);
  EXPECT_EQ(std::vector<Byte>(back, back + 4), std::vector<Byte>(buf, buf + 4));
  a.CloseFile();
  b.CloseFile();
}

TEST_F(Streams, NestedLockTakesAndReleasesByteZeroOnce) {
  NoWaitStream a(&Fs), b(&Fs);
  ASSERT_EQ(a.CreateNew("t.net", kShared, 15), 0);
  ASSERT_EQ(b.OpenFile("t.net", kShared), 0);
  EXPECT_EQ(a.Lock(), 1);
  EXPECT_EQ(a.Lock(), 1);
  EXPECT_EQ(Fs.LockCalls, 1);
  EXPECT_FALSE(b.LockRegion(0, 1, true));
  a.Unlock();
  EXPECT_FALSE(b.LockRegion(0, 1, true));  // still held after the first Unlock
  a.Unlock();
  EXPECT_EQ(a.LockDepth(), 0);
  EXPECT_TRUE(b.LockRegion(0, 1, true));
  EXPECT_EQ(b.UnlockRegion(0, 1, true), 1);
  a.Unlock();  // one Unlock too many does nothing
  EXPECT_EQ(a.LockDepth(), 0);
  a.CloseFile();
  b.CloseFile();
}

TEST_F(Streams, LockWaitsForAnotherHandleWithRandomisedPauses) {
  NoWaitStream a(&Fs), b(&Fs);
  ASSERT_EQ(a.CreateNew("t.net", kShared, 15), 0);
  ASSERT_EQ(b.OpenFile("t.net", kShared), 0);
  ASSERT_EQ(a.Lock(), 1);
  b.OnWait = [&] {
    if (b.Waits.size() == 3) a.Unlock();
  };
  EXPECT_EQ(b.Lock(), 1);
  ASSERT_EQ(b.Waits.size(), 3u);
  for (Integer w : b.Waits) {
    EXPECT_GE(w, 100);
    EXPECT_LE(w, 199);
  }
  EXPECT_EQ(b.LockDepth(), 1);
  b.Unlock();
  a.CloseFile();
  b.CloseFile();
}

TEST_F(Streams, FailedLockDoesNotCountAsHeld) {
  NoWaitStream s(&Fs), other(&Fs);
  ASSERT_EQ(s.CreateNew("t.net", kShared, 15), 0);
  ASSERT_EQ(other.OpenFile("t.net", kShared), 0);

  // The lock call itself fails.
  Fs.Answers = {-1};
  EXPECT_EQ(s.Lock(), -6);
  EXPECT_EQ(s.LastError(), 6);
  EXPECT_EQ(s.LockDepth(), 0);

  // Every try finds the byte taken: 1000 pauses, then error 9.
  ASSERT_TRUE(other.LockRegion(0, 1, true));
  const int calls = Fs.LockCalls;
  EXPECT_EQ(s.Lock(), -9);
  EXPECT_EQ(s.LastError(), 9);
  EXPECT_EQ(Fs.LockCalls - calls, 1001);
  EXPECT_EQ(s.Waits.size(), 1000u);
  EXPECT_EQ(s.LockDepth(), 0);

  // The next Lock must really try, and fail again while the byte is still taken.
  s.Waits.clear();
  s.OnWait = [&] { throw 1; };  // stop after the first try
  EXPECT_THROW(s.Lock(), int);
  s.OnWait = nullptr;
  EXPECT_EQ(other.UnlockRegion(0, 1, true), 1);
  EXPECT_EQ(s.Lock(), 1);
  EXPECT_FALSE(other.LockRegion(0, 1, true));
  s.Unlock();
  EXPECT_TRUE(other.LockRegion(0, 1, true));
  s.CloseFile();
  other.CloseFile();
}

TEST_F(Streams, ClosingTheHandleDropsTheLockDepth) {
  NoWaitStream s(&Fs), other(&Fs);
  ASSERT_EQ(s.CreateNew("t.net", kShared, 15), 0);
  ASSERT_EQ(other.OpenFile("t.net", kShared), 0);
  ASSERT_EQ(s.Lock(), 1);
  char b[4];
  EXPECT_EQ(s.ReadAt(0, 4, 0, b), -2);  // empty file: short read, handle closed, lock gone
  EXPECT_EQ(s.LockDepth(), 0);
  EXPECT_TRUE(other.LockRegion(0, 1, true));  // byte 0 is free now
  ASSERT_EQ(other.UnlockRegion(0, 1, true), 1);
  EXPECT_EQ(s.Lock(), 1);  // reopens lazily and really takes byte 0
  EXPECT_FALSE(other.LockRegion(0, 1, true));
  s.Unlock();
  s.CloseFile();
  other.CloseFile();
}

TEST_F(Streams, ReadOnlyModeLocksShared) {
  // The exclusive flag passed to the file system follows the access bits of the open mode.
  class Recording : public ScriptedFileSystem {
   public:
    Integer LockRegion(Integer Handle, bool Exclusive, Int64 From, Int64 To) override {
      LastExclusive = Exclusive;
      return ScriptedFileSystem::LockRegion(Handle, Exclusive, From, To);
    }
    bool LastExclusive = false;
  } fs;
  fs.SetBaseDir(Dir);
  TVmxLowFile w(&fs), r(&fs);
  ASSERT_EQ(w.CreateNew("t.net", kShared, 15), 0);
  ASSERT_EQ(w.Lock(), 1);
  EXPECT_TRUE(fs.LastExclusive);
  w.Unlock();
  ASSERT_EQ(r.OpenFile("t.net", fmOpenRead | fmShareDenyNone), 0);
  r.Lock();
  EXPECT_FALSE(fs.LastExclusive);
  r.Unlock();
  w.CloseFile();
  r.CloseFile();
}

TEST_F(Streams, OldLowFilePlainTransfers) {
  const std::string name = Dir + "/x.dbf";
  TVmxOldLowFile f;
  EXPECT_LT(f.OpenFile(Dir + "/missing.dbf", 2), 0);
  ASSERT_EQ(f.CreateNew(name, 2, 15), 0);
  EXPECT_TRUE(f.Created());
  ASSERT_EQ(f.WriteAt(0, 6, 0, "abcdef"), 0);
  EXPECT_EQ(f.Size(), 6);
  char b[6] = {};
  ASSERT_EQ(f.ReadAt(0, 6, 0, b), 0);
  EXPECT_EQ(std::string(b, 6), "abcdef");
  EXPECT_EQ(f.WriteChanged(2, 2, "cd"), 0);
  std::vector<char> big(1025);
  EXPECT_EQ(f.WriteChanged(0, 1025, big.data()), -3);
  f.CloseFile();
  ASSERT_EQ(f.OpenFile(name, 2), 0);
  EXPECT_EQ(f.WriteChanged(2, 2, "XY"), 0);
  EXPECT_EQ(f.Truncate(4), 0);
  EXPECT_EQ(f.Size(), 4);
  ASSERT_EQ(f.ReadAt(0, 4, 0, b), 0);
  EXPECT_EQ(std::string(b, 4), "abXY");
  EXPECT_EQ(f.ReadAt(2, 4, 0, b), -2);  // past the end: closes
  EXPECT_FALSE(f.IsOpen());

  // A read-only file is made writable by a read-write open.
  ASSERT_EQ(FileSetAttr(name, faReadOnly), 0);
  ASSERT_EQ(f.OpenFile(name, 2), 0);
  EXPECT_EQ(FileGetAttr(name) & faReadOnly, 0);
  EXPECT_EQ(f.DeleteFile(), 0);
  EXPECT_FALSE(FileExists(name));
}

}  // namespace
}  // namespace vmxstream_test
