// Factors that leave the expression: user procedures, registered functions and members of object
// classes, outside procedures; the set functions over linked records; the aggregate variables.
#include <cmath>

#include "engine/language/VmxExpression.h"
#include "engine/language/VmxExtCalls.h"
#include "engine/language/VmxParse.h"
#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxRelationList.h"
#include "framework/os/CodePage.h"

namespace {

// Script classes take type numbers upward from vtVmxFirstScriptClass, so the test is open-ended: a
// newly declared class counts as an object type without a change here.
bool IsObjectType(Integer T) { return T == vtVmxObject || T >= vtVmxFirstScriptClass; }

// Kinds of calls through the value stack.
constexpr Byte KindMethod = 233;
constexpr Byte KindMethodAssign = 234;
constexpr Byte KindProperty = 235;

// The part of a 64-bit table set given as two 32-bit halves.
TVmxTableSet JoinSet(Integer Lo, Integer Hi) {
  // Each half goes through Cardinal before it is widened. Widening a negative Integer directly
  // would extend its sign, so a low half with its top bit set would also fill bits 32 to 63 and
  // put 32 foreign tables into the set.
  return static_cast<TVmxTableSet>(static_cast<Cardinal>(Lo)) | (static_cast<TVmxTableSet>(static_cast<Cardinal>(Hi)) << 32);
}

}  // namespace

// ---- User procedures -----------------------------------------------------------------------------

void TVmxCoreSolver::CallProc(TVmxVariant& R) {
  // Runs in four steps: create the locals, fill the parameters from the code that follows the
  // procedure number, run the body through ProcCallHook, then take the frame down. From the point
  // where the locals exist there is no early return, so errors have to fall through to the
  // teardown at the end.
  Word No = 0;
  if (!ReadU16(No)) return;
  TVmxVariables* V = Vars();
  TVmxProcedure* P = V && No != 0 ? V->Procedure(No) : nullptr;
  if (!P) {
    // Number 0 returns without raising an error and leaves R as it was; only a nonzero number that
    // names no procedure gives error 25. An error already set is kept.
    if (No != 0 && Error <= 0) {
      Error = 25;
      SetEngineErrorArgument(std::to_string(No));
    }
    return;
  }
  const Word SavedLimit = V->FrameLimit;
  // The variable count is taken before the locals are added, so it marks where this call's frame
  // begins. It acts as FrameLimit while the arguments are read and becomes FrameBase for the body.
  const Word Count = V->VarCount();
  V->FrameLimit = Count;
  const SmallInt IE = V->InstantiateLocals(P->Decls, true);
  if (IE != 0 && Error <= 0) Error = IE;
  // Parameters are the first declarations of the procedure and the remaining ones are plain
  // locals. The minimum keeps the loop inside Decls should ParamCount be larger.
  const Word N = std::min<Word>(P->ParamCount, static_cast<Word>(P->Decls.size()));
  for (Word i = 0; i < N && Error < 1; ++i) {
    TVmxLocalDecl& D = P->Decls[i];
    if (!Expect(i == 0 ? opOpen : opComma)) break;
    // The newest instance belongs to this call; under recursion the older entries belong to outer
    // calls that are still running.
    const Word Local = D.Instances.empty() ? Word(0) : D.Instances.back();
    if (D.DimCount != 0) {
      // An array argument takes four bytes: opcode, two-byte variable number, dimension count. Pos
      // counts from 1, so the last byte is at Pos + 3; with Pos = 5 the code must be at least 8
      // bytes long. The dimension count is read only to step over it.
      if (AtEnd() || Peek() != opArrayElem || Pos + 3 > static_cast<Integer>(Code.size())) {
        Error = 44;
        break;
      }
      ++Pos;
      Word Caller = 0;
      Byte Dims = 0;
      ReadU16(Caller);
      ReadU8(Dims);
      // The local entry is tied to the caller's variable by its absolute number; no value is
      // copied through a buffer as for value parameters.
      V->SetEntryObject(Local, V->AbsoluteVarNo(Caller));
    } else if (D.ByRef) {
      // Only a plain variable can be passed by reference, as an opcode and a two-byte number. A
      // constant or a longer expression has no entry to tie the parameter to and gives error 89.
      if (AtEnd() || Peek() != opVar || Pos + 2 > static_cast<Integer>(Code.size())) {
        Error = 89;
        break;
      }
      ++Pos;
      Word Caller = 0;
      ReadU16(Caller);
      V->SetEntryObject(Local, V->AbsoluteVarNo(Caller));
    } else {
      // Both string declarations ask for a wide string, a code variable passes 0 in place of a
      // type, and everything else must be a real.
      const SmallInt T = D.DataType == vtVarWideString || D.DataType == vtVarString ? vtVmxWideString
                         : D.DataType == vtVarCode                                 ? SmallInt(0)
                                                                                   : vtVmxReal;
      TVmxVariant A;
      if (!Argument(T, A)) break;
      SmallInt BT = 0;
      TVmxFieldBuffer Buf{};
      VmxVarToBuffer(A, BT, Buf);
      const SmallInt E = V->AssignValue(Local, BT, 0, Buf);
      if (E > 0 && Error <= 0) Error = E;
    }
  }
  // A procedure without parameters is stored without parentheses, so a closing one is expected
  // only when an opening one was read.
  if (N > 0 && Error < 1) Expect(opClose);
  const Word SavedBase = V->FrameBase;
  V->FrameBase = Count;
  V->FrameLimit = 0;
  // When the expression is only being checked, the caller still needs the result type, so R is an
  // empty value of that type. The call is marked non-constant because its result is known only at
  // run time.
  if (Error > 0 || !Executing()) {
    VmxVarClear(R);
    R.VType = P->ResultType;
    MarkNonConstant();
  } else {
    // Cleared first because Error is taken from ProcError after the hook; a value left by an
    // earlier call would otherwise be reported as the failure of this one.
    ProcError = 0;
    TVmxVariant Result;
    if (ProcCallHook) ProcCallHook(ProcCallData, FCurObject, P->CodeText, Result);
    Error = ProcError;
    // Results of other types are dropped and R stays as it was.
    const SmallInt T = Result.VType;
    if (T == vtVmxEmpty || T == vtVmxReal || T == vtVmxMemo || T == vtVmxWideString || IsObjectType(T))
      VmxVarAssign(R, Result);
  }
  // The frame variables are freed while FrameBase still points at this call's frame. Restoring the
  // caller's base first would aim the release at the wrong frame.
  V->FreeFrameVariables();
  V->FrameBase = SavedBase;
  V->FrameLimit = SavedLimit;
  V->PopLocalInstances(P->Decls);
}

