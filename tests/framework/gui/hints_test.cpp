#include "GuiTestSupport.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Hints.h"
#include "framework/gui/StdCtrls.h"

namespace {

using HintsTest = GuiTest;

TEST(HintTextTest, ShortAndLongParts) {
  struct TCase {
    const char* Hint;
    const char* Short;
    const char* Long;
  } cases[] = {
      {"Font | Changes the font of the selection", "Font ", " Changes the font of the selection"},
      {"Exit", "Exit", "Exit"},
      {"", "", ""},
      {"a|b|c", "a", "b|c"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(GetShortHint(c.Hint), c.Short) << c.Hint;
    EXPECT_EQ(GetLongHint(c.Hint), c.Long) << c.Hint;
  }
}

TEST_F(HintsTest, PointerOverAControlSetsTheLongHintAndShowsTheShortOneAfterThePause) {
  auto* f = new TForm(Application);
  f->SetClientWidth(300);
  f->SetClientHeight(100);
  auto* panel = new TPanel(f);
  panel->SetParent(f);
  panel->SetBounds(0, 0, 300, 100);
  panel->Hint = "Bold | Makes the selection bold (toggle)";
  panel->SetShowHint(true);
  auto* quiet = new TButton(f);  // no hint of its own: its parent's, but its own ShowHint is off
  quiet->SetParent(panel);
  quiet->SetBounds(200, 10, 60, 25);
  quiet->SetShowHint(false);
  auto* label = new TLabel(f);  // windowless, takes the panel's ShowHint
  label->SetParent(panel);
  label->SetBounds(10, 50, 80, 16);
  label->Hint = "Exit";
  f->Show();
  std::vector<std::string> status;
  Application->OnHint = [&](TObject*) { status.push_back(Application->Hint); };
  Application->HintPause = 500;
  Application->HintHidePause = 2500;

  TGuiDriver::MouseMove(panel, 20, 20);
  EXPECT_EQ(status, (std::vector<std::string>{" Makes the selection bold (toggle)"}));
  EXPECT_EQ(ShowingTooltip(), "");
  TGuiDriver::Advance(499);
  EXPECT_EQ(ShowingTooltip(), "");
  TGuiDriver::Advance(1);
  EXPECT_EQ(ShowingTooltip(), "Bold ");
  TGuiDriver::Advance(2500);
  EXPECT_EQ(ShowingTooltip(), "");  // hidden after the hide pause

  // A button press takes the tooltip away.
  TGuiDriver::MouseMove(label, 5, 5);
  TGuiDriver::Advance(500);
  EXPECT_EQ(ShowingTooltip(), "Exit");
  TGuiDriver::MouseDown(label, mbLeft, 5, 5);
  EXPECT_EQ(ShowingTooltip(), "");
  TGuiDriver::MouseUp(label, mbLeft, 5, 5);

  // The button shows its parent's long hint in the status but no tooltip; with HintPause 0 a tooltip
  // shows at once.
  TGuiDriver::MouseMove(quiet, 5, 5);
  TGuiDriver::Advance(3000);
  EXPECT_EQ(ShowingTooltip(), "");
  EXPECT_EQ(status.back(), " Makes the selection bold (toggle)");
  Application->HintPause = 0;
  TGuiDriver::MouseMove(panel, 100, 80);
  EXPECT_EQ(ShowingTooltip(), "Bold ");
  TGuiDriver::PressKey(VK_SHIFT);
  EXPECT_EQ(ShowingTooltip(), "");
}

TEST_F(HintsTest, HintWindowSizesToItsTextAndStaysOnTheScreen) {
  THintWindow hint(Application);
  TRect one = hint.CalcHintRect(1024, "Short", nullptr);
  TRect two = hint.CalcHintRect(60, "Several words that wrap", nullptr);
  EXPECT_GT(one.Width(), 6);
  EXPECT_GT(two.Height(), one.Height());  // wrapped onto more lines
  EXPECT_LE(two.Width(), 60 + 6);

  TRect r = one;
  OffsetRect(r, 1024 - 5, 768 - 5);  // partly off the screen's bottom right
  hint.ActivateHint(r, "Short");
  EXPECT_TRUE(hint.IsHintShowing());
  EXPECT_EQ(hint.Left() + hint.Width(), 1024);
  EXPECT_EQ(hint.Top() + hint.Height(), 768);
  EXPECT_TRUE(hint.WindowExStyle() & WS_EX_TOOLWINDOW);
  TGuiDriver::WaitIdle();
  // The black frame is the window's border, around the client area.
  EXPECT_EQ(hint.ClientRect(), Rect(0, 0, hint.Width() - 2, hint.Height() - 2));
  EXPECT_EQ(TGuiDriver::PixelAt(&hint, -1, -1), 0u);
  EXPECT_EQ(TGuiDriver::PixelAt(&hint, hint.ClientWidth(), 3), 0u);
  EXPECT_EQ(TGuiDriver::PixelAt(&hint, 0, hint.ClientHeight() - 1), ColorToRGB(clInfoBk));
  hint.ReleaseHandle();
  EXPECT_FALSE(hint.IsHintShowing());
}

}  // namespace
