// Table browser: navigation, orders, filters and marks, record editing.
#include "engine/session/VmxBrowser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/language/VmxExpression.h"
#include "engine/session/VmxDirectTests.h"
#include "engine/session/VmxSessionLanguage.h"
#include "engine/storage/VmxDiskFull.h"
#include "engine/storage/VmxStack.h"
#include "engine/storage/VmxStrings.h"
#include "framework/rtl/SysUtils.h"

namespace {

// Relation access order for a browser order kind.
TVmxAccessOrder AccessOf(Byte OrderKind) {
  return OrderKind == 2 ? aoIndex : OrderKind == 1 ? aoMarked : aoRecordNumber;
}

}  // namespace

TVmxBrowser::TVmxBrowser(TVmxSession* ASession, Byte ASlot) : TVmxCursor(ASession, ASlot) {}

TVmxBrowser::~TVmxBrowser() {
  if (!Row.empty()) Close();
  if (DeferredAppends.empty() || FHeir || Session == nullptr || Relation() == nullptr) return;
  // Queued new records that could not be written yet outlive the browser: an heir without a
  // position takes them over and the session asks it to write them again before the table or
  // the database closes.
  auto heir = std::make_shared<TVmxBrowser>(Session, Slot);
  heir->FHeir = true;
  heir->DeferredAppends = std::move(DeferredAppends);
  Session->AdoptPendingWriter(Slot, [heir] {
    heir->FlushDeferredAppends();
    return heir->DeferredAppends.empty();
  });
}

template <class F>
auto TVmxBrowser::WithBrowserOrder(F Fn) {
  TVmxRelation* r = Relation();
  const Byte oldIndex = r->CurrentIndex;
  const TVmxAccessOrder oldOrder = r->AccessOrder;
  const TVmxKeyBuffer oldKey = r->KeyBuffer;
  const Integer oldRec = r->CurrentRecNo();
  std::unique_ptr<TVmxKeyBuffer> low = RangeLow ? std::make_unique<TVmxKeyBuffer>(*RangeLow) : nullptr;
  std::unique_ptr<TVmxKeyBuffer> high = RangeHigh ? std::make_unique<TVmxKeyBuffer>(*RangeHigh) : nullptr;
  r->RangeLow.swap(low);
  r->RangeHigh.swap(high);
  r->CurrentIndex = OrderIndex;
  r->AccessOrder = OrderKind == 2 ? aoIndex : aoRecordNumber;
  r->KeyBuffer = CurrentKey;
  r->SetCurrentRecNo(CurrentRecNo);
  auto result = Fn(*r);
  r->RangeLow.swap(low);
  r->RangeHigh.swap(high);
  r->CurrentIndex = oldIndex;
  r->AccessOrder = oldOrder;
  r->KeyBuffer = oldKey;
  r->SetCurrentRecNo(oldRec);
  return result;
}

// ---- Opening and closing -------------------------------------------------------------------------

void TVmxBrowser::Open() {
  TVmxRelation* r = Relation();
  RowSize = r->DataFile->RecordSize;
  FieldCount = Word(r->DataFile->FieldCount);
  Row.assign(RowSize, 0);
  SavedRow.assign(RowSize, 0);
  DropAhead();
  FForwardAt = 0;
  ReadTables = TableSetOf(Slot);
  WatchTables = Session->AddLinkTargets(TableSetOf(Slot));
  MarksAsFilter = false;
  if (r->DataFile->RecordCount < 0) {
    OrderKind = 2;
    OrderIndex = 1;
  } else {
    OrderKind = FilterCondition.empty() ? 0 : 1;
  }
  Refresh();
}

SmallInt TVmxBrowser::Close() {
  SmallInt result = 0;
  DropAhead();
  DropKept();
  FForwardAt = 0;
  // Queued new records are written now; the lock layer waits for the other connection's write
  // lock. Whatever still cannot be written stays queued and the close reports it.
  for (int round = 0; round < 5 && !DeferredAppends.empty(); ++round) FlushDeferredAppends();
  if (!DeferredAppends.empty()) {
    Session->Fail(103, Relation() ? Relation()->DataFile->GetFullName() : std::string());
    result = -25;
  }
  RangeLow.reset();
  RangeHigh.reset();
  MarkListClear(FilterList);
  MarkListClear(MarkList);
  MarkListClear(SavedList);
  if (RecordLocked && Relation() != nullptr) {
    Relation()->SetCurrentRecNo(CurrentRecNo);
    Relation()->UnlockRecord();
    RecordLocked = false;
  }
  StopWaiting();
  if (DeferredAppends.empty()) TVmxCursor::Close();
  return result;
}

Integer TVmxBrowser::RecordCount() { return Relation()->GetRecordCount(); }

bool TVmxBrowser::CanModify() { return (Relation()->Rights & 7) == 7; }

int TVmxBrowser::ColumnType(int Column) {
  return Column >= 1 && Column <= ColumnCount() ? Columns[std::size_t(Column - 1)].Desc.FieldType : -10;
}

// ---- Positioning ---------------------------------------------------------------------------------

SmallInt TVmxBrowser::GoToEnd(bool AFirst) {
  TVmxRelation* r = Relation();
  const bool locked = r->LockRead() == 0;
  SmallInt result = 0;
  if (r->GetRecordCount() == 0) {
    CurrentRecNo = 0;
    result = 1;
  } else if (OrderKind == 1) {
    SmallInt st = 0;
    const Integer n = AFirst ? MarkListFirst(FilterList, st) : MarkListLast(FilterList, st);
    if (st != 0 || n <= 0) result = 1;
    else CurrentRecNo = n;
  } else if (OrderKind == 0 || OrderKind == 2) {
    struct TOut {
      Integer RecNo;
      SmallInt Status;
      TVmxKeyBuffer Key;
    };
    TOut o = WithBrowserOrder([&](TVmxRelation& R) {
      TOut out{};
      out.RecNo = R.FirstLastRecNo(AFirst, out.Status);
      out.Key = R.KeyBuffer;
      return out;
    });
    // In record order the range's record numbers bound both ends: the last position is the
    // high record number when the table reaches that far.
    if (OrderKind == 0 && !AFirst && RangeHigh && o.Status == 0 && RangeHigh->RecNo() < o.RecNo)
      o.RecNo = RangeHigh->RecNo();
    if (TVmxRelation::WalkDamaged(o.Status)) {
      result = -201;
    } else if (o.Status != 0 || o.RecNo <= 0 ||
        (OrderKind == 0 && ((RangeHigh && o.RecNo > RangeHigh->RecNo()) || (RangeLow && o.RecNo < RangeLow->RecNo())))) {
      result = 1;
    } else {
      CurrentRecNo = o.RecNo;
      if (OrderKind == 2) CurrentKey = o.Key;
    }
  } else {
    result = -203;
  }
  if (locked) r->UnlockRead();
  return result;
}

SmallInt TVmxBrowser::Step(bool Forward) {
  if (OrderKind == 1) {
    SmallInt st = 0;
    Integer n;
    if (MarkListContains(FilterList, CurrentRecNo)) {
      n = Forward ? MarkListNext(FilterList, CurrentRecNo, st) : MarkListPrior(FilterList, CurrentRecNo, st);
    } else {
      n = Forward ? MarkListFirst(FilterList, st) : MarkListLast(FilterList, st);
    }
    if (st != 0 || n <= 0) return 1;
    CurrentRecNo = n;
    return 0;
  }
  // The relation steps from the browser's own position and key, and leaves its own alone: no key
  // is copied in or out.
  SmallInt Status = 0;
  const Integer RecNo = Relation()->StepFrom(Forward, OrderKind == 2 ? aoIndex : aoRecordNumber, OrderIndex, CurrentKey,
                                             CurrentRecNo, RangeLow.get(), RangeHigh.get(), Status);
  if (TVmxRelation::WalkDamaged(Status)) return -201;
  if (Status != 0) return 1;
  CurrentRecNo = RecNo;
  return 0;
}

SmallInt TVmxBrowser::ReadCurrent() {
  if (OrderKind == 1 && TakeKept(CurrentRecNo, Row.data())) {
    FCurrentGone = false;
    return 0;
  }
  TVmxRelation* r = Relation();
  const Integer recNo = CurrentRecNo;
  const bool wasGone = FCurrentGone;
  const SmallInt e = r->ReadRecordInto(recNo, Row.data(), CurrentKey, OrderIndex, AccessOf(OrderKind));
  if (!wasGone && FCurrentGone) {
    // The read's lock followed another connection's delete of this very record: what was read is
    // the record that took its number, from elsewhere in the order. The browser goes on from the
    // deleted record's place instead, as a move after the delete would.
    Row = FGoneRow;
    CurrentKey = FGoneKey;
    if (PlaceNearRow(CurrentRecNo) != 0) return ReadCurrent();
    std::fill(Row.begin(), Row.end(), Byte(0));
    return 0;
  }
  // The read's lock followed a move that took the browser to another record (its own record
  // renumbered, or the filter list going on past a deleted one): the row read is not that record's.
  if (CurrentRecNo != recNo && CurrentRecNo > 0) return ReadCurrent();
  // A record read is where the browser stands now, whatever it stood on before.
  if (e == 0) FCurrentGone = false;
  return e;
}

int TVmxBrowser::PlaceNearRow(const Byte* ARow, Integer ARecNo) {
  PutRow(ARow);
  return PlaceNearRow(ARecNo);
}

int TVmxBrowser::PlaceNearRow(Integer ARecNo) {
  FCurrentGone = false;
  ResyncPending = false;
  DropAhead();
  TVmxRelation* r = Relation();
  // The index whose order the browser shows: its own in index order; in a filter list's order the
  // index the list was sorted by.
  Byte index = 0;
  if (OrderKind == 2) index = OrderIndex;
  else if (OrderKind == 1 && !IndexSpec.empty() && OrderIndex != 0 && r->FindIndexBySpecification(IndexSpec) == OrderIndex)
    index = OrderIndex;
  if (index != 0 && r->IndexReady(index, false)) {
    TVmxKeyBuffer key;
    r->BuildKey(index, Row.data(), key, ARecNo, r->Indexes[index]->Description.KeyDesc);
    const bool inList = OrderKind == 1;
    // The key is no longer in the index (or no longer the list's): a step from it either way
    // reaches the keys that stood next to it.
    for (const bool forward : {true, false}) {
      TVmxKeyBuffer k = key;
      Integer at = ARecNo;
      for (;;) {
        SmallInt st = 0;
        at = r->StepFrom(forward, aoIndex, index, k, at, inList ? nullptr : RangeLow.get(),
                         inList ? nullptr : RangeHigh.get(), st);
        if (st != 0) break;
        if (!inList || MarkListContains(FilterList, at)) {
          CurrentRecNo = at;
          CurrentKey = k;
          return forward ? 1 : -1;
        }
      }
    }
    CurrentRecNo = 0;
    return 0;
  }
  // Without an index for the order there is no place to go on from: the order's first record.
  if (GoToEnd(true) == 0 && CurrentRecNo > 0) return 1;
  CurrentRecNo = 0;
  return 0;
}

// First and Last look for other connections' changes, make the lists again when there were any,
// and then take the table's read lock to find the end. When the browser reads its own table alone,
// the read lock is taken first: taking it follows other connections' changes (a changed table
// marks this cursor changed), so the look for changes that follows asks the file nothing more, and
// the lists are made and the end found and read under that one lock. On a network folder this
// saves the look's read of the change counter and, after another connection's change, its visit
// to the lock file's header.
SmallInt TVmxBrowser::ToEnd(bool AFirst) {
  TVmxRelation* r = Relation();
  const bool early = FLinkMaster == nullptr && !IsDetail && ReadTables == TableSetOf(Slot) && r->LockRead() == 0;
  CheckTablesForChanges();
  if (Changed) Refresh();
  SmallInt result = GoToEnd(AFirst);
  if (result != 0) {
    result = result < 0 ? result : SmallInt(-11);
  } else {
    const SmallInt e = ReadCurrent();
    result = e == -103 && AFirst ? SmallInt(-47) : e != 0 ? SmallInt(-201) : SmallInt(1);
    if (e == 0) StartWalkFromEnd(AFirst);
  }
  if (early) r->UnlockRead();
  return result;
}

