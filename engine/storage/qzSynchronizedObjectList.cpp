/*
 * Keeps a vector of object pointers behind a critical section that a scope guard enters at the
 * start of each operation and leaves on return or raise. Because the section is re-entrant, a
 * caller can hold Acquire around a walk with GetCount and GetItem while those methods enter it
 * again.
 */
#include "engine/storage/qzSynchronizedObjectList.h"

#include <algorithm>
#include <string>

#include "framework/rtl/Exceptions.h"

namespace {
// Leaves the critical section on every way out of a scope, raising included.
class TListGuard {
 public:
  explicit TListGuard(TqzSynchronizedObjectList& L) : FList(L) { FList.Acquire(); }
  ~TListGuard() { FList.Release(); }
  TListGuard(const TListGuard&) = delete;
  TListGuard& operator=(const TListGuard&) = delete;

 private:
  TqzSynchronizedObjectList& FList;
};
}  // namespace

TqzSynchronizedObjectList::TqzSynchronizedObjectList() : FLock(new TCriticalSection) {}

TqzSynchronizedObjectList::~TqzSynchronizedObjectList() {
  {
    TListGuard guard(*this);
    if (FOwnsObjects)
      for (TObject* o : FItems) delete o;
    FItems.clear();
  }
  // The guard's scope has to close first: its destructor calls Release through FLock, which must
  // still exist then.
  delete FLock;
}

void TqzSynchronizedObjectList::Acquire() { FLock->Acquire(); }
void TqzSynchronizedObjectList::Release() { FLock->Release(); }

Integer TqzSynchronizedObjectList::Add(TObject* Obj) {
  TListGuard guard(*this);
  FItems.push_back(Obj);
  // Taken under the same guard as the append, so the index belongs to Obj; extracting an earlier
  // item later shifts it down.
  return Integer(FItems.size() - 1);
}

TObject* TqzSynchronizedObjectList::Extract(TObject* Obj) {
  TListGuard guard(*this);
  auto it = std::find(FItems.begin(), FItems.end(), Obj);
  if (it == FItems.end()) return nullptr;
  FItems.erase(it);
  return Obj;
}

Integer TqzSynchronizedObjectList::GetCount() {
  TListGuard guard(*this);
  return Integer(FItems.size());
}

TObject* TqzSynchronizedObjectList::GetItem(Integer Index) {
  TListGuard guard(*this);
  if (Index < 0 || size_t(Index) >= FItems.size())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[size_t(Index)];
}

void TqzSynchronizedObjectList::SetOwnsObjects(bool Value) {
  TListGuard guard(*this);
  FOwnsObjects = Value;
}
