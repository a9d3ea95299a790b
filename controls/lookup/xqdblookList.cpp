// The lookup list (a grid over the lookup table that marks the record of the current value), the
// combo's drop-down grid, and DropDown with the list's size and place on the screen.
#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqstr.h"
#include "controls/lookup/xqdblook.h"
#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

namespace {

const char* const DuplicateListSourceText = "Unable to use duplicate DataSource and LookupSource";

// Empty text yields one empty name, so the result is never empty and callers may use names[0] or
// names.back() unchecked. A trailing semicolon yields a last empty name: "A;B;" gives "A", "B" and
// "", because start may equal the size of the text and still pass the loop test.
std::vector<std::string> SplitNames(const std::string& Text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= Text.size()) {
    const size_t p = Text.find(';', start);
    names.push_back(Text.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return names;
}

// The first tab-separated part of a Selected line.
std::string FirstPart(const std::string& Line) { return Line.substr(0, Line.find('\t')); }

}  // namespace

// ==== TxqDBLookupList ==================================================================================

TxqDBLookupList::TxqDBLookupList(TComponent* AOwner, TxqDBCustomLookupCombo* Combo)
    : TxqCustomDBGrid(AOwner), FOwnerCombo(Combo), FListFieldLink(std::make_unique<TFieldDataLink>()) {
  FListFieldLink->Control = this;
  FListFieldLink->OnDataChange = [this](TObject* Sender) { ListDataChange(Sender); };
  FListFieldLink->OnUpdateData = [this](TObject*) {
    if (TField* f = FListFieldLink->Field()) f->SetText(FLookupValue);
  };
  // Both links must be active: the list field supplies the value and the lookup table supplies the
  // record it belongs to, and SetValue does nothing while the latter is closed.
  FListFieldLink->OnActiveChange = [this](TObject* Sender) {
    if (FListFieldLink->Active() && DataLink()->Active()) ListDataChange(Sender);
  };
  WriteBackWidths = false;
  SetOptions({dgRowSelect, dgRowLinesDisableFixed});
  SetFixedCols(0);
  SetFixedRows(0);
  SetBounds(Left(), Top(), 121, 97);
  // The grid shows the lookup table through the list's own source.
  FLookupSource = new TDataSource(this);
  // The base method is named in full because this class's own SetDataSource attaches the list
  // field link, not the grid.
  TxqCustomDBGrid::SetDataSource(FLookupSource);
}

TxqDBLookupList::~TxqDBLookupList() {
  // The handler goes first, so that detaching the source cannot call back into ListDataChange
  // while the list is being destroyed.
  FListFieldLink->OnDataChange = nullptr;
  FListFieldLink->SetDataSource(nullptr);
  FListFieldLink.reset();
}

// Nothing happens during loading, since the fields may not be set up yet; Loaded calls this again.
// Without a list field the current value stays as it is.
void TxqDBLookupList::ListDataChange(TObject*) {
  if (ComponentState().Contains(csLoading)) return;
  if (TField* f = FListFieldLink->Field()) SetValue(f->AsString());
}

// LocateCurrentValue refuses to search without a window handle, so the value is looked up again
// once the window exists. SetValue itself calls HandleNeeded, so this can run inside a SetValue
// call.
void TxqDBLookupList::CreateWnd() {
  TxqCustomDBGrid::CreateWnd();
  ListDataChange(this);
}

void TxqDBLookupList::Loaded() {
  TxqCustomDBGrid::Loaded();
  ListDataChange(this);
}

void TxqDBLookupList::Notification(TComponent* AComponent, TOperation Operation) {
  TxqCustomDBGrid::Notification(AComponent, Operation);
  if (Operation == opRemove && FListFieldLink && AComponent == FListFieldLink->DataSource()) SetDataSource(nullptr);
}

TDataSet* TxqDBLookupList::LookupTable() const { return FLookupSource ? FLookupSource->DataSet() : nullptr; }

// A source that shares the lookup table is refused, because searching the lookup table would then
// move the very record the value is read from. The check comes before the assignment, so the old
// source stays attached when it throws.
void TxqDBLookupList::SetDataSource(TDataSource* Value) {
  // The list field link's source (the grid's own is the lookup source).
  if (Value && (Value == FLookupSource || (Value->DataSet() && Value->DataSet() == LookupTable())))
    throw EInvalidOperation(DuplicateListSourceText);
  FListFieldLink->SetDataSource(Value);
}

// Null detaches the table; an object that is no data set throws. Both checks come before the
// source is touched, so a refused table leaves the old one in place. The combo's own data set is
// refused for the same reason as in SetDataSource.
void TxqDBLookupList::SetLookupTable(TObject* Value) {
  if (!FLookupSource) {
    ApplicationMessageBox("Lookup Source is not created", "", MB_OK);
    return;
  }
  auto* table = dynamic_cast<TDataSet*>(Value);
  if (Value && !table) throw EInvalidOperation("LookupSource must be connected to TTable component");
  if (table) {
    TDataSet* comboSet = FOwnerCombo && FOwnerCombo->DataSource() ? FOwnerCombo->DataSource()->DataSet() : nullptr;
    if (table == comboSet || table == FListFieldLink->DataSet()) throw EInvalidOperation(DuplicateListSourceText);
  }
  FLookupSource->SetDataSet(table);
  LookupChanged();
}

// Replaces both the remembered source and the grid's, which must stay the same object. The source
// made in the constructor is owned by the list as a component, so it is not freed here. Null is
// accepted, which is why LookupTable and SetLookupTable test FLookupSource.
void TxqDBLookupList::SetLookupSource(TDataSource* Value) {
  if (Value && (Value == FListFieldLink->DataSource() ||
                (Value->DataSet() && Value->DataSet() == FListFieldLink->DataSet())))
    throw EInvalidOperation(DuplicateListSourceText);
  FLookupSource = Value;
  TxqCustomDBGrid::SetDataSource(Value);
  LookupChanged();
}

void TxqDBLookupList::SetLookupField(const std::string& Value) {
  if (Value == FLookupField) return;
  FLookupField = Value;
  LookupChanged();
}

void TxqDBLookupList::SetListOptions(TxqDBLookupListOptions Value) {
  // The title option is also compared with the grid's real options, so equal list options are
  // still applied when the grid's titles do not agree with them.
  if (Value == FListOptions && TxqCustomDBGrid::Options().Contains(dgTitles) == Value.Contains(loTitles)) return;
  FListOptions = Value;
  TxqDBGridOptions o{dgRowSelect, dgRowLinesDisableFixed};
  if (Value.Contains(loColLines)) o.Include(dgColLines);
  if (Value.Contains(loRowLines)) o.Include(dgRowLines);
  // FTitleRows is the offset between the two ways of counting rows: grid row = data row +
  // FTitleRows. FMarkedRow and the link's ActiveRecord count data rows, while Row, CellRect and
  // InvalidateRow count grid rows.
  FTitleRows = 0;
  if (Value.Contains(loTitles)) {
    o.Include(dgTitles);
    FTitleRows = 1;
  }
  SetOptions(o);
}

// The remembered values are cleared before ListDataChange, since SetValue may skip a value equal
// to the one it holds, and that one was found through the old table or fields.
void TxqDBLookupList::LookupChanged() {
  MapLookupFields(true);
  LayoutChanged();
  FLookupValue.clear();
  FLinkedValue2.clear();
  FLinkedValue3.clear();
  ListDataChange(this);
}

// Resolves the field names to the lookup table's field objects. All pointers are reset first, so
// with a closed table or no lookup field they end up null instead of pointing at fields that are
// gone. With "Code;Region", Code becomes the value field and Region the second linked field. Only
// a missing first field can throw; a missing second or third one just stays null.
void TxqDBLookupList::MapLookupFields(bool RaiseIfMissing) {
  FDisplayField = FValueField = FLinkedField2 = FLinkedField3 = nullptr;
  TDataSet* ds = DataLink()->DataSet();
  if (!DataLink()->Active() || FLookupField.empty() || !ds) return;
  const std::vector<std::string> names = SplitNames(FLookupField);
  FValueField = ds->FindField(names[0]);
  if (!FValueField && RaiseIfMissing) throw EInvalidOperation(Format("Field '%s' not found", {FLookupField}));
  if (names.size() > 1) FLinkedField2 = ds->FindField(names[1]);
  if (names.size() > 2) FLinkedField3 = ds->FindField(names[2]);
  if (FLinkedField3) FMappedFieldCount = 3;
  else if (FLinkedField2) FMappedFieldCount = 2;
  else if (FValueField) FMappedFieldCount = 1;
  // The combo's field may define the lookup itself, and that definition overrides the names above.
  // Its links come in pairs of data field and lookup field, so the odd positions are taken:
  // "CustNo;Id;Region;Area" makes Id the value field and Area the second linked field. The first
  // pair with an empty half ends the loop.
  if (FOwnerCombo && FOwnerCombo->IsFieldDefinedLookup()) {
    TDataSet* comboSet = FOwnerCombo->DataSource()->DataSet();
    if (Selected()->Count() == 0) {
      const std::vector<std::string> entry = SplitNames(GetLookupFieldOfField(comboSet, FOwnerCombo->DataField()));
      if (entry.size() > 3) FDisplayField = ds->FindField(entry[3]);
    }
    const std::vector<std::string> links = SplitNames(GetLookupLinkOfField(comboSet, FOwnerCombo->DataField()));
    TField** targets[] = {&FValueField, &FLinkedField2, &FLinkedField3};
    for (size_t pair = 0; pair < 3 && pair * 2 + 1 < links.size(); ++pair) {
      if (links[pair * 2].empty() || links[pair * 2 + 1].empty()) break;
      *targets[pair] = ds->FindField(links[pair * 2 + 1]);
    }
  }
  if (FValueField) {
    // The first column of Selected decides the display field, ahead of the field's own definition.
    // If no display field is found by then, the value field is shown.
    if (Selected()->Count() > 0 && Selected()->Get(0).find('\t') != std::string::npos)
      FDisplayField = ds->FindField(FirstPart(Selected()->Get(0)));
    if (!FDisplayField) FDisplayField = FValueField;
  }
}

// Passes false, so that rebuilding the layout does not throw over a missing field. Without a value
// field no columns are mapped here.
void TxqDBLookupList::BuildFieldMap() {
  MapLookupFields(false);
  if (!FValueField) return;
  // With UseTFields the grid maps every visible field of the lookup table; without it the lines
  // of Selected.
  TxqCustomDBGrid::BuildFieldMap();
}

// Stretches the last column over the rest of the client area. With a client width of 200, columns
// of 80 and 40 and column lines, sum is 122 and the last column gets 78. If the others leave 15
// pixels or less, the last column keeps its width; a single column takes the whole width.
void TxqDBLookupList::UpdateColumnWidths() {
  TxqCustomDBGrid::UpdateColumnWidths();
  const Integer n = DataLink()->FieldCount();
  if (n == 0 || ColCount() < n) return;
  Integer sum = 0;
  for (Integer i = 0; i < n - 1; ++i) sum += ColWidths(i) + (FListOptions.Contains(loColLines) ? 1 : 0);
  const Integer client = ClientWidth();
  if (n == 1 || sum < client - 15) SetColWidths(n - 1, std::max(client - sum, 1));
}

void TxqDBLookupList::WMSize(TMessage& M) {
  if (ComponentState().Contains(csDestroying)) return;
  // A hidden list ignores size changes, except while DropDown raises SizingForDrop to lay the list
  // out before showing it.
  if (!Visible() && !SizingForDrop) return;
  TxqCustomDBGrid::WMSize(M);
  UpdateColumnWidths();
  // The framework grid sizes its bar by its own rows, which all show; the bar is the records'.
  UpdateVertScrollBar();
}

// A combo hidden inside a grid must not search, as that would move the lookup table's record for a
// control nobody sees. A list without a combo may not search at all when its parent is such a
// grid.
bool TxqDBLookupList::CanSearch() const {
  if (FOwnerCombo) return FOwnerCombo->Visible() || !FOwnerCombo->Parent() ||
                          !FOwnerCombo->Parent()->InheritsFrom("TxqCustomDBGrid");
  return !Parent() || !Parent()->InheritsFrom("TxqCustomDBGrid");
}

// Takes a new value and works out the text to display for it. HandleNeeded comes first because
// LocateCurrentValue gives up without a handle.
void TxqDBLookupList::SetValue(const std::string& V) {
  HandleNeeded();
  if (FListFieldLink->Active() && DataLink()->Active() &&
      (FListFieldLink->DataSource() == FLookupSource || FListFieldLink->DataSet() == DataLink()->DataSet()))
    throw EInvalidOperation(DuplicateListSourceText);
  const bool onFirstRow = Row() == FTitleRows;
  // An equal value is skipped only while the grid stands off its first data row. On the first row
  // it is searched again, since the table may merely be at its start and not on the value's
  // record.
  if ((V == FLookupValue && !onFirstRow) || !DataLink()->Active() || !FValueField) return;
  FLookupValue = V;
  FMarkedRow = -1;
  // Inside DataChanged the text is read straight from the combo's field: a search here would move
  // the lookup table again in the middle of its own change.
  if (FDataChangeDepth > 0 && FOwnerCombo && FOwnerCombo->IsFieldDefinedLookup()) {
    FDisplayText = FOwnerCombo->Field() ? FOwnerCombo->Field()->AsString() : std::string();
  } else if (ValueIsDisplay()) {
    FDisplayText = V;
  } else if (CanSearch()) {
    // Locating moves the lookup table to the value's record, so the display field can then be read
    // from it. A value that is not found shows as empty text.
    LocateCurrentValue(false);
    if (FValueFound && FDisplayField) FDisplayText = FDisplayField->AsString();
    else FDisplayText.clear();
  }
}

// Moves the lookup table to the current value by the first route that fits: a locate search, a key
// of several parts, a detail search, or a single-field key. The combo's field takes precedence
// over FLookupValue. If no route applies, the result is false and the table is not moved.
bool TxqDBLookupList::FindCurrentValue() {
  FValueFound = false;
  if (!HandleAllocated() || !CanSearch() || FLookupField.empty()) return false;
  TxqDBCustomLookupCombo* combo = FOwnerCombo;
  const std::string v = combo && combo->Field() ? combo->Field()->AsString() : FLookupValue;
  IxqFrameworkTable* ft = AsFrameworkTable(LookupTable());
  if (!combo || combo->UseLocateSearch()) {
    const bool cs = combo && combo->SeqSearchOptions.Contains(ssoCaseSensitive);
    if (combo) FValueFound = combo->LocateLookupValue(v, FLookupField, false, cs, true);
    else FValueFound = LocateIfDifferent(LookupTable(), v, FValueField ? FValueField->FieldName() : FLookupField, 0, cs);
  } else if (ft && FLinkedField2) {
    // The key parts go in the order of the names in the lookup field, which is the index
    // LocateCurrentValue has chosen through SetLookupOrder(false) before calling this.
    std::vector<std::string> keys{v, combo->RefreshLinkedValue2()};
    if (FLinkedField3) keys.push_back(combo->RefreshLinkedValue3());
    FValueFound = ft->FindKey(keys);
  } else if (combo->IsDetailLookup()) {
    FValueFound = combo->FindLookupValue(v, FLookupField, false);
  } else if (ft) {
    FValueFound = ft->FindKey({v});
  }
  return FValueFound;
}

// The record is searched by FLookupValue, not by S; S only becomes the displayed text. Where value
// and display are the same field, S also becomes the value. Otherwise the value is re-read from
// the record found, and if there is none both text and value are cleared.
void TxqDBLookupList::SetDisplayText(const std::string& S) {
  if (S == FDisplayText && Row() != FTitleRows) return;
  FValueFound = false;
  if (DataLink()->Active() && FDisplayField) {
    FMarkedRow = -1;
    TxqDBCustomLookupCombo* combo = FOwnerCombo;
    const bool cs = combo && combo->SeqSearchOptions.Contains(ssoCaseSensitive);
    IxqFrameworkTable* ft = AsFrameworkTable(LookupTable());
    if (!combo || combo->UseLocateSearch()) {
      FValueFound = combo ? combo->LocateLookupValue(FLookupValue, FLookupField, false, cs, false)
                          : LocateIfDifferent(LookupTable(), FLookupValue, FLookupField, 0, cs);
    } else if (ft && FLinkedField2) {
      std::vector<std::string> keys{FLookupValue, combo->RefreshLinkedValue2()};
      if (FLinkedField3) keys.push_back(combo->RefreshLinkedValue3());
      FValueFound = ft->FindKey(keys);
    } else if (ft && GetMasterSourceProp(LookupTable())) {
      FValueFound = combo->FindLookupValue(FLookupValue, FLookupField, false);
    } else if (ft && ft->IndexFieldCount() > 0) {
      FValueFound = ft->FindKey({FLookupValue});
    } else {
      FValueFound = LocateIfDifferent(LookupTable(), FLookupValue, FLookupField, 0, cs);
    }
  }
  if (FOwnerCombo) {
    FOwnerCombo->FMatchFound = FValueFound;
    FOwnerCombo->FTypedText = FOwnerCombo->Text();
    // Empty search text counts as a match, so an emptied combo is not treated as holding an
    // unknown entry.
    if (FOwnerCombo->SearchText().empty()) FOwnerCombo->FMatchFound = true;
  }
  FDisplayText = S;
  if (ValueIsDisplay()) {
    FLookupValue = S;
  } else if (FValueFound && FValueField) {
    FLookupValue = FValueField->AsString();
  } else if (!FValueFound) {
    FDisplayText.clear();
    FLookupValue.clear();
  }
}

// Searches in key order and, with Reorder, switches the table to display order afterwards. A
// field-defined lookup takes its own branch, which also refreshes the remembered values; the other
// branch leaves the search to FindCurrentValue.
bool TxqDBLookupList::LocateCurrentValue(bool Reorder) {
  FValueFound = false;
  if (!HandleAllocated() || !CanSearch()) return false;
  TDataSet* table = LookupTable();
  IxqFrameworkTable* ft = AsFrameworkTable(table);
  // The find counter stays raised for the whole search. The guard's destructor lowers it again on
  // each way out, the early returns and exceptions included, so the calls stay balanced.
  if (ft) ft->ChangeFindCounter(1);
  struct Lower {
    IxqFrameworkTable* T;
    ~Lower() {
      if (T) T->ChangeFindCounter(-1);
    }
  } lower{ft};
  TxqDBCustomLookupCombo* combo = FOwnerCombo;
  if (combo && combo->IsFieldDefinedLookup()) {
    TDataSet* comboSet = combo->DataSource()->DataSet();
    TField* df = comboSet->FindField(combo->DataField());
    std::vector<std::string> pairs;
    if (df && df->Lookup()) {
      // The two lists are interleaved into the pair form used for links: keys "A;B" and lookup
      // keys "X;Y" become A, X, B, Y.
      const std::vector<std::string> keys = SplitNames(df->KeyFields), lkeys = SplitNames(df->LookupKeyFields);
      for (size_t i = 0; i < keys.size() && i < lkeys.size(); ++i) {
        pairs.push_back(keys[i]);
        pairs.push_back(lkeys[i]);
      }
    } else {
      pairs = SplitNames(GetLookupLinkOfField(comboSet, combo->DataField()));
    }
    if (pairs.size() >= 2) {
      // Takes the last complete pair; d is the field in the combo's data set and l the one in the
      // lookup table. With 4 entries these are entries 2 and 3, and with 5 as well, because the
      // odd one at the end is left out.
      const std::string d = pairs[pairs.size() - 2 - (pairs.size() % 2)], l = pairs[pairs.size() - 1 - (pairs.size() % 2)];
      TField* dfield = comboSet->FindField(d);
      const std::string v = dfield ? dfield->AsString() : std::string();
      if (combo->IsDetailLookup() || ft) {
        if (!combo->IsDetailLookup()) SetLookupOrder(false);
        FValueFound = combo->FindLookupValue(v, l, false);
      } else {
        FValueFound = combo->LocateLookupValue(v, l, false, false, false);
      }
    }
    // The reorder comes before First below, so a failed search ends on the first record in display
    // order.
    if (Reorder) SetLookupOrder(true);
    if (FValueFound) {
      if (FValueField) FLookupValue = FValueField->AsString();
      if (FLinkedField2) FLinkedValue2 = FLinkedField2->AsString();
      if (FLinkedField3) FLinkedValue3 = FLinkedField3->AsString();
    } else {
      if (table && table->Active()) table->First();
      FLookupValue.clear();
      if (FLinkedField2) FLinkedValue2.clear();
      if (FLinkedField3) FLinkedValue3.clear();
      // The list is repainted at once, so that the row marked for the old value does not stay on
      // the screen.
      Invalidate();
      Update();
    }
    return FValueFound;
  }
  if (!FLookupField.empty()) SetLookupOrder(false);
  // In dsSetKey the table's buffer holds key values being entered, and a search would disturb
  // them. Only the order has been set by now.
  if (table && table->State() == dsSetKey) return false;
  // A combo without a data source has no field to read, so its text is the value to look for.
  if (combo && !combo->DataSource() && ValueIsDisplay()) {
    FLookupValue = combo->Text();
    FDisplayText = combo->Text();
  }
  FindCurrentValue();
  // Only a reordering call reports the match to the combo; a plain lookup from SetValue leaves the
  // combo's match state alone.
  if (Reorder) {
    if (combo) {
      combo->FMatchFound = FValueFound;
      combo->FTypedText = combo->Text();
      if (combo->SearchText().empty()) combo->FMatchFound = true;
    }
    SetLookupOrder(true);
    if (!FValueFound && table && table->Active()) table->First();
  }
  return FValueFound;
}

void TxqDBLookupList::SetLookupOrder(bool ByDisplay) {
  // Only framework tables (TTable and its descendants) are reordered; the engine's tables keep the
  // order they were opened in.
  TDataSet* table = LookupTable();
  if (!table || !table->InheritsFrom("TTable") || HasQueryText(table)) return;
  IxqFrameworkTable* ft = AsFrameworkTable(table);
  TxqDBCustomLookupCombo* combo = FOwnerCombo;
  if (!ByDisplay) {
    // With a master source the search uses the last name of the lookup field. The current value is
    // read before the index changes and then searched again, so the table returns to its record in
    // the new order.
    if (GetMasterSourceProp(table) && combo) {
      const std::vector<std::string> names = SplitNames(FLookupField);
      combo->FSearchFieldName = names.back();
      TField* f = table->FindField(combo->FSearchFieldName);
      const std::string v = f ? f->AsString() : std::string();
      if (ft) ft->ChooseIndexForFields(FLookupField);
      combo->FindLookupValue(v, combo->FSearchFieldName, false);
    } else if (ft) {
      ft->ChooseIndexForFields(FLookupField);
    } else {
      SetStrProp(table, "IndexFieldNames", FLookupField);
    }
    return;
  }
  if (!combo || !combo->OrderByDisplay) return;
  // With no columns chosen, a line for the display field is added in the form name, width and
  // title, separated by tabs, and the order of the table stays as it was.
  if (Selected()->Count() == 0) {
    TField* f = FDisplayField ? FDisplayField : table->FindField(SplitNames(FLookupField)[0]);
    if (f) Selected()->Add(f->FieldName() + "\t" + IntToStr(f->DisplayWidth()) + "\t" + f->DisplayLabel());
    return;
  }
  // Display order means the order of the first column in Selected. As above, the value is read
  // before the index changes, so that a table with a master can be brought back to it.
  const std::string first = FirstPart(Selected()->Get(0));
  TField* f = table->FindField(first);
  const std::string v = f ? f->AsString() : std::string();
  if (ft) ft->ChooseIndexForFields(first);
  if (GetMasterSourceProp(table)) {
    combo->FSearchFieldName = first;
    combo->FindLookupValue(v, first, false);
  }
}

Integer TxqDBLookupList::ActiveDataRow() const { return DataLink()->Active() ? DataLink()->ActiveRecord() : -1; }

// Decides by row only, so whole rows are marked. As a side effect it records the marked row in
// FMarkedRow, which painting the focus rectangle, scrolling and the keys rely on.
bool TxqDBLookupList::IsCellHighlighted(Integer DataCol, Integer DataRow, TGridDrawState State,
                                        const std::string& Text) {
  (void)DataCol;
  (void)State;
  (void)Text;
  if (!DataLink()->Active() || !FValueField) return false;
  // While the mouse or a key is selecting, FLookupValue still holds the old choice, so the grid's
  // current row is marked instead.
  if (CanChangeValue() && (FMouseSelecting || FKeyboardSelecting)) {
    const bool h = DataRow + FTitleRows == Row();
    if (h) FMarkedRow = DataRow;
    return h;
  }
  // Switching the link's active record lets the fields be read for another visible row without
  // moving the table. It must be put back even when reading throws, or the grid would go on
  // working with the wrong record. The linked values must match too, as the first field alone may
  // not be unique.
  const Integer old = DataLink()->ActiveRecord();
  bool h = false;
  try {
    DataLink()->SetActiveRecord(DataRow);
    h = FLookupValue == FValueField->AsString() && (!FLinkedField2 || FLinkedValue2 == FLinkedField2->AsString()) &&
        (!FLinkedField3 || FLinkedValue3 == FLinkedField3->AsString());
  } catch (...) {
    DataLink()->SetActiveRecord(old);
    throw;
  }
  DataLink()->SetActiveRecord(old);
  if (h) FMarkedRow = DataRow;
  return h;
}

// A list without a data source can always be changed; a bound one only while its link is editing.
bool TxqDBLookupList::CanChangeValue() { return !FListFieldLink->DataSource() || FListFieldLink->Editing(); }

// Takes the lookup table's current record as the new value. The link is marked as modified so that
// UpdateRecord later writes the value to the list field. OnClick fires even when the value could
// not be taken, for example with a read-only combo.
void TxqDBLookupList::SelectCurrentRow() {
  const bool readOnly = FOwnerCombo && FOwnerCombo->ReadOnly();
  if (CanChangeValue() && !readOnly && FDisplayField) {
    if (FListFieldLink->Editing()) FListFieldLink->Modified();
    FDisplayText = FDisplayField->AsString();
    FLookupValue = ValueIsDisplay() || !FValueField ? FDisplayText : FValueField->AsString();
    if (FLinkedField2) FLinkedValue2 = FLinkedField2->AsString();
    if (FLinkedField3) FLinkedValue3 = FLinkedField3->AsString();
  }
  if (OnClick) OnClick(this);
}

void TxqDBLookupList::Paint() {
  TxqCustomDBGrid::Paint();
  // Drawn after the cells, so they do not cover it. The rectangle spans the first to the last
  // column of the marked row and is left out when that row has no height on the screen.
  if ((Focused() || FDrawFocused) && FMarkedRow >= 0 && ColCount() > 0) {
    const Integer row = FMarkedRow + FTitleRows;
    TRect first = CellRect(0, row), last = CellRect(ColCount() - 1, row);
    if (first.Height() > 0) Canvas()->DrawFocusRect(TRect{first.Left, first.Top, last.Right, last.Bottom});
  }
}

void TxqDBLookupList::CMEnter(TMessage& M) {
  TxqCustomDBGrid::CMEnter(M);
  // Paint draws the focus rectangle only with the focus (or FDrawFocused), so the marked row is
  // repainted on entering, and on leaving in CMExit.
  if (FMarkedRow >= 0) InvalidateRow(FMarkedRow + FTitleRows);
}

void TxqDBLookupList::CMExit(TMessage& M) {
  try {
    // Writes the chosen value to the list field through OnUpdateData. If that throws, the focus is
    // taken back before the exception goes on, so the user stays with the value that was refused.
    FListFieldLink->UpdateRecord();
  } catch (...) {
    SetFocus();
    throw;
  }
  TxqCustomDBGrid::CMExit(M);
  if (FMarkedRow >= 0) InvalidateRow(FMarkedRow + FTitleRows);
}

void TxqDBLookupList::LinkActive(bool Active) {
  TxqCustomDBGrid::LinkActive(Active);
  // A closed lookup table's fields are gone with it.
  if (!DataLink()->Active()) MapLookupFields(false);
  // Setting an empty value first keeps the real one from being skipped as unchanged. During the
  // combo's custom search the value is left alone.
  if (DataLink()->Active() && !(FOwnerCombo && FOwnerCombo->FCustomSearching)) {
    SetValue(std::string());
    ListDataChange(this);
  }
}

void TxqDBLookupList::DataChanged() {
  TxqCustomDBGrid::DataChanged();
  // A detail lookup (a framework table following its master) re-reads the combo's value; engine
  // tables are never detail lookups.
  TDataSet* table = LookupTable();
  if (FOwnerCombo && FOwnerCombo->IsDetailLookup() && table && table->State() == dsBrowse && FOwnerCombo->Field() &&
      !ComponentState().Contains(csLoading) && FDataChangeDepth == 0) {
    // The value is cleared so that SetValue takes the combo's value afresh. The depth counter
    // stops the recursion: handling the field's change can move the lookup table, which would lead
    // back here. It is lowered on exceptions too, or later changes would be ignored.
    FLookupValue.clear();
    ++FDataChangeDepth;
    try {
      FOwnerCombo->FieldDataChanged();
    } catch (...) {
      --FDataChangeDepth;
      throw;
    }
    --FDataChangeDepth;
  }
}

// The mark follows its record: a marked row of 5 becomes 2 after a scroll by 3. Once it leaves the
// visible rows it becomes -1, meaning no marked row.
void TxqDBLookupList::Scroll(Integer Distance) {
  if (Visible() && FMarkedRow >= 0) {
    FMarkedRow -= Distance;
    if (FMarkedRow < 0 || FMarkedRow >= std::max<Integer>(VisibleRowCount(), 1)) FMarkedRow = -1;
  }
  TxqCustomDBGrid::Scroll(Distance);
}

void TxqDBLookupList::WMVScroll(TMessage& M) {
  if (!Visible() || !DataLink()->Active()) return;
  TWMScroll s{M};
  switch (s.ScrollCode()) {
    // The steps go one record past the edge, so each click scrolls the window by one row instead
    // of moving within it. With the active record at 3, line up moves by -4; with 8 records shown,
    // line down moves by 5.
    case SB_LINEUP: DataLink()->MoveBy(-DataLink()->ActiveRecord() - 1); break;
    case SB_LINEDOWN: DataLink()->MoveBy(DataLink()->RecordCount() - DataLink()->ActiveRecord()); break;
    case SB_THUMBPOSITION:
      // The thumb can jump any distance, so the mark is dropped until IsCellHighlighted finds the
      // value's row again.
      FMarkedRow = -1;
      TxqCustomDBGrid::WMVScroll(M);
      break;
    default: TxqCustomDBGrid::WMVScroll(M); break;
  }
}

// Decides whether the grid may handle a key, and prepares the row it starts from. False means the
// key has been refused or already dealt with.
bool TxqDBLookupList::AcceptsKey(Word& Key) {
  if (Key == VK_INSERT) return false;
  // Only codes 33 to 40 go on from here: Page Up, Page Down, End, Home and the four arrows.
  if (Key <= 32 || Key > 40) return true;
  FListFieldLink->Edit();
  if (FOwnerCombo) FOwnerCombo->SetModified(true);
  // The arrows are refused when the link could not be put into edit mode, since each arrow step
  // would choose a new value.
  if (Key >= VK_LEFT && Key <= VK_DOWN && !CanChangeValue()) return false;
  if (!LookupTable() || !LookupTable()->Active()) return true;
  // The list may have been scrolled away from the marked row without a new choice; the key must
  // start from the mark, not from where scrolling left the record.
  if (FMarkedRow >= 0 && FMarkedRow != DataLink()->ActiveRecord()) {
    DataLink()->MoveBy(FMarkedRow - DataLink()->ActiveRecord());
    return true;
  }
  if (FMarkedRow >= 0) return true;
  // The value exists but its row has been scrolled out of view, so the table goes back to it
  // before the key moves on.
  if (FValueFound) {
    LocateCurrentValue(true);
    return true;
  }
  // There is no current value, so the first key press takes the first record. Returning false
  // keeps the grid from moving on to the second one.
  LookupTable()->First();
  Word zero = 0;
  if (OnKeyDown) OnKeyDown(this, zero, {});
  InvalidateRow(FTitleRows);
  SelectCurrentRow();
  return false;
}

void TxqDBLookupList::KeyDown(Word& Key, TShiftState Shift) {
  if (!AcceptsKey(Key)) return;
  // The grid's handling clears the key once it has moved the row, so the key is kept to take the
  // row it reached.
  const Word moved = Key;
  // The flag makes IsCellHighlighted mark the row being moved to. It is lowered on exceptions too,
  // or the list would go on marking the grid's row instead of the value's.
  FKeyboardSelecting = true;
  try {
    TxqCustomDBGrid::KeyDown(Key, Shift);
  } catch (...) {
    FKeyboardSelecting = false;
    throw;
  }
  FKeyboardSelecting = false;
  switch (moved) {
    case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_UP: case VK_DOWN:
      if (CanChangeValue()) {
        Invalidate();
        SelectCurrentRow();
      }
      break;
    default: break;
  }
}

void TxqDBLookupList::KeyPress(char& Key) {
  TxqCustomDBGrid::KeyPress(Key);
  // Escape resets the link, which reads the list field's stored value again, and the key is
  // consumed.
  if (Key == 27) {
    FListFieldLink->Reset();
    Key = 0;
  } else if (static_cast<unsigned char>(Key) >= 32) {
    DataLink()->Edit();
  }
}

// Moves to the pressed row and starts a selection; the value itself is taken only in MouseUp, so
// it can still change while dragging.
void TxqDBLookupList::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (!ComponentState().Contains(csDesigning) && CanFocus() && TabStop()) {
    SetFocus();
    TCustomForm* form = ::GetParentForm(this);
    // Another control may have refused to give up the focus; then the press must not select
    // anything.
    if (form && form->ActiveControl() != this) {
      ReleaseCapture();
      return;
    }
  }
  if (Shift.Contains(ssDouble)) {
    DblClick();
    return;
  }
  if (Button == mbLeft && FLookupSource && FDisplayField && DataLink()->Active()) {
    const TGridCoord hit = MouseCoord(X, Y);
    // Title rows and the empty space below the last record do not start a selection.
    if (hit.Y >= FTitleRows && hit.Y - FTitleRows < DataLink()->RecordCount()) {
      FListFieldLink->Edit();
      FMouseSelecting = true;
      // The timer runs every 60 ms while the button is held; MouseUp stops it.
      SetTimer(Handle(), 1, 60, nullptr);
      const Integer newRow = hit.Y - FTitleRows;
      if (FMarkedRow != newRow) {
        if (FMarkedRow >= 0) InvalidateRow(FMarkedRow + FTitleRows);
        InvalidateRow(hit.Y);
      }
      // MoveBy is relative: with one title row, a press on grid row 4 while record 1 is active
      // gives row 3 and a move by 2.
      DataLink()->MoveBy(newRow - DataLink()->ActiveRecord());
    }
  }
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TxqDBLookupList::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (FMouseSelecting && DataLink()->Active()) {
    const TGridCoord hit = MouseCoord(X, Y);
    if (hit.Y >= FTitleRows && hit.Y - FTitleRows < DataLink()->RecordCount())
      DataLink()->MoveBy(hit.Y - FTitleRows - DataLink()->ActiveRecord());
  }
  TxqCustomDBGrid::MouseMove(Shift, X, Y);
}

