// Flat interface: cursors, records, fields, blobs and indexes.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/session/VmxBrowser.h"
#include "engine/session/VmxEngInternal.h"
#include "engine/session/VmxFlatBackend.h"
#include "engine/session/VmxSqlSession.h"
#include "engine/sql/VmxSqlParser.h"
#include "engine/language/VmxExpression.h"
#include "engine/sql/VmxStatement.h"
#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxFullText.h"
#include "engine/storage/VmxStack.h"
#include "engine/storage/VmxStrings.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/Variants.h"

namespace {

// Any cursor of the session layer behind a handle; nil for an invalid one (or while a stand-in
// backend is installed: its cursors are no cursors of the session layer).
TVmxCursor* AnyCursor(SmallInt Cursor) {
  if (FlatEngineBackend() != &SessionFlatBackend()) return nullptr;
  return CursorOfHandle(Cursor);
}

TVmxRelation* TableOf(TVmxCursor& C) { return C.Session->RelationOfSlot(C.Slot); }

// 8-bit caller text (Windows-1252) as wide text.
std::u16string Wide(const char* Text) { return Text ? Variant(std::string(Text)).AsWideString() : std::u16string(); }
std::u16string WideOf(const char16_t* Text) { return Text ? std::u16string(Text) : std::u16string(); }

// The slot of an index named Name (case-insensitive), -1 when the table has none.
int IndexByName(TVmxRelation& R, const std::string& Name) {
  for (int I = R.FirstIndex(); I <= R.IndexCount; ++I) {
    TIndexFile* Idx = R.Indexes[std::size_t(I)];
    if (Idx != nullptr && CollateText(Idx->FileName, Name) == 0) return I;
  }
  return -1;
}

// 0 less, 1 equal, 2 greater.
SmallInt Compared(Integer A, Integer B) { return A < B ? 0 : A == B ? 1 : 2; }

// The filter condition given to each cursor handle and whether its filter list is switched on. A
// condition that is given but not switched on still has its list (for searches through the filter),
// while the cursor shows every record.
// The keyword search given to a cursor (VmxSearchFullText): applied to its filter list whenever
// that list is built again while the keywords are in force.
struct TKeywordSearch {
  Byte KeywordSlot = 0;
  std::u16string Keywords;
  bool Narrow = false;
  SmallInt Tag = 0;
  std::vector<Byte> Slots;
  std::u16string WordChars;
};

struct TFlatFilter {
  std::string Code;
  Word Mode = 0;
  bool On = false;
  bool Wanted = false;  // switched on, whether or not a condition or keywords are there yet
  bool HasKeywords = false;
  // The filter list of a filter that is off is made when a search through it first needs it, not
  // each time the condition is given or the filter switched off: switching a filter on makes its
  // own list, and most filters given while off are switched on next.
  bool IdleListStale = false;
  TKeywordSearch Keywords;
};

// Narrows (or fills) the filter list with the matches of the cursor's keyword search; the marks,
// which the search works on, are kept aside meanwhile. The search's result.
Integer ApplyKeywords(TVmxBrowser& B, const TFlatFilter& F) {
  const TKeywordSearch& K = F.Keywords;
  TVmxMarkList Kept;
  MarkListInit(Kept);
  MarkListAssign(B.MarkList, Kept);
  MarkListAssign(B.FilterList, B.MarkList);
  const Integer Found =
      B.SearchFullText(K.KeywordSlot, K.Keywords, K.Narrow, K.Tag, Integer(K.Slots.size()), K.Slots, K.WordChars);
  if (Found >= 0) MarkListAssign(B.MarkList, B.FilterList);
  MarkListAssign(Kept, B.MarkList);
  MarkListClear(Kept);
  return Found;
}
std::array<TFlatFilter, MaxCursorHandles> Filters{};

// Builds the filter list of a browser whose filter is switched off from the condition given to it,
// in the order of the browser's index when it has one.
void BuildIdleFilterList(TVmxBrowser& B, TFlatFilter& F) {
  F.IdleListStale = false;
  MarkListClear(B.FilterList);
  if (F.Code.empty()) {
    if (F.HasKeywords) ApplyKeywords(B, F);
    return;
  }
  // The scan marks into the mark list, whose entries are kept aside meanwhile.
  TVmxMarkList Kept;
  MarkListAssign(B.MarkList, Kept);
  MarkListClear(B.MarkList);
  const Byte Order = B.OrderKind;
  if (B.OrderKind == 1) B.OrderKind = B.OrderIndex != 0 ? 2 : 0;
  if (B.MarkByCode(F.Code, SmallInt((F.Mode & 0xF0) | 1), nullptr) > 0) MarkListAssign(B.MarkList, B.FilterList);
  B.OrderKind = Order;
  MarkListClear(B.MarkList);
  MarkListAssign(Kept, B.MarkList);
  MarkListClear(Kept);
  if (!B.IndexSpec.empty()) B.Relation()->SortRecordList(B.IndexSpec, B.FilterList);
  if (F.HasKeywords) ApplyKeywords(B, F);
}

// The read-locked tables each relation-scan bracket keeps, by cursor handle.
std::array<TVmxTableSet, MaxCursorHandles> ScanTables{};

// Positions a cursor on record RecNo and reads it: 0, or -11.
SmallInt PlaceOn(TVmxCursor& C, Integer RecNo) {
  if (RecNo <= 0) return VmxCode::RecordNotFound;
  C.SetRecNo(RecNo);
  return C.ReadCurrent() == 0 ? VmxCode::NoError : VmxCode::RecordNotFound;
}

// One step of the cursor behind a handle (a move, or a step of an insert or edit): its result, or
// InvalidCursorHandle for a handle without such a cursor.
SmallInt CursorStep(SmallInt Cursor, SmallInt (TVmxCursor::*Step)()) {
  TVmxCursor* C = AnyCursor(Cursor);
  return C ? (C->*Step)() : VmxCode::InvalidCursorHandle;
}
SmallInt BrowserStep(SmallInt Cursor, SmallInt (TVmxBrowser::*Step)()) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  return B ? (B->*Step)() : VmxCode::InvalidCursorHandle;
}

// Deletes the browser's current record; the other cursors over the table see the change at their
// next positioning.
SmallInt DeleteCurrentRecord(TVmxBrowser& B, SmallInt Cursor) {
  const Integer E = B.DeleteCurrent();
  if (E < 0) return SmallInt(E);
  NotifyTableChanged(Word(B.Session->Number()), B.Slot, Word(Cursor));
  return VmxCode::NoError;
}

// The slot of the index named Name, ready for use, with the table read-locked (the caller unlocks
// it): 0, or IndexNotFound, IndexNotAvailable or TableLocked with no lock taken.
SmallInt LockIndexForReading(TVmxRelation& R, const std::string& Name, int& Index) {
  Index = IndexByName(R, Name);
  if (Index < 0) return VmxCode::IndexNotFound;
  if (!R.IndexReady(Index, false)) return VmxCode::IndexNotAvailable;
  if (R.LockRead() != 0) return VmxCode::TableLocked;
  return VmxCode::NoError;
}

}  // namespace

void ForgetFlatCursorState(SmallInt Cursor) {
  if (Cursor < 1 || Cursor > MaxCursorHandles) return;
  Filters[std::size_t(Cursor - 1)] = TFlatFilter{};
  ScanTables[std::size_t(Cursor - 1)] = 0;
}

// ---- Cursor life ---------------------------------------------------------------------------------

