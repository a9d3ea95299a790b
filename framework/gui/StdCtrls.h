// The standard controls: buttons, check boxes, radio buttons, labels, edits and memos, group boxes,
// list boxes and combo boxes. They are the layer's own controls, drawn through the DC emulation and
// driven entirely by messages (typing runs from WM_KEYDOWN/WM_CHAR, clicks from the mouse messages,
// list selection from the keys and LB_* messages), so code that sends or posts those messages gets
// the same behaviour as input.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/gui/Controls.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/ScrollBars.h"
#include "framework/rtl/Lists.h"

// ---- Buttons ---------------------------------------------------------------------------------------
class TButtonControl : public TWinControl {
  FW_CLASS(TButtonControl, TWinControl)
 public:
  explicit TButtonControl(TComponent* AOwner);
  void WMLButtonDown(TMessage& M) override;
  void WMKeyDown(TMessage& M) override;
  void WMKeyUp(TMessage& M) override;
  // Gaining and losing the focus repaint the button: it shows the focus with its frame and dotted
  // rectangle.
  void WMSetFocus(TMessage& M) override;
  void WMKillFocus(TMessage& M) override;
  void CMMouseLeave(TMessage& M) override;
  // Alt and the caption's access key: focus and press (a check box toggles, a radio button checks).
  void CMDialogChar(TMessage& M) override;

 protected:
  // Space (released) and the mouse call this.
  virtual void ButtonPressed() { Click(); }
  bool FPushed = false;   // drawn pushed (mouse down inside, or Space held)
  bool FSpaceDown = false;
};

class TButton : public TButtonControl {
  FW_CLASS(TButton, TButtonControl)
 public:
  explicit TButton(TComponent* AOwner);
  bool Default() const { return FDefault; }
  void SetDefault(bool V) { FDefault = V; Invalidate(); }
  bool Cancel = false;
  TModalResult ModalResult = mrNone;
  // Sets the form's ModalResult to this button's, then runs OnClick.
  void Click() override;
  void CMDialogKey(TMessage& M) override;
  // Alt and the caption's access key click the button (the focus stays where it is).
  void CMDialogChar(TMessage& M) override;
  void WMLButtonUp(TMessage& M) override;
  Integer DialogCode() override;

 protected:
  void PaintWindow(HDC DC) override;

 private:
  bool FDefault = false;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCustomCheckBox : public TButtonControl {
  FW_CLASS(TCustomCheckBox, TButtonControl)
 public:
  explicit TCustomCheckBox(TComponent* AOwner);
  bool Checked() const { return FState == cbChecked; }
  void SetChecked(bool V) { SetState(V ? cbChecked : cbUnchecked); }
  TCheckBoxState State() const { return FState; }
  // A change fires OnClick.
  void SetState(TCheckBoxState V);
  bool AllowGrayed = false;
  TAlignment Alignment = taRightJustify;
  // Unchecked -> checked -> (grayed when allowed) -> unchecked.
  virtual void Toggle();
  void WMLButtonUp(TMessage& M) override;
  void Dispatch(TMessage& M) override;

 protected:
  void ButtonPressed() override { Toggle(); }
  void PaintWindow(HDC DC) override;

 private:
  TCheckBoxState FState = cbUnchecked;
};

class TCheckBox : public TCustomCheckBox {
  FW_CLASS(TCheckBox, TCustomCheckBox)
 public:
  explicit TCheckBox(TComponent* AOwner) : TCustomCheckBox(AOwner) {}
};

// Checks are exclusive among the radio buttons of one parent; none checked is allowed.
class TRadioButton : public TButtonControl {
  FW_CLASS(TRadioButton, TButtonControl)
 public:
  explicit TRadioButton(TComponent* AOwner);
  bool Checked() const { return FChecked; }
  // Checking turns the siblings off and fires OnClick.
  virtual void SetChecked(bool V);
  TAlignment Alignment = taRightJustify;
  void WMLButtonUp(TMessage& M) override;
  void WMSetFocus(TMessage& M) override;
  void Dispatch(TMessage& M) override;
  Integer DialogCode() override;

 protected:
  void ButtonPressed() override { SetChecked(true); }
  void PaintWindow(HDC DC) override;

