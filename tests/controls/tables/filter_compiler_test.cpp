// The text filter compiler: conditions as the whole used filter-expression block, and every block
// read back by the database layer's decoder into the tree it came from.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/tables/xqfilter.h"
#include "engine/dataset/DBTables.h"
#include "framework/db/MemDataSet.h"
#include "framework/gui/Dialogs.h"
#include "framework/rtl/SysUtils.h"

namespace {

// Prints the first Count bytes, or the whole vector if it is shorter, as two-digit uppercase hex
// with single blanks between: the bytes 1, 0 and 60 give "01 00 3C". Expected blocks are compared
// as text, so they must follow this spacing exactly.
std::string Hex(const std::vector<Byte>& Bytes, size_t Count) {
  std::string S;
  char B[4];
  for (size_t I = 0; I < Count && I < Bytes.size(); ++I) {
    std::snprintf(B, sizeof B, "%02X", Bytes[I]);
    S += (I ? " " : "") + std::string(B);
  }
  return S;
}

// Puts one blank between the parts, so an expected block can be written node by node and still
// match what Hex prints. The pointers only have to stay valid until the call returns.
std::string Joined(std::initializer_list<const char*> Parts) {
  std::string S;
  for (const char* P : Parts) S += (S.empty() ? "" : " ") + std::string(P);
  return S;
}

// The tree a block decodes to: op(left,right), field names bare, texts quoted, numbers as hex.
std::string TreeText(const TFilterCondNode& N) {
  switch (N.Kind) {
    case TFilterCondNode::fnField:
      return N.FieldName;
    case TFilterCondNode::fnConstant:
      // Type 1 is text and is read up to its zero byte, so the decoded data must still carry the
      // terminator.
      if (N.DataType == 1) return "'" + std::string(reinterpret_cast<const char*>(N.Data.data())) + "'";
      return std::to_string(N.DataType) + ":" + Hex(N.Data, N.Data.size());
    default: {
      // Indexed by the operator number in the block: 3 is "=", 5 is ">", 10 is AND, 19 is "/".
      // With 20 entries the number must stay within 0 to 19, and an operator node must have both
      // children.
      static const char* Ops[] = {"", "", "", "=", "<>", ">", "<", ">=", "<=", "", "AND", "OR", "", "", "",
                                  "-", "+", "", "*", "/"};
      return std::string(Ops[N.Operator]) + "(" + TreeText(*N.Left) + "," + TreeText(*N.Right) + ")";
    }
  }
}

class FilterCompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TFieldDefs* D = Table.FieldDefs();
    D->Add("Region", ftString, 20);
    D->Add("Age", ftInteger);
    D->Add("City", ftString, 20);
    D->Add("Name", ftString, 255);
    D->Add("Active", ftBoolean);
    D->Add("Born", ftDate);
    D->Add("Starts", ftTime);
    D->Add("Seen", ftDateTime);
    D->Add("Small", ftSmallint);
    D->Add("Price", ftFloat);
    Table.Open();
  }
  // An empty optional means the text was refused. A constant that cannot be converted to the
  // field's type leaves as EConvertError instead, so a test has to expect one outcome or the
  // other.
  std::optional<std::vector<Byte>> Compile(const std::string& Text) { return ParseFilterText(Text, &Table); }

  TScriptedDialogs Dialogs;
  TMemDataSet Table{nullptr};
};

// The used part of a block is its header's size; the rest of the block is zero.
void ExpectUsed(const std::vector<Byte>& Block, const std::string& Expected, size_t Nodes) {
  // The size is stored low byte first in bytes 2 and 3: 3C 00 is 60.
  const size_t Used = Block[2] | (Block[3] << 8);
  // Each node takes 14 bytes; the fixed 1010 are the 10-byte header and 1000 bytes of room for
  // literals. Three nodes give 1052, however little of the literal room is used.
  EXPECT_EQ(Block.size(), Nodes * 14 + 1010);
  EXPECT_EQ(Hex(Block, Used), Expected);
  // ASSERT stops at the first stray byte, where EXPECT could report hundreds. It leaves only this
  // helper; the calling test goes on.
  for (size_t I = Used; I < Block.size(); ++I) ASSERT_EQ(Block[I], 0) << "byte " << I;
}

