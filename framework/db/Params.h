// Parameters of queries and stored procedures: TParam (name, type, direction, value) and TParams.
#pragma once

#include <string>
#include <vector>

#include "framework/db/DB.h"
#include "framework/rtl/Variants.h"

class TParam : public TCollectionItem {
  FW_CLASS(TParam, TCollectionItem)
 public:
  explicit TParam(TCollection* Owner);
  TParam(TCollection* Owner, TParamType ParamType);

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; Changed(false); }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value);
  TParamType ParamType() const { return FParamType; }
  void SetParamType(TParamType Value) { FParamType = Value; }
  // Set once a value was given (even Null).
  bool Bound() const { return FBound; }
  void SetBound(bool Value) { FBound = Value; }
  bool IsNull() const { return VarIsClear(FData); }
  void Clear() { FData = Null(); }

  // Setting a value through an As* setter also sets DataType; Value keeps a known DataType and
  // takes the variant's own type otherwise.
  Variant Value() const { return FData; }
  void SetValue(const Variant& Value);
  std::string AsString() const { return IsNull() ? std::string() : FData.AsString(); }
  void SetAsString(const std::string& Value) { Set(ftString, Variant(Value)); }
  Integer AsInteger() const { return IsNull() ? 0 : FData.AsInteger(); }
  void SetAsInteger(Integer Value) { Set(ftInteger, Variant(Value)); }
  Integer AsSmallInt() const { return AsInteger(); }
  void SetAsSmallInt(Integer Value) { Set(ftSmallint, Variant(Value)); }
  Integer AsWord() const { return AsInteger(); }
  void SetAsWord(Integer Value) { Set(ftWord, Variant(Value)); }
  double AsFloat() const { return IsNull() ? 0 : FData.AsDouble(); }
  void SetAsFloat(double Value) { Set(ftFloat, Variant(Value)); }
  Currency AsCurrency() const { return IsNull() ? Currency{} : FData.AsCurrency(); }
  void SetAsCurrency(Currency Value) { Set(ftCurrency, Variant(Value)); }
  bool AsBoolean() const { return !IsNull() && FData.AsBoolean(); }
  void SetAsBoolean(bool Value) { Set(ftBoolean, Variant(Value)); }
  TDateTime AsDateTime() const { return IsNull() ? 0 : FData.AsDateTime(); }
  void SetAsDateTime(TDateTime Value) { Set(ftDateTime, VarFromDateTime(Value)); }
  TDateTime AsDate() const { return AsDateTime(); }
  void SetAsDate(TDateTime Value) { Set(ftDate, VarFromDateTime(Value)); }
  TDateTime AsTime() const { return AsDateTime(); }
  void SetAsTime(TDateTime Value) { Set(ftTime, VarFromDateTime(Value)); }
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(const std::string& Value) { Set(ftMemo, Variant(Value)); }
  std::string AsBlob() const { return AsString(); }
  void SetAsBlob(const std::string& Value) { Set(ftBlob, Variant(Value)); }
  Int64 AsLargeInt() const { return IsNull() ? 0 : FData.AsInt64(); }
  void SetAsLargeInt(Int64 Value) { Set(ftLargeint, Variant(static_cast<long long>(Value))); }
  // The value as text, as a field shows it ("" for null).
  std::string Text() const { return AsString(); }
  void SetText(const std::string& Value) { SetValue(Variant(Value)); }

  void Assign(TPersistent* Source) override;
  // Takes the field's type, value and name (a master field filling a detail query's parameter).
  void AssignField(TField* Field);
  // Takes the field's type and Value; the parameter counts as given.
  void AssignFieldValue(TField* Field, const Variant& Value);

 protected:
  std::string GetDisplayName() const override { return FName.empty() ? TCollectionItem::GetDisplayName() : FName; }

 private:
  void Set(TFieldType Type, Variant Value);
  std::string FName;
  TFieldType FDataType = ftUnknown;
  TParamType FParamType = ptUnknown;
  Variant FData;
  bool FBound = false;
};

// The field type a variant type stands for (ftUnknown when none).
TFieldType VarTypeToDataType(TVarType VarType);

class TParams : public TCollection {
  FW_CLASS(TParams, TCollection)
 public:
  explicit TParams(TPersistent* Owner = nullptr);

  TParam* Items(Integer Index) const { return static_cast<TParam*>(TCollection::Items(Index)); }
  TParam* operator[](Integer Index) const { return Items(Index); }
  TParam* AddParam(TParam* Value);
  TParam* CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType);
  // The parameter of that name (case-insensitive) or nullptr.
  TParam* FindParam(const std::string& Value) const;
  // Raises EDatabaseError "Parameter '%s' not found" (named by the owning component).
  TParam* ParamByName(const std::string& Value) const;
  // Values of "A;B" as one value or a variant array.
  Variant ParamValues(const std::string& ParamName) const;
  void SetParamValues(const std::string& ParamName, const Variant& Value);
  // Copies the values of the parameters of the same name.
  void AssignValues(TParams* Value);
  bool IsEqual(TParams* Value) const;
  // Finds the ":Name" parameters of an SQL text (not inside quotes; "::" is a plain colon;
  // ":"quoted name"" allowed), creates them when DoCreate, and answers the text with each
  // parameter replaced by "?".
  std::string ParseSQL(const std::string& SQL, bool DoCreate);

 protected:
  TPersistent* GetOwner() const override { return FOwner; }

 private:
  TPersistent* FOwner;
};