void TxqDBLookupList::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (FMouseSelecting) {
    KillTimer(Handle(), 1);
    FMouseSelecting = false;
    // The flag is already lowered here, so later painting marks the row by its value again.
    SelectCurrentRow();
  }
  TxqCustomDBGrid::MouseUp(Button, Shift, X, Y);
}

// ==== TxqPopupGrid ===================================================================================

TxqPopupGrid::TxqPopupGrid(TxqDBCustomLookupCombo* Combo) : TxqDBLookupList(Combo, Combo) {
  ControlStyle.Include(csNoDesignVisible);
  ControlStyle.Include(csReplicatable);
  AcquireFocus = false;
  SetTabStop(false);
  // A window on the desktop while its framework Parent stays the combo: the list may reach past
  // the combo's form, and it never takes the activation from it.
  SetTopLevelWhileChild(true);
  // The list never gets the focus, so this makes Paint draw the focus rectangle all the same.
  FDrawFocused = true;
}

void TxqPopupGrid::CreateParams(TCreateParams& Params) {
  TxqDBLookupList::CreateParams(Params);
  Params.Style |= WS_BORDER;
  // The extended style is replaced, not added to, so nothing set by the base class remains in it.
  // A tool window gets no taskbar button.
  Params.ExStyle = WS_EX_TOOLWINDOW;
  Params.WindowClass.style = CS_SAVEBITS;
}

