// The syntax tree of the engine's SQL dialect and its two renderings.
//
// The SQL layer evaluates nothing itself. The grammar builds a tree of the node classes below; the
// owning command resolves column types, coerces literals to them and takes parameter values; then
// every condition, computed column, ordering key and assignment is rendered as text of the native
// expression language and handed to its compiler. A second rendering writes the tree back as SQL
// text, for messages and for the null test of comparisons with unset parameters.
//
// Chains are right-recursive: a node holds its first element and, when an operator follows, the
// operator flag and the rest of the chain in Next. Renderings write chains out flat, left to right,
// so the native language's own precedence applies ("a - b - c" stays "$a - $b - $c").
//
// Every node owns its children. Texts of values, renderings and tokens are wide (UTF-16); names of
// tables, aliases and parameters are 8-bit Windows-1252.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/rtl/Exceptions.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

// ---- Exceptions ----------------------------------------------------------------------------------
// A syntax error: engine error ErrorNumber at Row/Column of the statement text. Message:
// "SQL syntax error at row %d, column %d: " + the engine message formatted with Detail.
class ESqlParser : public Exception {
  FW_CLASS(ESqlParser, Exception)
 public:
  ESqlParser(Integer row, Integer column, Integer errorNumber, std::string detail,
             std::string nearText, Integer position);
  Integer Row = 0;
  Integer Column = 0;
  Integer ErrorNumber = 0;
  std::string Detail;
  std::string NearText;  // the line holding the offending token
  Integer Position = 0;  // column of the offending token

 protected:
  // For EVmxSqlUnexpectedToken, which writes its own message.
  ESqlParser(std::string message, Integer row, Integer column, Integer errorNumber,
             std::string detail, std::string nearText, Integer position);
};

// A token other than the one a rule needs (error 56). Detail names the expected token. Message:
// "\"%s\" expected at row %d, column %d.\r\n\"%s\" found".
class EVmxSqlUnexpectedToken : public ESqlParser {
  FW_CLASS(EVmxSqlUnexpectedToken, ESqlParser)
 public:
  EVmxSqlUnexpectedToken(std::string expected, Integer row, Integer column, std::string foundText,
                         std::string nearText);
  std::string FoundText;
};

// A semantic error of the tree or a command: message = engine message ErrorNumber with Detail.
class ESqlCommand : public Exception {
  FW_CLASS(ESqlCommand, Exception)
 public:
  ESqlCommand(Integer errorNumber, std::string detail);
  Integer ErrorNumber = 0;
  std::string Detail;
};

[[noreturn]] void RaiseSqlCommandError(Integer ErrorNumber, std::string_view Detail);

// Literal types of factors are engine field type codes; NULL has its own.
constexpr Byte SqlNullType = 255;

class TVmxSqlExpression;
class TSqlFactor;

// What a factor asks of the command that owns it.
using TSqlGetColumnType = std::function<void(const std::string& Name, Byte& DataType)>;
using TSqlGetColumnRef = std::function<void(const std::string& Name, std::string& Text)>;
using TSqlUseLocalFormats = std::function<bool()>;

// ---- Functions -----------------------------------------------------------------------------------
class TSqlFunction : public TObject {
  FW_CLASS(TSqlFunction, TObject)
 public:
  ~TSqlFunction() override;
  std::vector<std::unique_ptr<TVmxSqlExpression>> Args;
  Byte ResultType = 0;

  virtual void ResolveType() = 0;
  virtual std::u16string GetNativeText() const = 0;
  virtual std::u16string GetSqlText() const = 0;

  void AddArgument(std::unique_ptr<TVmxSqlExpression> Expression);
  // Arguments the grammar reads for a standard function without a syntax of its own.
  Integer ArgumentCount() const { return 1; }
  void ClearParams();
  void SetParam(const std::string& Name, std::u16string_view Value, Byte DataType, Integer Size);
  void GetTableNames(std::vector<std::string>& Names) const;
  void ReplaceQualifier(const std::string& Alias, const std::string& Table);
};

// Function ids of the standard functions (the grammar's lookup numbers; 8 and 18 turn into the
// field or trim kind, 22 is rejected).
constexpr Byte sqlfMax = 1, sqlfMin = 2, sqlfAvg = 3, sqlfSum = 4, sqlfCount = 5, sqlfUpper = 6,
               sqlfLower = 7, sqlfExtract = 8, sqlfYear = 9, sqlfMonth = 10, sqlfDay = 11,
               sqlfWeekdayName = 12, sqlfHour = 13, sqlfMinute = 14, sqlfSecond = 15,
               sqlfWeek = 16, sqlfSubstring = 17, sqlfTrim = 18, sqlfTrimBoth = 19,
               sqlfTrimLeading = 20, sqlfTrimTrailing = 21, sqlfCast = 22, sqlfLen = 23,
               sqlfSin = 24, sqlfCos = 25, sqlfAtan = 26, sqlfExp = 27, sqlfSqrt = 28;

class TSqlStdFunction : public TSqlFunction {
  FW_CLASS(TSqlStdFunction, TSqlFunction)
 public:
  Byte FunctionId = 0;
  void ResolveType() override;
  std::u16string GetNativeText() const override;
  std::u16string GetSqlText() const override;
};

