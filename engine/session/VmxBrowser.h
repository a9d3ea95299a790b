// TVmxBrowser: the cursor over one table of a session.
//
// It walks the table in record-number order, in index order (optionally within a key range) or in
// the order of its filter list (what a filter condition, the marks or a link to a master cursor
// produced), and edits records: inserts, edits, posts, cancels and deletes.
//
// The browser keeps its own position (CurrentRecNo, CurrentKey, Row) apart from the relation's: the
// relation is shared by every browser over the table, so each operation first hands the browser's
// position to the relation (SyncToRelation) and takes the result back (SyncFromRelation).
//
// A new record whose post finds the table write-locked by another connection is queued
// (DeferredAppends) and written at the next post that gets the lock or when the browser closes. A
// queued record is never dropped: an entry whose append fails stays queued, and Close reports the
// failure while anything is left. A browser destroyed with entries still queued hands them to the
// session, which has them written before the table closes.
#pragma once

#include <list>

#include "engine/session/VmxCursor.h"

struct TPendingBlob {
  Integer Column = 0;
  std::string Value;
};

struct TBufferRec {
  std::vector<Byte> Record;
  std::vector<TPendingBlob> Values;
};

// The cursor's result for a memo or blob value whose write failed with the engine's result Error
// (its error, naming the file, is already in the session): -31 when the table's write lock did not
// come, else -25 (the record could not be written). The engine's number itself is no result code
// of the interface (-3, a failed file write, would read as "Cannot open module").
SmallInt BlockWriteResult(Integer Error);

class TVmxBrowser : public TVmxCursor {
  FW_CLASS(TVmxBrowser, TVmxCursor)
 public:
  TVmxBrowser(TVmxSession* ASession, Byte ASlot);
  ~TVmxBrowser() override;

  bool IsTableBrowser() const override { return true; }

  // ---- Cursor operations ----
  Integer RecordCount() override;
  Integer RecNo() override { return CurrentRecNo; }
  Integer MarkByCode(const std::string& Code, SmallInt Mode, const TVmxProgress& Progress) override;
  SmallInt GoToEnd(bool AFirst) override;
  SmallInt Step(bool Forward) override;
  void SetRecNo(Integer ARecNo) override { CurrentRecNo = ARecNo; }
  void Open() override;
  // 0; -25 when queued new records could not be written (they stay queued).
  SmallInt Close() override;
  Integer Refresh() override;
  bool CanModify() override;
  int ColumnType(int Column) override;
  Integer PhysicalRecNo() override { return CurrentRecNo; }
  SmallInt First() override;
  SmallInt Last() override;
  SmallInt MoveBy(Integer Count) override;
  Integer GoToRecNo(Integer ARecNo) override;
  Integer FindMarked(SmallInt Direction, bool FromEnd) override;
  void GetRow(Byte* Buffer) override;
  SmallInt GetColumnValue(const Byte* Buffer, int Column, bool& NotNull, int MaxLen, void* Dest, int Kind) override;
  SmallInt GetFieldText(const std::string& Name, int MaxLen, std::string& Dest) override;
  SmallInt ReadCurrent() override;
  SmallInt ReadMemo(int Column, std::string& Text, Integer MaxLen = 0x7FFFFFFF) override;
  Int64 MemoGeneration(int Column, Integer& Block) override;
  SmallInt ReadWideMemo(int Column, std::u16string& Text) override;
  SmallInt ReadBlob(int Column, std::string& Data) override;
  SmallInt SetAccessOrder(const std::string& Name, bool UseMarks) override;
  void SyncToRelation(bool WithValues) override;
  void SyncFromRelation() override;
  void RecordMoved(TRelationHandle AHandle, Integer NewRecNo, Integer OldRecNo) override;
  void Resync() override;
  void TableCleared(TRelationHandle AHandle) override;

