// The flat engine interface: the narrow, handle-based face of the table engine.
//
// The data-set components reach sessions, tables, cursors and SQL statements only through these
// functions (and the SQL executor calls VmxAppendFromCursor). Every function takes plain integers,
// zero-terminated strings and caller-owned buffers, raises nothing of its own and answers with a
// 16-bit result code: 0 success, a negative code of the table in the source (failure), or, where a
// function says so, a positive handle, count or record number. Texts are copied into the caller's
// buffer, cut at the caller's maximum length and always zero-terminated, so a buffer must hold
// MaxLen + 1 characters.
//
// Four kinds of handle, all SmallInt:
//   session    1 and up, the number in the session list;
//   relation   (session - 1) * 256 + slot, valid while RelationList says so;
//   cursor     1..255, entry h - 1 of the process-wide cursor table;
//   statement  1 and up, item h - 1 of the process-wide statement list.
// A function first tests the handles it is given, in that order: an invalid session gives -105, an
// invalid relation -17, an invalid cursor (or a result cursor where a table cursor is needed) -101,
// an invalid statement -104. Nothing else happens then and nothing is recorded in the session.
//
// The result codes are a space of their own: code -58 "Database not found" is not engine error 58.
// When the engine itself failed, the session's services hold the engine error number and message,
// which VmxGetLastError hands out once.
//
// Threads: the cursor table, the statement list and the text table carry no lock; the interface is
// used from one thread at a time (the programs' user-interface thread).
//
// Seam to the session layer. Sessions, cursors and statements live in units above the storage
// layer that this unit does not include; what the flat functions need of them goes through one
// TFlatEngineBackend that the session layer installs when it starts (SetFlatEngineBackend). Without
// one, no session exists and no cursor or statement can be created.
#pragma once

#include <string>

#include "engine/storage/VmxMarkList.h"
#include "engine/storage/VmxRelationList.h"
#include "engine/storage/VmxServices.h"
#include "framework/rtl/Types.h"

class TVmxCursor;     // a table browser or a result set
class TVmxStatement;  // a parsed SQL statement

// ---- Result codes ------------------------------------------------------------------------------

namespace VmxCode {
constexpr SmallInt UnknownError = 1;
constexpr SmallInt NoError = 0;
constexpr SmallInt CannotOpenTable = -1;
constexpr SmallInt OutOfMemory = -2;
constexpr SmallInt RecordInvalid = -5;
constexpr SmallInt InvalidExpression = -7;
constexpr SmallInt UnknownColumn = -10;
constexpr SmallInt RecordNotFound = -11;
constexpr SmallInt InvalidPassword = -12;
constexpr SmallInt IndexNotFound = -16;
constexpr SmallInt InvalidRelationHandle = -17;
constexpr SmallInt TableAccessNotPossible = -31;
constexpr SmallInt IndexNotAvailable = -32;
constexpr SmallInt TableLocked = -47;
constexpr SmallInt InvalidEquateJoin = -50;
constexpr SmallInt CouldNotDeleteRelation = -51;
constexpr SmallInt CouldNotCreateSession = -53;
constexpr SmallInt BlobTransferActive = -55;
constexpr SmallInt NoBlobTransfer = -56;
constexpr SmallInt NotInEditMode = -57;
constexpr SmallInt DatabaseNotFound = -58;
constexpr SmallInt SqlSyntaxError = -59;
constexpr SmallInt EngineError = -100;
constexpr SmallInt InvalidCursorHandle = -101;
constexpr SmallInt InternalError = -102;
constexpr SmallInt BufferTooSmall = -103;  // no text of its own
constexpr SmallInt InvalidStatementHandle = -104;
constexpr SmallInt InvalidSessionHandle = -105;  // no text of its own
}  // namespace VmxCode

// Number of entries of the cursor table: cursor handles 1..MaxCursorHandles.
constexpr Integer MaxCursorHandles = 255;

// ---- Version, texts and the last engine error --------------------------------------------------

// Always 6135.
SmallInt VmxGetVersion();

// Writes the text of Code into Buffer: at most MaxLen characters and the terminating zero. A code
// without a text of its own gets "Unknown error". The text of -59 keeps its two "%d" placeholders;
// the caller formats them. A nil Buffer is left alone; MaxLen below 0 counts as 0.
void VmxGetErrorText(Integer Code, char* Buffer, Integer MaxLen);
// The same text as a string (what VmxGetErrorText writes with an unlimited buffer).
std::string VmxErrorText(Integer Code);

// For a valid session handle: ErrorNo := the last engine error kept in the session's services (the
// engine number negated, 0 when none), Buffer := its message (at most MaxLen characters), then both
// are cleared there, so a second call gives 0 and an empty text; result 0. A session without an
// open database holds no error: 0 and an empty text. An invalid session handle gives -105 and
// writes nothing.
SmallInt VmxGetLastError(SmallInt Session, SmallInt& ErrorNo, char* Buffer, Integer MaxLen);

