// Engine sessions: the process-wide session list, the session object with its 62 table slots, the
// opening and closing of databases and tables, whole-table operations (create, copy, delete,
// rename), the link network between the open tables and the table-set helpers (locking sets of
// tables, saving and restoring their positions).
//
// A session number is the 1-based place in the session list; a freed number is reused by the next
// new session. A session's tables live in two places kept in step: its own Slots (which own the
// relations) and the process-wide RelationList (which only points at them), under the handle
// (number - 1) * 256 + slot.
//
// Results: 0 or a negated engine error number; the error and its detail are recorded in the
// session's services at the same time (TVmxServices::SetError).
//
// Threads: the session list is guarded by its critical section for each list operation; a session
// and its tables are used by one thread at a time.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/language/VmxTableAccess.h"
#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxIndexFile.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxRelationList.h"
#include "engine/storage/VmxServices.h"
#include "engine/storage/VmxTableFormat.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

class TVmxSession;


// Answer 0 = try again with the password and key given.
using TVmxSessionPasswordCallback =
    std::function<SmallInt(SmallInt SessionNo, const std::string& FileName, std::string& Password, Integer& Key)>;
// Progress (done, total): an answer of 1 stops the operation.
using TVmxProgress = std::function<Integer(Integer Done, Integer Total)>;


// The link network joins defined between two tables of a session.
struct TVmxJoin {
  Byte Active = 0;
  Byte SlotA = 0;
  Byte SlotB = 0;
  TVmxKeyDesc KeyA;
  TVmxKeyDesc KeyB;
};

// The 128-byte state of the session's linked-table scan.
struct TVmxScanState {
  static constexpr int Size = 128;
  static constexpr int MaxSteps = 63;
  Byte Bytes[Size] = {};
  bool Active() const { return Bytes[0] != 0; }
  void SetActive(bool A) { Bytes[0] = A ? 1 : 0; }
  Byte StepCount() const { return Bytes[1]; }
  void SetStepCount(Byte N) { Bytes[1] = N; }
  bool Found(int Step) const { return Bytes[2 + 2 * Step] != 0; }
  void SetFound(int Step, bool F) { Bytes[2 + 2 * Step] = F ? 1 : 0; }
  Byte SlotAt(int Step) const { return Bytes[3 + 2 * Step]; }
  void SetSlotAt(int Step, Byte S) { Bytes[3 + 2 * Step] = S; }
};

class TVmxSession : public TObject {
  FW_CLASS(TVmxSession, TObject)
 public:
  static constexpr int SlotCount = 64;
  // How long a password callback may keep answering "try again" before the open gives up.
  static constexpr int MaxPasswordRounds = 10;

  TVmxSession();
  ~TVmxSession() override;
  TVmxSession(const TVmxSession&) = delete;
  TVmxSession& operator=(const TVmxSession&) = delete;

  // ---- Data ----
  std::string Location;
  bool ReadOnly = false;
  bool Exclusive = false;
  bool FlushEveryWrite = false;
  std::unique_ptr<TVmxServices> Services;
  // Why the last OpenDatabase found no folder at Location, as the engine error that says so on its
  // own (15: not there, moved or renamed; 164: its network share is lost) with its text naming
  // the location; 0 when it found one, or failed otherwise. The services that keep a session's
  // errors are gone after such a failure, so the session keeps this one itself.
  Integer OpenError = 0;
  std::string OpenErrorText;
  Byte CurrentSlot = 0;
  TVmxScanState ScanState;
  TVmxTableSet NoLinkTables = 0;
  SmallInt LinkError = 0;
  std::vector<TVmxJoin> Joins;
  Word TempJoinCount = 0;
  TVmxTableSet LinkedTables = 0;
  TVmxTableSet OpenTablesAtLink = 0;
  bool Cancelled = false;
  bool InterpreterFlag1 = false;
  bool InterpreterFlag2 = true;
  // Asked when a table's password is wrong (installed by the flat interface).
  TVmxSessionPasswordCallback PasswordCallback;

