#include "GuiTestSupport.h"
#include "framework/gui/AppInternal.h"
#include "framework/gui/Menus.h"
#include "framework/gui/QtBridge.h"
#include "framework/gui/StdCtrls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

namespace {

class MenusTest : public GuiTest {
 protected:
  TMenuItem* Item(TComponent* Owner, TMenuItem* Parent, const std::string& Caption) {
    auto* i = new TMenuItem(Owner);
    i->Caption = Caption;
    i->OnClick = [this, Caption](TObject*) { Log.push_back(Caption); };
    Parent->Add(i);
    return i;
  }
};

TEST_F(MenusTest, ClickRunsOnlyEnabledVisibleItemsAndCaptionsStayAsSet) {
  auto* f = new TForm(Application);
  auto* menu = new TMainMenu(f);
  TMenuItem* file = Item(f, menu->Items(), "&File");
  TMenuItem* open = Item(f, file, "&Open...");
  TMenuItem* sep = Item(f, file, "-");
  TMenuItem* exit = Item(f, file, "E&xit");
  f->SetMenu(menu);
  EXPECT_EQ(open->Caption, "&Open...");  // no automatic hot keys
  EXPECT_TRUE(sep->IsLine());
  EXPECT_EQ(exit->MenuIndex(), 2);
  EXPECT_EQ(exit->GetParentMenu(), menu);

  open->Click();
  open->Enabled = false;
  open->Click();
  exit->SetVisible(false);
  exit->Click();
  EXPECT_EQ(Log, (std::vector<std::string>{"&Open..."}));

  // Command numbers are unique and reach the item through the form's WM_COMMAND.
  EXPECT_NE(open->Command(), exit->Command());
  exit->SetVisible(true);
  EXPECT_EQ(menu->Items()->FindItemByCommand(exit->Command()), exit);
  f->Perform(WM_COMMAND, exit->Command(), 0);
  EXPECT_EQ(Log.back(), "E&xit");

  // Taking an item out keeps it; Clear frees the sub-items.
  file->Delete(0);
  EXPECT_EQ(open->Parent(), nullptr);
  EXPECT_EQ(file->Count(), 2);
  file->Insert(0, open);
  EXPECT_THROW(file->Add(open), EInvalidOperation);
  delete open;  // freeing an item takes it out of its parent
  EXPECT_EQ(file->Count(), 2);
}

TEST_F(MenusTest, PopupRunsTheChosenItemBeforeReturningAndTrackPopupPostsItsCommand) {
  auto* f = new TForm(Application);
  auto* popup = new TPopupMenu(f);
  TMenuItem* cut = Item(f, popup->Items(), "Cu&t");
  TMenuItem* hidden = Item(f, popup->Items(), "Hidden");
  hidden->SetVisible(false);
  TMenuItem* paste = Item(f, popup->Items(), "&Paste");
  bool showingDuring = false;
  popup->OnPopup = [&](TObject*) {
    Log.push_back("popup");
    showingDuring = true;
  };
  TGuiDriver::ChoosePopupItem(1);  // the second visible item
  popup->Popup(100, 200);
  EXPECT_TRUE(showingDuring);
  EXPECT_FALSE(IsPopupMenuShowing());
  EXPECT_EQ(popup->PopupPoint(), (TPoint{100, 200}));
  EXPECT_EQ(Log, (std::vector<std::string>{"popup", "&Paste"}));
  EXPECT_EQ(TGuiDriver::PopupLog().back(), (std::vector<std::string>{"Cu&t", "&Paste"}));

  TGuiDriver::ChoosePopupItem(-1);  // dismissed
  popup->Popup(0, 0);
  EXPECT_EQ(Log.size(), 3u);

  // TrackPopupMenu: the command is answered, or posted to the owner as WM_COMMAND.
  TGuiDriver::ChoosePopupItem(0);
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, nullptr), cut->Command());
  auto* owner = new TLogControl(f, &Log);
  owner->SetParent(f);
  std::vector<Word> commands;
  owner->Hook = [&](TMessage& M) {
    if (M.Msg == WM_COMMAND) commands.push_back(LoWord(static_cast<DWORD>(M.WParam)));
  };
  TGuiDriver::ChoosePopupItem(1);
  EXPECT_EQ(TrackPopupMenu(popup, TPM_LEFTALIGN, 0, 0, owner->Handle()), 1);
  EXPECT_TRUE(commands.empty());  // posted, not sent
  TGuiDriver::WaitIdle();
  EXPECT_EQ(commands, (std::vector<Word>{paste->Command()}));
}

