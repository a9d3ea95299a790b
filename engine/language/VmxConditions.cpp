// Conditions: comparisons joined by AND, OR and NOT in three-valued logic, and the key range the
// analysis mode derives for the current table from comparisons on its index fields.
//
// Truth values: 0 true, 1 false, 2 undecided. Every level also returns a pair of scan steps (low
// byte, high byte) telling a linked-table scan from which step the result may change.
#include <cmath>

#include "engine/language/VmxExpression.h"
#include "engine/language/VmxParse.h"
#include "engine/storage/VmxDataFile.h"
#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxFieldTypes.h"
#include "engine/storage/VmxRelationList.h"
#include "engine/storage/VmxStrings.h"
#include "framework/os/CodePage.h"

namespace {

// [analysis][left][right]
constexpr Byte AndTable[2][3][3] = {{{0, 1, 2}, {1, 1, 1}, {2, 1, 2}}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 2}}};
// In the analysis plane no entry is 0: an Or yields 2 as soon as one side is 2 and otherwise 1,
// while the And of that plane needs 2 on both sides. In the plane for the other modes 0 Or 2 is 0,
// because one true side settles it, and 1 Or 2 stays 2.
constexpr Byte OrTable[2][3][3] = {{{0, 0, 0}, {0, 1, 2}, {0, 2, 2}}, {{1, 1, 2}, {1, 1, 2}, {2, 2, 2}}};
// Analysis maps both decided values to 1, since there it matters whether the outcome is still
// open, not which way it fell.
constexpr Byte NotTable[2][3] = {{1, 0, 2}, {1, 1, 2}};

// MakePair(1, 3) gives 0x0301; PairLow and PairHigh take it apart again.
Word MakePair(Byte Low, Byte High) { return static_cast<Word>(Low | (High << 8)); }
Byte PairLow(Word P) { return static_cast<Byte>(P & 0xFF); }
Byte PairHigh(Word P) { return static_cast<Byte>(P >> 8); }
// Scan steps arrive as wider numbers but travel in one byte of the pair, so a step of 300 is held
// at 255 instead of wrapping to 44.
Byte Clamp8(Integer X) { return static_cast<Byte>(std::max(0, std::min(X, 255))); }

bool IsText(SmallInt T) { return T == vtVmxString || T == vtVmxWideString; }

std::string NameOfType(SmallInt T) {
  std::string S;
  TypeName(T, S);
  return S;
}

// The prefix of a mask before its first wildcard or caret.
std::u16string MaskPrefix(const std::u16string& S) {
  // "Mei*er" gives "Mei", a text without such a character is returned whole, and "*er" gives an
  // empty prefix, which cannot bound a key.
  const std::size_t P = S.find_first_of(u"*?^");
  return P == std::u16string::npos ? S : S.substr(0, P);
}

// Builds an upper bound for everything that begins with S by filling it up to 255 characters:
// "Mei" asks for 252 fill characters, and a text of 255 or more asks for none.
std::u16string PadMax(std::u16string S) {
  std::u16string Pad;
  TVmxServices::MaxStrW(static_cast<Integer>(255 - std::min<std::size_t>(S.size(), 255)), Pad);
  return S + Pad;
}

// The key text of a number for a column type.
std::u16string KeyTextOf(Double X, SmallInt ColumnType) {
  std::string S;
  switch (ColumnType) {
    case vftBoolean:
      S = RoundToInt32(X) != 0 ? "Ja" : "Nein";
      break;
    case vftDate:
      FormatPackedDate(DayNumberToPacked(RoundToInt32(X)), S);
      break;
    case vftEnum:
      // An enumeration key is the ordinal itself as one UTF-16 unit, so it must bypass the code
      // page conversion at the end.
      return std::u16string(1, static_cast<char16_t>(RoundToInt32(X) & 0xFFFF));
    case vftTime: {
      const Double Frac = X - std::floor(X);
      // Rounding to minutes can reach a full day: a fraction of 0.9999 gives 1439.856, rounded
      // 1440, which the modulo turns into minute 0.
      FormatMinutes(static_cast<SmallInt>(std::lround(Frac * 1440) % 1440), S);
      break;
    }
    case vftDateTime: {
      TVmxTimeStamp TS{};
      FloatToStamp(TS, X);
      StampToStr(TS, S);
      break;
    }
    case 1: case 14: case 15: case 18: case 19:
      // These column types have no key text here; DeriveRange sets no bound from an empty text.
      return {};
    default:
      if (ColumnType >= 21) return {};
      S = FloatToPlainStr(X);
      break;
  }
  return Cp1252ToUtf16(S);
}

}  // namespace