SmallInt TVmxBrowser::First() { return ToEnd(true); }

SmallInt TVmxBrowser::Last() { return ToEnd(false); }

// A walk steps forward one row at a time (a board re-read, a report, an export), and every step
// would take the table's read lock, step the index and read the record for one row. Once a walk
// shows itself (a second forward step from where the first left), the step that has the lock reads
// the rows of the following steps as well, as many as the walk used so far (up to 64, or 64 KB;
// in an index's order up to tens of thousands, read in file order), and the next steps hand them
// out. They are what those steps would read: they were read under a lock that the lock file has
// held without a gap since (a waiting writer of another program or session ends it as it would end
// it between two steps), or that was given up and taken again by a step whose change test found
// nothing to follow (see MoveBy); this connection wrote nothing since, and the browser stands where
// the previous row left it, in the same order. Otherwise the step is made as always. The lock
// itself is held no longer than before: only for the step that reads the rows.
bool TVmxBrowser::TakeAhead() {
  TAhead& a = FAhead;
  if (a.At >= a.Count) return false;
  const Integer fromRecNo = a.At > 0 ? a.RecNos[std::size_t(a.At - 1)] : a.FromRecNo;
  TVmxRelation* r = Relation();
  bool same = r == a.Relation && OrderKind == a.OrderKind && OrderIndex == a.OrderIndex && !ResyncPending &&
              !RangeLow && !RangeHigh && CurrentRecNo == fromRecNo && Row.size() == std::size_t(RowSize);
  if (same && OrderKind == 2) {
    // The bytes the index stores of a key (its record number among them) tell where a walk stands.
    const Byte* from = a.At > 0 ? a.Key(std::size_t(a.At - 1)) : a.FromKey.Bytes;
    same = std::memcmp(CurrentKey.Bytes, from, a.KeyBytes) == 0;
  }
  if (same && OrderKind == 1) {
    // The filter list is this connection's own and may have been made again since (a refresh, a
    // new filter): the row is the step's only while the list still leads there.
    SmallInt st = 0;
    same = MarkListNext(FilterList, CurrentRecNo, st) == a.RecNos[std::size_t(a.At)] && st == 0;
  }
  if (!same) {
    DropAhead();
    return false;
  }
  if (!r->StampStands(a.Stamp)) {
    // The lock was given up between the steps (the program's message loop ran a while, another
    // connection wanted the table, or the release is not deferred): the step takes the lock again
    // and looks whether the rows still stand (see MoveBy).
    a.Gap = true;
    return false;
  }
  const std::size_t at = std::size_t(a.At);
  std::memcpy(Row.data(), a.Rows.data() + at * RowSize, RowSize);
  CurrentRecNo = a.RecNos[at];
  if (OrderKind == 2) std::memcpy(CurrentKey.Bytes, a.Key(at), a.KeyCopy);
  FForwardAt = CurrentRecNo;
  ++a.At;
  return true;
}

void TVmxBrowser::ReadAhead(bool Walk) {
  FAhead.FromRecNo = CurrentRecNo;
  FAhead.Count = 0;
  FAhead.At = 0;
  FAhead.Gap = false;
  if (!Walk) {
    FAheadWant = 0;
    return;
  }
  if (FAheadPause > 0) {
    --FAheadPause;
    return;
  }
  // Only a walk of one table in record or index order or along its filter list, without a range,
  // whose rows the relation reads whole; a step that follows links or computes columns over other
  // tables locks them all.
  if (OrderKind > 2 || RangeLow || RangeHigh || ResyncPending || ReadTables != TableSetOf(Slot) ||
      RowSize == 0 || Row.size() != std::size_t(RowSize))
    return;
  TVmxRelation* r = Relation();
  if (r == nullptr || r->Services == nullptr || !r->Services->ReadRecords) return;
  const TVmxAccessOrder order = AccessOf(OrderKind);
  const TVmxRelation::TReadStamp stamp = r->ReadStamp(OrderKind == 2 ? OrderIndex : -1);
  if (!stamp.Valid) return;
  const std::size_t keyBytes = stamp.Tree != nullptr ? std::size_t(stamp.Tree->KeySize()) : 0;
  if (keyBytes > std::size_t(KeyBufferSize)) return;
  // A step changes the bytes of the key the index stores; a key made from a record has zeros after
  // them. When the walk's key has zeros there too, only the stored bytes are kept and handed out.
  std::size_t keyCopy = KeyBufferSize;
  if (order == aoIndex && !r->Indexes[OrderIndex]->Description.KeyDesc.IsExpression() &&
      std::all_of(CurrentKey.Bytes + keyBytes, CurrentKey.Bytes + KeyBufferSize, [](Byte b) { return b == 0; }))
    keyCopy = keyBytes;
  // A walk of an index whose keys are kept by their stored bytes takes the keys of many steps at
  // once and reads their records in file order (a walk in a name's order meets records all over
  // the file: read one by one, each is a transfer of its own). Other walks read a few rows ahead.
  const bool batched = order == aoIndex && keyCopy == keyBytes && RowSize == Integer(r->DataFile->RecordSize) &&
                       r->IndexReady(OrderIndex, false);
  constexpr int kMostRows = 64;
  constexpr std::size_t kMostBytes = 64 * 1024;
  // A batch's rows, keys, numbers and their sort: some megabytes, which a walk of a million rows
  // takes in a few dozen batches.
  constexpr int kMostBatchRows = 65536;
  constexpr std::size_t kMostBatchBytes = 8 * 1024 * 1024;
  const std::size_t perRow = std::size_t(RowSize) + (batched ? keyBytes + sizeof(Integer) + sizeof(std::uint64_t) : 0);
  const int mostRows = batched ? kMostBatchRows : kMostRows;
  const std::size_t mostBytes = batched ? kMostBatchBytes : kMostBytes;
  FAheadWant = std::min({FAheadWant == 0 ? 8 : FAheadWant * 2, mostRows, int(std::max<std::size_t>(mostBytes / perRow, 1))});
  TAhead& a = FAhead;
  const std::size_t want = std::size_t(FAheadWant);
  // The buffers grow to the largest batch and stay for the next ones.
  if (a.RecNos.size() < want) a.RecNos.resize(want);
  if (a.Rows.size() < want * RowSize) a.Rows.resize(want * RowSize);
  a.KeyCopy = keyCopy;
  if (order == aoIndex && a.Keys.size() < want * keyCopy) a.Keys.resize(want * keyCopy);
  // A step ahead that fails (the end, a damaged index, a record that cannot be read) ends the
  // rows there and leaves no trace: the walk's own step meets it again and reports it.
  const TVmxErrorState errors = *r->Services;
  TVmxKeyBuffer key = CurrentKey;
  Integer recNo = CurrentRecNo;
  int n = 0;
  bool failed = false;
  if (batched) {
    // The keys of the next steps in one walk of the index (one hold of the tree and one lock
    // callback, not one of each per step), then their records. A walk of the tree starts at the
    // key given when the index holds it, as it does the walk's own key; otherwise the steps are
    // left to the walk.
    int keys = 0;
    bool first = true;
    TVmxBTree* const tree = r->Indexes[OrderIndex]->Tree();
    r->Indexes[OrderIndex]->Walk(key, [&](const TVmxKeyBuffer& K) {
      if (first) {
        first = false;
        return std::memcmp(K.Bytes, CurrentKey.Bytes, keyBytes) == 0;
      }
      std::memcpy(a.Key(std::size_t(keys)), K.Bytes, keyBytes);
      return ++keys < int(want);
    });
    // A walk of the tree that fails has reported why; the walk's own step reports it again.
    failed = keys < int(want);
    const Cardinal walked = tree->Edits();
    for (int i = 0; i < keys; ++i) {
      std::memcpy(key.Bytes, a.Key(std::size_t(i)), keyBytes);
      a.RecNos[std::size_t(i)] = key.RecNo();
    }
    // The records under the step's own lock (nobody else writes the table meanwhile), each then
    // checked against its key in the walk's order as a read of its own checks it.
    bool nested = false;
    if (keys > 0 && r->LockReadForStep(nested) == 0) {
      const Integer read = r->DataFile->ReadScattered(a.RecNos.data(), keys, r->DataFile->RecordCount, a.Rows.data());
      // The keys came from the tree's pages: while it has changed and read nothing since (the
      // lock followed no other connection's change), it holds every one of them, and a record that
      // gives another key is the file's fault.
      const bool held = tree->Edits() == walked;
      key = CurrentKey;
      for (; n < read; ++n) {
        Byte* const k = a.Key(std::size_t(n));
        std::memcpy(key.Bytes, k, keyBytes);
        if (r->CheckIndexedRecord(key.RecNo(), a.Rows.data() + std::size_t(n) * RowSize, key, OrderIndex, held) != 0)
          break;
        // A record whose key was made again (it differs from the index's): the step after it goes
        // on from that key, which the walk's own step does.
        if (std::memcmp(key.Bytes, k, keyBytes) != 0) {
          if (std::all_of(key.Bytes + keyBytes, key.Bytes + KeyBufferSize, [](Byte b) { return b == 0; })) {
            std::memcpy(k, key.Bytes, keyBytes);
            ++n;
          }
          break;
        }
      }
      if (!nested) r->UnlockRead();
    }
    failed = failed || n < keys;
  } else {
    // Along the filter list by the positions after the walk's own (the list's next numbers, as
    // Step goes where no number stands twice; TakeAhead checks each step as Step would make it).
    const Integer listAt = order == aoMarked ? MarkListIndexOf(FilterList, CurrentRecNo) : 0;
    for (; n < int(want); ++n) {
      SmallInt status = 0;
      Integer next = 0;
      if (order == aoMarked) {
        next = listAt < 0 ? 0 : MarkListGet(FilterList, listAt + 1 + n);
        if (next <= 0) status = listAt < 0 ? SmallInt(-2) : SmallInt(1);  // not in the list; its end
      } else {
        next = r->StepFrom(true, order, OrderIndex, key, recNo, nullptr, nullptr, status);
      }
      if (status != 0) {
        failed = status != 1;
        break;
      }
      Byte* const into = a.Rows.data() + std::size_t(n) * RowSize;
      if (!(order == aoMarked && TakeKept(next, into)) && r->ReadRecordInto(next, into, key, OrderIndex, order) != 0) {
        failed = true;
        break;
      }
      recNo = next;
      a.RecNos[std::size_t(n)] = next;
      if (order == aoIndex) std::memcpy(a.Key(std::size_t(n)), key.Bytes, keyCopy);
    }
  }
  if (failed) static_cast<TVmxErrorState&>(*r->Services) = errors;
  a.Count = n;
  a.Relation = r;
  a.Stamp = stamp;
  a.OrderKind = OrderKind;
  a.OrderIndex = OrderIndex;
  a.KeyBytes = keyBytes;
  a.KeyCopy = keyCopy;
  if (order == aoIndex) a.FromKey = CurrentKey;
}

bool TVmxBrowser::TakeKept(Integer RecNo, Byte* Dest) {
  TKept& k = FKept;
  if (k.Relation == nullptr) return false;
  TVmxRelation* r = Relation();
  if (k.Relation != r || k.RowSize != RowSize || Row.size() != std::size_t(RowSize) || !r->StampStands(k.Stamp)) {
    DropKept();
    return false;
  }
  // A walk along the list asks for the row after the one it took last.
  std::size_t at = k.Next;
  if (at >= k.RecNos.size() || k.RecNos[at] != RecNo) {
    const auto it = std::lower_bound(k.RecNos.begin(), k.RecNos.end(), RecNo);
    if (it == k.RecNos.end() || *it != RecNo) return false;
    at = std::size_t(it - k.RecNos.begin());
  }
  std::memcpy(Dest, k.RowAt(at), std::size_t(RowSize));
  k.Next = at + 1;
  return true;
}

