// Flat functions not yet built answer -102 (internal error).
#include "engine/session/VmxEng.h"

// Answers calls of the flat engine interface with a fixed refusal: each function that has a result
// returns VmxCode::InternalError at once, and the one without a result does nothing. The
// parameters are unnamed, so handles, names, buffers and callbacks go unread. No session, table or
// cursor state is kept, which means the calls need no order here and a begin call leaves nothing
// for its end call to release. Output buffers and reference parameters keep whatever the caller
// had put in them.
SmallInt VmxCreateSession() { return VmxCode::InternalError; }
SmallInt VmxOpenDatabase(SmallInt, const char*, Word) { return VmxCode::InternalError; }
SmallInt VmxSetConnectionInfo(SmallInt, const TVmxConnectionInfo&) { return VmxCode::InternalError; }
// There is no result to carry an error, so the structure simply keeps the contents it came with. A
// caller has to set its fields itself before reading them.
void VmxInitConnectionInfo(TVmxConnectionInfo&) {}
SmallInt VmxSetPasswordCallback(SmallInt, TVmxPasswordCallback) { return VmxCode::InternalError; }
SmallInt VmxSetSessionOption(SmallInt, bool) { return VmxCode::InternalError; }
SmallInt VmxSetBlockSizes(SmallInt, Integer, Integer) { return VmxCode::InternalError; }
// A yes/no question gets the same code. It is nonzero, so a caller has to test for a negative
// result before it reads the answer as true.
SmallInt VmxIsSingleFile(SmallInt) { return VmxCode::InternalError; }
// The negative result stands where a handle would be. It must be checked before it is passed on as
// one.
SmallInt VmxFindTable(SmallInt, const char*) { return VmxCode::InternalError; }
SmallInt VmxTableHandleOfSlot(SmallInt, SmallInt) { return VmxCode::InternalError; }
SmallInt VmxOpenTable(SmallInt, const char*, const char*, Integer, Word, bool) { return VmxCode::InternalError; }
SmallInt VmxDeleteTable(SmallInt, const char*, const char*, Integer) { return VmxCode::InternalError; }
SmallInt VmxCloseCursorsAndTables(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxCloseUnusedTables(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxCloseDatabase(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxDeleteSession(SmallInt) { return VmxCode::InternalError; }
// The name buffer is not even terminated here, so its text may be read after a successful result
// only.
SmallInt VmxGetTableName(TRelationHandle, char*, Integer, bool) { return VmxCode::InternalError; }
SmallInt VmxGetLanguageDriver(TRelationHandle, char*) { return VmxCode::InternalError; }
SmallInt VmxGetIndexNames(TRelationHandle, char*, Integer) { return VmxCode::InternalError; }
SmallInt VmxGetIndexSpecification(TRelationHandle, const char*, char*, Integer, bool, bool) { return VmxCode::InternalError; }
// The progress callback is not called, not even once for a start or an end, so a caller must not
// wait for it to learn that the work is over.
SmallInt VmxAddIndex(TRelationHandle, const char*, const char*, bool, TVmxProgressCallback) { return VmxCode::InternalError; }
SmallInt VmxRebuildIndex(TRelationHandle, const char*, TVmxProgressCallback) { return VmxCode::InternalError; }
SmallInt VmxGetRelationTableName(TRelationHandle, const char*, char*, Integer) { return VmxCode::InternalError; }
SmallInt VmxGetRelationFields(TRelationHandle, TRelationHandle, char*, Integer) { return VmxCode::InternalError; }
SmallInt VmxGetLinkDescription(TRelationHandle, TRelationHandle, char*, Integer) { return VmxCode::InternalError; }
SmallInt VmxOpenLinkedCursor(SmallInt, TRelationHandle, const char*, const char*) { return VmxCode::InternalError; }
SmallInt VmxOpenRelationCursor(SmallInt, const void*, const char*) { return VmxCode::InternalError; }
// The wider Integer result holds the code unchanged. Being negative, it cannot be confused with a
// number of appended records.
Integer VmxAppendFromCursor(SmallInt, SmallInt, const char*, const SmallInt*, Integer, bool, TVmxProgressCallback) { return VmxCode::InternalError; }
SmallInt VmxFirst(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxLast(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxSkip(SmallInt, Integer) { return VmxCode::InternalError; }
SmallInt VmxSkipFiltered(SmallInt, Integer, bool) { return VmxCode::InternalError; }
Integer VmxGoToRecord(SmallInt, Integer) { return VmxCode::InternalError; }
Integer VmxGetRecNo(SmallInt) { return VmxCode::InternalError; }
Integer VmxGetSequenceNo(SmallInt) { return VmxCode::InternalError; }
Integer VmxGoToSequenceNo(SmallInt, Integer) { return VmxCode::InternalError; }
SmallInt VmxIsSequenced(SmallInt) { return VmxCode::InternalError; }
// A count of -102 makes a loop from 1 to the count run no times, which looks just like an empty
// table. Only a test of the sign tells the two apart.
Integer VmxGetRecordCount(SmallInt) { return VmxCode::InternalError; }
Integer VmxGetRecordSize(SmallInt) { return VmxCode::InternalError; }
// The record buffer is left as it was, so bytes of a record read earlier would still be in it
// after this call.
SmallInt VmxReadRecord(SmallInt, void*) { return VmxCode::InternalError; }
SmallInt VmxGetColumnCount(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxGetColumnSpec(SmallInt, SmallInt, TFieldSpec&) { return VmxCode::InternalError; }
SmallInt VmxGetColumnType(SmallInt, SmallInt) { return VmxCode::InternalError; }
// Neither the value buffer nor the Integer reference is written. A caller that uses the reference
// must give it a value beforehand or check the result first.
SmallInt VmxGetColumnValue(SmallInt, const void*, SmallInt, SmallInt, void*, Integer, Integer&) { return VmxCode::InternalError; }
SmallInt VmxGetColumnText(SmallInt, const char*, char*, Integer) { return VmxCode::InternalError; }
SmallInt VmxGetLinkText(SmallInt, const void*, SmallInt, char*, Integer) { return VmxCode::InternalError; }
SmallInt VmxGetLinkTextByName(SmallInt, const char*, char*, Integer) { return VmxCode::InternalError; }
Integer VmxGetAutoIncValue(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxSetAutoIncValue(SmallInt, Integer) { return VmxCode::InternalError; }
SmallInt VmxCanModify(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxGetTableLevel(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxGetTableNameOfCursor(SmallInt, char*, Integer, bool) { return VmxCode::InternalError; }
// The callback is not stored, so no later move of the cursor can reach it through this call.
SmallInt VmxSetRecordMovedCallback(SmallInt, TVmxRecordMovedCallback) { return VmxCode::InternalError; }
SmallInt VmxInitRecord(SmallInt, void*) { return VmxCode::InternalError; }
SmallInt VmxPutRecord(SmallInt, const void*) { return VmxCode::InternalError; }
SmallInt VmxSetColumnValue(SmallInt, void*, SmallInt, SmallInt, const void*, bool) { return VmxCode::InternalError; }
SmallInt VmxEnumOrdinal(SmallInt, SmallInt, const char*) { return VmxCode::InternalError; }
// No insert state is entered, and the matching post and cancel calls refuse in the same way
// whether or not this one came first.
SmallInt VmxBeginInsert(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxPostInsert(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxCancelInsert(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxBeginEdit(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxPostEdit(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxCancelEdit(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxDeleteRecord(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxSetIndex(SmallInt, const char*) { return VmxCode::InternalError; }
SmallInt VmxSetOrderByName(SmallInt, const char*, bool) { return VmxCode::InternalError; }
// The condition text is not parsed, so a faulty condition and a correct one get the same answer.
SmallInt VmxSetFilterCondition(SmallInt, const char16_t*, Byte) { return VmxCode::InternalError; }
SmallInt VmxActivateFilter(SmallInt, bool) { return VmxCode::InternalError; }
Integer VmxSearch(SmallInt, const char16_t*, Byte, TVmxProgressCallback) { return VmxCode::InternalError; }
Integer VmxSearchFullText(SmallInt, const void*, bool, TVmxProgressCallback) { return VmxCode::InternalError; }
SmallInt VmxTranslateCondition(SmallInt, const char16_t*, char16_t*, Integer) { return VmxCode::InternalError; }
SmallInt VmxCompileCondition(SmallInt, void*, const char16_t*, Integer) { return VmxCode::InternalError; }
SmallInt VmxEvalCondition(SmallInt, const void*) { return VmxCode::InternalError; }
// The sign of a comparison usually gives the order. Here -102 would read as "less", so the error
// code has to be tested before the sign is used.
SmallInt VmxCompareBookmarks(SmallInt, const char*, Integer, Integer) { return VmxCode::InternalError; }
Integer VmxBeginMemoRead(SmallInt, const char*) { return VmxCode::InternalError; }
Integer VmxBeginBlobRead(SmallInt, const char*) { return VmxCode::InternalError; }
Integer VmxReadMemo(SmallInt, void*, Integer) { return VmxCode::InternalError; }
Integer VmxReadBlob(SmallInt, void*, Integer) { return VmxCode::InternalError; }
SmallInt VmxEndMemoRead(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxEndBlobRead(SmallInt) { return VmxCode::InternalError; }
Integer VmxBeginMemoWrite(SmallInt, const char*) { return VmxCode::InternalError; }
Integer VmxWriteMemo(SmallInt, const void*, Integer) { return VmxCode::InternalError; }
Integer VmxEndMemoWrite(SmallInt) { return VmxCode::InternalError; }
// The bool reference is not set, so it says nothing about a match after this call.
Integer VmxFindByKeyText(SmallInt, const char*, const char*, bool&) { return VmxCode::InternalError; }
SmallInt VmxBeginRelationScan(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxEndRelationScan(SmallInt) { return VmxCode::InternalError; }
SmallInt VmxSetRelationMember(SmallInt, Integer, Integer, Integer) { return VmxCode::InternalError; }
