/*
 * Keeps a script's variables, procedures, modules and column aliases, with the variables in one
 * numbered table. Entry 1 is the input variable, script variables grow upward to HighVar, and the
 * predefined ones sit above MaxVariables. Name lookups yield a number, absolute or relative to the
 * running frame, and the value and array calls resolve that number to an entry before they touch
 * anything. A nested context moves the live entries aside and puts them back when it ends, so
 * contexts must end in reverse order. Assignments share one conversion routine, which turns type
 * mismatches into error codes.
 */
#include "engine/language/VmxVars.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/language/VmxParse.h"
#include "engine/storage/VmxErrors.h"
#include "framework/os/CodePage.h"
#include "framework/os/System.h"

namespace {

const char* const IncompatibleText = "Incompatible types";
const char* const InputVarName = "T-Eingabe";

// Names of the predefined variables, in their order from 513.
const char* const PredefinedNames[PredefinedVarCount] = {
    "Error", "today", "now", "Line", "Page", "VMX-Path", "ToMargin", "SysBrowser"};

// DateStr(Today) and TimeStr(Now / 1440) as byte code: Now counts minutes, TimeStr takes the
// time as a fraction of a day.
const Byte TodayCode[] = {200, 5, 40, 207, 33, 41};
const Byte NowCode[] = {200, 4, 40, 207, 34, 47, 66, 0xA0, 0x05, 41};

// Byte code lives in the same wide Text field as ordinary text. This function and WideToCode must
// undo each other for every byte value, or stored code would change.
WideString CodeToWide(std::string_view Code) { return Cp1252ToUtf16(Code); }
std::string WideToCode(const WideString& S) { return Utf16ToCp1252(S); }

bool IsObjectType(SmallInt T) { return T == vtVarObject || T >= vtVmxFirstScriptClass; }

Integer RoundToInt(Double X) {
  if (!std::isfinite(X)) return 0;
  const Double R = std::nearbyint(X);
  if (R >= 2147483647.0) return 2147483647;
  if (R <= -2147483648.0) return -2147483647 - 1;
  return static_cast<Integer>(R);
}

// Assembled byte by byte, low byte first, so the source needs no alignment and the machine's byte
// order does not matter.
Integer GetI32(const Byte* P) {
  return static_cast<Integer>(static_cast<Cardinal>(P[0]) | (static_cast<Cardinal>(P[1]) << 8) |
                              (static_cast<Cardinal>(P[2]) << 16) | (static_cast<Cardinal>(P[3]) << 24));
}
void PutI32(Byte* P, Integer V) {
  const Cardinal U = static_cast<Cardinal>(V);
  for (int i = 0; i < 4; ++i) P[i] = static_cast<Byte>(U >> (8 * i));
}
Double GetF64(const Byte* P) {
  Double D;
  std::memcpy(&D, P, 8);
  return D;
}

void WriteWord(TFileBuffer& S, Word W) {
  const Byte B[2] = {static_cast<Byte>(W), static_cast<Byte>(W >> 8)};
  BufferWrite(S, B, 2);
}

}  // namespace

// ---- Dimension descriptions ------------------------------------------------------------------------

bool MakeDimDesc(SmallInt DataType, const Integer* Bounds, Byte DimCount, TVmxDimDesc& Desc) {
  // A false result can leave Desc partly filled, so callers must test the result before using it.
  Desc = TVmxDimDesc();
  if (DimCount == 0 || DimCount > MaxArrayDims || !Bounds) return false;
  Int64 Elements = 1;
  for (int i = 0; i < DimCount; ++i) {
    if (Bounds[i] < 0) return false;
    // A bound is the highest index, counted from 0, so bounds 2 and 3 give 3 * 4 = 12 elements.
    // Testing the limit after each factor keeps the product small before the next multiplication.
    Elements *= static_cast<Int64>(Bounds[i]) + 1;
    if (Elements > MaxArrayDataSize) return false;
    Desc.Bounds[i] = Bounds[i];
  }
  Desc.DimCount = DimCount;
  Int64 Size;
  switch (DataType) {
    case vtVarString:
      // String elements are pointers; the characters live on the heap and do not count towards the
      // data size.
      Desc.ElementSize = static_cast<Integer>(sizeof(PShortStr));
      Size = Elements * Desc.ElementSize;
      break;
    case vtVarReal:
      Desc.ElementSize = 8;
      Size = Elements * 8;
      break;
    case vtVarMarkSet:
      // One bit per record number 0..Bounds[0].
      Desc.ElementSize = 1;
      // Rounded up to whole bytes: a bound of 8 needs 9 bits and so (8 + 1 + 7) / 8 = 2 bytes.
      Size = (static_cast<Int64>(Bounds[0]) + 1 + 7) / 8;
      break;
    default:
      return false;
  }
  // The loop limited the number of elements; this limits their bytes.
  if (Size > MaxArrayDataSize) return false;
  Desc.DataSize = static_cast<Integer>(Size);
  return true;
}

// ---- Variable objects ------------------------------------------------------------------------------

void TVmxVariable::LoadValue(TFileBuffer& /*Stream*/) {}

// Derived classes call this first and append their own part, so a reader must take name, type and
// module before anything else.
void TVmxVariable::SaveHeader(TFileBuffer& Stream) {
  BufferWriteStr(Stream, Name);
  WriteWord(Stream, static_cast<Word>(DataType));
  BufferWrite(Stream, &Module, 1);
}

void TVmxVariable::SaveValue(TFileBuffer& /*Stream*/) {}

TVmxSingleVariable::TVmxSingleVariable(std::string_view AName, TVmxTableSet ATables, Byte AModule,
                                       SmallInt ADataType) {
  // A variable of this type could not take text, because SetText accepts just vtVarWideString and
  // vtVarCode.
  Precondition(ADataType != vtVarString, "Invalid variable data type in TVmxSingleVariable.Create");
  Name = std::string(AName);
  Tables = ATables;
  Module = AModule;
  DataType = ADataType;
}

TVmxSingleVariable::~TVmxSingleVariable() {
  if (MarkList) {
    // The variable owns its mark list, and the nodes must go before the list head.
    MarkListClear(*MarkList);
    delete MarkList;
  }
}

void TVmxSingleVariable::SetText(const WideString& S) {
  if (DataType != vtVarWideString && DataType != vtVarCode) throw EVmxIncompatibleTypes(IncompatibleText);
  Text = S;
}

void TVmxSingleVariable::SetReal(Double X) {
  if (DataType == vtVarReal) {
    RealValue = X;
  } else if (DataType == vtVarObject) {
    // Both forms are kept: GetValue reads an object's handle from IntValue, so setting the real
    // alone would leave an old handle behind.
    RealValue = X;
    IntValue = RoundToInt(X);
  } else {
    throw EVmxIncompatibleTypes(IncompatibleText);
  }
}

