// Two people with Unix accounts of their own in one group, on one shared folder set up as the README
// asks (the folder belongs to the group and passes it on to new files): the tables made by one of
// them with the tables tool, then the board and the individual program of each started while the
// other's board runs, and after that board was killed (its lock files left behind), under the
// umasks 022 (Debian's default) and 077. Every file a program makes in the folder takes the
// tables' group and permission bits, so neither user is ever locked out.
//
// The users are plain numbers (no entry in the user database is needed), so the test runs as the
// superuser, as CI does; elsewhere it is skipped.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFolder.h"

namespace sharedfolder_process_test {
namespace {

namespace fs = std::filesystem;
using testsupport::TChildProcess;

constexpr unsigned Office = 61350;  // the office's group
struct TPerson {
  const char* Name;
  int Uid;
  const char* Login;  // a person on the demo board
};
constexpr TPerson Ann{"ann", 61351, "annp"};
constexpr TPerson Bob{"bob", 61352, "bobm"};

class SharedFolderProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser can run the programs as two users of one group";
    Dir = testsupport::MakeTestFolder("h_shared_");
    fs::permissions(Dir, fs::perms(0755));
  }
  void TearDown() override {
    if (!Dir.empty()) testsupport::RemoveTestFolder(Dir);
  }
  // The person as a user of the office's group (the group is their own too) with Umask.
  static TChildProcess::TOptions As(const TPerson& P, int Umask) {
    TChildProcess::TOptions O;
    O.Uid = P.Uid;
    O.Gid = P.Uid;
    O.Groups = {Office};
    O.Umask = Umask;
    return O;
  }
  // The person's home (their settings go there), theirs alone.
  apptest::TProgramProcess::TEnv EnvOf(const TPerson& P) {
    const std::string Home = Dir + "/" + P.Name;
    fs::create_directories(Home);
    EXPECT_EQ(chown(Home.c_str(), uid_t(P.Uid), gid_t(P.Uid)), 0);
    fs::permissions(Home, fs::perms(0700));
    return {{"HOME", Home}, {"USER", P.Name}, {"XDG_CONFIG_HOME", Home + "/.config"}};
  }
  // Starts Program as P in Folder (the programs work in the folder they start in).
  std::unique_ptr<apptest::TProgramProcess> Start(const std::string& Program, std::vector<std::string> Args,
                                                  const TPerson& P, int Umask, const std::string& Folder) {
    const fs::path Here = fs::current_path();
    fs::current_path(Folder);
    auto Started = std::make_unique<apptest::TProgramProcess>("../../" + Program, std::move(Args),
                                                              std::string(P.Name) + ".sock", EnvOf(P), As(P, Umask));
    fs::current_path(Here);
    return Started;
  }
  // Every file of the folder: the office's group, and read and write for the group.
  static void ExpectEveryFileTheGroups(const std::string& Folder, const std::string& When) {
    for (const auto& E : fs::directory_iterator(Folder)) {
      struct stat St {};
      ASSERT_EQ(lstat(E.path().c_str(), &St), 0);
      EXPECT_TRUE(S_ISREG(St.st_mode)) << E.path();
      EXPECT_EQ(St.st_gid, Office) << When << ": " << E.path();
      EXPECT_EQ(St.st_mode & 0060, 0060u) << When << ": " << E.path() << " has mode " << std::oct << (St.st_mode & 07777);
    }
  }
  // The individual program of P starts, shows P's own screen and ends when asked.
  void IndividualWorks(const TPerson& P, int Umask, const std::string& Folder) {
    auto K = Start("Kestrin32", {P.Login}, P, Umask, Folder);
    ASSERT_TRUE(K->Connect("frmMainMenu"));
    EXPECT_EQ(K->Ask("menu frmMainMenu Exit1"), "ok");
    EXPECT_EQ(K->Wait(), 0);
  }

  std::string Dir;
};

