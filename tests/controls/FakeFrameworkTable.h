// A stand-in for the library's framework table: an in-memory data set whose rows are kept in the
// order of its one index, answering the index operations the control library calls and logging
// them, so that tests see which search path ran.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "controls/common/Xqcommon.h"
#include "framework/db/MemDataSet.h"
#include "framework/rtl/FloatConv.h"
#include "framework/rtl/SysUtils.h"

// Answers the control library's index calls from rows held in memory, scanning from the first row
// instead of using a real index. Tests set the public fields that the overrides report back, and
// Index drives the searches: IndexNames splits it, CompareKey compares a row with the search texts
// field by field, and FindKey and FindNearest move the cursor by that result. Nothing here sorts
// the rows, so a test must supply them in Index order. Log keeps the recorded calls in call order.
class TFakeFrameworkTable : public TMemDataSet, public IxqFrameworkTable, public IxqLookupTableOwner {
  FW_CLASS(TFakeFrameworkTable, TMemDataSet)
 public:
  using TMemDataSet::TMemDataSet;

  // The current index's fields, ";"-separated (empty: no index).
  std::string Index;
  bool CaseInsensitive = false;
  bool Descending = false;
  bool SQLBased = false;
  bool Narrow = false;
  bool SyncByRange = false;
  bool QueryText = false;
  char UpperChar = '\xFF';
  std::string Database, Table, IndexNameValue;
  TxqLookupTableList Lookups;
  TIndexDefs Defs{this};
  // Pictures the table defines for its fields.
  std::map<std::string, std::string> Pictures;
  TxqLookupTableMarks Marks;
  Integer FindCounter = 0, MaxFindCounter = 0;
  bool IgnoreMasterLink = false;
  bool ReadOnlyTable = false;
  std::vector<std::string> Log;

  std::vector<std::string> IndexNames() const {
    std::vector<std::string> names;
    size_t start = 0;
    // An empty Index gives no names, while "A;B" gives A and B.
    while (!Index.empty()) {
      const size_t at = Index.find(';', start);
      names.push_back(Index.substr(start, at == std::string::npos ? std::string::npos : at - start));
      if (at == std::string::npos) break;
      start = at + 1;
    }
    return names;
  }

  static std::string Joined(const std::vector<std::string>& Values) {
    std::string s;
    // The comma depends on the text built so far, so {"A", ""} gives "A," but {"", "A"} gives just
    // "A".
    for (const std::string& v : Values) s += (s.empty() ? "" : ",") + v;
    return s;
  }

  void UpdateIndexDefs() override { Log.push_back("UpdateIndexDefs"); }
  Integer IndexFieldCount() override { return static_cast<Integer>(IndexNames().size()); }
  TField* IndexField(Integer I) override { return FieldByName(IndexNames()[static_cast<size_t>(I)]); }
  TField* CurrentIndexFirstField() override { return Index.empty() ? nullptr : IndexField(0); }
  bool CurrentIndexCaseInsensitive() override { return CaseInsensitive; }
  bool CurrentIndexDescending() override { return Descending; }

