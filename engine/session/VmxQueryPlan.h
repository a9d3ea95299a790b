// Query execution plans: the tree that produces the row combinations of one SELECT.
//
// A leaf (TVmxQueryRelationNode) walks one table of the session, in record-number order or in the
// order of an index, optionally within a key range; an operator node (TVmxQueryOperatorNode)
// combines two sub-plans as a cross product or as an inner, left, right or full outer join on an
// equality between a column of each side. The join is carried out by index lookups: the table of
// the right side gets an index on its join column (an existing one or a temporary one), and for
// every row of the left side its range is rebuilt from the left row's key.
//
// The plan (TVmxQueryExecutionPlan) is built bottom up on a stack (AddTable, Join), completed, then
// walked with First and Next; each combination is tested against the compiled WHERE condition by
// the session's interpreter. When the condition fails, the interpreter tells which table in scan
// order decided it, and the walk advances that table directly.
//
// Building errors raise EVmxEngine with the texts "Invalid link", "Could not open indexes." and
// "Could not create index."; walking never raises.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/VmxDirectTests.h"
#include "engine/session/VmxSession.h"
#include "engine/storage/VmxIndexFile.h"

class TVmxQueryRelationNode;

class TVmxQueryExecNode {
 public:
  virtual ~TVmxQueryExecNode() = default;
  virtual std::unique_ptr<TVmxQueryExecNode> Clone() const = 0;
  virtual TVmxQueryRelationNode* FindTable(Byte Slot) = 0;
  // True when the scan mode of the table's leaf changed.
  virtual bool SetScanMode(Byte Slot, Byte Mode) = 0;
  // 0, or -1 when an index of a leaf cannot be opened.
  virtual SmallInt CheckIndexes() = 0;
  virtual void SetLinkIndex(Byte Slot, SmallInt Index, const TVmxKeyDesc& LinkKey, Byte LinkSlot) = 0;
  virtual bool Joins(Byte SlotA, Byte SlotB) const = 0;
  virtual bool AddJoinCondition(Byte Kind, Byte SlotA, const TVmxKeyDesc& KeyOfB, const TVmxKeyDesc& KeyOfA,
                                Byte SlotB) = 0;
  // True when the table's leaf took the range.
  virtual bool SetRange(Byte Slot, SmallInt Index, const TVmxKeyBuffer* HighKey, const TVmxKeyBuffer* LowKey) = 0;
  virtual void Prepare(TVmxSession& Session);
  virtual void CollectScanOrder(std::vector<Byte>& Slots) = 0;
  virtual void ApplyRange() = 0;
  virtual bool First() = 0;
  // 1 a new combination, 2 exhausted, 0 a read failed.
  virtual Byte Next(Integer FromStep) = 0;
  // 95 (engine error "Index is damaged", reported when found) when a walk below met a damaged
  // index or a record that no longer matches its key and stopped there; 0 otherwise.
  virtual SmallInt Failure() const = 0;
  // Every leaf below loses its current record (an empty side of an outer join).
  virtual void ClearRows() = 0;
  // Some join below delivers the right side's unmatched rows (right or full outer join).
  virtual bool HasRightOuterJoin() const = 0;
  bool Contains(Byte Slot) { return FindTable(Slot) != nullptr; }
};

class TVmxQueryRelationNode : public TVmxQueryExecNode {
 public:
  TVmxQueryRelationNode(TVmxSession* ASession, Byte ASlot);

  std::unique_ptr<TVmxQueryExecNode> Clone() const override;
  TVmxQueryRelationNode* FindTable(Byte ASlot) override { return ASlot == Slot ? this : nullptr; }
  bool SetScanMode(Byte ASlot, Byte Mode) override;
  SmallInt CheckIndexes() override;
  void SetLinkIndex(Byte ASlot, SmallInt AIndex, const TVmxKeyDesc& ALinkKey, Byte ALinkSlot) override;
  bool Joins(Byte, Byte) const override { return false; }
  bool AddJoinCondition(Byte, Byte, const TVmxKeyDesc&, const TVmxKeyDesc&, Byte) override { return false; }
  bool SetRange(Byte ASlot, SmallInt AIndex, const TVmxKeyBuffer* AHighKey, const TVmxKeyBuffer* ALowKey) override;
  void CollectScanOrder(std::vector<Byte>& Slots) override;
  void ApplyRange() override;
  bool First() override;
  Byte Next(Integer FromStep) override;
  SmallInt Failure() const override { return FFailure; }
  void ClearRows() override;
  bool HasRightOuterJoin() const override { return false; }

  TVmxSession* Session;
  Byte Slot;
  SmallInt ScanPos = 0;
  TVmxRelation* Relation;
  // The slot's serial when Relation was taken from it: valid while the session's is the same.
  Cardinal Serial;
  SmallInt Index = -1;
  std::unique_ptr<TVmxKeyBuffer> LowKey;
  std::unique_ptr<TVmxKeyBuffer> HighKey;
  Byte LinkSlot = 0;
  TVmxKeyDesc LinkKey;
  Byte ScanMode = 0;
  // Records reached while the mode is 1, by record number.
  std::vector<bool> Visited;

