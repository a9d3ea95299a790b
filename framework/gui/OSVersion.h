// The operating-system version the window layer presents: an NT platform of major version 5.
#pragma once

#include "framework/rtl/Types.h"

constexpr DWORD VER_PLATFORM_WIN32s = 0, VER_PLATFORM_WIN32_WINDOWS = 1, VER_PLATFORM_WIN32_NT = 2;
constexpr Integer Win32MajorVersion = 5, Win32MinorVersion = 0, Win32BuildNumber = 2195,
                  Win32Platform = VER_PLATFORM_WIN32_NT;

struct TOSVersionInfo {
  DWORD dwOSVersionInfoSize = 148;
  DWORD dwMajorVersion = 0, dwMinorVersion = 0, dwBuildNumber = 0, dwPlatformId = 0;
  char szCSDVersion[128] = {};
};
// Fills Info with the version above (no service pack); false only for a nil Info.
bool GetVersionEx(TOSVersionInfo* Info);
