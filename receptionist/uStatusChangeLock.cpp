#include "receptionist/uStatusChangeLock.h"

#include <algorithm>
#include <chrono>
#include <mutex>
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

// The history file's handle between two changes. Opening the file with its sharing bookkeeping
// costs about fifteen system calls, a change holds the lock about a millisecond; so the handle of
// the last change is kept and the next change takes it, once it has seen that the name in the
// current folder still leads to that file (the folder changed, or the file was replaced: the
// handle is closed and the name opened anew). A change made while another one in this process
// holds the kept handle opens one of its own, as each change did before. No lock stays on the
// kept handle, and it is closed when the program lets go of its tables.
std::mutex KeptMutex;
THandle Kept = INVALID_HANDLE_VALUE;

THandle TakeHandle() {
  THandle h = INVALID_HANDLE_VALUE;
  {
    const std::lock_guard<std::mutex> Guard(KeptMutex);
    std::swap(h, Kept);
  }
  if (h != INVALID_HANDLE_VALUE && !IsFileAtPath(h, HistoryFile)) {
    FileClose(h);
    h = INVALID_HANDLE_VALUE;
  }
  if (h == INVALID_HANDLE_VALUE) h = FileOpen(HistoryFile, fmOpenReadWrite | fmShareDenyNone);
  return h;
}

void GiveBack(THandle H) {
  {
    const std::lock_guard<std::mutex> Guard(KeptMutex);
    if (Kept == INVALID_HANDLE_VALUE) {
      Kept = H;
      return;
    }
  }
  FileClose(H);
}
}  // namespace

TStatusChangeLock::TStatusChangeLock(Cardinal TimeoutMs) {
  // The tables' locks let go of during the change stay until its end (on a network folder, for a
  // short while at most): the board row's read lock becomes its write lock in one visit.
  TVmxLockFile2::HoldReleases();
  FHandle = TakeHandle();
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
  TVmxLockFile2::EndHoldReleases();
  if (FHeld) {
    // The tables this change wrote are given up before the next program's change may start, or
    // that change would begin by waiting for this program's deferred releases.
    TVmxLockFile2::ReleaseAllPending();
    UnlockFile(FHandle, LockOffset, 1);
  }
  if (FHandle != INVALID_HANDLE_VALUE) GiveBack(FHandle);
}

void TStatusChangeLock::CloseKeptFile() {
  THandle h = INVALID_HANDLE_VALUE;
  {
    const std::lock_guard<std::mutex> Guard(KeptMutex);
    std::swap(h, Kept);
  }
  if (h != INVALID_HANDLE_VALUE) FileClose(h);
}
