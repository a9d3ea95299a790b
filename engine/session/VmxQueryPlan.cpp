// Query execution plans: leaves over tables, join and cross-product nodes, and the plan's walk.
#include "engine/session/VmxQueryPlan.h"

#include <algorithm>
#include <cstring>

#include "engine/language/VmxExpression.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxFieldTypes.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/VmxTableFormat.h"
#include "framework/os/CodePage.h"

namespace {

// Runs a query as a tree that delivers one combination of records at a time. Leaves position one
// table each, and operator nodes pair the rows of their left side with those of their right side.
// AddTable and Join build the tree on a stack, Complete makes its top the root and fixes the scan
// order, and Prepare finds the join indexes and applies the ranges; then First and Next walk it.
// The rows themselves are not copied: each leaf leaves its relation on the current record, and the
// condition is tested against those positions.
std::unique_ptr<TVmxKeyBuffer> CopyKey(const TVmxKeyBuffer* Key) {
  return Key != nullptr ? std::make_unique<TVmxKeyBuffer>(*Key) : nullptr;
}

}  // namespace

// Swapping the sides of a join exchanges kinds 2 and 3. Every other kind means the same from both
// sides and is returned unchanged.
Byte MirrorJoinKind(Byte Kind) {
  switch (Kind) {
    case 2: return 3;
    case 3: return 2;
    default: return Kind;
  }
}

// A node that needs no index of its own can leave this empty; operator nodes override it.
void TVmxQueryExecNode::Prepare(TVmxSession&) {}

// ---- Leaves --------------------------------------------------------------------------------------

TVmxQueryRelationNode::TVmxQueryRelationNode(TVmxSession* ASession, Byte ASlot)
    : Session(ASession), Slot(ASlot), Relation(ASession->RelationOfSlot(ASlot)), Serial(ASession->SlotSerial(ASlot)) {}

std::unique_ptr<TVmxQueryExecNode> TVmxQueryRelationNode::Clone() const {
  auto n = std::make_unique<TVmxQueryRelationNode>(Session, Slot);
  n->ScanPos = ScanPos;
  // Relation and serial come from the source node, not from the slot as it is now. If the slot was
  // reopened in between, IsCurrent() therefore still fails for the copy.
  n->Relation = Relation;
  n->Serial = Serial;
  n->LinkSlot = LinkSlot;
  n->LinkKey = LinkKey;
  // SetRange copies both keys, so the two nodes can be destroyed in either order.
  n->SetRange(Slot, Index, HighKey.get(), LowKey.get());
  return n;
}

// Mode 1 marks each record taken, mode 2 delivers the records left unmarked, and other modes walk
// without marking. The result tells whether the mode changed, not whether the slot was found.
bool TVmxQueryRelationNode::SetScanMode(Byte ASlot, Byte Mode) {
  if (ASlot != Slot) return false;
  const bool changed = Mode != ScanMode;
  ScanMode = Mode;
  if (Mode == 2) {
    // Mode 2 goes by record number, so index order and range are dropped; records outside the
    // range would otherwise be missed. The marks are kept, since they decide what is delivered.
    Relation->SetAccessOrder(-1, 0);
    Relation->ClearRange();
  } else {
    // Marks of an earlier walk would hide records from the next unmatched phase.
    Visited.clear();
    ApplyRange();
  }
  return changed;
}

SmallInt TVmxQueryRelationNode::CheckIndexes() {
  if (Index < 0 || Relation == nullptr) return 0;
  return Relation->IndexReady(Index, false) ? SmallInt(0) : SmallInt(-1);
}

void TVmxQueryRelationNode::SetLinkIndex(Byte ASlot, SmallInt AIndex, const TVmxKeyDesc& ALinkKey, Byte ALinkSlot) {
  if (ASlot != Slot) return;
  Index = AIndex;
  LinkKey = ALinkKey;
  LinkSlot = ALinkSlot;
}

bool TVmxQueryRelationNode::SetRange(Byte ASlot, SmallInt AIndex, const TVmxKeyBuffer* AHighKey,
                                     const TVmxKeyBuffer* ALowKey) {
  if (ASlot != Slot) return false;
  // The first index chosen for a table stays. After index 2 a call with index 5 changes nothing,
  // yet returns true because the slot was found.
  if (Index != -1) return true;
  Index = AIndex;
  LowKey = CopyKey(ALowKey);
  HighKey = CopyKey(AHighKey);
  return true;
}

