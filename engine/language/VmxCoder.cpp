// The compiler of the native language: source text to byte code in one left-to-right pass.
#include <cmath>
#include <cstring>

#include "engine/language/VmxExpression.h"
#include "engine/language/VmxExtCalls.h"
#include "engine/language/VmxParse.h"
#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxRelationList.h"
#include "engine/storage/VmxStrings.h"
#include "framework/os/CodePage.h"

// Both hooks are null until something sets them. Without the module hook an opExecMacro call fails
// to compile with error 20; the release hook is optional.
TExecMacroModuleHook ExecMacroModuleHook;
TExecMacroReleaseHook ExecMacroReleaseHook;

namespace {

// A longer path fails with error 60. The number of steps less one is stored in a single byte, so
// the limit must stay below 257.
constexpr int MaxPathSteps = 16;
// Member names and the parts of a dotted path are cut to this length before they are looked up; a
// field name without a dot is passed on whole.
constexpr int MemberNameMax = 40;

// Low byte first, on any host: 0x1234 is stored as 34 12. GetU16 reads the same order back.
void PutU16(std::string& Code, Word V) {
  Code += static_cast<char>(V & 0xFF);
  Code += static_cast<char>(V >> 8);
}

// The bits are written lowest byte first through an integer, so the code does not depend on the
// host's byte order. GetF64 is the inverse.
void PutF64(std::string& Code, Double X) {
  std::uint64_t Bits = 0;
  std::memcpy(&Bits, &X, sizeof Bits);
  for (int i = 0; i < 8; ++i) Code += static_cast<char>((Bits >> (8 * i)) & 0xFF);
}

// The prefix counts UTF-16 units, not bytes, and a text beyond 65535 units is cut without an
// error. ListCode relies on this layout to find the end of the text.
void PutWide(std::string& Code, std::u16string_view S) {
  const std::size_t N = std::min<std::size_t>(S.size(), 65535);
  PutU16(Code, static_cast<Word>(N));
  for (std::size_t i = 0; i < N; ++i) PutU16(Code, S[i]);
}

// 67 u8 for 0..255, else 66 u16.
void PutSmall(std::string& Code, Word V) {
  if (V < 256) {
    Code += static_cast<char>(opByte);
    Code += static_cast<char>(V);
  } else {
    Code += static_cast<char>(opWord);
    PutU16(Code, V);
  }
}

// A literal: whole numbers 1..255 as 67, 256..65535 as 66, every other value as 64 and a Double.
void PutNumber(std::string& Code, Double X) {
  // Zero fails the first test and so takes nine bytes as opNumber, while 300 becomes opWord, 2C,
  // 01. NaN fails the comparisons too and goes the long way.
  if (X >= 1 && X <= 65535 && X == std::floor(X)) {
    PutSmall(Code, static_cast<Word>(X));
    return;
  }
  Code += static_cast<char>(opNumber);
  PutF64(Code, X);
}

std::string Narrow(std::u16string_view S) { return Utf16ToCp1252(S); }
std::u16string Widen(std::string_view S) { return Cp1252ToUtf16(S); }

bool IsBlankW(char16_t C) { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n'; }
bool IsDigitW(char16_t C) { return C >= u'0' && C <= u'9'; }

// Tells which words demand an argument in round brackets. The range tests rest on the numeric
// order of the op constants, so renumbering them changes the set.
bool IsBracketFunction(Byte B) {
  return B == opPrint || B == opChoice || B == opNLoop || (B >= opSel && B <= opLinkSum) ||
         (B >= opSum && B <= opFields);
}

}  // namespace

// ---- One compilation -----------------------------------------------------------------------------

struct TVmxCoreCoder::TState {
  // S, Code and Tables refer to objects of CompileAt's caller. Code and Tables are written
  // directly, so a failed compilation leaves its partial output there.
  const std::u16string& S;
  Integer Len;
  // Positions count from 1, as in the error reports; Pos is the next character to read.
  Integer Pos = 1;
  std::string& Code;
  TVmxTableSet& Tables;
  TVmxTableAccess* Acc;
  // Held as a positive number; CompileAt returns it negated.
  SmallInt Err = 0;
  // The class whose members the next name may denote, 0 for none. An object variable sets it, and
  // a member replaces it with the class of its own value.
  SmallInt ObjectClass = 0;
  TRelationHandle DefaultHandle = 0;
  // While this is not 0, DefaultHandle is a table named in front of a bracket, and SavedHandle is
  // what the main loop puts back once Pos gets here.
  Integer ScopeEnd = 0;
  TRelationHandle SavedHandle = 0;
  // Set when an enumeration field has just been compiled, so that the next name may be one of its
  // values. CompileName takes the flag and resets it.
  bool EnumNext = false;
  bool LastFieldEnum = false;
  // Brackets that open up to this position have already been found to close. In "((1))" the first
  // one sets it to 6, and the second, at 2, is not scanned again.
  Integer TestedUpTo = 0;

