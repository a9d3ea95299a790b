/*
 * Keeps a memo and one field of a data set in step. Data set events reach the link's overrides,
 * which find the field again, work out whether it may be edited and call the memo's handlers;
 * those reload the text or switch ReadOnly. The other way, a key or clipboard message first asks
 * the link for edit mode, Change marks the link modified, and UpdateData later writes the text to
 * the field. FModified on the link and FMemoLoaded on the memo decide whether anything is written
 * back.
 */
#include "framework/gui/DBCtrls.h"

#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"

// ==== TFieldDataLink ==============================================================================================
void TFieldDataLink::SetFieldName(const std::string& Value) {
  if (Value == FFieldName) return;
  FFieldName = Value;
  UpdateField();
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && FField && FField->CanModify(); }

bool TFieldDataLink::Edit() {
  if (CanModify()) TDataLink::Edit();
  return FFieldEditing;
}

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::UpdateField() {
  TField* f = nullptr;
  // The lookup goes into a local first, so if it raises, FField still holds what it had.
  if (Active() && !FFieldName.empty()) f = DataSet()->FieldByName(FFieldName);  // raises for a wrong name
  FField = f;
  SetFieldEditing(TDataLink::Editing() && CanModify());
  RecordChanged(nullptr);
}

void TFieldDataLink::SetFieldEditing(bool Value) {
  if (Value == FFieldEditing) return;
  FFieldEditing = Value;
  // Entering or leaving the editing state drops the pending mark; UpdateData then does nothing
  // until Modified is called again.
  FModified = false;
  if (OnEditingChange) OnEditingChange(this);
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange(this);
}

void TFieldDataLink::EditingChanged() { SetFieldEditing(TDataLink::Editing() && CanModify()); }

void TFieldDataLink::FocusControl(TField** FieldRef) {
  // Nulling the caller's pointer below marks the request as taken: another link given the same
  // reference stops at this test.
  if (!FieldRef || !*FieldRef || *FieldRef != FField || !Control || !Control->CanFocus()) return;
  *FieldRef = nullptr;
  Control->SetFocus();
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* Field) {
  // Null stands for the whole record; a change of some other field is ignored.
  if (Field && Field != FField) return;
  if (OnDataChange) OnDataChange(this);
  FModified = false;
}

void TFieldDataLink::UpdateData() {
  if (!FModified) return;
  if (FField && OnUpdateData) OnUpdateData(this);
  FModified = false;
}

// ==== TDBMemo =======================================================================================================
TDBMemo::TDBMemo(TComponent* AOwner) : TCustomMemo(AOwner), FDataLink(std::make_unique<TFieldDataLink>()) {
  FDataLink->Control = this;
  FDataLink->OnDataChange = [this](TObject*) { DataChange(); };
  FDataLink->OnEditingChange = [this](TObject*) { EditingChange(); };
  FDataLink->OnUpdateData = [this](TObject*) { UpdateData(); };
  ControlStyle.Include(csReplicatable);
  ReadOnly = true;  // as an edit, writable only while the field is being edited
}

TDBMemo::~TDBMemo() {
  // The handlers capture this, and the link outlives this destructor's body, so they are cut off
  // first.
  FDataLink->OnDataChange = nullptr;
  FDataLink->OnEditingChange = nullptr;
  FDataLink->OnUpdateData = nullptr;
}

void TDBMemo::SetDataSource(TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  if (Value) Value->FreeNotification(this);
}

void TDBMemo::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomMemo::Notification(AComponent, Operation);
  if (Operation == opRemove && FDataLink && AComponent == FDataLink->DataSource()) FDataLink->SetDataSource(nullptr);
}

void TDBMemo::SetReadOnly(bool Value) {
  FDataLink->SetReadOnly(Value);
  EditingChange();
}

