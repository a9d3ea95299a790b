/*
 * Hands out zeroed heap blocks as handles and keeps the live ones in a set; the other calls look a
 * handle up there first, so one not in the set is refused without being dereferenced.
 */
#include "framework/gui/GlobalMemory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <set>

struct TGlobalBlock {
  std::unique_ptr<std::max_align_t[]> Data;  // whole cells: device modes are read as records in place
  size_t Size = 0;
  Integer Locks = 0;
};

namespace {

constexpr size_t kMaxGlobalBytes = size_t(1) << 30;

std::set<TGlobalBlock*>& LiveBlocks() {
  static std::set<TGlobalBlock*> blocks;
  return blocks;
}

bool IsBlock(HGLOBAL Mem) { return Mem && LiveBlocks().count(Mem) != 0; }

}  // namespace

HGLOBAL GlobalAlloc(UINT, size_t Bytes) {
  if (Bytes > kMaxGlobalBytes) return nullptr;
  auto* b = new (std::nothrow) TGlobalBlock;
  if (!b) return nullptr;
  // At least one cell, so a zero-byte block still locks to a real pointer; with 16-byte cells, 20
  // bytes take (20 + 15) / 16 = 2.
  const size_t cells = std::max<size_t>(1, (Bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
  b->Data.reset(new (std::nothrow) std::max_align_t[cells]);
  if (!b->Data) {
    delete b;
    return nullptr;
  }
  // Always zeroed: cheap, and no stale bytes reach the desktop or a driver.
  std::memset(b->Data.get(), 0, cells * sizeof(std::max_align_t));
  b->Size = Bytes;
  LiveBlocks().insert(b);
  return b;
}

void* GlobalLock(HGLOBAL Mem) {
  if (!IsBlock(Mem)) return nullptr;
  ++Mem->Locks;
  return Mem->Data.get();
}

bool GlobalUnlock(HGLOBAL Mem) {
  if (!IsBlock(Mem) || Mem->Locks == 0) return false;
  // After two locks, the first unlock gives true and the second false.
  return --Mem->Locks > 0;
}

// A non-null handle that is not live comes back unchanged to signal failure; outstanding locks do
// not prevent the free.
HGLOBAL GlobalFree(HGLOBAL Mem) {
  if (!Mem) return nullptr;
  if (!IsBlock(Mem)) return Mem;
  LiveBlocks().erase(Mem);
  delete Mem;
  return nullptr;
}

size_t GlobalSize(HGLOBAL Mem) { return IsBlock(Mem) ? Mem->Size : 0; }
