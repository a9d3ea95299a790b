// The interpreter of the native language: the expression levels and the factor opcodes.
#include <cmath>
#include <cstring>

#include "engine/language/VmxExpression.h"
#include "engine/language/VmxParse.h"
#include "engine/language/VmxRelationLanguage.h"
#include "engine/storage/VmxDataFile.h"
#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxRelationList.h"
#include "engine/storage/VmxStrings.h"
#include "framework/os/CodePage.h"

namespace {

// Script classes take the type numbers from vtVmxFirstScriptClass upwards, so one comparison
// covers them without a lookup.
bool IsObjectVType(SmallInt T) { return T == vtVmxObject || T >= vtVmxFirstScriptClass; }

// What the copy rule keeps of a bracketed value: empty, Real, memo reference, text and objects.
bool Copyable(SmallInt T) {
  return T == vtVmxEmpty || T == vtVmxReal || T == vtVmxMemo || T == vtVmxWideString || IsObjectVType(T);
}

void SetText(TVmxVariant& V, const std::u16string& S) { VmxVarSetWideStr(V, S); }

}  // namespace

// Wires the language into a session: the coder, the solver, the relations' language and the
// callback the variables use. The hook captures the raw Solver pointer, so the solver has to stay
// alive for as long as the variables object can call the hook.
void InstallLanguage(TVmxServices& Services) {
  auto* Coder = new TVmxCoreCoder(static_cast<SmallInt>(Services.SessionNo));
  Services.SetCoder(Coder);
  auto* Solver = new TVmxCoreSolver(static_cast<SmallInt>(Services.SessionNo));
  Services.SetSolver(Solver);
  // Relations compile their index key texts, expression keys and formulas with it.
  SetRelationLanguage(&LanguageForRelations());
  // The variables object must already be in Services here; with a null pointer or another class
  // the cast gives null and no hook is set.
  if (auto* V = dynamic_cast<TVmxVariables*>(Services.Variables)) {
    V->EvaluateHook = [Solver](const std::string& Code, Byte Mode, Word& ScanLevel, TVmxVariant& Value,
                               Integer ScanCount, TVmxScanSlots ScanSlots) {
      return Solver->EvaluateCallback(Code, Mode, ScanLevel, Value, ScanCount, ScanSlots);
    };
  }
}

TVmxCoreSolver::TVmxCoreSolver(SmallInt ASessionNo) : TVmxSolver(static_cast<Word>(ASessionNo)) {
  VmxVarInit(ResultCell);
}

TVmxCoreSolver::~TVmxCoreSolver() { VmxVarClear(ResultCell); }

// Looked up again on each call instead of being cached, so an access installed or removed by
// SetSessionTables takes effect at once. The answer is null when the session has none.
TVmxTableAccess* TVmxCoreSolver::Tables() const { return SessionTables(static_cast<SmallInt>(SessionNo)); }

TVmxVariables* TVmxCoreSolver::Vars() const {
  TVmxTableAccess* A = Tables();
  TVmxServices* Sv = A ? A->Services() : nullptr;
  return Sv ? dynamic_cast<TVmxVariables*>(Sv->Variables) : nullptr;
}

TVmxCoreCoder* TVmxCoreSolver::Coder() const {
  TVmxTableAccess* A = Tables();
  TVmxServices* Sv = A ? A->Services() : nullptr;
  return Sv ? Sv->Coder : nullptr;
}

Byte TVmxCoreSolver::CurrentSlot() const {
  TVmxTableAccess* A = Tables();
  return A ? TRelationList::SlotOf(A->CurrentHandle()) : Byte(0);
}

// Level keeps the highest scan step the expression refers to. With scan slots {4, 7} and Count 1,
// a field of slot 7 gives step 2, and a later field of slot 4 (step 1) leaves it at 2. The cap
// keeps the step within a Word.
void TVmxCoreSolver::NoteScanStep(Byte Slot) {
  const Integer S = ScanStepOf(FScan.Slots, FScan.Count, Slot, CurrentSlot());
  if (S > FScan.Level) FScan.Level = static_cast<Word>(std::min(S, 65535));
}

// Records "not decidable" for an analysis. A real error already found stays, and in ModeFull this
// does nothing.
void TVmxCoreSolver::MarkNonConstant() {
  if (Mode != ModeFull && Error == 0) Error = -1;
}

// Before is the error state ahead of an operand, After the state once it was evaluated. The first
// real error wins; "not decidable" (-1) only stands while no real error followed it, so an analysis
// still reports a fault that comes after an operand it could not decide.
SmallInt TVmxCoreSolver::CombineErrors(SmallInt Before, SmallInt After) {
  // For example (-1, 44) gives 44, (44, 56) stays 44 and (-1, 0) stays -1.
  if (Before > 0) return Before;
  if (After > 0) return After;
  if (Before == -1 || After == -1) return -1;
  return After != 0 ? After : Before;
}

void TVmxCoreSolver::Combine(SmallInt E0) { Error = CombineErrors(E0, Error); }

// ---- Entry points --------------------------------------------------------------------------------

SmallInt TVmxCoreSolver::Evaluate(SmallInt SelfObject, const std::string& ACode, Word& ScanLevel,
                                  TVmxVariant& Value, Integer ScanCount, TVmxScanSlots ScanSlots, Byte AMode,
                                  Integer& APos) {
  return EvaluateView(SelfObject, ACode, ScanLevel, Value, ScanCount, ScanSlots, AMode, APos);
}

