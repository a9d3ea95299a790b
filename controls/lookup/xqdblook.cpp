// The lookup combo: construction, the link to the data field, the shown text and the lookup value
// kept in step, and the focus handling.
#include "controls/lookup/xqdblook.h"

#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/gui/Caret.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

namespace {

// The grid finds and binds the controls over its cells through these published properties.
[[maybe_unused]] const bool gComboPublished = [] {
  // Runs during static initialisation, so the properties are published before the program creates
  // its first combo. The DataSource setter casts dynamically: an object of another class arrives
  // as null and unlinks the field.
  TPublisher<TxqDBCustomLookupCombo>()
      .Object("DataSource", [](TxqDBCustomLookupCombo& c) -> TObject* { return c.DataSource(); },
              [](TxqDBCustomLookupCombo& c, TObject* v) { c.SetDataSource(dynamic_cast<TDataSource*>(v)); })
      .Prop("DataField", tkLString, [](TxqDBCustomLookupCombo& c) { return Variant(c.DataField()); },
            [](TxqDBCustomLookupCombo& c, const Variant& v) { c.SetDataField(v.AsString()); });
  return true;
}();

const char* const DuplicateSourceText = "Unable to use duplicate DataSource and LookupSource";

// The width of a system scroll bar, but at least 15: a scroll bar of 17 gives 17, one of 12 gives
// 15.
Integer DefaultButtonWidth() { return std::max(GetSystemMetrics(SM_CXVSCROLL), 15); }

}  // namespace

// The order matters. The field link's callbacks are set before the list exists, which
// FieldDataChanged allows for by testing FDropList. The effects need the finished button, Attach
// needs button, frame and effects together, and LayoutButton comes last because it works on all of
// them.
TxqDBCustomLookupCombo::TxqDBCustomLookupCombo(TComponent* AOwner)
    : TCustomEdit(AOwner),
      FGridOptions(std::make_unique<TxqDropDownGridOptions>()),
      FDataFieldLink(std::make_unique<TFieldDataLink>()),
      FPicture(std::make_unique<TxqPlainPictureSettings>()) {
  ControlStyle.Include(csReplicatable);
  FDataFieldLink->Control = this;
  FDataFieldLink->OnDataChange = [this](TObject*) { FieldDataChanged(); };
  FDataFieldLink->OnEditingChange = [this](TObject*) { FieldEditingChanged(); };
  FDataFieldLink->OnUpdateData = [this](TObject*) { FieldUpdateData(); };
  FDataFieldLink->OnActiveChange = [this](TObject*) { FieldActiveChanged(); };
  FButtonHost = new TBtnWinControl(this);
  FButtonHost->SetBounds(0, 0, std::max(GetSystemMetrics(SM_CXVSCROLL) + 4, 17), 17);
  FButtonHost->ControlStyle.Include(csReplicatable);
  FButtonHost->SetParent(this);
  FDropButton = new TxqComboButton(this);
  FDropButton->SetBounds(0, 0, DefaultButtonWidth(), FButtonHost->Height());
  FDropButton->ControlStyle.Include(csReplicatable);
  FDropButton->SetParent(FButtonHost);
  FDropList = new TxqPopupGrid(this);
  FDropList->SetName("DropList");
  FDropList->SetHeight(0);
  FDropList->SetParent(this);
  FDropList->SetVisible(false);
  // A click in the list takes the path of TakeListText, so the box gets its text from the chosen
  // record.
  FDropList->OnClick = [this](TObject*) { TakeListText(); };
  FDropList->Ctl3D = Ctl3D;
  FDropList->SetPadColumnStyle(pcsPlain);
  FDropList->SetListOptions({});
  SetHeight(25);
  // The timer has no owner: only FSearchTimer frees it. It starts disabled, and each tick runs
  // SyncLookupTable, the search that follows typing.
  FSearchTimer = std::make_unique<TTimer>(nullptr);
  FSearchTimer->SetEnabled(false);
  FSearchTimer->SetInterval(200);
  FSearchTimer->OnTimer = [this](TObject*) { SyncLookupTable(); };
  FFrame = std::make_unique<TxqEditFrame>(this);
  FButtonEffects = std::make_unique<TxqComboButtonEffects>(this, FDropButton, [this] { UpdateButtonGlyph(); });
  FButtonHost->Attach(FDropButton, FFrame.get(), FButtonEffects.get());
  LayoutButton();
}

