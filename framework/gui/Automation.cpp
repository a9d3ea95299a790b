/*
 * Drives the user interface from a program: it makes keyboard, mouse, menu and drop input, lets
 * the message loop handle it, and reads back pixels and state. Keys change the key table and are
 * queued, while mouse input and drag events are delivered at once. Input calls then run the loop
 * through WaitIdle, but the Queue calls and RunInLoop leave their work for a later turn. Popup
 * menus are answered from choices queued beforehand, held with the popup log in state shared by
 * the whole process until Reset.
 */
#include "framework/gui/Automation.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <deque>
#include <memory>

#include "framework/gui/AppInternal.h"
#include "framework/gui/QtBridge.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/SysUtils.h"

namespace {

// Indexes waiting to answer popups, oldest first. ChoosePopupItem appends, the responder takes one
// for each popup, and Reset drops what is left.
std::deque<Integer>& PopupChoices() {
  static std::deque<Integer> q;
  return q;
}
// One entry for each popup the responder answered: the captions of its visible items as stored,
// ampersands included.
std::vector<std::vector<std::string>>& Popups() {
  static std::vector<std::vector<std::string>> v;
  return v;
}
bool gResponderInstalled = false;

// Runs its body once per process. Until the first ChoosePopupItem call, popups are neither logged
// nor answered here; afterwards the responder stays installed, even across Reset.
void InstallResponder() {
  if (gResponderInstalled) return;
  gResponderInstalled = true;
  SetPopupResponder([](TPopupMenu* m) -> TMenuItem* {
    std::vector<TMenuItem*> visible;
    std::vector<std::string> captions;
    for (Integer i = 0; i < m->Items()->Count(); ++i) {
      TMenuItem* it = m->Items()->Items(i);
      // Hidden items are left out before indexes are counted. With Open, a hidden Save and Close,
      // index 1 picks Close. Nothing else is filtered, so a visible item counts whatever its kind.
      if (!it->Visible()) continue;
      visible.push_back(it);
      captions.push_back(it->Caption);
    }
    // Logged before the check for a choice, so a popup that raises the exception below still
    // appears in the log.
    Popups().push_back(captions);
    if (PopupChoices().empty()) throw Exception("Unexpected popup menu");
    Integer idx = PopupChoices().front();
    PopupChoices().pop_front();
    // An index outside the visible items, such as -1, uses up its turn and closes the popup with
    // nothing chosen.
    if (idx < 0 || idx >= static_cast<Integer>(visible.size())) return nullptr;
    return visible[static_cast<size_t>(idx)];
  });
}

// The character a key gives with these modifiers, or 0 for none. Letters are computed directly:
// Ctrl+C gives 67 - 65 + 1 = 3, and A without Shift gives 65 + 32 = 97, 'a'.
char CharOfKey(Word vk, bool shift, bool ctrl) {
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return static_cast<char>(vk - 'A' + 1);
    return static_cast<char>(shift ? vk : vk + 32);
  }
  // Past the letters, a key held with Ctrl gives no character, so this test must stay ahead of
  // Return, Tab and the others.
  if (ctrl) return 0;
  if (vk == VK_RETURN) return 13;
  if (vk == VK_ESCAPE) return 27;
  if (vk == VK_BACK) return 8;
  if (vk == VK_TAB) return 9;
  if (vk == VK_SPACE) return ' ';
  UINT c = MapVirtualKey(vk, MAPVK_VK_TO_CHAR);
  if (!c || vk == VK_DELETE) return 0;
  // The key map knows only the unshifted character, so the shifted one is found backwards: the
  // printable character whose scan names this key with the Shift bit 0x100. Where '!' is Shift+1
  // its scan is 0x131, and the low byte 0x31 is the key '1'. When none matches, the unshifted
  // character is used.
  if (shift) {
    for (int ch = 32; ch < 127; ++ch) {
      SmallInt s = VkKeyScan(static_cast<char>(ch));
      if (s != -1 && (s & 0xFF) == vk && (s & 0x100)) return static_cast<char>(ch);
    }
  }
  return static_cast<char>(c);
}