void TVmxSingleVariable::SetSmallInt(SmallInt X) {
  if (DataType == vtVarSmallInt) {
    // The lower 16 bits are replaced and the upper ones stay. GetValue sign-extends the lower half
    // again, so -2 is stored as 0xFFFE and read back as -2.
    IntValue = static_cast<Integer>((static_cast<Cardinal>(IntValue) & 0xFFFF0000u) | static_cast<Word>(X));
  } else if (DataType == vtVarReal) {
    RealValue = X;
  } else {
    throw EVmxIncompatibleTypes(IncompatibleText);
  }
}

void TVmxSingleVariable::SetInt(Integer X) {
  if (DataType == vtVarSmallInt) {
    // Larger numbers lose their upper half without an error: 70000 is read back as 4464.
    IntValue = static_cast<Integer>((static_cast<Cardinal>(IntValue) & 0xFFFF0000u) |
                                    static_cast<Word>(static_cast<Cardinal>(X)));
  } else if (DataType == vtVarReal) {
    RealValue = X;
  } else if (DataType == vtVarWideString || DataType == vtVarCode) {
    throw EVmxIncompatibleTypes(IncompatibleText);
  } else {
    IntValue = X;
  }
}

void TVmxSingleVariable::SaveHeader(TFileBuffer& Stream) {
  TVmxVariable::SaveHeader(Stream);
  Byte B[8];
  // The 64-bit table set is stored as two 32-bit halves, the low one first.
  PutI32(B, static_cast<Integer>(static_cast<Cardinal>(Tables)));
  PutI32(B + 4, static_cast<Integer>(static_cast<Cardinal>(Tables >> 32)));
  BufferWrite(Stream, B, 8);
}

void TVmxSingleVariable::SaveValue(TFileBuffer& Stream) {
  if (DataType == vtVarString || DataType == vtVarCode) {
    BufferWriteStr(Stream, WideToCode(Text));
  } else if (DataType == vtVarReal) {
    BufferWrite(Stream, &RealValue, 8);
  }
}

void TVmxSingleVariable::LoadValue(TFileBuffer& Stream) {
  if (DataType == vtVarString || DataType == vtVarCode) {
    std::string S;
    // An earlier error is put aside so that a failure of this read can be recognised. After
    // success the earlier error returns; after a failure the new one stays and the value is
    // unchanged.
    const SmallInt Before = BufferError;
    BufferError = 0;
    BufferReadStr(Stream, S);
    if (BufferError == 0) Text = CodeToWide(S);
    else return;
    BufferError = Before;
  } else if (DataType == vtVarReal) {
    Byte B[8];
    const SmallInt Before = BufferError;
    BufferError = 0;
    BufferRead(Stream, B, 8);
    if (BufferError == 0) {
      RealValue = GetF64(B);
      BufferError = Before;
    }
  }
}

TVmxArrayVariable::TVmxArrayVariable(std::string_view AName, Byte AModule, SmallInt ADataType,
                                     const TVmxDimDesc& ADesc) {
  Name = std::string(AName);
  Module = AModule;
  DataType = ADataType;
  // The sizes are always recomputed: a string element holds a pointer of this machine, and a
  // description from elsewhere must not make Data smaller than the elements it claims.
  if (!MakeDimDesc(ADataType, ADesc.Bounds, ADesc.DimCount, Desc))
    throw EVmxIncompatibleTypes(IncompatibleText);
  // A mark set may claim more bytes than its bound needs, up to the maximum. The extra bits are
  // usable, because mark access is checked against DataSize and not against the bound.
  if (ADataType == vtVarMarkSet && ADesc.DataSize > Desc.DataSize && ADesc.DataSize <= MaxArrayDataSize)
    Desc.DataSize = ADesc.DataSize;
  // The trailing parentheses zero the block, so string elements start as null and reals as 0.
  Data = new Byte[static_cast<std::size_t>(Desc.DataSize) + 1]();
}

TVmxArrayVariable::~TVmxArrayVariable() {
  // Must come before the block is deleted, since the string pointers are stored inside it.
  Clear();
  delete[] Data;
}

Integer TVmxArrayVariable::ElementCount() const {
  // For a mark set this is the number of bytes, not of marks, as its element size is 1.
  return Desc.ElementSize > 0 ? Desc.DataSize / Desc.ElementSize : 0;
}

PShortStr& TVmxArrayVariable::StringAt(Integer I) {
  // Requests of the wrong type or out of range share this dummy. It is reset on each call, so
  // anything written through such a reference is forgotten.
  static PShortStr None = nullptr;
  None = nullptr;
  if (DataType != vtVarString || I < 0 || I >= ElementCount()) return None;
  return reinterpret_cast<PShortStr*>(Data)[I];
}

Double TVmxArrayVariable::RealAt(Integer I) const {
  if (DataType != vtVarReal || I < 0 || I >= ElementCount()) return 0;
  return GetF64(Data + static_cast<std::size_t>(I) * 8);
}

void TVmxArrayVariable::SetRealAt(Integer I, Double X) {
  if (DataType != vtVarReal || I < 0 || I >= ElementCount()) return;
  std::memcpy(Data + static_cast<std::size_t>(I) * 8, &X, 8);
}

void TVmxArrayVariable::Clear() {
  if (!Data) return;
  if (DataType == vtVarString) {
    auto* P = reinterpret_cast<PShortStr*>(Data);
    for (Integer i = 0; i < ElementCount(); ++i) FreeShortStr(P[i]);
  } else {
    std::memset(Data, 0, static_cast<std::size_t>(Desc.DataSize));
  }
}

void TVmxArrayVariable::SaveHeader(TFileBuffer& Stream) {
  TVmxVariable::SaveHeader(Stream);
  // Zeroed first, so bytes without a field are stored as 0. The bounds must end before byte 40,
  // where the element size begins, followed by the data size at 44 and the dimension count at 48.
  Byte B[DimDescStoredSize] = {};
  for (int i = 0; i < MaxArrayDims; ++i) PutI32(B + 4 * i, Desc.Bounds[i]);
  PutI32(B + 40, Desc.ElementSize);
  PutI32(B + 44, Desc.DataSize);
  B[48] = Desc.DimCount;
  BufferWrite(Stream, B, DimDescStoredSize);
}

// ---- The variable table ----------------------------------------------------------------------------

struct TVmxVariables::TSavedContext {
  std::vector<TVmxProcedure> Procedures;
  std::vector<std::string> Modules;
  std::vector<TEntry> Entries;  // entries 2..HighVar
  Word HighVar = 1;
  Word FrameBase = 0;
  Word FrameLimit = 0;
};

TVmxVariables::TVmxVariables(TVmxStack* AStack, TVmxSorter* ASorter) : Stack(AStack), Sorter(ASorter) {
  // Entry 1 lives as long as the table: contexts and frames save and free entries from 2 upward.
  FEntries[1].Obj = new TVmxSingleVariable(InputVarName, 0, 1, vtVarWideString);
  FEntries[1].Owned = true;
  HighVar = 1;
  CurrentModule = 1;
  CreatePredefined();
}

