/*
 * Implements a tagged value that converts, compares and holds arrays according to a type code. The
 * code decides which storage is live: one 64-bit union slot for numbers, an 8-bit or wide string,
 * or an owned array block. Conversions funnel through a few range-checked helpers that either
 * return a value or raise an error naming source and target types. VarAsType builds on them, and
 * the array functions use it to fill and store typed elements. Free functions reach the private
 * fields through VariantAccess, so whatever sets a type code must also fill the matching storage.
 */
#include "framework/rtl/Variants.h"

#include <cmath>
#include <limits>

#include "framework/os/CodePage.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/FloatConv.h"
#include "framework/rtl/FormatSettings.h"
#include "framework/rtl/SysUtils.h"

// Element storage of a variant array. Elements are kept column-major (the first index varies
// fastest), as the framework's safe arrays are, so growing the last dimension keeps every element
// where it was.
struct Variant::ArrayData {
  // The first pair belongs to the fastest-varying index. The product of the dimension lengths must
  // equal Items.size(), because FlatIndex checks against these bounds alone.
  std::vector<std::pair<Integer, Integer>> Bounds;  // (low, high) per dimension
  // varVariant stores values as they come; with another code, VarArrayPut converts each value to
  // it first.
  TVarType ElemType = varVariant;
  std::vector<Variant> Items;
};

// Access to the private representation for the free functions of this unit.
struct VariantAccess {
  // Hands out a mutable pointer even for a const Variant, so callers that hold a const one must
  // only read through it.
  static Variant::ArrayData* Array(const Variant& v) { return v.FArray.get(); }
  static std::unique_ptr<Variant::ArrayData>& ArrayPtr(Variant& v) { return v.FArray; }
  static void SetType(Variant& v, TVarType t) { v.FType = t; }
  static Int64 Int(const Variant& v) { return v.FInt; }
  static double Dbl(const Variant& v) { return v.FDouble; }
  static float Sgl(const Variant& v) { return v.FSingle; }
  static const std::string& Str(const Variant& v) { return v.FStr; }
  static const std::u16string& WStr(const Variant& v) { return v.FWStr; }
  // Does not check that i fits t. Callers range-check first, as VarAsType does through ToInt.
  static Variant MakeInt(TVarType t, Int64 i) {
    Variant v;
    v.FType = t;
    v.FInt = i;
    return v;
  }
  // For the codes kept in FDouble, varDouble and varDate. The code is a parameter because the
  // Variant(double) constructor always tags varDouble.
  static Variant MakeDouble(TVarType t, double d) {
    Variant v;
    v.FType = t;
    v.FDouble = d;
    return v;
  }
};

namespace {

using VA = VariantAccess;

constexpr Int64 kCurrencyScale = 10000;
// Limits on the size of a variant array, so a bad bound pair cannot ask for all memory.
constexpr Int64 kMaxArrayElements = Int64(1) << 26;

// Marked noreturn, as are the helpers below, so value-returning functions can end in a call to it
// without a return statement.
[[noreturn]] void CastError(TVarType from, TVarType to) {
  throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(from) + ") into type (" +
                              VarTypeAsText(to) + ")");
}

[[noreturn]] void OverflowError(TVarType from, TVarType to) {
  throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeAsText(from) +
                              ") into type (" + VarTypeAsText(to) + ")");
}

[[noreturn]] void BadIndex() { throw EVariantBadIndexError("Variant or safe array index out of bounds"); }

[[noreturn]] void NotArray() { throw EVariantError("Variant is not an array"); }

// True for the codes whose FInt is the number itself. Boolean belongs here as 0 or -1; Currency
// also lives in FInt but is left out, since its raw value must be divided by 10000 first.
bool IsIntegerKind(TVarType t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean:
      return true;
    default:
      return false;
  }
}

bool IsStringKind(TVarType t) { return t == varString || t == varOleStr; }

// Text of a string variant in the 8-bit code page.
std::string Text(const Variant& v) {
  return v.VType() == varOleStr ? Utf16ToCp1252(VA::WStr(v)) : VA::Str(v);
}