void TVmxQueryRelationNode::CollectScanOrder(std::vector<Byte>& Slots) {
  // The position counts from 0 in the order the leaves are reached, left before right. Next
  // compares it with the step to resume from.
  ScanPos = SmallInt(Slots.size());
  Slots.push_back(Slot);
}

void TVmxQueryRelationNode::ApplyRange() {
  if (Relation == nullptr) return;
  // The old bounds go first, as they belong to keys of the index used before.
  Relation->ClearRange();
  if (Index < 0) {
    Relation->SetAccessOrder(-1, 0);
    return;
  }
  Relation->SetAccessOrder(Index, 3);
  if (LowKey) Relation->SetRangeLowKey(*LowKey);
  if (HighKey) Relation->SetRangeHighKey(*HighKey);
}

void TVmxQueryRelationNode::Visit(Integer RecNo) {
  if (RecNo <= 0) return;
  // Record numbers start at 1 and index the list directly, so entry 0 is unused. Marking record 7
  // needs 8 entries.
  if (Visited.size() <= std::size_t(RecNo)) Visited.resize(std::size_t(RecNo) + 1, false);
  Visited[std::size_t(RecNo)] = true;
}

// Searches after From and returns 0 when no unmarked record is left. A negative From counts as 0,
// so the search then begins at record 1.
Integer TVmxQueryRelationNode::NextUnvisited(Integer From) {
  const Integer count = Relation->GetRecordCount();
  for (Integer r = std::max<Integer>(From, 0) + 1; r <= count; ++r)
    if (!IsVisited(r)) return r;
  return 0;
}

void TVmxQueryRelationNode::ClearRows() {
  if (Relation == nullptr) return;
  Relation->DataFile->ClearRecord();
  // Record number 0 marks an empty row. Next and linked tables test for it to see that there is
  // nothing to go on from.
  Relation->SetCurrentRecNo(0);
}

bool TVmxQueryRelationNode::Take(Integer RecNo) {
  if (RecNo > 0) {
    const SmallInt r = Relation->GoToRecord(RecNo);
    if (r == 0) {
      // A record is marked as soon as it pairs with a left row, before the query's condition is
      // tested. A pair that the condition rejects therefore does not bring the record back as
      // unmatched.
      if (ScanMode == 1) Visit(RecNo);
      return true;
    }
    NoteDamage(SmallInt(-r));
  }
  ClearRows();
  return false;
}

void TVmxQueryRelationNode::NoteDamage(SmallInt Status) {
  // An ordinary status, such as reaching the end, leaves an earlier damage status in place.
  if (TVmxRelation::WalkDamaged(Status)) FFailure = Status;
}

// The range of the rows matching the linked table's current record: the link key's values in the
// leading parts of this table's index, the remaining parts at their smallest (low) and largest
// (high) values.
void TVmxQueryRelationNode::SetLinkRange() {
  TVmxRelation* a = Session->RelationOfSlot(LinkSlot);
  const TVmxKeyDesc& d = Relation->Indexes[std::size_t(Index)]->Description.KeyDesc;
  TVmxKeyBuffer built, low;
  // The key is built from the linked table's record buffer, so that table must already stand on
  // its record.
  a->BuildKey(-1, a->RecordBuffer(), built, 0, LinkKey);
  ClearKey(low);
  SmallInt given = 0;
  // An expression key has no field parts to match up one by one, so its value is copied as a
  // single given part.
  if (LinkKey.IsExpression() || d.IsExpression()) {
    std::memcpy(low.Key(), built.Key(), std::size_t(std::min<int>(d.Part(1).Length, KeyDataSize)));
    given = 1;
  } else {
    int offA = 0, offB = 0;
    for (int i = 1; i <= MaxKeyParts; ++i) {
      const TVmxKeyPart pa = LinkKey.Part(i), pb = d.Part(i);
      // Matching stops where either key runs out of parts; given then says how many leading parts
      // are fixed.
      if (pa.FieldNo == 0 || pb.FieldNo == 0) break;
      if (offA + pa.Length > KeyDataSize || offB + pb.Length > KeyDataSize) break;
      Byte* dst = low.Key() + offB;
      // Each key steps by its own part lengths. For text parts of 21 and 11 bytes and a text of 15
      // characters, 11 bytes are copied and the leading length byte is then cut from 15 to 10.
      std::memcpy(dst, built.Key() + offA, std::size_t(std::min(pa.Length, pb.Length)));
      // A text longer than this table's key part compares by the part's length.
      if (pb.PartType == vftString && pb.Length > 0 && dst[0] > pb.Length - 1) dst[0] = Byte(pb.Length - 1);
      offA += pa.Length;
      offB += pb.Length;
      ++given;
    }
  }
  // Both bounds start from the same given parts, so they differ only in the parts filled in below.
  TVmxKeyBuffer high = low;
  Relation->FillKeyBounds(low, d, false, given);
  Relation->FillKeyBounds(high, d, true, given);
  // The record number is the last part of the bound. Running it from 1 to the largest Integer
  // keeps all records with equal keys inside the range.
  low.SetRecNo(1);
  high.SetRecNo(2147483647);
  Relation->SetRangeLowKey(low);
  Relation->SetRangeHighKey(high);
}

