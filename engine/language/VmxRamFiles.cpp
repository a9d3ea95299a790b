/*
 * Holds text in memory in two ways: file buffers, each one block for a whole file, and a single
 * process-wide RAM text. A file buffer is loaded or created, then passed through by a cursor that
 * moves in step with Done; closing it writes out the used part if a save name was given. The RAM
 * text is begun with RamRewrite, filled by the write methods, rewound with RamReset, then read,
 * saved, split into lines or edited in place. Named texts are kept aside and copied over it on
 * selection. Its cursor, length, mode and error are globals, so one user's calls affect the next.
 */
#include "engine/language/VmxRamFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/storage/qzUtils.h"
#include "framework/os/Files.h"

// Set to 0 by OpenFileBuffer and CreateFileBuffer; the other buffer methods write it only on
// failure. One test after a series of reads or writes therefore covers them all.
SmallInt BufferError = 0;

namespace {

// Called only after a failure. A last error of 0 becomes 5 (access denied), so that the caller
// never takes the failure for success.
Integer LastIOResult() {
  DWORD E = GetLastError();
  return E == 0 ? 5 : static_cast<Integer>(E);
}

void FreeBufferBlock(TFileBuffer& B) {
  delete[] B.Data;
  B.Data = nullptr;
  B.Cursor = nullptr;
  FreeShortStr(B.SaveName);
  B.IsOpen = false;
}

// A closed buffer counts as having nothing left, so the range checks in the read and write methods
// also refuse bytes from an unopened one.
Integer Remaining(const TFileBuffer& B) { return B.IsOpen ? B.Size - B.Done : 0; }

}  // namespace

// ---- File buffer ---------------------------------------------------------------------------------

void OpenFileBuffer(TFileBuffer& B, const std::string& FileName) {
  // Overwrites the record without releasing a block it may hold, so a buffer in use has to go
  // through CloseFileBuffer first.
  B = TFileBuffer();
  BufferError = 0;
  THandle H = FileOpen(FileName, fmOpenRead | fmShareDenyNone);
  if (H == INVALID_HANDLE_VALUE) {
    BufferError = static_cast<SmallInt>(LastIOResult());
    return;
  }
  Int64 Size = FileSize64(H);
  if (Size < 0) {
    BufferError = static_cast<SmallInt>(LastIOResult());
  } else if (Size >= FileBufferLimit) {
    BufferError = 1;
  } else {
    // The spare zeroed byte gives even an empty file a valid block and puts a zero behind the
    // content.
    B.Data = new Byte[static_cast<std::size_t>(Size) + 1]();
    Integer Got = Size == 0 ? 0 : FileRead(H, B.Data, static_cast<Cardinal>(Size));
    // A short read counts as failure too: the buffer is either loaded completely or stays closed.
    if (Got != static_cast<Integer>(Size)) {
      BufferError = static_cast<SmallInt>(Got < 0 ? LastIOResult() : 30);  // read fault
      delete[] B.Data;
      B.Data = nullptr;
    } else {
      B.Size = static_cast<Integer>(Size);
      B.Cursor = B.Data;
      B.Done = 0;
      B.IsOpen = true;
    }
  }
  FileClose(H);
}

void CreateFileBuffer(TFileBuffer& B, Integer Size, const std::string& SaveName) {
  B = TFileBuffer();
  BufferError = 0;
  Size = std::max<Integer>(Size, 0);
  B.Data = new Byte[static_cast<std::size_t>(Size) + 1]();
  B.Cursor = B.Data;
  B.Size = Size;
  B.IsOpen = true;
  if (!SaveName.empty()) B.SaveName = NewShortStr(SaveName);
}

