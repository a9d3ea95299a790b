// The flat interface's backend over the real session layer: sessions of the session list, table
// browsers as table cursors, the relations' temporary-table marks. It is the backend the flat
// interface uses whenever no other one is installed (tests may install a stand-in).
#pragma once

#include "engine/session/VmxEng.h"

class TSessionFlatBackend final : public TFlatEngineBackend {
 public:
  bool IsSession(SmallInt SessionNo) override;
  bool IsOpenSession(SmallInt SessionNo) override;
  TVmxServices* SessionServices(SmallInt SessionNo) override;
  Integer CloseRelation(SmallInt SessionNo, Byte Slot, bool Cascade) override;
  Integer DeleteTable(SmallInt SessionNo, const std::string& FileName, const std::string& Password,
                      Integer Key) override;
  bool TemporaryTable(TRelationHandle Relation, std::string& FileName, std::string& Password,
                      Integer& Key) override;
  Integer TableRecNo(TRelationHandle Relation) override;
  std::string ColumnName(TRelationHandle Relation, SmallInt Column) override;
  void SetColumnLongInt(TRelationHandle Relation, SmallInt Column, Integer Value) override;
  TVmxCursor* NewTableCursor(SmallInt Handle, SmallInt SessionNo, Byte Slot) override;
  Integer CloseCursor(TVmxCursor* Cursor) override;
  void FreeCursor(TVmxCursor* Cursor) override;
  bool IsBrowser(const TVmxCursor* Cursor) override;
  TRelationHandle CursorRelation(const TVmxCursor* Cursor) override;
  TVmxTableSet CursorTables(const TVmxCursor* Cursor) override;
  bool IsEditingRecord(const TVmxCursor* Cursor, TRelationHandle Relation, Integer RecNo) override;
  Integer CursorRecNo(const TVmxCursor* Cursor) override;
  TVmxMarkList& CursorMarks(TVmxCursor* Cursor) override;
  void LoadTableRecord(TVmxCursor* Cursor) override;
  Integer BeginBlobWrite(TVmxCursor* Cursor, const std::string& Column) override;
  Integer WriteBlob(TVmxCursor* Cursor, const void* Data, Integer Count) override;
  Integer EndBlobWrite(TVmxCursor* Cursor) override;
  // Statements: none can be made yet.
  TVmxStatement* NewStatement(SmallInt SessionNo) override;
  void FreeStatement(TVmxStatement* Statement) override;
  SmallInt StatementSession(const TVmxStatement* Statement) override;
  TVmxTableSet StatementTables(const TVmxStatement* Statement) override;
};

// The one backend over the session layer.
TSessionFlatBackend& SessionFlatBackend();
