// The lookup combo's keys, the search as you type with its completion, and the close-up that
// writes the choice back: not-in-list texts and the linked values.
#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqintl.h"
#include "controls/common/Xqlocate.h"
#include "controls/lookup/xqdblook.h"
#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/grids/Grids.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

namespace {

// The marker of a search after a deleting key: it runs but does not complete the text.
const char* const NoCompletionMarker = "~~~~";

// Reaches a control's protected key handlers (a grid hosting the combo receives its keys).
struct KeyAccess : TWinControl {
  // Naming the protected handler through the derived struct satisfies the access check, while the
  // resulting member pointer belongs to a base class and so works on a plain TWinControl. Key goes
  // by reference, so the caller sees when the receiver changes it or sets it to 0.
  static void CallKeyDown(TWinControl* C, Word& Key, TShiftState Shift) { (C->*(&KeyAccess::KeyDown))(Key, Shift); }
  static void CallKeyPress(TWinControl* C, char& Key) { (C->*(&KeyAccess::KeyPress))(Key); }
};

std::string UpperText(const std::string& S) { return UpperCase(S); }

// The Shift set can lack Alt, so the keyboard state is asked too; GetKeyState returns a negative
// value while the key is down.
bool AltHeld(TShiftState Shift) { return Shift.Contains(ssAlt) || GetKeyState(VK_MENU) < 0; }

}  // namespace

// ==== searching ======================================================================================

bool TxqDBCustomLookupCombo::IsSearchKey(Word Key) const {
  // The codes are virtual keys here: Backspace, Space, Delete, then the range from the digits
  // through the letters to the numeric pad, and the high codes. 'A' (65) passes; Enter (13), Esc
  // (27), the arrows (37 to 40) and F4 (115) do not.
  return Key == 8 || Key == 32 || Key == 46 || (Key >= 48 && Key <= 111) || Key > 145;
}

bool TxqDBCustomLookupCombo::IsSearchKey(Word Key, TShiftState Shift) const {
  // With Ctrl or Alt a letter is a command, not typing: Ctrl+A selects the text and Ctrl+C copies
  // it, and a search on them would put the match's text over the selection. Only the commands that
  // change the text (paste, cut, undo) search as typing does.
  if (Key == FCommandKeyDown) return false;
  // Backspace and Delete are let through as well, since they change the text even with Ctrl or Alt
  // held.
  if ((Shift.Contains(ssCtrl) || AltHeld(Shift)) && Key != 'V' && Key != 'X' && Key != 'Z' && Key != VK_BACK &&
      Key != VK_DELETE)
    return false;
  return IsSearchKey(Key);
}

bool TxqDBCustomLookupCombo::UseLocateSearch() {
  // Picks the branch of SyncLookupTable: true finds the row by locating the display field, false
  // goes through an index or an expression key. A data set that is not a framework table has no
  // index to use here and is located.
  TDataSet* table = LookupTable();
  IxqFrameworkTable* ft = AsFrameworkTable(table);
  if (!ft) return true;
  // Index fields alone decide for the index, but a custom search handler overrules them and keeps
  // the search on the locate path.
  if (ft->IndexDefs() && !(ft->IndexFieldCount() == 0 || OnPerformCustomSearch)) return false;
  // A dBase table searched on an expression index goes through its key instead.
  return FSearchFieldName.empty() || ExpressionIndexSearchField(table, FSearchFieldName).empty();
}

// Returns the searched field's place in the active index, or -1 if it is not part of it. On an
// index of City and Name, searching Name gives 1; with no search field named, the first index
// field is taken and the result is 0.
Integer TxqDBCustomLookupCombo::IndexPositionOfSearchField() {
  IxqFrameworkTable* ft = AsFrameworkTable(LookupTable());
  if (!ft || ft->IndexFieldCount() == 0) return -1;
  if (FSearchFieldName.empty()) return 0;
  for (Integer i = 0; i < ft->IndexFieldCount(); ++i)
    if (SameText(ft->IndexField(i)->FieldName(), FSearchFieldName)) return i;
  return -1;
}

// Tries the ways to find a row in order: the framework table's own locate, the current row if it
// already holds the value, the custom search, a row by row match, and last the data set's Locate.
// Value is taken by copy because it may be cut to the field's size on the way.
bool TxqDBCustomLookupCombo::LocateLookupValue(std::string Value, const std::string& FieldName, bool Partial,
                                               bool CaseSensitive, bool PerformLookup) {
  if (FCustomSearching) return false;
  TDataSet* table = LookupTable();
  if (!table) return false;
  bool result = false;
  // A list of several names has no single field, so field stays null; past the framework table's
  // branch such a list can only be found by a custom search.
  TField* field = FieldName.find(';') == std::string::npos ? table->FindField(FieldName) : nullptr;
  IxqFrameworkTable* ft = AsFrameworkTable(table);
  if (ft && !OnPerformCustomSearch) {
    result = LocateIfDifferent(table, Value, FieldName, Partial ? 1 : 0, CaseSensitive);
  } else if (field && table->Active() && field->AsString() == Value) {
    FDropList->Invalidate();
    result = true;
  } else {
    // A value longer than a string field can hold is searched as the field would store it.
    if (field && field->DataType() == ftString && field->Size() > 0 && static_cast<Integer>(Value.size()) > field->Size())
      Value.resize(static_cast<size_t>(field->Size()));
    if (OnPerformCustomSearch) {
      // An empty text is not handed to the custom search, and neither is a text the field could
      // not hold; the list is only redrawn.
      if ((field && !IsValidTextForField(field, Value)) || Value.empty()) {
        FDropList->Invalidate();
        return false;
      }
      result = RunCustomSearch(FieldName, Value, PerformLookup);
    } else if (Value.empty() || !field || !IsValidNonEmptyTextForField(field, Value) || !table->Active()) {
      FDropList->Invalidate();
      return false;
    } else if (!LibraryIntl()->UseLocateMethodForSearch || field->Calculated() || field->Lookup()) {
      // Calculated and lookup fields are compared without case even if the caller asked for case,
      // and they are matched row by row instead of through Locate.
      const bool cs = CaseSensitive && !(field->Calculated() || field->Lookup());
      const std::string current = field->AsString();
      if (cs ? current == Value : LowerCase(current) == LowerCase(Value)) result = true;
      else result = FindMatch(true, table, FieldName, Value, Partial ? 1 : 0, cs, false);
    } else {
      TLocateOptions options;
      if (!CaseSensitive) options.Include(loCaseInsensitive);
      if (Partial) options.Include(loPartialKey);
      if (table->InheritsFrom("TxqQuery")) {
        // The library's query: its locate runs case-insensitively when partial.
        options = Partial ? TLocateOptions{loCaseInsensitive, loPartialKey} : TLocateOptions{};
      }
      if (Screen) Screen->SetCursor(crHourGlass);
      try {
        result = table->Locate(FieldName, Variant(Value), options);
      } catch (...) {
        // The cursor has to be put back on this path too, or a failed Locate would leave the
        // hourglass showing.
        if (Screen) Screen->SetCursor(crDefault);
        throw;
      }
      if (Screen) Screen->SetCursor(crDefault);
    }
  }
  // A record found by another rule than the typed text (a partial locate) is no match.
  if (result) {
    TField* found = table->FindField(FieldName);
    // Both sides are compared in upper case and the value may stand anywhere in the field: "smi"
    // accepts "Smith", but a row holding "Jones" turns the result to false. The data set stays on
    // the row it was moved to.
    if (found && UpperText(found->AsString()).find(UpperText(Value)) == std::string::npos) result = false;
  }
  return result;
}

