// How the date-time picker paints itself: unfocused text placement by the field's alignment, with
// and without a frame, and copy painting of grid rows in the device context's text colour.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/grid/Xqdbgrid.h"
#include "controls/picker/xqdbdatetimepicker.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/StdCtrls.h"
#include "framework/gui/TextMetrics.h"
#include "tests/framework/db/MemDataSet.h"

namespace xqdbdatetimepicker_paint_test {
namespace {

TDateTime D(Word y, Word m, Word d) { return EncodeDate(y, m, d); }

// Text drawn in red (its smoothed edges on a light background included).
bool IsRedInk(COLORREF c) { return (c & 0xFF) > 200 && ((c >> 8) & 0xFF) < 128 && ((c >> 16) & 0xFF) < 80; }

bool IsInk(COLORREF c) { return (c & 0xFF) < 128 && ((c >> 8) & 0xFF) < 128 && ((c >> 16) & 0xFF) < 128; }

// The columns [first, last] of dark pixels in rows Top..Bottom, left of Right (-1, -1 when none).
std::pair<Integer, Integer> InkColumns(const TGuiDriver::TPixels& P, Integer Top, Integer Bottom, Integer Right) {
  Integer first = -1, last = -1;
  for (Integer y = Top; y < Bottom; ++y)
    for (Integer x = 0; x < Right; ++x)
      if (IsInk(P.At(x, y))) {
        if (first < 0 || x < first) first = x;
        last = std::max(last, x);
      }
  return {first, last};
}

class PickerPaintTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetBounds(100, 100, 400, 300);
    Data = std::make_unique<TMemDataSet>();
    Data->FieldDefs()->Add("D", ftDate);
    Data->AddRow({Variant(D(2024, 3, 15))});
    Data->AddRow({Variant(D(2025, 11, 28))});
    Data->AddRow({Variant(D(2024, 3, 15))});
    Source = new TDataSource(nullptr);
    Source->SetDataSet(Data.get());
    Data->Open();
  }
  void TearDown() override {
    delete Form;
    delete Source;
    Data.reset();
    GuiTest::TearDown();
  }
  TxqDBDateTimePicker* NewPicker(TWinControl* Parent, Integer X, Integer Y) {
    auto* p = new TxqDBDateTimePicker(Form);
    p->SetParent(Parent);
    p->SetBounds(X, Y, 160, 21);
    p->SetDataSource(Source);
    p->SetDataField("D");
    return p;
  }
  TForm* Form = nullptr;
  std::unique_ptr<TMemDataSet> Data;
  TDataSource* Source = nullptr;
};

TEST_F(PickerPaintTest, UnfocusedTextFollowsTheFieldsAlignment) {
  TxqDBDateTimePicker* picker = NewPicker(Form, 10, 10);
  auto* other = new TEdit(Form);
  other->SetParent(Form);
  other->SetBounds(10, 100, 80, 21);
  Form->Show();
  other->SetFocus();
  const std::string text = "3/15/2024";
  struct Row {
    TAlignment Alignment;
    bool Frame;
  };
  const Row rows[] = {{taLeftJustify, false}, {taRightJustify, false}, {taCenter, false},
                      {taLeftJustify, true},  {taRightJustify, true},  {taCenter, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.Alignment) + (r.Frame ? " framed" : ""));
    picker->Frame()->SetEnabled(r.Frame);
    picker->Frame()->NonFocusTextOffsetX = r.Frame ? 3 : 0;
    Data->FieldByName("D")->SetAlignment(r.Alignment);
    picker->Invalidate();
    ASSERT_EQ(picker->Text(), text);
    const Integer textWidth = TextMetrics().TextWidth(picker->Font()->LogFont(), text);
    const TGuiDriver::TPixels px = TGuiDriver::GrabPixels(picker);
    const Integer right = picker->GetTextAreaRight();
    const auto [first, last] = InkColumns(px, 2, picker->ClientHeight() - 3, right);
    ASSERT_GE(first, 0);
    EXPECT_NEAR(last - first + 1, textWidth, 3);
    Integer expectedLeft = 1;  // the top offset, drawn one pixel in from the text rectangle
    if (r.Frame) {
      Integer l = 1, t = 1;
      picker->Frame()->GetTextOffsets(l, t, false);
      expectedLeft = l;
      if (r.Alignment == taRightJustify) expectedLeft = right - textWidth - t - 3;
      if (r.Alignment == taCenter) expectedLeft = (1 + (picker->ClientWidth() - 1 - picker->GetButtonWidth()) - textWidth) / 2;
    } else if (r.Alignment == taRightJustify) {
      expectedLeft = right - textWidth - 1;
    } else if (r.Alignment == taCenter) {
      expectedLeft = (1 + (picker->ClientWidth() - 1 - picker->GetButtonWidth()) - textWidth) / 2;
    }
    EXPECT_NEAR(first, expectedLeft, 2);
  }
}