void TxqPopupGrid::CreateWnd() {
  TxqDBLookupList::CreateWnd();
  OwnerCombo()->FieldDataChanged();
}

// Asks the combo's link instead of the list's own. A field-defined lookup also passes when the
// combo's source is already editing or inserting, or may start an edit by itself through AutoEdit.
bool TxqPopupGrid::CanChangeValue() {
  TxqDBCustomLookupCombo* c = OwnerCombo();
  TFieldDataLink* link = c->DataFieldLink();
  if (!link->DataSource() || link->Editing()) return true;
  if (!c->IsFieldDefinedLookup()) return false;
  TDataSource* ds = c->DataSource();
  return ds->State() == dsEdit || ds->State() == dsInsert || ds->AutoEdit;
}

void TxqPopupGrid::WMLButtonUp(TMessage& M) {
  // The flag is taken and cleared first, so it cannot leak into the next click. The base handling
  // then ends the selection through MouseUp, so the value is chosen before the list closes.
  const bool rowPress = FRowPress;
  FRowPress = false;
  TxqDBLookupList::WMLButtonUp(M);
  // A press on the scroll bar (its arrows, trough or thumb) only scrolled the list, which stays
  // open for the row still to be picked.
  if (rowPress) OwnerCombo()->CloseUpFromInput(true);
}