// Comparisons follow the session's collation flags when its services can be reached; otherwise the
// texts are collated with flags 0.
Integer TVmxCoreSolver::CompareText(const std::u16string& A, const std::u16string& B) const {
  TVmxTableAccess* Acc = Tables();
  TVmxServices* Sv = Acc ? Acc->Services() : nullptr;
  if (Sv) return Sv->CompareWide(A, B, Sv->CompareFlags);
  return CollateBufW(A.data(), B.data(), static_cast<Integer>(A.size()), static_cast<Integer>(B.size()), 0);
}

// Runs one condition over the members CondCode, CondPos, Mode and FScan, then puts back what it
// found. What counts as met depends on the mode, and an empty condition is met in every mode. The
// caller learns of a failure through AError, because the member Error returns to its earlier
// value.
bool TVmxCoreSolver::SolveCondition(const std::string& ACode, Byte AMode, Word& ScanLevel, SmallInt& AError,
                                    Integer ScanCount, TVmxScanSlots ScanSlots) {
  AError = 0;
  const Byte S0 = Clamp8(ScanStepOf(ScanSlots, ScanCount, 0, CurrentSlot()));
  if (ACode.empty()) {
    ScanLevel = S0;
    return true;
  }
  // Evaluating an operand can lead to another condition on the same solver, so each member changed
  // below is saved here and must be restored at the end; a new member that this method sets
  // belongs in both lists.
  const Integer SavedPos = CondPos, SavedLen = CondLen;
  const std::string_view SavedCode = CondCode;
  const bool SavedAnalysis = FAnalysis;
  const Byte SavedS0 = FS0;
  const SmallInt SavedError = Error;
  const Byte SavedMode = Mode;
  const TScan SavedScan = FScan;

  CondPos = 1;
  // This is a view, not a copy, so ACode has to stay alive and unchanged until the old view is
  // restored.
  CondCode = ACode;
  CondLen = static_cast<Integer>(ACode.size());
  FAnalysis = AMode == ModeAnalysis;
  FS0 = S0;
  Error = 0;
  Mode = AMode;
  FScan.Count = ScanCount;
  FScan.Slots = ScanSlots;

  Word Pair = 0;
  const Byte V = CondOr(0, Pair);
  bool Result = false;
  // Analysis asks whether the outcome is still open, the pre-test keeps a record unless the
  // condition is certainly false, and full mode accepts nothing but true. An undecided 2 therefore
  // passes the first two modes and fails the third.
  if (AMode == ModeAnalysis) Result = V == 2;
  else if (AMode == ModePreTest) Result = V != 1;
  else if (AMode == ModeFull) Result = V == 0;
  ScanLevel = Pair;
  // CondOr stops at the first byte it cannot continue with, so bytes left over without an earlier
  // error mean malformed code, and the offending byte becomes the error argument.
  if (Error == 0 && CondPos <= CondLen) {
    Error = 45;
    SetEngineErrorArgument(std::string(1, CondCode[static_cast<std::size_t>(CondPos - 1)]));
  }
  if (Error != 0) {
    // A condition that failed is never reported as met.
    if (Error > 0) Result = false;
    ScanLevel = 0;
    if (Error > 0) {
      // The position is capped at 32767 because the report takes it as a SmallInt.
      if (TVmxCoreCoder* C = Coder())
        C->ReportRunError(Error, std::string(CondCode), true, static_cast<SmallInt>(std::min(CondPos, 32767)), 1);
    }
  }
  AError = Error;

  CondPos = SavedPos;
  CondLen = SavedLen;
  CondCode = SavedCode;
  FAnalysis = SavedAnalysis;
  FS0 = SavedS0;
  Error = SavedError;
  Mode = SavedMode;
  FScan = SavedScan;
  return Result;
}

