// Built-in functions of the native language: dates, texts, numbers and the special factors
// Choice, the positions list and NLoop.
#include <cmath>
#include <filesystem>
#include <random>

#include "engine/language/VmxCgi.h"
#include "engine/language/VmxExpression.h"
#include "engine/language/VmxParse.h"
#include "engine/language/VmxRamFiles.h"
#include "engine/language/VmxText.h"
#include "engine/language/VmxUserText.h"
#include "engine/storage/qzFileSystem.h"
#include "engine/storage/VmxBitArray.h"
#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxFieldTypes.h"
#include "engine/storage/VmxFullText.h"
#include "engine/storage/VmxRelationList.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/qzUtils.h"
#include "framework/os/CodePage.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/KeySource.h"

// Host callbacks. Every use in the functions below tests for an unset hook first and then falls
// back to 0 or an empty text, so a host may fill in just the ones it supports.
TVmxLanguageHooks VmxLanguageHooks;

namespace {

// The process's current folder through the standard library (no drive letters here).
std::string CurrentFolder() {
  // The error_code overload keeps a deleted or unreadable folder from throwing; the caller gets an
  // empty text instead. The path goes through UTF-8 because the narrow texts here are in code page
  // 1252.
  std::error_code E;
  const auto P = std::filesystem::current_path(E);
  if (E) return {};
  const std::u8string U = P.u8string();
  return Utf8ToCp1252(std::string(U.begin(), U.end()));
}

// Reports failure through the last-error value as well as the result, because ChDir in TextFn
// reads it back: 5 for a denied access becomes result 1 there, the 3 set for other failures
// becomes 2.
bool SetCurrentFolder(const std::string& Dir) {
  std::error_code E;
  const std::string U = Cp1252ToUtf8(Dir);
  std::filesystem::current_path(std::filesystem::path(std::u8string(U.begin(), U.end())), E);
  if (E) SetLastError(E == std::errc::permission_denied ? 5 : 3);
  return !E;
}

// SetText stores UTF-16 as it is; SetNarrow takes code page 1252 text and widens it first. Passing
// a UTF-8 text to SetNarrow would store wrong characters.
void SetText(TVmxVariant& V, const std::u16string& S) { VmxVarSetWideStr(V, S); }
void SetNarrow(TVmxVariant& V, const std::string& S) { VmxVarSetWideStr(V, Cp1252ToUtf16(S)); }

// Cuts the fraction and saturates, since casting a Double outside the integer range is undefined
// in C++. -2.9 gives -2, 3000000000 gives 2147483647, and the lower limit is -2147483647, one
// above the smallest Integer. NaN and infinities give 0.
Integer Trunc32(Double X) {
  if (!std::isfinite(X)) return 0;
  const Double T = std::trunc(X);
  if (T >= 2147483647.0) return 2147483647;
  if (T <= -2147483647.0) return -2147483647;
  return static_cast<Integer>(T);
}

// One generator per thread, seeded at its first use, so solvers on different threads draw numbers
// without a lock and without sharing a sequence.
std::mt19937& Rng() {
  static thread_local std::mt19937 G{std::random_device{}()};
  return G;
}

}  // namespace

// ---- Dates ---------------------------------------------------------------------------------------

void TVmxCoreSolver::DateFn(TVmxVariant& R) {
  // The sub-code byte selects the function and also the type of the argument: 9 takes a text, the
  // others a day number whose fraction is the time of day. If the sub-code or an argument cannot
  // be read, R stays as the caller passed it.
  Byte Sub = 0;
  if (!ReadU8(Sub)) return;
  TVmxVariant A;
  if (Sub == 9) {
    if (!OpenArg(vtVmxWideString, A) || !CloseArgs()) return;
    TVmxTimeStamp TS{};
    const std::string S = Utf16ToCp1252(A.Text);
    if (ParseTimeStamp(S, TS) != 0) {
      VmxVarSetReal(R, 0);
      // A positive Error is a pending error and the first one is kept, so a later failure must not
      // overwrite it. Zero and negative values may be replaced. The same test recurs throughout
      // these functions.
      if (Error <= 0) {
        Error = 137;
        SetEngineErrorArgument(S);
      }
      return;
    }
    VmxVarSetReal(R, StampToFloat(TS));
    return;
  }
  if (!OpenArg(vtVmxReal, A) || !CloseArgs()) return;
  const Double X = A.AsReal();
  // The date parts come from the whole day number, so 45000.75 is taken as day 45000. The time
  // parts are taken from X itself further down, with the fraction still in place.
  const TVmxPackedDate P = DayNumberToPacked(Trunc32(X));
  Integer Y = 0, M = 0, D = 0;
  UnpackDate(P, Y, M, D);
  // The stamp and the packed date are both prepared before the switch, so a new sub-code can use
  // Y, M, D, P or TS without converting again.
  TVmxTimeStamp TS{};
  FloatToStamp(TS, X);
  std::string S;
  switch (Sub) {
    case 1: VmxVarSetReal(R, D); break;
    case 2: VmxVarSetReal(R, M); break;
    case 3: VmxVarSetReal(R, Y); break;
    case 4:
      FormatMsTime(TS.Time, 2, S);
      SetNarrow(R, S);
      break;
    case 5:
      FormatPackedDate(P, S);
      SetNarrow(R, S);
      break;
    case 6:
      SetNarrow(R, WeekdayName(RoundToInt32(X)));
      break;
    case 7: VmxVarSetReal(R, PackedWeekOfYear(P)); break;
    case 8:
      StampToStr(TS, S);
      SetNarrow(R, S);
      break;
    case 10: VmxVarSetReal(R, StampHour(X)); break;
    case 11: VmxVarSetReal(R, StampMinute(X)); break;
    case 12: VmxVarSetReal(R, StampSecond(X)); break;
    case 13: VmxVarSetReal(R, StampMilliSecond(X)); break;
    // Returns the day number unchanged, which turns a date argument into a plain number.
    case 14: VmxVarSetReal(R, X); break;
    default: VmxVarClear(R); break;
  }
}

// ---- Texts ---------------------------------------------------------------------------------------