void TVmxBrowser::DropKept() {
  FKept.Relation = nullptr;
  FKept.Stamp = {};
  FKept.Next = 0;
  std::vector<Integer>().swap(FKept.RecNos);
  std::vector<std::unique_ptr<Byte[]>>().swap(FKept.Blocks);
}

void TVmxBrowser::DropAhead() {
  FAhead.Count = 0;
  FAhead.At = 0;
  FAhead.Gap = false;
  FAhead.Relation = nullptr;
}

bool TVmxBrowser::WalkGoesRound(bool Forward, Integer From) {
  TVmxRelation* r = Relation();
  const TIndexFile* idx = OrderKind == 2 && OrderIndex < MaxRelationIndexes ? r->Indexes[OrderIndex] : nullptr;
  if (idx == nullptr || idx->HeaderStale()) {
    FWalkTree = nullptr;
    return false;
  }
  const TVmxBTree* tree = idx->Tree();
  if (tree != FWalkTree || tree->Edits() != FWalkEdits || Forward != FWalkForward || From != FWalkAt) {
    FWalkTree = tree;
    FWalkEdits = tree->Edits();
    FWalkForward = Forward;
    FWalkSteps = 0;
    FWalkFromEnd = false;
  }
  FWalkAt = CurrentRecNo;
  // Each record has one key in a sound index: a walk from one record makes fewer steps than the
  // table has records (an index-only table keeps its records in the index: there, no more than
  // its pages can hold keys).
  const Integer records = r->DataFile->RecordCount;
  const long most = records < 0 ? long(tree->PageCount()) * tree->Maximum() : long(records) - 1;
  return ++FWalkSteps > most;
}

void TVmxBrowser::StartWalkFromEnd(bool Forward) {
  TVmxRelation* r = Relation();
  const TIndexFile* idx = OrderKind == 2 && OrderIndex < MaxRelationIndexes ? r->Indexes[OrderIndex] : nullptr;
  FWalkFromEnd = idx != nullptr && !idx->HeaderStale() && !RangeLow && !RangeHigh;
  if (!FWalkFromEnd) return;
  FWalkTree = idx->Tree();
  FWalkEdits = idx->Tree()->Edits();
  FWalkForward = Forward;
  FWalkSteps = 0;
  FWalkAt = CurrentRecNo;
}

bool TVmxBrowser::WalkMissedKeys(bool Forward, Integer From) {
  if (!FWalkFromEnd) return false;
  TVmxRelation* r = Relation();
  const TIndexFile* idx = OrderKind == 2 && OrderIndex < MaxRelationIndexes ? r->Indexes[OrderIndex] : nullptr;
  // An index-only table keeps the count of its one maintained index only.
  if (idx == nullptr || idx->HeaderStale() || RangeLow || RangeHigh || r->DataFile->RecordCount < 0) return false;
  const TVmxBTree* tree = idx->Tree();
  if (tree != FWalkTree || tree->Edits() != FWalkEdits || Forward != FWalkForward || From != FWalkAt) return false;
  // The first row (First's or Last's) and one per step.
  const Integer entries = idx->Description.EntryCount();
  return entries >= 0 && FWalkSteps + 1 != long(entries);
}

SmallInt TVmxBrowser::MoveBy(Integer Count) {
  const Integer from = CurrentRecNo;
  if (Count == 1 && TakeAhead()) {
    if (!WalkGoesRound(true, from)) return 0;
    Relation()->DamagedWalk(OrderIndex);
    return -201;
  }
  if (Session->LockTables(false, ReadTables) != 0) {
    Session->UnlockTables(false, ReadTables);
    return -47;
  }
  if (Count == 1 && FAhead.Gap) {
    // The rows read ahead outlived the lock they were read under. The lock just taken followed
    // whatever another connection changed meanwhile: when that was nothing, the rows are still the
    // records', and the step takes its row from them; otherwise they go, and reading ahead waits
    // a while (another connection may be writing the table now and then).
    FAhead.Gap = false;
    TVmxRelation* r = Relation();
    if (r == FAhead.Relation && !FCurrentGone &&
        r->RenewStamp(FAhead.Stamp, FAhead.OrderKind == 2 ? FAhead.OrderIndex : -1) && TakeAhead()) {
      const bool round = WalkGoesRound(true, from);
      if (round) Relation()->DamagedWalk(OrderIndex);
      Session->UnlockTables(false, ReadTables);
      return round ? SmallInt(-201) : SmallInt(0);
    }
    FAheadWant = 0;
    FAheadPause = 32;
    DropAhead();
  }
  SmallInt result = 0;
  if (Count == 0) {
    // Re-reads the current record: callers rely on it to see another connection's change. When
    // another connection deleted it, the record that took its place in the order is read.
    if (FCurrentGone) result = PlaceNearRow(CurrentRecNo) == 0 ? SmallInt(-11) : ReadCurrent() != 0 ? SmallInt(-201) : SmallInt(0);
    else if (CurrentRecNo <= 0 || CurrentRecNo > RecordCount()) result = -11;
    else if (ReadCurrent() != 0) result = -201;
  } else {
    const bool forward = Count > 0;
    Integer steps = forward ? Count : -Count;
    if (FCurrentGone) {
      // The deleted record's neighbour in the move's direction is the move's first step; with
      // none that way the move ends on the neighbour the other way.
      const int landed = PlaceNearRow(CurrentRecNo);
      if (landed == 0 || (forward && landed < 0)) result = -11;
      else if ((forward && landed > 0) || (!forward && landed < 0)) --steps;
    } else if (ResyncPending) {
      Resync();
    }
    const bool walk = Count == 1 && FForwardAt != 0 && CurrentRecNo == FForwardAt;
    for (Integer i = 0; result == 0 && i < steps; ++i) {
      if (const SmallInt e = Step(forward); e != 0) {
        result = e < 0 ? e : SmallInt(-11);  // a damaged index is no end of the table
        break;
      }
    }
    if (result == -11 && (Count == 1 || Count == -1) && WalkMissedKeys(forward, from)) {
      Relation()->DamagedWalk(OrderIndex);
      result = -201;
    }
    if (result == 0 && ReadCurrent() != 0) result = -201;
    if (result == 0 && (Count == 1 || Count == -1) && WalkGoesRound(forward, from)) {
      Relation()->DamagedWalk(OrderIndex);
      result = -201;
    }
    if (result == 0 && Count == 1) {
      ReadAhead(walk);
      FForwardAt = CurrentRecNo;
    }
  }
  Session->UnlockTables(false, ReadTables);
  return result;
}

Integer TVmxBrowser::GoToRecNo(Integer ARecNo) {
  TVmxRelation* r = Relation();
  if (r->LockRead() != 0) {
    // (A lock the lost share refused is reported as that.)
    r->ReportLockRefused(r->DataFile->GetFullName());
    return -11;
  }
  Integer n = std::min(ARecNo, r->GetRecordCount());
  Integer result = -11;
  if (n > 0 && (OrderKind != 1 || MarkListContains(FilterList, n))) {
    const Integer keep = CurrentRecNo;
    CurrentRecNo = n;
    if (ReadCurrent() != 0) {
      CurrentRecNo = keep;
      // A file of the table gone (its folder renamed away, a share unmounted): the read's own
      // error names it, and "not found" would hide it.
      const SmallInt why = Session->Services != nullptr ? Session->Services->LastError : SmallInt(0);
      if (why != -TVmxRelation::FileNotFoundError && why != -errFolderUnreachable)
        Session->Fail(19, "");
    } else {
      result = n;
    }
  } else {
    Session->Fail(19, "");
  }
  r->UnlockRead();
  return result;
}

Integer TVmxBrowser::FindMarked(SmallInt Direction, bool FromEnd) {
  if (MarkList.Count == 0) return -11;
  if (Session->LockTables(false, ReadTables) != 0) return -11;
  const Integer keep = CurrentRecNo;
  const TVmxKeyBuffer keepKey = CurrentKey;
  const bool forward = Direction >= 0;
  bool ok = FromEnd ? GoToEnd(forward) == 0 : Step(forward) == 0;
  while (ok && !MarkListContains(MarkList, CurrentRecNo)) ok = Step(forward) == 0;
  Integer result = -11;
  if (ok && ReadCurrent() == 0) {
    result = 1;
  } else {
    CurrentRecNo = keep;
    CurrentKey = keepKey;
  }
  Session->UnlockTables(false, ReadTables);
  return result;
}

// ---- Rows and values -----------------------------------------------------------------------------

void TVmxBrowser::PlanRowCopies(const TVmxDataFile& D) {
  FRowCopies.clear();
  FRowComputed = false;
  for (const TVmxColumn& c : Columns) {
    FRowComputed = FRowComputed || c.Kind != 0;
    if (c.Kind != 0 || c.Desc.FieldType == vftRelation) continue;
    const TRowCopy next{c.Offset, D.ColumnOffset(c.Source), Integer(c.Desc.Size) + 1};
    TRowCopy* last = FRowCopies.empty() ? nullptr : &FRowCopies.back();
    if (last != nullptr && last->To + last->Size == next.To && last->From + last->Size == next.From)
      last->Size += next.Size;
    else
      FRowCopies.push_back(next);
  }
  FRowCopiesFile = &D;
  FRowCopiesLayout = D.LayoutGeneration();
  FRowCopiesColumns = ColumnsGeneration;
}