// Runs one expression from APos and leaves APos behind it; whatever follows is left to the caller.
// Code becomes a view of the caller's bytes, so these must stay unchanged until the call returns.
SmallInt TVmxCoreSolver::EvaluateView(SmallInt SelfObject, std::string_view ACode, Word& ScanLevel,
                                      TVmxVariant& Value, Integer ScanCount, TVmxScanSlots ScanSlots, Byte AMode,
                                      Integer& APos) {
  // EvaluateHook can enter the solver again while an outer expression is half read. The outer
  // position, code, mode, error and scan are therefore kept in locals and put back at the end.
  const Byte SavedMode = Mode;
  const Integer SavedPos = Pos;
  const SmallInt SavedError = Error;
  const std::string_view SavedCode = Code;
  const TScan SavedScan = FScan;
  const bool SavedNull = FNullSeen;

  Mode = AMode;
  FieldNullable = false;
  FieldIsNull = false;
  FNullSeen = false;
  Code = ACode;
  // Positions count from 1, so the byte at Pos is Code[Pos - 1]; a start of 0 or less is taken as
  // 1.
  Pos = std::max<Integer>(APos, 1);
  Error = 0;
  // The level starts at 0, so the ScanLevel answered covers this expression and not the one around
  // it.
  FScan = TScan{0, ScanCount, ScanSlots, SelfObject};
  const Integer Start = Pos;

  TVmxVariant R;
  Additive(R);
  // Every reader stops at the end of the code, but an operation whose operands damaged code cuts
  // short may still step over it: the position answered stays inside the code, and the code was
  // not complete (error 41).
  const Integer End = static_cast<Integer>(Code.size()) + 1;
  if (Pos < 1 || Pos > End) {
    if (Error <= 0) Error = 41;
    Pos = Pos < 1 ? 1 : End;
  }
  // Reported before the outer state is restored, while Code and Pos still belong to the failing
  // expression. A mere -1 is not reported. The position is capped because the report takes a
  // SmallInt.
  if (Error > 0) {
    if (TVmxCoreCoder* C = Coder())
      C->ReportRunError(Error, std::string(Code), false, static_cast<SmallInt>(std::min(Pos, 32767)), Start);
  }
  Value = std::move(R);
  APos = Pos;
  ScanLevel = FScan.Level;
  const SmallInt Result = Error;
  const bool Null = FNullSeen;

  Mode = SavedMode;
  Pos = SavedPos;
  Error = SavedError;
  Code = SavedCode;
  FScan = SavedScan;
  // A null field seen in a nested evaluation also marks the outer one, whereas FieldIsNull tells
  // of the expression that just ended.
  FNullSeen = SavedNull || Null;
  FieldIsNull = Null;
  return Result;
}

// The value stays in ResultCell, and the next call overwrites it. A ScanCount of -1 means there is
// no scan list: ScanStepOf then compares slots with the current table.
SmallInt TVmxCoreSolver::EvaluateToResult(const std::string& ACode, SmallInt& VType) {
  Word L = 0;
  Integer P = 1;
  const SmallInt E = Evaluate(0, ACode, L, ResultCell, -1, nullptr, ModeFull, P);
  VType = ResultCell.VType;
  return E;
}

SmallInt TVmxCoreSolver::EvaluateTo(const std::string& ACode, TVmxVariant& Value) {
  Word L = 0;
  Integer P = 1;
  return Evaluate(0, ACode, L, Value, -1, nullptr, ModeFull, P);
}

SmallInt TVmxCoreSolver::EvaluateToBuffer(SmallInt SelfObject, const std::string& ACode, SmallInt& VType,
                                          TVmxFieldBuffer& Buffer, Byte AMode, Integer& APos) {
  TVmxVariant V;
  Word L = 0;
  const SmallInt E = Evaluate(SelfObject, ACode, L, V, -1, nullptr, AMode, APos);
  // The buffer is filled even when E reports an error, so callers have to check the result before
  // they use it.
  VmxVarToBuffer(V, VType, Buffer);
  return E;
}

SmallInt TVmxCoreSolver::TypeOfExpression(SmallInt SelfObject, const std::string& ACode, Integer ScanCount,
                                          TVmxScanSlots ScanSlots) {
  TVmxVariant V;
  Word L = 0;
  Integer P = 1;
  const SmallInt E = Evaluate(SelfObject, ACode, L, V, ScanCount, ScanSlots, ModeAnalysis, P);
  // An undecidable value may still have a known type, so -1 counts as success here. Real errors
  // come back negated, for example 44 as -44.
  return E == 0 || E == -1 ? V.VType : static_cast<SmallInt>(-E);
}

SmallInt TVmxCoreSolver::EvaluateCallback(const std::string& ACode, Byte AMode, Word& ScanLevel,
                                          TVmxVariant& Value, Integer ScanCount, TVmxScanSlots ScanSlots) {
  Integer P = 1;
  return Evaluate(0, ACode, ScanLevel, Value, ScanCount, ScanSlots, AMode, P);
}

