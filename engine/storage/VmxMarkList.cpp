#include "engine/storage/VmxMarkList.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

// The position of the first node holding each number, in a table of open addressing (at most half
// full, so that a search meets a free slot soon): a filter's list of tens of thousands of rows in
// an index's order makes one entry a row with no allocation of its own.
class TVmxFirstPositions {
 public:
  void Reserve(std::size_t Entries) {
    std::size_t slots = 16;
    while (slots < 2 * Entries) slots *= 2;
    if (slots > FSlots.size()) Rehash(slots);
  }
  // Position of the first node holding RecNo, -1 when none.
  Integer Find(Integer RecNo) const {
    if (FSlots.empty()) return -1;
    for (std::size_t s = Home(RecNo);; s = (s + 1) & FMask) {
      const TSlot& slot = FSlots[s];
      if (slot.Position == 0) return -1;
      if (slot.RecNo == RecNo) return slot.Position - 1;
    }
  }
  // Notes Position for RecNo unless an earlier one is noted.
  void Note(Integer RecNo, Integer Position) {
    if (2 * (FUsed + 1) > FSlots.size()) Rehash(FSlots.empty() ? 16 : 2 * FSlots.size());
    for (std::size_t s = Home(RecNo);; s = (s + 1) & FMask) {
      TSlot& slot = FSlots[s];
      if (slot.Position == 0) {
        slot.RecNo = RecNo;
        slot.Position = Position + 1;
        ++FUsed;
        return;
      }
      if (slot.RecNo == RecNo) return;
    }
  }

 private:
  struct TSlot {
    Integer RecNo;
    Integer Position;  // the position + 1; 0 for a free slot
  };
  std::size_t Home(Integer RecNo) const {
    return std::size_t((std::uint64_t(std::uint32_t(RecNo)) * 0x9E3779B97F4A7C15ull) >> 32) & FMask;
  }
  void Rehash(std::size_t Slots) {
    std::vector<TSlot> old(Slots, TSlot{0, 0});
    old.swap(FSlots);
    FMask = Slots - 1;
    FUsed = 0;
    for (const TSlot& slot : old)
      if (slot.Position != 0) Note(slot.RecNo, slot.Position - 1);
  }

  std::vector<TSlot> FSlots;
  std::size_t FMask = 0;
  std::size_t FUsed = 0;
};

struct TVmxMarkIndex {
  // The nodes in list order. A list whose numbers rise (a filter's rows in record order) finds a
  // number's position by a binary search of Numbers, the nodes' numbers in list order; any other
  // keeps the position of the first node holding each number in First (Numbers then empty).
  std::vector<TVmxMarkNode*> Nodes;
  bool Rising = true;
  std::vector<Integer> Numbers;
  TVmxFirstPositions First;

  // Position of the first node holding RecNo, -1 when none.
  Integer Find(Integer RecNo) const {
    if (Rising) {
      const auto it = std::lower_bound(Numbers.begin(), Numbers.end(), RecNo);
      return it == Numbers.end() || *it != RecNo ? -1 : Integer(it - Numbers.begin());
    }
    return First.Find(RecNo);
  }
  // Records the node just pushed onto Nodes.
  void Note(TVmxMarkNode* Node) {
    if (Rising && (Numbers.empty() || Numbers.back() < Node->RecNo)) {
      Numbers.push_back(Node->RecNo);
      return;
    }
    if (Rising) {
      // The order breaks here: every node before it goes into the table, as it would have.
      Rising = false;
      Numbers.clear();
      Numbers.shrink_to_fit();
      First.Reserve(Nodes.capacity());
      for (std::size_t i = 0; i + 1 < Nodes.size(); ++i) First.Note(Nodes[i]->RecNo, Integer(i));
    }
    First.Note(Node->RecNo, Integer(Nodes.size() - 1));
  }
};

void TVmxMarkIndexDelete::operator()(TVmxMarkIndex* Index) const { delete Index; }

struct TVmxMarkArena {
  // Blocks double from the first size up to the last, so a short list costs one small block and a
  // long one a block every 4,096 numbers.
  static constexpr std::size_t FirstBlock = 16;
  // The last size keeps a block (64 KB) under the allocator's threshold for a mapping of its own:
  // blocks come from the heap and are used again by the next list, where mapped blocks would be
  // handed back and zero-filled anew by the kernel at every filter.
  static constexpr std::size_t LastBlock = std::size_t(1) << 12;