bool TVmxQueryRelationNode::First() {
  if (Relation == nullptr) return false;
  // The unmatched phase must come before the link test, as the linked side has been cleared by
  // then and would give no rows.
  if (ScanMode == 2) return Take(NextUnvisited(0));
  if (Relation->GetRecordCount() <= 0) return Take(0);
  if (Index >= 0 && LinkSlot != 0) {
    TVmxRelation* a = Session->RelationOfSlot(LinkSlot);
    // An empty row on the linked side matches nothing, so this table's row is cleared too. This
    // happens when an outer join further left has no partner.
    if (a == nullptr || a->CurrentRecNo() == 0 || !Relation->IndexReady(Index, false)) return Take(0);
    SetLinkRange();
  }
  SmallInt st = 0;
  const Integer rec = Relation->FirstLastRecNo(true, st);
  NoteDamage(st);
  return Take(st == 0 ? rec : 0);
}

// Returns 1 for a new row, 2 when this table is finished and 0 when the walk must stop. A step
// before this leaf's position answers 2 without moving: with FromStep 0, the leaf at position 1
// gives way so that the leaf at position 0 advances.
Byte TVmxQueryRelationNode::Next(Integer FromStep) {
  if (FromStep < ScanPos || Relation == nullptr || Relation->CurrentRecNo() == 0) return 2;
  const Integer cur = Relation->CurrentRecNo();
  Integer rec = 0;
  if (ScanMode == 2) {
    rec = NextUnvisited(cur);
  } else {
    SmallInt st = 0;
    const Integer n = Relation->NextPriorRecNo(true, st);
    if (st == 0 && n == cur && Index >= 0) {
      // An index that hands back the record it stood on would never end.
      st = Relation->DamagedWalk(Index);
    }
    // Damage must answer 0, not 2; as a normal end it would let the left side move on and continue
    // with incomplete rows.
    if (TVmxRelation::WalkDamaged(st)) {
      NoteDamage(st);
      ClearRows();
      return 0;
    }
    if (st == 0) rec = n;
  }
  if (rec <= 0) {
    ClearRows();
    return 2;
  }
  return Take(rec) ? 1 : 0;
}

// ---- Operator nodes ------------------------------------------------------------------------------

SmallInt TVmxQueryOperatorNode::Failure() const {
  // If both sides have failed, the left one's status is reported.
  const SmallInt f = Left->Failure();
  return f != 0 ? f : Right->Failure();
}

std::unique_ptr<TVmxQueryExecNode> TVmxQueryOperatorNode::Clone() const {
  auto n = std::make_unique<TVmxQueryOperatorNode>();
  n->Left = Left->Clone();
  n->Right = Right->Clone();
  n->Kind = Kind;
  // The unmatched phase is not copied, so a copied tree has to be started with First.
  n->SlotA = SlotA;
  n->SlotB = SlotB;
  n->KeyOfA = KeyOfA;
  n->KeyOfB = KeyOfB;
  return n;
}

TVmxQueryRelationNode* TVmxQueryOperatorNode::FindTable(Byte ASlot) {
  if (TVmxQueryRelationNode* n = Left->FindTable(ASlot)) return n;
  return Right->FindTable(ASlot);
}

bool TVmxQueryOperatorNode::SetScanMode(Byte ASlot, Byte Mode) {
  if (Left->Contains(ASlot)) return Left->SetScanMode(ASlot, Mode);
  return Right->SetScanMode(ASlot, Mode);
}

SmallInt TVmxQueryOperatorNode::CheckIndexes() {
  const SmallInt e = Left->CheckIndexes();
  return e != 0 ? e : Right->CheckIndexes();
}

