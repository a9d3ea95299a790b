#include "engine/storage/VmxNet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/SysUtils.h"

// The platform runs the locker thread (the Windows NT family did; Linux threads always can).
bool NoLockerThread = false;

namespace {

constexpr Integer kLiveness = 20;            // offset of the liveness bytes in a slot
constexpr Integer kEditRecord = 24;          // offset of the edit record in a slot
constexpr Integer kChangeCounterOffset = 6;  // offset of the change counter in the header
constexpr Integer kMaxInteger = 2147483647;
constexpr Byte kSharedReadWrite = 66;        // read/write, deny none

Integer GetI32(const Byte* P) {
  return Integer(Cardinal(P[0]) | Cardinal(P[1]) << 8 | Cardinal(P[2]) << 16 | Cardinal(P[3]) << 24);
}
void PutI32(Byte* P, Integer V) {
  const Cardinal u = Cardinal(V);
  P[0] = Byte(u);
  P[1] = Byte(u >> 8);
  P[2] = Byte(u >> 16);
  P[3] = Byte(u >> 24);
}

// Counters in the header are single signed or unsigned bytes; keep them in range.
ShortInt ClampShort(Integer V) { return ShortInt(std::clamp<Integer>(V, -128, 127)); }
Byte ClampByte(Integer V) { return Byte(std::clamp<Integer>(V, 0, 255)); }

// TableFile with its extension replaced by Ext.
std::string WithExtension(const std::string& TableFile, const char* Ext) {
  const size_t sep = TableFile.find_last_of("/\\");
  const size_t dot = TableFile.find_last_of('.');
  const size_t cut = (dot != std::string::npos && (sep == std::string::npos || dot > sep)) ? dot : TableFile.size();
  return TableFile.substr(0, cut) + Ext;
}

class TCSGuard {
 public:
  explicit TCSGuard(TCriticalSection& CS) : FCS(CS) { FCS.Enter(); }
  ~TCSGuard() { FCS.Leave(); }
  TCSGuard(const TCSGuard&) = delete;
  TCSGuard& operator=(const TCSGuard&) = delete;

 private:
  TCriticalSection& FCS;
};

// The open lock files of this process by full file name, so that a waiting connection can carry
// out the releases its neighbours still have pending. The mutex guards the map and is held while a
// neighbour's release runs, so that the neighbour cannot leave the list (Delist, before it is
// destroyed) meanwhile; it is recursive because a release that has to register again may itself
// wait.
// Both are never destroyed: sessions still open at exit close their tables from the session list's
// destructor, which may run after any other static object of this file is gone.
std::recursive_mutex& ListMutex() {
  static std::recursive_mutex& M = *new std::recursive_mutex;
  return M;
}
std::multimap<std::string, TVmxLockFile2*>& ListedLockFiles() {
  static std::multimap<std::string, TVmxLockFile2*>& L = *new std::multimap<std::string, TVmxLockFile2*>;
  return L;
}

// The write sets published by this process's connections, by the full name of the lock file, oldest
// first. Its own mutex, taken after ListMutex where both are held; never destroyed, like the list.
struct TPublishedWrites {
  Integer Counter = 0;
  std::shared_ptr<const TVmxWriteSet> Set;  // nullptr: the step may not be taken with a set
};
std::mutex& PublishedMutex() {
  static std::mutex& M = *new std::mutex;
  return M;
}
std::map<std::string, std::deque<TPublishedWrites>>& PublishedWrites() {
  static std::map<std::string, std::deque<TPublishedWrites>>& P = *new std::map<std::string, std::deque<TPublishedWrites>>;
  return P;
}

// What connections of this process read when they followed a change, by the full name of the
// lock file: the images of one counter value. Guarded by PublishedMutex; never destroyed.
struct TFollowedImages {
  Integer Counter = 0;
  std::vector<std::pair<TVmxLockFile2::TFollowedFile, std::shared_ptr<const std::vector<Byte>>>> Files;
  Int64 JournalSize = -1;
};
std::map<std::string, TFollowedImages>& FollowedImages() {
  static std::map<std::string, TFollowedImages>& F = *new std::map<std::string, TFollowedImages>;
  return F;
}
// Images of more files than this per lock file are not kept (a table has at most 16 indexes).
constexpr std::size_t FollowedFilesKept = 32;

}  // namespace

Integer NewConnectionId() { return 1 + Random(2147483646); }

namespace {

std::mutex LockFilesCutGuard;
std::vector<TLockFileCut> LockFilesCut;

void NoteLockFileCut(const std::string& FileName, Int64 SizeFound) {
  const std::lock_guard<std::mutex> guard(LockFilesCutGuard);
  for (const TLockFileCut& c : LockFilesCut)
    if (c.FileName == FileName) return;
  LockFilesCut.push_back({FileName, SizeFound});
}

}  // namespace

Integer CountLiveConnections(const std::string& LockFileName) {
  if (!FileExists(LockFileName)) return 0;
  const THandle h = FileOpen(LockFileName, fmOpenRead | fmShareDenyNone);
  if (h == INVALID_HANDLE_VALUE) return 0;
  constexpr Integer kActive = 17;
  // Past the last slot a lock file can have lies no connection (a file made longer is damage).
  const Int64 size = std::min<Int64>(FileSize64(h), LockFileMaxSize);
  Integer live = 0;
  for (Int64 slot = LockFileHeaderSize; slot + LockFileSlotSize <= size; slot += LockFileSlotSize) {
    Byte active = 0;
    if (FileReadAt(h, &active, 1, slot + kActive) != 1 || active != 1) continue;
    if (IsRangeLockedByOther(h, slot + kLiveness, 4)) ++live;
  }
  FileClose(h);
  return live;
}

std::vector<TLockFileCut> TakeLockFilesCut() {
  const std::lock_guard<std::mutex> guard(LockFilesCutGuard);
  return std::exchange(LockFilesCut, {});
}

// ---- Images ----------------------------------------------------------------------------------------

void TVmxLockHeader::Decode(const Byte* P) {
  RecordCount = GetI32(P);
  IndexCount = P[4];
  TableLock = ShortInt(P[5]);
  ChangeCounter = GetI32(P + 6);
  Users = P[10];
  Waiting = ShortInt(P[11]);
  WaitRW = ShortInt(P[12]);
  Resource1Held = P[13];
  Resource2Held = P[14];
}

void TVmxLockHeader::Encode(Byte* P) const {
  PutI32(P, RecordCount);
  P[4] = IndexCount;
  P[5] = Byte(TableLock);
  PutI32(P + 6, ChangeCounter);
  P[10] = Users;
  P[11] = Byte(Waiting);
  P[12] = Byte(WaitRW);
  P[13] = Resource1Held;
  P[14] = Resource2Held;
}

void TVmxLockSlot::Encode(Byte* P) const {
  std::memset(P, 0, LockFileSlotSize);
  PutI32(P, ConnectionId);
  const size_t n = std::min<size_t>(ConnectionName.size(), 12);
  P[4] = Byte(n);
  std::memcpy(P + 5, ConnectionName.data(), n);
  P[17] = Active;
  P[18] = ResourceMode;
  P[19] = Byte(SlotLock);
  PutI32(P + kLiveness, Liveness);
  PutI32(P + kEditRecord, EditRecord);
}

// ---- Locker thread ---------------------------------------------------------------------------------

namespace {
// HoldReleases: how many holds are open, and since when (steady clock, milliseconds) the latest of
// them.
std::atomic<Integer> gReleaseHolds{0};
std::atomic<Int64> gReleaseHoldSince{0};

Int64 SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ReleasesHeldNow() {
  return gReleaseHolds.load(std::memory_order_acquire) > 0 &&
         SteadyMs() - gReleaseHoldSince.load(std::memory_order_relaxed) < TVmxLockFile2::HoldReleasesMs.load(std::memory_order_relaxed);
}
}  // namespace

void TVmxLockFile2::HoldReleases() {
  gReleaseHoldSince.store(SteadyMs(), std::memory_order_relaxed);
  gReleaseHolds.fetch_add(1, std::memory_order_release);
}

namespace {
// WriteFirstDuringHold's table: its file name as given, and what the first lock takes. The full
// name of its lock file is worked out when a fresh lock on a network folder first asks
// (gWriteFirstResolved), so that a change on a local folder pays nothing for it.
std::mutex gWriteFirstMutex;
std::string gWriteFirstTable;
std::string gWriteFirstLockName;
bool gWriteFirstResolved = false;
Byte gWriteFirstMode = 0;
}  // namespace

void TVmxLockFile2::EndHoldReleases() {
  if (gReleaseHolds.load(std::memory_order_relaxed) > 0 &&
      gReleaseHolds.fetch_sub(1, std::memory_order_release) == 1) {
    const std::lock_guard<std::mutex> g(gWriteFirstMutex);
    gWriteFirstTable.clear();
    gWriteFirstLockName.clear();
    gWriteFirstMode = 0;
  }
}

void TVmxLockFile2::WriteFirstDuringHold(const std::string& TableFile, bool DrawNumber) {
  if (gReleaseHolds.load(std::memory_order_acquire) == 0 || TableFile.empty()) return;
  const std::lock_guard<std::mutex> g(gWriteFirstMutex);
  gWriteFirstTable = TableFile;
  gWriteFirstLockName.clear();
  gWriteFirstResolved = false;
  gWriteFirstMode = DrawNumber ? 2 : 1;
}

bool TVmxLockFile2::WriteFollowsEditLock() const {
  if (OnNetworkFolder || FTableFile.empty() || !ReleasesHeldNow()) return false;
  // The names as given, compared without asking the file system: a table opened under another
  // spelling than the change names it by only misses the shortcut.
  const std::lock_guard<std::mutex> g(gWriteFirstMutex);
  return gWriteFirstMode != 0 && SameText(gWriteFirstTable, FTableFile);
}

Byte TVmxLockFile2::TakeWriteFirst() {
  if (!OnNetworkFolder || FListedName.empty() || !ReleasesHeldNow()) return 0;
  const std::lock_guard<std::mutex> g(gWriteFirstMutex);
  if (gWriteFirstMode == 0) return 0;
  if (!gWriteFirstResolved) {
    // The name is taken against the current folder of the change that named it (the same thread,
    // within its hold).
    gWriteFirstResolved = true;
    std::error_code e;
    const std::filesystem::path full = std::filesystem::absolute(gWriteFirstTable, e).lexically_normal();
    if (e) {
      gWriteFirstMode = 0;
      return 0;
    }
    gWriteFirstLockName = WithExtension(full.string(), ".net");
  }
  if (!SameText(gWriteFirstLockName, FListedName)) return 0;
  const Byte mode = gWriteFirstMode;
  gWriteFirstTable.clear();
  gWriteFirstLockName.clear();
  gWriteFirstMode = 0;
  return mode;
}

namespace {

// The state shared by the locker thread and the lock files. Never destroyed, like the list of open
// lock files: connections still open at exit close from destructors that run after other statics.
struct TLockerShared {
  // Guards Files and Generation; held by the thread only between its looks at single files, never
  // while it waits for anything.
  std::mutex Mutex;
  std::vector<TVmxLockFile2*> Files;
  // Steps whenever Files changes.
  Cardinal Generation = 0;
  // Guards starting and ending the thread (Thread), so that a thread still ending never runs beside
  // a new one.
  std::mutex LifeMutex;
  TqzThreadLockerThread* Thread = nullptr;
  // Releases left to the thread so far; the thread sleeps (or is about to sleep) without a limit.
  std::atomic<Cardinal> Scheduled{0};
  std::atomic<bool> LongSleep{false};
  TEvent WakeEvent{false, false};
};

TLockerShared& Locker() {
  static TLockerShared& L = *new TLockerShared;
  return L;
}

}  // namespace

TqzThreadLockerThread::TqzThreadLockerThread() : TThread(true) {}

TqzThreadLockerThread::~TqzThreadLockerThread() { TerminateAndWait(); }

void TqzThreadLockerThread::Join(TVmxLockFile2* File) {
  TLockerShared& L = Locker();
  std::lock_guard<std::mutex> life(L.LifeMutex);
  {
    std::lock_guard<std::mutex> g(L.Mutex);
    L.Files.push_back(File);
    ++L.Generation;
  }
  if (L.Thread == nullptr) {
    L.Thread = new TqzThreadLockerThread();
    L.Thread->Resume();
  }
}

void TqzThreadLockerThread::Leave(TVmxLockFile2* File) {
  TLockerShared& L = Locker();
  std::lock_guard<std::mutex> life(L.LifeMutex);
  bool last;
  {
    // The thread enters a file's critical section only while it holds the mutex and the file is in
    // the list; the caller holds File's. Once File is out, the thread cannot touch it.
    std::lock_guard<std::mutex> g(L.Mutex);
    std::erase(L.Files, File);
    ++L.Generation;
    last = L.Files.empty();
  }
  // A look that took File before it left the list may still be about to clear File's flag: it
  // leaves File's critical section first (which let the caller in) and clears the flag after.
  // The caller may delete File as soon as this returns, so that last touch is waited for; with
  // the caller inside File's critical section the look cannot be in File's tick, only in those
  // few instructions.
  while (File->FLockerInside.load(std::memory_order_acquire)) std::this_thread::yield();
  if (last && L.Thread != nullptr) {
    // It may be in a look, but not inside any file's critical section: every such file is joined.
    L.Thread->Terminate();
    L.WakeEvent.SetEvent();
    delete L.Thread;
    L.Thread = nullptr;
  }
}

void TqzThreadLockerThread::Wake() {
  // Called at every scheduled release, mostly while the thread looks often anyway: a plain read
  // first, the exchange (a locked instruction) and the event only when it sleeps without a limit.
  TLockerShared& L = Locker();
  if (L.LongSleep.load() && L.LongSleep.exchange(false)) L.WakeEvent.SetEvent();
}

bool TqzThreadLockerThread::LookAtAll(Cardinal Round) {
  // TryEnter, not Enter: an owner leaves from inside its critical section, so blocking on it here
  // would deadlock; a busy owner simply gets its look again after LockerPeekMs.
  TLockerShared& L = Locker();
  bool pending = false;
  std::unique_lock<std::mutex> g(L.Mutex);
  for (size_t i = 0; i < L.Files.size(); ++i) {
    TVmxLockFile2* file = L.Files[i];
    if (file->FLockerRound == Round || !file->LockerMayHaveWork()) continue;
    file->FLockerRound = Round;
    file->FLockerInside.store(true, std::memory_order_release);
    if (!file->CriticalSection().TryEnter()) {
      file->FLockerInside.store(false, std::memory_order_release);
      pending = true;
      continue;
    }
    const Cardinal generation = L.Generation;
    g.unlock();
    pending = file->LockerTick() < Cardinal(TVmxLockFile2::LockerTickMs) || pending;
    file->CriticalSection().Leave();
    file->FLockerInside.store(false, std::memory_order_release);
    g.lock();
    // Files joined or left meanwhile: start over, passing the files this round already saw.
    if (L.Generation != generation) i = size_t(-1);
  }
  return pending;
}

void TqzThreadLockerThread::Execute() {
  TLockerShared& L = Locker();
  Cardinal seen = L.Scheduled.load();
  for (Cardinal round = 1; !Terminated(); ++round) {
    const Cardinal scheduled = L.Scheduled.load();
    const bool pending = LookAtAll(round);
    Cardinal next = Cardinal(TVmxLockFile2::LockerPeekMs);
    if (!pending && scheduled == seen) {
      // Nothing to look at until a release is scheduled, and Wake ends the sleep then. The flag is
      // set before the count is read again, and ScheduleRelease counts before Wake reads the flag:
      // either this sees the new release or Wake sees the flag. When Wake took the flag already
      // its event ends the next wait at once: one look more.
      L.LongSleep.store(true);
      if (L.Scheduled.load() == scheduled)
        next = INFINITE;
      else
        L.LongSleep.store(false);
    }
    seen = scheduled;
    L.WakeEvent.WaitFor(next);
  }
  L.LongSleep.store(false);
}

