// The data-aware combo box: a drop-down button combo whose drop-down is a list of items. An item
// line may map what is shown to what is stored ("display<TAB>stored", with MapList), the list may
// be sorted, owner-drawn or drawn in two columns, typing may complete the text from the items, and
// a history of entered values may be merged into the list with the most recently used values on
// top, separated from the rest by a double line.
//
// The list is a top-level tool window that never takes the activation: the combo keeps the focus
// and sends it the keys. While it is open one mouse hook, shared by all combo boxes, closes it
// (accepting) when the user presses anywhere outside it and its combo.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/edits/Xqdotdot.h"
#include "controls/edits/xqhistorylist.h"
#include "framework/gui/StdCtrls.h"

class TxqDBCustomComboBox;
class TxqDBComboBox;

using TxqComboCloseUpEvent = std::function<void(TxqDBComboBox* Sender, bool Select)>;
using TxqAddHistoryItemEvent =
    std::function<void(TxqDBCustomComboBox* Sender, const std::string& Value, bool& Accept)>;

// The combo box's items: every change marks the drop-down list for rebuilding.
class TxqComboStringList : public TStringList {
  FW_CLASS(TxqComboStringList, TStringList)
 public:
  explicit TxqComboStringList(TxqDBCustomComboBox* Combo) : FCombo(Combo) {}
  // The combo's list box exists and has a window.
  virtual bool ListBoxReady();

 protected:
  void Changed() override;

 private:
  TxqDBCustomComboBox* FCombo;
};

// The drop-down list of a combo box.
class TxqPopupListbox : public TCustomListBox {
  FW_CLASS(TxqPopupListbox, TCustomListBox)
 public:
  explicit TxqPopupListbox(TxqDBCustomComboBox* Combo);
  TxqDBCustomComboBox* Combo() const { return FCombo; }
  // The text typed into the open list (what its search looks for).
  const std::string& SearchText() const { return FSearchText; }
  // The typing search of the open list; the combo sends the typed characters here.
  void KeyPress(char& Key) override;
  void CNCommand(TMessage& M) override;
  void WMKeyDown(TMessage& M) override;
  void DefaultHandler(TMessage& M) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void DrawItem(Integer Index, TRect Rect, TOwnerDrawState State) override;

 private:
  TxqDBCustomComboBox* FCombo;
  std::string FSearchText;
  DWORD FLastSearchTick = 0;
};

class TxqDBCustomComboBox : public TxqDBCustomCombo {
  FW_CLASS(TxqDBCustomComboBox, TxqDBCustomCombo)
 public:
  explicit TxqDBCustomComboBox(TComponent* AOwner);
  ~TxqDBCustomComboBox() override;

