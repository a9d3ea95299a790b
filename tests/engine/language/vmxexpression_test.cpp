#include <gtest/gtest.h>

#include <cstring>

#include "engine/language/VmxCgi.h"
#include "engine/language/VmxExpression.h"
#include "engine/language/VmxExtCalls.h"
#include "engine/storage/VmxErrors.h"
#include "engine/language/VmxRamFiles.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/KeySource.h"
#include "support/TableAccessDouble.h"

namespace {

using Bytes = std::vector<int>;

Bytes ToBytes(const std::string& S) {
  Bytes B;
  for (char C : S) B.push_back(static_cast<Byte>(C));
  return B;
}

std::string FromBytes(const Bytes& B) {
  std::string S;
  for (int X : B) S += static_cast<char>(X);
  return S;
}

Bytes DoubleBytes(int Op, double X) {
  Bytes B{Op};
  unsigned char Raw[8];
  std::memcpy(Raw, &X, 8);
  for (unsigned char C : Raw) B.push_back(C);
  return B;
}

Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes B;
  for (const Bytes& P : Parts) B.insert(B.end(), P.begin(), P.end());
  return B;
}

// Persons in slot 1 (Name, Age, Status, Boss -> Depts, Note), Depts in slot 2 (Title).
class LanguageFixture : public ::testing::Test {
 protected:
  LanguageFixture() {
    TDoubleTable P;
    P.Name = "Persons";
    P.Fields = {{"Name", vftString}, {"Age", vftFloat}, {"Status", vftEnum, {"Absent", "Away", "In"}},
                {"Boss", vftLink, {}, 2}, {"Remark", vftMemo}};
    Db.Tabs[1] = P;
    TDoubleTable D;
    D.Name = "Depts";
    D.Fields = {{"Title", vftWideString}};
    Db.Tabs[2] = D;
    Db.Current = 1;
    Db.SetText(1, 1, "Smith");
    Db.SetReal(1, 2, 40);
    Db.SetReal(1, 3, 2);
    Db.SetReal(1, 4, 7);
    Db.SetText(2, 1, "");
    Db.Tabs[2].Linked[7] = {};
    VmxVarSetWideStr(Db.Tabs[2].Linked[7].emplace_back(), u"Sales");
  }

  SmallInt Compile(const std::string& Text, std::string& Code, TVmxTableSet* Tables = nullptr) {
    TVmxTableSet T = 0;
    const SmallInt R = Db.Coder().Compile(0, Db.HandleOfSlot(1), Cp1252ToUtf16(Text), T, Code);
    if (Tables) *Tables = T;
    return R;
  }
  Bytes Code(const std::string& Text) {
    std::string C;
    EXPECT_EQ(Compile(Text, C), 0) << Text << ": " << EngineErrorArgument;
    return ToBytes(C);
  }
  Word NewVar(const std::string& Name, SmallInt Type) {
    return Db.Vars().CreateVariable(Name, nullptr, 0, 0, Type, 0, 0, 0);
  }
  // Evaluates compiled code; Error gets the evaluation's error.
  TVmxVariant Run(const std::string& CodeText, Byte Mode, SmallInt& Error) {
    TVmxVariant V;
    Word L = 0;
    Integer P = 1;
    Error = Db.Solver().Evaluate(0, CodeText, L, V, -1, nullptr, Mode, P);
    return V;
  }
  TVmxVariant Eval(const std::string& Text, SmallInt& Error, Byte Mode = ModeFull) {
    std::string C;
    const SmallInt R = Compile(Text, C);
    EXPECT_EQ(R, 0) << Text;
    return Run(C, Mode, Error);
  }
  bool Cond(const std::string& Text, SmallInt& Error, Byte Mode = ModeFull) {
    std::string C;
    EXPECT_EQ(Compile(Text, C), 0) << Text;
    Word L = 0;
    return Db.Solver().SolveCondition(C, Mode, L, Error, -1, nullptr);
  }
  static std::string Narrow(const TVmxVariant& V) { return Utf16ToCp1252(V.Text); }

  TTableAccessDouble Db;
};

// ---- Compiler -----------------------------------------------------------------------------------

TEST_F(LanguageFixture, EachConstructCompilesToItsBytes) {
  const Word X = NewVar("x", vtVarReal);
  const Word L = NewVar("L", vtVarReal);
  const int XL = X & 0xFF, XH = X >> 8;
  struct Case {
    std::string Text;
    Bytes Expected;
  } Cases[] = {
      {"Name = 'Miller' & Age >= 18",
       {185, 1, 1, 0, 130, 65, 6, 0, 'M', 0, 'i', 0, 'l', 0, 'l', 0, 'e', 0, 'r', 0, 44, 185, 1, 2, 0, 132, 67, 18}},
      {"7", {67, 7}},
      {"300", {66, 44, 1}},
      {"0", DoubleBytes(64, 0)},
      {"2.5", DoubleBytes(64, 2.5)},
      {"70000", DoubleBytes(64, 70000)},
      {"x:10.2", {255, XL, XH, 58, 67, 10, 46, 67, 2}},
      {"x : y", {}},  // replaced below: y is no name
      {"L 20", {89, 67, 20}},
      {"R 3 F", {90, 67, 3, 70}},
      {"x - 1", {255, XL, XH, 45, 67, 1}},
      {"^M", {65, 1, 0, 13, 0}},
      {"Status = Absent", {185, 1, 3, 0, 130, 67, 1}},
      {"Absent", {185, 1, 3, 0, 130, 67, 1}},
      {"Age + Away", {185, 1, 2, 0, 43, 67, 2}},
      {"null", {63}},
      {"True , nein", {67, 1, 44, 67, 0}},
      {"x := 1", {255, XL, XH, 253, 67, 1}},
      {"Upper('a')", {201, 3, 40, 65, 1, 0, 'a', 0, 41}},
      {"UND", {44}},
      {"Depts", {68, 2}},
      {"Depts.Title", {185, 2, 1, 0}},
      {"Boss.Title", {254, 1, 1, 4, 0, 2, 1, 0}},
      {"$2", {185, 1, 2, 0}},
      {"a <= b", {}},
      {"1 < 2 <> 3 >< 4 # 5 > 6 >= 7", {67, 1, 128, 67, 2, 131, 67, 3, 131, 67, 4, 131, 67, 5, 133, 67, 6, 132, 67, 7}},
      {"Name | 'a' ? 'b'", {185, 1, 1, 0, 134, 65, 1, 0, 'a', 0, 135, 65, 1, 0, 'b', 0}},
      {"!*/;\\]_}~", {33, 42, 47, 59, 92, 93, 95, 125, 126}},
      {"3 .. anything (", {67, 3}},
      {"Persons(Name)", {68, 1, 40, 185, 1, 1, 0, 41}},
      {"Default", {226, 0, 0}},
      {"Today", {207, 33}},
  };
  (void)L;
  for (const Case& C : Cases) {
    if (C.Expected.empty()) continue;
    EXPECT_EQ(Code(C.Text), C.Expected) << C.Text;
  }
  // A variable named L followed by "=" is the variable, not the left-alignment form.
  EXPECT_EQ(Code("L = 1"), (Bytes{255, L & 0xFF, L >> 8, 130, 67, 1}));
}

TEST_F(LanguageFixture, DatesTimesAndListsCompileToTheirOperands) {
  std::string C;
  ASSERT_EQ(Compile("24.12.2003", C), 0);
  EXPECT_EQ(static_cast<Byte>(C[0]), opNumber);
  std::string D;
  ASSERT_EQ(Compile("D'24.12.2003'", D), 0);
  EXPECT_EQ(C, D);
  ASSERT_EQ(Compile("12:30", C), 0);
  ASSERT_EQ(Compile("T'12:30'", D), 0);
  EXPECT_EQ(C, D);
  EXPECT_EQ(C.size(), 9u);

  // "in" lists are compiled on their own and stored behind a 32-bit length; value names in them
  // belong to the enumeration field on the left.
  const Bytes In = Code("Status in [Absent, Away]");
  EXPECT_EQ(In, (Bytes{185, 1, 3, 0, 138, 91, 5, 0, 0, 0, 67, 1, 44, 67, 2}));
}

