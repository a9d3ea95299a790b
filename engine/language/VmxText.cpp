/*
 * Converts between flat strings, text files and singly linked lists of short lines. Splitting
 * records in each node how its line ended, and joining rebuilds the text from that break kind
 * alone, so measuring and copying must treat every kind alike. The loaders and the splitter append
 * through one tail-tracking helper and give the finished list to the caller, who then owns it.
 * Both file loaders empty the caller's list before they open anything and turn to the RAM text
 * when they are given its reserved name.
 */
#include "engine/language/VmxText.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/language/VmxRamFiles.h"
#include "engine/storage/VmxErrors.h"
#include "framework/os/Files.h"

namespace {

// Appends lines to a list while keeping its tail.
struct TLineBuilder {
  // The builder has no destructor, so the nodes belong to whoever takes First.
  PTextLine First = nullptr;
  PTextLine Last = nullptr;
  void Add(std::string_view S, Byte Break) {
    PTextLine L = NewTextLine(S, Break);
    if (Last) Last->Next = L; else First = L;
    Last = L;
  }
};

// JoinTextLines writes exactly this many bytes for a break and TextLinesLength adds the same
// number, so a new break kind must be handled in all three places.
Integer LineEndLength(Byte Break) {
  switch (Break) {
    case TextBreakHard: return 2;
    case TextBreakSoft: return 1;
    default: return 0;
  }
}

// The I/O result of the last failed file call; never 0.
Integer LastIOResult() {
  DWORD E = GetLastError();
  // A failure that leaves the last error at 0 would look like success to callers, so 5 is returned
  // instead.
  return E == 0 ? 5 : static_cast<Integer>(E);
}

}  // namespace

PTextLine NewTextLine(std::string_view S, Byte Break) {
  auto* L = new TTextLine;
  L->Text = NewShortStr(S);
  L->Break = Break;
  return L;
}

std::string TextLineText(const TTextLine* Line) {
  return Line ? ShortStrValue(Line->Text) : std::string();
}

Integer TextLineCount(const TTextLine* Lines) {
  Integer N = 0;
  for (; Lines; Lines = Lines->Next) ++N;
  return N;
}

PTextLine StringToTextLines(std::string_view S) {
  TLineBuilder B;
  std::size_t P = 0;
  const std::size_t N = S.size();
  while (P < N) {
    std::size_t Start = P;
    while (P < N && P - Start < ShortStrMaxLen && S[P] != '\r' && S[P] != '\n') ++P;
    std::string_view Line = S.substr(Start, P - Start);
    // A full line directly followed by CR or LF takes that line end itself, so 255 characters plus
    // CR LF give one line with no empty line after it.
    if (P < N && (S[P] == '\r' || S[P] == '\n')) {
      if (S[P] == '\r' && P + 1 < N && S[P + 1] == '\n') ++P;
      ++P;
      B.Add(Line, TextBreakHard);
    } else if (P < N && S[P] == ' ') {
      // A blank alone never stops the scan, so this case needs a full line: 255 letters, a blank
      // and "b" give a soft-broken line and then "b".
      ++P;
      B.Add(Line, TextBreakSoft);
    } else {
      B.Add(Line, TextBreakNone);
    }
  }
  return B.First;
}

Integer TextLinesLength(const TTextLine* Lines) {
  Integer N = 0;
  // A short string's first byte is its length, so no text has to be scanned.
  for (; Lines; Lines = Lines->Next)
    N += (Lines->Text ? Lines->Text[0] : 0) + LineEndLength(Lines->Break);
  return N;
}

Integer JoinTextLines(const TTextLine* Lines, char* Dest, Integer MaxLen) {
  Integer Used = 0;
  for (; Lines && Used < MaxLen; Lines = Lines->Next) {
    Integer Len = Lines->Text ? Lines->Text[0] : 0;
    Integer Take = std::min(Len, MaxLen - Used);
    if (Take > 0) std::memcpy(Dest + Used, Lines->Text + 1, static_cast<std::size_t>(Take));
    Used += Take;
    // Text may be cut at MaxLen, a line end may not. With MaxLen 3, the line "ab" with a hard end
    // yields "ab", because 2 + 2 exceeds 3.
    Integer EndLen = LineEndLength(Lines->Break);
    if (EndLen == 0) continue;
    // A line end that does not fit whole ends the copy: the next line's text must not follow
    // without it.
    if (Used + EndLen > MaxLen) break;
    if (Lines->Break == TextBreakHard) {
      Dest[Used++] = '\r';
      Dest[Used++] = '\n';
    } else {
      Dest[Used++] = ' ';
    }
  }
  return Used;
}

void TextLinesToString(const TTextLine* Lines, std::string& S) {
  S.assign(static_cast<std::size_t>(TextLinesLength(Lines)), '\0');
  Integer N = JoinTextLines(Lines, S.data(), static_cast<Integer>(S.size()));
  S.resize(static_cast<std::size_t>(N));
}

Integer JoinTextLinesAlloc(const TTextLine* Lines, char*& P, bool Html) {
  // Set first, so both refusals below leave the caller with nil.
  P = nullptr;
  std::string Joined;
  TextLinesToString(Lines, Joined);
  if (Html) {
    std::string Out;
    for (char Ch : Joined) {
      Out += CharToHtmlEntity(Ch);
      if (Out.size() > static_cast<std::size_t>(TextMaxJoinedLength)) return -1;
    }
    Joined.swap(Out);
  }
  if (Joined.size() > static_cast<std::size_t>(TextMaxJoinedLength)) return -1;
  P = new char[Joined.size() + 1];
  std::memcpy(P, Joined.data(), Joined.size());
  P[Joined.size()] = '\0';
  // The terminating zero is counted: an empty text returns 1.
  return static_cast<Integer>(Joined.size()) + 1;
}

