// TxqCustomDBGrid cell controls: finding the control of the form that edits a cell, placing it over
// the current cell, and the expand buttons whose detail grids open under a row.
#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "controls/grid/Xqdbigrd.h"
#include "controls/common/Xqstr.h"
#include "framework/gui/Forms.h"
#include "framework/gui/ImgList.h"

namespace {

IxqExpandButton* AsExpandButton(TControl* C) { return dynamic_cast<IxqExpandButton*>(C); }

// The focused window is Control's own or lies inside it.
bool ContainsFocus(TWinControl* Control) {
  // The walk goes upward from the focused control through its parents, so a control nested at any
  // depth inside Control counts. A focused window that maps to no control ends the loop at once
  // with false.
  for (TWinControl* c = FindControl(GetFocus()); c; c = c->Parent())
    if (c == Control) return true;
  return false;
}

}  // namespace

void TxqCustomDBGrid::DoCalcCellColors(TField* Field, TGridDrawState State, bool Highlight, TFont* AFont,
                                       TBrush* ABrush) {
  if (OnCalcCellColors) OnCalcCellColors(this, Field, State, Highlight, AFont, ABrush);
}

// Control is null whenever the result is false. A control named in the control-type list wins over
// the date-time picker.
bool TxqCustomDBGrid::FindCellControl(Integer ACol, Integer ARow, TWinControl*& Control) {
  Control = nullptr;
  // 1. Only data cells of mapped fields while there is a data set.
  if (EditControlOptions.Contains(ecoDisableCustomControls) || !FDataLink->DataSet()) return false;
  // ARow counts the title row, so with FTitleOffset 1 the title gives 0 - 1 = -1 and is refused,
  // while row 1 is the first data row.
  if (ARow - FTitleOffset < 0) return false;
  TField* field = GetColumnField(ACol - FIndicatorOffset);
  if (ACol < FIndicatorOffset || !field) return false;
  // 2. The first custom control-type line of the field names the control.
  TStrings* list = GetControlTypeList();
  for (Integer i = 0; i < list->Count(); ++i) {
    const std::string line = list->Get(i);
    // GetToken moves pos past each token it reads. A line "Total;T;Edit1" yields the field name,
    // the control type and then the control's name; a pos that is no longer positive means nothing
    // follows, so a line holding only the field name is skipped.
    Integer pos = 1;
    if (GetToken(line, ";", pos) != field->FieldName() || pos <= 0) continue;
    if (!IsCustomControlType(GetToken(line, ";", pos))) continue;
    const std::string name = pos > 0 ? GetToken(line, ";", pos) : "";
    TWinControl* found = FindEditControl(name);
    // A record-view form shows the same controls itself and does not lend them to the grid.
    if (found) {
      TCustomForm* form = ::GetParentForm(found);
      if (form && form->InheritsFrom("TxqRecordViewForm")) found = nullptr;
    }
    if (found) {
      Control = found;
      return true;
    }
    // Only the first custom line of a field counts, even if its control was not found or belongs
    // to a record-view form. The search then falls through to the picker.
    break;
  }
  // 3. Date-time fields are edited by the grid's picker.
  if (FDateTimePicker && !EditControlOptions.Contains(ecoDisableDateTimePicker) &&
      field->InheritsFrom("TDateTimeField")) {
    Control = FDateTimePicker;
    return true;
  }
  return false;
}

bool TxqCustomDBGrid::CanShowCellControls() {
  return !EditControlOptions.Contains(ecoDisableCustomControls) && CanEdit() && !FOptions.Contains(dgRowSelect);
}

void TxqCustomDBGrid::SetCurrentCellControl(TWinControl* Control) {
  if (Control == FCurrentCellControl) return;
  // The picker keeps its notification when it stops being the current control, because
  // FDateTimePicker still points to it and Notification must hear of its removal.
  if (FCurrentCellControl && FCurrentCellControl != FDateTimePicker) FCurrentCellControl->RemoveFreeNotification(this);
  FCurrentCellControl = Control;
  if (Control) Control->FreeNotification(this);
}

void TxqCustomDBGrid::SetDateTimePicker(TWinControl* Picker) {
  if (Picker == FDateTimePicker) return;
  FDateTimePicker = Picker;
  if (Picker) Picker->FreeNotification(this);
}

// The grid holds plain pointers to components that can be destroyed before it. Each one must be
// cleared here on removal, or later calls would go through a dangling pointer.
void TxqCustomDBGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomGrid::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FCurrentCellControl) FCurrentCellControl = nullptr;
  if (AComponent == FDateTimePicker) FDateTimePicker = nullptr;
  if (AComponent == FImageList) FImageList = nullptr;
  if (AComponent == FTitleImageList) FTitleImageList = nullptr;
  if (AComponent == FIndicatorButton) {
    FIndicatorButton = nullptr;
    FIndicatorWidth = 11;
  }
  if (FDataLink && AComponent == GetDataSource()) SetDataSource(nullptr);
  for (const auto& item : FColumnCache)
    if (item->Control == AComponent) item->Control = nullptr;
}