// Taking the focus moves nothing: the focused picker is an edit, and its text, caret and selection
// stay where the field's alignment put the unfocused text. A click lands on the part drawn under
// the pointer before the focus came.
TEST_F(PickerPaintTest, FocusedTextStaysWhereTheAlignmentPutsIt) {
  TxqDBDateTimePicker* picker = NewPicker(Form, 10, 10);
  auto* other = new TEdit(Form);
  other->SetParent(Form);
  other->SetBounds(10, 100, 80, 21);
  Form->Show();
  const std::string text = "3/15/2024";
  const Integer textWidth = TextMetrics().TextWidth(picker->Font()->LogFont(), text);
  const Integer yearOffset = TextMetrics().TextWidth(picker->Font()->LogFont(), "3/15/");
  for (TAlignment a : {taLeftJustify, taRightJustify, taCenter}) {
    SCOPED_TRACE(std::to_string(a));
    other->SetFocus();
    Data->FieldByName("D")->SetAlignment(a);
    picker->Invalidate();
    ASSERT_EQ(picker->Text(), text);
    const Integer right = picker->GetTextAreaRight();
    const Integer unfocused = InkColumns(TGuiDriver::GrabPixels(picker), 2, picker->ClientHeight() - 3, right).first;
    ASSERT_GE(unfocused, 0);

    // Focused, the caret after the text: the ink starts where it did.
    picker->SetFocus();
    ASSERT_TRUE(picker->Focused());
    picker->SetSelStart(static_cast<Integer>(text.size()));
    picker->SetSelLength(0);
    const auto [first, last] = InkColumns(TGuiDriver::GrabPixels(picker), 2, picker->ClientHeight() - 3, right);
    EXPECT_NEAR(first, unfocused, 1);
    EXPECT_NEAR(last - first + 1, textWidth, 3);

    // Clicked from another control on the month, then on the year, as they were drawn unfocused.
    const Integer y = picker->ClientHeight() / 2;
    for (const auto& [x, part] : {std::pair<Integer, std::string>{unfocused + 2, "3"},
                                  std::pair<Integer, std::string>{unfocused + yearOffset + 6, "2024"}}) {
      other->SetFocus();
      TGuiDriver::Click(picker, x, y);
      ASSERT_TRUE(picker->Focused());
      EXPECT_EQ(picker->SelText(), part) << "clicked at " << x;
    }
  }
}

