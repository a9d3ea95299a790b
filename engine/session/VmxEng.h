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
// Seam to the session layer: what the handle tables, the engine hooks and the cursor close need of
// sessions, cursors and statements goes through one TFlatEngineBackend. The backend over the real
// session layer (VmxFlatBackend) serves unless another one is installed (SetFlatEngineBackend); the
// functions over sessions, tables and browsers always work on the session layer itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/VmxMarkList.h"
#include "engine/storage/VmxRelationList.h"
#include "engine/storage/VmxServices.h"
#include "engine/storage/VmxTableFormat.h"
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
constexpr SmallInt CouldNotWriteRecord = -25;
constexpr SmallInt TableAccessNotPossible = -31;
constexpr SmallInt RecordUnchanged = -38;
constexpr SmallInt IndexNotAvailable = -32;
constexpr SmallInt SearchConditionInvalid = -44;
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
// engine number negated, 0 when none), Buffer := its message (at most MaxLen characters), and, when
// Condition is given, *Condition := the condition at the folder under that error
// (TVmxErrorState::LastErrorCondition: 162, 163, 15 or 0); then they are cleared there, so a second
// call gives 0 and an empty text; result 0. A session without an open database holds no error: 0
// and an empty text. An invalid session handle gives -105 and writes nothing.
SmallInt VmxGetLastError(SmallInt Session, SmallInt& ErrorNo, char* Buffer, Integer MaxLen,
                         SmallInt* Condition = nullptr);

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
// The highest handle whose entry may be set (0 when none is): loops over all cursors end there.
SmallInt HighestCursorHandle();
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
// deleted; then the result is that of the close or the delete. (The SQL executor marks the tables
// it makes for results with TVmxRelation::IsTemporaryTable.) A cursor whose close fails (new
// records queued behind another connection's write lock that still cannot be written: -25) stays
// open with its handle, so that nothing is lost.
SmallInt VmxCloseCursor(SmallInt Cursor);

// True when a valid cursor other than Cursor edits record RecNo (0: the table's current record) of
// the table Relation.
bool HeldByOtherCursor(SmallInt Cursor, TRelationHandle Relation, Integer RecNo);

// Writing a memo, blob or wide-memo value in chunks on a table cursor (-101 for any other handle):
// start with the column's name ("$" before it allowed; -10 unknown, -23 not such a column, -55 a
// transfer is active), append bytes, end (-56 without a transfer). While the cursor inserts or edits
// a record the value is written with the record when it is posted (a cancel drops it) and the end
// answers 0; otherwise the end writes it to the memo or blob file at once, puts its id into the
// cursor's record buffer and answers the id (0 for an empty value), or a code.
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

// ---- Sessions and databases ----------------------------------------------------------------------
// Results: 0 or a code; -105 for an invalid session handle. Every function except VmxOpenDatabase
// and VmxDeleteSession needs a session whose database is open.

// Open mode bits of VmxOpenDatabase.
constexpr Word VmxOpenReadOnly = 1;   // write rights of every table cleared
constexpr Word VmxOpenExclusive = 2;  // every table opened for exclusive use
constexpr Word VmxOpenFlush = 4;      // every write flushed

// What the caller hands a session once its database is open (VmxSetConnectionInfo). Texts are
// zero-terminated.
struct TVmxConnectionInfo {
  char NetTables[257];       // the lock layer's table list; "AUTO": every table on a network drive
  char PrivateDir[128];      // folder of the session's temporary files
  Integer ConnectionNo;      // connection number
  char ConnectionName[41];   // the session's name in lock files; empty: the lock layer makes one up
  char OtherTables[257];     // the lock layer's second table list
};

