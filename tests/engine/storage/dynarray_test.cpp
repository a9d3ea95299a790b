#include "engine/storage/VmxDynArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/rtl/Exceptions.h"

namespace {

Integer CompareInt(const void* Item, const void* Key) {
  Integer a = *static_cast<const Integer*>(Item);
  Integer b = *static_cast<const Integer*>(Key);
  return a < b ? -1 : (a > b ? 1 : 0);
}

std::vector<Integer> Items(const TDynArray& A) {
  std::vector<Integer> v;
  for (Integer i = 0; i < A.Count; ++i) {
    Integer x;
    A.GetItem(i, &x);
    v.push_back(x);
  }
  return v;
}

using V = std::vector<Integer>;

TEST(TDynArray, GrowsBy16AndKeepsContent) {
  TDynArray a(2, sizeof(Integer));
  EXPECT_EQ(a.Capacity, 2);
  EXPECT_EQ(a.Flag, 1);
  for (Integer i = 0; i < 3; ++i) a.Add(&i);
  EXPECT_EQ(a.Capacity, 18);
  for (Integer i = 3; i < 19; ++i) a.Add(&i);
  EXPECT_EQ(a.Capacity, 34);
  EXPECT_EQ(a.Count, 19);
  for (Integer i = 0; i < 19; ++i) EXPECT_EQ(*static_cast<Integer*>(a.ItemPtr(i)), i);
  a.Clear();
  EXPECT_EQ(a.Count, 0);
  EXPECT_EQ(a.Capacity, 34);  // memory kept
  TDynArray empty(0, 8);
  Int64 x = 5;
  empty.Add(&x);  // from no capacity at all
  EXPECT_EQ(empty.Capacity, 16);
}

TEST(TDynArray, InsertDeleteAndBounds) {
  TDynArray a(4, sizeof(Integer));
  for (Integer i : {1, 2, 3}) a.Add(&i);
  Integer n = 9;
  a.Insert(0, &n);
  a.Insert(2, &n);
  a.Insert(5, &n);  // at Count: append
  EXPECT_EQ(Items(a), (V{9, 1, 9, 2, 3, 9}));
  a.Delete(0);
  a.Delete(4);  // the last
  a.Delete(1);
  EXPECT_EQ(Items(a), (V{1, 2, 3}));
  n = 7;
  a.SetItem(1, &n);
  EXPECT_EQ(Items(a), (V{1, 7, 3}));
  EXPECT_THROW(a.Delete(3), EListError);
  EXPECT_THROW(a.Delete(-1), EListError);
  EXPECT_THROW(a.Insert(5, &n), EListError);
  EXPECT_EQ(Items(a), (V{1, 7, 3}));
  a.SetCapacity(2);  // below Count: Count follows
  EXPECT_EQ(a.Count, 2);
  EXPECT_EQ(Items(a), (V{1, 7}));
}

TEST(TDynArray, SearchUnsortedAndSorted) {
  TDynArray a(0, sizeof(Integer));
  Integer key = 3;
  EXPECT_EQ(a.IndexOf(&key), -1);  // no compare function yet
  a.Compare = CompareInt;
  for (Integer i : {5, 3, 8, 3}) a.Add(&i);
  EXPECT_EQ(a.IndexOf(&key), 1);
  Integer idx = -1;
  EXPECT_TRUE(a.Find(idx, &key));
  EXPECT_EQ(idx, 1);
  key = 4;
  EXPECT_FALSE(a.Find(idx, &key));
  EXPECT_EQ(idx, 4);  // unsorted miss: Count

  TDynArray s(0, sizeof(Integer));
  s.Compare = CompareInt;
  s.Sorted = true;
  EXPECT_FALSE(s.Find(idx, &key));
  EXPECT_EQ(idx, 0);
  for (Integer i : {10, 20, 30, 40, 50}) s.Add(&i);
  struct Case {
    Integer Key;
    bool Found;
    Integer Index;
  } cases[] = {{10, true, 0}, {30, true, 2}, {50, true, 4}, {5, false, 0},
               {25, false, 1}, {35, false, 3}, {55, false, 4}};  // the last position probed
  for (const Case& c : cases) {
    EXPECT_EQ(s.Find(idx, &c.Key), c.Found) << c.Key;
    EXPECT_EQ(idx, c.Index) << c.Key;
  }
}

TEST(TDynArray, DuplicatesInASortedArray) {
  TDynArray s(0, sizeof(Integer));
  s.Compare = CompareInt;
  s.Sorted = true;
  for (Integer i : {1, 2, 3}) s.Add(&i);
  Integer two = 2;
  try {
    s.Add(&two);
    FAIL() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message, "Duplicates not allowed.");
  }
  EXPECT_EQ(s.Count, 3);
  s.Duplicates = true;
  s.Add(&two);
  EXPECT_EQ(Items(s), (V{1, 2, 3, 2}));  // appended at the end
}

