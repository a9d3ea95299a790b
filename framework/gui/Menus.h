// Menus: TMenuItem trees under a TMainMenu (a form's menu bar) or a TPopupMenu (a modal pop-up list
// shown at a screen point). Items run OnClick through Click, which does nothing for a disabled or
// hidden item. Shortcuts of the active form's menus run from the key path before dialog keys.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/gui/Controls.h"

using TShortCut = Word;

enum TMenuBreak { mbNone, mbBreak, mbBarBreak };
enum TPopupAlignment { paLeft, paRight, paCenter };
enum TMenuAutoFlag { maAutomatic, maManual, maParent };

class TMenu;

class TMenuItem : public TComponent {
  FW_CLASS(TMenuItem, TComponent)
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  // Exactly as set (no automatic hot keys).
  std::string Caption;
  bool Checked = false;
  bool Enabled = true;
  bool Visible() const { return FVisible; }
  void SetVisible(bool V);
  bool Default = false;
  TMenuBreak Break = mbNone;
  Integer ImageIndex = -1;
  TShortCut ShortCut = 0;
  bool RadioItem = false;
  Byte GroupIndex = 0;
  std::string Hint;
  TNotifyEvent OnClick;
  bool IsLine() const { return Caption == "-"; }

  // Runs OnClick when the item is enabled and visible.
  virtual void Click();

  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  TMenuItem* Items(Integer Index) const;
  void Add(TMenuItem* Item);
  void Insert(Integer Index, TMenuItem* Item);
  // Takes the item out (not freed).
  void Delete(Integer Index);
  void Remove(TMenuItem* Item);
  // Frees every sub-item.
  void Clear();
  Integer IndexOf(const TMenuItem* Item) const;
  TMenuItem* Parent() const { return FParent; }
  Integer MenuIndex() const { return FParent ? FParent->IndexOf(this) : -1; }
  // The menu command number (WM_COMMAND's item id), unique in the process.
  Word Command() const { return FCommand; }
  // The menu this item belongs to (through its parents).
  TMenu* GetParentMenu() const;
  // A sub-item (any depth) with that command number or shortcut.
  TMenuItem* FindItemByCommand(Word Command);
  TMenuItem* FindItemByShortCut(TShortCut Short);

 private:
  friend class TMenu;
  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
  TMenu* FMenu = nullptr;
  bool FVisible = true;
  Word FCommand = 0;
};

class TMenu : public TComponent {
  FW_CLASS(TMenu, TComponent)
 public:
  explicit TMenu(TComponent* AOwner);
  ~TMenu() override;
  TMenuItem* Items() const { return FItems; }
  TObject* Images = nullptr;  // the image list of item images (ImageIndex)
  TMenuAutoFlag AutoHotkeys = maManual;
  // Runs the item with this shortcut (enabled, visible, in a visible chain); true when one ran.
  bool IsShortCut(Word Key, TShiftState Shift);
  // Runs the item with this command number (WM_COMMAND); true when one ran.
  bool DispatchCommand(Word Command);
  virtual void Changed() {}

 private:
  TMenuItem* FItems;
};

class TMainMenu : public TMenu {
  FW_CLASS(TMainMenu, TMenu)
 public:
  explicit TMainMenu(TComponent* AOwner);
  void Changed() override;
};

class TPopupMenu : public TMenu {
  FW_CLASS(TPopupMenu, TMenu)
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  // Shows the menu at a screen point and runs a modal loop until an item is chosen or the menu is
  // dismissed; the chosen item's OnClick runs before Popup returns.
  virtual void Popup(Integer X, Integer Y);
  TPopupAlignment Alignment = paLeft;
  bool AutoPopup = true;
  TComponent* PopupComponent = nullptr;
  TNotifyEvent OnPopup;
  TPoint PopupPoint() const { return FPopupPoint; }

 private:
  TPoint FPopupPoint;
};

// The visible items of one level of a popup split into columns: an item whose Break is set starts
// a new column, and with mbBarBreak a line separates that column from the one before.
struct TMenuColumn {
  bool BarBefore = false;
  std::vector<TMenuItem*> Items;
};
std::vector<TMenuColumn> MenuColumns(TMenuItem* Parent);

// True while a popup menu is being shown.
bool IsPopupMenuShowing();
// The popup being shown (nullptr when none).
TPopupMenu* ShowingPopupMenu();

// How popups are answered without a window system (tests and scripted runs): the responder is asked
// with the menu being shown and answers the item to choose (nullptr dismisses the menu). It may run
// loop turns meanwhile. When no responder is set, a real Qt menu is shown.
using TPopupResponder = std::function<TMenuItem*(TPopupMenu*)>;
void SetPopupResponder(TPopupResponder Responder);

// TrackPopupMenu: TPM_RETURNCMD answers the chosen command instead of posting WM_COMMAND to Owner.
constexpr UINT TPM_LEFTALIGN = 0, TPM_RIGHTALIGN = 8, TPM_RETURNCMD = 0x100, TPM_RIGHTBUTTON = 2;
Integer TrackPopupMenu(TPopupMenu* Menu, UINT Flags, Integer X, Integer Y, HWND Owner);

// Shortcut text ("Ctrl+S", "F4") and back.
std::string ShortCutToText(TShortCut Short);
TShortCut TextToShortCut(const std::string& Text);
