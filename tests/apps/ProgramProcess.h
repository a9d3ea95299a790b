// One of the programs as a real process, driven over its automation socket: started from the build
// tree with its arguments, "--automation SOCKET" added, on the platform of the test (offscreen
// unless QT_QPA_PLATFORM names another, such as xcb under Xvfb).
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "framework/gui/Graphics.h"
#include "tests/support/ChildProcess.h"

namespace apptest {

class TProgramProcess {
 public:
  using TEnv = std::vector<std::pair<std::string, std::string>>;
  // Program is the path from the test tools folder ("../../Kestrin32").
  // AsNobody: see TChildProcess::TOptions.
  TProgramProcess(const std::string& Program, std::vector<std::string> Args, const std::string& Socket,
                  const TEnv& Env = {}, bool AsNobody = false)
      : FSocket(Socket), FChild(Program, WithSocket(std::move(Args), Socket), Options(Env, AsNobody)) {}
  ~TProgramProcess() {
    if (FConn >= 0) close(FConn);
    if (FChild.Running()) {
      FChild.Kill(SIGKILL);
      FChild.Wait();
    }
    unlink(FSocket.c_str());
  }
  TProgramProcess(const TProgramProcess&) = delete;
  TProgramProcess& operator=(const TProgramProcess&) = delete;

  // Connects once the program serves and its form Form exists (a program started under the
  // sanitizers on a loaded machine may take many seconds).
  bool Connect(const std::string& Form) {
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < End) {
      if (FConn < 0) {
        FConn = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un A{};
        A.sun_family = AF_UNIX;
        std::memcpy(A.sun_path, FSocket.c_str(), FSocket.size() + 1);
        if (connect(FConn, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
          close(FConn);
          FConn = -1;
        }
      }
      if (FConn >= 0 && Ask("find " + Form) == "ok 1") return Ask("sync") == "ok";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string Ask(const std::string& Command) {
    const std::string Line = Command + "\n";
    if (write(FConn, Line.data(), Line.size()) != static_cast<ssize_t>(Line.size())) return "write failed";
    return testsupport::ReadLineFrom(FConn, 30000).value_or("");
  }
  // Runs a command and waits until it has run.
  void Do(const std::string& Command) {
    ASSERT_EQ(Ask(Command), "ok") << Command;
    ASSERT_EQ(Ask("sync"), "ok") << Command;
  }
  int Wait() { return FChild.Wait(); }
  bool Running() const { return FChild.Running(); }
  void Kill(int Signal) { FChild.Kill(Signal); }
  pid_t Pid() const { return FChild.Pid(); }

 private:
  static std::vector<std::string> WithSocket(std::vector<std::string> Args, const std::string& Socket) {
    Args.push_back("--automation");
    Args.push_back(Socket);
    return Args;
  }
  static testsupport::TChildProcess::TOptions Options(const TEnv& Env, bool AsNobody) {
    testsupport::TChildProcess::TOptions O;
    O.Input = false;
    O.Env = Env;
    O.AsNobody = AsNobody;
    if (!std::getenv("QT_QPA_PLATFORM")) O.Env.push_back({"QT_QPA_PLATFORM", "offscreen"});
    return O;
  }
  std::string FSocket;
  testsupport::TChildProcess FChild;
  int FConn = -1;
};

// Pixels of a colour (0x00BBGGRR) in a PNG a program grabbed.
inline int CountColour(const std::string& File, COLORREF Colour) {
  QImage Image(QString::fromStdString(File));
  int N = 0;
  const QRgb Want = qRgb(GetRValue(Colour), GetGValue(Colour), GetBValue(Colour));
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X)
      if ((Image.pixel(X, Y) & 0xFFFFFF) == (Want & 0xFFFFFF)) ++N;
  return N;
}

}  // namespace apptest
