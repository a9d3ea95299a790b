// The query component: a text in the engine's SQL dialect. Opening runs a SELECT and shows its result
// cursor as a data set; ExecSQL runs any statement and reports the rows it affected. Parameters
// (":Name" in the text) come from Params or from the fields of a master data source.
#pragma once

#include <memory>
#include <string>

#include "engine/dataset/VmxDataSet.h"
#include "framework/db/Params.h"
#include "framework/rtl/Lists.h"

// A syntax error, with the row and column (1-based) where the parser stopped.
class EVexmarSQLError : public EDatabaseError {
  FW_CLASS(EVexmarSQLError, EDatabaseError)
 public:
  EVexmarSQLError(const std::string& Message, Integer ARow, Integer AColumn)
      : EDatabaseError(Message), Row(ARow), Column(AColumn) {}
  Integer Row;
  Integer Column;
};

// An opened statement that gives no rows (an UPDATE opened instead of executed); the message is the
// SQL text.
class ENoResultSet : public EDatabaseError {
  FW_CLASS(ENoResultSet, EDatabaseError)
 public:
  using EDatabaseError::EDatabaseError;
};

class TVmxQuery;

// The query's link to its DataSource: a change of the master record opens the query again with
// the new parameter values.
class TQueryDataLink : public TDetailDataLink {
  FW_CLASS(TQueryDataLink, TDetailDataLink)
 public:
  explicit TQueryDataLink(TVmxQuery* Query) : FQuery(Query) {}
  TDataSet* GetDetailDataSet() override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* Field) override;
  void CheckBrowseMode() override;

 private:
  TVmxQuery* FQuery;
};

class TVmxQuery : public TVmxDataSet {
  FW_CLASS(TVmxQuery, TVmxDataSet)
 public:
  explicit TVmxQuery(TComponent* AOwner);
  ~TVmxQuery() override;

  TStrings* SQL() const { return FSQL.get(); }
  // Takes the lines when their text differs (the query is disconnected first).
  void SetSQL(TStrings* Value);
  const std::u16string& SQLText() const { return FSQLText; }
  void SetSQLText(const std::u16string& Value);
  TParams* Params() const { return FParams.get(); }
  void SetParams(TParams* Value) { FParams->AssignValues(Value); }
  TParam* ParamByName(const std::string& Name) const { return FParams->ParamByName(Name); }
  bool ParamCheck = true;
  TDataSource* DataSource() const { return FDataLink->DataSource(); }
  void SetDataSource(TDataSource* Value);
  bool RequestLive = true;
  bool UniDirectional = false;
  bool Local() const { return true; }
  bool Prepared() const { return FPrepared; }
  Integer RowsAffected() const { return FRowsAffected; }
  SmallInt Statement() const { return FStatement; }

  // Runs the statement (the query must be closed); RowsAffected tells how many rows it changed.
  void ExecSQL();
  // Closes the query and releases its statement.
  virtual void Disconnect();
  void Prepare();
  void Unprepare();
  // Runs ASQL with "?" marks replaced by the parameters P0, P1 ... of AParams; the query's own text,
  // parameters and state come back afterwards. The rows affected.
  Integer PSExecuteStatement(const std::string& ASQL, TParams* AParams);
  TDataSource* GetDataSource() const override { return DataSource(); }
  // Opens the query again with the master's current values.
  void RefreshParams();

 protected:
  // "ParamData": Params, stored when they differ from the ancestor's or, without an ancestor,
  // when there are any.
  void DefineProperties(TFiler* Filer) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void InternalClose() override;
  void OpenEngineCursor() override;

 private:
  void QueryChanged();
  void SetParamsInEngine();
  [[noreturn]] void RaiseSQLError();

  SmallInt FStatement = 0;
  std::u16string FSQLText;
  std::unique_ptr<TStringList> FSQL;
  std::unique_ptr<TParams> FParams;
  std::unique_ptr<TQueryDataLink> FDataLink;
  bool FPrepared = false;
  Integer FRowsAffected = 0;
  bool FSettingText = false;
};