// Contexts are unwound first. Each pop frees the live entries and brings the saved ones back, so
// the loops below meet just the outermost set.
TVmxVariables::~TVmxVariables() {
  while (!FSaved.empty()) PopContext();
  FAliases.Clear();
  for (Word i = HighVar; i >= 1; --i) FreeEntry(FEntries[i]);
  for (Word i = 0; i < PredefCount; ++i) FreeEntry(FEntries[FirstPredefinedVar + i]);
}

void TVmxVariables::CreatePredefined() {
  NameStateChanged();
  auto Put = [&](Word Offset, TVmxVariable* V) {
    // Offsets count from 1, so the first predefined variable lies directly above the range of
    // script variables.
    TEntry& E = FEntries[MaxVariables + Offset];
    E.Obj = V;
    E.Owned = true;
  };
  auto* Err = new TVmxSingleVariable(PredefinedNames[0], 0, 1, vtVarSmallInt);
  Put(PredefError, Err);
  // Holds code instead of a value: GetValue evaluates it on each read, so the date is not fixed
  // when the table is created.
  auto* Today = new TVmxDefVariable(PredefinedNames[1], 0, 1, vtVarCode);
  Today->Text = CodeToWide(std::string_view(reinterpret_cast<const char*>(TodayCode), sizeof TodayCode));
  Put(PredefToday, Today);
  auto* Now = new TVmxDefVariable(PredefinedNames[2], 0, 1, vtVarCode);
  Now->Text = CodeToWide(std::string_view(reinterpret_cast<const char*>(NowCode), sizeof NowCode));
  Put(PredefNow, Now);
  Put(PredefLine, new TVmxSingleVariable(PredefinedNames[3], 0, 1, vtVarReal));
  Put(PredefPage, new TVmxSingleVariable(PredefinedNames[4], 0, 1, vtVarReal));
  auto* Path = new TVmxSingleVariable(PredefinedNames[5], 0, 1, vtVarWideString);
  Path->Text = Cp1252ToUtf16(ProgramDir());
  Put(PredefVmxPath, Path);
  auto* Margin = new TVmxSingleVariable(PredefinedNames[6], 0, 1, vtVarSmallInt);
  Margin->SetSmallInt(-2);
  Put(PredefToMargin, Margin);
  Put(PredefSysBrowser, new TVmxSingleVariable(PredefinedNames[7], 0, 1, vtVarObject));
}

TVmxVariables::TEntry* TVmxVariables::EntryOf(Word VarNo) {
  const Word N = AbsoluteVarNo(VarNo);
  // Zero and the numbers between HighVar and the predefined range give nullptr, so callers need no
  // range test of their own.
  if (N >= 1 && N <= HighVar) return &FEntries[N];
  if (N >= FirstPredefinedVar && N < FirstPredefinedVar + PredefCount) return &FEntries[N];
  return nullptr;
}

const TVmxVariables::TEntry* TVmxVariables::EntryOf(Word VarNo) const {
  return const_cast<TVmxVariables*>(this)->EntryOf(VarNo);
}

TVmxSingleVariable* TVmxVariables::SingleOf(Word VarNo) const {
  const TEntry* E = EntryOf(VarNo);
  // The result is nullptr for an array and also for a declared entry that has no object yet.
  return E ? dynamic_cast<TVmxSingleVariable*>(E->Obj) : nullptr;
}

TVmxArrayVariable* TVmxVariables::ArrayOf(Word VarNo) const {
  const TEntry* E = EntryOf(VarNo);
  return E ? dynamic_cast<TVmxArrayVariable*>(E->Obj) : nullptr;
}

void TVmxVariables::FreeEntry(TEntry& E) {
  // Blanking an entry that is already blank changes no name, so no notice is given.
  if (E.Obj != nullptr || E.Flags != 0) NameStateChanged();
  if (E.Owned && E.Obj && !(E.Flags & VarDeclaredOnly)) {
    auto* S = dynamic_cast<TVmxSingleVariable*>(E.Obj);
    // The hook gets the handle while the variable still exists. Entries that merely borrow an
    // object do not come here, so ending a by-reference parameter does not release the caller's
    // object.
    if (S && IsObjectType(S->DataType) && ObjectHook) ObjectHook(S->IntValue, false);
    delete E.Obj;
  }
  E = TEntry();
}

// ---- Contexts ----

void TVmxVariables::PushContext() {
  NameStateChanged();
  auto Saved = std::make_unique<TSavedContext>();
  Saved->Procedures = std::move(FProcedures);
  FProcedures.clear();
  Saved->Modules = std::move(FModules);
  FModules.clear();
  for (Word i = 2; i <= HighVar; ++i) {
    // The copy takes over the ownership mark, so the table's entry must be blanked at once;
    // otherwise two entries would free the same object.
    Saved->Entries.push_back(FEntries[i]);
    FEntries[i] = TEntry();
  }
  Saved->HighVar = HighVar;
  Saved->FrameBase = FrameBase;
  Saved->FrameLimit = FrameLimit;
  // The session's stack records the nesting: the marker must come back in reverse order.
  const Integer Marker[2] = {0x56415253, static_cast<Integer>(FSaved.size())};
  if (Stack) Stack->Push(Marker, sizeof Marker);
  FSaved.push_back(std::move(Saved));
  // The nested context starts with the input variable as its one ordinary variable; the predefined
  // ones stay visible too.
  HighVar = 1;
  FrameBase = 0;
  FrameLimit = 0;
}

void TVmxVariables::PopContext() {
  if (FSaved.empty()) return;
  NameStateChanged();
  // Works on the live FrameBase and HighVar, so it must run before the saved values are restored
  // below.
  FreeFrameVariables();
  // Variables below a frame still running when the context ends belong to the context as well.
  for (Word i = HighVar; i >= 2; --i) FreeEntry(FEntries[i]);
  HighVar = 1;
  std::unique_ptr<TSavedContext> Saved = std::move(FSaved.back());
  FSaved.pop_back();
  if (Stack) {
    Integer Marker[2] = {0, 0};
    Stack->Pop(Marker, sizeof Marker);
  }
  FrameLimit = Saved->FrameLimit;
  FrameBase = Saved->FrameBase;
  HighVar = Saved->HighVar;
  // Saving began at entry 2, so element k returns to number k + 2.
  for (std::size_t k = 0; k < Saved->Entries.size(); ++k) FEntries[k + 2] = Saved->Entries[k];
  FModules = std::move(Saved->Modules);
  FProcedures = std::move(Saved->Procedures);
}

void TVmxVariables::FreeFrameVariables() {
  // With FrameBase 5 and HighVar 8 this frees 8, 7 and 6 and leaves HighVar at 5. Without a frame
  // it starts at 2, which protects the input variable.
  const Word First = std::max<Word>(2, static_cast<Word>(FrameBase + 1));
  for (Word i = HighVar; i >= First && i >= 2; --i) FreeEntry(FEntries[i]);
  HighVar = std::max<Word>(static_cast<Word>(First - 1), 1);
}

