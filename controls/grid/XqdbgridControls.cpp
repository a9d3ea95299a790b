// TxqDBGrid's controls over the current cell: the form's controls named in the control-type lines
// (attached to the grid, bound to the current field, placed over the current cell while it is
// drawn, shown and focused after the paint, hidden when the cell is left or scrolls away), the
// in-place date picker of date-time fields, and the keys and characters handed to them.
#include "controls/common/Xqcommon.h"
#include "controls/grid/Xqdbgrid.h"
#include "controls/common/Xqstr.h"
#include "framework/gui/Forms.h"
#include "framework/gui/Messages.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

namespace {

bool IsDataInspector(TWinControl* C) { return C->InheritsFrom("TxqDataInspector"); }

// The focused window is Control's own or lies inside it.
bool HoldsFocus(TWinControl* Control) {
  // When the focus lies in a window that belongs to none of the program's controls, FindControl
  // gives null, the loop does not run and the answer is false.
  for (TWinControl* c = FindControl(GetFocus()); c; c = c->Parent())
    if (c == Control) return true;
  return false;
}

// Splits a control-type line at its semicolons. GetToken moves pos on, and the loop ends once pos
// is no longer positive. As pos starts at 1, even an empty line gives one part, so parts[0] can be
// read without a check.
std::vector<std::string> SplitLine(const std::string& Line) {
  std::vector<std::string> parts;
  Integer pos = 1;
  while (pos > 0) parts.push_back(GetToken(Line, ";", pos));
  return parts;
}

}  // namespace

// ==== attaching and binding =========================================================================

void TxqDBGrid::BindCellControl(TWinControl* Control, const std::string& FieldName) {
  // Each property is compared before it is set, so binding a control again to the same grid,
  // source and field leaves these three alone. The source is set before the field name, which is
  // looked up in it.
  if (Control->Parent() != this) Control->SetParent(this);
  if (GetDataSourceProp(Control) != GetDataSource()) SetDataSourceProp(Control, GetDataSource());
  if (!SameText(GetDataFieldProp(Control), FieldName)) SetDataFieldProp(Control, FieldName);
  Control->Ctl3D = false;
  // A data inspector keeps its border style and loses its scroll bars instead; other controls lose
  // the border, as the cell already frames them.
  if (IsDataInspector(Control)) {
    if (IsPublishedProp(Control, "ScrollBars")) SetOrdProp(Control, "ScrollBars", 0);
  } else {
    SetBorderStyleProp(Control, false);
  }
}

// Runs to its end once at run time, but on every call in the designer. An early return for a
// missing dataset, a grid still loading or disabled controls leaves FControlsAttached false, so a
// later call tries again.
void TxqDBGrid::AttachCustomControls() {
  const bool designing = ComponentState().Contains(csDesigning);
  if (FControlsAttached && !designing) return;
  TDataSet* ds = DataLink()->DataSet();
  if (!ds || ComponentState().Contains(csLoading) || !FLoaded ||
      EditControlOptions.Contains(ecoDisableCustomControls))
    return;
  TStrings* list = GetControlTypeList();
  const bool sourceDesigning = GetDataSource() && GetDataSource()->ComponentState().Contains(csDesigning);
  for (Integer i = 0; i < list->Count(); ++i) {
    // A line holds field, type and control name: "City;T;Combo1" binds Combo1 to City if T is a
    // custom control type. Lines with fewer than two parts or another type are skipped.
    const std::vector<std::string> parts = SplitLine(list->Get(i));
    if (parts.size() < 2 || !IsCustomControlType(parts[1])) continue;
    TWinControl* control = FindEditControl(parts.size() > 2 ? parts[2] : "");
    if (!control || sourceDesigning) continue;
    // Hidden before it is bound, so that it does not flash up inside the grid at its old position
    // when the parent changes.
    control->SetVisible(false);
    BindCellControl(control, parts[0]);
    control->SetFont(Font());
  }
  FControlsAttached = true;
}