SmallInt VmxOpenLinkedCursor(SmallInt Master, TRelationHandle Relation, const char* LinkText,
                             const char* IndexSpec) {
  TVmxBrowser* M = FlatBrowser(Master);
  if (!M) return VmxCode::InvalidCursorHandle;
  if (!RelationList->IsValid(Relation)) return VmxCode::InvalidRelationHandle;
  const SmallInt H = VmxOpenTableCursor(Relation);
  if (H < 0) return H;
  TVmxBrowser* B = FlatBrowser(H);
  B->IndexSpec = FlatString(IndexSpec);
  B->IsDetail = true;
  if (B->SetLink(*M, FlatString(LinkText)) != 0) {
    VmxCloseCursor(H);
    return VmxCode::InvalidEquateJoin;
  }
  return H;
}

SmallInt VmxOpenRelationCursor(SmallInt Cursor, const void* Record, const char* FieldName) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return 0;
  TVmxRelation* R = B->Relation();
  if (!R->DataFile->HasAutoInc) return -22;
  const int F = R->DataFile->FindField(FlatString(FieldName));
  if (F <= 0 || R->DataFile->Desc(F).FieldType != vftRelation) return VmxCode::UnknownColumn;
  const TRelationHandle RelTable = R->DataFile->Desc(F).LinkHandle;
  if (!RelationList->IsValid(RelTable)) return -52;
  // The owner's id: the auto-increment value of the given row (column layout) or of the current one.
  Integer Id = 0;
  if (Record != nullptr) {
    for (int Col = 1; Col <= B->ColumnCount(); ++Col) {
      if (B->Columns[std::size_t(Col - 1)].Desc.FieldType != vftAutoInc) continue;
      bool NotNull = false;
      B->GetColumnValue(static_cast<const Byte*>(Record), Col, NotNull, 4, &Id, 1);
      break;
    }
  } else {
    R->DataFile->GetAutoIncValue(B->Row.data(), Id);
  }
  const SmallInt H = VmxOpenTableCursor(RelTable);
  if (H < 0) return H;
  TVmxBrowser* L = FlatBrowser(H);
  L->MasterCursor = Byte(Cursor);
  // The owner index: the first index of the relation table; the range covers every row of Id.
  TVmxRelation* T = L->Relation();
  const int Owner = T->FirstIndex() == 0 ? 1 : T->FirstIndex();
  if (Owner <= T->IndexCount && T->Indexes[std::size_t(Owner)] != nullptr) {
    L->OrderKind = 2;
    L->OrderIndex = Byte(Owner);
    const std::u16string IdText = Wide(std::to_string(Id).c_str());
    L->SetRange(IdText + u",0", IdText + u",2147483647");
  }
  L->First();
  return H;
}

Integer VmxAppendFromCursor(SmallInt Target, SmallInt Source, const char*, const SmallInt* Map,
                            Integer Mode, bool InTransaction, TVmxProgressCallback Progress) {
  TVmxBrowser* T = FlatBrowser(Target);
  TVmxCursor* S = AnyCursor(Source);
  if (!T || !S) return VmxCode::InvalidCursorHandle;
  std::vector<SmallInt> Columns;
  if (Map != nullptr) Columns.assign(Map, Map + T->ColumnCount());
  TVmxSession& Session = *S->Session;
  const Byte Previous = Session.CurrentSlot;
  Session.SetCurrentRelation(T->Handle);
  const Integer Result = S->AppendFrom(Columns, FlatProgress(Progress), InTransaction, Word(Mode));
  if (Previous != 0 && Session.IsOpenSlot(Previous))
    Session.SetCurrentRelation(Session.HandleOfSlot(Previous));
  else
    Session.CurrentSlot = Previous;
  return Result;
}

// ---- Moving and reading --------------------------------------------------------------------------

SmallInt VmxFirst(SmallInt Cursor) { return CursorStep(Cursor, &TVmxCursor::First); }

SmallInt VmxLast(SmallInt Cursor) { return CursorStep(Cursor, &TVmxCursor::Last); }

SmallInt VmxSkip(SmallInt Cursor, Integer Count) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  const Integer Before = C->RecNo();
  const SmallInt Result = C->MoveBy(Count);
  // Running past an end leaves the cursor on the last record it reached.
  if (Result == VmxCode::RecordNotFound && Count != 0 && C->RecNo() > 0 && C->RecNo() != Before)
    C->ReadCurrent();
  return Result;
}

SmallInt VmxSkipFiltered(SmallInt Cursor, Integer Count, bool Restart) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  // A search from the start through a filter that is off reads the table's present records; a
  // search that goes on needs the list made when it was last given or switched off.
  if (TVmxBrowser* B = FlatBrowser(Cursor); B != nullptr) {
    TFlatFilter& F = Filters[std::size_t(Cursor - 1)];
    if ((Restart || F.IdleListStale) && !F.On && !B->MarksAsFilter && B->LinkCursor == 0) BuildIdleFilterList(*B, F);
  }
  const TVmxMarkList& L = C->FilterList;
  if (L.Count == 0) return VmxCode::RecordNotFound;
  Integer At;
  if (Restart) {
    At = Count >= 0 ? 0 : L.Count - 1;
    Count += Count > 0 ? -1 : Count < 0 ? 1 : 0;
  } else {
    At = MarkListIndexOf(L, C->RecNo());
    if (At < 0) return VmxCode::RecordNotFound;
  }
  const Int64 Target = Int64(At) + Count;
  if (Target < 0 || Target >= L.Count) return VmxCode::RecordNotFound;
  return PlaceOn(*C, MarkListGet(L, Integer(Target)));
}

SmallInt VmxPlaceNearRow(SmallInt Cursor, const void* Row, Integer RecNo) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  return B->PlaceNearRow(static_cast<const Byte*>(Row), RecNo) == 0 ? VmxCode::RecordNotFound : VmxCode::NoError;
}

Integer VmxGoToRecord(SmallInt Cursor, Integer RecNo) {
  TVmxCursor* C = AnyCursor(Cursor);
  return C ? C->GoToRecNo(RecNo) : VmxCode::InvalidCursorHandle;
}

Integer VmxGetRecNo(SmallInt Cursor) {
  TVmxCursor* C = AnyCursor(Cursor);
  return C ? std::max<Integer>(C->RecNo(), 0) : VmxCode::InvalidCursorHandle;
}

Integer VmxGetSequenceNo(SmallInt Cursor) {
  TVmxCursor* C = AnyCursor(Cursor);
  return C ? C->Position() : VmxCode::InvalidCursorHandle;
}

Integer VmxGoToSequenceNo(SmallInt Cursor, Integer SeqNo) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  Integer RecNo = 0;
  if (C->OrderKind == 0) RecNo = SeqNo;
  else if (C->OrderKind == 1 && SeqNo >= 1 && SeqNo <= C->FilterList.Count) RecNo = MarkListGet(C->FilterList, SeqNo - 1);
  if (RecNo <= 0 || C->GoToRecNo(RecNo) < 0) return -1;
  return C->Position();
}

SmallInt VmxIsSequenced(SmallInt Cursor) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  return C->OrderKind == 2 ? 0 : 1;
}

Integer VmxGetRecordCount(SmallInt Cursor) {
  TVmxCursor* C = AnyCursor(Cursor);
  return C ? C->VisibleRecordCount() : VmxCode::InvalidCursorHandle;
}

Integer VmxGetRecordSize(SmallInt Cursor) {
  TVmxCursor* C = AnyCursor(Cursor);
  return C ? std::max<Integer>(C->RowSize, C->RowSizeOfColumns()) : VmxCode::InvalidCursorHandle;
}

SmallInt VmxReadRecord(SmallInt Cursor, void* Buffer) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  if (Buffer) C->GetRow(static_cast<Byte*>(Buffer));
  return VmxCode::NoError;
}

