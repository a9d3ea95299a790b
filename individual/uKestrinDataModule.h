// The individual-user program's data module: one database component on the program's folder, the
// board, event-title and history tables, the read-only board's table, and the program's own copy of
// the status-change and history-log service. The service works on the current row of
// mainTblAbrelo1, which the own-status screen keeps on the user's row; history rows are written in
// the same session as the board row.
#pragma once

#include <functional>
#include <string>

#include "engine/dataset/VmxDataSet.h"
#include "engine/dataset/VmxQuery.h"
#include "framework/db/Fields.h"
#include "framework/gui/Forms.h"

namespace individual {

class Tdm1 : public TDataModule {
  FW_CLASS(Tdm1, TDataModule)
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
  // first status button rbIN (the first event title; "In" while no screen answers), and showing a
  // new return date (short date format) in its pnlReturnDate.
  std::function<std::string()> OnFirstEventTitle;
  std::function<void(const std::string&)> OnShowReturnDate;

  void DataModuleCreate(TObject* Sender);
  void DataModuleDestroy(TObject* Sender);

  void OpenTables();
  void CollectTheInfo(const std::string& Status);
  void EditCurrentRecord(const std::string& Status, const std::string& RecNoText);
  void PostNewRecord(const std::string& Status);
  void UpdateAbreloTable(const std::string& Status);
  void Check_IN();

 private:
  std::string FirstEventTitle() const;
  void OpenNewestRowLookup(const std::string& Select, const std::string& Name);
};

extern Tdm1* dm1;

}  // namespace individual
