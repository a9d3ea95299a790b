// The data-set component's records: finding its database, opening and closing its cursor, record
// buffers and bookmarks, navigation, reading and writing field values and blobs, and editing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/dataset/VmxDataSet.h"
#include "engine/session/VmxEng.h"
#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxDiskFull.h"
#include "engine/storage/VmxTableFormat.h"
#include "engine/storage/qzUtils.h"
#include "framework/os/Files.h"
#include "framework/rtl/DateUtils.h"
#include "engine/dataset/VmxDataSetText.h"

using VmxDataSetText::ToWide;

// What follows the engine row and the calculated fields in every record buffer.
struct TVmxDataSet::TRecInfo {
  // The sequence number when the cursor is sequenced, else the record number.
  Integer RecNo = 0;
  TBookmarkFlag BookmarkFlag = bfCurrent;
  // The record number.
  Integer Bookmark = 0;
  // The engine reported that the record was deleted.
  bool Deleted = false;
  // An inserted record that waits in the cursor's queue for the table's write lock.
  bool Pending = false;
  std::vector<TBlobCacheItem> Blobs;
};

namespace {

constexpr Integer BlobChunk = 4096;


Integer AlignUp(Integer N) { return (N + 15) & ~15; }

}  // namespace

// ---- Life and the database ---------------------------------------------------------------------------------

TVmxDataSet::TVmxDataSet(TComponent* AOwner) : TDataSet(AOwner), FFieldDefsVmx(new TVmxFieldDefs(this)) {}

TVmxDataSet::~TVmxDataSet() {
  if (Active()) {
    try {
      Close();
    } catch (...) {
      // The cursor is gone with the data set either way; a close that failed leaves nothing to undo.
    }
  }
  if (FCursor > 0) VmxCloseCursor(FCursor);
  FCursor = 0;
  FFieldDefsVmx.reset();
}

void TVmxDataSet::SetDatabaseName(const std::string& Value) {
  std::string Name = Value;
  if (!Name.empty() && (Name.back() == '\\' || Name.back() == '/')) Name.pop_back();
  if (Name == FDatabaseName) return;
  const bool Reading = ComponentState().Contains(csLoading) || ComponentState().Contains(csReading);
  const bool WasActive = Active() && !Reading;
  if (WasActive) Close();
  FDatabase = nullptr;
  FDatabaseName = Name;
  if (WasActive) Open();
}

TVmxDatabase* TVmxDataSet::GetDatabase() {
  TVmxDatabase* Default = TVmxDatabase::Default();
  if (!FDatabase) {
    Integer I = FindDatabaseIndex(FDatabaseName, nullptr);
    if (I >= 0) FDatabase = dynamic_cast<TVmxDatabase*>(DatabaseList().GetItem(I));
  }
  if (!FDatabase && !FDatabaseName.empty() && IsExistingFile(FDatabaseName)) {
    // A compound database file named directly: a database of its own for it.
    const std::string Location = TVmxDatabase::AbsoluteLocation(FDatabaseName);
    DatabaseList().Acquire();
    try {
      for (Integer I = 0, N = DatabaseList().GetCount(); I < N && !FDatabase; ++I) {
        auto* D = dynamic_cast<TVmxDatabase*>(DatabaseList().GetItem(I));
        if (D && D->GetDatabaseName().empty() && D != Default && D->Location() == Location) FDatabase = D;
      }
    } catch (...) {
      DatabaseList().Release();
      throw;
    }
    DatabaseList().Release();
    if (!FDatabase) {
      auto* D = new TVmxDatabase(nullptr);
      D->Temporary = true;
      D->SetLocation(FDatabaseName);
      D->SetDatabaseName(FDatabaseName);
      FDatabase = D;
    }
  }
  if (!FDatabase) FDatabase = Default;
  if (!FDatabase->Connected()) FDatabase->Open();
  return FDatabase;
}

std::string TVmxDataSet::Directory() {
  TVmxDatabase* D = GetDatabase();
  // The database found by name (ignoring case) gives the folder; only a data set that fell back to
  // another database uses its own name as the folder.
  if (AnsiSameText(D->GetDatabaseName(), FDatabaseName)) return D->Directory();
  return FDatabaseName;
}

std::string TVmxDataSet::Version() const {
  const Integer V = VmxGetVersion();
  return Format("%d.%d.%d/%d.%d.%d", {4, 3, 6, V / 1000, V % 1000 / 100, V % 10});
}

void TVmxDataSet::RaiseIfError(Integer Code, const std::string& Action) {
  if (Code >= 0) return;
  const SmallInt Session = FDatabase ? FDatabase->Session() : CursorSessionNo(FCursor);
  RaiseDatabaseError(Session, Action, static_cast<SmallInt>(Code));
}

// A read that fails because a file of the table is gone (its folder renamed away, a share
// unmounted) is raised even where the caller asked for no check: a refresh that took it for a
// vanished record would look for the rows around it, find none either, and show the table empty
// until the folder is back. Any other failure's engine error is taken and dropped, as the caller
// asked.
void TVmxDataSet::RaiseIfFileGone(SmallInt Code) {
  const SmallInt Session = FDatabase ? FDatabase->Session() : CursorSessionNo(FCursor);
  SmallInt ErrorNo = 0;
  SmallInt Condition = 0;
  char Detail[256];
  if (VmxGetLastError(Session, ErrorNo, Detail, 255, &Condition) != 0) return;
  // A file gone, its folder out of reach or its network share lost: the rows read before stay what
  // the data set shows, and the caller hears why none could be read now.
  if (ErrorNo != -FileNotFoundEngineError && ErrorNo != -errFolderUnreachable && ErrorNo != -errShareLost) return;
  // The engine cursor may not have reached the record the data set set it to: the next read sets
  // it again.
  CursorPosChanged();
  RaiseEngineError("Fetching record", Code, ErrorNo, Detail, Condition);
}

// ---- Record buffers ----------------------------------------------------------------------------------------

TVmxDataSet::TRecInfo* TVmxDataSet::RecInfo(char* Buffer) const {
  return std::launder(reinterpret_cast<TRecInfo*>(Buffer + FInfoOffset));
}

char* TVmxDataSet::AllocRecordBuffer() {
  char* B = new char[static_cast<size_t>(FBufferSize)]();
  TRecInfo* Info = new (B + FInfoOffset) TRecInfo;
  Info->Blobs.resize(static_cast<size_t>(BlobFieldCount()));
  return B;
}

void TVmxDataSet::FreeRecordBuffer(char*& Buffer) {
  if (!Buffer) return;
  RecInfo(Buffer)->~TRecInfo();
  delete[] Buffer;
  Buffer = nullptr;
}

TVmxDataSet::TBlobCacheItem* TVmxDataSet::BlobCache(char* Buffer, TField* Field) {
  if (!Buffer || !Field || !Field->IsBlob() || Field->FieldKind() != fkData) return nullptr;
  std::vector<TBlobCacheItem>& Blobs = RecInfo(Buffer)->Blobs;
  const auto I = static_cast<size_t>(Field->Offset());
  return I < Blobs.size() ? &Blobs[I] : nullptr;
}

// Every row a walk reads empties its buffer's cache: a note's memory is kept for the next row's
// note (a board reads one in every few rows), a large value's is given back.
static void ClearBlobCache(std::vector<TVmxDataSet::TBlobCacheItem>& Blobs) {
  constexpr std::size_t kKeptBytes = 4096;
  for (auto& B : Blobs) {
    if (B.Value.capacity() > kKeptBytes)
      std::string().swap(B.Value);
    else
      B.Value.clear();
    B.Modified = false;
    B.Loaded = false;
  }
}

void TVmxDataSet::ClearCalcFields(char* Buffer) {
  if (CalcFieldsSize() > 0) std::memset(Buffer + FRecordSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TVmxDataSet::GetBookmarkData(char* Buffer, void* Data) {
  const Integer B = RecInfo(Buffer)->Bookmark;
  std::memcpy(Data, &B, 4);
}

void TVmxDataSet::SetBookmarkData(char* Buffer, const void* Data) {
  Integer B;
  std::memcpy(&B, Data, 4);
  RecInfo(Buffer)->Bookmark = B;
}

TBookmarkFlag TVmxDataSet::GetBookmarkFlag(char* Buffer) { return RecInfo(Buffer)->BookmarkFlag; }

void TVmxDataSet::SetBookmarkFlag(char* Buffer, TBookmarkFlag Value) { RecInfo(Buffer)->BookmarkFlag = Value; }

TBookmark TVmxDataSet::MakeBookmark(Integer RecNo) {
  TBookmark B(4, '\0');
  std::memcpy(B.data(), &RecNo, 4);
  return B;
}

Integer TVmxDataSet::RecordBufferCount() {
  // The window, the spare buffer behind it and the buffers a resync reads into.
  return Active() || State() == dsOpening ? HeldBufferCount() : 0;
}

Integer TVmxDataSet::BufferRecordNumber(Integer Index) {
  char* B = HeldBuffer(Index);
  return B ? RecInfo(B)->Bookmark : 0;
}

void TVmxDataSet::MarkBufferDeleted(Integer Index) {
  if (char* B = HeldBuffer(Index)) RecInfo(B)->Deleted = true;
}

void TVmxDataSet::SetBufferRecordNumber(Integer Index, Integer RecNo) {
  char* B = HeldBuffer(Index);
  if (!B) return;
  TRecInfo* Info = RecInfo(B);
  Info->Bookmark = RecNo;
  if (!IsSequenced()) Info->RecNo = RecNo;
}

bool TVmxDataSet::RecordPending() {
  char* B = ActiveBuffer();
  return B && Active() && !IsEmpty() && RecInfo(B)->Pending;
}

bool TVmxDataSet::RecordDeletedElsewhere() {
  char* B = ActiveBuffer();
  return B && Active() && !IsEmpty() && RecInfo(B)->Deleted;
}

// ---- Opening and closing -----------------------------------------------------------------------------------

void TVmxDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery && FCursor <= 0) OpenEngineCursor();
  TDataSet::OpenCursor(InfoQuery);
}

