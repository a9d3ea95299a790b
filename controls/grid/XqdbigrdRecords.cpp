// TxqCustomDBGrid: the rows follow the data link's record window as the data set opens, changes
// and scrolls; row-change detection for the application's events; the vertical scroll bar and the
// wheel as data-set moves; focus entry and exit; sizing.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "controls/common/Xqcommon.h"
#include "controls/grid/Xqdbigrd.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/ScrollBars.h"

namespace {

bool IsInserting(TDataSet* DS) { return DS && DS->State() == dsInsert; }

}  // namespace

void TxqCustomDBGrid::CreateWnd() {
  TCustomGrid::CreateWnd();
  LayoutChanged();
  UpdateVertScrollBar();
  DetectRowChange();
}

void TxqCustomDBGrid::LinkActive(bool Active) {
  if (!Active) HideEditor();
  LayoutChanged();
  UpdateVertScrollBar();
  FHasLastRowBookmark = false;
  FHasLastMasterBookmark = false;
  FLastRowBookmark.clear();
  FLastMasterBookmark.clear();
  if (Active) {
    if (HandleAllocated()) {
      if (Col() != FLastCurrentCol) {
        ColEnter();
        FLastCurrentCol = Col();
      }
    } else {
      FCallColEnter = true;
    }
    FFooterRefreshPending = true;
    // The first row and the footer are reported as soon as the data shows.
    if (HandleAllocated()) {
      RefreshFooter();
      DetectRowChange();
    }
  } else {
    FLastCurrentCol = -1;
  }
}

void TxqCustomDBGrid::DataChanged() {
  if (!HandleAllocated()) return;
  RefreshFooter();
  TDataSet* ds = FDataLink->DataSet();
  if (!FSkipHideControls && ds) {
    if (ds->State() == dsBrowse || (ds->State() == dsInsert && !ds->IsEmpty())) HideCustomControls();
  }
  const TGridCoord before{Col(), Row()};
  UpdateRowCount();
  UpdateVertScrollBar();
  SyncCurrentRow();
  // The editor is loaded again only when its cell or the text there changed: loading it selects its
  // text anew and repaints it, on every refresh of an unchanged board otherwise.
  TInplaceEdit* editor = InplaceEditor();
  TField* field = GetSelectedField();
  const bool editorCurrent = editor && editor->Visible() && !editor->Modified() && Col() == before.X &&
                             Row() == before.Y && field && field->Text() == FEditText;
  if (!editorCurrent) InvalidateEditor();
  if (!InvalidateChangedRows()) Invalidate();
  if (!FServedWhileOff.IsEmpty()) {
    ::InvalidateRect(Handle(), &FServedWhileOff, false);
    FServedWhileOff = TRect{0, 0, 0, 0};
  }
  DetectRowChange();
}

void TxqCustomDBGrid::SetRepaintChangedRowsOnly(bool Value) {
  FRepaintChangedRowsOnly = Value;
  FShownRows = TShownRows{};
}

TxqCustomDBGrid::TShownRows TxqCustomDBGrid::ReadShownRows() {
  TShownRows S;
  TDataSet* ds = FDataLink->DataSet();
  if (!FDataLink->Active() || !ds) return S;
  S.Valid = true;
  S.TopRow = TopRow();
  S.LeftCol = LeftCol();
  S.Row = Row();
  S.Col = Col();
  S.RowOffset = FRowOffset;
  S.State = static_cast<Integer>(ds->State());
  S.ActiveRecord = FDataLink->ActiveRecord();
  if (PaintStateKey) S.Key = PaintStateKey();
  // Every field of each buffered row, shown or not: a colour event may read any of them. A blob's
  // display text names only its kind ("(MEMO)"), the same before and after another program changed
  // the note it holds: its value stands in for it (its hash, a picture may be large), or a mark of
  // its own when it cannot be read now (the folder out of reach), so that the row is repainted once
  // it can.
  const Integer saved = FDataLink->ActiveRecord();
  const Integer fields = ds->FieldCount();
  for (Integer r = 0; r < FDataLink->RecordCount(); ++r) {
    FDataLink->SetActiveRecord(r);
    std::string& text = S.Rows.emplace_back();
    text += FOptions.Contains(dgMultiSelect) && IsRowSelected(r) ? '*' : ' ';
    for (Integer i = 0; i < fields; ++i) {
      TField* f = ds->Fields()->Fields(i);
      if (f->IsNull()) {
        text += '\x1e';
      } else if (f->IsBlob()) {
        try {
          text += std::to_string(std::hash<std::string>{}(f->AsString()));
        } catch (const Exception&) {
          text += '\x1d';
        }
      } else {
        text += f->DisplayText();
      }
      text += '\x1f';
    }
  }
  FDataLink->SetActiveRecord(saved);
  return S;
}