// Nearest integer, halves to even; false when d is not a number or outside [lo, hi].
bool RoundInRange(double d, Int64 lo, Int64 hi, Int64& out) {
  // NaN and infinities fail here, so ToInt reports them as overflow rather than as a cast error.
  if (!std::isfinite(d)) return false;
  // 2.5 gives 2 and 3.5 gives 4.
  double r = std::nearbyint(d);  // the default rounding mode rounds halves to even
  // 2^63 as a double is exactly representable; compare in double before converting.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  // The exact limits are tested on the integer, because the largest Int64 has no exact double and
  // would round up to 2^63 in a floating comparison.
  Int64 i = static_cast<Int64>(r);
  if (i < lo || i > hi) return false;
  out = i;
  return true;
}

// Currency's raw value to the nearest integer, halves to even.
Int64 CurrencyToInt(Int64 raw) {
  // Division truncates toward zero and the remainder takes the sign of raw, so the rounding step
  // below always moves away from zero.
  Int64 q = raw / kCurrencyScale;
  Int64 r = raw % kCurrencyScale;
  Int64 absR = r < 0 ? -r : r;
  // Raw 25000 (2.5) leaves q = 2 and a tie; 2 is even, so it stays 2. Raw 35000 (3.5) leaves q =
  // 3, which is odd, so it becomes 4. The direction comes from raw and not q, since q may be 0:
  // raw -7500 gives q = 0 and must become -1.
  if (absR > kCurrencyScale / 2 || (absR == kCurrencyScale / 2 && (q % 2 != 0))) q += raw < 0 ? -1 : 1;
  return q;
}

// Text -> number for the numeric targets: an integer, else a locale-bound float, else the
// Boolean words.
bool TextToDouble(const std::string& s, double& out) {
  // Integers beyond 2^53 may lose low digits in the double. ToInt therefore tries the integer
  // parse itself before calling this.
  Int64 i;
  if (TryStrToInt64(s, i)) {
    out = static_cast<double>(i);
    return true;
  }
  if (TryStrToFloat(s, out, FormatSettings)) return true;
  std::string t = Trim(s);
  if (SameText(t, "True")) {
    // -1 matches the number a Boolean variant stores for True, so the text "True" and the value
    // True compare equal.
    out = -1;
    return true;
  }
  if (SameText(t, "False")) {
    out = 0;
    return true;
  }
  return false;
}

// Any non-array, non-null value as an Int64 within [lo, hi]; errors name `to` as the target.
Int64 ToInt(const Variant& v, TVarType to, Int64 lo, Int64 hi) {
  // Rounds fractions half to even and raises overflow for a result outside the range. Text that is
  // no number at all raises a cast error instead.
  TVarType t = v.VType();
  if (v.IsArray() || t == varNull) CastError(t, to);
  Int64 result = 0;
  // Returned without a range check, so [lo, hi] has to contain 0, as the ranges passed in this
  // unit do.
  if (t == varEmpty) return 0;
  if (IsIntegerKind(t)) {
    result = VA::Int(v);
    if (result < lo || result > hi) OverflowError(t, to);
    return result;
  }
  switch (t) {
    case varSingle:
      if (!RoundInRange(VA::Sgl(v), lo, hi, result)) OverflowError(t, to);
      return result;
    case varDouble:
    case varDate:
      if (!RoundInRange(VA::Dbl(v), lo, hi, result)) OverflowError(t, to);
      return result;
    case varCurrency:
      result = CurrencyToInt(VA::Int(v));
      if (result < lo || result > hi) OverflowError(t, to);
      return result;
    case varString:
    case varOleStr: {
      std::string s = Text(v);
      Int64 i;
      // Parsing as an integer first keeps large values exact: "9007199254740993" would come out as
      // 9007199254740992 by way of a double.
      if (TryStrToInt64(s, i)) {
        if (i < lo || i > hi) OverflowError(t, to);
        return i;
      }
      double d;
      if (!TextToDouble(s, d)) CastError(t, to);
      if (!RoundInRange(d, lo, hi, result)) OverflowError(t, to);
      return result;
    }
    default:
      CastError(t, to);
  }
}

// The target code only serves the error text. Int64 values beyond 2^53 are rounded to the nearest
// double.
double ToDouble(const Variant& v, TVarType to) {
  TVarType t = v.VType();
  if (v.IsArray() || t == varNull) CastError(t, to);
  if (t == varEmpty) return 0;
  if (IsIntegerKind(t)) return static_cast<double>(VA::Int(v));
  switch (t) {
    case varSingle:
      return VA::Sgl(v);
    case varDouble:
    case varDate:
      return VA::Dbl(v);
    case varCurrency:
      return static_cast<double>(VA::Int(v)) / kCurrencyScale;
    case varString:
    case varOleStr: {
      double d;
      if (!TextToDouble(Text(v), d)) CastError(t, to);
      return d;
    }
    default:
      CastError(t, to);
  }
}

