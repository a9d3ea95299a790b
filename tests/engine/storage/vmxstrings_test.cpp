/*
 * Pins down an 8-bit and 16-bit string library with GoogleTest, largely through tables of inputs
 * and exact results that a loop feeds to the call under test. Plain 8-bit text is Windows-1252,
 * OEM text is code page 850, and the two conversion tables are checked against Unicode lookups
 * plus listed exceptions. Many calls edit their argument in place, so checks inside a test often
 * build on the result of the step before and cannot be reordered freely. Positions are one-based,
 * and short strings stop at 255 characters. The state shared between calls is EngineErrorArgument,
 * which the bracket test presets before each case and clears at the end.
 */
#include "engine/storage/VmxStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/VmxErrors.h"
#include "framework/os/CodePage.h"

namespace {

// Builds a string byte by byte from numeric codes. Codes from 128 up turn negative where char is
// signed, which is why checks on single characters go through Byte first. A code of 0 would be
// kept as an ordinary character, since nothing here relies on a terminator.
std::string B(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(char(c));
  return s;
}

// "Müller" etc. written with explicit Windows-1252 codes, so the test does not depend on the
// encoding of this source file.
const std::string Mueller = "M" + B({252}) + "ller";
const std::string Strasse = "Stra" + B({223}) + "e";

// ---- Collation ---------------------------------------------------------------------------------

struct TCollateCase {
  // The flags are bits: 1 makes the comparison case-sensitive, 2 turns a trailing star into a
  // prefix pattern, and 3 does both. Expected is compared for equality, so the function must
  // return exactly -1, 0 or 1, not just the right sign.
  std::string S1, S2;
  Byte Flags;
  int Expected;
};

// Many pairs appear in both orders, because an index needs the comparison to be antisymmetric.
// Accents act as a tie-break: "Mullers" against the umlaut form gives 1 because the extra letter
// decides before the accent is considered.
TEST(Collation, BuiltInOrderTable) {
  const TCollateCase cases[] = {
      // umlauts fold to their base letter; the unaccented twin sorts first
      {"Muller", Mueller, 2, -1},
      {Mueller, "Muller", 2, 1},
      {Mueller, Mueller, 2, 0},
      {"Mullers", Mueller, 2, 1},  // the difference outweighs the accent
      // sharp s reads as "ss"
      {"Strasse", Strasse, 2, 0},
      {Strasse, "Strasse", 2, 0},
      {B({223}), "s", 2, 1},
      {B({223}), "st", 2, -1},
      // caret compares as a blank
      {"A^B", "A B", 2, 0},
      // case folds unless flag 1
      {"abc", "ABC", 2, 0},
      {"abc", "ABC", 0, 0},
      {"abc", "ABC", 1, 1},
      {"ABC", "abc", 3, -1},
      {B({228}), B({196}), 1, 1},  // case-sensitive: a-umlaut folds to "a", A-umlaut to "A"
      // trailing star makes the starred side a prefix pattern
      {"MEY*", "Meyer", 2, 0},
      {"Meyer", "MEY*", 2, 0},
      {"a*", "abc", 2, 0},
      {"ab*", "a", 2, 1},
      {"a", "ab*", 2, -1},
      {"a*", "abc", 0, -1},  // without flag 2 the star is an ordinary character
      {"*", "anything", 2, 0},
      // lengths decide when one is a prefix of the other
      {"abc", "abcd", 2, -1},
      {"abcd", "abc", 2, 1},
      {"", "", 2, 0},
      {"", "a", 2, -1},
      // of two accented twins the one whose last folded accent lies further left sorts first
      {B({233}) + "a", "e" + B({225}), 2, -1},
      {"e" + B({225}), B({233}) + "a", 2, 1},
      // codes compare unsigned
      {"a", B({200}), 0, -1},   // A < E (200 folds to E)
      {"~", B({215}), 0, -1},   // 215 (multiplication sign) has no base letter and stays above ASCII
      {"y", B({255}), 2, -1},   // 255 folds to y in the 8-bit form; the plain y sorts first
      {"z", B({255}), 2, 1},
      // a long common beginning changes none of it
      {"Department 0012", "Department 0013", 2, -1},
      {"Hauptstrasse 12", "Hauptstra" + B({223}) + "e 12", 2, 0},
      {"Personalabteilung" + Mueller, "Personalabteilung" + std::string("Muller"), 2, 1},
      {"Personalabteilung", "PERSONALABTEILUNG", 1, 1},
  };
  for (const auto& c : cases) {
    // Lengths are passed separately from the pointers, so the end of the text comes from the count
    // and not from a terminator.
    EXPECT_EQ(CollateBuf(c.S1.data(), c.S2.data(), int(c.S1.size()), int(c.S2.size()), c.Flags),
              c.Expected)
        << "'" << c.S1 << "' vs '" << c.S2 << "' flags " << int(c.Flags);
  }
}

// Checks that the pairwise rules add up to one consistent order. No two of these names compare
// equal, so the expected list is the sole valid result and does not depend on the input order.
TEST(Collation, IndexOrderOfANameList) {
  std::vector<std::string> names = {"Apfelbaum", B({196}) + "pfel", "apfel", "Zander", Mueller,
                                    "Muller",    "Mueller",          "muller*x", "Meyer"};
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return CollateText(a, b) < 0; });
  // "Mueller" precedes "Muller" because E sorts before L at the third letter; the umlaut form is
  // not expanded to "ue" and follows its plain twin. The star in "muller*x" is not at the end, so
  // it counts as a character and the longer name sorts last of the group.
  const std::vector<std::string> expected = {"apfel", B({196}) + "pfel", "Apfelbaum", "Meyer",
                                             "Mueller", "Muller", Mueller, "muller*x", "Zander"};
  EXPECT_EQ(names, expected);
}

