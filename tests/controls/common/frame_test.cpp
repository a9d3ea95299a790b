/*
 * Tests the frame drawn around edit controls and the flat or transparent look of buttons. A
 * recording device context shows which edge call each style makes, and a bitmap shows the
 * resulting pixels. The remaining tests cover the text offsets that go with the borders, the
 * conditions under which a frame takes effect, and copying between frames. Enabling a frame also
 * changes its control, removing the border and adjusting an edit's height, so expected rectangles
 * are read from the control afterwards.
 */
#include <gtest/gtest.h>

#include "controls/common/xqframe.h"
#include "framework/gui/Buttons.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/TypInfo.h"

namespace {

class FrameTest : public ::testing::Test {
 protected:
  // Forms and window handles need the application set up, so this runs before each test body.
  void SetUp() override { InitApplication(); }
};

TEST_F(FrameTest, EachStyleDrawsItsEdgeFocusedAndUnfocused) {
  struct Case {
    TxqEditFocusStyle Style;
    Integer Edge;
    Integer Mono;
  };
  // The two single-line styles, box and single, add BF_MONO to the border flags; the other four
  // rely on the edge type alone.
  const Case cases[] = {{efsFrameBox, EDGE_SUNKEN, BF_MONO},   {efsFrameSunken, EDGE_SUNKEN, 0},
                        {efsFrameRaised, EDGE_RAISED, 0},      {efsFrameEtched, EDGE_ETCHED, 0},
                        {efsFrameBump, EDGE_BUMP, 0},          {efsFrameSingle, BDR_SUNKENOUTER, BF_MONO}};
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  edit->SetBounds(0, 0, 80, 21);
  TxqEditFrame frame(edit);
  frame.SetEnabled(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Style);
    frame.FocusStyle = c.Style;
    // Focused and unfocused styles are separate settings. Giving both the same value lets the
    // inner loop expect the same edge in either state.
    frame.SetNonFocusStyle(c.Style);
    for (bool focused : {true, false}) {
      TDcRecorder rec;
      HDC dc = CreateRecordingDc(&rec, 100, 30);
      DrawFrameOnDC(edit, &frame, dc, focused);
      ASSERT_EQ(rec.Records.size(), 1u);
      EXPECT_EQ(rec.Records[0].Kind, TDrawRecord::drEdge);
      // Enabling the frame auto-sized the edit's height.
      EXPECT_EQ(rec.Records[0].Rect, (TRect{0, 0, 80, edit->Height()}));
      // These are the default borders: all four sides with focus, the bottom line without it.
      const Integer borders = focused ? BF_RECT : BF_BOTTOM;
      // The recorder packs the edge type into the low byte and the border flags from bit 8 up. A
      // focused box gives (0x8000 | 0x000F) << 8 | 0x000A = 0x800F0A.
      EXPECT_EQ(rec.Records[0].Flags, ((c.Mono | borders) << 8) | c.Edge) << focused;
      DeleteDC(dc);
    }
  }
  // No borders: nothing is drawn.
  frame.SetNonFocusBorders({});
  TDcRecorder rec;
  HDC dc = CreateRecordingDc(&rec, 100, 30);
  DrawFrameOnDC(edit, &frame, dc, false);
  EXPECT_TRUE(rec.Records.empty());
  DeleteDC(dc);
}

TEST_F(FrameTest, FramedEditAtPixelsOnTheOffscreenPlatform) {
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  edit->SetBounds(0, 0, 60, 20);
  TxqEditFrame frame(edit);
  frame.SetEnabled(true);
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(60, 20);
  bmp.Canvas()->Brush()->SetColor(clWhite);
  bmp.Canvas()->FillRect(TRect{0, 0, 60, 20});
  DrawEditFrame(edit, &frame, bmp.Canvas(), true);
  // The box style: a one-pixel dark line around, white inside.
  EXPECT_NE(bmp.Canvas()->Pixel(0, 10), clWhite);
  EXPECT_NE(bmp.Canvas()->Pixel(30, 0), clWhite);
  EXPECT_EQ(bmp.Canvas()->Pixel(30, 10), clWhite);
  // Clears the focused frame, whose side and top lines would otherwise still be there for the next
  // checks.
  bmp.Canvas()->FillRect(TRect{0, 0, 60, 20});
  DrawEditFrame(edit, &frame, bmp.Canvas(), false);
  // Unfocused: only the bottom line.
  EXPECT_EQ(bmp.Canvas()->Pixel(0, 10), clWhite);
  EXPECT_EQ(bmp.Canvas()->Pixel(30, 0), clWhite);
  // Enabling the frame may have changed the height from the 20 set above, so the bottom line is
  // looked up from the control.
  EXPECT_NE(bmp.Canvas()->Pixel(30, edit->Height() - 1), clWhite);
}

