// The base of the script machine.
//
//   TStack               a fixed 64 KB stack of typed value cells on which the interpreter passes
//                        arguments to members of object classes.
//   TVmxCoder            the compiler interface (the session's TVmxCoreCoder implements it) with the
//                        lookups of registered class members it shares.
//   TVmxSolver           the interpreter interface (TVmxCoreSolver implements it) with the instances
//                        of registered classes and the calls into them.
//   TEasyObjectClasses   the process-wide registry of object classes: the extension point through
//                        which a host adds object types and function libraries to the language.
//                        The engine itself registers none. Class identifiers are 1000 + the 0-based
//                        position; a class with an empty name is a function library.
//
// Stack cells, from low to high address:
//   16-bit value, 32-bit value (Integer, object handle), 64-bit value (a Double's bits)
//   short text:  a 256-byte block (characters, a zero byte), u32 block size 256, u32 text length on top
//   line text:   the joined lines, a zero byte, padded to at least 256 bytes; u32 block size, and the
//                same value again on top
//   by-reference argument: a u16 variable number below the value cell it belongs to
// Cells are not aligned; read them only through the accessors.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/language/VmxText.h"
#include "engine/storage/VmxIndexFile.h"
#include "engine/storage/VmxServices.h"
#include "engine/storage/VmxVariant.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

// ---- Member signatures and call arguments ----------------------------------------------------------

struct TEasySignatureEntry {
  Byte ByRef = 0;
  Integer ValueType = 0;  // type codes of the language; 1000 and up: a registered class
};
// Element 0 is the result, elements 1.. the parameters.
using TEasyMemberSignature = std::vector<TEasySignatureEntry>;

struct TMemberAttributes {
  std::string Name;
  std::string Alias;     // a second name accepted on input
  bool IsMethod = false;  // compiled as a method call, else as a property
  TEasyMemberSignature Signature;
  Integer Reserved = 0;
};

// One argument of a member call. Value points at the value cell on the stack (nil for no value),
// Length at the 32-bit length word of a text. Mode 'V' by reference, ' ' by value; Kind 'I' 32-bit
// integer or object, 'R' Double, 'S' text, ' ' no value.
struct TEasyArg {
  char Mode = ' ';
  char Kind = ' ';
  Byte* Value = nullptr;
  Byte* Length = nullptr;
};
constexpr int MaxEasyArgs = 20;
// Entry 0 the result, entry 1 the object the member is called on, 2.. the parameters. Calls take
// the block by value.
struct TEasyArgs {
  TEasyArg Items[MaxEasyArgs];
};

// ---- The typed value stack -----------------------------------------------------------------------

FW_EXCEPTION(EEasyStackError, Exception)
FW_EXCEPTION(EEasyStackOverflow, EEasyStackError)
FW_EXCEPTION(EEasyStackUnderflow, EEasyStackError)

constexpr Integer EasyStackCapacity = 65536;
constexpr Integer EasyTextBlockSize = 256;

class TStack : public TObject {
  FW_CLASS(TStack, TObject)
 public:
  TStack();
  ~TStack() override;
  TStack(const TStack&) = delete;
  TStack& operator=(const TStack&) = delete;

  const Integer Capacity = EasyStackCapacity;

  void PushInt64(Integer Lo, Integer Hi);
  void PushWord(SmallInt Value);
  void PushInt(Integer Value);
  // A Double as its 8 bytes (a 64-bit cell).
  void PushReal(Double Value);
  void PushShortText(std::string_view S);  // at most 255 characters are kept
  // Lines that no longer fit (with their line end and the closing zero) are left out.
  void PushLines(const TTextLine* Lines);

  void PopInt64(Int64& Value);
  SmallInt PopWord(SmallInt& Value);
  void PopInt(Integer& Value);
  void PopReal(Double& Value);
  // Pops a text cell (short or line text); S gets at most 255 characters.
  void PopText(std::string& S);