TEST_F(FilterCompilerTest, AgeGreaterThirtyIsThePinnedBlock) {
  auto B = Compile("Age > 30");
  ASSERT_TRUE(B);
  // The header gives size 60, 3 nodes, nodes from byte 10 and literals from byte 52 (10 + 3 * 14).
  // Child offsets count from the first node: the operator's left child at 28 is the field, its
  // right child at 14 the constant. Literal offsets count from byte 52: "Age" with its zero at 0,
  // then 30 as four bytes at 4.
  ExpectUsed(*B,
             Joined({"01 00 3C 00 03 00 0A 00 34 00", "02 00 00 00 05 00 00 00 1C 00 0E 00 00 00",
                     "05 00 00 00 0E 00 00 00 06 00 04 00 04 00", "04 00 00 00 0D 00 00 00 01 00 00 00 00 00",
                     "41 67 65 00 1E 00 00 00"}),
             3);
}

TEST_F(FilterCompilerTest, QuotedTextAndNumberJoinedByAnd) {
  auto B = Compile("Region = \"North\" AND Age > 30");
  ASSERT_TRUE(B);
  // Nodes are laid out with the right side first, so ">" at 14 precedes "=" at 56, while literals
  // follow reading order: Region at 0, North at 7, Age at 13, 30 at 17. The size is 10 + 7 * 14 +
  // 21 literal bytes = 129, or 81 in hex.
  ExpectUsed(*B,
             Joined({"01 00 81 00 07 00 0A 00 6C 00",
                     // AND over "=" at 56 and ">" at 14
                     "02 00 00 00 0A 00 00 00 38 00 0E 00 00 00",
                     // ">" over Age at 42 and 30 at 28
                     "02 00 00 00 05 00 00 00 2A 00 1C 00 00 00",
                     "05 00 00 00 0E 00 00 00 06 00 04 00 11 00",
                     // Age is the second field compiled
                     "04 00 00 00 0D 00 00 00 02 00 0D 00 00 00",
                     "02 00 00 00 03 00 00 00 54 00 46 00 00 00",
                     "05 00 00 00 0E 00 00 00 01 00 06 00 07 00",
                     "04 00 00 00 0D 00 00 00 01 00 00 00 00 00",
                     "52 65 67 69 6F 6E 00 4E 6F 72 74 68 00 41 67 65 00 1E 00 00 00"}),
             7);
}

// One comparison of a field with a constant: header, operator, constant, field, literals.
std::string OneComparison(const std::string& Op, const std::string& Field, const std::string& Type,
                          const std::string& Constant) {
  // n bytes print as 3n - 1 characters, so "FF FF" with 5 characters counts as (5 + 1) / 3 = 2
  // bytes.
  const size_t ConstSize = (Constant.size() + 1) / 3;
  const size_t Used = 52 + Field.size() + 1 + ConstSize;
  char Header[64], ConstNode[64];
  // The high byte of the size is fixed at 00, so this helper only suits blocks of up to 255 used
  // bytes. For City = New York the size is 52 + 5 + 9 = 66, printed as 42.
  std::snprintf(Header, sizeof Header, "01 00 %02zX 00 03 00 0A 00 34 00", Used);
  std::snprintf(ConstNode, sizeof ConstNode, "05 00 00 00 0E 00 00 00 %s 00 %02zX 00 %02zX 00", Type.c_str(), ConstSize,
                Field.size() + 1);
  std::vector<Byte> Name(Field.begin(), Field.end());
  Name.push_back(0);
  // The temporary strings behind the c_str() pointers live until the end of this return statement,
  // which is long enough for Joined to copy their text.
  return Joined({Header, ("02 00 00 00 " + Op + " 00 00 00 1C 00 0E 00 00 00").c_str(), ConstNode,
                 "04 00 00 00 0D 00 00 00 01 00 00 00 00 00", Hex(Name, Name.size()).c_str(), Constant.c_str()});
}

