// The native language's compiler (TVmxCoreCoder) and interpreter (TVmxCoreSolver).
//
// Every session owns one of each. The coder turns source text into byte code in a single pass: it
// keeps the infix order of the source (brackets, operators and separators are copied), types the
// literals and resolves names into references to fields, tables, variables and built-ins. The
// solver evaluates that byte code by recursive descent at run time, so precedence is the solver's.
//
// Byte code: a string of opcode bytes, each followed by its little-endian operands (see the op*
// constants below). Positions are 1-based. There is no header and no terminator: an evaluation
// starts at a position and stops at the first byte that cannot continue the expression.
//
// Values are TVmxVariant cells: texts are WideString (18), numbers, counts and truth values Real
// (3); -1 is no value (NULL). An evaluation's error is 0, -1 (not decidable in this mode: only
// modes 0 and 2 produce it) or a positive engine error number; the first error wins.
//
// Both reach the session's tables through TVmxTableAccess (SessionTables) and its variables and
// error state through the session's TVmxServices.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/language/Vmx02.h"
#include "engine/language/VmxTableAccess.h"
#include "engine/language/VmxVars.h"
#include "engine/storage/VmxServices.h"
#include "engine/storage/VmxVariant.h"

// ---- Opcodes -------------------------------------------------------------------------------------
constexpr Byte opOpen = 40;
constexpr Byte opClose = 41;
constexpr Byte opMul = 42;
constexpr Byte opAdd = 43;
constexpr Byte opComma = 44;
constexpr Byte opSub = 45;
constexpr Byte opDot = 46;
constexpr Byte opDivide = 47;
constexpr Byte opWidth = 58;
constexpr Byte opDecimals = 59;
constexpr Byte opNull = 63;
constexpr Byte opNumber = 64;
constexpr Byte opWideText = 65;
constexpr Byte opWord = 66;
constexpr Byte opByte = 67;
constexpr Byte opTableNo = 68;
constexpr Byte opFixedWidth = 70;
constexpr Byte opHostName = 72;
constexpr Byte opBracket = 91;
constexpr Byte opOr = 92;
constexpr Byte opBracketClose = 93;
constexpr Byte opNot = 126;
constexpr Byte opBetween = 127;
constexpr Byte opLess = 128;
constexpr Byte opLessEqual = 129;
constexpr Byte opEqual = 130;
constexpr Byte opNotEqual = 131;
constexpr Byte opGreaterEqual = 132;
constexpr Byte opGreater = 133;
constexpr Byte opHas = 134;
constexpr Byte opLike = 135;
constexpr Byte opSimilar = 136;
constexpr Byte opIn = 138;
constexpr Byte opMod = 153;
constexpr Byte opDiv = 154;
constexpr Byte opObjectVar = 181;
constexpr Byte opMethod = 182;
constexpr Byte opProperty = 183;
constexpr Byte opField = 185;
constexpr Byte opDateFn = 200;
constexpr Byte opTextFn = 201;
constexpr Byte opMathFn = 202;
constexpr Byte opTableFn = 203;
constexpr Byte opFileFn = 204;
constexpr Byte opText2Fn = 206;
constexpr Byte opMiscFn = 207;
constexpr Byte opFontFn = 209;
constexpr Byte opPrint = 210;
constexpr Byte opAll = 211;
constexpr Byte opChoice = 213;
constexpr Byte opPositions = 214;
constexpr Byte opNLoop = 215;
constexpr Byte opSel = 216;
constexpr Byte opLink = 217;
constexpr Byte opExists = 218;
constexpr Byte opLinkCount = 219;
constexpr Byte opLinkSum = 225;
constexpr Byte opCallProc = 226;
constexpr Byte opDefault = 226;  // the name-table word Default shares the byte; two zero bytes follow
constexpr Byte opExtCall = 231;
constexpr Byte opClassFn = 232;
constexpr Byte opSum = 240;
constexpr Byte opMax = 241;
constexpr Byte opMin = 242;
constexpr Byte opCount = 243;
constexpr Byte opAvg = 244;
constexpr Byte opZSum = 245;
constexpr Byte opZCount = 246;
constexpr Byte opExecMacro = 247;
constexpr Byte opFields = 248;
constexpr Byte opBodyLen = 250;
constexpr Byte opArrayElem = 251;
constexpr Byte opSkip = 252;
constexpr Byte opAssign = 253;
constexpr Byte opLinkPath = 254;
constexpr Byte opVar = 255;

