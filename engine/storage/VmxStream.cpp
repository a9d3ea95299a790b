#include "engine/storage/VmxStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "engine/storage/VmxCrypt.h"
#include "engine/storage/VmxDiskFull.h"
#include "engine/storage/VmxWriteLog.h"
#include "framework/os/System.h"
#include "framework/rtl/Threads.h"

namespace {
// Notes on the thread (see NoteDiskFull) when the failed call on File was refused for want of
// space or of rights. The file layer answers a full disk and a used-up quota (ENOSPC, EDQUOT)
// alike, and so a refused permission (EACCES, EPERM); a disk mounted read-only (EROFS) is told
// as such; a lost network share as that. AnyFailure: the call wrote to the open file,
// and a failure of another kind (a device error) is noted as a failed write of File.
// Both count a call the lost share failed in Losses, when there is a counter.
void NoteIfDiskFull(TqzFileSystem* FileSystem, const std::string& File, Cardinal* Losses, bool AnyFailure = false) {
  const Integer Error = FileSystem->GetLastError();
  if (Error == Integer(ERROR_NETNAME_DELETED)) {
    NoteShareLost(File);
    if (Losses != nullptr) ++*Losses;
  } else if (Error == Integer(ERROR_DISK_FULL)) NoteDiskFull(File);
  else if (Error == Integer(ERROR_ACCESS_DENIED)) NoteNoWriteRights(File);
  else if (Error == Integer(ERROR_WRITE_PROTECT)) NoteWriteProtected(File);
  else if (Error == Integer(ERROR_STOPPED_ON_SYMLINK)) NoteLinkRefused(File);
  else if (AnyFailure) NoteWriteFailed(File);
}
// Notes on the thread when a call on File that wrote nothing (an open, a read, a size, a lock)
// failed because the file's network share is lost: a write refused for want of space or rights
// is noted by the write.
void NoteIfShareLost(TqzFileSystem* FileSystem, const std::string& File, Cardinal* Losses) {
  if (FileSystem->GetLastError() != Integer(ERROR_NETNAME_DELETED)) return;
  NoteShareLost(File);
  if (Losses != nullptr) ++*Losses;
}
}  // namespace

// ---- TqzFileSystemStream ------------------------------------------------------------------------

bool TqzFileSystemStream::WritesLoggedAs(TVmxWriteLog* Log, const std::string& Name) const {
  return FWriteLog == Log && Log != nullptr && Log->IsFileIndex(FWriteLogFile, Name);
}

TqzFileSystemStream::TqzFileSystemStream(TqzFileSystem* FileSystem) : FFileSystem(FileSystem) {}

bool TqzFileSystemStream::EnsureOpen() {
  if (FOpen) return true;
  const Integer h = FFileName.empty() ? -1 : FFileSystem->FileOpen(FFileName, FOpenMode);
  if (h < 0) {
    FLastError = seOpen;
    FSystemError = FFileSystem->GetLastError();
    NoteIfShareLost(FFileSystem, FFileName, FShareLosses);
    return false;
  }
  FHandle = h;
  FOpen = true;
  ++FOpenCount;
  return true;
}

void TqzFileSystemStream::DropHandle() {
  if (FOpen) FFileSystem->FileClose(FHandle);
  FOpen = false;
  FHandle = 0;
  FLockDepth = 0;
  FUncontended = false;
  FUnsynced = false;  // a close hands the writes on as a sync does
}

SmallInt TqzFileSystemStream::OpenFile(const std::string& Name, Byte Mode) {
  FFileName = Name;
  FOpenMode = Mode;
  DropHandle();
  FLastError = 0;
  if (!EnsureOpen()) return -seOpen;
  return 0;
}

void TqzFileSystemStream::OpenFileLater(const std::string& Name, Byte Mode) {
  FFileName = Name;
  FOpenMode = Mode;
  DropHandle();
  FLastError = 0;
}

SmallInt TqzFileSystemStream::OpenFileNameCheckedLater(const std::string& Name, Byte Mode) {
  FFileName = Name;
  FOpenMode = Mode;
  DropHandle();
  FLastError = 0;
  const Integer h = Name.empty() ? -1 : FFileSystem->FileOpenNameCheckedLater(Name, Mode);
  if (h < 0) {
    FLastError = seOpen;
    FSystemError = FFileSystem->GetLastError();
    NoteIfShareLost(FFileSystem, FFileName, FShareLosses);
    return -seOpen;
  }
  FHandle = h;
  FOpen = true;
  ++FOpenCount;
  return 0;
}

