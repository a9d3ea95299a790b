/*
 * Gives the nodes of a parsed SQL statement their behaviour: taking parameter values, working out
 * types, and writing themselves back as SQL or as the engine's native expression language. Calls
 * run down the tree, from a search condition (OR) through its terms (AND) and boolean factors to
 * expressions, arithmetic terms and factors, where columns, literals, parameters and functions
 * sit. The factor's Text, DataType and IsValue are the state the passes share. Parameters must be
 * set before types are resolved, and types resolved before native text is asked for, because
 * resolving rewrites literals in place and the type decides the quoting.
 */
#include "engine/sql/VmxSqlTree.h"

#include <algorithm>
#include <cmath>

#include "engine/language/VmxParse.h"
#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxStrings.h"
#include "framework/os/CodePage.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/FloatConv.h"
#include "framework/rtl/FormatSettings.h"
#include "framework/rtl/SysUtils.h"

// ---- Exceptions ----------------------------------------------------------------------------------
namespace {
std::string SyntaxMessage(Integer Row, Integer Column, Integer Number, const std::string& Detail) {
  return "SQL syntax error at row " + IntToStr(Row) + ", column " + IntToStr(Column) + ": " +
         FormatEngineError(Number, Detail);
}
}  // namespace

// The base class is built first, so SyntaxMessage still reads detail before the member initialiser
// moves it away.
ESqlParser::ESqlParser(Integer row, Integer column, Integer errorNumber, std::string detail,
                       std::string nearText, Integer position)
    : Exception(SyntaxMessage(row, column, errorNumber, detail)),
      Row(row),
      Column(column),
      ErrorNumber(errorNumber),
      Detail(std::move(detail)),
      NearText(std::move(nearText)),
      Position(position) {}

// Takes a finished message, for derived errors that word their own text. Number, detail and place
// are still stored, so a handler can read them without parsing the message.
ESqlParser::ESqlParser(std::string message, Integer row, Integer column, Integer errorNumber,
                       std::string detail, std::string nearText, Integer position)
    : Exception(std::move(message)),
      Row(row),
      Column(column),
      ErrorNumber(errorNumber),
      Detail(std::move(detail)),
      NearText(std::move(nearText)),
      Position(position) {}

// The message copies expected and foundText while the base is being built; FoundText takes over
// its parameter afterwards. The expected token also becomes Detail, under error number 56.
EVmxSqlUnexpectedToken::EVmxSqlUnexpectedToken(std::string expected, Integer row, Integer column,
                                               std::string foundText, std::string nearText)
    : ESqlParser("\"" + expected + "\" expected at row " + IntToStr(row) + ", column " +
                     IntToStr(column) + ".\r\n\"" + foundText + "\" found",
                 row, column, 56, expected, std::move(nearText), column),
      FoundText(std::move(foundText)) {}

ESqlCommand::ESqlCommand(Integer errorNumber, std::string detail)
    : Exception(FormatEngineError(errorNumber, detail)),
      ErrorNumber(errorNumber),
      Detail(std::move(detail)) {}

// The detail is copied into a string of its own, so the exception does not depend on the buffer
// behind the view once the stack unwinds.
void RaiseSqlCommandError(Integer ErrorNumber, std::string_view Detail) {
  throw ESqlCommand(ErrorNumber, std::string(Detail));
}

// ---- Helpers -------------------------------------------------------------------------------------
std::u16string SqlWide(std::string_view S) { return Cp1252ToUtf16(S); }
std::string SqlNarrow(std::u16string_view S) { return Utf16ToCp1252(S); }

// Replaces without regard to case and copies everything else in its original spelling: "aXbx" with
// "x" replaced by "--" gives "a--b--". Inserted text is not searched again. An empty Old returns S
// unchanged, since it would match everywhere without moving i forward.
std::string ReplaceTextAll(std::string_view S, std::string_view Old, std::string_view New) {
  if (Old.empty()) return std::string(S);
  const std::string us = AnsiUpperCase(S);
  const std::string uo = AnsiUpperCase(Old);
  std::string result;
  std::size_t i = 0;
  while (i < S.size()) {
    // One index serves both S and its upper-case copy, which relies on upper-casing keeping the
    // byte count.
    if (us.compare(i, uo.size(), uo) == 0) {
      result += New;
      i += uo.size();
    } else {
      result += S[i++];
    }
  }
  return result;
}

