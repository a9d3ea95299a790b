/*
 * Gives typed access to one column of a data set's current record and keeps the data set's list of
 * such columns. Callers set or read a value as text, number, date or variant; the concrete class
 * converts it to its storage form and passes the bytes through GetData and SetData, which hand
 * them to the owning TDataSet. While OnValidate runs, reads are answered from the pending value
 * instead of the record. TFields owns the fields and keeps their order, an index by name and a
 * count of fields with a lookup data set, so adding, renaming and removing have to go through it.
 */
#include "framework/db/Fields.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>

#include "framework/db/DataSet.h"
#include "framework/os/CodePage.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/FloatConv.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/Streams.h"

using namespace DBConsts;

// ============================================================================================
// TField

// A field hears its owner's news only while it has a lookup data set (LinkLookupDataSet): then the
// removal of that data set, owned alongside it, concerns it.
TField::TField(TComponent* AOwner) : TComponent(AOwner) { SetHearsOwnerNews(false); }

// The data set is closed before the field leaves it, unless it is itself being destroyed. Remove
// must run while FLookupDataSet is still set, because it lowers FLookupFieldCount on that ground;
// FDataSet is then null, so the final SetLookupDataSet does not lower the count again.
TField::~TField() {
  Destroying();
  if (FDataSet) {
    if (FDataSet->Active() && !FDataSet->ComponentState().Contains(csDestroying)) FDataSet->Close();
    FDataSet->FFields->Remove(this);
    FDataSet = nullptr;
  }
  SetLookupDataSet(nullptr);
}

void TField::CheckInactive() const {
  if (FDataSet) FDataSet->CheckInactive();
}

// Both data sets must be inactive, and the new one must not already have a field of this name.
// These checks precede the first change, so an error leaves the field attached where it was.
void TField::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  if (FDataSet) FDataSet->CheckInactive();
  if (Value) {
    Value->CheckInactive();
    if (!FFieldName.empty() && Value->FindField(FFieldName))
      DatabaseErrorFmt(SDuplicateFieldName, {DisplayName()}, Value);
  }
  if (FDataSet) FDataSet->FFields->Remove(this);
  FDataSet = nullptr;
  if (Value) {
    Value->FFields->Add(this);
    FDataSet = Value;
  }
}

// The duplicate test is skipped when the new name equals the old one by AnsiSameText; otherwise
// the field would find itself and a mere change of case would be refused.
void TField::SetFieldName(const std::string& Value) {
  if (FDataSet && !AnsiSameText(Value, FFieldName) && FDataSet->FindField(Value))
    DatabaseErrorFmt(SDuplicateFieldName, {Value}, FDataSet);
  // An attached field's name is also a key in the list's index, so the list does the renaming;
  // assigning FFieldName directly would leave the entry under the old name.
  if (FDataSet)
    FDataSet->FFields->Renaming(this, Value);
  else
    FFieldName = Value;
}

void TField::SetSize(Integer Value) {
  CheckInactive();
  CheckTypeSize(Value);
  FSize = Value;
}

// A plain field has no size, so only 0 passes. String, GUID and BCD fields have their own rule.
void TField::CheckTypeSize(Integer Value) const {
  if (Value != 0) DatabaseError(SInvalidFieldSize);
}

void TField::SetFieldKind(TFieldKind Value) {
  if (FFieldKind == Value) return;
  CheckInactive();
  FFieldKind = Value;
}

Integer TField::Index() const { return FDataSet ? FDataSet->FFields->IndexOf(this) : -1; }

// Moves the field to a position clamped to the list: with 4 fields, 9 becomes 3 and -2 becomes 0.
// Without a data set there is no order to change and the call does nothing.
void TField::SetIndex(Integer Value) {
  if (!FDataSet) return;
  auto& list = FDataSet->FFields->FList;
  Integer cur = Index();
  if (Value < 0) Value = 0;
  if (Value >= static_cast<Integer>(list.size())) Value = static_cast<Integer>(list.size()) - 1;
  if (cur == Value) return;
  // Value is the final position, counted after the removal: moving A to 2 in A B C D gives B C D,
  // then B C A D. The name index holds pointers, not positions, so it needs no update.
  list.erase(list.begin() + cur);
  list.insert(list.begin() + Value, this);
  PropertyChanged(true);
}

// Silent while the data set is closed or absent. LayoutAffected selects between a layout change
// and a mere refresh of data.
void TField::PropertyChanged(bool LayoutAffected) {
  if (FDataSet && FDataSet->Active())
    FDataSet->DataEvent(LayoutAffected ? deLayoutChange : deDataSetChange, 0);
}

// A lookup field is as editable as its key fields: one read-only key, or no key at all, makes it
// read-only. Other fields need a positive FFieldNo, their own FReadOnly unset and a data set that
// can be modified.
bool TField::CanModify() const {
  if (!FDataSet) return false;
  if (FFieldKind == fkLookup) {
    std::vector<TField*> keys;
    FDataSet->GetFieldList(keys, KeyFields);
    for (TField* k : keys)
      if (!k->CanModify()) return false;
    return !keys.empty() && !FReadOnly;
  }
  if (FFieldNo <= 0) return false;
  return !FReadOnly && FDataSet->CanModify();
}

// Pairs each FreeNotification with a RemoveFreeNotification, so that the field learns when the
// lookup data set is destroyed and does not keep a dangling pointer.
void TField::SetLookupDataSet(TDataSet* Value) {
  if (Value == FLookupDataSet) return;
  if (FLookupDataSet) FLookupDataSet->RemoveFreeNotification(this);
  LinkLookupDataSet(Value);
  if (Value) Value->FreeNotification(this);
}

