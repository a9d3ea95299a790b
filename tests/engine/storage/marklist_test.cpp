#include "engine/storage/VmxMarkList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// A list with its own cleanup, and a check that Count, Head and Tail agree with the chain.
class VmxMarkListTest : public ::testing::Test {
 protected:
  void TearDown() override { MarkListClear(L); }

  std::vector<Integer> Numbers() const {
    std::vector<Integer> v;
    for (TVmxMarkNode* n = L.Head; n != nullptr; n = n->Next) v.push_back(n->RecNo);
    return v;
  }
  void ExpectConsistent() const {
    Integer count = 0;
    TVmxMarkNode* last = nullptr;
    for (TVmxMarkNode* n = L.Head; n != nullptr; n = n->Next) {
      ++count;
      last = n;
    }
    EXPECT_EQ(L.Count, count);
    EXPECT_EQ(L.Tail, last);
  }
  void Fill(std::initializer_list<Integer> v) {
    for (Integer n : v) MarkListAdd(L, n);
  }

  TVmxMarkList L;
};

using V = std::vector<Integer>;

TEST_F(VmxMarkListTest, AddRemoveToggle) {
  Fill({5, 3, 5, 9});
  EXPECT_EQ(Numbers(), (V{5, 3, 5, 9}));
  MarkListDelete(L, 5);  // the first only
  EXPECT_EQ(Numbers(), (V{3, 5, 9}));
  MarkListRemove(L, 9);  // the tail
  EXPECT_EQ(Numbers(), (V{3, 5}));
  ExpectConsistent();
  MarkListDelete(L, 42);  // absent
  EXPECT_EQ(L.Count, 2);
  EXPECT_EQ(MarkListToggle(L, 7), 0);
  EXPECT_EQ(Numbers(), (V{3, 5, 7}));
  MarkListToggle(L, 7);
  EXPECT_EQ(Numbers(), (V{3, 5}));
  ExpectConsistent();
  MarkListDelete(L, 3);
  MarkListDelete(L, 5);
  EXPECT_EQ(L.Head, nullptr);
  EXPECT_EQ(L.Tail, nullptr);
  MarkListAdd(L, 1);  // the tail was reset: appending still works
  EXPECT_EQ(Numbers(), (V{1}));
  ExpectConsistent();
}

TEST_F(VmxMarkListTest, PositionsAndSearch) {
  Fill({10, 20, 30});
  EXPECT_TRUE(MarkListContains(L, 20));
  EXPECT_FALSE(MarkListContains(L, 25));
  EXPECT_EQ(MarkListIndexOf(L, 30), 2);
  EXPECT_EQ(MarkListIndexOf(L, 31), -1);
  EXPECT_EQ(MarkListGet(L, 1), 20);
  EXPECT_EQ(MarkListGet(L, 3), 0);
  EXPECT_EQ(MarkListGet(L, -1), 0);
  EXPECT_EQ(MarkListFindPredecessor(L, 10), nullptr);
  EXPECT_EQ(MarkListFindPredecessor(L, 30)->RecNo, 20);
  EXPECT_EQ(MarkListFindPredecessor(L, 99), nullptr);

  MarkListInsertAt(L, 5, 0);
  MarkListInsertAt(L, 35, 4);   // after the last node: new tail
  MarkListInsertAt(L, 25, 3);
  MarkListInsertAt(L, 99, 10);  // beyond the end: nothing
  EXPECT_EQ(Numbers(), (V{5, 10, 20, 25, 30, 35}));
  ExpectConsistent();

  TVmxMarkNode* n = MarkListReplace(L, 25, 26);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->RecNo, 26);
  EXPECT_EQ(MarkListReplace(L, 25, 27), nullptr);

  TVmxMarkList empty;
  MarkListInsertAt(empty, 1, 0);  // into an empty list: head and tail
  EXPECT_EQ(empty.Tail, empty.Head);
  TVmxMarkList copy;
  MarkListAssign(L, copy);
  MarkListAssign(empty, copy);  // clears first
  EXPECT_EQ(copy.Count, 1);
  MarkListAssign(L, copy);
  EXPECT_EQ(copy.Count, L.Count);
  EXPECT_EQ(MarkListGet(copy, 5), 35);
  MarkListClear(copy);
  MarkListClear(empty);
}