// ---- Construction ----------------------------------------------------------------------------------

TVmxLockFile2::TVmxLockFile2(TqzFileSystem* FileSystem) : FFileSystem(FileSystem) {}

TVmxLockFile2::~TVmxLockFile2() {
  // A registration must not outlive the object: its liveness lock would vanish with the handle and
  // leave the slot for the next sweep, without the header correction Close makes.
  if (FIsOpen) Close();
  Delist();
  SetLockerActive(false);
  CloseFiles();
}

void TVmxLockFile2::Pause(Cardinal Milliseconds) { SleepMs(Milliseconds); }

void TVmxLockFile2::WaitPause(Cardinal Microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(Microseconds));
}

TVmxLowFile* TVmxLockFile2::NewStream() { return new TVmxLowFile(FFileSystem); }

// ---- File access -----------------------------------------------------------------------------------

// Which transfers may skip the file system's check of other handles' locks. The protocol locks only
// byte 0 (the header lock) and the liveness bytes 20-23 of each registered slot, and every lock is
// exclusive. While this handle holds byte 0 no other handle holds a lock anywhere in the header;
// while it holds the liveness bytes of its own slot no other handle holds a lock anywhere in that
// slot. Such a check would always answer "free", so it is left out (one system call less per
// transfer). A handle reopened after a failed transfer has lost its locks: the open count tells.
bool TVmxLockFile2::HeaderHeld() const {
  if (!FLockStream || !FLockStream->IsOpen()) return false;
  if (FLockStream->LockDepth() > 0) return true;
  return FHeaderRegionHeld && FLockStream->OpenCount() == FHeaderRegionOpenCount;
}

bool TVmxLockFile2::OwnSlotHeld() const {
  return FLivenessHeld && FOwnSlot >= 0 && FLockStream && FLockStream->IsOpen() &&
         FLockStream->OpenCount() == FLivenessOpenCount;
}

bool TVmxLockFile2::TryHeaderRegion() {
  if (!FLockStream || FLockStream->LockDepth() > 0 || !FLockStream->LockRegion(0, 1, true)) return false;
  FHeaderRegionHeld = true;
  FHeaderRegionOpenCount = FLockStream->OpenCount();
  return true;
}

void TVmxLockFile2::ReleaseHeaderRegion() {
  FHeaderRegionHeld = false;
  FImageSize = -1;
  FLockStream->UnlockRegion(0, 1, true);
}

SmallInt TVmxLockFile2::ReadHeader() {
  Byte buf[LockFileHeaderSize];
  const SmallInt r = HeaderHeld() ? FLockStream->ReadUnchecked(0, LockFileHeaderSize, buf)
                                  : FLockStream->ReadAt(0, LockFileHeaderSize, 0, buf);
  if (r == 0) FHeader.Decode(buf);
  return r;
}

void TVmxLockFile2::NoteWaitingSeen(ShortInt Waiting) {
  if (Waiting > 0) {
    FPeeked = false;
    return;
  }
  FPeeked = true;
  FLastPeekTicks = GetTickCount();
}

SmallInt TVmxLockFile2::WriteHeader() {
  Byte buf[LockFileHeaderSize];
  FHeader.Encode(buf);
  return WriteBytes(0, LockFileHeaderSize, buf, HeaderHeld());
}

SmallInt TVmxLockFile2::WriteBytes(Int64 Offset, Word Count, const Byte* Buffer, bool Unchecked) {
  const SmallInt r = Unchecked ? FLockStream->WriteUnchecked(Offset, Count, Buffer)
                               : FLockStream->WriteAt(Offset, Count, 0, Buffer);
  if (r == 0 && ImageHas(Offset, Count)) {
    std::memcpy(FImage + Offset, Buffer, Count);
  } else {
    // A failed write, or one past the image (a slot added at the end changes the file's size).
    FImageSize = -1;
  }
  return r;
}

bool TVmxLockFile2::ImageHas(Int64 Offset, Integer Count) const {
  return FImageSize >= LockFileHeaderSize && Offset >= 0 && Offset + Count <= FImageSize && HeaderHeld() &&
         FLockStream->OpenCount() == FImageOpenCount;
}

SmallInt TVmxLockFile2::LockHeader(bool ReadImage) {
  FLock.Enter();
  if (!FLockStream) {
    FLock.Leave();
    return -seOpen;
  }
  // A header lock taken inside one already held finds the file as the image read under the outer
  // one shows it: nobody else writes the file meanwhile, and this connection's writes keep the
  // image up to date.
  const bool nested = FLockStream->LockDepth() > 0;
  SmallInt r = FLockStream->Lock();
  if (r < 0) {
    FLock.Leave();
    return r;
  }
  if (ReadImage && nested && ImageHas(0, LockFileHeaderSize)) {
    FHeader.Decode(FImage);
    ReadImage = false;
  }
  r = ReadImage ? ReadStart() : SmallInt(0);
  if (r < 0) {
    FLockStream->Unlock();
    FLock.Leave();
    return r;
  }
  Log("Enter");
  return 0;
}

// Nearly every caller reads its own slot next, and a record lock every other slot: one transfer
// from the start of the file brings them all. It asks for ImageLimit bytes, more than a file of a
// few dozen connections holds, so that the read stops at the end of the file and tells its size
// too: a record lock, which looks at every slot, then needs no size query. The other slots'
// liveness bytes come unchecked too: the image is used only where their lock does not matter
// (ReadSlotFields). The file system is asked directly, because the stream takes a read that stops
// at the end of the file for a failure and would drop the handle, and with it this connection's
// locks. A file shorter than the header, or a failed transfer, is left to ReadHeader and its error
// handling.
SmallInt TVmxLockFile2::ReadStart() { return ReadFileImage() ? SmallInt(0) : ReadHeader(); }

bool TVmxLockFile2::ReadFileImage() {
  FImageSize = -1;
  FShortFileSize = -1;
  FImageOverLong = false;
  const Integer n =
      FLockStream->IsOpen() ? FFileSystem->FileReadToEnd(FLockStream->Handle(), FImage, ImageLimit, 0) : -1;
  // Fewer bytes than asked for with the end of the file as the reason (not a failed read).
  if (n >= 0 && n < LockFileHeaderSize && FFileSystem->GetLastError() == Integer(ERROR_HANDLE_EOF))
    FShortFileSize = n;
  if (n < LockFileHeaderSize || n > ImageLimit) return false;
  FHeader.Decode(FImage);
  // A read that stopped early found the end of the file. One past the longest lock file holds
  // nothing of the protocol's: the image ends with the last possible slot.
  FImageOverLong = n > LockFileMaxSize;
  FImageSize = std::min(n, LockFileMaxSize);
  FImageWhole = n < ImageLimit && !FImageOverLong;
  FImageOpenCount = FLockStream->OpenCount();
  return true;
}

void TVmxLockFile2::UnlockHeader() {
  Log("Leave");
  if (FLockStream) FLockStream->Unlock();
  // The image is good only while the header lock it was read under is held.
  if (!FLockStream || FLockStream->LockDepth() == 0) FImageSize = -1;
  FLock.Leave();
}

namespace {

void DecodeSlot(const Byte* P, TVmxLockSlot& Slot) {
  Slot.ConnectionId = GetI32(P);
  const Byte len = std::min<Byte>(P[4], 12);
  Slot.ConnectionName.assign(reinterpret_cast<const char*>(P + 5), len);
  Slot.Active = P[17];
  Slot.ResourceMode = P[18];
  Slot.SlotLock = ShortInt(P[19]);
  Slot.Liveness = GetI32(P + kLiveness);
  Slot.EditRecord = GetI32(P + kEditRecord);
}

}  // namespace

// A live owner holds bytes 20-23 of its slot, so another connection reads the slot around them; the
// own slot (whose lock this handle holds) is read in one piece. Liveness bytes that another handle
// holds read as 2147483647.
SmallInt TVmxLockFile2::ReadSlot(Integer Offset, TVmxLockSlot& Slot) {
  Byte buf[LockFileSlotSize] = {};
  SmallInt r;
  if (Offset == FOwnSlot && OwnSlotHeld()) {
    if (ImageHas(Offset, LockFileSlotSize)) {
      std::memcpy(buf, FImage + Offset, LockFileSlotSize);
    } else {
      r = FLockStream->ReadUnchecked(Offset, LockFileSlotSize, buf);
      if (r < 0) return r;
    }
  } else {
    // Also the own slot once its liveness lock is lost: another connection may hold it now.
    r = FLockStream->ReadAt(Offset, kLiveness, 0, buf);
    if (r < 0) return r;
    r = FLockStream->ReadAt(Offset + kLiveness, 4, 0, buf + kLiveness);
    if (r == -seLocked) {
      PutI32(buf + kLiveness, kMaxInteger);
    } else if (r < 0) {
      return r;
    }
    r = FLockStream->ReadAt(Offset + kEditRecord, 4, 0, buf + kEditRecord);
    if (r < 0) return r;
  }
  DecodeSlot(buf, Slot);
  return 0;
}

// Nobody locks any byte of a slot but its liveness bytes, so the other fields read the same whether
// the file system checks the locks or not.
SmallInt TVmxLockFile2::ReadSlotFields(Integer Offset, TVmxLockSlot& Slot) {
  if (!ImageHas(Offset, LockFileSlotSize)) return ReadSlot(Offset, Slot);
  DecodeSlot(FImage + Offset, Slot);
  return 0;
}

SmallInt TVmxLockFile2::WriteSlot(Integer Offset, const TVmxLockSlot& Slot) {
  Byte buf[LockFileSlotSize];
  Slot.Encode(buf);
  const SmallInt r = WriteBytes(Offset, LockFileSlotSize, buf, Offset == FOwnSlot && OwnSlotHeld());
  // The slot of a live connection cannot be written: its owner holds the liveness bytes.
  return r == -seLocked ? SmallInt(-103) : r;
}

SmallInt TVmxLockFile2::WriteOwnSlot(ShortInt SlotLock, bool ClearRecord) {
  FSlot.ConnectionId = FConnectionId;
  FSlot.ConnectionName = FConnectionName;
  FSlot.SlotLock = SlotLock;
  FSlot.Liveness = 0;
  FSlot.Active = 1;
  if (ClearRecord) FSlot.EditRecord = 0;
  return WriteSlot(FOwnSlot, FSlot);
}

SmallInt TVmxLockFile2::WriteOwnSlotAndHeader(ShortInt SlotLock, bool SlotFirst) {
  if (HeaderAndOwnSlotInOneTransfer()) {
    FSlot.ConnectionId = FConnectionId;
    FSlot.ConnectionName = FConnectionName;
    FSlot.SlotLock = SlotLock;
    FSlot.Liveness = 0;
    FSlot.Active = 1;
    return WriteHeaderAndOwnSlot();
  }
  SmallInt r = SlotFirst ? WriteOwnSlot(SlotLock, false) : WriteHeader();
  if (r == 0) r = SlotFirst ? WriteHeader() : WriteOwnSlot(SlotLock, false);
  return r;
}

// The header and the own slot go in one transfer from the start of the file. When the own slot is
// not the first, the slots between are written with the bytes the image has for them: the image
// was read under the header lock this connection still holds, and no connection writes the file
// without holding it, so they are the bytes in the file and stay as they are. Their liveness bytes
// are among them (always zero; their owners' locks on them are only ever asked for, never read
// through), so the transfer skips the check of other handles' locks like the one-slot writes.
bool TVmxLockFile2::HeaderAndOwnSlotInOneTransfer() const {
  if (FOwnSlot < LockFileHeaderSize || !HeaderHeld() || !OwnSlotHeld()) return false;
  return (FOwnSlot == LockFileHeaderSize && FMerged.empty()) || ImageHas(0, TransferEnd());
}

Integer TVmxLockFile2::TransferEnd() const {
  Integer end = FOwnSlot + LockFileSlotSize;
  for (const TMergedRelease& m : FMerged) end = std::max(end, m.File->FOwnSlot + LockFileSlotSize);
  return end;
}

SmallInt TVmxLockFile2::WriteHeaderAndOwnSlot() {
  if (HeaderAndOwnSlotInOneTransfer()) {
    // The slots of neighbours whose releases this visit carries out (see MergeNeighbourReleases)
    // are in the image already, changed.
    Byte buf[ImageLimit];
    const Integer end = TransferEnd();
    std::memcpy(buf, FImage, std::size_t(end));
    FHeader.Encode(buf);
    FSlot.Encode(buf + FOwnSlot);
    return WriteBytes(0, Word(end), buf, true);
  }
  const SmallInt r = WriteHeader();
  return r == 0 ? WriteSlot(FOwnSlot, FSlot) : r;
}

// The end of the last complete slot. A torn slot at the end of the file (a write cut short) is
// ignored, and a new slot is written over it. Under the header lock the file's size changes only by
// this connection's writes, so an image whose read stopped at the end of the file tells it.
Int64 TVmxLockFile2::SlotEnd() {
  const bool known = ImageHas(0, LockFileHeaderSize) && (FImageWhole || FImageOverLong);
  Int64 size = known ? Int64(FImageSize) : FLockStream->Size();
  if (size < 0) return size;
  if (size < LockFileHeaderSize) return LockFileHeaderSize;
  // Past the last possible slot lies nothing a connection wrote (see LockFileMaxSize).
  size = std::min<Int64>(size, LockFileMaxSize);
  return LockFileHeaderSize + (size - LockFileHeaderSize) / LockFileSlotSize * LockFileSlotSize;
}

void TVmxLockFile2::Log(const char* Tag) {
  if (!LogEnabled || !FLogStream) return;
  char line[512];
  std::snprintf(line, sizeof line, "%5s %7s %10d: Users = %d, Locks = %2d, Waiting = %d, WaitRW = %d", Tag,
                FConnectionName.c_str(), FConnectionId, Integer(FHeader.Users), Integer(FHeader.TableLock),
                Integer(FHeader.Waiting), Integer(FHeader.WaitRW));
  std::string text(line);
  if (text.size() > 255) text.resize(255);
  text += "\r\n";
  const Int64 end = FLogStream->Size();
  if (end >= 0) FLogStream->WriteAt(end, Word(text.size()), 0, text.data());
}

// ---- Registration ----------------------------------------------------------------------------------

// Why a file that was opened, created when missing and opened again is not open: a name still
// missing after the create failed means the create's cause (no right to make files in the folder),
// unless the create met another connection's new file (which that connection deleted again).
static Integer OpenRefusal(Integer OpenCause, Integer CreateCause) {
  // A link planted where the lock file belongs is what refuses it, whatever the create met.
  if (OpenCause == Integer(ERROR_STOPPED_ON_SYMLINK)) return OpenCause;
  if (OpenCause == Integer(ERROR_FILE_NOT_FOUND) && CreateCause != 0 && CreateCause != Integer(ERROR_FILE_EXISTS) &&
      CreateCause != Integer(ERROR_ALREADY_EXISTS) &&
      CreateCause != Integer(ERROR_SHARING_VIOLATION))
    return CreateCause;
  return OpenCause;
}

