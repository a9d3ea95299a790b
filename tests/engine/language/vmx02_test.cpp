/*
 * Checks the byte stack that expressions use for typed values, the registry of object classes, and
 * the way a solver passes stack cells to a class member. The stack tests push cells, compare the
 * bytes in use and pop in reverse order. The registry tests register two libraries and one object
 * type, then look members up by name, number and encoded position. The call tests join both
 * halves: cells are pushed, an argument list is built over them, the member writes into that list,
 * and the pops show the results.
 */
#include "engine/language/Vmx02.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Copies the bytes out rather than casting the pointer, because a position inside the stack need
// not be aligned for an Integer.
Integer I32At(const Byte* P) {
  Integer V;
  std::memcpy(&V, P, 4);
  return V;
}

// ---- TStack --------------------------------------------------------------------------------------

TEST(TypedStack, EveryCellPopsBackAsPushed) {
  TStack S;
  S.PushWord(-2);
  S.PushInt(123456789);
  // The low half comes first: 1 and -1 make 0xFFFFFFFF00000001.
  S.PushInt64(1, -1);
  S.PushReal(2.5);
  S.PushShortText("hello");
  // A short text takes 264 bytes however short it is: 256 for the text and 8 for two trailing
  // Integers.
  EXPECT_EQ(S.Used(), 2 + 4 + 8 + 8 + 264);
  std::string T;
  S.PopText(T);
  EXPECT_EQ(T, "hello");
  Double D;
  S.PopReal(D);
  EXPECT_EQ(D, 2.5);
  Int64 L;
  S.PopInt64(L);
  EXPECT_EQ(L, static_cast<Int64>(0xFFFFFFFF00000001ull));
  Integer I;
  S.PopInt(I);
  EXPECT_EQ(I, 123456789);
  SmallInt W;
  EXPECT_EQ(S.PopWord(W), -2);
  EXPECT_EQ(S.Used(), 0);
}

TEST(TypedStack, NeverHoldsMoreThan65535BytesAndRefusesPopsOfMissingCells) {
  TStack S;
  for (int i = 0; i < 256; ++i) S.PushInt(i);
  EXPECT_EQ(S.Used(), 1024);
  while (S.Used() < 65532) S.PushInt(0);
  // At 65532 bytes a 4-byte cell would reach 65536, one past the limit, while a 2-byte cell still
  // fits. The refused push must leave Used unchanged.
  EXPECT_EQ(S.Used(), 65532);
  EXPECT_THROW(S.PushInt(1), EEasyStackOverflow);
  EXPECT_EQ(S.Used(), 65532);
  S.PushWord(1);
  EXPECT_EQ(S.Used(), 65534);
  EXPECT_THROW(S.PushShortText("x"), EEasyStackOverflow);

  TStack Empty;
  SmallInt W;
  Integer I;
  std::string T;
  EXPECT_THROW(Empty.PopWord(W), EEasyStackUnderflow);
  // One 2-byte cell is present, so this covers a partly filled stack, not just an empty one.
  Empty.PushWord(1);
  EXPECT_THROW(Empty.PopInt(I), EEasyStackUnderflow);
  try {
    Empty.PopText(T);
    FAIL();
  } catch (const EEasyStackError& E) {
    EXPECT_EQ(E.Message, "Divo Stack Underflow");
  }
  EXPECT_THROW(Empty.SetTop(Empty.Base() + 70000), EEasyStackError);
}