// U+0141 is 321, whose low byte is 65, the code of "A". Without case sensitivity the two are
// therefore equal, while flag 1 compares 321 with 65 and yields 1.
TEST(Collation, WideFormFoldsOnlyLatin1AndComparesLowBytes) {
  struct TCase {
    std::u16string S1, S2;
    Byte Flags;
    int Expected;
  };
  const TCase cases[] = {
      {u"Muller", u"M\u00FCller", 2, -1},
      {u"Stra\u00DFe", u"Strasse", 2, 0},
      {u"MEY*", u"Meyer", 2, 0},
      {u"z", u"\u00FF", 2, -1},           // 255 is not folded in the wide form: Z (90) < 255
      {u"\u0141", u"A", 2, 0},            // case-insensitive: characters from 256 up by low byte
      {u"\u0141", u"A", 1, 1},            // case-sensitive: the whole code
      {u"\u4E00x", u"\u4E00y", 2, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CollateBufW(c.S1.data(), c.S2.data(), int(c.S1.size()), int(c.S2.size()), c.Flags),
              c.Expected);
  }
  EXPECT_EQ(CollateTextW(u"abc", u"ABC"), 0);
}

TEST(Collation, OemTextComparesInCodePage850AndConvertsBack) {
  std::string a = "M" + B({0x81}) + "ller";  // u-umlaut in code page 850
  std::string b = "Muller";
  // Both arguments are variables because the call may write to them. The 0x81 becomes 252 for the
  // comparison, sorts after the plain u, and is turned back to 0x81 afterwards.
  EXPECT_EQ(CollateOemText(a, b), 1);
  EXPECT_EQ(a, "M" + B({0x81}) + "ller");
  EXPECT_EQ(b, "Muller");
  // A box line has no way back: the caller's string changes.
  std::string line = B({0xC4});
  std::string dash = "-";
  EXPECT_EQ(CollateOemText(line, dash), 0);
  EXPECT_EQ(line, "-");
}

// ---- Case and character classes --------------------------------------------------------------

TEST(Latin1Case, UpperAndLowerMapping) {
  // Letters from 224 to 254 move down by 32, except 247, the division sign. 255 goes to 159, its
  // capital in Windows-1252, and the wide form returns 159 as well instead of the Unicode capital.
  // 223, 181 and 154 stay as they are.
  const std::pair<int, int> upper[] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'}, {224, 192},
                                       {246, 214}, {247, 247}, {248, 216}, {254, 222}, {255, 159},
                                       {223, 223}, {181, 181}, {154, 154}};
  for (auto [in, out] : upper) {
    EXPECT_EQ(Byte(UpCaseLatin1(char(in))), out) << in;
    EXPECT_EQ(UpCaseLatin1W(char16_t(in)), out) << in;
  }
  EXPECT_EQ(UpCaseLatin1W(u'\u0101'), u'\u0101');
  // The reverse direction: 215, the multiplication sign, is skipped like 247 above, 159 returns to
  // 255, and 0x100 lies outside the range and stays.
  const std::pair<int, int> lower[] = {{'A', 'a'}, {'a', 'a'}, {192, 224}, {214, 246}, {215, 215},
                                       {216, 248}, {222, 254}, {223, 223}, {159, 255}, {0x100, 0x100}};
  for (auto [in, out] : lower) EXPECT_EQ(LowCaseLatin1W(char16_t(in)), out) << in;

  std::string s = "abc" + B({228, 255});
  UpperCaseShort(s);
  EXPECT_EQ(s, "ABC" + B({196, 159}));
  std::u16string w = u"Stra\u00DFe \u00E4";
  // The lower-case call works on the upper-cased text, so the capital S of the original is not
  // regained. The sharp s survives both steps because it has no one-character capital here.
  UpperCaseLatin1W(w);
  EXPECT_EQ(w, u"STRA\u00DFE \u00C4");
  LowerCaseLatin1W(w);
  EXPECT_EQ(w, u"stra\u00DFe \u00E4");
}

TEST(CharacterClasses, IdentifierWordLetterAndLists) {
  // Above ASCII the identifier set holds just the German umlauts and sharp s. Other accented
  // letters such as 233 and 201 are rejected below, and this limits what ExtractIdentifier
  // accepts.
  for (int c : {int('-'), int('0'), int('9'), int('@'), int('A'), int('z'), int('_'), 196, 214, 220, 223, 228, 246, 252})
    EXPECT_TRUE(IsIdentChar(char(c))) << c;
  for (int c : {int('.'), int(' '), int('$'), 233, 201, 215, 0})
    EXPECT_FALSE(IsIdentChar(char(c))) << c;
  EXPECT_TRUE(IsIdentCharW(u'\u00FC'));
  // The low byte of U+0141 is "A", so this would pass if the wide check cut the code to 8 bits.
  // The word test on the next line is broader and does accept it.
  EXPECT_FALSE(IsIdentCharW(u'\u0141'));
  EXPECT_TRUE(IsWordCharW(u'\u0141'));
  EXPECT_TRUE(IsWordCharW(u'x'));
  EXPECT_FALSE(IsWordCharW(u'.'));
  EXPECT_TRUE(IsLetterW(u'\u00DF'));
  EXPECT_TRUE(IsLetterW(u'q'));
  EXPECT_FALSE(IsLetterW(u'1'));
  EXPECT_FALSE(IsLetterW(u'_'));
  EXPECT_TRUE(IsDigitChar('7'));
  EXPECT_FALSE(IsDigitChar('a'));
  for (char c : {' ', ',', ';'}) EXPECT_TRUE(IsListSeparator(c));
  EXPECT_FALSE(IsListSeparator(':'));
  EXPECT_TRUE(CharInList('c', "abc"));
  EXPECT_TRUE(CharInList('t', "abcdefghijklmnopqrst"));   // the 20th
  EXPECT_FALSE(CharInList('u', "abcdefghijklmnopqrstu"));  // the 21st is not looked at
}

TEST(CharacterClasses, UmlautExpansion) {
  // Umlauts of either case expand to capital pairs and sharp s to "SS", while ordinary letters
  // keep their case. The hyphen between the two words is dropped from the result.
  std::string s = Mueller + "-" + Strasse + B({196, 214, 220, 228, 246});
  ExpandUmlauts(s);
  EXPECT_EQ(s, "MUEllerStraSSeAEOEUEAEOE");
  // Three umlauts would expand to six characters. The limit of 5 applies to the output and may
  // split a pair, leaving a lone "A" at the end.
  std::string cut = B({196, 196, 196});
  ExpandUmlauts(cut, 5);
  EXPECT_EQ(cut, "AEAEA");
  EXPECT_EQ(ExpandUmlaut('x'), "x");
}