  std::vector<std::unique_ptr<TVmxMarkNode[]>> Blocks;
  std::vector<std::size_t> Sizes;
  // The unused part of the newest block.
  TVmxMarkNode* Next = nullptr;
  TVmxMarkNode* End = nullptr;
  // Removed nodes, chained through Next, handed out before the block is carved further.
  TVmxMarkNode* Free = nullptr;

  TVmxMarkNode* Take(Integer RecNo, TVmxMarkNode* After) {
    TVmxMarkNode* n = Free;
    if (n != nullptr) {
      Free = n->Next;
    } else {
      if (Next == End) Grow();
      n = Next++;
    }
    n->RecNo = RecNo;
    n->Next = After;
    return n;
  }
  void Grow() {
    const std::size_t size = Sizes.empty() ? FirstBlock : std::min(Sizes.back() * 2, LastBlock);
    Blocks.push_back(std::make_unique_for_overwrite<TVmxMarkNode[]>(size));
    Sizes.push_back(size);
    Next = Blocks.back().get();
    End = Next + size;
  }
  bool Owns(const TVmxMarkNode* Node) const {
    const std::less<const TVmxMarkNode*> before;
    for (std::size_t i = Blocks.size(); i-- > 0;) {
      const TVmxMarkNode* first = Blocks[i].get();
      if (!before(Node, first) && before(Node, first + Sizes[i])) return true;
    }
    return false;
  }
};

void TVmxMarkArenaDelete::operator()(TVmxMarkArena* Arena) const { delete Arena; }

namespace {

// A node of the list's own holding RecNo, followed by After.
TVmxMarkNode* NewNode(TVmxMarkList& L, Integer RecNo, TVmxMarkNode* After) {
  if (L.Arena == nullptr) L.Arena.reset(new TVmxMarkArena);
  return L.Arena->Take(RecNo, After);
}

// The index when it still describes the list: as many nodes, the same head and tail.
TVmxMarkIndex* CurrentIndex(const TVmxMarkList& L) {
  TVmxMarkIndex* x = L.Index.get();
  if (x == nullptr) return nullptr;
  const Integer n = Integer(x->Nodes.size());
  if (n != L.Count || (n == 0 ? L.Head != nullptr || L.Tail != nullptr
                              : x->Nodes.front() != L.Head || x->Nodes.back() != L.Tail)) {
    L.Index.reset();
    return nullptr;
  }
  return x;
}

// The index, built from the chain when there is none; nil when the chain disagrees with Count or
// Tail (it is then walked as it is).
TVmxMarkIndex* BuiltIndex(const TVmxMarkList& L) {
  if (TVmxMarkIndex* x = CurrentIndex(L)) return x;
  auto x = std::make_unique<TVmxMarkIndex>();
  x->Nodes.reserve(std::size_t(L.Count > 0 ? L.Count : 0));
  x->Numbers.reserve(std::size_t(L.Count > 0 ? L.Count : 0));
  for (TVmxMarkNode* n = L.Head; n != nullptr; n = n->Next) {
    x->Nodes.push_back(n);
    x->Note(n);
  }
  if (Integer(x->Nodes.size()) != L.Count || (!x->Nodes.empty() && x->Nodes.back() != L.Tail)) return nullptr;
  L.Index.reset(x.release());
  return L.Index.get();
}

// Position of the first node holding RecNo, -1 when none.
Integer PositionOf(const TVmxMarkList& L, Integer RecNo) {
  if (const TVmxMarkIndex* x = BuiltIndex(L)) return x->Find(RecNo);
  Integer i = 0;
  for (TVmxMarkNode* n = L.Head; n != nullptr; n = n->Next, ++i)
    if (n->RecNo == RecNo) return i;
  return -1;
}

TVmxMarkNode* NodeAtPosition(const TVmxMarkList& L, Integer Index) {
  if (Index < 0) return nullptr;
  if (const TVmxMarkIndex* x = BuiltIndex(L))
    return Index < Integer(x->Nodes.size()) ? x->Nodes[std::size_t(Index)] : nullptr;
  TVmxMarkNode* n = L.Head;
  for (Integer i = 0; n != nullptr && i < Index; ++i) n = n->Next;
  return n;
}

// Unlinks Node (whose predecessor is Pred, nil when Node is Head); a node the list made is kept for
// the next addition, one appended from elsewhere is left to its owner.
void UnlinkNode(TVmxMarkList& L, TVmxMarkNode* Pred, TVmxMarkNode* Node) {
  L.Index.reset();  // every later position moves
  if (Pred == nullptr) {
    L.Head = Node->Next;
  } else {
    Pred->Next = Node->Next;
  }
  if (L.Tail == Node) L.Tail = Pred;
  --L.Count;
  if (L.Arena != nullptr && L.Arena->Owns(Node)) {
    Node->Next = L.Arena->Free;
    L.Arena->Free = Node;
  }
}

// Removes the first node holding RecNo; false when there is none. Uses the index when there is
// one; a list without one is walked (a run of removals would otherwise build it again each time).
bool RemoveFirst(TVmxMarkList& L, Integer RecNo) {
  if (TVmxMarkIndex* x = CurrentIndex(L)) {
    const Integer at = x->Find(RecNo);
    if (at < 0) return false;
    const std::size_t pos = std::size_t(at);
    UnlinkNode(L, pos == 0 ? nullptr : x->Nodes[pos - 1], x->Nodes[pos]);
    return true;
  }
  TVmxMarkNode* pred = nullptr;
  for (TVmxMarkNode* n = L.Head; n != nullptr; pred = n, n = n->Next) {
    if (n->RecNo == RecNo) {
      UnlinkNode(L, pred, n);
      return true;
    }
  }
  return false;
}

TVmxMarkNode* SortChain(TVmxMarkNode* Chain) {
  if (Chain == nullptr || Chain->Next == nullptr) return Chain;
  TVmxMarkList src, a, b;
  src.Head = Chain;
  // Split only walks the chain; Count and Tail of the source are not needed.
  MarkListSplit(src, a, b);
  return MarkListMerge(SortChain(a.Head), SortChain(b.Head));
}

}  // namespace