SmallInt TqzFileSystemStream::CreateNew(const std::string& Name, Byte Mode, Integer /*Attr*/) {
  return Create(Name, Mode, TCreate::Always);
}

SmallInt TqzFileSystemStream::CreateExclusive(const std::string& Name, Byte Mode) {
  return Create(Name, Mode, TCreate::Exclusive);
}

SmallInt TqzFileSystemStream::CreateExclusiveAsSpelled(const std::string& Name, Byte Mode) {
  return Create(Name, Mode, TCreate::ExclusiveAsSpelled);
}

SmallInt TqzFileSystemStream::CreateExclusiveNameCheckedLater(const std::string& Name, Byte Mode) {
  return Create(Name, Mode, TCreate::ExclusiveNameCheckedLater);
}

SmallInt TqzFileSystemStream::CreateAsSpelled(const std::string& Name, Byte Mode) {
  return Create(Name, Mode, TCreate::AsSpelled);
}

SmallInt TqzFileSystemStream::CreateUncontended(const std::string& Name, Byte Mode) {
  return Create(Name, Mode, TCreate::Uncontended);
}

SmallInt TqzFileSystemStream::OpenGate() {
  if (FWriteGate == nullptr) return 0;
  const SmallInt r = FWriteGate->Open();
  if (r != 0) FLastError = SmallInt(-r);
  return r;
}

SmallInt TqzFileSystemStream::Create(const std::string& Name, Byte Mode, TCreate How) {
  if (const SmallInt g = OpenGate(); g != 0) return g;
  FFileName = Name;
  FOpenMode = Mode;
  DropHandle();
  FLastError = 0;
  NoteWhole();
  const Integer h = How == TCreate::Exclusive   ? FFileSystem->FileCreateNewOpen(Name, Mode)
                    : How == TCreate::ExclusiveAsSpelled ? FFileSystem->FileCreateNewOpenAsSpelled(Name, Mode)
                    : How == TCreate::ExclusiveNameCheckedLater ? FFileSystem->FileCreateNewOpenNameCheckedLater(Name, Mode)
                    : How == TCreate::AsSpelled ? FFileSystem->FileCreateOpenAsSpelled(Name, Mode)
                    : How == TCreate::Uncontended ? FFileSystem->FileCreateOpenUncontended(Name, Mode)
                                                : FFileSystem->FileCreateOpen(Name, Mode);
  if (h < 0) {
    NoteIfDiskFull(FFileSystem, FFileName, FShareLosses);
    FLastError = seWrite;
    return -seWrite;
  }
  FHandle = h;
  FOpen = true;
  FUnsynced = true;
  FUncontended = How == TCreate::Uncontended;
  ++FOpenCount;
  return 0;
}

SmallInt TqzFileSystemStream::CloseFile() {
  if (FOpen) {
    DropHandle();
    FLastError = 0;
  }
  return 0;
}

SmallInt TqzFileSystemStream::SyncData() {
  if (!FOpen || !FUnsynced) return 0;
  if (!FFileSystem->FileSyncData(FHandle)) {
    NoteIfDiskFull(FFileSystem, FFileName, FShareLosses);
    FLastError = seWrite;
    return -seWrite;
  }
  FUnsynced = false;
  return 0;
}

SmallInt TqzFileSystemStream::ReadAt(Int64 Position, Word Count, Cardinal Key, void* Buffer) {
  return Read(Position, Count, Key, Buffer, !FNeverRangeLocked);
}

SmallInt TqzFileSystemStream::ReadUnchecked(Int64 Position, Word Count, void* Buffer) {
  return Read(Position, Count, 0, Buffer, false);
}

SmallInt TqzFileSystemStream::Read(Int64 Position, Word Count, Cardinal Key, void* Buffer, bool CheckLocks) {
  if (!EnsureOpen()) return -seOpen;
  const Integer n = CheckLocks ? FFileSystem->FileRead(FHandle, Buffer, Count, Position)
                               : FFileSystem->FileReadUnchecked(FHandle, Buffer, Count, Position);
  if (n == Integer(Count)) {
    if (Key != 0 && Count != 0) DecryptBuffer(Buffer, Count, Key);
    FLastError = 0;
  } else if (FFileSystem->GetLastError() == Integer(ERROR_LOCK_VIOLATION)) {
    FLastError = seLocked;  // another connection holds the bytes; the handle stays usable
  } else {
    FSystemError = FFileSystem->GetLastError();
    NoteIfShareLost(FFileSystem, FFileName, FShareLosses);
    DropHandle();
    FLastError = seRead;
  }
  return SmallInt(-FLastError);
}

