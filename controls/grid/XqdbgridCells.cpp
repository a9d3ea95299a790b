// TxqDBGrid's special cells: the text a cell shows (rich text, memo, link, mapped and radio values),
// check-box cells toggled by Space or a click, and memo cells edited in the memo dialog.
#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "controls/grid/Xqdbgrid.h"
#include "controls/common/Xqstr.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/Messages.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/SysUtils.h"

namespace {

bool IsMemoField(TField* F) { return F && (F->DataType() == ftMemo || F->DataType() == ftOraClob); }

std::string FirstPart(const std::string& Params) { return Params.substr(0, Params.find(';')); }

}  // namespace

bool TxqDBGrid::IsMemoCell(Integer DataCol) { return DataCol >= 0 && IsMemoField(GetColumnField(DataCol)); }

bool TxqDBGrid::IsCheckBoxCell(Integer DataCol, std::string* Checked, std::string* Unchecked) {
  TField* f = DataCol >= 0 ? GetColumnField(DataCol) : nullptr;
  if (!f) return false;
  std::string type, params;
  GetControlInfo(f->FieldName(), type, params);
  if (!SameText(type, "CheckBox")) return false;
  Integer pos = 1;
  const std::string checked = GetToken(params, ";", pos);
  const std::string unchecked = pos > 0 ? GetToken(params, ";", pos) : "";
  if (Checked) *Checked = checked;
  if (Unchecked) *Unchecked = unchecked;
  return true;
}

bool TxqDBGrid::IsSelectionCheckBoxColumn(Integer DataCol) {
  TField* f = DataCol >= 0 ? GetColumnField(DataCol) : nullptr;
  return f && f->Calculated() && SameText(f->FieldName(), "selected") && IsCheckBoxCell(DataCol);
}

bool TxqDBGrid::IsControlCell(Integer ACol, Integer ARow) {
  const Integer dataCol = ACol - IndicatorOffset();
  if (dataCol < 0 || ARow < TitleOffset()) return false;
  TField* f = GetColumnField(dataCol);
  if (!f) return false;
  std::string type, params;
  GetControlInfo(f->FieldName(), type, params);
  if (SameText(type, "Bitmap") || SameText(type, "ImageIndex") || SameText(type, "CheckBox")) return true;
  if (IsCustomControlType(type)) {
    if (EditControlOptions.Contains(ecoDisableCustomControls)) return false;
    return FindEditControl(FirstPart(params)) != nullptr;
  }
  // Date-time fields are edited by the in-place date picker (when the library has one).
  return f->InheritsFrom("TDateTimeField") && !EditControlOptions.Contains(ecoDisableDateTimePicker) &&
         (FInPlaceDatePicker || EditControlFactories().CreateDateTimePicker);
}

void TxqDBGrid::GetControlInfo(const std::string& FieldName, std::string& TypeName, std::string& Params) {
  TxqCustomDBGrid::GetControlInfo(FieldName, TypeName, Params);
  if (EditControlOptions.Contains(ecoDisableCustomControls) && IsCustomControlType(TypeName)) TypeName.clear();
}

void TxqDBGrid::GetCellDisplayText(Integer DataCol, std::string& Text) {
  Text.clear();
  TField* f = GetColumnField(DataCol);
  if (!f) return;
  std::string type, params;
  GetControlInfo(f->FieldName(), type, params);
  if (f->IsBlob() && SameText(type, "RichEdit")) {
    if (!FHiddenRichEdit) {
      FHiddenRichEdit = CreateCellRichEdit(this);
      if (FHiddenRichEdit) {
        FHiddenRichEdit->SetVisible(false);
        FHiddenRichEdit->SetParent(this);
      }
    }
    auto* rich = dynamic_cast<IxqCellRichEdit*>(FHiddenRichEdit);
    if (!rich) {
      Text = f->AsString();
      return;
    }
    // The hidden edit takes whatever the field holds, protected text included.
    rich->SetOnProtectChange([](TObject*, Integer, Integer, bool& Allow) { Allow = true; });
    const std::string head = (f->AsString().substr(0, 5) + "     ").substr(0, 5);
    if (head == "{\\rtf") {
      if (LoadAllRTF)
        rich->LoadFromBlobField(f);
      else
        rich->LoadFieldPreview(f, 2);
    } else {
      rich->Lines()->SetText(f->AsString());
    }
    rich->SetOnProtectChange(nullptr);
    Text = rich->Text();
    return;
  }
  if (IsMemoField(f)) {
    TDataSet* ds = f->DataSet();
    if (ds->Bof() && ds->Eof() && ds->State() != dsInsert) return;
    if (!FMemoAttributes.Contains(mGridShow)) {
      Text = "(Memo)";
      return;
    }
    try {
      Text = f->AsString();
    } catch (const Exception&) {
      Text = "(Memo)";
    }
    return;
  }
  if (SameText(type, "URL-Link")) {
    std::string link;
    SplitURLLink(f->AsString(), Text, link);
    return;
  }
  if (IsCustomControlType(type) && !EditControlOptions.Contains(ecoDisableCustomControls)) {
    if (TWinControl* control = FindEditControl(FirstPart(params))) {
      if (auto* edit = dynamic_cast<IxqMaskedEdit*>(control)) {
        if (!edit->GetMappedDisplayText(f->AsString(), Text)) Text = f->DisplayText();
        return;
      }
      if (dynamic_cast<IxqRadioItems*>(control)) {
        Text = GetRadioDisplayText(control, f->AsString());
        return;
      }
    }
  }
  Text = f->DisplayText();
}