// Brings the grid in line with an open dataset: widths, attached controls and the Selected lines.
// Without an active dataset, or when called from within itself after FApplyingLinked is set, it
// does nothing.
void TxqDBGrid::ApplyLinkedSettings() {
  TDataSet* ds = DataLink()->DataSet();
  if (FApplyingLinked || !ds || !ds->Active()) return;
  FreeBaseWidths();
  if (Options().Contains(dgProportionalColResize)) LayoutChanged();
  AttachCustomControls();
  ds->DisableControls();
  // Undoes DisableControls on every way out, exceptions included. EnableControls comes first,
  // while FApplyingLinked is still set, so a notification that leads back here returns at once.
  struct Restore {
    TxqDBGrid* G;
    TDataSet* DS;
    ~Restore() {
      DS->EnableControls();
      G->FApplyingLinked = false;
    }
  } restore{this, ds};
  SetCurrentCellControl(nullptr);
  if (ControlInfoInDataset)
    RemoveMissingFieldEntries(ds, GetLookupFieldsList(ds), GetLookupLinksList(ds), nullptr);
  FApplyingLinked = true;
  const bool designing = ComponentState().Contains(csDesigning);
  if (Selected()->Count() > 0) {
    // At run time one calculated field in the dataset is enough to skip ApplySelected; in the
    // designer it runs regardless. With no Selected lines it is not called at all.
    bool calculated = false;
    for (Integer i = 0; i < ds->Fields()->Count(); ++i) calculated = calculated || ds->Fields()->Fields(i)->Calculated();
    if (designing || !calculated) ApplySelected();
  }
  if (designing && UseTFields()) {
    SaveFieldLayout(ds, Selected());
    UpdateRowCount();
  }
}

void TxqDBGrid::CMCtl3DChanged(TMessage& M) {
  TxqCustomDBGrid::CMCtl3DChanged(M);
  if (ControlStyle.Contains(csFramed)) ApplyLinkedSettings();
}

TWinControl* TxqDBGrid::CreateDateTimePicker() { return CreateCellDateTimePicker(this); }

void TxqDBGrid::DoCreateDateTimePicker() {
  // Called once per picker, after it is created and registered but before it is first bound to a
  // field, so the handler can still set it up.
  if (OnCreateDateTimePicker) OnCreateDateTimePicker(this, FInPlaceDatePicker);
}

// Prepares the control for the cell just entered; it does not show it. DrawCell later places it
// and ShowCurrentEditor makes it visible.
void TxqDBGrid::UpdateCellControl() {
  if (ComponentState().Contains(csDesigning) || Options().Contains(dgRowSelect)) return;
  TField* field = GetColumnField(GetCurrentDataColumn());
  if (!field) return;
  TWinControl* control = nullptr;
  // A control named for the cell wins over the date picker: the return below is taken even when
  // that control may not show now. If the control found is the picker itself, the code goes on to
  // rebind it.
  if (FindCellControl(Col(), Row(), control) && control != FInPlaceDatePicker) {
    if (CanShowCellControls() || dynamic_cast<IxqExpandButton*>(control)) {
      BindCellControl(control, field->FieldName());
      PositionCellControl();
      HideEditor();
    }
    return;
  }
  if (EditControlOptions.Contains(ecoDisableDateTimePicker) || !field->InheritsFrom("TDateTimeField")) return;
  // One picker serves all date-time columns and is made when the first such cell is entered. If
  // none can be made, the member stays null and the next date-time cell tries again.
  if (!FInPlaceDatePicker) {
    FInPlaceDatePicker = CreateDateTimePicker();
    if (!FInPlaceDatePicker) return;
    SetDateTimePicker(FInPlaceDatePicker);
    DoCreateDateTimePicker();
  }
  TxqColumn* column = ColumnByIndex(GetCurrentDataColumn());
  // Worked out again at each entry because the shared picker moves between columns, and either the
  // field or the column can forbid changes.
  const bool readOnly = field->ReadOnly() || (column && column->GetReadOnly());
  if (auto* picker = dynamic_cast<IxqDateTimePicker*>(FInPlaceDatePicker)) picker->SetReadOnly(readOnly);
  // Hidden while it changes field, so the new value does not appear over the previous cell. It
  // becomes visible again in ShowCurrentEditor.
  FInPlaceDatePicker->SetVisible(false);
  BindCellControl(FInPlaceDatePicker, field->FieldName());
  // The window is created first, so that the handling of the size message finds one to work with.
  FInPlaceDatePicker->HandleNeeded();
  FInPlaceDatePicker->Perform(WM_SIZE, 0, 0);
  HideEditor();
}