SmallInt VmxReadRecordAt(SmallInt Cursor, void* Buffer, Integer& RecNo, Integer& SeqNo) {
  RecNo = 0;
  SeqNo = 0;
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  if (Buffer) C->GetRow(static_cast<Byte*>(Buffer));
  RecNo = std::max<Integer>(C->RecNo(), 0);
  if (C->OrderKind == 2) return 0;
  SeqNo = C->Position();
  return 1;
}

SmallInt VmxGetColumnCount(SmallInt Cursor) {
  TVmxCursor* C = AnyCursor(Cursor);
  return C ? SmallInt(C->ColumnCount()) : VmxCode::InvalidCursorHandle;
}

SmallInt VmxGetColumnSpec(SmallInt Cursor, SmallInt Column, TFieldSpec& Spec) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  return C->GetColumnSpec(Column, Spec) == 0 ? VmxCode::NoError : VmxCode::UnknownColumn;
}

namespace {

template <class T>
void AppendBytes(std::string& Key, const T& Value) {
  Key.append(reinterpret_cast<const char*>(&Value), sizeof Value);
}

// What the names and specifications of R's indexes are made of: the field names (the data file's
// layout: a new layout draws a number no other layout of the process had), and per index its name,
// whether it is ready, its key description and whether it is unique.
void AppendIndexKey(std::string& Key, TVmxRelation& R) {
  AppendBytes(Key, &R);
  AppendBytes(Key, R.DataFile->LayoutGeneration());
  AppendBytes(Key, R.IndexCount);
  for (int I = 1; I <= R.IndexCount; ++I) {
    TIndexFile* Idx = R.Indexes[std::size_t(I)];
    if (Idx == nullptr) {
      Key += '\0';
      continue;
    }
    Key += '\1';
    Key += Idx->FileName;
    Key += '\0';
    const bool Ready = R.IndexReady(I, false);
    Key += Ready ? '\1' : '\0';
    if (!Ready) continue;
    Key.append(reinterpret_cast<const char*>(Idx->Description.KeyDesc.Bytes), sizeof Idx->Description.KeyDesc.Bytes);
    Key += Idx->Unique != 0 ? '\1' : '\0';
  }
}

}  // namespace

bool VmxIndexSpecsKey(TRelationHandle Relation, std::string& Key) {
  Key.clear();
  TVmxRelation* R = FlatRelation(Relation);
  if (R == nullptr || R->DataFile == nullptr) return false;
  // Made at every open of a table: one allocation rather than one per doubling.
  Key.reserve(64 + std::size_t(std::max<int>(R->IndexCount, 0)) * 128);
  AppendIndexKey(Key, *R);
  return true;
}

bool VmxColumnSpecsKey(SmallInt Cursor, std::string& Key) {
  Key.clear();
  TVmxCursor* C = AnyCursor(Cursor);
  if (C == nullptr) return false;
  // Made at every open of a table: one allocation rather than one per doubling.
  Key.reserve(C->Columns.size() * 48 + 512);
  std::vector<TVmxRelation*> Keyed;
  for (const TVmxColumn& Column : C->Columns) {
    // Columns of the cursor's own making, relation and link fields (which name other tables) and
    // fields with a formula or a range (texts of their own) are described afresh every time.
    TVmxRelation* R = Column.Kind == 0 ? C->Session->RelationOfSlot(Byte(Column.ColumnSlot)) : nullptr;
    if (R == nullptr || R->DataFile == nullptr) return false;
    const int F = R->DataFile->FieldNoOfColumn(Column.Source);
    if (F < 1 || F > R->DataFile->FieldCount) return false;
    const TVmxFieldDesc& D = R->DataFile->Desc(F);
    if (D.FieldType == vftRelation || D.FieldType == vftLink || (D.Flags & (vffFormula | vffRange)) != 0) return false;
    AppendBytes(Key, R);
    AppendBytes(Key, R->DataFile->LayoutGeneration());
    AppendBytes(Key, Column.ColumnSlot);
    AppendBytes(Key, Column.Source);
    Key += Column.Desc.Name;
    Key += '\0';
    // An auto-increment field's description names its index.
    if (D.FieldType == vftAutoInc && std::find(Keyed.begin(), Keyed.end(), R) == Keyed.end()) {
      Keyed.push_back(R);
      AppendIndexKey(Key, *R);
    }
  }
  return !Key.empty();
}

SmallInt VmxGetColumnType(SmallInt Cursor, SmallInt Column) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  if (Column < 1 || Column > C->ColumnCount()) return VmxCode::UnknownColumn;
  return SmallInt(C->ColumnType(Column));
}

SmallInt VmxGetColumnValue(SmallInt Cursor, const void* Row, SmallInt Column, SmallInt Format,
                           void* Value, Integer MaxLen, Integer& Length) {
  TVmxCursor* C = AnyCursor(Cursor);
  Length = 0;
  if (!C) return VmxCode::InvalidCursorHandle;
  if (Column < 1 || Column > C->ColumnCount() || Row == nullptr || Value == nullptr) return VmxCode::UnknownColumn;
  // Texts: MaxLen characters and the zero.
  const Integer Room = Format == VmxValue::Text ? MaxLen + 1 : Format == VmxValue::WideText ? 2 * (MaxLen + 1) : MaxLen;
  bool NotNull = false;
  const SmallInt E = C->GetColumnValue(static_cast<const Byte*>(Row), Column, NotNull, Room, Value, Format);
  if (E != 0) return E;
  if (!NotNull) return VmxCode::NoError;
  switch (Format) {
    case VmxValue::Text: Length = Integer(std::strlen(static_cast<const char*>(Value))); break;
    case VmxValue::WideText: Length = Integer(std::char_traits<char16_t>::length(static_cast<const char16_t*>(Value))); break;
    case VmxValue::Int32: Length = 4; break;
    case VmxValue::Float: Length = 8; break;
    case VmxValue::Int64: Length = 8; break;
    default: Length = Integer(C->Columns[std::size_t(Column - 1)].Desc.Size); break;
  }
  // An empty text counts as an empty column.
  return VmxCode::NoError;
}

namespace {

// The table column Column of Cursor's flat browser and the description of its field, for the
// place look-ups below: VmxCode::NoError with Col and Desc set, 1 when the column is not one a
// browser reads from the row's bytes (no flat browser, not a table column, no such field, or a
// level-1 table when NotLevel1), or the error code of a wrong cursor or column.
SmallInt ColumnAndField(SmallInt Cursor, SmallInt Column, bool NotLevel1, const TVmxColumn*& Col,
                        const TVmxFieldDesc*& Desc) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  if (Column < 1 || Column > C->ColumnCount()) return VmxCode::UnknownColumn;
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return 1;
  Col = &B->Columns[std::size_t(Column - 1)];
  if (Col->Kind != 0) return 1;
  const TVmxDataFile& D = *B->Relation()->DataFile;
  const int F = D.FieldNoOfColumn(Col->Source);
  if (F < 1 || F > D.FieldCount || (NotLevel1 && D.Level == 1)) return 1;
  Desc = &D.Desc(F);
  return VmxCode::NoError;
}

}  // namespace

// The conditions are those under which a browser reads the column as text straight from the row's
// bytes (TVmxBrowser::GetColumnValue and the text case of FieldDataToValue): a table column of a
// string field with storage, outside level 1.
SmallInt VmxGetColumnTextPlace(SmallInt Cursor, SmallInt Column, Integer& Offset, Integer& MaxChars) {
  Offset = 0;
  MaxChars = 0;
  const TVmxColumn* Col = nullptr;
  const TVmxFieldDesc* Desc = nullptr;
  if (const SmallInt R = ColumnAndField(Cursor, Column, true, Col, Desc); R != VmxCode::NoError) return R == 1 ? 0 : R;
  if (Desc->FieldType != vftString || !FieldHasStorage(*Desc)) return 0;
  Offset = Col->Offset;
  MaxChars = std::max(FieldValueBytes(*Desc) - 1, 0);
  return 1;
}

