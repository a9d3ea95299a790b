#include "framework/gui/Forms.h"
#include "framework/gui/SessionEnd.h"

#include <QApplication>
#include <QFontDatabase>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "framework/gui/AppInternal.h"
#include "framework/gui/DesktopInternal.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/Graphics.h"
#include "framework/gui/Menus.h"
#include "framework/gui/QtBridge.h"
#include "framework/gui/TextMetrics.h"
#include "framework/os/System.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {
bool gArrowNavigation = false;
}

bool FocusByArrowKey() { return gArrowNavigation; }

TCustomForm* GetParentForm(const TControl* Control) {
  const TControl* c = Control;
  while (c && c->Parent() && !(dynamic_cast<const TCustomForm*>(c))) c = c->Parent();
  return const_cast<TCustomForm*>(dynamic_cast<const TCustomForm*>(c));
}

std::string ComponentPath(const TComponent* C) {
  std::string path;
  for (const TComponent* c = C; c && c != Application; c = c->Owner()) {
    if (c->Name().empty()) break;
    path = path.empty() ? c->Name() : c->Name() + "." + path;
  }
  return path;
}

// ==== TCustomForm ===========================================================================================
TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner), FAlive(std::make_shared<bool>(true)) {
  ControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  FCanvas = std::make_unique<TControlCanvas>();
  FCanvas->Control = this;
  TControl::SetVisible(false);
  SetColor(clBtnFace);
  SetParentFont(false);
  SetBounds(0, 0, 320, 240);
  // A data module may have made Application and Screen without the window system: a form needs it.
  InitApplication();
  Screen->FForms.push_back(this);
}

TCustomForm::~TCustomForm() {
  *FAlive = false;
  if (FCreated) {
    try {
      DoDestroy();
    } catch (...) {
      HandleLoopException();
    }
  }
  Destroying();
  DestroyComponents();
  if (Screen) {
    auto& f = Screen->FForms;
    f.erase(std::remove(f.begin(), f.end(), this), f.end());
    auto& m = Screen->FModalStack;
    m.erase(std::remove(m.begin(), m.end(), this), m.end());
    if (Screen->FActiveForm == this) Screen->FActiveForm = nullptr;
  }
  if (Application && Application->MainForm() == this) Application->SetMainForm(nullptr);
  UnregisterTopLevelForm(this);
  DestroyHandle();
}

void TCustomForm::AfterConstruction() {
  if (FCreated) return;
  FCreated = true;
  BeginLoading();
  EndLoading();
  DoCreate();
}

TSize TCustomForm::DecorationSize() const {
  if (FBorderStyle == bsNone) return {0, 0};
  Integer frame = GetSystemMetrics(SM_CYDLGFRAME);
  Integer dy = GetSystemMetrics(SM_CYCAPTION) + 2 * frame + MenuBarHeight();
  return {2 * frame, dy};
}

// ---- the menu bar ----
namespace {

constexpr Integer MenuBarPad = 7;  // blank on each side of a top item's caption

// The bar's font: the layer's default user-interface font (made once, kept for the process).
TFont& MenuBarFont() {
  static TFont* font = new TFont;
  return *font;
}

// A caption as shown: a lone "&" marks the access key and is not drawn, "&&" is one "&".
std::string ShownCaption(const std::string& Caption) {
  std::string r;
  for (size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] == '&' && i + 1 < Caption.size()) ++i;
    r += Caption[i];
  }
  return r;
}

// The access key of a caption (upper case), or 0.
char AccessKey(const std::string& Caption) {
  for (size_t i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != '&') continue;
    if (Caption[i + 1] != '&') return static_cast<char>(std::toupper(static_cast<unsigned char>(Caption[i + 1])));
    ++i;
  }
  return 0;
}

}  // namespace

Integer TCustomForm::MenuBarHeight() const {
  // A form placed inside another control has no menu bar, as a child window has no menu.
  if (FBorderStyle == bsNone || !FMenu || Parent()) return 0;
  const auto items = MenuBarItems();
  return items.empty() ? 0 : items.back().second.Bottom;
}

std::vector<std::pair<TMenuItem*, TRect>> TCustomForm::MenuBarItems() const {
  std::vector<std::pair<TMenuItem*, TRect>> items;
  if (FBorderStyle == bsNone || !FMenu || Parent()) return items;
  const Integer height = GetSystemMetrics(SM_CYMENU);
  // The items run from left to right and go on in a row below where the window is too narrow for
  // them (an item wider than the window stands alone in its row), so that every one can be reached.
  // The window's width inside its frame, as DecorationSize counts the frame.
  const Integer width = Width() - 2 * GetSystemMetrics(SM_CYDLGFRAME);
  const TLogFont font = MenuBarFont().LogFont();
  Integer x = 0, y = 0;
  for (Integer i = 0; i < FMenu->Items()->Count(); ++i) {
    TMenuItem* it = FMenu->Items()->Items(i);
    if (!it->Visible()) continue;
    const Integer w = TextMetrics().TextWidth(font, ShownCaption(it->Caption)) + 2 * MenuBarPad;
    if (x > 0 && x + w > width) {
      x = 0;
      y += height;
    }
    items.emplace_back(it, Rect(x, y, x + w, y + height));
    x += w;
  }
  return items;
}

