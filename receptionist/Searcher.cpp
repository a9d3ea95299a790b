/*
 * Builds a small search window around an incremental search control tied to the board's data
 * source. The form has no search code of its own: xqIncrementalSearch1 looks in EmpName as the
 * user types, and the button only closes the window. The constructor reads dm1, so the data module
 * must exist before this form is created.
 */
#include "receptionist/Searcher.h"

#include "framework/gui/ExtCtrls.h"
#include "receptionist/uDataModule.h"
#include "receptionist/uFormParts.h"

namespace receptionist {

TfrmSearch::TfrmSearch(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmSearch");
  SetCaption("Search Tool");
  BorderIcons = {biSystemMenu};
  Position = poScreenCenter;
  SetWidth(304);
  SetHeight(149);
  SetFormFont(this, "Arial", -11, false);

  GroupBox1 = new TGroupBox(this);
  GroupBox1->SetName("GroupBox1");
  GroupBox1->SetParent(this);
  GroupBox1->SetBounds(4, 0, 288, 112);
  NewLabel(this, GroupBox1, "Label1", "1. Enter 2 or 3 letters of person's name", 48, 12);
  NewLabel(this, GroupBox1, "Label2", "2. Press", 48, 28);
  auto* Enter = NewLabel(this, GroupBox1, "Label3", " <Enter> ", 92, 28);
  SetFormFont(Enter, "Arial", -11, true);
  NewLabel(this, GroupBox1, "Label4", "key to return !", 140, 28);
  auto* Case = NewLabel(this, GroupBox1, "Label5", "Case Sensitive !", 196, 48);
  // Takes over the bold font of the <Enter> label, so it has to follow the SetFormFont call that
  // sets it.
  Case->SetFont(Enter->Font());
  RadioButton1 = new TRadioButton(this);
  RadioButton1->SetName("RadioButton1");
  RadioButton1->SetParent(GroupBox1);
  RadioButton1->SetBounds(8, 90, 14, 14);
  // Checked and disabled, it merely marks the note beside it; the user cannot switch it.
  RadioButton1->SetChecked(true);
  RadioButton1->SetEnabled(false);
  NewLabel(this, GroupBox1, "Label6", "Capitalize first letter entered automatically", 26, 90);

  // A magnifying glass over the name list.
  TBitmap Glass;
  Glass.SetSize(32, 32);
  // The whole square is painted in the button colour first, so the corners around the glass blend
  // into the group box.
  Glass.Canvas()->Brush()->SetColor(clBtnFace);
  Glass.Canvas()->FillRect(TRect{0, 0, 32, 32});
  Glass.Canvas()->Pen()->SetColor(clNavy);
  Glass.Canvas()->Pen()->SetWidth(3);
  // Fills the lens only; the navy pen set above still draws its rim and the handle.
  Glass.Canvas()->Brush()->SetColor(clWhite);
  Glass.Canvas()->Ellipse(3, 3, 21, 21);
  Glass.Canvas()->MoveTo(19, 19);
  Glass.Canvas()->LineTo(29, 29);
  auto* Picture = new TImage(this);
  Picture->SetName("Image1");
  Picture->SetParent(GroupBox1);
  Picture->SetBounds(8, 14, 32, 32);
  Picture->Picture()->SetGraphic(&Glass);

  xqIncrementalSearch1 = new TxqIncrementalSearch(this);
  xqIncrementalSearch1->SetName("xqIncrementalSearch1");
  xqIncrementalSearch1->SetParent(GroupBox1);
  xqIncrementalSearch1->SetBounds(8, 52, 180, 24);
  xqIncrementalSearch1->SearchField = "EmpName";
  xqIncrementalSearch1->ShowMatchText = true;
  // Every character a name may hold (a hyphen, an apostrophe, digits, any sign), the first letter
  // of each word upper-cased as typed: a word's letters, or any other single character.
  xqIncrementalSearch1->PictureMask = "*{&*?,@}";
  xqIncrementalSearch1->PictureMaskFromField = true;
  // This is the data module's own source, not a separate table like the one BoardValueTaken opens,
  // so the search works on the board's current row.
  xqIncrementalSearch1->SetDataSource(dm1->dsmainTblAbrelo1);

  BitBtn1 = NewBitBtn(this, GroupBox1, "BitBtn1", "     &Cancel", 196, 66, 84, 20);
  // As the default button it answers the Enter that the labels ask for. Enter and Escape therefore
  // both end with mrCancel, and a caller cannot tell them apart by the result.
  BitBtn1->SetDefault(true);
  BitBtn1->ModalResult = mrCancel;
  // Escape closes the tool as Cancel does.
  BitBtn1->Cancel = true;
  // Typing can start at once, without a click into the search box first.
  SetActiveControl(xqIncrementalSearch1);
}

}  // namespace receptionist