 private:
  bool FChecked = false;
};

// ---- Labels --------------------------------------------------------------------------------------------
enum TTextLayout { tlTop, tlCenter, tlBottom };

class TCustomLabel : public TGraphicControl {
  FW_CLASS(TCustomLabel, TGraphicControl)
 public:
  explicit TCustomLabel(TComponent* AOwner);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment V) { FAlignment = V; Invalidate(); }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool V) { FAutoSize = V; AdjustBounds(); }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool V) { FWordWrap = V; AdjustBounds(); Invalidate(); }
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool V) { FTransparent = V; Invalidate(); }
  bool ShowAccelChar = true;
  TTextLayout Layout = tlTop;
  TWinControl* FocusControl = nullptr;
  // The text the label shows, as DrawText flags would draw it.
  Integer DrawTextFlags() const;
  void CMTextChanged(TMessage& M) override;
  void CMFontChanged(TMessage& M) override;
  // Alt and the caption's access key focus FocusControl.
  void Dispatch(TMessage& M) override;

 protected:
  void Paint() override;
  void AdjustBounds();

 private:
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = true;
  bool FWordWrap = false;
  bool FTransparent = false;
};

class TLabel : public TCustomLabel {
  FW_CLASS(TLabel, TCustomLabel)
 public:
  explicit TLabel(TComponent* AOwner) : TCustomLabel(AOwner) {}
};

// ---- Edits ---------------------------------------------------------------------------------------------
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TCustomEdit : public TWinControl {
  FW_CLASS(TCustomEdit, TWinControl)
 public:
  explicit TCustomEdit(TComponent* AOwner);
  ~TCustomEdit() override;

  Integer SelStart() const;
  void SetSelStart(Integer V);
  Integer SelLength() const;
  void SetSelLength(Integer V);
  std::string SelText() const;
  void SetSelText(const std::string& V);
  void SelectAll();
  void ClearSelection();
  virtual void Clear();
  void CutToClipboard() { Perform(WM_CUT); }
  void CopyToClipboard() { Perform(WM_COPY); }
  void PasteFromClipboard() { Perform(WM_PASTE); }
  void Undo() { Perform(WM_UNDO); }

  Integer MaxLength = 0;
  TEditCharCase CharCase = ecNormal;
  bool ReadOnly = false;
  bool Modified() const { return FModified; }
  void SetModified(bool V) { FModified = V; }
  bool AutoSelect = true;
  bool AutoSize = true;
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle V);
  char PasswordChar = 0;
  bool HideSelection = true;
  // The formatting rectangle (EM_SETRECT); the client area inset by the border when unset.
  TRect FormattingRect() const;
  TNotifyEvent OnChange;
  // Asked before a paste with the text it would put in place of the selection (a one-line edit's
  // paste is the clipboard's first line): false refuses it whole. Unasked, a paste longer than
  // MaxLength leaves room for is cut to fit.
  std::function<bool(TObject* Sender, const std::string& Text)> OnPaste;

  void DefaultHandler(TMessage& M) override;
  void CMEnter(TMessage& M) override;
  void CMTextChanged(TMessage& M) override;
  Integer DialogCode() override;

 protected:
  virtual void Change();
  // Whether a paste of Text is taken (OnPaste, when set, decides).
  bool PasteTaken(const std::string& Text) { return !OnPaste || OnPaste(this, Text); }
  void CreateParams(TCreateParams& Params) override;
  void PaintWindow(HDC DC) override;
  // Multi-line edits (memos) override these.
  virtual bool IsMultiLine() const { return false; }
  virtual bool WantReturnsKey() const { return false; }
  virtual bool WantTabsKey() const { return false; }
  // Replaces the selection with S as typing does (limits, case, modified flag, OnChange).
  bool ReplaceSelection(const std::string& S, bool User);
  Integer CharAtX(Integer X);
  // Where the single line of text starts in the client area (Shown: the text as drawn): the
  // formatting rectangle's left edge. An edit that places its text otherwise while unfocused
  // (aligned by its field) answers that place, so the text does not move when the focus comes.
  virtual Integer TextLeft(const std::string& Shown) {
    (void)Shown;
    return FormattingRect().Left;
  }
  void SetTextBuf(const std::string& V) override;
  // The text the window holds and shows (a masked edit's Text is derived from it).
  std::string WindowText() const { return TControl::GetText(); }
  // The caret's character index (the moving end of the selection).
  Integer CaretPos() const { return FCaret; }
  // Puts the caret at To; Extend keeps the anchor (the selection grows or shrinks), else it follows.
  void MoveCaret(Integer To, bool Extend);

 private:
  TBorderStyle FBorderStyle = bsSingle;
  bool FModified = false;
  Integer FAnchor = 0, FCaret = 0;
  std::string FUndoText;
  TRect FFormatRect;
  bool FHasFormatRect = false;
  bool FSettingByUser = false;
};