void TVmxQueryOperatorNode::SetLinkIndex(Byte ASlot, SmallInt AIndex, const TVmxKeyDesc& ALinkKey, Byte ALinkSlot) {
  // Both sides get the call; a leaf ignores a slot that is not its own.
  Left->SetLinkIndex(ASlot, AIndex, ALinkKey, ALinkSlot);
  Right->SetLinkIndex(ASlot, AIndex, ALinkKey, ALinkSlot);
}

bool TVmxQueryOperatorNode::Joins(Byte A, Byte B) const {
  if (Kind != 0 && ((SlotA == A && SlotB == B) || (SlotA == B && SlotB == A))) return true;
  return Left->Joins(A, B) || Right->Joins(A, B);
}

bool TVmxQueryOperatorNode::AddJoinCondition(Byte AKind, Byte ASlotA, const TVmxKeyDesc& AKeyOfB,
                                             const TVmxKeyDesc& AKeyOfA, Byte ASlotB) {
  // The sides are asked first, so the condition settles at the deepest free node that has one
  // table on each side.
  if (Left->AddJoinCondition(AKind, ASlotA, AKeyOfB, AKeyOfA, ASlotB)) return true;
  if (Right->AddJoinCondition(AKind, ASlotA, AKeyOfB, AKeyOfA, ASlotB)) return true;
  // A node holds one join condition. A further one is refused here and reported as not placed.
  if (Kind != 0) return false;
  if (Left->Contains(ASlotA) && Right->Contains(ASlotB)) {
    Kind = AKind;
    SlotA = ASlotA;
    SlotB = ASlotB;
    KeyOfA = AKeyOfA;
    KeyOfB = AKeyOfB;
    return true;
  }
  if (Left->Contains(ASlotB) && Right->Contains(ASlotA)) {
    // The tables lie the other way round, so the kind is mirrored and the slots and keys are
    // swapped. SlotA then still names a table on the left.
    Kind = MirrorJoinKind(AKind);
    SlotA = ASlotB;
    SlotB = ASlotA;
    KeyOfA = AKeyOfB;
    KeyOfB = AKeyOfA;
    return true;
  }
  return false;
}

bool TVmxQueryOperatorNode::SetRange(Byte ASlot, SmallInt AIndex, const TVmxKeyBuffer* AHighKey,
                                     const TVmxKeyBuffer* ALowKey) {
  if (Left->SetRange(ASlot, AIndex, AHighKey, ALowKey)) return true;
  return Right->SetRange(ASlot, AIndex, AHighKey, ALowKey);
}

void TVmxQueryOperatorNode::Prepare(TVmxSession& Session) {
  Left->Prepare(Session);
  Right->Prepare(Session);
  // A node of kind 0 pairs every left row with every right row and needs no index.
  if (Kind == 0) return;
  TVmxRelation* b = Session.RelationOfSlot(SlotB);
  const Integer index = b != nullptr ? b->FindOrCreateIndex(KeyOfB, false, true) : -1;
  if (index < 0) throw EVmxEngine(0, "Could not create index.");
  // SetLinkIndex replaces an index chosen through SetRange, so the join's index wins. Prepare must
  // therefore run before ApplyRange.
  Right->SetLinkIndex(SlotB, SmallInt(index), KeyOfA, SlotA);
}

void TVmxQueryOperatorNode::CollectScanOrder(std::vector<Byte>& Slots) {
  Left->CollectScanOrder(Slots);
  Right->CollectScanOrder(Slots);
}

void TVmxQueryOperatorNode::ApplyRange() {
  Left->ApplyRange();
  Right->ApplyRange();
}

void TVmxQueryOperatorNode::ClearRows() {
  Left->ClearRows();
  Right->ClearRows();
}

bool TVmxQueryOperatorNode::HasRightOuterJoin() const {
  return KeepsUnmatchedRight() || Left->HasRightOuterJoin() || Right->HasRightOuterJoin();
}

// Starts the last part of an outer join: the left side is emptied once, and the right side
// delivers the records that no left row was paired with.
Byte TVmxQueryOperatorNode::StartUnmatchedRight() {
  FUnmatchedPhase = true;
  Left->ClearRows();
  Right->SetScanMode(SlotB, 2);
  return Right->First() ? 1 : 2;
}

