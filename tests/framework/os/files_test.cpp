#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "framework/os/FileLockWait.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "tests/support/ChildProcess.h"

namespace {

// A second process running tests/tools/os_lock_helper, driven line by line over two pipes.
class THelper {
 public:
  THelper() : child_("os_lock_helper", {}) {}
  ~THelper() {
    if (child_.Running()) {
      Send("exit");
      child_.CloseInput();
      child_.Wait();
    }
  }

  // The helper's answer: its result and its last error.
  struct TAnswer {
    long long result = -99;
    unsigned error = 0;
  };
  TAnswer Ask(const std::string& command) {
    Send(command);
    const auto line = child_.ReadLine(20000);
    if (!line) {
      ADD_FAILURE() << "helper did not answer " << command;
      return {};
    }
    TAnswer a;
    if (std::sscanf(line->c_str(), "%lld %u", &a.result, &a.error) != 2) {
      ADD_FAILURE() << "bad answer " << *line;
    }
    return a;
  }
  long long Open(const std::string& name, Cardinal mode) {
    return Ask("open " + name + " " + std::to_string(mode)).result;
  }
  void KillHard() {
    child_.Kill(SIGKILL);
    child_.Wait();
  }

 private:
  void Send(const std::string& command) {
    if (!child_.Send(command)) ADD_FAILURE() << "cannot talk to helper";
  }
  testsupport::TChildProcess child_;
};

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = GetTempPath() + "files_test_XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = std::string(buf.data()) + "/";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& leaf) const { return dir_ + leaf; }
  void MakeFile(const std::string& leaf, const std::string& contents = "data") {
    THandle h = FileCreate(Path(leaf));
    ASSERT_GE(h, 0) << leaf << " " << GetLastError();
    ASSERT_EQ(FileWrite(h, contents.data(), static_cast<Cardinal>(contents.size())),
              static_cast<Integer>(contents.size()));
    FileClose(h);
  }
  std::string dir_;
};

constexpr Cardinal kShared = fmOpenReadWrite | fmShareDenyNone;  // the engine's mode 66

// ----------------------------------------------------------------------------------------------
// Byte-range locks
// ----------------------------------------------------------------------------------------------
TEST_F(FilesTest, RangeLockConflictsAcrossProcesses) {
  MakeFile("t.net");
  THelper other;
  long long oh = other.Open(Path("t.net"), kShared);
  ASSERT_GE(oh, 0);
  auto held = other.Ask("lock " + std::to_string(oh) + " 100 10");
  ASSERT_EQ(held.result, 1);

  THandle h = FileOpen(Path("t.net"), kShared);
  ASSERT_GE(h, 0);
  EXPECT_FALSE(LockFile(h, 105, 1));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_TRUE(IsRangeLockedByOther(h, 100, 10));
  EXPECT_TRUE(IsRangeLockedByOther(h, 109, 5));
  EXPECT_FALSE(IsRangeLockedByOther(h, 110, 5));
  EXPECT_FALSE(IsRangeLockedByOther(h, 90, 10));
  ASSERT_TRUE(LockFile(h, 110, 5));  // adjacent ranges do not conflict

  auto refused = other.Ask("lock " + std::to_string(oh) + " 112 1");
  EXPECT_EQ(refused.result, 0);
  EXPECT_EQ(refused.error, ERROR_LOCK_VIOLATION);
  EXPECT_EQ(other.Ask("probe " + std::to_string(oh) + " 110 5").result, 1);
  // Our own lock is not "locked by another" for us.
  EXPECT_FALSE(IsRangeLockedByOther(h, 110, 5));

  EXPECT_EQ(other.Ask("unlock " + std::to_string(oh) + " 100 10").result, 1);
  EXPECT_TRUE(LockFile(h, 100, 10));
  FileClose(h);
}

// A waiting lock: it is granted once the other program lets go of the range, and when the other
// holds on past the time limit the wait ends refused, leaving nothing locked on the waiting handle.
// The waiting thread's blocked signals do not keep the wait from ending.
TEST_F(FilesTest, AWaitingRangeLockComesWhenFreedAndEndsAtItsTimeLimit) {
  MakeFile("t.net");
  THelper other;
  long long oh = other.Open(Path("t.net"), kShared);
  ASSERT_GE(oh, 0);
  ASSERT_EQ(other.Ask("lock " + std::to_string(oh) + " 100 1").result, 1);
  THandle h = FileOpen(Path("t.net"), kShared);
  ASSERT_GE(h, 0);

  sigset_t All, Old;
  sigfillset(&All);
  pthread_sigmask(SIG_BLOCK, &All, &Old);
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_FALSE(LockFileWait(h, 100, 1, 150));
  const auto Waited = std::chrono::steady_clock::now() - Start;
  pthread_sigmask(SIG_SETMASK, &Old, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_GE(Waited, std::chrono::milliseconds(150));
  EXPECT_LT(Waited, std::chrono::seconds(10));
  // Freed while waiting: the lock comes (the refused wait left no range of its own behind to
  // refuse it), and the other program now meets it.
  std::thread Freer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other.Ask("unlock " + std::to_string(oh) + " 100 1");
  });
  EXPECT_TRUE(LockFileWait(h, 100, 1, 30000)) << GetLastError();
  Freer.join();
  auto refused = other.Ask("lock " + std::to_string(oh) + " 100 1");
  EXPECT_EQ(refused.result, 0);
  EXPECT_EQ(refused.error, ERROR_LOCK_VIOLATION);
  // This handle's own overlapping lock is refused at once, not waited for.
  EXPECT_FALSE(LockFileWait(h, 100, 1, 30000));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_TRUE(UnlockFile(h, 100, 1));
  EXPECT_EQ(other.Ask("lock " + std::to_string(oh) + " 100 1").result, 1);
  FileClose(h);
}

// The waiting lock against what another process does with the range: the wait ends when the range
// becomes free (let go of, or its holder killed), well before the time limit; it is refused at the
// limit with LockFile's error while the holder keeps it. After a granted wait the range is this
// handle's: the other process is refused it.
TEST_F(FilesTest, AWaitingRangeLockEndsWhenTheRangeIsFree) {
  enum class THolder { None, LetsGoAfter200Ms, KilledAfter200Ms, KeepsIt };
  struct TCase {
    const char* name;
    THolder holder;
    Cardinal limitMs;
    bool granted;
  };
  const TCase cases[] = {
      {"free", THolder::None, 20000, true},
      {"let go of by its holder", THolder::LetsGoAfter200Ms, 20000, true},
      {"holder killed", THolder::KilledAfter200Ms, 20000, true},
      {"held past the limit", THolder::KeepsIt, 300, false},
  };
  MakeFile("t.net");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    THelper other;
    const long long oh = other.Open(Path("t.net"), kShared);
    ASSERT_GE(oh, 0);
    const std::string range = std::to_string(oh) + " 100 1";
    if (c.holder != THolder::None) {
      ASSERT_EQ(other.Ask("lock " + range).result, 1);
    }
    THandle h = FileOpen(Path("t.net"), kShared);
    ASSERT_GE(h, 0);
    std::thread Holder([&] {
      if (c.holder != THolder::LetsGoAfter200Ms && c.holder != THolder::KilledAfter200Ms) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (c.holder == THolder::KilledAfter200Ms)
        other.KillHard();
      else
        other.Ask("unlock " + range);
    });
    const auto Start = std::chrono::steady_clock::now();
    const bool granted = LockFileWait(h, 100, 1, c.limitMs);
    const auto Waited = std::chrono::steady_clock::now() - Start;
    const DWORD error = GetLastError();
    Holder.join();
    EXPECT_EQ(granted, c.granted) << error;
    if (c.granted) {
      // Granted at once, or as soon as the range came free: far from the limit.
      EXPECT_LT(Waited, std::chrono::seconds(5));
      if (c.holder != THolder::KilledAfter200Ms) {
        const auto refused = other.Ask("lock " + range);
        EXPECT_EQ(refused.result, 0);
        EXPECT_EQ(refused.error, ERROR_LOCK_VIOLATION);
      }
      EXPECT_TRUE(UnlockFile(h, 100, 1));
    } else {
      EXPECT_EQ(error, ERROR_LOCK_VIOLATION);
      EXPECT_GE(Waited, std::chrono::milliseconds(c.limitMs));
      EXPECT_FALSE(UnlockFile(h, 100, 1));
      EXPECT_EQ(other.Ask("unlock " + range).result, 1);
    }
    FileClose(h);
  }
}

