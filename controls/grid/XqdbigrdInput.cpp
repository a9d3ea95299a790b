// TxqCustomDBGrid keyboard input: record and column navigation, Tab and Enter, Insert, Delete,
// Escape and F2. Failures of the data set while editing (a row held by another program, text the
// field cannot take, a post the full disk refuses, a folder that cannot be reached) are told by the
// owner (OnInputFailed) or shown as warnings, and never leave an input handler; the wheel and the
// scroll bar (XqdbigrdRecords.cpp) are guarded the same way.
#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "controls/grid/Xqdbigrd.h"
#include "framework/gui/Desktop.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"

bool TxqCustomDBGrid::GuardInput(const std::function<void()>& Step) {
  try {
    Step();
    return true;
  } catch (const EAbort&) {
    return false;
  } catch (const Exception& E) {
    if (!(OnInputFailed && OnInputFailed(this, E))) MessageDlg(E.Message, mtWarning, TMsgDlgButtons{mbOK}, 0);
    return false;
  }
}

Integer TxqCustomDBGrid::DataColumnCount() const { return ColCount() - FIndicatorOffset; }

void TxqCustomDBGrid::SetRangeAnchor(const TBookmark& Value) {
  FRangeAnchor = Value;
  FAnchorSetInPress = true;
}

void TxqCustomDBGrid::ChangeDataColumn(Integer Index) {
  // 1. The pending text first (a conversion error stops the move: the cell stays current).
  FDataLink->UpdateData();
  // 2.
  Index = std::min(Index, DataColumnCount() - 1);
  if (Index < 0) Index = 0;
  if (!FOptions.Contains(dgFixedEditable)) Index = std::max<Integer>(Index, FixedCols() - FIndicatorOffset);
  if (Index == GetCurrentDataColumn()) return;
  // 3.
  const Integer before = Col(), leftBefore = LeftCol();
  if (!FInColumnExit) {
    FInColumnExit = true;
    struct Reset {
      bool& F;
      ~Reset() { F = false; }
    } reset{FInColumnExit};
    ColExit();
    if (Col() != before) return;
  }
  // 4-6.
  HideEditor();
  SetCol(Index + FIndicatorOffset);
  if (FOptions.Contains(dgAlwaysShowEditor) && !IsControlCell(Col(), Row())) ShowEditorIfWritable();
  // 7.
  ColEnter();
  if (const TRect seam = ColumnScrollSeam(leftBefore); !seam.IsEmpty()) TCustomControl::InvalidateArea(seam);
}

TRect TxqCustomDBGrid::ColumnScrollSeam(Integer OldLeftCol) {
  const Integer newLeft = LeftCol();
  if (newLeft == OldLeftCol || !HandleAllocated()) return TRect{};
  TGridDrawInfo info;
  CalcDrawInfo(info);
  Integer w = 0;
  for (Integer c = std::min(newLeft, OldLeftCol); c < std::max(newLeft, OldLeftCol); ++c)
    w += ColWidths(c) + info.Horz.EffectiveLineWidth;
  if (w > info.Horz.GridExtent - info.Horz.FixedBoundary) return TRect{};
  if (newLeft > OldLeftCol) w = -w;
  const TRect area = ClientAreaInWindow();
  Integer x;
  if (UseRightToLeftAlignment()) {
    x = area.Left - w;
  } else {
    if (w <= 0) return TRect{};
    x = info.Horz.FixedBoundary + w;
  }
  TRect strip;
  return IntersectRect(strip, TRect{x, area.Top, x + 1, area.Bottom}, area) ? strip : TRect{};
}

void TxqCustomDBGrid::ScrollColumnIntoView(Integer ACol) {
  if (!HandleAllocated() || ACol < 0 || ACol >= ColCount()) return;
  TGridDrawInfo info;
  CalcDrawInfo(info);
  const bool rowVisible = Row() >= TopRow() && Row() <= info.Vert.LastFullVisibleCell;
  if (ACol >= LeftCol() && ACol <= info.Horz.LastFullVisibleCell && rowVisible) return;
  Integer newLeft = LeftCol();
  if (ACol < LeftCol() && ACol >= FixedCols()) {
    newLeft = ACol;
  } else if (ACol > info.Horz.LastFullVisibleCell) {
    // The smallest left column with ACol still whole.
    const Integer room = info.Horz.GridExtent - info.Horz.FixedBoundary;
    Integer sum = 0;
    newLeft = ACol;
    for (Integer c = ACol; c >= FixedCols(); --c) {
      if (ColWidths(c) == 0) continue;
      if (sum + ColWidths(c) > room) break;
      sum += ColWidths(c) + info.Horz.EffectiveLineWidth;
      newLeft = c;
    }
  }
  if (newLeft == LeftCol()) return;
  DisableRedraw();
  SetLeftCol(newLeft);
  EnableRedraw(false);
  Invalidate();
}