// A new session: its number, -53 when none can be made.
SmallInt VmxCreateSession();
// Opens the database at Location (a folder or a compound file) in Session with the open mode bits
// above: 0; -58 when Location is neither; -53 for any other failure. Needs only an existing session.
SmallInt VmxOpenDatabase(SmallInt Session, const char* Location, Word Mode);
// Why the last VmxOpenDatabase of Session found no folder at its location: ErrorNo the engine
// error that says so on its own, negated as VmxGetLastError gives it (-15: the folder is not there,
// moved or renamed; -164: its network share is lost), and its text naming the location in Buffer;
// ErrorNo 0 when the open found a folder or failed for another reason. Result: 0, or -105 for an
// invalid session handle.
SmallInt VmxGetOpenDatabaseError(SmallInt Session, SmallInt& ErrorNo, char* Buffer, Integer MaxLen);
// Hands the connection data to the session's services and creates the private folder (a failure
// there is ignored): 0.
SmallInt VmxSetConnectionInfo(SmallInt Session, const TVmxConnectionInfo& Info);
// Fills Info with "AUTO", an empty private folder, the name "Undefined", an empty second list and a
// random connection number from 0 to 2147483646.
void VmxInitConnectionInfo(TVmxConnectionInfo& Info);
// The callback asked for the password of a table when the given one is wrong (nil: none): 0.
SmallInt VmxSetPasswordCallback(SmallInt Session, TVmxPasswordCallback Callback);
// The session's Boolean option: 0.
SmallInt VmxSetSessionOption(SmallInt Session, bool Value);
// Index page size and blob block size of tables and blob files created from now on: 0.
SmallInt VmxSetBlockSizes(SmallInt Session, Integer IndexPageSize, Integer BlobBlockSize);
// 1 when the database is one compound file, 0 when it is a folder.
SmallInt VmxIsSingleFile(SmallInt Session);
// The relation handle of the session's open table FileName, 0 when it is not open.
SmallInt VmxFindTable(SmallInt Session, const char* FileName);
// The relation handle of a table slot: 0 for a slot outside 1..62 or an empty one.
SmallInt VmxTableHandleOfSlot(SmallInt Session, SmallInt Slot);
// Opens table FileName (relative names in the database folder) with Password, Key and Rights (with
// the tables its link fields name when OpenLinked): the relation handle; -12 for a wrong password;
// -1 for any other failure.
SmallInt VmxOpenTable(SmallInt Session, const char* FileName, const char* Password, Integer Key,
                      Word Rights, bool OpenLinked);
// Deletes table FileName with its index, memo and blob files: 0; -12 wrong password; -51 otherwise.
SmallInt VmxDeleteTable(SmallInt Session, const char* FileName, const char* Password, Integer Key);
// Closes and frees every cursor of the session, then closes all its tables: 0. A cursor whose close
// fails (-25: new records queued behind another connection's write lock) stays open with its
// tables, and the first such failure is the result.
SmallInt VmxCloseCursorsAndTables(SmallInt Session);
// Closes every table of the session that no cursor and no statement uses: 0.
SmallInt VmxCloseUnusedTables(SmallInt Session);
// Closes the session's database: 0.
SmallInt VmxCloseDatabase(SmallInt Session);
// Frees the session (its number is reused by the next new one): 0. Needs only an existing session.
SmallInt VmxDeleteSession(SmallInt Session);

// ---- Tables --------------------------------------------------------------------------------------
// Relation handle first; -17 when it is not valid. Texts are cut at MaxLen characters and
// zero-terminated. (VmxTableUseCount and VmxCloseTable are declared above.)

// The table's file name without folder, with or without its extension: 0.
SmallInt VmxGetTableName(TRelationHandle Relation, char* Buffer, Integer MaxLen, bool WithExtension);
// The session's language-driver id (3 characters, "*" when none) into a buffer of at least 4: 0.
SmallInt VmxGetLanguageDriver(TRelationHandle Relation, char* Buffer);
// The names of the table's open indexes in index order, separated by ",": 0. Index 0 is listed only
// when the table marks it as named.
SmallInt VmxGetIndexNames(TRelationHandle Relation, char* Buffer, Integer MaxLen);
// The key text of index IndexName (expression in parentheses, or the key fields separated by
// ", ", "-" before a descending one, "$" before each name unless NoDollar, ":" and the length after
// each string part when WithSizes): 1 for a unique index, 0 for another; -16 no such index; -32 the
// index cannot be made ready. An invalid handle also empties Buffer.
SmallInt VmxGetIndexSpecification(TRelationHandle Relation, const char* IndexName, char* Buffer,
                                  Integer MaxLen, bool NoDollar, bool WithSizes);
