// A folder of the running test's own: "<temporary folder><Prefix><process id>_<test name>", emptied
// before the test and removed after it, so that cases, and test programs run side by side, never see
// each other's files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "framework/os/System.h"

namespace testsupport {

// Takes Folder for a network folder while the object lives, in this process and in the processes
// it starts meanwhile (see TreatAsNetworkFolder); the setting the test run had before comes back
// after (a suite run with INOUT_NETWORK_FOLDER keeps it).
class TNetworkFolderScope {
 public:
  explicit TNetworkFolderScope(const std::string& Folder) {
    if (const char* V = std::getenv("INOUT_NETWORK_FOLDER")) FBefore = V;
    TreatAsNetworkFolder(Folder);
  }
  ~TNetworkFolderScope() { TreatAsNetworkFolder(FBefore); }
  TNetworkFolderScope(const TNetworkFolderScope&) = delete;
  TNetworkFolderScope& operator=(const TNetworkFolderScope&) = delete;

 private:
  std::string FBefore;
};

// The running test's folder for Prefix, made anew and empty. The name has no trailing separator.
inline std::string MakeTestFolder(const std::string& Prefix) {
  const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string Leaf = Prefix + std::to_string(GetCurrentProcessId()) + "_" + (Info ? Info->name() : "none");
  for (char& C : Leaf)
    if (C == '/') C = '_';  // parameterised tests and suites have a "/" in their names: one folder
  const std::string Dir = GetTempPath() + Leaf;
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  return Dir;
}

// Removes a folder made by MakeTestFolder with all it holds; a folder already gone is no error.
inline void RemoveTestFolder(const std::string& Dir) {
  std::error_code Ec;
  std::filesystem::remove_all(Dir, Ec);
}

// A fixture for tests that write files: each test gets its own folder (Dir), made empty before it
// and removed after it, also when the test fails. The folder is named after the test suite unless
// the derived fixture names a prefix. A suite without fixture code of its own names it by an alias:
// using FileBuffer = testsupport::FolderTest;
class FolderTest : public ::testing::Test {
 protected:
  explicit FolderTest(std::string APrefix = "") : Prefix(std::move(APrefix)) {}
  void SetUp() override {
    const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    Dir = MakeTestFolder(!Prefix.empty() ? Prefix : std::string(Info ? Info->test_suite_name() : "test") + "_");
  }
  void TearDown() override { RemoveTestFolder(Dir); }
  // A file in the test's folder.
  std::string File(const std::string& Leaf) const { return Dir + "/" + Leaf; }

  std::string Prefix;
  std::string Dir;
};

}  // namespace testsupport