void TxqPopupGrid::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // The grid hands on only presses in its client area; the scroll bar took the others.
  if (Button == mbLeft) FRowPress = true;
  // When the combo refuses to start editing no row is selected, but FRowPress is already set, so
  // the release still closes the list.
  if (!OwnerCombo()->StartEditForInput()) return;
  TxqDBLookupList::MouseDown(Button, Shift, X, Y);
}

bool TxqPopupGrid::DoMouseWheelDown(TShiftState, TPoint) {
  // Each notch scrolls three rows through WMVScroll, so the wheel moves the view without choosing
  // a row. Returning true marks the wheel message as handled.
  for (Integer i = 0; i < 3; ++i) Perform(WM_VSCROLL, SB_LINEDOWN, 0);
  return true;
}

bool TxqPopupGrid::DoMouseWheelUp(TShiftState, TPoint) {
  for (Integer i = 0; i < 3; ++i) Perform(WM_VSCROLL, SB_LINEUP, 0);
  return true;
}

void TxqPopupGrid::LinkActive(bool Active) {
  if (!Parent()) return;
  // Goes past TxqDBLookupList::LinkActive on purpose: the popup has its value from the combo,
  // through FieldDataChanged, and not from a list field.
  TxqCustomDBGrid::LinkActive(Active);
  if (!DataLink()->Active()) MapLookupFields(false);
  if (DataLink()->Active()) {
    if (!ValueField()) MapLookupFields(true);
    if (!OwnerCombo()->FCustomSearching) {
      SetValue(std::string());
      OwnerCombo()->FieldDataChanged();
    }
  }
}