namespace {
// Where a table column's value lies in the row (Offset) and its empty marker's byte (Marker, -1:
// none), for a column whose field type Accepts takes and whose storage holds at least MinBytes;
// 1 when it is such a column, 0 when it is not, or the error.
template <typename TAccepts>
SmallInt ColumnValuePlace(SmallInt Cursor, SmallInt Column, TAccepts Accepts, Integer MinBytes, Integer& Offset,
                          Integer& Marker) {
  Offset = 0;
  Marker = -1;
  const TVmxColumn* Col = nullptr;
  const TVmxFieldDesc* Desc = nullptr;
  if (const SmallInt R = ColumnAndField(Cursor, Column, false, Col, Desc); R != VmxCode::NoError) return R == 1 ? 0 : R;
  if (!Accepts(Desc->FieldType) || !FieldHasStorage(*Desc) || FieldValueBytes(*Desc) < MinBytes) return 0;
  Offset = Col->Offset;
  if (FieldHasNullMarker(*Desc)) Marker = Col->Offset + Integer(Desc->Size);
  return 1;
}
}  // namespace

// The conditions are those under which a browser reads the column as a number straight from the
// row's bytes (the 4-byte case of FieldDataToValue): a table column of a date, memo or blob field
// with storage of at least four bytes.
SmallInt VmxGetColumnNumberPlace(SmallInt Cursor, SmallInt Column, Integer& Offset, Integer& Marker) {
  return ColumnValuePlace(
      Cursor, Column,
      [](TVmxFieldType T) { return T == vftDate || T == vftMemo || T == vftWideMemo || T == vftBlob; }, 4, Offset,
      Marker);
}

// As FieldDataToValue reads an integer as a number: its four bytes, empty only by its marker.
SmallInt VmxGetColumnIntegerPlace(SmallInt Cursor, SmallInt Column, Integer& Offset, Integer& Marker) {
  return ColumnValuePlace(
      Cursor, Column, [](TVmxFieldType T) { return T == vftInteger || T == vftAutoInc; }, 4, Offset, Marker);
}

// As FieldDataToValue reads a date-time as a number: the stamp's eight bytes, empty by its marker
// or a date of 0.
SmallInt VmxGetColumnDateTimePlace(SmallInt Cursor, SmallInt Column, Integer& Offset, Integer& Marker) {
  return ColumnValuePlace(Cursor, Column, [](TVmxFieldType T) { return T == vftDateTime; }, 8, Offset, Marker);
}

Double VmxColumnDateTimeAt(const void* Row, Integer Offset, Integer Marker, bool& Null) {
  const auto* Bytes = static_cast<const Byte*>(Row);
  const TVmxTimeStamp Stamp = StampFromBytes(Bytes + Offset);
  Null = Stamp.Date == 0 || (Marker >= 0 && Bytes[Marker] == 0);
  return Stamp.Date == 0 ? 0.0 : StampToDateTime(Stamp);
}

SmallInt VmxGetColumnText(SmallInt Cursor, const char* Expression, char* Text, Integer MaxLen) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  std::string Name = FlatString(Expression);
  if (!Name.empty() && Name[0] == '$') Name.erase(0, 1);
  std::string Value;
  const SmallInt E = C->GetFieldText(Name, MaxLen, Value);
  if (E != 0) return VmxCode::InvalidExpression;
  FlatCopyText(Value, Text, MaxLen);
  return VmxCode::NoError;
}

SmallInt VmxGetLinkText(SmallInt Cursor, const void* Row, SmallInt Column, char* Buffer, Integer MaxLen) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  if (Row == nullptr) return VmxCode::UnknownColumn;
  std::string Text;
  const SmallInt E = C->GetLinkText(static_cast<const Byte*>(Row), Column, MaxLen, Text);
  if (E == -10) return VmxCode::UnknownColumn;
  if (E != 0) return -23;
  FlatCopyText(Text, Buffer, MaxLen);
  return VmxCode::NoError;
}

SmallInt VmxGetLinkTextByName(SmallInt Cursor, const char* FieldName, char* Buffer, Integer MaxLen) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  const SmallInt Column = B->ColumnByName(FlatString(FieldName));
  if (Column < 0) return VmxCode::UnknownColumn;
  std::vector<Byte> Row(std::size_t(std::max<Integer>(B->RowSize, B->RowSizeOfColumns())) + 1);
  B->GetRow(Row.data());
  return VmxGetLinkText(Cursor, Row.data(), Column, Buffer, MaxLen);
}

Integer VmxGetAutoIncValue(SmallInt Cursor) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  Integer Value = 0;
  if (B->Relation()->DataFile->GetAutoIncValue(B->Row.data(), Value) < 0) return 0;
  return Value;
}

SmallInt VmxSetAutoIncValue(SmallInt Cursor, Integer Value) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::NoError;
  TVmxDataFile& D = *B->Relation()->DataFile;
  for (int F = 1; F <= D.FieldCount; ++F)
    if (D.Desc(F).FieldType == vftAutoInc) {
      D.SetColumnLongInt(B->Row.data(), D.ColumnOfField(F), Value);
      break;
    }
  return VmxCode::NoError;
}

SmallInt VmxCanModify(SmallInt Cursor) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  return C->CanModify() ? 1 : 0;
}

SmallInt VmxGetTableLevel(SmallInt Cursor) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  TVmxRelation* R = TableOf(*C);
  return R ? R->DataFile->Level : VmxCode::InvalidRelationHandle;
}

SmallInt VmxGetTableNameOfCursor(SmallInt Cursor, char* Buffer, Integer MaxLen, bool WithExtension) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  return VmxGetTableName(B->Handle, Buffer, MaxLen, WithExtension);
}

SmallInt VmxSetRecordMovedCallback(SmallInt Cursor, TVmxRecordMovedCallback Callback) {
  if (!AnyCursor(Cursor)) return VmxCode::InvalidCursorHandle;
  SetFlatRecordMovedCallback(Cursor, Callback);
  return VmxCode::NoError;
}

// ---- Editing ---------------------------------------------------------------------------------------

SmallInt VmxInitRecord(SmallInt Cursor, void* Buffer) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  if (Buffer) B->GetDefaultRow(static_cast<Byte*>(Buffer));
  return VmxCode::NoError;
}

SmallInt VmxPutRecord(SmallInt Cursor, const void* Buffer) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  if (Buffer) B->PutRow(static_cast<const Byte*>(Buffer));
  return VmxCode::NoError;
}

SmallInt VmxSetColumnValue(SmallInt Cursor, void* Row, SmallInt Column, SmallInt Type,
                           const void* Value, bool Null) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  if (Row == nullptr || (Value == nullptr && !Null)) return VmxCode::UnknownColumn;
  return B->SetColumnData(static_cast<Byte*>(Row), Column, Null, Value, Type);
}

SmallInt VmxEnumOrdinal(SmallInt Cursor, SmallInt Column, const char* Text) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  if (Column < 1 || Column > B->ColumnCount()) return VmxCode::UnknownColumn;
  return SmallInt(B->Relation()->FindEnumValue(B->Columns[std::size_t(Column - 1)].Source, FlatString(Text)));
}

SmallInt VmxBeginInsert(SmallInt Cursor) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  if (B->LinkCursor == 0) return B->Insert();
  // A detail cursor: the link columns come from the master's current record.
  TVmxBrowser* M = FlatBrowser(B->LinkCursor);
  if (!M) return VmxCode::InvalidCursorHandle;
  return B->InsertLinked(*M);
}

SmallInt VmxPostInsert(SmallInt Cursor) { return BrowserStep(Cursor, &TVmxBrowser::PostInsert); }

