// The data grid's cell controls and the view the edit controls have of it: a control named in a
// control-type line is placed over the current cell, a date-time field gets the grid's picker, and
// an expand button (a fake one here) opens with Ctrl+Right and closes with Ctrl+Left, a resize or a
// change of row height.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "framework/gui/ExtCtrls.h"
#include "framework/gui/StdCtrls.h"
#include "tests/controls/DBGridPublishedFixture.h"

namespace {

using gridtest::DbGridTest;

// An expand button that shows or hides its detail control.
class TFakeExpandButton : public TWinControl, public IxqExpandButton {
  FW_CLASS(TFakeExpandButton, TWinControl)
 public:
  explicit TFakeExpandButton(TComponent* AOwner) : TWinControl(AOwner) {}
  TRect GetGlyphRect() override { return TRect{2, 2, 9, 9}; }
  Integer PendingDetailRow() const override { return FRow; }
  void SetPendingDetailRow(Integer Value) override {
    FRow = Value;
    PendingRows.push_back(Value);
  }
  TWinControl* DetailControl() const override { return Detail; }
  bool Busy() const override { return FBusy; }
  bool PaintingCurrentCell() const override { return false; }
  void SetPaintingCurrentCell(bool) override {}
  bool Expanded() const override { return FExpanded; }
  void Toggle() override {
    FExpanded = !FExpanded;
    if (Detail) Detail->SetVisible(FExpanded);
    ++Toggles;
  }
  TWinControl* Detail = nullptr;
  Integer Toggles = 0;
  bool FBusy = false;
  std::vector<Integer> PendingRows;

 private:
  Integer FRow = -1;
  bool FExpanded = false;
};

// A grid that owns an in-place picker, as the published grid does.
class TPickerGrid : public gridtest::TTestDBGrid {
  FW_CLASS(TPickerGrid, gridtest::TTestDBGrid)
 public:
  explicit TPickerGrid(TComponent* AOwner) : TTestDBGrid(AOwner) {}
  using TxqCustomDBGrid::SetDateTimePicker;
};

class GridCellControlTest : public DbGridTest {
 protected:
  void SetUp() override {
    DbGridTest::SetUp();
    SetBoardColumns();
    AddSampleRows();
    Button = new TFakeExpandButton(Form);
    Button->SetName("btnExpand");
    Button->SetParent(Grid);
    Button->SetBounds(0, 0, 40, 12);
    Detail = new TWinControl(Form);
    Detail->SetParent(Form);
    Detail->SetBounds(0, 320, 100, 50);
    Detail->SetVisible(false);
    Button->Detail = Detail;
    Grid->ControlType()->Add("Job_Site;CustomEdit;btnExpand;F");
    OpenFocused();
  }

  TFakeExpandButton* Button = nullptr;
  TWinControl* Detail = nullptr;
};

TEST_F(GridCellControlTest, TheEditControlsSeeTheGridThroughItsView) {
  IxqDBGridView* view = dynamic_cast<IxqDBGridView*>(static_cast<TWinControl*>(Grid));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->Options().Contains(dgRowLines));
  EXPECT_TRUE(view->RowLinesVisible());
  EXPECT_EQ(view->TitleOffset(), 1);
  EXPECT_EQ(view->FixedColCount(), 1);
  EXPECT_EQ(view->GetRowCount(), 4);
  EXPECT_EQ(view->DataLink()->BufferCount() >= 3, true);
  EXPECT_EQ(view->GetDataSource(), Source);
  EXPECT_EQ(view->PaintOptions()->ActiveRecordColor(), clNone);
  Table->Next();
  EXPECT_EQ(view->GetCurrentDataRow(), 1);
  EXPECT_TRUE(view->GridFocused());
  TRect r;
  view->GetCellRect(2, 2, r);
  EXPECT_EQ(r.Height(), Grid->DefaultRowHeight());
  EXPECT_EQ(r.Width(), Grid->ColWidths(2));
  // The detail-row shift flips the alternating colours only on a change of parity.
  const bool parity = Grid->AlternatingParity();
  view->SetRowOffset(2);
  EXPECT_EQ(Grid->AlternatingParity(), parity);
  view->SetRowOffset(3);
  EXPECT_NE(Grid->AlternatingParity(), parity);
  EXPECT_EQ(view->RowOffset(), 3);
  view->SetRowOffset(0);
  // The row height returns to the remembered percent.
  view->SetRowHeightPercent(150);
  EXPECT_EQ(view->MinRowHeightPercent(), 150);
  Grid->SetRowHeightPercent(0);
  EXPECT_EQ(view->RowHeightPercent(), 100);
  view->RestoreRowHeightPercent();
  EXPECT_EQ(view->RowHeightPercent(), 150);
  view->SetExpanding(true);
  EXPECT_TRUE(view->Expanding());
  view->SetExpanding(false);
}