// Width is one more than the longest line returned. With Width 10, "hello world foo" gives "hello"
// with a soft break, the blank is dropped and the next call starts at "world". Without a blank,
// Width 5 cuts "abcdefgh" to "abcd" with no break. At the end of the buffer the result is an empty
// line with a hard break, so loops must test BufferEof.
Byte BufferNextLine(TFileBuffer& B, std::string& Line, Integer Width) {
  Line.clear();
  if (!B.IsOpen) return TextBreakHard;
  // The lower bound of 2 makes a cut without a blank consume at least one character; with 1 the
  // cursor would stand still.
  Width = std::clamp<Integer>(Width, 2, ShortStrMaxLen + 1);
  const Byte* P = B.Cursor;
  const Integer Left = B.Size - B.Done;
  Integer N = 0;
  while (N < Width && N < Left && P[N] != '\r') ++N;
  Byte Break;
  Integer Consumed;
  if (N < Width) {
    // Stopped at a CR or at the end of the buffer.
    Line.assign(reinterpret_cast<const char*>(P), static_cast<std::size_t>(N));
    Break = TextBreakHard;
    Consumed = N < Left ? N + 1 : N;
  } else {
    // The search starts at the character just past the longest line, so a word that ends exactly
    // at the limit is kept whole.
    Integer Blank = Width - 1;
    while (Blank >= 0 && P[Blank] != ' ') --Blank;
    if (Blank >= 0) {
      Line.assign(reinterpret_cast<const char*>(P), static_cast<std::size_t>(Blank));
      Break = TextBreakSoft;
      Consumed = Blank + 1;
    } else {
      Line.assign(reinterpret_cast<const char*>(P), static_cast<std::size_t>(Width - 1));
      Break = TextBreakNone;
      Consumed = Width - 1;
    }
  }
  // Takes the LF of a CR LF pair, which would otherwise begin the next line. An LF is skipped in
  // this place after soft breaks and cuts as well.
  if (Consumed < Left && P[Consumed] == '\n') ++Consumed;
  B.Cursor += Consumed;
  B.Done += Consumed;
  return Break;
}

bool BufferEof(const TFileBuffer& B) { return !B.IsOpen || B.Done >= B.Size; }

void CloseFileBuffer(TFileBuffer& B) {
  if (!B.IsOpen) {
    FreeBufferBlock(B);
    return;
  }
  // Only the first Done bytes are saved, not the whole block: a buffer created with 100 bytes and
  // filled with 40 gives a file of 40. The block is released even when saving fails, and
  // BufferError is then the only trace.
  if (B.SaveName) {
    THandle H = FileCreate(ShortStrValue(B.SaveName));
    if (H == INVALID_HANDLE_VALUE) {
      BufferError = static_cast<SmallInt>(LastIOResult());
    } else {
      if (B.Done > 0 && FileWrite(H, B.Data, static_cast<Cardinal>(B.Done)) != B.Done)
        BufferError = static_cast<SmallInt>(LastIOResult());
      FileClose(H);
    }
  }
  FreeBufferBlock(B);
  B.Size = 0;
  B.Done = 0;
}

// All or nothing: a count beyond the remaining bytes sets error 2 and leaves Dest and the cursor
// as they were.
void BufferRead(TFileBuffer& B, void* Dest, Integer Count) {
  if (Count < 0 || Count > Remaining(B)) {
    BufferError = 2;
    return;
  }
  if (Count > 0) std::memcpy(Dest, B.Cursor, static_cast<std::size_t>(Count));
  B.Cursor += Count;
  B.Done += Count;
}

void BufferWrite(TFileBuffer& B, const void* Source, Integer Count) {
  if (Count < 0 || Count > Remaining(B)) {
    BufferError = 2;
    return;
  }
  if (Count > 0) std::memcpy(B.Cursor, Source, static_cast<std::size_t>(Count));
  B.Cursor += Count;
  B.Done += Count;
}

// Reads a 32-bit little-endian length and then that many bytes; 03 01 00 00 means 259. If either
// part does not fit, S and the cursor stay unchanged.
void BufferReadStr(TFileBuffer& B, std::string& S) {
  if (Remaining(B) < 4) {
    BufferError = 2;
    return;
  }
  const Byte* P = B.Cursor;
  // Widened to 64 bits so that a length with the top bit set stays large and fails the range check
  // instead of turning negative.
  Int64 Len = static_cast<Int64>(P[0] | (P[1] << 8) | (P[2] << 16) | (static_cast<Cardinal>(P[3]) << 24));
  if (Len < 0 || Len > Remaining(B) - 4) {
    BufferError = 2;
    return;
  }
  B.Cursor += 4;
  B.Done += 4;
  S.assign(reinterpret_cast<const char*>(B.Cursor), static_cast<std::size_t>(Len));
  B.Cursor += Len;
  B.Done += static_cast<Integer>(Len);
}