namespace {
const std::u16string kEmpty;

bool StartsWithText(std::string_view S, std::string_view Prefix) {
  return S.size() >= Prefix.size() && SameText(S.substr(0, Prefix.size()), Prefix);
}

// Types whose values are written as quoted literals. ConvertLiteral also uses this list to decide
// which remaining types a literal may take, so adding a number here changes both the check and the
// quoting.
bool IsStringType(Byte T) { return T == 1 || T == 7 || T == 11 || T == 18 || T == 19 || T == 21; }

// The SQL wildcards of a LIKE pattern as the native language writes them.
std::u16string NativeWildcards(std::u16string S) {
  for (char16_t& c : S) {
    if (c == u'%') c = u'*';
    else if (c == u'_') c = u'?';
  }
  return S;
}

// Keeps the first spelling of a name and drops later ones that differ in case alone. The list
// stays in order of discovery; the ordering is done in JoinSortedNames.
void AddUniqueSorted(std::vector<std::string>& Names, std::string&& Name) {
  for (const std::string& n : Names)
    if (SameText(n, Name)) return;
  Names.push_back(std::move(Name));
}

// Takes the list by value, so sorting does not disturb the caller's order. Sorting ignores case:
// "b", "A" becomes "A,b". An empty list gives an empty text.
std::string JoinSortedNames(std::vector<std::string> Names) {
  std::sort(Names.begin(), Names.end(),
            [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  std::string text;
  for (std::size_t i = 0; i < Names.size(); ++i) {
    if (i) text += ',';
    text += Names[i];
  }
  return text;
}

// A name of an enumeration value as the native language reads it: a letter, then letters, digits
// and "_". Anything else would be read as more than one token.
bool IsEnumValueName(std::u16string_view S) {
  // The empty test has to come first, because S[0] is read right after it.
  if (S.empty() || !IsLetterW(S[0])) return false;
  for (char16_t c : S)
    if (!(IsLetterW(c) || (c >= u'0' && c <= u'9') || c == u'_')) return false;
  return true;
}

// Accepts the English and the German words. The caller leaves the text as it was written, so the
// word reaches the native expression in the user's language.
bool IsBooleanWord(std::u16string_view S) {
  const std::string n = SqlNarrow(S);
  return CollateText(n, "True") == 0 || CollateText(n, "False") == 0 || CollateText(n, "Ja") == 0 ||
         CollateText(n, "Nein") == 0;
}

template <typename T>
std::u16string NativeOf(const std::unique_ptr<T>& P) {
  // A missing child counts as empty text, so callers can pass optional members, and JoinItems can
  // pass links without an item, with no test of their own.
  return P ? P->GetNativeText() : std::u16string();
}
template <typename T>
std::u16string SqlOf(const std::unique_ptr<T>& P) {
  return P ? P->GetSqlText() : std::u16string();
}
}  // namespace

// ---- Functions -----------------------------------------------------------------------------------
TSqlFunction::~TSqlFunction() = default;

// Takes ownership. The argument must not be null, because the walks over Args dereference their
// entries without a test.
void TSqlFunction::AddArgument(std::unique_ptr<TVmxSqlExpression> Expression) {
  Args.push_back(std::move(Expression));
}

void TSqlFunction::ClearParams() {
  for (auto& a : Args) a->ClearParams();
}

void TSqlFunction::SetParam(const std::string& Name, std::u16string_view Value, Byte DataType,
                            Integer Size) {
  for (auto& a : Args) a->SetParam(Name, Value, DataType, Size);
}

void TSqlFunction::GetTableNames(std::vector<std::string>& Names) const {
  for (auto& a : Args) a->GetTableNames(Names);
}

void TSqlFunction::ReplaceQualifier(const std::string& Alias, const std::string& Table) {
  for (auto& a : Args) a->ReplaceQualifier(Alias, Table);
}

// Derives the result from the function number alone: type 3 for the numeric group, type 1 for the
// text group. A number in neither group leaves ResultType as it was. The arguments are resolved
// too, since columns inside them need their types even though they do not affect the result.
void TSqlStdFunction::ResolveType() {
  const Byte id = FunctionId;
  if ((id >= 1 && id <= 5) || (id >= 9 && id <= 16) || (id >= 23 && id <= 28))
    ResultType = 3;
  else if (id == 6 || id == 7 || id == 17 || (id >= 19 && id <= 21))
    ResultType = 1;
  for (auto& a : Args) a->ResolveType();
}

namespace {
// An argument spliced into arithmetic: bracketed unless it is one plain, unsigned operand, so that
// a start position such as "x + 1" keeps its meaning inside "Length(s) - x + 1".
std::u16string BracketedArg(const TVmxSqlExpression* E) {
  if (!E) return u"";
  // A leading sign rules out the plain form: a start of -1 is written "Length(s) - (-1) + 1", not
  // with two minus signs in a row. A nested sub-expression passes as single because it writes its
  // own brackets.
  const bool single = !E->Next && E->Term && !E->Term->Next && E->Term->Factor &&
                      E->Term->Factor->Sign == 0;
  return single ? E->GetNativeText() : u"(" + E->GetNativeText() + u")";
}
}  // namespace

std::u16string TSqlStdFunction::GetNativeText() const {
  // A missing argument reads as empty text instead of indexing past the end of Args.
  auto arg = [&](std::size_t i) { return i < Args.size() ? Args[i]->GetNativeText() : kEmpty; };
  auto call = [&](const char16_t* name) { return std::u16string(name) + u"(" + arg(0) + u")"; };
  switch (FunctionId) {
    case sqlfMax: return call(u"Max");
    case sqlfMin: return call(u"Min");
    case sqlfAvg: return call(u"Avg");
    case sqlfSum: return call(u"Sum");
    case sqlfCount:
      // The star is recognised by its SQL text. As an ordinary argument it would be written like a
      // column, "$*".
      if (!Args.empty() && Args[0]->GetSqlText() == u"*") return u"Count(0)";
      return call(u"Count");
    case sqlfUpper: return call(u"Upper");
    case sqlfLower: return call(u"Lower");
    case sqlfYear: return call(u"Year");
    case sqlfMonth: return call(u"Month");
    case sqlfDay: return call(u"Day");
    case sqlfWeekdayName: return call(u"DayOfWeek");
    case sqlfHour: return call(u"Hour");
    case sqlfMinute: return call(u"Minute");
    case sqlfSecond: return call(u"Second");
    case sqlfWeek: return call(u"Week");
    case sqlfSubstring: {
      const TVmxSqlExpression* start = Args.size() > 1 ? Args[1].get() : nullptr;
      // The substring is built from the right end and then cut on the left. With a six-character
      // s, start 3 and length 2, the count is 6 - 3 + 1 = 4, so RightStr keeps characters 3 to 6
      // and LeftStr the first two of those. Without a length argument the rest of the string is
      // kept.
      std::u16string t = u"RightStr(" + arg(0) + u", Length(" + arg(0) + u") - " +
                         BracketedArg(start) + u" + 1)";
      if (Args.size() > 2) t = u"LeftStr(" + t + u"," + BracketedArg(Args[2].get()) + u")";
      return t;
    }
    case sqlfTrimBoth:
      // Argument 0 is the character to trim and argument 1 the text, in the order of the SQL
      // syntax; the native functions take them the other way round.
      return u"LTrim(RTrim(" + arg(1) + u", " + arg(0) + u"), " + arg(0) + u")";
    case sqlfTrimLeading: return u"LTrim(" + arg(1) + u", " + arg(0) + u")";
    case sqlfTrimTrailing: return u"RTrim(" + arg(1) + u", " + arg(0) + u")";
    case sqlfLen: return call(u"Length");
    case sqlfSin: return call(u"Sin");
    case sqlfCos: return call(u"Cos");
    case sqlfAtan: return call(u"ArcTan");
    case sqlfExp: return call(u"Exp");
    case sqlfSqrt: return call(u"Sqrt");
    default: return u"";
  }
}

std::u16string TSqlStdFunction::GetSqlText() const {
  auto arg = [&](std::size_t i) { return i < Args.size() ? Args[i]->GetSqlText() : kEmpty; };
  auto call = [&](const char16_t* name) { return std::u16string(name) + u"(" + arg(0) + u")"; };
  // The date parts share the EXTRACT form in SQL, while the native text writes them as plain calls
  // such as Year(x).
  auto extract = [&](const char16_t* field) {
    return u"EXTRACT(" + std::u16string(field) + u" FROM " + arg(0) + u")";
  };
  switch (FunctionId) {
    case sqlfMax: return call(u"MAX");
    case sqlfMin: return call(u"MIN");
    case sqlfAvg: return call(u"AVG");
    case sqlfSum: return call(u"SUM");
    case sqlfCount: return call(u"COUNT");
    case sqlfUpper: return call(u"UPPER");
    case sqlfLower: return call(u"LOWER");
    case sqlfYear: return extract(u"YEAR");
    case sqlfMonth: return extract(u"MONTH");
    case sqlfDay: return extract(u"DAY");
    case sqlfWeekdayName: return extract(u"WEEKDAYNAME");
    case sqlfHour: return extract(u"HOUR");
    case sqlfMinute: return extract(u"MINUTE");
    case sqlfSecond: return extract(u"SECOND");
    case sqlfWeek: return extract(u"WEEK");
    case sqlfSubstring:
      if (Args.size() > 2)
        return u"SUBSTRING(" + arg(0) + u" FROM " + arg(1) + u" FOR " + arg(2) + u")";
      return u"SUBSTRING(" + arg(0) + u" FROM " + arg(1) + u")";
    case sqlfTrimBoth: return u"TRIM(BOTH " + arg(0) + u" FROM " + arg(1) + u")";
    case sqlfTrimLeading: return u"TRIM(LEADING " + arg(0) + u" FROM " + arg(1) + u")";
    case sqlfTrimTrailing: return u"TRIM(TRAILING " + arg(0) + u" FROM " + arg(1) + u")";
    case sqlfLen: return call(u"LEN");
    case sqlfSin: return call(u"SIN");
    case sqlfCos: return call(u"COS");
    case sqlfAtan: return call(u"ATAN");
    case sqlfExp: return call(u"EXP");
    case sqlfSqrt: return call(u"SQRT");
    default: return u"";
  }
}

// The result type comes from the first letter of the signature in the help entry: R gives type 3,
// S gives type 1. A function with no entry, an empty signature or another letter stays at 0, the
// unknown type, and then leaves literals compared with it unconverted.
void TSqlEasyFunction::ResolveType() {
  ResultType = 0;
  const Integer entry = FindHelpEntry(Byte(NameGroup), Byte(NameCode));
  if (entry > 0) {
    std::string sig;
    HelpSignature(entry, sig);
    if (!sig.empty() && sig[0] == 'R') ResultType = 3;
    else if (!sig.empty() && sig[0] == 'S') ResultType = 1;
  }
  for (auto& a : Args) a->ResolveType();
}

// The name is looked up from group and code at each call, not kept as text. A function without
// arguments is written without brackets.
std::u16string TSqlEasyFunction::GetNativeText() const {
  std::string name;
  NameOfCode(Byte(NameGroup), Byte(NameCode), name);
  std::u16string t = SqlWide(name);
  if (!Args.empty()) {
    t += u"(";
    for (std::size_t i = 0; i < Args.size(); ++i) {
      if (i) t += u", ";
      t += Args[i]->GetNativeText();
    }
    t += u")";
  }
  return t;
}

std::u16string TSqlEasyFunction::GetSqlText() const {
  std::string name;
  NameOfCode(Byte(NameGroup), Byte(NameCode), name);
  std::u16string t = SqlWide(name);
  if (!Args.empty()) {
    t += u"(";
    for (std::size_t i = 0; i < Args.size(); ++i) {
      if (i) t += u", ";
      t += Args[i]->GetSqlText();
    }
    t += u")";
  }
  return t;
}

// ---- Factor --------------------------------------------------------------------------------------
TSqlFactor::~TSqlFactor() = default;

// Covers function numbers 1 to 5 of the standard functions. The cast yields null for another kind
// of function or for no function at all, and both answer false. An aggregate deeper inside a
// sub-expression or an argument is not reported here.
bool TSqlFactor::IsAggregate() const {
  const auto* f = dynamic_cast<const TSqlStdFunction*>(Func.get());
  return f && f->FunctionId >= 1 && f->FunctionId <= 5;
}

// The order of the tests matters: a function or sub-expression passes its own type up before the
// factor's Text is considered. A factor that holds a value keeps the DataType it was given, so a
// converted literal is not reset by a later pass.
void TSqlFactor::ResolveType() {
  if (Func) {
    Func->ResolveType();
    DataType = Func->ResultType;
  } else if (SubExpression) {
    SubExpression->ResolveType();
    DataType = SubExpression->DataType;
  } else if (HasParam() && !IsValue) {
    DataType = 0;  // a parameter without a value has no type; it counts as null
  } else if (!IsValue) {
    DataType = 0;
    // The type is set to 0 beforehand, so a column stays unknown when there is no handler or the
    // handler does not recognise the name.
    if (OnGetColumnType) OnGetColumnType(SqlNarrow(Text), DataType);
  }
}

// Checks a literal against the type of the operand it is compared with and rewrites Text in one
// standard form for that type. Text that does not fit raises a command error carrying the original
// spelling. NULL is left alone because it suits every type.
void TSqlFactor::ConvertLiteral(Byte Type) {
  if (DataType == SqlNullType) return;
  // No known type to convert to (a column of no open table, a NULL on the other side), or a
  // Relation field, which is compared with the key texts of its linked table: the literal keeps
  // its own type, so a string stays a quoted string.
  if (Type == 0 || Type == SqlNullType || Type == 12) return;
  // With local formats, dates, times and decimal numbers are read by the user's format settings;
  // otherwise the engine's own parsers apply. Whole numbers are read the same way in both cases.
  const bool local = OnUseLocalFormats && OnUseLocalFormats();
  if (!Text.empty()) {
    const std::string narrow = SqlNarrow(Text);
    switch (Type) {
      case 2: case 16: case 20:  // SmallInt, Integer, LargeInt
      case 4: case 9: case 10: {  // Byte, AutoInc, Link: record numbers are written quoted too
        Int64 v = 0;
        // The engine's parsers return 0 for success, unlike the Try functions below, which return
        // true.
        if (TryWStrToInt64(Text, v) != 0) RaiseSqlCommandError(46, narrow);
        // Writing the parsed number back removes variations in spelling: "007" becomes 7. It also
        // ensures that what goes unquoted into the native text is a number and nothing more.
        Text = SqlWide(IntToStr(static_cast<long long>(v)));
        break;
      }
      case 3: {
        double v = 0;
        const bool ok = local ? TryStrToFloat(narrow, v, FormatSettings)
                              : TryWStrToFloat(Text, v) == 0;
        // Infinity and not-a-number are refused even if the parser takes them, as neither can be
        // written as a decimal literal.
        if (!ok || !std::isfinite(v)) RaiseSqlCommandError(46, narrow);
        Text = SqlWide(FloatToFixed15(v));
        break;
      }
      case 5:
        if (!IsBooleanWord(Text)) RaiseSqlCommandError(46, narrow);
        break;
      case 8:
        // The name is written without quotes, so it has to read as a single token: "Open_2"
        // passes, "Open 2" and "2Open" raise the error.
        if (!IsEnumValueName(Text)) RaiseSqlCommandError(46, narrow);
        break;
      case 6: {
        TVmxPackedDate p = 0;
        bool ok;
        if (local) {
          TDateTime d = 0;
          ok = TryStrToDate(narrow, d, FormatSettings);
          if (ok) {
            TVmxTimeStamp ts;
            DateTimeToStamp(ts, d);
            p = ts.Date;
          }
        } else {
          ok = ParseDate(narrow, p) == 0;
        }
        if (!ok) RaiseSqlCommandError(137, narrow);
        std::string s;
        FormatPackedDate(p, s);
        Text = SqlWide(s);
        break;
      }
      case 13: {
        Integer ms = 0;
        bool ok;
        if (local) {
          TDateTime d = 0;
          ok = TryStrToTime(narrow, d, FormatSettings);
          // Subtracting the floor leaves the time of day even when d is negative: -0.25 becomes
          // 0.75. Rounding rather than truncating keeps a fraction that falls just short of a
          // whole millisecond from losing it.
          if (ok) ms = Integer(std::llround((d - std::floor(d)) * VmxMsPerDay));
        } else {
          ok = ParseTime(narrow, ms) == 0;
        }
        if (!ok) RaiseSqlCommandError(140, narrow);
        std::string s;
        FormatMsTime(ms, 1, s);
        Text = SqlWide(s);
        break;
      }
      case 17: {
        TVmxTimeStamp ts;
        bool ok;
        if (local) {
          TDateTime d = 0;
          ok = TryStrToDateTime(narrow, d, FormatSettings);
          if (ok) DateTimeToStamp(ts, d);
        } else {
          ok = ParseTimeStamp(narrow, ts) == 0;
        }
        if (!ok) RaiseSqlCommandError(158, narrow);
        std::string s;
        StampToStr(ts, s);
        Text = SqlWide(s);
        break;
      }
      default:
        // Texts and binary values are written as quoted literals; any other type has no literal
        // form, and emitting the text bare would let it be read as native code.
        if (!IsStringType(Type)) RaiseSqlCommandError(46, narrow);
        break;
    }
  }
  // Reached with empty Text too: nothing is parsed then, but the type still changes, and
  // GetNativeText uses it to choose between null and an empty quoted text.
  DataType = Type;
}

// Returns parameters to the unset state, which counts as null, and leaves written literals alone.
// Both value stores and the type are emptied, so nothing from an earlier run remains when the same
// tree is used again.
void TSqlFactor::ClearParams() {
  if (HasParam()) {
    IsValue = false;
    Text.clear();
    BinaryValue.clear();
    DataType = 0;
  }
  if (SubExpression) SubExpression->ClearParams();
  if (Func) Func->ClearParams();
}

// Names are compared without regard to case. The search does not stop at a match, so a parameter
// that occurs several times in the statement is filled in at every place.
void TSqlFactor::SetParam(const std::string& Name, std::u16string_view Value, Byte DataType_,
                          Integer Size) {
  if (HasParam() && SameText(ParamName, Name)) {
    if ((DataType_ == 7 || DataType_ == 11) && Size >= 0) {
      // The value's bytes travel in the wide string, two to a character.
      const std::size_t n = std::min<std::size_t>(std::size_t(Size), Value.size() * 2);
      // The size is limited to the bytes really present: with Size 5 and two characters the
      // minimum is 4. This also keeps a trailing odd byte possible, since Size 3 takes one and a
      // half characters.
      BinaryValue.assign(reinterpret_cast<const char*>(Value.data()), n);
      // Text and BinaryValue exclude each other; GetValueBytes would otherwise prefer a leftover
      // Text.
      Text.clear();
    } else {
      Text = std::u16string(Value);
      BinaryValue.clear();
    }
    DataType = DataType_;
    IsValue = true;
  }
  if (SubExpression) SubExpression->SetParam(Name, Value, DataType_, Size);
  if (Func) Func->SetParam(Name, Value, DataType_, Size);
}

std::u16string TSqlFactor::GetValueText() const {
  // Binary bytes are widened one by one through the code page, so the caller gets a text form
  // whatever the type.
  if (DataType == 7 || DataType == 11) return SqlWide(BinaryValue);
  return Text;
}

// Text has priority, and BinaryValue counts when Text is empty. This works because SetParam
// empties the store it does not fill.
std::string TSqlFactor::GetValueBytes() const {
  return !Text.empty() ? SqlNarrow(Text) : BinaryValue;
}

// An unset parameter without a sign comes out as empty text, while a value that is an empty string
// still comes out as two quotes. TSqlBooleanFactor::GetNativeText relies on this difference to
// detect a side without a value.
std::u16string TSqlFactor::GetSqlText() const {
  std::u16string s = Sign == 1 ? u"-" : Sign == 2 ? u"+" : u"";
  if (SubExpression) s += u"(" + SubExpression->GetSqlText() + u")";
  else if (Func) s += Func->GetSqlText();
  else if (DataType == SqlNullType) s += u"NULL";
  else if (IsValue) s += u"\"" + Text + u"\"";
  else s += Text;
  return s;
}

std::u16string TSqlFactor::GetNativeText() const { return GetNativeText(false); }

// LikePattern asks for SQL wildcards in string literals to be turned into native ones: "a%"
// becomes "a*". The flag is passed into sub-expressions but not into function arguments, where a
// percent sign is ordinary text.
std::u16string TSqlFactor::GetNativeText(bool LikePattern) const {
  std::u16string s = Sign == 1 ? u"-" : Sign == 2 ? u"+" : u"";
  if (SubExpression) {
    s += u"(" + SubExpression->GetNativeText(LikePattern) + u")";
  } else if (Func) {
    s += Func->GetNativeText();
  } else if (DataType == SqlNullType || (HasParam() && !IsValue)) {
    // An unset parameter outside a comparison (an IN list, a BETWEEN bound) is null too; as a
    // column reference it would read "$" followed by nothing.
    s += u"null";
  } else if (IsValue) {
    // Empty text means no value for most types, so an empty number or date becomes null. For types
    // 1 and 18 an empty string is a value in its own right and is written as an empty quoted
    // literal.
    if (Text.empty() && DataType != 1 && DataType != 18) s += u"null";
    else if (IsStringType(DataType))
      return QuoteLiteralW(LikePattern ? NativeWildcards(Text) : Text);
    else s += Text;
  } else {
    // The column's own text is the default reference; a handler may replace it. The dollar sign is
    // added here, so the handler must return the bare name.
    std::string ref = SqlNarrow(Text);
    if (OnGetColumnRef) OnGetColumnRef(SqlNarrow(Text), ref);
    s += u"$" + SqlWide(ref);
  }
  return s;
}

void TSqlFactor::GetTableNames(std::vector<std::string>& Names) const {
  if (SubExpression) SubExpression->GetTableNames(Names);
  else if (Func) Func->GetTableNames(Names);
  else if (!IsValue) {
    // The table name is the part before the first dot. "Orders.Id" yields "Orders"; an unqualified
    // column yields nothing, so its table does not appear in the list.
    const std::size_t dot = Text.find(u'.');
    if (dot != std::u16string::npos) AddUniqueSorted(Names, SqlNarrow(Text.substr(0, dot)));
  }
}

void TSqlFactor::ReplaceQualifier(const std::string& Alias, const std::string& Table) {
  if (SubExpression) SubExpression->ReplaceQualifier(Alias, Table);
  else if (Func) Func->ReplaceQualifier(Alias, Table);
  else if (!IsValue) {
    const std::string name = SqlNarrow(Text);
    // Including the dot in the prefix keeps alias "c" from matching "cust.Name", while "c.Name"
    // becomes "Customers.Name" for the table Customers. The replacement changes Text, so later
    // type lookups see the new qualifier.
    const std::string prefix = Alias + ".";
    if (StartsWithText(name, prefix)) Text = SqlWide(Table + "." + name.substr(prefix.size()));
  }
}

// ---- Term and expression -------------------------------------------------------------------------
TSqlTerm::~TSqlTerm() = default;

// The first factor gives the whole product its type. Later factors are resolved for their own sake
// and do not change it.
void TSqlTerm::ResolveType() {
  if (Factor) {
    Factor->ResolveType();
    DataType = Factor->DataType;
  }
  if (Next) Next->ResolveType();
}

void TSqlTerm::ClearParams() {
  if (Factor) Factor->ClearParams();
  if (Next) Next->ClearParams();
}

void TSqlTerm::SetParam(const std::string& Name, std::u16string_view Value, Byte DataType_,
                        Integer Size) {
  if (Factor) Factor->SetParam(Name, Value, DataType_, Size);
  if (Next) Next->SetParam(Name, Value, DataType_, Size);
}

// IsMultiply belongs to the link in front of the operator and says how it joins Next. The chain is
// written flat and in source order, so "a / b * c" keeps its left-to-right reading without added
// brackets.
std::u16string TSqlTerm::GetSqlText() const {
  std::u16string s = SqlOf(Factor);
  if (Next) s += (IsMultiply ? u" * " : u" / ") + Next->GetSqlText();
  return s;
}

std::u16string TSqlTerm::GetNativeText(bool LikePattern) const {
  std::u16string s = Factor ? Factor->GetNativeText(LikePattern) : u"";
  if (Next) s += (IsMultiply ? u" * " : u" / ") + Next->GetNativeText(LikePattern);
  return s;
}

void TSqlTerm::GetTableNames(std::vector<std::string>& Names) const {
  if (Factor) Factor->GetTableNames(Names);
  if (Next) Next->GetTableNames(Names);
}

void TSqlTerm::ReplaceQualifier(const std::string& Alias, const std::string& Table) {
  if (Factor) Factor->ReplaceQualifier(Alias, Table);
  if (Next) Next->ReplaceQualifier(Alias, Table);
}

TVmxSqlExpression::~TVmxSqlExpression() = default;

bool TVmxSqlExpression::IsConstant() const { return ConstantFactor() != nullptr; }

// A constant is exactly one factor holding a value: "5" or a parameter that has been set. "5 + 1"
// has a Next and does not qualify, nor does a column or an unset parameter. The returned pointer
// still belongs to the term.
TSqlFactor* TVmxSqlExpression::ConstantFactor() const {
  if (Next || !Term || Term->Next || !Term->Factor || !Term->Factor->IsValue) return nullptr;
  return Term->Factor.get();
}

// DataType is a copy of the first term's type, not a live view, so ResolveType has to run again
// after a factor below has changed.
void TVmxSqlExpression::ResolveType() {
  if (Term) {
    Term->ResolveType();
    DataType = Term->DataType;
  }
  if (Next) Next->ResolveType();
}

void TVmxSqlExpression::ClearParams() {
  if (Term) Term->ClearParams();
  if (Next) Next->ClearParams();
}

void TVmxSqlExpression::SetParam(const std::string& Name, std::u16string_view Value, Byte DataType_,
                                 Integer Size) {
  if (Term) Term->SetParam(Name, Value, DataType_, Size);
  if (Next) Next->SetParam(Name, Value, DataType_, Size);
}

// Anything but a single constant gives empty text, the same answer as an empty constant; use
// IsConstant to tell them apart.
std::u16string TVmxSqlExpression::GetValueText() const {
  const TSqlFactor* f = ConstantFactor();
  return f ? f->GetValueText() : u"";
}

std::string TVmxSqlExpression::GetValueBytes() const {
  const TSqlFactor* f = ConstantFactor();
  return f ? f->GetValueBytes() : "";
}

std::u16string TVmxSqlExpression::GetSqlText() const {
  std::u16string s = SqlOf(Term);
  if (Next) s += (IsMinus ? u" - " : u" + ") + Next->GetSqlText();
  return s;
}

std::u16string TVmxSqlExpression::GetNativeText(bool LikePattern) const {
  std::u16string s = Term ? Term->GetNativeText(LikePattern) : u"";
  if (Next) s += (IsMinus ? u" - " : u" + ") + Next->GetNativeText(LikePattern);
  return s;
}

// Joins the tables of the whole expression, without duplicates: "b.x + a.y * b.z" gives "a,b".
std::string TVmxSqlExpression::GetTableNames() const {
  std::vector<std::string> names;
  GetTableNames(names);
  return JoinSortedNames(std::move(names));
}

void TVmxSqlExpression::GetTableNames(std::vector<std::string>& Names) const {
  if (Term) Term->GetTableNames(Names);
  if (Next) Next->GetTableNames(Names);
}

void TVmxSqlExpression::ReplaceQualifier(const std::string& Alias, const std::string& Table) {
  if (Term) Term->ReplaceQualifier(Alias, Table);
  if (Next) Next->ReplaceQualifier(Alias, Table);
}

// ---- Value set -----------------------------------------------------------------------------------
void TVmxSqlValueSet::Add(std::unique_ptr<TVmxSqlExpression> Expression) {
  Items.push_back(std::move(Expression));
}

// Square brackets form the native list. The SQL form below differs in using round ones, and an
// empty set still writes its brackets in both.
std::u16string TVmxSqlValueSet::GetNativeText() const {
  std::u16string s = u"[";
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (i) s += u", ";
    s += Items[i]->GetNativeText();
  }
  return s + u"]";
}

std::u16string TVmxSqlValueSet::GetSqlText() const {
  std::u16string s = u"(";
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (i) s += u", ";
    s += Items[i]->GetSqlText();
  }
  return s + u")";
}