// The timer goes first so that no tick reaches a half-destroyed combo. OnDataChange is cleared
// before the source is unlinked, because unlinking could otherwise call back into
// FieldDataChanged. The pointers to list and button are set to null once deleted; ListVisible and
// FieldDataChanged test the list's.
TxqDBCustomLookupCombo::~TxqDBCustomLookupCombo() {
  FSearchTimer.reset();
  FDataFieldLink->OnDataChange = nullptr;
  FDataFieldLink->SetDataSource(nullptr);
  FDataFieldLink.reset();
  if (HookInstalled() && ListVisible()) FDropList->SetVisible(false);
  delete FDropList;
  FDropList = nullptr;
  delete FDropButton;
  FDropButton = nullptr;
  FSelfPaintCanvas.reset();
  RemoveMouseHook();
}

void TxqDBCustomLookupCombo::Loaded() {
  // A stored button width of 0 stands for the default width.
  if (FButtonWidth == 0) FDropButton->SetWidth(DefaultButtonWidth());
  if (Parent() || Owner()) LayoutButton();
  TCustomEdit::Loaded();
  // Has to follow the inherited Loaded: while csLoading is set, FieldDataChanged treats the combo
  // as having no field and does not fetch the value.
  FieldDataChanged();
}

void TxqDBCustomLookupCombo::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomEdit::Notification(AComponent, Operation);
  // The destructor frees the field link before the child controls, so a late notification may find
  // it null; DataSource() would then dereference it.
  if (Operation != opRemove || !FDataFieldLink) return;
  if (AComponent == DataSource()) SetDataSource(nullptr);
  else if (AComponent == ImageList) ImageList = nullptr;
}

// ==== properties ==================================================================================

void TxqDBCustomLookupCombo::SetDataSource(TDataSource* Value) {
  // One data set cannot serve as both: looking up a record would move the very record being
  // edited. A source without a data set passes here, and AssignLookupValue tests again once values
  // flow.
  if (Value && Value->DataSet() && Value->DataSet() == LookupTable()) throw EInvalidOperation(DuplicateSourceText);
  FDataFieldLink->SetDataSource(Value);
}

void TxqDBCustomLookupCombo::SetDataField(const std::string& Value) {
  FDataFieldLink->SetFieldName(Value);
  // Runs after the field name is set because it reads the field through the link.
  DeriveLookupField();
}

void TxqDBCustomLookupCombo::SetLookupField(const std::string& Value) {
  FDropList->SetLookupField(Value);
  FDropList->MapLookupFields(true);
  FieldDataChanged();
}

void TxqDBCustomLookupCombo::SetUseTFields(bool Value) {
  FUseTFields = Value;
  FDropList->SetUseTFields(Value);
}

void TxqDBCustomLookupCombo::SetReadOnly(bool Value) {
  FDataFieldLink->SetReadOnly(Value);
  // The link keeps the property, while the edit box's own ReadOnly is derived from CanEditValue.
  // The box can therefore stay read-only after Value is false, for example while the record is not
  // in edit.
  TCustomEdit::ReadOnly = !CanEditValue();
}

bool TxqDBCustomLookupCombo::ListVisible() const { return FDropList && FDropList->Visible(); }

// A csDropDownList combo also counts as editable while its list is open or when AutoDropDown is
// set, since typing then drives the search.
bool TxqDBCustomLookupCombo::IsTextEditable() const {
  return ListVisible() || Style == TxqDBLookupComboStyle::csDropDown || AutoDropDown;
}

bool TxqDBCustomLookupCombo::ClickEditsText() const { return ListVisible() || Style == TxqDBLookupComboStyle::csDropDown; }

// True for a calculated or lookup field. FieldUpdateData never writes such a field itself and
// writes the linked values instead.
bool TxqDBCustomLookupCombo::IsFieldDefinedLookup() const {
  TDataSource* ds = DataSource();
  if (!ds || !ds->DataSet() || DataField().empty()) return false;
  TField* f = ds->DataSet()->FindField(DataField());
  return f && (f->Calculated() || f->Lookup());
}

