// The reader of the engine's SQL dialect (VexmarSQL): a hand-written scanner feeding a
// recursive-descent parser. One object per parse.
//
// The scanner turns the statement text (UTF-16) into tokens identified by small numbers, which are
// alphabetical by the token's internal name and shared by the scanner, the grammar and the error
// texts. Every syntax error is an exception (ESqlParser or EVmxSqlUnexpectedToken) carrying the row
// and column of the offending token; nothing is returned on failure, and the command being built is
// freed as the exception unwinds.
//
// Dialect notes that surprise readers used to other SQL: "x" in double quotes is a string, not a
// name; "--" is not a comment ("//" and "/* */" are); "||" is parsed as "+"; a parenthesis at the
// start of a predicate always opens a condition; NUMERIC means NULL.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/sql/VmxSqlCommands.h"
#include "engine/sql/VmxSqlTree.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

class TVmxSession;

using TSqlToken = Byte;

// Keywords.
constexpr TSqlToken stAdd = 0, stAlter = 1, stAnd = 2, stAs = 3, stAsc = 4, stBetween = 6, stBy = 7,
                    stColumn = 8, stContaining = 10, stCreate = 11, stDat = 12, stDelete = 14,
                    stDesc = 15, stDistinct = 16, stDrop = 19, stFalse = 25, stFor = 26,
                    stFrom = 27, stFull = 28, stGroup = 29, stHas = 31, stHaving = 32, stIn = 34,
                    stIndex = 35, stInner = 36, stInsert = 37, stInto = 38, stIs = 39, stJoin = 40,
                    stKey = 41, stLanguage = 42, stLeft = 44, stLevel = 46, stLike = 47,
                    stModify = 49, stNot = 50, stNull = 52, stOn = 54, stOr = 55, stOrder = 56,
                    stOuter = 57, stPassword = 59, stPrecision = 62, stRename = 64, stRight = 65,
                    stSelect = 67, stSet = 69, stTable = 71, stTo = 72, stTrue = 73, stUnique = 74,
                    stUpdate = 75, stValues = 76, stWhere = 77;
// Punctuation and operators.
constexpr TSqlToken stLParen = 43, stRParen = 66, stComma = 9, stSemicolon = 68, stStar = 5,
                    stDot = 18, stEqual = 21, stNotEqual = 51, stPlus = 61, stMinus = 48,
                    stSlash = 17, stBang = 24, stGreater = 30, stGreaterEqual = 22, stLess = 45,
                    stLessEqual = 23, stParam = 58, stBar = 60;
// Token classes.
constexpr TSqlToken stDataType = 13, stEnd = 20, stIdentifier = 33, stName = 63, stString = 70,
                    stNumber = 53;

class TSqlParser : public TObject {
  FW_CLASS(TSqlParser, TObject)
 public:
  bool LocalFormats = false;
  std::u16string Text;
  TVmxSqlCommand* CurrentCommand = nullptr;  // factors built meanwhile are bound to it
  Integer Position = 0;
  std::u16string TokenText;
  Integer TokenStart = 0;
  TSqlToken Token = 0;

  // ---- Scanner -----------------------------------------------------------------------------------
  void NextToken();
  Integer CurrentRow() const;
  Integer CurrentColumn() const;
  std::string CurrentLineText() const;
  static std::string TokenDisplayName(TSqlToken T);
  // 0 when the name is not in the table.
  static Byte FindColumnType(std::u16string_view Name);
  static Byte FindSqlFunction(std::u16string_view Name);
  void ExpectToken(TSqlToken Expected);
  void MatchToken(TSqlToken Expected);
  void ExpectNameToken();
  bool IsNameToken() const { return Token == stIdentifier || Token == stName || Token == stString; }
  [[noreturn]] void RaiseUnexpected(TSqlToken Expected);
  [[noreturn]] void RaiseUnexpectedText(const std::string& Expected);
  [[noreturn]] void RaiseError(Integer Number, const std::string& Detail);
  // The current number token as an integer from 0 to High; otherwise error 46.
  Integer TokenInteger(Integer High);

  // ---- Statements --------------------------------------------------------------------------------
  std::unique_ptr<TVmxSqlCommand> ParseFirst(TVmxSession* Session);
  // Nil at the end of the text.
  std::unique_ptr<TVmxSqlCommand> ParseNext(TVmxSession* Session);
  std::unique_ptr<TVmxSqlCommand> ParseStatement(TVmxSession* Session);
  std::unique_ptr<TVmxSqlSelectCommand> ParseSelect(TVmxSession* Session);
  std::unique_ptr<TVmxSqlInsertCommand> ParseInsert(TVmxSession* Session);
  std::unique_ptr<TVmxSqlUpdateCommand> ParseUpdate(TVmxSession* Session);
  std::unique_ptr<TVmxSqlDeleteCommand> ParseDelete(TVmxSession* Session);
  std::unique_ptr<TVmxSqlCreateTableCommand> ParseCreateTable(TVmxSession* Session);
  std::unique_ptr<TVmxSqlCreateIndexCommand> ParseCreateIndex(TVmxSession* Session, bool Unique);
  std::unique_ptr<TVmxSqlAlterTableCommand> ParseAlterTable(TVmxSession* Session);
  std::unique_ptr<TVmxSqlDropCommand> ParseDrop(TVmxSession* Session);

  std::unique_ptr<TVmxSqlTableReference> ParseTableReference();
  std::unique_ptr<TVmxSqlTableReference> ParseJoin(std::unique_ptr<TVmxSqlTableReference> Left);
  void ParseTableName(std::string& Name);
  void ParseDottedName(std::string& Name);
  std::unique_ptr<TSqlSortSpecification> ParseSortSpecification();
  std::unique_ptr<TVmxSqlFullTextSearchCondition> ParseFullTextCondition();
  std::unique_ptr<TVmxSqlColumnDefinition> ParseColumnDefinition();
  bool ParseTableOptions(SmallInt& Level, std::string& Password, Integer& Key,
                         std::string& LanguageDriver);

  // ---- Expressions and conditions ----------------------------------------------------------------
  std::unique_ptr<TVmxSqlSearchCondition> ParseSearchCondition();
  std::unique_ptr<TSqlBooleanTerm> ParseBooleanTerm();
  std::unique_ptr<TSqlBooleanFactor> ParseBooleanFactor();
  std::unique_ptr<TVmxSqlValueSet> ParseValueSet();
  std::unique_ptr<TVmxSqlExpression> ParseExpression();
  std::unique_ptr<TSqlTerm> ParseTerm();
  std::unique_ptr<TSqlFactor> ParseFactor();
  std::unique_ptr<TSqlStdFunction> ParseStdFunction();
  std::unique_ptr<TSqlStdFunction> ParseExtract();
  std::unique_ptr<TSqlStdFunction> ParseSubstring();
  std::unique_ptr<TSqlStdFunction> ParseTrim();
  std::unique_ptr<TSqlEasyFunction> ParseEasyFunction();
  // A native function usable in SQL: a function of the help table with a result.
  static bool FindNativeFunction(std::u16string_view Name, Word& Group, Word& Code);

 private:
  std::string TokenNarrow() const;
  std::unique_ptr<TSqlFactor> NewFactor();
  // Nesting of conditions and expressions; deep nesting is an error, not a stack overflow.
  Integer Depth = 0;
  struct TDepthGuard;
};