TEST_F(LanguageFixture, CompileErrorsGiveTheNumberThePositionAndTheArgument) {
  NewVar("x", vtVarReal);
  struct Case {
    std::string Text;
    SmallInt Err;
    std::string Arg;
    Integer Pos;  // 0: not checked
  } Cases[] = {
      {"1.2.3.4", -46, "1.2.3.4", 0},
      {"Age + zzz * 2", -50, "zzz", 10},
      {"x-1", -50, "x-1", 4},
      {"(1 + 2", -56, "", 0},
      {"'open", -56, "'", 0},
      {"@Host", -51, "", 0},
      {"1 ` 2", -45, "`", 0},
      {"D'31.02.2003'", -137, "31.02.2003", 0},
      {"T'25:99'", -140, "25:99", 0},
      {"Sum Age", -56, "(", 0},
      {"Sum[2(Age)", -56, "]", 0},
      {"ExecMacro(Mod x)", -20, "", 0},
      {"Choice(1, 'a', 1 + 'b', 'c')", -44, "", 0},
  };
  for (const Case& C : Cases) {
    std::string Out;
    TVmxTableSet T = 0;
    Integer Pos = 1;
    const SmallInt R = Db.Coder().CompileAt(0, Db.HandleOfSlot(1), Pos, Cp1252ToUtf16(C.Text), T, Out);
    EXPECT_EQ(R, C.Err) << C.Text;
    if (!C.Arg.empty()) {
      EXPECT_EQ(EngineErrorArgument, C.Arg) << C.Text;
    }
    if (C.Pos) {
      EXPECT_EQ(Pos, C.Pos) << C.Text;
    }
    EXPECT_EQ(Db.Services()->LastError, C.Err) << C.Text;
  }
}

TEST_F(LanguageFixture, NamesResolveInOrderAndDollarForcesTheField) {
  // A field named like a built-in loses to the built-in unless written with "$".
  Db.Tabs[1].Fields.push_back({"Length", vftFloat});
  EXPECT_EQ(Code("Length"), (Bytes{201, 5}));
  EXPECT_EQ(Code("$Length"), (Bytes{185, 1, 6, 0}));
  // A variable wins over a field of the same name; "$" still reaches the field.
  const Word V = NewVar("Age", vtVarReal);
  EXPECT_EQ(Code("Age"), (Bytes{255, V & 0xFF, V >> 8}));
  EXPECT_EQ(Code("$Age"), (Bytes{185, 1, 2, 0}));
  // Column aliases stand for their stored code and mark the table read.
  Db.Vars().AddColumnAlias("Column1", std::string("\xB9\x02\x01\x00", 4));
  TVmxTableSet T = 0;
  std::string C;
  ASSERT_EQ(Compile("Column1", C, &T), 0);
  EXPECT_EQ(ToBytes(C), (Bytes{185, 2, 1, 0}));
  EXPECT_TRUE(TableInSet(2, T));
}

TEST_F(LanguageFixture, PathsFollowLinksAndTableScopesSetTheDefaultTable) {
  // Depts gets a link back to Persons, so paths can run around the two tables.
  Db.Tabs[2].Fields.push_back({"Head", vftLink, {}, 1});
  EXPECT_EQ(Code("Boss.Head.Age"), (Bytes{254, 2, 1, 4, 0, 2, 2, 0, 1, 2, 0}));
  TVmxTableSet T = 0;
  std::string C;
  Db.Coder().LinkTables = 0;
  ASSERT_EQ(Compile("Boss.Head.Name", C, &T), 0);
  EXPECT_EQ(T, TableSetOf(1));  // the first step's table
  EXPECT_EQ(Db.Coder().LinkTables, TableSetOf(1) | TableSetOf(2));
  std::string Path = "Boss";
  for (int i = 0; i < 7; ++i) Path += ".Head.Boss";
  EXPECT_EQ(Compile(Path + ".Title", C), 0);        // 16 steps
  EXPECT_EQ(Compile(Path + ".Head.Age", C), -60);  // 17 steps
  // A field that is no link ends the path attempt, and the name is then unknown.
  EXPECT_EQ(Compile("Age.Name", C), -50);
  // A Relation field may only start a path.
  TDoubleField Rel("Teams", vftRelation);
  Rel.Relation = TVmxRelationStep{2, 2, 1};
  Db.Tabs[1].Fields.push_back(Rel);
  EXPECT_EQ(Code("Teams.Title"), (Bytes{254, 1, 2, 1, 0, 2, 1, 0}));
  EXPECT_EQ(Compile("Boss.Head.Teams.Title", C), -50);

  // Persons(Name) with Depts as the default table: Name is a field of Persons inside the brackets,
  // and after them names are looked up in Depts again.
  T = 0;
  ASSERT_EQ(Db.Coder().Compile(0, Db.HandleOfSlot(2), u"Persons(Name) + Title", T, C), 0);
  EXPECT_EQ(ToBytes(C), (Bytes{68, 1, 40, 185, 1, 1, 0, 41, 43, 185, 2, 1, 0}));
  // Age is not in Depts, but the link network makes it reachable when Persons belongs to it.
  EXPECT_EQ(Db.Coder().Compile(0, Db.HandleOfSlot(2), u"Age", T, C), -50);
  Db.Links = TableSetOf(1);
  EXPECT_EQ(Db.Coder().Compile(0, Db.HandleOfSlot(2), u"Age", T, C), 0);
  EXPECT_EQ(ToBytes(C), (Bytes{185, 1, 2, 0}));
}

TEST_F(LanguageFixture, AggregatesShareAHiddenVariablePerFunctionGroupAndArgument) {
  const Bytes A = Code("Sum(Age)");
  const Bytes B = Code("Sum(Age)");
  const Bytes G = Code("Sum[2](Age)");
  ASSERT_EQ(A.size(), 3u);
  EXPECT_EQ(A[0], 255);
  EXPECT_EQ(A, B);
  EXPECT_NE(A, G);
  const Word No = static_cast<Word>(A[1] | (A[2] << 8));
  EXPECT_TRUE(Db.Vars().IsAggregateVar(No));
  EXPECT_EQ(Db.Vars().VarType(No), vtVarReal);
  EXPECT_TRUE(TableInSet(1, Db.Vars().TablesOf(No)));
}

TEST_F(LanguageFixture, BracketFunctionsStoreTheirArgumentCode) {
  EXPECT_EQ(Code("Exists(Age > 3)S"),
            (Bytes{218, 2, 0, 0, 0, 0, 0, 0, 0, 7, 185, 1, 2, 0, 133, 67, 3, 71}));
  EXPECT_EQ(Code("Print(Age)"), (Bytes{210, 4, 185, 1, 2, 0}));
  // An argument too long for its one-byte length is refused, not cut.
  std::string Long = "Print(1";
  for (int i = 0; i < 100; ++i) Long += "+1";
  Long += ")";
  std::string C;
  EXPECT_EQ(Compile(Long, C), -60);
}

TEST_F(LanguageFixture, ListingTurnsCodeBackIntoText) {
  const Word X = NewVar("x", vtVarReal);
  (void)X;
  struct Case {
    std::string Text, Listed;
  } Cases[] = {
      {"Name = 'Miller' & Age >= 18", "$Persons.Name=\"Miller\", $Persons.Age>=18"},
      {"x := (2 + 3) * 4", "x:=(2+3)*4"},
      {"Upper(Name)", "Upper ($Persons.Name)"},
      // A range lists with its own words; a plain "<=" beside it stays a comparison.
      {"Age von 1 bis 9", "$Persons.Age von 1 bis 9"},
      {"Age von (1 + 2) bis 9, Age <= 5", "$Persons.Age von (1+2) bis 9, $Persons.Age<=5"},
      {"(Age <= 2) von 0 bis 1", "($Persons.Age<=2) von 0 bis 1"},
      {"Depts", "Depts"},
      {"Sum(Age)", "Sum($Persons.Age)"},
      {"2.5", "2.5"},
  };
  for (const Case& C : Cases) {
    std::string Text;
    SmallInt Mark = 0;
    Db.Coder().Listing(FromBytes(Code(C.Text)), 1, Text, Mark, 1000);
    EXPECT_EQ(Text, C.Listed) << C.Text;
    EXPECT_EQ(Mark, static_cast<SmallInt>(Text.size())) << C.Text;
    // The listing compiles back to the same code.
    EXPECT_EQ(Code(Text), Code(C.Text)) << C.Text;
  }
  std::string Text;
  SmallInt Mark = 0;
  Db.Coder().Listing(FromBytes(Code("1 + Age")), 1, Text, Mark, 4);
  EXPECT_EQ(Mark, 2);  // "1+" precedes the field
}