bool TxqDBCustomLookupCombo::IsDetailLookup() const {
  TDataSet* t = LookupTable();
  return t && AsFrameworkTable(t) && GetMasterSourceProp(t);
}

// Without a source or a field name the box is free to edit. An ordinary field must already be in
// edit, so input handlers call StartEdit first. A calculated or lookup field needs only an editing
// state or AutoEdit.
bool TxqDBCustomLookupCombo::CanEditValue() const {
  bool result = false;
  TDataSource* ds = DataSource();
  if (!ds) {
    result = true;
  } else if (DataField().empty() || (FDataFieldLink->Editing() && IsTextEditable())) {
    result = true;
  } else if (IsFieldDefinedLookup()) {
    result = ds->State() == dsEdit || ds->State() == dsInsert || ds->AutoEdit;
  }
  // A closed csDropDownList takes input only with AutoDropDown. With no data source, result is
  // true up to here and becomes false when AutoDropDown is off.
  if (!ListVisible() && Style == TxqDBLookupComboStyle::csDropDownList) result = result && AutoDropDown;
  return result && !ReadOnly();
}

void TxqDBCustomLookupCombo::FieldEditingChanged() { TCustomEdit::ReadOnly = !CanEditValue(); }

std::string TxqDBCustomLookupCombo::SearchText() const { return IsTextEditable() ? Text() : LookupValue(); }

void TxqDBCustomLookupCombo::SelectAllIfEditable() {
  if (IsTextEditable()) SelectAll();
}

void TxqDBCustomLookupCombo::StartEdit() {
  // Going into edit can report a data change, and FieldDataChanged would then reload the box from
  // the field over what the user has typed. Both the normal and the failing path must clear the
  // flag.
  FIgnoreDataChange = true;
  // A grid hosting the combo leaves its cell controls in place while the record goes into edit.
  auto* grid = InDBGrid() ? static_cast<TxqCustomDBGrid*>(Parent()) : nullptr;
  // The grid's earlier setting is kept and put back, so a caller that had already set it does not
  // lose it.
  const bool hadSkip = grid && grid->SkipHideControls();
  if (grid) grid->SetSkipHideControls(true);
  try {
    FDataFieldLink->Edit();
  } catch (...) {
    if (grid) grid->SetSkipHideControls(hadSkip);
    FIgnoreDataChange = false;
    throw;
  }
  if (grid) grid->SetSkipHideControls(hadSkip);
  FIgnoreDataChange = false;
}

bool TxqDBCustomLookupCombo::RunGuarded(const std::function<void()>& Step) {
  try {
    Step();
    return true;
  } catch (Exception& E) {
    // The warning box appears when there is no handler or the handler answers false; a handler
    // answering true has told the user itself.
    if (!(OnDataFailed && OnDataFailed(this, E))) MessageDlg(E.Message, mtWarning, mbOK, 0);
    return false;
  }
}

bool TxqDBCustomLookupCombo::StartEditForInput() {
  return RunGuarded([this] { StartEdit(); });
}

void TxqDBCustomLookupCombo::Change() {
  // Text set while the record is only browsed does not mark it as modified.
  if (FDataFieldLink->Editing()) {
    FDataFieldLink->Modified();
    if (FModifiedOnChange) SetModified(true);
  }
  TCustomEdit::Change();
}

// ==== the data field and the values ================================================================