// Runs a condition for its error number alone; the truth value and the scan step are dropped. The
// NoAssign flag of the session's variables is raised for the duration and then returned to the
// state the caller had. A scan count of -1 with no slots means there is no linked-table scan.
SmallInt TVmxCoreSolver::RunCondition(const std::string& ACode, Byte AMode) {
  TVmxVariables* V = Vars();
  const bool Saved = V ? V->NoAssign : false;
  if (V) V->NoAssign = true;
  Word Level = 0;
  SmallInt E = 0;
  SolveCondition(ACode, AMode, Level, E, -1, nullptr);
  if (V) V->NoAssign = Saved;
  return E;
}

// Lowest level of the descent: Or joins And terms, which join Not terms, so Or binds weakest.
// Operators of one level are folded from left to right into Left.
Byte TVmxCoreSolver::CondOr(Integer Depth, Word& Pair) {
  Byte Left = CondAnd(Depth, Pair);
  while (CondPos < CondLen && Error <= 0 &&
         static_cast<Byte>(CondCode[static_cast<std::size_t>(CondPos - 1)]) == opOr) {
    ++CondPos;
    Integer Skip = -1;
    // An optional opSkip follows the operator with a one-byte length of the right operand, counted
    // from the byte after that length.
    if (CondPos < CondLen && static_cast<Byte>(CondCode[static_cast<std::size_t>(CondPos - 1)]) == opSkip) {
      Skip = static_cast<Byte>(CondCode[static_cast<std::size_t>(CondPos)]);
      CondPos += 2;
    }
    TVmxTableAccess* A = Tables();
    const Byte Cur = CurrentSlot();
    // A row may satisfy an Or through either side, so a range derived from one side would lose
    // rows. The range collected so far is cleared, and RangeEnabled stays off so that later
    // comparisons do not build a new one.
    if (FAnalysis && RangeEnabled && Depth == 0 && A && Cur != 0 && A->IsValidSlot(Cur)) {
      A->ClearRange(Cur);
      RangeEnabled = false;
    }
    // A true left side settles the Or, so the right operand is jumped over unevaluated. With 2 on
    // the left it must still run, as 2 Or 0 is 0. Analysis does not jump, so it visits the right
    // operand too.
    if (Skip >= 0 && !FAnalysis && Left == 0) {
      CondPos += Skip;
      continue;
    }
    Word RP = 0;
    const Byte Right = CondAnd(Depth, RP);
    Left = OrTable[FAnalysis][Left][Right];
    // Pairs (1, 3) and (2, 4) merge to (2, 3): the larger low step and the smaller high step.
    Pair = MakePair(std::max(PairLow(Pair), PairLow(RP)), std::min(PairHigh(Pair), PairHigh(RP)));
  }
  return Left;
}

// And is coded as opComma. The loop mirrors CondOr, except that a false left side is what allows
// the jump over the right operand.
Byte TVmxCoreSolver::CondAnd(Integer Depth, Word& Pair) {
  Byte Left = CondNot(Depth, Pair);
  while (CondPos < CondLen && Error <= 0 &&
         static_cast<Byte>(CondCode[static_cast<std::size_t>(CondPos - 1)]) == opComma) {
    ++CondPos;
    Integer Skip = -1;
    if (CondPos < CondLen && static_cast<Byte>(CondCode[static_cast<std::size_t>(CondPos - 1)]) == opSkip) {
      Skip = static_cast<Byte>(CondCode[static_cast<std::size_t>(CondPos)]);
      CondPos += 2;
    }
    if (Skip >= 0 && !FAnalysis && Left == 1) {
      CondPos += Skip;
      continue;
    }
    Word RP = 0;
    const Byte Right = CondNot(Depth, RP);
    Left = AndTable[FAnalysis][Left][Right];
    Pair = MakePair(std::min(PairLow(Pair), PairLow(RP)), std::max(PairLow(Pair), PairLow(RP)));
  }
  return Left;
}