void TVmxDataSet::InternalOpen() {
  OpenEngineCursor();
  FCanModifyFlag = VmxCanModify(FCursor) > 0;
  VmxSetRecordMovedCallback(FCursor, VmxRecordMovedCallback);
  GetDatabase()->RegisterClient(this);
  SetBookmarkSize(4);
  FieldDefs()->SetUpdated(false);
  FieldDefs()->Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  TakeFieldLayout();
  FRecordSize = VmxGetRecordSize(FCursor);
  FInfoOffset = AlignUp(FRecordSize + CalcFieldsSize());
  FBufferSize = FInfoOffset + static_cast<Integer>(sizeof(TRecInfo));
  FCrack = 1;
  FPendingRow.clear();
  FFilterApplied = false;
  if (!FWideFilter.empty() || !FWordFilter.empty()) ApplyFilterIfNeeded();
}

void TVmxDataSet::TakeFieldLayout() {
  FFieldTypes.clear();
  FColumnPlaces.clear();
  for (Integer I = 0; I < FieldCount(); ++I) {
    TField* F = Fields()->Fields(I);
    const Integer No = F->FieldNo();
    if (No <= 0) continue;
    if (size_t(No) >= FFieldTypes.size()) {
      FFieldTypes.resize(size_t(No) + 1, dtUnknown);
      FColumnPlaces.resize(size_t(No) + 1);
    }
    FFieldTypes[size_t(No)] = LookUpFieldDataType(F);
    TColumnPlace& P = FColumnPlaces[size_t(No)];
    P = TColumnPlace{};
    const TVmxDataType Type = FFieldTypes[size_t(No)];
    if (Type == dtString && VmxGetColumnTextPlace(FCursor, static_cast<SmallInt>(No), P.Offset, P.MaxChars) != 1)
      P = TColumnPlace{};
    if ((Type == dtDate || Type == dtMemo || Type == dtBlob || Type == dtWideMemo) &&
        VmxGetColumnNumberPlace(FCursor, static_cast<SmallInt>(No), P.NumberOffset, P.Marker) != 1)
      P = TColumnPlace{};
    // Integers and date-times read from the row's bytes too: a walk reading every field of every
    // row would otherwise go through the engine's column read for each.
    if ((Type == dtInteger || Type == dtAutoInc) &&
        VmxGetColumnIntegerPlace(FCursor, static_cast<SmallInt>(No), P.NumberOffset, P.Marker) != 1)
      P = TColumnPlace{};
    if (Type == dtDateTime &&
        VmxGetColumnDateTimePlace(FCursor, static_cast<SmallInt>(No), P.NumberOffset, P.Marker) != 1)
      P = TColumnPlace{};
    P.Field = F;
    // A string field's buffer holds at most 256 characters of the column's text.
    P.TextCut = std::min(P.MaxChars, std::clamp<Integer>(F->DataSize() - 1, 0, 256));
  }
}

const TVmxDataSet::TColumnPlace* TVmxDataSet::NumberPlace(TField* Field) const {
  const auto No = size_t(std::max<Integer>(Field->FieldNo(), 0));
  if (No == 0 || No >= FColumnPlaces.size() || FColumnPlaces[No].NumberOffset < 0 || FColumnPlaces[No].Field != Field)
    return nullptr;
  return &FColumnPlaces[No];
}

void TVmxDataSet::InternalClose() {
  FEngineEditLost = false;
  if (FDatabase) FDatabase->UnRegisterClient(this);
  BindFields(false);
  FFieldTypes.clear();
  FColumnPlaces.clear();
  if (DefaultFields()) DestroyFields();
  ClearRelationLists();
  FPendingRow.clear();
  FMemoTexts.clear();
  if (FCursor > 0) VmxCloseCursor(FCursor);
  FCursor = 0;
}

bool TVmxDataSet::DefsAsMade() {
  TFieldDefs* Defs = FieldDefs();
  TCollection* Items = FFieldDefsVmx.get();
  if (FDefsAsMade.empty() || Defs->Count() != Integer(FDefsAsMade.size()) ||
      Items->Count() != Integer(FDefsAsMade.size()))
    return false;
  for (std::size_t I = 0; I < FDefsAsMade.size(); ++I) {
    const TDefAsMade& M = FDefsAsMade[I];
    TFieldDef* Def = Defs->Items(Integer(I));
    auto* Item = static_cast<TVmxFieldDef*>(Items->Items(Integer(I)));
    if (Def->ID() != M.ID || Def->Name() != M.Name || Def->DataType() != M.Type || Def->Size() != M.Size ||
        Def->Precision() != M.Precision || !(Def->Attributes() == M.Attributes) ||
        Def->InternalCalcField() != M.InternalCalc || Def->FieldNo() != M.FieldNo || Item->DefID() != M.ItemDefID ||
        Item->FieldNo != M.ItemFieldNo || Item->Expression != M.Expression || Item->Specification != M.Specification ||
        Item->DataTypeVmx() != M.VmxType)
      return false;
  }
  return true;
}

void TVmxDataSet::NoteDefsAsMade() {
  TFieldDefs* Defs = FieldDefs();
  TCollection* Items = FFieldDefsVmx.get();
  FDefsAsMade.clear();
  if (Defs->Count() != Items->Count()) return;
  for (Integer I = 0; I < Defs->Count(); ++I) {
    TFieldDef* Def = Defs->Items(I);
    auto* Item = static_cast<TVmxFieldDef*>(Items->Items(I));
    FDefsAsMade.push_back(TDefAsMade{Def->ID(), Def->Name(), Def->DataType(), Def->Size(), Def->Precision(),
                                     Def->Attributes(), Def->InternalCalcField(), Def->FieldNo(), Item->DefID(),
                                     Item->FieldNo, Item->Expression, Item->Specification, Item->DataTypeVmx()});
  }
}

void TVmxDataSet::InternalInitFieldDefs() {
  // The engine describes the columns as when the definitions were made from its description, and
  // they are as made: they stand. Their collection hears of it as of definitions made again.
  std::string Key;
  const bool Keyed = VmxColumnSpecsKey(FCursor, Key);
  if (Keyed && Key == FDescribedColumns && DefsAsMade()) {
    if (!ComponentState().Contains(csLoading) && !ComponentState().Contains(csDestroying)) DefChanged(FieldDefs());
    return;
  }
  const SmallInt Count = VmxGetColumnCount(FCursor);
  FDescribedColumns.clear();
  FDefsAsMade.clear();
  FFieldDefsVmx->Clear();
  FieldDefs()->Clear();
  for (SmallInt Col = 1; Col <= Count; ++Col) {
    TFieldSpec Spec;
    RaiseIfError(VmxGetColumnSpec(FCursor, Col, Spec), "Reading Data");
    const TVmxDataType Type = EngineTypeToVmxDataType(Spec.FieldType);
    TVmxFieldDef* Item = FFieldDefsVmx->Add(Spec.Name, Type, false, 0);
    TFieldDef* Def = Item->FieldDef();
    Item->FieldNo = Col;
    Def->SetFieldNo(Col);
    Def->SetInternalCalcField((Spec.Flags & 1) != 0);
    bool Required = (Spec.Flags & 8) == 0;
    switch (Type) {
      case dtString: case dtWideString:
        Def->SetSize(Spec.Size);
        Required = false;
        break;
      case dtDate: case dtMemo: case dtBlob: case dtDateTime: case dtWideMemo:
        Required = false;
        break;
      case dtFloat:
        Def->SetPrecision(Spec.Size);
        break;
      case dtEnum:
        Item->Specification = Spec.Spec;
        Def->SetSize(20);
        Required = false;
        break;
      case dtAutoInc: {
        Item->Specification = Spec.Spec;
        TFieldAttributes A = Def->Attributes();
        A.Include(faReadonly);
        Def->SetAttributes(A);
        Required = (Spec.Flags & 8) != 0;
        break;
      }
      case dtLink: case dtRelation:
        Def->SetSize(255);
        Item->Specification = Spec.Spec;
        Required = false;
        break;
      case dtGuid:
        Def->SetSize(38);
        break;
      default:
        break;
    }
    Def->SetRequired(Required);
    if (Spec.Flags & 1) Item->Expression = Spec.FormulaOrRange;
  }
  if (Keyed) FDescribedColumns = std::move(Key);
  NoteDefsAsMade();
}

