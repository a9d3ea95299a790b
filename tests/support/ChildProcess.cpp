/*
 * Starts helper programs for tests and talks to them over pipes. The constructor makes the pipes
 * and forks; the child sets up its descriptors, environment and user before execv, while this side
 * keeps its ends in FIn and FOut. Send writes to FIn, and the reading methods poll FOut before
 * each read. FPid marks a child not yet reaped: Wait resets it to -1, after which Kill, another
 * Wait and the destructor leave that process id alone.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "tests/support/Wait.h"

namespace testsupport {

namespace {

// Test programs get the tools folder from the build; helper tools that link this file do not need it.
#ifdef TEST_TOOLS_DIR
const char* const ToolsDir = TEST_TOOLS_DIR "/";
#else
const char* const ToolsDir = "";
#endif

void CloseFd(int& Fd) {
  if (Fd >= 0) close(Fd);
  Fd = -1;
}

}  // namespace

// Reads one byte at a time, since bytes taken past the newline would be lost to the next call. The
// timeout starts again with each byte, so a slow line may take longer in total.
std::optional<std::string> ReadLineFrom(int Fd, int TimeoutMs) {
  std::string line;
  char c;
  while (true) {
    struct pollfd p{Fd, POLLIN, 0};
    const int ready = poll(&p, 1, TimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = read(Fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

int ConnectTo(const std::string& Path) {
  sockaddr_un A{};
  // The path needs room for its ending NUL: with a 108-byte sun_path, 107 characters are the most
  // accepted.
  if (Path.size() >= sizeof A.sun_path) return -1;
  A.sun_family = AF_UNIX;
  std::memcpy(A.sun_path, Path.c_str(), Path.size() + 1);
  int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd >= 0 && connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) CloseFd(Fd);
  return Fd;
}

TChildProcess::TChildProcess(const std::string& Tool, const std::vector<std::string>& Args)
    : TChildProcess(Tool, Args, TOptions{}) {}

TChildProcess::TChildProcess(const std::string& Tool, const std::vector<std::string>& Args,
                             const TOptions& Options) {
  // Close-on-exec keeps one program's pipe ends out of programs started after it, so each sees the end
  // of its input when this side closes it.
  int toChild[2] = {-1, -1}, fromChild[2];
  if ((Options.Input && pipe2(toChild, O_CLOEXEC) != 0) || pipe2(fromChild, O_CLOEXEC) != 0) std::abort();
  const std::string exe = ToolsDir + Tool;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(Tool.c_str()));
  for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  FPid = fork();
  if (FPid < 0) std::abort();
  if (FPid == 0) {
    // Copies made by dup2 do not inherit close-on-exec, so they survive execv while the original
    // pipe ends close.
    if (Options.Input) dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    if (Options.ErrorToOutput) dup2(fromChild[1], 2);
    for (const auto& [name, value] : Options.Env) setenv(name.c_str(), value.c_str(), 1);
    // Groups and gid change before the uid, because after setuid the process has lost the right to
    // change them. Without superuser rights this step is skipped, whereas a Uid makes the child
    // exit with 126.
    if (Options.AsNobody && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    if (Options.Umask >= 0) umask(static_cast<mode_t>(Options.Umask));
    if (Options.Uid >= 0) {
      std::vector<gid_t> groups(Options.Groups.begin(), Options.Groups.end());
      if (geteuid() != 0 || setgroups(groups.size(), groups.data()) != 0 ||
          setresgid(gid_t(Options.Gid), gid_t(Options.Gid), gid_t(Options.Gid)) != 0 ||
          setresuid(uid_t(Options.Uid), uid_t(Options.Uid), uid_t(Options.Uid)) != 0)
        _exit(126);
    }
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from
    // the test.
    _exit(127);
  }
  if (Options.Input) {
    close(toChild[0]);
    FIn = toChild[1];
  }
  // If this side kept the write end, FOut would never reach end of file.
  close(fromChild[1]);
  FOut = fromChild[0];
}

TChildProcess::~TChildProcess() {
  CloseInput();
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  CloseFd(FOut);
}

bool TChildProcess::Send(const std::string& Line) {
  if (FIn < 0) return false;
  const std::string text = Line + "\n";
  return write(FIn, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void TChildProcess::CloseInput() { CloseFd(FIn); }

std::optional<std::string> TChildProcess::ReadLine(int TimeoutMs) { return ReadLineFrom(FOut, TimeoutMs); }

std::string TChildProcess::Ask(const std::string& Line, int TimeoutMs) {
  Send(Line);
  return ReadLine(TimeoutMs).value_or("");
}

// On a timeout the text gathered so far is answered, just as at a normal end.
std::string TChildProcess::ReadToEnd(int TimeoutMs) {
  std::string text;
  char buffer[4096];
  while (true) {
    struct pollfd p{FOut, POLLIN, 0};
    const int ready = poll(&p, 1, TimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return text;
    const ssize_t n = read(FOut, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

void TChildProcess::Kill(int Signal) {
  if (FPid > 0) kill(FPid, Signal);
}

int TChildProcess::Wait() {
  if (FPid <= 0) return -1;
  int status = 0;
  while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
  }
  FPid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool EndsWithin(pid_t Pid, int TimeoutMs) {
  return PollUntil([Pid] {
    siginfo_t Info{};
    // With WNOHANG, waitid also returns 0 for a child still running but leaves si_pid 0, so the
    // pid tells the two apart.
    return waitid(P_PID, static_cast<id_t>(Pid), &Info, WEXITED | WNOHANG | WNOWAIT) == 0 && Info.si_pid == Pid;
  }, std::chrono::milliseconds(TimeoutMs));
}

}  // namespace testsupport
