/*
 * Keeps the process-wide array that turns a table handle into a relation pointer and answers
 * questions about the relation behind a handle. The handle routines look the entry up in
 * RelationList first and then put their question to the installed inspector, so a free entry and
 * an absent inspector each have a fallback answer. Entries and the inspector pointer are written
 * with release ordering and read with acquire ordering, so readers take no lock. A pointer read
 * here does not keep its relation alive.
 */
#include "engine/storage/VmxRelationList.h"

#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxMarkList.h"

namespace {

// Not owned: the installed object must outlive every call that may already have loaded the
// pointer.
std::atomic<const TRelationInspector*> Inspector{nullptr};

bool IsOpenRelation(const TVmxRelation* R) {
  const TRelationInspector* I = Inspector.load(std::memory_order_acquire);
  return I ? I->IsOpen(R) : true;
}

TRelationHandle BaseHandleOf(const TVmxRelation* R) {
  const TRelationInspector* I = Inspector.load(std::memory_order_acquire);
  return I ? I->BaseHandle(R) : TRelationHandle(0);
}

// Folds a handle outside the list, a free entry and an absent inspector into one nil, so the mark
// routines need a single test.
TVmxMarkList* MarksOf(TRelationHandle Handle) {
  TVmxRelation* R = RelationList->GetRelation(Handle);
  const TRelationInspector* I = Inspector.load(std::memory_order_acquire);
  return R && I ? I->Marks(R) : nullptr;
}

// The list lives in static storage and is constant-initialised (all entries nil), so it exists
// before any other unit's start-up code runs. It is never destroyed: tables still open at exit are
// closed while the program's static objects are destroyed, in an order no unit controls, and they
// look their handles up in the list.
union TGlobalRelationList {
  constexpr TGlobalRelationList() : List() {}
  // A union does not destroy its members by itself, so this empty body is what leaves List usable
  // during exit.
  ~TGlobalRelationList() {}
  TRelationList List;
};
constinit TGlobalRelationList GlobalRelationList;

}  // namespace

TRelationList* const RelationList = &GlobalRelationList.List;

void SetRelationInspector(const TRelationInspector* AInspector) {
  Inspector.store(AInspector, std::memory_order_release);
}

const TRelationInspector* RelationInspector() { return Inspector.load(std::memory_order_acquire); }

// ---- TRelationList -------------------------------------------------------------------------------

TRelationHandle TRelationList::MakeHandle(SmallInt Session, Byte Slot) {
  if (Slot == 0) return 0;
  // Session 2, slot 5 gives 1 * 256 + 5 = 261. The cut to 16 bits wraps for large sessions, and
  // Session is not checked here.
  return TRelationHandle(Word((Integer(Session) - 1) * 256 + Slot));
}

SmallInt TRelationList::SessionOf(TRelationHandle Handle) {
  // The cast to Word keeps a negative handle from being shifted with its sign. 261 gives 1 + 1 =
  // 2.
  return SmallInt((Word(Handle) >> 8) + 1);
}

Byte TRelationList::SlotOf(TRelationHandle Handle) { return Byte(Word(Handle) & 0xFF); }

bool TRelationList::SessionInRange(SmallInt Session) {
  return Session >= 1 && Session <= MaxRelationSessions;
}

TRelationHandle TRelationList::FindFreeHandle(SmallInt Session) const {
  // A session beyond the list would read and write past its end: it gets no handle at all.
  if (!SessionInRange(Session)) return 0;
  const Integer Base = (Integer(Session) - 1) * 256;
  for (Integer Slot = 1; Slot <= MaxSessionSlot; ++Slot)
    if (FEntries[Base + Slot].load(std::memory_order_acquire) == nullptr)
      return TRelationHandle(Base + Slot);
  return 0;
}

Integer TRelationList::NoFreeHandleError(SmallInt Session) {
  if (SessionInRange(Session)) return 94;
  SetEngineErrorArgument("relation list");
  return 161;
}

TRelationHandle TRelationList::AddRelation(SmallInt Session, TVmxRelation* Relation) {
  // A nil Relation must not reach the exchange: it would swap nil for nil and hand out a slot that
  // is still free.
  if (SessionInRange(Session) && Relation) {
    const Integer Base = (Integer(Session) - 1) * 256;
    for (Integer Slot = 1; Slot <= MaxSessionSlot; ++Slot) {
      // Set anew for each slot, because a failed exchange overwrites Expected with the relation it
      // found there.
      TVmxRelation* Expected = nullptr;
      if (FEntries[Base + Slot].compare_exchange_strong(Expected, Relation,
                                                        std::memory_order_acq_rel)) {
        NameStateChanged();
        return TRelationHandle(Base + Slot);
      }
    }
  }
  return TRelationHandle(-NoFreeHandleError(Session));
}

