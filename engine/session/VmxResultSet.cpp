// Result sets: collecting, sorting and reading the rows of a SELECT over an execution plan.
#include "engine/session/VmxResultSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "engine/language/VmxExpression.h"
#include "engine/storage/VmxFieldTypes.h"
#include "engine/storage/VmxReal48.h"
#include "engine/storage/qzUtils.h"
#include "engine/storage/VmxStrings.h"
#include "framework/rtl/SysUtils.h"

namespace {

bool IsBlockType(Byte T) { return T == vftMemo || T == vftBlob || T == vftWideMemo; }

// A bound on the memory the records a result set holds may take: for a grouped query's fold, and
// for any other result (whose copies spare reading the records again).
constexpr std::size_t kHeldBytes = 64u << 20;
constexpr std::size_t kCheckedHeldBytes = 16u << 20;

std::string Narrow8(const std::u16string& W) {
  std::string s;
  s.reserve(W.size());
  for (char16_t c : W) s.push_back(c < 256 ? char(c) : '?');
  return s;
}

template <class T>
int Cmp(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

// -1, 0 or 1 for two stored values of a column (not texts), as index keys order them: a null value
// (its marker byte after the value is 0) before every other value.
int CompareStored(const Byte* A, const Byte* B, const TVmxFieldDesc& D, Word Length, int Level) {
  const int vs = FieldValueBytes(D);
  if (FieldHasNullMarker(D) && vs < Length && A[vs] != B[vs]) return Cmp(A[vs], B[vs]);
  bool ordered = false;
  const int c = CompareTypedBytes(A, B, Byte(D.FieldType), Level, ordered);
  if (ordered) return c;
  const int m = std::memcmp(A, B, Length);
  return m < 0 ? -1 : (m > 0 ? 1 : 0);
}

// A text field's stored bytes made its value alone: the length cut to the field, the bytes after
// the text zero (they are no part of the value, whatever a writer left there), a null marker as
// stored. An index key of the whole field holds the text so.
void NormaliseStoredText(Byte* V, const TVmxFieldDesc& D) {
  const int bytes = FieldValueBytes(D);
  if (bytes < 1) return;
  const int n = std::min<int>(V[0], bytes - 1);
  V[0] = Byte(n);
  std::memset(V + 1 + n, 0, std::size_t(bytes - 1 - n));
}

// Saves and restores what a walk over the plan changes in the relations of its tables.
class TPositionGuard {
 public:
  TPositionGuard(TVmxSession& S, const TVmxQueryExecutionPlan& P) : FSession(S) {
    for (Integer i = 0; i < P.ScanCount; ++i) {
      TVmxRelation* r = S.RelationOfSlot(P.ScanSlots[i]);
      if (r == nullptr) continue;
      TSaved s;
      s.Relation = r;
      s.RecNo = r->CurrentRecNo();
      s.Order = r->AccessOrder;
      s.Index = r->CurrentIndex;
      s.Key = r->KeyBuffer;
      s.Record.assign(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
      if (r->RangeLow) s.Low = std::make_unique<TVmxKeyBuffer>(*r->RangeLow);
      if (r->RangeHigh) s.High = std::make_unique<TVmxKeyBuffer>(*r->RangeHigh);
      FSaved.push_back(std::move(s));
    }
    FCurrent = S.CurrentSlot;
  }
  ~TPositionGuard() {
    for (TSaved& s : FSaved) {
      TVmxRelation* r = s.Relation;
      r->AccessOrder = s.Order;
      r->CurrentIndex = s.Index;
      r->KeyBuffer = s.Key;
      std::memcpy(r->RecordBuffer(), s.Record.data(), s.Record.size());
      r->SetCurrentRecNo(s.RecNo);
      r->RangeLow = std::move(s.Low);
      r->RangeHigh = std::move(s.High);
    }
    FSession.CurrentSlot = FCurrent;
  }
  TPositionGuard(const TPositionGuard&) = delete;
  TPositionGuard& operator=(const TPositionGuard&) = delete;

 private:
  struct TSaved {
    TVmxRelation* Relation = nullptr;
    Integer RecNo = 0;
    TVmxAccessOrder Order = 0;
    Byte Index = 0;
    TVmxKeyBuffer Key;
    std::vector<Byte> Record;
    std::unique_ptr<TVmxKeyBuffer> Low, High;
  };
  TVmxSession& FSession;
  std::vector<TSaved> FSaved;
  Byte FCurrent = 0;
};

}  // namespace

void ApplyColumnNames(TVmxCursor& Cursor, const std::string& Names) {
  if (Trim(Names).empty()) return;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Cursor.Columns.size() && start <= Names.size(); ++i) {
    const std::size_t end = std::min(Names.find('\n', start), Names.size());
    std::string name = Trim(Names.substr(start, end - start));
    start = end + 1;
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    if (!name.empty()) Cursor.Columns[i].Desc.Name = name;
  }
  NumberEqualColumnNames(Cursor.Columns);
}

TVmxResultSet::TVmxResultSet(SmallInt ACursorHandle, TVmxSession* ASession) : TVmxCursor(ASession, 0) {
  CursorHandle = Word(ACursorHandle);
}

TVmxResultSet::~TVmxResultSet() { Close(); }

void TVmxResultSet::SetPlan(std::unique_ptr<TVmxQueryExecutionPlan> APlan) { FPlan = std::move(APlan); }

SmallInt TVmxResultSet::Define(const std::string& OrderBy, const std::string& Names, const std::string& ColumnTexts) {
  ReadTables = 0;
  std::vector<Byte> slots;
  if (FPlan)
    for (Integer i = 0; i < FPlan->ScanCount; ++i) slots.push_back(FPlan->ScanSlots[i]);
  Slot = slots.empty() ? 0 : slots[0];
  Handle = Session->HandleOfSlot(Slot);
  const SmallInt e = DefineColumnsEx(ColumnTexts, "", slots);
  if (e != 0) return e;
  ApplyColumnNames(*this, Names);
  FSortDesc.clear();
  if (Trim(OrderBy).empty()) return 0;
  Integer total = 4;
  std::size_t start = 0;
  while (start <= OrderBy.size()) {
    const std::size_t comma = OrderBy.find(',', start);
    std::string item = OrderBy.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? OrderBy.size() + 1 : comma + 1;
    TVmxSortPart part;
    if (!item.empty() && (item[0] == '-' || item[0] == '+')) {
      part.Descending = item[0] == '-';
      item.erase(0, 1);
    }
    const std::string name = Trim(item);
    const SmallInt column = name.empty() ? SmallInt(-10) : ColumnByName(name);
    if (column < 1 || FSortDesc.size() >= 255) {
      Session->Fail(98, Trim(item));
      return -46;
    }
    const TVmxColumn& c = Columns[std::size_t(column - 1)];
    part.Column = column;
    part.Length = Word(std::min<int>(int(c.Desc.Size) + 1, 255));
    part.FieldType = c.Desc.FieldType;
    total += part.Length;
    if (total > MaxSortKeyBytes) {
      Session->Fail(11, "");
      return -46;
    }
    FSortDesc.push_back(part);
  }
  return 0;
}

TVmxRelation* TVmxResultSet::ColumnTable(const TVmxColumn& C) const {
  return C.Kind == 0 ? Session->RelationOfSlot(Byte(C.ColumnSlot)) : nullptr;
}

SmallInt TVmxResultSet::EvaluateColumn(const TVmxColumn& C, TVmxVariant& Value) {
  VmxVarSetNull(Value);
  TVmxCoreSolver* solver = Session->Services ? Session->Services->Solver : nullptr;
  if (solver == nullptr || C.Code.empty()) return 0;
  Word level = 0;
  Integer pos = 1;
  const Integer count = FPlan ? FPlan->ScanCount : 0;
  const Byte* slots = FPlan ? FPlan->ScanSlots : nullptr;
  return solver->Evaluate(0, C.Code, level, Value, count, slots, ModeFull, pos);
}

void TVmxResultSet::ComputeRow() {
  if (FValues.size() != Columns.size()) FValues.assign(Columns.size(), TVmxVariant());
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    const TVmxColumn& c = Columns[i];
    if (c.Kind == 0) {
      TVmxRelation* r = ColumnTable(c);
      if (r == nullptr || c.Desc.FieldType == vftRelation || !FieldHasStorage(c.Desc)) continue;
      const std::size_t n = std::size_t(c.Desc.Size) + 1;
      if (std::size_t(c.Offset) + n > Row.size()) continue;
      std::memcpy(Row.data() + c.Offset, r->RecordBuffer() + r->DataFile->ColumnOffset(c.Source), n);
    } else if (c.Kind == 1) {
      EvaluateColumn(c, FValues[i]);
      // The row holds the value in the column's type as well, for readers of any row buffer.
      if (std::size_t(c.Offset) + std::size_t(c.Desc.Size) + 1 <= Row.size())
        StoreComputedValue(c, FValues[i], Row.data());
    }
  }
}

