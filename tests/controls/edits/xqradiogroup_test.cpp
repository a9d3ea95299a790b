// The radio button and the radio group: the layout of the item buttons, stored values and display
// texts, the field mapping, leaving with a failing record update, keys that leave a group in a
// grid, glyphs, captions and the group frame as painted, and copies of data rows.
#include <QGuiApplication>
#include <memory>
#include <string>
#include <vector>

#include "controls/grid/Xqdbgrid.h"
#include "controls/edits/xqclearbuttongroup.h"
#include "controls/common/xqframe.h"
#include "controls/edits/xqradiogroup.h"
#include "framework/db/Fields.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/ImgList.h"
#include "framework/gui/TextMetrics.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/Filer.h"
#include "framework/rtl/Lists.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

// The published data grid, logging its key-downs.
class TLoggingDBGrid : public TxqDBGrid {
  FW_CLASS(TLoggingDBGrid, TxqDBGrid)
 public:
  explicit TLoggingDBGrid(TComponent* AOwner) : TxqDBGrid(AOwner) {}
  std::vector<Word> Keys;

 protected:
  // Logged before the base class runs, since Key is passed by reference and may be changed there.
  void KeyDown(Word& Key, TShiftState Shift) override {
    Keys.push_back(Key);
    TxqDBGrid::KeyDown(Key, Shift);
  }
};

// A group and a lone radio button share one form, and four data rows stand ready but unbound.
// Tests that need the field call Bind; the others work on the group as a plain control.
class RadioTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Fixed text sizes make the pixel positions in the tests independent of the installed fonts.
    // They are set before the controls exist, so that no layout is made with other sizes.
    SetTextMetrics(&Metrics);
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 500, 400);
    Group = new TxqRadioGroup(Form);
    Group->SetParent(Form);
    Group->SetBounds(10, 10, 200, 100);
    Other = new TxqRadioButton(Form);
    Other->SetParent(Form);
    Other->SetBounds(10, 300, 100, 20);
    Other->SetTabStop(true);
    Data = std::make_unique<TMemDataSet>();
    Data->FieldDefs()->Add("Color", ftString, 10);
    // "R" and "G" match stored values in Bind, "Blue" matches an item text and "x" matches
    // nothing.
    for (const char* v : {"R", "G", "Blue", "x"}) Data->AddRow({Variant(v)});
    Source = new TDataSource(nullptr);
    Source->SetDataSet(Data.get());
    Data->Open();
  }
  void TearDown() override {
    // The controls go before the data source they refer to, and the source before its data set.
    delete Form;
    delete Source;
    Data.reset();
    // Metrics is a member of the fixture, so the global pointer to it must be taken back before
    // the fixture is gone.
    SetTextMetrics(nullptr);
    GuiTest::TearDown();
  }
  void SetItems(std::initializer_list<const char*> Items) {
    TStringList list;
    for (const char* s : Items) list.Add(s);
    Group->SetItems(&list);
  }
  void SetValues(std::initializer_list<const char*> Values) {
    TStringList list;
    for (const char* s : Values) list.Add(s);
    Group->SetValues(&list);
  }
  // The third item has no value of its own and so stands for its text, "Blue". Items and values
  // come before the field, so the first row's "R" finds item 0 at once.
  void Bind() {
    SetItems({"Red", "Green", "Blue"});
    SetValues({"R", "G"});
    Group->SetDataSource(Source);
    Group->SetDataField("Color");
  }
  TFixedTextMetrics Metrics{7, 12, 3};  // text 15 pixels high
  TForm* Form = nullptr;
  TxqRadioGroup* Group = nullptr;
  TxqRadioButton* Other = nullptr;
  std::unique_ptr<TMemDataSet> Data;
  TDataSource* Source = nullptr;
};

// ==== layout ====

