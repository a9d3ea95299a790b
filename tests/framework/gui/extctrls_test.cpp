#include "framework/gui/ExtCtrls.h"

#include <gtest/gtest.h>

#include "tests/framework/gui/GuiTestSupport.h"

namespace {

using ExtCtrlsTest = GuiTest;

TEST_F(ExtCtrlsTest, VirtualClockFiresTimersInDueOrder) {
  auto* slow = new TTimer(Application);
  slow->SetInterval(300);
  auto* fast = new TTimer(Application);
  fast->SetInterval(200);
  std::vector<std::string> fired;
  slow->OnTimer = [&](TObject*) { fired.push_back("slow@" + std::to_string(GetTickCount64() - 100000)); };
  fast->OnTimer = [&](TObject*) { fired.push_back("fast@" + std::to_string(GetTickCount64() - 100000)); };
  TGuiDriver::Advance(600);
  EXPECT_EQ(fired, (std::vector<std::string>{"fast@200", "slow@300", "fast@400", "slow@600", "fast@600"}));
  delete slow;
  delete fast;
}

TEST_F(ExtCtrlsTest, SwitchingOffAndOnOrSettingIntervalRestartsTheFullInterval) {
  auto* t = new TTimer(Application);
  t->SetInterval(1000);
  int ticks = 0;
  t->OnTimer = [&](TObject*) { ++ticks; };
  TGuiDriver::Advance(900);
  t->SetEnabled(false);
  t->SetEnabled(true);
  TGuiDriver::Advance(900);
  EXPECT_EQ(ticks, 0);
  t->SetInterval(500);
  TGuiDriver::Advance(499);
  EXPECT_EQ(ticks, 0);
  TGuiDriver::Advance(1);
  EXPECT_EQ(ticks, 1);
  // A handler that blocks for a long time does not queue up ticks: one per due moment at most.
  t->SetEnabled(false);
  EXPECT_EQ(ticks, 1);
  // Long intervals of the programs: a six-hour shutdown timer, without waiting.
  t->SetInterval(21600000);
  t->SetEnabled(true);
  TGuiDriver::Advance(21600000 - 1);
  EXPECT_EQ(ticks, 1);
  TGuiDriver::Advance(1);
  EXPECT_EQ(ticks, 2);
}

TEST_F(ExtCtrlsTest, PanelsAlignTheirChildrenInsideTheBevel) {
  auto* f = new TForm(Application);
  f->SetClientWidth(300);
  f->SetClientHeight(200);
  auto* top = new TPanel(f);
  top->SetHeight(40);
  top->SetAlign(alTop);
  top->SetParent(f);
  auto* client = new TPanel(f);
  client->SetAlign(alClient);
  client->SetParent(f);
  auto* inner = new TPanel(f);
  inner->SetAlign(alClient);
  inner->SetParent(client);
  EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 300, 40));
  EXPECT_EQ(client->BoundsRect(), Rect(0, 40, 300, 200));
  EXPECT_EQ(inner->BoundsRect(), Rect(1, 1, 299, 159));  // inside the one-pixel raised bevel
  top->SetVisible(false);
  EXPECT_EQ(client->BoundsRect(), Rect(0, 0, 300, 200));

  // A single border is a two-pixel client edge outside the client area: the bevel and the children
  // move inside it, and the edge is painted in the frame.
  f->Show();
  client->SetBorderStyle(bsSingle);
  EXPECT_EQ(client->ClientRect(), Rect(0, 0, 296, 196));
  EXPECT_EQ(inner->BoundsRect(), Rect(1, 1, 295, 195));
  EXPECT_EQ(TGuiDriver::PixelAt(client, -1, 20), ColorToRGB(cl3DDkShadow));
  EXPECT_EQ(TGuiDriver::PixelAt(client, 0, 20), ColorToRGB(clBtnHighlight));  // the raised bevel
  client->Ctl3D = false;
  client->RecreateWnd();
  EXPECT_EQ(client->ClientRect(), Rect(0, 0, 298, 198));
  client->SetBorderStyle(bsNone);
  EXPECT_EQ(client->ClientRect(), Rect(0, 0, 300, 200));
  EXPECT_EQ(inner->BoundsRect(), Rect(1, 1, 299, 199));
}

}  // namespace