SmallInt TVmxLockFile2::OpenFiles(bool& Created) {
  Created = false;
  FImageSize = -1;
  FRefusedFile.clear();
  FRefusalCause = 0;
  Integer createCause = 0;
  FListingBeforeCreate.reset();
  FLockStream.reset(NewStream());
  // Whether the name still leads to the file opened is asked under the header lock (see
  // FilesAreAtPath), which covers the time from the open on: the open need not ask too.
  SmallInt r = FLockStream->OpenFileNameCheckedLater(FLockName, kSharedReadWrite);
  if (r < 0) {
    // Not there: create it. When creating fails, another connection may just have created it. It
    // is only made when still missing: emptying a file another connection made meanwhile would
    // wipe its header and registration under it. Whether the name still leads to the file made is
    // asked under the header lock, as for the open.
    r = FLockStream->CreateExclusiveNameCheckedLater(FLockName, kSharedReadWrite);
    if (r == 0) {
      Created = true;
      TFolderNames names;
      if (FFileSystem->NamesListedBeforeCreate(FLockName, names)) FListingBeforeCreate = std::move(names);
    } else {
      createCause = FFileSystem->GetLastError();
      r = FLockStream->OpenFile(FLockName, kSharedReadWrite);
    }
  }
  if (r < 0) {
    FRefusedFile = FLockName;
    FRefusalCause = OpenRefusal(FFileSystem->GetLastError(), createCause);
    FLockStream.reset();
    return r;
  }
  if (LogEnabled) {
    FLogStream.reset(NewStream());
    SmallInt l = Created ? SmallInt(-seOpen) : FLogStream->OpenFile(FLogName, kSharedReadWrite);
    if (l < 0) l = FLogStream->CreateNew(FLogName, kSharedReadWrite, 0);
    if (l < 0) FLogStream.reset();
  }
  // The journal is opened when first needed (see JournalStream).
  FJournalStream.reset(NewStream());
  return 0;
}

bool TVmxLockFile2::TakeListingBeforeCreate(TFolderNames& Names) {
  TCSGuard guard(FLock);
  if (!FListingBeforeCreate) return false;
  Names = std::move(*FListingBeforeCreate);
  FListingBeforeCreate.reset();
  return true;
}

bool TVmxLockFile2::ListingShowsJournal() const {
  if (!FListingBeforeCreate) return true;
  const std::size_t cut = FJournalName.find_last_of("/\\");
  const std::size_t lockCut = FLockName.find_last_of("/\\");
  // Only a journal in the lock file's own folder is in the listing.
  if (cut != lockCut || FJournalName.compare(0, cut == std::string::npos ? 0 : cut, FLockName, 0,
                                             lockCut == std::string::npos ? 0 : lockCut) != 0)
    return true;
  std::vector<std::string> spelled;
  SpellingsAmong(*FListingBeforeCreate, {cut == std::string::npos ? FJournalName : FJournalName.substr(cut + 1)},
                 spelled);
  return spelled.empty() || !spelled[0].empty();
}

Int64 TVmxLockFile2::NoteJournal() {
  UInt64 device = 0, inode = 0;
  const Int64 size = FFileSystem->FileSizeAndIdentity(FJournalName, device, inode);
  FJournalSeen = size >= 0;
  FJournalDevice = device;
  FJournalInode = inode;
  FJournalLookedMissing = false;
  if (size >= 0) return size;
  const Integer err = FFileSystem->GetLastError();
  FJournalLookedMissing = err == Integer(ERROR_FILE_NOT_FOUND);
  return err == Integer(ERROR_FILE_NOT_FOUND) || err == Integer(ERROR_PATH_NOT_FOUND) ? 0 : -1;
}

// The journal at the name now, against the one the registration saw. Entries are only ever
// appended to a journal, and the last connection to leave deletes it: a journal missing now, or
// another file than the one seen, or one shorter than this connection's place in it (Size, when
// known), was made (or will be) after this connection registered, so every entry in it is one to
// follow. The last one out deletes it under the header lock (see Close), so between programs of
// this build that cannot happen while anybody is registered; a program that deletes it after
// letting the header lock go, or a hand, can.
void TVmxLockFile2::AdoptJournal(bool Found, UInt64 Device, UInt64 Inode, Int64 Size) {
  const bool known = Device != 0 || Inode != 0;
  const bool seenKnown = FJournalDevice != 0 || FJournalInode != 0;
  if (!Found || !FJournalSeen || (known && seenKnown && (Device != FJournalDevice || Inode != FJournalInode)) ||
      (Size >= 0 && Size < Int64(JournalStartSize)))
    JournalStartSize = 0;
  FJournalSeen = Found;
  FJournalDevice = Device;
  FJournalInode = Inode;
}

void TVmxLockFile2::NoteJournalUnderReadLock(Integer Listed) {
  TCSGuard guard(FLock);
  if (FJournalNoted) return;
  FJournalNoted = true;
  if (Listed == 0) {
    FJournalSeen = false;
    FJournalDevice = 0;
    FJournalInode = 0;
    JournalStartSize = 0;
    return;
  }
  const Int64 size = NoteJournal();
  JournalStartSize = size < 0 ? 0 : Integer(std::min<Int64>(size, kMaxInteger));
}

TVmxLowFile* TVmxLockFile2::OpenJournal(bool Create, bool LookedMissing) {
  TCSGuard guard(FLock);
  if (!FLockStream || !FLockStream->IsOpen() || !FJournalStream) return nullptr;
  NoteJournalUnderReadLock(-1);
  if (FJournalStream->IsOpen()) return FJournalStream.get();
  const TqzNewFilesLike like(FFileSystem, FTableFile);
  // Just looked for under every spelling and not found: made straight away, as spelled (opened when
  // another connection made it meanwhile).
  SmallInt r = Create && LookedMissing ? FJournalStream->CreateExclusiveAsSpelled(FJournalName, kSharedReadWrite)
                                       : FJournalStream->OpenFile(FJournalName, kSharedReadWrite);
  if (r < 0 && Create && LookedMissing) r = FJournalStream->OpenFile(FJournalName, kSharedReadWrite);
  if (r < 0 && Create) {
    // Not there: made, unless another connection made it meanwhile.
    r = FJournalStream->CreateExclusive(FJournalName, kSharedReadWrite);
    if (r < 0) r = FJournalStream->OpenFile(FJournalName, kSharedReadWrite);
  }
  if (r < 0) return nullptr;
  UInt64 device = 0, inode = 0;
  FFileSystem->HandleIdentity(FJournalStream->Handle(), device, inode);
  AdoptJournal(true, device, inode, -1);
  return FJournalStream.get();
}

TVmxLowFile* TVmxLockFile2::JournalStream() { return OpenJournal(true); }

Int64 TVmxLockFile2::JournalSize() {
  TCSGuard guard(FLock);
  if (FJournalStream && FJournalStream->IsOpen()) return FJournalStream->Size();
  NoteJournalUnderReadLock(-1);
  UInt64 device = 0, inode = 0;
  const Int64 size = FFileSystem->FileSizeAndIdentity(FJournalName, device, inode);
  if (size >= 0) {
    AdoptJournal(true, device, inode, size);
    return size;
  }
  const Integer err = FFileSystem->GetLastError();
  if (err != Integer(ERROR_FILE_NOT_FOUND) && err != Integer(ERROR_PATH_NOT_FOUND)) return -1;
  AdoptJournal(false, 0, 0, 0);
  return 0;
}

TVmxLowFile* TVmxLockFile2::JournalForReading(Int64 Size) {
  if (Size < Int64(JournalStartSize) + 8) return nullptr;
  return OpenJournal(false);
}

SmallInt TVmxLockFile2::DropUnusedLockFile(SmallInt Code) {
  // A lock file shorter than its header holds no registration: nobody is registered in it (a
  // registration writes the header and its slot in one transfer), so it is as unused as the file
  // the last one out deletes (see Close), and it is deleted the same way once this connection's
  // handles are closed. The file layer refuses to delete a file another handle has open, so a
  // connection that has just opened it keeps it. Left behind, a refused first registration (a
  // full disk, a folder the user may not write) would leave an empty lock file in the folder.
  const bool unused = FLockStream && FLockStream->IsOpen() && FLockStream->Size() >= 0 &&
                      FLockStream->Size() < LockFileHeaderSize;
  const std::string name = FLockName;
  CloseFiles();
  if (unused) FFileSystem->DeleteFile(name);
  return Code;
}

void TVmxLockFile2::CloseFiles() {
  FListingBeforeCreate.reset();
  FLivenessHeld = false;
  FHeaderRegionHeld = false;
  FImageSize = -1;
  if (FLockStream) FLockStream->CloseFile();
  if (FJournalStream) FJournalStream->CloseFile();
  if (FLogStream) FLogStream->CloseFile();
  FLockStream.reset();
  FJournalStream.reset();
  FLogStream.reset();
}

// Called with the header lock held. Another connection's Close may have deleted the lock file or
// the journal between our open and our header lock, and a newcomer may have created them anew: a
// registration made in the orphan would not be seen by anybody who opens the names afterwards, and
// journal entries written to an orphan would reach nobody. Once the check has passed under the
// header lock, the files stay: a closer deletes them only while no other handle has them open.
bool TVmxLockFile2::FilesAreAtPath() {
  if (FLockStream == nullptr || !FLockStream->IsOpen() ||
      !FFileSystem->IsHandleAtPath(FLockStream->Handle(), FLockStream->FileName()))
    return false;
  // The journal, opened when first needed, is looked at then (see AdoptJournal).
  return FJournalStream == nullptr || !FJournalStream->IsOpen() ||
         FFileSystem->IsHandleAtPath(FJournalStream->Handle(), FJournalStream->FileName());
}

SmallInt TVmxLockFile2::Open(const std::string& TableFile, bool Alternate, const std::string& ConnectionName,
                             Integer ConnectionId, bool WithReadLock) {
  TCSGuard guard(FLock);
  if (FIsOpen) Close();
  // Slots freed by Close are zero: a connection id 0 would take them for its own.
  if (ConnectionId == 0) return -107;
  FConnectionId = ConnectionId;
  FConnectionName = ConnectionName.substr(0, 12);
  FTableFile = TableFile;
  FAlternate = Alternate;
  FLockName = WithExtension(TableFile, Alternate ? ".rnt" : ".net");
  FJournalName = WithExtension(TableFile, Alternate ? ".rmv" : ".mov");
  FLogName = WithExtension(TableFile, Alternate ? ".rntlog" : ".netlog");
  FLost = false;
  bool readLocked = false;
  const SmallInt r = Register(false, WithReadLock, &readLocked);
  if (r < 0) return r;
  FReadCount = 0;
  FWriteCount = 0;
  FTableLockState = readLocked ? 1 : 0;
  FWriteFirstUnused = false;
  FRecordLockNesting = 0;
  FRecordUnlockDeferred = false;
  NoteRecordUnlock(false);
  FResource1Count = 0;
  FResource2Count = 0;
  FIsOpen = true;
  SetLockerActive(true);
  Enlist();
  RunDeadConnectionHooks();
  return 0;
}