void TVmxResultSet::Open() {
  FOpenFailure = 0;
  FRows.clear();
  FEntries.clear();
  FGroupStarts.clear();
  FHeld.clear();
  FHeldAt.clear();
  FHeldSize = 0;
  FPos = -1;
  FieldCount = Word(Columns.size());
  Integer size = 0;
  for (const TVmxColumn& c : Columns) size = std::max<Integer>(size, c.Offset + Integer(c.Desc.Size) + 1);
  RowSize = Word(std::min<Integer>(size, 65535));
  Row.assign(std::size_t(RowSize), 0);
  SavedRow.assign(std::size_t(RowSize), 0);
  FValues.assign(Columns.size(), TVmxVariant());
  if (!FPlan) return;
  ReadTables = WatchTables = FPlan->Tables();
  FStride = std::max<Integer>(FPlan->ScanCount, 1);
  const bool locked = Session->LockTables(false, ReadTables) == 0;
  {
    TPositionGuard guard(*Session, *FPlan);
    if (Slot != 0) Session->CurrentSlot = Slot;
    FPlan->Prepare();
    // A row's key: the sort parts, then the group bytes (they tell where groups start, not the
    // order). Keys are rowLen bytes each, or, where an expression's value makes their length vary,
    // row I's is keys[keyAt[I], keyAt[I + 1]).
    std::vector<Byte> keys;
    keys.swap(FKeysSpare);
    keys.clear();
    std::vector<std::size_t> keyAt{0};
    Integer keyLen = 0;
    for (const TVmxSortPart& p : FSortDesc) keyLen += p.Length;
    std::size_t rowLen = std::size_t(keyLen);
    for (SmallInt c : FGroupColumns) {
      const TVmxColumn& col = Columns[std::size_t(c - 1)];
      rowLen = col.Kind == 0 && rowLen > 0 ? rowLen + std::size_t(col.Desc.Size) + 1 : 0;
    }
    TVmxRelation* holdFrom = FPlan->ScanCount == 1 ? Session->RelationOfSlot(FPlan->ScanSlots[0]) : nullptr;
    // Rows are held after they are made, for the sort's keys.
    FHeldRows = FHoldRecords && FHoldRowsOnly && !FSortDesc.empty();
    FHeldSize = holdFrom == nullptr ? 0 : FHeldRows ? Row.size() : std::size_t(holdFrom->DataFile->RecordSize);
    FHeldChecked = !FHoldRecords;
    const std::size_t heldBound = FHoldRecords ? kHeldBytes : kCheckedHeldBytes;
    const Int64 generation = holdFrom != nullptr ? holdFrom->DataFile->ContentGeneration() : 0;
    if (FHeldSize > 0 && FHoldRecords) {
      // The table's rows at most: one allocation each, not one per doubling.
      const std::size_t rows = std::size_t(std::max<Integer>(holdFrom->DataFile->RecordCount, 0));
      FHeld.reserve(std::min(rows, kHeldBytes / FHeldSize) * FHeldSize);
      if (rowLen > 0 && !FSortDesc.empty()) keys.reserve(std::min(rows, kHeldBytes / rowLen) * rowLen);
    }
    Integer produced = 0;
    FRowsFromIndex = false;
    try {
      FRowsFromIndex = FRowsFromIndexAllowed && FHeldRows && FHeldSize > 0 && FGroupColumns.size() == 1 &&
                       MakeRowsFromIndex(*holdFrom, produced);
      for (bool more = !FRowsFromIndex && FPlan->First(); more; more = FPlan->Next()) {
        for (Integer i = 0; i < FPlan->ScanCount; ++i) {
          TVmxRelation* r = Session->RelationOfSlot(FPlan->ScanSlots[i]);
          FEntries.push_back(r != nullptr ? r->CurrentRecNo() : 0);
        }
        auto hold = [&](const Byte* Bytes) {
          if (FHeld.size() + FHeldSize > heldBound) {
            FHeldSize = 0;
            std::vector<Byte>().swap(FHeld);
          } else {
            FHeld.insert(FHeld.end(), Bytes, Bytes + FHeldSize);
          }
        };
        if (FHeldSize > 0 && !FHeldRows) hold(holdFrom->RecordBuffer());
        if (FPlan->ScanCount == 0) FEntries.push_back(0);
        if (!FSortDesc.empty()) {
          ComputeRow();
          if (FHeldSize > 0 && FHeldRows) hold(Row.data());
          const std::size_t at = keys.size();
          keys.resize(at + std::size_t(keyLen), 0);
          Byte* k = keys.data() + at;
          for (const TVmxSortPart& p : FSortDesc) {
            const TVmxColumn& c = Columns[std::size_t(p.Column - 1)];
            if (c.Kind == 0 && std::size_t(c.Offset) + p.Length <= Row.size()) {
              const Byte* v = Row.data() + c.Offset;
              if (c.Desc.FieldType == vftString) {
                // Texts sort as index keys do: normalised, cut to the part's length. A text
                // without a caret is its own normal form: it is copied byte by byte while the
                // caret is looked for (the texts are short, and this runs for every row read).
                const std::size_t len = std::min<std::size_t>(v[0], c.Desc.Size);
                const std::size_t cut = std::min<std::size_t>({len, std::size_t(p.Length - 1), std::size_t(ShortStrMaxLen)});
                bool caret = false;
                for (std::size_t i = 0; i < len; ++i) {
                  const Byte ch = v[1 + i];
                  caret |= ch == Byte('^');
                  if (i < cut) k[1 + i] = ch;
                }
                if (!caret) {
                  k[0] = Byte(cut);
                } else {
                  std::fill(k, k + p.Length, Byte(0));
                  std::string s = ReadShortStr(v, std::size_t(c.Desc.Size) + 1);
                  SwapAtCaret(s);
                  if (s.size() > std::size_t(p.Length - 1)) s.resize(std::size_t(p.Length - 1));
                  WriteShortStr(k, p.Length, s);
                }
              } else {
                std::memcpy(k, v, p.Length);
              }
            } else if (c.Kind != 0) {
              const TVmxVariant& val = FValues[std::size_t(p.Column - 1)];
              if (val.VType == 18 || val.VType == 1) {
                std::string s = Narrow8(val.Text);
                SwapAtCaret(s);
                if (s.size() > std::size_t(p.Length - 1)) s.resize(std::size_t(p.Length - 1));
                WriteShortStr(k, p.Length, s);
              } else if (!VmxVarIsNull(val) && p.Length >= 8) {
                LePutDouble(k, val.AsReal());
              }
            }
            k += p.Length;
          }
          AppendGroupBytes(keys);
          if (rowLen == 0) keyAt.push_back(keys.size());
        }
        ++produced;
      }
    } catch (const std::bad_alloc&) {
      Session->Fail(99, "");
    }
    FOpenFailure = FPlan->Failure();
    // Copies made while the table changed (a walk without the lock) stand for nothing.
    if (FHeldSize > 0 && FHeldChecked && holdFrom->DataFile->ContentGeneration() != generation) FHeldSize = 0;
    if (FHeldSize > 0) {
      FHeldGeneration = holdFrom->DataFile->ContentGeneration();
      FHeldRecordCount = holdFrom->DataFile->RecordCount;
    }
    if (FHeldAt.empty() && FHeld.size() != std::size_t(produced) * FHeldSize) {
      FHeldSize = 0;
      std::vector<Byte>().swap(FHeld);
    }
    FRows.resize(std::size_t(produced));
    std::iota(FRows.begin(), FRows.end(), 0);
    if (!FRowsFromIndex && !FSortDesc.empty() && produced > 1) {
      TVmxRelation* cmp = Session->RelationOfSlot(Slot);
      auto keyOf = [&](Integer Row) {
        const std::size_t at = rowLen > 0 ? std::size_t(Row) * rowLen : keyAt[std::size_t(Row)];
        const std::size_t end = rowLen > 0 ? at + rowLen : keyAt[std::size_t(Row) + 1];
        return std::string_view(reinterpret_cast<const char*>(keys.data()) + at, end - at);
      };
      auto compare = [&](Integer a, Integer b) {
        const Byte* ka = reinterpret_cast<const Byte*>(keyOf(a).data());
        const Byte* kb = reinterpret_cast<const Byte*>(keyOf(b).data());
        for (const TVmxSortPart& p : FSortDesc) {
          const TVmxColumn& col = Columns[std::size_t(p.Column - 1)];
          const bool text = p.FieldType == vftString || p.FieldType == vftWideString;
          Integer c;
          if (col.Kind != 0 && !text) {
            c = Cmp(LeGetDouble(ka), LeGetDouble(kb));
          } else if (text && cmp != nullptr) {
            c = cmp->CompareKeyPart(ka, kb, col.Kind != 0 ? Byte(vftString) : p.FieldType, p.Length);
          } else {
            TVmxRelation* t = ColumnTable(col);
            c = CompareStored(ka, kb, col.Desc, p.Length, t != nullptr ? t->DataFile->Level : 3);
          }
          if (c != 0) return p.Descending ? c > 0 : c < 0;
          ka += p.Length;
          kb += p.Length;
        }
        // Equivalent keys keep the order the rows were read in: a grouped query sorts by its group
        // key only, so rows the order holds equal ("Ann", "ann"; or one key with different shown
        // values) stay in record order, and each run of equal rows among them is a group.
        return false;
      };
      // Rows whose sort parts are the same bytes are equivalent; the group bytes behind them do
      // not take part in the order.
      auto sortKeyOf = [&](Integer Row) { return keyOf(Row).substr(0, std::size_t(keyLen)); };
      if (FGroupColumns.empty()) {
        SortRowsByKey(FRows, sortKeyOf, compare, std::size_t(keyLen));
      } else {
        // A row's key holds its group bytes and what its sort key is made of: a group starts
        // wherever they change from one row to the next. The sort tells which rows have equal keys
        // (told apart by the sort parts' bytes); where it does not, the keys are compared.
        std::vector<Integer> ids;
        SortRowsByKey(FRows, keyOf, compare, std::size_t(keyLen), &ids);
        FGroupStarts.assign(FRows.size(), true);
        if (ids.size() == FRows.size()) {
          for (std::size_t i = 1; i < FRows.size(); ++i) FGroupStarts[i] = ids[i] != ids[i - 1];
        } else {
          for (std::size_t i = 1; i < FRows.size(); ++i) FGroupStarts[i] = keyOf(FRows[i]) != keyOf(FRows[i - 1]);
        }
      }
    }
    if (FScratchLent) {
      keys.clear();
      FKeysSpare.swap(keys);
    }
  }
  Session->FreeAllJoins();
  if (locked) Session->UnlockTables(false, ReadTables);
}

