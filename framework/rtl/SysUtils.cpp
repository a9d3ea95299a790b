/*
 * Converts, compares, searches and edits byte strings, and renders printf-like templates.
 * Case-insensitive work rests on byte folds: CompareFolded and Map take the fold as a parameter,
 * and the 1252 variants look it up in two tables built at compile time. Text becomes integers
 * through ParseInteger, which yields sign and magnitude for the 32-bit and 64-bit wrappers to
 * combine; ToDec and ToHex go the other way and also serve the formatter. Format and FormatV run a
 * short-lived Formatter, whose argument cursor moves as specifiers are read from left to right.
 * The Try functions report bad text by returning false, while their plain counterparts throw
 * EConvertError.
 */
#include "framework/rtl/SysUtils.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "framework/rtl/Exceptions.h"
#include "framework/rtl/FloatConv.h"

namespace {

using Table = std::array<unsigned char, 256>;

// Starts as the identity mapping, so a byte that no later step overwrites folds to itself. That is
// how 0xDF stays unchanged.
constexpr Table MakeAnsiUpper() {
  Table t{};
  for (int c = 0; c < 256; ++c) t[size_t(c)] = (unsigned char)c;
  for (int c = 'a'; c <= 'z'; ++c) t[size_t(c)] = (unsigned char)(c - 32);
  for (int c = 0xE0; c <= 0xFE; ++c) {
    // In Windows-1252, 0xF7 is the division sign and 0xD7 the multiplication sign. They sit 0x20
    // apart like a letter pair, but must not fold into each other.
    if (c != 0xF7) t[size_t(c)] = (unsigned char)(c - 0x20);
  }
  // These four pairs lie outside the regular 0x20 distance between accented letters, so each is
  // set by hand.
  t[0x9A] = 0x8A;
  t[0x9C] = 0x8C;
  t[0x9E] = 0x8E;
  t[0xFF] = 0x9F;
  return t;
}

// Must stay the mirror image of MakeAnsiUpper: the same pairs in the other direction, with 0xD7
// left out for the same reason.
constexpr Table MakeAnsiLower() {
  Table t{};
  for (int c = 0; c < 256; ++c) t[size_t(c)] = (unsigned char)c;
  for (int c = 'A'; c <= 'Z'; ++c) t[size_t(c)] = (unsigned char)(c + 32);
  for (int c = 0xC0; c <= 0xDE; ++c) {
    if (c != 0xD7) t[size_t(c)] = (unsigned char)(c + 0x20);
  }
  t[0x8A] = 0x9A;
  t[0x8C] = 0x9C;
  t[0x8E] = 0x9E;
  t[0x9F] = 0xFF;
  return t;
}

constexpr Table kAnsiUpper = MakeAnsiUpper();
constexpr Table kAnsiLower = MakeAnsiLower();

// Plain char may be signed. Going through unsigned char keeps bytes from 0x80 up positive, both as
// table indexes and in comparisons.
inline unsigned char U(char c) { return (unsigned char)c; }
inline unsigned char AsciiUp(char c) { return c >= 'a' && c <= 'z' ? U(c) - 32 : U(c); }
inline unsigned char AnsiUp(char c) { return kAnsiUpper[U(c)]; }

// The first differing folded byte decides, and its difference is the result, so callers may rely
// on the sign only and not on -1 or 1. Length matters only when the common part is equal: "ab"
// against "abc" gives -1.
template <typename Fold>
int CompareFolded(std::string_view a, std::string_view b, Fold fold) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = int(fold(a[i])) - int(fold(b[i]));
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Replaces byte by byte, so the result has the same length as s. StringReplace depends on this
// when it searches a folded copy.
template <typename Fold>
std::string Map(std::string_view s, Fold fold) {
  std::string r(s);
  for (char& c : r) c = char(fold(c));
  return r;
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// ---- integer parsing ----

// Parses the framework's integer syntax into a magnitude. hexLimit/decLimit are the largest
// magnitudes accepted for hexadecimal and (positive) decimal text; negative decimal text may
// reach decLimit + 1.
bool ParseInteger(std::string_view s, UInt64 decLimit, UInt64 hexLimit, bool& neg, bool& hex,
                  UInt64& mag) {
  size_t i = 0, n = s.size();
  while (i < n && IsBlank(s[i])) ++i;
  neg = false;
  hex = false;
  // Only one sign is taken; a second one reaches the digit loop and fails there.
  if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Rejects empty or blank text as well as a lone sign or prefix such as "-" or "$". mag is not
  // set on this path, so callers must look at the return value first.
  if (i >= n) return false;
  mag = 0;
  // The extra 1 lets the lowest signed value through: with decLimit 2147483647, "-2147483648" is
  // accepted and "2147483648" is not. Hexadecimal text uses hexLimit whatever its sign.
  UInt64 limit = hex ? hexLimit : (neg ? decLimit + 1 : decLimit);
  unsigned base = hex ? 16 : 10;
  for (; i < n; ++i) {
    char c = s[i];
    unsigned dgt;
    if (c >= '0' && c <= '9') {
      dgt = unsigned(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      dgt = unsigned(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      dgt = unsigned(c - 'A' + 10);
    } else {
      return false;
    }
    // Tests before multiplying, because mag * base could wrap around at 64 bits. For limit
    // 2147483647, mag 214748364 and digit 8, (2147483647 - 8) / 10 is 214748363, which is less
    // than mag, so the text is refused; digit 7 would still pass.
    if (mag > (limit - dgt) / base) return false;
    mag = mag * base + dgt;
  }
  return true;
}

[[noreturn]] void InvalidInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

template <typename T>
std::string ToDec(T v) {
  // A 64-bit value needs at most 20 characters, sign included, so to_chars cannot run out of room
  // and its error code needs no check.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  return std::string(buf, r.ptr);
}

// Fills the buffer from its end, lowest digit first. For v = 0x2F and digits = 4 it stores F, then
// 2, leaving n = 2, and puts two zeros in front: "002F". digits is a minimum: longer values are
// not cut, and zero or negative adds no padding.
std::string ToHex(UInt64 v, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  char buf[16];
  int n = 0;
  // The body runs at least once, so zero gives "0" rather than an empty string. Sixteen places are
  // enough for 64 bits.
  do {
    buf[15 - n++] = kHex[v & 15];
    v >>= 4;
  } while (v);
  std::string s;
  if (digits > n) s.assign(size_t(digits - n), '0');
  s.append(buf + 16 - n, size_t(n));
  return s;
}

// ---- Format ----

class Formatter {
 public:
  // Widths and precisions beyond this are treated as malformed rather than allocating gigabytes.
  static constexpr long long kMaxWidth = 1000000;

  // Keeps views and a reference, not copies: the format text, the arguments and the settings must
  // all outlive the object.
  Formatter(std::string_view fmt, std::span<const FormatArg> args, const TFormatSettings& fs)
      : fmt_(fmt), args_(args), fs_(fs) {}

  std::string Run() {
    std::string out;
    size_t i = 0;
    const size_t n = fmt_.size();
    while (i < n) {
      size_t pct = fmt_.find('%', i);
      if (pct == std::string_view::npos) {
        out.append(fmt_.substr(i));
        break;
      }
      out.append(fmt_.substr(i, pct - i));
      i = pct + 1;
      // A percent sign at the very end has no type letter, so it is an error and not literal text.
      if (i >= n) Invalid();
      if (fmt_[i] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      // Spec takes i by reference and leaves it just behind the type letter, where the search for
      // the next percent sign resumes.
      out += Spec(i);
    }
    return out;
  }

 private:
  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '" + std::string(fmt_) + "' invalid or incompatible with argument");
  }
  [[noreturn]] void Missing() const {
    throw EConvertError("No argument for format '" + std::string(fmt_) + "'");
  }

  // The bounds check happens here and not where an index is set, so an index that is too large
  // shows up as a missing argument once a value is fetched.
  const FormatArg& Next() {
    if (next_ >= args_.size()) Missing();
    return args_[next_++];
  }

  // A number or "*" at i; -1 when neither is there.
  long long Number(size_t& i) {
    if (i < fmt_.size() && fmt_[i] == '*') {
      ++i;
      const FormatArg& a = Next();
      long long v;
      if (a.kind == FormatArg::kInteger || a.kind == FormatArg::kInt64) {
        v = a.i;
      } else if (a.kind == FormatArg::kUInt64 && a.u <= kMaxWidth) {
        v = (long long)a.u;
      } else {
        Invalid();
      }
      // Negative values are let through because Spec gives them a meaning: left justification for
      // a width, the default for a precision.
      if (v > kMaxWidth || v < -kMaxWidth) Invalid();
      return v;
    }
    if (i >= fmt_.size() || fmt_[i] < '0' || fmt_[i] > '9') return -1;
    long long v = 0;
    for (; i < fmt_.size() && fmt_[i] >= '0' && fmt_[i] <= '9'; ++i) {
      v = v * 10 + (fmt_[i] - '0');
      // Checked after each digit, so v never gets far beyond kMaxWidth and a long run of digits
      // cannot overflow it.
      if (v > kMaxWidth) Invalid();
    }
    return v;
  }

  // Reads the parts in their fixed order: index, minus sign, width, precision, type. A "*" takes
  // its argument as soon as it is read, so "%*.*f" consumes width, then precision, then the value.
  std::string Spec(size_t& i) {
    // Index: digits or "*" directly followed by ':'.
    size_t j = i;
    while (j < fmt_.size() && fmt_[j] >= '0' && fmt_[j] <= '9') ++j;
    if (j == i && j < fmt_.size() && fmt_[j] == '*') ++j;
    // j only looks ahead. In "%1:5d" it stops at the colon, so 1 becomes the argument index and 5
    // the width; in "%5d" there is no colon, i has not moved, and 5 is read as the width below.
    if (j > i && j < fmt_.size() && fmt_[j] == ':') {
      long long index = Number(i);
      if (index < 0) Invalid();
      // Overwrites the cursor, including the step a "*" index has just made by taking its own
      // argument.
      next_ = size_t(index);
      ++i;  // ':'
    }
    bool left = false;
    if (i < fmt_.size() && fmt_[i] == '-') {
      left = true;
      ++i;
    }
    long long width = Number(i);
    if (width < -1) {  // a negative "*" width justifies left, as in C
      left = true;
      width = -width;
    }
    long long prec = -1;
    if (i < fmt_.size() && fmt_[i] == '.') {
      ++i;
      prec = Number(i);
      // Number has just moved past the "*", so the character before i tells the two cases apart. A
      // negative "*" precision counts as none given and leaves the default to Convert.
      if (prec < 0) prec = (i > 0 && fmt_[i - 1] == '*') ? -1 : 0;  // "%.f" is precision 0
    }
    if (i >= fmt_.size()) Invalid();
    char type = char(AsciiUp(fmt_[i++]));
    std::string body = Convert(type, prec);
    // Width is a minimum counted in bytes; a longer body is kept whole.
    if (width > 0 && size_t(width) > body.size()) {
      std::string pad(size_t(width) - body.size(), ' ');
      body = left ? body + pad : pad + body;
    }
    return body;
  }

  static bool IsIntKind(const FormatArg& a) {
    return a.kind == FormatArg::kInteger || a.kind == FormatArg::kInt64 || a.kind == FormatArg::kUInt64;
  }

  // The bits of an integer argument as unsigned: 32 of them for an Integer, 64 otherwise.
  static UInt64 AsUnsigned(const FormatArg& a) {
    // a.i holds the Integer sign-extended to 64 bits. Cutting it to 32 makes -1 print as
    // 4294967295 under "%u", while an Int64 of -1 prints as 18446744073709551615.
    if (a.kind == FormatArg::kInteger) return UInt64(uint32_t(a.i));
    if (a.kind == FormatArg::kInt64) return UInt64(a.i);
    return a.u;
  }

  static std::string ZeroPad(std::string digits, long long prec) {
    if (prec > 0 && size_t(prec) > digits.size()) digits.insert(0, size_t(prec) - digits.size(), '0');
    return digits;
  }

  std::string Convert(char type, long long prec) {
    switch (type) {
      case 'D': {
        const FormatArg& a = Next();
        if (!IsIntKind(a)) Invalid();
        // Handled before the sign test, because an unsigned value with its top bit set must not be
        // taken for a negative number.
        if (a.kind == FormatArg::kUInt64) return ZeroPad(ToDec(a.u), prec);
        bool neg = a.i < 0;
        // Negating as unsigned also works for the lowest Int64, whose magnitude
        // 9223372036854775808 has no positive signed counterpart.
        UInt64 mag = neg ? UInt64(0) - UInt64(a.i) : UInt64(a.i);
        std::string s = ZeroPad(ToDec(mag), prec);
        // The sign goes on after the padding, so precision counts digits only: -5 with "%.3d"
        // gives "-005".
        return neg ? "-" + s : s;
      }
      case 'U': {
        const FormatArg& a = Next();
        if (!IsIntKind(a)) Invalid();
        UInt64 v = AsUnsigned(a);
        return ZeroPad(ToDec(v), prec);
      }
      case 'X': {
        const FormatArg& a = Next();
        if (!IsIntKind(a)) Invalid();
        UInt64 v = AsUnsigned(a);
        // Caps the zero padding at 64 digits. A missing precision arrives as -1 and adds none.
        return ToHex(v, int(std::min<long long>(prec, 64)));
      }
      case 'P': {
        const FormatArg& a = Next();
        if (a.kind != FormatArg::kPointer) Invalid();
        return ToHex(UInt64(reinterpret_cast<uintptr_t>(a.p)), 16);
      }
      case 'S': {
        const FormatArg& a = Next();
        std::string s;
        if (a.kind == FormatArg::kString) {
          s = std::string(a.s);
        } else if (a.kind == FormatArg::kChar) {
          s = std::string(1, a.c);
        } else {
          Invalid();
        }
        if (prec >= 0 && size_t(prec) < s.size()) s.resize(size_t(prec));
        return s;
      }
      case 'E':
      case 'F':
      case 'G':
      case 'N':
      case 'M': {
        const FormatArg& a = Next();
        if (a.kind != FormatArg::kExtended && a.kind != FormatArg::kCurrency) Invalid();
        TFloatFormat ff = type == 'E' ? ffExponent
                          : type == 'F' ? ffFixed
                          : type == 'G' ? ffGeneral
                          : type == 'N' ? ffNumber
                                        : ffCurrency;
        int p;
        // For E and G the precision counts significant digits, for F, N and M it counts decimals,
        // hence the different defaults. An explicit value is capped at 18 either way.
        if (type == 'E' || type == 'G') {
          p = prec < 0 ? 15 : int(std::min<long long>(prec, 18));
        } else {
          p = prec < 0 ? (type == 'M' ? fs_.CurrencyDecimals : 2) : int(std::min<long long>(prec, 18));
        }
        if (a.kind == FormatArg::kCurrency) {
          // A Currency argument carries its scaled integer in a.i. Only E and G turn it into a
          // float; the other types hand it on as Currency.
          Currency c = Currency::FromRaw(a.i);
          if (type == 'E' || type == 'G') return FloatToStrF(CurrToFloat(c), ff, p, 3, fs_);
          return CurrToStrF(c, ff, p, fs_);
        }
        if (type == 'E' || type == 'G') return FloatToStrF(a.e, ff, p, 3, fs_);
        // Here p is passed as the digits after the decimal point and 18 as the precision. In the E
        // and G call above, p takes the precision's place.
        return FloatToStrF(a.e, ff, 18, p, fs_);
      }
      default:
        Invalid();
    }
  }

  std::string_view fmt_;
  std::span<const FormatArg> args_;
  const TFormatSettings& fs_;
  // Zero-based and shared by values and "*" arguments, so an explicit index affects every later
  // specifier that has none of its own.
  size_t next_ = 0;
};

}  // namespace

// ---- Positions ---------------------------------------------------------------------------------

int Pos(std::string_view sub, std::string_view s) { return PosEx(sub, s, 1); }

// The offset is converted to a zero-based start and the hit back to a 1-based position. PosEx("a",
// "banana", 3) searches from index 2, finds index 3 and returns 4. An empty s gives 0 even for
// offset 1.
int PosEx(std::string_view sub, std::string_view s, int offset) {
  if (sub.empty() || offset < 1 || size_t(offset) > s.size()) return 0;
  size_t p = s.find(sub, size_t(offset - 1));
  return p == std::string_view::npos ? 0 : int(p + 1);
}

int AnsiPos(std::string_view sub, std::string_view s) { return Pos(sub, s); }

std::string Copy(std::string_view s, int index, int count) {
  if (index < 1) index = 1;
  // The size check must come before substr, which throws when the start lies past the end. A count
  // that is too large is harmless, as substr clips it.
  if (count <= 0 || size_t(index) > s.size()) return std::string();
  return std::string(s.substr(size_t(index - 1), size_t(count)));
}

std::string Copy(std::string_view s, int index) {
  if (index < 1) index = 1;
  if (size_t(index) > s.size()) return std::string();
  return std::string(s.substr(size_t(index - 1)));
}

void Delete(std::string& s, int index, int count) {
  // Unlike Copy, an index below 1 is not raised to 1: nothing is removed at all.
  if (index < 1 || count <= 0 || size_t(index) > s.size()) return;
  s.erase(size_t(index - 1), size_t(count));
}

void Insert(std::string_view source, std::string& s, int index) {
  if (index < 1) index = 1;
  // Clamped because std::string::insert throws for a position past the end.
  size_t at = std::min(size_t(index - 1), s.size());
  s.insert(at, source);
}

int LastDelimiter(std::string_view delimiters, std::string_view s) {
  size_t p = s.find_last_of(delimiters);
  return p == std::string_view::npos ? 0 : int(p + 1);
}

// ---- Trimming ----------------------------------------------------------------------------------

std::string Trim(std::string_view s) {
  // Both loops stop when b meets e, so text made only of blanks gives "". The comparison goes
  // through U because bytes from 0x80 up would be negative in a signed char and would be trimmed
  // as well.
  size_t b = 0, e = s.size();
  while (b < e && U(s[b]) <= ' ') ++b;
  while (e > b && U(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && U(s[b]) <= ' ') ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && U(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(0, e));
}

// A negative count converted to size_t would ask for an enormous string, so it is caught first.
std::string StringOfChar(char c, int count) { return count > 0 ? std::string(size_t(count), c) : std::string(); }

// ---- Case mapping ------------------------------------------------------------------------------

char UpCase(char c) { return char(AsciiUp(c)); }
char LowCase(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
std::string UpperCase(std::string_view s) { return Map(s, UpCase); }
std::string LowerCase(std::string_view s) { return Map(s, LowCase); }
char AnsiUpperChar(char c) { return char(kAnsiUpper[U(c)]); }
char AnsiLowerChar(char c) { return char(kAnsiLower[U(c)]); }
std::string AnsiUpperCase(std::string_view s) { return Map(s, AnsiUpperChar); }
std::string AnsiLowerCase(std::string_view s) { return Map(s, AnsiLowerChar); }

// ---- Comparison --------------------------------------------------------------------------------

int CompareStr(std::string_view a, std::string_view b) { return CompareFolded(a, b, U); }
bool SameStr(std::string_view a, std::string_view b) { return a == b; }
// Folding to upper case affects the order too: "a" sorts before "_" here (0x41 against 0x5F), but
// after it in CompareStr (0x61 against 0x5F).
int CompareText(std::string_view a, std::string_view b) { return CompareFolded(a, b, AsciiUp); }
bool SameText(std::string_view a, std::string_view b) {
  // Folding keeps the length, so texts of different sizes cannot match and the comparison is
  // skipped.
  return a.size() == b.size() && CompareText(a, b) == 0;
}
int AnsiCompareStr(std::string_view a, std::string_view b) { return CompareStr(a, b); }
int AnsiCompareText(std::string_view a, std::string_view b) { return CompareFolded(a, b, AnsiUp); }
bool AnsiSameStr(std::string_view a, std::string_view b) { return a == b; }
bool AnsiSameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}

// Must use the same fold as AnsiCompareText, on which TAnsiTextEqual rests. If only one of them
// changed, lookups in unordered containers would miss existing keys.
size_t TAnsiTextHash::operator()(std::string_view s) const noexcept {
  // FNV-1a over the folded bytes, so that texts AnsiSameText calls equal hash alike.
  uint64_t h = 14695981039346656037ull;
  for (char c : s) {
    h ^= AnsiUp(c);
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

// ---- Quoting -----------------------------------------------------------------------------------

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

std::string AnsiQuotedStr(std::string_view s, char quote) {
  std::string r;
  r.reserve(s.size() + 2);
  r.push_back(quote);
  for (char c : s) {
    r.push_back(c);
    if (c == quote) r.push_back(quote);
  }
  r.push_back(quote);
  return r;
}

std::string AnsiDequotedStr(std::string_view s, char quote) {
  if (s.empty() || s[0] != quote) return std::string(s);
  std::string r;
  size_t i = 1;
  while (i < s.size()) {
    if (s[i] == quote) {
      // Two quotes in a row stand for one character, so both are skipped and one is kept. With a
      // single quote as delimiter, 'a''b'c gives a'b.
      if (i + 1 < s.size() && s[i + 1] == quote) {
        r.push_back(quote);
        i += 2;
        continue;
      }
      return r;  // closing quote; anything after it is dropped
    }
    r.push_back(s[i++]);
  }
  return r;
}

// ---- Replacing ---------------------------------------------------------------------------------

std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, TReplaceFlags flags) {
  // An empty pattern would match without moving from forward, so the loop would never end with
  // rfReplaceAll.
  if (oldPattern.empty()) return std::string(s);
  std::string hay, needle;
  std::string_view h = s, nd = oldPattern;
  // Only the search uses the folded copies. Folding is byte for byte, so a position found in hay
  // is valid in s, and the pieces copied from s keep their case.
  if (flags & rfIgnoreCase) {
    hay = AnsiUpperCase(s);
    needle = AnsiUpperCase(oldPattern);
    h = hay;
    nd = needle;
  }
  std::string r;
  size_t from = 0;
  while (from <= s.size()) {
    size_t p = h.find(nd, from);
    if (p == std::string_view::npos) break;
    r.append(s.substr(from, p - from));
    r.append(newPattern);
    // Continues behind the match, so matches do not overlap and inserted text is not searched
    // again: replacing every "aa" in "aaa" by "b" gives "ba".
    from = p + nd.size();
    if (!(flags & rfReplaceAll)) break;
  }
  r.append(s.substr(std::min(from, s.size())));
  return r;
}

// ---- Integers ----------------------------------------------------------------------------------

std::string IntToStr(int value) { return ToDec(value); }
std::string IntToStr(long value) { return ToDec(value); }
std::string IntToStr(long long value) { return ToDec(value); }
std::string IntToStr(unsigned value) { return ToDec(value); }
std::string IntToStr(unsigned long value) { return ToDec(value); }
std::string IntToStr(unsigned long long value) { return ToDec(value); }
std::string UIntToStr(UInt64 value) { return ToDec(value); }

// The step through uint32_t keeps a negative int at 8 digits; widening it directly would extend
// the sign to 16.
std::string IntToHex(int value, int digits) { return ToHex(uint32_t(value), digits); }
std::string IntToHex(long value, int digits) { return ToHex(UInt64(value), digits); }
std::string IntToHex(long long value, int digits) { return ToHex(UInt64(value), digits); }
std::string IntToHex(unsigned value, int digits) { return ToHex(value, digits); }
std::string IntToHex(unsigned long value, int digits) { return ToHex(value, digits); }
std::string IntToHex(unsigned long long value, int digits) { return ToHex(value, digits); }

// Leaves value untouched when the text is rejected.
bool TryStrToInt(std::string_view s, Integer& value) {
  bool neg, hex;
  UInt64 mag;
  if (!ParseInteger(s, 0x7FFFFFFFull, 0xFFFFFFFFull, neg, hex, mag)) return false;
  uint32_t bits = uint32_t(mag);
  // Negates in unsigned arithmetic, where nothing can overflow. "-2147483648" has magnitude
  // 0x80000000, which negates to itself and becomes the lowest Integer; "$FFFFFFFF" keeps its bits
  // and becomes -1.
  if (neg) bits = 0u - bits;
  value = Integer(bits);
  return true;
}

Integer StrToInt(std::string_view s) {
  Integer v;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}

Integer StrToIntDef(std::string_view s, Integer defaultValue) {
  Integer v;
  // The default stands in for text that is out of range as well as for text that is no number.
  return TryStrToInt(s, v) ? v : defaultValue;
}

bool TryStrToInt64(std::string_view s, Int64& value) {
  bool neg, hex;
  UInt64 mag;
  if (!ParseInteger(s, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, neg, hex, mag)) return false;
  // Works as in TryStrToInt, at the full 64 bits.
  if (neg) mag = UInt64(0) - mag;
  value = Int64(mag);
  return true;
}

Int64 StrToInt64(std::string_view s) {
  Int64 v;
  if (!TryStrToInt64(s, v)) InvalidInteger(s);
  return v;
}

Int64 StrToInt64Def(std::string_view s, Int64 defaultValue) {
  Int64 v;
  return TryStrToInt64(s, v) ? v : defaultValue;
}

std::string BoolToStr(bool value, bool useBoolStrs) {
  if (useBoolStrs) return value ? "True" : "False";
  return value ? "-1" : "0";
}

// Tries the two words first and then any number, so both output styles of BoolToStr read back. The
// words must match in full, without surrounding blanks. value is unchanged on failure.
bool TryStrToBool(std::string_view s, bool& value) {
  if (SameText(s, "True")) {
    value = true;
    return true;
  }
  if (SameText(s, "False")) {
    value = false;
    return true;
  }
  double d;
  if (TryStrToFloat(s, d)) {
    value = d != 0;
    return true;
  }
  return false;
}

bool StrToBool(std::string_view s) {
  bool v;
  if (!TryStrToBool(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid boolean value");
  return v;
}

bool StrToBoolDef(std::string_view s, bool defaultValue) {
  bool v;
  return TryStrToBool(s, v) ? v : defaultValue;
}

// ---- Format ------------------------------------------------------------------------------------

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args) {
  // The span points into the caller's argument array, which lives until the call is over, so
  // nothing is copied.
  return FormatV(fmt, std::span<const FormatArg>(args.begin(), args.size()), FormatSettings);
}

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args,
                   const TFormatSettings& settings) {
  return FormatV(fmt, std::span<const FormatArg>(args.begin(), args.size()), settings);
}

std::string FormatV(std::string_view fmt, std::span<const FormatArg> args,
                    const TFormatSettings& settings) {
  // A fresh Formatter for each call starts the argument cursor at zero.
  return Formatter(fmt, args, settings).Run();
}