// Reads a number behind a ':' and answers it plus one, which leaves 0 free for "no reference". The
// bytes ':', opByte, 5 give 6 and move APos by 3. APos moves only when a reference was read.
Integer TVmxCoreSolver::ParseNumberRef(Integer& APos, const std::string& Text) {
  const Integer Len = static_cast<Integer>(Text.size());
  if (APos < 1 || APos >= Len || Text[static_cast<std::size_t>(APos - 1)] != ':') return 0;
  const Byte Op = static_cast<Byte>(Text[static_cast<std::size_t>(APos)]);
  auto B = [&](Integer I) { return static_cast<Byte>(Text[static_cast<std::size_t>(I - 1)]); };
  if (Op == opByte && APos + 2 <= Len) {
    const Integer N = B(APos + 2);
    APos += 3;
    return N + 1;
  }
  if ((Op == opWord || Op == opVar) && APos + 3 <= Len) {
    // The low byte comes first: 0x2C, 0x01 is 300, so opWord answers 301.
    const Word W = static_cast<Word>(B(APos + 2) | (B(APos + 3) << 8));
    if (Op == opWord) {
      APos += 4;
      return W + 1;
    }
    TVmxVariables* V = Vars();
    if (!V) return 0;
    TVmxVariant Val;
    Word L = 0;
    // A variable serves as a reference only if it can be read without error and holds a Real;
    // otherwise APos stays on the ':'.
    if (V->GetValue(W, ModeFull, L, Val, -1, nullptr) != 0 || Val.VType != vtVmxReal) return 0;
    APos += 4;
    return RoundToInt32(Val.AsReal()) + 1;
  }
  return 0;
}

// Looks ahead without moving Pos: 0 at the end of the code, 1 before a field reference, 2 before
// anything else.
Integer TVmxCoreSolver::NextIsField() const {
  if (AtEnd()) return 0;
  return Peek() == opField ? 1 : 2;
}

// Expects Pos on the opField byte, with the slot and the two-byte field number behind it, and
// leaves Pos there. A reference cut short or a session without tables gives -1.
Integer TVmxCoreSolver::NextFieldType() {
  if (Pos + 3 > static_cast<Integer>(Code.size())) return -1;
  const Byte Slot = static_cast<Byte>(Code[static_cast<std::size_t>(Pos)]);
  const SmallInt F = static_cast<SmallInt>(static_cast<Byte>(Code[static_cast<std::size_t>(Pos + 1)]) |
                                           (static_cast<Byte>(Code[static_cast<std::size_t>(Pos + 2)]) << 8));
  TVmxTableAccess* A = Tables();
  return A ? A->GetColumnType(Slot, F) : -1;
}

// A reference that cannot be decoded comes back as slot 0 and field 0; no error is set here.
void TVmxCoreSolver::ReadFieldRef(Byte& Slot, SmallInt& FieldNo) {
  if (!DecodeFieldRef(Code, Pos, Slot, FieldNo)) {
    Slot = 0;
    FieldNo = 0;
  }
}

// ---- Reading operations --------------------------------------------------------------------------

bool TVmxCoreSolver::ReadU8(Byte& V) {
  if (AtEnd()) {
    // A missing byte replaces "not decidable" but not an earlier real error.
    if (Error <= 0) Error = 41;
    return false;
  }
  V = Peek();
  ++Pos;
  return true;
}

bool TVmxCoreSolver::ReadU16(Word& V) {
  if (Pos + 1 > static_cast<Integer>(Code.size())) {
    if (Error <= 0) Error = 41;
    // Pos goes behind the last byte so that the loops of the callers see AtEnd and stop, instead
    // of taking the leftover byte for an opcode.
    Pos = static_cast<Integer>(Code.size()) + 1;
    return false;
  }
  V = static_cast<Word>(static_cast<Byte>(Code[static_cast<std::size_t>(Pos - 1)]) |
                        (static_cast<Byte>(Code[static_cast<std::size_t>(Pos)]) << 8));
  Pos += 2;
  return true;
}

bool TVmxCoreSolver::ReadI32(Integer& V) {
  if (Pos + 3 > static_cast<Integer>(Code.size())) {
    if (Error <= 0) Error = 41;
    Pos = static_cast<Integer>(Code.size()) + 1;
    return false;
  }
  Cardinal U = 0;
  // Built from the highest byte down in an unsigned value, so no shift touches a sign bit. The
  // bytes FE FF FF FF become -2 in the final cast.
  for (int i = 3; i >= 0; --i) U = (U << 8) | static_cast<Byte>(Code[static_cast<std::size_t>(Pos - 1 + i)]);
  V = static_cast<Integer>(U);
  Pos += 4;
  return true;
}

// On a mismatch Pos stays on the unexpected byte and the error argument holds the byte that was
// wanted. The assignment to Error is unconditional, so callers with an error pending must not get
// here, as CloseArgs ensures for itself.
bool TVmxCoreSolver::Expect(Byte T) {
  if (!AtEnd() && Peek() == T) {
    ++Pos;
    return true;
  }
  Error = 56;
  std::string Arg(1, static_cast<char>(T));
  SetEngineErrorArgument(Arg);
  return false;
}

// Evaluates one argument and checks its type. T = 0 accepts every type, a Real parameter also
// takes a vtVmxObject value, and an object parameter takes script classes too.
bool TVmxCoreSolver::Argument(SmallInt T, TVmxVariant& A) {
  // Factor returns without touching its result at the end of the code or at the depth limit, so an
  // old value would otherwise pass for the argument.
  VmxVarClear(A);
  Additive(A);
  if (Error >= 1) return false;
  if (T == 0 || A.VType == T || (T == vtVmxReal && A.VType == vtVmxObject) ||
      (T == vtVmxObject && IsObjectVType(A.VType)))
    return true;
  // Analysis may leave a value empty where it cannot be known: that is not a type fault.
  if (Error == -1 && A.VType == vtVmxEmpty) return true;
  std::string From, To;
  TypeName(A.VType, From);
  TypeName(T, To);
  Error = 44;
  SetEngineErrorArgument(From + "->" + To);
  return false;
}

