// TField and its classes, and TFields, the data set's list of fields.
//
// A field reads and writes its value through its data set: GetData/SetData hand a buffer in the
// field's native form to TDataSet::GetFieldData/SetFieldData. Native forms (DataSize bytes):
//   ftString, ftGuid, ftFixedChar  Size + 1 bytes, the text ending in a zero byte
//   ftWideString                   a std::u16string object (the buffer points at one)
//   ftSmallint / ftWord            16-bit signed / unsigned;     ftBoolean: 16-bit, 0 or -1
//   ftInteger / ftAutoInc          32-bit;                       ftLargeint: 64-bit
//   ftFloat / ftCurrency           double;                       ftBCD: Currency (value * 10000)
//   ftDate / ftTime / ftDateTime   TDateTimeRec (days, milliseconds, time-stamp milliseconds);
//                                  with NativeFormat false a TDateTime double instead
//   blobs                          no buffer: their values go through CreateBlobStream
// A nil buffer asks GetFieldData only whether the field has a value, and tells SetFieldData to
// make it null.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/db/DB.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/Variants.h"

class TStream;
class TStrings;

// Alignment of a field's text: 0 left, 1 right, 2 centred (the order of the framework's
// TAlignment, taLeftJustify, taRightJustify, taCenter, which the GUI layer declares).
using TFieldAlignment = Integer;

using TFieldNotifyEvent = std::function<void(TField* Sender)>;
using TFieldGetTextEvent = std::function<void(TField* Sender, std::string& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* Sender, const std::string& Text)>;

class TField : public TComponent {
  FW_CLASS(TField, TComponent)
 public:
  explicit TField(TComponent* AOwner);
  ~TField() override;

