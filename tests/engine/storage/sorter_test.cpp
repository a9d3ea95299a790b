#include "engine/storage/VmxStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace sorter_test {
namespace {

struct Entry {
  Integer Key;
  Integer Seq;  // order of adding, to check stability
};

// Ascending by Key; counts its calls through the Relation pointer.
bool KeyLess(void* Relation, const void* A, const void* B, bool& Flag, void*) {
  Flag = true;  // the sorter must not care
  ++*static_cast<int*>(Relation);
  Entry a, b;
  std::memcpy(&a, A, sizeof a);
  std::memcpy(&b, B, sizeof b);
  return a.Key < b.Key;
}

std::vector<Entry> ReadAll(TVmxSorter& S) {
  std::vector<Entry> out;
  while (!S.Eof()) {
    Entry e{};
    EXPECT_EQ(S.CurrentSize(), SmallInt(sizeof e));
    S.ReadNext(&e);
    out.push_back(e);
  }
  return out;
}

TEST(VmxStack, PushPopInReverseOrder) {
  TVmxStack st;
  Integer a = 1;
  char text[5] = "abcd";
  st.Push(&a, sizeof a);
  st.Push(text, 4);
  st.Push(nullptr, 0);
  char none = 'x';
  EXPECT_TRUE(st.Pop(&none, 0));
  EXPECT_EQ(none, 'x');
  char back[5] = {};
  EXPECT_TRUE(st.Pop(back, 4));
  EXPECT_STREQ(back, "abcd");
  Integer b = 0;
  EXPECT_TRUE(st.Pop(&b, sizeof b));
  EXPECT_EQ(b, 1);
  EXPECT_TRUE(st.IsEmpty());
  // Popping an empty stack leaves the buffer alone.
  b = 7;
  EXPECT_FALSE(st.Pop(&b, sizeof b));
  EXPECT_EQ(b, 7);
  // A larger pop than the block copies only the block.
  Word w = 0x1234;
  st.Push(&w, sizeof w);
  Integer big = -1;
  EXPECT_TRUE(st.Pop(&big, sizeof big));
  EXPECT_EQ(big & 0xFFFF, 0x1234);
  // A smaller pop than the block takes the whole block off: the next pop gets the block before it,
  // also after the kept buffer held larger blocks.
  char wide[300];
  for (std::size_t i = 0; i < sizeof wide; ++i) wide[i] = char('A' + i % 26);
  st.Push(&a, sizeof a);
  st.Push(wide, sizeof wide);
  char two[2] = {};
  EXPECT_TRUE(st.Pop(two, 2));
  EXPECT_EQ(std::string(two, 2), "AB");
  b = 0;
  EXPECT_TRUE(st.Pop(&b, sizeof b));
  EXPECT_EQ(b, 1);
  EXPECT_TRUE(st.IsEmpty());
  // Blocks left on the stack are freed with it (the leak checker sees to that).
  st.Push(&a, sizeof a);
}

TEST(VmxSorter, SortsManyEntries) {
  TVmxStack st;
  TVmxSorter s(&st);
  s.BeginSort();
  std::mt19937 rng(7);
  std::vector<Entry> model;
  for (Integer i = 0; i < 20000; ++i) {
    Entry e{static_cast<Integer>(rng() % 500), i};
    ASSERT_TRUE(s.Add(&e, sizeof e));
    model.push_back(e);
  }
  EXPECT_EQ(s.Count(), 20000);
  int calls = 0;
  s.Sort(KeyLess, &calls);
  EXPECT_GT(calls, 0);
  std::vector<Entry> got = ReadAll(s);
  ASSERT_EQ(got.size(), model.size());
  // In key order, and every entry exactly once. (Equal keys follow the alternating split, not the
  // order of adding; see the next test.)
  std::vector<bool> seen(model.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (i > 0) {
      ASSERT_LE(got[i - 1].Key, got[i].Key) << i;
    }
    ASSERT_EQ(got[i].Key, model[got[i].Seq].Key);
    ASSERT_FALSE(seen[got[i].Seq]);
    seen[got[i].Seq] = true;
  }
  s.EndSort();
}

TEST(VmxSorter, EqualEntriesFollowTheAlternatingSplit) {
  // With e1, e2, e3 all equal, e1 and e3 go to the first chain: the result is e1, e3, e2.
  TVmxStack st;
  TVmxSorter s(&st);
  s.BeginSort();
  for (Integer i = 1; i <= 3; ++i) {
    Entry e{5, i};
    s.Add(&e, sizeof e);
  }
  int calls = 0;
  s.Sort(KeyLess, &calls);
  std::vector<Entry> got = ReadAll(s);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Seq, 1);
  EXPECT_EQ(got[1].Seq, 3);
  EXPECT_EQ(got[2].Seq, 2);
  s.EndSort();
}

