// The variables of one session's native language.
//
// TVmxVariables holds scalar variables, code variables (whose value is the result of their byte
// code, computed when read), arrays and mark sets, hidden aggregate variables, the eight predefined
// variables, the frame of the running procedure, the procedure and module tables, and the column
// aliases through which cursors name their columns.
//
// Variable numbers (16-bit):
//   1..512     the variable table; entry 1 is always the internal WideString variable "T-Eingabe"
//   513..520   the predefined variables Error, today, now, Line, Page, VMX-Path, ToMargin, SysBrowser
//   bit 15 set relative to the running procedure's frame: absolute = (number and $7FFF) + FrameBase
// Variable and procedure names compare exactly (case-sensitive); module names with the collation.
//
// Contexts: PushContext saves the whole table (entries, procedures, modules, frame) on the session's
// stack and leaves only "T-Eingabe" visible; PopContext frees what was created meanwhile and
// restores the saved state. Formula fields and the SELECT executor compile and run inside one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/language/Vmx02.h"
#include "engine/language/VmxRamFiles.h"
#include "engine/language/VmxText.h"
#include "engine/storage/VmxMarkList.h"
#include "engine/storage/VmxServices.h"
#include "engine/storage/VmxStack.h"
#include "engine/storage/VmxVariant.h"
#include "framework/rtl/Lists.h"

// Value types of variables.
constexpr SmallInt vtVarString = 1;  // array elements only; text variables use 18
constexpr SmallInt vtVarSmallInt = 2;
constexpr SmallInt vtVarReal = 3;
constexpr SmallInt vtVarCode = 11;
constexpr SmallInt vtVarInteger = 16;
constexpr SmallInt vtVarWideString = 18;
constexpr SmallInt vtVarObject = 32;
constexpr SmallInt vtVarMarkSet = 33;
constexpr SmallInt vtVarRecordList = 34;

constexpr Word MaxVariables = 512;
constexpr Word FirstPredefinedVar = 513;
constexpr Word PredefinedVarCount = 8;
constexpr Word FrameRelativeVar = 0x8000;
constexpr Word MaxProcedures = 512;
constexpr Word MaxModules = 32;
constexpr int MaxArrayDims = 10;

// Entry flags.
constexpr Byte VarDeclaredOnly = 0x01;  // no variable object of its own; skipped by lookup
constexpr Byte VarIsArrayEntry = 0x02;  // declared with dimensions
constexpr Byte VarIsAggregate = 0x08;
constexpr Byte VarIsConstant = 0x10;

// Predefined variables, by their offset from 512.
constexpr Word PredefError = 1;
constexpr Word PredefToday = 2;
constexpr Word PredefNow = 3;
constexpr Word PredefLine = 4;
constexpr Word PredefPage = 5;
constexpr Word PredefVmxPath = 6;
constexpr Word PredefToMargin = 7;
constexpr Word PredefSysBrowser = 8;

// Dimension description of an array (52 bytes in its stored form): upper bounds (indexes run from
// 0 to the bound), element size, data size, dimension count.
struct TVmxDimDesc {
  Integer Bounds[MaxArrayDims] = {};
  Integer ElementSize = 0;
  Integer DataSize = 0;
  Byte DimCount = 0;
};
constexpr int DimDescStoredSize = 52;
// A description for DataType (1 strings, 3 Reals, 33 a mark set of Bounds[0] + 1 bits) and the
// bounds; the element and data sizes are computed. False when a bound is negative, there are no or
// too many dimensions, or the array would exceed MaxArrayDataSize.
constexpr Int64 MaxArrayDataSize = 64 * 1024 * 1024;
bool MakeDimDesc(SmallInt DataType, const Integer* Bounds, Byte DimCount, TVmxDimDesc& Desc);

// ---- Variable objects ----------------------------------------------------------------------------

class TVmxVariable : public TObject {
  FW_CLASS(TVmxVariable, TObject)
 public:
  std::string Name;
  Byte Module = 0;
  SmallInt DataType = 0;

  // Saving and loading on an in-memory byte stream. The header: the name as a counted string, the
  // type (2 bytes) and the module (1 byte).
  virtual void LoadValue(TFileBuffer& Stream);
  virtual void SaveHeader(TFileBuffer& Stream);
  virtual void SaveValue(TFileBuffer& Stream);
};

