// TVmxRelation: one open table of one engine session.
//
// A relation binds the table file (TVmxDataFile), up to sixteen indexes (TIndexFile), the memo and
// blob files, the table's lock file (TVmxLockFile2) and the transaction journal together, and keeps
// a current record, an access order (record numbers, marked records or an index) with an optional
// range, and the marks. Its routines call each other across concerns, so the class is one unit
// split over several sources:
//   VmxRelation.cpp         construction, opening, creating, closing, renaming
//   VmxRelationLock.cpp     table and record locks, following other connections' changes, the
//                           record-move journal, transactions
//   VmxRelationKeys.cpp     key building and order, index files and their maintenance, ranges
//   VmxRelationRecords.cpp  reading, navigation, append, post, delete, empty, saved positions
//   VmxRelationFields.cpp   field values, memo and blob values, links, formula fields
//
// Results: the record operations answer 0 or the positive number of an engine error they reported
// through the services (TVmxServices::SetError); open, create, lock and index operations answer 0
// or a negated engine error number, as each routine says.
//
// Locking rules (what keeps several connections on one folder consistent):
//   - every read of the shared files happens between LockRead (or LockWrite) and its release, every
//     write between LockWrite and UnlockWrite;
//   - the first lock after another connection changed the table brings this relation up to date
//     (FollowChanges): counts, index headers (each read at the index's next use), memo headers,
//     the record-move journal;
//   - before the outermost write lock is given up, every dirty index page, the record count, the
//     index headers and the published counts are written (UnlockWrite), so that the next holder
//     never reads stale pages.
//
// Memo and blob values are replaced in three steps: the new chain is written (WriteMemo, WriteBlob),
// the record is posted, and only then the old chain is freed. A cancelled edit frees the new chains
// instead (DiscardBlockWrites). A stored record never points into the free list.
//
// Threads: a relation is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/VmxBlockFile.h"
#include "engine/storage/VmxDataFile.h"
#include "engine/storage/VmxDiskFull.h"
#include "engine/storage/VmxIndexFile.h"
#include "engine/storage/VmxMarkList.h"
#include "engine/storage/VmxNet.h"
#include "engine/storage/VmxRelationList.h"
#include "engine/storage/VmxServices.h"
#include "engine/storage/VmxVariant.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

class TVmxRelation;

using TVmxAccessOrder = Byte;
constexpr TVmxAccessOrder aoRecordNumber = 0;
constexpr TVmxAccessOrder aoMarked = 1;
constexpr TVmxAccessOrder aoIndex = 2;

constexpr int MaxRelationIndexes = 16;  // index objects 0..15
constexpr int LinkTextCacheSize = 50;

// ---- Seam to the script language -----------------------------------------------------------------
// Index key texts, expression keys and formula fields need the session's compiler and
// interpreter. The relation reaches them only through this interface, installed once per process
// by the language layer. Without one, key texts do not compile (engine error 98), expression
// keys are empty and formula fields report error 25.
class TVmxRelationLanguage {
 public:
  virtual ~TVmxRelationLanguage() = default;
  // Compiles an index key text into a key description. False when it does not compile
  // (EngineErrorArgument may name the cause).
  virtual bool CompileKeySpec(TVmxRelation& Relation, const std::string& Spec, TVmxKeyDesc& Desc) = 0;
  // Evaluates the expression key Text on the relation's record buffer into Value
  // (VmxValueBufferSize bytes, stored form of PartType); 0 or the interpreter's result.
  virtual SmallInt EvaluateKeyExpression(TVmxRelation& Relation, const std::string& Text, Byte PartType,
                                         Byte* Value) = 0;
  // True when two expression texts compile to the same key.
  virtual bool SameKeyExpression(TVmxRelation& Relation, const std::string& A, const std::string& B) = 0;
  // Compiles the formula of field FieldNo; adds the slots of the tables it uses to Tables.
  // 0 or an engine error number.
  virtual SmallInt CompileFormula(TVmxRelation& Relation, int FieldNo, const std::string& Text,
                                  TVmxTableSet& Tables) = 0;
  // Evaluates the compiled formula of FieldNo on the record buffer. 0, 43 (real overflow) or
  // another interpreter result.
  virtual SmallInt EvaluateFormula(TVmxRelation& Relation, int FieldNo, TVmxVariant& Result) = 0;
  // Bracket one calculation of the formula fields: the formulas compile and run in a context of
  // the session's variables of their own, which the second call removes again.
  virtual void BeginFormulas(TVmxRelation& /*Relation*/) {}
  virtual void EndFormulas(TVmxRelation& /*Relation*/) {}
  // Key-range analysis of a compiled condition (ChooseIndexForCondition). SetRangeAnalysis switches
  // the interpreter's range derivation on or off; DeriveRange runs Condition in analysis mode with
  // the relation as the session's current table, which sets the relation's range bounds for its
  // current index where the condition allows, and answers the kind of range found (0 none).
  // Without a language no range is ever derived.
  virtual void SetRangeAnalysis(TVmxRelation& /*Relation*/, bool /*On*/) {}
  virtual Byte DeriveRange(TVmxRelation& /*Relation*/, const std::string& /*Condition*/) { return 0; }
  // The relation's fields (numbers without flags) that the analysis of Condition would try to
  // bound: DeriveRange can find a range only on an index whose first key part is one of them.
  // Runs like DeriveRange but sets no bound; with range analysis switched off (SetRangeAnalysis,
  // or an OR in the condition) Fields stays empty. False when the language cannot tell, and every
  // index must be tried.
  virtual bool RangeFields(TVmxRelation& /*Relation*/, const std::string& /*Condition*/,
                           std::vector<SmallInt>& /*Fields*/) {
    return false;
  }
  // False only when Condition holds no comparison of the field FieldNo (a number without flags) of
  // any table: its analysis can then give no index whose first key part is that field a range. A
  // look at the code's bytes, without an analysis; true when the language cannot tell.
  virtual bool MayBoundField(const std::string& /*Condition*/, SmallInt /*FieldNo*/) { return true; }
};
void SetRelationLanguage(TVmxRelationLanguage* Language);
TVmxRelationLanguage* RelationLanguage();

// -1, 0 or 1 for two stored values of a type with a byte order of its own (numbers, dates, GUIDs)
// in a table of file level Level; Ordered is cleared for any other type (texts, blocks), which then
// compare as 0.
int CompareTypedBytes(const Byte* A, const Byte* B, Byte Type, int Level, bool& Ordered);

// ---- Process-wide notifications (installed by the cursor layer) ----------------------------------
// TableChanged(Session, Slot, ExceptCursor): cursors over that table must re-read.
// RecordMoved(Handle, Gap, Old): record Old of the table now has number Gap.
// TableEmptied(Handle): the table lost all its records.
extern std::function<void(Word Session, Word Slot, Word ExceptCursor)> TableChangedHook;
extern std::function<void(TRelationHandle Handle, Integer Gap, Integer Old)> RecordMovedHook;
extern std::function<void(TRelationHandle Handle)> TableEmptiedHook;