// ---- Getting records ---------------------------------------------------------------------------------------

void TVmxDataSet::ReadRecordInto(char* Buffer) {
  // The row and its numbers in one call (a walk reads every row this way).
  Integer RecNo = 0;
  Integer SeqNo = 0;
  const SmallInt Read = VmxReadRecordAt(FCursor, Buffer, RecNo, SeqNo);
  if (Read < 0) RaiseIfError(Read, "Fetching record");
  TRecInfo* Info = RecInfo(Buffer);
  // A data set above may number its rows otherwise (a filter of its own, in force or not yet):
  // its own rule decides, as GetRecNo's reader and SetRecNo take the number.
  Info->RecNo = Read == 1 && IsSequenced() ? SeqNo : RecNo;
  Info->BookmarkFlag = bfCurrent;
  Info->Bookmark = RecNo;
  Info->Deleted = false;
  Info->Pending = false;
  ClearBlobCache(Info->Blobs);
}

bool TVmxDataSet::FilterAccepts(char* Buffer, bool OwnFilter) {
  bool Accept = true;
  char* Saved = FFilterBuffer;
  FFilterBuffer = Buffer;
  TDataSetState Old = SetTempState(dsFilter);
  try {
    if (OwnFilter && OnFilterRecord()) OnFilterRecord()(this, Accept);
    if (Accept && HasLayerFilters()) Accept = LayerFiltersAccept(Buffer);
  } catch (...) {
    RestoreState(Old);
    FFilterBuffer = Saved;
    throw;
  }
  RestoreState(Old);
  FFilterBuffer = Saved;
  return Accept;
}

TGetResult TVmxDataSet::GetRecord(char* Buffer, TGetMode GetMode, bool DoCheck) {
  for (;;) {
    TGetResult Result = grOK;
    Integer Code = 0;
    if (GetMode == gmCurrent && !FPendingRow.empty()) {
      // A posted insert that waits in the engine's queue: shown as what was inserted, marked
      // pending, until the data set scrolls.
      std::memcpy(Buffer, FPendingRow.data(), static_cast<size_t>(FRecordSize));
      TRecInfo* Info = RecInfo(Buffer);
      Info->RecNo = 0;
      Info->BookmarkFlag = bfCurrent;
      Info->Bookmark = 0;
      Info->Deleted = false;
      Info->Pending = true;
      ClearBlobCache(Info->Blobs);
      GetCalcFields(Buffer);
      return grOK;
    }
    switch (GetMode) {
      case gmCurrent:
        if (FCrack == 1)
          Result = grBOF;
        else if (FCrack == 2)
          Result = grEOF;
        else if ((Code = VmxSkip(FCursor, 0)) < 0)
          Result = grError;
        break;
      case gmNext:
        if (FCrack == 1 && FOpenUnread) {
          // An open that reads no row (nor takes a lock to read one): the data set shows none until
          // it is positioned.
          Result = grEOF;
        } else if (FCrack == 1) {
          Code = VmxFirst(FCursor);
          if (Code > 0) FCrack = 0;
          else if (Code == VmxCode::RecordNotFound) { Result = grEOF; FCrack = 2; }
          else Result = grError;
        } else if (FCrack == 2) {
          // Past the last row nothing follows, wherever the engine cursor was left (an append
          // refused by its new-record event leaves it on the first row it read back).
          Result = grEOF;
        } else {
          Code = VmxSkip(FCursor, 1);
          if (Code == VmxCode::RecordNotFound) { Result = grEOF; FCrack = 2; }
          else if (Code < 0) Result = grError;
          else FCrack = 0;
        }
        break;
      case gmPrior:
        if (FCrack == 1 && FOpenUnread) {
          Result = grBOF;
        } else if (FCrack == 2) {
          Code = VmxLast(FCursor);
          if (Code > 0) FCrack = 0;
          else if (Code == VmxCode::RecordNotFound) { Result = grBOF; FCrack = 1; }
          else Result = grError;
        } else {
          Code = VmxSkip(FCursor, -1);
          if (Code == VmxCode::RecordNotFound) { Result = grBOF; FCrack = 1; }
          else if (Code < 0) Result = grError;
          else FCrack = 0;
        }
        break;
    }
    if (Result != grOK) {
      std::memset(Buffer, 0, static_cast<size_t>(FRecordSize + CalcFieldsSize()));
      ClearBlobCache(RecInfo(Buffer)->Blobs);
      if (Result == grError && DoCheck) RaiseIfError(Code < 0 ? Code : VmxCode::UnknownError, "Fetching record");
      if (Result == grError && Code < 0) RaiseIfFileGone(static_cast<SmallInt>(Code));
      return Result;
    }
    ReadRecordInto(Buffer);
    if (FCrack == 1) RecInfo(Buffer)->BookmarkFlag = bfBOF;
    if (FCrack == 2) RecInfo(Buffer)->BookmarkFlag = bfEOF;
    GetCalcFields(Buffer);
    const bool OwnFilter = Filtered() && static_cast<bool>(OnFilterRecord());
    if ((OwnFilter || HasLayerFilters()) && !FilterAccepts(Buffer, OwnFilter)) {
      if (GetMode == gmCurrent) return grError;
      continue;
    }
    return grOK;
  }
}

bool TVmxDataSet::GetCurrentRecord(char* Buffer) {
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  return VmxReadRecord(FCursor, Buffer) == 0;
}

// ---- Navigation --------------------------------------------------------------------------------------------

void TVmxDataSet::InternalFirst() {
  FPendingRow.clear();
  VmxFirst(FCursor);
  FCrack = 1;
}

void TVmxDataSet::InternalLast() {
  FPendingRow.clear();
  if (State() == dsBrowse || State() == dsBlockRead) VmxLast(FCursor);
  FCrack = 2;
}

void TVmxDataSet::InternalSetToRecord(char* Buffer) {
  TRecInfo* Info = RecInfo(Buffer);
  // A pending row has no record of its own yet, and the row being inserted is the engine cursor's
  // own new record: for both the engine cursor stays where it is.
  const bool Inserting = State() == dsInsert && Buffer == ActiveBuffer();
  if (!Info->Pending && !Inserting) {
    if (!Info->Deleted) {
      const Integer Placed =
          IsSequenced() ? VmxGoToSequenceNo(FCursor, Info->RecNo) : VmxGoToRecord(FCursor, Info->Bookmark);
      // A cursor left where it was would read another record as this one (from the records it
      // keeps) while the table's files are gone.
      if (Placed < 0) RaiseIfFileGone(static_cast<SmallInt>(Placed));
    }
    // Another connection deleted the buffer's record (found now or before): its number may be
    // another record's by now, moved into its place. The cursor goes on from the deleted record's
    // place in the order instead.
    if (Info->Deleted) VmxPlaceNearRow(FCursor, Buffer, Info->Bookmark);
  }
  FCrack = Info->BookmarkFlag == bfBOF ? 1 : Info->BookmarkFlag == bfEOF ? 2 : 0;
}

void TVmxDataSet::InternalGotoBookmark(const void* Bookmark) {
  Integer RecNo;
  std::memcpy(&RecNo, Bookmark, 4);
  FPendingRow.clear();
  RaiseIfError(VmxGoToRecord(FCursor, RecNo), "Going to bookmark");
  FCrack = 0;
}

bool TVmxDataSet::BookmarkValid(const TBookmark& Value) {
  if (Value.size() < 4 || FCursor <= 0) return false;
  Integer RecNo;
  std::memcpy(&RecNo, Value.data(), 4);
  // The engine lowers a number beyond the table to the last record: only landing on the record
  // itself makes the bookmark valid.
  const Integer Reached = VmxGoToRecord(FCursor, RecNo);
  CursorPosChanged();
  return Reached >= 0 && Reached == RecNo && RecNo > 0;
}

Integer TVmxDataSet::GetRecNo() const {
  auto* Self = const_cast<TVmxDataSet*>(this);
  char* B = Self->ActiveBuffer();
  if (!B || !Active() || IsEmpty()) return -1;
  return Self->RecInfo(B)->RecNo;
}

// Positions are sequence numbers in the cursor's order, unless filters of a layer above leave out
// rows (ReadRecordInto numbers the rows it reads alike).
bool TVmxDataSet::IsSequenced() { return FCursor > 0 && !HasLayerFilters() && VmxIsSequenced(FCursor) == 1; }

void TVmxDataSet::SetRecNoImpl(Integer Value) {
  CheckBrowseMode();
  DoBeforeScroll();
  const Integer Reached = IsSequenced() ? VmxGoToSequenceNo(FCursor, Value) : VmxGoToRecord(FCursor, Value);
  if (Reached != Value) {
    CursorPosChanged();
    if (Reached >= 0) DatabaseErrorFmt("Record %d not found", {Value});
    RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Setting to record number %d", {Value},
                          static_cast<SmallInt>(Reached));
  }
  FCrack = 0;
  Resync(TResyncMode{rmCenter});
  DoAfterScroll();
}

