// Floating-point and currency values <-> text with the framework's rules, and the framework's
// rounding functions.
//
// Every routine comes in two forms: one taking explicit TFormatSettings and one using the
// process-wide FormatSettings. The engine's own file and SQL texts pass InvariantFormatSettings()
// ("." always); user-facing text uses the global settings. Nothing here reads the C locale.
//
// Conversions are exact: a value is first expanded to its correctly rounded decimal digits, then
// rounded to the requested digits with halves away from zero (the framework's rule for text:
// FloatToStrF(2.5, ffFixed, 15, 0) = "3"). Text to value is correctly rounded.
#pragma once

#include <string>
#include <string_view>

#include "framework/rtl/FormatSettings.h"
#include "framework/rtl/Types.h"

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// ---- Float -> text -----------------------------------------------------------------------------

// Shortest general form with 15 significant digits: "1.5", "0.0001", "1E-5", "1.5E20", "-3".
// Exponent form is used when the integer part has more than 15 digits or the value is below 1E-4.
// NaN, +inf and -inf give "NAN", "INF" and "-INF".
std::string FloatToStr(Extended value);
std::string FloatToStr(Extended value, const TFormatSettings& settings);

// format      precision                         digits
// ffGeneral   significant digits (1..18)        minimum exponent digits (0..4); "E" has a sign only if negative
// ffExponent  significant digits (1..18)        minimum exponent digits (0..4); "E+000" style, sign always
// ffFixed     significant digits of the value   digits after the decimal point (0..18)
// ffNumber    as ffFixed, with thousand separators
// ffCurrency  as ffNumber, placed by CurrencyString, CurrencyFormat and NegCurrFormat
// ffFixed/ffNumber/ffCurrency fall back to ffGeneral when the integer part has more than
// precision digits. A value that rounds to zero never shows a minus sign.
std::string FloatToStrF(Extended value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(Extended value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings);

// Picture formatting. In a section: "0" digit or zero, "#" digit or nothing, "." the decimal
// separator (first one only), "," anywhere switches on thousand separators, "E+00"/"E-00"/"e+0"...
// scientific with a minimum number of exponent digits ("E+" always shows the sign), '...' and "..."
// literal text; any other character is copied. Up to three sections separated by ";" serve
// positive, negative and zero values; an empty or absent negative section means the positive one
// with a leading "-", an empty or absent zero section means the positive one. An empty format is
// FloatToStr. A section without digit placeholders shows only its text. Values are rounded to at
// most 15 significant digits (scientific pictures: one per placeholder, at most 18).
std::string FormatFloat(std::string_view format, Extended value);
std::string FormatFloat(std::string_view format, Extended value, const TFormatSettings& settings);

// ---- Text -> float -----------------------------------------------------------------------------

// Leading and trailing blanks are skipped; then an optional sign, digits with at most one decimal
// separator (the settings' one; "." is not accepted when it is ","), and an optional exponent
// "E"/"e" with optional sign. No thousand separators. The result is correctly rounded; a value
// beyond the double range is an error. StrToFloat raises EConvertError
// "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view s);
double StrToFloat(std::string_view s, const TFormatSettings& settings);
double StrToFloatDef(std::string_view s, double defaultValue);
double StrToFloatDef(std::string_view s, double defaultValue, const TFormatSettings& settings);
bool TryStrToFloat(std::string_view s, double& value);
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& settings);

// ---- Currency ----------------------------------------------------------------------------------

// Up to four decimals, no trailing zeros: "12.5", "-0.0001", "3".
std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const TFormatSettings& settings);
// As FloatToStrF on the exact currency value.
std::string CurrToStrF(Currency value, TFloatFormat format, int digits);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings);
// Same syntax as StrToFloat; rounded to four decimals (halves to even). Out of range or malformed
// text raises EConvertError "'<text>' is not a valid floating point value".
Currency StrToCurr(std::string_view s);
Currency StrToCurr(std::string_view s, const TFormatSettings& settings);
Currency StrToCurrDef(std::string_view s, Currency defaultValue);
Currency StrToCurrDef(std::string_view s, Currency defaultValue, const TFormatSettings& settings);
bool TryStrToCurr(std::string_view s, Currency& value);
bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& settings);
// Currency <-> double (the double is rounded to four decimals, halves to even; out of range raises
// EConvertError).
Currency FloatToCurr(double value);
double CurrToFloat(Currency value);

// ---- Rounding ----------------------------------------------------------------------------------

// Nearest integer, halves to even (Round(2.5) = 2, Round(3.5) = 4, Round(-2.5) = -2). A NaN,
// infinity or value outside the Int64 range raises EInvalidOp.
Int64 Round(double value);
// Integer part toward zero as Int64 (same errors as Round).
Int64 Trunc(double value);
// Integer part toward zero, as a double (no range limit).
double Int(double value);
// Fractional part, with the sign of value: Frac(-1.25) = -0.25.
double Frac(double value);