void TxqCustomDBGrid::NextRow() {
  TDataSet* ds = FDataLink->DataSet();
  if (ds->State() == dsInsert && !ds->Modified() && !FDataLink->Modified()) {
    if (!ds->Eof()) ds->Cancel();
    return;
  }
  if (ds->Eof() && FDataLink->ActiveRecord() >= 0 && FDataLink->ActiveRecord() < FDataLink->RecordCount() - 1 &&
      ds->State() != dsInsert)
    FDataLink->SetActiveRecord(FDataLink->ActiveRecord() + 1);
  else
    ds->Next();
  // A read-only grid never appends: a blank row would go into the table with the next post.
  if (ds->Eof() && !ReadOnly && ds->CanModify() && FOptions.Contains(dgEditing) &&
      KeyOptions.Contains(dgAllowInsert)) {
    HideCustomControls();
    ds->Append();
  }
}

void TxqCustomDBGrid::PriorRow() {
  TDataSet* ds = FDataLink->DataSet();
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
        if (TCustomForm* f = ::GetParentForm(this)) f->Perform(WM_NEXTDLGCTL, 0, 0);
        return;
      }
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
  // 1. An open detail grid with the focus handles its keys itself.
  if (IsDetailGridFocused()) return;
  // 2. The application's handler first.
  TCustomControl::KeyDown(Key, Shift);
  if (Key == 0 || !FDataLink->Active()) return;
  const bool ctrl = Shift.Contains(ssCtrl);
  const bool handled = Key == VK_TAB || Key == VK_RETURN || Key == VK_ESCAPE || Key == VK_INSERT ||
                       Key == VK_DELETE || Key == VK_F2 || Key == VK_UP || Key == VK_DOWN || Key == VK_LEFT ||
                       Key == VK_RIGHT || Key == VK_PRIOR || Key == VK_NEXT || Key == VK_HOME || Key == VK_END;
  if (!handled) return;
  if (Key == VK_ESCAPE && !ctrl && !CanCancelEdit()) {
    Key = 0;
    EscapeToForm();
    return;
  }
  if (Key == VK_DELETE && !ctrl) return;  // plain Delete edits the text
  if (Key == VK_INSERT && ctrl) return;
  // 4. Moving between rows takes a control over the current cell out of sight.
  if (Key == VK_PRIOR || Key == VK_NEXT || Key == VK_UP || Key == VK_DOWN) {
    Update();
    if (FCurrentCellControl && FCurrentCellControl->Visible())
      FCurrentCellControl->SetLeft(ClientWidth() + 10);
  }
  // 7. A key typed in a window inside the cell control brings the focus back to the grid.
  if (!ctrl && FCurrentCellControl &&
      (Key == VK_TAB || Key == VK_RETURN || (Key >= VK_PRIOR && Key <= VK_DOWN) || Key == VK_INSERT ||
       Key == VK_DELETE))
    if (TWinControl* focused = FindControl(GetFocus()); focused && focused->Parent() == FCurrentCellControl)
      SetFocus();
  if (!TakeFocus()) return;
  TDataSet* ds = FDataLink->DataSet();
  const Integer visible = std::max<Integer>(VisibleRowCount(), 1);
  Word key = Key;
  Key = 0;
  // Right to left the columns run the other way.
  if (!ctrl && UseRightToLeftAlignment() && (key == VK_LEFT || key == VK_RIGHT)) key = key == VK_LEFT ? VK_RIGHT : VK_LEFT;
  GuardInput([&] {
    if (ctrl) {
      switch (key) {
        case VK_UP: case VK_PRIOR: ds->MoveBy(-FDataLink->ActiveRecord()); break;
        case VK_DOWN: case VK_NEXT: ds->MoveBy(FDataLink->BufferCount() - FDataLink->ActiveRecord() - 1); break;
        case VK_END: ds->Last(); break;
        case VK_HOME: ds->First(); break;
        case VK_LEFT:
          // A detail grid closes its master's open row; an open row of this grid closes.
          if (auto* master = dynamic_cast<TxqCustomDBGrid*>(Parent()); master && master->InheritsFrom("TxqDBGrid"))
            master->CollapseExpandedButton();
          else if (GetExpandButton())
            CollapseExpandedButton();
          else
            ChangeDataColumn(0);
          break;
        case VK_RIGHT:
          if (TControl* b = GetExpandButton()) {
            if (!IsDetailExpanded()) SetButtonExpanded(b, true);
          } else {
            ChangeDataColumn(DataColumnCount() - 1);
          }
          break;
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
        FDataLink->RevertEdit();
        if (!FOptions.Contains(dgAlwaysShowEditor))
          HideEditor();
        else
          InvalidateEditor();
        break;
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

bool TxqCustomDBGrid::CanCancelEdit() {
  if (TCustomGrid::CanCancelEdit() || FDataLink->Modified()) return true;
  TDataSet* ds = FDataLink->DataSet();
  return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}

void TxqCustomDBGrid::KeyPress(char& Key) {
  if (KeyOptions.Contains(dgEnterToTab) && Key == '\r') Key = '\t';
  if (Key == '\r' && !FOptions.Contains(dgAlwaysShowEditor))
    if (!GuardInput([&] { FDataLink->UpdateData(); })) {
      Key = 0;
      return;
    }
  const char typed = Key;
  TCustomGrid::KeyPress(Key);
  if (typed != '\r' || FOptions.Contains(dgAlwaysShowEditor)) return;
  if (!CanEditShow()) {
    SetEditorMode(false);
    Key = '\r';
  } else if (FCurrentCellControl && GetWantReturnsProp(FCurrentCellControl)) {
    // A control over the cell that takes returns gets this one.
    Key = '\r';
  }
}

void TxqCustomDBGrid::TimedScroll(TGridScrollDirection Direction) {
  if (FDataLink->Active() && !GuardInput([&] {
        if (Direction.Contains(sdUp)) FDataLink->MoveBy(-(FDataLink->ActiveRecord() + 1));
        if (Direction.Contains(sdDown)) FDataLink->MoveBy(FDataLink->RecordCount() - FDataLink->ActiveRecord());
      }))
    return;
  TGridScrollDirection sideways;
  if (Direction.Contains(sdLeft)) sideways.Include(sdLeft);
  if (Direction.Contains(sdRight)) sideways.Include(sdRight);
  if (sideways != TGridScrollDirection{}) TCustomGrid::TimedScroll(sideways);
}

// ==== mouse ===========================================================================================

bool TxqCustomDBGrid::IsDataCell(Integer ACol, Integer ARow) {
  const Integer d = ACol - FIndicatorOffset;
  return GetDataSource() && FDataLink->DataSet() && d >= 0 && d < FDataLink->FieldCount() && ARow - FTitleOffset >= 0;
}

bool TxqCustomDBGrid::IsMemoCell(Integer ACol, Integer ARow) {
  if (ARow - FTitleOffset < 0) return false;
  TField* f = GetColumnField(ACol - FIndicatorOffset);
  if (!f || !f->IsBlob()) return false;
  if (f->DataType() == ftMemo || f->DataType() == ftFmtMemo || f->DataType() == ftOraClob) return true;
  std::string type, params;
  GetControlInfo(f->FieldName(), type, params);
  return SameText(type, "RichEdit");
}

void TxqCustomDBGrid::DoTitleButtonClick(const std::string& AFieldName) {
  if (OnTitleButtonClick) OnTitleButtonClick(this, AFieldName);
}

void TxqCustomDBGrid::DoURLOpen(std::string& URLLink, TField* Field, bool& UseDefault) {
  if (OnURLOpen) OnURLOpen(this, URLLink, Field, UseDefault);
}

void TxqCustomDBGrid::ClearTitleClick() {
  FClickedTitleCol = -1;
  FClickedTitleRow = -1;
  FClickedGroupTitle = false;
}

void TxqCustomDBGrid::OpenURLLink(std::string Link, TField* Field) {
  bool useDefault = true;
  DoURLOpen(Link, Field, useDefault);
  if (!useDefault) return;
  // A bare mail address ("@" after the first character, before the first "." or with no "." at
  // all) gets the mail scheme; the shell opens nothing but web and mail links.
  const size_t at = Link.find('@');
  const size_t dot = Link.find('.');
  if (UpperCase(Link).find("MAILTO:") == std::string::npos && at != std::string::npos && at > 0 &&
      (dot == std::string::npos || at < dot))
    Link = "MailTo:" + Link;
  Screen->SetCursor(crHourGlass);
  struct Restore {
    ~Restore() { Screen->SetCursor(crDefault); }
  } restore;
  ShellExecute(Handle(), "OPEN", Link, "", "", SW_SHOWNORMAL);
}

void TxqCustomDBGrid::CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                                      Integer& SizingOfs, TGridDrawInfo& FixedInfo) {
  TCustomGrid::CalcSizingState(X, Y, State, Index, SizingPos, SizingOfs, FixedInfo);
  if (State != gsColSizing || !FOptions.Contains(dgTitles) || Y >= RowHeights(0)) return;
  const TGridCoord cell = CellFromPoint(UseRightToLeftAlignment() ? X + 5 : X - 5, Y);
  // A group is sized only at its right edge: not from the header half of an inner member.
  const std::string group = GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(cell.X), 4);
  if (cell.X >= FIndicatorOffset && !group.empty() && Y < RowHeights(0) / 2 && cell.X + 1 < ColCount() &&
      GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(cell.X + 1), 4) == group) {
    State = gsNormal;
    Index = -1;
    return;
  }
  // With proportional resizing the last column fills the rest: it has no sizing edge.
  if (ProportionalResizeOn() && (cell.X < 0 || cell.X >= ColCount() - 1 || Index >= ColCount() - 1)) {
    State = gsNormal;
    Index = -1;
  }
}

void TxqCustomDBGrid::PressTitle(Integer ACol, Integer ARow, Integer X, Integer Y) {
  (void)X;
  if (!FTitleButtons || !(GetKeyState(VK_LBUTTON) < 0 || MouseCapture())) return;
  FClickedTitleCol = ACol;
  FClickedTitleRow = ARow;
  FClickedGroupTitle = false;
  TRect r;
  GetTitleRect(ACol, ARow, r);
  if (!GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(ACol), 4).empty()) {
    TRect g;
    Integer last = 0, first = 0;
    GetGroupHeaderRect(ACol, ARow, g, true, last, first);
    if (Y < g.Bottom) {
      FClickedGroupTitle = true;
      r = g;
    }
  }
  ++r.Right;
  ++r.Bottom;
  InvalidateArea(r);
}

void TxqCustomDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // 1.
  FSizingColumn = -1;
  FPriorSizingWidth = 0;
  HideCellHint();
  const Integer oldRow = Row();
  // 2. A double click: the framework's double-click handling only.
  if (Button == mbLeft && Shift.Contains(ssDouble)) {
    if (TakeFocus()) TCustomGrid::MouseDown(Button, Shift, X, Y);
    return;
  }
  // 3. On a column or row border: sizing.
  if (Button == mbLeft) {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    TGridState state = gsNormal;
    Integer index = -1, pos = 0, ofs = 0;
    CalcSizingState(X, Y, state, index, pos, ofs, info);
    if (state != gsNormal) {
      if (state == gsColSizing) {
        FSizingColumn = index;
        FPriorSizingWidth = ColWidths(index);
      }
      if (!GuardInput([&] { FDataLink->UpdateData(); })) return;
      TCustomGrid::MouseDown(Button, Shift, X, Y);
      return;
    }
  }
  // 4.
  const TGridCoord cell = CellFromPoint(X, Y);
  if (cell.X < 0 || cell.Y < 0) {
    if (TakeFocus()) TCustomControl::MouseDown(Button, Shift, X, Y);
    return;
  }
  // 5. A title.
  if (cell.Y < FTitleOffset) {
    if (!FOptions.Contains(dgColumnResize)) {
      PressTitle(cell.X, cell.Y, X, Y);
      TCustomControl::MouseDown(Button, Shift, X, Y);
      return;
    }
    if (!TakeFocus()) return;
    PressTitle(cell.X, cell.Y, X, Y);
    if (cell.X >= FixedCols()) {
      if (Button == mbLeft) ColumnDrag(X, Y);
      TCustomControl::MouseDown(Button, Shift, X, Y);
    } else {
      TCustomGrid::MouseDown(Button, Shift, X, Y);
    }
    return;
  }
  // 6. A data cell.
  if (FDataLink->Active()) DataCellMouseDown(Button, Shift, X, Y, cell);
  (void)oldRow;
}

