// Shared fixture of the data grid tests: the programs' folder with its board table (Abrelo.dat) on a
// database component, a form holding a TxqCustomDBGrid on a data source, fixed text metrics (every
// character 7 pixels wide, "W" 15 pixels high) and the scripted dialog service.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/grid/Xqdbigrd.h"
#include "engine/dataset/VmxDataSet.h"
#include "engine/storage/VmxNet.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"
#include "framework/gui/TextMetrics.h"
#include "framework/os/InstanceRegistry.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/Lists.h"
#include "programs/tables/AppTables.h"
#include "support/InstanceNamespace.h"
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
    testsupport::EndTestInstanceNamespace();
  }

  // A grid of a test class in place of the fixture's own, at the same place.
  template <class TGrid>
  TGrid* ReplaceGrid() {
    Grid->SetParent(nullptr);
    delete Grid;
    auto* g = new TGrid(Form);
    Grid = g;
    Grid->SetName("theGrid");
    Grid->SetParent(Form);
    Grid->SetBounds(0, 0, 600, 300);
    return g;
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

  // A second connection to the board table, as another program on the same folder.
  TVmxTable* OpenSecondConnection() {
    auto* db2 = new TVmxDatabase(Owner.get());
    db2->SetName("BoardDb2");
    db2->SetLocation(Dir);
    auto* other = new TVmxTable(Owner.get());
    other->SetDatabaseName("BoardDb2");
    other->SetTableName("Abrelo.dat");
    other->Open();
    return other;
  }

  void ShowForm() {
    Form->Show();
    TGuiDriver::WaitIdle();
  }
  // Adams (In), Baker (Lunch) and Clark (In).
  void AddSampleRows() {
    AddRows({{"Adams", "In", "?", "", "Sales", "1"},
             {"Baker", "Lunch", "1:00 PM", "", "Sales", "2"},
             {"Clark", "In", "", "", "Office", "3"}});
  }
  // The grid on the data source, the form shown, the table open and the focus in the grid.
  void OpenFocused() {
    Grid->SetDataSource(Source);
    ShowForm();
    Table->Open();
    Grid->SetFocus();
    TGuiDriver::WaitIdle();
  }
  // A key pressed and everything it caused run.
  static void Key(Word VK, TShiftState Shift = {}) {
    TGuiDriver::PressKey(VK, Shift);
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

// The receptionist board's grid settings on a form, with a colour handler doing what the board's
// does, over three rows one of which is out.
class BoardGridTest : public DbGridTest {
 protected:
  void SetUp() override {
    DbGridTest::SetUp();
    // The board's client size, a little wider: the fixed metrics make its columns wider than Arial's.
    Form->SetBounds(0, 0, 1000, 560);
    Grid->SetBounds(0, 0, 960, 550);
    // A stand-in for the return-time drop-down the board places over its column.
    BackAt = new TEdit(Form);
    BackAt->SetName("luBackAt");
    BackAt->SetParent(Form);
    BackAt->SetVisible(false);
    Grid->SetColor(clSilver);
    Grid->SetTitleColor(clBtnFace);
    Grid->SetTitleAlignment(taCenter);
    Grid->SetTitleButtons(true);
    Grid->SetLineStyle(glsSingle);
    Grid->LineColors()->SetDataColor(clGray);
    Grid->LineColors()->SetHighlightColor(clWhite);
    Grid->LineColors()->SetShadowColor(clGray);
    Grid->LineColors()->SetFixedColor(clGray);
    Grid->SetRowHeightPercent(105);
    Grid->SetPadColumnStyle(pcsPadHeader);
    Grid->KeyOptions = {dgEnterToTab};
    Grid->SetOptions({dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines,
                      dgTabs, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit, dgWordWrap, dgFixedEditable});
    Grid->ControlType()->Add("Back_At;CustomEdit;luBackAt;F");
    SetBoardColumns();
    // What the board's colour handler does: the grid's canvas brush by status, the grid's own font
    // colour and data line colour (not the handler's arguments).
    Grid->OnCalcCellColors = [this](TObject*, TField*, TGridDrawState, bool, TFont*, TBrush*) {
      ++HandlerCalls;
      const bool in = Table->FieldByName("Situation")->AsString() == "In";
      Grid->Canvas()->Brush()->SetColor(OutOnly ? clTeal : in ? clSilver : clAqua);
      Grid->Font()->SetColor(clBlack);
      Grid->LineColors()->SetDataColor(OutOnly ? clSilver : clGray);
      if (OutOnly) {
        Grid->Canvas()->Font()->SetColor(clYellow);
        Grid->Canvas()->Font()->SetStyle(TFontStyles{fsBold});
      }
    };
    AddRows({{"Adams", "In", "?", "", "Sales", "1"},
             {"Baker", "Lunch", "1:00 PM", "back soon", "Sales", "2"},
             {"Clark", "In", "", "", "Office", "3"}});
    Grid->SetDataSource(Source);
    ShowForm();
    Table->Open();
    TGuiDriver::WaitIdle();
  }

  // A point inside data cell (grid column, grid row), away from the text (the right end).
  TPoint Inside(Integer Col, Integer Row) {
    TRect r = Grid->CellRect(Col, Row);
    return TPoint{r.Right - 3, r.Bottom - 3};
  }

  static COLORREF Rgb(TColor C) { return ColorToRGB(C); }
  // The board's colours, lines, titles, indicator and text at chosen pixels.
  void CheckBoardPixels(const TGuiDriver::TPixels& px) {
    EXPECT_GT(HandlerCalls, 0);
    // Column widths of the board (W0 = 7): width x 7 + 4.
    EXPECT_EQ(Grid->ColWidths(1), 22 * 7 + 4);
    EXPECT_EQ(Grid->DefaultRowHeight(), 18);
    // "In" rows are silver, the others aqua, in every data column (the current cell holds the editor).
    for (Integer col = 1; col < Grid->ColCount(); ++col) {
      SCOPED_TRACE(col);
      for (auto [row, colour] : {std::pair{1, clSilver}, {2, clAqua}, {3, clSilver}}) {
        if (col == Grid->Col() && row == Grid->Row()) continue;
        const TPoint p = Inside(col, row);
        EXPECT_EQ(px.At(p.X, p.Y), Rgb(colour)) << "row " << row;
      }
    }
    // Grid lines in clGray at the column edges and under the rows.
    const TRect c1 = Grid->CellRect(1, 2);
    EXPECT_EQ(px.At(c1.Right, c1.Top + 5), Rgb(clGray));
    EXPECT_EQ(px.At(c1.Left + 5, c1.Bottom), Rgb(clGray));
    // The title row and the pad title strip right of the last column in the title colour.
    const TRect t1 = Grid->CellRect(1, 0);
    EXPECT_EQ(px.At(t1.Left + 3, t1.Top + 3), Rgb(clBtnFace));
    const TRect last = Grid->CellRect(Grid->ColCount() - 1, 0);
    ASSERT_LT(last.Right + 5, Grid->ClientWidth());
    EXPECT_EQ(px.At(last.Right + 4, last.Top + 4), Rgb(clBtnFace));
    // Below the title, right of the last column: the grid's colour (pcsPadHeader).
    EXPECT_EQ(px.At(last.Right + 4, Grid->CellRect(1, 2).Top + 4), Rgb(clSilver));
    // The indicator arrow on the current row only.
    // Pixels darker than the cell colours (text and icons).
    const auto darkIn = [&](const TRect& r) {
      Integer dark = 0;
      for (Integer y = r.Top; y < r.Bottom; ++y)
        for (Integer x = r.Left; x < r.Right; ++x) {
          const COLORREF c = px.At(x, y);
          dark += GetRValue(c) + GetGValue(c) + GetBValue(c) < 200 ? 1 : 0;
        }
      return dark;
    };
    EXPECT_GT(darkIn(Grid->CellRect(0, 1)), 5);
    EXPECT_EQ(darkIn(Grid->CellRect(0, 2)), 0);
    // Cell text is drawn in the handler's font colour (black) inside the cell.
    EXPECT_GT(darkIn(Grid->CellRect(1, 2)), 10);
    // The return-time column is drawn as text: the stand-in shows nowhere but the current cell.
    EXPECT_GT(darkIn(Grid->CellRect(3, 2)), 10);
    EXPECT_FALSE(BackAt->Visible());
  }

  TEdit* BackAt = nullptr;
  Integer HandlerCalls = 0;
  bool OutOnly = false;
};

}  // namespace gridtest
