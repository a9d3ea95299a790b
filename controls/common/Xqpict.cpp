#include "controls/common/Xqpict.h"

#include "framework/rtl/SysUtils.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The cast keeps codes above 127 from turning negative where char is signed. Code 128 itself does
// not count as a letter.
bool IsLetter(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u > 128;
}

bool IsIncompleteResult(TxqPicResult R) { return R == picIncomplete || R == picIncompleteNoFill; }
bool IsCompleteResult(TxqPicResult R) { return R == picComplete || R == picAmbiguous; }

// Characters auto-fill never appends.
bool IsSpecial(char c) {
  // The ';' is not listed because the fill loop in Picture handles it itself and appends the
  // character after it.
  switch (c) {
    case '!': case '#': case '&': case '*': case ',': case '?':
    case '@': case '[': case ']': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

// The nesting of bracket (optional) and brace (alternatives) groups met so far in a picture.
struct TGroupDepth {
  Integer Brackets = 0;
  Integer Braces = 0;
  void Take(char C) {
    switch (C) {
      case '[': ++Brackets; break;
      case ']': --Brackets; break;
      case '{': ++Braces; break;
      case '}': --Braces; break;
      default: break;
    }
  }
  bool Closed() const { return Brackets == 0 && Braces == 0; }
};
}  // namespace

TxqPictureValidator::TxqPictureValidator(const std::string& Picture, bool AutoFill) : FPicture(Picture) {
  Options = AutoFill ? 5 : 4;
  Status = 0;
  std::string empty;
  // The parameter hides the method, hence this->. The syntax check runs before the test for empty
  // text, so an answer other than picEmpty means a bad picture. In a constructor the virtual call
  // reaches this class's Picture, not an override.
  if (this->Picture(empty, false) != picEmpty) Status = 1;
}

bool TxqPictureValidator::IsValidInput(std::string& S, bool SuppressFill) {
  if (FPicture.empty()) return true;
  return Picture(S, (Options & 1) != 0 && !SuppressFill) != picError;
}

bool TxqPictureValidator::IsValid(const std::string& S) {
  // Picture converts characters in place; the copy keeps the caller's text unchanged.
  std::string copy = S;
  const TxqPicResult r = Picture(copy, false);
  return r == picComplete || r == picEmpty;
}

// Answers '\0' outside the picture, so callers may look ahead, as AllSkippable does with K + 2,
// without a range check.
char TxqPictureValidator::PicAt(Integer K) const {
  if (K < 1 || K > static_cast<Integer>(FPicture.size())) return '\0';
  return FPicture[static_cast<size_t>(K - 1)];
}

bool TxqPictureValidator::SyntaxCheck() const {
  const size_t len = FPicture.size();
  if (len == 0) return false;
  if (FPicture[len - 1] == ';') return false;
  if (FPicture[len - 1] == '*' && (len < 2 || FPicture[len - 2] != ';')) return false;
  TGroupDepth depth;
  for (size_t i = 0; i < len; ++i) {
    if (FPicture[i] == ';')
      ++i;
    else
      depth.Take(FPicture[i]);
  }
  return depth.Closed();
}

// The position after the element at K: one character, or a whole bracket or brace group, or a
// repetition with its element. Never beyond Term.
Integer TxqPictureValidator::GroupEnd(Integer K, Integer Term) const {
  TGroupDepth depth;
  do {
    if (K >= Term) return Term;
    switch (PicAt(K)) {
      case ';': ++K; break;
      case '*':
        ++K;
        while (K < Term && IsDigit(PicAt(K))) ++K;
        K = GroupEnd(K, Term);
        // In a do-while, continue jumps to the closing test and skips the ++K below; the recursive
        // call has already moved K past the element. In "*3{ab}c" from 1, the digits end at 3 and
        // the group at 7, the position of "c".
        continue;
      default: depth.Take(PicAt(K)); break;
    }
    ++K;
  } while (!depth.Closed());
  return K < Term ? K : Term;
}

bool TxqPictureValidator::SkipToComma(Integer Term) {
  do {
    I = GroupEnd(I, Term);
  } while (I < Term && PicAt(I) != ',');
  if (I < Term && PicAt(I) == ',') ++I;
  return I < Term;
}

// From a ",": past the enclosing "}" (or to Term).
Integer TxqPictureValidator::SkipRemainingAlternatives(Integer K, Integer Term) const {
  TGroupDepth depth;
  // K stands inside a brace group already, so the depth starts at 1 and reaches 0 at the enclosing
  // "}".
  depth.Braces = 1;
  while (K < Term) {
    if (PicAt(K) == ';')
      ++K;
    else
      depth.Take(PicAt(K));
    ++K;
    if (depth.Closed()) break;
  }
  return K < Term ? K : Term;
}

// Whether everything from K up to Term may be left out: optional groups, repetitions without count,
// a one-digit repetition of an optional group, the remaining alternatives after a ",", and brace
// groups with an alternative that may itself be left out.
bool TxqPictureValidator::AllSkippable(Integer K, Integer Term) const {
  while (K < Term) {
    const char c = PicAt(K);
    if (c == '[') {
      K = GroupEnd(K, Term);
    } else if (c == '*' && !IsDigit(PicAt(K + 1))) {
      K = GroupEnd(K + 1, Term);
    } else if (c == '*' && IsDigit(PicAt(K + 1)) && PicAt(K + 2) == '[') {
      K = GroupEnd(K + 2, Term);
    } else if (c == ',') {
      K = SkipRemainingAlternatives(K, Term);
    } else if (c == '{') {
      const Integer end = GroupEnd(K, Term);
      // The alternatives lie between the braces.
      const Integer close = end - 1;
      bool anySkippable = false;
      Integer a = K + 1;
      // The <= lets an empty last alternative count. In "{a,}" close is 4; after "a" fails, a is 4
      // as well, and the empty stretch from 4 to 4 is skippable.
      while (a <= close) {
        Integer b = a;
        while (b < close && PicAt(b) != ',') b = GroupEnd(b, close);
        if (AllSkippable(a, b)) {
          anySkippable = true;
          break;
        }
        a = b + 1;
      }
      if (!anySkippable) return false;
      K = end;
    } else {
      return false;
    }
  }
  return true;
}

TxqPicResult TxqPictureValidator::CheckComplete(TxqPicResult R, Integer Term) {
  if (!IsIncompleteResult(R)) return R;
  // The text ended before the picture did. If the rest may be left out, the text is complete as it
  // stands, though more could follow.
  return AllSkippable(I, Term) ? picAmbiguous : R;
}

TxqPicResult TxqPictureValidator::Match(Integer Term) {
  const bool outerTrailing = FTrailingSpace;
  // Cleared once per Match, not per alternative: a last space that matched a real space in one
  // alternative must not stand in for another literal in the next. The outer call's value comes
  // back at the end.
  FTrailingSpace = false;
  Integer startI = I, startJ = J;
  bool incompleteSeen = false;
  Integer incompleteI = 0, incompleteJ = 0;
  TxqPicResult answer;
  for (;;) {
    TxqPicResult r = Scan(Term);
    // An earlier alternative that got further in the text wins over a shorter complete one. With
    // "abc,a" and "ab", the first stops at J 3 and the second completes at J 2; accepting the
    // second would leave "b" over and make Picture answer picError.
    if (IsCompleteResult(r) && incompleteSeen && J < incompleteJ) {
      r = picIncomplete;
      J = incompleteJ;
    }
    if (r == picError || r == picIncomplete) {
      if (r == picIncomplete && !incompleteSeen) {
        incompleteSeen = true;
        incompleteI = I;
        incompleteJ = J;
      }
      I = startI;
      J = startJ;
      if (!SkipToComma(Term)) {
        if (incompleteSeen) {
          I = incompleteI;
          J = incompleteJ;
          answer = picIncomplete;
        } else {
          answer = r;
        }
        break;
      }
      startI = I;
      continue;
    }
    // An earlier alternative could still go on, so the result is only ambiguous. With "abc,ab" and
    // "ab" the second alternative completes, but a "c" may follow.
    answer = r == picComplete && incompleteSeen ? picAmbiguous : r;
    break;
  }
  FTrailingSpace = outerTrailing;
  return answer;
}

TxqPicResult TxqPictureValidator::Scan(Integer Term) {
  std::string& input = *FInput;
  const Integer len = static_cast<Integer>(input.size());
  TxqPicResult r = picEmpty;
  while (I < Term && PicAt(I) != ',') {
    if (J > len) return CheckComplete(r, Term);
    char& ch = input[static_cast<size_t>(J - 1)];
    switch (PicAt(I)) {
      case '#':
        if (!IsDigit(ch)) return picError;
        ++I, ++J;
        break;
      case '?':
        if (!IsLetter(ch)) return picError;
        ++I, ++J;
        break;
      case '&':
        if (!IsLetter(ch)) return picError;
        ch = AnsiUpperChar(ch);
        ++I, ++J;
        break;
      case '~':
        if (!IsLetter(ch)) return picError;
        ch = AnsiLowerChar(ch);
        ++I, ++J;
        break;
      case '!':
        ch = AnsiUpperChar(ch);
        ++I, ++J;
        break;
      case '@':
        ++I, ++J;
        break;
      case '*':
        r = Iteration(Term);
        if (!IsCompleteResult(r)) return r;
        break;
      case '{':
        r = Group(Term);
        if (!IsCompleteResult(r)) return r;
        break;
      case '[':
        r = Group(Term);
        if (IsIncompleteResult(r)) return r;
        if (r == picError) r = picAmbiguous;
        break;
      default: {
        if (PicAt(I) == ';') {
          ++I;
          if (I > static_cast<Integer>(FPicture.size())) return picSyntax;
        }
        const char lit = PicAt(I);
        const bool last = J == len;
        // Compared ignoring case, then overwritten with the picture's own character. With "##-##"
        // the text "12 " becomes "12-".
        if (UpCase(ch) != UpCase(lit)) {
          // A space typed last may stand in for the literal.
          if (!(ch == ' ' && last && !FTrailingSpace)) return picError;
        } else if (ch == ' ' && last) {
          FTrailingSpace = true;
        }
        ch = lit;
        ++I, ++J;
        break;
      }
    }
    // Holds the answer for a text that ends here. After an ambiguous element auto-fill must wait:
    // with "*#-" and "1" no "-" is appended, because another digit may come.
    r = r == picAmbiguous ? picIncompleteNoFill : picIncomplete;
  }
  return r == picIncompleteNoFill ? picAmbiguous : picComplete;
}

TxqPicResult TxqPictureValidator::Iteration(Integer Term) {
  ++I;
  Int64 count = 0;
  while (IsDigit(PicAt(I))) {
    // Digits past this limit are read but ignored, so count stays below 10,000,000,000 and cannot
    // overflow Int64. A count of 0 is treated like no count.
    if (count < 1000000000) count = count * 10 + (PicAt(I) - '0');
    ++I;
  }
  if (I > Term) return picSyntax;
  const Integer k = I;
  const Integer newTerm = GroupEnd(k, Term);
  TxqPicResult r = picEmpty;
  if (count > 0) {
    for (Int64 n = 0; n < count; ++n) {
      I = k;
      const Integer before = J;
      r = Match(newTerm);
      if (!IsCompleteResult(r)) {
        if (r == picEmpty) return PicAt(I) == '[' ? picComplete : picIncomplete;
        return r;
      }
      // A repetition that consumed nothing would do the same again: the rest add nothing.
      if (J == before) break;
    }
  } else {
    Integer before;
    // Ends when a pass consumes no text; otherwise an element that can match nothing, such as
    // "*[#]", would loop forever.
    do {
      I = k;
      before = J;
      r = Match(newTerm);
    } while (IsCompleteResult(r) && J > before);
    if (r == picEmpty || r == picError) r = picAmbiguous;
  }
  I = newTerm;
  return r;
}

TxqPicResult TxqPictureValidator::Group(Integer Term) {
  const Integer t = GroupEnd(I, Term);
  ++I;
  const TxqPicResult r = Match(t - 1);
  if (!IsIncompleteResult(r)) I = t;
  return r;
}

TxqPicResult TxqPictureValidator::Picture(std::string& Input, bool AutoFill) {
  if (!SyntaxCheck()) return picSyntax;
  if (Input.empty()) return picEmpty;
  const std::string original = Input;
  const Integer term = static_cast<Integer>(FPicture.size()) + 1;
  FInput = &Input;
  FTrailingSpace = false;
  I = 1;
  J = 1;
  TxqPicResult r = Match(term);
  // Text left over after the picture has ended is wrong: "123" for "##" stops at J 3, which is
  // still inside the text.
  if (r != picError && r != picSyntax && J <= static_cast<Integer>(Input.size())) r = picError;
  if (r == picIncomplete && AutoFill) {
    bool appended = false;
    while (I < term && !IsSpecial(PicAt(I))) {
      if (PicAt(I) == ';') {
        ++I;
        if (I >= term) break;
      }
      Input += PicAt(I);
      ++I;
      appended = true;
    }
    if (appended) {
      I = 1;
      J = 1;
      r = Match(term);
      // The lengthened text is matched again from the start; if it fails, the caller gets back the
      // text as it was passed in.
      if (r == picError) {
        Input = original;
        r = picIncomplete;
      }
    }
  }
  FInput = nullptr;
  // The two finer results serve the matching only; callers see plain complete or incomplete.
  if (r == picAmbiguous) return picComplete;
  if (r == picIncompleteNoFill) return picIncomplete;
  return r;
}
