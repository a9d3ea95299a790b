// What ties the engine back to the data-set components: the component error EVexmarDBError and the
// operation that builds every component error text from a flat result code and the session's last
// engine error; the process-wide list of database components; the three callbacks through which the
// engine calls the components (password, record moved, progress); and the small file-name helpers
// the components use for table, index and outside-file names.
//
// Error texts. RaiseDatabaseError fetches (and so clears) the session's last engine error and
// raises EVexmarDBError with one of
//   "<action>: <code text>. <engine message>."   the engine recorded an error;
//   "<action>: <engine message>."                the code is -100 and the engine recorded one;
//   "<action>: <code text>."                     the engine recorded nothing;
// and EDatabaseError "Invalid session handle" when the session handle is not valid.
//
// Seam to the components. The database, data-set and table components are built on this unit; what
// the callbacks need of them is the two small interfaces below. A database component enters the
// global list (DatabaseList) in its constructor and leaves it in its destructor; the list holds it
// as a TObject and finds its TVmxDatabaseEntry side by a cross cast, so a component that does not
// implement the interface is simply skipped by the callbacks.
//
// Threads. The global list is the only structure here shared across threads: every walk over it
// runs under its lock, which is released also when an exception passes. The table that receives
// progress reports is kept per thread.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/storage/qzSynchronizedObjectList.h"
#include "engine/storage/VmxRelationList.h"
#include "framework/db/Connection.h"
#include "framework/db/DB.h"
#include "framework/db/DataSet.h"
#include "framework/rtl/Streams.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/Types.h"

// ---- Component error -------------------------------------------------------------------------------

class EVexmarDBError : public EDatabaseError {
  FW_CLASS(EVexmarDBError, EDatabaseError)
 public:
  // The message is Format(Fmt, Args).
  EVexmarDBError(SmallInt AErrorCode, SmallInt AEngineErrorNo, std::string_view Fmt,
                 std::initializer_list<FormatArg> Args);
  // The flat interface's result code of the failed call.
  SmallInt ErrorCode;
  // The session's engine error at that moment, negated as the engine keeps it (-105 for engine
  // error 105); 0 when there was none.
  SmallInt EngineErrorNo;
  // The condition at the table's folder under the failure, as the engine number that reports it
  // on its own: 162 the disk is full, 163 no rights to write the folder or its disk write-protected,
  // 15 the folder cannot be reached, 164 its network share is lost; 0 for any other failure. It is
  // the engine error itself for those four, and what refused the lock file under an "Error in login" (106).
  SmallInt FolderCondition = 0;
};

// The engine error of a file of a table that is not there ("File not found or access denied"):
// EngineErrorNo is its negation (a folder that cannot be reached: errFolderUnreachable).
constexpr SmallInt FileNotFoundEngineError = 37;

// Builds the component error for Code in Session (see above) and raises it. Never returns.
[[noreturn]] void RaiseDatabaseError(SmallInt Session, const std::string& Action, SmallInt Code);
// The same with the session's engine error already taken: ErrorNo (negated), its text Detail and
// the condition at the folder under it (EVexmarDBError::FolderCondition).
[[noreturn]] void RaiseEngineError(const std::string& Action, SmallInt Code, SmallInt ErrorNo, const char* Detail,
                                   SmallInt FolderCondition);
// The action is Format(Fmt, Args).
[[noreturn]] void RaiseDatabaseErrorFmt(SmallInt Session, std::string_view Fmt,
                                        std::initializer_list<FormatArg> Args, SmallInt Code);

// ---- Component events the callbacks raise ------------------------------------------------------------

// A table password is asked for: the handler sets Password and Key and sets Retry to try again.
using TVmxPasswordEvent = std::function<void(TObject* Sender, const std::string& TableName,
                                             std::string& Password, Integer& Key, bool& Retry)>;
// A long operation reports its progress; the handler sets Stop to end it.
using TVmxProgressEvent = std::function<void(TObject* Sender, Byte PercentDone, bool& Stop)>;

// ---- Seam to the components ---------------------------------------------------------------------------

// What the callbacks need of a data-set component.
class TVmxDataSetEntry {
 public:
  virtual ~TVmxDataSetEntry() = default;
  // The component itself, the Sender of its events.
  virtual TObject* Component() = 0;
  // Its open cursor handle, 0 when closed.
  virtual SmallInt CursorHandle() = 0;
  virtual const TVmxProgressEvent& ProgressEvent() = 0;
  // Its record buffers: how many, the record number each one's record information holds, marking
  // one as holding a deleted record, and giving one another record number.
  virtual Integer RecordBufferCount() = 0;
  virtual Integer BufferRecordNumber(Integer Index) = 0;
  virtual void MarkBufferDeleted(Integer Index) = 0;
  virtual void SetBufferRecordNumber(Integer Index, Integer RecNo) = 0;
};

