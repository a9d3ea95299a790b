#include "receptionist/uStatusChangeLock.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/storage/VmxNet.h"
#include "framework/os/System.h"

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
//
// On a network folder the look at the name is a round trip to the file server at every change.
// There the kept handle is trusted while the current folder is the one it was opened in: the
// tables this program keeps open there are not looked at for replaced files either (the engine
// writes the history through handles of its own, opened with the tables), so a history file
// replaced by hand meanwhile would be missed by the engine's writes just the same; a change of
// folder (which is how the programs move to another folder or server) still opens the name anew.
std::mutex KeptMutex;
THandle Kept = INVALID_HANDLE_VALUE;
std::string KeptFolder;  // the current folder when Kept was opened

// Now: the current folder, in which the handle answered leads to the history file.
THandle TakeHandle(std::string& Now) {
  THandle h = INVALID_HANDLE_VALUE;
  std::string Folder;
  {
    const std::lock_guard<std::mutex> Guard(KeptMutex);
    std::swap(h, Kept);
    std::swap(Folder, KeptFolder);
  }
  Now = GetCurrentDir();
  if (h != INVALID_HANDLE_VALUE) {
    const bool Trusted = !Now.empty() && Folder == Now && IsNetworkPath(Now);
    if (Folder != Now || (!Trusted && !IsFileAtPath(h, HistoryFile))) {
      FileClose(h);
      h = INVALID_HANDLE_VALUE;
    }
  }
  if (h == INVALID_HANDLE_VALUE) h = FileOpen(HistoryFile, fmOpenReadWrite | fmShareDenyNone);
  return h;
}
// Folder: the current folder when H was opened (taken from TakeHandle's caller).
void GiveBack(THandle H, const std::string& Folder) {
  {
    const std::lock_guard<std::mutex> Guard(KeptMutex);
    if (Kept == INVALID_HANDLE_VALUE) {
      Kept = H;
      KeptFolder = Folder;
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
  FHandle = TakeHandle(FFolder);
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
  if (FHandle != INVALID_HANDLE_VALUE) GiveBack(FHandle, FFolder);
}

void TStatusChangeLock::CloseKeptFile() {
  THandle h = INVALID_HANDLE_VALUE;
  {
    const std::lock_guard<std::mutex> Guard(KeptMutex);
    std::swap(h, Kept);
    KeptFolder.clear();
  }
  if (h != INVALID_HANDLE_VALUE) FileClose(h);
}