// ---- Calls through the value stack ---------------------------------------------------------------

void TVmxCoreSolver::StackCall(Byte Kind, TVmxVariant& R) {
  // Calls a class function or an object member through the value stack. The layout is a slot for
  // the result, the object, then the parameters in order, each by-reference one preceded by its
  // variable number. After the call everything is popped in reverse, so the pushes and pops below
  // must stay exact mirrors, type by type.
  Word Number = 0;
  if (!ReadU16(Number)) return;
  const bool IsMember = Kind == KindMethod || Kind == KindMethodAssign || Kind == KindProperty;
  const SmallInt Object = FCurObject;
  const SmallInt Class = IsMember ? ClassOfInstance(Object) : SmallInt(0);
  if (IsMember && Object == 0) {
    Error = 126;
    return;
  }
  TMemberAttributes Attr;
  if (Kind == opClassFn) ClassFunctionAttributes(static_cast<SmallInt>(Number), Attr);
  else if (IsMember) MemberAttributes(Class, static_cast<SmallInt>(Number), Attr);
  if (Kind == opExtCall) {
    // No script construct declares an outside procedure, so the registry holds no description to
    // lay the arguments out by: every such call is a procedure that is not there.
    std::string Name;
    if (!ExternalCalls().GetFunctionName(static_cast<SmallInt>(Number), Name)) Name = std::to_string(Number);
    Error = 119;
    SetEngineErrorArgument(Name);
    return;
  }
  // An empty signature means that the function or member is not there. Past this check Sig[0], the
  // result type, exists, and Sig.size() - 1 further down cannot wrap round.
  if (Attr.Signature.empty()) {
    Error = Kind == opClassFn ? 45 : 133;
    std::string T;
    NotImplementedText(T);
    SetEngineErrorArgument(T);
    return;
  }
  // The top is remembered so that the stack can be cut back to it after any outcome, including a
  // failure halfway through the arguments.
  Byte* const Mark = Stack->Top();
  const auto& Sig = Attr.Signature;
  // Reserves the result slot. A type not listed here pushes nothing, and the matching code at the
  // end pops nothing for it; a new type has to be added in both places.
  auto PushByType = [&](Integer T) {
    if (T == vtVmxReal) Stack->PushReal(0);
    else if (T == vtVmxWideString) Stack->PushShortText("");
    else if (T == 16 || IsObjectType(T)) Stack->PushInt(0);
  };
  bool Failed = false;
  bool ReadAny = false;
  try {
    PushByType(Sig[0].ValueType);
    Stack->PushInt(Object);
    for (std::size_t i = 1; i < Sig.size() && Error < 1; ++i) {
      // An assignment is stored as opAssign and the value. Other calls use an opening parenthesis
      // before the first argument and commas before the later ones.
      const Byte Sep = Kind == KindMethodAssign ? opAssign : i == 1 ? opOpen : opComma;
      const bool Present = !AtEnd() && Peek() == Sep;
      if (Present) {
        ++Pos;
        ReadAny = true;
      }
      const Integer T = Sig[i].ValueType;
      const bool ByRef = Sig[i].ByRef != 0;
      // An argument that is left out is still pushed, as zero or an empty text, because the layout
      // must match the signature. A by-reference parameter gets variable number 1 as its target.
      if (!Present) {
        if (ByRef) Stack->PushWord(1);
        if (T == vtVmxReal) Stack->PushReal(0);
        else if (T == 16 || IsObjectType(T)) Stack->PushInt(0);
        else if (T == vtVmxWideString) Stack->PushShortText("");
        else Error = 44;
        continue;
      }
      if (ByRef) {
        if (AtEnd() || Peek() != opVar) {
          Error = 89;
          break;
        }
        ++Pos;
        Word VarNo = 0;
        if (!ReadU16(VarNo)) break;
        // The variable number goes below the value, so that on the way back the value is popped
        // first and then the number telling where to store it.
        Stack->PushWord(static_cast<SmallInt>(VarNo));
        TVmxVariant Val;
        Word S = 0;
        if (TVmxVariables* V = Vars()) V->GetValue(VarNo, Mode, S, Val, FScan.Count, FScan.Slots);
        // The argument can vary with the scan, so the expression takes over the variable's scan
        // level when that is higher.
        if (S > FScan.Level) FScan.Level = S;
        if (S != 0) MarkNonConstant();
        if (T == vtVmxReal) Stack->PushReal(Val.AsReal());
        else if (T == 16) Stack->PushInt(RoundToInt32(Val.AsReal()));
        else if (T == vtVmxWideString) Stack->PushShortText(Utf16ToCp1252(Val.Text));
        else if (IsObjectType(T)) Stack->PushInt(Val.DataLo);
        else Error = 44;
        continue;
      }
      TVmxVariant A;
      if (T == vtVmxReal || T == 16) {
        if (!Argument(vtVmxReal, A)) break;
        if (T == vtVmxReal) Stack->PushReal(A.AsReal());
        else Stack->PushInt(RoundToInt32(A.AsReal()));
      } else if (T == vtVmxWideString) {
        TVmxTableAccess* Acc = Tables();
        // A memo field standing alone as the argument is read whole and pushed as a list of lines.
        // Other text is evaluated and pushed as a short text.
        if (NextIsField() == 1 && NextFieldType() == vftMemo && Acc) {
          Byte Slot = 0;
          SmallInt F = 0;
          ReadFieldRef(Slot, F);
          PTextLine Lines = StringToTextLines(Acc->ReadMemo(Slot, F, 0));
          Stack->PushLines(Lines);
          FreeTextLines(Lines);
        } else {
          if (!Argument(vtVmxWideString, A)) break;
          Stack->PushShortText(Utf16ToCp1252(A.Text));
        }
      } else if (IsObjectType(T)) {
        if (!Argument(vtVmxObject, A)) break;
        Stack->PushInt(A.DataLo);
      } else {
        Error = 44;
      }
    }
    // A call whose arguments were all left out has no parentheses at all, so there is nothing to
    // close.
    if (ReadAny && Kind != KindMethodAssign && Error < 1) Expect(opClose);
    if (Error > 0) {
      Failed = true;
    } else if (Executing()) {
      TEasyArgs Args;
      Stack->BuildArgs(Sig, Args);
      Integer Res = 0;
      if (Kind == opClassFn) {
        Res = CallClassFunction(static_cast<SmallInt>(Number), Args, 0);
      } else if (Kind == KindMethodAssign) {
        Res = AssignMember(Object, Number, 0, Args);
      } else {
        Res = CallMember(Object, Number, 0, Args);
      }
      if (Res > 0) {
        // Error is a SmallInt, so the code is capped before the conversion. A result of 40000
        // would otherwise wrap to -25536 and no longer count as an error.
        Error = static_cast<SmallInt>(std::min(Res, 32767));
        std::string T;
        NotImplementedText(T);
        SetEngineErrorArgument(T);
        Failed = true;
      }
    } else {
      // Without a call the reserved result slot still holds zero or an empty text. The pops below
      // therefore give R the right type even during a check.
      MarkNonConstant();
    }
    if (!Failed) {
      // Write the by-reference parameters back, then take the object and the result off.
      TVmxVariables* V = Vars();
      for (std::size_t i = Sig.size() - 1; i >= 1; --i) {
        const Integer T = Sig[i].ValueType;
        TVmxVariant Out;
        if (T == vtVmxReal) {
          Double X = 0;
          Stack->PopReal(X);
          VmxVarSetReal(Out, X);
        } else if (T == 16 || IsObjectType(T)) {
          Integer X = 0;
          Stack->PopInt(X);
          VmxVarSetReal(Out, X);
        } else if (T == vtVmxWideString) {
          std::string S;
          Stack->PopText(S);
          VmxVarSetWideStr(Out, Cp1252ToUtf16(S));
        }
        if (Sig[i].ByRef) {
          SmallInt VarNo = 0;
          Stack->PopWord(VarNo);
          // Variables are changed only when the call has really run; during a check the number is
          // popped just to keep the stack in step.
          if (V && Executing()) V->AssignVariant(static_cast<Word>(VarNo), Out, 0);
        }
      }
      Integer Obj = 0;
      Stack->PopInt(Obj);
      const Integer RT = Sig[0].ValueType;
      if (RT == vtVmxReal) {
        Double X = 0;
        Stack->PopReal(X);
        VmxVarSetReal(R, X);
      } else if (RT == 16) {
        Integer X = 0;
        Stack->PopInt(X);
        VmxVarSetReal(R, X);
      } else if (RT == vtVmxWideString) {
        std::string S;
        Stack->PopText(S);
        VmxVarSetWideStr(R, Cp1252ToUtf16(S));
      } else if (IsObjectType(RT)) {
        Integer H = 0;
        Stack->PopInt(H);
        VmxVarSetOrdinal(R, static_cast<SmallInt>(RT), H);
        // The returned object becomes the current one, so that a member following it is looked up
        // there.
        FCurObject = static_cast<SmallInt>(H);
      }
    }
  } catch (const EEasyStackError&) {
    // Stack faults end here as error 60, unless a more specific error was set before.
    if (Error <= 0) Error = 60;
    Failed = true;
  }
  // This comes before the chained call below, which then starts from the same stack top as this
  // one did.
  Stack->SetTop(Mark);
  if (Failed) return;
  // A member returning an object may be followed by a further member of that object.
  if ((Kind == KindMethod || Kind == KindProperty) && IsObjectType(R.VType) && !AtEnd() && Peek() == opDot) {
    ++Pos;
    FCurObject = static_cast<SmallInt>(R.DataLo);
    Byte Op = 0;
    if (!ReadU8(Op)) return;
    if (Op == opMethod || Op == opProperty) {
      // Looks past the member number to see whether an assignment follows, then moves back,
      // because the nested StackCall reads the number itself. A chain such as a.b.c is worked off
      // by one recursion per dot.
      const Integer Save = Pos;
      Word M = 0;
      ReadU16(M);
      const bool Assign = !AtEnd() && Peek() == opAssign;
      Pos = Save;
      VmxVarClear(R);
      StackCall(Op == opProperty ? KindProperty : Assign ? KindMethodAssign : KindMethod, R);
    } else {
      Error = 45;
      SetEngineErrorArgument(std::string(1, static_cast<char>(Op)));
    }
  }
}