void SetModifiers(TShiftState Shift, bool Down) {
  if (Shift.Contains(ssShift)) SetKeyDown(VK_SHIFT, Down);
  if (Shift.Contains(ssCtrl)) SetKeyDown(VK_CONTROL, Down);
  if (Shift.Contains(ssAlt)) SetKeyDown(VK_MENU, Down);
}

// Updates the key table before queueing, because QueueKeyInput takes its snapshot of the table at
// that moment. Modifiers change only in the table; no messages of their own are queued. A key
// going down leaves them held until the matching key goes up with the same Shift.
void Key(Word VK, TShiftState Shift, bool Down, bool WithChar) {
  bool alt = Shift.Contains(ssAlt);
  SetModifiers(Shift, true);
  SetKeyDown(VK, Down);
  // The WM_KEY* data word: repeat count 1, bit 29 while Alt is held, and bits 30 and 31 for a
  // release. Releasing a key with Alt gives 0xE0000001.
  Integer data = 1 | (alt ? 0x20000000 : 0) | (Down ? 0 : static_cast<Integer>(0xC0000000u));
  // With Alt the key goes out as WM_SYSKEYDOWN and carries no character.
  char ch = Down && WithChar && !alt ? CharOfKey(VK, Shift.Contains(ssShift), Shift.Contains(ssCtrl)) : 0;
  QueueKeyInput(Down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP), VK, data, ch);
  // Released after the key-up is queued, so its snapshot still shows the modifiers held.
  if (!Down) SetModifiers(Shift, false);
}

// A windowless control gets its input through its parent's window. A control without a parent
// gives nullptr, and DeliverMouseInput then looks for the window at the point.
TWinControl* WindowOf(TControl* C) {
  if (auto* w = dynamic_cast<TWinControl*>(C)) return w;
  return C->Parent();
}

// X and Y are client coordinates of C. No device time is passed, so double clicks are timed on the
// layer's clock.
void Mouse(UINT Msg, TControl* C, Integer X, Integer Y, Integer Delta = 0) {
  TPoint s = C->ClientToScreen({X, Y});
  DeliverMouseInput(Msg, s, WindowOf(C), Delta);
}

}  // namespace

void TGuiDriver::NotFound(const std::string& Path) { throw Exception("Component not found: " + Path); }

