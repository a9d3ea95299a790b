// Where a form's window is on a real X server. A window manager taking a newly shown window in
// reparents it into a frame that has no place yet: a position the program reads in that moment is
// the top left corner of the screen. The form must not take such a position for its own, or the
// next time its bounds are applied (when the window manager's frame becomes known) the window is
// sent to the corner.
#include <QWidget>
#include <xcb/xcb.h>

#include "GuiTestSupport.h"
#include "framework/gui/AppInternal.h"
#include "tests/support/XSession.h"

namespace {

using WindowPlaceOnScreenTest = GuiTest;

// The window's place on the screen as the X server has it.
TPoint ServerPosition(xcb_window_t W) {
  const std::vector<int> G = xsession::TXInput::WindowGeometry(W);
  return {G[0], G[1]};
}

TEST_F(WindowPlaceOnScreenTest, APositionReadBeforeTheWindowIsOnTheScreenIsNotTheFormsPlace) {
  if (TGuiDriver::PlatformName() != "xcb") GTEST_SKIP() << "needs a real X server";
  auto* form = Application->CreateForm<TForm>();
  form->SetBounds(300, 200, 400, 300);
  form->Show();
  ASSERT_TRUE(TGuiDriver::WaitExposed(form));
  TGuiDriver::WaitIdle();
  const Integer Left = form->Left(), Top = form->Top();
  QWidget* w = ControlWidget(form);
  ASSERT_NE(w, nullptr);
  const auto Native = static_cast<xcb_window_t>(w->winId());

  // Another client (as a window manager does) moves the window while it is not on the screen.
  form->Hide();
  TGuiDriver::WaitIdle();
  xcb_connection_t* C = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(C), 0);
  const uint32_t Corner[] = {0, 0};
  xcb_configure_window(C, Native, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, Corner);
  free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
  ASSERT_EQ(ServerPosition(Native).X, 0);
  // The program has read the move once it has read a marker it sends itself behind it, and has
  // handled it once its loop is idle after that.
  ASSERT_TRUE(xsession::ReadServerEventsSoFar([] { TGuiDriver::WaitIdle(); })) << "the program never read the move";
  TGuiDriver::WaitIdle();
  EXPECT_EQ(form->Left(), Left);
  EXPECT_EQ(form->Top(), Top);

  // Shown again, the window is where the form is.
  form->Show();
  ASSERT_TRUE(TGuiDriver::WaitExposed(form));
  TGuiDriver::WaitIdle();
  EXPECT_EQ(form->Left(), Left);
  EXPECT_EQ(form->Top(), Top);
  const TPoint Origin = form->ClientToScreen({0, 0});
  const TPoint OnServer = ServerPosition(Native);
  EXPECT_EQ(OnServer.X, Origin.X);
  EXPECT_EQ(OnServer.Y, Origin.Y - form->MenuBarHeight());
  xcb_disconnect(C);
}

}  // namespace
