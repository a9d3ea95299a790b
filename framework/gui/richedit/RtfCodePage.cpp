/*
 * Translates between the bytes of a code page and UTF-16 units. A font's character set number is
 * first turned into a page number; the lead-byte test then tells a reader whether to decode one
 * byte or a pair, and encoding goes the other way. Pages other than 1252 share lazily built tables
 * that hold both directions and stay for the life of the program. An unknown page number is
 * treated as 1252 for single bytes and for encoding.
 */
#include "framework/gui/richedit/RtfCodePage.h"

#include <iconv.h>

#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "framework/os/CodePage.h"

namespace {

struct TPageInfo {
  int32_t CodePage;
  const char* ConverterName;
  bool Double;
};

// The position of an entry is also its index into the guards and tables in PageOf. 1252 must stay
// first, because RtfEncodeChar falls back to index 0 for an unknown page.
constexpr TPageInfo kPages[] = {
    {1252, nullptr, false},     {1250, "CP1250", false},    {1251, "CP1251", false},
    {1253, "CP1253", false},    {1254, "CP1254", false},    {1255, "CP1255", false},
    {1256, "CP1256", false},    {1257, "CP1257", false},    {1258, "CP1258", false},
    {874, "CP874", false},      {437, "CP437", false},      {850, "CP850", false},
    {10000, "MACINTOSH", false}, {932, "CP932", true},      {936, "CP936", true},
    {949, "CP949", true},       {950, "CP950", true},       {1361, "JOHAB", true},
};
constexpr size_t kPageCount = sizeof(kPages) / sizeof(kPages[0]);

int PageIndex(int32_t CodePage) {
  for (size_t I = 0; I < kPageCount; ++I)
    if (kPages[I].CodePage == CodePage) return static_cast<int>(I);
  return -1;
}

// The lead bytes of the double-byte pages, as Windows defines them.
bool LeadOf(int32_t CodePage, unsigned char B) {
  switch (CodePage) {
    case 932: return (B >= 0x81 && B <= 0x9F) || (B >= 0xE0 && B <= 0xFC);
    case 936:
    case 949:
    case 950: return B >= 0x81 && B <= 0xFE;
    case 1361: return (B >= 0x84 && B <= 0xD3) || (B >= 0xD8 && B <= 0xDE) || (B >= 0xE0 && B <= 0xF9);
    default: return false;
  }
}

struct TPage {
  std::array<char16_t, 256> Single{};
  std::vector<char16_t> Pairs;  // (Lead << 8 | Trail), double-byte pages only
  // Character to its bytes: a single byte below 0x100, a pair as Lead << 8 | Trail.
  std::unordered_map<char16_t, uint16_t> Reverse;
};

// One character of 1 or 2 bytes through the converter; 0 when it gives no single UTF-16 unit.
char16_t Convert(iconv_t Cd, const unsigned char* Bytes, size_t Count) {
  // Returns the converter to its initial state, so nothing left by an earlier character, even a
  // failed one, leaks into this one.
  iconv(Cd, nullptr, nullptr, nullptr, nullptr);
  char In[2] = {static_cast<char>(Bytes[0]), Count > 1 ? static_cast<char>(Bytes[1]) : '\0'};
  char Out[8];
  char* InP = In;
  char* OutP = Out;
  size_t InLeft = Count, OutLeft = sizeof(Out);
  if (iconv(Cd, &InP, &InLeft, &OutP, &OutLeft) == static_cast<size_t>(-1) || InLeft != 0) return 0;
  // Flush: a stateful converter may hold the character back.
  iconv(Cd, nullptr, nullptr, &OutP, &OutLeft);
  // Exactly two bytes make one UTF-16 unit. A surrogate pair or a base letter with a combining
  // mark gives four and is refused, since a table entry holds a single unit.
  if (sizeof(Out) - OutLeft != 2) return 0;
  const char16_t C = static_cast<char16_t>(static_cast<unsigned char>(Out[0]) |
                                           static_cast<unsigned char>(Out[1]) << 8);
  return C >= 0xD800 && C < 0xE000 ? 0 : C;
}

// Page must be freshly constructed. If the converter cannot be opened the tables are still filled:
// upper bytes of a single-byte page stand for themselves, and those of a double-byte page, with
// all pairs, become U+FFFD.
void Build(const TPageInfo& Info, TPage& Page) {
  for (int B = 0; B < 0x80; ++B) Page.Single[B] = static_cast<char16_t>(B);
  if (!Info.ConverterName) {
    for (int B = 0x80; B < 0x100; ++B) Page.Single[B] = Cp1252ToUnicode(static_cast<unsigned char>(B));
  } else {
    iconv_t Cd = iconv_open("UTF-16LE", Info.ConverterName);
    for (int B = 0x80; B < 0x100; ++B) {
      const unsigned char Byte = static_cast<unsigned char>(B);
      char16_t C = 0;
      if (Cd != reinterpret_cast<iconv_t>(-1) && !LeadOf(Info.CodePage, Byte)) C = Convert(Cd, &Byte, 1);
      Page.Single[B] = C ? C : Info.Double ? char16_t(0xFFFD) : static_cast<char16_t>(B);
    }
    if (Info.Double) {
      // Covers all 65,536 combinations, so RtfDecodePair can index with any two bytes without a
      // range check.
      Page.Pairs.assign(0x10000, 0xFFFD);
      if (Cd != reinterpret_cast<iconv_t>(-1)) {
        for (int L = 0x81; L < 0x100; ++L) {
          if (!LeadOf(Info.CodePage, static_cast<unsigned char>(L))) continue;
          for (int T = 0x21; T < 0x100; ++T) {
            const unsigned char Pair[2] = {static_cast<unsigned char>(L), static_cast<unsigned char>(T)};
            const char16_t C = Convert(Cd, Pair, 2);
            if (C) Page.Pairs[static_cast<size_t>(L << 8 | T)] = C;
          }
        }
      }
    }
    if (Cd != reinterpret_cast<iconv_t>(-1)) iconv_close(Cd);
  }
  // The writer's table: the first byte or pair that reads as the character, so what is written
  // always reads back as the same character.
  for (int B = 0xFF; B >= 0; --B)
    if (Page.Single[B] != 0xFFFD) Page.Reverse[Page.Single[B]] = static_cast<uint16_t>(B);
  // Collected apart from Reverse because assignment overwrites: counting down leaves the lowest
  // pair for a character, and the emplace below then cannot displace a single byte.
  std::unordered_map<char16_t, uint16_t> PairOf;
  // The test comes before the decrement, so K runs from 0xFFFF down to 0x8100. With no pairs the
  // size is 0 and the body never runs.
  for (size_t K = Page.Pairs.size(); K-- > 0x8100;)
    if (Page.Pairs[K] != 0xFFFD) PairOf[Page.Pairs[K]] = static_cast<uint16_t>(K);
  for (const auto& [C, Bytes] : PairOf) Page.Reverse.emplace(C, Bytes);  // a single byte stays first
}

// Index must come from a successful PageIndex; -1 is not checked here. The table is not changed
// after call_once returns, so threads can read it through the reference without a lock.
const TPage& PageOf(int Index) {
  static std::array<std::once_flag, kPageCount> Once;
  static std::array<std::unique_ptr<TPage>, kPageCount> Pages;
  std::call_once(Once[static_cast<size_t>(Index)], [Index] {
    auto P = std::make_unique<TPage>();
    Build(kPages[Index], *P);
    Pages[static_cast<size_t>(Index)] = std::move(P);
  });
  return *Pages[static_cast<size_t>(Index)];
}

}  // namespace