// Evaluation modes.
constexpr Byte ModeAnalysis = 0;  // no record: constants and range derivation only
constexpr Byte ModePreTest = 2;   // before a record is read: fields from the current key
constexpr Byte ModeFull = 3;      // against the current record(s)

// Deepest nesting of factors and conditions an evaluation accepts (error 60 beyond): byte code
// from a damaged or hostile source must not exhaust the machine stack.
constexpr Integer MaxEvalDepth = 200;

// Range kinds derived from conditions.
constexpr Byte RangeNone = 0;
constexpr Byte RangeOneBound = 1;
constexpr Byte RangeBetween = 2;
constexpr Byte RangePrefix = 3;
constexpr Byte RangeEqual = 4;

// Module hooks of ExecMacro: (session, module name) -> the module is available; and its release.
// Never assigned by the engine; a host may.
using TExecMacroModuleHook = std::function<bool(SmallInt SessionNo, const std::u16string& Name)>;
using TExecMacroReleaseHook = std::function<void(SmallInt SessionNo)>;
extern TExecMacroModuleHook ExecMacroModuleHook;
extern TExecMacroReleaseHook ExecMacroReleaseHook;

// Host hooks of the built-in functions, process-wide. The engine installs none of them; a host
// may. Without a hook a function yields 0 or the empty text.
struct TVmxLanguageHooks {
  std::function<SmallInt(SmallInt SessionNo, const std::string& Text)> Compile;  // Compile
  std::function<std::string(Integer Index)> ParamStr;                          // ParamStr
  std::function<SmallInt(const std::string& Text)> Print;                      // Print
  std::function<SmallInt(SmallInt SessionNo, const TTextLine* Lines)> RunProgram;  // ExecProg
  std::function<SmallInt(Integer X, Integer Y)> GotoXY;                         // GotoXY
  std::function<SmallInt()> WhereX, WhereY;                                     // WhereX, WhereY
  std::function<std::string()> ComputerName;                                    // NetId
  std::function<SmallInt(const std::string& Text)> GetPara;                    // GetPara
  std::function<SmallInt(const std::string& Text)> InitFont;                   // InitFont
  // PlaySound: the sound (a cursor on the table's current record) and the blob field's name.
  std::function<SmallInt(SmallInt Sound, const std::string& FieldName)> PlaySound;
  // Memo2Html: the table, the memo's field number and the five texts.
  std::function<SmallInt(TRelationHandle Table, SmallInt FieldNo, const std::string* Texts)> MemoToHtml;
};
extern TVmxLanguageHooks VmxLanguageHooks;

// Writes the record buffer of Rel over its current record, the stored record giving the old image
// (Option: the post's edit-lock test). 36 without the right to modify; else the post's result.
class TVmxRelation;
Integer PostRecordInPlace(TVmxRelation& Rel, bool Option);

// ---- The compiler --------------------------------------------------------------------------------

class TVmxCoreCoder : public TVmxCoder {
  FW_CLASS(TVmxCoreCoder, TVmxCoder)
 public:
  explicit TVmxCoreCoder(SmallInt ASessionNo);

  SmallInt SessionNo;
  bool EnumContext = false;  // a nested list after an enumeration field is being compiled
  Byte EnumSlot = 0;
  Word EnumField = 0;
  bool InList = false;  // a bracketed list after "in" is being compiled

  bool SameCode(TRelationHandle Handle, const std::string& TextA, const std::string& TextB) override;
  // Compiles Text from Pos; Pos returns where the pass stopped. 0 or the negated error number.
  SmallInt CompileAt(SmallInt ObjectClass, TRelationHandle DefaultHandle, Integer& Pos,
                     const WideString& Text, TVmxTableSet& Tables, std::string& Code) override;
  Word DefineInline(const std::string& Text, TVmxTableSet& Tables, SmallInt& Err) override;
  void ParseDefinition(const std::string& Text, std::unique_ptr<SourceVarRec>& Rec) override;
  SmallInt Compile(SmallInt ObjectClass, TRelationHandle DefaultHandle, const WideString& Text,
                   TVmxTableSet& Tables, std::string& Code) override;
  SmallInt KeyDescription(const std::string& Text, Byte Slot, TVmxKeyDescription& Parts,
                          TVmxTableSet Allowed) override;
  SmallInt KeyParts(const std::string& Text, Byte Slot, TVmxKeyDesc& Parts) override;
  // Byte code back to text (at most 255 characters). MarkOut := the length of the text produced
  // before the operation at MarkPos.
  void Listing(const std::string& Code, Integer StartPos, std::string& Text, SmallInt& MarkOut,
               Integer MarkPos) override;
  void ReportRunError(SmallInt Err, const std::string& Code, bool Force, SmallInt MarkPos,
                      Integer StartPos) override;
  void ReportRunErrorOnce(SmallInt Err, const std::string& Code, SmallInt MarkPos,
                          Integer StartPos) override;

