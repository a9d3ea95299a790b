#include "framework/gui/Controls.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "framework/gui/ExtCtrls.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/Menus.h"
#include "framework/gui/ScrollBars.h"
#include "tests/framework/gui/GuiTestSupport.h"

namespace {

// A shown form with two logging controls side by side.
class ControlsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetName("frmTest");
    Form->SetBounds(10, 10, 400, 300);
    A = MakeControl("a", 10);
    B = MakeControl("b", 120);
    Form->Show();
    TGuiDriver::WaitIdle();
    Log.clear();
  }
  TLogControl* MakeControl(const std::string& Name, Integer Left) {
    auto* c = new TLogControl(Form, &Log);
    c->SetName(Name);
    c->SetBounds(Left, 10, 100, 30);
    c->SetParent(Form);
    return c;
  }
  TForm* Form = nullptr;
  TLogControl* A = nullptr;
  TLogControl* B = nullptr;
};

TEST_F(ControlsTest, SentMessagesRunAtOncePostedOnesAfterTheHandlerInOrder) {
  A->Hook = [&](TMessage& M) {
    if (M.Msg != WM_USER + 1) return;
    PostMessage(A->Handle(), WM_USER + 2, 0, 0);
    PostMessage(B->Handle(), WM_USER + 2, 0, 0);
    SendMessage(B->Handle(), WM_USER + 3, 0, 0);
    Log.push_back("end of handler");
  };
  PostMessage(A->Handle(), WM_USER + 1, 0, 0);
  EXPECT_TRUE(Log.empty());  // nothing is delivered before the loop turns
  Application->ProcessMessages();
  EXPECT_EQ(Log, (std::vector<std::string>{"a:USER1", "b:USER3", "end of handler", "a:USER2", "b:USER2"}));

  // A message posted to a window that goes before delivery is dropped; a dead handle refuses posts.
  Log.clear();
  HWND hb = B->Handle();
  PostMessage(hb, WM_USER + 1, 0, 0);
  delete B;
  Application->ProcessMessages();
  EXPECT_TRUE(Log.empty());
  EXPECT_FALSE(PostMessage(hb, WM_USER + 1, 0, 0));
  EXPECT_EQ(SendMessage(hb, WM_USER + 1, 0, 0), 0);
}

TEST_F(ControlsTest, PeekMessageTakesQueuedKeysWithoutDispatching) {
  PostMessage(A->Handle(), WM_USER + 1, 0, 0);
  PostMessage(A->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessage(A->Handle(), WM_KEYDOWN, 'X', 0);
  TMsg m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, VK_ESCAPE);
  EXPECT_TRUE(RemovePendingEscape());
  EXPECT_FALSE(RemovePendingEscape());
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  EXPECT_EQ(m.wParam, 'X');
  EXPECT_TRUE(Log.empty());
  Application->ProcessMessages();
  EXPECT_EQ(Log, (std::vector<std::string>{"a:USER1"}));
}

TEST_F(ControlsTest, KeyInputPassesHookChildKeyPreviewThenTheControl) {
  A->SetFocus();
  Log.clear();
  Form->KeyPreview = true;
  Form->OnKeyDown = [&](TObject*, Word& Key, TShiftState) { Log.push_back("form:KeyDown " + std::to_string(Key)); };
  A->OnKeyDown = [&](TObject*, Word& Key, TShiftState) { Log.push_back("a:KeyDown " + std::to_string(Key)); };
  A->OnKeyPress = [&](TObject*, char& Key) { Log.push_back(std::string("a:KeyPress ") + Key); };
  HHOOK hook = SetWindowsHookEx(
      WH_KEYBOARD,
      [&](Integer, WPARAM W, LPARAM L) -> LRESULT {
        Log.push_back("hook:" + std::to_string(W) + ((L & 0x80000000) ? " up" : " down"));
        return 0;
      },
      nullptr, 0);
  TGuiDriver::PressKey('Q');
  EXPECT_EQ(Log, (std::vector<std::string>{"hook:81 down", "a:CN_KEYDOWN", "a:WM_KEYDOWN", "form:KeyDown 81",
                                           "a:KeyDown 81", "a:WM_CHAR", "a:KeyPress q", "hook:81 up", "a:WM_KEYUP"}));

  // The preview may eat the key: the control's KeyDown is not called.
  Log.clear();
  Form->OnKeyDown = [&](TObject*, Word& Key, TShiftState) { Key = 0; };
  TGuiDriver::PressKey(VK_F2);
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "a:KeyDown 113"), 0);

  // A hook answering non-zero swallows the key; posted keys never reach hooks or CN_KEYDOWN.
  UnhookWindowsHookEx(hook);
  hook = SetWindowsHookEx(WH_KEYBOARD, [&](Integer, WPARAM, LPARAM) -> LRESULT { return 1; }, nullptr, 0);
  Log.clear();
  TGuiDriver::PressKey('Z');
  EXPECT_TRUE(Log.empty());
  PostMessage(A->Handle(), WM_KEYDOWN, VK_F3, 0);
  Application->ProcessMessages();
  EXPECT_EQ(Log, (std::vector<std::string>{"a:WM_KEYDOWN"}));
  UnhookWindowsHookEx(hook);
}