void MarkListInit(TVmxMarkList& L) {
  L.Index.reset();
  L.Count = 0;
  L.Head = nullptr;
  L.Tail = nullptr;
}

void MarkListWipe(TVmxMarkList& L) { MarkListInit(L); }

void MarkListClear(TVmxMarkList& L) {
  L.Arena.reset();
  MarkListInit(L);
}

Integer MarkListAdd(TVmxMarkList& L, Integer RecNo) {
  MarkListAppendNode(L, NewNode(L, RecNo, nullptr));
  return 0;
}

SmallInt MarkListToggle(TVmxMarkList& L, Integer RecNo) {
  if (!RemoveFirst(L, RecNo)) MarkListAdd(L, RecNo);
  return 0;
}

void MarkListDelete(TVmxMarkList& L, Integer RecNo) { RemoveFirst(L, RecNo); }
void MarkListRemove(TVmxMarkList& L, Integer RecNo) { RemoveFirst(L, RecNo); }

bool MarkListContains(const TVmxMarkList& L, Integer RecNo) { return MarkListFind(L, RecNo) != nullptr; }

Integer MarkListIndexOf(const TVmxMarkList& L, Integer RecNo) { return PositionOf(L, RecNo); }

Integer MarkListGet(const TVmxMarkList& L, Integer Index) {
  TVmxMarkNode* n = MarkListNodeAt(L, Index);
  return n == nullptr ? 0 : n->RecNo;
}

void MarkListInsertAt(TVmxMarkList& L, Integer RecNo, Integer Index) {
  if (Index < 0) return;
  if (Index > 0 && Index == L.Count) {
    MarkListAdd(L, RecNo);  // after the last node
    return;
  }
  if (Index == 0) {
    L.Index.reset();
    TVmxMarkNode* n = NewNode(L, RecNo, L.Head);
    L.Head = n;
    if (L.Tail == nullptr) L.Tail = n;
    ++L.Count;
    return;
  }
  TVmxMarkNode* pred = NodeAtPosition(L, Index - 1);
  if (pred == nullptr) return;
  L.Index.reset();
  TVmxMarkNode* n = NewNode(L, RecNo, pred->Next);
  pred->Next = n;
  if (L.Tail == pred) L.Tail = n;
  ++L.Count;
}