void TxqDBCustomLookupCombo::FieldDataChanged() {
  // Skipped during StartEdit and a custom search, and also while the list does not exist: early in
  // construction and late in destruction.
  if (FIgnoreDataChange || !FDropList) return;
  TField* f = Field();
  if (!f || ComponentState().Contains(csLoading)) {
    if (!OnPerformCustomSearch) SetText(std::string());
  } else {
    TDataSet* table = LookupTable();
    // At the outermost call a detail lookup on a calculated or lookup field shows the field's own
    // text and leaves the list alone. A nested call has a depth above 0 and goes the long way.
    if (IsDetailLookup() && IsFieldDefinedLookup() && FDropList->DataChangeDepth() == 0) {
      SetText(f->AsString());
      return;
    }
    // A detail lookup whose table has not followed its master yet waits: only framework tables
    // (TxqTable) are detail lookups, and none is placed on an engine data set.
    (void)table;
    // Each increase needs its decrease, also when a step throws; otherwise the depth would never
    // return to 0 and the short way above would be lost.
    FDropList->ChangeDataChangeDepth(1);
    try {
      if (FDropList->LinkedField2() || FDropList->LinkedField3()) {
        FDropList->LocateCurrentValue(false);
        if (FDropList->DisplayField()) SetText(FDropList->DisplayField()->AsString());
        FDropList->SetDisplayTextOnly(Text());
      }
      AssignLookupValue(f->AsString());
      if (FDropList->LinkedField2()) RefreshLinkedValue2();
      if (FDropList->LinkedField3()) RefreshLinkedValue3();
      // Saved only in browse state, so data changes during an edit do not overwrite the pair that
      // a refused or cancelled change falls back on.
      if (DataSource()->State() == dsBrowse) {
        FSavedDisplayText = Text();
        FSavedLookupValue = LookupValue();
      }
      // AssignLookupValue may have put the list's display value into the box; for this kind of
      // field the field's own text has the last word.
      if (IsDetailLookup() && IsFieldDefinedLookup()) SetText(f->AsString());
    } catch (...) {
      FDropList->ChangeDataChangeDepth(-1);
      throw;
    }
    FDropList->ChangeDataChangeDepth(-1);
  }
  if (Focused()) SelectAllIfEditable();
}

void TxqDBCustomLookupCombo::AssignLookupValue(const std::string& V) {
  TDataSet* table = LookupTable();
  const bool listLinkActive = FDropList->DataLink()->Active();
  if (listLinkActive && FDataFieldLink->Active() && DataSource() && DataSource()->DataSet() == table)
    throw EInvalidOperation(DuplicateSourceText);
  // An equal value is not enough to stop. If the list holds 12 and V is 12 but the box is empty,
  // the text still has to be filled in. The same holds when value and display are one field and
  // the box shows something else.
  const bool differs = V != LookupValue() || (Text().empty() && !V.empty()) ||
                       (FDropList->ValueIsDisplay() && Text() != V);
  if (!differs) return;
  if (listLinkActive) {
    // While linked values are being written the list keeps its current value; the box is refreshed
    // from it all the same.
    if (!FWritingLinks) FDropList->SetValue(V);
    SetText(FDropList->DisplayValue());
    return;
  }
  // With neither lookup field nor table the combo acts as a plain edit box on the field.
  if (LookupField().empty() && !table) {
    SetText(V);
  } else if (table && !table->Active()) {
    // The list cannot search a closed table, so the application's search is asked with
    // PerformLookup true. The display text is kept only when it reports a find.
    if (OnPerformCustomSearch) {
      if (RunCustomSearch(LookupField(), V, true) && FDropList->DisplayField())
        FDropList->SetDisplayTextOnly(FDropList->DisplayField()->AsString());
    } else {
      // The board's case: the lookup table is closed between drop-downs; the box shows the field.
      SetText(V);
    }
  }
}

void TxqDBCustomLookupCombo::AssignDisplayValue(const std::string& S) {
  if (S != FDropList->DisplayValue() && FDropList->DataLink()->Active()) {
    FDropList->SetDisplayText(S);
    // The box takes the text the list holds after the call, not S directly.
    SetText(FDropList->DisplayValue());
  }
}

std::string TxqDBCustomLookupCombo::RefreshLinkedValue2() {
  TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
  TField* lf = FDropList->LinkedField2();
  if (ds && lf) {
    // The linked field is matched by name: the edited data set must have a field of the same name,
    // else the stored value stays as it is.
    if (TField* f = ds->FindField(lf->FieldName())) {
      if (f->AsString() != FDropList->LinkedValue2() && FDropList->DisplayField()) {
        SetText(FDropList->DisplayField()->AsString());
        FDropList->SetDisplayTextOnly(Text());
      }
      // SetLinkedValues stores both values at once, so the third is passed back unchanged.
      // RefreshLinkedValue3 does the reverse and leaves the box text alone.
      FDropList->SetLinkedValues(f->AsString(), FDropList->LinkedValue3());
    }
  }
  return FDropList->LinkedValue2();
}