// ==== placing, showing and hiding ===================================================================

TWinControl* TxqDBGrid::CurrentCellControlToShow() {
  TWinControl* control = nullptr;
  if (!FindCellControl(Col(), Row(), control)) return nullptr;
  // An expand button is exempt from CanShowCellControls, the same exception that UpdateCellControl
  // makes.
  if (!CanShowCellControls() && !dynamic_cast<IxqExpandButton*>(control)) return nullptr;
  return control;
}

void TxqDBGrid::PlaceControl(TWinControl* Control, TRect R) {
  // An inset control leaves one pixel of the cell free on each side: a cell from (10, 20) to (110,
  // 40) gives a control from (11, 21) to (109, 39), 98 wide and 18 high.
  if (InsetCellControl(Control)) {
    ++R.Left;
    ++R.Top;
    --R.Right;
    --R.Bottom;
  }
  // Mirrored after the inset, because the comparison and SetBounds below need the position as it
  // is on screen in a right-to-left grid.
  R = MirrorRect(R);
  if (Control->Left() != R.Left || Control->Top() != R.Top || Control->Left() + Control->Width() != R.Right)
    Control->SetBounds(R.Left, R.Top, R.Width(), R.Height());
}

bool TxqDBGrid::IsHighlightedRow(Integer ARow, TGridDrawState State) {
  // Setting an active record color highlights the whole current row, not just its selected cell.
  bool highlighted = State.Contains(gdSelected) ||
                     (ARow == Row() && PaintOptions()->ActiveRecordColor() != clNone);
  if (highlighted && !Options().Contains(dgAlwaysShowSelection)) {
    TControl* button = GetExpandButton();
    // Focus inside the expand button counts as having left the grid, so the row loses its
    // highlight unless dgAlwaysShowSelection is set. The cast relies on the expand button being a
    // windowed control.
    const bool buttonFocused = button && HoldsFocus(static_cast<TWinControl*>(button));
    highlighted = GridFocused() && !buttonFocused;
  }
  return highlighted;
}

void TxqDBGrid::DrawCell(Integer ACol, Integer ARow, TRect ARect, TGridDrawState AState) {
  // A cell drawn from within another cell's drawing is painted plainly, without placing a control.
  // The flag is cleared by Reset on each exit, so an exception cannot leave it set.
  if (FInDrawCell) {
    TxqCustomDBGrid::DrawCell(ACol, ARow, ARect, AState);
    return;
  }
  FInDrawCell = true;
  struct Reset {
    bool& Flag;
    ~Reset() { Flag = false; }
  } reset{FInDrawCell};
  TWinControl* control = ACol == Col() && ARow == Row() ? CurrentCellControlToShow() : nullptr;
  if (control) {
    SetCurrentCellControl(control);
    // Tells ShowCurrentEditor that this paint reached the current cell. It is set even when the
    // cell is then painted as usual and the control is not moved.
    FControlPlaced = true;
    if (AState.Contains(gdSelected) && !ComponentState().Contains(csDesigning)) {
      TCustomForm* form = GetParentForm();
      TWinControl* active = form ? form->ActiveControl() : nullptr;
      // A control that already has the focus is moved but not given new text, which would
      // overwrite what the user is typing. The cell beneath it is still painted.
      if (control->Parent() == this && active == control) {
        PlaceControl(control, ARect);
      } else if ((active == this || (active && active == InplaceEditor())) && IsHighlightedRow(ARow, AState)) {
        std::string text;
        {
          TActiveRecordGuard keep(DataLink());
          // Turns the grid row into a record of the link's buffer: with one title row and
          // RowOffset 0, row 3 reads record 2. The inner block limits the guard to the reading of
          // the text.
          DataLink()->SetActiveRecord(ARow - TitleOffset() + RowOffset());
          TField* field = GetColumnField(ACol - IndicatorOffset());
          // The lookup combo gets the field's stored value; other controls get the text the cell
          // would show.
          if (control->InheritsFrom("TxqDBCustomLookupCombo"))
            text = field ? field->AsString() : "";
          else
            GetCellDisplayText(ACol - IndicatorOffset(), text);
        }
        // A rich edit is left out, as plain text would replace its formatted contents.
        if (auto* edit = dynamic_cast<TCustomEdit*>(control); edit && !control->InheritsFrom("TCustomRichEdit"))
          edit->SetText(text);
        if (control->Parent() != this) {
          control->Ctl3D = false;
          if (!IsDataInspector(control)) SetBorderStyleProp(control, false);
          control->SetParent(this);
        }
        PlaceControl(control, ARect);
        // The control now covers the cell, so painting the cell as well is skipped.
        return;
      }
    }
  }
  TxqCustomDBGrid::DrawCell(ACol, ARow, ARect, AState);
}