  // ---- Browser operations ----
  SmallInt DefineColumns(const std::string& ColumnTexts, const std::string& Names);
  SmallInt SetFilter(const std::u16string& Condition, Word Mode);
  // Removes the filter: the compiled condition goes as well, so that a refresh does not apply it.
  void ClearFilter();
  SmallInt SetMarkCondition(const std::u16string& Condition, Word Mode);
  SmallInt SetIndexOrder(const std::string& IndexName);
  // Record-number or index order range: texts parsed into keys of the order index.
  void SetRange(const std::u16string& Low, const std::u16string& High);
  void ClearRange();
  SmallInt SwitchMarksAsFilter(bool On);
  void SyncToRelationNoRange();
  // Positions the browser on the records linked to the master cursor's current row, in the order
  // of OrderSpec (an index key text of this table) when one is given.
  SmallInt ApplyLink(TVmxCursor& Master, const std::string& JoinText, const std::string& OrderSpec = "");
  // Keyword search through the keyword table in KeywordSlot and up to 10 relation tables (their
  // slots in TableSlots, Count of them; 0 = none). Mode is the tag a reference must share a bit with
  // (0: any); Options are the characters that count as word characters besides letters. The target
  // list (the filter list while marks serve as filter, else the mark list) is narrowed to the
  // matches (Narrow) or becomes the matches in record-number order. The search's result; a bad
  // condition records error 128 with the keywords as statement text and answers -7.
  Integer SearchFullText(Byte KeywordSlot, const std::u16string& Keywords, bool Narrow, SmallInt Mode, Integer Count,
                         const std::vector<Byte>& TableSlots, const std::u16string& Options);
  // SearchFullText as a filter: the matches (among the filter list's records with Narrow) become
  // the filter list the browser shows, in list order; the marks stay as they were.
  Integer FilterByFullText(Byte KeywordSlot, const std::u16string& Keywords, bool Narrow, SmallInt Mode,
                           Integer Count, const std::vector<Byte>& TableSlots, const std::u16string& Options);
  // ApplyLink, remembered (OrderSpec as IndexSpec) so that Refresh applies the link again.
  SmallInt SetLink(TVmxCursor& Master, const std::string& JoinText, const std::string& OrderSpec = "");
  // The order for the next Refresh: comma-separated entries (cursor column names or index
  // key text parts, "-" for descending) kept as IndexSpec.
  SmallInt SetOrder(const std::string& Columns);

  // ---- Rows in column layout ----
  // Copies every table column of Buffer into the current row and computes the formula fields.
  void PutRow(const Byte* Buffer);
  // Stores a value into Buffer at the column's place: -10 bad column, -203 value refused.
  SmallInt SetColumnData(Byte* Buffer, int Column, bool IsNull, const void* Value, int Kind);
  // A cleared record with its formula fields computed, in column layout.
  void GetDefaultRow(Byte* Buffer);
  void PushBrowserState();
  void PopBrowserState();

  // ---- Editing ----
  SmallInt Insert();
  SmallInt InsertCopy();
  // A new record whose link fields come from the master cursor's current row.
  SmallInt InsertLinked(TVmxCursor& Master);
  // A new record holding the values of a key of the current index (comma-separated text).
  SmallInt InsertWithKey(const std::u16string& KeyText);
  SmallInt PostInsert();
  SmallInt CancelInsert();
  SmallInt Edit();
  // Edit, for the post of an edit whose last post failed after ending it (the write refused, the
  // stored row another): the post writes only over a stored record that is still the row that edit
  // began on, so values typed over an older row never replace another connection's change.
  SmallInt EditAgain();
  SmallInt PostEdit();
  SmallInt CancelEdit();
  Integer DeleteCurrent();
  Integer DeleteMarked(const TVmxProgress& Progress);
  SmallInt AddPendingValue(Integer Column, const std::string& Value);
  Integer FlushDeferredAppends();
  // Chunked writing of a memo, blob or wide-memo column while inserting or editing: the value is
  // stored when the record is posted.
  SmallInt BeginTransferWrite(const std::string& Name);
  SmallInt WriteTransferChunk(const void* Data, Integer Count);
  SmallInt EndTransferWrite();
  std::size_t DeferredCount() const { return DeferredAppends.size(); }

  TVmxRelation* Relation() const { return Session->RelationOfSlot(Slot); }