  // ---- Accessors ----
  SmallInt Number() const { return Services ? SmallInt(Services->SessionNo) : 0; }
  void SetLocation(const std::string& ALocation) { Location = ALocation; }
  TRelationHandle HandleOfSlot(Byte Slot) const;
  static Byte SlotOfHandle(TRelationHandle Handle) { return TRelationList::SlotOf(Handle); }
  TRelationHandle CurrentHandle() const { return HandleOfSlot(CurrentSlot); }
  TVmxRelation* CurrentRelation() const { return RelationOfSlot(CurrentSlot); }
  TVmxRelation* RelationOfSlot(Byte Slot) const;
  // A number that changes whenever the slot gets or loses a relation (an open, a close, a
  // restructure): what was built on the slot's relation is still valid while it stays the same.
  Cardinal SlotSerial(Byte Slot) const { return Slot == 0 || Slot > SlotCount ? 0 : FSlotSerials[Slot - 1]; }
  bool IsOpenSlot(Byte Slot) const;
  Integer OpenCount() const;
  Byte HighestSlot() const;
  TVmxTableSet OpenTables() const;
  char DecimalSeparator() const { return Services ? Services->DecimalSeparator : ','; }
  bool IsSingleFile() const { return Services && !Services->DirectoryDatabase; }
  void SetCurrentSlot(TRelationHandle Handle) { CurrentSlot = SlotOfHandle(Handle); }

  // ---- Slot bookkeeping ----
  void AttachRelation(TVmxRelation& Relation);
  void PlaceRelation(Byte Slot, TVmxRelation* Relation);
  void FreeSlot(Byte Slot);
  TVmxRelation* ReleaseSlot(Byte Slot);

  // ---- Databases and tables ----
  SmallInt OpenDatabase(SmallInt SessionNo);
  void CloseDatabase();
  // Location is a folder; otherwise false, with OpenError and OpenErrorText set when the look
  // failed because no folder can be reached there.
  bool FolderAtLocation();
  TRelationHandle OpenRelation(const std::string& FileName, const std::string& Password, bool KeepMode,
                               bool CheckOpen, bool OpenLinked, SmallInt Rights, Integer Key);
  TRelationHandle OpenTable(const std::string& FileName, const std::string& Password, bool OpenLinked,
                            SmallInt Rights, Integer Key);
  TRelationHandle OpenClone(const std::string& FileName, TVmxRelation& Source);
  Byte FindRelation(const std::string& FileName) const;
  // 0; 1 when a clone of the table is still open, -25 when rows a destroyed browser left for the
  // table still cannot be written (nothing closed in either case); or the close's error.
  SmallInt CloseRelation(Byte Slot, bool Cascade);
  void CloseTables(TVmxTableSet Tables);
  void ChooseCurrentTable();
  Byte SetCurrentRelationSlot(Byte Slot);
  Integer CountClones(Byte Slot) const;

