/*
 * Provides free functions for file-range locks, path handling, whole-file work, GUID order and
 * text scanning; they share no state beyond the system's last-error code. Names are split in one
 * place, SplitFileName, and the name builders add folder and extension to what it returns. The
 * whole-file helpers turn the last-error code into their own result, so the order of system calls
 * inside them matters.
 */
#include "engine/storage/qzUtils.h"

#include "engine/storage/VmxStrings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "framework/os/CodePage.h"
#include "framework/os/System.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/Exceptions.h"

namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

std::string Slashes(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c == '\\') c = '/';
  return r;
}

// Lexically folds "." and ".." parts of an absolute path (a ".." at the root stays at the root).
std::string FoldAbsolute(const std::string& Path) {
  // Works as a stack of folder names: "/a/./b/../c/" pushes a and b, pops b, pushes c, and comes
  // out as "/a/c/".
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < Path.size()) {
    while (i < Path.size() && IsSep(Path[i])) ++i;
    size_t j = i;
    while (j < Path.size() && !IsSep(Path[j])) ++j;
    if (j > i) {
      std::string part = Path.substr(i, j - i);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (part != ".") {
        parts.push_back(part);
      }
    }
    i = j;
  }
  std::string r;
  for (const std::string& p : parts) r += "/" + p;
  if (r.empty()) r = "/";
  // A trailing separator of the input (a folder name) is kept.
  if (!Path.empty() && IsSep(Path.back()) && r.back() != '/') r += '/';
  return r;
}

}  // namespace

// ---- OS wrappers ----------------------------------------------------------------------------------

DWORD GetLastOSError() { return ::GetLastError(); }
void SetLastOSError(DWORD Code) { ::SetLastError(Code); }

