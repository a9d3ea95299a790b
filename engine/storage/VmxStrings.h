// The engine's text toolbox: the built-in collation that orders index keys and compares names,
// Latin-1 case mapping (German umlauts and sharp s count as letters), conversion between code page
// 850 (level-1 tables, dBase files) and Windows-1252, HTML entities, identifier and word character
// classes, wildcard matching, Soundex, literals of the expression language, nested-group skipping,
// token splitting, padding to a printable width, number text, and the length-prefixed string forms
// of record buffers.
//
// Every routine is a stateless free function over constant tables. 8-bit text is Windows-1252 in
// std::string; "short string" routines keep results within 255 characters (or the caller's MaxLen).
// Positions are 1-based, 0 = not found, as in the rest of the framework's string routines.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "framework/rtl/Types.h"

constexpr int ShortStrMaxLen = 255;

// ---- Constant tables -----------------------------------------------------------------------------
// Base letter of every code (codes below 128 and the unlisted ones map to themselves).
extern const std::array<Byte, 256> AccentFoldTable;
// Code page 850 -> Windows-1252 and back, the published mappings with the engine's substitutions
// for characters the other page lacks. Not every code round-trips.
extern const std::array<Byte, 256> OemToAnsiTable;
extern const std::array<Byte, 256> AnsiToOemTable;
// The published code page 850 character of each byte (bytes below 32 and 127 are the controls).
char16_t Cp850ToUnicode(Byte Ch);

struct THtmlEntity {
  Byte Code;
  const char* Name;
};
extern const std::array<THtmlEntity, 51> HtmlEntityTable;
extern const std::array<const char*, 10> DigitWordTable;  // "zero" .. "nine"

// ---- Heap short strings --------------------------------------------------------------------------
// A short string in a heap block of exactly length + 1 bytes: the length byte, then the characters.
using PShortStr = Byte*;
PShortStr NewShortStr(std::string_view S);                        // cut to 255 characters
PShortStr NewSubShortStr(std::string_view S, int First, int Last);  // characters First..Last
void FreeShortStr(PShortStr& P);                                  // nil allowed; sets P to nil
std::string ShortStrValue(const Byte* P);                         // nil gives ""

// Length-prefixed 8-bit string in a buffer of BufSize bytes (length byte, then the characters).
// Reading bounds the length by the buffer; writing cuts to Capacity - 1 and to 255.
std::string ReadShortStr(const Byte* Buf, std::size_t BufSize);
void WriteShortStr(Byte* Buf, std::size_t Capacity, std::string_view S);

// ---- Wide short strings --------------------------------------------------------------------------
// A 16-bit length word, then up to 255 wide characters: 512 bytes, the stored form of wide-string
// columns in record buffers. In a buffer it is little-endian (ReadWideShort/WriteWideShort).
struct TVmxWideShortString {
  Word Length = 0;
  char16_t Chars[255] = {};
};
constexpr std::size_t WideShortStoredSize = 512;

int WideShortLength(const TVmxWideShortString& S);  // bounded to 255
void SetWideShortLength(TVmxWideShortString& S, int Length);  // clamped to 0..255
int WideShortCharPos(char16_t Ch, const TVmxWideShortString& S);
std::u16string WideShortToWStr(const TVmxWideShortString& S);
// Stores at most MaxLen (and at most 255) characters of S.
void WStrToWideShort(TVmxWideShortString& Dest, std::u16string_view S, int MaxLen = 255);
void CopyWideShort(TVmxWideShortString& Dest, const TVmxWideShortString& Source);
void CopyWideShortMax(TVmxWideShortString& Dest, const TVmxWideShortString& Source, int MaxLen);
// At most MaxLen characters and a terminating zero (Dest holds MaxLen + 1 characters).
void WideShortToPWideChar(char16_t* Dest, const TVmxWideShortString& Source, int MaxLen);
// Little-endian stored form (WideShortStoredSize bytes); a damaged length is bounded to 255.
void ReadWideShort(const Byte* Src, TVmxWideShortString& Dest);
void WriteWideShort(Byte* Dest, const TVmxWideShortString& Src);