// Not applies to the next term alone, so Not a, b means (Not a) And b, while Not before a
// comparison negates the whole comparison. Brackets restart at CondOr one level deeper.
Byte TVmxCoreSolver::CondNot(Integer Depth, Word& Pair) {
  if (CondPos > CondLen || Error > 0) return 2;
  // FDepth carries the nesting of enclosing evaluations, so the limit covers both together: with
  // FDepth at 150, a term at depth 50 already fails with error 60.
  if (FDepth + Depth >= MaxEvalDepth) {
    Error = 60;
    return 2;
  }
  const Byte B = static_cast<Byte>(CondCode[static_cast<std::size_t>(CondPos - 1)]);
  if (B == opNot) {
    ++CondPos;
    Word P = 0;
    const Byte V = CondNot(Depth + 1, P);
    // Negation exchanges the two steps, matching Comparison, which stores them in opposite order
    // for true and false.
    Pair = MakePair(PairHigh(P), PairLow(P));
    return NotTable[FAnalysis][V];
  }
  if (B == opOpen) {
    ++CondPos;
    const Byte V = CondOr(Depth + 1, Pair);
    if (Error <= 0) {
      if (CondPos <= CondLen && static_cast<Byte>(CondCode[static_cast<std::size_t>(CondPos - 1)]) == opClose) {
        ++CondPos;
      } else {
        Error = 56;
        SetEngineErrorArgument(")");
        return 2;
      }
    }
    return V;
  }
  return Comparison(Depth, Pair);
}