void TxqCustomDBGrid::DataCellMouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y, TGridCoord Cell) {
  const Integer oldRow = Row();
  const Integer oldCol = Col();
  const Integer oldLeft = LeftCol();
  // 1. A click on the current cell opens the editor.
  if (Cell.X == Col() && Cell.Y == Row() && !IsControlCell(Cell.X, Cell.Y) && !IsMemoCell(Cell.X, Cell.Y) &&
      FOptions.Contains(dgEditing))
    ShowEditorIfWritable();
  // 2. Moving to another row: the old cell's control goes out of sight.
  if (Cell.Y != Row() && FCurrentCellControl && FCurrentCellControl->Visible())
    FCurrentCellControl->SetLeft(ClientWidth() + 10);
  if (!TakeFocus()) return;
  const bool held = FSuppressCellChanged;
  FSuppressCellChanged = true;
  const bool moved = GuardInput([&] {
    // 3. The column (fixed columns only with dgFixedEditable).
    if (!FOptions.Contains(dgRowSelect) &&
        (Cell.X >= FixedCols() || (FOptions.Contains(dgFixedEditable) && Cell.X >= FIndicatorOffset)))
      ChangeDataColumn(Cell.X - FIndicatorOffset);
    // 4. The record.
    if (Cell.Y != oldRow) {
      FDataLink->UpdateData();
      FDataLink->MoveBy(Cell.Y - oldRow);
    }
  });
  FSuppressCellChanged = held;
  if (!moved) {
    // The column changed and the record stayed (the row could not be left): the cursor goes back
    // to the cell it stood on, rather than to the clicked column of the row it could not leave,
    // which would open that column's editor on the wrong person.
    if (Cell.Y != oldRow && Row() == oldRow && Col() != oldCol)
      GuardInput([&] { ChangeDataColumn(oldCol - FIndicatorOffset); });
    return;
  }
  if (Row() != oldRow || Col() != oldCol) DoCellChanged();
  // 5. A link cell opens its target.
  TxqCacheColInfoItem* cache = ColumnCache(Cell.X);
  TField* field = GetColumnField(Cell.X - FIndicatorOffset);
  if (Button == mbLeft && cache && SameText(cache->ControlType, "URL-Link") && field) {
    std::string display, link;
    SplitURLLink(field->AsString(), display, link);
    OpenURLLink(link, field);
  }
  // 6. Multi-selection by mouse.
  if (FOptions.Contains(dgMultiSelect) && !(field && SameText(field->FieldName(), "selected"))) {
    FAnchorSetInPress = false;
    const bool modifier = Shift.Contains(ssCtrl) || Shift.Contains(ssShift);
    if (modifier) {
      if (IsCurrentRecordSelected())
        UnselectRecord();
      else
        SelectRecord();
    } else if (MultiSelectOptions.Contains(msoAutoUnselect) && Button == mbLeft) {
      UnselectAll();
      SelectRecord();
    }
    // A range selection starts from the clicked record (a pending edit is posted first, so the
    // anchor's bookmark names a stored record).
    if (MultiSelectOptions.Contains(msoShiftSelect) && (modifier || MultiSelectOptions.Contains(msoAutoUnselect))) {
      FRangeSelecting = true;
      if (!GuardInput([&] { FDataLink->DataSet()->CheckBrowseMode(); })) return;
      if (!FAnchorSetInPress) FRangeAnchor = FDataLink->DataSet()->GetBookmark();
    }
  }
  // 7. The current cell paints first.
  TWinControl* control = nullptr;
  if (!EditControlOptions.Contains(ecoDisableCustomControls) && FindCellControl(Col(), Row(), control) &&
      dynamic_cast<IxqExpandButton*>(control)) {
    PositionCellControl();
  } else {
    InvalidateArea(BoxRectOfCell(Col(), Row()));
    Update();
  }
  // 8. The click goes on to the control of the new cell.
  if (Row() != oldRow || Col() != oldCol) HandClickToCellControl(X, Y, Cell, oldRow, oldLeft, Shift);
  // 9.
  Update();
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TxqCustomDBGrid::HandClickToCellControl(Integer X, Integer Y, TGridCoord Cell, Integer OldRow,
                                             Integer OldLeftCol, TShiftState Shift) {
  TWinControl* control = FCurrentCellControl;
  if (!control || control->InheritsFrom("TCustomEdit") || LeftCol() != OldLeftCol || Shift.Contains(ssCtrl)) return;
  const TPoint p{X - control->Left(), Y - control->Top()};
  const LPARAM at = static_cast<LPARAM>((static_cast<uint32_t>(p.Y & 0xFFFF) << 16) | static_cast<uint32_t>(p.X & 0xFFFF));
  // A child window under the point takes the press and the release.
  for (Integer i = 0; i < control->ControlCount(); ++i) {
    auto* child = dynamic_cast<TWinControl*>(control->Controls(i));
    if (!child || !child->Visible() || !child->BoundsRect().Contains(p)) continue;
    const TPoint q{p.X - child->Left(), p.Y - child->Top()};
    const LPARAM cat = static_cast<LPARAM>((static_cast<uint32_t>(q.Y & 0xFFFF) << 16) | static_cast<uint32_t>(q.X & 0xFFFF));
    child->Perform(WM_LBUTTONDOWN, MK_LBUTTON, cat);
    child->Perform(WM_LBUTTONUP, 0, cat);
    return;
  }
  if (auto* button = dynamic_cast<IxqExpandButton*>(control)) {
    if (Row() == OldRow) return;
    TRect glyph = button->GetGlyphRect();
    glyph.Left -= 4;
    glyph.Right += 4;
    glyph.Top = 0;
    glyph.Bottom = 7 + 3;
    if (!glyph.Contains(p)) return;
    button->SetPendingDetailRow(FRowOffset != 0 && Row() < OldRow + FRowOffset ? Cell.Y : -1);
    SetRowOffset(FRowOffset);
    SetButtonExpanded(control, true);
    button->SetPendingDetailRow(-1);
    return;
  }
  control->Perform(WM_LBUTTONDOWN, MK_LBUTTON, at);
}

void TxqCustomDBGrid::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (FDragging) {
    DragMove(X, Y);
    return;
  }
  TCustomGrid::MouseMove(Shift, X, Y);
  FLastMouse = TPoint{X, Y};
  FMouseInside = true;
  if (FGridState != gsNormal) return;
  const TGridCoord cell = CellFromPoint(X, Y);
  UpdateLinkHover(cell);
  UpdateCellHint(cell);
}

