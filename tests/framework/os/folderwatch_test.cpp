#include "framework/os/FolderWatch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "framework/os/Files.h"
#include "framework/os/System.h"

namespace {

namespace fs = std::filesystem;

class FolderWatchTest : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Dir = GetTempPath() + "h_fwatch_" + std::to_string(getpid()) + "_" + info->name() + "/";
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Make("a.dat");
    Make("b.dat");
  }
  void TearDown() override {
    SetFolderWatchEnabled(true);
    fs::remove_all(Dir);
  }
  void Make(const std::string& Name) { std::ofstream(Dir + Name) << "x"; }
  // Runs Change in a forked child and waits for it.
  static void InChild(const std::function<void()>& Change) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Change();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string Dir;
};

// Every change of which file a name leads to, made here or in another process, gives a new
// generation at the next question; writing into a file and changes to ignored names do not.
TEST_F(FolderWatchTest, NameChangesGiveANewGenerationAndWritesDoNot) {
  IgnoreFolderChangesTo(".LCK");
  const struct {
    const char* What;
    bool Changes;
    std::function<void(FolderWatchTest&)> Change;
  } cases[] = {
      {"nothing", false, [](FolderWatchTest&) {}},
      {"write into a file", false, [](FolderWatchTest& T) { std::ofstream(T.Dir + "a.dat", std::ios::app) << "more"; }},
      {"ignored name made", false, [](FolderWatchTest& T) { T.Make("t.lck"); }},
      {"ignored name deleted", false, [](FolderWatchTest& T) { fs::remove(T.Dir + "t.lck"); }},
      {"rename over", true, [](FolderWatchTest& T) {
         T.Make("a.new");
         fs::rename(T.Dir + "a.new", T.Dir + "a.dat");
       }},
      {"delete", true, [](FolderWatchTest& T) { fs::remove(T.Dir + "b.dat"); }},
      {"create", true, [](FolderWatchTest& T) { T.Make("b.dat"); }},
      {"rename over in another process", true, [](FolderWatchTest& T) {
         InChild([&] {
           T.Make("b.new");
           fs::rename(T.Dir + "b.new", T.Dir + "b.dat");
         });
       }},
      {"delete in another process", true, [](FolderWatchTest& T) { InChild([&] { fs::remove(T.Dir + "a.dat"); }); }},
      {"create in another process", true, [](FolderWatchTest& T) { InChild([&] { T.Make("a.dat"); }); }},
  };
  Int64 gen = FolderChangeGeneration(Dir);
  ASSERT_GE(gen, 0);
  for (const auto& c : cases) {
    c.Change(*this);
    const Int64 now = FolderChangeGeneration(Dir);
    EXPECT_EQ(now != gen, c.Changes) << c.What;
    gen = now;
  }
}

// A forked child reading the instance it inherited would take the parent's events: it watches on
// its own, and the parent still sees the change the child made after asking.
TEST_F(FolderWatchTest, AForkedChildDoesNotTakeTheParentsEvents) {
  const Int64 gen = FolderChangeGeneration(Dir);
  ASSERT_GE(gen, 0);
  InChild([&] {
    const Int64 mine = FolderChangeGeneration(Dir);
    fs::remove(Dir + "a.dat");
    if (mine < 0 || FolderChangeGeneration(Dir) == mine) _exit(1);
  });
  EXPECT_NE(FolderChangeGeneration(Dir), gen);
}

// The folder itself deleted and made again, or moved away and another put in its place: the
// path leads to another folder, watched anew under a new generation.
TEST_F(FolderWatchTest, AFolderReplacedUnderItsPathGetsANewGeneration) {
  const std::string path = Dir + "sub";
  fs::create_directories(path);
  Int64 gen = FolderChangeGeneration(path);
  ASSERT_GE(gen, 0);
  fs::remove_all(path);
  fs::create_directories(path);
  Int64 now = FolderChangeGeneration(path);
  EXPECT_GE(now, 0);
  EXPECT_NE(now, gen);
  gen = now;
  fs::rename(path, Dir + "old");
  fs::create_directories(path);
  now = FolderChangeGeneration(path);
  EXPECT_NE(now, gen);
  // Changes in the moved folder no longer count for the path.
  gen = FolderChangeGeneration(path + "/");
  std::ofstream(Dir + "old/x.dat") << "x";
  EXPECT_EQ(FolderChangeGeneration(path), gen);
  // A folder above the watched one renamed and another put in its place: the watched folder gets
  // no event, yet its path leads elsewhere now.
  const std::string deep = Dir + "up/tables";
  fs::create_directories(deep);
  gen = FolderChangeGeneration(deep);
  ASSERT_GE(gen, 0);
  fs::rename(Dir + "up", Dir + "up.old");
  fs::create_directories(deep);
  now = FolderChangeGeneration(deep);
  EXPECT_GE(now, 0);
  EXPECT_NE(now, gen);
  // Gone altogether: unknown.
  fs::remove_all(Dir + "up");
  EXPECT_EQ(FolderChangeGeneration(deep), -1);
  // A path through a symbolic link that is pointed elsewhere.
  fs::create_directories(Dir + "one/tables");
  fs::create_directories(Dir + "two/tables");
  fs::create_directory_symlink(Dir + "one", Dir + "link");
  gen = FolderChangeGeneration(Dir + "link/tables");
  ASSERT_GE(gen, 0);
  EXPECT_EQ(FolderChangeGeneration(Dir + "link/tables"), gen);
  fs::remove(Dir + "link");
  fs::create_directory_symlink(Dir + "two", Dir + "link");
  EXPECT_NE(FolderChangeGeneration(Dir + "link/tables"), gen);
}

