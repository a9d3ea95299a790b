// Texts as line lists.
//
// Memo and blob values, dBase import and export, the full-text index and the script's memo and
// text-file functions exchange multi-line text as a singly linked list of lines. Each line holds at
// most 255 characters (a heap short string) and remembers how it ended:
//   0 hard line end  (CR LF in joined text)
//   1 soft break     (a line wrapped at a blank; one blank in joined text)
//   2 no break       (a line cut without a blank, or a last line without a line end; nothing)
// A text is the list from its first line; nil is the empty text. A list owns its nodes and strings
// and is freed with FreeTextLines.
#pragma once

#include <string>
#include <string_view>

#include "engine/storage/VmxStrings.h"
#include "framework/rtl/Types.h"

constexpr Byte TextBreakHard = 0;
constexpr Byte TextBreakSoft = 1;
constexpr Byte TextBreakNone = 2;

// Joined texts longer than this are refused by JoinTextLinesAlloc.
constexpr Integer TextMaxJoinedLength = 65534;

struct TTextLine {
  TTextLine* Next = nullptr;
  PShortStr Text = nullptr;  // NewShortStr; nil reads as the empty line
  Byte Break = TextBreakHard;
};
using PTextLine = TTextLine*;

// A new node holding S (cut to 255 characters) with the given break kind; Next is nil.
PTextLine NewTextLine(std::string_view S, Byte Break);
// The text of one line ("" for nil or a line without a string).
std::string TextLineText(const TTextLine* Line);
Integer TextLineCount(const TTextLine* Lines);

// Splits S into lines of at most 255 characters: a CR, CR LF or LF ends a line with break 0; a line
// of 255 characters followed by a blank gets break 1 (the blank is consumed); otherwise break 2 and
// the next line starts at the following character. An empty S gives nil.
PTextLine StringToTextLines(std::string_view S);
// The joined text: each line, then CR LF after break 0, a blank after break 1, nothing after 2.
void TextLinesToString(const TTextLine* Lines, std::string& S);
// Length of the joined text.
Integer TextLinesLength(const TTextLine* Lines);
// Copies the joined text into Dest, at most MaxLen bytes; a line end is written only when all of
// it fits. No terminating zero. Returns the bytes written.
Integer JoinTextLines(const TTextLine* Lines, char* Dest, Integer MaxLen);
// The joined text in a new zero-terminated block (free with delete[]); with Html every character
// is written in its HTML form. Returns length + 1, or -1 (P nil) when the text would exceed
// TextMaxJoinedLength bytes.
Integer JoinTextLinesAlloc(const TTextLine* Lines, char*& P, bool Html);
// Frees every string and node; Lines := nil.
void FreeTextLines(PTextLine& Lines);
// Some line matches Mask (wildcards "*" and "?", not case-sensitive).
bool LinesMatch(const TTextLine* Lines, std::string_view Mask);

// Loads a text file into Lines (freed first). "RAMTEXT" takes the RAM text. Other files are read
// whole (below 256000 bytes) and split into lines of Width - 1 characters at most (Width the line
// capacity, 2..256), Flag unused. 0, or 37 when the file cannot be read whole (EngineErrorArgument
// holds the name).
Integer LoadTextLines(const std::string& FileName, PTextLine& Lines, bool Flag, Integer Width);
// Loads a text file character by character: CR, LF and CR LF end lines; a line reaching Width
// characters (at most 255 are kept) wraps at its last blank or is cut. With Convert every line
// goes from code page 850 to Windows-1252. 0, the I/O result of opening, or 1 when the file holds a
// zero byte or character 26 (Lines then empty).
Integer LoadTextFileLines(const std::string& FileName, PTextLine& Lines, bool Convert, Integer Width);
// Rewrites FileName with the lines (unless Ansi, each line converted from code page 850), a line end
// after break 0 and a blank after break 1. The I/O result (0 on success).
Integer SaveTextLines(const std::string& FileName, const TTextLine* Lines, bool Ansi);