TEST_F(FrameTest, TextOffsetsAndEditMargins) {
  // The offsets are computed from styles and borders, so a frame without an owner will do.
  TxqEditFrame frame(nullptr);
  struct Case {
    TxqEditFocusStyle Style;
    TxqEditFrameEnabledSet Borders;
    Integer Left, Top;
  };
  // The style matters when the left and top borders are present: 2,2 for a box and 3,3 for sunken.
  // With the bottom border alone, single and raised both give 1,2.
  const Case cases[] = {{efsFrameBox, {efLeftBorder, efTopBorder}, 2, 2},
                        {efsFrameSunken, {efLeftBorder, efTopBorder}, 3, 3},
                        {efsFrameSingle, {efBottomBorder}, 1, 2},
                        {efsFrameRaised, {efBottomBorder}, 1, 2}};
  frame.NonFocusTextOffsetX = 5;
  frame.NonFocusTextOffsetY = 1;
  for (const Case& c : cases) {
    frame.FocusStyle = c.Style;
    frame.SetFocusBorders(c.Borders);
    frame.SetNonFocusStyle(c.Style);
    frame.SetNonFocusBorders(c.Borders);
    for (bool focused : {true, false}) {
      Integer left = 0, top = 0;
      // For the box this gives 2 + 5 = 7 and 2 + 1 = 3, with or without focus.
      frame.GetTextOffsets(left, top, focused);
      // The non-focus offsets are added in both states.
      EXPECT_EQ(left, c.Left + 5) << c.Style << focused;
      EXPECT_EQ(top, c.Top + 1) << c.Style << focused;
    }
  }
  frame.FocusStyle = efsFrameBox;
  frame.SetFocusBorders({efLeftBorder, efTopBorder, efRightBorder, efBottomBorder});
  TRect r{0, 0, 100, 20};
  // The non-focus offsets of 5 and 1 are still set but play no part here. The box takes 2 from the
  // left and top and 1 from the right, the bump style 3 and 2, and the bottom stays at 20.
  frame.AdjustEditRect(r);
  EXPECT_EQ(r, (TRect{2, 2, 99, 20}));
  frame.FocusStyle = efsFrameBump;
  r = TRect{0, 0, 100, 20};
  frame.AdjustEditRect(r);
  EXPECT_EQ(r, (TRect{3, 3, 98, 20}));
}

// Stand-in for the library's rich edit, recognised by class name.
class TxqCustomRichEdit : public TWinControl {
  FW_CLASS(TxqCustomRichEdit, TWinControl)
 public:
  explicit TxqCustomRichEdit(TComponent* AOwner) : TWinControl(AOwner) {}
  Integer Recreates = 0;
  void Dispatch(TMessage& M) override {
    // Counts the request and still passes it on, so the window is handled as usual.
    if (M.Msg == CM_RECREATEWND) ++Recreates;
    TWinControl::Dispatch(M);
  }
};

TEST_F(FrameTest, EffectivenessBordersAndTransparency) {
  // A frame whose owner is not a windowed control has no control and is never in effect.
  TLabel label(nullptr);
  TxqEditFrame orphan(&label);
  orphan.SetEnabled(true);
  EXPECT_EQ(orphan.Control(), nullptr);
  EXPECT_FALSE(orphan.IsFrameEffective());
  // Painting must cope with the missing control: it returns 1 and needs no device context.
  EXPECT_EQ(orphan.PaintNonClientFrame(true, false, nullptr), 1);

  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  TxqEditFrame frame(edit);
  EXPECT_FALSE(frame.IsFrameEffective());
  frame.SetEnabled(true);
  EXPECT_TRUE(frame.IsFrameEffective());
  EXPECT_EQ(edit->BorderStyle(), bsNone);
  frame.SetEnabled(false);
  // The change is one-way: disabling the frame doesn't bring back the border that enabling it
  // removed.
  EXPECT_EQ(edit->BorderStyle(), bsNone);
  // Placed in a grid cell: never framed.
  auto* grid = new TStringGrid(&form);
  grid->SetParent(&form);
  edit->SetParent(grid);
  frame.SetEnabled(true);
  EXPECT_FALSE(frame.IsFrameEffective());

  // Setting Transparent to its current value on a rich edit still recreates the window.
  auto* rich = new TxqCustomRichEdit(&form);
  rich->SetParent(&form);
  form.Show();
  rich->HandleNeeded();
  TxqEditFrame richFrame(rich);
  richFrame.SetTransparent(false);
  // The value was already false, so this one recreation comes from the assignment itself and not
  // from a change.
  EXPECT_EQ(rich->Recreates, 1);
  richFrame.SetTransparent(true);
  EXPECT_TRUE(richFrame.TransparentWindow);
  EXPECT_GE(rich->Recreates, 2);
  form.Hide();

  TxqEditFrame copy(nullptr);
  frame.NonFocusTextOffsetX = 4;
  copy.Assign(&frame);
  // The source frame sits in a grid and has no effect there, but its Enabled setting is still
  // true, and it is the setting that gets copied.
  EXPECT_TRUE(copy.Enabled());
  EXPECT_EQ(copy.NonFocusTextOffsetX, 4);
  TxqEditFrame disabled(nullptr);
  TxqEditFrame source(nullptr);
  source.NonFocusTextOffsetX = 9;
  // Both frames are disabled, and then nothing is copied unless the second argument forces it, as
  // the next call does.
  disabled.AssignFrame(&source, false);
  EXPECT_EQ(disabled.NonFocusTextOffsetX, 0);
  disabled.AssignFrame(&source, true);
  EXPECT_EQ(disabled.NonFocusTextOffsetX, 9);
}

TEST_F(FrameTest, ButtonEffectsMakeTheButtonFlat) {
  TSpeedButton button(nullptr);
  TxqButtonEffects effects(nullptr, &button);
  effects.SetTransparent(true);
  EXPECT_TRUE(button.Flat());
  EXPECT_TRUE(button.Transparent);
  effects.SetFlat(true);
  // Transparency keeps the button flat even though Flat is now false. The false value is
  // remembered and takes hold once transparency ends below.
  effects.SetFlat(false);
  EXPECT_TRUE(button.Flat());
  effects.SetTransparent(false);
  EXPECT_FALSE(button.Flat());
  EXPECT_FALSE(button.Transparent);
  // A plain speed button publishes none of these properties, so the readers answer null or false.
  EXPECT_EQ(GetFrameProp(&button), nullptr);
  EXPECT_EQ(GetButtonEffectsProp(&button), nullptr);
  EXPECT_FALSE(GetAutoSizeProp(&button));
}

}  // namespace