std::string TxqDBCustomLookupCombo::RefreshLinkedValue3() {
  TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
  TField* lf = FDropList->LinkedField3();
  if (ds && lf)
    if (TField* f = ds->FindField(lf->FieldName())) FDropList->SetLinkedValues(FDropList->LinkedValue2(), f->AsString());
  return FDropList->LinkedValue3();
}

void TxqDBCustomLookupCombo::FieldUpdateData() {
  TField* f = Field();
  if (!f) return;
  // Text typed with the list closed is settled by an accepting close-up first, because the
  // comparisons below rely on the list's value. The flag prevents this while a not-in-list step or
  // a refocus is under way.
  if (!FInNotInList && !Text().empty() && !ListVisible()) CloseUp(true);
  if (IsFieldDefinedLookup()) {
    // A marked row of -1 means that no record is chosen, and then nothing is written.
    if (FDropList->MarkedRow() >= 0) {
      bool modified = false;
      WriteLinkedValues(modified);
    }
  } else if (FDropList->ValueIsDisplay() || !FDropList->ValueField()) {
    // With no separate value field the text itself is the value. It is written only if it differs,
    // and the list's value is then brought into step unless a drop-down search is running.
    if (f->AsString() != Text()) f->SetText(Text());
    if (LookupValue() != Text() && !FInDropDownSearch) FDropList->SetValue(Text());
  } else if (f->AsString() != LookupValue()) {
    f->SetText(LookupValue());
  }
  // Copies the linked fields of the current lookup record into the fields of the same name in the
  // edited record.
  if (FDropList->MarkedRow() >= 0 || CopyLinkedValuesAlways()) {
    TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
    for (TField* lf : {FDropList->LinkedField2(), FDropList->LinkedField3()})
      if (ds && lf)
        if (TField* target = ds->FindField(lf->FieldName())) target->Assign(lf);
  }
}

void TxqDBCustomLookupCombo::FieldActiveChanged() {
  TDataSource* ds = DataSource();
  if (!ds) return;
  if (FDataFieldLink->Active()) DeriveLookupField();
  // A custom search may open the lookup table itself; reacting to that would reset the value in
  // the middle of the search.
  if (FDataFieldLink->Active() && FDropList->DataLink()->Active() && !FCustomSearching) {
    // Clearing the value makes AssignLookupValue see a difference. Without it, a field still
    // holding 12 would match the old 12 and the newly opened table would not be searched.
    FDropList->SetValue(std::string());
    FieldDataChanged();
  }
}

void TxqDBCustomLookupCombo::DeriveLookupField() {
  TField* f = Field();
  if (DataField().empty() || !f) return;
  std::string result;
  if (f->Lookup()) {
    // A lookup field names its own key fields. Any other field depends on an entry stored for it
    // in the data set; without one, the LookupField already set stays.
    result = f->LookupKeyFields;
  } else {
    const std::string entry = GetLookupLinkOfField(f->DataSet(), DataField());
    if (entry.empty()) return;
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound includes the end of the string so that an empty last part counts: "A;" gives "A"
    // and "".
    while (start <= entry.size()) {
      const size_t p = entry.find(';', start);
      parts.push_back(entry.substr(start, p == std::string::npos ? std::string::npos : p - start));
      if (p == std::string::npos) break;
      start = p + 1;
    }
    // Takes every second part, starting with the second: "A;B;C;D" gives "B;D".
    for (size_t i = 1; i < parts.size(); i += 2) result += (result.empty() ? "" : ";") + parts[i];
  }
  if (result.empty()) return;
  FDropList->SetLookupField(result);
  FDropList->MapLookupFields(true);
}

bool TxqDBCustomLookupCombo::RunCustomSearch(const std::string& SearchField, const std::string& SearchValue,
                                             bool PerformLookup) {
  // The application's search moves the lookup table: its data changes are not the combo's.
  FIgnoreDataChange = true;
  // FIgnoreDataChange silences FieldDataChanged and this flag silences FieldActiveChanged, in case
  // the handler opens the table. Both are set to false afterwards, not to their earlier values.
  FCustomSearching = true;
  bool found = false;
  try {
    DoPerformCustomSearch(SearchField, SearchValue, PerformLookup, found);
  } catch (...) {
    FIgnoreDataChange = false;
    FCustomSearching = false;
    throw;
  }
  FIgnoreDataChange = false;
  FCustomSearching = false;
  return found;
}