TEST_F(SharedFolderProcessTest, TwoUsersOfOneGroupTakeTurnsWithBothPrograms) {
  for (const int Umask : {022, 077}) {
    SCOPED_TRACE("umask 0" + std::to_string(Umask / 8) + std::to_string(Umask % 8));
    // The office's folder: its group's, passing the group on to new files.
    const std::string Folder = Dir + "/office" + std::to_string(Umask);
    fs::create_directories(Folder);
    ASSERT_EQ(chown(Folder.c_str(), 0, Office), 0);
    ASSERT_EQ(chmod(Folder.c_str(), 02775), 0);

    // Ann makes the tables: every user of the group may use them.
    {
      TChildProcess Tool("../../inout_make_tables", {"--demo", Folder},
                         [&] {
                           TChildProcess::TOptions O = As(Ann, Umask);
                           O.Input = false;
                           O.ErrorToOutput = true;
                           return O;
                         }());
      const std::string Out = Tool.ReadToEnd(600000);
      ASSERT_EQ(Tool.Wait(), 0) << Out;
      EXPECT_EQ(Out.find("may not use"), std::string::npos) << Out;
    }
    ExpectEveryFileTheGroups(Folder, "the tables made");

    // Ann's board runs; Bob's individual program and Bob's board start beside it.
    auto AnnsBoard = Start("Gelvorn32", {}, Ann, Umask, Folder);
    ASSERT_TRUE(AnnsBoard->Connect("frmSummary"));
    ExpectEveryFileTheGroups(Folder, "Ann's board running");
    IndividualWorks(Bob, Umask, Folder);
    {
      auto BobsBoard = Start("Gelvorn32", {}, Bob, Umask, Folder);
      ASSERT_TRUE(BobsBoard->Connect("frmSummary"));
      BobsBoard->Kill(SIGTERM);
      EXPECT_EQ(BobsBoard->Wait(), 0);
    }

    // Ann's board killed: its lock files stay, and Bob's programs start all the same.
    AnnsBoard->Kill(SIGKILL);
    AnnsBoard->Wait();
    ExpectEveryFileTheGroups(Folder, "Ann's board killed");
    {
      auto BobsBoard = Start("Gelvorn32", {}, Bob, Umask, Folder);
      ASSERT_TRUE(BobsBoard->Connect("frmSummary"));
      IndividualWorks(Bob, Umask, Folder);
      // Bob's board killed in turn: Ann starts hers and her individual program.
      BobsBoard->Kill(SIGKILL);
      BobsBoard->Wait();
    }
    auto AnnsAgain = Start("Gelvorn32", {}, Ann, Umask, Folder);
    ASSERT_TRUE(AnnsAgain->Connect("frmSummary"));
    IndividualWorks(Ann, Umask, Folder);
    AnnsAgain->Kill(SIGTERM);
    EXPECT_EQ(AnnsAgain->Wait(), 0);
  }
}

// The board's table made writable for its maker alone: another user's board opens it for reading,
// and a status change there is told as a change the user has no rights to write (naming the file),
// not as damage to repair; the board goes on and the row stays as stored.
TEST_F(SharedFolderProcessTest, ABoardTableOnlyAnotherUserMayWriteIsToldAsMissingRights) {
  const std::string Folder = Dir + "/office";
  fs::create_directories(Folder);
  ASSERT_EQ(chown(Folder.c_str(), 0, Office), 0);
  ASSERT_EQ(chmod(Folder.c_str(), 02775), 0);
  {
    TChildProcess::TOptions O = As(Ann, 022);
    O.Input = false;
    O.ErrorToOutput = true;
    TChildProcess Tool("../../inout_make_tables", {"--demo", Folder}, O);
    const std::string Out = Tool.ReadToEnd(600000);
    ASSERT_EQ(Tool.Wait(), 0) << Out;
  }
  ASSERT_EQ(chmod((Folder + "/Abrelo.dat").c_str(), 0644), 0);
  auto BobsBoard = Start("Gelvorn32", {}, Bob, 022, Folder);
  ASSERT_TRUE(BobsBoard->Connect("frmSummary"));
  EXPECT_EQ(BobsBoard->Ask("menu frmSummary ChangeStatus1|Lunch1"), "ok");
  std::vector<std::string> Boxes;
  for (;;) {
    ASSERT_EQ(BobsBoard->Ask("sync"), "ok");
    const std::string Box = BobsBoard->Ask("box");
    if (Box == "ok" || Boxes.size() > 5) break;
    Boxes.push_back(Box);
    ASSERT_EQ(BobsBoard->Ask("answer 1"), "ok");
  }
  ASSERT_EQ(Boxes.size(), 1u) << ::testing::PrintToString(Boxes);
  EXPECT_NE(Boxes[0].find("Abrelo.dat"), std::string::npos) << Boxes[0];
  EXPECT_NE(Boxes[0].find("permission"), std::string::npos) << Boxes[0];
  EXPECT_EQ(BobsBoard->Ask("exceptions"), "ok ");
  BobsBoard->Kill(SIGTERM);
  EXPECT_EQ(BobsBoard->Wait(), 0);
}

}  // namespace
}  // namespace sharedfolder_process_test