// A followed name is answered from its events: made, deleted or moved here or in another process,
// also under an ignored extension and when many events come at once. Without a look of its own, a
// question answers as of the last question about the folder.
TEST_F(FolderWatchTest, AFollowedNameIsAnsweredFromItsEvents) {
  IgnoreFolderChangesTo(".jnl");
  const struct {
    const char* What;
    int State;
    std::function<void(FolderWatchTest&)> Change;
  } cases[] = {
      {"not there at first", 0, [](FolderWatchTest&) {}},
      {"made", 1, [](FolderWatchTest& T) { T.Make("t.jnl"); }},
      {"deleted in another process", 0, [](FolderWatchTest& T) { InChild([&] { fs::remove(T.Dir + "t.jnl"); }); }},
      {"made in another process", 1, [](FolderWatchTest& T) { InChild([&] { T.Make("t.jnl"); }); }},
      {"moved away", 0, [](FolderWatchTest& T) { fs::rename(T.Dir + "t.jnl", T.Dir + "u.jnl"); }},
      {"moved in", 1, [](FolderWatchTest& T) { fs::rename(T.Dir + "u.jnl", T.Dir + "t.jnl"); }},
      {"many names made and deleted, then it", 0, [](FolderWatchTest& T) {
         for (int i = 0; i < 200; ++i) T.Make("n" + std::to_string(i) + ".jnl");
         for (int i = 0; i < 200; ++i) fs::remove(T.Dir + "n" + std::to_string(i) + ".jnl");
         fs::remove(T.Dir + "t.jnl");
       }},
      {"a folder under the name", -1, [](FolderWatchTest& T) { fs::create_directories(T.Dir + "t.jnl"); }},
      {"a file again", 1, [](FolderWatchTest& T) {
         fs::remove(T.Dir + "t.jnl");
         T.Make("t.jnl");
       }},
  };
  for (const auto& c : cases) {
    c.Change(*this);
    EXPECT_EQ(WatchedFileState(Dir, "t.jnl"), c.State) << c.What;
    EXPECT_EQ(WatchedFileState(Dir, "t.jnl", false), c.State) << c.What;
  }
  // Without a look, a change made after the last question waits for the next one.
  InChild([&] { fs::remove(Dir + "t.jnl"); });
  EXPECT_EQ(WatchedFileState(Dir, "t.jnl", false), 1);
  FolderChangeGeneration(Dir);
  EXPECT_EQ(WatchedFileState(Dir, "t.jnl", false), 0);
  EXPECT_EQ(WatchedFileState(Dir, "a.dat"), 1);
  SetFolderWatchEnabled(false);
  EXPECT_EQ(WatchedFileState(Dir, "a.dat"), -1);
  SetFolderWatchEnabled(true);
  EXPECT_EQ(WatchedFileState(Dir + "no/such/folder", "a.dat"), -1);
}

TEST_F(FolderWatchTest, UnknownWhereNoWatchIsHad) {
  EXPECT_EQ(FolderChangeGeneration(Dir + "no/such/folder"), -1);
  EXPECT_EQ(FolderChangeGeneration(Dir + "a.dat"), -1);  // not a folder
  SetFolderWatchEnabled(false);
  EXPECT_EQ(FolderChangeGeneration(Dir), -1);
  SetFolderWatchEnabled(true);
  EXPECT_GE(FolderChangeGeneration(Dir), 0);
  // A folder made after a first question is watched once it is there.
  EXPECT_EQ(FolderChangeGeneration(Dir + "later"), -1);
  fs::create_directories(Dir + "later");
  EXPECT_GE(FolderChangeGeneration(Dir + "later"), 0);
}