SmallInt VmxCancelInsert(SmallInt Cursor) { return BrowserStep(Cursor, &TVmxBrowser::CancelInsert); }

namespace {

// Begins an edit of the cursor's current record (Begin: Edit or EditAgain), unless another cursor
// of the connection holds it.
SmallInt BeginEditOf(SmallInt Cursor, SmallInt (TVmxBrowser::*Begin)()) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  if (B->RecNo() <= 0) return VmxCode::RecordInvalid;
  if (HeldByOtherCursor(Cursor, B->Handle, B->RecNo())) {
    B->Session->Fail(105, B->Relation()->DataFile->FileName);
    return VmxCode::TableAccessNotPossible;
  }
  return (B->*Begin)();
}

}  // namespace

SmallInt VmxBeginEdit(SmallInt Cursor) { return BeginEditOf(Cursor, &TVmxBrowser::Edit); }

SmallInt VmxBeginEditAgain(SmallInt Cursor) { return BeginEditOf(Cursor, &TVmxBrowser::EditAgain); }

SmallInt VmxPostEdit(SmallInt Cursor) { return BrowserStep(Cursor, &TVmxBrowser::PostEdit); }

SmallInt VmxCancelEdit(SmallInt Cursor) { return BrowserStep(Cursor, &TVmxBrowser::CancelEdit); }

SmallInt VmxDeleteRecord(SmallInt Cursor) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  if (B->RecNo() <= 0 || B->RecNo() > B->RecordCount()) return VmxCode::RecordInvalid;
  if (HeldByOtherCursor(Cursor, B->Handle, B->RecNo())) return VmxCode::TableAccessNotPossible;
  return DeleteCurrentRecord(*B, Cursor);
}

// ---- Orders, filters, searches -----------------------------------------------------------------------

SmallInt VmxSetIndex(SmallInt Cursor, const char* IndexName) {
  TVmxBrowser* B = FlatBrowserMade(Cursor);
  return B ? B->SetIndexOrder(FlatString(IndexName)) : VmxCode::InvalidCursorHandle;
}

SmallInt VmxSetOrderByName(SmallInt Cursor, const char* OrderName, bool UseMarks) {
  // Rows kept in memory have no orders of their own: the table made of them has.
  TVmxCursor* C = FlatBrowserMade(Cursor);
  if (C == nullptr) C = AnyCursor(Cursor);
  return C ? C->SetAccessOrder(FlatString(OrderName), UseMarks) : VmxCode::InvalidCursorHandle;
}

