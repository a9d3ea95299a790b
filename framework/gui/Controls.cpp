#include "framework/gui/Controls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <set>
#include <climits>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>

#include "framework/gui/AppInternal.h"
#include "framework/gui/CaretInternal.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/HintsInternal.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"
#include "framework/gui/Menus.h"
#include "framework/gui/QtBridge.h"
#include "framework/gui/ScrollBars.h"
#include "framework/rtl/Clock.h"

// ==== Handles =============================================================================================
namespace {

std::unordered_map<HWND, TWinControl*>& Windows() {
  static std::unordered_map<HWND, TWinControl*> w;
  return w;
}
uintptr_t gNextHandle = 0x1000;

HWND NewHandle(TWinControl* c) {
  gNextHandle += 0x10;
  HWND h = reinterpret_cast<HWND>(gNextHandle);
  Windows()[h] = c;
  return h;
}

TWinControl* gFocus = nullptr;
TControl* gCapture = nullptr;
TControl* gMouseControl = nullptr;  // the control under the pointer (CM_MOUSEENTER/LEAVE)

}  // namespace

TWinControl* FindControl(HWND Handle) {
  if (!Handle) return nullptr;
  auto it = Windows().find(Handle);
  return it == Windows().end() ? nullptr : it->second;
}
bool IsWindow(HWND Handle) { return FindControl(Handle) != nullptr; }

// ==== The Qt widget behind a window control ===============================================================
struct TWinControl::Impl {
  class Widget;
  QWidget* W = nullptr;
  HDC PaintDC = nullptr;       // during WM_PAINT
  QImage Image;                // the last painted image (GetDC draws here)
  bool Painting = false;
  // What the layer invalidated since the window last painted, in window coordinates (the
  // window's update region as GetUpdateRect reports it). Qt's own repaints (exposure, resizing)
  // are not in it.
  QRegion Pending;
  TRect PaintRect{};           // during WM_PAINT: the area being repainted, client coordinates
  QRegion PaintRegion;         // during WM_PAINT: the same area rectangle by rectangle
  Integer MenuBar = 0;         // a form's menu bar height its children were placed under
};

namespace {
LRESULT RunHooks(Integer Kind, Integer Code, WPARAM W, LPARAM L);
// Alt is down and neither another key nor a mouse button went down since it was pressed.
bool gAltAlone = false;
}  // namespace
void NotifyNonClientPress(TCustomForm* F);

class TWinControl::Impl::Widget : public QWidget {
 public:
  Widget(TWinControl* Owner, QWidget* ParentWidget, Qt::WindowFlags Flags)
      : QWidget(ParentWidget, Flags), FOwner(Owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(ParentWidget ? Qt::NoFocus : Qt::StrongFocus);
  }
  TWinControl* FOwner;

 protected:
  bool event(QEvent* e) override {
    const bool sync = e->type() == QEvent::UpdateRequest;
    const bool handled = QWidget::event(e);
    // The application's layout direction changed (Qt tells every window whose direction follows
    // it): the control hears the framework's notification. A widget whose window was destroyed in
    // this turn waits for its deletion without a control.
    if (e->type() == QEvent::LayoutDirectionChange && FOwner) {
      try {
        FOwner->Perform(CM_BIDIMODECHANGED, 0, 0);
      } catch (...) {
        HandleLoopException();
      }
    }
    // The window's repaint has run: what was invalidated in it is painted now, or lies under a
    // child window and needs no painting; nothing of the window is pending any more.
    if (sync) ClearPending(FOwner);
    return handled;
  }
  void ClearPending(TWinControl* c) {
    Impl* impl = c ? c->WindowImpl() : nullptr;
    if (!impl || !impl->W || impl->W->window() != window()) return;
    impl->Pending = QRegion();
    for (Integer i = 0; i < c->ControlCount(); ++i)
      if (auto* w = dynamic_cast<TWinControl*>(c->Controls(i))) ClearPending(w);
  }
  void paintEvent(QPaintEvent* e) override {
    TWinControl* c = FOwner;
    Impl* impl = c->WindowImpl();
    if (!impl) return;
    impl->Pending = QRegion();  // painting validates the window
    if (width() <= 0 || height() <= 0) return;
    // The window's last picture is painted over where it is out of date: only the area to repaint
    // starts from the control's colour (a new size starts whole). Reusing it spares allocating and
    // clearing a window-sized image on every paint.
    const QColor background = QColorFromColorRef(ColorToRGB(c->Color()));
    // A form's window holds its menu bar above the client area; the picture is the client's.
    auto* form = dynamic_cast<TCustomForm*>(c);
    const int bar = form ? form->MenuBarHeight() : 0;
    const QSize pictureSize(width(), height() - bar);
    if (pictureSize.height() <= 0) return;
    QImage img;
    if (impl->Image.size() == pictureSize && impl->Image.format() == QImage::Format_RGB32) {
      img = std::move(impl->Image);
      impl->Image = QImage();
      QPainter fp(&img);
      for (const QRect& r : e->region()) fp.fillRect(r.translated(0, -bar), background);
    } else {
      img = QImage(pictureSize, QImage::Format_RGB32);
      img.fill(background);
    }
    if (c->WindowExStyle() & WS_EX_TRANSPARENT) {
      // The parent's pixels under the control.
      if (c->Parent() && c->Parent()->WindowImpl() && !c->Parent()->WindowImpl()->Image.isNull()) {
        QPainter bp(&img);
        Integer pf = c->Parent()->FrameWidth();
        bp.drawImage(QPoint(0, 0), c->Parent()->WindowImpl()->Image,
                     QRect(c->Left() + pf, c->Top() + pf, width(), height()));
      }
    }
    HDC dc = CreateDcOnImage(&img);
    impl->PaintDC = dc;
    impl->Painting = true;
    {
      const QRect b = e->region().boundingRect().translated(0, -bar);
      const Integer f = c->FrameWidth();
      impl->PaintRect = TRect{b.left() - f, b.top() - f, b.right() + 1 - f, b.bottom() + 1 - f};
      impl->PaintRegion = e->region().translated(-f, -bar - f);
    }
    try {
      // The client area is painted with its origin inside the frame and clipped to it; the frame
      // is drawn afterwards in window coordinates.
      Integer f = c->FrameWidth();
      Integer saved = SaveDC(dc);
      if (f > 0) {
        SetViewportOrgEx(dc, f, f, nullptr);
        IntersectClipRect(dc, 0, 0, width() - 2 * f, height() - 2 * f);
      }
      TMessage m{WM_PAINT, 0, 0, 0};
      c->WndProc(m);
      RestoreDC(dc, saved);
      if (f > 0) {
        TMessage nc{WM_NCPAINT, reinterpret_cast<WPARAM>(dc), 0, 0};
        c->WndProc(nc);
      }
    } catch (...) {
      impl->PaintDC = nullptr;
      impl->Painting = false;
      DeleteDC(dc);
      HandleLoopException();
      return;
    }
    impl->PaintDC = nullptr;
    impl->Painting = false;
    DeleteDC(dc);
    impl->Image = img;
    // Only the area repainted goes to the screen, rectangle by rectangle: the rest is there already.
    // Each copy is clipped to its own rectangle, a plain blit (against the whole area's region the
    // painter would go through spans, and through worker threads for large areas).
    QPainter p(this);
    for (const QRect& r : e->region()) {
      const QRect part = r.translated(0, -bar) & img.rect();
      if (part.isEmpty()) continue;
      p.setClipRect(part.translated(0, bar));
      p.drawImage(part.topLeft() + QPoint(0, bar), img, part);
    }
    p.setClipping(false);
    // The caret lies over the picture and never in it: what the window paints next meets none.
    PaintCaretOver(c, p, img, c->FrameWidth(), bar);
    if (bar > 0 && e->region().boundingRect().top() < bar) {
      QImage strip(width(), bar, QImage::Format_RGB32);
      HDC sdc = CreateDcOnImage(&strip);
      try {
        form->PaintMenuBar(sdc, width());
      } catch (...) {
        DeleteDC(sdc);
        HandleLoopException();
        return;
      }
      DeleteDC(sdc);
      p.drawImage(0, 0, strip);
    }
  }
  void mousePressEvent(QMouseEvent* e) override { Mouse(e, true); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(e, true); }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, false); }
  void mouseMoveEvent(QMouseEvent* e) override {
    QPoint g = e->globalPosition().toPoint();
    DeliverMouseInput(WM_MOUSEMOVE, {g.x(), g.y()}, FOwner);
  }
  void wheelEvent(QWheelEvent* e) override {
    QPoint g = e->globalPosition().toPoint();
    DeliverMouseInput(WM_MOUSEWHEEL, {g.x(), g.y()}, FOwner, e->angleDelta().y());
  }
  void dragEnterEvent(QDragEnterEvent* e) override { DeliverDragEvent(FOwner, e); }
  void dragMoveEvent(QDragMoveEvent* e) override { DeliverDragEvent(FOwner, e); }
  void dragLeaveEvent(QDragLeaveEvent* e) override { DeliverDragEvent(FOwner, e); }
  void dropEvent(QDropEvent* e) override { DeliverDragEvent(FOwner, e); }
  void contextMenuEvent(QContextMenuEvent* e) override { e->accept(); }  // comes from WM_RBUTTONUP instead
  void keyPressEvent(QKeyEvent* e) override { Key(e, true); }
  void keyReleaseEvent(QKeyEvent* e) override { Key(e, false); }
  bool focusNextPrevChild(bool) override { return false; }  // Tab is a dialog key of the layer
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (auto* f = dynamic_cast<TCustomForm*>(FOwner)) {
      try {
        f->Close();
      } catch (...) {
        HandleLoopException();
      }
    }
  }
  void changeEvent(QEvent* e) override {
    // A tool window that does not take the focus (a drop-down shown by this form) does not count as
    // the form losing the activation, even where the platform activates it on showing.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow()) {
      QWidget* now = QApplication::activeWindow();
      if (!now || !(now->windowFlags() & Qt::WindowDoesNotAcceptFocus))
        NotifyNonClientPress(dynamic_cast<TCustomForm*>(FOwner));
    }
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
      if (auto* f = dynamic_cast<TCustomForm*>(FOwner)) NoteWindowFrame(f);
      if (auto* f = dynamic_cast<TCustomForm*>(FOwner)) {
        if (Screen && Screen->ActiveForm() != f && f->Enabled()) {
          try {
            Screen->SetActiveForm(f);
          } catch (...) {
            HandleLoopException();
          }
        }
      }
    }
    if (e->type() == QEvent::WindowStateChange) {
      // The window manager (or the user) minimised, maximised or restored the form.
      if (auto* f = dynamic_cast<TCustomForm*>(FOwner)) {
        Qt::WindowStates st = windowState();
        TWindowState ws = (st & Qt::WindowMinimized) ? wsMinimized : (st & Qt::WindowMaximized) ? wsMaximized : wsNormal;
        if (ws != f->WindowState()) {
          try {
            f->SetWindowState(ws);
          } catch (...) {
            HandleLoopException();
          }
        }
      }
    }
    QWidget::changeEvent(e);
  }
  void resizeEvent(QResizeEvent*) override {
    if (isWindow() && !FSettingGeometry) FromWindowManager();
  }
  void moveEvent(QMoveEvent*) override {
    if (isWindow() && !FSettingGeometry) FromWindowManager();
  }
  void showEvent(QShowEvent* e) override {
    // The window manager frames the window in its own time once it is mapped.
    if (isWindow()) {
      FTakenIn = false;
      FAsked.reset();
      QTimer::singleShot(300, this, [this] {
        if (auto* f = dynamic_cast<TCustomForm*>(FOwner)) NoteWindowFrame(f);
      });
    }
    QWidget::showEvent(e);
  }
  bool nativeEvent(const QByteArray& Type, void* Message, qintptr* Result) override {
    if (isWindow() && Type == "xcb_generic_event_t")
      WindowManagerEvent(static_cast<xcb_generic_event_t*>(Message));
    return QWidget::nativeEvent(Type, Message, Result);
  }

 public:
  bool FSettingGeometry = false;
  // A geometry the form asks while the window manager is still taking the newly shown window in
  // can be lost: the window manager finishes taking it in with the place and size the window had
  // when it was shown, and reports those (or, as Qt reports only changes, nothing). Until the
  // window has the geometry asked, reports are of the window before it, no move or resize of the
  // user's; once the window manager has taken the window in, the whole geometry is asked again.
  void NoteGeometryAsked(const QRect& Before, const QRect& Asked) {
    if (!isVisible() || FResending || Before == Asked || QGuiApplication::platformName() != "xcb") return;
    if (FTakenIn) {
      FAsked.reset();  // asked of a window manager that has the window: it answers this ask
      return;
    }
    if (FAsked != Asked) FResends = 0;
    FAsked = Asked;
  }
  // Whether a geometry asked before the window manager had taken the window in is still to reach
  // the window.
  bool AskPending() const { return FAsked.has_value(); }

 private:
  void FromWindowManager();  // a user move or resize of a form
  void WindowManagerEvent(const xcb_generic_event_t* E);
  void AskAgainSoon();  // once Qt has read what the X server sent before
  void AskAgain();
  bool FTakenIn = false;  // mapped by the window manager since it was last shown
  bool FResending = false, FAskAgainQueued = false;
  std::optional<QRect> FAsked;  // asked before the window manager had taken the window in
  int FResends = 0;
  void Mouse(QMouseEvent* e, bool down) {
    if (down) {
      gAltAlone = false;
      if (TCustomForm* f = FOwner->GetParentForm()) f->SelectMenuBar(nullptr);  // a press leaves the bar
    }
    if (auto* f = dynamic_cast<TCustomForm*>(FOwner); f && e->position().y() < f->MenuBarHeight()) {
      // The menu bar: a left press opens the top item under it. A disabled form (one a modal box
      // is up over) takes no input there either.
      if (!down || e->button() != Qt::LeftButton || !f->Enabled()) return;
      const int x = static_cast<int>(e->position().x()), y = static_cast<int>(e->position().y());
      for (auto& [item, r] : f->MenuBarItems())
        if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) {
          try {
            f->OpenMenuBarItem(item);
          } catch (...) {
            HandleLoopException();
          }
          break;
        }
      return;
    }
    UINT msg = 0;
    switch (e->button()) {
      case Qt::LeftButton: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
      case Qt::RightButton: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
      case Qt::MiddleButton: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
      default: return;
    }
    QPoint g = e->globalPosition().toPoint();
    DeliverMouseInput(msg, {g.x(), g.y()}, FOwner, 0, static_cast<Int64>(e->timestamp() & 0xFFFFFFFFu));
  }
  void Key(QKeyEvent* e, bool down);
};

