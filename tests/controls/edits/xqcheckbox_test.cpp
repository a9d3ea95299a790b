// The library's check box: the field mapping through value lists, the toggle cycle, captions that
// follow the state, clicks and Space, the glyph, caption and frame as painted, and copies of data
// rows as a grid paints them.
#include "controls/edits/xqcheckbox.h"

#include <memory>
#include <string>
#include <vector>

#include "controls/grid/Xqdbgrid.h"
#include "controls/common/xqframe.h"
#include "framework/db/Fields.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/ImgList.h"
#include "framework/rtl/Exceptions.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

// Tests a check box through its states, the fields it is bound to and the pixels it paints. The
// fixture builds a form with two boxes and an open six-row data set for each test. The main box
// stays unbound until Bind, and sits on the form until PutInGrid moves it. Tests set a state by
// record number, by code or by simulated input, then read the state, the posted field or the
// pixels. Glyphs are compared with a reference drawn by DrawFrameControl, so both sides must list
// their pixels in the same order.
class CheckBoxTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 400, 300);
    Form->SetColor(clBtnFace);
    Box = new TxqCheckBox(Form);
    Box->SetParent(Form);
    Box->SetBounds(10, 10, 120, 20);
    Box->SetCaption("Caption");
    // The second box gives tests somewhere to send the focus, so that the first can be painted or
    // left without it.
    Other = new TxqCheckBox(Form);
    Other->SetParent(Form);
    Other->SetBounds(10, 60, 120, 20);
    Data = std::make_unique<TMemDataSet>();
    Data->FieldDefs()->Add("S", ftString, 10);
    Data->FieldDefs()->Add("B", ftBoolean);
    // Record numbers start at 1, so this is record 1. Its lower-case "yes" must match the list
    // entry "Yes", which shows that matching ignores case.
    Data->AddRow({Variant("yes"), Variant(true)});
    Data->AddRow({Variant("Y"), Variant(false)});
    Data->AddRow({Variant("1"), Null()});
    Data->AddRow({Variant("No"), Null()});
    Data->AddRow({Variant("maybe"), Null()});
    Data->AddRow({Null(), Null()});
    Source = new TDataSource(nullptr);
    Source->SetDataSet(Data.get());
    Data->Open();
  }
  void TearDown() override {
    // The form owns both boxes and any grid, so deleting it first removes the controls bound to
    // Source while Source and the data set still exist. Source has no owner and needs its own
    // delete.
    delete Form;
    delete Source;
    Data.reset();
    GuiTest::TearDown();
  }
  void Bind(const std::string& Field) {
    Box->SetDataSource(Source);
    Box->SetDataField(Field);
  }
  // The grid is owned by the form and freed with it. The box keeps its size of 120 by 20 but
  // moves, so a glyph rectangle read before this call no longer holds.
  TxqDBGrid* PutInGrid() {
    auto* grid = new TxqDBGrid(Form);
    grid->SetParent(Form);
    grid->SetBounds(0, 100, 300, 150);
    Box->SetParent(grid);
    Box->SetBounds(0, 20, 120, 20);
    return grid;
  }
  // The glyph as the frame-control drawing paints it for Flags, on a button-face background.
  static std::vector<COLORREF> ReferenceGlyph(Integer Flags) {
    TBitmap bmp;
    bmp.SetSize(13, 13);
    TRect r{0, 0, 13, 13};
    DrawFrameControl(bmp.Canvas()->Handle(), &r, DFC_BUTTON, Flags);
    std::vector<COLORREF> colors;
    // Pixels go row by row, left to right, so (x, y) lands at y * 13 + x and the result has 169
    // entries. PaintedGlyph uses the same order, which lets whole vectors be compared.
    for (Integer y = 0; y < 13; ++y)
      for (Integer x = 0; x < 13; ++x) colors.push_back(ColorToRGB(bmp.Canvas()->Pixel(x, y)));
    return colors;
  }
  std::vector<COLORREF> PaintedGlyph() {
    // The rectangle is in the box's own coordinates, as are the grabbed pixels, so no offset is
    // needed.
    const TRect g = Box->GetGlyphRect();
    const TGuiDriver::TPixels p = TGuiDriver::GrabPixels(Box);
    std::vector<COLORREF> colors;
    for (Integer y = g.Top; y < g.Bottom; ++y)
      for (Integer x = g.Left; x < g.Right; ++x) colors.push_back(p.At(x, y));
    return colors;
  }
  TForm* Form = nullptr;
  TxqCheckBox* Box = nullptr;
  TxqCheckBox* Other = nullptr;
  std::unique_ptr<TMemDataSet> Data;
  TDataSource* Source = nullptr;
};