// Chooses between an index and a locate for one field. For a detail lookup the master fields fill
// the front of the index, so only the field right behind them can be searched by key.
bool TxqDBCustomLookupCombo::FindLookupValue(const std::string& Value, const std::string& FieldName, bool Partial) {
  TDataSet* table = LookupTable();
  IxqFrameworkTable* ft = AsFrameworkTable(table);
  const bool cs = SeqSearchOptions.Contains(ssoCaseSensitive);
  TField* field = table ? table->FindField(FieldName) : nullptr;
  bool fits = !IsDetailLookup();
  Integer n = 0;
  if (IsDetailLookup() && ft) {
    const std::string master = IsPublishedProp(table, "MasterFields") ? GetStrProp(table, "MasterFields") : "";
    // The number of master fields is the separators plus one, which is also the position of the
    // first index field behind them. With master field Cust on an index of Cust and Name, n is 1.
    n = static_cast<Integer>(std::count(master.begin(), master.end(), ';')) + 1;
    // True here sends the search to the locate: either the index has no field behind the master
    // ones, or that field is not the one searched. In the example of Cust and Name a search on
    // Name gives false and uses the index at position 1.
    fits = n >= ft->IndexFieldCount() || !SameText(ft->IndexField(n)->FieldName(), FieldName);
  }
  // A whole-value search that already stands on the right row, ignoring case, leaves the cursor
  // where it is.
  if (!Partial && field && SameText(field->AsString(), Value)) return true;
  if (ft && fits && IsDetailLookup()) return LocateIfDifferent(table, Value, FieldName, Partial ? 1 : 0, cs);
  if (ft && IsDetailLookup()) return FindValueOnIndex(table, Value, n);
  if (ft) {
    const Integer p = IndexPositionOfSearchField();
    if (p >= 0) return FindValueOnIndex(table, Value, p);
  }
  return LocateLookupValue(Value, FieldName, Partial, cs, false);
}

void TxqDBCustomLookupCombo::SyncLookupTable() {
  // Stopping the timer first makes a direct call take the place of the delayed search, which would
  // otherwise run a second time for the same text.
  FSearchTimer->SetEnabled(false);
  TDataSet* table = LookupTable();
  // An unchanged text is not searched again. Only a custom search may run on a closed lookup
  // table.
  if (Text() == FPrevSearchText || !table || (!table->Active() && !OnPerformCustomSearch)) return;
  TxqPopupGrid* list = FDropList;
  bool match = false;
  if (UseLocateSearch()) {
    if (!SeqSearchOptions.Contains(ssoEnabled) || !list->DisplayField()) return;
    // While the list is open or the user is typing, the beginning of a value is enough; otherwise
    // the whole value must be found.
    const bool partial = ListVisible() || FInDropDownSearch;
    match = LocateLookupValue(SearchText(), list->DisplayField()->FieldName(), partial,
                              SeqSearchOptions.Contains(ssoCaseSensitive), false);
    FMatchFound = match;
    // Where the text itself is the value, a text without a row has no lookup value. The early
    // return keeps the steps below from filling one in from whatever row the cursor is on.
    if (!match && list->ValueIsDisplay()) {
      list->SetLookupValueOnly(std::string());
      FPrevSearchText = Text();
      return;
    }
    FTypedText = Text();
    list->SetDisplayTextOnly(list->DisplayField()->AsString());
    // Completion must not shorten what was typed. With a string field of size 5, "Smithson" is cut
    // to "Smith" for the search and can find that row, yet 5 characters against 8 switch the
    // completion off while FMatchFound stays true.
    match = match && list->DisplayValue().size() >= Text().size();
  } else if (const std::string exprField =
                 FSearchFieldName.empty() ? std::string() : ExpressionIndexSearchField(table, FSearchFieldName);
             !exprField.empty()) {
    // A dBase table's expression index: the nearest key for the text in the searched field.
    bool accepted = false;
    match = FindNearestOnExpressionIndex(table, exprField, Text(), accepted);
    // Leaving before FPrevSearchText is set means the same text will be tried again on the next
    // call.
    if (!accepted) return;
    list->SetDisplayTextOnly(table->FindField(exprField)->AsString());
    FMatchFound = match;
  } else {
    // An index search of a framework table (TxqTable).
    const Integer p = IndexPositionOfSearchField();
    const bool partial = ListVisible() || FInDropDownSearch;
    IxqFrameworkTable* ft = AsFrameworkTable(table);
    // The index leads with a field other than the one shown, so the typed text is looked for in
    // the display field instead of in the index key.
    if (p == 0 && ft->IndexField(0) != list->DisplayField()) {
      if (SeqSearchOptions.Contains(ssoEnabled)) match = FindLookupValue(Text(), list->DisplayField()->FieldName(), partial);
    } else if (p < 0) {
      match = FindLookupValue(Text(), FSearchFieldName, partial);
    } else {
      if (partial) {
        match = FindValueOnIndex(table, Text(), p);
      } else {
        std::vector<std::string> keys;
        // The key needs values for the index fields in front of the searched one, and they come
        // from the current row. With p at 1 the key is the current first field followed by the
        // typed text.
        for (Integer i = 0; i < p && i < 2; ++i) keys.push_back(ft->IndexField(i)->AsString());
        keys.push_back(Text());
        match = ft->FindKey(keys);
      }
      FTypedText = Text();
      list->SetDisplayTextOnly(ft->IndexField(p)->Text());
    }
    FMatchFound = match;
  }
  // 4.
  if (list->ValueField())
    list->SetLookupValueOnly(list->ValueField()->AsString());
  // A linked field that is not set up keeps the value the list already had, so the call does not
  // wipe it.
  list->SetLinkedValues(list->LinkedField2() ? list->LinkedField2()->AsString() : list->LinkedValue2(),
                        list->LinkedField3() ? list->LinkedField3()->AsString() : list->LinkedValue3());
  // A closed list carries no marked row unless the completion below finds one and marks row 0.
  if (!ListVisible()) list->SetMarkedRow(-1);
  // 5. Completion: the typed part stays, the rest of the match is selected.
  if (ShowMatchText && match && FPrevSearchText != NoCompletionMarker && list->DisplayField()) {
    // The caret is read before SetText replaces the text. With "Sm" typed and "Smith" found, the
    // text becomes "Smith", the selection starts at 2 and covers 3 characters, so the next typed
    // letter replaces "ith". A caret at 0 counts the whole text as typed.
    const Integer caret = SelStart();
    const std::string typed = caret == 0 ? Text() : Text().substr(0, static_cast<size_t>(caret));
    SetText(list->DisplayField()->AsString());
    SetModified(true);
    SetSelStart(static_cast<Integer>(typed.size()));
    SetSelLength(static_cast<Integer>(Text().size() - typed.size()));
    if (!ListVisible()) list->SetMarkedRow(0);
  }
  // The text is remembered after completion, so the key-up that follows compares equal and does
  // not start the search again.
  FPrevSearchText = Text();
  list->Invalidate();
}