// What the callbacks and the name lookup need of a database component.
class TVmxDatabaseEntry {
 public:
  virtual ~TVmxDatabaseEntry() = default;
  // Its engine session number, 0 when not connected.
  virtual SmallInt EngineSession() = 0;
  virtual std::string DatabaseName() = 0;
  virtual const TVmxPasswordEvent& PasswordEvent() = 0;
  // Its data sets.
  virtual Integer DataSetCount() = 0;
  virtual TVmxDataSetEntry* DataSetAt(Integer Index) = 0;
};

// The process-wide list of database components; it does not own them.
TqzSynchronizedObjectList& DatabaseList();

// The position in DatabaseList of the first database component other than Except whose DatabaseName
// equals Name, ignoring case; -1 when there is none.
Integer FindDatabaseIndex(const std::string& Name, const TObject* Except);

// ---- Callbacks given to the engine ----------------------------------------------------------------------

// Size of the password buffer of the password callback: 40 characters and the terminating zero.
constexpr Integer PasswordBufferSize = 41;

// The engine asks for the password of table FileName in Session. The first database component of
// that session with a password handler is asked (Sender nil, Password empty, Retry False on entry):
// Retry gives 0 with the password, in upper case and cut to 40 characters, in Password (a buffer of
// PasswordBufferSize) and Key as the handler left it; otherwise, and when no component of the
// session has a handler, 1.
SmallInt VmxPasswordCallback(SmallInt Session, const char* FileName, char* Password, Integer& Key);

// The engine deleted record RecNo of the table behind Cursor and, when MovedRecNo >= 0, moved record
// MovedRecNo into its place. For every data set on that cursor of a database component of Session,
// buffers holding RecNo are marked deleted and buffers holding MovedRecNo get RecNo.
void VmxRecordMovedCallback(SmallInt Session, SmallInt Cursor, Integer RecNo, Integer MovedRecNo);

// The table that receives progress reports on this thread; nil except during an engine call that
// may report progress. Set it with TProgressTableScope.
extern thread_local TVmxDataSetEntry* CurrentProgressTable;

// Sets CurrentProgressTable for the length of a scope and restores the previous one.
class TProgressTableScope {
 public:
  explicit TProgressTableScope(TVmxDataSetEntry* Table) : FPrevious(CurrentProgressTable) {
    CurrentProgressTable = Table;
  }
  ~TProgressTableScope() { CurrentProgressTable = FPrevious; }
  TProgressTableScope(const TProgressTableScope&) = delete;
  TProgressTableScope& operator=(const TProgressTableScope&) = delete;

 private:
  TVmxDataSetEntry* FPrevious;
};

// Done of Total is reported to the current table's progress handler as a percentage (100 when
// Total is 0 or less): 1 when the handler set Stop, else 0; 0 without a table or handler.
SmallInt VmxProgressCallback(Integer Done, Integer Total);

// ---- File names ------------------------------------------------------------------------------------------

// The parts of Text between the separators (an empty text gives one empty part).
std::vector<std::string> SplitString(const std::string& Text, char Separator);

// FileName unchanged when it is empty or its extension is ".IND", ".ID", ".INR" or ".IN1" to
// ".IN9" (any case); a name ending in a bare "." gets "ind"; any other name gets ".ind".
std::string AddIndexExtension(const std::string& FileName);

// Name when it is qualified (an absolute path); else Folder, one path delimiter and Name when
// Folder is not empty; else Name. ".dat" is added when the file part has no extension.
std::string TableFileName(const std::string& Folder, const std::string& Name);

// Path resolved against the folder Base ("\" and "/" both separate; the result uses "/"): an
// absolute Path as it is; otherwise one leading "./" is dropped, each leading "../" takes Base up one
// folder, and the rest follows Base after exactly one delimiter.
std::string ResolveRelativePath(const std::string& Base, const std::string& Path);

// =========================================================================================================
// The components: TVmxDatabase, TVmxDataSet with its field definitions, field classes and blob stream,
// and TVmxTable. They reach the engine only through the flat interface (VmxEng.h).
// =========================================================================================================

class TVmxDataSet;
class TVmxTable;

// ---- Column types --------------------------------------------------------------------------------------

enum TVmxDataType {
  dtUnknown, dtString, dtInteger, dtSmallInt, dtFloat, dtByte, dtBoolean, dtDate, dtMemo, dtEnum,
  dtAutoInc, dtLink, dtBlob, dtTime, dtRelation, dtDateTime, dtWideString, dtWideMemo, dtLargeInt,
  dtGuid
};

// The framework type a column type is shown as (dtLink, dtEnum and dtRelation as ftString ...).
TFieldType VmxDataTypeToFieldType(TVmxDataType Type);
// The column type a framework type stands for; dtUnknown for the types the engine has no column of.
TVmxDataType FieldTypeToVmxDataType(TFieldType Type);
// The column type of an engine column type code (1 String ... 21 Guid; an unknown code is a Date).
TVmxDataType EngineTypeToVmxDataType(Integer EngineType);