// Makes the lock-file object of every relation created afterwards (tests install one with shorter
// waits); nil restores the plain TVmxLockFile2.
using TVmxLockFileFactory = TVmxLockFile2* (*)(TqzFileSystem* FileSystem);
void SetLockFileFactory(TVmxLockFileFactory Factory);

class TVmxRelation : public TObject {
  FW_CLASS(TVmxRelation, TObject)
 public:
  struct TLinkTextEntry {
    Integer Id = 0;
    std::string Text;
    bool Used = false;
  };
  using TChangeEvent = std::function<void(Word Session, Word Slot, Word Arg)>;
  using TFormulaLockEvent = std::function<Integer(bool ForWrite, TVmxTableSet Tables)>;

  explicit TVmxRelation(TVmxServices* AServices);
  // A relation for Source's structure at another level (restructuring).
  static TVmxRelation* CreateLike(TVmxRelation& Source, TVmxServices* AServices, Word Level);
  // A second relation on Source's open table; its data file is opened by the session as a copy.
  static TVmxRelation* CreateClone(TVmxRelation& Source, TVmxServices* AServices);
  ~TVmxRelation() override;
  TVmxRelation(const TVmxRelation&) = delete;
  TVmxRelation& operator=(const TVmxRelation&) = delete;

  // ---- Opening, creating, closing (VmxRelation.cpp) ----
  SmallInt Open();
  SmallInt CreateFiles();
  Integer Close();
  void SetSlot(Byte ASlot) { Slot = ASlot; }
  bool IsOpen() const { return DataFile && DataFile->IsOpen(); }
  TRelationHandle Handle() const;
  void GetTableName(std::string& Name) const;
  void TableDirectory(std::string& Dir) const;
  bool IsReadOnly() const { return (DataFile->OpenMode & 3) == 0; }
  void SetupSystemIndexes();
  void SetupIndexObject(int Index, const std::string& BaseName, bool& Failed, const std::string& Extension);
  // The relation that owns the files (itself unless a clone); nil when the chain is broken.
  TVmxRelation* Owner();

  // ---- Locks and changes (VmxRelationLock.cpp) ----
  SmallInt LockRead();
  // The read lock of one step of a walk (0 when had). Inside a table lock this connection holds
  // already (a scan, a grouped query) taking it once more would only count up and down: nobody
  // else writes the table meanwhile, so only the change test a nested lock makes is run, and
  // Nested tells the step not to give it back.
  SmallInt LockReadForStep(bool& Nested);
  // What a reader took from the table under one table lock of this connection (records, keys of
  // index Index) and may keep: taken by ReadStamp while the lock is held, it stands (StampStands,
  // which takes no lock) for as long as that lock has been held in the lock file without a gap and
  // this connection wrote nothing, so that nobody can have changed the table meanwhile. Another
  // connection's waiting writer ends it as it ends the lock; nothing is held for it.
  struct TReadStamp {
    bool Valid = false;
    const TVmxLockFile2* LockFile = nullptr;
    Cardinal Hold = 0;
    Cardinal Writes = 0;
    Int64 Content = 0;
    const TVmxBTree* Tree = nullptr;
    Cardinal TreeEdits = 0;
  };
  // Index -1: no index.
  TReadStamp ReadStamp(int Index);
  bool StampStands(const TReadStamp& Stamp);
  // A stamp whose lock was given up and taken again since, under the table lock this connection
  // holds now (its change test made): when that test followed no change (the records' and the
  // index's cached contents stand, as the record cache and the index pages do), this connection
  // wrote nothing and the files are the same, what was read under the stamp is still what the files
  // hold. The stamp then stands for the lock held now; false (and the stamp as it was) otherwise.
  bool RenewStamp(TReadStamp& Stamp, int Index);
  SmallInt LockWrite();
  bool TryLockRead();
  bool TryLockWrite();
  // Without Wait: fails at once while other connections have the table open (see the lock file).
  bool LockExclusive(bool Wait = true);
  // Sets this table's lock-file registration aside, locks and all, for the next table of the
  // session opened under this table's file name (TVmxServices::HeldRegistration); the table keeps
  // an unregistered lock file, so closing it no longer gives up the registration.
  void SetRegistrationAside();
  // The current record's edit lock: 0, the lock file's error (105: held elsewhere), or 164 when a
  // call on the lock file met the lost share.
  SmallInt LockRecord();
  SmallInt UnlockRecord();
  // Changes when this connection's registration in the lock file is made again: its edit locks
  // went with the old one.
  Cardinal LockRegistrations();
  SmallInt UnlockRead();
  SmallInt UnlockWrite();
  SmallInt LockTable(bool Write) { return Write ? LockWrite() : LockRead(); }
  void UnlockTable(bool Write) { Write ? UnlockWrite() : UnlockRead(); }
  SmallInt LockSharedResource(Byte Resource, bool Acquire, bool BumpChangeCounter);
  // Lets go of the auto-increment resource kept for the write lock's release (see
  // LockSharedResource), after syncing the table file when a write left it unsynced.
  void GiveBackHeldResource();
  void RegisterWaiter();
  void UnregisterWaiter();
  void MoveRecordLocks(Integer OldRecNo, Integer NewRecNo);
  void PublishCounts();
  void CheckForChanges();
  // FolderLooked: the system's watch was asked about the table file's folder under the lock this
  // follows, after it was granted (every change made before the grant has reached the watch).
  void FollowChanges(Integer Counter, Integer RecordCount, Integer AIndexCount, bool FolderLooked = false);
  void FlushChanges(bool WriteHeader);
  // True when a write of this table did not reach the file server: a flush could not sync its
  // files (the operation was taken back, or the open transaction will be at its end). The write's
  // operation reports error 3; the flag of a taken-back write is cleared by the asking. Every write
  // asks, also one that failed otherwise: left for the next, it would report that one failed.
  bool TakeWriteLost();
  // Every open index writes its header whole at the next flush.
  void ForgetIndexHeaders();
  // The table's folder is on a network drive (looked at once, kept in FolderRemote).
  bool FolderIsRemote();
  SmallInt ConnectLockFile();
  SmallInt StartTransaction();
  SmallInt CommitTransaction();
  SmallInt RollbackTransaction();
  // NoJournal, when given, is set when the folder was looked at and held no journal. ListedAbsent:
  // the caller's listing of the folder, taken under the table lock it still holds, showed no
  // journal under any spelling, so the folder is not looked at again.
  SmallInt RecoverTransaction(bool* NoJournal = nullptr, bool ListedAbsent = false);
  // Opens the small transaction that makes one write (a record with its keys, chains and counts)
  // atomic: called by append, post and delete once they hold the write lock. Outside a transaction
  // of the caller's, the first call under a write lock starts a transaction journal; the outermost
  // UnlockWrite, once everything is flushed, deletes it again. A process killed in between leaves
  // the journal, and whoever takes the table's lock next rolls the write back. Index-only and
  // read-only tables write none. 0 or a negated error (the journal could not be made: the write
  // must not happen). Waiting: the journal is made only when the first change it protects comes
  // (see MayStoreRecordAlone), so that a write it turns out not to need makes none.
  SmallInt BeginWriteTransaction(bool Waiting = false);
  // True while the transaction journal is one that BeginWriteTransaction started.
  bool InWriteTransaction() const { return FWriteTransaction; }
  void ReportError(Integer Code, const std::string& Arg);
  // Drops the thread's note of a lost share when Granted (a table lock the lock file granted).
  void ForgetEarlierShareLoss(bool Granted);
  // Reports error 164 for a table lock that failed (LossesBefore: ShareLossesNoted before it) when a
  // call of its own met the lost share.
  void ReportLockFailure(Cardinal LossesBefore);
  // Reports error 103 (the table is locked) for File after a write lock that could not be had,
  // unless the lost share refused it (reported then as such).
  void ReportLockRefused(const std::string& File);
  // Reports error 3 (writing the table failed) for a write whose transaction could not begin, adding
  // what refused it when the system said ("no permission to write <journal>", a full disk), so the
  // user learns which file and why.
  void ReportWriteNotBegun();
  // The system's refusal of File in words ("no permission to write <File>", a full disk), "" for a
  // cause this layer has no words for.
  static std::string DescribeRefusal(Integer Cause, const std::string& File);
  // The engine number of the condition the system's refusal Cause is (162, 163 or 15, see
  // TVmxErrorState::LastRefusal); 0 for any other cause.
  static SmallInt RefusalCondition(Integer Cause);
  // Reports error 95 "Index is damaged" for IndexFile of this table, worded as a missing file when
  // Missing.
  void ReportDamagedIndex(const std::string& IndexFile, bool Missing = false);
  // Engine error 37: a file of the table cannot be found (errFolderUnreachable: nor can its folder).
  static constexpr SmallInt FileNotFoundError = 37;
  // Reports File of this table when it is not there: error 15 naming its folder when that cannot
  // be reached either, else error 37 naming the file; error 164 when the look met the lost share;
  // false, nothing reported, while it is there.
  bool ReportMissingFile(const std::string& File);
  // A memo text that could not be read (Code): its file gone is told as ReportMissingFile tells it.
  void ReportMemoUnread(Integer Code);
  // Reports error 2 (reading the table failed) for record RecNo, which the table counts but its file
  // did not give, with why: the file ends before it (cut short while open) or the system's cause.
  void ReportUnreadRecord(Integer RecNo);
  // Reports index Index damaged and answers the walk status 95 (DamagedError).
  SmallInt DamagedWalk(int Index);
  std::string TransactionFileName() const;
  // The table file is spelled OnDisk in its folder (as a listing of the folder showed): the
  // journal's name follows from it without a look of its own.
  void NoteTableSpelling(const std::string& OnDisk);

