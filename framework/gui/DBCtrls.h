// The framework's data-aware pieces on the window side: TFieldDataLink, the link a control keeps to
// one field of a data source, and TDBMemo, a memo showing and editing that field.
//
// A field link follows its data source: it finds its field by name whenever the data set opens or
// its layout changes, tells the control of every change of the field's record (OnDataChange), of
// the data set entering or leaving an editing state the control may write in (OnEditingChange), and
// asks the control for its text when the record is written (OnUpdateData, only after the control
// said Modified). A control writes nothing itself: a data set's Post first collects pending text.
#pragma once

#include <string>

#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/gui/StdCtrls.h"

class TFieldDataLink : public TDataLink {
  FW_CLASS(TFieldDataLink, TDataLink)
 public:
  TFieldDataLink() { VisualControl = true; }
  TField* Field() const { return FField; }
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& Value);
  // The control this link serves (what FocusControl focuses).
  TWinControl* Control = nullptr;
  // Editing, and the field may be written.
  bool Editing() const { return FFieldEditing; }
  bool CanModify() const;
  // Puts the data set into edit mode when the field can be written; answers Editing.
  bool Edit();
  // The control's text differs from the field: UpdateData will be asked for.
  void Modified() { FModified = true; }
  // Throws the control's changes away: it shows the field again.
  void Reset();

  TNotifyEvent OnDataChange, OnEditingChange, OnUpdateData, OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField** FieldRef) override;
  void LayoutChanged() override;
  void RecordChanged(TField* Field) override;
  void UpdateData() override;

 private:
  void UpdateField();
  void SetFieldEditing(bool Value);
  TField* FField = nullptr;
  std::string FFieldName;
  bool FFieldEditing = false;
  bool FModified = false;
};

class TDBMemo : public TCustomMemo {
  FW_CLASS(TDBMemo, TCustomMemo)
 public:
  explicit TDBMemo(TComponent* AOwner);
  ~TDBMemo() override;
  TDataSource* DataSource() const { return FDataLink->DataSource(); }
  void SetDataSource(TDataSource* Value);
  std::string DataField() const { return FDataLink->FieldName(); }
  void SetDataField(const std::string& Value) { FDataLink->SetFieldName(Value); }
  TField* Field() const { return FDataLink->Field(); }
  // Read-only for the data (the memo never edits the field); also read-only as an edit.
  bool DataReadOnly() const { return FDataLink->ReadOnly(); }
  void SetReadOnly(bool Value);
  // Off: a blob field shows "(its display label)" until the Enter key or a double click loads it;
  // until then the memo takes no edits and writes nothing back. Switching it on loads the blob.
  bool AutoDisplay() const { return FAutoDisplay; }
  void SetAutoDisplay(bool Value);
  // Whether the memo shows the field's contents (always, except for an unloaded blob).
  bool MemoLoaded() const { return FMemoLoaded; }
  void LoadMemo();
  void DblClick() override;
  TFieldDataLink* DataLink() const { return FDataLink.get(); }

  void CMExit(TMessage& M) override;
  void DefaultHandler(TMessage& M) override;

 protected:
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void Change() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void DataChange();
  void EditingChange();
  void UpdateData();
  std::unique_ptr<TFieldDataLink> FDataLink;
  bool FLoading = false;
  bool FAutoDisplay = true;
  bool FMemoLoaded = false;
};
