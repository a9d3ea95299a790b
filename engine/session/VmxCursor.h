// Cursors: the engine's row sources behind the cursor handles of the flat interface.
//
// TVmxCursor is the common base of the table browser (one table of a session) and the result set
// (rows of a query). It holds the column list, the two row buffers, the record lists used for
// filtering and marking, the chunked transfer of memo and blob values, and the process-wide table
// of 255 cursor handles. The table layer reaches the cursors through its three process-wide hooks
// (table changed, record moved, table emptied), which this unit installs.
//
// Conditions (filters, marks) are compiled and evaluated by the script language through the seam
// TVmxConditionLanguage: the session's own compiler and interpreter unless another is installed.
//
// Threads: the handle table and the cursors are used from the thread that owns the session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/session/VmxSession.h"
#include "engine/storage/VmxMarkList.h"
#include "engine/storage/VmxVariant.h"

class TVmxCursor;
class TVmxDefVariable;

// Seam to the script language for conditions over a table's records.
class TVmxConditionLanguage {
 public:
  virtual ~TVmxConditionLanguage() = default;
  // Compiles Text for the table in Slot of Session into Code. 0, or the compile error number.
  virtual SmallInt CompileCondition(TVmxSession& Session, Byte Slot, const std::u16string& Text,
                                    std::string& Code) = 0;
  // Evaluates Code on the record buffer of the table in Slot. 0 and Result, or an error number.
  virtual SmallInt EvaluateCondition(TVmxSession& Session, Byte Slot, const std::string& Code, bool& Result) = 0;
  // Checks compiled Code for the table in Slot without reading a record: 0 when it yields a truth
  // value, else the error that evaluating it would meet whatever the records hold. A language
  // without such a check accepts every compiled condition.
  virtual SmallInt CheckCondition(TVmxSession& /*Session*/, Byte /*Slot*/, const std::string& /*Code*/) { return 0; }
};
// Nil goes back to the native language.
void SetConditionLanguage(TVmxConditionLanguage* Language);
TVmxConditionLanguage* ConditionLanguage();

// One column of a cursor.
struct TVmxColumn {
  Integer Offset = 0;
  TVmxFieldDesc Desc;
  Byte Kind = 0;          // 0 table column, 1 expression, 2 aggregate
  SmallInt ColumnSlot = 0;
  SmallInt Source = 0;    // table column: its column number in the table
  std::string Code;       // expression and aggregate columns: compiled code
  std::string EnumValues; // Enum columns: the value names joined by ","
};

// Later columns whose name equals an earlier one's (identifier part, case ignored) get "_" and a
// running count: Name, Name_1, Name_2.
void NumberEqualColumnNames(std::vector<TVmxColumn>& Columns);

class TVmxCursor : public TObject {
  FW_CLASS(TVmxCursor, TObject)
 public:
  static constexpr int MaxHandles = 255;

  TVmxCursor(TVmxSession* ASession, Byte ASlot);
  ~TVmxCursor() override;
  TVmxCursor(const TVmxCursor&) = delete;
  TVmxCursor& operator=(const TVmxCursor&) = delete;

  // A table's browser (TVmxBrowser or derived): asked at every call on a cursor handle, where a
  // cast would cost more than the call's work.
  virtual bool IsTableBrowser() const { return false; }

