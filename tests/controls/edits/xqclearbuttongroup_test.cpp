// The transparent group box: its bevels over the parent, and the radio group streaming only the
// controls placed on it.
#include <string>
#include <vector>

#include "controls/edits/xqclearbuttongroup.h"
#include "controls/edits/xqradiogroup.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/Lists.h"

namespace {

// Checks a group box that can be transparent, through its painted pixels and pending update areas,
// and checks which children a radio group hands over for streaming. The fixture places the box on
// a red panel, shows the form and lets it settle, so tests start with nothing left to paint. Pixel
// tests wait for idle after a change, but update areas must be read before idling, because
// painting empties them.
class TransparentGroupBoxTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 400, 300);
    Panel = new TPanel(Form);
    Panel->SetParent(Form);
    Panel->SetBounds(0, 0, 400, 300);
    Panel->SetColor(clRed);
    Box = new TxqCustomTransparentGroupBox(Form);
    Box->SetParent(Panel);
    Box->SetBounds(20, 30, 120, 80);
    Form->Show();
    TGuiDriver::WaitIdle();
  }
  void TearDown() override {
    delete Form;
    GuiTest::TearDown();
  }
  TForm* Form = nullptr;
  TPanel* Panel = nullptr;
  TxqCustomTransparentGroupBox* Box = nullptr;
};

TEST_F(TransparentGroupBoxTest, BevelsAreDrawnOnlyWhenTransparent) {
  Box->SetBevelOuter(bvRaised);
  Box->SetBevelInner(bvLowered);
  Box->SetBorderWidth(1);
  const COLORREF light = ColorToRGB(clBtnHighlight), dark = ColorToRGB(clBtnShadow);
  auto opaque = TGuiDriver::GrabPixels(Box);
  EXPECT_NE(opaque.At(40, 0), light);
  Box->SetTransparent(true);
  TGuiDriver::WaitIdle();
  auto p = TGuiDriver::GrabPixels(Box);
  const Integer w = Box->ClientWidth(), h = Box->ClientHeight();
  // Outer raised ring, the border ring in the box's colour, inner lowered ring.
  EXPECT_EQ(p.At(40, 0), light);
  EXPECT_EQ(p.At(0, 40), light);
  EXPECT_EQ(p.At(40, h - 1), dark);
  EXPECT_EQ(p.At(w - 1, 40), dark);
  EXPECT_EQ(p.At(40, 1), ColorToRGB(Box->Color()));
  // Rows 0, 1 and 2 are the outer bevel, border and inner bevel, mirrored at h - 1 to h - 3. A
  // lowered bevel swaps the colours: dark above, light below.
  EXPECT_EQ(p.At(40, 2), dark);
  EXPECT_EQ(p.At(40, h - 3), light);
}

TEST_F(TransparentGroupBoxTest, ARadioGroupStreamsThePlacedControlsBeforeItsButtons) {
  auto* group = new TxqRadioGroup(Form);
  group->SetParent(Form);
  group->SetBounds(200, 10, 150, 120);
  auto* label = new TLabel(Form);
  label->SetName("Note");
  label->SetParent(group);
  group->Items()->Add("One");
  group->Items()->Add("Two");
  auto* late = new TLabel(Form);
  late->SetName("Late");
  late->SetParent(group);
  // Owned by the group instead of the form, which is the root passed to GetChildren.
  auto* foreign = new TLabel(group);
  foreign->SetName("Foreign");
  foreign->SetParent(group);
  std::vector<std::string> streamed;
  group->GetChildren([&](TComponent* C) { streamed.push_back(C->Name()); }, Form);
  EXPECT_EQ(streamed, std::vector<std::string>{"Note"});
}

// A transparent box repaints only its pending area, and the parent only what lies behind it; with
// nothing pending, all of the box.
TEST_F(TransparentGroupBoxTest, InvalidatingRepaintsThePendingAreaAndWhatLiesBehind) {
  Box->SetTransparent(true);
  TGuiDriver::WaitIdle();
  const TRect pending = Rect(5, 6, 25, 16);
  InvalidateRect(Box->Handle(), &pending, false);
  Box->Invalidate();
  TRect inBox, inPanel;
  ASSERT_TRUE(GetUpdateRect(Box->Handle(), &inBox, false));
  ASSERT_TRUE(GetUpdateRect(Panel->Handle(), &inPanel, false));
  EXPECT_EQ(inBox, pending);
  // The pending area moved by the box's place on the panel, (20, 30): 5 + 20 = 25 and 6 + 30 = 36.
  EXPECT_EQ(inPanel, Rect(25, 36, 45, 46));
  // Painting clears both update areas, which sets up the case with nothing pending.
  TGuiDriver::WaitIdle();
  Box->Invalidate();
  ASSERT_TRUE(GetUpdateRect(Panel->Handle(), &inPanel, false));
  EXPECT_EQ(inPanel, Rect(20, 30, 20 + Box->ClientWidth(), 30 + Box->ClientHeight()));
}

}  // namespace