// The type names VarTypeAsText gives for the simple types.
const char* SimpleTypeName(TVarType t) {
  switch (t) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varDispatch: return "Dispatch";
    case varError: return "Error";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varUnknown: return "Unknown";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varString: return "String";
    // Null tells VarTypeAsText to print the code in hexadecimal instead.
    default: return nullptr;
  }
}

// Each accepted code is one VarAsType can produce from Empty, which is how new elements get their
// initial value; varVariant elements simply start Empty.
bool ValidElementType(TVarType t) {
  switch (t) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency: case varDate:
    case varOleStr: case varBoolean: case varVariant: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varString:
      return true;
    default:
      return false;
  }
}

// Common entry check of the array functions. It demands both the varArray flag and real storage,
// so the returned reference can be used at once.
Variant::ArrayData& RequireArray(const Variant& A) {
  Variant::ArrayData* d = VA::Array(A);
  if (!A.IsArray() || !d) NotArray();
  return *d;
}

// Turns one index per dimension into a position in Items. With bounds (1,3) and (0,1), index (2,1)
// gives (2-1)*1 = 1, then the stride becomes 3 and (1-0)*3 is added, giving 4 of positions 0 to 5.
size_t FlatIndex(const Variant::ArrayData& d, const Integer* idx, size_t n) {
  if (n != d.Bounds.size()) BadIndex();
  size_t flat = 0, stride = 1;
  for (size_t k = 0; k < n; ++k) {
    auto [lo, hi] = d.Bounds[k];
    if (idx[k] < lo || idx[k] > hi) BadIndex();
    // Widened to Int64 before subtracting, since the distance between two 32-bit bounds can exceed
    // 32 bits.
    flat += static_cast<size_t>(static_cast<Int64>(idx[k]) - lo) * stride;
    stride *= static_cast<size_t>(static_cast<Int64>(hi) - lo + 1);
  }
  return flat;
}

}  // namespace

// ---- construction and copying ----

Variant::Variant(const Variant& o) : FType(o.FType), FInt(o.FInt), FStr(o.FStr), FWStr(o.FWStr) {
  // Copies the whole block, elements included, so the two variants never share array storage.
  if (o.FArray) FArray = std::make_unique<ArrayData>(*o.FArray);
}

// FInt spans the full union, so copying it also carries a double, date or single. The source is
// reset to Empty because its strings and array have been taken and its old code would no longer
// match them.
Variant::Variant(Variant&& o) noexcept
    : FType(o.FType), FInt(o.FInt), FStr(std::move(o.FStr)), FWStr(std::move(o.FWStr)), FArray(std::move(o.FArray)) {
  o.FType = varEmpty;
  o.FInt = 0;
}