void TxqDBCustomLookupCombo::RestartSearch() {
  // A non-empty text now differs from the remembered one, which gets it past the test for an
  // unchanged text.
  FPrevSearchText.clear();
  SyncLookupTable();
}

// Works out the text as it will be once the edit control has taken the key, because KeyPress runs
// before that. "Smith" with "ith" selected and the key 'a' gives "Sma"; Backspace drops the
// character in front of the selection start and does nothing at 0.
std::string TxqDBCustomLookupCombo::TextAfterKey(char Key) const {
  const std::string t = Text();
  const size_t start = static_cast<size_t>(std::max<Integer>(SelStart(), 0));
  if (Key == 8) {
    if (t.empty() || start == 0) return t;
    return t.substr(0, start - 1) + t.substr(start);
  }
  const size_t end = std::min(t.size(), start + static_cast<size_t>(std::max<Integer>(SelLength(), 0)));
  return t.substr(0, start) + Key + t.substr(end);
}

// ==== keys ==============================================================================================

void TxqDBCustomLookupCombo::KeyToGrid(Word& Key, TShiftState Shift) {
  auto* grid = static_cast<TWinControl*>(Parent());
  // The key is passed on only if the grid really got the focus, but it is cleared either way so
  // that the combo does not act on it as well.
  if (grid->CanFocus()) grid->SetFocus();
  if (grid->Focused()) KeyAccess::CallKeyDown(grid, Key, Shift);
  Key = 0;
}

void TxqDBCustomLookupCombo::CNKeyDown(TMessage& M) {
  const Word key = static_cast<Word>(M.WParam);
  const TShiftState shift = KeyDataToShiftState(static_cast<Integer>(M.LParam));
  M.Result = 0;
  // 1.
  if (key == VK_ESCAPE && !InCustomDBGrid()) {
    // An open list is left to KeyPress, which closes it on character 27 and puts the saved text
    // back.
    if (ListVisible()) return;
    if (Modified()) {
      RestoreSaved();
      SetModified(true);
      FIgnoreDataChange = true;
      FDataFieldLink->Reset();
      FIgnoreDataChange = false;
      return;
    }
  }
  // 2.
  if (FInDropDownSearch) return;
  // 3.
  const bool enterToTab = key == VK_RETURN && InCustomDBGrid() &&
                          static_cast<TxqCustomDBGrid*>(Parent())->KeyOptions.Contains(dgEnterToTab);
  // Tab, or Enter acting as Tab, first accepts the marked row. Should the list still be open
  // afterwards, the key goes no further and the focus stays in the combo.
  if ((key == VK_TAB || enterToTab) && ListVisible()) {
    InputCloseUp(true);
    SelectAllIfEditable();
    if (ListVisible()) return;
  }
  // 4.
  if ((key == VK_TAB || key == VK_RETURN) && ListVisible()) return;
  if ((key == VK_TAB || key == VK_RETURN) && InFrameworkGrid()) {
    auto* grid = static_cast<TCustomGrid*>(Parent());
    // Enter returns the focus to the grid in any case, Tab only if the grid itself moves by Tab.
    // The key is then replayed to the grid for a move; a plain Enter just ends the editing in the
    // cell. Result 1 reports the key as handled.
    if (key == VK_RETURN || grid->Options().Contains(goTabs)) {
      if (grid->CanFocus()) grid->SetFocus();
      if (grid->Focused() && (key == VK_TAB || enterToTab)) {
        Word k = key;
        KeyAccess::CallKeyDown(grid, k, shift);
      }
      M.Result = 1;
      return;
    }
  }
  // 5.
  if ((key == VK_RETURN || key == VK_ESCAPE) && (!Modified() || key == VK_RETURN) && (WindowStyle() & ES_MULTILINE) &&
      Parent()) {
    // A multi-line edit would keep these keys for itself, so the parent is offered them first.
    // Only Esc stops here when the parent handled it; Enter goes on to the edit control. Esc on a
    // modified text is not offered, since it belongs to the undoing of that text.
    const LRESULT r = Parent()->Perform(CN_KEYDOWN, key, M.LParam);
    if (key == VK_ESCAPE && r != 0) {
      M.Result = r;
      return;
    }
  }
  // 6.
  TCustomEdit::CNKeyDown(M);
}

