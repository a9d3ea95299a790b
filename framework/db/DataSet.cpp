#include "framework/db/DataSet.h"

#include <algorithm>
#include <cstring>

#include "framework/rtl/DateUtils.h"
#include "framework/rtl/Lists.h"

using namespace DBConsts;

// ============================================================================================
// TDataSet

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner) {
  FFieldDefs = new TFieldDefs(this);
  FFields = new TFields(this);
  FConstraints = new TCheckConstraints(this);
}

TDataSet::~TDataSet() {
  Destroying();
  // Closing runs the descendant's InternalClose and FreeRecordBuffer, which no longer exist here:
  // a descendant closes in its own destructor. Whatever is left open is only forgotten.
  FState = dsInactive;
  FBuffers.clear();
  FSetAsideBuffers.clear();
  while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
  DestroyFields();
  delete FFields;
  FFields = nullptr;
  delete FConstraints;
  delete FFieldDefs;
}

void TDataSet::CheckActive() const {
  if (FState == dsInactive) DatabaseError(SDataSetClosed, const_cast<TDataSet*>(this));
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(SDataSetOpen, const_cast<TDataSet*>(this));
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(SDataSetReadOnly, const_cast<TDataSet*>(this));
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) {
    FStreamedActive = false;
    SetActive(true);
  }
}

void TDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Only fields with a lookup data set can refer to the removed component (a data set's own fields
  // leaving one by one ask here too, so the walk is skipped when none has one).
  if (Operation == opRemove && FFields->LookupFieldCount() > 0) {
    for (Integer i = 0; i < FFields->Count(); ++i) {
      TField* f = FFields->Fields(i);
      if (f->FLookupDataSet == AComponent) f->LinkLookupDataSet(nullptr);
    }
  }
}

// ---- opening and closing ----

void TDataSet::SetActive(bool Value) {
  if (ComponentState().Contains(csLoading) || ComponentState().Contains(csReading)) {
    FStreamedActive = Value;
    return;
  }
  if (Active() == Value) return;
  if (Value) {
    DoBeforeOpen();
    try {
      OpenCursor(false);
    } catch (...) {
      if (FState != dsOpening) OpenCursorComplete();
      throw;
    }
    if (FState != dsOpening) OpenCursorComplete();
  } else {
    if (!ComponentState().Contains(csDestroying)) DoBeforeClose();
    SetState(dsInactive);
    CloseCursor();
    if (!ComponentState().Contains(csDestroying)) DoAfterClose();
  }
}

void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery)
    InternalInitFieldDefs();
  else if (FState != dsOpening)
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  FDefaultFields = FieldCount() == 0;
  InternalOpen();
  FInternalOpenComplete = true;
  UpdateBufferCount();
  FBOF = true;
}

void TDataSet::OpenCursorComplete() {
  if (FInternalOpenComplete) {
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    SetState(dsInactive);
    CloseCursor();
  }
}

void TDataSet::CloseCursor() {
  FBlockReadSize = 0;
  FInternalOpenComplete = false;
  FreeFieldBuffers();
  ClearBuffers();
  SetBufListSize(0);
  if (IsCursorOpen()) InternalClose();
  // An open that failed before its cursor was open leaves the default fields it made.
  if (FDefaultFields) DestroyFields();
  FCalcBuffer = nullptr;
  FBufferCount = 0;
  FDefaultFields = false;
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
  } else {
    // Opening for the description only.
    OpenCursor(true);
  }
}

void TDataSet::CreateFields() {
  for (Integer i = 0; i < FFieldDefs->Count(); ++i) {
    TFieldDef* d = FFieldDefs->Items(i);
    if (d->DataType() != ftUnknown && !d->Attributes().Contains(faHiddenCol)) d->CreateField(this);
  }
}

void TDataSet::DestroyFields() { FFields->Clear(); }

// The field types whose stored forms are interchangeable for binding.
static TFieldType BaseFieldType(TFieldType t) {
  switch (t) {
    case ftFixedChar: case ftGuid: return ftString;
    case ftAutoInc: return ftInteger;
    case ftMemo: case ftGraphic: case ftFmtMemo: case ftTypedBinary: case ftParadoxOle:
    case ftDBaseOle: case ftOraBlob: case ftOraClob: return ftBlob;
    default: return t;
  }
}

void TDataSet::CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef) {
  if (BaseFieldType(Field->DataType()) != BaseFieldType(FieldDef->DataType()))
    DatabaseErrorFmt(SFieldTypeMismatch,
                     {Field->DisplayName(), FieldTypeName(Field->DataType()), FieldTypeName(FieldDef->DataType())},
                     this);
  switch (Field->DataType()) {
    case ftString: case ftFixedChar: case ftWideString: case ftBytes: case ftVarBytes:
    case ftGuid: case ftBCD:
      if (Field->Size() != FieldDef->Size())
        DatabaseErrorFmt(SFieldSizeMismatch, {Field->DisplayName(), Field->Size(), FieldDef->Size()}, this);
      break;
    default:
      break;
  }
}