TEST_F(PickerPaintTest, CopyPaintingDrawsEachRowsValueInTheDCsTextColour) {
  auto* grid = new TStringGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 0, 380, 200);
  TxqDBDateTimePicker* picker = NewPicker(grid, 20, 20);
  picker->SetBorderStyle(bsNone);
  Form->Show();
  picker->DataLink()->SetBufferCount(3);

  const Integer w = picker->Width(), h = picker->Height();
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(w, h * 3);
  bitmap.Canvas()->Brush()->SetColor(clWhite);
  bitmap.Canvas()->FillRect(Rect(0, 0, w, h * 3));
  HDC dc = bitmap.Canvas()->Handle();
  SetTextColor(dc, RGB(200, 0, 0));
  picker->ControlState.Include(csPaintCopy);
  for (Integer row = 0; row < 3; ++row) {
    picker->DataLink()->SetActiveRecord(row);
    picker->PaintTo(dc, 0, row * h);
  }
  picker->ControlState.Exclude(csPaintCopy);
  picker->DataLink()->SetActiveRecord(0);

  // Each band: red text only (no other ink, no focus rectangle), the rows' values as they differ.
  std::vector<std::vector<COLORREF>> bands(3);
  for (Integer row = 0; row < 3; ++row) {
    Integer red = 0, other = 0;
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w - picker->GetButtonWidth() - 2; ++x) {
        const Byte* line = static_cast<const Byte*>(bitmap.ScanLine(row * h + y));
        const COLORREF c = RGB(line[3 * x + 2], line[3 * x + 1], line[3 * x]);
        bands[static_cast<size_t>(row)].push_back(c);
        if (((c >> 8) & 0xFF) > 150 && ((c >> 16) & 0xFF) > 150) continue;  // background and soft edges
        if ((c & 0xFF) > ((c >> 8) & 0xFF) + 60) ++red;
        else ++other;
      }
    EXPECT_GT(red, 20) << row;
    EXPECT_LT(other, red / 4) << row;
  }
  EXPECT_EQ(bands[0], bands[2]);  // the same date
  EXPECT_NE(bands[0], bands[1]);
}

// A grid under the data-aware grid's class name: the picker paints highlighted inside it.
class TxqDBGrid : public TStringGrid {
  FW_CLASS(TxqDBGrid, TStringGrid)
 public:
  using TStringGrid::TStringGrid;
};

TEST_F(PickerPaintTest, HighlightedInAFocusedDataGrid) {
  auto* grid = new TxqDBGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 0, 380, 200);
  TxqDBDateTimePicker* picker = NewPicker(grid, 20, 20);
  picker->SetBorderStyle(bsNone);
  Form->Show();
  grid->SetFocus();
  ASSERT_TRUE(grid->Focused());
  const TGuiDriver::TPixels px = TGuiDriver::GrabPixels(picker);
  Integer highlight = 0, total = 0;
  for (Integer y = 2; y < picker->ClientHeight() - 2; ++y)
    for (Integer x = 2; x < picker->GetTextAreaRight() - 2; ++x, ++total)
      if (px.At(x, y) == ColorToRGB(clHighlight)) ++highlight;
  EXPECT_GT(highlight, total / 2);
  // Focused itself, the picker is an edit again: no highlight fill.
  picker->SetFocus();
  const TGuiDriver::TPixels own = TGuiDriver::GrabPixels(picker);
  EXPECT_NE(own.At(picker->GetTextAreaRight() - 4, picker->ClientHeight() / 2), ColorToRGB(clHighlight));
}