// The argument is not read when the opening token is missing, so error 56 stands.
bool TVmxCoreSolver::OpenArg(SmallInt T, TVmxVariant& A) { return Expect(opOpen) && Argument(T, A); }
bool TVmxCoreSolver::CommaArg(SmallInt T, TVmxVariant& A) { return Expect(opComma) && Argument(T, A); }

// False means either that no argument follows or that it failed; Error tells the two apart. A is
// assigned only on success, so a default the caller put there survives both cases.
bool TVmxCoreSolver::OptArg(SmallInt T, TVmxVariant& A) {
  if (Error >= 1 || AtEnd() || Peek() != opComma) return false;
  ++Pos;
  TVmxVariant Tmp;
  if (!Argument(T, Tmp)) return false;
  VmxVarAssign(A, Tmp);
  return true;
}

bool TVmxCoreSolver::CloseArgs() {
  // Without this check Expect would replace the real error with 56.
  if (Error >= 1) return false;
  return Expect(opClose);
}

// ---- Expression levels ---------------------------------------------------------------------------

void TVmxCoreSolver::Additive(TVmxVariant& R) {
  // Each further operand is folded into R, which makes the level left-associative: 10 - 3 - 2
  // becomes 7 and then 5.
  Multiplicative(R);
  while ((Error == 0 || Error == -1) && !AtEnd() && (Peek() == opAdd || Peek() == opSub)) {
    const Byte Op = Peek();
    ++Pos;
    // The state is kept before the operand is read because reading it may change Error; Combine
    // then merges the two.
    const SmallInt E0 = Error;
    TVmxVariant T;
    Multiplicative(T);
    // An operand left empty because it could not be decided is no type fault.
    const bool Undecided = (E0 == -1 || Error == -1) && (R.VType == vtVmxEmpty || T.VType == vtVmxEmpty);
    if (T.VType != R.VType && Error <= 0 && !Undecided) Error = 44;
    Combine(E0);
    if (Op == opAdd) {
      // The right operand picks the operation. An undecided, empty left side plus a text therefore
      // still yields a text type in analysis.
      if (T.VType == vtVmxWideString) {
        R.Text += T.Text;
        R.VType = vtVmxWideString;
      } else {
        const Double X = R.AsReal() + T.AsReal();
        if (!std::isfinite(X)) {
          // An overflow such as 1E308 + 1E308 leaves R empty; it becomes error 43 only in
          // ModeFull.
          VmxVarClear(R);
          if (Mode == ModeFull && Error <= 0) Error = 43;
        } else {
          VmxVarSetReal(R, X);
        }
      }
    } else {
      // Two texts pass the type comparison above, so subtracting them has to be refused here.
      if (T.VType == vtVmxWideString) {
        if (Error <= 0) Error = 44;
      } else {
        const Double X = R.AsReal() - T.AsReal();
        if (!std::isfinite(X)) {
          VmxVarClear(R);
          if (Mode == ModeFull && Error <= 0) Error = 43;
        } else {
          VmxVarSetReal(R, X);
        }
      }
    }
    if (Error == 44 && E0 <= 0) {
      std::string A, B;
      TypeName(R.VType, A);
      TypeName(T.VType, B);
      SetEngineErrorArgument(A + "<->" + B);
    }
  }
  // Stands after the loop, so the rounding applies to the whole sum and not to its last operand.
  // More than 10 decimals count as 10.
  if (R.VType == vtVmxReal && !AtEnd() && Peek() == opDecimals) {
    ++Pos;
    if (!AtEnd() && Peek() == opByte && Pos + 1 <= static_cast<Integer>(Code.size())) {
      const Integer N = static_cast<Byte>(Code[static_cast<std::size_t>(Pos)]);
      Double X = R.AsReal();
      RoundDecimals(X, std::min(N, 10));
      VmxVarSetReal(R, X);
      Pos += 2;
    } else {
      // Without a byte operand the marker is left unread for the caller.
      --Pos;
    }
  }
}

void TVmxCoreSolver::Multiplicative(TVmxVariant& R) {
  Factor(R);
  // Multiplication and division need a Real on the left; other values go straight back to
  // Additive.
  if (R.VType != vtVmxReal) return;
  while ((Error == 0 || Error == -1) && !AtEnd() &&
         (Peek() == opMul || Peek() == opDivide || Peek() == opDiv || Peek() == opMod)) {
    const Byte Op = Peek();
    ++Pos;
    // Factor overwrites R with the right operand, so the left one has to be saved first.
    const Double L = R.AsReal();
    const SmallInt E0 = Error;
    Factor(R);
    const bool Undecided = (E0 == -1 || Error == -1) && R.VType == vtVmxEmpty;
    if (R.VType != vtVmxReal && Error <= 0 && !Undecided) {
      Error = 44;
      std::string B;
      TypeName(R.VType, B);
      SetEngineErrorArgument("Real<->" + B);
    }
    Combine(E0);
    // An operand without a Real value counts as 0. For a division in analysis this leads to the
    // zero divisor branch below.
    const Double X = R.VType == vtVmxReal ? R.AsReal() : 0;
    Double Out = L;
    bool ZeroDivisor = false;
    switch (Op) {
      case opMul:
        Out = L * X;
        break;
      case opDivide:
        if (X != 0) Out = L / X;
        else ZeroDivisor = true;
        break;
      default: {
        // Both sides are rounded before the division: 7.6 div 2 is 8 / 2 = 4, and a divisor of 0.4
        // counts as zero. The Int64 step keeps -2147483648 div -1 from overflowing.
        const Integer A = RoundToInt32(L), B = RoundToInt32(X);
        if (B == 0) ZeroDivisor = true;
        else Out = Op == opMod ? static_cast<Double>(static_cast<Int64>(A) % B)
                               : static_cast<Double>(static_cast<Int64>(A) / B);
        break;
      }
    }
    // The result becomes 0 and stays a Real, so analysis still knows the type of the expression;
    // ModeFull adds error 43.
    if (ZeroDivisor) {
      Out = 0;
      if (Mode == ModeFull && Error <= 0) Error = 43;
    } else if (!std::isfinite(Out)) {
      Out = 0;
      if (Mode == ModeFull && Error <= 0) Error = 43;
    }
    VmxVarSetReal(R, Out);
  }
}

