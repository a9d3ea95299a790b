/*
 * Moves a data set to a record whose field equals, begins with or contains a search text, and
 * reports whether one was found. FindMatch folds the text's case once, then tries the current
 * index of a framework table, then the data set's own Locate, and last a record-by-record scan.
 * The scan tests values through MatchValue, memos through MatchMemo, and exact searches of number
 * fields by numeric value. A search that gets past the index step and finds nothing returns to the
 * record it started on.
 */
#include "controls/common/Xqlocate.h"

#include <memory>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqintl.h"
#include "controls/common/Xqtypes.h"
#include "controls/common/xqSystem.h"
#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/gui/Controls.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/FloatConv.h"
#include "framework/rtl/SysUtils.h"

namespace {

bool IsFloatType(TFieldType t) { return t == ftFloat || t == ftCurrency || t == ftBCD; }

// The search text as a number, when it is one and not empty.
bool SearchNumber(const std::string& Search, double& Number) {
  return !Search.empty() && IsValidFloatText(Search) && TryStrToFloat(Search, Number);
}

}  // namespace

// Only Value is folded here, so for a search without case the caller must pass Search already in
// upper case. An empty Search matches an empty value under type 0 and nothing under types 1 and 2.
bool MatchValue(const std::string& Value, const std::string& Search, Byte MatchType, bool CaseSensitive) {
  const std::string v = CaseSensitive ? Value : AnsiUpperCase(Value);
  switch (MatchType) {
    case 0:
      return v == Search;
    case 1:
      // A value shorter than the prefix fails without a length check: "AB" against "ABC" compares
      // just the two characters present and is unequal.
      return !Search.empty() && v.compare(0, Search.size(), Search) == 0;
    case 2:
      return !Search.empty() && v.find(Search) != std::string::npos;
    default:
      return false;
  }
}

bool MatchMemo(TField* Field, IxqCellRichEdit* RichEdit, const std::string& Search, Byte MatchType,
               bool CaseSensitive) {
  std::string text;
  if (RichEdit) {
    RichEdit->LoadFromBlobField(Field);
    text = RichEdit->Text();
  } else {
    text = Field->AsString();
  }
  // The whole memo and the whole search text are compared: no fixed buffers cut either.
  return MatchValue(text, Search, MatchType, CaseSensitive);
}

