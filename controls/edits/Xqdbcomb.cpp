/*
 * Implements a data-bound combo box whose list is a separate popup window while the keyboard focus
 * stays in the edit. WndProc sees key messages first, offers them to the drop-down keys and the
 * open list, and then passes on what is left to the edit. Choices come back through SelectItem or
 * CloseUp, which set the text and the modified flag; field changes come in through ComboDataChange
 * and SetComboValue. Item lines hold a display part and a stored part, and the list window shows
 * lines derived from them, which RefillList rebuilds. DropDown installs a mouse hook and CloseUp
 * removes it.
 */
#include "controls/edits/Xqdbcomb.h"

#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqstr.h"
#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/gui/Caret.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/grids/Grids.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/TypInfo.h"

namespace {

// The lambda runs during static initialisation, so the published properties are registered without
// a call from elsewhere.
[[maybe_unused]] const bool gRegistered = [] {
  TPublisher<TxqDBComboBox>()
      .Prop(
          "MapList", tkEnumeration, [](TxqDBComboBox& c) { return Variant(c.MapList()); },
          [](TxqDBComboBox& c, const Variant& v) { c.SetMapList(v.AsBoolean()); })
      .Object("Items", [](TxqDBComboBox& c) -> TObject* { return c.Items(); })
      .Object("HistoryList", [](TxqDBComboBox& c) -> TObject* { return c.HistoryList(); })
      .Object("ButtonEffects", [](TxqDBComboBox& c) -> TObject* { return c.ButtonEffects(); })
      .Prop(
          "Style", tkEnumeration, [](TxqDBComboBox& c) { return Variant(static_cast<Integer>(c.Style())); },
          [](TxqDBComboBox& c, const Variant& v) { c.SetStyle(static_cast<TComboBoxStyle>(v.AsInteger())); })
      .Prop(
          "Sorted", tkEnumeration, [](TxqDBComboBox& c) { return Variant(c.Sorted()); },
          [](TxqDBComboBox& c, const Variant& v) { c.SetSorted(v.AsBoolean()); })
      .Prop(
          "ItemIndex", tkInteger, [](TxqDBComboBox& c) { return Variant(c.ItemIndex()); },
          [](TxqDBComboBox& c, const Variant& v) { c.SetItemIndex(v.AsInteger()); })
      .Prop(
          "DataField", tkLString, [](TxqDBComboBox& c) { return Variant(c.DataField()); },
          [](TxqDBComboBox& c, const Variant& v) { c.SetDataField(v.AsString()); });
  return true;
}();

// The one mouse hook of all combo boxes while a list is open.
HHOOK gComboMouseHook = nullptr;

// The next hook runs first and its answer is returned on every path, so this one only watches and
// swallows no click. A hook procedure gets no object pointer, hence the way through the active
// control. The message is posted, not sent, so the list closes after the hook has returned.
LRESULT ComboMouseHookProc(Integer Code, WPARAM WParam, LPARAM LParam) {
  const LRESULT next = CallNextHookEx(gComboMouseHook, Code, WParam, LParam);
  const UINT msg = static_cast<UINT>(WParam);
  if (Code != HC_ACTION || (msg != WM_LBUTTONDOWN && msg != WM_NCLBUTTONDOWN)) return next;
  auto* combo = Screen ? dynamic_cast<TxqDBCustomComboBox*>(Screen->ActiveControl()) : nullptr;
  if (!combo || !combo->ListVisible() || !combo->ListBox()) return next;
  const TPoint pt = reinterpret_cast<TMouseHookStruct*>(LParam)->pt;
  TRect listRect, comboRect;
  GetWindowRect(combo->ListBox()->Handle(), &listRect);
  GetWindowRect(combo->Handle(), &comboRect);
  // A cancel that names no sender closes the list, accepting its line.
  if (!PtInRect(listRect, pt) && !PtInRect(comboRect, pt)) PostMessage(combo->Handle(), CM_CANCELMODE, 0, 0);
  return next;
}

// The test keeps a second call from overwriting the handle, which could then no longer be
// unhooked.
void InstallComboHook() {
  if (!gComboMouseHook) gComboMouseHook = SetWindowsHookEx(WH_MOUSE, ComboMouseHookProc, nullptr, 0);
}

void RemoveComboHook() {
  if (gComboMouseHook) UnhookWindowsHookEx(gComboMouseHook);
  gComboMouseHook = nullptr;
}

// An item line: the display part, then after a tab the stored part (empty when there is none).
void SplitItem(const std::string& Line, std::string& Display, std::string& Value) {
  // pos carries on from the first token to the second; when it is not above 0 after the first, the
  // line has ended and no stored part is read.
  Integer pos = 1;
  Display = GetToken(Line, "\t", pos);
  Value = pos > 0 ? GetToken(Line, "\t", pos) : std::string();
}

// The length is compared first, so a line shorter than the prefix never matches. An empty prefix
// matches any line.
bool StartsWithIgnoreCase(const std::string& Line, const std::string& Prefix) {
  return Line.size() >= Prefix.size() && EqualsIgnoreCase(Line.substr(0, Prefix.size()), Prefix);
}

// Moves the edit's selection start one to the left and lets the selection run to the end.
void ExtendSelectionLeft(TxqDBCustomComboBox* Combo) {
  // With the text "Green" and a selection starting at 3, start becomes 2 and the length 5 - 2 = 3.
  // At the beginning of the text it stays at 0.
  const Integer start = std::max(Combo->SelStart() - 1, 0);
  Combo->SetSelStart(start);
  Combo->SetSelLength(static_cast<Integer>(Combo->Text().size()) - start);
}

void CaretToEnd(TxqDBCustomComboBox* Combo) {
  Combo->SetSelStart(static_cast<Integer>(Combo->Text().size()));
  Combo->SetSelLength(0);
}

}  // namespace

bool ComboBoxHookInstalled() {
  return gComboMouseHook != nullptr;
}

// ==== items ===========================================================================================

bool TxqComboStringList::ListBoxReady() {
  return FCombo->ListBox() && FCombo->ListBox()->HandleAllocated();
}