// ==== DropDown and the list's place ========================================================================

Integer TxqDBCustomLookupCombo::ColumnsWidth(bool SkipLast) {
  // Starts with room for the scroll bar, then adds each column's width. With a "0" 7 pixels wide,
  // a column of 10 characters and a grid line of 1 takes 71 pixels; a title of 90 pixels would
  // widen it to 90. SkipLast leaves out the last column, which UpdateColumnWidths can stretch or
  // shrink.
  Integer w = GetSystemMetrics(SM_CXHTHUMB) + 1;
  TxqPopupGrid* list = FDropList;
  const Integer zero = [&] {
    TBitmap b;
    b.Canvas()->Font()->Assign(list->Font());
    return b.Canvas()->TextWidth("0");
  }();
  auto titleW = [&](const std::string& Title) {
    TBitmap b;
    b.Canvas()->Font()->Assign(list->TitleFont());
    return b.Canvas()->TextWidth(Title);
  };
  const bool titles = list->ListOptions().Contains(loTitles);
  if (FUseTFields) {
    const Integer n = list->DataLink()->FieldCount();
    for (Integer i = 0; i < n - (SkipLast ? 1 : 0); ++i) {
      TField* f = list->DataLink()->GetMappedField(i);
      if (!f) continue;
      Integer cw = f->DisplayWidth() * zero + list->GridLineWidth();
      if (titles) cw = std::max(cw, titleW(f->DisplayLabel()));
      w += cw;
    }
  } else {
    TStringList* sel = list->Selected();
    for (Integer i = 0; i < sel->Count() - (SkipLast ? 1 : 0); ++i) {
      const std::string line = sel->Get(i);
      // GetToken moves pos on, so the three calls must stay in this order: name (dropped), width,
      // title. A width that is not a number counts as 0.
      Integer pos = 1;
      GetToken(line, "\t", pos);
      const Integer width = StrToIntDef(GetToken(line, "\t", pos), 0);
      const std::string title = GetToken(line, "\t", pos);
      Integer cw = width * zero + list->GridLineWidth();
      if (titles) cw = std::max(cw, titleW(title));
      w += cw;
    }
  }
  return w;
}