enum TVmxFlushMode { tfmDefault, tfmSecure, tfmFast };
enum TVmxDatabaseType { dbtDirectory, dbtSingleFile };
enum TVmxFilterType { tftCondition, tftKeywords };

// ---- Database component --------------------------------------------------------------------------------

// A database location (a folder or one compound file) with the engine session that serves it while
// connected. Every database component of the process is in DatabaseList; data sets find theirs by
// DatabaseName ignoring case (a name that matches none falls back to the first entry, the unit's
// default database on the current folder).
class TVmxDatabase : public TCustomConnection, public TVmxDatabaseEntry {
  FW_CLASS(TVmxDatabase, TCustomConnection)
 public:
  explicit TVmxDatabase(TComponent* AOwner);
  ~TVmxDatabase() override;

  // The unit's default database: no name, the current folder, first in DatabaseList.
  static TVmxDatabase* Default();

  SmallInt Session() const { return FSession; }
  Integer ConnectionNo() const { return FConnectionNo; }
  bool Temporary = false;

  const std::string& GetDatabaseName() const { return FDatabaseName; }
  // EDatabaseError "Cannot change the database name when connected"; a name another database
  // component has (ignoring case) raises "VexmarDB database with that name already exists." after
  // it is stored.
  void SetDatabaseName(const std::string& Value);
  bool AutoDatabaseName() const { return FAutoDatabaseName; }
  void SetAutoDatabaseName(bool Value);
  const std::string& Location() const { return FLocation; }
  // A relative location is made absolute here, once, against the current folder: the engine
  // resolves table names against the location, so a relative one kept as given would be applied
  // twice ("demo/demo/Abrelo.dat"), and a later change of the current folder would move it.
  void SetLocation(const std::string& Value);
  // Value as SetLocation keeps it.
  static std::string AbsoluteLocation(const std::string& Value);
  const std::string& PrivateDir() const { return FPrivateDir; }
  void SetPrivateDir(const std::string& Value) { FPrivateDir = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  // Closes a connected database even when the value does not change.
  void SetReadOnly(bool Value);
  TVmxDatabaseType DatabaseType() const { return FDatabaseType; }
  void SetDatabaseType(TVmxDatabaseType Value);
  TVmxFlushMode FlushMode() const { return FFlushMode; }
  void SetFlushMode(TVmxFlushMode Value) { FFlushMode = Value; }
  Integer IndexPageSize() const { return FIndexPageSize; }
  void SetIndexPageSize(Integer Value);
  Integer BlobBlockSize() const { return FBlobBlockSize; }
  void SetBlobBlockSize(Integer Value);
  TVmxPasswordEvent OnPassword;

  // The folder of the tables: "\" for a single-file database, else Location.
  std::string Directory() const;
  // The rights a table component opens its table with.
  Word TableRights(bool AExclusive, bool AReadOnly, TVmxFlushMode AFlushMode) const;
  // Opens a table (and the tables its link and relation fields name) in the session: the relation
  // handle, or a negative flat code.
  Integer OpenTable(const std::string& FileName, const std::string& Password, Word Rights, Integer Key);
  // Closes every table of the session that no cursor or statement uses (n:m ".rel" tables stay).
  void CloseUnusedTables();

  void SetName(const std::string& NewName) override;
  void UnRegisterClient(TObject* Client) override;

  // TVmxDatabaseEntry
  SmallInt EngineSession() override { return FSession; }
  std::string DatabaseName() override { return FDatabaseName; }
  const TVmxPasswordEvent& PasswordEvent() override { return OnPassword; }
  Integer DataSetCount() override;
  TVmxDataSetEntry* DataSetAt(Integer Index) override;

 protected:
  void Loaded() override;
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return FSession > 0; }
  // Opens Location in the session with the engine's open-mode bits (VmxOpenDatabase). The engine
  // of this build answers "Database not found" only for a location that is not there, never for
  // one it can open read-only and exclusive alone (a compound file the user may only read); a
  // descendant can stand in for it to show how the component then retries.
  virtual SmallInt OpenEngineDatabase(Word Mode);

 private:
  void HandNameToDataSets();

  SmallInt FSession = 0;
  std::string FConnectionName;
  Integer FConnectionNo = 0;
  std::string FPrivateDir;
  std::string FDatabaseName;
  Integer FAutoNameCounter = 0;
  std::string FLocation;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FSessionOption = false;
  TVmxFlushMode FFlushMode = tfmDefault;
  TVmxDatabaseType FDatabaseType = dbtDirectory;
  bool FAutoDatabaseName = false;
  Integer FBlobBlockSize = 512;
  Integer FIndexPageSize = 4096;
};

// ---- Field definitions -----------------------------------------------------------------------------------

class TVmxFieldDefs;

