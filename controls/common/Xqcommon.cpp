/*
 * Gives the controls one place to read and change settings they reach only by published property
 * name, and builds mask, field type, layout and search helpers on top. Property lookups end in a
 * null or a default when the property is absent or of another kind, so callers need no class
 * knowledge. List settings are lines of text split by GetToken with a running 1-based position,
 * which must be read left to right. Mask reads and writes share the same line parser and
 * formatter, and the masks then drive both whole-record validation and single typed keys.
 */
#include "controls/common/Xqcommon.h"

#include <memory>

#include "controls/common/Xqintl.h"
#include "controls/common/Xqlocate.h"
#include "controls/common/Xqpict.h"
#include "controls/common/Xqstr.h"
#include "controls/common/xqSystem.h"
#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/gui/Controls.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/Streams.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

namespace {

// Null covers a null object, an absent property and a property of a different kind, so callers
// make one test. The kind must match exactly; callers that accept several kinds use GetPropInfo
// themselves.
const TPropInfo* Prop(TObject* Obj, const char* Name, TTypeKind Kind) {
  if (!Obj) return nullptr;
  const TPropInfo* info = GetPropInfo(Obj, Name);
  return info && info->Kind == Kind ? info : nullptr;
}

TObject* ObjectPropOrNil(TObject* Obj, const char* Name) {
  const TPropInfo* info = Prop(Obj, Name, tkClass);
  return info && info->GetObject ? info->GetObject(Obj) : nullptr;
}

TStrings* StringsProp(TObject* Obj, const char* Name) {
  return dynamic_cast<TStrings*>(ObjectPropOrNil(Obj, Name));
}

bool IsTextKind(TTypeKind Kind) { return Kind == tkString || Kind == tkLString || Kind == tkWString; }

bool IsOrdinalKind(TTypeKind Kind) {
  return Kind == tkInteger || Kind == tkEnumeration || Kind == tkChar || Kind == tkSet || Kind == tkInt64;
}

// The parts of a PictureMasks line: FieldName TAB Mask TAB AutoFill TAB UseMask.
struct MaskLine {
  std::string Field, Mask;
  bool AutoFill = false, UseMask = false;
};

// The tokens must be taken in line order because each call moves pos on. "Zip", "#####", "T", "F"
// joined by tabs gives AutoFill True and UseMask False; only the exact text "T" reads as True.
MaskLine ParseMaskLine(const std::string& Line) {
  MaskLine m;
  Integer pos = 1;
  m.Field = GetToken(Line, "\t", pos);
  m.Mask = GetToken(Line, "\t", pos);
  m.AutoFill = GetToken(Line, "\t", pos) == "T";
  m.UseMask = GetToken(Line, "\t", pos) == "T";
  return m;
}

// Answers the zero-based position of the first line whose field name matches, ignoring case, or
// -1. Later lines for the same field are never reached through this search.
Integer FindMaskLine(TStrings* List, const std::string& FieldName) {
  for (Integer i = 0; i < List->Count(); ++i)
    if (SameText(ParseMaskLine(List->Get(i)).Field, FieldName)) return i;
  return -1;
}

std::string MaskLineText(const std::string& Field, const std::string& Mask, bool AutoFill, bool UseMask) {
  return Field + "\t" + Mask + "\t" + (AutoFill ? "T" : "F") + "\t" + (UseMask ? "T" : "F");
}

}  // namespace

IxqFrameworkTable* AsFrameworkTable(TDataSet* DataSet) { return dynamic_cast<IxqFrameworkTable*>(DataSet); }

// ---- published properties by name ----

TxqInvalidValueEvent GetOnInvalidValueEvent(TDataSet* DataSet) {
  return GetEventProp<TxqInvalidValueEvent>(DataSet, "OnInvalidValue");
}

TStrings* GetPictureMasksList(TComponent* Component) { return StringsProp(Component, "PictureMasks"); }
TStrings* GetControlTypeList(TComponent* Component) { return StringsProp(Component, "ControlType"); }