  Byte* Base() const { return FBase; }
  Byte* Top() const { return FTop; }
  Integer Used() const { return static_cast<Integer>(FTop - FBase); }
  // Resets Top to a position saved before the pushes of a call; a position outside the block
  // raises EEasyStackError.
  void SetTop(Byte* P);

  // Fills argument descriptors for a call whose result cell, object handle and parameter cells were
  // pushed in that order. Raises EEasyStackError for a signature the stack does not carry (more
  // than 18 parameters, a type without a cell form, cells missing below Top).
  void BuildArgs(const TEasyMemberSignature& Signature, TEasyArgs& Args);

 private:
  void Need(Integer Size);        // overflow check for a push of Size bytes
  void Have(Integer Size) const;  // underflow check for a pop of Size bytes
  void PushBytes(const void* P, Integer Size);
  void PopBytes(void* P, Integer Size);
  Byte* FBase;
  Byte* FTop;
};

// ---- Members of object classes -------------------------------------------------------------------

// Reading and writing argument cells (unaligned, little-endian as pushed).
Integer EasyArgInt(const TEasyArg& A);
void SetEasyArgInt(const TEasyArg& A, Integer Value);
Double EasyArgReal(const TEasyArg& A);
void SetEasyArgReal(const TEasyArg& A, Double Value);
std::string EasyArgText(const TEasyArg& A);
// Stores up to 255 characters into the text block (zero-terminated) and its length word.
void SetEasyArgText(const TEasyArg& A, std::string_view S);

// An instance of a registered class.
class TEasyObject : public TObject {
  FW_CLASS(TEasyObject, TObject)
 public:
  SmallInt ClassId = 0;
  SmallInt Handle = 0;  // position in the solver's instance list + 1
  // Member MemberNo (1-based) with its arguments; Assign is 1 for a property assignment. The
  // meaning of Flag and of the result is the class's own.
  virtual Integer Call(Integer MemberNo, TEasyArgs Args, Byte Flag, Byte Assign) = 0;
};

// A class record. The registry does not own it; the host keeps it alive while sessions run.
class TEasyObjectClass : public TObject {
  FW_CLASS(TEasyObjectClass, TObject)
 public:
  std::string Name;         // empty: a function library
  std::string Description;  // the record's second name; free for the host
  std::vector<TMemberAttributes> Members;  // member n is Members[n - 1]

  // The class's virtual constructor.
  virtual TEasyObject* NewInstance() = 0;
  Integer MemberCount() const { return static_cast<Integer>(Members.size()); }
  // A copy of member No (1-based); an empty record for a number out of range.
  void Member(Integer No, TMemberAttributes& Attr) const;
};

class TEasyObjectClasses : public TObject {
  FW_CLASS(TEasyObjectClasses, TObject)
 public:
  // Appends a class; its identifier (1000 + position). Register before sessions open.
  Integer RegisterClass(TEasyObjectClass* C);
  // Removes every class record from the list (the records are not freed).
  void Clear() { FList.clear(); }
  // Identifier of the first class with that name (CompareText), 0 when none.
  Integer FindClass(std::string_view Name) const;
  // The class of identifier Id, nil when Id is not registered.
  TEasyObjectClass* ClassById(Integer Id) const;
  Integer ClassCount() const { return static_cast<Integer>(FList.size()); }
  bool GetMemberAttributes(Integer ClassId, Integer MemberNo, TMemberAttributes& Attr) const;

 private:
  std::vector<TEasyObjectClass*> FList;
};

// The process-wide registry.
TEasyObjectClasses& ObjectClasses();

constexpr Integer FirstClassId = 1000;

// ---- The compiler interface ----------------------------------------------------------------------

// Result of parsing a definition "Name = expression".
struct SourceVarRec {
  std::string Name;
  std::string Code;
  Integer Pos = 0;
  SmallInt VType = 0;
  Word VarNo = 0;
  TVmxTableSet Tables = 0;
  SmallInt Err = 0;
  SmallInt EvalErr = 0;
};