TEST_F(RadioTest, ColumnsAreClampedAndFilledTopDown) {
  SetItems({"1", "2", "3", "4", "5", "6", "7"});
  // The range is 1 to 16. The last pair also leaves the group at three columns for the layout
  // checks that follow.
  for (auto [set, got] : {std::pair{0, 1}, {-3, 1}, {17, 16}, {16, 16}, {3, 3}}) {
    Group->SetColumns(set);
    EXPECT_EQ(Group->Columns(), got) << set;
  }
  // Seven items in three columns: 3, 3, 1.
  std::vector<Integer> lefts;
  // Items 0 to 2, 3 to 5 and 6 share a column each, so equal left edges mark a column and a larger
  // one marks the next.
  for (Integer i = 0; i < Group->ButtonCount(); ++i) lefts.push_back(Group->Buttons(i)->Left());
  EXPECT_EQ(lefts[0], lefts[2]);
  EXPECT_LT(lefts[2], lefts[3]);
  EXPECT_EQ(lefts[3], lefts[5]);
  EXPECT_LT(lefts[5], lefts[6]);
  EXPECT_EQ(Group->Buttons(6)->Top(), Group->Buttons(0)->Top());
}

// A 200 x 100 group of four items in two columns, text 15 pixels high.
TEST_F(RadioTest, ButtonGeometry) {
  // Two columns of two rows. In the first case the columns are 93 wide and touch: 9 + 93 = 102 and
  // 102 + 93 = 195. Its rows are 40 high from 16, which ends the second one at 96. Without spacing
  // the columns are 98 wide, and the second ends at 201, one pixel beyond the group's 200.
  SetItems({"a", "b", "c", "d"});
  struct {
    const char* Name;
    bool Border, FrameOn, ButtonFrameOn, NoSpacing;
    TRect First, Third;  // buttons 0 (column 0) and 2 (column 1)
  } const cases[] = {
      {"border and caption", true, false, false, false, {9, 16, 102, 56}, {102, 16, 195, 56}},
      {"no border", false, false, false, false, {5, 2, 101, 50}, {101, 2, 197, 50}},
      {"no border, frame", false, true, false, false, {5, 2, 99, 49}, {99, 2, 193, 49}},
      {"border, button frame", true, false, true, false, {5, 16, 100, 56}, {100, 16, 195, 56}},
      {"no border, no spacing", false, false, false, true, {5, 2, 103, 52}, {103, 2, 201, 52}},
  };
  Group->SetColumns(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Group->Frame()->SetEnabled(c.FrameOn);
    Group->ButtonFrame()->SetEnabled(c.ButtonFrameOn);
    Group->SetNoSpacing(c.NoSpacing);
    Group->SetShowBorder(c.Border);
    // Called explicitly, so the rectangles reflect all four settings together, whichever setter
    // was the last to arrange.
    Group->ArrangeButtons();
    EXPECT_EQ(Group->Buttons(0)->BoundsRect(), c.First);
    EXPECT_EQ(Group->Buttons(2)->BoundsRect(), c.Third);
  }
}

// ==== values and display texts ====

TEST_F(RadioTest, StoredValuesFallBackToTheItemText) {
  SetItems({"Red", "Green", "Blue", "Cyan"});
  SetValues({"R", "", "B"});
  // Item 1 has an empty value and item 3 has none, so both give their text. Index 4 is past the
  // items and gives an empty string instead of an error.
  const char* expected[] = {"R", "Green", "B", "Cyan", ""};
  for (Integer i = 0; i < 5; ++i) EXPECT_EQ(GetRadioItemValue(Group, i), expected[i]) << i;
  EXPECT_EQ(GetRadioDisplayText(Group, "B"), "Blue");
  EXPECT_EQ(GetRadioDisplayText(Group, "Green"), "Green");
  EXPECT_EQ(GetRadioDisplayText(Group, "r"), "");  // case-sensitive
  EXPECT_EQ(GetRadioDisplayText(Group, "Purple"), "");
  // An index past the end is brought down to the last item, so 10 becomes 3.
  Group->SetItemIndex(10);
  EXPECT_EQ(Group->ItemIndex(), 3);
  EXPECT_TRUE(Group->Buttons(3)->Checked());
}