void TxqDBCustomLookupCombo::KeyDown(Word& Key, TShiftState Shift) {
  const bool alt = AltHeld(Shift);
  // The old command key must be cleared before the test, because IsSearchKey compares with it. A
  // key that would search by itself but not with the held Ctrl or Alt is then kept until its
  // key-up.
  FCommandKeyDown = 0;
  if (IsSearchKey(Key) && !IsSearchKey(Key, Shift)) FCommandKeyDown = Key;
  // 1. Keys a hosting grid takes while the list is closed.
  if (!ListVisible() && InFrameworkGrid()) {
    auto* grid = static_cast<TWinControl*>(Parent());
    const bool dbGrid = InDBGrid() && static_cast<TxqCustomDBGrid*>(Parent())->Options().Contains(dgAlwaysShowEditor);
    const bool ctrl = Shift.Contains(ssCtrl);
    // Home, End and the arrows move in the text of the open editor: only Ctrl with them, or an
    // arrow at the text's edge with nothing selected, goes on to the grid's cells. Sent on while
    // the whole text was selected (as it is when the cell is entered), End took the cursor to the
    // last column and the time typed next went into that column.
    const Integer length = static_cast<Integer>(Text().size());
    const bool caretOnly = SelLength() == 0;
    bool toGrid = false;
    switch (Key) {
      case VK_ESCAPE:
        if (!Modified()) {
          // CloseUp checks this flag on a closed list, so a close-up caused by the move of the
          // focus neither raises OnNotInList nor puts back the saved text.
          FInNotInList = true;
          try {
            KeyToGrid(Key, Shift);
          } catch (...) {
            FInNotInList = false;
            throw;
          }
          FInNotInList = false;
          return;
        }
        break;
      // With Alt these keys stay in the combo, where step 4 opens the list.
      case VK_PRIOR: case VK_NEXT: case VK_UP: case VK_DOWN: toGrid = !alt; break;
      case VK_INSERT: toGrid = true; break;
      case VK_END: case VK_HOME: toGrid = dbGrid && ctrl; break;
      // With "abc" in the editor, Right leaves the cell only from caret position 3 with nothing
      // selected; at position 1, or with a selection, it moves in the text.
      case VK_RIGHT: toGrid = dbGrid && (ctrl || (caretOnly && SelStart() >= length)); break;
      case VK_LEFT: toGrid = dbGrid && (ctrl || (caretOnly && SelStart() == 0)); break;
      case VK_DELETE: toGrid = ctrl; break;
      case VK_F2:
        // The grid's handler sees F2 first and may change or clear it. If it leaves the key alone,
        // the combo drops the selection and the key ends here.
        if (grid->OnKeyDown) grid->OnKeyDown(grid, Key, Shift);
        if (Key == VK_F2) {
          SetSelLength(0);
          return;
        }
        break;
      default: break;
    }
    // Without an editable text there is no caret to move, so these keys go to the grid whatever
    // the switch above decided.
    if (!IsTextEditable() && (Key == VK_END || Key == VK_HOME || Key == VK_LEFT || Key == VK_RIGHT)) toGrid = true;
    if (toGrid) {
      KeyToGrid(Key, Shift);
      return;
    }
    // Enter and Tab are not reported when the focus has already moved on to another control.
    if (Key != 0 && grid->OnKeyDown && !((Key == VK_RETURN || Key == VK_TAB) && Screen && Screen->ActiveControl() != this))
      grid->OnKeyDown(grid, Key, Shift);
  }
  // 2.
  if ((Key == VK_BACK || Key == VK_DELETE) && Style == TxqDBLookupComboStyle::csDropDownList && !AllowClearKey && !ListVisible()) Key = 0;
  // 3.
  if (Key != 0) {
    // Set before the inherited handler so that the search to come counts as typing and accepts the
    // beginning of a value although the list is still closed.
    if (IsSearchKey(Key, Shift) && AutoDropDown && !ListVisible()) FInDropDownSearch = true;
    TCustomEdit::KeyDown(Key, Shift);
    if (Key == VK_BACK || Key == VK_INSERT || Key == VK_DELETE) {
      // These keys change the text, so the data must be in edit state first; if that is refused
      // the key is swallowed and the text stays as it is.
      if (IsTextEditable() && !StartEditForInput()) {
        Key = 0;
        return;
      }
      if (!CanEditValue()) Key = 0;
    } else if (!IsTextEditable() && !IsFieldDefinedLookup() &&
               (Key == VK_END || Key == VK_HOME || Key == VK_LEFT || Key == VK_RIGHT)) {
      Key = 0;
    }
  }
  // 4.
  const bool listKey = Key == VK_PRIOR || Key == VK_NEXT || Key == VK_UP || Key == VK_DOWN || Key == VK_F4;
  if (listKey && ListVisible()) {
    if (!StartEditForInput()) {
      Key = 0;
      return;
    }
    // Moving in the list changes the choice, so the list receives the key only when the value may
    // be changed: unbound, in edit state or a lookup defined by its field, and not read-only.
    if ((!DataSource() || FDataFieldLink->Editing() || IsFieldDefinedLookup()) && !ReadOnly())
      KeyAccess::CallKeyDown(FDropList, Key, Shift);
    Key = 0;
  } else if (listKey) {
    const bool arrowOrPage = Key != VK_F4;
    // Alt with an arrow or page key opens the list, and so does F4 alone. Alt+F4 passes untouched,
    // since Windows uses it to close the window.
    if ((alt && arrowOrPage) || (Key == VK_F4 && !alt)) {
      RunGuarded([this] { DropDown(); });
      Key = 0;
    }
  } else if (Key == VK_ESCAPE && ListVisible()) {
    Key = 0;
  }
  // 5.
  if (ShowMatchText) {
    // After a deletion in an open list the marker differs from the text, so the search still runs
    // but does not complete. Without it the completion would put back the very characters the user
    // has just removed. Other keys clear the remembered text, which allows completion again.
    if (Key == VK_BACK || Key == VK_DELETE) {
      if (ListVisible()) FPrevSearchText = NoCompletionMarker;
    } else {
      FPrevSearchText.clear();
    }
  }
}