namespace {

Word VkFromQtKey(int key, Qt::KeyboardModifiers mods) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<Word>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return static_cast<Word>((mods & Qt::KeypadModifier) ? VK_NUMPAD0 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<Word>(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Asterisk: return (mods & Qt::KeypadModifier) ? VK_MULTIPLY : static_cast<Word>(0x100 | '8');
    case Qt::Key_Plus: return (mods & Qt::KeypadModifier) ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return (mods & Qt::KeypadModifier) ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Slash: return (mods & Qt::KeypadModifier) ? VK_DIVIDE : VK_OEM_2;
    case Qt::Key_Period: return (mods & Qt::KeypadModifier) ? VK_DECIMAL : VK_OEM_PERIOD;
    default: break;
  }
  if (key > 0 && key < 0x80) {
    SmallInt s = VkKeyScan(static_cast<char>(key));
    if (s != -1) return static_cast<Word>(s & 0xFF);
  }
  return 0;
}

// The character a key-down types, as the controls' WM_CHAR handling expects it: the keys that
// edit or move have fixed characters whatever text the window system attaches to them (X gives
// Delete the text DEL, 0x7F, which no control may store: Delete types nothing and edits through
// its key-down), Ctrl+Backspace is 0x7F (a rich edit deletes the word before the caret, a plain
// edit ignores it), Ctrl with a letter types its control code, and any other key types the
// printable character of its text.
char CharOfKey(Word vk, Qt::KeyboardModifiers mods, const QString& text) {
  const bool ctrl = (mods & Qt::ControlModifier) != 0;
  switch (vk) {
    case VK_BACK: return ctrl ? 0x7F : 8;
    case VK_TAB: return ctrl ? 0 : 9;
    case VK_RETURN: return ctrl ? 10 : 13;
    case VK_ESCAPE: return 27;
    case VK_DELETE: case VK_INSERT: case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_SHIFT: case VK_CONTROL: case VK_MENU:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL: case VK_PAUSE: case VK_APPS:
      return 0;
    default: break;
  }
  if (vk >= VK_F1 && vk <= VK_F1 + 23) return 0;
  if (ctrl && vk >= 'A' && vk <= 'Z') return static_cast<char>(vk - 'A' + 1);
  const std::string t = Cp1252FromQString(text);
  if (t.size() != 1) return 0;
  const Byte c = static_cast<Byte>(t[0]);
  return c >= 32 && c != 0x7F ? t[0] : 0;
}

}  // namespace

void TWinControl::Impl::Widget::Key(QKeyEvent* e, bool down) {
  Qt::KeyboardModifiers mods = e->modifiers();
  Word vk = VkFromQtKey(e->key(), mods);
  // Modifier keys keep the table right even when Qt reports only the modifiers; a modifier key's
  // own press or release decides its state (X reports the state from before the event).
  SetKeyDown(VK_SHIFT, vk == VK_SHIFT ? down : (mods & Qt::ShiftModifier) != 0);
  SetKeyDown(VK_CONTROL, vk == VK_CONTROL ? down : (mods & Qt::ControlModifier) != 0);
  SetKeyDown(VK_MENU, vk == VK_MENU ? down : (mods & Qt::AltModifier) != 0);
  // A character the system's text has no place for is refused, not typed as "?": nothing reaches
  // the control, and the user hears and reads why (once the key's event is done).
  if (down && !e->text().isEmpty()) {
    std::vector<char32_t> refused = CharactersOutsideCp1252(e->text());
    if (!refused.empty()) {
      QTimer::singleShot(0, [refused] { RefuseCharacters(refused); });
      return;
    }
  }
  if (vk == 0) {
    // A key with no VK keeps its character (a composed or AltGr character); control characters
    // are never typed this way.
    if (down && !e->text().isEmpty()) {
      std::string t = Cp1252FromQString(e->text());
      for (char ch : t)
        if (static_cast<Byte>(ch) >= 32 && static_cast<Byte>(ch) != 0x7F) QueueKeyInput(WM_CHAR, static_cast<Byte>(ch), 1, 0);
    }
    return;
  }
  bool alt = (mods & Qt::AltModifier) != 0;
  Integer keyData = 1 | (alt ? 0x20000000 : 0) | (down ? 0 : static_cast<Integer>(0xC0000000u));
  if (e->isAutoRepeat() && down) keyData |= 0x40000000;
  char ch = down ? CharOfKey(vk, mods, e->text()) : 0;
  if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) SetKeyDown(vk, down);
  QueueKeyInput(down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP), vk, keyData, ch);
}

// A click on a form's caption or frame never reaches the layer (the window manager takes it). The
// mouse hooks still hear of it, as a non-client press, when the form moves or stops being active,
// so that an open drop-down closes as it would on Windows.
void NotifyNonClientPress(TCustomForm* F) {
  if (!F || !F->HandleAllocated()) return;
  TMouseHookStruct hs;
  hs.pt = {F->Left(), F->Top()};
  hs.hwnd = F->Handle();
  hs.wHitTestCode = 2;  // HTCAPTION
  try {
    RunHooks(WH_MOUSE, HC_ACTION, WM_NCLBUTTONDOWN, reinterpret_cast<LPARAM>(&hs));
  } catch (...) {
    HandleLoopException();
  }
}

namespace {

// The program's connection to the X server, or none on another platform.
xcb_connection_t* XConnection() {
  if (QGuiApplication::platformName() != "xcb") return nullptr;
  auto* X = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return X ? X->connection() : nullptr;
}

// Where the window is on the screen as the X server has it now, or nothing while it is not on the
// screen. A window manager taking a newly shown window in reparents it into a frame that has no
// place yet; a position read in that moment (the top left corner of the screen) can reach the
// widget after the window has its place, so the place is asked again when the widget reports it.
std::optional<QPoint> PlaceOnScreenNow(QWidget* W) {
  xcb_connection_t* C = XConnection();
  if (!C) return W->geometry().topLeft();
  const auto Window = static_cast<xcb_window_t>(W->winId());
  xcb_get_window_attributes_reply_t* A =
      xcb_get_window_attributes_reply(C, xcb_get_window_attributes(C, Window), nullptr);
  const bool Viewable = !A || A->map_state == XCB_MAP_STATE_VIEWABLE;
  free(A);
  if (!Viewable) return std::nullopt;
  const xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(C)).data->root;
  xcb_translate_coordinates_reply_t* T =
      xcb_translate_coordinates_reply(C, xcb_translate_coordinates(C, Window, Root, 0, 0), nullptr);
  QPoint P = W->geometry().topLeft();
  if (T) P = QPoint(T->dst_x, T->dst_y);
  free(T);
  return P;
}

// The window's place and size as the X server has them now, or nothing while it is not on the
// screen.
std::optional<QRect> GeometryOnScreenNow(QWidget* W) {
  const std::optional<QPoint> Place = PlaceOnScreenNow(W);
  if (!Place) return std::nullopt;
  QSize Size = W->size();
  if (xcb_connection_t* C = XConnection()) {
    if (xcb_get_geometry_reply_t* G =
            xcb_get_geometry_reply(C, xcb_get_geometry(C, static_cast<xcb_window_t>(W->winId())), nullptr)) {
      Size = QSize(G->width, G->height);
      free(G);
    }
  }
  return QRect(*Place, Size);
}

}  // namespace

void TWinControl::Impl::Widget::WindowManagerEvent(const xcb_generic_event_t* E) {
  const auto Window = static_cast<xcb_window_t>(winId());
  switch (E->response_type & 0x7F) {
    case XCB_MAP_NOTIFY:
      if (reinterpret_cast<const xcb_map_notify_event_t*>(E)->window != Window) return;
      // The window manager has taken the window in and shows it.
      FTakenIn = true;
      if (FAsked) AskAgainSoon();
      return;
    case XCB_CONFIGURE_NOTIFY:
      // Read here, as the X server sent it: Qt passes on only a geometry that differs from the one
      // it reported last, and the one before the ask may come again after the window had the
      // asked one (the window manager finishing taking the window in).
      if (reinterpret_cast<const xcb_configure_notify_event_t*>(E)->window == Window && FAsked && FTakenIn)
        AskAgainSoon();
      return;
    default:
      return;
  }
}

void TWinControl::Impl::Widget::AskAgainSoon() {
  if (FAskAgainQueued) return;
  FAskAgainQueued = true;
  QTimer::singleShot(0, this, [this] {
    FAskAgainQueued = false;
    AskAgain();
  });
}

void TWinControl::Impl::Widget::AskAgain() {
  if (!FOwner || !FAsked || !isVisible()) return;
  const std::optional<QRect> Now = GeometryOnScreenNow(this);
  auto* f = dynamic_cast<TCustomForm*>(FOwner);
  // The frame read while the ask was pending was left: the window's size was not yet the one the
  // window manager made its frame for. It is read now.
  if (Now && *Now == *FAsked) {
    FAsked.reset();
    if (f) NoteWindowFrame(f);
    return;
  }
  // A window manager that keeps to another geometry has the last word after a few asks.
  if (++FResends > 3) {
    FAsked.reset();
    FromWindowManager();
    if (f) NoteWindowFrame(f);
    return;
  }
  FResending = true;
  FOwner->ApplyGeometry();
  // The widget may hold the asked geometry already (Qt took the ask for done): the window is
  // asked for it directly.
  if (QWindow* W = windowHandle(); W && W->geometry() != geometry()) W->setGeometry(geometry());
  FResending = false;
}

void TWinControl::Impl::Widget::FromWindowManager() {
  auto* f = dynamic_cast<TCustomForm*>(FOwner);
  if (!f) return;
  // Only where the window manager has put the window counts. A move reported before the window
  // is on the screen is not the form's: the window is kept where the form is, so that the form's
  // bounds and the window agree when it shows.
  const std::optional<QPoint> Place = PlaceOnScreenNow(this);
  if (!Place) {
    FOwner->ApplyGeometry();
    return;
  }
  // The window before the geometry asked while the window manager took it in (asked again now).
  if (FAsked) return;
  QRect g = geometry();
  g.moveTo(*Place);
  TSize d = f->DecorationSize();
  TPoint o = f->ClientOrigin();
  const Integer bar = f->MenuBarHeight();
  Integer l = g.x() - (o.X - f->Left()), t = g.y() + bar - (o.Y - f->Top());
  Integer w = g.width() + d.cx, h = g.height() - bar + d.cy;
  if (f->Left() != l || f->Top() != t || f->Width() != w || f->Height() != h) {
    NotifyNonClientPress(f);
    try {
      f->SetBoundsFromWindowManager(l, t, w, h);
    } catch (...) {
      HandleLoopException();
    }
  }
}

bool WindowGeometryAskPending(QWidget* W) {
  auto* w = dynamic_cast<TWinControl::Impl::Widget*>(W);
  return w && w->AskPending();
}

std::optional<TRect> WindowFrameOnScreenNow(QWidget* W) {
  xcb_connection_t* C = XConnection();
  if (!C) return std::nullopt;
  const auto Window = static_cast<xcb_window_t>(W->winId());
  // The window manager's frame is the window's ancestor that is a child of the screen's root.
  xcb_window_t Frame = Window;
  for (;;) {
    xcb_query_tree_reply_t* T = xcb_query_tree_reply(C, xcb_query_tree(C, Frame), nullptr);
    if (!T) return std::nullopt;
    const xcb_window_t Parent = T->parent, Root = T->root;
    free(T);
    if (Parent == Root || Parent == XCB_WINDOW_NONE) break;
    Frame = Parent;
  }
  if (Frame == Window) return std::nullopt;  // not framed (yet)
  xcb_get_geometry_reply_t* F = xcb_get_geometry_reply(C, xcb_get_geometry(C, Frame), nullptr);
  xcb_get_geometry_reply_t* G = xcb_get_geometry_reply(C, xcb_get_geometry(C, Window), nullptr);
  xcb_translate_coordinates_reply_t* At =
      xcb_translate_coordinates_reply(C, xcb_translate_coordinates(C, Window, Frame, 0, 0), nullptr);
  std::optional<TRect> E;
  if (F && G && At) {
    const Integer Border = F->border_width;
    const Integer Left = At->dst_x + Border, Top = At->dst_y + Border;
    E = Rect(Left, Top, F->width + 2 * Border - Left - G->width, F->height + 2 * Border - Top - G->height);
  }
  free(F);
  free(G);
  free(At);
  return E;
}

Integer MenuBarHeightOf(const TWinControl* Control) {
  auto* f = dynamic_cast<const TCustomForm*>(Control);
  return f ? f->MenuBarHeight() : 0;
}

QWidget* ControlWidget(TWinControl* Control) {
  return Control && Control->WindowImpl() ? Control->WindowImpl()->W : nullptr;
}
TWinControl* ControlOfWidget(QWidget* W) {
  auto* w = dynamic_cast<TWinControl::Impl::Widget*>(W);
  return w ? w->FOwner : nullptr;
}

// ==== The queue =============================================================================================
namespace {

struct TQueued {
  HWND Wnd = nullptr;
  UINT Msg = 0;
  WPARAM W = 0;
  LPARAM L = 0;
  DWORD Time = 0;
  bool Input = false;   // keyboard input: goes through hooks, CN_KEYDOWN, shortcuts, dialog keys
  bool Thread = false;  // a thread message (no window)
  char Ch = 0;          // input key-down: the character its WM_CHAR carries
  TKeyStateSnapshot Keys;
  std::function<void()> Call;
};

std::deque<TQueued>& Queue() {
  static std::deque<TQueued> q;
  return q;
}
bool gQuit = false;

class TPump : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User + 11) {
      FPosted = false;
      ProcessQueue();
      return true;
    }
    return QObject::event(e);
  }
  void Post() {
    if (FPosted) return;
    FPosted = true;
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(QEvent::User + 11)));
  }
  bool FPosted = false;
};

TPump& Pump() {
  EnsureGuiApplication();
  static TPump* p = new TPump;
  return *p;
}

void ProcessInputKey(TQueued& q);

void DeliverQueued(TQueued& q) {
  if (q.Call) {
    q.Call();
    return;
  }
  if (q.Thread) {
    if (q.Msg == WM_QUIT) gQuit = true;
    return;
  }
  if (q.Input) {
    ProcessInputKey(q);
    return;
  }
  TWinControl* c = FindControl(q.Wnd);
  if (!c) return;  // the window has gone
  bool keyMsg = q.Msg >= WM_KEYFIRST && q.Msg <= WM_KEYLAST;
  TKeyStateScope scope(keyMsg ? &q.Keys : nullptr, q.Time);
  TMessage m{q.Msg, q.W, q.L, 0};
  c->WndProc(m);
}

}  // namespace

bool QueueHasWork() { return !Queue().empty(); }

namespace {
unsigned gQueueRuns = 0;
}

