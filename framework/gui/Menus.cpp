#include "framework/gui/Menus.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>

#include "framework/gui/AppInternal.h"
#include "framework/gui/Forms.h"
#include "framework/gui/QtBridge.h"

namespace {
Word gNextCommand = 100;
TPopupMenu* gShowing = nullptr;
TPopupResponder& Responder() {
  static TPopupResponder r;
  return r;
}
}  // namespace

// ---- TMenuItem ----
TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {
  FCommand = gNextCommand++;
  if (gNextCommand == 0) gNextCommand = 100;
}

TMenuItem::~TMenuItem() {
  if (FParent) FParent->Remove(this);
  // Sub-items without an owner belong to this item.
  for (TMenuItem* i : std::vector<TMenuItem*>(FItems)) {
    i->FParent = nullptr;
    if (!i->Owner()) delete i;
  }
}

void TMenuItem::SetVisible(bool V) {
  if (V == FVisible) return;
  FVisible = V;
  if (TMenu* m = GetParentMenu()) m->Changed();
}

void TMenuItem::Click() {
  if (!Enabled || !FVisible) return;
  if (OnClick) OnClick(this);
}

TMenuItem* TMenuItem::Items(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)];
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

void TMenuItem::Insert(Integer Index, TMenuItem* Item) {
  if (!Item) return;
  if (Item->FParent) throw EInvalidOperation("Menu inserted twice");
  if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
  if (TMenu* m = GetParentMenu()) m->Changed();
}

void TMenuItem::Delete(Integer Index) {
  TMenuItem* i = Items(Index);
  FItems.erase(FItems.begin() + Index);
  i->FParent = nullptr;
  if (TMenu* m = GetParentMenu()) m->Changed();
}

void TMenuItem::Remove(TMenuItem* Item) {
  Integer i = IndexOf(Item);
  if (i >= 0) Delete(i);
}

void TMenuItem::Clear() {
  while (!FItems.empty()) {
    TMenuItem* i = FItems.back();
    FItems.pop_back();
    i->FParent = nullptr;
    delete i;
  }
  if (TMenu* m = GetParentMenu()) m->Changed();
}

Integer TMenuItem::IndexOf(const TMenuItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<Integer>(it - FItems.begin());
}

TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* i = this;
  while (i->FParent) i = i->FParent;
  return i->FMenu;
}

TMenuItem* TMenuItem::FindItemByCommand(Word Command) {
  for (TMenuItem* i : FItems) {
    if (i->FCommand == Command) return i;
    if (TMenuItem* f = i->FindItemByCommand(Command)) return f;
  }
  return nullptr;
}

TMenuItem* TMenuItem::FindItemByShortCut(TShortCut Short) {
  if (!Short) return nullptr;
  for (TMenuItem* i : FItems) {
    if (!i->FVisible) continue;
    if (i->ShortCut == Short) return i;
    if (TMenuItem* f = i->FindItemByShortCut(Short)) return f;
  }
  return nullptr;
}

// ---- TMenu ----
TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(nullptr)) { FItems->FMenu = this; }

TMenu::~TMenu() {
  // Items owned by a form are freed by it; the tree's root is ours.
  delete FItems;
}

bool TMenu::IsShortCut(Word Key, TShiftState Shift) {
  TShortCut sc = ::ShortCut(Key, Shift);
  TMenuItem* i = FItems->FindItemByShortCut(sc);
  if (!i || !i->Enabled) return false;
  i->Click();
  return true;
}

bool TMenu::DispatchCommand(Word Command) {
  TMenuItem* i = FItems->FindItemByCommand(Command);
  if (!i) return false;
  i->Click();
  return true;
}

TMainMenu::TMainMenu(TComponent* AOwner) : TMenu(AOwner) {}

