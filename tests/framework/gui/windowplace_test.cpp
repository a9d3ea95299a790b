// Where a form's window is on a real X server. A window manager taking a newly shown window in
// reparents it into a frame that has no place yet: a position the program reads in that moment is
// the top left corner of the screen. The form must not take such a position for its own, or the
// next time its bounds are applied (when the window manager's frame becomes known) the window is
// sent to the corner.
#include <algorithm>
#include <string>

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

// A window manager taking a newly shown window in may finish with the place and size the window had
// when it was shown: a geometry the form asked in that moment (a form sizing itself as it shows) is
// lost, and the window manager reports the one before it, even twice (once while it takes the
// window in and once as it shows it, which Qt passes on as no change). The test is that window
// manager itself: it drops what the form asks until it shows the window, and does what it asks after.
// It puts the window in a frame made for the asked size while the window still has the one before:
// a frame read against the size Qt holds then has a bottom edge as deep as the whole difference,
// and the form, kept on the screen with that frame, would move up.
TEST_F(WindowPlaceOnScreenTest, AGeometryAskedWhileTheWindowManagerTakesTheWindowInIsTheWindows) {
  if (TGuiDriver::PlatformName() != "xcb") GTEST_SKIP() << "needs a real X server";
  xcb_connection_t* C = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(C), 0);
  const xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(C)).data->root;
  const uint32_t Redirect[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT};
  if (xcb_generic_error_t* E =
          xcb_request_check(C, xcb_change_window_attributes_checked(C, Root, XCB_CW_EVENT_MASK, Redirect))) {
    free(E);
    xcb_disconnect(C);
    GTEST_SKIP() << "another window manager runs on the display";
  }
  auto* form = Application->CreateForm<TForm>();
  form->SetBounds(300, 100, 400, 300);
  form->Show();
  // Low enough on the screen that a frame with a bottom edge far too deep moves it up.
  form->SetBounds(250, 200, 400, 500);
  QWidget* w = ControlWidget(form);
  ASSERT_NE(w, nullptr);
  const QRect Asked = w->geometry();
  const auto Native = static_cast<xcb_window_t>(w->winId());
  const auto OnServer = [&] {
    const std::vector<int> G = xsession::TXInput::WindowGeometry(Native);
    return QRect(G[0], G[1], G[2], G[3]);
  };
  const QRect Before = OnServer();
  ASSERT_NE(Before.topLeft(), Asked.topLeft());
  ASSERT_NE(Before.size(), Asked.size());
  // The frame is as deep as the layer's own caption and border, so that only a frame read wrong
  // moves the form.
  const int Side = GetSystemMetrics(SM_CYDLGFRAME), Caption = GetSystemMetrics(SM_CYCAPTION) + Side;
  const xcb_window_t Frame = xcb_generate_id(C);
  const auto FrameRound = [&](const QRect& R, uint16_t What) {
    const uint32_t Values[] = {static_cast<uint32_t>(R.x() - Side), static_cast<uint32_t>(R.y() - Caption),
                               static_cast<uint32_t>(R.width() + 2 * Side),
                               static_cast<uint32_t>(R.height() + Caption + Side)};
    xcb_configure_window(C, Frame, What, What & XCB_CONFIG_WINDOW_X ? Values : Values + 2);
  };
  // The window manager's report of a place and size of the window.
  const auto Report = [&](const QRect& G) {
    xcb_configure_notify_event_t R{};
    R.response_type = XCB_CONFIGURE_NOTIFY;
    R.event = Native;
    R.window = Native;
    R.x = static_cast<int16_t>(G.x());
    R.y = static_cast<int16_t>(G.y());
    R.width = static_cast<uint16_t>(G.width());
    R.height = static_cast<uint16_t>(G.height());
    xcb_send_event(C, 0, Native, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&R));
    free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
  };
  // Once the program has handled what the server sent it and its asks have reached the server,
  // the window manager reads them all: the kinds of request it got, the asks dropped or, with Do,
  // done (the first only in part: the size, the window kept where it was taken in).
  int Done = 0;
  const auto Requests = [&](bool Do) {
    EXPECT_TRUE(xsession::ReadServerEventsSoFar([] { TGuiDriver::WaitIdle(); }));
    TGuiDriver::WaitIdle();
    EXPECT_TRUE(xsession::ReadServerEventsSoFar([] { TGuiDriver::WaitIdle(); }));
    free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
    std::vector<int> Kinds;
    while (xcb_generic_event_t* E = xcb_poll_for_event(C)) {
      Kinds.push_back(E->response_type & 0x7F);
      if (Do && Kinds.back() == XCB_CONFIGURE_REQUEST) {
        const auto* R = reinterpret_cast<const xcb_configure_request_event_t*>(E);
        const uint32_t Values[] = {static_cast<uint32_t>(R->x), static_cast<uint32_t>(R->y), R->width,
                                   R->height};
        const uint16_t Size = XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
        const QRect To = Done++ == 0 ? QRect(OnServer().topLeft(), QSize(R->width, R->height))
                                     : QRect(R->x, R->y, R->width, R->height);
        FrameRound(To, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | Size);
        xcb_configure_window(C, Native, Size, Values + 2);
        Report(To);  // the frame's move, which the window itself does not see
      }
      free(E);
    }
    return Kinds;
  };
  const std::vector<int> Shown = Requests(false);
  ASSERT_NE(std::find(Shown.begin(), Shown.end(), XCB_MAP_REQUEST), Shown.end())
      << "the window was never shown";
  // The frame is the window manager's own: it gets the window's asks as the screen's root did.
  const uint32_t Own[] = {1, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT};
  xcb_create_window(C, XCB_COPY_FROM_PARENT, Frame, Root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, Own);
  // The frame is made for the size asked while the window still has the one before, as the window
  // manager reports it.
  FrameRound(QRect(Before.topLeft(), Asked.size()),
             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT);
  xcb_reparent_window(C, Native, Frame, static_cast<int16_t>(Side), static_cast<int16_t>(Caption));
  xcb_map_window(C, Frame);
  Report(Before);
  Requests(false);
  xcb_map_window(C, Native);
  Report(Before);
  const auto Text = [](const QRect& R) {
    return std::to_string(R.x()) + "," + std::to_string(R.y()) + " " + std::to_string(R.width()) + "x" +
           std::to_string(R.height());
  };
  EXPECT_TRUE(testsupport::PollUntil([&] {
    Requests(true);
    return OnServer() == Asked;
  })) << "the window stayed at " << Text(OnServer()) << ", not " << Text(Asked);
  EXPECT_EQ(Text(w->geometry()), Text(Asked));
  // The frame read again (as the program does when the window is next activated) is the one round
  // the window as it is now: the form keeps its place.
  NoteWindowFrame(form);
  EXPECT_EQ(form->Left(), 250);
  EXPECT_EQ(form->Top(), 200);
  EXPECT_EQ(form->Height(), 500);
  // The window back on the screen's root, as a window manager leaves it when it ends.
  xcb_reparent_window(C, Native, Root, static_cast<int16_t>(Asked.x()), static_cast<int16_t>(Asked.y()));
  xcb_destroy_window(C, Frame);
  free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
  xcb_disconnect(C);
}

}  // namespace
