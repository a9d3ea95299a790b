/*
 * Translates between the script language's words and their group and code numbers, and reads the
 * small pieces of source text and byte code that parsing needs. One constant table is sorted for
 * finding a word; the other gives signatures and descriptions and is linked to the first by group
 * and code. The readers share a convention: the caller owns a 1-based position, and a successful
 * read moves it behind what was read. The scanner splits text into classed tokens on that basis,
 * and renaming an identifier runs the scanner over a whole text and copies everything else
 * unchanged.
 */
#include "engine/language/VmxParse.h"

#include <cstdint>

#include "engine/storage/VmxStrings.h"
#include "framework/os/CodePage.h"

namespace {

// "Expression not complete": a byte-code operand runs past the end of the code.
constexpr SmallInt ErrExpressionIncomplete = 41;
// LookupName and the ReadName readers cut to the same length, so an overlong name is searched for
// by its first 255 characters.
constexpr std::size_t MaxNameLength = 255;

// The name table holds every word the compiler accepts. Several codes have two listed names (the
// listing uses the first in table order); the German words are input-only aliases.
// Sorted by CollateText; LookupName halves over it.
const TVmxNameEntry NameTable[NameTableCount] = {
    {"Ab", 132, 0, 1},
    {"Abs", 1, 202, 2},
    {"Access", 22, 203, 2},
    {"\xC4hnlich", 136, 0, 1},
    {"Alles", 211, 0, 1},
    {"and", 44, 0, 2},
    {"AndMarks", 53, 203, 2},
    {"AnsiToOem", 27, 201, 2},
    {"Arctan", 27, 202, 2},
    {"Asc", 9, 201, 2},
    {"Avg", 244, 0, 2},
    {"BaseDir", 64, 207, 2},
    {"bis", 129, 0, 1},
    {"BitAnd", 68, 207, 2},
    {"BitAndNot", 70, 207, 2},
    {"BitOr", 71, 207, 2},
    {"BlobSize", 67, 207, 2},
    {"Bold", 1, 209, 2},
    {"Calc", 26, 207, 2},
    {"CgiGetParam", 40, 201, 2},
    {"CgiWrite", 41, 201, 2},
    {"CgiWriteHtm", 44, 201, 2},
    {"CgiWriteLn", 42, 201, 2},
    {"ChDir", 18, 201, 2},
    {"Choice", 213, 0, 2},
    {"Chr", 10, 202, 2},
    {"ClearDat", 47, 203, 2},
    {"Clip2Text", 62, 207, 2},
    {"Close", 8, 204, 2},
    {"ClrArray", 49, 207, 2},
    {"Compile", 24, 201, 2},
    {"ConvBlob", 61, 203, 2},
    {"CopyFile", 11, 206, 2},
    {"CopyMemo", 5, 207, 2},
    {"Cos", 6, 202, 2},
    {"Count", 243, 0, 2},
    {"CreateObject", 82, 207, 2},
    {"CurrentRecordId", 72, 203, 2},
    {"C_Form", 88, 0, 2},
    {"DateStr", 5, 200, 2},
    {"DateTimeStr", 8, 200, 2},
    {"DateTimeVal", 9, 200, 2},
    {"DatToDbf", 63, 203, 2},
    {"Day", 1, 200, 2},
    {"DayOfWeek", 6, 200, 2},
    {"DbDir", 48, 203, 2},
    {"DbfToDat", 81, 207, 2},
    {"DbName", 16, 203, 2},
    {"Default", 226, 0, 2},
    {"DelFile", 4, 201, 2},
    {"DelMark", 13, 203, 2},
    {"DelMarks", 14, 203, 2},
    {"DelMemo", 24, 202, 2},
    {"DelRec", 9, 203, 2},
    {"DigitStr", 11, 202, 2},
    {"DirtyChk", 23, 202, 2},
    {"DiskFree", 15, 202, 2},
    {"Div", 154, 0, 2},
    {"EditOff", 34, 203, 2},
    {"EditOn", 33, 203, 2},
    {"EmbedBlob", 66, 207, 2},
    {"EndProg", 55, 207, 2},
    {"Enth\xE4lt", 134, 0, 1},
    {"EoT", 7, 204, 2},
    {"Equal", 130, 0, 2},
    {"EsGibt", 218, 0, 1},
    {"EVL", 75, 0, 2},
    {"Exchange", 28, 207, 2},
    {"ExecMacro", 247, 0, 2},
    {"ExecProg", 51, 207, 2},
    {"Exists", 218, 0, 2},
    {"Exp", 8, 202, 2},
    {"Fields", 248, 0, 2},
    {"FileNo", 9, 207, 2},
    {"FileNr", 9, 207, 2},
    {"FileSize", 10, 203, 2},
    {"FillStr", 73, 207, 2},
    {"FindRec", 6, 203, 2},
    {"FirstRec", 2, 203, 2},
    {"Frac", 2, 202, 2},
    {"From", 132, 0, 2},
    {"FSum", 41, 207, 2},
    {"GenIndex", 29, 203, 2},
    {"GetDir", 17, 202, 2},
    {"GetDrive", 22, 202, 2},
    {"GetEnv", 11, 201, 2},
    {"GetField", 42, 203, 2},
    {"GetLinkedFile", 80, 207, 2},
    {"GetMarks", 50, 203, 2},
    {"GetPara", 25, 201, 2},
    {"GetRec", 51, 203, 2},
    {"GetSize", 38, 201, 2},
    {"GetType", 36, 203, 2},
    {"GotoXY", 29, 207, 2},
    {"Greater", 133, 0, 2},
    {"Gro\xDF", 3, 201, 1},
    {"Gr\xF6\xDF" "er", 133, 0, 1},
    {"Halt", 31, 207, 2},
    {"Has", 134, 0, 2},
    {"Hat", 134, 0, 1},
    {"High", 1, 207, 2},
    {"HL", 73, 0, 2},
    {"Hour", 10, 200, 2},
    {"in", 138, 0, 2},
    {"InArray", 46, 207, 2},
    {"IndDef", 28, 203, 2},
    {"IndName", 27, 203, 2},
    {"IndNo", 31, 203, 2},
    {"IndNr", 31, 203, 1},
    {"InitFont", 35, 201, 2},
    {"Int", 3, 202, 2},
    {"IsFile", 15, 201, 2},
    {"IsMark", 11, 203, 2},
    {"ist", 130, 0, 1},
    {"Italic", 2, 209, 2},
    {"Jahr", 3, 200, 1},
    {"Klein", 46, 201, 1},
    {"Kleiner", 128, 0, 1},
    {"Label", 17, 203, 2},
    {"LabelNo", 37, 203, 2},
    {"LabelNr", 37, 203, 1},
    {"L\xE4nge", 5, 201, 1},
    {"LastRec", 3, 203, 2},
    {"LeftStr", 35, 207, 2},
    {"Length", 5, 201, 2},
    {"Less", 128, 0, 2},
    {"Like", 135, 0, 2},
    {"Link", 217, 0, 2},
    {"LinkBlob", 38, 207, 2},
    {"LinkCount", 219, 0, 2},
    {"Links", 35, 207, 1},
    {"LinkSum", 225, 0, 2},
    {"Lock", 39, 203, 2},
    {"Log", 7, 202, 2},
    {"Lower", 46, 201, 2},
    {"LTrim", 15, 206, 2},
    {"L_Form", 89, 0, 2},
    {"MakeDir", 17, 201, 2},
    {"MarkRel", 47, 207, 2},
    {"MarkTable", 60, 203, 2},
    {"Max", 241, 0, 2},
    {"MaxFile", 14, 207, 2},
    {"MaxLabel", 38, 203, 2},
    {"Mean", 244, 0, 2},
    {"Memo2Html", 59, 207, 2},
    {"MemoLen", 63, 207, 2},
    {"MemoStr", 57, 207, 2},
    {"MilliSecond", 13, 200, 2},
    {"Millisekunde", 13, 200, 2},
    {"Min", 242, 0, 2},
    {"Minute", 11, 200, 2},
    {"Mod", 153, 0, 2},
    {"Monat", 2, 200, 1},
    {"Month", 2, 200, 2},
    {"NetId", 50, 207, 2},
    {"NetUsers", 44, 203, 2},
    {"NewTable", 55, 203, 2},
    {"NextRec", 4, 203, 2},
    {"NHandles", 56, 207, 2},
    {"Nicht", 126, 0, 1},
    {"NLoop", 215, 0, 2},
    {"NMarks", 15, 203, 2},
    {"not", 126, 0, 2},
    {"Note", 2, 207, 2},
    {"NotMarks", 54, 203, 2},
    {"Not_Equal", 131, 0, 2},
    {"Now", 34, 207, 2},
    {"NTimes", 27, 207, 2},
    {"oder", 92, 0, 1},
    {"OemToAnsi", 26, 201, 2},
    {"Or", 92, 0, 2},
    {"ParamStr", 25, 202, 2},
    {"Pause", 21, 202, 2},
    {"PlaySound", 37, 207, 2},
    {"Pos", 1, 206, 2},
    {"PrevRec", 5, 203, 2},
    {"PrimFile", 21, 203, 2},
    {"Print", 210, 0, 2},
    {"PrivDir", 52, 207, 2},
    {"PutMarks", 49, 203, 2},
    {"PutRec", 52, 203, 2},
    {"Random", 4, 202, 2},
    {"Read", 5, 204, 2},
    {"ReadLn", 6, 204, 2},
    {"ReadMemo", 3, 207, 2},
    {"ReadRec", 7, 203, 2},
    {"Rechts", 36, 207, 1},
    {"RecNo", 25, 203, 2},
    {"RecNr", 25, 203, 1},
    {"RegenAll", 23, 203, 2},
    {"RegenInd", 41, 203, 2},
    {"RelIndex", 48, 207, 2},
    {"RemDir", 19, 201, 2},
    {"Rename", 5, 206, 2},
    {"Reset", 1, 204, 2},
    {"Rewrite", 2, 204, 2},
    {"RightStr", 36, 207, 2},
    {"RollBack", 20, 203, 2},
    {"Round", 22, 207, 2},
    {"RTrim", 16, 206, 2},
    {"R_Form", 90, 0, 2},
    {"Scan", 2, 206, 2},
    {"ScanRec", 64, 203, 2},
    {"ScanRecs", 59, 203, 2},
    {"Second", 12, 200, 2},
    {"Sekunde", 12, 200, 1},
    {"Sel", 216, 0, 2},
    {"SetAuto", 45, 203, 2},
    {"SetField", 43, 203, 2},
    {"SetFilter", 62, 203, 2},
    {"SetMark", 12, 203, 2},
    {"SetPara", 21, 201, 2},
    {"SetRecord", 56, 203, 2},
    {"similar", 136, 0, 2},
    {"Sin", 5, 202, 2},
    {"SortMark", 35, 203, 2},
    {"Soundex", 1, 201, 2},
    {"Sqrt", 9, 202, 2},
    {"Str", 30, 207, 2},
    {"StrSort", 17, 207, 2},
    {"Stunde", 10, 200, 1},
    {"Sub", 218, 0, 2},
    {"SubPath", 10, 206, 2},
    {"Subst", 74, 207, 2},
    {"Sum", 240, 0, 2},
    {"Swap", 6, 201, 2},
    {"Tag", 1, 200, 1},
    {"TAppend", 9, 204, 2},
    {"TestBit", 10, 207, 2},
    {"TestKeys", 30, 201, 2},
    {"TestLn", 37, 201, 2},
    {"Text2Clip", 61, 207, 2},
    {"TimeStr", 4, 200, 2},
    {"TimeToDateTime", 14, 200, 2},
    {"Today", 33, 207, 2},
    {"ToHtml", 75, 207, 2},
    {"ToReal", 47, 201, 2},
    {"TransOff", 19, 203, 2},
    {"TransOn", 18, 203, 2},
    {"und", 44, 0, 1},
    {"ungleich", 131, 0, 1},
    {"Unlock", 40, 203, 2},
    {"Upper", 3, 201, 2},
    {"upto", 129, 0, 2},
    {"UserNo", 25, 207, 2},
    {"Val", 22, 201, 2},
    {"ValStr", 23, 201, 2},
    {"VL", 74, 0, 2},
    {"von", 127, 0, 1},
    {"VX", 76, 0, 2},
    {"Week", 7, 200, 2},
    {"Wert", 26, 207, 1},
    {"WhereX", 39, 207, 2},
    {"WhereY", 40, 207, 2},
    {"wie", 135, 0, 1},
    {"Write", 3, 204, 2},
    {"Writeln", 4, 204, 2},
    {"WriteRec", 8, 203, 2},
    {"XMal", 27, 207, 2},
    {"XWert", 213, 0, 2},
    {"Year", 3, 200, 2},
    {"ZCount", 246, 0, 2},
    {"ZSum", 245, 0, 2},
};

// Alphabetical by the name each entry documents (the name is kept here as a comment only).
const TVmxHelpEntry HelpTable[HelpTableCount] = {
    {202, 1, 1, "R R", 1, "Removes the sign from a number."},  // Abs
    {203, 22, 3, "X T S", 1, "Sets the access order of a table."},  // Access
    {0, 211, 2, "", 0, ""},  // Alles
    {0, 44, 2, "", 0, ""},  // and
    {203, 53, 3, "", 0, ""},  // AndMarks
    {201, 27, 1, "S S", 1, "Converts a text from the Windows character set to the DOS character set."},  // AnsiToOem
    {202, 27, 1, "R R", 1, "Returns the arc tangent of a number."},  // Arctan
    {201, 9, 1, "R S", 1, "Returns the code of the first character of a text."},  // Asc
    {0, 244, 1, "", 0, ""},  // Avg
    {207, 64, 1, "S", 0, "Returns the base directory of the session."},  // BaseDir
    {207, 68, 3, "", 0, ""},  // BitAnd
    {207, 70, 3, "", 0, ""},  // BitAndNot
    {207, 71, 3, "", 0, ""},  // BitOr
    {207, 67, 1, "R R", 1, "Returns the size of a blob field in bytes."},  // BlobSize
    {209, 1, 3, "", 0, ""},  // Bold
    {207, 26, 1, "", 0, ""},  // Calc
    {201, 40, 1, "", 0, ""},  // CgiGetParam
    {201, 41, 3, "", 0, ""},  // CgiWrite
    {201, 44, 3, "", 0, ""},  // CgiWriteHtm
    {201, 42, 3, "", 0, ""},  // CgiWriteLn
    {201, 18, 3, "", 0, ""},  // ChDir
    {0, 213, 1, "S R S S S S S S", 3, "Chooses one of several expressions to be calculated by the value of another expression."},  // Choice
    {202, 10, 1, "S R", 1, "Returns the character with the given code."},  // Chr
    {203, 47, 3, "", 0, ""},  // ClearDat
    {207, 62, 3, "", 0, ""},  // Clip2Text
    {204, 8, 3, "", 0, ""},  // Close
    {207, 49, 3, "", 0, ""},  // ClrArray
    {201, 24, 3, "", 0, ""},  // Compile
    {203, 61, 3, "", 0, ""},  // ConvBlob
    {206, 11, 3, "", 0, ""},  // CopyFile
    {207, 5, 3, "", 0, ""},  // CopyMemo
    {202, 6, 1, "R R", 1, "Returns the cosine of an angle in radians."},  // Cos
    {0, 243, 3, "", 0, ""},  // Count
    {203, 72, 1, "R R", 1, "Returns the number of the current record of a table."},  // CurrentRecordId
    {0, 88, 2, "", 0, ""},  // C_Form
    {200, 5, 1, "S R", 1, "Returns the date text of a day number."},  // DateStr
    {200, 8, 1, "S R", 1, "Returns the text of a date and time value."},  // DateTimeStr
    {200, 9, 1, "R S", 1, "Returns the date and time value of a text."},  // DateTimeVal
    {203, 63, 3, "", 0, ""},  // DatToDbf
    {200, 1, 1, "R R", 1, "Returns the day of the month of a date."},  // Day
    {200, 6, 1, "S R", 1, "Returns the name of the weekday of a date."},  // DayOfWeek
    {203, 48, 1, "S R", 1, "Returns the directory of a table."},  // DbDir
    {207, 81, 3, "", 0, ""},  // DbfToDat
    {203, 16, 3, "", 0, ""},  // DbName
    {0, 226, 2, "", 0, ""},  // Default
    {201, 4, 3, "", 0, ""},  // DelFile
    {203, 13, 3, "", 0, ""},  // DelMark
    {203, 14, 3, "", 0, ""},  // DelMarks
    {202, 24, 3, "", 0, ""},  // DelMemo
    {203, 9, 3, "", 0, ""},  // DelRec
    {202, 11, 1, "S R", 1, "Spells out the digits of a number."},  // DigitStr
    {202, 23, 3, "", 0, ""},  // DirtyChk
    {202, 15, 1, "", 0, ""},  // DiskFree
    {0, 154, 2, "", 0, ""},  // Div
    {203, 34, 3, "", 0, ""},  // EditOff
    {203, 33, 3, "", 0, ""},  // EditOn
    {207, 66, 3, "", 0, ""},  // EmbedBlob
    {207, 55, 3, "", 0, ""},  // EndProg
    {204, 7, 1, "", 0, ""},  // EoT
    {0, 130, 2, "", 0, ""},  // Equal
    {0, 75, 3, "", 0, ""},  // EVL
    {207, 28, 1, "S S S S", 3, "Replaces every occurrence of a text inside another text."},  // Exchange
    {0, 247, 2, "", 0, ""},  // ExecMacro
    {207, 51, 3, "", 0, ""},  // ExecProg
    {0, 218, 1, "", 0, ""},  // Exists
    {0, 218, 3, "", 0, ""},  // Exists
    {0, 218, 3, "", 0, ""},  // Exists
    {202, 8, 1, "R R", 1, "Returns e raised to the power of a number."},  // Exp
    {0, 248, 3, "", 0, ""},  // Fields
    {207, 9, 3, "", 0, ""},  // FileNo
    {207, 9, 3, "", 0, ""},  // FileNr
    {203, 10, 1, "", 0, ""},  // FileSize
    {207, 73, 1, "S S S R", 3, "Extends a text by repetitions of a fill text up to a length."},  // FillStr
    {203, 6, 3, "", 0, ""},  // FindRec
    {203, 2, 3, "", 0, ""},  // FirstRec
    {202, 2, 1, "R R", 1, "Returns the fractional part of a number."},  // Frac
    {0, 132, 2, "", 0, ""},  // From
    {207, 41, 3, "", 0, ""},  // FSum
    {203, 29, 3, "", 0, ""},  // GenIndex
    {202, 17, 1, "", 0, ""},  // GetDir
    {202, 22, 1, "", 0, ""},  // GetDrive
    {201, 11, 1, "S S", 1, "Returns the value of an environment variable."},  // GetEnv
    {203, 42, 3, "", 0, ""},  // GetField
    {207, 80, 1, "S R", 1, "Returns the name of the table a link field points to."},  // GetLinkedFile
    {203, 50, 3, "", 0, ""},  // GetMarks
    {201, 25, 1, "", 0, ""},  // GetPara
    {203, 51, 3, "", 0, ""},  // GetRec
    {201, 38, 1, "", 0, ""},  // GetSize
    {203, 36, 1, "S R R R", 2, "Returns the type letter of a column of a table."},  // GetType
    {207, 29, 3, "", 0, ""},  // GotoXY
    {0, 133, 2, "", 0, ""},  // Greater
    {207, 31, 3, "", 0, ""},  // Halt
    {0, 134, 2, "", 0, ""},  // Has
    {207, 1, 1, "", 0, ""},  // High
    {0, 73, 3, "", 0, ""},  // HL
    {200, 10, 1, "R R", 1, "Returns the hour of a time."},  // Hour
    {0, 138, 2, "", 0, ""},  // in
    {207, 46, 1, "", 0, ""},  // InArray
    {203, 28, 1, "S R R", 2, "Returns the definition of an index of a table."},  // IndDef
    {203, 27, 1, "S R R", 2, "Returns the name of an index of a table."},  // IndName
    {203, 31, 1, "R S", 1, "Returns the number of the index with the given name."},  // IndNo
    {201, 35, 3, "", 0, ""},  // InitFont
    {202, 3, 1, "R R", 1, "Returns the integer part of a number."},  // Int
    {201, 15, 1, "", 0, ""},  // IsFile
    {203, 11, 1, "", 0, ""},  // IsMark
    {209, 2, 3, "", 0, ""},  // Italic
    {203, 17, 1, "", 0, ""},  // Label
    {203, 37, 1, "", 0, ""},  // LabelNo
    {203, 3, 3, "", 0, ""},  // LastRec
    {207, 35, 1, "S S R", 2, "Returns the first characters of a text."},  // LeftStr
    {201, 5, 1, "R S", 1, "Returns the number of characters of a text."},  // Length
    {0, 128, 2, "", 0, ""},  // Less
    {0, 135, 2, "", 0, ""},  // Like
    {0, 217, 3, "", 0, ""},  // Link
    {207, 38, 3, "", 0, ""},  // LinkBlob
    {0, 219, 1, "", 0, ""},  // LinkCount
    {0, 225, 1, "", 0, ""},  // LinkSum
    {203, 39, 3, "", 0, ""},  // Lock
    {202, 7, 1, "R R", 1, "Returns the natural logarithm of a number."},  // Log
    {201, 46, 1, "S S", 1, "Converts a text to lower case."},  // Lower
    {206, 15, 1, "S S", 1, "Removes leading characters from a text."},  // LTrim
    {0, 89, 1, "", 0, ""},  // L_Form
    {201, 17, 3, "", 0, ""},  // MakeDir
    {207, 47, 3, "", 0, ""},  // MarkRel
    {203, 60, 3, "", 0, ""},  // MarkTable
    {0, 241, 1, "", 0, ""},  // Max
    {207, 14, 1, "", 0, ""},  // MaxFile
    {203, 38, 1, "", 0, ""},  // MaxLabel
    {0, 244, 1, "", 0, ""},  // Mean
    {207, 59, 1, "", 0, ""},  // Memo2Html
    {207, 63, 1, "", 0, ""},  // MemoLen
    {207, 57, 1, "", 0, ""},  // MemoStr
    {0, 242, 1, "", 0, ""},  // Min
    {200, 11, 1, "R R", 1, "Returns the minute of a time."},  // Minute
    {0, 153, 1, "", 0, ""},  // Mod
    {200, 2, 1, "R R", 1, "Returns the month of a date."},  // Month
    {207, 50, 1, "", 0, ""},  // NetId
    {203, 44, 1, "", 0, ""},  // NetUsers
    {203, 55, 3, "", 0, ""},  // NewTable
    {203, 4, 3, "", 0, ""},  // NextRec
    {207, 56, 1, "", 0, ""},  // NHandles
    {0, 215, 3, "", 0, ""},  // NLoop
    {203, 15, 1, "", 0, ""},  // NMarks
    {0, 126, 2, "", 0, ""},  // not
    {207, 2, 3, "", 0, ""},  // Note
    {203, 54, 3, "", 0, ""},  // NotMarks
    {0, 131, 2, "", 0, ""},  // Not_Equal
    {207, 34, 1, "R", 0, "Returns the current time of day."},  // Now
    {207, 27, 1, "S S R", 2, "Repeats a text a number of times."},  // NTimes
    {201, 26, 1, "S S", 1, "Converts a text from the DOS character set to the Windows character set."},  // OemToAnsi
    {0, 92, 2, "", 0, ""},  // Or
    {202, 25, 1, "", 0, ""},  // ParamStr
    {202, 21, 3, "", 0, ""},  // Pause
    {207, 37, 3, "", 0, ""},  // PlaySound
    {206, 1, 1, "R S S", 2, "Returns the position of a text inside another text."},  // Pos
    {203, 5, 3, "", 0, ""},  // PrevRec
    {203, 21, 1, "", 0, ""},  // PrimFile
    {0, 210, 3, "", 0, ""},  // Print
    {207, 52, 1, "", 0, ""},  // PrivDir
    {203, 49, 3, "", 0, ""},  // PutMarks
    {203, 52, 3, "", 0, ""},  // PutRec
    {202, 4, 1, "R R", 1, "Returns a random whole number below the given limit."},  // Random
    {204, 5, 3, "", 0, ""},  // Read
    {204, 6, 3, "", 0, ""},  // ReadLn
    {207, 3, 3, "", 0, ""},  // ReadMemo
    {203, 7, 3, "", 0, ""},  // ReadRec
    {203, 25, 1, "R R", 1, "Returns the number of the current record of a table."},  // RecNo
    {203, 23, 3, "", 0, ""},  // RegenAll
    {203, 41, 3, "", 0, ""},  // RegenInd
    {207, 48, 1, "", 0, ""},  // RelIndex
    {201, 19, 3, "", 0, ""},  // RemDir
    {206, 5, 3, "", 0, ""},  // Rename
    {204, 1, 3, "", 0, ""},  // Reset
    {204, 2, 3, "", 0, ""},  // Rewrite
    {207, 36, 1, "S S R", 2, "Returns the last characters of a text."},  // RightStr
    {203, 20, 3, "", 0, ""},  // RollBack
    {207, 22, 1, "R R R", 2, "Rounds a number to a number of decimals."},  // Round
    {206, 16, 1, "S S", 1, "Removes trailing characters from a text."},  // RTrim
    {0, 90, 2, "", 0, ""},  // R_Form
    {206, 2, 1, "R S S", 2, "Counts the occurrences of a text inside another text."},  // Scan
    {203, 64, 3, "", 0, ""},  // ScanRec
    {203, 59, 3, "", 0, ""},  // ScanRecs
    {0, 216, 2, "", 0, ""},  // Sel
    {203, 45, 3, "", 0, ""},  // SetAuto
    {203, 43, 3, "", 0, ""},  // SetField
    {203, 62, 3, "", 0, ""},  // SetFilter
    {203, 12, 3, "", 0, ""},  // SetMark
    {201, 21, 3, "", 0, ""},  // SetPara
    {203, 56, 3, "", 0, ""},  // SetRecord
    {0, 136, 2, "", 0, ""},  // similar
    {202, 5, 1, "R R", 1, "Returns the sine of an angle in radians."},  // Sin
    {203, 35, 3, "", 0, ""},  // SortMark
    {201, 1, 1, "S S", 1, "Returns the Soundex code of a text."},  // Soundex
    {202, 9, 1, "R R", 1, "Returns the square root of a number."},  // Sqrt
    {207, 30, 1, "S R R R S S", 1, "Returns the string for the numeric value."},  // Str
    {207, 17, 3, "", 0, ""},  // StrSort
    {0, 218, 3, "", 0, ""},  // Sub
    {206, 10, 1, "", 0, ""},  // SubPath
    {207, 74, 1, "", 0, ""},  // Subst
    {0, 240, 1, "", 0, ""},  // Sum
    {201, 6, 1, "", 0, ""},  // Swap
    {204, 9, 3, "", 0, ""},  // TAppend
    {207, 10, 1, "", 0, ""},  // TestBit
    {201, 30, 1, "", 0, ""},  // TestKeys
    {201, 37, 3, "", 0, ""},  // TestLn
    {207, 61, 3, "", 0, ""},  // Text2Clip
    {200, 4, 1, "S R", 1, "Returns the time text of a time value."},  // TimeStr
    {200, 14, 1, "R R", 1, "Converts a time into a date and time value."},  // TimeToDateTime
    {207, 33, 1, "R", 0, "Returns the day number of today."},  // Today
    {207, 75, 1, "", 0, ""},  // ToHtml
    {201, 47, 1, "R S", 1, "Returns the number a text denotes."},  // ToReal
    {203, 19, 3, "", 0, ""},  // TransOff
    {203, 18, 3, "", 0, ""},  // TransOn
    {203, 40, 3, "", 0, ""},  // Unlock
    {201, 3, 1, "S S", 1, "Converts a text to upper case."},  // Upper
    {0, 129, 2, "", 0, ""},  // upto
    {207, 25, 1, "", 0, ""},  // UserNo
    {201, 22, 1, "R S", 1, "Calculates the expression given as text."},  // Val
    {201, 23, 1, "", 0, ""},  // ValStr
    {0, 74, 3, "", 0, ""},  // VL
    {0, 127, 2, "", 0, ""},  // von
    {0, 76, 3, "", 0, ""},  // VX
    {200, 7, 1, "R R", 1, "Returns the week number of a date."},  // Week
    {207, 39, 1, "", 0, ""},  // WhereX
    {207, 40, 1, "", 0, ""},  // WhereY
    {204, 3, 3, "", 0, ""},  // Write
    {204, 4, 3, "", 0, ""},  // Writeln
    {203, 8, 3, "", 0, ""},  // WriteRec
    {207, 27, 1, "S S R", 2, "Repeats a text a number of times."},  // XMal
    {0, 213, 1, "S R S S S S S S", 3, "Chooses one of several expressions to be calculated by the value of another expression."},  // XWert
    {200, 3, 1, "R R", 1, "Returns the year of a date."},  // Year
    {0, 246, 1, "", 0, ""},  // ZCount
    {0, 245, 1, "", 0, ""},  // ZSum
};

// Table entries are handed out by reference, so an index out of range needs an object that
// outlives the call. The empty texts let callers use the fields without a null test.
const TVmxNameEntry EmptyNameEntry = {"", 0, 0, 0};
const TVmxHelpEntry EmptyHelpEntry = {0, 0, 0, "", 0, ""};

// Line breaks do not count as blanks: the skipping loops stop at them, and ScanToken returns one
// as a token of class TokenOther.
bool IsBlank(char16_t Ch) { return Ch == u' ' || Ch == u'\t'; }
// The scanner classes a character by its low byte alone. U+0141, for example, becomes 0x41 and is
// treated like the letter A, while the token text keeps the full character.
char16_t LowByte(char16_t Ch) { return char16_t(Ch & 0xFF); }

// Entry numbers start at 1, so that 0 and the -1 of FindHelpEntry are both refused here.
bool HelpEntryValid(Integer Entry) { return Entry >= 1 && Entry <= HelpTableCount; }

// Drops trailing characters that cannot end a name (dots, the caller's extra character).
template <typename TString, typename TPred>
void DropTrailingNonIdent(TString& Name, TPred IsIdent) {
  while (!Name.empty() && !IsIdent(Name.back())) Name.pop_back();
}

// Reads a name from an 8-bit or a wide text; the two public readers share it.
template <typename TChar, typename TIdent>
void ReadNameImpl(std::basic_string_view<TChar> S, TChar Extra, Integer& Pos,
                  std::basic_string<TChar>& Name, TIdent IsIdent) {
  // The name is emptied before S is read, so S must not be a view into the same string. An empty
  // name on return means that none was found.
  Name.clear();
  if (Pos < 1) Pos = 1;
  const Integer len = Integer(S.size());
  while (Pos <= len && (S[Pos - 1] == TChar(' ') || S[Pos - 1] == TChar('\t'))) ++Pos;
  // Only blanks were left. Pos now stands one past the end and Name stays empty.
  if (Pos > len) return;
  const TChar first = S[Pos - 1];
  // A quoted name may hold any character except its own quote, and an unclosed one runs to the end
  // of the text. Pos stays on the closing quote: for 'ab' read from 1 the name is ab and Pos is 4.
  // ScanToken, in contrast, steps past the quote.
  if (first == TChar('\'') || first == TChar('"')) {
    ++Pos;
    const Integer start = Pos;
    while (Pos <= len && S[Pos - 1] != first) ++Pos;
    Name.assign(S.substr(std::size_t(start - 1), std::size_t(Pos - start)));
  } else {
    const Integer start = Pos;
    // Dots and the extra character are taken along here and dropped again if they end up last.
    // "Tab. x" read from 1 gives "Tab", but Pos is 5, behind the dot, so the dropped characters
    // count as read.
    while (Pos <= len && (IsIdent(S[Pos - 1]) || S[Pos - 1] == TChar('.') || S[Pos - 1] == Extra))
      ++Pos;
    Name.assign(S.substr(std::size_t(start - 1), std::size_t(Pos - start)));
    DropTrailingNonIdent(Name, IsIdent);
  }
  // Only the name is cut; Pos is already behind the whole word, so the rest of an overlong name is
  // not read as another one.
  if (Name.size() > MaxNameLength) Name.resize(MaxNameLength);
}

}  // namespace