Integer TVmxDataSet::GetRecordCount() {
  if (!(Filtered() && OnFilterRecord())) return VmxGetRecordCount(FCursor);
  // Counted one by one through the record filter, then back to where the cursor stood.
  char* Buffer = AllocRecordBuffer();
  const Byte SavedCrack = FCrack;
  const Integer SavedRecNo = VmxGetRecNo(FCursor);
  Integer Count = 0;
  try {
    FCrack = 1;
    while (GetRecord(Buffer, gmNext, true) == grOK) ++Count;
  } catch (...) {
    FreeRecordBuffer(Buffer);
    FCrack = SavedCrack;
    if (SavedRecNo > 0) VmxGoToRecord(FCursor, SavedRecNo);
    CursorPosChanged();
    throw;
  }
  FreeRecordBuffer(Buffer);
  FCrack = SavedCrack;
  if (SavedRecNo > 0) VmxGoToRecord(FCursor, SavedRecNo);
  CursorPosChanged();
  return Count;
}

void TVmxDataSet::DoBeforeScroll() {
  TDataSet::DoBeforeScroll();
  ClearRelationLists();
}

// ---- Reading fields ----------------------------------------------------------------------------------------

char* TVmxDataSet::FieldRecordBuffer() {
  switch (State()) {
    case dsBrowse:
    case dsBlockRead:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
      return ActiveBuffer();
    case dsCalcFields:
    case dsInternalCalc:
      return CalcBuffer();
    case dsFilter:
      return FFilterBuffer;
    default:
      return nullptr;
  }
}

TVmxDataType TVmxDataSet::FieldDataType(TField* Field) {
  if (!Field || Field->FieldNo() <= 0) return dtUnknown;
  // A field of this data set bound at open: its type found then. Fields of another data set (a
  // caller may ask about any field) and the time before the cache is made look it up.
  const auto No = size_t(Field->FieldNo());
  if (No < FFieldTypes.size() && Field->DataSet() == this) return FFieldTypes[No];
  return LookUpFieldDataType(Field);
}

TVmxDataType TVmxDataSet::LookUpFieldDataType(TField* Field) {
  if (!Field || Field->FieldNo() <= 0) return dtUnknown;
  TFieldDefs* Defs = FieldDefs();
  // A field's number is the position of its definition; only definitions changed after the fields
  // were made send the look-up to the names (every field read and write asks, so by name only then).
  Integer I = Field->FieldNo() - 1;
  if (I >= Defs->Count() || !AnsiSameText(Defs->Items(I)->Name(), Field->FieldName())) I = Defs->IndexOf(Field->FieldName());
  if (I < 0) return dtUnknown;
  return FFieldDefsVmx->Items(I)->DataTypeVmx();
}

// The text a string field's buffer read gives (the column's text, cut to the field's size and to
// 256 characters, up to a zero byte), where the engine laid it out in the record buffer.
bool TVmxDataSet::GetStringFieldText(TField* Field, std::string_view& Text, bool& HasValue) {
  const auto No = size_t(std::max<Integer>(Field->FieldNo(), 0));
  if (No == 0 || No >= FColumnPlaces.size()) return false;
  const TColumnPlace& P = FColumnPlaces[No];
  if (P.Offset < 0 || P.Field != Field) return false;
  const char* Row = FieldRecordBuffer();
  HasValue = Row != nullptr;
  if (!Row) return true;
  const std::string_view Stored = VmxColumnTextAt(Row, P.Offset, P.TextCut);
  const void* Zero = std::memchr(Stored.data(), 0, Stored.size());
  Text = Zero ? Stored.substr(0, size_t(static_cast<const char*>(Zero) - Stored.data())) : Stored;
  return true;
}

bool TVmxDataSet::GetFieldData(TField* Field, void* Buffer) {
  char* Row = FieldRecordBuffer();
  if (!Row) return false;
  if (Field->FieldNo() <= 0) {
    const TDataSetState S = State();
    if (S != dsBrowse && S != dsEdit && S != dsInsert && S != dsCalcFields && S != dsBlockRead) return false;
    return GetCalcFieldValue(Row + FRecordSize, Field, Buffer);
  }
  const SmallInt Col = static_cast<SmallInt>(Field->FieldNo());
  const TVmxDataType Type = FieldDataType(Field);
  Integer Length = 0;
  auto Check = [&](Integer Code) {
    if (Code < 0) RaiseIfError(Code, "Reading Data");
  };
  switch (Type) {
    case dtString: case dtEnum: case dtGuid: {
      // Whether the field has a value (a text field always has one, an empty text too): nothing
      // to read when the text lies in the row where the engine laid it out.
      if (Type == dtString && !Buffer && size_t(Field->FieldNo()) < FColumnPlaces.size() &&
          FColumnPlaces[size_t(Field->FieldNo())].Offset >= 0 && FColumnPlaces[size_t(Field->FieldNo())].Field == Field)
        return true;
      if (Type == dtString && Buffer) {
        // Straight into the field's buffer, cut to its size as the column's text is.
        const Integer Max = std::clamp<Integer>(Field->DataSize() - 1, 0, 256);
        static_cast<char*>(Buffer)[0] = '\0';
        Check(VmxGetColumnValue(FCursor, Row, Col, 3, Buffer, Max, Length));
        return true;
      }
      char Text[257] = {};
      Check(VmxGetColumnValue(FCursor, Row, Col, 3, Text, 256, Length));
      if (Type == dtEnum && Length <= 0) return false;
      if (Buffer) {
        const size_t Max = static_cast<size_t>(std::max<Integer>(Field->DataSize() - 1, 0));
        const size_t N = std::min(std::strlen(Text), Max);
        std::memcpy(Buffer, Text, N);
        static_cast<char*>(Buffer)[N] = '\0';
      }
      return true;
    }
    case dtInteger: case dtSmallInt: case dtAutoInc: case dtBlob: case dtWideMemo: case dtMemo: case dtByte:
    case dtBoolean: {
      Integer V = 0;
      // A memo or blob column (a board or grid asks whether it is empty in every row): its block
      // number straight from the row.
      const bool Integral = Type == dtInteger || Type == dtAutoInc;
      const TColumnPlace* P =
          Type == dtMemo || Type == dtBlob || Type == dtWideMemo || Integral ? NumberPlace(Field) : nullptr;
      if (P) {
        bool Null = false;
        V = Integral ? VmxColumnIntegerAt(Row, P->NumberOffset, P->Marker, Null)
                     : VmxColumnNumberAt(Row, P->NumberOffset, P->Marker, Null);
        Length = Null ? 0 : 4;
      } else {
        Check(VmxGetColumnValue(FCursor, Row, Col, 1, &V, 4, Length));
      }
      const bool Has = Type == dtMemo ? V > 0 : Length > 0;
      if (!Has) return false;
      if (Buffer) {
        if (Type == dtSmallInt) {
          const SmallInt S = static_cast<SmallInt>(V);
          std::memcpy(Buffer, &S, 2);
        } else if (Type == dtByte) {
          const SmallInt S = static_cast<SmallInt>(V & 0xFF);
          std::memcpy(Buffer, &S, 2);
        } else if (Type == dtBoolean) {
          const SmallInt S = V != 0 ? -1 : 0;
          std::memcpy(Buffer, &S, 2);
        } else {
          std::memcpy(Buffer, &V, 4);
        }
      }
      return true;
    }
    case dtFloat: {
      double V = 0;
      Check(VmxGetColumnValue(FCursor, Row, Col, 2, &V, 8, Length));
      if (Length <= 0) return false;
      if (Buffer) std::memcpy(Buffer, &V, 8);
      return true;
    }
    case dtDate: case dtDateTime: {
      double V = 0;
      if (const TColumnPlace* P = Type == dtDate ? NumberPlace(Field) : nullptr) {
        // The packed date straight from the row.
        bool Null = false;
        const Integer Packed = VmxColumnNumberAt(Row, P->NumberOffset, P->Marker, Null);
        if (Null) return false;
        V = Double(PackedToDayNumber(Packed) - VmxDateDelta);
      } else if (const TColumnPlace* Q = Type == dtDateTime ? NumberPlace(Field) : nullptr) {
        bool Null = false;
        V = VmxColumnDateTimeAt(Row, Q->NumberOffset, Q->Marker, Null);
        if (Null) return false;
      } else {
        Check(VmxGetColumnValue(FCursor, Row, Col, 2, &V, 8, Length));
        if (Length <= 0) return false;
      }
      const TTimeStamp TS = DateTimeToTimeStamp(V);
      if (Type == dtDate) {
        if (Buffer) std::memcpy(Buffer, &TS.Date, 4);
        return true;
      }
      const double Ms = TimeStampToMSecs(TS);
      if (Ms < 0) return false;
      if (Buffer) std::memcpy(Buffer, &Ms, 8);
      return true;
    }
    case dtTime: {
      Word Minutes = 0;
      Check(VmxGetColumnValue(FCursor, Row, Col, 0, &Minutes, 2, Length));
      if (Length <= 0) return false;
      const Integer Ms = static_cast<Integer>(Minutes) * 60000;
      if (Buffer) std::memcpy(Buffer, &Ms, 4);
      return true;
    }
    case dtLink: {
      char Text[256] = {};
      Check(VmxGetLinkText(FCursor, Row, Col, Text, 255));
      if (Text[0] == '\0') return false;
      if (Buffer) {
        const size_t N = std::min(std::strlen(Text), static_cast<size_t>(std::max<Integer>(Field->DataSize() - 1, 0)));
        std::memcpy(Buffer, Text, N);
        static_cast<char*>(Buffer)[N] = '\0';
      }
      return true;
    }
    case dtRelation: {
      std::string Text;
      auto Own = std::find_if(FRelationLists.begin(), FRelationLists.end(),
                              [&](const auto& P) { return P.first == Field->FieldNo(); });
      std::vector<TRelationEntry> Temp;
      const std::vector<TRelationEntry>* List = &Temp;
      if (Own != FRelationLists.end())
        List = &Own->second;
      else
        ReadRelationList(Row, Field, Temp);
      // Members an edit removes have no text.
      for (const TRelationEntry& E : *List)
        if (!E.Text.empty()) Text += (Text.empty() ? "" : "/") + E.Text;
      if (Text.empty()) return false;
      if (Buffer) {
        const size_t N = std::min({Text.size(), size_t{255}, static_cast<size_t>(std::max<Integer>(Field->DataSize() - 1, 0))});
        std::memcpy(Buffer, Text.data(), N);
        static_cast<char*>(Buffer)[N] = '\0';
      }
      return true;
    }
    case dtWideString: {
      char16_t Text[257] = {};
      Check(VmxGetColumnValue(FCursor, Row, Col, 5, Text, 512, Length));
      if (Buffer) *static_cast<std::u16string*>(Buffer) = std::u16string(Text);
      return true;
    }
    case dtLargeInt: {
      Int64 V = 0;
      Check(VmxGetColumnValue(FCursor, Row, Col, 6, &V, 8, Length));
      if (Length <= 0) return false;
      if (Buffer) std::memcpy(Buffer, &V, 8);
      return true;
    }
    case dtUnknown:
      break;
  }
  return false;
}