  // ---- The thirty operations of every cursor ----
  virtual Integer RecordCount() = 0;
  virtual Integer RecNo() = 0;
  virtual Integer MarkByCode(const std::string& Code, SmallInt Mode, const TVmxProgress& Progress) = 0;
  virtual SmallInt GoToEnd(bool First) = 0;
  virtual SmallInt Step(bool Forward) = 0;
  virtual void SetRecNo(Integer ARecNo) = 0;
  virtual void Open();
  virtual SmallInt Close();
  virtual Integer Refresh() = 0;
  virtual bool CanModify() = 0;
  virtual int ColumnType(int Column) = 0;
  virtual Integer PhysicalRecNo() = 0;
  virtual SmallInt First() = 0;
  virtual SmallInt Last() = 0;
  virtual SmallInt MoveBy(Integer Count) = 0;
  virtual Integer GoToRecNo(Integer ARecNo) = 0;
  virtual Integer FindMarked(SmallInt Direction, bool FromEnd) = 0;
  virtual void GetRow(Byte* Buffer) = 0;
  virtual SmallInt GetColumnValue(const Byte* Buffer, int Column, bool& NotNull, int MaxLen, void* Dest,
                                  int Kind) = 0;
  virtual SmallInt GetFieldText(const std::string& Name, int MaxLen, std::string& Dest) = 0;
  virtual SmallInt ReadCurrent() = 0;
  // At most MaxLen characters of the memo (where the cursor reads a table's memo file, no more of
  // the file is read than they need).
  virtual SmallInt ReadMemo(int Column, std::string& Text, Integer MaxLen = 0x7FFFFFFF) = 0;
  // For a cursor whose memo texts come from a table's memo file: that file's generation, current
  // with every change made to the table so far, and the block the current row names for Column
  // (TVmxRelation::MemoGeneration); a text read from a block while the generation stays is the
  // block's text. -1 when the cursor cannot tell.
  virtual Int64 MemoGeneration(int Column, Integer& Block) {
    (void)Column;
    Block = 0;
    return -1;
  }
  virtual SmallInt ReadWideMemo(int Column, std::u16string& Text) = 0;
  virtual SmallInt ReadBlob(int Column, std::string& Data) = 0;
  virtual SmallInt SetAccessOrder(const std::string& Name, bool UseMarks) = 0;
  virtual void SyncToRelation(bool WithValues) = 0;
  virtual void SyncFromRelation() = 0;
  virtual void RecordMoved(TRelationHandle AHandle, Integer NewRecNo, Integer OldRecNo) = 0;
  virtual void Resync() = 0;
  virtual void TableCleared(TRelationHandle AHandle) = 0;

  // ---- Handles ----
  Word RegisterHandle();
  void UnregisterHandle();
  static TVmxCursor* CursorOfHandle(Integer Handle);
  static bool IsBrowserHandle(Integer Handle);
  // Not a browser handle: also True for a free or invalid handle (callers validate it first).
  static bool IsResultHandle(Integer Handle) { return !IsBrowserHandle(Handle); }
  static bool IsValidRelationHandle(TRelationHandle Handle);

  // ---- Columns ----
  // Defines the columns. Without ColumnTexts: every visible field of the tables in Slots, table by
  // table. Otherwise one column per line of ColumnTexts, compiled for the cursor's table with the
  // tables of Slots linked: a single field reference becomes a table column, an aggregate (Sum,
  // Max, ...) an aggregate column, anything else an expression column; computed columns are named
  // "Column<n>". Names (comma or line list) renames the columns in order; equal names get "_1",
  // "_2", ... 0, or -46 when a text does not compile or evaluate (error recorded).
  SmallInt DefineColumnsEx(const std::string& ColumnTexts, const std::string& Names, const std::vector<Byte>& Slots);
  int ColumnCount() const { return int(Columns.size()); }
  SmallInt ColumnByName(const std::string& Name) const;
  void GetColumnName(int Column, std::string& Name) const;
  // The column's descriptor; an empty one for a column out of range.
  TVmxFieldDesc ColumnDesc(int Column) const;
  // Offset and size (stored size + 1, 0 for a Relation column) of the column's value in a row
  // buffer; -10 for a column out of range.
  Integer ColumnOffset(int Column) const;
  Integer ColumnSize(int Column) const;
  // Bytes of a row buffer: offset plus size of the last column, 0 without columns.
  Integer RowSizeOfColumns() const;
  // A table column's table file name and field name; both empty for other columns.
  void GetColumnOrigin(int Column, std::string& TableName, std::string& FieldName) const;
  // "table.column" for a table column; empty for other columns.
  void GetQualifiedColumnName(int Column, std::string& Name) const;
  // The column's field description: a table column's from its table under the column's own name,
  // a computed column's from its descriptor with the enum value list as its value-list text. 0, or
  // -10 for a column out of range.
  virtual SmallInt GetColumnSpec(int Column, TFieldSpec& Spec) const;
  // The value number of Text in a table column's enum list (0 when unknown); -10 for a column out
  // of range or a computed column.
  SmallInt FindEnumValue(int Column, const std::string& Text) const;
  // For a Link column: the display text of the linked record (empty when the value is null or the
  // linked table is not open). Buffer is a row in column layout, nil for the current row. 0; -7
  // for a column that is not a Link column, -10 for a column out of range.
  SmallInt GetLinkText(const Byte* Buffer, int Column, int MaxLen, std::string& Dest);
  // Every column of the two rows (column layout) compares equal with the key-part comparison of
  // its table; True without columns.
  bool SameRow(const Byte* Row1, const Byte* Row2);