// Raised by the setters of a single variable that cannot take a value of that kind.
FW_EXCEPTION(EVmxIncompatibleTypes, Exception)

class TVmxSingleVariable : public TVmxVariable {
  FW_CLASS(TVmxSingleVariable, TVmxVariable)
 public:
  // Refuses type 1 (EqzPreconditionFailed): text variables are WideStrings (18).
  TVmxSingleVariable(std::string_view AName, TVmxTableSet ATables, Byte AModule, SmallInt ADataType);
  ~TVmxSingleVariable() override;

  TVmxTableSet Tables = 0;  // the tables a code variable reads
  WideString Text;          // String, WideString, and the code of code variables
  Integer IntValue = 0;     // SmallInt (low half), Integer, object handle, ordinals
  Double RealValue = 0;
  TVmxMarkList* MarkList = nullptr;  // type 34: owned, created on first use

  // The setters raise EVmxIncompatibleTypes ("Incompatible types") for a type they do not store:
  // SetText types 18 and 11; SetReal 3 and 32; SetSmallInt 2 and 3; SetInt 2 (low half), 3, and
  // IntValue of every other type.
  void SetText(const WideString& S);
  void SetReal(Double X);
  void SetSmallInt(SmallInt X);
  void SetInt(Integer X);

  void SaveHeader(TFileBuffer& Stream) override;  // adds Tables (8 bytes)
  // Text as a counted 8-bit string for types 1 and 11, RealValue (8 bytes) for type 3.
  void SaveValue(TFileBuffer& Stream) override;
  void LoadValue(TFileBuffer& Stream) override;
};

// A hidden aggregate variable: a Real value and what the interpreter accumulates for it.
class TVmxDefVariable : public TVmxSingleVariable {
  FW_CLASS(TVmxDefVariable, TVmxSingleVariable)
 public:
  using TVmxSingleVariable::TVmxSingleVariable;
  bool HasValue = false;
  Double Total = 0;
  Double Count = 0;
};

class TVmxArrayVariable : public TVmxVariable {
  FW_CLASS(TVmxArrayVariable, TVmxVariable)
 public:
  // Data is zero-filled, of Desc.DataSize bytes (recomputed with MakeDimDesc when the given sizes
  // do not fit the type). Raises EVmxIncompatibleTypes for a description MakeDimDesc refuses.
  TVmxArrayVariable(std::string_view AName, Byte AModule, SmallInt ADataType, const TVmxDimDesc& ADesc);
  ~TVmxArrayVariable() override;

  Byte* Data = nullptr;
  TVmxDimDesc Desc;

  Integer ElementCount() const;
  // Element I (0-based, row-major) of a string array; nil when out of range or not set.
  PShortStr& StringAt(Integer I);
  Double RealAt(Integer I) const;
  void SetRealAt(Integer I, Double X);
  // Frees the strings of a string array, else zero-fills Data.
  void Clear();
  void SaveHeader(TFileBuffer& Stream) override;  // adds the 52-byte description
};

// ---- Procedures and local declarations -----------------------------------------------------------

struct TVmxLocalDecl {
  std::string Name;
  SmallInt DataType = 0;
  bool ByRef = false;
  Byte DimCount = 0;
  TVmxTableSet Tables = 0;
  std::vector<Word> Instances;  // variable numbers of the active calls, newest last
  TVmxDimDesc Dims;
};

struct TVmxProcedure {
  std::string Name;
  Word Module = 0;
  std::vector<TVmxLocalDecl> Decls;  // the parameters first
  Word ParamCount = 0;
  std::string CodeText;
  SmallInt ResultType = 0;
};

// Parameter block of AddVariable.
struct VarInitRec {
  std::string Name;
  Byte Aggregate = 0;
  Byte DeclaredOnly = 0;
  Byte DimCount = 0;
  SmallInt DataType = 0;
  TVmxTableSet Tables = 0;
  const TVmxDimDesc* Dims = nullptr;
};

// ---- The variable table --------------------------------------------------------------------------

