// The expand button: events and the state it steps, the detail grid opened under the current row
// of a data grid and closed again, the row shift at the bottom of a full grid, hidden glyphs of
// null and zero values in cell copies, collapsing when the data set scrolls, and the plus and minus
// glyphs as painted.
#include <memory>
#include <string>
#include <vector>

#include "controls/grid/Xqdbgrid.h"
#include "controls/edits/xqcheckbox.h"
#include "framework/db/Fields.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/GuiTestSupport.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

class ExpandButtonTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 500, 400);
    Data = std::make_unique<TMemDataSet>();
    Data->FieldDefs()->Add("Name", ftString, 10);
    Data->FieldDefs()->Add("Count", ftInteger);
    for (Integer i = 0; i < 30; ++i)
      Data->AddRow({Variant("row" + std::to_string(i)), i % 3 == 0 ? Null() : Variant(i % 3 == 1 ? 0 : i)});
    Source = new TDataSource(nullptr);
    Source->SetDataSet(Data.get());
    Data->Open();
    Host = new TxqDBGrid(Form);
    Host->SetParent(Form);
    Host->SetBounds(0, 0, 400, 300);
    Host->SetDataSource(Source);
    Detail = new TxqDBGrid(Form);
    Detail->SetParent(Form);
    Detail->SetBounds(0, 0, 200, 80);
    Button = new TxqExpandButton(Form);
    Button->SetParent(Host);
    Button->SetDataSource(Source);
    Button->SetDataField("Count");
  }
  void TearDown() override {
    delete Form;
    delete Source;
    Data.reset();
    GuiTest::TearDown();
  }
  // The button over the current row's first data cell, as the grid places it.
  void PlaceButton() {
    const TRect r = Host->CellRect(Host->Col(), Host->Row());
    Button->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  }
  TForm* Form = nullptr;
  std::unique_ptr<TMemDataSet> Data;
  TDataSource* Source = nullptr;
  TxqDBGrid* Host = nullptr;
  TxqDBGrid* Detail = nullptr;
  TxqExpandButton* Button = nullptr;
};

TEST_F(ExpandButtonTest, WithoutAGridOrAGridHostOnlyTheStateChanges) {
  Integer clicks = 0;
  Button->OnClick = [&](TObject*) { ++clicks; };
  Form->Show();
  Button->Toggle();
  EXPECT_EQ(clicks, 0);  // no Grid: not even the framework's click
  Button->Toggle();
  // A Grid, but the button sits on a form: the framework's click only.
  Button->SetParent(Form);
  Button->SetGrid(Detail);
  Button->Toggle();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(Detail->Visible());
}

TEST_F(ExpandButtonTest, BeforeEventThatSetsTheStateStopsTheAutomaticChange) {
  std::vector<std::string> events;
  Button->OnBeforeExpand = [&](TObject*) {
    events.push_back("before expand");
    Button->SetChecked(true);
  };
  Button->OnAfterExpand = [&](TObject*) { events.push_back("after expand"); };
  Button->OnBeforeCollapse = [&](TObject*) { events.push_back("before collapse"); };
  Button->OnAfterCollapse = [&](TObject*) { events.push_back("after collapse"); };
  Button->Toggle();
  EXPECT_TRUE(Button->Checked());
  Button->Toggle();
  EXPECT_FALSE(Button->Checked());
  EXPECT_EQ(events, (std::vector<std::string>{"before expand", "after expand", "before collapse", "after collapse"}));
}

