// "Another program" for the benchmarks that measure what one program's change costs another: this
// benchmark program started again as a second process with "--other <folder> <in fd> <out fd>",
// whose own main carries out one step for each byte it reads and answers with one byte.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace benchsupport {

class TOtherProgram {
 public:
  explicit TOtherProgram(const std::string& Dir) {
    int ToChild[2], FromChild[2];
    if (pipe(ToChild) != 0 || pipe(FromChild) != 0) std::abort();
    const std::string Self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> Args = {Self, "--other", Dir, std::to_string(ToChild[0]), std::to_string(FromChild[1])};
    std::vector<char*> Argv;
    for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    Pid = fork();
    if (Pid == 0) {
      close(ToChild[1]);
      close(FromChild[0]);
      execv(Self.c_str(), Argv.data());
      _exit(127);
    }
    close(ToChild[0]);
    close(FromChild[1]);
    To = ToChild[1];
    From = FromChild[0];
  }
  ~TOtherProgram() {
    close(To);
    close(From);
    waitpid(Pid, nullptr, 0);
  }
  TOtherProgram(const TOtherProgram&) = delete;
  TOtherProgram& operator=(const TOtherProgram&) = delete;
  // Has the other program carry out step C and waits for it to finish.
  void Do(char C) {
    char A = 0;
    if (write(To, &C, 1) != 1 || read(From, &A, 1) != 1) std::abort();
  }

 private:
  pid_t Pid = -1;
  int To = -1, From = -1;
};

}  // namespace benchsupport