Variant& Variant::operator=(const Variant& o) {
  if (this != &o) {
    // The full copy is made before anything is changed. A failed allocation leaves this value
    // intact, and assigning an array one of its own elements works, as the element is copied
    // before the old array is released.
    Variant copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept {
  if (this != &o) {
    FType = o.FType;
    FInt = o.FInt;
    FStr = std::move(o.FStr);
    FWStr = std::move(o.FWStr);
    FArray = std::move(o.FArray);
    o.FType = varEmpty;
    o.FInt = 0;
  }
  return *this;
}

Variant::Variant() = default;
Variant::~Variant() = default;

// True is stored as -1, which is what the numeric conversions then return.
Variant::Variant(bool v) : FType(varBoolean), FInt(v ? -1 : 0) {}
Variant::Variant(ShortInt v) : FType(varShortInt), FInt(v) {}
Variant::Variant(Byte v) : FType(varByte), FInt(v) {}
Variant::Variant(SmallInt v) : FType(varSmallint), FInt(v) {}
Variant::Variant(Word v) : FType(varWord), FInt(v) {}
Variant::Variant(int v) : FType(varInteger), FInt(v) {}
Variant::Variant(LongWord v) : FType(varLongWord), FInt(v) {}
Variant::Variant(long v) : FType(varInt64), FInt(v) {}
Variant::Variant(long long v) : FType(varInt64), FInt(static_cast<Int64>(v)) {}
// The whole slot is zeroed first because a single fills only four of its eight bytes, while copies
// transfer all eight.
Variant::Variant(float v) : FType(varSingle), FInt(0) { FSingle = v; }
Variant::Variant(double v) : FType(varDouble), FDouble(v) {}
Variant::Variant(Currency v) : FType(varCurrency), FInt(v.Raw) {}
Variant::Variant(char v) : FType(varString), FInt(0), FStr(1, v) {}
// A null pointer gives an empty string of type varString, not an Empty variant.
Variant::Variant(const char* v) : FType(varString), FInt(0), FStr(v ? v : "") {}
Variant::Variant(std::string v) : FType(varString), FInt(0), FStr(std::move(v)) {}
Variant::Variant(const char16_t* v) : FType(varOleStr), FInt(0), FWStr(v ? v : u"") {}
Variant::Variant(std::u16string v) : FType(varOleStr), FInt(0), FWStr(std::move(v)) {}

// Goes through MakeDouble to get the varDate code; the double constructor would tag the value
// varDouble.
Variant Variant::FromDateTime(TDateTime v) { return VA::MakeDouble(varDate, v); }
Variant Variant::MakeNull() { return VA::MakeInt(varNull, 0); }

Variant Null() { return Variant::MakeNull(); }
Variant Unassigned() { return Variant(); }
Variant VarFromDateTime(TDateTime v) { return Variant::FromDateTime(v); }

// ---- conversions ----

Int64 Variant::AsInt64() const {
  return ToInt(*this, varInt64, std::numeric_limits<Int64>::min(), std::numeric_limits<Int64>::max());
}

Integer Variant::AsInteger() const {
  return static_cast<Integer>(
      ToInt(*this, varInteger, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()));
}

double Variant::AsDouble() const { return ToDouble(*this, varDouble); }

TDateTime Variant::AsDateTime() const {
  // Text must parse as a date or time; it has no fallback to a plain number. Other kinds are taken
  // as a day count, so the integer 2 means 1 January 1900.
  if (IsStringKind(FType) && !IsArray()) {
    TDateTime d;
    std::string s = Text(*this);
    if (TryStrToDateTime(s, d, FormatSettings)) return d;
    CastError(FType, varDate);
  }
  return ToDouble(*this, varDate);
}

bool Variant::AsBoolean() const {
  if (IsArray() || FType == varNull) CastError(FType, varBoolean);
  if (FType == varEmpty) return false;
  // Currency is tested on its raw value, so 0.0001 (raw 1) is already True.
  if (IsIntegerKind(FType) || FType == varCurrency) return FInt != 0;
  if (FType == varSingle) return FSingle != 0;
  if (FType == varDouble || FType == varDate) return FDouble != 0;
  if (IsStringKind(FType)) {
    bool b;
    if (TryStrToBool(Trim(Text(*this)), b)) return b;
    CastError(FType, varBoolean);
  }
  CastError(FType, varBoolean);
}

Currency Variant::AsCurrency() const {
  if (IsArray() || FType == varNull) CastError(FType, varCurrency);
  // Largest whole amount that can be multiplied by 10000 without overflowing Int64:
  // 922337203685477. The integer and floating paths both use it as their limit.
  constexpr Int64 kMax = std::numeric_limits<Int64>::max() / kCurrencyScale;
  switch (FType) {
    case varEmpty:
      return Currency{};
    case varCurrency:
      return Currency::FromRaw(FInt);
    case varString:
    case varOleStr: {
      Currency c;
      // The direct currency parse comes first to avoid going through binary floating point. The
      // fallback picks up what only TextToDouble accepts, such as "True", which becomes -1, raw
      // -10000.
      if (TryStrToCurr(Text(*this), c, FormatSettings)) return c;
      double d;
      if (!TextToDouble(Text(*this), d)) CastError(FType, varCurrency);
      Int64 raw;
      if (!RoundInRange(d * kCurrencyScale, -kMax * kCurrencyScale, kMax * kCurrencyScale, raw))
        OverflowError(FType, varCurrency);
      return Currency::FromRaw(raw);
    }
    default:
      break;
  }
  if (IsIntegerKind(FType)) {
    // Checked before multiplying, since the product itself could overflow.
    if (FInt > kMax || FInt < -kMax) OverflowError(FType, varCurrency);
    return Currency::FromRaw(FInt * kCurrencyScale);
  }
  // A single must be read through FSingle, as its bits mean nothing as a double. Scaling then
  // rounds to four decimals: 1.23456 becomes 12345.6 and is stored as raw 12346.
  double d = FType == varSingle ? FSingle : FDouble;
  Int64 raw;
  if (!RoundInRange(d * kCurrencyScale, -kMax * kCurrencyScale, kMax * kCurrencyScale, raw))
    OverflowError(FType, varCurrency);
  return Currency::FromRaw(raw);
}

// Numbers and dates are written with the global FormatSettings, so the text depends on the locale.
// Null raises here; VarToStr and VarToStrDef catch it beforehand.
std::string Variant::AsString() const {
  if (IsArray() || FType == varNull) CastError(FType, varString);
  switch (FType) {
    case varEmpty:
      return "";
    case varString:
      return FStr;
    case varOleStr:
      return Utf16ToCp1252(FWStr);
    case varBoolean:
      return FInt ? "True" : "False";
    case varSingle:
      // A single has about 7 significant digits; more would show its binary noise.
      return FloatToStrF(FSingle, ffGeneral, 7, 0, FormatSettings);
    case varDouble:
      return FloatToStr(FDouble, FormatSettings);
    case varDate:
      return DateTimeToStr(FDouble, FormatSettings);
    case varCurrency:
      return CurrToStr(Currency::FromRaw(FInt), FormatSettings);
    default:
      break;
  }
  if (IsIntegerKind(FType)) return IntToStr(static_cast<long long>(FInt));
  CastError(FType, varString);
}

std::u16string Variant::AsWideString() const {
  // Returned directly, because the route through AsString would lose characters the 8-bit code
  // page lacks.
  if (FType == varOleStr && !IsArray()) return FWStr;
  // Repeats the test in AsString so that the error names OleStr as the target rather than String.
  if (IsArray() || FType == varNull) CastError(FType, varOleStr);
  return Cp1252ToUtf16(AsString());
}

Variant VarAsType(const Variant& V, TVarType VType) {
  TVarType from = V.VType();
  // Same-type requests copy the value unchanged, arrays and Null included. A varVariant target
  // accepts anything, so Null passes here without raising.
  if (VType == from || VType == varVariant) return V;
  // Builds the result with the target's code once ToInt has proved the value fits, so 300 to
  // varByte raises overflow instead of wrapping.
  auto ranged = [&](Int64 lo, Int64 hi) { return VA::MakeInt(VType, ToInt(V, VType, lo, hi)); };
  switch (VType) {
    case varEmpty:
      // Conversion to Empty or Null discards the value and does not raise, whatever the source.
      return Variant();
    case varNull:
      return Null();
    case varSmallint: return ranged(-32768, 32767);
    case varInteger: return ranged(std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max());
    case varShortInt: return ranged(-128, 127);
    case varByte: return ranged(0, 255);
    case varWord: return ranged(0, 65535);
    case varLongWord: return ranged(0, 4294967295LL);
    case varInt64: return Variant(V.AsInt64());
    case varSingle: {
      double d = ToDouble(V, varSingle);
      // Only finite values can overflow; infinities and NaN pass through as the single's own.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) OverflowError(from, varSingle);
      return Variant(static_cast<float>(d));
    }
    case varDouble: return Variant(V.AsDouble());
    case varCurrency: return Variant(V.AsCurrency());
    case varDate: return VarFromDateTime(V.AsDateTime());
    case varBoolean: return Variant(V.AsBoolean());
    case varString: return Variant(V.AsString());
    case varOleStr: return Variant(V.AsWideString());
    default:
      CastError(from, VType);
  }
}

// ---- tests and names ----

TVarType VarType(const Variant& V) { return V.VType(); }
bool VarIsNull(const Variant& V) { return V.VType() == varNull; }
bool VarIsEmpty(const Variant& V) { return V.VType() == varEmpty; }
bool VarIsClear(const Variant& V) { return V.VType() == varEmpty || V.VType() == varNull; }
bool VarIsArray(const Variant& V) { return V.IsArray(); }
// This test and the kind tests below compare the full code. An array's code carries the varArray
// flag, so an array of strings or integers counts as neither text nor number.
bool VarIsStr(const Variant& V) { return IsStringKind(V.VType()); }
// Includes Boolean, which therefore also counts as numeric.
bool VarIsOrdinal(const Variant& V) { return IsIntegerKind(V.VType()); }
// Currency counts as a float here although it is stored as an integer; a date does not.
bool VarIsFloat(const Variant& V) {
  TVarType t = V.VType();
  return t == varSingle || t == varDouble || t == varCurrency;
}
bool VarIsNumeric(const Variant& V) { return VarIsOrdinal(V) || VarIsFloat(V); }

// Flags come first, then the base type: 0x2003 gives "Array Integer". A base without a name is
// shown in hex, so 0x000E gives "$000E".
std::string VarTypeAsText(TVarType VType) {
  std::string prefix;
  if (VType & varArray) prefix += "Array ";
  if (VType & varByRef) prefix += "ByRef ";
  TVarType base = VType & varTypeMask;
  const char* name = SimpleTypeName(base);
  if (name) return prefix + name;
  return prefix + "$" + IntToHex(static_cast<int>(base), 4);
}

std::string VarToStr(const Variant& V) { return VarToStrDef(V, ""); }

std::string VarToStrDef(const Variant& V, const std::string& Default) {
  // Only Null is replaced. Empty still yields "", and an array raises from AsString.
  return V.VType() == varNull ? Default : V.AsString();
}

std::u16string VarToWideStr(const Variant& V) { return V.VType() == varNull ? std::u16string() : V.AsWideString(); }

TDateTime VarToDateTime(const Variant& V) { return V.AsDateTime(); }

// ---- arrays ----

Variant VarArrayCreate(std::initializer_list<Integer> Bounds, TVarType ElementType) {
  return VarArrayCreate(std::vector<Integer>(Bounds), ElementType);
}

Variant VarArrayCreate(const std::vector<Integer>& Bounds, TVarType ElementType) {
  // Bounds must form complete low/high pairs, at least one of them.
  if (Bounds.empty() || Bounds.size() % 2 != 0 || !ValidElementType(ElementType))
    throw EVariantError("Error creating variant or safe array");
  auto data = std::make_unique<Variant::ArrayData>();
  data->ElemType = ElementType;
  Int64 count = 1;
  for (size_t i = 0; i < Bounds.size(); i += 2) {
    Int64 lo = Bounds[i], hi = Bounds[i + 1];
    Int64 n = hi - lo + 1;
    // A high bound one below the low one gives n = 0, a valid empty dimension, as in (0,-1).
    // Anything lower is an error.
    if (n < 0) throw EVariantError("Error creating variant or safe array");
    count *= n;
    // Checked after each factor, not once at the end: count stays at or below 2^26 and n at or
    // below 2^32, so the next product cannot overflow Int64.
    if (count > kMaxArrayElements) throw EVariantError("Error creating variant or safe array");
    data->Bounds.emplace_back(static_cast<Integer>(lo), static_cast<Integer>(hi));
  }
  // Converting Empty gives each element type its zero value: 0, "", False or day 0. Typed elements
  // thus carry the right code from the start.
  Variant init = ElementType == varVariant ? Variant() : VarAsType(Variant(), ElementType);
  data->Items.assign(static_cast<size_t>(count), init);
  Variant result;
  VA::SetType(result, static_cast<TVarType>(varArray | ElementType));
  VA::ArrayPtr(result) = std::move(data);
  return result;
}

Variant VarArrayOf(std::initializer_list<Variant> Values) { return VarArrayOf(std::vector<Variant>(Values)); }

Variant VarArrayOf(const std::vector<Variant>& Values) {
  // No values gives bounds (0,-1), which VarArrayCreate accepts as an empty array.
  Variant result = VarArrayCreate({0, static_cast<Integer>(Values.size()) - 1}, varVariant);
  // Replaces the Empty elements in one go; the sizes agree because the bounds were derived from
  // the same vector.
  VA::Array(result)->Items = Values;
  return result;
}

Integer VarArrayDimCount(const Variant& A) {
  // A value that is not an array has 0 dimensions, whereas the bound functions raise for it.
  if (!A.IsArray()) return 0;
  return static_cast<Integer>(RequireArray(A).Bounds.size());
}

Integer VarArrayLowBound(const Variant& A, Integer Dim) {
  auto& d = RequireArray(A);
  if (Dim < 1 || Dim > static_cast<Integer>(d.Bounds.size())) BadIndex();
  return d.Bounds[static_cast<size_t>(Dim - 1)].first;
}

Integer VarArrayHighBound(const Variant& A, Integer Dim) {
  auto& d = RequireArray(A);
  if (Dim < 1 || Dim > static_cast<Integer>(d.Bounds.size())) BadIndex();
  return d.Bounds[static_cast<size_t>(Dim - 1)].second;
}

Variant VarArrayGet(const Variant& A, std::initializer_list<Integer> Indices) {
  auto& d = RequireArray(A);
  return d.Items[FlatIndex(d, Indices.begin(), Indices.size())];
}

void VarArrayPut(Variant& A, const Variant& Value, std::initializer_list<Integer> Indices) {
  auto& d = RequireArray(A);
  // The index is checked before the value is converted, so a bad index is reported first. If the
  // conversion raises, the old element stays.
  size_t i = FlatIndex(d, Indices.begin(), Indices.size());
  d.Items[i] = d.ElemType == varVariant ? Value : VarAsType(Value, d.ElemType);
}

void VarArrayRedim(Variant& A, Integer HighBound) {
  auto& d = RequireArray(A);
  auto& last = d.Bounds.back();
  // Only the last dimension can change, because no other index's stride depends on it. Going from
  // 3 by 2 to 3 by 3 grows 6 elements to 9 and leaves the first 6 in place; shrinking drops the
  // tail.
  Int64 n = static_cast<Int64>(HighBound) - last.first + 1;
  if (n < 0) throw EVariantError("Error creating variant or safe array");
  Int64 others = 1;
  for (size_t k = 0; k + 1 < d.Bounds.size(); ++k)
    others *= static_cast<Int64>(d.Bounds[k].second) - d.Bounds[k].first + 1;
  if (others * n > kMaxArrayElements) throw EVariantError("Error creating variant or safe array");
  Variant init = d.ElemType == varVariant ? Variant() : VarAsType(Variant(), d.ElemType);
  d.Items.resize(static_cast<size_t>(others * n), init);
  // Set after the resize, so a failed allocation leaves the bounds matching the elements.
  last.second = HighBound;
}

// The reference points into the array's storage, so it must not be kept across VarArrayRedim or an
// assignment to the array.
Variant& Variant::operator[](Integer Index) {
  auto& d = RequireArray(*this);
  return d.Items[FlatIndex(d, &Index, 1)];
}

const Variant& Variant::operator[](Integer Index) const {
  auto& d = RequireArray(*this);
  return d.Items[FlatIndex(d, &Index, 1)];
}

// ---- comparison ----

TVariantRelationship VarCompareValue(const Variant& A, const Variant& B) {
  TVarType ta = A.VType(), tb = B.VType();
  if (ta == varEmpty) return tb == varEmpty ? vrEqual : vrNotEqual;
  if (ta == varNull) return tb == varNull ? vrEqual : vrNotEqual;
  if (tb == varEmpty || tb == varNull) return vrNotEqual;
  if (A.IsArray() || B.IsArray()) CastError(A.IsArray() ? ta : tb, varDouble);
  auto rel = [](int c) { return c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual); };
  if (IsStringKind(ta) && IsStringKind(tb)) {
    // Two wide strings compare by UTF-16 unit; if either is 8-bit, both are compared in the code
    // page.
    if (ta == varOleStr && tb == varOleStr) return rel(VA::WStr(A).compare(VA::WStr(B)));
    return rel(CompareStr(Text(A), Text(B)));
  }
  // Integer pairs, and currency pairs below, skip the double path so that large neighbouring
  // values stay distinct.
  if (IsIntegerKind(ta) && IsIntegerKind(tb)) {
    Int64 a = VA::Int(A), b = VA::Int(B);
    return rel(a < b ? -1 : (a > b ? 1 : 0));
  }
  if (ta == varCurrency && tb == varCurrency) {
    Int64 a = VA::Int(A), b = VA::Int(B);
    return rel(a < b ? -1 : (a > b ? 1 : 0));
  }
  // Mixed kinds compare as numbers; text that is not a number raises the cast error.
  double a = ToDouble(A, varDouble), b = ToDouble(B, varDouble);
  // NaN is unequal to everything, itself included.
  if (std::isnan(a) || std::isnan(b)) return vrNotEqual;
  return rel(a < b ? -1 : (a > b ? 1 : 0));
}

bool VarSameValue(const Variant& A, const Variant& B) { return VarCompareValue(A, B) == vrEqual; }

// Can raise like VarCompareValue, for instance when an array is compared with a number or "abc"
// with 5.
bool operator==(const Variant& A, const Variant& B) { return VarCompareValue(A, B) == vrEqual; }

bool operator<(const Variant& A, const Variant& B) { return VarCompareValue(A, B) == vrLessThan; }
