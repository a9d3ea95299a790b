/*
 * Builds and runs a form for editing a longer text, filled from public fields that its opener sets
 * beforehand. The constructor creates the controls and ties their events to the methods; the first
 * show applies font, title, position and user buttons, lets Dialog adjust the form, and then
 * starts watching for changes. Closing passes through a query that may refuse it. FOKPressed
 * carries the difference between confirming and leaving from the OK handler to that query.
 */
#include "controls/grid/Xqmemo.h"

#include "controls/grid/Xqdbgrid.h"
#include "controls/common/Xqintl.h"
#include "framework/gui/Dialogs.h"

TxqMemoDlg::TxqMemoDlg(TComponent* AOwner) : TForm(AOwner) {
  SetName("xqMemoDlg");
  SetCaption("Dialog");
  SetBounds(0, 0, 561, 395);
  Font()->SetName("MS Sans Serif");
  Font()->SetHeight(-11);
  Font()->SetStyle(TFontStyles{fsBold});
  Position = poScreenCenter;
  Memo = new TMemo(this);
  Memo->SetName("Memo");
  Memo->SetParent(this);
  Memo->ScrollBars = ssVertical;
  Memo->WantTabs = true;
  Memo->OnKeyDown = [this](TObject* S, Word& K, TShiftState Sh) { MemoKeyDown(S, K, Sh); };
  UserButtonPanel = new TPanel(this);
  UserButtonPanel->SetName("UserButtonPanel");
  UserButtonPanel->SetParent(this);
  UserButtonPanel->SetVisible(false);
  UserButtonPanel->SetCaption("");
  // Both buttons start hidden, and FormShow reveals those with a caption. The second starts 15
  // pixels after the first ends: 10 + 89 + 15 = 114.
  const auto makeUserButton = [this](const char* Name, Integer Left) {
    auto* b = new TButton(this);
    b->SetName(Name);
    b->SetParent(UserButtonPanel);
    b->SetBounds(Left, 4, 89, 26);
    b->SetVisible(false);
    return b;
  };
  UserButton1 = makeUserButton("UserButton1", 10);
  UserButton2 = makeUserButton("UserButton2", 114);
  UserButton1->OnClick = [this](TObject* S) { UserButton1Click(S); };
  UserButton2->OnClick = [this](TObject* S) { UserButton2Click(S); };
  OKButton = CreateDialogButton(this, 1);
  OKButton->SetName("OKButton");
  OKButton->SetTabOrder(1);
  OKButton->OnClick = [this](TObject* S) { OKBtnClick(S); };
  CancelButton = CreateDialogButton(this, 2);
  CancelButton->SetName("CancelButton");
  CancelButton->SetTabOrder(2);
  OnCloseQuery = [this](TObject* S, bool& CanClose) { FormCloseQuery(S, CanClose); };
  OnResize = [this](TObject* S) { ResizeControls(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
}

void TxqMemoDlg::MemoKeyDown(TObject*, Word& Key, TShiftState Shift) {
  if ((Key == VK_RETURN && Shift.Contains(ssCtrl)) || Key == VK_F2) {
    Key = 0;
    // Setting the result does not click the button, so its handler is called by hand; without
    // FOKPressed the close query would ask about the changes just confirmed.
    SetModalResult(mrOk);
    OKBtnClick(OKButton);
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    SetModalResult(mrCancel);
  }
}

void TxqMemoDlg::KeyPress(char& Key) {
  // The memo's Escape has done its work in the key-down handler; the character goes nowhere.
  if (Key == 27) Key = 0;
  TForm::KeyPress(Key);
}

void TxqMemoDlg::MemoChange(TObject*) { OKButton->SetEnabled(true); }

void TxqMemoDlg::OKBtnClick(TObject*) { FOKPressed = true; }

// Yes gives up the edits and closes with mrCancel, No keeps the form open. The flag is cleared on
// each attempt, so a confirmation counts for one close only.
void TxqMemoDlg::FormCloseQuery(TObject*, bool& CanClose) {
  CanClose = true;
  if (Memo->Modified() && !FOKPressed) {
    if (MessageDlg(LibraryIntl()->UserMessages.MemoChangesWarning, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}, 0) == mrYes)
      SetModalResult(mrCancel);
    else
      CanClose = false;
  }
  FOKPressed = false;
}

void TxqMemoDlg::ResizeControls(TObject*) {
  const Integer memoWidth = Width() - 20;
  // What remains of the height after frame, caption and a 53-pixel strip for the buttons, whose
  // top lies 11 pixels below the memo: memoHeight + 17 against 6 + memoHeight.
  const Integer memoHeight =
      Height() - 2 * GetSystemMetrics(SM_CYDLGFRAME) - GetSystemMetrics(SM_CYCAPTION) - 53;
  Memo->SetBounds(6, 6, memoWidth, memoHeight);
  OKButton->SetTop(memoHeight + 17);
  CancelButton->SetTop(memoHeight + 17);
  if (UserButtonPanel->Visible()) UserButtonPanel->SetTop(Memo->Top() + Memo->Height() + 2);
  const bool userButtons = !UserButton1->Caption().empty() || !UserButton2->Caption().empty();
  if (!Memo->ReadOnly) {
    OKButton->SetLeft(memoWidth - 2 * OKButton->Width() - 40);
    CancelButton->SetLeft(memoWidth - OKButton->Width() - 20);
    CancelButton->SetVisible(true);
  } else if (userButtons) {
    OKButton->SetLeft(Memo->Left() + memoWidth - OKButton->Width() - 25);
  } else {
    OKButton->SetLeft(memoWidth / 2 + Memo->Left() - CancelButton->Width() / 2);
  }
  OKButton->SetVisible(true);
}

void TxqMemoDlg::FormShow(TObject*) {
  if (FInitialized) return;
  FInitialized = true;
  KeyPreview = true;
  if (MemoFont) Memo->Font()->Assign(MemoFont);
  SetCaption(Title);
  const Integer left = PositionRect.Left, top = PositionRect.Top;
  const Integer width = PositionRect.Right - left, height = PositionRect.Bottom - top;
  // A corner at 0,0 gives a size alone and leaves the placing to poScreenCenter. A rectangle
  // 100,50,500,350 puts a 400 by 300 form at 100,50.
  if (left == 0 && top == 0) {
    SetWidth(width);
    SetHeight(height);
  } else if (left > 0 || top > 0) {
    SetBounds(left, top, width, height);
  }
  const bool caption1 = !UserButton1->Caption().empty(), caption2 = !UserButton2->Caption().empty();
  if (caption1 || caption2) {
    UserButtonPanel->SetTop(Memo->Top() + Memo->Height() + 2);
    UserButtonPanel->SetLeft(Memo->Left() - 1);
    Integer right = 0;
    if (caption1) {
      UserButton1->SetLeft(10);
      UserButton1->SetVisible(true);
      right = UserButton1->Left() + UserButton1->Width();
    }
    if (caption2) {
      UserButton2->SetLeft(right == 0 ? 15 : right + 15);
      UserButton2->SetVisible(true);
      right = UserButton2->Left() + UserButton2->Width();
    }
    UserButtonPanel->SetWidth(right + 10);
    UserButtonPanel->SetHeight(UserButton1->Height() + 8);
    UserButtonPanel->SetVisible(true);
  }
  Font()->SetStyle(LibraryIntl()->DialogFontStyle);
  if (Dialog) {
    Dialog->SetEditorForm(this);
    Dialog->DoInitDialog();
  }
  // Set after DoInitDialog, so text filled in there does not count as an edit unless StartModified
  // says so.
  Memo->SetModified(StartModified);
  Memo->OnChange = [this](TObject* S) { MemoChange(S); };
  // Comes last because it reads the captions, the panel's visibility and ReadOnly, which the steps
  // above may have changed.
  ResizeControls(this);
}

void TxqMemoDlg::UserButton1Click(TObject*) {
  if (Dialog && Dialog->OnUserButton1Click) Dialog->OnUserButton1Click(this, Memo);
}

void TxqMemoDlg::UserButton2Click(TObject*) {
  if (Dialog && Dialog->OnUserButton2Click) Dialog->OnUserButton2Click(this, Memo);
}