TEST_F(RadioTest, FieldTextSelectsTheItem) {
  std::vector<std::string> changes;
  // Assigned before Bind, so the change caused by binding is recorded as well.
  Group->OnChange = [&](TObject*) { changes.push_back(Group->Value()); };
  Bind();
  EXPECT_EQ(Group->ItemIndex(), 0);
  Data->SetRecNo(3);  // "Blue": the item text of an item without a value
  EXPECT_EQ(Group->ItemIndex(), 2);
  Data->SetRecNo(4);  // "x" matches nothing
  EXPECT_EQ(Group->ItemIndex(), -1);
  // Value keeps the field's text even where no item matches, so the last change reports "x" while
  // the index is -1.
  EXPECT_EQ(changes, (std::vector<std::string>{"R", "Blue", "x"}));
  EXPECT_FALSE(Group->Buttons(0)->Checked());
}

TEST_F(RadioTest, ClickWritesTheValueAndAFailingPostKeepsTheFocus) {
  Bind();
  Form->Show();
  Group->Buttons(0)->SetFocus();
  TGuiDriver::Click(Group->Buttons(1), 5, Group->Buttons(1)->Height() / 2);
  EXPECT_EQ(Group->ItemIndex(), 1);
  EXPECT_EQ(Data->State(), dsEdit);
  // Installed after the click and still reached, which shows that the field is written as the
  // focus leaves. The exception comes out of SetFocus and the focus stays on the clicked button.
  Data->FieldByName("Color")->OnValidate = [](TField*) { throw Exception("refused"); };
  EXPECT_THROW(Other->SetFocus(), Exception);
  EXPECT_TRUE(Group->Buttons(1)->Focused());
  Data->FieldByName("Color")->OnValidate = nullptr;
  Other->SetFocus();
  // The field receives the stored value "G", not the item text "Green".
  EXPECT_EQ(Data->FieldByName("Color")->AsString(), "G");
}

TEST_F(RadioTest, ReadOnlyGroupRefusesClicks) {
  Bind();
  Group->SetReadOnly(true);
  Form->Show();
  TGuiDriver::Click(Group->Buttons(1), 5, Group->Buttons(1)->Height() / 2);
  EXPECT_EQ(Group->ItemIndex(), 0);
}

// ==== keys in a grid ====

TEST_F(RadioTest, KeysLeaveTheGroupForTheGrid) {
  auto* grid = new TLoggingDBGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 120, 400, 170);
  Group->SetParent(grid);
  Group->SetBounds(0, 20, 200, 60);
  SetItems({"a", "b", "c"});
  Form->Show();
  // Arrows leave only at the ends: up and left from the first button, down and right from the
  // last. Return and F2 leave from the middle too. Down on the first button has a next button to
  // go to and stays in the group.
  struct {
    Integer Button;
    Word Key;
    bool Leaves;
  } const cases[] = {
      {0, VK_UP, true}, {0, VK_LEFT, true}, {2, VK_DOWN, true}, {2, VK_RIGHT, true},
      {1, VK_RETURN, true}, {1, VK_F2, true}, {0, VK_DOWN, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Button) + " " + std::to_string(c.Key));
    Group->Buttons(c.Button)->SetFocus();
    ASSERT_TRUE(Group->Buttons(c.Button)->Focused());
    // Cleared once the button has the focus, so the log holds only what the key press below
    // causes.
    grid->Keys.clear();
    TGuiDriver::PressKey(c.Key);
    // The arrow arrives as a posted message, so the queue has to run empty before the log is read.
    TGuiDriver::WaitIdle();
    EXPECT_EQ(grid->Focused(), c.Leaves);
    // Arrows reach the grid as a posted key-down.
    if (c.Leaves && c.Key != VK_RETURN && c.Key != VK_F2) {
      EXPECT_EQ(grid->Keys, std::vector<Word>{c.Key});
    }
  }
}

TEST_F(RadioTest, PressOnTheCaptionInAGridOnlyTakesTheFocus) {
  auto* grid = new TLoggingDBGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 120, 400, 170);
  Group->SetParent(grid);
  Group->SetBounds(0, 20, 200, 60);
  SetItems({"a", "b"});
  Form->Show();
  TGroupButton* b = Group->Buttons(1);
  // This click lands 5 pixels from the right edge, away from the glyph, and leaves the button
  // unchecked. The second one lands 3 pixels inside the glyph rectangle and checks it.
  TGuiDriver::Click(b, b->Width() - 5, b->Height() / 2);
  EXPECT_TRUE(b->Focused());
  EXPECT_FALSE(b->Checked());
  const TRect g = b->GetGlyphRect();
  TGuiDriver::Click(b, g.Left + 3, g.Top + 3);
  EXPECT_TRUE(b->Checked());
}

