// A small in-memory data set for the data-set layer's tests: rows of variants, one record buffer
// object per buffer, and a log of the hooks the base calls.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/db/DataSet.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/Streams.h"

// Rows is the store and FCursor an index into it, from -1 (before the first row) to Rows.size()
// (after the last). The buffers the base class handles as char* are really heap Rec objects, each
// with its own copy of a row's values. A bookmark is the four-byte Id of a row, so it still finds
// its row after others are inserted or removed.
class TMemDataSet : public TDataSet {
  FW_CLASS(TMemDataSet, TDataSet)
 public:
  // Id comes from FNextId and is separate from a field that happens to be called ID; bookmarks,
  // RecNo and InternalSetToRecord find rows by it.
  struct Row {
    Integer Id;
    std::vector<Variant> Values;
  };

  explicit TMemDataSet(TComponent* AOwner = nullptr) : TDataSet(AOwner) {}
  ~TMemDataSet() override {
    // Closing has to happen here: once this destructor has ended, virtual calls no longer reach
    // this class's InternalClose and FreeRecordBuffer.
    Destroying();
    Close();
  }

  // Appends a row directly to the store (before or while open; call Refresh to see it).
  void AddRow(std::vector<Variant> Values) {
    // Pads a short row with nulls and cuts a long one, so that column FieldNo - 1 exists for each
    // definition. The field definitions must therefore be added before the rows.
    Values.resize(static_cast<size_t>(FFieldDefs->Count()), Null());
    Rows.push_back({++FNextId, std::move(Values)});
  }

  std::vector<Row> Rows;
  std::vector<std::string> Calls;
  bool LogCalls = false;
  bool ReadOnly = false;

  // Searches before touching anything, so a failed search returns false with the cursor unmoved
  // and no scroll events.
  bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override {
    CheckBrowseMode();
    Integer i = FindRow(KeyFields, KeyValues, Options);
    if (i < 0) return false;
    DoBeforeScroll();
    FCursor = i;
    Resync(TResyncMode{rmExact, rmCenter});
    DoAfterScroll();
    return true;
  }

