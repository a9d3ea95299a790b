// QelData: the typed values that report variables hold (a current and a previous one each), the
// accumulator that every floating-point value carries, and the display formats with which labels
// turn a value into printable text.
//
// Every value class answers every conversion: the ones it does not offer raise EAbstractError, and
// the text of a blob or picture raises, so a label shows such values through a stream instead.
#pragma once

#include <memory>
#include <string>

#include "framework/rtl/Components.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/FloatConv.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/Streams.h"
#include "framework/rtl/Types.h"

class TControl;

// The kind of a value, and the value class a variable of that kind holds.
enum TQelDataKind : Byte {
  dkUnknown,
  dkString,
  dkFloat,
  dkInteger,
  dkBoolean,
  dkDateTime,
  dkBlob,
  dkMemo,
  dkGraphic
};

// A virtual operation that the object's class does not provide; message "Abstract Error".
FW_EXCEPTION(EAbstractError, Exception)

// Raises the abstract-method error for a conversion a value class does not offer.
[[noreturn]] void QelAbstractError();

class TQelRootFormat;

// Running sum, count, extremes and last sample of the numbers added to it.
class TQelCalc : public TObject {
  FW_CLASS(TQelCalc, TObject)
 public:
  TQelCalc() = default;
  virtual void Add(double X);
  void Reset();
  // Total / count, 0 when nothing was added.
  double Average() const { return Count == 0 ? 0.0 : Total / Count; }

  double LastSample = 0;
  double Total = 0;
  double Minimum = 0;
  double Maximum = 0;
  Integer Count = 0;
};

class TQelData : public TObject {
  FW_CLASS(TQelData, TObject)
 public:
  ~TQelData() override;
  TQelDataKind Kind() const { return FKind; }
  bool IsNull() const { return FNull; }
  void SetNull(bool Value) { FNull = Value; }

  virtual std::string GetAsString();
  virtual Integer GetAsInteger();
  virtual double GetAsFloat();
  virtual TDateTime GetAsDateTime();
  virtual bool GetAsBoolean();
  // The value's bytes at position 0; the stream belongs to the value.
  virtual TMemoryStream* GetAsBlob();
  // The value as lines; the list belongs to the value.
  virtual TStrings* GetAsMemo();
  virtual void SetAsString(const std::string& Value);
  virtual void SetAsInteger(Integer Value);
  virtual void SetAsFloat(double Value);
  virtual void SetAsDateTime(TDateTime Value);
  virtual void SetAsBoolean(bool Value);
  virtual void SetAsBlob(TStream* Value);
  virtual void SetAsMemo(TStrings* Value);
  // Stores a raw value of the class's own type: std::string for strings, Integer, double for
  // floats and date-times, one byte for Booleans, a TStream for blobs and their descendants.
  virtual void StoreValue(const void* Value);
  // Takes the other value's contents (converted to this class's type) and its null flag.
  virtual void CopyFrom(TQelData* Other);
  // Empties the value and clears its null flag.
  virtual void Clear();
  virtual std::string FormatText(TQelRootFormat* Format);

 protected:
  explicit TQelData(TQelDataKind Kind);
  TMemoryStream* Bytes();
  TStringList* Lines() { return FLines.get(); }

 private:
  TQelDataKind FKind;
  std::unique_ptr<TMemoryStream> FStream;
  bool FNull = false;
  std::unique_ptr<TStringList> FLines;
};

class TQelString : public TQelData {
  FW_CLASS(TQelString, TQelData)
 public:
  TQelString();
  std::string GetAsString() override;
  Integer GetAsInteger() override;
  double GetAsFloat() override;
  TDateTime GetAsDateTime() override;
  bool GetAsBoolean() override;
  void SetAsString(const std::string& Value) override;
  void SetAsInteger(Integer Value) override;
  void SetAsFloat(double Value) override;
  void SetAsDateTime(TDateTime Value) override;
  void SetAsBoolean(bool Value) override;
  void StoreValue(const void* Value) override;
  void CopyFrom(TQelData* Other) override;
  void Clear() override;

 private:
  std::string FValue;
};

class TQelInteger : public TQelData {
  FW_CLASS(TQelInteger, TQelData)
 public:
  TQelInteger();
  std::string GetAsString() override;
  Integer GetAsInteger() override;
  double GetAsFloat() override;
  bool GetAsBoolean() override;
  void SetAsString(const std::string& Value) override;
  void SetAsInteger(Integer Value) override;
  void SetAsFloat(double Value) override;
  void SetAsBoolean(bool Value) override;
  void StoreValue(const void* Value) override;
  void CopyFrom(TQelData* Other) override;
  void Clear() override;

 private:
  Integer FValue = 0;
};

// What a floating-point value reads as: one figure of its accumulator.
enum TQelResultKind : Byte { rkTotal, rkCount, rkMaximum, rkMinimum, rkAverage, rkLastSample };

// A number kept as an accumulator: every value written to it is a new sample.
class TQelFloat : public TQelData {
  FW_CLASS(TQelFloat, TQelData)
 public:
  TQelFloat();
  std::string GetAsString() override;
  Integer GetAsInteger() override;
  double GetAsFloat() override;
  bool GetAsBoolean() override;
  void SetAsString(const std::string& Value) override;
  void SetAsInteger(Integer Value) override;
  void SetAsFloat(double Value) override;
  void SetAsBoolean(bool Value) override;
  void StoreValue(const void* Value) override;
  // Takes the other's whole accumulator when it is a float too (its result kind stays), else
  // its number as the only sample.
  void CopyFrom(TQelData* Other) override;
  void Clear() override;
  virtual double GetResult();
  virtual void AddSample(double X);