TEST_F(LanguageFixture, OutsideProceduresAreNamedButNeverCalledFromCode) {
  // No script construct declares an outside procedure: a call by number is error 119, named by
  // the registry when a host declared the number, and the listing names it too.
  SmallInt E = 0;
  Run(FromBytes({231, 1, 0}), ModeFull, E);
  EXPECT_EQ(E, 119);
  EXPECT_EQ(EngineErrorArgument, "1");
  ASSERT_EQ(ExternalCalls().FunctionList.Declare("libm.so.6", "cos", "R R"), 1);
  Run(FromBytes({231, 1, 0}), ModeFull, E);
  EXPECT_EQ(E, 119);
  EXPECT_EQ(EngineErrorArgument, "cos");
  std::string Text;
  SmallInt Mark = 0;
  Db.Coder().Listing(FromBytes({231, 1, 0}), 1, Text, Mark, 1000);
  EXPECT_EQ(Text, "cos");
  Db.Coder().Listing(FromBytes({231, 2, 0}), 1, Text, Mark, 1000);
  EXPECT_EQ(Text, "!undef!");
  ExternalCalls().FunctionList.Clear();
}

TEST_F(LanguageFixture, InlineDefinitionsCreateCodeVariables) {
  std::string C;
  ASSERT_EQ(Compile("{Twice = Age * 2} + 1", C), 0);
  const Word No = Db.Vars().FindVariable("Twice");
  ASSERT_NE(No, 0);
  EXPECT_EQ(Db.Vars().VarType(No), vtVarCode);
  SmallInt E = 0;
  TVmxVariant V = Run(C, ModeFull, E);
  EXPECT_EQ(E, 0);
  EXPECT_EQ(V.AsReal(), 81);
  std::unique_ptr<SourceVarRec> Rec;
  Db.Coder().ParseDefinition("Y 3", Rec);
  EXPECT_EQ(Rec->Err, 54);

  // A definition inside a text compiled for Depts names Depts' field, though Persons is current.
  Db.Tabs[2].Fields.push_back({"Age", vftFloat});
  Db.SetReal(2, 2, 7);
  TVmxTableSet Tables = 0;
  ASSERT_EQ(Db.Coder().Compile(0, Db.HandleOfSlot(2), u"{DeptAge = Age} * 10", Tables, C), 0);
  EXPECT_EQ(Tables, TableSetOfHandle(Db.HandleOfSlot(2)));
  V = Run(C, ModeFull, E);
  EXPECT_EQ(E, 0);
  EXPECT_EQ(V.AsReal(), 70);
  // On its own a definition still refers to the current table.
  Db.Coder().ParseDefinition("Own = Age", Rec);
  ASSERT_EQ(Rec->Err, 0);
  EXPECT_EQ(Rec->Tables, TableSetOfHandle(Db.HandleOfSlot(1)));
}

TEST_F(LanguageFixture, KeyDescriptionsListFieldsVariablesAndExpressions) {
  const Word X = NewVar("x", vtVarReal);
  struct Part {
    int Slot, Field, Length, Type;
  };
  struct Case {
    std::string Text;
    SmallInt Result;
    std::vector<Part> Parts;
  } Cases[] = {
      {"Name", 0, {{1, 1, 21, vftString}}},
      {"Name:4, -Age", 0, {{1, 1, 4, vftString}, {1, 0x8002, 8, vftFloat}}},
      {"Name:1 + Age", 0, {{1, 1, 21, vftString}, {1, 2, 8, vftFloat}}},  // a width below 2 is ignored
      {"Status, x", 0, {{1, 3, 8, vftEnum}, {1, 0x4000 | X, 8, vftFloat}}},
      {"Remark", -44, {}},
      {"Age, 3", -14, {}},
      {"Depts.Title", -98, {}},
      {"", -41, {}},
      {"zzz", -50, {}},
  };
  for (const Case& C : Cases) {
    TVmxKeyDescription D;
    EXPECT_EQ(Db.Coder().KeyDescription(C.Text, 1, D, TableSetOf(1)), C.Result) << C.Text;
    for (std::size_t i = 0; i < C.Parts.size(); ++i) {
      const Byte* E = D.Bytes + i * KeyDescEntrySize;
      EXPECT_EQ(E[0], C.Parts[i].Slot) << C.Text << " part " << i;
      EXPECT_EQ(E[1] | (E[2] << 8), C.Parts[i].Field) << C.Text << " part " << i;
      EXPECT_EQ(E[3] | (E[4] << 8), C.Parts[i].Length) << C.Text << " part " << i;
      EXPECT_EQ(E[5], C.Parts[i].Type) << C.Text << " part " << i;
    }
  }
  EXPECT_TRUE(Db.Coder().MergeVarTables);

  // Expression keys keep their text and take their type from the expression.
  TVmxKeyDesc K;
  ASSERT_EQ(Db.Coder().KeyParts("(Upper(Name)):20", 1, K), 0);
  EXPECT_EQ(K.Part(1), (TVmxKeyPart{ExpressionKeyField, 20, vftWideString}));
  EXPECT_EQ(K.Bytes[10], 11);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(K.Bytes + 11), 11), "Upper(Name)");
  ASSERT_EQ(Db.Coder().KeyParts("(Age * 2)", 1, K), 0);
  EXPECT_EQ(K.Part(1), (TVmxKeyPart{ExpressionKeyField, 8, vftFloat}));
  EXPECT_EQ(Db.Coder().KeyParts("(Name + '0123456789012345678901234567890123')", 1, K), -60);
  // Ten parts fit a key description; an eleventh does not.
  ASSERT_EQ(Db.Coder().KeyParts("Age,Age,Age,Age,Age,Age,Age,Age,Age,Age", 1, K), 0);
  EXPECT_EQ(K.Part(10).FieldNo, 2);
  EXPECT_EQ(Db.Coder().KeyParts("Age,Age,Age,Age,Age,Age,Age,Age,Age,Age,Age", 1, K), -60);
  ASSERT_EQ(Db.Coder().KeyParts("Name, Age", 1, K), 0);
  EXPECT_EQ(K.Part(3).FieldNo, 0);
}

// ---- Evaluator ----------------------------------------------------------------------------------

TEST_F(LanguageFixture, OperatorsPrecedenceAndErrors) {
  struct Case {
    std::string Text;
    Byte Mode;
    double Number;     // when Result is empty
    std::string Text2; // expected text result
    SmallInt Err;
  } Cases[] = {
      {"2 + 3 * 4", 3, 14, "", 0},
      {"(2 + 3) * 4", 3, 20, "", 0},
      {"--5", 3, 5, "", 0},
      {"10 - 4 - 3", 3, 3, "", 0},
      {"7 / 0", 3, 0, "", 43},
      {"7 / 0", 0, 0, "", 0},
      {"7 / 0", 2, 0, "", 0},
      {"7 Mod 2.5", 3, 1, "", 0},
      {"-7 Div 2", 3, -3, "", 0},
      {"7 Div 0.4", 3, 0, "", 43},
      {"2/3;2", 3, 0.67, "", 0},
      {"1/3;15", 3, 0.3333333333, "", 0},
      {"'ab' + 'cd'", 3, 0, "abcd", 0},
      {"'abcdef'[2, 3]", 3, 0, "bcd", 0},
      {"'abcdef'[5]", 3, 0, "e", 0},
      {"1 + 'a'", 3, 0, "", 44},
      {"'a' - 'b'", 3, 0, "", 44},
      {"-'a'", 3, 0, "", 42},
      {"Age * 2", 3, 80, "", 0},
      {"Age * 2", 0, 80, "", -1},
      {"1 + 2 * 'x' + 1/0", 3, 0, "", 44},  // the first error wins
      // An operand that analysis cannot decide does not hide a real fault after it.
      {"Age + 'x'", 0, 0, "", 44},
      {"Age * 2 - 'x'", 0, 0, "", 44},
      {"Age * (1 + 'x')", 0, 0, "", 44},
  };
  for (const Case& C : Cases) {
    SmallInt E = 0;
    TVmxVariant V = Eval(C.Text, E, C.Mode);
    EXPECT_EQ(E, C.Err) << C.Text << " mode " << int(C.Mode);
    if (C.Err > 0) continue;
    if (!C.Text2.empty()) EXPECT_EQ(Narrow(V), C.Text2) << C.Text;
    else EXPECT_NEAR(V.AsReal(), C.Number, 1e-9) << C.Text;
  }
}

