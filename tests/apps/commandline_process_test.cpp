// The programs' command-line manners, as a person meets them in a terminal: --help, -h and
// --version answered on standard output with status 0 and no window (so also where no display
// is), an unknown option refused with one line on standard error and status 2, and a display that
// does not answer (a DISPLAY left over from a session that ended) told in one line, status 1,
// instead of the window system's abort.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestFolder.h"

extern char** environ;

namespace commandline_process_test {
namespace {

namespace fs = std::filesystem;

struct TRun {
  int Status = -2;
  std::string Out, Err;
};

std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

size_t Lines(const std::string& Text) { return static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n')); }

// Runs the program (a name beside the test tools folder's build tree) in Dir with Args and the
// environment of the test minus the display and platform variables, plus Env; its standard
// output and error go to files of their own.
TRun RunProgram(const std::string& Dir, const std::string& Program, const std::vector<std::string>& Args,
         const std::vector<std::string>& Env = {}) {
  const std::string Exe = std::string(TEST_TOOLS_DIR) + "/../../" + Program;
  std::vector<std::string> Texts{Program};
  Texts.insert(Texts.end(), Args.begin(), Args.end());
  std::vector<char*> Argv;
  for (std::string& T : Texts) Argv.push_back(T.data());
  Argv.push_back(nullptr);
  std::vector<std::string> EnvTexts;
  for (char** E = environ; *E; ++E) {
    const std::string V = *E;
    if (V.rfind("DISPLAY=", 0) == 0 || V.rfind("WAYLAND_DISPLAY=", 0) == 0 || V.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
        V.rfind("XDG_RUNTIME_DIR=", 0) == 0 || V.rfind("XDG_CONFIG_HOME=", 0) == 0)
      continue;
    EnvTexts.push_back(V);
  }
  EnvTexts.push_back("XDG_RUNTIME_DIR=" + Dir + "/run");
  EnvTexts.push_back("XDG_CONFIG_HOME=" + Dir + "/config");
  EnvTexts.insert(EnvTexts.end(), Env.begin(), Env.end());
  std::vector<char*> Envp;
  for (std::string& E : EnvTexts) Envp.push_back(E.data());
  Envp.push_back(nullptr);
  const std::string OutFile = Dir + "/out", ErrFile = Dir + "/err";
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&Actions, 2, ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t Pid = -1;
  TRun R;
  const int Spawned = posix_spawn(&Pid, Exe.c_str(), &Actions, nullptr, Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  if (Spawned != 0) {
    ADD_FAILURE() << "could not start " << Exe;
    return R;
  }
  // A window, where none may open, would keep the program up: it is ended then.
  const bool Ended = testsupport::EndsWithin(Pid, 60000);
  EXPECT_TRUE(Ended) << Program << " still ran a minute later";
  if (!Ended) kill(Pid, SIGKILL);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  R.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  R.Out = ReadFile(OutFile);
  R.Err = ReadFile(ErrFile);
  return R;
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = testsupport::MakeTestFolder("h_cmdline_");
    fs::create_directories(Dir + "/run");
    fs::permissions(Dir + "/run", fs::perms::owner_all);
  }
  void TearDown() override { testsupport::RemoveTestFolder(Dir); }
  std::string Dir;
};

const char* const Programs[] = {"Gelvorn32", "Kestrin32", "inout_make_tables"};

// Without any display: an answer that opened a window would say that no display could be opened.
TEST_F(CommandLineTest, HelpAndVersionAnswerOnStandardOutputWithoutAWindow) {
  for (const char* Program : Programs) {
    for (const char* Option : {"--help", "-h", "--version"}) {
      SCOPED_TRACE(std::string(Program) + " " + Option);
      const TRun R = RunProgram(Dir, Program, {Option});
      EXPECT_EQ(R.Status, 0) << R.Out << R.Err;
      EXPECT_EQ(R.Err, "");
      if (std::string(Option) == "--version") {
        EXPECT_EQ(R.Out, std::string(Program) + " 12\n");
      } else {
        EXPECT_EQ(R.Out.rfind(std::string("Usage: ") + Program, 0) == 0 ||
                      R.Out.rfind(std::string("usage: ") + Program, 0) == 0,
                  true)
            << R.Out;
        EXPECT_GT(Lines(R.Out), 3u) << R.Out;
      }
    }
  }
  // The programs' help names the folder option and the window system's; the individual program's
  // its login.
  EXPECT_NE(RunProgram(Dir, "Gelvorn32", {"--help"}).Out.find("--folder=FOLDER"), std::string::npos);
  EXPECT_NE(RunProgram(Dir, "Kestrin32", {"--help"}).Out.find("[OPTION...] [LOGIN]"), std::string::npos);
  EXPECT_NE(RunProgram(Dir, "Kestrin32", {"--help"}).Out.find("-platform"), std::string::npos);
}

// An option nobody knows, wherever it stands (before or after a login, beside the window
// system's options), is refused before anything else, also a program option without its value.
TEST_F(CommandLineTest, AnUnknownOptionIsRefusedWithOneLineOnStandardError) {
  struct {
    const char* Program;
    std::vector<std::string> Args;
    const char* Said;
  } Cases[] = {
      {"Gelvorn32", {"--bogus"}, "Gelvorn32: unknown option '--bogus'"},
      {"Gelvorn32", {"-platform", "offscreen", "-x"}, "Gelvorn32: unknown option '-x'"},
      {"Kestrin32", {"--bogus"}, "Kestrin32: unknown option '--bogus'"},
      {"Kestrin32", {"ANNP", "--helpme"}, "Kestrin32: unknown option '--helpme'"},
      {"Kestrin32", {"--folder"}, "Kestrin32: the option --folder needs a value"},
      {"inout_make_tables", {"--bogus", "folder"}, "usage: inout_make_tables"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Program) + " " + C.Args.back());
    const TRun R = RunProgram(Dir, C.Program, C.Args);
    EXPECT_EQ(R.Status, 2) << R.Out << R.Err;
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err.rfind(C.Said, 0), 0u) << R.Err;
    if (std::string(C.Program) != "inout_make_tables") {
      EXPECT_EQ(Lines(R.Err), 1u) << R.Err;
    }
  }
  EXPECT_FALSE(fs::exists(Dir + "/folder"));
}

// A DISPLAY that names no running X server (as after the session that set it ended): one line
// that names the display, status 1, as for no DISPLAY at all; and an X display named with the
// window system's own -display option is tried the same way.
TEST_F(CommandLineTest, ADisplayThatDoesNotAnswerIsToldInOneLine) {
  int Number = 987;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(Number))) ++Number;
  const std::string Stale = ":" + std::to_string(Number);
  for (const char* Program : {"Gelvorn32", "Kestrin32"}) {
    for (const bool ByOption : {false, true}) {
      SCOPED_TRACE(std::string(Program) + (ByOption ? " -display" : " DISPLAY"));
      const TRun R = ByOption ? RunProgram(Dir, Program, {"-display", Stale, "ANNP"}, {"DISPLAY=:0"})
                              : RunProgram(Dir, Program, {"ANNP"}, {"DISPLAY=" + Stale});
      EXPECT_EQ(R.Status, 1) << R.Out << R.Err;
      EXPECT_EQ(R.Err.rfind(std::string(Program) + ": the display " + Stale + " cannot be reached", 0), 0u) << R.Err;
      EXPECT_EQ(Lines(R.Err), 1u) << R.Err;
      EXPECT_EQ(R.Out, "");
    }
  }
}

}  // namespace
}  // namespace commandline_process_test