  // Item lines are "display<TAB>stored": the field holds the stored part, the text shows the other.
  bool MapList() const { return FMapList; }
  void SetMapList(bool Value);
  TxqComboStringList* Items() const { return FItems.get(); }
  // Assigns the lines and shows the field's value through them again.
  void SetItems(TStrings* Value);
  Integer DropDownCount = 8;
  // 0: the text height of "A" + 2.
  Integer ItemHeight = 0;
  bool AllowClearKey = false;
  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle Value);
  Integer DropDownWidth = 0;
  bool AutoDropDown = false;
  bool ShowMatchText = false;
  TxqHistoryList* HistoryList() const { return FHistoryList.get(); }
  bool DisableDropDownList = false;
  Integer Column1Width = 0;
  bool TwoColumnDisplay = false;
  bool Sorted() const { return FItems->Sorted(); }
  void SetSorted(bool Value) { FItems->SetSorted(Value); }
  Integer ItemIndex() const;
  void SetItemIndex(Integer Value);
  TNotifyEvent OnDropDown;
  TxqComboCloseUpEvent OnCloseUp;
  TDrawItemEvent OnDrawItem;
  // Kept for the form; the combo never calls it (item heights come from the list's style).
  TMeasureItemEvent OnMeasureItem;
  TxqAddHistoryItemEvent OnAddHistoryItem;

  // The canvas an OnDrawItem handler draws on: the list's while it draws a line, the combo's while
  // it draws its closed face; nil otherwise.
  TCanvas* Canvas() const { return FPaintCanvas; }
  // The drop-down list (nil until first needed).
  TxqPopupListbox* ListBox() const { return FListBox; }
  bool ListVisible() const { return FListVisible; }
  // The display part of the line whose stored part is Value (mapping or two columns), else Value.
  std::string ValueToDisplay(const std::string& Value) const;
  // The stored part of the line whose display part is Text (mapping or two columns), else Text.
  std::string DisplayToValue(const std::string& Text) const;

  virtual Integer FindItem(const std::string& S, Integer Start);
  virtual void DeleteHistoryItem(const std::string& S, bool FromHistory);
  virtual void AddHistoryItem(const std::string& S, bool ToHistory);
  virtual void ClearHistory();

  bool IsTextEditable() override;
  std::string GetMaskedText() override;
  bool GetDroppedDown() override { return FListVisible; }
  bool GetMappedDisplayText(const std::string& Value, std::string& Text) override;
  bool ClicksReachText() override;
  void CloseUp(bool Accept) override;
  void DropDown() override;

  // Builds the list box when missing.
  void EnsureListBox();
  // EnsureListBox, and rebuilds its lines when they are stale.
  void EnsureList();
  // Rebuilds the list's lines: the items, the history and its most-recently-used block.
  void RefillList();
  // Marks the list's lines stale (every change of Items).
  void SetListDirty() { FListDirty = true; }
  // How many lines at the top are the most-recently-used block.
  Integer MRUCount() const;
  // Shows a stored value: the text and the item index through the items.
  void SetComboValue(const std::string& Value);
  // Chooses list line I as the user does (starting an edit); False when nothing changed.
  bool SelectItem(Integer I, bool SelectAllText);

  void WndProc(TMessage& M) override;
  void CMCancelMode(TMessage& M) override;
  void WMKillFocus(TMessage& M) override;
  void CNKeyDown(TMessage& M) override;
  void WMCut(TMessage& M) override;
  void WMClear(TMessage& M) override;
  void CMEnter(TMessage& M) override;

 protected:
  void Loaded() override;
  bool OwnerDrawsText() override;
  void PaintText(TCanvas* Canvas, const TRect& Rect, Integer X, Integer Y, const std::string& Text) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  void ComboDataChange();

 private:
  friend class TxqPopupListbox;
  void ListMouseUp(TMouseButton Button, Integer X, Integer Y);
  void RestoreHint();
  // Puts the bound record into edit mode for a chosen value; False when it cannot change.
  bool StartEditForChoice();
  bool IsOwnerDrawStyle() const { return FStyle == csOwnerDrawFixed || FStyle == csOwnerDrawVariable; }
  bool MRUInEffect() const;

  bool FMapList = false;
  std::unique_ptr<TxqComboStringList> FItems;
  TxqPopupListbox* FListBox = nullptr;
  bool FListVisible = false;
  bool FNoKeysEnteredYet = false;
  Integer FItemIndex = -1;
  TComboBoxStyle FStyle = csDropDown;
  std::unique_ptr<TxqHistoryList> FHistoryList;
  bool FInAutoDropDown = false;
  bool FSavedShowHint = false;
  std::string FTextBeforeDropDown;
  bool FSelectOnListMove = false;
  bool FListDirty = false;
  bool FDestroying = false;
  TCanvas* FPaintCanvas = nullptr;
  // The Enter or Escape whose key-down closed the list: its character is dropped.
  Word FSwallowChar = 0;
};

class TxqDBComboBox : public TxqDBCustomComboBox {
  FW_CLASS(TxqDBComboBox, TxqDBCustomComboBox)
 public:
  explicit TxqDBComboBox(TComponent* AOwner) : TxqDBCustomComboBox(AOwner) {}
};

// Whether the shared drop-down mouse hook of the combo boxes is installed.
bool ComboBoxHookInstalled();