void TVmxBrowser::GetRow(Byte* Buffer) {
  TVmxRelation* r = Relation();
  const TVmxDataFile& d = *r->DataFile;
  if (FRowCopiesFile != &d || FRowCopiesLayout != d.LayoutGeneration() || FRowCopiesColumns != ColumnsGeneration)
    PlanRowCopies(d);
  for (const TRowCopy& c : FRowCopies) std::memcpy(Buffer + c.To, Row.data() + c.From, std::size_t(c.Size));
  if (!FRowComputed) return;
  // Expression columns are evaluated on this browser's record: the table's record buffer holds
  // Row meanwhile, whatever record another browser of the table left in it. An aggregate column
  // holds its aggregate's value as the last scan left it (null before any).
  std::vector<Byte> keep(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
  std::memcpy(r->RecordBuffer(), Row.data(), std::min<std::size_t>(Row.size(), keep.size()));
  for (std::size_t i = 0; i < Columns.size(); ++i)
    if (Columns[i].Kind != 0) EvaluateColumnInto(int(i + 1), Buffer);
  std::memcpy(r->RecordBuffer(), keep.data(), keep.size());
}

SmallInt TVmxBrowser::GetColumnValue(const Byte* Buffer, int Column, bool& NotNull, int MaxLen, void* Dest, int Kind) {
  if (Column < 1 || Column > ColumnCount()) return -10;
  const TVmxColumn& c = Columns[std::size_t(Column - 1)];
  if (c.Kind != 0) return ComputedColumnValue(Buffer, Column, NotNull, MaxLen, Dest, Kind);
  TVmxRelation* r = Relation();
  const TVmxDataFile& d = *r->DataFile;
  const int f = d.FieldNoOfColumn(c.Source);
  if (f >= 1 && f <= d.FieldCount && !(d.Desc(f).FieldType == vftEnum && (Kind == 3 || Kind == 4))) {
    // Decoded where the column's bytes lie in the row (Size + 1 of them, the null marker last),
    // without a copy of the record.
    bool isNull = false;
    FieldDataToValue(Buffer + c.Offset, d.Desc(f), d.Level, Kind, isNull, MaxLen, Dest);
    NotNull = !isNull;
    return 0;
  }
  // The relation reads a whole record: the column's bytes are placed at their record offset.
  std::vector<Byte> rec(Row);
  std::memcpy(rec.data() + d.ColumnOffset(c.Source), Buffer + c.Offset, std::size_t(c.Desc.Size) + 1);
  r->GetFieldValue(rec.data(), c.Source, NotNull, MaxLen, Dest, Kind);
  return 0;
}

SmallInt TVmxBrowser::GetFieldText(const std::string& Name, int MaxLen, std::string& Dest) {
  TVmxRelation* r = Relation();
  const int f = r->DataFile->FindField(Name);
  if (f <= 0) return -7;
  r->DataFile->GetFieldText(Row.data(), f, 255, Dest);
  if (MaxLen >= 0 && Dest.size() > std::size_t(MaxLen)) Dest.resize(std::size_t(MaxLen));
  return 0;
}

SmallInt TVmxBrowser::ReadMemo(int Column, std::string& Text, Integer MaxLen) {
  const Integer e = Relation()->ReadMemo(Row.data(), Column, false, MaxLen, Text);
  return e >= 0 ? SmallInt(0) : SmallInt(-201);
}

Int64 TVmxBrowser::MemoGeneration(int Column, Integer& Block) {
  return Relation()->MemoGeneration(Row.data(), Column, Block);
}

SmallInt TVmxBrowser::ReadWideMemo(int Column, std::u16string& Text) {
  return Relation()->ReadBlobWide(Row.data(), Column, Text) >= 0 ? SmallInt(0) : SmallInt(-201);
}

SmallInt TVmxBrowser::ReadBlob(int Column, std::string& Data) {
  const Integer e = Relation()->ReadBlob(Row.data(), Column, Data);
  if (e < 0) {
    Session->Fail(e > 0 ? e : -e, Relation()->DataFile->GetFullName());
    return -201;
  }
  return 0;
}

// ---- Orders --------------------------------------------------------------------------------------

SmallInt TVmxBrowser::SetAccessOrder(const std::string& Name, bool UseMarks) {
  TVmxRelation* r = Relation();
  if (r->DataFile->RecordCount < 0) {
    OrderKind = 2;
    OrderIndex = 1;
    return 0;
  }
  if (CollateText(Name, "Markierung") == 0) {
    if (!UseMarks) return -15;
    MarkListClear(FilterList);
    MarkListAssign(MarkList, FilterList);
    MarkListClear(MarkList);
    OrderKind = 1;
    if (!MarkListContains(FilterList, CurrentRecNo)) First();
    return 0;
  }
  const bool wasMarks = OrderKind == 1 && UseMarks;
  if (Name.empty() || CollateText(Name, "Nummer") == 0) {
    OrderKind = 0;
    OrderIndex = 0;
  } else {
    int found = -1;
    for (int i = r->FirstIndex(); i <= r->IndexCount; ++i)
      if (r->Indexes[std::size_t(i)] != nullptr && CollateText(r->Indexes[std::size_t(i)]->FileName, Name) == 0)
        found = i;
    if (found < 0) return -15;
    OrderKind = 2;
    OrderIndex = Byte(found);
  }
  if (wasMarks) {
    MarkListClear(MarkList);
    MarkListAssign(FilterList, MarkList);
    MarkListClear(FilterList);
  }
  if (CurrentRecNo > 0) ReadCurrent();
  else First();
  return 0;
}

SmallInt TVmxBrowser::SetIndexOrder(const std::string& IndexName) {
  TVmxRelation* r = Relation();
  if (IndexName.empty()) {
    OrderIndex = 0;
    if (OrderKind == 2) OrderKind = 0;
    IndexSpec.clear();
    MarkListSort(FilterList);
    MarkListSort(MarkList);
    MarkListSort(SavedList);
  } else {
    int found = -1;
    for (int i = r->FirstIndex(); i <= r->IndexCount; ++i)
      if (r->Indexes[std::size_t(i)] != nullptr && CollateText(r->Indexes[std::size_t(i)]->FileName, IndexName) == 0)
        found = i;
    if (found < 0) return -16;
    OrderIndex = Byte(found);
    if (OrderKind == 0) OrderKind = 2;
    if (r->IndexReady(found, false)) {
      r->GetIndexSpecification(found, false, IndexSpec, false, false);
      SortList(FilterList);
      SortList(MarkList);
      SortList(SavedList);
    }
  }
  if (CurrentRecNo > 0) ReadCurrent();
  else First();
  return 0;
}

void TVmxBrowser::SortList(TVmxMarkList& List) {
  TVmxRelation* r = Relation();
  if (List.Count == 0 || OrderIndex == 0 || !r->IndexReady(OrderIndex, false)) return;
  const TVmxKeyDesc desc = r->Indexes[OrderIndex]->Description.KeyDesc;
  std::vector<TVmxKeyBuffer> keys;
  std::vector<Byte> rec(r->DataFile->RecordSize);
  for (Integer i = 0; i < List.Count; ++i) {
    const Integer n = MarkListGet(List, i);
    TVmxKeyBuffer k;
    if (r->ReadRecordInto(n, rec.data(), k, OrderIndex, aoIndex) != 0) k.SetRecNo(n);
    keys.push_back(k);
  }
  std::stable_sort(keys.begin(), keys.end(), [&](const TVmxKeyBuffer& A, const TVmxKeyBuffer& B) {
    Byte dup = 1;
    return r->KeyLessThan(A, B, dup, desc);
  });
  MarkListClear(List);
  for (const auto& k : keys) MarkListAdd(List, k.RecNo());
}

void TVmxBrowser::SetRange(const std::u16string& Low, const std::u16string& High) {
  TVmxRelation* r = Relation();
  WithBrowserOrder([&](TVmxRelation& R) {
    R.SetRange(Low, High);
    RangeLow = R.RangeLow ? std::make_unique<TVmxKeyBuffer>(*R.RangeLow) : nullptr;
    RangeHigh = R.RangeHigh ? std::make_unique<TVmxKeyBuffer>(*R.RangeHigh) : nullptr;
    return 0;
  });
  (void)r;
}

void TVmxBrowser::ClearRange() {
  RangeLow.reset();
  RangeHigh.reset();
}

// ---- Relation synchronisation --------------------------------------------------------------------

void TVmxBrowser::SyncToRelation(bool /*WithValues*/) {
  TVmxRelation* r = Relation();
  r->SetCurrentRecNo(CurrentRecNo);
  r->CurrentIndex = OrderIndex;
  r->AccessOrder = AccessOf(OrderKind);
  r->KeyBuffer = CurrentKey;
  std::memcpy(r->RecordBuffer(), Row.data(), std::min<std::size_t>(Row.size(), r->DataFile->RecordSize));
  if (RangeLow || RangeHigh) {
    r->RangeLow = RangeLow ? std::make_unique<TVmxKeyBuffer>(*RangeLow) : nullptr;
    r->RangeHigh = RangeHigh ? std::make_unique<TVmxKeyBuffer>(*RangeHigh) : nullptr;
  }
}

void TVmxBrowser::SyncFromRelation() {
  TVmxRelation* r = Relation();
  CurrentKey = r->KeyBuffer;
  std::memcpy(Row.data(), r->RecordBuffer(), std::min<std::size_t>(Row.size(), r->DataFile->RecordSize));
  CurrentRecNo = r->CurrentRecNo();
  r->ClearRange();
}

void TVmxBrowser::SyncToRelationNoRange() {
  SyncToRelation(false);
  Relation()->ClearRange();
}

// ---- Filters and marks ---------------------------------------------------------------------------

SmallInt TVmxBrowser::SetFilter(const std::u16string& Condition, Word Mode) {
  if (Condition.empty()) {
    ClearFilter();
    return 0;
  }
  std::string code;
  if (CompileCondition(code, Condition) != 0) return -44;
  FilterCondition = code;
  FilterMode = Mode;
  return 0;
}

void TVmxBrowser::ClearFilter() {
  FilterCondition.clear();
  FilterMode = 0;
}

SmallInt TVmxBrowser::SetMarkCondition(const std::u16string& Condition, Word Mode) {
  std::string code;
  if (CompileCondition(code, Condition) != 0) return -44;
  MarkCondition = code;
  MarkMode = Mode;
  MarkListClear(MarkList);
  // Without an action of its own the condition adds the matching records.
  const Integer n = MarkByCode(MarkCondition, SmallInt((Mode & 0x0F) == 0 ? Mode | 1 : Mode), nullptr);
  return n < 0 ? SmallInt(n) : SmallInt(0);
}

bool TVmxBrowser::Matches(const std::string& Code) {
  TVmxConditionLanguage* lang = ConditionLanguage();
  bool result = false;
  return lang != nullptr && lang->EvaluateCondition(*Session, Slot, Code, result) == 0 && result;
}

Integer TVmxBrowser::ScanCondition(const std::string& Code, SmallInt Mode, const TVmxProgress& Progress,
                                   TVmxMarkList& List, const TVmxMarkList* Restrict, const std::string* Sorted) {
  TVmxRelation* r = Relation();
  const Integer total = Restrict ? Restrict->Count : r->GetRecordCount();
  const Integer step = ProgressStep(total);
  if (Progress) Progress(0, total);
  const Byte flags = Session->Services->CompareFlags;
  Session->Services->CompareFlags = Byte(((Mode & 0x10) == 0 ? 1 : 0) | ((Mode & 0x20) != 0 ? 2 : 0));
  // The condition's fields and ranges are those of the session's current table: this one, meanwhile.
  const Byte previousSlot = Session->CurrentSlot;
  Session->CurrentSlot = Slot;
  r->SaveState();
  r->ClearRange();
  const bool native = ConditionLanguage() == &NativeConditions();
  Byte oldIndex = 0;
  TVmxAccessOrder oldOrder = aoRecordNumber;
  bool chosen = false, preTest = false;
  // A condition of comparisons with constants is tested on the record's bytes, as a statement's
  // walk tests it: the interpreter is not run per record, nor the key tested before the read (the
  // range already holds the keys the condition allows).
  TVmxDirectTests direct;
  if (native) direct.Compile(*Session, Slot, Code);
  if (Restrict == nullptr) {
    r->AccessOrder = aoRecordNumber;
    r->CurrentIndex = 0;
    // The range analysis may find an index whose key range holds every match: only that range
    // is read. Unless the analysis finds the condition undecidable without a record, each key is
    // tested before its record is read.
    if (native) chosen = r->ChooseIndexForCondition(Code, oldIndex, oldOrder);
    if (chosen && direct.Empty()) {
      bool undecided = false;
      TVmxNativeConditions::Solve(*Session, Slot, Code, ModeAnalysis, undecided);
      preTest = !undecided;
    }
  }
  auto restore = [&] {
    if (chosen) r->RestoreAccessOrder(oldIndex, oldOrder);
    r->RestoreState();
    Session->CurrentSlot = previousSlot;
    Session->Services->CompareFlags = flags;
  };
  if (Session->LockTables(false, ReadTables) != 0) {
    Session->UnlockTables(false, ReadTables);
    restore();
    return -47;
  }
  // The matches' rows kept for the walk (see TKept): a scan of the whole table in record order,
  // whose records the relation reads whole into rows of the browser's size, under a lock whose
  // stamp tells how long they stay the records'.
  constexpr std::size_t kMostKeptBytes = std::size_t(8) << 20;
  bool keep = FKeeping && Restrict == nullptr && !chosen && !preTest && (Mode & 0x0F) == 1 && List.Count == 0 &&
              RowSize > 0 && Row.size() == std::size_t(RowSize) && RowSize == Integer(r->DataFile->RecordSize) &&
              r->Services->ReadRecords;
  if (keep) {
    DropKept();
    FKept.Stamp = r->ReadStamp(-1);
    keep = FKept.Stamp.Valid;
    FKept.RowSize = RowSize;
    FKept.PerBlock = std::max<std::size_t>(1, std::size_t(64 * 1024) / std::size_t(RowSize));
  }
  Integer count = 0, done = 0;
  Integer result = 0;
  const int action = Mode & 0x0F;
  // The matches' keys for the list's order, taken from the records as they are read.
  TVmxRecordSorter sorter;
  const bool sorting = Sorted != nullptr && action == 1 && List.Count == 0 && sorter.Begin(*r, *Sorted) == 0;
  // The numbers already in the list, so that adding a match does not search the list each time: one
  // bit a record number (a set of numbers would allocate for each). A walk of the whole table in
  // record-number order into an empty list meets each number once and needs none.
  const bool checkListed = action == 1 && (List.Count > 0 || Restrict != nullptr || chosen);
  std::vector<std::uint64_t> listed;
  auto firstListing = [&listed](Integer n) {
    if (n <= 0) return true;
    const std::size_t word = std::size_t(n) / 64;
    const std::uint64_t bit = std::uint64_t(1) << (std::size_t(n) % 64);
    if (word >= listed.size()) listed.resize(std::max(word + 1, listed.size() * 2), 0);
    if ((listed[word] & bit) != 0) return false;
    listed[word] |= bit;
    return true;
  };
  if (checkListed) {
    listed.resize(std::size_t(std::max<Integer>(r->DataFile->RecordCount, 0)) / 64 + 1, 0);
    for (const TVmxMarkNode* m = List.Head; m != nullptr; m = m->Next) firstListing(m->RecNo);
  }
  // One record: 1 to go on, 0 to stop, -1 after a read error.
  auto visit = [&](Integer n) -> int {
    if (Progress && ++done % step == 0 && Progress(done, total) == 1) return 0;
    if (preTest) {
      r->SetCurrentRecNo(n);
      bool maybe = true;
      TVmxNativeConditions::Solve(*Session, Slot, Code, ModePreTest, maybe);
      if (!maybe) return 1;
    }
    if (r->GoToRecord(n) != 0) return -1;
    if (!(direct.Empty() ? Matches(Code) : direct.Hold())) return 1;
    ++count;
    if (action == 1) {
      if (!checkListed || firstListing(n)) {
        // A sorted list is filled once, at the end, from the sorter.
        if (keep && ((!FKept.RecNos.empty() && FKept.RecNos.back() >= n) ||
                     (FKept.RecNos.size() + 1) * std::size_t(RowSize) > kMostKeptBytes)) {
          keep = false;
          DropKept();
        }
        if (keep) {
          const std::size_t i = FKept.RecNos.size();
          if (i % FKept.PerBlock == 0) FKept.Blocks.emplace_back(new Byte[FKept.PerBlock * std::size_t(RowSize)]);
          std::memcpy(FKept.RowAt(i), r->RecordBuffer(), std::size_t(RowSize));
          FKept.RecNos.push_back(n);
        }
        if (sorting) sorter.Add(n, r->RecordBuffer());
        else MarkListAdd(List, n);
      }
    } else if (action == 2) {
      MarkListToggle(List, n);
    } else if (action == 3) {
      MarkListRemove(List, n);
    } else if (action == 4 || action == 5) {
      CurrentRecNo = n;
      return 0;
    }
    return 1;
  };
  if (Restrict) {
    const std::vector<Integer> numbers = [&] {
      std::vector<Integer> v;
      for (Integer i = 0; i < Restrict->Count; ++i) v.push_back(MarkListGet(*Restrict, i));
      return v;
    }();
    for (Integer n : numbers) {
      const int v = visit(n);
      if (v < 0) result = -100;
      if (v <= 0) break;
    }
  } else {
    SmallInt st = 0;
    Integer n = r->FirstLastRecNo(true, st);
    if (chosen && action == 1 && st == 0 && n > 0 && r->AccessOrder == aoIndex && r->IndexReady(r->CurrentIndex, false)) {
      // Every record of the index's range is visited: the keys are taken from the index a batch at
      // a time, each batch in one walk of the tree (a step at a time would take the index's lock
      // and search again for where it stood at every key), then each record is read with its key
      // current, as a step would leave it.
      TIndexFile& idx = *r->Indexes[r->CurrentIndex];
      const TVmxKeyDesc& desc = idx.Description.KeyDesc;
      const std::size_t stored = std::min<std::size_t>(idx.Tree()->KeySize(), KeyBufferSize);
      const TVmxKeyBuffer* high = r->RangeHigh.get();
      // The batches grow from a few keys, so that a narrow range reads few keys beyond its end, to
      // a few thousand.
      constexpr std::size_t mostBatch = 4096;
      std::size_t batch = 64;
      std::vector<Byte> keys;
      keys.reserve(batch * stored);
      // A kept key compared with the range's high end (the bytes beyond the kept ones zero).
      TVmxKeyBuffer probe;
      auto beyondHigh = [&](std::size_t At) {
        std::memcpy(probe.Bytes, keys.data() + At * stored, stored);
        Byte dup = 1;
        return r->KeyLessThan(*high, probe, dup, desc);
      };
      // The first key of the next batch: the walk stops on it without taking it.
      TVmxKeyBuffer from = r->KeyBuffer;
      bool more = true;
      while (more && result == 0) {
        keys.clear();
        more = false;
        const SmallInt walked = idx.Walk(from, [&](const TVmxKeyBuffer& K) {
          if (keys.size() == batch * stored) {
            more = true;
            return false;
          }
          keys.insert(keys.end(), K.Bytes, K.Bytes + stored);
          return true;
        });
        batch = std::min(batch * 4, mostBatch);
        // The keys come in the index's order: the range ends in the batch when its last key lies
        // beyond the high end, at the first key that does.
        const std::size_t taken = keys.size() / stored;
        if (high && taken > 0 && beyondHigh(taken - 1)) {
          std::size_t lo = 0, hi = taken - 1;  // the first beyond lies in [lo, hi]
          while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (beyondHigh(mid)) hi = mid;
            else lo = mid + 1;
          }
          keys.resize(lo * stored);
          more = false;
        }
        bool stop = false;
        for (std::size_t at = 0; at < keys.size() && !stop; at += stored) {
          std::memcpy(r->KeyBuffer.Bytes, keys.data() + at, stored);
          const int v = visit(r->KeyBuffer.RecNo());
          if (v < 0) result = -100;
          stop = v <= 0;
        }
        if (stop) break;
        // As a step's: a failure of the index's reading or order, not its end.
        if (std::abs(walked) > 1 && result == 0) result = -100;
      }
    } else {
      bool stopped = false;
      for (; st == 0 && n > 0; n = r->NextPriorRecNo(true, st)) {
        const int v = visit(n);
        if (v < 0) result = -100;
        stopped = v == 0;
        if (v <= 0) break;
      }
      if (st > 1 && result == 0) result = -100;
      // A locate's answer is what its caller writes to, or writes a new row after: the record it
      // found (the relation stands on its key), or the start of the range when none was, is
      // checked where it lies in the index, so that a damaged entry next to it or an entry count
      // that hides rows is found damaged rather than taken for the answer.
      const bool located = stopped && count > 0;
      if (result == 0 && chosen && (action == 4 || action == 5) && r->AccessOrder == aoIndex &&
          (located || r->RangeLow)) {
        const SmallInt checked =
            r->CheckAnswerNeighbours(r->CurrentIndex, located ? r->KeyBuffer : *r->RangeLow, false);
        if (checked != 0) result = checked == TIndexFile::DamagedError ? -Integer(checked) : -100;
      }
    }
  }
  if (Progress) Progress(total, total);
  if (keep && result == 0) FKept.Relation = r;
  else if (keep) DropKept();
  // After a failed read the list holds the matches met before it, in the walk's order.
  if (sorting) {
    if (result == 0) sorter.Finish(List);
    else sorter.Unsorted(List);
  }
  Session->UnlockTables(false, ReadTables);
  restore();
  if (action == 5 && count > 0) ReadCurrent();
  return result != 0 ? result : count;
}