TEST_F(ExpandButtonTest, ExpandingOpensTheDetailUnderTheRowAndCollapsingCloses) {
  Button->SetGrid(Detail);
  Form->Show();
  Data->SetRecNo(2);
  ASSERT_EQ(Host->Row(), 2);
  PlaceButton();
  const Integer h = Host->DefaultRowHeight();
  const Integer row = Host->Row();
  SetButtonExpanded(Button, true);
  ASSERT_TRUE(IsButtonExpanded(Button));
  EXPECT_EQ(Button->ExpandedRow(), row);
  EXPECT_TRUE(Detail->Visible());
  EXPECT_EQ(Detail->Parent(), Host);
  EXPECT_EQ(Detail->Top(), Button->Top() + Button->Height());
  EXPECT_EQ(Detail->Left(), Button->Left() + 11);
  EXPECT_EQ(Host->RowHeights(Button->ExpandedRow()), h + Detail->Height() - 1);
  EXPECT_EQ(Host->RowOffset(), 0);
  SetButtonExpanded(Button, false);
  EXPECT_FALSE(IsButtonExpanded(Button));
  EXPECT_FALSE(Detail->Visible());
  EXPECT_EQ(Host->RowHeights(row), h);
  EXPECT_EQ(Button->ExpandedRow(), -1);
}

TEST_F(ExpandButtonTest, ExpandingTheLastVisibleRowShiftsByWholeRows) {
  Button->SetGrid(Detail);
  Button->AutoShrink = false;
  Form->Show();
  // The last row that fits wholly.
  Data->MoveBy(Host->VisibleRowCount() - 1);
  ASSERT_EQ(Host->Row(), Host->TopRow() + Host->VisibleRowCount() - 1);
  PlaceButton();
  const Integer h = Host->DefaultRowHeight();
  const Integer step = Host->RowLinesVisible() ? h + 1 : h;
  const TRect cell = Host->CellRect(0, Host->Row());
  const Integer need = Detail->Height() + cell.Bottom - Host->ClientHeight() - 1;
  const Integer shift = need < 1 ? 0 : need / step + 1;
  ASSERT_GT(shift, 0);
  const Integer top = Button->Top();
  SetButtonExpanded(Button, true);
  EXPECT_EQ(Host->RowOffset(), shift);
  EXPECT_EQ(Button->Top(), top - shift * step);
  EXPECT_LE(Detail->Top() + Detail->Height(), Host->ClientHeight() + step);
  SetButtonExpanded(Button, false);
  EXPECT_EQ(Host->RowOffset(), 0);
}

// A wanted row the data set cannot scroll to: the error with its figures, and the host and the
// button as they were before.
TEST_F(ExpandButtonTest, ExpandErrorLeavesTheHostAsItWas) {
  Data->Close();
  Data->Rows.resize(3);
  Data->Open();
  Button->SetGrid(Detail);
  Form->Show();
  PlaceButton();
  const Integer row = Host->Row();
  const Integer height = Host->RowHeights(row);
  const Integer buffers = Host->DataLink()->BufferCount();
  ASSERT_GT(buffers, 5);
  Button->SetPendingDetailRow(5);
  try {
    SetButtonExpanded(Button, true);
    ADD_FAILURE() << "no error";
  } catch (const ExqExpandError& e) {
    EXPECT_EQ(e.Message, "Shift Amount: -4\rTrue Scroll Amount: 2\rOrigActiveRecord: 0\rDesiredRow: 5\r"
                         "OrigDesiredRow: 5\r");
  }
  EXPECT_FALSE(Button->Checked());
  EXPECT_FALSE(Button->Busy());
  EXPECT_EQ(Button->PendingDetailRow(), -1);
  EXPECT_FALSE(Detail->Visible());
  EXPECT_EQ(Host->RowHeights(row), height);
  EXPECT_EQ(Host->RowOffset(), 0);
  EXPECT_EQ(Data->RecNo(), 1);
}

TEST_F(ExpandButtonTest, ScrollingTheDataSetCollapses) {
  Button->SetGrid(Detail);
  Form->Show();
  Data->SetRecNo(2);
  ASSERT_EQ(Host->Row(), 2);
  PlaceButton();
  SetButtonExpanded(Button, true);
  ASSERT_TRUE(Detail->Visible());
  Data->Next();
  EXPECT_FALSE(IsButtonExpanded(Button));
  EXPECT_FALSE(Detail->Visible());
}