void TxqCustomDBGrid::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (FDragging) {
    DragDrop(X, Y);
    FDragging = false;
  }
  // 1.
  const TGridState state = FGridState;
  const Integer sizingIndex = FSizingIndex;
  TCustomGrid::MouseUp(Button, Shift, X, Y);
  // 3. A row dragged to a new height sets the row-height percent.
  if (state == gsRowSizing && FOptions.Contains(dgRowResize) && sizingIndex >= 0) {
    Integer h = RowHeights(sizingIndex);
    const Integer cap = ClientHeight() - 1 - (FOptions.Contains(dgTitles) ? RowHeights(0) : 0);
    h = std::min(h, cap);
    const Integer base = FontHeightW(Font()) + 2 + (RowLinesVisible() ? 1 : 0);
    const Integer percent = std::max(h * 100 / std::max<Integer>(base, 1), FMinRowHeightPercent);
    if (percent != FRowHeightPercent) {
      FRowHeightPercent = percent;
      LayoutChanged();
    } else if (sizingIndex >= FTitleOffset) {
      SetRowHeights(sizingIndex, DefaultRowHeight());
    }
  }
  // 4. A title pressed and released over itself without a drag is a title click.
  if (FClickedTitleCol >= 0) {
    const Integer col = FClickedTitleCol;
    const bool group = FClickedGroupTitle;
    ClearTitleClick();
    InvalidateArea(TRect{0, 0, Width(), FOptions.Contains(dgTitles) ? RowHeights(0) + 1 : 0});
    const TGridCoord cell = CellFromPoint(X, Y);
    TField* field = GetColumnField(col - FIndicatorOffset);
    if (!FTitleClickCancelled && Y >= 0 && cell.X == col && cell.Y >= 0 && cell.Y < FTitleOffset && field) {
      std::string name = field->FieldName();
      const std::string groupName = GetSelectedEntryPart(FSelected.get(), name, 4);
      if (!groupName.empty() && group) {
        TRect g;
        Integer last = 0, first = 0;
        GetGroupHeaderRect(col, 0, g, true, last, first);
        if (g.Contains(TPoint{MirrorX(X), Y})) name = groupName;
      }
      DoTitleButtonClick(name);
    }
  }
  // 5.
  ClearTitleClick();
  FTitleClickCancelled = false;
  FSizingColumn = -1;
}