Integer TVmxBrowser::MarkByCode(const std::string& Code, SmallInt Mode, const TVmxProgress& Progress) {
  // A search within the filter list sees what other connections wrote since the list was made: a
  // locate in a filtered table would otherwise miss a row another program appended meanwhile.
  if (OrderKind == 1) {
    CheckTablesForChanges();
    if (Changed) Refresh();
  }
  return ScanCondition(Code, Mode, Progress, MarkList, OrderKind == 1 ? &FilterList : nullptr);
}

Integer TVmxBrowser::Refresh() {
  if (FLinkMaster != nullptr) return ApplyLink(*FLinkMaster, LinkJoinText, IndexSpec);
  Integer result = 0;
  if (IsDetail) {
    Changed = false;
    return result;
  }
  // The lists are made and sorted under one read lock. Taking it follows what other connections
  // changed, so the lists show the tables as they are under it, and a change followed once it is
  // given back marks the cursor changed again. Were the scans and the sort to lock on their own,
  // another program could write between them: the sort would follow that write, and the cursor
  // would count as up to date with lists that lack its rows, so that a search missed them.
  const bool scans = !FilterCondition.empty() || !MarkCondition.empty();
  const bool locked = scans && Session->LockTables(false, ReadTables) == 0;
  if (scans && !locked) Session->UnlockTables(false, ReadTables);
  // Without the lock the scans fail or see a later state: the next look makes the lists again.
  Changed = scans && !locked;
  MarkListClear(SavedList);
  MarkListClear(FilterList);
  MarkListClear(MarkList);
  DropKept();
  // The filter's list takes the order given by SetOrder or SetIndexOrder (whether or not an index
  // has it) from the records its scan reads; the others are sorted afterwards.
  TVmxMarkList* sortedByScan = nullptr;
  if (!FilterCondition.empty()) {
    TVmxMarkList& l = MarksAsFilter ? SavedList : FilterList;
    // The list in record order, this table's alone: the walk along it may take the rows the scan
    // read.
    FKeeping = locked && !MarksAsFilter && IndexSpec.empty() && FLinkMaster == nullptr &&
               ReadTables == TableSetOf(Slot);
    result = ScanCondition(FilterCondition, SmallInt(FilterMode | 1), nullptr, l, nullptr,
                           IndexSpec.empty() ? nullptr : &IndexSpec);
    FKeeping = false;
    if (result >= 0 && !IndexSpec.empty()) sortedByScan = &l;
  }
  if (result >= 0 && !MarkCondition.empty())
    result = ScanCondition(MarkCondition, SmallInt(MarkMode | 1), nullptr, MarksAsFilter ? FilterList : MarkList,
                           nullptr);
  if (!IndexSpec.empty() && result >= 0) {
    for (TVmxMarkList* l : {&FilterList, &MarkList, &SavedList})
      if (l->Count > 1 && l != sortedByScan) Relation()->SortRecordList(IndexSpec, *l);
  }
  if (MarksAsFilter || !FilterCondition.empty()) {
    OrderKind = 1;
  } else if (!IndexSpec.empty()) {
    const SmallInt i = Relation()->FindIndexBySpecification(IndexSpec);
    if (i > 0) {
      OrderKind = 2;
      OrderIndex = Byte(i);
    }
  } else if (Relation()->DataFile->RecordCount >= 0) {
    OrderKind = OrderIndex != 0 ? 2 : 0;
  }
  if (locked) Session->UnlockTables(false, ReadTables);
  return result;
}

SmallInt TVmxBrowser::SwitchMarksAsFilter(bool On) {
  if (On) {
    MarkListClear(SavedList);
    MarkListAssign(FilterList, SavedList);
    SavedOrder = OrderKind;
    MarkListClear(FilterList);
    MarkListAssign(MarkList, FilterList);
    SortList(FilterList);
    MarkListClear(MarkList);
    OrderKind = 1;
    MarksAsFilter = true;
    if (MarkListContains(FilterList, CurrentRecNo)) return 0;
    if (FilterList.Count == 0) return 1;
    SmallInt st = 0;
    Integer n = MarkListFirst(FilterList, st);
    for (Integer i = 0; i < FilterList.Count; ++i) {
      const Integer e = MarkListGet(FilterList, i);
      if (e > CurrentRecNo) {
        n = e;
        break;
      }
      n = e;
    }
    CurrentRecNo = n;
    ReadCurrent();
    return 0;
  }
  if (!MarksAsFilter) return -15;
  MarkListClear(MarkList);
  MarkListAssign(FilterList, MarkList);
  MarkListClear(FilterList);
  MarkListAssign(SavedList, FilterList);
  MarkListClear(SavedList);
  OrderKind = SavedOrder;
  MarksAsFilter = false;
  return 0;
}