// ---- Set functions -------------------------------------------------------------------------------

void TVmxCoreSolver::SetFunctionFactor(Byte Op, TVmxVariant& R) {
  // The table set is stored as eight bytes, lowest first: 5 followed by seven zeros gives a set
  // with bits 0 and 2. After it come a length byte, the condition's own code and an optional
  // marker.
  TVmxTableSet Set = 0;
  for (int i = 0; i < 8; ++i) {
    Byte B = 0;
    if (!ReadU8(B)) return;
    Set |= static_cast<TVmxTableSet>(B) << (8 * i);
  }
  Byte N = 0;
  if (!ReadU8(N)) return;
  // Pos - 1 bytes are already consumed. With 20 bytes of code and Pos = 11, a condition of 10
  // bytes just fits and one of 11 gives error 41. Pos is then put past the end so that nothing
  // more is read.
  if (Pos - 1 + N > static_cast<Integer>(Code.size())) {
    Error = 41;
    Pos = static_cast<Integer>(Code.size()) + 1;
    return;
  }
  const std::string Cond(Code.substr(static_cast<std::size_t>(Pos - 1), N));
  Pos += N;
  if (!AtEnd() && Peek() == 71) ++Pos;  // the "S" marker
  // The result depends on records, so its scan level must not stay at 0.
  if (FScan.Level < 1) FScan.Level = 1;
  VmxVarSetReal(R, SetFunction(Op, Cond, FScan.Count, FScan.Slots, Set));
}