void TxqCustomDBGrid::ColumnMoved(Integer FromIndex, Integer ToIndex) {
  const Integer from = FromIndex - FIndicatorOffset, to = ToIndex - FIndicatorOffset;
  if (!FUseTFields) {
    if (from >= 0 && to >= 0 && from < FSelected->Count() && to < FSelected->Count()) {
      const std::string line = FSelected->Get(from);
      FSelected->Delete(from);
      FSelected->Insert(to, line);
    }
    LayoutChanged();
  } else if (FDataLink->Active() && FDataLink->FieldCount() > 0) {
    TField* a = GetColumnField(from);
    TField* b = GetColumnField(to);
    if (a && b) a->SetIndex(b->Index());
  }
  if (HandleAllocated()) {
    TRect r;
    GetFooterRect(r);
    InvalidateArea(r);
  }
  if (OnColumnMoved) OnColumnMoved(this, from, to);
}

// ==== column drag ======================================================================================
// A title pressed and moved more than 2 pixels is dragged: its picture follows the pointer along the
// title row, arrows mark where it would land, the grid scrolls sideways near its edges (timer 1,
// every 100 ms), and the release drops it there. The drag lives from the press to the release with
// the mouse captured by the grid; losing the capture ends it without a drop. It is driven by the
// grid's own mouse messages rather than a loop inside the press, so that input queued after the
// press (a script's release) reaches it in order.

namespace {
constexpr UINT DragTimerId = 1;
constexpr UINT DragTimerMs = 100;
}  // namespace