  // As a framework data set looks up: the found record goes into the spare buffer, its
  // calculated fields are computed there, and the result fields are read from it.
  Variant Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) override {
    // Lookup never moves FCursor, so the active record stays as it was. The empty option set asks
    // for an exact, case-sensitive match, and a row the filter hides is not found.
    Integer i = FindRow(KeyFields, KeyValues, {});
    if (i < 0) return Null();
    Fill(TempBuffer(), i);
    // In dsCalcFields, CurrentRec hands out the calc buffer instead of the active one, so the
    // result fields are not read from the active record. The result has to be taken before the
    // state is restored.
    TDataSetState saved = SetTempState(dsCalcFields);
    Variant result;
    try {
      CalculateFields(TempBuffer());
      result = FieldValues(ResultFields);
    } catch (...) {
      RestoreState(saved);
      throw;
    }
    RestoreState(saved);
    return result;
  }

  // The empty test comes first because IdOf copies four bytes. A filtered-out row still counts as
  // valid; only its removal from Rows ends the bookmark.
  bool BookmarkValid(const TBookmark& B) override { return !B.empty() && IndexOfId(IdOf(B.data())) >= 0; }

  // Orders by position in Rows, not by Id: a row inserted between Ids 1 and 2 may have Id 7 and
  // still sort before 2. Empty bookmarks are left to the base class.
  Integer CompareBookmarks(const TBookmark& B1, const TBookmark& B2) override {
    if (B1.empty() || B2.empty()) return TDataSet::CompareBookmarks(B1, B2);
    Integer a = IndexOfId(IdOf(B1.data())), b = IndexOfId(IdOf(B2.data()));
    return a < b ? -1 : a > b ? 1 : 0;
  }

  // Returns false for a null value or when there is no current record. A null Buffer asks only
  // whether a stored value exists, without copying it.
  bool GetFieldData(TField* Field, void* Buffer) override {
    Rec* r = CurrentRec();
    if (!r) return false;
    // Calculated and lookup fields have no column in Values; their bytes live in the buffer's Calc
    // area.
    if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
      return GetCalcFieldValue(r->Calc.data(), Field, Buffer);
    }
    const Variant& v = r->Values[static_cast<size_t>(Field->FieldNo() - 1)];
    if (v.IsNull()) return false;
    if (Buffer) ToNative(Field, v, Buffer);
    return true;
  }
  using TDataSet::GetFieldData;

  void SetFieldData(TField* Field, const void* Buffer) override {
    TDataSetState s = State();
    // Besides the edit states, dsCalcFields and dsFilter pass, because event handlers run in them
    // and CurrentRec then points at their own buffer.
    if (!(IsEditMode(s) || s == dsCalcFields || s == dsFilter)) DatabaseError(DBConsts::SNotEditing, this);
    Rec* r = CurrentRec();
    if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
      SetCalcFieldValue(r->Calc.data(), Field, Buffer);
    } else {
      // While fields are being calculated only calculated and lookup fields may be written, so a
      // handler cannot alter stored data.
      if (s == dsCalcFields) DatabaseError(DBConsts::SNotEditing, this);
      if (Field->ReadOnly()) DatabaseErrorFmt(DBConsts::SFieldReadOnly, {Field->DisplayName()}, this);
      // Validation runs before the assignment, so if it throws the old value stays in the buffer.
      Field->Validate(Buffer);
      r->Values[static_cast<size_t>(Field->FieldNo() - 1)] = Buffer ? FromNative(Field, Buffer) : Null();
    }
    // Writes to the calc or filter buffer are not announced, since they do not edit the active
    // record the links show.
    if (s != dsCalcFields && s != dsFilter) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
  }
  using TDataSet::SetFieldData;

  TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;

  Integer GetRecordCount() override {
    // Without an active filter the store size is the answer. Otherwise the handler runs once for
    // every row on each call.
    if (!(FFiltered && FOnFilterRecord)) return static_cast<Integer>(Rows.size());
    Integer n = 0;
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Accepts(static_cast<Integer>(i))) ++n;
    return n;
  }

 protected:
  // One record buffer. It owns vectors, so it must be created by AllocRecordBuffer and deleted by
  // FreeRecordBuffer, never copied as raw bytes.
  struct Rec {
    Integer Id = 0;
    TBookmarkFlag Flag = bfCurrent;
    std::vector<Variant> Values;
    std::vector<char> Calc;
  };

  static Rec* R(char* b) { return reinterpret_cast<Rec*>(b); }
  // Copies the bytes out because a bookmark's storage need not be aligned for an Integer.
  static Integer IdOf(const void* p) {
    Integer id;
    std::memcpy(&id, p, 4);
    return id;
  }
  // Linear search giving the row's position, or -1 when no row has that Id.
  Integer IndexOfId(Integer id) const {
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Rows[i].Id == id) return static_cast<Integer>(i);
    return -1;
  }
  size_t ColumnOf(const std::string& name) const {
    return static_cast<size_t>(FFieldDefs->Find(name)->FieldNo() - 1);
  }
  void Log(const std::string& s) {
    if (LogCalls) Calls.push_back(s);
  }

  // Chooses the record that field reads and writes apply to. An empty set has none in dsBrowse,
  // but in dsInsert the active buffer already holds the new record, so emptiness is not checked
  // there.
  Rec* CurrentRec() const {
    switch (State()) {
      case dsCalcFields: return R(CalcBuffer());
      case dsFilter: return R(FFilterBuffer);
      case dsBrowse: return IsEmpty() ? nullptr : R(ActiveBuffer());
      case dsEdit: case dsInsert: return R(ActiveBuffer());
      default: return nullptr;
    }
  }

  // Returns the first match in store order, starting at row 0 whatever the cursor, or -1. Names
  // and key values pair by position: "ID;Name" with {2, "N2"} needs both to match.
  Integer FindRow(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    std::vector<std::string> names = SplitFieldNames(KeyFields);
    for (size_t i = 0; i < Rows.size(); ++i) {
      bool all = true;
      for (size_t k = 0; k < names.size() && all; ++k) {
        const Variant& want = KeyValues.IsArray() ? KeyValues[static_cast<Integer>(k)] : KeyValues;
        const Variant& have = Rows[i].Values[ColumnOf(names[k])];
        // Null matches only null; this is settled before any conversion to text.
        if (want.IsNull() || have.IsNull()) {
          all = want.IsNull() && have.IsNull();
        } else if (VarIsStr(want)) {
          std::string a = have.AsString(), b = want.AsString();
          // Cuts the stored text to the key's length: for the key "N1", "N10" becomes "N1" and
          // matches.
          if (Options.Contains(loPartialKey)) a = a.substr(0, b.size());
          all = Options.Contains(loCaseInsensitive) ? AnsiSameText(a, b) : a == b;
        } else {
          all = VarSameValue(have, want);
        }
      }
      // The filter handler is asked last, so it runs only for rows whose keys already match.
      if (all && (!FFiltered || Accepts(static_cast<Integer>(i)))) return static_cast<Integer>(i);
    }
    return -1;
  }

  // Runs the filter handler on a temporary buffer of its own, so testing a row disturbs neither
  // the active record nor FCursor.
  bool Accepts(Integer row) const {
    if (!FOnFilterRecord) return true;
    auto* self = const_cast<TMemDataSet*>(this);
    char* buf = self->AllocRecordBuffer();
    Fill(buf, row);
    char* savedFilter = FFilterBuffer;
    // Both the buffer and the dsFilter state are needed: the state makes CurrentRec return
    // FFilterBuffer. The former values are kept so they can be put back, even when the handler
    // throws.
    self->FFilterBuffer = buf;
    TDataSetState saved = self->SetTempState(dsFilter);
    // A handler that never sets its argument keeps the record.
    bool accept = true;
    try {
      FOnFilterRecord(self, accept);
    } catch (...) {
      self->RestoreState(saved);
      self->FFilterBuffer = savedFilter;
      self->FreeRecordBuffer(buf);
      throw;
    }
    self->RestoreState(saved);
    self->FFilterBuffer = savedFilter;
    self->FreeRecordBuffer(buf);
    return accept;
  }

  // Copies the values, so edits in a buffer do not reach Rows until InternalPost. Calc is zeroed
  // because a reused buffer still holds the previous record's results.
  void Fill(char* Buffer, Integer row) const {
    Rec* r = R(Buffer);
    r->Id = Rows[static_cast<size_t>(row)].Id;
    r->Flag = bfCurrent;
    r->Values = Rows[static_cast<size_t>(row)].Values;
    std::fill(r->Calc.begin(), r->Calc.end(), 0);
  }

  // ---- hooks ----
  char* AllocRecordBuffer() override {
    Rec* r = new Rec;
    r->Values.assign(static_cast<size_t>(FFieldDefs->Count()), Null());
    // The extra byte keeps the vector non-empty when there are no calculated fields, so data()
    // points at real storage.
    r->Calc.assign(static_cast<size_t>(CalcFieldsSize()) + 1, 0);
    return reinterpret_cast<char*>(r);
  }
  void FreeRecordBuffer(char*& Buffer) override {
    delete R(Buffer);
    Buffer = nullptr;
  }
  // Steps the cursor in the asked direction until a row passes the filter. With 5 rows and the
  // cursor on 4, gmNext leaves it on 5 and returns grEOF; a following gmPrior goes back to 4.
  TGetResult GetRecord(char* Buffer, TGetMode GetMode, bool) override {
    Log(GetMode == gmNext ? "GetRecord(next)" : GetMode == gmPrior ? "GetRecord(prior)" : "GetRecord(current)");
    const auto n = static_cast<Integer>(Rows.size());
    for (;;) {
      if (GetMode == gmNext) {
        if (FCursor < n) ++FCursor;
        if (FCursor >= n) return grEOF;
      } else if (GetMode == gmPrior) {
        if (FCursor > n) FCursor = n;  // rows went away under the cursor
        if (FCursor >= 0) --FCursor;
        if (FCursor < 0) return grBOF;
      } else if (FCursor < 0 || FCursor >= n) {
        return grError;
      }
      if (FFiltered && !Accepts(FCursor)) {
        // gmCurrent may not move, so a row the filter hides is an error here instead of a reason
        // to try the next.
        if (GetMode == gmCurrent) return grError;
        continue;
      }
      Fill(Buffer, FCursor);
      // Must follow Fill, which zeroes the calculated values.
      GetCalcFields(Buffer);
      return grOK;
    }
  }
  void InternalOpen() override {
    Log("InternalOpen");
    // Order matters: definitions are brought up to date, default fields are made from them, and
    // only then are fields bound.
    FieldDefs()->Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    // Four bytes is what GetBookmarkData writes and IdOf reads; the three must change together.
    SetBookmarkSize(4);
    FOpen = true;
    FCursor = -1;
  }
  void InternalClose() override {
    Log("InternalClose");
    // Fields are unbound before the default ones are destroyed. Rows is left alone, so reopening
    // shows the same data.
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FOpen = false;
  }
  bool IsCursorOpen() const override { return FOpen; }
  void InternalInitFieldDefs() override {}
  void InternalFirst() override {
    Log("InternalFirst");
    FCursor = -1;
  }
  void InternalLast() override {
    Log("InternalLast");
    FCursor = static_cast<Integer>(Rows.size());
  }
  void InternalGotoBookmark(const void* Bookmark) override {
    Integer i = IndexOfId(IdOf(Bookmark));
    if (i < 0) DatabaseError(DBConsts::SBookmarkNotFound, this);
    FCursor = i;
  }
  // When the row is gone the cursor simply stays where it was, unlike InternalGotoBookmark, which
  // raises an error.
  void InternalSetToRecord(char* Buffer) override {
    Log("InternalSetToRecord(" + std::to_string(R(Buffer)->Id) + ")");
    Integer i = IndexOfId(R(Buffer)->Id);
    if (i >= 0) FCursor = i;
  }
  void InternalInitRecord(char* Buffer) override {
    Rec* r = R(Buffer);
    // Ids start at 1, so 0 matches no row and marks a record not yet stored.
    r->Id = 0;
    r->Values.assign(static_cast<size_t>(FFieldDefs->Count()), Null());
    std::fill(r->Calc.begin(), r->Calc.end(), 0);
  }
  void InternalAddRecord(char* Buffer, bool Append) override {
    Rec* r = R(Buffer);
    Integer pos = Append ? static_cast<Integer>(Rows.size()) : std::clamp(FCursor, 0, static_cast<Integer>(Rows.size()));
    Rows.insert(Rows.begin() + pos, Row{++FNextId, r->Values});
    FCursor = pos;
  }
  void InternalPost() override {
    Log("InternalPost");
    // The base part runs before Rows is touched, so an exception from it leaves the store
    // unchanged.
    TDataSet::InternalPost();
    Rec* r = R(ActiveBuffer());
    if (State() == dsEdit) {
      Rows[static_cast<size_t>(FCursor)].Values = r->Values;
    } else {
      // The clamp turns the before-first position -1 into 0; a cursor at Rows.size() puts the
      // record at the end.
      Integer pos = std::clamp(FCursor, 0, static_cast<Integer>(Rows.size()));
      Rows.insert(Rows.begin() + pos, Row{++FNextId, r->Values});
      FCursor = pos;
    }
  }
  void InternalDelete() override {
    Log("InternalDelete");
    // Needs FCursor on a real row. Afterwards the same index names the row that followed, or the
    // end if the last one went.
    Rows.erase(Rows.begin() + FCursor);
  }
  void InternalEdit() override { Log("InternalEdit"); }
  void InternalCancel() override { Log("InternalCancel"); }
  void GetBookmarkData(char* Buffer, void* Data) override { std::memcpy(Data, &R(Buffer)->Id, 4); }
  void SetBookmarkData(char* Buffer, const void* Data) override { R(Buffer)->Id = IdOf(Data); }
  TBookmarkFlag GetBookmarkFlag(char* Buffer) override { return R(Buffer)->Flag; }
  void SetBookmarkFlag(char* Buffer, TBookmarkFlag Value) override { R(Buffer)->Flag = Value; }
  Integer GetRecNo() const override {
    if (!Active() || IsEmpty()) return -1;
    // One-based position in the whole store, filter or not: with only even IDs shown out of 1 to
    // 6, record 4 has number 4. A new record, with Id 0, gives 0.
    return IndexOfId(R(ActiveBuffer())->Id) + 1;
  }
  void SetRecNoImpl(Integer Value) override {
    CheckBrowseMode();
    if (Value < 1 || Value > static_cast<Integer>(Rows.size())) DatabaseError(DBConsts::SRecordNotFound, this);
    DoBeforeScroll();
    FCursor = Value - 1;
    Resync(TResyncMode{rmCenter});
    DoAfterScroll();
  }
  bool GetCanModify() const override { return !ReadOnly; }
  void ClearCalcFields(char* Buffer) override { std::fill(R(Buffer)->Calc.begin(), R(Buffer)->Calc.end(), 0); }
  void SetFilteredImpl(bool Value) override {
    TDataSet::SetFilteredImpl(Value);
    // The current record may not pass the new setting, so an open set starts again from the first
    // visible row.
    if (Active()) First();
  }

  // Native buffers <-> stored variants.
  static void ToNative(TField* f, const Variant& v, void* b) {
    // Expects a non-null value; GetFieldData returns earlier for null.
    switch (f->DataType()) {
      case ftString: case ftGuid: case ftFixedChar: {
        std::string s = v.AsString();
        // Longer text is cut to the field's size: "N12" in a field of size 2 becomes "N1". With
        // the terminator, the buffer needs Size() + 1 bytes.
        size_t n = std::min(s.size(), static_cast<size_t>(f->Size()));
        std::memcpy(b, s.data(), n);
        static_cast<char*>(b)[n] = 0;
        break;
      }
      // The buffer is a live std::u16string object here, not an array of characters.
      case ftWideString: *static_cast<std::u16string*>(b) = v.AsWideString(); break;
      case ftSmallint: { int16_t x = static_cast<int16_t>(v.AsInteger()); std::memcpy(b, &x, 2); break; }
      case ftWord: { uint16_t x = static_cast<uint16_t>(v.AsInteger()); std::memcpy(b, &x, 2); break; }
      case ftBoolean: { int16_t x = v.AsBoolean() ? -1 : 0; std::memcpy(b, &x, 2); break; }
      case ftInteger: case ftAutoInc: { Integer x = v.AsInteger(); std::memcpy(b, &x, 4); break; }
      case ftLargeint: { Int64 x = v.AsInt64(); std::memcpy(b, &x, 8); break; }
      case ftFloat: case ftCurrency: { double x = v.AsDouble(); std::memcpy(b, &x, 8); break; }
      case ftBCD: { Int64 x = v.AsCurrency().Raw; std::memcpy(b, &x, 8); break; }
      case ftDate: { Integer x = DateTimeToTimeStamp(v.AsDateTime()).Date; std::memcpy(b, &x, 4); break; }
      case ftTime: { Integer x = DateTimeToTimeStamp(v.AsDateTime()).Time; std::memcpy(b, &x, 4); break; }
      case ftDateTime: { double x = TimeStampToMSecs(DateTimeToTimeStamp(v.AsDateTime())); std::memcpy(b, &x, 8); break; }
      default: break;
    }
  }
  static Variant FromNative(TField* f, const void* b) {
    switch (f->DataType()) {
      case ftString: case ftGuid: case ftFixedChar: return Variant(std::string(static_cast<const char*>(b)));
      case ftWideString: return Variant(*static_cast<const std::u16string*>(b));
      case ftSmallint: { int16_t x; std::memcpy(&x, b, 2); return Variant(static_cast<int>(x)); }
      case ftWord: { uint16_t x; std::memcpy(&x, b, 2); return Variant(static_cast<int>(x)); }
      // Any nonzero value reads as true, while ToNative writes -1.
      case ftBoolean: { int16_t x; std::memcpy(&x, b, 2); return Variant(x != 0); }
      case ftInteger: case ftAutoInc: { Integer x; std::memcpy(&x, b, 4); return Variant(x); }
      case ftLargeint: { Int64 x; std::memcpy(&x, b, 8); return Variant(static_cast<long long>(x)); }
      case ftFloat: case ftCurrency: { double x; std::memcpy(&x, b, 8); return Variant(x); }
      case ftBCD: { Int64 x; std::memcpy(&x, b, 8); return Variant(Currency::FromRaw(x)); }
      case ftDate: { TTimeStamp ts; std::memcpy(&ts.Date, b, 4); ts.Time = 0; return VarFromDateTime(TimeStampToDateTime(ts)); }
      // A time alone still needs a date to convert; DateDelta is day zero of TDateTime, leaving
      // just the time of day.
      case ftTime: { TTimeStamp ts; std::memcpy(&ts.Time, b, 4); ts.Date = DateDelta; return VarFromDateTime(TimeStampToDateTime(ts)); }
      case ftDateTime: { double x; std::memcpy(&x, b, 8); return VarFromDateTime(TimeStampToDateTime(MSecsToTimeStamp(x))); }
      default: return Null();
    }
  }

 private:
  friend class TMemBlobStream;
  Integer FCursor = -1;
  // The last Id given. Ids are not reused, so a bookmark of a deleted row cannot match a newer
  // one.
  Integer FNextId = 0;
  bool FOpen = false;
  char* FFilterBuffer = nullptr;
};