void TCustomForm::PaintMenuBar(HDC DC, Integer Width) {
  const Integer height = MenuBarHeight();
  if (height == 0) return;
  HBRUSH back = CreateSolidBrush(ColorToRGB(clMenu));
  FillRect(DC, Rect(0, 0, Width, height), back);
  DeleteObject(back);
  HGDIOBJ oldFont = SelectObject(DC, MenuBarFont().Handle());
  SetBkMode(DC, TRANSPARENT);
  for (auto& [item, r] : MenuBarItems()) {
    TRect box = r;
    if (item == FMenuBarOpen) DrawEdge(DC, &box, BDR_SUNKENOUTER, BF_RECT);
    else if (item == FMenuBarSelected) DrawEdge(DC, &box, BDR_RAISEDINNER, BF_RECT);
    SetTextColor(DC, ColorToRGB(item->Enabled ? clMenuText : clGrayText));
    TRect text = r;
    if (item == FMenuBarOpen) OffsetRect(text, 1, 1);
    DrawText(DC, item->Caption, -1, &text, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
  SelectObject(DC, oldFont);
}

void TCustomForm::OpenMenuBarItem(TMenuItem* Item, bool ByKeyboard) {
  if (!Item || !Item->Enabled || !Item->Visible()) return;
  QWidget* w = ControlWidget(this);
  auto repaintBar = [this, w] {
    if (w) w->repaint(0, 0, w->width(), MenuBarHeight());
  };
  FMenuBarSelected = nullptr;
  bool moved = false;
  while (Item) {
    TRect place;
    bool found = false;
    for (auto& [item, r] : MenuBarItems())
      if (item == Item) {
        place = r;
        found = true;
      }
    if (!found) return;
    if (Item->Count() == 0) {
      // Reached by the arrows, an item without a drop-down is only selected; opened, it acts.
      if (moved) SelectMenuBar(Item);
      else Item->Click();
      return;
    }
    FMenuBarOpen = Item;
    repaintBar();
    TMenuItem* chosen = nullptr;
    int move = 0;
    try {
      Item->Click();  // a top item's own click comes as its drop-down opens
      const TPoint o = ClientOrigin();
      chosen = ShowMenuLevel(Item, {o.X + place.Left, o.Y - MenuBarHeight() + place.Bottom}, ByKeyboard, &move);
    } catch (...) {
      FMenuBarOpen = nullptr;
      repaintBar();
      throw;
    }
    FMenuBarOpen = nullptr;
    repaintBar();
    if (chosen) {
      chosen->Click();
      return;
    }
    if (move == MenuBarBack) {
      SelectMenuBar(Item);
      return;
    }
    if (move == 0) return;
    Item = MenuBarNeighbour(Item, move);
    ByKeyboard = true;
    moved = true;
  }
}

TMenuItem* TCustomForm::MenuBarNeighbour(TMenuItem* Item, int Step) const {
  const auto items = MenuBarItems();
  const int n = static_cast<int>(items.size());
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (items[static_cast<size_t>(i)].first == Item) at = i;
  if (at < 0) return nullptr;
  // Disabled items are passed over; with no other item the same one comes back.
  for (int k = 1; k <= n; ++k) {
    TMenuItem* it = items[static_cast<size_t>(((at + Step * k) % n + n) % n)].first;
    if (it->Enabled) return it;
  }
  return nullptr;
}

void TCustomForm::SelectMenuBar(TMenuItem* Item) {
  if (Item == FMenuBarSelected) return;
  FMenuBarSelected = Item;
  if (QWidget* w = ControlWidget(this)) w->repaint(0, 0, w->width(), MenuBarHeight());
}

bool TCustomForm::MenuBarKey(Word Key, TShiftState Shift) {
  TMenuItem* item = FMenuBarSelected;
  switch (Key) {
    case VK_LEFT:
    case VK_RIGHT:
      if (TMenuItem* next = MenuBarNeighbour(item, Key == VK_LEFT ? -1 : 1)) SelectMenuBar(next);
      return true;
    case VK_DOWN:
    case VK_UP:
    case VK_RETURN:
      SelectMenuBar(nullptr);
      OpenMenuBarItem(item, true);
      return true;
    case VK_ESCAPE:
    case VK_F10:
      SelectMenuBar(nullptr);
      return true;
    default: break;
  }
  if ((Shift == TShiftState{} || Shift == TShiftState{ssAlt}) &&
      ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9')))
    for (auto& [it, r] : MenuBarItems())
      if (it->Enabled && AccessKey(it->Caption) == static_cast<char>(Key)) {
        SelectMenuBar(nullptr);
        OpenMenuBarItem(it, true);
        return true;
      }
  // Any other key is the bar's while it is selected.
  return true;
}

void TCustomForm::MenuBarChanged() {
  if (!HandleAllocated()) return;
  BoundsChanged();
  Invalidate();
}

void TCustomForm::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  TWinControl::GetChildren(Proc, Root);
  if (Root != this) return;
  for (Integer i = 0; i < ComponentCount(); ++i) {
    TComponent* c = Components(i);
    if (!dynamic_cast<TControl*>(c) && !dynamic_cast<TMenuItem*>(c)) Proc(c);
  }
}

TRect TCustomForm::GetClientRect() const {
  TSize d = DecorationSize();
  return Rect(0, 0, std::max(0, Width() - d.cx), std::max(0, Height() - d.cy));
}
void TCustomForm::SetClientWidth(Integer V) { SetWidth(V + DecorationSize().cx); }
void TCustomForm::SetClientHeight(Integer V) { SetHeight(V + DecorationSize().cy); }

TPoint TCustomForm::ClientOrigin() const {
  TSize d = DecorationSize();
  Integer frame = d.cx / 2;
  return {Left() + frame, Top() + d.cy - frame};
}

void TCustomForm::SetBorderStyle(TBorderStyle V) {
  if (V == FBorderStyle) return;
  FBorderStyle = V;
  if (HandleAllocated()) RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle V) {
  if (V == FFormStyle) return;
  FFormStyle = V;
  if (QWidget* w = ControlWidget(this)) {
    bool vis = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, V == fsStayOnTop);
    if (vis) w->show();
  }
}

void TCustomForm::SetWindowState(TWindowState V) {
  FWindowState = V;
  QWidget* w = ControlWidget(this);
  if (!w || !Visible()) return;
  if (V == wsMinimized) w->showMinimized();
  else if (V == wsMaximized) w->showMaximized();
  else w->showNormal();
}

void TCustomForm::SetMenu(TMainMenu* V) {
  if (V == FMenu) return;
  TRect client = GetClientRect();
  FMenu = V;
  if (V) V->FreeNotification(this);
  // The client area keeps its size; the outer height takes the menu bar.
  SetClientHeight(client.Height());
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FMenu) FMenu = nullptr;
  if (AComponent == FActiveControl) FActiveControl = nullptr;
  if (AComponent == FFocusedControl) FFocusedControl = nullptr;
}