// ---- Mappings of the session layer's answers ---------------------------------------------------
// The session layer answers with engine results; the flat functions that call it turn them into
// their own codes. Each takes the session layer's result and gives the flat result.

// Opening a database: 0 stays 0, -37 (location neither a folder nor a file) gives -58, any other
// result -53.
SmallInt FlatOpenDatabaseResult(Integer SessionResult);
// Creating a session: a number above 0 stays, 0 or less gives -53.
SmallInt FlatCreateSessionResult(Integer SessionNo);
// Opening a table: a relation handle above 0 stays, -38 (wrong password) gives -12, anything else -1.
SmallInt FlatOpenTableResult(Integer SessionResult);
// Deleting a table: 0 stays 0, -38 gives -12, any other result -51.
SmallInt FlatDeleteTableResult(Integer SessionResult);
// Closing a table: a negative result gives -51, else 0.
SmallInt FlatCloseTableResult(Integer SessionResult);

// ---- Handles -----------------------------------------------------------------------------------

// 1 <= Cursor <= 255 and the entry is set.
bool IsCursorHandle(SmallInt Cursor);
// IsCursorHandle and the cursor reads one table (a browser, not a SELECT result).
bool IsTableCursorHandle(SmallInt Cursor);
// Statement > 0, within the list and the item is set.
bool IsStatementHandle(SmallInt Statement);
// The cursor or statement of a handle; nil for an invalid one.
TVmxCursor* CursorOfHandle(SmallInt Cursor);
TVmxStatement* StatementOf(SmallInt Statement);
// The session number of the table behind a valid cursor handle (0 for an invalid one).
SmallInt CursorSessionNo(SmallInt Cursor);

// Enters Cursor into the first free entry of the cursor table: its handle, 0 when all 255 entries
// are taken (the cursor unit's handle registration). UnregisterCursorHandle clears the entry of a
// handle; the cursor is not freed.
SmallInt RegisterCursorHandle(TVmxCursor* Cursor);
void UnregisterCursorHandle(SmallInt Cursor);

// ---- Tables, cursors and statements ------------------------------------------------------------

// How many cursors and statements use the table Relation: every cursor of the cursor table of the
// same session whose table set holds the table's slot, and every statement of that session whose
// table set holds it. -17 for an invalid relation handle.
Integer VmxTableUseCount(TRelationHandle Relation);

// Closes the table Relation in its session (with the tables its Relation fields open): 0, -51 when
// the session cannot close it, -17 for an invalid handle.
SmallInt VmxCloseTable(TRelationHandle Relation);

// Opens a table cursor (all columns) over Relation in the first free entry of the cursor table: its
// handle; -17 for an invalid relation handle; -2 when all 255 entries are taken or the cursor
// cannot be made.
SmallInt VmxOpenTableCursor(TRelationHandle Relation);

// Closes and frees any cursor and clears its entry: 0, -101 for an invalid handle. When the cursor
// was the last user of a temporary table of the SQL executor, that table is closed and its files
// deleted; then the result is that of the close or the delete.
SmallInt VmxCloseCursor(SmallInt Cursor);

// True when a valid cursor other than Cursor edits record RecNo (0: the table's current record) of
// the table Relation.
bool HeldByOtherCursor(SmallInt Cursor, TRelationHandle Relation, Integer RecNo);

// Writing a blob value in chunks on a table cursor (-101 for any other handle): start with the
// column's name, append bytes, end with the new value's id in the record buffer (the id, or a code).
Integer VmxBeginBlobWrite(SmallInt Cursor, const char* Column);
Integer VmxWriteBlob(SmallInt Cursor, const void* Buffer, Integer Count);
Integer VmxEndBlobWrite(SmallInt Cursor);

// A new statement of a session with an open database, in the first free item of the statement
// list (else appended): its handle; -105 without an open database; -2 when the list is full or the
// statement cannot be made.
SmallInt VmxNewStatement(SmallInt Session);
// 0 for a valid statement handle, else -104.
SmallInt VmxIsStatement(SmallInt Statement);
// Frees the statement and clears its item, so that the next VmxNewStatement reuses the handle: 0,
// or -104.
SmallInt VmxFreeStatement(SmallInt Statement);

// ---- Callbacks into the components -----------------------------------------------------------------
// The shapes of the three callbacks the components give the engine (their implementations are in
// the data-set unit).

// The password of table FileName in Session: 0 to retry the open with the password (at most 40
// characters, written into a buffer of 41) and Key the callback set; 1 to give up.
using TVmxPasswordCallback = SmallInt (*)(SmallInt Session, const char* FileName, char* Password,
                                          Integer& Key);
// Record RecNo of the table behind Cursor was deleted and record MovedRecNo (below 0: none) took
// its number.
using TVmxRecordMovedCallback = void (*)(SmallInt Session, SmallInt Cursor, Integer RecNo,
                                         Integer MovedRecNo);