bool GetPictureMaskFromDataSet(TComponent* Grid) {
  const TPropInfo* info = Prop(Grid, "PictureMaskFromDataSet", tkEnumeration);
  // A grid without the property counts as True, so the data set's masks are preferred by default.
  return info && info->Get ? info->Get(Grid).AsBoolean() : true;
}

TStrings* GetLookupFieldsList(TDataSet* DataSet) { return StringsProp(DataSet, "LookupFields"); }
TStrings* GetLookupLinksList(TDataSet* DataSet) { return StringsProp(DataSet, "LookupLinks"); }

std::string GetDatabaseNameProp(TDataSet* DataSet) {
  if (!DataSet) return {};
  const TPropInfo* info = GetPropInfo(DataSet, "DatabaseName");
  // Any of the three text kinds is accepted here, which is why the lookup does not go through
  // Prop, where one kind must be named.
  return info && IsTextKind(info->Kind) && info->Get ? info->Get(DataSet).AsString() : std::string();
}

TDataSource* GetDataSourceProp(TComponent* Component) {
  return dynamic_cast<TDataSource*>(ObjectPropOrNil(Component, "DataSource"));
}

bool SetDataSourceProp(TComponent* Component, TDataSource* DataSource) {
  // The cast also rejects a null component, so only windowed controls get past this point.
  if (!dynamic_cast<TWinControl*>(Component)) return false;
  const TPropInfo* info = Prop(Component, "DataSource", tkClass);
  if (!info || !info->SetObject) return false;
  info->SetObject(Component, DataSource);
  return true;
}

std::string GetDataFieldProp(TControl* Control) {
  if (!dynamic_cast<TWinControl*>(Control)) return {};
  const TPropInfo* info = GetPropInfo(Control, "DataField");
  return info && IsTextKind(info->Kind) && info->Get ? info->Get(Control).AsString() : std::string();
}

bool SetDataFieldProp(TComponent* Component, const std::string& Name) {
  if (!dynamic_cast<TWinControl*>(Component)) return false;
  const TPropInfo* info = Component ? GetPropInfo(Component, "DataField") : nullptr;
  if (!info || !IsTextKind(info->Kind) || !info->Set) return false;
  info->Set(Component, Variant(Name));
  return true;
}

TDataSource* GetMasterSourceProp(TDataSet* DataSet) {
  return dynamic_cast<TDataSource*>(ObjectPropOrNil(DataSet, "MasterSource"));
}

bool SetBorderStyleProp(TControl* Control, bool Bordered) {
  const TPropInfo* info = Control ? GetPropInfo(Control, "BorderStyle") : nullptr;
  if (!info || !IsOrdinalKind(info->Kind) || !info->Set) return false;
  // The property is written as an ordinal, 1 for a border and 0 for none; HasBorderProp reads any
  // nonzero value as bordered.
  info->Set(Control, Variant(Bordered ? 1 : 0));
  return true;
}

bool HasBorderProp(TControl* Control) {
  const TPropInfo* info = Control ? GetPropInfo(Control, "BorderStyle") : nullptr;
  if (!info || !IsOrdinalKind(info->Kind) || !info->Get) return false;
  return info->Get(Control).AsInt64() != 0;
}

bool GetWantReturnsProp(TControl* Control) {
  const TPropInfo* info = Prop(Control, "WantReturns", tkEnumeration);
  return info && info->Get ? info->Get(Control).AsBoolean() : false;
}

TxqOnFilterOptions GetFilterOptions(TDataSet* DataSet) {
  TxqOnFilterOptions options;
  if (!DataSet) return options;
  const TPropInfo* info = GetPropInfo(DataSet, "OnFilterOptions");
  // The published option set wins when it exists. Without it the data set's plain Filtered state
  // is translated into the single option ofoEnabled.
  if (info && IsOrdinalKind(info->Kind) && info->Get) {
    options.Bits = static_cast<unsigned>(info->Get(DataSet).AsInt64());
    return options;
  }
  if (DataSet->Filtered()) options.Include(ofoEnabled);
  return options;
}

