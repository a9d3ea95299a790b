/*
 * Exercises the expression language's calls: aggregates, set functions over linked records, user
 * procedures and functions of a registered library class. A fixture sets up a double of the table
 * access with Persons in slot 1 as the current table and Depts in slot 2. Each test compiles text
 * against Persons and evaluates the code, reading the result and an error number. Aggregates keep
 * their running values between evaluations, so a test has to compile them before it accumulates
 * rows. Procedure and library calls take place only while the solver's ExecEnabled is set.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "engine/language/VmxExpression.h"
#include "engine/storage/VmxErrors.h"
#include "support/TableAccessDouble.h"

namespace {

// A library: Unused (so that no member encodes to 0), Triple(R) -> R, Shout(var S) -> R, and
// Fail() -> R, which reports an error.
class TShoutLibrary : public TEasyObject {
  FW_CLASS(TShoutLibrary, TEasyObject)
 public:
  // Items[0] takes the result and Items[2] holds the first argument. The return value is the error
  // number, 0 for success; members 1 and 4 end in the default branch, which is how Fail comes to
  // report 7.
  Integer Call(Integer MemberNo, TEasyArgs Args, Byte, Byte Assign) override {
    LastAssign = Assign;
    switch (MemberNo) {
      case 2:
        SetEasyArgReal(Args.Items[0], EasyArgReal(Args.Items[2]) * 3);
        return 0;
      case 3: {
        std::string S = EasyArgText(Args.Items[2]);
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, which a signed char above 127 would give.
        for (char& C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
        SetEasyArgText(Args.Items[2], S + "!");
        // S itself never receives the "!", so the result counts the letters of the argument: "hey"
        // is written back as "HEY!" and gives 3.
        SetEasyArgReal(Args.Items[0], static_cast<Double>(S.size()));
        return 0;
      }
      default:
        return 7;
    }
  }
  Byte LastAssign = 9;
};

class TShoutClass : public TEasyObjectClass {
 public:
  TShoutClass() {
    auto Member = [](const char* N, TEasyMemberSignature S) {
      TMemberAttributes A;
      A.Name = N;
      A.IsMethod = true;
      A.Signature = std::move(S);
      return A;
    };
    // The position in this list, counted from 1, is the member number that Call switches on, so
    // reordering the entries means changing its cases. The first pair of a signature describes the
    // result and the others the parameters: Fail has one pair, Triple two.
    Members = {Member("Unused", {{0, 3}}), Member("Triple", {{0, 3}, {0, 3}}), Member("Shout", {{0, 3}, {1, 18}}),
               Member("Fail", {{0, 3}})};
  }
  TEasyObject* NewInstance() override { return new TShoutLibrary; }
};

class CallsFixture : public ::testing::Test {
 protected:
  CallsFixture() : Registered(ObjectClasses().RegisterClass(&Shout)), Db(2) {
    TDoubleTable P;
    P.Name = "Persons";
    P.Fields = {{"Name", vftString}, {"Age", vftFloat}};
    Db.Tabs[1] = P;
    TDoubleTable D;
    D.Name = "Depts";
    D.Fields = {{"Title", vftWideString}, {"Budget", vftFloat}};
    Db.Tabs[2] = D;
    Db.Current = 1;
    Db.SetText(1, 1, "Smith");
    Db.SetReal(1, 2, 40);
    Db.SetText(2, 1, "");
    Db.SetReal(2, 2, 0);
  }
  // The registry was given the address of the Shout member, so it is emptied here, before the
  // members are destroyed.
  ~CallsFixture() override { ObjectClasses().Clear(); }

  // Compiling an aggregate also creates the hidden variable that holds its running value, so some
  // tests call this for that effect alone. A compile error fails the test but does not stop it.
  std::string Code(const std::string& Text) {
    std::string C;
    TVmxTableSet T = 0;
    EXPECT_EQ(Db.Coder().Compile(0, Db.HandleOfSlot(1), Cp1252ToUtf16(Text), T, C), 0)
        << Text << ": " << EngineErrorArgument;
    return C;
  }
  // Compiles the text anew on each call. An aggregate of the same function, group and argument
  // finds its existing hidden variable, so evaluating it reads the running value without adding a
  // row.
  TVmxVariant Eval(const std::string& Text, SmallInt& E, Byte Mode = ModeFull) {
    const std::string C = Code(Text);
    TVmxVariant V;
    Word L = 0;
    Integer P = 1;
    E = Db.Solver().Evaluate(0, C, L, V, -1, nullptr, Mode, P);
    return V;
  }
  static TVmxVariant Text(const char16_t* S) {
    TVmxVariant V;
    VmxVarSetWideStr(V, S);
    return V;
  }
  static TVmxVariant Real(double X) {
    TVmxVariant V;
    VmxVarSetReal(V, X);
    return V;
  }

  // Members are constructed in this order: Shout has to exist before the initializer of Registered
  // passes its address to the registry.
  TShoutClass Shout;
  Integer Registered;
  TTableAccessDouble Db;
};

TEST_F(CallsFixture, AggregatesAccumulateAndReset) {
  // All four are compiled before the loop, since an aggregate takes in only rows accumulated after
  // its creation.
  const std::string MaxCode = Code("Max(Age)");
  const std::string AvgCode = Code("Avg(Age)");
  const std::string CountCode = Code("Count(Name)");
  const std::string SumCode = Code("Sum[3](Age)");
  SmallInt E = 0;
  for (double X : {3.0, 7.0, 5.0}) {
    Db.SetReal(1, 2, X);
    Db.Solver().AccumulateAggregates(2, 0);  // the tables of the aggregates: slot 1
  }
  EXPECT_EQ(Eval("Max(Age)", E).AsReal(), 7);
  EXPECT_EQ(Eval("Avg(Age)", E).AsReal(), 5);
  EXPECT_EQ(Eval("Count(Name)", E).AsReal(), 3);  // counts records whose expression is not Real
  EXPECT_EQ(Eval("Sum[3](Age)", E).AsReal(), 15);
  // Aggregates over another table do not take part.
  Db.Solver().AccumulateAggregates(4, 0);
  EXPECT_EQ(Eval("Max(Age)", E).AsReal(), 7);
  // A group reset touches only that group; a plain reset every aggregate of the tables.
  Db.Solver().ResetAggregates(3, false, 0, 0);
  EXPECT_EQ(Eval("Sum[3](Age)", E).AsReal(), 0);
  EXPECT_EQ(Eval("Max(Age)", E).AsReal(), 7);
  Db.Solver().ResetAggregates(0, false, 2, 0);
  EXPECT_EQ(Eval("Max(Age)", E).AsReal(), 0);
  for (double X : {2.0, 4.0}) {
    Db.SetReal(1, 2, X);
    Db.Solver().AccumulateAggregates(2, 0);
  }
  // (2 + 4) / 2 = 3 shows that the reset cleared the row count along with the sum; the three
  // earlier rows no longer weigh in.
  EXPECT_EQ(Eval("Avg(Age)", E).AsReal(), 3);
  EXPECT_EQ(Eval("Min(Age)", E).AsReal(), 0);  // created after the accumulation
}

// Rows accumulated at once over one current row give what as many single accumulations give.
TEST_F(CallsFixture, AggregatesOverSeveralRowsAddUpAsRowByRow) {
  const std::vector<std::string> texts = {"Max(Age)", "Avg(Age)", "Count(Name)", "Sum(Age)"};
  for (const std::string& t : texts) Code(t);
  SmallInt E = 0;
  auto values = [&] {
    std::vector<double> v;
    for (const std::string& t : texts) v.push_back(Eval(t, E).AsReal());
    return v;
  };
  // 0.1 has no exact binary form, so adding it seven times can round differently from multiplying
  // it by 7. The vectors are compared exactly, so such a difference would show.
  Db.SetReal(1, 2, 0.1);
  for (int i = 0; i < 7; ++i) Db.Solver().AccumulateAggregates(2, 0);
  const std::vector<double> rowByRow = values();
  Db.Solver().ResetAggregates(0, false, 2, 0);
  Db.Solver().AccumulateAggregatesOver(2, 0, 7);
  EXPECT_EQ(values(), rowByRow);
  // Zero rows must leave the running values as they are.
  Db.Solver().AccumulateAggregatesOver(2, 0, 0);
  EXPECT_EQ(values(), rowByRow);
}

TEST_F(CallsFixture, SetFunctionsScanLinkedRecords) {
  Db.Rows[2] = {{Text(u"Sales"), Real(10)}, {Text(u"Audit"), Real(20)}, {Text(u"Sales"), Real(5)}};
  SmallInt E = 0;
  EXPECT_EQ(Eval("LinkCount(Depts.Title = 'Sales')", E).AsReal(), 2);
  EXPECT_EQ(E, 0);
  EXPECT_EQ(Db.LockCount, 0);  // every lock taken is released
  EXPECT_EQ(Eval("LinkSum(Depts.Budget)", E).AsReal(), 35);
  EXPECT_EQ(Eval("Exists(Depts.Title = 'Audit')", E).AsReal(), 1);
  EXPECT_EQ(Db.RowAt, 1u);  // stopped at the first hit
  EXPECT_EQ(Eval("Exists(Depts.Title = 'None')", E).AsReal(), 0);
  // Sel evaluates once, on the records as they are.
  Db.SetText(2, 1, "Audit");
  EXPECT_EQ(Eval("Sel(Depts.Title = 'Sales')", E).AsReal(), 0);
  EXPECT_EQ(Eval("Sel(Depts.Title = 'Audit')", E).AsReal(), 1);
  // Title is text and cannot be summed, hence error 44.
  Eval("LinkSum(Depts.Title)", E);
  EXPECT_EQ(E, 44);
  // Over no linked table the condition is evaluated once.
  EXPECT_EQ(Eval("LinkCount(Age = 40)", E).AsReal(), 1);
  // In analysis every set function is undecided.
  Eval("LinkCount(Depts.Title = 'Sales')", E, ModeAnalysis);
  EXPECT_EQ(E, -1);
}

TEST_F(CallsFixture, LinkOverTheCurrentTableAccumulatesItsAggregates) {
  Db.Rows[1] = {{Text(u"A"), Real(3)}, {Text(u"B"), Real(9)}, {Text(u"C"), Real(4)}};
  // Compiled first so that the aggregate exists when Link scans the rows below.
  const std::string Max = Code("Max(Age)");
  SmallInt E = 0;
  EXPECT_EQ(Eval("Link(Age > 3)", E).AsReal(), 1);
  EXPECT_EQ(E, 0);
  EXPECT_EQ(Eval("Max(Age)", E).AsReal(), 9);
  EXPECT_EQ(Eval("Link(Age > 30)", E).AsReal(), 0);
}

TEST_F(CallsFixture, UserProceduresGetTheirArgumentsInAFrame) {
  TVmxVariables& V = Db.Vars();
  const Word X = V.CreateVariable("x", nullptr, 0, 0, vtVarReal, 0, 0, 0);
  const Word Proc = V.AddProcedure("Bump", 1, 2, "the body", vtVarReal);
  ASSERT_NE(Proc, 0);
  TVmxProcedure* P = V.Procedure(Proc);
  P->Decls.resize(2);
  P->Decls[0].Name = "n";
  P->Decls[0].DataType = vtVarReal;
  P->Decls[1].Name = "target";
  P->Decls[1].DataType = vtVarReal;
  P->Decls[1].ByRef = true;
  struct TSeen {
    std::string Body;
    double N = 0;
  } Seen;
  // The hook's lambda captures nothing, so Seen reaches it through this pointer.
  Db.Solver().ProcCallData = &Seen;
  Db.Solver().ProcCallHook = [](void* Data, SmallInt, const std::string& Body, TVmxVariant& Result) {
    auto* S = static_cast<TSeen*>(Data);
    S->Body = Body;
    // Inside the call the parameters are the frame's first two variables.
    TVmxVariables& Vars = *dynamic_cast<TVmxVariables*>(SessionTables(2)->Services()->Variables);
    TVmxVariant N;
    Word L = 0;
    // Numbers with the top bit set count from the start of the current call's frame: 0x8001 is n
    // and 0x8002 is target.
    Vars.GetValue(0x8001, ModeFull, L, N, -1, nullptr);
    S->N = N.AsReal();
    Vars.AssignVariant(0x8002, N, 0);  // writes through to the caller's variable
    VmxVarSetReal(Result, N.AsReal() + 1);
  };
  const Word High = V.VarCount();
  SmallInt E = 0;
  EXPECT_EQ(Eval("Bump(6, x)", E).AsReal(), 0);  // not executing: no call
  EXPECT_EQ(E, 0);
  EXPECT_TRUE(Seen.Body.empty());
  Db.Solver().ExecEnabled = true;
  EXPECT_EQ(Eval("Bump(6, x)", E).AsReal(), 7);
  EXPECT_EQ(Seen.Body, "the body");
  EXPECT_EQ(Seen.N, 6);
  TVmxVariant XV;
  Word L = 0;
  V.GetValue(X, ModeFull, L, XV, -1, nullptr);
  EXPECT_EQ(XV.AsReal(), 6);
  EXPECT_EQ(V.VarCount(), High);  // the frame is gone
  EXPECT_EQ(V.FrameBase, 0);
  // The literal 7 is no variable that a by-reference parameter could write to, so the call fails
  // with 89, and the variable count must be unchanged after the failure too.
  Eval("Bump(6, 7)", E);
  EXPECT_EQ(E, 89);
  EXPECT_EQ(V.VarCount(), High);
}

TEST_F(CallsFixture, RegisteredFunctionsTravelOnTheValueStack) {
  Db.Solver().ExecEnabled = true;
  const Word S = Db.Vars().CreateVariable("word", nullptr, 0, 0, vtVarWideString, 0, 0, 0);
  SmallInt E = 0;
  // Noted before the first call, to be compared after successful and failed calls alike.
  Byte* Top = Db.Solver().Stack->Top();
  EXPECT_EQ(Eval("Triple(4) + 1", E).AsReal(), 13);
  EXPECT_EQ(E, 0);
  // The assignment takes effect because ExecEnabled is set; Shout then changes the variable in
  // place through its var parameter.
  Eval("word := 'hey'", E);
  EXPECT_EQ(Eval("Shout(word)", E).AsReal(), 3);
  TVmxVariant V;
  Word L = 0;
  Db.Vars().GetValue(S, ModeFull, L, V, -1, nullptr);
  EXPECT_EQ(V.Text, u"HEY!");
  Eval("Fail", E);
  EXPECT_EQ(E, 7);
  EXPECT_EQ(EngineErrorArgument, "Not yet implemented.");
  // A text where the signature wants a number is refused with 44.
  Eval("Triple('a')", E);
  EXPECT_EQ(E, 44);
  EXPECT_EQ(Db.Solver().Stack->Top(), Top);  // the stack is back where it was after every call
  // Not executing: the arguments are read, no call is made.
  Db.Solver().ExecEnabled = false;
  EXPECT_EQ(Eval("Triple(4)", E).AsReal(), 0);
}

}  // namespace
