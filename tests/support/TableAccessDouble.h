// A session with a few tables held in memory, standing in for the relation layer behind
// TVmxTableAccess: the language's compiler and interpreter run against it in tests and fuzzing.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/VmxExpression.h"
#include "engine/language/VmxTableAccess.h"
#include "engine/language/VmxVars.h"
#include "engine/storage/VmxDataFile.h"
#include "engine/storage/VmxFieldTypes.h"
#include "engine/storage/VmxRelationList.h"
#include "engine/storage/VmxServices.h"
#include "engine/storage/VmxStrings.h"
#include "framework/os/CodePage.h"

// One column of a table together with its value in the current record. There is no separate record
// buffer: loading a row or following a link overwrites Value in place.
struct TDoubleField {
  TDoubleField() = default;
  TDoubleField(std::string AName, SmallInt AType, std::vector<std::string> AEnum = {}, Byte ALink = 0)
      : Name(std::move(AName)), Type(AType), EnumValues(std::move(AEnum)), LinkSlot(ALink) {}
  std::string Name;
  SmallInt Type = vftFloat;
  std::vector<std::string> EnumValues;  // value names 1..
  Byte LinkSlot = 0;                    // Link fields: the target table
  TVmxVariant Value;
  // Read by GetFieldVariant, and there only while Value holds a real; on a text value the flag has
  // no effect. Writing a value does not reset it.
  bool Null = false;
  TVmxRelationStep Relation;  // Relation fields
};

// A table as the language sees it: its columns, with the current record's values in them, and the
// two key parts that AccessKeyPart reports.
struct TDoubleTable {
  std::string Name;
  std::vector<TDoubleField> Fields;
  // Field numbers counted from 1, one per key part; 0 means the part does not exist. KeyDesc uses
  // the same index.
  SmallInt KeyField[2] = {0, 0};
  bool KeyDesc[2] = {false, false};
  // Rows of a linked table: the record reached by following a link, by link value.
  std::map<Integer, std::vector<TVmxVariant>> Linked;
};

// Tests fill Tabs, and Rows for scans, then run Coder and Solver, which reach the tables through
// the overrides below. Reads and writes go to the field values in Tabs, while Writes, the range
// strings and the counters keep what the language asked for, so that a test can check it
// afterwards.
class TTableAccessDouble : public TVmxTableAccess {
 public:
  // The object registers itself as the tables of session No, so two doubles alive at once need
  // different numbers.
  explicit TTableAccessDouble(SmallInt No = 1) : FNo(No) {
    InstallVmxVariablesFactory();
    FServices = std::make_unique<TVmxServices>(static_cast<Word>(No));
    InstallLanguage(*FServices);
    SetSessionTables(No, this);
  }
  // The session's entry is cleared first, so it no longer points to this object while the services
  // are being destroyed.
  ~TTableAccessDouble() override {
    SetSessionTables(FNo, nullptr);
    FServices.reset();
  }

  // Keyed by slot. Slot 0 stands for "no table" in Current and in the results of FindRelation and
  // LinkTarget, so tables belong in slots from 1 up.
  std::map<Byte, TDoubleTable> Tabs;
  Byte Current = 0;
  TVmxTableSet Links = 0;
  std::u16string RangeLow, RangeHigh, LowFirst, LowSecond, HighFirst, HighSecond;
  Integer RangeClears = 0;
  std::vector<std::pair<SmallInt, TVmxVariant>> Writes;  // (field, value) written

  TVmxCoreCoder& Coder() { return *FServices->Coder; }
  TVmxCoreSolver& Solver() { return *FServices->Solver; }
  TVmxVariables& Vars() { return *dynamic_cast<TVmxVariables*>(FServices->Variables); }

  // F counts from 1. An unknown slot or field number throws std::out_of_range, which is why the
  // overrides ask Valid first.
  TDoubleField& Field(Byte Slot, SmallInt F) { return Tabs.at(Slot).Fields.at(static_cast<std::size_t>(F - 1)); }
  void SetReal(Byte Slot, SmallInt F, double X) { VmxVarSetReal(Field(Slot, F).Value, X); }
  void SetText(Byte Slot, SmallInt F, const std::string& S) { VmxVarSetWideStr(Field(Slot, F).Value, Cp1252ToUtf16(S)); }