// The combo hears of each change because the list window holds its own copy of the lines.
void TxqComboStringList::Changed() {
  TStringList::Changed();
  FCombo->SetListDirty();
}

// ==== the drop-down list ===================================================================================

TxqPopupListbox::TxqPopupListbox(TxqDBCustomComboBox* Combo) : TCustomListBox(Combo), FCombo(Combo) {
  ControlStyle.Include(csNoDesignVisible);
  ControlStyle.Include(csReplicatable);
  SetTabStop(false);
  // A window on the desktop while its framework Parent stays the combo: the list may reach past the
  // combo's form, and it never takes the activation from it.
  SetTopLevelWhileChild(true);
}

void TxqPopupListbox::CreateParams(TCreateParams& Params) {
  TCustomListBox::CreateParams(Params);
  Params.Style |= WS_BORDER;
  // This and the class style are assigned, not added, so those of the base class are dropped. A
  // tool window gets no taskbar button, and CS_SAVEBITS lets the system restore the screen under
  // the list when it closes.
  Params.ExStyle = WS_EX_TOOLWINDOW;
  Params.WindowClass.style = CS_SAVEBITS;
}

void TxqPopupListbox::DefaultHandler(TMessage& M) {
  // A press or a drag with the button down chooses a line without taking the focus: the combo keeps
  // it, and the release closes the list.
  if (M.Msg == WM_LBUTTONDOWN || (M.Msg == WM_MOUSEMOVE && (M.WParam & MK_LBUTTON))) {
    TWMMouse m{M};
    // A point without a line leaves the current line alone, and a drag within one line does not
    // set it again.
    const Integer i = ItemAtPos(m.Pos(), true);
    if (i >= 0 && i != ItemIndex()) SetItemIndex(i);
    return;
  }
  TCustomListBox::DefaultHandler(M);
}

// The list box sends its LBN_SELCHANGE during the inherited call. The flag tells CNCommand that
// the change comes from a movement key, so it has to be set before the call and cleared after it,
// also when the call raises.
void TxqPopupListbox::WMKeyDown(TMessage& M) {
  const Word key = static_cast<Word>(M.WParam);
  const bool move = key == VK_PRIOR || key == VK_NEXT || key == VK_UP || key == VK_DOWN;
  if (move) FCombo->FSelectOnListMove = true;
  try {
    TCustomListBox::WMKeyDown(M);
  } catch (...) {
    FCombo->FSelectOnListMove = false;
    throw;
  }
  if (move) FCombo->FSelectOnListMove = false;
}

void TxqPopupListbox::CNCommand(TMessage& M) {
  TxqDBCustomComboBox* c = FCombo;
  // Moving through the list with keys shows each line in the edit at once. With a data source this
  // happens only if the link is already editing, so browsing the list does not start an edit. The
  // modified flag is left to CloseUp.
  if (M.WParamHi() == LBN_SELCHANGE && c->GetDroppedDown() && c->FSelectOnListMove &&
      (!c->DataSource() || c->DataLink()->Editing())) {
    const Integer i = ItemIndex();
    if (i >= 0 && i < Items()->Count()) {
      c->SetText(Items()->Get(i));
      if (c->IsTextEditable()) c->SelectAll();
    }
  }
  TCustomListBox::CNCommand(M);
}

// Searches the list as the user types. Owner-draw styles collect the characters in FSearchText;
// the other styles work out what the combo's text becomes when the key is applied to its
// selection. The text found or shortened is then written back according to the style.
void TxqPopupListbox::KeyPress(char& Key) {
  TxqDBCustomComboBox* c = FCombo;
  const Byte ch = static_cast<Byte>(Key);
  if (ch == 27) {
    FSearchText.clear();
  } else if (ch == 8 || ch >= 32) {
    // 1-2. The new search text.
    if (c->IsOwnerDrawStyle()) {
      const DWORD now = GetTickCount();
      // A pause of more than 1500 ms starts a new search. The difference is unsigned, so it stays
      // right when the tick count wraps around.
      if (now - FLastSearchTick > 1500) FSearchText.clear();
      FLastSearchTick = now;
      FSearchText += Key;
    } else {
      FSearchText = c->Text();
      const Integer start = c->SelStart(), length = c->SelLength();
      if (ch == 8) {
        if (!FSearchText.empty()) {
          // For "Green" with the caret at the end, start 5 is pulled back to 4 and one character
          // goes, leaving "Gree". With the last two characters selected, start is 3 and both go.
          const Integer at = std::min(start, static_cast<Integer>(FSearchText.size()) - 1);
          FSearchText.erase(static_cast<size_t>(at), static_cast<size_t>(std::max(length, 1)));
        }
      } else {
        FSearchText = FSearchText.substr(0, static_cast<size_t>(start)) + Key +
                      FSearchText.substr(std::min(FSearchText.size(), static_cast<size_t>(start + length)));
      }
    }
    // 3. The first line after the most-recently-used block that begins with it.
    const Integer previous = ItemIndex();
    const std::string search = FSearchText.substr(0, 255);
    const Integer found = static_cast<Integer>(Perform(
        LB_SELECTSTRING, static_cast<WPARAM>(c->MRUCount() - 1), reinterpret_cast<LPARAM>(search.c_str())));
    const std::string line = found >= 0 ? Items()->Get(found) : std::string();
    const bool dropList = c->Style() == csDropDownList;
    // Nothing begins with the search text. After a backspace the editable styles take the
    // shortened text and lose their line; after a typed character only the line is cleared, since
    // WndProc still passes the character on to the edit.
    if (found < 0) {
      if (ch == 8) {
        if (FSearchText.empty() && dropList && c->ShowMatchText) ExtendSelectionLeft(c);
        if (!dropList) {
          SetItemIndex(-1);
          c->SetText(FSearchText);
          CaretToEnd(c);
        }
      } else if (!dropList && c->ListVisible()) {
        SetItemIndex(-1);
      }
    } else if (ch == 8) {
      if (dropList) {
        const std::string text = c->Text();
        // The text of a drop-down list has to stay a whole line, so a backspace widens the
        // selection instead of deleting. With "Green" and its last three letters selected the
        // search is for "Gr"; if that finds Green again, the selection then starts at 1.
        if (EqualsIgnoreCase(text, line)) {
          ExtendSelectionLeft(c);
        } else if (StartsWithIgnoreCase(text, line)) {
          c->SetText(line);
          CaretToEnd(c);
        } else {
          // The search moved to a different line, which a backspace must not choose.
          SetItemIndex(previous);
          ExtendSelectionLeft(c);
        }
      } else {
        c->SetText(FSearchText);
        CaretToEnd(c);
        // The list keeps its line only while the text equals it in full.
        if (c->ListVisible() && !EqualsIgnoreCase(FSearchText, line)) SetItemIndex(-1);
      }
    }
    // The zero tells the inherited handler and the combo's own KeyPress that the search has taken
    // the key.
    Key = 0;
  }
  TCustomListBox::KeyPress(Key);
}