Integer TxqDBCustomLookupCombo::WorkAreaHeight() {
  // The bottom of the work area in screen coordinates (its height when it starts at the top).
  TRect r;
  GetDesktopWorkArea(r);
  // An empty rectangle means no work area was obtained, so the full screen height is used.
  if (r.Bottom <= r.Top) return GetSystemMetrics(SM_CYSCREEN);
  return r.Bottom;
}

void TxqDBCustomLookupCombo::PositionDropDown() {
  if (Width() <= 20) return;
  TxqPopupGrid* list = FDropList;
  const TPoint origin = ClientToScreen({0, 0});
  const Integer x0 = origin.X, y0 = origin.Y;
  const bool border = BorderStyle() == bsSingle;
  Integer height = list->Height();
  // The list goes below the combo, overlapping its border by one pixel, or above it when it would
  // pass the work area. With a bordered combo at 700, 21 high, a list of 200 and a work area of
  // 760, 720 is too low and 501 is used. If the place above is off the screen, it goes below after
  // all.
  Integer top = border ? y0 + Height() - 1 : y0 + Height();
  if (top + height > WorkAreaHeight()) top = y0 - height + 1;
  if (top < 0) top = y0 + Height() - 1;
  const Integer cols = list->DataLink()->FieldCount();
  const Integer lineW = list->GridLineWidth();
  const Integer button = FDropButton->Width();
  const Integer wanted = DropDownWidth != 0 ? DropDownWidth : ColumnsWidth(false) + cols * lineW + button;
  Integer width = 0, left = x0;
  if (DropDownAlignment == taRightJustify) {
    // At least the combo's width less 4, and otherwise no wider than the room up to the screen
    // edge. Aligned right, a combo at 100 with width 150 and a wanted width of 200 puts the list
    // at 51, so it grows to the left.
    width = std::max(Width() - 4, std::min(x0 + Width() - 2, wanted));
    left = x0 + Width() - width + 1;
  } else {
    width = std::max(Width() - 4, std::min(GetSystemMetrics(SM_CXSCREEN) - x0 - 2, wanted));
    left = x0;
  }
  const Integer r = list->ListOptions().Contains(loRowLines) ? 1 : 0;
  // When even the columns before the last do not fit, a horizontal bar is needed, so the height is
  // worked out anew with the bar's height added to the rows.
  if (width <= ColumnsWidth(true) + cols * lineW + button + 1 && FListRows > 0) {
    height = GetSystemMetrics(SM_CYHSCROLL) + (list->DefaultRowHeight() + r) * (list->TitleRows() + FListRows) + 5 -
             (r ? 2 : 0);
  }
  TCustomForm* form = ::GetParentForm(this);
  // The list of a stay-on-top form must be topmost too, or the form would cover it.
  const HWND after = form && form->FormStyle() == fsStayOnTop ? HWND_TOPMOST : HWND_TOP;
  list->HandleNeeded();
  SetWindowPos(list->Handle(), after, left, top, width, height, SWP_NOACTIVATE);
}