// A break starts a new column (a bar break with a line before it); hidden items take no place, and
// a break on the first shown item starts no empty column.
TEST_F(MenusTest, BreaksSplitAPopupIntoColumns) {
  // The calendar's year menu: "Edit Year" and a line, then two bar-broken columns of ten years.
  auto* f = new TForm(Application);
  auto* popup = new TPopupMenu(f);
  Item(f, popup->Items(), "Edit Year");
  Item(f, popup->Items(), "-");
  for (Integer year = 1990; year < 2010; ++year) {
    TMenuItem* it = Item(f, popup->Items(), std::to_string(year));
    if (year == 1990 || year == 2000) it->Break = mbBarBreak;
  }
  TMenuItem* y1995 = popup->Items()->Items(7);
  y1995->Break = mbBreak;
  y1995->SetVisible(false);
  auto shape = [&] {
    std::vector<std::string> out;
    for (const TMenuColumn& c : MenuColumns(popup->Items()))
      out.push_back(std::string(c.BarBefore ? "|" : "") + c.Items.front()->Caption + " x" +
                    std::to_string(c.Items.size()));
    return out;
  };
  EXPECT_EQ(shape(), (std::vector<std::string>{"Edit Year x2", "|1990 x9", "|2000 x10"}));
  // A plain break starts a column without a line.
  y1995->SetVisible(true);
  EXPECT_EQ(shape(), (std::vector<std::string>{"Edit Year x2", "|1990 x5", "1995 x5", "|2000 x10"}));
  // A break on the first shown item opens no empty column.
  popup->Items()->Items(0)->SetVisible(false);
  popup->Items()->Items(1)->SetVisible(false);
  EXPECT_EQ(shape(), (std::vector<std::string>{"1990 x5", "1995 x5", "|2000 x10"}));
}

// Chooses the item with the caption in the drop-down menu that opens next (once it is open).
void ChooseInNextMenu(const QString& Caption) {
  QTimer::singleShot(20, [Caption] {
    auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!m) return;
    for (QAction* a : m->actions())
      if (a->text() == Caption) a->trigger();
    m->close();
  });
}

// Notes the item highlighted in the next drop-down once it shows, then closes it choosing nothing.
void NoteHighlightInNextMenu(QString* Active) {
  QTimer::singleShot(20, [Active] {
    auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    *Active = m && m->activeAction() ? m->activeAction()->text() : QString();
    if (m) m->close();
  });
}

TEST_F(MenusTest, TheMenuBarShowsAboveTheClientAreaAndOpensItsItems) {
  auto* f = new TForm(Application);
  f->SetBounds(50, 50, 300, 200);
  auto* menu = new TMainMenu(f);
  TMenuItem* file = Item(f, menu->Items(), "&File");
  Item(f, file, "&Open...");
  TMenuItem* help = Item(f, menu->Items(), "&Help");
  Item(f, help, "&About");
  f->SetMenu(menu);
  f->Show();
  TGuiDriver::WaitIdle();
  QWidget* w = ControlWidget(f);
  const Integer bar = f->MenuBarHeight();
  ASSERT_GT(bar, 0);
  // The window holds the bar above the client area, which stays where the form places it.
  EXPECT_EQ(w->height(), f->ClientHeight() + bar);
  EXPECT_EQ(w->geometry().top() + bar, f->ClientOrigin().Y);
  const auto items = f->MenuBarItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].second.Left, items[0].second.Right);
  // The bar in the menu colour with the captions drawn on it; a grab of the form is its client.
  const QImage shot = w->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(items[1].second.Right + 5, bar / 2)), QColorFromColorRef(ColorToRGB(clMenu)));
  int dark = 0;
  for (int x = items[0].second.Left; x < items[0].second.Right; ++x)
    for (int y = 0; y < bar; ++y) dark += qGray(shot.pixel(x, y)) < 100;
  EXPECT_GT(dark, 10);
  EXPECT_EQ(TGuiDriver::GrabPixels(f).Height, f->ClientHeight());

  // A press on Help runs its click, then opens its drop-down; the item chosen there runs.
  ChooseInNextMenu("&About");
  const QPointF at((items[1].second.Left + items[1].second.Right) / 2.0, bar / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  EXPECT_EQ(Log, (std::vector<std::string>{"&Help", "&About"}));
  // Alt and an access key open that top item.
  Log.clear();
  ChooseInNextMenu("&Open...");
  TGuiDriver::PressKey('F', TShiftState{ssAlt});
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Log, (std::vector<std::string>{"&File", "&Open..."}));
  // Opened from the keyboard the drop-down's first item shows highlighted (Enter chooses it);
  // opened by the mouse nothing is.
  QString active;
  NoteHighlightInNextMenu(&active);
  TGuiDriver::PressKey('F', TShiftState{ssAlt});
  TGuiDriver::WaitIdle();
  EXPECT_EQ(active, "&Open...");
  NoteHighlightInNextMenu(&active);
  QApplication::sendEvent(w, &press);
  EXPECT_EQ(active, "");

  // Without a visible top item there is no bar: the client area grows into its place.
  const Integer client = f->ClientHeight();
  file->SetVisible(false);
  help->SetVisible(false);
  EXPECT_EQ(f->MenuBarHeight(), 0);
  EXPECT_EQ(f->ClientHeight(), client + bar);
  EXPECT_EQ(w->height(), f->ClientHeight());
  delete f;
}