void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  FBlobFieldCount = 0;
  FInternalCalcFields = false;
  for (Integer i = 0; i < FFields->Count(); ++i) {
    TField* f = FFields->Fields(i);
    if (Binding) {
      if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
        f->FFieldNo = -1;
        f->FOffset = FCalcFieldsSize;
        FCalcFieldsSize += CalcFieldDataSize(f) + 1;
      } else {
        Integer idx = FFieldDefs->IndexOf(f->FieldName());
        if (idx < 0) DatabaseErrorFmt(SFieldNotFound, {f->DisplayName()}, this);
        TFieldDef* d = FFieldDefs->Items(idx);
        CheckFieldCompatibility(f, d);
        f->FFieldNo = d->FieldNo();
        if (f->FieldKind() == fkInternalCalc) FInternalCalcFields = true;
        if (f->IsBlob()) f->FOffset = FBlobFieldCount++;
      }
    } else {
      f->FFieldNo = 0;
    }
    f->Bind(Binding);
  }
}

void TDataSet::FreeFieldBuffers() {
  // Asked at every post and close: the virtual test spares a cast of every field that is no blob.
  for (Integer i = 0; i < FFields->Count(); ++i)
    if (TField* f = FFields->Fields(i); f->IsBlob())
      if (auto* b = dynamic_cast<TBlobField*>(f)) b->SetModified(false);
}

// ---- states ----

void TDataSet::SetState(TDataSetState Value) {
  if (FState != Value) {
    FState = Value;
    FModified = false;
    DataEvent(deUpdateState, 0);
  }
}

TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  TDataSetState old = FState;
  FState = Value;
  ++FDisableCount;
  return old;
}

void TDataSet::RestoreState(TDataSetState Value) {
  FState = Value;
  --FDisableCount;
}

// ---- buffers ----

void TDataSet::SetBufListSize(Integer Value) {
  auto n = static_cast<size_t>(Value);
  if (FBuffers.size() == n) return;
  FreeSetAsideBuffers();
  if (FBuffers.size() > n) {
    for (size_t i = n; i < FBuffers.size(); ++i) FreeRecordBuffer(FBuffers[i]);
    FBuffers.resize(n);
  } else {
    size_t old = FBuffers.size();
    FBuffers.reserve(n);
    try {
      while (FBuffers.size() < n) FBuffers.push_back(AllocRecordBuffer());
    } catch (...) {
      while (FBuffers.size() > old) {
        FreeRecordBuffer(FBuffers.back());
        FBuffers.pop_back();
      }
      throw;
    }
  }
}

void TDataSet::SetBufferCount(Integer Value) {
  if (FBufferCount == Value) return;
  auto adjustFirstRecord = [this](Integer Delta) {
    if (Delta == 0) return;
    for (TDataLink* l = FFirstDataLink; l; l = l->FNext)
      if (l->FActive) l->FFirstRecord += Delta;
  };
  if (FBufferCount > Value && FRecordCount > 0) {
    // The smaller window starts at the first record a link still shows, but never so early that
    // the active record would fall out of it.
    Integer delta = FActiveRecord;
    for (TDataLink* l = FFirstDataLink; l; l = l->FNext)
      if (l->FActive && l->FFirstRecord < delta) delta = l->FFirstRecord;
    delta = std::max(delta, FActiveRecord - Value + 1);
    for (Integer i = 0; i < Value && i + delta < FRecordCount; ++i) MoveBuffer(i + delta, i);
    FActiveRecord -= delta;
    FRecordCount = std::min(FRecordCount - delta, Value);
    if (FCurrentRecord != -1) {
      FCurrentRecord -= delta;
      if (FCurrentRecord < 0 || FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
    }
    adjustFirstRecord(-delta);
  }
  SetBufListSize(Value + 1);
  FBufferCount = Value;
  if (!ComponentState().Contains(csDestroying)) {
    GetNextRecords();
    adjustFirstRecord(GetPriorRecords());
  }
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  Integer maxCount = 1;
  FFirstDataLink = nullptr;
  for (auto s = FDataSources.rbegin(); s != FDataSources.rend(); ++s)
    for (auto l = (*s)->FDataLinks.rbegin(); l != (*s)->FDataLinks.rend(); ++l) {
      (*l)->FNext = FFirstDataLink;
      FFirstDataLink = *l;
      maxCount = std::max(maxCount, (*l)->FBufferCount);
    }
  SetBufferCount(maxCount);
}

void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FEOF = false;
  FBOF = false;
}

void TDataSet::MoveBuffer(Integer CurIndex, Integer NewIndex) {
  if (CurIndex == NewIndex) return;
  char* b = FBuffers[static_cast<size_t>(CurIndex)];
  if (CurIndex < NewIndex)
    std::move(FBuffers.begin() + CurIndex + 1, FBuffers.begin() + NewIndex + 1, FBuffers.begin() + CurIndex);
  else
    std::move_backward(FBuffers.begin() + NewIndex, FBuffers.begin() + CurIndex, FBuffers.begin() + CurIndex + 1);
  FBuffers[static_cast<size_t>(NewIndex)] = b;
}