void TCustomForm::SetActiveControl(TWinControl* V) {
  if (V == FActiveControl) return;
  if (V && !V->CanFocus() && Visible()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  FActiveControl = V;
  if (V) V->FreeNotification(this);
  if (FActive && V) ChangeWindowFocus(V);
}

void TCustomForm::FocusControl(TWinControl* Control) {
  if (!Control->CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  if (Control == FExiting) FExitRefocused = true;
  FActiveControl = Control;
  Control->FreeNotification(this);
  if (FActive || !Screen->ActiveForm()) ChangeWindowFocus(Control);
}

bool TCustomForm::SetFocusedControl(TWinControl* Control) {
  if (Control == FFocusedControl) {
    if (Control != this) FActiveControl = Control;
    return true;
  }
  TWinControl* old = FFocusedControl;
  try {
    // CM_EXIT to the controls losing the focus, innermost first, up to the common ancestor.
    for (TWinControl* c = old; c && !c->ContainsControl(Control);) {
      TWinControl* p = c->Parent();
      FExiting = c;
      FExitRefocused = false;
      c->Perform(CM_EXIT, 0, 0);
      FExiting = nullptr;
      // A handler moved the focus itself, or took it back (the change is refused).
      if (FFocusedControl != old) return false;
      if (FExitRefocused) {
        if (old && WindowFocus() != old && old->CanFocus()) ChangeWindowFocus(old);
        return false;
      }
      c = p;
    }
  } catch (...) {
    FExiting = nullptr;
    // The change is vetoed: the focus goes back to the control that raised it (once).
    if (old && WindowFocus() != old && old->CanFocus()) ChangeWindowFocus(old);
    throw;
  }
  FFocusedControl = Control;
  if (Control) Control->FreeNotification(this);
  if (Control != this) FActiveControl = Control;
  // CM_ENTER to the controls gaining it, outermost first.
  std::vector<TWinControl*> chain;
  for (TWinControl* c = Control; c && c != this && !c->ContainsControl(old); c = c->Parent()) chain.push_back(c);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    (*it)->Perform(CM_ENTER, 0, 0);
    if (FFocusedControl != Control) return false;
  }
  return true;
}

void TCustomForm::WMSetFocus(TMessage& M) {
  // The form's window itself: pass the focus on to the active control.
  if (FActiveControl && FActiveControl != this && FActiveControl->CanFocus()) {
    ChangeWindowFocus(FActiveControl);
    return;
  }
  SetFocusedControl(this);
  DefaultHandler(M);
}

void TCustomForm::SetFocus() {
  if (!Visible() || !Enabled()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  if (Screen) Screen->SetActiveForm(this);
}

bool TCustomForm::CanFocus() const { return Visible() && Enabled(); }

void TCustomForm::SetVisible(bool V) {
  if (V) {
    AfterConstruction();
    if (!Visible() && Position == poScreenCenter) {
      SetBounds((GetSystemMetrics(SM_CXSCREEN) - Width()) / 2, (GetSystemMetrics(SM_CYSCREEN) - Height()) / 2,
                Width(), Height());
    } else if (!Visible()) {
      SetBounds(Left(), Top(), Width(), Height());
    }
    HandleNeeded();
    if (!Visible() && !FModal && PopupMode == pmAuto && !Parent()) {
      if (TCustomForm* opener = Opener()) {
        FPopupShown = true;
        SetTransientOwner(opener);
      }
    }
  } else if (FPopupShown && Visible()) {
    TWinControl::SetVisible(false);
    FPopupShown = false;
    SetTransientOwner(nullptr);
    return;
  }
  TWinControl::SetVisible(V);
}

void TCustomForm::SetBoundsFromWindowManager(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  FFromWindowManager = true;
  try {
    SetBounds(ALeft, ATop, AWidth, AHeight);
  } catch (...) {
    FFromWindowManager = false;
    throw;
  }
  FFromWindowManager = false;
}

namespace {

// The window manager's frame round a decorated window (left, top, right, bottom), once a window
// has shown it; until then the layer's own decoration (caption and frame) stands for it.
TRect gFrameExtents;
bool gFrameExtentsKnown = false;

}  // namespace

void NoteWindowFrame(TCustomForm* F) {
  QWidget* w = ControlWidget(F);
  // Only a real window system has a window manager's frame (the offscreen platform makes one up).
  if (!w || !w->isVisible() || F->BorderStyle() == bsNone || QGuiApplication::platformName() != "xcb") return;
  // While a geometry asked as the window manager took the window in is still to reach the window,
  // the window's size is not the one the frame is made for; the frame is read once it has it.
  if (WindowGeometryAskPending(w)) return;
  // Read from the X server, the frame and the window at once: Qt's frame geometry adds to the
  // window's geometry a frame Qt reckoned against the window's size as Qt held it then, which can
  // be the size before one the window manager had already given the window and its frame.
  const std::optional<TRect> frame = WindowFrameOnScreenNow(w);
  if (!frame) return;  // no window manager frame (yet)
  const TRect e = *frame;
  if (e == Rect(0, 0, 0, 0) || (gFrameExtentsKnown && e == gFrameExtents)) return;
  gFrameExtents = e;
  gFrameExtentsKnown = true;
  if (F->WindowState() == wsNormal) F->SetBounds(F->Left(), F->Top(), F->Width(), F->Height());
}

void TCustomForm::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  if (!Parent() && !FFromWindowManager && FWindowState == wsNormal && !ComponentState().Contains(csLoading)) {
    TRect wa;
    SystemParametersInfo(SPI_GETWORKAREA, 0, &wa, 0);
    if (wa.Width() > 0 && wa.Height() > 0) {
      // What the screen shows is the window with the window manager's frame: the form's bounds
      // hold the layer's decoration instead, so the difference (each side) is allowed for.
      TRect in = Rect(0, 0, 0, 0);
      if (gFrameExtentsKnown && FBorderStyle != bsNone) {
        const Integer frame = GetSystemMetrics(SM_CYDLGFRAME);
        in = Rect(frame - gFrameExtents.Left, GetSystemMetrics(SM_CYCAPTION) + frame - gFrameExtents.Top,
                  frame - gFrameExtents.Right, frame - gFrameExtents.Bottom);
      }
      AWidth = std::min(AWidth, wa.Width() + in.Left + in.Right);
      AHeight = std::min(AHeight, wa.Height() + in.Top + in.Bottom);
      ALeft = std::max(std::min(ALeft, wa.Right + in.Right - AWidth), wa.Left - in.Left);
      ATop = std::max(std::min(ATop, wa.Bottom + in.Bottom - AHeight), wa.Top - in.Top);
    }
  }
  TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TCustomForm::CMShowingChanged(TMessage& M) {
  if (Showing()) {
    DoShow();
    if (FWindowState != wsNormal) SetWindowState(FWindowState);
    if (!FActiveControl) {
      TWinControl* first = FindNextControl(nullptr, true, true, false);
      if (first) FActiveControl = first;
    }
    if (Enabled() && Screen) Screen->SetActiveForm(this);
  } else {
    DoHide();
    if (Screen && Screen->ActiveForm() == this) {
      // The next visible, enabled form (modal ones first) becomes active.
      TCustomForm* next = nullptr;
      for (auto it = Screen->FModalStack.rbegin(); it != Screen->FModalStack.rend() && !next; ++it)
        if (*it != this && (*it)->Visible()) next = *it;
      for (TCustomForm* f : Screen->FForms)
        if (!next && f != this && f->Visible() && f->Enabled()) next = f;
      Screen->SetActiveForm(next);
    }
  }
  TWinControl::CMShowingChanged(M);
}

void TCustomForm::Activate() {
  Perform(CM_ACTIVATE, 0, 0);
  if (OnActivate) OnActivate(this);
}
bool TCustomForm::ToggleMenuBarSelection() {
  const auto items = MenuBarItems();
  if (FMenuBarSelected || items.empty()) {
    SelectMenuBar(nullptr);
    return !items.empty();
  }
  SelectMenuBar(items.front().first);
  return true;
}

void TCustomForm::Deactivate() {
  SelectMenuBar(nullptr);
  Perform(CM_DEACTIVATE, 0, 0);
  if (OnDeactivate) OnDeactivate(this);
}

bool TCustomForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TCustomForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TCustomForm::Close() {
  if (FModal) {
    FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  std::weak_ptr<bool> alive = FAlive;
  DoClose(action);
  if (alive.expired()) return;
  if (action == caNone) return;
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  if (action == caHide) Hide();
  else if (action == caMinimize) SetWindowState(wsMinimized);
  else Release();
}

void TCustomForm::CloseModal() {
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    DoClose(action);
  }
  if (action == caNone) FModalResult = mrNone;
  else if (action == caFree) Release();
}

// The window manager keeps a window above the one it is transient for and treats the two as one
// program's windows; without an owner, the layer's windows would be transient for the program's
// hidden group window only, and a click on the opener would raise it over its modal box.
void TCustomForm::SetTransientOwner(TCustomForm* Owner) {
  HandleNeeded();
  QWidget* w = ControlWidget(this);
  if (!w || !w->isWindow()) return;
  // A modal form's (or a popup's) window becomes a dialog's before it is tied to its owner: the
  // change of kind makes a new native window, which would not be tied.
  if (Owner && OwnedWindow()) ApplyBorderHints();
  QWidget* o = Owner ? ControlWidget(Owner) : nullptr;
  if (o) o = o->window();
  // The native windows must exist for the transient parent to be set (and kept) before the show.
  w->winId();
  if (o) o->winId();
  if (QWindow* h = w->windowHandle()) h->setTransientParent(o && o != w ? o->windowHandle() : nullptr);
}

TCustomForm* TCustomForm::Opener() const {
  TCustomForm* opener = nullptr;
  for (auto it = Screen->FModalStack.rbegin(); it != Screen->FModalStack.rend() && !opener; ++it)
    if (*it != this && (*it)->Visible()) opener = *it;
  TCustomForm* active = Screen->ActiveForm();
  if (!opener && active && active != this && active->Visible()) opener = active;
  if (!opener && Application && Application->MainForm() != this && Application->MainForm() &&
      Application->MainForm()->Visible())
    opener = Application->MainForm();
  return opener;
}

Integer TCustomForm::ShowModal() {
  if (Visible() || !Enabled() || FModal) throw EInvalidOperation("Cannot make a visible window modal");
  AfterConstruction();
  ReleaseCapture();
  std::weak_ptr<bool> alive = FAlive;
  FModal = true;
  // The other forms take no input while this one is modal.
  std::vector<TCustomForm*> disabled;
  for (TCustomForm* f : Screen->FForms)
    if (f != this && f->Visible() && f->Enabled()) {
      f->SetEnabled(false);
      disabled.push_back(f);
    }
  TCustomForm* previous = Screen->ActiveForm();
  SetTransientOwner(Opener());
  Screen->FModalStack.push_back(this);
  FModalResult = mrNone;
  auto restore = [&] {
    for (TCustomForm* f : disabled)
      if (std::find(Screen->FForms.begin(), Screen->FForms.end(), f) != Screen->FForms.end()) f->SetEnabled(true);
    auto& m = Screen->FModalStack;
    m.erase(std::remove(m.begin(), m.end(), this), m.end());
  };
  try {
    Show();
    while (!alive.expired()) {
      Application->HandleMessage();
      if (alive.expired()) break;
      if (Application->Terminated()) {
        if (FModalResult == mrNone) FModalResult = mrCancel;
        break;
      }
      if (FModalResult != mrNone) {
        CloseModal();
        if (FModalResult != mrNone) break;
      }
    }
  } catch (...) {
    if (!alive.expired()) {
      FModal = false;
      restore();
      Hide();
      SetTransientOwner(nullptr);
    }
    throw;
  }
  if (alive.expired()) {
    // Freed while modal: put the others back and answer Cancel.
    for (TCustomForm* f : disabled)
      if (std::find(Screen->FForms.begin(), Screen->FForms.end(), f) != Screen->FForms.end()) f->SetEnabled(true);
    if (previous && std::find(Screen->FForms.begin(), Screen->FForms.end(), previous) != Screen->FForms.end())
      Screen->SetActiveForm(previous);
    return mrCancel;
  }
  TModalResult result = FModalResult;
  FModal = false;
  restore();
  // The form that was active gets the activation back before this one hides, so that hiding does
  // not pass it to another form first (which would run that form's OnActivate and raise it).
  if (previous && previous != this &&
      std::find(Screen->FForms.begin(), Screen->FForms.end(), previous) != Screen->FForms.end() &&
      previous->Visible() && previous->Enabled())
    Screen->SetActiveForm(previous);
  Hide();
  // Shown again without ShowModal, the form belongs to no other window, as any form.
  SetTransientOwner(nullptr);
  return result;
}

void TCustomForm::Release() { PostMessage(Handle(), CM_RELEASE, 0, 0); }

bool TCustomForm::IsShortCut(Word Key, TShiftState Shift) {
  if (FMenuBarSelected) {
    const auto items = MenuBarItems();
    if (std::none_of(items.begin(), items.end(), [this](const auto& p) { return p.first == FMenuBarSelected; }))
      SelectMenuBar(nullptr);  // the item went away meanwhile
    else
      return MenuBarKey(Key, Shift);
  }
  bool handled = false;
  if (OnShortCut) OnShortCut(this, ::ShortCut(Key, Shift), handled);
  if (handled) return true;
  if (FMenu && FMenu->IsShortCut(Key, Shift)) return true;
  // Alt and an access key: a control whose caption carries it acts (a button is pressed, a label
  // focuses its control); otherwise the menu bar's top item with that key opens.
  if (Shift == TShiftState{ssAlt} && ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9')) &&
      Perform(CM_DIALOGCHAR, Key, 0) != 0)
    return true;
  if (Shift == TShiftState{ssAlt} && ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9')))
    for (auto& [item, r] : MenuBarItems())
      if (item->Enabled && AccessKey(item->Caption) == static_cast<char>(Key)) {
        OpenMenuBarItem(item, true);
        return true;
      }
  if (Key == VK_F10 && Shift == TShiftState{}) return ToggleMenuBarSelection();
  return false;
}

void TCustomForm::Dispatch(TMessage& M) {
  switch (M.Msg) {
    case CM_RELEASE:
      delete this;
      return;
    case WM_QUERYENDSESSION:
      M.Result = 1;
      if (OnQueryEndSession) OnQueryEndSession(M);
      return;
    case WM_COMMAND:
      if (M.LParam == 0 && FMenu && FMenu->DispatchCommand(LoWord(static_cast<DWORD>(M.WParam)))) return;
      break;
    case WM_CLOSE:
      Close();
      return;
    case WM_NEXTDLGCTL:
      // The next (WParam 0) or previous control in the tab order takes the focus; a control
      // named by its window (LParam set) is not asked for here.
      if (LoWord(static_cast<DWORD>(M.LParam)) == 0) SelectNext(FActiveControl, M.WParam == 0, true);
      M.Result = 0;
      return;
    case CM_TEXTCHANGED:
      TWinControl::Dispatch(M);
      if (HandleAllocated()) RegisterTopLevelForm(this);
      return;
    default: break;
  }
  TWinControl::Dispatch(M);
}

void TCustomForm::CMDialogKey(TMessage& M) {
  Word key = static_cast<Word>(M.WParam);
  if (GetKeyState(VK_MENU) >= 0) {
    if (key == VK_TAB && GetKeyState(VK_CONTROL) >= 0) {
      SelectNext(FActiveControl, GetKeyState(VK_SHIFT) >= 0, true);
      M.Result = 1;
      return;
    }
    if ((key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) && FActiveControl &&
        FActiveControl->Parent()) {
      gArrowNavigation = true;
      try {
        FActiveControl->Parent()->SelectNext(FActiveControl, key == VK_RIGHT || key == VK_DOWN, false);
      } catch (...) {
        gArrowNavigation = false;
        throw;
      }
      gArrowNavigation = false;
      M.Result = 1;
      return;
    }
  }
  TWinControl::CMDialogKey(M);
  if (M.Result == 0 && key == VK_ESCAPE && CloseOnEscape &&
      KeyDataToShiftState(static_cast<Integer>(M.LParam)).Empty()) {
    Close();
    M.Result = 1;
  }
}

void TCustomForm::KeyDown(Word& Key, TShiftState Shift) { TWinControl::KeyDown(Key, Shift); }

void TCustomForm::CreateParams(TCreateParams& P) {
  TWinControl::CreateParams(P);
  P.Style = WS_POPUP | WS_CLIPCHILDREN;
  if (FBorderStyle != bsNone) P.Style |= WS_CAPTION | WS_SYSMENU;
  if (FBorderStyle == bsSizeable) P.Style |= WS_THICKFRAME;
  if (FBorderStyle == bsDialog) P.ExStyle |= WS_EX_DLGMODALFRAME;
  if (FFormStyle == fsStayOnTop) P.ExStyle |= WS_EX_TOPMOST;
}

namespace {

// The frame a window manager draws for a border style and its icons. A dialog border has no
// minimise or maximise button and a tool window only the close button; without the system menu
// the caption has no buttons at all. The hints are given outright (customised), as a plain
// window would otherwise get every button. A modal form is a dialog to the window system whatever
// its border: only a dialog's window names the window it belongs to (X's transient-for hint), by
// which the window manager keeps it above that window when that window is clicked.
Qt::WindowFlags BorderWindowFlags(TBorderStyle Style, TBorderIcons Icons, bool Modal) {
  if (Style == bsNone) return (Modal ? Qt::Dialog : Qt::Window) | Qt::FramelessWindowHint;
  if (Style == bsDialog) Icons = Icons.Contains(biSystemMenu) ? TBorderIcons{biSystemMenu} : TBorderIcons{};
  if (Style == bsToolWindow || Style == bsSizeToolWin)
    Icons = Icons.Contains(biSystemMenu) ? TBorderIcons{biSystemMenu} : TBorderIcons{};
  Qt::WindowFlags fl =
      (Style == bsDialog || Modal ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (Icons.Contains(biSystemMenu)) {
    fl |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (Icons.Contains(biMinimize)) fl |= Qt::WindowMinimizeButtonHint;
    if (Icons.Contains(biMaximize)) fl |= Qt::WindowMaximizeButtonHint;
  }
  return fl;
}

}  // namespace

void TCustomForm::ApplyBorderHints() {
  QWidget* w = ControlWidget(this);
  if (!w) return;
  // Stay-on-top may have been set on the window itself (SetWindowPos); it is kept.
  Qt::WindowFlags fl = BorderWindowFlags(FBorderStyle, BorderIcons, OwnedWindow()) |
                       (w->windowFlags() & Qt::WindowStaysOnTopHint);
  if (w->windowFlags() == fl) return;
  bool vis = w->isVisible();
  w->setWindowFlags(fl);
  ApplyFormGeometry();
  if (vis) w->show();
}

void TCustomForm::SetTitleDetail(const std::string& Detail) {
  FTitleDetail = Detail;
  UpdateWindowTitle();
}

std::string TCustomForm::WindowTitle() const {
  const std::string Title = TWinControl::WindowTitle();
  return FTitleDetail.empty() ? Title : Title + " - " + FTitleDetail;
}

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
  if (QWidget* w = ControlWidget(this)) {
    Qt::WindowFlags fl = BorderWindowFlags(FBorderStyle, BorderIcons, OwnedWindow());
    if (FFormStyle == fsStayOnTop) fl |= Qt::WindowStaysOnTopHint;
    w->setWindowFlags(fl);
    w->setWindowTitle(QStringFromCp1252(WindowTitle()));
    ApplyFormGeometry();
  }
  // Other programs find the form by class and caption (single-instance checks).
  RegisterTopLevelForm(this);
}

void TCustomForm::ApplyFormGeometry() {
  // setWindowFlags resets the geometry state; put it back.
  ApplyGeometry();
}

void TCustomForm::DestroyWnd() {
  UnregisterTopLevelForm(this);
  TWinControl::DestroyWnd();
}

void TCustomForm::PaintWindow(HDC DC) {
  if (!OnPaint) return;
  FCanvas->PaintOn(DC, Font(), Color(), [this] { OnPaint(this); });
}

void TCustomForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}
void TCustomForm::DoDestroy() {
  if (OnDestroy) OnDestroy(this);
}
void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}
void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

TForm::TForm(TComponent* AOwner) : TCustomForm(AOwner) {}

// ==== TDataModule, TFrame ====================================================================================
TDataModule::TDataModule(TComponent* AOwner) : TComponent(AOwner) {
  // Only the application's objects: a data module shows nothing, so a process that only works on
  // data (a tool, a service, a second program's data side) does not start the window system, its
  // platform and its fonts (about 4 MB resident). The first form, box or message loop starts it.
  if (!Screen) InitApplicationObjects();
  Screen->FDataModules.push_back(this);
}

TDataModule::~TDataModule() {
  if (FCreated && OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      HandleLoopException();
    }
  }
  Destroying();
  DestroyComponents();
  if (Screen) {
    auto& d = Screen->FDataModules;
    d.erase(std::remove(d.begin(), d.end(), this), d.end());
  }
}

