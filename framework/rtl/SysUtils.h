// String and integer routines with the framework's behaviour: 1-based positions, ASCII and
// Windows-1252 case mapping, integer text conversion with the framework's error texts, and Format
// with the framework's conversion rules. Float conversions are in FloatConv.h.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "framework/rtl/FormatSettings.h"
#include "framework/rtl/Types.h"

// ---- Positions (1-based, as the framework counts) ---------------------------------------------

// Position of the first occurrence of sub in s, 1-based; 0 when not found or sub is empty.
int Pos(std::string_view sub, std::string_view s);
// As Pos, starting the search at offset (1-based); 0 when offset is out of range.
int PosEx(std::string_view sub, std::string_view s, int offset = 1);
// Same as Pos: the framework's multi-byte aware variant is plain Pos for an 8-bit code page.
int AnsiPos(std::string_view sub, std::string_view s);
// Up to count characters of s starting at index (1-based). Out-of-range values are clipped:
// index < 1 counts as 1, a count past the end stops at the end, count <= 0 gives "".
std::string Copy(std::string_view s, int index, int count);
// As Copy with no count: everything from index to the end.
std::string Copy(std::string_view s, int index);
// Removes count characters from s starting at index (1-based); out-of-range parts are ignored.
void Delete(std::string& s, int index, int count);
// Inserts source into s before position index (1-based); index < 1 inserts at the start and an
// index past the end appends.
void Insert(std::string_view source, std::string& s, int index);
// Index (1-based) of the last character of s that is one of delimiters; 0 when none.
int LastDelimiter(std::string_view delimiters, std::string_view s);

// ---- Trimming and padding ----------------------------------------------------------------------

// Removes leading and trailing characters <= ' ' (blanks and control characters).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// count copies of c ("" when count <= 0).
std::string StringOfChar(char c, int count);

// ---- Case mapping ------------------------------------------------------------------------------

// ASCII only: a-z <-> A-Z, every other byte unchanged.
char UpCase(char c);
char LowCase(char c);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Windows-1252: a-z, the accented letters 0xE0-0xFE (not 0xF7) <-> 0xC0-0xDE (not 0xD7),
// and the pairs 0x9A/0x8A, 0x9C/0x8C, 0x9E/0x8E, 0xFF/0x9F. 0xDF and 0xB5 have no upper case.
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// ---- Comparison --------------------------------------------------------------------------------
// Results are < 0, 0 or > 0. Bytes compare as unsigned values; a proper prefix sorts first.

// Byte by byte, case-sensitive.
int CompareStr(std::string_view a, std::string_view b);
bool SameStr(std::string_view a, std::string_view b);
// Case-insensitive for ASCII letters only (other bytes compare as they are).
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Windows-1252 aware: bytes compare after folding to upper case with the 1252 rules (AnsiCompareText)
// or as they are (AnsiCompareStr).
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
// Hash and equality for unordered containers keyed by text the AnsiSameText way (equal names hash
// alike whatever their case). Both are transparent: a lookup by std::string_view or a C string makes
// no key.
struct TAnsiTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept;
};
struct TAnsiTextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return AnsiSameText(a, b); }
};

// ---- Quoting -----------------------------------------------------------------------------------

// s enclosed in single quotes, each embedded quote doubled: O'Neil -> 'O''Neil'.
std::string QuotedStr(std::string_view s);
// s enclosed in quote, each embedded quote doubled.
std::string AnsiQuotedStr(std::string_view s, char quote);
// The reverse of AnsiQuotedStr: when s starts with quote, the text up to the closing quote with
// doubled quotes made single (an unclosed quote takes the rest of s). Otherwise s unchanged.
std::string AnsiDequotedStr(std::string_view s, char quote);

// ---- Replacing ---------------------------------------------------------------------------------

// Flags of StringReplace, combined with |: StringReplace(s, a, b, rfReplaceAll | rfIgnoreCase).
enum TReplaceFlag : unsigned { rfReplaceAll = 1u, rfIgnoreCase = 2u };
using TReplaceFlags = unsigned;

// Replaces the first (or, with rfReplaceAll, every) occurrence of oldPattern by newPattern. With
// rfIgnoreCase the search folds case with the Windows-1252 rules. An empty oldPattern changes nothing.
std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, TReplaceFlags flags = 0);

// ---- Integers <-> text -------------------------------------------------------------------------

std::string IntToStr(int value);
std::string IntToStr(long value);
std::string IntToStr(long long value);
std::string IntToStr(unsigned value);
std::string IntToStr(unsigned long value);
std::string IntToStr(unsigned long long value);
std::string UIntToStr(UInt64 value);
// Upper-case hexadecimal, at least digits long (zero-padded). Negative 32-bit values show their
// 32-bit two's complement, negative 64-bit values their 64-bit one: IntToHex(-1, 1) = "FFFFFFFF".
std::string IntToHex(int value, int digits);
std::string IntToHex(long value, int digits);
std::string IntToHex(long long value, int digits);
std::string IntToHex(unsigned value, int digits);
std::string IntToHex(unsigned long value, int digits);
std::string IntToHex(unsigned long long value, int digits);