void ProcessQueue() {
  ++gQueueRuns;
  size_t n = Queue().size();
  while (n-- > 0 && !Queue().empty()) {
    TQueued q = std::move(Queue().front());
    Queue().pop_front();
    try {
      DeliverQueued(q);
    } catch (...) {
      HandleLoopException();
    }
  }
  if (!Queue().empty()) Pump().Post();
}

void QueueCall(std::function<void()> Call) {
  TQueued q;
  q.Call = std::move(Call);
  Queue().push_back(std::move(q));
  Pump().Post();
}

void WakeLoop() { Pump().Post(); }
void ClearQueue() { Queue().clear(); }
bool QuitPending() { return gQuit; }
void ClearQuit() { gQuit = false; }

void RunLoopTurn(bool Wait) {
  EnsureGuiApplication();
  FireDueTimers();
  QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
  if (Wait && !QueueHasWork()) flags |= QEventLoop::WaitForMoreEvents;
  unsigned runs = gQueueRuns;
  QCoreApplication::processEvents(flags);
  // One batch of the queue per turn, so a loop checks its end condition between batches.
  if (runs == gQueueRuns && QueueHasWork()) ProcessQueue();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool PostMessage(HWND Handle, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Handle && !IsWindow(Handle)) return false;
  TQueued q;
  q.Wnd = Handle;
  q.Msg = Msg;
  q.W = WParam;
  q.L = LParam;
  q.Time = GetTickCount();
  q.Thread = Handle == nullptr;
  if (Msg >= WM_KEYFIRST && Msg <= WM_KEYLAST) q.Keys = TakeKeyStateSnapshot();
  Queue().push_back(std::move(q));
  Pump().Post();
  return true;
}

void PostQuitMessage(Integer ExitCode) { PostMessage(nullptr, WM_QUIT, ExitCode, 0); }

LRESULT SendMessage(HWND Handle, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TWinControl* c = FindControl(Handle);
  if (!c) return 0;
  TMessage m{Msg, WParam, LParam, 0};
  c->WndProc(m);
  return m.Result;
}

bool PeekMessage(TMsg* Msg, HWND Handle, UINT FilterMin, UINT FilterMax, UINT RemoveMsg) {
  auto& q = Queue();
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (it->Call) continue;
    if (Handle && it->Wnd != Handle) continue;
    if ((FilterMin || FilterMax) && (it->Msg < FilterMin || it->Msg > FilterMax)) continue;
    if (Msg) {
      Msg->hwnd = it->Wnd ? it->Wnd : (gFocus ? gFocus->Handle() : nullptr);
      Msg->message = it->Msg;
      Msg->wParam = it->W;
      Msg->lParam = it->L;
      Msg->time = it->Time;
    }
    if (RemoveMsg & PM_REMOVE) q.erase(it);
    return true;
  }
  return false;
}

LRESULT DispatchMessage(const TMsg* Msg) {
  if (!Msg) return 0;
  return SendMessage(Msg->hwnd, Msg->message, Msg->wParam, Msg->lParam);
}

bool RemovePendingEscape() {
  auto& q = Queue();
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (it->Call) continue;
    if (it->Msg == WM_KEYDOWN && it->W == VK_ESCAPE) {
      q.erase(it);
      return true;
    }
  }
  return false;
}

// ==== Hooks ===================================================================================================
struct THookRec {
  Integer Kind;
  THookProc Proc;
  bool Removed = false;
};

namespace {
std::vector<THookRec*>& Hooks() {
  static std::vector<THookRec*> h;  // most recent first
  return h;
}

LRESULT RunHooks(Integer Kind, Integer Code, WPARAM W, LPARAM L) {
  for (THookRec* h : Hooks())
    if (h->Kind == Kind && !h->Removed) return h->Proc(Code, W, L);
  return 0;
}
}  // namespace

HHOOK SetWindowsHookEx(Integer IdHook, THookProc Proc, void*, DWORD) {
  auto* h = new THookRec{IdHook, std::move(Proc)};
  Hooks().insert(Hooks().begin(), h);
  return h;
}

LRESULT CallNextHookEx(HHOOK Hook, Integer Code, WPARAM WParam, LPARAM LParam) {
  auto& hs = Hooks();
  auto it = std::find(hs.begin(), hs.end(), Hook);
  if (it == hs.end()) return 0;
  for (++it; it != hs.end(); ++it)
    if ((*it)->Kind == Hook->Kind && !(*it)->Removed) return (*it)->Proc(Code, WParam, LParam);
  return 0;
}

bool UnhookWindowsHookEx(HHOOK Hook) {
  auto& hs = Hooks();
  auto it = std::find(hs.begin(), hs.end(), Hook);
  if (it == hs.end()) return false;
  hs.erase(it);
  delete Hook;
  return true;
}

// ==== Input ===================================================================================================
Integer& PopupCounter() {
  static Integer n = 0;
  return n;
}

TWinControl* WindowFocus() { return gFocus; }

TWinControl* KeyboardTarget() {
  if (gFocus) return gFocus;
  return Screen ? Screen->ActiveForm() : nullptr;
}

void ChangeWindowFocus(TWinControl* NewFocus) {
  if (NewFocus == gFocus) return;
  TWinControl* old = gFocus;
  HWND oldH = old && old->HandleAllocated() ? old->Handle() : nullptr;
  HWND newH = NewFocus ? NewFocus->Handle() : nullptr;
  gFocus = NewFocus;
  if (old && IsWindow(oldH)) SendMessage(oldH, WM_KILLFOCUS, reinterpret_cast<WPARAM>(newH), 0);
  CaretWindowGone(oldH, false);
  if (NewFocus && gFocus == NewFocus && IsWindow(newH))
    SendMessage(newH, WM_SETFOCUS, reinterpret_cast<WPARAM>(oldH), 0);
  // A default button's frame shows while no other button of its form has the focus: the forms
  // the focus left and entered repaint theirs.
  std::function<void(TWinControl*)> repaintDefaults = [&](TWinControl* W) {
    for (Integer i = 0; i < W->ControlCount(); ++i)
      if (auto* c = dynamic_cast<TWinControl*>(W->Controls(i))) {
        if (c->DialogCode() & DLGC_DEFPUSHBUTTON) c->Invalidate();
        repaintDefaults(c);
      }
  };
  TCustomForm* oldForm = old && IsWindow(oldH) ? old->GetParentForm() : nullptr;
  TCustomForm* newForm = NewFocus && IsWindow(newH) ? NewFocus->GetParentForm() : nullptr;
  if (oldForm) repaintDefaults(oldForm);
  if (newForm && newForm != oldForm) repaintDefaults(newForm);
}

void QueueKeyInput(UINT Msg, Word VK, Integer KeyData, char Ch) {
  if (Msg == WM_KEYDOWN || Msg == WM_SYSKEYDOWN) CancelTooltip();
  TQueued q;
  q.Msg = Msg;
  q.W = VK;
  q.L = KeyData;
  q.Ch = Ch;
  q.Input = true;
  q.Time = GetTickCount();
  q.Keys = TakeKeyStateSnapshot();
  Queue().push_back(std::move(q));
  Pump().Post();
}