void BufferWriteStr(TFileBuffer& B, std::string_view S) {
  // Length and text are checked together, so no length is written without its text. An empty S
  // passes here even with under 4 bytes left; BufferWrite then refuses the length and sets error
  // 2.
  if (S.size() > static_cast<std::size_t>(std::max(Remaining(B) - 4, 0))) {
    BufferError = 2;
    return;
  }
  const Cardinal Len = static_cast<Cardinal>(S.size());
  const Byte Head[4] = {static_cast<Byte>(Len), static_cast<Byte>(Len >> 8),
                        static_cast<Byte>(Len >> 16), static_cast<Byte>(Len >> 24)};
  BufferWrite(B, Head, 4);
  BufferWrite(B, S.data(), static_cast<Integer>(S.size()));
}

// ---- The RAM text --------------------------------------------------------------------------------

namespace {

// The block lives for the whole process and starts as an empty, zero-filled text in write mode.
struct TRamText {
  std::vector<Byte> Block = std::vector<Byte>(RamBufferSize, 0);
};

struct TNamedText {
  std::string Name;
  std::string Data;
};
std::vector<TNamedText>& NamedTexts() {
  static std::vector<TNamedText> List;
  return List;
}

// The block is built on the first call, so the initial value of RamBuffer below does not depend on
// the order in which globals are set up.
Byte* RamStart() {
  static TRamText Ram;
  return Ram.Block.data();
}

Integer CursorOffset() { return static_cast<Integer>(RamCursor - RamBuffer); }

// Length of the text up to its first zero byte, bounded by the buffer.
Integer RamZeroLength() {
  const void* Z = std::memchr(RamBuffer, 0, RamBufferSize);
  return Z ? static_cast<Integer>(static_cast<const Byte*>(Z) - RamBuffer) : RamBufferSize;
}

}  // namespace

// Must stay ahead of RamCursor, which is initialised from it.
Byte* RamBuffer = RamStart();
Integer RamLength = 0;
Byte* RamCursor = RamBuffer;
Integer RamReadPos = 0;
// 1 while writing, 0 after RamReset for reading, 2 once closed.
Byte RamMode = 1;
// 0 no error, 1 text too long, 2 read at or past the end.
Byte RamError = 0;

void RamRewrite() {
  RamBuffer = RamStart();
  RamMode = 1;
  RamLength = 0;
  RamReadPos = 0;
  RamError = 0;
  RamCursor = RamBuffer;
  // Clearing the whole block removes the previous text, so that RamZeroLength finds the end of a
  // shorter new one.
  std::memset(RamBuffer, 0, RamBufferSize);
}

// Keeps the bytes and RamLength, so the text just written can be read from its start.
void RamReset() {
  RamMode = 0;
  RamReadPos = 0;
  RamError = 0;
  RamCursor = RamBuffer;
}

void RamWriteStr(std::string_view S) {
  // Capping the length first keeps the cast and the sums below from overflowing for a huge S.
  const Integer Len = static_cast<Integer>(std::min<std::size_t>(S.size(), RamBufferSize + 1));
  // The text grows from the cursor; bytes beyond the buffer are never written.
  if (RamLength + Len > RamMaxLength || CursorOffset() + Len > RamMaxLength) {
    RamError = 1;
    RamLength = RamBufferSize;
    return;
  }
  std::memcpy(RamCursor, S.data(), static_cast<std::size_t>(Len));
  RamCursor += Len;
  RamLength += Len;
}

void RamWriteShort(std::string_view S) { RamWriteStr(S.substr(0, ShortStrMaxLen)); }

void RamWriteLn(std::string_view S) {
  RamWriteStr(S);
  // RamWriteStr reports only through RamError, so it is tested before the line end is added. With
  // exactly one byte left this test passes and the write of CR LF sets the error itself.
  if (RamError != 0 || RamLength > RamMaxLength - 1) {
    RamError = 1;
    RamLength = RamBufferSize;
    return;
  }
  RamWriteStr("\r\n");
}

// Fewer bytes than asked for is no error: Count 10 with 4 left gives 4. Only a call with nothing
// left sets error 2, and S then keeps its old value.
void RamRead(std::string& S, Integer Count) {
  const Integer Left = std::min(RamLength, RamBufferSize) - RamReadPos;
  if (Left <= 0) {
    RamError = 2;
    return;
  }
  const Integer N = std::clamp<Integer>(Count, 0, Left);
  S.assign(reinterpret_cast<const char*>(RamCursor), static_cast<std::size_t>(N));
  RamCursor += N;
  RamReadPos += N;
}

