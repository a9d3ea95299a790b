// The operating-system file system over a disk that fills: a test gives it Room, the bytes files
// may still grow by, and every write or size change that would grow a file past it fails as a full
// disk does (ERROR_DISK_FULL), after writing the part that fits, as a short write on a full disk
// does. Writes inside a file's present length always succeed, as on a real disk; a file cut
// shorter or deleted gives its bytes back. Room < 0 (the default) is a disk that never fills.
// Errno picks the kernel's answer the refusal stands for: ENOSPC (disk full) or EDQUOT (the user's
// quota used up); the file layer turns either into its own error, and EACCES or EPERM stands for a
// file the user has no rights to write. Several file systems (the sessions of two programs on one
// folder) may share one disk: each is made on the same TDiskSpace.
//
// RefuseWriteOpens makes every open or creation of a file for writing fail with Errno, as on a
// file or folder the user may read but not write.
#pragma once

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "engine/storage/VmxServices.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/rtl/Exceptions.h"
#include "framework/os/Files.h"

// The disk the file systems write to.
struct TDiskSpace {
  // The bytes files may still grow by; < 0: unlimited.
  Int64 Room = -1;
  // The errno a refusal answers with.
  int Errno = ENOSPC;
  // Writes, size changes and opens refused so far.
  int Refused = 0;
  // Opens for writing are refused (with Errno).
  bool RefuseWriteOpens = false;

  void Fill() { Room = 0; }
  void Free() { Room = -1; }
};

class TFullDiskFileSystem : public TqzOSFileSystem {
  // First, so that the references below are made after it.
  std::shared_ptr<TDiskSpace> FSpace;

 public:
  explicit TFullDiskFileSystem(std::shared_ptr<TDiskSpace> Space = std::make_shared<TDiskSpace>())
      : FSpace(std::move(Space)) {}

  // The shared disk's fields.
  const std::shared_ptr<TDiskSpace>& Space() const { return FSpace; }
  Int64& Room = FSpace->Room;
  int& Errno = FSpace->Errno;
  int& Refused = FSpace->Refused;
  bool& RefuseWriteOpens = FSpace->RefuseWriteOpens;

  void Fill() { Room = 0; }
  void Free() { Room = -1; }

  Integer FileWrite(Integer Handle, const void* Buffer, Integer Count, Int64 Position) override {
    return Write(Handle, Buffer, Count, Position, true);
  }
  Integer FileWriteUnchecked(Integer Handle, const void* Buffer, Integer Count, Int64 Position) override {
    return Write(Handle, Buffer, Count, Position, false);
  }
  bool SetFileSize(Integer Handle, Int64 Size) override {
    const Int64 Growth = Size - TqzOSFileSystem::FileSize(Handle);
    if (Room >= 0 && Growth > Room) {
      ++Refused;
      throw EInOutError("Cannot set end of of file", Integer(ErrnoToWinError(Errno)));
    }
    const bool Done = TqzOSFileSystem::SetFileSize(Handle, Size);
    if (Room >= 0) Room -= Growth;
    return Done;
  }
  bool DeleteFile(const std::string& Name) override {
    const Int64 Size = SizeOf(Name);
    const bool Done = TqzOSFileSystem::DeleteFile(Name);
    if (Done) GiveBack(Size);
    return Done;
  }
  bool FileCloseAndDelete(Integer Handle, const std::string& Name) override {
    const Int64 Size = RoomHeldBy(Handle);
    const bool Done = TqzOSFileSystem::FileCloseAndDelete(Handle, Name);
    if (Done) GiveBack(Size);
    return Done;
  }
  bool FileCloseAndDeleteUncontended(Integer Handle, const std::string& Name) override {
    const Int64 Size = RoomHeldBy(Handle);
    const bool Done = TqzOSFileSystem::FileCloseAndDeleteUncontended(Handle, Name);
    if (Done) GiveBack(Size);
    return Done;
  }