TEST_F(FilesTest, RangeLocksBelongToTheHandle) {
  MakeFile("t.net");
  THandle a = FileOpen(Path("t.net"), kShared);
  THandle b = FileOpen(Path("t.net"), kShared);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(LockFile(a, 20, 4));

  // Two handles of one process conflict.
  EXPECT_FALSE(LockFile(b, 20, 4));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_TRUE(IsRangeLockedByOther(b, 22, 1));
  // Another handle cannot unlock it.
  EXPECT_FALSE(UnlockFile(b, 20, 4));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  // The same handle may not lock an overlapping range twice.
  EXPECT_FALSE(LockFile(a, 22, 4));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  // Unlock must name the range exactly as it was locked.
  EXPECT_FALSE(UnlockFile(a, 20, 2));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);

  // Closing some other handle of the file drops nothing.
  THandle c = FileOpen(Path("t.net"), kShared);
  ASSERT_GE(c, 0);
  FileClose(c);
  EXPECT_FALSE(LockFile(b, 20, 4));

  EXPECT_TRUE(UnlockFile(a, 20, 4));
  EXPECT_FALSE(UnlockFile(a, 20, 4));
  EXPECT_TRUE(LockFile(b, 20, 4));
  // Closing the owner releases its locks.
  FileClose(b);
  EXPECT_TRUE(LockFile(a, 20, 4));

  // Zero-length ranges succeed and unlock like any other.
  EXPECT_TRUE(LockFile(a, 50, 0));
  EXPECT_TRUE(UnlockFile(a, 50, 0));
  // Bad ranges and handles.
  EXPECT_FALSE(LockFile(a, -1, 4));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(LockFile(12345, 0, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  FileClose(a);
}

TEST_F(FilesTest, KilledProcessLeavesNoLockAndNoShareMarker) {
  MakeFile("t.dat");
  {
    THelper other;
    long long oh = other.Open(Path("t.dat"), fmOpenReadWrite | fmShareExclusive);
    ASSERT_GE(oh, 0);
    ASSERT_EQ(other.Ask("lock " + std::to_string(oh) + " 0 1").result, 1);
    EXPECT_LT(FileOpen(Path("t.dat"), fmOpenRead | fmShareDenyNone), 0);
    other.KillHard();
  }
  THandle h = FileOpen(Path("t.dat"), fmOpenReadWrite | fmShareExclusive);
  ASSERT_GE(h, 0) << GetLastError();
  EXPECT_FALSE(IsRangeLockedByOther(h, 0, 1));
  EXPECT_TRUE(LockFile(h, 0, 1));
  FileClose(h);
  EXPECT_TRUE(DeleteFile(Path("t.dat")));
}

// ----------------------------------------------------------------------------------------------
// Sharing modes
// ----------------------------------------------------------------------------------------------
struct TShareCase {
  Cardinal first, second;
  bool allowed;
};

const TShareCase kShareCases[] = {
    {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
    {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareExclusive, false},
    {fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false},
    {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
    {fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false},
    {fmOpenWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
    {fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, true},
    {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
    {fmOpenWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false},
    {fmOpenWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
    {fmOpenRead | fmShareDenyNone, fmOpenWrite | fmShareDenyRead, false},
    {kShared, kShared, true},
};

TEST_F(FilesTest, SharingModesBetweenHandlesOfOneProcess) {
  MakeFile("s.dat");
  for (const TShareCase& c : kShareCases) {
    THandle a = FileOpen(Path("s.dat"), c.first);
    ASSERT_GE(a, 0) << std::hex << c.first;
    THandle b = FileOpen(Path("s.dat"), c.second);
    EXPECT_EQ(b >= 0, c.allowed) << std::hex << c.first << " then " << c.second;
    if (b >= 0) {
      FileClose(b);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    FileClose(a);
  }
}

TEST_F(FilesTest, SharingModesAcrossProcesses) {
  MakeFile("s.dat");
  THelper other;
  for (const TShareCase& c : kShareCases) {
    // The other process opens first ...
    long long oh = other.Open(Path("s.dat"), c.first);
    ASSERT_GE(oh, 0);
    THandle b = FileOpen(Path("s.dat"), c.second);
    EXPECT_EQ(b >= 0, c.allowed) << std::hex << c.first << " then " << c.second;
    if (b >= 0) FileClose(b);
    other.Ask("close " + std::to_string(oh));
    // ... and then second, in the reverse roles.
    THandle a = FileOpen(Path("s.dat"), c.first);
    ASSERT_GE(a, 0);
    auto answer = other.Ask("open " + Path("s.dat") + " " + std::to_string(c.second));
    EXPECT_EQ(answer.result >= 0, c.allowed) << std::hex << c.first << " then " << c.second;
    if (answer.result >= 0) {
      other.Ask("close " + std::to_string(answer.result));
    } else {
      EXPECT_EQ(answer.error, ERROR_SHARING_VIOLATION);
    }
    FileClose(a);
  }
}

// Check and placement of the sharing markers must be one step: of several exclusive opens racing
// each other, at most one may hold the file at any moment.
TEST_F(FilesTest, RacingExclusiveOpensNeverOverlap) {
  MakeFile("x.dat");
  std::atomic<int> holders{0}, overlaps{0}, wins{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        THandle h = FileOpen(Path("x.dat"), fmOpenReadWrite | fmShareExclusive);
        if (h < 0) continue;
        if (holders.fetch_add(1) != 0) overlaps.fetch_add(1);
        wins.fetch_add(1);
        holders.fetch_sub(1);
        FileClose(h);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(wins.load(), 0);
}

// Counters shared by the processes of a race (an anonymous shared mapping made before the fork).
struct TRaceBoard {
  std::atomic<int> holders[2];  // handles held at this moment, by kind of open
  std::atomic<int> wins[2];
  std::atomic<int> faults;
  std::atomic<int> ready;
  std::atomic<int> stop;
  std::atomic<int> done;
};

class TRace {
 public:
  TRace() {
    void* p = mmap(nullptr, sizeof(TRaceBoard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) board_ = new (p) TRaceBoard{};
  }
  ~TRace() {
    if (board_ != nullptr) munmap(board_, sizeof(TRaceBoard));
  }
  TRaceBoard* Board() const { return board_; }
  // Runs each body in a process of its own, all at once, and waits for them.
  void Run(const std::vector<std::function<void(TRaceBoard&)>>& bodies) {
    std::vector<pid_t> pids;
    for (const auto& body : bodies) {
      const pid_t pid = fork();
      if (pid == 0) {
        // All start together.
        board_->ready.fetch_add(1);
        while (board_->ready.load() < int(bodies.size())) std::this_thread::yield();
        body(*board_);
        board_->done.fetch_add(1);
        _exit(0);
      }
      ASSERT_GT(pid, 0);
      pids.push_back(pid);
    }
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }

 private:
  TRaceBoard* board_ = nullptr;
};

// An exclusive open made by hand as a program that gates every open makes it (gate; test the
// others' markers; place its own; ungate), pausing between the test and the placing so that a race
// has room: the descriptor, or -1 when refused. The markers: shared locks far beyond the data, the
// gate at +0 (the only byte ever locked exclusively), the open marker at +1, access read and write
// at +2 and +3, deny read and write at +4 and +5.
int GatedExclusiveOpenByHand(const std::string& path, int pauseUs) {
  constexpr off_t kMarkers = 0x7FFFFFFF00000000LL;
  auto range = [](short type, off_t start, off_t len) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kMarkers + start;
    fl.l_len = len;
    return fl;
  };
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock gate = range(F_WRLCK, 0, 1);
  struct flock others = range(F_WRLCK, 2, 4);  // anyone reading, writing or denying either
  if (fcntl(fd, F_OFD_SETLKW, &gate) != 0 || fcntl(fd, F_OFD_GETLK, &others) != 0) {
    close(fd);
    return -1;
  }
  usleep(pauseUs);
  if (others.l_type != F_UNLCK) {
    close(fd);  // lets the gate go
    return -1;
  }
  struct flock mine = range(F_RDLCK, 1, 5);
  struct flock ungate = range(F_UNLCK, 0, 1);
  if (fcntl(fd, F_OFD_SETLK, &mine) != 0 || fcntl(fd, F_OFD_SETLK, &ungate) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// An open that denies nothing places its markers before it looks at the others' and takes the gate
// only when it meets someone. Racing from other processes with exclusive opens, of this layer and
// of a program that gates every open (slowly), it must still never hold the file together with an
// exclusive holder, nor may two exclusive holders overlap.
TEST_F(FilesTest, RacingExclusiveAndSharedOpensOfOtherProcessesNeverHoldTheFileTogether) {
  MakeFile("x.dat");
  TRace race;
  ASSERT_NE(race.Board(), nullptr);
  const std::string path = Path("x.dat");
  // Kind 0 holds the file exclusively, kind 1 shared: an exclusive holder is alone.
  auto together = [](TRaceBoard& b, int kind) {
    return kind == 0 ? b.holders[0].load() != 1 || b.holders[1].load() != 0 : b.holders[0].load() != 0;
  };
  auto hold = [=](TRaceBoard& b, int kind) {
    b.holders[kind].fetch_add(1);
    if (together(b, kind)) b.faults.fetch_add(1);
    b.wins[kind].fetch_add(1);
    usleep(50);  // held a little while
    if (together(b, kind)) b.faults.fetch_add(1);
    b.holders[kind].fetch_sub(1);
  };
  constexpr int kRounds = 2000;
  auto byHand = [=](TRaceBoard& b) {
    for (int i = 0; i < kRounds; ++i) {
      const int fd = GatedExclusiveOpenByHand(path, 50);
      if (fd < 0) continue;
      hold(b, 0);
      close(fd);
    }
    b.stop.store(1);
  };
  auto opener = [=](Cardinal mode, int kind) {
    return [=](TRaceBoard& b) {
      while (b.stop.load() == 0) {
        THandle h = FileOpen(path, mode);
        if (h < 0) continue;
        hold(b, kind);
        FileClose(h);
      }
    };
  };
  race.Run({byHand, opener(fmOpenReadWrite | fmShareExclusive, 0), opener(kShared, 1), opener(kShared, 1)});
  EXPECT_EQ(race.Board()->done.load(), 4);
  EXPECT_EQ(race.Board()->faults.load(), 0);
  EXPECT_GT(race.Board()->wins[0].load(), 0);
  EXPECT_GT(race.Board()->wins[1].load(), 0);
}

// An open racing with deletes and renames of its name never keeps a handle on a file whose name is
// gone: a delete or rename either sees the open and is refused, or the open sees the name replaced
// and starts over.
TEST_F(FilesTest, AnOpenRacingWithDeletesAndRenamesNeverHoldsAFileItsNameNoLongerLeadsTo) {
  MakeFile("n.dat");
  TRace race;
  ASSERT_NE(race.Board(), nullptr);
  const std::string name = Path("n.dat"), other = Path("m.dat");
  auto opener = [=](TRaceBoard& b) {
    for (int i = 0; i < 4000; ++i) {
      THandle h = FileOpen(name, kShared);
      if (h < 0) continue;
      struct stat held, named;
      if (fstat(h, &held) != 0 || held.st_nlink == 0 || stat(name.c_str(), &named) != 0 ||
          named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
        b.faults.fetch_add(1);
      }
      b.wins[0].fetch_add(1);
      FileClose(h);
    }
  };
  auto remover = [=](TRaceBoard& b) {
    for (int i = 0; i < 4000; ++i) {
      bool gone = false;
      if (i % 2 == 0) {
        gone = DeleteFile(name);
      } else if (RenameFile(name, other)) {
        gone = true;
        // An open that met the file under the old name may still show itself for a moment.
        int tries = 0;
        while (!DeleteFile(other) && ++tries < 1000) std::this_thread::yield();
        if (tries == 1000) b.faults.fetch_add(1);
      }
      if (!gone) continue;
      b.wins[1].fetch_add(1);
      THandle h = FileCreateNew(name, fmShareDenyNone);
      if (h >= 0) FileClose(h);
    }
  };
  race.Run({opener, remover});
  EXPECT_EQ(race.Board()->done.load(), 2);
  EXPECT_EQ(race.Board()->faults.load(), 0);
  EXPECT_GT(race.Board()->wins[0].load(), 0);
  EXPECT_GT(race.Board()->wins[1].load(), 0);
}

TEST_F(FilesTest, CreateOfAnOpenFileIsRefusedAndTruncatesNothing) {
  MakeFile("c.dat", "keep me");
  THelper other;
  long long oh = other.Open(Path("c.dat"), fmOpenRead | fmShareDenyNone);
  ASSERT_GE(oh, 0);
  EXPECT_LT(FileCreate(Path("c.dat")), 0);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  THandle h = FileOpen(Path("c.dat"), fmOpenRead | fmShareDenyNone);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileSize64(h), 7);
  FileClose(h);
  // A create whose sharing admits the other open truncates.
  h = FileCreate(Path("c.dat"), fmShareDenyNone);
  ASSERT_GE(h, 0) << GetLastError();
  EXPECT_EQ(FileSize64(h), 0);
  FileClose(h);
}

// The size an open saw is that of the file at that open: a later write through another handle does
// not change it, a later open sees the write, and a create that empties the file sees it empty.
TEST_F(FilesTest, TheSizeAtOpenIsTheFilesSizeWhenThatHandleWasOpened) {
  MakeFile("z.dat", "12345");
  Int64 size = -1;
  THandle a = FileOpen(Path("z.dat"), kShared);
  ASSERT_GE(a, 0);
  ASSERT_TRUE(FileSizeAtOpen(a, size));
  EXPECT_EQ(size, 5);
  THandle b = FileOpen(Path("z.dat"), kShared);
  ASSERT_GE(b, 0);
  ASSERT_EQ(FileWriteAt(b, "678", 3, 5), 3);
  ASSERT_TRUE(FileSizeAtOpen(a, size));
  EXPECT_EQ(size, 5);
  FileClose(a);
  FileClose(b);
  a = FileOpen(Path("z.dat"), kShared);
  ASSERT_TRUE(FileSizeAtOpen(a, size));
  EXPECT_EQ(size, 8);
  FileClose(a);
  a = FileCreate(Path("z.dat"), fmShareDenyNone);
  ASSERT_GE(a, 0);
  ASSERT_TRUE(FileSizeAtOpen(a, size));
  EXPECT_EQ(size, 0);
  FileClose(a);
  EXPECT_FALSE(FileSizeAtOpen(a, size));  // closed: unknown
}

TEST_F(FilesTest, CreateNewMakesOnlyAMissingFileAndLeavesAnExistingOneAlone) {
  THandle h = FileCreateNew(Path("n.dat"), fmShareDenyNone);
  ASSERT_GE(h, 0) << GetLastError();
  EXPECT_EQ(FileWriteAt(h, "made", 4, 0), 4);
  FileClose(h);
  // Also under another spelling of the name.
  for (const char* name : {"n.dat", "N.DAT"}) {
    SCOPED_TRACE(name);
    EXPECT_LT(FileCreateNew(Path(name), fmShareDenyNone), 0);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  }
  h = FileOpen(Path("n.dat"), fmOpenRead | fmShareDenyNone);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileSize64(h), 4);
  FileClose(h);
}

// ----------------------------------------------------------------------------------------------
// Delete and rename
// ----------------------------------------------------------------------------------------------
TEST_F(FilesTest, DeleteAndRenameOfAnOpenFileAreRefused) {
  MakeFile("d.dat");
  {
    THelper other;
    long long oh = other.Open(Path("d.dat"), kShared);
    ASSERT_GE(oh, 0);
    EXPECT_FALSE(DeleteFile(Path("d.dat")));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(RenameFile(Path("d.dat"), Path("e.dat")));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(FileExists(Path("d.dat")));
    other.Ask("close " + std::to_string(oh));
  }
  // Our own handle counts too.
  THandle h = FileOpen(Path("d.dat"), fmOpenRead | fmShareDenyNone);
  ASSERT_GE(h, 0);
  EXPECT_FALSE(DeleteFile(Path("d.dat")));
  EXPECT_FALSE(RenameFile(Path("d.dat"), Path("e.dat")));
  FileClose(h);

  EXPECT_TRUE(RenameFile(Path("d.dat"), Path("e.dat")));
  EXPECT_FALSE(FileExists(Path("d.dat")));
  EXPECT_TRUE(FileExists(Path("e.dat")));
  // The other process sees the file gone and may not delete what is not there.
  THelper other;
  auto gone = other.Ask("delete " + Path("d.dat"));
  EXPECT_EQ(gone.result, 0);
  EXPECT_EQ(gone.error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(other.Ask("delete " + Path("e.dat")).result, 1);
  EXPECT_FALSE(FileExists(Path("e.dat")));
}

// Closing and deleting in one call answers as FileClose followed by DeleteFile: only the caller's
// own handle is passed over, and the handle is closed whatever the answer.
TEST_F(FilesTest, CloseAndDeleteRefusesWhatDeleteAfterCloseRefuses) {
  THelper other;
  // Each case prepares the file and answers how to undo the preparation afterwards.
  struct {
    const char* What;
    std::function<std::function<void()>()> Prepare;
    bool Deleted;
    DWORD Error;
  } cases[] = {
      {"only this handle", [] { return std::function<void()>([] {}); }, true, ERROR_SUCCESS},
      {"open in another process",
       [&] {
         const long long oh = other.Open(Path("j.tra"), kShared);
         EXPECT_GE(oh, 0);
         return std::function<void()>([&, oh] { other.Ask("close " + std::to_string(oh)); });
       },
       false, ERROR_SHARING_VIOLATION},
      {"open by another handle here",
       [&] {
         const THandle o = FileOpen(Path("j.tra"), fmOpenRead | fmShareDenyNone);
         EXPECT_GE(o, 0);
         return std::function<void()>([o] { FileClose(o); });
       },
       false, ERROR_SHARING_VIOLATION},
      {"read-only",
       [&] {
         EXPECT_EQ(FileSetAttr(Path("j.tra"), faReadOnly), 0);
         return std::function<void()>([&] { FileSetAttr(Path("j.tra"), 0); });
       },
       false, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    THandle h = FileCreate(Path("j.tra"), fmShareDenyNone);
    ASSERT_GE(h, 0);
    const auto undo = c.Prepare();
    EXPECT_EQ(FileCloseAndDelete(h, Path("j.tra")), c.Deleted);
    if (!c.Deleted) {
      EXPECT_EQ(GetLastError(), c.Error);
    }
    EXPECT_EQ(FileExists(Path("j.tra")), !c.Deleted);
    undo();
    // The handle is closed: nothing keeps the file from being deleted now.
    if (!c.Deleted) {
      EXPECT_TRUE(DeleteFile(Path("j.tra"))) << GetLastError();
    }
  }
  // A name that leads to another file by now is deleted as DeleteFile deletes it.
  THandle h = FileCreate(Path("j.tra"), fmShareDenyNone);
  ASSERT_GE(h, 0);
  std::filesystem::remove(Path("j.tra"));
  MakeFile("j.tra");
  EXPECT_TRUE(FileCloseAndDelete(h, Path("j.tra")));
  EXPECT_FALSE(FileExists(Path("j.tra")));
}

// A file made uncontended is open to others' eyes as any other: its markers refuse a delete and
// an open that denies what it does, here and in another process. A file already there is emptied
// as a create empties it. Its delete removes the name and closes the handle.
TEST_F(FilesTest, UncontendedCreateShowsItsOpenToOthersAndDeletes) {
  THelper other;
  THandle h = FileCreateUncontended(Path("j.tra"), fmShareDenyNone);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileWrite(h, "abcd", 4), 4);
  EXPECT_TRUE(IsFileAtPath(h, Path("j.tra")));
  EXPECT_FALSE(DeleteFile(Path("j.tra")));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_LT(FileOpen(Path("j.tra"), fmOpenRead | fmShareDenyWrite), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_LT(other.Open(Path("j.tra"), fmOpenRead | fmShareExclusive), 0);
  const THandle reader = FileOpen(Path("j.tra"), fmOpenRead | fmShareDenyNone);
  EXPECT_GE(reader, 0);
  FileClose(reader);
  EXPECT_TRUE(FileCloseAndDeleteUncontended(h, Path("j.tra")));
  EXPECT_FALSE(FileExists(Path("j.tra")));

  MakeFile("j.tra");
  h = FileCreateUncontended(Path("j.tra"), fmShareDenyNone);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileSize64(h), 0);
  EXPECT_FALSE(DeleteFile(Path("j.tra")));
  EXPECT_TRUE(FileCloseAndDeleteUncontended(h, Path("j.tra")));
  EXPECT_FALSE(FileExists(Path("j.tra")));
}

// A second handle on an open holds the open's markers and locks: another process meets them while
// either handle is open, whichever closes first, and only the close of the last one reaches the
// file server (the open stays until then).
TEST_F(FilesTest, ASecondHandleOnAnOpenKeepsTheOpenAndItsLocksUntilTheLastCloses) {
  const long long kByte = 0x40000000LL;
  for (const bool SecondFirst : {true, false}) {
    SCOPED_TRACE(SecondFirst ? "second handle closed first" : "first handle closed first");
    MakeFile("h.dat");
    THelper other;
    const THandle first = FileOpen(Path("h.dat"), kShared);
    ASSERT_GE(first, 0);
    const THandle second = FileDuplicateHandle(first);
    ASSERT_GE(second, 0);
    ASSERT_NE(second, first);
    ASSERT_TRUE(LockFile(second, kByte, 1));
    // The range belongs to the open: for the first handle it is its own, not another's.
    EXPECT_FALSE(IsRangeLockedByOther(first, kByte, 1));
    const long long oh = other.Open(Path("h.dat"), kShared);
    ASSERT_GE(oh, 0);
    const std::string range = std::to_string(oh) + " " + std::to_string(kByte) + " 1";
    EXPECT_EQ(other.Ask("probe " + range).result, 1);
    EXPECT_EQ(other.Ask("lock " + range).result, 0);
    EXPECT_EQ(other.Ask("close " + std::to_string(oh)).result, 1);

    CountFileCalls(true);
    FileClose(SecondFirst ? second : first);
    CountFileCalls(false);
    EXPECT_EQ(FileCallsCounted(), 0u);
    // Still open, still locked: another process's exclusive open and delete are refused.
    EXPECT_LT(other.Open(Path("h.dat"), fmOpenReadWrite | fmShareExclusive), 0);
    EXPECT_EQ(other.Ask("delete " + Path("h.dat")).result, 0);
    const long long again = other.Open(Path("h.dat"), kShared);
    ASSERT_GE(again, 0);
    EXPECT_EQ(other.Ask("probe " + std::to_string(again) + " " + std::to_string(kByte) + " 1").result, 1);
    EXPECT_EQ(other.Ask("close " + std::to_string(again)).result, 1);

    CountFileCalls(true);
    FileClose(SecondFirst ? first : second);
    CountFileCalls(false);
    EXPECT_EQ(FileCallsCounted(TFileCall::Close), 1u);
    const long long alone = other.Open(Path("h.dat"), fmOpenReadWrite | fmShareExclusive);
    EXPECT_GE(alone, 0);
    EXPECT_EQ(other.Ask("close " + std::to_string(alone)).result, 1);
    EXPECT_EQ(other.Ask("delete " + Path("h.dat")).result, 1);
  }
  EXPECT_LT(FileDuplicateHandle(12345), 0);
}

// A folder without write permission refuses new files to the superuser too. Within a folder-rights
// scope the folder's permission is asked at the first create in it only (one question of the
// server per status change, not one per journal), for a writable folder and a read-only one
// alike; after the scope the next create asks again.
TEST_F(FilesTest, AFolderRightsScopeAsksAFoldersPermissionOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "the permission is asked only for the superuser";
  namespace fs = std::filesystem;
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "writable folder" : "read-only folder");
    const std::string folder = Path(writable ? "w" : "r");
    ASSERT_TRUE(CreateDir(folder));
    if (!writable) fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
    std::vector<UInt64> stats;
    {
      const TFolderRightsScope scope;
      for (const char* leaf : {"/a.tra", "/b.tra", "/c.tra"}) {
        CountFileCalls(true);
        const THandle h = FileCreateUncontended(folder + leaf, fmShareDenyNone);
        stats.push_back(FileCallsCounted(TFileCall::Stat));
        CountFileCalls(false);
        EXPECT_EQ(h >= 0, writable) << leaf;
        if (h >= 0) {
          EXPECT_TRUE(FileCloseAndDeleteUncontended(h, folder + leaf));
        } else {
          EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        }
      }
      // A writer about to change a file in place without a journal takes the same answer without
      // asking again.
      CountFileCalls(true);
      EXPECT_EQ(FolderTakesNewFiles(folder + "/t.dat"), writable);
      EXPECT_EQ(FileCallsCounted(), 0u);
      CountFileCalls(false);
    }
    // The folder's question at the first create only (a refused create also looks for the name).
    EXPECT_EQ(stats[1] + 1, stats[0]);
    EXPECT_EQ(stats[2], stats[1]);
    // Out of the scope, a folder whose permission changed is asked again, also under another
    // spelling of its name.
    fs::permissions(folder, fs::perms::owner_write, writable ? fs::perm_options::remove : fs::perm_options::add);
    EXPECT_EQ(FolderTakesNewFiles(folder + "/t.dat"), !writable);
    EXPECT_EQ(FolderTakesNewFiles(Path(writable ? "W" : "R") + "/t.dat"), !writable);
    const THandle h = FileCreateUncontended(folder + "/d.tra", fmShareDenyNone);
    EXPECT_EQ(h < 0, writable);
    if (h >= 0) {
      EXPECT_TRUE(FileCloseAndDeleteUncontended(h, folder + "/d.tra"));
    }
  }
}

// A create as spelled makes the name as given next to a file spelled otherwise, and keeps to the
// sharing rules like every create.
TEST_F(FilesTest, CreateAsSpelledMakesTheSpellingGivenAndKeepsSharing) {
  MakeFile("T.TRA", "other");
  THandle h = FileCreateAsSpelled(Path("t.tra"), fmShareDenyNone);
  ASSERT_GE(h, 0) << GetLastError();
  EXPECT_EQ(FileWriteAt(h, "mine", 4, 0), 4);
  EXPECT_LT(FileOpen(Path("t.tra"), fmOpenRead | fmShareExclusive), 0);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  FileClose(h);
  EXPECT_EQ(std::filesystem::file_size(Path("T.TRA")), 5u);
  EXPECT_EQ(std::filesystem::file_size(Path("t.tra")), 4u);
  THelper other;
  const long long oh = other.Open(Path("t.tra"), fmOpenRead | fmShareDenyWrite);
  ASSERT_GE(oh, 0);
  EXPECT_LT(FileCreateAsSpelled(Path("t.tra"), fmShareDenyNone), 0);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(std::filesystem::file_size(Path("t.tra")), 4u);
  other.Ask("close " + std::to_string(oh));
}

TEST_F(FilesTest, AHandleKnowsWhetherItsNameStillLeadsToIt) {
  struct {
    const char* What;
    const char* Name;
    std::function<void()> Change;
    bool AtPath;
  } cases[] = {
      {"unchanged", "f.dat", [] {}, true},
      {"name spelt in another case", "F.DAT", [] {}, true},
      {"renamed away", "f.dat", [&] { std::filesystem::rename(Path("f.dat"), Path("g.dat")); }, false},
      {"deleted and created anew", "f.dat",
       [&] {
         std::filesystem::remove(Path("f.dat"));
         MakeFile("f.dat");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    MakeFile("f.dat");
    THandle h = FileOpen(Path("f.dat"), fmOpenRead | fmShareDenyNone);
    ASSERT_GE(h, 0);
    c.Change();
    EXPECT_EQ(IsFileAtPath(h, Path(c.Name)), c.AtPath);
    FileClose(h);
    std::filesystem::remove(Path("f.dat"));
    std::filesystem::remove(Path("g.dat"));
  }
}

TEST_F(FilesTest, RenameRules) {
  MakeFile("a.dat");
  MakeFile("b.dat");
  EXPECT_FALSE(RenameFile(Path("a.dat"), Path("B.DAT")));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Changing only the case is a rename to the new spelling.
  EXPECT_TRUE(RenameFile(Path("a.dat"), Path("A.Dat")));
  EXPECT_TRUE(std::filesystem::exists(Path("A.Dat")));
  EXPECT_FALSE(std::filesystem::exists(Path("a.dat")));
  EXPECT_FALSE(RenameFile(Path("missing.dat"), Path("x.dat")));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(RenameFile(Path("A.Dat"), Path("nodir/x.dat")));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// ----------------------------------------------------------------------------------------------
// Names
// ----------------------------------------------------------------------------------------------
TEST_F(FilesTest, NamesResolveCaseInsensitively) {
  ASSERT_TRUE(ForceDirectories(Path("Data/Sub")));
  MakeFile("Data/Sub/Table.DAT", "x");
  MakeFile("Data/\xC4rger.dat", "y");  // Windows-1252 A with diaeresis, UTF-8 on disk
  EXPECT_TRUE(std::filesystem::exists(Path("Data/\xC3\x84rger.dat")));

  const char* spellings[] = {"Data/Sub/Table.DAT", "data/sub/table.dat", "DATA\\SUB\\TABLE.DAT",
                             "dAtA\\Sub/tAbLe.dAt"};
  for (const char* s : spellings) {
    EXPECT_TRUE(FileExists(Path(s))) << s;
    EXPECT_EQ(ResolveFileName(Path(s)), Path("Data/Sub/Table.DAT")) << s;
    const THandle h = FileOpen(Path(s), kShared);
    ASSERT_GE(h, 0) << s;
    char c = 0;
    EXPECT_EQ(FileRead(h, &c, 1), 1);
    EXPECT_EQ(c, 'x') << s;
    FileClose(h);
  }
  // Spelled as on disk, an open asks for no status before it opens: the open's own status and the
  // look that the name still leads to the opened file are all.
  CountFileCalls(true);
  const THandle h = FileOpen(Path("Data/Sub/Table.DAT"), kShared);
  EXPECT_EQ(FileCallsCounted(TFileCall::Stat), 2u);
  CountFileCalls(false);
  FileClose(h);
  EXPECT_LT(FileOpen(Path("data/sub/missing.dat"), kShared), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_LT(FileOpen(Path("nofolder/missing.dat"), kShared), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(FileExists(Path("DATA/\xE4RGER.DAT")));  // lower-case a-umlaut folds too
  EXPECT_TRUE(DirectoryExists(Path("data\\SUB")));
  EXPECT_FALSE(FileExists(Path("data/sub")));

  // A new file keeps the given spelling of its own name but lands in the existing folder.
  MakeFile("DATA/sub/New.Txt");
  EXPECT_TRUE(std::filesystem::exists(Path("Data/Sub/New.Txt")));

  // Several matches: the byte-wise smallest on-disk name wins, every time.
  MakeFile("abc", "lower");
  ASSERT_EQ(::close(::open((dir_ + "ABC").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  EXPECT_EQ(ResolveFileName(Path("Abc")), Path("ABC"));
  EXPECT_EQ(ResolveFileName(Path("abc")), Path("abc"));  // an exact match comes first
}

// A file made right after an open missed it lands where the open looked (the folder as spelled on
// disk, the name as given); a name changed meanwhile is looked for again, so the create finds a
// file renamed to another spelling of it instead of making a second one beside it.
TEST_F(FilesTest, ACreateAfterAMissedOpenFindsTheNameAsItIsNow) {
  ASSERT_TRUE(ForceDirectories(Path("Data")));
  EXPECT_LT(FileOpen(Path("data/Lock.net"), kShared), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  THandle h = FileCreateNew(Path("data/Lock.net"), kShared);
  ASSERT_GE(h, 0);
  FileClose(h);
  EXPECT_TRUE(std::filesystem::exists(Path("Data/Lock.net")));

  MakeFile("Data/x.tmp", "kept");
  EXPECT_LT(FileOpen(Path("Data/Other.net"), kShared), 0);
  ASSERT_TRUE(RenameFile(Path("Data/x.tmp"), Path("Data/OTHER.NET")));
  EXPECT_LT(FileCreateNew(Path("Data/Other.net"), kShared), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  EXPECT_FALSE(std::filesystem::exists(Path("Data/Other.net")));
}

// ----------------------------------------------------------------------------------------------
// Reading, writing, sizes
// ----------------------------------------------------------------------------------------------
TEST_F(FilesTest, ReadWriteSeekAndSize) {
  THandle h = FileCreate(Path("rw.dat"));
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileWrite(h, "hello", 5), 5);
  EXPECT_EQ(FileWriteAt(h, "XY", 2, 10), 2);
  EXPECT_EQ(FileSize64(h), 12);
  EXPECT_EQ(FileSeek(h, 0, soFromCurrent), 5);  // positional writes leave the position alone
  EXPECT_EQ(FileSeek(h, -2, soFromEnd), 10);
  char buf[16] = {};
  EXPECT_EQ(FileRead(h, buf, 16), 2);
  EXPECT_EQ(std::string(buf, 2), "XY");
  EXPECT_EQ(FileReadAt(h, buf, 5, 0), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(FileReadAt(h, buf, 5, 100), 0);

  // Sizes beyond 4 GB are reported in full.
  const Int64 big = (Int64(5) << 30) + 3;
  ASSERT_TRUE(SetFileEnd(h, big));
  EXPECT_EQ(FileSize64(h), big);
  EXPECT_EQ(FileWriteAt(h, "Z", 1, big), 1);
  EXPECT_EQ(FileReadAt(h, buf, 4, big - 1), 2);
  ASSERT_TRUE(SetFileEnd(h, 3));
  EXPECT_EQ(FileSize64(h), 3);
  EXPECT_TRUE(FileFlush(h));
  FileClose(h);

  // The access asked for is enforced even though the descriptor could do more.
  h = FileOpen(Path("rw.dat"), fmOpenRead | fmShareDenyNone);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileWrite(h, "a", 1), -1);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetFileEnd(h, 0));
  FileClose(h);
  h = FileOpen(Path("rw.dat"), fmOpenWrite | fmShareDenyNone);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileRead(h, buf, 1), -1);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  FileClose(h);
}

// ----------------------------------------------------------------------------------------------
// Directory search
// ----------------------------------------------------------------------------------------------
std::set<std::string> FindAll(const std::string& pattern, Integer attr) {
  std::set<std::string> names;
  TSearchRec rec;
  if (FindFirst(pattern, attr, rec) == 0) {
    do {
      names.insert(rec.Name);
    } while (FindNext(rec) == 0);
  }
  FindClose(rec);
  return names;
}

TEST_F(FilesTest, FindFirstPatternsAndAttributes) {
  MakeFile("a.txt", "12345");
  MakeFile("B.TXT");
  MakeFile("c.dat");
  MakeFile("noext");
  MakeFile(".hidden");
  ASSERT_TRUE(CreateDir(Path("sub")));
  using S = std::set<std::string>;
  struct {
    const char* pattern;
    Integer attr;
    S expected;
  } cases[] = {
      {"*.txt", 0, S{"a.txt", "B.TXT"}},
      {"*.TxT", 0, S{"a.txt", "B.TXT"}},
      {"?.dat", 0, S{"c.dat"}},
      {"*.*", 0, S{"a.txt", "B.TXT", "c.dat", "noext"}},
      {"*", faHidden, S{"a.txt", "B.TXT", "c.dat", "noext", ".hidden"}},
      {"*.*", faDirectory, S{".", "..", "a.txt", "B.TXT", "c.dat", "noext", "sub"}},
      {"A.TXT", 0, S{"a.txt"}},
      {"s*", 0, S{}},
      {"s*", faDirectory, S{"sub"}},
  };
  for (auto& c : cases) EXPECT_EQ(FindAll(Path(c.pattern), c.attr), c.expected) << c.pattern;

  TSearchRec rec;
  ASSERT_EQ(FindFirst(Path("A.TXT"), faAnyFile, rec), 0);
  EXPECT_EQ(rec.Size, 5);
  EXPECT_EQ(rec.Size32, 5);
  EXPECT_EQ(rec.Attr & (faDirectory | faReadOnly), 0);
  EXPECT_EQ(rec.Time, FileAge(Path("a.txt")));
  EXPECT_EQ(FindNext(rec), static_cast<Integer>(ERROR_NO_MORE_FILES));
  FindClose(rec);

  ASSERT_EQ(FileSetAttr(Path("c.dat"), faReadOnly), 0);
  ASSERT_EQ(FindFirst(Path("c.dat"), 0, rec), 0);
  EXPECT_TRUE(rec.Attr & faReadOnly);
  FindClose(rec);
  ASSERT_EQ(FindFirst(Path("sub"), faDirectory, rec), 0);
  EXPECT_EQ(rec.Attr & faDirectory, faDirectory);
  FindClose(rec);

  EXPECT_EQ(FindFirst(Path("zz*"), faAnyFile, rec), static_cast<Integer>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirst(Path("nodir/*.*"), faAnyFile, rec),
            static_cast<Integer>(ERROR_PATH_NOT_FOUND));
}

// ----------------------------------------------------------------------------------------------
// Attributes, dates, copying
// ----------------------------------------------------------------------------------------------
TEST_F(FilesTest, ReadOnlyAttributeRefusesWritingAndDeleting) {
  MakeFile("r.dat");
  ASSERT_EQ(FileSetAttr(Path("r.dat"), faReadOnly), 0);
  EXPECT_EQ(FileGetAttr(Path("r.dat")) & faReadOnly, faReadOnly);
  // Refused also when the tests run as root, as Windows refuses administrators.
  EXPECT_LT(FileOpen(Path("r.dat"), fmOpenReadWrite | fmShareDenyNone), 0);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFile(Path("r.dat")));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Sharing is still enforced between readers of a read-only file (for a user without write
  // permission the descriptor underneath is read-only).
  THandle h = FileOpen(Path("r.dat"), fmOpenRead | fmShareExclusive);
  EXPECT_GE(h, 0);
  EXPECT_LT(FileOpen(Path("R.DAT"), fmOpenRead | fmShareDenyNone), 0);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  FileClose(h);
  ASSERT_EQ(FileSetAttr(Path("r.dat"), 0), 0);
  EXPECT_EQ(FileGetAttr(Path("r.dat")) & faReadOnly, 0);
  // A file the group may read becomes writable for the group as well; others stay as they were.
  namespace fs = std::filesystem;
  const fs::perms Shared = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const fs::perms Read : {fs::perms::owner_read, Shared}) {
    fs::permissions(Path("r.dat"), Read);
    ASSERT_EQ(FileSetAttr(Path("r.dat"), 0), 0);
    const bool Group = (Read & fs::perms::group_read) != fs::perms::none;
    EXPECT_EQ(fs::status(Path("r.dat")).permissions() & fs::perms::all,
              Read | fs::perms::owner_write | (Group ? fs::perms::group_write : fs::perms::none));
  }
  EXPECT_TRUE(DeleteFile(Path("r.dat")));
  EXPECT_EQ(FileGetAttr(Path("r.dat")), -1);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(CreateDir(Path("dir")));
  EXPECT_EQ(FileGetAttr(Path("dir")) & faDirectory, faDirectory);
}

TEST_F(FilesTest, WithoutPermissionsTheErrorIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permission bits";
  MakeFile("p.dat");
  ASSERT_EQ(chmod(Path("p.dat").c_str(), 0), 0);
  EXPECT_LT(FileOpen(Path("p.dat"), fmOpenRead | fmShareDenyNone), 0);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FilesTest, DatesRoundTripAndCopyKeepsThem) {
  MakeFile("src.dat", "copy me");
  const Integer age = (Integer(2004 - 1980) << 25) | (7 << 21) | (15 << 16) | (13 << 11) |
                      (45 << 5) | (30 / 2);
  ASSERT_EQ(FileSetDate(Path("src.dat"), age), 0);
  EXPECT_EQ(FileAge(Path("src.dat")), age);

  ASSERT_TRUE(CopyFile(Path("src.dat"), Path("dst.dat"), true));
  EXPECT_EQ(FileAge(Path("dst.dat")), age);
  THandle h = FileOpen(Path("dst.dat"), fmOpenRead | fmShareDenyNone);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileGetDate(h), age);
  char buf[16];
  EXPECT_EQ(FileRead(h, buf, 16), 7);
  FileClose(h);

  EXPECT_FALSE(CopyFile(Path("src.dat"), Path("dst.dat"), true));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  MakeFile("src.dat", "new");
  EXPECT_TRUE(CopyFile(Path("src.dat"), Path("DST.DAT"), false));  // overwrites, any case
  h = FileOpen(Path("dst.dat"), fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(FileSize64(h), 3);
  FileClose(h);
  EXPECT_FALSE(CopyFile(Path("none.dat"), Path("x.dat"), false));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(FileExists(Path("x.dat")));
}

// ----------------------------------------------------------------------------------------------
// Folders and error codes
// ----------------------------------------------------------------------------------------------
TEST_F(FilesTest, ErrorCodesOfFailedOperations) {
  EXPECT_LT(FileOpen(Path("missing.dat"), kShared), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_LT(FileOpen(Path("nodir/missing.dat"), kShared), 0);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_LT(FileCreate(Path("nodir/new.dat")), 0);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_LT(FileOpen(Path("x.dat"), 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  ASSERT_TRUE(CreateDir(Path("d")));
  EXPECT_FALSE(CreateDir(Path("D")));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_LT(FileOpen(Path("d"), fmOpenRead), 0);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  MakeFile("d/f.dat");
  EXPECT_FALSE(RemoveDir(Path("d")));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(DeleteFile(Path("d")));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFile(Path("D/F.DAT")));
  EXPECT_TRUE(RemoveDir(Path("D")));
  EXPECT_FALSE(DirectoryExists(Path("d")));
  EXPECT_FALSE(RemoveDir(Path("d")));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  EXPECT_TRUE(ForceDirectories(Path("x\\y/z")));
  EXPECT_TRUE(DirectoryExists(Path("X/Y/Z")));
  EXPECT_TRUE(ForceDirectories(Path("X/Y/Z")));
  MakeFile("plain");
  EXPECT_FALSE(ForceDirectories(Path("plain/sub")));

  struct {
    int err;
    DWORD code;
  } mapped[] = {{ENOENT, ERROR_FILE_NOT_FOUND}, {ENOTDIR, ERROR_PATH_NOT_FOUND},
                {EACCES, ERROR_ACCESS_DENIED},  {EEXIST, ERROR_ALREADY_EXISTS},
                {ENOSPC, ERROR_DISK_FULL},      {EAGAIN, ERROR_LOCK_VIOLATION},
                {EBADF, ERROR_INVALID_HANDLE},  {ENOTEMPTY, ERROR_DIR_NOT_EMPTY}};
  for (auto m : mapped) EXPECT_EQ(ErrnoToWinError(m.err), m.code) << m.err;
  EXPECT_EQ(SysErrorMessage(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.");
  EXPECT_EQ(SysErrorMessage(ERROR_SHARING_VIOLATION),
            "The process cannot access the file because it is being used by another process.");
  EXPECT_EQ(SysErrorMessage(ERROR_ACCESS_DENIED), "Access is denied.");
  EXPECT_EQ(SysErrorMessage(987654), "");
}

TEST_F(FilesTest, LastErrorIsPerThread) {
  SetLastError(ERROR_DISK_FULL);
  DWORD seen = 1;
  std::thread t([&] { seen = GetLastError(); });
  t.join();
  EXPECT_EQ(seen, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

// A thread's own objects are destroyed when it ends (the main thread's before the process's static
// objects); an object destroyed after them may still open, make and delete files (a grid writing its
// layout at exit). The file layer then works without what it remembers per thread.
struct TFilesAtThreadEnd {
  std::string Dir;
  bool* Worked = nullptr;
  ~TFilesAtThreadEnd() {
    if (Dir.empty()) return;
    bool ok = true;
    const std::string name = Dir + "a name longer than any kept inline.dat";
    {
      const TFolderListingScope listing;
      const TFolderRightsScope rights;
      std::vector<std::string> spellings;
      bool earlier = false;
      ok = ok && SpellingsInFolderOnce(Dir, {"Made.dat"}, spellings, earlier);
      ok = ok && FileOpen(name, kShared) < 0 && GetLastError() == DWORD(ERROR_FILE_NOT_FOUND);
      ok = ok && FolderTakesNewFiles(name);
      const THandle h = FileCreateNew(name, kShared);
      ok = ok && h >= 0;
      if (h >= 0) FileClose(h);
      ok = ok && SpellingsInFolderOnce(Dir, {"Made.dat"}, spellings, earlier);
    }
    ok = ok && RenameFile(name, Dir + "Made.dat") && DeleteFile(Dir + "Made.dat");
    *Worked = ok;
  }
};
thread_local TFilesAtThreadEnd tFilesAtThreadEnd;

TEST_F(FilesTest, FilesOpenMadeAndDeletedAfterTheThreadsOwnObjectsAreGone) {
  bool worked = false;
  std::thread t([&] {
    // Made before the file layer's objects of this thread, so destroyed after them.
    tFilesAtThreadEnd.Worked = &worked;
    tFilesAtThreadEnd.Dir = dir_;
    // The layer's per-thread objects, each made here with something to remember.
    const TFolderListingScope listing;
    std::vector<std::string> spellings;
    bool earlier = false;
    EXPECT_TRUE(SpellingsInFolderOnce(dir_, {"Other.dat"}, spellings, earlier));
    EXPECT_LT(FileOpen(Path("a missed name longer than any kept inline.dat"), kShared), 0);
  });
  t.join();
  EXPECT_TRUE(worked);
  EXPECT_FALSE(std::filesystem::exists(Path("Made.dat")));
}

// The working folder comes in the program's code page, also when its path is longer than the
// buffer first asked with.
TEST_F(FilesTest, TheWorkingFolderIsAnsweredAtAnyDepth) {
  struct TBack {
    int Fd = open(".", O_RDONLY | O_DIRECTORY);
    ~TBack() {
      if (Fd >= 0 && fchdir(Fd) == 0) close(Fd);
    }
  } back;
  ASSERT_GE(back.Fd, 0);
  const std::string base = std::filesystem::canonical(dir_).string();
  ASSERT_EQ(mkdir((base + "/Caf\xc3\xa9").c_str(), 0700), 0);
  ASSERT_EQ(chdir((base + "/Caf\xc3\xa9").c_str()), 0);
  std::string expected = base + "/Caf\xe9";
  EXPECT_EQ(GetCurrentDir(), expected);
  // Made one step at a time from inside: no single name given to the system is that long.
  const std::string leaf(200, 'd');
  int depth = 0;
  while (expected.size() <= 5000 && mkdir(leaf.c_str(), 0700) == 0 && chdir(leaf.c_str()) == 0) {
    expected += "/" + leaf;
    ++depth;
  }
  EXPECT_GT(expected.size(), 5000u);
  EXPECT_EQ(GetCurrentDir(), expected);
  for (; depth > 0; --depth)
    if (chdir("..") != 0 || rmdir(leaf.c_str()) != 0) break;
  EXPECT_EQ(depth, 0);
}

// The count of file-system calls: each transfer, sync and close is one call of its kind, and
// nothing is counted once counting stops.
TEST(FileCallCount, CountsEachCallByKindWhileOn) {
  const std::string name = GetTempPath() + "callcount_" + std::to_string(getpid()) + ".dat";
  const THandle h = FileCreate(name, fmShareDenyNone);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CountFileCalls(true);
  char buf[8] = "abcdefg";
  EXPECT_EQ(FileWriteAt(h, buf, 8, 0), 8);
  EXPECT_EQ(FileWriteAt(h, buf, 8, 8), 8);
  EXPECT_EQ(FileReadAt(h, buf, 8, 0), 8);
  EXPECT_TRUE(FileFlush(h));
  EXPECT_EQ(FileCallsCounted(TFileCall::Write), 2u);
  EXPECT_EQ(FileCallsCounted(TFileCall::Read), 1u);
  EXPECT_EQ(FileCallsCounted(TFileCall::Sync), 1u);
  EXPECT_EQ(FileCallsCounted(), 4u);
  FileClose(h);
  EXPECT_EQ(FileCallsCounted(TFileCall::Close), 1u);
  CountFileCalls(false);
  EXPECT_TRUE(DeleteFile(name));
  EXPECT_EQ(FileCallsCounted(), 5u);
  CountFileCalls(true);
  EXPECT_EQ(FileCallsCounted(), 0u);
  CountFileCalls(false);
}

}  // namespace