  // The record the browser stood on is gone from its order: another connection deleted it, or
  // changed it so that it left the filter list. Row holds it as it was read last; the browser is
  // placed on the record that follows that row's place in its order (index order, or a filter list
  // sorted by an index), or on the one before it when nothing follows: 1 and -1 for those, 0 when
  // no record of the order is left (the browser then stands nowhere). An order without an index
  // goes to the list's first record. RecNo is the gone record's number, as the key's tie-break.
  int PlaceNearRow(Integer ARecNo);
  // The vanished record is a row of the caller's (a data set's record buffer): placed as above.
  int PlaceNearRow(const Byte* ARow, Integer ARecNo);
  // True while the current record was deleted by another connection and the browser has not yet
  // moved on from its place: the next move or re-read places it (see PlaceNearRow).
  bool CurrentGone() const { return FCurrentGone; }

  Integer CurrentRecNo = 0;
  std::string IndexSpec;
  std::string FilterCondition;
  Word FilterMode = 0;
  std::string LinkJoinText;
  std::vector<TPendingBlob> PendingValues;
  std::list<TBufferRec> DeferredAppends;

 private:
  // SetColumnData's record image, kept between calls.
  std::vector<Byte> FColumnImage;
  // First (AFirst) or Last: the end found and read, the lists made again first when the tables changed.
  SmallInt ToEnd(bool AFirst);
  // Sorted: List (empty at the start) is put in the order of that key text at the end of a scan
  // that adds its matches, each record's key taken when the scan reads it.
  Integer ScanCondition(const std::string& Code, SmallInt Mode, const TVmxProgress& Progress, TVmxMarkList& List,
                        const TVmxMarkList* Restrict, const std::string* Sorted = nullptr);
  bool Matches(const std::string& Code);
  Integer WritePendingValues(const std::vector<TPendingBlob>& Values);
  // Gives up R's write lock taken for a write; true when the write was taken back as the lock
  // went (the session's error then names the failure).
  bool UnlockWriteTakenBack(TVmxRelation& R);
  void UpdateListsAfterWrite(bool Edited);
  SmallInt StartNewRecord(TVmxRelation& R);
  void SortList(TVmxMarkList& List);
  // Runs Fn with the browser's order, range and position in the relation; restores the relation.
  template <class F>
  auto WithBrowserOrder(F Fn);
  void StopWaiting();
  bool FCurrentGone = false;
  // Set when a followed delete of another connection was the delete of the record the browser
  // stood on; cleared by a write before its lock follows, which then refuses the write when set.
  bool FDeletedElsewhere = false;
  // The browser's record is another connection's deleted one (or was deleted while the lock just
  // taken followed): its number holds another record now, which a write must not reach.
  bool RecordGoneUnderLock() const { return FCurrentGone || FDeletedElsewhere; }
  // The edit under way began on a row that its read did not give (see Edit): its post writes only
  // over a stored record that is still that row.
  bool FEditUnread = false;
  // The lock file's registrations made again when the edit began (see PostEdit).
  Cardinal FEditRegistration = 0;
  // The row the last edit began on, when its post failed after ending it: what EditAgain compares
  // the stored record with. Empty otherwise.
  std::vector<Byte> FUnwrittenEditRow;
  // Under the write lock: the stored record at the browser's number is the row the edit began on.
  // Read: the stored record could be read.
  bool StoredRowIsSaved(bool& Read);
  // Ends the edit under way without writing it (its record lock and block writes given up); the
  // caller's values stay in the row.
  void EndEditUnwritten(TVmxRelation& R);
  // The deleted record's row and key, as they were when its delete was followed.
  std::vector<Byte> FGoneRow;
  TVmxKeyBuffer FGoneKey;

  // The copies GetRow makes from the row into a row buffer, one per run of table columns that lie in
  // the same order in both, made again when the columns or the table's layout change (the row of
  // every record a walk reads is copied).
  struct TRowCopy {
    Integer To = 0;
    Integer From = 0;
    Integer Size = 0;
  };
  void PlanRowCopies(const TVmxDataFile& D);
  std::vector<TRowCopy> FRowCopies;
  bool FRowComputed = false;
  const TVmxDataFile* FRowCopiesFile = nullptr;
  Cardinal FRowCopiesLayout = 0;
  Cardinal FRowCopiesColumns = 0;