// The grid's colour event recolours the highlighted picker as one of its cells; the text and the
// edit's formatting rectangle sit one pixel lower when the grid draws a line under each row.
TEST_F(PickerPaintTest, InADataGridFollowsItsColourEventAndRowLines) {
  auto* grid = new ::TxqDBGrid(Form);  // the library's grid, not the stand-in above
  grid->SetParent(Form);
  grid->SetBounds(0, 0, 380, 200);
  std::vector<bool> asked;
  grid->OnCalcCellColors = [&](TObject*, TField* Field, TGridDrawState, bool Highlight, TFont* AFont, TBrush* ABrush) {
    if (!Field || Field->FieldName() != "D") return;
    asked.push_back(Highlight);
    ABrush->SetColor(clYellow);
    AFont->SetColor(clRed);
  };
  TxqDBDateTimePicker* picker = NewPicker(grid, 20, 20);
  picker->SetBorderStyle(bsNone);
  picker->SetShowButton(false);
  Form->Show();
  grid->SetFocus();
  ASSERT_TRUE(grid->Focused());
  const TGuiDriver::TPixels px = TGuiDriver::GrabPixels(picker);
  ASSERT_FALSE(asked.empty());
  EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](bool h) { return h; }));
  Integer yellow = 0, red = 0, highlight = 0;
  for (Integer y = 2; y < picker->ClientHeight() - 2; ++y)
    for (Integer x = 2; x < picker->ClientWidth() - 2; ++x) {
      const COLORREF c = px.At(x, y);
      if (c == ColorToRGB(clYellow)) ++yellow;
      if (IsRedInk(c)) ++red;
      if (c == ColorToRGB(clHighlight)) ++highlight;
    }
  EXPECT_GT(yellow, red);
  EXPECT_GT(red, 0);
  EXPECT_EQ(highlight, 0);

  auto firstTextRow = [&] {
    const TGuiDriver::TPixels p = TGuiDriver::GrabPixels(picker);
    for (Integer y = 0; y < picker->ClientHeight(); ++y)
      for (Integer x = 0; x < picker->ClientWidth(); ++x)
        if (IsRedInk(p.At(x, y))) return y;
    return -1;
  };
  auto editRectTop = [&] {
    TRect r{};
    picker->Perform(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    return r.Top;
  };
  struct Row {
    TxqDBGridOptions Options;
    Integer TextTop;  // relative to the row without lines
    Integer EditTop;
  };
  TxqDBGridOptions lines = grid->Options();
  lines.Include(dgRowLines);
  TxqDBGridOptions none = grid->Options();
  none.Exclude(dgRowLines);
  none.Include(dgRowLinesDisableFixed);
  grid->SetOptions(none);
  picker->Perform(WM_SIZE, 0, 0);
  const Integer base = firstTextRow();
  ASSERT_GE(base, 0);
  for (const Row& row : {Row{none, 0, 1}, Row{lines, 1, 2}}) {
    grid->SetOptions(row.Options);
    picker->Perform(WM_SIZE, 0, 0);
    EXPECT_EQ(firstTextRow(), base + row.TextTop);
    EXPECT_EQ(editRectTop(), row.EditTop);
  }
}

// Under a transparent frame the unfocused picker has what lies under its text drawn again before
// a new text shows; a focused picker is an opaque window and leaves its parent alone.
TEST_F(PickerPaintTest, ATextChangeUnderATransparentFrameRedrawsWhatLiesUnderTheText) {
  auto* behind = new TPaintBox(Form);  // a graphic control of the form under the picker
  behind->SetParent(Form);
  behind->SetBounds(10, 10, 200, 40);
  TxqDBDateTimePicker* p = NewPicker(Form, 20, 20);
  p->Frame()->SetEnabled(true);
  p->Frame()->SetTransparent(true);
  auto* other = new TEdit(Form);
  other->SetParent(Form);
  other->SetBounds(10, 200, 80, 21);
  Form->Show();
  for (bool focused : {false, true}) {
    SCOPED_TRACE(focused ? "focused" : "unfocused");
    (focused ? static_cast<TWinControl*>(p) : other)->SetFocus();
    TGuiDriver::WaitIdle();
    TRect pending;
    ASSERT_FALSE(GetUpdateRect(Form->Handle(), &pending, false));
    Data->Next();  // a new value, a new text
    const bool refreshed = GetUpdateRect(Form->Handle(), &pending, false);
    EXPECT_EQ(refreshed, !focused);
    if (refreshed) {
      // The text's strip of the picker, in the form's coordinates.
      EXPECT_LE(pending.Left, p->Left() + p->FormattingRect().Left);
      EXPECT_GE(pending.Right, p->Left() + p->FormattingRect().Left + 20);
      EXPECT_LE(pending.Top, p->Top() + p->FormattingRect().Top);
    }
    Data->First();
    TGuiDriver::WaitIdle();
  }
}

}  // namespace
}  // namespace xqdbdatetimepicker_paint_test