bool TVmxQueryOperatorNode::First() {
  FUnmatchedPhase = false;
  // The mode is set before the right side moves. This also clears the marks of an earlier walk, so
  // a second First gives the same rows.
  if (Kind != 0) Right->SetScanMode(SlotB, KeepsUnmatchedRight() ? 1 : 0);
  if (Left->First()) {
    if (Right->First() || KeepsUnmatchedLeft()) return true;
    // The first left row has no partner, and this join does not keep it, so the search goes on
    // with later left rows.
    return Next(9999) == 1;
  }
  if (KeepsUnmatchedRight()) return StartUnmatchedRight() == 1;
  Right->ClearRows();
  return false;
}

// The right side runs through its rows for each left row. If left row 1 matches right rows 5 and 6
// and row 2 matches none, the pairs are (1,5) and (1,6), followed by row 2 with an empty right
// side if unmatched left rows are kept.
Byte TVmxQueryOperatorNode::Next(Integer FromStep) {
  if (FUnmatchedPhase) return Right->Next(FromStep);
  const Byte r = Right->Next(FromStep);
  if (r != 2) return r;
  for (;;) {
    const Byte l = Left->Next(FromStep);
    if (l == 0) return 0;
    if (l == 2) {
      if (KeepsUnmatchedRight()) return StartUnmatchedRight();
      Right->ClearRows();
      return 2;
    }
    // First builds the link range anew from the left row just reached, so it has to follow
    // Left->Next.
    if (Right->First() || KeepsUnmatchedLeft()) return 1;
  }
}

// ---- The plan ------------------------------------------------------------------------------------

TVmxQueryExecutionPlan::TVmxQueryExecutionPlan(TVmxSession* ASession) : Session(ASession) {}

std::unique_ptr<TVmxQueryExecutionPlan> TVmxQueryExecutionPlan::CreateCopy(const TVmxQueryExecutionPlan& Source) {
  // Tree and scan order are copied, but the condition is not; it has to be set on the copy.
  auto p = std::make_unique<TVmxQueryExecutionPlan>(Source.Session);
  if (Source.Root) p->Root = Source.Root->Clone();
  p->ScanCount = Source.ScanCount;
  std::memcpy(p->ScanSlots, Source.ScanSlots, sizeof p->ScanSlots);
  return p;
}

void TVmxQueryExecutionPlan::AddTable(Byte Slot) {
  Stack.push_back(std::make_unique<TVmxQueryRelationNode>(Session, Slot));
}

// Works like postfix notation: the last two entries become the right and left side. Tables 1 and
// 2, a join, table 3 and another join give ((1,2),3).
void TVmxQueryExecutionPlan::Join(Byte Kind, Byte SlotA, const TVmxKeyDesc& KeyOfB, const TVmxKeyDesc& KeyOfA,
                                  Byte SlotB) {
  if (Stack.size() < 2) throw EVmxEngine(0, "Invalid link");
  auto node = std::make_unique<TVmxQueryOperatorNode>();
  node->Right = std::move(Stack.back());
  Stack.pop_back();
  node->Left = std::move(Stack.back());
  Stack.pop_back();
  node->Kind = Kind;
  // With both slots 0 there is no link to place, and the slots and keys stay at their defaults.
  if (SlotA != 0 || SlotB != 0) {
    if (node->Left->Contains(SlotA) && node->Right->Contains(SlotB)) {
      node->SlotA = SlotA;
      node->SlotB = SlotB;
      node->KeyOfA = KeyOfA;
      node->KeyOfB = KeyOfB;
    } else if (node->Left->Contains(SlotB) && node->Right->Contains(SlotA)) {
      // The condition names its tables the other way round: the sides' slots and keys swap.
      node->SlotA = SlotB;
      node->SlotB = SlotA;
      node->KeyOfA = KeyOfB;
      node->KeyOfB = KeyOfA;
    } else {
      throw EVmxEngine(0, "Invalid link");
    }
  }
  Stack.push_back(std::move(node));
}

bool TVmxQueryExecutionPlan::AddJoinCondition(Byte Kind, Byte SlotA, const TVmxKeyDesc& KeyOfB,
                                              const TVmxKeyDesc& KeyOfA, Byte SlotB) {
  return Root && Root->AddJoinCondition(Kind, SlotA, KeyOfB, KeyOfA, SlotB);
}

bool TVmxQueryExecutionPlan::HasJoin(Byte SlotA, Byte SlotB) const { return Root && Root->Joins(SlotA, SlotB); }

