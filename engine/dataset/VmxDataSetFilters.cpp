// The data-set component's filters and searches: filter texts (conditions in the SQL dialect that the
// engine translates into its native language and keeps as the cursor's filter list), the record
// filter event, FindFirst ... FindLast, Locate and Lookup, and bookmark comparison.
#include <cstdio>
#include <cstring>

#include "engine/dataset/VmxDataSet.h"
#include "engine/language/VmxCursorHooks.h"
#include "engine/session/VmxEng.h"
#include "engine/storage/VmxStrings.h"
#include "framework/rtl/DateUtils.h"
#include "engine/dataset/VmxDataSetText.h"

using VmxDataSetText::ToWide;
using VmxDataSetText::FromWide;
using VmxDataSetText::FloatText;

namespace {


Byte FilterFlags(TFilterOptions Options) {
  Byte Flags = 1;
  if (Options.Contains(foCaseInsensitive)) Flags |= 0x10;
  if (!Options.Contains(foNoPartialCompare)) Flags |= 0x20;
  return Flags;
}

}  // namespace

// ---- Applying the filter -----------------------------------------------------------------------------------

void TVmxDataSet::ApplyFilter(const std::u16string& Condition, const std::u16string& Keywords,
                              TFilterOptions Options) {
  // The condition in the engine's own words; a table without one (every refresh applies the
  // filter again) makes no room for it.
  std::u16string Native;
  if (!Condition.empty()) {
    Native.assign(1024, u'\0');
    RaiseIfError(VmxTranslateCondition(FCursor, Condition.c_str(), Native.data(), 1023), "Setting filter");
    Native.resize(std::char_traits<char16_t>::length(Native.c_str()));
  }
  if (Filtered() && (!FWideFilter.empty() || !FWordFilter.empty())) VmxActivateFilter(FCursor, false);
  Integer R = 0;
  if (!Condition.empty()) R = VmxSetFilterCondition(FCursor, Native.c_str(), FilterFlags(Options));
  if (Filtered() && (!Condition.empty() || !Keywords.empty())) SwitchFilterOn();
  RaiseIfError(R, "Setting filter");
  FFilterApplied = true;
}

// The engine makes the filter's list as it is switched on, reading the table: a read that fails
// (the folder out of reach) is raised, with the filter switched off again, rather than left to show
// an empty list as if no row matched.
void TVmxDataSet::SwitchFilterOn() {
  const SmallInt R = VmxActivateFilter(FCursor, true);
  if (R >= 0) return;
  try {
    RaiseIfError(R, "Setting filter");
  } catch (...) {
    VmxActivateFilter(FCursor, false);
    FFilterApplied = false;
    throw;
  }
}

void TVmxDataSet::ApplyFilterIfNeeded() {
  if (!FFilterApplied) ApplyFilter(FWideFilter, FWordFilter, FilterOptions());
}

void TVmxDataSet::InternalRefresh() {
  FPendingRow.clear();
  FFilterApplied = false;
  ApplyFilterIfNeeded();
}

void TVmxDataSet::SetFilterText(const std::string& Value) { SetWideFilter(ToWide(Value)); }

void TVmxDataSet::ChangeFilterTexts(const std::u16string& Condition, const std::u16string& Keywords) {
  if (!Active()) return;
  CheckBrowseMode();
  if (Condition == FWideFilter && Keywords == FWordFilter) return;
  if (Filtered())
    ApplyFilter(Condition, Keywords, FilterOptions());
  else
    FFilterApplied = false;
}

void TVmxDataSet::SetWideFilter(const std::u16string& Value) {
  ChangeFilterTexts(Value, FWordFilter);
  TDataSet::SetFilterText(FromWide(Value));
  FWideFilter = Value;
  if (Active() && Filtered()) First();
}

void TVmxDataSet::SetWordFilter(const std::u16string& Value) {
  ChangeFilterTexts(FWideFilter, Value);
  FWordFilter = Value;
  if (Active() && Filtered()) First();
}

void TVmxDataSet::SetFilterOptionsImpl(TFilterOptions Value) {
  if (Active()) {
    CheckBrowseMode();
    if (!(Value == FilterOptions())) {
      if (Filtered())
        ApplyFilter(FWideFilter, FWordFilter, Value);
      else
        FFilterApplied = false;
    }
  }
  TDataSet::SetFilterOptionsImpl(Value);
  if (Active() && Filtered()) First();
}

void TVmxDataSet::SetFilteredImpl(bool Value) {
  if (!Active()) {
    TDataSet::SetFilteredImpl(Value);
    return;
  }
  CheckBrowseMode();
  if (Value != Filtered()) {
    const bool HasFilter = !FWideFilter.empty() || !FWordFilter.empty();
    if (Value) {
      // The filter is applied before the flag is set, so ApplyFilter does not switch the list on
      // and off around it; the list is switched on below.
      ApplyFilterIfNeeded();
      if (HasFilter) SwitchFilterOn();
    } else if (HasFilter) {
      // Switching on again sends the condition anew, so the list is built from the current text.
      VmxActivateFilter(FCursor, false);
      FFilterApplied = false;
    }
    TDataSet::SetFilteredImpl(Value);
  }
  First();
}