TEST_F(VmxMarkListTest, Walking) {
  SmallInt status = 9;
  EXPECT_EQ(MarkListFirst(L, status), 0);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(MarkListLast(L, status), 0);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(MarkListNext(L, 1, status), 0);
  EXPECT_EQ(status, -1);
  Fill({4, 8, 15});
  EXPECT_EQ(MarkListFirst(L, status), 4);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(MarkListLast(L, status), 15);
  struct Case {
    bool Forward;
    Integer From, Result;
    SmallInt Status;
  } cases[] = {{true, 4, 8, 0},   {true, 8, 15, 0},  {true, 15, 0, -1},  {true, 16, 0, -2},
               {false, 15, 8, 0}, {false, 8, 4, 0},  {false, 4, 0, -1},  {false, 16, 0, -2}};
  for (const Case& c : cases) {
    Integer r = c.Forward ? MarkListNext(L, c.From, status) : MarkListPrior(L, c.From, status);
    EXPECT_EQ(r, c.Result) << c.Forward << " " << c.From;
    EXPECT_EQ(status, c.Status) << c.Forward << " " << c.From;
  }
}

TEST_F(VmxMarkListTest, SortManyAndSplitMerge) {
  std::mt19937 rng(3);
  std::vector<Integer> model;
  for (int i = 0; i < 5000; ++i) {
    Integer n = static_cast<Integer>(rng() % 2000) - 1000;
    MarkListAdd(L, n);
    model.push_back(n);
  }
  MarkListSort(L);
  std::sort(model.begin(), model.end());
  EXPECT_EQ(Numbers(), model);
  ExpectConsistent();

  MarkListClear(L);
  MarkListSort(L);  // empty
  EXPECT_EQ(L.Head, nullptr);
  Fill({1, 2, 3, 4, 5});
  TVmxMarkList a, b;
  MarkListSplit(L, a, b);
  EXPECT_EQ(L.Count, 0);
  EXPECT_EQ(a.Count, 3);
  EXPECT_EQ(b.Count, 2);
  EXPECT_EQ(a.Tail->RecNo, 5);
  EXPECT_EQ(b.Head->RecNo, 2);
  L.Head = MarkListMerge(a.Head, b.Head);
  L.Count = 5;
  L.Tail = MarkListNodeAt(L, 4);
  EXPECT_EQ(Numbers(), (V{1, 2, 3, 4, 5}));
  ExpectConsistent();
}

// Membership, position and neighbours are answered from an index of positions; every kind of
// change keeps the answers those of the chain. A random mix of changes against a plain vector,
// with duplicates, checked after each change.
TEST_F(VmxMarkListTest, AnswersFollowEveryChange) {
  std::mt19937 rng(11);
  std::vector<Integer> model;
  auto first = [&](Integer n) -> Integer {
    auto it = std::find(model.begin(), model.end(), n);
    return it == model.end() ? -1 : Integer(it - model.begin());
  };
  for (int step = 0; step < 3000; ++step) {
    const Integer n = Integer(rng() % 60) + 1;
    switch (rng() % 8) {
      case 0: case 1: case 2:
        MarkListAdd(L, n);
        model.push_back(n);
        break;
      case 3:
        MarkListDelete(L, n);
        if (first(n) >= 0) model.erase(model.begin() + first(n));
        break;
      case 4:
        MarkListToggle(L, n);
        if (first(n) >= 0) model.erase(model.begin() + first(n));
        else model.push_back(n);
        break;
      case 5: {
        const Integer at = Integer(rng() % (model.size() + 2));
        MarkListInsertAt(L, n, at);
        if (at <= Integer(model.size())) model.insert(model.begin() + at, n);
        break;
      }
      case 6:
        if (MarkListReplace(L, n, n + 1) != nullptr) model[std::size_t(first(n))] = n + 1;
        break;
      default:
        if (rng() % 10 == 0) {
          MarkListSort(L);
          std::stable_sort(model.begin(), model.end());
        }
        break;
    }
    ASSERT_EQ(Numbers(), model) << step;
    for (Integer q : {n, n + 1, Integer(rng() % 62)}) {
      const Integer pos = first(q);
      ASSERT_EQ(MarkListContains(L, q), pos >= 0) << step;
      ASSERT_EQ(MarkListIndexOf(L, q), pos) << step;
      SmallInt status = 9;
      const Integer next = MarkListNext(L, q, status);
      if (model.empty()) {
        ASSERT_EQ(status, -1);
      } else if (pos < 0) {
        ASSERT_EQ(status, -2);
      } else if (pos + 1 < Integer(model.size())) {
        ASSERT_EQ(next, model[std::size_t(pos + 1)]) << step;
      } else {
        ASSERT_EQ(status, -1);
      }
      const Integer prior = MarkListPrior(L, q, status);
      if (pos > 0) {
        ASSERT_EQ(prior, model[std::size_t(pos - 1)]) << step;
      }
    }
    const Integer at = Integer(rng() % (model.size() + 1));
    ASSERT_EQ(MarkListGet(L, at), at < Integer(model.size()) ? model[std::size_t(at)] : 0) << step;
  }
  ExpectConsistent();
}

