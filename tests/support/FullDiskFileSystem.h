// The operating system's file system on a disk that fills up: while Full is set, every write that
// would make a file longer, and every growing of a file, fails as the kernel fails it on a full disk
// (ENOSPC) or over the user's quota (EDQUOT), with the file layer's error for that. Writes inside a
// file's present length still succeed, as they do on most file systems once the blocks are there.
#pragma once

#include <cerrno>
#include <string>

#include "engine/storage/qzFileSystem.h"
#include "framework/os/Files.h"

namespace testsupport {

class TFullDiskFileSystem : public TqzOSFileSystem {
 public:
  bool Full = false;
  // The errno the full disk answers with: ENOSPC (disk full) or EDQUOT (quota used up).
  int Errno = ENOSPC;
  // Writes refused while Full.
  int Refused = 0;

  Integer FileWrite(Integer Handle, const void* Buffer, Integer Count, Int64 Position) override {
    if (Grows(Handle, Count, Position)) return Refuse();
    return TqzOSFileSystem::FileWrite(Handle, Buffer, Count, Position);
  }
  Integer FileWriteUnchecked(Integer Handle, const void* Buffer, Integer Count, Int64 Position) override {
    if (Grows(Handle, Count, Position)) return Refuse();
    return TqzOSFileSystem::FileWriteUnchecked(Handle, Buffer, Count, Position);
  }
  bool SetFileSize(Integer Handle, Int64 Size) override {
    if (Full && Size > TqzOSFileSystem::FileSize(Handle)) {
      Refuse();
      return false;
    }
    return TqzOSFileSystem::SetFileSize(Handle, Size);
  }

 private:
  bool Grows(Integer Handle, Integer Count, Int64 Position) {
    return Full && Count > 0 && Position + Count > TqzOSFileSystem::FileSize(Handle);
  }
  Integer Refuse() {
    ++Refused;
    ::SetLastError(ErrnoToWinError(Errno));
    return 0;
  }
};

}  // namespace testsupport
