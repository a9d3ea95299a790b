/*
 * Converts floating point and currency values to text and back, and rounds doubles to integers.
 * Formatting turns the value into a Decimal, rounds its digits with RoundTo and lays them out,
 * either by a TFloatFormat or by a picture string. Parsing goes the other way: ParseDecimal builds
 * a Decimal, which becomes a double through std::from_chars or a scaled integer through
 * DecimalToCurrencyRaw. Currency never passes through a double on its way to or from text, so its
 * four decimals stay exact. Overloads without settings use the global FormatSettings.
 */
#include "framework/rtl/FloatConv.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "framework/rtl/Exceptions.h"

namespace {

// A finite value as decimal digits: value = (neg ? -1 : 1) * 0.d1d2d3... * 10^exp.
// Digits has no leading or trailing zeros; an empty Digits is zero.
struct Decimal {
  bool neg = false;
  std::string digits;
  // Power of ten for a point placed before the first digit: 123.45 is "12345" with exp 3, and 0.05
  // is "5" with exp -1. When positive, it is the number of integer digits.
  int exp = 0;
};

// Dropping zeros at the end doesn't change the value, since the digits are a fraction: "1200" with
// exp 4 becomes "12" with exp 4. A value with no digits left loses its sign and exponent, so there
// is just one form of zero and "-0" is never printed.
void StripTrailingZeros(Decimal& d) {
  size_t n = d.digits.find_last_not_of('0');
  if (n == std::string::npos) {
    d.digits.clear();
  } else {
    d.digits.resize(n + 1);
  }
  if (d.digits.empty()) {
    d.exp = 0;
    d.neg = false;
  }
}

// 40 correctly rounded significant digits: more than an extended value ever needs to decide a
// rounding at up to 19 digits, so the halves-away rounding below sees exact ties as ties.
Decimal ToDecimal(long double v) {
  Decimal d;
  d.neg = std::signbit(v);
  if (v == 0) {
    d.neg = false;
    return d;
  }
  // Room for 40 digits, the point and an exponent of four digits with its sign, 47 characters in
  // all.
  char buf[80];
  long double a = std::fabs(v);
  double ad = double(a);
  // A value that is exactly a double (the usual case) takes the much faster double conversion.
  auto res = (long double)ad == a
                 ? std::to_chars(buf, buf + sizeof(buf), ad, std::chars_format::scientific, 39)
                 : std::to_chars(buf, buf + sizeof(buf), a, std::chars_format::scientific, 39);
  // "d.ddd...e+XX"; to_chars never uses the C locale, but skip any non-digit before the 'e' anyway.
  char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
  }
  int e = 0;
  if (p < res.ptr) {
    ++p;
    bool eneg = false;
    if (p < res.ptr && (*p == '+' || *p == '-')) eneg = *p++ == '-';
    for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
    if (eneg) e = -e;
  }
  // Scientific form has one digit before the point, Decimal has none, hence the extra one: 150
  // arrives as 1.5e+02 and becomes "15" with exp 3.
  d.exp = e + 1;
  StripTrailingZeros(d);
  return d;
}

Decimal CurrencyToDecimal(Currency c) {
  Decimal d;
  d.neg = c.Raw < 0;
  // Negated as unsigned, because the lowest Int64 has no positive counterpart in Int64.
  UInt64 mag = d.neg ? UInt64(0) - UInt64(c.Raw) : UInt64(c.Raw);
  if (mag == 0) return d;
  d.digits = std::to_string(mag);
  // Raw counts ten-thousandths, so the last four digits are decimals: 12.34 has Raw 123400, giving
  // exp 2, and Raw 5 gives exp -3, which is 0.0005.
  d.exp = int(d.digits.size()) - 4;
  StripTrailingZeros(d);
  return d;
}