// ---- Code pages -------------------------------------------------------------------------------

// The entries where the engine departs from the published mapping (or where the published page
// has no such character), as the engine defines them.
std::vector<std::pair<int, int>> OemOverrides() {
  // Pairs run from the 850 byte to the expected 1252 byte. Three of them lie below 128, so the
  // test must look here before it assumes that ASCII codes map to themselves.
  std::vector<std::pair<int, int>> o = {{15, 164}, {20, 182}, {21, 167}, {213, 'i'}, {220, '_'},
                                        {223, 175}, {242, '='}, {255, 255}};
  // Box and block glyphs collapse into three look-alikes: the broken bar 166, plus and minus. Many
  // sources share one target, so the way back cannot restore them.
  for (int c : {176, 177, 178, 179, 180, 185, 186, 204, 219, 254}) o.push_back({c, 166});
  for (int c : {187, 188, 191, 192, 195, 197, 200, 201, 206, 217, 218}) o.push_back({c, '+'});
  for (int c : {193, 194, 196, 202, 203, 205}) o.push_back({c, '-'});
  return o;
}

std::vector<std::pair<int, int>> AnsiOverrides() {
  std::vector<std::pair<int, int>> o = {
      {133, '.'}, {134, 197}, {135, 206}, {136, '^'}, {137, '%'}, {138, 'S'}, {139, '<'},
      {140, 'O'}, {142, 'Z'}, {149, 7},   {150, '-'}, {151, '-'}, {152, '~'}, {153, 'T'},
      {154, 's'}, {155, '>'}, {156, 'o'}, {158, 'z'}, {159, 'Y'}, {255, 255}};
  // The euro sign at 128 and five codes to which Windows-1252 assigns no character become an
  // underscore.
  for (int c : {128, 129, 141, 143, 144, 157}) o.push_back({c, '_'});
  for (int c : {130, 145, 146}) o.push_back({c, '\''});
  for (int c : {132, 147, 148}) o.push_back({c, '"'});
  return o;
}

TEST(CodePages, Cp850CharactersAreThePublishedOnes) {
  // Spot checks against the standard page. 0xD5 has to be the dotless i; the related page 858 has
  // the euro sign there.
  const std::pair<int, char16_t> spots[] = {
      {0x41, u'A'},      {0x80, u'\u00C7'}, {0x81, u'\u00FC'}, {0x8E, u'\u00C4'}, {0x9F, u'\u0192'},
      {0xB0, u'\u2591'}, {0xC4, u'\u2500'}, {0xD5, u'\u0131'}, {0xE1, u'\u00DF'}, {0xF0, u'\u00AD'},
      {0xF2, u'\u2017'}, {0xFE, u'\u25A0'}, {0xFF, u'\u00A0'}};
  for (auto [b, u] : spots) EXPECT_EQ(Cp850ToUnicode(Byte(b)), u) << b;
  // A code page: every byte a different character.
  std::set<char16_t> seen;
  for (int b = 0; b < 256; ++b) seen.insert(Cp850ToUnicode(Byte(b)));
  EXPECT_EQ(seen.size(), 256u);
}

// Walks the whole table so that no entry goes unchecked: listed exceptions first, then identity
// below 128, then equality of the Unicode characters. Byte 0x81, for example, maps to 252, and
// both mean U+00FC.
TEST(CodePages, OemToAnsiIsThePublishedMappingWithTheOverrides) {
  std::map<int, int> overrides;
  for (auto [from, to] : OemOverrides()) overrides[from] = to;
  for (int b = 0; b < 256; ++b) {
    const int got = OemToAnsiTable[std::size_t(b)];
    // Membership is tested with count first, because operator[] on a missing key would insert a
    // zero entry.
    if (overrides.count(b)) {
      EXPECT_EQ(got, overrides[b]) << b;
    } else if (b < 128) {
      EXPECT_EQ(got, b) << b;
    } else {
      // Same character on both sides.
      EXPECT_EQ(Cp1252ToUnicode(Byte(got)), Cp850ToUnicode(Byte(b))) << b;
    }
  }
}

// Mirror of the previous test with source and target pages exchanged. Changing one conversion
// table usually means adjusting its exception list here and the round-trip sets below.
TEST(CodePages, AnsiToOemIsThePublishedMappingWithTheOverrides) {
  std::map<int, int> overrides;
  for (auto [from, to] : AnsiOverrides()) overrides[from] = to;
  for (int b = 0; b < 256; ++b) {
    const int got = AnsiToOemTable[std::size_t(b)];
    if (overrides.count(b)) {
      EXPECT_EQ(got, overrides[b]) << b;
    } else if (b < 128) {
      EXPECT_EQ(got, b) << b;
    } else {
      EXPECT_EQ(Cp850ToUnicode(Byte(got)), Cp1252ToUnicode(Byte(b))) << b;
    }
  }
  EXPECT_EQ(AnsiToOemTable[131], 159);  // the florin exists in both pages
}

TEST(CodePages, WhichBytesRoundTrip) {
  // 850 -> 1252 -> 850: the look-alike substitutions, the OEM glyphs 15/20/21, and y-diaeresis
  // (1252 keeps 255 for it, which goes back to 255) do not come back.
  const std::set<int> oemLost = {15,  20,  21,  152, 176, 177, 178, 179, 180, 185, 186, 187,
                                 188, 191, 192, 193, 194, 195, 196, 197, 200, 201, 202, 203,
                                 204, 205, 206, 213, 217, 218, 219, 220, 223, 242, 254};
  // 1252 -> 850 -> 1252: the typographic block 128-159 except the florin, no-break space (it
  // shares 255 with y-diaeresis), and the controls 15, 20, 21, whose OEM glyphs come back as
  // their Latin-1 twins.
  std::set<int> ansiLost = {15, 20, 21, 160};
  for (int b = 128; b <= 159; ++b)
    if (b != 131) ansiLost.insert(b);
  for (int b = 0; b < 256; ++b) {
    // Applies one table and then the other. Byte 176 goes to 166 and returns as 221, so it is
    // lost, while 221 goes to 166 and does come back.
    const bool oemBack = AnsiToOemTable[OemToAnsiTable[std::size_t(b)]] == b;
    const bool ansiBack = OemToAnsiTable[AnsiToOemTable[std::size_t(b)]] == b;
    // Comparing with the negated membership makes the sets exact in both directions: a byte that
    // is lost but not listed fails, and so does a listed byte that returns.
    EXPECT_EQ(oemBack, !oemLost.count(b)) << "850 byte " << b;
    EXPECT_EQ(ansiBack, !ansiLost.count(b)) << "1252 byte " << b;
  }
}