void TxqCustomDBGrid::PositionCellControl() {
  TWinControl* control = nullptr;
  if (!FindCellControl(Col(), Row(), control)) return;
  // An expand button is placed even where the cell cannot be edited, for example with dgRowSelect,
  // while other controls need an editable cell.
  if (!CanShowCellControls() && !AsExpandButton(control)) return;
  // The control becomes current even when another parent holds it; only the placement below is
  // limited to the grid's own children.
  SetCurrentCellControl(control);
  if (control->Parent() != this) return;
  TRect r;
  GetCellRect(Col(), Row(), r);
  if (r.Width() <= 0) return;
  r = MirrorRect(r);
  // The control keeps its own height, so only top, left and right are compared. SetBounds is
  // skipped when the control already fits the cell.
  if (control->Top() != r.Top || control->Left() != r.Left || control->Left() + control->Width() != r.Right)
    control->SetBounds(r.Left, r.Top, r.Width(), control->Height());
}

TControl* TxqCustomDBGrid::GetExpandButton() {
  return AsExpandButton(FCurrentCellControl) ? FCurrentCellControl : nullptr;
}

bool TxqCustomDBGrid::IsDetailExpanded() {
  IxqExpandButton* b = AsExpandButton(FCurrentCellControl);
  return b && b->DetailControl() && b->DetailControl()->Visible();
}

// A detail grid of class TxqDBGrid answers through its own GridFocused; for other detail controls
// the focused window's chain of parents decides.
bool TxqCustomDBGrid::IsDetailGridFocused() {
  if (!IsDetailExpanded()) return false;
  TWinControl* detail = AsExpandButton(FCurrentCellControl)->DetailControl();
  if (auto* grid = dynamic_cast<TxqCustomDBGrid*>(detail); grid && detail->InheritsFrom("TxqDBGrid"))
    return grid->GridFocused();
  return ContainsFocus(detail);
}

// At most one button is collapsed per call: the first child whose detail control is visible.
void TxqCustomDBGrid::CollapseExpandedButton() {
  for (Integer i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    IxqExpandButton* b = AsExpandButton(c);
    if (!b) continue;
    // A busy button ends the whole search, so nothing is collapsed even if a later button has its
    // detail open.
    if (b->Busy()) return;
    if (!b->DetailControl() || !b->DetailControl()->Visible()) continue;
    if (IsButtonExpanded(c)) {
      SetButtonExpanded(c, false);
    } else {
      SetButtonExpanded(c, false);
      c->Click();
    }
    return;
  }
}

// ==== indicator button ==================================================================================

void TxqIButton::Loaded() {
  TSpeedButton::Loaded();
  // Registration waits for the end of loading, when the streamed width is in place, since
  // SetIndicatorButton derives the column width from it.
  if (auto* grid = dynamic_cast<TxqCustomDBGrid*>(Parent())) grid->SetIndicatorButton(this);
}

void TxqIButton::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  // This must be worked out before the inherited SetBounds, which overwrites the Width and Height
  // compared here.
  const bool resized = AWidth != Width() || AHeight != Height();
  auto* grid = dynamic_cast<TxqCustomDBGrid*>(Parent());
  // Over the indicator column, one pixel past the client area's edge: its right edge right to left
  // (the mirror of that place).
  ALeft = grid && grid->UseRightToLeftAlignment() ? grid->MirrorRect(TRect{-1, 0, AWidth - 1, 0}).Left
                                                  : std::min<Integer>(ALeft, 0);
  // A positive position is pulled back to 0 and a negative one is kept, so a button dropped at top
  // 3 lands at 0.
  TSpeedButton::SetBounds(ALeft, std::min<Integer>(ATop, 0), AWidth, AHeight);
  if (!resized || !grid || ComponentState().Contains(csLoading) || grid->FIndicatorButton != this) return;
  // The column is one pixel narrower than the button: a width of 20 gives a column of 19.
  // SetIndicatorButton uses the same rule.
  grid->FIndicatorWidth = AWidth - 1;
  grid->LayoutChanged();
}

void TxqCustomDBGrid::SetImageList(TCustomImageList* Value) {
  if (Value == FImageList) return;
  FImageList = Value;
  if (Value) Value->FreeNotification(this);
  Invalidate();
}

void TxqCustomDBGrid::SetTitleImageList(TCustomImageList* Value) {
  if (Value == FTitleImageList) return;
  FTitleImageList = Value;
  if (Value) Value->FreeNotification(this);
  Invalidate();
}

void TxqCustomDBGrid::SetIndicatorButton(TxqIButton* Button) {
  if (Button == FIndicatorButton) return;
  if (FIndicatorButton) FIndicatorButton->RemoveFreeNotification(this);
  FIndicatorButton = Button;
  if (Button) {
    Button->FreeNotification(this);
    FIndicatorWidth = Button->Width() - 1;
  } else {
    // Without a button the column goes back to 11, the same width Notification restores when the
    // button is destroyed.
    FIndicatorWidth = 11;
  }
  LayoutChanged();
}

// Passing the present bounds through SetBounds again recomputes the left edge for the grid's
// current reading direction. The size is unchanged, so this causes no LayoutChanged.
void TxqCustomDBGrid::ReapplyIndicatorButtonBounds() {
  if (TxqIButton* b = FIndicatorButton)
    b->SetBounds(b->Left(), b->Top(), b->Width(), b->Height());
}

void TxqCustomDBGrid::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  TCustomGrid::GetChildren(Proc, Root);
  // A button owned by Root is not passed on here; this call adds just one that has a different
  // owner.
  if (FIndicatorButton && FIndicatorButton->Owner() != Root) Proc(FIndicatorButton);
}