// A column as the engine describes it: mirrors one framework TFieldDef (Name, Size, Precision and
// Required are that def's) and adds the engine data type, the column's key or value-list text and
// the expression.
class TVmxFieldDef : public TCollectionItem {
  FW_CLASS(TVmxFieldDef, TCollectionItem)
 public:
  explicit TVmxFieldDef(TCollection* Collection) : TVmxFieldDef(Collection, -1) {}
  // DefID below 0 adds a new framework def; else the item mirrors the def with that ID.
  TVmxFieldDef(TCollection* Collection, Integer DefID);
  ~TVmxFieldDef() override;

  SmallInt FieldNo = 0;
  std::string Expression;
  std::string Specification;
  Integer DefID() const { return FDefID; }

  // The mirrored def; EDatabaseError "FieldDef does not exist." when it is gone.
  TFieldDef* FieldDef() const;
  // Follows a framework type changed on the mirrored def.
  TVmxDataType DataTypeVmx();
  void SetDataTypeVmx(TVmxDataType Value);
  std::string Name() const { return FieldDef()->Name(); }
  void SetName(const std::string& Value) { FieldDef()->SetName(Value); }
  Integer Size() const { return FieldDef()->Size(); }
  void SetSize(Integer Value) { FieldDef()->SetSize(Value); }
  Integer Precision() const { return FieldDef()->Precision(); }
  void SetPrecision(Integer Value) { FieldDef()->SetPrecision(Value); }
  bool Required() const { return FieldDef()->Required(); }
  void SetRequired(bool Value) { FieldDef()->SetRequired(Value); }

  void Assign(TPersistent* Source) override;
  void SetIndex(Integer Value) override;
  void SetDisplayName(const std::string& Value) override;

 protected:
  std::string GetDisplayName() const override;

 private:
  TFieldDefs* FrameworkDefs() const;
  TFieldDef* FindDef() const;
  TVmxDataType FDataTypeVmx = dtUnknown;
  Integer FDefID = -1;
};

// The data set's engine column descriptions, kept in step with its framework FieldDefs: item i
// mirrors FieldDefs[i].
class TVmxFieldDefs : public TOwnedCollection {
  FW_CLASS(TVmxFieldDefs, TOwnedCollection)
 public:
  explicit TVmxFieldDefs(TVmxDataSet* Owner);
  TVmxDataSet* DataSet() const { return FDataSet; }
  Integer Count() const;
  // The item mirroring FieldDefs[Index]; made when there is none yet.
  TVmxFieldDef* Items(Integer Index);
  TVmxFieldDef* Add(const std::string& Name, TVmxDataType DataType, bool Required, Integer Size);
  // Item of the column with that name (ignoring case), nil when none.
  TVmxFieldDef* Find(const std::string& Name);
  void Assign(TPersistent* Source) override;

 private:
  TVmxDataSet* FDataSet;
};

// ---- Field classes ------------------------------------------------------------------------------------------

// A string column; for a link column AsInteger is the linked record's id.
class TVmxStringField : public TStringField {
  FW_CLASS(TVmxStringField, TStringField)
 public:
  using TStringField::TStringField;

 protected:
  Integer GetAsInteger() const override;
  void SetAsIntegerImpl(Integer Value) override;
};

class TVmxLargeIntField : public TLargeintField {
  FW_CLASS(TVmxLargeIntField, TLargeintField)
 public:
  using TLargeintField::TLargeintField;

 protected:
  void SetVarValue(const Variant& Value) override;
};

// A blob column; for a wide memo column the value is wide text.
class TVmxBlobField : public TBlobField {
  FW_CLASS(TVmxBlobField, TBlobField)
 public:
  using TBlobField::TBlobField;
  std::u16string AsWideString() const;
  void SetAsWideString(const std::u16string& Value);

 protected:
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;

 private:
  bool IsWideMemo() const;
};

// The application's exception handler, for exceptions that cannot travel further (a field-change
// event raised while a blob stream closes). The program installs it; without one such an exception
// ends with the stream.
extern std::function<void(const std::exception&)> ApplicationExceptionHandler;

// ---- Blob stream ----------------------------------------------------------------------------------------------

// Reads and writes a blob or memo value in a record buffer's blob cache. Opening for writing starts
// the value empty; the value written goes to the engine at the next post.
class TVmxBlobStream : public TStream {
  FW_CLASS(TVmxBlobStream, TStream)
 public:
  TVmxBlobStream(TField* Field, TBlobStreamMode Mode);
  ~TVmxBlobStream() override;
  Integer Read(void* Buffer, Integer Count) override;
  Integer Write(const void* Buffer, Integer Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  Int64 Size() override;

 private:
  std::string* Value() const;
  TVmxDataSet* FDataSet = nullptr;
  TField* FField = nullptr;
  char* FBuffer = nullptr;
  Integer FPosition = 0;
  bool FOpened = false;
  bool FModified = false;
};

// ---- Data-set component ---------------------------------------------------------------------------------------

// One n:m relation list entry of a record.
struct TRelationEntry {
  Integer OldId = -1;
  Integer NewId = 0;
  std::string Text;
};

using TResolveLinkEvent = std::function<void(TObject* Sender, Integer FieldNo, const std::string& LinkInfo,
                                             Integer& RecordId, bool& Cancel)>;

// The framework's data set over an engine cursor handle: the common base of the table and query
// components.
//
// Record buffer: the engine row (RecordSize bytes), the calculated fields (CalcFieldsSize bytes),
// then the record information with the blob cache. A bookmark is the 4-byte record number.
// Crack tells where the engine cursor stands: 0 on a record, 1 before the first, 2 after the last.
class TVmxDataSet : public TDataSet, public TVmxDataSetEntry {
  FW_CLASS(TVmxDataSet, TDataSet)
 public:
  explicit TVmxDataSet(TComponent* AOwner);
  ~TVmxDataSet() override;