void TVmxCoreSolver::TextFn(TVmxVariant& R) {
  // Each sub-code here takes exactly one text argument, which is read before the switch. An
  // unknown sub-code therefore still leaves the code position behind its closing parenthesis.
  Byte Sub = 0;
  if (!ReadU8(Sub)) return;
  TVmxVariant A;
  if (!OpenArg(vtVmxWideString, A) || !CloseArgs()) return;
  // The argument passes through the 8-bit form.
  std::u16string S = Cp1252ToUtf16(Utf16ToCp1252(A.Text));
  switch (Sub) {
    case 1: SetText(R, SoundexW(S)); break;
    case 3: UpperCaseLatin1W(S); SetText(R, S); break;
    // Counts the UTF-16 units of the argument as it came in, not of the converted S. A character
    // stored as a surrogate pair counts as 2.
    case 5: VmxVarSetReal(R, static_cast<Double>(A.Text.size())); break;
    case 6: SwapAtCaretW(S); SetText(R, S); break;
    // Gives the Unicode number of the first character, not its code page byte: the euro sign
    // yields 8364, not 128. An empty text yields 0.
    case 9: VmxVarSetReal(R, S.empty() ? 0 : static_cast<Double>(S[0])); break;
    case 22:
    // Compiles the text as an expression at run time and evaluates it in the scan context of the
    // surrounding expression. On failure, or when nothing is to be executed, 22 gives 0 and 23
    // gives an empty text, so the type of the result still matches the function.
    case 23: {
      const bool AsText = Sub == 23;
      auto Fail = [&] {
        if (AsText) SetText(R, u"");
        else VmxVarSetReal(R, 0);
      };
      TVmxCoreCoder* C = Coder();
      TVmxTableAccess* Acc = Tables();
      if (S.empty() || !Executing() || !C) return Fail();
      TVmxTableSet T = 0;
      std::string Inner;
      // The inner expression is compiled against the current table, or against handle 0 when there
      // is no table access, so field names in it resolve as they would for that table.
      const SmallInt CE = C->Compile(0, Acc ? Acc->CurrentHandle() : TRelationHandle(0), S, T, Inner);
      if (CE != 0) {
        // The compiler's negative code is turned into a positive pending error: -44 becomes 44.
        Error = static_cast<SmallInt>(-CE);
        return Fail();
      }
      Word L = 0;
      // Code positions are 1-based, so 1 is the start of the inner code. P is a separate variable
      // and receives the inner position instead of the outer one.
      Integer P = 1;
      TVmxVariant V;
      Error = Evaluate(FScan.Self, Inner, L, V, FScan.Count, FScan.Slots, Mode, P);
      // The level can only rise here: a dependence on scanned rows inside the inner expression
      // must also count for the outer one, and a lower inner level must not hide an earlier higher
      // one.
      if (L > FScan.Level) FScan.Level = L;
      if (Error > 0) return Fail();
      VmxVarAssign(R, V);
      break;
    }
    case 26: OemToAnsiWide(S); SetText(R, S); break;
    case 27: AnsiToOemWide(S); SetText(R, S); break;
    case 34: SetText(R, S); break;
    case 36: SetText(R, HtmlEncodeW(S, u"")); break;
    // Strips blanks from both ends and ends the text with a line end, but only if something is
    // left: two blanks, ab and a blank give ab plus CR LF, while a text of blanks stays empty.
    // Tabs are not stripped.
    case 37: {
      std::size_t B = 0, E = S.size();
      while (B < E && S[B] == u' ') ++B;
      while (E > B && S[E - 1] == u' ') --E;
      std::u16string T = S.substr(B, E - B);
      if (!T.empty()) T += u"\r\n";
      SetText(R, T);
      break;
    }
    case 46: LowerCaseLatin1W(S); SetText(R, S); break;
    case 47: {
      // An empty text counts as 0 without an error; a text that is not empty and does not parse
      // also gives 0, but raises error 46.
      if (S.empty()) {
        VmxVarSetReal(R, 0);
        break;
      }
      Double X = 0;
      if (TryWStrToFloat(S, X) != 0) {
        VmxVarSetReal(R, 0);
        if (Error <= 0) Error = 46;
        SetEngineErrorArgument(Utf16ToCp1252(S));
        break;
      }
      VmxVarSetReal(R, X);
      break;
    }
    case 4:  // DelFile
      // File and folder effects run only while executing. Otherwise the argument is still read and
      // a result of the right type is set, so checking an expression does not delete anything.
      VmxVarSetReal(R, Executing() ? DeleteFileForced(Utf16ToCp1252(S)) : 0);
      break;
    case 11: {  // GetEnv
      std::u16string Value;
      if (Executing()) Value = Cp1252ToUtf16(CgiGetEnv(Utf16ToCp1252(S)));
      SetText(R, Value);
      break;
    }
    case 15:  // IsFile
      VmxVarSetReal(R, Executing() && IsExistingFile(Utf16ToCp1252(S)) ? 1 : 0);
      break;
    case 17:
    case 18:
    case 19: {  // MakeDir, ChDir, RemDir
      if (!Executing()) {
        VmxVarSetReal(R, 0);
        break;
      }
      const std::string Dir = Utf16ToCp1252(S);
      bool Ok = false;
      if (Sub == 17) Ok = CreateDir(Dir);
      else if (Sub == 19) Ok = RemoveDir(Dir);
      else Ok = SetCurrentFolder(Dir);
      // 0 is success, 1 an access denied by the system (last error 5), 2 any other failure. The
      // last error must be read right after the call, before another system call can replace it.
      VmxVarSetReal(R, Ok ? 0 : GetLastError() == 5 ? 1 : 2);
      break;
    }
    case 21:  // SetPara
      // The dot command goes to the solver's own hook with its user data, not to the global hooks.
      // The result is 0 whether or not a hook is set.
      if (Executing() && DotCommandHook) DotCommandHook(DotCommandData, Utf16ToCp1252(S));
      VmxVarSetReal(R, 0);
      break;
    case 24:  // Compile
      VmxVarSetReal(R, Executing() && VmxLanguageHooks.Compile
                           ? VmxLanguageHooks.Compile(static_cast<SmallInt>(SessionNo), Utf16ToCp1252(S))
                           : 0);
      break;
    case 38: {  // GetSize
      const std::string Name = Utf16ToCp1252(S);
      // The name of the RAM text is tested before the disk, so a file of the same name cannot be
      // measured with this function.
      if (CollateText(Name, RamTextName) == 0) {
        VmxVarSetReal(R, RamTextLength());
        break;
      }
      // Opened without denying others access, so measuring a file does not lock it against other
      // programs. A file that cannot be opened gives -1, which keeps it apart from an empty file
      // with size 0.
      const THandle H = FileOpen(Name, fmOpenRead | fmShareDenyNone);
      if (H == INVALID_HANDLE_VALUE) {
        VmxVarSetReal(R, -1);
        break;
      }
      VmxVarSetReal(R, static_cast<Double>(FileSize64(H)));
      FileClose(H);
      break;
    }
    case 30: {  // TestKeys
      if (!Executing()) {
        SetText(R, S);
        break;
      }
      // A key taken here is removed from the source. It must therefore either be returned or be
      // handed on through Dispatch, otherwise the keystroke would be lost.
      TKeySource* Keys = KeySource();
      TKeyMessage Key;
      if (!Keys || !Keys->TakeKey(Key)) {
        SetText(R, u"");
        break;
      }
      // An empty argument accepts any key. With a list of characters, a key outside it is passed
      // on, and so is each event that is not a key press. The list is searched in its UTF-16 form,
      // so it may hold characters outside code page 1252.
      if ((!A.Text.empty() && A.Text.find(Key.Char) == std::u16string::npos) || !Key.Down) {
        Keys->Dispatch(Key);
        SetText(R, u"");
        break;
      }
      SetText(R, std::u16string(1, Key.Char));
      break;
    }
    case 25:  // GetPara
      VmxVarSetReal(R, Executing() && VmxLanguageHooks.GetPara ? VmxLanguageHooks.GetPara(Utf16ToCp1252(S)) : 0);
      break;
    case 35:  // InitFont
      VmxVarSetReal(R, Executing() && VmxLanguageHooks.InitFont ? VmxLanguageHooks.InitFont(Utf16ToCp1252(S)) : 0);
      break;
    case 31: {  // HTML to plain text
      // HtmlToPlainText changes its argument in place, so it works on a copy.
      std::u16string T = S;
      HtmlToPlainText(T);
      VmxVarSetWideStr(R, T);
      break;
    }
    case 40: {  // CgiGetParam: loading a stored text block is an effect, kept for execution
      std::string Value;
      if (Executing()) GetCgiParam(Utf16ToCp1252(S), Value);
      VmxVarSetWideStr(R, Cp1252ToUtf16(Value));
      break;
    }
    case 41:  // CgiWrite
    case 42:  // CgiWriteLn
    case 44:  // CgiWriteHtm
      if (Executing()) {
        // The text is converted once for all three output functions. Their result is 0 in every
        // case, so a script gets no report of a write here.
        const std::string T = Utf16ToCp1252(S);
        if (Sub == 41) CgiWriteText(T);
        else if (Sub == 42) CgiWriteLine(T);
        else CgiWriteHtml(T);
      }
      VmxVarSetReal(R, 0);
      break;
    default:
      VmxVarSetReal(R, 0);
      break;
  }
}