// ==== field mapping ====

TEST_F(CheckBoxTest, FieldValuesMapToStatesThroughTheValueLists) {
  Box->SetValueChecked("Yes;Y;1");
  Box->SetValueUnchecked("No");
  Box->NullAndBlankState = cbGrayed;
  Bind("S");
  // Indexed from 0 while records count from 1: expected[4] belongs to record 5, "maybe". That
  // unmatched text and the null of record 6 both take NullAndBlankState.
  const TCheckBoxState expected[] = {cbChecked, cbChecked, cbChecked, cbUnchecked, cbGrayed, cbGrayed};
  for (Integer row = 0; row < 6; ++row) {
    SCOPED_TRACE(row);
    Data->SetRecNo(row + 1);
    EXPECT_EQ(Box->State(), expected[row]);
  }
  // A Boolean field ignores the lists.
  Box->SetDataField("B");
  Data->SetRecNo(1);
  EXPECT_EQ(Box->State(), cbChecked);
  Data->SetRecNo(2);
  EXPECT_EQ(Box->State(), cbUnchecked);
  Data->SetRecNo(3);
  EXPECT_EQ(Box->State(), cbGrayed);
}

TEST_F(CheckBoxTest, StatesAreWrittenAsTheFirstListEntryOrNull) {
  Box->SetValueChecked("Yes;Y;1");
  Box->SetValueUnchecked("No;N");
  // Each case uses its own pair of field and record, because the posted values stay in the data
  // set for the cases after it. The grayed cases start from unchecked, the one state that toggles
  // to grayed.
  struct {
    const char* Field;
    Integer Row;
    bool AllowGrayed;
    TCheckBoxState After;
    const char* Written;  // nullptr: null
  } const cases[] = {
      {"S", 4, false, cbChecked, "Yes"},  // No -> checked
      {"S", 1, false, cbUnchecked, "No"},
      {"S", 5, true, cbGrayed, nullptr},  // an unmatched text shows unchecked; grayed clears
      {"B", 2, false, cbChecked, "True"},
      {"B", 1, false, cbUnchecked, "False"},
      {"B", 3, true, cbGrayed, nullptr},
  };
  Form->Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + std::to_string(c.Row));
    Bind(c.Field);
    Data->SetRecNo(c.Row);
    Box->AllowGrayed = c.AllowGrayed;
    Box->Toggle();
    EXPECT_EQ(Box->State(), c.After);
    EXPECT_TRUE(Box->Modified());
    // Posting completes the edit that the toggle began, so the field can be read and the next case
    // can move to another record.
    Data->Post();
    EXPECT_EQ(Data->FieldByName(c.Field)->IsNull(), c.Written == nullptr);
    if (c.Written) {
      EXPECT_EQ(Data->FieldByName(c.Field)->AsString(), c.Written);
    }
  }
}

// ==== toggling ====