void TxqDBCustomLookupCombo::SetListScrollBars(bool Vert, bool Horz) {
  TxqPopupGrid* list = FDropList;
  list->SetShowVertScrollBar(Vert);
  list->SetShowHorzScrollBar(Horz);
  const TScrollStyle wanted = Vert ? (Horz ? ssBoth : ssVertical) : (Horz ? ssHorizontal : ssNone);
  if (list->ScrollBars() != wanted) list->SetScrollBars(wanted);
}

void TxqDBCustomLookupCombo::DropDown() {
  TxqPopupGrid* list = FDropList;
  // 1.
  if (list->ValueIsDisplay() && !FInDropDownSearch) FDataFieldLink->UpdateRecord();
  if (OnPerformCustomSearch) {
    FDataFieldLink->UpdateRecord();
    FSavedDisplayText = Text();
    FSavedLookupValue = LookupValue();
  }
  // 2. The board opens BackAt.dat here.
  if (OnBeforeDropDown) OnBeforeDropDown(this);
  // 3.
  TDataSet* table = LookupTable();
  // The table is read only after OnBeforeDropDown, so a handler can still assign or open one.
  if (!table) {
    MessageDlg("No lookup table specified!", mtWarning, mbOK, 0);
    return;
  }
  // 4.
  list->SetColor(FGridOptions->Color);
  list->SetTitleLines(FGridOptions->TitleLines);
  list->SetTitleAlignment(FGridOptions->TitleAlignment);
  // 5.
  if (ListVisible() || Width() <= 20) return;
  // 6.
  list->SetMarkedRow(-1);
  // Without chosen columns, a single one is made from the display field or, failing that, the
  // first name of the lookup field.
  if (list->Selected()->Count() == 0) {
    TField* f = list->DisplayField();
    if (!f && table->Active() && !LookupField().empty()) f = table->FindField(LookupField().substr(0, LookupField().find(';')));
    if (f) list->Selected()->Add(f->FieldName() + "\t" + IntToStr(f->DisplayWidth()) + "\t" + f->DisplayLabel());
  }
  // 7.
  if (!FInDropDownSearch) {
    if (table->InheritsFrom("TxqQuery") && GetDataSourceProp(table)) {
      TDataSet* own = DataSource() ? DataSource()->DataSet() : nullptr;
      if (own && own->CanModify()) StartEdit();
    }
    // Leaves the table on the current value and in display order. During a search from typing this
    // is skipped, since the search has already placed the record.
    list->LocateCurrentValue(true);
  }
  // 8.
  if (FUseTFields) RestoreFieldLayout(table, list->Selected());
  list->LayoutChanged();
  // 9.
  if (OnDropDown) OnDropDown(this);
  // 10.
  Integer rows = DropDownCount == 0 ? 1 : DropDownCount;
  const Integer r = list->ListOptions().Contains(loRowLines) ? 1 : 0;
  // With one title row of one line, rows 17 high with lines and 8 records, this gives 9 * 18 + 3 +
  // 2 = 167.
  auto heightFor = [&](Integer Rows) {
    return (list->TitleRows() * FGridOptions->TitleLines + Rows) * (list->DefaultRowHeight() + r) +
           list->TitleRows() * 3 + 2;
  };
  FListRows = rows;
  list->SetHeight(heightFor(rows));
  // 11.
  list->SizingForDrop = true;
  PositionDropDown();
  // The link buffers no more records than the grid has rows, so the list must first have its full
  // height for the count below to tell whether there are fewer records than rows.
  list->UpdateRowCount();
  list->SizingForDrop = false;
  // 12.
  const Integer selStart = SelStart(), selLength = SelLength();
  if (!list->ListOptions().Contains(loFixedDropDownHeight)) {
    IxqFrameworkTable* ft = AsFrameworkTable(table);
    const bool keepHeight = ft && ((ft->SyncSQLByRange() && ft->IsSQLBased()) || ft->NarrowSearch());
    const Integer count = list->DataLink()->RecordCount();
    // With 3 records and room for 8, the list shrinks to 3 rows and needs no vertical bar. Its
    // place is worked out again, as a shorter list may now fit below the combo. Tables that narrow
    // their records themselves keep the full height.
    if (count < rows && !keepHeight) {
      rows = count;
      FListRows = rows;
      list->SetHeight(heightFor(rows));
      FIgnoreDataChange = true;
      SetListScrollBars(false, ColumnsWidth(true) > list->Width());
      FIgnoreDataChange = false;
      PositionDropDown();
      if (FInDropDownSearch && ShowMatchText) {
        SetSelStart(selStart);
        SetSelLength(selLength);
      }
    } else {
      // The vertical bar; a horizontal one only when the columns do not fit (the height above
      // leaves no room for one otherwise).
      FIgnoreDataChange = true;
      SetListScrollBars(true, ColumnsWidth(true) > list->Width());
      FIgnoreDataChange = false;
    }
  }
  // 13.
  if (LookupField().empty()) list->SetDisplayTextOnly(Text());
  list->SizingForDrop = true;
  list->UpdateColumnWidths();
  list->UpdateRowCount();
  list->UpdateVertScrollBar();
  list->SizingForDrop = false;
  PositionDropDown();
  list->Invalidate();
  // Shown only when rows, columns, bars and place are settled, so the list does not visibly
  // rearrange itself.
  list->SetVisible(true);
  list->UpdateVertScrollBar();
  FPrevSearchText = list->DisplayValue();
  // The focus stays with the combo, so typing still goes to its edit box while the list is open.
  if (HandleAllocated() && CanFocus()) ::SetFocus(Handle());
  TCustomEdit::ReadOnly = !CanEditValue();
  // A selection that starts after the first character is kept with ShowMatchText: it is the
  // completed part of a match, and selecting everything would make the next key replace what was
  // typed.
  if (!FInDropDownSearch && !(ShowMatchText && SelLength() > 0 && SelStart() != 0)) SelectAllIfEditable();
  ShowComboCaret();
  Invalidate();
  InstallMouseHook();
}