TEST_F(ExpandButtonTest, DetailLevelsCollapseFirst) {
  auto* inner = new TxqExpandButton(Form);
  inner->SetParent(Detail);
  auto* innerDetail = new TxqDBGrid(Form);
  innerDetail->SetParent(Form);
  innerDetail->SetBounds(0, 0, 100, 40);
  inner->SetGrid(innerDetail);
  inner->SetChecked(true);  // as if expanded
  Button->SetGrid(Detail);
  Form->Show();
  Data->SetRecNo(2);
  ASSERT_EQ(Host->Row(), 2);
  PlaceButton();
  SetButtonExpanded(Button, true);
  SetButtonExpanded(Button, false);
  EXPECT_FALSE(inner->Checked());
}

// In cell copies the glyph is hidden for null and "0" values with AutoHideExpand; the plus shows
// in a white box with a black frame otherwise.
TEST_F(ExpandButtonTest, CopiesHideTheGlyphOfNullAndZero) {
  Button->SetGrid(Detail);
  Button->AutoHideExpand = true;
  Button->SetBounds(0, 20, 40, 18);
  Form->Show();
  Button->DataLink()->SetBufferCount(3);
  const TRect g = Button->GetGlyphRect();
  ASSERT_EQ(g.Right - g.Left, 7);
  TBitmap bmp;
  bmp.SetSize(40, 18 * 3);
  bmp.Canvas()->Brush()->SetColor(clAqua);
  bmp.Canvas()->FillRect(TRect{0, 0, 40, 54});
  Button->ControlState.Include(csPaintCopy);
  for (Integer row = 0; row < 3; ++row) {
    Button->DataLink()->SetActiveRecord(row);
    Button->PaintTo(bmp.Canvas()->Handle(), 0, row * 18);
  }
  Button->ControlState.Exclude(csPaintCopy);
  Button->DataLink()->SetActiveRecord(0);
  auto at = [&](Integer row, Integer x, Integer y) { return ColorToRGB(bmp.Canvas()->Pixel(x, row * 18 + y)); };
  // Rows 0 (null) and 1 ("0"): nothing drawn over the cell.
  for (Integer row : {0, 1})
    for (Integer y = g.Top - 1; y <= g.Bottom; ++y)
      for (Integer x = g.Left - 1; x <= g.Right; ++x) ASSERT_EQ(at(row, x, y), ColorToRGB(clAqua)) << row;
  // Row 2: a black frame round a white box holding a black plus.
  EXPECT_EQ(at(2, g.Left - 1, g.Top - 1), 0u);
  EXPECT_EQ(at(2, g.Right, g.Bottom), 0u);
  EXPECT_EQ(at(2, g.Left, g.Top), 0xFFFFFFu);
  EXPECT_EQ(at(2, g.Left + 3, g.Top + 1), 0u);  // the plus's upright
  EXPECT_EQ(at(2, g.Left + 1, g.Top + 3), 0u);  // its bar
  EXPECT_EQ(at(2, g.Left + 1, g.Top + 1), 0xFFFFFFu);
}

TEST_F(ExpandButtonTest, ExpandedGlyphIsAMinus) {
  Button->SetGrid(Detail);
  Form->Show();
  Data->SetRecNo(2);
  ASSERT_EQ(Host->Row(), 2);
  PlaceButton();
  SetButtonExpanded(Button, true);
  Button->SetFocus();
  const TRect g = Button->GetGlyphRect();
  const TGuiDriver::TPixels p = TGuiDriver::GrabPixels(Button);
  EXPECT_EQ(p.At(g.Left + 1, g.Top + 3), 0u);
  EXPECT_EQ(p.At(g.Left + 3, g.Top + 1), 0xFFFFFFu);  // no upright
  EXPECT_EQ(p.At(g.Left - 1, g.Top - 1), 0u);
}

}  // namespace