TEST_F(CheckBoxTest, ToggleCycle) {
  // With grayed allowed the cycle runs unchecked, grayed, checked, unchecked. Without it the box
  // alternates between two states, and a box already grayed by code goes to checked.
  struct {
    bool AllowGrayed;
    TCheckBoxState From, To;
  } const cases[] = {
      {false, cbUnchecked, cbChecked}, {false, cbChecked, cbUnchecked}, {false, cbGrayed, cbChecked},
      {true, cbUnchecked, cbGrayed},   {true, cbChecked, cbUnchecked},  {true, cbGrayed, cbChecked},
  };
  for (const auto& c : cases) {
    Box->AllowGrayed = c.AllowGrayed;
    // Forcing the start state makes each case independent of where the previous one ended.
    Box->SetState(c.From);
    Box->Toggle();
    EXPECT_EQ(Box->State(), c.To) << c.AllowGrayed << c.From;
  }
  // Unbound and read-only: no change.
  Box->SetReadOnly(true);
  Box->SetState(cbUnchecked);
  // AllowGrayed is still true from the last case, so a toggle let through here would show grayed.
  Box->Toggle();
  EXPECT_EQ(Box->State(), cbUnchecked);
}

TEST_F(CheckBoxTest, BrowsingSourceWithoutAutoEditRefusesTheToggle) {
  // With AutoEdit off, the data set stays in browse state and the toggle cannot start an edit.
  // Record 1 holds true, so the box must stay checked.
  Source->AutoEdit = false;
  Bind("B");
  Data->SetRecNo(1);
  Box->Toggle();
  EXPECT_EQ(Box->State(), cbChecked);
  EXPECT_FALSE(Box->Modified());
}

TEST_F(CheckBoxTest, DynamicCaptionFollowsTheState) {
  Form->Show();
  Box->SetDynamicCaption(true);
  Box->SetChecked(true);
  EXPECT_EQ(Box->Caption(), "True");
  Box->SetChecked(false);
  EXPECT_EQ(Box->Caption(), "False");
  Box->SetState(cbGrayed);
  EXPECT_EQ(Box->Caption(), "");
  // Set while the box is grayed, the new text appears once the state becomes checked.
  Box->SetDisplayValueChecked("On");
  Box->SetChecked(true);
  EXPECT_EQ(Box->Caption(), "On");
}

TEST_F(CheckBoxTest, ClicksAndSpace) {
  Form->Show();
  // Outside a grid a click anywhere toggles; inside one only on the glyph.
  TGuiDriver::Click(Box, 100, 10);
  EXPECT_TRUE(Box->Checked());
  PutInGrid();
  Form->Show();
  TGuiDriver::Click(Box, 100, 10);
  EXPECT_TRUE(Box->Checked());
  // Read after the move into the grid, since the grid shifts the glyph by one pixel.
  const TRect g = Box->GetGlyphRect();
  TGuiDriver::Click(Box, g.Left + 2, g.Top + 2);
  EXPECT_FALSE(Box->Checked());
  // Space toggles when released.
  Box->SetFocus();
  TGuiDriver::KeyDown(VK_SPACE);
  EXPECT_FALSE(Box->Checked());
  TGuiDriver::KeyUp(VK_SPACE);
  EXPECT_TRUE(Box->Checked());
}

TEST_F(CheckBoxTest, FailingRecordUpdateOnExitKeepsTheFocus) {
  Bind("S");
  Data->SetRecNo(4);
  Form->Show();
  Box->SetFocus();
  Box->Toggle();
  // Installed after the toggle, so the exception comes from writing the pending value when the
  // focus leaves, and the box must then keep the focus.
  Data->FieldByName("S")->OnValidate = [](TField*) { throw Exception("refused"); };
  EXPECT_THROW(Other->SetFocus(), Exception);
  EXPECT_TRUE(Box->Focused());
  // Removed so that the pending value meets no raising handler during teardown.
  Data->FieldByName("S")->OnValidate = nullptr;
}

// ==== painting ====

TEST_F(CheckBoxTest, GlyphGeometry) {
  // Glyph left: one pixel in; glyph right: against the right edge; a grid adds one.
  EXPECT_EQ(Box->GetGlyphRect(), (TRect{1, 4, 14, 17}));
  Box->Alignment = taLeftJustify;
  // The right edge stays two pixels inside the box: 120 - 2 = 118, and 118 - 13 = 105.
  EXPECT_EQ(Box->GetGlyphRect(), (TRect{105, 4, 118, 17}));
  Box->Alignment = taRightJustify;
  Box->Indents()->SetButtonX(4);
  Box->Indents()->SetButtonY(-1);
  // The indents are added to the default place: 1 + 4 = 5 across and 4 - 1 = 3 down.
  EXPECT_EQ(Box->GetGlyphRect(), (TRect{5, 3, 18, 16}));
  Box->Indents()->SetButtonX(0);
  Box->Indents()->SetButtonY(0);
  PutInGrid();
  EXPECT_EQ(Box->GetGlyphRect(), (TRect{2, 4, 15, 17}));
}