  // ---- Keys and indexes (VmxRelationKeys.cpp) ----
  void BuildKey(SmallInt Index, const Byte* Record, TVmxKeyBuffer& Key, Integer RecNo, const TVmxKeyDesc& Desc);
  // The parts of the key Desc gives Record (not an expression key), written to Out: answers their
  // length. What BuildKey puts after the record number, without the zeros after the parts.
  int BuildKeyParts(const Byte* Record, const TVmxKeyDesc& Desc, Byte* Out);
  bool KeyLessThan(const TVmxKeyBuffer& Key1, const TVmxKeyBuffer& Key2, Byte& DuplicateFree,
                   const TVmxKeyDesc& Desc);
  Integer CompareKeyPart(const Byte* Part1, const Byte* Part2, Byte PartType, Word Length);
  bool KeysEqual(const TVmxKeyBuffer& Key1, const TVmxKeyBuffer& Key2, const TVmxKeyDesc& Desc);
  void FillKeyBounds(TVmxKeyBuffer& Key, const TVmxKeyDesc& Desc, bool High, SmallInt GivenParts);
  void ParseKeyText(int Index, const std::u16string& Text, TVmxKeyBuffer& Key, Byte Separator, Integer Fill);
  void KeyToRecord(const TVmxKeyBuffer& Key, Byte* Record);
  bool IndexReady(int Index, bool Report);
  SmallInt OpenIndex(int Index, bool Report);
  SmallInt OpenIndexes(int From);
  bool KeyDescMatchesTable(TVmxKeyDesc& Desc);
  SmallInt InsertKeys();
  bool UpdateIndexKeys(const Byte* OldRecord, Integer RecNo);
  // Builds index Index from all records (a rebuild with Reopen). With LinkKind (n:m link tables)
  // the second key part becomes the record number of the record that the id in field LinkKind
  // names, and with LinkField a 16-bit tag part follows; the file is made anew. The services'
  // progress callback hears (0, total), every hundredth of the work and (total, total); the
  // total is two units per record.
  SmallInt BuildIndex(int Index, bool Reopen, SmallInt LinkField, SmallInt LinkKind);
  // Index 1 or 2 of an n:m link table, ordered by the linked records of the other id field
  // (BuildIndex with LinkKind 3 - Index); 58 for another index, else the build's error (positive).
  SmallInt BuildRelationIndex(int Index, int Column);
  // Builds every open index again from the records; AlsoDamaged (a rollback): also the indexes a
  // failed key change left unsound. 0 or the first build's error.
  SmallInt RebuildIndexes(bool AlsoDamaged = false);
  Integer CreateIndex(const std::string& Name, const std::string& Spec, bool Unique);
  SmallInt AddIndex(const std::string& Name, const std::string& Spec, bool Unique);
  Integer DeleteIndex(int Index);
  void RemoveIndexEntry(int Index);
  // Takes index Index out of the list without touching its file: the later indexes move down one
  // place and the count drops by one. The caller owns the object (closed or not) from then on.
  TIndexFile* DetachIndexEntry(int Index);
  // Appends an index object taken from another relation of the same folder as this table's next
  // index: its callbacks, directory and open mode become this table's, its file name stays. The
  // object must be closed. The new index number, or 0 when the list is full (nothing taken).
  int AdoptIndex(TIndexFile* Index);
  Integer FindOrCreateIndex(const TVmxKeyDesc& Desc, bool ExactParts, bool CreateTemporary);
  Integer FindIndexByName(const std::string& Name);
  SmallInt FindIndexBySpecification(const std::string& Spec);
  void GetIndexSpecification(int Index, bool NoDollar, std::string& Text, bool WithSizes, bool AsNumbers);
  Integer WriteIndexDirectory();
  void WriteIndexHeader(int Index);
  void WriteIndexDefinition(int Index);
  void SetRange(const std::u16string& Low, const std::u16string& High);
  void SetRangeLow(const std::u16string& Text);
  void SetRangeHigh(const std::u16string& Text);
  // Bounds from a first part and the rest, joined by the character 0 (the part separator here).
  void SetRangeLowParts(const std::u16string& First, const std::u16string& Rest);
  void SetRangeHighParts(const std::u16string& First, const std::u16string& Rest);
  void SetRangeLowKey(const TVmxKeyBuffer& Key);
  void SetRangeHighKey(const TVmxKeyBuffer& Key);
  void ClearRange();
  bool KeyOutOfRange(int Index, const TVmxKeyBuffer* Low, const TVmxKeyBuffer& Key, const TVmxKeyBuffer* High);
  // Lets the language's range analysis pick the index with the narrowest key range for a compiled
  // condition and leaves the relation in that index order with that range (VmxRelationRanges.cpp).
  // Only when no range is set and the order is not the marks'; OldIndex and OldOrder receive the
  // order to hand back to RestoreAccessOrder. True when an index was chosen.
  bool ChooseIndexForCondition(const std::string& Condition, Byte& OldIndex, TVmxAccessOrder& OldOrder);
  // Ends what ChooseIndexForCondition started: range cleared, the old order and index back.
  void RestoreAccessOrder(Byte OldIndex, TVmxAccessOrder OldOrder);
  // Puts the relation in the order of index Index with the key range Condition allows on it (none
  // when it allows every key), to be handed back with RestoreAccessOrder. False when the index is
  // not ready or the relation cannot take an index order now.
  bool RangeOnIndex(const std::string& Condition, int Index, Byte& OldIndex, TVmxAccessOrder& OldOrder);
  // False when Condition can give index Index no key range: its first key part is no field, or a
  // field the condition never compares (told from the code's bytes, without an analysis).
  bool MayRangeOnIndex(const std::string& Condition, int Index);
  int FirstIndex() const { return DataFile->HasAutoInc ? 0 : 1; }