// ---- Character classes and case ------------------------------------------------------------------
char UpCaseLatin1(char Ch);            // a-z, 224-246, 248-254 minus 32; 255 -> 159
char16_t UpCaseLatin1W(char16_t Ch);   // the same below 256
char16_t LowCaseLatin1W(char16_t Ch);  // A-Z, 192-214, 216-222 plus 32; 159 -> 255
void UpperCaseShort(std::string& S);
void UpperCaseLatin1W(std::u16string& S);  // script function Upper
void LowerCaseLatin1W(std::u16string& S);  // script function Lower
bool IsIdentChar(char Ch);        // after upper-casing: - 0-9 @ A-Z _ and 196 214 220 223
bool IsIdentCharW(char16_t Ch);
bool IsWordCharW(char16_t Ch);    // from 256 up, or an identifier character (full-text words)
bool IsLetterW(char16_t Ch);      // after upper-casing: A-Z or 196 214 220 223
bool IsDigitChar(char Ch);
bool IsListSeparator(char Ch);    // blank, comma, semicolon
bool CharInList(char Ch, std::string_view List);  // among the first 20 characters of List
std::string ExpandUmlaut(char Ch);  // 196/228 "AE", 214/246 "OE", 220/252 "UE", 223 "SS", "-" ""
void ExpandUmlauts(std::string& S, int MaxLen = ShortStrMaxLen);

// ---- Code pages ----------------------------------------------------------------------------------
char OemToAnsiChar(char Ch);
char AnsiToOemChar(char Ch);
void OemToAnsiShort(std::string& S);
void OemToAnsiPChar(char* P);  // zero-terminated, in place
void AnsiToOemShort(std::string& S);
void OemToAnsiWide(std::u16string& S);  // characters below 256 only (script function OemToAnsi)
void AnsiToOemWide(std::u16string& S);  // characters below 256 only (script function AnsiToOem)

// ---- Collation -----------------------------------------------------------------------------------
// Flags of CollateBuf/CollateBufW.
constexpr Byte CollateCaseSensitive = 1;  // no upper-casing
constexpr Byte CollateTrailingStar = 2;   // a trailing "*" on either side makes that side a prefix

// The built-in collation: -1, 0 or 1. Case- and accent-insensitive first (umlauts fold to their
// base letter, sharp s to "ss", "^" to a blank), then an unaccented string sorts before its accented
// twin. Index files are ordered by it, so its rules are part of the file format.
Integer CollateBuf(const char* S1, const char* S2, Integer Len1, Integer Len2, Byte Flags);
Integer CollateBufW(const char16_t* S1, const char16_t* S2, Integer Len1, Integer Len2, Byte Flags);
Integer CollateText(std::string_view S1, std::string_view S2);       // flags 2
Integer CollateTextW(std::u16string_view S1, std::u16string_view S2);  // flags 2
// Both from code page 850, CollateText, both back (characters without a way back change).
Integer CollateOemText(std::string& S1, std::string& S2);

// ---- Matching and searching ----------------------------------------------------------------------
// "*" any run, "?" one character; an empty mask matches everything (the script's Like operator).
bool MatchWildcardsW(std::u16string_view Subject, std::u16string_view Mask, bool CaseSensitive);
bool MatchWildcards(std::string_view Subject, std::string_view Mask, bool CaseSensitive);
int CharPos(char Ch, std::string_view S);
int DotPos(std::string_view S);
// First Ch at or after From; Length(S) + 1 when none or From lies beyond the end.
int ScanCharFrom(char Ch, std::string_view S, int From);
int PosFrom(std::string_view Sub, std::string_view S, int From);
// True when an entry of List (separated by blanks, commas, semicolons) is a prefix of Path, or when
// AllowAuto and IsRemote are both set and an entry is exactly "AUTO".
bool PathInList(std::string_view List, std::string_view Path, bool AllowAuto, bool IsRemote);
// True when Path lies on a remote drive: a "\\server\share" name, or a folder on a network file system.
bool IsNetworkDrive(std::string_view Path);