// Evaluates the left operand, an optional operator and its right side, then turns the outcome into
// a truth value and a step pair. CondPos is handed to each evaluation by reference, so every
// operand starts where the previous one stopped.
Byte TVmxCoreSolver::Comparison(Integer Depth, Word& Pair) {
  TVmxTableAccess* A = Tables();
  const Byte Cur = CurrentSlot();
  SmallInt F = 0;
  const Integer Start = CondPos;
  auto At = [&](Integer I) { return static_cast<Byte>(CondCode[static_cast<std::size_t>(I - 1)]); };
  // A field reference takes four bytes (opcode, slot, number with the low byte first), so the
  // operator of a lone field sits at offset 4. Number bytes 44 and 1 give field 300. For a longer
  // left operand such as a sum, that byte is no comparison and F stays 0, which rules out a range.
  if (FAnalysis && CondPos + 4 <= CondLen && At(CondPos) == opField && At(CondPos + 1) == Cur && Cur != 0) {
    const Byte Next = At(CondPos + 4);
    if (Next >= opBetween && Next <= opSimilar)
      F = static_cast<SmallInt>(At(CondPos + 2) | (At(CondPos + 3) << 8));
  }
  TVmxVariant L, R, U;
  Word D = 0, RL = 0, UL = 0;
  Error = EvaluateView(0, CondCode, D, L, FScan.Count, FScan.Slots, Mode, CondPos);
  // True when the left operand is exactly one field reference: started at 1, the position must now
  // be 5.
  const bool LeftIsField = At(Start) == opField && CondPos == Start + 4;
  // A nullable numeric field alone is true when it holds a value, whatever the value.
  const bool LeftNullable = FieldNullable;
  const bool LeftNull = FieldIsNull;
  Byte Op = 0;
  if (Error <= 0 && CondPos <= CondLen) {
    const Byte B = At(CondPos);
    if (B >= opBetween && B <= 139) {
      ++CondPos;
      if (B != 139) Op = B;
    }
  }
  auto CombineWith = [&](SmallInt E1) { Error = CombineErrors(Error, E1); };
  bool T = false;
  Byte RightFirst = 0;
  if (Op != 0 && Error <= 0) {
    // InList needs this first byte to tell the two forms of its right side apart, and the
    // evaluation below moves past it.
    RightFirst = CondPos <= CondLen ? At(CondPos) : Byte(0);
    CombineWith(EvaluateView(0, CondCode, RL, R, FScan.Count, FScan.Slots, Mode, CondPos));
    D = std::max(D, RL);
  }
  if (L.VType == vtVmxWideString) SwapAtCaretW(L.Text);
  // For opIn the right text is a list in byte code, where a caret could be an ordinary code byte,
  // so it is left untouched.
  if (Op != 0 && Op != opIn && R.VType == vtVmxWideString) SwapAtCaretW(R.Text);

  if (Error <= 0) {
    if (Op == 0) {
      switch (L.VType) {
        case vtVmxReal:
          T = LeftIsField && LeftNullable ? !LeftNull : L.AsReal() != 0;
          break;
        case vtVmxMemo: case vtVmxBlob: case vtVmxWideMemo: {
          TVmxServices* Sv = A ? A->Services() : nullptr;
          T = Sv && Sv->PendingMemoBlock != 0;
          break;
        }
        case vtVmxWideString:
          T = !L.Text.empty();
          break;
        default:
          T = false;
      }
    } else if (Op == opBetween) {
      // R holds the lower bound; the upper one follows after opLessEqual, and both ends belong to
      // the range.
      if (CondPos <= CondLen && At(CondPos) == opLessEqual) {
        ++CondPos;
        CombineWith(EvaluateView(0, CondCode, UL, U, FScan.Count, FScan.Slots, Mode, CondPos));
        D = std::max(D, UL);
        if (U.VType == vtVmxWideString) SwapAtCaretW(U.Text);
        if (Error <= 0) {
          const bool SameType = L.VType == R.VType && R.VType == U.VType;
          if (SameType && L.VType == vtVmxReal) {
            T = R.AsReal() <= L.AsReal() && L.AsReal() <= U.AsReal();
          } else if (SameType && L.VType == vtVmxWideString) {
            T = CompareText(R.Text, L.Text) <= 0 && CompareText(L.Text, U.Text) <= 0;
          } else if (Error == 0 || !(L.VType == vtVmxEmpty || R.VType == vtVmxEmpty || U.VType == vtVmxEmpty)) {
            Error = 44;
            SetEngineErrorArgument(NameOfType(L.VType) + "<->" + NameOfType(R.VType) + "<->" + NameOfType(U.VType));
          }
        }
      } else {
        Error = 48;
      }
    } else if (Op == opIn) {
      T = InList(L, R, RightFirst, RL);
      D = std::max(D, RL);
    } else if (L.VType == vtVmxNull || R.VType == vtVmxNull) {
      T = false;
    } else if (L.VType == R.VType && L.VType == vtVmxReal) {
      const Double X = L.AsReal(), Y = R.AsReal();
      switch (Op) {
        case opLess: T = X < Y; break;
        case opLessEqual: T = X <= Y; break;
        case opEqual: T = X == Y; break;
        case opNotEqual: T = X != Y; break;
        case opGreaterEqual: T = X >= Y; break;
        case opGreater: T = X > Y; break;
        default:
          T = false;
          Error = 49;
      }
    } else if (L.VType == R.VType && L.VType == vtVmxWideString) {
      switch (Op) {
        case opLess: T = CompareText(L.Text, R.Text) < 0; break;
        case opLessEqual: T = CompareText(L.Text, R.Text) <= 0; break;
        case opEqual: T = CompareText(L.Text, R.Text) == 0; break;
        case opNotEqual: T = CompareText(L.Text, R.Text) != 0; break;
        case opGreaterEqual: T = CompareText(L.Text, R.Text) >= 0; break;
        case opGreater: T = CompareText(L.Text, R.Text) > 0; break;
        case opHas: T = L.Text.find(R.Text) != std::u16string::npos; break;
        case opLike: T = MatchWildcardsW(L.Text, R.Text, false); break;
        case opSimilar: T = SoundexW(L.Text) == SoundexW(R.Text); break;
        default:
          T = false;
          Error = 49;
      }
    } else if (L.VType == R.VType) {
      T = false;
    } else if ((L.VType == vtVmxMemo || L.VType == vtVmxWideMemo) && R.VType == vtVmxWideString) {
      if (Op != opHas && Op != opLike) {
        Error = 49;
      } else if (Mode == ModeFull && A) {
        // Memo lines can be read in full mode only; in the other modes the comparison is marked
        // undecided instead. The list read here has to be freed after the search.
        PTextLine Lines = A->ReadPendingMemoLines();
        const std::string Needle = Utf16ToCp1252(R.Text);
        for (const TTextLine* Ln = Lines; Ln && !T; Ln = Ln->Next) {
          const std::string S = ShortStrValue(Ln->Text);
          T = Op == opHas ? S.find(Needle) != std::string::npos : MatchWildcards(S, Needle, false);
        }
        FreeTextLines(Lines);
      } else {
        MarkNonConstant();
      }
    } else if (Error == 0 || !(L.VType == vtVmxEmpty || R.VType == vtVmxEmpty)) {
      // Analysis may leave an undecidable operand empty; that alone is no type fault.
      T = false;
      Error = 44;
      SetEngineErrorArgument(NameOfType(L.VType) + "<->" + NameOfType(R.VType));
    }
  }

  Byte V;
  // An undecided operand is no failure, so -1 is cleared and lives on as the value 2; a positive
  // error stays in Error and ends the loops of CondOr and CondAnd.
  if (Error != 0) {
    if (Error == -1) Error = 0;
    V = 2;
  } else {
    V = T ? 0 : 1;
  }
  const Byte Lv = Clamp8(D);
  // With FS0 1 and a step of 3, a true comparison stores (1, 3) and any other outcome (3, 1).
  Pair = V == 0 ? MakePair(FS0, Lv) : MakePair(Lv, FS0);

  // Only top-level comparisons may narrow the key range: inside Not or brackets, the comparison
  // need not hold for the whole condition to hold. The right operands must also report scan step
  // 0.
  if (FAnalysis && Error == 0 && RangeEnabled && F != 0 && Depth == 0 && RL == 0 && UL == 0 && Op != 0)
    DeriveRange(F, Op, L, R, U);
  return V;
}