bool TVmxResultSet::MakeRowsFromIndex(TVmxRelation& R, Integer& Produced) {
  // The walk the plan would make: every record of the one table in record order, no condition.
  const TVmxQueryRelationNode* leaf = FPlan->Root ? FPlan->Root->FindTable(FPlan->ScanSlots[0]) : nullptr;
  if (FPlan->ScanCount != 1 || !FPlan->Condition.empty() || leaf == nullptr || leaf->Index != -1 ||
      leaf->LinkSlot != 0 || leaf->ScanMode != 0 || R.AccessOrder != aoRecordNumber || R.RangeLow ||
      R.RangeHigh)
    return false;
  // The sort: one text column, ascending, of the whole field; every other column shows that field
  // too or is an aggregate (which reads nothing of the rows here).
  if (FSortDesc.size() != 1 || FSortDesc[0].Descending) return false;
  const TVmxColumn& sorted = Columns[std::size_t(FSortDesc[0].Column - 1)];
  const Byte slot = FPlan->ScanSlots[0];
  if (sorted.Kind != 0 || sorted.ColumnSlot != slot || sorted.Desc.FieldType != vftString) return false;
  TVmxDataFile& data = *R.DataFile;
  const int field = data.FieldNoOfColumn(sorted.Source);
  if (field < 1 || field > data.FieldCount) return false;
  const TVmxFieldDesc& desc = data.Desc(field);
  const Word length = Word(desc.Size + 1);
  if (desc.FieldType != vftString || !FieldHasStorage(desc) || sorted.Desc.Size != desc.Size ||
      FSortDesc[0].Length != length)
    return false;
  std::vector<Integer> offsets;
  for (const TVmxColumn& c : Columns) {
    if (c.Kind == 2) continue;
    if (c.Kind != 0 || c.ColumnSlot != slot || c.Source != sorted.Source ||
        std::size_t(c.Offset) + length > Row.size())
      return false;
    offsets.push_back(c.Offset);
  }
  // An index of the field alone, its whole stored text, in the texts' order.
  int index = 0;
  for (int i = R.FirstIndex(); i <= R.IndexCount && index == 0; ++i) {
    if (!R.IndexReady(i, false)) continue;
    const TVmxKeyDesc& k = R.Indexes[std::size_t(i)]->Description.KeyDesc;
    const TVmxKeyPart p = k.Part(1);
    if (!k.IsExpression() && KeyPartCount(k) == 1 && p.FieldNo == field && p.PartType == vftString &&
        p.Length == length)
      index = i;
  }
  if (index == 0 || R.LockRead() != 0) return false;
  // Under the lock the count and the index are those of the table as it is now, other
  // connections' changes followed (which may have closed the index).
  const Integer count = data.RecordCount;
  bool usable = count > 0 && std::size_t(count) <= kHeldBytes / FHeldSize && R.IndexReady(index, false);
  TIndexFile* idx = usable ? R.Indexes[std::size_t(index)] : nullptr;
  std::vector<bool> seen;
  TVmxKeyBuffer key;
  // The last key's text as stored in the key and as a value (see NormaliseStoredText).
  Byte lastKey[256] = {}, last[256] = {};
  Integer lastRecNo = 0;
  const int textBytes = FieldValueBytes(desc) - 1;
  SmallInt status = usable ? idx->FindFirst(key) : SmallInt(1);
  if (usable && status == 0) {
    seen.assign(std::size_t(count) + 1, false);
    FEntries.reserve(std::size_t(count));
    FHeldAt.reserve(std::size_t(count));
    FGroupStarts.reserve(std::size_t(count));
    std::fill(Row.begin(), Row.end(), Byte(0));
    Byte* value = Row.data() + offsets[0];
    Integer groups = 0;
    status = idx->Walk(key, [&](const TVmxKeyBuffer& K) {
      const Integer recNo = K.RecNo();
      const Byte* text = K.Key();
      // Each record of the table once.
      usable = recNo >= 1 && recNo <= count && !seen[std::size_t(recNo)];
      if (!usable) return false;
      seen[std::size_t(recNo)] = true;
      bool start = false;
      if (groups > 0 && std::memcmp(lastKey, text, length) == 0) {
        // The text of the key before: its row, after it in record order.
        usable = lastRecNo < recNo;
      } else {
        // A key stands for its record's text when the text is whole: a caret moves the text's
        // parts around in its key.
        usable = text[0] <= textBytes && std::memchr(text + 1, '^', text[0]) == nullptr;
        if (!usable) return false;
        std::memcpy(lastKey, text, length);
        std::memcpy(value, text, length);
        NormaliseStoredText(value, desc);
        start = groups == 0 || std::memcmp(last, value, length) != 0;
        if (groups > 0) {
          // The keys must come as the sort would put the rows: texts in the order of the
          // comparison the sort uses, equal texts in record order (the index may have been made
          // under other rules, or be damaged).
          const Integer order = start ? R.CompareKeyPart(last, value, vftString, length) : 0;
          usable = order < 0 || (order == 0 && lastRecNo < recNo);
        }
        if (usable && start) {
          // One held row per group: its rows differ in nothing the reader sees.
          std::memcpy(last, value, length);
          for (std::size_t i = 1; i < offsets.size(); ++i)
            std::memcpy(Row.data() + offsets[i], value, length);
          FHeld.insert(FHeld.end(), Row.begin(), Row.begin() + std::ptrdiff_t(FHeldSize));
          ++groups;
        }
      }
      if (!usable) return false;
      lastRecNo = recNo;
      FEntries.push_back(recNo);
      FHeldAt.push_back(groups - 1);
      FGroupStarts.push_back(start);
      return true;
    });
  }
  usable = usable && status == 1 && Integer(FEntries.size()) == count;
  R.UnlockRead();
  if (!usable) {
    FHeld.clear();
    FHeldAt.clear();
    FEntries.clear();
    FGroupStarts.clear();
    std::fill(Row.begin(), Row.end(), Byte(0));
    return false;
  }
  Produced = count;
  return true;
}