// Key part descriptions: 256 entries of a table slot followed by a 5-byte key part; an expression
// key stores its text after the first entry.
constexpr int KeyDescEntrySize = 1 + KeyPartSize;
constexpr int KeyDescEntries = 256;
struct TVmxKeyDescription {
  Byte Bytes[KeyDescEntries * KeyDescEntrySize] = {};
};

class TVmxCoder : public TObject {
  FW_CLASS(TVmxCoder, TObject)
 public:
  // Resolves a name written after "@"; may be empty.
  std::function<Word(const std::string& Name)> NameHook;
  Word Scope = 0;
  bool MergeVarTables = true;
  TVmxTableSet LinkTables = 0;

  virtual bool SameCode(TRelationHandle Handle, const std::string& TextA, const std::string& TextB) = 0;
  virtual SmallInt CompileAt(SmallInt ObjectClass, TRelationHandle DefaultHandle, Integer& Pos,
                             const WideString& Text, TVmxTableSet& Tables, std::string& Code) = 0;
  virtual Word DefineInline(const std::string& Text, TVmxTableSet& Tables, SmallInt& Err) = 0;
  virtual void ParseDefinition(const std::string& Text, std::unique_ptr<SourceVarRec>& Rec) = 0;
  virtual SmallInt Compile(SmallInt ObjectClass, TRelationHandle DefaultHandle, const WideString& Text,
                           TVmxTableSet& Tables, std::string& Code) = 0;
  virtual SmallInt KeyDescription(const std::string& Text, Byte Slot, TVmxKeyDescription& Parts,
                                  TVmxTableSet Allowed) = 0;
  virtual SmallInt KeyParts(const std::string& Text, Byte Slot, TVmxKeyDesc& Parts) = 0;
  virtual void Listing(const std::string& Code, Integer StartPos, std::string& Text, SmallInt& MarkOut,
                       Integer MarkPos) = 0;
  virtual void ReportRunError(SmallInt Err, const std::string& Code, bool Force, SmallInt MarkPos,
                              Integer StartPos) = 0;
  virtual void ReportRunErrorOnce(SmallInt Err, const std::string& Code, SmallInt MarkPos,
                                  Integer StartPos) = 0;

  // Appends Op and the 16-bit little-endian Value.
  static void AppendOp3(std::string& Code, Byte Op, Word Value);
  // Code := the field reference 185, Slot, FieldNo (16-bit little-endian).
  static void FieldRefCode(Byte Slot, SmallInt FieldNo, std::string& Code);
  // A member of a function library whose Name or Alias equals Name (case-insensitive), encoded as
  // (class identifier - 1000) * 100 + its 0-based index; 0 when none. The first member of the first
  // library encodes to 0 as well and so is never reported.
  static Word FindClassFunction(std::string_view Name);
  // 1-based number of the first member of ClassId named Name (or aliased); 0 when none.
  static Word FindMember(SmallInt ClassId, std::string_view Name);
  static void GetMemberAttributes(SmallInt ClassId, SmallInt MemberNo, TMemberAttributes& Attr);
  static bool IsValidMember(SmallInt ClassId, SmallInt MemberNo);
};

// ---- The interpreter interface -------------------------------------------------------------------

// Runs the code text of a user procedure: (user data, current object, code text, result cell).
using TProcCallHook = void (*)(void* UserData, SmallInt SelfObject, const std::string& CodeText,
                               TVmxVariant& Result);
// Receives the text of a dot command (user data, text).
using TDotCommandHook = void (*)(void* UserData, const std::string& Text);

// A linked-table scan: ScanCount + 1 table slots, or none for ScanCount -1.
using TVmxScanSlots = const Byte*;

class TVmxSolver : public TObject {
  FW_CLASS(TVmxSolver, TObject)
 public:
  // Creates the stack and one instance of every function library in the registry.
  explicit TVmxSolver(Word ASessionNo);
  ~TVmxSolver() override;
  TVmxSolver(const TVmxSolver&) = delete;
  TVmxSolver& operator=(const TVmxSolver&) = delete;