// Only CR LF ends a line; a lone CR or LF stays in S. For "ab", CR LF, "cd" the calls give "ab"
// with 0, then "cd" with 2 and RamError still 0; a third call gives an empty S and RamError 2.
Byte RamGetLine(std::string& S) {
  S.clear();
  const Integer End = std::min(RamLength, RamBufferSize);
  Integer P = CursorOffset();
  if (P >= End) {
    RamError = 2;
    return 2;
  }
  const Integer Start = P;
  while (P < End && !(RamBuffer[P] == '\r' && P + 1 < End && RamBuffer[P + 1] == '\n')) ++P;
  S.assign(reinterpret_cast<const char*>(RamBuffer + Start), static_cast<std::size_t>(P - Start));
  RamReadPos += P - Start;
  Byte Result = 2;
  if (P < End) {
    P += 2;
    RamReadPos += 2;
    Result = 0;
  }
  RamCursor = RamBuffer + P;
  if (RamReadPos > RamLength) RamError = 2;
  return Result;
}

void RamClose() {
  // Only a written text gets its closing zero: after reading, the cursor stands inside the text
  // and a zero there would cut the text for every later reader.
  if (RamMode == 1 && CursorOffset() < RamBufferSize) *RamCursor = 0;
  RamMode = 2;
}

bool RamEof() { return RamError == 2 || RamReadPos >= RamLength; }

Integer RamTextLength() { return RamLength; }

Integer RamTextToLines(PTextLine& Lines, bool /*Convert*/) {
  FreeTextLines(Lines);
  PTextLine Last = nullptr;
  auto Emit = [&](const std::string& S, Byte Break) {
    // Drops the empty rest, so a text ending in a line break gets no extra line at its end.
    if (Break == TextBreakNone && S.empty()) return;
    PTextLine L = NewTextLine(S, Break);
    if (Last) Last->Next = L; else Lines = L;
    Last = L;
  };
  std::string Current;
  const Integer End = std::min(RamLength, RamBufferSize);
  for (Integer i = 0; i < End; ++i) {
    const char Ch = static_cast<char>(RamBuffer[i]);
    // A zero byte or character 26 (Ctrl+Z, the DOS end-of-text mark) ends the text early.
    if (Ch == '\0' || Ch == 26) break;
    if (Ch == '\r') {
      Emit(Current, TextBreakHard);
      Current.clear();
      if (i + 1 < End && RamBuffer[i + 1] == '\n') ++i;
    } else if (Ch == '\n') {
      Emit(Current, TextBreakSoft);
      Current.clear();
    } else {
      // An overlong line is split into pieces marked as having no break between them. The test
      // comes before adding, so a line of exactly ShortStrMaxLen characters stays whole.
      if (Current.size() >= static_cast<std::size_t>(ShortStrMaxLen)) {
        Emit(Current, TextBreakNone);
        Current.clear();
      }
      Current += Ch;
    }
  }
  Emit(Current, TextBreakNone);
  return 0;
}

Integer LoadRamText(const std::string& FileName) {
  RamRewrite();
  THandle H = FileOpen(FileName, fmOpenRead | fmShareDenyNone);
  if (H == INVALID_HANDLE_VALUE) return LastIOResult();
  Integer Got = FileRead(H, RamBuffer, RamBufferSize);
  Integer Result = 0;
  if (Got < 0) {
    Result = LastIOResult();
    Got = 0;
  }
  FileClose(H);
  // The cursor is still at the start and the mode still 1. Call RamReset before reading, since
  // RamClose in mode 1 would put its zero on the first byte. A file longer than the buffer is cut.
  RamLength = Got;
  return Result;
}

void RamTextToConsole() {
  std::fwrite(RamBuffer, 1, static_cast<std::size_t>(RamZeroLength()), stdout);
  std::fflush(stdout);
}

Integer SaveRamText(const std::string& FileName) {
  if (CollateText(FileName, ConsoleName) == 0) {
    RamTextToConsole();
    return 0;
  }
  // Saving to a file rewinds the text and leaves it in read mode; output to the console changes
  // neither cursor nor mode.
  RamReset();
  THandle H = FileCreate(FileName);
  if (H == INVALID_HANDLE_VALUE) return LastIOResult();
  Integer Result = 0;
  const Integer Len = std::clamp<Integer>(RamLength, 0, RamBufferSize);
  if (Len > 0 && FileWrite(H, RamBuffer, static_cast<Cardinal>(Len)) != Len) Result = LastIOResult();
  FileClose(H);
  return Result;
}

Integer CopyTextFile(const std::string& Source, const std::string& Dest) {
  if (CollateText(Source, RamTextName) == 0) return SaveRamText(Dest);
  if (CollateText(Dest, RamTextName) == 0) return LoadRamText(Source);
  return CopyFileKeepDate(Source, Dest);
}