// ---- Numbers -------------------------------------------------------------------------------------

void TVmxCoreSolver::MathFn(TVmxVariant& R) {
  // All sub-codes read one numeric argument, even those that ignore its value, such as GetDir. The
  // code position then does not depend on which function was called.
  Byte Sub = 0;
  if (!ReadU8(Sub)) return;
  TVmxVariant A;
  if (!OpenArg(vtVmxReal, A) || !CloseArgs()) return;
  const Double X = A.AsReal();
  auto Checked = [&](bool Valid, Double Y) {
    // Floating-point faults are found by explicit checks: an invalid argument or a result that
    // is not finite gives 0, and an error when evaluating fully.
    if (!Valid || !std::isfinite(Y)) {
      VmxVarSetReal(R, 0);
      // Error 43 is raised only in full mode, so an expression that is merely checked with a
      // placeholder value of 0 does not fail. exp(1000) overflows to infinity and gives 0 plus
      // this error.
      if (Mode == ModeFull && Error <= 0) Error = 43;
      return;
    }
    VmxVarSetReal(R, Y);
  };
  switch (Sub) {
    case 1: VmxVarSetReal(R, std::fabs(X)); break;
    // The fraction keeps the sign of the number: -2.75 gives -0.75.
    case 2: VmxVarSetReal(R, X - std::trunc(X)); break;
    case 3: VmxVarSetReal(R, std::trunc(X)); break;
    case 4: {
      // The limit is reduced to a signed 16-bit number: 6 draws from 0 to 5, while 40000 becomes
      // -25536 and gives 0. The test for N > 0 also prevents a division by zero in the remainder.
      const Integer N = static_cast<SmallInt>(RoundToInt32(X) & 0xFFFF);
      VmxVarSetReal(R, N > 0 ? static_cast<Double>(Rng()() % static_cast<unsigned>(N)) : 0);
      // A random number differs from call to call, so the expression is raised to at least level 1
      // and marked as not constant. Without this a value drawn once could be taken for a fixed
      // one.
      if (FScan.Level < 1) FScan.Level = 1;
      MarkNonConstant();
      break;
    }
    case 5: VmxVarSetReal(R, std::sin(X)); break;
    case 6: VmxVarSetReal(R, std::cos(X)); break;
    // The inner condition keeps log from being called with an argument outside its domain; Checked
    // then turns the invalid case into 0 and error 43. Square root below follows the same pattern
    // but accepts 0.
    case 7: Checked(X > 0, X > 0 ? std::log(X) : 0); break;
    case 8: Checked(true, std::exp(X)); break;
    case 9: Checked(X >= 0, X >= 0 ? std::sqrt(X) : 0); break;
    // The low 8 bits are taken as a code page 1252 code: 65 and 321 both give A, 128 gives the
    // euro sign.
    case 10: SetText(R, std::u16string(1, Cp1252ToUnicode(static_cast<unsigned char>(RoundToInt32(X) & 255)))); break;
    case 11: SetNarrow(R, DigitWords(RoundToInt64(std::trunc(X)))); break;
    case 27: VmxVarSetReal(R, std::atan(X)); break;
    case 15: {  // DiskFree: the folder tree of the current folder; there are no other drives here
      if (!Executing()) {
        VmxVarSetReal(R, 0);
        break;
      }
      std::error_code E;
      const auto Space = std::filesystem::space(std::filesystem::current_path(E), E);
      // -1 stands for a failed query and for any drive number other than 0, which is the current
      // folder.
      VmxVarSetReal(R, E || RoundToInt32(X) != 0 ? -1 : static_cast<Double>(Space.available));
      break;
    }
    case 22:  // GetDrive: drive types do not exist here
      VmxVarSetReal(R, 0);
      break;
    case 17:  // GetDir: the current folder (drive letters do not exist here)
      SetNarrow(R, Executing() ? CurrentFolder() : std::string());
      break;
    case 21:  // Pause
      // The argument counts hundredths of a second: 50 waits 500 ms. It is limited to 0 to 100000
      // before the multiplication, so the longest wait is 1000 seconds and the product fits an
      // Integer.
      if (Executing()) SleepMs(static_cast<Cardinal>(std::max(0, std::min(RoundToInt32(X), 100000)) * 10));
      VmxVarSetReal(R, 1);
      break;
    case 23:  // DirtyChk
      // The switch works inversely: argument 0 turns the watch on, any other value turns it off.
      if (Executing()) DirtyWatch = X == 0;
      VmxVarSetReal(R, 1);
      break;
    case 25:  // ParamStr
      SetNarrow(R, VmxLanguageHooks.ParamStr ? VmxLanguageHooks.ParamStr(RoundToInt32(X)) : std::string());
      break;
    case 26: {  // whether the table layer reads records (off: every read gives a record of zeros)
      TVmxTableAccess* Acc = Tables();
      // This changes the services object behind the table access, not the solver, so the setting
      // outlasts the expression until another call sets it back.
      if (Mode == ModeFull && Acc && Acc->Services()) Acc->Services()->ReadRecords = X != 0;
      VmxVarSetReal(R, 1);
      break;
    }
    default: VmxVarSetReal(R, 1); break;
  }
}

// ---- Searching and trimming ----------------------------------------------------------------------

void TVmxCoreSolver::Text2Fn(TVmxVariant& R) {
  // Reads two text arguments for most sub-codes. The trimming functions 15 and 16 may omit the
  // second one.
  Byte Sub = 0;
  if (!ReadU8(Sub)) return;
  TVmxVariant A, B;
  if (!OpenArg(vtVmxWideString, A)) return;
  if (Sub == 15 || Sub == 16) {
    // The default must be stored before OptArg, which leaves the variant alone when no further
    // argument follows. The optional arguments further down rely on the same order.
    SetText(B, u" ");
    OptArg(vtVmxWideString, B);
  } else if (!CommaArg(vtVmxWideString, B)) {
    return;
  }
  if (!CloseArgs()) return;
  const std::u16string& S = A.Text;
  switch (Sub) {
    case 1: {
      // The first argument is looked for in the second. Positions are 1-based and 0 means not
      // found: b in abc gives 2. An empty search text is found at position 1.
      const std::size_t P = B.Text.find(S);
      VmxVarSetReal(R, P == std::u16string::npos ? 0 : static_cast<Double>(P + 1));
      break;
    }
    case 2: {
      Integer N = 0;
      // Matches may overlap, since the search resumes one character after the last hit: aa occurs
      // 3 times in aaaa. An empty search text is excluded because it would match at every
      // position.
      if (!S.empty())
        for (std::size_t P = B.Text.find(S); P != std::u16string::npos; P = B.Text.find(S, P + 1)) ++N;
      VmxVarSetReal(R, N);
      break;
    }
    case 5:  // Rename
      // The new name is cut to 64 characters before the file is renamed.
      VmxVarSetReal(R, Executing() && RenameFile(Utf16ToCp1252(S), Utf16ToCp1252(B.Text).substr(0, 64)) ? 1 : 0);
      break;
    case 11:  // CopyFile: also saves the RAM text to a file or loads it from one
      VmxVarSetReal(R, Executing() ? CopyTextFile(Utf16ToCp1252(S), Utf16ToCp1252(B.Text)) : 0);
      break;
    case 10:
      // Removes the second text from the front of the first: abcdef and ab give cdef. After a
      // removal at most 127 characters are kept; a text that does not begin with the prefix is
      // returned whole.
      if (!B.Text.empty() && S.compare(0, B.Text.size(), B.Text) == 0) SetText(R, S.substr(B.Text.size(), 127));
      else SetText(R, S);
      break;
    case 15:
    case 16: {
      // Only the first character of the second text is used for trimming; an empty second text
      // means a blank.
      const char16_t Ch = B.Text.empty() ? u' ' : B.Text[0];
      std::u16string T = S;
      if (Sub == 15) TrimLeftCharW(T, Ch);
      else TrimRightCharW(T, Ch);
      SetText(R, T);
      break;
    }
    default:
      VmxVarClear(R);
      break;
  }
}

