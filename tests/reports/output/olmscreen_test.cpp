// The preview window on the screen: two pages side by side at 100 %, grabbed as the window paints
// and, on a real X server, as the screen shows it.
#include <gtest/gtest.h>

#include "tests/reports/OlmPrintSupport.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/Printers.h"
#include "reports/output/OlmPrev.h"

using namespace olmtest;

namespace {

class PreviewScreenTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    SetSystemPrintersEnabled(false);
    SetScreenSize(1920, 1200);
  }
};

// The failures of the checks on a picture of the viewer: each view shows a white page from its
// corner, the button face right of it, and dark text on the page's first line.
std::vector<std::string> Check(TOlmViewer* V, const TGuiDriver::TPixels& Px) {
  std::vector<std::string> Failures;
  const TPoint Origin = V->ClientToScreen({0, 0});
  const COLORREF Face = ColorToRGB(clBtnFace);
  for (TOlmPreview* P : {V->LeftPreview, V->RightPreview}) {
    const TPoint At = P->ClientToScreen({0, 0});
    const Integer Dx = At.X - Origin.X, Dy = At.Y - Origin.Y;
    const std::string Name = P->Name() + " ";
    for (const TPoint& W : {TPoint{1, 1}, TPoint{60, 60}, TPoint{814, 40}, TPoint{400, 600}})
      if (Px.At(W.X + Dx, W.Y + Dy) != 0xFFFFFFu)
        Failures.push_back(Name + "page not white at " + std::to_string(W.X));
    for (const Integer Y : {5, 300})
      if (Px.At(816 + 2 + Dx, Y + Dy) != Face) Failures.push_back(Name + "no button face right of the page");
    const TRect Line{96 + Dx, 96 + Dy, 220 + Dx, 130 + Dy};
    if (CountNear(Px, Line, 0) < 20) Failures.push_back(Name + "no text on the first line");
  }
  return Failures;
}

TEST_F(PreviewScreenTest, TwoPagesAtFullSize) {
  auto* V = new TOlmViewer(Application);
  V->SetBounds(0, 0, 1800, 1160);
  V->Show();
  V->StartGeneration(TextPages(1, false, "screen", 2).release());
  V->SelectZoom(az100);
  V->RefreshStatus();
  TGuiDriver::ClickMenu(V->TwoPages);
  V->RightPreview->SetWidth(V->ClientWidth() / 2);
  TGuiDriver::Click(V->RightPreview->ClientBox());
  TGuiDriver::Click(V->NextPage);
  TGuiDriver::WaitIdle();
  ASSERT_EQ(V->RightPreview->Page(), 2);
  ASSERT_GT(V->LeftPreview->ClientWidth(), 830);
  ASSERT_GT(V->LeftPreview->ClientHeight(), 600);

  const std::vector<Byte> Png = TGuiDriver::Grab(V);
  ASSERT_GT(Png.size(), 8u);
  EXPECT_EQ(Png[1], 'P');
  EXPECT_EQ(Check(V, TGuiDriver::GrabPixels(V)), std::vector<std::string>{});
  if (TGuiDriver::PlatformName() == "xcb") {
    const TGuiDriver::TPixels Screen = TGuiDriver::GrabScreenPixels(V);
    ASSERT_EQ(Screen.Width, V->ClientWidth()) << "the viewer never showed on the screen";
    EXPECT_EQ(Check(V, Screen), std::vector<std::string>{});
  }
  V->Close();
  TGuiDriver::WaitIdle();
}

}  // namespace