void TVmxSqlValueSet::ClearParams() {
  for (auto& e : Items) e->ClearParams();
}

void TVmxSqlValueSet::SetParam(const std::string& Name, std::u16string_view Value, Byte DataType,
                               Integer Size) {
  for (auto& e : Items) e->SetParam(Name, Value, DataType, Size);
}

// ---- Boolean factor ------------------------------------------------------------------------------
TSqlBooleanFactor::~TSqlBooleanFactor() = default;

namespace {
// Does nothing for a missing operand or one that is not a single constant, so callers can pass any
// operand.
void CoerceConstant(TVmxSqlExpression* E, Byte Type) {
  if (!E) return;
  if (TSqlFactor* f = E->ConstantFactor()) {
    f->ConvertLiteral(Type);
    // ConvertLiteral changes the factor alone; this second pass carries the new type up into the
    // term and the expression.
    E->ResolveType();
  }
}
}  // namespace

// Literals are coerced to the type of the other operands that are not literals themselves: a
// column, a function, a computed expression. Two literals leave each other alone, so that in
// "x BETWEEN 1 AND 5" over a column of unknown type the bounds stay as written.
void TSqlBooleanFactor::ResolveTypes() {
  if (Condition) {
    Condition->ResolveTypes();
    return;
  }
  // Lets one operand impose its type on the others. It must be resolved before its type is read,
  // and a literal drops out because it has no type worth imposing. The set's items follow Left
  // alone, as Left is what they are compared with.
  auto coerceTo = [this](TVmxSqlExpression* Source) {
    Source->ResolveType();
    if (Source->IsConstant()) return;
    const Byte type = Source->DataType;
    for (TVmxSqlExpression* e : {Left.get(), Right.get(), Low.get()})
      if (e != Source) CoerceConstant(e, type);
    if (Source == Left.get() && ValueSet)
      for (auto& item : ValueSet->Items) CoerceConstant(item.get(), type);
  };
  if (Left) coerceTo(Left.get());
  // Items that are not constants were skipped by the conversion above and still need their types
  // here.
  if (ValueSet)
    for (auto& item : ValueSet->Items) item->ResolveType();
  if (Right) coerceTo(Right.get());
  // Low comes last, so for a literal tested between two columns the type of the lower bound, if it
  // is known, is applied after that of the upper.
  if (Low) coerceTo(Low.get());
}