void TField::LinkLookupDataSet(TDataSet* Value) {
  // The comparisons count as 0 or 1: setting a first lookup data set adds 1, swapping it for
  // another adds 0, dropping it adds -1. This must run before FLookupDataSet is overwritten, since
  // the old value is part of the sum.
  if (FDataSet) FDataSet->FFields->FLookupFieldCount += (Value != nullptr) - (FLookupDataSet != nullptr);
  FLookupDataSet = Value;
  SetHearsOwnerNews(Value != nullptr);
}

// Drops the pointer when the lookup data set goes away. It calls LinkLookupDataSet directly, so
// the count stays right and nothing more is asked of the object being removed.
void TField::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FLookupDataSet) LinkLookupDataSet(nullptr);
}

// Only a lookup field being bound has work here: its four settings must be filled in and the
// lookup data set must differ from its own. That second test comes before Open, which would
// otherwise be called on the very data set being bound. The key lists are resolved but not kept;
// CalcLookupValue passes the names again.
void TField::Bind(bool Binding) {
  if (Binding && FFieldKind == fkLookup) {
    if (!FLookupDataSet || KeyFields.empty() || LookupKeyFields.empty() || LookupResultField.empty())
      DatabaseErrorFmt(SLookupInfoError, {DisplayName()}, FDataSet);
    if (FLookupDataSet == FDataSet) DatabaseError(SCircularDataLink, FDataSet);
    std::vector<TField*> keys;
    FDataSet->GetFieldList(keys, KeyFields);
    // The lookup data set opens with the data set that looks into it.
    FLookupDataSet->Open();
    std::vector<TField*> lookupKeys;
    FLookupDataSet->GetFieldList(lookupKeys, LookupKeyFields);
    FLookupDataSet->FieldByName(LookupResultField);
  }
}

// Takes the key values from this field's data set, finds the matching row in the lookup data set
// and stores its result column here. With the lookup data set closed, nothing is written.
void TField::CalcLookupValue() {
  if (FLookupDataSet && FLookupDataSet->Active())
    SetAsVariant(FLookupDataSet->Lookup(LookupKeyFields, FDataSet->FieldValues(KeyFields), LookupResultField));
}

// Returns false for null and then gives the caller no value, so callers test the result before
// using their buffer. A null Buffer asks only whether there is a value, which is how IsNull works.
// During validation the pending value answers, so an OnValidate handler reading the field sees
// what is about to be stored.
bool TField::GetData(void* Buffer, bool NativeFormat) const {
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  if (FValidating) {
    if (FValueBuffer && Buffer) {
      // A wide string travels as a std::u16string object and must be assigned; copying its bytes
      // would leave two strings owning the same storage.
      if (FDataType == ftWideString)
        *static_cast<std::u16string*>(Buffer) = *static_cast<const std::u16string*>(FValueBuffer);
      else if (NativeFormat)
        std::memcpy(Buffer, FValueBuffer, static_cast<size_t>(DataSize()));
      else
        FDataSet->DataConvert(const_cast<TField*>(this), FValueBuffer, Buffer, false);
    }
    return FValueBuffer != nullptr;
  }
  return FDataSet->GetFieldData(const_cast<TField*>(this), Buffer, NativeFormat);
}

void TField::SetData(const void* Buffer, bool NativeFormat) {
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  FDataSet->SetFieldData(this, Buffer, NativeFormat);
}

// Publishes the pending value through FValueBuffer for the length of the handler; a null Buffer
// makes the field read as null. The former state is saved rather than reset, so nested validation
// works, and it is restored on an exception too, or later reads would go to a buffer that may be
// gone. The exception goes on to the caller.
void TField::Validate(const void* Buffer) {
  if (!OnValidate) return;
  const void* saved = FValueBuffer;
  bool savedValidating = FValidating;
  FValueBuffer = Buffer;
  FValidating = true;
  try {
    OnValidate(this);
  } catch (...) {
    FValueBuffer = saved;
    FValidating = savedValidating;
    throw;
  }
  FValueBuffer = saved;
  FValidating = savedValidating;
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

void TField::FocusControl() {
  if (!FDataSet || !FDataSet->Active()) return;
  TField* field = this;
  // Passes the address of a local pointer, valid only until DataEvent returns.
  FDataSet->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(&field));
}

bool TField::IsNull() const { return !GetData(nullptr); }

void TField::SetAsVariant(const Variant& Value) {
  if (VarIsClear(Value))
    Clear();
  else
    SetVarValue(Value);
}

// Text for editing (flag false); DisplayText passes true. An OnGetText handler replaces the
// built-in formatting altogether and starts from an empty string.
std::string TField::Text() const {
  std::string r;
  if (OnGetText)
    OnGetText(const_cast<TField*>(this), r, false);
  else
    GetText(r, false);
  return r;
}

std::string TField::DisplayText() const {
  std::string r;
  if (OnGetText)
    OnGetText(const_cast<TField*>(this), r, true);
  else
    GetText(r, true);
  return r;
}

// An OnSetText handler takes over completely: the field stores nothing itself unless the handler
// does so.
void TField::SetText(const std::string& Value) {
  if (OnSetText)
    OnSetText(this, Value);
  else
    SetTextImpl(Value);
}

// The cast matters where char is signed: 0xE9 would compare as -23 and be refused as a control
// character, while as unsigned it is 233 and passes.
bool TField::IsValidChar(char C) const { return static_cast<unsigned char>(C) >= ' ' || C == '\t'; }