// A rising list (a filter's rows in record order) is searched by its numbers' order until a change
// breaks that order: positions and steps stay those of the chain through appends in order, one out
// of order, a duplicate, a removal and an insert at the head.
TEST_F(VmxMarkListTest, RisingListAnswersAsTheChain) {
  std::vector<Integer> model;
  auto check = [&](const char* what) {
    ASSERT_EQ(Numbers(), model) << what;
    for (Integer q = 0; q <= 310; ++q) {
      const auto it = std::find(model.begin(), model.end(), q);
      const Integer pos = it == model.end() ? -1 : Integer(it - model.begin());
      ASSERT_EQ(MarkListIndexOf(L, q), pos) << what << " " << q;
      SmallInt status = 9;
      const Integer next = MarkListNext(L, q, status);
      if (pos >= 0 && pos + 1 < Integer(model.size())) ASSERT_EQ(next, model[std::size_t(pos + 1)]) << what << " " << q;
      else ASSERT_NE(status, 0) << what << " " << q;
    }
  };
  auto add = [&](Integer n) {
    MarkListAdd(L, n);
    model.push_back(n);
  };
  for (Integer n = 3; n <= 300; n += 3) add(n);
  check("rising");
  add(301);
  check("appended in order");
  add(7);
  check("appended out of order");
  add(9);
  check("duplicate");
  MarkListDelete(L, 9);
  model.erase(std::find(model.begin(), model.end(), 9));
  check("removed");
  MarkListInsertAt(L, 310, 0);
  model.insert(model.begin(), 310);
  check("inserted at the head");
}

// A filter's list in an index's order: tens of thousands of numbers out of order, many repeated
// and spread far apart (multiples of a large stride, negative and zero among them), added both
// before and after the first question. Each number's position is its first node's, and numbers
// never added are absent.
TEST_F(VmxMarkListTest, LongListOutOfOrderAnswersAsTheChain) {
  std::mt19937 rng(5);
  std::vector<Integer> distinct;
  for (Integer i = -3; i < 12000; ++i) distinct.push_back(i * 65536);
  std::shuffle(distinct.begin(), distinct.end(), rng);
  std::vector<Integer> model;
  for (std::size_t i = 0; i < 30000; ++i) model.push_back(distinct[i < distinct.size() ? i : rng() % distinct.size()]);
  auto check = [&](std::size_t upTo, const char* what) {
    std::unordered_map<Integer, Integer> firsts;
    for (std::size_t i = 0; i < upTo; ++i) firsts.emplace(model[i], Integer(i));
    for (const auto& [n, pos] : firsts) ASSERT_EQ(MarkListIndexOf(L, n), pos) << what << " " << n;
    // Never added: between the strides and beyond the ones added so far.
    for (Integer q : {1, 65535, -1, 12000 * 65536})
      ASSERT_EQ(MarkListIndexOf(L, q), -1) << what << " " << q;
    SmallInt status = 9;
    ASSERT_EQ(MarkListNext(L, model[upTo / 2], status), model[std::size_t(MarkListIndexOf(L, model[upTo / 2])) + 1]);
  };
  for (std::size_t i = 0; i < 20000; ++i) MarkListAdd(L, model[i]);
  check(20000, "built at the first question");
  for (std::size_t i = 20000; i < model.size(); ++i) MarkListAdd(L, model[i]);
  check(model.size(), "kept up by appends");
  ExpectConsistent();
}

TEST_F(VmxMarkListTest, InitAndWipeDoNotFree) {
  TVmxMarkList x;
  x.Count = 3;
  MarkListWipe(x);
  EXPECT_EQ(x.Count, 0);
  EXPECT_EQ(x.Head, nullptr);
  EXPECT_EQ(x.Tail, nullptr);
  MarkListAdd(x, 1);
  TVmxMarkNode* kept = x.Head;
  MarkListInit(x);  // forgets the node without freeing it
  EXPECT_EQ(x.Head, nullptr);
  EXPECT_EQ(kept->RecNo, 1);  // still readable: the list frees it when cleared or destroyed
  MarkListAdd(x, 2);
  EXPECT_NE(x.Head, kept);  // and does not hand it out again
  EXPECT_EQ(kept->RecNo, 1);
  MarkListClear(x);
}

}  // namespace