void TSqlBooleanFactor::ClearParams() {
  if (Left) Left->ClearParams();
  if (Low) Low->ClearParams();
  if (Right) Right->ClearParams();
  if (ValueSet) ValueSet->ClearParams();
  if (Condition) Condition->ClearParams();
}

void TSqlBooleanFactor::SetParam(const std::string& Name, std::u16string_view Value, Byte DataType,
                                 Integer Size) {
  if (Left) Left->SetParam(Name, Value, DataType, Size);
  if (Low) Low->SetParam(Name, Value, DataType, Size);
  if (Right) Right->SetParam(Name, Value, DataType, Size);
  if (ValueSet) ValueSet->SetParam(Name, Value, DataType, Size);
  if (Condition) Condition->SetParam(Name, Value, DataType, Size);
}

// Removes brackets that enclose a single comparison by lifting its parts into this factor. Inner
// levels go first, so "((a = 1))" collapses completely. The inner factor is destroyed on the way,
// so pointers to factors taken before this call may no longer be valid.
void TSqlBooleanFactor::Simplify() {
  if (!Condition) return;
  Condition->Simplify();
  TVmxSqlSearchCondition* c = Condition.get();
  // More than one term or factor means the brackets group an AND or OR and have to stay.
  if (c->Next || !c->Term || c->Term->Next || !c->Term->Factor) return;
  TSqlBooleanFactor* inner = c->Term->Factor.get();
  if (inner->Condition) return;
  Left = std::move(inner->Left);
  Right = std::move(inner->Right);
  Low = std::move(inner->Low);
  ValueSet = std::move(inner->ValueSet);
  Operator = inner->Operator;
  // Two negations cancel out: NOT (NOT a = 1) becomes a = 1, while one on either side remains.
  if (inner->IsNegated) IsNegated = !IsNegated;
  // This must come after the moves, because it destroys the inner factor they read from.
  Condition.reset();
}