bool TxqCustomDBGrid::InvalidateChangedRows() {
  if (!FRepaintChangedRowsOnly) return false;
  TShownRows now = ReadShownRows();
  TShownRows before = std::move(FShownRows);
  FShownRows = std::move(now);
  // Where the current cell stands is no reason to repaint: each move of it (the user's, or the
  // refresh's own in SyncCurrentRow) repaints the rows it leaves and enters as it happens. Compared
  // with it, the first refresh after a move found a different frame and repainted the whole grid,
  // the editor over the current cell with it.
  before.Row = FShownRows.Row;
  before.Col = FShownRows.Col;
  before.ActiveRecord = FShownRows.ActiveRecord;
  // A full repaint already waits, or what the rows stand on moved: nothing to compare.
  if (FFullPaintPending || !FShownRows.SameFrame(before)) return false;
  for (size_t r = 0; r < FShownRows.Rows.size(); ++r)
    if (FShownRows.Rows[r] != before.Rows[r])
      InvalidateArea(BoxRectOfRow(static_cast<Integer>(r) - FRowOffset + FTitleOffset));
  return true;
}

void TxqCustomDBGrid::UpdateRowCount() {
  if (FInRowCountUpdate) return;
  FInRowCountUpdate = true;
  struct Reset {
    bool& F;
    ~Reset() { F = false; }
  } reset{FInRowCountUpdate};
  const bool keepLeft = FOptions.Contains(dgRowSelect) ||
                        (FOptions.Contains(dgFixedEditable) && LeftCol() <= FixedCols() - 1);
  const Integer oldLeft = LeftCol();
  if (keepLeft) DisableRedraw();
  if (RowCount() <= FTitleOffset) SetRowCount(FTitleOffset + 1);
  SetFixedRows(FTitleOffset);
  TDataSet* ds = FDataLink->DataSet();
  if (!FDataLink->Active() || (ds && ds->Active() && ds->IsEmpty())) {
    SetRowCount(FTitleOffset + 1);
  } else {
    // With RepaintChangedRowsOnly the row count's trip to 1000 and back repaints nothing by itself:
    // the grid is repainted whole when the count ends different or the top row moved.
    const Integer rowsBefore = RowCount();
    const bool hold = FRepaintChangedRowsOnly && !FHoldInvalidate;
    bool repaint = false;
    if (hold) {
      FHoldInvalidate = true;
      FInvalidateHeld = false;
    }
    SetRowCount(1000);
    const Integer visible = std::max<Integer>(VisibleRowCount(), 1);
    if (visible < FDataLink->BufferCount() && FDataLink->ActiveRecord() >= visible) {
      repaint = true;
      Invalidate();
      DoTopRowChanged();
    }
    FDataLink->SetBufferCount(visible);
    SetRowCount(FDataLink->RecordCount() + FTitleOffset);
    if (hold) {
      FHoldInvalidate = false;
      if (repaint || (FInvalidateHeld && RowCount() != rowsBefore)) Invalidate();
    }
    SyncCurrentRow();
  }
  if (keepLeft) {
    if (oldLeft < ColCount() && oldLeft >= FixedCols()) SetLeftCol(oldLeft);
    EnableRedraw(false);
    Invalidate();
  }
}