  // The first Enum field of the table (with storage) that has a value named Name: FieldNo and
  // Value, FieldNo 0 when none.
  void FindEnumInTable(Byte Slot, Word& FieldNo, const std::u16string& Name, SmallInt& Value);
  TVmxServices* CoderServices() const;

 private:
  // While a {Name = ...} definition inside a text is compiled: the table that text is compiled
  // for, which the definition's names refer to (a definition compiled on its own uses the
  // session's current table).
  bool FHasDefinitionHandle = false;
  TRelationHandle FDefinitionHandle = 0;

  struct TState;
  void CompileName(TState& St, bool Reduced);
  bool CompileFieldOrPath(TState& St, const std::u16string& Name);
  void CompileNumber(TState& St);
  void CompileBracketFunction(TState& St);
  void CompileWidthSuffix(TState& St);
  TVmxVariables* Vars() const;
  void ListCode(const std::string& Code, Integer StartPos, Integer EndPos, std::string& Text,
                SmallInt& MarkOut, Integer MarkPos, bool& Marked);
};

// ---- The interpreter -----------------------------------------------------------------------------

class TVmxCoreSolver : public TVmxSolver {
  FW_CLASS(TVmxCoreSolver, TVmxSolver)
 public:
  explicit TVmxCoreSolver(SmallInt ASessionNo);
  ~TVmxCoreSolver() override;

  SmallInt Error = 0;
  Byte Mode = ModeFull;
  // The running expression's byte code: a view of the caller's string, which outlives the
  // evaluation (evaluations nest; each restores the view it found).
  std::string_view Code;
  Integer Pos = 1;
  Byte RangeKind = 0;
  // While set, the analysis only lists the fields it would bound (RangeFields) and bounds none.
  std::vector<SmallInt>* RangeFieldSink = nullptr;
  std::string FormArgs[5];
  bool InSetFunction = false;
  std::string Note;
  std::string Note2;
  std::string_view CondCode;
  Integer CondPos = 1;
  Integer CondLen = 0;

  Byte GetRangeKind() override { return RangeKind; }
  void AccumulateAggregates(Integer Flags, Integer Tables) override {
    AccumulateAggregatesOver(Flags, Tables, 1);
  }
  void AccumulateAggregatesOver(Integer Flags, Integer Tables, Integer Rows) override;
  void ResetAggregates(Byte Group, bool All, Integer Flags, Integer Tables) override;
  SmallInt EvaluateToResult(const std::string& ACode, SmallInt& VType) override;
  SmallInt EvaluateTo(const std::string& ACode, TVmxVariant& Value) override;
  SmallInt EvaluateToBuffer(SmallInt SelfObject, const std::string& ACode, SmallInt& VType,
                            TVmxFieldBuffer& Buffer, Byte AMode, Integer& APos) override;
  SmallInt Evaluate(SmallInt SelfObject, const std::string& ACode, Word& ScanLevel,
                    TVmxVariant& Value, Integer ScanCount, TVmxScanSlots ScanSlots, Byte AMode,
                    Integer& APos) override;
  SmallInt TypeOfExpression(SmallInt SelfObject, const std::string& ACode, Integer ScanCount,
                            TVmxScanSlots ScanSlots) override;
  SmallInt EvaluateCallback(const std::string& ACode, Byte AMode, Word& ScanLevel, TVmxVariant& Value,
                            Integer ScanCount, TVmxScanSlots ScanSlots) override;
  void ClearRangeKind() override { RangeKind = 0; }
  bool SolveCondition(const std::string& ACode, Byte AMode, Word& ScanLevel, SmallInt& AError,
                      Integer ScanCount, TVmxScanSlots ScanSlots) override;
  SmallInt RunCondition(const std::string& ACode, Byte AMode) override;
  Integer ParseNumberRef(Integer& APos, const std::string& Text) override;

  // When Mode is not 3 and Error is 0: Error := -1 (not decidable).
  void MarkNonConstant();
  // 0 at or past the end of Code, 1 when an opField is next, else 2.
  Integer NextIsField() const;
  Integer NextFieldType();
  void ReadFieldRef(Byte& Slot, SmallInt& FieldNo);
  // A set function over linked records (opSel .. opLinkSum) and the scan of the current table
  // behind Link without linked tables.
  Double SetFunction(Byte Op, const std::string& CondText, Integer ScanCount, TVmxScanSlots ScanSlots,
                     TVmxTableSet Tables);
  SmallInt ScanCurrentTable(const std::string& CondText, Double& Result);
  // Side effects are allowed: ExecEnabled and full mode.
  bool Executing() const { return ExecEnabled && Mode == ModeFull; }
  void RequestStop() { StopRequested = true; }

