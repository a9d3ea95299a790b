// The native language's vocabulary and its small readers of text.
//
// Two constant tables describe every word the expression and script compiler accepts:
//   - the name table: each accepted name with the byte code it compiles to (a one-byte code, or a
//     group prefix byte 200..209 followed by the code byte) and whether it is the name the listing
//     uses (kind 2) or an input-only alias such as the German words (kind 1). It is sorted by
//     CollateText, so lookups ignore case and fold umlauts.
//   - the help table: one entry per built-in with its kind (function, operator, procedure), its
//     signature (result type first, then the parameter types: R number, S string, T table, X no
//     result), its minimum number of arguments and a one-line description. The SQL side derives
//     result types and argument counts of native functions from it.
//
// Besides the tables the unit holds the readers the compiler, interpreter, table file and SQL
// layer use to take names, numbers and tokens out of text, and the helpers for byte-code operands.
// Positions are 1-based throughout. Every reader stays inside its text whatever the input.
#pragma once

#include <string>
#include <string_view>

#include "framework/rtl/Types.h"

constexpr int NameTableCount = 263;
constexpr int HelpTableCount = 233;

// Kinds of name-table entries.
constexpr Byte NameKindAlias = 1;    // accepted on input only
constexpr Byte NameKindListed = 2;   // the name used when code is turned back into text

// Kinds of help-table entries.
constexpr Byte HelpKindFunction = 1;   // yields a value
constexpr Byte HelpKindOperator = 2;   // operator or keyword used inside an expression
constexpr Byte HelpKindProcedure = 3;  // a statement

struct TVmxNameEntry {
  const char* Name;  // at most 15 characters, Windows-1252
  Byte Code;
  Byte Group;  // 0 = one-byte code, else the prefix byte written before Code
  Byte Kind;   // NameKindListed or NameKindAlias
};

struct TVmxHelpEntry {
  Byte Group;
  Byte Code;
  Byte Kind;
  const char* Signature;  // "" or letters separated by single blanks
  Byte MinArgs;
  const char* Description;
};

// Entry Index (1..NameTableCount / 1..HelpTableCount) of the constant tables.
const TVmxNameEntry& NameTableEntry(int Index);
const TVmxHelpEntry& HelpTableEntry(int Index);

// ---- Lookups -------------------------------------------------------------------------------------
// Binary search of the name table by CollateText (Name cut to 255 characters). True with Group and
// Code set when found; False leaves them untouched.
bool LookupName(std::string_view Name, Byte& Group, Byte& Code);
// The first kind-2 name with that group and code in table order; empty when there is none.
void NameOfCode(Byte Group, Byte Code, std::string& Name);
// Number 1..HelpTableCount of the first help entry with that group and code, -1 when none.
Integer FindHelpEntry(Byte Group, Byte Code);
// Fields of a help entry. An entry number outside the table gives 0 or the empty text.
Byte HelpKind(Integer Entry);
void HelpSignature(Integer Entry, std::string& S);
Byte HelpMinArgs(Integer Entry);
void HelpDescription(Integer Entry, std::string& S);

// Text of a value-type code: 1 "String", 3 "Real", 16 "Integer", 18 "WideString", 32 and every
// code from 1000 up "Object", anything else "<Unknown type>".
void TypeName(SmallInt TypeCode, std::string& S);

// ---- Byte-code operands --------------------------------------------------------------------------
// Appends the length of S as a 32-bit little-endian integer, then the bytes of S.
void AppendCountedStr(std::string& Code, std::string_view S);
// Reads the 32-bit length at Pos, then that many bytes; Pos ends after them. A length running past
// the end of Code (damaged code) yields the bytes that are there, Pos = Length + 1, and False.
bool ReadCountedStr(std::string_view Code, Integer& Pos, std::string& S);
// Pos on a field-reference operation (4 bytes: the operation, the slot, the 16-bit field number):
// reads slot and field number and advances Pos by 4. False, outputs 0 and Pos unchanged when the
// four bytes are not all inside Code.
bool DecodeFieldRef(std::string_view Code, Integer& Pos, Byte& Slot, SmallInt& FieldNo);
// Pos on a small-number operation: 67 and one byte (Pos += 2), 66 and a 16-bit value (Pos += 3);
// any other byte gives 0 without advancing. Pos not before the end of Code, or an operand cut off
// by the end, gives Err := 41 ("Expression not complete") and 0.
Word ReadNumberOperand(std::string_view Code, Integer& Pos, SmallInt& Err);

// ---- Text readers --------------------------------------------------------------------------------
void ShortStringToStr(std::string_view S, std::string& Result);
// Decimal digits from Pos into Value (reset to 0 first). A digit is added only while Value is
// below 6500, so the result is at most 64999; further digits are consumed and ignored. Pos ends on
// the first non-digit.
void ReadNumberShort(std::string_view S, Word& Pos, Word& Value);
void ReadNumber(std::string_view S, Integer& Pos, Word& Value);
// The text between the first "(" and the next ")" (to the end without a ")"); empty without "(".
void TextInParentheses(std::string_view S, std::string& Result);
// Advance Pos over blanks and tabs. The last two return the new Pos, or Length(S) when Pos ran past
// the end (Pos itself is then Length(S) + 1).
void SkipBlanksShort(std::string_view S, Word& Pos);
Integer SkipBlanks(std::string_view S, Integer& Pos);
Integer SkipBlanksW(std::u16string_view S, Integer& Pos);
// Skips blanks. At an apostrophe or double quote: the text up to (not including) the closing quote,
// Pos left ON the closing quote (Length + 1 when there is none). Otherwise the run of identifier
// characters, dots and Extra, with trailing characters that are no identifier characters dropped
// from the name (Pos stays after the run). The name is cut to 255 characters.
void ReadNameShort(std::string_view S, char Extra, Integer& Pos, std::string& Name);
void ReadNameW(std::u16string_view S, char16_t Extra, Integer& Pos, std::u16string& Name);
// Skips blanks, reads identifier characters and Extra (no dots, no quotes), drops trailing
// non-identifier characters.
void ReadIdentW(std::u16string_view S, char16_t Extra, Integer& Pos, std::u16string& Name);
// Skips blanks, then reads identifier characters, ":" and "\" (a drive and directory word).
void ReadPathWord(std::u16string_view S, Word& Pos, std::u16string& PathWord);

// ---- Scanner -------------------------------------------------------------------------------------
// Token classes of ScanToken.
constexpr Byte TokenOther = 0;        // any other single character; also the end of the text
constexpr Byte TokenPunctuation = 1;  // one of ! $ , . : ; ?
constexpr Byte TokenIdentifier = 2;   // a letter followed by identifier characters
constexpr Byte TokenString = 3;       // quoted text; Token without the quotes
constexpr Byte TokenNumber = 4;       // "+", "-" or a digit followed by digits . : _

// Skips blanks and tabs, reads one token from Pos and leaves Pos after it. The character classes
// are tested on the low byte of each wide character. At the end of the text: class 0, empty token.
Byte ScanToken(std::u16string_view S, Integer& Pos, std::u16string& Token);
Byte ScanToken(std::u16string_view S, Integer& Pos);

// Appends to Result the text with every identifier token equal to OldName (exact comparison)
// replaced by NewName; blanks, strings and all other tokens are copied unchanged.
void RenameIdentifier(std::string_view Text, std::string_view OldName, std::string_view NewName,
                      std::string& Result);