void TxqCustomDBGrid::SyncCurrentRow() {
  if (!FDataLink->Active()) return;
  Integer target = FDataLink->ActiveRecord() + FTitleOffset + FRowOffset;
  if (target != Row()) {
    if (!FOptions.Contains(dgAlwaysShowEditor)) HideEditor();
    if (target >= RowCount()) {
      UpdateRowCount();
      target = std::min(target, RowCount() - 1);
    }
    if (target >= FixedRows() && target < RowCount()) {
      const Integer left = Row();
      MoveColRow(Col(), target, false, false);
      // The grid's move repaints the two current cells only: the indicator and the current-row
      // look of the row left and of the row entered are repainted with them. A refresh that
      // repaints only the rows whose data changed (the board's) relies on it when the data set
      // moved to another row of the same frame (First after a walk with its controls off).
      if (Row() != left) {
        InvalidateArea(BoxRectOfRow(left));
        InvalidateArea(BoxRectOfRow(Row()));
      }
    }
  }
  if (Parent() && Parent()->InheritsFrom("TxqDBCustomLookupcombo")) return;
  if (TField* f = GetSelectedField())
    if (f->Text() != FEditText) InvalidateEditor();
}

void TxqCustomDBGrid::Scroll(Integer Distance) {
  if (!HandleAllocated()) return;
  const TRect oldRow = BoxRectOfRow(Row());
  UpdateVertScrollBar();
  SyncCurrentRow();
  InvalidateArea(oldRow);
  InvalidateArea(BoxRectOfRow(Row()));
  HideEditor();
  if (Distance != 0) {
    HideCustomControls();
    // The rows the grid shows are others now: the next data change compares with these (compared
    // with the rows of the last change, a refresh after a scroll left the rows it found unchanged
    // there showing other people's pixels).
    if (FRepaintChangedRowsOnly) FShownRows = ReadShownRows();
    if (std::abs(Distance) > VisibleRowCount()) {
      Invalidate();
      if (FOptions.Contains(dgAlwaysShowEditor) && !IsControlCell(Col(), Row())) ShowEditorIfWritable();
      return;
    }
    if (Distance % 2 != 0) FAlternatingParity = !FAlternatingParity;
    const Integer step = DefaultRowHeight() + (FOptions.Contains(dgRowLines) ? GridLineWidth() : 0);
    if (FPaintOptions->FastRecordScrolling) {
      TGridDrawInfo info;
      CalcDrawInfo(info);
      TRect area{0, info.Vert.FixedBoundary, info.Horz.GridBoundary, info.Vert.GridBoundary};
      TRect uncovered = area;
      if (Distance > 0)
        uncovered.Top = std::max(area.Top, area.Bottom - Distance * step);
      else
        uncovered.Bottom = std::min(area.Bottom, area.Top - Distance * step);
      // The window's rows move; what is drawn anew is the uncovered rows and the rows whose
      // current-row look changes.
      const TRect onScreen = MirrorRect(area);
      ScrollWindowEx(Handle(), 0, -Distance * step, &onScreen, &onScreen, nullptr, nullptr, SW_INVALIDATE);
      ScrollPaintBitmap(onScreen, -Distance * step);
      InvalidateArea(uncovered);
      if (FOptions.Contains(dgIndicator)) {
        InvalidateArea(BoxRectOfCell(0, FSelectedRow));
        InvalidateArea(BoxRectOfCell(0, Row()));
      }
      InvalidateArea(ShiftRect(oldRow, -Distance * step));
      InvalidateArea(BoxRectOfRow(Row()));
    } else {
      TGridDrawInfo info;
      CalcDrawInfo(info);
      InvalidateArea(TRect{0, info.Vert.FixedBoundary, Width(), Height()});
    }
    if (FOptions.Contains(dgAlwaysShowEditor) && !IsControlCell(Col(), Row())) ShowEditorIfWritable();
    DoTopRowChanged();
  }
  DetectRowChange();
}