TEST(VmxSorter, ReadPastTheEnd) {
  TVmxStack st;
  TVmxSorter s(&st);
  s.BeginSort();
  EXPECT_TRUE(s.Eof());  // empty
  Entry e{1, 1};
  s.Add(&e, sizeof e);
  int calls = 0;
  s.Sort(KeyLess, &calls);
  EXPECT_EQ(calls, 0);  // one entry needs no comparison
  Entry out{};
  s.ReadNext(&out);
  EXPECT_TRUE(s.Eof());
  EXPECT_FALSE(s.EndFlag());
  Entry untouched{-1, -1};
  s.ReadNext(&untouched);
  EXPECT_TRUE(s.EndFlag());
  EXPECT_EQ(untouched.Key, -1);
  EXPECT_EQ(s.CurrentSize(), 0);
  s.Clear();
  EXPECT_FALSE(s.EndFlag());
  EXPECT_EQ(s.Count(), 0);
  s.EndSort();
}

TEST(VmxSorter, NestedSortLeavesTheOuterOneIntact) {
  TVmxStack st;
  TVmxSorter s(&st);
  s.BeginSort();
  int outerTag = 0;
  s.SetCompareInfo(&outerTag);
  for (Integer k : {3, 1, 2}) {
    Entry e{k, k};
    s.Add(&e, sizeof e);
  }
  int calls = 0;
  s.Sort(KeyLess, &calls);
  Entry first{};
  s.ReadNext(&first);
  EXPECT_EQ(first.Key, 1);

  s.BeginSort();
  EXPECT_TRUE(s.Eof());
  EXPECT_EQ(s.Count(), 0);
  EXPECT_NE(s.CompareInfo(), &outerTag);
  int innerTag = 0;
  s.SetCompareInfo(&innerTag);
  std::vector<void*> infos;
  for (Integer k : {9, 8, 7}) {
    Entry e{k, k};
    s.Add(&e, sizeof e);
  }
  s.Sort([&](void*, const void* a, const void* b, bool&, void* info) {
    infos.push_back(info);
    return static_cast<const Entry*>(a)->Key < static_cast<const Entry*>(b)->Key;
  }, nullptr);
  for (void* i : infos) EXPECT_EQ(i, &innerTag);
  EXPECT_EQ(ReadAll(s).front().Key, 7);
  s.ReadNext(&first);  // sets the inner end flag
  EXPECT_TRUE(s.EndFlag());
  s.EndSort();

  // Back in the outer sort: its entries, read position, flag and compare-info.
  EXPECT_EQ(s.CompareInfo(), &outerTag);
  EXPECT_FALSE(s.EndFlag());
  EXPECT_EQ(s.Count(), 3);
  std::vector<Entry> rest = ReadAll(s);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].Key, 2);
  EXPECT_EQ(rest[1].Key, 3);
  s.EndSort();
  EXPECT_TRUE(st.IsEmpty());
}

TEST(VmxSorter, ReportsFullAndGoesOnAfterClear) {
  TVmxStack st;
  TVmxSorter s(&st);
  s.BeginSort();
  s.SetMemoryLimit(4096);
  Entry e{0, 0};
  int added = 0;
  while (s.Add(&e, sizeof e)) ++added;
  EXPECT_GT(added, 10);
  EXPECT_EQ(s.Count(), added);
  // The refused entry was not added; after the batch is handled the sorter takes entries again.
  s.Clear();
  EXPECT_TRUE(s.Add(&e, sizeof e));
  EXPECT_FALSE(s.Add(&e, -1));
  s.EndSort();
}

}  // namespace
}  // namespace sorter_test
