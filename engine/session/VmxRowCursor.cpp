// Read-only cursor over rows held in memory in the record layout of a structure without a file.
#include "engine/session/VmxRowCursor.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxMarkList.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxStream.h"

// Serves rows already in memory through the cursor interface, so a caller can browse and search
// them as it would a table. The constructor fixes the display order and lays out the columns; Open
// must then size the row buffers before a row can be read. Positioning keeps two numbers in step,
// the record number and its place in the display order, and ReadCurrent copies the record they
// name into Row, from which the value methods read. A search borrows a session slot for a
// temporary relation, and MarkByCode feeds it one record after another.
TVmxRowCursor::TVmxRowCursor(TVmxSession* ASession, std::unique_ptr<TVmxDataFile> Structure,
                             std::vector<std::vector<Byte>> Rows, std::vector<Integer> Order, std::string Indication)
    : TVmxCursor(ASession, 0),
      FData(std::move(Structure)),
      FRows(std::move(Rows)),
      FOrder(std::move(Order)),
      FIndication(std::move(Indication)) {
  // An Order of any other length, an empty one included, is replaced by plain record order: three
  // rows give 1, 2, 3.
  if (FOrder.size() != FRows.size()) {
    FOrder.resize(FRows.size());
    for (std::size_t i = 0; i < FOrder.size(); ++i) FOrder[i] = Integer(i + 1);
  }
  FPlace.assign(FRows.size(), 0);
  // FPlace is the inverse of FOrder: order 3, 1, 2 gives places 2, 3, 1 for records 1, 2, 3. This
  // relies on Order holding each number from 1 to the row count exactly once.
  for (std::size_t i = 0; i < FOrder.size(); ++i) FPlace[std::size_t(FOrder[i] - 1)] = Integer(i + 1);
  // Every visible field is a column, in the column layout a browser over such a table has.
  Integer offset = 0;
  for (int f = 1; f <= FData->FieldCount; ++f) {
    const TVmxFieldDesc& d = FData->Desc(f);
    if (!IsVisibleField(d)) continue;
    TVmxColumn c;
    c.Offset = offset;
    c.Desc = d;
    c.Source = SmallInt(FData->ColumnOfField(f));
    Columns.push_back(c);
    // Each column takes its size plus one byte, so sizes 4 and 10 put the columns at 0 and 5 and
    // the next one at 16. GetRow copies the same length.
    offset += Integer(d.Size) + 1;
  }
}

TVmxRowCursor::~TVmxRowCursor() = default;

void TVmxRowCursor::Open() {
  RowSize = Word(FData->RecordSize);
  FieldCount = Word(FData->FieldCount);
  // Must come before First(), since ReadCurrent copies no more than Row's size.
  Row.assign(RowSize, 0);
  SavedRow.assign(RowSize, 0);
  // The rows stand in the order of their auto-increment numbers, as in that field's index.
  OrderKind = 2;
  OrderIndex = 1;
  FRecNo = 0;
  FPos = 0;
  // Opened on the first row, like a browser set to an index order.
  First();
}

// ---- Positioning ---------------------------------------------------------------------------------

void TVmxRowCursor::MoveTo(Integer APos) {
  FPos = APos;
  FRecNo = APos >= 1 && APos <= RecordCount() ? FOrder[std::size_t(APos - 1)] : 0;
}

void TVmxRowCursor::SetRecNo(Integer ARecNo) {
  // An out-of-range number is kept as it is, so that ReadCurrent can report it; only the place
  // falls back to 0, from which a forward step reaches the first row.
  FRecNo = ARecNo;
  FPos = ARecNo >= 1 && ARecNo <= RecordCount() ? FPlace[std::size_t(ARecNo - 1)] : 0;
}

// Moves the position only. Row keeps its old content until ReadCurrent is called.
SmallInt TVmxRowCursor::GoToEnd(bool AFirst) {
  if (FRows.empty()) {
    MoveTo(0);
    return 1;
  }
  MoveTo(AFirst ? 1 : RecordCount());
  return 0;
}

SmallInt TVmxRowCursor::Step(bool Forward) {
  if (Forward ? FPos >= RecordCount() : FPos < 2) return 1;
  MoveTo(FPos + (Forward ? 1 : -1));
  return 0;
}

SmallInt TVmxRowCursor::ReadCurrent() {
  // Record 0 means no current row: it reads as zero bytes and counts as success, unlike a number
  // outside the rows.
  if (FRecNo == 0) {
    std::fill(Row.begin(), Row.end(), Byte(0));
    return 0;
  }
  if (FRecNo < 1 || FRecNo > RecordCount()) return -seRead;
  const std::vector<Byte>& r = FRows[std::size_t(FRecNo - 1)];
  std::memcpy(Row.data(), r.data(), std::min(Row.size(), r.size()));
  return 0;
}