// ==== painting ====

std::vector<COLORREF> ReferenceRadio(Integer Flags, TColor Background) {
  // Draws the system's radio glyph over the given background and returns its 169 pixels row by
  // row. The background is filled first because it shows wherever the glyph does not cover the
  // square.
  TBitmap bmp;
  bmp.SetSize(13, 13);
  bmp.Canvas()->Brush()->SetColor(Background);
  bmp.Canvas()->FillRect(TRect{0, 0, 13, 13});
  TRect r{0, 0, 13, 13};
  DrawFrameControl(bmp.Canvas()->Handle(), &r, DFC_BUTTON, Flags);
  std::vector<COLORREF> colors;
  for (Integer y = 0; y < 13; ++y)
    for (Integer x = 0; x < 13; ++x) colors.push_back(ColorToRGB(bmp.Canvas()->Pixel(x, y)));
  return colors;
}

// Returns the glyph area as the button shows it, row by row like ReferenceRadio, so that the two
// vectors can be compared directly. The form must be showing, since the pixels are grabbed from
// the control.
std::vector<COLORREF> Painted(TxqCustomRadioButton* Button) {
  const TRect g = Button->GetGlyphRect();
  const TGuiDriver::TPixels p = TGuiDriver::GrabPixels(Button);
  std::vector<COLORREF> colors;
  for (Integer y = g.Top; y < g.Bottom; ++y)
    for (Integer x = g.Left; x < g.Right; ++x) colors.push_back(p.At(x, y));
  return colors;
}

TEST_F(RadioTest, GlyphFromTheFrameControlOrTheOneImage) {
  auto* button = new TxqRadioButton(Form);
  button->SetParent(Form);
  button->SetBounds(250, 10, 120, 20);
  button->SetCaption("Radio");
  Form->Show();
  // The 13-pixel glyph is centred in a height of 20, with the odd pixel above: 4 above and 3
  // below.
  EXPECT_EQ(button->GetGlyphRect(), (TRect{0, 4, 13, 17}));
  EXPECT_EQ(Painted(button), ReferenceRadio(DFCS_BUTTONRADIO, button->Color()));
  button->SetChecked(true);
  EXPECT_EQ(Painted(button), ReferenceRadio(DFCS_BUTTONRADIO | DFCS_CHECKED, button->Color()));
  // One image: shown unchecked; checked draws the radio glyph.
  TImageList images(nullptr);
  images.SetWidth(13);
  images.SetHeight(13);
  TBitmap bmp;
  bmp.SetSize(13, 13);
  bmp.Canvas()->Brush()->SetColor(clRed);
  bmp.Canvas()->FillRect(TRect{0, 0, 13, 13});
  images.Add(&bmp, nullptr);
  button->SetImages(&images);
  EXPECT_EQ(Painted(button), ReferenceRadio(DFCS_BUTTONRADIO | DFCS_CHECKED, button->Color()));
  button->SetChecked(false);
  // 169 is 13 x 13: the image fills the glyph rectangle completely.
  EXPECT_EQ(Painted(button), std::vector<COLORREF>(169, ColorToRGB(clRed)));
  // The image list is a local that ends with this test, while the button lives until the form is
  // deleted in TearDown.
  button->SetImages(nullptr);
}

TEST_F(RadioTest, WordWrapBreaksALongCaption) {
  auto* button = new TxqRadioButton(Form);
  button->SetParent(Form);
  button->SetBounds(250, 10, 80, 40);
  // 18 characters of 7 pixels need 126, well over the button's width of 80, so one line cannot
  // hold them.
  button->SetCaption("one two three four");
  Form->Show();
  const TRect single = button->GetCaptionRect();
  button->SetWordWrap(true);
  const TRect wrapped = button->GetCaptionRect();
  EXPECT_EQ(single.Bottom - single.Top, 15);
  EXPECT_GT(wrapped.Bottom - wrapped.Top, 15);
  EXPECT_LE(wrapped.Right, 80);
}

