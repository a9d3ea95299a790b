/*
 * Fills a caller's version record from fixed constants, ignoring its size field and blanking the
 * service-pack text.
 */
#include "framework/gui/OSVersion.h"

#include <cstring>

bool GetVersionEx(TOSVersionInfo* Info) {
  if (!Info) return false;
  Info->dwMajorVersion = Win32MajorVersion;
  Info->dwMinorVersion = Win32MinorVersion;
  Info->dwBuildNumber = Win32BuildNumber;
  Info->dwPlatformId = Win32Platform;
  std::memset(Info->szCSDVersion, 0, sizeof(Info->szCSDVersion));
  return true;
}