// ---- Miscellaneous -------------------------------------------------------------------------------

void TVmxCoreSolver::MiscFn(TVmxVariant& R) {
  Byte Sub = 0;
  if (!ReadU8(Sub)) return;
  // Table access and variables may both be nil, for example for an expression evaluated without
  // tables, so each case tests them before use and gives a neutral result.
  TVmxTableAccess* Acc = Tables();
  TVmxVariables* Vr = Vars();
  TVmxVariant A, B, C;
  // Reads an array passed by name: the opcode, a 16-bit variable number and one more byte that is
  // read to keep the position right but not used. The array itself is not evaluated. Anything else
  // at this place raises error 51.
  auto ArrayVar = [&](Word& No) -> bool {
    if (AtEnd() || Peek() != opArrayElem || Pos + 3 > static_cast<Integer>(Code.size())) {
      if (Error <= 0) Error = 51;
      return false;
    }
    ++Pos;
    Word W = 0;
    Byte D = 0;
    ReadU16(W);
    ReadU8(D);
    // The number in the code is translated to an absolute one, which is what the variable
    // functions called below expect.
    No = Vr ? Vr->AbsoluteVarNo(W) : W;
    return true;
  };
  switch (Sub) {
    case 1: {  // High
      Word No = 0;
      if (!OpenArg(vtVmxReal, A) || !Expect(opComma) || !ArrayVar(No) || !CloseArgs()) return;
      VmxVarSetReal(R, Vr ? Vr->ArrayBound(RoundToInt32(A.AsReal()), No) : 0);
      return;
    }
    case 2:
    case 72: {  // Note and the second note
      // Without parentheses the note is read, with an argument it is set. Reading the second note
      // also empties it, so its text is delivered once.
      std::string& N = Sub == 2 ? Note : Note2;
      if (AtEnd() || Peek() != opOpen) {
        // While assignments are switched off, the second note reads as empty and keeps its text;
        // otherwise a mere check of an expression would use it up.
        if (Sub == 72 && Vr && Vr->NoAssign) {
          SetText(R, u"");
          return;
        }
        SetNarrow(R, N);
        if (Sub == 72) N.clear();
        return;
      }
      if (!OpenArg(vtVmxWideString, A) || !CloseArgs()) return;
      // The stored note is cut to 255 characters, but the result is the full argument.
      if (!Vr || !Vr->NoAssign) N = Utf16ToCp1252(A.Text).substr(0, 255);
      SetText(R, A.Text);
      return;
    }
    case 9:
      VmxVarSetReal(R, Acc ? Acc->CurrentHandle() : 0);
      return;
    case 10: {
      if (!OpenArg(vtVmxReal, A)) return;
      VmxVarAssign(B, A);
      OptArg(vtVmxReal, B);
      if (!CloseArgs()) return;
      // The bit number is masked to 0 to 31 because a shift by 32 or more is undefined. The value
      // is shifted unsigned, so a negative number brings in zeros: bit 2 of 5 is 1, bit 1 is 0.
      const Integer Bit = RoundToInt32(B.AsReal()) & 31;
      VmxVarSetReal(R, (static_cast<Cardinal>(RoundToInt32(A.AsReal())) >> Bit) & 1u);
      return;
    }
    case 14: {
      Integer High = 0;
      // Runs through all slots instead of stopping at the first gap: with slots 1 and 4 valid the
      // result is 4. Without table access it is 0.
      for (Byte S = 1; Acc && S <= MaxSessionSlot; ++S)
        if (Acc->IsValidSlot(S)) High = S;
      VmxVarSetReal(R, High);
      return;
    }
    case 22: {
      if (!OpenArg(vtVmxReal, A)) return;
      VmxVarSetReal(B, 1);
      OptArg(vtVmxReal, B);
      if (!CloseArgs()) return;
      Double X = A.AsReal();
      RoundDecimals(X, RoundToInt32(B.AsReal()));
      VmxVarSetReal(R, X);
      return;
    }
    case 25: {
      TVmxServices* Sv = Acc ? Acc->Services() : nullptr;
      VmxVarSetReal(R, Sv ? Sv->ConnectionId : 0);
      return;
    }
    case 26:
      // Type 0 accepts an argument of whatever type, and the value is passed on unchanged.
      if (!OpenArg(0, A) || !CloseArgs()) return;
      VmxVarAssign(R, A);
      return;
    case 27: {
      if (!OpenArg(vtVmxWideString, A) || !CommaArg(vtVmxReal, B) || !CloseArgs()) return;
      const Integer N = RoundToInt32(B.AsReal()) & 0xFFFF;
      std::u16string S;
      // The length is calculated in 64 bits before anything is built. A result above 65535
      // characters is not cut but becomes empty: ab times 3 gives ababab, ab times 40000 gives an
      // empty text.
      if (static_cast<Int64>(N) * static_cast<Int64>(A.Text.size()) <= 65535)
        for (Integer i = 0; i < N; ++i) S += A.Text;
      SetText(R, S);
      return;
    }
    case 28: {
      if (!OpenArg(vtVmxWideString, A) || !CommaArg(vtVmxWideString, B) || !CommaArg(vtVmxWideString, C) ||
          !CloseArgs())
        return;
      std::u16string S = A.Text;
      ReplaceAllW(S, B.Text.substr(0, 255), C.Text);
      SetText(R, S);
      return;
    }
    case 30: {  // Str
      if (!Expect(opOpen)) return;
      // Looks ahead before the argument is evaluated, because afterwards only its number is left
      // and the field it came from can no longer be told.
      const SmallInt ColType = NextIsField() == 1 ? static_cast<SmallInt>(NextFieldType()) : SmallInt(-1);
      Byte Slot = 0;
      SmallInt Field = 0;
      if (ColType == vftEnum && Pos + 3 <= static_cast<Integer>(Code.size())) {
        // Pos is 1-based and stands on the field opcode, so Code[Pos] is the byte behind it, the
        // slot, followed by the field number with its low byte first. Pos itself does not move;
        // Argument reads the same bytes again.
        Slot = static_cast<Byte>(Code[static_cast<std::size_t>(Pos)]);
        Field = static_cast<SmallInt>(static_cast<Byte>(Code[static_cast<std::size_t>(Pos + 1)]) |
                                      (static_cast<Byte>(Code[static_cast<std::size_t>(Pos + 2)]) << 8));
      }
      // A null seen before or during the arguments makes the result an empty text, where the plain
      // number would print as 0. Hence the flag is sampled before the argument and tested again
      // after it.
      const bool NullBefore = FNullSeen;
      if (!Argument(vtVmxReal, A)) return;
      TVmxVariant W, D, Th, Fill, Dec;
      // Defaults for the optional arguments, in their order: width 1, 0 decimals, no thousands
      // separator, a blank as fill character and the decimal separator of the session, or a comma
      // without services.
      VmxVarSetReal(W, 1);
      VmxVarSetReal(D, 0);
      TVmxServices* Sv = Acc ? Acc->Services() : nullptr;
      SetText(Dec, std::u16string(1, static_cast<char16_t>(static_cast<Byte>(Sv ? Sv->DecimalSeparator : ','))));
      SetText(Fill, u" ");
      OptArg(vtVmxReal, W);
      OptArg(vtVmxReal, D);
      OptArg(vtVmxWideString, Th);
      OptArg(vtVmxWideString, Fill);
      OptArg(vtVmxWideString, Dec);
      if (!CloseArgs()) return;
      if (FNullSeen || NullBefore) {
        SetText(R, u"");
        return;
      }
      auto First = [](const TVmxVariant& V) -> char {
        // An empty text gives a zero character, which stands for no separator. For the fill
        // character, zero is replaced by a blank in the call below.
        return V.Text.empty() ? '\0' : Utf16ToCp1252(V.Text.substr(0, 1))[0];
      };
      std::string S = FormatFloatShort(RoundToInt32(W.AsReal()), RoundToInt32(D.AsReal()), First(Th), First(Dec),
                                       First(Fill) ? First(Fill) : ' ', A.AsReal());
      // For an enumeration field the entry's text replaces the formatted number, so width,
      // separators and fill character have no effect on it. Slot 0 means the look-ahead found no
      // such field.
      if (ColType == vftEnum && Acc && Slot != 0) S = Acc->GetEnumText(Slot, Field, RoundToInt32(A.AsReal()));
      SetNarrow(R, S);
      return;
    }
    case 31:
      // Only sets a flag. NLoopFn tests it before each pass, so the pass that is running still
      // completes.
      if (Executing()) StopRequested = true;
      VmxVarSetReal(R, 1);
      return;
    case 33:
      VmxVarSetReal(R, PackedToDayNumber(TodayPacked()));
      // The date can change between two evaluations of the same code, so the result must not be
      // kept as a constant. The same holds for the time below.
      MarkNonConstant();
      return;
    case 34:
      VmxVarSetReal(R, NowInMinutes());
      MarkNonConstant();
      return;
    case 35:
    case 36: {
      if (!OpenArg(vtVmxWideString, A) || !CommaArg(vtVmxReal, B) || !CloseArgs()) return;
      // A negative count is treated as 0. For the right part, a count beyond the length is caught
      // first, since the unsigned subtraction would wrap around: abcd with 2 gives ab or cd, with
      // 9 the whole text.
      const Integer N = std::max(0, RoundToInt32(B.AsReal()));
      const std::u16string& S = A.Text;
      if (Sub == 35) SetText(R, S.substr(0, static_cast<std::size_t>(N)));
      else SetText(R, static_cast<std::size_t>(N) >= S.size() ? S : S.substr(S.size() - static_cast<std::size_t>(N)));
      return;
    }
    case 46: {
      Word No = 0;
      if (!OpenArg(vtVmxReal, A) || !Expect(opComma) || !ArrayVar(No) || !CloseArgs()) return;
      VmxVarSetReal(R, Vr && Vr->ArrayContains(RoundToInt32(A.AsReal()), No) ? 1 : 0);
      return;
    }
    case 17: {  // StrSort
      Word No = 0;
      if (!Expect(opOpen) || !ArrayVar(No) || !CommaArg(vtVmxReal, A) || !CloseArgs()) return;
      // Executing() is handed on instead of being tested here, so an error found by SortArray is
      // reported whether or not the array is really sorted. ClrArray below works the same way.
      const SmallInt E = Vr ? Vr->SortArray(Executing(), No, RoundToInt32(A.AsReal())) : SmallInt(51);
      if (E > 0 && Error <= 0) Error = E;
      VmxVarSetReal(R, 0);
      return;
    }
    case 41: {  // FSum
      if (!Expect(opOpen)) return;
      if (NextIsField() != 1) {
        if (Error <= 0) Error = 44;
        return;
      }
      Byte Slot = 0;
      SmallInt First = 0;
      // Only the reference is read, not the field's value, because the sum needs the field number
      // to count on from.
      ReadFieldRef(Slot, First);
      if (!CommaArg(vtVmxReal, A) || !CloseArgs()) return;
      Double Sum = 0;
      Integer Left = RoundToInt32(A.AsReal());
      const Integer Last = Acc ? Acc->FieldCount(Slot) : 0;
      // Adds up the given number of numeric fields from the first one on, or fewer when the table
      // ends. Fields of other types are skipped without being counted: if fields 3 and 5 are
      // numeric and 4 is a text, a count of 2 adds 3 and 5.
      for (Integer F = First; Acc && F <= Last && Left > 0; ++F) {
        TVmxVariant V;
        const SmallInt E = Acc->GetFieldVariant(Slot, Mode, static_cast<SmallInt>(F), V);
        if (E != 0) {
          // A positive error replaces anything not positive; a negative one is noted only when no
          // value is set yet.
          if (Error <= 0 && (E > 0 || Error == 0)) Error = E;
          break;
        }
        if (V.VType != vtVmxReal) continue;
        Sum += V.AsReal();
        --Left;
      }
      VmxVarSetReal(R, Sum);
      return;
    }
    case 49: {  // ClrArray
      Word No = 0;
      if (!Expect(opOpen) || !ArrayVar(No) || !CloseArgs()) return;
      const SmallInt E = Vr ? Vr->ClearArray(Executing(), No) : SmallInt(51);
      if (E > 0 && Error <= 0) Error = E;
      VmxVarSetReal(R, 0);
      return;
    }
    case 68:
    case 70:
    case 71: {  // BitAnd, BitAndNot, BitOr over two mark sets
      Word NA = 0, NB = 0;
      if (!Expect(opOpen) || !ArrayVar(NA) || !Expect(opComma) || !ArrayVar(NB) || !CloseArgs()) return;
      // The cast gives nil for a variable that is not an array. Such a variable, or an array of
      // another type, yields the value -52 as the result and does not set Error, so the script has
      // to test for it.
      auto* VA = Vr ? dynamic_cast<TVmxArrayVariable*>(Vr->EntryObject(NA)) : nullptr;
      auto* VB = Vr ? dynamic_cast<TVmxArrayVariable*>(Vr->EntryObject(NB)) : nullptr;
      if (!VA || !VB || VA->DataType != vtVarMarkSet || VB->DataType != vtVarMarkSet) {
        VmxVarSetReal(R, -52);
        return;
      }
      // The bit arrays are laid over the variables' own data, so the set operation changes the
      // first variable directly. The wrappers are released at the end of the case.
      std::unique_ptr<TVmxBitArray> BA(TVmxBitArray::CreateOnBuffer(VA->Desc.DataSize, VA->Data));
      std::unique_ptr<TVmxBitArray> BB(TVmxBitArray::CreateOnBuffer(VB->Desc.DataSize, VB->Data));
      if (Executing()) {
        if (Sub == 68) TVmxBitArray::Intersect(BA.get(), BB.get());
        else if (Sub == 70) TVmxBitArray::Subtract(BA.get(), BB.get());
        else TVmxBitArray::Union(BA.get(), BB.get());
      }
      // The count is taken from the first set, after the operation when executing and from its
      // present marks otherwise.
      VmxVarSetReal(R, BA->CountBits());
      return;
    }
    case 76:
    case 77:
    case 78: {  // save, load and count a mark set
      Word No = 0;
      if (!Expect(opOpen) || !ArrayVar(No)) return;
      // The slot number is optional and defaults to 0. Counting (78) reads it too but makes no use
      // of it.
      VmxVarSetReal(A, 0);
      OptArg(vtVmxReal, A);
      if (!CloseArgs()) return;
      auto* VA = Vr ? dynamic_cast<TVmxArrayVariable*>(Vr->EntryObject(No)) : nullptr;
      if (!VA || VA->DataType != vtVarMarkSet) {
        VmxVarSetReal(R, -52);
        return;
      }
      std::unique_ptr<TVmxBitArray> BA(TVmxBitArray::CreateOnBuffer(VA->Desc.DataSize, VA->Data));
      if (Executing()) {
        if (Sub == 76) BA->SaveToSlot(RoundToInt32(A.AsReal()));
        else if (Sub == 77) BA->LoadFromSlot(RoundToInt32(A.AsReal()));
      }
      VmxVarSetReal(R, BA->CountBits());
      return;
    }
    case 57:
    case 63:
    case 67: {  // MemoStr, MemoLen, BlobSize
      const SmallInt Want = Sub == 67 ? SmallInt(vftBlob) : SmallInt(vftMemo);
      if (!Expect(opOpen)) {
        if (Sub != 67) Error = 44;
        return;
      }
      Byte Slot = 0;
      SmallInt F = 0;
      const bool IsField = NextIsField() == 1;
      const SmallInt T = IsField ? static_cast<SmallInt>(NextFieldType()) : SmallInt(-1);
      // A field is taken by reference, since memo and blob contents are fetched by slot and field
      // number. Another argument is still evaluated, which moves the position past it so that
      // CloseArgs finds the parenthesis.
      if (IsField) ReadFieldRef(Slot, F);
      else Argument(0, A);
      if (Sub == 57) {
        VmxVarSetReal(B, 0);
        OptArg(vtVmxReal, B);
      }
      if (!CloseArgs()) return;
      MarkNonConstant();
      if (T != Want) {
        // A wrong type raises error 44 for the memo functions, with the actual and the wanted type
        // as its argument. BlobSize quietly gives 0 instead.
        if (Sub != 67 && Error <= 0) {
          Error = 44;
          std::string From, To;
          TypeName(T, From);
          TypeName(Want, To);
          SetEngineErrorArgument(From + "->" + To);
        }
        if (Sub == 67) VmxVarSetReal(R, 0);
        return;
      }
      // Memo text and length are read in full mode only; the other modes get an empty text or 0 of
      // the right type. The blob size is asked for in every mode.
      if (Sub == 57) SetNarrow(R, Mode == ModeFull && Acc ? Acc->ReadMemo(Slot, F, RoundToInt32(B.AsReal())) : std::string());
      else if (Sub == 63) VmxVarSetReal(R, Mode == ModeFull && Acc ? Acc->GetMemoLength(Slot, F) : 0);
      else VmxVarSetReal(R, Acc ? Acc->GetBlobSize(Slot, F) : 0);
      return;
    }
    case 5: {  // CopyMemo: the memo's lines into a text file, appended or replacing it
      if (!Expect(opOpen)) {
        Error = 44;
        return;
      }
      const bool IsField = NextIsField() == 1;
      const SmallInt T = IsField ? static_cast<SmallInt>(NextFieldType()) : SmallInt(-1);
      Byte Slot = 0;
      SmallInt F = 0;
      if (IsField) ReadFieldRef(Slot, F);
      if (T != vftMemo) {
        if (Error <= 0) Error = 44;
        return;
      }
      VmxVarSetReal(B, 0);
      VmxVarSetReal(C, 0);
      if (!CommaArg(vtVmxWideString, A)) return;
      OptArg(vtVmxReal, B);
      OptArg(vtVmxReal, C);  // read only
      if (!CloseArgs()) return;
      MarkNonConstant();
      if (!Executing() || !Acc) {
        VmxVarSetReal(R, 0);
        return;
      }
      const std::string Name = Utf16ToCp1252(A.Text);
      const bool Append = RoundToInt32(B.AsReal()) != 0;
      // Appending tries the existing file first and falls back to creating one when it cannot be
      // opened. Without the append flag the file is created straight away.
      THandle H = Append ? FileOpen(Name, fmOpenReadWrite | fmShareDenyWrite) : INVALID_HANDLE_VALUE;
      if (H == INVALID_HANDLE_VALUE) H = FileCreate(Name);
      if (H == INVALID_HANDLE_VALUE) {
        // The result is the system's error number. 5 stands in when the system reports none, so
        // that a failure is not returned as 0, which means success.
        VmxVarSetReal(R, GetLastError() ? static_cast<Double>(GetLastError()) : 5);
        return;
      }
      // Origin 2 is the end of the file, so new lines follow the old content.
      if (Append) FileSeek(H, 0, 2);
      PTextLine Lines = StringToTextLines(Acc->ReadMemo(Slot, F, 0));
      Integer Result = 0;
      // The first failed or short write ends the loop through Result. A hard break becomes CR LF
      // and a soft break a blank, so wrapped lines join again into one paragraph; a line without a
      // break runs straight into the next.
      for (const TTextLine* L = Lines; L && Result == 0; L = L->Next) {
        std::string Out = TextLineText(L);
        if (L->Break == TextBreakHard) Out += "\r\n";
        else if (L->Break == TextBreakSoft) Out += ' ';
        if (!Out.empty() && FileWrite(H, Out.data(), static_cast<Cardinal>(Out.size())) != static_cast<Integer>(Out.size()))
          Result = GetLastError() ? static_cast<Integer>(GetLastError()) : 5;
      }
      // The list belongs to this function and is released after the loop on both success and
      // failure, together with the file handle.
      FreeTextLines(Lines);
      FileClose(H);
      VmxVarSetReal(R, Result);
      return;
    }
    case 29: {  // GotoXY
      if (!OpenArg(vtVmxReal, A) || !CommaArg(vtVmxReal, B) || !CloseArgs()) return;
      if (!Executing()) VmxVarSetReal(R, 1);
      else VmxVarSetReal(R, VmxLanguageHooks.GotoXY ? VmxLanguageHooks.GotoXY(RoundToInt32(A.AsReal()), RoundToInt32(B.AsReal())) : 0);
      return;
    }
    case 39:
    case 40: {  // WhereX, WhereY
      const auto& Hook = Sub == 39 ? VmxLanguageHooks.WhereX : VmxLanguageHooks.WhereY;
      VmxVarSetReal(R, Hook ? Hook() : 0);
      return;
    }
    case 50:  // NetId
      SetNarrow(R, Executing() && VmxLanguageHooks.ComputerName ? VmxLanguageHooks.ComputerName() : std::string());
      return;
    case 51: {  // ExecProg: a memo, a text array or a text file as lines for the host
      if (!Expect(opOpen)) return;
      // Lines is owned here whichever source fills it, and is freed on each way out after it has
      // been filled. The hook gets the list just for the duration of its call.
      PTextLine Lines = nullptr;
      if (NextIsField() == 1) {
        const SmallInt T = static_cast<SmallInt>(NextFieldType());
        Byte Slot = 0;
        SmallInt F = 0;
        ReadFieldRef(Slot, F);
        if (T != vftMemo) {
          if (Error <= 0) Error = 44;
          return;
        }
        if (Executing() && Acc) Lines = StringToTextLines(Acc->ReadMemo(Slot, F, 0));
      } else if (!AtEnd() && Peek() == opArrayElem) {
        Word No = 0;
        // The result needs no test, since the opcode was checked in the condition above.
        ArrayVar(No);
        if (Executing() && Vr) {
          Lines = Vr->ArrayAsLines(No);
          if (!Lines && Error <= 0) Error = 44;
        }
      } else {
        if (!Argument(vtVmxWideString, A)) return;
        VmxVarSetReal(B, 1);
        OptArg(vtVmxReal, B);
        if (Executing()) {
          const SmallInt E = LoadTextLines(Utf16ToCp1252(A.Text), Lines, RoundToInt32(B.AsReal()) == 0, 256);
          if (E != 0 && Error <= 0) Error = E;
        }
      }
      if (!CloseArgs()) {
        FreeTextLines(Lines);
        return;
      }
      // The program is started after the closing parenthesis has been read and if no error is
      // pending, so a file that failed to load is not run.
      VmxVarSetReal(R, Executing() && Error <= 0 && VmxLanguageHooks.RunProgram
                           ? VmxLanguageHooks.RunProgram(static_cast<SmallInt>(SessionNo), Lines)
                           : 0);
      FreeTextLines(Lines);
      return;
    }
    case 64: {  // BaseDir
      TVmxServices* Sv = Acc ? Acc->Services() : nullptr;
      std::string Dir;
      if (Sv && Sv->FileSystem) Sv->FileSystem->GetBaseDir(Dir);
      SetNarrow(R, Dir);
      return;
    }
    case 74: {  // Subst: replaces a text of the notepad by a text or by a field's value
      // The second argument is read without a fixed type because its type decides the rest: a text
      // is the replacement itself, a number is a table slot and must be followed by a field
      // number.
      if (!OpenArg(vtVmxWideString, A) || !Expect(opComma) || !Argument(0, B)) return;
      const std::string Old = Utf16ToCp1252(A.Text).substr(0, 255);
      TVmxVariant N;
      VmxVarSetReal(N, 0);
      if (B.VType == vtVmxWideString || B.VType == vtVmxString) {
        OptArg(vtVmxReal, N);
        if (!CloseArgs()) return;
        VmxVarSetReal(R, Executing() && RamReplaceText(Old, Utf16ToCp1252(B.Text).substr(0, 255),
                                                       static_cast<SmallInt>(RoundToInt32(N.AsReal())))
                             ? 1
                             : 0);
      } else if (B.VType == vtVmxReal) {
        if (!CommaArg(vtVmxReal, C)) return;
        OptArg(vtVmxReal, N);
        if (!CloseArgs()) return;
        // The slot is reduced to its low byte before the table handle is looked up.
        const Byte Slot = static_cast<Byte>(RoundToInt32(B.AsReal()) & 0xFF);
        VmxVarSetReal(R, Executing() && Acc ? RamReplaceByField(Acc->HandleOfSlot(Slot),
                                                                static_cast<SmallInt>(RoundToInt32(C.AsReal())), Old,
                                                                static_cast<SmallInt>(RoundToInt32(N.AsReal())))
                                            : 0);
      } else {
        VmxVarSetReal(R, 0);
      }
      return;
    }
    case 61:
    case 62:
      VmxVarSetReal(R, 0);
      return;
    case 52: {
      TVmxServices* Sv = Acc ? Acc->Services() : nullptr;
      SetNarrow(R, Sv ? Sv->PrivateDir : std::string());
      return;
    }
    case 55:
      if (Executing()) RequestStop();
      VmxVarSetReal(R, 0);
      return;
    case 56:
      VmxVarSetReal(R, 0);
      return;
    case 73: {
      if (!OpenArg(vtVmxWideString, A)) return;
      SetText(B, u"");
      VmxVarSetReal(C, 0);
      OptArg(vtVmxWideString, B);
      OptArg(vtVmxReal, C);
      if (!CloseArgs()) return;
      std::u16string S = A.Text;
      // The target length is limited to 0 to 65535, which also bounds the loop below.
      const Integer N = std::max(0, std::min(RoundToInt32(C.AsReal()), 65535));
      // Appends the fill text until the length is reached and then cuts to it exactly: ab filled
      // with xy to 5 gives abxyx. A longer text is cut as well: abcdef to 3 gives abc. With an
      // empty fill text the length is ignored and the text stays as it is.
      if (!B.Text.empty()) {
        while (static_cast<Integer>(S.size()) < N) S += B.Text;
        S.resize(static_cast<std::size_t>(N));
      }
      SetText(R, S);
      return;
    }
    case 75: {
      if (!OpenArg(vtVmxWideString, A)) return;
      SetText(B, u"");
      OptArg(vtVmxWideString, B);
      if (!CloseArgs()) return;
      SetText(R, HtmlEncodeW(A.Text, B.Text));
      return;
    }
    case 82: {
      if (!OpenArg(vtVmxWideString, A) || !CloseArgs()) return;
      const std::string Name = Utf16ToCp1252(A.Text);
      const SmallInt Id = FindClass(Name);
      // Class identifiers start at 1000 and 0 means no such class, so anything below 1 is an
      // unknown name and raises error 132 with that name.
      if (Id < 1) {
        if (Error <= 0) Error = 132;
        SetEngineErrorArgument(Name);
        return;
      }
      // The class identifier becomes the value type and the handle the value, so later member
      // calls know the class. The instance itself stays in the solver's list.
      VmxVarSetOrdinal(R, Id, CreateInstance(Id));
      return;
    }
    case 3:
    case 37:
    case 38:
    case 47:
    case 48:
    case 58:
    case 59:
    case 66:
    case 80:
    case 81:
      // These sub-codes have read nothing but the sub-code byte so far; RecordFn takes over from
      // there and reads their arguments itself.
      return RecordFn(Sub, R);
    default:
      // The clipboard functions and sub-codes without a function read nothing and yield 0.
      VmxVarSetReal(R, 0);
      return;
  }
}