void TDataModule::AfterConstruction() {
  if (FCreated) return;
  FCreated = true;
  BeginLoading();
  EndLoading();
  if (OnCreate) OnCreate(this);
}

TFrame::TFrame(TComponent* AOwner) : TWinControl(AOwner) {
  ControlStyle.Include(csAcceptsControls);
  SetColor(clBtnFace);
  SetBounds(0, 0, 320, 240);
}

// ==== TScreen ===================================================================================================
TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}
TScreen::~TScreen() = default;

TWinControl* TScreen::ActiveControl() const { return FActiveForm ? FActiveForm->ActiveControl() : nullptr; }

void TScreen::SetCursor(TCursor V) {
  FCursor = V;
  if (!QCoreApplication::instance()) return;
  if (V == crDefault) {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  } else {
    QCursor c(static_cast<Qt::CursorShape>(QtCursorShape(V)));
    if (QApplication::overrideCursor()) QApplication::changeOverrideCursor(c);
    else QApplication::setOverrideCursor(c);
  }
}

Integer TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
Integer TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }

TRect TScreen::WorkAreaRect() const {
  TRect r;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

std::vector<std::string> TScreen::Fonts() const {
  return {"Arial", "Courier New", "Liberation Mono", "Liberation Sans", "Liberation Serif", "MS Sans Serif",
          "Times New Roman"};
}

bool TScreen::IsFontInstalled(const std::string& Face) const {
  for (const std::string& f : Fonts())
    if (SameText(f, Face)) return true;
  return !Face.empty() && QFontDatabase::hasFamily(QString::fromLatin1(Face.c_str()));
}

bool TScreen::IsSymbolFont(const std::string& Face) const {
  if (Face.empty()) return false;
  const QString family = QString::fromLatin1(Face.c_str());
  return QFontDatabase::hasFamily(family) &&
         QFontDatabase::writingSystems(family).contains(QFontDatabase::Symbol);
}

void TScreen::SetActiveForm(TCustomForm* Form) {
  if (Form == FActiveForm) return;
  TCustomForm* old = FActiveForm;
  FActiveForm = Form;
  if (old) {
    old->FActive = false;
    old->Deactivate();
  }
  if (!Form || FActiveForm != Form) return;
  Form->FActive = true;
  // A window the window system has already activated is not asked again: answering its activation
  // with a request of our own made two windows take turns for ever, each request arriving after
  // the other window's.
  if (QWidget* w = ControlWidget(Form); w && QGuiApplication::platformName() != "offscreen" && !w->isActiveWindow()) {
    w->raise();
    w->activateWindow();
  }
  Form->Activate();
  if (FActiveForm != Form) return;
  TWinControl* target = Form->FActiveControl;
  if (!target || !target->CanFocus()) target = Form;
  ChangeWindowFocus(target);
}

// ==== TApplication ================================================================================================
TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
  std::string exe = ProgramFileName();
  size_t slash = exe.find_last_of('/');
  std::string base = slash == std::string::npos ? exe : exe.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  Title = dot == std::string::npos ? base : base.substr(0, dot);
}