bool TVmxDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
  if (Field->DataType() == ftWideString) return GetFieldData(Field, Buffer);
  // A column the row's bytes hold (text, integer, date, date-time): whether it has a value, and a
  // date-time's value as a date-time, straight from the row. A walk that reads every field asks
  // both for each (IsNull, then the value); the answers are those of the reads below.
  if (const auto No = std::size_t(std::max<Integer>(Field->FieldNo(), 0));
      No != 0 && No < FColumnPlaces.size() && FColumnPlaces[No].Field == Field && No < FFieldTypes.size() &&
      Field->DataSet() == this &&
      (!Buffer || (!NativeFormat && Field->DataType() == ftDateTime && FFieldTypes[No] == dtDateTime))) {
    const TColumnPlace& P = FColumnPlaces[No];
    const TVmxDataType Type = FFieldTypes[No];
    if (!Buffer && Type == dtString && P.Offset >= 0) return FieldRecordBuffer() != nullptr;
    if (P.NumberOffset >= 0 && (Type == dtInteger || Type == dtAutoInc || Type == dtDate || Type == dtDateTime)) {
      const char* Row = FieldRecordBuffer();
      if (!Row) return false;
      bool Null = false;
      if (Type == dtInteger || Type == dtAutoInc) {
        VmxColumnIntegerAt(Row, P.NumberOffset, P.Marker, Null);
        return !Null;
      }
      if (Type == dtDate) {
        VmxColumnNumberAt(Row, P.NumberOffset, P.Marker, Null);
        return !Null;
      }
      const double V = VmxColumnDateTimeAt(Row, P.NumberOffset, P.Marker, Null);
      if (Null) return false;
      // The value the native form (milliseconds of the stamp) gives back: the stamp's.
      const TTimeStamp TS = DateTimeToTimeStamp(V);
      if (TimeStampToMSecs(TS) < 0) return false;
      if (Buffer) {
        const double Value = TimeStampToDateTime(TS);
        std::memcpy(Buffer, &Value, sizeof Value);
      }
      return true;
    }
  }
  // A date from the row's bytes as a date-time value (a board shows one in every row), converted
  // from the day as the native form would give it, without the trip through a native buffer.
  if (!NativeFormat && Buffer && Field->DataType() == ftDate && FieldDataType(Field) == dtDate)
    if (const TColumnPlace* P = NumberPlace(Field)) {
      const char* Row = FieldRecordBuffer();
      if (!Row) return false;
      bool Null = false;
      const Integer Packed = VmxColumnNumberAt(Row, P->NumberOffset, P->Marker, Null);
      if (Null) return false;
      const TTimeStamp TS = DateTimeToTimeStamp(Double(PackedToDayNumber(Packed) - VmxDateDelta));
      DataConvert(Field, &TS.Date, Buffer, false);
      return true;
    }
  return TDataSet::GetFieldData(Field, Buffer, NativeFormat);
}

void TVmxDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  if (Field->DataType() == ftWideString) return;
  TDataSet::DataConvert(Field, Source, Dest, ToNative);
}

// ---- Relation lists ----------------------------------------------------------------------------------------

void TVmxDataSet::ReadRelationList(char* Row, TField* Field, std::vector<TRelationEntry>& List) {
  List.clear();
  const SmallInt C = VmxOpenRelationCursor(FCursor, Row, Field->FieldName().c_str());
  if (C <= 0) return;
  VmxBeginRelationScan(C);
  for (Integer R = VmxFirst(C); R >= 0; R = VmxSkip(C, 1)) {
    TRelationEntry E;
    // The linked record's id as stored (the column's text would be the linked record's display
    // text).
    std::vector<char> Member(static_cast<size_t>(std::max<Integer>(VmxGetRecordSize(C), 0)) + 1);
    Integer Length = 0;
    if (VmxReadRecord(C, Member.data()) < 0 || VmxGetColumnValue(C, Member.data(), 2, 1, &E.OldId, 4, Length) < 0)
      E.OldId = 0;
    E.NewId = 0;
    char Link[256] = {};
    VmxGetLinkTextByName(C, "2", Link, 255);
    E.Text = Link;
    List.push_back(std::move(E));
  }
  VmxEndRelationScan(C);
  VmxCloseCursor(C);
}

// ---- Writing fields ----------------------------------------------------------------------------------------