// A null source clears the field, and another field is copied by its variant value, so the two may
// be of different types as long as this one accepts the variant.
void TField::Assign(TPersistent* Source) {
  if (!Source) {
    Clear();
    return;
  }
  if (auto* f = dynamic_cast<TField*>(Source)) {
    SetAsVariant(f->AsVariant());
    return;
  }
  TComponent::Assign(Source);
}

void TField::AccessError(const char* TypeName) const {
  DatabaseErrorFmt(SFieldAccessError, {DisplayName(), TypeName});
}

// Defaults for types that do not support a conversion: they raise an error naming the field and
// the type asked for. AccessError does not return, which is why no value follows it.
std::string TField::GetAsString() const { AccessError("String"); }
void TField::SetAsStringImpl(const std::string&) { AccessError("String"); }
Integer TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsIntegerImpl(Integer) { AccessError("Integer"); }
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloatImpl(double) { AccessError("Float"); }
// Currency goes through the float accessors, so a type that supports float gets currency as well.
Currency TField::GetAsCurrency() const { return FloatToCurr(GetAsFloat()); }
void TField::SetAsCurrencyImpl(Currency Value) { SetAsFloatImpl(CurrToFloat(Value)); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBooleanImpl(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTimeImpl(TDateTime) { AccessError("DateTime"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }
void TField::GetText(std::string& Text, bool) const { Text = GetAsString(); }

// ============================================================================================
// Strings

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
  FDataType = ftString;
  FSize = 20;
}

void TStringField::CheckTypeSize(Integer Value) const {
  if (Value < 0) DatabaseError(SInvalidFieldSize);
}

// Returns false for null and leaves Value untouched. The direct path is skipped during validation
// because it asks the data set, while the pending value is known only to GetData.
bool TStringField::GetValue(std::string& Value) const {
  // A data set that holds the text at hand hands it over without the buffer below (a board or a
  // grid reads every text of every row).
  if (FDataSet && !Validating()) {
    bool has = false;
    std::string_view text;
    if (FDataSet->GetStringFieldText(const_cast<TStringField*>(this), text, has)) {
      if (has) Value.assign(text);
      return has;
    }
  }
  // Every read of a short text (the usual case) goes through a buffer on the stack.
  constexpr size_t kShort = 256;
  char small[kShort + 1];
  std::vector<char> large;
  // One byte more than FSize for the terminator. An FSize of 20 needs 21 bytes and 256 needs 257,
  // which still fits the stack buffer; 257 needs 258 and goes to the heap.
  const size_t size = static_cast<size_t>(FSize) + 1;
  char* buf = small;
  if (size > sizeof small) {
    large.resize(size);
    buf = large.data();
  }
  // The zero fill ends the text even if fewer bytes are delivered, and strnlen keeps the scan
  // inside the buffer when no terminator is found.
  std::memset(buf, 0, size);
  if (!GetData(buf)) return false;
  Value.assign(buf, strnlen(buf, size));
  return true;
}

std::string TStringField::GetAsString() const {
  // Returned as read (an empty text for null), made once from the characters the data set holds
  // when it holds them (a board or a grid asks every text of every row this way).
  if (FDataSet && !Validating()) {
    bool has = false;
    std::string_view text;
    if (FDataSet->GetStringFieldText(const_cast<TStringField*>(this), text, has))
      return has ? std::string(text) : std::string();
  }
  std::string s;
  GetValue(s);
  return s;
}

// Text is cut at FSize characters and at the first zero character. With FSize 3, "ABCDE" is stored
// as "ABC" plus a terminator. The buffer is the full FSize + 1 bytes, zero filled, whatever the
// length of the text.
void TStringField::SetAsStringImpl(const std::string& Value) {
  std::vector<char> buf(static_cast<size_t>(FSize) + 1, '\0');
  size_t n = std::min(static_cast<size_t>(FSize), strnlen(Value.c_str(), Value.size()));
  std::memcpy(buf.data(), Value.data(), n);
  SetData(buf.data());
}

Integer TStringField::GetAsInteger() const { return StrToInt(GetAsString()); }
void TStringField::SetAsIntegerImpl(Integer Value) { SetAsStringImpl(IntToStr(Value)); }
double TStringField::GetAsFloat() const { return StrToFloat(GetAsString()); }
void TStringField::SetAsFloatImpl(double Value) { SetAsStringImpl(FloatToStr(Value)); }

// Looks at the first character only: "Yes" and "true" are true, while "1", an empty text and null
// are false.
bool TStringField::GetAsBoolean() const {
  std::string s = GetAsString();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

void TStringField::SetAsBooleanImpl(bool Value) { SetAsStringImpl(Value ? "T" : "F"); }
TDateTime TStringField::GetAsDateTime() const { return StrToDateTime(GetAsString()); }
void TStringField::SetAsDateTimeImpl(TDateTime Value) { SetAsStringImpl(DateTimeToStr(Value)); }

// Goes through GetValue rather than GetAsString, since the latter returns an empty text for null
// and the two could not be told apart.
Variant TStringField::GetAsVariant() const {
  std::string s;
  if (!GetValue(s)) return Null();
  return Variant(s);
}

void TStringField::SetVarValue(const Variant& Value) { SetAsStringImpl(VarToStr(Value)); }

void TStringField::GetText(std::string& Text, bool) const { Text = GetAsString(); }

TWideStringField::TWideStringField(TComponent* AOwner) : TStringField(AOwner) { FDataType = ftWideString; }

// The buffer given to GetData and SetData for this type is a std::u16string object, not an array
// of characters, so the char buffers of TStringField must not be used with it. Null reads as an
// empty string.
std::u16string TWideStringField::AsWideString() const {
  std::u16string w;
  return GetData(&w) ? w : std::u16string();
}

void TWideStringField::SetAsWideString(const std::u16string& Value) {
  // FSize counts UTF-16 units here. The max keeps a negative size from turning into a huge
  // unsigned length.
  std::u16string w = Value.substr(0, static_cast<size_t>(std::max<Integer>(FSize, 0)));
  SetData(&w);
}

// Narrow text access converts to and from code page 1252; AsWideString and the variant accessors
// keep the UTF-16 text as it is.
bool TWideStringField::GetValue(std::string& Value) const {
  std::u16string w;
  if (!GetData(&w)) return false;
  Value = Utf16ToCp1252(w);
  return true;
}

std::string TWideStringField::GetAsString() const { return Utf16ToCp1252(AsWideString()); }
void TWideStringField::SetAsStringImpl(const std::string& Value) { SetAsWideString(Cp1252ToUtf16(Value)); }

Variant TWideStringField::GetAsVariant() const {
  std::u16string w;
  if (!GetData(&w)) return Null();
  return Variant(w);
}

void TWideStringField::SetVarValue(const Variant& Value) { SetAsWideString(VarToWideStr(Value)); }

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
  FDataType = ftGuid;
  FSize = 38;
}

// The size is fixed, so SetSize accepts only the value the constructor has already set.
void TGuidField::CheckTypeSize(Integer Value) const {
  if (Value != 38) DatabaseError(SInvalidFieldSize);
}

// ============================================================================================
// Numbers

TNumericField::TNumericField(TComponent* AOwner) : TField(AOwner) { FAlignment = 1; }

// The limits and the value are reported as doubles, which hold any 32-bit integer exactly.
static void RangeError(double Value, double Min, double Max, const std::string& Name) {
  DatabaseErrorFmt(SFieldRangeError, {Value, Name, Min, Max});
}

// Judges single keystrokes, not whole numbers: "1-2" passes character by character and is refused
// only when the text is parsed.
static bool IsNumberChar(char C) { return C == '+' || C == '-' || (C >= '0' && C <= '9'); }

TIntegerField::TIntegerField(TComponent* AOwner) : TNumericField(AOwner) {
  FDataType = ftInteger;
  SetRange(INT32_MIN, INT32_MAX);
}

// The base constructor sets the full 32-bit range first, and the narrower types then replace it
// with what their 16 bits can hold.
TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner) {
  FDataType = ftSmallint;
  SetRange(-32768, 32767);
}

TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner) {
  FDataType = ftWord;
  SetRange(0, 65535);
}

TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner) { FDataType = ftAutoInc; }

bool TIntegerField::IsValidChar(char C) const { return IsNumberChar(C); }

// DataSize decides how many bytes count, and the data type decides the sign: the bytes FF FF read
// as 65535 in a ftWord field and as -1 in another two-byte field. Value is not set for null.
bool TIntegerField::GetValue(Integer& Value) const {
  char buf[8] = {};
  if (!GetData(buf)) return false;
  if (DataSize() == 2) {
    if (FDataType == ftWord) {
      uint16_t w;
      std::memcpy(&w, buf, 2);
      Value = w;
    } else {
      int16_t s;
      std::memcpy(&s, buf, 2);
      Value = s;
    }
  } else {
    std::memcpy(&Value, buf, 4);
  }
  return true;
}

// MinValue and MaxValue both 0 means no limits were given, and the type's own range applies. As
// soon as one is nonzero both count: MinValue -5 with MaxValue left at 0 accepts -5 to 0.
bool TIntegerField::CheckRange(Integer Value) const {
  if (MinValue != 0 || MaxValue != 0) return Value >= MinValue && Value <= MaxValue;
  return Value >= FMinRange && Value <= FMaxRange;
}

std::string TIntegerField::GetAsString() const {
  Integer v;
  return GetValue(v) ? IntToStr(v) : std::string();
}

void TIntegerField::SetAsStringImpl(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  // Parsed as 64 bits so that a number too large for the field is noticed instead of wrapped:
  // "3000000000" parses, exceeds INT32_MAX and raises the error.
  Int64 v;
  if (!TryStrToInt64(Value, v) || v < INT32_MIN || v > INT32_MAX)
    DatabaseErrorFmt(SInvalidIntegerValue, {Value, DisplayName()});
  SetAsIntegerImpl(static_cast<Integer>(v));
}

Integer TIntegerField::GetAsInteger() const {
  Integer v;
  return GetValue(v) ? v : 0;
}

// Checks the range before narrowing to the stored width. RangeError does not return, so the second
// call is reached only when no limits were given, and the message names the limits that were
// applied.
void TIntegerField::SetAsIntegerImpl(Integer Value) {
  if (!CheckRange(Value)) {
    if (MinValue != 0 || MaxValue != 0)
      RangeError(Value, MinValue, MaxValue, DisplayName());
    RangeError(Value, FMinRange, FMaxRange, DisplayName());
  }
  char buf[4];
  if (DataSize() == 2) {
    if (FDataType == ftWord) {
      auto w = static_cast<uint16_t>(Value);
      std::memcpy(buf, &w, 2);
    } else {
      auto s = static_cast<int16_t>(Value);
      std::memcpy(buf, &s, 2);
    }
  } else {
    std::memcpy(buf, &Value, 4);
  }
  SetData(buf);
}

double TIntegerField::GetAsFloat() const { return GetAsInteger(); }

void TIntegerField::SetAsFloatImpl(double Value) {
  // Rounded and compared while still a double, because casting a double outside the int range is
  // undefined. 1234.6 is stored as 1235.
  double r = static_cast<double>(Round(Value));
  if (r < INT32_MIN || r > INT32_MAX) RangeError(Value, FMinRange, FMaxRange, DisplayName());
  SetAsIntegerImpl(static_cast<Integer>(r));
}

