// Shared fixture of the data grid tests: the programs' folder with its board table (Abrelo.dat) on a
// database component, a form holding a TxqCustomDBGrid on a data source, fixed text metrics (every
// character 7 pixels wide, "W" 15 pixels high) and the scripted dialog service.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/Xqdbigrd.h"
#include "engine/dataset/VmxDataSet.h"
#include "engine/storage/VmxNet.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/TextMetrics.h"
#include "framework/os/InstanceRegistry.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/Lists.h"
#include "support/AppTables.h"
#include "support/TestFolder.h"

namespace gridtest {

// A grid whose protected hooks the tests call directly.
class TTestDBGrid : public TxqCustomDBGrid {
  FW_CLASS(TTestDBGrid, TxqCustomDBGrid)
 public:
  explicit TTestDBGrid(TComponent* AOwner) : TxqCustomDBGrid(AOwner) {}
  using TxqCustomDBGrid::CanEditModify;
  using TxqCustomDBGrid::GetEditText;
  using TxqCustomDBGrid::SetEditText;
};

struct TBoardRow {
  std::string EmpName, Situation, BackAt, JobSite, Dept, Phone;
};

class DbGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NoLockerThread = true;
    SetInstanceNamespace("IOBTests-" + std::to_string(getpid()));
    SetClock(&Clock);
    InitApplication();
    SetScreenSize(1024, 768);
    SetTextMetrics(&Metrics);
    Dialogs = std::make_unique<TScriptedDialogs>();
    TGuiDriver::Reset();
    Dir = testsupport::MakeTestFolder("h_grid_");
    ASSERT_EQ(apptables::CreateAppTables(Dir), "");
    Owner = std::make_unique<TComponent>(nullptr);
    Db = new TVmxDatabase(Owner.get());
    Db->SetName("BoardDb");
    Db->SetLocation(Dir);
    Table = new TVmxTable(Owner.get());
    Table->SetDatabaseName("BoardDb");
    Table->SetTableName("Abrelo.dat");
    Source = new TDataSource(Owner.get());
    Source->SetDataSet(Table);
    Form = new TForm(Application);
    Form->SetName("frmGrid");
    Form->SetBounds(10, 10, 700, 400);
    Grid = new TTestDBGrid(Form);
    Grid->SetName("theGrid");
    Grid->SetParent(Form);
    Grid->SetBounds(0, 0, 600, 300);
  }
  void TearDown() override {
    delete Form;
    Owner.reset();
    if (TVmxDatabase::Default()->Connected()) TVmxDatabase::Default()->Close();
    DoneApplication();
    Dialogs.reset();
    SetTextMetrics(nullptr);
    SetClock(nullptr);
    std::filesystem::remove_all(Dir);
    SetInstanceNamespace("");
  }

  void AddRows(const std::vector<TBoardRow>& Rows) {
    const bool wasActive = Table->Active();
    if (!wasActive) Table->Open();
    for (const TBoardRow& r : Rows) {
      Table->Append();
      Table->FieldByName("EmpName")->SetAsString(r.EmpName);
      Table->FieldByName("Logon")->SetAsString(r.EmpName);
      Table->FieldByName("Situation")->SetAsString(r.Situation);
      Table->FieldByName("Back_At")->SetAsString(r.BackAt);
      Table->FieldByName("Job_Site")->SetAsString(r.JobSite);
      Table->FieldByName("AM_PM")->SetAsString(r.Dept);
      Table->FieldByName("Cell_Phone")->SetAsString(r.Phone);
      Table->Post();
    }
    Table->First();
    if (!wasActive) Table->Close();
  }
  // n people named "Person 001" ..., every third one "In", the others "Lunch".
  void AddPeople(Integer N) {
    std::vector<TBoardRow> rows;
    for (Integer i = 1; i <= N; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Person %03d", i);
      rows.push_back({name, i % 3 == 1 ? "In" : "Lunch", "?", "", "Sales", "555-0100"});
    }
    AddRows(rows);
  }

  // The column list of the receptionist's board.
  void SetBoardColumns() { SetBoardColumns(Grid); }
  static void SetBoardColumns(TxqCustomDBGrid* G) {
    TStringList l;
    for (const char* line : {"EmpName\t22\tNAME\tT", "Situation\t16\tSTATUS\tT", "Back_At\t12\t RETURN  TIME \tF",
                             "Return_Date\t12\tRETURN  DATE\tF", "Job_Site\t32\tNOTES   (double click to open)\tF",
                             "AM_PM\t11\tDEPT\tF", "Cell_Phone\t12\tPHONE\tF"})
      l.Add(line);
    G->SetSelected(&l);
    G->SetUseTFields(false);
  }

  void ShowForm() {
    Form->Show();
    TGuiDriver::WaitIdle();
  }

  TVirtualClock Clock{45000.0, 100000};
  TFixedTextMetrics Metrics{7, 12, 3};
  std::unique_ptr<TScriptedDialogs> Dialogs;
  std::string Dir;
  std::unique_ptr<TComponent> Owner;
  TVmxDatabase* Db = nullptr;
  TVmxTable* Table = nullptr;
  TDataSource* Source = nullptr;
  TForm* Form = nullptr;
  TTestDBGrid* Grid = nullptr;
};

}  // namespace gridtest