// A form too narrow for its top items puts the rest in rows below (one item that is wider than
// the window alone in its row); the bar grows by a row each, the client area shrinks by as much and
// a window inside it moves down under the bar, and a press in a lower row opens the item there.
TEST_F(MenusTest, TheMenuBarWrapsIntoRowsInANarrowWindow) {
  auto* f = new TForm(Application);
  f->SetBounds(50, 50, 600, 300);
  auto* menu = new TMainMenu(f);
  std::vector<TMenuItem*> top;
  for (const char* c : {"&File", "&Edit", "A very long caption for the third item", "&Help"}) {
    top.push_back(Item(f, menu->Items(), c));
    Item(f, top.back(), std::string("Open ") + c);
  }
  f->SetMenu(menu);
  auto* panel = new TPanel(f);
  panel->SetParent(f);
  panel->SetAlign(alClient);
  f->Show();
  TGuiDriver::WaitIdle();
  QWidget* w = ControlWidget(f);
  const Integer row = f->MenuBarHeight();
  const Integer client = f->ClientHeight();
  ASSERT_EQ(f->MenuBarItems().size(), 4u);
  EXPECT_EQ(f->MenuBarItems()[3].second.Top, 0);

  const Integer third = f->MenuBarItems()[2].second.Width();
  f->SetWidth(third - 10);
  TGuiDriver::WaitIdle();
  const auto items = f->MenuBarItems();
  ASSERT_EQ(items.size(), 4u);
  // File and Edit share the first row; the long item stands alone; Help goes below it.
  EXPECT_EQ(items[0].second.Top, 0);
  EXPECT_EQ(items[1].second.Top, 0);
  EXPECT_EQ(items[1].second.Left, items[0].second.Right);
  EXPECT_EQ(items[2].second.Top, row);
  EXPECT_EQ(items[2].second.Left, 0);
  EXPECT_EQ(items[3].second.Top, 2 * row);
  EXPECT_EQ(items[3].second.Left, 0);
  EXPECT_EQ(f->MenuBarHeight(), 3 * row);
  EXPECT_EQ(f->ClientHeight(), client - 2 * row);
  EXPECT_EQ(panel->Height(), f->ClientHeight());
  EXPECT_EQ(w->height(), f->ClientHeight() + 3 * row);
  EXPECT_EQ(ControlWidget(panel)->geometry().top(), 3 * row);

  // A press on Help in the third row opens Help.
  ChooseInNextMenu("Open &Help");
  const QPointF at(items[3].second.Left + 5.0, 2.5 * row);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  EXPECT_EQ(Log, (std::vector<std::string>{"&Help", "Open &Help"}));

  // Wide again: one row, the panel back under it.
  f->SetWidth(600);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(f->MenuBarHeight(), row);
  EXPECT_EQ(f->ClientHeight(), client);
  EXPECT_EQ(ControlWidget(panel)->geometry().top(), row);
  delete f;
}