Variant TIntegerField::GetAsVariant() const {
  Integer v;
  return GetValue(v) ? Variant(v) : Null();
}

void TIntegerField::SetVarValue(const Variant& Value) { SetAsIntegerImpl(Value.AsInteger()); }

void TIntegerField::GetText(std::string& Text, bool DisplayText) const {
  Integer v;
  if (!GetValue(v)) {
    Text.clear();
    return;
  }
  // Display text uses the display format. Edit text uses the edit format, or the display format if
  // no edit format is set. With neither, the plain number is written. The other numeric fields
  // choose in the same way.
  const std::string& fmt = (DisplayText || FEditFormat.empty()) ? FDisplayFormat : FEditFormat;
  Text = fmt.empty() ? IntToStr(v) : FormatFloat(fmt, v);
}

TLargeintField::TLargeintField(TComponent* AOwner) : TNumericField(AOwner) { FDataType = ftLargeint; }

bool TLargeintField::IsValidChar(char C) const { return IsNumberChar(C); }

bool TLargeintField::GetValue(Int64& Value) const {
  char buf[8] = {};
  if (!GetData(buf)) return false;
  std::memcpy(&Value, buf, 8);
  return true;
}

Int64 TLargeintField::AsLargeInt() const {
  Int64 v;
  return GetValue(v) ? v : 0;
}

// Limits of 0 and 0 mean none. No type range is needed, since the parameter cannot hold a value
// that the eight stored bytes could not.
void TLargeintField::SetAsLargeInt(Int64 Value) {
  if ((MinValue != 0 || MaxValue != 0) && (Value < MinValue || Value > MaxValue))
    RangeError(static_cast<double>(Value), static_cast<double>(MinValue), static_cast<double>(MaxValue),
               DisplayName());
  SetData(&Value);
}

std::string TLargeintField::GetAsString() const {
  Int64 v;
  return GetValue(v) ? IntToStr(static_cast<long long>(v)) : std::string();
}

void TLargeintField::SetAsStringImpl(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  Int64 v;
  if (!TryStrToInt64(Value, v)) DatabaseErrorFmt(SInvalidIntegerValue, {Value, DisplayName()});
  SetAsLargeInt(v);
}

Integer TLargeintField::GetAsInteger() const { return static_cast<Integer>(AsLargeInt()); }
void TLargeintField::SetAsIntegerImpl(Integer Value) { SetAsLargeInt(Value); }
double TLargeintField::GetAsFloat() const { return static_cast<double>(AsLargeInt()); }
void TLargeintField::SetAsFloatImpl(double Value) { SetAsLargeInt(Round(Value)); }

Variant TLargeintField::GetAsVariant() const {
  Int64 v;
  return GetValue(v) ? Variant(static_cast<long long>(v)) : Null();
}

void TLargeintField::SetVarValue(const Variant& Value) { SetAsLargeInt(Value.AsInt64()); }

void TLargeintField::GetText(std::string& Text, bool DisplayText) const {
  Int64 v;
  if (!GetValue(v)) {
    Text.clear();
    return;
  }
  const std::string& fmt = (DisplayText || FEditFormat.empty()) ? FDisplayFormat : FEditFormat;
  Text = fmt.empty() ? IntToStr(static_cast<long long>(v)) : FormatFloat(fmt, static_cast<Extended>(v));
}

TFloatField::TFloatField(TComponent* AOwner) : TNumericField(AOwner) { FDataType = ftFloat; }

// Storage stays the double of TFloatField; FCurrency changes how GetText writes the number.
TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner) {
  FDataType = ftCurrency;
  FCurrency = true;
}

// The separator comes from FormatSettings, so the accepted character follows the current settings.
// E and e allow exponents such as 1E5.
bool TFloatField::IsValidChar(char C) const {
  return IsNumberChar(C) || C == 'E' || C == 'e' || C == FormatSettings.DecimalSeparator;
}

double TFloatField::GetAsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

// Null gives an empty text, and SetAsStringImpl turns an empty text back into null, so the pair
// keeps null intact where GetAsFloat would return 0.
std::string TFloatField::GetAsString() const {
  double v;
  return GetData(&v) ? FloatToStr(v) : std::string();
}

void TFloatField::SetAsStringImpl(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  double v;
  if (!TryStrToFloat(Value, v)) DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()});
  SetAsFloatImpl(v);
}

// The float, integer, text, currency and variant setters all end here, so the limits are checked
// once for all of them; 0 and 0 again mean no limits.
void TFloatField::SetAsFloatImpl(double Value) {
  if ((MinValue != 0 || MaxValue != 0) && (Value < MinValue || Value > MaxValue))
    RangeError(Value, MinValue, MaxValue, DisplayName());
  SetData(&Value);
}

Integer TFloatField::GetAsInteger() const { return static_cast<Integer>(Round(GetAsFloat())); }
void TFloatField::SetAsIntegerImpl(Integer Value) { SetAsFloatImpl(Value); }
Currency TFloatField::GetAsCurrency() const { return FloatToCurr(GetAsFloat()); }
void TFloatField::SetAsCurrencyImpl(Currency Value) { SetAsFloatImpl(CurrToFloat(Value)); }

Variant TFloatField::GetAsVariant() const {
  double v;
  return GetData(&v) ? Variant(v) : Null();
}

void TFloatField::SetVarValue(const Variant& Value) { SetAsFloatImpl(Value.AsDouble()); }

