// The individual-user program's data module: one database component on the program's folder, the
// board, event-title and history tables, the read-only board's table, and the status-change service
// (office/uStatusChange) on them. The service works on the current row of mainTblAbrelo1, which
// the own-status screen keeps on the user's row; history rows are written through mainTblEventLog1 in
// the same session as the board row. The program has no bulk changes, so every out status writes "?"
// into Back_At and check-in always asks about a comment; "Gone For The Day" in any capitals takes
// the weekday rule, and the new return date is shown on the own-status screen.
#pragma once

#include <functional>
#include <string>

#include "engine/dataset/VmxDataSet.h"
#include "engine/dataset/VmxQuery.h"
#include "framework/db/Fields.h"
#include "framework/gui/Forms.h"
#include "office/uFolderEdges.h"
#include "office/uStatusChange.h"

namespace individual {

class Tdm1 : public office::TStatusChangeDataModule {
  FW_CLASS(Tdm1, office::TStatusChangeDataModule)
 public:
  explicit Tdm1(TComponent* AOwner);
  ~Tdm1() override;

  TVmxDatabase* VmxDatabase1;
  TVmxTable* mainTblAbrelo1;
  TVmxTable* mainTblChoices1;
  TVmxTable* mainTblEventLog1;
  TVmxTable* summaryTblAbrelo1;
  TVmxQuery* sqlUpdate;
  TDataSource* dsmainTblAbrelo1;
  TDataSource* dssummaryTblAbrelo1;

  // What the service needs of the own-status screen, filled in by the screen: the caption of its
  // first status button rbIN in OnFirstEventTitle (the first event title), and showing a new return
  // date (short date format) in its pnlReturnDate.
  std::function<void(const std::string&)> OnShowReturnDate;

  void DataModuleCreate(TObject* Sender);
  void DataModuleDestroy(TObject* Sender);
  // The application's handler of exceptions no command caught: a condition of the folder's edges
  // (office/uFolderEdges) goes to OnFolderEdge, which the own-status screen sets (told once, the
  // screen keeps the row as stored); anything else is shown and the program goes on.
  void AppException(TObject* Sender, Exception& E);
  std::function<void(const Exception&)> OnFolderEdge;

  void OpenTables();
  // Whether the history misses an index file a status change writes: Logonidx.ind, Outidx.ind or
  // Inidx.ind, or LogonRecNo.ind while the history lists it. The names are looked for in one
  // listing of the current folder.
  bool HistoryIndexFilesMissing();

 protected:
  void ReturnDateSet(TDateTime Date) override;

 private:
  bool FHandlerInstalled = false;
  // What was told of the folder's edges while no screen handles them.
  office::TFolderEdgeState FEdgesTold;
};

extern Tdm1* dm1;

}  // namespace individual
