#include "engine/storage/VmxStack.h"

#include <cstring>
#include <new>

// ---- TVmxStack -----------------------------------------------------------------------------------

TVmxStack::~TVmxStack() = default;

void TVmxStack::Push(const void* Buffer, Word Size) {
  FSizes.push_back(Size);
  try {
    FBytes.insert(FBytes.end(), static_cast<const Byte*>(Buffer), static_cast<const Byte*>(Buffer) + Size);
  } catch (...) {
    FSizes.pop_back();
    throw;
  }
}

bool TVmxStack::Pop(void* Buffer, Word Size) {
  if (FSizes.empty()) return false;
  const Word size = FSizes.back();
  const std::size_t at = FBytes.size() - size;
  const Word count = Size < size ? Size : size;
  if (count > 0) std::memcpy(Buffer, FBytes.data() + at, count);
  FBytes.resize(at);
  FSizes.pop_back();
  return true;
}

// ---- TVmxSorter ----------------------------------------------------------------------------------

namespace {

// What BeginSort saves and EndSort restores, pushed as separate blocks in this order: the list head,
// the compare-info pointer, the end flag (and the level's accounting with the head).
struct TSorterHead {
  void* First;
  void* Head;
  void* Current;
  void* Tail;
  Integer Count;
  Int64 Bytes;
};

}  // namespace

TVmxSorter::TVmxSorter(TVmxStack* Stack) : FStack(Stack) { FInfo = &FFirst; }

TVmxSorter::~TVmxSorter() { Clear(); }

void TVmxSorter::BeginSort() {
  TSorterHead head{FFirst, FHead, FCurrent, FTail, FCount, FBytes};
  FStack->Push(&head, sizeof head);
  FStack->Push(&FInfo, sizeof FInfo);
  Byte flag = FEndFlag ? 1 : 0;
  FStack->Push(&flag, sizeof flag);
  FFirst = FHead = FCurrent = FTail = nullptr;
  FCount = 0;
  FBytes = 0;
  FEndFlag = false;
  FInfo = &FFirst;
}

void TVmxSorter::SetCompareInfo(void* Info) { FInfo = Info; }

bool TVmxSorter::Add(const void* Buffer, SmallInt Size) {
  if (Size < 0) return false;
  Int64 cost = static_cast<Int64>(Size) + static_cast<Int64>(sizeof(TEntry));
  if (FMemoryLimit > 0 && FBytes + cost > FMemoryLimit) return false;
  TEntry* e = nullptr;
  try {
    e = new TEntry{nullptr, Size, nullptr, nullptr};
    if (Size > 0) e->Data = new Byte[static_cast<size_t>(Size)];
  } catch (const std::bad_alloc&) {
    // Out of memory is the "full" answer: the caller sorts and flushes what it has, then goes on.
    delete e;
    return false;
  }
  if (Size > 0) std::memcpy(e->Data, Buffer, static_cast<size_t>(Size));
  if (FFirst == nullptr) {
    FFirst = FHead = FCurrent = e;
  } else {
    FTail->SortNext = e;
    FTail->InsertNext = e;
  }
  FTail = e;
  ++FCount;
  FBytes += cost;
  return true;
}

TVmxSorter::TEntry* TVmxSorter::MergeSort(TEntry* Chain, const TVmxSortCompare& Compare,
                                          void* Relation, void* Info) {
  if (Chain == nullptr || Chain->SortNext == nullptr) return Chain;
  // Deal the entries alternately into A and B (first to A). Each half is at most half as long, so
  // the recursion depth is the logarithm of the count.
  TEntry* a = nullptr;
  TEntry* b = nullptr;
  TEntry** aTail = &a;
  TEntry** bTail = &b;
  bool toA = true;
  for (TEntry* e = Chain; e != nullptr;) {
    TEntry* next = e->SortNext;
    if (toA) {
      *aTail = e;
      aTail = &e->SortNext;
    } else {
      *bTail = e;
      bTail = &e->SortNext;
    }
    toA = !toA;
    e = next;
  }
  *aTail = nullptr;
  *bTail = nullptr;
  a = MergeSort(a, Compare, Relation, Info);
  b = MergeSort(b, Compare, Relation, Info);
  // B's head goes first only when it compares strictly before A's head.
  TEntry* out = nullptr;
  TEntry** outTail = &out;
  while (a != nullptr && b != nullptr) {
    bool flag = false;
    if (Compare(Relation, b->Data, a->Data, flag, Info)) {
      *outTail = b;
      outTail = &b->SortNext;
      b = b->SortNext;
    } else {
      *outTail = a;
      outTail = &a->SortNext;
      a = a->SortNext;
    }
  }
  *outTail = a != nullptr ? a : b;
  return out;
}

void TVmxSorter::Sort(const TVmxSortCompare& Compare, void* Relation) {
  FHead = MergeSort(FHead, Compare, Relation, FInfo);
  FCurrent = FHead;
}

void TVmxSorter::ReadNext(void* Buffer) {
  if (FCurrent == nullptr) {
    FEndFlag = true;
    return;
  }
  if (FCurrent->Size > 0) std::memcpy(Buffer, FCurrent->Data, static_cast<size_t>(FCurrent->Size));
  FCurrent = FCurrent->SortNext;
}

SmallInt TVmxSorter::CurrentSize() const { return FCurrent == nullptr ? 0 : FCurrent->Size; }

void TVmxSorter::Clear() {
  TEntry* e = FFirst;
  while (e != nullptr) {
    TEntry* next = e->InsertNext;
    delete[] e->Data;
    delete e;
    e = next;
  }
  FFirst = FHead = FCurrent = FTail = nullptr;
  FCount = 0;
  FBytes = 0;
  FEndFlag = false;
}

void TVmxSorter::EndSort() {
  Clear();
  Byte flag = 0;
  FStack->Pop(&flag, sizeof flag);
  FStack->Pop(&FInfo, sizeof FInfo);
  TSorterHead head{};
  FStack->Pop(&head, sizeof head);
  FEndFlag = flag != 0;
  FFirst = static_cast<TEntry*>(head.First);
  FHead = static_cast<TEntry*>(head.Head);
  FCurrent = static_cast<TEntry*>(head.Current);
  FTail = static_cast<TEntry*>(head.Tail);
  FCount = head.Count;
  FBytes = head.Bytes;
}
