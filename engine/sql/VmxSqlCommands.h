// The command objects of the SQL dialect: one per statement of a text.
//
// The grammar creates a command and fills it through the builders; the statement drives it through
// a fixed protocol of virtual operations (table list, type resolution, normalisation, parameters,
// column types) and then runs it. The commands own the syntax trees and answer their factors'
// questions about column types.
//
// The data-definition commands run through TVmxSqlSessionCalls, the narrow face of the session and
// its relations that they need; the statement's Execute calls them with its session and folder.
// Column types for type resolution come through TVmxSqlColumnSource.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/sql/VmxSqlTree.h"
#include "engine/storage/VmxTableFormat.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

class TVmxSession;

// What type resolution needs of the session: the type of a column of an open table. Table is a
// file name without directory; false (and DataType untouched) when the table is not open or has
// no such column. Char columns are reported as 1.
class TVmxSqlColumnSource {
 public:
  virtual ~TVmxSqlColumnSource() = default;
  virtual bool FindColumnType(std::string_view Table, std::string_view Column, Byte& DataType) = 0;
};

// What the data-definition commands do to the session and its open tables. The session layer
// implements it over TVmxSession and TVmxRelation; each call is named after, and passes the
// arguments of, the session or relation operation it stands for. Slot is the table's slot in the
// session (1..62), as FindRelation gives it.
class TVmxSqlSessionCalls : public TVmxSqlColumnSource {
 public:
  // TVmxSession.FindRelation: slot of the open table with this file name (no extension: ".dat"
  // tried), 0 when it is not open.
  virtual Byte FindRelation(const std::string& FileName) = 0;
  // TVmxSession.CreateTable with no template: 0, or an error (already recorded).
  virtual SmallInt CreateTable(const std::string& FileName, const TFieldSpecList& Specs,
                               Integer Level, Integer Flags, Integer Key,
                               const std::string& Password, const std::string& LanguageDriver) = 0;
  // TVmxSession.RestructureTable without a progress callback.
  virtual SmallInt RestructureTable(Byte Slot, const std::string& LanguageDriver,
                                    const TFieldSpecList& Specs, SmallInt Level, Integer Key,
                                    const std::string& Password) = 0;
  // TVmxSession.CloseRelation.
  virtual SmallInt CloseRelation(Byte Slot, bool Cascade) = 0;
  // TVmxSession.DeleteTable (FileName, Password, Reserved, ShortName, Flag, Key).
  virtual Integer DeleteTable(const std::string& FileName, const std::string& Password,
                              Integer Reserved, const std::string& ShortName, Integer Flag,
                              Integer Key) = 0;
  // TVmxSession.OpenRelation: a relation handle, or a negative engine result.
  virtual Integer OpenRelation(const std::string& FileName, const std::string& Password,
                               bool KeepMode, bool CheckOpen, bool OpenLinked, Word Rights,
                               Integer Key) = 0;
  // TVmxServices.SetError: records engine error Code with its message argument.
  virtual void SetError(Integer Code, const std::string& Arg) = 0;

  // Of the relation in Slot: TVmxRelation.ColumnCount and GetFieldSpec (Column from 1).
  virtual Integer ColumnCount(Byte Slot) = 0;
  virtual void GetFieldSpec(Byte Slot, Integer Column, TFieldSpec& Spec) = 0;
  // TVmxRelation.AddIndex without a progress callback.
  virtual SmallInt AddIndex(Byte Slot, const std::string& IndexName,
                            const std::string& KeyExpression, bool Unique) = 0;
  // TVmxRelation.FindIndexByName: the index number, -1 when there is none.
  virtual Integer FindIndexByName(Byte Slot, const std::string& IndexName) = 0;
  // TVmxRelation.DeleteIndex.
  virtual Integer DeleteIndex(Byte Slot, Integer Index) = 0;
  // The table's full file name (TVmxDataFile.GetFullName), its current password (plain text),
  // table key and open rights.
  virtual std::string GetFullName(Byte Slot) = 0;
  virtual std::string GetPassword(Byte Slot) = 0;
  virtual Integer GetKey(Byte Slot) = 0;
  virtual Word GetRights(Byte Slot) = 0;
};