TApplication::~TApplication() = default;

void TApplication::Initialize() { EnsureGuiApplication(); }

std::string TApplication::ExeName() const { return ProgramFileName(); }

void TApplication::AfterCreateForm(TComponent* Instance) {
  if (auto* f = dynamic_cast<TCustomForm*>(Instance)) {
    if (!FMainForm && dynamic_cast<TForm*>(f)) FMainForm = f;
    f->AfterConstruction();
  } else if (auto* d = dynamic_cast<TDataModule*>(Instance)) {
    d->AfterConstruction();
  }
}

void TApplication::Run() {
  if (FTerminated) return;
  FRunning = true;
  if (FMainForm) {
    try {
      FMainForm->Show();
    } catch (...) {
      HandleLoopException();
    }
  }
  while (!FTerminated) HandleMessage();
  FRunning = false;
}

void TApplication::Terminate() {
  FTerminated = true;
  PostQuitMessage(0);
  WakeLoop();
}

void TApplication::HandleMessage() {
  if (OnLoopTurn) OnLoopTurn();
  RunLoopTurn(!FTerminated);
  if (QuitPending()) {
    ClearQuit();
    FTerminated = true;
  }
}

void TApplication::ProcessMessages() {
  if (FTerminated) return;
  if (OnLoopTurn) OnLoopTurn();
  RunLoopTurn(false);
  for (int i = 0; i < 1000 && QueueHasWork() && !FTerminated; ++i) RunLoopTurn(false);
  if (QuitPending()) {
    ClearQuit();
    FTerminated = true;
  }
}