TEST(CodePages, StringFormsUseTheTables) {
  std::string s = "M" + B({0x81}) + "ller " + B({0xE1});
  OemToAnsiShort(s);
  EXPECT_EQ(s, Mueller + " " + B({223}));
  AnsiToOemShort(s);
  EXPECT_EQ(s, "M" + B({0x81}) + "ller " + B({0xE1}));

  char buffer[] = {char(0x8E), 'x', char(0xC4), 0, char(0x81)};
  OemToAnsiPChar(buffer);
  EXPECT_EQ(Byte(buffer[0]), 196);
  EXPECT_EQ(buffer[2], '-');
  EXPECT_EQ(Byte(buffer[4]), 0x81);  // after the terminator: untouched

  // The 16-bit units hold code page bytes here, not Unicode: U+0081 stands for byte 0x81 and
  // becomes U+00FC.
  std::u16string w = u"\u0081\u00E1\u4E00";
  OemToAnsiWide(w);
  EXPECT_EQ(w, u"\u00FC\u00DF\u4E00");  // characters from 256 up stay
  AnsiToOemWide(w);
  EXPECT_EQ(w, u"\u0081\u00E1\u4E00");
}

// ---- Matching and searching -------------------------------------------------------------------

TEST(Wildcards, MatchTable) {
  struct TCase {
    std::u16string Subject, Mask;
    bool CaseSensitive, Expected;
  };
  // An empty mask matches any subject. A single star may match nothing, but two adjacent stars
  // need at least one character, so "**" accepts "a" and rejects the empty subject. For "*bc"
  // against "abcbc" the matcher must move on from the first "bc", since text remains after it.
  const TCase cases[] = {
      {u"abc", u"a*c", false, true},   {u"ab", u"ab*c", false, false},
      {u"a", u"a**", false, false},    {u"abc", u"", false, true},
      {u"", u"", false, true},         {u"", u"*", false, true},
      {u"", u"**", false, false},      {u"a", u"**", false, true},
      {u"abc", u"a?c", false, true},   {u"ac", u"a?c", false, false},
      {u"abc", u"*c", false, true},    {u"abc", u"*b", false, false},
      {u"abc", u"A*", false, true},    {u"abc", u"A*", true, false},
      {u"\u00E4bc", u"\u00C4*", false, true},
      {u"ab", u"a*b", false, true},    {u"aXbYc", u"a*b*c", false, true},
      {u"abcbc", u"*bc", false, true}, {u"abc", u"abc", true, true},
      {u"abcd", u"abc", false, false}, {u"abc", u"abcd", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchWildcardsW(c.Subject, c.Mask, c.CaseSensitive), c.Expected)
        << std::string(c.Subject.begin(), c.Subject.end()) << " / "
        << std::string(c.Mask.begin(), c.Mask.end());
  }
  EXPECT_TRUE(MatchWildcards("Meyer", "me*", false));
  EXPECT_FALSE(MatchWildcards("Meyer", "me*", true));
}

TEST(Wildcards, HostileMaskFinishesQuickly) {
  // The mask asks for a final "b" that the 3000 letters do not contain. A matcher that retries
  // earlier stars would try a combinatorial number of splits among 300 of them. There is no time
  // limit in the test, so such a change would show as a run that does not finish.
  const std::u16string subject(3000, u'a');
  std::u16string mask;
  for (int i = 0; i < 300; ++i) mask += u"*a";
  mask += u"b";
  EXPECT_FALSE(MatchWildcardsW(subject, mask, true));
}

TEST(Searching, PositionsAreOneBased) {
  EXPECT_EQ(CharPos('b', "abcb"), 2);
  EXPECT_EQ(CharPos('x', "abc"), 0);
  EXPECT_EQ(DotPos("name.dat"), 5);
  EXPECT_EQ(DotPos("name"), 0);
  // The search includes the start position. Unlike CharPos, a miss gives the length plus one, here
  // 5, and a start beyond the end gives the same value.
  EXPECT_EQ(ScanCharFrom('b', "abcb", 3), 4);
  EXPECT_EQ(ScanCharFrom('b', "abcb", 2), 2);
  EXPECT_EQ(ScanCharFrom('x', "abcb", 1), 5);
  EXPECT_EQ(ScanCharFrom('a', "abcb", 9), 5);
  // The result counts from the beginning of the text, not from the start position: searching from
  // 2 finds the second "ab" at 4. A miss and an empty search text both give 0.
  EXPECT_EQ(PosFrom("ab", "abxab", 1), 1);
  EXPECT_EQ(PosFrom("ab", "abxab", 2), 4);
  EXPECT_EQ(PosFrom("ab", "abxab", 5), 0);
  EXPECT_EQ(PosFrom("", "abc", 1), 0);
}