// Soft wrapping of one line to Width pixels in Font: a line wider than that breaks after the last
// blank that fits (a word wider than the width breaks inside the word); the blank stays at the end
// of its piece, so the pieces put together give the line back. Width <= 0 leaves the line whole.
std::vector<std::string> WrapLine(TFont* Font, const std::string& Line, Integer Width);

class TEdit : public TCustomEdit {
  FW_CLASS(TEdit, TCustomEdit)
 public:
  explicit TEdit(TComponent* AOwner) : TCustomEdit(AOwner) {}
};

// A multi-line edit. Lines are kept as text with "\r\n" breaks; Lines gives them as a list.
// It shows the display lines from TopLine on; the keys that move the caret scroll it into view, the
// wheel scrolls by lines, and with a vertical scroll bar the bar follows the top line.
class TCustomMemo : public TCustomEdit, public TScrollBarHost {
  FW_CLASS(TCustomMemo, TCustomEdit)
 public:
  explicit TCustomMemo(TComponent* AOwner);
  ~TCustomMemo() override;
  // The lines (hard breaks). Changing the list changes the text.
  TStrings* Lines();
  bool WordWrap = true;
  bool WantTabs = false;
  bool WantReturns = true;
  TScrollStyle ScrollBars = ssNone;
  TAlignment Alignment = taLeftJustify;
  // The lines as shown: hard lines wrapped at blanks to the formatting width when WordWrap.
  std::vector<std::string> DisplayLines();
  // One display line: where it starts in the text and what it shows (no line break).
  struct TDisplayLine {
    Integer Start;
    std::string Text;
  };
  // The first display line shown, and how many display lines fit in the formatting rectangle.
  Integer TopLine() const { return FTopLine; }
  void SetTopLine(Integer V);
  Integer VisibleLineCount();
  // The display line holding the caret.
  Integer CaretLine();

  void DefaultHandler(TMessage& M) override;
  TWindowScrollBars* WindowScrollBars() override { return &FBars; }
  // Right to left the vertical bar stands at the left edge and the text right of it.
  bool VertScrollBarAtLeft() const override { return UseRightToLeftAlignment(); }
  void ScrollBarsChanged(bool Redraw) override;

 protected:
  bool IsMultiLine() const override { return true; }
  bool WantReturnsKey() const override { return WantReturns; }
  bool WantTabsKey() const override { return WantTabs; }
  void CreateParams(TCreateParams& Params) override;
  void PaintWindow(HDC DC) override;
  void Change() override;
  void SetTextBuf(const std::string& V) override;
  bool DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) override;

 private:
  class TMemoStrings;
  std::unique_ptr<TMemoStrings> FLines;
  std::vector<TDisplayLine> Layout();
  Integer WrapWidth();
  bool HasVertBar() const { return ScrollBars == ssVertical || ScrollBars == ssBoth; }
  Integer IndexAt(const std::vector<TDisplayLine>& L, Integer Line, Integer X);
  // Where the lines are drawn and hit in the window: the formatting rectangle beside the vertical
  // bar (right of it when the bar stands at the left).
  TRect TextRect();
  // A window point on the vertical bar.
  bool OnVertBar(Integer X);
  void ScrollCaretIntoView();
  void UpdateScrollBar();
  // The last layout and what it was made from (text, wrap width, font), so that the keys, the paint
  // and the scroll bar share one wrapping of a long note.
  std::vector<TDisplayLine> FLayout;
  std::string FLayoutKey;
  bool FHasLayout = false;
  Integer FTopLine = 0;
  TWindowScrollBars FBars{this};
  bool FBarMouse = false;
};

