// A folder of the running test's own: "<temporary folder><Prefix><process id>_<test name>", emptied
// before the test and removed after it, so that cases, and test programs run side by side, never see
// each other's files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "framework/os/System.h"

namespace testsupport {

// The running test's folder for Prefix, made anew and empty. The name has no trailing separator.
inline std::string MakeTestFolder(const std::string& Prefix) {
  const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string Dir =
      GetTempPath() + Prefix + std::to_string(GetCurrentProcessId()) + "_" + (Info ? Info->name() : "none");
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  return Dir;
}

// Removes a folder made by MakeTestFolder with all it holds; a folder already gone is no error.
inline void RemoveTestFolder(const std::string& Dir) {
  std::error_code Ec;
  std::filesystem::remove_all(Dir, Ec);
}

}  // namespace testsupport