void TxqDBGrid::Paint() {
  UpdateSelectedRows();
  // A hidden vertical bar keeps no range (set only when it has one, as setting it repaints).
  if (!ShowVertScrollBar() && HandleAllocated()) {
    TScrollInfo info;
    info.fMask = SIF_RANGE;
    if (GetScrollInfo(Handle(), SB_VERT, &info) && (info.nMin != 0 || info.nMax != 0))
      SetScrollRange(Handle(), SB_VERT, 0, 0, false);
  }
  TWinControl* control = CurrentCellControl();
  TDataSet* ds = DataLink()->DataSet();
  if (control && control->Visible() && ds && ds->Active()) {
    // A control whose field has left the grid must not stay on screen. With UseTFields the
    // dataset's visible fields decide, otherwise the lines in Selected do. A control with no field
    // name is left alone.
    const std::string name = GetDataFieldProp(control);
    if (!name.empty()) {
      bool gone;
      if (UseTFields()) {
        TField* f = ds->FindField(name);
        gone = !f || !f->Visible();
      } else {
        Integer line = -1;
        gone = !FindSelectedLine(Selected(), name, line);
      }
      if (gone) HideCustomControls();
    }
  }
  // Must be cleared before the cells are drawn: DrawCell sets it again if it reaches the current
  // cell, and a value left from an earlier paint would make ShowCurrentEditor trust an old
  // position.
  FControlPlaced = false;
  TxqCustomDBGrid::Paint();
}

void TxqDBGrid::WMPaint(TMessage& M) {
  TxqCustomDBGrid::WMPaint(M);
  // Has to follow the inherited paint, since it reads the FControlPlaced result of that paint.
  ShowCurrentEditor();
}

void TxqDBGrid::ShowCurrentEditor() {
  const bool focused = GridFocused();
  const bool plainCell = !IsControlCell(Col(), Row());
  TInplaceEdit* editor = InplaceEditor();
  // With dgAlwaysShowEditor a plain cell is served by the text editor, and any control remembered
  // from another cell is dropped. An editor that already has the focus is just refreshed.
  if (focused && !Expanding() && plainCell && Options().Contains(dgAlwaysShowEditor)) {
    if (editor && editor->Focused())
      RefreshFocusedEditor(editor);
    else
      ShowEditorIfWritable();
    SetCurrentCellControl(nullptr);
    return;
  }
  TWinControl* control = CurrentCellControl();
  if (!control) {
    if (editor && editor->Focused()) RefreshFocusedEditor(editor);
    return;
  }
  // A grid without the focus does not bring up a hidden control.
  if (!focused) return;
  if (!control->Visible()) {
    // Not placed by this paint: it shows out of sight until a paint places it.
    if (!FControlPlaced) control->SetLeft(Width() + 10);
    // Must come before the focus is handed over below, because a hidden control cannot take it. In
    // a grid 400 wide, a control not yet placed waits at 410.
    control->SetVisible(true);
    // Text that DrawCell put into the edit is not the user's change, so it must not count as one.
    if (auto* edit = dynamic_cast<TCustomEdit*>(control)) edit->SetModified(false);
  }
  TControl* button = GetExpandButton();
  const bool buttonFocused = button && HoldsFocus(static_cast<TWinControl*>(button));
  if (FControlPlaced && Options().Contains(dgAlwaysShowEditor) && !buttonFocused) {
    TCustomForm* form = GetParentForm();
    // A data inspector takes the focus unless it is already inside it. Other controls take it when
    // the grid's form is the active one, so a repaint of a form in the background does not pull
    // the focus over.
    bool take;
    if (IsDataInspector(control))
      take = !(form && form->ActiveControl() && HoldsFocus(control));
    else
      take = form && Screen && Screen->ActiveForm() == form;
    if (take && !HoldsFocus(control) && control->CanFocus()) control->SetFocus();
    control->Invalidate();
  }
  // The text editor covered the cell in this paint: the next one places the control there.
  const bool editorShown = editor && editor->Visible();
  // The editor's visibility had to be read before this call, which would otherwise hide the
  // evidence that the cell needs another paint.
  HideEditor();
  if (editorShown && !FControlPlaced) InvalidateCell(Col(), Row());
}