// ---- Creating and declaring ----

Word TVmxVariables::AddVariable(const VarInitRec& Init) {
  if (HighVar >= MaxVariables) return 0;
  // The entry is built outside the table and stored after its object exists, so a failure leaves
  // HighVar and the table as they were.
  TEntry E;
  if (Init.DeclaredOnly) E.Flags |= VarDeclaredOnly;
  if (Init.DimCount != 0) E.Flags |= VarIsArrayEntry;
  if (Init.Aggregate) E.Flags |= VarIsAggregate;
  const Byte Module = static_cast<Byte>(CurrentModule);
  // A declared-only entry takes a number but has no object until SetEntryObject lends it one.
  if (!Init.DeclaredOnly) {
    // The aggregate mark wins over a dimension count, so such a variable is not created as an
    // array.
    if (Init.Aggregate) {
      E.Obj = new TVmxDefVariable(Init.Name, Init.Tables, Module, Init.DataType);
    } else if (Init.DimCount != 0) {
      TVmxDimDesc D = Init.Dims ? *Init.Dims : TVmxDimDesc();
      if (!Init.Dims) D.DimCount = Init.DimCount;
      try {
        E.Obj = new TVmxArrayVariable(Init.Name, Module, Init.DataType, D);
      } catch (const EVmxIncompatibleTypes&) {
        return 0;
      } catch (const std::bad_alloc&) {
        return 0;
      }
    } else {
      E.Obj = new TVmxSingleVariable(Init.Name, Init.Tables, Module, Init.DataType);
    }
    E.Owned = true;
  }
  ++HighVar;
  FEntries[HighVar] = E;
  NameStateChanged();
  return HighVar;
}

Word TVmxVariables::CreateVariable(std::string_view Name, const TVmxDimDesc* DimsDesc, Integer TablesLo,
                                   Integer TablesHi, SmallInt DataType, Byte DimCount,
                                   Byte DeclaredOnly, Byte Aggregate) {
  VarInitRec R;
  R.Name = std::string(Name);
  R.Dims = DimsDesc;
  // The halves pass through Cardinal so that a negative low half is not sign-extended into the
  // upper 32 bits: -1 and 0 give 0x00000000FFFFFFFF.
  R.Tables = static_cast<TVmxTableSet>(static_cast<Cardinal>(TablesLo)) |
             (static_cast<TVmxTableSet>(static_cast<Cardinal>(TablesHi)) << 32);
  R.DataType = DataType;
  R.DimCount = DimCount;
  R.DeclaredOnly = DeclaredOnly;
  R.Aggregate = Aggregate;
  return AddVariable(R);
}

Word TVmxVariables::DeclareVariable(SmallInt ProcNo, std::string_view Name, Word VarNo) {
  // Without a frame, or for a variable below it, the absolute number is already right.
  if (FrameBase == 0 || VarNo <= FrameBase) return VarNo;
  if (TVmxProcedure* P = Procedure(static_cast<Word>(ProcNo))) {
    // A local is recorded once per name, so running the same declaration again adds no second
    // record.
    const bool Known = std::any_of(P->Decls.begin(), P->Decls.end(),
                                   [&](const TVmxLocalDecl& D) { return D.Name == Name; });
    if (!Known) {
      TVmxLocalDecl D;
      D.Name = std::string(Name);
      D.DataType = VarType(VarNo);
      D.Tables = TablesOf(VarNo);
      if (const TVmxArrayVariable* A = ArrayOf(VarNo)) {
        D.DimCount = A->Desc.DimCount;
        D.Dims = A->Desc;
      }
      P->Decls.push_back(std::move(D));
    }
  }
  // With FrameBase 20, variable 23 becomes 3 plus the flag bit. In a deeper call with FrameBase 40
  // the same number means 43, so code that holds it works at any depth.
  return static_cast<Word>((VarNo - FrameBase) | FrameRelativeVar);
}

SmallInt TVmxVariables::InstantiateLocals(std::vector<TVmxLocalDecl>& Decls, bool IsCall) {
  for (TVmxLocalDecl& D : Decls) {
    if (HighVar >= MaxVariables) return 53;
    VarInitRec R;
    R.Name = D.Name;
    R.DataType = D.DataType;
    R.Tables = D.Tables;
    R.DimCount = D.DimCount;
    R.Dims = D.DimCount ? &D.Dims : nullptr;
    // A by-reference parameter gets no object of its own in a call, because it is to share the
    // argument's object.
    R.DeclaredOnly = (IsCall && D.ByRef) ? 1 : 0;
    // The aggregate kind is read from the first byte of the name, 240 to 246; an empty name counts
    // as 0 and is not one.
    const Byte First = D.Name.empty() ? 0 : static_cast<Byte>(D.Name[0]);
    R.Aggregate = (First >= 240 && First <= 246) ? 1 : 0;
    const Word No = AddVariable(R);
    // AddVariable returns 0 for a full table as well as for an array it could not create, so
    // HighVar decides between the two codes.
    if (No == 0) return HighVar >= MaxVariables ? 53 : 99;
    // The numbers form a stack for each declaration, one for each active call, so recursion does
    // not overwrite those of the outer call.
    if (IsCall) D.Instances.push_back(No);
  }
  return 0;
}

// Takes off the newest call's numbers and leaves the outer call's on top. The table entries are
// not touched here.
void TVmxVariables::PopLocalInstances(std::vector<TVmxLocalDecl>& Decls) {
  for (TVmxLocalDecl& D : Decls)
    if (!D.Instances.empty()) D.Instances.pop_back();
}

void TVmxVariables::SetEntryObject(Word Index, Word Source) {
  TEntry* Dest = EntryOf(Index);
  const TEntry* Src = EntryOf(Source);
  // Binding an entry to itself must stop here, since freeing Dest would destroy the object about
  // to be shared.
  if (!Dest || !Src || Dest == Src) return;
  // Saved because FreeEntry blanks the whole entry, while the declaration flags must survive the
  // binding.
  const Byte Flags = Dest->Flags;
  FreeEntry(*Dest);  // an object created for the entry is not lost
  Dest->Obj = Src->Obj;
  Dest->Flags = Flags;
  // The source keeps ownership, so its object must outlive this entry.
  Dest->Owned = false;
  NameStateChanged();
}

// ---- Procedures and modules ----

Word TVmxVariables::AddProcedure(std::string_view Name, Word Module, Word ParamCount,
                                 std::string_view CodeText, SmallInt ResultType) {
  if (FProcedures.size() >= MaxProcedures) return 0;
  TVmxProcedure P;
  P.Name = std::string(Name.substr(0, ShortStrMaxLen));
  P.Module = Module;
  P.ParamCount = ParamCount;
  P.CodeText = std::string(CodeText);
  P.ResultType = ResultType;
  FProcedures.push_back(std::move(P));
  NameStateChanged();
  return static_cast<Word>(FProcedures.size());
}