SmallInt VmxSetFilterCondition(SmallInt Cursor, const char16_t* Condition, Byte Flags) {
  TVmxBrowser* B = FlatBrowserMade(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  std::string Code;
  const std::u16string Text = WideOf(Condition);
  if (!Text.empty() && B->CompileCondition(Code, Text) != 0) return VmxCode::SearchConditionInvalid;
  TFlatFilter& F = Filters[std::size_t(Cursor - 1)];
  F.Code = Code;
  F.Mode = Flags;
  // A filter that is on takes the new condition when it is switched on again; one that is off
  // gets its list for searches through the filter when a search first needs it.
  if (!F.On) F.IdleListStale = true;
  return VmxCode::NoError;
}

SmallInt VmxActivateFilter(SmallInt Cursor, bool On) {
  TVmxBrowser* B = FlatBrowserMade(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  TFlatFilter& F = Filters[std::size_t(Cursor - 1)];
  F.Wanted = On;
  // Switching off ends a keyword search as well; whoever switches on again searches again.
  if (!On) F.HasKeywords = false;
  F.On = On && (!F.Code.empty() || F.HasKeywords);
  if (F.On) {
    B->FilterCondition = F.Code;
    B->FilterMode = F.Mode;
  } else {
    // Back to the order the cursor has without a filter.
    B->ClearFilter();
    if (!B->MarksAsFilter && B->LinkCursor == 0 && B->OrderKind == 1) B->OrderKind = B->OrderIndex != 0 ? 2 : 0;
  }
  const Integer E = B->Refresh();
  if (E < 0) return SmallInt(E);
  if (!F.On && !B->MarksAsFilter && B->LinkCursor == 0) F.IdleListStale = true;
  if (F.On && F.HasKeywords && ApplyKeywords(*B, F) >= 0) B->OrderKind = 1;
  if (B->OrderKind == 1 && !MarkListContains(B->FilterList, B->RecNo())) {
    // The record the cursor stood on left the list (another connection changed or deleted it
    // since the list was made): the cursor goes on from its place in the list's order.
    if (B->RecNo() <= 0 || B->PlaceNearRow(B->RecNo()) == 0) B->First();
    else B->ReadCurrent();
  } else if (B->CurrentGone()) {
    if (B->PlaceNearRow(B->RecNo()) != 0) B->ReadCurrent();
  } else if (B->RecNo() > 0) {
    B->ReadCurrent();
  }
  return VmxCode::NoError;
}

Integer VmxSearch(SmallInt Cursor, const char16_t* Condition, Byte Flags, TVmxProgressCallback Progress) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  // The low bits of the flags say what a match does: 1 marks it, 5 stops on the first one.
  const Integer Found = C->MarkWhere(WideOf(Condition), SmallInt(Flags), FlatProgress(Progress));
  if (Found <= 0) return Found;
  const int Action = Flags & 0x0F;
  if (Action == 4 || Action == 5) C->ReadCurrent();
  else C->FindMarked(1, true);
  return Found;
}

namespace {

// The search of VmxSearchExtreme on B, with the condition's code made by Compile (0 when made).
template <class TCompile>
Integer SearchExtreme(TVmxBrowser* B, const char* Column, bool Largest, TCompile&& Compile) {
  TVmxRelation* R = B->Relation();
  TVmxSession& S = *B->Session;
  TVmxCoreSolver* Solver = S.Services ? S.Services->Solver : nullptr;
  if (R == nullptr || Solver == nullptr) return VmxCode::SearchConditionInvalid;
  const int Field = R->FieldNoByName(FlatString(Column));
  if (Field <= 0) return VmxCode::UnknownColumn;
  // A cursor that shows only some rows (a filter list, a key range, the rows linked to a master)
  // might be answered by a row it does not show: such a search is left to the caller's walk.
  if (B->OrderKind == 1 || B->RangeLow || B->RangeHigh || B->IsDetail) return VmxCode::IndexNotFound;
  R->SaveState();
  const TRelationHandle Previous = S.CurrentHandle();
  ActivateRelation(B->Handle);
  // Texts compare as in the SQL dialect's conditions: case ignored, no wildcard.
  const Byte Flags = S.Services->CompareFlags;
  S.Services->CompareFlags = 0;
  std::string Code;
  Integer Result = Compile(*R, Code) != 0 ? Integer(VmxCode::SearchConditionInvalid) : 0;
  // The walk and the row it finds are read under one read lock, which also follows what other
  // connections wrote since this one last looked.
  const bool Locked = Result == 0 && R->LockRead() == 0;
  if (Result == 0 && !Locked) Result = VmxCode::TableLocked;
  SmallInt Index = -1;
  TVmxKeyBuffer Row;
  if (Result == 0) {
    const Byte Slots[1] = {B->Slot};
    bool Damaged = false;
    // A damaged index is the caller's error, not a search left to it: its own walk might not
    // read the index, and the answer would then stand on a table whose index misleads the next
    // search.
    Result = ExtremeRowFromIndex(*R, Field, Largest, Code, *Solver, Slots, Index, Row, &Damaged)
                 ? Row.RecNo()
                 : Integer(Damaged ? -TIndexFile::DamagedError : VmxCode::IndexNotFound);
  }
  S.Services->CompareFlags = Flags;
  R->RestoreState();
  S.SetCurrentRelation(Previous);
  if (Result > 0) {
    B->CurrentRecNo = Result;
    if (B->ReadCurrent() != 0) Result = VmxCode::IndexNotFound;
  }
  if (Locked) R->UnlockRead();
  return Result;
}

// A text as the language's code holds a literal of it.
void AppendTextLiteralCode(std::string& Code, std::u16string_view Text) {
  Code += static_cast<char>(opWideText);
  auto put = [&Code](Word V) {
    Code += static_cast<char>(V & 0xFF);
    Code += static_cast<char>(V >> 8);
  };
  put(Word(Text.size()));
  for (const char16_t C : Text) put(Word(C));
}

// The code of "$Column = " compiled for a text column of a table cursor, kept for the next searches
// of the same kind: the column's name means the same field while the cursor's table keeps its file
// and its layout (a new layout draws a number no other layout of the process had) and the cursor
// its slot. The literal after it is the only part that changes from one search to the next. A few
// are kept, for the few tables a piece of work searches by turns (a status change: the board by the
// person's name, the history by the person's log-on).
struct TEqualityPrefix {
  const TVmxRelation* Relation = nullptr;
  Cardinal Layout = 0;
  Byte Slot = 0;
  std::string Column;
  std::string Code;
};
constexpr std::size_t KeptEqualityPrefixes = 8;
thread_local std::array<TEqualityPrefix, KeptEqualityPrefixes> EqualityPrefixes;
thread_local std::size_t NextEqualityPrefix = 0;

// The code of the condition "$Key = Text" (Text a literal, whatever it holds) for B's table R, as
// B's compile makes it: 0 with Code, or the compile's error.
SmallInt EqualityCode(TVmxBrowser& B, TVmxRelation& R, const std::string& Key, const std::u16string& Text,
                      std::string& Code) {
  const int KeyField = R.FieldNoByName(Key);
  // The name compiles to the code of the cursor's column of that name: kept only when that column
  // is the table's own text field of the name (column names are unique, case ignored), whose code
  // is the same for every cursor of the table in the slot.
  const TVmxColumn* C = KeyField > 0 && KeyField <= R.DataFile->FieldCount && KeyField <= B.ColumnCount()
                            ? &B.Columns[std::size_t(KeyField - 1)]
                            : nullptr;
  const bool Plain = C != nullptr && C->Kind == 0 && C->ColumnSlot == B.Slot &&
                     R.FieldNoOfColumn(C->Source) == KeyField && R.DataFile->Desc(KeyField).FieldType == vftString &&
                     AnsiSameText(ExtractIdentifier(C->Desc.Name), Key) && Text.size() < 65535;
  if (Plain) {
    for (const TEqualityPrefix& P : EqualityPrefixes) {
      if (P.Relation == &R && P.Layout == R.DataFile->LayoutGeneration() && P.Slot == B.Slot && P.Column == Key) {
        Code = P.Code;
        AppendTextLiteralCode(Code, Text);
        return 0;
      }
    }
  }
  const SmallInt Compiled = B.CompileCondition(Code, Variant("$" + Key + " = ").AsWideString() + QuoteLiteralW(Text));
  if (Compiled != 0 || !Plain) return Compiled;
  // The code is kept when it ends in the literal as written above (a text without quotes is
  // one literal): what comes before it is the comparison with the field.
  std::string Literal;
  AppendTextLiteralCode(Literal, Text);
  const bool OneLiteral = Text.find_first_of(u"'\"") == std::u16string::npos;
  if (OneLiteral && Code.size() > Literal.size() && Code.ends_with(Literal)) {
    EqualityPrefixes[NextEqualityPrefix] = TEqualityPrefix{&R, R.DataFile->LayoutGeneration(), B.Slot, Key,
                                                           Code.substr(0, Code.size() - Literal.size())};
    NextEqualityPrefix = (NextEqualityPrefix + 1) % KeptEqualityPrefixes;
  }
  return 0;
}

}  // namespace

Integer VmxSearchExtreme(SmallInt Cursor, const char16_t* Condition, const char* Column, bool Largest) {
  TVmxBrowser* B = FlatBrowserMade(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  return SearchExtreme(B, Column, Largest,
                       [&](TVmxRelation&, std::string& Code) { return B->CompileCondition(Code, WideOf(Condition)); });
}

Integer VmxSearchExtremeEqual(SmallInt Cursor, const char* KeyColumn, const char16_t* Value, const char* Column,
                              bool Largest) {
  TVmxBrowser* B = FlatBrowserMade(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  const std::string Key = FlatString(KeyColumn);
  const std::u16string Text = WideOf(Value);
  return SearchExtreme(B, Column, Largest,
                       [&](TVmxRelation& R, std::string& Code) { return EqualityCode(*B, R, Key, Text, Code); });
}

Integer VmxSearchEqual(SmallInt Cursor, const char* KeyColumn, const char16_t* Value, Byte Flags,
                       TVmxProgressCallback Progress) {
  const std::string Key = FlatString(KeyColumn);
  const std::u16string Text = WideOf(Value);
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (B == nullptr) {
    const std::u16string Condition = Variant("$" + Key + " = ").AsWideString() + QuoteLiteralW(Text);
    return VmxSearch(Cursor, Condition.c_str(), Flags, Progress);
  }
  // As a search with the condition's text: the records that meet it marked, from the table's
  // state as it was, which stays.
  TVmxRelation* R = B->Session->RelationOfSlot(B->Slot);
  if (R == nullptr) return -17;
  R->SaveState();
  const TRelationHandle Previous = B->Session->CurrentHandle();
  ActivateRelation(B->Handle);
  std::string Code;
  const Integer Found =
      EqualityCode(*B, *R, Key, Text, Code) != 0 ? -44 : B->MarkByCode(Code, SmallInt(Flags), FlatProgress(Progress));
  R->RestoreState();
  B->Session->SetCurrentRelation(Previous);
  if (Found <= 0) return Found;
  const int Action = Flags & 0x0F;
  if (Action == 4 || Action == 5) B->ReadCurrent();
  else B->FindMarked(1, true);
  return Found;
}

Integer VmxSearchFullText(SmallInt Cursor, const void* Request, bool Narrow, TVmxProgressCallback) {
  TVmxBrowser* B = FlatBrowserMade(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  if (Request == nullptr) return VmxCode::InvalidExpression;
  // The request is packed without alignment: its wide texts are read byte by byte.
  const Byte* P = static_cast<const Byte*>(Request);
  auto text = [&P]() {
    std::string T(reinterpret_cast<const char*>(P));
    P += T.size() + 1;
    return T;
  };
  auto wide = [&P]() {
    std::u16string T;
    for (char16_t Ch = char16_t(P[0] | (P[1] << 8)); Ch != 0; Ch = char16_t(P[0] | (P[1] << 8))) {
      T.push_back(Ch);
      P += 2;
    }
    P += 2;
    return T;
  };
  const std::string KeywordTable = text();
  std::vector<Byte> Slots;
  for (std::string Name = text(); !Name.empty(); Name = text())
    if (Slots.size() < std::size_t(FullTextRelationTables)) Slots.push_back(B->Session->FindRelation(Name));
  const std::u16string Keywords = wide();
  const std::u16string WordChars = wide();
  wide();  // the further text carries nothing for this search
  const SmallInt Tag = SmallInt(P[0] | (P[1] << 8));
  const Byte KeywordSlot = B->Session->FindRelation(KeywordTable);
  if (KeywordSlot == 0) return VmxCode::InvalidRelationHandle;
  if (B->MarksAsFilter) return B->SearchFullText(KeywordSlot, Keywords, Narrow, Tag, Integer(Slots.size()), Slots, WordChars);
  // The keywords become part of the cursor's filter: its list is the matches while the filter is
  // on, and they are applied again whenever the list is built anew.
  TFlatFilter& F = Filters[std::size_t(Cursor - 1)];
  TFlatFilter Search = F;
  Search.Keywords = TKeywordSearch{KeywordSlot, Keywords, Narrow, Tag, Slots, WordChars};
  Search.HasKeywords = true;
  const Integer Found = ApplyKeywords(*B, Search);
  if (Found < 0) return Found;
  F = Search;
  if (F.Wanted) {
    F.On = true;
    B->OrderKind = 1;
    if (!MarkListContains(B->FilterList, B->RecNo())) B->First();
    else B->ReadCurrent();
  }
  return Found;
}

SmallInt VmxTranslateCondition(SmallInt Cursor, const char16_t* Condition, char16_t* Buffer, Integer MaxLen) {
  // A condition over rows kept in memory is read as it is over the table made of them.
  TVmxCursor* C = Condition != nullptr && *Condition != 0 ? FlatBrowserMade(Cursor) : nullptr;
  if (C == nullptr) C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  const std::u16string Where = WideOf(Condition);
  std::u16string Native;
  SmallInt Result = VmxCode::NoError;
  if (!Where.empty()) {
    // A SELECT over the cursor's columns and tables whose WHERE is the condition; the parser
    // renders that WHERE in the native language.
    std::string Columns, Tables;
    for (int Col = 1; Col <= C->ColumnCount(); ++Col) {
      std::string Name;
      C->GetColumnName(Col, Name);
      if (!Columns.empty()) Columns += ",";
      const std::size_t Dot = Name.find('.');
      Columns += Dot == std::string::npos ? "$" + Name : "$" + Name.substr(0, Dot) + ".$" + Name.substr(Dot + 1);
      Columns += " AS \"" + Name.substr(Dot == std::string::npos ? 0 : Dot + 1) + "\"";
    }
    for (Byte Slot = 1; Slot <= MaxSessionSlot; ++Slot) {
      TVmxRelation* R = TableInSet(Slot, C->ReadTables) ? C->Session->RelationOfSlot(Slot) : nullptr;
      if (R == nullptr) continue;
      std::string Name = R->DataFile->FileName;
      if (const std::size_t Dot = Name.rfind('.'); Dot != std::string::npos) Name.erase(Dot);
      if (!Tables.empty()) Tables += ", ";
      Tables += Name;
    }
    const std::u16string Text = Wide(("SELECT " + Columns + " FROM " + Tables + " WHERE ").c_str()) + Where;
    std::string Narrow;
    for (char16_t Ch : Text) Narrow.push_back(Ch < 256 ? char(Ch) : '?');
    TSqlParser Parser;
    Parser.Text = Text;
    TVmxServices& Services = *C->Session->Services;
    C->DefineColumnAliases();
    try {
      std::unique_ptr<TVmxSqlCommand> Command = Parser.ParseFirst(C->Session);
      auto* Select = dynamic_cast<TVmxSqlSelectCommand*>(Command.get());
      if (Select == nullptr || !Select->Where) {
        Services.SetError(46, "");
        Result = VmxCode::InvalidExpression;
      } else {
        TVmxSqlSession Columns(*C->Session);
        Select->ColumnSource = &Columns;
        Select->ResolveTypes();
        Native = Select->Where->GetNativeText();
        Select->ColumnSource = nullptr;
      }
    } catch (ESqlParser& E) {
      Services.SetPositionedError(E.ErrorNumber, E.Detail, true, Narrow, SmallInt(E.Position));
      Result = VmxCode::InvalidExpression;
    } catch (ESqlCommand& E) {
      Services.SetError(E.ErrorNumber, E.Detail);
      Result = VmxCode::InvalidExpression;
    }
    C->ClearColumnAliases();
  }
  if (Buffer != nullptr) {
    const std::size_t N = std::min<std::size_t>(Native.size(), std::size_t(std::max<Integer>(MaxLen, 0)));
    std::copy_n(Native.begin(), N, Buffer);
    Buffer[N] = u'\0';
  }
  return Result;
}

SmallInt VmxCompileCondition(SmallInt Cursor, void* Compiled, const char16_t* Condition, Integer BufSize) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  std::string Code;
  const SmallInt E = B->CompileCondition(Code, WideOf(Condition));
  if (E != 0) return E;
  if (Compiled == nullptr || Int64(BufSize) < Int64(Code.size()) + 4) return VmxCode::BufferTooSmall;
  auto* Out = static_cast<Byte*>(Compiled);
  LePutInteger(Out, Integer(Code.size()));
  if (!Code.empty()) std::memcpy(Out + 4, Code.data(), Code.size());
  return VmxCode::NoError;
}

SmallInt VmxEvalCondition(SmallInt Cursor, const void* Compiled) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  if (Compiled == nullptr) return VmxCode::NoError;
  const auto* In = static_cast<const Byte*>(Compiled);
  const Integer Length = LeGetInteger(In);
  if (Length <= 0) return VmxCode::NoError;
  TVmxConditionLanguage* Language = ConditionLanguage();
  if (Language == nullptr) return B->Session->Fail(98, "");
  // The cursor's row is the table's current record while the condition runs.
  TVmxRelation* R = B->Relation();
  std::vector<Byte> Kept(R->RecordBuffer(), R->RecordBuffer() + R->DataFile->RecordSize);
  const Integer KeptRecNo = R->CurrentRecNo();
  std::memcpy(R->RecordBuffer(), B->Row.data(), std::min<std::size_t>(B->Row.size(), Kept.size()));
  R->SetCurrentRecNo(B->RecNo());
  bool Holds = false;
  const SmallInt E = Language->EvaluateCondition(*B->Session, B->Slot,
                                                 std::string(reinterpret_cast<const char*>(In + 4), std::size_t(Length)), Holds);
  std::memcpy(R->RecordBuffer(), Kept.data(), Kept.size());
  R->SetCurrentRecNo(KeptRecNo);
  if (E != 0) return SmallInt(E > 0 ? -E : E);
  return Holds ? 0 : 1;
}

SmallInt VmxCompareBookmarks(SmallInt Cursor, const char* OrderName, Integer RecNo1, Integer RecNo2) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  const std::string Order = FlatString(OrderName);
  if (Order == VmxMarkOrderName) {
    // The order a filtered cursor shows: its filter list. A record outside it compares by number.
    const Integer P1 = MarkListIndexOf(C->FilterList, RecNo1), P2 = MarkListIndexOf(C->FilterList, RecNo2);
    return P1 >= 0 && P2 >= 0 ? Compared(P1, P2) : Compared(RecNo1, RecNo2);
  }
  if (Order == VmxRecNoOrderName) return Compared(RecNo1, RecNo2);
  TVmxRelation* R = TableOf(*C);
  if (!R) return VmxCode::IndexNotFound;
  int I = -1;
  if (const SmallInt E = LockIndexForReading(*R, Order, I); E != 0) return E;
  // The two records are read apart from the cursor, whose position stays as it is.
  const TVmxKeyDesc& Desc = R->Indexes[std::size_t(I)]->Description.KeyDesc;
  std::vector<Byte> Record(R->DataFile->RecordSize);
  TVmxKeyBuffer K1, K2, Scratch;
  SmallInt Result;
  if (RecNo1 < 1 || RecNo1 > R->GetRecordCount() ||
      R->ReadRecordInto(RecNo1, Record.data(), Scratch, 0, aoRecordNumber) != 0) {
    Result = 0;
  } else {
    R->BuildKey(SmallInt(I), Record.data(), K1, RecNo1, Desc);
    if (RecNo2 < 1 || RecNo2 > R->GetRecordCount() ||
        R->ReadRecordInto(RecNo2, Record.data(), Scratch, 0, aoRecordNumber) != 0) {
      Result = 2;
    } else {
      R->BuildKey(SmallInt(I), Record.data(), K2, RecNo2, Desc);
      Byte Dup = 1;
      if (R->KeyLessThan(K1, K2, Dup, Desc)) Result = 0;
      else if (Dup = 1, R->KeyLessThan(K2, K1, Dup, Desc)) Result = 2;
      else Result = 1;
    }
  }
  R->UnlockRead();
  return Result;
}

// ---- Memo and blob transfer --------------------------------------------------------------------------

Integer VmxBeginMemoRead(SmallInt Cursor, const char* Column) {
  TVmxCursor* C = AnyCursor(Cursor);
  return C ? C->BeginMemoRead(FlatString(Column)) : VmxCode::InvalidCursorHandle;
}

Integer VmxBeginBlobRead(SmallInt Cursor, const char* Column) {
  TVmxCursor* C = AnyCursor(Cursor);
  return C ? C->BeginBlobRead(FlatString(Column)) : VmxCode::InvalidCursorHandle;
}

Integer VmxReadMemo(SmallInt Cursor, void* Buffer, Integer Count) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  if (Buffer == nullptr && Count > 0) return VmxCode::NoBlobTransfer;
  return C->ReadTransferChunk(Buffer, Count);
}

