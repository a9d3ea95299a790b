// The status-change lock keeps the history file open between changes of the program: every
// change must still lock the file the name leads to in the current folder now, and a program that
// lets go of its tables must not keep others from replacing the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "office/uStatusChangeLock.h"
#include "tests/support/TestFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr Int64 LockByte = 0x40000000;

class StatusChangeLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OldDir = fs::current_path();
    Root = GetTempPath() + "statuschangelock_" + std::to_string(GetCurrentProcessId());
    fs::remove_all(Root);
    for (const char* Folder : {"/a", "/b"}) {
      fs::create_directories(Root + Folder);
      MakeHistory(Root + Folder);
    }
    fs::current_path(Root + "/a");
  }
  void TearDown() override {
    TStatusChangeLock::CloseKeptFile();
    fs::current_path(OldDir);
    fs::remove_all(Root);
  }
  static void MakeHistory(const std::string& Folder) {
    const THandle h = FileCreate(Folder + "/EventLog.dat");
    ASSERT_GE(h, 0);
    FileClose(h);
  }
  // Whether a change's lock is held on the history file that Folder holds now, as another
  // program opening it sees it.
  static bool LockedIn(const std::string& Folder) {
    const THandle h = FileOpen(Folder + "/EventLog.dat", fmOpenReadWrite | fmShareDenyNone);
    EXPECT_GE(h, 0);
    const bool Locked = IsRangeLockedByOther(h, LockByte, 1);
    FileClose(h);
    return Locked;
  }

  fs::path OldDir;
  std::string Root;
};

TEST_F(StatusChangeLockTest, EachChangeLocksTheFileTheNameLeadsToNow) {
  // On a local folder (a network folder trusts the kept handle while the folder stays: below).
  const char* Before = std::getenv("INOUT_NETWORK_FOLDER");
  const std::string Saved = Before != nullptr ? Before : "";
  struct TLocalFolder {
    explicit TLocalFolder(std::string Saved) : Saved(std::move(Saved)) { TreatAsNetworkFolder(""); }
    ~TLocalFolder() { TreatAsNetworkFolder(Saved); }
    std::string Saved;
  } Local(Saved);
  struct {
    const char* What;
    std::function<void(const std::string&)> Change;  // given the root folder
    const char* LockedFolder;
  } cases[] = {
      {"nothing changed", [](const std::string&) {}, "/a"},
      {"another current folder", [](const std::string& R) { fs::current_path(R + "/b"); }, "/b"},
      {"the file replaced",
       [](const std::string& R) {
         fs::remove(R + "/a/EventLog.dat");
         MakeHistory(R + "/a");
       },
       "/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::current_path(Root + "/a");
    { const TStatusChangeLock First; }  // leaves its handle kept
    c.Change(Root);
    const TStatusChangeLock Lock(0);
    ASSERT_TRUE(Lock.Held());
    EXPECT_TRUE(LockedIn(Root + c.LockedFolder));
    EXPECT_FALSE(LockedIn(Root + (std::string(c.LockedFolder) == "/a" ? "/b" : "/a")));
  }
}

// On a network folder the kept handle is not looked at again while the current folder stays the
// same (the look is a round trip to the server); a move to another folder still finds the file
// there, and the change after it locks that one.
TEST_F(StatusChangeLockTest, OnANetworkFolderAChangeOfFolderStillLocksTheFileThere) {
  const testsupport::TNetworkFolderScope Network(Root);
  struct {
    const char* What;
    const char* Folder;  // the current folder of the second change
    const char* LockedFolder;
    const char* FreeFolder;
    bool NoLook;  // no status call at all (the folder's kind is known by then)
  } cases[] = {
      {"the same folder", "/a", "/a", "/b", false},
      {"the same folder again", "/a", "/a", "/b", true},
      {"another current folder", "/b", "/b", "/a", false},
      {"back in the first folder", "/a", "/a", "/b", false},
  };
  fs::current_path(Root + "/a");
  { const TStatusChangeLock First; }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::current_path(Root + c.Folder);
    CountFileCalls(true);
    const TStatusChangeLock Lock(0);
    CountFileCalls(false);
    ASSERT_TRUE(Lock.Held());
    EXPECT_TRUE(LockedIn(Root + c.LockedFolder));
    EXPECT_FALSE(LockedIn(Root + c.FreeFolder));
    // In the folder of the kept handle no status call asks for the name again.
    if (c.NoLook) {
      EXPECT_EQ(FileCallsCounted(TFileCall::Stat), 0u);
    }
  }
}

TEST_F(StatusChangeLockTest, TwoChangesOfOneProgramStillExcludeEachOther) {
  { const TStatusChangeLock First; }
  const TStatusChangeLock Outer(0);
  ASSERT_TRUE(Outer.Held());
  const TStatusChangeLock Inner(0);
  EXPECT_FALSE(Inner.Held());
}

// Another program's change holds the lock: a change waits for it, is refused when it is not given
// back within the change's time limit (the change then goes on without it), and gets it once it is.
TEST_F(StatusChangeLockTest, AChangeWaitsForAnotherProgramsChangeUpToItsTimeLimit) {
  const THandle Other = FileOpen("EventLog.dat", fmOpenReadWrite | fmShareDenyNone);
  ASSERT_GE(Other, 0);
  ASSERT_TRUE(LockFile(Other, LockByte, 1));
  for (const bool Kept : {false, true}) {
    // Without the kept file (opened anew) and with it.
    if (!Kept) TStatusChangeLock::CloseKeptFile();
    const auto Start = std::chrono::steady_clock::now();
    const TStatusChangeLock Refused(150);
    EXPECT_FALSE(Refused.Held()) << Kept;
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(150)) << Kept;
  }
  std::thread Release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    UnlockFile(Other, LockByte, 1);
  });
  {
    const TStatusChangeLock Change(30000);
    EXPECT_TRUE(Change.Held());
    Release.join();
    EXPECT_FALSE(LockFile(Other, LockByte, 1));
  }
  EXPECT_TRUE(LockFile(Other, LockByte, 1));
  FileClose(Other);
}

TEST_F(StatusChangeLockTest, ClosingTheKeptFileLetsOthersDeleteIt) {
  { const TStatusChangeLock Change; }
  EXPECT_FALSE(DeleteFile("EventLog.dat"));
  TStatusChangeLock::CloseKeptFile();
  EXPECT_TRUE(DeleteFile("EventLog.dat")) << GetLastError();
}

}  // namespace
