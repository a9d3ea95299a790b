// TxqCustomDBGrid keyboard input: record and column navigation, Tab and Enter, Insert, Delete,
// Escape and F2. Failures of the data set while editing (a row held by another program, text the
// field cannot take) are shown as warnings and never leave an input handler.
#include <algorithm>

#include "controls/Xqcommon.h"
#include "controls/Xqdbigrd.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"

namespace {

// Runs Step; a data-set error is shown as a warning box and the step is abandoned.
bool Guarded(const std::function<void()>& Step) {
  // Returns true only when Step ran to its end, so a caller can stop after a failure. EAbort is
  // caught first because it is the silent kind: the step ends without a box. Exceptions outside
  // the Exception family are not caught here.
  try {
    Step();
    return true;
  } catch (const EAbort&) {
    return false;
  } catch (const Exception& E) {
    MessageDlg(E.Message, mtWarning, TMsgDlgButtons{mbOK}, 0);
    return false;
  }
}

}  // namespace

// Data columns count from 0 and leave out the indicator column, grid columns include it: with 6
// grid columns and an offset of 1 there are 5 data columns, and data column 0 is grid column 1.
Integer TxqCustomDBGrid::DataColumnCount() const { return ColCount() - FIndicatorOffset; }

// Takes a data column, clamps it and moves there, unless storing the text fails or ColExit moves
// the cell itself. Callers may pass one step too far: Left on column 0 asks for -1, which becomes
// 0, the current column, and nothing moves.
void TxqCustomDBGrid::ChangeDataColumn(Integer Index) {
  // 1. The pending text first (a conversion error stops the move: the cell stays current).
  FDataLink->UpdateData();
  // 2.
  Index = std::min(Index, DataColumnCount() - 1);
  if (Index < 0) Index = 0;
  if (!FOptions.Contains(dgFixedEditable)) Index = std::max<Integer>(Index, FixedCols() - FIndicatorOffset);
  if (Index == GetCurrentDataColumn()) return;
  // 3.
  const Integer before = Col();
  // A ColExit handler may change the column itself. The flag keeps that nested call from firing
  // ColExit again, and the Reset object clears it even when the handler throws.
  if (!FInColumnExit) {
    FInColumnExit = true;
    struct Reset {
      bool& F;
      ~Reset() { F = false; }
    } reset{FInColumnExit};
    ColExit();
    // The handler already chose another cell, so its move stands and this one is dropped.
    if (Col() != before) return;
  }
  // 4-6.
  HideEditor();
  SetCol(Index + FIndicatorOffset);
  if (FOptions.Contains(dgAlwaysShowEditor) && !IsControlCell(Col(), Row())) ShowEditorIfWritable();
  // 7.
  ColEnter();
}

void TxqCustomDBGrid::NextRow() {
  TDataSet* ds = FDataLink->DataSet();
  // An untouched new row is never followed by another one: at the end of the data it simply stays,
  // elsewhere it is cancelled.
  if (ds->State() == dsInsert && !ds->Modified() && !FDataLink->Modified()) {
    if (!ds->Eof()) ds->Cancel();
    return;
  }
  if (ds->Eof() && FDataLink->ActiveRecord() >= 0 && FDataLink->ActiveRecord() < FDataLink->RecordCount() - 1 &&
      ds->State() != dsInsert)
    FDataLink->SetActiveRecord(FDataLink->ActiveRecord() + 1);
  else
    ds->Next();
  // Stepping past the last record opens a new row, but only when the data set and the grid's
  // options both allow it.
  if (ds->Eof() && ds->CanModify() && FOptions.Contains(dgEditing) && KeyOptions.Contains(dgAllowInsert)) {
    HideCustomControls();
    ds->Append();
  }
}

void TxqCustomDBGrid::PriorRow() {
  TDataSet* ds = FDataLink->DataSet();
  // Going up from an untouched row at the end only cancels it; no further step is made.
  if (ds->State() == dsInsert && !ds->Modified() && ds->Eof() && !FDataLink->Modified()) {
    ds->Cancel();
    return;
  }
  if (ds->Bof() && FDataLink->ActiveRecord() > 0)
    FDataLink->SetActiveRecord(FDataLink->ActiveRecord() - 1);
  else
    ds->Prior();
}

void TxqCustomDBGrid::TabMove(bool Forward) {
  const Integer last = DataColumnCount() - 1;
  const Integer firstEnterable = FOptions.Contains(dgFixedEditable) ? 0 : FixedCols() - FIndicatorOffset;
  const Integer start = GetCurrentDataColumn();
  Integer n = start;
  for (;;) {
    n += Forward ? 1 : -1;
    if (Forward && n > last) {
      HideCustomControls();
      if (FOptions.Contains(dgTabExitsOnLastCol)) {
        // The first argument is the direction when the last is 0: here 0 asks the form for the
        // next control, in the backward branch 1 asks for the previous one.
        if (TCustomForm* f = ::GetParentForm(this)) f->Perform(WM_NEXTDLGCTL, 0, 0);
        return;
      }
      // The text must be stored before the row changes, as it belongs to the record being left. If
      // that throws, neither row nor column moves.
      FDataLink->UpdateData();
      NextRow();
      n = firstEnterable;
    } else if (!Forward && n < firstEnterable) {
      HideCustomControls();
      if (FOptions.Contains(dgTabExitsOnLastCol)) {
        if (TCustomForm* f = ::GetParentForm(this)) f->Perform(WM_NEXTDLGCTL, 1, 0);
        return;
      }
      FDataLink->UpdateData();
      PriorRow();
      n = last;
    }
    // Back at the starting column, the search ends. With a single tab stop the row has changed by
    // then and the column stays.
    if (n == start) return;
    if (TabStops(n + FIndicatorOffset)) {
      ChangeDataColumn(n);
      return;
    }
  }
}