// Reads one operand: an opcode, its operands and, behind a text, a selector. An opcode that sets
// no value leaves R empty, since V starts afresh.
void TVmxCoreSolver::Factor(TVmxVariant& R) {
  if (AtEnd()) {
    if (Error <= 0) Error = 41;
    return;
  }
  // Nested brackets, arguments and signs recurse through here. EvaluateView neither saves nor
  // resets FDepth, so expressions entered through the hook count towards the same limit. Moving
  // Pos to the end stops the loops of the outer levels.
  if (FDepth >= MaxEvalDepth) {
    if (Error <= 0) Error = 60;
    Pos = static_cast<Integer>(Code.size()) + 1;
    return;
  }
  TVmxVariant V;
  const Byte Op = Peek();
  ++Pos;
  // Every factor starts again from Self, including those inside an argument list. An object set
  // for a member call therefore holds only until the next factor is read.
  FCurObject = FScan.Self;
  ++FDepth;
  FactorOp(Op, V);
  --FDepth;
  if (Error < 1 && (V.VType == vtVmxString || V.VType == vtVmxWideString) && !AtEnd() && Peek() == opBracket)
    Selector(V);
  R = std::move(V);
}

// A text followed by [From] or [From, Count]: Count characters from position From.
void TVmxCoreSolver::Selector(TVmxVariant& V) {
  const Integer Save = Pos;
  ++Pos;
  TVmxVariant A;
  Additive(A);
  if (Error >= 1 || A.VType != vtVmxReal) {
    if (Error < 1) Pos = Save;
    return;
  }
  const Integer From = RoundToInt32(A.AsReal());
  Integer Count = 1;
  if (!AtEnd() && Peek() == opComma) {
    ++Pos;
    TVmxVariant B;
    Additive(B);
    if (Error >= 1) return;
    Count = RoundToInt32(B.AsReal());
  }
  if (AtEnd() || Peek() != opBracketClose) return;
  ++Pos;
  const std::u16string& S = V.Text;
  std::u16string Out;
  // "Hello"[2, 3] gives "ell". A Count beyond the end is cut to what is left, while a From outside
  // the text or a Count below 1 gives an empty text.
  if (From >= 1 && Count > 0 && From <= static_cast<Integer>(S.size()))
    Out = S.substr(static_cast<std::size_t>(From - 1), static_cast<std::size_t>(Count));
  SetText(V, Out);
}