TEST_F(CheckBoxTest, GlyphPixelsForEachState) {
  Form->Show();
  struct {
    const char* Name;
    TCheckBoxState State;
    bool Enabled;
    Integer Flags;
  } const cases[] = {
      {"unchecked", cbUnchecked, true, DFCS_BUTTON3STATE},
      {"checked", cbChecked, true, DFCS_BUTTONCHECK | DFCS_CHECKED},
      {"grayed", cbGrayed, true, DFCS_BUTTON3STATE | DFCS_CHECKED},
      {"disabled", cbChecked, false, DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_INACTIVE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Box->AllowGrayed = true;
    Box->SetState(c.State);
    Box->SetEnabled(c.Enabled);
    EXPECT_EQ(PaintedGlyph(), ReferenceGlyph(c.Flags));
  }
  // Pushed while Space is held on the focused box.
  Box->SetEnabled(true);
  // The loop ends with the box checked and disabled. A disabled control cannot take the focus, so
  // it is enabled and reset before Space is pressed.
  Box->SetState(cbUnchecked);
  Box->SetFocus();
  TGuiDriver::KeyDown(VK_SPACE);
  EXPECT_EQ(PaintedGlyph(), ReferenceGlyph(DFCS_BUTTON3STATE | DFCS_PUSHED));
  TGuiDriver::KeyUp(VK_SPACE);
}

TEST_F(CheckBoxTest, TwoImagesLeaveTheGrayedStateWithoutAGlyph) {
  TImageList images(nullptr);
  images.SetWidth(13);
  images.SetHeight(13);
  TBitmap bmp;
  bmp.SetSize(26, 13);
  bmp.Canvas()->Brush()->SetColor(clRed);
  bmp.Canvas()->FillRect(TRect{0, 0, 26, 13});
  images.Add(&bmp, nullptr);
  // The 26-pixel strip is cut into images 13 wide, giving two. The rest of the test depends on
  // there being no third image for grayed.
  ASSERT_EQ(images.Count(), 2);
  Box->SetImages(&images);
  Box->AllowGrayed = true;
  Form->Show();
  Box->SetState(cbChecked);
  EXPECT_EQ(PaintedGlyph(), std::vector<COLORREF>(169, ColorToRGB(clRed)));
  Box->SetState(cbGrayed);
  EXPECT_EQ(PaintedGlyph(), std::vector<COLORREF>(169, ColorToRGB(clBtnFace)));
  // The image list is local and dies before the form does, so the box must let go of it here.
  Box->SetImages(nullptr);
}

// Text is drawn smoothed: its ink is told by the dominant channel.
bool IsBluish(COLORREF C) { return ((C >> 16) & 0xFF) > 128 && (C & 0xFF) < 100 && ((C >> 8) & 0xFF) < 100; }
// A COLORREF keeps red in its low byte and blue in its third. 0x0000FF passes, while grey or a
// pale smoothed edge such as 0xC0C0FF fails on the other channels.
bool IsReddish(COLORREF C) { return (C & 0xFF) > 128 && ((C >> 16) & 0xFF) < 100 && ((C >> 8) & 0xFF) < 100; }

TEST_F(CheckBoxTest, CaptionAndFocusRectangle) {
  Form->Show();
  Other->SetFocus();
  Box->Font()->SetColor(clBlue);
  const TGuiDriver::TPixels p = TGuiDriver::GrabPixels(Box);
  // The caption starts after the glyph (glyph right + 4) and is drawn in the font colour.
  Integer firstBlue = -1;
  // Scans columns from the left and stops at the first with blue in it. With no blue at all,
  // firstBlue stays -1 and the lower bound below fails.
  for (Integer x = 0; x < 120 && firstBlue < 0; ++x)
    for (Integer y = 0; y < 20; ++y)
      if (IsBluish(p.At(x, y))) {
        firstBlue = x;
        break;
      }
  EXPECT_GE(firstBlue, 18);
  EXPECT_LE(firstBlue, 20);
  // Focused: a dotted rectangle around the caption, starting 2 left of the text; none on the glyph.
  Box->SetFocus();
  const TGuiDriver::TPixels f = TGuiDriver::GrabPixels(Box);
  Integer changed = 0, glyphChanged = 0;
  for (Integer y = 0; y < 20; ++y) {
    // Column 16 is the rectangle's left edge, 18 - 2, and column 5 lies inside the glyph. The line
    // is dotted, so only some rows need to differ.
    if (f.At(16, y) != p.At(16, y)) ++changed;
    if (f.At(5, y) != p.At(5, y)) ++glyphChanged;
  }
  EXPECT_GT(changed, 0);
  EXPECT_EQ(glyphChanged, 0);
}

TEST_F(CheckBoxTest, TransparentFrameShowsTheParentsColour) {
  Form->SetColor(clYellow);
  Box->SetColor(clAqua);
  Box->Frame()->SetEnabled(true);
  Box->Frame()->SetTransparent(true);
  Box->SetBounds(10, 10, 120, 20);
  Form->Show();
  Other->SetFocus();
  EXPECT_EQ(TGuiDriver::PixelAt(Form, 10 + 110, 10 + 3), ColorToRGB(clYellow));
  Box->Frame()->SetTransparent(false);
  Form->Repaint();
  EXPECT_EQ(TGuiDriver::PixelAt(Form, 10 + 110, 10 + 3), ColorToRGB(clAqua));
}

// A copy of the box for each row shows that row's state, in the context's text colour, and no
// focus rectangle.
TEST_F(CheckBoxTest, CopyPaintingShowsEachRowsState) {
  Box->SetValueChecked("Yes;Y;1");
  Box->SetDynamicCaption(true);
  Bind("S");
  PutInGrid();
  Form->Show();
  Box->SetFocus();
  const TRect g = Box->GetGlyphRect();
  // Four buffered records make indexes 0 to 3 valid for SetActiveRecord.
  Box->DataLink()->SetBufferCount(4);
  TBitmap bmp;
  bmp.SetSize(120, 60);
  HDC dc = bmp.Canvas()->Handle();
  SetTextColor(dc, 0x0000FF);
  // While this flag is set, the box paints the link's active record instead of its live state.
  Box->ControlState.Include(csPaintCopy);
  for (Integer row = 0; row < 3; ++row) {
    // The third copy skips "1" and paints index 3, "No", so that both states appear.
    Box->DataLink()->SetActiveRecord(row == 2 ? 3 : row);
    Box->PaintTo(dc, 0, row * 20);
  }
  Box->ControlState.Exclude(csPaintCopy);
  Box->DataLink()->SetActiveRecord(0);
  const std::vector<COLORREF> checked = ReferenceGlyph(DFCS_BUTTONCHECK | DFCS_CHECKED);
  const std::vector<COLORREF> unchecked = ReferenceGlyph(DFCS_BUTTON3STATE);
  for (Integer row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    std::vector<COLORREF> glyph;
    Integer red = 0;
    for (Integer y = g.Top; y < g.Bottom; ++y)
      for (Integer x = g.Left; x < g.Right; ++x) glyph.push_back(ColorToRGB(bmp.Canvas()->Pixel(x, row * 20 + y)));
    for (Integer y = 0; y < 20; ++y)
      for (Integer x = g.Right; x < 120; ++x)
        if (IsReddish(ColorToRGB(bmp.Canvas()->Pixel(x, row * 20 + y)))) ++red;
    EXPECT_EQ(glyph, row == 2 ? unchecked : checked);
    EXPECT_GT(red, 0);  // the display value in the context's colour
  }
}

}  // namespace
