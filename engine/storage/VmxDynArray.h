// Two small containers of fixed-size items that copy the bytes they are given:
//
// TDynArray: a growable array (grows by 16 items when full) with an optional compare function for
// searching, a Sorted flag (bisection search) and a duplicate check on Add.
//
// TDoubleLinkedList: a doubly linked list with a cursor. Index is the current item's position from 0;
// "no current item" is Current = nil with Index = Count.
#pragma once

#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

// Negative when the item lies before Key, 0 when equal, positive after.
using TDynArrayCompare = Integer (*)(const void* Item, const void* Key);

class TDynArray : public TObject {
  FW_CLASS(TDynArray, TObject)
 public:
  TDynArray(Integer Capacity, Integer ItemSize);
  TDynArray(const TDynArray&) = delete;
  TDynArray& operator=(const TDynArray&) = delete;
  ~TDynArray() override;

  // Data reallocated for N items, content kept up to the smaller size (Count is cut to N).
  void SetCapacity(Integer N);
  // Count := 0, memory kept.
  void Clear();
  // No range test: callers keep 0 <= Index < Count.
  void* ItemPtr(Integer Index) const { return Data + static_cast<size_t>(Index) * ItemSize; }
  void GetItem(Integer Index, void* Item) const;
  void SetItem(Integer Index, const void* Item);
  // Items from Index move up one; grows by 16 when full. EListError for Index outside 0..Count.
  void Insert(Integer Index, const void* Item);
  // Items after Index move down one. EListError for Index outside 0..Count-1.
  virtual void Delete(Integer Index);
  // First position whose Compare(item, Key) is 0; -1 when none or no Compare is set.
  virtual Integer IndexOf(const void* Key);
  // Unsorted: IndexOf (not found: Index := Count). Sorted: bisection; not found gives the last
  // position probed (0 for an empty array).
  bool Find(Integer& Index, const void* Key);
  // Sorted without Duplicates: an item Find reports raises EListError "Duplicates not allowed.".
  // Otherwise appends at the end (a sorted array is filled in order by its user).
  virtual void Add(const void* Item);

  Byte Flag = 1;  // set by the constructor; not read by the array
  Integer Capacity = 0;
  TDynArrayCompare Compare = nullptr;
  Integer Count = 0;
  bool Duplicates = false;
  Integer ItemSize = 0;
  Byte* Data = nullptr;
  bool Sorted = false;
};

class TDoubleLinkedList : public TObject {
  FW_CLASS(TDoubleLinkedList, TObject)
 public:
  explicit TDoubleLinkedList(Integer ItemSize);
  TDoubleLinkedList(const TDoubleLinkedList&) = delete;
  TDoubleLinkedList& operator=(const TDoubleLinkedList&) = delete;
  ~TDoubleLinkedList() override;

  bool IsEmpty() const { return FFirst == nullptr; }
  void First();
  void Last();
  // From no current item: First. Past the last item: no current item.
  void Next();
  // From no current item: Last. Before the first item: no current item.
  void Prior();
  void MoveTo(Integer N);
  // The current item's data, nil when there is none.
  void* CurrentData() const;
  // A copy linked in before the current item (which stays current, Index + 1); with no current item
  // the copy is appended.
  void Insert(const void* Data);
  // Unlinks the current item; the item after it becomes current at the same Index.
  void DeleteCurrent();
  void Clear();

  Integer ItemSize;
  Integer Count = 0;
  Integer Index = 0;

 private:
  struct TNode {
    TNode* Prev;
    TNode* Next;
    // ItemSize bytes of data follow.
    Byte* Data() { return reinterpret_cast<Byte*>(this + 1); }
  };
  TNode* FFirst = nullptr;
  TNode* FLast = nullptr;
  TNode* FCurrent = nullptr;
};