class TMemo : public TCustomMemo {
  FW_CLASS(TMemo, TCustomMemo)
 public:
  explicit TMemo(TComponent* AOwner) : TCustomMemo(AOwner) {}
};

// ---- Group box -----------------------------------------------------------------------------------------
class TCustomGroupBox : public TCustomControl {
  FW_CLASS(TCustomGroupBox, TCustomControl)
 public:
  explicit TCustomGroupBox(TComponent* AOwner);
  void AlignControls(TControl* AControl, TRect& Rect) override;

 protected:
  void Paint() override;
};

class TGroupBox : public TCustomGroupBox {
  FW_CLASS(TGroupBox, TCustomGroupBox)
 public:
  explicit TGroupBox(TComponent* AOwner) : TCustomGroupBox(AOwner) {}
};

// ---- List box -------------------------------------------------------------------------------------------
enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };
enum TOwnerDrawStateItem { odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault };
using TOwnerDrawState = TSetOf<TOwnerDrawStateItem>;
using TDrawItemEvent = std::function<void(TWinControl*, Integer, TRect, TOwnerDrawState)>;
using TMeasureItemEvent = std::function<void(TWinControl*, Integer, Integer&)>;

// A list of items, one line each. When more items than fit, a vertical scroll bar along the right
// edge scrolls them, as the wheel does (three lines a notch); the keys move the selection and keep
// it in view.
class TCustomListBox : public TWinControl, public TScrollBarHost {
  FW_CLASS(TCustomListBox, TWinControl)
 public:
  explicit TCustomListBox(TComponent* AOwner);
  ~TCustomListBox() override;
  TStringList* Items() const { return FItems.get(); }
  Integer ItemIndex() const { return FItemIndex; }
  void SetItemIndex(Integer V);
  Integer TopIndex() const { return FTopIndex; }
  void SetTopIndex(Integer V);
  bool Sorted() const { return FItems->Sorted(); }
  void SetSorted(bool V) { FItems->SetSorted(V); }
  Integer ItemHeight = 13;
  bool IntegralHeight = false;
  TListBoxStyle Style = lbStandard;
  TCanvas* Canvas() const { return FCanvas.get(); }
  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;
  // The item at a client point (-1 when none, or the nearest with Existing false).
  Integer ItemAtPos(TPoint Pos, bool Existing) const;
  TRect ItemRect(Integer Index) const;
  Integer VisibleItemCount() const;
  void Clear() { FItems->Clear(); }

  void DefaultHandler(TMessage& M) override;
  void CNCommand(TMessage& M) override;
  Integer DialogCode() override { return 1 | 0x80; }  // arrows and characters
  TWindowScrollBars* WindowScrollBars() override { return &FBars; }
  void ScrollBarsChanged(bool Redraw) override;

 protected:
  virtual void DrawItem(Integer Index, TRect Rect, TOwnerDrawState State);
  bool DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) override;
  // A window point on the vertical scroll bar.
  bool OnVertBar(Integer X) const;
  // Offers a mouse message to the scroll bar; true when the bar took it.
  bool ScrollBarMouse(TMessage& M);
  // Sets the bar to the items, the rows that fit and the top item.
  void UpdateScrollBar(bool Redraw);
  // A sunken client edge (a plain border without Ctl3D) around the items.
  void CreateParams(TCreateParams& Params) override;
  void PaintWindow(HDC DC) override;
  // The user changed the selection: LBN_SELCHANGE to the parent (reflected to CN_COMMAND).
  void SelectionChangedByUser();

 private:
  std::unique_ptr<TStringList> FItems;
  std::unique_ptr<TControlCanvas> FCanvas;
  Integer FItemIndex = -1;
  Integer FTopIndex = 0;
  TWindowScrollBars FBars{this};
  bool FBarMouse = false;
};

class TListBox : public TCustomListBox {
  FW_CLASS(TListBox, TCustomListBox)
 public:
  explicit TListBox(TComponent* AOwner) : TCustomListBox(AOwner) {}
};

