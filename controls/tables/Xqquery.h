// The library's query over the framework's database layer, and the additions it shares with the
// library's table, QBE and stored procedure: the per-data-set settings the grid, lookup combo and
// incremental search read by name (ControlType, PictureMasks, LookupFields, LookupLinks), picture
// mask checks before posting, lookup fields filled from the library's own lookup tables, and a
// per-record filter event installed as a callback filter of the layer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqtypes.h"
#include "controls/tables/xqfilter.h"
#include "engine/dataset/DBTables.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/TypInfo.h"

// The screen cursor while a filter rejects records: the hourglass (when it is not already), and
// the arrow again afterwards (True when the cursor was changed back).
void ShowFilterHourGlass();
bool RestoreFilterArrow();

using TxqFilterEscapeEvent = std::function<void(TDataSet* DataSet)>;

// What the per-record filter callback does: the full steps, or (stored procedures) only the event.
enum TxqFilterCallbackKind { fckFull, fckEventOnly };

// The shared additions over a layer data set Base. The class information is Base's: the library's
// classes name themselves with FW_CLASS over this level.
template <class Base>
class TxqDataSetAdditions : public Base, public IxqLookupTableOwner {
 public:
  static const TClassInfo* StaticClassInfo() { return Base::StaticClassInfo(); }
  const TClassInfo* ClassInfo() const override { return StaticClassInfo(); }

  explicit TxqDataSetAdditions(TComponent* AOwner, TxqFilterCallbackKind Kind = fckFull)
      : Base(AOwner), FCallbackKind(Kind) {}
  ~TxqDataSetAdditions() override { FreeLookupTables(); }

  TStrings* ControlType() const { return FControlType.get(); }
  TStrings* PictureMasks() const { return FPictureMasks.get(); }
  TStrings* LookupFields() const { return FLookupFields.get(); }
  TStrings* LookupLinks() const { return FLookupLinks.get(); }
  bool ValidateWithMask = true;
  TxqInvalidValueEvent OnInvalidValue;
  TxqFilterEscapeEvent OnFilterEscape;

  const TFilterRecordEvent& OnFilter() const { return FOnFilter; }
  // Installs or removes the callback filter at once on an open data set; a refusal goes to
  // FilterRefused.
  void SetOnFilter(TFilterRecordEvent Value) {
    FOnFilter = std::move(Value);
    if (!this->Active()) return;
    if (!InstallFilterCallback(FOnFilter ? CallbackFilter() : pfDBIFilter{}, this, FCallbackHandle) && FOnFilter)
      FilterRefused();
  }
  TxqOnFilterOptions OnFilterOptions() const { return FOnFilterOptions; }
  void SetOnFilterOptions(TxqOnFilterOptions Value) {
    const bool Disabled = FOnFilterOptions.Contains(ofoEnabled) && !Value.Contains(ofoEnabled);
    FOnFilterOptions = Value;
    if (Disabled && this->Active() && FOnFilter) {
      // Inside the callback the data set is filling its buffers: the records show at the end of
      // that fetch (DataEvent) instead.
      if (FInCallback)
        FResyncPending = true;
      else
        ShowAllRecords();
    }
  }
  // The record buffer the filter event is looking at.
  char* FilterRecordBuffer() const { return FFilterBuffer; }

  TxqLookupTableList* LookupTableList() override { return &FLookupTables; }
  bool IsSequenced() override { return !FOnFilter && Base::IsSequenced(); }
  void DataEvent(TDataEvent Event, intptr_t Info) override {
    Base::DataEvent(Event, Info);
    RestoreHourGlass();
    if (FResyncPending && !FInCallback && this->Active()) {
      FResyncPending = false;
      ShowAllRecords();
    }
  }

 protected:
  // The warning shown when an open data set cannot take its callback filter.
  virtual void FilterRefused() {}
  // Installs the data set's filters while it opens (its cursor is there, its records not yet read).
  virtual void InstallOpeningFilters() {
    if (FOnFilter) InstallFilterCallback(CallbackFilter(), this, FCallbackHandle);
  }

  void InternalOpen() override {
    Base::InternalOpen();
    InstallOpeningFilters();
  }
  void InternalClose() override {
    FCallbackHandle = 0;
    Base::InternalClose();
  }
  void CloseCursor() override {
    FreeLookupTables();
    Base::CloseCursor();
  }
  void DoBeforePost() override {
    Base::DoBeforePost();
    if (ValidateWithMask) ValidatePictureMasks(this, OnInvalidValue);
  }
  void DoOnCalcFields() override {
    if (FLookupFields->Count() > 0) {
      RemoveMissingFieldEntries(this, FLookupFields.get(), FLookupLinks.get(), FControlType.get());
      CalcLookupFields(this, FLookupFields.get(), FLookupLinks.get(), &FLookupTables);
    }
    Base::DoOnCalcFields();
  }

