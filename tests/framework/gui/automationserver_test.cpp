// A program driven from this process over its automation socket, as an end-to-end script of one of
// the system's programs would drive it.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"

namespace {

// Runs the helper program as a child process and talks to it over two channels: its output lines,
// read by Said, and the socket, used by Ask. Call Connect before the first Ask, since FConn is -1
// until then.
class TDrivenProgram {
 public:
  explicit TDrivenProgram(const std::string& Socket)
      : FSocket(Socket),
        FChild("gui_automation_helper", {"--automation", Socket, "--virtual-clock"},
               {.Input = false, .Env = {{"QT_QPA_PLATFORM", "offscreen"}}}) {}
  // Killing the child here also covers a test that stopped at a failed ASSERT before sending quit;
  // Wait then collects it.
  ~TDrivenProgram() {
    if (FConn >= 0) close(FConn);
    FChild.Kill(SIGKILL);
    FChild.Wait();
    unlink(FSocket.c_str());
  }
  // When no line arrives the result is an empty string, which fails the caller's comparison.
  std::string Said() { return FChild.ReadLine(20000).value_or(""); }
  bool Connect() {
    FConn = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The extra byte copies the terminating zero of the path.
    std::memcpy(a.sun_path, FSocket.c_str(), FSocket.size() + 1);
    return connect(FConn, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Sends one line and reads one line back, so commands and replies stay in step. A failed or
  // short write returns a text that matches no expected reply.
  std::string Ask(const std::string& Command) {
    std::string line = Command + "\n";
    if (write(FConn, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "write failed";
    return testsupport::ReadLineFrom(FConn, 20000).value_or("");
  }
  int Wait() { return FChild.Wait(); }

 private:
  std::string FSocket;
  testsupport::TChildProcess FChild;
  int FConn = -1;
};

TEST(AutomationServerTest, AnotherProcessTypesClicksAnswersTheBoxAndMovesTheClock) {
  TDrivenProgram p("/tmp/iob-auto-" + std::to_string(getpid()) + ".sock");
  // Connect tries once without retrying, so the child's ready line has to be read first.
  ASSERT_EQ(p.Said(), "ready");
  ASSERT_TRUE(p.Connect());

  EXPECT_EQ(p.Ask("find frmHello.edtName"), "ok 1");
  EXPECT_EQ(p.Ask("find frmHello.nothing"), "ok 0");
  EXPECT_EQ(p.Ask("click frmHello.edtName"), "ok");
  EXPECT_EQ(p.Ask("type Ann Lee"), "ok");
  EXPECT_EQ(p.Ask("sync"), "ok");
  EXPECT_EQ(p.Ask("text frmHello.edtName"), "ok Ann Lee");

  // The button opens a confirmation; it waits for the driver, which keeps working meanwhile.
  EXPECT_EQ(p.Ask("click frmHello.btnHello"), "ok");
  EXPECT_EQ(p.Ask("sync"), "ok");
  EXPECT_EQ(p.Ask("box"), "ok Message|Confirm|Hello Ann Lee?");
  // The box is still open, so the label is empty and the reply is just "ok" and a space.
  EXPECT_EQ(p.Ask("text frmHello.lblResult"), "ok ");
  EXPECT_EQ(p.Ask("answer 6"), "ok");
  EXPECT_EQ(p.Ask("sync"), "ok");
  EXPECT_EQ(p.Ask("text frmHello.lblResult"), "ok Greeted Ann Lee");

  // The child was started with a virtual clock, so this command moves its time and the test need
  // not sleep.
  EXPECT_EQ(p.Ask("advance 3500"), "ok");
  EXPECT_EQ(p.Ask("sync"), "ok");
  EXPECT_EQ(p.Ask("text frmHello.lblTicks"), "ok 3");
  EXPECT_EQ(p.Ask("active"), "ok frmHello");
  // A bad command gets an error reply, and the connection goes on serving the commands after it.
  EXPECT_EQ(p.Ask("nonsense"), "error unknown command: nonsense");
  EXPECT_EQ(p.Ask("click frmHello.missing"), "error not found: frmHello.missing");
  EXPECT_EQ(p.Ask("exceptions"), "ok ");

  EXPECT_EQ(p.Ask("quit"), "ok");
  EXPECT_EQ(p.Said(), "ended");
  EXPECT_EQ(p.Wait(), 0);
}

}  // namespace
