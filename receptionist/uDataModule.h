// The receptionist program's data module: the two database components on the program's folder (two
// engine sessions), the table and query components of the board, the history log, the event titles
// and the return times, and the status-change service (uStatusChange) on them. The service works on
// the current row of mainTblAbrelo1 and writes history rows through eventlogTblEventLog1 of the
// second database; a bulk change of the board suspends its "?" return time, its log-size warning and
// its question about clearing comments.
#pragma once

#include <functional>
#include <string>

#include "engine/dataset/VmxDataSet.h"
#include "engine/dataset/VmxQuery.h"
#include "framework/db/Fields.h"
#include "framework/gui/Forms.h"
#include "office/uFolderEdges.h"
#include "office/uStatusChange.h"

namespace receptionist {

// The receptionist's code uses the office's status-change service, components and folder policy
// throughout.
using namespace office;

// Set while a bulk change of the main board runs: the service then writes no "?" into Back_At,
// gives no log-size warning and does not ask about clearing comments.
extern bool bBulkChange;

class Tdm1 : public TStatusChangeDataModule {
  FW_CLASS(Tdm1, TStatusChangeDataModule)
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
  // popup status item in OnFirstEventTitle (the first event title), and switching its refresh timer
  // on again after a failed board write.
  std::function<void()> OnEnableRefreshTimer;

  void DataModuleCreate(TObject* Sender);
  void DataModuleDestroy(TObject* Sender);
  // The application's handler of exceptions no command caught. A condition of the folder's edges
  // (uFolderEdges) is told once and the program goes on: through OnFolderEdge when the board
  // set it (the board keeps its change and its rows), else in one box. Anything else is shown,
  // the tables and databases are closed and the program ends with exit status 1; a change kept in
  // the board's row is saved first, or kept for the next start through OnKeepChange as at any
  // other end (said to be lost only when there is no OnKeepChange or it fails).
  void AppException(TObject* Sender, Exception& E);
  std::function<void(const Exception&)> OnFolderEdge;
  std::function<void()> OnKeepChange;
  // Before an unforeseen error ends the program: the board saves a change it holds apart from its
  // rows, or says that it is lost.
  std::function<void()> BeforeUnforeseenEnd;
  void choicesTblChoices1NewRecord(TDataSet* DataSet);

  void openTables();
  void DeleteBlankLogs();
  // Closes the history in both sessions when no data set of the module has it open. A session
  // keeps the tables its queries and tables read open for the next status change, and while it
  // does, another program's repair of the history indexes waits for this one.
  void LetHistoryGo();

 protected:
  bool BulkChange() const override { return bBulkChange; }
  void BoardPostFailed() override;

 private:
  bool FHandlerInstalled = false;
  // What was told of the folder's edges while no board handles them.
  TFolderEdgeState FEdgesTold;
};

extern Tdm1* dm1;

}  // namespace receptionist