// A native-language function called with SQL syntax, identified by its name-table entry.
class TSqlEasyFunction : public TSqlFunction {
  FW_CLASS(TSqlEasyFunction, TSqlFunction)
 public:
  Word NameGroup = 0;
  Word NameCode = 0;
  void ResolveType() override;
  std::u16string GetNativeText() const override;
  std::u16string GetSqlText() const override;
};

// ---- Expressions ---------------------------------------------------------------------------------
// One operand: a parenthesised sub-expression, a function call, a value (literal, or parameter
// when ParamName is set) or a column reference (IsValue false, Text the column name, qualified
// as "Table.Column" when written so).
class TSqlFactor : public TObject {
  FW_CLASS(TSqlFactor, TObject)
 public:
  ~TSqlFactor() override;
  Byte Sign = 0;  // 0 none, 1 minus, 2 plus
  bool IsValue = false;
  std::u16string Text;
  std::string BinaryValue;  // memo or blob parameter value given as bytes
  std::string ParamName;
  std::unique_ptr<TVmxSqlExpression> SubExpression;
  std::unique_ptr<TSqlFunction> Func;
  Byte DataType = 0;
  TSqlGetColumnType OnGetColumnType;
  TSqlGetColumnRef OnGetColumnRef;
  TSqlUseLocalFormats OnUseLocalFormats;

  bool HasParam() const { return !ParamName.empty(); }
  bool IsColumn() const { return !Func && Sign == 0 && !IsValue && !SubExpression; }
  bool IsAggregate() const;
  void ResolveType();
  // Coerces a value to a column type (raises ESqlCommand 46, 137, 140 or 158).
  void ConvertLiteral(Byte Type);
  void ClearParams();
  void SetParam(const std::string& Name, std::u16string_view Value, Byte DataType, Integer Size);
  std::u16string GetValueText() const;
  std::string GetValueBytes() const;
  std::u16string GetSqlText() const;
  std::u16string GetNativeText() const;
  // LIKE patterns: string values get their SQL wildcards turned into the native ones.
  std::u16string GetNativeText(bool LikePattern) const;
  void GetTableNames(std::vector<std::string>& Names) const;
  // Column references starting with Alias + "." get Table + "." instead (case-insensitive).
  void ReplaceQualifier(const std::string& Alias, const std::string& Table);
};

class TSqlTerm : public TObject {
  FW_CLASS(TSqlTerm, TObject)
 public:
  ~TSqlTerm() override;
  std::unique_ptr<TSqlFactor> Factor;
  std::unique_ptr<TSqlTerm> Next;
  bool IsMultiply = false;
  Byte DataType = 0;

  bool IsColumn() const { return !Next && Factor && Factor->IsColumn(); }
  bool IsAggregate() const { return Factor && Factor->IsAggregate(); }
  void ResolveType();
  void ClearParams();
  void SetParam(const std::string& Name, std::u16string_view Value, Byte DataType, Integer Size);
  std::u16string GetSqlText() const;
  std::u16string GetNativeText(bool LikePattern = false) const;
  void GetTableNames(std::vector<std::string>& Names) const;
  void ReplaceQualifier(const std::string& Alias, const std::string& Table);
};

class TVmxSqlExpression : public TObject {
  FW_CLASS(TVmxSqlExpression, TObject)
 public:
  ~TVmxSqlExpression() override;
  std::unique_ptr<TSqlTerm> Term;
  std::unique_ptr<TVmxSqlExpression> Next;
  bool IsMinus = false;
  Byte DataType = 0;

  bool IsColumn() const { return !Next && Term && Term->IsColumn(); }
  bool IsConstant() const;
  bool IsAggregate() const { return Term && Term->IsAggregate(); }
  // The single factor of a constant expression; nil otherwise.
  TSqlFactor* ConstantFactor() const;
  void ResolveType();
  void ClearParams();
  void SetParam(const std::string& Name, std::u16string_view Value, Byte DataType, Integer Size);
  std::u16string GetValueText() const;
  std::string GetValueBytes() const;
  std::u16string GetSqlText() const;
  std::u16string GetNativeText(bool LikePattern = false) const;
  // Comma text of the distinct table qualifiers used, sorted.
  std::string GetTableNames() const;
  void GetTableNames(std::vector<std::string>& Names) const;
  void ReplaceQualifier(const std::string& Alias, const std::string& Table);
};

// The list of IN (...).
class TVmxSqlValueSet : public TObject {
  FW_CLASS(TVmxSqlValueSet, TObject)
 public:
  std::vector<std::unique_ptr<TVmxSqlExpression>> Items;
  void Add(std::unique_ptr<TVmxSqlExpression> Expression);
  Integer Count() const { return Integer(Items.size()); }
  TVmxSqlExpression* Item(Integer Index) const { return Items.at(std::size_t(Index)).get(); }
  std::u16string GetNativeText() const;
  std::u16string GetSqlText() const;
  void ClearParams();
  void SetParam(const std::string& Name, std::u16string_view Value, Byte DataType, Integer Size);
};