void TVmxResultSet::LendScratch(TVmxResultSetScratch&& Scratch) {
  FHeld = std::move(Scratch.Held);
  FHeldAt = std::move(Scratch.HeldAt);
  FKeysSpare = std::move(Scratch.Keys);
  FEntries = std::move(Scratch.Entries);
  FRows = std::move(Scratch.Rows);
  FScratchLent = true;
}

TVmxResultSetScratch TVmxResultSet::ReturnScratch() {
  TVmxResultSetScratch s;
  FHeld.clear();
  FHeldAt.clear();
  FKeysSpare.clear();
  FEntries.clear();
  FRows.clear();
  s.Held = std::move(FHeld);
  s.HeldAt = std::move(FHeldAt);
  s.Keys = std::move(FKeysSpare);
  s.Entries = std::move(FEntries);
  s.Rows = std::move(FRows);
  FScratchLent = false;
  Close();
  return s;
}

void TVmxResultSet::SetGroupColumns(const std::vector<SmallInt>& AColumns) {
  FGroupColumns.clear();
  for (SmallInt c : AColumns) {
    if (c < 1 || std::size_t(c) > Columns.size()) continue;
    const TVmxColumn& col = Columns[std::size_t(c - 1)];
    const bool repeated = col.Kind == 0 && std::any_of(FGroupColumns.begin(), FGroupColumns.end(), [&](SmallInt e) {
      const TVmxColumn& earlier = Columns[std::size_t(e - 1)];
      return earlier.Kind == 0 && earlier.ColumnSlot == col.ColumnSlot && earlier.Source == col.Source;
    });
    if (!repeated) FGroupColumns.push_back(c);
  }
}