void TDataSet::SetCurrentRecord(Integer Index) {
  if (FCurrentRecord == Index) return;
  if (!IsUniDirectional()) {
    char* b = FBuffers[static_cast<size_t>(Index)];
    switch (GetBookmarkFlag(b)) {
      case bfCurrent:
      case bfInserted: InternalSetToRecord(b); break;
      case bfBOF: InternalFirst(); break;
      case bfEOF: InternalLast(); break;
    }
  }
  FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (FRecordCount > 0) {
    SetCurrentRecord(FRecordCount - 1);
    if (FState == dsInsert && FCurrentRecord == FActiveRecord && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  bool ok = GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], mode, true) == grOK;
  if (ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else if (FRecordCount < FBufferCount) {
      ++FRecordCount;
    } else {
      MoveBuffer(0, FRecordCount);
    }
    FCurrentRecord = FRecordCount - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  bool ok = GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], gmPrior, true) == grOK;
  if (ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else {
      MoveBuffer(FRecordCount, 0);
      if (FRecordCount < FBufferCount) {
        ++FRecordCount;
        ++FActiveRecord;
      }
    }
    FCurrentRecord = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

Integer TDataSet::GetNextRecords() {
  Integer n = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++n;
  return n;
}

Integer TDataSet::GetPriorRecords() {
  Integer n = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++n;
  return n;
}

// The window is read again into the set-aside buffers (as many as the window's, kept between
// resyncs), which take the window's place only once every row is read: a read that fails part-way
// (the folder's share lost between two rows) leaves the rows shown, and their buffers, as they were,
// and raises. The cursor is set again from them at the next read.
void TDataSet::Resync(TResyncMode Mode) {
  if (IsUniDirectional()) return;
  if (FSetAsideBuffers.size() != FBuffers.size()) {
    FreeSetAsideBuffers();
    FSetAsideBuffers.reserve(FBuffers.size());
    try {
      while (FSetAsideBuffers.size() < FBuffers.size()) FSetAsideBuffers.push_back(AllocRecordBuffer());
    } catch (...) {
      FreeSetAsideBuffers();
      throw;
    }
  }
  const Integer shownCount = FRecordCount;
  const Integer shownActive = FActiveRecord;
  const bool shownBOF = FBOF;
  const bool shownEOF = FEOF;
  FBuffers.swap(FSetAsideBuffers);
  FRecordCount = 0;
  FActiveRecord = 0;
  CursorPosChanged();
  bool empty = false;
  try {
    char* first = FBuffers[0];
    if (Mode.Contains(rmExact)) {
      if (GetRecord(first, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
    } else if (GetRecord(first, gmCurrent, false) != grOK && GetRecord(first, gmNext, false) != grOK &&
               GetRecord(first, gmPrior, false) != grOK) {
      empty = true;
    }
    if (empty) {
      ClearBuffers();
    } else {
      Integer count = Mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : shownActive;
      ActivateBuffers();
      FCurrentRecord = 0;
      while (count > 0 && GetPriorRecord()) --count;
      GetNextRecords();
      GetPriorRecords();
    }
  } catch (...) {
    FBuffers.swap(FSetAsideBuffers);
    FRecordCount = shownCount;
    FActiveRecord = shownActive;
    FBOF = shownBOF;
    FEOF = shownEOF;
    CursorPosChanged();
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

void TDataSet::FreeSetAsideBuffers() {
  for (char*& b : FSetAsideBuffers) FreeRecordBuffer(b);
  FSetAsideBuffers.clear();
}

// ---- navigation ----

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (FModified) Post(); else Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

// First and Last read the record they go to into the spare buffer (beyond the window) before they
// give up the window: a read that fails (a table whose folder cannot be reached) leaves the rows
// shown as they were, and the cursor is set again from them at the next read. Once the record is
// read it becomes the window's only row, and the window fills from it.
void TDataSet::First() { MoveToEnd(false); }

void TDataSet::Last() { MoveToEnd(true); }

void TDataSet::MoveToEnd(bool ToLast) {
  CheckBrowseMode();
  DoBeforeScroll();
  char* spare = FBuffers[static_cast<size_t>(FRecordCount)];
  TGetResult got = grError;
  try {
    if (ToLast) InternalLast();
    else InternalFirst();
    got = GetRecord(spare, ToLast ? gmPrior : gmNext, true);
  } catch (...) {
    CursorPosChanged();
    throw;
  }
  if (got == grOK) {
    MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
    FCurrentRecord = 0;
  } else {
    CursorPosChanged();
    ClearBuffers();
  }
  // The window fills from the record read; the end it stands at is set even when that fails.
  bool& atEnd = ToLast ? FEOF : FBOF;
  try {
    if (ToLast) GetPriorRecords();
    else GetNextRecords();
  } catch (...) {
    atEnd = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  atEnd = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

Integer TDataSet::MoveBy(Integer Distance) {
  CheckBrowseMode();
  Integer result = 0;
  DoBeforeScroll();
  if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
    FBOF = false;
    FEOF = false;
    Integer oldRecordCount = FRecordCount;
    Integer scrollCount = 0;
    auto finish = [&] {
      if (FRecordCount != oldRecordCount)
        DataEvent(deDataSetChange, 0);
      else
        DataEvent(deDataSetScroll, scrollCount);
    };
    try {
      while (Distance > 0) {
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
        } else {
          Integer i = FRecordCount < FBufferCount ? 0 : 1;
          if (GetNextRecord()) {
            scrollCount -= i;
            // A window that grew instead of rotating puts the new record after the active one.
            FActiveRecord = FRecordCount - 1;
          } else {
            FEOF = true;
            break;
          }
        }
        --Distance;
        ++result;
      }
      while (Distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
        } else {
          Integer i = FRecordCount < FBufferCount ? 0 : 1;
          if (GetPriorRecord()) {
            scrollCount += i;
            FActiveRecord = 0;
          } else {
            FBOF = true;
            break;
          }
        }
        ++Distance;
        --result;
      }
    } catch (...) {
      finish();
      throw;
    }
    finish();
    DoAfterScroll();
  }
  return result;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  UpdateCursorPos();
  InternalRefresh();
  Resync(TResyncMode{});
  DoAfterRefresh();
}

bool TDataSet::FindRecord(bool, bool) { return false; }

// ---- bookmarks ----

TBookmarkStr TDataSet::Bookmark() const {
  if (FBookmarkSize <= 0 || !Active() || IsEmpty()) return {};
  char* b = ActiveBuffer();
  auto* self = const_cast<TDataSet*>(this);
  if (self->GetBookmarkFlag(b) != bfCurrent) return {};
  std::string s(static_cast<size_t>(FBookmarkSize), '\0');
  self->GetBookmarkData(b, s.data());
  return s;
}

void TDataSet::SetBookmark(const TBookmarkStr& Value) { GotoBookmark(Value); }

void TDataSet::GotoBookmark(const TBookmark& Value) {
  if (Value.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(Value.data());
  Resync(TResyncMode{rmExact, rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

Integer TDataSet::CompareBookmarks(const TBookmark& B1, const TBookmark& B2) {
  if (B1.empty() && B2.empty()) return 0;
  if (B1.empty()) return 1;
  if (B2.empty()) return -1;
  return 0;
}

// ---- editing ----

void TDataSet::CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent) {
  for (;;) {
    try {
      UpdateCursorPos();
      Operation();
      return;
    } catch (EDatabaseError& E) {
      TDataAction action = daFail;
      if (ErrorEvent) ErrorEvent(this, &E, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    // The new row's buffer goes with it when the rows cannot be read again: the new row's own
    // failure is the one raised.
    try {
      Resync(TResyncMode{});
    } catch (const EDatabaseError&) {
      DropActiveRecord();
    }
    throw;
  }
  FModified = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
}

void TDataSet::InitRecord(char* Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::Insert() {
  BeginInsertAppend();
  TBookmarkStr oldCurrent = Bookmark();
  MoveBuffer(FRecordCount, FActiveRecord);
  char* b = ActiveBuffer();
  InitRecord(b);
  if (FRecordCount == 0)
    SetBookmarkFlag(b, bfBOF);
  else if (!oldCurrent.empty())
    SetBookmarkData(b, oldCurrent.data());
  if (FRecordCount < FBufferCount) ++FRecordCount;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  char* b = FBuffers[0];
  InitRecord(b);
  SetBookmarkFlag(b, bfEOF);
  FRecordCount = 1;
  FBOF = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::CheckRequiredFields() {
  for (Integer i = 0; i < FFields->Count(); ++i) {
    TField* f = FFields->Fields(i);
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
      f->FocusControl();
      DatabaseErrorFmt(SFieldRequired, {f->DisplayName()});
    }
  }
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::InternalHandleException() {}

void TDataSet::UpdateRecord() {
  if (!IsEditMode(FState)) DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::Post() {
  UpdateRecord();
  if (FState == dsEdit || FState == dsInsert) {
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    CheckOperation([this] { InternalPost(); }, OnPostError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    // The row is written. A re-read the files refuse right after it (the folder's share lost
    // between the write and the read) does not make the written change a failed one: reported as
    // failed, it would be made again. The rows shown stay as they were, the written row as it was
    // written, and the next read says why the rows cannot be read.
    try {
      Resync(TResyncMode{});
    } catch (const EDatabaseError&) {
    }
    DoAfterPost();
  }
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  bool scrollEvents = FState == dsInsert;
  if (scrollEvents) DoBeforeScroll();
  // The edit or the new row is given up whatever the files answer: a cursor that cannot be set
  // again, or rows that cannot be read again (the folder's share lost), do not keep the data set
  // editing, nor make the giving up a failed one (callers give up edits in their error paths). The
  // rows shown then stay as they were, without the new row and with the edited row as the edit
  // read it, and the next read says why the rows cannot be read.
  try {
    UpdateCursorPos();
  } catch (const EDatabaseError&) {
    CursorPosChanged();
  }
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  try {
    Resync(TResyncMode{});
  } catch (const EDatabaseError&) {
    if (scrollEvents) DropActiveRecord();
    else DataEvent(deDataSetChange, 0);
  }
  DoAfterCancel();
  if (scrollEvents) DoAfterScroll();
}

// The active record leaves the window (a row deleted or given up that the rows could not be read
// again after); the record after it, else the one before it, becomes the active one.
void TDataSet::DropActiveRecord() {
  if (FRecordCount > 0) {
    MoveBuffer(FActiveRecord, FRecordCount - 1);
    --FRecordCount;
    if (FRecordCount == 0) ClearBuffers();
    else if (FActiveRecord >= FRecordCount) FActiveRecord = FRecordCount - 1;
  }
  CursorPosChanged();
  DataEvent(deDataSetChange, 0);
}

void TDataSet::Delete() {
  CheckActive();
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // The record is deleted. Rows that cannot be read again right after (the folder's share lost)
  // do not make the delete a failed one: the deleted row leaves the rows shown, and the next read
  // says why the rows cannot be read.
  try {
    Resync(TResyncMode{});
  } catch (const EDatabaseError&) {
    DropActiveRecord();
  }
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::ClearFields() {
  if (!IsEditMode(FState)) DatabaseError(SNotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  InternalInitRecord(ActiveBuffer());
  if (FState != dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange, 0);
}

void TDataSet::SetFields(const std::vector<Variant>& Values) {
  for (size_t i = 0; i < Values.size() && static_cast<Integer>(i) < FieldCount(); ++i) {
    TField* f = FFields->Fields(static_cast<Integer>(i));
    if (!Values[i].IsEmpty()) f->SetAsVariant(Values[i]);
  }
}

void TDataSet::InsertRecord(const std::vector<Variant>& Values) {
  Insert();
  SetFields(Values);
  Post();
}

void TDataSet::AppendRecord(const std::vector<Variant>& Values) {
  Append();
  SetFields(Values);
  Post();
}

// ---- calculated fields ----

Integer TDataSet::CalcFieldDataSize(const TField* Field) {
  if (Field->DataType() == ftWideString) return (std::max<Integer>(Field->Size(), 0) + 1) * 2;
  return Field->DataSize();
}

bool TDataSet::GetCalcFieldValue(const char* CalcArea, TField* Field, void* Buffer) const {
  const char* P = CalcArea + Field->Offset();
  if (!P[0]) return false;
  if (!Buffer) return true;
  if (Field->DataType() == ftWideString) {
    auto* W = static_cast<std::u16string*>(Buffer);
    W->clear();
    const size_t Max = static_cast<size_t>(CalcFieldDataSize(Field) / 2 - 1);
    for (size_t I = 0; I < Max; ++I) {
      char16_t C;
      std::memcpy(&C, P + 1 + 2 * I, 2);
      if (!C) break;
      W->push_back(C);
    }
  } else {
    std::memcpy(Buffer, P + 1, static_cast<size_t>(Field->DataSize()));
  }
  return true;
}

void TDataSet::SetCalcFieldValue(char* CalcArea, TField* Field, const void* Buffer) {
  char* P = CalcArea + Field->Offset();
  const auto Size = static_cast<size_t>(CalcFieldDataSize(Field));
  std::memset(P + 1, 0, Size);
  P[0] = Buffer ? 1 : 0;
  if (!Buffer) return;
  if (Field->DataType() == ftWideString) {
    // The characters that fit before the terminating zero.
    const auto* W = static_cast<const std::u16string*>(Buffer);
    const size_t N = std::min(W->size(), Size / 2 - 1);
    std::memcpy(P + 1, W->data(), N * 2);
  } else {
    std::memcpy(P + 1, Buffer, Size);
  }
}

void TDataSet::GetCalcFields(char* Buffer) {
  if (FCalcFieldsSize > 0 || FInternalCalcFields) {
    TDataSetState save = FState;
    FState = dsCalcFields;
    try {
      CalculateFields(Buffer);
    } catch (...) {
      FState = save;
      throw;
    }
    FState = save;
  }
}

// The buffer stays the calculation buffer afterwards: a descendant's Lookup computes a found
// record's fields into its spare buffer and then reads the result fields from it.
void TDataSet::CalculateFields(char* Buffer) {
  FCalcBuffer = Buffer;
  if (FState != dsInternalCalc) {
    ClearCalcFields(Buffer);
    for (Integer i = 0; i < FFields->Count(); ++i) {
      TField* f = FFields->Fields(i);
      if (f->FieldKind() == fkLookup) f->CalcLookupValue();
    }
  }
  DoOnCalcFields();
}

// ---- fields ----

void TDataSet::GetFieldList(std::vector<TField*>& List, const std::string& FieldNames) const {
  for (const std::string& n : SplitFieldNames(FieldNames)) List.push_back(FieldByName(n));
}

void TDataSet::GetFieldNames(TStrings* List) {
  if (FFields->Count() > 0) {
    FFields->GetFieldNames(List);
  } else {
    FFieldDefs->Update();
    List->BeginUpdate();
    List->Clear();
    for (Integer i = 0; i < FFieldDefs->Count(); ++i) List->Add(FFieldDefs->Items(i)->Name());
    List->EndUpdate();
  }
}

Variant TDataSet::FieldValues(const std::string& FieldNames) const {
  if (FieldNames.find(';') == std::string::npos) return FieldByName(FieldNames)->AsVariant();
  std::vector<TField*> list;
  GetFieldList(list, FieldNames);
  std::vector<Variant> values;
  for (TField* f : list) values.push_back(f->AsVariant());
  return VarArrayOf(values);
}

void TDataSet::SetFieldValues(const std::string& FieldNames, const Variant& Value) {
  if (FieldNames.find(';') == std::string::npos) {
    FieldByName(FieldNames)->SetAsVariant(Value);
    return;
  }
  std::vector<TField*> list;
  GetFieldList(list, FieldNames);
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetAsVariant(Value[static_cast<Integer>(i)]);
}

bool TDataSet::GetStringFieldText(TField*, std::string_view&, bool&) { return false; }

bool TDataSet::GetFieldData(TField*, void*) { return false; }

// Only dates and times have a form other than the native one; a wide string's buffer is a
// string object, which must not go through a raw scratch buffer.
static bool HasNonNativeForm(const TField* Field) {
  TFieldType t = Field->DataType();
  return t == ftDate || t == ftTime || t == ftDateTime;
}

bool TDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
  if (NativeFormat || !Buffer || !HasNonNativeForm(Field)) return GetFieldData(Field, Buffer);
  // Dates and times take 4 or 8 bytes: their native form goes through a buffer on the stack (every
  // date shown as text comes here).
  const size_t size = static_cast<size_t>(std::max<Integer>(Field->DataSize(), 8)) + 1;
  char small[17] = {};
  std::vector<char> large;
  char* temp = small;
  if (size > sizeof small) {
    large.assign(size, '\0');
    temp = large.data();
  }
  bool ok = GetFieldData(Field, temp);
  if (ok) DataConvert(Field, temp, Buffer, false);
  return ok;
}

void TDataSet::SetFieldData(TField*, const void*) {}

void TDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
  if (NativeFormat || !Buffer || !HasNonNativeForm(Field)) {
    SetFieldData(Field, Buffer);
    return;
  }
  std::vector<char> temp(static_cast<size_t>(std::max<Integer>(Field->DataSize(), 8)) + 1, '\0');
  DataConvert(Field, Buffer, temp.data(), true);
  SetFieldData(Field, temp.data());
}

void TDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  switch (Field->DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime: {
      if (ToNative) {
        double v;
        std::memcpy(&v, Source, sizeof v);
        TTimeStamp ts = DateTimeToTimeStamp(v);
        if (Field->DataType() == ftDate) {
          Integer d = ts.Date;
          std::memcpy(Dest, &d, sizeof d);
        } else if (Field->DataType() == ftTime) {
          Integer t = ts.Time;
          std::memcpy(Dest, &t, sizeof t);
        } else {
          double ms = TimeStampToMSecs(ts);
          std::memcpy(Dest, &ms, sizeof ms);
        }
      } else {
        TTimeStamp ts{};
        if (Field->DataType() == ftDate) {
          std::memcpy(&ts.Date, Source, sizeof ts.Date);
          ts.Time = 0;
        } else if (Field->DataType() == ftTime) {
          std::memcpy(&ts.Time, Source, sizeof ts.Time);
          ts.Date = DateDelta;
        } else {
          double ms;
          std::memcpy(&ms, Source, sizeof ms);
          ts = MSecsToTimeStamp(ms);
        }
        double v = TimeStampToDateTime(ts);
        std::memcpy(Dest, &v, sizeof v);
      }
      break;
    }
    case ftWideString:
      *static_cast<std::u16string*>(Dest) = *static_cast<const std::u16string*>(Source);
      break;
    default:
      std::memcpy(Dest, Source, static_cast<size_t>(Field->DataSize()));
      break;
  }
}

TFieldClass TDataSet::GetFieldClass(TFieldType FieldType) {
  switch (FieldType) {
    case ftString: case ftFixedChar: return FieldClassOf<TStringField>();
    case ftWideString: return FieldClassOf<TWideStringField>();
    case ftGuid: return FieldClassOf<TGuidField>();
    case ftSmallint: return FieldClassOf<TSmallintField>();
    case ftInteger: return FieldClassOf<TIntegerField>();
    case ftWord: return FieldClassOf<TWordField>();
    case ftAutoInc: return FieldClassOf<TAutoIncField>();
    case ftLargeint: return FieldClassOf<TLargeintField>();
    case ftFloat: return FieldClassOf<TFloatField>();
    case ftCurrency: return FieldClassOf<TCurrencyField>();
    case ftBCD: return FieldClassOf<TBCDField>();
    case ftBoolean: return FieldClassOf<TBooleanField>();
    case ftDate: return FieldClassOf<TDateField>();
    case ftTime: return FieldClassOf<TTimeField>();
    case ftDateTime: return FieldClassOf<TDateTimeField>();
    case ftBlob: case ftBytes: case ftVarBytes: case ftTypedBinary: case ftParadoxOle:
    case ftDBaseOle: case ftOraBlob: return FieldClassOf<TBlobField>();
    case ftMemo: case ftFmtMemo: case ftOraClob: return FieldClassOf<TMemoField>();
    case ftGraphic: return FieldClassOf<TGraphicField>();
    default: return {};
  }
}

TStream* TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

bool TDataSet::GetBlobFieldValue(TField*, std::string&) { return false; }

bool TDataSet::GetCurrentRecord(char*) { return false; }

// ---- searching and filtering (the base has no search of its own) ----

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) { return Null(); }

void TDataSet::SetFilteredImpl(bool Value) { FFiltered = Value; }

void TDataSet::SetFilterText(const std::string& Value) { FFilterText = Value; }

void TDataSet::SetFilterOptionsImpl(TFilterOptions Value) { FFilterOptions = Value; }

void TDataSet::SetBlockReadSize(Integer Value) {
  if (Value > 0) {
    CheckActive();
    if (FState != dsBlockRead) {
      UpdateCursorPos();
      SetState(dsBlockRead);
    }
  } else if (FState == dsBlockRead) {
    SetState(dsBrowse);
  }
  FBlockReadSize = Value;
}

// ---- controls and events ----

void TDataSet::DisableControls() {
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount != 0) return;
  if (FState != FDisableState)
    DataEvent(deUpdateState, 0);
  if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent, 0);
}

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  bool notify = !(ControlsDisabled() || FState == dsBlockRead);
  switch (Event) {
    case deFieldChange: {
      auto* f = reinterpret_cast<TField*>(Info);
      if (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc) FModified = true;
      if (FState != dsSetKey) {
        if (FCalcFieldsSize != 0 && AutoCalcFields && f->FieldKind() == fkData)
          GetCalcFields(ActiveBuffer());
        f->Change();
      }
      break;
    }
    case dePropertyChange:
      FFieldDefs->SetUpdated(false);
      break;
    case deCheckBrowseMode:
      break;
    default:
      break;
  }
  if (notify) {
    for (size_t i = 0; i < FDataSources.size(); ++i) FDataSources[i]->DataEvent(Event, Info);
  } else if ((Event == deUpdateState && FState == dsInactive) || Event == deLayoutChange) {
    FEnableEvent = deLayoutChange;
  }
}

void TDataSet::AddDataSource(TDataSource* DataSource) {
  FDataSources.push_back(DataSource);
  DataSource->FDataSet = this;
  UpdateBufferCount();
  DataSource->UpdateState();
}

void TDataSet::RemoveDataSource(TDataSource* DataSource) {
  DataSource->FDataSet = nullptr;
  FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), DataSource), FDataSources.end());
  DataSource->UpdateState();
  UpdateBufferCount();
}

bool TDataSet::IsLinkedTo(TDataSource* DataSource) {
  TDataSet* ds = this;
  int guard = 0;
  while (ds && guard++ < 1000) {
    TDataSource* src = ds->GetDataSource();
    if (!src) return false;
    if (src == DataSource) return true;
    ds = src->DataSet();
  }
  return false;
}

// ============================================================================================
// TDataSource

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  Destroying();
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  if (Value && IsLinkedTo(Value)) DatabaseError(SCircularDataLink, this);
  if (FDataSet) {
    FDataSet->RemoveFreeNotification(this);
    FDataSet->RemoveDataSource(this);
  }
  if (Value) {
    Value->AddDataSource(this);
    Value->FreeNotification(this);
  }
}

bool TDataSource::IsLinkedTo(TDataSet* DataSet) const {
  if (DataSet && DataSet->IsLinkedTo(const_cast<TDataSource*>(this))) return true;
  return false;
}

void TDataSource::SetEnabled(bool Value) {
  FEnabled = Value;
  UpdateState();
}

void TDataSource::Edit() {
  if (AutoEdit && FState == dsBrowse && FDataSet) FDataSet->Edit();
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataSet) {
    FDataSet->RemoveDataSource(this);
  }
}

void TDataSource::UpdateState() {
  if (FEnabled && FDataSet)
    SetState(FDataSet->State());
  else
    SetState(dsInactive);
}

void TDataSource::SetState(TDataSetState Value) {
  if (FState == Value) return;
  TDataSetState prior = FState;
  FState = Value;
  NotifyDataLinks(deUpdateState, prior);
  if (!ComponentState().Contains(csDestroying)) {
    if (OnStateChange) OnStateChange(this);
    if (prior == dsInactive && OnDataChange) OnDataChange(this, nullptr);
  }
}

void TDataSource::NotifyDataLinks(TDataEvent Event, intptr_t Info) {
  // Links that are not controls (a detail data set's master link) hear of a change before the
  // controls, so a control that repaints sees its details already following. The newest link
  // hears first. A link may leave (and be freed) while another handles the event: each is looked
  // for among the links again before it is touched. Every scroll of a walk comes here: the usual
  // few links are copied on the stack.
  const size_t n = FDataLinks.size();
  if (n == 0) return;
  constexpr size_t kFew = 8;
  TDataLink* few[kFew];
  std::vector<TDataLink*> many;
  TDataLink* const* links = few;
  if (n <= kFew) {
    std::copy(FDataLinks.begin(), FDataLinks.end(), few);
  } else {
    many = FDataLinks;
    links = many.data();
  }
  for (bool visual : {false, true})
    for (size_t i = n; i-- > 0;) {
      TDataLink* link = links[i];
      if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end() && link->VisualControl == visual)
        link->DataEvent(Event, Info);
    }
}

void TDataSource::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (FState == dsInactive) return;
  NotifyDataLinks(Event, Info);
  switch (Event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(Info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::AddDataLink(TDataLink* DataLink) {
  FDataLinks.push_back(DataLink);
  DataLink->FDataSource = this;
  if (FDataSet) FDataSet->UpdateBufferCount();
  DataLink->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* DataLink) {
  DataLink->FDataSource = nullptr;
  FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), DataLink), FDataLinks.end());
  DataLink->UpdateState();
  if (FDataSet) FDataSet->UpdateBufferCount();
}

// ============================================================================================
// TDataLink

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
  FActive = false;
  FEditing = false;
  if (FDataSource) FDataSource->RemoveDataLink(this);
}