// Index is 1-based. Zero, negative and too large values give the empty entry rather than reading
// outside the table.
const TVmxNameEntry& NameTableEntry(int Index) {
  if (Index < 1 || Index > NameTableCount) return EmptyNameEntry;
  return NameTable[Index - 1];
}

// Takes the numbers that FindHelpEntry returns, including its -1, for which the empty entry comes
// back.
const TVmxHelpEntry& HelpTableEntry(int Index) {
  if (!HelpEntryValid(Index)) return EmptyHelpEntry;
  return HelpTable[Index - 1];
}

// ---- Lookups -------------------------------------------------------------------------------------

bool LookupName(std::string_view Name, Byte& Group, Byte& Code) {
  // Group and Code are written only when the name is found, so after false they hold what the
  // caller put there. The kind of an entry is not looked at: input-only words are found as well as
  // listed ones.
  const std::string_view name = Name.substr(0, MaxNameLength);
  // Both bounds are 1-based and inclusive, hence the middle - 1 at the table access. The search
  // ends without a match once low has passed high.
  int low = 1;
  int high = NameTableCount;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const TVmxNameEntry& e = NameTable[middle - 1];
    // The comparison must be the one the table is sorted by. An entry added at a place that does
    // not fit CollateText's order can be missed, and can hide its neighbours, because each step
    // drops half of what remains.
    const Integer c = CollateText(name, e.Name);
    if (c == 0) {
      Group = e.Group;
      Code = e.Code;
      return true;
    }
    if (c < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return false;
}

// The table is ordered by name, not by code, so this goes through it from the front and the first
// listed name wins: group 0, code 244 gives "Avg", which stands before "Mean". Moving entries can
// therefore change the listing. An unknown pair leaves Name empty.
void NameOfCode(Byte Group, Byte Code, std::string& Name) {
  Name.clear();
  for (const TVmxNameEntry& e : NameTable) {
    if (e.Group == Group && e.Code == Code && e.Kind == NameKindListed) {
      Name = e.Name;
      return;
    }
  }
}

// Returns the first entry with this pair. Group 0, code 218 has four entries, and only the first,
// of kind 1, is ever returned here; the others can be reached through their entry numbers. The
// result is 1-based and goes straight into the Help functions, which accept the -1 as well.
Integer FindHelpEntry(Byte Group, Byte Code) {
  for (int i = 0; i < HelpTableCount; ++i)
    if (HelpTable[i].Group == Group && HelpTable[i].Code == Code) return i + 1;
  return -1;
}

// No table entry has kind 0, so 0 tells a caller that the entry number was not valid.
Byte HelpKind(Integer Entry) { return HelpEntryValid(Entry) ? HelpTable[Entry - 1].Kind : 0; }

// The first letter stands for the result and the others for the arguments: "R S S" returns a
// number from two texts. An invalid number and an entry without a signature both give an empty
// text.
void HelpSignature(Integer Entry, std::string& S) {
  S = HelpEntryValid(Entry) ? HelpTable[Entry - 1].Signature : "";
}

// Arguments beyond this number are optional. Entry "S R R R S S" with a minimum of 1 has five
// arguments, four of which may be left out. Since 0 is also the answer for an invalid entry,
// HelpKind is the way to tell the cases apart.
Byte HelpMinArgs(Integer Entry) { return HelpEntryValid(Entry) ? HelpTable[Entry - 1].MinArgs : 0; }

// Many entries have no description, so an empty text does not mean that the entry number was
// invalid.
void HelpDescription(Integer Entry, std::string& S) {
  S = HelpEntryValid(Entry) ? HelpTable[Entry - 1].Description : "";
}

// Codes from 1000 up all name objects, just as 32 does. Any other code without a case, such as 999
// or a negative one, gives the unknown text, so S is set on every path.
void TypeName(SmallInt TypeCode, std::string& S) {
  switch (TypeCode) {
    case 1: S = "String"; return;
    case 3: S = "Real"; return;
    case 16: S = "Integer"; return;
    case 18: S = "WideString"; return;
    case 32: S = "Object"; return;
    default: S = TypeCode >= 1000 ? "Object" : "<Unknown type>"; return;
  }
}

// ---- Byte-code operands --------------------------------------------------------------------------

void AppendCountedStr(std::string& Code, std::string_view S) {
  // The length goes in front as four bytes, lowest first, whatever the byte order of the machine.
  // A text of 300 characters starts with 2C 01 00 00. ReadCountedStr expects exactly this layout.
  const std::uint32_t n = std::uint32_t(S.size());
  for (int i = 0; i < 4; ++i) Code.push_back(char((n >> (8 * i)) & 0xFF));
  Code.append(S);
}

// Pos must stand on the first of the four length bytes. On success it moves behind the text; on
// failure it is set one past the end, so that a caller looping over the code stops.
bool ReadCountedStr(std::string_view Code, Integer& Pos, std::string& S) {
  S.clear();
  const Integer len = Integer(Code.size());
  // Four length bytes must be left, so len - 3 is the last usable position. The signed type
  // matters: with fewer than four bytes the limit is zero or negative and every position is
  // refused, where an unsigned one would wrap.
  if (Pos < 1 || Pos > len - 3) {
    Pos = len + 1;
    return false;
  }
  std::uint32_t n = 0;
  // The cast to Byte comes first because char may be signed; a byte of 0x80 or more would
  // otherwise spread ones into the higher bits of the length.
  for (int i = 0; i < 4; ++i) n |= std::uint32_t(Byte(Code[std::size_t(Pos - 1 + i)])) << (8 * i);
  const std::size_t start = std::size_t(Pos - 1 + 4);
  const std::size_t avail = Code.size() - start;
  // The stored length is compared with what is left before it is added to Pos, so a huge value
  // cannot overflow the position. The part of the text that is there is still handed back along
  // with false.
  if (n > avail) {
    S.assign(Code.substr(start));
    Pos = len + 1;
    return false;
  }
  S.assign(Code.substr(start, n));
  // Four length bytes plus the text: from Pos 1 with 300 characters the next position is 305.
  Pos += 4 + Integer(n);
  return true;
}

// Pos stands on the operation byte itself, with three operand bytes behind it: the slot, then the
// field number with its low byte first. Operands 02 05 01 give slot 2 and field 261. On failure
// the outputs are zeroed and Pos stays where it was, unlike in ReadCountedStr.
bool DecodeFieldRef(std::string_view Code, Integer& Pos, Byte& Slot, SmallInt& FieldNo) {
  if (Pos < 1 || Pos > Integer(Code.size()) - 3) {
    Slot = 0;
    FieldNo = 0;
    return false;
  }
  const std::size_t p = std::size_t(Pos);  // 0-based index of the byte after the operation
  Slot = Byte(Code[p]);
  FieldNo = SmallInt(Word(Byte(Code[p + 1]) | (Word(Byte(Code[p + 2])) << 8)));
  Pos += 4;
  return true;
}

// Reads a number stored with its own operation byte: 67 is followed by one byte, 66 by two with
// the low byte first, so 66 followed by 2C 01 gives 300. Err is written only on failure and not
// cleared on success, so the caller has to set it beforehand.
Word ReadNumberOperand(std::string_view Code, Integer& Pos, SmallInt& Err) {
  const Integer len = Integer(Code.size());
  // Even the short form needs the operation and one more byte, which is why the last position is
  // refused too.
  if (Pos < 1 || Pos >= len) {
    Err = ErrExpressionIncomplete;
    return 0;
  }
  const Byte op = Byte(Code[std::size_t(Pos - 1)]);
  if (op == 67) {
    const Word v = Byte(Code[std::size_t(Pos)]);
    Pos += 2;
    return v;
  }
  if (op == 66) {
    // The long form needs two bytes behind the operation. Pos is left in place when they are
    // missing.
    if (Pos + 2 > len) {
      Err = ErrExpressionIncomplete;
      return 0;
    }
    const Word v = Word(Byte(Code[std::size_t(Pos)]) | (Word(Byte(Code[std::size_t(Pos + 1)])) << 8));
    Pos += 3;
    return v;
  }
  // Any other operation is no number operand. Neither Pos nor Err changes, so an unmoved Pos with
  // an unchanged Err is what sets this apart from a stored 0.
  return 0;
}

// ---- Text readers --------------------------------------------------------------------------------

void ShortStringToStr(std::string_view S, std::string& Result) { Result.assign(S); }

namespace {
// A template because the two public readers keep Pos in different integer types. Blanks are not
// skipped: if no digit stands at Pos, Value is 0 and Pos does not move past anything.
template <typename TPos>
void ReadNumberImpl(std::string_view S, TPos& Pos, Word& Value, Integer Limit) {
  Value = 0;
  if (Pos < 1) Pos = 1;
  const Integer len = Integer(S.size());
  // Limit is the largest value the type of Pos can hold. Stopping there keeps the increment from
  // wrapping a Word back to 0, which would make the loop start over.
  while (Integer(Pos) <= len && Integer(Pos) < Limit && IsDigitChar(S[std::size_t(Pos - 1)])) {
    // A digit is added only while the value is below 6500, so the largest result is 6499 * 10 + 9
    // = 64999 and the Word cannot overflow. From 6500 on further digits are passed over without
    // changing the value: "65001" gives 6500 with Pos behind the last digit.
    if (Value < 6500) Value = Word(Value * 10 + (S[std::size_t(Pos - 1)] - '0'));
    ++Pos;
  }
}
}  // namespace

void ReadNumberShort(std::string_view S, Word& Pos, Word& Value) { ReadNumberImpl(S, Pos, Value, 65535); }

void ReadNumber(std::string_view S, Integer& Pos, Word& Value) {
  ReadNumberImpl(S, Pos, Value, INT32_MAX);
}

// Takes the text from the first opening parenthesis to the first closing one after it, without
// counting nested pairs: "f(a(b)c)" gives "a(b". If nothing closes it, the rest of the text is
// taken; with no opening one the result is empty.
void TextInParentheses(std::string_view S, std::string& Result) {
  Result.clear();
  const std::size_t open = S.find('(');
  if (open == std::string_view::npos) return;
  const std::size_t close = S.find(')', open + 1);
  Result.assign(S.substr(open + 1, close == std::string_view::npos ? std::string_view::npos
                                                                    : close - open - 1));
}

void SkipBlanksShort(std::string_view S, Word& Pos) {
  // As Pos is a Word, the loop below also stops at 65535, before the increment could wrap to 0.
  if (Pos < 1) Pos = 1;
  while (Pos < 65535 && Pos <= S.size() && IsBlank(char16_t(S[Pos - 1]))) ++Pos;
}

// Pos and the return value differ when only blanks are left. For "ab  " from 3, Pos becomes 5, one
// past the end, while the result is 4, the last character. An empty text returns 0, which is no
// valid position, so callers must test for it before indexing.
Integer SkipBlanks(std::string_view S, Integer& Pos) {
  if (Pos < 1) Pos = 1;
  const Integer len = Integer(S.size());
  while (Pos <= len && IsBlank(char16_t(S[std::size_t(Pos - 1)]))) ++Pos;
  return Pos > len ? len : Pos;
}

// Follows the same rules as SkipBlanks for wide text. ReadIdentW and ScanToken ignore the return
// value and go by Pos, because only Pos shows that the end was reached.
Integer SkipBlanksW(std::u16string_view S, Integer& Pos) {
  if (Pos < 1) Pos = 1;
  const Integer len = Integer(S.size());
  while (Pos <= len && IsBlank(S[std::size_t(Pos - 1)])) ++Pos;
  return Pos > len ? len : Pos;
}

// Extra is one more character allowed inside an unquoted name. It is dropped at the end of the
// name unless it is an identifier character itself.
void ReadNameShort(std::string_view S, char Extra, Integer& Pos, std::string& Name) {
  ReadNameImpl<char>(S, Extra, Pos, Name, [](char c) { return IsIdentChar(c); });
}

void ReadNameW(std::u16string_view S, char16_t Extra, Integer& Pos, std::u16string& Name) {
  ReadNameImpl<char16_t>(S, Extra, Pos, Name, [](char16_t c) { return IsIdentCharW(c); });
}

// Stricter than ReadNameW: a quote does not open a name, a dot ends it unless passed as Extra, and
// the length is not cut. For "Tab.Feld" with another Extra the name is "Tab" and Pos stands on the
// dot.
void ReadIdentW(std::u16string_view S, char16_t Extra, Integer& Pos, std::u16string& Name) {
  Name.clear();
  SkipBlanksW(S, Pos);
  const Integer len = Integer(S.size());
  const Integer start = Pos;
  // The full character is tested here, not its low byte as in ScanToken, so the two can differ on
  // where a word ends when it has characters above U+00FF.
  while (Pos <= len && (IsIdentCharW(S[std::size_t(Pos - 1)]) || S[std::size_t(Pos - 1)] == Extra))
    ++Pos;
  if (Pos > start) Name.assign(S.substr(std::size_t(start - 1), std::size_t(Pos - start)));
  // As in the ReadName readers, Pos stays behind the dropped characters.
  DropTrailingNonIdent(Name, [](char16_t c) { return IsIdentCharW(c); });
}

// Besides identifier characters only the colon and the backslash belong to the word. A dot ends
// it: "C:\Dir\a.txt" gives "C:\Dir\a", with Pos on the dot, so the caller has to read an extension
// separately.
void ReadPathWord(std::u16string_view S, Word& Pos, std::u16string& PathWord) {
  PathWord.clear();
  if (Pos < 1) Pos = 1;
  const std::size_t len = S.size();
  while (Pos < 65535 && Pos <= len && IsBlank(S[Pos - 1])) ++Pos;
  // Taken after the blanks, so they are not part of the word. If nothing fits at this place, Pos
  // still equals start and PathWord stays empty.
  const Word start = Pos;
  while (Pos < 65535 && Pos <= len &&
         (IsIdentCharW(S[Pos - 1]) || S[Pos - 1] == u':' || S[Pos - 1] == u'\\'))
    ++Pos;
  if (Pos > start) PathWord.assign(S.substr(start - 1u, std::size_t(Pos - start)));
}

// ---- Scanner -------------------------------------------------------------------------------------

Byte ScanToken(std::u16string_view S, Integer& Pos, std::u16string& Token) {
  // Emptied before S is read, so S must not view the same string. On return Pos stands behind the
  // token, including the closing quote of a string.
  Token.clear();
  const Integer len = Integer(S.size());
  SkipBlanksW(S, Pos);
  // The end of the text has the same class as an unknown character. An empty Token tells them
  // apart, since an unknown character is returned as a token of length 1.
  if (Pos > len) return TokenOther;
  const Integer start = Pos;
  const char16_t full = S[std::size_t(Pos - 1)];
  // The low byte decides the class, while the full character is kept for finding the matching
  // quote.
  const char16_t c = LowByte(full);
  auto at = [&](Integer p) { return LowByte(S[std::size_t(p - 1)]); };
  // Copies from start up to the current Pos, so Pos must already be behind the token when this is
  // called.
  auto take = [&]() { Token.assign(S.substr(std::size_t(start - 1), std::size_t(Pos - start))); };
  switch (c) {
    // Each of these is a token of its own. Because the dot is among them, ".5" is scanned as a dot
    // followed by the number 5.
    case u'!': case u'$': case u',': case u'.': case u':': case u';': case u'?':
      ++Pos;
      take();
      return TokenPunctuation;
    case u'"': case u'\'': {
      // Token receives the text without its quotes. A doubled quote is no escape: 'a''b' is
      // scanned as two strings, a and b. An unclosed string takes the rest of the text and has the
      // same class as a closed one.
      ++Pos;
      const Integer first = Pos;
      while (Pos <= len && S[std::size_t(Pos - 1)] != full) ++Pos;
      Token.assign(S.substr(std::size_t(first - 1), std::size_t(Pos - first)));
      if (Pos <= len) ++Pos;  // past the closing quote
      return TokenString;
    }
    default:
      break;
  }
  // The first character must be a letter, while the following ones may be anything IsIdentCharW
  // accepts. A dot ends the word, so "Tab.Feld" comes back as three tokens.
  if (IsLetterW(c)) {
    ++Pos;
    while (Pos <= len && IsIdentCharW(at(Pos))) ++Pos;
    take();
    return TokenIdentifier;
  }
  // A sign starts a number wherever it stands, so "2-3" gives "2" and "-3", and a plus or minus
  // standing alone is classed as a number as well. Callers that need an operator have to look at
  // the token's first character.
  if (c == u'+' || c == u'-' || (c >= u'0' && c <= u'9')) {
    ++Pos;
    while (Pos <= len) {
      const char16_t d = at(Pos);
      // Dots, colons and underscores may follow, which keeps a time such as 12:30 in one token.
      // The form is not checked: "1.2.3" is one token too, while "1e5" ends before the e.
      if (!((d >= u'0' && d <= u'9') || d == u'.' || d == u':' || d == u'_')) break;
      ++Pos;
    }
    take();
    return TokenNumber;
  }
  // Whatever is left is taken as a single character. Pos therefore moves on with every token,
  // which loops over a text rely on to come to an end.
  ++Pos;
  take();
  return TokenOther;
}

// For callers that need only the class and the new position.
Byte ScanToken(std::u16string_view S, Integer& Pos) {
  std::u16string token;
  return ScanToken(S, Pos, token);
}

void RenameIdentifier(std::string_view Text, std::string_view OldName, std::string_view NewName,
                      std::string& Result) {
  // Windows-1252 maps every byte to one UTF-16 unit, so positions in the wide form are positions
  // in Text as well.
  const std::u16string wide = Cp1252ToUtf16(Text);
  // Both sides are compared in wide form and character by character, so upper and lower case must
  // match. An old name that the scanner would not return as one identifier, such as one with a
  // dot, matches nothing.
  const std::u16string oldWide = Cp1252ToUtf16(OldName);
  const Integer len = Integer(wide.size());
  std::u16string token;
  Integer pos = 1;
  // Every round appends exactly the part of Text between start and pos, or its replacement, so
  // nothing is lost or copied twice. Result is added to rather than cleared, and it must not be
  // the string that Text views.
  while (pos <= len) {
    const Integer start = pos;
    const Byte cls = ScanToken(wide, pos, token);
    if (pos <= start) pos = start + 1;  // cannot happen; guards against a stuck scan
    // Strings have a class of their own, so a name inside quotes is left alone: renaming a to xy
    // turns "a + 'a' a" into "xy + 'a' xy".
    if (cls == TokenIdentifier && token == oldWide) {
      // An identifier ends right at pos, so going back by its length finds its first character.
      // For "  ab" from 1, pos is 5 and the token starts at 3; the two blanks before it are copied
      // first.
      const Integer tokenStart = pos - Integer(token.size());
      Result.append(Text.substr(std::size_t(start - 1), std::size_t(tokenStart - start)));
      Result.append(NewName);
    } else {
      // Copied from Text and not from the token, which lacks the blanks before it and, for a
      // string, the quotes. Blanks at the end of the text arrive here as well, with an empty
      // token.
      Result.append(Text.substr(std::size_t(start - 1), std::size_t(pos - start)));
    }
  }
}