Integer TqzFileSystemStream::ReadUpTo(Int64 Position, Word Count, void* Buffer) {
  if (!EnsureOpen()) return -seOpen;
  const Integer n = !FNeverRangeLocked ? FFileSystem->FileRead(FHandle, Buffer, Count, Position)
                                       : FFileSystem->FileReadUnchecked(FHandle, Buffer, Count, Position);
  if (n >= 0 && n <= Integer(Count)) {
    FLastError = 0;
    return n;
  }
  if (FFileSystem->GetLastError() == Integer(ERROR_LOCK_VIOLATION)) {
    FLastError = seLocked;
  } else {
    FSystemError = FFileSystem->GetLastError();
    NoteIfShareLost(FFileSystem, FFileName, FShareLosses);
    DropHandle();
    FLastError = seRead;
  }
  return -FLastError;
}

SmallInt TqzFileSystemStream::WriteAt(Int64 Position, Word Count, Cardinal Key, const void* Buffer) {
  return Write(Position, Count, Key, Buffer, !FNeverRangeLocked);
}

SmallInt TqzFileSystemStream::WriteUnchecked(Int64 Position, Word Count, const void* Buffer) {
  return Write(Position, Count, 0, Buffer, false);
}

SmallInt TqzFileSystemStream::Write(Int64 Position, Word Count, Cardinal Key, const void* Buffer,
                                    bool CheckLocks) {
  if (const SmallInt g = OpenGate(); g != 0) return g;
  if (!EnsureOpen()) return -seOpen;
  const void* data = Buffer;
  if (Key != 0 && Count != 0) {
    Byte* scratch = FFileSystem->ScratchBuffer();
    std::memcpy(scratch, Buffer, Count);
    EncryptBuffer(scratch, Count, Key);
    data = scratch;
  }
  // Noted before the outcome is known: a failed transfer may have changed part of the range.
  NoteWrite(Position, Count, data);
  FUnsynced = true;
  const Integer n = CheckLocks ? FFileSystem->FileWrite(FHandle, data, Count, Position)
                               : FFileSystem->FileWriteUnchecked(FHandle, data, Count, Position);
  if (n == Integer(Count)) {
    FLastError = 0;
    return 0;
  }
  // Part of the range may hold other bytes than these: the log must not vouch for them.
  NoteWrite(Position, Count, nullptr);
  if (FFileSystem->GetLastError() == Integer(ERROR_LOCK_VIOLATION)) {
    FLastError = seLocked;
  } else {
    NoteIfDiskFull(FFileSystem, FFileName, FShareLosses, true);
    DropHandle();
    FLastError = seWrite;
  }
  return SmallInt(-FLastError);
}

SmallInt TqzFileSystemStream::WriteChanged(Int64 Position, Word Count, const void* Buffer) {
  return WriteAt(Position, Count, 0, Buffer);
}

namespace {
thread_local bool tWritersKeptAway = false;
}

TWritersKeptAway::TWritersKeptAway(bool Kept) : FSaved(tWritersKeptAway) {
  if (Kept) tWritersKeptAway = true;
}

TWritersKeptAway::~TWritersKeptAway() { tWritersKeptAway = FSaved; }

bool TWritersKeptAway::Active() { return tWritersKeptAway; }

Int64 TqzFileSystemStream::SizeAfterOpen() {
  if (FOpen && tWritersKeptAway) {
    const Int64 size = FFileSystem->HandleSizeAtOpen(FHandle);
    if (size >= 0) return size;
  }
  return Size();
}

Int64 TqzFileSystemStream::Size() {
  if (!EnsureOpen()) return -seOpen;
  try {
    return FFileSystem->FileSize(FHandle);
  } catch (const std::exception&) {
    // The size of an open handle could not be read: report it as a failed read.
    NoteIfShareLost(FFileSystem, FFileName, FShareLosses);
    FLastError = seRead;
    return -seRead;
  }
}

SmallInt TqzFileSystemStream::Truncate(Int64 NewSize) {
  if (const SmallInt g = OpenGate(); g != 0) return g;
  if (!EnsureOpen()) return -seOpen;
  NoteWhole();
  FUnsynced = true;
  try {
    // The OS file system raises on failure; another file system may answer False instead.
    FLastError = FFileSystem->SetFileSize(FHandle, NewSize) ? 0 : seWrite;
  } catch (const std::exception&) {
    FLastError = seWrite;
  }
  if (FLastError != 0) NoteIfDiskFull(FFileSystem, FFileName, FShareLosses, true);
  return SmallInt(-FLastError);
}