// The paint bitmap's pixels move as the window's do, so that it keeps what the screen shows (a
// repaint while the data set's controls are off is served from it).
void TxqCustomDBGrid::ScrollPaintBitmap(const TRect& Area, Integer DY) {
  TRect inBitmap, dest;
  if (!IntersectRect(inBitmap, Area, TRect{0, 0, FPaintBitmap->Width(), FPaintBitmap->Height()}) ||
      !IntersectRect(dest, ShiftRect(inBitmap, DY), inBitmap))
    return;
  TBitmap copy;
  copy.SetPixelFormat(pf32bit);
  copy.SetSize(inBitmap.Width(), inBitmap.Height());
  copy.Canvas()->CopyRect(TRect{0, 0, inBitmap.Width(), inBitmap.Height()}, FPaintBitmap->Canvas(), inBitmap);
  const TRect source{dest.Left - inBitmap.Left, dest.Top - DY - inBitmap.Top, dest.Right - inBitmap.Left,
                     dest.Bottom - DY - inBitmap.Top};
  FPaintBitmap->Canvas()->CopyRect(dest, copy.Canvas(), source);
}

TRect TxqCustomDBGrid::ShiftRect(TRect R, Integer DY) {
  R.Top += DY;
  R.Bottom += DY;
  return R;
}

TRect TxqCustomDBGrid::BoxRectOfRow(Integer ARow) {
  if (ARow < 0 || ARow >= RowCount()) return TRect{};
  TRect first = CellRect(0, ARow);
  if (first.Width() == 0 && first.Height() == 0) return TRect{};
  return TRect{0, first.Top, ClientWidth(), first.Bottom + 1};
}

TRect TxqCustomDBGrid::BoxRectOfCell(Integer ACol, Integer ARow) {
  if (ARow < 0 || ARow >= RowCount() || ACol < 0 || ACol >= ColCount()) return TRect{};
  TRect r = CellRect(ACol, ARow);
  r.Bottom += 1;
  r.Right += 1;
  return r;
}

void TxqCustomDBGrid::UpdateVertScrollBar() {
  if (!FShowVertScrollBar || !FDataLink->Active() || !FDataLink->DataSet() || !HandleAllocated()) return;
  TDataSet* ds = FDataLink->DataSet();
  TScrollInfo info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  if (ds->IsSequenced()) {
    ds->UpdateCursorPos();
    const Integer visible = std::max<Integer>(VisibleRowCount(), 1);
    info.nMin = 1;
    info.nMax = ds->RecordCount() + visible - 1;
    info.nPage = static_cast<UINT>(visible);
    info.nPos = 0;
    if (ds->State() == dsInactive || ds->State() == dsBrowse || ds->State() == dsEdit) info.nPos = ds->RecNo();
  } else {
    info.nMin = 0;
    info.nMax = 4;
    info.nPage = 0;
    info.nPos = ds->Bof() ? 0 : ds->Eof() ? 4 : 2;
  }
  if (info.nMax - info.nMin <= 1) {
    info.nMin = 1;
    info.nMax = 1001;
    info.nPage = 1000;
  }
  TScrollInfo old;
  old.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  if (GetScrollInfo(Handle(), SB_VERT, &old) && old.nMin == info.nMin && old.nMax == info.nMax &&
      old.nPage == info.nPage && old.nPos == info.nPos)
    return;
  SetScrollInfo(Handle(), SB_VERT, &info, true);
}

void TxqCustomDBGrid::DetectRowChange() {
  const bool suppressAtEntry = FSuppressCellChanged;
  TDataSet* ds = FDataLink->DataSet();
  if (ds && ds->Active() && (OnRowChanged || OnCellChanged || OnUpdateFooter)) {
    const TBookmark b = ds->IsEmpty() || ds->State() == dsInsert ? TBookmark() : ds->Bookmark();
    bool changed = false;
    if (!FHasLastRowBookmark) {
      changed = true;
    } else if (!b.empty()) {
      const Integer c = ::CompareBookmarks(ds, b, FLastRowBookmark);
      changed = c != 0 && c != 2;
    } else if (ds->State() == dsInsert) {
      changed = true;
    }
    if (changed) {
      DoRowChanged();
      FSuppressCellChanged = true;
    }
    FLastRowBookmark = b;
    FHasLastRowBookmark = true;
  }
  if (FCallColEnter) {
    FCallColEnter = false;
    ColEnter();
    DoUpdateFooter();
  }
  HideCellHint();
  FSuppressCellChanged = suppressAtEntry;
}