SmallInt TVmxRowCursor::First() {
  if (GoToEnd(true) != 0) return -11;
  return ReadCurrent() != 0 ? SmallInt(-201) : SmallInt(1);
}

SmallInt TVmxRowCursor::Last() {
  if (GoToEnd(false) != 0) return -11;
  return ReadCurrent() != 0 ? SmallInt(-201) : SmallInt(1);
}

SmallInt TVmxRowCursor::MoveBy(Integer Count) {
  // A move by 0 reads the current row again and fails when there is none.
  if (Count == 0) {
    if (FRecNo <= 0 || FRecNo > RecordCount()) return -11;
    return ReadCurrent() != 0 ? SmallInt(-201) : SmallInt(0);
  }
  // A step past either end leaves the position at the last row reached and the row read before.
  for (Integer i = 0; i < (Count > 0 ? Count : -Count); ++i)
    if (Step(Count > 0) != 0) return -11;
  return ReadCurrent() != 0 ? SmallInt(-201) : SmallInt(0);
}

Integer TVmxRowCursor::GoToRecNo(Integer ARecNo) {
  // Numbers past the end are clamped, so 10 among 4 rows goes to record 4. This is a record
  // number, not a place in the display order.
  const Integer n = std::min(ARecNo, RecordCount());
  if (n <= 0) {
    Session->Fail(19, "");
    return -11;
  }
  SetRecNo(n);
  ReadCurrent();
  return n;
}

// ---- Searches ------------------------------------------------------------------------------------

Integer TVmxRowCursor::MarkWhere(const std::u16string& Condition, SmallInt Mode, const TVmxProgress& Progress) {
  TVmxMemoryRelation memory(*Session, FData);
  if (memory.Relation() == nullptr) {
    Session->Fail(94, "");
    return -17;
  }
  // MarkByCode finds the relation through Slot. Both members return to 0 afterwards, because the
  // relation lives only as long as this call.
  Slot = memory.Slot();
  Handle = Session->HandleOfSlot(Slot);
  const Integer result = TVmxCursor::MarkWhere(Condition, Mode, Progress);
  Slot = 0;
  Handle = 0;
  return result;
}

Integer TVmxRowCursor::MarkByCode(const std::string& Code, SmallInt Mode, const TVmxProgress& Progress) {
  TVmxRelation* r = Slot != 0 ? Session->RelationOfSlot(Slot) : nullptr;
  TVmxConditionLanguage* lang = ConditionLanguage();
  if (r == nullptr || lang == nullptr) return 0;
  const Integer total = RecordCount();
  const Integer step = ProgressStep(total);
  if (Progress) Progress(0, total);
  // As a table browser scans: the mode's text comparison, the rows in record order, the
  // condition's fields those of the session's current table (this relation, meanwhile).
  const Byte flags = Session->Services->CompareFlags;
  // Bit 0 is set when Mode lacks 0x10, bit 1 when it has 0x20: Mode 0x21 gives flags 3 and action
  // 1. The loop is left by break only, so that the old flags and slot are put back below.
  Session->Services->CompareFlags = Byte(((Mode & 0x10) == 0 ? 1 : 0) | ((Mode & 0x20) != 0 ? 2 : 0));
  const Byte previousSlot = Session->CurrentSlot;
  Session->CurrentSlot = Slot;
  const int action = Mode & 0x0F;
  Integer count = 0, done = 0;
  // The numbers already marked, so that adding a match does not search the list each time.
  std::unordered_set<Integer> listed;
  if (action == 1)
    for (const TVmxMarkNode* m = MarkList.Head; m != nullptr; m = m->Next) listed.insert(m->RecNo);
  for (Integer n = 1; n <= total; ++n) {
    // An answer of 1 stops the scan; marks made so far stay and are counted.
    if (Progress && ++done % step == 0 && Progress(done, total) == 1) break;
    const std::vector<Byte>& row = FRows[std::size_t(n - 1)];
    // The condition is evaluated against the relation's record buffer, so each row is copied there
    // first.
    std::memcpy(r->RecordBuffer(), row.data(), std::min<std::size_t>(row.size(), r->DataFile->RecordSize));
    r->SetCurrentRecNo(n);
    bool match = false;
    // A row whose condition cannot be evaluated is passed over like one that does not match.
    if (lang->EvaluateCondition(*Session, Slot, Code, match) != 0 || !match) continue;
    ++count;
    if (action == 1) {
      if (listed.insert(n).second) MarkListAdd(MarkList, n);
    } else if (action == 2) {
      MarkListToggle(MarkList, n);
    } else if (action == 3) {
      MarkListRemove(MarkList, n);
    } else if (action == 4 || action == 5) {
      // Stops at the first match in record order, which need not be the first one displayed.
      // Action 4 only moves there; action 5 also reads the row after the loop.
      SetRecNo(n);
      break;
    }
  }
  if (Progress) Progress(total, total);
  Session->CurrentSlot = previousSlot;
  Session->Services->CompareFlags = flags;
  if (action == 5 && count > 0) ReadCurrent();
  return count;
}