  pfDBIFilter CallbackFilter() {
    return [this](intptr_t, char* Buffer) { return FilterCallback(Buffer); };
  }

  void FreeLookupTables() {
    TxqLookupTableList Tables;
    Tables.swap(FLookupTables);
    for (TDataSet* T : Tables) delete T;
  }

  hDBIFilter FCallbackHandle = 0;

 private:
  bool FilterCallback(char* Buffer) {
    if (this->ComponentState().Contains(csDestroying) || !FOnFilter || FInEvent) return true;
    const bool Full = FCallbackKind == fckFull;
    if (Full && !FOnFilterOptions.Contains(ofoEnabled)) return true;
    FFilterBuffer = Buffer;
    bool Accept = true;
    FInEvent = true;
    FInCallback = true;
    struct TReset {
      bool& A;
      bool& B;
      ~TReset() { A = B = false; }
    } Reset{FInEvent, FInCallback};
    FOnFilter(this, Accept);
    FInEvent = false;
    if (!Full) return Accept;
    if (FOnFilterOptions.Contains(ofoShowHourGlass) && !Accept && !FHourGlass) {
      ShowFilterHourGlass();
      FHourGlass = true;
    }
    if (FOnFilterOptions.Contains(ofoCancelOnEscape)) {
      FCounter = FCounter >= 31999 ? 0 : FCounter + 1;
      if (FCounter % 100 == 0 && CheckFilterEscape(this) && OnFilterEscape) OnFilterEscape(this);
    }
    return Accept;
  }

  void RestoreHourGlass() {
    if (!FOnFilterOptions.Contains(ofoShowHourGlass) || !FHourGlass) return;
    if (RestoreFilterArrow()) FHourGlass = false;
  }

  void ShowAllRecords() {
    this->UpdateCursorPos();
    this->Resync(TResyncMode{});
  }

  std::unique_ptr<TStringList> FControlType = std::make_unique<TStringList>();
  std::unique_ptr<TStringList> FPictureMasks = std::make_unique<TStringList>();
  std::unique_ptr<TStringList> FLookupFields = std::make_unique<TStringList>();
  std::unique_ptr<TStringList> FLookupLinks = std::make_unique<TStringList>();
  TFilterRecordEvent FOnFilter;
  TxqOnFilterOptions FOnFilterOptions{ofoEnabled, ofoShowHourGlass};
  TxqFilterCallbackKind FCallbackKind;
  TxqLookupTableList FLookupTables;
  char* FFilterBuffer = nullptr;
  bool FInEvent = false;
  bool FInCallback = false;
  bool FHourGlass = false;
  bool FResyncPending = false;
  Integer FCounter = 0;
};

// Publishes the shared additions of class C by name.
template <class C>
void PublishDataSetAdditions(bool WithValidateWithMask) {
  auto Strings = [](TStrings* (C::*Get)() const) {
    return [Get](C& O) -> TObject* { return (O.*Get)(); };
  };
  auto Assign = [](TStrings* (C::*Get)() const) {
    return [Get](C& O, TObject* V) {
      if (auto* S = dynamic_cast<TStrings*>(V)) (O.*Get)()->Assign(S);
    };
  };
  TPublisher<C> P;
  P.Object("ControlType", Strings(&C::ControlType), Assign(&C::ControlType))
      .Object("PictureMasks", Strings(&C::PictureMasks), Assign(&C::PictureMasks))
      .Object("LookupFields", Strings(&C::LookupFields), Assign(&C::LookupFields))
      .Object("LookupLinks", Strings(&C::LookupLinks), Assign(&C::LookupLinks))
      .Prop(
          "OnFilterOptions", tkSet, [](C& O) { return Variant(static_cast<Integer>(O.OnFilterOptions().Bits)); },
          [](C& O, const Variant& V) {
            TxqOnFilterOptions Options;
            Options.Bits = static_cast<unsigned>(V.AsInt64());
            O.SetOnFilterOptions(Options);
          })
      .Event("OnFilterEscape", &C::OnFilterEscape);
  if (WithValidateWithMask) P.Field("ValidateWithMask", &C::ValidateWithMask).Event("OnInvalidValue", &C::OnInvalidValue);
}

// The library's query: SQL in the engine's dialect.
class TxqQuery : public TxqDataSetAdditions<TQuery> {
  FW_CLASS(TxqQuery, TxqDataSetAdditions<TQuery>)
 public:
  explicit TxqQuery(TComponent* AOwner) : TxqDataSetAdditions<TQuery>(AOwner) {}

 protected:
  void FilterRefused() override;
};

// The warning of a query or stored procedure that cannot take its callback filter.
void WarnLocalFilterOnLiveQuery();

// Whether the data set's fields named in FieldNames (";"-separated; a name that is no field raises
// the framework's field-not-found error) map to its current index, ignoring case without
// CaseSensitive. False for a data set without index.
bool IndexMapsFields(TDataSet* DataSet, const std::string& FieldNames, bool CaseSensitive);