  // ---- Records (VmxRelationRecords.cpp) ----
  // Reads record RecNo into Record; in index order Key becomes the record's key in Index. When Key
  // came in as the key the index holds for RecNo and the record no longer gives that key while the
  // index still holds it, the index is stale: -95, reported with the index named.
  SmallInt ReadRecordInto(Integer RecNo, Byte* Record, TVmxKeyBuffer& Key, Byte Index, TVmxAccessOrder Order);
  // ReadRecordInto; an index-only table takes the record from the record cache or makes it from
  // Key, the record's key in Index.
  SmallInt ReadRecordEx(Integer RecNo, Byte* Record, TVmxKeyBuffer& Key, Byte Index, TVmxAccessOrder Order);
  // Held: the caller knows that the tree still holds Indexed (it took the key from the tree's
  // pages, and the tree's Edits() has not moved since).
  bool StaleIndexKey(int Index, const TVmxKeyBuffer& Indexed, const TVmxKeyBuffer& Built, bool Held = false);
  // What ReadRecordInto makes of a record of a walk of index Index, for a record the caller read
  // under the read lock it still holds: Key, the key the index holds for RecNo, becomes the
  // record's key (as it was when the record gives it); -95 when the index is stale (reported).
  // Held as for StaleIndexKey.
  SmallInt CheckIndexedRecord(Integer RecNo, const Byte* Record, TVmxKeyBuffer& Key, Byte Index, bool Held = false);
  // A search's answer checked before the caller writes after it (a row found, or none found):
  // the two entries of index Index on either side of the place of Key (After: right after Key,
  // else right before it) name records that give those very keys, the pages down to that place
  // hold keys within their bounds, and no record gives a key the index should list there but
  // does not (an entry count cut short). Costs one search over the pages the answer's search read
  // and the two neighbours' records. 0; 95 (DamagedError, reported with the index named) when the
  // index is damaged there; 2 when a record could not be read (reported). Called under the read
  // lock the search held. An index that cannot be checked so (expression keys, keys of linked
  // records or script variables, an index-only table) answers 0.
  SmallInt CheckAnswerNeighbours(int Index, const TVmxKeyBuffer& Key, bool After);
  SmallInt GoToRecord(Integer RecNo);
  SmallInt ReadCurrentRecord();
  // The record number at either end (next to the current one) in the access order. Status 0, 1
  // at the end (or for an empty table), 19 for a failed mark list, or 95 (DamagedError, reported
  // with the index named) when the order's index is damaged: a step that does not move beyond the
  // current key, a page cycle, or an index that cannot be opened. A walk must stop on 95 and report
  // it, never take it for the end.
  Integer FirstLastRecNo(bool First, SmallInt& Status);
  Integer NextPriorRecNo(bool Forward, SmallInt& Status);
  // NextPriorRecNo for a position kept outside the relation (a browser's): from record RecNo, whose
  // key in Index is Key, one step in Order within Low..High. Key becomes the key reached (unchanged
  // when Status is not 0); the relation's own position stays as it is.
  Integer StepFrom(bool Forward, TVmxAccessOrder Order, Byte Index, TVmxKeyBuffer& Key, Integer RecNo,
                   const TVmxKeyBuffer* Low, const TVmxKeyBuffer* High, SmallInt& Status);
  // True when Status of FirstLastRecNo/NextPriorRecNo says the order's index is damaged.
  static bool WalkDamaged(SmallInt Status) { return Status == 95; }
  bool IndexUnreadable(int Index) const;
  void SetAccessOrder(SmallInt Index, Byte Kind);
  void SetAccessOrderByName(const std::string& Name);
  Integer GetAccessIndex() const;
  Integer AppendRecord(bool Flush, Word NotifyArg);
  Integer PostRecord(const Byte* OldRecord, bool& KeyChanged, Word NotifyArg, bool TestEditLock, bool Flush,
                     bool Calc);
  Integer DeleteRecord(bool Flush, bool Notify, bool& Moved, Word NotifyArg);
  Integer WriteRecord(Integer RecNo);
  Integer EmptyTable();
  Integer GetRecordCount();
  void SaveState();
  void RestoreState();
  void ClearMarks() { MarkListClear(Marks); }
  void DrawAutoIncValue();
  void ReleaseAutoIncValue();
  Integer CurrentAutoIncValue() const;
  Integer CurrentRecNo() const { return FCurrentRecNo; }
  void SetCurrentRecNo(Integer RecNo) { FCurrentRecNo = RecNo; }
  Byte* RecordBuffer() { return DataFile->RecordBuffer.data(); }