void TxqPopupListbox::DrawItem(Integer Index, TRect Rect, TOwnerDrawState State) {
  TxqDBCustomComboBox* c = FCombo;
  TCanvas* canvas = Canvas();
  bool standard = true;
  if (c->OnDrawItem && c->IsOwnerDrawStyle()) {
    // Only an unselected line gets its colours and background here; for a selected one the handler
    // finds the canvas as it was passed in.
    if (!State.Contains(odSelected)) {
      canvas->Brush()->SetColor(Color());
      canvas->Font()->SetColor(Font()->Color());
      canvas->FillRect(Rect);
    }
    // The handler's drawing stands, whether it finished or raised (its error goes no further).
    standard = false;
    // Set only while the handler runs. PaintText does the same with the edit's canvas, since one
    // handler serves both places.
    c->FPaintCanvas = canvas;
    try {
      c->OnDrawItem(c, Index, Rect, State);
    } catch (...) {
    }
    c->FPaintCanvas = nullptr;
  }
  if (standard) {
    if (c->TwoColumnDisplay && Index >= 0 && Index < Items()->Count()) {
      // Without a Column1Width the two columns share the width equally: a client width of 200
      // splits at 100.
      const Integer column1 = c->Column1Width != 0 ? c->Column1Width : ClientWidth() / 2;
      const std::string line = Items()->Get(Index);
      // Under MapList the lines are display parts, so the second column shows the stored part;
      // otherwise it is the other way round.
      const std::string other = c->MapList() ? c->DisplayToValue(line) : c->ValueToDisplay(line);
      const bool selected = State.Contains(odSelected);
      canvas->Brush()->SetColor(selected ? clHighlight : Color());
      canvas->Font()->Assign(Font());
      canvas->Font()->SetColor(selected ? clHighlightText : Font()->Color());
      canvas->FillRect(Rect);
      const Integer split = Rect.Left + column1;
      canvas->TextRect(TRect{Rect.Left, Rect.Top, split, Rect.Bottom}, Rect.Left + 1, Rect.Top + 1, line);
      canvas->TextRect(TRect{split, Rect.Top, Rect.Right, Rect.Bottom}, split + 1, Rect.Top + 1, other);
    } else {
      TCustomListBox::DrawItem(Index, Rect, State);
    }
  }
  // A double line under the most recently used entries.
  const Integer mru = c->MRUCount();
  if (mru > 0 && (Index == mru - 1 || Index == mru)) {
    canvas->Pen()->SetColor(clBtnShadow);
    canvas->Pen()->SetStyle(psSolid);
    canvas->Pen()->SetWidth(1);
    const Integer y = Index == mru - 1 ? Rect.Bottom - 1 : Rect.Top + 1;
    canvas->MoveTo(0, y);
    canvas->LineTo(ClientWidth(), y);
  }
}

// ==== the combo box
// ============================================================================================

TxqDBCustomComboBox::TxqDBCustomComboBox(TComponent* AOwner)
    : TxqDBCustomCombo(AOwner),
      FItems(std::make_unique<TxqComboStringList>(this)),
      FHistoryList(std::make_unique<TxqHistoryList>(this)) {
  SetButtonStyle(cbsDownArrow);
  DataLink()->OnDataChange = [this](TObject*) { ComboDataChange(); };
  if (!BehaviorSwitches[2]) Button()->OnClick = nullptr;
}

TxqDBCustomComboBox::~TxqDBCustomComboBox() {
  // The flag and the cleared handler keep data events away from a half-destroyed combo. The
  // history goes while the combo is still whole. FListBox is set to nil because other methods test
  // it before they use the list.
  FDestroying = true;
  DataLink()->OnDataChange = nullptr;
  FHistoryList.reset();  // saves itself
  delete FListBox;
  FListBox = nullptr;
  RemoveComboHook();
}

void TxqDBCustomComboBox::Loaded() {
  TxqDBCustomCombo::Loaded();
  // Properties arrive one by one while loading; the next EnsureList then builds the lines from
  // their final values.
  FListDirty = true;
}

void TxqDBCustomComboBox::SetMapList(bool Value) {
  if (Value == FMapList) return;
  FMapList = Value;
  FListDirty = true;
}

void TxqDBCustomComboBox::SetItems(TStrings* Value) {
  // Assigning the items reports a change through TxqComboStringList::Changed. ComboDataChange then
  // looks the field's value up in the new lines.
  FItems->Assign(Value);
  ComboDataChange();
}

void TxqDBCustomComboBox::SetStyle(TComboBoxStyle Value) {
  // Only a change into or out of csSimple touches the button, so a ShowButton set by the program
  // survives a change between the other styles.
  if (Value == csSimple)
    SetShowButton(false);
  else if (FStyle == csSimple)
    SetShowButton(true);
  FStyle = Value;
  Invalidate();
}

Integer TxqDBCustomComboBox::ItemIndex() const {
  // Once the list box exists its line counts; FItemIndex answers only until then.
  return FListBox ? FListBox->ItemIndex() : FItemIndex;
}

// An index within the list also sets the text, and -1 clears it; any other value leaves the text
// alone. The modified flag is not set here, so a user's choice goes through SelectItem.
void TxqDBCustomComboBox::SetItemIndex(Integer Value) {
  FItemIndex = Value;
  EnsureList();
  FListBox->Perform(LB_SETCURSEL, static_cast<WPARAM>(Value), 0);
  FListBox->SetItemIndex(Value);
  if (Value >= 0 && Value < FListBox->Items()->Count())
    SetText(FListBox->Items()->Get(Value));
  else if (Value == -1)
    SetText(std::string());
}