void TxqDBCustomLookupCombo::DoPerformCustomSearch(const std::string& SearchField, const std::string& SearchValue,
                                                   bool PerformLookup, bool& Found) {
  // Without a handler Found keeps the caller's value, which RunCustomSearch sets to false.
  if (OnPerformCustomSearch) OnPerformCustomSearch(this, LookupTable(), SearchField, SearchValue, PerformLookup, Found);
}

// ==== focus ==========================================================================================

void TxqDBCustomLookupCombo::DoEnter() {
  FDropList->SetDisplayTextOnly(Text());
  TCustomEdit::DoEnter();
  if (InDBGrid()) SelectAll();
  // When CMExit takes the focus back after a refused write, the modified mark and the saved values
  // must survive this second entry.
  if (!FInNotInList) {
    SetModified(false);
    if (!ListVisible()) {
      FSavedDisplayText = Text();
      FSavedLookupValue = LookupValue();
    }
  }
}

void TxqDBCustomLookupCombo::CMEnter(TMessage& M) {
  SetEditRect();
  // A non-negative state means the left button is up. On entry by Tab the text is selected; on
  // entry by mouse the click decides the caret and selection.
  if (AutoSelect && GetKeyState(VK_LBUTTON) >= 0) SelectAllIfEditable();
  TCustomEdit::CMEnter(M);
  if (!IsTextEditable()) Invalidate();
  if (FButtonEffects->Flat()) FDropButton->Invalidate();
  if (HasTransparentFrame()) {
    FFrame->TransparentWindow = false;
    Invalidate();
  }
  FHasFocus = true;
  Invalidate();
}

void TxqDBCustomLookupCombo::CMExit(TMessage& M) {
  // Set while the focus is being taken back or a not-in-list step runs; leaving then must not
  // write the record again.
  if (FInNotInList) return;
  try {
    // The link answers this by calling FieldUpdateData, which writes the value into the field and
    // may throw.
    FDataFieldLink->UpdateRecord();
    SetSelStart(0);
  } catch (Exception& E) {
    // The write was refused: the combo keeps the focus and its text; the error is shown here,
    // since nothing above an input handler may receive it.
    SelectAllIfEditable();
    // Guards the SetFocus below, whose enter and exit messages would otherwise start a fresh write
    // and reset the saved values.
    FInNotInList = true;
    try {
      if (CanFocus()) SetFocus();
    } catch (...) {
    }
    FInNotInList = false;
    MessageDlg(E.Message, mtWarning, mbOK, 0);
    // Returns before the inherited exit handling, so FHasFocus and the focused look remain.
    return;
  }
  TCustomEdit::CMExit(M);
  if (!IsTextEditable()) Invalidate();
  if (FButtonEffects->Flat()) FDropButton->Invalidate();
  FHasFocus = false;
  if (HasTransparentFrame()) {
    FFrame->TransparentWindow = true;
    SetEditRect();
  }
  if (FFrame->Enabled()) InvalidateTransparentParents(this);
  Invalidate();
}

void TxqDBCustomLookupCombo::WMSetFocus(TMessage& M) {
  TCustomEdit::WMSetFocus(M);
  FCaretHidden = false;
  if (!IsTextEditable()) {
    HideComboCaret();
    Invalidate();
  }
}

void TxqDBCustomLookupCombo::ShowComboCaret() {
  // The flag changes only when the system call succeeds, so it matches what was really done to the
  // caret.
  if (FCaretHidden && HandleAllocated() && ShowCaret(Handle())) FCaretHidden = false;
}

void TxqDBCustomLookupCombo::HideComboCaret() {
  if (!FCaretHidden && HandleAllocated() && HideCaret(Handle())) FCaretHidden = true;
}