// ---- Text files ----------------------------------------------------------------------------------

void TVmxCoreSolver::FileFn(TVmxVariant& R) {
  Byte Sub = 0;
  if (!ReadU8(Sub)) return;
  // R is cleared first, so an unknown sub-code or an argument that cannot be read leaves an empty
  // value rather than an old one.
  VmxVarClear(R);
  if (Sub == 0 || Sub >= 10) return;
  TVmxVariant A, B;
  // Opening takes a file name, writing a file number and a text, the rest a file number. Read may
  // add a character count, which defaults to 1.
  if (Sub == 1 || Sub == 2 || Sub == 9) {
    if (!OpenArg(vtVmxWideString, A)) return;
  } else if (Sub == 3 || Sub == 4) {
    if (!OpenArg(vtVmxReal, A) || !CommaArg(vtVmxWideString, B)) return;
  } else {
    if (!OpenArg(vtVmxReal, A)) return;
    if (Sub == 5) {
      VmxVarSetReal(B, 1);
      OptArg(vtVmxReal, B);
    }
  }
  if (!CloseArgs()) return;
  // Records which functions yield a text, so that without execution the result has the same type
  // as it will have later, and no file is touched.
  const bool Text = Sub >= 3 && Sub <= 6;
  if (!Executing()) {
    if (Text) VmxVarSetWideStr(R, u"");
    else VmxVarSetReal(R, 0);
    return;
  }
  // Limits the file number instead of cutting it to 16 bits: 65537 would otherwise wrap to 1 and
  // reach a different open file.
  auto handle = [&] { return static_cast<SmallInt>(std::clamp(RoundToInt32(A.AsReal()), -32768, 32767)); };
  switch (Sub) {
    case 1:
    case 2:
    case 9: {  // Reset, Rewrite, TAppend: the file number
      SmallInt IoError = 0;
      const SmallInt H = OpenUserText(Utf16ToCp1252(A.Text), Sub, IoError);
      // An I/O error becomes the pending error, but the file number is still returned.
      if (IoError > 0 && Error <= 0) Error = IoError;
      VmxVarSetReal(R, H);
      break;
    }
    case 3:
    case 4:  // Write, Writeln: the value is the text
      if (Sub == 3) WriteUserText(handle(), B.Text);
      else WriteLnUserText(handle(), B.Text);
      // Writing returns the text that was passed, so the call can stand inside a larger text
      // expression.
      VmxVarSetWideStr(R, B.Text);
      break;
    case 5:
    case 6: {  // Read, ReadLn
      std::u16string T;
      const Integer Count = std::clamp(RoundToInt32(B.AsReal()), 0, 32767);
      const Integer Result = ReadUserText(handle(), Sub, T, static_cast<SmallInt>(Sub == 5 ? Count : 0));
      // A positive result is an error for Read only; for ReadLn it is not evaluated. The text read
      // so far is returned either way.
      if (Sub == 5 && Result > 0 && Error <= 0) Error = Result;
      VmxVarSetWideStr(R, T);
      break;
    }
    case 7:  // EoT
      VmxVarSetReal(R, EofUserText(handle()));
      break;
    case 8:  // Close
      VmxVarSetReal(R, CloseUserText(handle()));
      break;
    default:
      break;
  }
}