TEST_F(LanguageFixture, FactorsRefuseBadBytesAndIncompleteCode) {
  SmallInt E = 0;
  Run(FromBytes({99}), ModeFull, E);
  EXPECT_EQ(E, 45);
  EXPECT_EQ(EngineErrorArgument, "c");
  Run(FromBytes({67, 1, 43}), ModeFull, E);
  EXPECT_EQ(E, 41);
  Run(FromBytes({64, 1, 2}), ModeFull, E);  // a Double cut short
  EXPECT_EQ(E, 41);
  Run(FromBytes({65, 200, 0, 'a', 0}), ModeFull, E);
  EXPECT_EQ(E, 41);
  Run(FromBytes({185, 9, 1, 0}), ModeFull, E);
  EXPECT_EQ(E, 58);
  // In analysis a list in brackets is not decidable; the result is -1, never a value's error.
  Run(FromBytes({91, 1, 0, 0, 0, 'x'}), ModeAnalysis, E);
  EXPECT_EQ(E, -1);
  // The failing position is reported with a listing of the code.
  Run(FromBytes({67, 1, 43, 99}), ModeFull, E);
  EXPECT_EQ(Db.Services()->ErrorCode, 45);
  // A table function of an unknown sub-code whose V argument is cut short: the position answered
  // stays inside the code, in every mode.
  for (Byte M : {ModeAnalysis, ModePreTest, ModeFull}) {
    const std::string Cut = FromBytes({203, 250, 40, 67, 1, 44, 251});
    TVmxVariant V;
    Word L = 0;
    Integer P = 1;
    E = Db.Solver().Evaluate(0, Cut, L, V, -1, nullptr, M, P);
    EXPECT_GE(P, 1) << int(M);
    EXPECT_LE(P, Integer(Cut.size()) + 1) << int(M);
    EXPECT_GT(E, 0) << int(M);
  }
  // Code cut short after an operand that analysis cannot decide is still a fault.
  Bytes Cut = Code("Age + 1");
  Cut.resize(Cut.size() - 2);  // ends after the "+"
  for (Byte M : {ModeAnalysis, ModePreTest, ModeFull}) {
    Run(FromBytes(Cut), M, E);
    EXPECT_EQ(E, 41) << int(M);
  }
}

TEST_F(LanguageFixture, VariablesArraysAndConstants) {
  const Word X = NewVar("x", vtVarReal);
  SmallInt E = 0;
  EXPECT_EQ(Eval("x := 2 + 3", E).AsReal(), 5);
  TVmxVariant V;
  Word L = 0;
  Db.Vars().GetValue(X, ModeFull, L, V, -1, nullptr);
  EXPECT_EQ(V.AsReal(), 5);
  EXPECT_EQ(Eval("x * x", E).AsReal(), 25);

  // Predefined variables cannot be assigned; the variable keeps its value.
  Eval("Error := 3", E);
  EXPECT_EQ(E, 125);

  TVmxDimDesc D;
  const Integer Bounds[2] = {2, 3};
  ASSERT_TRUE(MakeDimDesc(vtVarReal, Bounds, 2, D));
  const Word A = Db.Vars().CreateVariable("grid", &D, 0, 0, vtVarReal, 2, 0, 0);
  ASSERT_NE(A, 0);
  EXPECT_EQ(Eval("grid[1, 2] := 7", E).AsReal(), 7);
  EXPECT_EQ(E, 0);
  EXPECT_EQ(Eval("grid[1, 2] + grid[0, 0]", E).AsReal(), 7);
  Eval("grid[2, 9]", E);
  EXPECT_EQ(E, 81);
  Eval("grid[1]", E);
  EXPECT_EQ(E, 56);
  EXPECT_EQ(EngineErrorArgument, ",");

  const Word S = Db.Vars().CreateVariable("Caption", nullptr, 0, 0, vtVarWideString, 0, 0, 0);
  ASSERT_NE(S, 0);
  Eval("Caption := 1", E);
  EXPECT_EQ(E, 44);
  EXPECT_EQ(EngineErrorArgument, "Real->WideString");
}

TEST_F(LanguageFixture, FieldsAssignOnlyWhenExecuting) {
  SmallInt E = 0;
  Eval("Age := 41", E);
  EXPECT_EQ(E, 0);
  EXPECT_TRUE(Db.Writes.empty());
  Db.Solver().ExecEnabled = true;
  Eval("Age := 41", E);
  EXPECT_EQ(E, 0);
  ASSERT_EQ(Db.Writes.size(), 1u);
  EXPECT_EQ(Db.Writes[0].second.AsReal(), 41);
  Eval("Age := 'old'", E);
  EXPECT_EQ(E, 0);  // a Float column takes any value; the relation converts it
  Db.Tabs[1].Fields.push_back({"Born", vftDate});
  Eval("Born := 'x'", E);
  EXPECT_EQ(E, 44);
  // A link path reads the linked record.
  EXPECT_EQ(Narrow(Eval("Boss.Title", E)), "Sales");
  EXPECT_EQ(E, 0);
}

TEST_F(LanguageFixture, NullFieldsAreNotedForTheWholeEvaluation) {
  Db.Field(1, 2).Null = true;
  SmallInt E = 0;
  Eval("Age + 1", E);
  EXPECT_TRUE(FieldIsNull);
  EXPECT_EQ(Narrow(Eval("Str(Age, 3)", E)), "");
  Db.Field(1, 2).Null = false;
  Eval("1 + 1", E);
  EXPECT_FALSE(FieldIsNull);
}

// ---- Conditions ---------------------------------------------------------------------------------

TEST_F(LanguageFixture, ConditionsUseThreeValuedLogic) {
  struct Case {
    std::string Text;
    Byte Mode;
    bool Result;
    SmallInt Err;
  } Cases[] = {
      {"", 3, true, 0},
      {"'a' = 'A'", 3, true, 0},
      {"Age = 40", 3, true, 0},
      {"Age > 40", 3, false, 0},
      {"Age = 40 , Name = 'Smith'", 3, true, 0},
      {"Age = 41 or Name = 'Smith'", 3, true, 0},
      {"not (Age = 40)", 3, false, 0},
      {"~Age = 41", 3, true, 0},
      {"Age von 3 bis 1", 3, false, 0},
      {"Age von 30 bis 50", 3, true, 0},
      {"Name von 'A' bis 'Z'", 3, true, 0},
      {"Age von 'a' bis 'b'", 3, false, 44},
      {"Age = NULL", 3, false, 0},
      {"Name Like 'Sm*'", 3, true, 0},
      {"Name Has 'mit'", 3, true, 0},
      {"Name similar 'Smyth'", 3, true, 0},
      {"Age Like 3", 3, false, 49},
      {"Age Like 'x'", 3, false, 44},
      {"Age = 'x'", 3, false, 44},
      {"Status in [Away, In]", 3, true, 0},
      {"Name in ['S*']", 3, true, 0},
      {"Age in [1, 40]", 3, true, 0},
      {"Age in 40", 3, false, 44},
      {"Name in Alles", 3, true, 0},
      {"Age", 3, true, 0},
      {"Name", 3, true, 0},
      // Mode 2: a field not decidable before the record is read makes the comparison undecided.
      {"Age = 41", 2, true, 0},
      {"Age = 41 , 1 = 2", 2, false, 0},
      // Analysis: only undecided results are True, and NOT never turns false into true.
      {"Age = 41", 0, true, 0},
      {"1 = 2", 0, false, 0},
      {"not (1 = 2)", 0, false, 0},
      {"1 = 1 , Age = 3", 0, false, 0},
  };
  for (const Case& C : Cases) {
    SmallInt E = 0;
    EXPECT_EQ(Cond(C.Text, E, C.Mode), C.Result) << C.Text << " mode " << int(C.Mode);
    EXPECT_EQ(E, C.Err) << C.Text;
  }
  // A fault in the right operand is reported even after a left one that is not decidable.
  SmallInt E = 0;
  Bytes Cut = Code("Age = 1 + 2");
  Cut.resize(Cut.size() - 2);  // ends after the "+"
  for (Byte M : {ModeAnalysis, ModePreTest}) {
    Word L = 0;
    EXPECT_FALSE(Db.Solver().SolveCondition(FromBytes(Cut), M, L, E, -1, nullptr)) << int(M);
    EXPECT_EQ(E, 41) << int(M);
  }
  // A nullable numeric field standing alone asks whether it holds a value, not whether it is 0.
  Db.SetReal(1, 2, 0);
  EXPECT_TRUE(Cond("Age", E));
  EXPECT_FALSE(Cond("Age + 0", E));
  Db.Field(1, 2).Null = true;
  EXPECT_FALSE(Cond("Age", E));
  Db.Field(1, 2).Null = false;
  Db.SetReal(1, 2, 40);
  Db.Services()->CompareFlags = CollateCaseSensitive;
  EXPECT_FALSE(Cond("'a' = 'A'", E));
  Db.Services()->CompareFlags = 0;
}

