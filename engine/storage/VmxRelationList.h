// The process-wide table of open relations and the routines that work on a relation through its
// handle.
//
// Above the relation layer nobody passes relation objects around: every open table of every
// session is named by a TRelationHandle, (session number - 1) * 256 + slot, slots 1..62 per
// session, and looked up in RelationList, a table of 6400 entries (handles 1..6400, enough for
// sessions 1..25). The list owns nothing: storing or clearing an entry never creates or frees a
// relation. Sessions decide which slot a table gets and store and remove the relation; everybody
// else only reads.
//
// Concurrency. Each entry is an atomic pointer, so a thread may read any entry while another
// session's thread stores or clears its own. FindFreeHandle followed by SetRelation is two steps
// and relies on the caller's lock (the session list's critical section); AddRelation claims a free
// slot in one atomic step and needs no outside lock.
//
// Seam to the relation class. The list only stores TVmxRelation pointers; what the handle routines
// need to know of a relation (is its table open, its base handle when it is a clone, its field
// count, its record marks) they ask the installed TRelationInspector, which the relation unit
// provides.
#pragma once

#include <atomic>

#include "engine/storage/VmxServices.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

class TVmxRelation;
struct TVmxMarkList;

// Number of entries of the list: handles 1..RelationListSize.
constexpr Integer RelationListSize = 6400;
// Highest slot a session gives a table.
constexpr Integer MaxSessionSlot = 62;
// Highest session number whose handles all fit into the list.
constexpr Integer MaxRelationSessions = (RelationListSize - MaxSessionSlot) / 256 + 1;  // 25

// What the handle routines ask of a relation. Installed by the relation unit.
class TRelationInspector {
 public:
  virtual ~TRelationInspector() = default;
  // The relation's table is open.
  virtual bool IsOpen(const TVmxRelation* Relation) const = 0;
  // The handle of the relation a clone was made from; 0 for a relation that owns its table.
  virtual TRelationHandle BaseHandle(const TVmxRelation* Relation) const = 0;
  // Number of fields of the relation's table.
  virtual Integer FieldCount(const TVmxRelation* Relation) const = 0;
  // The relation's record marks.
  virtual TVmxMarkList* Marks(TVmxRelation* Relation) const = 0;
};
// Installs Inspector (not owned; nil removes it). Without one, every stored relation counts as an
// open table with no base handle, no fields and no marks.
void SetRelationInspector(const TRelationInspector* Inspector);
const TRelationInspector* RelationInspector();

class TRelationList : public TObject {
  FW_CLASS(TRelationList, TObject)
 public:
  constexpr TRelationList() = default;
  TRelationList(const TRelationList&) = delete;
  TRelationList& operator=(const TRelationList&) = delete;

  // (Session - 1) * 256 + Slot as a 16-bit value; 0 when Slot is 0.
  static TRelationHandle MakeHandle(SmallInt Session, Byte Slot);
  // (Handle shr 8) + 1, Handle taken as unsigned 16 bits.
  static SmallInt SessionOf(TRelationHandle Handle);
  // The low byte of Handle.
  static Byte SlotOf(TRelationHandle Handle);
  // True for a session number whose handles lie inside the list (1..25).
  static bool SessionInRange(SmallInt Session);

  // The handle of the first free slot of Session, counting 1 to 62; 0 when all 62 are taken or
  // when the session's handles lie outside the list (NoFreeHandleError tells which).
  TRelationHandle FindFreeHandle(SmallInt Session) const;
  // The engine error (positive) behind a FindFreeHandle of 0: 161 "maximum capacity" for a
  // session beyond the list (EngineErrorArgument := "relation list"), else 94 (62 tables).
  static Integer NoFreeHandleError(SmallInt Session);
  // Stores Relation in the first free slot of Session in one atomic step: its handle, or the
  // negated NoFreeHandleError when there is none.
  TRelationHandle AddRelation(SmallInt Session, TVmxRelation* Relation);

  // The entry at Handle; nil when free or when Handle lies outside 1..6400.
  TVmxRelation* GetRelation(TRelationHandle Handle) const;
  // The entry at (Session - 1) * 256 + (Slot and 127); nil outside the list.
  TVmxRelation* GetRelationOfSlot(SmallInt Session, Byte Slot) const;
  // True only when 1 <= Handle <= 6400, the entry is set and its table is open.
  bool IsValid(TRelationHandle Handle) const;
  bool IsValidSlot(SmallInt Session, Byte Slot) const;
  // Stores Relation under Handle; False (nothing stored) when Handle lies outside 1..6400.
  bool SetRelation(TRelationHandle Handle, TVmxRelation* Relation);
  // Clears the entry; the relation is not freed. Handles outside the list are ignored.
  void Remove(TRelationHandle Handle);

 private:
  static bool InList(Integer Handle) { return Handle >= 1 && Handle <= RelationListSize; }
  // Index 0 is unused, so that entry h is the relation of handle h.
  std::atomic<TVmxRelation*> FEntries[RelationListSize + 1] = {};
};

// The single process-wide list, alive for the whole process.
extern TRelationList* const RelationList;

// ---- Routines over handles -----------------------------------------------------------------------

// Follows the clone chain to the relation that owns the table's files and its lock file. 0 stays 0.
TRelationHandle RootRelationHandle(TRelationHandle Handle);
// True when IsValid(Handle), FieldNo is not 0 and FieldNo, taken unsigned, is at most the field count.
bool IsValidFieldNo(TRelationHandle Handle, SmallInt FieldNo);

// Record marks of the relation under Handle (the script functions NMarks, IsMark, SetMark, DelMark).
// The caller passes a handle that is valid; a free or unknown handle reads as having no marks.
Integer RelationMarkCount(TRelationHandle Handle);
bool RelationIsMarked(TRelationHandle Handle, Integer RecNo);
// RecNo 0 (or a handle without a relation): 19 and nothing changes. Otherwise RecNo is appended
// (a number already marked is marked twice) and the result is 0.
SmallInt RelationSetMark(TRelationHandle Handle, Integer RecNo);
// Removes the first mark holding RecNo; nothing when absent.
void RelationDelMark(TRelationHandle Handle, Integer RecNo);

// Table sets over handles: the slot of the handle.
void IncludeTableHandle(TVmxTableSet& S, TRelationHandle Handle);
void ExcludeTableHandle(TVmxTableSet& S, TRelationHandle Handle);
bool TableHandleInSet(TRelationHandle Handle, TVmxTableSet S);
TVmxTableSet TableSetOfHandle(TRelationHandle Handle);