// ---- Combo box ------------------------------------------------------------------------------------------
enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TCustomComboBox;

// The list a combo box drops down: a frameless tool window of DropDownCount rows under the combo
// (above it when there is no room below), with a scroll bar when there are more items. It never
// takes the focus: the combo keeps it and sends it the keys. A click on an item picks it.
class TComboDropList : public TCustomListBox {
  FW_CLASS(TComboDropList, TCustomListBox)
 public:
  explicit TComboDropList(TCustomComboBox* Combo);
  void DefaultHandler(TMessage& M) override;

 protected:
  void CreateParams(TCreateParams& Params) override;

 private:
  TCustomComboBox* FCombo;
};

class TCustomComboBox : public TWinControl {
  FW_CLASS(TCustomComboBox, TWinControl)
 public:
  explicit TCustomComboBox(TComponent* AOwner);
  ~TCustomComboBox() override;
  TStringList* Items() const { return FItems.get(); }
  Integer ItemIndex() const { return FItemIndex; }
  // Sets the text to the item's (or empty for -1). Does not fire OnChange (code, not the user).
  void SetItemIndex(Integer V);
  TComboBoxStyle Style = csDropDown;
  Integer DropDownCount = 8;
  bool Sorted() const { return FItems->Sorted(); }
  void SetSorted(bool V) { FItems->SetSorted(V); }
  Integer MaxLength = 0;
  // Opens (true) or closes without a pick (false) the drop-down list. While it is open the combo
  // keeps the focus: the arrows, Page Up/Down, Home and End and the wheel move through the list,
  // typing searches it (the first item that begins with what was typed, in any case; in an
  // editable combo the typed text replaces the text shown), Enter, F4 or Alt+Up picks the marked
  // item and Escape closes it without a pick, as does the focus leaving or a click elsewhere.
  // A pick sets the item and fires OnSelect and OnChange; OnCloseUp follows every closing.
  void SetDroppedDown(bool V);
  bool DroppedDown() const { return FDroppedDown; }
  // The open list (nil before the first drop-down).
  TComboDropList* DropList() const { return FDropList; }
  TNotifyEvent OnChange, OnDropDown, OnCloseUp, OnSelect;

  void DefaultHandler(TMessage& M) override;
  // While the list is open Enter and Escape belong to it, not to the form's buttons.
  Integer DialogCode() override { return 1 | 0x80 | (FDroppedDown ? 4 : 0); }
  // Closes the list; with Pick, the marked item becomes the selection.
  void CloseUp(bool Pick);
  // The selected part of an editable combo's text (the caret at one end of it), as in a line edit.
  Integer SelStart() const;
  Integer SelLength() const;

 protected:
  // Entering an editable combo selects its text, as a line edit does: what is typed replaces it.
  void CMEnter(TMessage& M) override;
  // The user chose an item or typed: OnChange.
  virtual void Change();
  void PaintWindow(HDC DC) override;
  void SelectByUser(Integer Index);
  void WMKillFocus(TMessage& M) override;
  bool DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) override;

 private:
  void DropDown();
  // A character typed while the list is open: searches the list.
  void SearchKey(Byte Ch);
  std::unique_ptr<TStringList> FItems;
  Integer FItemIndex = -1;
  bool FDroppedDown = false;
  TComboDropList* FDropList = nullptr;
  // The text before the list opened (Escape puts it back), what has been typed into the open
  // list, and whether the next typed character replaces the text (it is shown selected).
  std::string FTextAtDropDown, FSearch;
  bool FReplaceText = false;
  // The closed editable combo edits its text as a line edit: the caret and the other end of the
  // selection (both kept inside the text).
  Integer FCaret = 0, FAnchor = 0;
  void KeepSelectionInText();
  void SelectAllText();
  // Replaces the selection with S (a user's edit: OnChange).
  void ReplaceSelection(const std::string& S);
  // The character position nearest to X in the text area.
  Integer CharAtX(Integer X);
};

class TComboBox : public TCustomComboBox {
  FW_CLASS(TComboBox, TCustomComboBox)
 public:
  explicit TComboBox(TComponent* AOwner) : TCustomComboBox(AOwner) {}
};