SmallInt TVmxLockFile2::Register(bool KeepFollowState, bool WithReadLock, bool* ReadLocked) {
  if (ReadLocked != nullptr) *ReadLocked = false;
  // The first user makes the lock file and the record-move journal in one folder: its permission
  // (asked where the programs run as the superuser) is asked once.
  const TFolderRightsScope rights;
  // The files it makes take the table's group and permission bits, so that every user who may
  // write the table may use them, whatever this user's umask.
  const TqzNewFilesLike like(FFileSystem, FTableFile);
  SmallInt r = 0;
  ++FRegistrations;
  FLivenessHeld = false;
  bool madeFile = false;
  // The size of a file found shorter than its header, which this registration's writes lengthen.
  Int64 shortBefore = -1;
  for (Integer attempt = 0, busy = 0;; ++attempt) {
    bool created = false;
    r = OpenFiles(created);
    madeFile = created;
    if (r < 0) {
      // While other connections create and delete the files at the same moment, an open can meet
      // a creator's exclusive handle or a name that just went away. That passes; other failures
      // (no folder, no rights) do not.
      const Integer err = FRefusalCause;
      // Another user's program that has just made the lock file gives it the table's mode a call
      // later: until then it may refuse this user, while it is still shorter than its header.
      UInt64 device = 0, inode = 0;
      const Int64 size = err == Integer(ERROR_ACCESS_DENIED) ? FFileSystem->FileSizeAndIdentity(FLockName, device, inode) : -1;
      const bool beingMade = size >= 0 && size < LockFileHeaderSize;
      if ((err != Integer(ERROR_SHARING_VIOLATION) && err != Integer(ERROR_FILE_NOT_FOUND) && !beingMade) ||
          ++busy >= OpenBusyTries)
        return r;
      Pause(Cardinal(1 + Random(WaitSpreadMs)));
      attempt = -1;
      continue;
    }
    // The header lock. A file that its creator has not written yet is still shorter than the
    // header: the first connection to hold the lock writes the zero header (never without the lock,
    // which could wipe a registration made meanwhile).
    // The registration reads the header and every slot: one transfer from the start of the file
    // brings them (and the file's size) while the header lock keeps them as they are.
    FLock.Enter();
    r = FLockStream->Lock();
    shortBefore = -1;
    if (r >= 0 && ReadFileImage()) {
      r = 0;
    } else if (r >= 0 && FShortFileSize >= 0) {
      shortBefore = FShortFileSize;
      // The read found the file's end before the header's: the zero header is the whole file, and
      // the image. It reaches the file with this registration's own write of the header and its
      // slot, under this same header lock (or with the header a failed registration writes back);
      // a registration that lets the lock go before either (the name led elsewhere) leaves the file
      // as short as it found it, to the next one that holds the lock.
      FHeader = TVmxLockHeader{};
      std::memset(FImage, 0, LockFileHeaderSize);
      FImageSize = LockFileHeaderSize;
      FImageWhole = true;
      FImageOpenCount = FLockStream->OpenCount();
      r = 0;
    } else if (r >= 0) {
      r = 0;
      const Int64 size = FLockStream->Size();
      if (size < 0) {
        r = SmallInt(size);
      } else if (size < LockFileHeaderSize) {
        FHeader = TVmxLockHeader{};
        r = WriteHeader();
      }
      if (r == 0) r = ReadHeader();
      if (r < 0) FLockStream->Unlock();
    }
    if (r < 0) {
      FLock.Leave();
      return DropUnusedLockFile(r);
    }
    Log("Enter");
    // A header that shows a registered user is the header of the file at the name: the last one
    // out writes the user count 0 under the header lock before it deletes the file, and a
    // registration that finds no user looks at the name before it writes anything, so no
    // registration of this program lands in a deleted file and a deleted file shows no user. (A
    // program of the previous build registers without looking; one that lands in a deleted file is
    // cut off from the others whatever this one does.) Only a header without users, or a journal
    // already open, sends the registration to look at the names. On a local folder, where the look
    // costs next to nothing, it is made at every registration, which also notices a lock file
    // deleted by hand while others were registered.
    if ((OnNetworkFolder && FHeader.Users > 0 && (FJournalStream == nullptr || !FJournalStream->IsOpen())) ||
        FilesAreAtPath())
      break;
    UnlockHeader();
    CloseFiles();
    if (attempt + 1 >= OpenIdentityTries) return -seOpen;
  }
  auto fail = [&](SmallInt code) {
    UnlockHeader();
    CloseFiles();
    return code;
  };

  // A file longer than any lock file (see LockFileMaxSize) is cut back to its last possible slot,
  // under the header lock, without which nobody writes it; no connection has a slot past it. Until
  // it is cut, every connection reads only up to that slot.
  if (FImageOverLong) {
    const Int64 found = FLockStream->Size();
    if (FLockStream->Truncate(LockFileMaxSize) == 0) {
      FImageOverLong = false;
      FImageWhole = true;
      NoteLockFileCut(FLockName, found);
    }
  }

  // A slot with impossible values means the file is damaged; nothing in it can be trusted.
  Int64 end = SlotEnd();
  if (end < 0) return fail(SmallInt(end));
  TVmxLockSlot s;
  FOwnSlot = -1;
  for (Int64 off = LockFileHeaderSize; off < end; off += LockFileSlotSize) {
    r = ReadSlotFields(Integer(off), s);
    if (r < 0) return fail(r);
    if (s.Active > 1 || s.SlotLock < -1 || s.SlotLock > 1) return fail(-2);
  }

  // The sweep's header goes to the file with the new user below, in one write.
  r = RemoveDeadConnections(2, false);
  if (r < 0) return fail(r);
  // The first user (nobody else registered) makes or opens the journal once registered, so that
  // it is there for as long as anybody is registered: the others then find it under the name as
  // they spell it at one status call, where a missing name would cost a look through the folder at
  // every following of a change.
  const bool firstUser = FHeader.Users == 0;
  // The listing taken before this registration made the lock file stands for the table's names
  // only while nobody registered in the file before this one (see TakeListingBeforeCreate).
  if (!madeFile || !firstUser) FListingBeforeCreate.reset();
  FHeader.Users = ClampByte(Integer(FHeader.Users) + 1);
  if (!KeepFollowState || FHeader.ChangeCounter < SeenChangeCounter) SeenChangeCounter = FHeader.ChangeCounter;
  if (KeepFollowState) {
    // Registered again, perhaps in a file made anew whose counter values repeat old ones: no set
    // published so far may stand for them, nor the writes noted before.
    ForgetAllWrites();
    FWrites.SetEverything();
  }

  // Pass 1: a slot left by an earlier run of this connection; pass 2: the first free slot. A slot
  // whose liveness bytes somebody holds belongs to a live connection and is never taken. The sweep
  // above has already cleared the slot of an earlier run that died and recomputed the header from the
  // live slots alone, so a lock still noted in a reused slot is not subtracted again: that would
  // leave the header with a phantom writer or a reader too few. The fields come from the image read
  // under this header lock. Whether a candidate's owner lives is asked by taking its liveness bytes:
  // the lock that is refused while the owner lives is the one this connection keeps as its own, and
  // held, it lets the slot be written without asking about other handles' locks. Nobody looks at a
  // slot without the header lock, so nobody sees the bytes held before the slot is written. The
  // header, with the new user and what the sweep found, goes to the file with the slot: in one
  // transfer when the slot lies within the image.
  auto takeLiveness = [&](Integer Offset) {
    if (!FLockStream->LockRegion(Offset + kLiveness, 4, true)) return false;
    FOwnSlot = Offset;
    FLivenessHeld = true;
    FLivenessOpenCount = FLockStream->OpenCount();
    return true;
  };
  auto dropLiveness = [&] {
    FLivenessHeld = false;
    FLockStream->UnlockRegion(FOwnSlot + kLiveness, 4, true);
    FOwnSlot = -1;
  };
  end = SlotEnd();
  if (end < 0) r = SmallInt(end);
  for (Integer pass = 1; pass <= 2 && r == 0 && FOwnSlot < 0; ++pass) {
    for (Int64 off = LockFileHeaderSize; off < end; off += LockFileSlotSize) {
      if (ReadSlotFields(Integer(off), s) < 0) continue;
      const bool candidate = pass == 1 ? s.ConnectionId == FConnectionId : s.Active == 0;
      if (!candidate || !takeLiveness(Integer(off))) continue;
      FSlot = s;
      break;
    }
  }
  if (r == 0 && FOwnSlot < 0) {
    // Every possible slot is taken by a live connection: the table has as many users as it can.
    if (end >= LockFileMaxSize)
      r = -130;
    else if (takeLiveness(Integer(end)))
      FSlot = TVmxLockSlot{};
    else
      r = -seLockCall;
  }
  // A read lock asked for with the registration is granted as a table lock visit would grant it.
  const bool readLock = r == 0 && WithReadLock && GrantTest(0, 1);
  // Where this connection stands in the journal. A first registration that takes the read lock
  // along leaves the look to the table layer's open, under that lock (no writer can append
  // meanwhile): see NoteJournalUnderReadLock.
  if (r == 0) {
    FJournalNoted = KeepFollowState || !readLock || firstUser;
    if (FJournalNoted) {
      Int64 journalSize = 0;
      if (ListingShowsJournal()) {
        journalSize = NoteJournal();
      } else {
        // Not there under any spelling when the folder was listed, and nobody registered since
        // who could have made it: as NoteJournal notes a journal it found missing.
        FJournalSeen = false;
        FJournalDevice = 0;
        FJournalInode = 0;
        FJournalLookedMissing = true;
      }
      const Integer js = journalSize < 0 ? 0 : Integer(std::min<Int64>(journalSize, kMaxInteger));
      if (!KeepFollowState || JournalStartSize > js) JournalStartSize = js;
    }
  }
  if (r == 0) {
    if (readLock) FHeader.TableLock = ClampShort(FHeader.TableLock + 1);
    FSlot.ConnectionId = FConnectionId;
    FSlot.ConnectionName = FConnectionName;
    FSlot.SlotLock = readLock ? 1 : 0;
    FSlot.Liveness = 0;
    FSlot.Active = 1;
    FSlot.ResourceMode = 0;
    FSlot.EditRecord = 0;
    r = WriteHeaderAndOwnSlot();
  }
  if (r < 0) {
    const Integer taken = FOwnSlot;
    if (FLivenessHeld) dropLiveness();
    // Take the registration back, so that nobody counts a user that is not there.
    TVmxLockSlot empty;
    if (taken >= 0) WriteSlot(taken, empty);
    if (FHeader.Users > 0) --FHeader.Users;
    if (readLock && FHeader.TableLock > 0) --FHeader.TableLock;
    WriteHeader();
    // A slot added at the file's end that could not be written (the disk is full) may have left
    // part of it there, and of the header of a file found short: the file is cut back to what it
    // was, still under the header lock. Nobody else writes without that lock, and cutting needs no
    // room.
    if (taken >= end) FLockStream->Truncate(shortBefore >= 0 ? shortBefore : end);
    FOwnSlot = -1;
    UnlockHeader();
    return DropUnusedLockFile(r);
  }
  if (ReadLocked != nullptr) *ReadLocked = readLock;
  UnlockHeader();
  // Made or opened after the header lock went: a journal made now holds only entries written after
  // this registration (see AdoptJournal); one that was there is the file noted above.
  if (firstUser) OpenJournal(true, FJournalLookedMissing);
  return 0;
}

SmallInt TVmxLockFile2::Close() {
  TCSGuard guard(FLock);
  HoldMayEnd();
  if (!FIsOpen) {
    FLost = false;
    return 0;
  }
  Delist();
  SetLockerActive(false);
  // A registration whose liveness lock was lost is made whole first: the user count and the slot
  // that Close takes away must be this connection's own.
  KeepRegistration();
  if (!FIsOpen) {
    FLost = false;
    return 0;
  }
  // A release still pending is done now: a write lock given up here must still count as a change,
  // or the other connections would keep their old view of the table. Resources let go of are
  // given back with it, or in a visit of their own.
  if (FTableLockState != 0) ReleaseTableLock(FTableLockState, 0);
  if (FIsOpen) GiveBackNow();
  FReadCount = 0;
  FWriteCount = 0;
  FTableLockState = 0;
  FWriteFirstUnused = false;
  if (!FIsOpen) return 0;
  // Dead connections found now are handed to the table layer while this connection can still lock.
  RemoveDeadConnections(0);
  RunDeadConnectionHooks();

  SmallInt r = LockHeader();
  if (r < 0) {
    SetLockerActive(true);
    Enlist();
    return r;
  }
  // No second sweep here: a connection found dead now could no longer be handed to the table layer
  // (this one is leaving), and its slot, left for the next connection's sweep, keeps the files.
  FLivenessHeld = false;
  FLockStream->UnlockRegion(FOwnSlot + kLiveness, 4, true);
  if (FHeader.Users > 0) --FHeader.Users;
  WriteHeader();
  Byte zeros[LockFileSlotSize] = {};
  FLockStream->WriteAt(FOwnSlot, LockFileSlotSize, 0, zeros);
  const Byte users = FHeader.Users;
  // The last one out deletes the journal while it still holds the header lock: a connection that
  // registers after it finds no journal, and nobody registered holds a position in the one
  // deleted. A handle open on it elsewhere (a program that opens it at registration, before its
  // header lock) keeps it.
  r = 0;
  if (users == 0) {
    if (FJournalStream) FJournalStream->CloseFile();
    // A link planted at the journal's name was never this table's journal: it stays.
    if (!FFileSystem->DeleteFile(FJournalName) && FFileSystem->GetLastError() != Integer(ERROR_SHARING_VIOLATION) &&
        FFileSystem->GetLastError() != Integer(ERROR_FILE_NOT_FOUND) &&
        FFileSystem->GetLastError() != Integer(ERROR_PATH_NOT_FOUND) &&
        FFileSystem->GetLastError() != Integer(ERROR_STOPPED_ON_SYMLINK))
      r = -seWrite;
  }
  UnlockHeader();
  CloseFiles();
  FIsOpen = false;
  FOwnSlot = -1;
  FRecordLockNesting = 0;
  FRecordUnlockDeferred = false;
  NoteRecordUnlock(false);
  FResource1Count = 0;
  FResource2Count = 0;
  FGiveBackPending = 0;
  FGiveBackQueued.store(false, std::memory_order_relaxed);

  // The last connection removes the lock file. The file layer refuses to delete a file that any
  // handle has open, so a connection that has just opened the lock file keeps it.
  if (users == 0 && !FFileSystem->DeleteFile(FLockName) &&
      FFileSystem->GetLastError() != Integer(ERROR_SHARING_VIOLATION) &&
      FFileSystem->GetLastError() != Integer(ERROR_FILE_NOT_FOUND) &&
      FFileSystem->GetLastError() != Integer(ERROR_STOPPED_ON_SYMLINK))
    r = -seWrite;
  return r;
}

// ---- Dead connections ------------------------------------------------------------------------------

SmallInt TVmxLockFile2::RemoveDeadConnections(Integer Adjust, bool Write) {
  SmallInt r = LockHeader();
  if (r < 0) return r;
  const Int64 end = SlotEnd();
  if (end < 0) r = SmallInt(end);
  Integer live = 0, readers = 0, writers = 0;
  bool res1 = false, res2 = false, deadWriter = false;
  TVmxLockSlot s;
  for (Int64 off = LockFileHeaderSize; r == 0 && off < end; off += LockFileSlotSize) {
    // Whether another slot's owner lives is asked by locking its liveness bytes, not by reading them.
    r = off == FOwnSlot ? ReadSlot(Integer(off), s) : ReadSlotFields(Integer(off), s);
    if (r < 0) break;
    if (off != FOwnSlot && s.Active != 0 && FLockStream->LockRegion(off + kLiveness, 4, true)) {
      // Nobody holds the liveness bytes: the owner is gone.
      FLockStream->UnlockRegion(off + kLiveness, 4, true);
      if (s.SlotLock < 0) deadWriter = true;
      s.SlotLock = 0;
      s.Liveness = 0;
      s.EditRecord = 0;
      s.Active = 0;
      s.ResourceMode = 0;
      r = WriteSlot(Integer(off), s);
      if (r < 0) break;
      FDeadFound.push_back(s.ConnectionId);
    }
    if (s.Active != 0) {
      ++live;
      if (s.SlotLock > 0) ++readers;
      if (s.SlotLock < 0) ++writers;
      if (s.ResourceMode == 1) res1 = true;
      if (s.ResourceMode == 2) res2 = true;
    }
  }
  if (r == 0) {
    // The lock state is recomputed from the live slots alone: one writer gives -1, otherwise the
    // number of readers. Waiting counters cannot exceed the connections that could be waiting.
    FHeader.Users = ClampByte(live);
    Integer waiting = std::min<Integer>(FHeader.Waiting, Adjust <= 0 ? live - 1 : live);
    waiting = std::max<Integer>(waiting, 0);
    Integer waitRW = std::min<Integer>(FHeader.WaitRW, Adjust == 1 ? waiting - 1 : waiting);
    waitRW = std::max<Integer>(waitRW, 0);
    FHeader.Waiting = ClampShort(waiting);
    FHeader.WaitRW = ClampShort(waitRW);
    FHeader.TableLock = writers > 0 ? ShortInt(-1) : ClampShort(readers);
    FHeader.Resource1Held = res1 ? 1 : 0;
    FHeader.Resource2Held = res2 ? 1 : 0;
    // A writer that died holding the write lock may have written (even finished its write: the
    // release that would have stepped the counter is deferred) without the counter showing it.
    // The sweep steps the counter for it, so that every connection, in every program, reads
    // again what it keeps of the table; no write set tells of that step.
    if (deadWriter) {
      FHeader.ChangeCounter = Integer(Cardinal(FHeader.ChangeCounter) + 1);
      ForbidWrites(FHeader.ChangeCounter);
    }
    if (Write) r = WriteHeader();
  }
  UnlockHeader();
  return r;
}

void TVmxLockFile2::RunDeadConnectionHooks() {
  if (FRunningHooks || FDeadFound.empty()) return;
  if (FLockStream && FLockStream->LockDepth() > 0) return;  // never under the header lock
  if (!OnDeadConnection) {
    FDeadFound.clear();
    return;
  }
  struct TFlag {
    bool& F;
    explicit TFlag(bool& f) : F(f) { F = true; }
    ~TFlag() { F = false; }
  } flag(FRunningHooks);
  while (!FDeadFound.empty()) {
    const Integer id = FDeadFound.front();
    FDeadFound.erase(FDeadFound.begin());
    OnDeadConnection(this, id);
  }
}

// ---- Table locks -----------------------------------------------------------------------------------

// Read: no writer. Write: the table free, or (upgrade) this connection its only reader. Exclusive:
// no other registered connection.
bool TVmxLockFile2::GrantTest(const TVmxLockHeader& H, Byte Current, Byte Wanted) {
  switch (Wanted) {
    case 1:
      return H.TableLock >= 0;
    case 2:
      return Current == 0 ? H.TableLock == 0 : H.TableLock == 1;
    default:
      return H.Users == 1;
  }
}

// A look at the table lock and the user count without the header lock (they are read together,
// beside byte 0, which the header lock's holder has locked): whether GrantTest could pass. Only a
// hint for a waiter, which tests again under the header lock before it takes the table lock; true
// when the bytes cannot be read.
bool TVmxLockFile2::MayGrant(Byte Current, Byte Wanted) {
  if (!FLockStream || !FLockStream->IsOpen()) return true;
  Byte b[6];  // TableLock at 5 .. Users at 10
  if (FLockStream->ReadUnchecked(5, sizeof b, b) != 0) return true;
  TVmxLockHeader h = FHeader;
  h.TableLock = ShortInt(b[0]);
  h.Users = b[5];
  return GrantTest(h, Current, Wanted);
}

// After a failed wait the header lock is no longer held; the counters are given back under a new
// one. When the wait failed because the header lock itself could not be had (its stream already
// tried for minutes), one immediate try is made instead of another such wait: the caller gets its
// answer now, and counters left standing are trimmed by the next sweep.
void TVmxLockFile2::GiveBackWaitCounters(bool Upgrade, bool HeaderLockFailed) {
  if (HeaderLockFailed) {
    TCSGuard guard(FLock);
    if (!TryHeaderRegion()) return;
    if (ReadHeader() == 0) {
      if (FHeader.Waiting > 0) --FHeader.Waiting;
      if (Upgrade && FHeader.WaitRW > 0) --FHeader.WaitRW;
      WriteHeader();
    }
    ReleaseHeaderRegion();
    return;
  }
  if (LockHeader() < 0) return;
  if (FHeader.Waiting > 0) --FHeader.Waiting;
  if (Upgrade && FHeader.WaitRW > 0) --FHeader.WaitRW;
  WriteHeader();
  UnlockHeader();
}