// Replaces the first occurrence only; a null New deletes it. In "Dear @n!" (8 bytes) "@n" is found
// at 5, the tail "!" moves from 7 to 8, "Bob" goes to 5..7 and the length becomes 9. False means
// not found or too long, with the text unchanged. New must not point into the RAM text, whose
// bytes are moved before it is copied.
bool RamReplace(std::string_view Old, const char* New) {
  if (Old.empty()) return false;
  const Integer NewLen = New ? static_cast<Integer>(std::strlen(New)) : 0;
  const Integer TextLen = std::min(RamLength, RamZeroLength());
  const Integer Result = RamLength - static_cast<Integer>(Old.size()) + NewLen;
  if (Result > RamMaxLength) return false;
  std::string_view Text(reinterpret_cast<const char*>(RamBuffer), static_cast<std::size_t>(TextLen));
  const std::size_t At = Text.find(Old);
  if (At == std::string_view::npos) return false;
  const std::size_t TailFrom = At + Old.size();
  const std::size_t TailLen = static_cast<std::size_t>(RamLength) - TailFrom;
  // The tail moves first, as a longer New would overwrite it; source and target can overlap, hence
  // memmove.
  std::memmove(RamBuffer + At + NewLen, RamBuffer + TailFrom, TailLen);
  if (NewLen > 0) std::memcpy(RamBuffer + At, New, static_cast<std::size_t>(NewLen));
  if (Result < RamLength)
    std::memset(RamBuffer + Result, 0, static_cast<std::size_t>(RamLength - Result));
  RamLength = Result;
  // Leaves the cursor at the end, so later writes append.
  RamCursor = RamBuffer + RamLength;
  return true;
}

bool RamReplaceText(std::string_view Old, std::string_view New, SmallInt Html) {
  PTextLine Lines = NewTextLine(New, TextBreakNone);
  char* P = nullptr;
  const Integer N = JoinTextLinesAlloc(Lines, P, Html == 1);
  FreeTextLines(Lines);
  if (N < 0) return false;
  const bool Done = RamReplace(Old, P);
  delete[] P;
  return Done;
}

TRamFieldLinesHook RamFieldLinesHook = nullptr;

// Gives 1 when replaced, 0 when Old is not found or the field text is empty or too long, and a
// negative code when the field cannot be read.
SmallInt RamReplaceByField(TRelationHandle Handle, SmallInt FieldNo, std::string_view Old,
                           SmallInt Html) {
  if (!RamFieldLinesHook) return -2;
  PTextLine Lines = nullptr;
  const SmallInt R = RamFieldLinesHook(Handle, FieldNo, Lines);
  if (R != 0) {
    FreeTextLines(Lines);
    // A positive hook code becomes -2, since 1 would look like a successful replacement.
    return R < 0 ? R : static_cast<SmallInt>(-2);
  }
  char* P = nullptr;
  const Integer N = JoinTextLinesAlloc(Lines, P, Html == 1);
  FreeTextLines(Lines);
  if (N <= 1) {  // too long, or empty
    delete[] P;
    return 0;
  }
  const bool Done = RamReplace(Old, P);
  delete[] P;
  return Done ? 1 : 0;
}

// Names are not checked for duplicates: each call adds an entry until MaxNamedTexts is reached.
bool StoreNamedText(std::string_view Name, std::string_view Text) {
  auto& List = NamedTexts();
  if (static_cast<Integer>(List.size()) >= MaxNamedTexts) return false;
  List.push_back({std::string(Name.substr(0, ShortStrMaxLen)),
                  std::string(Text.substr(0, static_cast<std::size_t>(RamBufferSize)))});
  return true;
}

bool SelectNamedText(std::string_view Name) {
  bool Found = false;
  for (const TNamedText& T : NamedTexts()) {
    if (CollateText(T.Name, Name) != 0) continue;
    // Done only on a match, so an unknown name leaves the RAM text alone. The loop runs on after a
    // match, so of several equal names the one stored last wins.
    RamRewrite();
    const std::size_t N = std::min<std::size_t>(T.Data.size(), RamBufferSize);
    std::memcpy(RamBuffer, T.Data.data(), N);
    RamLength = static_cast<Integer>(N);
    Found = true;
  }
  return Found;
}

void FreeNamedTexts() { NamedTexts().clear(); }