  // ---- Positions and lists ----
  Integer VisibleRecordCount();
  // Record order: RecNo; list order: the current record's 1-based place in the filter list; -1 in
  // index order.
  Integer Position();
  // Goes to the record at Position of the visible order (record or list order): Position, or -1.
  Integer RecNoAtPosition(Integer APosition);
  bool IsListOrOrdinalOrder() const { return OrderKind == 0 || OrderKind == 1; }
  bool IsEditingRecord(TRelationHandle AHandle, Integer ARecNo);
  SmallInt Next() { return MoveBy(1); }
  void CheckTablesForChanges();

  // Evaluates computed column Column (an expression, or an aggregate's current value) against the
  // current records of the session's tables into Buffer (column layout), in the column's type: a
  // number as a double, a text as its column's text form. 0, -10 for a table column or a column
  // out of range, or the interpreter's error number (the column then holds no value).
  SmallInt EvaluateColumnInto(int Column, Byte* Buffer);
  // Stores Value at computed column C's place in Buffer in the column's type; a number given to a
  // text column becomes its text.
  void StoreComputedValue(const TVmxColumn& C, const TVmxVariant& Value, Byte* Buffer) const;
  // The stored value of computed column Column in Buffer (column layout) as Kind (FieldDataToValue;
  // an Enum value asked as text gives its name from the column's value list). 0; -10 for a table
  // column or a column out of range, -203 when the value has no form of Kind.
  SmallInt ComputedColumnValue(const Byte* Buffer, int Column, bool& NotNull, int MaxLen, void* Dest, int Kind) const;

  // ---- Chunked reading of memo and blob values (one transfer per cursor) ----
  // The value's length; -10 unknown column, -55 a transfer is open, or the read's error.
  Integer BeginBlobRead(const std::string& Name);
  Integer BeginMemoRead(const std::string& Name);
  // Up to Count bytes from the transfer position; 0 at the end. -56 without a transfer.
  Integer ReadTransferChunk(void* Buffer, Integer Count);
  SmallInt EndTransferRead();

  // ---- Batch append ----
  // Appends this cursor's rows into the session's current table. Map gives, per target column, the
  // source column (0 = not filled). Mode 1 copies values; other modes append nothing. The number of
  // rows appended, -25 when an append failed, or another negative error.
  Integer AppendFrom(const std::vector<SmallInt>& Map, const TVmxProgress& Progress, bool InTransaction, Word Mode);