// SQL column type numbers (TSqlColumnType).
constexpr Byte sqlctInteger = 1, sqlctSmallInt = 2, sqlctByte = 3, sqlctDecimal = 4, sqlctChar = 5,
               sqlctVarChar = 6, sqlctTime = 7, sqlctDate = 8, sqlctTimestamp = 9,
               sqlctBoolean = 10, sqlctAutoInc = 11, sqlctLongVarChar = 12,
               sqlctLongVarBinary = 13, sqlctWChar = 14, sqlctVarWChar = 15,
               sqlctLongVarWChar = 16, sqlctBigInt = 17, sqlctLink = 18, sqlctRelation = 19,
               sqlctEnum = 20, sqlctGuid = 21;

// Engine field type of an SQL column type number; 0xFFFF for a number without one.
Word SqlTypeToFieldType(Byte TypeId);

class TVmxSqlCommand : public TObject {
  FW_CLASS(TVmxSqlCommand, TObject)
 public:
  explicit TVmxSqlCommand(TVmxSession* session) : Session(session) {}
  TVmxSession* Session;  // not owned
  std::string TableName;
  bool Resolved = false;
  bool LocalFormats = false;
  TVmxSqlColumnSource* ColumnSource = nullptr;  // not owned; nil: no column type is known

  // Comma text of the tables the command opens, each enclosed in double quotes.
  virtual std::string GetTableList() const;
  virtual void ResolveTypes();
  virtual void Normalize() {}
  virtual void ClearParams() = 0;
  virtual void SetParam(const std::string& Name, std::u16string_view Value, Byte DataType,
                        Integer Size) = 0;
  virtual void GetColumnType(const std::string& Name, Byte& DataType);
  virtual void CopyText(const std::string& Name, std::string& Text);

  // Points the factor's questions at this command.
  void BindFactor(TSqlFactor& Factor);
};

// The names of a table list (GetTableList), without their quotes.
std::vector<std::string> SplitTableList(std::string_view List);

class TVmxSqlSelectCommand : public TVmxSqlCommand {
  FW_CLASS(TVmxSqlSelectCommand, TVmxSqlCommand)
 public:
  using TVmxSqlCommand::TVmxSqlCommand;
  std::vector<std::unique_ptr<TVmxSqlExpression>> Columns;
  std::vector<std::string> ColumnNames;  // alias or empty, parallel to Columns
  std::vector<std::unique_ptr<TVmxSqlTableReference>> Tables;
  std::unique_ptr<TVmxSqlSearchCondition> Where;
  std::vector<std::unique_ptr<TVmxSqlFullTextSearchCondition>> FullText;
  std::vector<std::unique_ptr<TSqlSortSpecification>> OrderBy;
  std::vector<std::unique_ptr<TSqlSortSpecification>> GroupBy;
  std::unique_ptr<TVmxSqlSearchCondition> Having;
  bool Distinct = false;

  std::string GetTableList() const override;
  void ResolveTypes() override;
  void Normalize() override;
  void ClearParams() override;
  void SetParam(const std::string& Name, std::u16string_view Value, Byte DataType,
                Integer Size) override;
  void GetColumnType(const std::string& Name, Byte& DataType) override;

  void AddColumn(std::unique_ptr<TVmxSqlExpression> Expression);
  void SetColumnName(const std::string& Name, const TVmxSqlExpression* Expression);
  void AddTableRef(std::unique_ptr<TVmxSqlTableReference> Ref);
  void SetWhere(std::unique_ptr<TVmxSqlSearchCondition> Condition) { Where = std::move(Condition); }
  void SetHaving(std::unique_ptr<TVmxSqlSearchCondition> Condition) { Having = std::move(Condition); }
  void AddOrderBy(std::unique_ptr<TSqlSortSpecification> Item) { OrderBy.push_back(std::move(Item)); }
  void AddGroupBy(std::unique_ptr<TSqlSortSpecification> Item) { GroupBy.push_back(std::move(Item)); }
  void AddFullText(std::unique_ptr<TVmxSqlFullTextSearchCondition> C) { FullText.push_back(std::move(C)); }

  Integer TableRefCount() const { return Integer(Tables.size()); }
  TVmxSqlTableReference* GetTableRef(Integer I) const { return Tables.at(std::size_t(I)).get(); }
  // The n-th table leaf (from 0) over all references, left to right; nil past the last.
  TVmxSqlTableReference* GetLeaf(Integer N) const;
  // Removes one predicate from Where; frees Where when it became empty.
  void RemoveWhereFactor(TSqlBooleanFactor* Factor);
  // Column references written with an alias get the table's name instead.
  void ReplaceAliases();