void TVmxDataSet::SetOnFilterRecordImpl(TFilterRecordEvent Value) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetOnFilterRecordImpl(std::move(Value));
  if (Active() && Filtered()) First();
}

void TVmxDataSet::GetAccessOrderName(std::string& Name) { Name = Filtered() ? "Markierung" : "Nummer"; }

// ---- Moving through the filter -----------------------------------------------------------------------------

Integer TVmxDataSet::MoveFiltered(Integer Count, bool Restart, bool UseFilterList) {
  for (;;) {
    Integer R;
    if (UseFilterList)
      R = VmxSkipFiltered(FCursor, Count, Restart);
    else if (Restart)
      R = Count < 1 ? VmxLast(FCursor) : VmxFirst(FCursor);
    else
      R = VmxSkip(FCursor, Count);
    if (R < 0 || (!OnFilterRecord() && !HasLayerFilters())) return R;
    char* Temp = TempBuffer();
    ReadRecordInto(Temp);
    if (FilterAccepts(Temp, true)) return R;
    Restart = false;
  }
}

bool TVmxDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  ApplyFilterIfNeeded();
  const bool UseFilterList = !FWideFilter.empty() || !FWordFilter.empty();
  bool Found = false;
  if (Filtered()) {
    if (Restart) {
      if (GoForward)
        InternalFirst();
      else
        InternalLast();
    }
    Found = GetRecord(TempBuffer(), GoForward ? gmNext : gmPrior, true) == grOK;
  } else {
    // The engine builds the filter list only while it is switched on: for a search through it in an
    // unfiltered data set it is on for the search alone.
    if (UseFilterList) VmxActivateFilter(FCursor, true);
    Integer R;
    try {
      R = MoveFiltered(GoForward ? 1 : -1, Restart, UseFilterList);
    } catch (...) {
      if (UseFilterList) {
        VmxActivateFilter(FCursor, false);
        FFilterApplied = false;
      }
      throw;
    }
    if (UseFilterList) {
      VmxActivateFilter(FCursor, false);
      FFilterApplied = false;
    }
    Found = R >= 0;
    if (!Found) FCrack = GoForward ? 2 : 1;
  }
  if (Found) {
    FCrack = 0;
    Resync(TResyncMode{rmExact, rmCenter});
    SetFound(true);
  } else {
    CursorPosChanged();
    UpdateCursorPos();
  }
  DoAfterScroll();
  return Found;
}

// ---- Locate and lookup -------------------------------------------------------------------------------------