TEST_F(ControlsTest, PostedKeysCarryTheKeyStateOfTheirPosting) {
  bool shiftSeen = false;
  A->Hook = [&](TMessage& M) {
    if (M.Msg == WM_KEYDOWN) shiftSeen = GetKeyState(VK_SHIFT) < 0;
  };
  Byte keys[256] = {};
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  PostMessage(A->Handle(), WM_KEYDOWN, VK_DOWN, 0);
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
  Application->ProcessMessages();
  EXPECT_TRUE(shiftSeen);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);

  // Ctrl+letter arrives as a control character.
  A->SetFocus();
  std::vector<int> chars;
  A->OnKeyPress = [&](TObject*, char& K) { chars.push_back(static_cast<Byte>(K)); };
  TGuiDriver::PressKey('B', {ssCtrl});
  TGuiDriver::PressKey('V', {ssCtrl});
  EXPECT_EQ(chars, (std::vector<int>{2, 22}));
}

TEST_F(ControlsTest, MenuShortcutsRunBeforeTheControlSeesTheKey) {
  auto* menu = new TMainMenu(Form);
  auto* file = new TMenuItem(Form);
  file->Caption = "&File";
  auto* item = new TMenuItem(Form);
  item->Caption = "Names";
  item->ShortCut = VK_F4;
  int clicks = 0;
  item->OnClick = [&](TObject*) { ++clicks; };
  file->Add(item);
  menu->Items()->Add(file);
  Form->SetMenu(menu);
  A->SetFocus();
  Log.clear();
  TGuiDriver::PressKey(VK_F4);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "a:WM_KEYDOWN"), 0);
  item->Enabled = false;
  Log.clear();
  TGuiDriver::PressKey(VK_F4);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "a:WM_KEYDOWN"), 1);
}

TEST_F(ControlsTest, TabMovesTheFocusWithFocusAndEnterExitMessagesInOrder) {
  auto* panel = new TPanel(Form);
  panel->SetName("p");
  panel->SetBounds(10, 100, 200, 60);
  panel->SetParent(Form);
  auto* c = new TLogControl(Form, &Log);
  c->SetName("c");
  c->SetBounds(5, 5, 50, 20);
  c->SetParent(panel);
  panel->OnEnter = [&](TObject*) { Log.push_back("p:Enter"); };
  panel->OnExit = [&](TObject*) { Log.push_back("p:Exit"); };
  A->SetFocus();
  Log.clear();
  TGuiDriver::PressKey(VK_TAB);
  EXPECT_EQ(Log, (std::vector<std::string>{"a:CN_KEYDOWN", "a:WM_KILLFOCUS", "b:WM_SETFOCUS", "a:CM_EXIT",
                                           "b:CM_ENTER", "b:WM_KEYUP"}));
  EXPECT_TRUE(B->Focused());
  EXPECT_EQ(Form->ActiveControl(), B);
  EXPECT_EQ(Screen->ActiveControl(), B);

  // Into a container and out of it: the container gets its Enter/Exit around the child's.
  Log.clear();
  c->SetFocus();
  EXPECT_EQ(Log, (std::vector<std::string>{"b:WM_KILLFOCUS", "c:WM_SETFOCUS", "b:CM_EXIT", "p:Enter", "c:CM_ENTER"}));
  Log.clear();
  TGuiDriver::PressKey(VK_TAB, {ssShift});
  EXPECT_TRUE(B->Focused());
  EXPECT_EQ(Log, (std::vector<std::string>{"c:CN_KEYDOWN", "c:WM_KILLFOCUS", "b:WM_SETFOCUS", "c:CM_EXIT", "p:Exit",
                                           "b:CM_ENTER", "b:WM_KEYUP"}));
}