// Text to integer with the framework's rules: leading blanks (spaces and tabs)
// are skipped, then an optional '+' or '-', then decimal digits or a hexadecimal number after '$',
// 'x', 'X', "0x" or "0X". Nothing may follow the digits, not even blanks. Hexadecimal text may use
// the full unsigned range of the type ("$FFFFFFFF" is -1); decimal text must fit the signed range.
// StrToInt/StrToInt64 raise EConvertError "'<text>' is not a valid integer value".
Integer StrToInt(std::string_view s);
Integer StrToIntDef(std::string_view s, Integer defaultValue);
bool TryStrToInt(std::string_view s, Integer& value);
Int64 StrToInt64(std::string_view s);
Int64 StrToInt64Def(std::string_view s, Int64 defaultValue);
bool TryStrToInt64(std::string_view s, Int64& value);

// "True"/"False" with useBoolStrs, else "-1"/"0" (the framework's default).
std::string BoolToStr(bool value, bool useBoolStrs = false);
// Accepts "True"/"False" (any case) or a number (non-zero is true); raises EConvertError
// "'<text>' is not a valid boolean value" otherwise.
bool StrToBool(std::string_view s);
bool StrToBoolDef(std::string_view s, bool defaultValue);
bool TryStrToBool(std::string_view s, bool& value);

// ---- Format ------------------------------------------------------------------------------------

// One argument of Format, the counterpart of the framework's TVarRec: built implicitly from the
// value written at the call site, so Format("%s: %d", {name, count}) reads as in the framework.
// A FormatArg refers to string arguments without copying; it must not outlive the call.
// bool is rejected at compile time (the framework's Format accepts no Boolean for any conversion).
struct FormatArg {
  enum Kind : unsigned char { kInteger, kInt64, kUInt64, kExtended, kCurrency, kString, kChar, kPointer };

  FormatArg(int v) : kind(kInteger), i(v) {}
  FormatArg(short v) : kind(kInteger), i(v) {}
  FormatArg(unsigned short v) : kind(kInteger), i(v) {}
  FormatArg(signed char v) : kind(kInteger), i(v) {}
  FormatArg(unsigned char v) : kind(kInteger), i(v) {}
  FormatArg(unsigned v) : kind(kInt64), i(v) {}
  FormatArg(long v) : kind(kInt64), i(v) {}
  FormatArg(long long v) : kind(kInt64), i(v) {}
  FormatArg(unsigned long v) : kind(kUInt64), u(v) {}
  FormatArg(unsigned long long v) : kind(kUInt64), u(v) {}
  FormatArg(float v) : kind(kExtended), e(v) {}
  FormatArg(double v) : kind(kExtended), e(v) {}
  FormatArg(long double v) : kind(kExtended), e(v) {}
  FormatArg(Currency v) : kind(kCurrency), i(v.Raw) {}
  FormatArg(char v) : kind(kChar), c(v) {}
  FormatArg(const char* v) : kind(kString), i(0), s(v ? std::string_view(v) : std::string_view()) {}
  FormatArg(const std::string& v) : kind(kString), i(0), s(v) {}
  FormatArg(std::string_view v) : kind(kString), i(0), s(v) {}
  FormatArg(const void* v) : kind(kPointer), p(v) {}
  FormatArg(std::nullptr_t) : kind(kPointer), p(nullptr) {}
  FormatArg(bool) = delete;

  Kind kind;
  union {
    Int64 i;        // kInteger, kInt64, kCurrency (value * 10000)
    UInt64 u;       // kUInt64
    long double e;  // kExtended
    char c;         // kChar
    const void* p;  // kPointer
  };
  std::string_view s;  // kString
};

// The framework's Format. A specifier is
//   % [index ":"] ["-"] [width] ["." precision] type
// where index, width and precision are decimal numbers or "*" (taken from the next argument, which
// must be an integer). Types (case-insensitive):
//   d  integer, precision = minimum digits (zero-padded)      u  as d, the value taken as unsigned
//   x  upper-case hexadecimal, precision = minimum digits      s  string or char, precision = maximum length
//   e  scientific "-d.ddd...E+ddd", precision = significant digits (default 15)
//   f  fixed "-ddd.ddd", precision = decimals (default 2)      g  shortest of fixed and "1.5E020", precision =
//                                                                 significant digits (default 15)
//   n  as f with thousand separators                           m  money with the currency format of the
//   p  pointer as 16 hexadecimal digits                           settings, precision default CurrencyDecimals
// Width pads with blanks on the left, or on the right after "-". "%%" is a percent sign. An explicit
// index moves the argument cursor: later specifiers without one continue after it. Floats take
// their decimal and thousand separators from the settings (FormatSettings when none are given).
// e f g n m take a float or Currency argument only (an integer for %f is an error, as in the
// framework: write double(n)); d u x take integers only; s takes strings and chars only.
// A malformed specifier or an argument of the wrong kind raises EConvertError
// "Format '<fmt>' invalid or incompatible with argument"; too few arguments raise EConvertError
// "No argument for format '<fmt>'".
std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args);
std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args,
                   const TFormatSettings& settings);
// Format over an argument list built at run time.
std::string FormatV(std::string_view fmt, std::span<const FormatArg> args,
                    const TFormatSettings& settings);