 private:
  // Reads record RecNo (0: none) as the current one; False when there is none or it cannot be read.
  bool Take(Integer RecNo);
  bool IsVisited(Integer RecNo) const { return RecNo > 0 && std::size_t(RecNo) < Visited.size() && Visited[std::size_t(RecNo)]; }
  void Visit(Integer RecNo);
  // The next record number after From in record-number order that was not visited; 0 when none.
  Integer NextUnvisited(Integer From);
  void SetLinkRange();
  // Remembers a damaged walk (status or read result 95).
  void NoteDamage(SmallInt Status);
  SmallInt FFailure = 0;
};

class TVmxQueryOperatorNode : public TVmxQueryExecNode {
 public:
  std::unique_ptr<TVmxQueryExecNode> Clone() const override;
  TVmxQueryRelationNode* FindTable(Byte ASlot) override;
  bool SetScanMode(Byte ASlot, Byte Mode) override;
  SmallInt CheckIndexes() override;
  void SetLinkIndex(Byte ASlot, SmallInt AIndex, const TVmxKeyDesc& ALinkKey, Byte ALinkSlot) override;
  bool Joins(Byte A, Byte B) const override;
  bool AddJoinCondition(Byte AKind, Byte ASlotA, const TVmxKeyDesc& AKeyOfB, const TVmxKeyDesc& AKeyOfA,
                        Byte ASlotB) override;
  bool SetRange(Byte ASlot, SmallInt AIndex, const TVmxKeyBuffer* AHighKey, const TVmxKeyBuffer* ALowKey) override;
  void Prepare(TVmxSession& Session) override;
  void CollectScanOrder(std::vector<Byte>& Slots) override;
  void ApplyRange() override;
  bool First() override;
  Byte Next(Integer FromStep) override;
  SmallInt Failure() const override;
  void ClearRows() override;
  bool HasRightOuterJoin() const override;

  std::unique_ptr<TVmxQueryExecNode> Left;
  std::unique_ptr<TVmxQueryExecNode> Right;
  Byte Kind = 0;  // 0 cross product, 1 inner, 2 left outer, 3 right outer, 4 full outer join
  Byte SlotA = 0;
  Byte SlotB = 0;
  TVmxKeyDesc KeyOfA;
  TVmxKeyDesc KeyOfB;

 private:
  bool KeepsUnmatchedLeft() const { return Kind == 2 || Kind == 4; }
  bool KeepsUnmatchedRight() const { return Kind == 3 || Kind == 4; }
  // The walk delivers the right side's rows that never matched (the left side is empty).
  Byte StartUnmatchedRight();
  bool FUnmatchedPhase = false;
};

// The join kind of a condition whose sides were swapped.
Byte MirrorJoinKind(Byte Kind);

class TVmxQueryExecutionPlan {
 public:
  explicit TVmxQueryExecutionPlan(TVmxSession* ASession);
  // A copy of Source's tree and scan order (not its condition).
  static std::unique_ptr<TVmxQueryExecutionPlan> CreateCopy(const TVmxQueryExecutionPlan& Source);

  void ClearRoot() { Root.reset(); }
  void AddTable(Byte Slot);
  void Join(Byte Kind, Byte SlotA, const TVmxKeyDesc& KeyOfB, const TVmxKeyDesc& KeyOfA, Byte SlotB);
  bool AddJoinCondition(Byte Kind, Byte SlotA, const TVmxKeyDesc& KeyOfB, const TVmxKeyDesc& KeyOfA, Byte SlotB);
  bool HasJoin(Byte SlotA, Byte SlotB) const;
  void SetRange(Byte Slot, Byte Index, const TVmxKeyBuffer* HighKey, const TVmxKeyBuffer* LowKey);
  Integer Complete();
  void Prepare();
  Byte SlotAt(Integer Pos) const;
  bool First();
  bool Next();
  // 95 when the walk stopped at a damaged index (the session holds the error); 0 otherwise.
  SmallInt Failure() const { return Root ? Root->Failure() : 0; }
  // The slots of the scan order as a table set.
  TVmxTableSet Tables() const;
  // Every table the plan walks is still the relation it was built on (none was closed, reopened
  // or restructured since); a stale plan must be built again before it is walked.
  bool IsCurrent() const;

  TVmxSession* Session;
  std::unique_ptr<TVmxQueryExecNode> Root;
  std::vector<std::unique_ptr<TVmxQueryExecNode>> Stack;
  std::string Condition;
  Integer ScanCount = 0;
  Byte ScanSlots[64] = {};
  Integer ResumeStep = 9999;

 private:
  // The compiled condition holds for the current combination; ResumeStep tells where it failed.
  bool ConditionHolds();
  // A condition on a plan of one table that is nothing but comparisons of a field with a constant
  // joined by AND is tested on the record's bytes, without the interpreter: same answers, no
  // per-row decoding of the code. No tests for any other condition.
  void CompileDirectTests();
  TVmxDirectTests FDirect;
  // Skipping ahead after a failed condition is safe only without right or full outer joins: their
  // walk must see every matched right row to know which ones never matched.
  bool FSkipAhead = true;
};