// Low holds the lower bound of BETWEEN and Right the upper. Brackets are written for a nested
// condition, since AND and OR inside it would otherwise mix with the operators around it.
std::u16string TSqlBooleanFactor::GetSqlText() const {
  std::u16string s = IsNegated ? u"NOT " : u"";
  if (Condition) return s + u"(" + Condition->GetSqlText() + u")";
  const std::u16string op = SqlWide(Operator);
  if (Operator == "BETWEEN")
    return s + SqlOf(Left) + u" BETWEEN " + SqlOf(Low) + u" AND " + SqlOf(Right);
  if (Operator == "IN")
    return s + SqlOf(Left) + u" IN " + (ValueSet ? ValueSet->GetSqlText() : u"()");
  if (Operator == "IS NULL" || Operator == "IS NOT NULL") return s + SqlOf(Left) + u" " + op;
  return s + SqlOf(Left) + u" " + op + u" " + SqlOf(Right);
}

// Depends on ResolveTypes having run: literals are written as that pass left them, and the checks
// for a missing value look at DataType.
std::u16string TSqlBooleanFactor::GetNativeText() const {
  std::u16string s = IsNegated ? u"NOT " : u"";
  if (Condition) return s + u"(" + Condition->GetNativeText() + u")";
  if (Operator == "BETWEEN")
    return s + NativeOf(Left) + u" VON " + NativeOf(Low) + u" BIS " + NativeOf(Right);
  // The right side is written in pattern mode; a percent sign in a literal on the left stays as it
  // is.
  if (Operator == "LIKE")
    return s + NativeOf(Left) + u" LIKE " + (Right ? Right->GetNativeText(true) : u"");
  if (Operator == "IN")
    return s + NativeOf(Left) + u" IN " + (ValueSet ? ValueSet->GetNativeText() : u"[]");
  // The native language tests for a value by naming the operand, so IS NULL is its negation and IS
  // NOT NULL the bare operand.
  if (Operator == "IS NULL") return s + u"NOT " + NativeOf(Left);
  if (Operator == "IS NOT NULL") return s + NativeOf(Left);
  // A comparison with a side that has no value (an unset parameter) is a test of the other side.
  const std::u16string op = SqlWide(Operator);
  // Empty SQL text marks a parameter that was not set. Type 1 is left out, since for that type
  // empty text is a value.
  const bool leftNull = Left && Left->GetSqlText().empty() && Left->DataType != 1;
  const bool rightNull = Right && Right->GetSqlText().empty() && Right->DataType != 1;
  if (leftNull || rightNull) {
    // With no value on the right, "Name = :p" turns into "NOT $Name" and the same with <> into
    // "$Name". An operator such as < has no meaning against a missing value and raises error 44,
    // with NULL shown on the side concerned.
    const auto& other = leftNull ? Right : Left;
    if (Operator == "=") return s + u"NOT " + NativeOf(other);
    if (Operator == "<>") return s + NativeOf(other);
    RaiseSqlCommandError(44, leftNull ? "NULL " + Operator + " " + SqlNarrow(SqlOf(Right))
                                      : SqlNarrow(SqlOf(Left)) + " " + Operator + " NULL");
  }
  return s + NativeOf(Left) + u" " + op + u" " + NativeOf(Right);
}