void TVmxResultSet::AppendGroupBytes(std::vector<Byte>& Out) const {
  for (SmallInt c : FGroupColumns) {
    const TVmxColumn& col = Columns[std::size_t(c - 1)];
    const Byte* value = Row.data() + col.Offset;
    const std::size_t at = Out.size();
    Out.insert(Out.end(), value, value + std::size_t(col.Desc.Size) + 1);
    // Two texts are one value when their characters are: what lies after a text's end in the
    // record does not split a group.
    if (col.Kind == 0 && col.Desc.FieldType == vftString) NormaliseStoredText(Out.data() + at, col.Desc);
    if (col.Kind != 0) {
      // An expression's value as computed, beside its stored form.
      const TVmxVariant& v = ExpressionValue(c);
      const auto* t = reinterpret_cast<const Byte*>(v.Text.data());
      Out.insert(Out.end(), t, t + v.Text.size() * sizeof(char16_t));
      Out.push_back(Byte(v.VType));
      const Double x = v.AsReal();
      const auto* xb = reinterpret_cast<const Byte*>(&x);
      Out.insert(Out.end(), xb, xb + sizeof x);
    }
  }
}

SmallInt TVmxResultSet::Close() {
  FRows.clear();
  FEntries.clear();
  std::vector<Byte>().swap(FHeld);
  FHeldAt.clear();
  FHeldSize = 0;
  FPos = -1;
  return TVmxCursor::Close();
}

