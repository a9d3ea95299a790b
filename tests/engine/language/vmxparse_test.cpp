/*
 * Checks the lexical layer of a script language: the tables of built-in words and their help,
 * operands embedded in byte code, the text readers and token scanner, and the renaming of
 * identifiers. Positions are 1-based and passed by reference, so the cases pair a result with the
 * position left behind, which is where the next read begins. Outputs are often preloaded with
 * values such as "stale" or 99, to tell an untouched output from one that was set or cleared. The
 * name table tests build on each other: strict order is what a halving search needs, and a code
 * listed by name must lead back to the same code.
 */
#include "engine/language/VmxParse.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/VmxStrings.h"
#include "framework/os/CodePage.h"

namespace {

// Lets one table of CP1252 literals drive both the byte readers and the UTF-16 readers. Expected
// positions hold for both, because one CP1252 byte becomes one UTF-16 unit.
std::u16string W(std::string_view S) { return Cp1252ToUtf16(S); }

// ---- Name table ----------------------------------------------------------------------------------

TEST(NameTable, IsStrictlyOrderedByTheCollationSoHalvingFindsEveryName) {
  // Stops one short of the count because entry i is compared with entry i + 1. Demanding less than
  // 0 rules out duplicates too, since two equal names would compare as 0.
  for (int i = 1; i < NameTableCount; ++i)
    EXPECT_LT(CollateText(NameTableEntry(i).Name, NameTableEntry(i + 1).Name), 0)
        << NameTableEntry(i).Name << " / " << NameTableEntry(i + 1).Name;
}

// Pins places where the collation differs from byte order. "\xC4hnlich" sorts as if it began with
// A, between "Access" and "Alles", and the underscore comes after letters, so "C_Form" follows
// "CurrentRecordId". A name that is a prefix of another comes first.
TEST(NameTable, UmlautsUnderscoreAndPrefixesSortAsTheCollationSays) {
  // Searches linearly rather than through LookupName, so a misplaced entry is still found and the
  // failure points at the order. 0 means absent, since entries count from 1.
  auto indexOf = [](std::string_view Name) {
    for (int i = 1; i <= NameTableCount; ++i)
      if (NameTableEntry(i).Name == Name) return i;
    return 0;
  };
  const std::pair<const char*, const char*> neighbours[] = {
      {"Access", "\xC4hnlich"}, {"\xC4hnlich", "Alles"},   {"LabelNr", "L\xE4nge"},
      {"L\xE4nge", "LastRec"},  {"CurrentRecordId", "C_Form"}, {"NotMarks", "Not_Equal"},
      {"Sub", "SubPath"},
  };
  for (const auto& [first, second] : neighbours) {
    // Needed before the next check: an absent first name has index 0, and a second name at index 1
    // would then pass as its neighbour.
    ASSERT_GT(indexOf(first), 0) << first;
    EXPECT_EQ(indexOf(second), indexOf(first) + 1) << first << " / " << second;
  }
}

TEST(NameTable, EntriesAreWellFormed) {
  // 205 and 208 lie within the number range but are not groups, so an entry carrying either one
  // fails here.
  const std::set<int> groups = {0, 200, 201, 202, 203, 204, 206, 207, 209};
  for (int i = 1; i <= NameTableCount; ++i) {
    const TVmxNameEntry& e = NameTableEntry(i);
    const std::string name = e.Name;
    EXPECT_FALSE(name.empty()) << i;
    EXPECT_LE(name.size(), 15u) << name;
    EXPECT_TRUE(groups.count(e.Group)) << name;
    EXPECT_TRUE(e.Kind == NameKindAlias || e.Kind == NameKindListed) << name;
    // A one-byte code must not be mistaken for a group prefix by the byte-code reader.
    if (e.Group == 0) {
      EXPECT_FALSE(e.Code >= 200 && e.Code <= 209) << name;
    }
  }
  // The indexes just outside 1..NameTableCount give an entry with an empty name, so looking one
  // step too far at either end still yields a readable entry.
  EXPECT_STREQ(NameTableEntry(0).Name, "");
  EXPECT_STREQ(NameTableEntry(NameTableCount + 1).Name, "");
}

TEST(NameTable, EveryWordIsFoundInAnyCase) {
  for (int i = 1; i <= NameTableCount; ++i) {
    const TVmxNameEntry& e = NameTableEntry(i);
    std::string upper = e.Name;
    UpperCaseShort(upper);
    std::string lower = e.Name;
    // The step through Byte matters where char is signed: \xE4 would be negative and widen to
    // 0xFFE4, which is no longer a Latin-1 letter.
    for (char& c : lower) c = char(LowCaseLatin1W(char16_t(Byte(c))));
    for (const std::string& n : {std::string(e.Name), upper, lower}) {
      // Set afresh for each spelling, so a lookup that reports success without filling its outputs
      // cannot pass on the values of the spelling before. 99 is not a permitted group.
      Byte group = 99, code = 99;
      ASSERT_TRUE(LookupName(n, group, code)) << n;
      EXPECT_EQ(group, e.Group) << n;
      EXPECT_EQ(code, e.Code) << n;
    }
  }
}

TEST(NameTable, LookupNameCases) {
  struct Case {
    const char* Name;
    bool Found;
    Byte Group, Code;
  };
  // Several words may share a code: "Hat" and "ENTH\xC4LT" both give group 0, code 134. The misses
  // are near ones: "ExecMacros" is one letter longer than a real word, and "Ahnlich" does not
  // match "\xC4hnlich" although the two sort alike. Literals are split after \xDF because a hex
  // escape would swallow a following "e" as another digit.
  const Case cases[] = {
      {"XMAL", true, 207, 27},        {"UND", true, 0, 44},
      {"and", true, 0, 44},           {"ExecMacros", false, 0, 0},
      {"ExecMacro", true, 0, 247},    {"", false, 0, 0},
      {"Default", true, 0, 226},      {"Hat", true, 0, 134},
      {"ENTH\xC4LT", true, 0, 134},   {"enth\xE4lt", true, 0, 134},
      {"GR\xD6SSER", true, 0, 133},   {"gr\xF6\xDF" "er", true, 0, 133},
      {"\xE4hnlich", true, 0, 136},   {"Ahnlich", false, 0, 0},
      {"Not_Equal", true, 0, 131},    {"C_FORM", true, 0, 88},
      {"Sub", true, 0, 218},          {"SubPath", true, 206, 10},
      {"Subst", true, 207, 74},       {"CurrentRecordId", true, 203, 72},
      {"Second", true, 200, 12},      {"CreateObject", true, 207, 82},
      {"Print", true, 0, 210},        {"Bold", true, 209, 1},
      {"Name", false, 0, 0},          {"Price", false, 0, 0},
  };
  for (const Case& c : cases) {
    // 77 appears in none of the expected results, so finding it again after a miss shows that the
    // lookup wrote nothing.
    Byte group = 77, code = 77;
    EXPECT_EQ(LookupName(c.Name, group, code), c.Found) << c.Name;
    if (c.Found) {
      EXPECT_EQ(group, c.Group) << c.Name;
      EXPECT_EQ(code, c.Code) << c.Name;
    } else {
      EXPECT_EQ(group, 77) << "outputs untouched: " << c.Name;
      EXPECT_EQ(code, 77) << "outputs untouched: " << c.Name;
    }
  }
}

TEST(NameTable, LookupCutsLongNamesInsteadOfReadingPastThem) {
  Byte group = 0, code = 0;
  // The name is far longer than the 15 bytes a table word may have, so the answer must be an
  // ordinary miss.
  EXPECT_FALSE(LookupName(std::string(5000, 'A'), group, code));
}

TEST(NameTable, NameOfCodeGivesTheFirstListedName) {
  struct Case {
    Byte Group, Code;
    const char* Name;
  };
  // Reading back does not return the word that was looked up but the one listed for its code:
  // "XMAL" is 207/27, which reads back as "NTimes", and "Sub" is 0/218, which reads back as
  // "Exists". Codes without a listed word give an empty string.
  const Case cases[] = {
      {207, 27, "NTimes"},  {0, 127, ""},        {0, 218, "Exists"},      {0, 211, ""},
      {207, 9, "FileNo"},   {200, 13, "MilliSecond"}, {0, 244, "Avg"},   {0, 213, "Choice"},
      {0, 44, "and"},       {201, 5, "Length"},  {205, 1, ""},            {0, 1, ""},
      {0, 133, "Greater"},  {203, 25, "RecNo"},  {209, 2, "Italic"},
  };
  for (const Case& c : cases) {
    // Unlike LookupName, which leaves its outputs alone on a miss, NameOfCode must clear the name
    // when it has nothing to give.
    std::string name = "stale";
    NameOfCode(c.Group, c.Code, name);
    EXPECT_EQ(name, c.Name) << int(c.Group) << " " << int(c.Code);
  }
}

TEST(NameTable, ListedNamesReadBackToTheirOwnCode) {
  // The listing writes NameOfCode; compiling that text again must give the same bytes.
  for (int i = 1; i <= NameTableCount; ++i) {
    const TVmxNameEntry& e = NameTableEntry(i);
    std::string name;
    NameOfCode(e.Group, e.Code, name);
    // An empty result means no word is listed for this code, so there is no text that could be
    // compiled again.
    if (name.empty()) continue;
    Byte group = 0, code = 0;
    ASSERT_TRUE(LookupName(name, group, code)) << name;
    EXPECT_EQ(group, e.Group);
    EXPECT_EQ(code, e.Code);
  }
}

// ---- Help table ----------------------------------------------------------------------------------

TEST(HelpTable, EveryEntryDocumentsAWordAndHasAUsableSignature) {
  for (int i = 1; i <= HelpTableCount; ++i) {
    const TVmxHelpEntry& h = HelpTableEntry(i);
    std::string name;
    NameOfCode(h.Group, h.Code, name);
    // Ties the two tables together by group and code. The scan ends at the first match, because
    // words sharing a code would match again.
    bool known = false;
    for (int j = 1; j <= NameTableCount && !known; ++j)
      known = NameTableEntry(j).Group == h.Group && NameTableEntry(j).Code == h.Code;
    EXPECT_TRUE(known) << "entry " << i;
    // The kinds are checked as a range, which relies on HelpKindFunction being the lowest value
    // and HelpKindProcedure the highest.
    EXPECT_GE(h.Kind, HelpKindFunction);
    EXPECT_LE(h.Kind, HelpKindProcedure);
    const std::string sig = h.Signature;
    // Letters R, S, T, X separated by single blanks.
    for (std::size_t k = 0; k < sig.size(); ++k) {
      if (k % 2 == 0)
        EXPECT_NE(std::string("RSTX").find(sig[k]), std::string::npos) << name << " " << sig;
      else
        EXPECT_EQ(sig[k], ' ') << name << " " << sig;
    }
    if (!sig.empty()) {
      // Catches a trailing blank, which the loop above accepts: "R S" has 3 characters, while "R S
      // " has 4 and a blank at an allowed place.
      EXPECT_EQ(sig.size() % 2, 1u) << name;
    }
    // The SQL side reads at most (length - 1) div 2 arguments; the minimum must fit in that.
    const int maxArgs = sig.empty() ? 0 : int(sig.size() - 1) / 2;
    // The first letter stands for the result and is not counted. "S R R R S S" has 11 characters,
    // so it offers (11 - 1) / 2 = 5 arguments, and the minimum may not exceed 5.
    EXPECT_LE(int(h.MinArgs), maxArgs) << name << " " << sig;
  }
}

TEST(HelpTable, EveryCodeButThreeHasAnEntry) {
  std::set<std::pair<int, int>> without;
  for (int i = 1; i <= NameTableCount; ++i) {
    const TVmxNameEntry& e = NameTableEntry(i);
    // A miss is negative. Collecting pairs in a set counts a code once even if several words share
    // it.
    if (FindHelpEntry(e.Group, e.Code) < 0) without.insert({e.Group, e.Code});
  }
  // These are the codes of Second, MilliSecond and CreateObject. Comparing whole sets makes the
  // test fail when another entry is lost and also when one of these three gains an entry, so the
  // list must follow the table.
  const std::set<std::pair<int, int>> expected = {{200, 12}, {200, 13}, {207, 82}};
  EXPECT_EQ(without, expected);
}

TEST(HelpTable, EntriesOfBuiltIns) {
  struct Case {
    Byte Group, Code;
    Byte Kind;
    const char* Signature;
    Byte MinArgs;
    const char* Description;  // nullptr: not checked
  };
  // A signature gives the result letter and then the argument letters, and MinArgs says how many
  // of the arguments are required. For 207/30, "S R R R S S" with 1 means a text result and five
  // arguments, of which the last four may be left out.
  const Case cases[] = {
      {202, 1, 1, "R R", 1, "Removes the sign from a number."},
      {0, 213, 1, "S R S S S S S S", 3,
       "Chooses one of several expressions to be calculated by the value of another expression."},
      {207, 30, 1, "S R R R S S", 1, "Returns the string for the numeric value."},
      {203, 22, 3, "X T S", 1, "Sets the access order of a table."},
      {0, 218, 1, "", 0, nullptr},
      {0, 44, 2, "", 0, nullptr},
      {203, 2, 3, "", 0, nullptr},
      {206, 1, 1, "R S S", 2, nullptr},
      {207, 73, 1, "S S S R", 3, nullptr},
      {203, 36, 1, "S R R R", 2, nullptr},
      {207, 34, 1, "R", 0, nullptr},
      {207, 64, 1, "S", 0, nullptr},
      // Agree with the built-ins: Today takes no argument, DbDir the table, BlobSize the field.
      {207, 33, 1, "R", 0, nullptr},
      {203, 48, 1, "S R", 1, nullptr},
      {207, 67, 1, "R R", 1, nullptr},
      // Result types the built-ins really have: a weekday name, a character code.
      {200, 6, 1, "S R", 1, nullptr},
      {201, 9, 1, "R S", 1, nullptr},
  };
  for (const Case& c : cases) {
    const Integer entry = FindHelpEntry(c.Group, c.Code);
    // Entries count from 1 and a miss is -1, so a missing entry stops the test here instead of
    // showing up as several wrong values below.
    ASSERT_GT(entry, 0) << int(c.Group) << " " << int(c.Code);
    std::string sig, desc;
    HelpSignature(entry, sig);
    HelpDescription(entry, desc);
    EXPECT_EQ(HelpKind(entry), c.Kind) << int(c.Group) << " " << int(c.Code);
    EXPECT_EQ(sig, c.Signature) << int(c.Group) << " " << int(c.Code);
    EXPECT_EQ(HelpMinArgs(entry), c.MinArgs) << int(c.Group) << " " << int(c.Code);
    if (c.Description) {
      EXPECT_EQ(desc, c.Description);
    }
  }
}

TEST(HelpTable, ExistsHasAFunctionEntryFirstThenProcedures) {
  // Code 218 has more than one help entry. A search by code returns a single index, so which entry
  // comes first decides what a caller sees.
  const Integer first = FindHelpEntry(0, 218);
  ASSERT_GT(first, 0);
  EXPECT_EQ(HelpKind(first), HelpKindFunction);
  int procedures = 0;
  // The further entries are reached by walking on through the table, and they must be procedures.
  // A second function entry behind the first would fail here.
  for (int i = first + 1; i <= HelpTableCount; ++i)
    if (HelpTableEntry(i).Group == 0 && HelpTableEntry(i).Code == 218) {
      EXPECT_EQ(HelpKind(i), HelpKindProcedure);
      ++procedures;
    }
  EXPECT_GE(procedures, 2);
}

TEST(HelpTable, MissingAndOutOfRangeEntries) {
  EXPECT_EQ(FindHelpEntry(207, 82), -1);
  EXPECT_EQ(FindHelpEntry(205, 1), -1);
  // The -1 that FindHelpEntry gives for a miss is among the bad indexes, so its result may be
  // handed straight to the accessors. They answer with 0 or an empty string.
  for (Integer bad : {-1, 0, HelpTableCount + 1, 100000}) {
    std::string s = "x";
    EXPECT_EQ(HelpKind(bad), 0);
    EXPECT_EQ(HelpMinArgs(bad), 0);
    HelpSignature(bad, s);
    EXPECT_EQ(s, "");
    // Filled again because HelpSignature has just emptied it. Otherwise a HelpDescription that
    // leaves the string alone would go unnoticed.
    s = "x";
    HelpDescription(bad, s);
    EXPECT_EQ(s, "");
  }
}

TEST(TypeNameTest, Codes) {
  // The samples 999, 1000 and 32767 mark the edges of the range that reads as "Object", and 32 is
  // a separate code with the same text. Negative codes and gaps such as 2 and 11 share the unknown
  // text.
  const std::pair<SmallInt, const char*> cases[] = {
      {1, "String"},  {3, "Real"},           {16, "Integer"},        {18, "WideString"},
      {32, "Object"}, {1000, "Object"},      {1005, "Object"},       {32767, "Object"},
      {2, "<Unknown type>"}, {0, "<Unknown type>"}, {999, "<Unknown type>"}, {-1, "<Unknown type>"},
      {11, "<Unknown type>"},
  };
  for (const auto& [code, text] : cases) {
    std::string s;
    TypeName(code, s);
    EXPECT_EQ(s, text) << code;
  }
}

// ---- Byte-code operands --------------------------------------------------------------------------

TEST(CountedStr, RoundTripsAnyBytes) {
  // The third value is built with an explicit length, since a plain literal would end at its zero
  // byte. The 300-byte value needs more than one byte of the length field.
  const std::string values[] = {"", "a", std::string("\0\xFF\x01", 3), std::string(300, 'q')};
  // The leading byte shows that AppendCountedStr adds to the code instead of replacing it. Reading
  // therefore starts at position 2.
  std::string code = "\x41";
  for (const std::string& v : values) AppendCountedStr(code, v);
  // The empty string is stored as four zero bytes of length and nothing else. The \x01 after them
  // is the low length byte of "a".
  EXPECT_EQ(code.substr(1, 5), std::string("\0\0\0\0\x01", 5));
  Integer pos = 2;
  for (const std::string& v : values) {
    std::string s = "stale";
    EXPECT_TRUE(ReadCountedStr(code, pos, s));
    EXPECT_EQ(s, v);
  }
  EXPECT_EQ(pos, Integer(code.size()) + 1);
  // The length is little-endian: 300 = 0x012C.
  std::string one;
  AppendCountedStr(one, std::string(300, 'z'));
  EXPECT_EQ(one.substr(0, 4), std::string("\x2C\x01\0\0", 4));
}

TEST(CountedStr, DamagedCodeStaysInside) {
  struct Case {
    std::string Code;
    Integer Pos;
    std::string Expected;
  };
  // The first case claims 5 bytes where 2 are left, so the reader hands over "ab" and reports
  // failure. A length of 0xFFFFFFFF must be limited by what is left before it is added to a
  // position, or the sum would overflow.
  const Case cases[] = {
      {std::string("\x05\0\0\0ab", 6), 1, "ab"},             // length beyond the end
      {std::string("\xFF\xFF\xFF\xFF" "abc", 7), 1, "abc"},  // huge length
      {std::string("\x01\0\0", 3), 1, ""},                   // length itself cut off
      {"", 1, ""},
      {"abcd", 0, ""},  // position before the start
      {"abcd", 9, ""},  // position after the end
  };
  for (const Case& c : cases) {
    Integer pos = c.Pos;
    std::string s;
    EXPECT_FALSE(ReadCountedStr(c.Code, pos, s));
    EXPECT_EQ(s, c.Expected);
    // Whatever the damage, the position ends one past the code, even from a start of 0 or 9. A
    // loop reading until the end therefore finishes.
    EXPECT_EQ(pos, Integer(c.Code.size()) + 1);
  }
}

TEST(FieldRef, DecodesSlotAndFieldNumber) {
  const std::string code = std::string("\x2A\xB9\x03\x34\x12\x29", 6);
  // The position is that of the operation byte \xB9. The slot follows at 3 and the field number at
  // 4 and 5, low byte first: \x34 \x12 gives 0x1234. Position 6 is then the next operation.
  Integer pos = 2;
  Byte slot = 0;
  SmallInt field = 0;
  EXPECT_TRUE(DecodeFieldRef(code, pos, slot, field));
  EXPECT_EQ(slot, 3);
  EXPECT_EQ(field, 0x1234);
  EXPECT_EQ(pos, 6);
  // Cut off by the end of the code.
  for (Integer p : {4, 5, 6, 7, 0}) {
    pos = p;
    slot = 9;
    field = 9;
    // From 4 the field number would reach position 7 of 6 bytes, so the decoding fails. Failure
    // leaves the position alone but zeroes both outputs, which is why they are set to 9
    // beforehand.
    EXPECT_FALSE(DecodeFieldRef(code, pos, slot, field)) << p;
    EXPECT_EQ(pos, p);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(field, 0);
  }
}

TEST(NumberOperand, Forms) {
  struct Case {
    std::string Code;
    Integer Pos;
    Word Value;
    Integer PosAfter;
    SmallInt Err;
  };
  // \x43 carries one byte and \x42 two, low byte first: \x2C \x01 is 44 + 256 = 300. On success
  // the position moves past the operand. A result of 0 with an unchanged position has two
  // meanings: another operation (error 0) or an operand cut off by the end of the code (error 41),
  // so callers must look at the error.
  const Case cases[] = {
      {std::string("\x43\x07\x29", 3), 1, 7, 3, 0},
      {std::string("\x42\x2C\x01\x29", 4), 1, 300, 4, 0},
      {std::string("\x42\xFF\xFF", 3), 1, 65535, 4, 0},
      {std::string("\x40\x00\x29", 3), 1, 0, 1, 0},       // not a small number
      {std::string("\x29\x43", 2), 2, 0, 2, 41},           // operation is the last byte
      {std::string("\x42\x01", 2), 1, 0, 1, 41},           // 16-bit operand cut off
      {"", 1, 0, 1, 41},
      {std::string("\x43\x05", 2), 3, 0, 3, 41},
  };
  for (const Case& c : cases) {
    Integer pos = c.Pos;
    SmallInt err = 0;
    EXPECT_EQ(ReadNumberOperand(c.Code, pos, err), c.Value);
    EXPECT_EQ(pos, c.PosAfter);
    EXPECT_EQ(err, c.Err);
  }
}

// ---- Text readers --------------------------------------------------------------------------------

TEST(ReadNumberTest, DigitsUpTo64999) {
  struct Case {
    const char* Text;
    Integer Pos;
    Word Value;
    Integer PosAfter;
  };
  // Digits that would push the value above 64999 are consumed but not counted: "123456" gives
  // 12345 and "65009" gives 6500, yet both positions end behind the last digit. Without digits the
  // value becomes 0 and the position stays, even when it lies beyond the text.
  const Case cases[] = {
      {"123456", 1, 12345, 7}, {"6499x", 1, 6499, 5}, {"64999", 1, 64999, 6},
      {"65009", 1, 6500, 6},   {"x12", 2, 12, 4},     {"abc", 1, 0, 1},
      {"", 1, 0, 1},           {"7", 5, 0, 5},        {"00042;", 1, 42, 6},
  };
  for (const Case& c : cases) {
    Integer pos = c.Pos;
    Word value = 999;
    ReadNumber(c.Text, pos, value);
    EXPECT_EQ(value, c.Value) << c.Text;
    EXPECT_EQ(pos, c.PosAfter) << c.Text;
    Word spos = Word(c.Pos);
    // Reset so that the second reader cannot pass with the value left by the first.
    value = 999;
    ReadNumberShort(c.Text, spos, value);
    EXPECT_EQ(value, c.Value) << c.Text;
    EXPECT_EQ(spos, c.PosAfter) << c.Text;
  }
}

TEST(TextInParenthesesTest, Cases) {
  // The text runs from the first opening bracket to the next closing one after it, without
  // counting nesting: "Link(a(b)c)" gives "a(b". A closing bracket in front is ignored, and a
  // missing one means up to the end.
  const std::pair<const char*, const char*> cases[] = {
      {"Customer(Customers)", "Customers"}, {"Link(a(b)c)", "a(b"}, {"Open(Rest", "Rest"},
      {"NoBracket", ""},                    {"()", ""},              {"x)(y)", "y"},
  };
  for (const auto& [text, expected] : cases) {
    std::string r = "stale";
    TextInParentheses(text, r);
    EXPECT_EQ(r, expected) << text;
  }
}

TEST(SkipBlanksTest, StopsOnTheFirstNonBlank) {
  struct Case {
    const char* Text;
    Integer Pos;
    Integer PosAfter;
    Integer Result;
  };
  // The result and the position differ at the end of the text: for "ab  " the position becomes 5,
  // one past the end, while the result stays at the length, 4. A line feed is not a blank, so "
  // \n" stops on it.
  const Case cases[] = {
      {"  \tx", 1, 4, 4}, {"x", 1, 1, 1}, {"ab  ", 3, 5, 4}, {"", 1, 1, 0}, {" \n", 1, 2, 2},
  };
  for (const Case& c : cases) {
    Integer pos = c.Pos;
    EXPECT_EQ(SkipBlanks(c.Text, pos), c.Result) << c.Text;
    EXPECT_EQ(pos, c.PosAfter) << c.Text;
    pos = c.Pos;
    EXPECT_EQ(SkipBlanksW(W(c.Text), pos), c.Result) << c.Text;
    EXPECT_EQ(pos, c.PosAfter) << c.Text;
    Word spos = Word(c.Pos);
    SkipBlanksShort(c.Text, spos);
    EXPECT_EQ(spos, c.PosAfter) << c.Text;
  }
}

// Shared by the byte and the wide name reader, so that both are held to the same rules. Extra is
// one more character accepted inside a name; 'A' adds nothing, being a letter already.
struct NameCase {
  std::string Text;
  char Extra;
  Integer Pos;
  std::string Name;
  Integer PosAfter;
};

// After a quoted name the position rests on the closing quote, not behind it: "'a b' x" ends at 5,
// so the caller has to step over the quote. A trailing Extra is dropped from the name but
// consumed, as a trailing dot is: "Away^" gives "Away" and position 6.
const std::vector<NameCase>& NameCases() {
  static const std::vector<NameCase> cases = {
      {"  Name rest", 'A', 1, "Name", 7},
      {"x = 1", 'A', 1, "x", 2},
      {"'a b' x", 'A', 1, "a b", 5},           // left on the closing quote
      {"\"Last Name\"", 'A', 1, "Last Name", 11},
      {"'open", 'A', 1, "open", 6},            // no closing quote: to the end
      {"''", 'A', 1, "", 2},
      {"Tab.Field.", 'A', 1, "Tab.Field", 11},  // trailing dot dropped, Pos after the run
      {"Absent^x, Away", '^', 1, "Absent^x", 9},
      {"Away^", '^', 1, "Away", 6},
      {"Gr\xF6\xDF" "e-2_@ +", 'A', 1, "Gr\xF6\xDF" "e-2_@", 10},
      {"...", 'A', 1, "", 4},
      {"+x", 'A', 1, "", 1},
      {"   ", 'A', 1, "", 4},
      {"", 'A', 1, "", 1},
      {"ab cd", 'A', 3, "cd", 6},
      {"ab", 'A', 0, "ab", 3},  // a position before the start reads from the start
  };
  return cases;
}

TEST(ReadNameShortTest, NamesQuotedNamesAndExtraCharacter) {
  for (const NameCase& c : NameCases()) {
    Integer pos = c.Pos;
    std::string name = "stale";
    ReadNameShort(c.Text, c.Extra, pos, name);
    EXPECT_EQ(name, c.Name) << c.Text;
    EXPECT_EQ(pos, c.PosAfter) << c.Text;
  }
}

TEST(ReadNameWTest, SameRulesOnWideText) {
  for (const NameCase& c : NameCases()) {
    Integer pos = c.Pos;
    std::u16string name = u"stale";
    ReadNameW(W(c.Text), char16_t(Byte(c.Extra)), pos, name);
    EXPECT_EQ(name, W(c.Name)) << c.Text;
    EXPECT_EQ(pos, c.PosAfter) << c.Text;
  }
  // Characters beyond Latin-1 end a name.
  Integer pos = 1;
  std::u16string name;
  // U+0141 shares its low byte with "A", so this also shows that the name reader looks at the
  // whole character, unlike ScanToken, which takes the same character as a letter.
  ReadNameW(u"ab\u0141c", u'A', pos, name);
  EXPECT_EQ(name, u"ab");
  EXPECT_EQ(pos, 3);
}

TEST(ReadNameShortTest, LongNamesAreCutTo255) {
  const std::string text = std::string(300, 'n') + " tail";
  Integer pos = 1;
  std::string name;
  ReadNameShort(text, 'A', pos, name);
  EXPECT_EQ(name, std::string(255, 'n'));
  // The name is cut at 255 characters, but the reader still walks over all 300, so the rest is not
  // taken for the next word. In the quoted case below, the closing quote is at 1 + 400 + 1 = 402.
  EXPECT_EQ(pos, 301);
  const std::string quoted = "'" + std::string(400, 'q') + "'";
  pos = 1;
  ReadNameShort(quoted, 'A', pos, name);
  EXPECT_EQ(name.size(), 255u);
  EXPECT_EQ(pos, 402);
}

TEST(ReadIdentWTest, NoDotsNoQuotes) {
  struct Case {
    const char* Text;
    char16_t Extra;
    const char* Name;
    Integer PosAfter;
  };
  // A dot or a quote ends the identifier, while a hyphen belongs to it: "a-b+c" gives "a-b".
  // Trailing extra characters are consumed but dropped, so "x^^ y" gives "x" with position 4.
  const Case cases[] = {
      {"  Tab.Field", u'A', "Tab", 6}, {"Last^First x", u'^', "Last^First", 11},
      {"x^^ y", u'^', "x", 4},         {"'q'", u'A', "", 1},
      {"a-b+c", u'A', "a-b", 4},       {"", u'A', "", 1},
  };
  for (const Case& c : cases) {
    Integer pos = 1;
    std::u16string name = u"stale";
    ReadIdentW(W(c.Text), c.Extra, pos, name);
    EXPECT_EQ(name, W(c.Name)) << c.Text;
    EXPECT_EQ(pos, c.PosAfter) << c.Text;
  }
}

TEST(ReadPathWordTest, DriveAndDirectories) {
  struct Case {
    const char* Text;
    const char* Expected;
    Word PosAfter;
  };
  // Colon and backslash belong to the word, while a blank, a dot or a bracket ends it. The path in
  // the first case fills positions 3 to 13, which leaves 14.
  const Case cases[] = {
      {"  C:\\Data\\Sub rest", "C:\\Data\\Sub", 14}, {"Module(x)", "Module", 7},
      {"", "", 1},                                   {"  ", "", 3},
      {"a.b", "a", 2},
  };
  for (const Case& c : cases) {
    Word pos = 1;
    std::u16string word = u"stale";
    ReadPathWord(W(c.Text), pos, word);
    EXPECT_EQ(word, W(c.Expected)) << c.Text;
    EXPECT_EQ(pos, c.PosAfter) << c.Text;
  }
}

// ---- Scanner -------------------------------------------------------------------------------------

struct TokenCase {
  std::u16string Text;
  Integer Pos;
  Byte Class;
  std::u16string Token;
  Integer PosAfter;
};

TEST(ScanTokenTest, OneTokenOfEveryClass) {
  // The position can advance further than the token is long, because leading blanks and quotes are
  // consumed but not returned: "'a b' c" gives three characters and position 6. A sign starts a
  // number even with no digit behind it, yet inside "x-1" it belongs to the identifier.
  const TokenCase cases[] = {
      // end of text
      {u"", 1, TokenOther, u"", 1},
      {u"  \t ", 1, TokenOther, u"", 5},
      {u"ab", 3, TokenOther, u"", 3},
      // punctuation
      {u"!", 1, TokenPunctuation, u"!", 2},
      {u"$Day", 1, TokenPunctuation, u"$", 2},
      {u" , x", 1, TokenPunctuation, u",", 3},
      {u".5", 1, TokenPunctuation, u".", 2},
      {u":=", 1, TokenPunctuation, u":", 2},
      {u";2", 1, TokenPunctuation, u";", 2},
      {u"??", 1, TokenPunctuation, u"?", 2},
      // identifiers
      {u"Price*2", 1, TokenIdentifier, u"Price", 6},
      {u"x-1", 1, TokenIdentifier, u"x-1", 4},
      {u"a.b", 1, TokenIdentifier, u"a", 2},
      {u"Name@Host_2 ", 1, TokenIdentifier, u"Name@Host_2", 12},
      {u"\u00C4pfel+", 1, TokenIdentifier, u"\u00C4pfel", 6},
      {u"\u00DFx", 1, TokenIdentifier, u"\u00DFx", 3},
      {u"\tDay(", 1, TokenIdentifier, u"Day", 5},
      // numbers
      {u"-12.5:3_x", 1, TokenNumber, u"-12.5:3_", 9},
      {u"42", 1, TokenNumber, u"42", 3},
      {u"+5", 1, TokenNumber, u"+5", 3},
      {u"- 5", 1, TokenNumber, u"-", 2},
      {u"24.12.2003_12:30:00.5)", 1, TokenNumber, u"24.12.2003_12:30:00.5", 22},
      {u"1.e5", 1, TokenNumber, u"1.", 3},
      {u"7x", 1, TokenNumber, u"7", 2},
      // strings
      {u"'a b' c", 1, TokenString, u"a b", 6},
      {u"\"it's\"", 1, TokenString, u"it's", 7},
      {u"'say \"hi\"'", 1, TokenString, u"say \"hi\"", 11},
      {u"''x", 1, TokenString, u"", 3},
      {u"'open", 1, TokenString, u"open", 6},
      {u"'", 1, TokenString, u"", 2},
      // any other character
      {u"<=", 1, TokenOther, u"<", 2},
      {u"(x)", 1, TokenOther, u"(", 2},
      {u"{x}", 1, TokenOther, u"{", 2},
      {u"_x", 1, TokenOther, u"_", 2},
      {u"@x", 1, TokenOther, u"@", 2},
      {u"\u00E9t\u00E9", 1, TokenOther, u"\u00E9", 2},
      {u"\u20AC", 1, TokenOther, u"\u20AC", 2},
  };
  for (const TokenCase& c : cases) {
    Integer pos = c.Pos;
    std::u16string token = u"stale";
    EXPECT_EQ(ScanToken(c.Text, pos, token), c.Class) << Utf16ToCp1252(c.Text);
    EXPECT_EQ(token, c.Token) << Utf16ToCp1252(c.Text);
    EXPECT_EQ(pos, c.PosAfter) << Utf16ToCp1252(c.Text);
    // The overload without a token output must classify and advance in the same way, so it is run
    // from the same start.
    Integer pos2 = c.Pos;
    EXPECT_EQ(ScanToken(c.Text, pos2), c.Class);
    EXPECT_EQ(pos2, c.PosAfter);
  }
}

// Only the class test uses the low byte. The token keeps its full characters, and the closing
// quote is compared in full, so a plain apostrophe does not end a string opened by U+0127. U+0131
// and U+0132 count as a number because their low bytes are those of "1" and "2".
TEST(ScanTokenTest, ClassesAreTestedOnTheLowByte) {
  // U+0141 has the low byte of "A", U+0127 that of an apostrophe, U+012C that of a comma.
  const TokenCase cases[] = {
      {u"\u0141b c", 1, TokenIdentifier, u"\u0141b", 3},
      {u"a\u0141 ", 1, TokenIdentifier, u"a\u0141", 3},
      {u"\u0127ab\u0127 c", 1, TokenString, u"ab", 5},
      {u"\u0127ab' c", 1, TokenString, u"ab' c", 7},  // closed only by the same character
      {u"\u012C", 1, TokenPunctuation, u"\u012C", 2},
      {u"\u0131\u0132", 1, TokenNumber, u"\u0131\u0132", 3},
  };
  for (const TokenCase& c : cases) {
    Integer pos = c.Pos;
    std::u16string token;
    EXPECT_EQ(ScanToken(c.Text, pos, token), c.Class) << int(c.Text[0]);
    EXPECT_EQ(token, c.Token) << int(c.Text[0]);
    EXPECT_EQ(pos, c.PosAfter) << int(c.Text[0]);
  }
}

TEST(ScanTokenTest, StatementIntoTokensWithPositions) {
  const std::u16string text = u"IF $Day(D'1.2.2003') >= -3, Name ? 'M*' \\ x:=1.5;2 {c}";
  struct Tok {
    Byte Class;
    std::u16string Token;
    Integer Start;  // position of the token's first character
  };
  // Compound operators are not joined: ">=" arrives as two tokens and ":=" as punctuation followed
  // by another character. For a string, the start is its opening quote, so "1.2.2003" is listed at
  // 10 and the bracket behind it at 20.
  const std::vector<Tok> expected = {
      {2, u"IF", 1},    {1, u"$", 4},   {2, u"Day", 5},     {0, u"(", 8},   {2, u"D", 9},
      {3, u"1.2.2003", 10}, {0, u")", 20}, {0, u">", 22},   {0, u"=", 23},  {4, u"-3", 25},
      {1, u",", 27},    {2, u"Name", 29}, {1, u"?", 34},    {3, u"M*", 36}, {0, u"\\", 41},
      {2, u"x", 43},    {1, u":", 44},  {0, u"=", 45},      {4, u"1.5", 46}, {1, u";", 49},
      {4, u"2", 50},    {0, u"{", 52},  {2, u"c", 53},      {0, u"}", 54},
  };
  Integer pos = 1;
  std::vector<Tok> got;
  std::u16string token;
  while (true) {
    Integer start = pos;
    // ScanToken skips blanks itself and does not report where the token began, so the start is
    // worked out on a copy of the position.
    SkipBlanksW(text, start);
    const Byte cls = ScanToken(text, pos, token);
    // The class alone does not mark the end, since "(" is TokenOther too. The end is that class
    // together with an empty token; an empty string literal has class TokenString and would not
    // stop the loop.
    if (cls == TokenOther && token.empty()) break;
    got.push_back({cls, token, start});
    // Ends the test if the scanner stops advancing, where the loop would otherwise run on without
    // end.
    ASSERT_LT(got.size(), 100u);
  }
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Class, expected[i].Class) << i;
    EXPECT_EQ(got[i].Token, expected[i].Token) << i;
    EXPECT_EQ(got[i].Start, expected[i].Start) << i;
  }
  EXPECT_EQ(pos, Integer(text.size()) + 1);
}

