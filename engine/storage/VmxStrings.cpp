/*
 * Supplies the engine's text operations on single-byte strings (Windows-1252 and code page 850)
 * and on UTF-16 text: length-prefixed strings, case and character classes, collation, wildcard
 * matching, token splitting, number text and HTML entities. The 256-entry tables and UpLatin1 are
 * shared bases, so a change there reaches comparison, identifier tests and conversion together.
 * Several byte and wide functions are thin wrappers around one template, which keeps their answers
 * alike. Positions taken and returned by the search and split functions are 1-based. Nothing is
 * remembered between calls except the random generator of each thread and the error argument
 * SkipNested hands to the error module.
 */
#include "engine/storage/VmxStrings.h"

#include "framework/os/System.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/storage/VmxErrors.h"

// ---- Constant tables -----------------------------------------------------------------------------

namespace {

constexpr std::array<Byte, 256> MakeAccentFoldTable() {
  std::array<Byte, 256> t{};
  // Every byte first stands for itself, and set then overwrites only the accented letters. Codes
  // without a base letter, such as 215 and 247, therefore keep their own value. The case survives
  // the folding: 196 becomes 'A' and 228 becomes 'a'.
  for (int c = 0; c < 256; ++c) t[c] = Byte(c);
  auto set = [&t](int from, int to, char base) {
    for (int c = from; c <= to; ++c) t[c] = Byte(base);
  };
  set(138, 138, 'S');
  set(140, 140, 'O');
  set(154, 154, 's');
  set(156, 156, 'o');
  set(159, 159, 'Y');
  set(192, 198, 'A');
  set(199, 199, 'C');
  set(200, 203, 'E');
  set(204, 207, 'I');
  set(208, 208, 'D');
  set(209, 209, 'N');
  set(210, 214, 'O');
  set(216, 216, 'O');
  set(217, 220, 'U');
  set(221, 221, 'Y');
  set(223, 223, 's');
  set(224, 230, 'a');
  set(231, 231, 'c');
  set(232, 235, 'e');
  set(236, 239, 'i');
  set(240, 240, 'd');
  set(241, 241, 'n');
  set(242, 246, 'o');
  set(248, 248, 'o');
  set(249, 252, 'u');
  set(253, 253, 'y');
  set(255, 255, 'y');
  return t;
}

// The published code page 850 characters of bytes 128-255.
constexpr char16_t Cp850Upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

const std::array<Byte, 256> AccentFoldTable = MakeAccentFoldTable();

// Code page 850 -> Windows-1252: the published mappings, except that the characters Windows-1252
// lacks get a look-alike: OEM glyphs of 15, 20, 21 (sun, pilcrow, section) their Latin-1 twins,
// shades, vertical lines and blocks the broken bar 166, corners and crossings "+", horizontal lines
// "-", dotless i "i", lower half block "_", upper half block the macron 175, double low line "=";
// 255 (no-break space) stays 255.
const std::array<Byte, 256> OemToAnsiTable = {{
      0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14, 164,  // 0
     16,  17,  18,  19, 182, 167,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  // 16
     32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  // 32
     48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  // 48
     64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  // 64
     80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  // 80
     96,  97,  98,  99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,  // 96
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,  // 112
    199, 252, 233, 226, 228, 224, 229, 231, 234, 235, 232, 239, 238, 236, 196, 197,  // 128
    201, 230, 198, 244, 246, 242, 251, 249, 255, 214, 220, 248, 163, 216, 215, 131,  // 144
    225, 237, 243, 250, 241, 209, 170, 186, 191, 174, 172, 189, 188, 161, 171, 187,  // 160
    166, 166, 166, 166, 166, 193, 194, 192, 169, 166, 166,  43,  43, 162, 165,  43,  // 176
     43,  45,  45,  43,  45,  43, 227, 195,  43,  43,  45,  45, 166,  45,  43, 164,  // 192
    240, 208, 202, 203, 200, 105, 205, 206, 207,  43,  43, 166,  95, 166, 204, 175,  // 208
    211, 223, 212, 210, 245, 213, 181, 254, 222, 218, 219, 217, 253, 221, 175, 180,  // 224
    173, 177,  61, 190, 182, 167, 247, 184, 176, 168, 183, 185, 179, 178, 166, 255,  // 240
}};

// Windows-1252 -> code page 850: the published mappings; the typographic characters of 128-159
// that code page 850 lacks become ASCII look-alikes ("_" for the undefined codes, the bullet the
// OEM bullet 7, the daggers box crossings 197 and 206); 255 stays 255.
const std::array<Byte, 256> AnsiToOemTable = {{
      0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14,  15,  // 0
     16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  // 16
     32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  // 32
     48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  // 48
     64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  // 64
     80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  // 80
     96,  97,  98,  99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,  // 96
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,  // 112
     95,  95,  39, 159,  34,  46, 197, 206,  94,  37,  83,  60,  79,  95,  90,  95,  // 128
     95,  39,  39,  34,  34,   7,  45,  45, 126,  84, 115,  62, 111,  95, 122,  89,  // 144
    255, 173, 189, 156, 207, 190, 221, 245, 249, 184, 166, 174, 170, 240, 169, 238,  // 160
    248, 241, 253, 252, 239, 230, 244, 250, 247, 251, 167, 175, 172, 171, 243, 168,  // 176
    183, 181, 182, 199, 142, 143, 146, 128, 212, 144, 210, 211, 222, 214, 215, 216,  // 192
    209, 165, 227, 224, 226, 229, 153, 158, 157, 235, 233, 234, 154, 237, 232, 225,  // 208
    133, 160, 131, 198, 132, 134, 145, 135, 138, 130, 136, 137, 141, 161, 140, 139,  // 224
    208, 164, 149, 162, 147, 228, 148, 246, 155, 151, 163, 150, 129, 236, 231, 255,  // 240
}};

// Bytes below 128 keep their value, so control codes stay control codes and do not turn into
// glyphs. The upper half is indexed from 128: byte 129 reads entry 1, 0x00FC. Unlike
// OemToAnsiTable, this keeps the box and shade characters distinct: 176 gives 0x2591 here and the
// look-alike 166 there.
char16_t Cp850ToUnicode(Byte Ch) { return Ch < 128 ? char16_t(Ch) : Cp850Upper[Ch - 128]; }

// CharToHtmlEntity searches this table from the front by code, so the order carries no meaning,
// but a code must appear only once to have an effect. A character of 128 or more that is not
// listed, such as 231, is written as a numeric reference.
const std::array<THtmlEntity, 51> HtmlEntityTable = {{
    {34, "quot"},    {38, "amp"},     {60, "lt"},      {62, "gt"},      {162, "cslash"},
    {169, "copy"},   {192, "Agrave"}, {200, "Egrave"}, {204, "Igrave"}, {210, "Ograve"},
    {217, "Ugrave"}, {224, "agrave"}, {232, "egrave"}, {236, "igrave"}, {242, "ograve"},
    {249, "ugrave"}, {193, "Aacute"}, {201, "Eacute"}, {205, "Iacute"}, {211, "Oacute"},
    {218, "Uacute"}, {225, "aacute"}, {233, "eacute"}, {237, "iacute"}, {243, "oacute"},
    {250, "uacute"}, {194, "Acirc"},  {202, "Ecirc"},  {206, "Icirc"},  {212, "Ocirc"},
    {219, "Ucirc"},  {226, "acirc"},  {234, "ecirc"},  {238, "icirc"},  {244, "ocirc"},
    {251, "ucirc"},  {196, "Auml"},   {214, "Ouml"},   {220, "Uuml"},   {228, "auml"},
    {246, "ouml"},   {252, "uuml"},   {197, "Aring"},  {229, "aring"},  {198, "AElig"},
    {230, "aelig"},  {209, "Ntilde"}, {241, "ntilde"}, {216, "Oslash"}, {248, "oslash"},
    {223, "szlig"},
}};

// The index is the digit's value; DigitWords relies on that when it looks up d - '0'.
const std::array<const char*, 10> DigitWordTable = {
    {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"}};

// ---- Heap short strings --------------------------------------------------------------------------

PShortStr NewShortStr(std::string_view S) {
  // The length has to fit the one length byte, so longer text is cut without an error. The block
  // holds exactly len + 1 bytes: it has no room to grow in place, and it is the caller's to
  // release with FreeShortStr.
  const std::size_t len = std::min<std::size_t>(S.size(), ShortStrMaxLen);
  PShortStr p = new Byte[len + 1];
  p[0] = Byte(len);
  if (len > 0) std::memcpy(p + 1, S.data(), len);
  return p;
}

// First and Last are 1-based and both included: "ABCDE" with 2 and 4 gives substr(1, 3), "BCD".
// Bounds outside the text are pulled in. An empty range still allocates a block of one length
// byte, so the result is never nullptr and has to be freed like any other.
PShortStr NewSubShortStr(std::string_view S, int First, int Last) {
  if (First < 1) First = 1;
  if (Last > int(S.size())) Last = int(S.size());
  if (Last < First) return NewShortStr({});
  return NewShortStr(S.substr(std::size_t(First - 1), std::size_t(Last - First + 1)));
}

// Matches the new[] of NewShortStr. Setting the caller's pointer to nullptr makes a second call do
// nothing; other copies of the pointer are not reset.
void FreeShortStr(PShortStr& P) {
  delete[] P;
  P = nullptr;
}

// Relies on the length byte: P must point to at least P[0] + 1 readable bytes. Where the size of
// the buffer is known, ReadShortStr applies that limit as well.
std::string ShortStrValue(const Byte* P) {
  if (P == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(P + 1), P[0]);
}

std::string ReadShortStr(const Byte* Buf, std::size_t BufSize) {
  if (Buf == nullptr || BufSize == 0) return {};
  // The stored length is limited to what the buffer can hold behind its length byte: a length byte
  // of 200 in a 21-byte field yields 20 characters.
  const std::size_t len = std::min<std::size_t>(Buf[0], BufSize - 1);
  return std::string(reinterpret_cast<const char*>(Buf + 1), len);
}

void WriteShortStr(Byte* Buf, std::size_t Capacity, std::string_view S) {
  if (Buf == nullptr || Capacity == 0) return;
  // Capacity includes the length byte, so a field of 11 bytes takes at most 10 characters. Bytes
  // behind the new text keep their old content.
  const std::size_t len = std::min({S.size(), Capacity - 1, std::size_t(ShortStrMaxLen)});
  Buf[0] = Byte(len);
  if (len > 0) std::memcpy(Buf + 1, S.data(), len);
}

// ---- Wide short strings --------------------------------------------------------------------------

int WideShortLength(const TVmxWideShortString& S) { return std::min<int>(S.Length, ShortStrMaxLen); }

// Changes the length only. After lengthening, the added positions show whatever Chars already held
// there, so the caller fills them itself. Values outside 0 to ShortStrMaxLen are clamped.
void SetWideShortLength(TVmxWideShortString& S, int Length) {
  S.Length = Word(std::clamp(Length, 0, ShortStrMaxLen));
}

int WideShortCharPos(char16_t Ch, const TVmxWideShortString& S) {
  const int len = WideShortLength(S);
  for (int i = 0; i < len; ++i)
    if (S.Chars[i] == Ch) return i + 1;
  return 0;
}

std::u16string WideShortToWStr(const TVmxWideShortString& S) {
  return std::u16string(S.Chars, std::size_t(WideShortLength(S)));
}

void WStrToWideShort(TVmxWideShortString& Dest, std::u16string_view S, int MaxLen) {
  // The size is limited while it is still unsigned, so the cast to int cannot overflow on very
  // long text. MaxLen is then applied, with a negative one counting as 0: 300 characters with
  // MaxLen 40 store 40.
  const int len = std::clamp(int(std::min<std::size_t>(S.size(), ShortStrMaxLen)), 0,
                             std::clamp(MaxLen, 0, ShortStrMaxLen));
  Dest.Length = Word(len);
  std::copy_n(S.data(), len, Dest.Chars);
}

void CopyWideShort(TVmxWideShortString& Dest, const TVmxWideShortString& Source) {
  CopyWideShortMax(Dest, Source, ShortStrMaxLen);
}

void CopyWideShortMax(TVmxWideShortString& Dest, const TVmxWideShortString& Source, int MaxLen) {
  const int len = std::min(WideShortLength(Source), std::clamp(MaxLen, 0, ShortStrMaxLen));
  // With the same object on both sides there is nothing to move, and copy_n does not allow a
  // destination inside its source range. Setting the length below is then enough to shorten the
  // string in place.
  if (&Dest != &Source) std::copy_n(Source.Chars, len, Dest.Chars);
  Dest.Length = Word(len);
}

// MaxLen does not count the terminator: a MaxLen of 10 needs room for 11 characters at Dest. With
// MaxLen 0 or less only the terminator is written.
void WideShortToPWideChar(char16_t* Dest, const TVmxWideShortString& Source, int MaxLen) {
  if (Dest == nullptr) return;
  const int len = std::min(WideShortLength(Source), std::max(MaxLen, 0));
  std::copy_n(Source.Chars, len, Dest);
  Dest[len] = 0;
}

// The stored form is a 16-bit length followed by ShortStrMaxLen 16-bit units, low byte first. The
// whole fixed size of 2 + 2 * ShortStrMaxLen bytes is read whatever the length says, so Src must
// provide it. Assembling the values byte by byte makes the result independent of alignment and of
// the machine's byte order.
void ReadWideShort(const Byte* Src, TVmxWideShortString& Dest) {
  Dest.Length = Word(std::min(Src[0] | (Src[1] << 8), ShortStrMaxLen));
  for (int i = 0; i < ShortStrMaxLen; ++i)
    Dest.Chars[i] = char16_t(Src[2 + 2 * i] | (Src[3 + 2 * i] << 8));
}

// The counterpart of ReadWideShort, with the same fixed size and byte order. The units behind the
// length are written too, so Dest must have room for all 2 + 2 * ShortStrMaxLen bytes even for an
// empty string.
void WriteWideShort(Byte* Dest, const TVmxWideShortString& Src) {
  const Word len = Word(WideShortLength(Src));
  Dest[0] = Byte(len & 0xFF);
  Dest[1] = Byte(len >> 8);
  for (int i = 0; i < ShortStrMaxLen; ++i) {
    Dest[2 + 2 * i] = Byte(Src.Chars[i] & 0xFF);
    Dest[3 + 2 * i] = Byte(Src.Chars[i] >> 8);
  }
}

// ---- Character classes and case ------------------------------------------------------------------

namespace {

// In these ranges a small letter lies 32 above its capital. 247 is left out because it is the
// division sign, and 247 - 32 would give the multiplication sign 215. 255 has its capital at 159,
// outside the pattern, and 223 has no capital here and stays as it is.
constexpr unsigned UpLatin1(unsigned c) {
  if ((c >= 'a' && c <= 'z') || (c >= 224 && c <= 246) || (c >= 248 && c <= 254)) return c - 32;
  if (c == 255) return 159;
  return c;
}

// Expects a character that has been through UpLatin1; a small letter is refused. Of the letters
// above 127 only 196, 214, 220 and 223 count, so 233 (raised to 201) is no identifier character,
// while '-' and '@' are.
constexpr bool IsIdentUpper(unsigned c) {
  return c == '-' || (c >= '0' && c <= '9') || c == '@' || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == 196 || c == 214 || c == 220 || c == 223;
}

}  // namespace

// The cast to Byte comes first because char may be signed: 228 would otherwise arrive as a
// negative number and miss every range.
char UpCaseLatin1(char Ch) { return char(UpLatin1(Byte(Ch))); }

char16_t UpCaseLatin1W(char16_t Ch) { return Ch < 256 ? char16_t(UpLatin1(Ch)) : Ch; }

char16_t LowCaseLatin1W(char16_t Ch) {
  // The reverse of UpLatin1: 215 is skipped as the multiplication sign, the range ends at 222
  // because 223 is already a small letter, and 159 goes back to 255 below.
  if ((Ch >= 'A' && Ch <= 'Z') || (Ch >= 192 && Ch <= 214) || (Ch >= 216 && Ch <= 222))
    return char16_t(Ch + 32);
  if (Ch == 159) return 255;
  return Ch;
}

void UpperCaseShort(std::string& S) {
  for (char& c : S) c = UpCaseLatin1(c);
}

void UpperCaseLatin1W(std::u16string& S) {
  for (char16_t& c : S) c = UpCaseLatin1W(c);
}

void LowerCaseLatin1W(std::u16string& S) {
  for (char16_t& c : S) c = LowCaseLatin1W(c);
}

bool IsIdentChar(char Ch) { return IsIdentUpper(UpLatin1(Byte(Ch))); }

bool IsIdentCharW(char16_t Ch) { return Ch < 256 && IsIdentUpper(UpLatin1(Ch)); }

// Wider than IsIdentCharW: every character from 256 up counts as part of a word, so Greek or
// Cyrillic text is not broken up at each letter.
bool IsWordCharW(char16_t Ch) { return Ch >= 256 || IsIdentCharW(Ch); }

// Accepts A to Z in either case and the letters 196, 214, 220 and 223 with their small forms.
// Other accented letters and everything from 256 up give False.
bool IsLetterW(char16_t Ch) {
  if (Ch >= 256) return false;
  const unsigned u = UpLatin1(Ch);
  return (u >= 'A' && u <= 'Z') || u == 196 || u == 214 || u == 220 || u == 223;
}

bool IsDigitChar(char Ch) { return Ch >= '0' && Ch <= '9'; }

bool IsListSeparator(char Ch) { return Ch == ' ' || Ch == ',' || Ch == ';'; }

bool CharInList(char Ch, std::string_view List) {
  // Only the first 20 characters of List are looked at; a longer list is accepted, but its rest
  // has no effect.
  return List.substr(0, 20).find(Ch) != std::string_view::npos;
}

// Small and capital umlauts both give capital pairs, and other characters keep their case. The
// result has two characters, one, or none at all for '-'.
std::string ExpandUmlaut(char Ch) {
  switch (Byte(Ch)) {
    case 196:
    case 228:
      return "AE";
    case 214:
    case 246:
      return "OE";
    case 220:
    case 252:
      return "UE";
    case 223:
      return "SS";
    case '-':
      return {};
    default:
      return std::string(1, Ch);
  }
}

void ExpandUmlauts(std::string& S, int MaxLen) {
  std::string out;
  out.reserve(S.size());
  for (char c : S) out += ExpandUmlaut(c);
  // The cut comes after the expansion, because one character can become two: "Müller" grows to
  // "MUEller", and MaxLen 5 leaves "MUEll". A pair that straddles the limit loses its second
  // letter.
  if (int(out.size()) > std::max(MaxLen, 0)) out.resize(std::size_t(std::max(MaxLen, 0)));
  S = std::move(out);
}

// ---- Code pages ----------------------------------------------------------------------------------

char OemToAnsiChar(char Ch) { return char(OemToAnsiTable[Byte(Ch)]); }
char AnsiToOemChar(char Ch) { return char(AnsiToOemTable[Byte(Ch)]); }

void OemToAnsiShort(std::string& S) {
  for (char& c : S) c = OemToAnsiChar(c);
}

// Converts in place up to the terminating zero. The table gives 0 for no other byte, so the text
// keeps its length.
void OemToAnsiPChar(char* P) {
  if (P == nullptr) return;
  for (; *P != '\0'; ++P) *P = OemToAnsiChar(*P);
}

void AnsiToOemShort(std::string& S) {
  for (char& c : S) c = AnsiToOemChar(c);
}

// Characters from 256 up have no place in the 256-entry table and pass unchanged; the test also
// keeps the index in range.
void OemToAnsiWide(std::u16string& S) {
  for (char16_t& c : S)
    if (c < 256) c = OemToAnsiTable[c];
}

void AnsiToOemWide(std::u16string& S) {
  for (char16_t& c : S)
    if (c < 256) c = AnsiToOemTable[c];
}

// ---- Collation -----------------------------------------------------------------------------------

namespace {

// One side of a comparison while it is walked: its position, the position of its last folded
// accent, and the sharp-s toggle that makes one 223 read as "s" twice.
struct TCollateSide {
  Integer Pos = 0;
  // -1 means no accent folded yet. It lies below every real position, so a side without accents
  // sorts first in the final tie-break.
  Integer AccentPos = -1;
  bool SharpS = false;
};

// Called only for characters that differ. Besides returning the folded value it changes side: it
// records the accent position or steps back for a sharp s. '^' sorts as a blank.
template <bool Wide>
unsigned FoldForCollation(unsigned c, TCollateSide& side) {
  if (c == '^') return ' ';
  if (c == 223) {
    // The first time a sharp s differs it reads as "s" and the position steps back, so the same
    // character is read again and yields the second "s".
    if (!side.SharpS) {
      side.SharpS = true;
      // The caller's common increment brings the position back to the same sharp s. For "straße"
      // against "strasse", 223 at position 4 meets the first "s", position 4 is read again against
      // the second, and both sides then reach "e"; the result is 0, since a sharp s leaves no
      // accent position.
      --side.Pos;
    } else {
      side.SharpS = false;
    }
    return 's';
  }
  // Bytes cannot exceed 255 and need no upper limit. Wide characters do, or they would index past
  // the 256 entries; the wide form leaves 255 unfolded as well.
  if (c >= 128 && (!Wide || c <= 254)) {
    side.AccentPos = side.Pos;
    return AccentFoldTable[c];
  }
  return c;
}

// Returns -1, 0 or 1. After the common beginning, only differing characters are folded and
// compared. If none decides, the side with text left over is greater, and at equal length the
// accent positions decide. U makes the characters unsigned, so codes from 128 up sort above ASCII.
template <bool Wide, typename C>
Integer CollateImpl(const C* S1, const C* S2, Integer Len1, Integer Len2, Byte Flags) {
  using U = std::make_unsigned_t<C>;
  if (S1 == nullptr || Len1 < 0) Len1 = 0;
  if (S2 == nullptr || Len2 < 0) Len2 = 0;
  // A star at the end of either text turns the comparison into one of beginnings: the star is
  // dropped and the other text is cut to the remaining length. "MUL*" against "MULLER" compares 3
  // characters with 3 and gives 0.
  if (Flags & CollateTrailingStar) {
    const Integer initialLen2 = Len2;
    if (Len1 > 0 && S1[Len1 - 1] == C('*')) {
      --Len1;
      Len2 = std::min(Len2, Len1);
    }
    // The star of S2 counts only if the first step has not already cut S2 short. "AB*" against
    // "ABCD*" leaves 2 and 2 characters, and this step is skipped; "ABCD*" against "AB*" comes
    // here with Len2 still 3 and also ends with 2 and 2.
    if (initialLen2 > 0 && S2[initialLen2 - 1] == C('*') && Len2 == initialLen2) {
      --Len2;
      Len1 = std::min(Len1, Len2);
    }
  }
  const bool caseSensitive = (Flags & CollateCaseSensitive) != 0;
  TCollateSide s1, s2;
  // Equal characters are never folded and change nothing: the common beginning (most of two
  // neighbouring keys) is passed over eight bytes at a time.
  const Integer common = std::min(Len1, Len2);
  Integer same = 0;
  if constexpr (sizeof(C) == 1) {
    for (; same + 8 <= common; same += 8) {
      std::uint64_t w1, w2;
      // memcpy because the texts may start at any address, where a direct 64-bit load is not
      // allowed. A block that differs is left to the loop below, which finds the exact character;
      // it also handles the last fewer than eight.
      std::memcpy(&w1, S1 + same, 8);
      std::memcpy(&w2, S2 + same, 8);
      if (w1 != w2) break;
    }
  }
  while (same < common && S1[same] == S2[same]) ++same;
  // An accent in the skipped part is the same on both sides, so leaving AccentPos at -1 for both
  // does not influence the tie-break.
  s1.Pos = s2.Pos = same;
  unsigned a = 0, b = 0;
  bool differ = false;
  while (s1.Pos < Len1 && s2.Pos < Len2) {
    a = U(S1[s1.Pos]);
    b = U(S2[s2.Pos]);
    if (a == b) {  // equal characters are never folded
      ++s1.Pos;
      ++s2.Pos;
      continue;
    }
    a = FoldForCollation<Wide>(a, s1);
    b = FoldForCollation<Wide>(b, s2);
    // The case is raised after folding, so an accented small letter has already become a plain one
    // and the a to z test covers it.
    if (!caseSensitive) {
      if (a >= 'a' && a <= 'z') a -= 32;
      if (b >= 'a' && b <= 'z') b -= 32;
      if (Wide) {
        a &= 0xFF;
        b &= 0xFF;
      }
    }
    if (a != b) {
      differ = true;
      break;
    }
    ++s1.Pos;
    ++s2.Pos;
  }
  if (differ) return a < b ? -1 : 1;
  // One text is used up, and the one with characters left is greater. This also settles a
  // half-read sharp s: "ß" against "s" matches once, its position still points at the sharp s, and
  // the result is 1.
  if (s1.Pos < Len1) return 1;
  if (s2.Pos < Len2) return -1;
  // Equal after folding: the side whose last folded accent lies further left (or that has none)
  // sorts first, so "Muller" < "Müller".
  if (s1.AccentPos < s2.AccentPos) return -1;
  if (s1.AccentPos > s2.AccentPos) return 1;
  return 0;
}

}  // namespace

Integer CollateBuf(const char* S1, const char* S2, Integer Len1, Integer Len2, Byte Flags) {
  return CollateImpl<false>(S1, S2, Len1, Len2, Flags);
}

Integer CollateBufW(const char16_t* S1, const char16_t* S2, Integer Len1, Integer Len2, Byte Flags) {
  return CollateImpl<true>(S1, S2, Len1, Len2, Flags);
}

// Ignores case and honours a trailing star on either side. A result of 0 therefore does not mean
// identical text: "abc" equals "ABC", and "AB*" equals whatever begins with "AB".
Integer CollateText(std::string_view S1, std::string_view S2) {
  return CollateBuf(S1.data(), S2.data(), Integer(S1.size()), Integer(S2.size()), CollateTrailingStar);
}

Integer CollateTextW(std::u16string_view S1, std::u16string_view S2) {
  return CollateBufW(S1.data(), S2.data(), Integer(S1.size()), Integer(S2.size()), CollateTrailingStar);
}

// The fold table is indexed by Windows-1252 codes, so code page 850 text has to be converted
// before it is compared. The conversion runs on the caller's strings themselves, so S1 and S2 must
// be two different objects.
Integer CollateOemText(std::string& S1, std::string& S2) {
  OemToAnsiShort(S1);
  OemToAnsiShort(S2);
  const Integer result = CollateText(S1, S2);
  AnsiToOemShort(S1);
  AnsiToOemShort(S2);
  return result;
}

// ---- Matching and searching ----------------------------------------------------------------------

namespace {

// Match[i] tells whether the subject from position i matches the mask from position j; the table is
// filled for j from the end of the mask backwards. This gives the same answers as trying the rest of
// the mask at every position after each star, without its exponential time and deep recursion on
// hostile masks. The end rules: a used-up subject matches only a used-up mask or a single
// remaining "*"; a star that is the last mask character matches any rest; another star tries the
// rest of the mask at every subject position from the current one to the last.
template <typename C, typename UpFn>
bool MatchImpl(std::basic_string_view<C> subject, std::basic_string_view<C> mask, bool caseSensitive,
               UpFn up) {
  // An empty mask accepts every subject. The table alone would accept only an empty one, because
  // its starting column allows a used-up mask only at the end of the subject.
  if (mask.empty()) return true;
  const std::size_t n = subject.size();
  const std::size_t m = mask.size();
  // Two columns are enough, since column j depends only on column j + 1. For "ABC" and "A*C", the
  // 'C' column is set at position 2, the star spreads that to 0, 1 and 2, and 'A' at position 0
  // finds position 1 set: a match.
  std::vector<char> next(n + 1), cur(n + 1);
  for (std::size_t i = 0; i < n; ++i) next[i] = 0;  // column j = m: mask used up
  next[n] = 1;
  for (std::size_t jj = m; jj-- > 0;) {
    const C mc = mask[jj];
    // A used-up subject is accepted only by a star that ends the mask: "AB" matches "AB*", but
    // neither "AB?" nor "AB**".
    cur[n] = (jj == m - 1 && mc == C('*')) ? 1 : 0;
    if (mc == C('*')) {
      if (jj == m - 1) {
        for (std::size_t i = 0; i < n; ++i) cur[i] = 1;
      } else {
        // Collects whether the rest of the mask matches at this or a later position. Walking from
        // the end lets one pass answer it for every i. next[n] is left out, following the end rule
        // above.
        char any = 0;
        for (std::size_t i = n; i-- > 0;) {
          any = any || next[i];
          cur[i] = any;
        }
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        const bool same = mc == C('?') || subject[i] == mc ||
                          (!caseSensitive && up(subject[i]) == up(mc));
        cur[i] = same ? next[i + 1] : 0;
      }
    }
    // The finished column becomes the one to the right for the next mask character. After the last
    // swap next holds column 0, which is why the answer is read from next[0].
    std::swap(cur, next);
  }
  return next[0] != 0;
}

}  // namespace

bool MatchWildcardsW(std::u16string_view Subject, std::u16string_view Mask, bool CaseSensitive) {
  return MatchImpl<char16_t>(Subject, Mask, CaseSensitive, [](char16_t c) { return UpCaseLatin1W(c); });
}

bool MatchWildcards(std::string_view Subject, std::string_view Mask, bool CaseSensitive) {
  return MatchImpl<char>(Subject, Mask, CaseSensitive, [](char c) { return UpCaseLatin1(c); });
}

int CharPos(char Ch, std::string_view S) {
  const auto p = S.find(Ch);
  return p == std::string_view::npos ? 0 : int(p) + 1;
}

int DotPos(std::string_view S) { return CharPos('.', S); }

// Returns the length plus 1 when nothing is found, so From up to the result minus 1 is the piece
// before the separator in either case. For ',' in "ab,cd", From 1 gives 3 and From 4 gives 6.
int ScanCharFrom(char Ch, std::string_view S, int From) {
  const int len = int(S.size());
  if (From < 1) From = 1;
  if (From > len) return len + 1;
  const auto p = S.find(Ch, std::size_t(From - 1));
  return p == std::string_view::npos ? len + 1 : int(p) + 1;
}

// Returns 0 when nothing is found, unlike ScanCharFrom. An empty Sub is never found, although
// std::string_view::find would report a hit.
int PosFrom(std::string_view Sub, std::string_view S, int From) {
  if (From < 1) From = 1;
  if (Sub.empty() || From > int(S.size())) return 0;
  const auto p = S.find(Sub, std::size_t(From - 1));
  return p == std::string_view::npos ? 0 : int(p) + 1;
}

bool PathInList(std::string_view List, std::string_view Path, bool AllowAuto, bool IsRemote) {
  std::size_t i = 0;
  while (i < List.size()) {
    while (i < List.size() && IsListSeparator(List[i])) ++i;
    std::size_t j = i;
    while (j < List.size() && !IsListSeparator(List[j])) ++j;
    if (j > i) {
      const std::string_view entry = List.substr(i, j - i);
      // An entry covers each path that begins with exactly its characters, case included. If the
      // path is shorter than the entry, substr yields the shorter text and the comparison fails.
      if (Path.substr(0, entry.size()) == entry) return true;
      // The entry "AUTO", in capitals, accepts any path, but only when the caller allows it and
      // reports the path as remote.
      if (AllowAuto && IsRemote && entry == "AUTO") return true;
    }
    i = j;
  }
  return false;
}

bool IsNetworkDrive(std::string_view Path) {
  // A "\\server\share" name is always remote; any other path is remote when the folder it lies in
  // is on a network file system (NFS, SMB and the like), as the operating-system layer tells.
  auto isSlash = [](char c) { return c == '\\' || c == '/'; };
  if (Path.size() > 2 && isSlash(Path[0]) && isSlash(Path[1]) && !isSlash(Path[2])) return true;
  if (Path.empty()) return false;
  return IsNetworkPath(std::string(Path));
}

// ---- Editing in place ----------------------------------------------------------------------------

namespace {

template <typename S, typename C>
void TrimLeftT(S& s, C ch) {
  std::size_t k = 0;
  while (k < s.size() && s[k] == ch) ++k;
  s.erase(0, k);
}

template <typename S, typename C>
void TrimRightT(S& s, C ch) {
  std::size_t k = s.size();
  while (k > 0 && s[k - 1] == ch) --k;
  s.resize(k);
}

// Exchanges the parts around the first caret: "AB^C" becomes "C^AB", and "A^B^C" becomes "B^C^A",
// because later carets stay in the part moved to the front. Text without a caret is unchanged.
template <typename S>
void SwapAtCaretT(S& s) {
  const auto p = s.find(typename S::value_type('^'));
  if (p == S::npos) return;
  S out = s.substr(p + 1);
  out.push_back(typename S::value_type('^'));
  out.append(s, 0, p);
  s = std::move(out);
}

}  // namespace

void TrimLeftChar(std::string& S, char Ch) { TrimLeftT(S, Ch); }
void TrimLeftCharW(std::u16string& S, char16_t Ch) { TrimLeftT(S, Ch); }
void TrimRightChar(std::string& S, char Ch) { TrimRightT(S, Ch); }
void TrimRightCharW(std::u16string& S, char16_t Ch) { TrimRightT(S, Ch); }

void TrimBlanksShort(std::string& S, int MaxLen) {
  TrimRightT(S, ' ');
  TrimLeftT(S, ' ');
  // Trimming first means that blanks at the ends do not use up MaxLen. The cut itself can leave a
  // blank at the end again: "AB C" with MaxLen 3 gives "AB ".
  if (int(S.size()) > std::max(MaxLen, 0)) S.resize(std::size_t(std::max(MaxLen, 0)));
}

void ReplaceCharShort(std::string& S, char Old, char New) { std::replace(S.begin(), S.end(), Old, New); }
void ReplaceCharAnsi(std::string& S, char Old, char New) { std::replace(S.begin(), S.end(), Old, New); }
void ReplaceCharW(std::u16string& S, char16_t Old, char16_t New) {
  std::replace(S.begin(), S.end(), Old, New);
}

void ReplaceAllW(std::u16string& S, std::u16string_view Old, std::u16string_view New) {
  // The search runs on the wide text itself and the whole text survives: matching on an 8-bit
  // rendering would let distinct characters outside Windows-1252 match each other, and a short-string
  // tail would silently drop everything after 255 characters.
  if (Old.empty()) return;
  std::u16string out;
  out.reserve(S.size());
  std::size_t from = 0;
  for (;;) {
    const std::size_t p = S.find(Old, from);
    if (p == std::u16string::npos) break;
    out.append(S, from, p - from);
    out.append(New);
    // The search goes on behind the replaced piece in the source and does not look at inserted
    // text. The loop therefore ends even when New contains Old, and "aaaa" with "aa" replaced by
    // "a" gives "aa".
    from = p + Old.size();
  }
  out.append(S, from, std::u16string::npos);
  S = std::move(out);
}

void SwapAtCaret(std::string& S, int MaxLen) {
  SwapAtCaretT(S);
  if (int(S.size()) > std::max(MaxLen, 0)) S.resize(std::size_t(std::max(MaxLen, 0)));
}

void SwapAtCaretW(std::u16string& S) { SwapAtCaretT(S); }

void SwapAtCaretWideShort(TVmxWideShortString& S) {
  std::u16string w = WideShortToWStr(S);
  SwapAtCaretT(w);
  // Swapping keeps the number of characters, so the text fits again and nothing is cut here.
  WStrToWideShort(S, w);
}

int PrintableLength(std::string_view S) {
  return int(std::count_if(S.begin(), S.end(), [](char c) { return Byte(c) > 31; }));
}

// Removes bytes from the end until at most Width printable ones remain, and returns their number
// in Printable. Control bytes (31 and below) take no width: from 'A', 'B', 1, 'C' with Width 2
// only 'C' goes, and the control byte stays.
void CutToWidth(std::string& S, int Width, int& Printable) {
  Width = std::max(Width, 0);
  Printable = PrintableLength(S);
  while (Printable > Width && !S.empty()) {
    if (Byte(S.back()) > 31) --Printable;
    S.pop_back();
  }
}

void PadRightShort(std::string& S, int Width, char Fill) {
  Width = std::clamp(Width, 0, ShortStrMaxLen);
  int printable = 0;
  CutToWidth(S, Width, printable);
  // CutToWidth leaves printable at or below Width, so the difference cannot be negative. Text
  // wider than Width has been shortened by then: this sets a width and does not merely fill up.
  S.append(std::size_t(Width - printable), Fill);
  if (S.size() > std::size_t(ShortStrMaxLen)) S.resize(ShortStrMaxLen);
}

void PadLeftShort(std::string& S, int Width, char Fill) {
  Width = std::clamp(Width, 0, ShortStrMaxLen);
  int printable = 0;
  CutToWidth(S, Width, printable);
  S.insert(0, std::size_t(Width - printable), Fill);
  // Control bytes add length without width, so the string can exceed the short-string limit
  // although its printable part fits. The surplus is taken from the end of the text, not from the
  // fill.
  if (S.size() > std::size_t(ShortStrMaxLen)) S.resize(ShortStrMaxLen);
}

// ---- Splitting and scanning ----------------------------------------------------------------------

bool ExtractToken(std::string_view S, char Sep, char Quote, std::string& Token, int& Pos) {
  const int len = int(S.size());
  if (Pos < 1 || Pos > len) return false;
  int k = Pos;
  bool inside = false;
  while (k <= len) {
    const char c = S[std::size_t(k - 1)];
    // Quotes only switch separator recognition off and on; they stay in the token. With ';' and
    // '"', the text A;"B;C";D yields A, then "B;C" with its quotes, then D, while Pos goes 1, 3,
    // 9, 10.
    if (c == Quote)
      inside = !inside;
    else if (c == Sep && !inside)
      break;
    ++k;
  }
  // An empty token gives False with Token and Pos unchanged, the same result as at the end of the
  // text. In "A,,B" the second call stops at Pos 3; a caller that wants to go on has to step over
  // the separator itself.
  if (k == Pos) return false;
  Token.assign(S.substr(std::size_t(Pos - 1), std::size_t(k - Pos)));
  Pos = k <= len ? k + 1 : len + 1;
  return true;
}

bool ExtractTokenShort(std::string_view S, char Sep, char Quote, std::string& Token, int& Pos,
                       int MaxLen) {
  // A local token keeps the caller's Token untouched when nothing is extracted. Cutting to MaxLen
  // does not affect Pos, which has already moved past the whole token.
  std::string token;
  if (!ExtractToken(S, Sep, Quote, token, Pos)) return false;
  MaxLen = std::clamp(MaxLen, 0, ShortStrMaxLen);
  if (int(token.size()) > MaxLen) token.resize(std::size_t(MaxLen));
  Token = std::move(token);
  return true;
}

namespace {

// The bytes an identifier of ExtractIdentifier is made of: the identifier characters and '.'.
// Column names go through it at every definition of a cursor's columns, so the test is one look-up.
struct TIdentifierBytes {
  bool In[256] = {};
  constexpr TIdentifierBytes() {
    for (unsigned c = 0; c < 256; ++c) In[c] = IsIdentUpper(UpLatin1(c)) || c == '.';
  }
};
constexpr TIdentifierBytes IdentifierBytes;

}  // namespace

// Takes the longest beginning made of identifier characters and dots, and gives an empty string
// when the first character is neither. The rest of S is ignored: "Name_ X" gives "Name".
std::string ExtractIdentifier(std::string_view S) {
  std::size_t k = 0;
  while (k < S.size() && IdentifierBytes.In[Byte(S[k])]) ++k;
  // Trailing '_' go before the cut at 40 characters, as they always did.
  while (k > 0 && S[k - 1] == '_') --k;
  return std::string(S.substr(0, std::min<std::size_t>(k, 40)));
}

namespace {

// The size of the stack array of expected closing brackets; opening one more bracket returns error
// 60 before anything is written past its end.
constexpr int MaxNestingLevels = 100;

// Moves pos over one unit: a quoted literal, a bracketed group with all it contains, or a single
// character. From 1 in "(a[1])+b" it stops at 7. Returns 0, or 56 for an unbalanced quote or
// bracket and 60 for too deep nesting, with the error argument set.
template <typename C>
SmallInt SkipNestedT(std::basic_string_view<C> s, int& pos) {
  char expected[MaxNestingLevels];
  int depth = 0;
  const int len = int(s.size());
  if (pos < 1) pos = 1;
  while (pos <= len) {
    const C c = s[std::size_t(pos - 1)];
    if (c == C('\'') || c == C('"')) {
      // Quotes have no escapes: the group ends at the next quote of the same kind.
      const auto close = s.find(c, std::size_t(pos));
      if (close == std::basic_string_view<C>::npos) {
        pos = len + 1;
        SetEngineErrorArgument(std::string(1, char(c)));
        return 56;
      }
      // close counts from 0, so close + 1 is the 1-based position of the closing quote; the common
      // increment below then steps behind it.
      pos = int(close) + 1;
    } else if (c == C('(') || c == C('[') || c == C('{')) {
      if (depth == MaxNestingLevels) {
        SetEngineErrorArgument({});
        return 60;
      }
      expected[depth++] = c == C('(') ? ')' : c == C('[') ? ']' : '}';
    } else if (c == C(')') || c == C(']') || c == C('}')) {
      // Closing brackets must come in the reverse order of the opening ones. On a mismatch pos
      // stays on the offending bracket and the error argument names the one expected, or is empty
      // when none was open.
      if (depth == 0 || C(expected[depth - 1]) != c) {
        SetEngineErrorArgument(depth == 0 ? std::string() : std::string(1, expected[depth - 1]));
        return 56;
      }
      --depth;
    } else if (c == C('^')) {
      ++pos;  // the following character is taken literally
    }
    ++pos;
    if (depth == 0) {
      // A '^' as the last character has advanced pos twice, to len + 2; the limit brings it back
      // to the position just behind the text.
      pos = std::min(pos, len + 1);
      return 0;
    }
  }
  pos = len + 1;
  // Depth 0 is possible here only when pos was already behind the text on entry, which is no
  // error. Otherwise a group was left open, and the innermost missing bracket is reported.
  if (depth == 0) return 0;
  SetEngineErrorArgument(std::string(1, expected[depth - 1]));
  return 56;
}

}  // namespace

SmallInt SkipNested(std::string_view S, int& Pos) { return SkipNestedT<char>(S, Pos); }
SmallInt SkipNestedW(std::u16string_view S, int& Pos) { return SkipNestedT<char16_t>(S, Pos); }

// A literal cannot hold its own delimiter, so each segment is enclosed in the kind of quote it
// does not contain, and segments are joined with '+'. The text a'b"c becomes "a'b"+'"c'.
std::u16string QuoteLiteralW(std::u16string_view S) {
  if (S.empty()) return u"''";
  std::u16string out;
  std::u16string segment;
  char16_t delimiter = u'\'';
  char16_t quoteKind = 0;  // the quote character the current segment holds, 0 = none yet
  auto closeSegment = [&] {
    out.push_back(delimiter);
    out.append(segment);
    out.push_back(delimiter);
    segment.clear();
  };
  for (const char16_t c : S) {
    const bool isQuote = c == u'\'' || c == u'"';
    if (isQuote && quoteKind != 0 && c != quoteKind) {
      // The segment must be closed before the delimiter changes, because closeSegment uses the
      // current one. Clearing quoteKind then lets the next test choose the delimiter for the new
      // segment.
      closeSegment();
      out.push_back(u'+');
      quoteKind = 0;
    }
    if (isQuote && quoteKind == 0) {
      quoteKind = c;
      delimiter = c == u'\'' ? u'"' : u'\'';
    }
    segment.push_back(c);
  }
  closeSegment();
  return out;
}

// ---- Text for numbers and values -----------------------------------------------------------------

namespace {

bool NonFiniteText(double x, std::string& out) {
  if (std::isnan(x)) {
    out = "NAN";
    return true;
  }
  if (std::isinf(x)) {
    out = x < 0 ? "-INF" : "INF";
    return true;
  }
  return false;
}

std::string FixedText(double x, int decimals) {
  std::string out;
  if (NonFiniteText(x, out)) return out;
  // The first call only measures, since a large double can have hundreds of digits. The buffer
  // gets one more byte for the terminator and loses it afterwards. printf takes the decimal point
  // from the C locale, and FormatFloatShort looks for '.'.
  const int n = std::snprintf(nullptr, 0, "%.*f", decimals, x);
  out.resize(std::size_t(n) + 1);
  std::snprintf(out.data(), out.size(), "%.*f", decimals, x);
  out.resize(std::size_t(n));
  return out;
}

}  // namespace

std::string FloatToFixed15(double X) { return FixedText(X, 15); }

void FloatToPCharFixed15(char* Dest, int MaxLen, double X) {
  if (Dest == nullptr) return;
  const std::string s = FloatToFixed15(X);
  // MaxLen does not count the terminator, so Dest needs MaxLen + 1 bytes.
  const std::size_t len = std::min(s.size(), std::size_t(std::max(MaxLen, 0)));
  std::memcpy(Dest, s.data(), len);
  Dest[len] = '\0';
}

std::string FloatToPlainStr(double X) {
  std::string out;
  if (NonFiniteText(X, out)) return out;
  // Whole numbers are printed without decimals. The test for 0 also catches negative zero, which
  // would print as "-0".
  if (X == std::trunc(X)) return X == 0 ? "0" : FixedText(X, 0);
  // Integer digits of the printed value, sign not counted.
  const std::string whole = FixedText(std::fabs(std::trunc(X)), 0);
  const int intDigits = std::min(int(whole.size()), 15);
  // Integer digits and decimals share 15 digits. 1234.5 has 4 integer digits, is printed with 11
  // decimals and loses its trailing zeros to give "1234.5"; the 0 of 0.25 counts as one digit.
  const int decimals = 15 - intDigits;
  out = FixedText(X, decimals);
  // Without decimals the trailing zeros belong to the integer part: 100000000000000.5 prints as 15
  // digits, and stripping them would leave "1".
  if (decimals > 0) {
    while (!out.empty() && out.back() == '0') out.pop_back();
  }
  return out;
}

std::string FormatFloatShort(int Width, int Decimals, char ThousandSep, char DecimalSep, char Fill,
                             double X) {
  const int decimals = std::clamp(Decimals, 0, 11);
  std::string s = FixedText(X, decimals);
  const auto point = s.find('.');
  if (decimals > 0 && point != std::string::npos) s[point] = DecimalSep;
  if (ThousandSep != '\0') {
    // p walks left from the decimal point in steps of three; a separator goes in only after a
    // digit, so "-123456" never becomes "-.123.456".
    int p = point == std::string::npos ? int(s.size()) + 1 : int(point) + 1;
    // From 5 on, a step of three still leaves a character to look at, at index p - 2 = 0 or later.
    // "1234567.50" starts at p = 8, gets a separator before "567" at p = 5 and before "234" at p =
    // 2, and becomes "1,234,567.50" with a comma.
    while (p >= 5) {
      p -= 3;
      if (IsDigitChar(s[std::size_t(p - 2)])) s.insert(std::size_t(p - 1), 1, ThousandSep);
    }
  }
  const int width = std::min(Width, 80);
  // The test is needed because PadLeftShort also shortens text that is too wide, and a number must
  // not lose digits. Padding comes after grouping, so fill characters get no separators.
  if (int(s.size()) < width) PadLeftShort(s, width, Fill);
  return s;
}

std::string DigitWords(Int64 N) {
  // Negating in unsigned arithmetic also works for the smallest Int64, whose magnitude no Int64
  // can hold. The sign is dropped: -12 gives "one*two".
  UInt64 magnitude = N < 0 ? UInt64(0) - UInt64(N) : UInt64(N);
  const std::string digits = std::to_string(magnitude);
  std::string out;
  for (char d : digits) {
    if (!out.empty()) out.push_back('*');
    out += DigitWordTable[std::size_t(d - '0')];
  }
  return out;
}

std::string RandomLetters(int Count) {
  // Each thread seeds its own generator once, at its first call, so concurrent calls share no
  // state and need no lock.
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string out;
  for (int i = 0; i < Count; ++i) out.push_back(char(letter(generator)));
  return out;
}

namespace {

// The 8-bit form of a number text; false when it holds a character no number can contain.
bool NarrowNumberText(std::u16string_view s, std::string& out) {
  out.clear();
  for (char16_t c : s) {
    if (c >= 128) return false;
    out.push_back(char(c));
  }
  return true;
}

}  // namespace

// Accepts leading blanks, one sign and then decimal digits, or hexadecimal ones after '$' or "0x".
// Returns 0, or -1 with V unchanged.
Integer TryWStrToInt64(std::u16string_view S, Int64& V) {
  std::string s;
  if (!NarrowNumberText(S, s)) return -1;
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return -1;
  UInt64 magnitude = 0;
  const char* first = s.data() + i;
  const char* last = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(first, last, magnitude, base);
  // The number must reach the end of the text, so trailing blanks or letters fail. A second sign
  // fails as well, because from_chars takes none for an unsigned type.
  if (ec != std::errc() || ptr != last) return -1;
  // The negative side reaches one further: "-9223372036854775808" is accepted and the same digits
  // without the sign are not. Hexadecimal text has the same limit, so "$FFFFFFFFFFFFFFFF" fails
  // and is not read as -1.
  const UInt64 limit = negative ? UInt64(std::numeric_limits<Int64>::max()) + 1
                                : UInt64(std::numeric_limits<Int64>::max());
  if (magnitude > limit) return -1;
  V = negative ? Int64(UInt64(0) - magnitude) : Int64(magnitude);
  return 0;
}

Integer TryWStrToFloat(std::u16string_view S, double& V) {
  std::string s;
  if (!NarrowNumberText(S, s)) return -1;
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::string text;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    // Only a minus is passed on, because from_chars does not accept a leading plus.
    if (s[i] == '-') text.push_back('-');
    ++i;
  }
  // [digits] [. digits] [e [sign] digits], at least one mantissa digit.
  std::size_t digits = 0;
  const std::size_t start = i;
  while (i < s.size() && IsDigitChar(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigitChar(s[i])) ++i, ++digits;
  }
  // The form is checked here and not left to from_chars, which would also accept words such as
  // "inf" and "nan". ".5" has one digit and passes; "." has none and fails.
  if (digits == 0) return -1;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && IsDigitChar(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return -1;
  }
  if (i != s.size()) return -1;
  text.append(s, start, std::string::npos);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value outside the range of double, such as "1e999", also ends here with -1, and V keeps its
  // old value.
  if (ec != std::errc() || ptr != text.data() + text.size()) return -1;
  V = value;
  return 0;
}

std::u16string SoundexW(std::u16string_view S) {
  if (S.empty()) return {};
  auto classOf = [](char16_t c) -> char16_t {
    switch (UpCaseLatin1W(c)) {
      case 'B': case 'F': case 'P': case 'V':
        return '1';
      case 'C': case 'G': case 'K': case 'Q': case 'S': case 'X': case 'Z':
        return '2';
      case 'D': case 'T':
        return '3';
      case 'L':
        return '4';
      case 'M': case 'N':
        return '5';
      case 'R':
        return '6';
      default:
        return 0;
    }
  };
  std::u16string code(1, UpCaseLatin1W(S[0]));
  // The class of the first letter is not entered here, so a second letter of the same class still
  // adds a digit: "Pf" gives "P1".
  char16_t previous = 0;
  for (std::size_t i = 1; i < S.size() && code.size() < 4; ++i) {
    const char16_t cls = classOf(S[i]);
    if (cls != 0 && cls != previous) code.push_back(cls);
    // Class 0 is remembered too, so a vowel separates two letters of one class, while directly
    // doubled ones count once. "Robert" gives "R163" and "Miller" gives "M46"; short codes are not
    // filled up with zeros.
    previous = cls;
  }
  return code;
}

std::string CharToHtmlEntity(char Ch) {
  const Byte code = Byte(Ch);
  for (const auto& e : HtmlEntityTable)
    if (e.Code == code) return std::string("&") + e.Name + ";";
  // Characters below 128 without an entry stand for themselves; higher ones become a decimal
  // reference, so 231 gives "&#231;".
  if (code >= 128) return "&#" + std::to_string(code) + ";";
  return std::string(1, Ch);
}

std::u16string WideCharToHtml(char16_t Ch) {
  if (Ch >= 256) return std::u16string(1, Ch);
  const std::string e = CharToHtmlEntity(char(Byte(Ch)));
  // An entity has at least '&', a name and ';', so a length of 1 can only mean that the character
  // needs no entity.
  if (e.size() == 1) return std::u16string(1, Ch);  // the character itself
  return std::u16string(e.begin(), e.end());         // an entity: ASCII only
}

std::u16string HtmlEncodeW(std::u16string_view S, std::u16string_view Keep) {
  std::u16string out;
  out.reserve(S.size());
  for (char16_t c : S) {
    // Characters in Keep bypass the encoding, so a caller can let markup through. With an empty
    // Keep, "a<ü" becomes "a&lt;&uuml;".
    if (Keep.find(c) != std::u16string_view::npos)
      out.push_back(c);
    else
      out += WideCharToHtml(c);
  }
  return out;
}