void SetFilterEnabled(TDataSet* DataSet, bool Enabled) {
  const TPropInfo* info = DataSet ? GetPropInfo(DataSet, "OnFilterOptions") : nullptr;
  if (!info || !IsOrdinalKind(info->Kind) || !info->Get || !info->Set) return;
  TxqOnFilterOptions options;
  // The current bits are read first and only ofoEnabled is changed, so the other filter options
  // survive. A data set without the property is left as it is; Filtered is not touched.
  options.Bits = static_cast<unsigned>(info->Get(DataSet).AsInt64());
  if (Enabled)
    options.Include(ofoEnabled);
  else
    options.Exclude(ofoEnabled);
  info->Set(DataSet, Variant(static_cast<Integer>(options.Bits)));
}

// ---- picture masks ----

TComponent* GetPictureMaskSource(TComponent* Grid, TDataSet* DataSet) {
  // The data set is chosen only if it really has a PictureMasks list. With a null DataSet the
  // grid's own data source is tried, and in all remaining cases the grid itself is answered.
  if (GetPictureMaskFromDataSet(Grid)) {
    TDataSet* ds = DataSet;
    if (!ds)
      if (TDataSource* src = GetDataSourceProp(Grid)) ds = src->DataSet();
    if (ds && GetPictureMasksList(ds)) return ds;
  }
  return Grid;
}

namespace {

bool ReadMaskEntry(TStrings* List, const std::string& FieldName, std::string& Mask, bool& AutoFill, bool& UseMask) {
  // The outputs are set before the search, so a null list or an unknown field still leaves the
  // caller with an empty mask and both flags True.
  Mask.clear();
  AutoFill = true;
  UseMask = true;
  const Integer i = List ? FindMaskLine(List, FieldName) : -1;
  if (i < 0) return false;
  const MaskLine m = ParseMaskLine(List->Get(i));
  Mask = m.Mask;
  AutoFill = m.AutoFill;
  UseMask = m.UseMask;
  return true;
}

}  // namespace

void GetPictureMaskEntry(TStrings* List, const std::string& FieldName, std::string& Mask, bool& AutoFill,
                         bool& UseMask) {
  ReadMaskEntry(List, FieldName, Mask, AutoFill, UseMask);
}

void GetFieldPictureMask(TDataSet* DataSet, const std::string& FieldName, bool UseTablePicture, std::string& Mask,
                         bool& AutoFill, bool& UseMask) {
  const bool found = ReadMaskEntry(GetPictureMasksList(DataSet), FieldName, Mask, AutoFill, UseMask);
  if (UseTablePicture) {
    const std::string own = GetParadoxPictureMask(DataSet, FieldName);
    if (!own.empty()) {
      // Reading can also write: when the field already has a line, the table's own picture is
      // stored into it. UseMask is passed as not set, so the line keeps its own value. Without a
      // line nothing is added, and the picture is only returned.
      if (found) SetFieldPictureMask(DataSet, FieldName, own, AutoFill, UseMask, true, true, false);
      Mask = own;
    }
  }
}

void SetFieldPictureMask(TDataSet* DataSet, const std::string& FieldName, std::string Mask, bool AutoFill,
                         bool UseMask, bool SetMask, bool SetAutoFill, bool SetUseMask) {
  TStrings* list = GetPictureMasksList(DataSet);
  if (!list) return;
  const std::string own = GetParadoxPictureMask(DataSet, FieldName);
  // The table's own picture replaces the caller's mask before the Set flags are looked at. On an
  // existing line SetMask False still brings back the line's mask.
  if (!own.empty()) Mask = own;
  const Integer i = FindMaskLine(list, FieldName);
  if (i >= 0) {
    const MaskLine m = ParseMaskLine(list->Get(i));
    // Values whose Set flag is False are taken from the line. With no table picture, a line of
    // Zip, #####, T, T called with only SetAutoFill True and AutoFill False becomes Zip, #####, F,
    // T. If the resulting mask is empty the line is deleted.
    if (!SetMask) Mask = m.Mask;
    if (!SetAutoFill) AutoFill = m.AutoFill;
    if (!SetUseMask) UseMask = m.UseMask;
    if (!Mask.empty())
      list->Put(i, MaskLineText(FieldName, Mask, AutoFill, UseMask));
    else
      list->Delete(i);
    return;
  }
  // For a field without a line the Set flags play no part: the given values are added as they are,
  // unless the mask is empty.
  if (!Mask.empty()) list->Add(MaskLineText(FieldName, Mask, AutoFill, UseMask));
}