  // ---- Fields, memo and blob values, links, formulas (VmxRelationFields.cpp) ----
  Integer ColumnCount() const { return DataFile->ColumnCount; }
  int FieldNoOfColumn(int Column) const { return DataFile->FieldNoOfColumn(Column); }
  void GetColumnName(int Column, std::string& Name) const;
  int GetColumnType(int Column) const;
  void GetFieldDesc(int Column, TVmxFieldDesc& Desc) const;
  void GetFieldSpec(int Column, TFieldSpec& Spec);
  void GetLinkedTableName(int Column, std::string& Name) const;
  void GetEnumText(int Column, int Ordinal, std::string& Text) const;
  int FindEnumValue(int Column, const std::string& Text) const;
  // The n:m link table of a Relation field: its name (8 characters at level 1) + ".rel".
  void RelationTableFileName(const std::string& FieldName, std::string& FileName) const;
  bool UsesRelationTable(const std::string& FileName) const;
  int FieldNoByName(const std::string& Name);
  int ColumnByName(const std::string& Name);
  bool GetFieldValue(const Byte* Record, int Column, bool& HasValue, int MaxLen, void* Dest, int Kind);
  bool SetFieldData(Byte* Field, int Column, bool IsNull, const void* Value, int Kind);
  bool SetColumnValue(Byte* Record, int Column, bool IsNull, const void* Value, int Kind);
  Integer ReadMemo(const Byte* Record, int Column, bool SoftBreaks, Integer MaxLen, std::string& Text);
  // The memo file's generation (TVmxBlockedBinaryFile::Generation) once this connection has
  // followed every change made to the table so far (a read lock taken and given back), and the
  // block of the memo Column in Record: while the generation stays, a text read from a memo block
  // is the text the block holds. -1 without a memo file or when the lock is refused.
  Int64 MemoGeneration(const Byte* Record, int Column, Integer& Block);
  Integer GetMemoLength(const Byte* Record, int Column);
  // The text of the memo (blob) chain starting at Block, split at its line ends: the number of
  // lines, or -103 without the read lock, or the file's negated error. Block 0 gives no lines.
  Integer ReadMemoLines(Integer Block, std::vector<std::string>& Lines);
  Integer ReadBlobLines(Integer Block, std::vector<std::string>& Lines);
  Integer WriteMemo(Byte* Record, int Column, const std::string& Text);
  Integer ReadBlob(const Byte* Record, int Column, std::string& Data);
  Integer ReadBlobWide(const Byte* Record, int Column, std::u16string& Text);
  Integer GetBlobSize(const Byte* Record, int Column);
  Integer WriteBlob(Byte* Record, int Column, const std::string& Data);
  Integer WriteBlobWide(Byte* Record, int Column, const std::u16string& Text);
  // Frees the chains written since the last post or append (the edit was cancelled).
  void DiscardBlockWrites();
  void GetLinkText(Integer Id, std::string& Text);
  void DisplayText(int Index, std::string& Text);
  Integer CalcFormulaFields(Byte* Record, bool SkipFlagged);
  // The column as a script value. Unless Kind is 3 (the record is read), the value comes from the
  // current key where a key part holds the whole field (result 0), else from the record buffer
  // (result 0 for Kind 3, else -1).
  SmallInt GetFieldVariant(int Kind, int Column, TVmxVariant& Value);
  void SetFieldVariant(int Column, const TVmxVariant& Value);
  // Stores a value in field-buffer form by the field's type: a text makes a memo or blob value,
  // resolves a Link field's display text or sets a Relation field's links; a number is a Memo,
  // Blob or Link field's stored value; other fields convert the value.
  void SetFieldFromBuffer(int Column, const TVmxFieldBuffer& Buffer, SmallInt BufferType);
  // Links the current record to the target records named in Text ("/"-separated display texts).
  void SetRelationLinks(int Column, const std::string& Text);
  // Id of the linked table's record named by Text (its display index's fields); the record is
  // appended when there is none.
  Integer ResolveLinkText(int Column, const std::string& Text);
  // Sorts a record list by an index key text; equal keys keep record-number order. 0, 98 for
  // a key text that does not compile, or a lock failure.
  SmallInt SortRecordList(const std::string& Spec, TVmxMarkList& List);
  // Inserts RecNo into a list kept in the order of Index.
  Integer InsertIntoSortedList(Integer RecNo, TVmxMarkList& List, Byte Index);
  void ClearLinkTextCache();

  // ---- State ----
  Byte CurrentIndex = 0;
  TVmxAccessOrder AccessOrder = aoRecordNumber;
  Byte Slot = 0;
  TVmxServices* Services;
  std::unique_ptr<TVmxDataFile> DataFile;
  Byte DisplayIndex = 0;
  Byte LinkIndex = 0;
  Byte LastSystemIndex = 0;
  SmallInt LinkMaster = 0;
  TVmxKeyDesc LinkKey;
  bool UniqueIndication = false;
  SmallInt BaseHandle = 0;
  SmallInt IndexCount = 0;
  std::array<TIndexFile*, MaxRelationIndexes> Indexes{};
  TVmxMemoFile* MemoFile = nullptr;
  TVmxBlobFile* BlobFile = nullptr;
  TVmxKeyBuffer KeyBuffer;
  std::unique_ptr<TVmxKeyBuffer> RangeLow;
  std::unique_ptr<TVmxKeyBuffer> RangeHigh;
  TVmxMarkList Marks;
  Word Rights = 0x000F;
  bool IsRelationTable = false;
  // A table the SQL executor made for a result: deleted when the last cursor over it closes.
  bool IsTemporaryTable = false;
  bool OpenComplete = true;
  // While set, the lock operations (and CheckForChanges) also follow the changes other connections
  // logged in the lock file. A batch that holds the write lock clears it for its length, so that
  // the lock calls nested inside it make no change test at all.
  bool TracksChanges = true;
  std::array<TLinkTextEntry, LinkTextCacheSize> LinkTextCache{};
  Word LinkTextCursor = 0;
  Integer FlushCounter = 0;
  // Whether the table's folder is on a network drive: 0 no, 1 yes, 2 not looked at yet.
  Byte FolderRemote = 2;
  TChangeEvent OnChange;
  TFormulaLockEvent FormulaLock;
  TFormulaLockEvent FormulaUnlock;
  TVmxLockFile2* LockFile = nullptr;
  TVmxLowFile* Journal = nullptr;
  bool InTransaction = false;
  // The index whose unique key the last append or post would have violated.
  int ViolatedIndex = 0;