Integer VmxReadBlob(SmallInt Cursor, void* Buffer, Integer Count) { return VmxReadMemo(Cursor, Buffer, Count); }

Int64 VmxMemoGeneration(SmallInt Cursor, SmallInt Column, Integer& Block) {
  Block = 0;
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C || Column < 1 || Column > C->ColumnCount()) return -1;
  return C->MemoGeneration(C->Columns[std::size_t(Column - 1)].Source, Block);
}

SmallInt VmxReadMemoText(SmallInt Cursor, SmallInt Column, std::string& Text, Integer MaxLen) {
  Text.clear();
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  if (Column < 1 || Column > C->ColumnCount()) return -10;
  if (C->TransferColumn != 0) return -55;
  const SmallInt e = C->ReadMemo(C->Columns[std::size_t(Column - 1)].Source, Text, MaxLen);
  if (e != 0) Text.clear();
  return e;
}

SmallInt VmxEndMemoRead(SmallInt Cursor) {
  TVmxCursor* C = AnyCursor(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  if (C->TransferColumn == 0 || C->TransferWriting) return VmxCode::NoBlobTransfer;
  return C->EndTransferRead();
}

SmallInt VmxEndBlobRead(SmallInt Cursor) { return VmxEndMemoRead(Cursor); }

Integer VmxBeginMemoWrite(SmallInt Cursor, const char* Column) { return VmxBeginBlobWrite(Cursor, Column); }
Integer VmxWriteMemo(SmallInt Cursor, const void* Buffer, Integer Count) { return VmxWriteBlob(Cursor, Buffer, Count); }
Integer VmxEndMemoWrite(SmallInt Cursor) { return VmxEndBlobWrite(Cursor); }

// ---- Linked records and n:m relations ------------------------------------------------------------------

Integer VmxFindByKeyText(SmallInt Cursor, const char* IndexName, const char* KeyText, bool& Exact) {
  Exact = true;
  TVmxBrowser* B = FlatBrowserMade(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  TVmxRelation* R = B->Relation();
  int I = -1;
  if (const SmallInt E = LockIndexForReading(*R, FlatString(IndexName), I); E != 0) return E;
  B->SyncToRelation(false);
  const std::string Text = FlatString(KeyText);
  TVmxKeyBuffer Searched;
  R->ParseKeyText(I, Wide(Text.c_str()), Searched, Byte(','), 0);
  TIndexFile& Idx = *R->Indexes[std::size_t(I)];
  TVmxKeyBuffer Found = Searched;
  Found.SetRecNo(0);
  bool Ok = Idx.FindKey(Found) == 0;
  // A cursor walking a record list sees only the records in it.
  while (Ok && B->OrderKind == 1 && !MarkListContains(B->FilterList, Found.RecNo())) Ok = Idx.FindNext(Found) == 0;
  Integer Result;
  if (!Ok || Found.RecNo() <= 0) {
    Exact = false;
    Result = VmxCode::RecordNotFound;
  } else {
    // Exact when the key matches over the parts the text gave.
    TVmxKeyDesc Given = Idx.Description.KeyDesc;
    if (!Given.IsExpression()) {
      const int Parts = 1 + int(std::count(Text.begin(), Text.end(), ','));
      for (int P = Parts + 1; P <= MaxKeyParts; ++P) Given.SetPart(P, 0, 0, 0);
    }
    Exact = R->KeysEqual(Searched, Found, Given);
    B->CurrentRecNo = Found.RecNo();
    if (B->OrderKind == 2 && B->OrderIndex == I) B->CurrentKey = Found;
    B->ReadCurrent();
    Result = Found.RecNo();
  }
  R->UnlockRead();
  return Result;
}

SmallInt VmxSetKeyRange(SmallInt Cursor, const char* Low, const char* High) {
  TVmxBrowser* B = FlatBrowserMade(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  if (Low == nullptr || *Low == '\0') {
    B->ClearRange();
  } else {
    if (B->OrderKind != 2) return VmxCode::IndexNotFound;
    B->SetRange(Wide(Low), Wide(High));
  }
  B->First();
  return 0;
}

SmallInt VmxBeginRelationScan(SmallInt Cursor) {
  if (!AnyCursor(Cursor)) return VmxCode::InvalidCursorHandle;
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  TVmxSession& S = *B->Session;
  Byte Previous = S.CurrentSlot;
  S.Services->Stack->Push(&Previous, 1);
  S.SetCurrentRelation(B->Handle);
  ScanTables[std::size_t(Cursor - 1)] = B->ReadTables;
  S.LockTables(false, B->ReadTables);
  return VmxCode::NoError;
}

SmallInt VmxEndRelationScan(SmallInt Cursor) {
  if (!AnyCursor(Cursor)) return VmxCode::InvalidCursorHandle;
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  TVmxSession& S = *B->Session;
  Byte Previous = 0;
  S.Services->Stack->Pop(&Previous, 1);
  if (Previous != 0 && S.IsOpenSlot(Previous)) S.SetCurrentRelation(S.HandleOfSlot(Previous));
  S.UnlockTables(false, ScanTables[std::size_t(Cursor - 1)]);
  ScanTables[std::size_t(Cursor - 1)] = 0;
  return VmxCode::NoError;
}

SmallInt VmxSetRelationMember(SmallInt Cursor, Integer OwnerId, Integer OldId, Integer NewId) {
  TVmxBrowser* B = FlatBrowser(Cursor);
  if (!B) return VmxCode::InvalidCursorHandle;
  if (OldId > 0 && OldId == NewId) return VmxCode::NoError;
  TVmxDataFile& D = *B->Relation()->DataFile;
  if (OldId < 1) {
    B->Insert();
    D.SetColumnLongInt(B->Row.data(), 1, OwnerId);
    D.SetColumnLongInt(B->Row.data(), 2, NewId);
    return B->PostInsert();
  }
  // The owner's rows: the one linked to OldId is changed.
  for (SmallInt R = B->First(); R == 1 || R == 0; R = B->MoveBy(1)) {
    Integer Owner = 0, Linked = 0;
    D.GetColumnLongInt(B->Row.data(), 1, Owner);
    D.GetColumnLongInt(B->Row.data(), 2, Linked);
    if (Owner != OwnerId || Linked != OldId) continue;
    if (NewId < 1) return DeleteCurrentRecord(*B, Cursor);
    SmallInt E = B->Edit();
    if (E != 0) return E;
    D.SetColumnLongInt(B->Row.data(), 2, NewId);
    return B->PostEdit();
  }
  return VmxCode::RecordNotFound;
}
