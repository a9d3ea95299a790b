// Text helpers of the control library: the token and list functions that take its tab- and
// semicolon-separated configuration lines apart, and a few small string operations. Positions are
// 1-based character indexes. None of them raises.
#pragma once

#include <string>
#include <string_view>

#include "framework/rtl/Types.h"

class TStringList;

// A set of characters.
struct TxqCharSet {
  bool Has[256] = {};
  TxqCharSet() = default;
  TxqCharSet(std::string_view Chars) {
    for (char c : Chars) Has[static_cast<unsigned char>(c)] = true;
  }
  bool Contains(char c) const { return Has[static_cast<unsigned char>(c)]; }
};

enum TxqNextWordOption { nwSkipBlanks, nwQuotedStrings, nwStripQuotes, nwSpacesInWords };
struct TxqNextWordOptions {
  unsigned Bits = 0;
  TxqNextWordOptions() = default;
  TxqNextWordOptions(std::initializer_list<TxqNextWordOption> l) {
    for (TxqNextWordOption o : l) Bits |= 1u << o;
  }
  bool Contains(TxqNextWordOption o) const { return (Bits >> o) & 1u; }
};

// The next token of S from Pos up to the separator Sep. A one-character Sep is searched as is; a
// longer one as a word between spaces, ignoring case (" AND "). Pos moves past the separator, or
// becomes -1 when none follows (the rest of S is then the token). Pos <= 0 gives an empty token and
// leaves Pos; Pos beyond the text gives an empty token and Pos -1.
std::string GetToken(const std::string& S, const std::string& Sep, Integer& Pos);
// Clears List and adds the pieces of S between occurrences of Sep.
void SplitToList(const std::string& S, const std::string& Sep, TStringList* List);
// Removes trailing characters of Chars.
void TrimRightChars(std::string& S, const TxqCharSet& Chars);
std::string ReplaceChar(const std::string& S, char FromCh, char ToCh);
// Every Ch becomes Str (the inserted text is not searched again).
std::string ReplaceCharWithString(const std::string& S, char Ch, const std::string& Str);
// Equal after ASCII upper-casing both.
bool EqualsIgnoreCase(const std::string& A, const std::string& B);
Integer CountChar(const std::string& S, char Ch);
// The file-name part of Path up to its first "."; empty when the name holds no ".".
std::string GetFileNameNoExt(const std::string& Path);
// The word scanner of the library's small parsers.
std::string NextWord(const std::string& S, Integer& Pos, TxqNextWordOptions Options, const TxqCharSet& Delimiters);
// The text after (before) the first Ch; empty when Ch does not occur.
std::string TextAfterChar(const std::string& S, char Ch);
std::string TextBeforeChar(const std::string& S, char Ch);
