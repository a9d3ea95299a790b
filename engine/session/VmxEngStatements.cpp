// The flat interface's SQL statement functions over TVmxStatement.
#include <memory>

#include "engine/session/VmxEng.h"
#include "engine/session/VmxSession.h"
#include "engine/sql/VmxStatement.h"
#include "engine/sql/VmxSqlTree.h"

namespace {

// Resolves a statement number to its TVmxStatement and runs parsing, preparation, parameter
// setting or execution on it, handing a result on as a cursor handle. Each function taking a
// statement number looks it up anew and returns InvalidStatementHandle when there is none. State
// between calls, such as the result and the error position, stays in the statement object.
std::u16string WideOf(const char16_t* S) { return S != nullptr ? std::u16string(S) : std::u16string(); }

}  // namespace

SmallInt VmxParseStatement(SmallInt Statement, const char16_t* SQL) {
  TVmxStatement* s = StatementOf(Statement);
  if (s == nullptr) return VmxCode::InvalidStatementHandle;
  return s->Parse(WideOf(SQL));
}

SmallInt VmxPrepare(SmallInt Statement, const char* Directory) {
  TVmxStatement* s = StatementOf(Statement);
  if (s == nullptr) return VmxCode::InvalidStatementHandle;
  return s->Prepare(Directory != nullptr ? Directory : "");
}

SmallInt VmxClearParams(SmallInt Statement) {
  TVmxStatement* s = StatementOf(Statement);
  if (s == nullptr) return VmxCode::InvalidStatementHandle;
  s->ClearParams();
  return VmxCode::NoError;
}

SmallInt VmxSetParam(SmallInt Statement, const char16_t* Name, const char16_t* Value, Integer Size,
                     SmallInt DataType) {
  TVmxStatement* s = StatementOf(Statement);
  if (s == nullptr) return VmxCode::InvalidStatementHandle;
  // A negative DataType marks the parameter as null: -1 is passed on as SqlNullType, while 3 goes
  // through as type 3.
  s->SetParam(SqlNarrow(WideOf(Name)), WideOf(Value), DataType < 0 ? SqlNullType : Byte(DataType), Size);
  return VmxCode::NoError;
}

// Returns how many tables were closed, or InvalidSessionHandle. With open slots used 0, 2 and 0
// times, the middle one is skipped and the result is 2 if both closes return 0.
Integer VmxCloseUnusedStatementTables(SmallInt SessionNo) {
  TVmxSession* session = SessionByNumber(SessionNo);
  if (session == nullptr) return VmxCode::InvalidSessionHandle;
  Integer closed = 0;
  for (Byte slot = 1; slot <= MaxSessionSlot; ++slot) {
    if (!session->IsOpenSlot(slot)) continue;
    const TRelationHandle h = session->HandleOfSlot(slot);
    if (VmxTableUseCount(h) != 0) continue;
    if (session->CloseRelation(slot, true) == 0) ++closed;
  }
  return closed;
}

Integer VmxExecute(SmallInt Statement, bool Live) {
  TVmxStatement* s = StatementOf(Statement);
  if (s == nullptr) return VmxCode::InvalidStatementHandle;
  TVmxServices* services = s->Session->Services.get();
  // A slot shortage left over from an earlier call must not count for this one.
  if (services != nullptr && services->LastError == -94) services->LastError = 0;
  // A negative result is a failure; zero or more goes straight back to the caller.
  const Integer r = s->Execute(false, Live);
  if (r >= 0) return r;
  // Out of table slots: free the unused ones and run again, unless rows were written already
  // (running again would write them twice).
  if (services == nullptr || services->LastError != -94 || s->RowsWritten != 0) return r;
  VmxCloseUnusedStatementTables(s->Session->Number());
  // There is only one second try: its result is returned even if slots run short again.
  return s->Execute(false, Live);
}

SmallInt VmxGetResultCursor(SmallInt Statement) {
  TVmxStatement* s = StatementOf(Statement);
  if (s == nullptr) return VmxCode::InvalidStatementHandle;
  if (!s->HasResult()) return 0;
  // The cursor belongs to this function until it has a handle, so the failure path below also
  // destroys it on return.
  std::unique_ptr<TVmxCursor> c(s->TakeResult());
  const Word h = c->RegisterHandle();
  if (h == 0) {
    c->Close();
    ReleaseTemporaryTables(*s->Session, *c);
    return VmxCode::OutOfMemory;
  }
  // The registered handle now refers to the cursor; without this release it would be destroyed on
  // return and the handle would dangle.
  c.release();
  return SmallInt(h);
}

SmallInt VmxGetErrorPosition(SmallInt Statement, Integer& Row, Integer& Column) {
  TVmxStatement* s = StatementOf(Statement);
  if (s == nullptr) return VmxCode::InvalidStatementHandle;
  Row = s->ErrorRow;
  Column = s->ErrorColumn;
  return VmxCode::NoError;
}