TVmxProcedure* TVmxVariables::Procedure(Word No) {
  if (No < 1 || No > FProcedures.size()) return nullptr;
  // Adding a procedure may move the list's elements, so this pointer must not be kept across
  // AddProcedure or a change of context.
  return &FProcedures[No - 1];
}

Word TVmxVariables::AddModule(std::string_view Name) {
  if (FModules.size() >= MaxModules) return 0;
  FModules.emplace_back(Name.substr(0, ShortStrMaxLen));
  NameStateChanged();
  return static_cast<Word>(FModules.size());
}

// ---- Lookup ----

Word TVmxVariables::AbsoluteVarNo(Word VarNo) const {
  // Masks off the flag bit and adds the frame's base, which reverses the number made by
  // DeclareVariable and FindVariable.
  if (VarNo & FrameRelativeVar) return static_cast<Word>((VarNo & 0x7FFF) + FrameBase);
  return VarNo;
}

void TVmxVariables::SplitQualifiedName(std::string_view Name, SmallInt& Module, std::string& Bare) const {
  // The first dot separates the module: with "Lib" as second module, "Lib.Total" gives module 2
  // and "Total". Without a dot the module is 0, which means any module.
  const std::size_t Dot = Name.find('.');
  if (Dot == std::string_view::npos) {
    Module = 0;
    Bare = std::string(Name);
    return;
  }
  const std::string_view Prefix = Name.substr(0, Dot);
  for (std::size_t i = 0; i < FModules.size(); ++i) {
    // Module names are compared with CollateText, whereas variable and procedure names must match
    // byte for byte.
    if (CollateText(FModules[i], Prefix) == 0) {
      Module = static_cast<SmallInt>(i + 1);
      Bare = std::string(Name.substr(Dot + 1));
      return;
    }
  }
  Module = 0;
  Bare = std::string(1, '\xFF');  // matches no name
}

Word TVmxVariables::FindVariable(std::string_view Name) const {
  SmallInt Module = 0;
  std::string Bare;
  // In this mode the name is not split at a dot, and just the current module's variables can match
  // before the predefined names are tried.
  if (UseCurrentModule) {
    Module = static_cast<SmallInt>(CurrentModule);
    Bare = std::string(Name);
  } else {
    SplitQualifiedName(Name, Module, Bare);
  }
  // A non-zero FrameLimit hides the variables above it from name lookup.
  const Word From = FrameLimit != 0 ? std::min(FrameLimit, HighVar) : HighVar;
  // Searching downward lets the newest variable hide older ones with the same name.
  for (Word i = From; i >= 1; --i) {
    const TEntry& E = FEntries[i];
    if ((E.Flags & VarDeclaredOnly) || !E.Obj) continue;
    if (E.Obj->Name != Bare) continue;
    if (Module != 0 && E.Obj->Module != Module) continue;
    if (FrameBase != 0 && i > FrameBase) return static_cast<Word>((i - FrameBase) | FrameRelativeVar);
    return i;
  }
  // Predefined names come last and are compared with the full name, so a script variable can hide
  // one of them.
  return FindPredefined(Name);
}

Word TVmxVariables::FindPredefined(std::string_view Name) const {
  for (Word i = 0; i < PredefCount; ++i)
    if (Name == PredefinedNames[i]) return static_cast<Word>(MaxVariables + 1 + i);
  return 0;
}

Word TVmxVariables::FindProcedure(std::string_view Name) const {
  SmallInt Module = 0;
  std::string Bare;
  SplitQualifiedName(Name, Module, Bare);
  // The search runs backwards, so of two procedures with the same name the later one is found.
  for (std::size_t i = FProcedures.size(); i >= 1; --i) {
    const TVmxProcedure& P = FProcedures[i - 1];
    if (P.Name == Bare && (Module == 0 || P.Module == static_cast<Word>(Module)))
      return static_cast<Word>(i);
  }
  return 0;
}

std::string TVmxVariables::ProcedureName(Word No) const {
  if (No < 1 || No > FProcedures.size()) return {};
  return FProcedures[No - 1].Name;
}

bool TVmxVariables::IsDefined(Word VarNo) const { return EntryOf(VarNo) != nullptr; }

bool TVmxVariables::IsConstantVar(Word VarNo) const {
  const Word N = AbsoluteVarNo(VarNo);
  if (N >= 1 && N <= HighVar) return (FEntries[N].Flags & VarIsConstant) != 0;
  // Predefined variables and numbers without an entry count as constant.
  return true;
}

bool TVmxVariables::IsArray(Word VarNo) const {
  const TEntry* E = EntryOf(VarNo);
  return E && (E->Flags & VarIsArrayEntry);
}

bool TVmxVariables::IsAggregateVar(Word VarNo) const {
  const TEntry* E = EntryOf(VarNo);
  return E && (E->Flags & VarIsAggregate);
}

SmallInt TVmxVariables::VarType(Word Index) const {
  const TEntry* E = EntryOf(Index);
  return E && E->Obj ? E->Obj->DataType : static_cast<SmallInt>(0);
}

void TVmxVariables::NameOf(Word VarNo, SmallInt& DataType, std::string& Name) const {
  const TEntry* E = EntryOf(VarNo);
  if (E && E->Obj) {
    DataType = E->Obj->DataType;
    Name = E->Obj->Name;
  } else {
    DataType = 0;
    Name.clear();
  }
}

TVmxTableSet TVmxVariables::TablesOf(Word VarNo) const {
  const TVmxSingleVariable* S = SingleOf(VarNo);
  return S ? S->Tables : 0;
}

TVmxVariable* TVmxVariables::EntryObject(Word Index) const {
  const TEntry* E = EntryOf(Index);
  return E ? E->Obj : nullptr;
}

Byte TVmxVariables::EntryFlags(Word Index) const {
  const TEntry* E = EntryOf(Index);
  return E ? E->Flags : 0;
}

// ---- Values ----