class TVmxVariables : public TVmxVariablesBase {
  FW_CLASS(TVmxVariables, TVmxVariablesBase)
 public:
  using TObjectHook = std::function<void(Integer Handle, bool AddRef)>;
  using TEvaluateHook = std::function<SmallInt(const std::string& Code, Byte Mode, Word& ScanLevel,
                                               TVmxVariant& Value, Integer ScanCount,
                                               TVmxScanSlots ScanSlots)>;

  TVmxVariables(TVmxStack* AStack, TVmxSorter* ASorter);
  ~TVmxVariables() override;
  TVmxVariables(const TVmxVariables&) = delete;
  TVmxVariables& operator=(const TVmxVariables&) = delete;

  TObjectHook ObjectHook;
  TEvaluateHook EvaluateHook;
  TVmxStack* Stack;
  TVmxSorter* Sorter;
  Word HighVar = 1;
  Word PredefCount = PredefinedVarCount;
  Word FrameBase = 0;
  Word FrameLimit = 0;
  Word CurrentModule = 1;
  bool NoAssign = false;
  bool KeepError = false;
  bool UseCurrentModule = false;
  // Re-entry counter of the aggregate accumulation (kept for the interpreter).
  Integer AggregateDepth = 0;

  // ---- Contexts ----
  void PushContext();
  void PopContext();
  Integer ContextDepth() const { return static_cast<Integer>(FSaved.size()); }
  void FreeFrameVariables();

  // ---- Creating and declaring ----
  // The new entry number; 0 when the table holds 512 variables already or the array cannot be
  // allocated (callers report 53 for a full table).
  Word AddVariable(const VarInitRec& Init);
  Word CreateVariable(std::string_view Name, const TVmxDimDesc* DimsDesc, Integer TablesLo,
                      Integer TablesHi, SmallInt DataType, Byte DimCount, Byte DeclaredOnly,
                      Byte Aggregate);
  Word DeclareVariable(SmallInt ProcNo, std::string_view Name, Word VarNo);
  SmallInt InstantiateLocals(std::vector<TVmxLocalDecl>& Decls, bool IsCall);
  void PopLocalInstances(std::vector<TVmxLocalDecl>& Decls);
  // Entry Index shares the object of entry Source without owning it.
  void SetEntryObject(Word Index, Word Source);

  // ---- Procedures and modules (for a script loader) ----
  // The new procedure's number; 0 when 512 are registered.
  Word AddProcedure(std::string_view Name, Word Module, Word ParamCount, std::string_view CodeText,
                    SmallInt ResultType);
  TVmxProcedure* Procedure(Word No);
  Word ProcCount() const { return static_cast<Word>(FProcedures.size()); }
  // The new module's number; 0 when 32 are registered.
  Word AddModule(std::string_view Name);
  Word ModuleCount() const { return static_cast<Word>(FModules.size()); }

  // ---- Lookup ----
  Word AbsoluteVarNo(Word VarNo) const;
  Word FindVariable(std::string_view Name) const;
  Word FindPredefined(std::string_view Name) const;
  Word FindProcedure(std::string_view Name) const;
  std::string ProcedureName(Word No) const;
  void SplitQualifiedName(std::string_view Name, SmallInt& Module, std::string& Bare) const;
  bool IsDefined(Word VarNo) const;
  bool IsConstantVar(Word VarNo) const;
  bool IsConstant(Word VarNo) const { return IsConstantVar(VarNo); }
  bool IsArray(Word VarNo) const;
  bool IsAggregateVar(Word VarNo) const;
  SmallInt VarType(Word Index) const;
  void NameOf(Word VarNo, SmallInt& DataType, std::string& Name) const;
  TVmxTableSet TablesOf(Word VarNo) const;
  TVmxVariable* EntryObject(Word Index) const;
  Byte EntryFlags(Word Index) const;
  Word VarCount() const { return HighVar; }