std::string GetParadoxPictureMask(TDataSet* Table, const std::string& FieldName) {
  IxqFrameworkTable* table = AsFrameworkTable(Table);
  // A null Table fails the cast as well, so Table is dereferenced only when it is a framework
  // table.
  if (!table || !Table->FindField(FieldName)) return {};
  return table->FieldPicture(FieldName);
}

bool IsTextValidForMask(const std::string& Mask, const std::string& Text) {
  // Empty text passes whatever the mask is. Other text must reach picComplete, so a merely
  // incomplete entry fails. The check runs on a copy because it can alter the string it is given.
  if (Text.empty()) return true;
  TxqPictureValidator v(Mask, false);
  std::string s = Text;
  return v.Picture(s, false) == picComplete;
}

void ValidatePictureMasks(TDataSet* DataSet, const TxqInvalidValueEvent& OnInvalidValue) {
  for (Integer i = 0; i < DataSet->FieldCount(); ++i) {
    TField* field = DataSet->Fields()->Fields(i);
    std::string mask;
    bool autoFill, useMask;
    GetFieldPictureMask(DataSet, field->FieldName(), true, mask, autoFill, useMask);
    // Fields without a mask and read-only fields are skipped, since the user could not correct the
    // latter.
    if (mask.empty() || field->ReadOnly() || IsTextValidForMask(mask, field->Text())) continue;
    // Focus moves first and the event runs next, because DatabaseError leaves the loop by raising.
    // Fields after the first failing one are therefore not checked.
    field->FocusControl();
    if (OnInvalidValue) OnInvalidValue(DataSet, field);
    DatabaseError(LibraryIntl()->UserMessages.PictureValidateError + field->DisplayName());
  }
}

bool ApplyPictureKey(TCustomEdit* Edit, const std::string& Mask, bool AutoFill, char& Key) {
  // Control characters and character 255 go back to the edit untouched, so Backspace keeps its
  // normal effect.
  if (static_cast<unsigned char>(Key) < ' ' || static_cast<unsigned char>(Key) == 255) return false;
  const std::string text = Edit->Text();
  const Integer len = static_cast<Integer>(text.size());
  const Integer selStart = Edit->SelStart();
  const Integer selLength = Edit->SelLength();
  // The mask is applied only when the caret or selection reaches the end of the text. With "abc"
  // and the caret at 1, 1 is less than 3 and the edit handles the key itself.
  if (selStart < len - selLength) return false;
  std::string newText = text.substr(0, static_cast<size_t>(selStart)) + Key +
                        text.substr(static_cast<size_t>(std::min<Integer>(len, selStart + selLength)));
  TxqPictureValidator v(Mask, AutoFill);
  const TxqPicResult r = v.Picture(newText, AutoFill);
  const bool wholeSelected = selLength > 0 && selLength == len;
  // Measured after the mask ran, so it includes filled-in literals. Typing 3 after "12" with a
  // mask that turns the text into "123-" gives 4 - 2 = 2, and the caret goes to 2 + 2 = 4.
  const Integer growth = static_cast<Integer>(newText.size()) - len;
  switch (r) {
    case picComplete:
    case picIncomplete: {
      Edit->SetText(newText);
      Integer caret;
      // Replacing a selection can make growth zero or negative. With the last 2 of 4 characters
      // selected and one typed, growth is -1, so the caret is set to selStart + 1, just behind the
      // typed character, instead of moving back.
      if (wholeSelected)
        caret = static_cast<Integer>(newText.size());
      else if (r == picComplete ? growth > 0 : selLength == 0)
        caret = selStart + growth;
      else
        caret = selStart + 1;
      Edit->SetSelStart(caret);
      Edit->SetSelLength(0);
      break;
    }
    case picError:
      if (selStart + selLength >= len) MessageBeep(0);
      break;
    default:
      break;
  }
  // Clearing the key keeps the edit from inserting it a second time, or from inserting one the
  // mask refused.
  Key = 0;
  return true;
}