void TVmxDataSet::SetFieldData(TField* Field, const void* Buffer) {
  const TDataSetState S = State();
  if (S != dsEdit && S != dsInsert && S != dsSetKey && S != dsCalcFields && S != dsFilter && S != dsNewValue &&
      S != dsInternalCalc)
    throw EDatabaseError(DBConsts::SNotEditing);
  char* Row = FieldRecordBuffer();
  if (!Row) throw EDatabaseError(DBConsts::SNotEditing);
  if (Field->FieldNo() <= 0) {
    SetCalcFieldValue(Row + FRecordSize, Field, Buffer);
  } else {
    if (S == dsCalcFields) throw EDatabaseError(DBConsts::SNotEditing);
    if (Field->ReadOnly() && S != dsSetKey && S != dsFilter)
      DatabaseErrorFmt(DBConsts::SFieldReadOnly, {Field->DisplayName()});
    Field->Validate(Buffer);
    if (Field->FieldKind() != fkInternalCalc) {
      const SmallInt Col = static_cast<SmallInt>(Field->FieldNo());
      const TVmxDataType Type = FieldDataType(Field);
      auto Set = [&](SmallInt VType, const void* Value, bool Null) {
        RaiseIfError(VmxSetColumnValue(FCursor, Row, Col, VType, Value, Null), "Writing record");
      };
      switch (Type) {
        case dtString: case dtGuid: {
          std::string Text = Buffer ? std::string(static_cast<const char*>(Buffer)) : std::string();
          if (Text.size() > 255) Text.resize(255);
          if (Type == dtGuid)
            Set(3, Text.c_str(), Text.empty());
          else
            Set(3, Text.c_str(), false);
          break;
        }
        case dtInteger: case dtAutoInc: {
          Integer V = 0;
          if (Buffer) std::memcpy(&V, Buffer, 4);
          Set(1, &V, !Buffer);
          break;
        }
        case dtSmallInt: {
          SmallInt V = 0;
          if (Buffer) std::memcpy(&V, Buffer, 2);
          Set(0, &V, !Buffer);
          break;
        }
        case dtFloat: {
          double V = 0;
          if (Buffer) std::memcpy(&V, Buffer, 8);
          Set(2, &V, !Buffer);
          break;
        }
        case dtByte: case dtBoolean: {
          // One byte in the column's own form; a Boolean is stored as 1 for true (the framework
          // hands over -1).
          SmallInt V = 0;
          if (Buffer) std::memcpy(&V, Buffer, 2);
          const Byte B = Type == dtBoolean ? (V != 0 ? 1 : 0) : static_cast<Byte>(V & 0xFF);
          Set(0, &B, !Buffer);
          break;
        }
        case dtDate: {
          double V = 0;
          if (Buffer) {
            TTimeStamp TS;
            std::memcpy(&TS.Date, Buffer, 4);
            TS.Time = 0;
            V = TimeStampToDateTime(TS);
          }
          Set(2, &V, !Buffer);
          break;
        }
        case dtDateTime: {
          double V = 0;
          if (Buffer) {
            double Ms;
            std::memcpy(&Ms, Buffer, 8);
            V = TimeStampToDateTime(MSecsToTimeStamp(Ms));
          }
          Set(2, &V, !Buffer);
          break;
        }
        case dtTime: {
          Integer Minutes = 0;
          if (Buffer) {
            Integer Ms;
            std::memcpy(&Ms, Buffer, 4);
            Minutes = Ms / 60000;
          }
          Word W = static_cast<Word>(Minutes);
          Set(0, &W, !Buffer);
          break;
        }
        case dtEnum: {
          const std::string Text = Buffer ? std::string(static_cast<const char*>(Buffer)) : std::string();
          if (Text.empty()) {
            Integer Zero = 0;
            Set(1, &Zero, true);
            break;
          }
          const Integer Ordinal = VmxEnumOrdinal(FCursor, Col, Text.c_str());
          if (Ordinal <= 0) DatabaseErrorFmt("'%s' is not a valid enumeration value.", {Text});
          Set(1, &Ordinal, false);
          break;
        }
        case dtWideString: {
          std::u16string Text = Buffer ? *static_cast<const std::u16string*>(Buffer) : std::u16string();
          if (Text.size() > 255) Text.resize(255);
          Set(5, Text.c_str(), false);
          break;
        }
        case dtLargeInt: {
          Int64 V = 0;
          if (Buffer) std::memcpy(&V, Buffer, 8);
          Set(0, &V, !Buffer);
          break;
        }
        case dtLink:
          WriteLinkValue(Field, Row, Buffer ? std::string(static_cast<const char*>(Buffer)) : std::string());
          break;
        case dtRelation:
          WriteRelationValue(Field, Row, Buffer ? std::string(static_cast<const char*>(Buffer)) : std::string());
          break;
        case dtMemo: case dtBlob: case dtWideMemo:
        case dtUnknown:
          // Blob values go through the blob stream and are written at post.
          break;
      }
    }
  }
  if (S != dsCalcFields && S != dsFilter && S != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

void TVmxDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
  if (Field->DataType() == ftWideString) {
    SetFieldData(Field, Buffer);
    return;
  }
  TDataSet::SetFieldData(Field, Buffer, NativeFormat);
}

SmallInt TVmxDataSet::OpenLinkedTableCursor(TField* Field, std::string& Spec) {
  TVmxFieldDef* Def = FFieldDefsVmx->Find(Field->FieldName());
  Spec = Def ? Def->Specification : std::string();
  const std::string Linked = TableFileName(Directory(), Spec);
  const TRelationHandle Rel = VmxFindTable(GetDatabase()->Session(), Linked.c_str());
  if (Rel <= 0) DatabaseErrorFmt("Table '%s' must be open to edit link field.", {Spec});
  const SmallInt C = VmxOpenTableCursor(Rel);
  RaiseIfError(C, "Finding linked record");
  return C;
}

void TVmxDataSet::WriteLinkValue(TField* Field, char* Row, const std::string& Text) {
  const SmallInt Col = static_cast<SmallInt>(Field->FieldNo());
  Integer Zero = 0;
  if (Text.empty()) {
    RaiseIfError(VmxSetColumnValue(FCursor, Row, Col, 1, &Zero, true), "Finding linked record");
    return;
  }
  std::string Spec;
  const SmallInt C = OpenLinkedTableCursor(Field, Spec);
  std::string Dir, Base, Ext;
  SplitFileName(Spec, Dir, Base, Ext);
  bool Exact = true;
  Integer RecordId = VmxFindByKeyText(C, (Dir + Base + ".id").c_str(), Text.c_str(), Exact);
  if (RecordId < 1 && RecordId != VmxCode::RecordNotFound) {
    VmxCloseCursor(C);
    RaiseIfError(RecordId, "Finding linked record");
  }
  bool Cancel = !Exact || RecordId < 1;
  if (Cancel && OnResolveLink) OnResolveLink(this, Field->FieldNo(), Text, RecordId, Cancel);
  try {
    if (!Cancel && VmxGoToRecord(C, RecordId) > 0) {
      const Integer Id = VmxGetAutoIncValue(C);
      if (Id < 1) throw EDatabaseError("Linked table has no record id.");
      RaiseIfError(VmxSetColumnValue(FCursor, Row, Col, 1, &Id, false), "Finding linked record");
    } else {
      RaiseIfError(VmxSetColumnValue(FCursor, Row, Col, 1, &Zero, true), "Finding linked record");
    }
  } catch (...) {
    VmxCloseCursor(C);
    throw;
  }
  VmxCloseCursor(C);
}

// The new member list is built aside and taken only when every part resolved, so a failed write
// leaves the list as it was. Entries read from the table keep their position: the n-th text part
// replaces the n-th member, members past the last part are removed at post (new id 0), and parts
// past the old members are added.
void TVmxDataSet::WriteRelationValue(TField* Field, char* Row, const std::string& Text) {
  auto Own = std::find_if(FRelationLists.begin(), FRelationLists.end(),
                          [&](const auto& P) { return P.first == Field->FieldNo(); });
  std::vector<TRelationEntry> List;
  if (Own != FRelationLists.end())
    List = Own->second;
  else
    ReadRelationList(Row, Field, List);
  // Start again from the stored members: earlier writes in this edit are replaced.
  std::erase_if(List, [](const TRelationEntry& E) { return E.OldId < 1; });
  for (TRelationEntry& E : List) {
    E.NewId = 0;
    E.Text.clear();
  }
  if (!Text.empty()) {
    std::string Spec;
    const SmallInt C = OpenLinkedTableCursor(Field, Spec);
    try {
      std::string Dir, Base, Ext;
      SplitFileName(Spec, Dir, Base, Ext);
      const std::string IndexName = Dir + Base + ".id";
      size_t Position = 0;
      for (size_t Start = 0; Start <= Text.size(); ++Position) {
        size_t End = Text.find('/', Start);
        if (End == std::string::npos) End = Text.size();
        const std::string Part = Text.substr(Start, End - Start);
        Start = End + 1;
        bool Exact = true;
        Integer RecordId = VmxFindByKeyText(C, IndexName.c_str(), Part.c_str(), Exact);
        if (RecordId < 0) RaiseIfError(RecordId, "Finding linked record");
        // Only the handler may take a record whose key merely comes near the text: on its own an
        // inexact match would link a record the user did not name.
        if (!Exact && !OnResolveLink) RaiseIfError(VmxCode::RecordNotFound, "Finding linked record");
        bool Cancel = false;
        if (!Exact) OnResolveLink(this, Field->FieldNo(), Part, RecordId, Cancel);
        if (Cancel) break;
        const Integer Found = VmxGoToRecord(C, RecordId);
        if (Found <= 0) RaiseIfError(Found < 0 ? Found : Integer(VmxCode::RecordNotFound), "Finding linked record");
        const Integer Id = VmxGetAutoIncValue(C);
        if (Id < 1) throw EDatabaseError("Linked table has no record id.");
        if (Position >= List.size()) List.push_back(TRelationEntry{});
        List[Position].NewId = Id;
        List[Position].Text = Part;
      }
    } catch (...) {
      VmxCloseCursor(C);
      throw;
    }
    VmxCloseCursor(C);
  }
  if (Own != FRelationLists.end())
    Own->second = std::move(List);
  else
    FRelationLists.emplace_back(Field->FieldNo(), std::move(List));
}

// ---- Blob values -------------------------------------------------------------------------------------------

void TVmxDataSet::TMemoTexts::Begin(Int64 Generation) {
  if (Generation == FGeneration) return;
  // The texts not read at the generation that ends go once they are the larger part; those read
  // then keep their room for the same blocks' texts at the new one.
  if (FUsed - FReadNow > FReadNow) Rebuild(FSlots.size(), FGeneration);
  FGeneration = Generation;
  FReadNow = 0;
}

std::size_t TVmxDataSet::TMemoTexts::SlotOf(Integer Block) const {
  const std::size_t Mask = FSlots.size() - 1;
  std::size_t At = std::size_t((std::uint32_t(Block) * 0x9E3779B1u) >> FShift);
  while (FSlots[At].Block != 0 && FSlots[At].Block != Block) At = (At + 1) & Mask;
  return At;
}

bool TVmxDataSet::TMemoTexts::Find(Integer Block, Int64 Generation, std::string& Text) const {
  if (FSlots.empty()) return false;
  const TSlot& S = FSlots[SlotOf(Block)];
  if (S.Block != Block || S.Generation != Generation) return false;
  Text.assign(FText, S.Offset, S.Length);
  return true;
}

void TVmxDataSet::TMemoTexts::Keep(Integer Block, std::string_view Text) {
  if (FSlots.empty()) Rebuild(64, FGeneration);
  std::size_t At = SlotOf(Block);
  if (FSlots[At].Block == Block && FSlots[At].Generation >= 0) {
    FBytes -= FSlots[At].Length;
    if (FSlots[At].Generation == FGeneration) --FReadNow;
    FSlots[At].Generation = -1;
    FSlots[At].Length = 0;
  }
  if (FBytes + Text.size() > kMemoTextsBytes) return;
  if (FSlots[At].Block != Block) {
    if ((FUsed + 1) * 2 > FSlots.size()) {
      Rebuild(FSlots.size() * 2, -2);
      At = SlotOf(Block);
    }
    FSlots[At] = TSlot{Block, 0, 0, 0, -1};
    ++FUsed;
  }
  if (Text.size() > FSlots[At].Room) {
    // Texts given up leave their bytes behind: once they are the larger part, the texts kept
    // are laid end to end again.
    if (FText.size() > 2 * (FBytes + Text.size()) + 4096) {
      Rebuild(FSlots.size(), -2);
      At = SlotOf(Block);
      FSlots[At] = TSlot{Block, 0, 0, 0, -1};
      ++FUsed;
    }
    FSlots[At].Offset = std::uint32_t(FText.size());
    FSlots[At].Room = std::uint32_t(Text.size());
    FText.append(Text);
  } else {
    FText.replace(FSlots[At].Offset, Text.size(), Text);
  }
  FSlots[At].Length = std::uint32_t(Text.size());
  FSlots[At].Generation = FGeneration;
  FBytes += Text.size();
  ++FReadNow;
}

void TVmxDataSet::TMemoTexts::Rebuild(std::size_t SlotCount, Int64 KeepGeneration) {
  // KeepGeneration -2: every text kept stays (a larger table, or the texts laid end to end).
  std::vector<TSlot> Old;
  Old.swap(FSlots);
  std::string OldText;
  OldText.swap(FText);
  FSlots.assign(SlotCount, TSlot{});
  FShift = 32;
  for (std::size_t N = SlotCount; N > 1; N >>= 1) --FShift;
  FUsed = FBytes = FReadNow = 0;
  for (const TSlot& S : Old) {
    if (S.Block == 0 || S.Generation < 0 || (KeepGeneration != -2 && S.Generation != KeepGeneration)) continue;
    TSlot& To = FSlots[SlotOf(S.Block)];
    To = TSlot{S.Block, std::uint32_t(FText.size()), S.Length, S.Length, S.Generation};
    FText.append(OldText, S.Offset, S.Length);
    ++FUsed;
    FBytes += S.Length;
    if (S.Generation == FGeneration) ++FReadNow;
  }
}

void TVmxDataSet::ReadBlobValue(char* Buffer, TField* Field, std::string& Value) {
  Value.clear();
  if (State() == dsInsert && Buffer == ActiveBuffer()) return;
  TRecInfo* Info = RecInfo(Buffer);
  if (Info->Pending || Info->Bookmark <= 0) return;
  const SmallInt Col = static_cast<SmallInt>(Field->FieldNo());
  const bool Memo = FieldDataType(Field) == dtMemo;
  if (Memo) {
    // A memo without a value keeps no block (its number in the row is 0): nothing to read, and no
    // trip to the record, which a grid showing a memo column would make for every row it paints.
    Integer Block = 0, Length = 0;
    if (const TColumnPlace* P = NumberPlace(Field)) {
      bool Null = false;
      if (VmxColumnNumberAt(Buffer, P->NumberOffset, P->Marker, Null) <= 0) return;
    } else if (VmxGetColumnValue(FCursor, Buffer, Col, 1, &Block, 4, Length) >= 0 && Block <= 0) {
      return;
    }
  }
  // The blob transfer reads the cursor's current record: go there, and back afterwards.
  const Integer Saved = VmxGetRecNo(FCursor);
  const bool Move = Saved != Info->Bookmark && State() != dsEdit;
  // A note read before from the block the cursor's record names, while the memo file is as it was
  // then (the generation is asked under a table lock, which follows other programs' changes).
  TMemoTexts* Texts = nullptr;
  Integer Block = 0;
  Int64 Generation = -1;
  if (Memo && !Move && (Generation = VmxMemoGeneration(FCursor, Col, Block)) >= 0 && Block > 0) {
    if (size_t(Col) >= FMemoTexts.size()) FMemoTexts.resize(size_t(Col) + 1);
    Texts = &FMemoTexts[size_t(Col)];
    Texts->Begin(Generation);
    if (Texts->Find(Block, Generation, Value)) return;
  }
  if (Move) RaiseIfError(VmxGoToRecord(FCursor, Info->Bookmark), "Reading blob");
  // The transfer names the column by its number, not by its name: a board reads a note in every
  // fifth row, and a search of the cursor's columns by name at each was a tenth of the read.
  const std::string Name = "$" + std::to_string(Col);
  auto Restore = [&] {
    if (Move && Saved > 0) VmxGoToRecord(FCursor, Saved);
  };
  try {
    const Integer Type = VmxGetColumnType(FCursor, Col);
    if (Type == 7) {
      // The text in one call, without a transfer of its own. Two characters past the limit tell a
      // memo that is longer (the read drops a line end that would cross its own limit whole).
      RaiseIfError(VmxReadMemoText(FCursor, Col, Value, MemoLimit > 0 ? MemoLimit + 2 : 0x7FFFFFFF), "Reading memo");
      if (MemoLimit > 0 && Value.size() > std::size_t(MemoLimit)) {
        Value.resize(std::size_t(MemoLimit) - std::min(MemoCutMark.size(), std::size_t(MemoLimit)));
        Value += MemoCutMark;
      }
      if (Texts) Texts->Keep(Block, Value);
    } else if (Type == 11 || Type == 19) {
      Integer Size = VmxBeginBlobRead(FCursor, Name.c_str());
      RaiseIfError(Size, "Reading blob");
      Word TypeWord = 0;
      if (Type == 11 && Size >= 2) {
        VmxReadBlob(FCursor, &TypeWord, 2);
        Size -= 2;
      }
      if (TypeWord & 1) {
        // The blob names an outside file, relative to the database folder.
        Word Len = 0;
        if (Size >= 2) VmxReadBlob(FCursor, &Len, 2);
        Len = std::min<Word>(Len, 255);
        std::string FileName(Len, '\0');
        if (Len > 0) VmxReadBlob(FCursor, FileName.data(), Len);
        VmxEndBlobRead(FCursor);
        const std::string Path = ResolveRelativePath(Directory(), FileName);
        if (FileExists(Path)) {
          TFileStream F(Path, fmOpenRead | fmShareDenyWrite);
          Value.resize(static_cast<size_t>(F.Size()));
          if (!Value.empty()) F.ReadBuffer(Value.data(), static_cast<Integer>(Value.size()));
        }
      } else {
        Value.resize(static_cast<size_t>(std::max<Integer>(Size, 0)));
        for (Integer Done = 0; Done < Size;) {
          const Integer N = std::min(BlobChunk, Size - Done);
          VmxReadBlob(FCursor, Value.data() + Done, N);
          Done += N;
        }
        VmxEndBlobRead(FCursor);
      }
    }
  } catch (...) {
    Restore();
    throw;
  }
  Restore();
}

TStream* TVmxDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) { return new TVmxBlobStream(Field, Mode); }