void TxqDBCustomLookupCombo::WMKillFocus(TMessage& M) {
  TCustomEdit::WMKillFocus(M);
  if (!ListVisible()) return;
  // The user emptied the box and no clear key is allowed: the pending search is settled before the
  // close-up accepts the result.
  if (Modified() && !AllowClearKey && Text().empty()) CommitPendingSearch();
  CloseUpFromInput(true);
}

void TxqDBCustomLookupCombo::WMPaste(TMessage& M) {
  if (IsTextEditable() && !StartEditForInput()) return;
  // With AutoDropDown a paste is taken only while the list is open.
  if (!CanEditValue() || (AutoDropDown && !ListVisible())) return;
  TCustomEdit::WMPaste(M);
  FDataFieldLink->Modified();
  if (ListVisible()) {
    // Forgets the previous search text so that the pasted text is searched afresh.
    FPrevSearchText.clear();
    SyncLookupTable();
  }
}

void TxqDBCustomLookupCombo::WMCut(TMessage& M) {
  if (IsTextEditable() && !StartEditForInput()) return;
  if (CanEditValue()) TCustomEdit::WMCut(M);
}

void TxqDBCustomLookupCombo::WMSize(TMessage& M) {
  TCustomEdit::WMSize(M);
  LayoutButton();
}

void TxqDBCustomLookupCombo::CMFontChanged(TMessage& M) {
  TCustomEdit::CMFontChanged(M);
  if (!(Owner() && Owner()->ComponentState().Contains(csLoading))) SetEditRect();
}

void TxqDBCustomLookupCombo::CMBiDiModeChanged(TMessage& M) {
  if (M.WParam == 0) {
    if (ListVisible()) CloseUpFromInput(false);
    TCustomEdit::CMBiDiModeChanged(M);
    // Needs a window: without a handle nothing is posted, and the window gets the new styles when
    // it is created.
    if (HandleAllocated()) PostMessage(Handle(), CM_BIDIMODECHANGED, 1, 0);
    return;
  }
  RecreateWnd();
}

void TxqDBCustomLookupCombo::CMEnabledChanged(TMessage& M) {
  TCustomEdit::CMEnabledChanged(M);
  FDropButton->SetEnabled(Enabled());
}

void TxqDBCustomLookupCombo::DefaultHandler(TMessage& M) {
  if (M.Msg == CM_CANCELMODE) {
    // Changed text without a matching record is marked as modified here, even if the list is
    // closed or the click was on the combo itself.
    if (Modified() && !FMatchFound) {
      if (!StartEditForInput()) return;
      if (FDataFieldLink->Editing()) FDataFieldLink->Modified();
    }
    auto* sender = reinterpret_cast<TControl*>(M.LParam);
    // LParam carries the control that was clicked. The combo's own parts must not close the list,
    // or a click on a row would be lost before the list handles it.
    if (sender == this || sender == FButtonHost || sender == FDropButton || sender == FDropList) return;
    if (!ListVisible()) return;
    // The search and the taking of the text run guarded, so a failure is reported and the list
    // still closes afterwards.
    RunGuarded([this] {
      CommitPendingSearch();
      if (FMatchFound) TakeListText();
    });
    CloseUpFromInput(true);
    return;
  }
  if (M.Msg == CM_GETDATALINK) {
    // Hands out the link without giving up ownership; it is valid only as long as the combo lives.
    M.Result = reinterpret_cast<LRESULT>(FDataFieldLink.get());
    return;
  }
  TCustomEdit::DefaultHandler(M);
}

Integer TxqDBCustomLookupCombo::DialogCode() {
  // While the list shows, Enter, Escape and Tab are the combo's, not the form's buttons'.
  return TCustomEdit::DialogCode() | (ListVisible() ? DLGC_WANTALLKEYS : 0);
}

bool TxqDBCustomLookupCombo::InCustomDBGrid() const { return Parent() && Parent()->InheritsFrom("TxqCustomDBGrid"); }
// StartEdit casts Parent to TxqCustomDBGrid on the strength of this test alone, so TxqDBGrid has
// to remain a descendant of that class.
bool TxqDBCustomLookupCombo::InDBGrid() const { return Parent() && Parent()->InheritsFrom("TxqDBGrid"); }
bool TxqDBCustomLookupCombo::InFrameworkGrid() const { return Parent() && Parent()->InheritsFrom("TCustomGrid"); }
