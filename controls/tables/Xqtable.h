// The library's table over the framework's database layer: the shared additions of the library's
// data sets, a multi-line text filter (xqFilter), a table opened from SQL text (Query) instead of a
// table name, index choice by field names, key searches with a list of values and an optional
// narrowing range. It is the framework table the library's lookup machinery, incremental search
// and lookup combo work with (IxqFrameworkTable); the lookup machinery makes its lookup tables of
// this class.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/common/Xqcommon.h"
#include "controls/tables/Xqquery.h"
#include "engine/dataset/DBTables.h"

class TxqTable : public TxqDataSetAdditions<TTable>, public IxqFrameworkTable {
  FW_CLASS(TxqTable, TxqDataSetAdditions<TTable>)
 public:
  explicit TxqTable(TComponent* AOwner);
  ~TxqTable() override;

  // Filter condition lines: the first line, then " AND (" each further non-empty line ")".
  TStrings* xqFilter() const { return FxqFilter.get(); }
  // Applies the new condition at once on an open table; a refusal shows "Fail to set filter" and
  // keeps the filter that was in force.
  void SetxqFilter(TStrings* Value);
  // The condition the xqFilter lines make.
  std::string FilterCondition() const;
  // SQL text opened instead of TableName. A non-empty text clears TableName, IndexFieldNames,
  // MasterSource and MasterFields; an open table closes first.
  TStrings* Query() const { return FQuery.get(); }
  void SetQuery(TStrings* Value);
  // "SQL" or "QBE", set when the table opens from Query.
  const std::string& QueryLanguage() const { return FQueryLanguage; }
  // A non-empty name clears Query.
  void SetTableName(const std::string& Value) override;

  void SetNarrowSearch(bool Value) { FNarrowSearch = Value; }
  void SetSyncSQLByRange(bool Value) { FSyncSQLByRange = Value; }
  void SetNarrowSearchUpperChar(char Value) { FUpperChar = Value; }
  Integer FindRecordCounter() const { return FFindCounter; }

  bool IsDBaseTable();
  bool IsParadoxTable();
  // The first index search order hit for FieldNames, or "?": case-insensitive indexes whose fields
  // are FieldNames, case-sensitive ones, then indexes whose fields start with FieldNames.
  std::string FindIndexForFields(const std::string& FieldNames);
  bool ChooseIndexForColumnList(TStrings* Lines);
  // The fields of the index named IndexName (of "PrimaryKey" for an empty name); empty when none.
  static std::string GetIndexFieldsOfIndex(TTable* Table, const std::string& IndexName);
  // FindKey with Values[0..LastIndex] on the current index (values compared as texts); a record
  // already on the key stays current. Too many values warn and answer False.
  bool FindKeyValues(const std::vector<Variant>& Values, Integer LastIndex);
  bool LocateValueCounted(const std::string& FieldName, const std::string& Value, bool Partial, bool CaseSensitive);
  void SetRangeStartKey(const std::vector<std::string>& Values, Integer LastIndex);
  void ResetRange();
  // Engine tables carry no Paradox validity checks: always empty.
  std::string GetParadoxMask(const std::string& FieldName) { return FieldPicture(FieldName); }

  bool IsSequenced() override;

  // IxqFrameworkTable
  void UpdateIndexDefs() override;
  Integer IndexFieldCount() override { return TTable::IndexFieldCount(); }
  TField* IndexField(Integer Index) override { return IndexFields(Index); }
  TField* CurrentIndexFirstField() override { return IndexFields(0); }
  bool CurrentIndexCaseInsensitive() override;
  bool CurrentIndexDescending() override;
  bool FindKey(const std::vector<std::string>& Values) override { return TTable::FindKey(Values); }
  void FindNearest(const std::vector<std::string>& Values) override { TTable::FindNearest(Values); }
  void SetRange(const std::vector<std::string>& Low, const std::vector<std::string>& High) override {
    TTable::SetRange(Low, High);
  }
  void CancelRange() override { TTable::CancelRange(); }
  bool HasQueryText() override { return FQuery->Count() > 0; }
  bool IsSQLBased() override { return TTable::IsSQLBased(); }
  std::string FieldPicture(const std::string&) override { return ""; }
  std::string DatabaseName() override { return TTable::DatabaseName(); }
  void SetDatabaseName(const std::string& Value) override { TTable::SetDatabaseName(Value); }
  std::string TableName() override { return TTable::TableName(); }
  std::string IndexName() override { return TTable::IndexName(); }
  void SetIndexName(const std::string& Value) override { TTable::SetIndexName(Value); }
  TIndexDefs* IndexDefs() override { return TTable::IndexDefs(); }
  void SetReadOnly(bool Value) override { TTable::SetReadOnly(Value); }
  bool ChooseIndexForFields(const std::string& FieldNames) override;
  bool NarrowSearch() override { return FNarrowSearch; }
  bool SyncSQLByRange() override { return FSyncSQLByRange; }
  char NarrowSearchUpperChar() override { return FUpperChar; }
  void ChangeFindCounter(Integer Delta) override { FFindCounter += Delta; }
  void SetIgnoreMasterLink(bool Value) override { FIgnoreMasterLink = Value; }
  TxqLookupTableMarks& LookupMarks() override { return FMarks; }

 protected:
  void OpenEngineCursor() override;
  void InitFieldDefs() override;
  void InternalClose() override;
  void InstallOpeningFilters() override;

 private:
  void RunQuery();
  // Closes the query's result cursor and frees its statement.
  void CloseQueryCursor();
  // Whether the current record's index fields show Texts (ignoring case).
  bool CurrentRecordHasKey(const std::vector<std::string>& Texts);

  std::unique_ptr<TStringList> FxqFilter;
  std::unique_ptr<TStringList> FQuery;
  std::string FQueryLanguage;
  SmallInt FStatement = 0;
  hDBIFilter FExpressionHandle = 0;
  bool FNarrowSearch = false;
  bool FSyncSQLByRange = false;
  char FUpperChar = '\xFF';
  Integer FFindCounter = 0;
  bool FIgnoreMasterLink = false;
  TxqLookupTableMarks FMarks;
};