// Called with the opcode already consumed, so Pos stands on its first operand byte. The cases read
// their operands from there and must leave Pos behind them, because the next opcode is looked for
// at that place.
void TVmxCoreSolver::FactorOp(Byte Op, TVmxVariant& R) {
  switch (Op) {
    case opOpen: {
      TVmxVariant A;
      Additive(A);
      if (Error < 1) Expect(opClose);
      // A value of another type is dropped, which leaves the bracket empty.
      if (Copyable(A.VType)) R = std::move(A);
      return;
    }
    case opAdd:
    case opSub: {
      TVmxVariant A;
      // The sign takes a single factor, so it binds tighter than multiplication: -2 * 3 is (-2) *
      // 3.
      Factor(A);
      if (Error > 0) return;
      if (A.VType != vtVmxReal) {
        // Analysis leaves undecidable operands empty; that is no fault of the operator.
        if (Error == -1 && A.VType == vtVmxEmpty) return;
        Error = 42;
        return;
      }
      VmxVarSetReal(R, Op == opSub ? -A.AsReal() : A.AsReal());
      return;
    }
    case opNull:
      VmxVarSetNull(R);
      return;
    case opNumber: {
      if (Pos + 7 > static_cast<Integer>(Code.size())) {
        Error = 41;
        Pos = static_cast<Integer>(Code.size()) + 1;
        return;
      }
      std::uint64_t Bits = 0;
      // The eight bytes are stored lowest first. Joining them by shifts gives the same bits on
      // every host, and memcpy turns these into a Double without an aliasing problem.
      for (int i = 7; i >= 0; --i) Bits = (Bits << 8) | static_cast<Byte>(Code[static_cast<std::size_t>(Pos - 1 + i)]);
      Double X = 0;
      std::memcpy(&X, &Bits, sizeof X);
      Pos += 8;
      VmxVarSetReal(R, X);
      return;
    }
    case opWord: {
      Word W = 0;
      if (ReadU16(W)) VmxVarSetReal(R, W);
      return;
    }
    case opByte: {
      Byte B = 0;
      if (ReadU8(B)) VmxVarSetReal(R, B);
      return;
    }
    case opWideText: {
      Word N = 0;
      if (!ReadU16(N)) return;
      std::u16string S;
      S.reserve(N);
      // N counts UTF-16 units of two bytes each. A text cut short returns before SetText, so no
      // partial text comes out.
      for (Word i = 0; i < N; ++i) {
        Word Ch = 0;
        if (!ReadU16(Ch)) return;
        S += static_cast<char16_t>(Ch);
      }
      SetText(R, S);
      return;
    }
    case opTableNo: {
      Byte Slot = 0;
      if (!ReadU8(Slot)) return;
      VmxVarSetReal(R, Slot);
      // Naming a table counts as a reference to it, just as reading one of its fields does.
      NoteScanStep(Slot);
      return;
    }
    case opHostName: {
      Word W = 0;
      if (ReadU16(W)) SetText(R, u"");
      return;
    }
    case opBracket: {
      Integer N = 0;
      if (!ReadI32(N)) return;
      // The sum is made in 64 bits, since a damaged length near the Integer limit would overflow
      // and slip past the check.
      if (N < 0 || Pos - 1 + static_cast<Int64>(N) > static_cast<Int64>(Code.size())) {
        Error = 41;
        Pos = static_cast<Integer>(Code.size()) + 1;
        return;
      }
      SetText(R, Cp1252ToUtf16(Code.substr(static_cast<std::size_t>(Pos - 1), static_cast<std::size_t>(N))));
      Pos += N;
      MarkNonConstant();
      return;
    }
    case opVar:
    case opObjectVar:
      return VariableFactor(Op, R);
    case opField:
      return FieldFactor(R);
    case opLinkPath:
      return LinkPathFactor(R);
    case opArrayElem:
      return ArrayFactor(R);
    case opDateFn:
      return DateFn(R);
    case opTextFn:
      return TextFn(R);
    case opMathFn:
      return MathFn(R);
    case opText2Fn:
      return Text2Fn(R);
    case opMiscFn:
      return MiscFn(R);
    case opTableFn:
      return TableFn(R);
    case opFileFn:
      return FileFn(R);
    case opFontFn: {
      Byte Sub = 0;
      if (!ReadU8(Sub)) return;
      TVmxVariant A;
      if (!OpenArg(vtVmxReal, A) || !CloseArgs()) return;
      const bool On = A.AsReal() != 0;
      if (Sub == 1) SetText(R, std::u16string(1, On ? u'\x06' : u'\x07'));
      else if (Sub == 2) SetText(R, std::u16string(1, On ? u'\x0B' : u'\x0C'));
      return;
    }
    case opChoice:
      return ChoiceFn(R);
    case opPositions:
      return PositionsFn(R);
    case opNLoop:
      return NLoopFn(R);
    case opPrint:
    case opFields: {
      Byte N = 0;
      if (!ReadU8(N)) return;
      if (Pos - 1 + N > static_cast<Integer>(Code.size())) {
        Error = 41;
        Pos = static_cast<Integer>(Code.size()) + 1;
        return;
      }
      SetText(R, Cp1252ToUtf16(Code.substr(static_cast<std::size_t>(Pos - 1), N)));
      Pos += N;
      // Printing happens only while executing and with a hook installed; the text is the value of
      // the factor either way.
      if (Op == opPrint && Executing() && VmxLanguageHooks.Print) {
        const SmallInt E = VmxLanguageHooks.Print(Utf16ToCp1252(R.Text));
        if (E != 0 && Error <= 0) Error = E;
      }
      return;
    }
    case opExecMacro: {
      // (name, arguments ...): the host's macro module runs the arguments; refused without it.
      TVmxVariant Name;
      if (!Expect(opOpen) || !Argument(vtVmxWideString, Name)) {
        if (Error <= 0) Error = 25;
        return;
      }
      if (!ExecMacroModuleHook || !ExecMacroModuleHook(static_cast<SmallInt>(SessionNo), Name.Text)) {
        if (Error <= 0) Error = 25;
        return;
      }
      while (Error < 1 && !AtEnd() && Peek() == opComma) {
        ++Pos;
        // Argument clears R first, so the value of the last argument becomes the result.
        Argument(0, R);
      }
      CloseArgs();
      // Reached even when an argument failed, so a module that was accepted is also released.
      if (ExecMacroReleaseHook) ExecMacroReleaseHook(static_cast<SmallInt>(SessionNo));
      return;
    }
    case opCallProc:
      return CallProc(R);
    case opExtCall:
    case opClassFn:
      return StackCall(Op, R);
    case opMethod:
    case opProperty: {
      if (Pos + 2 > static_cast<Integer>(Code.size())) {
        Error = 41;
        Pos = static_cast<Integer>(Code.size()) + 1;
        return;
      }
      // Looks past the two-byte number for an assignment without moving Pos, because the call kind
      // has to be known before StackCall starts.
      const bool Assign = Pos + 2 <= static_cast<Integer>(Code.size()) &&
                          static_cast<Byte>(Code[static_cast<std::size_t>(Pos + 1)]) == opAssign;
      return StackCall(Op == opProperty ? Byte(235) : Assign ? Byte(234) : Byte(233), R);
    }
    case opSel:
    case opLink:
    case opExists:
    case opLinkCount:
    case opLinkSum:
      return SetFunctionFactor(Op, R);
    case opAll:
      SetText(R, std::u16string(1, static_cast<char16_t>(211)));
      // Counts as depending on at least the first scan step, although no table is named.
      if (FScan.Level < 1) FScan.Level = 1;
      MarkNonConstant();
      return;
    default:
      Error = 45;
      SetEngineErrorArgument(std::string(1, static_cast<char>(Op)));
      return;
  }
}

