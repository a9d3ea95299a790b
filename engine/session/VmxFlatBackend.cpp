// The flat interface's backend over sessions, relations and table browsers.
#include "engine/session/VmxFlatBackend.h"

#include <cstring>

#include "engine/session/VmxBrowser.h"
#include "engine/session/VmxEngInternal.h"
#include "engine/sql/VmxStatement.h"

namespace {

// Carries out the flat interface's backend calls on real sessions, relations, table browsers and
// statements. Session numbers and relation handles are looked up anew on each call, and a failed
// lookup gives an error code, null, zero or an empty value. Cursors and statements made here
// belong to the caller until they come back to FreeCursor or FreeStatement. A blob write runs over
// several calls, begin, chunks and end, and its state lives in the browser's Transfer fields
// between them.
TVmxBrowser* AsBrowser(TVmxCursor* C) { return dynamic_cast<TVmxBrowser*>(C); }

}  // namespace

TSessionFlatBackend& SessionFlatBackend() {
  // Never destroyed: the statement list may still free statements through it at the process end.
  static TSessionFlatBackend* Backend = new TSessionFlatBackend;
  return *Backend;
}

bool TSessionFlatBackend::IsSession(SmallInt SessionNo) { return SessionList().IsSession(SessionNo); }

bool TSessionFlatBackend::IsOpenSession(SmallInt SessionNo) {
  return SessionList().IsOpenSession(SessionNo);
}

// The pointer is borrowed: the session's smart pointer keeps ownership, so it must not be deleted
// or kept longer than the session.
TVmxServices* TSessionFlatBackend::SessionServices(SmallInt SessionNo) {
  TVmxSession* S = SessionByNumber(SessionNo);
  return S ? S->Services.get() : nullptr;
}

Integer TSessionFlatBackend::CloseRelation(SmallInt SessionNo, Byte Slot, bool Cascade) {
  TVmxSession* S = FlatOpenSession(SessionNo);
  if (!S) return -17;
  // 1: a clone of the table is open and nothing was closed; the table is still there.
  const SmallInt Result = S->CloseRelation(Slot, Cascade);
  // Callers take a negative number as failure, so the positive "still open" result becomes -49.
  // Thus 1 turns into -49, while 0 and negative codes pass through.
  return Result > 0 ? -49 : Result;
}

Integer TSessionFlatBackend::DeleteTable(SmallInt SessionNo, const std::string& FileName,
                                         const std::string& Password, Integer Key) {
  TVmxSession* S = FlatOpenSession(SessionNo);
  return S ? S->DeleteTable(FileName, Password, Key) : -17;
}

// The three output arguments are written only when the answer is true. For an unknown handle or an
// ordinary table they keep their old values.
bool TSessionFlatBackend::TemporaryTable(TRelationHandle Relation, std::string& FileName,
                                         std::string& Password, Integer& Key) {
  TVmxRelation* R = FlatRelation(Relation);
  if (R == nullptr || !R->IsTemporaryTable) return false;
  FileName = R->DataFile->GetFullName();
  Password = R->DataFile->Password;
  Key = Integer(R->DataFile->TableKey);
  return true;
}

Integer TSessionFlatBackend::TableRecNo(TRelationHandle Relation) {
  TVmxRelation* R = FlatRelation(Relation);
  return R ? R->CurrentRecNo() : 0;
}

std::string TSessionFlatBackend::ColumnName(TRelationHandle Relation, SmallInt Column) {
  TVmxRelation* R = FlatRelation(Relation);
  std::string Name;
  // Columns count from 1. Number 0, or one past ColumnCount(), leaves the name empty instead of
  // reaching GetColumnName.
  if (R && Column >= 1 && Column <= R->ColumnCount()) R->GetColumnName(Column, Name);
  return Name;
}

void TSessionFlatBackend::SetColumnLongInt(TRelationHandle Relation, SmallInt Column, Integer Value) {
  TVmxRelation* R = FlatRelation(Relation);
  if (R && Column >= 1 && Column <= R->ColumnCount())
    R->DataFile->SetColumnLongInt(R->RecordBuffer(), Column, Value);
}

TVmxCursor* TSessionFlatBackend::NewTableCursor(SmallInt Handle, SmallInt SessionNo, Byte Slot) {
  TVmxSession* S = FlatOpenSession(SessionNo);
  if (S == nullptr || !S->IsOpenSlot(Slot)) return nullptr;
  auto* B = new TVmxBrowser(S, Slot);
  // The handle is in place before Open runs, so code reached from Open already sees the cursor
  // under its number.
  B->CursorHandle = Word(Handle);
  B->Open();
  B->DefineColumns("", "");
  return B;
}

Integer TSessionFlatBackend::CloseCursor(TVmxCursor* Cursor) { return Cursor->Close(); }

void TSessionFlatBackend::FreeCursor(TVmxCursor* Cursor) {
  // The destructor runs with handle 0, no longer with the number the cursor was known by.
  Cursor->CursorHandle = 0;
  delete Cursor;
}

bool TSessionFlatBackend::IsBrowser(const TVmxCursor* Cursor) {
  return Cursor != nullptr && Cursor->IsTableBrowser();
}

TRelationHandle TSessionFlatBackend::CursorRelation(const TVmxCursor* Cursor) { return Cursor->Handle; }

TVmxTableSet TSessionFlatBackend::CursorTables(const TVmxCursor* Cursor) {
  return Cursor->ReadTables;
}

bool TSessionFlatBackend::IsEditingRecord(const TVmxCursor* Cursor, TRelationHandle Relation,
                                          Integer RecNo) {
  return const_cast<TVmxCursor*>(Cursor)->IsEditingRecord(Relation, RecNo);
}