void TxqCustomDBGrid::ColumnDrag(Integer X, Integer Y) {
  TGridCoord cell = CellFromPoint(X, Y);
  // The drag works in the grid's own coordinates (mirrored right to left).
  X = MirrorX(X);
  FDragCol = cell.X;
  FDragStart = TPoint{X, Y};
  FDragPos = FDragStart;
  FDragStarted = false;
  FDragTargetCol = -1;
  FDragging = true;
  SetMouseCapture(true);
}

void TxqCustomDBGrid::CancelColumnDrag() {
  if (!FDragging) return;
  FDragging = false;
  FDragStarted = false;
  if (HandleAllocated()) KillTimer(Handle(), DragTimerId);
  FDragImage.reset();
  Invalidate();
}

void TxqCustomDBGrid::CMCancelMode(TMessage& M) {
  CancelColumnDrag();
  TCustomGrid::CMCancelMode(M);
}

void TxqCustomDBGrid::DragMove(Integer X, Integer Y) {
  X = MirrorX(X);
  const TRect client = GetClientRect();
  X = std::clamp<Integer>(X, 0, std::max<Integer>(client.Right - 1, 0));
  Y = std::clamp<Integer>(Y, 0, std::max<Integer>(client.Bottom - 1, 0));
  if (!FDragStarted) {
    if (std::abs(X - FDragStart.X) <= 2 && std::abs(Y - FDragStart.Y) <= 2) return;
    // 2. The drag starts: no title click follows.
    FDragStarted = true;
    ClearTitleClick();
    FTitleClickCancelled = true;
    TRect hit;
    GetTitleHitRect(FDragCol, hit, FDragStart.Y);
    const bool grouped = !GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(FDragCol), 4).empty();
    FDragGroupName = grouped && FDragStart.Y < RowHeights(0) / 2;
    FDragGroupChild = grouped && !FDragGroupName;
    // 3. The picture of the title(s), taken from the painted grid and framed.
    Update();
    TRect src = hit;
    const Integer maxW = Width() - 10 - (ScrollBars() == ssVertical || ScrollBars() == ssBoth
                                             ? GetSystemMetrics(SM_CXHTHUMB) + 9
                                             : 0) -
                         (FOptions.Contains(dgIndicator) ? ColWidths(0) + 2 : 0);
    src.Right = src.Left + std::max<Integer>(1, std::min<Integer>(src.Width(), maxW));
    FDragImage = std::make_unique<TBitmap>();
    FDragImage->SetSize(std::max<Integer>(src.Width(), 1), std::max<Integer>(src.Height(), 1));
    TCanvas* c = FDragImage->Canvas();
    c->CopyRect(TRect{0, 0, src.Width(), src.Height()}, FPaintBitmap->Canvas(), MirrorRect(src));
    c->Brush()->SetStyle(bsClear);
    c->Pen()->SetColor(clBlack);
    c->Rectangle(TRect{0, 0, src.Width(), src.Height()});
    c->Pen()->SetColor(clBtnShadow);
    c->Rectangle(TRect{1, 1, src.Width() - 1, src.Height() - 1});
    c->Brush()->SetStyle(bsSolid);
    SetTimer(Handle(), DragTimerId, DragTimerMs, nullptr);
  }
  // 4. The picture follows the pointer; the last direction decides the scrolling.
  if (X != FDragPos.X) FDragMovedRight = X > FDragPos.X;
  FDragPos = TPoint{X, Y};
  DragTarget(X, FDragTargetCol);
  Invalidate();
}

void TxqCustomDBGrid::DragTarget(Integer X, Integer& Target) {
  // X is in grid coordinates; the hit test takes client ones.
  TGridCoord cell = CellFromPoint(MirrorX(X), 5);
  TGridDrawInfo info;
  CalcDrawInfo(info);
  if (info.Horz.LastFullVisibleCell == ColCount() - 1 && X >= info.Horz.GridBoundary)
    cell.X = ColCount() - 1;
  Target = std::clamp<Integer>(cell.X < 0 ? ColCount() - 1 : cell.X, FixedCols(), ColCount() - 1);
  const std::string dragGroup = GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(FDragCol), 4);
  const auto groupOf = [&](Integer C) { return GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(C), 4); };
  if (FDragGroupChild) {
    // A member stays inside its own group.
    Integer first = FDragCol, last = FDragCol;
    while (first - 1 >= FixedCols() && groupOf(first - 1) == dragGroup) --first;
    while (last + 1 < ColCount() && groupOf(last + 1) == dragGroup) ++last;
    Target = std::clamp(Target, first, last);
  }
}