TVmxMarkNode* MarkListReplace(TVmxMarkList& L, Integer Old, Integer New) {
  TVmxMarkNode* n = MarkListFind(L, Old);
  if (n != nullptr) {
    n->RecNo = New;
    L.Index.reset();
  }
  return n;
}

void MarkListAssign(const TVmxMarkList& Source, TVmxMarkList& Dest) {
  if (&Source == &Dest) return;
  MarkListClear(Dest);
  for (TVmxMarkNode* n = Source.Head; n != nullptr; n = n->Next) MarkListAdd(Dest, n->RecNo);
}

Integer MarkListFirst(const TVmxMarkList& L, SmallInt& Status) {
  if (L.Head == nullptr) {
    Status = -1;
    return 0;
  }
  Status = 0;
  return L.Head->RecNo;
}

Integer MarkListLast(const TVmxMarkList& L, SmallInt& Status) {
  if (L.Tail == nullptr) {
    Status = -1;
    return 0;
  }
  Status = 0;
  return L.Tail->RecNo;
}

Integer MarkListNext(const TVmxMarkList& L, Integer RecNo, SmallInt& Status) {
  if (L.Head == nullptr) {
    Status = -1;
    return 0;
  }
  const Integer pos = PositionOf(L, RecNo);
  if (pos < 0) {
    Status = -2;
    return 0;
  }
  TVmxMarkNode* n = NodeAtPosition(L, pos + 1);
  if (n == nullptr) {
    Status = -1;
    return 0;
  }
  Status = 0;
  return n->RecNo;
}

Integer MarkListPrior(const TVmxMarkList& L, Integer RecNo, SmallInt& Status) {
  if (L.Head == nullptr) {
    Status = -1;
    return 0;
  }
  const Integer pos = PositionOf(L, RecNo);
  if (pos < 0) {
    Status = -2;
    return 0;
  }
  if (pos == 0) {
    Status = -1;
    return 0;
  }
  Status = 0;
  return NodeAtPosition(L, pos - 1)->RecNo;
}

void MarkListSort(TVmxMarkList& L) {
  L.Index.reset();
  L.Head = SortChain(L.Head);
  L.Tail = L.Head;
  if (L.Tail != nullptr) {
    while (L.Tail->Next != nullptr) L.Tail = L.Tail->Next;
  }
}

TVmxMarkNode* MarkListFind(const TVmxMarkList& L, Integer RecNo) { return NodeAtPosition(L, PositionOf(L, RecNo)); }

TVmxMarkNode* MarkListFindPredecessor(const TVmxMarkList& L, Integer RecNo) {
  const Integer pos = PositionOf(L, RecNo);
  return pos > 0 ? NodeAtPosition(L, pos - 1) : nullptr;
}

TVmxMarkNode* MarkListNodeAt(const TVmxMarkList& L, Integer Index) { return NodeAtPosition(L, Index); }

void MarkListAppendNode(TVmxMarkList& L, TVmxMarkNode* Node) {
  TVmxMarkIndex* x = CurrentIndex(L);
  if (x != nullptr) {
    x->Nodes.push_back(Node);
    x->Note(Node);
  }
  Node->Next = nullptr;
  if (L.Tail == nullptr) {
    L.Head = Node;
  } else {
    L.Tail->Next = Node;
  }
  L.Tail = Node;
  ++L.Count;
}

void MarkListSplit(TVmxMarkList& Source, TVmxMarkList& A, TVmxMarkList& B) {
  MarkListInit(A);
  MarkListInit(B);
  bool toA = true;
  TVmxMarkNode* n = Source.Head;
  while (n != nullptr) {
    TVmxMarkNode* next = n->Next;
    MarkListAppendNode(toA ? A : B, n);
    toA = !toA;
    n = next;
  }
  MarkListInit(Source);
}

TVmxMarkNode* MarkListMerge(TVmxMarkNode* A, TVmxMarkNode* B) {
  TVmxMarkNode* out = nullptr;
  TVmxMarkNode** tail = &out;
  while (A != nullptr && B != nullptr) {
    // B's node goes first only when its number is smaller.
    if (B->RecNo < A->RecNo) {
      *tail = B;
      tail = &B->Next;
      B = B->Next;
    } else {
      *tail = A;
      tail = &A->Next;
      A = A->Next;
    }
  }
  *tail = A != nullptr ? A : B;
  return out;
}