void TApplication::HandleException(TObject* Sender) {
  try {
    throw;
  } catch (EAbort&) {
    return;
  } catch (Exception& e) {
    ExceptionLog.push_back(e.Message);
    try {
      if (OnException) OnException(Sender, e);
      else ShowException(e);
    } catch (std::exception& inner) {
      ExceptionLog.push_back(std::string("while handling: ") + inner.what());
    }
  } catch (std::exception& e) {
    Exception ex(e.what());
    ExceptionLog.push_back(ex.Message);
    try {
      if (OnException) OnException(Sender, ex);
      else ShowException(ex);
    } catch (std::exception& inner) {
      ExceptionLog.push_back(std::string("while handling: ") + inner.what());
    }
  } catch (...) {
    Exception ex("Unknown exception");
    ExceptionLog.push_back(ex.Message);
    try {
      ShowException(ex);
    } catch (std::exception& inner) {
      ExceptionLog.push_back(std::string("while handling: ") + inner.what());
    }
  }
}

void TApplication::ShowException(Exception& E) { ShowExceptionDialog(E.Message); }

Integer TApplication::MessageBox(const std::string& Text, const std::string& Caption, Integer Flags) {
  // The box takes the activation; the form that opened it is activated again afterwards.
  TCustomForm* active = Screen ? Screen->ActiveForm() : nullptr;
  if (active) {
    active->FActive = false;
    active->Deactivate();
  }
  Integer r = ApplicationMessageBox(Text, Caption, Flags);
  if (active && Screen && Screen->ActiveForm() == active &&
      std::find(Screen->FForms.begin(), Screen->FForms.end(), active) != Screen->FForms.end()) {
    active->FActive = true;
    active->Activate();
  }
  return r;
}

