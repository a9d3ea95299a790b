#include "receptionist/uStatusChangeLock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/storage/VmxNet.h"

namespace {
const char* const HistoryFile = "EventLog.dat";
// 1 GiB: far beyond any history table's data, and below the file layer's own marker bytes.
constexpr Int64 LockOffset = 0x40000000;
// The wait polls with pauses that start short (a change holds the lock about a millisecond) and
// double up to the longest. Several programs waiting at once wake once per pause each: with
// shorter pauses their wake-ups take the processor from the program that holds the lock.
constexpr Cardinal FirstPauseUs = 50;
constexpr Cardinal LongestPauseUs = 5000;
}  // namespace

TStatusChangeLock::TStatusChangeLock(Cardinal TimeoutMs) {
  FHandle = FileOpen(HistoryFile, fmOpenReadWrite | fmShareDenyNone);
  if (FHandle == INVALID_HANDLE_VALUE) return;
  const UInt64 TimeoutUs = UInt64(TimeoutMs) * 1000;
  UInt64 WaitedUs = 0;
  Cardinal PauseUs = FirstPauseUs;
  FHeld = LockFile(FHandle, LockOffset, 1);
  // The table locks this program still keeps only because their release is deferred (the board
  // row's lookup before the change) would make the program that holds the lock wait for them.
  if (!FHeld) TVmxLockFile2::ReleaseAllPending();
  while (!FHeld && WaitedUs < TimeoutUs) {
    std::this_thread::sleep_for(std::chrono::microseconds(PauseUs));
    WaitedUs += PauseUs;
    PauseUs = std::min(PauseUs * 2, LongestPauseUs);
    FHeld = LockFile(FHandle, LockOffset, 1);
  }
}

TStatusChangeLock::~TStatusChangeLock() {
  if (FHeld) {
    // The tables this change wrote are given up before the next program's change may start, or
    // that change would begin by waiting for this program's deferred releases.
    TVmxLockFile2::ReleaseAllPending();
    UnlockFile(FHandle, LockOffset, 1);
  }
  if (FHandle != INVALID_HANDLE_VALUE) FileClose(FHandle);
}