  // ---- Conditions over the column names ----
  // The columns' names become aliases of their code in the session's variables while a condition
  // over the cursor is compiled: a table column stands for its field, an expression column for its
  // code (as it stands, without brackets: the interpreter's conditions read a leading bracket as
  // a group of conditions). Aggregate columns get none.
  void DefineColumnAliases();
  void ClearColumnAliases();
  // Compiles Text for the cursor's table, its columns' names standing for their values, and checks
  // that the code yields a truth value for any record (also over an empty table). 0, or -44 with
  // the compile or check error recorded.
  SmallInt CompileCondition(std::string& Code, const std::u16string& Text);
  // The interpreter's text comparison flags for a scan mode: 1 (case-sensitive) unless bit $10
  // is set, plus 2 (a trailing "*" matches any rest) when bit $20 is set.
  static Byte CompareFlags(Word Mode);
  // Compiles Condition over the cursor's columns and marks the matching records (MarkByCode with
  // Mode): the number marked, -44 when the condition does not compile, or another error.
  virtual Integer MarkWhere(const std::u16string& Condition, SmallInt Mode, const TVmxProgress& Progress);

  // ---- Data ----
  TVmxSession* Session;
  Byte Slot;
  TRelationHandle Handle;
  Word RowSize = 0;
  Word FieldCount = 0;
  std::vector<Byte> Row;
  std::vector<Byte> SavedRow;
  Byte OrderKind = 0;  // 0 record number, 1 filter list, 2 index
  Byte OrderIndex = 0;
  TVmxTableSet ReadTables = 0;
  TVmxTableSet WatchTables = 0;
  TVmxKeyBuffer CurrentKey;
  std::unique_ptr<TVmxKeyBuffer> RangeLow;
  std::unique_ptr<TVmxKeyBuffer> RangeHigh;
  TVmxMarkList FilterList;
  TVmxMarkList MarkList;
  TVmxMarkList SavedList;
  bool Changed = false;
  bool ResyncPending = false;
  bool IsDetail = false;
  Word EditCount = 0;
  Word InsertCount = 0;
  Byte MasterCursor = 0;
  Byte LinkCursor = 0;
  std::string MarkCondition;
  Word MarkMode = 0;
  Byte SavedOrder = 0;
  bool MarksAsFilter = false;
  bool RecordLocked = false;
  Word CursorHandle = 0;
  std::vector<TVmxColumn> Columns;
  // Steps whenever Columns is defined anew.
  Cardinal ColumnsGeneration = 0;
  SmallInt TransferColumn = 0;
  bool TransferWriting = false;
  std::string TransferData;
  Integer TransferPos = 0;

 private:
  Integer BeginRead(const std::string& Name, bool Memo);
  const TVmxColumn* ColumnAt(int Column) const;
  static TVmxColumn TableColumn(TVmxRelation& R, Byte ASlot, int FieldNo, Integer Offset);
  SmallInt DefineColumnTexts(const std::string& ColumnTexts, const std::vector<Byte>& Slots);
  SmallInt DefineAggregate(const TVmxDefVariable& Aggregate, const std::string& Text, TVmxColumn& C);
  // The open table of a table column; nil for computed columns.
  TVmxRelation* TableOf(const TVmxColumn& C) const;
};

// Notifications from the table layer (installed into its hooks when the unit starts).
void NotifyTableChanged(Word SessionNo, Word Slot, Word ExceptCursor);
void BroadcastRecordMoved(TRelationHandle Handle, Integer NewRecNo, Integer OldRecNo, Word ExceptCursor = 0);
void BroadcastTableCleared(TRelationHandle Handle);
void RefreshAllCursors();
// Index-deletion guard: Allowed := False, with error 116 and the index file's name recorded, when a
// cursor of the session reads the table in Slot in the order of Index.
void CheckIndexInUse(Word SessionNo, Word Slot, Integer Index, bool& Allowed);
// Index Index of the table in Slot was deleted: cursors in the order of a later index of that table
// follow its new number.
void IndexDeleted(Word SessionNo, Word Slot, Integer Index);
// Makes sure the hooks of the table layer lead to the cursors (idempotent).
void InstallCursorHooks();