TVmxRelation* TRelationList::GetRelation(TRelationHandle Handle) const {
  // Also turns away the negative error results of AddRelation.
  if (!InList(Handle)) return nullptr;
  return FEntries[Handle].load(std::memory_order_acquire);
}

TVmxRelation* TRelationList::GetRelationOfSlot(SmallInt Session, Byte Slot) const {
  // Computed in full Integer width, so a large session falls outside the list instead of wrapping.
  // The mask drops the slot's top bit: session 2, slot 133 reads handle 261.
  const Integer Handle = (Integer(Session) - 1) * 256 + (Slot & 127);
  if (!InList(Handle)) return nullptr;
  return FEntries[Handle].load(std::memory_order_acquire);
}

bool TRelationList::IsValid(TRelationHandle Handle) const {
  // Loaded once, so that the nil test and the open test look at the same relation.
  TVmxRelation* R = GetRelation(Handle);
  return R != nullptr && IsOpenRelation(R);
}

bool TRelationList::IsValidSlot(SmallInt Session, Byte Slot) const {
  // The session is tested before MakeHandle can wrap: session 257, slot 5 would become handle 5
  // and answer for session 1.
  if (Slot == 0 || !SessionInRange(Session)) return false;
  return IsValid(MakeHandle(Session, Slot));
}

bool TRelationList::SetRelation(TRelationHandle Handle, TVmxRelation* Relation) {
  if (!InList(Handle)) return false;
  // Replaces whatever the entry held without looking at it; storing nil frees the slot as Remove
  // does.
  FEntries[Handle].store(Relation, std::memory_order_release);
  NameStateChanged();
  return true;
}

void TRelationList::Remove(TRelationHandle Handle) {
  if (!InList(Handle)) return;
  FEntries[Handle].store(nullptr, std::memory_order_release);
  NameStateChanged();
}

// ---- Routines over handles -----------------------------------------------------------------------

TRelationHandle RootRelationHandle(TRelationHandle Handle) {
  // A clone chain is at most as long as the list; a longer walk means a cycle among damaged
  // entries, and the walk stops instead of looping for ever.
  for (Integer Steps = 0; Handle > 0 && Steps < RelationListSize; ++Steps) {
    TVmxRelation* R = RelationList->GetRelation(Handle);
    if (!R) break;
    TRelationHandle Base = BaseHandleOf(R);
    if (Base <= 0) break;
    Handle = Base;
  }
  // If 261 is a clone of 5 and 5 has base 0, the result is 5. When a base's entry is empty, the
  // walk ends on that base handle, so the result may name no relation.
  return Handle;
}

bool IsValidFieldNo(TRelationHandle Handle, SmallInt FieldNo) {
  if (!RelationList->IsValid(Handle) || FieldNo == 0) return false;
  const TRelationInspector* I = Inspector.load(std::memory_order_acquire);
  const Integer Count = I ? I->FieldCount(RelationList->GetRelation(Handle)) : 0;
  // A negative FieldNo becomes a large number, -1 being 65535, and so fails against an ordinary
  // field count.
  return Integer(Word(FieldNo)) <= Count;
}

Integer RelationMarkCount(TRelationHandle Handle) {
  TVmxMarkList* M = MarksOf(Handle);
  return M ? M->Count : 0;
}

bool RelationIsMarked(TRelationHandle Handle, Integer RecNo) {
  TVmxMarkList* M = MarksOf(Handle);
  return M && MarkListContains(*M, RecNo);
}

SmallInt RelationSetMark(TRelationHandle Handle, Integer RecNo) {
  if (RecNo == 0) return 19;
  TVmxMarkList* M = MarksOf(Handle);
  if (!M) return 19;
  MarkListAdd(*M, RecNo);
  return 0;
}

void RelationDelMark(TRelationHandle Handle, Integer RecNo) {
  if (TVmxMarkList* M = MarksOf(Handle)) MarkListDelete(*M, RecNo);
}

// Only the slot enters the set, so handles 5 and 261 share one member; a set is meaningful only
// within one session.
void IncludeTableHandle(TVmxTableSet& S, TRelationHandle Handle) {
  IncludeTable(S, TRelationList::SlotOf(Handle));
}

void ExcludeTableHandle(TVmxTableSet& S, TRelationHandle Handle) {
  ExcludeTable(S, TRelationList::SlotOf(Handle));
}

bool TableHandleInSet(TRelationHandle Handle, TVmxTableSet S) {
  return TableInSet(TRelationList::SlotOf(Handle), S);
}

TVmxTableSet TableSetOfHandle(TRelationHandle Handle) {
  return TableSetOf(TRelationList::SlotOf(Handle));
}