void TVmxCoreSolver::VariableFactor(Byte Op, TVmxVariant& R) {
  Word No = 0;
  if (!ReadU16(No)) return;
  TVmxVariables* V = Vars();
  if (!AtEnd() && Peek() == opAssign) {
    ++Pos;
    if (!V || V->IsConstant(No)) {
      Error = 125;
      std::string N;
      SmallInt T = 0;
      if (V) V->NameOf(No, T, N);
      SetEngineErrorArgument(N);
      return;
    }
    TVmxVariant A;
    // The right side is a full expression and the assigned value is the result, so A := B := 5
    // sets both variables.
    Additive(A);
    // With KeepError the assignment runs even after a failure: AssignVariant receives the error,
    // and its answer replaces it.
    if (Error < 1 || V->KeepError) Error = V->AssignVariant(No, A, Error);
    VmxVarAssign(R, A);
    return;
  }
  if (!V) {
    Error = 25;
    return;
  }
  Word S = 0;
  const SmallInt E = V->GetValue(No, Mode, S, R, FScan.Count, FScan.Slots);
  // A real error already present stays; a new -1 is taken only when there was no error at all.
  if (E != 0 && (Error == 0 || E > 0)) Error = Error > 0 ? Error : E;
  if (S > FScan.Level) FScan.Level = S;
  // A scan level other than 0 means the value depends on the record being scanned, so it is no
  // constant.
  if (S != 0) MarkNonConstant();
  if (Op == opObjectVar && !AtEnd() && Peek() == opDot) {
    // The object's member follows: it is called on the object the variable holds.
    ++Pos;
    // The object's number is kept in the low data word of the value. It has to be taken before R
    // is cleared for the member's result.
    FCurObject = static_cast<SmallInt>(R.DataLo);
    if (AtEnd()) {
      if (Error <= 0) Error = 41;
      return;
    }
    const Byte Member = Peek();
    if (Member != opMethod && Member != opProperty) {
      Error = 45;
      SetEngineErrorArgument(std::string(1, static_cast<char>(Member)));
      return;
    }
    ++Pos;
    VmxVarClear(R);
    // FactorOp is called directly because Factor would set FCurObject back to Self and lose the
    // object.
    FactorOp(Member, R);
  }
}

// Reads or assigns a field of the current record. The whole reference is read before the slot is
// checked, so on error 58 Pos already stands behind it.
void TVmxCoreSolver::FieldFactor(TVmxVariant& R) {
  Byte Slot = 0;
  if (!ReadU8(Slot)) return;
  TVmxTableAccess* A = Tables();
  Word F = 0;
  if (!ReadU16(F)) return;
  if (!A || !A->IsValidSlot(Slot)) {
    Error = 58;
    return;
  }
  NoteScanStep(Slot);
  const SmallInt FieldNo = static_cast<SmallInt>(F);
  if (!AtEnd() && Peek() == opAssign) {
    ++Pos;
    Additive(R);
    const SmallInt T = A->GetColumnType(Slot, FieldNo);
    const SmallInt K = R.VType;
    // Date, memo, date-time and object fields are checked here; for other field types Ok stays
    // true and SetFieldVariant gives the verdict.
    bool Ok = true;
    if (K != -1) {
      if (T == vftDate) Ok = K == vftDate || K == vtVmxReal;
      else if (T == vftMemo) Ok = K == vtVmxMemo || K == 1 || K == vtVmxWideString;
      else if (T == vftDateTime) Ok = K == vftDateTime || K == vtVmxReal;
      else if (T == vtVmxObject) Ok = IsObjectVType(K);
    }
    if (!Ok) {
      if (Error <= 0) {
        Error = 44;
        std::string From, To;
        TypeName(K, From);
        TypeName(T, To);
        SetEngineErrorArgument(From + "->" + To);
      }
      return;
    }
    // An analysis ends here: the types have been checked and nothing is written.
    if (Error > 0 || !Executing()) return;
    SmallInt E = 0;
    // A memo reference is copied from the pending memo, whereas a text is written as the new memo.
    if (T == vftMemo && K == vtVmxMemo) E = A->CopyMemo(Slot, FieldNo);
    else if (T == vftMemo) E = A->WriteMemo(Slot, FieldNo, R.Text);
    else E = A->SetFieldVariant(Slot, FieldNo, R);
    if (E > 0 && Error <= 0) Error = E;
    else if (E < 0 && Error <= 0) Error = static_cast<SmallInt>(-E);
    return;
  }
  // GetFieldVariant sets these flags for numeric fields, so without the reset a text field would
  // inherit the null of the field read before it.
  FieldNullable = false;
  FieldIsNull = false;
  const SmallInt E = A->GetFieldVariant(Slot, Mode, FieldNo, R);
  // Here -1 keeps its meaning "not decidable", while other negative results become positive
  // errors.
  if (E != 0 && (Error == 0 || (Error == -1 && E > 0))) Error = E < 0 && E != -1 ? static_cast<SmallInt>(-E) : E;
  if (FieldNullable && FieldIsNull) FNullSeen = true;
}