  TDataSet* DataSet() const { return FDataSet; }
  // Moves the field into another data set's field list (both must be closed).
  void SetDataSet(TDataSet* Value);
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& Value);
  Integer FieldNo() const { return FFieldNo; }
  TFieldType DataType() const { return FDataType; }
  Integer Size() const { return FSize; }
  void SetSize(Integer Value);
  // Bytes of the native buffer (see the top of this file).
  virtual Integer DataSize() const { return 0; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind Value);
  bool Calculated() const { return FFieldKind == fkCalculated; }
  void SetCalculated(bool Value) { SetFieldKind(Value ? fkCalculated : fkData); }
  bool Lookup() const { return FFieldKind == fkLookup; }
  void SetLookup(bool Value) { SetFieldKind(Value ? fkLookup : fkData); }
  // Calculated and lookup fields: where the value lies in the calculated area of a record buffer
  // (a has-value byte, then DataSize bytes). Blob data fields: their number among the blob fields.
  Integer Offset() const { return FOffset; }
  virtual bool IsBlob() const { return false; }

  std::string DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const std::string& Value) { FDisplayLabel = Value; PropertyChanged(true); }
  std::string DisplayName() const { return DisplayLabel(); }
  Integer DisplayWidth() const { return FDisplayWidth > 0 ? FDisplayWidth : GetDefaultWidth(); }
  void SetDisplayWidth(Integer Value) { FDisplayWidth = Value; PropertyChanged(true); }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; PropertyChanged(true); }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; PropertyChanged(true); }
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  TFieldAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TFieldAlignment Value) { FAlignment = Value; PropertyChanged(false); }
  const std::string& EditMask() const { return FEditMask; }
  void SetEditMask(const std::string& Value) { FEditMask = Value; PropertyChanged(false); }
  // Position in the data set's Fields.
  Integer Index() const;
  void SetIndex(Integer Value);
  // Not read-only, a data or lookup field, and the data set can modify.
  bool CanModify() const;

  // Values.
  std::string AsString() const { return GetAsString(); }
  void SetAsString(const std::string& Value) { SetAsStringImpl(Value); }
  Integer AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(Integer Value) { SetAsIntegerImpl(Value); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double Value) { SetAsFloatImpl(Value); }
  Currency AsCurrency() const { return GetAsCurrency(); }
  void SetAsCurrency(Currency Value) { SetAsCurrencyImpl(Value); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool Value) { SetAsBooleanImpl(Value); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(TDateTime Value) { SetAsDateTimeImpl(Value); }
  Variant AsVariant() const { return GetAsVariant(); }
  void SetAsVariant(const Variant& Value);
  Variant Value() const { return GetAsVariant(); }
  void SetValue(const Variant& Value) { SetAsVariant(Value); }
  virtual bool IsNull() const;
  virtual void Clear() { SetData(nullptr); }
  // The text for editing (OnGetText with DisplayText false, else the edit format).
  std::string Text() const;
  void SetText(const std::string& Value);
  // The text for showing (OnGetText with DisplayText true, else the display format).
  std::string DisplayText() const;
  // True when the character may be typed into the field (digits and signs for numbers ...).
  virtual bool IsValidChar(char C) const;
  // Copies the value of another field (or null).
  void Assign(TPersistent* Source) override;
  // Asks the controls linked to this field to take focus.
  void FocusControl();

  // Native access through the data set; answer whether the field has a value.
  bool GetData(void* Buffer, bool NativeFormat = true) const;
  void SetData(const void* Buffer, bool NativeFormat = true);
  // Runs OnValidate for a new value (Buffer in native form; nil for null). Data sets call it
  // from SetFieldData before storing the value.
  void Validate(const void* Buffer);

  // Lookup fields: the value of LookupResultField in the record of LookupDataSet whose
  // LookupKeyFields equal this data set's KeyFields.
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* Value);
  std::string KeyFields;
  std::string LookupKeyFields;
  std::string LookupResultField;
  // Computes the value of a lookup field into the calculated area (during CalculateFields).
  void CalcLookupValue();

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // Called by the data set.
  virtual void Bind(bool Binding);
  void Change();

 protected:
  friend class TDataSet;
  friend class TFields;
  friend class TFieldDef;

  void SetFieldType(TFieldType Value) { FDataType = Value; }
  virtual void CheckTypeSize(Integer Value) const;
  virtual Integer GetDefaultWidth() const { return 10; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

  virtual std::string GetAsString() const;
  virtual void SetAsStringImpl(const std::string& Value);
  virtual Integer GetAsInteger() const;
  virtual void SetAsIntegerImpl(Integer Value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatImpl(double Value);
  virtual Currency GetAsCurrency() const;
  virtual void SetAsCurrencyImpl(Currency Value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanImpl(bool Value);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTimeImpl(TDateTime Value);
  virtual Variant GetAsVariant() const;
  virtual void SetVarValue(const Variant& Value);
  virtual void GetText(std::string& Text, bool DisplayText) const;
  virtual void SetTextImpl(const std::string& Value) { SetAsStringImpl(Value); }

  // EDatabaseError "Cannot access field '%s' as type %s".
  [[noreturn]] void AccessError(const char* TypeName) const;
  void CheckInactive() const;
  void PropertyChanged(bool LayoutAffected);
  // OnValidate runs for this field: its reads see the value being validated.
  bool Validating() const { return FValidating; }

  TDataSet* FDataSet = nullptr;
  std::string FDisplayLabel;
  std::string FEditMask;
  Integer FFieldNo = 0;
  Integer FOffset = 0;
  Integer FSize = 0;
  Integer FDisplayWidth = 0;
  TFieldType FDataType = ftUnknown;
  TFieldKind FFieldKind = fkData;
  TFieldAlignment FAlignment = 0;
  bool FVisible = true;
  bool FReadOnly = false;
  bool FRequired = false;

 private:
  // The name and the lookup data set change only through the setters below, which keep the data
  // set's field list (its name index, its count of lookup fields) in step.
  std::string FFieldName;
  TDataSet* FLookupDataSet = nullptr;
  void LinkLookupDataSet(TDataSet* Value);

  // While OnValidate runs, reads see the value being validated.
  mutable const void* FValueBuffer = nullptr;
  bool FValidating = false;
};

// Makes fields of a class by type: the data set's GetFieldClass answers one.
struct TFieldClass {
  const TClassInfo* Info = nullptr;
  TField* (*Create)(TComponent* Owner) = nullptr;
  explicit operator bool() const { return Create != nullptr; }
};
template <class T>
TFieldClass FieldClassOf() {
  return {T::StaticClassInfo(), [](TComponent* o) -> TField* { return new T(o); }};
}

class TStringField : public TField {
  FW_CLASS(TStringField, TField)
 public:
  explicit TStringField(TComponent* AOwner);
  Integer DataSize() const override { return FSize + 1; }
  bool FixedChar = false;
  // Reads the text; false for null.
  virtual bool GetValue(std::string& Value) const;

 protected:
  void CheckTypeSize(Integer Value) const override;
  Integer GetDefaultWidth() const override { return FSize; }
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  Integer GetAsInteger() const override;
  void SetAsIntegerImpl(Integer Value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double Value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanImpl(bool Value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeImpl(TDateTime Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;
};

class TWideStringField : public TStringField {
  FW_CLASS(TWideStringField, TStringField)
 public:
  explicit TWideStringField(TComponent* AOwner);
  Integer DataSize() const override { return static_cast<Integer>(sizeof(std::u16string)); }
  std::u16string AsWideString() const;
  void SetAsWideString(const std::u16string& Value);
  bool GetValue(std::string& Value) const override;

 protected:
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
};

class TGuidField : public TStringField {
  FW_CLASS(TGuidField, TStringField)
 public:
  explicit TGuidField(TComponent* AOwner);

 protected:
  void CheckTypeSize(Integer Value) const override;
};

class TNumericField : public TField {
  FW_CLASS(TNumericField, TField)
 public:
  explicit TNumericField(TComponent* AOwner);
  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const std::string& Value) { FDisplayFormat = Value; PropertyChanged(false); }
  const std::string& EditFormat() const { return FEditFormat; }
  void SetEditFormat(const std::string& Value) { FEditFormat = Value; PropertyChanged(false); }

 protected:
  std::string FDisplayFormat;
  std::string FEditFormat;
};

class TIntegerField : public TNumericField {
  FW_CLASS(TIntegerField, TNumericField)
 public:
  explicit TIntegerField(TComponent* AOwner);
  Integer DataSize() const override { return 4; }
  // 0 for both means: the type's own range.
  Integer MinValue = 0;
  Integer MaxValue = 0;
  bool GetValue(Integer& Value) const;
  bool IsValidChar(char C) const override;

 protected:
  void SetRange(Integer Min, Integer Max) { FMinRange = Min; FMaxRange = Max; }
  bool CheckRange(Integer Value) const;
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  Integer GetAsInteger() const override;
  void SetAsIntegerImpl(Integer Value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;

  Integer FMinRange;
  Integer FMaxRange;
};

class TSmallintField : public TIntegerField {
  FW_CLASS(TSmallintField, TIntegerField)
 public:
  explicit TSmallintField(TComponent* AOwner);
  Integer DataSize() const override { return 2; }
};

class TWordField : public TIntegerField {
  FW_CLASS(TWordField, TIntegerField)
 public:
  explicit TWordField(TComponent* AOwner);
  Integer DataSize() const override { return 2; }
};

class TAutoIncField : public TIntegerField {
  FW_CLASS(TAutoIncField, TIntegerField)
 public:
  explicit TAutoIncField(TComponent* AOwner);
};

class TLargeintField : public TNumericField {
  FW_CLASS(TLargeintField, TNumericField)
 public:
  explicit TLargeintField(TComponent* AOwner);
  Integer DataSize() const override { return 8; }
  Int64 AsLargeInt() const;
  void SetAsLargeInt(Int64 Value);
  Int64 MinValue = 0;
  Int64 MaxValue = 0;
  bool GetValue(Int64& Value) const;
  bool IsValidChar(char C) const override;

 protected:
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  Integer GetAsInteger() const override;
  void SetAsIntegerImpl(Integer Value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;
};

class TFloatField : public TNumericField {
  FW_CLASS(TFloatField, TNumericField)
 public:
  explicit TFloatField(TComponent* AOwner);
  Integer DataSize() const override { return 8; }
  // The framework's Currency property (the name is taken by the type here): shows the value as
  // money, ffCurrency for display and ffFixed for editing.
  bool GetCurrency() const { return FCurrency; }
  void SetCurrency(bool Value) { FCurrency = Value; PropertyChanged(false); }
  // 0 for both means: no range check.
  double MinValue = 0;
  double MaxValue = 0;
  Integer Precision = 15;
  bool IsValidChar(char C) const override;

 protected:
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  Integer GetAsInteger() const override;
  void SetAsIntegerImpl(Integer Value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double Value) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrencyImpl(Currency Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;

  bool FCurrency = false;
};

class TCurrencyField : public TFloatField {
  FW_CLASS(TCurrencyField, TFloatField)
 public:
  explicit TCurrencyField(TComponent* AOwner);
};

// A fixed-point number held as Currency (four decimals); Precision and Size are kept for the
// callers that read them.
class TBCDField : public TNumericField {
  FW_CLASS(TBCDField, TNumericField)
 public:
  explicit TBCDField(TComponent* AOwner);
  Integer DataSize() const override { return 8; }
  Integer Precision = 0;
  bool GetCurrency() const { return FCurrency; }
  void SetCurrency(bool Value) { FCurrency = Value; PropertyChanged(false); }
  bool IsValidChar(char C) const override;

 protected:
  void CheckTypeSize(Integer Value) const override;
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  Integer GetAsInteger() const override;
  void SetAsIntegerImpl(Integer Value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double Value) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrencyImpl(Currency Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;

  bool FCurrency = false;
};

class TBooleanField : public TField {
  FW_CLASS(TBooleanField, TField)
 public:
  explicit TBooleanField(TComponent* AOwner);
  Integer DataSize() const override { return 2; }
  // "True;False" by default: the texts for true and false.
  const std::string& DisplayValues() const { return FDisplayValues; }
  void SetDisplayValues(const std::string& Value);

 protected:
  Integer GetDefaultWidth() const override;
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanImpl(bool Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;

 private:
  std::string FDisplayValues;
  std::string FTextValues[2];  // [false], [true]
};

class TDateTimeField : public TField {
  FW_CLASS(TDateTimeField, TField)
 public:
  explicit TDateTimeField(TComponent* AOwner);
  Integer DataSize() const override { return 8; }
  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const std::string& Value) { FDisplayFormat = Value; PropertyChanged(false); }
  bool GetValue(TDateTime& Value) const;

 protected:
  Integer GetDefaultWidth() const override;
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double Value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeImpl(TDateTime Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;

  std::string FDisplayFormat;
};

class TDateField : public TDateTimeField {
  FW_CLASS(TDateField, TDateTimeField)
 public:
  explicit TDateField(TComponent* AOwner);
  Integer DataSize() const override { return 4; }
};

class TTimeField : public TDateTimeField {
  FW_CLASS(TTimeField, TDateTimeField)
 public:
  explicit TTimeField(TComponent* AOwner);
  Integer DataSize() const override { return 4; }
};

class TBlobField : public TField {
  FW_CLASS(TBlobField, TField)
 public:
  explicit TBlobField(TComponent* AOwner);
  bool IsBlob() const override { return true; }
  bool IsNull() const override;
  void Clear() override;
  // Set while a value written through a blob stream waits for the post.
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  Integer BlobSize() const;
  TFieldType BlobType() const { return FDataType; }
  void SetBlobType(TFieldType Value) { FDataType = Value; }

  void LoadFromStream(TStream* Stream);
  void SaveToStream(TStream* Stream) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

 protected:
  void CheckTypeSize(Integer) const override {}
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;

  bool FModified = false;
};

class TMemoField : public TBlobField {
  FW_CLASS(TMemoField, TBlobField)
 public:
  explicit TMemoField(TComponent* AOwner);
};

class TGraphicField : public TBlobField {
  FW_CLASS(TGraphicField, TBlobField)
 public:
  explicit TGraphicField(TComponent* AOwner);
};

// The fields of a data set, in order. The list does not own persistent fields' memory through
// the owner relation: Clear frees every field it holds (as the framework's data set does when it
// is destroyed); a freed field leaves the list by itself.
class TFields : public TObject {
  FW_CLASS(TFields, TObject)
 public:
  explicit TFields(TDataSet* DataSet) : FDataSet(DataSet) {}
  ~TFields() override;
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  Integer Count() const { return static_cast<Integer>(FList.size()); }
  // Raises EDatabaseError "Field index out of range". Inline: a grid or a board asks for every
  // field of every row by its index.
  TField* Fields(Integer Index) const {
    if (Index < 0 || Index >= Count()) IndexError();
    return FList[static_cast<size_t>(Index)];
  }
  TField* operator[](Integer Index) const { return Fields(Index); }
  void Add(TField* Field);
  void Remove(TField* Field);
  void Clear();
  Integer IndexOf(const TField* Field) const;
  TField* FindField(const std::string& FieldName) const;
  // Raises EDatabaseError "Field '%s' not found", named by the data set.
  TField* FieldByName(const std::string& FieldName) const;
  TField* FieldByNumber(Integer FieldNo) const;
  void GetFieldNames(TStrings* List) const;
  TDataSet* DataSet() const { return FDataSet; }
  // How many of the fields have a lookup data set (a removed component needs looking for among
  // their lookup data sets only when some have one).
  Integer LookupFieldCount() const { return FLookupFieldCount; }

 private:
  friend class TField;
  [[noreturn]] void IndexError() const;
  // A field of the list changes its name (the index follows).
  void Renaming(TField* Field, const std::string& NewName);
  void Unindex(TField* Field);
  TDataSet* FDataSet;
  std::vector<TField*> FList;
  // The fields by name, ignoring case the AnsiSameText way: FindField in one look instead of a
  // comparison with every field (a data set of thousands of columns checks each new field's name
  // against the others). Fields without a name, or two of one name, can be on the list (the
  // duplicate check covers only named fields joining and renames): a name held by several is
  // looked up in list order.
  std::unordered_multimap<std::string, TField*, TAnsiTextHash, TAnsiTextEqual> FNames;
  Integer FLookupFieldCount = 0;
};