// Key: bytes that stay the same exactly while VmxGetIndexNames and VmxGetIndexSpecification answer
// the same for Relation (within this process); false for an unknown relation.
bool VmxIndexSpecsKey(TRelationHandle Relation, std::string& Key);
// Adds index IndexName with the given key text: 0 or the table layer's result.
SmallInt VmxAddIndex(TRelationHandle Relation, const char* IndexName, const char* Specification,
                     bool Unique, TVmxProgressCallback Progress);
// Rebuilds index IndexName (-16 when the table has none of that name), or with a nil or empty name
// every index of the table and of the open relation tables of its Relation fields: the result of
// the last rebuild.
SmallInt VmxRebuildIndex(TRelationHandle Relation, const char* IndexName,
                         TVmxProgressCallback Progress);
// Whether the table has a Link or Relation column (a column that names another table): what a
// caller opening the tables a table refers to checks before it walks the columns of a cursor.
// False for an invalid handle.
bool VmxTableHasLinkColumns(TRelationHandle Relation);
// The file name of the n:m relation table of the Relation field FieldName: 0; -10 no such field.
SmallInt VmxGetRelationTableName(TRelationHandle Relation, const char* FieldName, char* Buffer,
                                 Integer MaxLen);
// The names of the table's Relation fields that point at table Target, each followed by one zero
// (read as one string: the first name, empty when there is none): 0.
SmallInt VmxGetRelationFields(TRelationHandle Relation, TRelationHandle Target, char* Buffer,
                              Integer MaxLen);
// How the link network joins Detail to Master: "Detail[key]=Master[key]" with the tables' names
// without folder and extension: 0, or -32 when there is no such link or its index is not ready.
SmallInt VmxGetLinkDescription(TRelationHandle Detail, TRelationHandle Master, char* Buffer,
                               Integer MaxLen);

// ---- Cursors -------------------------------------------------------------------------------------
// Cursor handle first; -101 when it is not valid, or names a result cursor where a table cursor is
// needed. (VmxOpenTableCursor and VmxCloseCursor are declared above.)

// Order names of record-number order and mark-list order.
constexpr const char* VmxRecNoOrderName = "Nummer";
constexpr const char* VmxMarkOrderName = "Markierung";

// Value formats of VmxGetColumnValue and value types of VmxSetColumnValue.
namespace VmxValue {
constexpr SmallInt Native = 0;   // VmxSetColumnValue: the column's own binary form
constexpr SmallInt Word16 = 0;   // VmxGetColumnValue: a 16-bit word
constexpr SmallInt Int32 = 1;
constexpr SmallInt Float = 2;    // a Double
constexpr SmallInt Text = 3;     // zero-terminated 8-bit text
constexpr SmallInt WideText = 5; // zero-terminated wide text
constexpr SmallInt Int64 = 6;    // VmxGetColumnValue only
}  // namespace VmxValue

// Search and filter flags.
constexpr Byte VmxFilterMode = 1;            // filters, master/detail, locate with record filter
constexpr Byte VmxLocateMode = 5;            // other locates and lookups
constexpr Byte VmxCaseInsensitive = 0x10;    // text comparisons ignore case
constexpr Byte VmxPartialCompare = 0x20;     // a trailing "*" in a quoted text matches any rest

// A table cursor on Relation linked to the master table cursor through LinkText
// ("_Detail[key]=_Master[key]") and the detail's index IndexSpec: the handle; -50 when the link
// cannot be set; -101 Master is not a table cursor; -17 invalid relation; -2 no free entry.
SmallInt VmxOpenLinkedCursor(SmallInt Master, TRelationHandle Relation, const char* LinkText,
                             const char* IndexSpec);
// A table cursor over the n:m relation table of the Relation field FieldName, limited to the rows
// of the record Record (nil: the cursor's current record) and standing on the first: the handle;
// -22 the table has no auto-increment column; -10 no such field; 0 for a result cursor.
SmallInt VmxOpenRelationCursor(SmallInt Cursor, const void* Record, const char* FieldName);
// Appends every row of Source to Target's table; Map holds, per column of Target (as many entries
// as it has columns), the Source column that fills it (0 none). The number of rows appended or a
// code; -101 when a handle is not valid or Target is no table cursor.
Integer VmxAppendFromCursor(SmallInt Target, SmallInt Source, const char* Name, const SmallInt* Map,
                            Integer Mode, bool InTransaction, TVmxProgressCallback Progress);