// Reads the current item (an Integer) or -1 when there is none.
Integer Cur(const TDoubleLinkedList& L) {
  const void* p = L.CurrentData();
  return p == nullptr ? -1 : *static_cast<const Integer*>(p);
}

std::vector<Integer> ListItems(TDoubleLinkedList& L) {
  std::vector<Integer> v;
  for (L.First(); L.CurrentData() != nullptr; L.Next()) v.push_back(Cur(L));
  return v;
}

TEST(TDoubleLinkedList, InsertBeforeCurrentAndAppend) {
  TDoubleLinkedList l(sizeof(Integer));
  EXPECT_TRUE(l.IsEmpty());
  EXPECT_EQ(l.CurrentData(), nullptr);
  for (Integer i : {1, 2, 3}) l.Insert(&i);  // no current item: appends
  EXPECT_EQ(l.Count, 3);
  EXPECT_EQ(l.Index, 2);  // the new item's position, still without a current item
  EXPECT_EQ(l.CurrentData(), nullptr);
  l.First();
  l.Next();  // at 2
  Integer n = 9;
  l.Insert(&n);  // before 2, which stays current one further on
  EXPECT_EQ(Cur(l), 2);
  EXPECT_EQ(l.Index, 2);
  l.First();
  l.Insert(&n);  // before the first: new first
  EXPECT_EQ(ListItems(l), (V{9, 1, 9, 2, 3}));
  l.Last();
  EXPECT_EQ(Cur(l), 3);
  EXPECT_EQ(l.Index, 4);
}

TEST(TDoubleLinkedList, WalkingBothWays) {
  TDoubleLinkedList l(sizeof(Integer));
  for (Integer i : {10, 20, 30}) l.Insert(&i);
  l.First();
  l.Prior();  // before the first: no current item, Index = Count
  EXPECT_EQ(l.CurrentData(), nullptr);
  EXPECT_EQ(l.Index, 3);
  l.Prior();  // from none: the last
  EXPECT_EQ(Cur(l), 30);
  EXPECT_EQ(l.Index, 2);
  l.Next();  // past the last: none
  EXPECT_EQ(l.CurrentData(), nullptr);
  EXPECT_EQ(l.Index, 3);
  l.Next();  // from none: the first
  EXPECT_EQ(Cur(l), 10);
  EXPECT_EQ(l.Index, 0);
  for (Integer target : {2, 1, 0, 2, 1}) {
    l.MoveTo(target);
    EXPECT_EQ(l.Index, target);
    EXPECT_EQ(Cur(l), (target + 1) * 10);
  }
  l.MoveTo(7);  // no item there: nothing
  EXPECT_EQ(l.Index, 1);

  TDoubleLinkedList empty(4);
  empty.Last();
  EXPECT_EQ(empty.Index, 0);
  empty.Next();
  empty.Prior();
  EXPECT_EQ(empty.CurrentData(), nullptr);
}

TEST(TDoubleLinkedList, DeleteCurrentAndClear) {
  TDoubleLinkedList l(sizeof(Integer));
  for (Integer i : {1, 2, 3, 4}) l.Insert(&i);
  l.MoveTo(1);
  l.DeleteCurrent();  // the one after becomes current at the same index
  EXPECT_EQ(Cur(l), 3);
  EXPECT_EQ(l.Index, 1);
  l.Last();
  l.DeleteCurrent();  // none after: no current item
  EXPECT_EQ(l.CurrentData(), nullptr);
  EXPECT_EQ(l.Index, 2);
  EXPECT_EQ(l.Count, 2);
  l.Prior();
  EXPECT_EQ(Cur(l), 3);  // the last link was kept right
  l.First();
  l.DeleteCurrent();
  EXPECT_EQ(ListItems(l), (V{3}));
  l.DeleteCurrent();  // ListItems left no current item: nothing
  EXPECT_EQ(l.Count, 1);
  l.Clear();
  EXPECT_TRUE(l.IsEmpty());
  EXPECT_EQ(l.Count, 0);
  Integer n = 5;
  l.Insert(&n);  // usable after Clear
  EXPECT_EQ(ListItems(l), (V{5}));
}

}  // namespace