void TxqDBGrid::ToggleCheckBox() {
  const Integer dataCol = GetCurrentDataColumn();
  std::string checked, unchecked;
  if (!IsCheckBoxCell(dataCol, &checked, &unchecked)) return;
  TField* f = GetColumnField(dataCol);
  TxqColumn* column = ColumnByIndex(dataCol);
  if (f->ReadOnly() || (column && column->GetReadOnly())) return;
  if (IsSelectionCheckBoxColumn(dataCol)) {
    if (IsRecordSelected())
      UnselectRecord();
    else
      SelectRecord();
    InvalidateCell(Col(), Row());
    return;
  }
  TDataSet* ds = DataLink()->DataSet();
  TDataSource* source = GetDataSource();
  if (!ds || !source) return;
  const bool editing = ds->State() == dsEdit || ds->State() == dsInsert;
  if (!(source->AutoEdit || editing) || !ds->CanModify()) return;
  if (ds->State() == dsBrowse && ds->IsEmpty() && !KeyOptions.Contains(dgAllowInsert)) return;
  if (!DataLink()->Edit()) return;
  std::string text;
  GetCellDisplayText(dataCol, text);
  f->SetText(SameText(text, checked) ? unchecked : checked);
  InvalidateCell(Col(), Row());
}

void TxqDBGrid::ShowMemoDialog(const std::string* Typed) {
  if (FMemoAttributes.Contains(mDisableDialog)) return;
  TField* f = GetColumnField(GetCurrentDataColumn());
  if (!f) return;
  std::unique_ptr<TxqMemoDialog> dialog = std::make_unique<TxqMemoDialog>(this);
  if (Typed) dialog->HoldTypedText(*Typed);
  dialog->SetDataSource(GetDataSource());
  dialog->SetDataField(f->FieldName());
  dialog->MemoAttributes = FMemoAttributes;
  dialog->MaxLength = MemoMaxLength;
  dialog->Caption = StringReplace(f->DisplayLabel(), "~", " ", rfReplaceAll);
  dialog->SetFont(Font());
  dialog->DlgLeft = -1;
  if (!CanEdit() || f->ReadOnly()) dialog->MemoAttributes.Include(mViewOnly);
  if (OnMemoOpen) OnMemoOpen(this, dialog.get());
  bool confirmed = false;
  for (;;) {
    try {
      confirmed = dialog->Execute();
      break;
    } catch (const Exception& E) {
      // The record could not take the text (held by another program, a read-only field): the
      // user is told and gets the text back to try again or drop.
      if (!dialog->HoldsTypedText()) throw;
      // A record the text can never reach (removed by another program) is for the owner to
      // tell: offering the text again would fail again.
      std::string reason = E.Message;
      if (OnMemoWriteFailed && OnMemoWriteFailed(this, E, reason)) break;
      MessageDlg(reason, mtWarning, TMsgDlgButtons{mbOK}, 0);
    }
  }
  if (OnMemoClose) OnMemoClose(this, !confirmed);
  dialog.reset();
  InvalidateCell(Col(), Row());
  SetEditorMode(false);
}

void TxqDBGrid::KeyDown(Word& Key, TShiftState Shift) {
  // Alt+Down opens the control over the current cell (a drop-down list or calendar).
  TWinControl* control = CurrentCellControl();
  const bool controlShows = control && control->Visible() && control->Parent() == this;
  if (Key == VK_DOWN && Shift.Contains(ssAlt) && controlShows && DataLink()->Active()) {
    control->SetFocus();
    ReplayKey(control, Key, true);
    Key = 0;
    return;
  }
  const Word key = Key;
  TxqCustomDBGrid::KeyDown(Key, Shift);
  if (!DataLink()->Active()) return;
  const Integer dataCol = GetCurrentDataColumn();
  if (Options().Contains(dgRowSelect)) {
    if (key == VK_SPACE) {
      if (IsRecordSelected())
        UnselectRecord();
      else
        SelectRecord();
    }
    return;
  }
  const bool memo = IsMemoCell(dataCol);
  if (!(memo || CanEdit() || IsSelectionCheckBoxColumn(dataCol))) return;
  if (IsCheckBoxCell(dataCol)) {
    if (key == VK_SPACE) {
      ToggleCheckBox();
      Key = 0;
    }
  } else if (control && IsRichTextControlCell(dataCol)) {
    // The rich edit over the cell opens its editor window on F2.
    if (key == VK_F2) {
      Key = 0;
      control->Perform(WM_KEYDOWN, VK_F2, 0);
      InvalidateCell(Col(), Row());
    }
  } else if (memo) {
    if (key == VK_F2) {
      Key = 0;
      ShowMemoDialog();
    }
  } else if (controlShows && IsControlCell(Col(), Row())) {
    // F2 hands the focus to the control over the cell; an editing key also goes on to it.
    if (key == VK_F2 || IsEditingKey(key)) {
      if (!Shift.Contains(ssCtrl) && !Shift.Contains(ssAlt)) {
        if (control->CanFocus()) control->SetFocus();
        if (key != VK_F2) ReplayKey(control, key, false);
        Key = 0;
      }
    }
  } else if (key == VK_DELETE && !Shift.Contains(ssCtrl) && CanEdit() && !IsControlCell(Col(), Row())) {
    ShowEditor();
    if (TInplaceEdit* editor = InplaceEditor(); editor && editor->Visible()) {
      editor->Perform(WM_KEYDOWN, VK_DELETE, 0);
      Key = 0;
    }
  }
}