void TxqCustomDBGrid::DeleteCurrentRecord() {
  TDataSet* ds = FDataLink->DataSet();
  if (!KeyOptions.Contains(dgAllowDelete) || ReadOnly || !ds->CanModify() || !FOptions.Contains(dgEditing)) return;
  if (FOptions.Contains(dgConfirmDelete) &&
      MessageDlg("Delete record?", mtConfirmation, TMsgDlgButtons{mbOK, mbCancel}, 0) != mrOk)
    return;
  ds->Delete();
  HideEditor();
}

void TxqCustomDBGrid::KeyDown(Word& Key, TShiftState Shift) {
  // 2. The application's handler first.
  TCustomControl::KeyDown(Key, Shift);
  if (Key == 0 || !FDataLink->Active()) return;
  const bool ctrl = Shift.Contains(ssCtrl);
  const bool handled = Key == VK_TAB || Key == VK_RETURN || Key == VK_ESCAPE || Key == VK_INSERT ||
                       Key == VK_DELETE || Key == VK_F2 || Key == VK_UP || Key == VK_DOWN || Key == VK_LEFT ||
                       Key == VK_RIGHT || Key == VK_PRIOR || Key == VK_NEXT || Key == VK_HOME || Key == VK_END;
  if (!handled) return;
  if (Key == VK_DELETE && !ctrl) return;  // plain Delete edits the text
  if (Key == VK_INSERT && ctrl) return;
  if (!TakeFocus()) return;
  TDataSet* ds = FDataLink->DataSet();
  const Integer visible = std::max<Integer>(VisibleRowCount(), 1);
  const Word key = Key;
  // The key counts as used from here on, even if the step fails or does nothing, so the switches
  // below work on the copy.
  Key = 0;
  Guarded([&] {
    if (ctrl) {
      switch (key) {
        case VK_UP: case VK_PRIOR: ds->MoveBy(-FDataLink->ActiveRecord()); break;
        // Goes to the last row of the link's buffer: with 10 buffered rows and row 3 active it
        // moves by 6, to row 9.
        case VK_DOWN: case VK_NEXT: ds->MoveBy(FDataLink->BufferCount() - FDataLink->ActiveRecord() - 1); break;
        case VK_END: ds->Last(); break;
        case VK_HOME: ds->First(); break;
        case VK_LEFT: ChangeDataColumn(0); break;
        case VK_RIGHT: ChangeDataColumn(DataColumnCount() - 1); break;
        case VK_DELETE: DeleteCurrentRecord(); break;
        default: break;
      }
      return;
    }
    switch (key) {
      case VK_TAB:
        if (!Shift.Contains(ssAlt)) TabMove(!Shift.Contains(ssShift));
        break;
      case VK_RETURN:
        if (KeyOptions.Contains(dgEnterToTab)) TabMove(true);
        break;
      case VK_ESCAPE:
        // Drops the pending text. An editor that is always shown stays open and is only refreshed.
        FDataLink->RevertEdit();
        if (!FOptions.Contains(dgAlwaysShowEditor))
          HideEditor();
        else
          InvalidateEditor();
        break;
      // UpdateData throws on text the field refuses, so MoveBy is not reached and the user stays
      // on the row to correct it.
      case VK_PRIOR: FDataLink->UpdateData(); ds->MoveBy(-visible); break;
      case VK_NEXT: FDataLink->UpdateData(); ds->MoveBy(visible); break;
      case VK_END:
        if (ds->FieldCount() == 1 || FOptions.Contains(dgRowSelect)) ds->Last();
        else ChangeDataColumn(DataColumnCount() - 1);
        break;
      case VK_HOME:
        if (ds->FieldCount() == 1 || FOptions.Contains(dgRowSelect)) ds->First();
        else ChangeDataColumn(0);
        break;
      case VK_LEFT:
        if (FOptions.Contains(dgRowSelect)) PriorRow();
        else ChangeDataColumn(GetCurrentDataColumn() - 1);
        break;
      case VK_UP: FDataLink->UpdateData(); PriorRow(); break;
      case VK_DOWN: FDataLink->UpdateData(); NextRow(); break;
      case VK_RIGHT:
        if (FOptions.Contains(dgRowSelect)) NextRow();
        else ChangeDataColumn(GetCurrentDataColumn() + 1);
        break;
      case VK_INSERT:
        if (!ReadOnly && FOptions.Contains(dgEditing) && KeyOptions.Contains(dgAllowInsert)) ds->Insert();
        break;
      case VK_F2:
        if (TField* f = GetSelectedField(); f && !f->IsBlob() && !IsControlCell(Col(), Row())) SetEditorMode(true);
        break;
      default: break;
    }
  });
}

void TxqCustomDBGrid::KeyPress(char& Key) {
  // KeyDown has already made the move for Enter, and as a tab the character skips both Enter
  // branches below.
  if (KeyOptions.Contains(dgEnterToTab) && Key == '\r') Key = '\t';
  if (Key == '\r' && !FOptions.Contains(dgAlwaysShowEditor))
    if (!Guarded([&] { FDataLink->UpdateData(); })) {
      // The refused Enter goes no further, so the base class never sees it.
      Key = 0;
      return;
    }
  // The base class gets Key by reference and may change it, so the last test needs the character
  // as typed.
  const char typed = Key;
  TCustomGrid::KeyPress(Key);
  if (typed == '\r' && !FOptions.Contains(dgAlwaysShowEditor) && !CanEditShow()) SetEditorMode(false);
}
