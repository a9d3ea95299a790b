/*
 * Connects the language's compiler and interpreter to one session. The table-access methods pass
 * questions on to the session or to the relation in a slot, adding small conversions such as a
 * zero for "nothing there". The condition methods run compiled code against a chosen slot by
 * swapping the session's CurrentSlot around the call, so both halves depend on that shared field.
 * They answer 58 until the session has its services, the compiler or interpreter needed, and an
 * installed table access.
 */
#include "engine/session/VmxSessionLanguage.h"

#include "engine/session/VmxDBase.h"

#include "engine/language/VmxExpression.h"

// ---- Table access --------------------------------------------------------------------------------

TVmxSessionTableAccess::TVmxSessionTableAccess(TVmxSession& ASession)
    : TVmxRelationTables(ASession.Number(), ASession.Services.get()), FSession(ASession) {}

// The relation is looked up first, so a current slot that holds no table gives handle 0 instead of
// a number derived from the slot.
TRelationHandle TVmxSessionTableAccess::CurrentHandle() {
  return FSession.CurrentRelation() != nullptr ? FSession.CurrentHandle() : TRelationHandle(0);
}

// Only the slot part of Handle is kept: 259, which is (2 - 1) * 256 + 3, makes slot 3 current in
// this session, whichever session the handle names.
void TVmxSessionTableAccess::SetCurrentSlot(TRelationHandle Handle) { FSession.SetCurrentSlot(Handle); }

Byte TVmxSessionTableAccess::FindRelation(const std::string& FileName) { return FSession.FindRelation(FileName); }

TVmxTableSet TVmxSessionTableAccess::LinkSet() { return FSession.LinkedTables; }

void TVmxSessionTableAccess::FollowLinkPath(const std::vector<TVmxPathStep>& Steps, SmallInt& Error, Integer& RecNo,
                                            SmallInt& LastField, Byte& LastSlot) {
  TVmxKeyBuffer key;
  FSession.FollowLinkPath(Steps, Error, key, LastField, LastSlot);
  // The key buffer means something only when the path reached its last table, so a broken path
  // gives record 0. Error is passed on as the session set it.
  RecNo = LastSlot != 0 ? key.RecNo() : 0;
}

TVmxTableSet TVmxSessionTableAccess::AddLinkMasters(TVmxTableSet Tables) { return FSession.AddLinkMasters(Tables); }
void TVmxSessionTableAccess::SaveTableStates(TVmxTableSet Tables) { FSession.SaveTableStates(Tables); }
void TVmxSessionTableAccess::RestoreTableStates(TVmxTableSet Tables) { FSession.RestoreTableStates(Tables); }
Integer TVmxSessionTableAccess::LockTables(bool ForWrite, TVmxTableSet Tables) {
  return FSession.LockTables(ForWrite, Tables);
}
Integer TVmxSessionTableAccess::UnlockTables(bool ForWrite, TVmxTableSet Tables) {
  return FSession.UnlockTables(ForWrite, Tables);
}
SmallInt TVmxSessionTableAccess::BeginLinkScan(Byte Slot, bool ReadFirst, TVmxTableSet Tables) {
  return FSession.BeginLinkScan(Slot, ReadFirst, Tables);
}
bool TVmxSessionTableAccess::NextLinkRow(SmallInt Level) { return FSession.NextLinkRow(Level); }

void TVmxSessionTableAccess::ChooseIndexForCondition(Byte Slot, const std::string& Code) {
  TVmxRelation* r = FSession.RelationOfSlot(Slot);
  if (r == nullptr) return;
  // Slots count from 1, so slot 3 uses entry 2. There is one entry per slot, so choices do not
  // nest: restore a slot's order before choosing for it again.
  TSavedOrder& saved = FSavedOrders[Slot - 1];
  r->ChooseIndexForCondition(Code, saved.Index, saved.Order);
}

// Hands back what ChooseIndexForCondition kept for the slot. Without an earlier choice the entry
// still has its defaults, index 0 and record-number order, and those are applied.
void TVmxSessionTableAccess::RestoreAccessOrder(Byte Slot) {
  TVmxRelation* r = FSession.RelationOfSlot(Slot);
  if (r == nullptr) return;
  const TSavedOrder& saved = FSavedOrders[Slot - 1];
  r->RestoreAccessOrder(saved.Index, saved.Order);
}

SmallInt TVmxSessionTableAccess::CreateTableLike(Byte Slot, const std::string& FileName, SmallInt Level,
                                                 Integer NextAutoInc) {
  return FSession.CreateTableLike(Slot, FileName, Level, NextAutoInc);
}

