// The receptionist program's data module: the two database components on the program's folder (two
// engine sessions), the table and query components of the board, the history log, the event titles
// and the return times, and the service that changes a person's status on the board and keeps the
// history log in step with it.
//
// The service always works on the current row of mainTblAbrelo1: the caller positions the board
// on the person first. A change to an out status overwrites the person's open history row or
// appends a new one, then writes the board row; a change back in closes the newest history row and
// resets the board row. Failures are reported in message boxes and leave the rows as far as they
// got.
#pragma once

#include <functional>
#include <string>

#include "engine/dataset/VmxDataSet.h"
#include "engine/dataset/VmxQuery.h"
#include "framework/db/Fields.h"
#include "framework/gui/Forms.h"

namespace receptionist {

// Set while a bulk change of the main board runs: the service then writes no "?" into Back_At,
// gives no log-size warning and does not ask about clearing comments.
extern bool bBulkChange;

// The history log grows past this many rows: the program warns at every append.
constexpr Integer MaxHistoryRows = 15000;

// The text of a name inside double quotes in an SQL text: every double quote doubled.
std::string QuoteSQLText(const std::string& Text);

// Days from Today to the return date of "Gone For The Day": the next weekday (Monday after a
// Friday, Saturday or Sunday).
Integer DaysToNextWeekday(TDateTime Today);

class Tdm1 : public TDataModule {
  FW_CLASS(Tdm1, TDataModule)
 public:
  explicit Tdm1(TComponent* AOwner);
  ~Tdm1() override;

  TVmxDatabase* VmxDatabase1;
  TVmxDatabase* VmxDatabase2;
  TVmxTable* mainTblAbrelo1;
  TVmxTable* mainTblEventLog1;
  TVmxTable* mainTblBackAt;
  TVmxTable* mainTblChoices1;
  TVmxTable* choicesTblChoices1;
  TVmxTable* eventlogTblEventLog1;
  TVmxTable* eventlogTblAbrelo1;
  TVmxQuery* sqlUpDate;
  TVmxQuery* sqlDeleteBlanks;
  TDataSource* dsmainTblAbrelo1;
  TDataSource* dsmainTblEventLog1;
  TDataSource* dsmainTblChoices1;
  TDataSource* dsMainTblBackAt;
  TDataSource* dschoicesTblChoices1;
  TDataSource* dseventlogTblEventLog1;
  TDataSource* dseventlogTblAbrelo1;

  // What the service needs of the main form, filled in by the form: the caption of its first
  // popup status item (the first event title; "In" while no form answers), and switching its
  // refresh timer on again after a failed board write.
  std::function<std::string()> OnFirstEventTitle;
  std::function<void()> OnEnableRefreshTimer;

  void DataModuleCreate(TObject* Sender);
  void DataModuleDestroy(TObject* Sender);
  // The application's handler of exceptions no command caught: shows the exception, closes the
  // tables and databases and ends the program.
  void AppException(TObject* Sender, Exception& E);
  void choicesTblChoices1NewRecord(TDataSet* DataSet);

  void openTables();
  void CollectTheInfo(const std::string& Status);
  void EditCurrentRecord(const std::string& Status, const std::string& RecNoText);
  void PostNewRecord(const std::string& Status);
  void UpdateAbreloTable(const std::string& Status);
  void Check_IN();
  void DeleteBlankLogs();

 private:
  std::string FirstEventTitle() const;
  // Runs the lookup of the person's newest history row in sqlUpDate, left open.
  void OpenNewestRowLookup(const std::string& Select, const std::string& Name);
  bool FHandlerInstalled = false;
};

extern Tdm1* dm1;

}  // namespace receptionist