namespace {

void ProcessInputKey(TQueued& q) {
  TKeyStateScope scope(&q.Keys, q.Time);
  bool isKey = q.Msg == WM_KEYDOWN || q.Msg == WM_KEYUP || q.Msg == WM_SYSKEYDOWN || q.Msg == WM_SYSKEYUP;
  if (isKey && RunHooks(WH_KEYBOARD, HC_ACTION, q.W, q.L) != 0) return;
  TWinControl* target = q.Wnd ? FindControl(q.Wnd) : KeyboardTarget();
  if (!target) return;
  HWND h = target->Handle();
  // Alt pressed and released with no other key between selects the form's menu bar (or leaves it).
  if (q.Msg == WM_KEYDOWN || q.Msg == WM_SYSKEYDOWN) {
    gAltAlone = q.W == VK_MENU && (gAltAlone || (q.L & 0x40000000) == 0);
  } else if ((q.Msg == WM_KEYUP || q.Msg == WM_SYSKEYUP) && q.W == VK_MENU) {
    const bool alone = gAltAlone;
    gAltAlone = false;
    if (alone)
      if (TCustomForm* f = target->GetParentForm()) {
        f->ToggleMenuBarSelection();
        if (!IsWindow(h)) return;
      }
  }
  if (q.Msg == WM_KEYDOWN || q.Msg == WM_SYSKEYDOWN) {
    if (SendMessage(h, CN_KEYDOWN, q.W, q.L) != 0) return;
    if (!IsWindow(h)) return;
    if (q.Ch) {
      // As TranslateMessage: the character is queued before the key-down is dispatched, ahead of
      // later input.
      TQueued c;
      c.Wnd = h;
      c.Msg = q.Msg == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
      c.W = static_cast<Byte>(q.Ch);
      c.L = q.L;
      c.Input = true;
      c.Time = q.Time;
      c.Keys = q.Keys;
      Queue().push_front(std::move(c));
      Pump().Post();
    }
  } else if (q.Msg == WM_KEYUP || q.Msg == WM_SYSKEYUP) {
    if (SendMessage(h, CN_KEYUP, q.W, q.L) != 0) return;
  } else if (q.Msg == WM_CHAR) {
    if (SendMessage(h, CN_CHAR, q.W, q.L) != 0) return;
  }
  if (!IsWindow(h)) return;
  SendMessage(h, q.Msg, q.W, q.L);
}

struct TClickMemory {
  UINT Msg = 0;
  DWORD Time = 0;
  TPoint Pt;
  TControl* Target = nullptr;
  bool Valid = false;
  bool Device = false;  // timed by the window system, not by the layer's clock
} gLastClick;

bool WantsDoubleClicks(TControl* c) {
  if (auto* w = dynamic_cast<TWinControl*>(c)) return (w->ClassStyle() & CS_DBLCLKS) != 0;
  return c->ControlStyle.Contains(csDoubleClicks);
}

void SetButtonState(UINT Msg) {
  switch (Msg) {
    case WM_LBUTTONDOWN: SetKeyDown(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: SetKeyDown(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: SetKeyDown(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: SetKeyDown(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: SetKeyDown(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: SetKeyDown(VK_MBUTTON, false); break;
    default: break;
  }
}

TPoint ScreenToControl(TControl* c, TPoint s) { return c->ScreenToClient(s); }

}  // namespace

void DeliverMouseInput(UINT Msg, TPoint ScreenPt, TWinControl* Target, Integer WheelDelta, Int64 DeviceTime) {
  // A press of a button the layer still holds down: the window system never delivered its release
  // (the widget that took the press was hidden or moved away while it handled it, as a grid's cell
  // editor is). The release is delivered first, so that the control holding the mouse capture
  // lets go of it and the new press goes to the window under the pointer.
  static unsigned buttonsDown = 0;
  const unsigned bit = Msg == WM_LBUTTONDOWN || Msg == WM_LBUTTONUP   ? 1u
                       : Msg == WM_RBUTTONDOWN || Msg == WM_RBUTTONUP ? 2u
                       : Msg == WM_MBUTTONDOWN || Msg == WM_MBUTTONUP ? 4u
                                                                      : 0u;
  if (bit && (Msg == WM_LBUTTONDOWN || Msg == WM_RBUTTONDOWN || Msg == WM_MBUTTONDOWN)) {
    if (buttonsDown & bit) DeliverMouseInput(Msg + 1, ScreenPt, nullptr, 0, DeviceTime);
    buttonsDown |= bit;
  } else if (bit) {
    buttonsDown &= ~bit;
  }
  try {
    SetButtonState(Msg);
    if (!Target) Target = FindControl(WindowFromPoint(ScreenPt));
    TMouseHookStruct hs;
    hs.pt = ScreenPt;
    hs.hwnd = Target && Target->HandleAllocated() ? Target->Handle() : nullptr;
    if (RunHooks(WH_MOUSE, HC_ACTION, Msg, reinterpret_cast<LPARAM>(&hs)) != 0) return;
    // Capture, then the window under the pointer, then its windowless child under the point.
    TControl* dest = gCapture ? gCapture : static_cast<TControl*>(Target);
    if (!dest) return;
    if (!gCapture && Target) {
      // Windowless children lie in the client area; a press on a window's scroll bar is the window's.
      TPoint cp = Target->ScreenToClient(ScreenPt);
      TControl* child = Target->ClientAreaInWindow().Contains(cp) ? Target->ControlAtPos(cp, false) : nullptr;
      if (child) dest = child;
    }
    // Disabled controls (or a disabled form: a modal loop runs elsewhere) get no mouse input.
    for (TControl* c = dest; c; c = c->Parent())
      if (!c->Enabled()) return;
    if (TCustomForm* f = GetParentForm(dest); f && !f->Enabled()) return;
    // Hover notifications.
    if (Msg == WM_MOUSEMOVE && dest != gMouseControl) {
      TControl* old = gMouseControl;
      gMouseControl = dest;
      if (old) old->Perform(CM_MOUSELEAVE, 0, reinterpret_cast<LPARAM>(old));
      dest->Perform(CM_MOUSEENTER, 0, reinterpret_cast<LPARAM>(dest));
      NoteMouseEnteredForHints(dest, ScreenPt);
    }
    if (Msg == WM_LBUTTONDOWN || Msg == WM_RBUTTONDOWN || Msg == WM_MBUTTONDOWN) CancelTooltip();
    TPoint cp = ScreenToControl(dest, ScreenPt);
    if (Msg == WM_MOUSEWHEEL) {
      TWinControl* w = KeyboardTarget();
      if (!w) w = dynamic_cast<TWinControl*>(dest);
      if (!w) return;
      w->Perform(WM_MOUSEWHEEL, MakeWParam(KeyboardStateToMouseKeys(), WheelDelta),
                 MakeLParam(ScreenPt.X, ScreenPt.Y));
      return;
    }
    UINT msg = Msg;
    const bool device = DeviceTime >= 0;
    const DWORD now = device ? static_cast<DWORD>(DeviceTime) : GetTickCount();
    if (Msg == WM_LBUTTONDOWN || Msg == WM_RBUTTONDOWN || Msg == WM_MBUTTONDOWN) {
      if (gLastClick.Valid && gLastClick.Device == device && gLastClick.Msg == Msg && gLastClick.Target == dest &&
          now - gLastClick.Time <= GetDoubleClickTime() && std::abs(gLastClick.Pt.X - ScreenPt.X) <= 2 &&
          std::abs(gLastClick.Pt.Y - ScreenPt.Y) <= 2 && WantsDoubleClicks(dest)) {
        msg = Msg + 2;  // WM_xBUTTONDBLCLK
        gLastClick.Valid = false;
      } else {
        gLastClick = {Msg, now, ScreenPt, dest, true, device};
      }
      if (Msg == WM_RBUTTONDOWN) PopupCounter();
    }
    TKeyStateScope scope(nullptr, now);
    dest->Perform(msg, KeyboardStateToMouseKeys(), MakeLParam(cp.X, cp.Y));
  } catch (...) {
    HandleLoopException();
  }
}

void HandleLoopException() {
  if (Application) {
    Application->HandleException(nullptr);
    return;
  }
  try {
    throw;
  } catch (EAbort&) {
  } catch (std::exception& e) {
    (void)e;
  }
}

// ==== Timers ==================================================================================================
namespace {

struct TLayerTimer {
  std::function<void()> Fire;
  UINT Interval = 0;
  UInt64 Due = 0;
  TClock* On = nullptr;
};

struct TTimerManager {
  std::map<int, TLayerTimer> Timers;
  int NextId = 1;
  QTimer* Real = nullptr;
  TVirtualClock* Subscribed = nullptr;
  bool Firing = false;

  void Rebase(TLayerTimer& t) {
    t.On = &Clock();
    t.Due = Clock().TickCount() + t.Interval;
  }
  UInt64 NextDue() {
    UInt64 m = UINT64_MAX;
    for (auto& [id, t] : Timers) {
      if (t.On != &Clock()) Rebase(t);
      m = std::min(m, t.Due);
    }
    return m;
  }
  int SubscriptionId = 0;
  void Unsubscribe() {
    // Only a clock still in force is known to be alive.
    if (Subscribed && &Clock() == Subscribed) Subscribed->Unsubscribe(SubscriptionId);
    Subscribed = nullptr;
    SubscriptionId = 0;
  }
  void Schedule() {
    if (Timers.empty()) {
      Unsubscribe();
      if (Real) Real->stop();
      return;
    }
    auto* v = dynamic_cast<TVirtualClock*>(&Clock());
    if (v) {
      if (Real) Real->stop();
      if (Subscribed != v) {
        Unsubscribe();
        Subscribed = v;
        // A clock replaced while timers ran may be gone; its subscription is left behind and
        // ignores calls (each callback checks that its clock is still the one in force).
        SubscriptionId = v->Subscribe(
            [this, v] {
              if (&Clock() == v) FireDue();
            },
            [this, v]() -> UInt64 { return &Clock() == v ? NextDue() : UINT64_MAX; });
      }
      return;
    }
    EnsureGuiApplication();
    if (!Real) {
      Real = new QTimer;
      Real->setSingleShot(true);
      QObject::connect(Real, &QTimer::timeout, [this] { FireDue(); });
    }
    UInt64 due = NextDue();
    if (due == UINT64_MAX) {
      Real->stop();
      return;
    }
    UInt64 now = Clock().TickCount();
    Real->start(static_cast<int>(due > now ? std::min<UInt64>(due - now, INT_MAX) : 0));
  }
  void FireDue() {
    if (Firing) return;  // a timer handler running a nested loop: the others wait for it
    Firing = true;
    for (;;) {
      UInt64 now = Clock().TickCount();
      int best = 0;
      UInt64 bestDue = UINT64_MAX;
      for (auto& [id, t] : Timers) {
        if (t.On != &Clock()) Rebase(t);
        if (t.Due <= now && t.Due < bestDue) {
          best = id;
          bestDue = t.Due;
        }
      }
      if (!best) break;
      TLayerTimer& t = Timers[best];
      t.Due = now + std::max<UINT>(t.Interval, 1);  // at most one pending tick
      auto fire = t.Fire;
      Firing = false;
      try {
        fire();
      } catch (...) {
        HandleLoopException();
      }
      Firing = true;
    }
    Firing = false;
    Schedule();
  }
};

TTimerManager& TimerManager() {
  static TTimerManager m;
  return m;
}

struct TWindowTimerKey {
  HWND Wnd;
  UINT Id;
  bool operator<(const TWindowTimerKey& o) const { return Wnd != o.Wnd ? Wnd < o.Wnd : Id < o.Id; }
};
std::map<TWindowTimerKey, int>& WindowTimers() {
  static std::map<TWindowTimerKey, int> m;
  return m;
}

}  // namespace

int StartLayerTimer(std::function<void()> Fire, UINT Interval) {
  auto& m = TimerManager();
  int id = m.NextId++;
  TLayerTimer t;
  t.Fire = std::move(Fire);
  t.Interval = Interval;
  m.Rebase(t);
  m.Timers[id] = std::move(t);
  m.Schedule();
  return id;
}

void StopLayerTimer(int Id) {
  auto& m = TimerManager();
  m.Timers.erase(Id);
  m.Schedule();
}

void FireDueTimers() { TimerManager().FireDue(); }

void ResetLayerTimers() {
  auto& m = TimerManager();
  m.Timers.clear();
  WindowTimers().clear();
  m.Schedule();
}

UINT SetTimer(HWND Handle, UINT IDEvent, UINT Elapse, void*) {
  if (!IsWindow(Handle)) return 0;
  KillTimer(Handle, IDEvent);
  int id = StartLayerTimer([Handle, IDEvent] { SendMessage(Handle, WM_TIMER, IDEvent, 0); }, Elapse);
  WindowTimers()[{Handle, IDEvent}] = id;
  return IDEvent ? IDEvent : 1;
}

bool KillTimer(HWND Handle, UINT IDEvent) {
  auto it = WindowTimers().find({Handle, IDEvent});
  if (it == WindowTimers().end()) return false;
  StopLayerTimer(it->second);
  WindowTimers().erase(it);
  return true;
}

namespace {
void KillWindowTimers(HWND Handle) {
  auto& wt = WindowTimers();
  for (auto it = wt.begin(); it != wt.end();) {
    if (it->first.Wnd == Handle) {
      StopLayerTimer(it->second);
      it = wt.erase(it);
    } else {
      ++it;
    }
  }
}
}  // namespace

// ==== TControl ================================================================================================
TBiDiMode TControl::BiDiMode() const {
  return QGuiApplication::layoutDirection() == Qt::RightToLeft ? bdRightToLeft : bdLeftToRight;
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), FFont(std::make_unique<TFont>()) {
  ControlStyle = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  FFont->OnChange = [this](TObject* s) { FontChanged(s); };
}

TControl::~TControl() {
  if (gCapture == this) gCapture = nullptr;
  if (gMouseControl == this) gMouseControl = nullptr;
  if (gLastClick.Target == this) gLastClick.Valid = false;
  if (FParent) FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (FParent) FParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

void TControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  bool sized = AWidth != FWidth || AHeight != FHeight;
  if (!dynamic_cast<TWinControl*>(this) && FParent && FVisible) FParent->InvalidateArea(BoundsRect());
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  BoundsChanged();
  if (!dynamic_cast<TWinControl*>(this)) Invalidate();
  // The parent lays its children out again (a scrolling parent follows their extent).
  if (FParent) FParent->Realign();
  if (sized) Resize();
}

TRect TControl::GetClientRect() const { return Rect(0, 0, FWidth, FHeight); }
// The outer size keeps what lies outside the client area (frame, scroll bars).
void TControl::SetClientWidth(Integer V) { SetWidth(V + FWidth - ClientWidth()); }
void TControl::SetClientHeight(Integer V) { SetHeight(V + FHeight - ClientHeight()); }

TPoint TControl::ClientOrigin() const {
  if (!FParent) return {FLeft, FTop};
  TPoint p = FParent->ClientOrigin();
  return {p.X + FLeft, p.Y + FTop};
}
TPoint TControl::ClientToScreen(TPoint P) const {
  TPoint o = ClientOrigin();
  return {P.X + o.X, P.Y + o.Y};
}
TPoint TControl::ScreenToClient(TPoint P) const {
  TPoint o = ClientOrigin();
  return {P.X - o.X, P.Y - o.Y};
}

void TControl::SetAlign(TAlign V) {
  if (V == FAlign) return;
  FAlign = V;
  RequestAlign();
}
void TControl::RequestAlign() {
  if (FParent) FParent->Realign();
}

void TControl::SetVisible(bool V) {
  if (V == FVisible) return;
  VisibleChanging();
  FVisible = V;
  Perform(CM_VISIBLECHANGED, V ? 1 : 0, 0);
  RequestAlign();
}

bool TControl::ShowsEnabled() const {
  for (const TControl* c = this; c; c = c->FParent)
    if (!c->FEnabled) return false;
  return true;
}

void TControl::SetEnabled(bool V) {
  if (V == FEnabled) return;
  FEnabled = V;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetParentFont(bool V) {
  if (V == FParentFont) return;
  FParentFont = V;
  if (V && FParent) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetColor(TColor V) {
  if (V == FColor) return;
  FColor = V;
  FParentColor = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool V) {
  if (V == FParentColor) return;
  FParentColor = V;
  if (V && FParent) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::SetText(const std::string& V) {
  if (V == GetText()) return;
  SetTextBuf(V);
  Perform(CM_TEXTCHANGED, 0, 0);
}
void TControl::SetTextBuf(const std::string& V) { FText = V; }

void TControl::SetCursor(TCursor V) {
  if (V == FCursor) return;
  FCursor = V;
  Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::SetPopupMenu(TPopupMenu* V) {
  FPopupMenu = V;
  if (V) V->FreeNotification(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

void TControl::FontChanged(TObject*) {
  FParentFont = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::Invalidate() {
  if (FParent && FVisible) FParent->InvalidateArea(BoundsRect());
}
void TControl::Update() {
  if (FParent) FParent->Update();
}
void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::PaintTo(HDC DC, Integer X, Integer Y) {
  Integer saved = SaveDC(DC);
  TPoint org;
  GetViewportOrgEx(DC, &org);
  SetViewportOrgEx(DC, org.X + X, org.Y + Y, nullptr);
  IntersectClipRect(DC, 0, 0, FWidth, FHeight);
  PaintWindowless(DC);
  RestoreDC(DC, saved);
}

LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& Message) {
  // Mouse state the framework keeps before dispatch.
  if (Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_LBUTTONDBLCLK) {
    if (ControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
    if (ControlStyle.Contains(csClickEvents)) ControlState.Include(csClicked);
  } else if (Message.Msg == WM_LBUTTONUP) {
    if (ControlStyle.Contains(csCaptureMouse) && gCapture == this) SetMouseCapture(false);
  }
  Dispatch(Message);
}

void TControl::Dispatch(TMessage& M) {
  switch (M.Msg) {
    case WM_PAINT: WMPaint(M); return;
    case WM_ERASEBKGND: WMEraseBkgnd(M); return;
    case WM_SIZE: WMSize(M); return;
    case WM_MOVE: WMMove(M); return;
    case WM_LBUTTONDOWN: WMLButtonDown(M); return;
    case WM_LBUTTONUP: WMLButtonUp(M); return;
    case WM_LBUTTONDBLCLK: WMLButtonDblClk(M); return;
    case WM_RBUTTONDOWN: WMRButtonDown(M); return;
    case WM_RBUTTONUP: WMRButtonUp(M); return;
    case WM_RBUTTONDBLCLK: WMRButtonDblClk(M); return;
    case WM_MBUTTONDOWN: WMMButtonDown(M); return;
    case WM_MBUTTONUP: WMMButtonUp(M); return;
    case WM_MOUSEMOVE: WMMouseMove(M); return;
    case WM_MOUSEWHEEL: WMMouseWheel(M); return;
    case WM_CONTEXTMENU: WMContextMenu(M); return;
    case WM_CANCELMODE: WMCancelMode(M); return;
    case WM_TIMER: WMTimer(M); return;
    case WM_HSCROLL: WMHScroll(M); return;
    case WM_VSCROLL: WMVScroll(M); return;
    case WM_SETCURSOR: WMSetCursor(M); return;
    case CM_ENABLEDCHANGED: CMEnabledChanged(M); return;
    case CM_VISIBLECHANGED: CMVisibleChanged(M); return;
    case CM_SHOWINGCHANGED: CMShowingChanged(M); return;
    case CM_FONTCHANGED: CMFontChanged(M); return;
    case CM_PARENTFONTCHANGED: CMParentFontChanged(M); return;
    case CM_COLORCHANGED: CMColorChanged(M); return;
    case CM_PARENTCOLORCHANGED: CMParentColorChanged(M); return;
    case CM_TEXTCHANGED: CMTextChanged(M); return;
    case CM_MOUSEENTER: CMMouseEnter(M); return;
    case CM_MOUSELEAVE: CMMouseLeave(M); return;
    case CM_CANCELMODE: CMCancelMode(M); return;
    case CM_GETDATALINK: CMGetDataLink(M); return;
    case CM_DESIGNHITTEST: CMDesignHitTest(M); return;
    case CM_HITTEST: CMHitTest(M); return;
    case CM_CTL3DCHANGED: CMCtl3DChanged(M); return;
    case CM_BIDIMODECHANGED: CMBiDiModeChanged(M); return;
    default: DefaultHandler(M); return;
  }
}

void TControl::DefaultHandler(TMessage& M) {
  switch (M.Msg) {
    case WM_SETTEXT: SetTextBuf(reinterpret_cast<const char*>(M.LParam)); M.Result = 1; break;
    case WM_GETTEXTLENGTH: M.Result = static_cast<LRESULT>(GetText().size()); break;
    default: break;
  }
}

void TControl::WMPaint(TMessage& M) {
  if (M.WParam) PaintWindowless(reinterpret_cast<HDC>(M.WParam));
}

namespace {
TShiftState MouseShift(const TMessage& M) {
  TShiftState s;
  Integer k = static_cast<Integer>(M.WParam);
  if (k & MK_SHIFT) s.Include(ssShift);
  if (k & MK_CONTROL) s.Include(ssCtrl);
  if (k & MK_LBUTTON) s.Include(ssLeft);
  if (k & MK_RBUTTON) s.Include(ssRight);
  if (k & MK_MBUTTON) s.Include(ssMiddle);
  if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
  return s;
}
}  // namespace

void TControl::WMLButtonDown(TMessage& M) {
  TWMMouse m{M};
  DefaultHandler(M);
  MouseDown(mbLeft, MouseShift(M), m.XPos(), m.YPos());
}
void TControl::WMLButtonDblClk(TMessage& M) {
  TWMMouse m{M};
  DefaultHandler(M);
  if (ControlStyle.Contains(csClickEvents)) DblClick();
  MouseDown(mbLeft, MouseShift(M).Include(ssDouble), m.XPos(), m.YPos());
}
void TControl::WMLButtonUp(TMessage& M) {
  TWMMouse m{M};
  DefaultHandler(M);
  if (ControlState.Contains(csClicked)) {
    ControlState.Exclude(csClicked);
    if (GetClientRect().Contains(m.Pos())) Click();
  }
  MouseUp(mbLeft, MouseShift(M), m.XPos(), m.YPos());
}
void TControl::WMRButtonDown(TMessage& M) {
  TWMMouse m{M};
  DefaultHandler(M);
  FContextPopups = PopupCounter();
  MouseDown(mbRight, MouseShift(M), m.XPos(), m.YPos());
}
void TControl::WMRButtonDblClk(TMessage& M) {
  TWMMouse m{M};
  DefaultHandler(M);
  MouseDown(mbRight, MouseShift(M).Include(ssDouble), m.XPos(), m.YPos());
}
void TControl::WMRButtonUp(TMessage& M) {
  TWMMouse m{M};
  DefaultHandler(M);
  MouseUp(mbRight, MouseShift(M), m.XPos(), m.YPos());
  // The context menu comes on the release, unless a popup opened during this press already.
  if (PopupCounter() == FContextPopups) {
    TPoint s = ClientToScreen(m.Pos());
    TControl* target = this;
    if (auto* w = dynamic_cast<TWinControl*>(this); !w && Parent()) target = Parent();
    target->Perform(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Parent() && !dynamic_cast<TWinControl*>(this)
                                                                 ? Parent()->Handle()
                                                                 : static_cast<TWinControl*>(this)->Handle()),
                    MakeLParam(s.X, s.Y));
  }
}
void TControl::WMMButtonDown(TMessage& M) {
  TWMMouse m{M};
  DefaultHandler(M);
  MouseDown(mbMiddle, MouseShift(M), m.XPos(), m.YPos());
}
void TControl::WMMButtonUp(TMessage& M) {
  TWMMouse m{M};
  DefaultHandler(M);
  MouseUp(mbMiddle, MouseShift(M), m.XPos(), m.YPos());
}
void TControl::WMMouseMove(TMessage& M) {
  TWMMouse m{M};
  DefaultHandler(M);
  MouseMove(MouseShift(M), m.XPos(), m.YPos());
}

void TControl::WMMouseWheel(TMessage& M) {
  TWMMouseWheel w{M};
  TShiftState s;
  if (w.Keys() & MK_SHIFT) s.Include(ssShift);
  if (w.Keys() & MK_CONTROL) s.Include(ssCtrl);
  if (!DoMouseWheel(s, w.WheelDelta(), {w.XPos(), w.YPos()})) {
    if (FParent) {
      FParent->WndProc(M);
      return;
    }
    DefaultHandler(M);
  } else {
    M.Result = 1;
  }
}

bool TControl::DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  bool handled = false;
  FWheelAccumulator += WheelDelta;
  while (std::abs(FWheelAccumulator) >= WHEEL_DELTA) {
    bool h = false;
    if (FWheelAccumulator < 0) {
      FWheelAccumulator += WHEEL_DELTA;
      h = DoMouseWheelDown(Shift, MousePos);
    } else {
      FWheelAccumulator -= WHEEL_DELTA;
      h = DoMouseWheelUp(Shift, MousePos);
    }
    handled = handled || h;
  }
  return handled;
}
bool TControl::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool h = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, h);
  return h;
}
bool TControl::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool h = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, h);
  return h;
}

void TControl::WMContextMenu(TMessage& M) {
  if (M.Result) return;
  TPoint p{static_cast<SmallInt>(M.LParam & 0xFFFF), static_cast<SmallInt>((M.LParam >> 16) & 0xFFFF)};
  if (FPopupMenu && FPopupMenu->AutoPopup) {
    FPopupMenu->PopupComponent = this;
    FPopupMenu->Popup(p.X, p.Y);
    M.Result = 1;
    return;
  }
  if (FParent) {
    FParent->WndProc(M);
    return;
  }
  DefaultHandler(M);
}

void TControl::WMCancelMode(TMessage& M) {
  if (gCapture == this) SetMouseCapture(false);
  DefaultHandler(M);
}

void TControl::WMSetCursor(TMessage& M) { DefaultHandler(M); }

void TControl::CMEnabledChanged(TMessage& M) {
  Invalidate();
  DefaultHandler(M);
}
void TControl::CMVisibleChanged(TMessage& M) {
  if (FParent) FParent->InvalidateArea(BoundsRect());
  DefaultHandler(M);
}
void TControl::CMFontChanged(TMessage& M) {
  Invalidate();
  DefaultHandler(M);
}
void TControl::CMParentFontChanged(TMessage& M) {
  if (FParentFont && FParent) {
    TLogFont a = FFont->LogFont(), b = FParent->Font()->LogFont();
    if (!(a == b) || FFont->Color() != FParent->Font()->Color()) {
      auto saved = FFont->OnChange;
      FFont->OnChange = nullptr;
      FFont->Assign(FParent->Font());
      FFont->OnChange = saved;
      Perform(CM_FONTCHANGED, 0, 0);
    }
    FParentFont = true;
  }
  DefaultHandler(M);
}
void TControl::CMColorChanged(TMessage& M) {
  Invalidate();
  DefaultHandler(M);
}
void TControl::CMParentColorChanged(TMessage& M) {
  if (FParentColor && FParent && FColor != FParent->Color()) {
    FColor = FParent->Color();
    Perform(CM_COLORCHANGED, 0, 0);
    FParentColor = true;
  }
  DefaultHandler(M);
}
void TControl::CMTextChanged(TMessage& M) {
  Invalidate();
  DefaultHandler(M);
}
void TControl::CMMouseEnter(TMessage& M) {
  FMouseInControl = true;
  if (OnMouseEnter) OnMouseEnter(this);
  DefaultHandler(M);
}
void TControl::CMMouseLeave(TMessage& M) {
  FMouseInControl = false;
  if (OnMouseLeave) OnMouseLeave(this);
  DefaultHandler(M);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::Resize() {
  if (OnResize) OnResize(this);
}

bool TControl::MouseCapture() const { return gCapture == this; }
void TControl::SetMouseCapture(bool V) {
  if (V) {
    gCapture = this;
  } else if (gCapture == this) {
    gCapture = nullptr;
  }
}

bool TControl::Showing() const {
  if (auto* w = dynamic_cast<const TWinControl*>(this)) return w->FShowing;
  return FVisible && FParent && FParent->Showing();
}

void TControl::SendCancelMode(TControl* Sender) {
  if (TCustomForm* f = GetParentForm()) f->Perform(CM_CANCELMODE, 0, reinterpret_cast<LPARAM>(Sender));
}

void TControl::BringToFront() {
  if (!FParent) return;
  auto& v = FParent->FControls;
  v.erase(std::find(v.begin(), v.end(), this));
  v.push_back(this);
  if (auto* w = dynamic_cast<TWinControl*>(this); w && ControlWidget(w)) ControlWidget(w)->raise();
  Invalidate();
}
void TControl::SendToBack() {
  if (!FParent) return;
  auto& v = FParent->FControls;
  v.erase(std::find(v.begin(), v.end(), this));
  v.insert(v.begin(), this);
  if (auto* w = dynamic_cast<TWinControl*>(this); w && ControlWidget(w)) ControlWidget(w)->lower();
  Invalidate();
}

TCustomForm* TControl::GetParentForm() const { return ::GetParentForm(this); }

// ==== TWinControl ==========================================================================================
TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  Destroying();
  if (gFocus == this) gFocus = nullptr;
  // Children that are not owned by this control lose their parent; owned ones go with the owner.
  while (!FControls.empty()) {
    TControl* c = FControls.back();
    RemoveControl(c);
  }
  DestroyHandle();
}

HWND TWinControl::Handle() {
  if (!FHandle) CreateHandle();
  return FHandle;
}

void TWinControl::CreateHandle() {
  if (FHandle) return;
  if (Parent()) Parent()->HandleNeeded();
  // Making the parent's window makes its children's too, this one among them.
  if (FHandle) return;
  CreateWnd();
}

void TWinControl::CreateParams(TCreateParams& P) {
  P.Caption = GetText();
  P.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (!Parent() || FTopLevelWhileChild) P.Style = WS_POPUP;
  if (Visible()) P.Style |= WS_VISIBLE;
  if (!Enabled()) P.Style |= WS_DISABLED;
  if (FTabStop) P.Style |= WS_TABSTOP;
  P.X = Left();
  P.Y = Top();
  P.Width = Width();
  P.Height = Height();
  P.WndParent = Parent() && Parent()->HandleAllocated() ? Parent()->FHandle : nullptr;
  P.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  if (!ControlStyle.Contains(csDoubleClicks)) P.WindowClass.style &= ~CS_DBLCLKS;
  P.WinClassName = ClassName();
}

void TWinControl::CreateWnd() {
  EnsureGuiApplication();
  TCreateParams p;
  CreateParams(p);
  FStyle = p.Style;
  FExStyle = p.ExStyle & ~WS_EX_RIGHT;
  FClassStyle = p.WindowClass.style;
  FImpl = std::make_unique<Impl>();
  QWidget* parentW = nullptr;
  bool topLevel = !Parent() || FTopLevelWhileChild;
  if (!topLevel) parentW = ControlWidget(Parent());
  Qt::WindowFlags flags = Qt::Widget;
  if (topLevel) {
    flags = Qt::Window;
    if (FExStyle & WS_EX_TOOLWINDOW) flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    if (FExStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
  }
  auto* w = new Impl::Widget(this, parentW, flags);
  // A tool window (a drop-down, a hint) shows without taking the activation from its form.
  if (topLevel && (FExStyle & WS_EX_TOOLWINDOW)) w->setAttribute(Qt::WA_ShowWithoutActivating);
  FImpl->W = w;
  FHandle = NewHandle(this);
  if (topLevel) w->setWindowTitle(QStringFromCp1252(WindowTitle()));
  ApplyGeometry();
  w->setEnabled(true);  // enabling is the layer's business (messages are refused by the input path)
  QCursor cur(static_cast<Qt::CursorShape>(QtCursorShape(Cursor())));
  w->setCursor(cur);
  CreateChildHandles();
  UpdateShowing();
}

void TWinControl::CreateChildHandles() {
  for (TControl* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->CreateHandle();
}

void TWinControl::DestroyWnd() {
  for (TControl* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
  if (!FHandle) return;
  KillWindowTimers(FHandle);
  ForgetDropTarget(FHandle);
  CaretWindowGone(FHandle, true);
  if (gFocus == this) gFocus = nullptr;
  Windows().erase(FHandle);
  FHandle = nullptr;
  if (FImpl) {
    QWidget* w = FImpl->W;
    FImpl->W = nullptr;
    if (auto* ww = dynamic_cast<Impl::Widget*>(w)) ww->FOwner = this;
    w->hide();
    // Children widgets were destroyed by their own DestroyWnd; the widget itself may be inside one
    // of its events now, so it goes with the next turn.
    w->setParent(nullptr);
    w->deleteLater();
    static_cast<Impl::Widget*>(w)->FOwner = nullptr;
  }
  FImpl.reset();
  FShowing = false;
}

void TWinControl::DestroyHandle() {
  if (!FHandle && !FImpl) return;
  ControlState.Include(csDestroyingHandle);
  DestroyWnd();
  ControlState.Exclude(csDestroyingHandle);
}

void TWinControl::RecreateWnd() {
  if (!FHandle) return;
  bool hadFocus = gFocus == this;
  // The focused window keeps its caret across the re-creation.
  if (hadFocus) MoveCaretToWindow(FHandle, nullptr);
  DestroyHandle();
  CreateHandle();
  if (hadFocus) {
    gFocus = this;
    MoveCaretToWindow(nullptr, FHandle);
  }
}

void TWinControl::SetTopLevelWhileChild(bool V) {
  if (V == FTopLevelWhileChild) return;
  FTopLevelWhileChild = V;
  RecreateWnd();
}

void TWinControl::SetParent(TWinControl* AParent) {
  if (AParent == Parent()) return;
  bool had = HandleAllocated();
  if (had) DestroyHandle();
  TControl::SetParent(AParent);
  if (had && (AParent || dynamic_cast<TCustomForm*>(this))) CreateHandle();
  else if (AParent && AParent->HandleAllocated()) CreateHandle();
}

void TWinControl::InsertControl(TControl* AControl) {
  AControl->FParent = this;
  FControls.push_back(AControl);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    FTabList.push_back(w);
    if (FHandle) w->CreateHandle();
  }
  if (AControl->FParentFont) AControl->Perform(CM_PARENTFONTCHANGED, 0, 0);
  if (AControl->FParentColor) AControl->Perform(CM_PARENTCOLORCHANGED, 0, 0);
  if (AControl->FAlign != alNone) Realign();
  if (!dynamic_cast<TWinControl*>(AControl)) AControl->Invalidate();
}

void TWinControl::RemoveControl(TControl* AControl) {
  auto it = std::find(FControls.begin(), FControls.end(), AControl);
  if (it == FControls.end()) return;
  if (!dynamic_cast<TWinControl*>(AControl)) InvalidateArea(AControl->BoundsRect());
  FControls.erase(it);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), w), FTabList.end());
    if (w->ContainsControl(gFocus) || gFocus == w) ChangeWindowFocus(nullptr);
    w->DestroyHandle();
  }
  AControl->FParent = nullptr;
  if (AControl->FAlign != alNone && !ComponentState().Contains(csDestroying)) Realign();
}

bool TWinControl::ContainsControl(const TControl* Control) const {
  for (const TControl* c = Control; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

TControl* TWinControl::ControlAtPos(TPoint Pos, bool AllowDisabled, bool AllowWinControls) const {
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (!AllowWinControls && dynamic_cast<TWinControl*>(c)) continue;
    if (!c->Visible() || (!AllowDisabled && !c->Enabled())) continue;
    if (c->BoundsRect().Contains(Pos) && c->Perform(CM_HITTEST, 0, 0) != 0) return c;
  }
  return nullptr;
}

void TWinControl::Broadcast(TMessage& Message) {
  for (size_t i = 0; i < FControls.size(); ++i) {
    FControls[i]->WndProc(Message);
    if (Message.Result != 0) return;
  }
}

Integer TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  auto& l = Parent()->FTabList;
  auto it = std::find(l.begin(), l.end(), this);
  return it == l.end() ? -1 : static_cast<Integer>(it - l.begin());
}

void TWinControl::SetTabOrder(Integer V) {
  if (!Parent()) return;
  auto& l = Parent()->FTabList;
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
  if (V < 0 || V > static_cast<Integer>(l.size())) V = static_cast<Integer>(l.size());
  l.insert(l.begin() + V, this);
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) const {
  for (TWinControl* c : FTabList) {
    List.push_back(c);
    c->GetTabOrderList(List);
  }
}

bool TWinControl::CanFocus() const {
  if (!GetParentForm()) return Visible() && Enabled();
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const { return gFocus == this; }

void TWinControl::SetFocus() {
  if (TCustomForm* f = GetParentForm()) {
    f->FocusControl(this);
  } else {
    if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    ChangeWindowFocus(this);
  }
}

TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                                           bool CheckParent) const {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  Integer n = static_cast<Integer>(list.size());
  Integer start = -1;
  for (Integer i = 0; i < n; ++i)
    if (list[i] == CurControl) start = i;
  if (start < 0) start = GoForward ? n - 1 : 0;
  Integer i = start;
  for (Integer k = 0; k < n; ++k) {
    i = GoForward ? (i + 1) % n : (i + n - 1) % n;
    TWinControl* c = list[i];
    if (c == CurControl) break;
    if (!c->CanFocus()) continue;
    if (CheckTabStop && !c->TabStop()) continue;
    if (CheckParent && c->Parent() != this) continue;
    return c;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  TWinControl* c = FindNextControl(CurControl, GoForward, CheckTabStop, !CheckTabStop);
  if (c) c->SetFocus();
}

void TWinControl::ApplyGeometry() {
  if (!FImpl || !FImpl->W) return;
  auto* w = static_cast<Impl::Widget*>(FImpl->W);
  w->FSettingGeometry = true;
  if (w->isWindow()) {
    TSize d{0, 0};
    if (auto* f = dynamic_cast<TCustomForm*>(this)) d = f->DecorationSize();
    TPoint o = ClientOrigin();
    if (!dynamic_cast<TCustomForm*>(this)) o = Parent() ? Parent()->ClientToScreen({Left(), Top()}) : TPoint{Left(), Top()};
    // A form's menu bar is part of its window, above the client area.
    const Integer bar = MenuBarHeightOf(this);
    const QSize size(std::max(0, Width() - d.cx), std::max(0, Height() - d.cy) + bar);
    // A form whose border is not sizeable tells the window manager its size is fixed, so that it
    // offers no resize handle; the program still sets the size.
    if (auto* f = dynamic_cast<TCustomForm*>(this); f && !f->Sizeable()) {
      w->setFixedSize(size);
    } else if (w->minimumSize() == w->maximumSize()) {
      w->setMinimumSize(0, 0);
      w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    const QRect before = w->geometry();
    w->setGeometry(o.X, o.Y - bar, size.width(), size.height());
    w->NoteGeometryAsked(before, w->geometry());
    // The menu bar took another row (or gave one back) as the width changed: the child windows
    // move with the client area under it, though their own bounds stay the same.
    if (bar != FImpl->MenuBar) {
      FImpl->MenuBar = bar;
      w->FSettingGeometry = false;
      for (TControl* c : FControls)
        if (auto* child = dynamic_cast<TWinControl*>(c)) child->ApplyGeometry();
      Invalidate();
      return;
    }
  } else {
    // Inside the parent's frame (below a form's menu bar).
    Integer pf = Parent() ? Parent()->FrameWidth() : 0;
    w->setGeometry(Left() + pf, Top() + pf + MenuBarHeightOf(Parent()), std::max(0, Width()), std::max(0, Height()));
  }
  w->FSettingGeometry = false;
}

void TWinControl::BoundsChanged() {
  ApplyGeometry();
  if (FAlignLevel == 0) Realign();
  Perform(WM_SIZE, SIZE_RESTORED, MakeLParam(ClientWidth(), ClientHeight()));
  Perform(WM_MOVE, 0, MakeLParam(Left(), Top()));
}

void TWinControl::UpdateShowing() {
  bool showing = Visible() && (!Parent() || FTopLevelWhileChild ? true : Parent()->Showing());
  if (auto* f = dynamic_cast<TCustomForm*>(this)) {
    showing = f->Visible();
    if (showing && FImpl && FImpl->W && !FImpl->W->isVisible()) f->ApplyBorderHints();
  }
  if (FImpl && FImpl->W) {
    // A hidden control's widget is hidden outright, not only left unshown: Qt shows a child it was
    // never told to hide with its parent, and the form shows before its controls' showing is
    // brought up to date (a message box from its OnShow or OnActivate would see it on the form).
    if (showing && !FImpl->W->isVisible()) FImpl->W->show();
    else if (!showing && (FImpl->W->isVisible() || !Visible())) FImpl->W->hide();
  }
  if (showing != FShowing) {
    FShowing = showing;
    Perform(CM_SHOWINGCHANGED, 0, 0);
  }
  for (TControl* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
      if (w->HandleAllocated()) w->UpdateShowing();
    }
}

void TWinControl::CMShowingChanged(TMessage& M) { DefaultHandler(M); }

// A control hidden or disabled (itself or a container of it) can no longer have the focus: it is
// no longer its form's active control, and when it has the focus the form's own window takes it,
// as the platform moves the focus off a window that cannot keep it. The form's WM_SETFOCUS sends
// the control its exit.
static void RemoveFocus(TWinControl* C) {
  TCustomForm* f = C->GetParentForm();
  if (!f || f == C) return;
  if (C->ContainsControl(f->ActiveControl())) f->SetActiveControl(nullptr);
  if (C->ContainsControl(gFocus) && f->HandleAllocated()) ChangeWindowFocus(f);
}

void TWinControl::CMVisibleChanged(TMessage& M) {
  if (!Visible() && Parent()) RemoveFocus(this);
  if (HandleAllocated()) UpdateShowing();
  else if (Visible() && Parent() && Parent()->HandleAllocated()) CreateHandle();
  TControl::CMVisibleChanged(M);
}

void TWinControl::WMSetFocus(TMessage& M) {
  if (TCustomForm* f = GetParentForm(); f && f != this) f->SetFocusedControl(this);
  DefaultHandler(M);
}

void TWinControl::CMEnabledChanged(TMessage& M) {
  // A disabled control keeps no focus.
  if (!Enabled() && Parent()) RemoveFocus(this);
  for (TControl* c : FControls) c->Perform(CM_ENABLEDCHANGED, 0, 0);  // repaint children greyed
  TControl::CMEnabledChanged(M);
}

void TWinControl::CMFontChanged(TMessage& M) {
  TControl::CMFontChanged(M);
  for (TControl* c : FControls) c->Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TWinControl::CMColorChanged(TMessage& M) {
  TControl::CMColorChanged(M);
  for (TControl* c : FControls) c->Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TWinControl::SetTextBuf(const std::string& V) {
  TControl::SetTextBuf(V);
  UpdateWindowTitle();
}

std::string TWinControl::WindowTitle() const { return Trim(GetText()); }

void TWinControl::UpdateWindowTitle() {
  if (FImpl && FImpl->W && FImpl->W->isWindow()) FImpl->W->setWindowTitle(QStringFromCp1252(WindowTitle()));
}

void TWinControl::Loaded() {
  TControl::Loaded();
  Realign();
}

void TWinControl::Invalidate() {
  if (!FImpl || !FImpl->W) return;
  FImpl->Pending = QRegion(FImpl->W->rect());
  FImpl->W->update();
}
void TWinControl::InvalidateArea(const TRect& R) {
  Integer f = FrameWidth();
  if (!FImpl || !FImpl->W || R.Right <= R.Left || R.Bottom <= R.Top) return;
  const QRect r(R.Left + f, R.Top + f + MenuBarHeightOf(this), R.Width(), R.Height());
  FImpl->Pending += r & FImpl->W->rect();
  FImpl->W->update(r);
}

Integer TWinControl::FrameWidth() const {
  DWORD style = FStyle, exStyle = FExStyle;
  if (!FHandle) {
    // No window yet: the bits it will be made with.
    TCreateParams p;
    const_cast<TWinControl*>(this)->CreateParams(p);
    style = p.Style;
    exStyle = p.ExStyle;
  }
  return ((style & WS_BORDER) ? 1 : 0) + ((exStyle & WS_EX_CLIENTEDGE) ? 2 : 0);
}

TRect TWinControl::GetClientRect() const {
  Integer f = FrameWidth();
  return Rect(0, 0, std::max(0, Width() - 2 * f), std::max(0, Height() - 2 * f));
}

TPoint TWinControl::ClientOrigin() const {
  TPoint p = TControl::ClientOrigin();
  Integer f = FrameWidth();
  return {p.X + f, p.Y + f};
}
void TWinControl::Update() {
  if (FImpl && FImpl->W && FRedrawOff == 0) FImpl->W->repaint();
}
void TWinControl::Repaint() {
  Invalidate();
  Update();
}

void TWinControl::EnableAlign() {
  if (FAlignLevel > 0 && --FAlignLevel == 0) Realign();
}

void TWinControl::Realign() {
  if (FAlignLevel > 0) return;
  TRect r = GetClientRect();
  AlignControls(nullptr, r);
}

void TWinControl::AlignControls(TControl*, TRect& R) {
  ++FAlignLevel;
  auto place = [&](TAlign a) {
    for (TControl* c : FControls) {
      if (c->Align() != a || !c->Visible()) continue;
      switch (a) {
        case alTop:
          c->SetBounds(R.Left, R.Top, R.Width(), c->Height());
          R.Top += c->Height();
          break;
        case alBottom:
          c->SetBounds(R.Left, R.Bottom - c->Height(), R.Width(), c->Height());
          R.Bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(R.Left, R.Top, c->Width(), R.Height());
          R.Left += c->Width();
          break;
        case alRight:
          c->SetBounds(R.Right - c->Width(), R.Top, c->Width(), R.Height());
          R.Right -= c->Width();
          break;
        case alClient: c->SetBounds(R.Left, R.Top, R.Width(), R.Height()); break;
        default: break;
      }
    }
  };
  place(alTop);
  place(alBottom);
  place(alLeft);
  place(alRight);
  place(alClient);
  --FAlignLevel;
}

void TWinControl::Dispatch(TMessage& M) {
  switch (M.Msg) {
    case WM_SETFOCUS: WMSetFocus(M); return;
    case WM_KILLFOCUS: WMKillFocus(M); return;
    case WM_KEYDOWN: WMKeyDown(M); return;
    case WM_SYSKEYDOWN: WMSysKeyDown(M); return;
    case WM_KEYUP: WMKeyUp(M); return;
    case WM_SYSKEYUP: WMSysKeyUp(M); return;
    case WM_CHAR: WMChar(M); return;
    case WM_SETREDRAW: WMSetRedraw(M); return;
    case WM_NCDESTROY: WMNCDestroy(M); return;
    case WM_NCPAINT: WMNCPaint(M); return;
    case WM_COMMAND: WMCommand(M); return;
    case WM_CUT: WMCut(M); return;
    case WM_COPY: WMCopy(M); return;
    case WM_PASTE: WMPaste(M); return;
    case WM_CLEAR: WMClear(M); return;
    case WM_UNDO: WMUndo(M); return;
    case CM_ENTER: CMEnter(M); return;
    case CM_EXIT: CMExit(M); return;
    case CN_KEYDOWN: case CN_SYSKEYDOWN: CNKeyDown(M); return;
    case CN_KEYUP: CNKeyUp(M); return;
    case CN_CHAR: CNChar(M); return;
    case CN_COMMAND: CNCommand(M); return;
    case CN_NOTIFY: CNNotify(M); return;
    case CM_DIALOGKEY: CMDialogKey(M); return;
    case CM_DIALOGCHAR: CMDialogChar(M); return;
    case CM_WANTSPECIALKEY: CMWantSpecialKey(M); return;
    case CM_CHILDKEY: CMChildKey(M); return;
    default: TControl::Dispatch(M); return;
  }
}

void TWinControl::DefaultHandler(TMessage& M) {
  switch (M.Msg) {
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(M.WParam);
      if (dc) {
        HBRUSH b = CreateSolidBrush(ColorToRGB(Color()));
        FillRect(dc, GetClientRect(), b);
        DeleteObject(b);
      }
      M.Result = 1;
      return;
    }
    case WM_NCPAINT: {
      // WS_BORDER: one line in the window-frame colour; WS_EX_CLIENTEDGE: the sunken edge inside it.
      HDC dc = reinterpret_cast<HDC>(M.WParam);
      if (!dc) return;
      TRect r = Rect(0, 0, Width(), Height());
      if (FStyle & WS_BORDER) {
        HBRUSH b = CreateSolidBrush(ColorToRGB(clWindowFrame));
        FrameRect(dc, r, b);
        DeleteObject(b);
        InflateRect(r, -1, -1);
      }
      if (FExStyle & WS_EX_CLIENTEDGE) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
      return;
    }
    case WM_SYSKEYDOWN:
      if (M.WParam == VK_F4) {
        if (TCustomForm* f = GetParentForm()) f->Close();
        M.Result = 0;
      }
      return;
    case WM_CONTEXTMENU:
      // Not handled by this window: its parent gets the chance.
      if (Parent()) Parent()->WndProc(M);
      return;
    default: TControl::DefaultHandler(M); return;
  }
}

void TWinControl::WMPaint(TMessage& M) { PaintHandler(M); }

void TWinControl::PaintHandler(TMessage& M) {
  HDC dc = reinterpret_cast<HDC>(M.WParam);
  bool own = false;
  if (!dc) {
    if (!FImpl || !FImpl->PaintDC) {
      // Painting outside a paint event: mark the window for the next one.
      Invalidate();
      return;
    }
    dc = FImpl->PaintDC;
    own = true;
  }
  if (own) Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  Integer saved = SaveDC(dc);
  PaintWindow(dc);
  RestoreDC(dc, saved);
  // Windowless children show only in the client area (scroll bars around it are the window's own).
  saved = SaveDC(dc);
  TRect client = ClientAreaInWindow();
  IntersectClipRect(dc, client.Left, client.Top, client.Right, client.Bottom);
  PaintControls(dc, nullptr);
  RestoreDC(dc, saved);
}

void TWinControl::PaintWindow(HDC DC) {
  TMessage m{WM_PAINT, reinterpret_cast<WPARAM>(DC), 0, 0};
  DefaultHandler(m);
}

void TWinControl::PaintControls(HDC DC, TControl* First) {
  bool started = First == nullptr;
  for (TControl* c : FControls) {
    if (!started) {
      if (c != First) continue;
      started = true;
    }
    if (dynamic_cast<TWinControl*>(c) || !c->Visible()) continue;
    c->PaintTo(DC, c->Left(), c->Top());
  }
}

void TWinControl::PaintTo(HDC DC, Integer X, Integer Y) {
  Integer saved = SaveDC(DC);
  TPoint org;
  GetViewportOrgEx(DC, &org);
  SetViewportOrgEx(DC, org.X + X, org.Y + Y, nullptr);
  IntersectClipRect(DC, 0, 0, Width(), Height());
  Integer f = FrameWidth();
  if (f > 0) {
    Perform(WM_NCPAINT, reinterpret_cast<WPARAM>(DC), 0);
    SetViewportOrgEx(DC, org.X + X + f, org.Y + Y + f, nullptr);
    IntersectClipRect(DC, 0, 0, Width() - 2 * f, Height() - 2 * f);
  }
  Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(DC), 0);
  Perform(WM_PAINT, reinterpret_cast<WPARAM>(DC), 0);
  for (TControl* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w->Visible()) w->PaintTo(DC, w->Left(), w->Top());
  RestoreDC(DC, saved);
}

void TWinControl::WMEraseBkgnd(TMessage& M) { DefaultHandler(M); }

void TWinControl::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  for (TControl* c : FControls)
    if (c->Owner() == Root) Proc(c);
}

void TWinControl::WMSetRedraw(TMessage& M) {
  if (M.WParam) {
    if (FRedrawOff > 0) --FRedrawOff;
    if (FRedrawOff == 0) Invalidate();
  } else {
    ++FRedrawOff;
  }
  if (FImpl && FImpl->W) FImpl->W->setUpdatesEnabled(FRedrawOff == 0);
}

void TWinControl::WMCommand(TMessage& M) {
  // Notifications of child controls are reflected to them as CN_COMMAND.
  if (TWinControl* c = FindControl(reinterpret_cast<HWND>(M.LParam)); c && c != this) {
    M.Result = c->Perform(CN_COMMAND, M.WParam, M.LParam);
    return;
  }
  DefaultHandler(M);
}

void TWinControl::WMKeyDown(TMessage& M) {
  if (!DoKeyDown(M)) DefaultHandler(M);
}
void TWinControl::WMSysKeyDown(TMessage& M) {
  if (!DoKeyDown(M)) DefaultHandler(M);
}
void TWinControl::WMKeyUp(TMessage& M) {
  if (!DoKeyUp(M)) DefaultHandler(M);
}
void TWinControl::WMSysKeyUp(TMessage& M) {
  if (!DoKeyUp(M)) DefaultHandler(M);
}
void TWinControl::WMChar(TMessage& M) {
  if (!DoKeyPress(M)) DefaultHandler(M);
}

// Key-down and key-up share one path: a form with KeyPreview sees the key first and may clear it
// (answering true stops it); the control's handler may clear it too, which also stops it.
bool TWinControl::DoKeyMessage(TMessage& M, bool (TWinControl::*Preview)(TMessage&),
                               void (TWinControl::*Handler)(Word&, TShiftState)) {
  Word key = static_cast<Word>(M.WParam);
  TShiftState shift = KeyDataToShiftState(static_cast<Integer>(M.LParam));
  TCustomForm* f = GetParentForm();
  if (f && f != this && f->KeyPreview) {
    if ((static_cast<TWinControl*>(f)->*Preview)(M)) return true;
    key = static_cast<Word>(M.WParam);
  }
  if (key == 0) return true;
  (this->*Handler)(key, shift);
  M.WParam = key;
  return key == 0;
}
bool TWinControl::DoKeyDown(TMessage& M) {
  return DoKeyMessage(M, &TWinControl::DoKeyDown, &TWinControl::KeyDown);
}
bool TWinControl::DoKeyUp(TMessage& M) {
  return DoKeyMessage(M, &TWinControl::DoKeyUp, &TWinControl::KeyUp);
}
bool TWinControl::DoKeyPress(TMessage& M) {
  char ch = static_cast<char>(M.WParam);
  TCustomForm* f = GetParentForm();
  if (f && f != this && f->KeyPreview) {
    if (static_cast<TWinControl*>(f)->DoKeyPress(M)) return true;
    ch = static_cast<char>(M.WParam);
  }
  if (ch == 0) return true;
  KeyPress(ch);
  M.WParam = static_cast<Byte>(ch);
  return ch == 0;
}
void TWinControl::KeyDown(Word& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(Word& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::CMEnter(TMessage&) { DoEnter(); }
void TWinControl::CMExit(TMessage&) { DoExit(); }
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

namespace {
}

void TWinControl::CNKeyDown(TMessage& M) {
  M.Result = 1;
  Word key = static_cast<Word>(M.WParam);
  TShiftState shift = KeyDataToShiftState(static_cast<Integer>(M.LParam));
  // Menu keys: popup menus up the parent chain, then the form's menu and OnShortCut.
  for (TControl* c = this; c; c = c->Parent()) {
    if (TPopupMenu* pm = c->PopupMenu(); pm && pm->IsShortCut(key, shift)) return;
  }
  if (TCustomForm* f = GetParentForm(); f && f->IsShortCut(key, shift)) return;
  if (Perform(CM_CHILDKEY, key, reinterpret_cast<LPARAM>(this)) != 0) return;
  Integer mask = 0;
  switch (key) {
    case VK_TAB: mask = DLGC_WANTTAB; break;
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: mask = DLGC_WANTARROWS; break;
    case VK_RETURN: case VK_ESCAPE: case VK_CANCEL: mask = DLGC_WANTALLKEYS; break;
    default: break;
  }
  if (mask != 0 && Perform(CM_WANTSPECIALKEY, key, M.LParam) == 0 && (DialogCode() & mask) == 0) {
    TCustomForm* f = GetParentForm();
    if (f && f->Perform(CM_DIALOGKEY, key, M.LParam) != 0) return;
  }
  M.Result = 0;
}

void TWinControl::CMDialogKey(TMessage& M) { Broadcast(M); }
void TWinControl::CMDialogChar(TMessage& M) { Broadcast(M); }

bool IsAccel(Word Key, const std::string& Caption) {
  for (size_t i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != '&') continue;
    if (Caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return std::toupper(static_cast<unsigned char>(Caption[i + 1])) == std::toupper(static_cast<int>(Key & 0xFF));
  }
  return false;
}

// ==== TGraphicControl, TCustomControl ======================================================================
TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner), FCanvas(std::make_unique<TControlCanvas>()) {
  FCanvas->Control = this;
}
TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::WMPaint(TMessage& M) {
  if (M.WParam) PaintWindowless(reinterpret_cast<HDC>(M.WParam));
}

void TControlCanvas::PaintOn(HDC DC, TFont* AFont, std::optional<TColor> BrushColor,
                             const std::function<void()>& Paint) {
  Lock();
  BindDC(DC);
  Font()->Assign(AFont);
  if (BrushColor) Brush()->SetColor(*BrushColor);
  try {
    Paint();
  } catch (...) {
    Unbind();
    Unlock();
    throw;
  }
  Unbind();
  Unlock();
}

void TGraphicControl::PaintWindowless(HDC DC) { FCanvas->PaintOn(DC, Font(), std::nullopt, [this] { Paint(); }); }

TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner), FCanvas(std::make_unique<TControlCanvas>()) {
  FCanvas->Control = this;
}
TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintWindow(HDC DC) { FCanvas->PaintOn(DC, Font(), Color(), [this] { Paint(); }); }

// ==== Handle functions =====================================================================================
Integer GetWindowLong(HWND Handle, Integer Index) {
  TWinControl* c = FindControl(Handle);
  if (!c) return 0;
  if (Index == GWL_STYLE) return static_cast<Integer>(c->WindowStyle());
  if (Index == GWL_EXSTYLE) return static_cast<Integer>(c->WindowExStyle());
  return 0;
}

struct TWindowAccess {
  static Integer Frame(const TWinControl* c) { return c->FrameWidth(); }
  static Integer Set(TWinControl* c, Integer Index, Integer Value) {
    Integer old = 0;
    if (Index == GWL_STYLE) {
      old = static_cast<Integer>(c->FStyle);
      c->FStyle = static_cast<DWORD>(Value);
    } else if (Index == GWL_EXSTYLE) {
      old = static_cast<Integer>(c->FExStyle);
      c->FExStyle = static_cast<DWORD>(Value) & ~WS_EX_RIGHT;
    }
    c->StyleChanged();
    // A changed frame moves the client area: the children follow and the window re-lays out.
    for (Integer i = 0; i < c->ControlCount(); ++i)
      if (auto* w = dynamic_cast<TWinControl*>(c->Controls(i))) w->ApplyGeometry();
    c->Realign();
    c->Invalidate();
    return old;
  }
};

void UpdateClientPixels(TWinControl* Control, const TRect& R) {
  TWinControl::Impl* impl = Control->WindowImpl();
  if (!impl || !impl->W || R.IsEmpty()) return;
  const Integer f = TWindowAccess::Frame(Control);
  impl->W->update(QRect(R.Left + f, R.Top + f + MenuBarHeightOf(Control), R.Width(), R.Height()));
}

QRegion ScrollClientPixels(TWinControl* Control, Integer DX, Integer DY, const TRect& Area, bool Invalidate) {
  TWinControl::Impl* impl = Control->WindowImpl();
  const QRect area(Area.Left, Area.Top, Area.Width(), Area.Height());
  if (!impl || !impl->W || area.isEmpty() || (DX == 0 && DY == 0)) return QRegion();
  const QRect moved = area.translated(DX, DY) & area;
  QRegion uncovered = QRegion(area) - moved;
  // The pixels under a child window are the child's, not this window's: where they land is
  // uncovered as well. The children themselves stay (SW_SCROLLCHILDREN moves them beforehand).
  std::vector<QWidget*> children;
  for (Integer i = 0; i < Control->ControlCount(); ++i) {
    auto* child = dynamic_cast<TWinControl*>(Control->Controls(i));
    QWidget* cw = child ? ControlWidget(child) : nullptr;
    if (!cw || !cw->isVisible()) continue;
    const QRect bounds(child->Left(), child->Top(), child->Width(), child->Height());
    if (const QRect under = bounds & area; !under.isEmpty()) uncovered += under.translated(DX, DY) & area;
    if (bounds.intersects(area)) children.push_back(cw);
  }
  const Integer f = Control->FrameWidth();
  const int bar = MenuBarHeightOf(Control);
  const QPoint toWidget(f, f + bar);
  QWidget* w = impl->W;
  // What was invalidated inside the area moves with the pixels; what would come from outside it
  // is uncovered and painted anew.
  const QRect widgetArea = area.translated(toWidget);
  const QRegion inside = impl->Pending & widgetArea;
  impl->Pending -= inside;
  impl->Pending += inside.translated(DX, DY) & widgetArea;
  const bool canMove = !impl->Painting && w->isVisible() && w->updatesEnabled() &&
                       impl->Image.size() == QSize(w->width(), w->height() - bar) &&
                       impl->Image.format() == QImage::Format_RGB32;
  if (!canMove) {
    impl->Pending += widgetArea;
    w->update(widgetArea);
    return uncovered;
  }
  // The window's picture and the screen's copy of it move alike; Qt repaints what the move
  // uncovers on the screen (or the whole area where it cannot move the screen's pixels).
  const QPoint toPicture(f, f);
  if (!moved.isEmpty())
    MovePixels32(impl->Image, moved.topLeft() + toPicture, impl->Image, moved.translated(-DX, -DY).translated(toPicture));
  w->scroll(DX, DY, widgetArea);
  const QRegion exposed = uncovered.translated(toWidget);
  if (Invalidate) impl->Pending += exposed;
  w->update(exposed);
  // The children over the area had their pixels moved on the screen: they paint themselves again.
  for (QWidget* cw : children) cw->update();
  CaretWindowScrolled(Control, DX, DY);
  return uncovered;
}

Integer SetWindowLong(HWND Handle, Integer Index, Integer Value) {
  TWinControl* c = FindControl(Handle);
  if (!c) return 0;
  return TWindowAccess::Set(c, Index, Value);
}

HWND GetFocus() { return gFocus && gFocus->HandleAllocated() ? gFocus->Handle() : nullptr; }

HWND SetFocus(HWND Handle) {
  HWND old = GetFocus();
  TWinControl* c = FindControl(Handle);
  ChangeWindowFocus(c);
  return old;
}

TControl* GetCaptureControl() { return gCapture; }
void SetCaptureControl(TControl* Control) { gCapture = Control; }

HWND GetCapture() {
  if (!gCapture) return nullptr;
  TWinControl* w = dynamic_cast<TWinControl*>(gCapture);
  if (!w) w = gCapture->Parent();
  return w && w->HandleAllocated() ? w->Handle() : nullptr;
}

HWND SetCapture(HWND Handle) {
  HWND old = GetCapture();
  gCapture = FindControl(Handle);
  return old;
}

bool ReleaseCapture() {
  gCapture = nullptr;
  return true;
}

bool IsChild(HWND Parent, HWND Child) {
  TWinControl* p = FindControl(Parent);
  TWinControl* c = FindControl(Child);
  return p && c && p != c && p->ContainsControl(c);
}

HWND GetParent(HWND Handle) {
  TWinControl* c = FindControl(Handle);
  if (!c || !c->Parent() || c->TopLevelWhileChild()) return nullptr;
  return c->Parent()->Handle();
}

HWND SetParent(HWND Child, HWND NewParent) {
  TWinControl* c = FindControl(Child);
  if (!c) return nullptr;
  HWND old = GetParent(Child);
  if (!NewParent) {
    c->SetTopLevelWhileChild(true);
  } else {
    TWinControl* p = FindControl(NewParent);
    if (p == c->Parent()) c->SetTopLevelWhileChild(false);
    else c->SetParent(p);
  }
  return old;
}

bool GetWindowRect(HWND Handle, TRect* R) {
  TWinControl* c = FindControl(Handle);
  if (!c || !R) return false;
  if (auto* f = dynamic_cast<TCustomForm*>(c)) {
    *R = f->BoundsRect();
    return true;
  }
  TPoint o = c->ClientOrigin();
  Integer f = c->FrameWidth();
  *R = Bounds(o.X - f, o.Y - f, c->Width(), c->Height());
  return true;
}

bool GetClientRect(HWND Handle, TRect* R) {
  TWinControl* c = FindControl(Handle);
  if (!c || !R) return false;
  *R = c->ClientRect();
  return true;
}

bool ClientToScreen(HWND Handle, TPoint* P) {
  TWinControl* c = FindControl(Handle);
  if (!c || !P) return false;
  *P = c->ClientToScreen(*P);
  return true;
}

bool ScreenToClient(HWND Handle, TPoint* P) {
  TWinControl* c = FindControl(Handle);
  if (!c || !P) return false;
  *P = c->ScreenToClient(*P);
  return true;
}

Integer MapWindowPoints(HWND From, HWND To, TPoint* Points, UINT Count) {
  TWinControl* f = FindControl(From);
  TWinControl* t = FindControl(To);
  TPoint a = f ? f->ClientOrigin() : TPoint{0, 0};
  TPoint b = t ? t->ClientOrigin() : TPoint{0, 0};
  for (UINT i = 0; i < Count; ++i) {
    Points[i].X += a.X - b.X;
    Points[i].Y += a.Y - b.Y;
  }
  return MakeLParam(a.X - b.X, a.Y - b.Y);
}

namespace {
TWinControl* DeepestAt(TWinControl* w, TPoint screen) {
  TPoint cp = w->ScreenToClient(screen);
  for (Integer i = w->ControlCount() - 1; i >= 0; --i) {
    auto* c = dynamic_cast<TWinControl*>(w->Controls(i));
    if (!c || !c->Visible() || !c->HandleAllocated() || c->TopLevelWhileChild()) continue;
    if (c->BoundsRect().Contains(cp)) return DeepestAt(c, screen);
  }
  return w;
}
}  // namespace

HWND WindowFromPoint(TPoint P) {
  if (!Screen) return nullptr;
  // Top-level windows: drop-downs made top-level first, then forms, most recently active first.
  for (auto& [h, c] : Windows())
    if (c->TopLevelWhileChild() && c->Visible()) {
      TRect r;
      GetWindowRect(h, &r);
      if (r.Contains(P)) return DeepestAt(c, P)->Handle();
    }
  std::vector<TCustomForm*> forms;
  if (Screen->ActiveForm()) forms.push_back(Screen->ActiveForm());
  for (Integer i = 0; i < Screen->FormCount(); ++i) forms.push_back(Screen->Forms(i));
  for (TCustomForm* f : forms) {
    if (!f->Visible() || !f->HandleAllocated()) continue;
    TPoint o = f->ClientOrigin();
    if (Bounds(o.X, o.Y, f->ClientWidth(), f->ClientHeight()).Contains(P)) return DeepestAt(f, P)->Handle();
  }
  return nullptr;
}

HWND ChildWindowFromPoint(HWND Parent, TPoint ClientPoint) {
  TWinControl* p = FindControl(Parent);
  if (!p) return nullptr;
  for (Integer i = p->ControlCount() - 1; i >= 0; --i) {
    auto* c = dynamic_cast<TWinControl*>(p->Controls(i));
    if (c && c->BoundsRect().Contains(ClientPoint)) return c->Handle();
  }
  return p->ClientAreaInWindow().Contains(ClientPoint) ? Parent : nullptr;
}

bool IsWindowVisible(HWND Handle) {
  TWinControl* c = FindControl(Handle);
  return c && c->Showing();
}
bool IsWindowEnabled(HWND Handle) {
  TWinControl* c = FindControl(Handle);
  return c && c->Enabled();
}
bool EnableWindow(HWND Handle, bool Enable) {
  TWinControl* c = FindControl(Handle);
  if (!c) return false;
  bool was = !c->Enabled();
  c->SetEnabled(Enable);
  return was;
}

bool ShowWindow(HWND Handle, Integer CmdShow) {
  TWinControl* c = FindControl(Handle);
  if (!c) return false;
  bool was = c->Visible();
  if (auto* f = dynamic_cast<TCustomForm*>(c)) {
    if (CmdShow == SW_MINIMIZE || CmdShow == SW_SHOWMINIMIZED) f->SetWindowState(wsMinimized);
    else if (CmdShow == SW_SHOWMAXIMIZED) f->SetWindowState(wsMaximized);
    else if (CmdShow == SW_RESTORE) f->SetWindowState(wsNormal);
  }
  c->SetVisible(CmdShow != SW_HIDE);
  return was;
}

bool SetWindowPos(HWND Handle, HWND InsertAfter, Integer X, Integer Y, Integer CX, Integer CY, UINT Flags) {
  TWinControl* c = FindControl(Handle);
  if (!c) return false;
  if (!(Flags & SWP_NOZORDER)) {
    QWidget* w = ControlWidget(c);
    if (InsertAfter == HWND_TOPMOST || InsertAfter == HWND_NOTOPMOST) {
      if (w && w->isWindow()) {
        bool vis = w->isVisible();
        w->setWindowFlag(Qt::WindowStaysOnTopHint, InsertAfter == HWND_TOPMOST);
        if (vis) w->show();
      }
    } else if (InsertAfter == HWND_TOP) {
      c->BringToFront();
    } else if (InsertAfter == HWND_BOTTOM) {
      c->SendToBack();
    }
  }
  Integer l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
  if (!(Flags & SWP_NOMOVE)) {
    l = X;
    t = Y;
    if (c->TopLevelWhileChild() && c->Parent()) {
      // Screen coordinates for a window made top-level; the control keeps parent coordinates.
      TPoint p = c->Parent()->ScreenToClient({X, Y});
      l = p.X;
      t = p.Y;
    }
  }
  if (!(Flags & SWP_NOSIZE)) {
    w = CX;
    h = CY;
  }
  c->SetBounds(l, t, w, h);
  if (Flags & SWP_SHOWWINDOW) c->SetVisible(true);
  if (Flags & SWP_HIDEWINDOW) c->SetVisible(false);
  if (c->TopLevelWhileChild()) {
    if (QWidget* qw = ControlWidget(c)) {
      TPoint o = c->ClientOrigin();
      qw->setGeometry(o.X, o.Y, c->Width(), c->Height());
      if (c->Visible() && !qw->isVisible()) qw->show();
      if (!c->Visible()) qw->hide();
    }
  }
  return true;
}

struct TDeferBatch {
  struct TPlacement {
    HWND Handle, InsertAfter;
    Integer X, Y, CX, CY;
    UINT Flags;
  };
  std::vector<TPlacement> Items;
};

namespace {
std::set<HDWP>& LiveBatches() {
  static std::set<HDWP> s;
  return s;
}
}  // namespace

HDWP BeginDeferWindowPos(Integer NumWindows) {
  auto* b = new TDeferBatch;
  if (NumWindows > 0) b->Items.reserve(static_cast<size_t>(NumWindows));
  LiveBatches().insert(b);
  return b;
}

HDWP DeferWindowPos(HDWP WinPosInfo, HWND Handle, HWND InsertAfter, Integer X, Integer Y, Integer CX, Integer CY,
                    UINT Flags) {
  if (!LiveBatches().count(WinPosInfo)) return nullptr;
  WinPosInfo->Items.push_back({Handle, InsertAfter, X, Y, CX, CY, Flags});
  return WinPosInfo;
}

bool EndDeferWindowPos(HDWP WinPosInfo) {
  if (!LiveBatches().count(WinPosInfo)) return false;
  LiveBatches().erase(WinPosInfo);
  std::unique_ptr<TDeferBatch> batch(WinPosInfo);
  bool ok = true;
  for (const auto& p : batch->Items)
    if (IsWindow(p.Handle)) ok = SetWindowPos(p.Handle, p.InsertAfter, p.X, p.Y, p.CX, p.CY, p.Flags) && ok;
  return ok;
}

bool InvalidateRect(HWND Handle, const TRect* R, bool) {
  TWinControl* c = FindControl(Handle);
  if (!c) return false;
  if (R) c->InvalidateArea(*R);
  else c->Invalidate();
  return true;
}

bool ValidateRect(HWND Handle, const TRect* R) {
  // Only the reported update region shrinks: what Qt already scheduled still repaints.
  TWinControl* c = FindControl(Handle);
  if (!c) return false;
  if (auto* impl = c->WindowImpl()) {
    const Integer f = c->FrameWidth(), top = f + MenuBarHeightOf(c);
    if (R) impl->Pending -= QRect(R->Left + f, R->Top + top, R->Width(), R->Height());
    else impl->Pending = QRegion();
  }
  return true;
}

bool UpdateWindow(HWND Handle) {
  TWinControl* c = FindControl(Handle);
  if (!c) return false;
  c->Update();
  return true;
}

bool GetUpdateRect(HWND Handle, TRect* R, bool) {
  TWinControl* c = FindControl(Handle);
  auto* impl = c ? c->WindowImpl() : nullptr;
  // While the window paints, the area being repainted (what its paint must draw).
  if (impl && impl->Painting) {
    if (R) *R = impl->PaintRect;
    return true;
  }
  QRect b;
  if (impl) {
    // Client coordinates: the part of the region inside the frame (below a form's menu bar).
    const Integer f = c->FrameWidth(), top = f + MenuBarHeightOf(c);
    const TRect client = c->ClientAreaInWindow();
    b = (impl->Pending & QRect(f + client.Left, top + client.Top, client.Width(), client.Height()))
            .boundingRect()
            .translated(-f, -top);
  }
  if (R) *R = b.isEmpty() ? TRect{0, 0, 0, 0} : TRect{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
  return !b.isEmpty();
}

std::vector<TRect> GetPaintRects(HWND Handle) {
  TWinControl* c = FindControl(Handle);
  auto* impl = c ? c->WindowImpl() : nullptr;
  std::vector<TRect> rects;
  if (!impl || !impl->Painting) return rects;
  for (const QRect& r : impl->PaintRegion) rects.push_back(TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
  return rects;
}

HDC GetDC(HWND Handle) {
  TWinControl* c = FindControl(Handle);
  if (!c || !c->WindowImpl()) return CreateRecordingDc(nullptr, 0, 0);
  QImage& img = c->WindowImpl()->Image;
  if (img.size() != QSize(c->Width(), c->Height()) && c->Width() > 0 && c->Height() > 0) {
    img = QImage(c->Width(), c->Height(), QImage::Format_RGB32);
    img.fill(QColorFromColorRef(ColorToRGB(c->Color())));
  }
  if (img.isNull()) return CreateRecordingDc(nullptr, 0, 0);
  HDC dc = CreateDcOnImage(&img);
  // Client coordinates, inside the frame.
  if (Integer f = c->FrameWidth(); f > 0) SetViewportOrgEx(dc, f, f, nullptr);
  return dc;
}

Integer ReleaseDC(HWND Handle, HDC DC) {
  DeleteDC(DC);
  if (TWinControl* c = FindControl(Handle); c && ControlWidget(c)) ControlWidget(c)->update();
  return 1;
}

// ==== Metrics ==================================================================================================
namespace {
Integer gScreenW = 0, gScreenH = 0;
TRect gWorkArea;
bool gWorkAreaSet = false;
}  // namespace

void SetScreenSize(Integer Width, Integer Height) {
  gScreenW = Width;
  gScreenH = Height;
}
void SetWorkArea(const TRect& R) {
  gWorkArea = R;
  gWorkAreaSet = true;
}

Integer GetSystemMetrics(Integer Index) {
  switch (Index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      if (gScreenW <= 0) {
        EnsureGuiApplication();
        QScreen* s = QGuiApplication::primaryScreen();
        QSize sz = s ? s->geometry().size() : QSize(1024, 768);
        gScreenW = sz.width();
        gScreenH = sz.height();
      }
      return Index == SM_CXSCREEN ? gScreenW : gScreenH;
    }
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CXHTHUMB: case SM_CYVTHUMB: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CYMENU: return 19;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 4;
    default: return 0;
  }
}

bool SystemParametersInfo(UINT Action, UINT, void* PvParam, UINT) {
  if (!PvParam) return false;
  if (Action == SPI_GETWORKAREA) {
    if (gWorkAreaSet) {
      *static_cast<TRect*>(PvParam) = gWorkArea;
    } else if (gScreenW > 0) {
      *static_cast<TRect*>(PvParam) = Rect(0, 0, gScreenW, gScreenH);
    } else {
      EnsureGuiApplication();
      QScreen* s = QGuiApplication::primaryScreen();
      QRect r = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
      *static_cast<TRect*>(PvParam) = Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    }
    return true;
  }
  if (Action == SPI_GETNONCLIENTMETRICS) {
    TFont f;
    *static_cast<TLogFont*>(PvParam) = f.LogFont();
    return true;
  }
  return false;
}

// ---- Published properties (read and written by name) ----------------------------------------------------
namespace {
Integer VarInt(const Variant& V) { return static_cast<Integer>(V.AsInt64()); }

const bool kControlsPublished = [] {
  TPublisher<TControl>()
      .Prop("Left", tkInteger, [](TControl& c) { return Variant(c.Left()); },
            [](TControl& c, const Variant& v) { c.SetLeft(VarInt(v)); })
      .Prop("Top", tkInteger, [](TControl& c) { return Variant(c.Top()); },
            [](TControl& c, const Variant& v) { c.SetTop(VarInt(v)); })
      .Prop("Width", tkInteger, [](TControl& c) { return Variant(c.Width()); },
            [](TControl& c, const Variant& v) { c.SetWidth(VarInt(v)); })
      .Prop("Height", tkInteger, [](TControl& c) { return Variant(c.Height()); },
            [](TControl& c, const Variant& v) { c.SetHeight(VarInt(v)); })
      .Prop("Visible", tkEnumeration, [](TControl& c) { return Variant(c.Visible()); },
            [](TControl& c, const Variant& v) { c.SetVisible(v.AsBoolean()); })
      .Prop("Enabled", tkEnumeration, [](TControl& c) { return Variant(c.Enabled()); },
            [](TControl& c, const Variant& v) { c.SetEnabled(v.AsBoolean()); })
      .Prop("Color", tkInteger, [](TControl& c) { return Variant(static_cast<Integer>(c.Color())); },
            [](TControl& c, const Variant& v) { c.SetColor(static_cast<TColor>(VarInt(v))); })
      .Prop("ParentColor", tkEnumeration, [](TControl& c) { return Variant(c.ParentColor()); },
            [](TControl& c, const Variant& v) { c.SetParentColor(v.AsBoolean()); })
      .Prop("ParentFont", tkEnumeration, [](TControl& c) { return Variant(c.ParentFont()); },
            [](TControl& c, const Variant& v) { c.SetParentFont(v.AsBoolean()); })
      .Prop("Cursor", tkInteger, [](TControl& c) { return Variant(static_cast<Integer>(c.Cursor())); },
            [](TControl& c, const Variant& v) { c.SetCursor(static_cast<TCursor>(VarInt(v))); })
      .Prop("Align", tkEnumeration, [](TControl& c) { return Variant(static_cast<Integer>(c.Align())); },
            [](TControl& c, const Variant& v) { c.SetAlign(static_cast<TAlign>(VarInt(v))); })
      .Prop("ShowHint", tkEnumeration, [](TControl& c) { return Variant(c.ShowHint()); },
            [](TControl& c, const Variant& v) { c.SetShowHint(v.AsBoolean()); })
      .Field("Hint", &TControl::Hint)
      .Object("Font", [](TControl& c) -> TObject* { return c.Font(); },
              [](TControl& c, TObject* o) {
                if (auto* f = dynamic_cast<TFont*>(o)) c.SetFont(f);
              });
  TPublisher<TWinControl>()
      .Prop("TabStop", tkEnumeration, [](TWinControl& c) { return Variant(c.TabStop()); },
            [](TWinControl& c, const Variant& v) { c.SetTabStop(v.AsBoolean()); })
      .Prop("TabOrder", tkInteger, [](TWinControl& c) { return Variant(c.TabOrder()); },
            [](TWinControl& c, const Variant& v) { c.SetTabOrder(VarInt(v)); })
      .Field("Ctl3D", &TWinControl::Ctl3D);
  return true;
}();
}  // namespace