 private:
  // GetColumnType's index of the aliases: each alias (upper-cased, as SameText compares) with the
  // positions that have it, in order. Made again at the first look-up after the aliases changed, so
  // that a select of thousands of aliased columns resolves each column in one look.
  std::unordered_map<std::string, std::vector<std::size_t>> FAliasIndex;
  bool FAliasIndexStale = true;
  std::size_t FAliasIndexSize = 0;  // ColumnNames.size() when it was made
};

class TVmxSqlInsertCommand : public TVmxSqlCommand {
  FW_CLASS(TVmxSqlInsertCommand, TVmxSqlCommand)
 public:
  using TVmxSqlCommand::TVmxSqlCommand;
  std::vector<std::string> ColumnNames;
  std::vector<std::unique_ptr<TVmxSqlExpression>> Values;
  std::unique_ptr<TVmxSqlSelectCommand> Select;

  std::string GetTableList() const override;
  void ResolveTypes() override;
  void ClearParams() override;
  void SetParam(const std::string& Name, std::u16string_view Value, Byte DataType,
                Integer Size) override;
  void AddColumn(const std::string& Name) { ColumnNames.push_back(Name); }
  void AddValue(std::unique_ptr<TVmxSqlExpression> E) { Values.push_back(std::move(E)); }
};

class TVmxSqlUpdateCommand : public TVmxSqlCommand {
  FW_CLASS(TVmxSqlUpdateCommand, TVmxSqlCommand)
 public:
  using TVmxSqlCommand::TVmxSqlCommand;
  std::vector<std::string> ColumnNames;
  std::vector<std::unique_ptr<TVmxSqlExpression>> Values;
  std::unique_ptr<TVmxSqlSearchCondition> Where;

  void ResolveTypes() override;
  void ClearParams() override;
  void SetParam(const std::string& Name, std::u16string_view Value, Byte DataType,
                Integer Size) override;
  void AddColumn(const std::string& Name) { ColumnNames.push_back(Name); }
  void AddValue(std::unique_ptr<TVmxSqlExpression> E) { Values.push_back(std::move(E)); }
  void SetWhere(std::unique_ptr<TVmxSqlSearchCondition> Condition) { Where = std::move(Condition); }
};

class TVmxSqlDeleteCommand : public TVmxSqlCommand {
  FW_CLASS(TVmxSqlDeleteCommand, TVmxSqlCommand)
 public:
  using TVmxSqlCommand::TVmxSqlCommand;
  std::unique_ptr<TVmxSqlSearchCondition> Where;

  void ResolveTypes() override;
  void ClearParams() override;
  void SetParam(const std::string& Name, std::u16string_view Value, Byte DataType,
                Integer Size) override;
  void SetWhere(std::unique_ptr<TVmxSqlSearchCondition> Condition) { Where = std::move(Condition); }
};

// One column of CREATE TABLE, or one action of ALTER TABLE.
class TVmxSqlColumnDefinition : public TObject {
  FW_CLASS(TVmxSqlColumnDefinition, TObject)
 public:
  std::string Name;
  Byte TypeId = 0;  // SQL column type number; 0 for the new name of a RENAME
  Integer Size = 0;   // length of CHAR, VARCHAR, WCHAR, VARWCHAR
  Integer Extra = 0;  // AUTOINC starting value; size of the DECIMAL family
  std::string Specification;  // AUTOINC indication, LINK/RELATION table, ENUM values
  bool Flag = false;  // AUTOINC: UNIQUE given; other types: NOT NULL not given

  void GetFieldSpec(TFieldSpec& Spec) const;
};

// Data-definition commands take no parameters.
class TVmxSqlDataDefinitionCommand : public TVmxSqlCommand {
  FW_CLASS(TVmxSqlDataDefinitionCommand, TVmxSqlCommand)
 public:
  using TVmxSqlCommand::TVmxSqlCommand;
  void ClearParams() override {}
  void SetParam(const std::string&, std::u16string_view, Byte, Integer) override {}
};

