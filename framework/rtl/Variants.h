// Variant: a value of one of the framework's variant types, with the framework's type codes,
// conversion rules and error texts. Copying a Variant copies its value (arrays included).
//
// Conversions: Empty gives 0, "" and False; Null raises EVariantTypeCastError for every target
// except through VarToStr/VarToStrDef; Boolean True is -1 as a number and "True" as text; text
// becomes a number through the locale-bound FormatSettings; a value outside the target's range
// raises EVariantOverflowError.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "framework/rtl/Types.h"

using TVarType = Word;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varString = 0x0100;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

// Result of VarCompareValue.
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

class Variant {
 public:
  Variant();  // Empty
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  Variant(bool v);
  Variant(ShortInt v);     // varShortInt
  Variant(Byte v);         // varByte
  Variant(SmallInt v);     // varSmallint
  Variant(Word v);         // varWord
  Variant(int v);          // varInteger
  Variant(LongWord v);     // varLongWord
  Variant(long v);         // varInt64
  Variant(long long v);    // varInt64
  Variant(float v);        // varSingle
  Variant(double v);       // varDouble (a TDateTime is a double too: use VarFromDateTime)
  Variant(Currency v);     // varCurrency
  Variant(char v);         // varString of one character
  Variant(const char* v);  // varString
  Variant(std::string v);  // varString
  Variant(const char16_t* v);  // varOleStr
  Variant(std::u16string v);   // varOleStr

  static Variant FromDateTime(TDateTime v);
  static Variant MakeNull();

  // The type code (with varArray set for arrays).
  TVarType VType() const { return FType; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsNull() const { return FType == varNull; }
  bool IsArray() const { return (FType & varArray) != 0; }

  // Conversions by the framework's rules (see the top of this file).
  Integer AsInteger() const;
  Int64 AsInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  std::string AsString() const;
  std::u16string AsWideString() const;
  TDateTime AsDateTime() const;
  Currency AsCurrency() const;

  // Element of a one-dimensional array (raises for non-arrays and indexes out of bounds).
  Variant& operator[](Integer Index);
  const Variant& operator[](Integer Index) const;

  void Clear() { *this = Variant(); }

  // Storage of array elements (defined in the source).
  struct ArrayData;

 private:
  friend struct VariantAccess;

  TVarType FType = varEmpty;
  union {
    Int64 FInt = 0; // every integer kind, Boolean (0 / -1) and Currency's raw value
    double FDouble; // varDouble, varDate
    float FSingle;  // varSingle
  };
  std::string FStr;
  std::u16string FWStr;
  std::unique_ptr<ArrayData> FArray;
};

// The framework's Null and Unassigned values.
Variant Null();
Variant Unassigned();
Variant VarFromDateTime(TDateTime v);

TVarType VarType(const Variant& V);
bool VarIsNull(const Variant& V);
bool VarIsEmpty(const Variant& V);
// True for Empty or Null.
bool VarIsClear(const Variant& V);
bool VarIsArray(const Variant& V);
bool VarIsStr(const Variant& V);
bool VarIsNumeric(const Variant& V);
bool VarIsOrdinal(const Variant& V);
bool VarIsFloat(const Variant& V);

// "Empty", "Null", "Integer", "String", "Array Variant" ...
std::string VarTypeAsText(TVarType VType);

// Converts to the given type code (raises as the As* conversions do).
Variant VarAsType(const Variant& V, TVarType VType);

// Text of a variant; Null gives "".
std::string VarToStr(const Variant& V);
// Text of a variant; Null gives Default.
std::string VarToStrDef(const Variant& V, const std::string& Default);
std::u16string VarToWideStr(const Variant& V);
TDateTime VarToDateTime(const Variant& V);

// Arrays. Bounds come in pairs (low, high) per dimension; ElementType varVariant holds any value,
// another element type converts each stored value to it.
Variant VarArrayCreate(std::initializer_list<Integer> Bounds, TVarType ElementType);
Variant VarArrayCreate(const std::vector<Integer>& Bounds, TVarType ElementType);
// A zero-based one-dimensional array of varVariant elements.
Variant VarArrayOf(std::initializer_list<Variant> Values);
Variant VarArrayOf(const std::vector<Variant>& Values);
// Dimensions are numbered from 1.
Integer VarArrayDimCount(const Variant& A);
Integer VarArrayLowBound(const Variant& A, Integer Dim);
Integer VarArrayHighBound(const Variant& A, Integer Dim);
Variant VarArrayGet(const Variant& A, std::initializer_list<Integer> Indices);
void VarArrayPut(Variant& A, const Variant& Value, std::initializer_list<Integer> Indices);
// Changes the high bound of the last dimension, keeping the elements that remain.
void VarArrayRedim(Variant& A, Integer HighBound);

// Compares two values: Empty equals Empty, Null equals Null, Null or Empty against anything else is
// vrNotEqual; numbers compare as numbers (text against a number is converted to a number), text
// compares byte-wise, case-sensitively.
TVariantRelationship VarCompareValue(const Variant& A, const Variant& B);
bool VarSameValue(const Variant& A, const Variant& B);

bool operator==(const Variant& A, const Variant& B);
// True only when VarCompareValue says vrLessThan (false whenever Null or Empty is involved).
bool operator<(const Variant& A, const Variant& B);