  const std::string& DatabaseName() const { return FDatabaseName; }
  // Closes an active data set, forgets the database and reopens.
  void SetDatabaseName(const std::string& Value);
  // The database component (found and connected on first use).
  TVmxDatabase* GetDatabase();
  // The folder table names are relative to.
  std::string Directory();
  SmallInt Cursor() const { return FCursor; }
  Byte Crack() const { return FCrack; }
  // "4.3.6/" and the engine version.
  std::string Version() const;
  TVmxFieldDefs* FieldDefsVmx() const { return FFieldDefsVmx.get(); }
  void SetFieldDefsVmx(TVmxFieldDefs* Value) { FFieldDefsVmx->Assign(Value); }
  const std::u16string& WordFilter() const { return FWordFilter; }
  void SetWordFilterText(const std::u16string& Value) { SetWordFilter(Value); }
  // The active record was inserted while another connection held the table: it waits in the
  // cursor's queue and is written at the next insert post or when the cursor closes.
  bool RecordPending();
  // Another connection deleted the active record (seen at a lock that followed its changes): the
  // data set still shows the row until it moves or is refreshed, and refuses to edit it.
  bool RecordDeletedElsewhere();

  TResolveLinkEvent OnResolveLink;
  TVmxProgressEvent OnProgress;
  // The most characters a memo value reads as (0: no limit). A longer memo in the table reads as its
  // beginning followed by MemoCutMark, MemoLimit characters in all, and no more of the memo file is
  // read than that takes: a memo another program made huge costs no more than one at the limit, at
  // every read, and one at the limit is kept with the others between reads.
  Integer MemoLimit = 0;
  std::string MemoCutMark;

  // Raises the component error for a negative code.
  void RaiseIfError(Integer Code, const std::string& Action);
  // After a failed read the caller does not check: raises it when a file of the table is gone,
  // its folder cannot be reached or its share is lost.
  void RaiseIfFileGone(SmallInt Code);