Integer TVmxRowCursor::FindMarked(SmallInt Direction, bool FromEnd) {
  if (MarkList.Count == 0) return -11;
  const Integer keepPos = FPos, keepRecNo = FRecNo;
  const bool forward = Direction >= 0;
  // Without FromEnd the search starts one step away, so the current row is not found again. It
  // walks in display order, unlike MarkByCode.
  bool ok = FromEnd ? GoToEnd(forward) == 0 : Step(forward) == 0;
  while (ok && !MarkListContains(MarkList, FRecNo)) ok = Step(forward) == 0;
  if (ok && ReadCurrent() == 0) return 1;
  // Both numbers are put back directly, as SetRecNo would work out the place anew instead of
  // restoring it. Row was not overwritten, since it is read only once a marked row is found.
  FPos = keepPos;
  FRecNo = keepRecNo;
  return -11;
}

SmallInt TVmxRowCursor::SetAccessOrder(const std::string&, bool) { return -15; }

// ---- Values --------------------------------------------------------------------------------------

int TVmxRowCursor::ColumnType(int Column) {
  return Column >= 1 && Column <= ColumnCount() ? Columns[std::size_t(Column - 1)].Desc.FieldType : -10;
}

void TVmxRowCursor::GetRow(Byte* Buffer) {
  // Packs the visible columns one after another; Buffer must have room for the sum of their sizes
  // plus one byte each.
  for (const TVmxColumn& c : Columns)
    std::memcpy(Buffer + c.Offset, Row.data() + FData->ColumnOffset(c.Source), std::size_t(c.Desc.Size) + 1);
}

SmallInt TVmxRowCursor::GetColumnValue(const Byte* Buffer, int Column, bool& NotNull, int MaxLen, void* Dest,
                                       int Kind) {
  NotNull = false;
  if (Column < 1 || Column > ColumnCount()) return -10;
  const TVmxColumn& c = Columns[std::size_t(Column - 1)];
  // A given buffer has GetRow's packed layout, while Row has the record layout, so the same column
  // lies at different offsets in the two.
  const Byte* field = Buffer != nullptr ? Buffer + c.Offset : Row.data() + FData->ColumnOffset(c.Source);
  bool isNull = false;
  FieldDataToValue(field, c.Desc, FData->Level, Kind, isNull, MaxLen, Dest);
  NotNull = !isNull;
  return 0;
}

SmallInt TVmxRowCursor::GetFieldText(const std::string& Name, int MaxLen, std::string& Dest) {
  const int f = FData->FindField(Name);
  if (f <= 0) return -7;
  FData->GetFieldText(Row.data(), f, 255, Dest);
  // A negative MaxLen skips this cut.
  if (MaxLen >= 0 && Dest.size() > std::size_t(MaxLen)) Dest.resize(std::size_t(MaxLen));
  return 0;
}

SmallInt TVmxRowCursor::ReadMemo(int, std::string& Text, Integer) {
  Text.clear();
  return -201;
}

SmallInt TVmxRowCursor::ReadWideMemo(int, std::u16string& Text) {
  Text.clear();
  return -201;
}

SmallInt TVmxRowCursor::ReadBlob(int, std::string& Data) {
  Data.clear();
  return -201;
}

SmallInt TVmxRowCursor::GetColumnSpec(int Column, TFieldSpec& Spec) const {
  Spec = TFieldSpec();
  if (Column < 1 || Column > ColumnCount()) return -10;
  const TVmxColumn& c = Columns[std::size_t(Column - 1)];
  FieldDescToFieldSpec(c.Desc, Spec);
  if (c.Desc.FieldType == vftAutoInc) {
    // A table reports its first auto-increment number as 1 and the field's key text.
    Spec.Size = 1;
    SetSpecText(Spec.Spec, sizeof Spec.Spec, FIndication);
  }
  std::string name;
  GetColumnName(Column, name);
  SetSpecText(Spec.Name, sizeof Spec.Name, name.substr(0, 40));
  // The number counts visible columns: with a hidden second field, the third field is reported as
  // 2.
  Spec.Number = SmallInt(Column);
  return 0;
}
