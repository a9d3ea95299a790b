#include "engine/storage/qzFileSystem.h"

#include "engine/storage/qzUtils.h"
#include "framework/rtl/Exceptions.h"

// ---- TqzFileSystem ----------------------------------------------------------------------------------

TqzFileSystem::TqzFileSystem() : FScratch(new Byte[ScratchBufferSize]) {}

TqzFileSystem::~TqzFileSystem() { delete[] FScratch; }

void TqzFileSystem::GetBaseDir(std::string& Dir) { Dir = "/"; }
void TqzFileSystem::Connect() {}
void TqzFileSystem::Disconnect() {}

bool TqzFileSystem::FileExists(const std::string& Name) {
  TqzFindFileRec rec;
  const bool found = FindFirst(Name, 0, rec) && (rec.Attr & faDirectory) == 0;
  FindClose(rec);
  return found;
}

bool TqzFileSystem::IsHandleAtPath(Integer /*Handle*/, const std::string& /*Name*/) { return true; }

Integer TqzFileSystem::FileReadUnchecked(Integer Handle, void* Buffer, Integer Count, Int64 Position) {
  return FileRead(Handle, Buffer, Count, Position);
}

Integer TqzFileSystem::FileWriteUnchecked(Integer Handle, const void* Buffer, Integer Count, Int64 Position) {
  return FileWrite(Handle, Buffer, Count, Position);
}

// ---- TqzOSFileSystem --------------------------------------------------------------------------------

void TqzOSFileSystem::ResolveName(const std::string& Name, std::string& Full) {
  if (FBaseDir.empty())
    Full = Name;
  else
    ExpandRelativePath(FBaseDir, Name, Full);
}

void TqzOSFileSystem::GetBaseDir(std::string& Dir) { Dir = FBaseDir; }

bool TqzOSFileSystem::IsHandleAtPath(Integer Handle, const std::string& Name) {
  std::string full;
  ResolveName(Name, full);
  return ::IsFileAtPath(Handle, full);
}

void TqzOSFileSystem::SetLastError(Integer Code) { ::SetLastError(DWORD(Code)); }

Integer TqzOSFileSystem::GetLastError() { return Integer(::GetLastError()); }

Integer TqzOSFileSystem::FileCreate(const std::string& Name) {
  std::string full;
  ResolveName(Name, full);
  const THandle h = ::FileCreate(full);
  return h < 0 ? -1 : h;
}

Integer TqzOSFileSystem::FileOpen(const std::string& Name, Integer Mode) {
  std::string full;
  ResolveName(Name, full);
  const THandle h = ::FileOpen(full, Cardinal(Mode));
  return h < 0 ? -1 : h;
}

Integer TqzOSFileSystem::FileRead(Integer Handle, void* Buffer, Integer Count, Int64 Position) {
  return Read(Handle, Buffer, Count, Position, true);
}

Integer TqzOSFileSystem::FileReadUnchecked(Integer Handle, void* Buffer, Integer Count, Int64 Position) {
  return Read(Handle, Buffer, Count, Position, false);
}

Integer TqzOSFileSystem::FileWrite(Integer Handle, const void* Buffer, Integer Count, Int64 Position) {
  return Write(Handle, Buffer, Count, Position, true);
}

Integer TqzOSFileSystem::FileWriteUnchecked(Integer Handle, const void* Buffer, Integer Count,
                                            Int64 Position) {
  return Write(Handle, Buffer, Count, Position, false);
}

Integer TqzOSFileSystem::Read(Integer Handle, void* Buffer, Integer Count, Int64 Position, bool CheckLocks) {
  // A stale code must not make a short read look like a lock violation to the caller.
  ::SetLastError(ERROR_SUCCESS);
  if (Position < 0 || Count < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (Count == 0) return 0;
  if (CheckLocks && IsRangeLockedByOther(Handle, Position, Count)) {
    ::SetLastError(ERROR_LOCK_VIOLATION);
    return 0;
  }
  const Integer n = ::FileReadAt(Handle, Buffer, Cardinal(Count), Position);
  if (n < 0) return 0;
  if (n < Count && ::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_HANDLE_EOF);
  return n;
}

Integer TqzOSFileSystem::Write(Integer Handle, const void* Buffer, Integer Count, Int64 Position,
                               bool CheckLocks) {
  ::SetLastError(ERROR_SUCCESS);
  if (Position < 0 || Count < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (Count == 0) return 0;
  if (CheckLocks && IsRangeLockedByOther(Handle, Position, Count)) {
    ::SetLastError(ERROR_LOCK_VIOLATION);
    return 0;
  }
  const Integer n = ::FileWriteAt(Handle, Buffer, Cardinal(Count), Position);
  if (n < 0) return 0;
  if (n < Count && ::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_DISK_FULL);
  return n;
}

Int64 TqzOSFileSystem::FileSize(Integer Handle) {
  const Int64 size = ::FileSize64(Handle);
  if (size < 0) throw EInOutError("Cannot determine file size.", Integer(::GetLastError()));
  return size;
}

bool TqzOSFileSystem::SetFileSize(Integer Handle, Int64 Size) {
  if (Size < 0 || !::SetFileEnd(Handle, Size))
    throw EInOutError("Cannot set end of of file", Integer(::GetLastError()));
  return true;
}

bool TqzOSFileSystem::AtEnd(Integer Handle, Int64 Position) { return Position >= FileSize(Handle); }

void TqzOSFileSystem::FileClose(Integer Handle) { ::FileClose(Handle); }

Integer TqzOSFileSystem::LockRegion(Integer Handle, bool /*Exclusive*/, Int64 From, Int64 To) {
  return LockFileRange(Handle, From, To);
}

Integer TqzOSFileSystem::UnlockRegion(Integer Handle, bool /*Exclusive*/, Int64 From, Int64 To) {
  return UnlockFileRange(Handle, From, To);
}

bool TqzOSFileSystem::CreateDir(const std::string& Name) {
  std::string full;
  ResolveName(Name, full);
  return ::CreateDir(full);
}

bool TqzOSFileSystem::RemoveDir(const std::string& Name) {
  std::string full;
  ResolveName(Name, full);
  return ::RemoveDir(full);
}

bool TqzOSFileSystem::FindFirst(const std::string& Path, Integer Attr, TqzFindFileRec& Rec) {
  std::string full;
  ResolveName(Path, full);
  return ::FindFirst(full, Attr, Rec) == 0;
}

bool TqzOSFileSystem::FindNext(TqzFindFileRec& Rec) { return ::FindNext(Rec) == 0; }

void TqzOSFileSystem::FindClose(TqzFindFileRec& Rec) { ::FindClose(Rec); }

bool TqzOSFileSystem::DeleteFile(const std::string& Name) {
  std::string full;
  ResolveName(Name, full);
  return ::DeleteFile(full);
}

bool TqzOSFileSystem::RenameFile(const std::string& OldName, const std::string& NewName) {
  std::string oldFull, newFull;
  ResolveName(OldName, oldFull);
  ResolveName(NewName, newFull);
  return ::RenameFile(oldFull, newFull);
}

void TqzOSFileSystem::ExpandFileName(const std::string& Name, std::string& Full) {
  std::string resolved;
  ResolveName(Name, resolved);
  ExpandShortFileName(resolved, Full);
}