TEST(TypedStack, ALineTextCellHoldsTheJoinedLinesPaddedTo256) {
  TStack S;
  PTextLine L = NewTextLine("0123456789", TextBreakHard);
  S.PushLines(L);
  ASSERT_EQ(S.Used(), 256 + 8);
  const Byte* B = S.Base();
  // The explicit length of 13 brings the terminating zero into the comparison: 10 digits, CR, LF
  // and the zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(B), 13), std::string("0123456789\r\n\0", 13));
  EXPECT_EQ(I32At(B + 256), 256);
  EXPECT_EQ(I32At(B + 260), 256);
  std::string T;
  S.PopText(T);
  EXPECT_EQ(T, "0123456789\r\n");
  EXPECT_EQ(S.Used(), 0);
  FreeTextLines(L);

  // Lines that do not fit are left out; the cell itself still fits.
  PTextLine Many = nullptr;
  // 300 lines of 257 bytes need 77100, more than the stack can hold. Each new line is linked in
  // front of the previous ones.
  for (int i = 0; i < 300; ++i) {
    PTextLine N = NewTextLine(std::string(255, 'a'), TextBreakHard);
    N->Next = Many;
    Many = N;
  }
  S.PushLines(Many);
  EXPECT_LE(S.Used(), 65535);
  // Takes off the two Integers and the terminating zero. At most 254 lines fit: 254 * 257 + 9 =
  // 65287, and one more would give 65544.
  EXPECT_EQ((S.Used() - 8 - 1) % 257, 0);  // whole lines of 255 characters and CR LF
  FreeTextLines(Many);
}

// ---- Object classes ------------------------------------------------------------------------------

// A library with Twice(R) -> R and Upper(var S) -> R, recording the calls it receives.
class TTestLibrary : public TEasyObject {
  FW_CLASS(TTestLibrary, TEasyObject)
 public:
  // Items[0] is the result cell, Items[1] the object handle and Items[2] the first parameter. The
  // returned member number lets a test see which member ran.
  Integer Call(Integer MemberNo, TEasyArgs Args, Byte /*Flag*/, Byte Assign) override {
    LastAssign = Assign;
    if (MemberNo == 1) SetEasyArgReal(Args.Items[0], EasyArgReal(Args.Items[2]) * 2);
    if (MemberNo == 2) {
      std::string S = EasyArgText(Args.Items[2]);
      for (char& C : S) C = static_cast<char>(toupper(C));
      SetEasyArgText(Args.Items[2], S);
      SetEasyArgReal(Args.Items[0], static_cast<Double>(S.size()));
    }
    return MemberNo;
  }
  // Starts at a value the tests never expect, so a call that did not arrive cannot pass for one.
  Byte LastAssign = 9;
};

class TTestLibraryClass : public TEasyObjectClass {
 public:
  TTestLibraryClass(std::string AName) {
    Name = std::move(AName);
    TMemberAttributes Twice;
    Twice.Name = "Twice";
    Twice.Alias = "Doppelt";
    Twice.IsMethod = true;
    // The first pair describes the result and the second the parameter; the object handle has no
    // pair, although BuildArgs gives it an item. A leading 1, as in Upper, marks a by-reference
    // parameter.
    Twice.Signature = {{0, 3}, {0, 3}};
    TMemberAttributes Upper;
    Upper.Name = "Upper";
    Upper.Signature = {{0, 3}, {1, 18}};
    // The order fixes the member numbers: Twice is 1 and Upper is 2, which Call relies on.
    Members = {Twice, Upper};
  }
  TEasyObject* NewInstance() override { return new TTestLibrary; }
};

// Stubs out evaluation with methods that do nothing or return 0 or false, leaving the inherited
// instance, call and stack code to be tested.
class TNullSolver : public TVmxSolver {
 public:
  using TVmxSolver::TVmxSolver;
  Byte GetRangeKind() override { return 0; }
  void AccumulateAggregates(Integer, Integer) override {}
  void ResetAggregates(Byte, bool, Integer, Integer) override {}
  SmallInt EvaluateToResult(const std::string&, SmallInt&) override { return 0; }
  SmallInt EvaluateTo(const std::string&, TVmxVariant&) override { return 0; }
  SmallInt EvaluateToBuffer(SmallInt, const std::string&, SmallInt&, TVmxFieldBuffer&, Byte,
                            Integer&) override { return 0; }
  SmallInt Evaluate(SmallInt, const std::string&, Word&, TVmxVariant&, Integer, TVmxScanSlots, Byte,
                    Integer&) override { return 0; }
  SmallInt TypeOfExpression(SmallInt, const std::string&, Integer, TVmxScanSlots) override { return 0; }
  SmallInt EvaluateCallback(const std::string&, Byte, Word&, TVmxVariant&, Integer,
                            TVmxScanSlots) override { return 0; }
  void ClearRangeKind() override {}
  bool SolveCondition(const std::string&, Byte, Word&, SmallInt&, Integer, TVmxScanSlots) override {
    return false;
  }
  SmallInt RunCondition(const std::string&, Byte) override { return 0; }
  Integer ParseNumberRef(Integer&, const std::string&) override { return 0; }
};

