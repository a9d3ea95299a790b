// TVmxStatement: the commands parsed from one SQL text, prepared against a session's tables and
// executed under table locks. It stands behind a statement handle of the flat interface.
//
// Calling order: Parse; Prepare (opens the tables the commands name and builds one execution plan
// per SELECT); then any number of times ClearParams/SetParam, Execute, HasResult/TakeResult.
// Nothing here evaluates SQL itself: conditions, computed columns and assignments are rendered into
// the native language and compiled and run by the session's compiler and interpreter.
//
// Results: 0 or a count of rows affected; negative codes of the flat interface otherwise, with the
// engine error and its detail recorded in the session's services.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/VmxCursor.h"
#include "engine/session/VmxQueryPlan.h"
#include "engine/session/VmxResultSet.h"
#include "engine/session/VmxSqlSession.h"
#include "engine/sql/VmxSqlCommands.h"
#include "framework/rtl/Object.h"

class TVmxBrowser;
class TVmxResultSet;

class TVmxStatement : public TObject {
  FW_CLASS(TVmxStatement, TObject)
 public:
  explicit TVmxStatement(TVmxSession* ASession);
  ~TVmxStatement() override;
  TVmxStatement(const TVmxStatement&) = delete;
  TVmxStatement& operator=(const TVmxStatement&) = delete;

  // 0; -59 for a syntax error (row and column kept); -203 for any other failure.
  SmallInt Parse(const std::u16string& SQL);
  // 0, -46, -59, -203 or an open error (the tables this call opened are closed again).
  SmallInt Prepare(const std::string& ADirectory);
  // The sum of the rows affected by INSERT, UPDATE and DELETE, or a negative code.
  Integer Execute(bool Reserved, bool Live);
  void ClearParams();
  void SetParam(const std::string& Name, const std::u16string& Value, Byte DataType, Integer Size);
  bool HasResult() const { return Result != nullptr; }
  // Hands the result cursor over; the statement forgets it.
  TVmxCursor* TakeResult();
  // Frees the result cursor (and a temporary table only it used).
  void ClearResult();

  TVmxSession* Session;
  std::string Directory;
  Integer Options = 0;
  std::vector<std::unique_ptr<TVmxSqlCommand>> Commands;
  Integer ErrorRow = 0;
  Integer ErrorColumn = 0;
  std::vector<std::unique_ptr<TVmxQueryExecutionPlan>> Plans;
  bool Prepared = false;
  TVmxTableSet PlanTables = 0;
  TVmxCursor* Result = nullptr;
  // Every table the prepared commands opened or use, for the use count of the flat interface.
  TVmxTableSet UsedTables = 0;
  // Rows written by the last Execute before it ended (a retry must not write them twice).
  Integer RowsWritten = 0;
  // The most rows of a grouped result kept in memory (the memory they take is bounded too); more,
  // and every row when 0, go through a temporary table (the two give the same answer).
  Integer GroupRowsInMemory = 1000000;
  // A lone MAX or MIN of a field is read from an index that orders the rows by the field; false
  // walks every row the condition allows (the two give the same answer). LastExtremeIndex: the
  // index that answered the last such query, -1 when its rows were walked.
  bool ExtremeFromIndex = true;
  SmallInt LastExtremeIndex = -1;
  // A GROUP BY or DISTINCT of one text field of one table, whose other columns count rows, takes
  // its rows from the keys of an index of that field when they can stand for the records; false
  // reads and sorts every record (the two give the same answer). LastGroupsFromIndex: whether the
  // last grouped query did.
  bool GroupsFromIndex = true;
  bool LastGroupsFromIndex = false;
  // The memory a grouped query's source filled, kept for the next run of the statement (64 MB
  // at most).
  TVmxResultSetScratch GroupScratch;

  // ---- The executors (SELECT side in VmxSqlSelect.cpp) ----
  SmallInt ExecuteSelect(TVmxSqlSelectCommand& Command, TVmxQueryExecutionPlan& Plan, bool Live, bool InsertMode);
  SmallInt ApplyFullText(TVmxBrowser& Browser, TVmxRelation& Table, const std::u16string& FullText, bool Narrow);
  SmallInt OpenKeywordTables(TVmxSqlSelectCommand& Select, SmallInt Rights);
  SmallInt BuildResultCursor(TVmxSqlSelectCommand& Command, TVmxQueryExecutionPlan& Plan, bool Live,
                             const std::string& OrderBy, const std::u16string& FullText, const std::u16string& Where,
                             const std::string& Names, const std::string& Columns,
                             const std::function<std::vector<SmallInt>(TVmxResultSet&)>& GroupColumns = {},
                             const std::string* WhereCode = nullptr);
  SmallInt ExecuteGrouped(TVmxSqlSelectCommand& Command, TVmxQueryExecutionPlan& Plan, const std::u16string& Having,
                          const std::string& GroupKey, const std::string& OrderBy, const std::u16string& Where,
                          const std::string& Names, const std::string& Columns);
  // A lone MAX or MIN of a field over one table, answered from an index that orders the rows by
  // that field: True with Index and Row (the key of the one row to fold; record number 0 when no
  // row qualifies) when it could; False leaves the query to the walk over every row. WhereCode: the
  // condition Where compiled for the plan's first table.
  bool FindExtremeRow(TVmxSqlSelectCommand& Command, TVmxQueryExecutionPlan& Plan, const std::u16string& Where,
                      const std::string& WhereCode, SmallInt& Index, TVmxKeyBuffer& Row);