SmallInt TqzFileSystemStream::DeleteFile() {
  if (const SmallInt g = OpenGate(); g != 0) return g;
  NoteWhole();
  FLastError = FFileSystem->DeleteFile(FFileName) ? 0 : seWrite;
  if (FLastError != 0) NoteIfShareLost(FFileSystem, FFileName, FShareLosses);
  return SmallInt(-FLastError);
}

void TqzFileSystemStream::NoteWrite(Int64 Position, Int64 Count, const void* Bytes) {
  if (FWriteLog != nullptr)
    FWriteLog->Add(FWriteLogFile, Position, Count, Bytes);
  else
    FUntrackedWrites = true;
}

void TqzFileSystemStream::NoteWhole() {
  if (FWriteLog != nullptr)
    FWriteLog->AddWhole(FWriteLogFile);
  else
    FUntrackedWrites = true;
}

SmallInt TqzFileSystemStream::CloseAndDeleteFile() {
  if (!FOpen) return DeleteFile();
  if (const SmallInt g = OpenGate(); g != 0) return g;
  NoteWhole();
  const Integer h = FHandle;
  const bool uncontended = FUncontended;
  FOpen = false;
  FHandle = 0;
  FLockDepth = 0;
  FUncontended = false;
  const bool deleted = uncontended ? FFileSystem->FileCloseAndDeleteUncontended(h, FFileName)
                                   : FFileSystem->FileCloseAndDelete(h, FFileName);
  FLastError = deleted ? 0 : seWrite;
  if (!deleted) NoteIfShareLost(FFileSystem, FFileName, FShareLosses);
  return SmallInt(-FLastError);
}

void TqzFileSystemStream::WaitBeforeLockRetry(Integer Milliseconds) {
  // The lock on byte 0 is mostly held for a few system calls. The wait looks at the byte after
  // pauses that start at 10 microseconds and double up to a millisecond, and ends as soon as no
  // other handle holds it (a checked read of the byte succeeds) or when Milliseconds have passed.
  const UInt64 budgetUs = UInt64(std::max<Integer>(Milliseconds, 0)) * 1000;
  UInt64 waitedUs = 0;
  UInt64 pauseUs = 10;
  Byte probe = 0;
  while (waitedUs < budgetUs) {
    const UInt64 p = std::min(pauseUs, budgetUs - waitedUs);
    std::this_thread::sleep_for(std::chrono::microseconds(p));
    waitedUs += p;
    pauseUs = std::min<UInt64>(pauseUs * 2, 1000);
    if (FOpen && FFileSystem->FileRead(FHandle, &probe, 1, 0) == 1) return;
  }
}

SmallInt TqzFileSystemStream::Lock() {
  FLastError = 0;
  if (!EnsureOpen()) return -seOpen;
  if (FLockDepth >= 1) {
    ++FLockDepth;
    return 1;
  }
  // The depth is raised only once byte 0 is held: a failed Lock must not make the next Lock
  // report success without the lock.
  for (Integer tries = 0;;) {
    const Integer r = FFileSystem->LockRegion(FHandle, LockExclusive(), 0, 1);
    if (r > 0) {
      FLockDepth = 1;
      return SmallInt(r);
    }
    if (r < 0) {
      NoteIfShareLost(FFileSystem, FFileName, FShareLosses);
      FLastError = seLockCall;
      return -seLockCall;
    }
    if (++tries > LockMaxTries) {
      FLastError = seLocked;
      return -seLocked;
    }
    WaitBeforeLockRetry(LockRetryMinMs + Random(LockRetrySpreadMs));
  }
}

SmallInt TqzFileSystemStream::Unlock() {
  if (FLockDepth <= 0) return 0;
  if (--FLockDepth == 0 && FOpen) FFileSystem->UnlockRegion(FHandle, LockExclusive(), 0, 1);
  return 0;
}

bool TqzFileSystemStream::LockRegion(Int64 Position, Int64 Count, bool Exclusive) {
  if (!EnsureOpen()) return false;
  const Integer r = FFileSystem->LockRegion(FHandle, Exclusive, Position, Position + Count);
  if (r < 0) NoteIfShareLost(FFileSystem, FFileName, FShareLosses);
  return r == 1;
}

