/*
 * Checks the variable table of the script language: creating, finding, assigning and freeing
 * variables, and the arrays, mark sets, procedures, modules and aliases kept with them. Script
 * variables are numbered from 1 to 512 and the predefined ones from 513 on, and nearly all calls
 * work on such numbers. A procedure call puts its locals on top of the table as a frame, while a
 * context sets the whole table aside on the shared stack and brings it back later. Errors come
 * back as codes, some with a text in EngineErrorArgument.
 */
#include "engine/language/VmxVars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/VmxErrors.h"
#include "framework/os/CodePage.h"
#include "framework/os/System.h"

namespace vmxvars_test {
namespace {

std::u16string W(std::string_view S) { return Cp1252ToUtf16(S); }

// Gives each test a fresh table. The order of the members matters: Sorter and Vars hold pointers
// to Stack, so it has to be built before them and destroyed after them.
struct VarsFixture : testing::Test {
  TVmxStack Stack;
  TVmxSorter Sorter{&Stack};
  TVmxVariables Vars{&Stack, &Sorter};

  // Gives the number of the new variable, or 0 when the table is full.
  Word NewVar(const std::string& Name, SmallInt Type) {
    return Vars.CreateVariable(Name, nullptr, 0, 0, Type, 0, 0, 0);
  }
  // Bounds are the highest indexes, counted from 0, so {2, 3} describes 3 x 4 elements.
  Word NewArray(const std::string& Name, SmallInt Type, std::vector<Integer> Bounds) {
    TVmxDimDesc D;
    EXPECT_TRUE(MakeDimDesc(Type, Bounds.data(), static_cast<Byte>(Bounds.size()), D));
    return Vars.CreateVariable(Name, &D, 0, 0, Type, D.DimCount, 0, 0);
  }
  // Reads a variable as a variant. The error code is dropped unless the caller passes Err, so a
  // test that expects a failure has to ask for it.
  TVmxVariant Value(Word VarNo, SmallInt* Err = nullptr) {
    TVmxVariant V;
    Word Scan = 99;
    SmallInt E = Vars.GetValue(VarNo, 3, Scan, V, -1, nullptr);
    if (Err) *Err = E;
    return V;
  }
  // The closing 0 is the error handed in with the value; AssignVariant stores it in the variable
  // Error, so each call of this helper sets that variable too.
  SmallInt AssignReal(Word VarNo, Double X) {
    TVmxVariant V;
    VmxVarSetReal(V, X);
    return Vars.AssignVariant(VarNo, V, 0);
  }
  SmallInt AssignText(Word VarNo, const std::string& S) {
    TVmxVariant V;
    VmxVarSetWideStr(V, W(S));
    return Vars.AssignVariant(VarNo, V, 0);
  }
};

// ---- Creation and predefined variables -----------------------------------------------------------

TEST_F(VarsFixture, StartsWithTheInputVariableAndEightPredefinedOnes) {
  // The count covers the script variables alone; the eight predefined ones are not in it.
  EXPECT_EQ(Vars.VarCount(), 1);
  SmallInt T;
  std::string Name;
  Vars.NameOf(1, T, Name);
  EXPECT_EQ(Name, "T-Eingabe");
  EXPECT_EQ(T, vtVarWideString);
  struct Case {
    const char* Name;
    Word No;
    SmallInt Type;
  } Cases[] = {{"Error", 513, 2},  {"today", 514, 11}, {"now", 515, 11},   {"Line", 516, 3},
               {"Page", 517, 3},   {"VMX-Path", 518, 18}, {"ToMargin", 519, 2}, {"SysBrowser", 520, 32}};
  for (const Case& C : Cases) {
    EXPECT_EQ(Vars.FindVariable(C.Name), C.No) << C.Name;
    EXPECT_EQ(Vars.VarType(C.No), C.Type) << C.Name;
    EXPECT_TRUE(Vars.IsConstantVar(C.No)) << C.Name;
    EXPECT_TRUE(Vars.IsDefined(C.No)) << C.Name;
  }
  EXPECT_EQ(Vars.FindVariable("error"), 0);  // exact names
  // 521 is the first number after the predefined ones.
  EXPECT_FALSE(Vars.IsDefined(521));
  EXPECT_EQ(Value(518).Text, W(ProgramDir()));
  EXPECT_EQ(Value(519).AsReal(), -2);
  EXPECT_EQ(Value(516).AsReal(), 0);
}

TEST_F(VarsFixture, CodeVariablesAreEvaluatedThroughTheHook) {
  std::string Seen;
  // The hook stands in for the evaluator: it records the code it is given and supplies the value,
  // so the test needs no real interpreter.
  Vars.EvaluateHook = [&](const std::string& Code, Byte Mode, Word& Scan, TVmxVariant& V, Integer,
                          TVmxScanSlots) -> SmallInt {
    Seen = Code;
    EXPECT_EQ(Mode, 3);
    Scan = 2;
    VmxVarSetWideStr(V, u"12.12.2024");
    return 0;
  };
  TVmxVariant V = Value(514);
  EXPECT_EQ(V.Text, u"12.12.2024");
  EXPECT_EQ(Seen, std::string("\xC8\x05\x28\xCF\x21\x29"));
  Value(515);
  EXPECT_EQ(Seen, std::string("\xC8\x04\x28\xCF\x22\x2F\x42\xA0\x05\x29"));  // TimeStr(Now / 1440)

  // A code variable of the script keeps code bytes of any value and any length.
  const Word C = NewVar("c", vtVarCode);
  // 300 bytes go past the 255 of a short string, and the zero in front would end a C string at
  // once. The code arrives whole only if it is kept with its length.
  std::string Code(300, '\x81');
  Code[0] = '\0';
  EXPECT_EQ(Vars.AssignCode(C, Code, 0), 0);
  Value(C);
  EXPECT_EQ(Seen, Code);

  Vars.EvaluateHook = nullptr;
  // The start value -5 shows that the call itself writes the 0.
  SmallInt Err = -5;
  EXPECT_EQ(Value(514, &Err).VType, 0);  // no hook: no value
  EXPECT_EQ(Err, 0);
}

TEST_F(VarsFixture, ErrorVariableStoresTheCodeAndMinusOneAsZero) {
  Vars.SetErrorVariable(44);
  EXPECT_EQ(Value(513).AsReal(), 44);
  Vars.SetErrorVariable(-1);
  EXPECT_EQ(Value(513).AsReal(), 0);
  // Every assignment stores the error it is handed; KeepError makes it answer 0.
  const Word X = NewVar("x", vtVarReal);
  TVmxVariant V;
  VmxVarSetReal(V, 1);
  EXPECT_EQ(Vars.AssignVariant(X, V, 12), 12);
  EXPECT_EQ(Value(513).AsReal(), 12);
  Vars.KeepError = true;
  EXPECT_EQ(Vars.AssignVariant(X, V, 13), 0);
  EXPECT_EQ(Value(513).AsReal(), 13);
  // The services reach it through their base class.
  TVmxVariablesBase& Base = Vars;
  Base.SetErrorVariable(7);
  EXPECT_EQ(Value(513).AsReal(), 7);
}

TEST_F(VarsFixture, UndefinedNumbersGiveError25) {
  SmallInt Err = 0;
  // 2 lies in the range of script variables, but only number 1 is in use; 600 lies beyond the
  // predefined ones.
  Value(2, &Err);
  EXPECT_EQ(Err, 25);
  Value(600, &Err);
  EXPECT_EQ(Err, 25);
  EXPECT_EQ(AssignReal(0, 1), 0);    // nothing stored, no failure
  EXPECT_EQ(AssignReal(300, 1), 0);
}

// ---- Assignment and conversion -------------------------------------------------------------------

TEST_F(VarsFixture, AssignmentsStoreWhatTheVariableTypeTakesAndRefuseTheRest) {
  const Word R = NewVar("r", vtVarReal);
  const Word S = NewVar("s", vtVarWideString);
  const Word I = NewVar("i", vtVarInteger);
  const Word O = NewVar("o", vtVarObject);

  EXPECT_EQ(AssignReal(R, 2.5), 0);
  EXPECT_EQ(Value(R).AsReal(), 2.5);
  EXPECT_EQ(AssignText(S, "text"), 0);
  EXPECT_EQ(Value(S).Text, u"text");
  EXPECT_EQ(Value(S).VType, vtVmxWideString);

  // Text selects the kind of value to assign, and Arg is the text expected in EngineErrorArgument:
  // the type of the value, then that of the variable.
  struct Mismatch {
    Word VarNo;
    bool Text;
    const char* Arg;
  } Cases[] = {{R, true, "WideString->Real"}, {S, false, "Real->WideString"}, {I, false, "Real->Integer"}};
  for (const Mismatch& C : Cases) {
    // The value is kept so that both its text and its number can be compared afterwards: a refused
    // assignment must change neither.
    const TVmxVariant Before = Value(C.VarNo);
    EXPECT_EQ(C.Text ? AssignText(C.VarNo, "x") : AssignReal(C.VarNo, 1), 44) << C.Arg;
    EXPECT_EQ(EngineErrorArgument, C.Arg);
    EXPECT_EQ(Value(C.VarNo).Text, Before.Text);
    EXPECT_EQ(Value(C.VarNo).DataLo, Before.DataLo);
  }
  EXPECT_EQ(Value(R).AsReal(), 2.5);

  // Integer values go into Integer and Real variables.
  TVmxVariant Int;
  // The conversion works one way: an Integer value is taken by a Real variable, while Real into
  // Integer was refused above.
  VmxVarSetInteger(Int, 77);
  EXPECT_EQ(Vars.AssignVariant(I, Int, 0), 0);
  EXPECT_EQ(Value(I).DataLo, 77);
  EXPECT_EQ(Vars.AssignVariant(R, Int, 0), 0);
  EXPECT_EQ(Value(R).AsReal(), 77);

  // Field-buffer forms: a short string, a Double, an object handle (with the object hook told).
  TVmxFieldBuffer B = {};
  // In a field buffer a short string is its length byte followed by the characters.
  B[0] = 3;
  std::memcpy(B + 1, "abc", 3);
  EXPECT_EQ(Vars.AssignValue(S, vtVarString, 0, B), 0);
  EXPECT_EQ(Value(S).Text, u"abc");
  std::vector<std::pair<Integer, bool>> Hooked;
  Vars.ObjectHook = [&](Integer H, bool Add) { Hooked.emplace_back(H, Add); };
  // The object handle travels in the buffer as an 8-byte Double and is an integer again once
  // stored.
  const Double Handle = 5;
  std::memcpy(B, &Handle, 8);
  EXPECT_EQ(Vars.AssignValue(O, 1003, 0, B), 0);
  EXPECT_EQ(Value(O).DataLo, 5);
  // The old handle is released before the new one is added. The variable was still empty, so the
  // first entry carries handle 0.
  EXPECT_EQ(Hooked, (std::vector<std::pair<Integer, bool>>{{0, false}, {5, true}}));
  // The hook refers to the local vector Hooked, which is gone by the time the fixture destroys
  // Vars, so it has to be unset before the test ends.
  Vars.ObjectHook = nullptr;

  // NoAssign ignores assignments (conditions run with it set).
  Vars.NoAssign = true;
  // The call answers 0 although nothing is stored, so the result does not tell the caller that the
  // assignment was ignored.
  EXPECT_EQ(AssignReal(R, 9), 0);
  Vars.NoAssign = false;
  EXPECT_EQ(Value(R).AsReal(), 77);

  // vtVarString serves as the element type of arrays; a single variable of that type cannot be
  // created and throws.
  EXPECT_THROW(NewVar("bad", vtVarString), EqzPreconditionFailed);
}

TEST_F(VarsFixture, ObjectVariablesReleaseTheirHandleWhenFreed) {
  std::vector<std::pair<Integer, bool>> Hooked;
  Vars.ObjectHook = [&](Integer H, bool Add) { Hooked.emplace_back(H, Add); };
  // The variable is created inside a context so that PopContext frees it while the hook is still
  // set.
  Vars.PushContext();
  const Word O = NewVar("o", vtVarObject);
  TVmxFieldBuffer B = {};
  const Double Handle = 8;
  std::memcpy(B, &Handle, 8);
  Vars.AssignValue(O, vtVarObject, 0, B);
  // Drops the entries made by the assignment, so that only the release is left to compare.
  Hooked.clear();
  Vars.PopContext();
  EXPECT_EQ(Hooked, (std::vector<std::pair<Integer, bool>>{{8, false}}));
  Vars.ObjectHook = nullptr;
}

// ---- Lookup, frames and modules ------------------------------------------------------------------

TEST_F(VarsFixture, TheNewestOfTwoNamesWinsAndFrameLimitHidesNewerEntries) {
  const Word Old = NewVar("X", vtVarReal);
  const Word Newer = NewVar("X", vtVarReal);
  EXPECT_EQ(Vars.FindVariable("X"), Newer);
  EXPECT_EQ(Vars.FindVariable("x"), 0);
  // Entries with a number above FrameLimit are skipped, so the older X is found again; 0 lifts the
  // limit.
  Vars.FrameLimit = Old;
  EXPECT_EQ(Vars.FindVariable("X"), Old);
  Vars.FrameLimit = 0;

  // Declared-only entries are invisible to lookup.
  const Word Hidden = Vars.CreateVariable("H", nullptr, 0, 0, vtVarReal, 0, 1, 0);
  EXPECT_NE(Hidden, 0);
  EXPECT_EQ(Vars.FindVariable("H"), 0);

  // Above FrameBase the number is frame-relative.
  Vars.FrameBase = Old;
  // Newer directly follows Old, so with FrameBase at Old the result is the flag FrameRelativeVar
  // with offset 1. AbsoluteVarNo adds the base back.
  EXPECT_EQ(Vars.FindVariable("X"), FrameRelativeVar | (Newer - Old));
  EXPECT_EQ(Vars.AbsoluteVarNo(Vars.FindVariable("X")), Newer);
  Vars.FrameBase = 0;
}

TEST_F(VarsFixture, QualifiedNamesNeedAKnownModule) {
  NewVar("Mod.X", vtVarReal);
  EXPECT_EQ(Vars.FindVariable("Mod.X"), 0);  // no module Mod: matches nothing, not even Mod.X
  const Word M = Vars.AddModule("Lib");
  ASSERT_EQ(M, 1);  // variables are created in module 1
  const Word X = NewVar("X", vtVarReal);
  // The two halves of a qualified name are compared differently: the module name ignores case, the
  // variable name must match exactly.
  EXPECT_EQ(Vars.FindVariable("lib.X"), X);  // module names with the collation
  EXPECT_EQ(Vars.FindVariable("Lib.x"), 0);
  // The search is now held to module 2, and X belongs to module 1.
  Vars.CurrentModule = 2;
  Vars.UseCurrentModule = true;
  EXPECT_EQ(Vars.FindVariable("X"), 0);
  Vars.UseCurrentModule = false;

  const Word P = Vars.AddProcedure("Calc", 1, 0, "code", 3);
  EXPECT_EQ(Vars.FindProcedure("Calc"), P);
  EXPECT_EQ(Vars.FindProcedure("Lib.Calc"), P);
  EXPECT_EQ(Vars.FindProcedure("calc"), 0);
  EXPECT_EQ(Vars.FindProcedure("Other.Calc"), 0);
  EXPECT_EQ(Vars.ProcedureName(P), "Calc");
  EXPECT_EQ(Vars.ProcedureName(0), "");
}

TEST_F(VarsFixture, TheTableHolds512Variables) {
  while (Vars.VarCount() < MaxVariables) ASSERT_NE(NewVar("v", vtVarReal), 0);
  // A full table answers with number 0 and does not throw. Equal names were no obstacle while
  // filling it.
  EXPECT_EQ(NewVar("one too many", vtVarReal), 0);
  std::vector<TVmxLocalDecl> Decls(1);
  Decls[0].Name = "p";
  Decls[0].DataType = vtVarReal;
  // Locals need free entries as well, so with a full table even one parameter fails with 53.
  EXPECT_EQ(Vars.InstantiateLocals(Decls, true), 53);
}

TEST_F(VarsFixture, ProcedureCallsInstantiateLocalsInAFrameAndFreeThemAfterwards) {
  const Word Caller = NewVar("total", vtVarReal);
  AssignReal(Caller, 5);
  const Word P = Vars.AddProcedure("Add", 0, 2, "", 3);
  TVmxProcedure* Proc = Vars.Procedure(P);
  Proc->Decls.resize(2);
  Proc->Decls[0].Name = "a";
  Proc->Decls[0].DataType = vtVarReal;
  Proc->Decls[1].Name = "ref";
  Proc->Decls[1].DataType = vtVarReal;
  Proc->Decls[1].ByRef = true;

  // The table holds T-Eingabe and total, so Count is 2. The parameters a and ref become numbers 3
  // and 4.
  const Word Count = Vars.VarCount();
  ASSERT_EQ(Vars.InstantiateLocals(Proc->Decls, true), 0);
  EXPECT_EQ(Proc->Decls[0].Instances, std::vector<Word>{static_cast<Word>(Count + 1)});
  Vars.SetEntryObject(Count + 2, Caller);  // the by-reference parameter shares the caller's variable
  Vars.FrameBase = Count;
  // FrameRelativeVar | 2 with FrameBase 2 means number 4, the entry of ref. It shares the object
  // of total, so the 8 written here shows up in the caller's variable.
  EXPECT_EQ(Vars.AssignVariant(FrameRelativeVar | 2, [] { TVmxVariant V; VmxVarSetReal(V, 8); return V; }(), 0), 0);
  EXPECT_EQ(Value(Caller).AsReal(), 8);

  // A variable defined inside the call is declared in the procedure, frame-relative.
  const Word Local = NewVar("tmp", vtVarReal);
  // tmp is number 5, which is 3 above FrameBase. Declaring it a second time finds the existing
  // entry and adds none.
  EXPECT_EQ(Vars.DeclareVariable(P, "tmp", Local), FrameRelativeVar | 3);
  EXPECT_EQ(Proc->Decls.size(), 3u);
  EXPECT_EQ(Vars.DeclareVariable(P, "tmp", Local), FrameRelativeVar | 3);
  EXPECT_EQ(Proc->Decls.size(), 3u);
  // total lies at or below FrameBase, so its number comes back without the frame flag.
  EXPECT_EQ(Vars.DeclareVariable(P, "total", Caller), Caller);

  // FrameBase marks where the frame starts, so the variables are freed before it is set back to 0.
  // PopLocalInstances then takes the numbers of this call out of the declarations.
  Vars.FreeFrameVariables();
  Vars.FrameBase = 0;
  Vars.PopLocalInstances(Proc->Decls);
  EXPECT_EQ(Vars.VarCount(), Count);
  EXPECT_TRUE(Proc->Decls[0].Instances.empty());
  EXPECT_EQ(Value(Caller).AsReal(), 8);  // the shared object survived the frame
}

TEST_F(VarsFixture, ContextsIsolateAndRestoreTheWholeTable) {
  const Word A = NewVar("a", vtVarReal);
  AssignReal(A, 1);
  Vars.AddProcedure("P", 0, 0, "", 0);
  Vars.AddModule("M");
  const Word High = Vars.VarCount();

  Vars.PushContext();
  // A new context starts with nothing but the input variable, again as number 1.
  EXPECT_EQ(Vars.VarCount(), 1);
  EXPECT_EQ(Vars.FindVariable("a"), 0);
  EXPECT_EQ(Vars.FindVariable("T-Eingabe"), 1);
  EXPECT_EQ(Vars.FindProcedure("P"), 0);
  for (int i = 0; i < 3; ++i) NewVar("inner", vtVarWideString);
  Vars.PushContext();  // contexts nest
  NewVar("deep", vtVarReal);
  Vars.PopContext();
  // The input variable and three inner ones; "deep" went away with its own context.
  EXPECT_EQ(Vars.VarCount(), 4);
  Vars.PopContext();

  EXPECT_EQ(Vars.VarCount(), High);
  EXPECT_EQ(Vars.FindVariable("a"), A);
  EXPECT_EQ(Value(A).AsReal(), 1);
  EXPECT_EQ(Vars.FindProcedure("P"), 1);
  EXPECT_EQ(Vars.ModuleCount(), 1);
  // Both contexts were saved on the shared stack, so it must be empty once each push has its pop.
  EXPECT_TRUE(Stack.IsEmpty());
  Vars.PopContext();  // without a pushed context: nothing happens
  EXPECT_EQ(Vars.VarCount(), High);
}

// ---- Arrays and sets -----------------------------------------------------------------------------

TEST_F(VarsFixture, ArrayElementsLieRowMajorAndIndexesBeyondTheDataAreRefused) {
  const Word A = NewArray("grid", vtVarReal, {2, 3});
  EXPECT_TRUE(Vars.IsArray(A));
  EXPECT_EQ(Vars.DimCount(A), 2);
  EXPECT_EQ(Vars.ArrayBound(1, A), 2);
  EXPECT_EQ(Vars.ArrayBound(2, A), 3);
  EXPECT_EQ(Vars.ArrayBound(3, A), 0);
  // 3 x 4 elements of 8 bytes each.
  EXPECT_EQ(Vars.ArrayDataSize(A), 12 * 8);
  struct Case {
    Integer I, J;
    SmallInt Result;
    Integer Element;
  } Cases[] = {{0, 0, 3, 0}, {1, 2, 3, 6}, {2, 3, 3, 11}, {3, 0, -81, -1}, {-1, 0, -81, -1}, {0, 99, -81, -1}};
  for (const Case& C : Cases) {
    Byte* P = nullptr;
    const Integer Idx[2] = {C.I, C.J};
    for (bool Bounded : {true, false}) {
      EXPECT_EQ(Vars.ArrayElement(A, Bounded, P, Idx), C.Result) << C.I << "," << C.J;
      if (C.Element >= 0) {
        EXPECT_EQ(P, Vars.ArrayData(A) + C.Element * 8);
      }
    }
  }
  // A whole array cannot be assigned.
  EXPECT_EQ(AssignReal(A, 1), 56);
  EXPECT_EQ(EngineErrorArgument, "[");
  SmallInt Err = 0;
  Value(A, &Err);
  EXPECT_EQ(Err, 56);
  Byte* P = nullptr;
  const Integer Zero[1] = {0};
  // A variable that is no array gives -44; negative results are errors, the others name the
  // element type.
  EXPECT_EQ(Vars.ArrayElement(NewVar("s", vtVarReal), true, P, Zero), -44);

  TVmxDimDesc D;
  // The product of these two bounds is about 2 to the power of 40, more than a 32-bit size can
  // hold.
  const Integer Huge[2] = {1 << 20, 1 << 20};
  EXPECT_FALSE(MakeDimDesc(vtVarReal, Huge, 2, D));
  const Integer Negative[1] = {-1};
  EXPECT_FALSE(MakeDimDesc(vtVarReal, Negative, 1, D));
}

TEST_F(VarsFixture, StringArraysSortClearAndBecomeLines) {
  const Word A = NewArray("names", vtVarString, {4});
  const char* Texts[] = {"pear", "", "Apple", "fig", ""};
  for (Integer i = 0; i < 5; ++i) {
    Byte* P = nullptr;
    const Integer Idx[1] = {i};
    ASSERT_EQ(Vars.ArrayElement(A, true, P, Idx), vtVarString);
    if (*Texts[i]) {
      // An element of a string array is a pointer, so the address of the new string is copied into
      // the slot and not its characters. Empty texts are left out and their slots stay null.
      PShortStr S = NewShortStr(Texts[i]);
      std::memcpy(P, &S, sizeof S);
    }
  }
  PTextLine L = Vars.ArrayAsLines(A);
  // Only "pear" comes before the empty second element, so the three texts after it are not
  // counted.
  EXPECT_EQ(TextLineCount(L), 1);  // up to the first empty element
  FreeTextLines(L);

  EXPECT_EQ(Vars.SortArray(true, A, 0x8000), 0);
  EXPECT_EQ(Vars.SortArray(true, A, 10), 0);
  auto* Arr = static_cast<TVmxArrayVariable*>(Vars.EntryObject(A));
  EXPECT_EQ(Arr->StringAt(0), nullptr);  // empty elements sort first and stay empty
  EXPECT_EQ(Arr->StringAt(1), nullptr);
  EXPECT_EQ(ShortStrValue(Arr->StringAt(2)), "Apple");
  EXPECT_EQ(ShortStrValue(Arr->StringAt(3)), "fig");
  EXPECT_EQ(ShortStrValue(Arr->StringAt(4)), "pear");
  // The sorter works on the same stack and must leave nothing behind on it.
  EXPECT_TRUE(Stack.IsEmpty());

  EXPECT_EQ(Vars.SortArray(true, NewArray("r", vtVarReal, {3}), 3), 44);
  EXPECT_EQ(Vars.ClearArray(true, A), 0);
  EXPECT_EQ(Arr->StringAt(4), nullptr);
  EXPECT_EQ(Vars.ClearArray(true, NewVar("x", vtVarReal)), 44);
}

TEST_F(VarsFixture, RealArraysMarkSetsAndListsExchangeRecordNumbers) {
  const Word R = NewArray("nums", vtVarReal, {5});
  auto* Arr = static_cast<TVmxArrayVariable*>(Vars.EntryObject(R));
  const Double Values[] = {3, 7.4, 3, -2, 0, 9};
  for (int i = 0; i < 6; ++i) Arr->SetRealAt(i, Values[i]);
  // 7.4 counts as 7 when a number is looked up.
  EXPECT_TRUE(Vars.ArrayContains(7, R));
  EXPECT_TRUE(Vars.ArrayContains(0, R));   // up to and including the first 0
  // The search ends at the 0 in element 4, so the 9 in element 5 is not reached.
  EXPECT_FALSE(Vars.ArrayContains(9, R));  // after it

  TVmxMarkList List;
  Vars.ArrayToMarks(R, List);
  EXPECT_EQ(List.Count, 2);  // 3 and 7; the repeat and the negative value are left out
  EXPECT_EQ(MarkListGet(List, 1), 7);

  // Bound 63 gives the marks 0 to 63. MarkBit answers 1 or 0 inside that range and -1 outside it.
  const Word M = NewArray("marks", vtVarMarkSet, {63});
  MarkListAdd(List, 40);
  MarkListAdd(List, 500);  // beyond the set: ignored
  Vars.MarksToArray(M, List);
  EXPECT_EQ(Vars.MarkBit(M, 40), 1);
  EXPECT_EQ(Vars.MarkBit(M, 41), 0);
  EXPECT_EQ(Vars.MarkBit(M, 500), -1);
  TVmxMarkList Back;
  Vars.ArrayToMarks(M, Back);
  // 3, 7 and 40 come back; 500 did not fit into the set.
  EXPECT_EQ(Back.Count, 3);
  EXPECT_EQ(MarkListGet(Back, 0), 3);

  const Word L = NewVar("list", vtVarRecordList);
  Vars.MarksToArray(L, List);
  TVmxMarkList Copy;
  Vars.ArrayToMarks(L, Copy);
  // A record list variable is not bound to the range of a mark set, so it returns as many entries
  // as it was given.
  EXPECT_EQ(Copy.Count, List.Count);

  Double Raw[100] = {11, 12};
  // 800 bytes are offered, but the array takes only what it holds: 6 elements of 8 bytes, 48 in
  // all.
  EXPECT_EQ(Vars.CopyArrayIn(R, Raw, sizeof Raw), 48);
  EXPECT_EQ(Arr->RealAt(1), 12);
  MarkListClear(List);
  MarkListClear(Back);
  MarkListClear(Copy);
}

// ---- Aliases, saving, factory --------------------------------------------------------------------

TEST_F(VarsFixture, ColumnAliasesMapNamesToStoredCode) {
  std::string Code;
  TVmxCoder::FieldRefCode(1, 3, Code);
  Vars.AddColumnAlias("Column1", Code);
  std::string Got;
  Vars.GetColumnAlias("Column1", Got);
  EXPECT_EQ(Got, Code);
  Vars.GetColumnAlias("Column2", Got);
  // Got still held the code of Column1, so an unknown alias clears the result instead of leaving
  // it alone.
  EXPECT_EQ(Got, "");
  Vars.ClearColumnAliases();
  Vars.GetColumnAlias("Column1", Got);
  EXPECT_EQ(Got, "");
}

TEST_F(VarsFixture, VariablesSaveHeadersAndValuesOnAByteStream) {
  const Word R = NewVar("rate", vtVarReal);
  AssignReal(R, 1.25);
  TFileBuffer B;
  // The buffer is exactly as large as what will be written: 4 + 4 + 2 + 1 + 8 + 8 = 27 bytes.
  CreateFileBuffer(B, 27);
  TVmxVariable* V = Vars.EntryObject(R);
  V->SaveHeader(B);
  V->SaveValue(B);
  EXPECT_EQ(BufferError, 0);
  EXPECT_EQ(B.Done, 4 + 4 + 2 + 1 + 8 + 8);
  // Moves back to byte 19, where the last 8 bytes hold the value. Cursor and Done have to be set
  // together, since one is the place to read from and the other the count of bytes used.
  B.Cursor = B.Data + 4 + 4 + 2 + 1 + 8;
  B.Done = 19;
  auto* S = static_cast<TVmxSingleVariable*>(V);
  // Wiping the value first makes sure that the 1.25 below was really read from the buffer.
  S->RealValue = 0;
  S->LoadValue(B);
  EXPECT_EQ(S->RealValue, 1.25);
  S->LoadValue(B);  // past the end: the value stays
  EXPECT_EQ(S->RealValue, 1.25);
  CloseFileBuffer(B);
}

// An index key part that names a variable reads the variable's value in field-buffer form; a
// variable number nobody defined gives no value, so the part stays empty.
TEST_F(VarsFixture, KeyPartsReadTheVariablesValueInFieldBufferForm) {
  const Word Num = NewVar("KeyNum", vtVarReal);
  ASSERT_EQ(AssignReal(Num, 4.5), 0);
  TVmxVariablesBase& Base = Vars;
  SmallInt Type = 0;
  TVmxFieldBuffer Buf = {};
  ASSERT_GE(Base.KeyPartValue(Num, Type, Buf), 0);
  // The value is reported with vtVmxReal, the type of the buffer form, though the variable was
  // created with vtVarReal.
  EXPECT_EQ(Type, vtVmxReal);
  double D = 0;
  std::memcpy(&D, Buf, sizeof D);
  EXPECT_EQ(D, 4.5);
  // 400 is a possible script variable that was never created; a negative result says there is no
  // value.
  EXPECT_LT(Base.KeyPartValue(400, Type, Buf), 0);
}

TEST(VmxVariablesFactory, EveryServicesObjectGetsItsVariables) {
  // The factory has to be installed before the services object is built, because
  // Services.Variables is already expected to be a TVmxVariables right after that.
  InstallVmxVariablesFactory();
  TVmxServices Services(1);
  auto* Vars = dynamic_cast<TVmxVariables*>(Services.Variables);
  // The cast gives null if the services hold some other class of variables, and the test stops
  // before using the pointer.
  ASSERT_NE(Vars, nullptr);
  EXPECT_EQ(Vars->Stack, Services.Stack);
  Services.SetCompileError(50, "x-1", 1);
  TVmxVariant V;
  Word Scan = 0;
  // 513 is the variable Error: the code 50 passed to SetCompileError must arrive there through the
  // services' own table.
  Vars->GetValue(513, 3, Scan, V, -1, nullptr);
  EXPECT_EQ(V.AsReal(), 50);
}

}  // namespace
}  // namespace vmxvars_test
