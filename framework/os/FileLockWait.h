// A byte-range lock that waits for the range to be free, for a lock held only briefly by each of
// several programs in turn. Its handle and ranges are those of LockFile (framework/os/Files.h).
#pragma once

#include "framework/os/Files.h"

// LockFile's lock, waiting up to timeoutMs for the other handles' overlapping locks to go: the
// wait sleeps in the kernel and ends as soon as the range is free, not at the next poll. False
// with ERROR_LOCK_VIOLATION when the range was still locked at the time limit (or this handle
// holds an overlapping range), as LockFile answers. For local files: a network file system may
// not wake the wait.
bool LockFileWait(THandle h, Int64 offset, Int64 length, Cardinal timeoutMs);