TEST_F(LanguageFixture, ConditionStrayBytesAndSkipMarkers) {
  Word L = 0;
  SmallInt E = 0;
  // 67 1 (true) followed by a stray byte.
  EXPECT_FALSE(Db.Solver().SolveCondition(FromBytes({67, 1, 130, 67, 1, 99}), ModeFull, L, E, -1, nullptr));
  EXPECT_EQ(E, 45);
  // A nested condition without its closing bracket.
  EXPECT_FALSE(Db.Solver().SolveCondition(FromBytes({40, 185, 1, 2, 0, 130, 67, 40}), ModeFull, L, E, -1, nullptr));
  EXPECT_EQ(E, 56);
  // A false left side with a skip marker steps over the right side (its assignment does not run)
  // except in analysis.
  const Word X = NewVar("x", vtVarReal);
  const Bytes Right = {255, X & 0xFF, X >> 8, 253, 67, 9};
  const std::string C = FromBytes(Cat({{67, 1, 130, 67, 2, 44, 252, static_cast<int>(Right.size())}, Right}));
  EXPECT_FALSE(Db.Solver().SolveCondition(C, ModeFull, L, E, -1, nullptr));
  EXPECT_EQ(E, 0);
  TVmxVariant V;
  Db.Vars().GetValue(X, ModeFull, L, V, -1, nullptr);
  EXPECT_EQ(V.AsReal(), 0);
  Db.Solver().SolveCondition(FromBytes(Cat({{67, 1, 130, 67, 2, 44}, Right})), ModeFull, L, E, -1, nullptr);
  Db.Vars().GetValue(X, ModeFull, L, V, -1, nullptr);
  EXPECT_EQ(V.AsReal(), 9);
  // RunCondition suppresses assignments.
  Db.Solver().RunCondition(FromBytes(Cat({{67, 1, 130, 67, 1, 44}, {255, X & 0xFF, X >> 8, 253, 67, 5}})), ModeFull);
  Db.Vars().GetValue(X, ModeFull, L, V, -1, nullptr);
  EXPECT_EQ(V.AsReal(), 9);
}

TEST_F(LanguageFixture, AnalysisDerivesIndexRanges) {
  auto Range = [&](const std::string& Text, SmallInt Key1, SmallInt Key2 = 0) {
    Db.Tabs[1].KeyField[0] = Key1;
    Db.Tabs[1].KeyField[1] = Key2;
    Db.ClearRange(1);
    Db.Solver().RangeEnabled = true;
    Db.Solver().ClearRangeKind();
    std::string C;
    EXPECT_EQ(Compile(Text, C), 0);
    Db.Solver().RunCondition(C, ModeAnalysis);
    return Db.Solver().GetRangeKind();
  };
  std::u16string Pad;
  TVmxServices::MaxStrW(253, Pad);
  EXPECT_EQ(Range("Name Like 'Sm*'", 1), RangePrefix);
  EXPECT_EQ(Db.RangeLow, u"Sm");
  EXPECT_EQ(Db.RangeHigh, u"Sm" + Pad);
  EXPECT_EQ(Range("Age = 40", 2), RangeEqual);
  EXPECT_EQ(Db.RangeLow, u"40");
  EXPECT_EQ(Range("Age >= 40", 2), RangeOneBound);
  EXPECT_EQ(Db.RangeHigh, u"");
  EXPECT_EQ(Range("Age von 1 bis 9", 2), RangeBetween);
  EXPECT_EQ(Db.RangeHigh, u"9");
  EXPECT_EQ(Range("Name = 'Smith', Age = 40", 1, 2), RangeEqual + RangeEqual);
  EXPECT_EQ(Db.LowFirst, u"Smith");
  EXPECT_EQ(Db.LowSecond, u"40");
  EXPECT_EQ(Range("Age = 40", 1), RangeNone);
  // An OR at the top clears the range and stops derivation; inside brackets it does not.
  EXPECT_EQ(Range("Age = 40 or Age = 41", 2), RangeEqual);
  EXPECT_FALSE(Db.Solver().RangeEnabled);
  EXPECT_EQ(Db.RangeLow, u"");
  EXPECT_EQ(Range("Age = 40 , (Name = 'a' or Name = 'b')", 2), RangeEqual);
  EXPECT_TRUE(Db.Solver().RangeEnabled);
  EXPECT_EQ(Db.RangeLow, u"40");
  Db.Solver().RangeEnabled = false;
}

TEST_F(LanguageFixture, ScanLevelsNameTheInnermostTableRead) {
  const Byte Slots[2] = {1, 2};  // a scan over Persons, then Depts
  auto Level = [&](const std::string& Text, Integer Count) {
    std::string C;
    EXPECT_EQ(Compile(Text, C), 0) << Text;
    TVmxVariant V;
    Word L = 0;
    Integer P = 1;
    Db.Solver().Evaluate(0, C, L, V, Count, Count < 0 ? nullptr : Slots, ModeFull, P);
    return L;
  };
  EXPECT_EQ(Level("7", 1), 0);
  EXPECT_EQ(Level("Age", 1), 1);
  EXPECT_EQ(Level("Depts.Title", 1), 2);
  EXPECT_EQ(Level("Str(Age) + Depts.Title", 1), 2);
  EXPECT_EQ(Level("Persons", 1), 1);
  EXPECT_EQ(Level("Random(5)", 1), 1);
  // Without a scan the current table counts as step 1 and every other table as step 2.
  EXPECT_EQ(Level("Age", -1), 1);
  EXPECT_EQ(Level("Depts.Title", -1), 2);

  // Conditions return (low, high): (innermost step, level) when true, swapped when false; NOT swaps.
  auto Pair = [&](const std::string& Text) {
    std::string C;
    EXPECT_EQ(Compile(Text, C), 0) << Text;
    Word L = 0;
    SmallInt E = 0;
    Db.Solver().SolveCondition(C, ModeFull, L, E, 1, Slots);
    return std::make_pair(L & 0xFF, L >> 8);
  };
  EXPECT_EQ(Pair("Age = 40"), std::make_pair(2, 1));
  EXPECT_EQ(Pair("Age = 41"), std::make_pair(1, 2));
  EXPECT_EQ(Pair("not (Age = 41)"), std::make_pair(2, 1));
  EXPECT_EQ(Pair("Age = 40 , Depts.Title = 'x'"), std::make_pair(2, 2));
  EXPECT_EQ(Pair(""), std::make_pair(2, 0));
}

// ---- Built-in functions -------------------------------------------------------------------------