bool TVmxCoreSolver::InList(const TVmxVariant& L, const TVmxVariant& R, Byte RightFirst, Word& Level) {
  TVmxTableAccess* A = Tables();
  // The right operand is opAll or a bracketed list (its code as text), told by its first byte.
  if (RightFirst == opAll) {
    if (!IsText(L.VType)) {
      if (Error <= 0) {
        Error = 44;
        SetEngineErrorArgument(NameOfType(L.VType) + "->String");
      }
      return false;
    }
    // Searching all fields needs a record, so without one the answer is left undecided.
    if (Mode != ModeFull) {
      MarkNonConstant();
      return false;
    }
    return A && A->RecordContainsText(CurrentSlot(), L.Text);
  }
  if (RightFirst != opBracket || R.VType != vtVmxWideString) {
    if (Error <= 0) {
      Error = 44;
      SetEngineErrorArgument("");
    }
    return false;
  }
  const std::string List = Utf16ToCp1252(R.Text);
  PTextLine Lines = nullptr;
  const bool Memo = L.VType == vtVmxMemo;
  if (Memo && Mode == ModeFull && A) Lines = A->ReadPendingMemoLines();
  bool T = false;
  Integer P = 1;
  while (P <= static_cast<Integer>(List.size()) && !T) {
    TVmxVariant E;
    Word Lv = 0;
    // Evaluate moves P past one element. A positive error ends the list, while -1 is remembered
    // and the search goes on, so a later element can still match.
    const SmallInt Err = Evaluate(0, List, Lv, E, FScan.Count, FScan.Slots, Mode, P);
    Level = std::max(Level, Lv);
    if (Err > 0) {
      Error = Err;
      break;
    }
    if (Err == -1 && Error == 0) Error = -1;
    if (Memo) {
      if (!IsText(E.VType)) break;
      const std::string Mask = Utf16ToCp1252(E.Text);
      for (const TTextLine* Ln = Lines; Ln && !T; Ln = Ln->Next)
        T = MatchWildcards(ShortStrValue(Ln->Text), Mask, false);
    } else if (L.VType == vtVmxReal && E.VType == vtVmxReal) {
      T = L.AsReal() == E.AsReal();
    } else if (L.VType == vtVmxWideString && E.VType == vtVmxWideString) {
      // Either side may act as the mask. An empty text is not used as one; two empty texts match
      // through the final equality.
      T = (!E.Text.empty() && MatchWildcardsW(L.Text, E.Text, true)) ||
          (!L.Text.empty() && MatchWildcardsW(E.Text, L.Text, false)) || L.Text == E.Text;
    } else {
      break;
    }
    // Dropping the match keeps the loop going through the remaining elements, so their scan steps
    // and errors are collected as well.
    if (FAnalysis) T = false;
    // Elements are separated by one byte.
    if (P <= static_cast<Integer>(List.size())) ++P;
  }
  FreeTextLines(Lines);
  return T;
}