  // TDataSet
  bool BookmarkValid(const TBookmark& Value) override;
  Integer CompareBookmarks(const TBookmark& B1, const TBookmark& B2) override;
  bool IsSequenced() override;
  bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
  // What LocateLargest found.
  enum class TLargestFound { Row, NoRow, NotAnswered };
  // Moves to the row holding the largest value of OrderField (a whole number, date or date-time
  // field) among the rows whose text field KeyField equals Value, compared as an SQL condition
  // compares texts (case ignored): what "SELECT max(OrderField) ... WHERE KeyField = Value" answers,
  // read at once from an index that orders OrderField within KeyField (or walking the key's range
  // of an index on KeyField). Row: the data set stands on it. NoRow: no row has the value; the data
  // set stays. NotAnswered: no such index, or the data set shows only some of the table's rows (a
  // filter, a range, a master's rows); the caller finds the row another way.
  TLargestFound LocateLargest(const std::string& KeyField, const std::string& Value, const std::string& OrderField);
  Variant Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) override;
  void Post() override;
  void Cancel() override;
  TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  bool GetBlobFieldValue(TField* Field, std::string& Value) override;
  bool GetCurrentRecord(char* Buffer) override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  bool GetStringFieldText(TField* Field, std::string_view& Text, bool& HasValue) override;
  bool GetFieldData(TField* Field, void* Buffer) override;
  bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) override;
  void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) override;
  TFieldClass GetFieldClass(TFieldType FieldType) override;

  // TVmxDataSetEntry
  TObject* Component() override { return this; }
  SmallInt CursorHandle() override { return FCursor; }
  const TVmxProgressEvent& ProgressEvent() override { return OnProgress; }
  Integer RecordBufferCount() override;
  Integer BufferRecordNumber(Integer Index) override;
  void MarkBufferDeleted(Integer Index) override;
  void SetBufferRecordNumber(Integer Index, Integer RecNo) override;

  // The record buffer a field reads and writes in the current state (nil when none).
  char* FieldRecordBuffer();
  // The blob cache entry of a blob field in a record buffer.
  struct TBlobCacheItem {
    std::string Value;
    bool Modified = false;
    // The value was read from the engine or written: an empty value is then the value, not "not
    // read yet".
    bool Loaded = false;
  };
  TBlobCacheItem* BlobCache(char* Buffer, TField* Field);
  // Reads the blob value of Field for the record in Buffer from the engine into Value (whose
  // memory is reused).
  void ReadBlobValue(char* Buffer, TField* Field, std::string& Value);
  // The data-type of a field's column (dtUnknown for calculated fields).
  TVmxDataType FieldDataType(TField* Field);

 protected:
  friend class TVmxBlobStream;
  friend class TVmxFieldDefs;
  friend class TVmxFieldDef;

  // Opens Cursor: the table and query components.
  virtual void OpenEngineCursor() {}
  virtual void ApplyFilter(const std::u16string& Condition, const std::u16string& Keywords,
                           TFilterOptions Options);
  virtual void SetWideFilter(const std::u16string& Value);
  virtual void SetWordFilter(const std::u16string& Value);
  virtual void GetAccessOrderName(std::string& Name);

  // TDataSet hooks
  char* AllocRecordBuffer() override;
  void FreeRecordBuffer(char*& Buffer) override;
  TGetResult GetRecord(char* Buffer, TGetMode GetMode, bool DoCheck) override;
  Integer GetRecordSize() override { return FRecordSize; }
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FCursor > 0; }
  void InternalInitFieldDefs() override;
  void InternalHandleException() override {}
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const void* Bookmark) override;
  void InternalSetToRecord(char* Buffer) override;
  void InternalInitRecord(char* Buffer) override;
  void InternalAddRecord(char* Buffer, bool Append) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalCancel() override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalRefresh() override;
  void GetBookmarkData(char* Buffer, void* Data) override;
  void SetBookmarkData(char* Buffer, const void* Data) override;
  TBookmarkFlag GetBookmarkFlag(char* Buffer) override;
  void SetBookmarkFlag(char* Buffer, TBookmarkFlag Value) override;
  Integer GetRecordCount() override;
  Integer GetRecNo() const override;
  void SetRecNoImpl(Integer Value) override;
  bool GetCanModify() const override { return FCanModifyFlag; }
  bool FindRecord(bool Restart, bool GoForward) override;
  void SetFilteredImpl(bool Value) override;
  void SetFilterText(const std::string& Value) override;
  void SetFilterOptionsImpl(TFilterOptions Value) override;
  void SetOnFilterRecordImpl(TFilterRecordEvent Value) override;
  void InitRecord(char* Buffer) override;
  void ClearCalcFields(char* Buffer) override;
  void OpenCursor(bool InfoQuery) override;
  void DoBeforeScroll() override;

  // Finds, for the fields bound at open, what every read of them needs: each one's column type and,
  // for a text column the engine lays out plainly in the row, where its text lies. Called when the
  // cursor is opened or opened anew.
  void TakeFieldLayout();

  // Record filters a descendant keeps besides Filter and OnFilterRecord: whether any is active,
  // and whether all of them accept the record in Buffer (the data set is then in filter state on
  // that buffer, so its fields read the candidate).
  virtual bool HasLayerFilters() { return false; }
  virtual bool LayerFiltersAccept(char* Buffer) {
    (void)Buffer;
    return true;
  }

  void ApplyFilterIfNeeded();
  // Switches the engine's filter on; a failure to make its list is raised, the filter left off.
  void SwitchFilterOn();
  // The filter's condition or keywords are about to become Condition and Keywords: an open data set
  // posts its edits first, then applies a filter that is on with the new texts or marks one that is
  // off as not applied.
  void ChangeFilterTexts(const std::u16string& Condition, const std::u16string& Keywords);
  // Moves through the records (the filter list, or plain moves) until OnFilterRecord accepts one.
  Integer MoveFiltered(Integer Count, bool Restart, bool UseFilterList);
  // Builds and runs the engine search for a locate; true when a record was found.
  bool LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options, bool Move);
  // The 4-byte bookmark of a record number.
  static TBookmark MakeBookmark(Integer RecNo);

  SmallInt FCursor = 0;
  bool FCanModifyFlag = false;
  // A post the engine refused after it had ended the cursor's edit (the write itself failed): the
  // data set still edits, with the values typed, so the next post takes the record's lock again
  // and a cancel has nothing to undo in the engine.
  bool FEngineEditLost = false;
  Byte FCrack = 1;
  Integer FRecordSize = 0;
  bool FFilterApplied = false;
  // Set while an open reads no row (TVmxTable::OpenUnpositioned): the data set then stands before
  // its first row and shows none.
  bool FOpenUnread = false;

 private:
  struct TRecInfo;
  TRecInfo* RecInfo(char* Buffer) const;
  void ReadRecordInto(char* Buffer);
  Integer GetCurrentEngineRecNo();
  // Asks the record filters about the record in Buffer, with the data set in filter state on it:
  // OnFilterRecord when OwnFilter, then the filters a descendant layers on top.
  bool FilterAccepts(char* Buffer, bool OwnFilter);
  void WriteBlobs();
  void CheckConstraints();
  // Back from the set-key state to browsing (after Post or Cancel), telling the data links.
  void LeaveSetKeyState();
  void ClearRelationLists() { FRelationLists.clear(); }
  void ReadRelationList(char* Row, TField* Field, std::vector<TRelationEntry>& List);
  void WriteLinkValue(TField* Field, char* Row, const std::string& Text);
  void WriteRelationValue(TField* Field, char* Row, const std::string& Text);
  // A cursor on the table a link or relation field names; raises when that table is not open.
  SmallInt OpenLinkedTableCursor(TField* Field, std::string& Spec);
  void WriteRelationLists(char* Row);

  TVmxDatabase* FDatabase = nullptr;
  std::string FDatabaseName;
  std::unique_ptr<TVmxFieldDefs> FFieldDefsVmx;
  // The engine's description of the columns the field definitions were last made from (the bytes
  // of its column specs), and the definitions as they were made: while the engine describes the
  // columns the same way and the definitions are as made, an open keeps them instead of making
  // them again.
  struct TDefAsMade {
    Integer ID = 0;
    std::string Name;
    TFieldType Type = ftUnknown;
    Integer Size = 0;
    Integer Precision = 0;
    TFieldAttributes Attributes;
    bool InternalCalc = false;
    Integer FieldNo = 0;
    Integer ItemDefID = 0;
    SmallInt ItemFieldNo = 0;
    std::string Expression;
    std::string Specification;
    TVmxDataType VmxType = dtUnknown;
  };
  std::string FDescribedColumns;
  std::vector<TDefAsMade> FDefsAsMade;
  bool DefsAsMade();
  void NoteDefsAsMade();
  std::u16string FWideFilter;
  std::u16string FWordFilter;
  char* FFilterBuffer = nullptr;
  Integer FInfoOffset = 0;
  Integer FBufferSize = 0;
  // Record number of a posted insert the engine keeps in its queue (0: none).
  Integer FPendingRecNo = 0;
  std::vector<char> FPendingRow;
  std::vector<std::pair<Integer, std::vector<TRelationEntry>>> FRelationLists;
  // The column type of each field number, found once when the fields are bound at open (every
  // field read and write asks for it); empty while closed.
  std::vector<TVmxDataType> FFieldTypes;
  // Where the value of each field number lies in a record buffer's row, found with the types: the
  // text of a text field (Offset -1: read it through the engine's column read; TextCut: the most
  // characters the field takes from it, the column's and the field's size), the stored number of a
  // date, memo or blob field (NumberOffset -1: likewise; Marker: its null marker, -1 none). Field:
  // the field of this data set the place was found for (the fields stay while the data set is
  // open: a field made or freed closes it first).
  struct TColumnPlace {
    TField* Field = nullptr;
    Integer Offset = -1;
    Integer MaxChars = 0;
    Integer TextCut = 0;
    Integer NumberOffset = -1;
    Integer Marker = -1;
  };
  std::vector<TColumnPlace> FColumnPlaces;
  // The texts of memo blocks read, for each memo field number, each with the memo file's
  // generation it was read at (VmxMemoGeneration): while the generation stays there, the text is
  // the block's, and a re-read of a table finding its memo file unchanged takes every note from
  // here. A text read at an earlier generation is never handed out; one read at the generation
  // before keeps its place for the block's text read again after a change; older ones go at a
  // change once they are as many as those read at the generation that ends (a board reading the
  // same notes at every change then never walks the texts to look for them). Dropped at close; no
  // more texts are kept once a field's pass kMemoTextsBytes.
  // The texts lie end to end in one buffer and the blocks in one table: in a process that has
  // made thousands of changes, separately allocated strings and map nodes lie scattered over
  // megabytes of heap, and a re-read taking every note from them met a cold line at each.
  class TMemoTexts {
   public:
    // Starts Generation: the texts kept go at the rule above when the generation moves.
    void Begin(Int64 Generation);
    // The text of Block read at Generation, copied into Text; false when none is kept.
    bool Find(Integer Block, Int64 Generation, std::string& Text) const;
    // Keeps Text as Block's at the current generation (while the field's texts stay in bounds).
    void Keep(Integer Block, std::string_view Text);

   private:
    struct TSlot {
      Integer Block = 0;  // 0: a free slot (a note's block number is never 0)
      std::uint32_t Offset = 0;
      std::uint32_t Length = 0;
      std::uint32_t Room = 0;  // the bytes at Offset this block's texts may take
      Int64 Generation = -1;   // -1: nothing kept for the block
    };
    std::size_t SlotOf(Integer Block) const;
    // The table and the texts made again of the slots that hold a text read at Generation.
    void Rebuild(std::size_t SlotCount, Int64 KeepGeneration);
    Int64 FGeneration = -1;
    std::size_t FBytes = 0;    // the length of the texts kept
    std::size_t FReadNow = 0;  // how many were read at FGeneration
    std::size_t FUsed = 0;     // slots taken
    unsigned FShift = 0;
    std::vector<TSlot> FSlots;
    std::string FText;
  };
  static constexpr std::size_t kMemoTextsBytes = std::size_t(1) << 20;
  std::vector<TMemoTexts> FMemoTexts;
  // The place of Field's stored number when Field is one of this data set's own fields and has one.
  const TColumnPlace* NumberPlace(TField* Field) const;
  TVmxDataType LookUpFieldDataType(TField* Field);
};