TEST_F(LanguageFixture, BuiltInFunctions) {
  struct Case {
    std::string Text;
    std::string Expected;  // number results as FloatToPlainStr
  } Cases[] = {
      {"Day(693960)", "30"},
      {"Month(693960)", "12"},
      {"Year(693960)", "1899"},
      {"DateStr(0)", ""},
      {"DateStr(693960)", "30.12.1899"},
      {"Round(2.345)", "2.3"},
      {"Round(2.345, 2)", "2.35"},
      {"Str(3.14159, 8, 2)", "    3,14"},
      {"Str(1234.5, 1, 1, '.', ' ', ',')", "1.234,5"},
      {"Pos('b', 'abc')", "2"},
      {"Scan('aa', 'aaaa')", "3"},
      {"LTrim('xxab', 'x')", "ab"},
      {"RTrim('ab  ', '')", "ab"},
      {"TestLn('   ')", ""},
      {"TestLn(' ab ')", "ab\r\n"},
      {"FillStr('ab', '-', 5)", "ab---"},
      {"FillStr('abcdef', '-', 3)", "abc"},
      {"FillStr('ab', '', 5)", "ab"},
      {"NTimes('ab', 0)", ""},
      {"NTimes('ab', 3)", "ababab"},
      {"RightStr('abc', 5)", "abc"},
      {"LeftStr('abc', 2)", "ab"},
      {"Asc('')", "0"},
      {"Chr(321)", "A"},
      {"Upper('straße')", "STRAßE"},
      {"Length('abc')", "3"},
      {"Exchange('a-b-c', '-', '+')", "a+b+c"},
      {"Abs(-2)", "2"},
      {"Int(-2.7)", "-2"},
      {"Frac(2.5)", "0.5"},
      {"Sqrt(16)", "4"},
      {"TestBit(5, 2)", "1"},
      {"TestBit(5, 1)", "0"},
      {"Choice(0, 'a', 'b')", "b"},
      {"Choice(1, 'a', 'b')", "a"},
      {"Choice(2, 'a', 'b')", "b"},
      {"Choice(7, 'a', 'b')", "b"},
      {"Choice(1, 'a', 'b') + 'z'", "az"},
      {"Calc(2 + 2)", "4"},
      {"ToReal('12.5')", "12.5"},
      {"SubPath('c:\\a\\b', 'c:\\a\\')", "b"},
      {"DayOfWeek(693960)", "Samstag"},
  };
  for (const Case& C : Cases) {
    SmallInt E = 0;
    TVmxVariant V = Eval(C.Text, E);
    EXPECT_EQ(E, 0) << C.Text << " " << EngineErrorArgument;
    const std::string Got = V.VType == vtVmxReal ? FloatToPlainStr(V.AsReal()) : Narrow(V);
    EXPECT_EQ(Got, C.Expected) << C.Text;
  }
  SmallInt E = 0;
  Eval("Sqrt(-1)", E);
  EXPECT_EQ(E, 43);
  Eval("Sqrt(-1)", E, ModePreTest);
  EXPECT_EQ(E, 0);
  Eval("Random(10)", E, ModeAnalysis);
  EXPECT_EQ(E, -1);
  Eval("DateTimeVal('nonsense')", E);
  EXPECT_EQ(E, 137);
  Eval("Upper(1)", E);
  EXPECT_EQ(E, 44);
  EXPECT_EQ(EngineErrorArgument, "Real->WideString");
  Eval("CreateObject('Nothing')", E);
  EXPECT_EQ(E, 132);
  EXPECT_EQ(Narrow(Eval("Note('x')", E)), "x");
  EXPECT_EQ(Narrow(Eval("Note", E)), "x");
}

TEST_F(LanguageFixture, ValAndNLoopRunOnlyWhenExecuting) {
  SmallInt E = 0;
  EXPECT_EQ(Eval("Val('1 + 2')", E).AsReal(), 0);
  Db.Solver().ExecEnabled = true;
  EXPECT_EQ(Eval("Val('1 + 2')", E).AsReal(), 3);
  EXPECT_EQ(Narrow(Eval("ValStr('zz')", E)), "");
  EXPECT_EQ(E, 50);
  const Word X = NewVar("i", vtVarReal);
  const Word S = NewVar("total", vtVarReal);
  (void)X;
  (void)S;
  EXPECT_EQ(Eval("NLoop(i, 4, total := total + i) + 1", E).AsReal(), 5);
  EXPECT_EQ(E, 0);
  TVmxVariant V;
  Word L = 0;
  Db.Vars().GetValue(S, ModeFull, L, V, -1, nullptr);
  EXPECT_EQ(V.AsReal(), 10);  // 0 + 1 + 2 + 3 + 4
}

TEST_F(LanguageFixture, TodayAndNowGiveTheClocksDateAndTime) {
  // 12 December 2026, 14:35:27.250 on a clock that stands still.
  TVirtualClock Fixed(EncodeDate(2026, 12, 12) + (14 * 3600 + 35 * 60 + 27.25) / 86400.0);
  SetClock(&Fixed);
  // The predefined variables (the words themselves name the built-ins).
  auto Predefined = [&](Word No) {
    TVmxVariant V;
    Word L = 0;
    EXPECT_EQ(Db.Vars().GetValue(No, ModeFull, L, V, -1, nullptr), 0);
    return Narrow(V);
  };
  EXPECT_EQ(Predefined(515), "14:35:27");
  EXPECT_EQ(Predefined(514), "12.12.2026");
  SmallInt E = 0;
  EXPECT_NEAR(Eval("Now", E).AsReal(), 14 * 60 + 35 + 27.25 / 60, 1e-9);
  EXPECT_EQ(Narrow(Eval("TimeStr(Now / 1440)", E)), "14:35:27");
  SetClock(nullptr);
}

}  // namespace