// Moving. VmxFirst and VmxLast: 1, -11 when there is no record, -47 table locked, -201 read failed.
SmallInt VmxFirst(SmallInt Cursor);
SmallInt VmxLast(SmallInt Cursor);
// Count records on (0 re-reads): 0; -11 past either end (the cursor stays at that end).
SmallInt VmxSkip(SmallInt Cursor, Integer Count);
// Count members on through the filter list (Restart: from the first or, for Count < 0, the last
// member): 0 or -11.
SmallInt VmxSkipFiltered(SmallInt Cursor, Integer Count, bool Restart);
// Positions on RecNo (lowered to the record count): the record number reached, -11 when it cannot.
// Another connection deleted the record of Row (a row as VmxReadRecord gives it, RecNo its number
// then): the cursor is placed on the record that followed it in the cursor's order, or on the one
// before it when none follows, and reads nothing. Record not found when the order holds no record.
SmallInt VmxPlaceNearRow(SmallInt Cursor, const void* Row, Integer RecNo);
Integer VmxGoToRecord(SmallInt Cursor, Integer RecNo);
// The current record number, 0 when none.
Integer VmxGetRecNo(SmallInt Cursor);
Integer VmxGetSequenceNo(SmallInt Cursor);
// The position reached.
Integer VmxGoToSequenceNo(SmallInt Cursor, Integer SeqNo);
// 1 when positions are sequence numbers, else 0.
SmallInt VmxIsSequenced(SmallInt Cursor);
Integer VmxGetRecordCount(SmallInt Cursor);
// Size in bytes of a row buffer.
Integer VmxGetRecordSize(SmallInt Cursor);
// Copies the current row into Buffer (VmxGetRecordSize bytes): 0.
SmallInt VmxReadRecord(SmallInt Cursor, void* Buffer);
// VmxReadRecord with where the row stands, for a caller that reads every row of a walk: RecNo its
// record number (VmxGetRecNo) and, when positions are sequence numbers (VmxIsSequenced), SeqNo its
// sequence number (VmxGetSequenceNo; else 0). 1 sequenced, 0 not; -101 bad cursor.
SmallInt VmxReadRecordAt(SmallInt Cursor, void* Buffer, Integer& RecNo, Integer& SeqNo);

// Columns (1-based).
SmallInt VmxGetColumnCount(SmallInt Cursor);
// The column's field description: 0; -10 bad column.
SmallInt VmxGetColumnSpec(SmallInt Cursor, SmallInt Column, TFieldSpec& Spec);
// Key: bytes that stay the same exactly while VmxGetColumnSpec answers the same for every column of
// Cursor (within this process); false (Key empty) for a cursor whose description has no such key.
bool VmxColumnSpecsKey(SmallInt Cursor, std::string& Key);
// The column's engine type code (1 String ... 21 Guid); -10 bad column.
SmallInt VmxGetColumnType(SmallInt Cursor, SmallInt Column);
// Reads a column of row buffer Row in format Format (VmxValue) into Value (texts: at most MaxLen
// characters and the zero, 8-bit or wide); Length: the value's length (characters for texts, bytes
// otherwise), 0 when it is empty (null). 0; -10 bad column.
SmallInt VmxGetColumnValue(SmallInt Cursor, const void* Row, SmallInt Column, SmallInt Format,
                           void* Value, Integer MaxLen, Integer& Length);
