// One of the programs as a real process, driven over its automation socket: started from the build
// tree with its arguments, "--automation SOCKET" added, on the platform of the test (offscreen
// unless QT_QPA_PLATFORM names another, such as xcb under Xvfb).
//
// Each program gets a folder of its own, made afresh under /tmp with a name nobody else can have:
// its socket is made there, and so is its window registry unless the test gives it one
// (XDG_RUNTIME_DIR). Test runs side by side (other shards, other build trees, other users of the
// machine) then never meet: a name built from the test's process id is not unique once process ids
// wrap or two names run into each other ("x2" + 1234 is "x" + 21234), and a program that finds
// another one's window in a shared registry stops at its "already running" box.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "framework/gui/Graphics.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Wait.h"
#include "tests/support/XSession.h"

namespace apptest {

class TProgramProcess {
 public:
  using TEnv = std::vector<std::pair<std::string, std::string>>;
  // Program is the path from the test tools folder ("../../Kestrin32"). Socket names the socket
  // in the program's own folder. AsNobody: see TChildProcess::TOptions.
  TProgramProcess(const std::string& Program, std::vector<std::string> Args, const std::string& Socket,
                  const TEnv& Env = {}, bool AsNobody = false)
      : FFolder(MakeFolder(AsNobody ? 65534 : -1, 65534)),
        FSocket(FFolder + "/" + std::filesystem::path(Socket).filename().string()),
        FChild(Program, WithSocket(std::move(Args), FSocket), Options(Env, AsNobody, FFolder)) {}
  // The program run as the user of As (its Uid, Gid, Groups and Umask; started by the superuser).
  TProgramProcess(const std::string& Program, std::vector<std::string> Args, const std::string& Socket,
                  const TEnv& Env, const testsupport::TChildProcess::TOptions& As)
      : FFolder(MakeFolder(As.Uid, As.Gid)),
        FSocket(FFolder + "/" + std::filesystem::path(Socket).filename().string()),
        FChild(Program, WithSocket(std::move(Args), FSocket), AsUser(Options(Env, false, FFolder), As)) {}
  ~TProgramProcess() {
    if (FConn >= 0) close(FConn);
    if (FChild.Running()) {
      FChild.Kill(SIGKILL);
      FChild.Wait();
    }
    std::error_code Ec;
    if (!FFolder.empty()) std::filesystem::remove_all(FFolder, Ec);
  }
  TProgramProcess(const TProgramProcess&) = delete;
  TProgramProcess& operator=(const TProgramProcess&) = delete;

  // Connects once the program serves and its form Form exists ("": as soon as it serves; a
  // program may show a box before any form). A program started under the sanitizers on a loaded
  // machine may take many seconds. A failure says what the program was doing: the box it shows,
  // its forms, its threads.
  ::testing::AssertionResult Connect(const std::string& Form) {
    const bool Shown = testsupport::PollUntil([&] {
      if (FConn < 0) FConn = testsupport::ConnectTo(FSocket);
      return FConn >= 0 && (Form.empty() || Ask("find " + Form) == "ok 1");
    });
    if (Shown && Ask("sync") == "ok") return ::testing::AssertionSuccess();
    if (Shown) return ::testing::AssertionFailure() << "the program showed " << Form << " but did not settle\n" << State();
    return ::testing::AssertionFailure() << "the program did not show " << Form << " within "
                                         << testsupport::WaitLimit().count() / 1000 << " s\n"
                                         << State();
  }
  // What the program is doing now, for a failure's message: whether it runs, what it shows (asked
  // over the socket when it answers, and the windows on the X server) and where each of its
  // threads waits.
  std::string State() {
    std::ostringstream Out;
    const pid_t Pid = FChild.Pid();
    const std::string Proc = "/proc/" + std::to_string(Pid);
    Out << "program " << Pid << ": state " << StateOf(FirstLine(Proc + "/stat")) << " (Z: it ended)\n";
    if (FConn < 0) {
      Out << "no connection to " << FSocket << (access(FSocket.c_str(), F_OK) == 0 ? " (it exists)" : " (not made)")
          << "\n";
    } else {
      for (const char* Command : {"box", "modal", "active", "exceptions"}) {
        const std::string Answer = Ask(Command);
        Out << Command << ": " << (Answer.empty() ? "(no answer)" : Answer) << "\n";
        if (Answer.empty()) break;
      }
    }
    if (xsession::OnRealX()) {
      std::string Names;
      xsession::Run({"xdotool", "search", "--onlyvisible", "--name", ".", "getwindowname", "%@"}, &Names);
      Out << "windows on the display:\n" << Names;
    }
    if (DIR* Tasks = opendir((Proc + "/task").c_str())) {
      while (const dirent* E = readdir(Tasks)) {
        if (E->d_name[0] == '.') continue;
        const std::string Task = Proc + "/task/" + E->d_name;
        Out << "thread " << E->d_name << " " << FirstLine(Task + "/comm") << ": state "
            << StateOf(FirstLine(Task + "/stat")) << ", waits in " << FirstLine(Task + "/wchan") << "\n";
      }
      closedir(Tasks);
    }
    return Out.str();
  }
  std::string Ask(const std::string& Command) {
    const std::string Line = Command + "\n";
    // A program that ended answers "write failed"; the test goes on to say what it expected.
    if (send(FConn, Line.data(), Line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Line.size())) return "write failed";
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
  // A fresh folder for the program ("" when none could be made: the start then fails to serve).
  static std::string MakeFolder(int Uid, int Gid) {
    char Name[] = "/tmp/iob-XXXXXX";
    if (!mkdtemp(Name)) return std::string();
    // A program run as another user (nobody) makes its socket there; should that be refused,
    // Connect says that the socket was not made.
    if (Uid >= 0 && geteuid() == 0 && chown(Name, uid_t(Uid), gid_t(Gid)) != 0) std::perror(Name);
    return Name;
  }
  static testsupport::TChildProcess::TOptions AsUser(testsupport::TChildProcess::TOptions O,
                                                     const testsupport::TChildProcess::TOptions& As) {
    O.Uid = As.Uid;
    O.Gid = As.Gid;
    O.Groups = As.Groups;
    O.Umask = As.Umask;
    return O;
  }
  static testsupport::TChildProcess::TOptions Options(const TEnv& Env, bool AsNobody, const std::string& Folder) {
    testsupport::TChildProcess::TOptions O;
    O.Input = false;
    O.Env = Env;
    O.AsNobody = AsNobody;
    if (!std::getenv("QT_QPA_PLATFORM")) O.Env.push_back({"QT_QPA_PLATFORM", "offscreen"});
    bool OwnRegistry = false;
    for (const auto& [Name, Value] : Env) OwnRegistry = OwnRegistry || Name == "XDG_RUNTIME_DIR";
    if (!OwnRegistry && !Folder.empty()) O.Env.push_back({"XDG_RUNTIME_DIR", Folder});
    return O;
  }
  static std::string FirstLine(const std::string& File) {
    std::ifstream In(File);
    std::string Line;
    if (!std::getline(In, Line)) return "(gone)";
    return Line;
  }
  // The state letter of a /proc stat line (after the name in parentheses).
  static std::string StateOf(const std::string& Stat) {
    const size_t Close = Stat.rfind(')');
    return Close == std::string::npos || Close + 2 >= Stat.size() ? Stat : Stat.substr(Close + 2, 1);
  }
  std::string FFolder;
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