SmallInt TqzFileSystemStream::UnlockRegion(Int64 Position, Int64 Count, bool Exclusive) {
  // A closed handle holds no locks any more.
  if (!FOpen) return 0;
  return SmallInt(FFileSystem->UnlockRegion(FHandle, Exclusive, Position, Position + Count));
}

// ---- TVmxOldLowFile ---------------------------------------------------------------------------------

TVmxOldLowFile::~TVmxOldLowFile() {
  if (FOpen) ::FileClose(FHandle);
}

SmallInt TVmxOldLowFile::IOFailure(SmallInt Fallback) {
  const DWORD e = ::GetLastError();
  FLastError = (e != 0 && e < 0x8000) ? SmallInt(e) : Fallback;
  return SmallInt(-FLastError);
}

SmallInt TVmxOldLowFile::OpenFile(const std::string& Name, Byte Mode) {
  if (FOpen) CloseFile();
  FFileName = Name;
  FOpenMode = Mode;
  FLastError = 0;
  if (Mode != 160) {
    // Keep only the archive bit, so that a read-only file can be written.
    const Integer attr = ::FileGetAttr(Name);
    const bool cleared = attr != -1 && ::FileSetAttr(Name, attr & faArchive) == 0;
    if (!cleared && (Mode & 2) != 0) return IOFailure(ERROR_ACCESS_DENIED);
  }
  ::SetLastError(0);
  const THandle h = ::FileOpen(Name, Mode);
  if (h < 0) return IOFailure(ERROR_FILE_NOT_FOUND);
  FHandle = h;
  FOpen = true;
  return 0;
}

SmallInt TVmxOldLowFile::CreateNew(const std::string& Name, Byte Mode, Integer /*Attr*/) {
  if (FOpen) CloseFile();
  ::SetLastError(0);
  const THandle h = ::FileCreate(Name);
  if (h < 0) return IOFailure(ERROR_ACCESS_DENIED);
  ::FileClose(h);
  const SmallInt r = OpenFile(Name, Mode);
  if (r == 0) FCreated = true;
  return r;
}

SmallInt TVmxOldLowFile::CloseFile() {
  if (FOpen) {
    ::FileClose(FHandle);
    FOpen = false;
    FHandle = INVALID_HANDLE_VALUE;
  }
  return 0;
}

SmallInt TVmxOldLowFile::ReadAt(Int64 Position, Word Count, Cardinal /*Key*/, void* Buffer) {
  if (FOpen && Position >= 0 && (Count == 0 || ::FileReadAt(FHandle, Buffer, Count, Position) == Count)) {
    FLastError = 0;
    return 0;
  }
  CloseFile();
  FLastError = 2;
  return -2;
}

SmallInt TVmxOldLowFile::WriteAt(Int64 Position, Word Count, Cardinal /*Key*/, const void* Buffer) {
  if (FOpen && Position >= 0 && (Count == 0 || ::FileWriteAt(FHandle, Buffer, Count, Position) == Count)) {
    FLastError = 0;
    return 0;
  }
  CloseFile();
  FLastError = 3;
  return -3;
}

SmallInt TVmxOldLowFile::WriteChanged(Int64 Position, Word Count, const void* Buffer) {
  if (Count > 1024) {
    FLastError = 3;
    return -3;
  }
  if (FOpen && Position >= 0 && ::FileSize64(FHandle) >= Position + Count) {
    Byte old[1024];
    if (Count == 0) return 0;
    if (::FileReadAt(FHandle, old, Count, Position) == Count && std::memcmp(old, Buffer, Count) == 0) {
      FLastError = 0;
      return 0;
    }
  }
  return WriteAt(Position, Count, 0, Buffer);
}

Int64 TVmxOldLowFile::Size() {
  if (!FOpen) {
    FLastError = 2;
    return -2;
  }
  const Int64 size = ::FileSize64(FHandle);
  if (size < 0) return IOFailure(2);
  return size;
}

SmallInt TVmxOldLowFile::Truncate(Int64 NewSize) {
  if (FLastError != 0 || !FOpen || NewSize < 0) return SmallInt(-FLastError);
  const Int64 size = ::FileSize64(FHandle);
  if (size >= 0 && NewSize < size && !::SetFileEnd(FHandle, NewSize)) return IOFailure(3);
  return 0;
}

SmallInt TVmxOldLowFile::DeleteFile() {
  CloseFile();
  ::FileSetAttr(FFileName, 0);
  ::SetLastError(0);
  if (!::DeleteFile(FFileName)) return IOFailure(3);
  FLastError = 0;
  return 0;
}