// Keeps n significant digits, halves rounded away from zero. n <= 0 rounds to nothing or to one
// unit in the position just above the first digit.
void RoundTo(Decimal& d, int n) {
  if (d.digits.empty() || int(d.digits.size()) <= n) return;
  // Here the value is less than a tenth of the unit being rounded to, so it can only become zero.
  if (n < 0) {
    d.digits.clear();
    StripTrailingZeros(d);
    return;
  }
  // The first dropped digit alone decides, as halves go up. A carry through nines lengthens the
  // number: 0.96 kept to one digit turns "9" into "0", gets a "1" in front and exp rises from 0 to
  // 1, giving 1. With n = 0 the same path turns 0.7 into 1.
  bool up = d.digits[size_t(n)] >= '5';
  d.digits.resize(size_t(n));
  if (up) {
    int i = n - 1;
    while (i >= 0 && d.digits[size_t(i)] == '9') {
      d.digits[size_t(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[size_t(i)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exp;
    }
  }
  StripTrailingZeros(d);
}

// Digit i (0-based) of d's significant digits, '0' past the end.
char DigitAt(const Decimal& d, int i) {
  // Zeros on both sides let callers ask for positions outside the digits: "12" with exp 4 reads as
  // 1200, and negative positions supply the zeros right after the point in 0.05.
  return i >= 0 && i < int(d.digits.size()) ? d.digits[size_t(i)] : '0';
}

std::string Exponent(int e, int minDigits, bool alwaysSign) {
  std::string s;
  if (e < 0) {
    s = "-";
  } else if (alwaysSign) {
    s = "+";
  }
  // The minimum counts digits without the sign: 5 with a minimum of 2 and alwaysSign gives "+05",
  // while longer exponents are written in full.
  std::string n = std::to_string(e < 0 ? -e : e);
  if (int(n.size()) < minDigits) s.append(size_t(minDigits) - n.size(), '0');
  return s + n;
}

// Integer digits of d, with thousand separators when sep != 0; "0" when below one.
std::string IntegerPart(const Decimal& d, char sep) {
  std::string s;
  if (d.exp <= 0) return "0";
  for (int i = 0; i < d.exp; ++i) {
    s.push_back(DigitAt(d, i));
    // Digits still to come; a separator follows when they form whole groups of three, so 1234567
    // becomes 1,234,567 with a comma.
    int left = d.exp - 1 - i;
    if (sep && left > 0 && left % 3 == 0) s.push_back(sep);
  }
  return s;
}

std::string FractionPart(const Decimal& d, int count) {
  std::string s;
  // Position d.exp is the first digit after the point. For 0.05, exp is -1, so positions -1 and 0
  // give "05".
  for (int i = 0; i < count; ++i) s.push_back(DigitAt(d, d.exp + i));
  return s;
}

std::string GeneralText(const Decimal& d, int precision, int digits, char decSep) {
  if (d.digits.empty()) return "0";
  std::string s = d.neg ? "-" : "";
  int n = int(d.digits.size());
  // Expects d already rounded to precision. Plain notation reaches down to exp -3: 0.0001 is
  // written as it is, 0.00001 becomes 1E-5. At the upper end a number with more integer digits
  // than precision takes an exponent, since its last digits would be made-up zeros.
  if (d.exp > precision || d.exp < -3) {
    s.push_back(d.digits[0]);
    if (n > 1) {
      s.push_back(decSep);
      s.append(d.digits, 1);
    }
    s.push_back('E');
    s += Exponent(d.exp - 1, digits, false);
    return s;
  }
  s += IntegerPart(d, 0);
  // For values below one the exponent is zero or negative and adds the leading zeros: 0.0001 has
  // one digit and exp -3, so four decimals are written.
  int frac = n - d.exp;
  if (frac > 0) {
    s.push_back(decSep);
    s += FractionPart(d, frac);
  }
  return s;
}

std::string ExponentText(const Decimal& d, int precision, int digits, char decSep) {
  std::string s = d.neg ? "-" : "";
  s.push_back(DigitAt(d, 0));
  // The mantissa is padded to the full precision, unlike in GeneralText: 1.5 at precision 4 gives
  // 1.500E+0 when digits is 0.
  if (precision > 1) {
    s.push_back(decSep);
    for (int i = 1; i < precision; ++i) s.push_back(DigitAt(d, i));
  }
  s.push_back('E');
  // Zero has no digits and exp 0, which would otherwise print an exponent of -1.
  s += Exponent(d.digits.empty() ? 0 : d.exp - 1, digits, true);
  return s;
}

std::string CurrencyWrap(const std::string& num, bool neg, const TFormatSettings& fs) {
  // num comes without a sign; the negative patterns place the minus or the parentheses themselves.
  // Format 0 and unlisted numbers share the default branches.
  const std::string& c = fs.CurrencyString;
  if (!neg) {
    switch (fs.CurrencyFormat) {
      case 1: return num + c;
      case 2: return c + " " + num;
      case 3: return num + " " + c;
      default: return c + num;
    }
  }
  switch (fs.NegCurrFormat) {
    case 1: return "-" + c + num;
    case 2: return c + "-" + num;
    case 3: return c + num + "-";
    case 4: return "(" + num + c + ")";
    case 5: return "-" + num + c;
    case 6: return num + "-" + c;
    case 7: return num + c + "-";
    case 8: return "-" + num + " " + c;
    case 9: return "-" + c + " " + num;
    case 10: return num + " " + c + "-";
    case 11: return c + " " + num + "-";
    case 12: return c + " -" + num;
    case 13: return num + "- " + c;
    case 14: return "(" + c + " " + num + ")";
    case 15: return "(" + num + " " + c + ")";
    default: return "(" + c + num + ")";
  }
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Shared body of FloatToStrF and CurrToStrF, on an exact decimal value.
std::string DecimalToStrF(Decimal d, TFloatFormat format, int precision, int digits,
                          const TFormatSettings& fs) {
  precision = Clamp(precision, 1, 19);
  switch (format) {
    case ffExponent:
      RoundTo(d, precision);
      return ExponentText(d, precision, Clamp(digits, 0, 4), fs.DecimalSeparator);
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      digits = Clamp(digits, 0, 18);
      Decimal r = d;
      // Integer digits plus wanted decimals is the count to keep: 1234.567 with two decimals keeps
      // 4 + 2 digits and gives 1234.57. If precision is smaller it wins, and the remaining places
      // are filled with zeros.
      RoundTo(r, std::min(precision, d.exp + digits));
      // Tested after rounding, because a carry can add a digit: 999.6 at precision 3 with no
      // decimals becomes 1000, which no longer fits, and the result is 1E3. The untouched d is
      // rounded again here so that no digit is rounded twice. A currency value that ends up here
      // gets no currency string.
      if (r.exp > precision) {
        RoundTo(d, precision);
        return GeneralText(d, precision, 0, fs.DecimalSeparator);
      }
      std::string num = IntegerPart(r, format == ffFixed ? 0 : fs.ThousandSeparator);
      if (digits > 0) {
        num.push_back(fs.DecimalSeparator);
        num += FractionPart(r, digits);
      }
      if (format == ffCurrency) return CurrencyWrap(num, r.neg, fs);
      // RoundTo clears the sign of a value that became zero, so -0.001 with two decimals gives
      // 0.00 without a minus.
      return r.neg ? "-" + num : num;
    }
    case ffGeneral:
    default:
      RoundTo(d, precision);
      return GeneralText(d, precision, Clamp(digits, 0, 4), fs.DecimalSeparator);
  }
}

std::string NonFinite(long double v) {
  // NaN has to be tested first; it compares false with 0 and would come out as INF.
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

// ---- FormatFloat ----

// Splits a picture into its ';' sections, keeping quoted text intact.
std::vector<std::string> SplitSections(std::string_view fmt) {
  // Starts with one section, so the result is never empty and sections[0] exists even for a
  // picture without semicolons. The quotes stay in the text, because ScanPicture and RenderPicture
  // need them to tell literals from placeholders.
  std::vector<std::string> out(1);
  char quote = 0;
  for (char ch : fmt) {
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == ';') {
      out.emplace_back();
      continue;
    }
    out.back().push_back(ch);
  }
  return out;
}

// What a section asks for, counted before any digit is produced, as rounding depends on the number
// of placeholders. In "#,##0.0#" intCount is 4, intMin 1, fracCount 2 and fracMin 1.
struct Picture {
  int intCount = 0;      // digit placeholders before the decimal point
  int intMin = 0;        // of those, the ones from the first '0' on
  int fracCount = 0;     // digit placeholders after the decimal point
  int fracMin = 0;       // up to and including the last '0' after the decimal point
  bool hasPoint = false;
  bool thousands = false;
  bool scientific = false;
};

// Has to recognise quotes, points and exponent markers the way RenderPicture does, since that
// method matches digits to placeholders by these counts.
Picture ScanPicture(std::string_view sec) {
  Picture p;
  bool seenZero = false;
  char quote = 0;
  for (size_t i = 0; i < sec.size(); ++i) {
    char ch = sec[i];
    if (quote) {
      if (ch == quote) quote = 0;
      continue;
    }
    switch (ch) {
      case '"':
      case '\'':
        quote = ch;
        break;
      case '0':
      case '#':
        if (p.scientific) break;  // exponent digits are counted where the exponent is written
        if (!p.hasPoint) {
          ++p.intCount;
          if (ch == '0') seenZero = true;
          // From the first '0' on, each placeholder is a required digit, even a '#': "#0#" needs
          // two.
          if (seenZero) ++p.intMin;
        } else {
          ++p.fracCount;
          if (ch == '0') p.fracMin = p.fracCount;
        }
        break;
      case '.':
        if (!p.scientific) p.hasPoint = true;
        break;
      case ',':
        // A comma anywhere outside quotes turns on grouping for the whole integer part; its
        // position doesn't matter.
        p.thousands = true;
        break;
      case 'E':
      case 'e':
        // An E not followed by a sign is ordinary text.
        if (!p.scientific && i + 1 < sec.size() && (sec[i + 1] == '+' || sec[i + 1] == '-')) {
          p.scientific = true;
        }
        break;
      default:
        break;
    }
  }
  return p;
}

std::string RenderPicture(std::string_view sec, const Picture& p, const std::string& intDigits,
                          const std::string& fracDigits, bool sciUsed, int sciExp,
                          const TFormatSettings& fs) {
  std::string out;
  const int L = int(intDigits.size());
  int intIndex = 0;  // placeholders of the integer part seen so far
  int fracIndex = 0;
  bool pointDone = false;
  bool intEmitted = false;
  char quote = 0;

  auto emitIntDigit = [&](int pos) {  // pos: digit index in intDigits
    out.push_back(intDigits[size_t(pos)]);
    int left = L - 1 - pos;
    if (p.thousands && fs.ThousandSeparator && left > 0 && left % 3 == 0) {
      out.push_back(fs.ThousandSeparator);
    }
  };
  auto emitAllIntDigitsOnce = [&]() {
    if (intEmitted) return;
    intEmitted = true;
    for (int i = 0; i < L; ++i) emitIntDigit(i);
  };

  for (size_t i = 0; i < sec.size(); ++i) {
    char ch = sec[i];
    if (quote) {
      if (ch == quote) {
        quote = 0;
      } else {
        out.push_back(ch);
      }
      continue;
    }
    switch (ch) {
      case '"':
      case '\'':
        quote = ch;
        break;
      case '0':
      case '#':
        if (!pointDone) {
          // Integer placeholder k of intCount stands for digit k - (intCount - L); the first
          // one also takes every digit beyond the placeholders.
          int k = intIndex++;
          // Aligns digits to the right. With "#,##0" and 123456, placeholder 0 has pos 2 and
          // writes the first three digits, and the rest write one each, giving 123,456 with a
          // comma as separator. With 7, the first three placeholders have negative positions and
          // write nothing.
          int pos = k - (p.intCount - L);
          if (k == 0 && pos > 0) {
            for (int j = 0; j <= pos; ++j) emitIntDigit(j);
          } else if (pos >= 0) {
            emitIntDigit(pos);
          }
          intEmitted = true;
        } else {
          if (p.intCount == 0) emitAllIntDigitsOnce();
          if (fracIndex < int(fracDigits.size())) out.push_back(fracDigits[size_t(fracIndex)]);
          ++fracIndex;
        }
        break;
      case '.':
        if (!pointDone) {
          // A picture such as ".00" has no place for the integer part, so it goes in front of the
          // point: 12.5 gives 12.50.
          if (p.intCount == 0) emitAllIntDigitsOnce();
          pointDone = true;
          // Without remaining decimals the separator is left out too: "0.##" turns 5 into "5",
          // with no point at the end.
          if (!fracDigits.empty()) out.push_back(fs.DecimalSeparator);
        }
        break;  // a second '.' is not a decimal point; it is dropped
      case ',':
        break;
      case 'E':
      case 'e':
        if (sciUsed && i + 1 < sec.size() && (sec[i + 1] == '+' || sec[i + 1] == '-')) {
          if (!pointDone && p.intCount == 0) emitAllIntDigitsOnce();
          pointDone = true;  // no more mantissa digits after the exponent
          bool alwaysSign = sec[i + 1] == '+';
          ++i;
          int zeros = 0;
          // The zeros after the sign set the least number of exponent digits, at most 4, and are
          // consumed here so that they aren't taken for placeholders.
          while (i + 1 < sec.size() && sec[i + 1] == '0') {
            ++zeros;
            ++i;
          }
          out.push_back(ch);
          out += Exponent(sciExp, std::min(zeros, 4), alwaysSign);
          sciUsed = false;  // only the first exponent marker is one
        } else {
          out.push_back(ch);
        }
        break;
      default:
        out.push_back(ch);
        break;
    }
  }
  return out;
}

// Formats the value with one section; returns false (and nothing) when the value rounds to zero
// so the caller may pick the zero section.
bool FormatSection(std::string_view sec, long double value, const TFormatSettings& fs,
                   std::string& out, bool allowZeroCheck) {
  Picture p = ScanPicture(sec);
  Decimal d = ToDecimal(value);
  std::string intDigits, fracDigits;
  int sciExp = 0;
  if (p.scientific) {
    // The mantissa has as many significant digits as the picture has placeholders, within 1 to 18.
    // For 12345 and "0.00E+00" that is 3: the digits become "123", the exponent 5 - 1 = 4 and the
    // text 1.23E+04.
    int prec = std::min(p.intCount + p.fracCount, 18);
    if (prec < 1) prec = 1;
    RoundTo(d, prec);
    if (!d.digits.empty()) sciExp = d.exp - p.intCount;
    for (int i = 0; i < p.intCount; ++i) intDigits.push_back(d.digits.empty() ? '0' : DigitAt(d, i));
    for (int i = 0; i < p.fracCount; ++i) fracDigits.push_back(DigitAt(d, p.intCount + i));
    // Leading zeros of the mantissa only where '0' placeholders ask for them.
    size_t firstNonZero = intDigits.find_first_not_of('0');
    if (firstNonZero == std::string::npos) firstNonZero = intDigits.size();
    // Digits of a nonzero value never start with a zero, so this trims only the value zero: "##0"
    // keeps one of its three zeros.
    size_t keepFrom = std::min(firstNonZero, intDigits.size() - size_t(std::min(p.intMin, int(intDigits.size()))));
    intDigits.erase(0, keepFrom);
  } else {
    // Plain pictures show at most 15 significant digits; integer positions past these are filled
    // with zeros.
    RoundTo(d, std::min(15, d.exp + p.fracCount));
    if (d.exp > 0) {
      for (int i = 0; i < d.exp; ++i) intDigits.push_back(DigitAt(d, i));
    }
    // Pads up to the required digits: 7 with "000" becomes 007. With no required digits, a value
    // below one has no integer part, so "#.00" shows 0.5 as .50.
    if (int(intDigits.size()) < p.intMin) intDigits.insert(0, size_t(p.intMin) - intDigits.size(), '0');
    fracDigits = FractionPart(d, p.fracCount);
  }
  // Checked after rounding, so a value too small for the picture is treated as zero. Calls that
  // already render zero pass false and always get text.
  if (allowZeroCheck && d.digits.empty()) return false;
  while (int(fracDigits.size()) > p.fracMin && fracDigits.back() == '0') fracDigits.pop_back();
  out = RenderPicture(sec, p, intDigits, fracDigits, p.scientific, sciExp, fs);
  // The minus precedes the whole section, literals included: -5 with "$0" gives -$5.
  if (d.neg) out.insert(out.begin(), '-');
  return true;
}

// Parses the framework's float syntax into sign, digit string and decimal exponent
// (value = 0.digits * 10^exp, digits without leading zeros). Returns false on malformed text.
bool ParseDecimal(std::string_view s, char decSep, Decimal& d) {
  size_t i = 0, n = s.size();
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  while (n > i && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
  d = Decimal();
  if (i < n && (s[i] == '+' || s[i] == '-')) d.neg = s[i++] == '-';
  bool anyDigit = false, point = false;
  int intDigits = 0;  // significant digits before the point
  int leadingFracZeros = 0;
  for (; i < n; ++i) {
    char ch = s[i];
    if (ch >= '0' && ch <= '9') {
      anyDigit = true;
      // Leading zeros aren't stored, but those after the point shift the exponent: 0.0012 has two
      // of them, giving "12" with exp -2.
      if (d.digits.empty() && ch == '0') {
        if (point) ++leadingFracZeros;
        continue;
      }
      d.digits.push_back(ch);
      if (!point) ++intDigits;
    } else if (ch == decSep && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  long long e = 0;
  if (i < n && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool eneg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
    if (i >= n || s[i] < '0' || s[i] > '9') return false;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
      // Stops growing at six digits, so a very long exponent can't overflow; the callers refuse
      // such sizes or turn them into zero.
      if (e < 100000) e = e * 10 + (s[i] - '0');
    }
    if (eneg) e = -e;
  }
  // The whole text must be used up. Thousand separators aren't accepted, so with '.' as the
  // decimal separator "1,234" fails here.
  if (i != n) return false;
  // For 12.5e3 there are two integer digits and e is 3, so "125" gets exp 5, which is 12500.
  d.exp = int((intDigits > 0 ? intDigits : -leadingFracZeros) + e);
  bool neg = d.neg;
  StripTrailingZeros(d);
  if (!d.digits.empty()) d.neg = neg;
  return true;
}

[[noreturn]] void InvalidFloat(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
}

// Value of a parsed decimal times 10000, rounded half to even; false when out of range.
bool DecimalToCurrencyRaw(const Decimal& d, Int64& raw) {
  if (d.digits.empty()) {
    raw = 0;
    return true;
  }
  // Adding 4 to the exponent multiplies by 10000. For 1.23456 that makes 5 digits, 12345, and the
  // leftover 6 rounds it up to 12346, stored as 1.2346.
  int intLen = d.exp + 4;  // digits of the scaled integer part
  // Int64 holds at most 19 digits, so longer values can't fit; stopping here also keeps v within
  // 128 bits.
  if (intLen > 20) return false;
  unsigned __int128 v = 0;
  for (int i = 0; i < intLen; ++i) v = v * 10 + unsigned(DigitAt(d, i) - '0');
  // Rounding on the remaining digits.
  int first = intLen < 0 ? -1 : intLen;
  bool above = false, half = false;
  if (intLen >= 0) {
    char r = DigitAt(d, first);
    bool rest = int(d.digits.size()) > first + 1;
    half = r == '5' && !rest;
    above = r > '5' || (r == '5' && rest);
  } else if (intLen < 0) {
    above = false;  // below 0.00005 of a unit: rounds to zero
  }
  // An exact half goes to the even neighbour: 0.00005 becomes 0, but 0.00015 becomes 0.0002.
  if (above || (half && (v & 1))) ++v;
  // The negative side reaches one unit further, to 2^63, and the unsigned negation below handles
  // that magnitude.
  unsigned __int128 limit = d.neg ? (unsigned __int128)(UInt64(1) << 63) : (unsigned __int128)((UInt64(1) << 63) - 1);
  if (v > limit) return false;
  raw = d.neg ? Int64(UInt64(0) - UInt64(v)) : Int64(UInt64(v));
  return true;
}

[[noreturn]] void InvalidOp() { throw EInvalidOp("Invalid floating point operation"); }

}  // namespace

// ---- Float -> text ---------------------------------------------------------------------------

std::string FloatToStr(Extended value) { return FloatToStr(value, FormatSettings); }

std::string FloatToStr(Extended value, const TFormatSettings& settings) {
  // Fifteen significant digits hide the binary tail of a double, so 0.1 + 0.2 is shown as 0.3.
  return FloatToStrF(value, ffGeneral, 15, 0, settings);
}

std::string FloatToStrF(Extended value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings);
}

std::string FloatToStrF(Extended value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
  if (!std::isfinite(value)) return NonFinite(value);
  // Floats are held to 18 digits; the currency functions pass 19 straight to DecimalToStrF to show
  // a full Int64.
  return DecimalToStrF(ToDecimal(value), format, std::min(precision, 18), digits, settings);
}

std::string FormatFloat(std::string_view format, Extended value) {
  return FormatFloat(format, value, FormatSettings);
}

std::string FormatFloat(std::string_view format, Extended value, const TFormatSettings& settings) {
  if (!std::isfinite(value)) return NonFinite(value);
  if (format.empty()) return FloatToStr(value, settings);
  std::vector<std::string> sections = SplitSections(format);
  // An empty section counts as absent, so "0;;nil" formats negatives with the first section.
  auto has = [&](size_t k) { return sections.size() > k && !sections[k].empty(); };
  std::string out;
  bool negative = value < 0;
  if (value == 0) {
    if (has(2)) {
      FormatSection(sections[2], 0, settings, out, false);
      return out;
    }
    FormatSection(sections[0], 0, settings, out, false);
    return out;
  }
  if (negative && has(1)) {
    // The negative section gets the magnitude and must supply its own sign: "0;(0);nil" turns -5
    // into (5). The first section gets the signed value and a minus is added. With that same
    // picture -0.2 rounds to zero and ends up as nil.
    if (FormatSection(sections[1], -value, settings, out, true)) return out;
  } else {
    if (FormatSection(sections[0], value, settings, out, true)) return out;
  }
  // Rounds to zero: the zero section, else the positive one without a sign.
  FormatSection(has(2) ? sections[2] : sections[0], 0, settings, out, false);
  return out;
}

// ---- Text -> float ---------------------------------------------------------------------------

double StrToFloat(std::string_view s) { return StrToFloat(s, FormatSettings); }

double StrToFloat(std::string_view s, const TFormatSettings& settings) {
  double v;
  if (!TryStrToFloat(s, v, settings)) InvalidFloat(s);
  return v;
}

double StrToFloatDef(std::string_view s, double defaultValue) {
  return StrToFloatDef(s, defaultValue, FormatSettings);
}

double StrToFloatDef(std::string_view s, double defaultValue, const TFormatSettings& settings) {
  double v;
  return TryStrToFloat(s, v, settings) ? v : defaultValue;
}

bool TryStrToFloat(std::string_view s, double& value) { return TryStrToFloat(s, value, FormatSettings); }

// Leaves value unchanged when it returns false.
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& settings) {
  Decimal d;
  if (!ParseDecimal(s, settings.DecimalSeparator, d)) return false;
  if (d.digits.empty()) {
    value = 0.0;
    return true;
  }
  // Both bounds lie well outside the range of a double, so the outcome is known without
  // converting: too large fails, too small becomes a zero that keeps its sign.
  if (d.exp > 400) return false;
  if (d.exp < -400) {
    value = d.neg ? -0.0 : 0.0;
    return true;
  }
  // Rebuilt with a point, whatever the decimal separator in settings, because from_chars accepts
  // no other.
  std::string canon = "0." + d.digits + "e" + std::to_string(d.exp);
  double v = 0;
  auto res = std::from_chars(canon.data(), canon.data() + canon.size(), v, std::chars_format::general);
  // The same code reports values too large and too small, and the exponent's sign tells them
  // apart.
  if (res.ec == std::errc::result_out_of_range) {
    if (d.exp > 0) return false;  // overflow
    v = 0.0;                      // underflow
  } else if (res.ec != std::errc() || res.ptr != canon.data() + canon.size() || !std::isfinite(v)) {
    return false;
  }
  value = d.neg ? -v : v;
  return true;
}

// ---- Currency --------------------------------------------------------------------------------

std::string CurrToStr(Currency value) { return CurrToStr(value, FormatSettings); }

std::string CurrToStr(Currency value, const TFormatSettings& settings) {
  // Raw has 1 to 19 digits, so nothing is rounded and the exponent stays between -3 and 15: the
  // text is always in plain notation, without trailing zeros, as in 12.5 for 12.50.
  return DecimalToStrF(CurrencyToDecimal(value), ffGeneral, 19, 0, settings);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits) {
  return CurrToStrF(value, format, digits, FormatSettings);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits,
                       const TFormatSettings& settings) {
  return DecimalToStrF(CurrencyToDecimal(value), format, 19, digits, settings);
}

Currency StrToCurr(std::string_view s) { return StrToCurr(s, FormatSettings); }

Currency StrToCurr(std::string_view s, const TFormatSettings& settings) {
  Currency c;
  if (!TryStrToCurr(s, c, settings)) InvalidFloat(s);
  return c;
}

Currency StrToCurrDef(std::string_view s, Currency defaultValue) {
  return StrToCurrDef(s, defaultValue, FormatSettings);
}

Currency StrToCurrDef(std::string_view s, Currency defaultValue, const TFormatSettings& settings) {
  Currency c;
  return TryStrToCurr(s, c, settings) ? c : defaultValue;
}

bool TryStrToCurr(std::string_view s, Currency& value) { return TryStrToCurr(s, value, FormatSettings); }

// Goes from digits to the scaled integer without a double in between, so amounts of up to 19
// digits survive exactly. A false result leaves value as it was.
bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& settings) {
  Decimal d;
  if (!ParseDecimal(s, settings.DecimalSeparator, d)) return false;
  Int64 raw;
  if (!DecimalToCurrencyRaw(d, raw)) return false;
  value = Currency::FromRaw(raw);
  return true;
}

Currency FloatToCurr(double value) {
  // The exact decimal value decides the rounding, not the (inexact) product value * 10000.
  Int64 raw;
  // The finite test must come first, as ToDecimal can't represent infinities or NaN.
  if (!std::isfinite(value) || !DecimalToCurrencyRaw(ToDecimal(value), raw)) {
    throw EConvertError("'" + FloatToStr(value) + "' is not a valid currency value");
  }
  return Currency::FromRaw(raw);
}

// A double holds integers exactly up to 2^53, so for a larger Raw the last decimals may be lost.
double CurrToFloat(Currency value) { return double(value.Raw) / 10000.0; }

// ---- Rounding --------------------------------------------------------------------------------

Int64 Round(double value) {
  if (!std::isfinite(value)) InvalidOp();
  double f = std::floor(value);
  double diff = value - f;  // exact for doubles
  // Halves go to the even integer: 2.5 stays at 2, 3.5 becomes 4, and -2.5, whose floor is -3,
  // becomes -2.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0)) f += 1.0;
  // The upper bound is excluded because 2^63 is a valid double but one more than the largest
  // Int64; -2^63 itself fits.
  if (f < -9223372036854775808.0 || f >= 9223372036854775808.0) InvalidOp();
  return Int64(f);
}

Int64 Trunc(double value) {
  if (!std::isfinite(value)) InvalidOp();
  // The fraction is dropped towards zero before the range test, so -1.7 gives -1.
  double t = std::trunc(value);
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) InvalidOp();
  return Int64(t);
}

// The result stays a double, so unlike Trunc it has no range limit and raises nothing.
double Int(double value) { return std::trunc(value); }

double Frac(double value) {
  // Subtracting infinity from itself has no value, so infinities give NaN. Otherwise the result
  // keeps the sign of the input: -1.75 gives -0.75.
  if (!std::isfinite(value)) return std::isnan(value) ? value : std::nan("");
  return value - std::trunc(value);
}