// ---- Editing in place ----------------------------------------------------------------------------
void TrimLeftChar(std::string& S, char Ch);
void TrimLeftCharW(std::u16string& S, char16_t Ch);   // script function LTrim
void TrimRightChar(std::string& S, char Ch);
void TrimRightCharW(std::u16string& S, char16_t Ch);  // script function RTrim
void TrimBlanksShort(std::string& S, int MaxLen = ShortStrMaxLen);
void ReplaceCharShort(std::string& S, char Old, char New);
void ReplaceCharAnsi(std::string& S, char Old, char New);
void ReplaceCharW(std::u16string& S, char16_t Old, char16_t New);
// Every occurrence of Old becomes New, left to right, without rescanning inserted text; an empty Old
// leaves S unchanged (script function Exchange).
void ReplaceAllW(std::u16string& S, std::u16string_view Old, std::u16string_view New);
// "abc^def" -> "def^abc" (the text after the first caret sorts first); unchanged without a caret.
void SwapAtCaret(std::string& S, int MaxLen = ShortStrMaxLen);
void SwapAtCaretW(std::u16string& S);  // script function Swap
void SwapAtCaretWideShort(TVmxWideShortString& S);
int PrintableLength(std::string_view S);  // characters with a code above 31
void CutToWidth(std::string& S, int Width, int& Printable);
void PadRightShort(std::string& S, int Width, char Fill);
void PadLeftShort(std::string& S, int Width, char Fill);

// ---- Splitting and scanning ----------------------------------------------------------------------
// From Pos, the text up to the next Sep outside a pair of Quote characters (quotes kept); Pos moves
// past that Sep (to Length + 1 when none). False, with Pos and Token unchanged, when the token would
// be empty (Pos at a Sep or beyond the end).
bool ExtractToken(std::string_view S, char Sep, char Quote, std::string& Token, int& Pos);
bool ExtractTokenShort(std::string_view S, char Sep, char Quote, std::string& Token, int& Pos,
                       int MaxLen = ShortStrMaxLen);
// The leading run of identifier characters and dots, trailing underscores removed, at most 40.
std::string ExtractIdentifier(std::string_view S);
// Skips one balanced group of brackets and quotes starting at Pos (1-based); Pos ends just after it.
// Returns 0, or the (positive) engine error number: 56 with the expected closing character in
// EngineErrorArgument when a group is not closed or closed by the wrong bracket, 60 beyond 100 open
// levels.
SmallInt SkipNested(std::string_view S, int& Pos);
SmallInt SkipNestedW(std::u16string_view S, int& Pos);
// S as a literal of the expression language: segments in apostrophes or double quotes joined by "+".
std::u16string QuoteLiteralW(std::u16string_view S);

// ---- Text for numbers and values -----------------------------------------------------------------
std::string FloatToFixed15(double X);  // fixed, 15 decimals, "." as decimal point
void FloatToPCharFixed15(char* Dest, int MaxLen, double X);
std::string FloatToPlainStr(double X);
// Script function Str: Decimals (at most 11) decimals, DecimalSep for the point, ThousandSep (char 0
// = none) between groups of three integer digits, padded on the left with Fill to min(Width, 80).
std::string FormatFloatShort(int Width, int Decimals, char ThousandSep, char DecimalSep, char Fill,
                             double X);
std::string DigitWords(Int64 N);  // -105 -> "one*zero*five" (script function DigitStr)
std::string RandomLetters(int Count);  // "a".."z"
// 0 when the whole text is a number, else -1.
Integer TryWStrToInt64(std::u16string_view S, Int64& V);
Integer TryWStrToFloat(std::u16string_view S, double& V);
std::u16string SoundexW(std::u16string_view S);
std::string CharToHtmlEntity(char Ch);
std::u16string WideCharToHtml(char16_t Ch);
std::u16string HtmlEncodeW(std::u16string_view S, std::u16string_view Keep);  // script ToHtml