  // The row's key texts compared with Values: <0, 0 or >0 (numbers as numbers).
  Integer CompareKey(Integer Row, const std::vector<std::string>& Values) {
    const std::vector<std::string> names = IndexNames();
    // The shorter list sets how many fields count: with Index "A;B" a single value is matched
    // against A alone, and an empty list matches every row.
    for (size_t i = 0; i < Values.size() && i < names.size(); ++i) {
      TField* f = FieldByName(names[i]);
      // FieldNo counts from 1, the row's values from 0.
      const Variant& v = Rows[static_cast<size_t>(Row)].Values[static_cast<size_t>(f->FieldNo() - 1)];
      Integer c;
      if (f->DataType() == ftString) {
        std::string a = v.IsNull() ? std::string() : v.AsString(), b = Values[i];
        if (CaseInsensitive) a = AnsiUpperCase(a), b = AnsiUpperCase(b);
        c = a.compare(b);
      } else {
        // Null and empty text both count as 0. Text that is no number becomes -1e300, so ordinary
        // keys compare greater than it.
        const double a = v.IsNull() ? 0 : v.AsDouble(), b = Values[i].empty() ? 0 : StrToFloatDef(Values[i], -1e300);
        c = a < b ? -1 : a > b ? 1 : 0;
      }
      // The first differing field decides; later ones matter only on a tie.
      if (c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
  }

  bool FindKey(const std::vector<std::string>& Values) override {
    Log.push_back("FindKey " + Joined(Values));
    for (Integer i = 0; i < static_cast<Integer>(Rows.size()); ++i)
      if (CompareKey(i, Values) == 0) {
        // Record numbers start at 1. Among duplicate keys the first row wins, and without a match
        // the cursor is not moved.
        SetRecNo(i + 1);
        return true;
      }
    return false;
  }
  void FindNearest(const std::vector<std::string>& Values) override {
    Log.push_back("FindNearest " + Joined(Values));
    // Stops at the first row not below Values: with keys 10, 20, 30, searching 15 lands on 20, and
    // 35 falls through to Last().
    for (Integer i = 0; i < static_cast<Integer>(Rows.size()); ++i)
      if (CompareKey(i, Values) >= 0) {
        SetRecNo(i + 1);
        return;
      }
    Last();
  }
  void SetRange(const std::vector<std::string>& Low, const std::vector<std::string>& High) override {
    // The range is only logged; it hides no rows.
    Log.push_back("SetRange " + Joined(Low) + ".." + Joined(High));
  }
  void CancelRange() override { Log.push_back("CancelRange"); }
  bool HasQueryText() override { return QueryText; }
  bool IsSQLBased() override { return SQLBased; }
  std::string FieldPicture(const std::string& FieldName) override {
    auto it = Pictures.find(FieldName);
    return it == Pictures.end() ? std::string() : it->second;
  }
  std::string DatabaseName() override { return Database; }
  void SetDatabaseName(const std::string& Value) override { Database = Value; }
  std::string TableName() override { return Table; }
  void SetTableName(const std::string& Value) override { Table = Value; }
  std::string IndexName() override { return IndexNameValue; }
  void SetIndexName(const std::string& Value) override {
    Log.push_back("SetIndexName " + Value);
    // Index stays as it was, so searches keep their current fields.
    IndexNameValue = Value;
  }
  TIndexDefs* IndexDefs() override { return &Defs; }
  void SetReadOnly(bool Value) override { ReadOnlyTable = Value; }
  bool ChooseIndexForFields(const std::string& FieldNames) override {
    Log.push_back(std::string("ChooseIndexForFields ") + FieldNames + (IgnoreMasterLink ? " (no master)" : ""));
    // Any field list is accepted and becomes the index that later searches compare by; the rows
    // keep their order.
    Index = FieldNames;
    return true;
  }
  bool NarrowSearch() override { return Narrow; }
  bool SyncSQLByRange() override { return SyncByRange; }
  char NarrowSearchUpperChar() override { return UpperChar; }
  void ChangeFindCounter(Integer Delta) override {
    FindCounter += Delta;
    // Keeps the peak after the counter falls back: +1, +1, -1, -1 ends at 0 with a maximum of 2.
    if (FindCounter > MaxFindCounter) MaxFindCounter = FindCounter;
  }
  void SetIgnoreMasterLink(bool Value) override { IgnoreMasterLink = Value; }
  TxqLookupTableMarks& LookupMarks() override { return Marks; }
  TxqLookupTableList* LookupTableList() override { return &Lookups; }

  bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override {
    // The suffix shows that the call came while the find counter was raised.
    Log.push_back("Locate " + KeyFields + (FindCounter > 0 ? " (counted)" : ""));
    return TMemDataSet::Locate(KeyFields, KeyValues, Options);
  }
};