bool TVmxDataSet::LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                               bool Move) {
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<std::string> Names = SplitFieldNames(KeyFields);
  // One text field: its value is searched for as such (the comparison's code is kept between
  // searches), with no condition text to compile.
  const Variant First = Names.size() == 1 ? (KeyValues.IsArray() ? KeyValues[0] : KeyValues) : Variant();
  const bool OneText = Names.size() == 1 && !VarIsClear(First) && FieldDataType(FieldByName(Names[0])) == dtString;
  std::u16string Text;
  if (OneText) {
    Text = First.AsWideString();
    if (Options.Contains(loPartialKey)) Text += u'*';
  }
  std::u16string Condition;
  for (size_t I = 0; I < Names.size() && !OneText; ++I) {
    const Variant Value = KeyValues.IsArray() ? KeyValues[static_cast<Integer>(I)] : KeyValues;
    TField* Field = FieldByName(Names[I]);
    if (!Condition.empty()) Condition += u" and ";
    if (VarIsClear(Value)) {
      Condition += ToWide("not $" + Names[I]);
      continue;
    }
    Condition += ToWide(Format("$%s = ", {Names[I]}));
    switch (FieldDataType(Field)) {
      case dtString: case dtWideString: case dtGuid: {
        // The value goes in as a literal of the engine's language, so quotes and apostrophes in it
        // are data, not the end of the text.
        std::u16string Text = Value.AsWideString();
        if (Options.Contains(loPartialKey)) Text += u'*';
        Condition += QuoteLiteralW(Text);
        break;
      }
      case dtFloat:
        Condition += ToWide(FloatText(Value.AsDouble()));
        break;
      case dtBoolean:
        Condition += Value.AsBoolean() ? u"True" : u"False";
        break;
      case dtDate:
        Condition += ToWide(FormatDateTime("dd.mm.yyyy", Value.AsDateTime()));
        break;
      case dtTime:
        Condition += ToWide(FormatDateTime("hh:nn", Value.AsDateTime()));
        break;
      case dtDateTime:
        Condition += ToWide(FormatDateTime("dd.mm.yyyy_hh:nn:ss.zzz", Value.AsDateTime()));
        break;
      default:
        Condition += ToWide(VarToStr(Value));
        break;
    }
  }
  const bool OwnFilter = Filtered() && static_cast<bool>(OnFilterRecord());
  const bool WithRecordFilter = OwnFilter || HasLayerFilters();
  Byte Flags = WithRecordFilter ? 1 : 5;
  if (Options.Contains(loPartialKey)) Flags |= 0x20;
  if (Options.Contains(loCaseInsensitive)) Flags |= 0x10;
  if (WithRecordFilter && InterpreterCursorHooks.SetMarks) {
    // Mode 1 adds every match to the mark list: it must start empty so that only this search's
    // matches are walked below.
    InterpreterCursorHooks.SetMarks(FCursor, nullptr, 0);
  }
  const Integer Found = OneText ? VmxSearchEqual(FCursor, Names[0].c_str(), Text.c_str(), Flags, VmxProgressCallback)
                                : VmxSearch(FCursor, Condition.c_str(), Flags, VmxProgressCallback);
  if (Found < 0)
    RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Locating in dataset %s", {Name()}, static_cast<SmallInt>(Found));
  if (Found == 0) return false;
  bool Result = true;
  if (WithRecordFilter) {
    // The located records, in their order, are shown to the record filter; the first it accepts
    // is the one.
    Result = false;
    const Integer Count = InterpreterCursorHooks.MarkCount ? InterpreterCursorHooks.MarkCount(FCursor) : 0;
    std::vector<double> Marks(static_cast<size_t>(std::max<Integer>(Count, 0)));
    if (Count > 0 && InterpreterCursorHooks.ReadMarks) InterpreterCursorHooks.ReadMarks(FCursor, Marks.data(), Count);
    char* Temp = TempBuffer();
    for (double M : Marks) {
      const Integer RecNo = static_cast<Integer>(M);
      if (RecNo <= 0 || VmxGoToRecord(FCursor, RecNo) != RecNo) continue;
      ReadRecordInto(Temp);
      if (FilterAccepts(Temp, OwnFilter)) {
        Result = true;
        break;
      }
    }
  }
  if (Result && Move) FCrack = 0;
  return Result;
}

bool TVmxDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  DoBeforeScroll();
  const bool Found = LocateRecord(KeyFields, KeyValues, Options, true);
  if (Found) {
    Resync(TResyncMode{rmExact, rmCenter});
    DoAfterScroll();
  }
  return Found;
}

TVmxDataSet::TLargestFound TVmxDataSet::LocateLargest(const std::string& KeyField, const std::string& Value,
                                                      const std::string& OrderField) {
  CheckBrowseMode();
  // The data set's own filters (a filter text, a record filter event, the filters of its layers)
  // would have to see the row: left to the caller.
  if (Filtered() || HasLayerFilters()) return TLargestFound::NotAnswered;
  const std::u16string Wide = ToWide(Value);
  DoBeforeScroll();
  CursorPosChanged();
  const Integer Found = VmxSearchExtremeEqual(FCursor, KeyField.c_str(), Wide.c_str(), OrderField.c_str(), true);
  if (Found == VmxCode::IndexNotFound) {
    UpdateCursorPos();
    return TLargestFound::NotAnswered;
  }
  if (Found < 0)
    RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Locating in dataset %s", {Name()}, static_cast<SmallInt>(Found));
  if (Found == 0) {
    UpdateCursorPos();
    return TLargestFound::NoRow;
  }
  FCrack = 0;
  Resync(TResyncMode{rmExact, rmCenter});
  DoAfterScroll();
  return TLargestFound::Row;
}

Variant TVmxDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) {
  Variant Result = Null();
  if (!LocateRecord(KeyFields, KeyValues, TLocateOptions{}, true)) return Result;
  char* Temp = TempBuffer();
  TDataSetState Old = SetTempState(dsCalcFields);
  try {
    FCrack = 0;
    ReadRecordInto(Temp);
    CalculateFields(Temp);
    Result = FieldValues(ResultFields);
  } catch (...) {
    RestoreState(Old);
    throw;
  }
  RestoreState(Old);
  return Result;
}

Integer TVmxDataSet::CompareBookmarks(const TBookmark& B1, const TBookmark& B2) {
  if (B1.empty() && B2.empty()) return 0;
  if (B1.empty()) return 1;
  if (B2.empty()) return -1;
  Integer R1 = 0, R2 = 0;
  std::memcpy(&R1, B1.data(), 4);
  std::memcpy(&R2, B2.data(), 4);
  std::string Order;
  GetAccessOrderName(Order);
  const Integer R = VmxCompareBookmarks(FCursor, Order.c_str(), R1, R2);
  RaiseIfError(R, "Comparing bookmarks");
  return R - 1;
}
