#include "GuiTestSupport.h"
#include "framework/gui/AppInternal.h"
#include "framework/gui/ExtCtrls.h"

namespace {

using WindowPosTest = GuiTest;

TEST_F(WindowPosTest, DeferredPlacementsApplyInOrderAndSkipGoneWindows) {
  auto* f = new TForm(Application);
  auto* a = new TPanel(f);
  a->SetParent(f);
  auto* b = new TPanel(f);
  b->SetParent(f);
  auto* gone = new TPanel(f);
  gone->SetParent(f);
  f->HandleNeeded();
  HWND goneHandle = gone->Handle();

  HDWP batch = BeginDeferWindowPos(3);
  batch = DeferWindowPos(batch, a->Handle(), nullptr, 10, 20, 30, 40, SWP_NOZORDER);
  batch = DeferWindowPos(batch, goneHandle, nullptr, 1, 1, 1, 1, SWP_NOZORDER);
  batch = DeferWindowPos(batch, b->Handle(), nullptr, 0, 0, 50, 60, SWP_NOZORDER | SWP_NOMOVE);
  batch = DeferWindowPos(batch, a->Handle(), nullptr, 15, 25, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(a->Left(), 0);  // nothing moves before the end of the batch
  delete gone;
  EXPECT_TRUE(EndDeferWindowPos(batch));
  EXPECT_EQ(a->BoundsRect(), Rect(15, 25, 45, 65));  // the later placement of a wins
  EXPECT_EQ(b->Width(), 50);
  EXPECT_EQ(b->Height(), 60);
  EXPECT_FALSE(EndDeferWindowPos(batch));  // already ended
  EXPECT_EQ(DeferWindowPos(batch, a->Handle(), nullptr, 0, 0, 0, 0, 0), nullptr);
}

TEST_F(WindowPosTest, TheWindowManagersMinimiseAndRestoreReachWindowState) {
  auto* f = new TForm(Application);
  f->Show();
  QWidget* w = ControlWidget(f);
  ASSERT_NE(w, nullptr);
  w->showMinimized();
  EXPECT_EQ(f->WindowState(), wsMinimized);
  w->showMaximized();
  EXPECT_EQ(f->WindowState(), wsMaximized);
  w->showNormal();
  EXPECT_EQ(f->WindowState(), wsNormal);
}

TEST_F(WindowPosTest, MovingOrLeavingAFormTellsTheMouseHooksOfANonClientPress) {
  auto* f = new TForm(Application);
  f->Show();
  std::vector<UINT> seen;
  HHOOK h = SetWindowsHookEx(
      WH_MOUSE,
      [&](Integer Code, WPARAM W, LPARAM L) -> LRESULT {
        seen.push_back(static_cast<UINT>(W));
        return CallNextHookEx(nullptr, Code, W, L);
      },
      nullptr, 0);
  f->SetBounds(50, 50, 300, 200);  // the program's own move: not the window manager
  EXPECT_TRUE(seen.empty());
  ControlWidget(f)->move(120, 130);  // the user dragged the caption
  EXPECT_EQ(seen, (std::vector<UINT>{WM_NCLBUTTONDOWN}));
  UnhookWindowsHookEx(h);
}

// Hidden controls stay hidden on the screen when their form first shows: one made before the form
// had a window, and one asking for its window while its parent has none yet (making the parent's
// window makes the child's, which must not be made a second time and left behind).
TEST_F(WindowPosTest, HiddenChildrenStayHiddenWhenTheirFormFirstShows) {
  auto* f = new TForm(Application);
  f->SetBounds(20, 20, 300, 200);
  auto* early = new TPanel(f);
  early->SetVisible(false);
  early->SetParent(f);
  auto* host = new TPanel(f);
  host->SetParent(f);
  auto* late = new TPanel(f);
  late->SetVisible(false);
  late->SetParent(host);
  late->HandleNeeded();
  auto* shown = new TPanel(f);
  shown->SetParent(host);
  f->Show();
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(ControlWidget(early)->isVisible());
  EXPECT_FALSE(ControlWidget(late)->isVisible());
  EXPECT_TRUE(ControlWidget(shown)->isVisible());
  // One window each: nothing left behind on the form.
  EXPECT_EQ(ControlWidget(f)->findChildren<QWidget*>().size(), 4);
  late->SetVisible(true);
  EXPECT_TRUE(ControlWidget(late)->isVisible());
  delete f;
}

// A form's OnShow and OnActivate run before its controls' own showing is brought up to date (a
// message box raised there runs its loop, and the form paints meanwhile): a hidden control is not
// on the screen then either, nor a visible one inside it.
TEST_F(WindowPosTest, HiddenChildrenAreNotOnTheScreenWhileTheFormsShowHandlersRun) {
  auto* f = new TForm(Application);
  f->SetBounds(20, 20, 300, 200);
  auto* hidden = new TPanel(f);
  hidden->SetParent(f);
  hidden->SetVisible(false);
  auto* inside = new TPanel(f);
  inside->SetParent(hidden);
  auto* shown = new TPanel(f);
  shown->SetParent(f);
  std::vector<std::string> seen;
  auto look = [&](const char* When) {
    seen.push_back(std::string(When) + (ControlWidget(hidden)->isVisible() ? " hidden shows" : "") +
                   (ControlWidget(inside)->isVisible() ? " inside shows" : ""));
  };
  f->OnShow = [&](TObject*) { look("show"); };
  f->OnActivate = [&](TObject*) { look("activate"); };
  f->Show();
  TGuiDriver::WaitIdle();
  look("after");
  EXPECT_EQ(seen, (std::vector<std::string>{"show", "activate", "after"}));
  EXPECT_TRUE(ControlWidget(shown)->isVisible());
  hidden->SetVisible(true);
  EXPECT_TRUE(ControlWidget(hidden)->isVisible());
  EXPECT_TRUE(ControlWidget(inside)->isVisible());
  delete f;
}

}  // namespace