bool TxqDBCustomComboBox::MRUInEffect() const {
  return FHistoryList->Enabled() && FHistoryList->MRUEnabled;
}

Integer TxqDBCustomComboBox::MRUCount() const {
  return FHistoryList->MRUCount();
}

// ---- mapping ----

std::string TxqDBCustomComboBox::ValueToDisplay(const std::string& Value) const {
  // Without mapping and without a second column, text and value are the same.
  if (!FMapList && !TwoColumnDisplay) return Value;
  std::string display, value;
  for (Integer i = 0; i < FItems->Count(); ++i) {
    SplitItem(FItems->Get(i), display, value);
    if (value == Value) return display;
  }
  return std::string();
}

// The first exact match wins, case included. A text that matches no item comes back unchanged, so
// typed text can still be stored, whereas ValueToDisplay answers an unknown value with an empty
// string.
std::string TxqDBCustomComboBox::DisplayToValue(const std::string& Text) const {
  if (!FMapList && !TwoColumnDisplay) return Text;
  std::string display, value;
  for (Integer i = 0; i < FItems->Count(); ++i) {
    SplitItem(FItems->Get(i), display, value);
    if (display == Text) return value;
  }
  return Text;
}

std::string TxqDBCustomComboBox::GetMaskedText() {
  // Tested before the lookup, because an item with an empty display part could otherwise supply
  // its stored part for an empty text.
  if (FStyle == csDropDown && Text().empty()) return std::string();
  return DisplayToValue(Text());
}

bool TxqDBCustomComboBox::GetMappedDisplayText(const std::string& Value, std::string& Text) {
  // False means that no mapping applies and leaves Text untouched. With mapping the answer is true
  // even for an unknown value, whose text is then empty.
  if (!FMapList) return false;
  Text = ValueToDisplay(Value);
  return true;
}

bool TxqDBCustomComboBox::IsTextEditable() {
  return !(IsOwnerDrawStyle() || (FStyle == csDropDownList && !ShowMatchText));
}

bool TxqDBCustomComboBox::ClicksReachText() {
  // Unlike IsTextEditable this ignores ShowMatchText: such a drop-down list takes typed
  // characters, but clicks still do not reach its text.
  return !(IsOwnerDrawStyle() || FStyle == csDropDownList);
}

bool TxqDBCustomComboBox::OwnerDrawsText() {
  return IsOwnerDrawStyle();
}

// ---- the list's lines ----