void TApplication::SetHint(const std::string& V) {
  if (V == Hint) return;
  Hint = V;
  if (OnHint) OnHint(this);
}

bool DesktopSessionEnded() { return SessionEnding(); }

bool TApplication::QueryEndSession() {
  if (!Screen) return true;
  // Topmost first: the modal forms (innermost first), the active form, then the rest.
  std::vector<TCustomForm*> order;
  auto add = [&](TCustomForm* f) {
    if (f && std::find(order.begin(), order.end(), f) == order.end()) order.push_back(f);
  };
  for (auto it = Screen->FModalStack.rbegin(); it != Screen->FModalStack.rend(); ++it) add(*it);
  add(Screen->ActiveForm());
  for (TCustomForm* f : Screen->FForms) add(f);
  // The boxes open now answer at once (see SessionEnding), so that nothing the forms do next waits
  // behind them; their callers unwind once the forms agreed and the loops end.
  SetSessionEnding(true);
  CloseOpenDialogs();
  CloseOpenMenus();
  for (TCustomForm* f : order) {
    if (std::find(Screen->FForms.begin(), Screen->FForms.end(), f) == Screen->FForms.end()) continue;
    if (!f->HandleAllocated()) continue;
    TMessage m{WM_QUERYENDSESSION, 0, 0, 0};
    try {
      f->WndProc(m);
    } catch (...) {
      HandleException(f);
      m.Result = 0;
    }
    if (m.Result == 0) {
      SetSessionEnding(false);
      return false;
    }
  }
  Terminate();
  return true;
}