  TVmxServices* Services() override { return FServices.get(); }
  SmallInt SessionNumber() const override { return FNo; }
  TRelationHandle CurrentHandle() override { return Current ? HandleOfSlot(Current) : TRelationHandle(0); }
  void SetCurrentSlot(TRelationHandle H) override { Current = TRelationList::SlotOf(H); }
  Byte FindRelation(const std::string& Name) override {
    for (auto& [S, T] : Tabs)
      if (CollateText(T.Name, Name) == 0) return S;
    return 0;
  }
  bool IsValidSlot(Byte Slot) override { return Tabs.count(Slot) != 0; }
  TVmxTableSet LinkSet() override { return Links; }
  // The slot is checked before Tabs[Slot] because operator[] would insert an empty table, and the
  // slot would count as valid from then on.
  std::string TableName(Byte Slot) override { return IsValidSlot(Slot) ? Tabs[Slot].Name : std::string(); }
  Integer FieldCount(Byte Slot) override {
    return IsValidSlot(Slot) ? static_cast<Integer>(Tabs[Slot].Fields.size()) : 0;
  }
  SmallInt FieldNoByName(Byte Slot, const std::string& Name) override {
    if (!IsValidSlot(Slot)) return 0;
    auto& F = Tabs[Slot].Fields;
    // A name made of digits alone is taken as a field number, never looked up as a name: with two
    // fields "2" gives 2 and "3" gives 0. Cutting it to six digits keeps std::stol from throwing
    // on a very long number.
    if (!Name.empty() && Name.find_first_not_of("0123456789") == std::string::npos) {
      const long N = std::stol(Name.substr(0, 6));
      return N >= 1 && N <= static_cast<long>(F.size()) ? static_cast<SmallInt>(N) : SmallInt(0);
    }
    for (std::size_t i = 0; i < F.size(); ++i)
      if (CollateText(F[i].Name, Name) == 0) return static_cast<SmallInt>(i + 1);
    return 0;
  }
  std::string FieldName(Byte Slot, SmallInt F) override {
    return Valid(Slot, F) ? Field(Slot, F).Name : std::string();
  }
  SmallInt GetColumnType(Byte Slot, SmallInt F) override { return Valid(Slot, F) ? Field(Slot, F).Type : SmallInt(-1); }
  Integer FieldBytes(Byte Slot, SmallInt F) override {
    if (!Valid(Slot, F)) return 0;
    const SmallInt T = Field(Slot, F).Type;
    if (T == vftRelation) return 0;
    return T == vftString || T == vftWideString ? 21 : 8;  // texts: string[20] and its length byte
  }
  SmallInt FindEnumValue(Byte Slot, SmallInt F, const std::u16string& Name) override {
    if (!Valid(Slot, F)) return 0;
    const auto& V = Field(Slot, F).EnumValues;
    for (std::size_t i = 0; i < V.size(); ++i)
      if (CollateText(V[i], Utf16ToCp1252(Name)) == 0) return static_cast<SmallInt>(i + 1);
    return 0;
  }
  Byte LinkTarget(Byte Slot, SmallInt F) override {
    if (!Valid(Slot, F)) return 0;
    const Byte T = Field(Slot, F).LinkSlot;
    return IsValidSlot(T) ? T : Byte(0);
  }
  // Step is filled before its two slots are checked, so it may hold a relation to absent tables
  // when the result is false.
  bool RelationTarget(Byte Slot, SmallInt F, TVmxRelationStep& Step) override {
    if (!Valid(Slot, F) || Field(Slot, F).Type != vftRelation) return false;
    Step = Field(Slot, F).Relation;
    return IsValidSlot(Step.LinkSlot) && IsValidSlot(Step.TargetSlot);
  }
  SmallInt GetFieldVariant(Byte Slot, Byte Mode, SmallInt F, TVmxVariant& Value) override {
    if (!Valid(Slot, F)) return 14;
    const TDoubleField& D = Field(Slot, F);
    // The value and the null flags are set before Mode is looked at, so a mode other than ModeFull
    // returns -1 with them filled in. With an invalid field they all stay as they were.
    VmxVarAssign(Value, D.Value);
    const bool Numeric = D.Value.VType == vtVmxReal;
    FieldNullable = Numeric;
    FieldIsNull = Numeric && D.Null;
    if (Mode != ModeFull) return -1;
    return 0;
  }
  // WriteMemo and WriteFieldOfRecord end here too, so Writes lists their values in call order as
  // well. The slot is not recorded.
  SmallInt SetFieldVariant(Byte Slot, SmallInt F, const TVmxVariant& Value) override {
    if (!Valid(Slot, F)) return 14;
    VmxVarAssign(Field(Slot, F).Value, Value);
    Writes.push_back({F, Value});
    return 0;
  }
  SmallInt WriteMemo(Byte Slot, SmallInt F, const std::u16string& Text) override {
    TVmxVariant V;
    VmxVarSetWideStr(V, Text);
    return SetFieldVariant(Slot, F, V);
  }
  SmallInt CopyMemo(Byte, SmallInt) override { return 0; }
  PTextLine ReadPendingMemoLines() override { return StringToTextLines(MemoText); }
  std::string ReadMemo(Byte Slot, SmallInt F, Integer MaxLen) override {
    if (!Valid(Slot, F)) return {};
    std::string S = Utf16ToCp1252(Field(Slot, F).Value.Text);
    // A MaxLen of 0 or less returns the whole text; otherwise the cut is made after the conversion
    // to code page 1252.
    return MaxLen > 0 ? S.substr(0, static_cast<std::size_t>(MaxLen)) : S;
  }
  Integer GetMemoLength(Byte Slot, SmallInt F) override {
    return Valid(Slot, F) ? static_cast<Integer>(Field(Slot, F).Value.Text.size()) : 0;
  }
  Integer GetBlobSize(Byte Slot, SmallInt F) override { return GetMemoLength(Slot, F); }
  std::string GetEnumText(Byte Slot, SmallInt F, Integer Value) override {
    if (!Valid(Slot, F)) return {};
    const auto& V = Field(Slot, F).EnumValues;
    return Value >= 1 && Value <= static_cast<Integer>(V.size()) ? V[static_cast<std::size_t>(Value - 1)] : std::string();
  }
  bool RecordContainsText(Byte Slot, const std::u16string& Mask) override {
    if (!IsValidSlot(Slot)) return false;
    // Only wide string values are compared; a number never matches, whatever the mask.
    for (auto& F : Tabs[Slot].Fields)
      if (F.Value.VType == vtVmxWideString && MatchWildcardsW(F.Value.Text, Mask, false)) return true;
    return false;
  }
  // Only the field of the first step and the slot and field of the last are used; steps between
  // them are ignored. A link value of 7 copies the row stored under 7 into the target's fields and
  // gives RecNo 7. Without such a row RecNo and LastSlot stay 0, Error too, and the target keeps
  // its previous values.
  void FollowLinkPath(const std::vector<TVmxPathStep>& Steps, SmallInt& Error, Integer& RecNo,
                      SmallInt& LastField, Byte& LastSlot) override {
    Error = 0;
    RecNo = 0;
    LastSlot = 0;
    LastField = 0;
    if (Steps.empty() || !Valid(Steps[0].Slot, Steps[0].FieldNo)) return;
    // One link step: the link value selects the row of the target table.
    const TDoubleField& L = Field(Steps[0].Slot, Steps[0].FieldNo);
    const Byte Target = Steps.back().Slot;
    if (!IsValidSlot(Target)) return;
    const Integer Key = static_cast<Integer>(L.Value.AsReal());
    // This local Rows is the target's Linked map and hides the member Rows, which holds the rows
    // for scans.
    auto& Rows = Tabs[Target].Linked;
    auto It = Rows.find(Key);
    if (It == Rows.end()) return;
    for (std::size_t i = 0; i < It->second.size() && i < Tabs[Target].Fields.size(); ++i)
      VmxVarAssign(Tabs[Target].Fields[i].Value, It->second[i]);
    RecNo = Key;
    LastSlot = Target;
    LastField = Steps.back().FieldNo;
  }
  void RestoreState(Byte) override {}
  SmallInt WriteFieldOfRecord(Byte Slot, Integer, SmallInt F, const TVmxVariant& Value) override {
    return SetFieldVariant(Slot, F, Value);
  }
  // Scans: the double's "linked records" are the rows listed in Rows per table; a scan walks the
  // rows of every table of the set together, one combination per row number.
  std::map<Byte, std::vector<std::vector<TVmxVariant>>> Rows;
  // Shared by the link scan and by FirstRecord and NextRecord, so starting one moves the position
  // of the other.
  std::size_t RowAt = 0;
  TVmxTableSet Scanned = 0;
  // Back at 0 when each LockTables was matched by an UnlockTables; LockRead and UnlockRead are not
  // counted.
  Integer LockCount = 0;
  // Past the last row nothing is loaded and the fields keep their values. A row shorter than the
  // field list leaves the remaining fields unchanged.
  void LoadRow(Byte Slot, std::size_t I) {
    auto& R = Rows[Slot];
    if (I >= R.size()) return;
    for (std::size_t F = 0; F < R[I].size() && F < Tabs[Slot].Fields.size(); ++F)
      VmxVarAssign(Tabs[Slot].Fields[F].Value, R[I][F]);
  }
  TVmxTableSet AddLinkMasters(TVmxTableSet T) override { return T; }
  // Saving and restoring do nothing, so after a scan the fields still hold the rows loaded last.
  void SaveTableStates(TVmxTableSet) override {}
  void RestoreTableStates(TVmxTableSet) override {}
  Integer LockTables(bool, TVmxTableSet) override {
    ++LockCount;
    return 0;
  }
  Integer UnlockTables(bool, TVmxTableSet) override {
    --LockCount;
    return 0;
  }
  // Row 0 is loaded here already, so the first NextLinkRow goes to row 1.
  SmallInt BeginLinkScan(Byte, bool, TVmxTableSet T) override {
    Scanned = T;
    RowAt = 0;
    for (auto& [S, R] : Rows)
      if (TableInSet(S, T)) LoadRow(S, 0);
    return 0;
  }
  // Goes on until the longest table is used up. With 3 rows in one table and 1 in another, two
  // calls return true while the shorter table keeps its only row, and the third returns false.
  bool NextLinkRow(SmallInt) override {
    ++RowAt;
    bool Any = false;
    for (auto& [S, R] : Rows)
      if (TableInSet(S, Scanned) && RowAt < R.size()) {
        LoadRow(S, RowAt);
        Any = true;
      }
    return Any;
  }
  void SaveState(Byte) override {}
  Integer LockRead(Byte) override { return 0; }
  void UnlockRead(Byte) override {}
  void ChooseIndexForCondition(Byte, const std::string&) override {}
  void RestoreAccessOrder(Byte) override {}
  bool FirstRecord(Byte Slot, SmallInt&) override {
    RowAt = 0;
    if (Rows[Slot].empty()) return false;
    LoadRow(Slot, 0);
    return true;
  }
  bool NextRecord(Byte Slot, SmallInt&) override {
    if (++RowAt >= Rows[Slot].size()) return false;
    LoadRow(Slot, RowAt);
    return true;
  }
  // Part is 1 or 2. F and Desc are also written for a part whose field is 0, where the result is
  // false.
  bool AccessKeyPart(Byte Slot, Integer Part, SmallInt& F, bool& Desc) override {
    if (!IsValidSlot(Slot) || Part < 1 || Part > 2) return false;
    F = Tabs[Slot].KeyField[Part - 1];
    Desc = Tabs[Slot].KeyDesc[Part - 1];
    return F != 0;
  }
  void ClearRange(Byte) override {
    // Counts the calls, also when no range was set.
    ++RangeClears;
    RangeLow.clear();
    RangeHigh.clear();
    LowFirst.clear();
    LowSecond.clear();
    HighFirst.clear();
    HighSecond.clear();
  }
  // Whole bounds and two-part bounds are kept in separate strings, so a test can tell which form
  // was used. Setting one form does not clear the other; only ClearRange empties both.
  void SetRangeLow(Byte, const std::u16string& L) override { RangeLow = L; }
  void SetRangeHigh(Byte, const std::u16string& H) override { RangeHigh = H; }
  void SetRangeLowParts(Byte, const std::u16string& A, const std::u16string& B) override {
    LowFirst = A;
    LowSecond = B;
  }
  void SetRangeHighParts(Byte, const std::u16string& A, const std::u16string& B) override {
    HighFirst = A;
    HighSecond = B;
  }

  // Set by the test: the text that ReadPendingMemoLines hands out as lines.
  std::string MemoText;

 private:
  bool Valid(Byte Slot, SmallInt F) {
    return IsValidSlot(Slot) && F >= 1 && F <= static_cast<SmallInt>(Tabs[Slot].Fields.size());
  }
  SmallInt FNo;
  std::unique_ptr<TVmxServices> FServices;
};