void TxqDBGrid::RefreshFocusedEditor(TInplaceEdit* Editor) {
  TFont* font = Editor->Font();
  // A snapshot of all that affects the editor's appearance, the editor itself included, so a new
  // editor counts as a change. This runs after each paint with a focused editor; repainting it
  // when nothing differs would cause needless flicker.
  TEditorLook look{Editor,          Editor->BoundsRect(), Editor->Text(), Editor->Color(), font->Color(),
                   font->Name(),    font->Height(),       font->Style()};
  if (look == FEditorLook) return;
  FEditorLook = std::move(look);
  Editor->Invalidate();
}

// Does nothing unless a visible control sits in the grid, so callers need not check. The control
// stays the current one; ColExit forgets it in a separate step.
void TxqDBGrid::HideCustomControls() {
  TWinControl* control = CurrentCellControl();
  if (!control || !control->Visible() || control->Parent() != this) return;
  // The grid takes the focus before the control is hidden, as hiding the focused window would let
  // the focus land elsewhere. Moving it 10 pixels past the client area first takes it out of view
  // even if the grid cannot take the focus.
  if (HoldsFocus(control)) {
    control->SetLeft(ClientWidth() + 10);
    if (CanFocus()) SetFocus();
  }
  control->SetVisible(false);
}

bool TxqDBGrid::CanEditShow() {
  if (!TxqCustomDBGrid::CanEditShow()) return false;
  TInplaceEdit* editor = InplaceEditor();
  // With dgAlwaysShowEditor, a grid that lacks the focus does not open a hidden editor, though one
  // already visible may stay.
  if (Options().Contains(dgAlwaysShowEditor) && !GridFocused() && editor && !editor->Visible()) return false;
  // A memo cell shows its text (or "(Memo)") for display only: its note is edited in the memo
  // dialog (F2 or a double click), never as the cell's text, which would store the placeholder.
  return !IsControlCell(Col(), Row()) && !IsMemoCell(GetCurrentDataColumn());
}

void TxqDBGrid::CommitEdit() {
  TxqCustomDBGrid::CommitEdit();
  // CM_EXIT is what a control receives when it loses the focus, the moment data-aware edits write
  // their text to the field. Sending it here commits the control's text without moving the focus.
  if (TWinControl* control = CurrentCellControl(); control && control->Visible()) control->Perform(CM_EXIT, 0, 0);
}

void TxqDBGrid::ColEnter() {
  UpdateCellControl();
  TxqCustomDBGrid::ColEnter();
}

void TxqDBGrid::ColExit() {
  TxqCustomDBGrid::ColExit();
  TCustomForm* form = GetParentForm();
  TWinControl* active = form ? form->ActiveControl() : nullptr;
  TWinControl* control = CurrentCellControl();
  // The control is put away if the focus is in the grid, its text editor or the control itself.
  // When another control on the form is active, it is left as it is.
  if (active && (active == this || active == InplaceEditor() || (control && active == control))) {
    HideCustomControls();
    SetCurrentCellControl(nullptr);
  }
}

void TxqDBGrid::TopLeftChanged() {
  // SetTopRow below leads back into this method; the guard ends that inner call.
  if (FTopRowGuard) return;
  if (Options().Contains(dgRowSelect)) {
    // With whole-row selection the top row is held at the first data row: 1 below a title row,
    // otherwise 0. A grid with no row at that index is left alone.
    const Integer first = Options().Contains(dgTitles) ? 1 : 0;
    if (TopRow() != first && first < RowCount()) {
      FTopRowGuard = true;
      struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
      } reset{FTopRowGuard};
      SetTopRow(first);
    }
  }
  TxqCustomDBGrid::TopLeftChanged();
  TWinControl* control = CurrentCellControl();
  if (!control || !control->Visible()) return;
  TRect r;
  GetCellRect(Col(), Row(), r);
  r = MirrorRect(r);
  // An empty rectangle means the cell has scrolled out of view. If the cell has merely moved, the
  // control is hidden and the repaint places it at the new spot.
  if (r.Width() <= 0 || r.Height() <= 0) {
    HideCustomControls();
  } else if (r.Left != control->Left() || r.Top != control->Top()) {
    HideCustomControls();
    Invalidate();
  }
}

