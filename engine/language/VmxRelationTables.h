// The language's table access over the relations of one session.
//
// The compiler and interpreter reach tables through TVmxTableAccess. This implementation answers
// every call from the relations the session stored in the process-wide relation list, so that
// conditions, key expressions and formulas run over real tables. What belongs to the session layer
// proper (the link network of the current table and the scan over linked records) is asked of a
// TVmxSessionLinks object the session installs; without one the link network is empty and a scan
// over linked tables finds nothing.
#pragma once

#include <string>
#include <vector>

#include "engine/language/VmxTableAccess.h"
#include "engine/storage/VmxRelation.h"

// The part of the session that the relation list cannot answer.
class TVmxSessionLinks {
 public:
  virtual ~TVmxSessionLinks() = default;
  virtual TVmxTableSet LinkSet() = 0;
  virtual TVmxTableSet AddLinkMasters(TVmxTableSet Tables) = 0;
  virtual SmallInt BeginLinkScan(Byte Slot, bool ReadFirst, TVmxTableSet Tables) = 0;
  virtual bool NextLinkRow(SmallInt Level) = 0;
};

class TVmxRelationTables : public TVmxTableAccess {
 public:
  // Serves the relations of session SessionNo; installs itself as that session's table access and
  // removes itself again when destroyed. Without AServices the services are those of the
  // session's open relations.
  explicit TVmxRelationTables(SmallInt ASessionNo, TVmxServices* AServices = nullptr);
  ~TVmxRelationTables() override;
  TVmxRelationTables(const TVmxRelationTables&) = delete;
  TVmxRelationTables& operator=(const TVmxRelationTables&) = delete;

  void SetSessionLinks(TVmxSessionLinks* Links) { FLinks = Links; }
  // The relation in Slot, nil when the slot holds no open table of this session.
  TVmxRelation* RelationOf(Byte Slot) const;

  TVmxServices* Services() override;
  SmallInt SessionNumber() const override;
  TRelationHandle CurrentHandle() override;
  void SetCurrentSlot(TRelationHandle Handle) override;
  Byte FindRelation(const std::string& FileName) override;
  bool IsValidSlot(Byte Slot) override { return RelationOf(Slot) != nullptr; }
  TVmxTableSet LinkSet() override { return FLinks ? FLinks->LinkSet() : 0; }

  std::string TableName(Byte Slot) override;
  Integer FieldCount(Byte Slot) override;
  SmallInt FieldNoByName(Byte Slot, const std::string& Name) override;
  std::string FieldName(Byte Slot, SmallInt FieldNo) override;
  SmallInt GetColumnType(Byte Slot, SmallInt FieldNo) override;
  Integer FieldBytes(Byte Slot, SmallInt FieldNo) override;
  SmallInt FindEnumValue(Byte Slot, SmallInt FieldNo, const std::u16string& Name) override;
  Byte LinkTarget(Byte Slot, SmallInt FieldNo) override;
  bool RelationTarget(Byte Slot, SmallInt FieldNo, TVmxRelationStep& Step) override;

  SmallInt GetFieldVariant(Byte Slot, Byte Mode, SmallInt FieldNo, TVmxVariant& Value) override;
  SmallInt SetFieldVariant(Byte Slot, SmallInt FieldNo, const TVmxVariant& Value) override;
  SmallInt WriteMemo(Byte Slot, SmallInt FieldNo, const std::u16string& Text) override;
  SmallInt CopyMemo(Byte Slot, SmallInt FieldNo) override;
  PTextLine ReadPendingMemoLines() override;
  std::string ReadMemo(Byte Slot, SmallInt FieldNo, Integer MaxLen) override;
  Integer GetMemoLength(Byte Slot, SmallInt FieldNo) override;
  Integer GetBlobSize(Byte Slot, SmallInt FieldNo) override;
  std::string GetEnumText(Byte Slot, SmallInt FieldNo, Integer Value) override;
  bool RecordContainsText(Byte Slot, const std::u16string& Mask) override;

  void FollowLinkPath(const std::vector<TVmxPathStep>& Steps, SmallInt& Error, Integer& RecNo,
                      SmallInt& LastField, Byte& LastSlot) override;
  void RestoreState(Byte Slot) override;
  SmallInt WriteFieldOfRecord(Byte Slot, Integer RecNo, SmallInt FieldNo, const TVmxVariant& Value) override;

  TVmxTableSet AddLinkMasters(TVmxTableSet Tables) override;
  void SaveTableStates(TVmxTableSet Tables) override;
  void RestoreTableStates(TVmxTableSet Tables) override;
  Integer LockTables(bool ForWrite, TVmxTableSet Tables) override;
  Integer UnlockTables(bool ForWrite, TVmxTableSet Tables) override;
  SmallInt BeginLinkScan(Byte Slot, bool ReadFirst, TVmxTableSet Tables) override;
  bool NextLinkRow(SmallInt Level) override;
  void SaveState(Byte Slot) override;
  Integer LockRead(Byte Slot) override;
  void UnlockRead(Byte Slot) override;
  void ChooseIndexForCondition(Byte Slot, const std::string& Code) override;
  void RestoreAccessOrder(Byte Slot) override;
  bool FirstRecord(Byte Slot, SmallInt& Error) override;
  bool NextRecord(Byte Slot, SmallInt& Error) override;

  bool AccessKeyPart(Byte Slot, Integer Part, SmallInt& FieldNo, bool& Descending) override;
  void ClearRange(Byte Slot) override;
  void SetRangeLow(Byte Slot, const std::u16string& Low) override;
  void SetRangeHigh(Byte Slot, const std::u16string& High) override;
  void SetRangeLowParts(Byte Slot, const std::u16string& First, const std::u16string& Second) override;
  void SetRangeHighParts(Byte Slot, const std::u16string& First, const std::u16string& Second) override;

 private:
  // The relation and the column of a field number; nil when either does not exist.
  TVmxRelation* Column(Byte Slot, SmallInt FieldNo, int& Col) const;
  bool ReadAt(TVmxRelation& R, Integer RecNo, SmallInt Status, SmallInt& Error);

  SmallInt FSessionNo;
  TVmxServices* FServices;
  Byte FCurrent = 0;
  TVmxSessionLinks* FLinks = nullptr;
};

// The table access of a session: the installed one, else (sessions 1..25) a process-wide
// TVmxRelationTables over the session's relations, installed on first use. Nil outside 1..25.
TVmxTableAccess* EnsureSessionTables(SmallInt SessionNo);
