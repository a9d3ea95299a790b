// Both programs started without a display (no DISPLAY, as over ssh) and no platform asked for: they
// say that no display could be opened and end with a non-zero status, instead of running unseen on
// the offscreen platform, where the first box of a new folder would wait for ever.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestFolder.h"

namespace {

namespace fs = std::filesystem;

// Takes variables out of this process's environment (so out of a child's started meanwhile) and
// puts them back.
class TUnsetForChild {
 public:
  explicit TUnsetForChild(std::vector<std::string> Names) {
    for (const std::string& N : Names) {
      const char* V = std::getenv(N.c_str());
      FSaved.push_back({N, V ? std::optional<std::string>(V) : std::nullopt});
      unsetenv(N.c_str());
    }
  }
  ~TUnsetForChild() { Restore(); }
  void Restore() {
    for (const auto& [N, V] : FSaved)
      if (V) setenv(N.c_str(), V->c_str(), 1);
    FSaved.clear();
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

TEST(NoDisplayTest, TheProgramsRefuseToRunUnseen) {
  const std::string Dir = testsupport::MakeTestFolder("h_nodisplay_");
  const fs::path Old = fs::current_path();
  // A new folder: without the refusal the first thing either program does there is a box.
  fs::current_path(Dir);
  fs::create_directories(Dir + "/run");
  fs::permissions(Dir + "/run", fs::perms::owner_all);
  for (const char* Program : {"Kestrin32", "Gelvorn32"}) {
    SCOPED_TRACE(Program);
    TUnsetForChild NoDisplay({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    testsupport::TChildProcess P(std::string("../../") + Program, {"APEEL"},
                                 {.Input = false,
                                  .ErrorToOutput = true,
                                  .Env = {{"XDG_CONFIG_HOME", Dir + "/config"}, {"XDG_RUNTIME_DIR", Dir + "/run"}}});
    NoDisplay.Restore();
    const bool Ended = testsupport::EndsWithin(P.Pid(), 20000);
    EXPECT_TRUE(Ended) << "still running 20 seconds later";
    if (!Ended) P.Kill(SIGKILL);
    const std::string Said = P.ReadToEnd(2000);
    EXPECT_NE(P.Wait(), 0);
    EXPECT_NE(Said.find(std::string(Program) + ": no display could be opened"), std::string::npos) << Said;
  }
  fs::current_path(Old);
  fs::remove_all(Dir);
}

}  // namespace