// A file's write generation moves with every write, cut or growth of the file, made through this
// handle, another handle, another name or another process, and stays while only other files are
// written or the file is only read. A handle closed and the number taken by another file's open
// is followed anew.
TEST_F(FolderWatchTest, AFilesWriteGenerationMovesWithEveryWriteAndOnlyThen) {
  fs::create_directories(Dir + "other");
  fs::create_hard_link(Dir + "a.dat", Dir + "other/a.link");
  const THandle h = FileOpen(Dir + "a.dat", fmOpenReadWrite | fmShareDenyNone);
  ASSERT_GE(h, 0);
  const auto write = [](const std::string& Path, Int64 At) {
    const THandle w = FileOpen(Path, fmOpenReadWrite | fmShareDenyNone);
    const bool ok = w >= 0 && FileWriteAt(w, "y", 1, At) == 1;
    FileClose(w);
    return ok;
  };
  const struct {
    const char* What;
    bool Changes;
    std::function<void(FolderWatchTest&)> Change;
  } cases[] = {
      {"nothing", false, [](FolderWatchTest&) {}},
      {"read", false, [&](FolderWatchTest&) {
         char c = 0;
         EXPECT_EQ(FileReadAt(h, &c, 1, 0), 1);
       }},
      {"another file written", false, [&](FolderWatchTest& T) { EXPECT_TRUE(write(T.Dir + "b.dat", 0)); }},
      {"names made and deleted beside it", false, [](FolderWatchTest& T) {
         T.Make("c.dat");
         fs::remove(T.Dir + "c.dat");
       }},
      {"written through the handle", true, [&](FolderWatchTest&) { EXPECT_EQ(FileWriteAt(h, "z", 1, 0), 1); }},
      {"written through another handle", true, [&](FolderWatchTest& T) { EXPECT_TRUE(write(T.Dir + "a.dat", 0)); }},
      {"written through a name in another folder", true,
       [&](FolderWatchTest& T) { EXPECT_TRUE(write(T.Dir + "other/a.link", 0)); }},
      {"written in another process", true, [&](FolderWatchTest& T) {
         InChild([&] {
           if (!write(T.Dir + "a.dat", 0)) _exit(1);
         });
       }},
      {"grown in another process", true, [&](FolderWatchTest& T) {
         InChild([&] {
           if (!write(T.Dir + "a.dat", 4096)) _exit(1);
         });
       }},
      {"cut", true, [&](FolderWatchTest& T) { fs::resize_file(T.Dir + "a.dat", 1); }},
  };
  Int64 gen = FileWriteGeneration(Dir, h);
  ASSERT_GE(gen, 0);
  for (const auto& c : cases) {
    c.Change(*this);
    const Int64 now = FileWriteGeneration(Dir, h);
    EXPECT_EQ(now != gen, c.Changes) << c.What;
    // Without a look: as of that question.
    EXPECT_EQ(FileWriteGeneration(Dir, h, false), now) << c.What;
    gen = now;
  }
  // Without a look, a write made after the last question waits for the next question with one.
  InChild([&] {
    if (!write(Dir + "a.dat", 0)) _exit(1);
  });
  EXPECT_EQ(FileWriteGeneration(Dir, h, false), gen);
  EXPECT_NE(FileWriteGeneration(Dir, h), gen);
  gen = FileWriteGeneration(Dir, h);
  // Another handle of the same file follows the same writes.
  const THandle h2 = FileOpen(Dir + "a.dat", fmOpenRead | fmShareDenyNone);
  ASSERT_GE(h2, 0);
  const Int64 gen2 = FileWriteGeneration(Dir, h2);
  ASSERT_GE(gen2, 0);
  EXPECT_TRUE(write(Dir + "a.dat", 0));
  EXPECT_NE(FileWriteGeneration(Dir, h2), gen2);
  EXPECT_NE(FileWriteGeneration(Dir, h), gen);
  FileClose(h2);
  gen = FileWriteGeneration(Dir, h);
  EXPECT_TRUE(write(Dir + "a.dat", 0));
  EXPECT_NE(FileWriteGeneration(Dir, h), gen);
  // The number closed and given to another file: a number never answered before, and that file's
  // writes (not the old one's) move it.
  FileClose(h);
  const THandle b = FileOpen(Dir + "b.dat", fmOpenReadWrite | fmShareDenyNone);
  ASSERT_GE(b, 0);
  const Int64 genB = FileWriteGeneration(Dir, b);
  EXPECT_GT(genB, gen);
  EXPECT_TRUE(write(Dir + "a.dat", 0));
  EXPECT_EQ(FileWriteGeneration(Dir, b), genB);
  EXPECT_TRUE(write(Dir + "b.dat", 0));
  EXPECT_NE(FileWriteGeneration(Dir, b), genB);
  // Unknown without a watch, on a folder treated as a network folder, for a handle not open.
  SetFolderWatchEnabled(false);
  EXPECT_EQ(FileWriteGeneration(Dir, b), -1);
  SetFolderWatchEnabled(true);
  FileClose(b);
  EXPECT_EQ(FileWriteGeneration(Dir, b), -1);
  fs::create_directories(Dir + "net");
  TreatAsNetworkFolder(Dir + "net");
  std::ofstream(Dir + "net/n.dat") << "x";
  const THandle n = FileOpen(Dir + "net/n.dat", fmOpenRead | fmShareDenyNone);
  ASSERT_GE(n, 0);
  EXPECT_EQ(FileWriteGeneration(Dir + "net", n), -1);
  FileClose(n);
  TreatAsNetworkFolder("");
}

}  // namespace