void TxqCustomDBGrid::RefreshFooter() {
  if (!OnUpdateFooter || !HandleAllocated() || !GetDataSource() || GetDataSource()->State() != dsBrowse) return;
  TDataSet* ds = FDataLink->DataSet();
  if (!FFooterRefreshPending && ds) {
    TDataSource* master = GetDataSourceProp(ds);
    if (!master) master = GetMasterSourceProp(ds);
    if (master && master->DataSet() && master->DataSet()->Active() && !master->DataSet()->IsEmpty()) {
      const TBookmark b = master->DataSet()->Bookmark();
      if (FHasLastMasterBookmark) {
        const Integer c = ::CompareBookmarks(master->DataSet(), b, FLastMasterBookmark);
        if (c != 0 && c != 2) FFooterRefreshPending = true;
      }
      FLastMasterBookmark = b;
      FHasLastMasterBookmark = true;
    }
  }
  if (!FFooterRefreshPending && ds && FHasLastRowBookmark && !FLastRowBookmark.empty() &&
      !ds->BookmarkValid(FLastRowBookmark))
    FFooterRefreshPending = true;
  if (FFooterRefreshPending) DoUpdateFooter();
  FFooterRefreshPending = false;
}

void TxqCustomDBGrid::InvalidateIndicatorCell() {
  if (FOptions.Contains(dgIndicator) && HandleAllocated()) InvalidateArea(BoxRectOfCell(0, Row()));
}

void TxqCustomDBGrid::InvalidateRecordCells(TField* Field) {
  if (!HandleAllocated()) return;
  // One field's change repaints the whole row, not only that field's cells: the colour handler may
  // colour every cell of a row by one of its values (the board by the person's status), shown in a
  // column or not.
  InvalidateArea(BoxRectOfRow(Row()));
  // The row may now be painted with values the next data change does not find changed (an edit's
  // values, then the stored ones put back by a cancel): that change repaints the row whatever it
  // compares (a row read is never empty).
  const Integer record = FDataLink->ActiveRecord();
  if (record >= 0 && static_cast<size_t>(record) < FShownRows.Rows.size()) FShownRows.Rows[record].clear();
  TField* current = GetSelectedField();
  if ((!Field || Field == current) && current && current->Text() != FEditText) {
    InvalidateEditor();
    if (InplaceEditor()) InplaceEditor()->Deselect();
  }
}

void TxqCustomDBGrid::NotifyFieldChanged(TField* Field) { DoFieldChanged(Field); }

bool TxqCustomDBGrid::TakeFocus() {
  if (!AcquireFocus) return true;
  if (CanFocus() && !TCustomGrid::Focused() && !(InplaceEditor() && InplaceEditor()->Focused())) SetFocus();
  return TCustomGrid::Focused() || (InplaceEditor() && InplaceEditor()->Focused());
}

bool TxqCustomDBGrid::CanEdit() const { return FOptions.Contains(dgEditing) && !ReadOnly; }

void TxqCustomDBGrid::ShowEditorIfWritable() {
  if (EditControlOptions.Contains(ecoDisableEditorIfReadOnly) && ColumnReadOnly(GetCurrentDataColumn())) return;
  ShowEditor();
}

// ==== events ========================================================================================

void TxqCustomDBGrid::DoTopRowChanged() {
  if (OnTopRowChanged) OnTopRowChanged(this);
}

void TxqCustomDBGrid::DoRowChanged() {
  if (OnRowChanged) OnRowChanged(this);
  DoCellChanged();
}