void TFloatField::GetText(std::string& Text, bool DisplayText) const {
  double v;
  if (!GetData(&v)) {
    Text.clear();
    return;
  }
  // An explicit format wins over the currency style. Without one, a currency field uses ffCurrency
  // for display and ffFixed for editing, both with the decimals from FormatSettings, and other
  // fields use the general form.
  const std::string& fmt = (DisplayText || FEditFormat.empty()) ? FDisplayFormat : FEditFormat;
  if (!fmt.empty()) {
    Text = FormatFloat(fmt, v);
  } else if (FCurrency) {
    Text = FloatToStrF(v, DisplayText ? ffCurrency : ffFixed, Precision, FormatSettings.CurrencyDecimals);
  } else {
    Text = FloatToStrF(v, ffGeneral, Precision, 0);
  }
}

TBCDField::TBCDField(TComponent* AOwner) : TNumericField(AOwner) {
  FDataType = ftBCD;
  FSize = 4;
}

// At most four decimals, which is what the currency value underneath can hold: it counts
// ten-thousandths.
void TBCDField::CheckTypeSize(Integer Value) const {
  if (Value < 0 || Value > 4) DatabaseError(SInvalidFieldSize);
}

bool TBCDField::IsValidChar(char C) const { return IsNumberChar(C) || C == FormatSettings.DecimalSeparator; }

// Data is exchanged as the raw scaled integer, so 12.34 travels as 123400. Null reads as zero.
Currency TBCDField::GetAsCurrency() const {
  Currency c;
  return GetData(&c.Raw) ? c : Currency{};
}

void TBCDField::SetAsCurrencyImpl(Currency Value) { SetData(&Value.Raw); }

std::string TBCDField::GetAsString() const {
  Currency c;
  return GetData(&c.Raw) ? CurrToStr(c) : std::string();
}

void TBCDField::SetAsStringImpl(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  Currency c;
  if (!TryStrToCurr(Value, c)) DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()});
  SetAsCurrencyImpl(c);
}

Integer TBCDField::GetAsInteger() const { return static_cast<Integer>(Round(CurrToFloat(GetAsCurrency()))); }
// Widened to 64 bits before scaling: 300000 becomes 3000000000, which would overflow a 32-bit
// product.
void TBCDField::SetAsIntegerImpl(Integer Value) { SetAsCurrencyImpl(Currency::FromRaw(Int64(Value) * 10000)); }
double TBCDField::GetAsFloat() const { return CurrToFloat(GetAsCurrency()); }

void TBCDField::SetAsFloatImpl(double Value) {
  Currency c;
  // A conversion failure knows nothing of the field, so it is replaced by a database error that
  // carries the field's name.
  try {
    c = FloatToCurr(Value);
  } catch (EConvertError&) {
    DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  }
  SetAsCurrencyImpl(c);
}

Variant TBCDField::GetAsVariant() const {
  Currency c;
  return GetData(&c.Raw) ? Variant(c) : Null();
}

void TBCDField::SetVarValue(const Variant& Value) { SetAsCurrencyImpl(Value.AsCurrency()); }

void TBCDField::GetText(std::string& Text, bool DisplayText) const {
  Currency c;
  if (!GetData(&c.Raw)) {
    Text.clear();
    return;
  }
  const std::string& fmt = (DisplayText || FEditFormat.empty()) ? FDisplayFormat : FEditFormat;
  if (!fmt.empty())
    Text = FormatFloat(fmt, CurrToFloat(c));
  else if (FCurrency)
    Text = CurrToStrF(c, DisplayText ? ffCurrency : ffFixed, FormatSettings.CurrencyDecimals);
  else
    Text = CurrToStr(c);
}

// ============================================================================================
// Booleans

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) {
  FDataType = ftBoolean;
  SetDisplayValues("");
}

// The text before the first semicolon stands for true and the rest for false: "Yes;No" puts "Yes"
// in slot 1 and "No" in slot 0. Without a semicolon the whole text stands for true and false gets
// an empty text, which SetAsStringImpl treats specially.
void TBooleanField::SetDisplayValues(const std::string& Value) {
  FDisplayValues = Value;
  if (Value.empty()) {
    FTextValues[0] = STextFalse;
    FTextValues[1] = STextTrue;
  } else {
    size_t p = Value.find(';');
    FTextValues[1] = Value.substr(0, p);
    FTextValues[0] = p == std::string::npos ? std::string() : Value.substr(p + 1);
  }
  PropertyChanged(true);
}

Integer TBooleanField::GetDefaultWidth() const {
  return static_cast<Integer>(std::max(FTextValues[0].size(), FTextValues[1].size()));
}

// Stored as 16 bits. Any nonzero value counts as true, although SetAsBooleanImpl writes -1; null
// reads as false.
bool TBooleanField::GetAsBoolean() const {
  int16_t b = 0;
  return GetData(&b) && b != 0;
}

void TBooleanField::SetAsBooleanImpl(bool Value) {
  int16_t b = Value ? -1 : 0;
  SetData(&b);
}

std::string TBooleanField::GetAsString() const {
  int16_t b = 0;
  if (!GetData(&b)) return {};
  return FTextValues[b != 0 ? 1 : 0];
}

