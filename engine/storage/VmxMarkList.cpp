#include "engine/storage/VmxMarkList.h"

#include <cstring>

namespace {

// Unlinks Node (whose predecessor is Pred, nil when Node is Head) and frees it.
void UnlinkNode(TVmxMarkList& L, TVmxMarkNode* Pred, TVmxMarkNode* Node) {
  if (Pred == nullptr) {
    L.Head = Node->Next;
  } else {
    Pred->Next = Node->Next;
  }
  if (L.Tail == Node) L.Tail = Pred;
  --L.Count;
  delete Node;
}

// Removes the first node holding RecNo; false when there is none.
bool RemoveFirst(TVmxMarkList& L, Integer RecNo) {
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
  L.Count = 0;
  L.Head = nullptr;
  L.Tail = nullptr;
}

void MarkListWipe(TVmxMarkList& L) { std::memset(static_cast<void*>(&L), 0, sizeof L); }

void MarkListClear(TVmxMarkList& L) {
  TVmxMarkNode* n = L.Head;
  while (n != nullptr) {
    TVmxMarkNode* next = n->Next;
    delete n;
    n = next;
  }
  MarkListInit(L);
}

Integer MarkListAdd(TVmxMarkList& L, Integer RecNo) {
  MarkListAppendNode(L, new TVmxMarkNode{RecNo, nullptr});
  return 0;
}

SmallInt MarkListToggle(TVmxMarkList& L, Integer RecNo) {
  if (!RemoveFirst(L, RecNo)) MarkListAdd(L, RecNo);
  return 0;
}

void MarkListDelete(TVmxMarkList& L, Integer RecNo) { RemoveFirst(L, RecNo); }
void MarkListRemove(TVmxMarkList& L, Integer RecNo) { RemoveFirst(L, RecNo); }

bool MarkListContains(const TVmxMarkList& L, Integer RecNo) { return MarkListFind(L, RecNo) != nullptr; }

Integer MarkListIndexOf(const TVmxMarkList& L, Integer RecNo) {
  Integer i = 0;
  for (TVmxMarkNode* n = L.Head; n != nullptr; n = n->Next, ++i) {
    if (n->RecNo == RecNo) return i;
  }
  return -1;
}

Integer MarkListGet(const TVmxMarkList& L, Integer Index) {
  TVmxMarkNode* n = MarkListNodeAt(L, Index);
  return n == nullptr ? 0 : n->RecNo;
}

void MarkListInsertAt(TVmxMarkList& L, Integer RecNo, Integer Index) {
  if (Index < 0) return;
  if (Index == 0) {
    TVmxMarkNode* n = new TVmxMarkNode{RecNo, L.Head};
    L.Head = n;
    if (L.Tail == nullptr) L.Tail = n;
    ++L.Count;
    return;
  }
  TVmxMarkNode* pred = MarkListNodeAt(L, Index - 1);
  if (pred == nullptr) return;
  TVmxMarkNode* n = new TVmxMarkNode{RecNo, pred->Next};
  pred->Next = n;
  if (L.Tail == pred) L.Tail = n;
  ++L.Count;
}

TVmxMarkNode* MarkListReplace(TVmxMarkList& L, Integer Old, Integer New) {
  TVmxMarkNode* n = MarkListFind(L, Old);
  if (n != nullptr) n->RecNo = New;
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
  TVmxMarkNode* n = MarkListFind(L, RecNo);
  if (n == nullptr) {
    Status = -2;
    return 0;
  }
  if (n->Next == nullptr) {
    Status = -1;
    return 0;
  }
  Status = 0;
  return n->Next->RecNo;
}

Integer MarkListPrior(const TVmxMarkList& L, Integer RecNo, SmallInt& Status) {
  if (L.Head == nullptr) {
    Status = -1;
    return 0;
  }
  TVmxMarkNode* pred = nullptr;
  for (TVmxMarkNode* n = L.Head; n != nullptr; pred = n, n = n->Next) {
    if (n->RecNo == RecNo) {
      if (pred == nullptr) {
        Status = -1;
        return 0;
      }
      Status = 0;
      return pred->RecNo;
    }
  }
  Status = -2;
  return 0;
}

void MarkListSort(TVmxMarkList& L) {
  L.Head = SortChain(L.Head);
  L.Tail = L.Head;
  if (L.Tail != nullptr) {
    while (L.Tail->Next != nullptr) L.Tail = L.Tail->Next;
  }
}

TVmxMarkNode* MarkListFind(const TVmxMarkList& L, Integer RecNo) {
  for (TVmxMarkNode* n = L.Head; n != nullptr; n = n->Next) {
    if (n->RecNo == RecNo) return n;
  }
  return nullptr;
}

TVmxMarkNode* MarkListFindPredecessor(const TVmxMarkList& L, Integer RecNo) {
  TVmxMarkNode* pred = nullptr;
  for (TVmxMarkNode* n = L.Head; n != nullptr; pred = n, n = n->Next) {
    if (n->RecNo == RecNo) return pred;
  }
  return nullptr;
}

TVmxMarkNode* MarkListNodeAt(const TVmxMarkList& L, Integer Index) {
  if (Index < 0) return nullptr;
  TVmxMarkNode* n = L.Head;
  for (Integer i = 0; n != nullptr && i < Index; ++i) n = n->Next;
  return n;
}

void MarkListAppendNode(TVmxMarkList& L, TVmxMarkNode* Node) {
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