// While a modal form is up the other forms take no input: a press on one's menu bar runs nothing
// (its top item would open another window while the box waits). Once it closes, the press does.
TEST_F(MenusTest, APressOnTheMenuBarOfAFormBehindAModalFormRunsNothing) {
  auto* f = new TForm(Application);
  auto* menu = new TMainMenu(f);
  Item(f, menu->Items(), "E&veryone");
  f->SetMenu(menu);
  f->Show();
  TGuiDriver::WaitIdle();
  QWidget* w = ControlWidget(f);
  const auto items = f->MenuBarItems();
  ASSERT_EQ(items.size(), 1u);
  const QPointF at((items[0].second.Left + items[0].second.Right) / 2.0, f->MenuBarHeight() / 2.0);
  auto PressOnTheBar = [&] {
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
  };
  auto* box = new TForm(Application);
  TGuiDriver::RunInLoop([&] {
    PressOnTheBar();
    TGuiDriver::WaitIdle();
    TGuiDriver::CloseModal(mrOk);
  });
  box->ShowModal();
  EXPECT_TRUE(Log.empty()) << Log.front();
  PressOnTheBar();
  EXPECT_EQ(Log, (std::vector<std::string>{"E&veryone"}));
  delete box;
  delete f;
}

// Keys sent one by one to the drop-down menus that open meanwhile (each once the menu shows);
// the texts of the items highlighted when each key arrives are noted.
void KeysInMenus(std::vector<int> Keys, QStringList* Highlighted) {
  QTimer::singleShot(20, [Keys, Highlighted]() mutable {
    auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!m || Keys.empty()) return;
    Highlighted->push_back(m->activeAction() ? m->activeAction()->text() : QString());
    const int key = Keys.front();
    Keys.erase(Keys.begin());
    if (!Keys.empty()) KeysInMenus(Keys, Highlighted);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(m, &press);
  });
}

// The menu bar from the keyboard: Left and Right in an open drop-down open the neighbouring top
// item's (round the ends); F10, or Alt pressed and released alone, selects the bar so that the
// arrows and Enter reach a top item without an access key; Enter in a drop-down opened by the
// mouse does nothing until an item is highlighted.
TEST_F(MenusTest, TheMenuBarIsReachedAndWalkedFromTheKeyboard) {
  auto* f = new TForm(Application);
  f->SetBounds(50, 50, 400, 200);
  auto* menu = new TMainMenu(f);
  TMenuItem* file = Item(f, menu->Items(), "&File");
  Item(f, file, "&Open...");
  TMenuItem* views = Item(f, menu->Items(), "Views");
  Item(f, views, "Board");
  TMenuItem* help = Item(f, menu->Items(), "&Help");
  Item(f, help, "&About");
  f->SetMenu(menu);
  auto* edit = new TEdit(f);
  edit->SetParent(f);
  f->Show();
  edit->SetFocus();
  TGuiDriver::WaitIdle();
  QWidget* w = ControlWidget(f);
  QStringList seen;

  // Left from File wraps to Help, whose first item Enter then chooses.
  KeysInMenus({Qt::Key_Left, Qt::Key_Return}, &seen);
  TGuiDriver::PressKey('F', TShiftState{ssAlt});
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Log, (std::vector<std::string>{"&File", "&Help", "&About"}));
  EXPECT_EQ(seen, (QStringList{"&Open...", "&About"}));

  // F10 selects File; Right moves to Views; Down opens it with Board highlighted; Right from
  // there goes on to Help, and Right again round to File; Escape closes the drop-down and leaves
  // File selected on the bar, and a second Escape leaves the bar.
  Log.clear();
  seen.clear();
  TGuiDriver::PressKey(VK_F10);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(f->MenuBarSelected(), file);
  TGuiDriver::PressKey(VK_RIGHT);
  EXPECT_EQ(f->MenuBarSelected(), views);
  KeysInMenus({Qt::Key_Right, Qt::Key_Right, Qt::Key_Escape}, &seen);
  TGuiDriver::PressKey(VK_DOWN);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Log, (std::vector<std::string>{"Views", "&Help", "&File"}));
  EXPECT_EQ(seen, (QStringList{"Board", "&About", "&Open..."}));
  EXPECT_EQ(f->MenuBarSelected(), file);
  TGuiDriver::PressKey(VK_ESCAPE);
  EXPECT_EQ(f->MenuBarSelected(), nullptr);
  // The edit never saw the keys the bar took.
  EXPECT_EQ(edit->Text(), "");

  // Alt alone selects the bar, Escape leaves it and typing reaches the edit again.
  TGuiDriver::KeyDown(VK_MENU);
  TGuiDriver::KeyUp(VK_MENU);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(f->MenuBarSelected(), file);
  TGuiDriver::PressKey(VK_ESCAPE);
  EXPECT_EQ(f->MenuBarSelected(), nullptr);
  TGuiDriver::PressKey('X');
  TGuiDriver::WaitIdle();
  EXPECT_EQ(edit->Text(), "x");
  // Alt with a key between selects nothing.
  TGuiDriver::KeyDown(VK_MENU);
  TGuiDriver::PressKey(VK_F5, TShiftState{ssAlt});
  TGuiDriver::KeyUp(VK_MENU);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(f->MenuBarSelected(), nullptr);

  // Opened by the mouse: no item is highlighted, Enter chooses nothing and leaves none highlighted;
  // Escape closes the drop-down with its item left selected on the bar.
  Log.clear();
  seen.clear();
  KeysInMenus({Qt::Key_Return, Qt::Key_Escape}, &seen);
  const auto items = f->MenuBarItems();
  const QPointF at((items[2].second.Left + items[2].second.Right) / 2.0, f->MenuBarHeight() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  EXPECT_EQ(Log, (std::vector<std::string>{"&Help"}));
  EXPECT_EQ(seen, (QStringList{"", ""}));
  EXPECT_EQ(f->MenuBarSelected(), help);
  TGuiDriver::PressKey(VK_ESCAPE);
  EXPECT_EQ(f->MenuBarSelected(), nullptr);
  delete f;
}