void TxqDBCustomLookupCombo::KeyPress(char& Key) {
  // Plain char may be signed, which would make characters above 127 negative and fail the tests
  // against 32. The copy also keeps the typed character when a handler changes Key.
  const unsigned char ch = static_cast<unsigned char>(Key);
  // 1.
  if (InFrameworkGrid()) KeyAccess::CallKeyPress(static_cast<TWinControl*>(Parent()), Key);
  TCustomEdit::KeyPress(Key);
  if (Key == 0) return;
  // 2. A picture mask takes the character itself.
  const std::string mask = FPicture->GetPictureMask();
  if (!mask.empty() && ch >= 32 && ch <= 254) {
    if (IsTextEditable() && !StartEditForInput()) {
      Key = 0;
      return;
    }
    // The mask routine has already put the character in the text, so Key is cleared below to keep
    // the edit control from inserting it twice. The search runs at once here, without the delay,
    // and the flag round it makes it a partial one.
    if (CanEditValue() && ApplyPictureKey(this, mask, FPicture->AutoFill(), Key)) {
      SetSelStart(static_cast<Integer>(Text().size()));
      if (ListVisible() || ShowMatchText) {
        FInDropDownSearch = true;
        SyncLookupTable();
        FInDropDownSearch = false;
      }
      Key = 0;
      return;
    }
  }
  // 3.
  if (AutoDropDown && (Key == 8 || Key == 24) && Style == TxqDBLookupComboStyle::csDropDownList && !AllowClearKey && !ListVisible()) {
    // A list-only combo that may not be cleared gives up neither a character to Backspace (8) nor
    // its text to Ctrl+X (24).
    Key = 0;
    return;
  }
  // 4. The search runs when no key came for the delay.
  const std::string after = TextAfterKey(Key);
  if ((((after != FPrevSearchText || FPrevSearchText.size() == 1) && ch >= 32) ||
       (Key == 8 && Options().Contains(loSearchOnBackspace))) &&
      ListVisible()) {
    if (SearchDelay > 0) FSearchTimer->SetInterval(static_cast<Cardinal>(SearchDelay));
    // Switching the timer off and on starts the interval afresh, so a fast typist causes one
    // search after the last key and not one for each letter.
    FSearchTimer->SetEnabled(false);
    FSearchTimer->SetEnabled(true);
  }
  // 5.
  if (Key == 13 && ListVisible()) {
    InputCloseUp(true);
    SelectAllIfEditable();
    ShowComboCaret();
    Key = 0;
    return;
  }
  // 6.
  if (Key == 27) {
    // Remembered before the close-up, because the list is hidden afterwards and the choice of
    // where the focus goes depends on it.
    const bool wasOpen = ListVisible();
    if (wasOpen) CloseUpFromInput(false);
    if (Field()) {
      RestoreSaved();
      SetModified(false);
      FIgnoreDataChange = true;
      FDataFieldLink->Reset();
      FIgnoreDataChange = false;
      SelectAllIfEditable();
      TCustomForm* form = ::GetParentForm(this);
      // The focus goes back to the parent when there is no text to edit, or when Esc came in a
      // grid cell with the list already closed. After closing an open list over an editable text
      // it stays in the combo.
      if ((!IsTextEditable() || (!wasOpen && InCustomDBGrid())) && Parent() && form && form->Visible() &&
          Parent()->CanFocus())
        Parent()->SetFocus();
      // Right to left the grid's row under a closed list is drawn again.
      if (wasOpen && UseRightToLeftAlignment())
        if (auto* grid = dynamic_cast<TxqCustomDBGrid*>(Parent())) grid->InvalidateCurrentRow();
    } else {
      AssignDisplayValue(FSavedDisplayText);
      AssignLookupValue(FSavedLookupValue);
      SelectAllIfEditable();
    }
    Key = 0;
    return;
  }
  // 7.
  if (!ListVisible() && ch >= 32 && Field() && !Field()->IsValidChar(Key) && !AutoDropDown && IsTextEditable() &&
      !ShowMatchText) {
    // The field's own test of characters applies only to plain editing. With an automatic list or
    // completion the character is part of a search in the display text, which need not suit the
    // field's type.
    Key = 0;
    MessageBeep(0);
    return;
  }
  // 8.
  if (Key == 8 || Key == 22 || Key == 24 || ch >= 32) {
    // Backspace, Ctrl+V (22), Ctrl+X (24) and printable characters change the text, so editing has
    // to begin before they reach it.
    if (IsTextEditable() && !StartEditForInput()) {
      Key = 0;
      return;
    }
    if (!CanEditValue()) Key = 0;
  } else if (Key == 9 || Key == 13) {
    Key = 0;
  }
}