void TVmxCoreSolver::LinkPathFactor(TVmxVariant& R) {
  Byte N = 0;
  if (!ReadU8(N)) return;
  std::vector<TVmxPathStep> Steps;
  // N counts the links, and the final field adds one step: N = 2 reads three pairs. The Integer
  // counter lets the loop end even for N = 255.
  for (Integer i = 0; i <= N; ++i) {
    Byte Slot = 0;
    Word F = 0;
    if (!ReadU8(Slot) || !ReadU16(F)) return;
    Steps.push_back({Slot, static_cast<SmallInt>(F)});
  }
  // The path starts at the current record of the first table, so that table alone decides the scan
  // step.
  NoteScanStep(Steps[0].Slot);
  TVmxTableAccess* A = Tables();
  if (!A) {
    Error = 58;
    return;
  }
  SmallInt E = 0;
  Integer RecNo = 0;
  SmallInt LastField = 0;
  Byte LastSlot = 0;
  A->FollowLinkPath(Steps, E, RecNo, LastField, LastSlot);
  MarkNonConstant();
  if (E < 0 && Error <= 0) Error = static_cast<SmallInt>(-E);
  // A broken path leaves R empty, and no target table is positioned that would need restoring.
  if (LastSlot == 0) return;
  if (!AtEnd() && Peek() == opAssign) {
    ++Pos;
    // Restored before the right side is evaluated, so its fields are read from the records that
    // were current before the path was followed. The write finds its target through RecNo.
    A->RestoreState(LastSlot);
    Additive(R);
    if (Error <= 0 && Executing()) {
      const SmallInt P = A->WriteFieldOfRecord(LastSlot, RecNo, LastField, R);
      if (P != 0) Error = P < 0 ? static_cast<SmallInt>(-P) : P;
    }
    return;
  }
  FieldNullable = false;
  FieldIsNull = false;
  // The value must be read while the target table is still positioned; RestoreState below moves it
  // back.
  const SmallInt G = A->GetFieldVariant(LastSlot, Mode, LastField, R);
  if (G != 0 && (Error == 0 || (Error == -1 && G > 0))) Error = G < 0 && G != -1 ? static_cast<SmallInt>(-G) : G;
  A->RestoreState(LastSlot);
  if (FieldNullable && FieldIsNull) FNullSeen = true;
}

void TVmxCoreSolver::ArrayFactor(TVmxVariant& R) {
  Word No = 0;
  Byte Dims = 0;
  if (!ReadU16(No) || !ReadU8(Dims)) return;
  TVmxVariables* V = Vars();
  if (!Expect(opBracket)) return;
  Integer Index[MaxArrayDims] = {};
  // At least one index is read and at most MaxArrayDims; indexes that are not given stay 0.
  const Integer D = std::max<Integer>(1, std::min<Integer>(Dims, MaxArrayDims));
  for (Integer i = 0; i < D; ++i) {
    if (i > 0) {
      if (AtEnd() || Peek() != opComma) {
        Error = 56;
        SetEngineErrorArgument(",");
        return;
      }
      ++Pos;
    }
    TVmxVariant X;
    if (!Argument(vtVmxReal, X)) return;
    Index[i] = RoundToInt32(X.AsReal());
  }
  if (!Expect(opBracketClose)) return;
  if (!V) {
    Error = 25;
    return;
  }
  Byte* P = nullptr;
  const SmallInt T = V->ArrayElement(No, true, P, Index);
  // With KeepError the fault goes to the error variable and the evaluation continues with an empty
  // value.
  if (T < 0) {
    Error = static_cast<SmallInt>(-T);
    if (V->KeepError) {
      V->SetErrorVariable(Error);
      Error = 0;
    }
    return;
  }
  if (!AtEnd() && Peek() == opAssign) {
    ++Pos;
    TVmxVariant A;
    Additive(A);
    const bool Ok = (T == vtVarString && A.VType == vtVmxWideString) || (T == vtVarReal && A.VType == vtVmxReal) ||
                    (T == vtVarMarkSet && A.VType == vtVmxReal);
    if (!Ok) {
      if (Error <= 0) Error = 44;
      return;
    }
    // Under NoAssign the right side is still evaluated and checked, but the element keeps its
    // value.
    if (!V->NoAssign) {
      if (T == vtVarString) {
        // The element holds a pointer to a string it owns, so the old string is freed before the
        // new pointer is stored. memcpy is used because P is a plain byte address.
        PShortStr Old = nullptr;
        std::memcpy(&Old, P, sizeof Old);
        FreeShortStr(Old);
        PShortStr New = NewShortStr(Utf16ToCp1252(A.Text));
        std::memcpy(P, &New, sizeof New);
      } else if (T == vtVarReal) {
        const Double X = A.AsReal();
        std::memcpy(P, &X, sizeof X);
      } else {
        // Marks are single bits reached by number, so the first index is used instead of P; a
        // value other than 0 sets the bit.
        V->SetMarkBit(No, Index[0], A.AsReal() != 0);
      }
    }
    VmxVarAssign(R, A);
    return;
  }
  if (T == vtVarReal) {
    Double X = 0;
    std::memcpy(&X, P, sizeof X);
    VmxVarSetReal(R, X);
  } else if (T == vtVarString) {
    PShortStr S = nullptr;
    std::memcpy(&S, P, sizeof S);
    SetText(R, Cp1252ToUtf16(ShortStrValue(S)));
  } else {
    VmxVarSetReal(R, V->MarkBit(No, Index[0]) > 0 ? 1 : 0);
  }
}