// Where a column's text lies in a row buffer as VmxReadRecord fills it, for a caller that reads
// the column in many rows: 1 with Offset and MaxChars when the column is a stored 8-bit text of a
// table cursor's table (not an expression, an enumeration or a level-1 table's text, which need
// converting), 0 when its text must be read with VmxGetColumnValue; -101 bad cursor, -10 bad
// column. The place holds for the cursor's life; VmxColumnTextAt reads the text there.
SmallInt VmxGetColumnTextPlace(SmallInt Cursor, SmallInt Column, Integer& Offset, Integer& MaxChars);
// The text of a column in Row at the place VmxGetColumnTextPlace answered: the characters after
// the length byte, at most MaxChars of them; what VmxGetColumnValue gives as text, before its cut at
// a zero byte.
inline std::string_view VmxColumnTextAt(const void* Row, Integer Offset, Integer MaxChars) {
  const auto* Field = static_cast<const unsigned char*>(Row) + Offset;
  const Integer N = Field[0] < MaxChars ? Integer(Field[0]) : MaxChars;
  return std::string_view(reinterpret_cast<const char*>(Field + 1), std::size_t(N));
}
// Where a column's stored 4-byte number lies in a row buffer as VmxReadRecord fills it: 1 with
// Offset (the number's first byte) and Marker (its null marker's offset, -1 when it has none) when
// the column is a table cursor's stored date, memo, wide memo or blob column (a packed date, a first
// block number; 0 for no value), 0 when it must be read with VmxGetColumnValue; -101 bad cursor,
// -10 bad column. The place holds for the cursor's life; VmxColumnNumberAt reads the number there.
SmallInt VmxGetColumnNumberPlace(SmallInt Cursor, SmallInt Column, Integer& Offset, Integer& Marker);
// The number at the place VmxGetColumnNumberPlace answered, as VmxGetColumnValue gives it in
// VmxValue::Int32; Null tells whether VmxGetColumnValue would find the column empty (its marker
// cleared or the number 0).
inline Integer VmxColumnNumberAt(const void* Row, Integer Offset, Integer Marker, bool& Null) {
  const auto* Bytes = static_cast<const unsigned char*>(Row);
  const Integer Value = Integer(std::uint32_t(Bytes[Offset]) | std::uint32_t(Bytes[Offset + 1]) << 8 |
                                std::uint32_t(Bytes[Offset + 2]) << 16 | std::uint32_t(Bytes[Offset + 3]) << 24);
  Null = Value == 0 || (Marker >= 0 && Bytes[Marker] == 0);
  return Value;
}
// Where a column's stored 4-byte integer lies in a row buffer as VmxReadRecord fills it: 1 with
// Offset and Marker (as VmxGetColumnNumberPlace gives them) when the column is a table cursor's
// stored integer or auto-increment column, 0 when it must be read with VmxGetColumnValue; -101 bad
// cursor, -10 bad column. VmxColumnIntegerAt reads the number there.
SmallInt VmxGetColumnIntegerPlace(SmallInt Cursor, SmallInt Column, Integer& Offset, Integer& Marker);
// The integer at the place VmxGetColumnIntegerPlace answered, as VmxGetColumnValue gives it in
// VmxValue::Int32; Null tells whether VmxGetColumnValue would find the column empty (its marker
// cleared: a 0 is a value).
inline Integer VmxColumnIntegerAt(const void* Row, Integer Offset, Integer Marker, bool& Null) {
  const Integer Value = VmxColumnNumberAt(Row, Offset, -1, Null);
  Null = Marker >= 0 && static_cast<const unsigned char*>(Row)[Marker] == 0;
  return Value;
}
// Where a column's stored date and time lies in a row buffer as VmxReadRecord fills it: 1 with
// Offset and Marker when the column is a table cursor's stored date-time column, 0 when it must be
// read with VmxGetColumnValue; -101 bad cursor, -10 bad column. VmxColumnDateTimeAt reads it.
SmallInt VmxGetColumnDateTimePlace(SmallInt Cursor, SmallInt Column, Integer& Offset, Integer& Marker);
// The date and time at the place VmxGetColumnDateTimePlace answered, as VmxGetColumnValue gives it
// in VmxValue::Float; Null tells whether VmxGetColumnValue would find the column empty (its marker
// cleared or no date).
Double VmxColumnDateTimeAt(const void* Row, Integer Offset, Integer Marker, bool& Null);
// The text of a column or expression for the current row: 0; -7 when it does not compile.
SmallInt VmxGetColumnText(SmallInt Cursor, const char* Expression, char* Text, Integer MaxLen);
// The display text of a Link column of row buffer Row, read through the link its table has now:
// 0; -10 bad column, -23 not a Link column.
SmallInt VmxGetLinkText(SmallInt Cursor, const void* Row, SmallInt Column, char* Buffer,
                        Integer MaxLen);