SmallInt TVmxLockFile2::AcquireTableLock(Byte Current, Byte Wanted, SmallInt& Count, bool LongWait) {
  if (!FIsOpen) {
    if (FLost) return -103;  // registration lost and not restored: never pretend to lock
    ++Count;
    return 0;
  }
  SmallInt r = LockHeader();
  if (r < 0) return r;
  // Releases still pending in other connections of this process that keep the lock away are
  // carried out in this visit; where that cannot be done, they are done first, each in a visit of
  // its own, and the header looked at again, so that the request finds the table free at its first
  // look instead of counting itself as waiting.
  if (Wanted <= 2 && !GrantTest(Current, Wanted) && !MergeNeighbourReleases(Current, Wanted) &&
      NeighbourReleaseMayBePending()) {
    UnlockHeader();
    ReleaseOthersPending(Wanted == 1);
    r = LockHeader();
    if (r < 0) return r;
  }

  const bool upgrade = Wanted == 2 && Current == 1;
  if (upgrade && !GrantTest(Current, Wanted) && FHeader.WaitRW > 0) {
    // Another reader already waits to upgrade. Neither can have the write lock while the other
    // keeps its read lock, so waiting would only let both time out. A counter left by a waiter that
    // died is trimmed first; if another upgrader remains, this request fails at once, and its
    // caller's giving up the read lock lets the first one through.
    r = RemoveDeadConnections(0);
    if (r == 0 && !GrantTest(Current, Wanted) && FHeader.WaitRW > 0) r = -103;
    if (r < 0) {
      UnlockHeader();
      return r;
    }
  }
  if (!GrantTest(Current, Wanted)) {
    FHeader.Waiting = ClampShort(FHeader.Waiting + 1);
    if (upgrade) FHeader.WaitRW = ClampShort(FHeader.WaitRW + 1);
    r = WriteHeader();
    if (r < 0) {
      UnlockHeader();
      return r;
    }
    const Integer rounds = LongWait ? LongWaitRounds : ShortWaitRounds;
    UInt64 budgetUs = 0;
    for (Integer i = 0; i < rounds; ++i) budgetUs += UInt64(WaitMinMs + Random(WaitSpreadMs)) * 1000;
    UInt64 waitedUs = 0;
    Cardinal pauseUs = FirstWaitPauseUs;
    bool swept = false;
    for (bool locked = true;;) {
      if (locked) UnlockHeader();
      locked = false;
      if (waitedUs >= budgetUs) {
        r = -103;
        break;
      }
      if (ReleaseOthersPending()) {
        // A release pending in a neighbour of this process was done now instead of waited for; it
        // counts as the shortest pause, so that the wait still ends.
        waitedUs += FirstWaitPauseUs;
      } else {
        const Cardinal p = Cardinal(std::min<UInt64>(pauseUs, budgetUs - waitedUs));
        WaitPause(p);
        waitedUs += p;
        pauseUs = std::min(pauseUs * 2, LongestWaitPauseUs);
      }
      if (!swept && waitedUs >= budgetUs / 2) {
        // The sweep's look at the header is the wait's next look too.
        swept = true;
        if (LockHeader() < 0) {
          r = -99;
          break;
        }
        locked = true;
        RemoveDeadConnections(upgrade ? 2 : 1);
        if (GrantTest(Current, Wanted)) break;
        continue;
      }
      // The header lock is taken only for a look that may grant, and for the last look: while the
      // table lock is clearly still held, a look without it costs one transfer instead of three
      // calls, and leaves the header lock free for the holder's release.
      if (waitedUs < budgetUs && !MayGrant(Current, Wanted)) continue;
      if (LockHeader() < 0) {
        r = -99;
        break;
      }
      locked = true;
      if (GrantTest(Current, Wanted)) break;
    }
    if (r < 0) {
      GiveBackWaitCounters(upgrade, r == -99);
      return r;
    }
    if (FHeader.Waiting > 0) --FHeader.Waiting;
    if (upgrade && FHeader.WaitRW > 0) --FHeader.WaitRW;
  }

  r = ReadSlot(FOwnSlot, FSlot);
  if (r == 0 && !OwnSlotIntact()) {
    // Another connection took this one for dead and cleared its slot: register again and retry.
    // (Neighbours' releases are merged only while this connection holds its registration; should
    // one have been, it is taken back.)
    if (!FMerged.empty()) FHeader = FMergeSavedHeader;
    WriteHeader();
    UnlockHeader();
    FinishMergedReleases(-1);
    if (OnTableError) OnTableError(108, std::string());
    ReRegister(Current == 1 ? 1 : 0);
    if (!FIsOpen) return -103;
    return AcquireTableLock(FTableLockState, Wanted, Count, LongWait);
  }
  if (r < 0) {
    if (!FMerged.empty()) FHeader = FMergeSavedHeader;
    WriteHeader();
    UnlockHeader();
    FinishMergedReleases(r);
    return r;
  }
  // On a network folder a read lock taken here carries out the read releases still pending in
  // this process's other connections to the table (a query's, say, beside the table's own): each
  // would otherwise be a visit of its own a tick later.
  // A read lock asked for first in a hold that will write the table (WriteFirstDuringHold): the
  // write lock when the table is free, and the number's resource when that is free too.
  const bool writeFirst = FWriteFirst != 0 && Wanted == 1 && Current == 0 && FMerged.empty() &&
                          FHeader.TableLock == 0 && FWriteCount == 0 && OwnSlotHeld();
  const bool drawFirst = writeFirst && FWriteFirst == 2 && FResource1Count == 0 && (FGiveBackPending & 1) == 0 &&
                         FHeader.Resource1Held == 0;
  if (Wanted == 1 && OnNetworkFolder && FMerged.empty() && !writeFirst) MergeNeighbourReleases(Current, Wanted, true);
  FSavedTableLock = FHeader.TableLock;
  ShortInt slotLock;
  if (drawFirst) FHeader.Resource1Held = 1;
  if (writeFirst) {
    FHeader.TableLock = -1;
    slotLock = -1;
  } else if (Wanted == 1) {
    FHeader.TableLock = ClampShort(FHeader.TableLock + 1);
    slotLock = 1;
  } else {
    FHeader.TableLock = -1;
    slotLock = -1;
  }
  const Byte givenBack = EnterGiveBacks();
  // One byte says which resource a slot holds; resource 1 wins when both are held.
  if (drawFirst) FSlot.ResourceMode = 1;
  r = WriteOwnSlotAndHeader(slotLock, true);
  GiveBacksWritten(givenBack, r);
  if (r == 0) {
    ++Count;
    FWriteFirstGranted = writeFirst;
    if (drawFirst) {
      // Held in the file, counted by nobody: the draw takes it without a visit, and the write
      // lock's release gives it back (or the locker thread, should the hold end first).
      FGiveBackPending = Byte(FGiveBackPending | 1);
      if (FLockerJoined && !NoLockerThread) {
        FGiveBackLooks = 0;
        FGiveBackQueued.store(true, std::memory_order_relaxed);
        Locker().Scheduled.fetch_add(1);
        TqzThreadLockerThread::Wake();
      }
    }
  } else {
    FHeader.TableLock = FSavedTableLock;
    if (drawFirst) {
      FHeader.Resource1Held = 0;
      FSlot.ResourceMode = (FResource2Count > 0 || (FGiveBackPending & 2) != 0) ? 2 : 0;
    }
    WriteOwnSlot(Current == 1 ? 1 : 0, false);
  }
  UnlockHeader();
  FinishMergedReleases(r);
  return r;
}

// Moves this connection's table lock in the file from Current to Wanted: down by a release, up by
// an acquisition with the long wait (Count is the nesting count that a grant raises).
SmallInt TVmxLockFile2::ChangeTableLock(Byte Current, Byte Wanted, SmallInt& Count) {
  if (Wanted < Current) return ReleaseTableLock(Current, Wanted);
  return AcquireTableLock(Current, Wanted, Count, true);
}

SmallInt TVmxLockFile2::ReleaseTableLock(Byte Current, Byte Target) {
  HoldMayEnd();
  if (!FIsOpen) {
    FTableLockState = Target;
    return 0;
  }
  SmallInt r = LockHeader();
  if (r < 0) return r;
  r = ReadSlot(FOwnSlot, FSlot);
  if (r < 0) {
    UnlockHeader();
    return r;
  }
  const bool writeGivenUp = Current == 2;
  // A write lock taken in place of a read lock (WriteFirstDuringHold) that no write asked for
  // changed nothing: given up as a read lock is, without a step of the change counter, so that no
  // other connection reads the table again for it.
  const bool changed = writeGivenUp && !FWriteFirstUnused;
  if (writeGivenUp) FWriteFirstUnused = false;
  const ShortInt slotLock = Target == 1 ? 1 : 0;
  if (OwnSlotIntact()) {
    if (FHeader.TableLock == 0) {
      // The header records no table lock at all: the error is reported, and header and slot are set
      // to what this connection keeps (a read lock after a downgrade), so that they agree again.
      FHeader.TableLock = slotLock;
      WriteHeader();
      WriteOwnSlot(slotLock, writeGivenUp && FRecordUnlockDeferred);
      if (writeGivenUp) FRecordUnlockDeferred = false;
      UnlockHeader();
      FTableLockState = Target;
      if (OnTableError) OnTableError(109, std::string());
      return 0;
    }
    if (writeGivenUp) {
      // Nobody else can hold a table lock beside a writer: after a downgrade this connection is the
      // only reader.
      if (FRecordUnlockDeferred) FSlot.EditRecord = 0;
      FHeader.TableLock = Target == 1 ? 1 : 0;
      if (changed) {
        FHeader.ChangeCounter = Integer(Cardinal(FHeader.ChangeCounter) + 1);
        SeenChangeCounter = FHeader.ChangeCounter;
        PublishWrites(FHeader.ChangeCounter);
      }
    } else if (FHeader.TableLock > 0) {
      --FHeader.TableLock;
    }
    const Byte givenBack = EnterGiveBacks();
    r = WriteOwnSlotAndHeader(slotLock, false);
    GiveBacksWritten(givenBack, r);
    if (r == 0 && writeGivenUp) FRecordUnlockDeferred = false;
    // The counter did not reach the file: the next step to this value is somebody else's. The
    // writes published for it are gone with it: the release made again publishes everything, so
    // that the other connections of the process read the table again rather than keep what this
    // write changed.
    if (r < 0 && changed) {
      ForgetWrites(FHeader.ChangeCounter);
      FWrites.SetEverything();
    }
    UnlockHeader();
    if (r < 0) {
      if (writeGivenUp) FWriteFirstUnused = !changed;
      return r;
    }
    FTableLockState = Target;
    if (OnTableUnlocked) OnTableUnlocked(this, changed);
    return 0;
  }
  UnlockHeader();
  if (OnTableUnlocked) OnTableUnlocked(this, writeGivenUp);
  if (OnTableError) OnTableError(108, std::string());
  ReRegister(Target);
  return 0;
}

// Registers again in the same lock file after another connection cleared this one's slot (it took
// the connection for dead: its handle was lost). The journal position and the change counter seen
// are kept, so that the table layer still follows what happened meanwhile. The table lock that the
// caller still counts (Target: 1 read, 2 write) is taken again.
void TVmxLockFile2::ReRegister(Byte Target) {
  HoldMayEnd();
  CloseFiles();
  FIsOpen = false;
  FTableLockState = 0;
  FWriteFirstUnused = false;
  FRecordUnlockDeferred = false;
  NoteRecordUnlock(false);
  FOwnSlot = -1;
  // Resources let go of but not yet given back went with the cleared slot.
  FGiveBackPending = 0;
  FGiveBackQueued.store(false, std::memory_order_relaxed);
  ++FReRegistrations;
  if (Register(true) < 0) {
    FLost = true;
    return;
  }
  FLost = false;
  FIsOpen = true;
  if (Target != 0) {
    SmallInt count = 0;
    if (AcquireTableLock(0, Target, count, true) == 0) FTableLockState = Target;
  }
}

bool TVmxLockFile2::OwnSlotIntact() const {
  return FSlot.Active == 1 && FSlot.ConnectionId == FConnectionId && FSlot.Liveness != kMaxInteger;
}

// The liveness lock belongs to the handle. When the lock stream lost its handle (a failed transfer
// closes it; the next transfer opens the file again), the lock went with it, and the next sweep of
// another connection takes this one for dead. While the slot is still this connection's, its
// liveness bytes are locked again under the header lock, before anybody can notice. When somebody
// cleared or took the slot meanwhile, the connection registers again in a slot of its own: it must
// never count on, write or clear a slot that is somebody else's now.
void TVmxLockFile2::KeepRegistration() {
  // A registration made again while the share was down failed: it is made at every lock call until
  // the share lets it through, taking again the table lock the caller still counts. Left lost, the
  // connection could never lock the table again while it stays open (every later change refused as
  // if another program held the table).
  if (!FIsOpen && FLost) {
    ReRegister(FWriteCount > 0 ? 2 : FReadCount > 0 ? 1 : 0);
    return;
  }
  if (!FIsOpen || !FLivenessHeld || OwnSlotHeld()) return;
  // Another connection may have taken this one for dead meanwhile and written the table.
  HoldMayEnd();
  if (LockHeader() < 0) {
    // The file is gone: the others took this connection for dead, and the last of them to leave
    // deleted it. Only a registration in a file made anew lets the connection lock again. Any
    // other failure (the server out of reach) is tried again at the next operation.
    if (FLockStream && !FLockStream->IsOpen() && FFileSystem->GetLastError() == Integer(ERROR_FILE_NOT_FOUND)) {
      if (OnTableError) OnTableError(108, std::string());
      ReRegister(FTableLockState);
    }
    return;
  }
  bool kept = ReadSlot(FOwnSlot, FSlot) == 0 && OwnSlotIntact() &&
              FLockStream->LockRegion(FOwnSlot + kLiveness, 4, true);
  if (kept) FLivenessOpenCount = FLockStream->OpenCount();
  UnlockHeader();
  if (kept) return;
  if (OnTableError) OnTableError(108, std::string());
  ReRegister(FTableLockState);
}

// The public lock operations pause FailurePauseMs after a failure, so that callers retrying at once
// do not spin; the pause is made after the critical section was left, since the locker thread and
// the session's other threads need it meanwhile.

SmallInt TVmxLockFile2::LockRead() {
  SmallInt r = 0;
  {
    TCSGuard guard(FLock);
    KeepRegistration();
    // An edit lock whose release failed is released again at every lock call until it reaches the
    // file: a connection that goes on only reading does not keep others from the row.
    ReleaseFailedRecordUnlock();
    if (FReadCount > 0 || FWriteCount > 0 || FTableLockState != 0) {
      ++FReadCount;
      CancelRelease();
    } else {
      // A write lock of this process whose release is only pending would keep the read lock away:
      // the request carries its release out (see AcquireTableLock).
      FWriteFirst = TakeWriteFirst();
      FWriteFirstGranted = false;
      r = ChangeTableLock(FTableLockState, 1, FReadCount);
      FWriteFirst = 0;
      if (r == 0) {
        // The write lock taken in place of the read lock is held in the file with no write
        // counted, as after an unlock: the write lock asked for next takes it as it stands.
        FTableLockState = FWriteFirstGranted ? 2 : 1;
        FWriteFirstUnused = FWriteFirstGranted;
        CancelRelease();
      }
    }
    RunDeadConnectionHooks();
  }
  if (r < 0) Pause(FailurePauseMs);
  return r;
}