TEST_F(GridCellControlTest, TheNamedControlIsPlacedOverTheCurrentCell) {
  Grid->ChangeDataColumn(4);  // Job_Site
  Table->Next();
  TWinControl* found = nullptr;
  ASSERT_TRUE(Grid->FindCellControl(Grid->Col(), Grid->Row(), found));
  EXPECT_EQ(found, Button);
  // A data cell of another column, a title and a disabled grid find nothing.
  EXPECT_FALSE(Grid->FindCellControl(3, 2, found));
  EXPECT_FALSE(Grid->FindCellControl(5, 0, found));
  Grid->PositionCellControl();
  EXPECT_EQ(Grid->CurrentCellControl(), Button);
  TRect r;
  Grid->GetCellRect(Grid->Col(), Grid->Row(), r);
  EXPECT_EQ(Button->Left(), r.Left);
  EXPECT_EQ(Button->Top(), r.Top);
  EXPECT_EQ(Button->Width(), r.Width());
  EXPECT_EQ(Grid->GetExpandButton(), Button);
  Grid->EditControlOptions.Include(ecoDisableCustomControls);
  EXPECT_FALSE(Grid->FindCellControl(Grid->Col(), Grid->Row(), found));
  // A freed control is forgotten.
  Grid->EditControlOptions.Exclude(ecoDisableCustomControls);
  delete Button;
  Button = nullptr;
  EXPECT_EQ(Grid->CurrentCellControl(), nullptr);
  EXPECT_EQ(Grid->GetExpandButton(), nullptr);
}

TEST_F(GridCellControlTest, AReadOnlyGridShowsNoControlButStillPlacesAnExpandButton) {
  auto* edit = new TEdit(Form);
  edit->SetName("edNotes");
  edit->SetParent(Grid);
  Grid->ControlType()->Clear();
  Grid->ControlType()->Add("Job_Site;CustomEdit;edNotes;F");
  Grid->ChangeDataColumn(4);
  Grid->ReadOnly = true;
  Grid->PositionCellControl();
  EXPECT_EQ(Grid->CurrentCellControl(), nullptr);
  Grid->ControlType()->Clear();
  Grid->ControlType()->Add("Job_Site;CustomEdit;btnExpand;F");
  Grid->PositionCellControl();
  EXPECT_EQ(Grid->CurrentCellControl(), Button);
}

TEST_F(GridCellControlTest, DateCellsAreEditedByTheGridsPicker) {
  auto* picker = new TEdit(Form);
  picker->SetParent(Grid);
  auto* grid = new TPickerGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 0, 600, 300);
  grid->SetSelected(Grid->Selected());
  grid->SetUseTFields(false);
  grid->SetDataSource(Source);
  grid->SetDateTimePicker(picker);
  TWinControl* found = nullptr;
  EXPECT_TRUE(grid->FindCellControl(4, 1, found));  // Return_Date
  EXPECT_EQ(found, picker);
  EXPECT_FALSE(grid->FindCellControl(3, 1, found));  // Back_At: text
  grid->EditControlOptions.Include(ecoDisableDateTimePicker);
  EXPECT_FALSE(grid->FindCellControl(4, 1, found));
}

TEST_F(GridCellControlTest, CtrlRightOpensTheDetailAndCtrlLeftOrAResizeClosesIt) {
  Grid->ChangeDataColumn(4);
  Grid->PositionCellControl();
  Key(VK_RIGHT, {ssCtrl});
  EXPECT_TRUE(Button->Expanded());
  EXPECT_TRUE(Grid->IsDetailExpanded());
  EXPECT_EQ(Grid->GetCurrentDataColumn(), 4);  // no move to the last column
  // Open already: Ctrl+Right does nothing more.
  Key(VK_RIGHT, {ssCtrl});
  EXPECT_EQ(Button->Toggles, 1);
  Key(VK_LEFT, {ssCtrl});
  EXPECT_FALSE(Button->Expanded());
  EXPECT_EQ(Grid->GetCurrentDataColumn(), 4);
  // A resize and a change of row height close it too; a button that toggles is left alone.
  SetButtonExpanded(Button, true);
  Grid->SetBounds(0, 0, 610, 300);
  EXPECT_FALSE(Button->Expanded());
  SetButtonExpanded(Button, true);
  Grid->SetRowHeightPercent(150);
  EXPECT_FALSE(Button->Expanded());
  SetButtonExpanded(Button, true);
  Button->FBusy = true;
  Grid->CollapseExpandedButton();
  EXPECT_TRUE(Button->Expanded());
  Button->FBusy = false;
  // With the detail focused, the grid leaves the keys to it.
  auto* inDetail = new TEdit(Form);
  inDetail->SetParent(Detail);
  inDetail->SetFocus();
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(Grid->IsDetailGridFocused());
  const Integer row = Grid->Row();
  Grid->Perform(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(Grid->Row(), row);
}

}  // namespace

namespace {

// A control that paints itself lime.
class TLimeControl : public TCustomControl {
  FW_CLASS(TLimeControl, TCustomControl)
 public:
  explicit TLimeControl(TComponent* AOwner) : TCustomControl(AOwner) {}

 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(clLime);
    Canvas()->FillRect(ClientRect());
  }
};