// The registry is shared between tests. Without the Clear, classes registered by one test would
// remain for the next, and numbering would not begin at 1000 again.
struct ObjectClassesFixture : testing::Test {
  void TearDown() override { ObjectClasses().Clear(); }
};

TEST_F(ObjectClassesFixture, AnEmptyRegistryFindsNothingAndCreatesNoInstances) {
  EXPECT_EQ(TVmxCoder::FindClassFunction("Twice"), 0);
  EXPECT_EQ(TVmxCoder::FindMember(1000, "Twice"), 0);
  TNullSolver Solver(1);
  EXPECT_EQ(Solver.FindClass("Anything"), 0);
  EXPECT_EQ(Solver.InstanceCount(), 0);
  EXPECT_EQ(Solver.ClassOfInstance(1), 0);
  EXPECT_EQ(Solver.CreateInstance(1000), 0);
}

TEST_F(ObjectClassesFixture, LibraryMembersAreFoundByNameOrAliasAndEncodedByPosition) {
  TTestLibraryClass First(""), Second(""), Typed("Counter");
  // Class numbers follow the order of registration, so changing these lines changes every number
  // expected below.
  EXPECT_EQ(ObjectClasses().RegisterClass(&First), 1000);
  EXPECT_EQ(ObjectClasses().RegisterClass(&Typed), 1001);
  EXPECT_EQ(ObjectClasses().RegisterClass(&Second), 1002);
  // The first member of the first library encodes to 0, the "not found" answer.
  EXPECT_EQ(TVmxCoder::FindClassFunction("twice"), 0);
  EXPECT_EQ(TVmxCoder::FindClassFunction("UPPER"), 1);
  // Unlike the encoded position, a member number starts at 1, which leaves 0 free to mean "not
  // found".
  EXPECT_EQ(TVmxCoder::FindMember(1001, "doppelt"), 1);
  EXPECT_EQ(TVmxCoder::FindMember(1001, "Upper"), 2);
  EXPECT_EQ(TVmxCoder::FindMember(1003, "Upper"), 0);
  EXPECT_TRUE(TVmxCoder::IsValidMember(1002, 2));
  EXPECT_FALSE(TVmxCoder::IsValidMember(1002, 3));
  EXPECT_FALSE(TVmxCoder::IsValidMember(999, 1));
  EXPECT_EQ(ObjectClasses().FindClass("counter"), 1001);

  TNullSolver Solver(1);
  ASSERT_EQ(Solver.InstanceCount(), 2);  // one per library, none for the object type
  EXPECT_EQ(Solver.ClassOfInstance(1), 1000);
  EXPECT_EQ(Solver.ClassOfInstance(2), 1002);
  // Handles also count from 1; the two library instances hold 1 and 2, so this one gets 3.
  const Integer H = Solver.CreateInstance(1001);
  EXPECT_EQ(H, 3);
  EXPECT_EQ(Solver.InstanceOfClass(1001)->Handle, 3);
  TMemberAttributes A;
  // The position combines library and member: (1002 - 1000) * 100 + (2 - 1) = 201.
  Solver.ClassFunctionAttributes(201, A);  // library 1002, member 2
  EXPECT_EQ(A.Name, "Upper");
}