void TBooleanField::SetAsStringImpl(const std::string& Value) {
  // True if the input is a beginning of the text, ignoring case, so "f" is enough for "False". An
  // empty text matches nothing here, because the input is not empty by then.
  auto startsText = [&](const std::string& text) {
    return Value.size() <= text.size() && AnsiSameText(text.substr(0, Value.size()), Value);
  };
  if (Value.empty()) {
    // Empty input means whichever value is shown as an empty text, false being tried first; if
    // both have a text, it means null.
    if (FTextValues[0].empty())
      SetAsBooleanImpl(false);
    else if (FTextValues[1].empty())
      SetAsBooleanImpl(true);
    else
      Clear();
  } else if (startsText(FTextValues[0])) {
    SetAsBooleanImpl(false);
  } else if (startsText(FTextValues[1])) {
    SetAsBooleanImpl(true);
  } else {
    DatabaseErrorFmt(SInvalidBoolValue, {Value, DisplayName()});
  }
}

Variant TBooleanField::GetAsVariant() const {
  int16_t b = 0;
  if (!GetData(&b)) return Null();
  return Variant(b != 0);
}

void TBooleanField::SetVarValue(const Variant& Value) { SetAsBooleanImpl(Value.AsBoolean()); }

// ============================================================================================
// Dates and times

TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner) { FDataType = ftDateTime; }
TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner) { FDataType = ftDate; }
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner) { FDataType = ftTime; }

Integer TDateTimeField::GetDefaultWidth() const { return FDataType == ftDateTime ? 18 : 10; }

// Dates are exchanged with NativeFormat false, so callers work with a TDateTime and the data set
// converts to its own record format. SetAsDateTimeImpl has to pass the same flag, or reading and
// writing would disagree on the bytes.
bool TDateTimeField::GetValue(TDateTime& Value) const { return GetData(&Value, false); }

TDateTime TDateTimeField::GetAsDateTime() const {
  TDateTime v = 0;
  return GetValue(v) ? v : 0;
}

void TDateTimeField::SetAsDateTimeImpl(TDateTime Value) { SetData(&Value, false); }
// A TDateTime is a double counting days, so 1.5 is a day and a half and no conversion is needed.
double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }
void TDateTimeField::SetAsFloatImpl(double Value) { SetAsDateTimeImpl(Value); }

// Uses the edit form of GetText, so a display format set on the field does not alter the string
// value.
std::string TDateTimeField::GetAsString() const {
  std::string s;
  GetText(s, false);
  return s;
}

void TDateTimeField::SetAsStringImpl(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  TDateTime v;
  // Each type parses with the routine for its own part, so a date field does not take a time and a
  // time field needs no date.
  switch (FDataType) {
    case ftDate: v = StrToDate(Value); break;
    case ftTime: v = StrToTime(Value); break;
    default: v = StrToDateTime(Value); break;
  }
  SetAsDateTimeImpl(v);
}

Variant TDateTimeField::GetAsVariant() const {
  TDateTime v;
  return GetValue(v) ? VarFromDateTime(v) : Null();
}

void TDateTimeField::SetVarValue(const Variant& Value) { SetAsDateTimeImpl(VarToDateTime(Value)); }

void TDateTimeField::GetText(std::string& Text, bool DisplayText) const {
  TDateTime v;
  if (!GetValue(v)) {
    Text.clear();
    return;
  }
  static const std::string kDateTime = "c";
  // A pointer, so that choosing a format copies no string; the default is static and outlives the
  // call. The display format applies to display text only, after which the data type picks the
  // date, time or combined form.
  const std::string* fmt = &kDateTime;
  if (DisplayText && !FDisplayFormat.empty())
    fmt = &FDisplayFormat;
  else if (FDataType == ftDate)
    fmt = &FormatSettings.ShortDateFormat;
  else if (FDataType == ftTime)
    fmt = &FormatSettings.LongTimeFormat;
  DateTimeToString(Text, *fmt, v);
}

// ============================================================================================
// Blobs

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner) { FDataType = ftBlob; }
TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner) { FDataType = ftMemo; }
TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner) { FDataType = ftGraphic; }

namespace {
// The caller owns the stream, which closes when the pointer goes out of scope. The result may be
// null, so callers check it; a field without a data set raises an error instead.
std::unique_ptr<TStream> OpenBlob(const TBlobField* f, TBlobStreamMode mode) {
  TDataSet* ds = f->DataSet();
  if (!ds) DatabaseErrorFmt(SDataSetMissing, {f->DisplayName()});
  return std::unique_ptr<TStream>(ds->CreateBlobStream(const_cast<TBlobField*>(f), mode));
}
}  // namespace

// Once the blob is modified, its stream tells whether there is content, and a length of zero
// counts as null; before that the record's own null state is used.
bool TBlobField::IsNull() const {
  if (FModified) {
    auto s = OpenBlob(this, bmRead);
    return !s || s->Size() == 0;
  }
  return TField::IsNull();
}

// The write stream is destroyed at the end of the statement with nothing written to it.
// SetAsStringImpl does the same for an empty text.
void TBlobField::Clear() { OpenBlob(this, bmWrite); }

Integer TBlobField::BlobSize() const {
  auto s = OpenBlob(this, bmRead);
  return s ? static_cast<Integer>(s->Size()) : 0;
}

std::string TBlobField::GetAsString() const {
  std::string r;
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  // The data set may supply the whole value at once; only if it declines is a stream opened.
  if (FDataSet->GetBlobFieldValue(const_cast<TBlobField*>(this), r)) return r;
  auto s = OpenBlob(this, bmRead);
  if (!s) return r;
  r.assign(static_cast<size_t>(s->Size()), '\0');
  // Cut to the number of bytes actually read, so a short read leaves no zero bytes at the end.
  if (!r.empty()) r.resize(static_cast<size_t>(s->Read(r.data(), static_cast<Integer>(r.size()))));
  return r;
}

void TBlobField::SetAsStringImpl(const std::string& Value) {
  auto s = OpenBlob(this, bmWrite);
  if (s && !Value.empty()) s->WriteBuffer(Value.data(), static_cast<Integer>(Value.size()));
}