// A control that is hidden or disabled while it has the focus (itself or the panel holding it)
// gives the focus up to its form: it gets its exit, keys no longer reach it, and Tab goes on
// from the form to a control that can take the focus.
TEST_F(ControlsTest, AHiddenOrDisabledControlGivesTheFocusUpToItsForm) {
  auto* panel = new TPanel(Form);
  panel->SetBounds(10, 100, 200, 60);
  panel->SetParent(Form);
  auto* c = new TLogControl(Form, &Log);
  c->SetName("c");
  c->SetBounds(5, 5, 50, 20);
  c->SetParent(panel);
  struct TCase {
    const char* Name;
    std::function<void(bool)> Set;  // false hides or disables, true undoes it
  };
  const TCase Cases[] = {
      {"control hidden", [&](bool On) { c->SetVisible(On); }},
      {"panel hidden", [&](bool On) { panel->SetVisible(On); }},
      {"control disabled", [&](bool On) { c->SetEnabled(On); }},
      {"panel disabled", [&](bool On) { panel->SetEnabled(On); }},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    c->SetFocus();
    ASSERT_TRUE(c->Focused());
    Log.clear();
    K.Set(false);
    EXPECT_FALSE(c->Focused());
    EXPECT_NE(Form->ActiveControl(), c);
    EXPECT_NE(std::find(Log.begin(), Log.end(), "c:CM_EXIT"), Log.end());
    Log.clear();
    TGuiDriver::PressKey(VK_SPACE);
    EXPECT_EQ(std::count_if(Log.begin(), Log.end(), [](const std::string& L) { return L.rfind("c:", 0) == 0; }), 0);
    TGuiDriver::PressKey(VK_TAB);
    EXPECT_TRUE(A->Focused() || B->Focused());
    K.Set(true);
  }
}

// The layout direction changes in the same turn as windows are made again and destroyed: the
// windows left waiting for their deletion are passed over, the live ones hear of the change.
TEST_F(ControlsTest, ADirectionChangeReachesTheLiveWindowsOnly) {
  Integer heard = 0;
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  A->Hook = [&](TMessage& M) {
    if (M.Msg == CM_BIDIMODECHANGED) ++heard;
  };
  A->RecreateWnd();
  delete B;
  B = nullptr;
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(heard, 1);
}

TEST_F(ControlsTest, AnExceptionInExitVetoesTheFocusChange) {
  A->SetFocus();
  A->OnExit = [](TObject*) { throw EConvertError("'x' is not a valid date"); };
  EXPECT_THROW(B->SetFocus(), EConvertError);
  EXPECT_TRUE(A->Focused());
  EXPECT_EQ(Form->ActiveControl(), A);

  // From input the exception reaches the application, which shows it; the focus stays.
  Dialogs->Expect("'x' is not a valid date", mrOk);
  TGuiDriver::PressKey(VK_TAB);
  EXPECT_TRUE(A->Focused());
  EXPECT_EQ(Application->ExceptionLog, (std::vector<std::string>{"'x' is not a valid date"}));
  EXPECT_EQ(Dialogs->Pending(), 0u);

  // A disabled control cannot take the focus.
  A->OnExit = nullptr;
  B->SetEnabled(false);
  EXPECT_THROW(B->SetFocus(), EInvalidOperation);
}