void TMainMenu::Changed() {
  // Hiding a top menu takes effect at once: the form's menu bar and decoration follow.
  if (auto* f = dynamic_cast<TCustomForm*>(Owner()); f && f->Menu() == this) f->MenuBarChanged();
}

// ---- TPopupMenu ----
TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}
TPopupMenu::~TPopupMenu() {
  if (gShowing == this) gShowing = nullptr;
}

std::vector<TMenuColumn> MenuColumns(TMenuItem* Parent) {
  std::vector<TMenuColumn> columns(1);
  for (Integer i = 0; i < Parent->Count(); ++i) {
    TMenuItem* it = Parent->Items(i);
    if (!it->Visible()) continue;
    if (it->Break != mbNone && !columns.back().Items.empty()) columns.emplace_back().BarBefore = it->Break == mbBarBreak;
    columns.back().Items.push_back(it);
  }
  return columns;
}

namespace {

void FillQMenu(QMenu* qm, TMenuItem* parent, TMenuItem** chosen);

QFrame* MenuLine(QFrame::Shape Shape) {
  auto* line = new QFrame;
  line->setFrameShape(Shape);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// A level with column breaks: its items as flat buttons in columns side by side, one widget in
// the menu (a Qt menu lays its items out in one column only).
void FillQMenuColumns(QMenu* qm, const std::vector<TMenuColumn>& columns, TMenuItem** chosen) {
  auto* host = new QWidget;
  auto* row = new QHBoxLayout(host);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(2);
  for (const TMenuColumn& c : columns) {
    if (c.BarBefore) row->addWidget(MenuLine(QFrame::VLine));
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    for (TMenuItem* it : c.Items) {
      if (it->IsLine()) {
        column->addWidget(MenuLine(QFrame::HLine));
        continue;
      }
      auto* b = new QToolButton;
      b->setText(QStringFromCp1252(it->Caption));
      b->setAutoRaise(true);
      b->setToolButtonStyle(Qt::ToolButtonTextOnly);
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      b->setEnabled(it->Enabled);
      b->setCheckable(it->Checked);
      b->setChecked(it->Checked);
      if (it->Default) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
      }
      if (it->Count() > 0) {
        auto* sub = new QMenu(b);
        FillQMenu(sub, it, chosen);
        b->setMenu(sub);
        b->setPopupMode(QToolButton::InstantPopup);
      } else {
        QObject::connect(b, &QToolButton::clicked, [it, chosen, qm] {
          *chosen = it;
          qm->close();
        });
      }
      column->addWidget(b);
    }
    column->addStretch();
    row->addLayout(column);
  }
  auto* action = new QWidgetAction(qm);
  action->setDefaultWidget(host);
  qm->addAction(action);
}

// A menu opened by a button press (a right-click's press opens the board's menu) would take the
// release of that same press, or of a drag from it, as a choice when the pointer is over an item
// by then. An item is chosen only by a release that follows a press inside the open menu (or by
// the keyboard).
class TMenuReleaseGuard : public QObject {
 public:
  explicit TMenuReleaseGuard(QMenu* Menu) : QObject(Menu) { Menu->installEventFilter(this); }
  bool eventFilter(QObject* O, QEvent* E) override {
    switch (E->type()) {
      case QEvent::Show: FPressed = false; break;
      case QEvent::MouseButtonPress: case QEvent::MouseButtonDblClick: FPressed = true; break;
      case QEvent::MouseButtonRelease:
        if (!FPressed) return true;
        FPressed = false;
        break;
      case QEvent::KeyPress: {
        // Enter chooses the highlighted item; with none highlighted (a menu opened by the mouse)
        // it does nothing, rather than highlighting the first item.
        auto* k = static_cast<QKeyEvent*>(E);
        auto* m = qobject_cast<QMenu*>(O);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && m && !m->activeAction()) return true;
        break;
      }
      default: break;
    }
    return QObject::eventFilter(O, E);
  }

 private:
  bool FPressed = false;
};