void TxqDBCustomLookupCombo::KeyUp(Word& Key, TShiftState Shift) {
  // 1.
  if (AllowClearKey && (Key == VK_DELETE || Key == VK_BACK)) {
    // The user has deleted the whole text over an open list: the value, the display text and the
    // marked row are emptied together so that no old choice remains to be accepted.
    if (ListVisible() && !IsFieldDefinedLookup() && Text().empty()) {
      if (Field()) {
        if (!StartEditForInput()) return;
        FDataFieldLink->Modified();
      }
      FDropList->SetLookupValueOnly(std::string());
      FDropList->SetDisplayTextOnly(std::string());
      FDropList->SetMarkedRow(-1);
      FDropList->Invalidate();
      // With the key at 0 the search part below does not take this key-up for typing.
      Key = 0;
    } else if (!ListVisible() && SelLength() == static_cast<Integer>(Text().size())) {
      // On a closed list the clearing takes a fully selected text or an empty one, where both
      // lengths are 0. A lookup defined by its field has its key fields emptied through
      // WriteLinkedValues; otherwise the lookup value is cleared directly.
      if (IsFieldDefinedLookup()) {
        SetText(std::string());
        FDropList->SetLookupValueOnly(std::string());
        FDropList->SetDisplayTextOnly(std::string());
        FDropList->SetLinkedValues(std::string(), std::string());
        bool modified = false;
        if (!RunGuarded([&] { WriteLinkedValues(modified); })) return;
      } else {
        SetText(std::string());
        if (Field()) {
          if (!StartEditForInput()) return;
          FDataFieldLink->Modified();
          FDropList->SetLookupValueOnly(std::string());
        } else {
          AssignLookupValue(std::string());
        }
      }
      Key = 0;
    }
  }
  // 2.
  TCustomEdit::KeyUp(Key, Shift);
  // 3.
  const bool searchKey = IsSearchKey(Key, Shift);
  if (Key == FCommandKeyDown) FCommandKeyDown = 0;
  const bool deleting = Key == VK_BACK || Key == VK_DELETE;
  if ((Text() != FPrevSearchText || FPrevSearchText.size() == 1) && searchKey) {
    if (deleting && !ListVisible() && Style == TxqDBLookupComboStyle::csDropDownList && !AllowClearKey) {
      Key = 0;
      return;
    }
    // When the last character is deleted, a range set by a narrowing search is lifted so that the
    // list can show its rows again.
    if (IxqFrameworkTable* ft = AsFrameworkTable(LookupTable()))
      if (!ft->HasQueryText() && ft->NarrowSearch() && deleting && ShowMatchText && Text().empty()) ft->CancelRange();
    if (!ListVisible() && !AutoDropDown && ShowMatchText && Style == TxqDBLookupComboStyle::csDropDown && !Text().empty() &&
        !(deleting && ShowMatchText)) {
      FDropList->SetLookupOrder(true);
      // The list is closed, so this flag is what makes the search accept the beginning of a value.
      // It is cleared on the failing path as well, or CNKeyDown would go on skipping its steps.
      FInDropDownSearch = true;
      try {
        SyncLookupTable();
      } catch (...) {
        FInDropDownSearch = false;
        throw;
      }
      FInDropDownSearch = false;
    } else if (!ListVisible() && AutoDropDown && !Text().empty()) {
      FDropList->SetLookupOrder(true);
      FInDropDownSearch = true;
      const bool ok = RunGuarded([this] {
        // Searching before opening lets the list appear on the row that fits the typed text.
        SyncLookupTable();
        DropDown();
      });
      FInDropDownSearch = false;
      (void)ok;
    }
  }
  // 4.
  FInDropDownSearch = false;
  // The data link hears of the change after the search, when the text already holds its
  // completion.
  if (searchKey && !ListVisible()) FDataFieldLink->Modified();
}

void TxqDBCustomLookupCombo::WMChar(TMessage& M) {
  const Word ch = static_cast<Word>(M.WParam & 0xFF);
  // Sets the same flag as KeyDown, for a character that reaches the combo inside a grid; the
  // key-up ends it.
  if (IsSearchKey(ch) && AutoDropDown && !ListVisible() && InCustomDBGrid()) FInDropDownSearch = true;
  TCustomEdit::WMChar(M);
}

// ==== close-up ============================================================================================

void TxqDBCustomLookupCombo::RestoreSaved() {
  // Puts back only what is shown and held in the list. The field is not touched, so callers bound
  // to data also reset the data link.
  FDropList->SetDisplayTextOnly(FSavedDisplayText);
  FDropList->SetLookupValueOnly(FSavedLookupValue);
  SetText(FSavedDisplayText);
}

void TxqDBCustomLookupCombo::TakeListText() {
  // Set ahead of the early returns, so that the CloseUp that follows treats the choice as found in
  // the list even if nothing is taken over here.
  FMatchFound = true;
  if (DataSource() && !FDataFieldLink->Editing() && !Modified()) return;
  FDataFieldLink->Edit();
  // A lookup defined by its field goes on even though editing did not start, because its values
  // are written later through WriteLinkedValues, which opens the edit itself.
  if (DataSource() && !FDataFieldLink->Editing() && !IsFieldDefinedLookup()) return;
  if (IsFieldDefinedLookup() && ReadOnly()) return;
  FDataFieldLink->Modified();
  FModifiedOnChange = true;
  try {
    SetText(FDropList->DisplayValue());
  } catch (...) {
    FModifiedOnChange = false;
    throw;
  }
  FModifiedOnChange = false;
  SelectAllIfEditable();
  ShowComboCaret();
  // The text came from the list, so it is recorded as searched already and no new search starts
  // for it.
  FPrevSearchText = Text();
}

void TxqDBCustomLookupCombo::CommitPendingSearch() {
  // Enter can come before the delay is over. The search then runs now, so that the row accepted
  // belongs to the text on screen and not to the text before the last key.
  if (FSearchTimer->Enabled()) {
    FSearchTimer->SetEnabled(false);
    SyncLookupTable();
    return;
  }
  TxqPopupGrid* list = FDropList;
  // An open list without a marked row offers no choice, and the values are left alone.
  if (ListVisible() && list->MarkedRow() < 0) return;
  if (!list->DataLink()->Active() || !list->DisplayField()) return;
  // The fields read the active record, so it is moved to the marked row before they are asked. The
  // row must lie between 0 and the record count less one.
  if (!InheritsFrom("TxqDBLookupComboDlg") && list->MarkedRow() >= 0 &&
      list->MarkedRow() < list->DataLink()->RecordCount())
    list->DataLink()->SetActiveRecord(list->MarkedRow());
  list->SetDisplayTextOnly(list->DisplayField()->AsString());
  // Depends on the display text set just before: where display and value are the same, or there is
  // no value field, that text is the value.
  list->SetLookupValueOnly(list->ValueIsDisplay() || !list->ValueField() ? list->DisplayValue()
                                                                          : list->ValueField()->AsString());
  list->SetLinkedValues(list->LinkedField2() ? list->LinkedField2()->AsString() : list->LinkedValue2(),
                        list->LinkedField3() ? list->LinkedField3()->AsString() : list->LinkedValue3());
}