TEST(Searching, PathInList) {
  struct TCase {
    const char* List;
    const char* Path;
    bool AllowAuto, IsRemote, Expected;
  };
  // Entries are separated by blanks, commas or semicolons and match as prefixes of the path. Empty
  // entries must be skipped, because an empty prefix would fit any path. The word AUTO matches
  // when both AllowAuto and IsRemote are set; either one alone is not enough.
  const TCase cases[] = {
      {"", "C:\\DATA", true, true, false},
      {"C:\\TEMP C:\\DATA", "C:\\DATA\\Board", false, false, true},
      {"C:\\TEMP;D:\\", "D:\\x", false, false, true},
      {"C:\\TEMP,,C:\\DATA", "c:\\data", false, false, false},  // case-sensitive prefix
      {"AUTO", "\\\\srv\\share", true, true, true},
      {"AUTO", "\\\\srv\\share", true, false, false},
      {"AUTO", "\\\\srv\\share", false, true, false},
      {" ;, ", "C:\\", true, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PathInList(c.List, c.Path, c.AllowAuto, c.IsRemote), c.Expected) << c.List << " " << c.Path;
  // The two leading backslashes decide; a drive letter, a single slash and an empty path all give
  // false.
  EXPECT_TRUE(IsNetworkDrive("\\\\server\\share\\data"));
  EXPECT_FALSE(IsNetworkDrive("C:\\data"));
  EXPECT_FALSE(IsNetworkDrive("/home/data"));
  EXPECT_FALSE(IsNetworkDrive(""));
}

// ---- Editing ----------------------------------------------------------------------------------

TEST(Editing, TrimAndReplaceCharacters) {
  // Trimming removes the whole run of the character, but on one side per call, so the right end is
  // untouched until the second call.
  std::string s = "xxabcxx";
  TrimLeftChar(s, 'x');
  EXPECT_EQ(s, "abcxx");
  TrimRightChar(s, 'x');
  EXPECT_EQ(s, "abc");
  std::u16string w = u"00120";
  TrimLeftCharW(w, u'0');
  EXPECT_EQ(w, u"120");
  TrimRightCharW(w, u'0');
  EXPECT_EQ(w, u"12");
  std::string blanks = "  a b  ";
  TrimBlanksShort(blanks);
  EXPECT_EQ(blanks, "a b");
  // A string made up of nothing but the trimmed character has to end empty, so the scan must stop
  // at the end of the text.
  std::string all = "xxx";
  TrimLeftChar(all, 'x');
  EXPECT_EQ(all, "");
  std::string r = "a.b.c";
  ReplaceCharShort(r, '.', '_');
  EXPECT_EQ(r, "a_b_c");
  ReplaceCharAnsi(r, '_', ' ');
  EXPECT_EQ(r, "a b c");
  std::u16string rw = u"a\u4E00a";
  ReplaceCharW(rw, u'a', u'b');
  EXPECT_EQ(rw, u"b\u4E00b");
}

TEST(Editing, ReplaceAll) {
  struct TCase {
    std::u16string S, Old, New, Expected;
  };
  const TCase cases[] = {
      {u"aXbXc", u"X", u"YY", u"aYYbYYc"},
      {u"aaa", u"a", u"aa", u"aaaaaa"},  // inserted text is not scanned again
      {u"abab", u"ab", u"", u""},
      {u"abc", u"", u"z", u"abc"},
      {u"\u0416\u0417", u"\u0416", u"x", u"x\u0417"},  // characters outside 1252 stay distinct
  };
  // Taken by value on purpose: ReplaceAllW edits the string in place and the table is const.
  for (auto c : cases) {
    ReplaceAllW(c.S, c.Old, c.New);
    EXPECT_EQ(c.S, c.Expected);
  }
  // A long text keeps its whole tail.
  std::u16string longText(300, u'q');
  // 300 characters exceed the 255 of a short string, so a version that passed through such a
  // buffer would lose the tail. The first call finds nothing to replace, the second replaces just
  // the first character.
  ReplaceAllW(longText, u"z", u"y");
  EXPECT_EQ(longText.size(), 300u);
  std::u16string longTail = u"X" + std::u16string(300, u'q');
  ReplaceAllW(longTail, u"X", u"Y");
  EXPECT_EQ(longTail, u"Y" + std::u16string(300, u'q'));
}

TEST(Editing, SwapAtCaret) {
  // The split is at the first caret, and later ones travel with the second part: "a^b^c" gives
  // "b^c", a caret, then "a". Without a caret the text is unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"abc^def", "def^abc"}, {"abc", "abc"}, {"^x", "x^"}, {"x^", "^x"}, {"a^b^c", "b^c^a"}};
  for (const auto& [in, out] : cases) {
    std::string s = in;
    SwapAtCaret(s);
    EXPECT_EQ(s, out);
    std::u16string w(in.begin(), in.end());
    SwapAtCaretW(w);
    EXPECT_EQ(w, std::u16string(out.begin(), out.end()));
  }
  // The limit cuts the swapped result, not the input: "xy^abcdef" is shortened to four characters.
  std::string cut = "abcdef^xy";
  SwapAtCaret(cut, 4);
  EXPECT_EQ(cut, "xy^a");
  TVmxWideShortString ws;
  WStrToWideShort(ws, u"Smith^John");
  SwapAtCaretWideShort(ws);
  EXPECT_EQ(WideShortToWStr(ws), u"John^Smith");
}

TEST(Editing, PrintableWidthAndPadding) {
  // The literal is split because a hex escape takes as many hex digits as follow, and "\x1Fc"
  // would be read as one character. Codes 1 and 31 take no width, leaving three.
  EXPECT_EQ(PrintableLength("ab\x01\x1F" "c"), 3);
  std::string s = "abcdef";
  // Starts at -1 so that the later check proves the call stored a count.
  int printable = -1;
  CutToWidth(s, 4, printable);
  EXPECT_EQ(s, "abcd");
  EXPECT_EQ(printable, 4);
  // Two printable characters fit into five columns, so nothing is cut, and the control character
  // stays in the text without being counted.
  std::string ctl = "ab\x01";
  CutToWidth(ctl, 5, printable);
  EXPECT_EQ(ctl, "ab\x01");
  EXPECT_EQ(printable, 2);

  struct TCase {
    std::string In;
    int Width;
    bool Left;
    std::string Expected;
  };
  // Padding also cuts text that is too wide, and both forms then keep the beginning: width 3
  // leaves "abc" for the left form too. A negative width behaves like zero.
  const TCase cases[] = {
      {"ab", 5, false, "ab..."},
      {"ab", 5, true, "...ab"},
      {"abcdef", 3, false, "abc"},
      {"abcdef", 3, true, "abc"},
      {"ab\x01", 4, false, "ab\x01.."},  // a control character takes no width
      {"", 0, false, ""},
      {"abc", -2, true, ""},
  };
  for (const auto& c : cases) {
    std::string v = c.In;
    if (c.Left)
      PadLeftShort(v, c.Width, '.');
    else
      PadRightShort(v, c.Width, '.');
    EXPECT_EQ(v, c.Expected) << c.In << " " << c.Width;
  }
  std::string wide;
  PadRightShort(wide, 300, 'x');
  EXPECT_EQ(wide, std::string(255, 'x'));  // a short string holds at most 255
}

// ---- Splitting and scanning -------------------------------------------------------------------

TEST(Splitting, ExtractToken) {
  std::string token = "unchanged";
  int pos = 1;
  // On success pos moves behind the separator, so the result of one call is the start for the
  // next: "a" ends at 1, the separator is at 2, pos becomes 3.
  EXPECT_TRUE(ExtractToken("a;;b", ';', '"', token, pos));
  EXPECT_EQ(token, "a");
  EXPECT_EQ(pos, 3);
  // At position 3 there is another separator, so the field is empty. The call returns false and
  // leaves both token and pos as they were.
  EXPECT_FALSE(ExtractToken("a;;b", ';', '"', token, pos));
  EXPECT_EQ(token, "a");
  EXPECT_EQ(pos, 3);

  // The separator inside the quotes does not split, and the quotes stay part of the token. After
  // the last token pos is one past the end, which the next call rejects, as it does position 0.
  const std::string s = "\"Last;First\";Dept";
  pos = 1;
  ASSERT_TRUE(ExtractToken(s, ';', '"', token, pos));
  EXPECT_EQ(token, "\"Last;First\"");
  ASSERT_TRUE(ExtractToken(s, ';', '"', token, pos));
  EXPECT_EQ(token, "Dept");
  EXPECT_EQ(pos, int(s.size()) + 1);
  EXPECT_FALSE(ExtractToken(s, ';', '"', token, pos));
  pos = 0;
  EXPECT_FALSE(ExtractToken(s, ';', '"', token, pos));

  // The limit shortens the token alone. The scan still runs to the separator at position 7, so pos
  // becomes 8 and the rest of "abcdef" is not returned as another token.
  pos = 1;
  ASSERT_TRUE(ExtractTokenShort("abcdef;g", ';', '"', token, pos, 3));
  EXPECT_EQ(token, "abc");
  EXPECT_EQ(pos, 8);
}

TEST(Splitting, ExtractIdentifier) {
  // Reading stops at the first character that is neither a dot nor an identifier character, so a
  // leading blank gives an empty name and "Caf" ends before code 233. The result holds at most 40
  // characters, and trailing underscores are removed.
  const std::pair<std::string, std::string> cases[] = {
      {"Name__ (x)", "Name"},
      {"T.Field_1 rest", "T.Field_1"},
      {Mueller + ".x y", Mueller + ".x"},
      {std::string(50, 'A'), std::string(40, 'A')},
      {" lead", ""},
      // Trailing '_' are dropped before the cut at 40: an inner '_' may end the result.
      {std::string(39, 'A') + "__B", std::string(39, 'A') + "_"},
      {"Gr\xE4_\xDF-1@x+y", "Gr\xE4_\xDF-1@x"},
      {"Caf\xE9", "Caf"},
      {"___", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ExtractIdentifier(in), out) << in;
}

TEST(Splitting, SkipNested) {
  struct TCase {
    std::string S;
    int Start;
    SmallInt Result;
    int EndPos;           // checked when Result is 0
    std::string Expected;  // EngineErrorArgument when Result is not 0
  };
  // On success the position ends one behind the matching closer: in "(a(b)c)d" the outer bracket
  // closes at 7, giving 8. On failure the argument names the closer that was expected for the
  // innermost open bracket or quote, and is empty for a closer with nothing open.
  const TCase cases[] = {
      {"(a(b)c)d", 1, 0, 8, ""},
      {"x(a)", 2, 0, 5, ""},
      {"'a)b'x", 1, 0, 6, ""},
      {"([{}])", 1, 0, 7, ""},
      {"(^))", 1, 0, 5, ""},     // a caret takes the next character literally
      {"(\"a)\")", 1, 0, 7, ""},  // brackets inside quotes do not count
      {"x(", 1, 0, 2, ""},        // a first character that opens nothing is skipped
      {"(a]", 1, 56, 0, ")"},
      {"(a", 1, 56, 0, ")"},
      {"[(a)", 1, 56, 0, "]"},
      {"'abc", 1, 56, 0, "'"},
      {")", 1, 56, 0, ""},
  };
  for (const auto& c : cases) {
    // Presetting a value that no case expects keeps the text of an earlier failure from satisfying
    // this one, and shows that the lone ")" really sets the argument to empty.
    SetEngineErrorArgument("-");
    int pos = c.Start;
    EXPECT_EQ(SkipNested(c.S, pos), c.Result) << c.S;
    if (c.Result == 0) {
      EXPECT_EQ(pos, c.EndPos) << c.S;
    } else {
      EXPECT_EQ(EngineErrorArgument, c.Expected) << c.S;
    }
    // The same case runs through the wide form to keep both versions in step. Copying character by
    // character is enough because the texts are ASCII.
    std::u16string w(c.S.begin(), c.S.end());
    int wpos = c.Start;
    EXPECT_EQ(SkipNestedW(w, wpos), c.Result) << c.S;
    if (c.Result == 0) {
      EXPECT_EQ(wpos, c.EndPos) << c.S;
    }
  }
  // Nesting is limited to 100 levels: 101 open brackets give 60 although they are balanced, and
  // 100 pass and end at 201.
  std::string deep(101, '(');
  deep += std::string(101, ')');
  int pos = 1;
  EXPECT_EQ(SkipNested(deep, pos), 60);
  std::string ok(100, '(');
  ok += std::string(100, ')');
  pos = 1;
  EXPECT_EQ(SkipNested(ok, pos), 0);
  EXPECT_EQ(pos, 201);
  // The argument outlives this test, so it is cleared for whatever runs afterwards in the same
  // process.
  SetEngineErrorArgument("");
}

TEST(Splitting, QuoteLiteral) {
  // Apostrophes are used unless the first quote character in the text is itself an apostrophe.
  // When the current delimiter turns up in the text, the piece is closed and a new one in the
  // other quotes is joined with a plus. So a'b"c splits before the double quote.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"", u"''"},
      {u"abc", u"'abc'"},
      {u"it's", u"\"it's\""},
      {u"say \"hi\"", u"'say \"hi\"'"},
      {u"a'b\"c", u"\"a'b\"+'\"c'"},
      {u"'\"'", u"\"'\"+'\"'+\"'\""},
      {u"x''y", u"\"x''y\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(QuoteLiteralW(in), out);
}

// ---- Numbers and values -----------------------------------------------------------------------

TEST(NumberText, FixedAndPlain) {
  EXPECT_EQ(FloatToFixed15(0.5), "0.500000000000000");
  EXPECT_EQ(FloatToFixed15(-2), "-2.000000000000000");
  char buffer[8];
  // The limit of 7 does not count the terminator, which fills the eighth byte. The 15 decimals are
  // cut to what fits.
  FloatToPCharFixed15(buffer, 7, 1.25);
  EXPECT_EQ(std::string(buffer), "1.25000");

  // Whole numbers print without a point, even 1e20, which is beyond a 64-bit integer, and negative
  // zero loses its sign. 2.0000000000000004 is not whole, so its zeros are stripped from the
  // 15-decimal form but the point remains.
  const std::pair<double, std::string> plain[] = {
      {3, "3"},          {0.25, "0.25"},     {-12.5, "-12.5"},
      {0, "0"},          {-0.0, "0"},        {0.1, "0.1"},
      {1e20, "100000000000000000000"},       {123456789.125, "123456789.125"},
      {2.0000000000000004, "2."},            {-7, "-7"},
  };
  for (const auto& [x, text] : plain) EXPECT_EQ(FloatToPlainStr(x), text) << x;
}

TEST(NumberText, FormatWithSeparators) {
  struct TCase {
    int Width, Decimals;
    char Thousand, Decimal, Fill;
    double X;
    std::string Expected;
  };
  // A thousand separator of '\0' means none. Width is a minimum filled from the left: "1234,50"
  // has seven characters and gets one '0' to reach 8. Values are rounded, so 1234567.891 without
  // decimals ends in 568.
  const TCase cases[] = {
      {12, 2, '.', ',', ' ', 1234567.891, "1.234.567,89"},
      {12, 0, '.', ',', ' ', 1234567.891, "   1.234.568"},
      {0, 0, '.', ',', ' ', -123456, "-123.456"},
      {0, 0, ',', '.', ' ', 123, "123"},
      {0, 0, ',', '.', ' ', 1234, "1,234"},
      {8, 2, '\0', ',', '0', 1234.5, "01234,50"},
      {3, 2, '\0', '.', ' ', 1234.5, "1234.50"},  // a longer text is never cut
      {0, 20, '\0', '.', ' ', 0.5, "0.50000000000"},  // at most 11 decimals
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloatShort(c.Width, c.Decimals, c.Thousand, c.Decimal, c.Fill, c.X), c.Expected)
        << c.X;
  }
  // The width is capped at 80, whatever the caller asks for.
  EXPECT_EQ(FormatFloatShort(200, 0, '\0', '.', ' ', 1).size(), 80u);
}

TEST(NumberText, DigitWordsAndRandomLetters) {
  EXPECT_EQ(DigitWords(-105), "one*zero*five");
  EXPECT_EQ(DigitWords(0), "zero");
  // The sign is dropped, but the magnitude of INT64_MIN does not fit into Int64, so the digits
  // cannot be obtained by simply negating the value.
  EXPECT_EQ(DigitWords(INT64_MIN),
            "nine*two*two*three*three*seven*two*zero*three*six*eight*five*four*seven*seven*five*"
            "eight*zero*eight");
  // The letters are random, so just their number and range can be checked.
  const std::string letters = RandomLetters(8);
  ASSERT_EQ(letters.size(), 8u);
  for (char c : letters) EXPECT_TRUE(c >= 'a' && c <= 'z');
  EXPECT_EQ(RandomLetters(0), "");
}

TEST(NumberText, TryConversions) {
  struct TIntCase {
    std::u16string S;
    Integer Result;
    Int64 Value;
  };
  // Result is 0 for success and -1 for failure. Leading blanks are accepted and trailing ones are
  // not. The two limits of Int64 parse, and one above the maximum is refused instead of wrapping
  // around.
  const TIntCase ints[] = {
      {u"123", 0, 123},   {u"-42", 0, -42},   {u"+7", 0, 7},    {u"  5", 0, 5},
      {u"$FF", 0, 255},   {u"0x10", 0, 16},   {u"9223372036854775807", 0, INT64_MAX},
      {u"-9223372036854775808", 0, INT64_MIN},
      {u"9223372036854775808", -1, 0},        {u"12a", -1, 0},  {u"", -1, 0},
      {u"5 ", -1, 0},     {u"-", -1, 0},      {u"1.5", -1, 0},  {u"\u0661", -1, 0},
  };
  for (const auto& c : ints) {
    Int64 v = 0;
    EXPECT_EQ(TryWStrToInt64(c.S, v), c.Result) << std::string(c.S.begin(), c.S.end());
    // The value is checked on success alone; what the output holds after a failure is left open
    // here.
    if (c.Result == 0) {
      EXPECT_EQ(v, c.Value);
    }
  }
  struct TFloatCase {
    std::u16string S;
    Integer Result;
    double Value;
  };
  // Digits may be missing on one side of the point but not on both, and an exponent mark needs
  // digits after it. The decimal mark is the point, whatever the locale, and "inf" is refused
  // although the C library would parse it.
  const TFloatCase floats[] = {
      {u"1.5", 0, 1.5},  {u"-2.25e2", 0, -225}, {u"+.5", 0, 0.5}, {u"5.", 0, 5},
      {u" 3", 0, 3},     {u"1e", -1, 0},        {u"1,5", -1, 0},  {u"inf", -1, 0},
      {u"", -1, 0},      {u".", -1, 0},         {u"1.5x", -1, 0},
  };
  for (const auto& c : floats) {
    double v = 0;
    EXPECT_EQ(TryWStrToFloat(c.S, v), c.Result) << std::string(c.S.begin(), c.S.end());
    if (c.Result == 0) {
      EXPECT_DOUBLE_EQ(v, c.Value);
    }
  }
}

TEST(NumberText, Soundex) {
  // Codes are not padded with zeros, so "lee" stays "L". Neighbours of one class merge: in
  // "Tymczak" c and z give a single 2, and the k after the vowel gives another. In "Ashcraft" the
  // h keeps s and c apart, giving 2, 2, 6.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"Robert", u"R163"},  {u"Tymczak", u"T522"}, {u"A", u"A"},       {u"", u""},
      {u"Pfister", u"P123"},  // the first character's own class is never considered
      {u"Ashcraft", u"A226"},  // H separates like a vowel
      {u"lee", u"L"},         {u"\u00FCbel", u"\u00DC14"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SoundexW(in), out);
}

TEST(NumberText, HtmlEntities) {
  EXPECT_EQ(CharToHtmlEntity(char(231)), "&#231;");
  EXPECT_EQ(CharToHtmlEntity(char(196)), "&Auml;");
  EXPECT_EQ(CharToHtmlEntity(char(162)), "&cslash;");
  EXPECT_EQ(CharToHtmlEntity('<'), "&lt;");
  EXPECT_EQ(CharToHtmlEntity('a'), "a");
  EXPECT_EQ(WideCharToHtml(u'\u4E00'), u"\u4E00");
  EXPECT_EQ(WideCharToHtml(u'\u00DF'), u"&szlig;");
  // The second argument lists characters to leave alone, so the tags survive while the ampersand
  // is still encoded.
  EXPECT_EQ(HtmlEncodeW(u"<b>\u00C4 & \u4E00", u"<>"), u"<b>&Auml; &amp; \u4E00");
  // A set drops duplicates, so equal sizes prove that no character code has two entries in the
  // table.
  std::set<int> codes;
  for (const auto& e : HtmlEntityTable) codes.insert(e.Code);
  EXPECT_EQ(codes.size(), HtmlEntityTable.size());
}

// ---- String forms -----------------------------------------------------------------------------

TEST(ShortStrings, HeapForms) {
  // The string lives on the heap with its length in the first byte. FreeShortStr takes the pointer
  // by reference and sets it to null, which makes the repeated call below harmless.
  PShortStr p = NewShortStr("Hello");
  EXPECT_EQ(p[0], 5);
  EXPECT_EQ(ShortStrValue(p), "Hello");
  FreeShortStr(p);
  EXPECT_EQ(p, nullptr);
  FreeShortStr(p);  // nil is allowed

  // Both ends of the range are one-based and inclusive. An end past the text and a start of 0 are
  // clipped, and a start behind the end gives an empty string, which is still allocated and must
  // be freed.
  const std::pair<std::pair<int, int>, std::string> subs[] = {
      {{2, 4}, "ell"}, {{3, 99}, "llo"}, {{4, 2}, ""}, {{0, 2}, "He"}};
  for (const auto& [range, expected] : subs) {
    PShortStr q = NewSubShortStr("Hello", range.first, range.second);
    EXPECT_EQ(ShortStrValue(q), expected);
    FreeShortStr(q);
  }
  PShortStr big = NewShortStr(std::string(300, 'z'));
  EXPECT_EQ(big[0], 255);
  FreeShortStr(big);
  EXPECT_EQ(ShortStrValue(nullptr), "");
}

TEST(ShortStrings, BufferFormsAreBounded) {
  // Six bytes hold the length and five characters, so the text is shortened and the stored length
  // says 5, not 8.
  Byte buf[6] = {};
  WriteShortStr(buf, sizeof buf, "abcdefgh");
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(ReadShortStr(buf, sizeof buf), "abcde");
  // The length byte is not believed beyond the buffer: 200 is cut to the five characters that
  // exist. With a size of 0 there is no length byte to read, and the result is empty.
  buf[0] = 200;  // damaged length
  EXPECT_EQ(ReadShortStr(buf, sizeof buf), "abcde");
  EXPECT_EQ(ReadShortStr(buf, 0), "");
}

TEST(WideShortStrings, HelpersAndStoredForm) {
  TVmxWideShortString s;
  WStrToWideShort(s, u"Gr\u00FC\u00DFe");
  EXPECT_EQ(WideShortLength(s), 5);
  EXPECT_EQ(WideShortCharPos(u'\u00DF', s), 4);
  EXPECT_EQ(WideShortCharPos(u'x', s), 0);
  WStrToWideShort(s, u"abcdef", 3);
  EXPECT_EQ(WideShortToWStr(s), u"abc");
  // A limit above 255 does not help; the capacity of the type still applies.
  WStrToWideShort(s, std::u16string(400, u'w'), 1000);
  EXPECT_EQ(WideShortLength(s), 255);

  TVmxWideShortString t;
  WStrToWideShort(s, u"hello");
  CopyWideShort(t, s);
  EXPECT_EQ(WideShortToWStr(t), u"hello");
  CopyWideShortMax(t, s, 2);
  EXPECT_EQ(WideShortToWStr(t), u"he");
  // Three characters and the terminator fill this array exactly, so the limit passed below must
  // stay one less than its size.
  char16_t out[4];
  WideShortToPWideChar(out, s, 3);
  EXPECT_EQ(std::u16string(out), u"hel");
  SetWideShortLength(t, 1000);
  EXPECT_EQ(WideShortLength(t), 255);

  WStrToWideShort(s, u"A\u4E00");
  // The stored form is a two-byte length followed by two-byte characters, low byte first: U+4E00
  // is written as 0x00, 0x4E. The single-byte checks fix this layout regardless of the machine's
  // byte order.
  Byte stored[WideShortStoredSize];
  WriteWideShort(stored, s);
  EXPECT_EQ(stored[0], 2);
  EXPECT_EQ(stored[1], 0);
  EXPECT_EQ(stored[2], 'A');
  EXPECT_EQ(stored[3], 0);
  EXPECT_EQ(stored[4], 0x00);
  EXPECT_EQ(stored[5], 0x4E);
  TVmxWideShortString back;
  ReadWideShort(stored, back);
  EXPECT_EQ(WideShortToWStr(back), u"A\u4E00");
  // The two bytes now read as 65535. The reader has to cut this to 255, or it would run past both
  // the stored block and the target.
  stored[0] = 0xFF;
  stored[1] = 0xFF;  // damaged length
  ReadWideShort(stored, back);
  EXPECT_EQ(WideShortLength(back), 255);
}

}  // namespace
