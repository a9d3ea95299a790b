// A folder of the running test's own: "<temporary folder><Prefix><process id>_<test name>", emptied
// before the test and removed after it, so that cases, and test programs run side by side, never see
// each other's files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "framework/os/System.h"

namespace testsupport {

// The running test's folder for Prefix, made anew and empty. The name has no trailing separator.
inline std::string MakeTestFolder(const std::string& Prefix) {
  const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string Name = Info ? Info->name() : "none";
  for (char& C : Name)
    if (C == '/') C = '_';  // a parameterised test's name holds "/": one folder, not two levels
  const std::string Dir = GetTempPath() + Prefix + std::to_string(GetCurrentProcessId()) + "_" + Name;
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
// and removed after it, also when the test fails. Name the prefix in the derived fixture.
class FolderTest : public ::testing::Test {
 protected:
  explicit FolderTest(std::string APrefix = "h_test_") : Prefix(std::move(APrefix)) {}
  void SetUp() override { Dir = MakeTestFolder(Prefix); }
  void TearDown() override { RemoveTestFolder(Dir); }
  // A file in the test's folder.
  std::string File(const std::string& Leaf) const { return Dir + "/" + Leaf; }

  std::string Prefix;
  std::string Dir;
};

}  // namespace testsupport