// Evaluates the condition or sum for each linked row, after a trial run in ModePreTest. If rows 1
// and 3 of three match, opLinkCount gives 2, while opExists stops at row 1 and gives 1. opSel
// tests only the current records, and opLink returns 1 on a match and feeds the aggregates on the
// way. InSetFunction and RangeEnabled are changed for the duration, so every exit has to put them
// back.
Double TVmxCoreSolver::SetFunction(Byte Op, const std::string& CondText, Integer ScanCount, TVmxScanSlots ScanSlots,
                                   TVmxTableSet Set) {
  TVmxTableAccess* A = Tables();
  const Byte Cur = CurrentSlot();
  // The current table is where the links start from, so it is not one of the tables to scan. An
  // empty set afterwards means that no other table was named.
  ExcludeTable(Set, Cur);
  Double Result = 0, Count = 0, Sum = 0;
  const bool SavedIn = InSetFunction;
  InSetFunction = true;
  auto Lo = [](TVmxTableSet S) { return static_cast<Integer>(S & 0xFFFFFFFFu); };
  auto Hi = [](TVmxTableSet S) { return static_cast<Integer>(S >> 32); };
  if (Op == opLink) ResetAggregates(0, false, Lo(Set), Hi(Set));
  const SmallInt Pre = RunCondition(CondText, ModePreTest);
  if (Pre > 0 && Error <= 0) Error = Pre;
  // Any nonzero result of the trial run stops here with 0, but only a positive one is reported as
  // an error.
  if (Mode != ModeFull || Pre != 0 || !A) {
    MarkNonConstant();
    InSetFunction = SavedIn;
    return 0;
  }
  if (Op == opLink && Set == 0) {
    const SmallInt E = ScanCurrentTable(CondText, Result);
    if (E != 0 && Error <= 0) Error = E;
    InSetFunction = SavedIn;
    return Result;
  }
  const bool SavedRange = RangeEnabled;
  RangeEnabled = false;
  // All adds the link masters and is used for saving, locking and scanning. The aggregates are
  // still chosen by the narrower Set.
  const TVmxTableSet All = A->AddLinkMasters(Set);
  const bool Scan = Op != opSel && Set != 0;
  bool Started = false;
  if (Scan) {
    A->SaveTableStates(All);
    Integer LE = A->LockTables(false, All);
    if (LE == 0) {
      const SmallInt BE = A->BeginLinkScan(Cur, true, All);
      if (BE != 0) LE = BE;
    }
    if (LE != 0 && Error <= 0) Error = static_cast<SmallInt>(LE < 0 ? -LE : LE);
    Started = LE == 0;
  }
  bool Found = false;
  if (Error <= 0 && (Started || !Scan)) {
    // A negative step is raised to 0 before the conversion; -1 as a Word would be 65535.
    Word Step = static_cast<Word>(std::max(0, ScanStepOf(ScanSlots, ScanCount, 0, Cur)));
    for (;;) {
      if (Op == opLinkSum) {
        TVmxVariant V;
        Word L = 0;
        // Evaluation starts at the first byte, as positions count from 1.
        Integer P = 1;
        const SmallInt E = Evaluate(0, CondText, L, V, ScanCount, ScanSlots, ModeFull, P);
        if (E > 0) {
          Error = E;
        } else if (V.VType == vtVmxReal) {
          Sum += V.AsReal();
        } else if (Error <= 0) {
          Error = 44;
        }
      } else {
        SmallInt E = 0;
        Found = SolveCondition(CondText, ModeFull, Step, E, ScanCount, ScanSlots);
        if (E > 0) Error = E;
        if (Found) {
          Count += 1;
          if (Op == opLink) {
            AccumulateAggregates(Lo(Set), Hi(Set));
            Result = 1;
          }
        }
      }
      if (Error > 0) break;
      // Without a scan there is no next row, so the condition is tested exactly once.
      if (Op == opSel || !Scan) break;
      if (Op == opExists && Found) break;
      if (!A->NextLinkRow(static_cast<SmallInt>(Step & 0xFF))) break;
    }
  }
  if (Scan) {
    A->UnlockTables(false, All);
    A->RestoreTableStates(All);
  }
  if (Op == opLinkCount) Result = Count;
  else if (Op == opLinkSum) Result = Sum;
  else if (Op == opLink) AccumulateAggregates(Lo(Set) | 1, Hi(Set));
  else Result = Found ? 1 : 0;
  RangeEnabled = SavedRange;
  InSetFunction = SavedIn;
  return Result;
}