void TxqDBCustomComboBox::EnsureListBox() {
  if (FListBox) return;
  FListBox = new TxqPopupListbox(this);
  // Hidden before it gets a parent, so a window created there does not appear. DropDown later
  // shows it with SetWindowPos and leaves the Visible property alone.
  FListBox->SetVisible(false);
  FListBox->IntegralHeight = true;
  FListBox->ItemHeight = 11;
  FListBox->SetParent(this);
  FListBox->SetShowHint(false);
  if (FListBox->HandleAllocated())
    SetWindowPos(FListBox->Handle(), nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  FListBox->OnMouseUp = [this](TObject*, TMouseButton Button, TShiftState, Integer X, Integer Y) {
    ListMouseUp(Button, X, Y);
  };
}

void TxqDBCustomComboBox::EnsureList() {
  EnsureListBox();
  // Calls between two changes cost nothing unless the list is empty.
  if (FListBox->Items()->Count() == 0 || FListDirty) RefillList();
  FListDirty = false;
}

void TxqDBCustomComboBox::RefillList() {
  EnsureListBox();
  TStringList* lines = FListBox->Items();
  const bool mru = MRUInEffect();
  lines->BeginUpdate();
  try {
    lines->Clear();
    // With recent entries on top the list box must not sort, so the sorting is done in a separate
    // string list below.
    FListBox->SetSorted(!mru && Sorted());
    std::string display, value;
    for (Integer i = 0; i < FItems->Count(); ++i) {
      SplitItem(FItems->Get(i), display, value);
      // An item without a stored part shows its display part in either mode.
      lines->Add(FMapList || value.empty() ? display : value);
    }
    if (FHistoryList->Enabled()) FHistoryList->LoadInto(lines);
    if (mru) {
      TStringList copy;
      copy.SetSorted(Sorted());
      // A sorted string list would otherwise drop a line that is already there.
      copy.SetDuplicates(dupAccept);
      copy.AddStrings(lines);
      FListBox->SetSorted(false);
      lines->Assign(&copy);
      // The newest entries on top, the newest first.
      TStringList* history = FHistoryList->Entries();
      const Integer count = history->Count();
      const Integer top = std::min(FHistoryList->MRUMaxSize, count);
      for (Integer k = count - std::max(top, 0); k < count; ++k) lines->Insert(0, history->Get(k));
    }
  } catch (...) {
    lines->EndUpdate();
    throw;
  }
  lines->EndUpdate();
  // An exception leaves before this point, so a dirty list stays dirty and is filled again later.
  FListDirty = false;
}

// Does not create the list: without one the answer is -1. A Start other than 0 searches in a
// circle; with 5 lines and Start 3 the order is 3, 4, 0, 1, 2. From 0, a recent entry is found
// before its ordinary copy.
Integer TxqDBCustomComboBox::FindItem(const std::string& S, Integer Start) {
  if (!FListBox) return -1;
  TStringList* lines = FListBox->Items();
  if (Start == 0) return lines->IndexOf(S);
  const Integer n = lines->Count();
  for (Integer k = 0; k < n; ++k) {
    const Integer i = (Start + k) % n;
    if (EqualsIgnoreCase(lines->Get(i), S)) return i;
  }
  return -1;
}

// ---- history ----

void TxqDBCustomComboBox::AddHistoryItem(const std::string& S, bool ToHistory) {
  std::string value = S;
  // A text of blanks and tabs alone becomes empty and is not recorded.
  TrimRightChars(value, TxqCharSet("\t "));
  if (value.empty()) return;
  bool accept = true;
  if (OnAddHistoryItem) OnAddHistoryItem(this, value, accept);
  if (!accept) return;
  // An entry added to the history is stored at once: a later load would drop it otherwise.
  if (ToHistory) FHistoryList->AddItem(value, true);
  // An existing list window gets the line at once, unless it has it already.
  if (FListBox && FListBox->HandleAllocated() && FListBox->Items()->IndexOf(value) < 0)
    FListBox->Items()->Add(value);
}

void TxqDBCustomComboBox::DeleteHistoryItem(const std::string& S, bool FromHistory) {
  if (FromHistory) FHistoryList->RemoveItem(S);
  if (!FListBox || !FListBox->HandleAllocated()) return;
  // The most-recently-used copy and the ordinary one.
  for (int k = 0; k < 2; ++k) {
    const Integer i = FListBox->Items()->IndexOf(S);
    if (i < 0) break;
    FListBox->Items()->Delete(i);
  }
}

void TxqDBCustomComboBox::ClearHistory() {
  FHistoryList->Clear();
}

// ---- drop-down and close-up ----

void TxqDBCustomComboBox::DropDown() {
  // 1-2.
  if (FListVisible || FStyle == csSimple) return;
  Invalidate();
  // Filled before OnDropDown so the handler meets complete lines, and again afterwards because it
  // may have changed the items. A handler can also set DisableDropDownList, and then nothing is
  // shown.
  RefillList();
  if (OnDropDown) {
    OnDropDown(this);
    if (!DisableDropDownList) RefillList();
  }
  if (DisableDropDownList) return;
  // 3. The list's look.
  TxqPopupListbox* list = FListBox;
  const bool mru = MRUInEffect();
  // DrawItem paints the second column and the line under the recent entries. It is called only for
  // owner-draw lists, so either feature makes an otherwise standard list lbOwnerDrawFixed.
  if (FStyle == csOwnerDrawFixed)
    list->Style = lbOwnerDrawFixed;
  else if (FStyle == csOwnerDrawVariable)
    list->Style = lbOwnerDrawVariable;
  else
    list->Style = mru || TwoColumnDisplay ? lbOwnerDrawFixed : lbStandard;
  list->SetSorted(!mru && Sorted());
  list->SetColor(Color());
  list->Font()->Assign(Font());
  Integer itemHeight = ItemHeight;
  if (itemHeight == 0) {
    // Measured on a scratch bitmap, which needs no window. A text height of 13 gives lines of 15.
    TBitmap measure;
    measure.Canvas()->Font()->Assign(list->Font());
    itemHeight = measure.Canvas()->TextHeight("A") + 2;
  }
  list->ItemHeight = itemHeight;
  // 4. Its size.
  const Integer count = list->Items()->Count();
  // With 20 lines, a DropDownCount of 8 and lines of 15 the height is 8 * 15 + 4 = 124. The width
  // falls back in turn: a Column1Width of 100 gives 150, and without one the combo's own width is
  // used.
  const Integer height = std::min(count, DropDownCount) * itemHeight + 4;
  const Integer width = DropDownWidth != 0  ? DropDownWidth
                        : Column1Width != 0 ? Column1Width * 3 / 2
                                            : Width();
  // 5. The line of the current value.
  Integer selection;
  // Owner-draw styles look up the field's raw value, the others the shown text.
  if (IsOwnerDrawStyle() && Field())
    selection = FindItem(Field()->AsString(), 0);
  else
    selection = Text().empty() ? -1 : FindItem(Text(), 0);
  // Goes to the list box directly; the combo's SetItemIndex would change the text too.
  list->Perform(LB_SETCURSEL, static_cast<WPARAM>(selection), 0);
  list->SetItemIndex(selection);
  // 6. Below the combo, or above it near the bottom of the work area; right edges lined up near the
  // right edge of the screen.
  const TPoint origin =
      Parent() ? Parent()->ClientToScreen(TPoint{Left(), Top()}) : ClientToScreen(TPoint{0, 0});
  // A combo with a border is overlapped by one pixel, so the two borders meet.
  Integer y = origin.Y + Height() - (BorderStyle() != bsNone ? 1 : 0);
  TRect work{0, 0, 0, 0};
  GetDesktopWorkArea(work);
  // An empty work area falls back to the height of the whole screen.
  const Integer bottom = work.Bottom > work.Top ? work.Bottom : GetSystemMetrics(SM_CYSCREEN);
  if (y + height > bottom) y = origin.Y - height;
  Integer x = origin.X;
  // At X 1800 with a combo 100 wide, a list of 200 would reach 2000 on a screen of 1920, so it
  // starts at 1800 + 100 - 1 - 200 = 1699.
  if (origin.X + width >= GetSystemMetrics(SM_CXSCREEN)) x = origin.X + Width() - 1 - width;
  // The window has to exist before it can be placed. SWP_NOACTIVATE leaves the form active while
  // the list comes to the top.
  list->HandleNeeded();
  SetWindowPos(list->Handle(), HWND_TOPMOST, x, y, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // 7.
  FListVisible = true;
  FNoKeysEnteredYet = true;
  if (HandleAllocated()) ::SetFocus(Handle());
  // When typing opened the list, the key is still to be applied to the selection; selecting
  // everything would make it replace the text typed so far.
  if (!FInAutoDropDown && IsTextEditable()) SelectAll();
  if (IsTextEditable() && HandleAllocated()) ShowCaret(Handle());
  FSavedShowHint = ShowHint();
  SetShowHint(false);
  Invalidate();
  InstallComboHook();
  // Taken after OnDropDown has run. CloseUp compares the choice with it.
  FTextBeforeDropDown = Text();
}

// May be called with the list already closed, as WMKillFocus does; then it only removes the hook.
void TxqDBCustomComboBox::CloseUp(bool Accept) {
  if (FListVisible) {
    // 1. The text the choice gives.
    if (HWND capture = GetCapture()) SendMessage(capture, WM_CANCELMODE, 0, 0);
    TxqPopupListbox* list = FListBox;
    const Integer selection = list->ItemIndex();
    const Integer count = list->Items()->Count();
    // A line counts only if the close is accepted and the combo is not read-only. Otherwise
    // csDropDown keeps its typed text, and so does csDropDownList when no line is selected.
    // Without Accept the result is not used.
    std::string chosen;
    if (Accept && !ReadOnly() && selection >= 0 && count > 0 && selection < count)
      chosen = list->Items()->Get(selection);
    else if (FStyle == csDropDown || (FStyle == csDropDownList && selection < 0))
      chosen = Text();
    // 2.
    SetWindowPos(list->Handle(), nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    list->SetVisible(false);
    // Cleared before the choice is written and OnCloseUp runs, so a nested CloseUp finds the list
    // closed and does not accept twice.
    FListVisible = false;
    // 3. The choice is written while data changes are ignored.
    if (Accept) {
      // EditCanModify may start an edit, and the data change from that would load the old field
      // value over the choice; ComboDataChange returns at once while this is set. It is reset on
      // failure too, or the combo would go on ignoring its field.
      BehaviorSwitches[1] = true;
      try {
        // Compared with the text from before the drop-down, because moving through the list with
        // keys may already have changed the current text.
        if (chosen != FTextBeforeDropDown && EditCanModify()) {
          // An empty choice clears the text only for csDropDownList or with mapping.
          if (!chosen.empty() || FStyle == csDropDownList || FMapList) SetText(chosen);
          FItemIndex = selection;
          SetModifiedFlag(true);
          if (FHistoryList->Enabled() && Modified()) AddHistoryItem(Text(), true);
        }
      } catch (...) {
        BehaviorSwitches[1] = false;
        RemoveComboHook();
        throw;
      }
      BehaviorSwitches[1] = false;
    }
    // 4.
    if (!IsTextEditable() && HandleAllocated()) HideCaret(Handle());
    Invalidate();
    if (IsTextEditable()) SelectAll();
    // The handler runs when the list is hidden and the text is written. Its sender is nil for a
    // combo that is not a TxqDBComboBox. If it raises, the hint and the hook are still put right.
    try {
      if (OnCloseUp) OnCloseUp(dynamic_cast<TxqDBComboBox*>(this), Accept);
    } catch (...) {
      RestoreHint();
      RemoveComboHook();
      throw;
    }
    RestoreHint();
  }
  // 5.
  RemoveComboHook();
}

void TxqDBCustomComboBox::RestoreHint() {
  SetShowHint(FSavedShowHint);
}

void TxqDBCustomComboBox::ListMouseUp(TMouseButton Button, Integer X, Integer Y) {
  // A release outside the list's client area leaves the list open, so a drag can end there without
  // a choice.
  if (Button == mbLeft && FListBox && PtInRect(FListBox->ClientRect(), TPoint{X, Y})) CloseUp(true);
}

void TxqDBCustomComboBox::CMCancelMode(TMessage& M) {
  auto* sender = reinterpret_cast<TControl*>(M.LParam);
  // The combo, its list and its button may take the mouse without closing the list.
  if (sender != this && sender != FListBox && sender != Button()) CloseUp(true);
  TxqDBCustomCombo::CMCancelMode(M);
}

void TxqDBCustomComboBox::WMKillFocus(TMessage& M) {
  TxqDBCustomCombo::WMKillFocus(M);
  CloseUp(true);
  // Catches text that was typed without the list and so did not pass through CloseUp's writing.
  if (FHistoryList->Enabled() && Modified()) AddHistoryItem(Text(), true);
}

void TxqDBCustomComboBox::CMEnter(TMessage& M) {
  TxqDBCustomCombo::CMEnter(M);
  if (FHistoryList->Enabled()) RefillList();
}

// ---- the field ----

void TxqDBCustomComboBox::ComboDataChange() {
  // CloseUp sets the switch while it writes a choice.
  if (BehaviorSwitches[1] || FDestroying) return;
  EnsureList();
  TField* f = Field();
  if (FMapList) {
    // Mapping starts from the raw value, not the formatted one. Without a field the combo shows
    // its name in the designer and nothing at run time.
    SetComboValue(f ? f->AsString() : ComponentState().Contains(csDesigning) ? Name() : std::string());
    return;
  }
  if (f) {
    SetComboValue(f->DisplayText());
    if (IsOwnerDrawStyle()) {
      // The text set above is the formatted DisplayText, while an owner-draw list is searched by
      // the raw value. The two can differ, so the line is looked up again.
      FItemIndex = FindItem(f->AsString(), 0);
      FListBox->SetItemIndex(FItemIndex);
      Invalidate();
    }
  }
  DataChange();
}

void TxqDBCustomComboBox::SetComboValue(const std::string& Value) {
  // An unchanged value leaves the text and caret alone. With mapping an empty value goes on,
  // because an item without a stored part has the empty value and its display part must be shown.
  if (Value == GetMaskedText() && !(Value.empty() && FMapList)) return;
  EnsureList();
  // This style may hold text that is not in the list; the index is then -1 and the text stays.
  if (FStyle == csDropDown && !FMapList) {
    SetText(Value);
    FItemIndex = FindItem(Value, 0);
    FListBox->SetItemIndex(FItemIndex);
    return;
  }
  Integer index = -1;
  // With the items "Open", stored as 1, and "Closed", stored as 2, the value 2 gives "Closed". Its
  // line is then searched in the list, where sorting and recent entries may have moved it.
  if (FMapList) {
    std::string display, value, shown;
    for (Integer i = 0; i < FItems->Count(); ++i) {
      SplitItem(FItems->Get(i), display, value);
      if (value == Value) {
        shown = display;
        break;
      }
    }
    index = shown.empty() ? -1 : FindItem(shown, 0);
    SetText(shown);
  } else if (!Value.empty()) {
    index = FindItem(Value, 0);
  }
  SetItemIndex(index);
  if (index < 0 && ItemIndex() < 0) SetText(std::string());
}

// Answers whether a choice may be made. When the link does not go into editing, a calculated or
// lookup field can still be chosen for if EditCanModify agrees; its dataset is then put into edit
// mode directly.
bool TxqDBCustomComboBox::StartEditForChoice() {
  if (!DataSource()) return true;
  DataLink()->Edit();
  if (DataLink()->Editing()) return true;
  TField* f = Field();
  if (!f || !IsCalculatedOrLookupField(f) || !EditCanModify()) return false;
  if (f->DataSet() && f->DataSet()->State() == dsBrowse) f->DataSet()->Edit();
  return true;
}

// The edit has to start before the text is set, since starting it may reload the field's value
// over the new text. An index outside the list changes nothing and answers false, so callers may
// pass one step too far.
bool TxqDBCustomComboBox::SelectItem(Integer I, bool SelectAllText) {
  if (!FListBox || I < 0 || I >= FListBox->Items()->Count()) return false;
  if (!StartEditForChoice()) return false;
  SetItemIndex(I);
  SetModifiedFlag(true);
  if (SelectAllText && IsTextEditable()) SelectAll();
  return true;
}

// ---- keys ----

void TxqDBCustomComboBox::WndProc(TMessage& M) {
  const bool keyMessage = M.Msg == WM_KEYDOWN || M.Msg == WM_CHAR || M.Msg == WM_SYSKEYDOWN;
  if (keyMessage && !ComponentState().Contains(csDesigning)) {
    const Word key = static_cast<Word>(M.WParam);
    const bool keyDown = M.Msg != WM_CHAR;
    // While the list is open these keys move the caret in the edit; handed to the list, they would
    // move its line as well.
    const bool caretKey =
        M.Msg == WM_KEYDOWN && (key == VK_END || key == VK_HOME || key == VK_LEFT || key == VK_RIGHT);
    if (!(FListVisible && caretKey)) {
      TShiftState shift = KeyDataToShiftState(static_cast<Integer>(M.LParam));
      if (M.Msg == WM_SYSKEYDOWN || GetKeyState(VK_MENU) < 0) shift.Include(ssAlt);
      // F4 and the arrows only as key-downs (a typed character shares their codes); Enter and Escape
      // in both forms.
      // The character of an Enter or Escape that closed the list is the list's too: it neither
      // types nor reaches the edit's Escape handling (which would leave a grid cell).
      if (M.Msg == WM_CHAR && FSwallowChar == key) {
        FSwallowChar = 0;
        M.Result = 0;
        return;
      }
      if (keyDown) FSwallowChar = 0;
      if (keyDown || key == VK_RETURN || key == VK_ESCAPE) {
        // Read first, because HandleDropDownKeys may close the list.
        const bool wasOpen = FListVisible;
        Word k = key;
        HandleDropDownKeys(k, shift);
        // A zeroed key means it was used up.
        if (k == 0) {
          if (wasOpen && keyDown && (key == VK_RETURN || key == VK_ESCAPE)) FSwallowChar = key;
          M.Result = 0;
          return;
        }
      }
      // The list does not have the focus, so it gets the message by hand. FListVisible is asked
      // again because the call above may have changed it. The message then normally goes on to the
      // edit too.
      if (FListVisible && FListBox) FListBox->Perform(M.Msg, M.WParam, M.LParam);
      // The list moved its line: the arrow goes no further.
      if (FListVisible && keyDown && (key == VK_UP || key == VK_DOWN) && !shift.Contains(ssShift)) {
        M.Result = 0;
        return;
      }
    }
  }
  TxqDBCustomCombo::WndProc(M);
}

void TxqDBCustomComboBox::CNKeyDown(TMessage& M) {
  if (!ComponentState().Contains(csDesigning) && FListVisible) {
    const Word key = static_cast<Word>(M.WParam);
    // Tab accepts the line and still goes on to the inherited handler, so the focus can move.
    if (key == VK_TAB) CloseUp(true);
    if (key == VK_RETURN || key == VK_ESCAPE) {
      // The combo's own: the list closes, the form (its default or cancel button) never sees it.
      M.Result = 0;
      return;
    }
  }
  TxqDBCustomCombo::CNKeyDown(M);
}

void TxqDBCustomComboBox::KeyDown(Word& Key, TShiftState Shift) {
  // 1.
  if (Key == VK_RETURN && FHistoryList->Enabled()) AddHistoryItem(Text(), true);
  const bool alt = Shift.Contains(ssAlt) || GetKeyState(VK_MENU) < 0;
  // 2.
  if (!FListVisible && IsEditingKey(Key) && Key != VK_BACK && Key != VK_DELETE && !alt && AutoDropDown) {
    // Keeps DropDown from selecting the text; reset even when it raises.
    FInAutoDropDown = true;
    try {
      DropDown();
    } catch (...) {
      FInAutoDropDown = false;
      throw;
    }
    FInAutoDropDown = false;
  }
  // 3.
  if (alt) Shift.Include(ssAlt);
  // 4.
  const bool cut = Key == 'X' && Shift.Contains(ssCtrl);
  // The text of this style has to stay one of the lines, so these keys do not edit it. With
  // AllowClearKey and the whole text selected they clear the value; otherwise they are swallowed.
  if (ShowMatchText && FStyle == csDropDownList && (Key == VK_DELETE || Key == VK_BACK || cut)) {
    if (AllowClearKey && SelText() == Text() && StartEditForChoice()) {
      SetItemIndex(-1);
      SetModifiedFlag(true);
    }
    Key = 0;
    return;
  }
  // 5.
  if (!FListVisible && !dynamic_cast<TCustomGrid*>(Parent()) && (Key == VK_DOWN || Key == VK_UP) && !alt) {
    SelectItem(ItemIndex() + (Key == VK_DOWN ? 1 : -1), true);
    // Called by hand, because the inherited KeyDown is skipped.
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
    Key = 0;
    return;
  }
  // 6.
  if (FListVisible && (FStyle != csDropDown || AutoDropDown) && FNoKeysEnteredYet && IsEditingKey(Key)) {
    // DropDown sets the flag, so the edit is started once for each opening, at the first editing
    // key.
    StartEdit();
    FNoKeysEnteredYet = false;
  }
  // 7.
  TxqDBCustomCombo::KeyDown(Key, Shift);
}

void TxqDBCustomComboBox::KeyPress(char& Key) {
  // 1.
  EnsureList();
  const Byte ch = static_cast<Byte>(Key);
  // 2.
  if (ch == 8 || ch == 24) {
    if (FListVisible) {
      // The list had the same character: its search handles it.
      Key = 0;
      return;
    }
    if (FStyle == csDropDownList) {
      // With the list closed, its search still handles the backspace and so needs current lines.
      RefillList();
      FListBox->KeyPress(Key);
      if (Key == 0) return;
    }
  }
  const std::string text = Text();
  const Integer selStart = SelStart(), selLength = SelLength();
  // The text as it would be once the key has replaced the selection. The min keeps the second
  // substr from starting past the end, which would throw.
  const std::string s = text.substr(0, static_cast<size_t>(selStart)) + Key +
                        text.substr(std::min(text.size(), static_cast<size_t>(selStart + selLength)));
  const bool printable = ch >= 32 && ch <= 254;
  // 3. Completing the text from the list.
  bool matched = false;
  // Completes only when no text is left after the key. "Green" with start 2, length 3 and an a
  // gives "Gra", and 2 >= 3 - 1 holds; without the selection it gives "Graeen", and 2 >= 5 fails.
  if (ShowMatchText && printable && s != text && selStart >= static_cast<Integer>(s.size()) - 1) {
    matched = true;
    TStringList* lines = FListBox->Items();
    const Integer n = lines->Count();
    const Integer first = MRUCount();
    for (Integer k = 0; k < n; ++k) {
      // Recent entries come last: with 6 lines and 2 recent ones the order is 2, 3, 4, 5, 0, 1.
      const Integer i = (first + k) % n;
      if (!StartsWithIgnoreCase(lines->Get(i), s)) continue;
      SelectItem(i, false);
      // Typing "Gre" with the line "Green" selects from 3 with length 2, so the next key replaces
      // the completed tail. If no edit could be started the text is still the old one, and its
      // selection stays.
      if (!DataSource() || DataLink()->Editing()) {
        const Integer length = static_cast<Integer>(Text().size());
        SetSelStart(static_cast<Integer>(s.size()));
        SetSelLength(length - static_cast<Integer>(s.size()));
      }
      Key = 0;
      return;
    }
    if (FStyle == csDropDownList) {
      Key = 0;
      return;
    }
  }
  // 4. A list that takes no typing: the next line beginning with the character.
  if (!matched && !IsTextEditable() && printable) {
    TStringList* lines = FListBox->Items();
    const Integer n = lines->Count();
    const Integer from = ItemIndex() + 1;
    for (Integer k = 0; k < n; ++k) {
      // Starting after the current line makes repeated presses of a letter step through its lines,
      // with the current one tried last. The added n keeps the index from going negative.
      const Integer i = ((from + k) % n + n) % n;
      if (StartsWithIgnoreCase(lines->Get(i), std::string(1, Key))) {
        SelectItem(i, false);
        break;
      }
    }
    if (FStyle == csDropDownList) {
      Key = 0;
      return;
    }
  }
  // 5-6.
  const bool savedAutoFillDate = AutoFillDate;
  // Under mapping the text is a display part, not a stored date. The setting is put back on both
  // ways out.
  if (FMapList) AutoFillDate = false;
  try {
    TField* f = Field();
    if (!FMapList && f && IsDataSourceBrowsing() && f->AsString() != f->DisplayText()) {
      // The key may start an edit, which reloads the text: the caret stays where it was.
      TxqDBCustomCombo::KeyPress(Key);
      // A start of 0 is taken as the sign that the text was reloaded.
      if (SelStart() == 0) {
        SetSelStart(selStart);
        SetSelLength(selLength);
      }
    } else {
      TxqDBCustomCombo::KeyPress(Key);
    }
  } catch (...) {
    AutoFillDate = savedAutoFillDate;
    throw;
  }
  AutoFillDate = savedAutoFillDate;
  // 7.
  if (Key == 13) Key = 0;
}

void TxqDBCustomComboBox::KeyUp(Word& Key, TShiftState Shift) {
  // With the list open, the edit has already deleted by the time the key is released, so an
  // emptied text also clears the line. A drop-down list without ShowMatchText has no text to edit,
  // so the release clears the value itself.
  if (AllowClearKey && (Key == VK_DELETE || Key == VK_BACK)) {
    if (FListVisible) {
      if (Text().empty()) SetItemIndex(-1);
    } else if (FStyle == csDropDownList && !ShowMatchText) {
      StartEdit();
      SetText(std::string());
      SetItemIndex(-1);
      SetModifiedFlag(true);
    }
  }
  TxqDBCustomCombo::KeyUp(Key, Shift);
}

void TxqDBCustomComboBox::WMCut(TMessage& M) {
  // A cut can also come from the edit's context menu, which does not pass through KeyDown, so the
  // same rule is kept here.
  if (FStyle == csDropDownList && ShowMatchText && !AllowClearKey) {
    M.Result = 1;
    return;
  }
  TxqDBCustomCombo::WMCut(M);
}

void TxqDBCustomComboBox::WMClear(TMessage& M) {
  // As for a cut: deleting by message must not leave a text that is no line of the list.
  if (FStyle == csDropDownList && ShowMatchText && !AllowClearKey) {
    M.Result = 1;
    return;
  }
  TxqDBCustomCombo::WMClear(M);
}

// ---- painting ----

void TxqDBCustomComboBox::PaintText(TCanvas* Canvas, const TRect& Rect, Integer X, Integer Y,
                                    const std::string& Text) {
  if (!(OnDrawItem && IsOwnerDrawStyle())) {
    Canvas->TextRect(Rect, X, Y, Text);
    return;
  }
  // With the list open the edit area uses the control's own colours, not those the canvas came
  // with.
  if (FListVisible) {
    Canvas->Brush()->SetColor(Color());
    Canvas->Font()->SetColor(Font()->Color());
  }
  Canvas->FillRect(Rect);
  TOwnerDrawState state;
  if (Focused()) state.Include(odFocused);
  FPaintCanvas = Canvas;
  try {
    // Unlike in the list's DrawItem, an exception from the handler goes on to the caller once
    // FPaintCanvas is nil again.
    OnDrawItem(this, ItemIndex(), Rect, state);
  } catch (...) {
    FPaintCanvas = nullptr;
    throw;
  }
  FPaintCanvas = nullptr;
}