TEST_F(MenusTest, ShortCutTextRoundTrips) {
  struct TCase {
    TShortCut Short;
    const char* Text;
  } cases[] = {{ShortCut('S', {ssCtrl}), "Ctrl+S"}, {ShortCut(VK_F4, {}), "F4"},
               {ShortCut(VK_F3, {ssShift}), "Shift+F3"}, {ShortCut(VK_DELETE, {ssCtrl, ssAlt}), "Ctrl+Alt+Del"}};
  for (const TCase& c : cases) {
    EXPECT_EQ(ShortCutToText(c.Short), c.Text);
    EXPECT_EQ(TextToShortCut(c.Text), c.Short) << c.Text;
  }
  EXPECT_EQ(TextToShortCut("Nonsense+Q"), 0);
}

// The end of the session (SIGTERM at logout) while a drop-down is open closes it choosing nothing;
// and a menu bar item whose own click is still running when the session ends (its box answered by
// the end) opens no drop-down afterwards: no menu holds the program up once its forms agreed to end.
TEST_F(MenusTest, TheEndOfTheSessionClosesTheOpenMenuAndOpensNoOther) {
  auto* f = new TForm(Application);
  f->SetBounds(50, 50, 300, 200);
  auto* menu = new TMainMenu(f);
  TMenuItem* status = Item(f, menu->Items(), "C&hange Status");
  Item(f, status, "Lunch");
  f->SetMenu(menu);
  f->Show();
  TGuiDriver::WaitIdle();
  // A menu still open two seconds on is counted and closed, so that the test itself ends.
  int LeftOpen = 0;
  QObject Guard;
  const auto CloseWhatStaysOpen = [&] {
    QTimer::singleShot(2000, &Guard, [&] {
      while (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        ++LeftOpen;
        m->close();
      }
    });
  };

  CloseWhatStaysOpen();
  QTimer::singleShot(100, &Guard, [] { Application->QueryEndSession(); });
  f->OpenMenuBarItem(status, true);
  EXPECT_EQ(LeftOpen, 0) << "the drop-down stayed open";
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(Log, std::vector<std::string>{"C&hange Status"});

  // The item's own click runs the end of the session, as a box of it answered by the end returns.
  SetSessionEnding(false);
  LeftOpen = 0;
  Log.clear();
  status->OnClick = [&](TObject*) {
    Log.push_back("click");
    Application->QueryEndSession();
  };
  CloseWhatStaysOpen();
  f->OpenMenuBarItem(status, true);
  EXPECT_EQ(LeftOpen, 0) << "the drop-down opened after the end of the session";
  EXPECT_EQ(Log, std::vector<std::string>{"click"});
}

}  // namespace