void TxqDBGrid::ReplayKey(TWinControl* Control, Word Key, bool AltHeld) {
  // The control reads the key (and Alt) as held down while it handles it.
  Byte saved[256], state[256];
  GetKeyboardState(saved);
  std::copy(saved, saved + 256, state);
  state[Key & 0xFF] |= 0x80;
  if (AltHeld) state[VK_MENU] |= 0x80;
  SetKeyboardState(state);
  struct Restore {
    Byte* Saved;
    ~Restore() { SetKeyboardState(Saved); }
  } restore{saved};
  Control->Perform(AltHeld ? WM_SYSKEYDOWN : WM_KEYDOWN, Key, AltHeld ? (LPARAM{1} << 29) : 0);
}

void TxqDBGrid::WMLButtonDblClk(TMessage& M) {
  TxqCustomDBGrid::WMLButtonDblClk(M);
  if (!DataLink()->Active()) return;
  // Only the cell double-clicked opens: where the cursor could not get there (the row it stands
  // on keeps a change that cannot be saved yet), the current cell is another person's, and its
  // note must not open for the one clicked.
  TWMMouse m{M};
  const TGridCoord cell = MouseCoord(m.Pos().X, m.Pos().Y);
  if (cell.X != Col() || cell.Y != Row()) return;
  const Integer dataCol = GetCurrentDataColumn();
  if (TWinControl* control = CurrentCellControl(); control && IsRichTextControlCell(dataCol)) {
    control->Perform(WM_KEYDOWN, VK_F2, 0);
    InvalidateCell(Col(), Row());
  } else if (IsMemoCell(dataCol)) {
    ShowMemoDialog();
  }
}

bool TxqDBGrid::IsRichTextControlCell(Integer DataCol) {
  TField* f = GetColumnField(DataCol);
  if (!f || EditControlOptions.Contains(ecoDisableCustomControls)) return false;
  std::string type, params;
  GetControlInfo(f->FieldName(), type, params);
  return SameText(type, "RichEdit") && FindEditControl(FirstPart(params)) != nullptr;
}

void TxqDBGrid::TypeIntoMemoCell(char Key) {
  const Integer dataCol = GetCurrentDataColumn();
  TField* f = GetColumnField(dataCol);
  TDataSource* source = GetDataSource();
  TDataSet* ds = source ? source->DataSet() : nullptr;
  const bool editing = ds && (ds->State() == dsEdit || ds->State() == dsInsert);
  const bool writable = f && ds && !FMemoAttributes.Contains(mDisableDialog) && !f->ReadOnly() &&
                        ds->CanModify() && (source->AutoEdit || editing) &&
                        !(ds->State() == dsBrowse && ds->IsEmpty());
  if (!writable) {
    MessageBeep(0);
    return;
  }
  std::string text = f->AsString();
  if (Key != '\b') {
    text += Key;
  } else if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
    text.resize(text.size() - 2);
  } else if (!text.empty()) {
    text.pop_back();
  }
  ShowMemoDialog(&text);
}

void TxqDBGrid::WMChar(TMessage& M) {
  // A memo or control cell takes no typed characters itself (they would start the text editor
  // over a check box or a memo): they go to the control over the cell; on a memo cell with no
  // control they open the memo dialog, so that no keystroke is lost.
  if (DataLink()->Active() && CanEdit() &&
      (IsMemoCell(GetCurrentDataColumn()) || IsControlCell(Col(), Row()))) {
    const char c = static_cast<char>(M.WParam);
    if (c == '\b' || static_cast<unsigned char>(c) >= 32) {
      TWinControl* control = CurrentCellControl();
      if (control && control->Visible() && control->Parent() == this) {
        if (control->CanFocus()) control->SetFocus();
        PostMessage(control->Handle(), WM_CHAR, M.WParam, M.LParam);
      } else if (IsMemoCell(GetCurrentDataColumn())) {
        TypeIntoMemoCell(c);
      }
      return;
    }
  }
  TxqCustomDBGrid::WMChar(M);
}