namespace {

class BuiltInEffects : public LanguageFixture {
 protected:
  // One folder per process: the suite runs this fixture's tests in several shards at once.
  std::string Dir = testing::TempDir() + "/vmxexpr_dir_" + std::to_string(GetCurrentProcessId());
  ~BuiltInEffects() override {
    VmxLanguageHooks = TVmxLanguageHooks{};
    CgiEnvHook = EnvironmentLookup;
    ExecMacroModuleHook = nullptr;
    ExecMacroReleaseHook = nullptr;
    RemoveDir(Dir);
  }
  double Num(const std::string& Text) {
    SmallInt E = 0;
    const double X = Eval(Text, E).AsReal();
    EXPECT_EQ(E, 0) << Text << " " << EngineErrorArgument;
    return X;
  }
};

TEST_F(BuiltInEffects, FilesAndFoldersChangeOnlyWhenExecuting) {
  RemoveDir(Dir);
  const std::string Q = "'" + Dir + "'";
  EXPECT_EQ(Num("MakeDir(" + Q + ")"), 0);
  EXPECT_FALSE(DirectoryExists(Dir));
  Db.Solver().ExecEnabled = true;
  EXPECT_EQ(Num("MakeDir(" + Q + ")"), 0);
  EXPECT_TRUE(DirectoryExists(Dir));
  EXPECT_EQ(Num("MakeDir(" + Q + ")"), 2);  // exists already
  const std::string File = Dir + "/f.txt";
  const THandle H = FileCreate(File);
  ASSERT_NE(H, INVALID_HANDLE_VALUE);
  FileWrite(H, "abcd", 4);
  FileClose(H);
  EXPECT_EQ(Num("IsFile('" + File + "')"), 1);
  EXPECT_EQ(Num("IsFile(" + Q + ")"), 0);
  EXPECT_EQ(Num("GetSize('" + File + "')"), 4);
  EXPECT_EQ(Num("GetSize('" + Dir + "/none')"), -1);
  // Renamed and copied only when executing.
  const std::string Moved = Dir + "/g.txt", Copied = Dir + "/h.txt";
  Db.Solver().ExecEnabled = false;
  EXPECT_EQ(Num("Rename('" + File + "', '" + Moved + "') + CopyFile('" + File + "', '" + Copied + "')"), 0);
  EXPECT_EQ(Num("IsFile('" + Moved + "')"), 0);
  Db.Solver().ExecEnabled = true;
  EXPECT_EQ(Num("IsFile('" + File + "')"), 1);
  EXPECT_EQ(Num("Rename('" + File + "', '" + Moved + "')"), 1);
  EXPECT_EQ(Num("Rename('" + File + "', '" + Moved + "')"), 0);  // gone
  EXPECT_EQ(Num("CopyFile('" + Moved + "', '" + Copied + "')"), 0);
  EXPECT_EQ(Num("GetSize('" + Copied + "')"), 4);
  EXPECT_EQ(Num("DelFile('" + Copied + "') + DelFile('" + Moved + "')"), 0);
  EXPECT_EQ(Num("DelFile('" + File + "')"), 2);  // gone already
  EXPECT_EQ(Num("IsFile('" + File + "')"), 0);
  EXPECT_EQ(Num("RemDir(" + Q + ")"), 0);
  EXPECT_FALSE(DirectoryExists(Dir));
}

TEST_F(BuiltInEffects, ScriptTextFilesAndCgiOutput) {
  RemoveDir(Dir);
  CreateDir(Dir);
  const std::string F = "'" + Dir + "/t.txt'";
  SmallInt E = 0;
  // Not executing: nothing is opened or written.
  EXPECT_EQ(Num("Rewrite(" + F + ")"), 0);
  EXPECT_EQ(Num("IsFile(" + F + ")"), 0);
  Db.Solver().ExecEnabled = true;
  EXPECT_EQ(Num("Rewrite(" + F + ")"), 1);
  EXPECT_EQ(Narrow(Eval("Writeln(1, 'one')", E)), "one");
  Eval("Write(1, 'two')", E);
  EXPECT_EQ(Num("Close(1)"), 0);
  EXPECT_EQ(Num("GetSize(" + F + ")"), 8);  // "one" CR LF "two"
  EXPECT_EQ(Num("Reset(" + F + ")"), 1);
  EXPECT_EQ(Narrow(Eval("ReadLn(1)", E)), "one");
  EXPECT_EQ(Num("EoT(1)"), 0);
  EXPECT_EQ(Narrow(Eval("Read(1, 2)", E)), "tw");
  EXPECT_EQ(Narrow(Eval("Read(1)", E)), "o");
  EXPECT_EQ(Num("EoT(1)"), 1);
  EXPECT_EQ(Num("Close(1)"), 0);
  EXPECT_EQ(Num("Close(1)"), 37);  // the value, not an error
  // A name without a file part is the error 26.
  EXPECT_EQ(Eval("Reset('" + Dir + "/')", E).AsReal(), 0);
  EXPECT_EQ(E, 26);
  EXPECT_EQ(Num("DelFile(" + F + ")"), 0);

  static std::vector<std::string> Out;
  Out.clear();
  CgiOutputHook = [](const char* T) { Out.push_back(T); };
  EXPECT_EQ(Num("CgiWriteLn('a<b')"), 0);
  EXPECT_EQ(Num("CgiWriteHtm('a<b')"), 0);
  CgiOutputHook = ConsoleWrite;
  EXPECT_EQ(Out, (std::vector<std::string>{"a<b", "\r\n", "a", "&lt;", "b"}));
  EXPECT_EQ(Narrow(Eval("CgiGetParam('QUERY')", E)), "");
}

TEST_F(BuiltInEffects, HooksReceivePrintMacrosAndEnvironment) {
  std::vector<std::string> Printed;
  VmxLanguageHooks.Print = [&](const std::string& T) {
    Printed.push_back(T);
    return SmallInt(0);
  };
  CgiEnvHook = [](const char* N, char* Buffer, Integer) -> Integer {
    if (std::string(N) != "HOME") return 0;
    std::strcpy(Buffer, "/h");
    return 2;
  };
  SmallInt E = 0;
  Eval("Print('a' + 'b')", E);
  EXPECT_TRUE(Printed.empty());
  EXPECT_EQ(Narrow(Eval("GetEnv('HOME')", E)), "");
  Db.Solver().ExecEnabled = true;
  Eval("Print('a' + 'b')", E);
  ASSERT_EQ(Printed.size(), 1u);
  EXPECT_EQ(Narrow(Eval("GetEnv('HOME')", E)), "/h");

  // Macros: compiled and run only while the host's module answers.
  std::string C;
  EXPECT_EQ(Compile("ExecMacro(Tools, 1 + 2)", C), -20);
  int Released = 0;
  ExecMacroModuleHook = [](SmallInt, const std::u16string& Name) { return Name == u"Tools"; };
  ExecMacroReleaseHook = [&](SmallInt) { ++Released; };
  ASSERT_EQ(Compile("ExecMacro(Tools, 1 + 2)", C), 0);
  EXPECT_EQ(Released, 1);
  EXPECT_EQ(Run(C, ModeFull, E).AsReal(), 3);
  EXPECT_EQ(E, 0);
  EXPECT_EQ(Released, 2);
  ExecMacroModuleHook = [](SmallInt, const std::u16string&) { return false; };
  Run(C, ModeFull, E);
  EXPECT_EQ(E, 25);
}

TEST_F(BuiltInEffects, HostHooksAndTheFunctionsOfMissingModules) {
  std::vector<std::string> Calls;
  VmxLanguageHooks.GetPara = [&](const std::string& T) {
    Calls.push_back("para " + T);
    return SmallInt(3);
  };
  VmxLanguageHooks.InitFont = [&](const std::string& T) {
    Calls.push_back("font " + T);
    return SmallInt(4);
  };
  struct Case {
    std::string Text;
    double Idle, Executing;  // the value when not executing and when executing
    SmallInt IdleError, ExecError;
  } Cases[] = {
      {"GetPara('a')", 0, 3, 0, 0},
      {"InitFont('Arial')", 0, 4, 0, 0},
      // Without a session behind the table access there is no dBase import.
      {"DbfToDat('a.dbf', 'a.dat')", 0, 0, 0, 20},
  };
  for (bool Exec : {false, true}) {
    Db.Solver().ExecEnabled = Exec;
    for (const Case& C : Cases) {
      SmallInt E = 0;
      const TVmxVariant V = Eval(C.Text, E);
      EXPECT_EQ(E, Exec ? C.ExecError : C.IdleError) << C.Text << " executing " << Exec;
      if (E == 0) {
        EXPECT_EQ(V.VType == vtVmxReal ? V.AsReal() : 0, Exec ? C.Executing : C.Idle) << C.Text;
      }
    }
  }
  EXPECT_EQ(Calls, (std::vector<std::string>{"para a", "font Arial"}));

  // Sub-codes without a word: the session's record reading switched off and on in a full
  // evaluation; clipboard and unknown functions of the miscellaneous group yield 0.
  SmallInt E = 0;
  Run(FromBytes({202, 26, 40, 67, 0, 41}), ModeFull, E);
  EXPECT_EQ(E, 0);
  EXPECT_FALSE(Db.Services()->ReadRecords);
  Run(FromBytes({202, 26, 40, 67, 1, 41}), ModeFull, E);
  EXPECT_TRUE(Db.Services()->ReadRecords);
  Run(FromBytes({202, 26, 40, 67, 0, 41}), ModeAnalysis, E);
  EXPECT_TRUE(Db.Services()->ReadRecords);
  for (int Sub : {61, 62, 99}) {
    EXPECT_EQ(Run(FromBytes({207, Sub}), ModeFull, E).AsReal(), 0) << Sub;
    EXPECT_EQ(E, 0) << Sub;
  }
}

TEST_F(BuiltInEffects, NotepadSubstitutionAndProgramLines) {
  RamRewrite();
  RamWriteStr("Dear NAME, you are STATUS.");
  SmallInt E = 0;
  EXPECT_EQ(Num("Subst('NAME', 'Ann')"), 0);  // not executing
  Db.Solver().ExecEnabled = true;
  EXPECT_EQ(Num("Subst('NAME', 'Ann')"), 1);
  EXPECT_EQ(Num("Subst('NAME', 'Bob')"), 0);  // replaced already
  // By a field: the table's slot and the field's number.
  EXPECT_EQ(Num("Subst('STATUS', 1, 1)"), -2);  // without the relations' hook no handle is valid
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(RamBuffer), RamTextLength()), "Dear Ann, you are STATUS.");
  RamRewrite();

  std::vector<std::string> Got;
  VmxLanguageHooks.RunProgram = [&](SmallInt, const TTextLine* L) {
    for (; L; L = L->Next) Got.push_back(TextLineText(L));
    return SmallInt(5);
  };
  TVmxDimDesc D;
  const Integer Three[1] = {2};
  ASSERT_TRUE(MakeDimDesc(vtVarString, Three, 1, D));
  ASSERT_NE(Db.Vars().CreateVariable("prog", &D, 0, 0, vtVarString, 1, 0, 0), 0);
  Eval("prog[0] := 'echo'", E);
  Eval("prog[1] := 'exit'", E);
  EXPECT_EQ(Num("ExecProg(prog)"), 5);
  EXPECT_EQ(Got, (std::vector<std::string>{"echo", "exit"}));
  Eval("ExecProg(Age)", E);
  EXPECT_EQ(E, 44);
  EXPECT_EQ(Num("GotoXY(1, 2)"), 0);  // executing without a cursor hook
}