// Resolves a dotted path such as "Form1.Panel1.Edit1": the first part names a form or, when no
// form matches, a data module, and each further part is looked up in the component found before
// it. Answers nullptr as soon as a part is missing.
TComponent* TGuiDriver::Find(const std::string& Path) {
  if (!Screen) return nullptr;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = Path.find('.', start);
    parts.push_back(Path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  TComponent* root = nullptr;
  for (Integer i = 0; i < Screen->FormCount() && !root; ++i)
    if (SameText(Screen->Forms(i)->Name(), parts[0])) root = Screen->Forms(i);
  for (Integer i = 0; i < Screen->DataModuleCount() && !root; ++i)
    if (SameText(Screen->DataModules(i)->Name(), parts[0])) root = Screen->DataModules(i);
  for (size_t i = 1; root && i < parts.size(); ++i) root = root->FindComponent(parts[i]);
  return root;
}

// Both halves are queued before the loop runs, so the handlers of the key-down run when the key
// table already shows the key released; the queued snapshot keeps the state of the press.
void TGuiDriver::PressKey(Word VK, TShiftState Shift) {
  Key(VK, Shift, true, true);
  Key(VK, Shift, false, false);
  WaitIdle();
}
// The key and its modifiers stay down in the table until KeyUp is called with the same Shift.
void TGuiDriver::KeyDown(Word VK, TShiftState Shift) {
  Key(VK, Shift, true, true);
  WaitIdle();
}
void TGuiDriver::KeyUp(Word VK, TShiftState Shift) {
  Key(VK, Shift, false, false);
  WaitIdle();
}

namespace {
// Queues the input of one typed character (its key, with Shift when the layout needs it).
void QueueChar(char c) {
  SmallInt s = VkKeyScan(c);
  // No key types this character, so it goes out as a bare WM_CHAR without key-down or key-up. The
  // cast to Byte keeps codes above 127 positive: 0xE9 arrives as 233, not -23.
  if (s == -1) {
    QueueKeyInput(WM_CHAR, static_cast<Byte>(c), 1, 0);
    return;
  }
  Word vk = static_cast<Word>(s & 0xFF);
  TShiftState sh;
  if (s & 0x100) sh.Include(ssShift);
  SetModifiers(sh, true);
  SetKeyDown(vk, true);
  // The character is passed as given instead of being worked out from the key, so the text arrives
  // exactly as written.
  QueueKeyInput(WM_KEYDOWN, vk, 1, c);
  SetKeyDown(vk, false);
  QueueKeyInput(WM_KEYUP, vk, static_cast<Integer>(0xC0000001u), 0);
  SetModifiers(sh, false);
}
}  // namespace

// Runs the loop after each character, so whatever one character sets off is handled before the
// next is queued. QueueText queues the whole text at once and leaves it to the next loop that
// runs.
void TGuiDriver::TypeText(const std::string& Text) {
  for (char c : Text) {
    QueueChar(c);
    WaitIdle();
  }
}

void TGuiDriver::QueueText(const std::string& Text) {
  for (char c : Text) QueueChar(c);
}

void TGuiDriver::QueueKeys(Word VK, TShiftState Shift) {
  Key(VK, Shift, true, true);
  Key(VK, Shift, false, false);
}

void TGuiDriver::MouseDown(TControl* C, TMouseButton B, Integer X, Integer Y) {
  // A button other than left or right counts as the middle one, here and in MouseUp.
  Mouse(B == mbLeft ? WM_LBUTTONDOWN : B == mbRight ? WM_RBUTTONDOWN : WM_MBUTTONDOWN, C, X, Y);
  WaitIdle();
}
void TGuiDriver::MouseUp(TControl* C, TMouseButton B, Integer X, Integer Y) {
  Mouse(B == mbLeft ? WM_LBUTTONUP : B == mbRight ? WM_RBUTTONUP : WM_MBUTTONUP, C, X, Y);
  WaitIdle();
}
void TGuiDriver::MouseMove(TControl* C, Integer X, Integer Y) {
  Mouse(WM_MOUSEMOVE, C, X, Y);
  WaitIdle();
}
void TGuiDriver::Wheel(TControl* C, Integer Delta) {
  Mouse(WM_MOUSEWHEEL, C, C->Width() / 2, C->Height() / 2, Delta);
  WaitIdle();
}

// Plays a whole drag from another program: enter, then move and drop if the target accepts the
// enter, or leave if it does not. Answers the effect the target chose, or DROPEFFECT_NONE when it
// refused or the control has no widget. The events only point to the data, so md must live until
// the last one has been sent.
DWORD TGuiDriver::DropData(TWinControl* C, Integer X, Integer Y, const TDataObject& Data, TShiftState Shift,
                           DWORD Allowed) {
  QWidget* w = ControlWidget(C);
  if (!w) return DROPEFFECT_NONE;
  std::unique_ptr<QMimeData> md(MimeDataOfContents(Data.Formats()));
  Qt::DropActions actions;
  if (Allowed & DROPEFFECT_COPY) actions |= Qt::CopyAction;
  if (Allowed & DROPEFFECT_MOVE) actions |= Qt::MoveAction;
  if (Allowed & DROPEFFECT_LINK) actions |= Qt::LinkAction;
  Qt::KeyboardModifiers mods;
  if (Shift.Contains(ssCtrl)) mods |= Qt::ControlModifier;
  if (Shift.Contains(ssShift)) mods |= Qt::ShiftModifier;
  const Integer f = C->FrameWidth();
  // Turns client coordinates into widget coordinates, which start outside the frame and above the
  // menu bar. With a frame of 2 and a bar of 20, (10, 5) becomes (12, 27).
  const QPoint at(X + f, Y + f + MenuBarHeightOf(C));
  QDragEnterEvent enter(at, actions, md.get(), Qt::LeftButton, mods);
  QCoreApplication::sendEvent(w, &enter);
  DWORD effect = DROPEFFECT_NONE;
  if (enter.isAccepted()) {
    QDragMoveEvent move(at, actions, md.get(), Qt::LeftButton, mods);
    QCoreApplication::sendEvent(w, &move);
    QDropEvent drop(QPointF(at), actions, md.get(), Qt::LeftButton, mods);
    QCoreApplication::sendEvent(w, &drop);
    if (drop.isAccepted()) {
      switch (drop.dropAction()) {
        case Qt::CopyAction: effect = DROPEFFECT_COPY; break;
        case Qt::MoveAction: effect = DROPEFFECT_MOVE; break;
        case Qt::LinkAction: effect = DROPEFFECT_LINK; break;
        default: break;
      }
    }
  } else {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(w, &leave);
  }
  WaitIdle();
  return effect;
}

void TGuiDriver::Click(TControl* C, Integer X, Integer Y, TMouseButton Button) {
  // A negative coordinate means the middle, for each axis separately: X = -1, Y = 3 on a control
  // 80 wide clicks at (40, 3).
  if (X < 0) X = C->ClientWidth() / 2;
  if (Y < 0) Y = C->ClientHeight() / 2;
  MouseDown(C, Button, X, Y);
  MouseUp(C, Button, X, Y);
}

// Just two clicks in a row: the input path recognises the second as a double click by its timing.
// Handlers of the first click have run before the second starts.
void TGuiDriver::DoubleClick(TControl* C, Integer X, Integer Y) {
  Click(C, X, Y);
  Click(C, X, Y);
}

// Walks a path such as "File|Save" one level at a time. A step matches an item's Name in any case,
// or its caption in exact case with the accelerator marks removed; the first match in menu order
// wins, and a missing step gives nullptr.
TMenuItem* TGuiDriver::FindMenuItem(TMenu* Menu, const std::string& Path) {
  if (!Menu) return nullptr;
  auto plain = [](const std::string& c) {
    std::string out;
    for (size_t i = 0; i < c.size(); ++i) {
      // Drops a single '&' and turns a doubled one into one: "&Save && E&xit" becomes "Save &
      // Exit".
      if (c[i] == '&' && i + 1 < c.size() && c[i + 1] != '&') continue;
      if (c[i] == '&') ++i;
      out += c[i];
    }
    return out;
  };
  TMenuItem* item = Menu->Items();
  size_t start = 0;
  while (item) {
    size_t bar = Path.find('|', start);
    std::string step = Path.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    TMenuItem* next = nullptr;
    for (Integer i = 0; i < item->Count() && !next; ++i) {
      TMenuItem* sub = item->Items(i);
      if (SameText(sub->Name(), step) || plain(sub->Caption) == plain(step)) next = sub;
    }
    item = next;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return item;
}

void TGuiDriver::ClickMenu(TMenuItem* Item) {
  if (!Item) return;
  Item->Click();
  WaitIdle();
}

// Must be called before the popup opens, once for each popup expected, in the order they will
// appear.
void TGuiDriver::ChoosePopupItem(Integer Index) {
  InstallResponder();
  PopupChoices().push_back(Index);
}

// A reference to the live log: it grows with later popups and Reset empties it, so copy it to keep
// it.
const std::vector<std::vector<std::string>>& TGuiDriver::PopupLog() { return Popups(); }

// Moves the layer's time forward and then runs the loop, so that work the new time made due can be
// handled. Raises an exception when the clock in use is not a virtual one.
void TGuiDriver::Advance(Int64 Ms) {
  auto* v = dynamic_cast<TVirtualClock*>(&Clock());
  if (!v) throw Exception("Advance needs the virtual clock");
  v->Advance(Ms);
  WaitIdle();
}

// Returns before Step has run. Step takes its place behind the messages already posted, and an
// exception it raises goes to the application's handler.
void TGuiDriver::RunInLoop(std::function<void()> Step) { QueueCall(std::move(Step)); }

// Runs turns without blocking until nothing is queued. A turn comes before the first check because
// Qt may hold events the layer's queue does not know of. False means work remained after MaxTurns,
// as when handlers keep posting messages.
bool TGuiDriver::WaitIdle(Integer MaxTurns) {
  for (Integer i = 0; i < MaxTurns; ++i) {
    RunLoopTurn(false);
    if (!QueueHasWork()) return true;
  }
  return !QueueHasWork();
}

std::vector<TCustomForm*> TGuiDriver::ModalStack() {
  return Screen ? Screen->ModalStack() : std::vector<TCustomForm*>{};
}

// Only sets the result of the topmost modal form and does not run the loop; the form closes when
// its own modal loop sees the result.
void TGuiDriver::CloseModal(TModalResult Result) {
  if (!Screen || Screen->ModalStack().empty()) throw Exception("No modal form");
  Screen->ModalStack().back()->SetModalResult(Result);
}

namespace {
QImage GrabImage(TWinControl* Window) {
  QWidget* w = ControlWidget(Window);
  if (!w) return QImage();
  // A form's picture is its client area, without the menu bar its window holds above it.
  const int bar = MenuBarHeightOf(Window);
  // The widget paints itself into the picture, so this works for a window that is covered or not
  // shown, and says nothing about what the screen holds.
  return w->grab(QRect(0, bar, w->width(), w->height() - bar)).toImage();
}
}  // namespace

std::vector<Byte> TGuiDriver::Grab(TWinControl* Window) {
  QImage img = GrabImage(Window);
  if (img.isNull()) return {};
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return std::vector<Byte>(bytes.begin(), bytes.end());
}

bool TGuiDriver::GrabToFile(TWinControl* Window, const std::string& FileName) {
  QImage img = GrabImage(Window);
  return !img.isNull() && img.save(QString::fromStdString(FileName), "PNG");
}

// Paints the whole window for one pixel; to read several, take GrabPixels once and ask it.
COLORREF TGuiDriver::PixelAt(TWinControl* Window, Integer X, Integer Y) { return GrabPixels(Window).At(X, Y); }

namespace {
TGuiDriver::TPixels PixelsOf(const QImage& Image, TWinControl* Window) {
  TGuiDriver::TPixels px;
  if (Image.isNull()) return px;
  // Gives every pixel 32 bits, which the cast of each row to QRgb below relies on.
  QImage img = Image.convertToFormat(QImage::Format_RGB32);
  px.Width = img.width();
  px.Height = img.height();
  px.FrameWidth = Window->FrameWidth();
  px.Colors.reserve(static_cast<size_t>(px.Width) * static_cast<size_t>(px.Height));
  for (Integer y = 0; y < px.Height; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (Integer x = 0; x < px.Width; ++x) px.Colors.push_back(ColorRefFromQRgb(row[x]));
  }
  return px;
}
}  // namespace

// Takes client coordinates and shifts them past the frame, so negative values down to -FrameWidth
// reach the frame itself. With a frame of 2 and Width 100, (3, 1) reads column 5 of row 3, index
// 305. Points outside the picture answer 0xFFFFFFFF.
COLORREF TGuiDriver::TPixels::At(Integer X, Integer Y) const {
  X += FrameWidth;
  Y += FrameWidth;
  if (X < 0 || Y < 0 || X >= Width || Y >= Height) return 0xFFFFFFFFu;
  return Colors[static_cast<size_t>(Y) * static_cast<size_t>(Width) + static_cast<size_t>(X)];
}

TGuiDriver::TPixels TGuiDriver::GrabPixels(TWinControl* Window) { return PixelsOf(GrabImage(Window), Window); }

// Waits up to 5 seconds for the window system to show the top-level window, then repaints it at
// once. The wait uses real time, since a virtual layer clock would stand still here and the loop
// would never end.
bool TGuiDriver::WaitExposed(TWinControl* Window) {
  QWidget* w = ControlWidget(Window);
  if (!w) return false;
  QWidget* top = w->window();
  QElapsedTimer waited;
  waited.start();
  // The native window may not exist at first, so its handle is fetched again on each check.
  auto exposed = [top] { return top->windowHandle() && top->windowHandle()->isExposed(); };
  while (!exposed() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if (!exposed()) return false;
  top->repaint();
  QCoreApplication::processEvents();
  return true;
}

TGuiDriver::TPixels TGuiDriver::GrabScreenPixels(TWinControl* Window) {
  // The read is a round trip to the window system, so everything painted before it is on the
  // screen by then.
  if (!WaitExposed(Window)) return {};
  QWidget* w = ControlWidget(Window);
  QWidget* top = w->window();
  QScreen* screen = top->screen();
  if (!screen) return {};
  // A form's client area starts below the menu bar its window holds.
  const int bar = MenuBarHeightOf(Window);
  QPoint at = w->mapToGlobal(QPoint(0, bar));
  // Reads the desktop at the window's place, so another window lying over it is in the picture
  // too.
  return PixelsOf(screen->grabWindow(0, at.x(), at.y(), w->width(), w->height() - bar).toImage(), Window);
}

// Like GrabScreenPixels but without waiting or repainting: it shows what has really reached the
// screen so far. Empty when the window is not exposed.
TGuiDriver::TPixels TGuiDriver::GrabShownPixels(TWinControl* Window) {
  QWidget* w = ControlWidget(Window);
  QWidget* top = w ? w->window() : nullptr;
  if (!top || !top->windowHandle() || !top->windowHandle()->isExposed() || !top->screen()) return {};
  const int bar = MenuBarHeightOf(Window);
  const QPoint at = w->mapToGlobal(QPoint(0, bar));
  return PixelsOf(top->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height() - bar).toImage(), Window);
}

// Covers the primary screen only. Pending events are handled first so that waiting paints get
// through; the file is written only when a name is given, and a failed save does not change the
// result.
TGuiDriver::TPixels TGuiDriver::GrabWholeScreen(const std::string& FileName) {
  EnsureGuiApplication();
  QCoreApplication::processEvents();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const QImage img = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  if (!FileName.empty()) img.save(QString::fromStdString(FileName), "PNG");
  TPixels px;
  px.Width = img.width();
  px.Height = img.height();
  px.Colors.reserve(static_cast<size_t>(px.Width) * static_cast<size_t>(px.Height));
  for (Integer y = 0; y < px.Height; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (Integer x = 0; x < px.Width; ++x) px.Colors.push_back(ColorRefFromQRgb(row[x]));
  }
  return px;
}

bool TGuiDriver::IsFocusWindow(TWinControl* Window) {
  QWidget* w = ControlWidget(Window);
  // Compares top-level windows, so it is true for every control of the active form, whichever has
  // the focus. The handle is tested first because with no native window and no focus window two
  // null pointers would compare equal.
  return w && w->window()->windowHandle() && QGuiApplication::focusWindow() == w->window()->windowHandle();
}

std::string TGuiDriver::PlatformName() {
  EnsureGuiApplication();
  return QGuiApplication::platformName().toStdString();
}

// Leaves the responder installed, so a popup that opens afterwards without a new choice raises
// "Unexpected popup menu". Keys still held and queued input are not touched.
void TGuiDriver::Reset() {
  PopupChoices().clear();
  Popups().clear();
}
