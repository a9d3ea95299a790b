// A test's forms register in a window registry of the test's own (SetInstanceNamespace, see
// framework/os/InstanceRegistry.h), never in the user's: the test ends it with
// EndTestInstanceNamespace, which removes the registry's folder with it.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "framework/os/InstanceRegistry.h"

namespace testsupport {

// Back to the user's registry; the test's registry folder is removed (the user's own is never).
inline void EndTestInstanceNamespace() {
  const std::string Folder = InstanceRegistryFolder();
  SetInstanceNamespace("");
  if (Folder == InstanceRegistryFolder()) return;
  std::error_code Ec;
  std::filesystem::remove_all(Folder, Ec);
}

}  // namespace testsupport