void TDBMemo::DataChange() {
  // While FLoading is set, Change does not call Modified, so text coming from the field is not
  // taken for typing. Both ways out must clear it.
  FLoading = true;
  try {
    TField* f = FDataLink->Field();
    // An unloaded blob stays unloaded; a loaded one stays loaded while the record is edited.
    FMemoLoaded = !(f && f->IsBlob() && !FAutoDisplay && !(FDataLink->Editing() && FMemoLoaded));
    if (!f) SetText(std::string());
    else if (!FMemoLoaded) SetText("(" + f->DisplayLabel() + ")");
    else if (f->IsBlob()) SetText(f->AsString());
    else SetText(Focused() && FDataLink->CanModify() ? f->Text() : f->DisplayText());
  } catch (...) {
    FLoading = false;
    throw;
  }
  FLoading = false;
  SetModified(false);
  // Comes last because ReadOnly depends on the FMemoLoaded worked out above.
  EditingChange();
}

void TDBMemo::LoadMemo() {
  TField* f = FDataLink->Field();
  if (FMemoLoaded || !f || !f->IsBlob()) return;
  FLoading = true;
  try {
    SetText(f->AsString());
  } catch (...) {
    FLoading = false;
    throw;
  }
  FLoading = false;
  FMemoLoaded = true;
  SetModified(false);
  EditingChange();
}

void TDBMemo::SetAutoDisplay(bool Value) {
  if (Value == FAutoDisplay) return;
  FAutoDisplay = Value;
  // Switching it off leaves loaded text in place; the next DataChange applies the setting.
  if (Value) LoadMemo();
}

// The placeholder of an unloaded blob is never edited.
void TDBMemo::EditingChange() { ReadOnly = !FDataLink->Editing() || !FMemoLoaded; }

void TDBMemo::UpdateData() {
  // Keeps the placeholder from being written into the blob.
  if (!FMemoLoaded) return;
  if (TField* f = FDataLink->Field()) f->SetAsString(Text());
}

void TDBMemo::DblClick() {
  LoadMemo();
  TCustomMemo::DblClick();
}

void TDBMemo::Change() {
  if (!FLoading) FDataLink->Modified();
  TCustomMemo::Change();
}

void TDBMemo::KeyDown(Word& Key, TShiftState Shift) {
  TCustomMemo::KeyDown(Key, Shift);
  if (!FMemoLoaded) return;
  // Delete and Shift+Insert produce no character for KeyPress, so edit mode is asked for here.
  if (Key == VK_DELETE || (Key == VK_INSERT && Shift.Contains(ssShift))) FDataLink->Edit();
}

void TDBMemo::KeyPress(char& Key) {
  TCustomMemo::KeyPress(Key);
  if (!FMemoLoaded) {
    if (Key == '\r') LoadMemo();
    Key = 0;
    return;
  }
  // Unsigned, so that characters above 127 count as printable and not as negative codes.
  unsigned char k = static_cast<unsigned char>(Key);
  if (k >= 32 && FDataLink->Field() && !FDataLink->Field()->IsValidChar(Key)) {
    MessageBeep(0);
    Key = 0;
    return;
  }
  switch (k) {
    case 8: case 9: case 10: case 13: case 22: case 24: FDataLink->Edit(); break;
    case 27: FDataLink->Reset(); break;
    default:
      if (k >= 32) FDataLink->Edit();
      break;
  }
}

void TDBMemo::DefaultHandler(TMessage& M) {
  if (M.Msg == WM_CUT || M.Msg == WM_PASTE || M.Msg == WM_CLEAR || M.Msg == WM_UNDO) {
    // Swallows the message, leaving the placeholder as it is.
    if (!FMemoLoaded) return;
    FDataLink->Edit();
  }
  TCustomMemo::DefaultHandler(M);
}

void TDBMemo::CMExit(TMessage& M) {
  // The text goes to the field on leaving; a refused value keeps the focus here.
  try {
    FDataLink->UpdateRecord();
  } catch (...) {
    // The rethrow also skips the inherited exit handling.
    SetFocus();
    throw;
  }
  TCustomMemo::CMExit(M);
}