// ---- Master links --------------------------------------------------------------------------------

SmallInt TVmxBrowser::ApplyLink(TVmxCursor& Master, const std::string& JoinText, const std::string& OrderSpec) {
  TVmxRelation* r = Relation();
  // The order of the linked records, as a key description of this table; none when it does not
  // compile.
  TVmxKeyDesc order;
  bool ordered = false;
  if (!OrderSpec.empty())
    if (TVmxRelationLanguage* lang = RelationLanguage()) ordered = lang->CompileKeySpec(*r, OrderSpec, order);
  Session->PushAllPositions(0);
  const TRelationHandle prev = Session->CurrentHandle();
  if (!JoinText.empty()) {
    Session->AddJoinText(JoinText);
    if (Session->LinkError != 0) {
      Session->Fail(Session->LinkError, JoinText);
      Session->ReleaseTempJoins();
      Session->PopAllPositions(0);
      return -1;
    }
  }
  Session->SetCurrentRelation(Master.Handle);
  MarkListClear(FilterList);
  SmallInt result = 0;
  if (r->LinkMaster != 0 && r->LinkMaster == Master.Handle) {
    Master.SyncToRelation(true);
    // The list is made and sorted under one lock, as a filter's list is (see Refresh).
    if (Session->LockTables(false, TableSetOf(Slot) | TableSetOf(Master.Slot)) != 0) {
      CurrentRecNo = 0;
    } else {
      Changed = false;
      if (r->LinkIndex != 0) MasterCursor = Byte(Master.CursorHandle);
      if (Session->BeginLinkScan(Master.Slot, true, TableSetOf(Slot)) == 0 && !TableInSet(Slot, Session->NoLinkTables)) {
        // The list was emptied above: the numbers added so far are all it holds.
        std::unordered_set<Integer> listed;
        do {
          if (listed.insert(r->CurrentRecNo()).second) MarkListAdd(FilterList, r->CurrentRecNo());
        } while (Session->NextLinkRow(2));
      }
      Session->EndLinkScan();
    }
    if (ordered) r->SortRecordList(OrderSpec, FilterList);
    else if (!IndexSpec.empty()) SortList(FilterList);
    Session->UnlockTables(false, TableSetOf(Slot) | TableSetOf(Master.Slot));
    OrderKind = 1;
    SmallInt st = 0;
    const Integer first = MarkListFirst(FilterList, st);
    CurrentRecNo = st == 0 ? first : 0;
  } else {
    // Not linked: every record, in the order of an existing index that fits the order asked for.
    Changed = false;
    OrderKind = 0;
    const Integer index = ordered ? r->FindOrCreateIndex(order, false, false) : -1;
    if (index >= 0) {
      OrderKind = 2;
      OrderIndex = Byte(index);
    }
    CurrentRecNo = 0;
    RangeLow.reset();
    RangeHigh.reset();
    if (r->GetRecordCount() > 0 && GoToEnd(true) != 0) CurrentRecNo = 0;
  }
  Session->FreeAllJoins();
  Session->SetCurrentRelation(prev);
  Session->PopAllPositions(0);
  if (CurrentRecNo > 0) ReadCurrent();
  else std::fill(Row.begin(), Row.end(), Byte(0));
  return result;
}

SmallInt TVmxBrowser::SetLink(TVmxCursor& Master, const std::string& JoinText, const std::string& OrderSpec) {
  const SmallInt e = ApplyLink(Master, JoinText, OrderSpec);
  if (e == 0) {
    FLinkMaster = &Master;
    LinkCursor = Byte(Master.CursorHandle);
    LinkJoinText = JoinText;
    IndexSpec = OrderSpec;
  }
  return e;
}