// Done of Total records of a long operation: 1 stops it, 0 lets it go on.
using TVmxProgressCallback = SmallInt (*)(Integer Done, Integer Total);

// ---- Engine hooks ------------------------------------------------------------------------------

// Fills the interpreter's cursor hooks (InterpreterCursorHooks) with this unit's functions. Done
// once when the unit starts; callable again (a test that emptied the hooks).
void InstallEngineHooks();

// Block size of the load-blob-from-file hook: the file is copied in blocks of this many bytes.
constexpr Integer BlobLoadBlockSize = 32767;

// ---- Seam to sessions, tables, cursors and statements ------------------------------------------

class TFlatEngineBackend {
 public:
  virtual ~TFlatEngineBackend() = default;

  // Sessions.
  virtual bool IsSession(SmallInt SessionNo) = 0;
  virtual bool IsOpenSession(SmallInt SessionNo) = 0;
  // The session's services; nil while no database is open.
  virtual TVmxServices* SessionServices(SmallInt SessionNo) = 0;
  // The session's CloseRelation (Slot, Cascade): 0 or a negative engine result.
  virtual Integer CloseRelation(SmallInt SessionNo, Byte Slot, bool Cascade) = 0;
  // The session's DeleteTable with all rights: 0 or a negative engine result (-38 wrong password).
  virtual Integer DeleteTable(SmallInt SessionNo, const std::string& FileName,
                              const std::string& Password, Integer Key) = 0;

  // Tables (Relation is valid).
  // True when the table is a temporary table of the SQL executor; then FileName (folder and name),
  // Password and Key are set.
  virtual bool TemporaryTable(TRelationHandle Relation, std::string& FileName,
                              std::string& Password, Integer& Key) = 0;
  // The table's current record number.
  virtual Integer TableRecNo(TRelationHandle Relation) = 0;
  // The name of column Column in the table's field description; empty when there is none.
  virtual std::string ColumnName(TRelationHandle Relation, SmallInt Column) = 0;
  // Writes the 4 bytes of a column into the table's current record buffer.
  virtual void SetColumnLongInt(TRelationHandle Relation, SmallInt Column, Integer Value) = 0;

  // Cursors.
  // A new browser with cursor handle Handle over the table in Slot of the session, with all
  // columns, opened; nil when it cannot be made.
  virtual TVmxCursor* NewTableCursor(SmallInt Handle, SmallInt SessionNo, Byte Slot) = 0;
  // Closes and frees a cursor.
  virtual void FreeCursor(TVmxCursor* Cursor) = 0;
  // The cursor reads one table (a browser).
  virtual bool IsBrowser(const TVmxCursor* Cursor) = 0;
  // The relation handle of the cursor's table (a result set: the first table of its scan order).
  virtual TRelationHandle CursorRelation(const TVmxCursor* Cursor) = 0;
  // The slots of the tables the cursor reads.
  virtual TVmxTableSet CursorTables(const TVmxCursor* Cursor) = 0;
  // The cursor edits record RecNo of the table Relation.
  virtual bool IsEditingRecord(const TVmxCursor* Cursor, TRelationHandle Relation,
                               Integer RecNo) = 0;
  // The cursor's current record number, 0 when none.
  virtual Integer CursorRecNo(const TVmxCursor* Cursor) = 0;
  // The cursor's mark list.
  virtual TVmxMarkList& CursorMarks(TVmxCursor* Cursor) = 0;
  // Copies the table's current record buffer into the cursor's record buffer.
  virtual void LoadTableRecord(TVmxCursor* Cursor) = 0;
  // The cursor's blob write transfer: begin (0 or a code), append (0 or a code), end (the new
  // value's id stored in the record buffer, or a code).
  virtual Integer BeginBlobWrite(TVmxCursor* Cursor, const std::string& Column) = 0;
  virtual Integer WriteBlob(TVmxCursor* Cursor, const void* Data, Integer Count) = 0;
  virtual Integer EndBlobWrite(TVmxCursor* Cursor) = 0;

  // Statements.
  // A new, empty statement of the session (which has an open database); nil when it cannot be made.
  virtual TVmxStatement* NewStatement(SmallInt SessionNo) = 0;
  virtual void FreeStatement(TVmxStatement* Statement) = 0;
  virtual SmallInt StatementSession(const TVmxStatement* Statement) = 0;
  // The slots of the tables the statement uses.
  virtual TVmxTableSet StatementTables(const TVmxStatement* Statement) = 0;
};

// Installs Backend (not owned; nil removes it). Install it before the first session and remove it
// only when no cursor or statement is left: the cursor table and statement list keep what the
// backend made.
void SetFlatEngineBackend(TFlatEngineBackend* Backend);
TFlatEngineBackend* FlatEngineBackend();
