// A helper program started by a multi-process test, talked to line by line over pipes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The next line (without its newline) read from Fd; nothing when TimeoutMs pass without a byte or the
// other end closes before the line is complete.
std::optional<std::string> ReadLineFrom(int Fd, int TimeoutMs);

// A connection to the local stream socket at Path (a program's automation socket); -1 while nothing
// listens there.
int ConnectTo(const std::string& Path);

// Whether the process Pid (a child of this one) ends within TimeoutMs; its exit status is left
// for the caller to reap.
bool EndsWithin(pid_t Pid, int TimeoutMs);

class TChildProcess {
 public:
  struct TOptions {
    // Whether the program's standard input is a pipe this side writes to (Send); otherwise it keeps
    // the test's own standard input.
    bool Input = true;
    // Whether the program's standard error goes to the same pipe as its standard output.
    bool ErrorToOutput = false;
    // Variables set in the program's environment.
    std::vector<std::pair<std::string, std::string>> Env;
    // Started by the superuser, the program runs as the user nobody (65534), for whom the modes of
    // files and folders count.
    bool AsNobody = false;
    // Started by the superuser, the program runs as this user (Uid, Gid and the extra Groups;
    // the numbers need no entry in the user database), when Uid is not -1: several users of one
    // group on one folder.
    int Uid = -1, Gid = -1;
    std::vector<unsigned> Groups = {};
    // The program's umask, when not -1.
    int Umask = -1;
  };

  // Starts Tool from the test tools folder with Args; its standard output is a pipe read by ReadLine.
  TChildProcess(const std::string& Tool, const std::vector<std::string>& Args);
  TChildProcess(const std::string& Tool, const std::vector<std::string>& Args, const TOptions& Options);
  // A program still running is killed (SIGKILL) and reaped.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Writes Line and a newline to the program's standard input; false when that fails.
  bool Send(const std::string& Line);
  // Ends the program's standard input (it reads end of file).
  void CloseInput();
  // The next line the program prints; nothing after TimeoutMs of silence or at its end.
  std::optional<std::string> ReadLine(int TimeoutMs);
  // Sends Line and answers the line the program prints back ("" after TimeoutMs of silence).
  std::string Ask(const std::string& Line, int TimeoutMs = 20000);
  // Everything the program prints until it closes its output (or TimeoutMs pass in silence).
  std::string ReadToEnd(int TimeoutMs);
  // Sends Signal to the program (it is still reaped by Wait or the destructor).
  void Kill(int Signal);
  // Waits for the program to end: its exit status, or -1 when a signal ended it.
  int Wait();
  // The program's process id; -1 once it was reaped.
  pid_t Pid() const { return FPid; }
  bool Running() const { return FPid > 0; }

 private:
  pid_t FPid = -1;
  int FIn = -1;   // Our end of the program's standard input.
  int FOut = -1;  // Our end of the program's standard output.
};

}  // namespace testsupport