SmallInt TVmxBrowser::SetOrder(const std::string& Columns) {
  // Entries are separated by commas outside brackets; a cursor column's name becomes the name of
  // the table field it shows, with a leading "-" (descending) kept.
  std::vector<std::string> entries;
  std::string cur;
  int depth = 0;
  for (char ch : Columns) {
    if (ch == '(' || ch == '[') ++depth;
    else if ((ch == ')' || ch == ']') && depth > 0) --depth;
    if (ch == ',' && depth == 0) {
      entries.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!Columns.empty()) entries.push_back(cur);
  std::string spec;
  for (std::string e : entries) {
    e = Trim(e);
    const bool descending = !e.empty() && e[0] == '-';
    const std::string name = descending ? Trim(e.substr(1)) : e;
    const SmallInt c = ColumnByName(name);
    const TVmxColumn* column = c > 0 ? &TVmxCursor::Columns[std::size_t(c - 1)] : nullptr;
    if (column != nullptr && column->Kind == 0 && column->ColumnSlot == Slot) {
      std::string field;
      Relation()->GetColumnName(column->Source, field);
      e = (descending ? "-" : "") + ExtractIdentifier(field);
    }
    if (!spec.empty()) spec += ',';
    spec += e;
  }
  IndexSpec = spec;
  return 0;
}

// ---- Record moves --------------------------------------------------------------------------------

void TVmxBrowser::RecordMoved(TRelationHandle AHandle, Integer NewRecNo, Integer OldRecNo) {
  if (AHandle != Handle || Row.empty()) return;
  if (FCurrentGone) {
    // The number kept is only the deleted record's tie-break in its key: the moves of other
    // records into it or out of it do not move the browser.
  } else if (NewRecNo == CurrentRecNo && OrderKind == 2) {
    FDeletedElsewhere = true;
    // The record the browser stood on was deleted, and the table's last record took its number.
    // Row and CurrentKey keep the deleted record; the next move or re-read goes on from its key's
    // place in the index, once every move of this follow is in (see PlaceNearRow), instead of
    // reading the record that took the number, hundreds of rows away in the order.
    FCurrentGone = true;
    ResyncPending = true;
    FGoneRow = Row;
    FGoneKey = CurrentKey;
  } else if (NewRecNo == CurrentRecNo) {
    FDeletedElsewhere = true;
    ResyncPending = true;
    if (OrderKind == 1) {
      SmallInt st = 0;
      Integer n = MarkListNext(FilterList, CurrentRecNo, st);
      if (st != 0) n = MarkListPrior(FilterList, CurrentRecNo, st);
      CurrentRecNo = st == 0 ? n : 0;
      if (CurrentRecNo == OldRecNo) CurrentRecNo = NewRecNo;
    }
    if (CurrentRecNo > 0 && ReadCurrent() == 0) ResyncPending = false;
  } else if (OldRecNo == CurrentRecNo) {
    CurrentRecNo = NewRecNo;
    ReadCurrent();
  }
  for (TVmxMarkList* l : {&FilterList, &MarkList, &SavedList}) {
    MarkListRemove(*l, NewRecNo);
    if (OldRecNo != NewRecNo) MarkListReplace(*l, OldRecNo, NewRecNo);
  }
}

void TVmxBrowser::Resync() {
  if (!ResyncPending || Row.empty()) return;
  if (FCurrentGone) {
    if (PlaceNearRow(CurrentRecNo) != 0) ReadCurrent();
    return;
  }
  TVmxRelation* r = Relation();
  if (OrderKind == 2 && r->IndexReady(OrderIndex, false)) {
    TVmxKeyBuffer k;
    r->BuildKey(OrderIndex, Row.data(), k, CurrentRecNo, r->Indexes[OrderIndex]->Description.KeyDesc);
    if (r->Indexes[OrderIndex]->FindKey(k) == 0) CurrentRecNo = k.RecNo();
  }
  if (CurrentRecNo > r->GetRecordCount()) CurrentRecNo = r->GetRecordCount();
  if (CurrentRecNo > 0) ReadCurrent();
  ResyncPending = false;
}

void TVmxBrowser::TableCleared(TRelationHandle AHandle) {
  if (AHandle != Handle) return;
  MarkListClear(FilterList);
  MarkListClear(MarkList);
  CurrentRecNo = 0;
  FCurrentGone = false;
  std::fill(Row.begin(), Row.end(), Byte(0));
}

SmallInt TVmxBrowser::DefineColumns(const std::string& ColumnTexts, const std::string& Names) {
  return DefineColumnsEx(ColumnTexts, Names, std::vector<Byte>{Slot});
}

// ---- Rows in column layout ----------------------------------------------------------------------

void TVmxBrowser::PutRow(const Byte* Buffer) {
  TVmxRelation* r = Relation();
  for (const TVmxColumn& c : Columns) {
    if (c.Kind != 0 || c.Desc.FieldType == vftRelation) continue;
    std::memcpy(Row.data() + r->DataFile->ColumnOffset(c.Source), Buffer + c.Offset, std::size_t(c.Desc.Size) + 1);
  }
  if (!r->DataFile->Formulas.empty()) {
    std::vector<Byte> keep(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
    std::memcpy(r->RecordBuffer(), Row.data(), Row.size());
    r->CalcFormulaFields(nullptr, EditCount > 0);
    std::memcpy(Row.data(), r->RecordBuffer(), Row.size());
    std::memcpy(r->RecordBuffer(), keep.data(), keep.size());
  }
}

SmallInt TVmxBrowser::SetColumnData(Byte* Buffer, int Column, bool IsNull, const void* Value, int Kind) {
  if (Column < 1 || Column > ColumnCount() || Columns[std::size_t(Column - 1)].Kind != 0) return -10;
  const TVmxColumn& c = Columns[std::size_t(Column - 1)];
  TVmxRelation* r = Relation();
  // Every field set of a post comes here: the image is a buffer the browser keeps (taken out of the
  // member while in use, so that a nested call has one of its own).
  std::vector<Byte> rec;
  rec.swap(FColumnImage);
  rec.assign(Row.size(), 0);
  const int off = r->DataFile->ColumnOffset(c.Source);
  std::memcpy(rec.data() + off, Buffer + c.Offset, std::size_t(c.Desc.Size) + 1);
  const bool set = r->SetColumnValue(rec.data(), c.Source, IsNull, Value, Kind);
  if (set) std::memcpy(Buffer + c.Offset, rec.data() + off, std::size_t(c.Desc.Size) + 1);
  FColumnImage.swap(rec);
  return set ? 0 : -203;
}

void TVmxBrowser::GetDefaultRow(Byte* Buffer) {
  TVmxRelation* r = Relation();
  std::vector<Byte> keep(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
  r->DataFile->ClearRecord();
  if (!r->DataFile->Formulas.empty()) r->CalcFormulaFields(nullptr, false);
  const std::vector<Byte> row = Row;
  std::memcpy(Row.data(), r->RecordBuffer(), Row.size());
  GetRow(Buffer);
  Row = row;
  std::memcpy(r->RecordBuffer(), keep.data(), keep.size());
}

void TVmxBrowser::PushBrowserState() {
  TVmxStack* st = Session->Services->Stack;
  Byte b[4];
  LePutInteger(b, CurrentRecNo);
  st->Push(b, 4);
  st->Push(CurrentKey.Bytes, KeyBufferSize);
  st->Push(Row.data(), Word(Row.size()));
  st->Push(&OrderKind, 1);
  st->Push(&OrderIndex, 1);
}

void TVmxBrowser::PopBrowserState() {
  TVmxStack* st = Session->Services->Stack;
  st->Pop(&OrderIndex, 1);
  st->Pop(&OrderKind, 1);
  st->Pop(Row.data(), Word(Row.size()));
  st->Pop(CurrentKey.Bytes, KeyBufferSize);
  Byte b[4] = {};
  st->Pop(b, 4);
  CurrentRecNo = LeGetInteger(b);
}

// ---- Editing -------------------------------------------------------------------------------------

void TVmxBrowser::StopWaiting() {
  if (FWaiting && Relation() != nullptr) {
    Relation()->UnregisterWaiter();
    FWaiting = false;
  }
}

SmallInt TVmxBrowser::Insert() {
  FRecNoBeforeInsert = CurrentRecNo;
  TVmxRelation* r = Relation();
  SyncToRelation(false);
  r->DataFile->ClearRecord();
  r->SetCurrentRecNo(0);
  r->DrawAutoIncValue();
  if (!r->DataFile->Formulas.empty()) r->CalcFormulaFields(nullptr, false);
  SyncFromRelation();
  ++InsertCount;
  return 0;
}

// The last step of every insert whose record buffer holds the new values: a fresh record with the
// next auto-increment number and its formulas computed becomes the browser's row.
SmallInt TVmxBrowser::StartNewRecord(TVmxRelation& R) {
  R.SetCurrentRecNo(0);
  R.DrawAutoIncValue();
  if (!R.DataFile->Formulas.empty()) R.CalcFormulaFields(nullptr, false);
  SyncFromRelation();
  ++InsertCount;
  return 0;
}

SmallInt TVmxBrowser::InsertCopy() {
  if (CurrentRecNo <= 0) return -11;
  FRecNoBeforeInsert = CurrentRecNo;
  TVmxRelation* r = Relation();
  SyncToRelation(false);
  r->SetCurrentRecNo(0);
  r->DrawAutoIncValue();
  // The copy gets chains of its own: two records never share a memo or blob chain.
  for (int f = 1; f <= r->DataFile->FieldCount; ++f) {
    const TVmxFieldDesc& d = r->DataFile->Desc(f);
    const int col = r->DataFile->ColumnOfField(f);
    if (d.FieldType == vftMemo) {
      std::string text;
      r->ReadMemo(r->RecordBuffer(), col, false, 0x7FFFFFFF, text);
      r->DataFile->SetColumnLongInt(r->RecordBuffer(), col, 0);
      if (!text.empty()) PendingValues.push_back({col, text});
    } else if (d.FieldType == vftBlob || d.FieldType == vftWideMemo) {
      std::string data;
      r->ReadBlob(r->RecordBuffer(), col, data);
      r->DataFile->SetColumnLongInt(r->RecordBuffer(), col, 0);
      if (!data.empty()) PendingValues.push_back({col, data});
    }
  }
  if (!r->DataFile->Formulas.empty()) r->CalcFormulaFields(nullptr, false);
  SyncFromRelation();
  ++InsertCount;
  return 0;
}

SmallInt TVmxBrowser::InsertLinked(TVmxCursor& Master) {
  FRecNoBeforeInsert = CurrentRecNo;
  CurrentRecNo = 0;
  TVmxRelation* r = Relation();
  TVmxRelation* m = Session->RelationOfSlot(Master.Slot);
  const TRelationHandle prev = Session->CurrentHandle();
  if (!LinkJoinText.empty()) Session->AddJoinText(LinkJoinText);
  Session->SetCurrentRelation(Master.Handle);
  if (r->IndexReady(r->LinkIndex, false)) {
    std::fill(Row.begin(), Row.end(), Byte(0));
    if (r->LinkMaster == Master.Handle && m != nullptr) {
      // Each part of the link index takes the master's value of the same part of the link key.
      const TVmxKeyDesc& idx = r->Indexes[r->LinkIndex]->Description.KeyDesc;
      for (int p = 1; p <= 10; ++p) {
        const Word tf = idx.Part(p).FieldNo & 0x7FFF, mf = r->LinkKey.Part(p).FieldNo & 0x7FFF;
        if (idx.Part(p).FieldNo == 0 || idx.Part(p).FieldNo == 0xFFFF || mf == 0) break;
        if (tf > r->DataFile->FieldCount || mf > m->DataFile->FieldCount) break;
        const int tc = r->DataFile->ColumnOfField(tf), mc = m->DataFile->ColumnOfField(mf);
        const Word size = std::min(r->DataFile->Desc(tf).Size, m->DataFile->Desc(mf).Size);
        std::memcpy(Row.data() + r->DataFile->ColumnOffset(tc), Master.Row.data() + m->DataFile->ColumnOffset(mc),
                    std::size_t(size) + 1);
      }
    }
  }
  Session->ReleaseTempJoins();
  Session->SetCurrentRelation(prev);
  SyncToRelation(false);
  return StartNewRecord(*r);
}

SmallInt TVmxBrowser::InsertWithKey(const std::u16string& KeyText) {
  FRecNoBeforeInsert = CurrentRecNo;
  TVmxRelation* r = Relation();
  SyncToRelation(false);
  r->DataFile->ClearRecord();
  TVmxKeyBuffer key;
  r->ParseKeyText(OrderIndex, KeyText, key, Byte(','), 0);
  // The key's values go into the record through the index they were parsed for.
  const Byte display = r->DisplayIndex;
  r->DisplayIndex = OrderIndex;
  r->KeyToRecord(key, r->RecordBuffer());
  r->DisplayIndex = display;
  return StartNewRecord(*r);
}

SmallInt TVmxBrowser::BeginTransferWrite(const std::string& Name) {
  if (InsertCount == 0 && EditCount == 0) return -57;
  if (TransferColumn != 0) return -55;
  const SmallInt c = ColumnByName(Name);
  if (c < 0) return -10;
  TransferColumn = c;
  TransferWriting = true;
  TransferData.clear();
  TransferPos = 0;
  return 0;
}

SmallInt TVmxBrowser::WriteTransferChunk(const void* Data, Integer Count) {
  if (TransferColumn == 0) return -56;
  if (!TransferWriting) return -55;
  if (Count > 0) TransferData.append(static_cast<const char*>(Data), std::size_t(Count));
  return 0;
}

SmallInt TVmxBrowser::EndTransferWrite() {
  if (TransferColumn == 0) return -56;
  if (!TransferWriting) return -55;
  const SmallInt e = AddPendingValue(Columns[std::size_t(TransferColumn - 1)].Source, TransferData);
  EndTransferRead();
  return e;
}

SmallInt TVmxBrowser::AddPendingValue(Integer Column, const std::string& Value) {
  if (InsertCount == 0 && EditCount == 0) return -57;
  for (auto& p : PendingValues) {
    if (p.Column == Column) {
      p.Value = Value;
      return 0;
    }
  }
  PendingValues.push_back({Column, Value});
  return 0;
}

SmallInt BlockWriteResult(Integer Error) { return Error == -103 || Error == 103 ? -31 : -25; }

Integer TVmxBrowser::WritePendingValues(const std::vector<TPendingBlob>& Values) {
  TVmxRelation* r = Relation();
  for (const TPendingBlob& p : Values) {
    const int f = r->DataFile->FieldNoOfColumn(p.Column);
    if (f <= 0) return -10;
    const Integer e = r->DataFile->Desc(f).FieldType == vftMemo ? r->WriteMemo(r->RecordBuffer(), p.Column, p.Value)
                                                                 : r->WriteBlob(r->RecordBuffer(), p.Column, p.Value);
    if (e != 0) return BlockWriteResult(e);
  }
  return 0;
}

Integer TVmxBrowser::FlushDeferredAppends() {
  if (DeferredAppends.empty()) return 0;
  TVmxRelation* r = Relation();
  if (r->LockWrite() != 0) return -31;
  // Rows a destroyed browser left for this table go first: they were queued earlier.
  if (!FHeir) Session->FlushPendingWriters(Slot);
  std::vector<Byte> keep(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
  const Integer keepRec = r->CurrentRecNo();
  Integer result = 0;
  while (!DeferredAppends.empty()) {
    TBufferRec& e = DeferredAppends.front();
    std::memcpy(r->RecordBuffer(), e.Record.data(), r->DataFile->RecordSize);
    Integer a = WritePendingValues(e.Values);
    if (a == 0) a = r->AppendRecord(true, CursorHandle);
    if (a != 0) {
      // The entry stays queued: a record that was not written is never dropped.
      r->DiscardBlockWrites();
      Session->Services->SetError(a > 0 ? a : -a, r->DataFile->GetFullName());
      result = a > 0 ? -a : a;
      break;
    }
    Session->Services->LastError = 0;
    DeferredAppends.pop_front();
  }
  NotifyTableChanged(Word(Session->Number()), Slot, 0);
  std::memcpy(r->RecordBuffer(), keep.data(), keep.size());
  r->SetCurrentRecNo(keepRec);
  r->UnlockWrite();
  return result;
}

SmallInt TVmxBrowser::PostInsert() {
  if (InsertCount == 0) return -57;
  TVmxRelation* r = Relation();
  SavedRow = Row;
  const SmallInt l = r->LockWrite();
  if (l == -103) {
    DeferredAppends.push_back(TBufferRec{Row, PendingValues});
    PendingValues.clear();
    --InsertCount;
    if (!FWaiting) {
      r->RegisterWaiter();
      FWaiting = true;
    }
    return 0;
  }
  if (l != 0) return l;
  StopWaiting();
  FlushDeferredAppends();
  SyncToRelation(true);
  r->SetCurrentRecNo(0);
  SmallInt result = 0;
  // As for an edit: the journal first, so a folder that refuses it refuses the insert before any
  // memo or blob block is written.
  if (!PendingValues.empty() && r->BeginWriteTransaction() != 0) {
    r->ReportWriteNotBegun();
    r->DiscardBlockWrites();
    UnlockWriteTakenBack(*r);
    return -25;
  }
  const Integer w = WritePendingValues(PendingValues);
  if (w != 0) {
    UnlockWriteTakenBack(*r);
    return SmallInt(w);
  }
  const std::vector<TPendingBlob> pending = PendingValues;
  const Integer a = r->AppendRecord(true, CursorHandle);
  if (a == 0) {
    PendingValues.clear();
    --InsertCount;
    SyncFromRelation();
    if (OrderKind == 2) {
      r->BuildKey(OrderIndex, Row.data(), CurrentKey, CurrentRecNo, r->Indexes[OrderIndex]->Description.KeyDesc);
    }
  } else {
    r->DiscardBlockWrites();
    result = a == 30 ? SmallInt(-26) : SmallInt(-25);
  }
  if (UnlockWriteTakenBack(*r) && result == 0) {
    // The record is not in the table: the insert stands as it stood before this post, to be posted
    // again or cancelled.
    PendingValues = pending;
    ++InsertCount;
    Row = SavedRow;
    CurrentRecNo = 0;
    result = -25;
  }
  if (result == 0) UpdateListsAfterWrite(false);
  return result;
}

bool TVmxBrowser::UnlockWriteTakenBack(TVmxRelation& R) {
  // The write is over only once the outermost write lock goes: its journal is deleted then, and
  // its files synced on a network folder. A failure there (the share lost) takes the write back
  // from its journal, now or at the next lock, so the write must be reported as not done, and the
  // note of it must not be left for the next write to find.
  R.UnlockWrite();
  if (!R.TakeWriteLost()) return false;
  if (Session->Services->LastError == 0) Session->Fail(3, R.DataFile->GetFullName());
  return true;
}

SmallInt TVmxBrowser::CancelInsert() {
  if (InsertCount == 0) return -57;
  --InsertCount;
  StopWaiting();
  PendingValues.clear();
  TVmxRelation* r = Relation();
  SyncToRelation(false);
  r->DiscardBlockWrites();
  if (r->DataFile->HasAutoInc && r->TryLockWrite()) {
    r->ReleaseAutoIncValue();
    r->UnlockWrite();
  } else {
    // The number stays drawn; a resource kept for the write that does not come goes back now.
    r->GiveBackHeldResource();
  }
  CurrentRecNo = FRecNoBeforeInsert;
  if (CurrentRecNo > r->GetRecordCount()) CurrentRecNo = r->GetRecordCount();
  if (CurrentRecNo > 0) ReadCurrent();
  else std::fill(Row.begin(), Row.end(), Byte(0));
  return 0;
}

SmallInt TVmxBrowser::Edit() {
  TVmxRelation* r = Relation();
  r->SetCurrentRecNo(CurrentRecNo);
  FDeletedElsewhere = false;
  FUnwrittenEditRow.clear();
  FEditRegistration = r->LockRegistrations();
  const SmallInt l = r->LockRecord();
  if (l != 0) {
    Session->Fail(l > 0 ? l : -l, r->DataFile->FileName);
    return -31;
  }
  RecordLocked = true;
  if (RecordGoneUnderLock()) {
    // The lock followed another connection's delete of the record: the number is another
    // record's now.
    r->UnlockRecord();
    RecordLocked = false;
    Session->Fail(19, "");
    return -11;
  }
  // The edit begins on the record as stored. When it cannot be read (the share lost), it begins on
  // the row the caller has (the one read last, which may be older than the stored record): the
  // post then writes only over a stored record that is still that row.
  const std::vector<Byte> shown = Row;
  FEditUnread = ReadCurrent() != 0;
  if (FEditUnread) Row = shown;
  SavedRow = Row;
  ++EditCount;
  return 0;
}

SmallInt TVmxBrowser::EditAgain() {
  std::vector<Byte> began = std::move(FUnwrittenEditRow);
  const SmallInt e = Edit();
  if (e != 0) {
    // Not begun (another connection holds the record, or deleted it): the next try compares with
    // the same row, whatever that connection writes meanwhile.
    FUnwrittenEditRow = std::move(began);
    return e;
  }
  if (began.empty()) return 0;
  // The edit goes on from the row it began on, not from the record read just now: the post
  // compares the stored record with it under the write lock.
  SavedRow = std::move(began);
  FEditUnread = true;
  return 0;
}

void TVmxBrowser::EndEditUnwritten(TVmxRelation& R) {
  R.SetCurrentRecNo(CurrentRecNo);
  R.UnlockRecord();
  RecordLocked = false;
  R.DiscardBlockWrites();
  PendingValues.clear();
  --EditCount;
  FEditUnread = false;
}

bool TVmxBrowser::StoredRowIsSaved(bool& Read) {
  TVmxRelation* r = Relation();
  std::vector<Byte> stored(r->DataFile->RecordSize);
  Read = CurrentRecNo >= 1 && CurrentRecNo <= r->DataFile->RecordCount &&
         r->DataFile->ReadRecord(stored.data(), CurrentRecNo) == 0;
  return Read && std::memcmp(stored.data(), SavedRow.data(), std::min(stored.size(), SavedRow.size())) == 0;
}

SmallInt TVmxBrowser::PostEdit() {
  if (EditCount == 0) return -57;
  TVmxRelation* r = Relation();
  if (CurrentRecNo > 0 && (r->Rights & 2) != 0) {
    FDeletedElsewhere = false;
    const Cardinal losses = ShareLossesNoted();
    if (r->LockWrite() != 0) {
      if (ShareLossesNoted() != losses) {
        // The lock file's calls met the lost share: this connection's record lock may be gone
        // from the file with them, and another connection may change the record before this one
        // asks again. The edit ends unwritten; a post tried again begins it again (EditAgain).
        StopWaiting();
        EndEditUnwritten(*r);
        FUnwrittenEditRow = SavedRow;
        return -25;
      }
      if (!FWaiting) {
        r->RegisterWaiter();
        FWaiting = true;
      }
      return -31;
    }
    StopWaiting();
    // The connection registered again in the lock file since the edit began (the lost share broke
    // its registration): the record's edit lock went with the old one, and another connection may
    // have changed the record meanwhile. It is written only over the row the edit began on.
    if (r->LockRegistrations() != FEditRegistration) FEditUnread = true;
    if (RecordGoneUnderLock()) {
      // Another connection deleted the record being edited: its number holds another record now,
      // which the edit must not overwrite. The edit ends unwritten; the caller keeps its values.
      EndEditUnwritten(*r);
      FUnwrittenEditRow = SavedRow;
      r->UnlockWrite();
      Session->Fail(19, r->DataFile->FileName);
      return -25;
    }
    bool read = true;
    if (FEditUnread && !StoredRowIsSaved(read)) {
      // The edit began on a row that was not read as stored, and the stored record is another
      // (changed by another connection since the row was read, or unreadable now): the caller's
      // buffer would write old values over it. The edit ends unwritten, as when another user has
      // the record; the caller keeps its values.
      EndEditUnwritten(*r);
      FUnwrittenEditRow = SavedRow;
      if (read) Session->Fail(105, r->DataFile->FileName);
      else r->ReportUnreadRecord(CurrentRecNo);
      r->UnlockWrite();
      return -25;
    }
    FEditUnread = false;
    SyncToRelation(true);
    // Memo and blob values go to their files before the record: the write's journal is made
    // first, so a folder that refuses it (read-only, full) refuses the post before any block is
    // written, and a post tried again and again does not grow those files.
    Integer e = 0;
    if (!PendingValues.empty() && r->BeginWriteTransaction() != 0) {
      r->ReportWriteNotBegun();
      e = 3;
    }
    // A value that could not be written fails the post as a record that could not be written
    // does: the edit ends, and the blocks written for it are given back.
    if (e == 0) e = WritePendingValues(PendingValues);
    bool keyChanged = false;
    if (e == 0) e = r->PostRecord(SavedRow.data(), keyChanged, CursorHandle, false, true, true);
    r->SetCurrentRecNo(CurrentRecNo);
    r->UnlockRecord();
    RecordLocked = false;
    if (e == 0) {
      PendingValues.clear();
      --EditCount;
    } else {
      r->DiscardBlockWrites();
      // The edit is over either way: the record lock is gone.
      PendingValues.clear();
      --EditCount;
    }
    SyncFromRelation();
    std::vector<Byte> began = std::move(SavedRow);
    SavedRow = Row;
    if (UnlockWriteTakenBack(*r) && e == 0) e = 3;
    if (e != 0) {
      FUnwrittenEditRow = std::move(began);
      return -25;
    }
    UpdateListsAfterWrite(true);
    return 0;
  }
  r->SetCurrentRecNo(CurrentRecNo);
  r->UnlockRecord();
  RecordLocked = false;
  --EditCount;
  if ((r->Rights & 2) == 0) std::memcpy(r->RecordBuffer(), Row.data(), Row.size());
  return -38;
}

SmallInt TVmxBrowser::CancelEdit() {
  if (EditCount == 0) return -57;
  FEditUnread = false;
  FUnwrittenEditRow.clear();
  TVmxRelation* r = Relation();
  r->SetCurrentRecNo(CurrentRecNo);
  if (RecordLocked) r->UnlockRecord();
  RecordLocked = false;
  StopWaiting();
  r->DiscardBlockWrites();
  PendingValues.clear();
  Row = SavedRow;
  --EditCount;
  return 0;
}

Integer TVmxBrowser::DeleteCurrent() {
  TVmxRelation* r = Relation();
  FDeletedElsewhere = false;
  if (r->LockWrite() != 0) return -31;
  if (RecordGoneUnderLock()) {
    // Another connection deleted the record: its number holds another record now.
    r->UnlockWrite();
    Session->Fail(19, r->DataFile->FileName);
    return -5;
  }
  const Integer count = r->GetRecordCount();
  const Integer d = CurrentRecNo;
  // The next visible record in list order, found before the lists change.
  SmallInt st = 1;
  Integer nextInList = 0;
  if (OrderKind == 1) {
    nextInList = MarkListNext(FilterList, d, st);
    if (st != 0) nextInList = MarkListPrior(FilterList, d, st);
    if (st != 0) nextInList = 0;
  }
  SyncToRelation(false);
  bool moved = false;
  const Integer e = r->DeleteRecord(true, false, moved, CursorHandle);
  if (e == 0) {
    // Every list and position follows the move once: this browser here, the others through the
    // broadcast (other connections follow the record-move journal).
    for (TVmxMarkList* l : {&FilterList, &MarkList, &SavedList}) {
      MarkListRemove(*l, d);
      if (count != d) MarkListReplace(*l, count, d);
    }
    BroadcastRecordMoved(Handle, d, count, CursorHandle);
    if (OrderKind == 1) {
      CurrentRecNo = nextInList == count ? d : nextInList;
      if (CurrentRecNo > 0) ReadCurrent();
      else std::fill(Row.begin(), Row.end(), Byte(0));
    } else {
      SyncFromRelation();
    }
  }
  const bool lost = UnlockWriteTakenBack(*r);
  if (e == 3 || (lost && e == 0)) return -20;
  if (e != 0) return -5;
  return moved ? 1 : 0;
}

Integer TVmxBrowser::DeleteMarked(const TVmxProgress& Progress) {
  TVmxRelation* r = Relation();
  if (r->DataFile->RecordCount < 0) return -19;
  if (!r->TryLockWrite()) return -31;
  const bool tx = r->InTransaction && !r->InWriteTransaction();
  const Integer total = MarkList.Count;
  const Integer step = ProgressStep(total);
  if (Progress) Progress(0, total);
  r->SaveState();
  r->SetAccessOrder(-1, 0);
  Integer err = 0, n = 0;
  bool stopped = false;
  while (MarkList.Count > 0 && err == 0) {
    ++n;
    if (Progress && n % step == 0 && Progress(n, total) == 1) {
      stopped = true;
      break;
    }
    SmallInt s = 0;
    const Integer rec = MarkListFirst(MarkList, s);
    const Integer before = r->GetRecordCount();
    r->SetCurrentRecNo(rec);
    bool moved = false;
    err = r->DeleteRecord(false, false, moved, CursorHandle);
    if (err != 0) break;
    // Applied once to every cursor over this table, this one included.
    BroadcastRecordMoved(Handle, rec, before, 0);
    if (Row.empty()) MarkListRemove(MarkList, rec);
  }
  r->FlushChanges(true);
  RefreshAllCursors();
  NotifyTableChanged(Word(Session->Number()), Slot, 0);
  r->RestoreState();
  if (stopped && tx) r->RollbackTransaction();
  if (tx && r->CommitTransaction() != 0 && err == 0) err = 3;
  r->UnlockWrite();
  // Deletes whose files could not be synced to the file server were taken back.
  if (r->TakeWriteLost() && err == 0) err = 3;
  return err == 0 ? 0 : -err;
}

void TVmxBrowser::UpdateListsAfterWrite(bool Edited) {
  TVmxRelation* r = Relation();
  auto place = [&](TVmxMarkList& List, bool Visible, const std::string& Code) {
    std::memcpy(r->RecordBuffer(), Row.data(), Row.size());
    const bool match = Matches(Code);
    if (match) {
      // A row the edit keeps in the list keeps its place there (a list in index order is sorted
      // again below): moved to the tail, the cursor on it would find nothing after it.
      if (!MarkListContains(List, CurrentRecNo)) MarkListAdd(List, CurrentRecNo);
      if (!IndexSpec.empty()) SortList(List);
      return;
    }
    if (Edited && MarkListContains(List, CurrentRecNo)) {
      SmallInt st = 0;
      Integer n = MarkListNext(List, CurrentRecNo, st);
      if (st != 0) n = MarkListPrior(List, CurrentRecNo, st);
      MarkListRemove(List, CurrentRecNo);
      if (Visible) {
        CurrentRecNo = st == 0 ? n : 0;
        if (CurrentRecNo > 0) ReadCurrent();
      }
    } else if (!Edited && Visible) {
      SmallInt st = 0;
      const Integer n = MarkListLast(List, st);
      CurrentRecNo = st == 0 ? n : 0;
      if (CurrentRecNo > 0) ReadCurrent();
    }
  };
  if (!MarkCondition.empty()) place(MarksAsFilter ? FilterList : MarkList, MarksAsFilter && OrderKind == 1, MarkCondition);
  if (!FilterCondition.empty()) {
    place(MarksAsFilter ? SavedList : FilterList, !MarksAsFilter && OrderKind == 1, FilterCondition);
  } else if (OrderKind == 1 && !MarkListContains(FilterList, CurrentRecNo) && (!MarksAsFilter || SavedOrder == 1)) {
    // A record written into a linked detail's list takes its place in the list's index order.
    TVmxMarkList& List = MarksAsFilter ? SavedList : FilterList;
    MarkListAdd(List, CurrentRecNo);
    if (!IndexSpec.empty()) SortList(List);
  }
}

bool TVmxCursor::IsBrowserHandle(Integer H) { return dynamic_cast<TVmxBrowser*>(CursorOfHandle(H)) != nullptr; }