// Takes virtual key codes, not characters. Navigation keys such as the arrows and the function
// keys fall outside the ranges and answer False.
bool IsEditingKey(Word Key) { return Key == VK_BACK || Key == VK_SPACE || Key == VK_DELETE || (Key >= 48 && Key <= 111) || Key > 145; }

// ---- control types and fields ----

void GetControlTypeEntry(TComponent* Component, const std::string& FieldName, std::string& TypeName,
                         std::string& Parameters) {
  TypeName.clear();
  Parameters.clear();
  TStrings* list = GetControlTypeList(Component);
  if (!list) return;
  // The loop does not stop at a match, so the last line for a field wins. Field names are compared
  // with case here, unlike in the mask lists.
  for (Integer i = 0; i < list->Count(); ++i) {
    const std::string line = list->Get(i);
    Integer pos = 1;
    if (GetToken(line, ";", pos) != FieldName) continue;
    TypeName = GetToken(line, ";", pos);
    // What follows the type is kept whole, further semicolons included: "Notes;RichEdit;a;b" gives
    // "a;b". The 1-based pos becomes a zero-based offset, and at most 255 characters are taken.
    Parameters = pos > 0 ? line.substr(static_cast<size_t>(pos - 1), 255) : std::string();
  }
}

bool IsCustomControlType(const std::string& TypeName) {
  return SameText(TypeName, "CustomEdit") || SameText(TypeName, "LookupCombo") || SameText(TypeName, "Combo") ||
         SameText(TypeName, "RichEdit");
}

bool IsRichEditField(TField* Field, bool CheckContent) {
  if (!Field || !dynamic_cast<TBlobField*>(Field) || Field->DataType() != ftBlob) return false;
  TDataSet* ds = Field->DataSet();
  if (TStrings* list = GetControlTypeList(ds)) {
    // A configured entry decides without reading any data. Only the start of the line is compared,
    // with case, so parameters after the type do not matter.
    const std::string prefix = Field->FieldName() + ";RichEdit";
    for (Integer i = 0; i < list->Count(); ++i)
      if (list->Get(i).compare(0, prefix.size(), prefix) == 0) return true;
  }
  if (!CheckContent || !ds) return false;
  // The blanks make sure that a missing stream or a blob shorter than five bytes cannot equal the
  // RTF signature.
  char head[5] = {' ', ' ', ' ', ' ', ' '};
  std::unique_ptr<TStream> stream(ds->CreateBlobStream(Field, bmRead));
  if (stream) stream->Read(head, 5);
  return std::string(head, 5) == "{\\rtf";
}

bool FieldExists(TDataSet* DataSet, const std::string& Name) { return DataSet && DataSet->FindField(Name); }

bool IsDataSetAssigned(TDataSet* DataSet) { return DataSet != nullptr; }

bool IsCalculatedOrLookupField(TField* Field) { return Field && (Field->Calculated() || Field->Lookup()); }

bool IsCalcLookupOrNonBDEField(TField* Field) {
  if (IsCalculatedOrLookupField(Field)) return true;
  // The base class is tested by name, so no type of that layer is needed here. A null field, or
  // one without a data set, answers False.
  return Field && Field->DataSet() && !Field->DataSet()->InheritsFrom("TBDEDataSet");
}

bool IsValidTextForType(TFieldType DataType, const std::string& Text) {
  switch (DataType) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
      return IsIntegerText(Text);
    case ftFloat: case ftCurrency: case ftBCD:
      return IsValidFloatText(Text);
    case ftDate:
      return IsValidDateText(Text);
    case ftTime:
      return IsValidTimeText(Text);
    case ftDateTime:
      // A date without a time is accepted for a date-time field.
      return IsValidDateTimeText(Text) || IsValidDateText(Text);
    default:
      // Types without a rule of their own, such as text, accept anything.
      return true;
  }
}