// The same for the current row, the column named by name or number; -101 for a result cursor.
SmallInt VmxGetLinkTextByName(SmallInt Cursor, const char* FieldName, char* Buffer, Integer MaxLen);
// Table cursor: the auto-increment value of the record buffer, 0 without such a column.
Integer VmxGetAutoIncValue(SmallInt Cursor);
// Table cursor: stores Value in the auto-increment column of the record buffer: 0.
SmallInt VmxSetAutoIncValue(SmallInt Cursor, Integer Value);
// 1 when the cursor's table may be written, else 0.
SmallInt VmxCanModify(SmallInt Cursor);
// The table level (1 to 3) of the cursor's table.
SmallInt VmxGetTableLevel(SmallInt Cursor);
// Table cursor: VmxGetTableName of its table.
SmallInt VmxGetTableNameOfCursor(SmallInt Cursor, char* Buffer, Integer MaxLen, bool WithExtension);
// The callback told when a record of the cursor's table was deleted and another took its number: 0.
SmallInt VmxSetRecordMovedCallback(SmallInt Cursor, TVmxRecordMovedCallback Callback);

// Editing (table cursor).
// Buffer := the table's empty record with its defaults: 0.
SmallInt VmxInitRecord(SmallInt Cursor, void* Buffer);
// Buffer becomes the cursor's record buffer: 0.
SmallInt VmxPutRecord(SmallInt Cursor, const void* Buffer);
// Writes one column of row buffer Row: Type (VmxValue) says what Value holds; Null empties it.
// 0; -10 bad column; -203 value refused.
SmallInt VmxSetColumnValue(SmallInt Cursor, void* Row, SmallInt Column, SmallInt Type,
                           const void* Value, bool Null);
// The ordinal of an enumeration value text of the column, 0 or less when it is none.
SmallInt VmxEnumOrdinal(SmallInt Cursor, SmallInt Column, const char* Text);
// Starts a new record (a detail cursor fills its link columns from the master's current record).
SmallInt VmxBeginInsert(SmallInt Cursor);
// Writes the new record: 0 (also when it is queued behind another connection's write lock), -57 no
// insert begun, or the write's code.
SmallInt VmxPostInsert(SmallInt Cursor);
// Drops the new record: 0; -57 no insert begun.
SmallInt VmxCancelInsert(SmallInt Cursor);
// Locks the current record for editing: 0; -31 when another cursor or connection holds it.
SmallInt VmxBeginEdit(SmallInt Cursor);
// VmxBeginEdit for the post of an edit whose last post answered -25 (the edit ended unwritten): the
// post then writes only when the stored record is still the row that edit began on, and refuses
// with -25 (error 105) when another connection changed it meanwhile.
SmallInt VmxBeginEditAgain(SmallInt Cursor);
// Writes the changed record: 0; -31 table not lockable; -25 write failed; -38 nothing written.
SmallInt VmxPostEdit(SmallInt Cursor);
// Restores the record as it was before the edit: 0.
SmallInt VmxCancelEdit(SmallInt Cursor);
// Deletes the current record: 0; -5 no current record; -31 held by another cursor or the table not
// lockable; or the delete's code.
SmallInt VmxDeleteRecord(SmallInt Cursor);

// Orders, filters and searches.
// Table cursor: orders by index IndexName: 0; -16 no such index.
SmallInt VmxSetIndex(SmallInt Cursor, const char* IndexName);
// Sets the access order by name (an index, "Nummer" or "Markierung"); UseMarks keeps the cursor
// within its marks.
SmallInt VmxSetOrderByName(SmallInt Cursor, const char* OrderName, bool UseMarks);
// The cursor's filter condition (native language) with the flags above, applied when activated.
SmallInt VmxSetFilterCondition(SmallInt Cursor, const char16_t* Condition, Byte Flags);
// Switches the filter list on or off.
SmallInt VmxActivateFilter(SmallInt Cursor, bool On);
// Marks the records that meet Condition: their number, the cursor on the first; 0 none; -44 the
// condition does not compile.
Integer VmxSearch(SmallInt Cursor, const char16_t* Condition, Byte Flags,
                  TVmxProgressCallback Progress);
// VmxSearch with the condition KeyColumn = Value (a text): a text column of a table cursor compiles
// once to code used again by later searches while its file and layout stand.
Integer VmxSearchEqual(SmallInt Cursor, const char* KeyColumn, const char16_t* Value, Byte Flags,
                       TVmxProgressCallback Progress);