SmallInt TVmxLockFile2::WriteLockInternal(bool LongWait) {
  KeepRegistration();
  ReleaseFailedRecordUnlock();
  FWriteFirstUnused = false;
  if (FWriteCount > 0 || FTableLockState == 2) {
    ++FWriteCount;
    CancelRelease();
    return 0;
  }
  // Any table lock of another connection keeps the write lock away. Those of this process whose
  // release is only pending are given up in the visit that grants it (UpgradeIfOnlyReader,
  // AcquireTableLock), so that the first look at the file can grant it instead of counting this
  // connection as waiting and looking again.
  if (FTableLockState == 1 && FReadCount == 0) {
    // The read lock in the file is only a release still pending: nobody counts on it. When this
    // connection is the table's only reader, it becomes the write lock in one visit to the file.
    const SmallInt u = UpgradeIfOnlyReader();
    if (u < 0) return u;
    if (u == 1) {
      ++FWriteCount;
      FTableLockState = 2;
      CancelRelease();
      return 0;
    }
    // Otherwise, asked for as an upgrade, the request would wait to be the only reader while
    // holding the critical section, so this connection's locker thread could never give the read
    // lock up, and every other connection in the same state would wait for this one. It is given
    // up first and the write lock asked for from nothing.
    const SmallInt r = ReleaseTableLock(1, 0);
    if (r < 0) return r;
    if (FReleaseState == 1) FReleaseState = 0;
  }
  const SmallInt r = LongWait ? ChangeTableLock(FTableLockState, 2, FWriteCount)
                              : AcquireTableLock(FTableLockState, 2, FWriteCount, false);
  if (r == 0) {
    FTableLockState = 2;
    CancelRelease();
  }
  return r;
}

SmallInt TVmxLockFile2::UpgradeIfOnlyReader() {
  if (!FIsOpen) return 0;
  SmallInt r = LockHeader();
  if (r < 0) return r;
  r = ReadSlot(FOwnSlot, FSlot);
  // A slot taken for dead, or other readers (but for this process's connections whose read
  // releases are only pending, given up in this visit): the caller's usual way handles it.
  if (r < 0 || !OwnSlotIntact() || FSlot.SlotLock != 1 || FHeader.TableLock < 1 ||
      (FHeader.TableLock != 1 && !MergeNeighbourReleases(1, 2))) {
    UnlockHeader();
    return r < 0 ? r : SmallInt(0);
  }
  FSavedTableLock = FHeader.TableLock;
  FHeader.TableLock = -1;
  const Byte givenBack = EnterGiveBacks();
  r = WriteOwnSlotAndHeader(-1, true);
  GiveBacksWritten(givenBack, r);
  if (r < 0) {
    FHeader.TableLock = FSavedTableLock;
    WriteOwnSlot(1, false);
  }
  UnlockHeader();
  FinishMergedReleases(r);
  return r < 0 ? r : SmallInt(1);
}

SmallInt TVmxLockFile2::LockWrite() {
  SmallInt r;
  {
    TCSGuard guard(FLock);
    r = WriteLockInternal(true);
    RunDeadConnectionHooks();
  }
  if (r < 0) Pause(FailurePauseMs);
  return r;
}

bool TVmxLockFile2::TryLockWrite() {
  SmallInt r;
  {
    TCSGuard guard(FLock);
    r = WriteLockInternal(false);
    RunDeadConnectionHooks();
  }
  if (r < 0) Pause(FailurePauseMs);
  return r == 0;
}

bool TVmxLockFile2::TryLockExclusive(bool Wait) {
  SmallInt r;
  {
    TCSGuard guard(FLock);
    r = ExclusiveLockInternal(Wait);
    RunDeadConnectionHooks();
  }
  if (r < 0 && (Wait || r != -130)) Pause(FailurePauseMs);
  return r == 0;
}

SmallInt TVmxLockFile2::ExclusiveLockInternal(bool Wait) {
  if (!FIsOpen) return WriteLockInternal(false);
  KeepRegistration();
  if (!FIsOpen) return -103;
  SmallInt r = RemoveDeadConnections(0);
  // The sweep counted the live connections: with others among them the lock cannot be had now.
  if (r == 0 && !Wait && FHeader.Users != 1) r = -130;
  if (r == 0) {
    if (FWriteCount > 0 || FTableLockState == 2) {
      r = LockHeader();
      if (r == 0) {
        if (FHeader.Users == 1) {
          ++FWriteCount;
          FWriteFirstUnused = false;
          CancelRelease();
        } else {
          r = -130;
        }
        UnlockHeader();
      }
    } else {
      r = AcquireTableLock(FTableLockState, 3, FWriteCount, false);
      if (r == 0) {
        FTableLockState = 2;
        CancelRelease();
      }
    }
  }
  return r;
}

SmallInt TVmxLockFile2::UnlockRead() {
  TCSGuard guard(FLock);
  if (FReadCount > 0 && --FReadCount == 0) ScheduleRelease();
  return 0;
}

SmallInt TVmxLockFile2::UnlockWrite() {
  TCSGuard guard(FLock);
  if (FWriteCount > 0 && --FWriteCount == 0) ScheduleRelease();
  return 0;
}

bool TVmxLockFile2::IsTableLocked() const { return FReadCount > 0 || FWriteCount > 0; }

bool TVmxLockFile2::HoldStamp(Cardinal& Generation) {
  TCSGuard guard(FLock);
  Generation = HoldGeneration();
  return FIsOpen && FTableLockState != 0 && (FReadCount > 0 || FWriteCount > 0) && OwnSlotHeld();
}

bool TVmxLockFile2::ChangedSinceSeen() {
  TCSGuard guard(FLock);
  if (!FIsOpen || !FLockStream || FHeader.ChangeCounter != SeenChangeCounter) return true;
  // A table lock of this connection in the file (a pending release included) keeps every other
  // connection from holding the write lock, so none can give one up; the image read when the lock
  // was taken still has the counter. Not once the liveness lock is lost: a sweep may have cleared
  // the lock meanwhile.
  if (FTableLockState != 0 && OwnSlotHeld()) return false;
  Byte counter[4];
  if (FLockStream->ReadUnchecked(kChangeCounterOffset, 4, counter) != 0) return true;
  return GetI32(counter) != SeenChangeCounter;
}

bool TVmxLockFile2::CanLockHeader() {
  TCSGuard guard(FLock);
  if (!FIsOpen || NoLockFile || IsTableLocked() || !FLockStream) return false;
  if (FLivenessHeld && !OwnSlotHeld()) {
    KeepRegistration();
    if (!FIsOpen) return false;
  }
  // One try, no waiting: the stream's Lock would retry for minutes.
  if (!TryHeaderRegion()) return false;
  const SmallInt r = ReadHeader();
  ReleaseHeaderRegion();
  return r == 0;
}

// ---- Deferred release ------------------------------------------------------------------------------

void TVmxLockFile2::CancelRelease() {
  if (FReleaseState == 1) {
    FReleaseState = 0;
    FReleaseQueued.store(false, std::memory_order_relaxed);
  }
}

Cardinal TVmxLockFile2::LockerTick() {
  // An edit lock's release that failed is made again once a tick, until it reaches the file.
  if (FRecordUnlockFailed && ++FUnlockRetryLooks >= LockerTickMs / LockerPeekMs) {
    FUnlockRetryLooks = 0;
    ReleaseFailedRecordUnlock();
  }
  if (!FRecordUnlockFailed || !FIsOpen) FUnlockRetryQueued.store(false, std::memory_order_relaxed);
  const Cardinal next = LockerTickReleases();
  return FUnlockRetryQueued.load(std::memory_order_relaxed) ? std::min(next, Cardinal(LockerPeekMs)) : next;
}

Cardinal TVmxLockFile2::LockerTickReleases() {
  // A resource let go of is given back a tick later at the latest, unless a visit took it along.
  // While a status change holds the write lock in the file (whose release is held too), the
  // release takes it along: a program that wants the resource to append needs the write lock
  // anyway.
  const bool carriedByRelease = OnNetworkFolder && FTableLockState == 2 && ReleasesHeldNow();
  if (FGiveBackPending != 0 && !carriedByRelease && ++FGiveBackLooks >= LockerTickMs / LockerPeekMs) {
    FGiveBackLooks = 0;
    GiveBackNow();
  }
  if (FReleaseState != 1) {
    FPendingLooks = 0;
    FReleaseQueued.store(false, std::memory_order_relaxed);
    return Cardinal(FGiveBackPending != 0 ? LockerPeekMs : LockerTickMs);
  }
  if (OnNetworkFolder && ReleasesHeldNow()) {
    FPendingLooks = 0;
    return Cardinal(LockerPeekMs);
  }
  if (++FPendingLooks < LockerTickMs / LockerPeekMs && (OnNetworkFolder || PeekWaiting() <= 0))
    return Cardinal(LockerPeekMs);
  FPendingLooks = 0;
  ReleaseDeferred();
  return Cardinal(FReleaseState == 1 || FGiveBackPending != 0 ? LockerPeekMs : LockerTickMs);
}

void TVmxLockFile2::ScheduleRelease() {
  if (FReleaseState == 2) {
    // Not registered (or the locker is stopped): nothing to defer to.
    FReleaseState = 1;
    ReleaseDeferred();
    FReleaseState = 2;
    return;
  }
  FReleaseState = 1;
  FPendingLooks = 0;
  if (NoLockerThread || !FLockerJoined) {
    ReleaseDeferred();
    return;
  }
  // A walk schedules a release at every row: one reading of the clock serves both questions.
  const Cardinal ticks = GetTickCount();
  // Within a hold (a status change) the change's end gives the lock up whenever another program
  // may want it, and the locker thread still looks at the Waiting counter every LockerPeekMs
  // meanwhile: the Waiting counter is not read at each lock the change lets go of.
  if (Integer(ticks) / 100 < 5 || (!OnNetworkFolder && !ReleasesHeldNow() && WaiterSeenNow(ticks))) {
    ReleaseDeferred();
    return;
  }
  // The locker thread now looks every LockerPeekMs until the release is done.
  FReleaseQueued.store(true, std::memory_order_relaxed);
  Locker().Scheduled.fetch_add(1);
  TqzThreadLockerThread::Wake();
}

bool TVmxLockFile2::WaiterSeenNow(Cardinal Ticks) {
  if (FPeeked && Ticks == FLastPeekTicks) return false;
  FPeeked = true;
  FLastPeekTicks = Ticks;
  return PeekWaiting() > 0;
}

ShortInt TVmxLockFile2::PeekWaiting() {
  if (!FLockStream || !FLockStream->IsOpen()) return 0;
  Byte waiting = 0;
  if (FLockStream->ReadUnchecked(11, 1, &waiting) == 0) return ShortInt(waiting);
  // A failed transfer may have closed the handle, and the liveness lock with it.
  HoldMayEnd();
  return 0;
}

void TVmxLockFile2::Enlist() {
  if (!FListedName.empty()) return;
  std::string full;
  FFileSystem->ExpandFileName(FLockName, full);
  if (full.empty()) return;
  std::lock_guard<std::recursive_mutex> g(ListMutex());
  FListedName = full;
  ListedLockFiles().emplace(FListedName, this);
}

void TVmxLockFile2::Delist() {
  if (FListedName.empty()) return;
  std::lock_guard<std::recursive_mutex> g(ListMutex());
  auto [from, to] = ListedLockFiles().equal_range(FListedName);
  for (auto it = from; it != to; ++it)
    if (it->second == this) {
      ListedLockFiles().erase(it);
      break;
    }
  // With the process's last connection to the file its sets go: the file may be deleted and made
  // anew, and its counter start again at values that the sets stand for.
  if (ListedLockFiles().count(FListedName) == 0) ForgetAllWrites();
  FListedName.clear();
}

void TVmxLockFile2::PublishWrites(Integer Counter) {
  std::shared_ptr<const TVmxWriteSet> set = FWrites.Take();
  if (FListedName.empty()) return;
  std::lock_guard<std::mutex> g(PublishedMutex());
  std::deque<TPublishedWrites>& sets = PublishedWrites()[FListedName];
  const auto forbidden = std::find_if(sets.begin(), sets.end(), [&](const TPublishedWrites& P) {
    return P.Counter == Counter && P.Set == nullptr;
  });
  if (forbidden != sets.end()) return;
  std::erase_if(sets, [&](const TPublishedWrites& P) { return P.Counter == Counter; });
  if (!TracksWrites) return;
  sets.push_back(TPublishedWrites{Counter, std::move(set)});
  while (sets.size() > std::size_t(PublishedWritesKept)) sets.pop_front();
}

void TVmxLockFile2::ForgetWrites(Integer Counter) {
  if (FListedName.empty()) return;
  std::lock_guard<std::mutex> g(PublishedMutex());
  const auto it = PublishedWrites().find(FListedName);
  if (it != PublishedWrites().end())
    std::erase_if(it->second, [&](const TPublishedWrites& P) { return P.Counter == Counter; });
}

void TVmxLockFile2::ForbidWrites(Integer Counter) {
  if (FListedName.empty()) return;
  std::lock_guard<std::mutex> g(PublishedMutex());
  std::deque<TPublishedWrites>& sets = PublishedWrites()[FListedName];
  std::erase_if(sets, [&](const TPublishedWrites& P) { return P.Counter == Counter; });
  sets.push_back(TPublishedWrites{Counter, nullptr});
  while (sets.size() > std::size_t(PublishedWritesKept)) sets.pop_front();
}

void TVmxLockFile2::ForgetAllWrites() {
  if (FListedName.empty()) return;
  std::lock_guard<std::mutex> g(PublishedMutex());
  PublishedWrites().erase(FListedName);
  FollowedImages().erase(FListedName);
}

std::shared_ptr<const std::vector<Byte>> TVmxLockFile2::FollowedImage(Integer Counter, const TFollowedFile& File) const {
  if (FListedName.empty()) return nullptr;
  std::lock_guard<std::mutex> g(PublishedMutex());
  const auto it = FollowedImages().find(FListedName);
  if (it == FollowedImages().end() || it->second.Counter != Counter) return nullptr;
  for (const auto& [file, bytes] : it->second.Files)
    if (file == File) return bytes;
  return nullptr;
}

void TVmxLockFile2::NoteFollowedImage(Integer Counter, const TFollowedFile& File, std::vector<Byte> Bytes) {
  if (FListedName.empty()) return;
  std::lock_guard<std::mutex> g(PublishedMutex());
  TFollowedImages& f = FollowedImages()[FListedName];
  if (f.Counter != Counter) f = TFollowedImages{Counter, {}, -1};
  std::erase_if(f.Files, [&](const auto& P) { return P.first == File; });
  if (f.Files.size() >= FollowedFilesKept) return;
  f.Files.emplace_back(File, std::make_shared<const std::vector<Byte>>(std::move(Bytes)));
}

bool TVmxLockFile2::NeighbourListed() const {
  if (FListedName.empty()) return false;
  // Not waited for: a thread holding the list may be waiting for this connection's header lock.
  std::unique_lock<std::recursive_mutex> g(ListMutex(), std::try_to_lock);
  return !g.owns_lock() || ListedLockFiles().count(FListedName) > 1;
}

Int64 TVmxLockFile2::FollowedJournalSize(Integer Counter) const {
  if (FListedName.empty()) return -1;
  std::lock_guard<std::mutex> g(PublishedMutex());
  const auto it = FollowedImages().find(FListedName);
  return it == FollowedImages().end() || it->second.Counter != Counter ? -1 : it->second.JournalSize;
}

