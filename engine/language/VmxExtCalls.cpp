/*
 * Lets script code call procedures of shared libraries that it knows by number. Declaring a
 * procedure gives it a place in the registry; the first call through its number loads the library,
 * looks up the addresses of the library's declared procedures and passes the argument block on to
 * libffi. The registry holds declarations and addresses while the calling object holds the loaded
 * handles, so unloading has to reset both. Clearing the registry makes the numbers handed out
 * before meaningless.
 */
#include "engine/language/VmxExtCalls.h"

#include <ffi.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t MaxParameters = MaxEasyArgs - 2;  // entries 0 and 1 are the result and object

bool ValidLetter(char C) { return C == 'S' || C == 'R' || C == 'I'; }

// The length must be odd, one result letter plus two characters per parameter: "RVI S" has length
// 5 and declares (5 - 1) / 2 = 2 parameters, while "R" declares none.
bool ValidSignature(const std::string& S) {
  if (S.empty() || S.size() % 2 == 0 || (S.size() - 1) / 2 > MaxParameters) return false;
  for (std::size_t i = 1; i < S.size(); i += 2) {
    if ((S[i] != 'V' && S[i] != ' ') || !ValidLetter(S[i + 1])) return false;
  }
  return true;
}

// The call with its arguments laid out by the block's letters. Values passed by reference go
// through aligned copies that are written back afterwards: the stack's cells carry no alignment.
Integer CallOutsideProc(void* Address, const TEasyArgs& Block, std::size_t Count) {
  const TEasyArgs Args = Block;  // a private copy
  // Count is the number of parameters plus 3, so 5 means two parameters, in Items[2] and Items[3].
  // The upper bound keeps the loops inside the fixed arrays.
  const std::size_t N = Count > 3 ? std::min(Count - 3, MaxParameters) : 0;
  ffi_type* Types[MaxParameters];
  void* Values[MaxParameters];
  union TCell {
    Integer I;
    Double R;
    void* P;
  } Cells[MaxParameters], Refs[MaxParameters];
  void* RefPointers[MaxParameters];
  for (std::size_t i = 0; i < N; ++i) {
    const TEasyArg& A = Args.Items[i + 2];
    if (A.Kind == 'S') {
      Cells[i].P = A.Value;
      Types[i] = &ffi_type_pointer;
    } else if (A.Mode == 'V') {
      if (A.Kind == 'R') Refs[i].R = EasyArgReal(A);
      else Refs[i].I = EasyArgInt(A);
      RefPointers[i] = A.Value ? static_cast<void*>(&Refs[i]) : nullptr;
      Cells[i].P = RefPointers[i];
      Types[i] = &ffi_type_pointer;
    } else if (A.Kind == 'R') {
      Cells[i].R = EasyArgReal(A);
      Types[i] = &ffi_type_double;
    } else {
      Cells[i].I = EasyArgInt(A);
      Types[i] = &ffi_type_sint32;
    }
    // libffi takes the address of each argument's value, so a by-reference parameter is reached in
    // two steps: Values[i] points to Cells[i], whose P points to Refs[i].
    Values[i] = &Cells[i];
  }
  const char ResultLetter = Args.Items[0].Kind;
  ffi_type* ResultType = ResultLetter == 'R'   ? &ffi_type_double
                         : ResultLetter == 'I' ? &ffi_type_sint32
                         : ResultLetter == 'S' ? &ffi_type_pointer
                                               : &ffi_type_void;
  ffi_cif Cif;
  if (ffi_prep_cif(&Cif, FFI_DEFAULT_ABI, static_cast<unsigned>(N), ResultType, Types) != FFI_OK) return -1;
  // libffi widens integer results narrower than a register to ffi_arg, so an integer result is
  // read through Int and narrowed afterwards.
  union {
    ffi_arg Int;
    Double Real;
    void* Pointer;
  } Result{};
  try {
    ffi_call(&Cif, FFI_FN(Address), &Result, Values);
  } catch (...) {
    // Leaving here skips the write-back, so the script's by-reference values and its result cell
    // keep what they held.
    return -1;
  }
  for (std::size_t i = 0; i < N; ++i) {
    const TEasyArg& A = Args.Items[i + 2];
    if (A.Kind == 'S' || A.Mode != 'V' || A.Value == nullptr) continue;
    if (A.Kind == 'R') SetEasyArgReal(A, Refs[i].R);
    else SetEasyArgInt(A, Refs[i].I);
  }
  if (ResultLetter == 'R') SetEasyArgReal(Args.Items[0], Result.Real);
  else if (ResultLetter == 'I') SetEasyArgInt(Args.Items[0], static_cast<Integer>(static_cast<Int64>(Result.Int)));
  return 0;
}

}  // namespace

// ---- TFunctionList --------------------------------------------------------------------------------

TFunctionList::TFunctionList() {
  Libraries.reserve(3);
  Names.reserve(10);
}

TFunctionList::~TFunctionList() { Clear(); }