TEST_F(RadioTest, GroupFrameHighlightOverShadowWithTheCaptionGap) {
  Group->SetCaption("Colours");
  Group->Ctl3D = true;
  SetItems({"a"});
  Form->Show();
  const TGuiDriver::TPixels p = TGuiDriver::GrabPixels(Group);
  // The frame's upper line runs near the middle of the 15-pixel caption: 15 / 2 - 1 = 6 in whole
  // numbers. Row 6 is the shadow and row 7 the highlight.
  const Integer top = 15 / 2 - 1;
  EXPECT_EQ(p.At(3, top), ColorToRGB(clBtnShadow));
  EXPECT_EQ(p.At(3, top + 1), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(p.At(0, 50), ColorToRGB(clBtnShadow));
  EXPECT_EQ(p.At(1, 50), ColorToRGB(clBtnHighlight));
  // The gap for the caption starts at x = 8 and is as wide as the caption.
  EXPECT_EQ(p.At(7, top), ColorToRGB(clBtnShadow));
  // "Colours" is 7 characters of 7 pixels, so the gap runs 49 pixels from x = 8. Here x = 29 lies
  // inside it, and x = 58 below is on the line again.
  EXPECT_NE(p.At(8 + 7 * 3, top), ColorToRGB(clBtnShadow));
  EXPECT_EQ(p.At(8 + 7 * 7 + 1, top), ColorToRGB(clBtnShadow));
}

// The direction changes while the group shows: right to left the columns run from the right edge
// and the caption's gap sits 8 pixels from the right; back left to right they return.
TEST_F(RadioTest, ADirectionChangeMovesTheButtonsAndTheCaption) {
  // The direction belongs to the whole application. The destructor puts it back even when an
  // ASSERT ends the test early, so later tests are not mirrored.
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  Group->SetCaption("Colours");
  Group->Ctl3D = true;
  SetItems({"a", "b", "c", "d"});
  Group->SetColumns(2);
  Form->Show();
  TGuiDriver::WaitIdle();
  const TRect first = Group->Buttons(0)->BoundsRect(), third = Group->Buttons(2)->BoundsRect();
  ASSERT_EQ(first, Rect(9, 16, 102, 56));
  const Integer top = 15 / 2 - 1, w = Group->Width(), cw = Group->ClientWidth();
  // True only if the line is drawn where the left-hand gap would be and broken where the
  // right-hand one should be. For a width of 200 the probes are at x = 29 and at 200 - 8 - 28 =
  // 164.
  auto gapAtRight = [&] {
    const TGuiDriver::TPixels p = TGuiDriver::GrabPixels(Group);
    return p.At(8 + 7 * 3, top) == ColorToRGB(clBtnShadow) && p.At(w - 8 - 7 * 4, top) != ColorToRGB(clBtnShadow);
  };
  EXPECT_FALSE(gapAtRight());
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  TGuiDriver::WaitIdle();
  // Each edge x is mirrored to cw - x, so 9 to 102 becomes cw - 102 to cw - 9. The vertical
  // positions stay.
  EXPECT_EQ(Group->Buttons(0)->BoundsRect(), Rect(cw - 102, 16, cw - 9, 56));
  EXPECT_EQ(Group->Buttons(2)->BoundsRect(), Rect(cw - 195, 16, cw - 102, 56));
  EXPECT_TRUE(gapAtRight());
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Group->Buttons(0)->BoundsRect(), first);
  EXPECT_EQ(Group->Buttons(2)->BoundsRect(), third);
  EXPECT_FALSE(gapAtRight());
}