// The value of a blob field in the current record buffer; written back when freed.
class TMemBlobStream : public TMemoryStream {
 public:
  TMemBlobStream(TMemDataSet* ds, TField* f, TBlobStreamMode mode) : FDataSet(ds), FField(f), FMode(mode) {
    auto* r = ds->CurrentRec();
    if (!r) return;
    if (mode != bmRead && !IsEditMode(ds->State())) DatabaseError(DBConsts::SNotEditing, ds);
    // Points into the record buffer itself, so the stream must be freed while that buffer still
    // holds the same record. Without a current record it stays null and the stream holds nothing.
    FValue = &r->Values[static_cast<size_t>(f->FieldNo() - 1)];
    if (mode == bmWrite) {
      FChanged = true;  // a write-mode open empties the value
    } else if (!FValue->IsNull()) {
      std::string s = FValue->AsString();
      // Calls the base Write directly, because this class's own would refuse in read mode and
      // otherwise mark the value as changed.
      if (!s.empty()) TMemoryStream::Write(s.data(), static_cast<Integer>(s.size()));
      SetPosition(0);
    }
  }
  ~TMemBlobStream() override {
    // The value is written back only here, so the field keeps its old content until the stream is
    // freed. A stream with no bytes stores null.
    if (!FValue || !FChanged) return;
    std::string s(static_cast<size_t>(Size()), '\0');
    if (!s.empty()) std::memcpy(s.data(), Memory(), s.size());
    *FValue = s.empty() ? Null() : Variant(s);
    if (auto* b = dynamic_cast<TBlobField*>(FField)) b->SetModified(true);
    FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
  }
  Integer Write(const void* Buffer, Integer Count) override {
    if (!FValue || FMode == bmRead) return 0;
    FChanged = true;
    return TMemoryStream::Write(Buffer, Count);
  }

 private:
  TMemDataSet* FDataSet;
  TField* FField;
  TBlobStreamMode FMode;
  Variant* FValue = nullptr;
  bool FChanged = false;
};

// Defined after TMemBlobStream because creating one needs the complete class. The caller owns the
// stream and must free it for changes to arrive.
inline TStream* TMemDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return new TMemBlobStream(this, Field, Mode);
}