SmallInt TVmxVariables::GetValue(Word VarNo, Byte Mode, Word& ScanLevel, TVmxVariant& Value,
                                 Integer ScanCount, TVmxScanSlots ScanSlots) {
  const TEntry* E = EntryOf(VarNo);
  if (!E || !E->Obj) {
    SetEngineErrorArgument(std::to_string(VarNo));
    return 25;
  }
  auto* S = dynamic_cast<TVmxSingleVariable*>(E->Obj);
  if (!S) {
    SetEngineErrorArgument("[");  // an array is read element by element
    return 56;
  }
  switch (S->DataType) {
    case vtVarString:
    case vtVarWideString:
      VmxVarSetWideStr(Value, S->Text);
      ScanLevel = 0;
      return 0;
    case vtVarSmallInt:
      // The value is the signed lower half of IntValue, the part SetSmallInt writes.
      VmxVarSetReal(Value, static_cast<SmallInt>(S->IntValue & 0xFFFF));
      ScanLevel = 0;
      return 0;
    case vtVarReal:
      VmxVarSetReal(Value, S->RealValue);
      ScanLevel = 0;
      return 0;
    case vtVarCode: {
      // Without an evaluator, reading code succeeds with a cleared value.
      if (!EvaluateHook) {
        VmxVarClear(Value);
        return 0;
      }
      // The hook may assign variables; keep the code in a local copy.
      const std::string Code = WideToCode(S->Text);
      return EvaluateHook(Code, Mode, ScanLevel, Value, ScanCount, ScanSlots);
    }
    default:
      // Other types travel as an ordinal with their own type code. ScanLevel is reset just for
      // objects and otherwise keeps the caller's value.
      VmxVarClear(Value);
      VmxVarSetOrdinal(Value, S->DataType, S->IntValue);
      if (S->DataType == vtVarObject) ScanLevel = 0;
      return 0;
  }
}

SmallInt TVmxVariables::GetValueRaw(Word VarNo, Byte Mode, Word& ScanLevel, SmallInt& VType,
                                    TVmxFieldBuffer& Buffer, Integer ScanCount, TVmxScanSlots ScanSlots) {
  TVmxVariant V;
  const SmallInt R = GetValue(VarNo, Mode, ScanLevel, V, ScanCount, ScanSlots);
  // The buffer is filled even when GetValue reports an error, so callers must go by the result.
  VmxVarToBuffer(V, VType, Buffer);
  return R;
}

// Callers supply exactly one source: Buffer, Code or Variant. The variable's setter decides
// whether it accepts the type and throws if not; the handler at the end turns that into 44 with
// both type names as the argument.
SmallInt TVmxVariables::StoreValue(TVmxSingleVariable& V, SmallInt ValueType, const Byte* Buffer,
                                   const std::string* Code, const TVmxVariant* Variant) {
  // Each script class has its own type number, and all of them are stored like plain objects.
  if (ValueType >= vtVmxFirstScriptClass) ValueType = vtVarObject;
  // In a value cell 7, 11 and 19 are memo and blob references (a block number), not code.
  if (Variant && (ValueType == vtVmxMemo || ValueType == vtVmxBlob || ValueType == vtVmxWideMemo))
    ValueType = vtVarInteger;
  try {
    switch (ValueType) {
      case vtVarString:
        if (Variant) V.SetText(Variant->Text);
        else V.SetText(Cp1252ToUtf16(ReadShortStr(Buffer, VmxFieldBufferSize)));
        return 0;
      case vtVarWideString:
        if (Variant) {
          V.SetText(Variant->Text);
        } else {
          TVmxWideShortString W;
          ReadWideShort(Buffer, W);
          V.SetText(WideShortToWStr(W));
        }
        return 0;
      case vtVarCode:
        if (Code) V.SetText(CodeToWide(*Code));
        else if (Variant) V.SetText(Variant->Text);
        else V.SetText(CodeToWide(ReadShortStr(Buffer, VmxFieldBufferSize)));
        return 0;
      case vtVarReal:
        V.SetReal(Variant ? Variant->AsReal() : GetF64(Buffer));
        return 0;
      case vtVarInteger:
        V.SetInt(Variant ? Variant->DataLo : GetI32(Buffer));
        return 0;
      case vtVarSmallInt:
        V.SetSmallInt(static_cast<SmallInt>(Variant ? Variant->DataLo : (Buffer[0] | (Buffer[1] << 8))));
        return 0;
      case vtVmxLargeInt:
        // The target is a Double, so whole numbers beyond 2 to the power of 53 can lose their last
        // digits. The low half is taken as unsigned, or its top bit would spill into the high
        // half.
        V.SetReal(static_cast<Double>(Variant ? Variant->AsInt64()
                                              : (static_cast<Int64>(GetI32(Buffer + 4)) << 32) |
                                                    static_cast<Cardinal>(GetI32(Buffer))));
        return 0;
      case vtVmxNull:
      case vtVmxEmpty:
        // No value: text variables become empty, the others 0.
        if (V.DataType == vtVarWideString || V.DataType == vtVarCode) V.SetText(WideString());
        else V.SetInt(0);
        return 0;
      default: {
        // Object handles and the other ordinals travel in 32 bits (a Double in the buffer form).
        const Integer Handle = Variant ? Variant->DataLo
                               : ValueType == vtVarObject ? RoundToInt(GetF64(Buffer))
                                                          : GetI32(Buffer);
        // Storing the handle the variable already holds skips the hook, so an object is not let go
        // while it is being assigned to itself.
        if (!Variant && ValueType == vtVarObject && IsObjectType(V.DataType) && ObjectHook &&
            Handle != V.IntValue) {
          const Integer Old = V.IntValue;
          // The new handle is stored before the hook runs, so code called from the hook already
          // finds it in the variable.
          V.SetInt(Handle);
          ObjectHook(Old, false);
          ObjectHook(Handle, true);
          return 0;
        }
        V.SetInt(Handle);
        return 0;
      }
    }
  } catch (const EVmxIncompatibleTypes&) {
    std::string From, To;
    TypeName(ValueType, From);
    TypeName(V.DataType, To);
    SetEngineErrorArgument(From + "->" + To);
    return 44;
  }
}

SmallInt TVmxVariables::AssignValue(Word VarNo, SmallInt ValueType, SmallInt Err, const Byte* Buffer) {
  // Done first, so the script's Error variable is updated even when nothing is assigned below.
  SetErrorVariable(Err);
  // With KeepError the caller gets 0 for Err, which then shows in the Error variable alone.
  const SmallInt Result = KeepError ? static_cast<SmallInt>(0) : Err;
  const Word N = AbsoluteVarNo(VarNo);
  // Predefined variables lie above HighVar, so assigning to one stores nothing and still returns
  // Result.
  if (N == 0 || N > HighVar || NoAssign || !Buffer) return Result;
  TEntry& E = FEntries[N];
  if (E.Flags & VarIsArrayEntry) {
    SetEngineErrorArgument("[");
    return 56;
  }
  auto* S = dynamic_cast<TVmxSingleVariable*>(E.Obj);
  if (!S) return Result;
  const SmallInt R = StoreValue(*S, ValueType, Buffer, nullptr, nullptr);
  // A conversion failure takes precedence over the error that was passed in.
  return R != 0 ? R : Result;
}

SmallInt TVmxVariables::AssignCode(Word VarNo, const std::string& Code, SmallInt Err) {
  SetErrorVariable(Err);
  const SmallInt Result = KeepError ? static_cast<SmallInt>(0) : Err;
  const Word N = AbsoluteVarNo(VarNo);
  if (N == 0 || N > HighVar || NoAssign) return Result;
  TEntry& E = FEntries[N];
  if (E.Flags & VarIsArrayEntry) {
    SetEngineErrorArgument("[");
    return 56;
  }
  auto* S = dynamic_cast<TVmxSingleVariable*>(E.Obj);
  if (!S) return Result;
  // The value's type is fixed as code, so text and code variables accept it while a number or an
  // object variable gives 44.
  const SmallInt R = StoreValue(*S, vtVarCode, nullptr, &Code, nullptr);
  return R != 0 ? R : Result;
}