 private:
  friend class TVmxRelationInspector;
  friend class TVmxRecordSorter;
  static bool KeyLessCallback(void* Self, const void* Key1, const void* Key2, Byte& Flag, const void* Description);
  void ChangeTest(bool FolderLooked = false);
  // Right after this connection's outermost table lock: closes every kept-open table, index, memo
  // and blob handle whose name now leads to another file or to none, so that the next transfer
  // opens the name again, and has the next change test read what was read through them again.
  void FollowReplacedFiles();
  bool ReplacedFilesCheckDue() const;
  // Whether this connection has held its registration in the lock file without a break since the
  // kept-open files were opened or last looked at (NoteFilesLookedAt); see FollowReplacedFiles.
  bool RegistrationHeldSinceLook() const;
  void NoteFilesLookedAt();
  void BuildExpressionKey(const Byte* Record, TVmxKeyBuffer& Key, Integer RecNo, const TVmxKeyDesc& Desc);
  // The step of NextPriorRecNo and StepFrom, under the read lock they hold.
  Integer StepInOrder(bool Forward, TVmxAccessOrder Order, Byte Index, TVmxKeyBuffer& Key, Integer Cur,
                      const TVmxKeyBuffer* Low, const TVmxKeyBuffer* High, SmallInt& Status);
  // Whether the folders of the kept-open files have had no name changed since the last look;
  // Now gets their generations as asked now (before the look that follows a false answer).
  bool FoldersUnchangedSinceLook(TqzFileSystem& Fs, std::vector<Int64>& Now);
  void TakeOwnerState(TVmxRelation& O);
  void HandStateToOwner(TVmxRelation& O);
  // While this connection holds the write lock, its table, index, memo and blob streams (a clone:
  // its table stream) note every write in the owner's lock file's write log, under the names the
  // other connections of the process know the files by (see FollowOwnProcessWrites).
  void TrackWrites(TVmxRelation& O);
  // Before a write lock is given up: a stream that wrote without the log (opened since the lock
  // was taken) makes the log say that anything may have changed.
  void SealWrites(TVmxRelation& O);
  // The name a write set gives the file of index I.
  const std::string& IndexWriteName(int I) const;
  // FollowChanges for changes that connections of this process made, each of whose writes is in
  // Sets: only the records, index pages and headers written are dropped and read again. False,
  // with nothing done, when a set names a file this connection cannot match to one of its own.
  bool FollowOwnProcessWrites(const std::vector<std::shared_ptr<const TVmxWriteSet>>& Sets);
  // The header of Idx read again for change counter value Counter: taken from what another
  // connection of this process read at that value, else read (and noted for the others).
  void FollowIndexHeader(TIndexFile& Idx, Integer Counter);
  // The header of Idx, left to be read by FollowChanges, read at its first use (under the table
  // lock of that use), as FollowIndexHeader for the change counter value this connection has
  // followed: no connection writes the file between that value and the lock's release but this one,
  // which changes an index only after reading its header.
  void ReadIndexHeaderAgain(TIndexFile& Idx);
  // The record-move journal's size at change counter value Counter, as FollowIndexHeader.
  Int64 FollowedJournalSize(Integer Counter);
  void AssignFileSystem();
  bool SystemKeyDesc(int Index, TVmxKeyDesc& Desc);
  void FreeIndexObjects(bool CloseFiles);
  bool IsIndexOnly() const { return DataFile->RecordCount < 0; }
  int IndexOnlyIndex() const { return IsRelationTable ? 2 : 1; }
  // Deletes the keys of Record (number RecNo) from every ready index: 0, or 5 when one could not
  // be deleted. Done: the last index whose key went (FirstIndex() - 1 for none).
  SmallInt DeleteKeysOf(const Byte* Record, Integer RecNo, int& Done);
  // Reads the record count again from the table's header; true (error 21 "Error in header"
  // reported with the table's name) when the header's count is damaged, which is not taken.
  bool CountRefusedAsDamaged();
  // Take back one key change of a write refused part-way: a key the write deleted goes back, a key
  // it inserted goes again. An index where that fails is marked for rebuild (MarkIndexForRebuild).
  void PutKeyBack(int Index, const TVmxKeyBuffer& Key);
  void TakeKeyOut(int Index, const TVmxKeyBuffer& Key);
  // An index that lacks keys its records give, or holds keys they do not: its header is written so
  // that no connection takes it as sound again (a system index is made anew from the records at its
  // next open, any other is reported damaged until it is rebuilt), and this connection closes it.
  void MarkIndexForRebuild(int Index);
  // A key change of index Index failed part-way (the tree may have written some of its pages): the
  // index is marked for rebuild, unless a call of the change met the lost share (LossesBefore:
  // ShareLossesNoted before it) inside a write that its journal takes back. That take-back, at once
  // or by the next connection to lock the table, builds every index again from the records, so the
  // index is no more unsound than a kill leaves it; marked, every connection would refuse it as
  // damaged until someone repaired it, for a moment's loss of the server.
  void KeyChangeFailed(int Index, Cardinal LossesBefore);
  // Code, the error of a key change, or the lost share's (164) when a call since LossesBefore met
  // it: the share, not the index, refused the change.
  Integer KeyChangeError(Integer Code, Cardinal LossesBefore) const;
  Integer DeleteIndexOnlyRecord(Integer RecNo, bool& Moved);
  const Byte* KeyPartOfField(int FieldNo);
  std::string LinkedIdText(int FieldNo, const std::string& Text);
  Integer IdOfDisplayText(const std::string& Text);
  void KeyPartsToRecord(const TVmxKeyDesc& Desc, const TVmxKeyBuffer& Key, Byte* Record);
  bool UniqueViolated(Integer OwnRecNo);
  void FlushIndexPages();
  // Appends (Gap, Old) to the record-move journal and moves this connection's record locks from Old
  // to Gap. False when the entry could not be written (nothing moved then).
  bool AppendJournalEntry(Integer Gap, Integer Old);
  void CommitWriteTransaction();
  // Deletes the journal of the transaction that ends (none when it still waited to be made).
  void EndJournal();
  // Ends the open transaction, whose files could not be synced, by restoring what its journal
  // holds; the journal stays on disk when the restored state cannot be synced either.
  void TakeBackUnsyncedTransaction();
  // The open transaction's files could not be synced, or one of its calls met the lost share.
  bool WriteMetFailure() const;
  bool DeleteFinishedJournal();
  // Whether the journal file Name is in the folder; LookFailed (and the lost share noted) when the
  // look could not tell.
  bool JournalFileThere(const std::string& Name, bool& LookFailed);
  // Tells the lock file's write log whether this connection's transaction journal is in the folder
  // (made, or its deletion failed) or gone: the write set of the release says so to the other
  // connections of the process, and to this one's next look for a left journal.
  void NoteOwnJournal(bool Left);
  // Creates the transaction journal holding the record count and keeps it open; Waiting: the file
  // is made by the journal gate, right before the first change it protects. 0 or a negated error
  // (the journal is gone again).
  SmallInt CreateJournal(bool Waiting = false);
  // Makes the journal's file: 0 or a negated error (nothing is left of it then).
  SmallInt MakeJournalFile();
  // Makes the journal that waited for the first change it protects, with the old image of the
  // record stored alone before it, if one was. 0 or a negated error (it still waits then).
  SmallInt MakeWaitingJournal();
  // The transaction of a post of record RecNo (whose stored bytes are Old) may store the record
  // without a journal: in a local folder that takes new files (a folder that would refuse the
  // journal refuses the write too) and not inside a database in one file, the post starts the
  // write's transaction, gives up and writes no memo or blob chain, changes no index key and has
  // nothing else waiting to be flushed, and the record lies within one page of the file (within
  // 4096 bytes from a multiple of 4096). Its one write then reaches the file whole or
  // not at all (the system copies a write within one page into its cache in one piece, and a
  // process killed during the call leaves it done or not done), so a kill leaves the table as it
  // was before the post or after it, and no rollback is needed. Should another change of the same
  // write follow all the same, the journal is made first, with the record's old image.
  bool MayStoreRecordAlone(const Byte* Old, Integer RecNo);
  // Adds the old image of the record at file offset Offset to the open journal, in one transfer
  // with the journal's head when that still waits. 0 or a negated error.
  SmallInt AppendRecordImage(Integer Offset, const Byte* Image);
  // Writes the journal's head when it still waits: 0 or a negated error (the journal is closed
  // then, and the head still waits).
  SmallInt WriteJournalHead();
  // The journal gate of O opens before every change of this connection's table file (and, for O
  // itself, of its index, memo and blob files).
  void GateStreams(TVmxRelation& O);
  // The table's transaction journal is there although no live connection holds the write lock:
  // a connection died during a write. Only asked right after a table lock was taken from the file,
  // and at open. Search: the folder is searched for every spelling of the journal's name (at open,
  // for a journal that an earlier program may have spelled otherwise).
  bool JournalLeftBehind(bool Search = false);
  // The look itself, in the folder (or its watch).
  bool LookForLeftJournal(bool Search);
  // The look itself, without telling a failed look.
  bool LookForJournalFile(bool Search);
  // Takes the write lock from nothing (the long wait), rolls back a journal left behind and gives
  // the lock back. 0 or the lock's or the rollback's negated error.
  SmallInt RecoverLeftJournal();
  // With the write lock held: rolls back and deletes the journal when there is one.
  SmallInt RollBackLeftJournal();
  // Right after a write (or exclusive) lock was taken, Fresh when it came from the lock file: a
  // journal found now is a dead connection's and is rolled back. 0, or the rollback's negated
  // error with the lock given back.
  SmallInt RollBackAfterFreshWriteLock(bool Fresh);
  // The next table lock goes to the lock file (this connection holds none there, not even a
  // release still pending), so another connection may have written meanwhile.
  bool FreshTableLock() const;
  // The next table lock is this connection's outermost one: no caller holds a table lock now (a
  // release still pending in the lock file aside). Files another process deleted or replaced
  // without the table lock may have changed since the last one.
  bool OutermostTableLock() const;
  Integer WriteBlockValue(Byte* Record, int Column, bool Memo, const std::string& Value);
  void CommitBlockWrites();
  void FreeChainNow(bool Memo, Integer Block);
  void FinishTransactionChains(bool Commit);
  SmallInt ReadIndexDirectoryFromFile(std::vector<std::string>& Names);
  void AdoptIndexDirectory(const std::vector<std::string>& Names);
  bool KeyLessRaw(const Byte* Key1, const Byte* Key2, Byte& DuplicateFree, const TVmxKeyDesc& Desc);
  int TypedCompare(const Byte* A, const Byte* B, Byte Type, Word Length);
  void RevertIndexKeys(const Byte* OldRecord, Integer RecNo);
  void SetRangeBound(const std::u16string& Text, std::unique_ptr<TVmxKeyBuffer>& Bound, bool Low, Byte Separator);
  bool IndexBytesEqual(const TVmxKeyBuffer& A, const TVmxKeyBuffer& B, int Index) const;
  // Builds index Index's key of record RecNo as OldRecord held it and as the record buffer holds it
  // now; true when the two are the same bytes (the index needs no change for the record).
  bool BuildOldAndNewKeys(int Index, const Byte* OldRecord, Integer RecNo, TVmxKeyBuffer& OldKey,
                          TVmxKeyBuffer& NewKey);
  std::string TableFullName() const { return DataFile->GetFullName(); }
  std::string FileBase() const;

