// Keyword (full-text) index over the text of a table's records, and the search over it.
//
// The index lives in two ordinary tables that the application defines:
//   - the keyword table: column 1 the word (String or WideString, cut to the column's length), an
//     auto-increment column holding the word's key id, and optionally column 2, a SmallInt count of
//     the records containing the word (used when the table has more than two columns and column 2
//     is SmallInt). Index 1 is ordered by the word.
//   - the relation table, an n:m link table (".rel"): each record starts with two 4-byte link
//     columns without null markers, column 1 the data record's auto-increment value (0 when the
//     data table has none), column 2 the key id. Index 1 is keyed by column 1; index 2 is the
//     linked-record index: relation record number, key id, data record number and, when a tag
//     column is given, a 16-bit tag (14 bytes).
// With option 4 both tables keep no data records: the relation table's entries are the keys of its
// index 2 and, when index 1 of the keyword table holds the whole word and the id
// (KeywordIndexCoversRecord), the keywords are the keys of that index. Both tables are then stored
// as index-only tables (record count -1).
//
// Options (bit set): 1 keep existing keywords and their ids, 2 add no new keywords, 4 index-only
// storage, 8 the texts are HTML (tags skipped, entities decoded), 16 do not scan records, only
// rewrite the keyword table from the loaded keywords.
//
// Locks: the scans take the write locks of the keyword and relation tables and the read lock of
// the data table for their whole run; a refused lock answers -103 with no table changed. The
// search takes read locks while it reads.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/VmxBitArray.h"
#include "engine/storage/VmxRelationList.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/Types.h"

constexpr Integer ftKeepKeywords = 1;
constexpr Integer ftNoNewKeywords = 2;
constexpr Integer ftIndexOnly = 4;
constexpr Integer ftHtml = 8;
constexpr Integer ftNoScan = 16;

// Search errors.
constexpr Integer ftErrNoAutoInc = -201;        // keyword table without auto-increment column
constexpr Integer ftErrBadRelation = -202;      // a relation table that is invalid or no link table
constexpr Integer ftErrMissingBracket = -203;   // "(" without ")"
constexpr Integer ftErrTrailingText = -204;     // text left after the condition

constexpr int FullTextRelationTables = 10;
using TFullTextRelations = std::array<TRelationHandle, FullTextRelationTables>;

// (Current, Total)
using TFullTextProgress = std::function<void(Integer Current, Integer Total)>;

// Follows a path of Link columns for a compiled column list entry: Steps are (slot, field number)
// pairs of the session SessionNo; the last pair names the table and field to read. The hook leaves
// the reached table positioned on the record found and answers its slot (0 when the path cannot be
// followed); FullTextLinkPathDone restores the reached table's state afterwards. Installed by the
// session layer; without it such entries read nothing.
struct TFullTextPathStep {
  Byte Slot = 0;
  SmallInt FieldNo = 0;
};
using TFullTextLinkPath = Byte (*)(Word SessionNo, const std::vector<TFullTextPathStep>& Steps);
extern TFullTextLinkPath FullTextLinkPathHook;

// Builds the whole index of Table: the relation table is emptied and refilled, the keyword table
// rewritten. Fields and ExcludeFields are compiled column lists (see VmxFullText.cpp). MemoryLimit
// 0 means 1000000 (16 per collected reference); MaxRecords below 1 means unlimited: a word found in
// MaxRecords or more records is not indexed. TagField names a SmallInt column whose value is stored
// with each reference (ignored for any other column). Answers the number of relation entries
// written, or -103.
Integer FullTextScanRecords(TRelationHandle Table, const std::string& Fields, TRelationHandle RelationTable,
                            const TFullTextProgress& Progress, const std::string& ExcludeFields,
                            Integer MemoryLimit, Integer Options, Integer Reserved, const TStringList* StopWords,
                            Integer MaxRecords, SmallInt TagField, const std::string& WordChars,
                            TRelationHandle KeywordTable);

// Adds the current record of Table to the index (older entries of the record stay). 0 or -103.
Integer FullTextScanRecord(TRelationHandle Table, const std::string& Fields, TRelationHandle RelationTable,
                           Integer Reserved1, Integer Reserved2, Integer Options, Integer Reserved3,
                           const TStringList* StopWords, Integer MaxRecords, SmallInt TagField,
                           const std::string& WordChars, TRelationHandle KeywordTable);

// Evaluates Condition (word patterns with "*" and "?", AND ",", OR "+", NOT "-", AND NOT ",-",
// brackets; Operators of exactly three characters replace AND, OR and NOT) into Bits, one bit per
// data record number. A non-zero Tag accepts only references whose tag shares a bit with it.
// Answers the number of set bits, or -201..-204.
Integer FullTextSearch(TRelationHandle Table, TRelationHandle KeywordTable, const std::u16string& Condition,
                       TVmxBitArray& Bits, SmallInt Tag, const TFullTextRelations& RelationTables,
                       const std::string& Operators, const std::string& WordChars);

// The table's marks become the records matching Condition. 0 or -201..-204.
SmallInt FullTextMarkTable(TRelationHandle Table, TRelationHandle KeywordTable, const std::u16string& Condition,
                           SmallInt Tag, const TFullTextRelations& RelationTables, const std::string& Operators,
                           const std::string& WordChars);

// True when index 1 of the keyword table is keyed by the whole word column followed by the
// auto-increment column, so that a keyword record can be rebuilt from its key alone.
bool KeywordIndexCoversRecord(TRelationHandle KeywordTable);

// Sorted list of the words of a text file, one a line (lines up to 255 characters), duplicates
// ignored, compared without regard to case. An empty name or an unreadable file gives an empty list.
std::unique_ptr<TStringList> LoadWordList(const std::string& FileName);

// Removes HTML tags ("<" up to and including the next ">", or to the end) and decodes entities
// ("&name;"; an unknown name stays as it was written). The result passes through the 8-bit code page.
void HtmlToPlainText(std::u16string& Text);

// Converts every line of the memo in Column of Table's current record with HtmlToPlainText and
// rewrites the memo and the record when a line changed. 0, or the engine error of the write.
Integer MemoHtmlToPlainText(TRelationHandle Table, int Column);

// The character of an HTML entity name (without "&" and ";"); "?" for an unknown name.
Byte HtmlEntityToChar(const std::string& Name);