Integer TSessionFlatBackend::CursorRecNo(const TVmxCursor* Cursor) {
  return const_cast<TVmxCursor*>(Cursor)->RecNo();
}

TVmxMarkList& TSessionFlatBackend::CursorMarks(TVmxCursor* Cursor) { return Cursor->MarkList; }

// Brings the browser to the record its relation stands on without moving the relation. Number, key
// and bytes are taken together, because a mix of two records would pair a row with the wrong
// position.
void TSessionFlatBackend::LoadTableRecord(TVmxCursor* Cursor) {
  TVmxBrowser* B = AsBrowser(Cursor);
  TVmxRelation* R = B ? B->Relation() : nullptr;
  if (R == nullptr) return;
  B->CurrentRecNo = R->CurrentRecNo();
  B->CurrentKey = R->KeyBuffer;
  // The smaller of the two sizes bounds the copy. With a row of 40 bytes and a record of 32, the
  // last 8 bytes of the row stay as they were.
  std::memcpy(B->Row.data(), R->RecordBuffer(), std::min<std::size_t>(B->Row.size(), R->DataFile->RecordSize));
}

Integer TSessionFlatBackend::BeginBlobWrite(TVmxCursor* Cursor, const std::string& Column) {
  TVmxBrowser* B = AsBrowser(Cursor);
  if (B == nullptr) return VmxCode::InvalidCursorHandle;
  // One transfer at a time per browser: a column number other than 0 marks one as running, whether
  // it reads or writes.
  if (B->TransferColumn != 0) return VmxCode::BlobTransferActive;
  const SmallInt C = B->ColumnByName(Column);
  if (C < 0) return VmxCode::UnknownColumn;
  const Byte Type = B->Columns[std::size_t(C - 1)].Desc.FieldType;
  if (Type != vftMemo && Type != vftBlob && Type != vftWideMemo) return -23;
  // Nothing is changed before this point, so a refused begin leaves the browser as it was.
  // Clearing the data and position keeps bytes of an earlier transfer out of this value.
  B->TransferColumn = C;
  B->TransferWriting = true;
  B->TransferData.clear();
  B->TransferPos = 0;
  return VmxCode::NoError;
}

Integer TSessionFlatBackend::WriteBlob(TVmxCursor* Cursor, const void* Data, Integer Count) {
  TVmxBrowser* B = AsBrowser(Cursor);
  return B ? B->WriteTransferChunk(Data, Count) : VmxCode::InvalidCursorHandle;
}

Integer TSessionFlatBackend::EndBlobWrite(TVmxCursor* Cursor) {
  TVmxBrowser* B = AsBrowser(Cursor);
  if (B == nullptr) return VmxCode::InvalidCursorHandle;
  if (B->TransferColumn == 0) return VmxCode::NoBlobTransfer;
  if (!B->TransferWriting) return VmxCode::BlobTransferActive;
  // While a record is being inserted or edited the value is written with it when it is posted
  // (a cancelled edit leaves no chain behind).
  if (B->InsertCount > 0 || B->EditCount > 0) return B->EndTransferWrite();
  // Otherwise the value goes to the files now and its id is handed back. It is written for a copy
  // of the record whose column is empty, so that no chain of a stored record is given up here.
  TVmxRelation* R = B->Relation();
  const TVmxColumn& Col = B->Columns[std::size_t(B->TransferColumn - 1)];
  // Work on a copy: until the write has succeeded, the browser's row keeps its old id.
  std::vector<Byte> Record(B->Row);
  Record.resize(R->DataFile->RecordSize);
  // With id 0 in the copy, the write starts a new value rather than replacing the one the stored
  // record points to.
  R->DataFile->SetColumnLongInt(Record.data(), Col.Source, 0);
  const Integer E = Col.Desc.FieldType == vftMemo ? R->WriteMemo(Record.data(), Col.Source, B->TransferData)
                                                  : R->WriteBlob(Record.data(), Col.Source, B->TransferData);
  // The transfer is ended before the error is looked at, so a failed write goes through the same
  // ending as a successful one.
  B->EndTransferRead();
  if (E != 0) return BlockWriteResult(E);
  Integer Id = 0;
  R->DataFile->GetColumnLongInt(Record.data(), Col.Source, Id);
  // The new id also goes into the browser's row, so the row and the returned id agree.
  R->DataFile->SetColumnLongInt(B->Row.data(), Col.Source, Id);
  return Id;
}

TVmxStatement* TSessionFlatBackend::NewStatement(SmallInt SessionNo) {
  TVmxSession* S = SessionByNumber(SessionNo);
  return S != nullptr ? new TVmxStatement(S) : nullptr;
}

void TSessionFlatBackend::FreeStatement(TVmxStatement* Statement) { delete Statement; }

SmallInt TSessionFlatBackend::StatementSession(const TVmxStatement* Statement) {
  // A missing statement answers 0 instead of being dereferenced.
  return Statement != nullptr ? Statement->Session->Number() : SmallInt(0);
}

TVmxTableSet TSessionFlatBackend::StatementTables(const TVmxStatement* Statement) {
  if (Statement == nullptr) return 0;
  // A result not taken yet uses its tables too (a grouped result its temporary table).
  const TVmxCursor* r = Statement->Result;
  // The sets are bit masks joined with or, so a table named twice counts once. The result's own
  // slot is added separately in case ReadTables does not list it.
  return Statement->UsedTables | (r != nullptr ? r->ReadTables | TableSetOf(r->Slot) : TVmxTableSet(0));
}