void TxqDBCustomLookupCombo::WriteLinkedValues(bool& Modified) {
  // Setting a key field can lead back here through the data events; the flag makes the inner call
  // return at once.
  if (FWritingLinks) return;
  FWritingLinks = true;
  TDataSet* ds = DataSource()->DataSet();
  TField* df = ds->FindField(DataField());
  std::vector<std::string> keys;
  auto split = [](const std::string& Text) {
    std::vector<std::string> r;
    size_t start = 0;
    // "A;B" gives two parts, and an empty text gives one empty part, because the loop also runs
    // when start equals the length.
    while (start <= Text.size()) {
      const size_t p = Text.find(';', start);
      r.push_back(Text.substr(start, p == std::string::npos ? std::string::npos : p - start));
      if (p == std::string::npos) break;
      start = p + 1;
    }
    return r;
  };
  if (df && df->Lookup()) {
    keys = split(df->KeyFields);
  } else {
    const std::vector<std::string> pairs = split(GetLookupLinkOfField(ds, DataField()));
    // The link text holds pairs, of which the first name is the field in this data set, hence the
    // step of 2: "A;X;B;Y" yields A and B.
    for (size_t i = 0; i < pairs.size(); i += 2) keys.push_back(pairs[i]);
  }
  TxqPopupGrid* list = FDropList;
  // The order matters: value i belongs to key i, so the value goes with the first key and the
  // linked values with the second and third.
  const std::string values[3] = {list->Value(), list->LinkedValue2(), list->LinkedValue3()};
  const bool present[3] = {true, list->LinkedField2() != nullptr, list->LinkedField3() != nullptr};
  auto keyText = [&](size_t i) {
    TField* k = i < keys.size() ? ds->FindField(keys[i]) : nullptr;
    return k ? k->Text() : std::string();
  };
  // Without any key the choice counts as changed; otherwise one differing key is enough. CloseUp
  // takes this answer over as its Accept.
  Modified = keys.empty();
  for (size_t i = 0; i < 3 && !Modified; ++i)
    if (present[i] && i < keys.size() && keyText(i) != values[i]) Modified = true;
  try {
    if (Modified) {
      FIgnoreDataChange = true;
      IxqFrameworkTable* ft = AsFrameworkTable(ds);
      const bool tableReadOnly = ft && IsPublishedProp(ds, "ReadOnly") && GetOrdProp(ds, "ReadOnly") != 0;
      if (!tableReadOnly && ds->CanModify() && !ReadOnly()) {
        DataSource()->Edit();
        // The request to edit may be turned down without an exception, so the state is checked
        // before any field is set.
        if (ds->State() == dsEdit || ds->State() == dsInsert) {
          // In a detail lookup the leading keys are left alone and only the last one is written:
          // with 2 keys the loop starts at 1. Otherwise it starts at 0 and covers up to three.
          const size_t first = IsDetailLookup() && !keys.empty() ? keys.size() - 1 : 0;
          for (size_t i = first; i < keys.size() && i < 3; ++i)
            if (TField* k = ds->FindField(keys[i]); k && k->Text() != values[i]) k->SetText(values[i]);
        }
      }
    }
  } catch (...) {
    FIgnoreDataChange = false;
    Invalidate();
    FWritingLinks = false;
    throw;
  }
  FIgnoreDataChange = false;
  Invalidate();
  FWritingLinks = false;
}