// ---- Choice, positions and loops -----------------------------------------------------------------

void TVmxCoreSolver::PositionsFn(TVmxVariant& R) {
  // Collects code positions rather than values: one character per comma, then the last position of
  // the final argument. With commas at 10 and 15 and the final argument ending at 19, the result
  // holds 10, 15 and 19. A caller can use them to find each argument's code.
  std::u16string Positions;
  TVmxVariant A;
  if (!Argument(vtVmxReal, A)) return;
  while (Error < 1 && !AtEnd() && Peek() == opComma) {
    // Each position is stored in one 16-bit unit, so positions above 65535 are capped.
    Positions += static_cast<char16_t>(std::min(Pos, 65535));
    ++Pos;
    // Evaluating the argument is how its end is found; the value is thrown away.
    Argument(0, A);
  }
  Positions += static_cast<char16_t>(std::min(Pos - 1, 65535));
  SetText(R, Positions);
  MarkNonConstant();
}

void TVmxCoreSolver::ChoiceFn(TVmxVariant& R) {
  // The code holds the number of offsets, the offsets, the selector and then the branches. Offsets
  // 1 to N - 1 belong to the branches and offset N marks the end, so a valid choice has N of at
  // least 2.
  Word N = 0;
  if (!ReadU16(N)) return;
  std::vector<Word> Offsets(N + 1u, 0);
  for (Word i = 1; i <= N; ++i)
    if (!ReadU16(Offsets[i])) return;
  // All offsets count from here, the first byte behind the table, so B must be taken before the
  // selector is evaluated.
  const Integer B = Pos;
  TVmxVariant Sel;
  Additive(Sel);
  if (Error >= 1) return;
  if (N < 2) {
    Error = 41;
    return;
  }
  Integer K = RoundToInt32(Sel.AsReal());
  // A selector out of range takes the last branch, which acts as the default. With N = 4 there are
  // three branches: 2 selects the second, 0 and 7 both select the third.
  if (K < 1 || K >= N) K = N - 1;
  // Jumps straight to the chosen branch; the others are not evaluated, so they have no effects.
  // With B = 20 a branch offset of 8 starts at 27.
  Pos = B + Offsets[static_cast<std::size_t>(K)] - 1;
  Additive(R);
  // Continues behind the whole construct regardless of which branch ran. The end offset is used
  // without the minus 1: B = 20 and 40 give 60.
  Pos = B + Offsets[N];
}

