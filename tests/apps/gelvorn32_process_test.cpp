// The receptionist program as a process on a demo folder: it starts, shows the board to a driver
// over its automation socket, and SIGTERM (the end of the desktop session) closes its tables and
// ends it, leaving no lock file or journal behind.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestFolder.h"

namespace {

namespace fs = std::filesystem;

// Files of the folder ending in Suffix.
int CountFiles(const std::string& Dir, const std::string& Suffix) {
  int N = 0;
  for (const auto& E : fs::directory_iterator(Dir)) {
    const std::string Name = E.path().filename().string();
    if (Name.size() > Suffix.size() && Name.compare(Name.size() - Suffix.size(), Suffix.size(), Suffix) == 0) ++N;
  }
  return N;
}

class Gelvorn32ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = testsupport::MakeTestFolder("h_gelvorn_") + "/";
    Data = Dir + "data";
    fs::create_directories(Data);
    testsupport::TChildProcess Tool("inout_make_tables", {"--demo", Data}, {.Input = false, .ErrorToOutput = true, .Env = {}});
    Tool.ReadToEnd(600000);
    ASSERT_EQ(Tool.Wait(), 0);
    Socket = Dir + "drive.sock";
  }
  void TearDown() override {
    if (Conn >= 0) close(Conn);
    fs::remove_all(Dir);
  }
  // Connects to the program's automation socket (waiting for it to appear).
  bool Connect() {
    for (int i = 0; i < 400; ++i) {
      Conn = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::memcpy(a.sun_path, Socket.c_str(), Socket.size() + 1);
      if (connect(Conn, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      close(Conn);
      Conn = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string Ask(const std::string& Command) {
    std::string Line = Command + "\n";
    if (write(Conn, Line.data(), Line.size()) != static_cast<ssize_t>(Line.size())) return "write failed";
    return testsupport::ReadLineFrom(Conn, 20000).value_or("");
  }

  std::string Dir, Data, Socket;
  int Conn = -1;
};

TEST_F(Gelvorn32ProcessTest, SigtermClosesTheTablesAndEndsTheProgram) {
  const std::string Here = fs::current_path().string();
  fs::current_path(Data);
  testsupport::TChildProcess Program("../../Gelvorn32", {"--automation", Socket},
                                     {.Input = false,
                                      .ErrorToOutput = true,
                                      .Env = {{"QT_QPA_PLATFORM", "offscreen"},
                                              {"XDG_CONFIG_HOME", Dir + "config"},
                                              {"XDG_RUNTIME_DIR", Dir}}});
  fs::current_path(Here);
  ASSERT_TRUE(Connect());
  // The board is up with the demo's people, and holds its tables open.
  std::string Shown;
  for (int i = 0; i < 200 && Shown != "ok 1"; ++i) {
    Shown = Ask("find frmSummary");
    if (Shown != "ok 1") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(Shown, "ok 1");
  EXPECT_EQ(Ask("text frmSummary"), "ok   Pellmora");
  EXPECT_EQ(Ask("sync"), "ok");
  EXPECT_GE(CountFiles(Data, ".net"), 1);

  Program.Kill(SIGTERM);
  EXPECT_EQ(Program.Wait(), 0);
  EXPECT_EQ(CountFiles(Data, ".net"), 0);
  EXPECT_EQ(CountFiles(Data, ".mov"), 0);
}

}  // namespace