void TxqDBGrid::ColumnMoved(Integer FromIndex, Integer ToIndex) {
  // Hidden before the move, or it would stay over a column that now shows another field.
  HideCustomControls();
  TxqCustomDBGrid::ColumnMoved(FromIndex, ToIndex);
}

void TxqDBGrid::DoExit() {
  HideCustomControls();
  HideEditor();
  TxqCustomDBGrid::DoExit();
}

void TxqDBGrid::Scroll(Integer Distance) {
  TWinControl* control = CurrentCellControl();
  // The control gives up the focus before the inherited scroll moves the rows beneath it.
  if (Visible() && control && control->Visible() && HoldsFocus(control) && CanFocus()) SetFocus();
  TxqCustomDBGrid::Scroll(Distance);
}

// ==== mouse =========================================================================================

void TxqDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Read before the inherited handling, which may set a new anchor; the Shift range below must
  // start from the old one.
  const TBookmark oldAnchor = RangeAnchor();
  FColumnBeingSized = -1;
  TxqCustomDBGrid::MouseDown(Button, Shift, X, Y);
  // A press on a column border starts a resize of the column just before the border.
  if (FGridState == gsColSizing) FColumnBeingSized = MouseCoord(UseRightToLeftAlignment() ? X + 8 : X - 8, Y).X;
  TDataSet* ds = DataLink()->DataSet();
  if (Button != mbLeft || !DataLink()->Active() || !ds) return;
  TGridCoord cell = MouseCoord(X, Y);
  // Right to left, the fixed columns' cells are found by where they start.
  if (UseRightToLeftAlignment() && FixedCols() > 0)
    for (Integer c = 0; c < ColCount(); ++c)
      if (const TRect r = MirrorRect(CellRect(c, cell.Y)); r.Right > r.Left && r.Left < X) {
        cell.X = c;
        break;
      }
  if (cell.X < IndicatorOffset() || cell.Y < TitleOffset()) return;
  // Finishes pending painting, so the clicked cell and its control are up to date on screen before
  // the click is acted on.
  Update();
  const Integer dataCol = cell.X - IndicatorOffset();
  // With ecoCheckboxSingleClick set, a check box toggles when this is false; without the option,
  // when it is true. The inequality below thus lets one kind of click through and a double click
  // cannot toggle twice.
  const bool doubleClick = Shift.Contains(ssDouble);
  const bool multi = Options().Contains(dgMultiSelect);
  // Compared after the inherited handling has tried to move the cursor. If the move was refused,
  // the clicked cell is not the current one and its check box stays unchanged.
  const bool onCurrent = cell.X == Col() && cell.Y == Row();
  if (CanEdit() || IsSelectionCheckBoxColumn(dataCol) || multi) {
    // A check box toggles on a single click or on a double click, as the options say.
    if (onCurrent && IsCheckBoxCell(dataCol) &&
        EditControlOptions.Contains(ecoCheckboxSingleClick) != doubleClick) {
      ToggleCheckBox();
      Update();
    }
    // A control not showing over the clicked cell is placed by the next paint.
    if (onCurrent && CurrentCellControl() && !CurrentCellControl()->Visible()) InvalidateCell(Col(), Row());
    if (multi && Shift.Contains(ssShift) && !oldAnchor.empty() && ds->BookmarkValid(oldAnchor))
      SelectRecordRange(ds->GetBookmark(), oldAnchor);
  }
  // The clicked record is where the next range with Shift starts.
  if (multi && MultiSelectOptions.Contains(msoShiftSelect) && !doubleClick &&
      (Shift.Contains(ssShift) || Shift.Contains(ssCtrl) || MultiSelectOptions.Contains(msoAutoUnselect)))
    SetRangeAnchor(ds->GetBookmark());
}