void TxqCustomDBGrid::DoCellChanged() {
  if (FSuppressCellChanged) return;
  if (IsDetailExpanded()) CollapseExpandedButton();
  if (OnCellChanged) OnCellChanged(this);
}

void TxqCustomDBGrid::DoFieldChanged(TField* Field) {
  if (OnFieldChanged) OnFieldChanged(this, Field);
}

void TxqCustomDBGrid::DoUpdateFooter() {
  if (OnUpdateFooter) OnUpdateFooter(this);
}

void TxqCustomDBGrid::ColEnter() {
  if (OnColEnter) OnColEnter(this);
  DoCellChanged();
}

void TxqCustomDBGrid::ColExit() {
  if (OnColExit) OnColExit(this);
}

// ==== scrolling =====================================================================================

void TxqCustomDBGrid::WMVScroll(TMessage& M) {
  TWMScroll s{M};
  if (!TakeFocus() || !FDataLink->Active()) return;
  TDataSet* ds = FDataLink->DataSet();
  const Integer visible = std::max<Integer>(VisibleRowCount(), 1);
  const bool untouchedInsert = IsInserting(ds) && !ds->Modified() && !FDataLink->Modified();
  // Moving posts the row left and reads the rows reached: a failure is told and the grid stays.
  GuardInput([&] {
    switch (s.ScrollCode()) {
      case SB_LINEUP:
        if (untouchedInsert && ds->Eof())
          ds->Cancel();
        else if (ds->Bof() && FDataLink->ActiveRecord() > 0)
          FDataLink->SetActiveRecord(FDataLink->ActiveRecord() - 1);
        else
          ds->Prior();
        break;
      case SB_LINEDOWN:
        if (untouchedInsert) {
          if (!ds->Eof()) ds->Cancel();
        } else if (ds->Eof() && FDataLink->ActiveRecord() < FDataLink->RecordCount() - 1 && !IsInserting(ds)) {
          FDataLink->SetActiveRecord(FDataLink->ActiveRecord() + 1);
        } else {
          ds->Next();
        }
        break;
      case SB_PAGEUP: FDataLink->MoveBy(-visible); break;
      case SB_PAGEDOWN: FDataLink->MoveBy(visible); break;
      case SB_THUMBPOSITION:
        if (ds->IsSequenced()) {
          ds->CheckBrowseMode();
          const Integer pos = s.Pos();
          if (pos <= 1)
            ds->First();
          else if (pos < ds->RecordCount())
            ds->SetRecNo(pos);
          else
            ds->Last();
          ds->Resync({});
        } else {
          switch (s.Pos()) {
            case 0: ds->First(); break;
            case 1: FDataLink->MoveBy(-visible); break;
            case 3: FDataLink->MoveBy(visible); break;
            case 4: ds->Last(); break;
            default: break;
          }
        }
        break;
      case SB_TOP: ds->First(); break;
      case SB_BOTTOM: ds->Last(); break;
      default: break;
    }
  });
}

bool TxqCustomDBGrid::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  (void)Shift;
  (void)MousePos;
  if (FDataLink->DataSet() && FDataLink->Active()) GuardInput([&] { FDataLink->DataSet()->Next(); });
  return true;
}

bool TxqCustomDBGrid::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  (void)Shift;
  (void)MousePos;
  if (FDataLink->DataSet() && FDataLink->Active()) GuardInput([&] { FDataLink->DataSet()->Prior(); });
  return true;
}

// ==== focus =========================================================================================

void TxqCustomDBGrid::CMEnter(TMessage& M) {
  TCustomGrid::CMEnter(M);
  FFocused = true;
  if (FPaintOptions->ActiveRecordColor() != clNone && !FOptions.Contains(dgAlwaysShowSelection))
    InvalidateCurrentRow();
  InstallGridKeyboardHook();
}