void TxqDBCustomLookupCombo::CloseUp(bool Accept) {
  // 1.
  if (FClosing) return;
  TxqPopupGrid* list = FDropList;
  TDataSet* ownSet = DataSource() ? DataSource()->DataSet() : nullptr;
  // 2. The list is closed: only the not-in-list test of a typed text.
  if (!ListVisible()) {
    if (!list->DisplayField()) return;
    if (OnNotInList && Text() != FSavedDisplayText && !FInNotInList &&
        (IsFieldDefinedLookup() || !list->DisplayField()->Calculated())) {
      list->SetLookupOrder(true);
      // The search decides FMatchFound for the present text. An empty text counts as not found but
      // does not raise the event.
      if (!Text().empty()) SyncLookupTable();
      else FMatchFound = false;
      if (!FMatchFound) {
        FInNotInList = true;
        try {
          // The text stands unless the handler sets this to false, in which case the saved text
          // and value come back.
          bool accept = true;
          if (!Text().empty()) {
            OnNotInList(this, LookupTable(), Text(), accept);
            if (TCustomForm* f = Screen ? Screen->ActiveForm() : nullptr) {
              TWinControl* target = f->ActiveControl() ? f->ActiveControl() : f;
              if (target->HandleAllocated()) PostMessage(target->Handle(), WM_LBUTTONUP, 0, 0);
            }
          }
          if (!accept) {
            AssignDisplayValue(FSavedDisplayText);
            list->SetLookupValueOnly(FSavedLookupValue);
            SetText(FSavedDisplayText);
            if (Focused()) SelectAll();
          }
        } catch (...) {
          FInNotInList = false;
          throw;
        }
        FInNotInList = false;
        // The kept text becomes the new one to compare with, so leaving the combo again does not
        // raise the event a second time for it.
        FSavedDisplayText = Text();
      }
    } else if (!OnNotInList && Style == TxqDBLookupComboStyle::csDropDown && !list->ValueIsDisplay() && Text() != FSavedDisplayText &&
               !FInNotInList && !FMatchFound) {
      // With no handler to decide and a value separate from the text, a typed text without a row
      // could not be stored, so the last good one returns.
      AssignDisplayValue(FSavedDisplayText);
      list->SetLookupValueOnly(FSavedLookupValue);
      SetText(FSavedDisplayText);
      if (Focused()) SelectAll();
    }
    return;
  }
  // 3.
  FClosing = true;
  // Kept apart because FMatchFound is set to true below, while the writing step still has to know
  // whether the text was found.
  const bool wasMatch = FMatchFound;
  bool accepted = false;  // the acceptance flag of a text not in the list
  auto hideList = [this] {
    if (!FDropList->Visible()) return;
    // A hidden combo is not shown for the moment of hiding its list: the window layer hides a
    // top-level list by itself.
    FDropList->SetVisible(false);
  };
  try {
    // 4.
    if (Accept && !wasMatch && (FDataFieldLink->Editing() || IsFieldDefinedLookup() || !ownSet)) {
      hideList();
      Invalidate();
      FMatchFound = true;
      if ((Style == TxqDBLookupComboStyle::csDropDown && list->ValueIsDisplay()) || OnNotInList) {
        // Without a handler the text is accepted as it is, which applies where the display text is
        // itself the value and free typing is allowed.
        accepted = true;
        if (OnNotInList && !Text().empty()) {
          FInNotInList = true;
          try {
            OnNotInList(this, LookupTable(), Text(), accepted);
          } catch (...) {
            FInNotInList = false;
            throw;
          }
          FInNotInList = false;
          if (TCustomForm* f = Screen ? Screen->ActiveForm() : nullptr) {
            TWinControl* target = f->ActiveControl() ? f->ActiveControl() : f;
            if (target->HandleAllocated()) PostMessage(target->Handle(), WM_LBUTTONUP, 0, 0);
          }
        }
        if (accepted) {
          FSavedDisplayText = Text();
          if (list->ValueIsDisplay()) {
            const std::string typed = Text();
            AssignLookupValue(typed);
            AssignDisplayValue(typed);
            // The field is written here, so the comparison with the list's value in step 5 finds
            // no difference for it.
            if (Field() && Field()->AsString() != typed) Field()->SetText(typed);
          } else if (!IsFieldDefinedLookup()) {
            if (list->ValueField()) list->SetLookupValueOnly(list->ValueField()->AsString());
            if (!ownSet) SetText(FTypedText);
          }
        } else {
          AssignDisplayValue(FSavedDisplayText);
          if (Text() != FSavedDisplayText) SetText(FSavedDisplayText);
          AssignLookupValue(FSavedLookupValue);
          // A refused text leaves early, past the closing event and the final step, so the flag
          // and the mouse hook are released here.
          FClosing = false;
          RemoveMouseHook();
          return;
        }
      }
    } else if (Accept && !wasMatch && Style == TxqDBLookupComboStyle::csDropDown && Text() != FSavedDisplayText) {
      AssignDisplayValue(FSavedDisplayText);
      if (!IsFieldDefinedLookup()) list->SetLookupValueOnly(FSavedLookupValue);
      SetText(FSavedDisplayText);
    }
    // 5. Writing.
    if (Accept) {
      if (!ownSet) {
        // Unbound combo: a row that was found supplies the text directly, as there is no field to
        // write. A text without a row is either cleared or replaced by the saved one, depending on
        // AllowClearKey.
        if (wasMatch && !accepted)
          SetText(list->ValueIsDisplay() ? list->Value() : list->DisplayField() ? list->DisplayField()->AsString() : Text());
        if (wasMatch) {
          TakeListText();
        } else if ((!accepted && Style == TxqDBLookupComboStyle::csDropDownList) || !list->ValueIsDisplay()) {
          if (AllowClearKey) {
            SetText(std::string());
            list->SetLookupValueOnly(std::string());
          } else if (!accepted) {
            AssignDisplayValue(FSavedDisplayText);
            AssignLookupValue(FSavedLookupValue);
          }
        }
      } else if (IsFieldDefinedLookup()) {
        Update();
        hideList();
        bool modified = false;
        WriteLinkedValues(modified);
        Accept = modified;
        if (Field()) SetText(Field()->AsString());
        SelectAll();
      } else if (FDataFieldLink->Editing()) {
        // From here Accept no longer means that the user agreed but that some value really
        // changed. Choosing the row already stored ends with false.
        Accept = false;
        for (TField* lf : {list->LinkedField2(), list->LinkedField3()}) {
          // Linked fields are read from the lookup table's current row, which is the user's choice
          // only if a row is marked.
          if (!lf || list->MarkedRow() < 0) continue;
          if (TField* target = ownSet->FindField(lf->FieldName())) {
            if (target->Text() != lf->Text()) Accept = true;
            target->SetText(lf->Text());
          }
        }
        TField* f = Field();
        if (f && f->AsString() != list->Value()) Accept = true;
        // A list-only combo writes only a value of the list: a text without a row (whose search
        // cleared the lookup value) would otherwise empty the field.
        if (Style == TxqDBLookupComboStyle::csDropDownList && !wasMatch && !accepted) Accept = false;
        if (Accept && f) {
          // While set, it keeps WriteLinkedValues from running when the field's change comes back
          // to the combo.
          FWritingLinks = true;
          if (Style == TxqDBLookupComboStyle::csDropDownList && !wasMatch && !list->ValueIsDisplay()) SetText(list->DisplayValue());
          try {
            f->SetText(list->Value());
          } catch (...) {
            // A refused value is undone only if the focus has gone. A user still in the combo
            // keeps the text and can correct it.
            if (!Focused()) {
              list->SetDisplayTextOnly(FSavedDisplayText);
              list->SetLookupValueOnly(FSavedLookupValue);
              SetText(FSavedDisplayText);
            }
            Invalidate();
            throw;
          }
        } else if (Style == TxqDBLookupComboStyle::csDropDownList && !wasMatch) {
          list->SetDisplayTextOnly(FSavedDisplayText);
          if (OnNotInList && !accepted) list->SetLookupValueOnly(FSavedLookupValue);
          SetText(FSavedDisplayText);
        }
        FWritingLinks = false;
        Invalidate();
      } else {
        // The data set is not in edit state, so nothing was written and the close-up reports no
        // change.
        Accept = false;
      }
    }
    // 6.
    hideList();
    Invalidate();
    if (!IsTextEditable()) HideComboCaret();
    // 7.
    if (Accept) {
      TDataSet* table = LookupTable();
      if (table && table->Active()) {
        IxqFrameworkTable* ft = AsFrameworkTable(table);
        // The counter is raised round the resync and lowered on both ways out, since an unbalanced
        // count would outlast this call.
        if (ft) ft->ChangeFindCounter(1);
        try {
          table->UpdateCursorPos();
          table->Resync({});
        } catch (...) {
          if (ft) ft->ChangeFindCounter(-1);
          throw;
        }
        if (ft) ft->ChangeFindCounter(-1);
      }
      // What was just accepted becomes the state that Esc and a refused text return to.
      FSavedDisplayText = Text();
      FSavedLookupValue = LookupValue();
    }
    // 8.
    SetModified(Accept);
    if (OnCloseUp) OnCloseUp(this, LookupTable(), DataSource() ? ownSet : nullptr, Accept);
  } catch (...) {
    // The clean-up covers all flags set above. If FClosing stayed true, later calls would return
    // at the first test and the list could not be closed any more.
    hideList();
    FInNotInList = false;
    FWritingLinks = false;
    Invalidate();
    FClosing = false;
    RemoveMouseHook();
    throw;
  }
  // 9.
  FClosing = false;
  RemoveMouseHook();
}

void TxqDBCustomLookupCombo::CloseUpFromInput(bool Accept) {
  RunGuarded([&] { CloseUp(Accept); });
}

void TxqDBCustomLookupCombo::InputCloseUp(bool Accept) {
  // The pending search and the taking of the text come first, because TakeListText starts the edit
  // that CloseUp looks for before it writes. They have a guard of their own, apart from the one
  // round the close-up.
  RunGuarded([&] {
    CommitPendingSearch();
    if (FMatchFound) TakeListText();
  });
  CloseUpFromInput(Accept);
}