bool IsValidTextForField(TField* Field, const std::string& Text) { return IsValidTextForType(Field->DataType(), Text); }

bool IsValidNonEmptyTextForField(TField* Field, const std::string& Text) {
  if (!Field) return false;
  // Empty text is refused for numbers, dates and times before the type check is asked; for other
  // types it goes on to that check.
  if (Text.empty()) {
    switch (Field->DataType()) {
      case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
      case ftFloat: case ftCurrency: case ftBCD:
      case ftDate: case ftTime: case ftDateTime:
        return false;
      default:
        break;
    }
  }
  return IsValidTextForField(Field, Text);
}

bool IsNumericFieldType(TFieldType DataType) {
  switch (DataType) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftAutoInc:
      return true;
    default:
      return false;
  }
}

// ---- Selected lists ----

void SaveFieldLayout(TDataSet* DataSet, TStrings* List) {
  // Only visible fields are written, in field order, for example "Name", "20" and "Customer"
  // joined by tabs. RestoreFieldLayout relies on this order of parts.
  List->Clear();
  for (Integer i = 0; i < DataSet->FieldCount(); ++i) {
    TField* f = DataSet->Fields()->Fields(i);
    if (f->Visible()) List->Add(f->FieldName() + "\t" + IntToStr(f->DisplayWidth()) + "\t" + f->DisplayLabel());
  }
}

void RestoreFieldLayout(TDataSet* DataSet, TStrings* List) {
  DataSet->DisableControls();
  try {
    // Hiding every field first means that those absent from the list end up hidden.
    for (Integer i = 0; i < DataSet->FieldCount(); ++i) DataSet->Fields()->Fields(i)->SetVisible(false);
    for (Integer i = 0; i < List->Count(); ++i) {
      const std::string line = List->Get(i);
      Integer pos = 1;
      TField* f = DataSet->FindField(GetToken(line, "\t", pos));
      // Lines naming a field the data set no longer has are passed over, but i still counts them.
      if (!f) continue;
      f->SetDisplayWidth(StrToInt(GetToken(line, "\t", pos)));
      f->SetDisplayLabel(GetToken(line, "\t", pos));
      // Lines are handled from the top, so the order of the list becomes the order of the fields.
      f->SetIndex(i);
      f->SetVisible(true);
    }
  } catch (...) {
    // DisableControls must be matched on the failing path too. Fields handled before the exception
    // keep their new layout.
    DataSet->EnableControls();
    throw;
  }
  DataSet->EnableControls();
}

// Index is written only on success; on False the caller's value is unchanged.
bool FindSelectedLine(TStrings* List, const std::string& FieldName, Integer& Index) {
  for (Integer i = 0; i < List->Count(); ++i) {
    Integer pos = 1;
    if (SameText(GetToken(List->Get(i), "\t", pos), FieldName)) {
      Index = i;
      return true;
    }
  }
  return false;
}

// ---- record searches ----

bool LocateIfDifferent(TDataSet* DataSet, const std::string& Value, const std::string& FieldName, Byte MatchType,
                       bool CaseSensitive) {
  if (TField* f = DataSet->FindField(FieldName)) {
    const std::string current = f->Text();
    // The shortcut compares the whole text and ignores MatchType. A missing field or a different
    // text goes on to FindMatch.
    if (CaseSensitive ? current == Value : AnsiSameText(current, Value)) return true;
  }
  return FindMatch(true, DataSet, FieldName, Value, MatchType, CaseSensitive, false);
}

bool CheckFilterEscape(TDataSet* DataSet) {
  // Look first: only an Escape key-down is taken out; anything else the user typed stays queued.
  TMsg msg;
  if (!PeekMessage(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE)) return false;
  if (msg.message != WM_KEYDOWN || msg.wParam != VK_ESCAPE) return false;
  // The same window and message range are used as in the first look, so this call removes the
  // Escape just seen.
  PeekMessage(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE);
  SetFilterEnabled(DataSet, false);
  return true;
}

Integer CompareBookmarks(TDataSet* DataSet, const TBookmark& B1, const TBookmark& B2) {
  return DataSet->CompareBookmarks(B1, B2);
}