// Table cursor: moves to the row holding the largest (Largest) or smallest value of Column (a whole
// number, date or date-time column) among the rows that meet Condition (native language; texts
// compared as the SQL dialect compares them, case ignored), read
// from an index that orders Column within the key range the condition allows (the newest row of
// a key, when Column counts up): its record number; 0 when no row meets the condition (the
// cursor stays); -16 when no index answers, or the cursor shows only some rows (a filter, a
// range, a link), and the caller must walk the rows itself; -10 no such column; -44 the condition
// does not compile; -47 table locked.
Integer VmxSearchExtreme(SmallInt Cursor, const char16_t* Condition, const char* Column, bool Largest);
// The same search with the condition KeyColumn = Value (a text, compared as above): a text column
// of the table compiles once to code used again by later searches while its file and layout stand.
Integer VmxSearchExtremeEqual(SmallInt Cursor, const char* KeyColumn, const char16_t* Value, const char* Column,
                              bool Largest);
// Table cursor: keyword search through a keyword table. Request, packed in order: the keyword
// table's file name (zero-terminated); the relation tables' file names, each zero-terminated, the
// list ended by an empty name (at most 10 are used); the keywords, the word characters besides
// letters and a further text (wide, zero-terminated, no alignment); a 16-bit count, the tag the
// references must share a bit with (0: any). The keyword table must be open in the cursor's session
// (else -17); a relation table that is not open counts as none. With Narrow only records already in
// the target list remain. The number of records found, or -7 for a bad condition (error 128).
Integer VmxSearchFullText(SmallInt Cursor, const void* Request, bool Narrow,
                          TVmxProgressCallback Progress);
// Renders a condition in SQL syntax over the cursor's column names as native-language text (at most
// MaxLen wide characters): 0; -7 when it does not parse (the session then holds the error).
SmallInt VmxTranslateCondition(SmallInt Cursor, const char16_t* Condition, char16_t* Buffer,
                               Integer MaxLen);
// A compiled condition: a 32-bit length, then that many bytes of code.
struct TVmxCompiledCondition {
  Integer Length;
  Byte Code[1];  // Length bytes
};
// Table cursor: compiles Condition into Compiled (BufSize bytes): 0; the compile error; -103 when
// BufSize is less than the code's length + 4.
SmallInt VmxCompileCondition(SmallInt Cursor, void* Compiled, const char16_t* Condition,
                             Integer BufSize);
// Table cursor: 0 when the condition holds for the cursor's row (also for none or an empty one), 1
// when it does not, the negated engine error when it cannot be evaluated.
SmallInt VmxEvalCondition(SmallInt Cursor, const void* Compiled);
// Compares two bookmarks (record numbers) in the order OrderName: 0 less, 1 equal, 2 greater; -16
// no such index.
SmallInt VmxCompareBookmarks(SmallInt Cursor, const char* OrderName, Integer RecNo1, Integer RecNo2);

// Memo and blob transfer, one per cursor; columns named with a leading "$".
// The value's size in bytes; -10 no such column; -55 a transfer is active.
Integer VmxBeginMemoRead(SmallInt Cursor, const char* Column);
Integer VmxBeginBlobRead(SmallInt Cursor, const char* Column);
// Copies up to Count bytes on: the number copied (0 at the end); -56 no transfer.
Integer VmxReadMemo(SmallInt Cursor, void* Buffer, Integer Count);
Integer VmxReadBlob(SmallInt Cursor, void* Buffer, Integer Count);
// The generation of the memo file behind a memo column of the cursor, once every change made to
// its table so far is followed, and the block of the column in the cursor's current row: while
// the generation stays, the text of a memo block read before is the text the block holds. -1 when
// the cursor cannot tell (not a table's column, no memo file).
Int64 VmxMemoGeneration(SmallInt Cursor, SmallInt Column, Integer& Block);
// The whole text of memo column Column (a number) of the cursor's current row in one call, into
// Text: what a transfer begun, read to its end and ended would give, without the transfer's own
// copy; at most MaxLen characters of it, reading no more of the memo file than they need. 0; -10 no
// such column; -55 a transfer is active; another engine error as the transfer's.
SmallInt VmxReadMemoText(SmallInt Cursor, SmallInt Column, std::string& Text, Integer MaxLen = 0x7FFFFFFF);
// 0; -56 no transfer.
SmallInt VmxEndMemoRead(SmallInt Cursor);
SmallInt VmxEndBlobRead(SmallInt Cursor);
// Writing (table cursor): begin, append, end (VmxBeginBlobWrite ... are declared above).
Integer VmxBeginMemoWrite(SmallInt Cursor, const char* Column);
Integer VmxWriteMemo(SmallInt Cursor, const void* Buffer, Integer Count);
Integer VmxEndMemoWrite(SmallInt Cursor);