  Integer FileCreate(const std::string& Name) override {
    return Refuse() ? -1 : TqzOSFileSystem::FileCreate(Name);
  }
  Integer FileCreateOpen(const std::string& Name, Integer Mode) override {
    return Refuse() ? -1 : TqzOSFileSystem::FileCreateOpen(Name, Mode);
  }
  Integer FileCreateNewOpen(const std::string& Name, Integer Mode) override {
    return Refuse() ? -1 : TqzOSFileSystem::FileCreateNewOpen(Name, Mode);
  }
  Integer FileCreateNewOpenAsSpelled(const std::string& Name, Integer Mode) override {
    return Refuse() ? -1 : TqzOSFileSystem::FileCreateNewOpenAsSpelled(Name, Mode);
  }
  Integer FileCreateNewOpenNameCheckedLater(const std::string& Name, Integer Mode) override {
    return Refuse() ? -1 : TqzOSFileSystem::FileCreateNewOpenNameCheckedLater(Name, Mode);
  }
  Integer FileCreateOpenAsSpelled(const std::string& Name, Integer Mode) override {
    return Refuse() ? -1 : TqzOSFileSystem::FileCreateOpenAsSpelled(Name, Mode);
  }
  Integer FileCreateOpenUncontended(const std::string& Name, Integer Mode) override {
    return Refuse() ? -1 : TqzOSFileSystem::FileCreateOpenUncontended(Name, Mode);
  }
  Integer FileOpen(const std::string& Name, Integer Mode) override {
    return Refuse(Mode) ? -1 : TqzOSFileSystem::FileOpen(Name, Mode);
  }
  Integer FileOpenNameCheckedLater(const std::string& Name, Integer Mode) override {
    return Refuse(Mode) ? -1 : TqzOSFileSystem::FileOpenNameCheckedLater(Name, Mode);
  }

 private:
  // An open in Mode (any creation when Mode is -1) is refused: it would write.
  bool Refuse(Integer Mode = -1) {
    if (!RefuseWriteOpens || (Mode >= 0 && (Mode & 3) == Integer(fmOpenRead))) return false;
    ++Refused;
    SetLastError(Integer(ErrnoToWinError(Errno)));
    return true;
  }
  void GiveBack(Int64 Bytes) {
    if (Room >= 0) Room += Bytes;
  }
  // The room an open file takes, given back when it is deleted: asked only while the room is
  // counted, so that the disk adds no call of its own to the engine's (a lost share fails the
  // call, as it fails the delete itself, and the size is then taken as nothing).
  Int64 RoomHeldBy(Integer Handle) {
    if (Room < 0) return 0;
    try {
      return TqzOSFileSystem::FileSize(Handle);
    } catch (const std::exception&) {
      return 0;
    }
  }
  Int64 SizeOf(const std::string& Name) {
    std::string Full;
    ResolveName(Name, Full);
    std::error_code Error;
    const auto Size = std::filesystem::file_size(Full, Error);
    return Error ? 0 : Int64(Size);
  }
  Integer Write(Integer Handle, const void* Buffer, Integer Count, Int64 Position, bool Checked) {
    if (Room >= 0 && Count > 0) {
      const Int64 Size = TqzOSFileSystem::FileSize(Handle);
      const Int64 Growth = std::max<Int64>(0, Position + Count - Size);
      if (Growth > Room) {
        ++Refused;
        // The part that fits is written; nothing when the write starts beyond the room.
        const Int64 Fits = Size + Room - Position;
        Integer Done = 0;
        if (Fits > 0) {
          Done = Checked ? TqzOSFileSystem::FileWrite(Handle, Buffer, Integer(Fits), Position)
                         : TqzOSFileSystem::FileWriteUnchecked(Handle, Buffer, Integer(Fits), Position);
        }
        Room = 0;
        SetLastError(Integer(ErrnoToWinError(Errno)));
        return Done;
      }
      Room -= Growth;
    }
    return Checked ? TqzOSFileSystem::FileWrite(Handle, Buffer, Count, Position)
                   : TqzOSFileSystem::FileWriteUnchecked(Handle, Buffer, Count, Position);
  }
};

// Puts a session's files on Space: its table file system (keeping the folder it resolves names in)
// and its operating-system file system.
inline void PutSessionOnDisk(TVmxServices* Services, const std::shared_ptr<TDiskSpace>& Space) {
  auto* Fs = new TFullDiskFileSystem(Space);
  if (auto* Before = dynamic_cast<TqzOSFileSystem*>(Services->FileSystem)) Fs->SetBaseDir(Before->BaseDir());
  Services->SetFileSystem(Fs);
  Services->SetOSFileSystem(new TFullDiskFileSystem(Space));
}