TEST_F(ControlsTest, MouseCaptureKeepsTheButtonUpAndClickNeedsTheReleaseInside) {
  int clicks = 0;
  A->OnClick = [&](TObject*) { ++clicks; };
  TGuiDriver::MouseDown(A, mbLeft, 5, 5);
  EXPECT_TRUE(A->MouseCapture());
  // The release over B still goes to A, outside its client area: no click.
  TPoint overB = A->ScreenToClient(B->ClientToScreen({5, 5}));
  TGuiDriver::MouseUp(A, mbLeft, overB.X, overB.Y);
  EXPECT_FALSE(A->MouseCapture());
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "a:WM_LBUTTONUP"), 1);
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "b:WM_LBUTTONUP"), 0);
  EXPECT_EQ(clicks, 0);
  TGuiDriver::Click(A);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsTest, HoverEntersOnceAndLeavesWhenThePointerMovesOn) {
  std::vector<std::string> hover;
  for (TLogControl* c : {A, B}) {
    c->OnMouseEnter = [&hover, c](TObject*) { hover.push_back("enter " + c->Name()); };
    c->OnMouseLeave = [&hover, c](TObject*) { hover.push_back("leave " + c->Name()); };
  }
  TGuiDriver::MouseMove(A, 5, 5);
  TGuiDriver::MouseMove(A, 50, 20);  // still inside: nothing new
  TGuiDriver::MouseMove(B, 5, 5);
  TGuiDriver::MouseMove(A, 5, 5);
  EXPECT_EQ(hover, (std::vector<std::string>{"enter a", "leave a", "enter b", "leave b", "enter a"}));
}

TEST_F(ControlsTest, DoubleClicksFollowTheClockAndTheClassStyle) {
  int dbl = 0;
  std::vector<bool> doubleFlags;
  A->OnDblClick = [&](TObject*) { ++dbl; };
  A->OnMouseDown = [&](TObject*, TMouseButton, TShiftState S, Integer, Integer) {
    doubleFlags.push_back(S.Contains(ssDouble));
  };
  TGuiDriver::DoubleClick(A);
  EXPECT_EQ(dbl, 1);
  EXPECT_EQ(doubleFlags, (std::vector<bool>{false, true}));
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "a:WM_LBUTTONDBLCLK"), 1);

  // Too slow for a double click.
  TGuiDriver::Click(A);
  TGuiDriver::Advance(GetDoubleClickTime() + 1);
  TGuiDriver::Click(A);
  EXPECT_EQ(dbl, 1);

  // A class without CS_DBLCLKS gets two plain presses.
  B->ControlStyle.Exclude(csDoubleClicks);
  B->RecreateWnd();
  Log.clear();
  TGuiDriver::DoubleClick(B);
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "b:WM_LBUTTONDOWN"), 2);
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "b:WM_LBUTTONDBLCLK"), 0);
}

TEST_F(ControlsTest, ContextMenuComesOnTheRightButtonReleaseOnlyOnce) {
  auto* pm = new TPopupMenu(Form);
  for (const char* cap : {"Copy", "Paste"}) {
    auto* it = new TMenuItem(Form);
    it->Caption = cap;
    pm->Items()->Add(it);
  }
  std::string chosen;
  pm->Items()->Items(1)->OnClick = [&](TObject*) { chosen = "Paste"; };
  A->SetPopupMenu(pm);
  TGuiDriver::ChoosePopupItem(1);
  TGuiDriver::MouseDown(A, mbRight, 5, 5);
  EXPECT_TRUE(TGuiDriver::PopupLog().empty());
  TGuiDriver::MouseUp(A, mbRight, 5, 5);
  ASSERT_EQ(TGuiDriver::PopupLog().size(), 1u);
  EXPECT_EQ(TGuiDriver::PopupLog()[0], (std::vector<std::string>{"Copy", "Paste"}));
  EXPECT_EQ(chosen, "Paste");
  EXPECT_EQ(pm->PopupComponent, A);

  // A popup opened from OnMouseDown is not followed by a second one on the release.
  A->SetPopupMenu(nullptr);
  B->SetPopupMenu(pm);
  B->OnMouseDown = [&](TObject*, TMouseButton Button, TShiftState, Integer X, Integer Y) {
    if (Button != mbRight) return;
    TPoint p = B->ClientToScreen({X, Y});
    pm->Popup(p.X + 55, p.Y + 20);
  };
  TGuiDriver::ChoosePopupItem(-1);
  TGuiDriver::Click(B, 5, 5, mbRight);
  EXPECT_EQ(TGuiDriver::PopupLog().size(), 2u);
}

TEST_F(ControlsTest, WindowTimersDeliverWmTimerOnTheVirtualClock) {
  SetTimer(A->Handle(), 1, 100, nullptr);
  TGuiDriver::Advance(350);
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "a:WM_TIMER"), 3);
  KillTimer(A->Handle(), 1);
  TGuiDriver::Advance(500);
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "a:WM_TIMER"), 3);
}