bool RtfCodePageSupported(int32_t CodePage) { return PageIndex(CodePage) >= 0; }

int32_t RtfCharsetCodePage(int32_t Charset, int32_t DocumentPage) {
  switch (Charset) {
    // Fixed at 1252 whatever DocumentPage is. With DocumentPage 1251, character set 0 still gives
    // 1252, while an unlisted 1 gives 1251.
    case 0: return 1252;    // ANSI
    case 2: return 1252;    // symbol fonts: the bytes stand for themselves
    case 77: return 10000;  // Macintosh
    case 128: return 932;   // Shift-JIS
    case 129: return 949;   // Hangul
    case 130: return 1361;  // Johab
    case 134: return 936;   // GB2312
    case 136: return 950;   // Big5
    case 161: return 1253;  // Greek
    case 162: return 1254;  // Turkish
    case 163: return 1258;  // Vietnamese
    case 177: return 1255;  // Hebrew
    case 178: return 1256;  // Arabic
    case 186: return 1257;  // Baltic
    case 204: return 1251;  // Cyrillic
    case 222: return 874;   // Thai
    case 238: return 1250;  // Eastern European
    case 255: return 437;   // OEM
    default: return DocumentPage;
  }
}

bool RtfIsLeadByte(int32_t CodePage, unsigned char Byte) { return LeadOf(CodePage, Byte); }

// Ask RtfIsLeadByte first: a lead byte passed here gives U+FFFD.
char16_t RtfDecodeByte(int32_t CodePage, unsigned char Byte) {
  if (Byte < 0x80) return Byte;
  if (CodePage == 1252) return Cp1252ToUnicode(Byte);
  const int I = PageIndex(CodePage);
  if (I < 0) return Cp1252ToUnicode(Byte);
  return PageOf(I).Single[Byte];
}

char16_t RtfDecodePair(int32_t CodePage, unsigned char Lead, unsigned char Trail) {
  const int I = PageIndex(CodePage);
  if (I < 0 || !kPages[I].Double) return 0xFFFD;
  return PageOf(I).Pairs[static_cast<size_t>(Lead << 8 | Trail)];
}

std::string RtfEncodeChar(int32_t CodePage, char16_t Ch) {
  if (Ch < 0x80) return std::string(1, static_cast<char>(Ch));
  int I = PageIndex(CodePage);
  if (I < 0) I = 0;
  if (kPages[I].CodePage == 1252) {
    const char B = Cp1252FromUnicode(Ch);
    // The '?' signals that 1252 lacks the character. It cannot be a real question mark, which has
    // already returned as ASCII above.
    return B == '?' ? std::string() : std::string(1, B);
  }
  const TPage& Page = PageOf(I);
  auto It = Page.Reverse.find(Ch);
  if (It == Page.Reverse.end()) return std::string();
  if (It->second < 0x100) return std::string(1, static_cast<char>(It->second));
  // For example, U+3042 in page 932 is stored as 0x82A0 and goes out as 0x82, then 0xA0.
  return std::string{static_cast<char>(It->second >> 8), static_cast<char>(It->second & 0xFF)};
}