// ---- Positions -----------------------------------------------------------------------------------

bool TVmxResultSet::RowInList(Integer Pos) const { return MarkListContains(FilterList, Pos + 1); }

SmallInt TVmxResultSet::ReadRow(Integer Pos) {
  FPos = Pos;
  return ReadCurrent();
}

SmallInt TVmxResultSet::ReadCurrent() {
  if (FPos < 0 || FPos >= RecordCount() || !FPlan) return 0;
  const Integer* e = Entry(FPos);
  if (FHeldSize > 0 && FHeldRows) {
    // The row as the walk made it: all its reader needs.
    const Integer row = FRows[std::size_t(FPos)];
    const std::size_t held = std::size_t(FHeldAt.empty() ? row : FHeldAt[std::size_t(row)]);
    std::memcpy(Row.data(), FHeld.data() + held * FHeldSize, FHeldSize);
    return 0;
  }
  if (FHeldSize > 0) {
    // The record as the walk read it: what the row's sort and group were made of.
    TVmxRelation* r = Session->RelationOfSlot(FPlan->ScanSlots[0]);
    bool held = r != nullptr || !FHeldChecked, locked = false, nested = false;
    if (r != nullptr && FHeldChecked) {
      // A copy stands for the record while the table is as the walk saw it.
      locked = r->LockReadForStep(nested) == 0;
      held = locked && r->DataFile->ContentGeneration() == FHeldGeneration &&
             r->DataFile->RecordCount == FHeldRecordCount;
    }
    if (held && r != nullptr) {
      const std::size_t at = std::size_t(FRows[std::size_t(FPos)]) * FHeldSize;
      std::memcpy(r->RecordBuffer(), FHeld.data() + at, FHeldSize);
      r->SetCurrentRecNo(e[0]);
      if (r->AccessOrder == aoIndex && r->IndexReady(r->CurrentIndex, false))
        r->BuildKey(r->CurrentIndex, r->RecordBuffer(), r->KeyBuffer, e[0],
                    r->Indexes[r->CurrentIndex]->Description.KeyDesc);
    }
    if (locked && !nested) r->UnlockRead();
    if (held) {
      ComputeRow();
      return 0;
    }
    // The table changed: the copies go, the records are read from it from now on.
    FHeldSize = 0;
    std::vector<Byte>().swap(FHeld);
  }
  for (Integer i = 0; i < FPlan->ScanCount; ++i) {
    TVmxRelation* r = Session->RelationOfSlot(FPlan->ScanSlots[i]);
    if (r == nullptr) continue;
    if (e[i] > 0) {
      if (r->GoToRecord(e[i]) != 0) return -201;
    } else {
      r->DataFile->ClearRecord();
      r->SetCurrentRecNo(0);
    }
  }
  ComputeRow();
  return 0;
}

void TVmxResultSet::SetRecNo(Integer ARecNo) { FPos = ARecNo >= 1 && ARecNo <= RecordCount() ? ARecNo - 1 : -1; }

Integer TVmxResultSet::PhysicalRecNo() { return FPos >= 0 && FPos < RecordCount() ? Entry(FPos)[0] : 0; }

SmallInt TVmxResultSet::GoToEnd(bool AFirst) {
  if (OrderKind == 2) return -11;
  if (OrderKind == 1) {
    SmallInt st = 0;
    const Integer n = AFirst ? MarkListFirst(FilterList, st) : MarkListLast(FilterList, st);
    if (st != 0 || n < 1 || n > RecordCount()) return 1;
    FPos = n - 1;
    return 0;
  }
  if (RecordCount() == 0) return 1;
  FPos = AFirst ? 0 : RecordCount() - 1;
  return 0;
}

SmallInt TVmxResultSet::Step(bool Forward) {
  if (OrderKind == 1) {
    SmallInt st = 0;
    const Integer n = Forward ? MarkListNext(FilterList, RecNo(), st) : MarkListPrior(FilterList, RecNo(), st);
    if (st != 0 || n < 1 || n > RecordCount()) return 1;
    FPos = n - 1;
    return 0;
  }
  if (Forward) {
    if (FPos < 0) return 1;
    ++FPos;
    if (FPos >= RecordCount()) FPos = -1;
    return 0;
  }
  if (FPos <= 0) {
    FPos = -1;
    return 1;
  }
  --FPos;
  return 0;
}

SmallInt TVmxResultSet::First() {
  for (Integer p = 0; p < RecordCount(); ++p)
    if (OrderKind != 1 || RowInList(p)) return ReadRow(p) == 0 ? SmallInt(1) : SmallInt(-201);
  return -11;
}

SmallInt TVmxResultSet::Last() {
  for (Integer p = RecordCount() - 1; p >= 0; --p)
    if (OrderKind != 1 || RowInList(p)) return ReadRow(p) == 0 ? SmallInt(1) : SmallInt(-201);
  return -11;
}

SmallInt TVmxResultSet::MoveBy(Integer Count) {
  if (Count == 0) return ReadCurrent() == 0 ? SmallInt(1) : SmallInt(-201);
  const Integer dir = Count > 0 ? 1 : -1;
  Integer left = Count > 0 ? Count : -Count;
  Integer p = FPos, lastGood = FPos;
  while (left > 0) {
    p += dir;
    if (p < 0 || p >= RecordCount()) {
      // Past either end: the row at that end stays current.
      if (lastGood < 0 || lastGood >= RecordCount()) return -11;
      ReadRow(lastGood);
      return -11;
    }
    if (OrderKind == 1 && !RowInList(p)) continue;
    lastGood = p;
    --left;
  }
  return ReadRow(p) == 0 ? SmallInt(1) : SmallInt(-201);
}