TEST_F(GridCellControlTest, APaintAlwaysControlShowsItsImageInTheOtherCellsOfItsColumn) {
  auto* lime = new TLimeControl(Form);
  lime->SetName("ctlLime");
  lime->SetParent(Form);
  lime->SetBounds(0, 360, 30, 18);
  const auto limeIn = [&](Integer ACol, Integer ARow) {
    const TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Grid);
    const TRect r = Grid->CellRect(ACol, ARow);
    Integer n = 0;
    for (Integer y = r.Top; y < r.Bottom; ++y)
      for (Integer x = r.Left; x < r.Right; ++x)
        if (px.At(x, y) == 0x00FF00u) ++n;
    return n;
  };
  // "F": the cells are drawn as text.
  Grid->ControlType()->Add("Back_At;CustomEdit;ctlLime;F");
  Grid->LayoutChanged();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(limeIn(3, 2), 0);
  // "T": every cell of the column shows the control's image.
  Grid->ControlType()->Clear();
  Grid->ControlType()->Add("Back_At;CustomEdit;ctlLime;T");
  Grid->LayoutChanged();
  TGuiDriver::WaitIdle();
  EXPECT_GT(limeIn(3, 2), 0);
  EXPECT_GT(limeIn(3, 3), 0);
  EXPECT_EQ(limeIn(2, 2), 0);
}

}  // namespace

namespace {

TEST_F(GridCellControlTest, TheIndicatorButtonSetsTheIndicatorColumnAndTheTitleHeight) {
  auto* button = new TxqIButton(Form);
  button->SetParent(Grid);
  button->SetBounds(5, 5, 20, 40);
  EXPECT_EQ(button->Left(), 0);
  EXPECT_EQ(button->Top(), 0);
  Grid->SetIndicatorButton(button);
  EXPECT_EQ(Grid->ColWidths(0), 19);
  EXPECT_EQ(Grid->RowHeights(0), 39);  // the button's height less 1, with row lines
  button->SetBounds(0, 0, 16, 40);
  EXPECT_EQ(Grid->ColWidths(0), 15);
  delete button;
  EXPECT_EQ(Grid->IndicatorButton(), nullptr);
  Grid->LayoutChanged();
  EXPECT_EQ(Grid->ColWidths(0), 11);
}

// Right to left the indicator button stands at the grid's right edge (its vertical bar at the left):
// it goes there when the direction changes while the grid shows, follows the edge when the grid
// is resized and takes clicks there; back left to right it returns to the left edge.
TEST_F(GridCellControlTest, RightToLeftTheIndicatorButtonFollowsTheRightEdge) {
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  auto* button = new TxqIButton(Form);
  button->SetParent(Grid);
  button->SetBounds(0, 0, 20, 40);
  Grid->SetIndicatorButton(button);
  Integer clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  // Room for two rows of the three: the vertical bar shows.
  Grid->SetHeight(Grid->RowHeights(0) + 2 * (Grid->DefaultRowHeight() + 1) + 8);
  TGuiDriver::WaitIdle();
  const Integer bar = GetSystemMetrics(SM_CXVSCROLL);
  ASSERT_EQ(Grid->ClientWidth(), Grid->TWinControl::GetClientRect().Width() - bar);
  EXPECT_EQ(button->Left(), 0);
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  TGuiDriver::WaitIdle();
  const auto rightEdge = [&] { return Grid->TWinControl::GetClientRect().Width(); };
  EXPECT_EQ(button->Left(), rightEdge() - 20 + 1);
  TGuiDriver::Click(Grid, rightEdge() - 4, 10);
  EXPECT_EQ(clicks, 1);
  Grid->SetWidth(Grid->Width() - 50);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(button->Left(), rightEdge() - 20 + 1);
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(button->Left(), 0);
}

// A parent counting how often it lays out its aligned children.
class TCountingPanel : public TPanel {
  FW_CLASS(TCountingPanel, TPanel)
 public:
  explicit TCountingPanel(TComponent* AOwner) : TPanel(AOwner) {}
  Integer Layouts = 0;

 protected:
  void AlignControls(TControl* AControl, TRect& Rect) override {
    ++Layouts;
    TPanel::AlignControls(AControl, Rect);
  }
};

using gridtest::DBGridPublishedTest;

TEST_F(DBGridPublishedTest, APublishedGridShownWithoutHeightAsksItsParentToRealign) {
  ShowForm();
  // The published grid and a core grid, each aligned to the top of a hidden panel with no height.
  const auto layoutsOnShow = [&](TxqCustomDBGrid* G) {
    auto* panel = new TCountingPanel(Form);
    panel->SetVisible(false);
    panel->SetParent(Form);
    panel->SetBounds(0, 0, 300, 200);
    G->SetParent(panel);
    G->SetBounds(0, 0, 0, 0);
    G->SetAlign(alTop);
    EXPECT_EQ(G->Height(), 0);
    const Integer before = panel->Layouts;
    panel->SetVisible(true);
    TGuiDriver::WaitIdle();
    EXPECT_TRUE(G->Showing());
    return panel->Layouts - before;
  };
  auto* core = new gridtest::TTestDBGrid(Form);
  const Integer coreLayouts = layoutsOnShow(core);
  EXPECT_EQ(layoutsOnShow(DBGrid), coreLayouts + 1);
}

}  // namespace