  Integer FCurrentRecNo = 0;
  bool FOwnsFiles = true;
  bool FDirty = false;      // written since the last flush under the current write lock
  bool FFollowing = false;  // FollowChanges runs (its locks must not follow again)
  // An append runs: the record buffer holds the record being appended, which a followed move of
  // the current record must not replace by the record it moves to.
  bool FAppending = false;
  // A followed move journal said that the current record was the gap of another connection's
  // delete (the record is gone; its number holds another record now). Delete and post clear it
  // before their locks follow and refuse their write when it is set afterwards.
  bool FCurrentDeletedElsewhere = false;
  bool FWriteTransaction = false;  // the open transaction is BeginWriteTransaction's
  // A flush could not sync the files written (a network folder's server refused or lost them);
  // the open transaction is taken back when its write lock goes, or at its commit.
  bool FSyncFailed = false;
  // The last failed table lock of this (owning) relation met the lost share.
  bool FLockMetLostShare = false;
  // Calls of this table's own files (and its clones' table files) that the lost share failed,
  // counted by the streams; FFileLosses when the open transaction began.
  Cardinal FFileLosses = 0;
  Cardinal FLossesAtWriteStart = 0;
  // A write of this connection's could be neither finished nor taken back: its journal is in the
  // folder, to be rolled back before this connection reads or writes the table again.
  bool FOwnJournalLeft = false;
  // The record buffer's auto-increment number was not drawn whole (see DrawAutoIncValue).
  bool FAutoIncUndrawn = false;
  // The last look for a left journal failed (a lost share): it could not tell.
  bool FJournalLookFailed = false;
  // The auto-increment resource was let go of while a status change held this connection's write
  // lock: kept in the lock file (one hold) until GiveBackHeldResource, after the write's flush.
  bool FResourceHeldForWrite = false;
  bool FWriteLost = false;  // a write was taken back because of it, not yet reported
  bool FRecovering = false;        // RecoverLeftJournal runs
  // Set by FollowReplacedFiles: the next change test reads the files again even when the change
  // counter shows nothing new (the table file's own record count with them).
  bool FFilesReplaced = false;
  bool FDataFileReplaced = false;
  // Names of kept-open files that were found gone: looked for again at every lock from the lock
  // file, and read again once they are back.
  std::vector<std::string> FFilesGone;
  // The lock file and its registration count when the kept-open files were opened or last looked
  // at: see RegistrationHeldSinceLook.
  const TVmxLockFile2* FFilesLookedAtLockFile = nullptr;
  Cardinal FFilesLookedAtRegistration = 0;
  // When FollowReplacedFiles last looked (monotonic milliseconds), and how old that look may be
  // before a read lock taken inside a deferred release looks again.
  UInt64 FReplacedFilesCheckedAt = 0;
  // Moves at every write lock this connection asks for (see TReadStamp).
  Cardinal FWriteLocks = 0;
  // The key parts each record gave index I's description (BuildKeyParts), as the check of a walk's
  // key against its record made them: while the records (the data file's content generation) and
  // the index (its tree's edits) stay, a record gives the same parts again, and the check of an
  // unchanged table compares bytes only. The parts are made from the stored bytes of the key's
  // fields alone, kept beside them: after a change (this connection's or another program's) a
  // record's parts stand again once its key fields' bytes are found the same, so a change of a few
  // records builds the parts of those few. The layout, the tree or the key's description changed
  // drops them all. Not kept for a key whose parts come from elsewhere (linked records, script
  // variables), nor past MaxBuiltKeyBytes.
  // Each record number has one slot: the epoch its parts were made or found standing in, its
  // parts, its key fields' bytes. A walk in an index's order meets the records in no order, and
  // after another program's change and a pause the slots are no longer in the processor's cache:
  // one slot within one cache line is one miss a record, where the epoch, parts and fields apart
  // were three. A change starts a new epoch instead of marking every record's parts as made before
  // it.
  struct TBuiltKeys {
    Int64 Content = -1;
    Cardinal Layout = 0;
    const TVmxBTree* Tree = nullptr;
    Cardinal Edits = 0;
    TVmxKeyDesc Desc;
    int Length = -1;            // the parts' length; -1 when not kept
    int FieldsLength = 0;       // the key fields' stored bytes per record
    std::vector<std::pair<int, int>> Spans;  // each key field's offset in the record and size
    // A slot's epoch: 0 nothing kept; Epoch its parts are made from the record as read since the
    // last change; another its parts were made before a change, and stand while the record's key
    // fields hold the bytes kept beside them.
    std::uint32_t Epoch = 1;
    std::size_t Stride = 0;     // the bytes of one slot
    std::size_t Slots = 0;      // the record numbers that have one (0 .. Slots - 1)
    std::vector<Byte> Store;    // the slots from the first cache-line boundary in it on
    Byte* Slot(std::size_t RecNo);
    // Makes room for Count slots, new ones empty; with Clear every slot is emptied.
    void SizeSlots(std::size_t Count, bool Clear);
  };
  static constexpr std::size_t MaxBuiltKeyBytes = 1 << 20;
  std::array<TBuiltKeys, MaxRelationIndexes> FBuiltKeys;
  // Whether Record (record RecNo as the data file holds it now) gives the parts Key holds for index
  // Index (not an expression key).
  bool RecordGivesKey(int Index, Integer RecNo, const Byte* Record, const TVmxKeyBuffer& Key);
  // The write generation (TqzFileSystem::FileWriteGeneration) of each file when FollowChanges
  // last followed another program's change and kept or dropped what was read from it: 0 the table
  // file, 1 the memo file, 2 the blob file, kFirstIndexWrites + i index i; -1 when not known.
  // While a file's generation stays, no write reached it since, and what was read from it stands.
  static constexpr int kFirstIndexWrites = 3;
  std::array<Int64, kFirstIndexWrites + MaxRelationIndexes> FWrittenAt = [] {
    std::array<Int64, kFirstIndexWrites + MaxRelationIndexes> a{};
    a.fill(-1);
    return a;
  }();
  // The memo file's generation as MemoGeneration last read it under a lock, and the stamp taken
  // then.
  TReadStamp FMemoStamp;
  Int64 FMemoStampGeneration = -1;
  static constexpr UInt64 ReplacedFilesCheckMs = 10;
  // The generations of the kept-open files' folders asked right before the last full look (one
  // per folder, in the order the files are looked at); empty when none was made or one could
  // not be told.
  std::vector<Int64> FLookedAtGenerations;
  // IndexWriteName's answer per index and the file name it was made from: it is asked for every
  // index at every write lock and every following of this process's writes.
  mutable std::array<std::pair<std::string, std::string>, MaxRelationIndexes> FIndexWriteNames;
  // ParseKeyText's copy of the record buffer, kept between calls.
  std::vector<Byte> FKeyTextSaved;
  // Set when FollowReplacedFiles asked the table file's folder watch under the table lock being
  // taken: a look for a left journal in that folder then needs no question of its own.
  bool FFolderAskedUnderLock = false;
  // The change counter (and the lock file's registration) at the last look for a left journal on a
  // network folder that found none: see JournalLeftBehind.
  bool FJournalAbsentKnown = false;
  Integer FJournalAbsentAt = 0;
  Cardinal FJournalAbsentRegistration = 0;
  Int64 FJournalEnd = 0;           // where the open transaction journal's next entry goes
  // The open journal's head (the record count when the transaction began) is written with the first
  // record image, or by the journal gate right before the first other change of the table's files,
  // whichever comes first: a write then costs one journal transfer, not two. Until then the file is
  // empty, which a rollback reads as "nothing changed", as it is.
  struct TJournalGate : TVmxWriteGate {
    TVmxRelation* Relation = nullptr;
    SmallInt Open() override { return Relation->WriteJournalHead(); }
  };
  TJournalGate FJournalGate;
  bool FJournalHeadWaiting = false;
  // The open write transaction's journal is not made yet: the gate makes it (see CreateJournal).
  bool FJournalFileWaiting = false;
  // The post under way may store record FStoreAloneRecNo without a journal (MayStoreRecordAlone);
  // FWritingAlone while that write runs (the gate lets it pass); FStoredAlone once it was made,
  // with the record's old image and its place in the file, for a journal made after it.
  Integer FStoreAloneRecNo = 0;
  bool FWritingAlone = false;
  bool FStoredAlone = false;
  std::vector<Byte> FAloneImage;
  Integer FAloneOffset = 0;
  // Why the last journal could not be made, in words ("" when the system gave no known cause).
  std::string FJournalRefusal;
  Byte FJournalHead[4] = {};
  // The transaction journal's name, for the table file named FJournalNameFor; spelled: the table's
  // name as given is its spelling in the folder.
  mutable std::string FJournalName, FJournalNameFor;
  mutable bool FJournalNameSpelled = false;
  Integer FTempIndexCount = 0;
  bool FRangeChosen = false;  // ChooseIndexForCondition left an index order and range in place
  std::array<bool, MaxRelationIndexes> FIndexBuilding{};
  bool FKeyUpdateFailed = false;
  std::vector<int> FChangedIndexes;
  std::vector<std::string> FRemovedIndexNames;
  // Chains replaced or written since the last post: freed after the post or on cancel.
  struct TPendingChain {
    bool Memo;
    Integer Block;
  };
  std::vector<TPendingChain> FOldChains;
  std::vector<TPendingChain> FNewChains;
  // Inside a transaction: chains to free at commit, and chains written that a rollback drops.
  std::vector<TPendingChain> FTxFreeChains;
  std::vector<TPendingChain> FTxNewChains;
};