// Turns one comparison into key bounds for the current table, provided its field is the first part
// of the access key, or the second part after an equality on the first. With RangeFieldSink set,
// it merely records the field number.
void TVmxCoreSolver::DeriveRange(SmallInt F, Byte Op, const TVmxVariant& L, const TVmxVariant& R,
                                 const TVmxVariant& U) {
  TVmxTableAccess* A = Tables();
  const Byte Cur = CurrentSlot();
  if (!A || Cur == 0) return;
  if (RangeFieldSink != nullptr) {
    RangeFieldSink->push_back(F);
    return;
  }
  TVmxServices* Sv = A->Services();
  const bool Star = Sv && (Sv->CompareFlags & CollateTrailingStar);
  const SmallInt ColType = A->GetColumnType(Cur, F);
  const bool StringL = L.VType == vtVmxString || ColType == vftString;

  // Fills Low and High in ascending order and returns the range kind; an empty bound means that
  // side is open. Numbers are first converted to the key text of the column.
  auto Bounds = [&](std::u16string& Low, std::u16string& High) -> Byte {
    std::u16string RT = R.Text, UT = U.Text;
    if (R.VType == vtVmxReal) RT = KeyTextOf(R.AsReal(), ColType);
    if (U.VType == vtVmxReal) UT = KeyTextOf(U.AsReal(), ColType);
    switch (Op) {
      case opBetween:
        Low = RT;
        High = UT;
        return RangeBetween;
      case opLess:
      case opLessEqual:
        // With trailing-star collation, "Mei*" stands for all texts with that prefix, so "at most"
        // must reach the padded prefix, while "less than" ends at the bare one.
        if (StringL && Star) High = Op == opLessEqual ? PadMax(MaskPrefix(RT)) : MaskPrefix(RT);
        else High = RT;
        Low.clear();
        return RangeOneBound;
      case opEqual:
        if (StringL && Star) {
          Low = MaskPrefix(RT);
          High = PadMax(Low);
          return RangePrefix;
        }
        Low = RT;
        High = RT;
        SwapAtCaretW(High);
        return RangeEqual;
      case opGreaterEqual:
      case opGreater:
        if (StringL && Star) Low = Op == opGreater ? PadMax(MaskPrefix(RT)) : MaskPrefix(RT);
        else Low = RT;
        High.clear();
        return RangeOneBound;
      case opLike:
      case opSimilar:
        // A mask that starts with a wildcard has no fixed prefix and gives no range. For opSimilar
        // the range relies on the first character alone.
        Low = Op == opLike ? MaskPrefix(RT) : RT.substr(0, 1);
        if (Low.empty()) return RangeNone;
        High = PadMax(Low);
        return RangePrefix;
      default:
        return RangeNone;
    }
  };

  SmallInt K1 = 0;
  bool Desc1 = false;
  if (A->AccessKeyPart(Cur, 1, K1, Desc1) && K1 == F) {
    std::u16string Low, High;
    const Byte K = Bounds(Low, High);
    if (K != 0) {
      // A descending key part runs the other way, so its bounds trade places: "at least 5" becomes
      // an upper bound.
      if (Desc1) std::swap(Low, High);
      if (!Low.empty()) A->SetRangeLow(Cur, Low);
      if (!High.empty()) A->SetRangeHigh(Cur, High);
      // The first part's bounds are kept because a bound on the second part is set together with
      // them.
      FirstLow = Low;
      FirstHigh = High;
    }
    RangeKind = K;
    return;
  }
  SmallInt K2 = 0;
  bool Desc2 = false;
  // The second part narrows the range only while the first is fixed to one value, so order counts:
  // a = 1 And b > 2 uses both parts, whereas in the reverse order b comes too early.
  if (RangeKind == RangeEqual && A->AccessKeyPart(Cur, 2, K2, Desc2) && K2 == F) {
    std::u16string Low, High;
    const Byte K = Bounds(Low, High);
    if (K != 0) {
      if (Desc2) std::swap(Low, High);
      if (!FirstLow.empty() && !Low.empty()) A->SetRangeLowParts(Cur, FirstLow, Low);
      if (!FirstHigh.empty() && !High.empty()) A->SetRangeHighParts(Cur, FirstHigh, High);
      // Kinds 5 to 8 mean equality on the first part plus kind 1 to 4 on the second, so a between
      // there gives 6.
      RangeKind = static_cast<Byte>(RangeEqual + K);
    }
  }
}
