// The session's state stack and its sorter.
//
// TVmxStack keeps copies of byte blocks. Nested operations push the state they would disturb
// (record and key buffers, positions, sorter state, variable contexts) and pop it afterwards, with
// the same sizes in reverse order. The blocks lie end to end in one buffer that is kept between
// pushes: a save and its restore allocate nothing once the buffer has grown to the deepest
// nesting seen.
//
// TVmxSorter is the one sorter of a session: entries (byte blocks) are added, sorted by a compare
// callback with a stable merge sort over a linked chain, and read back in order. BeginSort saves the
// whole sorter state on the session's stack and EndSort restores it, so a sort run inside another
// sort's BeginSort .. EndSort leaves the outer entries, read position and compare-info intact.
#pragma once

#include <functional>
#include <vector>

#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

class TVmxStack : public TObject {
  FW_CLASS(TVmxStack, TObject)
 public:
  TVmxStack() = default;
  TVmxStack(const TVmxStack&) = delete;
  TVmxStack& operator=(const TVmxStack&) = delete;
  // Users leave the stack empty; blocks still on it are freed.
  ~TVmxStack() override;

  void Push(const void* Buffer, Word Size);
  // Copies the top block into Buffer (at most Size bytes, at most the block's own size) and frees it.
  // False, with Buffer untouched, when the stack is empty.
  bool Pop(void* Buffer, Word Size);
  bool IsEmpty() const { return FSizes.empty(); }

 private:
  // The blocks' bytes, end to end, the newest last; and each block's size, in push order.
  std::vector<Byte> FBytes;
  std::vector<Word> FSizes;
};

// True when Entry1 must come before Entry2. Relation is the object given to Sort; Flag is a
// by-reference flag the sorter ignores; Info is the compare-info pointer.
using TVmxSortCompare = std::function<bool(void* Relation, const void* Entry1, const void* Entry2,
                                           bool& Flag, void* Info)>;

class TVmxSorter : public TObject {
  FW_CLASS(TVmxSorter, TObject)
 public:
  explicit TVmxSorter(TVmxStack* Stack);
  TVmxSorter(const TVmxSorter&) = delete;
  TVmxSorter& operator=(const TVmxSorter&) = delete;
  ~TVmxSorter() override;  // frees the entries of the current level

  // Saves the state on the stack and starts an empty list (compare-info = this list's head).
  void BeginSort();
  void SetCompareInfo(void* Info);
  // Appends a heap copy of Size bytes. False ("full") when memory runs out or the memory limit is
  // reached; the entry is then not added and the caller handles what it has before adding more.
  bool Add(const void* Buffer, SmallInt Size);
  // Stable merge sort of the entries; then the read position is the first entry in order.
  void Sort(const TVmxSortCompare& Compare, void* Relation);
  bool Eof() const { return FCurrent == nullptr; }
  // Copies the current entry (its own size) into Buffer and moves on; with none current, sets the
  // end flag and leaves Buffer untouched.
  void ReadNext(void* Buffer);
  // Size of the entry ReadNext would copy next; 0 at the end.
  SmallInt CurrentSize() const;
  // Frees every entry, clears the end flag and the read position.
  void Clear();
  // Clear, then restores the state saved by BeginSort.
  void EndSort();

  bool EndFlag() const { return FEndFlag; }
  void* CompareInfo() const { return FInfo; }
  Integer Count() const { return FCount; }
  // Upper bound for the bytes held by entries of the current level; 0 = no bound but memory itself.
  // Lets a caller (and a test) bound the batches of an index build.
  void SetMemoryLimit(Int64 Bytes) { FMemoryLimit = Bytes; }

 private:
  struct TEntry {
    Byte* Data;
    SmallInt Size;
    TEntry* SortNext;    // chain in sort order
    TEntry* InsertNext;  // chain in insertion order
  };
  static TEntry* MergeSort(TEntry* Chain, const TVmxSortCompare& Compare, void* Relation,
                           void* Info);

  TVmxStack* FStack;
  // List head: First (insertion order), Head (sort order), Current (read cursor), Tail.
  TEntry* FFirst = nullptr;
  TEntry* FHead = nullptr;
  TEntry* FCurrent = nullptr;
  TEntry* FTail = nullptr;
  void* FInfo = nullptr;
  bool FEndFlag = false;
  Integer FCount = 0;
  Int64 FBytes = 0;
  Int64 FMemoryLimit = 0;
};