TEST_F(ControlsTest, PaintingGoesThroughWmPaintOntoTheWindowImage) {
  auto* p = new TPaintBox(Form);
  p->SetBounds(0, 200, 50, 50);
  p->SetParent(Form);
  p->OnPaint = [&](TObject*) {
    p->Canvas()->Brush()->SetColor(clRed);
    p->Canvas()->FillRect(Rect(10, 10, 20, 20));
  };
  Form->SetColor(clWhite);
  EXPECT_EQ(TGuiDriver::PixelAt(Form, 15, 215), static_cast<COLORREF>(clRed));
  EXPECT_EQ(TGuiDriver::PixelAt(Form, 5, 205), static_cast<COLORREF>(clWhite));
  EXPECT_EQ(TGuiDriver::PixelAt(Form, 25, 215), static_cast<COLORREF>(clWhite));  // right edge excluded
}

// GetUpdateRect reports what was invalidated since the window last painted, in client
// coordinates (inside a border), as one bounding rectangle; ValidateRect takes from it.
TEST_F(ControlsTest, UpdateRectIsWhatWasInvalidatedSinceThePaint) {
  auto* bordered = new TPanel(Form);
  bordered->SetBounds(10, 100, 100, 60);
  bordered->SetParent(Form);
  bordered->SetBorderStyle(bsSingle);
  TGuiDriver::WaitIdle();
  TRect r{1, 2, 3, 4};
  EXPECT_FALSE(GetUpdateRect(bordered->Handle(), &r, false));
  EXPECT_EQ(r, Rect(0, 0, 0, 0));

  const TRect a = Rect(5, 5, 15, 10), b = Rect(30, 20, 40, 25);
  InvalidateRect(bordered->Handle(), &a, false);
  InvalidateRect(bordered->Handle(), &b, true);
  ASSERT_TRUE(GetUpdateRect(bordered->Handle(), &r, false));
  EXPECT_EQ(r, Rect(5, 5, 40, 25));
  ValidateRect(bordered->Handle(), &b);
  ASSERT_TRUE(GetUpdateRect(bordered->Handle(), &r, false));
  EXPECT_EQ(r, a);
  // Past the client area counts only inside it.
  const TRect beyond = Rect(90, 50, 200, 200);
  InvalidateRect(bordered->Handle(), &beyond, false);
  ASSERT_TRUE(GetUpdateRect(bordered->Handle(), &r, false));
  EXPECT_EQ(r, Rect(5, 5, bordered->ClientWidth(), bordered->ClientHeight()));
  ValidateRect(bordered->Handle(), nullptr);
  EXPECT_FALSE(GetUpdateRect(bordered->Handle(), &r, false));

  // The whole window, then painting validates it.
  bordered->Invalidate();
  ASSERT_TRUE(GetUpdateRect(bordered->Handle(), &r, false));
  EXPECT_EQ(r, bordered->ClientRect());
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(GetUpdateRect(bordered->Handle(), &r, false));
}


// A window whose picture is bands of colour, one per 10 pixels of its content shown from Offset
// down; it keeps the rectangles each paint was asked to repaint.
class TBandsControl : public TCustomControl {
  FW_CLASS(TBandsControl, TCustomControl)
 public:
  using TCustomControl::TCustomControl;
  static COLORREF BandColor(Integer ContentY) {
    const Integer band = ContentY / 10;
    return RGB(static_cast<Byte>(band * 23), static_cast<Byte>(255 - band * 11), static_cast<Byte>(band % 2 ? 0x40 : 0xC0));
  }
  Integer Offset = 0;
  std::vector<TRect> Painted;

 protected:
  void Paint() override {
    for (const TRect& r : GetPaintRects(Handle())) Painted.push_back(r);
    for (Integer y = 0; y < ClientHeight(); ++y) {
      Canvas()->Brush()->SetColor(static_cast<TColor>(BandColor(y + Offset)));
      Canvas()->FillRect(Rect(0, y, ClientWidth(), y + 1));
    }
  }
};

