#include "engine/storage/VmxBTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FullDiskFileSystem.h"
#include "tests/support/TestFolder.h"

namespace {

// Test keys are 8 bytes like an index key of one Integer field: i32 record number, then the i32
// value. They sort by value, then by record number.
using TKey = std::pair<Integer, Integer>;  // (value, record number)

Integer GetI(const Byte* P) { return Integer(P[0] | (P[1] << 8) | (P[2] << 16) | (Cardinal(P[3]) << 24)); }
void PutI(Byte* P, Integer V) {
  for (int I = 0; I < 4; ++I) P[I] = Byte(Cardinal(V) >> (8 * I));
}
Word GetW(const std::vector<Byte>& F, size_t At) { return Word(F[At] | (F[At + 1] << 8)); }

struct TKeyBytes {
  Byte B[8];
  explicit TKeyBytes(TKey K = {0, 0}) {
    PutI(B, K.second);
    PutI(B + 4, K.first);
  }
  TKey Get() const { return {GetI(B + 4), GetI(B)}; }
};

TKey Decode(const Byte* P) { return {GetI(P + 4), GetI(P)}; }

int gCompares = 0;
bool Less(void*, const void* A, const void* B, Byte& Flag, const void*) {
  ++gCompares;
  const TKey Ka = Decode(static_cast<const Byte*>(A)), Kb = Decode(static_cast<const Byte*>(B));
  if (Ka.first == Kb.first) Flag = 0;
  return Ka < Kb;
}


// Reads a tree file on its own, from the documented layout, and checks every structural rule: the
// header words, entry counts between order and maximum (the root and the last page of a level
// may hold fewer), all leaves at depth
// height, children only in inner pages, keys in strictly ascending order, and every page either in
// the tree or on the free list exactly once. Returns the keys in order.
std::vector<TKey> CheckFile(const std::string& Path, Word KeySize = 8) {
  const std::vector<Byte> F = ReadFileBytes(Path);
  std::vector<TKey> Keys;
  EXPECT_GE(F.size(), 14u);
  if (F.size() < 14) return Keys;
  const Word Ps = GetW(F, 0), Ks = GetW(F, 2), Es = GetW(F, 4), Height = GetW(F, 6), Pc = GetW(F, 8),
             Order = GetW(F, 10), Max = GetW(F, 12);
  EXPECT_EQ(Ks, KeySize);
  EXPECT_EQ(Es, Ks + 2);
  EXPECT_EQ(Order, ((Ps - 4) / Es) / 2);
  EXPECT_EQ(Max, 2 * Order);
  EXPECT_GE(F.size(), size_t(Pc + 1) * Ps);
  if (F.size() < size_t(Pc + 1) * Ps) return Keys;
  std::vector<int> Seen(Pc + 1, 0);
  bool Ok = true;
  // The last page of a level may hold fewer than Order entries: ascending keys split off alone.
  auto Walk = [&](auto&& Self, Word Page, int Level, bool LastOfLevel) -> void {
    if (!Ok) return;
    if (Page < 1 || Page > Pc || Seen[Page]++) {
      ADD_FAILURE() << "page " << Page << " out of range or reached twice";
      Ok = false;
      return;
    }
    const size_t At = size_t(Page) * Ps;
    const Word Left = GetW(F, At), C = GetW(F, At + 2);
    if (C > Max || (Level > 1 && C < (LastOfLevel ? 1 : Order))) {
      ADD_FAILURE() << "page " << Page << " holds " << C << " entries";
      Ok = false;
      return;
    }
    const bool Leaf = Level == Height;
    if (Leaf != (Left == 0)) {
      ADD_FAILURE() << "page " << Page << " leftmost child " << Left << " at level " << Level;
      Ok = false;
      return;
    }
    if (!Leaf) Self(Self, Left, Level + 1, LastOfLevel && C == 0);
    for (int I = 1; I <= C; ++I) {
      const size_t E = At + 4 + size_t(I - 1) * Es;
      const TKey K = Decode(&F[E + 2]);
      if (!Keys.empty() && !(Keys.back() < K)) {
        ADD_FAILURE() << "keys out of order in page " << Page;
        Ok = false;
      }
      Keys.push_back(K);
      const Word Child = GetW(F, E);
      if (Leaf != (Child == 0)) {
        ADD_FAILURE() << "page " << Page << " entry " << I << " child " << Child;
        Ok = false;
      }
      if (!Leaf) Self(Self, Child, Level + 1, LastOfLevel && I == C);
    }
  };
  if (Height > 0) Walk(Walk, 1, 1, true);
  Word Free = GetW(F, Ps - 2);
  while (Ok && Free != 0) {
    if (Free > Pc || Seen[Free]++) {
      ADD_FAILURE() << "free page " << Free << " out of range or in use";
      break;
    }
    Free = Word(-SmallInt(GetW(F, size_t(Free) * Ps)));
  }
  for (Word P = 1; Ok && P <= Pc; ++P)
    if (Seen[P] != 1) {
      ADD_FAILURE() << "page " << P << " is neither in the tree nor free";
      break;
    }
  return Keys;
}

class BTree : public testing::Test {
 protected:
  void SetUp() override {
    Dir = testsupport::MakeTestFolder("btree_test_");
    Fs.SetBaseDir(Dir);
  }
  void TearDown() override { testsupport::RemoveTestFolder(Dir); }

  std::string Path() const { return Dir + "/t.ind"; }

  // A fresh tree file "t.ind" with an 8-byte description.
  void Create(TVmxBTree& T, Word PageSize, Word DescLen = 8) {
    T.CreateTree("t.ind", PageSize, Desc, DescLen, Less, nullptr, 8);
    ASSERT_EQ(T.Error(), 0);
  }
  void Open(TVmxBTree& T, Word DescLen = 8) {
    T.OpenTree("t.ind", Desc, DescLen, 66, Less, nullptr);
  }
  static SmallInt Ins(TVmxBTree& T, TKey K) {
    TKeyBytes B(K);
    return T.Insert(B.B);
  }
  static SmallInt Del(TVmxBTree& T, TKey K) {
    TKeyBytes B(K);
    return T.Delete(B.B);
  }
  // All keys through FindFirst/FindNext.
  static std::vector<TKey> Walk(TVmxBTree& T) {
    std::vector<TKey> V;
    TKeyBytes B;
    SmallInt R = T.FindFirst(B.B);
    while (R == 0) {
      V.push_back(B.Get());
      R = T.FindNext(B.B);
    }
    EXPECT_EQ(R, 1) << "walk ended with error " << T.Error();
    return V;
  }

  std::string Dir;
  TqzOSFileSystem Fs;
  Byte Desc[64] = {1, 2, 3, 4, 5, 6, 7, 8};
};

TEST_F(BTree, HeaderPagesAndFirstSplitAreLaidOutByteForByte) {
  TVmxBTree T(&Fs);
  Create(T, 512);
  std::vector<Byte> F = ReadFileBytes(Path());
  ASSERT_EQ(F.size(), 512u);
  const Word Header[7] = {512, 8, 10, 0, 0, 25, 50};  // 50 entries fit, order 25
  for (int I = 0; I < 7; ++I) EXPECT_EQ(GetW(F, 2 * I), Header[I]) << "header word " << I;
  EXPECT_TRUE(std::equal(Desc, Desc + 8, F.begin() + 14));
  EXPECT_EQ(GetW(F, 510), 0);

  // The first key makes page 1 a leaf root.
  ASSERT_EQ(Ins(T, {100, 1}), 0);
  EXPECT_EQ(T.Height(), 1);
  EXPECT_EQ(T.PageCount(), 1);
  F = ReadFileBytes(Path());
  ASSERT_EQ(F.size(), 1024u);
  const Byte Page1[] = {0, 0, 1, 0, 0, 0, /*recno*/ 1, 0, 0, 0, /*value*/ 100, 0, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(Page1), std::end(Page1), F.begin() + 512));
  EXPECT_EQ(GetW(F, 6), 1);  // height written through
  EXPECT_EQ(GetW(F, 8), 1);

