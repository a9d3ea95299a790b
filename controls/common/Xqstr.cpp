/*
 * Takes configuration lines and small expressions apart and does simple character work on strings.
 * GetToken and NextWord are meant for repeated calls: the caller keeps a 1-based Pos, which they
 * advance past what they returned. The other functions keep no position and work on the whole text
 * in one call. Inside, positions are turned into 0-based string indexes, which explains the - 1
 * and + 2 steps.
 */
#include "controls/common/Xqstr.h"

#include "framework/rtl/Lists.h"
#include "framework/rtl/SysUtils.h"

std::string GetToken(const std::string& S, const std::string& Sep, Integer& Pos) {
  if (Pos <= 0) return {};
  // A separator at the very end leaves Pos one past the text, so "a;" gives "a" and then an empty
  // token here, with Pos -1.
  if (Pos > static_cast<Integer>(S.size())) {
    Pos = -1;
    return {};
  }
  const std::string rest = S.substr(static_cast<size_t>(Pos - 1));
  size_t found;
  size_t sepLen;
  if (Sep.size() == 1) {
    found = rest.find(Sep);
    sepLen = 1;
  } else {
    // A word separator ("and", "or") counts only standing between spaces.
    const std::string padded = " " + UpperCase(Sep) + " ";
    // The index found in the upper-cased copy is used on rest itself, which relies on upper-casing
    // keeping the length. For "a and b" from 1, found is 1 and sepLen 5, so Pos becomes 7, the
    // "b".
    found = UpperCase(rest).find(padded);
    sepLen = padded.size();
  }
  if (found == std::string::npos) {
    Pos = -1;
    return rest;
  }
  Pos += static_cast<Integer>(found + sepLen);
  return rest.substr(0, found);
}

void SplitToList(const std::string& S, const std::string& Sep, TStringList* List) {
  List->Clear();
  std::string rest = S;
  for (;;) {
    const size_t p = Sep.empty() ? std::string::npos : rest.find(Sep);
    // The last piece is added even when empty, so an empty S gives one empty entry. An empty Sep
    // gives S whole.
    if (p == std::string::npos) {
      List->Add(rest);
      return;
    }
    List->Add(rest.substr(0, p));
    // Only the separator's first character is stepped over.
    rest.erase(0, p + 1);
  }
}

void TrimRightChars(std::string& S, const TxqCharSet& Chars) {
  while (!S.empty() && Chars.Contains(S.back())) S.pop_back();
}

std::string ReplaceChar(const std::string& S, char FromCh, char ToCh) {
  std::string r = S;
  for (char& c : r)
    if (c == FromCh) c = ToCh;
  return r;
}

std::string ReplaceCharWithString(const std::string& S, char Ch, const std::string& Str) {
  std::string r;
  r.reserve(S.size());
  for (char c : S) {
    if (c == Ch)
      r += Str;
    else
      r += c;
  }
  return r;
}

bool EqualsIgnoreCase(const std::string& A, const std::string& B) { return UpperCase(A) == UpperCase(B); }

Integer CountChar(const std::string& S, char Ch) {
  Integer n = 0;
  for (char c : S)
    if (c == Ch) ++n;
  return n;
}

std::string GetFileNameNoExt(const std::string& Path) {
  // The ":" covers a drive without a backslash: "C:name.txt" gives "name".
  const size_t slash = Path.find_last_of("\\/:");
  const std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return {};
  return name.substr(0, dot);
}

std::string NextWord(const std::string& S, Integer& Pos, TxqNextWordOptions Options, const TxqCharSet& Delimiters) {
  const Integer len = static_cast<Integer>(S.size());
  if (Pos <= 0 || Pos > len) return {};
  auto at = [&](Integer i) { return S[static_cast<size_t>(i - 1)]; };
  if (Options.Contains(nwSkipBlanks))
    while (Pos <= len && (at(Pos) == ' ' || at(Pos) == '\t')) ++Pos;
  if (Pos > len) return {};
  if (Options.Contains(nwQuotedStrings) && at(Pos) == '"') {
    // As a 0-based index, Pos is the character after the opening quote. For "ab" in quotes from 1,
    // close is 3 and Pos becomes 5, just after the closing quote. Without a closing quote the word
    // runs to the end of S.
    const size_t close = S.find('"', static_cast<size_t>(Pos));
    std::string word;
    if (close != std::string::npos) {
      word = S.substr(static_cast<size_t>(Pos - 1), close - static_cast<size_t>(Pos - 1) + 1);
      Pos = static_cast<Integer>(close) + 2;
    } else {
      word = S.substr(static_cast<size_t>(Pos - 1));
      Pos = len + 1;
    }
    if (Options.Contains(nwStripQuotes) && !word.empty() && (word[0] == '"' || word[0] == '\'')) {
      word.erase(0, 1);
      if (!word.empty() && (word.back() == '"' || word.back() == '\'')) word.pop_back();
    }
    return word;
  }
  const bool spacesInWords = Options.Contains(nwSpacesInWords);
  Integer i = Pos;
  while (i <= len) {
    // Unsigned, so that codes above 127 do not compare as less than a space and end the word.
    const unsigned char c = static_cast<unsigned char>(at(i));
    if (spacesInWords ? c < ' ' : c <= ' ') break;
    if (Delimiters.Contains(at(i))) break;
    ++i;
  }
  // A delimiter or blank standing at Pos ends the loop at once; it is returned as a one-character
  // word, so the scan still moves on.
  const Integer wordLen = std::max<Integer>(i - Pos, 1);
  std::string word = S.substr(static_cast<size_t>(Pos - 1), static_cast<size_t>(wordLen));
  Pos = wordLen < 2 ? i + 1 : i;
  return word;
}

std::string TextAfterChar(const std::string& S, char Ch) {
  const size_t p = S.find(Ch);
  // A Ch at the very end also gives an empty text, so the result alone does not tell whether Ch
  // occurs.
  return p == std::string::npos ? std::string() : S.substr(p + 1);
}

std::string TextBeforeChar(const std::string& S, char Ch) {
  const size_t p = S.find(Ch);
  return p == std::string::npos ? std::string() : S.substr(0, p);
}