void TVmxLockFile2::NoteFollowedJournalSize(Integer Counter, Int64 Size) {
  if (FListedName.empty()) return;
  std::lock_guard<std::mutex> g(PublishedMutex());
  TFollowedImages& f = FollowedImages()[FListedName];
  if (f.Counter != Counter) f = TFollowedImages{Counter, {}, -1};
  f.JournalSize = Size;
}

void TVmxLockFile2::ForgetFollowed() {
  if (FListedName.empty()) return;
  std::lock_guard<std::mutex> g(PublishedMutex());
  FollowedImages().erase(FListedName);
}

bool TVmxLockFile2::WritesSinceSeen(std::vector<std::shared_ptr<const TVmxWriteSet>>& Sets) const {
  return WritesSince(SeenChangeCounter, Sets);
}

bool TVmxLockFile2::StepsLeftNoJournal(Integer From) const {
  // A set is published only by the release that makes its step, under the header lock; a dead
  // writer's step (the sweep's) has none, nor has a step made in another program.
  std::vector<std::shared_ptr<const TVmxWriteSet>> sets;
  if (!WritesSince(From, sets)) return false;
  return std::none_of(sets.begin(), sets.end(), [](const auto& S) { return S->JournalLeft; });
}

bool TVmxLockFile2::WritesSince(Integer From, std::vector<std::shared_ptr<const TVmxWriteSet>>& Sets) const {
  Sets.clear();
  // Counted modulo 2^32, as the counter steps.
  const Cardinal steps = Cardinal(FHeader.ChangeCounter) - Cardinal(From);
  if (FListedName.empty() || steps == 0 || steps > Cardinal(PublishedWritesKept)) return false;
  std::lock_guard<std::mutex> g(PublishedMutex());
  const auto it = PublishedWrites().find(FListedName);
  if (it == PublishedWrites().end()) return false;
  for (Cardinal i = 1; i <= steps; ++i) {
    const Integer counter = Integer(Cardinal(From) + i);
    const auto p = std::find_if(it->second.begin(), it->second.end(),
                                [&](const TPublishedWrites& P) { return P.Counter == counter; });
    if (p == it->second.end() || p->Set == nullptr || p->Set->Everything) return false;
    Sets.push_back(p->Set);
  }
  return true;
}

bool TVmxLockFile2::ReleaseOthersPending(bool OnlyWriteLocks) {
  // A neighbour's release takes the header lock through its own handle: never while this handle
  // still holds it.
  if (FListedName.empty() || (FLockStream && FLockStream->LockDepth() > 0)) return false;
  bool released = false;
  std::lock_guard<std::recursive_mutex> g(ListMutex());
  auto [from, to] = ListedLockFiles().equal_range(FListedName);
  for (auto it = from; it != to; ++it) {
    TVmxLockFile2* other = it->second;
    // A neighbour busy in an operation (in any thread, this one included) is left alone; it keeps
    // its release for its locker thread.
    if (other == this || !other->FLock.TryEnterIdle()) continue;
    if (other->FReleaseState == 1 && (!OnlyWriteLocks || other->FTableLockState == 2)) {
      other->ReleaseDeferred();
      released = released || other->FReleaseState != 1;
    }
    other->FLock.Leave();
  }
  return released;
}

bool TVmxLockFile2::NeighbourReleaseMayBePending() {
  if (FListedName.empty()) return false;
  std::lock_guard<std::recursive_mutex> g(ListMutex());
  auto [from, to] = ListedLockFiles().equal_range(FListedName);
  for (auto it = from; it != to; ++it)
    if (it->second != this && it->second->ReleaseMayBePending()) return true;
  return false;
}

// A neighbour's release, done by itself, is a visit of its own: header lock, read, write of header
// and slot, unlock. Done here it is a change of the image this visit writes anyway: the header's
// table lock (and for a write lock the change counter, with the neighbour's write set published
// first, as its own release does) and the lock byte of its slot. The file then goes from one state
// of the protocol to the next as if the neighbour had released just before this visit. Only plain
// releases are taken: a neighbour without any lock left (a write lock kept for reads goes down to
// a read lock in a visit of its own), registered, and recorded in the image as holding what it
// holds; every neighbour is entered only if idle, and the list's mutex only if free (a thread that
// holds it may be waiting for this connection's header lock).
bool TVmxLockFile2::MergeNeighbourReleases(Byte Current, Byte Wanted, bool Readers) {
  FMerged.clear();
  if (Wanted > 2 || (Readers && Wanted != 1) || FListedName.empty() || !OwnSlotHeld() ||
      !ImageHas(0, FOwnSlot + LockFileSlotSize))
    return false;
  std::unique_lock<std::recursive_mutex> g(ListMutex(), std::try_to_lock);
  if (!g.owns_lock()) return false;
  TVmxLockHeader h = FHeader;
  auto [from, to] = ListedLockFiles().equal_range(FListedName);
  for (auto it = from; it != to && (Readers || !GrantTest(h, Current, Wanted)); ++it) {
    TVmxLockFile2* n = it->second;
    if (n == this || !n->FLock.TryEnterIdle()) continue;
    const bool write = n->FTableLockState == 2;
    const bool kind = Readers ? !write && n->FTableLockState == 1 : write || (Wanted == 2 && n->FTableLockState == 1);
    bool fits = n->FReleaseState == 1 && n->FIsOpen && n->OwnSlotHeld() && !n->FRecordUnlockDeferred &&
                n->FReadCount == 0 && n->FWriteCount == 0 && kind &&
                n->FOwnSlot >= LockFileHeaderSize && n->FOwnSlot != FOwnSlot &&
                ImageHas(n->FOwnSlot, LockFileSlotSize) && (write ? h.TableLock == -1 : h.TableLock > 0);
    if (fits) {
      TVmxLockSlot slot;
      DecodeSlot(FImage + n->FOwnSlot, slot);
      fits = slot.Active == 1 && slot.ConnectionId == n->FConnectionId && slot.SlotLock == (write ? -1 : 1);
    }
    if (!fits) {
      n->FLock.Leave();
      continue;
    }
    n->HoldMayEnd();
    TMergedRelease m{n, write, 0};
    if (write) {
      h.TableLock = 0;
      h.ChangeCounter = Integer(Cardinal(h.ChangeCounter) + 1);
      m.Counter = h.ChangeCounter;
    } else {
      --h.TableLock;
    }
    FMerged.push_back(m);
  }
  if (FMerged.empty() || !GrantTest(h, Current, Wanted) || !ImageHas(0, TransferEnd())) {
    for (const TMergedRelease& m : FMerged) m.File->FLock.Leave();
    FMerged.clear();
    return false;
  }
  FMergeSavedHeader = FHeader;
  FHeader = h;
  for (const TMergedRelease& m : FMerged) {
    FImage[m.File->FOwnSlot + 19] = 0;  // SlotLock
    if (m.WriteGivenUp) m.File->PublishWrites(m.Counter);
  }
  return true;
}

void TVmxLockFile2::FinishMergedReleases(SmallInt Result) {
  if (FMerged.empty()) return;
  std::vector<TMergedRelease> merged;
  merged.swap(FMerged);
  if (Result != 0) FHeader = FMergeSavedHeader;
  for (const TMergedRelease& m : merged) {
    TVmxLockFile2* n = m.File;
    if (Result == 0) {
      n->FSlot.SlotLock = 0;
      n->FHeader = FHeader;
      if (m.WriteGivenUp) n->SeenChangeCounter = m.Counter;
      n->FTableLockState = 0;
      n->FWriteFirstUnused = false;
      n->FReleaseState = 0;
      n->FReleaseQueued.store(false, std::memory_order_relaxed);
      if (n->OnTableUnlocked) n->OnTableUnlocked(n, m.WriteGivenUp);
    } else if (m.WriteGivenUp) {
      // The counter did not reach the file: the next step to this value is somebody else's.
      n->ForgetWrites(m.Counter);
    }
    n->FLock.Leave();
  }
}

void TVmxLockFile2::ReleaseAllPending() {
  std::lock_guard<std::recursive_mutex> g(ListMutex());
  for (auto& entry : ListedLockFiles()) {
    TVmxLockFile2* file = entry.second;
    // A connection busy in an operation (in any thread, this one included) keeps its release for
    // its locker thread; one that only the locker thread's look holds is waited for.
    if (!file->EnterIdleAfterLockerLook()) continue;
    // On a network folder nobody is asked: the question is a round trip to the server, and the
    // locker thread would make the same visit a tick later anyway.
    if ((file->FReleaseState == 1 || file->FGiveBackPending != 0) &&
        (file->OnNetworkFolder || file->HeaderImageShowsOtherProgram() || file->OtherProgramRegistered())) {
      file->ReleaseDeferred();
      file->GiveBackNow();
    }
    file->FLock.Leave();
  }
}