  Word SessionNo;
  TStack* Stack;
  bool ExecEnabled = false;
  bool RangeEnabled = false;
  TProcCallHook ProcCallHook = nullptr;
  void* ProcCallData = nullptr;
  TDotCommandHook DotCommandHook = nullptr;
  void* DotCommandData = nullptr;
  SmallInt ProcError = 0;
  TVmxVariant ResultCell;
  bool StopRequested = false;
  bool DirtyWatch = false;

  virtual Byte GetRangeKind() = 0;
  virtual void AccumulateAggregates(Integer Flags, Integer Tables) = 0;
  // As Rows calls of AccumulateAggregates over the same current row.
  virtual void AccumulateAggregatesOver(Integer Flags, Integer Tables, Integer Rows) {
    for (Integer i = 0; i < Rows; ++i) AccumulateAggregates(Flags, Tables);
  }
  virtual void ResetAggregates(Byte Group, bool All, Integer Flags, Integer Tables) = 0;
  virtual SmallInt EvaluateToResult(const std::string& Code, SmallInt& VType) = 0;
  virtual SmallInt EvaluateTo(const std::string& Code, TVmxVariant& Value) = 0;
  virtual SmallInt EvaluateToBuffer(SmallInt SelfObject, const std::string& Code, SmallInt& VType,
                                    TVmxFieldBuffer& Buffer, Byte Mode, Integer& Pos) = 0;
  virtual SmallInt Evaluate(SmallInt SelfObject, const std::string& Code, Word& ScanLevel,
                            TVmxVariant& Value, Integer ScanCount, TVmxScanSlots ScanSlots, Byte Mode,
                            Integer& Pos) = 0;
  virtual SmallInt TypeOfExpression(SmallInt SelfObject, const std::string& Code, Integer ScanCount,
                                    TVmxScanSlots ScanSlots) = 0;
  virtual SmallInt EvaluateCallback(const std::string& Code, Byte Mode, Word& ScanLevel,
                                    TVmxVariant& Value, Integer ScanCount, TVmxScanSlots ScanSlots) = 0;
  virtual void ClearRangeKind() = 0;
  virtual bool SolveCondition(const std::string& Code, Byte Mode, Word& ScanLevel, SmallInt& Error,
                              Integer ScanCount, TVmxScanSlots ScanSlots) = 0;
  virtual SmallInt RunCondition(const std::string& Code, Byte Mode) = 0;
  virtual Integer ParseNumberRef(Integer& Pos, const std::string& Text) = 0;

  // Creates an instance of the class and returns its handle; 0 for an unregistered class.
  Integer CreateInstance(SmallInt ClassId);
  // Identifier of the first registered class with that name, 0 when none.
  SmallInt FindClass(std::string_view Name) const;
  TEasyObject* InstanceOfClass(SmallInt ClassId) const;
  // Class identifier of an instance; 0 for a handle outside 1..count.
  SmallInt ClassOfInstance(Integer Handle) const;
  Integer InstanceCount() const { return static_cast<Integer>(FInstances.size()); }
  // Member (Code mod 100) + 1 of the library instance of class (Code div 100) + 1000. 0 when there
  // is no such instance or member.
  Integer CallClassFunction(SmallInt Code, TEasyArgs Args, Byte Flag);
  Integer CallMember(Integer Handle, Integer MemberNo, Byte Flag, TEasyArgs Args);
  Integer AssignMember(Integer Handle, Integer MemberNo, Byte Flag, TEasyArgs Args);
  void ClassFunctionAttributes(SmallInt Code, TMemberAttributes& Attr) const;
  void MemberAttributes(SmallInt ClassId, SmallInt MemberNo, TMemberAttributes& Attr) const;
  static void NotImplementedText(std::string& S) { S = "Not yet implemented."; }

 private:
  Integer CallInstance(Integer Handle, Integer MemberNo, Byte Flag, const TEasyArgs& Args,
                       Byte Assign);
  std::vector<std::unique_ptr<TEasyObject>> FInstances;
};
