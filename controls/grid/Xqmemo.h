// The memo editor window of TxqMemoDialog: a memo filling the form, OK and Cancel buttons under
// it, and a panel of up to two user buttons. Ctrl+Enter or F2 in the memo confirms, Escape cancels;
// cancelling after a change asks first.
#pragma once

#include <string>

#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"

class TxqMemoDialog;

class TxqMemoDlg : public TForm {
  FW_CLASS(TxqMemoDlg, TForm)
 public:
  explicit TxqMemoDlg(TComponent* AOwner);

  TMemo* Memo;
  TPanel* UserButtonPanel;
  TButton* UserButton1;
  TButton* UserButton2;
  TButton* OKButton;
  TButton* CancelButton;

  // Set by the dialog before the form shows.
  TxqMemoDialog* Dialog = nullptr;
  std::string Title;
  TFont* MemoFont = nullptr;
  TRect PositionRect{};
  // The memo starts with text the field refused before: it counts as changed.
  bool StartModified = false;

  void MemoKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  void MemoChange(TObject* Sender);
  void OKBtnClick(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void ResizeControls(TObject* Sender);
  void FormShow(TObject* Sender);
  void UserButton1Click(TObject* Sender);
  void UserButton2Click(TObject* Sender);

 protected:
  void KeyPress(char& Key) override;

 private:
  bool FInitialized = false;
  bool FOKPressed = false;
};