void TxqDBGrid::CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                                Integer& SizingOfs, TGridDrawInfo& FixedInfo) {
  const Integer fixedCols = TCustomGrid::FixedCols();
  if (Options().Contains(dgFixedResizable) && Options().Contains(dgColumnResize) && Y >= 0 &&
      Y < FixedInfo.Vert.FixedBoundary) {
    const TGridAxisDrawInfo& axis = FixedInfo.Horz;
    const Integer pos = MirrorX(X);
    // A grab zone 7 pixels wide (or the line's width when wider) centred on each boundary.
    const Integer range = axis.EffectiveLineWidth > 6 ? axis.EffectiveLineWidth : 7;
    const Integer back = range / 2;
    Integer line = 0;
    for (Integer i = 0; i < fixedCols; ++i) {
      line += axis.GetExtent(i);
      if (line > axis.GridBoundary) break;
      if (i >= IndicatorOffset() && pos >= line - back && pos < line - back + range) {
        State = gsColSizing;
        SizingPos = line;
        // The distance from the press to the true boundary. MouseUp adds it back, so a press at 98
        // for a boundary at 100 does not cost the column two pixels.
        SizingOfs = line - pos;
        Index = i;
        return;
      }
      line += axis.EffectiveLineWidth;
    }
  }
  TxqCustomDBGrid::CalcSizingState(X, Y, State, Index, SizingPos, SizingOfs, FixedInfo);
  // Otherwise a fixed column (the indicator included) is not sized.
  if (State == gsColSizing && Index < fixedCols) {
    // Takes back a resize that the inherited test allowed on a fixed column's boundary.
    State = gsNormal;
    Index = -1;
  }
}

void TxqDBGrid::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Index and state are copied first because the resize code and the inherited MouseUp change
  // them, while the event at the end still needs to know that a column was sized.
  const Integer index = FSizingIndex;
  const bool colSizing = FGridState == gsColSizing;
  if (FGridState == gsColSizing && Options().Contains(dgFixedResizable) && index >= IndicatorOffset() &&
      index < TCustomGrid::FixedCols()) {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    const Integer pos = MirrorX(X) + FSizingOfs;
    Integer start = 0;
    // Adds up the columns before the sized one to find its left edge. With columns of 12 and 100
    // and lines of 1, column 1 starts at 13 and ends at 113; pressed at 111 and released at 131,
    // it becomes 133 - 13 = 120 wide.
    for (Integer i = 0; i < index; ++i) start += info.Horz.GetExtent(i) + info.Horz.EffectiveLineWidth;
    const Integer width = pos - start;
    FSizingIndex = -1;
    if (width > 1) {
      // The resize is complete, so the state goes back to normal before the inherited MouseUp,
      // which would otherwise treat it as still under way.
      FGridState = gsNormal;
      DrawSizingLine();
      SetColWidths(index, width);
      NotifyFormDesigner(this);
    }
  }
  TxqCustomDBGrid::MouseUp(Button, Shift, X, Y);
  if (colSizing) {
    const Integer column = FColumnBeingSized;
    // Cleared before the handler runs, which gets the local copy. The event follows the inherited
    // handling, for fixed and ordinary columns alike, even if the width ended up the same.
    FColumnBeingSized = -1;
    if (OnColWidthChanged) OnColWidthChanged(this, column);
  }
}

void TxqDBGrid::CMDesignHitTest(TMessage& M) {
  // The coordinates are signed 16-bit halves: 0xFFFF must read as -1, not 65535, for a point left
  // of or above the grid.
  const Integer x = static_cast<SmallInt>(M.LParam & 0xFFFF);
  const Integer y = static_cast<SmallInt>((M.LParam >> 16) & 0xFFFF);
  TGridDrawInfo info;
  CalcDrawInfo(info);
  TGridState state = gsNormal;
  Integer index = -1, pos = 0, ofs = 0;
  CalcSizingState(x, y, state, index, pos, ofs, info);
  if (state == gsColSizing) {
    // A result of 1 lets the grid handle the mouse itself in the designer, so columns can be
    // resized there; 0 leaves the click to the designer.
    M.Result = 1;
    return;
  }
  const TGridCoord cell = MouseCoord(x, y);
  // Besides column borders, title cells right of the indicator react in the designer, provided the
  // data link is active.
  M.Result = DataLink()->Active() && cell.Y >= 0 && cell.Y < TitleOffset() && cell.X >= IndicatorOffset() ? 1 : 0;
}
