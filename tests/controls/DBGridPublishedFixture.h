// Fixture of the published grid's tests: the data grid fixture's folder, board table and form, with
// a TxqDBGrid in place of the core grid.
#pragma once

#include "controls/grid/Xqdbgrid.h"
#include "tests/controls/DbGridFixture.h"

namespace gridtest {

// The grid's cell editor, counting its paints.
class TCountingInplaceEdit : public TxqInplaceEdit {
  FW_CLASS(TCountingInplaceEdit, TxqInplaceEdit)
 public:
  explicit TCountingInplaceEdit(TComponent* AOwner) : TxqInplaceEdit(AOwner) {}
  Integer Paints = 0;

 protected:
  void PaintWindow(HDC DC) override {
    ++Paints;
    TxqInplaceEdit::PaintWindow(DC);
  }
};

class TTestPublishedGrid : public TxqDBGrid {
  FW_CLASS(TTestPublishedGrid, TxqDBGrid)
 public:
  explicit TTestPublishedGrid(TComponent* AOwner) : TxqDBGrid(AOwner) {}
  using TxqDBGrid::GetColumnColor;
  using TxqDBGrid::IsRowSelected;
  // Paints of the grid and of its cell editor.
  Integer Paints = 0;
  Integer EditorPaints() const {
    auto* editor = dynamic_cast<TCountingInplaceEdit*>(InplaceEditor());
    return editor ? editor->Paints : 0;
  }

 protected:
  void WMPaint(TMessage& M) override {
    ++Paints;
    TxqDBGrid::WMPaint(M);
  }
  TInplaceEdit* CreateEditor() override {
    auto* editor = new TCountingInplaceEdit(this);
    editor->SetWordWrap(Options().Contains(dgWordWrap));
    return editor;
  }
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
