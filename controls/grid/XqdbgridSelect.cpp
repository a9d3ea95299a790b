// TxqDBGrid's selection of records: a list of bookmarks in the order they were added, and one flag
// per buffered row that the painting reads.
#include <algorithm>

#include "controls/grid/Xqdbgrid.h"

namespace {

// Keeps the grid's multi-record selection. FSelectedBookmarks is the real list; FRowSelectedFlags
// is derived from it by UpdateSelectedRows, which steps the link through the buffered rows, and
// IsRowSelected reads just the flags, so a change to the list needs the flags refreshed before
// painting. Selecting one record and unselecting ask the multi-select events first and leave the
// list alone when accept comes back false. The range methods compare bookmarks through the data
// set and need it active.
TDataSet* LinkedDataSet(TxqGridDataLink* Link) { return Link->Active() ? Link->DataSet() : nullptr; }

bool Editing(TDataSet* ds) { return ds->State() == dsEdit || ds->State() == dsInsert; }

// Bookmark order as the data set gives it: below 0 less, above 0 greater; 2 (no order known) reads
// as equal.
Integer Compare(TDataSet* ds, const TBookmark& A, const TBookmark& B) {
  const Integer c = ds->CompareBookmarks(A, B);
  return c == 2 ? 0 : c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Keeps bound controls from following the record walk; the destructor enables them again on an
// exception as well.
struct TControlsGuard {
  TDataSet* DS;
  explicit TControlsGuard(TDataSet* D) : DS(D) { DS->DisableControls(); }
  ~TControlsGuard() { DS->EnableControls(); }
};

}  // namespace

// The pointer leads into FSelectedBookmarks and is good only until that list next changes.
const TBookmark* TxqDBGrid::FindSelectedBookmark() {
  TDataSet* ds = LinkedDataSet(DataLink());
  if (!ds || ds->IsEmpty()) return nullptr;
  const TBookmark current = ds->GetBookmark();
  if (current.empty()) return nullptr;
  for (const TBookmark& b : FSelectedBookmarks)
    if (Compare(ds, b, current) == 0) return &b;
  return nullptr;
}

// A record being edited or inserted counts as not selected, so UnselectRecord does nothing during
// an edit.
bool TxqDBGrid::IsRecordSelected() {
  TDataSet* ds = LinkedDataSet(DataLink());
  if (!ds || Editing(ds)) return false;
  return FindSelectedBookmark() != nullptr;
}

void TxqDBGrid::DropInvalidBookmarks() {
  TDataSet* ds = LinkedDataSet(DataLink());
  if (!ds) return;
  std::erase_if(FSelectedBookmarks, [ds](const TBookmark& b) { return !ds->BookmarkValid(b); });
}

void TxqDBGrid::UpdateSelectedRows() {
  TxqGridDataLink* link = DataLink();
  const Integer rows = std::max<Integer>(VisibleRowCount() + RowOffset(), 0);
  FRowSelectedFlags.assign(static_cast<size_t>(rows), false);
  TDataSet* ds = LinkedDataSet(link);
  if (FSelectedBookmarks.empty() || !ds) return;
  DropInvalidBookmarks();
  TActiveRecordGuard keep(link);
  const Integer buffered = std::min(rows, link->RecordCount());
  for (Integer i = 0; i < buffered; ++i) {
    // IsRecordSelected looks at the link's active record, hence the move for each row.
    link->SetActiveRecord(i);
    FRowSelectedFlags[static_cast<size_t>(i)] = IsRecordSelected();
  }
}

bool TxqDBGrid::IsRowSelected(Integer DataRow) {
  if (DataRow < 0) return false;
  const size_t i = static_cast<size_t>(DataRow + RowOffset());
  return i < FRowSelectedFlags.size() && FRowSelectedFlags[i];
}

bool TxqDBGrid::IsCurrentRecordSelected() { return IsRowSelected(DataLink()->ActiveRecord()); }

void TxqDBGrid::SelectRecord() {
  TDataSet* ds = LinkedDataSet(DataLink());
  if (!ds) return;
  // Settles a pending edit first, since IsRecordSelected answers false while the data set is
  // editing and would let a duplicate in.
  ds->CheckBrowseMode();
  UpdateSelectedRows();
  if (ds->IsEmpty() || IsRecordSelected()) return;
  bool accept = true;
  if (OnMultiSelectRecord) OnMultiSelectRecord(this, true, accept);
  if (!accept) return;
  FSelectedBookmarks.push_back(ds->GetBookmark());
  UpdateSelectedRows();
  Invalidate();
}

void TxqDBGrid::UnselectRecord() {
  TDataSet* ds = LinkedDataSet(DataLink());
  if (!ds || !IsRecordSelected()) return;
  bool accept = true;
  if (OnMultiSelectRecord) OnMultiSelectRecord(this, false, accept);
  if (!accept) return;
  const TBookmark current = ds->GetBookmark();
  std::erase_if(FSelectedBookmarks, [&](const TBookmark& b) { return Compare(ds, b, current) == 0; });
  UpdateSelectedRows();
  Invalidate();
}

void TxqDBGrid::UnselectAll() {
  bool accept = true;
  if (OnMultiSelectAllRecords) OnMultiSelectAllRecords(this, false, accept);
  if (!accept) return;
  FSelectedBookmarks.clear();
  Invalidate();
  std::fill(FRowSelectedFlags.begin(), FRowSelectedFlags.end(), false);
}

void TxqDBGrid::UnselectRecordRange(const TBookmark& B1, const TBookmark& B2) {
  TDataSet* ds = LinkedDataSet(DataLink());
  if (!ds) return;
  // The index moves on only past a kept entry: after erasing entry 2, the old entry 3 stands at 2
  // and is looked at next.
  for (size_t i = 0; i < FSelectedBookmarks.size();) {
    const TBookmark& x = FSelectedBookmarks[i];
    if (Compare(ds, B1, x) <= 0 && Compare(ds, x, B2) <= 0) {
      bool accept = true;
      if (OnMultiSelectRecord) OnMultiSelectRecord(this, false, accept);
      if (accept) {
        FSelectedBookmarks.erase(FSelectedBookmarks.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
    }
    ++i;
  }
  Invalidate();
}

// Takes the old picks out of the range, then appends the range in data set order, so these records
// move to the end of the list. Both ends are included, and B1 becomes the current record again if
// it is still valid. Added records raise no OnMultiSelectRecord; removed ones do.
void TxqDBGrid::SelectRecordRange(const TBookmark& B1, const TBookmark& B2) {
  TxqGridDataLink* link = DataLink();
  TDataSet* ds = LinkedDataSet(link);
  if (!ds || B1.empty() || B2.empty()) return;
  const Integer dataRow = Row() - TitleOffset();
  {
    TControlsGuard controls(ds);
    DropInvalidBookmarks();
    // Appends the current record unless a refused removal left it in the list.
    const auto append = [&] {
      const TBookmark b = ds->GetBookmark();
      if (std::none_of(FSelectedBookmarks.begin(), FSelectedBookmarks.end(),
                       [&](const TBookmark& x) { return Compare(ds, x, b) == 0; }))
        FSelectedBookmarks.push_back(b);
    };
    try {
      if (Compare(ds, B1, B2) < 0) {
        UnselectRecordRange(B1, B2);
        ds->GotoBookmark(B1);
        while (!ds->Eof()) {
          append();
          // Stops at or past the end bookmark, so the walk also ends when that very record is
          // gone.
          if (Compare(ds, ds->GetBookmark(), B2) >= 0) break;
          ds->Next();
        }
        ds->GotoBookmark(B1);
      } else {
        ds->GotoBookmark(B2);
        UnselectRecordRange(B2, B1);
        while (!ds->Eof()) {
          append();
          if (Compare(ds, ds->GetBookmark(), B1) >= 0) break;
          ds->Next();
        }
      }
    } catch (const Exception&) {
      // A record that vanished under the walk ends it; what was reached stays selected.
    }
    if (ds->BookmarkValid(B1)) ds->GotoBookmark(B1);
  }
  // Waits for the guard's block to close: the link must follow the data set again for the window
  // to scroll.
  ShowCurrentOnDataRow(dataRow);
  UpdateSelectedRows();
  Invalidate();
}

void TxqDBGrid::ShowCurrentOnDataRow(Integer DataRow) {
  TxqGridDataLink* link = DataLink();
  TDataSet* ds = LinkedDataSet(link);
  if (!ds || DataRow < 0) return;
  const Integer r = link->ActiveRecord();
  if (r < DataRow) {
    // Up to the window's top, on up so that the window scrolls, and back down.
    const Integer a = -ds->MoveBy(-r);
    // MoveBy returns the distance really moved. From row 2 to row 5: 2 up, 3 more scroll the
    // window, 5 down land on the same record. Near the first record fewer are moved, and the same
    // sum leads back.
    const Integer b = -ds->MoveBy(-(DataRow - r));
    ds->MoveBy(a + b);
  } else if (r > DataRow) {
    // Down to the window's bottom, on down so that the window scrolls, and back up.
    const Integer a = ds->MoveBy(link->RecordCount() - 1 - r);
    // From row 7 to row 4 with 10 buffered: 2 down, 3 more to scroll, then 5 up.
    const Integer b = ds->MoveBy(r - DataRow);
    ds->MoveBy(-(a + b));
  }
  if (link->ActiveRecord() + TitleOffset() < RowCount()) SetRow(link->ActiveRecord() + TitleOffset());
}

void TxqDBGrid::SortSelectedBookmarks() {
  TDataSet* ds = LinkedDataSet(DataLink());
  if (!ds || FSelectedBookmarks.size() < 2) return;
  std::sort(FSelectedBookmarks.begin(), FSelectedBookmarks.end(),
            [ds](const TBookmark& a, const TBookmark& b) { return Compare(ds, a, b) < 0; });
}