TEST(ScanTokenTest, AFieldNamedLikeABuiltInIsScannedAsItsOwnWordAfterTheDollar) {
  // "$Day" scans as "$" and the identifier "Day"; the compiler resolves the identifier after "$"
  // without the name table, while the plain word is the built-in.
  const std::u16string text = u"Day + $Day";
  Integer pos = 1;
  std::u16string token;
  EXPECT_EQ(ScanToken(text, pos, token), TokenIdentifier);
  Byte group = 0, code = 0;
  ASSERT_TRUE(LookupName(Utf16ToCp1252(token), group, code));
  EXPECT_EQ(group, 200);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ScanToken(text, pos, token), TokenNumber);  // "+" starts a number token
  // A blank follows the sign, so the token is the sign alone. A token of class number is therefore
  // no proof that it holds digits.
  EXPECT_EQ(token, u"+");
  EXPECT_EQ(ScanToken(text, pos, token), TokenPunctuation);
  EXPECT_EQ(ScanToken(text, pos, token), TokenIdentifier);
  EXPECT_EQ(token, u"Day");
}

// ---- Renaming ------------------------------------------------------------------------------------

TEST(RenameIdentifierTest, ReplacesWholeIdentifierTokensOnly) {
  struct Case {
    const char* Text;
    const char* Expected;
  };
  // Matching works on whole scanner tokens: in the first case the quoted 'Price' is a string and
  // OldPrice a longer identifier, so just the first word changes. Everything between the tokens is
  // copied as it stands.
  const Case cases[] = {
      {"Price*1.16 + 'Price' + OldPrice", "Cost*1.16 + 'Price' + OldPrice"},
      {"not Price", "not Cost"},      // the blank before a renamed word stays
      {"  Price  ", "  Cost  "},      // leading and trailing blanks stay
      {"price + PRICE", "price + PRICE"},  // exact comparison
      {"Price.Net", "Cost.Net"},
      {"Price-1", "Price-1"},          // one identifier "Price-1"
      {"\"Price\"", "\"Price\""},
      {"'unclosed Price", "'unclosed Price"},
      {"Price,Price;Price", "Cost,Cost;Cost"},
      {"", ""},
      {"\tPrice\t", "\tCost\t"},
      {"Pr\xE4is + Price", "Pr\xE4is + Cost"},
  };
  for (const Case& c : cases) {
    // The marker must survive, which shows that the renamed text is appended to the result instead
    // of replacing it.
    std::string result = ">";
    RenameIdentifier(c.Text, "Price", "Cost", result);
    EXPECT_EQ(result, std::string(">") + c.Expected) << c.Text;
  }
}

TEST(RenameIdentifierTest, NonAsciiNames) {
  std::string result;
  // If the scan ended at \xF6 or \xDF, it would see a shorter word than the old name and rename
  // nothing.
  RenameIdentifier("Gr\xF6\xDF" "e*2", "Gr\xF6\xDF" "e", "Size", result);
  EXPECT_EQ(result, "Size*2");
}

}  // namespace