  // 51 keys split the root: the median alone in page 1, the right half in page 2 (allocated
  // first), the left half in page 3, 25 entries each, height 2. The median comes last, so the
  // split is not the one of a key beyond every other.
  for (int V = 2; V <= 51; ++V) {
    if (V == 26) continue;
    ASSERT_EQ(Ins(T, {100 * V, V}), 0);
  }
  ASSERT_EQ(Ins(T, {2600, 26}), 0);
  T.FlushAll();
  F = ReadFileBytes(Path());
  EXPECT_EQ(GetW(F, 6), 2);
  EXPECT_EQ(GetW(F, 8), 3);
  EXPECT_EQ(GetW(F, 512), 3);      // root leftmost child: the left half
  EXPECT_EQ(GetW(F, 512 + 2), 1);  // one entry
  EXPECT_EQ(GetW(F, 512 + 4), 2);  // its child: the right half
  EXPECT_EQ(Decode(&F[512 + 6]), (TKey{2600, 26}));
  EXPECT_EQ(GetW(F, 1024 + 2), 25);
  EXPECT_EQ(Decode(&F[1024 + 6]), (TKey{2700, 27}));
  EXPECT_EQ(GetW(F, 1536 + 2), 25);
  EXPECT_EQ(Decode(&F[1536 + 6]), (TKey{100, 1}));
  EXPECT_EQ(CheckFile(Path()).size(), 51u);

  // An existing key answers 1 and changes nothing.
  const std::vector<Byte> Before = (T.FlushAll(), ReadFileBytes(Path()));
  EXPECT_EQ(Ins(T, {2600, 26}), 1);
  T.FlushAll();
  EXPECT_EQ(ReadFileBytes(Path()), Before);
  T.CloseTree(Desc, 8, true);
  EXPECT_EQ(ReadFileBytes(Path()).size(), 4u * 512);
}

TEST_F(BTree, SearchesAnswerAsDocumented) {
  TVmxBTree T(&Fs);
  Create(T, 64);
  TKeyBytes K;
  EXPECT_EQ(T.FindFirst(K.B), 2);  // height 0
  EXPECT_EQ(T.FindKey(K.B), 1);
  // Descending, so that every split halves its page and 40 keys make three levels.
  for (int V = 400; V >= 10; V -= 10) ASSERT_EQ(Ins(T, {V, V}), 0);
  ASSERT_GE(T.Height(), 3);
  struct Case {
    const char* Name;
    SmallInt (TVmxBTree::*Op)(void*);
    TKey In;
    SmallInt Result;
    TKey Out;
  } Cases[] = {
      {"first", &TVmxBTree::FindFirst, {0, 0}, 0, {10, 10}},
      {"last", &TVmxBTree::FindLast, {0, 0}, 0, {400, 400}},
      {"key present", &TVmxBTree::FindKey, {200, 200}, 0, {200, 200}},
      {"key between", &TVmxBTree::FindKey, {205, 0}, 0, {210, 210}},
      {"key below all", &TVmxBTree::FindKey, {-5, 0}, 0, {10, 10}},
      {"key above all", &TVmxBTree::FindKey, {401, 0}, 1, {400, 400}},
      {"next", &TVmxBTree::FindNext, {200, 200}, 0, {210, 210}},
      {"next of last", &TVmxBTree::FindNext, {400, 400}, 1, {400, 400}},
      {"next of missing", &TVmxBTree::FindNext, {205, 0}, 1, {205, 0}},
      {"prior", &TVmxBTree::FindPrior, {200, 200}, 0, {190, 190}},
      {"prior of first", &TVmxBTree::FindPrior, {10, 10}, 1, {10, 10}},
      {"prior of missing", &TVmxBTree::FindPrior, {15, 0}, 1, {15, 0}},
  };
  for (const Case& C : Cases) {
    TKeyBytes B(C.In);
    EXPECT_EQ((T.*C.Op)(B.B), C.Result) << C.Name;
    EXPECT_EQ(B.Get(), C.Out) << C.Name;
  }
  // Every key's neighbours, through inner and leaf entries alike.
  for (int V = 10; V <= 400; V += 10) {
    TKeyBytes B({V, V});
    ASSERT_EQ(T.FindNext(B.B), V == 400 ? 1 : 0);
    if (V < 400) {
      EXPECT_EQ(B.Get(), (TKey{V + 10, V + 10}));
    }
    TKeyBytes P({V, V});
    ASSERT_EQ(T.FindPrior(P.B), V == 10 ? 1 : 0);
    if (V > 10) {
      EXPECT_EQ(P.Get(), (TKey{V - 10, V - 10}));
    }
  }
  // Emptied by deletions, the tree keeps an empty root: no keys (1), not a failure.
  for (int V = 10; V <= 400; V += 10) ASSERT_EQ(Del(T, {V, V}), 0) << V;
  EXPECT_EQ(Del(T, {10, 10}), 1);
  EXPECT_EQ(T.Height(), 1);
  EXPECT_EQ(T.FindFirst(K.B), 1);
  EXPECT_EQ(T.FindLast(K.B), 1);
  EXPECT_EQ(T.FindKey(K.B), 1);
  T.FlushAll();
  EXPECT_TRUE(CheckFile(Path()).empty());
}

TEST_F(BTree, MergeFreesAPageThatTheNextSplitReuses) {
  TVmxBTree T(&Fs);
  Create(T, 64);  // order 3, maximum 6
  for (int V = 7; V >= 1; --V) ASSERT_EQ(Ins(T, {V, 0}), 0);  // leaves 1..3 and 5..7
  ASSERT_EQ(T.Height(), 2);
  for (int V = 8; V <= 10; ++V) ASSERT_EQ(Ins(T, {V, 0}), 0);  // right leaf 5..10 is full
  ASSERT_EQ(Ins(T, {11, 0}), 0);                               // splits again: 3 leaves
  const Word Pages = T.PageCount();
  ASSERT_EQ(Pages, 4);
  EXPECT_EQ(T.FreeHead(), 0);
  // Deleting from the last leaf until it underflows merges it with its left sibling.
  for (int V = 11; V >= 9; --V) ASSERT_EQ(Del(T, {V, 0}), 0);
  EXPECT_NE(T.FreeHead(), 0);
  const Word Freed = T.FreeHead();
  T.FlushAll();
  EXPECT_EQ(GetW(ReadFileBytes(Path()), 62), Freed);  // the free head is in the header page
  CheckFile(Path());
  // The next split takes the freed page, not a new one.
  for (int V = 20; V <= 24; ++V) ASSERT_EQ(Ins(T, {V, 0}), 0);
  EXPECT_EQ(T.PageCount(), Pages);
  EXPECT_EQ(T.FreeHead(), 0);
  T.FlushAll();
  CheckFile(Path());
}

// A tree whose page pool holds only a few pages, so that pages leave it (written when changed)
// all the time. 0 keeps the normal size.
class SmallPoolTree : public TVmxBTree {
 public:
  SmallPoolTree(TqzFileSystem* Fs, int Pages) : TVmxBTree(Fs), FPages(Pages) {}