void TSqlBooleanFactor::ReplaceQualifier(const std::string& Alias, const std::string& Table) {
  if (Left) Left->ReplaceQualifier(Alias, Table);
  if (Low) Low->ReplaceQualifier(Alias, Table);
  if (Right) Right->ReplaceQualifier(Alias, Table);
  if (ValueSet)
    for (auto& e : ValueSet->Items) e->ReplaceQualifier(Alias, Table);
  if (Condition) Condition->ReplaceQualifier(Alias, Table);
}

// ---- Boolean term and search condition -----------------------------------------------------------
// A term is a chain of factors joined by AND, a search condition a chain of terms joined by OR: each
// link holds one item and the rest of the chain in Next. These walk either chain the same way; Item
// names the link's item member.
namespace {

template <auto Item, typename Link, typename Fn>
void ForEachItem(Link& L, Fn&& F) {
  // Walks by loop, not recursion, and skips links without an item. The function may change the
  // item but must not remove the link, as Next is read from it afterwards.
  for (Link* P = &L; P; P = P->Next.get())
    if (P->*Item) F(*(P->*Item));
}

template <auto Item, typename Link, typename Text>
std::u16string JoinItems(const Link& L, std::u16string_view Separator, Text&& T) {
  // The text function receives the owning pointer, which may be null, so it has to handle that
  // case itself. Starting with the head puts separators between items and none at the ends.
  std::u16string s = T(L.*Item);
  for (const Link* P = L.Next.get(); P; P = P->Next.get()) {
    s += Separator;
    s += T(P->*Item);
  }
  return s;
}

// Unlinks the first link whose item Matches (which may change the item on the way). The head link
// takes over its successor's item and rest; true when the chain became empty.
template <auto Item, typename Link, typename Match>
bool RemoveItem(Link& L, Match&& Matches) {
  // The head cannot be freed here because its owner holds it, so it is refilled instead. Removing
  // A from A, B, C leaves the head holding B, followed by C.
  if (Matches(L.*Item)) {
    if (L.Next) {
      // The local pointer keeps the second link alive while its item and its own Next are moved
      // out; it is freed on return.
      std::unique_ptr<Link> next = std::move(L.Next);
      L.*Item = std::move((*next).*Item);
      L.Next = std::move(next->Next);
      return false;
    }
    (L.*Item).reset();
    return true;
  }
  // True from the recursive call means the tail has lost its last item, so that link is dropped
  // here. For the caller further up the chain still has this item, hence false.
  if (L.Next && RemoveItem<Item>(*L.Next, Matches)) L.Next.reset();
  return false;
}

}  // namespace