  // ---- Whole tables ----
  SmallInt CreateTable(const std::string& FileName, const std::vector<TFieldSpec>& Specs, TVmxRelation* Template,
                       SmallInt Level, Byte Flags, Integer Key, const std::string& Password,
                       const std::string& LanguageDriver);
  SmallInt CreateTableLike(Byte Slot, const std::string& FileName, SmallInt Level, Integer NextAutoInc);
  // Orders Rows (records of Structure, record n being Rows[n - 1]) as a table of that structure
  // orders its records in the index of an auto-increment field whose key text is Indication: by
  // the key's parts, records of equal keys by number. Order receives the record numbers in that
  // order. False when the key text does not compile for the structure or needs more than a
  // record's own bytes (an expression, a variable, a linked table): such rows need the table.
  // Structure is lent to a relation that exists only in memory, and comes back.
  bool OrderByIndication(std::unique_ptr<TVmxDataFile>& Structure, const std::string& Indication,
                         const std::vector<std::vector<Byte>>& Rows, std::vector<Integer>& Order);
  SmallInt RestructureTable(Byte Slot, const TVmxProgress& Progress, const std::vector<TFieldSpec>& Specs,
                            SmallInt Level, Integer Key, const std::string& Password,
                            const std::string& LanguageDriver);
  Integer CopyRecords(TRelationHandle Source, TRelationHandle Target, const TVmxProgress& Progress,
                      SmallInt& Error, bool InTransaction, bool UseIndex);
  void CopyMatchingFields(TRelationHandle Target, TRelationHandle Source);
  // Deletes the table's files (the data file last) and, unless Mode is 0, the n:m link tables of
  // its Relation fields: Mode 1 all of them, Mode 2 all but those of the fields in KeepFields. The
  // table must not be in use elsewhere (-103). 0, or -155 when a file could not be deleted.
  Integer DeleteTable(const std::string& FileName, const std::string& Password, Integer Key, Byte Mode = 1,
                      const std::vector<SmallInt>& KeepFields = {});
  Integer RenameTable(const std::string& OldName, const std::string& NewName, Integer Key,
                      const std::string& Password);
  // Test seam: asked before the renames of a restructure ("backup", "rename:<name>"); True makes
  // that step fail as if the file system had refused it.
  static std::function<bool(const std::string& Step)> RestructureFaultHook;
  // Name of the restructure's temporary table for a table file.
  static std::string TemporaryTableName(const std::string& FullName);

  // ---- Link network ----
  SmallInt SetCurrentRelation(TRelationHandle Handle);
  void RefreshLinkFields(Byte FromSlot = 1);
  void AddJoin(const std::string& Text, bool CheckOnly);
  void AddJoinText(const std::string& Text);
  void ReleaseTempJoins();
  void FreeAllJoins();
  SmallInt BeginLinkScan(Byte Slot, bool ReadFirst, TVmxTableSet Tables);
  bool NextLinkRow(int Step);
  void EndLinkScan() { ScanState.SetActive(false); }
  // Tables of the current link network.
  TVmxTableSet LinkSet() const { return LinkedTables; }
  // The scan step from which the interpreter resumes a linked-table scan over Slots (Count + 1
  // slots): the 1-based place of Slot, 0 when absent, Count + 1 for slot 0; with a negative Count
  // 1 for the current table, else 2.
  Integer ScanStepOf(const Byte* Slots, Integer Count, Byte Slot) const {
    return ::ScanStepOf(Slots, Count, Slot, CurrentSlot);
  }
  // From the current record of the first step's table follows Steps.size() - 1 Link fields, each
  // looked up in the next table's record-id index. The last table is left positioned (its state
  // saved first, for the caller to restore); Key holds its key buffer, record number first.
  // LastSlot 0 when the path breaks (an empty link, a record that does not exist); Error 1 when a
  // table on the way has no record-id index, else 0 or the negated first lock or read error.
  void FollowLinkPath(const std::vector<TVmxPathStep>& Steps, SmallInt& Error, TVmxKeyBuffer& Key,
                      SmallInt& LastField, Byte& LastSlot);

  // ---- Table sets ----
  Integer LockTables(bool ForWrite, TVmxTableSet Tables);
  Integer UnlockTables(bool ForWrite, TVmxTableSet Tables);
  void SaveTableStates(TVmxTableSet Tables);
  void RestoreTableStates(TVmxTableSet Tables);
  void PushAllPositions(TRelationHandle ExceptHandle);
  void PopAllPositions(TRelationHandle ExceptHandle);
  TVmxTableSet AddLinkMasters(TVmxTableSet Tables) const;
  TVmxTableSet AddLinkTargets(TVmxTableSet Tables) const;
  bool FindColumn(const std::string& Name, Byte& Slot, SmallInt& Column, TVmxTableSet Tables) const;

  // ---- Rows left to write ----
  // A writer that still holds rows for the table in Slot (a browser destroyed while its queued
  // new records could not be written). Flush tries to write them and answers True when nothing is
  // left; the session keeps the writer until then.
  void AdoptPendingWriter(Byte Slot, std::function<bool()> Flush);
  // Asks the writers of Slot (0: of every table) to write their rows: True when none is left.
  bool FlushPendingWriters(Byte Slot);
  bool HasPendingWriters(Byte Slot) const;

