// The library's record search by field value: moves a data set to the first record (from the
// start, or after the current record) whose field equals, begins with or contains a text,
// optionally ignoring case.
#pragma once

#include <string>

#include "framework/rtl/Types.h"

class TDataSet;
class TField;
class IxqCellRichEdit;

// Match types: 0 exact, 1 partial at the start, 2 partial anywhere.
// True when a matching record is current afterwards; when nothing matches the data set is back on
// the record that was current before. An unknown field shows "Field <name> not found." and answers
// False. Exceptions of the data set pass through after the search has cleaned up.
bool FindMatch(bool FromBeginning, TDataSet* DataSet, const std::string& FieldName, const std::string& SearchText,
               Byte MatchType, bool CaseSensitive, bool UseLocate);
// Value against a search text (the caller upper-cases the search text when not case-sensitive).
bool MatchValue(const std::string& Value, const std::string& Search, Byte MatchType, bool CaseSensitive);
// A memo field's text (through RichEdit, when given, for rich text) against a search text.
bool MatchMemo(TField* Field, IxqCellRichEdit* RichEdit, const std::string& Search, Byte MatchType,
               bool CaseSensitive);