 protected:
  int PoolLimit() const override { return FPages > 0 ? FPages : TVmxBTree::PoolLimit(); }

 private:
  int FPages;
};

// Random inserts and deletes against a std::multiset of values, with the file checked on its own
// after every step while the tree is small and every few steps later; at the end the tree is
// closed, reopened and must read back the same. With a small page pool the pages are kept across
// many steps instead: the keys are walked through the cache before each flush and file check.
struct ModelParams {
  Word PageSize;
  Word DescLen;
  int Steps;
  int ValueRange;
  int PoolPages;
};

class BTreeModel : public BTree, public testing::WithParamInterface<ModelParams> {};

TEST_P(BTreeModel, MatchesAMultisetThroughInsertsAndDeletes) {
  const ModelParams Pm = GetParam();
  SmallPoolTree T(&Fs, Pm.PoolPages);
  Create(T, Pm.PageSize, Pm.DescLen);
  std::multiset<Integer> Model;           // values
  std::vector<TKey> Present;              // the keys, for picking one to delete
  std::mt19937 Rng(12345 + Pm.PageSize);
  Integer NextRecNo = 1;
  Word MaxPages = 0;
  bool Reused = false;
  for (int Step = 0; Step < Pm.Steps; ++Step) {
    // Phases of growth and shrinkage so that merges, root collapses and reuse all happen.
    const bool Grow = (Step / 1500) % 2 == 0 ? Rng() % 10 < 7 : Rng() % 10 < 3;
    if (Grow || Present.empty()) {
      const TKey K{Integer(Rng() % Pm.ValueRange), NextRecNo++};
      const Word FreeBefore = T.FreeHead();
      ASSERT_EQ(Ins(T, K), 0) << "step " << Step << " error " << T.Error();
      if (FreeBefore != 0 && T.FreeHead() != FreeBefore) Reused = true;
      ASSERT_EQ(Ins(T, K), 1);
      Model.insert(K.first);
      Present.push_back(K);
    } else {
      const size_t I = Rng() % Present.size();
      const TKey K = Present[I];
      ASSERT_EQ(Del(T, K), 0) << "step " << Step << " error " << T.Error();
      ASSERT_EQ(Del(T, K), 1);
      Model.erase(Model.find(K.first));
      Present[I] = Present.back();
      Present.pop_back();
    }
    MaxPages = std::max(MaxPages, T.PageCount());
    const bool Check = Pm.PoolPages == 0 ? Model.size() < 600 || Step % 5 == 0 : Step % 100 == 0;
    if (Check) {
      if (Pm.PoolPages > 0) {
        const std::vector<TKey> Cached = Walk(T);
        ASSERT_TRUE(std::equal(Model.begin(), Model.end(), Cached.begin(), Cached.end(),
                               [](Integer V, const TKey& K) { return V == K.first; }))
            << "step " << Step;
      }
      T.FlushAll();
      const std::vector<TKey> Keys = CheckFile(Path());
      ASSERT_EQ(Keys.size(), Model.size()) << "step " << Step;
      ASSERT_TRUE(std::equal(Model.begin(), Model.end(), Keys.begin(),
                             [](Integer V, const TKey& K) { return V == K.first; }))
          << "step " << Step;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_TRUE(Reused) << "no page was taken from the free list";
  EXPECT_LE(T.PageCount(), MaxPages);
  const std::vector<TKey> Before = Walk(T);
  ASSERT_EQ(Before.size(), Model.size());
  T.CloseTree(Desc, Pm.DescLen, true);
  TVmxBTree R(&Fs);
  Open(R, Pm.DescLen);
  ASSERT_EQ(R.Error(), 0);
  EXPECT_EQ(Walk(R), Before);
  EXPECT_EQ(CheckFile(Path()), Before);
}

INSTANTIATE_TEST_SUITE_P(PageSizes, BTreeModel,
                         testing::Values(ModelParams{24, 0, 6000, 500, 0},    // order 1
                                         ModelParams{64, 8, 12000, 3000, 0},  // order 3
                                         ModelParams{120, 8, 6000, 100000, 0},
                                         ModelParams{24, 0, 6000, 500, 2},
                                         ModelParams{64, 8, 12000, 3000, 3}),
                         [](const testing::TestParamInfo<ModelParams>& I) {
                           return "Page" + std::to_string(I.param.PageSize) +
                                  (I.param.PoolPages > 0 ? "Pool" + std::to_string(I.param.PoolPages) : "");
                         });

TEST_F(BTree, RefusesAPageSizeThatCannotHoldTheTree) {
  struct Case {
    Word PageSize, DescLen;
  } Cases[] = {{23, 0}, {0, 0}, {40, 30}, {32769, 0}};
  for (const Case& C : Cases) {
    TVmxBTree T(&Fs);
    T.CreateTree("t.ind", C.PageSize, Desc, C.DescLen, Less, nullptr, 8);
    EXPECT_EQ(T.Error(), -1) << C.PageSize;
    EXPECT_FALSE(T.IsOpen());
  }
}

TEST_F(BTree, FullFileAnswers161AndKeepsEveryKey) {
  TVmxBTree T(&Fs);
  Create(T, 24, 0);  // order 1: two keys a page, so the 32767 pages fill quickly
  Integer V = 0;
  SmallInt R = 0;
  while ((R = Ins(T, {V, 0})) == 0) ++V;
  ASSERT_EQ(R, 2);
  EXPECT_EQ(T.Error(), 161);
  EXPECT_GE(T.PageCount(), TVmxBTree::MaxPages - 20);
  // The refused insertion changed nothing.
  T.FlushAll();
  std::vector<TKey> Keys = CheckFile(Path());
  ASSERT_EQ(Keys.size(), size_t(V));
  EXPECT_EQ(Keys.back(), (TKey{V - 1, 0}));
  // Freed pages make room again.
  for (Integer D = 0; D < 200; ++D) ASSERT_EQ(Del(T, {D, 0}), 0);
  ASSERT_NE(T.FreeHead(), 0);
  EXPECT_EQ(Ins(T, {V, 0}), 0) << T.Error();
  T.FlushAll();
  EXPECT_EQ(CheckFile(Path()).size(), size_t(V) - 200 + 1);
}

// An insertion that fails because the disk is full (a split's new page cannot be written) leaves
// the index exactly as it was: the file, flushed, holds the same bytes as before the attempt; every
// key inserted before, flushed or not, stays reachable; no page is counted that the file lacks and
// none is left outside the tree and the free list. Room is the bytes the file may still grow by
// when the disk fills: a root split needs two new pages, so with room for one page its second write
// fails after the first succeeded; a free page taken first is written in place and must go back
// to the free list. Once there is room again the same keys go in.
TEST_F(BTree, AnInsertionTheFullDiskRefusesLeavesTheIndexAsItWas) {
  struct TCase {
    const char* What;
    std::vector<Integer> Before;  // inserted (then flushed) while there is room
    std::vector<Integer> Deleted; // deleted after them, freeing pages
    std::vector<Integer> During;  // inserted while the disk is full
    Int64 Room;
  };
  auto Range = [](Integer From, Integer To, Integer Step = 1) {
    std::vector<Integer> V;
    for (Integer I = From; Step > 0 ? I <= To : I >= To; I += Step) V.push_back(I);
    return V;
  };
  auto Shuffled = [](std::vector<Integer> V, unsigned Seed) {
    std::mt19937 G(Seed);
    std::shuffle(V.begin(), V.end(), G);
    return V;
  };
  const std::vector<Integer> Random = Shuffled(Range(1, 60), 7);
  // The first ascending key whose insertion splits two pages (a leaf and its parent, not the
  // root) in a tree of keys 1.. in order.
  Integer TwoSplits = 0;
  {
    TVmxBTree T(&Fs);
    T.CreateTree("probe.ind", 64, Desc, 8, Less, nullptr, 8);
    for (Integer V = 1; TwoSplits == 0 && V < 1000; ++V) {
      const Word Pages = T.PageCount(), Height = T.Height();
      ASSERT_EQ(Ins(T, {V, 0}), 0);
      if (V > 40 && T.Height() == Height && T.PageCount() == Pages + 2) TwoSplits = V;
    }
    T.CloseTree(Desc, 8, false);
    ASSERT_GT(TwoSplits, 0);
  }
  const TCase Cases[] = {
      {"ascending: right-edge splits", Range(1, 40), {}, Range(41, 60), 0},
      {"ascending, room for one page", Range(1, 40), {}, Range(41, 60), 64},
      {"between the keys: middle splits", Range(2, 80, 2), {}, Range(1, 39, 2), 0},
      {"descending: left splits", Range(400, 200, -10), {}, Range(195, 5, -10), 0},
      {"root split, no room", Range(1, 6), {}, Range(7, 12), 0},
      {"root split, room for one of its two pages", Range(1, 6), {}, Range(7, 12), 64},
      {"root split of a taller tree, room for two pages", {10, 20, 30, 40, 50, 60, 70}, {}, Range(71, 200), 128},
      {"random order", std::vector<Integer>(Random.begin(), Random.begin() + 40), {},
       std::vector<Integer>(Random.begin() + 40, Random.end()), 0},
      {"random order, room for one page", std::vector<Integer>(Random.begin(), Random.begin() + 40), {},
       std::vector<Integer>(Random.begin() + 40, Random.end()), 64},
      // The deletions merge two leaves at the far left, freeing one page; the next key then
      // splits the last leaf (into the free page, written at once) and its full parent (into a
      // new page, which the disk refuses): the free page's link must be put back.
      {"a free page taken, then a new one refused", Range(1, TwoSplits - 1), Range(1, 5), Range(TwoSplits, TwoSplits + 10), 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TFullDiskFileSystem Disk;
    Disk.SetBaseDir(Dir);
    std::multiset<Integer> Model;
    {
      TVmxBTree T(&Disk);
      T.CreateTree("t.ind", 64, Desc, 8, Less, nullptr, 8);
      ASSERT_EQ(T.Error(), 0);
      for (Integer V : C.Before) {
        ASSERT_EQ(Ins(T, {V, 0}), 0) << V;
        Model.insert(V);
      }
      for (Integer V : C.Deleted) {
        ASSERT_EQ(Del(T, {V, 0}), 0) << V;
        Model.erase(V);
      }
      T.FlushAll();
      Disk.Room = C.Room;
      int Failed = 0;
      for (Integer V : C.During) {
        T.FlushAll();
        const std::vector<Byte> Before = ReadFileBytes(Path());
        const SmallInt R = Ins(T, {V, 0});
        if (R == 0) {
          Model.insert(V);
          continue;
        }
        ASSERT_EQ(R, 2) << V;
        ++Failed;
        EXPECT_NE(T.Error(), 0);
        // Every key is still there, in the cache and once written.
        std::vector<TKey> Expected;
        for (Integer M : Model) Expected.push_back({M, 0});
        ASSERT_EQ(Walk(T), Expected) << "after the refused " << V;
        T.FlushAll();
        const std::vector<Byte> After = ReadFileBytes(Path());
        // The tree's pages as they were (bytes after them, where a refused page was begun, and
        // the bytes of a free page after its link mean nothing).
        const size_t Pages = size_t(GetW(Before, 8) + 1) * 64;
        ASSERT_GE(Before.size(), Pages);
        ASSERT_GE(After.size(), Pages);
        std::vector<Byte> Was(Before.begin(), Before.begin() + std::ptrdiff_t(Pages));
        std::vector<Byte> Is(After.begin(), After.begin() + std::ptrdiff_t(Pages));
        for (Word Free = GetW(Was, 62); Free != 0 && size_t(Free) * 64 < Pages; Free = Word(-SmallInt(GetW(Was, size_t(Free) * 64)))) {
          std::fill(Was.begin() + std::ptrdiff_t(Free) * 64 + 2, Was.begin() + std::ptrdiff_t(Free + 1) * 64, 0);
          std::fill(Is.begin() + std::ptrdiff_t(Free) * 64 + 2, Is.begin() + std::ptrdiff_t(Free + 1) * 64, 0);
        }
        const auto Differ = std::mismatch(Was.begin(), Was.end(), Is.begin());
        ASSERT_TRUE(Differ.first == Was.end())
            << "the file changed at byte " << (Differ.first - Was.begin()) << ", inserting " << V;
      }
      EXPECT_GT(Failed, 0);
      Disk.Free();
      // Room again: the refused keys go in.
      for (Integer V : C.During) {
        if (Model.count(V)) continue;
        ASSERT_EQ(Ins(T, {V, 0}), 0) << V << " error " << T.Error();
        Model.insert(V);
      }
      T.CloseTree(Desc, 8, true);
    }
    std::vector<TKey> Expected;
    for (Integer M : Model) Expected.push_back({M, 0});
    EXPECT_EQ(CheckFile(Path()), Expected);
    TVmxBTree Again(&Disk);
    Again.OpenTree("t.ind", Desc, 8, 66, Less, nullptr);
    ASSERT_EQ(Again.Error(), 0);
    EXPECT_EQ(Walk(Again), Expected);
    Again.CloseTree(Desc, 8, false);
  }
}

// Keys that arrive in ascending order (an append's record numbers) fill their pages: each split at
// the right edge leaves the full page behind. With 64-byte pages (order 3) halved pages would stop
// the file near 98,000 keys; filled ones take about 164,000. The tree stays sound for deletes and
// inserts in between afterwards.
TEST_F(BTree, AscendingKeysFillThePagesUpToTheFileLimit) {
  TVmxBTree T(&Fs);
  Create(T, 64, 0);
  Integer V = 0;
  SmallInt R = 0;
  while ((R = Ins(T, {V, 0})) == 0) ++V;
  ASSERT_EQ(R, 2);
  EXPECT_EQ(T.Error(), 161);
  EXPECT_GT(V, 160000);
  T.FlushAll();
  ASSERT_EQ(CheckFile(Path()).size(), size_t(V));

  // Deletes all over the range and inserts between the remaining keys.
  for (Integer D = 1; D < V; D += 7) ASSERT_EQ(Del(T, {D, 0}), 0) << D;
  for (Integer D = 1; D < V; D += 14) ASSERT_EQ(Ins(T, {D, 0}), 0) << D;
  T.FlushAll();
  const std::vector<TKey> Keys = CheckFile(Path());
  EXPECT_EQ(Keys.size(), size_t(V) - size_t((V - 1 + 6) / 7) + size_t((V - 1 + 13) / 14));
  EXPECT_EQ(Walk(T), Keys);
}

// A damaged header is refused with error 1 (or the read error for a file too short to hold one)
// and the file is closed; nothing crashes.
TEST_F(BTree, DamagedHeadersAreRefused) {
  {
    TVmxBTree T(&Fs);
    Create(T, 64);
    for (int V = 0; V < 40; ++V) ASSERT_EQ(Ins(T, {V, 0}), 0);
    T.CloseTree(Desc, 8, true);
  }
  const std::vector<Byte> Good = ReadFileBytes(Path());
  struct Case {
    const char* Name;
    size_t Offset;
    Word Value;
    SmallInt Error;
  } Cases[] = {
      {"page size above 32768", 0, 40000, 1},
      {"page size too small", 0, 6, 1},
      {"key size 0", 2, 0, 1},
      {"entry size not key size + 2", 4, 11, 1},
      {"height above 20", 6, 21, 1},
      {"page count beyond the file", 8, 400, 1},
      {"page count above the limit", 8, 40000, 1},
      {"page count below height", 8, 1, 1},
      {"order not the page's", 10, 5, 1},
      {"order 0", 10, 0, 1},
      {"maximum not 2 x order", 12, 7, 1},
      {"free head beyond the pages", 62, 300, 1},
  };
  for (const Case& C : Cases) {
    std::vector<Byte> F = Good;
    F[C.Offset] = Byte(C.Value);
    F[C.Offset + 1] = Byte(C.Value >> 8);
    WriteFileBytes(Path(), F);
    TVmxBTree T(&Fs);
    Open(T);
    EXPECT_EQ(T.Error(), C.Error) << C.Name;
    EXPECT_FALSE(T.IsOpen()) << C.Name;
  }
  // Too short for the header: the stream's read error.
  WriteFileBytes(Path(), std::vector<Byte>(Good.begin(), Good.begin() + 10));
  TVmxBTree T(&Fs);
  Open(T);
  EXPECT_EQ(T.Error(), 2);
  // A missing file: the open error.
  std::filesystem::remove(Path());
  TVmxBTree M(&Fs);
  Open(M);
  EXPECT_EQ(M.Error(), 1);
}

// A damaged page makes the operation fail with error 1 instead of reading or writing out of bounds.
TEST_F(BTree, DamagedPagesFailTheOperation) {
  {
    TVmxBTree T(&Fs);
    Create(T, 64);
    for (int V = 0; V < 60; ++V) ASSERT_EQ(Ins(T, {V, 0}), 0);
    ASSERT_GE(T.Height(), 2);
    T.CloseTree(Desc, 8, true);
  }
  const std::vector<Byte> Good = ReadFileBytes(Path());
  const Word Pc = GetW(Good, 8);
  struct Case {
    const char* Name;
    size_t Offset;
    Word Value;
  } Cases[] = {
      {"root count above maximum", 64 + 2, 7},
      {"root leftmost child beyond the pages", 64, Word(Pc + 1)},
      {"root leftmost child 0", 64, 0},
      {"root entry child beyond the pages", 64 + 4, 999},
  };
  for (const Case& C : Cases) {
    std::vector<Byte> F = Good;
    F[C.Offset] = Byte(C.Value);
    F[C.Offset + 1] = Byte(C.Value >> 8);
    WriteFileBytes(Path(), F);
    TVmxBTree T(&Fs);
    Open(T);
    ASSERT_EQ(T.Error(), 0) << C.Name;
    TKeyBytes K({30, 0});
    EXPECT_EQ(T.FindKey(K.B), 2) << C.Name;
    EXPECT_EQ(T.Error(), 1) << C.Name;
    EXPECT_EQ(Ins(T, {1000, 0}), 2) << C.Name;
    EXPECT_EQ(Del(T, {30, 0}), 2) << C.Name;
    EXPECT_EQ(T.FindFirst(K.B), 2) << C.Name;
    T.CloseTree(Desc, 8, false);
  }
  // A free list pointing at itself or at a page that is not free is caught on allocation.
  {
    TVmxBTree T(&Fs);
    WriteFileBytes(Path(), Good);
    Open(T);
    T.CloseTree(Desc, 8, false);
    std::vector<Byte> F = Good;
    F[62] = 2;  // free head: page 2, whose first word is a child number, not a negated link
    F[63] = 0;
    std::memset(&F[2 * 64], 0, 2);
    F[2 * 64] = Byte(-2);  // links to itself
    F[2 * 64 + 1] = 0xFF;
    WriteFileBytes(Path(), F);
    TVmxBTree U(&Fs);
    Open(U);
    ASSERT_EQ(U.Error(), 0);
    SmallInt R = 0;
    for (int V = 1000; V < 1100 && R == 0; ++V) R = Ins(U, {V, 0});
    EXPECT_EQ(R, 2);
    EXPECT_EQ(U.Error(), 1);
    U.CloseTree(Desc, 8, false);
  }
}

// Walks over a damaged file end: an entry leading back up the path (a page cycle), keys out of order
// and a key held twice would make FindNext or FindPrior answer a key that is not beyond the one
// given, or a descent that never reaches a leaf. Each walk stops within the number of keys, and the
// damage is answered as a structural fault (2, error 1) in at least one direction.
TEST_F(BTree, WalksOverDamagedPagesEndWithAFault) {
  constexpr int Keys = 60;
  {
    TVmxBTree T(&Fs);
    Create(T, 64);
    for (int V = 0; V < Keys; ++V) ASSERT_EQ(Ins(T, {V, 0}), 0);
    ASSERT_GE(T.Height(), 3);
    T.CloseTree(Desc, 8, true);
  }
  const std::vector<Byte> Good = ReadFileBytes(Path());
  const size_t Ps = 64, Es = 10;
  auto Page = [&](Word N) { return size_t(N) * Ps; };
  // The leftmost leaf and the inner page above it.
  Word Inner = 1, Leaf = 1;
  while (GetW(Good, Page(Leaf)) != 0) {
    Inner = Leaf;
    Leaf = GetW(Good, Page(Leaf));
  }
  ASSERT_GE(GetW(Good, Page(Leaf) + 2), 3);
  auto PutWord = [](std::vector<Byte>& F, size_t At, Word V) {
    F[At] = Byte(V);
    F[At + 1] = Byte(V >> 8);
  };
  const size_t E1 = Page(Leaf) + 4, E2 = E1 + Es, E3 = E2 + Es;
  struct Case {
    const char* Name;
    std::function<void(std::vector<Byte>&)> Damage;
  } Cases[] = {
      {"root's leftmost child is the root", [&](std::vector<Byte>& F) { PutWord(F, Page(1), 1); }},
      {"root's first entry leads to the root", [&](std::vector<Byte>& F) { PutWord(F, Page(1) + 4, 1); }},
      {"inner page's leftmost child is the root", [&](std::vector<Byte>& F) { PutWord(F, Page(Inner), 1); }},
      {"leaf keys out of order",
       [&](std::vector<Byte>& F) {
         std::vector<Byte> Tmp(&F[E2 + 2], &F[E2 + 2] + 8);
         std::memcpy(&F[E2 + 2], &F[E3 + 2], 8);
         std::memcpy(&F[E3 + 2], Tmp.data(), 8);
       }},
      {"leaf holding one key twice", [&](std::vector<Byte>& F) { std::memcpy(&F[E3 + 2], &F[E2 + 2], 8); }},
  };
  for (const Case& C : Cases) {
    std::vector<Byte> F = Good;
    C.Damage(F);
    WriteFileBytes(Path(), F);
    TVmxBTree T(&Fs);
    Open(T);
    ASSERT_EQ(T.Error(), 0) << C.Name;
    bool Fault = false;
    for (const bool Forward : {true, false}) {
      TKeyBytes B;
      SmallInt R = Forward ? T.FindFirst(B.B) : T.FindLast(B.B);
      int Steps = 0;
      while (R == 0 && Steps <= Keys) {
        ++Steps;
        const TKey Before = B.Get();
        R = Forward ? T.FindNext(B.B) : T.FindPrior(B.B);
        if (R == 2) {
          EXPECT_EQ(B.Get(), Before) << C.Name << ": a failed step keeps the key it was given";
        }
      }
      EXPECT_LE(Steps, Keys) << C.Name << (Forward ? " forward" : " backward");
      if (R == 2) {
        EXPECT_EQ(T.Error(), 1) << C.Name;
        Fault = true;
      }
    }
    EXPECT_TRUE(Fault) << C.Name;
    T.CloseTree(Desc, 8, false);
  }
}

// A walk that found a leaf's keys in order steps through it again without comparing them, but only
// while the tree holds its pages as they were: once the file was changed behind the tree (here a
// leaf's keys swapped, as a damaged write leaves them) and the pages are read again, the steps
// compare again and the walk ends with the fault instead of answering keys out of order.
TEST_F(BTree, ALeafOnceInOrderIsComparedAgainOnceItsPagesAreReadAgain) {
  constexpr int Keys = 60;
  {
    TVmxBTree T(&Fs);
    Create(T, 64);
    for (int V = 0; V < Keys; ++V) ASSERT_EQ(Ins(T, {V, 0}), 0);
    T.CloseTree(Desc, 8, true);
  }
  std::vector<Byte> F = ReadFileBytes(Path());
  const size_t Ps = 64, Es = 10;
  Word Leaf = 1;
  while (GetW(F, size_t(Leaf) * Ps) != 0) Leaf = GetW(F, size_t(Leaf) * Ps);
  ASSERT_GE(GetW(F, size_t(Leaf) * Ps + 2), 3);
  TVmxBTree T(&Fs);
  Open(T);
  ASSERT_EQ(T.Error(), 0);
  for (int Round = 0; Round < 2; ++Round) ASSERT_EQ(Walk(T).size(), size_t(Keys)) << "round " << Round;
  const size_t E2 = size_t(Leaf) * Ps + 4 + Es, E3 = E2 + Es;
  std::swap_ranges(F.begin() + std::ptrdiff_t(E2 + 2), F.begin() + std::ptrdiff_t(E2 + 10),
                   F.begin() + std::ptrdiff_t(E3 + 2));
  WriteFileBytes(Path(), F);
  Byte D[8] = {};
  T.ReadHeaderAndDescription(D, 8, 0);
  ASSERT_EQ(T.Error(), 0);
  for (const bool Forward : {true, false}) {
    TKeyBytes B;
    SmallInt R = Forward ? T.FindFirst(B.B) : T.FindLast(B.B);
    std::vector<TKey> Seen;
    while (R == 0 && Seen.size() <= size_t(Keys)) {
      Seen.push_back(B.Get());
      R = Forward ? T.FindNext(B.B) : T.FindPrior(B.B);
    }
    EXPECT_EQ(R, 2) << (Forward ? "forward" : "backward");
    EXPECT_EQ(T.Error(), 1);
    for (size_t I = 1; I < Seen.size(); ++I)
      EXPECT_TRUE(Forward ? Seen[I - 1] < Seen[I] : Seen[I] < Seen[I - 1]) << "key " << I << " out of order";
  }
  T.CloseTree(Desc, 8, false);
}

// The header and description are re-read after another connection changed them; a header that no
// longer fits the open tree is refused and the tree keeps working on the old one.
TEST_F(BTree, RereadingTheHeaderFollowsAnotherWriter) {
  TVmxBTree A(&Fs), B(&Fs);
  Create(A, 64);
  A.CloseTree(Desc, 8, true);
  Byte DescA[8] = {}, DescB[8] = {};
  A.OpenTree("t.ind", DescA, 8, 66, Less, nullptr);
  B.OpenTree("t.ind", DescB, 8, 66, Less, nullptr);
  ASSERT_EQ(A.Error() | B.Error(), 0);
  for (int V = 0; V < 30; ++V) ASSERT_EQ(Ins(B, {V, 0}), 0);
  DescB[7] = 99;
  B.WriteHeaderAndDescription(DescB, 8, 4);
  A.ReadHeaderAndDescription(DescA, 8, 4);
  EXPECT_EQ(A.Error(), 0);
  EXPECT_EQ(DescA[7], 99);
  EXPECT_EQ(DescA[0], 1);
  EXPECT_EQ(A.Height(), B.Height());
  EXPECT_EQ(Walk(A).size(), 30u);
  // Another key size in the file: refused, the old header stays.
  std::vector<Byte> F = ReadFileBytes(Path());
  F[2] = 6;
  F[4] = 8;
  F[10] = Byte(((64 - 4) / 8) / 2);
  F[12] = Byte(2 * F[10]);
  WriteFileBytes(Path(), F);
  A.ReadHeaderAndDescription(DescA, 8, 0);
  EXPECT_EQ(A.Error(), 1);
  EXPECT_EQ(A.KeySize(), 8);
  A.CloseTree(DescA, 8, false);
  B.CloseTree(DescB, 8, false);
}

// Pages a tree keeps from its own earlier searches are stale once another writer has changed the
// file: re-reading the header drops them, and the tree reads the writer's pages (into the buffers
// the dropped pages had). Rounds of changes, each followed after a walk that filled the pool: the
// pages read at one round are dropped at the next.
TEST_F(BTree, RereadingTheHeaderDropsThePagesKeptFromBefore) {
  TVmxBTree A(&Fs), B(&Fs);
  Create(A, 64);
  for (int V = 0; V < 40; V += 2) ASSERT_EQ(Ins(A, {V, 0}), 0);
  A.CloseTree(Desc, 8, true);
  Byte DescA[8] = {}, DescB[8] = {};
  A.OpenTree("t.ind", DescA, 8, 66, Less, nullptr);
  B.OpenTree("t.ind", DescB, 8, 66, Less, nullptr);
  ASSERT_EQ(A.Error() | B.Error(), 0);
  std::set<int> Keys;
  auto Expected = [&] {
    std::vector<TKey> E;
    for (int V : Keys) E.push_back({V, 0});
    return E;
  };
  for (int V = 0; V < 40; V += 2) Keys.insert(V);
  ASSERT_EQ(Walk(A), Expected());
  ASSERT_GT(A.PooledPages(), 0);  // leaves the walk went through are kept
  const struct {
    const char* Name;
    std::function<void()> Change;
  } Rounds[] = {
      // The other writer fills every gap (the leaves A keeps split and move).
      {"fill", [&] {
        for (int V = 1; V < 40; V += 2) {
          ASSERT_EQ(Ins(B, {V, 0}), 0);
          Keys.insert(V);
        }
      }},
      // It takes every third key out (leaves merge and pages go back to the free list).
      {"thin", [&] {
        for (int V = 0; V < 40; V += 3) {
          ASSERT_EQ(Del(B, {V, 0}), 0);
          Keys.erase(V);
        }
      }},
      // It puts new keys where the freed pages are taken again.
      {"regrow", [&] {
        for (int V = 100; V < 160; ++V) {
          ASSERT_EQ(Ins(B, {V, 0}), 0);
          Keys.insert(V);
        }
      }},
  };
  for (const auto& R : Rounds) {
    SCOPED_TRACE(R.Name);
    ASSERT_NO_FATAL_FAILURE(R.Change());
    B.WriteHeaderAndDescription(DescB, 8, 0);
    ASSERT_EQ(B.Error(), 0);
    A.ReadHeaderAndDescription(DescA, 8, 0);
    ASSERT_EQ(A.Error(), 0);
    // Only the root is pooled: it came with the header, as the file holds it now.
    EXPECT_EQ(A.PooledPages(), 1);
    EXPECT_EQ(Walk(A), Expected());
  }
  A.CloseTree(DescA, 8, false);
  B.CloseTree(DescB, 8, false);
  EXPECT_EQ(CheckFile(Path()), Expected());
}

// The header is read again into the bytes it was read into the time before. A file cut inside
// its root (damaged: the header counts a page the file holds only part of) brings no root with the
// header, and nothing of the root read the time before is taken for one: a search fails instead of
// answering the keys that root held. Once the file is whole again, every key is found.
TEST_F(BTree, ARereadOfAFileCutInsideItsRootTakesNoRootFromTheReadBefore) {
  {
    TVmxBTree T(&Fs);
    Create(T, 64);
    for (int V = 0; V < 40; ++V) ASSERT_EQ(Ins(T, {V, 0}), 0);
    T.CloseTree(Desc, 8, true);
  }
  const std::vector<Byte> Whole = ReadFileBytes(Path());
  TVmxBTree A(&Fs);
  Byte DescA[8] = {};
  A.OpenTree("t.ind", DescA, 8, 66, Less, nullptr);
  ASSERT_EQ(A.Error(), 0);
  A.ReadHeaderAndDescription(DescA, 8, 0);  // the header with the root
  ASSERT_EQ(A.PooledPages(), 1);
  ASSERT_EQ(Walk(A).size(), 40u);
  // One page counted, of height 1, the free list empty; the file ends 30 bytes into page 1.
  std::vector<Byte> Cut(Whole.begin(), Whole.begin() + 64 + 30);
  Cut[6] = 1, Cut[7] = 0, Cut[8] = 1, Cut[9] = 0, Cut[62] = 0, Cut[63] = 0;
  WriteFileBytes(Path(), Cut);
  A.ReadHeaderAndDescription(DescA, 8, 0);
  ASSERT_EQ(A.Error(), 0);
  EXPECT_EQ(A.PooledPages(), 0);
  TKeyBytes K;
  EXPECT_EQ(A.FindFirst(K.B), TVmxBTree::btFailed);
  EXPECT_NE(A.Error(), 0);
  WriteFileBytes(Path(), Whole);
  A.ReadHeaderAndDescription(DescA, 8, 0);
  ASSERT_EQ(A.Error(), 0);
  EXPECT_EQ(Walk(A).size(), 40u);
  A.CloseTree(DescA, 8, false);
}

// A walk in key order that reads a leaf from the file brings the pages after it along in the same
// transfer: the leaves of a tree grown in key order come in a few reads instead of one each. A page
// the tree holds itself is never replaced by what the file holds (a change of its own not yet
// written stays), and the walk sees every key once, in order.
TEST_F(BTree, AWalkReadsThePagesAfterALeafInTheSameTransfer) {
  TVmxBTree T(&Fs);
  Create(T, 64);
  std::vector<TKey> Expected;
  for (int V = 0; V < 400; V += 2) {
    ASSERT_EQ(Ins(T, {V, 0}), 0);
    Expected.push_back({V, 0});
  }
  T.CloseTree(Desc, 8, true);
  Open(T);
  ASSERT_EQ(T.Error(), 0);
  ASSERT_GT(T.PageCount(), 30);
  CountFileCalls(true);
  EXPECT_EQ(Walk(T), Expected);
  CountFileCalls(false);
  EXPECT_LE(FileCallsCounted(TFileCall::Read), 6u);
  T.CloseTree(Desc, 8, false);

  // Keys added in the middle stay in the pages they changed, unwritten, while the walk reads the
  // pages around them from the file.
  Open(T);
  ASSERT_EQ(T.Error(), 0);
  for (int V : {201, 203, 301}) {
    ASSERT_EQ(Ins(T, {V, 0}), 0);
    Expected.push_back({V, 0});
  }
  ASSERT_FALSE(T.AllFlushed());
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(Walk(T), Expected);
  T.CloseTree(Desc, 8, true);
  EXPECT_EQ(CheckFile(Path()), Expected);
}

// An index of a few megabytes (the name index of a long history) walked from end to end keeps its
// pages: the next walk over it, with nobody else writing, reads nothing from the file.
TEST_F(BTree, AWalkOverAnIndexOfAFewMegabytesFindsItsPagesAgain) {
  TVmxBTree T(&Fs);
  Create(T, 4096);
  constexpr int Keys = 400000;
  for (int V = 0; V < Keys; ++V) ASSERT_EQ(Ins(T, {V, 0}), 0);
  T.CloseTree(Desc, 8, true);
  ASSERT_GT(std::filesystem::file_size(Path()), 3u << 20);  // more than a pool of 1 MB
  ASSERT_LT(std::filesystem::file_size(Path()), std::uintmax_t(TVmxBTree::PoolBytes));
  Open(T);
  ASSERT_EQ(T.Error(), 0);
  ASSERT_EQ(Walk(T).size(), std::size_t(Keys));
  CountFileCalls(true);
  const std::vector<TKey> Again = Walk(T);
  CountFileCalls(false);
  EXPECT_EQ(FileCallsCounted(TFileCall::Read), 0u);
  ASSERT_EQ(Again.size(), std::size_t(Keys));
  EXPECT_EQ(Again.front().first, 0);
  EXPECT_EQ(Again.back().first, Keys - 1);
  T.CloseTree(Desc, 8, false);
}

// Another tree on the file read the header page, the root with it, after a writer changed the
// file: this tree takes what was read instead of reading and then holds what a read would give it.
// An image that does not fit (cut short, damaged) is refused and leaves the tree as it was.
TEST_F(BTree, AHeaderPageReadByAnotherTreeIsTakenAsRead) {
  TVmxBTree A(&Fs), B(&Fs), W(&Fs);
  Create(A, 64);
  for (int V = 0; V < 40; V += 2) ASSERT_EQ(Ins(A, {V, 0}), 0);
  A.CloseTree(Desc, 8, true);
  Byte DescA[8] = {}, DescB[8] = {}, DescW[8] = {};
  A.OpenTree("t.ind", DescA, 8, 66, Less, nullptr);
  B.OpenTree("t.ind", DescB, 8, 66, Less, nullptr);
  W.OpenTree("t.ind", DescW, 8, 66, Less, nullptr);
  ASSERT_EQ(A.Error() | B.Error() | W.Error(), 0);
  ASSERT_EQ(Walk(B).size(), 20u);
  const Word HeightBefore = B.Height();
  for (int V = 1; V < 200; V += 2) ASSERT_EQ(Ins(W, {V, 0}), 0);
  DescW[7] = 99;
  W.WriteHeaderAndDescription(DescW, 8, 0);
  ASSERT_EQ(W.Error(), 0);
  ASSERT_GT(W.Height(), HeightBefore);
  std::vector<Byte> Page;
  A.ReadHeaderAndDescription(DescA, 8, 0, &Page);
  ASSERT_EQ(A.Error(), 0);
  ASSERT_EQ(Page.size(), 2 * 64u);  // the header page and the root
  std::vector<Byte> Damaged(Page);
  Damaged[10] ^= 1;  // the order no longer fits the page size
  for (const std::vector<Byte>& Bad : {std::vector<Byte>(Page.begin(), Page.begin() + 40), Damaged}) {
    EXPECT_FALSE(B.TakeHeaderPage(Bad, DescB, 8, 0));
    EXPECT_EQ(B.Height(), HeightBefore);
  }
  ASSERT_TRUE(B.TakeHeaderPage(Page, DescB, 8, 0));
  EXPECT_EQ(B.Error(), 0);
  EXPECT_EQ(B.Height(), W.Height());
  EXPECT_EQ(B.PageCount(), W.PageCount());
  EXPECT_EQ(B.FreeHead(), W.FreeHead());
  EXPECT_EQ(DescB[7], 99);
  EXPECT_EQ(B.PooledPages(), 1);  // the root, nothing kept from before
  std::vector<TKey> Expected;
  for (int V = 0; V < 40; ++V) Expected.push_back({V, 0});
  for (int V = 41; V < 200; V += 2) Expected.push_back({V, 0});
  EXPECT_EQ(Walk(B), Expected);
  EXPECT_EQ(Walk(A), Expected);
  // What the file holds is known: writing the header again writes nothing it already holds.
  ASSERT_EQ(Ins(B, {1000, 0}), 0);
  B.WriteHeaderAndDescription(DescB, 8, 0);
  A.CloseTree(DescA, 8, false);
  B.CloseTree(DescB, 8, false);
  W.CloseTree(DescW, 8, false);
  Expected.push_back({1000, 0});
  EXPECT_EQ(CheckFile(Path()), Expected);
}

// When a page buffer cannot be allocated, the other open trees write their dirty pages and give
// their buffers back, and the allocation is tried once more.
class StarvedTree : public TVmxBTree {
 public:
  using TVmxBTree::TVmxBTree;
  int FailNext = 0;

 protected:
  Byte* NewPageBuffer(Word Size) override {
    if (FailNext > 0) {
      --FailNext;
      throw std::bad_alloc();
    }
    return TVmxBTree::NewPageBuffer(Size);
  }
};

TEST_F(BTree, OutOfMemoryFlushesTheOtherTrees) {
  TVmxBTree Other(&Fs);
  Other.CreateTree("o.ind", 64, Desc, 8, Less, nullptr, 8);
  ASSERT_EQ(Ins(Other, {1, 0}), 0);
  ASSERT_EQ(Ins(Other, {2, 0}), 0);  // dirty in its cache
  ASSERT_FALSE(Other.AllFlushed());
  StarvedTree T(&Fs);
  Create(T, 64);
  T.FailNext = 1;
  EXPECT_EQ(Ins(T, {5, 0}), 0);
  EXPECT_TRUE(Other.AllFlushed());
  EXPECT_EQ(CheckFile(Dir + "/o.ind").size(), 2u);
  // Failing twice raises to the caller.
  T.FlushAll();
  T.FailNext = 2;
  TKeyBytes K({5, 0});
  EXPECT_THROW(T.FindKey(K.B), std::bad_alloc);
  T.FailNext = 0;
  EXPECT_EQ(T.FindKey(K.B), 0);
  Other.CloseTree(Desc, 8, true);
  T.CloseTree(Desc, 8, true);
}

}  // namespace

namespace {

// Page buffers that come as memory comes from the allocator, not zeroed: each filled with Fill
// (0 gives zeroed buffers), with a pool of a few pages so that buffers pass from page to page.
class FilledBufferTree : public SmallPoolTree {
 public:
  FilledBufferTree(TqzFileSystem* Fs, Byte Fill) : SmallPoolTree(Fs, 3), FFill(Fill) {}

 protected:
  Byte* NewPageBuffer(Word Size) override {
    Byte* B = TVmxBTree::NewPageBuffer(Size);
    std::memset(B, FFill, Size);
    return B;
  }

 private:
  Byte FFill;
};

// Page buffers are not zeroed when they are allocated or taken again: whatever bytes they hold
// must never reach the file. The same inserts and deletes (splits, new roots, merges, pages freed
// and used again, every page forgotten and read again into kept buffers) on a tree whose buffers
// come filled with garbage and on one whose buffers come zeroed leave files equal byte for byte.
TEST_F(BTree, BufferContentsNeverReachTheFile) {
  for (const Word PageSize : {Word(64), Word(1024)}) {
    SCOPED_TRACE(PageSize);
    std::vector<std::vector<Byte>> Files;
    for (const Byte Fill : {Byte(0), Byte(0xA5)}) {
      const std::string Name = "f" + std::to_string(Fill) + "_" + std::to_string(PageSize) + ".ind";
      FilledBufferTree T(&Fs, Fill);
      T.CreateTree(Name, PageSize, Desc, 8, Less, nullptr, 8);
      ASSERT_EQ(T.Error(), 0);
      std::mt19937 Rng(99);
      std::vector<TKey> Present;
      for (int Step = 0; Step < 3000; ++Step) {
        if ((Step / 700) % 2 == 0 || Present.empty() || Rng() % 3 == 0) {
          const TKey K{Integer(Rng() % 500), Step};
          ASSERT_EQ(Ins(T, K), 0);
          Present.push_back(K);
        } else {
          const std::size_t I = Rng() % Present.size();
          ASSERT_EQ(Del(T, Present[I]), 0);
          Present.erase(Present.begin() + std::ptrdiff_t(I));
        }
        if (Step % 250 == 249) {
          T.FlushAll();
          T.ForgetPagesAndHeader();
          T.ReadHeaderAndDescription(Desc, 8, 8);
          ASSERT_EQ(T.Error(), 0);
        }
      }
      T.CloseTree(Desc, 8, true);
      CheckFile(Dir + "/" + Name);
      Files.push_back(ReadFileBytes(Dir + "/" + Name));
    }
    EXPECT_TRUE(Files[0] == Files[1]) << "bytes of a buffer's earlier contents reached the file";
  }
}

}  // namespace

namespace {

// A tree whose page pool starts with room for a few pages, its limit left as it is.
class SmallStartTree : public TVmxBTree {
 public:
  SmallStartTree(TqzFileSystem* Fs, int Pages) : TVmxBTree(Fs), FPages(Pages) {}

 protected:
  int PoolStartPages() const override { return FPages; }

 private:
  int FPages;
};

// The page pool holds what is used: pages looked up once each leave it at its starting room, pages
// needed again after it sent them out grow it until it holds them all. (A walk's pages read ahead
// grow it as they come: a walk run again finds them, see AWalkOverAnIndexOfAFewMegabytes...)
TEST_F(BTree, PagePoolGrowsWithPagesNeededAgain) {
  std::vector<TKey> Keys;
  for (Integer V = 0; V < 600; ++V) Keys.push_back({V, V + 1});
  std::mt19937 Rng(7);
  std::shuffle(Keys.begin(), Keys.end(), Rng);
  {
    TVmxBTree Made(&Fs);
    Create(Made, 64);
    for (const TKey& K : Keys) ASSERT_EQ(Ins(Made, K), 0);
    Made.CloseTree(Desc, 8, true);
  }
  SmallStartTree T(&Fs, 8);
  Open(T);
  ASSERT_EQ(T.Error(), 0);
  const int Pages = int(T.PageCount());
  ASSERT_GT(Pages, 100);
  // Every key looked up once in key order: each leaf is read once, and the pool keeps no more
  // than its starting room.
  std::sort(Keys.begin(), Keys.end());
  auto FindAll = [&](const std::vector<TKey>& Order) {
    for (const TKey& K : Order) {
      TKeyBytes B(K);
      ASSERT_EQ(T.FindKey(B.B), 0);
    }
  };
  FindAll(Keys);
  EXPECT_LE(T.PooledPages(), 8);
  // Lookups in random order need pages again after the pool sent them out: it grows, and in the
  // end holds the whole tree (less the path's pages).
  for (int Round = 0; Round < 20 && T.PooledPages() + 10 < Pages; ++Round) {
    std::shuffle(Keys.begin(), Keys.end(), Rng);
    FindAll(Keys);
  }
  EXPECT_GE(T.PooledPages() + 10, Pages);
  EXPECT_EQ(CheckFile(Path()).size(), Keys.size());
  T.CloseTree(Desc, 8, true);
}

}  // namespace