TSqlBooleanTerm::~TSqlBooleanTerm() = default;

void TSqlBooleanTerm::ResolveTypes() {
  ForEachItem<&TSqlBooleanTerm::Factor>(*this, [](TSqlBooleanFactor& F) { F.ResolveTypes(); });
}

void TSqlBooleanTerm::ClearParams() {
  ForEachItem<&TSqlBooleanTerm::Factor>(*this, [](TSqlBooleanFactor& F) { F.ClearParams(); });
}

void TSqlBooleanTerm::SetParam(const std::string& Name, std::u16string_view Value, Byte DataType,
                               Integer Size) {
  ForEachItem<&TSqlBooleanTerm::Factor>(
      *this, [&](TSqlBooleanFactor& F) { F.SetParam(Name, Value, DataType, Size); });
}

void TSqlBooleanTerm::Simplify() {
  ForEachItem<&TSqlBooleanTerm::Factor>(*this, [](TSqlBooleanFactor& F) { F.Simplify(); });
}

// Finds the factor by address and destroys it. Factors inside a bracketed condition are not
// searched. True means the term has no factor left and its owner should drop it; false covers both
// "not found" and "others remain".
bool TSqlBooleanTerm::RemoveFactor(TSqlBooleanFactor* F) {
  return RemoveItem<&TSqlBooleanTerm::Factor>(
      *this, [F](const std::unique_ptr<TSqlBooleanFactor>& Factor) { return Factor.get() == F; });
}

std::u16string TSqlBooleanTerm::GetSqlText() const {
  return JoinItems<&TSqlBooleanTerm::Factor>(*this, u" AND ", [](const auto& F) { return SqlOf(F); });
}

std::u16string TSqlBooleanTerm::GetNativeText() const {
  return JoinItems<&TSqlBooleanTerm::Factor>(*this, u" AND ", [](const auto& F) { return NativeOf(F); });
}

void TSqlBooleanTerm::ReplaceQualifier(const std::string& Alias, const std::string& Table) {
  ForEachItem<&TSqlBooleanTerm::Factor>(*this,
                                        [&](TSqlBooleanFactor& F) { F.ReplaceQualifier(Alias, Table); });
}

TVmxSqlSearchCondition::~TVmxSqlSearchCondition() = default;

void TVmxSqlSearchCondition::ResolveTypes() {
  ForEachItem<&TVmxSqlSearchCondition::Term>(*this, [](TSqlBooleanTerm& T) { T.ResolveTypes(); });
}

void TVmxSqlSearchCondition::ClearParams() {
  ForEachItem<&TVmxSqlSearchCondition::Term>(*this, [](TSqlBooleanTerm& T) { T.ClearParams(); });
}

void TVmxSqlSearchCondition::SetParam(const std::string& Name, std::u16string_view Value, Byte DataType,
                                      Integer Size) {
  ForEachItem<&TVmxSqlSearchCondition::Term>(
      *this, [&](TSqlBooleanTerm& T) { T.SetParam(Name, Value, DataType, Size); });
}

// Unwraps brackets around a whole condition. As every link runs this for itself, the last link of
// "a OR (b OR c)" can absorb its bracket and the chain becomes a OR b OR c. A bracket in an
// earlier link has a Next behind it and stays.
void TVmxSqlSearchCondition::Simplify() {
  if (Term) Term->Simplify();
  if (Next) Next->Simplify();
  if (Next || !Term || Term->Next || !Term->Factor) return;
  TSqlBooleanFactor* f = Term->Factor.get();
  // A negated bracket must stay, because NOT applies to the group as a whole and would be lost
  // with it.
  if (!f->Condition || f->Left || f->Right || f->IsNegated) return;
  // The inner condition is taken out first, since assigning Term destroys the old term together
  // with the factor f that owned it.
  std::unique_ptr<TVmxSqlSearchCondition> inner = std::move(f->Condition);
  Term = std::move(inner->Term);
  Next = std::move(inner->Next);
}