void TVmxQueryExecutionPlan::SetRange(Byte Slot, Byte Index, const TVmxKeyBuffer* HighKey,
                                      const TVmxKeyBuffer* LowKey) {
  if (Root) Root->SetRange(Slot, Index, HighKey, LowKey);
}

Integer TVmxQueryExecutionPlan::Complete() {
  if (!Stack.empty()) {
    Root = std::move(Stack.back());
    Stack.clear();
  }
  if (!Root) throw EVmxEngine(0, "Invalid link");
  // Indexes are checked here, before any walk, so a missing one is reported as an exception and
  // not as an empty result.
  if (Root->CheckIndexes() != 0) throw EVmxEngine(0, "Could not open indexes.");
  std::vector<Byte> slots;
  Root->CollectScanOrder(slots);
  std::memset(ScanSlots, 0, sizeof ScanSlots);
  // At most 62 tables enter the list, and unused entries stay 0.
  ScanCount = Integer(std::min<std::size_t>(slots.size(), 62));
  std::copy_n(slots.begin(), ScanCount, ScanSlots);
  return 0;
}

void TVmxQueryExecutionPlan::Prepare() {
  if (!Root) return;
  Root->Prepare(*Session);
  Root->ApplyRange();
}

Byte TVmxQueryExecutionPlan::SlotAt(Integer Pos) const { return Pos >= 0 && Pos < ScanCount ? ScanSlots[Pos] : 0; }

bool TVmxQueryExecutionPlan::IsCurrent() const {
  if (!Root) return true;
  for (Integer i = 0; i < ScanCount; ++i) {
    const TVmxQueryRelationNode* n = Root->FindTable(ScanSlots[i]);
    // A slot may be closed and used again for another table, so the serial is compared along with
    // the relation pointer.
    if (n == nullptr || n->Serial != Session->SlotSerial(n->Slot) || n->Relation != Session->RelationOfSlot(n->Slot))
      return false;
  }
  return true;
}

TVmxTableSet TVmxQueryExecutionPlan::Tables() const {
  TVmxTableSet s = 0;
  for (Integer i = 0; i < ScanCount; ++i) s |= TableSetOf(ScanSlots[i]);
  return s;
}

void TVmxQueryExecutionPlan::CompileDirectTests() {
  FDirect.Clear();
  // Direct tests are compiled for a single table only; joins leave FDirect empty and go through
  // the solver.
  if (ScanCount == 1) FDirect.Compile(*Session, ScanSlots[0], Condition);
}

bool TVmxQueryExecutionPlan::ConditionHolds() {
  if (Condition.empty()) return true;
  if (!FDirect.Empty()) return FDirect.Hold();
  TVmxCoreSolver* solver = Session->Services ? Session->Services->Solver : nullptr;
  // With a condition but nothing to solve it, no row is accepted.
  if (solver == nullptr) return false;
  Word level = 0;
  SmallInt error = 0;
  const bool ok = solver->SolveCondition(Condition, ModeFull, level, error, ScanCount, ScanSlots);
  if (ok) return true;
  // The low byte names the step (1-based, in scan order) of the earliest table that decided the
  // failure; anything else makes the walk advance from the last table.
  const Integer step = level & 0xFF;
  // In a scan of three tables, a failure decided by step 1 sets 0: the tables at positions 1 and 2
  // give way and the first advances. This saves trying their other rows against a record that has
  // already failed. The value 9999 lies past every position and skips nothing.
  ResumeStep = FSkipAhead && error == 0 && step >= 1 && step <= ScanCount ? step - 1 : 9999;
  return false;
}

bool TVmxQueryExecutionPlan::First() {
  ResumeStep = 9999;
  if (!Root) return false;
  // Skipping would leave right records unmarked that do have a partner, and a right outer join
  // would then return them as unmatched.
  FSkipAhead = !Root->HasRightOuterJoin();
  CompileDirectTests();
  if (Root->First() && ConditionHolds()) {
    ResumeStep = 9999;
    return true;
  }
  return Next();
}

bool TVmxQueryExecutionPlan::Next() {
  if (!Root) return false;
  for (;;) {
    const Byte r = Root->Next(ResumeStep);
    // Direct tests leave ResumeStep alone, so it is reset before the condition is tested; an old
    // step must not steer the next move.
    ResumeStep = 9999;
    // Both the normal end and a stopped walk return false. Damage noted on the way can be read
    // from the nodes' Failure().
    if (r != 1) return false;
    if (ConditionHolds()) {
      ResumeStep = 9999;
      return true;
    }
  }
}