void TxqCustomDBGrid::CMExit(TMessage& M) {
  if (!(Parent() && dynamic_cast<TCustomGrid*>(Parent()))) RemoveGridKeyboardHook();
  try {
    if (FDataLink->Active()) {
      TDataSet* ds = FDataLink->DataSet();
      if (FOptions.Contains(dgCancelOnExit) && IsInserting(ds) && !ds->Modified() && !FDataLink->Modified() &&
          CancelInsertOnExit())
        ds->Cancel();
      else
        FDataLink->UpdateData();
    }
    if (!FOptions.Contains(dgAlwaysShowSelection)) InvalidateCurrentRow();
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& E) {
    // The focus stays so the value can be corrected; the user is told why. The silent EAbort
    // vetoes the focus change (the form gives the focus back to the grid).
    MessageDlg(E.Message, mtWarning, TMsgDlgButtons{mbOK}, 0);
    throw EAbort("Operation aborted");
  }
  TCustomGrid::CMExit(M);
  FFocused = false;
}

// ==== sizing ========================================================================================

void TxqCustomDBGrid::WMSize(TMessage& M) {
  CollapseExpandedButton();
  if (ProportionalResizeOn() && FDataLink->FieldCount() > 0) {
    if (FOptions.Contains(dgFixedProportionalResize) && FixedCols() >= 2) {
      FSizingColumn = FixedCols() - 1;
      FPriorSizingWidth = ColWidths(FSizingColumn);
      ResizeColumnsProportionally();
      FSizingColumn = -1;
    } else {
      ResizeColumnsProportionally();
    }
  }
  TCustomGrid::WMSize(M);
  if (FUpdateLock == 0) {
    HideCustomControls();
    HideEditor();
    UpdateRowCount();
    if (TDataSet* ds = FDataLink->DataSet(); ds && ds->Active() && ds->IsEmpty()) Invalidate();
  }
  FPaintOptions->MarkStale();
  if (UseRightToLeftAlignment()) ReapplyIndicatorButtonBounds();
}

void TxqCustomDBGrid::CMBiDiModeChanged(TMessage& M) {
  HideCellHint();
  TCustomGrid::CMBiDiModeChanged(M);
  FPaintOptions->MarkStale();
  FFullPaintPending = true;
  ReapplyIndicatorButtonBounds();
}

Integer TxqCustomDBGrid::TotalColumnWidth() {
  Integer total = FShowVertScrollBar ? GetSystemMetrics(SM_CXHTHUMB) + 1 : 1;
  for (Integer i = 0; i < ColCount(); ++i)
    total += ColWidths(i) + (FOptions.Contains(dgColLines) ? GridLineWidth() : 0);
  return total;
}

bool TxqCustomDBGrid::HasHorzOverflow() {
  return Width() < TotalColumnWidth() && (ScrollBars() == ssHorizontal || ScrollBars() == ssBoth);
}

bool TxqCustomDBGrid::ShrinkToFitRows() {
  const TRect last = CellRect(0, RowCount() - 1);
  Integer needed = last.Top + DefaultRowHeight() + 2 + GetFooterExtent();
  if (HasHorzOverflow()) needed += GetSystemMetrics(SM_CYHSCROLL);
  if (needed < Height()) {
    SetHeight(needed);
    return true;
  }
  return false;
}

// ==== clicks on MDI children ===========================================================================

bool TxqCustomDBGrid::FocusOnMDIClick() {
  TCustomForm* form = ::GetParentForm(this);
  if (!form || form->FormStyle() != fsMDIChild || !Screen) return true;
  TWinControl* active = Screen->ActiveControl();
  if (active && ::GetParentForm(active) == form) return true;
  SetFocus();
  return Focused() || (InplaceEditor() && InplaceEditor()->Focused());
}

void TxqCustomDBGrid::WMLButtonDown(TMessage& M) {
  if (FocusOnMDIClick()) TCustomGrid::WMLButtonDown(M);
}

void TxqCustomDBGrid::WMRButtonDown(TMessage& M) {
  if (FocusOnMDIClick()) TCustomGrid::WMRButtonDown(M);
}