TEST_F(BuiltInEffects, ArraysSortClearAndCombineMarkSets) {
  TVmxDimDesc D;
  const Integer Five[1] = {4};
  ASSERT_TRUE(MakeDimDesc(vtVarString, Five, 1, D));
  const Word S = Db.Vars().CreateVariable("names", &D, 0, 0, vtVarString, 1, 0, 0);
  ASSERT_TRUE(MakeDimDesc(vtVarReal, Five, 1, D));
  const Word R = Db.Vars().CreateVariable("nums", &D, 0, 0, vtVarReal, 1, 0, 0);
  const Integer Bits[1] = {63};
  ASSERT_TRUE(MakeDimDesc(vtVarMarkSet, Bits, 1, D));
  const Word M1 = Db.Vars().CreateVariable("m1", &D, 0, 0, vtVarMarkSet, 1, 0, 0);
  const Word M2 = Db.Vars().CreateVariable("m2", &D, 0, 0, vtVarMarkSet, 1, 0, 0);
  ASSERT_TRUE(S && R && M1 && M2);
  Db.Solver().ExecEnabled = true;
  SmallInt E = 0;
  // One expression per evaluation: a comma ends it.
  for (const char* T : {"names[0] := 'pear'", "names[1] := 'Apple'", "names[2] := 'fig'"}) Eval(T, E);
  EXPECT_EQ(Num("StrSort(names, 2)"), 0);
  EXPECT_EQ(Narrow(Eval("names[0] + names[1] + names[2]", E)), "Applefigpear");
  EXPECT_EQ(Num("High(1, names)"), 4);
  Eval("High(1, 3)", E);
  EXPECT_EQ(E, 51);
  Eval("nums[0] := 5", E);
  Eval("nums[1] := 9", E);
  EXPECT_EQ(Num("InArray(9, nums)"), 1);
  EXPECT_EQ(Num("InArray(4, nums)"), 0);
  Eval("StrSort(nums, 2)", E);
  EXPECT_EQ(E, 44);
  Num("ClrArray(nums)");
  EXPECT_EQ(Num("nums[1]"), 0);
  for (const char* T : {"m1[3] := 1", "m1[5] := 1", "m2[5] := 1", "m2[9] := 1"}) Eval(T, E);
  EXPECT_EQ(Num("BitOr(m2, m1)"), 3);
  EXPECT_EQ(Num("BitAndNot(m2, m1)"), 1);
  EXPECT_EQ(Num("BitAnd(m1, m2)"), 0);
  EXPECT_EQ(Num("BitAnd(m1, nums)"), -52);
}

TEST_F(BuiltInEffects, MemoFunctionsNeedAMemoFieldAndAFullEvaluation) {
  VmxVarSetWideStr(Db.Field(1, 5).Value, u"line one");
  SmallInt E = 0;
  EXPECT_EQ(Narrow(Eval("MemoStr(Remark)", E)), "line one");
  EXPECT_EQ(Narrow(Eval("MemoStr(Remark, 4)", E)), "line");
  EXPECT_EQ(Num("MemoLen(Remark)"), 8);
  Eval("MemoLen(Remark)", E, ModePreTest);
  EXPECT_EQ(E, -1);
  Eval("MemoStr(Age)", E);
  EXPECT_EQ(E, 44);
  EXPECT_EQ(EngineErrorArgument, "Real-><Unknown type>");
  // CopyMemo writes the memo's lines to a text file, replacing it or appending to it.
  const std::string File =
      testing::TempDir() + "/vmxexpr_memo_" + std::to_string(GetCurrentProcessId()) + ".txt";
  const std::string Q = "'" + File + "'";
  VmxVarSetWideStr(Db.Field(1, 5).Value, u"one\r\ntwo");
  EXPECT_EQ(Num("CopyMemo(Remark, " + Q + ")"), 0);  // not executing: nothing written
  EXPECT_FALSE(FileExists(File));
  Db.Solver().ExecEnabled = true;
  EXPECT_EQ(Num("CopyMemo(Remark, " + Q + ")"), 0);
  EXPECT_EQ(Num("CopyMemo(Remark, " + Q + ", 1)"), 0);
  std::string Written(64, '\0');
  const THandle H = FileOpen(File, fmOpenRead);
  ASSERT_NE(H, INVALID_HANDLE_VALUE);
  Written.resize(static_cast<std::size_t>(std::max(0, FileRead(H, Written.data(), 64))));
  FileClose(H);
  EXPECT_EQ(Written, "one\r\ntwoone\r\ntwo");
  DeleteFile(File);
  Db.Solver().ExecEnabled = false;
  // Blob functions skip fields of another type.
  EXPECT_EQ(Num("BlobSize(Age)"), 0);
  // Str of an enumeration field gives the value's name.
  EXPECT_EQ(Narrow(Eval("Str(Status)", E)), "Away");
}

TEST_F(BuiltInEffects, TestKeysTakesAWantedKeyAndHandsBackTheRest) {
  struct TQueue : TKeySource {
    std::vector<TKeyMessage> Pending, Dispatched;
    bool TakeKey(TKeyMessage& K) override {
      if (Pending.empty()) return false;
      K = Pending.front();
      Pending.erase(Pending.begin());
      return true;
    }
    void Dispatch(const TKeyMessage& K) override { Dispatched.push_back(K); }
  } Queue;
  SetKeySource(&Queue);
  Queue.Pending = {{256, u'x', true}, {256, u'y', true}, {257, u'y', false}};
  SmallInt E = 0;
  EXPECT_EQ(Narrow(Eval("TestKeys('yz')", E)), "yz");  // not executing: the argument, no key taken
  EXPECT_EQ(Queue.Pending.size(), 3u);
  Db.Solver().ExecEnabled = true;
  EXPECT_EQ(Narrow(Eval("TestKeys('yz')", E)), "");   // x is not wanted: handed back
  EXPECT_EQ(Narrow(Eval("TestKeys('yz')", E)), "y");
  EXPECT_EQ(Narrow(Eval("TestKeys('')", E)), "");     // a released key is handed back
  EXPECT_EQ(Queue.Dispatched.size(), 2u);
  EXPECT_EQ(Narrow(Eval("TestKeys('')", E)), "");     // none pending
  SetKeySource(nullptr);
  EXPECT_EQ(Narrow(Eval("TestKeys('')", E)), "");
}

TEST_F(BuiltInEffects, FSumAddsTheNextRealFields) {
  Db.Tabs[1].Fields.push_back({"Extra", vftFloat});
  Db.SetReal(1, 6, 2);
  Db.Field(1, 5).Value = TVmxVariant{};
  VmxVarSetWideStr(Db.Field(1, 5).Value, u"memo");
  // Age (40), Status (2), Boss (7), Remark (a text, skipped), Extra (2).
  EXPECT_EQ(Num("FSum(Age, 2)"), 42);
  EXPECT_EQ(Num("FSum(Age, 4)"), 51);
  EXPECT_EQ(Num("FSum(Age, 99)"), 51);
  SmallInt E = 0;
  Eval("FSum(3, 2)", E);
  EXPECT_EQ(E, 44);
}

}  // namespace