// Serves opLink when no other table is named: walks the current table and accumulates its
// aggregates for each matching record. Returns 0 or a positive error code. Result is only ever set
// to 1, so the caller must start it at 0.
SmallInt TVmxCoreSolver::ScanCurrentTable(const std::string& CondText, Double& Result) {
  TVmxTableAccess* A = Tables();
  const Byte Cur = CurrentSlot();
  if (!A || Cur == 0 || !A->IsValidSlot(Cur)) return 58;
  A->SaveState(Cur);
  const TVmxTableSet Own = TableSetOf(Cur);
  // SetFunction has already reset aggregates, but with the current table taken out of the set, so
  // those of this table are cleared here.
  ResetAggregates(0, false, static_cast<Integer>(Own & 0xFFFFFFFFu), static_cast<Integer>(Own >> 32));
  if (A->LockRead(Cur) != 0) {
    A->RestoreState(Cur);
    return 103;
  }
  // The scan may run in another order than the user's; RestoreAccessOrder undoes this before the
  // lock is released and the saved state comes back.
  A->ChooseIndexForCondition(Cur, CondText);
  SmallInt LastError = 0;
  SmallInt ReadError = 0;
  for (bool More = A->FirstRecord(Cur, ReadError); More && ReadError == 0; More = A->NextRecord(Cur, ReadError)) {
    Word Level = 0;
    SmallInt E = 0;
    if (SolveCondition(CondText, ModeFull, Level, E, -1, nullptr)) {
      Result = 1;
      AccumulateAggregates(static_cast<Integer>(Own & 0xFFFFFFFFu), static_cast<Integer>(Own >> 32));
    }
    if (E > 0) {
      LastError = E;
      break;
    }
  }
  // An error in the condition takes precedence over a read error. Negative read codes are turned
  // positive, as the caller expects.
  if (ReadError != 0 && LastError == 0) LastError = ReadError < 0 ? static_cast<SmallInt>(-ReadError) : ReadError;
  A->RestoreAccessOrder(Cur);
  A->UnlockRead(Cur);
  A->RestoreState(Cur);
  return LastError;
}