bool FindMatch(bool FromBeginning, TDataSet* DataSet, const std::string& FieldName, const std::string& SearchText,
               Byte MatchType, bool CaseSensitive, bool UseLocate) {
  DataSet->CheckBrowseMode();
  TField* field = DataSet->FindField(FieldName);
  if (!field) {
    MessageDlg("Field " + FieldName + " not found.", mtWarning, mbOK, 0);
    return false;
  }
  DataSet->UpdateCursorPos();
  const std::string search = CaseSensitive ? SearchText : AnsiUpperCase(SearchText);
  const bool memo = field->IsBlob();
  const bool floatField = IsFloatType(field->DataType());
  double number = 0;
  // Numeric comparison serves exact matches only; prefix and substring searches work on the
  // field's text. Once parsed, 2.50 and 2.5 are the same search.
  const bool numericSearch = MatchType == 0 && floatField && SearchNumber(SearchText, number);

  // Index fast paths of the library's framework table.
  IxqFrameworkTable* table = AsFrameworkTable(DataSet);
  bool orderedIndex = false;
  if (table && !memo && !table->HasQueryText()) {
    table->UpdateIndexDefs();
    TField* first = table->IndexFieldCount() > 0 ? table->IndexField(0) : nullptr;
    TField* current = table->CurrentIndexFirstField();
    if (first && current && SameText(first->FieldName(), field->FieldName())) {
      const bool indexCaseSensitive = !table->CurrentIndexCaseInsensitive();
      const bool stringField = field->DataType() == ftString;
      const std::string currentValue = CaseSensitive ? field->AsString() : AnsiUpperCase(field->AsString());
      // A key lookup lands on the same record each time, so when searching onward from a record
      // that already matches, the scan below must look for the next duplicate. String fields also
      // need an index whose case handling equals the one asked for.
      if (MatchType == 0 && (currentValue != search || FromBeginning) && field->DataType() != ftBoolean &&
          (!stringField || indexCaseSensitive == CaseSensitive))
        return table->FindKey({SearchText});
      if (MatchType == 1 && stringField && indexCaseSensitive == CaseSensitive) {
        orderedIndex = true;
        if (FromBeginning || !MatchValue(field->AsString(), search, 1, CaseSensitive)) {
          // Going forward from "CD", a search for "AB" ends here without moving.
          if (!FromBeginning && search < currentValue) return false;
          table->FindNearest({SearchText});
          // FindNearest stops at the closest key even when none has the prefix, so the value it
          // reached is tested. This return comes before the bookmark is taken, and the cursor
          // stays at that key.
          return MatchValue(first->AsString(), search, 1, CaseSensitive);
        }
      }
    }
  }

  const TBookmark start = DataSet->Bookmark();
  std::unique_ptr<TWinControl> richEditControl;
  IxqCellRichEdit* richEdit = nullptr;
  if (memo && IsRichEditField(field, false)) {
    TComponent* owner = Screen ? static_cast<TComponent*>(Screen->ActiveForm()) : nullptr;
    // The control is created once and reloaded for each memo tested; the unique_ptr frees it on
    // every exit.
    richEditControl.reset(CreateCellRichEdit(owner));
    richEdit = dynamic_cast<IxqCellRichEdit*>(richEditControl.get());
  }
  auto test = [&]() {
    if (memo) return MatchMemo(field, richEdit, search, MatchType, CaseSensitive);
    if (MatchType == 0 && floatField && !search.empty()) {
      // A number is compared as a number; a text that is no number never matches a number field.
      const std::string value = field->AsString();
      return numericSearch && !value.empty() && field->AsFloat() == number;
    }
    return MatchValue(field->AsString(), search, MatchType, CaseSensitive);
  };

  bool found = false;
  bool disabled = false;
  if (Screen) Screen->SetCursor(crHourGlass);
  try {
    if (FromBeginning) DataSet->First();
    // The scan steps before it tests, so the first record has to be tested here or it would be
    // skipped.
    if (FromBeginning && !DataSet->Eof()) found = test();
    if (!found) {
      // Every scan runs with the controls disabled, so attached grids do not repaint per record.
      DataSet->DisableControls();
      disabled = true;
      // Locate cannot continue from the current record and has no substring option, so those
      // searches scan, as do memos and calculated or lookup fields.
      const bool locate = FromBeginning && MatchType <= 1 && !memo && !IsCalculatedOrLookupField(field) &&
                          (UseLocate || (LibraryIntl()->ADO.UseLocateWhenFindingValue &&
                                         DataSet->InheritsFrom("TCustomADODataSet")));
      if (locate) {
        TLocateOptions options;
        if (MatchType == 1) options.Include(loPartialKey);
        if (!CaseSensitive) options.Include(loCaseInsensitive);
        found = DataSet->Locate(FieldName, Variant(SearchText), options);
      } else {
        while (!DataSet->Eof()) {
          DataSet->Next();
          // At the end the cursor still stands on the last record, which would otherwise be tested
          // twice.
          if (DataSet->Eof()) break;
          if (test()) {
            found = true;
            break;
          }
          // On an ordered index the first value past the prefix ends the search.
          if (orderedIndex) break;
        }
      }
    }
  } catch (...) {
    if (disabled) DataSet->EnableControls();
    if (Screen) Screen->SetCursor(crDefault);
    throw;
  }
  // The position is restored while controls are still disabled, so attached grids don't show the
  // end of the scan.
  if (!found && !start.empty()) DataSet->SetBookmark(start);
  if (disabled) DataSet->EnableControls();
  if (Screen) Screen->SetCursor(crDefault);
  return found;
}