Integer LockFileRange(THandle Handle, Int64 From, Int64 To) {
  if (To < From || From < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // The system call takes a start and a length, so the bounds 100 and 110 become 10 bytes from
  // 100.
  if (::LockFile(Handle, From, To - From)) return 1;
  // Only a conflict is worth another try; anything else would fail the same way each time.
  return ::GetLastError() == ERROR_LOCK_VIOLATION ? 0 : -1;
}

Integer UnlockFileRange(THandle Handle, Int64 From, Int64 To) {
  if (To < From || From < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return ::UnlockFile(Handle, From, To - From) ? 1 : 0;
}

DWORD TickCount() { return GetTickCount(); }

void Delay(Cardinal Milliseconds) { SleepMs(Milliseconds); }

std::string ProgramName() {
  std::string dir, base, ext;
  SplitFileName(ProgramFileName(), dir, base, ext);
  return base;
}

std::string ProgramExt() {
  std::string dir, base, ext;
  SplitFileName(ProgramFileName(), dir, base, ext);
  return ext;
}

// ---- Paths ----------------------------------------------------------------------------------------

bool IsAbsolutePath(const std::string& Path) { return !Path.empty() && IsSep(Path[0]); }

bool IsQualifiedPath(const std::string& Path) { return IsAbsolutePath(Path); }

void ExpandRelativePath(const std::string& BaseDir, const std::string& FileName, std::string& Result) {
  std::string base = Slashes(BaseDir);
  if (FileName.empty()) {
    if (!base.empty() && base.back() != '/') base += '/';
    Result = base;
    return;
  }
  if (IsAbsolutePath(FileName)) {
    Result = Slashes(FileName);
    return;
  }
  // Remembered before the trailing separators go, because a base of "/" becomes empty in the next
  // loop and would then look relative.
  const bool baseAbsolute = IsAbsolutePath(base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string rest = Slashes(FileName);
  if (rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
  std::string kept;  // ".." that a relative base cannot absorb
  // Each "../" takes one folder off the base while there is one. "/data/sub" shrinks to "/data",
  // then to an empty string, and a third "../" is dropped because the base was absolute. With the
  // relative base "a" the first clears it and the second goes to kept, so "../../t" gives "../t".
  while (rest.compare(0, 3, "../") == 0) {
    rest.erase(0, 3);
    const size_t slash = base.rfind('/');
    if (slash != std::string::npos) {
      base.erase(slash);
    } else if (!base.empty() && base != "..") {
      base.clear();
    } else if (!baseAbsolute) {
      kept += "../";
    }
  }
  // An absolute base that has been used up needs its root written back; kept is empty in that
  // case, since only a relative base fills it.
  if (base.empty())
    Result = (baseAbsolute ? "/" : "") + kept + rest;
  else
    Result = base + "/" + kept + rest;
}

bool IsDirectory(const std::string& Path) {
  const Integer attr = FileGetAttr(Path);
  // The value -1 has all bits set, so without the first test an unreadable path would count as a
  // directory.
  return attr != -1 && (attr & faDirectory) != 0;
}

bool IsExistingFile(const std::string& Name) {
  return !IsDirectory(Name) && ::FileExists(Name);
}

void SplitFileName(const std::string& Name, std::string& Dir, std::string& Base, std::string& Ext) {
  size_t cut = 0;
  for (size_t i = Name.size(); i > 0; --i)
    if (IsSep(Name[i - 1])) {
      cut = i;
      break;
    }
  Dir = Slashes(Name.substr(0, cut));
  const std::string file = Name.substr(cut);
  // Searching only the file part keeps dots in folder names out: "a.b/c" gives Base "c" and no
  // extension, while "t.tar.gz" gives "t.tar" and ".gz".
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) {
    Base = file;
    Ext.clear();
  } else {
    Base = file.substr(0, dot);
    // The limit of 16 includes the dot, so at most 15 characters follow it.
    Ext = file.substr(dot, 16);
  }
}

void ExtractBaseName(const std::string& Name, std::string& Base) {
  std::string dir, ext;
  SplitFileName(Name, dir, Base, ext);
}

void ShortBaseName(const std::string& Name, std::string& S) {
  ExtractBaseName(Name, S);
  // The size test matters: resize on a shorter name would pad it with zero characters.
  if (S.size() > 8) S.resize(8);
}

void BuildFileName(const std::string& Dir, const std::string& FileName, const std::string& Ext,
                   std::string& Result) {
  std::string base;
  // Drops the folder and extension that FileName brings along: Dir "x", FileName "old/t.dat" and
  // Ext ".bak" give "x/t.bak".
  ExtractBaseName(FileName, base);
  std::string dir = Slashes(Dir);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  Result = dir + base + Ext;
}

void BuildShortFileName(const std::string& Dir, const std::string& FileName, const std::string& Ext,
                        std::string& Result) {
  std::string base;
  ShortBaseName(FileName, base);
  std::string dir = Slashes(Dir);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  Result = dir + base + Ext;
}

bool HasFileExt(const std::string& FileName, const std::string& Ext) {
  std::string dir, base, ext;
  SplitFileName(FileName, dir, base, ext);
  // Extensions compare by the engine collation (case and accents folded), as file names do.
  return CollateBuf(ext.data(), Ext.data(), Integer(ext.size()), Integer(Ext.size()), 0) == 0;
}

void ExpandShortFileName(const std::string& Name, std::string& Full) {
  if (IsAbsolutePath(Name)) {
    Full = FoldAbsolute(Name);
    return;
  }
  // With an error code passed in, an unreadable current folder does not raise; the name is then
  // taken from the root.
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  const std::string dir = ec ? std::string("/") : Utf8ToCp1252(cwd.string());
  Full = FoldAbsolute(dir + "/" + Name);
}

Integer GetFileAttrOf(const std::string& Name, Integer& Attr) {
  const Integer a = FileGetAttr(Name);
  // Attr keeps the caller's value on this path.
  if (a == -1) return 2;
  Attr = a;
  return 0;
}

Integer SetFileAttrOf(const std::string& Name, Integer Attr) {
  return FileSetAttr(Name, Attr) == 0 ? 0 : -3;
}

// ---- Files ----------------------------------------------------------------------------------------

namespace {
// A failed call can leave the last-error code at zero, which callers would take for success; the
// fallback stands in for it.
Integer LastErrorOr(DWORD fallback) {
  const DWORD e = ::GetLastError();
  return Integer(e != 0 ? e : fallback);
}
}  // namespace

Integer CopyFileKeepDate(const std::string& Source, const std::string& Dest) {
  const THandle src = ::FileOpen(Source, fmOpenRead | fmShareDenyNone);
  if (src < 0) return LastErrorOr(ERROR_FILE_NOT_FOUND);
  const THandle dst = ::FileCreate(Dest);
  if (dst < 0) {
    // Fetched before src is closed, because closing may overwrite the last-error code.
    const Integer e = LastErrorOr(ERROR_ACCESS_DENIED);
    ::FileClose(src);
    return e;
  }
  Integer result = 0;
  std::vector<Byte> block(32767);
  Int64 pos = 0;
  for (;;) {
    ::SetLastError(0);
    const Integer n = ::FileReadAt(src, block.data(), Cardinal(block.size()), pos);
    if (n < 0) {
      result = LastErrorOr(ERROR_IO_DEVICE);
      break;
    }
    if (n > 0 && ::FileWriteAt(dst, block.data(), Cardinal(n), pos) != n) {
      result = LastErrorOr(ERROR_DISK_FULL);
      break;
    }
    pos += n;
    // A block that is not full marks the end of the file: 40000 bytes go over as 32767 and 7233. A
    // file of exactly 32767 bytes takes a second read that returns 0, for which the write is
    // skipped.
    if (n < Integer(block.size())) break;
  }
  // The date is set after the last write, which would otherwise renew it. When the date of Source
  // cannot be read, the copy still counts as a success.
  if (result == 0) {
    const Integer age = ::FileGetDate(src);
    if (age != -1) ::FileSetDate(dst, age);
  }
  ::FileClose(src);
  ::FileClose(dst);
  return result;
}

Integer DeleteFileForced(const std::string& Name) {
  ::FileSetAttr(Name, 0);
  // Whether the attributes could be cleared is not checked; the delete alone decides the result.
  if (::DeleteFile(Name)) return 0;
  return LastErrorOr(ERROR_ACCESS_DENIED);
}

Integer ReadWriteFileBlock(const std::string& FileName, bool Write, void* Buffer, Word Count) {
  ::SetLastError(0);
  if (Write) {
    const THandle h = ::FileCreate(FileName);
    if (h < 0) return LastErrorOr(ERROR_ACCESS_DENIED);
    // A Count of 0 skips the write, so the file is just created and Buffer is not touched.
    const Integer n = Count ? ::FileWriteAt(h, Buffer, Count, 0) : 0;
    ::FileClose(h);
    return n == Integer(Count) ? 0 : LastErrorOr(ERROR_DISK_FULL);
  }
  const THandle h = ::FileOpen(FileName, fmOpenRead | fmShareDenyWrite);
  if (h < 0) return LastErrorOr(ERROR_FILE_NOT_FOUND);
  const Integer n = Count ? ::FileReadAt(h, Buffer, Count, 0) : 0;
  ::FileClose(h);
  // A file shorter than Count also gives 0, and the caller is not told how many bytes arrived.
  return n >= 0 ? 0 : LastErrorOr(ERROR_IO_DEVICE);
}

void* AllocBlock(void*& P, Word Size) {
  // A Size of 0 asks for one byte, since calloc may return null for zero bytes and that would look
  // like exhausted memory.
  P = std::calloc(Size ? Size : 1, 1);
  if (!P) throw std::bad_alloc();
  return P;
}

// P must come from AllocBlock, because free pairs with its calloc. Clearing P turns a second call
// on the same variable into a no-op.
void FreeBlock(void*& P, Word /*Size*/) {
  if (P) std::free(P);
  P = nullptr;
}

Integer CompareGuid(const Byte* A, const Byte* B) {
  auto u32 = [](const Byte* p) {
    // Assembling the value byte by byte makes the order independent of the machine's own byte
    // order and of the alignment of p. The casts keep a top byte of 128 or more from being shifted
    // into a sign bit.
    return Cardinal(p[0]) | Cardinal(p[1]) << 8 | Cardinal(p[2]) << 16 | Cardinal(p[3]) << 24;
  };
  auto u16 = [](const Byte* p) { return Word(p[0] | p[1] << 8); };
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  // The first field that differs decides; an equal one yields 0, which lets the next comparison
  // run.
  if (Integer r = cmp(u32(A), u32(B))) return r;
  for (int off : {4, 6, 8})
    if (Integer r = cmp(u16(A + off), u16(B + off))) return r;
  for (int i = 15; i >= 10; --i)
    if (Integer r = cmp(A[i], B[i])) return r;
  return 0;
}

void GetNullGuid(Byte* G) { std::memset(G, 0, 16); }

// ---- Text and numbers -----------------------------------------------------------------------------

Integer LineColToPos(const std::string& Text, Integer Line, Integer Column) {
  if (Line < 1 || Column < 1) return -1;
  size_t i = 0;
  for (Integer l = 1; l < Line; ++l) {
    while (i < Text.size() && Text[i] != '\r' && Text[i] != '\n') ++i;
    if (i >= Text.size()) return -1;
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    ++i;
  }
  size_t end = i;
  while (end < Text.size() && Text[end] != '\r' && Text[end] != '\n') ++end;
  // The line end itself is not a column: "cd" accepts 1 and 2, and an empty line accepts none.
  if (size_t(Column) > end - i) return -1;
  return Integer(i) + Column;
}

bool ExtractBracketedTokenW(const std::u16string& S, WideChar Sep, WideChar Open, std::u16string& Token,
                            Integer& Pos) {
  Token.clear();
  const Integer len = Integer(S.size());
  if (Pos < 1) Pos = 1;
  if (Pos > len) return false;
  auto at = [&](Integer p) { return S[size_t(p - 1)]; };
  while (Pos <= len && (at(Pos) == u'\t' || at(Pos) == u'\n' || at(Pos) == u'\r' || at(Pos) == u' ')) ++Pos;
  Integer start = Pos;
  bool bracketed = false;
  bool inside = false;
  WideChar close = 0;
  if (Pos <= len && at(Pos) == Open) {
    close = Open == u'(' ? u')' : Open == u'[' ? u']' : Open == u'{' ? u'}' : Open;
    bracketed = inside = true;
    start = Pos + 1;
  }
  Integer end = start;
  // The closing character only toggles inside, and the token runs on to the next Sep outside the
  // brackets. With Sep "," and a double quote as Open, the text "a,b",c starts at 2, passes the
  // comma at 3, leaves the quotes at 5 and stops at 6, so Pos becomes 7 and the token a,b.
  while (end <= len) {
    const WideChar c = at(end);
    if (bracketed && c == close)
      inside = !inside;
    else if (c == Sep && !inside)
      break;
    ++end;
  }
  // Pos advances even when the token turns out empty, so a caller can step over two adjacent
  // separators. Without a further separator it ends at len + 2, and the next call returns False at
  // once.
  Pos = end + 1;
  if (end <= start) return false;
  Token = S.substr(size_t(start - 1), size_t(end - start));
  while (!Token.empty() && Token.back() == u' ') Token.pop_back();
  // Comes after the blanks are stripped, so that in "(a) ," the closing character is the last one
  // and can be removed. Blanks in front of it stay.
  if (bracketed && !Token.empty() && Token.back() == close) Token.pop_back();
  return !Token.empty();
}

bool ExtractBracketedToken(const std::string& S, char Sep, char Open, std::string& Token, Integer& Pos) {
  std::u16string token;
  // Pos carries over unchanged because each code page 1252 byte becomes one UTF-16 unit. The Byte
  // casts keep characters above 127 from turning negative.
  const bool ok = ExtractBracketedTokenW(Cp1252ToUtf16(S), Cp1252ToUnicode(Byte(Sep)),
                                         Cp1252ToUnicode(Byte(Open)), token, Pos);
  Token = Utf16ToCp1252(token);
  return ok;
}

void RightChars(const std::string& S, Integer Count, std::string& Result) {
  // Tested before the cast below, where a negative Count would become a huge size and return the
  // whole string.
  if (Count <= 0)
    Result.clear();
  else if (size_t(Count) >= S.size())
    Result = S;
  else
    Result = S.substr(S.size() - size_t(Count));
}

Integer LastCharPos(char Ch, const std::string& S) {
  const size_t p = S.rfind(Ch);
  return p == std::string::npos ? 0 : Integer(p + 1);
}

Double StrToFloatStrict(const std::string& S) {
  // Raises on each call; the Double return type merely lets callers write "return fail()".
  auto fail = [&]() -> Double { throw EConvertError(S + " is not a valid floating point number"); };
  size_t i = 0;
  while (i < S.size() && S[i] == ' ') ++i;
  bool negative = false;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
  // The grammar: digits [. digits] [e [sign] digits], at least one mantissa digit.
  size_t j = i, digits = 0;
  while (j < S.size() && S[j] >= '0' && S[j] <= '9') ++j, ++digits;
  if (j < S.size() && S[j] == '.')
    for (++j; j < S.size() && S[j] >= '0' && S[j] <= '9'; ++j) ++digits;
  // Digits on either side of the point count, so "5." and ".5" pass while "." is refused.
  if (digits == 0) return fail();
  if (j < S.size() && (S[j] == 'e' || S[j] == 'E')) {
    size_t k = j + 1;
    if (k < S.size() && (S[k] == '+' || S[k] == '-')) ++k;
    size_t expDigits = 0;
    while (k < S.size() && S[k] >= '0' && S[k] <= '9') ++k, ++expDigits;
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (expDigits == 0) return fail();
    j = k;
  }
  // Anything left over is refused, a trailing blank included. This scan also keeps out "inf" and
  // "nan", which from_chars would accept.
  if (j != S.size()) return fail();
  // Leaves the sign out, since from_chars does not take a leading plus; negative is applied to the
  // result instead. At least one digit has been seen, so text is not empty.
  std::string text = S.substr(i, j - i);
  if (text[0] == '.') text.insert(text.begin(), '0');
  double value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow (a negative exponent or a mantissa below 1) gives zero; overflow is refused.
    const size_t e = text.find_first_of("eE");
    const bool negExp = e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-';
    const bool smallMantissa = text.find_first_of("123456789") > text.find('.');
    if (negExp || smallMantissa) return negative ? -0.0 : 0.0;
    return fail();
  }
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return fail();
  return negative ? -value : value;
}

bool IsEmptyPChar(const char* P) { return P == nullptr || *P == '\0'; }

Integer WideStrLen(const WideChar* P) {
  Integer n = 0;
  if (P)
    while (P[n]) ++n;
  return n;
}

// Dest needs room for MaxLen + 1 characters, as the terminating zero comes on top of MaxLen. A
// null Source gives an empty string.
WideChar* WideStrLCopy(WideChar* Dest, const WideChar* Source, Integer MaxLen) {
  Integer i = 0;
  if (Source)
    for (; i < MaxLen && Source[i]; ++i) Dest[i] = Source[i];
  Dest[i] = 0;
  return Dest;
}

WideChar* WideStrPLCopy(WideChar* Dest, const std::u16string& Source, Integer MaxLen) {
  Integer i = 0;
  // The size of Source bounds the copy, so zero characters inside it are copied too, whereas
  // WideStrLCopy stops at the first.
  for (; i < MaxLen && size_t(i) < Source.size(); ++i) Dest[i] = Source[size_t(i)];
  Dest[i] = 0;
  return Dest;
}
