#include "receptionist/uStatusChangeLock.h"

#include "framework/os/System.h"

namespace {
const char* const HistoryFile = "EventLog.dat";
// 1 GiB: far beyond any history table's data, and below the file layer's own marker bytes.
constexpr Int64 LockOffset = 0x40000000;
}  // namespace

TStatusChangeLock::TStatusChangeLock(Cardinal TimeoutMs) {
  FHandle = FileOpen(HistoryFile, fmOpenReadWrite | fmShareDenyNone);
  if (FHandle == INVALID_HANDLE_VALUE) return;
  Cardinal Waited = 0;
  while (!(FHeld = LockFile(FHandle, LockOffset, 1)) && Waited < TimeoutMs) {
    SleepMs(5);
    Waited += 5;
  }
}

TStatusChangeLock::~TStatusChangeLock() {
  if (FHeld) UnlockFile(FHandle, LockOffset, 1);
  if (FHandle != INVALID_HANDLE_VALUE) FileClose(FHandle);
}