// What a blob stream opened for reading would read: the value in the record buffer's blob cache,
// read from the engine on the first read of this record (the cache is emptied whenever the buffer
// takes a record anew, so a value changed meanwhile is read again).
bool TVmxDataSet::GetBlobFieldValue(TField* Field, std::string& Value) {
  char* Buffer = FieldRecordBuffer();
  TBlobCacheItem* Item = BlobCache(Buffer, Field);
  if (!Item) {
    Value.clear();
    return true;
  }
  if (!Item->Loaded) {
    ReadBlobValue(Buffer, Field, Item->Value);
    Item->Loaded = true;
  }
  Value = Item->Value;
  return true;
}

void TVmxDataSet::WriteBlobs() {
  char* Row = ActiveBuffer();
  for (Integer I = 0; I < FieldCount(); ++I) {
    TField* F = Fields()->Fields(I);
    TBlobCacheItem* Item = BlobCache(Row, F);
    if (!Item || !Item->Modified) continue;
    const SmallInt Col = static_cast<SmallInt>(F->FieldNo());
    const std::string Name = "$" + F->FieldName();
    const std::string& V = Item->Value;
    const Integer Type = VmxGetColumnType(FCursor, Col);
    // Every step is checked: a value that did not reach the engine must not look posted.
    if (Type == 7) {
      RaiseIfError(VmxBeginMemoWrite(FCursor, Name.c_str()), "Writing blob");
      for (size_t Done = 0; Done < V.size(); Done += BlobChunk)
        RaiseIfError(VmxWriteMemo(FCursor, V.data() + Done, static_cast<Integer>(std::min<size_t>(BlobChunk, V.size() - Done))),
                     "Writing blob");
      RaiseIfError(VmxEndMemoWrite(FCursor), "Writing blob");
    } else if (Type == 11 || Type == 19) {
      RaiseIfError(VmxBeginBlobWrite(FCursor, Name.c_str()), "Writing blob");
      if (Type == 11 && !V.empty()) {
        const Word TypeWord = 2;
        RaiseIfError(VmxWriteBlob(FCursor, &TypeWord, 2), "Writing blob");
      }
      for (size_t Done = 0; Done < V.size(); Done += BlobChunk)
        RaiseIfError(VmxWriteBlob(FCursor, V.data() + Done, static_cast<Integer>(std::min<size_t>(BlobChunk, V.size() - Done))),
                     "Writing blob");
      RaiseIfError(VmxEndBlobWrite(FCursor), "Writing blob");
    }
  }
}

// ---- Editing -----------------------------------------------------------------------------------------------