void TxqCustomDBGrid::DragScrollTick() {
  if (!FDragging || !FDragStarted) return;
  TGridDrawInfo info;
  CalcDrawInfo(info);
  const Integer right = GetClientRect().Right;
  bool scrolled = false;
  if (FDragMovedRight && FDragPos.X >= right - 10 && info.Horz.LastFullVisibleCell < ColCount() - 1) {
    DisableRedraw();
    SetLeftCol(LeftCol() + 1);
    EnableRedraw(false);
    scrolled = true;
  } else if (!FDragMovedRight && FDragPos.X <= info.Horz.FixedBoundary + 10 && LeftCol() > FixedCols()) {
    const std::string dragGroup = GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(FDragCol), 4);
    const bool stop = FDragGroupChild &&
                      GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(LeftCol() - 1), 4) != dragGroup;
    if (!stop) {
      DisableRedraw();
      SetLeftCol(LeftCol() - 1);
      EnableRedraw(false);
      scrolled = true;
    }
  }
  if (scrolled) {
    DragTarget(FDragPos.X, FDragTargetCol);
    Invalidate();
  }
}

void TxqCustomDBGrid::WMTimer(TMessage& M) {
  if (M.WParam == DragTimerId && FDragging) {
    DragScrollTick();
    return;
  }
  TCustomGrid::WMTimer(M);
}

void TxqCustomDBGrid::DrawDragImage() {
  if (!FDragging || !FDragStarted || !FDragImage) return;
  TCanvas* c = GetPaintCanvas();
  TRect title;
  GetTitleRect(FDragCol, 0, title);
  const Integer top = (FDragGroupChild ? title.Top : 0) + DragVertOffset;
  c->Draw(FDragPos.X - FDragImage->Width() / 2, top, FDragImage.get());
  // The drop arrows at the target column's edges.
  if (FDragTargetCol < 0 || FDragTargetCol == FDragCol) return;
  TRect t = CellRect(FDragTargetCol, 0);
  if (t.Width() <= 0) return;
  const Integer x = FDragTargetCol > FDragCol ? t.Right : t.Left;
  if (TBitmap* right = GridTitleArrowImage(0)) {
    TBitmap arrow;
    arrow.Assign(right);
    arrow.SetTransparent(true);
    arrow.SetTransparentColor(clWhite);
    c->Draw(x - arrow.Width(), 1, &arrow);
  }
  if (TBitmap* left = GridTitleArrowImage(1)) {
    TBitmap arrow;
    arrow.Assign(left);
    arrow.SetTransparent(true);
    arrow.SetTransparentColor(clWhite);
    c->Draw(x + 1, 1, &arrow);
  }
}

void TxqCustomDBGrid::DragDrop(Integer X, Integer Y) {
  (void)Y;
  X = MirrorX(X);
  if (HandleAllocated()) KillTimer(Handle(), DragTimerId);
  const bool started = FDragStarted;
  FDragImage.reset();
  FDragStarted = false;
  Invalidate();
  if (!started) return;
  ClearTitleClick();
  Integer target = -1;
  DragTarget(std::clamp<Integer>(X, 0, std::max<Integer>(GetClientRect().Right - 1, 0)), target);
  const Integer from = FDragCol;
  if (target == from || target < 0) return;
  const auto groupOf = [&](Integer C) { return GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(C), 4); };
  const std::string dragGroup = groupOf(from);
  const std::string targetGroup = groupOf(target);
  const bool left = target < from;
  // A target inside another group lands on that group's near edge.
  if (!targetGroup.empty() && targetGroup != dragGroup) {
    if (left)
      while (target - 1 >= FixedCols() && groupOf(target - 1) == targetGroup) --target;
    else
      while (target + 1 < ColCount() && groupOf(target + 1) == targetGroup) ++target;
  }
  if (FDragGroupName) {
    // The whole group moves, member by member in its order.
    Integer first = from, last = from;
    while (first - 1 >= FixedCols() && groupOf(first - 1) == dragGroup) --first;
    while (last + 1 < ColCount() && groupOf(last + 1) == dragGroup) ++last;
    if (target >= first && target <= last) return;
    const Integer count = last - first + 1;
    if (left) {
      for (Integer i = 0; i < count; ++i) MoveColumn(first + i, target + i);
    } else {
      for (Integer i = 0; i < count; ++i) MoveColumn(first, target);
    }
  } else if (FDragGroupChild) {
    if (targetGroup == dragGroup) MoveColumn(from, target);
  } else {
    MoveColumn(from, target);
    if (!targetGroup.empty()) ScrollColumnIntoView(target);
  }
  InvalidateArea(TRect{0, 0, Width(), FOptions.Contains(dgTitles) ? RowHeights(0) + 1 : 0});
}