Integer TVmxResultSet::GoToRecNo(Integer ARecNo) {
  if (ARecNo < 1 || ARecNo > RecordCount()) return -11;
  ReadRow(ARecNo - 1);
  return ARecNo;
}

Integer TVmxResultSet::FindMarked(SmallInt Direction, bool FromEnd) {
  if (MarkList.Count == 0) return -11;
  const Integer dir = Direction < 0 ? -1 : 1;
  const Integer keep = FPos;
  const bool locked = Session->LockTables(false, ReadTables) == 0;
  Integer p = FromEnd ? (dir > 0 ? 0 : RecordCount() - 1) : FPos + dir;
  Integer result = -11;
  for (; p >= 0 && p < RecordCount(); p += dir) {
    if (MarkListContains(MarkList, p + 1)) {
      ReadRow(p);
      result = 1;
      break;
    }
  }
  if (result != 1) FPos = keep;
  if (locked) Session->UnlockTables(false, ReadTables);
  return result;
}

Integer TVmxResultSet::MarkByCode(const std::string& Code, SmallInt Mode, const TVmxProgress& Progress) {
  const Integer keep = FPos;
  const bool locked = Session->LockTables(false, ReadTables) == 0;
  TVmxCoreSolver* solver = Session->Services ? Session->Services->Solver : nullptr;
  const Integer total = VisibleRecordCount();
  Integer count = 0, done = 0;
  bool stopped = Progress && Progress(0, total) != 0;
  for (Integer p = 0; p < RecordCount() && !stopped; ++p) {
    if (OrderKind == 1 && !RowInList(p)) continue;
    ReadRow(p);
    Word level = 0;
    SmallInt error = 0;
    const bool match = solver != nullptr && solver->SolveCondition(Code, ModeFull, level, error, FPlan->ScanCount,
                                                                   FPlan->ScanSlots);
    if (match) {
      ++count;
      if (Mode == 1 && !MarkListContains(MarkList, p + 1)) MarkListAdd(MarkList, p + 1);
      else if (Mode == 2) MarkListToggle(MarkList, p + 1);
      else if (Mode == 3) MarkListDelete(MarkList, p + 1);
      else if (Mode == 4 || Mode == 5) break;
    }
    ++done;
    if (Progress && Progress(done, total) != 0) stopped = true;
  }
  if (Mode != 5 && keep >= 0) GoToRecNo(keep + 1);
  else if (Mode != 5) FPos = keep;
  if (locked) Session->UnlockTables(false, ReadTables);
  return count;
}

// ---- Values --------------------------------------------------------------------------------------

void TVmxResultSet::GetRow(Byte* Buffer) { std::memcpy(Buffer, Row.data(), Row.size()); }

const TVmxVariant& TVmxResultSet::ExpressionValue(int Column) const {
  static const TVmxVariant none{-1, {}, 0, 0};
  return Column >= 1 && std::size_t(Column) <= FValues.size() ? FValues[std::size_t(Column - 1)] : none;
}

SmallInt TVmxResultSet::GetColumnValue(const Byte* Buffer, int Column, bool& NotNull, int MaxLen, void* Dest,
                                       int Kind) {
  NotNull = false;
  if (Column < 1 || Column > ColumnCount()) return -10;
  const TVmxColumn& c = Columns[std::size_t(Column - 1)];
  const Byte* src = Buffer != nullptr ? Buffer : Row.data();
  if (c.Kind != 0) return ComputedColumnValue(src, Column, NotNull, MaxLen, Dest, Kind);
  TVmxRelation* r = ColumnTable(c);
  if (r == nullptr) return -10;
  // A record of the column's table holding the value alone (read for every value a caller asks:
  // the buffer is kept).
  std::vector<Byte>& rec = FFieldRecord;
  rec.assign(r->DataFile->RecordSize, 0);
  if (FieldHasStorage(c.Desc) && c.Desc.FieldType != vftRelation)
    std::memcpy(rec.data() + r->DataFile->ColumnOffset(c.Source), src + c.Offset, std::size_t(c.Desc.Size) + 1);
  return r->GetFieldValue(rec.data(), c.Source, NotNull, MaxLen, Dest, Kind) ? SmallInt(0) : SmallInt(-203);
}

SmallInt TVmxResultSet::GetFieldText(const std::string& Name, int MaxLen, std::string& Dest) {
  const SmallInt c = ColumnByName(Name);
  if (c < 1) return -203;
  char buf[258] = {};
  bool notNull = false;
  // As a short string: every column type has that form.
  const SmallInt e = GetColumnValue(nullptr, c, notNull, 256, buf, 4);
  if (e != 0) return e;
  Dest.assign(buf + 1, std::size_t(Byte(buf[0])));
  if (MaxLen >= 0 && Dest.size() > std::size_t(MaxLen)) Dest.resize(std::size_t(MaxLen));
  return 0;
}

int TVmxResultSet::ColumnType(int Column) {
  if (Column < 1 || Column > ColumnCount()) return -10;
  const TVmxColumn& c = Columns[std::size_t(Column - 1)];
  return c.Kind == 0 ? int(c.Desc.FieldType) : 999;
}