 private:
  void BindCommand(TVmxSqlCommand& Command);
  SmallInt PositionedError(const ESqlParser& E);
  // A WHERE equality between columns of two tables that a plan took over as a join.
  struct TWhereJoin {
    std::u16string Left, Right;
  };
  SmallInt OpenCommandTables(TVmxSqlCommand& Cmd, SmallInt Rights);
  std::unique_ptr<TVmxQueryExecutionPlan> BuildSelectPlan(TVmxSqlSelectCommand& Command, std::vector<TWhereJoin>& Joins);
  void BuildPlan(std::size_t Index);
  SmallInt RebuildPlans(std::size_t From, bool OnlyStale);
  // Frees the result cursor when it reads the table in Slot, which is about to be replaced or
  // dropped.
  void DropResultOver(Byte Slot);
  void AddReference(TVmxQueryExecutionPlan& Plan, TVmxSqlTableReference& Ref, TVmxTableSet& Added);
  bool CompileKey(const std::u16string& Native, TVmxTableSet Tables, Byte& Slot, TVmxKeyDesc& Key);
  Integer ExecuteInsert(TVmxSqlInsertCommand& Command, TVmxQueryExecutionPlan* Plan);
  Integer ExecuteUpdate(TVmxSqlUpdateCommand& Command);
  Integer ExecuteDelete(TVmxSqlDeleteCommand& Command);
  // Assigns the values to the current record of the table in Slot. 0 or a negative code.
  SmallInt AssignValues(Byte Slot, const std::vector<std::string>& Names,
                        const std::vector<std::unique_ptr<TVmxSqlExpression>>& Values);
  // Compiles a condition for the table in Slot: 0 and Code, or the negated engine error.
  SmallInt CompileText(Byte Slot, const std::u16string& Text, std::string& Code);
  Byte SlotOfTable(const std::string& Name) const;
  void SetResult(TVmxCursor* Cursor);

  TVmxSqlSession FCalls;
  // Per command: the WHERE equalities its plan joins on (they are no longer in the condition).
  std::vector<std::vector<TWhereJoin>> WhereJoins;
};

// Makes the table in Slot the current table of the session and of the language's table access.
void SetStatementCurrentTable(TVmxSession& Session, Byte Slot);

// The row of R holding the largest (WantMax) or smallest value of Field among the rows that meet
// Code (compiled for R, the session's current table; empty: every row), for a lone MAX or MIN
// and for a search of the newest row of a key. Read from an index that orders the rows by Field
// within the key range Code allows (walked from the right end, the condition tested on each row
// met), or else from the range an index gives Code (only Field read of each row). True with
// Index and Row (the row's key in that index; record number 0 when no row qualifies); False when
// no index answers, or a read failed: the caller walks every row, which reports the failure. R's
// order and range are left as they were. False too for a Field whose key order is not the order
// of its values (only whole numbers, dates and date-times qualify). The answer of an index walked
// in order, a row or none, is checked where it lies in the index before it is taken
// (TVmxRelation::CheckAnswerNeighbours). An index found damaged, by that or by the walk (reported),
// makes the answer False without another index asked, whose answer would hide the damage, and
// sets Damaged when given (the caller's full walk might not read the index).
bool ExtremeRowFromIndex(TVmxRelation& R, int Field, bool WantMax, const std::string& Code, TVmxCoreSolver& Solver,
                         const Byte* ScanSlots, SmallInt& Index, TVmxKeyBuffer& Row, bool* Damaged = nullptr);
// Field of R is of a type whose key order is the order of its values.
bool OrdersByValue(TVmxRelation& R, int Field);
// Walks the key range R stands on for ExtremeRowFromIndex: 0 with Row, 1 when it could not.
SmallInt ExtremeOfRange(TVmxRelation& R, int Field, bool WantMax, const std::string& Code, TVmxCoreSolver& Solver,
                        const Byte* ScanSlots, TVmxKeyBuffer& Row);

// Temporary tables of grouped, DISTINCT and INSERT ... SELECT results: the executor marks the
// relation it creates (TVmxRelation::IsTemporaryTable), and the table is closed and deleted with the
// last cursor over it.
bool IsTemporaryTable(TVmxSession& Session, Byte Slot);
// Closes and deletes the table in Slot when it is a temporary table that no registered cursor other
// than Except reads; any other table is left alone. 0, or the close or delete error.
SmallInt ReleaseTemporaryTable(TVmxSession& Session, Byte Slot, const TVmxCursor* Except);
// The same for the table that Owner (a closed result cursor, about to be freed) shows.
SmallInt ReleaseTemporaryTables(TVmxSession& Session, const TVmxCursor& Owner);