// ScrollWindowEx moves the window's pixels on the screen and repaints only what the move uncovers;
// a child window over the area is not dragged along with the pixels.
TEST_F(ControlsTest, ScrollWindowMovesThePixelsAndRepaintsOnlyTheUncoveredStrip) {
  auto* bands = new TBandsControl(Form);
  bands->SetBounds(10, 60, 200, 100);
  bands->SetParent(Form);
  bands->Repaint();
  TGuiDriver::WaitIdle();
  bands->Painted.clear();

  bands->Offset = 20;
  TRect update;
  EXPECT_EQ(ScrollWindowEx(bands->Handle(), 0, -20, nullptr, nullptr, nullptr, &update, SW_INVALIDATE), SIMPLEREGION);
  EXPECT_EQ(update, Rect(0, 80, 200, 100));
  TRect pending;
  ASSERT_TRUE(GetUpdateRect(bands->Handle(), &pending, false));
  EXPECT_EQ(pending, update);
  TGuiDriver::WaitIdle();
  ASSERT_FALSE(bands->Painted.empty());
  for (const TRect& r : bands->Painted) {
    SCOPED_TRACE(r.Top);
    EXPECT_GE(r.Top, 80);
  }
  const TGuiDriver::TPixels shown = TGuiDriver::GrabShownPixels(bands);
  ASSERT_GT(shown.Width, 0);
  Integer wrong = 0;
  for (Integer y = 0; y < 100; ++y) wrong += shown.At(5, y) != TBandsControl::BandColor(y + 20) ? 1 : 0;
  EXPECT_EQ(wrong, 0);

  // The pixels a child window covers are not the window's: where they would land is repainted,
  // and the child stays in place.
  auto* child = new TPanel(bands);
  child->SetBounds(150, 40, 20, 20);
  child->SetColor(clYellow);
  child->SetBevelOuter(bvNone);
  child->SetParent(bands);
  TGuiDriver::WaitIdle();
  bands->Offset = 40;
  EXPECT_EQ(ScrollWindowEx(bands->Handle(), 0, -20, nullptr, nullptr, nullptr, &update, SW_INVALIDATE), COMPLEXREGION);
  EXPECT_EQ(update, Rect(0, 20, 200, 100));
  TGuiDriver::WaitIdle();
  const TGuiDriver::TPixels withChild = TGuiDriver::GrabShownPixels(bands);
  EXPECT_EQ(withChild.At(160, 50), static_cast<COLORREF>(clYellow));
  EXPECT_EQ(withChild.At(160, 25), TBandsControl::BandColor(65));
  EXPECT_EQ(withChild.At(5, 25), TBandsControl::BandColor(65));
  delete child;
  TGuiDriver::WaitIdle();

  // What was invalidated inside the area moves with it; a sub-rectangle scrolls alone; a diagonal
  // move uncovers an L; a move past the area uncovers all of it.
  struct Case {
    TRect Scroll;
    Integer DX, DY;
    TRect Update;
    Integer Kind;
  };
  const Case cases[] = {{Rect(0, 0, 200, 50), 0, 10, Rect(0, 0, 200, 10), SIMPLEREGION},
                        {Rect(0, 0, 200, 100), 5, 5, Rect(0, 0, 200, 100), COMPLEXREGION},
                        {Rect(20, 20, 60, 60), 0, -50, Rect(20, 20, 60, 60), SIMPLEREGION},
                        {Rect(0, 0, 200, 100), 0, 0, Rect(0, 0, 0, 0), NULLREGION}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Scroll.Bottom * 100 + c.DY);
    EXPECT_EQ(ScrollWindowEx(bands->Handle(), c.DX, c.DY, &c.Scroll, &c.Scroll, nullptr, &update, SW_INVALIDATE), c.Kind);
    EXPECT_EQ(update, c.Update);
    TGuiDriver::WaitIdle();
  }
  const TRect marked = Rect(0, 30, 200, 40);
  InvalidateRect(bands->Handle(), &marked, false);
  const TRect upper = Rect(0, 0, 200, 50);
  ScrollWindowEx(bands->Handle(), 0, -5, &upper, &upper, nullptr, nullptr, 0);
  ASSERT_TRUE(GetUpdateRect(bands->Handle(), &pending, false));
  EXPECT_EQ(pending, Rect(0, 25, 200, 35));
}

}  // namespace