TEST_F(ObjectClassesFixture, ArgumentsTravelOnTheStackAndByReferenceTextComesBack) {
  TTestLibraryClass Lib("");
  ObjectClasses().RegisterClass(&Lib);
  TNullSolver Solver(1);
  TStack& S = *Solver.Stack;

  // Twice(21): result cell, object handle, parameter.
  Byte* Saved = S.Top();
  // Reserves the result cell, which must lie below the handle and the parameter for the member to
  // fill in.
  S.PushReal(0);
  S.PushInt(1);
  S.PushReal(21);
  TMemberAttributes Twice;
  Solver.ClassFunctionAttributes(0, Twice);
  TEasyArgs Args;
  // The items refer to the cells in place and nothing is popped, so build them after the last push
  // and use them before the stack changes.
  S.BuildArgs(Twice.Signature, Args);
  EXPECT_EQ(Args.Items[0].Kind, 'R');
  EXPECT_EQ(Args.Items[1].Kind, 'I');
  EXPECT_EQ(EasyArgInt(Args.Items[1]), 1);
  EXPECT_EQ(Solver.CallClassFunction(0, Args, 0), 1);
  Double R;
  Integer Obj;
  // R is used twice: it first receives the parameter, then the result, 21 * 2 = 42.
  S.PopReal(R);  // the parameter
  S.PopInt(Obj);
  S.PopReal(R);
  EXPECT_EQ(R, 42);
  S.SetTop(Saved);

  // Upper(var S): a by-reference text carries its variable number below the cell.
  S.PushReal(0);
  S.PushInt(1);
  S.PushWord(7);
  S.PushShortText("abc");
  TMemberAttributes Upper;
  Solver.ClassFunctionAttributes(1, Upper);
  S.BuildArgs(Upper.Signature, Args);
  EXPECT_EQ(Args.Items[2].Mode, 'V');
  EXPECT_EQ(Args.Items[2].Kind, 'S');
  EXPECT_EQ(Solver.AssignMember(1, 2, 0, Args), 2);
  // The flag shows that AssignMember reached Call as an assignment. The cast holds because
  // NewInstance creates a TTestLibrary.
  EXPECT_EQ(static_cast<TTestLibrary*>(Solver.InstanceOfClass(1000))->LastAssign, 1);
  std::string T;
  S.PopText(T);
  EXPECT_EQ(T, "ABC");
  SmallInt VarNo;
  EXPECT_EQ(S.PopWord(VarNo), 7);
  // Drops the handle and result cells that were not popped, so the next case starts from the same
  // level.
  S.SetTop(Saved);

  // A signature the stack does not carry, and cells missing below Top.
  TEasyMemberSignature Bad = {{0, 3}, {0, 2}};
  S.PushReal(0);
  S.PushInt(1);
  S.PushWord(1);
  EXPECT_THROW(S.BuildArgs(Bad, Args), EEasyStackError);
  S.SetTop(Saved);
  EXPECT_THROW(S.BuildArgs(Twice.Signature, Args), EEasyStackError);
  // An unknown instance handle is answered with 0, not with an exception.
  EXPECT_EQ(Solver.CallMember(99, 1, 0, Args), 0);
}

TEST(CoderHelpers, WriteOperandsLittleEndian) {
  std::string Code;
  TVmxCoder::AppendOp3(Code, 66, 0x1234);
  EXPECT_EQ(Code, std::string("\x42\x34\x12"));
  TVmxCoder::FieldRefCode(3, 258, Code);
  // 258 is 0x0102, so its low byte 02 comes first. The earlier three bytes are gone: FieldRefCode
  // replaces the string instead of appending to it.
  EXPECT_EQ(Code, std::string("\xB9\x03\x02\x01"));
  std::string S;
  TVmxSolver::NotImplementedText(S);
  EXPECT_EQ(S, "Not yet implemented.");
}

}  // namespace
