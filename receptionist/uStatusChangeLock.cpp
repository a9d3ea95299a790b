#include "receptionist/uStatusChangeLock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
const char* const HistoryFile = "EventLog.dat";
// 1 GiB: far beyond any history table's data, and below the file layer's own marker bytes.
constexpr Int64 LockOffset = 0x40000000;
// The wait polls with pauses that start short (a change holds the lock about a millisecond) and
// double up to the longest.
constexpr Cardinal FirstPauseUs = 50;
constexpr Cardinal LongestPauseUs = 5000;
}  // namespace

TStatusChangeLock::TStatusChangeLock(Cardinal TimeoutMs) {
  FHandle = FileOpen(HistoryFile, fmOpenReadWrite | fmShareDenyNone);
  if (FHandle == INVALID_HANDLE_VALUE) return;
  const UInt64 TimeoutUs = UInt64(TimeoutMs) * 1000;
  UInt64 WaitedUs = 0;
  Cardinal PauseUs = FirstPauseUs;
  while (!(FHeld = LockFile(FHandle, LockOffset, 1)) && WaitedUs < TimeoutUs) {
    std::this_thread::sleep_for(std::chrono::microseconds(PauseUs));
    WaitedUs += PauseUs;
    PauseUs = std::min(PauseUs * 2, LongestPauseUs);
  }
}

TStatusChangeLock::~TStatusChangeLock() {
  if (FHeld) UnlockFile(FHandle, LockOffset, 1);
  if (FHandle != INVALID_HANDLE_VALUE) FileClose(FHandle);
}