void FreeTextLines(PTextLine& Lines) {
  while (Lines) {
    // The successor must be read before its node is deleted.
    PTextLine Next = Lines->Next;
    FreeShortStr(Lines->Text);
    delete Lines;
    Lines = Next;
  }
}

// Each line is tested by itself, so a mask cannot match across a line end, and an empty list
// matches nothing, not even "*".
bool LinesMatch(const TTextLine* Lines, std::string_view Mask) {
  for (; Lines; Lines = Lines->Next)
    if (MatchWildcards(ShortStrValue(Lines->Text), Mask, false)) return true;
  return false;
}

Integer LoadTextLines(const std::string& FileName, PTextLine& Lines, bool /*Flag*/, Integer Width) {
  FreeTextLines(Lines);
  if (CollateText(FileName, RamTextName) == 0) return RamTextToLines(Lines, false);
  TFileBuffer B;
  OpenFileBuffer(B, FileName);
  if (BufferError != 0 || !B.IsOpen) {
    CloseFileBuffer(B);
    SetEngineErrorArgument(FileName);
    return 37;
  }
  TLineBuilder Builder;
  std::string Line;
  while (!BufferEof(B)) {
    Byte Break = BufferNextLine(B, Line, Width);
    Builder.Add(Line, Break);
  }
  CloseFileBuffer(B);
  Lines = Builder.First;
  return 0;
}

Integer LoadTextFileLines(const std::string& FileName, PTextLine& Lines, bool Convert,
                          Integer Width) {
  FreeTextLines(Lines);
  if (CollateText(FileName, RamTextName) == 0) return RamTextToLines(Lines, Convert);
  THandle H = FileOpen(FileName, fmOpenRead | fmShareDenyNone);
  if (H == INVALID_HANDLE_VALUE) return LastIOResult();

  TLineBuilder B;
  std::string Current;
  Integer LastBlank = 0;  // 1-based position of the last blank in Current, 0 when none
  // Kept outside the read loop, so a CR ending one block and an LF starting the next still count
  // as one line end.
  bool AfterCR = false;
  Integer Limit = std::max<Integer>(Width, 1);
  auto Emit = [&](std::string_view S, Byte Break) {
    std::string T(S);
    // Converts a copy. What stays in Current after a wrap is still unconverted, so every character
    // is converted just once.
    if (Convert) OemToAnsiShort(T);
    B.Add(T, Break);
  };
  auto EndLine = [&](Byte Break) {
    Emit(Current, Break);
    Current.clear();
    LastBlank = 0;
  };

  std::vector<char> Buf(32767);
  Integer Result = 0;
  bool Stop = false;
  while (!Stop) {
    Integer Got = FileRead(H, Buf.data(), static_cast<Cardinal>(Buf.size()));
    if (Got <= 0) break;
    for (Integer i = 0; i < Got; ++i) {
      char Ch = Buf[static_cast<std::size_t>(i)];
      if (Ch == '\0' || Ch == 26) {
        Result = 1;
        Stop = true;
        break;
      }
      if (Ch == '\r') {
        EndLine(TextBreakHard);
        AfterCR = true;
        continue;
      }
      if (Ch == '\n') {
        // CR LF LF therefore ends two lines: the first LF belongs to the CR, the second stands
        // alone.
        if (!AfterCR) EndLine(TextBreakHard);
        AfterCR = false;
        continue;
      }
      AfterCR = false;
      if (Current.size() < static_cast<std::size_t>(ShortStrMaxLen)) {
        Current += Ch;
        if (Ch == ' ') LastBlank = static_cast<Integer>(Current.size());
      }
      // Lines never grow beyond 255 characters, so a Width above that never wraps.
      if (Limit <= ShortStrMaxLen && static_cast<Integer>(Current.size()) >= Limit) {
        // With Width 6, "one two" wraps when "one tw" is reached: LastBlank is 4, "one" is emitted
        // with a soft break and "tw" stays in Current to become "two".
        if (LastBlank > 0) {
          std::string Rest = Current.substr(static_cast<std::size_t>(LastBlank));
          Emit(std::string_view(Current).substr(0, static_cast<std::size_t>(LastBlank - 1)),
               TextBreakSoft);
          Current = Rest;  // holds no blank: the split was at the last one
          LastBlank = 0;
        } else {
          EndLine(TextBreakNone);
        }
      }
    }
  }
  FileClose(H);
  if (Result == 1) {
    // Nobody else holds these lines yet, so they must be freed here.
    FreeTextLines(B.First);
    Lines = nullptr;
    return 1;
  }
  if (!Current.empty()) Emit(Current, TextBreakNone);
  Lines = B.First;
  return 0;
}

Integer SaveTextLines(const std::string& FileName, const TTextLine* Lines, bool Ansi) {
  THandle H = FileCreate(FileName);
  if (H == INVALID_HANDLE_VALUE) return LastIOResult();
  Integer Result = 0;
  for (; Lines; Lines = Lines->Next) {
    std::string T = ShortStrValue(Lines->Text);
    // T is a copy, so the list keeps its characters.
    if (!Ansi) OemToAnsiShort(T);
    if (Lines->Break == TextBreakHard) T += "\r\n";
    else if (Lines->Break == TextBreakSoft) T += ' ';
    if (!T.empty() && FileWrite(H, T.data(), static_cast<Cardinal>(T.size())) !=
                          static_cast<Integer>(T.size())) {
      // Read before FileClose, which could replace the last error.
      Result = LastIOResult();
      break;
    }
  }
  FileClose(H);
  return Result;
}