TDataSet* TDataLink::DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }

void TDataLink::SetDataSource(TDataSource* Value) {
  if (Value == FDataSource) return;
  if (DataSourceFixed) DatabaseError(SDataSourceChange, FDataSource);
  if (FDataSource) FDataSource->RemoveDataLink(this);
  if (Value) Value->AddDataLink(this);
}

void TDataLink::SetReadOnly(bool Value) {
  if (FReadOnly != Value) {
    FReadOnly = Value;
    UpdateState();
  }
}

Integer TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  if (!ds || !FActive) return 0;
  return ds->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(Integer Value) {
  TDataSet* ds = DataSet();
  if (ds && FActive) ds->FActiveRecord = Value + FFirstRecord;
}

Integer TDataLink::RecordCount() const {
  if (!FActive) return 0;
  Integer n = DataSet()->FRecordCount - FFirstRecord;
  return n > FBufferCount ? FBufferCount : n;
}

void TDataLink::SetBufferCount(Integer Value) {
  if (FBufferCount == Value) return;
  const bool Grows = Value > FBufferCount;
  FBufferCount = Value;
  if (FActive) {
    TDataSet* ds = DataSet();
    ds->UpdateBufferCount();
    UpdateRange();
    // A larger window takes in the records before its first one that the data set holds, as far as
    // the active record stays inside: a grid shown on a data set that stands on a later record (a
    // window of one record, grown when the grid is laid out) would otherwise show that record and
    // the few after it at the top, with the records before it missing.
    if (Grows) {
      const Integer Lowest = std::max<Integer>(0, ds->FActiveRecord - FBufferCount + 1);
      const Integer Fill = std::max(Lowest, ds->FRecordCount - FBufferCount);
      if (FFirstRecord > Fill) FFirstRecord = Fill;
    }
  }
}