SmallInt TVmxResultSet::ReadBlockColumn(int Column, int What, std::string& Data, std::u16string& Wide) {
  if (Column < 1 || Column > ColumnCount()) return -1;
  const TVmxColumn& c = Columns[std::size_t(Column - 1)];
  TVmxRelation* r = ColumnTable(c);
  if (r == nullptr) return -1;
  // The row's block number goes into the table's record buffer, which the table reads from.
  std::memcpy(r->RecordBuffer() + r->DataFile->ColumnOffset(c.Source), Row.data() + c.Offset,
              std::size_t(c.Desc.Size) + 1);
  Integer e;
  if (What == 0) e = r->ReadMemo(r->RecordBuffer(), c.Source, false, 0x7FFFFFFF, Data);
  else if (What == 1) e = r->ReadBlob(r->RecordBuffer(), c.Source, Data);
  else e = r->ReadBlobWide(r->RecordBuffer(), c.Source, Wide);
  return e >= 0 ? SmallInt(0) : SmallInt(-201);
}

SmallInt TVmxResultSet::ReadMemo(int Column, std::string& Text, Integer MaxLen) {
  std::u16string w;
  const SmallInt e = ReadBlockColumn(Column, 0, Text, w);
  if (e == 0 && MaxLen >= 0 && Text.size() > std::size_t(MaxLen)) Text.resize(std::size_t(MaxLen));
  return e;
}

SmallInt TVmxResultSet::ReadBlob(int Column, std::string& Data) {
  std::u16string w;
  return ReadBlockColumn(Column, 1, Data, w);
}

SmallInt TVmxResultSet::ReadWideMemo(int Column, std::u16string& Text) {
  std::string d;
  return ReadBlockColumn(Column, 2, d, Text);
}

SmallInt TVmxResultSet::SetAccessOrder(const std::string& Name, bool) {
  if (CollateText(Name, "Nummer") == 0) {
    OrderKind = 0;
    return 0;
  }
  if (CollateText(Name, "Markierung") == 0) {
    OrderKind = 1;
    return 0;
  }
  return -15;
}

void TVmxResultSet::SyncToRelation(bool WithValues) {
  if (!FPlan) return;
  const bool has = FPos >= 0 && FPos < RecordCount();
  for (Integer i = 0; i < FPlan->ScanCount; ++i) {
    TVmxRelation* r = Session->RelationOfSlot(FPlan->ScanSlots[i]);
    if (r == nullptr) continue;
    r->SetAccessOrder(-1, 0);
    r->ClearRange();
    r->SetCurrentRecNo(has ? Entry(FPos)[i] : 0);
  }
  if (!WithValues || !has) return;
  ReadCurrent();
}

void TVmxResultSet::RecordMoved(TRelationHandle AHandle, Integer NewRecNo, Integer OldRecNo) {
  if (!FPlan) return;
  for (Integer i = 0; i < FPlan->ScanCount; ++i) {
    if (Session->HandleOfSlot(FPlan->ScanSlots[i]) != AHandle) continue;
    // Rows of the deleted record go; rows of the record that moved into its place follow it.
    std::vector<Integer> kept;
    kept.reserve(FRows.size());
    for (Integer p = 0; p < RecordCount(); ++p) {
      Integer* e = FEntries.data() + std::size_t(FRows[std::size_t(p)]) * FStride;
      if (e[i] == NewRecNo) {
        if (p < FPos) --FPos;
        else if (p == FPos) FPos = -1;
        continue;
      }
      if (e[i] == OldRecNo) e[i] = NewRecNo;
      kept.push_back(FRows[std::size_t(p)]);
    }
    FRows.swap(kept);
  }
  if (FPos >= RecordCount()) FPos = -1;
}

// ---- For the SQL executor ----------------------------------------------------------------------

void TVmxResultSet::BuildRow(const TVmxDataFile& Target, Byte* Buffer) {
  const TVmxDataFile& d = Target;
  for (int i = 1; i <= ColumnCount() && i <= d.FieldCount; ++i) {
    const TVmxColumn& c = Columns[std::size_t(i - 1)];
    const TVmxFieldDesc& td = d.Desc(i);
    if (c.Kind == 0) {
      if (IsBlockType(c.Desc.FieldType)) {
        std::memset(Buffer + d.FieldOffset(i), 0, std::size_t(td.Size) + 1);
        continue;
      }
      if (!FieldHasStorage(td) || td.FieldType == vftRelation) continue;
      std::memcpy(Buffer + d.FieldOffset(i), Row.data() + c.Offset, std::min<std::size_t>(td.Size, c.Desc.Size) + 1);
      continue;
    }
    TVmxVariant v;
    if (c.Kind == 2) EvaluateColumn(c, v);
    else v = FValues[std::size_t(i - 1)];
    FieldIsNull = VmxVarIsNull(v);
    d.StoreFieldValue(i, Buffer, v);
  }
}

SmallInt TVmxResultSet::WriteBlobColumns(TVmxRelation& Target, Byte* Record) {
  for (int i = 1; i <= ColumnCount() && i <= Target.ColumnCount(); ++i) {
    const TVmxColumn& c = Columns[std::size_t(i - 1)];
    if (c.Kind != 0 || !IsBlockType(c.Desc.FieldType)) continue;
    std::string data;
    std::u16string wide;
    const int what = c.Desc.FieldType == vftMemo ? 0 : c.Desc.FieldType == vftBlob ? 1 : 2;
    if (ReadBlockColumn(i, what, data, wide) != 0) return -201;
    const int col = Target.DataFile->ColumnOfField(i);
    Integer e = 0;
    if (what == 0 && !data.empty()) e = Target.WriteMemo(Record, col, data);
    else if (what == 1 && !data.empty()) e = Target.WriteBlob(Record, col, data);
    else if (what == 2 && !wide.empty()) e = Target.WriteBlobWide(Record, col, wide);
    if (e < 0) return -201;
  }
  return 0;
}