// A copy of the group for each row shows that row's item checked.
TEST_F(RadioTest, CopyPaintingChecksEachRowsItem) {
  Bind();
  Group->SetShowBorder(false);
  auto* grid = new TLoggingDBGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 120, 400, 170);
  Group->SetParent(grid);
  Group->SetBounds(0, 20, 300, 20);
  Group->SetColumns(3);
  Form->Show();
  // Three buffered records let the active record be moved over rows 0 to 2 without scrolling the
  // data set.
  Group->DataLink()->SetBufferCount(3);
  TBitmap bmp;
  bmp.SetSize(300, 60);
  bmp.Canvas()->Brush()->SetColor(clWhite);
  bmp.Canvas()->FillRect(TRect{0, 0, 300, 60});
  // Marks the painting as a cell copy, so the group draws the active record's item. It is taken
  // out again after the loop, and the active record goes back to 0.
  Group->ControlState.Include(csPaintCopy);
  for (Integer row = 0; row < 3; ++row) {
    Group->DataLink()->SetActiveRecord(row);
    Group->PaintTo(bmp.Canvas()->Handle(), 0, row * 20);
  }
  Group->ControlState.Exclude(csPaintCopy);
  Group->DataLink()->SetActiveRecord(0);
  for (Integer row = 0; row < 3; ++row) {
    for (Integer item = 0; item < 3; ++item) {
      TGroupButton* b = Group->Buttons(item);
      const TRect g = b->GetGlyphRect();
      std::vector<COLORREF> glyph;
      for (Integer y = g.Top; y < g.Bottom; ++y)
        for (Integer x = g.Left; x < g.Right; ++x)
          glyph.push_back(ColorToRGB(bmp.Canvas()->Pixel(b->Left() + x, row * 20 + b->Top() + y)));
      const std::vector<COLORREF> checked = ReferenceRadio(DFCS_BUTTONRADIO | DFCS_CHECKED, clWhite);
      // The glyph's own pixels (the background under it may differ) decide: the dot is drawn.
      Integer differences = 0;
      // White pixels of the reference are skipped, as they may be mere background. An unchecked
      // glyph still differs, because the dot is missing.
      for (size_t i = 0; i < glyph.size(); ++i)
        if (glyph[i] != checked[i] && checked[i] != 0xFFFFFFu) ++differences;
      // The rows hold "R", "G" and "Blue", which are items 0, 1 and 2, so the checked glyph is
      // expected exactly where item and row agree.
      EXPECT_EQ(differences == 0, item == row) << "row " << row << " item " << item;
    }
  }
}

// ==== repainting what shows through ====