SmallInt TVmxVariables::AssignVariant(Word VarNo, const TVmxVariant& Value, SmallInt Err) {
  SetErrorVariable(Err);
  const SmallInt Result = KeepError ? static_cast<SmallInt>(0) : Err;
  const Word N = AbsoluteVarNo(VarNo);
  if (N == 0 || N > HighVar || NoAssign) return Result;
  TEntry& E = FEntries[N];
  if (E.Flags & VarIsArrayEntry) {
    SetEngineErrorArgument("[");
    return 56;
  }
  auto* S = dynamic_cast<TVmxSingleVariable*>(E.Obj);
  if (!S) return Result;
  // The variant brings its own type, and passing it without a buffer makes StoreValue read the
  // cell's fields.
  const SmallInt R = StoreValue(*S, Value.VType, nullptr, nullptr, &Value);
  return R != 0 ? R : Result;
}

void TVmxVariables::SetErrorVariable(SmallInt Code) {
  // The code -1 is shown to the script as 0, that is, as no error.
  SetPredefinedSmallInt(PredefError, Code == -1 ? static_cast<SmallInt>(0) : Code);
}

void TVmxVariables::SetPredefinedSmallInt(Word Index, SmallInt Value) {
  if (Index < 1 || Index > PredefCount) return;
  auto* S = dynamic_cast<TVmxSingleVariable*>(FEntries[MaxVariables + Index].Obj);
  if (!S) return;
  try {
    // Works for the real variables Line and Page too, because SetSmallInt converts for them.
    S->SetSmallInt(Value);
  } catch (const EVmxIncompatibleTypes&) {
    // A predefined variable of another type keeps its value.
  }
}

// ---- Arrays and sets ----

Integer TVmxVariables::ArrayBound(Integer Dim, Word VarNo) const {
  const TVmxArrayVariable* A = ArrayOf(VarNo);
  // Dimensions count from 1. The result 0 may be a real bound of 0 or mean that there is no such
  // dimension.
  if (!A || Dim < 1 || Dim > A->Desc.DimCount) return 0;
  return A->Desc.Bounds[Dim - 1];
}

Byte* TVmxVariables::ArrayData(Word VarNo) const {
  const TVmxArrayVariable* A = ArrayOf(VarNo);
  return A ? A->Data : nullptr;
}

Integer TVmxVariables::ArrayDataSize(Word VarNo) const {
  const TVmxArrayVariable* A = ArrayOf(VarNo);
  return A ? A->Desc.DataSize : 0;
}

Integer TVmxVariables::DimCount(Word VarNo) const {
  const TVmxArrayVariable* A = ArrayOf(VarNo);
  return A ? A->Desc.DimCount : 0;
}

SmallInt TVmxVariables::ArrayElement(Word VarNo, bool /*Bounded*/, Byte*& P, const Integer* Indexes) {
  P = nullptr;
  const TEntry* E = EntryOf(VarNo);
  // Errors come back negative and element types as they are, so one result carries both.
  if (!E || !E->Obj) return -25;
  auto* A = dynamic_cast<TVmxArrayVariable*>(E->Obj);
  if (!A) return -44;
  P = A->Data;
  // Single marks have no address of their own, so P is the start of the block and the indexes are
  // not used.
  if (A->DataType == vtVarMarkSet) return vtVarMarkSet;
  // Every element is checked, bounded or not: an index beyond the data must never yield a pointer
  // outside the block.
  Int64 Number = 0;
  for (int d = 0; d < A->Desc.DimCount; ++d) {
    Int64 Factor = 1;
    // The last index runs fastest. With bounds 2 and 3, indexes 1 and 2 give 1 * 4 + 2 = element
    // 6, which for reals lies at byte 48.
    for (int k = d + 1; k < A->Desc.DimCount; ++k) Factor *= static_cast<Int64>(A->Desc.Bounds[k]) + 1;
    Number += static_cast<Int64>(Indexes ? Indexes[d] : 0) * Factor;
  }
  const Int64 Offset = Number * A->Desc.ElementSize;
  if (Number < 0 || Offset + A->Desc.ElementSize > A->Desc.DataSize) {
    SetEngineErrorArgument(std::to_string(Number));
    return -81;
  }
  P = A->Data + Offset;
  return A->DataType;
}

Integer TVmxVariables::MarkBit(Word VarNo, Integer RecNo) const {
  const TVmxArrayVariable* A = ArrayOf(VarNo);
  // The result -1 separates "not a mark set or out of range" from an unset mark, which is 0.
  // Record 10 is bit 2 of byte 1.
  if (!A || A->DataType != vtVarMarkSet || RecNo < 0 || RecNo / 8 >= A->Desc.DataSize) return -1;
  return (A->Data[RecNo / 8] >> (RecNo % 8)) & 1;
}

bool TVmxVariables::SetMarkBit(Word VarNo, Integer RecNo, bool Value) {
  TVmxArrayVariable* A = ArrayOf(VarNo);
  if (!A || A->DataType != vtVarMarkSet || RecNo < 0 || RecNo / 8 >= A->Desc.DataSize) return false;
  const Byte Mask = static_cast<Byte>(1 << (RecNo % 8));
  if (Value) A->Data[RecNo / 8] |= Mask;
  else A->Data[RecNo / 8] &= static_cast<Byte>(~Mask);
  return true;
}

SmallInt TVmxVariables::ClearArray(bool Do, Word Index) {
  TVmxArrayVariable* A = ArrayOf(Index);
  if (!A) return 44;
  // With Do false the call just reports whether the variable is an array.
  if (Do) A->Clear();
  return 0;
}

Integer TVmxVariables::CopyArrayOut(Word Index, void* Buffer, Integer Size) const {
  const TVmxArrayVariable* A = ArrayOf(Index);
  // String arrays are refused, because their block holds heap pointers that mean nothing outside
  // the array.
  if (!A || A->DataType == vtVarString || Size <= 0) return 0;
  const Integer N = std::min(Size, A->Desc.DataSize);
  std::memcpy(Buffer, A->Data, static_cast<std::size_t>(N));
  return N;
}

Integer TVmxVariables::CopyArrayIn(Word Index, const void* Buffer, Integer Size) {
  TVmxArrayVariable* A = ArrayOf(Index);
  // Bytes copied over string elements would replace pointers the array has to free, so those
  // arrays are refused here too.
  if (!A || A->DataType == vtVarString || Size <= 0) return 0;
  const Integer N = std::min(Size, A->Desc.DataSize);
  std::memcpy(A->Data, Buffer, static_cast<std::size_t>(N));
  return N;
}