// Removing the last factor of a term makes the term itself match, so it leaves the OR chain too.
// If the term keeps other factors, the walk goes on and finds the address nowhere else. True tells
// the caller that the condition is now empty.
bool TVmxSqlSearchCondition::RemoveFactor(TSqlBooleanFactor* F) {
  return RemoveItem<&TVmxSqlSearchCondition::Term>(
      *this, [F](const std::unique_ptr<TSqlBooleanTerm>& Term) { return Term && Term->RemoveFactor(F); });
}

std::u16string TVmxSqlSearchCondition::GetSqlText() const {
  return JoinItems<&TVmxSqlSearchCondition::Term>(*this, u" OR ", [](const auto& T) { return SqlOf(T); });
}

std::u16string TVmxSqlSearchCondition::GetNativeText() const {
  return JoinItems<&TVmxSqlSearchCondition::Term>(*this, u" OR ", [](const auto& T) { return NativeOf(T); });
}

void TVmxSqlSearchCondition::ReplaceQualifier(const std::string& Alias, const std::string& Table) {
  ForEachItem<&TVmxSqlSearchCondition::Term>(*this,
                                             [&](TSqlBooleanTerm& T) { T.ReplaceQualifier(Alias, Table); });
}

// ---- Statement-level nodes -----------------------------------------------------------------------
std::u16string TSqlSortSpecification::GetKeyText() const {
  // Descending order is marked by a minus before the column reference: "-$Name" against "$Name".
  return (Ascending ? u"" : u"-") + (u"$" + SqlWide(ColumnName));
}

TVmxSqlTableReference::~TVmxSqlTableReference() = default;

// Numbers the tables of a join tree from left to right. Counter is shared by the whole recursion
// and must start at 0 for a zero-based Index. In (A join B) join C, index 2 passes A and B and
// returns C. When nothing is found the result is null and Counter holds the number of tables
// passed.
TVmxSqlTableReference* TVmxSqlTableReference::FindLeaf(Integer Index, Integer& Counter) {
  if (!IsJoin) {
    if (Counter == Index) return this;
    ++Counter;
    return nullptr;
  }
  if (LeftRef)
    if (TVmxSqlTableReference* r = LeftRef->FindLeaf(Index, Counter)) return r;
  if (RightRef) return RightRef->FindLeaf(Index, Counter);
  return nullptr;
}

// The name to open falls back to the table name as written in the statement when no separate one
// was set.
std::string TVmxSqlTableReference::GetOpenName() const {
  return OpenName.empty() ? TableName : OpenName;
}

namespace {
// Visits the tables in the same left-to-right order as FindLeaf, so entry n of the list belongs to
// index n.
template <typename F>
void CollectLeaves(const TVmxSqlTableReference* R, std::string& Text, F Pick) {
  if (!R) return;
  if (!R->IsJoin) {
    if (!Text.empty()) Text += ',';
    // Quotes are written even around an empty name, so a table without an alias keeps its place in
    // the list, and Text is no longer empty when the next comma is decided.
    Text += "\"" + Pick(R) + "\"";
    return;
  }
  CollectLeaves(R->LeftRef.get(), Text, Pick);
  CollectLeaves(R->RightRef.get(), Text, Pick);
}
}  // namespace

std::string TVmxSqlTableReference::GetOpenNames() const {
  std::string t;
  CollectLeaves(this, t, [](const TVmxSqlTableReference* r) { return r->GetOpenName(); });
  return t;
}

std::string TVmxSqlTableReference::GetAliases() const {
  std::string t;
  CollectLeaves(this, t, [](const TVmxSqlTableReference* r) { return r->Alias; });
  return t;
}

std::string TVmxSqlTableReference::GetTableNames() const {
  std::string t;
  CollectLeaves(this, t, [](const TVmxSqlTableReference* r) { return r->TableName; });
  return t;
}

// Writes the join tree as one text: the left part first, then one pair of keys for this join. A
// left join (kind 2) of A and B on their keys reads "A,LA[$A.Id]=LB[$B.AId]". Deeper joins on the
// left come out in front through the recursion.
std::u16string TVmxSqlTableReference::GetJoinText() const {
  if (!IsJoin) return SqlWide(GetOpenName());
  // A join is expressed as a pair of equal keys, so any other operator or a missing side is
  // refused.
  if (!LeftRef || !RightRef || !OnCondition || OnCondition->Operator != "=" ||
      !OnCondition->Left || !OnCondition->Right)
    RaiseSqlCommandError(56, "=");
  const TVmxSqlExpression* first = OnCondition->Left.get();
  const TVmxSqlExpression* second = OnCondition->Right.get();
  std::vector<std::string> t1, t2;
  first->GetTableNames(t1);
  second->GetTableNames(t2);
  // Both sides must name exactly one table: an unqualified column gives none, and "a.x + b.y"
  // gives two, and neither can serve as the key of one table.
  if (t1.size() != 1 || t2.size() != 1) RaiseSqlCommandError(151, "");
  // When the left side is itself a join, the table joined last on that side, its right branch,
  // stands for it.
  const std::string leftName =
      LeftRef->IsJoin ? (LeftRef->RightRef ? LeftRef->RightRef->TableName : "") : LeftRef->TableName;
  const std::string rightName = RightRef->TableName;
  const std::string upFirst = AnsiUpperCase(SqlNarrow(first->GetNativeText()));
  // The condition may be written either way round. If the first side does not mention the left
  // table, the two are exchanged, so "B.AId = A.Id" yields the same text as "A.Id = B.AId".
  if (Pos(AnsiUpperCase(leftName + "."), upFirst) == 0) std::swap(first, second);
  const char16_t kinds[] = u"XILRF";
  // Kinds 1 to 4 pick I, L, R and F by position; any other value becomes X, and the test keeps the
  // index within the array.
  const char16_t letter = JoinKind >= 1 && JoinKind <= 4 ? kinds[JoinKind] : u'X';
  auto key = [](const TVmxSqlExpression* e) {
    // A key made of several terms gets round brackets inside the square ones, as in "[($A.x +
    // 1)]".
    return e->Next ? u"[(" + e->GetNativeText() + u")]" : u"[" + e->GetNativeText() + u"]";
  };
  return LeftRef->GetJoinText() + u"," + letter + SqlWide(leftName) + key(first) + u"=" + letter +
         SqlWide(rightName) + key(second);
}

// Changes the join conditions throughout the tree; the tables' own names and aliases stay as they
// are.
void TVmxSqlTableReference::ReplaceQualifier(const std::string& Alias_, const std::string& Table) {
  if (OnCondition) OnCondition->ReplaceQualifier(Alias_, Table);
  if (LeftRef) LeftRef->ReplaceQualifier(Alias_, Table);
  if (RightRef) RightRef->ReplaceQualifier(Alias_, Table);
}

std::u16string TVmxSqlFullTextSearchCondition::GetNativeText() const {
  return SqlWide(Target + "=" + Value);
}