  // Positions outside the text give a zero character, which lets the parser look ahead without
  // testing the length first.
  char16_t At(Integer I) const { return I >= 1 && I <= Len ? S[static_cast<std::size_t>(I - 1)] : u'\0'; }
  char16_t Up(Integer I) const { return UpCaseLatin1W(At(I)); }
  // The first error wins: a later call changes neither the number nor the argument, so the report
  // names the place where things began to go wrong.
  void Fail(SmallInt E, std::string_view Arg) {
    if (Err != 0) return;
    Err = E;
    SetEngineErrorArgument(Arg);
  }
  void Emit(Byte B) { Code += static_cast<char>(B); }
  // The raw last byte, 0 for empty code. CompileAt uses it to see an opIn in front of a list,
  // CompileName an opDot in front of a member, so both must look before they emit.
  Byte Last() const { return Code.empty() ? 0 : static_cast<Byte>(Code.back()); }
  Byte DefaultSlot() const { return TRelationList::SlotOf(DefaultHandle); }
};

TVmxCoreCoder::TVmxCoreCoder(SmallInt ASessionNo) : SessionNo(ASessionNo) {
  Scope = 0;
  MergeVarTables = true;
}

// Looked up anew on each call, and null when the session has no table access; Vars passes that
// null on, and code that uses either result has to test it.
TVmxServices* TVmxCoreCoder::CoderServices() const {
  TVmxTableAccess* A = SessionTables(SessionNo);
  return A ? A->Services() : nullptr;
}

TVmxVariables* TVmxCoreCoder::Vars() const {
  TVmxServices* Sv = CoderServices();
  return Sv ? dynamic_cast<TVmxVariables*>(Sv->Variables) : nullptr;
}

// Searches the fields in ascending order and stops at the first enumeration that knows Name.
// FieldNo 0 reports no match, and Value is then left untouched.
void TVmxCoreCoder::FindEnumInTable(Byte Slot, Word& FieldNo, const std::u16string& Name, SmallInt& Value) {
  FieldNo = 0;
  TVmxTableAccess* A = SessionTables(SessionNo);
  if (!A || !A->IsValidSlot(Slot)) return;
  const Integer N = A->FieldCount(Slot);
  for (Integer F = 1; F <= N; ++F) {
    if (A->GetColumnType(Slot, static_cast<SmallInt>(F)) != vftEnum) continue;
    if (A->FieldBytes(Slot, static_cast<SmallInt>(F)) == 0) continue;
    const SmallInt V = A->FindEnumValue(Slot, static_cast<SmallInt>(F), Name);
    if (V > 0) {
      FieldNo = static_cast<Word>(F);
      Value = V;
      return;
    }
  }
}

// For callers that need no error position: the place where compilation stopped is dropped. The
// result is 0 or a negated error number.
SmallInt TVmxCoreCoder::Compile(SmallInt ObjectClass, TRelationHandle DefaultHandle, const WideString& Text,
                                TVmxTableSet& Tables, std::string& Code) {
  Integer P = 1;
  return CompileAt(ObjectClass, DefaultHandle, P, Text, Tables, Code);
}

// Blanks between tokens emit nothing, so "1+2" and "1 + 2" compare equal. Compiling is not free of
// effects: an inline definition or an aggregate in either text can create a variable.
bool TVmxCoreCoder::SameCode(TRelationHandle Handle, const std::string& TextA, const std::string& TextB) {
  TVmxTableSet TA = 0, TB = 0;
  std::string CA, CB;
  const SmallInt RA = Compile(0, Handle, Widen(TextA), TA, CA);
  const SmallInt RB = Compile(0, Handle, Widen(TextB), TB, CB);
  return RA == RB && CA == CB;
}

// Pos is output: compilation starts at character 1 whatever it holds, and on return it tells where
// the loop stopped. The routine calls itself for lists, bracket arguments and definitions, each
// with a fresh TState, so what must cross that border lives in members such as InList and
// EnumContext.
SmallInt TVmxCoreCoder::CompileAt(SmallInt ObjectClass, TRelationHandle DefaultHandle, Integer& Pos,
                                  const WideString& Text, TVmxTableSet& Tables, std::string& Code) {
  TVmxTableAccess* Acc = SessionTables(SessionNo);
  TVmxServices* Sv = Acc ? Acc->Services() : nullptr;
  const TRelationHandle Remembered = Acc ? Acc->CurrentHandle() : 0;
  Code.clear();
  Tables = 0;
  if (Sv) Sv->SetPositionedError(0, "", true, "", 0);
  TState St{Text, static_cast<Integer>(Text.size()), 1, Code, Tables, Acc};
  St.ObjectClass = ObjectClass;
  St.DefaultHandle = DefaultHandle;
  // Inside an In list the enumeration field stands before the bracket, so the first name may
  // already be one of its values.
  St.EnumNext = EnumContext;

  while (St.Pos <= St.Len && St.Err == 0) {
    const char16_t C = St.Up(St.Pos);
    const char16_t N = St.At(St.Pos + 1);
    // Tested before the single ":", which would otherwise take the first character and leave the
    // "=" as a comparison.
    if (C == u':' && N == u'=') {
      St.Emit(opAssign);
      St.Pos += 2;
    } else if (C == u':' || ((C == u'L' || C == u'R') && N == u' ')) {
      // L and R are width marks only when a blank and then a digit follow: "L 20" gives 89,
      // opByte, 20, while "L x" is compiled as the name L. A ":" without digits emits opWidth
      // alone, and what follows is read as usual.
      const Integer Start = St.Pos;
      Integer P = St.Pos + 1;
      while (P <= St.Len && IsBlankW(St.At(P))) ++P;
      if (IsDigitW(St.At(P))) {
        St.Emit(C == u':' ? opWidth : C == u'L' ? Byte(89) : Byte(90));
        St.Pos = P;
        CompileWidthSuffix(St);
      } else if (C == u':') {
        St.Emit(opWidth);
        St.Pos = Start + 1;
      } else {
        CompileName(St, false);
      }
    } else if (C == u'.' && N == u'.') {
      // Two dots end the source; the rest is ignored. CompileNumber gives back final dots, so
      // "5.." arrives here after the 5.
      St.Pos = St.Len + 1;
    } else if ((C == u'D' || C == u'T') && (N == u'\'' || N == u'"')) {
      Integer P = St.Pos + 1;
      if (SkipNestedW(Text, P) != 0) {
        St.Fail(56, std::string(1, static_cast<char>(N)));
        break;
      }
      // SkipNestedW leaves P behind the closing quote. For T'8:30' at position 1, P is 8, so the
      // text starts at index 2 and has 8 - 1 - 3 = 4 characters. Dates and times both end up as
      // plain Doubles in the code.
      const std::string Inner = Narrow(Text.substr(static_cast<std::size_t>(St.Pos + 1),
                                                   static_cast<std::size_t>(P - St.Pos - 3)));
      if (C == u'D') {
        TVmxTimeStamp TS{};
        if (ParseTimeStamp(Inner, TS) != 0) {
          St.Fail(137, Inner);
          break;
        }
        St.Emit(opNumber);
        PutF64(Code, StampToFloat(TS));
      } else {
        SmallInt M = 0;
        if (ParseMinutes(Inner, M) != 0) {
          St.Fail(140, Inner);
          break;
        }
        St.Emit(opNumber);
        PutF64(Code, MinutesToFloat(M));
      }
      St.Pos = P;
    } else if (IsBlankW(C)) {
      ++St.Pos;
    } else if (C == u'!' || C == u')' || C == u'*' || C == u'+' || C == u',' || C == u'-' || C == u'/' ||
               C == u';' || C == u'\\' || C == u']' || C == u'_' || C == u'}' || C == u'~') {
      // These characters serve as their own op codes, so the constants of other operations must
      // not reuse their values.
      St.Emit(static_cast<Byte>(C));
      ++St.Pos;
    } else if (C == u'(') {
      // The bracket is checked for its partner before anything inside is compiled, once per
      // outermost pair, which spares deep nesting a new scan at each level.
      if (St.Pos > St.TestedUpTo) {
        Integer P = St.Pos;
        if (SkipNestedW(Text, P) != 0) {
          St.Fail(56, std::string(EngineErrorArgument));
          break;
        }
        St.TestedUpTo = P;
      }
      St.Emit(opOpen);
      ++St.Pos;
    } else if (C == u'=') {
      St.Emit(opEqual);
      ++St.Pos;
    } else if (C == u'<') {
      if (N == u'=') St.Emit(opLessEqual), St.Pos += 2;
      else if (N == u'>') St.Emit(opNotEqual), St.Pos += 2;
      else St.Emit(opLess), ++St.Pos;
    } else if (C == u'>') {
      // "<>", "><" and "#" compile to the same code, so a listing shows "<>" for the three of
      // them.
      if (N == u'=') St.Emit(opGreaterEqual), St.Pos += 2;
      else if (N == u'<') St.Emit(opNotEqual), St.Pos += 2;
      else St.Emit(opGreater), ++St.Pos;
    } else if (C == u'#') {
      St.Emit(opNotEqual);
      ++St.Pos;
    } else if (C == u'&') {
      St.Emit(opComma);
      ++St.Pos;
    } else if (C == u'|') {
      St.Emit(opHas);
      ++St.Pos;
    } else if (C == u'?') {
      if (N == u'?') {
        St.Emit(opLike);
        St.Emit(opSel);
        St.Pos += 2;
        CompileBracketFunction(St);
      } else {
        St.Emit(opLike);
        ++St.Pos;
      }
    } else if (C == u'"' || C == u'\'') {
      Integer P = St.Pos;
      if (SkipNestedW(Text, P) != 0) {
        St.Fail(56, std::string(1, static_cast<char>(C)));
        break;
      }
      St.Emit(opWideText);
      // The characters between the quotes are stored as they stand. P lies behind the closing
      // quote: "ab" at position 1 gives P = 5 and a length of 5 - 1 - 2 = 2.
      PutWide(Code, std::u16string_view(Text).substr(static_cast<std::size_t>(St.Pos),
                                                     static_cast<std::size_t>(P - St.Pos - 2)));
      St.Pos = P;
    } else if (C == u'^') {
      if (St.Pos + 1 > St.Len) {
        St.Fail(41, "");
        break;
      }
      St.Emit(opWideText);
      PutU16(Code, 1);
      // Keeps the low five bits, which makes a control character of a letter: "^M" is 77 & 31 =
      // 13, a carriage return.
      PutU16(Code, static_cast<Word>(St.At(St.Pos + 1) & 31));
      St.Pos += 2;
    } else if (C == u'[') {
      Integer P = St.Pos;
      if (SkipNestedW(Text, P) != 0) {
        St.Fail(56, "]");
        break;
      }
      if (St.Last() == opIn) {
        // The list is compiled on its own and stored behind its length, with the enumeration
        // field just referenced giving meaning to value names.
        const std::u16string Inner = Text.substr(static_cast<std::size_t>(St.Pos),
                                                 static_cast<std::size_t>(P - St.Pos - 2));
        // Lists can nest, so both flags are saved. The inner CompileAt leaves EnumContext false at
        // its end, and without the restore a surrounding list would lose its enumeration field.
        const bool SavedList = InList, SavedContext = EnumContext;
        InList = true;
        EnumContext = St.LastFieldEnum;
        TVmxTableSet ListTables = 0;
        std::string ListCode;
        Integer IP = 1;
        const SmallInt R = CompileAt(St.ObjectClass, St.DefaultHandle, IP, Inner, ListTables, ListCode);
        InList = SavedList;
        EnumContext = SavedContext;
        if (R != 0) {
          St.Err = static_cast<SmallInt>(-R);
          // IP counts from 1 inside the list and Pos is at the "[", so the sum is the place in
          // this text: an error at list character 3 behind a bracket at 10 is reported at 13.
          St.Pos += IP;
          break;
        }
        Tables |= ListTables;
        St.Emit(opBracket);
        AppendCountedStr(Code, ListCode);
        St.Pos = P;
      } else {
        // Behind anything but opIn the bracket is a plain token; its content and the "]" are
        // compiled by this same loop. ListCode makes the same distinction.
        St.Emit(opBracket);
        ++St.Pos;
      }
    } else if (C == u'{') {
      Integer P = St.Pos;
      if (SkipNestedW(Text, P) != 0) {
        St.Fail(56, "}");
        break;
      }
      const std::string Inner = Narrow(Text.substr(static_cast<std::size_t>(St.Pos),
                                                   static_cast<std::size_t>(P - St.Pos - 2)));
      SmallInt E = 0;
      TVmxTableSet DefTables = 0;
      // The definition's own names resolve in the table this text is compiled for.
      const bool SavedHas = FHasDefinitionHandle;
      const TRelationHandle SavedHandle = FDefinitionHandle;
      FHasDefinitionHandle = true;
      FDefinitionHandle = St.DefaultHandle;
      const Word V = DefineInline(Inner, DefTables, E);
      FHasDefinitionHandle = SavedHas;
      FDefinitionHandle = SavedHandle;
      if (E != 0) {
        St.Err = E < 0 ? static_cast<SmallInt>(-E) : E;
        break;
      }
      Tables |= DefTables;
      // The definition leaves just a reference to its variable here; the expression's code belongs
      // to that variable.
      AppendOp3(Code, opVar, V);
      St.Pos = P;
    } else if (C == u'.') {
      St.Emit(opDot);
      ++St.Pos;
      // A name after the dot is compiled at once as a member while the class is known. With class
      // 0 the main loop takes it as an ordinary name.
      if (St.ObjectClass != 0 && IsLetterW(St.Up(St.Pos))) CompileName(St, false);
    } else if (C == u'$') {
      ++St.Pos;
      CompileName(St, true);
    } else if (IsLetterW(C)) {
      CompileName(St, false);
    } else if (IsDigitW(C)) {
      CompileNumber(St);
    } else if (C == u'@') {
      ++St.Pos;
      std::u16string Name;
      ReadNameW(Text, u'A', St.Pos, Name);
      // The host turns the name into a number. Without a hook, or when it answers 0, the name
      // counts as unknown and gives error 51.
      const Word H = NameHook ? NameHook(Narrow(Name)) : Word(0);
      if (H == 0) {
        St.Fail(51, Narrow(Name));
        break;
      }
      AppendOp3(Code, opHostName, H);
    } else {
      St.Fail(45, Narrow(std::u16string(1, St.At(St.Pos))));
    }
    // An error ends the temporary default table as well, so DefaultHandle is put back on both ways
    // out.
    if (St.ScopeEnd != 0 && (St.Err != 0 || St.Pos >= St.ScopeEnd)) {
      St.ScopeEnd = 0;
      St.DefaultHandle = St.SavedHandle;
    }
  }

  // The position is passed as a Word, so places beyond 65535 are reported as 65535.
  if (St.Err != 0 && Sv) Sv->SetCompileError(St.Err, Narrow(Text), static_cast<Word>(std::min(St.Pos, 65535)));
  // EnumContext holds for one compilation; a caller that wants it for the next has to set it
  // again.
  EnumContext = false;
  Pos = St.Pos;
  // Returns the session to the table that was current on entry, on success and on failure alike.
  if (Acc) Acc->SetCurrentSlot(Remembered);
  return static_cast<SmallInt>(-St.Err);
}

// After ":", L or R: the digits as a small number, then an F, "." or "_" suffix.
void TVmxCoreCoder::CompileWidthSuffix(TState& St) {
  // ReadNumber works on byte text, so the whole source is narrowed and St.Pos serves as the index
  // into that copy too.
  const std::string Digits = Narrow(St.S);
  Word Value = 0;
  ReadNumber(Digits, St.Pos, Value);
  PutSmall(St.Code, Value);
  Integer P = St.Pos;
  while (P <= St.Len && IsBlankW(St.At(P))) ++P;
  const char16_t C = St.Up(P);
  // "10F" sets a fixed width, while in "10Fa" the F begins a name and stays for the main loop.
  // Blanks before a suffix are accepted, but Pos moves over them only when a suffix is found.
  if (C == u'F' && !IsIdentCharW(St.At(P + 1))) {
    St.Emit(opFixedWidth);
    St.Pos = P + 1;
  } else if (C == u'.' || C == u'_') {
    St.Emit(static_cast<Byte>(C));
    St.Pos = P + 1;
  }
}

// Collects digits, dots, colons and underscores first and decides by what was found: "1.2.2020"
// has two dots and is a time stamp, "8:30" is a time in minutes, "3.5" a number. An underscore
// forces the time stamp, which is tested before the colon because a stamp may hold a time.
void TVmxCoreCoder::CompileNumber(TState& St) {
  const Integer Start = St.Pos;
  Integer P = St.Pos;
  while (P <= St.Len && (IsDigitW(St.At(P)) || St.At(P) == u'.' || St.At(P) == u':' || St.At(P) == u'_'))
    ++P;
  while (P - 1 > Start && St.At(P - 1) == u'.') --P;  // a final "." belongs to what follows
  const std::string T = Narrow(St.S.substr(static_cast<std::size_t>(Start - 1), static_cast<std::size_t>(P - Start)));
  St.Pos = P;
  int Dots = 0;
  for (char Ch : T) Dots += Ch == '.';
  if (T.find('_') != std::string::npos || Dots == 2) {
    TVmxTimeStamp TS{};
    if (ParseTimeStamp(T, TS) != 0) return St.Fail(46, T);
    St.Emit(opNumber);
    PutF64(St.Code, StampToFloat(TS));
    return;
  }
  if (T.find(':') != std::string::npos) {
    SmallInt M = 0;
    if (ParseMinutes(T, M) != 0) return St.Fail(46, T);
    St.Emit(opNumber);
    PutF64(St.Code, MinutesToFloat(M));
    return;
  }
  if (Dots > 2) return St.Fail(46, T);
  // Only digits and at most one dot remain: read it by hand, so no locale can interfere.
  Double X = 0;
  Double Scale = 0;
  for (char Ch : T) {
    if (Ch == '.') {
      Scale = 1;
      continue;
    }
    if (Scale == 0) {
      X = X * 10 + (Ch - '0');
    } else {
      Scale /= 10;
      X += (Ch - '0') * Scale;
    }
  }
  if (Scale != 0) X = std::strtod(T.c_str(), nullptr);  // exact rounding for fractions
  // A run of digits too long for a Double has grown to infinity by now and is refused.
  if (!std::isfinite(X)) return St.Fail(46, T);
  PutNumber(St.Code, X);
}

// False means that the name is no field and that nothing was emitted, so CompileName can try the
// next meaning. True means that the name is used up, either compiled or failed with error 60; the
// caller finds out from St.Err.
bool TVmxCoreCoder::CompileFieldOrPath(TState& St, const std::u16string& WName) {
  TVmxTableAccess* A = St.Acc;
  if (!A) return false;
  const std::string Name = Narrow(WName);
  std::vector<std::string> Parts;
  {
    std::size_t From = 0;
    for (;;) {
      const std::size_t Dot = Name.find('.', From);
      Parts.push_back(Name.substr(From, Dot == std::string::npos ? std::string::npos : Dot - From));
      if (Dot == std::string::npos) break;
      From = Dot + 1;
    }
  }
  std::vector<TVmxPathStep> Steps;
  SmallInt FirstType = -1;
  if (Parts.size() == 1) {
    Byte Slot = St.DefaultSlot();
    // The default table has precedence. After it the linked tables are tried in ascending slot
    // order and the first one with such a field wins, so a name found in several tables depends on
    // their slots.
    SmallInt F = Slot != 0 && A->IsValidSlot(Slot) ? A->FieldNoByName(Slot, Name) : SmallInt(0);
    if (F <= 0) {
      const TVmxTableSet Links = A->LinkSet();
      F = 0;
      for (Byte S = 1; S <= MaxSessionSlot && F <= 0; ++S) {
        if (!TableInSet(S, Links) || !A->IsValidSlot(S)) continue;
        F = A->FieldNoByName(S, Name);
        if (F > 0) Slot = S;
      }
    }
    if (F <= 0) return false;
    Steps.push_back({Slot, F});
    FirstType = A->GetColumnType(Slot, F);
  } else {
    std::size_t First = 0;
    // The first part may name an open table; the fields then start with the second part. Otherwise
    // the first part must itself be a field of the default table.
    Byte Slot = A->FindRelation(Parts[0]);
    if (Slot != 0 && A->IsValidSlot(Slot)) {
      First = 1;
    } else {
      Slot = St.DefaultSlot();
      if (Slot == 0 || !A->IsValidSlot(Slot)) return false;
    }
    if (First >= Parts.size()) return false;
    for (std::size_t i = First; i < Parts.size(); ++i) {
      if (Parts[i].empty()) return false;
      const SmallInt F = A->FieldNoByName(Slot, Parts[i].substr(0, MemberNameMax));
      if (F <= 0) return false;
      const SmallInt T = A->GetColumnType(Slot, F);
      // The type of the first step, not of the last, decides whether value names may follow: a
      // path that starts with a link does not count as an enumeration field.
      if (Steps.empty()) FirstType = T;
      const bool LastPart = i + 1 == Parts.size();
      // A link in the middle leads on: the step records the link field, and the next part is
      // looked up in the table it points to. As the last part a link is an ordinary field.
      if (T == vftLink && !LastPart) {
        const Byte Next = A->LinkTarget(Slot, F);
        if (Next == 0) return false;
        Steps.push_back({Slot, F});
        Slot = Next;
        IncludeTable(LinkTables, Slot);
      } else if (T == vftRelation && !LastPart) {
        TVmxRelationStep R;
        // A relation can only open a path. Its step holds the link table's slot and a direction
        // where other steps hold a field number, so a reader of the path has to tell the two
        // apart.
        if (!Steps.empty() || !A->RelationTarget(Slot, F, R)) return false;
        Steps.push_back({R.LinkSlot, R.Direction});
        IncludeTable(LinkTables, R.LinkSlot);
        Slot = R.TargetSlot;
        IncludeTable(LinkTables, Slot);
      } else if (!LastPart) {
        return false;
      } else {
        Steps.push_back({Slot, F});
      }
      if (Steps.size() > MaxPathSteps) {
        St.Fail(60, Name);
        return true;
      }
    }
  }
  // One step takes four bytes: opField, slot and a 16-bit number. A path of three steps takes
  // eleven: opLinkPath, the count less one (2), and three times three bytes. ListCode reads one
  // entry more than the count byte says.
  if (Steps.size() == 1) {
    St.Emit(opField);
    St.Emit(Steps[0].Slot);
    PutU16(St.Code, static_cast<Word>(Steps[0].FieldNo));
  } else {
    St.Emit(opLinkPath);
    St.Emit(static_cast<Byte>(Steps.size() - 1));
    for (const TVmxPathStep& S : Steps) {
      St.Emit(S.Slot);
      PutU16(St.Code, static_cast<Word>(S.FieldNo));
    }
  }
  // The first step's table alone enters the table set; tables reached on the way were noted in
  // LinkTables.
  IncludeTable(St.Tables, Steps[0].Slot);
  St.LastFieldEnum = FirstType == vftEnum;
  if (St.LastFieldEnum) {
    St.EnumNext = true;
    // Kept in the coder rather than in St, because the list after an In is compiled with a state
    // of its own and needs the field as well.
    EnumSlot = Steps[0].Slot;
    EnumField = static_cast<Word>(Steps[0].FieldNo);
  }
  return true;
}

// Tries the possible meanings in a fixed order, and the first that knows the name wins: a variable
// hides a field, and a function hides both. Changing the order changes what existing scripts mean.
// A name that fits nowhere fails with error 50.
void TVmxCoreCoder::CompileName(TState& St, bool Reduced) {
  TVmxTableAccess* A = St.Acc;
  TVmxVariables* V = Vars();
  const Integer Start = St.Pos;
  std::u16string WName;
  const bool Quoted = St.At(Start) == u'"' || St.At(Start) == u'\'';
  // After "$" a run of digits is a name of its own, which ReadNameW is not asked to read.
  if (Reduced && IsDigitW(St.At(Start))) {
    while (IsDigitW(St.At(St.Pos))) ++St.Pos;
    WName = St.S.substr(static_cast<std::size_t>(Start - 1), static_cast<std::size_t>(St.Pos - Start));
  } else {
    ReadNameW(St.S, u'A', St.Pos, WName);
    // Pos is pulled back to the character right behind the name in case the reader went further.
    // TryTable looks there for a "(" that touches the name.
    if (!Quoted && St.Pos > Start + static_cast<Integer>(WName.size()))
      St.Pos = Start + static_cast<Integer>(WName.size());
    if (Quoted) ++St.Pos;  // past the closing quote
  }
  if (WName.empty()) return St.Fail(50, "");
  const std::string Name = Narrow(WName);
  const std::size_t Dot = Name.find('.');
  const std::string Head = Name.substr(0, Dot);
  // In "F = x" the field F sets the flag, "=" leaves it alone, and x finds it here. It then falls
  // back to EnumContext, so it lasts for one name in plain text but for the whole of an In list.
  const bool WasEnumNext = St.EnumNext;
  St.EnumNext = EnumContext;

  auto AddAlias = [&](const std::string& AliasCode) {
    St.Code += AliasCode;
    // An alias is inserted as ready code. Only when it starts with a field are its next three
    // bytes read back, so that the table and a possible enumeration are noted as if the field had
    // been written out.
    if (!AliasCode.empty() && static_cast<Byte>(AliasCode[0]) == opField && AliasCode.size() >= 4 && A) {
      const Byte Slot = static_cast<Byte>(AliasCode[1]);
      const SmallInt F = static_cast<SmallInt>(static_cast<Byte>(AliasCode[2]) | (static_cast<Byte>(AliasCode[3]) << 8));
      IncludeTable(St.Tables, Slot);
      if (A->GetColumnType(Slot, F) == vftEnum) {
        St.EnumNext = true;
        EnumSlot = Slot;
        EnumField = static_cast<Word>(F);
      }
    }
  };
  auto TryVariable = [&]() -> bool {
    if (!V) return false;
    const Word No = V->FindVariable(Name);
    if (No == 0) return false;
    // An array reference carries its number of dimensions in an extra byte, which ListCode has to
    // step over.
    if (V->IsArray(No)) {
      AppendOp3(St.Code, opArrayElem, No);
      St.Emit(static_cast<Byte>(V->DimCount(No)));
    } else {
      AppendOp3(St.Code, opVar, No);
      // A code variable reads tables through its own expression, so its set joins this one.
      // KeyDescription switches that off to judge just the tables named in the key itself.
      if (MergeVarTables && V->VarType(No) == vtVarCode) St.Tables |= V->TablesOf(No);
    }
    return true;
  };
  auto TryTable = [&]() -> bool {
    if (!A) return false;
    const Byte Slot = A->FindRelation(Name);
    if (Slot == 0) return false;
    St.Emit(opTableNo);
    St.Emit(Slot);
    IncludeTable(St.Tables, Slot);
    if (St.At(St.Pos) == u'(') {
      Integer P = St.Pos;
      if (SkipNestedW(St.S, P) == 0) {
        // In "T(...)" names inside the bracket are looked up in table T first. P lies behind the
        // closing bracket, and the main loop compares Pos with it.
        St.SavedHandle = St.DefaultHandle;
        St.DefaultHandle = A->HandleOfSlot(Slot);
        St.ScopeEnd = P;
      }
    }
    return true;
  };

  // The "$" form skips functions, members and value names and puts fields before tables and
  // variables, so a field that shares its name with a function stays reachable. ListCode writes
  // fields this way.
  if (Reduced) {
    std::string AliasCode;
    if (V) V->GetColumnAlias(Name, AliasCode);
    if (!AliasCode.empty()) return AddAlias(AliasCode);
    if (CompileFieldOrPath(St, WName) || St.Err) return;
    if (TryTable() || TryVariable()) return;
    return St.Fail(50, Name);
  }

  // 1. NULL
  if (CollateText(Name, "NULL") == 0) return St.Emit(opNull);
  // 2. A member of the current object class.
  if (St.ObjectClass != 0) {
    // Just the part before the first dot is looked up, and Pos is set behind it. The main loop
    // then handles the dot and the next member in turn, which is how chains such as "a.b.c"
    // compile.
    const Word M = FindMember(St.ObjectClass, Head.substr(0, MemberNameMax));
    if (M != 0) {
      TMemberAttributes Attr;
      GetMemberAttributes(St.ObjectClass, static_cast<SmallInt>(M), Attr);
      AppendOp3(St.Code, Attr.IsMethod ? opMethod : opProperty, M);
      // The first signature entry gives the type of the member's value, and that becomes the class
      // for a following dot. A member without a signature ends the chain.
      St.ObjectClass = Attr.Signature.empty() ? SmallInt(0) : static_cast<SmallInt>(Attr.Signature[0].ValueType);
      St.Pos = Start + static_cast<Integer>(Head.size());
      return;
    }
    // Behind a dot nothing but a member will do. Without a dot the name may still have one of the
    // other meanings below.
    if (St.Last() == opDot) return St.Fail(50, Name);
  }
  // 3. An object variable.
  if (V) {
    const Word No = V->FindVariable(Head);
    const SmallInt T = No ? V->VarType(No) : SmallInt(0);
    if (No != 0 && !V->IsArray(No) && (T == vtVarObject || T >= vtVmxFirstScriptClass)) {
      AppendOp3(St.Code, opObjectVar, No);
      SmallInt Cls = T;
      if (T == vtVarObject) {
        auto* SV = dynamic_cast<TVmxSingleVariable*>(V->EntryObject(No));
        TVmxServices* Sv = CoderServices();
        TVmxCoreSolver* Solver = Sv ? Sv->Solver : nullptr;
        // A general object variable has no class of its own, so the class comes from the instance
        // it holds while this text is compiled. Without an instance variable or solver it is 0,
        // and names after a dot are not taken as members.
        Cls = SV && Solver ? Solver->ClassOfInstance(SV->IntValue) : SmallInt(0);
      }
      St.ObjectClass = Cls;
      St.Pos = Start + static_cast<Integer>(Head.size());
      return;
    }
  }
  // 4. A function of a registered class.
  if (const Word F = FindClassFunction(Name); F != 0) {
    AppendOp3(St.Code, opClassFn, F);
    return;
  }
  // 5. A word of the name table.
  Byte Group = 0, Op = 0;
  if (LookupName(Name, Group, Op)) {
    if (Group != 0) St.Emit(Group);
    St.Emit(Op);
    if (Group == 0 && Op == opDefault) {
      St.Emit(0);
      St.Emit(0);
    }
    // The test inside looks at the op byte alone, so a grouped word, whose op may have the same
    // value as a bracket function, must not get there.
    if (Group == 0) CompileBracketFunction(St);
    return;
  }
  // 6. A value of the enumeration field just referenced.
  if (WasEnumNext && A && EnumField != 0) {
    // Tested before variables, fields and tables, so right after an enumeration field its value
    // names win over those of the same name. The value is stored as its number.
    const SmallInt Value = A->FindEnumValue(EnumSlot, static_cast<SmallInt>(EnumField), WName);
    if (Value > 0) {
      PutSmall(St.Code, static_cast<Word>(Value));
      return;
    }
  }
  // 7. A variable.
  if (TryVariable()) return;
  // 8. A user procedure.
  if (V) {
    if (const Word P = V->FindProcedure(Name); P != 0) {
      AppendOp3(St.Code, opCallProc, P);
      return;
    }
  }
  // 9. A column alias.
  if (V) {
    std::string AliasCode;
    V->GetColumnAlias(Name, AliasCode);
    if (!AliasCode.empty()) return AddAlias(AliasCode);
  }
  // 10. A field or a path.
  if (CompileFieldOrPath(St, WName) || St.Err) return;
  // 11. A table.
  if (TryTable()) return;
  // 12. A value name of an enumeration field of any open table.
  if (A) {
    for (Byte Slot = 1; Slot <= MaxSessionSlot; ++Slot) {
      if (!A->IsValidSlot(Slot)) continue;
      Word F = 0;
      SmallInt Value = 0;
      FindEnumInTable(Slot, F, WName, Value);
      if (F == 0) continue;
      const Byte L = St.Last();
      // A value name standing alone becomes a whole comparison. Value 3 of field 5 in slot 2 gives
      // opField, 2, 5, 0, opEqual, opByte, 3. In a list or behind an arithmetic operator the
      // number alone is wanted.
      if (!InList && L != opAdd && L != opSub && L != opMul && L != opDivide) {
        St.Emit(opField);
        St.Emit(Slot);
        PutU16(St.Code, F);
        St.Emit(opEqual);
      }
      PutSmall(St.Code, static_cast<Word>(Value));
      IncludeTable(St.Tables, Slot);
      return;
    }
  }
  // 13. Truth words.
  if (CollateText(Name, "True") == 0 || CollateText(Name, "Ja") == 0) {
    // Written out by hand because PutNumber would store the 0 of the false words as a Double. The
    // words come last, so a variable or field of that name goes first.
    St.Emit(opByte);
    St.Emit(1);
    return;
  }
  if (CollateText(Name, "False") == 0 || CollateText(Name, "Nein") == 0) {
    St.Emit(opByte);
    St.Emit(0);
    return;
  }
  St.Fail(50, Name);
}

// After a name-table word: a bracket function takes its bracketed argument, compiled on its own.
void TVmxCoreCoder::CompileBracketFunction(TState& St) {
  // The function is known only by the byte just emitted. Its argument is compiled into a separate
  // string first, since most forms store a length or a table set ahead of it.
  const Byte B = St.Last();
  TVmxTableAccess* A = St.Acc;
  if (B == opAll) {
    // Takes no argument, but depends on the table that is current in the session.
    if (A) IncludeTable(St.Tables, TRelationList::SlotOf(A->CurrentHandle()));
    return;
  }
  if (!IsBracketFunction(B)) return;
  auto SkipBlanks = [&] {
    while (St.Pos <= St.Len && IsBlankW(St.At(St.Pos))) ++St.Pos;
  };
  Byte Group = 0;
  if (B >= opSum && B <= opAvg) {
    SkipBlanks();
    if (St.At(St.Pos) == u'[') {
      Integer P = St.Pos + 1;
      // The group number has to fit a byte, so it is held at 255 digit by digit: "[300]" goes 3,
      // 30, 255. Empty brackets give group 0, the same as no group at all.
      Integer G = 0;
      while (IsDigitW(St.At(P))) G = std::min(G * 10 + (St.At(P++) - u'0'), 255);
      if (St.At(P) != u']') return St.Fail(56, "]");
      Group = static_cast<Byte>(G);
      St.Pos = P + 1;
    }
  }
  SkipBlanks();
  if (St.At(St.Pos) != u'(') return St.Fail(56, "(");
  Integer P = St.Pos;
  if (SkipNestedW(St.S, P) != 0) return St.Fail(56, ")");
  const Integer InnerStart = St.Pos + 1;
  // For "(ab)" at position 1, InnerStart is 2 and P is 5, so two characters are taken. Pos then
  // moves behind the bracket before the argument is compiled.
  std::u16string Inner = St.S.substr(static_cast<std::size_t>(InnerStart - 1), static_cast<std::size_t>(P - InnerStart - 1));
  St.Pos = P;

  if (B == opExecMacro) {
    std::size_t Lead = 0;
    while (Lead < Inner.size() && IsBlankW(Inner[Lead])) ++Lead;
    Inner.erase(0, Lead);
    Word WP = 1;
    std::u16string Module;
    ReadPathWord(Inner, WP, Module);
    const SmallInt Sn = SessionNo;
    // The first word of the argument names a module, which the hook has to accept before the
    // remaining text is compiled.
    if (!ExecMacroModuleHook || !ExecMacroModuleHook(Sn, Module)) return St.Fail(20, Narrow(Module));
    St.Emit(opOpen);
    St.Emit(opWideText);
    PutWide(St.Code, Module);
    TVmxTableSet ArgTables = 0;
    std::string ArgCode;
    Integer IP = 1;
    const SmallInt R = CompileAt(St.ObjectClass, St.DefaultHandle, IP, Inner.substr(WP - 1u), ArgTables, ArgCode);
    // Called before the result is tested, so a failed argument releases the module too.
    if (ExecMacroReleaseHook) ExecMacroReleaseHook(Sn);
    if (R != 0) {
      St.Err = static_cast<SmallInt>(-R);
      return;
    }
    St.Code += ArgCode;
    St.Emit(opClose);
    St.Tables |= ArgTables;
    return;
  }

  TVmxTableSet ArgTables = 0;
  std::string ArgCode;
  Integer IP = 1;
  const SmallInt R = CompileAt(St.ObjectClass, St.DefaultHandle, IP, Inner, ArgTables, ArgCode);
  if (R != 0) {
    St.Err = static_cast<SmallInt>(-R);
    // IP counts from 1 within the argument; with InnerStart 5, an error at its character 3 is
    // reported at position 7.
    St.Pos = InnerStart + IP - 1;
    return;
  }

  if (B == opPrint || B == opFields) {
    // The length is stored in one byte, so longer argument code is refused rather than cut.
    if (ArgCode.size() > 255) return St.Fail(60, "");
    St.Emit(static_cast<Byte>(ArgCode.size()));
    St.Code += ArgCode;
  } else if (B == opChoice) {
    // The offsets (within the argument code) at which each alternative starts, found by a dry run
    // of the solver over the list, then the argument code and a zero byte.
    TVmxServices* Sv = CoderServices();
    TVmxCoreSolver* Solver = Sv ? Sv->Solver : nullptr;
    std::u16string Positions;
    if (Solver) {
      TVmxVariables* V = Vars();
      // The dry run must not change variables, so assignment is blocked for its duration. The old
      // setting comes back before the result is looked at, which covers the error return as well.
      const bool SavedNo = V ? V->NoAssign : false;
      if (V) V->NoAssign = true;
      TVmxVariant Value;
      Word Level = 0;
      Integer EP = 1;
      const SmallInt E = Solver->Evaluate(0, std::string(1, static_cast<char>(opPositions)) + ArgCode, Level,
                                          Value, -1, nullptr, ModeAnalysis, EP);
      if (V) V->NoAssign = SavedNo;
      // Positions from a list the solver could not read to its end would send the choice into
      // the middle of an alternative: such a list is refused here.
      if (E > 0) return St.Fail(E, std::string(EngineErrorArgument));
      if (Value.VType == vtVmxWideString) Positions = Value.Text;
    }
    // Offsets are 16-bit and count from the byte before the list.
    if (ArgCode.size() >= 65535) return St.Fail(60, "");
    PutWide(St.Code, Positions);
    St.Code += ArgCode;
    St.Emit(0);
  } else if (B == opNLoop) {
    if (ArgCode.size() > 255) return St.Fail(60, "");
    // The body's length stands ahead of it and a zero byte behind it. ListCode steps over the
    // length and lists the body like other code.
    St.Emit(opBodyLen);
    St.Emit(static_cast<Byte>(ArgCode.size()));
    St.Code += ArgCode;
    St.Emit(0);
  } else if (B >= opSel && B <= opLinkSum) {
    if (ArgCode.size() > 255) return St.Fail(60, "");
    // Eight bytes of table set, lowest first, and one length byte stand between the function and
    // its argument. ListCode skips exactly these nine, so both places must change together.
    for (int i = 0; i < 8; ++i) St.Emit(static_cast<Byte>((ArgTables >> (8 * i)) & 0xFF));
    St.Emit(static_cast<Byte>(ArgCode.size()));
    St.Code += ArgCode;
    // A capital S touching the closing bracket is a suffix of the function; as the start of a
    // longer word it is left to the main loop.
    if (St.At(St.Pos) == u'S' && !IsIdentCharW(St.At(St.Pos + 1))) {
      St.Emit(71);
      ++St.Pos;
    }
  } else {
    // Sum .. ZCount: a hidden Real variable named by the function, its group and its argument.
    TVmxVariables* V = Vars();
    if (!V) return St.Fail(53, "");
    if (ArgCode.size() >= 3 && static_cast<Byte>(ArgCode[0]) == opVar) {
      const Word Ref = static_cast<Word>(static_cast<Byte>(ArgCode[1]) | (static_cast<Byte>(ArgCode[2]) << 8));
      // An aggregate over another aggregate takes over that variable's table set, with bit 0
      // added, instead of the set found while compiling the reference.
      if (V->IsAggregateVar(Ref)) ArgTables = V->TablesOf(Ref) | 1;
    }
    // The name is the aggregate's identity: function byte, group byte, argument code. The same
    // aggregate written twice finds the same variable below, and ListCode rebuilds the source form
    // from these bytes.
    std::string HiddenName;
    HiddenName += static_cast<char>(B);
    HiddenName += static_cast<char>(Group);
    HiddenName += ArgCode;
    Word No = 0;
    for (Word i = V->HighVar; i >= 1 && No == 0; --i) {
      const TVmxVariable* Obj = V->EntryObject(i);
      if (Obj && V->IsAggregateVar(i) && Obj->Name == HiddenName) No = i;
    }
    if (No == 0) {
      // The 64-bit table set is handed over as two halves, the low 32 bits first.
      No = V->CreateVariable(HiddenName, nullptr, static_cast<Integer>(ArgTables & 0xFFFFFFFFu),
                             static_cast<Integer>(ArgTables >> 32), vtVarReal, 0, 0, 1);
      if (No == 0) return St.Fail(53, "");
      No = V->DeclareVariable(static_cast<SmallInt>(Scope), HiddenName, No);
    }
    // Takes back the function byte that CompileName emitted. What remains of the call in the code
    // is a plain reference to the hidden variable.
    St.Code.pop_back();
    AppendOp3(St.Code, opVar, No);
  }
  St.Tables |= ArgTables;
}

// ---- Definitions ---------------------------------------------------------------------------------

void TVmxCoreCoder::ParseDefinition(const std::string& Text, std::unique_ptr<SourceVarRec>& Rec) {
  Rec = std::make_unique<SourceVarRec>();
  TVmxVariables* V = Vars();
  TVmxTableAccess* A = SessionTables(SessionNo);
  Integer P = 1;
  SkipBlanks(Text, P);
  std::string Name;
  ReadNameShort(Text, 'A', P, Name);
  SkipBlanks(Text, P);
  Rec->Name = Name;
  Rec->VarNo = 0;
  // An existing variable is looked up only while FrameLimit is 0. Otherwise VarNo stays 0 and
  // DefineInline creates a new one.
  if (V && V->FrameLimit == 0) Rec->VarNo = V->AbsoluteVarNo(V->FindVariable(Name));
  Rec->Pos = P;
  const Word High = V ? V->HighVar : Word(0);
  if (Name.empty()) {
    Rec->Err = 50;
  } else if ((Rec->VarNo == 0 && High >= MaxVariables) || Rec->VarNo > MaxVariables) {
    Rec->Err = 53;
  } else if (P > static_cast<Integer>(Text.size()) || Text[static_cast<std::size_t>(P - 1)] != '=') {
    Rec->Err = 54;
  } else {
    ++P;
    const std::string Rest = Text.substr(static_cast<std::size_t>(P - 1), 255);
    Integer CP = 1;
    // For a definition inside "{...}" CompileAt supplies the handle. Elsewhere the session's
    // current table is the default, or none without table access.
    const TRelationHandle Handle =
        FHasDefinitionHandle ? FDefinitionHandle : A ? A->CurrentHandle() : TRelationHandle(0);
    const SmallInt R = CompileAt(0, Handle, CP, Widen(Rest), Rec->Tables, Rec->Code);
    if (R != 0) {
      Rec->Err = static_cast<SmallInt>(-R);
      Rec->Pos = P + CP - 1;
      return;
    }
    // Turns the position within the expression into one within the whole definition.
    Rec->Pos = P + CP - 1;
    TVmxServices* Sv = CoderServices();
    if (Sv && Sv->Solver) {
      TVmxCoreSolver* Solver = Sv->Solver;
      TVmxFieldBuffer Buf{};
      Integer EP = 1;
      const SmallInt E = Solver->EvaluateToBuffer(0, Rec->Code, Rec->VType, Buf, ModeAnalysis, EP);
      // Negative results of the analysing run are not errors here; positive ones are.
      Rec->EvalErr = E < 0 ? SmallInt(0) : E;
    }
  }
}

// Returns the number of the variable that now holds the expression. A number already known is used
// again, so defining the same name twice replaces its code.
Word TVmxCoreCoder::DefineInline(const std::string& Text, TVmxTableSet& Tables, SmallInt& Err) {
  std::unique_ptr<SourceVarRec> Rec;
  ParseDefinition(Text, Rec);
  Err = Rec->Err;
  if (Rec->Err != 0) {
    SetEngineErrorArgument(Rec->Name);
    return 0;
  }
  if (Rec->EvalErr != 0) return Rec->VarNo;
  TVmxVariables* V = Vars();
  if (!V) {
    Err = 53;
    return 0;
  }
  Word No = Rec->VarNo;
  if (No == 0) {
    No = V->CreateVariable(Rec->Name, nullptr, static_cast<Integer>(Rec->Tables & 0xFFFFFFFFu),
                           static_cast<Integer>(Rec->Tables >> 32), vtVarCode, 0, 0, 0);
    if (No == 0) {
      Err = 53;
      return 0;
    }
  }
  No = V->DeclareVariable(static_cast<SmallInt>(Scope), Rec->Name, No);
  Tables |= Rec->Tables;
  // The result of the assignment is the last possible error, and it may have either sign;
  // CompileAt accepts both.
  Err = V->AssignCode(No, Rec->Code, 0);
  return No;
}

// ---- Errors at run time --------------------------------------------------------------------------

void TVmxCoreCoder::ReportRunError(SmallInt Err, const std::string& Code, bool Force, SmallInt MarkPos,
                                   Integer StartPos) {
  TVmxServices* Sv = CoderServices();
  if (!Sv) return;
  std::string Text;
  SmallInt MarkOut = 0;
  // At run time there is just code, so the text for the message is listed back from it, and
  // MarkPos, an offset in the code, becomes a place in that text.
  Listing(Code, StartPos, Text, MarkOut, MarkPos);
  const std::string Arg = EngineErrorArgument;
  Sv->SetPositionedError(Err, Arg, Force, Text, static_cast<SmallInt>(MarkOut + 1));
}

void TVmxCoreCoder::ReportRunErrorOnce(SmallInt Err, const std::string& Code, SmallInt MarkPos,
                                       Integer StartPos) {
  TVmxServices* Sv = CoderServices();
  // An error that is already recorded stays: it lies nearer to the cause than those that follow
  // while the evaluation unwinds.
  if (!Sv || Sv->ErrorCode != 0 || Sv->LastError != 0) return;
  ReportRunError(Err, Code, true, MarkPos, StartPos);
}

// ---- Listing -------------------------------------------------------------------------------------

namespace {

// Returns false and leaves V alone unless both bytes lie within the code; ListCode uses this to
// stop at truncated code.
bool GetU16(const std::string& Code, Integer P, Word& V) {
  if (P < 1 || P + 1 > static_cast<Integer>(Code.size())) return false;
  V = static_cast<Word>(static_cast<Byte>(Code[static_cast<std::size_t>(P - 1)]) |
                        (static_cast<Byte>(Code[static_cast<std::size_t>(P)]) << 8));
  return true;
}

bool GetF64(const std::string& Code, Integer P, Double& X) {
  // The last of the eight bytes is at P + 7, so P may be at most the code's size less 7.
  if (P < 1 || P + 7 > static_cast<Integer>(Code.size())) return false;
  std::uint64_t Bits = 0;
  for (int i = 7; i >= 0; --i) Bits = (Bits << 8) | static_cast<Byte>(Code[static_cast<std::size_t>(P - 1 + i)]);
  std::memcpy(&X, &Bits, sizeof X);
  return true;
}

std::string NumberText(Double X) { return FloatToPlainStr(X); }

}  // namespace

// MarkOut counts the characters in front of the marked operation. If the mark was not reached, it
// stands at the end of the text, which is cut to 255 characters.
void TVmxCoreCoder::Listing(const std::string& Code, Integer StartPos, std::string& Text, SmallInt& MarkOut,
                            Integer MarkPos) {
  Text.clear();
  MarkOut = 0;
  bool Marked = false;
  ListCode(Code, StartPos, static_cast<Integer>(Code.size()), Text, MarkOut, MarkPos, Marked);
  if (Text.size() > 255) Text.resize(255);
  if (!Marked) MarkOut = static_cast<SmallInt>(std::min<std::size_t>(Text.size(), 255));
}

// Walks the code one operation at a time and appends its source form. Each case has to step over
// exactly the operand bytes the compiler wrote, or operands would be read as operations from there
// on; a new operand format therefore needs its own case. Truncated code ends the walk with the
// text gathered so far.
void TVmxCoreCoder::ListCode(const std::string& Code, Integer StartPos, Integer EndPos, std::string& Text,
                             SmallInt& MarkOut, Integer MarkPos, bool& Marked) {
  TVmxTableAccess* A = SessionTables(SessionNo);
  TVmxVariables* V = Vars();
  Integer P = std::max<Integer>(StartPos, 1);
  SmallInt Cls = 0;
  // Has no range check of its own; P is compared with EndPos before operands are read through it.
  auto Byte1 = [&](Integer I) -> Byte { return static_cast<Byte>(Code[static_cast<std::size_t>(I - 1)]); };
  auto Undef = [&] { Text += "!undef!"; };
  auto FieldText = [&](Byte Slot, Word F) {
    if (!A || !A->IsValidSlot(Slot)) return Undef();
    const std::string FN = A->FieldName(Slot, static_cast<SmallInt>(F));
    if (FN.empty()) return Undef();
    Text += '$';
    Text += A->TableName(Slot);
    Text += '.';
    Text += FN;
  };
  std::function<void(Word)> VarText = [&](Word No) {
    SmallInt T = 0;
    std::string N;
    if (V) V->NameOf(No, T, N);
    if (N.empty()) return Undef();
    // A hidden aggregate variable has a binary name, so its source form is rebuilt: byte 0 gives
    // the function, byte 1 the group, which is shown unless it is 0, and the rest is listed as
    // code.
    if (V->IsAggregateVar(No) && N.size() >= 2 && static_cast<Byte>(N[0]) >= opSum &&
        static_cast<Byte>(N[0]) <= opZCount) {
      std::string FnName;
      NameOfCode(0, static_cast<Byte>(N[0]), FnName);
      Text += FnName;
      if (N[1] != 0) {
        Text += '[';
        Text += std::to_string(static_cast<Byte>(N[1]));
        Text += ']';
      }
      Text += "(";
      const std::string Inner = N.substr(2);
      // The mark belongs to offsets in the outer code, so nested listings get 0, which switches it
      // off.
      ListCode(Inner, 1, static_cast<Integer>(Inner.size()), Text, MarkOut, 0, Marked);
      Text += ")";
      return;
    }
    Text += N;
  };
  // A range "von a bis b" is coded as opBetween a opLessEqual b: the "<=" that closes a range at
  // the same bracket depth lists as "bis".
  Integer Depth = 0;
  std::vector<Integer> OpenRanges;
  while (P <= EndPos && Text.size() < 255) {
    // Tested before an operation is read: an offset that points into operands marks the operation
    // after them.
    if (!Marked && MarkPos > 0 && P >= MarkPos) {
      MarkOut = static_cast<SmallInt>(std::min<std::size_t>(Text.size(), 255));
      Marked = true;
    }
    const Byte B = Byte1(P++);
    Word W = 0;
    switch (B) {
      case 33: case 40: case 41: case 42: case 43: case 45: case 47: case 58: case 59: case 93: case 123:
      case 125:
        Text += static_cast<char>(B);
        if (B == 40) ++Depth;
        if (B == 41 || B == 93) --Depth;
        break;
      case opBetween:
        Text += " von ";
        OpenRanges.push_back(Depth);
        break;
      case opDot:
        Text += ".";
        break;
      case opComma:
        Text += ", ";
        break;
      case opNumber: {
        Double X = 0;
        if (!GetF64(Code, P, X)) return;
        Text += NumberText(X);
        P += 8;
        break;
      }
      case opWideText: {
        if (!GetU16(Code, P, W)) return;
        P += 2;
        std::u16string S;
        for (Word i = 0; i < W; ++i) {
          // A text whose units run out early is listed as far as it goes.
          Word Ch = 0;
          if (!GetU16(Code, P, Ch)) break;
          S += Ch == u'\t' ? u' ' : static_cast<char16_t>(Ch);
          P += 2;
        }
        Text += '"';
        Text += Narrow(S);
        Text += '"';
        break;
      }
      case opWord:
        if (!GetU16(Code, P, W)) return;
        Text += std::to_string(W);
        P += 2;
        break;
      case opByte:
        if (P > EndPos) return;
        Text += std::to_string(Byte1(P++));
        break;
      case opTableNo: {
        if (P > EndPos) return;
        const Byte Slot = Byte1(P++);
        if (A && A->IsValidSlot(Slot)) Text += A->TableName(Slot);
        else Undef();
        break;
      }
      case opHostName:
        P += 2;
        break;
      case opBracket: {
        // P has already moved past opBracket, so P - 2 is the operation before it. After opIn
        // comes a counted list to be listed on its own; otherwise the content follows as ordinary
        // code.
        if (P - 2 >= StartPos && Byte1(P - 2) == opIn) {
          std::string Inner;
          Integer Q = P;
          if (!ReadCountedStr(Code, Q, Inner)) return;
          Text += "[";
          ListCode(Inner, 1, static_cast<Integer>(Inner.size()), Text, MarkOut, 0, Marked);
          Text += "]";
          P = Q;
        } else {
          Text += "[";
          ++Depth;
        }
        break;
      }
      case opLess: Text += "<"; break;
      case opLessEqual:
        // Depth tells the two meanings apart. In "von (a<=b) bis c" the inner "<=" is at depth 1
        // while the range opened at 0, so it stays; the outer one closes the range.
        if (!OpenRanges.empty() && OpenRanges.back() == Depth) {
          OpenRanges.pop_back();
          Text += " bis ";
        } else {
          Text += "<=";
        }
        break;
      case opEqual: Text += "="; break;
      case opNotEqual: Text += "<>"; break;
      case opGreaterEqual: Text += ">="; break;
      case opGreater: Text += ">"; break;
      case opObjectVar:
      case opVar:
        if (!GetU16(Code, P, W)) return;
        P += 2;
        VarText(W);
        // Remembered for the opMethod and opProperty codes that follow, which hold a member number
        // but not its class.
        if (B == opObjectVar && V) Cls = V->VarType(W);
        break;
      case opArrayElem:
        if (!GetU16(Code, P, W)) return;
        // Two bytes of number and one of dimensions.
        P += 3;
        VarText(W);
        break;
      case opMethod:
      case opProperty: {
        if (!GetU16(Code, P, W)) return;
        P += 2;
        TMemberAttributes Attr;
        if (Cls != 0 && IsValidMember(Cls, static_cast<SmallInt>(W))) {
          GetMemberAttributes(Cls, static_cast<SmallInt>(W), Attr);
          Text += Attr.Name;
        } else {
          Undef();
        }
        break;
      }
      case opField: {
        if (P + 2 > EndPos) return;
        const Byte Slot = Byte1(P);
        GetU16(Code, P + 1, W);
        P += 3;
        FieldText(Slot, W);
        break;
      }
      case opChoice: {
        Text += "XVAL ";
        if (!GetU16(Code, P, W)) return;
        // Steps over the count and the 16-bit offsets; the alternatives behind them are listed by
        // the main loop.
        P += 2 + 2 * W;
        break;
      }
      case opCallProc: {
        if (!GetU16(Code, P, W)) return;
        P += 2;
        if (W == 0) {
          Text += "Default ";
        } else {
          const std::string N = V ? V->ProcedureName(W) : std::string();
          if (N.empty()) Undef();
          else Text += N;
        }
        break;
      }
      case opExtCall: {
        if (!GetU16(Code, P, W)) return;
        P += 2;
        std::string N;
        if (ExternalCalls().GetFunctionName(static_cast<SmallInt>(W), N)) Text += N;
        else Undef();
        break;
      }
      case opClassFn:
        P += 2;
        break;
      case opBodyLen:
      case opSkip:
        P += 1;
        break;
      case opAssign:
        Text += ":=";
        break;
      case opLinkPath: {
        if (P > EndPos) return;
        const Byte N = Byte1(P++);
        Text += ">>";
        // The byte holds the number of steps less one, hence the inclusive bound.
        for (Integer i = 0; i <= N; ++i) {
          if (P + 2 > EndPos) return;
          const Byte Slot = Byte1(P);
          GetU16(Code, P + 1, W);
          P += 3;
          if (i > 0) Text += ".";
          FieldText(Slot, W);
        }
        break;
      }
      default: {
        Byte Group = 0, Op = B;
        // Codes 200 to 209 are group bytes, and the operation proper follows, as CompileName wrote
        // them.
        if (B >= 200 && B <= 209) {
          if (P > EndPos) return;
          Group = B;
          Op = Byte1(P++);
        }
        std::string N;
        NameOfCode(Group, Op, N);
        if (!N.empty()) {
          if (Group == 0 && Op >= 127 && Op <= 138) Text += " ";
          Text += N + " ";
        }
        // A length byte after opPrint and opFields; eight bytes of table set and a length after
        // the opSel to opLinkSum functions. The argument itself is then listed as ordinary code.
        if (Group == 0 && (Op == opPrint || Op == opFields)) P += 1;
        else if (Group == 0 && Op >= opSel && Op <= opLinkSum) P += 9;
        break;
      }
    }
  }
  // Catches a mark that lies at or behind the end of the code, which the test at the top of the
  // loop does not see.
  if (!Marked && MarkPos > 0 && P >= MarkPos) {
    MarkOut = static_cast<SmallInt>(std::min<std::size_t>(Text.size(), 255));
    Marked = true;
  }
}

// ---- Key descriptions ----------------------------------------------------------------------------

namespace {

// Index counts from 0 and is not checked here. Six bytes are written: slot, field number, length
// and type, with both words low byte first.
void PutKeyEntry(TVmxKeyDescription& D, Integer Index, Byte Slot, Word FieldNo, Word Length, Byte Type) {
  Byte* E = D.Bytes + Index * KeyDescEntrySize;
  E[0] = Slot;
  E[1] = static_cast<Byte>(FieldNo & 0xFF);
  E[2] = static_cast<Byte>(FieldNo >> 8);
  E[3] = static_cast<Byte>(Length & 0xFF);
  E[4] = static_cast<Byte>(Length >> 8);
  E[5] = Type;
}

// Offset 1 reads the field number, offset 3 the length.
Word EntryWord(const TVmxKeyDescription& D, Integer Index, Integer Offset) {
  const Byte* E = D.Bytes + Index * KeyDescEntrySize + Offset;
  return static_cast<Word>(E[0] | (E[1] << 8));
}

// With its length byte the text fills 40 bytes, the amount KeyParts copies.
constexpr Integer ExpressionTextMax = 39;

}  // namespace

// Compiles the key text and reads the parts from the code instead of the source. Code that starts
// with an opening bracket is one expression key; anything else is a sequence of fields and
// variables, each with an optional sign and width. The result is 0 or a negative error number, and
// after an error Parts may be partly filled.
SmallInt TVmxCoreCoder::KeyDescription(const std::string& Text, Byte Slot, TVmxKeyDescription& Parts,
                                       TVmxTableSet Allowed) {
  Parts = TVmxKeyDescription{};
  TVmxTableAccess* A = SessionTables(SessionNo);
  if (!A) return -58;
  TVmxTableSet Tables = 0;
  std::string Code;
  const bool SavedMerge = MergeVarTables;
  MergeVarTables = false;
  const SmallInt R = Compile(0, A->HandleOfSlot(Slot), Widen(Text), Tables, Code);
  MergeVarTables = SavedMerge;
  if (R != 0) return R;
  if (Code.empty()) return -41;
  // The key may not name a table outside Allowed.
  if ((Tables & ~Allowed) != 0) return -98;
  auto At = [&](Integer P) { return static_cast<Byte>(Code[static_cast<std::size_t>(P - 1)]); };
  const Integer Len = static_cast<Integer>(Code.size());

  if (At(1) == opOpen) {
    // An expression key: its type from an analysing run, its text from inside the outer brackets.
    TVmxServices* Sv = A->Services();
    TVmxCoreSolver* Solver = Sv ? Sv->Solver : nullptr;
    if (!Solver) return -41;
    const SmallInt T = Solver->TypeOfExpression(0, Code, -1, nullptr);
    if (T < 0) return T;
    const std::size_t Open = Text.find('(');
    int P = static_cast<int>(Open) + 1;
    if (SkipNested(Text, P) != 0) return -56;
    // For "(A+B):20" Open is 0 and P ends at 6, so the text starts at index 1 and has 6 - 1 - 0 -
    // 2 = 3 characters: "A+B".
    const std::string Inner = Text.substr(Open + 1, static_cast<std::size_t>(P - 1) - Open - 2);
    if (static_cast<Integer>(Inner.size()) > ExpressionTextMax) return -60;
    // The width ":n" after the closing bracket: the evaluation stops on it.
    TVmxVariant V;
    Word L = 0;
    Integer EP = 1;
    // This run serves to find out where the expression ends. Its value is not used; EP is what the
    // next line needs.
    Solver->Evaluate(0, Code, L, V, -1, nullptr, ModeAnalysis, EP);
    const Integer Width = Solver->ParseNumberRef(EP, Code);
    Byte Type = vftFloat;
    Word KeyLen = 8;
    if (T == vtVmxWideString) {
      // The width read is one more than the key length: 21 gives 20. Without a width a wide text
      // gets 512 and a narrow one 256, and other types are stored as an 8-byte Double.
      Type = vftWideString;
      KeyLen = Width > 0 ? static_cast<Word>(Width - 1) : Word(512);
    } else if (T == vtVmxString) {
      Type = vftString;
      KeyLen = Width > 0 ? static_cast<Word>(Width - 1) : Word(256);
    }
    if (KeyLen > KeyDataSize) return -11;
    // ExpressionKeyField in place of a field number marks this form for KeyParts. The text follows
    // from entry 1 on, with its length in front.
    PutKeyEntry(Parts, 0, Slot, ExpressionKeyField, KeyLen, Type);
    Byte* Dest = Parts.Bytes + KeyDescEntrySize;
    Dest[0] = static_cast<Byte>(Inner.size());
    std::memcpy(Dest + 1, Inner.data(), Inner.size());
    return 0;
  }

  TVmxVariables* V = Vars();
  Integer P = 1, Count = 0, Total = 0;
  while (P <= Len) {
    bool Descending = false;
    if (At(P) == opSub || At(P) == opAdd) {
      Descending = At(P) == opSub;
      ++P;
    }
    if (P > Len) return -14;
    // The last entry stays zero, because a field number of 0 is what ends the list for a reader
    // such as KeyParts.
    if (Count >= KeyDescEntries - 1) return -60;
    Byte PartSlot = Slot;
    Word FieldNo = 0;
    Word KeyLen = 0;
    Byte Type = 0;
    const Byte Op = At(P);
    if (Op == opField && P + 3 <= Len) {
      PartSlot = At(P + 1);
      const SmallInt F = static_cast<SmallInt>(At(P + 2) | (At(P + 3) << 8));
      P += 4;
      const SmallInt T = A->GetColumnType(PartSlot, F);
      if (T == vftMemo || T == vftBlob || T == vftRelation || T == vftWideMemo) return -44;
      const Integer Bytes = A->FieldBytes(PartSlot, F);
      TVmxCoreSolver* Solver = A->Services() ? A->Services()->Solver : nullptr;
      const Integer Width = Solver ? Solver->ParseNumberRef(P, Code) - 1 : -1;
      KeyLen = static_cast<Word>(Bytes);
      // A width shortens text fields alone, and just within 2 to the field's size; otherwise the
      // whole field is the key. ParseNumberRef is called for the other types too, since it moves P
      // over a width.
      if ((T == vftString || T == vftWideString) && Width >= 2 && Width <= Bytes) KeyLen = static_cast<Word>(Width);
      FieldNo = static_cast<Word>(F);
      Type = static_cast<Byte>(T);
    } else if (Op == opVar && P + 2 <= Len && V) {
      const Word No = static_cast<Word>(At(P + 1) | (At(P + 2) << 8));
      P += 3;
      TVmxCoreSolver* Solver = A->Services() ? A->Services()->Solver : nullptr;
      const Integer Width = Solver ? Solver->ParseNumberRef(P, Code) - 1 : -1;
      const SmallInt T = V->VarType(No);
      if (T == vtVarReal) {
        Type = vftFloat;
        KeyLen = 8;
      } else {
        Type = T == vtVarWideString ? Byte(vftString) : static_cast<Byte>(T);
        KeyLen = Width > 0 ? static_cast<Word>(Width) : Word(255);
      }
      // Bit 14 marks a variable and bit 15 descending order, which leaves 14 bits for the number:
      // variable 5 gives 0x4005, and 0xC005 when descending.
      FieldNo = static_cast<Word>((No & 0x3FFF) | 0x4000);
    } else {
      return -14;
    }
    if (Descending) FieldNo |= 0x8000;
    Total += KeyLen;
    // The limit holds for the sum of the parts, not for a single one.
    if (Total > KeyDataSize) return -11;
    PutKeyEntry(Parts, Count, PartSlot, FieldNo, KeyLen, Type);
    ++Count;
    if (P <= Len) ++P;  // the separator
  }
  return 0;
}

// Turns the general description into the form of a single table, in which a part has no slot.
// Errors of KeyDescription are passed on.
SmallInt TVmxCoreCoder::KeyParts(const std::string& Text, Byte Slot, TVmxKeyDesc& Parts) {
  Parts = TVmxKeyDesc{};
  TVmxKeyDescription D;
  // Allowing just this table is what makes it possible to leave the slots out below.
  const SmallInt R = KeyDescription(Text, Slot, D, TableSetOf(Slot));
  if (R != 0) return R;
  if (EntryWord(D, 0, 1) == ExpressionKeyField) {
    Parts.SetPart(1, ExpressionKeyField, EntryWord(D, 0, 3), D.Bytes[5]);
    // The text lies in the bytes of parts 3 to 10, where the relation reads it.
    std::memcpy(Parts.Bytes + 2 * KeyPartSize, D.Bytes + KeyDescEntrySize, ExpressionTextMax + 1);
    return 0;
  }
  for (Integer i = 0; i < KeyDescEntries; ++i) {
    const Word F = EntryWord(D, i, 1);
    // Field number 0 marks the first unused entry. SetPart counts from 1, the entries from 0.
    if (F == 0) break;
    if (i >= MaxKeyParts) return -60;
    Parts.SetPart(i + 1, F, EntryWord(D, i, 3), D.Bytes[i * KeyDescEntrySize + 5]);
  }
  return 0;
}