PTextLine TVmxVariables::ArrayAsLines(Word VarNo) const {
  TVmxArrayVariable* A = ArrayOf(VarNo);
  if (!A || A->DataType != vtVarString) return nullptr;
  PTextLine First = nullptr, Last = nullptr;
  for (Integer i = 0; i < A->ElementCount(); ++i) {
    const PShortStr S = A->StringAt(i);
    // The first empty string ends the list, even if filled elements follow. The lines are copies,
    // and the caller frees them.
    if (!S || S[0] == 0) break;
    PTextLine L = NewTextLine(ShortStrValue(S), TextBreakHard);
    if (Last) Last->Next = L; else First = L;
    Last = L;
  }
  return First;
}

void TVmxVariables::ArrayToMarks(Word Index, TVmxMarkList& List) const {
  if (const TVmxArrayVariable* A = ArrayOf(Index)) {
    if (A->DataType == vtVarReal) {
      for (Integer i = 0; i < A->ElementCount(); ++i) {
        const Double X = A->RealAt(i);
        // A zero ends the numbers in a real array: 5, 0, 7 yields just record 5.
        if (X == 0) break;
        const Integer R = RoundToInt(X);
        // Negative numbers and numbers already in List are skipped; what List held before stays.
        if (R > 0 && !MarkListContains(List, R)) MarkListAdd(List, R);
      }
    } else if (A->DataType == vtVarMarkSet) {
      for (Integer Byte_ = 0; Byte_ < A->Desc.DataSize; ++Byte_) {
        if (A->Data[Byte_] == 0) continue;
        for (int b = 0; b < 8; ++b)
          if (A->Data[Byte_] & (1 << b)) MarkListAdd(List, Byte_ * 8 + b);
      }
    }
    return;
  }
  const TVmxSingleVariable* S = SingleOf(Index);
  if (S && S->DataType == vtVarRecordList) {
    // A record list replaces the content of List, whereas the array cases above add to it.
    if (S->MarkList) MarkListAssign(*S->MarkList, List);
    else MarkListClear(List);
  }
}

void TVmxVariables::MarksToArray(Word Index, const TVmxMarkList& List) {
  if (TVmxArrayVariable* A = ArrayOf(Index)) {
    if (A->DataType == vtVarReal) {
      Integer i = 0;
      // Marks beyond the array's end are dropped, and elements after the last mark keep their old
      // values.
      for (const TVmxMarkNode* N = List.Head; N && i < A->ElementCount(); N = N->Next)
        A->SetRealAt(i++, N->RecNo);
    } else if (A->DataType == vtVarMarkSet) {
      // Bits already set stay set, and SetMarkBit ignores records outside the set.
      for (const TVmxMarkNode* N = List.Head; N; N = N->Next) SetMarkBit(Index, N->RecNo, true);
    }
    return;
  }
  TVmxSingleVariable* S = SingleOf(Index);
  if (S && S->DataType == vtVarRecordList) {
    // The list is created on the first assignment and freed by the variable's destructor.
    if (!S->MarkList) {
      S->MarkList = new TVmxMarkList;
      MarkListInit(*S->MarkList);
    }
    MarkListAssign(List, *S->MarkList);
  }
}

bool TVmxVariables::ArrayContains(Integer Value, Word VarNo) const {
  const TVmxArrayVariable* A = ArrayOf(VarNo);
  if (!A || A->DataType != vtVarReal) return false;
  for (Integer i = 0; i < A->ElementCount(); ++i) {
    const Double X = A->RealAt(i);
    // Compared before the test for the end mark, so looking for 0 succeeds on the zero that ends
    // the list.
    if (RoundToInt(X) == Value) return true;
    if (X == 0) break;
  }
  return false;
}

SmallInt TVmxVariables::SortArray(bool Do, Word Index, Integer Count) {
  TVmxArrayVariable* A = ArrayOf(Index);
  if (!A || A->DataType != vtVarString) return 44;
  if (!Do || (Count & 0x8000)) return 0;
  // Last is an inclusive index. With Count 100 and a bound of 20 it becomes 20, and elements 0 to
  // 20 are sorted.
  const Integer Last = std::min({Count, A->Desc.Bounds[0], A->ElementCount() - 1});
  if (Last < 0) return 0;
  return SortStrings(reinterpret_cast<PShortStr*>(A->Data), Last);
}

SmallInt TVmxVariables::SortStrings(PShortStr* Data, Integer Last) {
  if (!Sorter) return 99;
  // Stands in for null elements, so the comparison always has a string to read. Its address tells
  // them apart afterwards, and they become null again.
  static Byte EmptyStr[1] = {0};
  Sorter->BeginSort();
  for (Integer i = 0; i <= Last; ++i) {
    PShortStr P = Data[i] ? Data[i] : EmptyStr;
    // The sorter receives the pointers, not the characters. If it refuses one, the array is still
    // in its old order, as nothing is written back before the sort.
    if (!Sorter->Add(&P, static_cast<SmallInt>(sizeof P))) {
      Sorter->EndSort();
      return 99;
    }
  }
  Sorter->Sort(
      [](void*, const void* E1, const void* E2, bool&, void*) {
        PShortStr A, B;
        // Copied out because the sorter's records need not be aligned for a pointer.
        std::memcpy(&A, E1, sizeof A);
        std::memcpy(&B, E2, sizeof B);
        return CollateText(ShortStrValue(A), ShortStrValue(B)) < 0;
      },
      nullptr);
  for (Integer i = 0; i <= Last && !Sorter->Eof(); ++i) {
    PShortStr P = nullptr;
    Sorter->ReadNext(&P);
    Data[i] = P == EmptyStr ? nullptr : P;
  }
  Sorter->EndSort();
  return 0;
}

// ---- Column aliases ----

void TVmxVariables::AddColumnAlias(std::string_view Name, std::string_view Code) {
  // Stored as one "Name=Code" line, the form in which GetColumnAlias looks it up by name.
  FAliases.Add(std::string(Name) + "=" + std::string(Code));
  NameStateChanged();
}

void TVmxVariables::GetColumnAlias(std::string_view Name, std::string& Code) const {
  Code = FAliases.Values(std::string(Name));
}

void TVmxVariables::ClearColumnAliases() {
  FAliases.Clear();
  NameStateChanged();
}

// ---- Factory ----

namespace {
TVmxVariablesBase* NewVmxVariables(TVmxStack* Stack, TVmxSorter* Sorter) {
  return new TVmxVariables(Stack, Sorter);
}
struct TAutoInstall {
  // Runs during static initialisation, so the factory is in place without an explicit call.
  // Calling the install function again merely stores the same pointer.
  TAutoInstall() { InstallVmxVariablesFactory(); }
} AutoInstall;
}  // namespace

void InstallVmxVariablesFactory() { VmxVariablesFactory = &NewVmxVariables; }