// Linked records and n:m relations.
// Finds the record whose key in index IndexName equals KeyText (key parts separated by ","): its
// record number, the cursor on it, Exact when the key matched over its length; -11 (Exact False)
// when there is none; -16 no such index; -47 table locked.
Integer VmxFindByKeyText(SmallInt Cursor, const char* IndexName, const char* KeyText, bool& Exact);
// Narrows a table cursor to the records whose key in its current index lies from Low to High (key
// texts, parts separated by ","); an empty Low removes the range. The cursor then moves to the
// first record it shows: 0; -16 when the cursor is not in index order.
SmallInt VmxSetKeyRange(SmallInt Cursor, const char* Low, const char* High);
// Bracket reading a relation-table cursor: its table current and its tables read-locked: 0.
SmallInt VmxBeginRelationScan(SmallInt Cursor);
SmallInt VmxEndRelationScan(SmallInt Cursor);
// On a cursor over an n:m relation table: links OwnerId to NewId instead of OldId (OldId < 1: a new
// link; NewId < 1: the link removed): 0; -11 when OwnerId has no link to OldId.
SmallInt VmxSetRelationMember(SmallInt Cursor, Integer OwnerId, Integer OldId, Integer NewId);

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
  // Closes a cursor: 0, or a code when it could not be closed (it stays usable then).
  virtual Integer CloseCursor(TVmxCursor* Cursor) = 0;
  // Frees a closed cursor.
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

// Installs Backend (not owned; nil goes back to the backend over the session layer). Install it
// before the first session and remove it only when no cursor or statement is left: the cursor table
// and statement list keep what the backend made.
void SetFlatEngineBackend(TFlatEngineBackend* Backend);
TFlatEngineBackend* FlatEngineBackend();

// ---- SQL statements ----------------------------------------------------------------------------
// A statement handle's TVmxStatement: parse a text, prepare it against a folder, set parameters,
// execute, take the result cursor of a SELECT. Every function answers -104 for an invalid handle.

// Parses SQL: 0; -59 for a syntax error (row and column kept for VmxGetErrorPosition, the parser's
// message recorded in the session); -203 for any other failure.
SmallInt VmxParseStatement(SmallInt Statement, const char16_t* SQL);
// Opens the tables the statement names (relative to Directory for a folder database) and builds
// the SELECT plans: 0, -46, -59, -203 or an open error.
SmallInt VmxPrepare(SmallInt Statement, const char* Directory);
SmallInt VmxClearParams(SmallInt Statement);
// Every parameter of that name (case-insensitive) takes the value; DataType is an engine field type
// code, -1 for a null value; Memo and Blob values with Size >= 0 are Size bytes of binary data.
SmallInt VmxSetParam(SmallInt Statement, const char16_t* Name, const char16_t* Value, Integer Size,
                     SmallInt DataType);
// Runs the statement: the rows affected (0 or more) or a code. When it fails for want of a table
// slot (engine error 94) before it wrote anything, the session's unused tables are closed and it
// runs once more.
Integer VmxExecute(SmallInt Statement, bool Live);
// The result cursor of the last execution entered into the cursor table: its handle; 0 when there
// is none (a second call after a SELECT, or after any other command); -2 when all 255 entries are
// taken (the cursor is freed).
SmallInt VmxGetResultCursor(SmallInt Statement);
// Row and column (1-based) where the last parse or preparation failed: 0.
SmallInt VmxGetErrorPosition(SmallInt Statement, Integer& Row, Integer& Column);
// Closes every table of the session in slots 1 to 62 that no cursor and no statement uses: the
// number of tables closed, or -105 for an invalid session.
Integer VmxCloseUnusedStatementTables(SmallInt Session);