// Record numbers gathered with their records' keys of one key text, then put in that key's order,
// equal keys by record number (SortRecordList's order): a walk that reads the records anyway has
// them sorted without reading each one again.
class TVmxRecordSorter {
 public:
  // 0, or 98 (reported) for a key text that does not compile.
  SmallInt Begin(TVmxRelation& R, const std::string& Spec);
  // Record RecNo, whose bytes are Record.
  void Add(Integer RecNo, const Byte* Record);
  // Empties List and fills it with the record numbers added, in the key's order.
  void Finish(TVmxMarkList& List);
  // Appends the record numbers added to List in the order they were added, and forgets them.
  void Unsorted(TVmxMarkList& List);

 private:
  TVmxRelation* FRelation = nullptr;
  TVmxKeyDesc FDesc;
  std::size_t FStride = 0;
  std::vector<Byte> FKeys;
  TVmxKeyBuffer FBuilt;
  // The parts of the keys FoldAsciiTextKeys folded: where each text's length byte is, the part's
  // length, and whether it sorts descending.
  struct TFoldedPart {
    int At;
    int Length;
    bool Descending;
  };
  std::vector<TFoldedPart> FFoldedParts;

  bool FoldAsciiTextKeys(std::vector<Byte>& Keys);
  bool FoldedKeyLess(const Byte* A, const Byte* B) const;
};

// Renames the table's file family to NewName and reopens it. 0, or the first failed rename's or
// the reopen's negated error (engine error 3 for a rename).
Integer RenameTableFiles(TVmxRelation& Relation, const std::string& NewName);
void GetTableFileName(TVmxRelation& Relation, std::string& Name);
// The field description record of a stored field descriptor.
void FieldDescToFieldSpec(const TVmxFieldDesc& Desc, TFieldSpec& Spec);
// Converts the stored bytes Field of a field of descriptor Desc (Size + 1 bytes, the null marker
// last) to a value of Kind in Dest (texts at most MaxLen bytes with their end). IsNull: the field's
// null marker says null, or the value reads as null for its type. False when the type does not
// convert to Kind. Level is the table's format level (level 1 keeps Real48 and OEM texts).
bool FieldDataToValue(const Byte* Field, const TVmxFieldDesc& Desc, int Level, int Kind, bool& IsNull, int MaxLen,
                      void* Dest);
// Text S into Dest as Kind 4 (a short string, at most MaxLen - 1 and 255 characters) or 3 (NUL
// terminated, at most MaxLen - 1 characters; nothing for MaxLen 0), as FieldDataToValue gives texts.
void PutValueText(const std::string& S, int Kind, int MaxLen, void* Dest);