class TVmxSqlCreateTableCommand : public TVmxSqlDataDefinitionCommand {
  FW_CLASS(TVmxSqlCreateTableCommand, TVmxSqlDataDefinitionCommand)
 public:
  using TVmxSqlDataDefinitionCommand::TVmxSqlDataDefinitionCommand;
  SmallInt Level = 0;
  std::string Password;
  Integer Key = 0;
  std::string LanguageDriver;
  std::vector<std::unique_ptr<TVmxSqlColumnDefinition>> ColumnDefs;

  void AddColumnDef(std::unique_ptr<TVmxSqlColumnDefinition> D) { ColumnDefs.push_back(std::move(D)); }
  Integer ColumnCount() const { return Integer(ColumnDefs.size()); }
  // I from 1; false outside the list.
  bool GetFieldSpec(Integer I, TFieldSpec& Spec) const;
  // The table file to create: Directory in front of an unqualified name only, ".dat" added when
  // the name has no extension.
  std::string GetFileName(const std::string& Directory) const;
  // Creates the table in Directory: 0, or -14 when the session could not create it.
  SmallInt ExecuteCreateTable(TVmxSqlSessionCalls& Calls, const std::string& Directory) const;
};

class TVmxSqlAlterTableCommand : public TVmxSqlDataDefinitionCommand {
  FW_CLASS(TVmxSqlAlterTableCommand, TVmxSqlDataDefinitionCommand)
 public:
  using TVmxSqlDataDefinitionCommand::TVmxSqlDataDefinitionCommand;
  SmallInt Level = 0;
  bool SecurityGiven = false;
  std::string Password;
  Integer Key = 0;
  std::string LanguageDriver;
  std::vector<std::string> ColumnNames;  // one per action
  std::vector<std::unique_ptr<TVmxSqlColumnDefinition>> ColumnDefs;  // parallel; nil for DROP

  void AddAction(const std::string& ColumnName, std::unique_ptr<TVmxSqlColumnDefinition> D);
  Integer ActionCount() const { return Integer(ColumnNames.size()); }
  std::string GetColumnName(Integer I) const;
  std::string GetDefinitionName(Integer I) const;
  Byte GetDefinitionType(Integer I) const;
  bool GetFieldSpec(Integer I, TFieldSpec& Spec) const;
  // Applies the actions, in order, to the table's current field descriptions. A column that is not
  // in the list: UnknownColumn := its name, result -60, Fields unchanged. Else 0.
  SmallInt ApplyActions(TFieldSpecList& Fields, std::string& UnknownColumn) const;
  // Restructures the open table: -1 when it is not open, -60 for an unknown column (nothing
  // changed), else the result of the restructure.
  SmallInt ExecuteAlterTable(TVmxSqlSessionCalls& Calls) const;
};

class TVmxSqlCreateIndexCommand : public TVmxSqlDataDefinitionCommand {
  FW_CLASS(TVmxSqlCreateIndexCommand, TVmxSqlDataDefinitionCommand)
 public:
  using TVmxSqlDataDefinitionCommand::TVmxSqlDataDefinitionCommand;
  std::string IndexName;
  bool Unique = false;
  std::vector<std::unique_ptr<TSqlSortSpecification>> KeyColumns;

  void AddKeyColumn(std::unique_ptr<TSqlSortSpecification> C) { KeyColumns.push_back(std::move(C)); }
  // The key columns joined by ",", each "$" + name, "-" in front when descending.
  std::string GetKeyExpression() const;
  // Adds the index to the open table: -1 when it is not open, else the result of AddIndex.
  SmallInt ExecuteCreateIndex(TVmxSqlSessionCalls& Calls) const;
};

class TVmxSqlDropCommand : public TVmxSqlDataDefinitionCommand {
  FW_CLASS(TVmxSqlDropCommand, TVmxSqlDataDefinitionCommand)
 public:
  using TVmxSqlDataDefinitionCommand::TVmxSqlDataDefinitionCommand;
  std::string IndexName;  // empty for DROP TABLE
  bool IsDropIndex() const { return !IndexName.empty(); }
  // The index file DROP INDEX looks for: ".ind" added when the name has no extension.
  std::string GetIndexFileName() const;
  // DROP INDEX deletes the index (-16 when there is none, -60 when it cannot be deleted); DROP
  // TABLE closes the table and deletes its files, or reopens it as it was when it cannot be
  // closed. -1 when the table is not open.
  SmallInt ExecuteDrop(TVmxSqlSessionCalls& Calls) const;
};
