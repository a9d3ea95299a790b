// A stand-in for the session layer behind the flat engine interface: sessions with real services
// objects, fake relations stored in the real relation list, and fake cursors and statements that
// record what the flat interface does to them. Install it with SetFlatEngineBackend; the destructor
// removes it again and clears every relation, cursor entry and statement it made.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/VmxEng.h"
#include "engine/storage/VmxMarkList.h"
#include "engine/storage/VmxRelationList.h"
#include "engine/storage/VmxServices.h"

struct TFakeCursor {
  TRelationHandle Relation = 0;
  bool Browser = true;
  TVmxTableSet Tables = 0;
  Integer RecNo = 0;
  Integer EditRecNo = 0;  // the record it edits, 0 none
  TVmxMarkList Marks;
  bool RecordLoaded = false;
  Integer CloseResult = 0;  // what closing it answers
  // Blob writing.
  bool Writing = false;
  std::string BlobColumn;
  std::string BlobData;
  Integer BeginResult = 0;
  Integer WriteResult = 0;
  Integer EndResult = 77;  // the id of the stored blob
  ~TFakeCursor() { MarkListClear(Marks); }
};

struct TFakeStatement {
  SmallInt Session = 0;
  TVmxTableSet Tables = 0;
};

struct TFakeTable {
  bool Temporary = false;
  std::string FileName;
  std::string Password;
  Integer Key = 0;
  Integer RecNo = 0;
  std::map<SmallInt, std::string> Columns;
  std::map<SmallInt, Integer> LongInts;  // what SetColumnLongInt wrote
};

inline TVmxCursor* AsCursor(TFakeCursor* C) { return reinterpret_cast<TVmxCursor*>(C); }
inline TFakeCursor* Fake(const TVmxCursor* C) {
  return reinterpret_cast<TFakeCursor*>(const_cast<TVmxCursor*>(C));
}
inline TVmxStatement* AsStatement(TFakeStatement* S) { return reinterpret_cast<TVmxStatement*>(S); }
inline TFakeStatement* Fake(const TVmxStatement* S) {
  return reinterpret_cast<TFakeStatement*>(const_cast<TVmxStatement*>(S));
}

// The fake tables are no relations: while the fake backend is installed, the relation list asks
// this inspector about them instead of the relation unit's (which is linked into every test program
// through the relation test support and would read a fake table as a relation).
class TFakeRelationInspector : public TRelationInspector {
 public:
  bool IsOpen(const TVmxRelation*) const override { return true; }
  TRelationHandle BaseHandle(const TVmxRelation*) const override { return 0; }
  Integer FieldCount(const TVmxRelation*) const override { return 0; }
  TVmxMarkList* Marks(TVmxRelation*) const override { return nullptr; }
};

class TFakeFlatBackend : public TFlatEngineBackend {
 public:
  TFakeFlatBackend() : FSavedInspector(RelationInspector()) {
    SetRelationInspector(&FInspector);
    SetFlatEngineBackend(this);
  }
  ~TFakeFlatBackend() override {
    for (SmallInt H = 1; H <= MaxCursorHandles; ++H) {
      if (TVmxCursor* C = CursorOfHandle(H)) {
        UnregisterCursorHandle(H);
        delete Fake(C);
      }
    }
    for (SmallInt H = 1; H < 1000; ++H)
      if (IsStatementHandle(H)) VmxFreeStatement(H);
    for (auto& [Handle, Table] : Tables) RelationList->Remove(Handle);
    SetFlatEngineBackend(nullptr);
    SetRelationInspector(FSavedInspector);
  }

  // A session; Open gives it a database (services).
  void AddSession(SmallInt No, bool Open = true) {
    Sessions[No] = Open ? std::make_unique<TVmxServices>(No) : nullptr;
  }
  TVmxServices* Services(SmallInt No) { return Sessions.at(No).get(); }

  // A table in Slot of Session, stored in the relation list.
  TFakeTable& AddTable(SmallInt Session, Byte Slot) {
    TRelationHandle H = TRelationList::MakeHandle(Session, Slot);
    RelationList->SetRelation(H, reinterpret_cast<TVmxRelation*>(&Tables[H]));
    return Tables[H];
  }

  // A result cursor (not a browser) registered the way the cursor unit does.
  SmallInt AddResultCursor(TRelationHandle Relation, TVmxTableSet Read) {
    auto* C = new TFakeCursor;
    C->Relation = Relation;
    C->Browser = false;
    C->Tables = Read;
    SmallInt H = RegisterCursorHandle(AsCursor(C));
    if (H == 0) delete C;
    return H;
  }
  static TFakeCursor* FakeOf(SmallInt Cursor) {
    TVmxCursor* C = CursorOfHandle(Cursor);
    return C ? Fake(C) : nullptr;
  }