// ---- Aggregates ----------------------------------------------------------------------------------

void TVmxCoreSolver::AccumulateAggregatesOver(Integer Flags, Integer TablesHi, Integer Rows) {
  TVmxVariables* V = Vars();
  // Evaluating an aggregate's expression can lead back here. The depth counter makes such an inner
  // call do nothing, so no row is counted twice.
  if (!V || V->AggregateDepth != 0 || Rows <= 0) return;
  ++V->AggregateDepth;
  const TVmxTableSet Given = JoinSet(Flags, TablesHi);
  for (Word No = 2; No <= V->VarCount(); ++No) {
    if (!V->IsAggregateVar(No)) continue;
    auto* D = dynamic_cast<TVmxDefVariable*>(V->EntryObject(No));
    // The name doubles as the definition: byte 0 is the kind, byte 1 the group, and the expression
    // starts at byte 2. Shorter names cannot hold an expression.
    if (!D || D->Name.size() < 3) continue;
    const Byte Kind = static_cast<Byte>(D->Name[0]);
    if (Kind < opSum || Kind > opZCount) continue;
    // Bit 0 must agree exactly, while the aggregate's other tables need only be among the given
    // ones. For a given set of 7, tables 3 pass, but tables 2 fail because bit 0 differs.
    if ((D->Tables & 1) != (Given & 1) || !TableSetIncludes(Given, D->Tables)) continue;
    if (InSetFunction && D->Name.size() == 5 && static_cast<Byte>(D->Name[2]) == opVar) continue;
    const bool Counting = Kind == opCount || Kind == opZCount;
    TVmxVariant X;
    // A count of a field of an open table counts every row whatever the field holds: reading the
    // field would change nothing.
    const bool LoneField = Counting && D->Name.size() == 6 && static_cast<Byte>(D->Name[2]) == opField &&
                           Tables() != nullptr && Tables()->IsValidSlot(static_cast<Byte>(D->Name[3]));
    if (!LoneField) {
      Word L = 0;
      Integer P = 3;
      // P = 3 skips the kind and group bytes, as positions count from 1.
      Evaluate(0, D->Name, L, X, -1, nullptr, ModeFull, P);
    }
    // Sums, averages and extremes ignore rows without a number; an average does not divide by them
    // either. Counts go on whatever the value.
    if (!Counting && X.VType != vtVmxReal) continue;
    const Double Y = X.VType == vtVmxReal ? X.AsReal() : 0;
    // A count adds the rows at once; a sum adds the value once per row, rounding as row by row.
    for (Integer Row = 0; Row < (Counting ? 1 : Rows); ++Row) {
      switch (Kind) {
        case opMax:
          // The first value is taken whatever RealValue holds. After a reset that is 0, and
          // without the HasValue test a maximum over -5 and -8 would come out as 0.
          if (!(D->HasValue && D->RealValue >= Y)) D->RealValue = Y;
          break;
        case opMin:
          if (!(D->HasValue && D->RealValue <= Y)) D->RealValue = Y;
          break;
        case opCount:
        case opZCount:
          D->RealValue += Rows;
          break;
        case opAvg:
          D->Total += Y;
          D->Count += 1;
          D->RealValue = D->Total / D->Count;
          break;
        default:
          D->RealValue += Y;
          break;
      }
      D->HasValue = true;
    }
  }
  --V->AggregateDepth;
}

