/*
 * Copies fixed-size items as raw bytes into storage the two containers own, so an item's
 * constructor, assignment or destructor never runs. The array reaches its block through
 * SetCapacity, which Insert calls when full; Add ends in Insert and may ask Find first. The list
 * keeps one cursor, and insertion, deletion and movement all work relative to it, so FCurrent,
 * Index and Count must change together. Neither container locks anything.
 */
#include "engine/storage/VmxDynArray.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "framework/rtl/Exceptions.h"

namespace {

// Growth is by a fixed step, not by doubling: an array created with capacity 0 reallocates at the
// 1st, 17th and 33rd insert.
constexpr Integer GrowBy = 16;

[[noreturn]] void IndexError(Integer Index) {
  throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

}  // namespace

// ---- TDynArray -----------------------------------------------------------------------------------

TDynArray::TDynArray(Integer Capacity, Integer ItemSize) : ItemSize(ItemSize < 0 ? 0 : ItemSize) {
  SetCapacity(Capacity);
}

TDynArray::~TDynArray() {
  std::free(Data);
  Data = nullptr;
  Capacity = 0;
}

// A zero byte count takes the free path, since realloc with size 0 is not portable. Capacity is
// still set to N then, which lets an array of zero-size items count its entries without a block.
// When realloc fails, the exception leaves before any field changes, so Data still owns the old
// block. Pointers obtained from ItemPtr are stale after a call.
void TDynArray::SetCapacity(Integer N) {
  if (N < 0) N = 0;
  size_t bytes = static_cast<size_t>(N) * static_cast<size_t>(ItemSize);
  if (bytes == 0) {
    std::free(Data);
    Data = nullptr;
  } else {
    void* p = std::realloc(Data, bytes);
    if (p == nullptr) throw std::bad_alloc();
    Data = static_cast<Byte*>(p);
  }
  Capacity = N;
  if (Count > Capacity) Count = Capacity;
}

void TDynArray::Clear() { Count = 0; }

void TDynArray::GetItem(Integer Index, void* Item) const {
  std::memcpy(Item, ItemPtr(Index), static_cast<size_t>(ItemSize));
}

void TDynArray::SetItem(Integer Index, const void* Item) {
  std::memcpy(ItemPtr(Index), Item, static_cast<size_t>(ItemSize));
}

// Item must not point into this array: growing can move the block, and the shift overwrites items
// before the copy is taken. With Count 5 and Index 2, items 2..4 move to 3..5 and the new one
// lands in 2.
void TDynArray::Insert(Integer Index, const void* Item) {
  if (Index < 0 || Index > Count) IndexError(Index);
  if (Count == Capacity) SetCapacity(Capacity + GrowBy);
  if (ItemSize == 0) {
    ++Count;
    return;
  }
  if (Index < Count) {
    std::memmove(ItemPtr(Index + 1), ItemPtr(Index),
                 static_cast<size_t>(Count - Index) * static_cast<size_t>(ItemSize));
  }
  ++Count;
  SetItem(Index, Item);
}

void TDynArray::Delete(Integer Index) {
  if (Index < 0 || Index >= Count) IndexError(Index);
  if (Index < Count - 1 && ItemSize > 0) {
    std::memmove(ItemPtr(Index), ItemPtr(Index + 1),
                 static_cast<size_t>(Count - Index - 1) * static_cast<size_t>(ItemSize));
  }
  --Count;
}

Integer TDynArray::IndexOf(const void* Key) {
  if (Compare == nullptr) return -1;
  for (Integer i = 0; i < Count; ++i) {
    if (Compare(ItemPtr(i), Key) == 0) return i;
  }
  return -1;
}

// When a sorted search misses, Index is near the gap but not necessarily the insert position. For
// items 10, 20, 30, key 25 probes 1 then 2 and leaves 2; key 35 also leaves 2, though it belongs
// at 3. A caller that inserts must compare with that item once more.
bool TDynArray::Find(Integer& Index, const void* Key) {
  if (!Sorted || Compare == nullptr) {
    Integer i = IndexOf(Key);
    if (i >= 0) {
      Index = i;
      return true;
    }
    Index = Count;
    return false;
  }
  Integer lo = 0;
  Integer hi = Count - 1;
  Index = 0;
  while (lo <= hi) {
    Integer mid = lo + (hi - lo) / 2;
    Index = mid;
    Integer c = Compare(ItemPtr(mid), Key);
    if (c == 0) return true;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return false;
}

// Without a Compare function Find never reports a match, so duplicates pass even when Sorted is
// set.
void TDynArray::Add(const void* Item) {
  if (Sorted && !Duplicates) {
    Integer i;
    if (Find(i, Item)) throw EListError("Duplicates not allowed.");
  }
  Insert(Count, Item);
}

// ---- TDoubleLinkedList ---------------------------------------------------------------------------

TDoubleLinkedList::TDoubleLinkedList(Integer ItemSize) : ItemSize(ItemSize < 0 ? 0 : ItemSize) {}

TDoubleLinkedList::~TDoubleLinkedList() { Clear(); }

void TDoubleLinkedList::First() {
  FCurrent = FFirst;
  Index = 0;
}

void TDoubleLinkedList::Last() {
  FCurrent = FLast;
  Index = Count > 0 ? Count - 1 : 0;
}

// The null test cannot be replaced by the Index test: after an append without a current item,
// Index is Count - 1 while FCurrent is null.
void TDoubleLinkedList::Next() {
  if (FCurrent == nullptr || Index >= Count) {
    First();
    return;
  }
  FCurrent = FCurrent->Next;
  ++Index;
  if (FCurrent == nullptr) Index = Count;
}

void TDoubleLinkedList::Prior() {
  if (FCurrent == nullptr) {
    Last();
    return;
  }
  FCurrent = FCurrent->Prev;
  --Index;
  if (FCurrent == nullptr) Index = Count;
}

void TDoubleLinkedList::MoveTo(Integer N) {
  if (N < 0 || N >= Count) return;  // no item there to move to
  // Index alone proves nothing without a current item, because an append leaves it at the new last
  // position.
  if (FCurrent != nullptr && N == Index) return;
  if (N == 0) {
    First();
    return;
  }
  if (N == Count - 1) {
    Last();
    return;
  }
  // Start from whichever end or the current item is nearest, then step.
  if (FCurrent == nullptr) First();
  while (Index < N) Next();
  while (Index > N) Prior();
}

void* TDoubleLinkedList::CurrentData() const {
  return FCurrent == nullptr ? nullptr : FCurrent->Data();
}

void TDoubleLinkedList::Insert(const void* Data) {
  // Node and data share one allocation, the data starting right behind the TNode header, so a
  // single delete releases both.
  void* mem = ::operator new(sizeof(TNode) + static_cast<size_t>(ItemSize));
  TNode* n = static_cast<TNode*>(mem);
  n->Prev = nullptr;
  n->Next = nullptr;
  if (ItemSize > 0) std::memcpy(n->Data(), Data, static_cast<size_t>(ItemSize));
  if (FCurrent == nullptr) {
    // Append after Last. The list stays without a current item, with Index at the new item.
    n->Prev = FLast;
    if (FLast != nullptr) {
      FLast->Next = n;
    } else {
      FFirst = n;
    }
    FLast = n;
    Index = Count;
    ++Count;
    return;
  }
  n->Prev = FCurrent->Prev;
  n->Next = FCurrent;
  if (FCurrent->Prev != nullptr) {
    FCurrent->Prev->Next = n;
  } else {
    FFirst = n;
  }
  FCurrent->Prev = n;
  ++Count;
  ++Index;
}

void TDoubleLinkedList::DeleteCurrent() {
  TNode* n = FCurrent;
  if (n == nullptr) return;
  if (n->Prev != nullptr) {
    n->Prev->Next = n->Next;
  } else {
    FFirst = n->Next;
  }
  if (n->Next != nullptr) {
    n->Next->Prev = n->Prev;
  } else {
    FLast = n->Prev;
  }
  // Index stays put because the following item slides into its position. Deleting the last of 3
  // items leaves Count 2, no current item and Index 2.
  FCurrent = n->Next;
  --Count;
  if (FCurrent == nullptr) Index = Count;
  ::operator delete(n);
}

void TDoubleLinkedList::Clear() {
  // Starting at the head matters: each deletion makes the next node current, so the loop reaches
  // them all.
  First();
  while (!IsEmpty()) DeleteCurrent();
  FCurrent = nullptr;
  Index = 0;
}
