// The native language over a session: the table access its compiler and interpreter use, and the
// condition language of its cursors.
//
// TVmxSessionTableAccess answers the language's questions about tables from the relations of the
// session, like TVmxRelationTables, and hands everything that belongs to the session proper to it:
// the current table (the session's, so that compiling and evaluating see the table the session
// made current), the link network, linked-table scans, link paths, table-set locks and states, and
// the index choice for a condition. OpenDatabase creates one per session and installs it as the
// session's table access.
//
// TVmxNativeConditions compiles filter, mark and locate conditions with the session's compiler
// and evaluates them with its interpreter, the cursor's table being the current table meanwhile.
// It is the condition language of every cursor unless another is installed.
#pragma once

#include <array>
#include <string>

#include "engine/language/VmxRelationTables.h"
#include "engine/session/VmxCursor.h"
#include "engine/session/VmxSession.h"

class TVmxSessionTableAccess : public TVmxRelationTables {
 public:
  explicit TVmxSessionTableAccess(TVmxSession& ASession);

  TRelationHandle CurrentHandle() override;
  void SetCurrentSlot(TRelationHandle Handle) override;
  Byte FindRelation(const std::string& FileName) override;
  TVmxTableSet LinkSet() override;

  void FollowLinkPath(const std::vector<TVmxPathStep>& Steps, SmallInt& Error, Integer& RecNo,
                      SmallInt& LastField, Byte& LastSlot) override;
  TVmxTableSet AddLinkMasters(TVmxTableSet Tables) override;
  void SaveTableStates(TVmxTableSet Tables) override;
  void RestoreTableStates(TVmxTableSet Tables) override;
  Integer LockTables(bool ForWrite, TVmxTableSet Tables) override;
  Integer UnlockTables(bool ForWrite, TVmxTableSet Tables) override;
  SmallInt BeginLinkScan(Byte Slot, bool ReadFirst, TVmxTableSet Tables) override;
  bool NextLinkRow(SmallInt Level) override;
  void ChooseIndexForCondition(Byte Slot, const std::string& Code) override;
  void RestoreAccessOrder(Byte Slot) override;
  SmallInt CreateTableLike(Byte Slot, const std::string& FileName, SmallInt Level, Integer NextAutoInc) override;
  // The script's copy-record command: CopyMatchingFields of the session.
  bool CopyRecord(Byte TargetSlot, Byte SourceSlot) override;
  Integer ExportToDBase(Byte Slot, const std::string& DbfName, Integer FieldCount) override;
  // The script's import converts the dBase file's texts from code page 850.
  Integer ImportFromDBase(const std::string& DbfName, const std::string& TableName) override;
  // The session's two interpreter flags are the pending lock result and the value it takes next.
  Byte TakePendingLockResult(Byte Outcome) override;

 private:
  struct TSavedOrder {
    Byte Index = 0;
    TVmxAccessOrder Order = aoRecordNumber;
  };
  TVmxSession& FSession;
  std::array<TSavedOrder, TVmxSession::SlotCount> FSavedOrders{};
};

class TVmxNativeConditions : public TVmxConditionLanguage {
 public:
  // 0, or the compiler's error number (positive); 58 when the session has no language.
  SmallInt CompileCondition(TVmxSession& Session, Byte Slot, const std::u16string& Text, std::string& Code) override;
  SmallInt EvaluateCondition(TVmxSession& Session, Byte Slot, const std::string& Code, bool& Result) override;
  // The interpreter's analysis of Code with the table in Slot current: no record is read, no
  // variable is assigned and no key range is set. 0, or its error number (positive).
  SmallInt CheckCondition(TVmxSession& Session, Byte Slot, const std::string& Code) override;
  // The condition in evaluation mode Mode (0 analysis, 2 pre-test on the current key, 3 full)
  // with the table in Slot current; Result is the interpreter's verdict for that mode. 0 or the
  // evaluation's error number.
  static SmallInt Solve(TVmxSession& Session, Byte Slot, const std::string& Code, Byte Mode, bool& Result);
};

// The process-wide native condition language.
TVmxNativeConditions& NativeConditions();
