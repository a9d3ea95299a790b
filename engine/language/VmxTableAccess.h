// What the compiler and the interpreter of the native language need of a session and its open
// tables.
//
// The language reaches tables only through this narrow interface, one object per session, looked
// up by session number (SessionTables). The session unit implements it over its relations; tests
// implement it over a few tables held in memory. The operations carry the names of the session
// and relation calls they stand for, so that the connection is a line per call.
//
// Slots are the session's table slots 1..62; a handle is (session number - 1) * 256 + slot.
#pragma once

#include <string>
#include <vector>

#include "engine/language/VmxText.h"
#include "engine/storage/VmxServices.h"
#include "engine/storage/VmxVariant.h"
#include "framework/rtl/Types.h"

// One step of a link path: a table slot and a field number.
struct TVmxPathStep {
  Byte Slot = 0;
  SmallInt FieldNo = 0;
};

// What a Relation field (a named n:m relation) leads to.
struct TVmxRelationStep {
  Byte LinkSlot = 0;    // slot of the n:m link table
  Byte TargetSlot = 0;  // slot of the relation's target table
  Byte Direction = 1;   // 2 when the descriptor's third link value is 1, else 1
};

class TVmxTableAccess {
 public:
  virtual ~TVmxTableAccess() = default;

  // ---- The session ----
  // The session's services (error state, variables, coder, solver, comparison flags).
  virtual TVmxServices* Services() = 0;
  virtual SmallInt SessionNumber() const = 0;
  // Relation handle of the current table, 0 when there is none.
  virtual TRelationHandle CurrentHandle() = 0;
  // Makes the table of Handle current without rebuilding the link network.
  virtual void SetCurrentSlot(TRelationHandle Handle) = 0;
  // Slot 1..62 of the open table with this file name (case-insensitive, ".dat" then ".rel" tried
  // without an extension), 0 when none.
  virtual Byte FindRelation(const std::string& FileName) = 0;
  // The slot holds an open table of this session.
  virtual bool IsValidSlot(Byte Slot) = 0;
  // Tables of the current link network.
  virtual TVmxTableSet LinkSet() = 0;
  TRelationHandle HandleOfSlot(Byte Slot) const;

  // ---- Table structure ----
  // The base name of the table's file (no folder, no extension), for listings.
  virtual std::string TableName(Byte Slot) = 0;
  virtual Integer FieldCount(Byte Slot) = 0;
  // Field number of a name, a field number written as digits, or a unique prefix; 0 when none.
  virtual SmallInt FieldNoByName(Byte Slot, const std::string& Name) = 0;
  virtual std::string FieldName(Byte Slot, SmallInt FieldNo) = 0;
  // The column (field) type; -1 for a field that does not exist.
  virtual SmallInt GetColumnType(Byte Slot, SmallInt FieldNo) = 0;
  // Bytes the field takes in the record (descriptor size + 1); 0 without storage.
  virtual Integer FieldBytes(Byte Slot, SmallInt FieldNo) = 0;
  // Number 1.. of the value name of an Enum field, 0 when the field has no such value.
  virtual SmallInt FindEnumValue(Byte Slot, SmallInt FieldNo, const std::u16string& Name) = 0;
  // The slot of the open table a Link field points to, 0 when that table is not open.
  virtual Byte LinkTarget(Byte Slot, SmallInt FieldNo) = 0;
  // Link table and target of a Relation field; False when either table is not open.
  virtual bool RelationTarget(Byte Slot, SmallInt FieldNo, TVmxRelationStep& Step) = 0;

  // ---- Field values ----
  // Reads the field of the current record. In modes other than 3 it answers from the current key
  // where it can and gives -1 otherwise. Sets FieldNullable and FieldIsNull for numeric fields.
  virtual SmallInt GetFieldVariant(Byte Slot, Byte Mode, SmallInt FieldNo, TVmxVariant& Value) = 0;
  virtual SmallInt SetFieldVariant(Byte Slot, SmallInt FieldNo, const TVmxVariant& Value) = 0;
  // Writes Text as the memo of a Memo field of the current record.
  virtual SmallInt WriteMemo(Byte Slot, SmallInt FieldNo, const std::u16string& Text) = 0;
  // Copies the memo of the memo reference (services' pending memo) into a Memo field.
  virtual SmallInt CopyMemo(Byte Slot, SmallInt FieldNo) = 0;
  // The lines of the memo last read as a field value (the services' pending memo); nil when none.
  virtual PTextLine ReadPendingMemoLines() = 0;
  // The memo of a Memo field of the current record as one text, soft breaks as blanks, at most
  // MaxLen characters (0: no limit); its length in bytes; the size of a Blob field's value.
  virtual std::string ReadMemo(Byte Slot, SmallInt FieldNo, Integer MaxLen) = 0;
  virtual Integer GetMemoLength(Byte Slot, SmallInt FieldNo) = 0;
  virtual Integer GetBlobSize(Byte Slot, SmallInt FieldNo) = 0;
  // The value name number Value of an Enum field; empty when there is none.
  virtual std::string GetEnumText(Byte Slot, SmallInt FieldNo, Integer Value) = 0;
  // Some String field of the current record matches Mask (case folded).
  virtual bool RecordContainsText(Byte Slot, const std::u16string& Mask) = 0;