// Selects in one of three ways: a nonzero Group clears that group and ignores the tables; Group 0
// without All clears by table set; Group 0 with All ignores tables too, but starts the range of
// kinds at opZSum instead of opSum.
void TVmxCoreSolver::ResetAggregates(Byte Group, bool All, Integer Flags, Integer TablesHi) {
  TVmxVariables* V = Vars();
  if (!V) return;
  const TVmxTableSet Given = JoinSet(Flags, TablesHi);
  const bool TableTest = Group == 0 && !All;
  const Byte FirstKind = (Group == 0 && All) ? opZSum : opSum;
  for (Word No = 2; No <= V->VarCount(); ++No) {
    if (!V->IsAggregateVar(No)) continue;
    auto* D = dynamic_cast<TVmxDefVariable*>(V->EntryObject(No));
    if (!D || D->Name.size() < 3) continue;
    const Byte Kind = static_cast<Byte>(D->Name[0]);
    if (Kind < FirstKind || Kind > opZCount) continue;
    if (TableTest && !TableSetIncludes(Given, D->Tables)) continue;
    if (Group != 0 && static_cast<Byte>(D->Name[1]) != Group) continue;
    // The same exception as in AccumulateAggregatesOver: what a set function does not accumulate
    // it must not clear, or the value gathered outside would be lost.
    if (InSetFunction && D->Name.size() == 5 && static_cast<Byte>(D->Name[2]) == opVar) continue;
    D->RealValue = 0;
    D->Total = 0;
    D->Count = 0;
    D->HasValue = false;
  }
}
