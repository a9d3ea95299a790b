#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/language/VmxExtCalls.h"

namespace {

const std::string Lib = std::string(TEST_TOOLS_DIR) + "/libinout_extcall.so";

// Value cells as the script's stack holds them: unaligned, little-endian.
struct TCells {
  alignas(8) Byte Raw[64 + 257] = {};
  Byte* At(int Offset) { return Raw + 1 + Offset; }  // odd addresses on purpose
};

TEasyArg Arg(char Mode, char Kind, Byte* Value) {
  TEasyArg A;
  A.Mode = Mode;
  A.Kind = Kind;
  A.Value = Value;
  return A;
}

TEST(ExternalCallsTest, ArgumentsAreLaidOutByTheirLetters) {
  TExternalCalls C;
  const SmallInt Scale = C.FunctionList.Declare(Lib, "ScaleCount", "RVI R");
  const SmallInt Length = C.FunctionList.Declare(Lib, "TextLength", "I S");
  const SmallInt Mixed = C.FunctionList.Declare(Lib, "SumMixed", "I I R I R I");
  const SmallInt Add = C.FunctionList.Declare(Lib, "AddTo", " VR R");
  ASSERT_EQ(Scale, 1);
  ASSERT_EQ(Add, 4);

  TCells K;
  TEasyArgs B;
  // A real result, an integer by reference (changed by the callee), a real by value.
  SetEasyArgInt(Arg(' ', 'I', K.At(8)), 3);
  SetEasyArgReal(Arg(' ', 'R', K.At(12)), 2.5);
  B.Items[0] = Arg(' ', 'R', K.At(0));
  B.Items[2] = Arg('V', 'I', K.At(8));
  B.Items[3] = Arg(' ', 'R', K.At(12));
  EXPECT_EQ(C.Call(Scale, B), 0);
  EXPECT_EQ(EasyArgInt(B.Items[2]), 4);
  EXPECT_EQ(EasyArgReal(B.Items[0]), 10.0);

  // A text passed as its pointer, an integer result.
  TEasyArgs T;
  std::strcpy(reinterpret_cast<char*>(K.At(40)), "eleven char");
  T.Items[0] = Arg(' ', 'I', K.At(20));
  T.Items[2] = Arg(' ', 'S', K.At(40));
  EXPECT_EQ(C.Call(Length, T), 0);
  EXPECT_EQ(EasyArgInt(T.Items[0]), 11);

  // Integers and reals alternating.
  TEasyArgs M;
  M.Items[0] = Arg(' ', 'I', K.At(0));
  const int Ints[] = {1, 3, 5};
  const double Reals[] = {2.0, 4.0};
  for (int i = 0; i < 5; ++i) {
    Byte* Cell = K.At(100 + i * 8);
    if (i % 2 == 0) SetEasyArgInt(Arg(' ', 'I', Cell), Ints[i / 2]);
    else SetEasyArgReal(Arg(' ', 'R', Cell), Reals[i / 2]);
    M.Items[2 + i] = Arg(' ', i % 2 == 0 ? 'I' : 'R', Cell);
  }
  EXPECT_EQ(C.Call(Mixed, M), 0);
  EXPECT_EQ(EasyArgInt(M.Items[0]), 15);

  // A real by reference, no result: the result cell is left alone.
  TEasyArgs R;
  SetEasyArgInt(Arg(' ', 'I', K.At(0)), 77);
  SetEasyArgReal(Arg(' ', 'R', K.At(60)), 1.25);
  SetEasyArgReal(Arg(' ', 'R', K.At(70)), 0.5);
  R.Items[0] = Arg(' ', ' ', K.At(0));
  R.Items[2] = Arg('V', 'R', K.At(60));
  R.Items[3] = Arg(' ', 'R', K.At(70));
  EXPECT_EQ(C.Call(Add, R), 0);
  EXPECT_EQ(EasyArgReal(R.Items[2]), 1.75);
  EXPECT_EQ(EasyArgInt(R.Items[0]), 77);
}

TEST(ExternalCallsTest, BindingLoadingAndFailures) {
  TExternalCalls C;
  const SmallInt Scale = C.FunctionList.Declare(Lib, "ScaleCount", "RVI R");
  const SmallInt Missing = C.FunctionList.Declare(Lib, "NoSuchProcedure", "I");
  const SmallInt Gone = C.FunctionList.Declare(std::string(TEST_TOOLS_DIR) + "/libnone.so", "X", "I");
  TCells K;
  TEasyArgs B;
  B.Items[0] = Arg(' ', 'I', K.At(0));

  // A library lacking one procedure: binding fails at it, the ones before keep their addresses,
  // the library stays loaded, and the missing one answers -2.
  EXPECT_FALSE(C.BindLibrary(C.FunctionList.Functions[0]->LibraryIndex));
  EXPECT_NE(C.FunctionList.Functions[std::size_t(Scale - 1)]->Address, nullptr);
  EXPECT_EQ(C.Call(Missing, B), -2);
  EXPECT_EQ(C.LoadedLibraryCount(), 1);
  EXPECT_EQ(C.Call(Gone, B), -2);  // a library that is not there
  EXPECT_EQ(C.LoadedLibraryCount(), 1);
  // Procedures after the missing one in the list are never bound.
  EXPECT_EQ(C.FunctionList.Declare(Lib, "Raise", " "), 4);
  EXPECT_EQ(C.Call(4, B), -2);
  TExternalCalls Other;
  EXPECT_EQ(Other.FunctionList.Declare(Lib, "Raise", " "), 1);
  EXPECT_EQ(Other.Call(1, B), -1);  // an exception inside the procedure
  EXPECT_EQ(C.Call(0, B), -3);
  EXPECT_EQ(C.Call(99, B), -3);
  EXPECT_FALSE(C.IsExternal(99));

  // The cache answers a second load without loading again.
  const HMODULE H = C.LoadLibraryCached(Lib);
  EXPECT_EQ(C.LoadLibraryCached(Lib), H);
  EXPECT_EQ(C.LoadedLibraryCount(), 1);

  // After UnloadAll a call binds and loads again.
  C.UnloadAll();
  EXPECT_EQ(C.LoadedLibraryCount(), 0);
  EXPECT_EQ(C.FunctionList.Functions[std::size_t(Scale - 1)]->Address, nullptr);
  SetEasyArgInt(Arg(' ', 'I', K.At(8)), 0);
  SetEasyArgReal(Arg(' ', 'R', K.At(12)), 3);
  TEasyArgs S;
  S.Items[0] = Arg(' ', 'R', K.At(20));
  S.Items[2] = Arg('V', 'I', K.At(8));
  S.Items[3] = Arg(' ', 'R', K.At(12));
  EXPECT_EQ(C.Call(Scale, S), 0);  // bound again, though its neighbour is still missing
  EXPECT_EQ(EasyArgReal(S.Items[0]), 3.0);
  EXPECT_EQ(C.LoadedLibraryCount(), 1);
}

TEST(ExternalCallsTest, RegistryNamesAndSignatures) {
  TFunctionList L;
  EXPECT_EQ(L.ClassId, 231);
  for (const char* Bad : {"", "RI", "RXI", "R Q", "RVI R ", "RV"}) EXPECT_EQ(L.Declare("b.so", "P", Bad), 0) << Bad;
  const SmallInt P1 = L.Declare("b.so", "First", "R");
  const SmallInt P2 = L.Declare("a.so", "Second", "I S");
  // Libraries stay sorted; a record keeps pointing at its own library.
  ASSERT_EQ(L.Libraries.size(), 2u);
  EXPECT_EQ(L.Libraries[0].Name, "a.so");
  EXPECT_EQ(L.Libraries[std::size_t(L.Functions[std::size_t(P1 - 1)]->LibraryIndex)].Name, "b.so");
  EXPECT_EQ(L.Libraries[std::size_t(L.Functions[std::size_t(P2 - 1)]->LibraryIndex)].Name, "a.so");
  std::string N;
  EXPECT_TRUE(L.GetFunctionName(P2, N, 3));
  EXPECT_EQ(N, "Sec");
  EXPECT_FALSE(L.GetFunctionName(9, N, 255));
  L.Clear();
  EXPECT_TRUE(L.Functions.empty());
  EXPECT_TRUE(L.Libraries.empty());
}

}  // namespace
