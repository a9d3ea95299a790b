// Fixture of the published grid's tests: the data grid fixture's folder, board table and form, with
// a TxqDBGrid in place of the core grid.
#pragma once

#include "controls/Xqdbgrid.h"
#include "tests/controls/DbGridFixture.h"

namespace gridtest {

class TTestPublishedGrid : public TxqDBGrid {
  FW_CLASS(TTestPublishedGrid, TxqDBGrid)
 public:
  explicit TTestPublishedGrid(TComponent* AOwner) : TxqDBGrid(AOwner) {}
  using TxqDBGrid::GetColumnColor;
  using TxqDBGrid::IsRowSelected;
};

class DBGridPublishedTest : public DbGridTest {
 protected:
  void SetUp() override {
    DbGridTest::SetUp();
    Grid->SetParent(nullptr);
    delete Grid;
    Grid = nullptr;
    DBGrid = new TTestPublishedGrid(Form);
    DBGrid->SetName("theGrid");
    DBGrid->SetParent(Form);
    DBGrid->SetBounds(0, 0, 600, 300);
  }

  TTestPublishedGrid* DBGrid = nullptr;
};

}  // namespace gridtest