namespace {
int gSignalPipe[2] = {-1, -1};

void OnSessionSignal(int) {
  char c = 1;
  ssize_t r = write(gSignalPipe[1], &c, 1);
  (void)r;
}
}  // namespace

void TApplication::InstallSessionSignals() {
  EnsureGuiApplication();
  if (gSignalPipe[0] < 0) {
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* n = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(n, &QSocketNotifier::activated, [] {
      char buf[16];
      while (read(gSignalPipe[0], buf, sizeof buf) > 0) {
      }
      if (Application) Application->QueryEndSession();
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      QObject::connect(app, &QGuiApplication::commitDataRequest, [](QSessionManager& m) {
        if (Application && !Application->QueryEndSession()) m.cancel();
      });
    }
  }
  struct sigaction sa {};
  sa.sa_handler = OnSessionSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

void InitApplicationObjects() {
  if (!Application) {
    Application = new TApplication(nullptr);
    SetApplicationTitleSource([] { return Application ? Application->Title : std::string(); });
  }
  if (!Screen) Screen = new TScreen(nullptr);
}

void InitApplication() {
  EnsureGuiApplication();
  InitApplicationObjects();
}

namespace {
std::vector<std::string> gParams;
}

void InitApplication(int argc, char** argv) {
  const std::vector<std::string> left = EnsureGuiApplication(argc, argv);
  gParams.clear();
  for (size_t i = 0; i < left.size(); ++i) {
    if (i > 0 && left[i] == "--automation") {
      ++i;
      continue;
    }
    if (i > 0 && left[i] == "--virtual-clock") continue;
    gParams.push_back(left[i]);
  }
  InitApplication();
}

void InitApplication(const std::vector<std::string>& Args) {
  std::vector<std::string> Texts(Args);
  std::vector<char*> Argv;
  for (std::string& T : Texts) Argv.push_back(T.data());
  Argv.push_back(nullptr);
  InitApplication(static_cast<int>(Texts.size()), Argv.data());
}

Integer ParamCount() { return gParams.empty() ? 0 : static_cast<Integer>(gParams.size()) - 1; }

std::string ParamStr(Integer Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= gParams.size()) return std::string();
  return gParams[static_cast<size_t>(Index)];
}

void DoneApplication() {
  if (Screen) {
    while (Screen->FormCount() > 0) delete Screen->Forms(Screen->FormCount() - 1);
    while (Screen->DataModuleCount() > 0) delete Screen->DataModules(Screen->DataModuleCount() - 1);
  }
  // Deferred widget deletions and what is still queued go now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ClearQueue();
  ClearQuit();
  ResetLayerTimers();
  SetSessionEnding(false);
  delete Application;
  Application = nullptr;
  delete Screen;
  Screen = nullptr;
}

void TCustomForm::Loaded() { TWinControl::Loaded(); }

// ---- Published properties (read and written by name) ----------------------------------------------------
namespace {
const bool kFormsPublished = [] {
  TPublisher<TCustomForm>()
      .Prop("Caption", tkLString, [](TCustomForm& f) { return Variant(f.Caption()); },
            [](TCustomForm& f, const Variant& v) { f.SetCaption(v.AsString()); })
      .Prop("BorderStyle", tkEnumeration, [](TCustomForm& f) { return Variant(static_cast<Integer>(f.BorderStyle())); },
            [](TCustomForm& f, const Variant& v) { f.SetBorderStyle(static_cast<TBorderStyle>(v.AsInt64())); })
      .Prop("FormStyle", tkEnumeration, [](TCustomForm& f) { return Variant(static_cast<Integer>(f.FormStyle())); },
            [](TCustomForm& f, const Variant& v) { f.SetFormStyle(static_cast<TFormStyle>(v.AsInt64())); })
      .Prop("WindowState", tkEnumeration, [](TCustomForm& f) { return Variant(static_cast<Integer>(f.WindowState())); },
            [](TCustomForm& f, const Variant& v) { f.SetWindowState(static_cast<TWindowState>(v.AsInt64())); })
      .Field("KeyPreview", &TCustomForm::KeyPreview)
      .Field("Scaled", &TCustomForm::Scaled)
      .Field("PixelsPerInch", &TCustomForm::PixelsPerInch);
  return true;
}();
}  // namespace