// False means that one of the slots has no table. CopyMatchingFields returns nothing, so true says
// only that the copy was run.
bool TVmxSessionTableAccess::CopyRecord(Byte TargetSlot, Byte SourceSlot) {
  if (FSession.RelationOfSlot(TargetSlot) == nullptr || FSession.RelationOfSlot(SourceSlot) == nullptr) return false;
  FSession.CopyMatchingFields(FSession.HandleOfSlot(TargetSlot), FSession.HandleOfSlot(SourceSlot));
  return true;
}

Integer TVmxSessionTableAccess::ExportToDBase(Byte Slot, const std::string& DbfName, Integer FieldCount) {
  TVmxRelation* r = FSession.RelationOfSlot(Slot);
  if (r == nullptr) return 17;
  // The export is given the table's file name, not the open relation. The leading :: is needed
  // because the member of the same name would hide the free function.
  return ::ExportToDBase(FSession.Number(), r->DataFile->GetFullName(), DbfName, FieldCount, nullptr);
}

Integer TVmxSessionTableAccess::ImportFromDBase(const std::string& DbfName, const std::string& TableName) {
  return ::ImportFromDBase(FSession.Number(), DbfName, TableName, true, nullptr);
}

// Works as a one-step delay: the answer is the first flag, which then takes the second flag's
// value. From the initial false and true, the first call gives 0 and later ones 1 until a flag is
// changed. Outcome has no influence.
Byte TVmxSessionTableAccess::TakePendingLockResult(Byte /*Outcome*/) {
  const Byte Pending = FSession.InterpreterFlag1 ? 1 : 0;
  FSession.InterpreterFlag1 = FSession.InterpreterFlag2;
  return Pending;
}

// ---- Conditions ----------------------------------------------------------------------------------

TVmxNativeConditions& NativeConditions() {
  static TVmxNativeConditions Instance;
  return Instance;
}

SmallInt TVmxNativeConditions::CompileCondition(TVmxSession& Session, Byte Slot, const std::u16string& Text,
                                                std::string& Code) {
  // Emptied before the checks, so a return of 58 cannot leave the code of an earlier condition
  // behind.
  Code.clear();
  if (!Session.Services || Session.Services->Coder == nullptr || SessionTables(Session.Number()) == nullptr)
    return 58;
  TVmxTableSet tables = 0;
  const SmallInt r = Session.Services->Coder->Compile(0, Session.HandleOfSlot(Slot), Text, tables, Code);
  // Callers expect positive error numbers, so a compiler result of -12 becomes 12.
  return r < 0 ? SmallInt(-r) : r;
}

SmallInt TVmxNativeConditions::EvaluateCondition(TVmxSession& Session, Byte Slot, const std::string& Code,
                                                 bool& Result) {
  return Solve(Session, Slot, Code, ModeFull, Result);
}

SmallInt TVmxNativeConditions::CheckCondition(TVmxSession& Session, Byte Slot, const std::string& Code) {
  if (!Session.Services || Session.Services->Solver == nullptr || SessionTables(Session.Number()) == nullptr)
    return 58;
  TVmxCoreSolver& solver = *Session.Services->Solver;
  // Saved only after the early return, so each path that changes the current slot also puts it
  // back.
  const Byte previous = Session.CurrentSlot;
  Session.CurrentSlot = Slot;
  // The analysis would otherwise narrow the table's key range while a scan runs.
  const bool range = solver.RangeEnabled;
  solver.RangeEnabled = false;
  const SmallInt error = solver.RunCondition(Code, ModeAnalysis);
  // Puts back the former value rather than true, so a caller that had ranges switched off keeps
  // them off.
  solver.RangeEnabled = range;
  Session.CurrentSlot = previous;
  // Only positive results count as errors here; zero and negative ones both become 0.
  return error > 0 ? error : SmallInt(0);
}

SmallInt TVmxNativeConditions::Solve(TVmxSession& Session, Byte Slot, const std::string& Code, Byte Mode,
                                     bool& Result) {
  // Set before the checks, so a session without a language yields false along with 58.
  Result = false;
  if (!Session.Services || Session.Services->Solver == nullptr || SessionTables(Session.Number()) == nullptr)
    return 58;
  const Byte previous = Session.CurrentSlot;
  Session.CurrentSlot = Slot;
  Word level = 0;
  SmallInt error = 0;
  // Result is assigned even when error is set, so callers should look at the returned number
  // first. The level is not passed on.
  Result = Session.Services->Solver->SolveCondition(Code, Mode, level, error, -1, nullptr);
  Session.CurrentSlot = previous;
  return error;
}
