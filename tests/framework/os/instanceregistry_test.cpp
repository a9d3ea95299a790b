#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/os/InstanceRegistry.h"
#include "framework/os/System.h"

namespace {

class InstanceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    SetInstanceNamespace("IOBRegTest-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    Folder = InstanceRegistryFolder();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
    SetInstanceNamespace("");
  }
  void WriteFile(const std::string& Name, const std::string& Data) {
    std::filesystem::create_directories(Folder);
    std::filesystem::permissions(Folder, std::filesystem::perms::owner_all);  // the user's alone
    std::ofstream(Folder + Name, std::ios::binary) << Data;
  }
  size_t FileCount() {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(Folder)) n += e.is_regular_file();
    return n;
  }
  std::string Folder;
};

TEST_F(InstanceRegistryTest, EntriesKeepEveryByteOfTheCaptionAndFollowReRegistration) {
  TInstanceEntry e;
  e.ClassName = "TfrmLogForm";
  e.Caption = "  Pellmora\n7:x\xE9";  // blanks, a line break, a colon and a high byte all count
  e.ProcessId = GetCurrentProcessId();
  e.Endpoint = Folder + "a.sock";
  TInstanceRegistration reg;
  ASSERT_TRUE(reg.Register(e));

  TInstanceEntry found;
  ASSERT_TRUE(FindInstance("TFRMLOGFORM", e.Caption, found));
  EXPECT_EQ(found.ClassName, "TfrmLogForm");
  EXPECT_EQ(found.Caption, e.Caption);
  EXPECT_EQ(found.ProcessId, e.ProcessId);
  EXPECT_EQ(found.Endpoint, e.Endpoint);
  EXPECT_FALSE(FindInstance("TfrmLogForm", "Pellmora", found));
  EXPECT_TRUE(FindInstance("", "", found));

  e.Caption = "  Summary";
  ASSERT_TRUE(reg.Register(e));
  EXPECT_EQ(ListInstances().size(), 1u);
  EXPECT_TRUE(FindInstance("TfrmLogForm", "  Summary", found));
  reg.Unregister();
  EXPECT_TRUE(ListInstances().empty());
  EXPECT_EQ(FileCount(), 0u);
}

// Another user makes the registry's folder first (without XDG_RUNTIME_DIR it lies in the temporary
// folder, which every user may write) and puts an entry there that a live process holds: it passes
// for no copy of the program, and no registration is made there, so nothing in it can stop a
// program from starting or stand for it.
TEST_F(InstanceRegistryTest, AFolderAnotherUserMadeFirstIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "a folder of another user is made only as the superuser";
  WriteFile("planted.win", "INOUTWIN1\n11:TfrmSummary\n9:  Summary\n5:99999\n0:\n");
  ASSERT_EQ(chown(Folder.c_str(), 61351, 61351), 0);
  ASSERT_EQ(chmod(Folder.c_str(), 0777), 0);
  const int Held = open((Folder + "planted.win").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(Held, 0);
  struct flock Lock {};
  Lock.l_type = F_WRLCK;
  Lock.l_whence = SEEK_SET;
  Lock.l_len = 1;
  ASSERT_EQ(fcntl(Held, F_OFD_SETLK, &Lock), 0);
  TInstanceEntry Found;
  EXPECT_FALSE(FindInstance("TfrmSummary", "  Summary", Found));
  TInstanceRegistration Reg;
  EXPECT_FALSE(Reg.Register(TInstanceEntry{"TfrmSummary", "  Summary", 1, ""}));
  close(Held);
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(InstanceRegistryTest, UnheldAndDamagedEntriesAreIgnoredAndOnlyUnheldOnesRemoved) {
  TInstanceEntry live{"TfrmSummary", "  Summary", 1, ""};
  TInstanceRegistration reg;
  ASSERT_TRUE(reg.Register(live));

  // A well-formed entry nobody holds: its process is gone.
  WriteFile("dead.win", "INOUTWIN1\n11:TfrmSummary\n9:  Summary\n5:99999\n0:\n");
  // Damaged entries: truncated, a length past the end, a wrong header.
  WriteFile("cut.win", "INOUTWIN1\n11:TfrmSumm");
  WriteFile("long.win", "INOUTWIN1\n999999:x\n");
  WriteFile("other.win", "something else");
  // A damaged entry that a live process holds stays (it may be half-way through something).
  WriteFile("held.win", "INOUTWIN1\n3:abc");
  int fd = open((Folder + "held.win").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  // Left-overs of a crash between creating and renaming: only old ones go.
  WriteFile(".tmp-old", "x");
  struct utimbuf old {time(nullptr) - 3600, time(nullptr) - 3600};
  utime((Folder + ".tmp-old").c_str(), &old);
  WriteFile(".tmp-new", "x");

  std::vector<TInstanceEntry> all = ListInstances();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].ProcessId, 1u);
  EXPECT_FALSE(std::filesystem::exists(Folder + "dead.win"));
  EXPECT_FALSE(std::filesystem::exists(Folder + "cut.win"));
  EXPECT_FALSE(std::filesystem::exists(Folder + ".tmp-old"));
  EXPECT_TRUE(std::filesystem::exists(Folder + "held.win"));
  EXPECT_TRUE(std::filesystem::exists(Folder + ".tmp-new"));
  close(fd);
}

TEST_F(InstanceRegistryTest, EndpointsCarryRequestsBetweenProcesses) {
  TInstanceEndpoint ep;
  ASSERT_TRUE(ep.Open());
  std::string request;
  EXPECT_FALSE(ep.ReadRequest(request));  // nothing pending

  pid_t child = fork();
  if (child == 0) _exit(SendInstanceRequest(ep.Path(), std::string("RAISE\n\0x", 8)) ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(ep.ReadRequest(request));
  EXPECT_EQ(request, std::string("RAISE\n\0x", 8));

  EXPECT_FALSE(SendInstanceRequest(ep.Path(), std::string(5000, 'x')));
  std::string path = ep.Path();
  ep.Close();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(SendInstanceRequest(path, "RAISE\n"));
}

}  // namespace