void FillQMenu(QMenu* qm, TMenuItem* parent, TMenuItem** chosen) {
  new TMenuReleaseGuard(qm);
  if (const std::vector<TMenuColumn> columns = MenuColumns(parent); columns.size() > 1) {
    FillQMenuColumns(qm, columns, chosen);
    return;
  }
  for (Integer i = 0; i < parent->Count(); ++i) {
    TMenuItem* it = parent->Items(i);
    if (!it->Visible()) continue;
    if (it->IsLine()) {
      qm->addSeparator();
      continue;
    }
    QString text = QStringFromCp1252(it->Caption);
    if (it->Count() > 0) {
      QMenu* sub = qm->addMenu(text);
      sub->setEnabled(it->Enabled);
      FillQMenu(sub, it, chosen);
      continue;
    }
    QAction* a = qm->addAction(text);
    a->setEnabled(it->Enabled);
    a->setCheckable(it->Checked);
    a->setChecked(it->Checked);
    if (it->Default) {
      QFont f = a->font();
      f.setBold(true);
      a->setFont(f);
    }
    QObject::connect(a, &QAction::triggered, [it, chosen] { *chosen = it; });
  }
}

}  // namespace

void TPopupMenu::Popup(Integer X, Integer Y) {
  ++PopupCounter();
  FPopupPoint = {X, Y};
  if (OnPopup) OnPopup(this);
  TPopupMenu* savedShowing = gShowing;
  gShowing = this;
  TMenuItem* chosen = nullptr;
  try {
    if (Responder()) {
      chosen = Responder()(this);
    } else if (!SessionEnding()) {
      EnsureGuiApplication();
      QMenu qm;
      FillQMenu(&qm, Items(), &chosen);
      QPoint p(X, Y);
      if (Alignment == paRight) p.rx() -= qm.sizeHint().width();
      qm.exec(p);
    }
  } catch (...) {
    gShowing = savedShowing;
    throw;
  }
  gShowing = savedShowing;
  if (chosen) chosen->Click();
}

namespace {

// Left and Right in a menu bar's drop-down (not in its submenus, which take Left to close and
// Right to open): the drop-down closes and the bar's neighbouring item opens. Escape in it (not in
// a submenu, which Escape closes alone) closes the drop-down and leaves its item selected on the
// bar, from where the arrows go on and a second Escape leaves the bar.
class TMenuBarArrows : public QObject {
 public:
  TMenuBarArrows(QMenu* Menu, int* Move) : QObject(Menu), FMenu(Menu), FMove(Move) { Menu->installEventFilter(this); }
  bool eventFilter(QObject* O, QEvent* E) override {
    if (O != FMenu || E->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(E)->key();
    QAction* a = FMenu->activeAction();
    if (key == Qt::Key_Left || (key == Qt::Key_Right && !(a && a->menu() && a->isEnabled()))) {
      *FMove = key == Qt::Key_Left ? -1 : 1;
      FMenu->close();
      return true;
    }
    if (key == Qt::Key_Escape) {
      *FMove = MenuBarBack;
      FMenu->close();
      return true;
    }
    return false;
  }

 private:
  QMenu* FMenu;
  int* FMove;
};

}  // namespace

TMenuItem* ShowMenuLevel(TMenuItem* Parent, TPoint At, bool FirstItemActive, int* Move) {
  if (Move) *Move = 0;
  // The session ends: nobody is there to choose (a menu bar item's own click may have shown a box
  // that the end answered), and a menu opened now would hold the program up after its forms agreed
  // to end.
  if (SessionEnding()) return nullptr;
  EnsureGuiApplication();
  TMenuItem* chosen = nullptr;
  QMenu qm;
  FillQMenu(&qm, Parent, &chosen);
  if (Move) {
    *Move = 0;
    new TMenuBarArrows(&qm, Move);
  }
  if (FirstItemActive)
    for (QAction* a : qm.actions())
      if (!a->isSeparator() && a->isVisible() && a->isEnabled()) {
        // Once the menu shows: showing it clears the highlight.
        QMetaObject::invokeMethod(&qm, [&qm, a] { qm.setActiveAction(a); }, Qt::QueuedConnection);
        break;
      }
  qm.exec(QPoint(At.X, At.Y));
  return chosen;
}

void CloseOpenMenus() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // Each menu of the chain (a drop-down and its open submenus) is a window of its own; each exec
  // returns with nothing chosen.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) m->close();
}