void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  Integer min = ds->FActiveRecord - FBufferCount + 1;
  if (min < 0) min = 0;
  Integer max = ds->FBufferCount - FBufferCount;
  if (max < 0) max = 0;
  if (max > ds->FActiveRecord) max = ds->FActiveRecord;
  if (FFirstRecord < min) FFirstRecord = min;
  if (FFirstRecord > max) FFirstRecord = max;
  if (FFirstRecord != 0 && ds->FActiveRecord - FFirstRecord < FBufferCount - 1) --FFirstRecord;
}

void TDataLink::UpdateState() {
  SetActive(FDataSource && FDataSource->FState != dsInactive);
  SetEditing(FDataSource && IsEditMode(FDataSource->FState) && !FReadOnly);
}

void TDataLink::SetActive(bool Value) {
  if (FActive == Value) return;
  FActive = Value;
  if (Value) UpdateRange(); else FFirstRecord = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
  if (FEditing == Value) return;
  FEditing = Value;
  EditingChanged();
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  return FEditing;
}

void TDataLink::UpdateRecord() {
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (Event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      // A scroll rotated the data set's buffers by Info: the link's window first follows the
      // records it showed, then moves as little as keeps the active record inside it. That
      // last move is what the link's owner has to scroll.
      Integer count = 0;
      if (FDataSource->State() != dsSetKey) {
        Integer active = DataSet()->FActiveRecord;
        Integer first = FFirstRecord + (Event == deDataSetScroll ? static_cast<Integer>(Info) : 0);
        Integer last = first + FBufferCount - 1;
        if (active > last)
          count = active - last;
        else if (active < first)
          count = active - first;
        FFirstRecord = first + count;
      }
      if (Event == deDataSetChange) DataSetChanged();
      else if (Event == deDataSetScroll) DataSetScrolled(count);
      else LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField**>(Info));
      break;
    default:
      break;
  }
}

// ---- master link ----

void TMasterDataLink::SetFieldNames(const std::string& Value) {
  if (FFieldNames != Value) {
    FFieldNames = Value;
    ActiveChanged();
  }
}

void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      FFields.clear();
      throw;
    }
  }
  if (FDataSet->Active() && !FDataSet->ComponentState().Contains(csDestroying)) {
    if (Active() && !FFields.empty()) {
      if (OnMasterChange) OnMasterChange(this);
    } else if (OnMasterDisable) {
      OnMasterDisable(this);
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDataSet->Active()) FDataSet->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* Field) {
  if (DataSource()->State() != dsSetKey && FDataSet->Active() && !FFields.empty() &&
      (!Field || std::find(FFields.begin(), FFields.end(), Field) != FFields.end()) && OnMasterChange)
    OnMasterChange(this);
}
