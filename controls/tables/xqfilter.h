// Text filter conditions for the library's own data sets: a scanner and recursive-descent parser
// that build a condition tree, a compiler that writes the tree as the database layer's
// filter-expression block, and the installation of expression and callback filters on a data set.
//
// The language: comparisons (<, <>, <=, >=, =, >) of a field name with a constant, joined by AND and
// OR (any case, left to right), with parentheses. A name runs on over blanks ("City = New York"
// compares with the text New York) but ends before a blank-separated AND or OR; a constant in
// double quotes has no escape, so it cannot hold a double quote. The field on the left of each
// operator types the constant on its right. A condition with anything left after a complete
// expression is refused, as is one whose names and constants need more than 1000 literal bytes or
// which has a text constant longer than 255 characters.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/dataset/DBTables.h"
#include "framework/rtl/Types.h"

class TDataSet;

// One node of the condition tree; it owns its two children.
struct TNode {
  // 0 comparison, 1 logical (AND, OR), 2 arithmetic, 3 operand.
  Integer NodeKind = 3;
  // Operands: 0 field reference, 1 string, 2 float, 3 time stamp, 4 date, 5 time, 6 Boolean,
  // 7 32-bit integer, 8 BCD, 9 16-bit integer.
  Integer OperandType = 0;
  Integer BcdScale = 0;
  std::string TokenText;
  Integer NodeOffset = 0;
  TNode* LeftChild = nullptr;
  TNode* RightChild = nullptr;

  TNode() = default;
  TNode(const TNode&) = delete;
  TNode& operator=(const TNode&) = delete;
  ~TNode() {
    delete LeftChild;
    delete RightChild;
  }
};

// The size of a block: 14 bytes per node, the header and 1000 literal bytes.
constexpr Integer FilterLiteralRoom = 1000;

// Parses Text against the fields of Table and compiles it: the filter-expression block, or nothing
// when the text does not parse (a name on the left of an operator that is no field of Table has
// shown its warning). A constant that does not convert to its field's type raises the framework's
// conversion error.
std::optional<std::vector<Byte>> ParseFilterText(const std::string& Text, TDataSet* Table);

// Installs (non-empty Text) or removes (empty Text) the expression filter of a table; False when the
// text does not parse (the filter in force stays, with its handle) or the layer refuses the filter
// (the old one is gone and FilterHandle is 0). A table that is neither active nor being opened only
// has its handle cleared.
bool ApplyTableFilter(const std::string& Text, TTable* Table, hDBIFilter& FilterHandle, bool Opening);

// Deactivates and drops the filter FilterHandle names on the data set, and clears the handle.
void DropFilter(TDataSet* DataSet, hDBIFilter& FilterHandle);

// Replaces the data set's callback filter by Callback (none: the filter goes); False when it cannot
// be installed.
bool InstallFilterCallback(const pfDBIFilter& Callback, TDataSet* DataSet, hDBIFilter& FilterHandle);
