// A thread-safe object list: every operation runs inside the list's own critical section. The list
// owns its objects (frees them when it is destroyed) unless ownership is switched off.
#pragma once

#include <vector>

#include "framework/rtl/Threads.h"
#include "framework/rtl/Types.h"

class TqzSynchronizedObjectList : public TSynchroObject {
  FW_CLASS(TqzSynchronizedObjectList, TSynchroObject)
 public:
  TqzSynchronizedObjectList();
  ~TqzSynchronizedObjectList() override;

  // Enter and leave the critical section (re-entrant), e.g. around a walk over the items.
  void Acquire() override;
  void Release() override;

  // Appends Obj; its 0-based index.
  Integer Add(TObject* Obj);
  // Removes Obj without freeing it and returns it; nil when it is not in the list.
  TObject* Extract(TObject* Obj);
  Integer GetCount();
  // The item at a 0-based index; raises EListError for an index outside the list.
  TObject* GetItem(Integer Index);
  void SetOwnsObjects(bool Value);

 private:
  TCriticalSection* FLock;
  std::vector<TObject*> FItems;
  bool FOwnsObjects = true;
};