  // ---- Values ----
  SmallInt GetValue(Word VarNo, Byte Mode, Word& ScanLevel, TVmxVariant& Value, Integer ScanCount,
                    TVmxScanSlots ScanSlots);
  SmallInt GetValueRaw(Word VarNo, Byte Mode, Word& ScanLevel, SmallInt& VType,
                       TVmxFieldBuffer& Buffer, Integer ScanCount, TVmxScanSlots ScanSlots);
  // Buffer in the field-buffer form of ValueType (1 length-prefixed text, 18 wide short string,
  // 3 Double, 32 and from 1000 up a Double handle, 16 a 32-bit integer, 2 a 16-bit integer; 11 a
  // length-prefixed code text: longer code goes through AssignCode).
  SmallInt AssignValue(Word VarNo, SmallInt ValueType, SmallInt Err, const Byte* Buffer);
  // Stores byte code of any length into a code variable (value type 11).
  SmallInt AssignCode(Word VarNo, const std::string& Code, SmallInt Err);
  SmallInt AssignVariant(Word VarNo, const TVmxVariant& Value, SmallInt Err);
  void SetErrorVariable(SmallInt Code) override;
  // A key part that names a variable: its raw value of kind 3 (the value in field-buffer form); -1
  // when the variable has no value (an undefined number, an error), so the key part stays empty.
  SmallInt KeyPartValue(Word VarNo, SmallInt& VType, TVmxFieldBuffer& Buffer) override {
    Word level = 0;
    return GetValueRaw(VarNo, 3, level, VType, Buffer, 0, TVmxScanSlots{}) == 0 ? SmallInt(0) : SmallInt(-1);
  }
  void SetPredefinedSmallInt(Word Index, SmallInt Value);

  // ---- Arrays and sets ----
  // Upper bound of dimension Dim (1-based); 0 for a variable that is no array or a Dim outside it.
  Integer ArrayBound(Integer Dim, Word VarNo) const;
  Byte* ArrayData(Word VarNo) const;
  Integer ArrayDataSize(Word VarNo) const;
  Integer DimCount(Word VarNo) const;
  // The element's type (1, 3 or 33) with P at its storage, or a negated error: -25 undefined,
  // -44 not an array, -81 an element outside the data (P then at Data). Indexes has DimCount values.
  SmallInt ArrayElement(Word VarNo, bool Bounded, Byte*& P, const Integer* Indexes);
  // Bit RecNo of a mark-set array: -1 outside the set.
  Integer MarkBit(Word VarNo, Integer RecNo) const;
  bool SetMarkBit(Word VarNo, Integer RecNo, bool Value);
  // 0, or 44 when Index is no array.
  SmallInt ClearArray(bool Do, Word Index);
  // Copy min(Size, DataSize) bytes of a Real or mark-set array; string arrays are not copied.
  Integer CopyArrayOut(Word Index, void* Buffer, Integer Size) const;
  Integer CopyArrayIn(Word Index, const void* Buffer, Integer Size);
  PTextLine ArrayAsLines(Word VarNo) const;
  void ArrayToMarks(Word Index, TVmxMarkList& List) const;
  void MarksToArray(Word Index, const TVmxMarkList& List);
  bool ArrayContains(Integer Value, Word VarNo) const;
  SmallInt SortArray(bool Do, Word Index, Integer Count);

  // ---- Column aliases ----
  void AddColumnAlias(std::string_view Name, std::string_view Code);
  void GetColumnAlias(std::string_view Name, std::string& Code) const;
  void ClearColumnAliases();

 private:
  struct TEntry {
    TVmxVariable* Obj = nullptr;
    Byte Flags = 0;
    bool Owned = false;  // False for declared-only entries and shared by-reference objects
  };
  struct TSavedContext;

  TEntry* EntryOf(Word VarNo);
  const TEntry* EntryOf(Word VarNo) const;
  TVmxSingleVariable* SingleOf(Word VarNo) const;
  TVmxArrayVariable* ArrayOf(Word VarNo) const;
  void FreeEntry(TEntry& E);
  void CreatePredefined();
  SmallInt StoreValue(TVmxSingleVariable& V, SmallInt ValueType, const Byte* Buffer,
                      const std::string* Code, const TVmxVariant* Variant);
  SmallInt SortStrings(PShortStr* Data, Integer Last);

  TEntry FEntries[2 * MaxVariables + 1];  // index 0 unused
  std::vector<TVmxProcedure> FProcedures;
  std::vector<std::string> FModules;
  TStringList FAliases;
  std::vector<std::unique_ptr<TSavedContext>> FSaved;
};

// Installs the factory through which every new TVmxServices creates its variables.
void InstallVmxVariablesFactory();