void TBlobField::LoadFromStream(TStream* Stream) {
  auto s = OpenBlob(this, bmWrite);
  if (s) {
    // Rewound first, so loading starts at the beginning of the source wherever its position stood.
    Stream->SetPosition(0);
    s->CopyFrom(Stream, 0);
  }
}

// Writes at the target's current position, without rewinding or clearing it. An empty blob writes
// nothing.
void TBlobField::SaveToStream(TStream* Stream) const {
  auto s = OpenBlob(this, bmRead);
  if (s && s->Size() > 0) Stream->CopyFrom(s.get(), 0);
}

// The file is opened before the blob, so a file that cannot be opened leaves the field's content
// alone.
void TBlobField::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

// The file is created even if the blob is empty, and then has no content.
void TBlobField::SaveToFile(const std::string& FileName) const {
  TFileStream f(FileName, fmCreate);
  SaveToStream(&f);
}

Variant TBlobField::GetAsVariant() const {
  if (IsNull()) return Null();
  return Variant(GetAsString());
}

void TBlobField::SetVarValue(const Variant& Value) { SetAsStringImpl(VarToStr(Value)); }

void TBlobField::GetText(std::string& Text, bool) const {
  // "(Memo)" for an empty memo, "(MEMO)" for one with text: the class name without "T" and "Field".
  std::string name = ClassName();
  // "TMemoField" becomes "MemoField" and then "Memo". The length test keeps a name that is just
  // "Field" from being cut to nothing.
  if (!name.empty() && name[0] == 'T') name.erase(0, 1);
  if (name.size() > 5 && name.compare(name.size() - 5, 5, "Field") == 0) name.resize(name.size() - 5);
  Text = "(" + name + ")";
  if (!IsNull()) Text = AnsiUpperCase(Text);
}

// ============================================================================================
// TFields

TFields::~TFields() { Clear(); }

void TFields::IndexError() const { DatabaseError(SFieldIndexError, FDataSet); }

// Leaves Field->FDataSet to the caller; SetDataSet sets it right after. FLookupFieldCount must
// equal the number of listed fields with a lookup data set, which Add, Remove, Clear and
// LinkLookupDataSet maintain together.
void TFields::Add(TField* Field) {
  FList.push_back(Field);
  FNames.emplace(Field->FFieldName, Field);
  if (Field->FLookupDataSet) ++FLookupFieldCount;
}

// Finds the entry by the field's present name, so it must run before FFieldName changes. Several
// fields can share a key, unnamed ones for instance, hence the comparison by pointer. The loop
// ends at once because the erased iterator cannot be advanced.
void TFields::Unindex(TField* Field) {
  auto [first, last] = FNames.equal_range(Field->FFieldName);
  for (auto it = first; it != last; ++it)
    if (it->second == Field) {
      FNames.erase(it);
      break;
    }
}

void TFields::Renaming(TField* Field, const std::string& NewName) {
  Unindex(Field);
  Field->FFieldName = NewName;
  FNames.emplace(Field->FFieldName, Field);
}

void TFields::Remove(TField* Field) {
  // Fields usually leave last first (a list freed field by field): the search starts at the end.
  auto it = std::find(FList.rbegin(), FList.rend(), Field);
  // A field that is not listed changes nothing, neither the index nor the count.
  if (it == FList.rend()) return;
  // A reverse iterator's base lies one element further on: with A B C and the match at B,
  // it.base() points to C and std::next(it).base() to B, the element to erase.
  FList.erase(std::next(it).base());
  Unindex(Field);
  if (Field->FLookupDataSet) --FLookupFieldCount;
}

// The list owns its fields and frees them from the last to the first. Each one is taken out of the
// list, the index and the count, and loses its FDataSet, before it is deleted; its destructor then
// neither closes the data set nor calls back into Remove.
void TFields::Clear() {
  while (!FList.empty()) {
    TField* f = FList.back();
    FList.pop_back();
    Unindex(f);
    if (f->FLookupDataSet) --FLookupFieldCount;
    f->FDataSet = nullptr;
    delete f;
  }
}

Integer TFields::IndexOf(const TField* Field) const {
  auto it = std::find(FList.begin(), FList.end(), Field);
  return it == FList.end() ? -1 : static_cast<Integer>(it - FList.begin());
}

// Returns null for an unknown name, where FieldByName raises an error.
TField* TFields::FindField(const std::string& FieldName) const {
  auto [first, last] = FNames.equal_range(FieldName);
  if (first == last) return nullptr;
  // A single match settles it. With several, the index cannot tell which comes first, since
  // SetIndex reorders the list alone.
  if (std::next(first) == last) return first->second;
  // Several fields of that name: the first in the list.
  for (TField* f : FList)
    if (AnsiSameText(f->FieldName(), FieldName)) return f;
  return nullptr;
}

TField* TFields::FieldByName(const std::string& FieldName) const {
  TField* f = FindField(FieldName);
  if (!f) DatabaseErrorFmt(SFieldNotFound, {FieldName}, FDataSet);
  return f;
}

// Returns the first match in list order, or null. Unlike FieldByName, it leaves a missing field
// for the caller to handle.
TField* TFields::FieldByNumber(Integer FieldNo) const {
  for (TField* f : FList)
    if (f->FieldNo() == FieldNo) return f;
  return nullptr;
}

void TFields::GetFieldNames(TStrings* List) const {
  List->BeginUpdate();
  List->Clear();
  for (TField* f : FList) List->Add(f->FieldName());
  List->EndUpdate();
}
