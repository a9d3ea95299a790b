#include "office/uStatusChangeLock.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/dataset/VmxDataSet.h"
#include "engine/storage/VmxNet.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxRelationList.h"
#include "engine/storage/qzFileSystem.h"
#include "engine/storage/qzUtils.h"
#include "framework/os/FileLockWait.h"
#include "framework/os/System.h"
#include "framework/rtl/SysUtils.h"

namespace {
const char* const HistoryFile = "EventLog.dat";
// 1 GiB: far beyond any history table's data, and below the file layer's own marker bytes.
constexpr Int64 LockOffset = 0x40000000;
// On a local folder the wait sleeps in the kernel until the lock is free (or the time limit), so
// the lock goes to a waiting program as soon as the holder lets go of it. On a network folder the
// wait polls with pauses that start short (a change holds the lock about a millisecond) and double
// up to the longest. Several programs waiting at once wake once per pause each: with shorter
// pauses their wake-ups take the processor from the program that holds the lock.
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

// Now: the current folder, in which the handle answered leads to the history file. With OpenNew
// false, INVALID_HANDLE_VALUE when no kept handle serves (the caller has another way).
THandle TakeHandle(std::string& Now, bool OpenNew = true) {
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
  if (h == INVALID_HANDLE_VALUE && OpenNew) h = FileOpen(HistoryFile, fmOpenReadWrite | fmShareDenyNone);
  return h;
}
// The history table's own open of the history file, when History is open on the file of folder Now
// (the same file the name leads to as far as the engine knows: the table's files are looked at for
// replacement as its own locks ask). When no kept handle waits, a change takes a second handle on
// that open instead of opening the file again: its lock byte is locked on that open, which other
// programs meet as they meet any other; and closing the second handle leaves the table's open as it
// was. The tables' handles that lend their open to a change in progress are in Lent: two changes of
// this process on one open would not keep each other out (a lock belongs to the open), so a
// second change on the same table opens the file of its own, as it would without the table.
std::vector<THandle> Lent;  // under KeptMutex

void GiveBackLoan(THandle From) {
  const std::lock_guard<std::mutex> Guard(KeptMutex);
  const auto It = std::find(Lent.begin(), Lent.end(), From);
  if (It != Lent.end()) Lent.erase(It);
}

THandle TableHandle(TVmxTable* History, const std::string& Now) {
  if (History == nullptr || !History->Active() || Now.empty()) return INVALID_HANDLE_VALUE;
  const TVmxRelation* R = RelationList->GetRelation(History->Relation());
  if (R == nullptr || !R->IsOpen()) return INVALID_HANDLE_VALUE;
  const TqzFileSystemStream* Stream = R->DataFile->Stream();
  if (Stream == nullptr || Stream->Handle() <= 0) return INVALID_HANDLE_VALUE;
  // A table inside a compound file has no handle of the system's.
  auto* Os = dynamic_cast<TqzOSFileSystem*>(Stream->FileSystem());
  if (Os == nullptr) return INVALID_HANDLE_VALUE;
  std::string Base, Full;
  Os->GetBaseDir(Base);
  ExpandRelativePath(Base, Stream->FileName(), Full);
  std::string Folder = Now;
  while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  if (!IsAbsolutePath(Full)) Full = Folder + "/" + Full;
  const std::size_t Slash = Full.rfind('/');
  if (Full.substr(0, Slash) != Folder || !SameText(Full.substr(Slash + 1), HistoryFile))
    return INVALID_HANDLE_VALUE;
  return THandle(Stream->Handle());
}

// A second handle on the open of History (see TableHandle); From: the table's handle, entered in
// Lent. INVALID_HANDLE_VALUE when the table cannot lend its open.
THandle BorrowTableOpen(TVmxTable* History, const std::string& Now, THandle& From) {
  const THandle h = TableHandle(History, Now);
  if (h == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  {
    const std::lock_guard<std::mutex> Guard(KeptMutex);
    if (std::find(Lent.begin(), Lent.end(), h) != Lent.end()) return INVALID_HANDLE_VALUE;
    Lent.push_back(h);
  }
  THandle Second = FileDuplicateHandle(h);
  // On a local folder the name is looked at, as for a kept handle: a history file replaced by hand
  // is noticed by the table only at its next lock, after this change's lock is taken.
  if (Second != INVALID_HANDLE_VALUE && !IsNetworkPath(Now) && !IsFileAtPath(Second, HistoryFile)) {
    FileClose(Second);
    Second = INVALID_HANDLE_VALUE;
  }
  if (Second == INVALID_HANDLE_VALUE) {
    GiveBackLoan(h);
    return INVALID_HANDLE_VALUE;
  }
  From = h;
  return Second;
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

TStatusChangeLock::TStatusChangeLock(Cardinal TimeoutMs) { Take(nullptr, TimeoutMs); }

TStatusChangeLock::TStatusChangeLock(TVmxTable& History, Cardinal TimeoutMs) { Take(&History, TimeoutMs); }

void TStatusChangeLock::Take(TVmxTable* History, Cardinal TimeoutMs) {
  // The tables' locks let go of during the change stay until its end (on a network folder, for a
  // short while at most): the board row's read lock becomes its write lock in one visit.
  TVmxLockFile2::HoldReleases();
  FHandle = TakeHandle(FFolder, History == nullptr);
  if (FHandle == INVALID_HANDLE_VALUE && History != nullptr) {
    FHandle = BorrowTableOpen(History, FFolder, FSharedFrom);
    if (FHandle == INVALID_HANDLE_VALUE) FHandle = FileOpen(HistoryFile, fmOpenReadWrite | fmShareDenyNone);
  }
  if (FHandle == INVALID_HANDLE_VALUE) return;
  const UInt64 TimeoutUs = UInt64(TimeoutMs) * 1000;
  UInt64 WaitedUs = 0;
  Cardinal PauseUs = FirstPauseUs;
  FHeld = LockFile(FHandle, LockOffset, 1);
  if (!FHeld && FSharedFrom != INVALID_HANDLE_VALUE && GetLastError() != ERROR_LOCK_VIOLATION) {
    // The table's open cannot lock (a table opened for reading only): the file is opened anew.
    FileClose(FHandle);
    GiveBackLoan(FSharedFrom);
    FSharedFrom = INVALID_HANDLE_VALUE;
    FHandle = FileOpen(HistoryFile, fmOpenReadWrite | fmShareDenyNone);
    if (FHandle == INVALID_HANDLE_VALUE) return;
    FHeld = LockFile(FHandle, LockOffset, 1);
  }
  // The table locks this program still keeps only because their release is deferred (the board
  // row's lookup before the change) would make the program that holds the lock wait for them.
  if (!FHeld) TVmxLockFile2::ReleaseAllPending();
  if (!FHeld && !IsNetworkPath(FFolder)) {
    FHeld = LockFileWait(FHandle, LockOffset, 1, TimeoutMs);
    return;
  }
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
  if (FHandle == INVALID_HANDLE_VALUE) return;
  if (FSharedFrom != INVALID_HANDLE_VALUE) {
    // The table keeps its open; the second handle is not kept, the next change borrows again.
    FileClose(FHandle);
    GiveBackLoan(FSharedFrom);
  } else {
    GiveBack(FHandle, FFolder);
  }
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