void TVmxDataSet::InternalInitRecord(char* Buffer) {
  TRecInfo* Info = RecInfo(Buffer);
  ClearBlobCache(Info->Blobs);
  std::memset(Buffer, 0, static_cast<size_t>(FRecordSize + CalcFieldsSize()));
  Info->RecNo = 0;
  Info->Bookmark = 0;
  Info->Deleted = false;
  Info->Pending = false;
  VmxInitRecord(FCursor, Buffer);
}

void TVmxDataSet::InitRecord(char* Buffer) {
  TDataSet::InitRecord(Buffer);
  ClearBlobCache(RecInfo(Buffer)->Blobs);
}

void TVmxDataSet::InternalInsert() {
  FPendingRow.clear();
  const Integer R = VmxBeginInsert(FCursor);
  if (R < 0) RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Inserting record into dataset %s", {Name()}, static_cast<SmallInt>(R));
  VmxReadRecord(FCursor, ActiveBuffer());
}

void TVmxDataSet::InternalAddRecord(char* Buffer, bool) {
  RaiseIfError(VmxBeginInsert(FCursor), "Adding record");
  const Integer AutoInc = VmxGetAutoIncValue(FCursor);
  VmxPutRecord(FCursor, Buffer);
  VmxSetAutoIncValue(FCursor, AutoInc);
  RaiseIfError(VmxPostInsert(FCursor), "Adding record");
  FCrack = 0;
}

void TVmxDataSet::InternalEdit() {
  char* B = ActiveBuffer();
  if (RecInfo(B)->Deleted || RecInfo(B)->Pending) throw EDatabaseError("This record has been deleted");
  const Integer R = VmxBeginEdit(FCursor);
  // The edit's lock may be the first to see that another connection deleted the record: its
  // number is then another record's, which must not be edited in its stead.
  if (RecInfo(B)->Deleted) {
    if (R >= 0) VmxCancelEdit(FCursor);
    throw EDatabaseError("This record has been deleted");
  }
  RaiseIfError(R, "Entering record");
  FEngineEditLost = false;
  VmxReadRecord(FCursor, B);
  ClearBlobCache(RecInfo(B)->Blobs);
}

void TVmxDataSet::CheckConstraints() {
  TCheckConstraints* C = Constraints();
  for (Integer I = 0; I < C->Count(); ++I) {
    TCheckConstraint* Item = C->Items(I);
    if (Item->CustomConstraint.empty()) continue;
    std::vector<char> Compiled(1024);
    const Integer R = VmxCompileCondition(FCursor, Compiled.data(), ToWide(Item->CustomConstraint).c_str(),
                                          static_cast<Integer>(Compiled.size()));
    // Any compile answer other than 0, too long a code included, is a failure: evaluating a buffer
    // that holds no compiled condition would check nothing.
    if (R != 0) RaiseIfError(R > 0 ? VmxCode::InvalidExpression : R, "Checking results");
    const Integer E = VmxEvalCondition(FCursor, Compiled.data());
    if (E < 0) RaiseIfError(E, "Checking results");
    if (E > 0) throw EDatabaseError(Item->ErrorMessage);
  }
}

void TVmxDataSet::InternalPost() {
  char* Row = ActiveBuffer();
  if (State() == dsEdit && FEngineEditLost) {
    // The last post failed after the engine had ended the edit: take the record again. The
    // values typed come from the buffer just below; they are written only over a stored record
    // that is still the row the edit began on (another connection may have changed it since the
    // lock went), else the post is refused until the caller reads the row again.
    RaiseIfError(VmxBeginEditAgain(FCursor), "Writing record");
    FEngineEditLost = false;
  }
  RaiseIfError(VmxPutRecord(FCursor, Row), "Writing record");
  CheckConstraints();
  WriteBlobs();
  const bool Inserting = State() == dsInsert;
  const Integer RecNoBefore = VmxGetRecNo(FCursor);
  if (Inserting) {
    const Integer R = VmxPostInsert(FCursor);
    if (R < 0) RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Appending record to dataset %s", {Name()}, static_cast<SmallInt>(R));
    FCrack = 0;
    // The engine answers success also when the new record waits for another connection's write
    // lock: the cursor then still stands where it stood. The row is shown as what was inserted.
    const Integer RecNoAfter = VmxGetRecNo(FCursor);
    if (RecNoAfter == RecNoBefore && RecNoAfter == RecInfo(Row)->Bookmark)
      FPendingRow.assign(Row, Row + FRecordSize);
    else if (RecNoAfter <= 0)
      FPendingRow.assign(Row, Row + FRecordSize);
  } else {
    const Integer R = VmxPostEdit(FCursor);
    // A write the engine tried and that failed (or a table it may not write) ends the engine's
    // edit; a write lock it could not get yet leaves the edit as it was.
    if (R == VmxCode::CouldNotWriteRecord || R == VmxCode::RecordUnchanged) FEngineEditLost = true;
    if (R < 0) RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Writing record to dataset %s", {Name()}, static_cast<SmallInt>(R));
  }
  // n:m relation members go only after the record itself is written: a refused post must not
  // leave links to a record that does not exist.
  WriteRelationLists(Row);
  if (Inserting && FPendingRow.empty()) {
    // The buffer is the written record's from now on, as a read would have made it: rows that
    // cannot be read again right after the post show it, and the next read sets the cursor on it.
    TRecInfo* Info = RecInfo(Row);
    const Integer RecNo = VmxGetRecNo(FCursor);
    if (RecNo > 0) {
      Info->Bookmark = RecNo;
      Info->RecNo = IsSequenced() ? VmxGetSequenceNo(FCursor) : RecNo;
      Info->BookmarkFlag = bfCurrent;
    }
  }
}

void TVmxDataSet::WriteRelationLists(char* Row) {
  if (FRelationLists.empty()) return;
  const Integer Owner = VmxGetAutoIncValue(FCursor);
  for (auto& [FieldNo, List] : FRelationLists) {
    TField* F = FieldByNumber(FieldNo);
    if (!F) continue;
    const SmallInt C = VmxOpenRelationCursor(FCursor, Row, F->FieldName().c_str());
    RaiseIfError(C, "Writing record");
    if (C == 0) continue;
    for (TRelationEntry& E : List) {
      if (E.OldId < 1 && E.NewId < 1) continue;
      const SmallInt R = VmxSetRelationMember(C, Owner, E.OldId, E.NewId);
      if (R < 0) {
        VmxCloseCursor(C);
        RaiseIfError(R, "Writing record");
      }
      // Written: a second post after a later failure does not write this member again.
      E.OldId = E.NewId;
    }
    VmxCloseCursor(C);
  }
  // The stored members changed: the next read takes them from the table.
  ClearRelationLists();
}

void TVmxDataSet::Post() {
  TDataSet::Post();
  LeaveSetKeyState();
}

void TVmxDataSet::Cancel() {
  TDataSet::Cancel();
  LeaveSetKeyState();
}

void TVmxDataSet::LeaveSetKeyState() {
  if (State() != dsSetKey) return;
  DataEvent(deCheckBrowseMode, 0);
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TVmxDataSet::InternalCancel() {
  // Member lists edited since the record was read are dropped with the rest of the changes.
  ClearRelationLists();
  if (State() == dsEdit) {
    // After a failed post the engine holds no edit: there is nothing to undo there.
    if (FEngineEditLost) {
      FEngineEditLost = false;
    } else {
      RaiseIfError(VmxCancelEdit(FCursor), "Posting record");
      // The row as the edit read it (the engine's own copy, no file read): what the buffer shows
      // when the rows cannot be read again after the edit is given up.
      char* B = ActiveBuffer();
      VmxReadRecord(FCursor, B);
      ClearBlobCache(RecInfo(B)->Blobs);
      GetCalcFields(B);
    }
  } else if (State() == dsInsert) {
    RaiseIfError(VmxCancelInsert(FCursor), "PostingRecord");
    FCrack = 0;
    TRecInfo* Info = RecInfo(ActiveBuffer());
    if (Info->BookmarkFlag == bfBOF) {
      if (VmxFirst(FCursor) <= 0) FCrack = 1;
    } else if (Info->BookmarkFlag == bfEOF) {
      if (VmxLast(FCursor) <= 0) FCrack = 2;
    } else if (Info->Bookmark > 0) {
      VmxGoToRecord(FCursor, Info->Bookmark);
    }
  }
}

void TVmxDataSet::InternalDelete() {
  if (!CanModify()) throw EDatabaseError(DBConsts::SDataSetReadOnly);
  TRecInfo* Info = RecInfo(ActiveBuffer());
  if (Info->Deleted || Info->Pending) throw EDatabaseError("This record has been deleted");
  RaiseIfError(VmxDeleteRecord(FCursor), "Deleting record");
  if (VmxGetRecordCount(FCursor) == 0) FCrack = 2;
}

TFieldClass TVmxDataSet::GetFieldClass(TFieldType FieldType) {
  switch (FieldType) {
    case ftString: return FieldClassOf<TVmxStringField>();
    case ftBlob: return FieldClassOf<TVmxBlobField>();
    case ftLargeint: return FieldClassOf<TVmxLargeIntField>();
    default: return TDataSet::GetFieldClass(FieldType);
  }
}