bool IsPopupMenuShowing() { return gShowing != nullptr; }
TPopupMenu* ShowingPopupMenu() { return gShowing; }
void SetPopupResponder(TPopupResponder R) { Responder() = std::move(R); }

Integer TrackPopupMenu(TPopupMenu* Menu, UINT Flags, Integer X, Integer Y, HWND Owner) {
  if (!Menu) return 0;
  ++PopupCounter();
  TPopupMenu* savedShowing = gShowing;
  gShowing = Menu;
  TMenuItem* chosen = nullptr;
  try {
    if (Responder()) {
      chosen = Responder()(Menu);
    } else if (!SessionEnding()) {
      EnsureGuiApplication();
      QMenu qm;
      FillQMenu(&qm, Menu->Items(), &chosen);
      qm.exec(QPoint(X, Y));
    }
  } catch (...) {
    gShowing = savedShowing;
    throw;
  }
  gShowing = savedShowing;
  if (!chosen) return 0;
  if (Flags & TPM_RETURNCMD) return chosen->Command();
  PostMessage(Owner, WM_COMMAND, chosen->Command(), 0);
  return 1;
}

// ---- shortcuts ----
TShortCut ShortCut(Word Key, TShiftState Shift) {
  TShortCut s = Key & 0xFF;
  if (Shift.Contains(ssShift)) s |= scShift;
  if (Shift.Contains(ssCtrl)) s |= scCtrl;
  if (Shift.Contains(ssAlt)) s |= scAlt;
  return s;
}

namespace {
std::string KeyName(Word vk) {
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::string(1, static_cast<char>(vk));
  if (vk >= VK_F1 && vk <= VK_F12) return "F" + std::to_string(vk - VK_F1 + 1);
  switch (vk) {
    case VK_BACK: return "BkSp";
    case VK_TAB: return "Tab";
    case VK_RETURN: return "Enter";
    case VK_ESCAPE: return "Esc";
    case VK_SPACE: return "Space";
    case VK_PRIOR: return "PgUp";
    case VK_NEXT: return "PgDn";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case VK_INSERT: return "Ins";
    case VK_DELETE: return "Del";
    default: break;
  }
  UINT ch = MapVirtualKey(vk, MAPVK_VK_TO_CHAR);
  return ch ? std::string(1, static_cast<char>(ch)) : std::string();
}
}  // namespace

std::string ShortCutToText(TShortCut Short) {
  std::string name = KeyName(Short & 0xFF);
  if (name.empty()) return "";
  std::string r;
  if (Short & scShift) r += "Shift+";
  if (Short & scCtrl) r += "Ctrl+";
  if (Short & scAlt) r += "Alt+";
  return r + name;
}

TShortCut TextToShortCut(const std::string& Text) {
  std::string t = Text;
  TShortCut mods = 0;
  auto eat = [&](const std::string& p, TShortCut m) {
    if (t.size() > p.size() && t.compare(0, p.size(), p) == 0) {
      t = t.substr(p.size());
      mods |= m;
      return true;
    }
    return false;
  };
  while (eat("Shift+", scShift) || eat("Ctrl+", scCtrl) || eat("Alt+", scAlt)) {
  }
  for (Word vk = 1; vk < 256; ++vk)
    if (KeyName(vk) == t) return static_cast<TShortCut>(mods | vk);
  return 0;
}