// The same kind of text is encoded differently depending on the field. A time becomes milliseconds
// since midnight in four bytes: 10:30 is 37800000, or 0240C840 in hex, stored low byte first. A
// date with time becomes a double of milliseconds, 737790 * 86400000 + 37800000. For the Boolean
// field "Yes" is not refused but compiles to false.
TEST_F(FilterCompilerTest, ConstantsTakeTheTypeOfTheFieldOnTheLeft) {
  struct Case {
    const char* Text;
    const char* Op;
    const char* Field;
    const char* Type;
    const char* Constant;
  } Cases[] = {
      // Blanks belong to names: an unquoted text runs on to the end.
      {"City = New York", "03", "City", "01", "4E 65 77 20 59 6F 72 6B 00"},
      {"Active = t", "03", "Active", "04", "FF FF"},
      {"Active = True", "03", "Active", "04", "FF FF"},
      {"Active = Yes", "03", "Active", "04", "00 00"},
      // 31 December 2020: day 737790 since 1 January 0001.
      {"Born = \"12/31/2020\"", "03", "Born", "02", "FE 41 0B 00"},
      {"Starts >= \"10:30\"", "07", "Starts", "0A", "40 C8 40 02"},
      {"Seen < \"12/31/2020 10:30\"", "06", "Seen", "0B", "00 20 08 D6 E7 FC CC 42"},
      // A small integer keeps the low 16 bits.
      {"Small <> 70000", "04", "Small", "05", "70 11"},
      {"Price <= 2.5", "08", "Price", "07", "00 00 00 00 00 00 04 40"},
      // An apostrophe inside quotes is plain data.
      {"Name = \"O'Brien\"", "03", "Name", "01", "4F 27 42 72 69 65 6E 00"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    auto B = Compile(C.Text);
    ASSERT_TRUE(B);
    ExpectUsed(*B, OneComparison(C.Op, C.Field, C.Type, C.Constant), 3);
  }
}

// AND and OR have equal rank and group from the left, so "Name = Bob or City = Rome and Age < 3"
// puts the OR inside the AND. Keywords are accepted in lower case too.
TEST_F(FilterCompilerTest, BlocksDecodeToTheTreesTheyCameFrom) {
  struct Case {
    const char* Text;
    const char* Tree;
  } Cases[] = {
      {"Age > 30", ">(Age,6:1E 00 00 00)"},
      {"Region = \"North\" AND Age > 30", "AND(=(Region,'North'),>(Age,6:1E 00 00 00))"},
      {"City = New York", "=(City,'New York')"},
      {"Active = t", "=(Active,4:FF FF)"},
      {"Small <> 70000", "<>(Small,5:70 11)"},
      // An unquoted name ends before a blank-separated AND or OR.
      {"Name = Bob AND Age > 3", "AND(=(Name,'Bob'),>(Age,6:03 00 00 00))"},
      {"Name = Bob or City = Rome and Age < 3",
       "AND(OR(=(Name,'Bob'),=(City,'Rome')),<(Age,6:03 00 00 00))"},
      {"(Name = Ann) OR (Age = 1)", "OR(=(Name,'Ann'),=(Age,6:01 00 00 00))"},
      // Division is left-associative; the right side of the outer one, whose left is no field,
      // stays a field reference.
      {"Age > (Age) / (4) / (2)", ">(Age,/(/(Age,6:04 00 00 00),2))"},
      {"Name = \"a 'quoted' word\"", "=(Name,'a 'quoted' word')"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    auto B = Compile(C.Text);
    ASSERT_TRUE(B);
    EXPECT_EQ(TreeText(*DecodeFilterBlock(*B)), C.Tree);
  }
  // None of these conditions may have brought up a message box.
  EXPECT_TRUE(Dialogs.Transcript().empty());
}

TEST_F(FilterCompilerTest, RefusedConditions) {
  const std::string Long255(255, 'x'), Long256(256, 'x'), Long200(200, 'y');
  // Five constants of 200 characters plus their zero bytes need 5 * 201 = 1005 bytes, more than
  // the 1000 a block has for literals. The four accepted further down need 804, and still fit with
  // a field name stored for each.
  const std::string TooManyLiterals = "Name = \"" + Long200 + "\" OR Name = \"" + Long200 + "\" OR Name = \"" + Long200 +
                                      "\" OR Name = \"" + Long200 + "\" OR Name = \"" + Long200 + "\"";
  for (const std::string& Text : {
           std::string(""), std::string("Name ="), std::string("Age > 30 )"),
           // Text after a complete expression: the asterisk starts a name.
           std::string("Price > 10*2"), std::string("Age =< 3"), std::string("Age >> 3"),
           // No escape for a double quote inside a quoted constant.
           std::string("Name = \"say \"hi\"\""), std::string("Name = \"open"),
           std::string("Name = \"" + Long256 + "\""), TooManyLiterals, std::string("Name = 'x' ; Age > 1"),
           std::string("Age > 3 AND"), std::string("(Age > 3")}) {
    SCOPED_TRACE(Text);
    EXPECT_FALSE(Compile(Text));
  }
  // These two sit just inside the limits that the refused texts cross: 255 characters against 256,
  // and four long constants against five.
  EXPECT_TRUE(Compile("Name = \"" + Long255 + "\""));
  EXPECT_TRUE(Compile("Name = \"" + Long200 + "\" OR Name = \"" + Long200 + "\" OR Name = \"" + Long200 +
                      "\" OR Name = \"" + Long200 + "\""));
  // A refusal of this kind is silent: the caller gets the empty result and the user sees no
  // message.
  EXPECT_TRUE(Dialogs.Transcript().empty()) << Dialogs.TranscriptText();
}

TEST_F(FilterCompilerTest, ConstantOnTheLeftWarnsFieldNotFound) {
  // Whatever stands left of a comparison is looked up as a field, so the number 30 is reported
  // just like the unknown name Nobody. The answer must be queued before the compile that shows the
  // box.
  Dialogs.Expect("30\rField not found in Table. ", mrOk);
  EXPECT_FALSE(Compile("30 < Age"));
  Dialogs.Expect("Nobody\rField not found in Table. ", mrOk);
  EXPECT_FALSE(Compile("Nobody = 1"));
  EXPECT_EQ(Dialogs.Pending(), 0u);
  EXPECT_TRUE(Dialogs.Failures().empty());
}

TEST_F(FilterCompilerTest, TextThatDoesNotSuitTheFieldRaisesTheConversionError) {
  EXPECT_THROW(Compile("Age > abc"), EConvertError);
  EXPECT_THROW(Compile("Born = \"not a date\""), EConvertError);
}

TEST(FilterBlockDecoder, DamagedBlocksAreRefused) {
  // The pinned block, then damaged one byte or length at a time.
  std::vector<Byte> Good = {0x01, 0x00, 0x3C, 0x00, 0x03, 0x00, 0x0A, 0x00, 0x34, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05,
                            0x00, 0x00, 0x00, 0x1C, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0E, 0x00,
                            0x00, 0x00, 0x06, 0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00,
                            0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x67, 0x65, 0x00, 0x1E, 0x00, 0x00, 0x00};
  // The undamaged block has to decode first, or the refusals below would prove nothing. It is
  // exactly 60 bytes long, so the decoder does not need the zero tail.
  EXPECT_EQ(TreeText(*DecodeFilterBlock(Good)), ">(Age,6:1E 00 00 00)");
  // Offsets are into the whole block: byte 18 is the operator's left child, 20 its right child, 32
  // the constant's type and 36 its literal offset. A left child of 0 makes the operator its own
  // child, and 15 is no multiple of the 14-byte node. A size of 61 is one more than the block
  // holds.
  struct Damage {
    const char* What;
    std::function<void(std::vector<Byte>&)> Apply;
  } Cases[] = {
      {"short", [](std::vector<Byte>& B) { B.resize(8); }},
      {"version", [](std::vector<Byte>& B) { B[0] = 2; }},
      {"size beyond the block", [](std::vector<Byte>& B) { B[2] = 0x3D; }},
      {"node count", [](std::vector<Byte>& B) { B[4] = 9; }},
      {"child pointing at its parent", [](std::vector<Byte>& B) { B[18] = 0; }},
      {"child between slots", [](std::vector<Byte>& B) { B[20] = 0x0F; }},
      {"unknown operator", [](std::vector<Byte>& B) { B[14] = 0x30; }},
      {"unknown class", [](std::vector<Byte>& B) { B[24] = 7; }},
      {"unterminated name", [](std::vector<Byte>& B) { B[55] = 'x'; B.resize(60); B[2] = 0x38; }},
      {"constant beyond the literals", [](std::vector<Byte>& B) { B[36] = 0x3A; }},
      {"unknown constant type", [](std::vector<Byte>& B) { B[32] = 0x63; }},
  };
  for (const Damage& D : Cases) {
    SCOPED_TRACE(D.What);
    // A fresh copy for each case keeps one damage from hiding the next.
    std::vector<Byte> B = Good;
    D.Apply(B);
    try {
      // A constant's type is checked when the constant is read.
      auto Tree = DecodeFilterBlock(B);
      // Getting here means the decoder accepted the block, which is allowed only for the unknown
      // constant type.
      EXPECT_EQ(std::string(D.What), "unknown constant type");
    } catch (const EDatabaseError& E) {
      EXPECT_EQ(E.Message, "Invalid filter expression");
    }
  }
}

// Byte 0 holds the precision and byte 1 the scale, with 80 hex added for a negative value; the
// digits follow two to a byte, padded with zeros on the left. So -0.5 with precision 4 and scale 1
// is 04 81 00 05.
TEST(BcdConversion, RoundTripsExactly) {
  struct Case {
    double Value;
    Integer Precision, Scale;
    const char* Head;
  } Cases[] = {
      {12.34, 32, 2, "20 02 00 00"},
      {-0.5, 4, 1, "04 81 00 05"},
      {1234.0, 4, 0, "04 00 12 34"},
      {0.0, 32, 4, "20 04 00 00"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Value);
    std::vector<Byte> Bcd(BcdSize);
    ASSERT_TRUE(FloatToBcd(C.Value, C.Precision, C.Scale, Bcd.data()));
    EXPECT_EQ(Hex(Bcd, 4), C.Head);
    // Starts away from zero so that the 0.0 case cannot pass with Back left unwritten.
    double Back = 1;
    ASSERT_TRUE(BcdToFloat(Bcd.data(), Back));
    EXPECT_EQ(Back, C.Value);
  }
  std::vector<Byte> Bcd(BcdSize);
  EXPECT_TRUE(FloatToBcd(12.34, 32, 2, Bcd.data()));
  // 32 digits: 30 integer places, the last two the decimals 34.
  EXPECT_EQ(Hex(Bcd, 18), "20 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12 34");
  // Five integer digits do not fit a precision of 4, and a precision of 0 has room for none; both
  // return false.
  EXPECT_FALSE(FloatToBcd(12345.0, 4, 0, Bcd.data()));
  EXPECT_FALSE(FloatToBcd(1.0, 0, 0, Bcd.data()));
  // Byte 2 is the first pair of digits, and A and B are not decimal digits.
  Bcd[2] = 0xAB;
  double V;
  EXPECT_FALSE(BcdToFloat(Bcd.data(), V));
}

}  // namespace