// A transparent button on a transparent group box: a change repaints in the form under the box
// only what changed (the glyph drawn from images, the caption with its focus rectangle, the frame
// ring), not the whole button; on an opaque parent the button's bounds repaint there.
TEST_F(RadioTest, ChangesRepaintThroughATransparentParentOnlyWhatChanged) {
  auto* box = new TxqCustomTransparentGroupBox(Form);
  box->SetTransparent(true);
  box->SetParent(Form);
  box->SetBounds(220, 30, 200, 100);
  auto* button = new TxqRadioButton(box);
  button->SetParent(box);
  button->SetBounds(10, 20, 150, 30);
  button->SetCaption("Radio");
  button->Frame()->SetEnabled(true);
  button->Frame()->SetTransparent(true);
  TImageList images(nullptr);
  images.SetWidth(13);
  images.SetHeight(13);
  TBitmap bmp;
  bmp.SetSize(13, 13);
  // Two images are needed: with only one, the checked state would be drawn as the radio glyph and
  // not from the list.
  images.Add(&bmp, nullptr);
  images.Add(&bmp, nullptr);
  button->SetImages(&images);
  Form->Show();
  TGuiDriver::WaitIdle();
  ASSERT_TRUE(IsParentTransparent(button));
  // The button's offset inside the form. It turns rectangles of the button into the form's
  // coordinates, in which the update area is reported.
  const TPoint at{button->ClientOrigin().X - Form->ClientOrigin().X, button->ClientOrigin().Y - Form->ClientOrigin().Y};
  auto inForm = [&](TRect r) {
    OffsetRect(r, at.X, at.Y);
    return r;
  };
  // Reads the form's pending update area and then validates it, so each call reports only what
  // came up since the one before. Calls that ignore the result just clear the area ahead of the
  // next step.
  auto pendingInForm = [&] {
    TRect r{0, 0, 0, 0};
    GetUpdateRect(Form->Handle(), &r, false);
    ValidateRect(Form->Handle(), nullptr);
    return r;
  };
  TRect caption = button->GetCaptionRect();
  // The focus rectangle reaches 2 pixels beyond the caption, so the repainted area does too.
  InflateRect(caption, 2, 2);
  const TRect glyph = button->GetGlyphRect();
  TRect both;
  UnionRect(both, inForm(caption), inForm(glyph));
  pendingInForm();

  button->Perform(BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(pendingInForm(), inForm(glyph)) << "unfocused: the glyph only";
  button->SetFocus();
  TGuiDriver::WaitIdle();
  pendingInForm();
  button->Perform(BM_SETCHECK, BST_UNCHECKED, 0);
  EXPECT_EQ(pendingInForm(), both) << "focused: caption and glyph";
  // Sent straight to the button, so no other control takes the focus and adds its own repainting
  // to the measured area.
  button->Perform(WM_KILLFOCUS, 0, 0);
  TRect leaving;
  UnionRect(leaving, both, inForm(button->ClientRect()));
  EXPECT_EQ(pendingInForm(), leaving) << "leaving: with the frame ring";
  // Without a focus rectangle the caption drops out of the repainting, and without images the
  // glyph does, which leaves nothing pending in the form.
  button->ShowFocusRect = false;
  button->SetImages(nullptr);
  pendingInForm();
  button->Perform(BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_FALSE(GetUpdateRect(Form->Handle(), nullptr, false)) << "a drawn glyph covers its own area";

  // An opaque parent: the button's bounds repaint in it.
  button->SetParent(Form);
  button->SetBounds(250, 200, 150, 30);
  TGuiDriver::WaitIdle();
  pendingInForm();
  button->Perform(BM_SETCHECK, BST_UNCHECKED, 0);
  EXPECT_EQ(pendingInForm(), button->BoundsRect());
}

// ==== reading stored properties ====

// The item index is read before or after the items are there: the buttons follow once, after the
// whole state is read; an index past the items selects the last one. Stored only with a data source.
TEST_F(RadioTest, ReadStateUpdatesTheButtonsOnceAfterReading) {
  Bind();
  Group->SetColumns(3);
  Group->SetItemIndex(2);
  TMemoryStream stream;
  TWriter(&stream).WriteComponent(Group);

  auto* copy = new TxqRadioGroup(Form);
  copy->SetParent(Form);
  copy->SetBounds(10, 150, 200, 100);
  for (const char* item : {"Red", "Green", "Blue"}) copy->Items()->Add(item);
  Integer arranged = 0;
  // Set after the items were added, so it counts only the buttons created while reading. A second
  // arrangement would bring the count to 6.
  copy->OnCreateRadioButton = [&](TObject*, TxqRadioButton*) { ++arranged; };
  stream.SetPosition(0);
  TReader(&stream).ReadComponent(copy);
  EXPECT_EQ(copy->ItemIndex(), 2);
  EXPECT_EQ(copy->Columns(), 3);
  EXPECT_TRUE(copy->Buttons(2)->Checked());
  EXPECT_EQ(arranged, 3) << "one arrangement of three buttons";
  EXPECT_EQ(copy->Buttons(0)->Top(), copy->Buttons(2)->Top()) << "three columns";

  // Without a data source the index is not stored.
  Group->SetDataSource(nullptr);
  TMemoryStream unbound;
  TWriter(&unbound).WriteComponent(Group);
  // A starting value of 0 that must survive the read, since the stream brings no index.
  copy->SetItemIndex(0);
  unbound.SetPosition(0);
  TReader(&unbound).ReadComponent(copy);
  EXPECT_EQ(copy->ItemIndex(), 0);

  // An index past the items.
  Group->SetDataSource(Source);
  Group->Items()->Add("Black");
  Group->SetItemIndex(3);
  TMemoryStream past;
  TWriter(&past).WriteComponent(Group);
  past.SetPosition(0);
  TReader(&past).ReadComponent(copy);
  // The copy ends on its third item: the stored 3 is past its end and is brought down to 2.
  EXPECT_EQ(copy->ItemIndex(), 2);
  EXPECT_TRUE(copy->Buttons(2)->Checked());
}

}  // namespace