  // Rows a forward walk read ahead (see MoveBy): the records that the next steps in the browser's
  // order reach, with their numbers and keys, read under the lock of the step that read them and
  // handed out by the following steps, without a lock, while the relation's read stamp stands (or
  // was renewed under a later step's lock) and the browser still stands where the previous row
  // left it.
  struct TAhead {
    std::vector<Byte> Rows;
    std::vector<Integer> RecNos;
    std::vector<Byte> Keys;  // index order only: the bytes kept of each key, KeyCopy apart
    Byte* Key(std::size_t I) { return Keys.data() + I * KeyCopy; }
    int Count = 0;
    int At = 0;  // the next row handed out
    bool Gap = false;  // the lock they were read under was given up since (see MoveBy)
    TVmxRelation* Relation = nullptr;
    TVmxRelation::TReadStamp Stamp;
    Byte OrderKind = 0;
    Byte OrderIndex = 0;
    Integer FromRecNo = 0;  // where the browser stood when they were read
    std::size_t KeyBytes = 0;  // the bytes of a key the index stores
    std::size_t KeyCopy = 0;   // the bytes of each key kept (the rest are as in FromKey)
    TVmxKeyBuffer FromKey;
  };
  // The next row read ahead, made the current one: false when there is none that may be used.
  bool TakeAhead();
  // After a forward step that read its row: the rows of the next steps, as many as the walk has
  // shown it will use. Walk: the step went on from where the previous forward step left.
  void ReadAhead(bool Walk);
  void DropAhead();
  TAhead FAhead;
  // The rows of the filter list's records as the filter's scan read them (in record order, the
  // list's), with the stamp of the read lock the scan held: while the stamp stands, the rows are
  // the records' (nobody can have written them), and the walk along the list takes them from here
  // instead of reading each record again. Kept up to a size only, until the next scan or Close.
  struct TKept {
    TVmxRelation* Relation = nullptr;
    TVmxRelation::TReadStamp Stamp;
    Integer RowSize = 0;
    std::vector<Integer> RecNos;
    std::size_t Next = 0;  // the place after the row taken last
    // The rows in blocks of PerBlock rows each (no block moves as the rows come).
    std::size_t PerBlock = 0;
    std::vector<std::unique_ptr<Byte[]>> Blocks;
    Byte* RowAt(std::size_t I) const { return Blocks[I / PerBlock].get() + (I % PerBlock) * std::size_t(RowSize); }
  };
  // The kept row of RecNo copied into Dest (RowSize bytes): false when there is none to use.
  bool TakeKept(Integer RecNo, Byte* Dest);
  void DropKept();
  TKept FKept;
  bool FKeeping = false;  // the scan under way keeps its matches' rows (see Refresh)
  Integer FForwardAt = 0;    // where the last forward step left the browser
  // A walk in an index's order passes each key once while the tree stands as it is (its Edits()):
  // single steps one way, each from where the last one left the browser, that outnumber the
  // table's records go round in a damaged file. WalkGoesRound counts the step just made from From
  // and answers True for one too many.
  bool WalkGoesRound(bool Forward, Integer From);
  // A walk that First or Last started and whose single steps reached the other end, each from
  // where the last one left the browser, while the tree stood as it is: it met every key of the
  // index once. When the index's entry count says otherwise, keys were out of the walk's reach (an
  // entry count or a child in a damaged page cuts a subtree off while every key met is still in
  // order): True then. From: where the step that met the end started.
  bool WalkMissedKeys(bool Forward, Integer From);
  // Starts the count of a walk from the end First (Forward) or Last just read.
  void StartWalkFromEnd(bool Forward);
  const void* FWalkTree = nullptr;
  Cardinal FWalkEdits = 0;
  Integer FWalkAt = 0;
  bool FWalkForward = true;
  long FWalkSteps = 0;
  bool FWalkFromEnd = false;  // the steps counted began at the order's end (see WalkMissedKeys)
  int FAheadWant = 0;        // rows the next read ahead takes (grows while a walk uses them)
  int FAheadPause = 0;       // steps without reading ahead, after rows read ahead went unused
  Integer FRecNoBeforeInsert = 0;
  bool FWaiting = false;
  bool FHeir = false;  // holds the queued records of a destroyed browser for the session
  TVmxCursor* FLinkMaster = nullptr;
};