  // A table name as the relations see it: relative names are taken from the database folder.
  std::string TablePath(const std::string& Name) const;
  // Records error Code with detail Arg in the services; returns -Code.
  SmallInt Fail(Integer Code, const std::string& Arg);

 private:
  void RebuildLinks();
  void ApplyJoins(TVmxTableSet& Pending, TVmxTableSet& Linked, TVmxTableSet Deferred);
  void LinkByLinkFields(Byte Slot, TVmxTableSet& Pending, TVmxTableSet& Linked);
  void LinkByRelationFields(Byte Slot, TVmxTableSet& Pending, TVmxTableSet& Linked);
  // The tables that follow Slot: through its Relation fields, then through its Link fields.
  void LinkFollowers(Byte Slot, TVmxTableSet& Pending, TVmxTableSet& Linked);
  void LinkBackwards(bool AnyLinked, TVmxTableSet& Pending, TVmxTableSet& Linked);
  bool PositionFirstLinked(Byte Slot);
  bool PositionNextLinked(Byte Slot);
  void PlaceScanSteps(int From);
  void OpenRelationTables(TVmxTableSet Before);
  bool DeleteTableFiles(TVmxRelation& Relation, std::vector<std::string>& Files);
  // 0, 72 when the file exists already, or the create's error.
  SmallInt CreateRelationTable(const std::string& Owner, const std::string& Target, const std::string& RelationTable,
                               SmallInt Level, const std::string& LanguageDriver);

  std::array<std::unique_ptr<TVmxRelation>, SlotCount> FSlots;
  std::array<Cardinal, SlotCount> FSlotSerials{};
  Cardinal FLastSlotSerial = 0;
  void SlotChanged(Byte Slot) { FSlotSerials[Slot - 1] = ++FLastSlotSerial; }
  bool FLinkIndexDamaged = false;
  struct TPendingWriter {
    Byte Slot = 0;
    std::function<bool()> Flush;
  };
  std::vector<TPendingWriter> FPendingWriters;
  bool FFlushingWriters = false;
  // The language's view of this session's tables (installed while the database is open).
  std::unique_ptr<TVmxTableAccess> FTableAccess;
};

class TSessionList : public TObject {
  FW_CLASS(TSessionList, TObject)
 public:
  SmallInt NewSession();
  void FreeSession(SmallInt SessionNo);
  TVmxSession* GetSession(SmallInt SessionNo);
  bool IsSession(SmallInt SessionNo);
  bool IsOpenSession(SmallInt SessionNo);
  Integer Count();

 private:
  std::recursive_mutex FLock;
  std::vector<std::unique_ptr<TVmxSession>> FSessions;
};

// The process-wide session list.
TSessionList& SessionList();
TVmxSession* SessionByNumber(SmallInt SessionNo);
// SetCurrentSlot on the session that owns Handle (Handle > 0).
void SetCurrentSlotOfHandle(TRelationHandle Handle);
// SetCurrentRelation on the session that owns Handle; the previous current handle.
SmallInt ActivateRelation(TRelationHandle Handle);

// A relation over a record structure that exists only in memory (no files), placed in a free slot
// of the session for as long as it lives, so that key texts and conditions compile and run for
// records of that structure. It holds the structure meanwhile and gives it back when it goes.
class TVmxMemoryRelation {
 public:
  TVmxMemoryRelation(TVmxSession& Session, std::unique_ptr<TVmxDataFile>& Structure);
  ~TVmxMemoryRelation();
  TVmxMemoryRelation(const TVmxMemoryRelation&) = delete;
  TVmxMemoryRelation& operator=(const TVmxMemoryRelation&) = delete;
  // Nil when the session had no free slot (the structure then stays where it was).
  TVmxRelation* Relation() const { return FRelation; }
  Byte Slot() const { return FSlot; }

 private:
  TVmxSession& FSession;
  std::unique_ptr<TVmxDataFile>& FStructure;
  TVmxRelation* FRelation = nullptr;
  Byte FSlot = 0;
};