bool TVmxLockFile2::EnterIdleAfterLockerLook() {
  if (FLock.TryEnterIdle()) return true;
  // Mostly a read of the Waiting counter: a few microseconds. The limit only keeps a look that
  // cannot end (a thread stopped in a debugger) from holding the caller.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(LockerTickMs);
  while (FLockerInside.load(std::memory_order_acquire)) {
    std::this_thread::yield();
    if (FLock.TryEnterIdle()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
  }
  return FLock.TryEnterIdle();
}

bool TVmxLockFile2::HeaderImageShowsOtherProgram() {
  if (FListedName.empty()) return false;
  std::lock_guard<std::recursive_mutex> g(ListMutex());
  return FHeader.Waiting > 0 || std::size_t(FHeader.Users) > ListedLockFiles().count(FListedName);
}

bool TVmxLockFile2::OtherProgramRegistered() {
  TCSGuard guard(FLock);
  if (!FLockStream || !FLockStream->IsOpen() || FListedName.empty()) return true;
  // Users at 10, Waiting at 11, read without the header lock: a hint, like PeekWaiting's.
  Byte b[2];
  if (FLockStream->ReadUnchecked(10, sizeof b, b) != 0) return true;
  NoteWaitingSeen(ShortInt(b[1]));
  if (ShortInt(b[1]) > 0) return true;
  // Every listed connection of this process is registered in the file (it is listed after it
  // registered and delisted before it unregisters).
  std::lock_guard<std::recursive_mutex> g(ListMutex());
  const std::size_t ours = ListedLockFiles().count(FListedName);
  return std::size_t(b[0]) > ours;
}

void TVmxLockFile2::ReleaseDeferred() {
  TCSGuard guard(FLock);
  if (FReleaseState != 1) return;
  KeepRegistration();
  SmallInt r = 0;
  if (FTableLockState == 2 && FWriteCount == 0) {
    r = ChangeTableLock(2, FReadCount > 0 ? 1 : 0, FWriteCount);
  } else if (FTableLockState == 1 && FReadCount == 0 && FWriteCount == 0) {
    r = ChangeTableLock(1, 0, FReadCount);
  }
  // A release that could not reach the file stays pending for the next tick.
  if (r == 0 && FReleaseState == 1) {
    FReleaseState = 0;
    FReleaseQueued.store(false, std::memory_order_relaxed);
  }
}

void TVmxLockFile2::SetLockerActive(bool Active) {
  TCSGuard guard(FLock);
  if (Active) {
    if (FReleaseState != 2) return;
    FReleaseState = 0;
    if (!NoLockerThread) {
      TqzThreadLockerThread::Join(this);
      FLockerJoined = true;
    }
  } else {
    if (FLockerJoined) {
      TqzThreadLockerThread::Leave(this);
      FLockerJoined = false;
    }
    FReleaseState = 2;
    FReleaseQueued.store(false, std::memory_order_relaxed);
  }
}

// ---- Record edit locks -----------------------------------------------------------------------------

bool TVmxLockFile2::OtherHoldsRecord(Integer RecNo, SmallInt& Error) {
  Error = 0;
  const Int64 end = SlotEnd();
  if (end < 0) {
    Error = SmallInt(end);
    return false;
  }
  TVmxLockSlot s;
  for (Int64 off = LockFileHeaderSize; off < end; off += LockFileSlotSize) {
    if (off == FOwnSlot) continue;
    Error = ReadSlotFields(Integer(off), s);
    if (Error < 0) return false;
    if (s.Active != 0 && s.EditRecord == RecNo) return true;
  }
  return false;
}

SmallInt TVmxLockFile2::LockRecord(Integer RecNo) {
  SmallInt r;
  {
    TCSGuard guard(FLock);
    KeepRegistration();
    // An edit lock whose release failed goes first: taken as it stands, it would be counted as
    // nested (the same record) or refuse another record, and stay noted in the file.
    r = ReleaseFailedRecordUnlock();
    if (r == 0) r = RecordLockInternal(RecNo);
    RunDeadConnectionHooks();
  }
  if (r < 0) Pause(FailurePauseMs);
  return r;
}

SmallInt TVmxLockFile2::RecordLockInternal(Integer RecNo) {
  // Without a registration (lost, and not made again just now) no edit lock can be had: one
  // pretended would let another connection change the record under the edit.
  if (RecNo != 0 && !FIsOpen && FLost) return -103;
  if (RecNo == 0 || !FIsOpen) return 0;
  // The record whose unlock waits for the write lock's release is still this connection's in the
  // file: taking it again needs no visit.
  if (FRecordUnlockDeferred && FSlot.EditRecord == RecNo && OwnSlotHeld()) {
    FRecordUnlockDeferred = false;
    return 0;
  }
  SmallInt r = LockHeader();
  if (r == 0) {
    r = ReadSlot(FOwnSlot, FSlot);
    if (r == 0 && !OwnSlotIntact()) {
      // Another connection took this one for dead and cleared its slot: an edit lock noted in a
      // cleared slot would be seen by nobody. Register again, with the table lock still counted,
      // and start over.
      UnlockHeader();
      if (OnTableError) OnTableError(108, std::string());
      ReRegister(FTableLockState);
      return FIsOpen ? RecordLockInternal(RecNo) : SmallInt(-103);
    }
    // An edit lock given up under the write lock is written over by the new one.
    if (r == 0 && FRecordUnlockDeferred) FSlot.EditRecord = 0;
    if (r == 0) {
      if (FSlot.EditRecord == RecNo) {
        ++FRecordLockNesting;
      } else if (FSlot.EditRecord != 0) {
        r = -105;
      } else {
        bool held = OtherHoldsRecord(RecNo, r);
        if (held && r == 0) {
          // The holder may be dead: clear dead slots and look again.
          r = RemoveDeadConnections(0);
          if (r == 0) held = OtherHoldsRecord(RecNo, r);
        }
        if (r == 0 && held) r = -105;
        if (r == 0) r = ReadSlot(FOwnSlot, FSlot);
        if (r == 0 && FRecordUnlockDeferred) FSlot.EditRecord = 0;
        // The edit lock of the row that a status change posts next on its named table, by the
        // table's only reader: the write lock the post asks for comes along (see
        // WriteFirstDuringHold), the header and the slot written as the upgrade's visit would.
        const bool upgrade = r == 0 && FTableLockState == 1 && FWriteCount == 0 && FSlot.SlotLock == 1 &&
                             FHeader.TableLock == 1 && HeaderAndOwnSlotInOneTransfer() && WriteFollowsEditLock();
        if (r == 0 && upgrade) {
          FSavedTableLock = FHeader.TableLock;
          FHeader.TableLock = -1;
          FSlot.SlotLock = -1;
          FSlot.EditRecord = RecNo;
          const Byte givenBack = EnterGiveBacks();
          r = WriteHeaderAndOwnSlot();
          GiveBacksWritten(givenBack, r);
          if (r == 0) {
            // Held in the file with no write counted: a release still pending, as after an
            // unlock; the write lock asked for next takes it as it stands.
            FTableLockState = 2;
            FWriteFirstUnused = true;
            FRecordUnlockDeferred = false;
          } else {
            FHeader.TableLock = FSavedTableLock;
            FSlot.SlotLock = 1;
            FSlot.EditRecord = 0;
          }
        } else if (r == 0) {
          FSlot.EditRecord = RecNo;
          r = WriteSlot(FOwnSlot, FSlot);
          if (r == 0) FRecordUnlockDeferred = false;
        }
      }
    }
    UnlockHeader();
  }
  return r;
}

SmallInt TVmxLockFile2::UnlockRecord() {
  TCSGuard guard(FLock);
  KeepRegistration();
  if (!FIsOpen) return 0;
  // A nested edit lock is only counted: the file keeps the record until the outermost unlock.
  if (FRecordLockNesting > 0) {
    --FRecordLockNesting;
    return 0;
  }
  if ((OnNetworkFolder || ReleasesHeldNow()) && FTableLockState == 2 && OwnSlotHeld()) {
    // Under the write lock (an edit's post ends this way) nobody else can read or change the
    // table, so the record may stay noted in the slot until the write lock goes: its release
    // clears both in one transfer, a round trip to the server fewer. Another connection that asks
    // for the record meanwhile finds it held, as it would a moment earlier. On a local folder only
    // within a hold (a status change), whose end gives the write lock up at once: a visit of its
    // own fewer inside the change, while an edit outside one does not leave its record noted until
    // the locker thread's tick.
    FRecordUnlockDeferred = true;
    NoteRecordUnlock(false);
    return 0;
  }
  // The release is this connection's to make until it reaches the file: a failure (the share
  // lost) leaves the record noted in the slot, and the next lock call, or the locker thread a tick
  // later, makes it again.
  FRecordUnlockFailed = true;
  const SmallInt r = ClearOwnEditRecord();
  NoteRecordUnlock(r < 0);
  return r;
}

void TVmxLockFile2::NoteRecordUnlock(bool Failed) {
  FRecordUnlockFailed = Failed;
  if (!Failed) {
    FUnlockRetryQueued.store(false, std::memory_order_relaxed);
    return;
  }
  if (!FLockerJoined || NoLockerThread) return;
  FUnlockRetryLooks = 0;
  FUnlockRetryQueued.store(true, std::memory_order_relaxed);
  Locker().Scheduled.fetch_add(1);
  TqzThreadLockerThread::Wake();
}

SmallInt TVmxLockFile2::ReleaseFailedRecordUnlock() {
  if (!FRecordUnlockFailed || !FIsOpen) return 0;
  const SmallInt r = ClearOwnEditRecord();
  if (r == 0) NoteRecordUnlock(false);
  return r;
}

SmallInt TVmxLockFile2::ClearOwnEditRecord() {
  SmallInt r;
  if (OwnSlotHeld()) {
    // The slot is this connection's (it holds the liveness bytes, so nobody took it for dead), and
    // only its edit record changes: those four bytes are written without reading the file first.
    r = LockHeader(false);
    if (r < 0) return r;
    const Byte none[4] = {};
    r = WriteBytes(FOwnSlot + kEditRecord, 4, none, true);
    if (r == 0) FSlot.EditRecord = 0;
  } else {
    r = LockHeader();
    if (r < 0) return r;
    r = ReadSlot(FOwnSlot, FSlot);
    if (r == 0) {
      FSlot.EditRecord = 0;
      r = WriteSlot(FOwnSlot, FSlot);
    }
  }
  UnlockHeader();
  return r;
}

// Only the four EditRecord bytes of the other slots are written: the whole slot of a live connection
// cannot be written (its owner holds the liveness bytes), and the edit lock must follow the record.
SmallInt TVmxLockFile2::RenumberRecordLock(Integer OldRecNo, Integer NewRecNo) {
  TCSGuard guard(FLock);
  KeepRegistration();
  if (!FIsOpen) return 0;
  SmallInt r = LockHeader();
  if (r < 0) return r;
  const Int64 end = SlotEnd();
  if (end < 0) r = SmallInt(end);
  TVmxLockSlot s;
  for (Int64 off = LockFileHeaderSize; end >= 0 && off < end; off += LockFileSlotSize) {
    if (off == FOwnSlot) continue;
    if (ReadSlotFields(Integer(off), s) < 0 || s.EditRecord != OldRecNo) continue;
    Byte buf[4];
    PutI32(buf, NewRecNo);
    r = WriteBytes(off + kEditRecord, 4, buf, false);
    if (r == -seLocked) r = -103;
  }
  UnlockHeader();
  return r;
}

// ---- Shared resources ------------------------------------------------------------------------------

SmallInt TVmxLockFile2::LockSharedResource(Byte Resource, bool Acquire, bool Bump) {
  SmallInt r;
  {
    TCSGuard guard(FLock);
    KeepRegistration();
    r = SharedResourceInternal(Resource, Acquire, Bump);
    RunDeadConnectionHooks();
  }
  if (r < 0 && Acquire) Pause(FailurePauseMs);
  return r;
}

SmallInt TVmxLockFile2::SharedResourceInternal(Byte Resource, bool Acquire, bool Bump) {
  if (!FIsOpen || (Resource != 1 && Resource != 2)) return 0;
  SmallInt& count = Resource == 1 ? FResource1Count : FResource2Count;
  const Byte bit = Resource == 1 ? 1 : 2;
  if (!Acquire) {
    if (count <= 0) return 0;
    if (--count > 0) return 0;
    FGiveBackPending = Byte(FGiveBackPending | bit);
    // On a network folder the give-back waits for this connection's next visit to the header (see
    // FGiveBackPending); the locker thread makes it a tick later if none comes. On a local folder
    // so does a status change's draw under the write lock: the write lock's release at the
    // change's end carries it back, a visit of its own fewer inside the change.
    if ((OnNetworkFolder || (FTableLockState == 2 && ReleasesHeldNow())) && FLockerJoined && !NoLockerThread &&
        OwnSlotHeld()) {
      FGiveBackLooks = 0;
      FGiveBackQueued.store(true, std::memory_order_relaxed);
      Locker().Scheduled.fetch_add(1);
      TqzThreadLockerThread::Wake();
      return 0;
    }
    return GiveBackNow();
  }
  if (count > 0) {
    ++count;
    return 0;
  }
  if ((FGiveBackPending & bit) != 0) {
    // Let go of but still this connection's in the file (its liveness lock held, nobody can have
    // cleared the slot): taken again without a visit. A take that steps the change counter gives
    // it back first and takes it in the usual way.
    if (!Bump && OwnSlotHeld()) {
      FGiveBackPending = Byte(FGiveBackPending & ~bit);
      if (FGiveBackPending == 0) FGiveBackQueued.store(false, std::memory_order_relaxed);
      count = 1;
      return 0;
    }
    const SmallInt g = GiveBackNow();
    if (g < 0) return g;
  }
  SmallInt r = 0;
  for (Integer round = 0;; ++round) {
    r = LockHeader();
    if (r < 0) break;
    r = ReadSlot(FOwnSlot, FSlot);
    if (r == 0 && !OwnSlotIntact()) {
      // This connection was taken for dead: a resource noted in its cleared slot would count for
      // nobody. Register again and look once more.
      UnlockHeader();
      if (OnTableError) OnTableError(108, std::string());
      ReRegister(FTableLockState);
      if (FIsOpen && round < ResourceWaitRounds) continue;
      r = -103;
      break;
    }
    const Byte held = Resource == 1 ? FHeader.Resource1Held : FHeader.Resource2Held;
    if (r < 0 || FSlot.ResourceMode == Resource || held == 0) break;  // header still locked
    RemoveDeadConnections(0);
    UnlockHeader();
    if (round >= ResourceWaitRounds) {
      r = -103;
      break;
    }
    // The wait does not keep the critical section: the locker thread and the session's other
    // threads go on while the holder finishes.
    FLock.Leave();
    Pause(Cardinal(WaitMinMs + Random(WaitSpreadMs)));
    FLock.Enter();
  }
  if (r < 0) {
    if (FLockStream && FLockStream->LockDepth() > 0) UnlockHeader();
    return r;
  }
  // During a status change, a connection that reads the table alone and takes the auto-increment
  // resource is drawing the number of the row it writes next: the read lock becomes the write lock
  // in this visit too (the grant an upgrade would get in a visit of its own a moment later), and
  // the write lock's grant then needs no visit. Other programs find the file as after both visits.
  const bool upgrade = Resource == 1 && !Bump && ReleasesHeldNow() && FTableLockState == 1 &&
                       FWriteCount == 0 && FSlot.SlotLock == 1 && FHeader.TableLock == 1 && OwnSlotHeld();
  if (upgrade) {
    FSavedTableLock = FHeader.TableLock;
    FHeader.TableLock = -1;
    FSlot.SlotLock = -1;
  }
  const Byte givenBack = EnterGiveBacks();
  (Resource == 1 ? FHeader.Resource1Held : FHeader.Resource2Held) = 1;
  if (Bump) {
    // A step without a write set: every reader drops all it holds.
    FHeader.ChangeCounter = Integer(Cardinal(FHeader.ChangeCounter) + 1);
    SeenChangeCounter = FHeader.ChangeCounter;
    ForgetWrites(FHeader.ChangeCounter);
  }
  // One byte says which resource a slot holds; resource 1 wins when both are held.
  FSlot.ResourceMode = (Resource == 1 || FResource1Count > 0) ? 1 : 2;
  r = WriteHeaderAndOwnSlot();
  GiveBacksWritten(givenBack, r);
  if (upgrade && r == 0) {
    // Held in the file with no write counted: a release still pending, as after an unlock. The
    // write lock asked for next takes it as it stands.
    FTableLockState = 2;
    FWriteFirstUnused = false;
  } else if (upgrade) {
    FHeader.TableLock = FSavedTableLock;
    FSlot.SlotLock = 1;
  }
  UnlockHeader();
  if (r == 0) ++count;
  return r;
}

bool TVmxLockFile2::WriteLockCarriesGiveBacks() {
  TCSGuard guard(FLock);
  return FIsOpen && OnNetworkFolder && FLockerJoined && !NoLockerThread && FTableLockState == 2 && ReleasesHeldNow() &&
         OwnSlotHeld();
}

Byte TVmxLockFile2::EnterGiveBacks() {
  const Byte entered = FGiveBackPending;
  if (entered == 0) return 0;
  if ((entered & 1) != 0) FHeader.Resource1Held = 0;
  if ((entered & 2) != 0) FHeader.Resource2Held = 0;
  FSlot.ResourceMode = FResource1Count > 0 ? 1 : FResource2Count > 0 ? 2 : 0;
  return entered;
}

void TVmxLockFile2::GiveBacksWritten(Byte Entered, SmallInt Result) {
  if (Entered == 0) return;
  if (Result == 0) {
    FGiveBackPending = Byte(FGiveBackPending & ~Entered);
    if (FGiveBackPending == 0) FGiveBackQueued.store(false, std::memory_order_relaxed);
    return;
  }
  // Not written: the file still has them held by this connection, and so has the image.
  if ((Entered & 1) != 0) FHeader.Resource1Held = 1;
  if ((Entered & 2) != 0) FHeader.Resource2Held = 1;
  FSlot.ResourceMode = (FResource1Count > 0 || (FGiveBackPending & 1) != 0) ? 1
                       : (FResource2Count > 0 || (FGiveBackPending & 2) != 0) ? 2
                                                                               : 0;
}

SmallInt TVmxLockFile2::GiveBackNow() {
  if (FGiveBackPending == 0) return 0;
  if (!FIsOpen) {
    FGiveBackPending = 0;
    FGiveBackQueued.store(false, std::memory_order_relaxed);
    return 0;
  }
  SmallInt r = LockHeader();
  if (r < 0) return r;
  r = ReadSlot(FOwnSlot, FSlot);
  if (r == 0 && !OwnSlotIntact()) {
    // Taken for dead and cleared meanwhile: the slot holds nothing any more, and is not ours to
    // write.
    UnlockHeader();
    FGiveBackPending = 0;
    FGiveBackQueued.store(false, std::memory_order_relaxed);
    return 0;
  }
  Byte entered = 0;
  if (r == 0) {
    entered = EnterGiveBacks();
    r = WriteHeaderAndOwnSlot();
  }
  GiveBacksWritten(entered, r);
  UnlockHeader();
  return r;
}

// ---- Waiting counter and change information --------------------------------------------------------

void TVmxLockFile2::AddWaiter() {
  TCSGuard guard(FLock);
  KeepRegistration();
  if (!FIsOpen || LockHeader() < 0) return;
  FHeader.Waiting = ClampShort(FHeader.Waiting + 1);
  WriteHeader();
  UnlockHeader();
}

void TVmxLockFile2::RemoveWaiter() {
  TCSGuard guard(FLock);
  KeepRegistration();
  if (!FIsOpen || LockHeader() < 0) return;
  if (FHeader.Waiting > 0) --FHeader.Waiting;
  WriteHeader();
  UnlockHeader();
}

bool TVmxLockFile2::CountsFollowFile() const { return FIsOpen && FTableLockState == 2 && OwnSlotHeld(); }

bool TVmxLockFile2::PublishesRecordCount(Integer RecordCount) {
  TCSGuard guard(FLock);
  return CountsFollowFile() && FHeader.ChangeCounter == SeenChangeCounter && FHeader.RecordCount == RecordCount;
}

// The table layer publishes its counts only while it holds a table lock. So while this connection
// holds the write lock in the file, no other connection writes the counts: the header image has
// them as they are in the file (read with the header when the write lock was taken, written by this
// connection since; a failed write drops the handle, and with it the liveness lock). Counts that
// did not change are then not written again, and changed ones are written alone, without reading
// the rest of the header first (the header lock keeps every other byte as it is).
SmallInt TVmxLockFile2::SetChangeInfo(Integer RecordCount, Byte IndexCount) {
  TCSGuard guard(FLock);
  KeepRegistration();
  if (!FIsOpen) return 0;
  // Under a read lock held in the file since the header was last read (every grant reads it), no
  // writer can have changed the counts, and a reader publishes only the counts the table file has,
  // which no write changes meanwhile either: counts the header already had then are still there,
  // and other counts (a table whose lock file was just made holds none) are written alone too,
  // over nothing but the same counts another reader may have written meanwhile.
  const bool readLockHeld = FTableLockState == 1 && OwnSlotHeld();
  if (readLockHeld && FHeader.RecordCount == RecordCount && FHeader.IndexCount == IndexCount) return 0;
  if (CountsFollowFile() || readLockHeld) {
    if (FHeader.RecordCount == RecordCount && FHeader.IndexCount == IndexCount) return 0;
    SmallInt r = LockHeader(false);
    if (r < 0) return r;
    Byte counts[5];
    PutI32(counts, RecordCount);
    counts[4] = IndexCount;
    r = WriteBytes(0, 5, counts, true);
    if (r == 0) {
      FHeader.RecordCount = RecordCount;
      FHeader.IndexCount = IndexCount;
    }
    UnlockHeader();
    return r;
  }
  SmallInt r = LockHeader();
  if (r < 0) return r;
  FHeader.RecordCount = RecordCount;
  FHeader.IndexCount = IndexCount;
  r = WriteHeader();
  UnlockHeader();
  return r;
}

Integer TVmxLockFile2::NetUsers() {
  TCSGuard guard(FLock);
  KeepRegistration();
  if (!FIsOpen) return 0;
  RemoveDeadConnections(0);
  const SmallInt r = LockHeader();
  if (r < 0) return r;
  const Integer users = FHeader.Users;
  UnlockHeader();
  RunDeadConnectionHooks();
  return users;
}