SmallInt TFunctionList::Declare(const std::string& Library, const std::string& ProcName,
                                const std::string& Signature) {
  if (!ValidSignature(Signature) || ProcName.empty() || Library.empty() || Functions.size() >= 32767) return 0;
  auto It = std::lower_bound(Libraries.begin(), Libraries.end(), Library,
                             [](const TLibraryItem& L, const std::string& N) { return L.Name < N; });
  // The position is taken before the insert, which invalidates the iterator. With "a" and "c"
  // present, "b" gets index 1 and the procedures of "c" move from 1 to 2.
  Integer Index = static_cast<Integer>(It - Libraries.begin());
  if (It == Libraries.end() || It->Name != Library) {
    Libraries.insert(It, TLibraryItem{Library, nullptr});
    // The records after the new library's place move up by one.
    for (auto& F : Functions)
      if (F->LibraryIndex >= Index) ++F->LibraryIndex;
  }
  auto F = std::make_unique<TExtFunction>();
  F->ProcName = ProcName.substr(0, 255);
  F->Signature = Signature;
  F->LibraryIndex = Index;
  Functions.push_back(std::move(F));
  const SmallInt Number = static_cast<SmallInt>(Functions.size());
  Names.push_back(TNameItem{ProcName, Number});
  return Number;
}

// Keeps the declarations and their numbers, so the next call through a number binds its library
// again.
void TFunctionList::ResetAddresses() {
  for (auto& L : Libraries) L.Handle = nullptr;
  for (auto& F : Functions) F->Address = nullptr;
}

void TFunctionList::Clear() {
  Names.clear();
  Functions.clear();
  Libraries.clear();
}

bool TFunctionList::GetFunctionName(SmallInt Number, std::string& Name, Integer MaxLen) const {
  for (const TNameItem& N : Names) {
    if (N.Number != Number) continue;
    Name = N.Name.substr(0, static_cast<std::size_t>(std::max<Integer>(MaxLen, 0)));
    return true;
  }
  return false;
}

// ---- TExternalCalls -------------------------------------------------------------------------------

TExternalCalls::TExternalCalls() { LoadedLibraries.reserve(10); }

TExternalCalls::~TExternalCalls() { UnloadAll(); }

bool TExternalCalls::IsExternal(SmallInt Number) const {
  return Number >= 1 && static_cast<std::size_t>(Number) <= FunctionList.Functions.size();
}

Integer TExternalCalls::Call(SmallInt Number, const TEasyArgs& Block) {
  // A number outside the registry (only hand-made byte code carries one) is refused, not followed.
  if (!IsExternal(Number)) return -3;
  TExtFunction& F = *FunctionList.Functions[std::size_t(Number - 1)];
  // The outcome is judged by the address, not by the return value: a bind that stops at a later
  // procedure may already have set this one.
  if (F.Address == nullptr) BindLibrary(F.LibraryIndex);
  if (F.Address == nullptr) return -2;
  const std::size_t N = (F.Signature.size() - 1) / 2;
  return CallOutsideProc(F.Address, Block, N + 3);
}

bool TExternalCalls::GetFunctionName(SmallInt Number, std::string& Name) const {
  return FunctionList.GetFunctionName(Number, Name, 255);
}

void TExternalCalls::GetAttributes(SmallInt /*Number*/, TMemberAttributes& Attributes) const {
  Attributes = TMemberAttributes{};
}

// Binds all declared procedures of one library and stops at the first name that is not found.
bool TExternalCalls::BindLibrary(Integer Index) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= FunctionList.Libraries.size()) return false;
  TFunctionList::TLibraryItem& L = FunctionList.Libraries[std::size_t(Index)];
  // The handle is already set when a procedure was declared after its library had been bound; that
  // procedure still needs its address.
  HMODULE H = L.Handle;
  if (H == nullptr) H = LoadLibraryCached(L.Name);
  if (H == nullptr) return false;
  for (auto& F : FunctionList.Functions) {
    if (F->LibraryIndex != Index) continue;
    F->Address = GetProcAddress(H, F->ProcName);
    if (F->Address == nullptr) return false;
  }
  L.Handle = H;
  return true;
}

HMODULE TExternalCalls::LoadLibraryCached(const std::string& Name) {
  const std::string Key = Name.substr(0, 255);
  auto It = std::lower_bound(LoadedLibraries.begin(), LoadedLibraries.end(), Key,
                             [](const TLoaded& L, const std::string& N) { return L.Name < N; });
  if (It != LoadedLibraries.end() && It->Name == Key) return It->Handle;
  // A name with a folder is loaded from there; a bare name through the system's library search.
  HMODULE H = LoadLibrary(Key);
  // A failed load is not remembered, so a later call tries again.
  if (H == nullptr) return nullptr;
  LoadedLibraries.insert(It, TLoaded{Key, H});
  return H;
}

void TExternalCalls::UnloadAll() {
  // Addresses go first, so no procedure keeps a pointer into an unloaded library. The libraries
  // are then freed in reverse order of name, not of loading.
  FunctionList.ResetAddresses();
  for (auto It = LoadedLibraries.rbegin(); It != LoadedLibraries.rend(); ++It)
    if (It->Handle != nullptr) FreeLibrary(It->Handle);
  LoadedLibraries.clear();
}

TExternalCalls& ExternalCalls() {
  // Never destroyed: libraries stay loaded until the process ends, and exit handlers may still
  // run scripts.
  static auto* Calls = new TExternalCalls();
  return *Calls;
}
