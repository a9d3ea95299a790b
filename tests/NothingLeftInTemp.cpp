// Every test program checks, once its tests have run, that it left nothing of its own in the
// temporary folder: no file or folder whose name holds the program's process id (the tests'
// folders, the window registry of their forms, settings written beside a folder) that was not
// there when it began. What a suite leaves there fills the disk of the machine it runs on, run
// after run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "framework/os/System.h"

namespace {

// Whether Name holds Number as a number of its own, not as a part of a longer one.
bool HoldsNumber(const std::string& Name, const std::string& Number) {
  const auto Digit = [&](size_t At) { return std::isdigit(static_cast<unsigned char>(Name[At])) != 0; };
  for (size_t At = Name.find(Number); At != std::string::npos; At = Name.find(Number, At + 1))
    if ((At == 0 || !Digit(At - 1)) && (At + Number.size() == Name.size() || !Digit(At + Number.size())))
      return true;
  return false;
}

// The names in the temporary folder that hold this process's id.
std::set<std::string> OwnNamesInTemp() {
  const std::string Pid = std::to_string(getpid());
  std::set<std::string> Names;
  std::error_code Ec;
  for (std::filesystem::directory_iterator It(GetTempPath(), Ec), End; !Ec && It != End; It.increment(Ec)) {
    const std::string Name = It->path().filename().string();
    if (HoldsNumber(Name, Pid)) Names.insert(Name);
  }
  return Names;
}

class TNothingLeftInTemp : public ::testing::Environment {
 public:
  void SetUp() override { FBefore = OwnNamesInTemp(); }
  void TearDown() override {
    for (const std::string& Name : OwnNamesInTemp())
      if (!FBefore.count(Name)) ADD_FAILURE() << "the tests left " << GetTempPath() << Name << " behind";
  }

 private:
  std::set<std::string> FBefore;
};

[[maybe_unused]] ::testing::Environment* const gNothingLeftInTemp =
    ::testing::AddGlobalTestEnvironment(new TNothingLeftInTemp);

}  // namespace
