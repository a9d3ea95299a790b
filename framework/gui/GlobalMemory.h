// Global memory blocks: the movable blocks in which clipboard data, device modes and device names
// travel between the layer and its callers. Movable and fixed blocks behave alike here; a block's
// bytes stay where they are while it lives.
#pragma once

#include <cstddef>

#include "framework/gui/Messages.h"

struct TGlobalBlock;
using HGLOBAL = TGlobalBlock*;
constexpr UINT GMEM_FIXED = 0, GMEM_MOVEABLE = 2, GMEM_ZEROINIT = 0x40, GMEM_SHARE = 0x2000,
               GMEM_DDESHARE = 0x2000, GHND = 0x42, GPTR = 0x40;

// A zero-filled block of Bytes bytes; nullptr when it cannot be had (more than 1 GiB, or out of
// memory).
HGLOBAL GlobalAlloc(UINT Flags, size_t Bytes);
// The block's bytes, aligned for any record (a valid pointer also for an empty block); nullptr for
// a handle that is not a live block. Counts locks.
void* GlobalLock(HGLOBAL Mem);
// False once the lock count is back to 0, and for a handle that is not a live block.
bool GlobalUnlock(HGLOBAL Mem);
// nullptr on success (the Windows convention); the handle itself when it is not a live block.
HGLOBAL GlobalFree(HGLOBAL Mem);
// 0 for a handle that is not a live block.
size_t GlobalSize(HGLOBAL Mem);