 private:
  struct TScan {
    Word Level = 0;
    Integer Count = -1;
    TVmxScanSlots Slots = nullptr;
    SmallInt Self = 0;
  };
  TScan FScan;
  bool FNullSeen = false;
  Integer FDepth = 0;  // nesting of factors and conditions, across nested evaluations

  TVmxTableAccess* Tables() const;
  TVmxVariables* Vars() const;
  TVmxCoreCoder* Coder() const;
  SmallInt EvaluateView(SmallInt SelfObject, std::string_view ACode, Word& ScanLevel, TVmxVariant& Value,
                        Integer ScanCount, TVmxScanSlots ScanSlots, Byte AMode, Integer& APos);
  Byte CurrentSlot() const;
  void NoteScanStep(Byte Slot);
  static SmallInt CombineErrors(SmallInt Before, SmallInt After);
  void Combine(SmallInt E0);

  // Expression levels.
  void Additive(TVmxVariant& R);
  void Multiplicative(TVmxVariant& R);
  void Factor(TVmxVariant& R);
  void FactorOp(Byte Op, TVmxVariant& R);
  void VariableFactor(Byte Op, TVmxVariant& R);
  void FieldFactor(TVmxVariant& R);
  void LinkPathFactor(TVmxVariant& R);
  void ArrayFactor(TVmxVariant& R);
  void Selector(TVmxVariant& R);
  void CallProc(TVmxVariant& R);
  // Calls through the value stack: opClassFn (232), opExtCall (231), member kinds 233 (method),
  // 234 (method assignment), 235 (property).
  void StackCall(Byte Kind, TVmxVariant& R);
  void SetFunctionFactor(Byte Op, TVmxVariant& R);
  SmallInt FCurObject = 0;  // the object whose members opMethod and opProperty address

  // Reading operations shared by the built-ins.
  bool AtEnd() const { return Pos > static_cast<Integer>(Code.size()); }
  Byte Peek() const { return AtEnd() ? 0 : static_cast<Byte>(Code[static_cast<std::size_t>(Pos - 1)]); }
  bool Expect(Byte T);
  bool Argument(SmallInt T, TVmxVariant& A);
  bool OpenArg(SmallInt T, TVmxVariant& A);
  bool CommaArg(SmallInt T, TVmxVariant& A);
  bool OptArg(SmallInt T, TVmxVariant& A);
  bool CloseArgs();
  bool ReadU8(Byte& V);
  bool ReadU16(Word& V);
  bool ReadI32(Integer& V);

  // Built-in function groups.
  void DateFn(TVmxVariant& R);
  void TextFn(TVmxVariant& R);
  void MathFn(TVmxVariant& R);
  void Text2Fn(TVmxVariant& R);
  void MiscFn(TVmxVariant& R);
  // Functions over the open tables of the session (opTableFn).
  void TableFn(TVmxVariant& R);
  // The memo, blob and link-table functions of the miscellaneous group.
  void RecordFn(Byte Sub, TVmxVariant& R);
  // Text files of the script (opFileFn).
  void FileFn(TVmxVariant& R);
  void ChoiceFn(TVmxVariant& R);
  void NLoopFn(TVmxVariant& R);
  void PositionsFn(TVmxVariant& R);

  // Conditions.
  Byte CondOr(Integer Depth, Word& Pair);
  Byte CondAnd(Integer Depth, Word& Pair);
  Byte CondNot(Integer Depth, Word& Pair);
  Byte Comparison(Integer Depth, Word& Pair);
  bool InList(const TVmxVariant& L, const TVmxVariant& R, Byte RightFirst, Word& Level);
  void DeriveRange(SmallInt F, Byte Op, const TVmxVariant& L, const TVmxVariant& R,
                   const TVmxVariant& U);
  Integer CompareText(const std::u16string& A, const std::u16string& B) const;
  bool FAnalysis = false;
  std::u16string FirstLow, FirstHigh;  // bounds of the first key part, for the second
  Byte FS0 = 0;
};

// Creates the coder and the solver of a services object's session and hands them to the services;
// installs the solver as the evaluation hook of the session's variables.
void InstallLanguage(TVmxServices& Services);