class TVmxSqlSearchCondition;

// One predicate. Forms by the fields set: Condition (parenthesised); Left and Right (comparison with
// "=", ">", "<", ">=", "<=", "<>", "HAS", or "LIKE"); Left, Low and Right ("BETWEEN"); Left and
// ValueSet ("IN"); Left alone ("IS NULL", "IS NOT NULL").
class TSqlBooleanFactor : public TObject {
  FW_CLASS(TSqlBooleanFactor, TObject)
 public:
  ~TSqlBooleanFactor() override;
  bool IsNegated = false;
  std::unique_ptr<TVmxSqlExpression> Left;
  std::string Operator;
  std::unique_ptr<TVmxSqlExpression> Right;
  std::unique_ptr<TVmxSqlExpression> Low;
  std::unique_ptr<TVmxSqlValueSet> ValueSet;
  std::unique_ptr<TVmxSqlSearchCondition> Condition;

  void ResolveTypes();
  void ClearParams();
  void SetParam(const std::string& Name, std::u16string_view Value, Byte DataType, Integer Size);
  void Simplify();
  std::u16string GetSqlText() const;
  std::u16string GetNativeText() const;
  void ReplaceQualifier(const std::string& Alias, const std::string& Table);
};

class TSqlBooleanTerm : public TObject {
  FW_CLASS(TSqlBooleanTerm, TObject)
 public:
  ~TSqlBooleanTerm() override;
  std::unique_ptr<TSqlBooleanFactor> Factor;
  std::unique_ptr<TSqlBooleanTerm> Next;

  void ResolveTypes();
  void ClearParams();
  void SetParam(const std::string& Name, std::u16string_view Value, Byte DataType, Integer Size);
  void Simplify();
  // Unlinks and frees Factor; true when the chain became empty.
  bool RemoveFactor(TSqlBooleanFactor* Factor);
  std::u16string GetSqlText() const;
  std::u16string GetNativeText() const;
  void ReplaceQualifier(const std::string& Alias, const std::string& Table);
};

class TVmxSqlSearchCondition : public TObject {
  FW_CLASS(TVmxSqlSearchCondition, TObject)
 public:
  ~TVmxSqlSearchCondition() override;
  std::unique_ptr<TSqlBooleanTerm> Term;
  std::unique_ptr<TVmxSqlSearchCondition> Next;

  void ResolveTypes();
  void ClearParams();
  void SetParam(const std::string& Name, std::u16string_view Value, Byte DataType, Integer Size);
  void Simplify();
  bool RemoveFactor(TSqlBooleanFactor* Factor);
  std::u16string GetSqlText() const;
  std::u16string GetNativeText() const;
  void ReplaceQualifier(const std::string& Alias, const std::string& Table);
};

// ---- Statement-level nodes -----------------------------------------------------------------------
// An ORDER BY, GROUP BY or CREATE INDEX item.
class TSqlSortSpecification : public TObject {
  FW_CLASS(TSqlSortSpecification, TObject)
 public:
  std::string ColumnName;
  bool Ascending = true;
  // "-" when descending, then "$" + ColumnName.
  std::u16string GetKeyText() const;
};

// A FROM item: a table (leaf) or a join of two references.
class TVmxSqlTableReference : public TObject {
  FW_CLASS(TVmxSqlTableReference, TObject)
 public:
  ~TVmxSqlTableReference() override;
  bool IsJoin = false;
  std::string TableName;
  Byte JoinKind = 0;  // 1 inner, 2 left, 3 right, 4 full
  std::unique_ptr<TVmxSqlTableReference> LeftRef;
  std::unique_ptr<TVmxSqlTableReference> RightRef;
  std::unique_ptr<TSqlBooleanFactor> OnCondition;
  std::string Alias;
  std::string OpenName;

  // Depth-first, left before right: the leaf number Index (from 0) counted with Counter.
  TVmxSqlTableReference* FindLeaf(Integer Index, Integer& Counter);
  std::string GetOpenName() const;
  // The leaves, left to right, each quoted in double quotes, joined by ",".
  std::string GetOpenNames() const;
  std::string GetAliases() const;
  std::string GetTableNames() const;
  // The join description the SELECT executor reads (raises ESqlCommand 56 or 151).
  std::u16string GetJoinText() const;
  void ReplaceQualifier(const std::string& Alias, const std::string& Table);
};

class TVmxSqlFullTextSearchCondition : public TObject {
  FW_CLASS(TVmxSqlFullTextSearchCondition, TObject)
 public:
  std::string Value;   // the search words
  std::string Target;  // the Relation field that leads to the keyword table
  std::u16string GetNativeText() const;
};

// ---- Helpers shared with the commands and the grammar --------------------------------------------
std::u16string SqlWide(std::string_view S);       // Windows-1252 to UTF-16
std::string SqlNarrow(std::u16string_view S);     // UTF-16 to Windows-1252
// Case-insensitive replacement of every occurrence of Old in S.
std::string ReplaceTextAll(std::string_view S, std::string_view Old, std::string_view New);