  // ---- Link paths ----
  // Follows Steps.size() - 1 Link fields from the current record of the first step's table and
  // leaves the target table positioned; LastSlot 0 when the path breaks. Error is 0, 1 (a table on
  // the way has no id) or a negated lock or read error.
  virtual void FollowLinkPath(const std::vector<TVmxPathStep>& Steps, SmallInt& Error,
                              Integer& RecNo, SmallInt& LastField, Byte& LastSlot) = 0;
  // Restores the state of a table positioned by FollowLinkPath.
  virtual void RestoreState(Byte Slot) = 0;
  // Writes a field of record RecNo of the table (state saved and restored); the post result.
  virtual SmallInt WriteFieldOfRecord(Byte Slot, Integer RecNo, SmallInt FieldNo,
                                      const TVmxVariant& Value) = 0;

  // ---- Scans for set functions ----
  // The set completed by the tables on each member's link-master chain.
  virtual TVmxTableSet AddLinkMasters(TVmxTableSet Tables) = 0;
  // Save and restore the scan state and the state of every member table.
  virtual void SaveTableStates(TVmxTableSet Tables) = 0;
  virtual void RestoreTableStates(TVmxTableSet Tables) = 0;
  // Read (or write) locks of every member table; the first error, 0 when all are locked.
  virtual Integer LockTables(bool ForWrite, TVmxTableSet Tables) = 0;
  virtual Integer UnlockTables(bool ForWrite, TVmxTableSet Tables) = 0;
  // Starts a scan over the current table and the linked tables of the set, each on its first
  // linked record; -103 when a lock fails.
  virtual SmallInt BeginLinkScan(Byte Slot, bool ReadFirst, TVmxTableSet Tables) = 0;
  // The next combination of linked records, backtracking from step Level; False when exhausted.
  virtual bool NextLinkRow(SmallInt Level) = 0;
  // One table in its access order: state, read lock, index choice for a condition, records.
  virtual void SaveState(Byte Slot) = 0;
  virtual Integer LockRead(Byte Slot) = 0;
  virtual void UnlockRead(Byte Slot) = 0;
  virtual void ChooseIndexForCondition(Byte Slot, const std::string& Code) = 0;
  virtual void RestoreAccessOrder(Byte Slot) = 0;
  // First (or next) record number in the access order, read into the record buffer; False when
  // there is none. A read error goes to Error.
  virtual bool FirstRecord(Byte Slot, SmallInt& Error) = 0;
  virtual bool NextRecord(Byte Slot, SmallInt& Error) = 0;

  // ---- Index ranges of the current table ----
  // The access index's key part Part (1 or 2): field number and whether it is descending. False
  // when the table is not in index order with a ready access index, or has no such part.
  virtual bool AccessKeyPart(Byte Slot, Integer Part, SmallInt& FieldNo, bool& Descending) = 0;
  virtual void ClearRange(Byte Slot) = 0;
  virtual void SetRangeLow(Byte Slot, const std::u16string& Low) = 0;
  virtual void SetRangeHigh(Byte Slot, const std::u16string& High) = 0;
  virtual void SetRangeLowParts(Byte Slot, const std::u16string& First, const std::u16string& Second) = 0;
  virtual void SetRangeHighParts(Byte Slot, const std::u16string& First, const std::u16string& Second) = 0;

  // ---- Session operations of the script functions ----
  // The session answers these; the defaults stand for a session that offers none of them.
  // Creates an empty table FileName with the structure of the table in Slot (table level Level,
  // first auto-increment value NextAutoInc); 0 or a negative engine error.
  virtual SmallInt CreateTableLike(Byte /*Slot*/, const std::string& /*FileName*/, SmallInt /*Level*/,
                                   Integer /*NextAutoInc*/) {
    return -34;
  }
  // Copies the current record of the table in SourceSlot into the record buffer of the table in
  // TargetSlot, field by field; False when the session cannot.
  virtual bool CopyRecord(Byte /*TargetSlot*/, Byte /*SourceSlot*/) { return false; }
  // Writes the table in Slot to the dBase file DbfName, its first FieldCount columns (0: all).
  // 0 or a positive engine error number; 20 ("Module not found") when the session has no dBase
  // export.
  virtual Integer ExportToDBase(Byte /*Slot*/, const std::string& /*DbfName*/, Integer /*FieldCount*/) { return 20; }
  // Creates the table TableName from the dBase file DbfName: 0, -1 when the table exists, or a
  // positive engine error number; 20 when the session has no dBase import.
  virtual Integer ImportFromDBase(const std::string& /*DbfName*/, const std::string& /*TableName*/) { return 20; }
  // The outcome of a lock taken with the pending-result mode: the session's pending lock-result
  // byte replaces Outcome (and takes the value of the byte after it). Without such a byte the
  // lock's own outcome stands. The caller keeps a failed lock failed and gives back a lock taken
  // that the answer reports as not taken.
  virtual Byte TakePendingLockResult(Byte Outcome) { return Outcome; }
};

// Installs the table access of a session (nil removes it); not owned.
void SetSessionTables(SmallInt SessionNo, TVmxTableAccess* Access);
// The table access of a session, nil when none is installed.
TVmxTableAccess* SessionTables(SmallInt SessionNo);

// The position 1.. of Slot in the list of Count + 1 scan slots (0 when absent), Count + 1 for slot
// 0; with a negative Count, 1 when Slot is the current table's slot, else 2.
Integer ScanStepOf(const Byte* Slots, Integer Count, Byte Slot, Byte CurrentSlot);