void TVmxCoreSolver::NLoopFn(TVmxVariant& R) {
  // -1 means that the code carries no body length, and the position then stays where the body
  // stopped.
  Integer End = -1;
  if (!AtEnd() && Peek() == opBodyLen) {
    ++Pos;
    Byte L = 0;
    const Integer LenPos = Pos;
    if (!ReadU8(L)) return;
    // With the length byte at 10 and a length of 20, the body takes 11 to 30, the zero byte is at
    // 31 and End is 32.
    End = L + LenPos + 2;  // past the body and its closing zero byte
  }
  if (AtEnd() || Peek() != opVar) {
    Error = 89;
    return;
  }
  ++Pos;
  Word No = 0;
  if (!ReadU16(No)) return;
  TVmxVariant K;
  if (!CommaArg(vtVmxReal, K)) return;
  // The start of the body, to which each pass returns.
  const Integer G = Pos;
  TVmxVariables* V = Vars();
  // Evaluates the body's comma-separated expressions once for their effects and drops their
  // values. It ends at the first token that is not a comma, or at an error.
  auto Body = [&] {
    TVmxVariant X;
    while (Error < 1 && !AtEnd() && Peek() == opComma) {
      ++Pos;
      Additive(X);
    }
  };
  if (!Executing()) {
    // Without execution the body is walked through once and the loop variable is not assigned.
    // That finds errors in it and moves the position past it.
    Body();
  } else {
    const Integer Count = RoundToInt32(K.AsReal());
    // The upper bound is included: a count of 3 makes four passes with 0, 1, 2 and 3, and a
    // negative count makes none. The counter is kept apart from the script variable, so assigning
    // to that variable in the body does not change the number of passes.
    for (Integer i = 0; i <= Count && Error < 1 && !StopRequested; ++i) {
      TVmxVariant I;
      VmxVarSetReal(I, i);
      if (V) {
        const SmallInt E = V->AssignVariant(No, I, Error);
        // After a failed assignment the body's own error test skips this pass, and the loop
        // condition ends the loop.
        if (E > 0) Error = E;
      }
      Pos = G;
      Body();
    }
    if (Error >= 1) {
      VmxVarAssign(R, K);
      return;
    }
  }
  // Needed when the body did not run or was stopped early, since Pos may then still be in front of
  // it. The loop's value is its count argument, not the number of passes.
  if (End > 0) Pos = End;
  VmxVarAssign(R, K);
}