  TQelCalc* Calc() { return &FCalc; }
  Byte ResultKind() const { return FResultKind; }
  void SetResultKind(Byte Value) { FResultKind = Value; }

 private:
  TQelCalc FCalc;
  Byte FResultKind = rkLastSample;
};

class TQelDateTime : public TQelData {
  FW_CLASS(TQelDateTime, TQelData)
 public:
  TQelDateTime();
  std::string GetAsString() override;
  double GetAsFloat() override;
  TDateTime GetAsDateTime() override;
  void SetAsString(const std::string& Value) override;
  void SetAsFloat(double Value) override;
  void SetAsDateTime(TDateTime Value) override;
  void StoreValue(const void* Value) override;
  void CopyFrom(TQelData* Other) override;
  void Clear() override;

 private:
  TDateTime FValue = 0;
};

class TQelBoolean : public TQelData {
  FW_CLASS(TQelBoolean, TQelData)
 public:
  TQelBoolean();
  std::string GetAsString() override;
  Integer GetAsInteger() override;
  double GetAsFloat() override;
  bool GetAsBoolean() override;
  void SetAsString(const std::string& Value) override;
  void SetAsInteger(Integer Value) override;
  void SetAsFloat(double Value) override;
  void SetAsBoolean(bool Value) override;
  void StoreValue(const void* Value) override;
  void CopyFrom(TQelData* Other) override;
  void Clear() override;

 private:
  bool FValue = false;
};

// Bytes of a binary field. Its text raises; a memo reads the same bytes as text.
class TQelBlob : public TQelData {
  FW_CLASS(TQelBlob, TQelData)
 public:
  TQelBlob();
  std::string GetAsString() override;
  TMemoryStream* GetAsBlob() override;
  void SetAsString(const std::string& Value) override;
  void SetAsBlob(TStream* Value) override;
  void StoreValue(const void* Value) override;
  void CopyFrom(TQelData* Other) override;
  void Clear() override;

 protected:
  explicit TQelBlob(TQelDataKind Kind);
  TMemoryStream* Value() { return &FValue; }

 private:
  TMemoryStream FValue;
};

class TQelMemo : public TQelBlob {
  FW_CLASS(TQelMemo, TQelBlob)
 public:
  TQelMemo();
  std::string GetAsString() override;
  TStrings* GetAsMemo() override;
  void SetAsMemo(TStrings* Value) override;
};

class TQelGraphic : public TQelBlob {
  FW_CLASS(TQelGraphic, TQelBlob)
 public:
  TQelGraphic();
};

// The value of a variable whose field is missing or of a type reports do not show.
class TQelUnknown : public TQelBlob {
  FW_CLASS(TQelUnknown, TQelBlob)
 public:
  TQelUnknown();
  std::string GetAsString() override;
};

// A new, empty value object of the class for Kind.
std::unique_ptr<TQelData> CreateQelData(TQelDataKind Kind);

enum TQelTextCase : Byte { tcNone, tcUpper, tcLower };

// How a label prints a value: display format by kind, then the letter case.
class TQelRootFormat : public TPersistent {
  FW_CLASS(TQelRootFormat, TPersistent)
 public:
  TQelRootFormat() = default;
  ~TQelRootFormat() override;
  void Assign(TPersistent* Source) override;

  std::string FormatData(TQelData* Value);
  // The text of FormatData in the format's own stream (cleared first), at position 0.
  TMemoryStream* FormatToStream(TQelData* Value);

  // The label this format belongs to, repainted when a property changes; not owned.
  TControl* Label() const { return FLabel; }
  void SetLabel(TControl* Value) { FLabel = Value; }

  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const std::string& Value);
  TQelTextCase TextCase() const { return FTextCase; }
  void SetTextCase(TQelTextCase Value);
  TFloatFormat FloatFormat() const { return FFloatFormat; }
  void SetFloatFormat(TFloatFormat Value);
  Integer Width() const { return FWidth; }
  void SetWidth(Integer Value);
  Integer Digits() const { return FDigits; }
  void SetDigits(Integer Value);
  bool SuppressNulls() const { return FSuppressNulls; }
  void SetSuppressNulls(bool Value);
  bool UseCurrencyDecimals() const { return FUseCurrencyDecimals; }
  void SetUseCurrencyDecimals(bool Value);

 private:
  void Changed();

  std::string FDisplayFormat;
  TQelTextCase FTextCase = tcNone;
  TFloatFormat FFloatFormat = ffGeneral;
  Integer FWidth = 15;
  Integer FDigits = 0;
  TControl* FLabel = nullptr;
  std::unique_ptr<TMemoryStream> FStream;
  bool FSuppressNulls = false;
  bool FUseCurrencyDecimals = false;
};

// The same format with its float format and digits published.
class TQelFormat : public TQelRootFormat {
  FW_CLASS(TQelFormat, TQelRootFormat)
 public:
  TQelFormat() = default;
};