// ---- Table component ----------------------------------------------------------------------------------------

class TVmxMasterDataLink : public TMasterDataLink {
  FW_CLASS(TVmxMasterDataLink, TMasterDataLink)
 public:
  using TMasterDataLink::TMasterDataLink;
};

// The data-set component over one table file, ordered by an index chosen by name, with its index
// definitions and a master/detail link.
class TVmxTable : public TVmxDataSet {
  FW_CLASS(TVmxTable, TVmxDataSet)
 public:
  explicit TVmxTable(TComponent* AOwner);
  ~TVmxTable() override;

  TRelationHandle Relation() const { return FRelation; }
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& Value);
  const std::string& IndexName() const { return FIndexName; }
  void SetIndexName(const std::string& Value);
  // Opens the table without reading a row, for a caller that positions it at once (Locate,
  // LocateLargest, First, Append): until then it stands before its first row and shows none (Bof,
  // Eof and IsEmpty). The first row is not read from the folder for nothing: after another
  // program's change that read is a call to the file server. An open table stays as it is.
  void OpenUnpositioned();
  TIndexDefs* IndexDefs() const { return FIndexDefs.get(); }
  bool StoreDefs = false;
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  Integer TableLevel() const { return FTableLevel; }
  // EDatabaseError "Valid table levels are 1 to 3." outside 1..3.
  void SetTableLevel(Integer Value);
  TVmxFlushMode FlushMode = tfmDefault;
  TVmxFilterType FilterType = tftCondition;
  const std::string& LangDriver() const { return FLangDriver; }
  TDataSource* MasterSource() const { return FMasterLink->DataSource(); }
  void SetMasterSource(TDataSource* Value);
  std::string MasterFields() const;
  void SetMasterFields(const std::string& Value);
  const std::string& DetailFields() const { return FDetailFields; }
  void SetDetailFields(const std::string& Value);
  TVmxTable* FullTextTable() const { return FFullTextTable; }
  void SetFullTextTable(TVmxTable* Value);

  // The file name the table opens (folder and extension added).
  std::string FileName();
  void AddIndex(const std::string& Name, const std::string& Fields, const std::string& DescFields,
                TIndexOptions Options);
  void UpdateIndex(const std::string& IndexName);
  void Assign(TPersistent* Source) override;
  TDataSource* GetDataSource() const override { return MasterSource(); }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DefChanged(TObject* Sender) override;
  void InternalInsert() override;
  void UpdateIndexDefs() override;
  void InternalClose() override;
  void InternalOpen() override;
  void OpenEngineCursor() override;
  void ApplyFilter(const std::u16string& Condition, const std::u16string& Keywords,
                   TFilterOptions Options) override;
  void GetAccessOrderName(std::string& Name) override;
  // A table neither it nor its database asked to be read-only that the engine opened for reading
  // (this user may only read its files, while others may write them) refuses a change as a write
  // the folder refused for want of rights (163, naming the file), not as a fault of the program.
  void CheckCanModify() const override;

 private:
  void OpenTableRelation();
  void ApplyIndex();
  void SetUpMasterLink();
  void MasterChanged();
  void MasterDisabled();
  void ReopenCursor();

  TRelationHandle FRelation = 0;
  std::string FTableName;
  std::string FIndexName;
  std::unique_ptr<TIndexDefs> FIndexDefs;
  // What the engine's index names and specifications were made of when the index definitions were
  // last made from them, and the definitions as made: while both stand, an open keeps them.
  struct TIndexDefAsMade {
    Integer ID = 0;
    std::string Name, Fields, Expression, DescFields, CaseInsFields, Source;
    TIndexOptions Options;
    Integer GroupingLevel = 0;
  };
  std::string FIndexesDescribed;
  std::vector<TIndexDefAsMade> FIndexDefsAsMade;
  bool IndexDefsAsMade() const;
  std::unique_ptr<TVmxMasterDataLink> FMasterLink;
  bool FFieldsFromEngine = false;
  std::string FMasterFields;
  std::string FDetailFields;
  bool FExclusive = false;
  bool FReadOnly = false;
  Integer FTableLevel = 3;
  std::string FLangDriver;
  TVmxTable* FFullTextTable = nullptr;
  std::string FPassword;
  Integer FKey = 0;
};