  bool IsSession(SmallInt No) override { return Sessions.count(No) != 0; }
  bool IsOpenSession(SmallInt No) override { return IsSession(No) && Sessions[No] != nullptr; }
  TVmxServices* SessionServices(SmallInt No) override {
    return IsSession(No) ? Sessions[No].get() : nullptr;
  }
  Integer CloseRelation(SmallInt No, Byte Slot, bool Cascade) override {
    CloseCalls.push_back({No, Slot, Cascade});
    return CloseResult;
  }
  Integer DeleteTable(SmallInt No, const std::string& FileName, const std::string& Password,
                      Integer Key) override {
    DeleteCalls.push_back({No, FileName, Password, Key});
    return DeleteResult;
  }
  bool TemporaryTable(TRelationHandle Relation, std::string& FileName, std::string& Password,
                      Integer& Key) override {
    const TFakeTable& T = Tables.at(Relation);
    if (!T.Temporary) return false;
    FileName = T.FileName;
    Password = T.Password;
    Key = T.Key;
    return true;
  }
  Integer TableRecNo(TRelationHandle Relation) override { return Tables.at(Relation).RecNo; }
  std::string ColumnName(TRelationHandle Relation, SmallInt Column) override {
    return Tables.at(Relation).Columns[Column];
  }
  void SetColumnLongInt(TRelationHandle Relation, SmallInt Column, Integer Value) override {
    Tables.at(Relation).LongInts[Column] = Value;
  }
  TVmxCursor* NewTableCursor(SmallInt Handle, SmallInt SessionNo, Byte Slot) override {
    if (FailNewCursor) return nullptr;
    auto* C = new TFakeCursor;
    C->Relation = TRelationList::MakeHandle(SessionNo, Slot);
    C->Tables = TableSetOf(Slot);
    C->BeginResult = NextBeginResult;
    C->WriteResult = NextWriteResult;
    C->EndResult = NextEndResult;
    NewCursorHandles.push_back(Handle);
    return AsCursor(C);
  }
  Integer CloseCursor(TVmxCursor* C) override { return Fake(C)->CloseResult; }
  void FreeCursor(TVmxCursor* C) override {
    TFakeCursor* F = Fake(C);
    FreedCursors.push_back({F->Relation, F->Writing, F->BlobColumn, F->BlobData});
    delete F;
  }
  bool IsBrowser(const TVmxCursor* C) override { return Fake(C)->Browser; }
  TRelationHandle CursorRelation(const TVmxCursor* C) override { return Fake(C)->Relation; }
  TVmxTableSet CursorTables(const TVmxCursor* C) override { return Fake(C)->Tables; }
  bool IsEditingRecord(const TVmxCursor* C, TRelationHandle Relation, Integer RecNo) override {
    return Fake(C)->Relation == Relation && Fake(C)->EditRecNo != 0 && Fake(C)->EditRecNo == RecNo;
  }
  Integer CursorRecNo(const TVmxCursor* C) override { return Fake(C)->RecNo; }
  TVmxMarkList& CursorMarks(TVmxCursor* C) override { return Fake(C)->Marks; }
  void LoadTableRecord(TVmxCursor* C) override { Fake(C)->RecordLoaded = true; }
  Integer BeginBlobWrite(TVmxCursor* C, const std::string& Column) override {
    TFakeCursor* F = Fake(C);
    if (F->BeginResult < 0) return F->BeginResult;
    F->Writing = true;
    F->BlobColumn = Column;
    F->BlobData.clear();
    return 0;
  }
  Integer WriteBlob(TVmxCursor* C, const void* Data, Integer Count) override {
    TFakeCursor* F = Fake(C);
    if (!F->Writing) return VmxCode::NoBlobTransfer;
    if (F->WriteResult < 0) return F->WriteResult;
    F->BlobData.append(static_cast<const char*>(Data), static_cast<size_t>(Count));
    WriteSizes.push_back(Count);
    return 0;
  }
  Integer EndBlobWrite(TVmxCursor* C) override {
    TFakeCursor* F = Fake(C);
    if (!F->Writing) return VmxCode::NoBlobTransfer;
    F->Writing = false;
    return F->EndResult;
  }
  TVmxStatement* NewStatement(SmallInt SessionNo) override {
    auto* S = new TFakeStatement;
    S->Session = SessionNo;
    return AsStatement(S);
  }
  void FreeStatement(TVmxStatement* S) override {
    ++FreedStatements;
    delete Fake(S);
  }
  SmallInt StatementSession(const TVmxStatement* S) override { return Fake(S)->Session; }
  TVmxTableSet StatementTables(const TVmxStatement* S) override { return Fake(S)->Tables; }

  struct TCloseCall {
    SmallInt Session;
    Byte Slot;
    bool Cascade;
  };
  struct TDeleteCall {
    SmallInt Session;
    std::string FileName, Password;
    Integer Key;
  };

  std::map<SmallInt, std::unique_ptr<TVmxServices>> Sessions;
  std::map<TRelationHandle, TFakeTable> Tables;
  std::vector<TCloseCall> CloseCalls;
  std::vector<TDeleteCall> DeleteCalls;
  struct TFreedCursor {
    TRelationHandle Relation;
    bool Writing;  // a blob transfer was still open
    std::string BlobColumn, BlobData;
  };
  std::vector<TFreedCursor> FreedCursors;
  std::vector<SmallInt> NewCursorHandles;
  std::vector<Integer> WriteSizes;
  Integer CloseResult = 0;
  Integer DeleteResult = 0;
  bool FailNewCursor = false;
  Integer NextBeginResult = 0, NextWriteResult = 0, NextEndResult = 77;
  Integer FreedStatements = 0;

 private:
  TFakeRelationInspector FInspector;
  const TRelationInspector* FSavedInspector;
};
