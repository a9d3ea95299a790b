// Expressions, predicates and functions of the SQL dialect: their grammar and their renderings
// into native-language text and back into SQL text, with type resolution and parameters.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/sql/VmxSqlParser.h"
#include "engine/storage/VmxStrings.h"
#include "framework/os/CodePage.h"

namespace sqltree_test {
namespace {
// The parser and the tree hold UTF-16 text while the tables below are written as narrow strings,
// so W converts on the way in and N on the way out. Both go through code page 1252, so a character
// outside it has no place in these test texts.
std::u16string W(const std::string& s) { return Cp1252ToUtf16(s); }
std::string N(const std::u16string& s) { return Utf16ToCp1252(s); }

// Column types of the tables a test pretends to have open.
class TFakeColumns : public TVmxSqlColumnSource {
 public:
  // Only upper-case keys can be found, because FindColumnType folds its arguments before it looks
  // them up.
  std::map<std::string, Byte> Types;  // "Table.Column" (upper case)
  // Joins both names with a dot and folds the result, so table "t" with column "Id" finds "T.ID".
  // On a miss it returns false and leaves DataType as the caller had it; the tests use such
  // columns to see a literal keep its own type.
  bool FindColumnType(std::string_view Table, std::string_view Column, Byte& DataType) override {
    std::string key = std::string(Table) + "." + std::string(Column);
    // The cast matters for characters above 127: where char is signed they would be negative, and
    // std::toupper is undefined for negative values other than EOF.
    for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
    auto it = Types.find(key);
    if (it == Types.end()) return false;
    DataType = it->second;
    return true;
  }
};

// Select stores the address of this object in the command it returns, so the object is static and
// outlives every command. Each call assigns the same map again, which leaves the address
// unchanged.
TFakeColumns& EventLogColumns() {
  static TFakeColumns f;
  // The conditions are tested with "FROM t", so their columns are listed under "T". Names such as
  // x, a, s and d are left out on purpose: they belong to no open table, and their literals are
  // rendered without conversion.
  f.Types = {{"EVENTLOG.LOGON", 1},     {"EVENTLOG.THERECNO", 9}, {"EVENTLOG.TIME_IN", 17},
             {"T.ID", 16},              {"T.NAME", 1},            {"T.SMALL", 2},
             {"T.BIG", 20},             {"T.AMOUNT", 3},          {"T.BORN", 6},
             {"T.AT", 13},              {"T.STAMP", 17},          {"T.FLAG", 5},
             {"T.KIND", 8},             {"T.PARENT", 10},         {"T.RANK", 4},
             {"T.TAGS", 12},            {"T.NOTE", 7},            {"T.WIDE", 18}};
  return f;
}

// Parses one command and prepares it for rendering: the column source comes first, then Normalize,
// then ClearParams, then the types. The result is null when the text is a command other than a
// SELECT; grammar errors leave as exceptions. With resolve false the caller gets the normalized
// tree without type resolution, which is enough for tests of its shape.
std::unique_ptr<TVmxSqlSelectCommand> Select(const std::string& text, bool resolve = true) {
  TSqlParser p;
  p.Text = W(text);
  auto c = p.ParseFirst(nullptr);
  // When the cast fails, c still owns the command and frees it on the early return.
  auto* s = dynamic_cast<TVmxSqlSelectCommand*>(c.get());
  if (!s) return nullptr;
  // Ownership passes from c to r here. Without the release both pointers would delete the same
  // command.
  c.release();
  std::unique_ptr<TVmxSqlSelectCommand> r(s);
  // Has to be set before ResolveTypes, which needs the column types to convert literals.
  r->ColumnSource = &EventLogColumns();
  r->Normalize();
  r->ClearParams();  // as the statement does before it sets parameter values
  if (resolve) r->ResolveTypes();
  return r;
}

// The native text of the condition of "SELECT * FROM t WHERE <cond>".
std::string Native(const std::string& cond) {
  // A missing condition gives a marker that equals no expected text, so the comparison in the test
  // fails and shows it instead of dereferencing null.
  auto s = Select("SELECT * FROM t WHERE " + cond);
  return s && s->Where ? N(s->Where->GetNativeText()) : "<no where>";
}
[[maybe_unused]] std::string Sql(const std::string& cond) {
  auto s = Select("SELECT * FROM t WHERE " + cond);
  return s && s->Where ? N(s->Where->GetSqlText()) : "<no where>";
}
// The native text of the first column of "SELECT <expr> FROM t".
std::string NativeColumn(const std::string& expr) {
  // Only the first column is rendered, so an expression passed here must not contain a comma
  // outside parentheses.
  auto s = Select("SELECT " + expr + " FROM t");
  return s && !s->Columns.empty() ? N(s->Columns[0]->GetNativeText()) : "<no column>";
}
std::string SqlColumn(const std::string& expr) {
  auto s = Select("SELECT " + expr + " FROM t");
  return s && !s->Columns.empty() ? N(s->Columns[0]->GetSqlText()) : "<no column>";
}

// What FailureOf caught. An empty Kind with Number 0 means that the text was parsed, resolved and
// rendered without one of the three exceptions.
struct Failure {
  std::string Kind;  // "parser", "unexpected", "command"
  int Number = 0;
  std::string Detail;
};
// Parsing, type resolution and the rendering of the condition all run inside the try block, so an
// error is recorded whichever step raises it. Columns are not rendered here. An exception of
// another type passes through and fails the test.
Failure FailureOf(const std::string& text) {
  Failure f;
  try {
    auto s = Select(text);
    if (s && s->Where) (void)s->Where->GetNativeText();
  } catch (const EVmxSqlUnexpectedToken& e) {
    // Handlers are tried from top to bottom. This one stands before ESqlParser so that an
    // unexpected token keeps its own kind even where its class can also be caught as a parser
    // error.
    f = {"unexpected", e.ErrorNumber, e.Detail};
  } catch (const ESqlParser& e) {
    f = {"parser", e.ErrorNumber, e.Detail};
  } catch (const ESqlCommand& e) {
    f = {"command", e.ErrorNumber, e.Detail};
  }
  return f;
}
Failure WhereFailure(const std::string& cond) { return FailureOf("SELECT * FROM t WHERE " + cond); }
}  // namespace

// ---- Grammar of conditions and expressions -------------------------------------------------------

TEST(SqlConditions, PrecedenceAndNegation) {
  // AND binds tighter than OR. Operands of OR are linked through the condition's Next and operands
  // of AND through the term's Next, so x = 1 stands alone in the first term while y = 2 and z = 3
  // share the second.
  auto s = Select("SELECT * FROM t WHERE x = 1 OR y = 2 AND z = 3", false);
  ASSERT_TRUE(s && s->Where);
  EXPECT_TRUE(s->Where->Term->Factor->Left);
  EXPECT_EQ(s->Where->Term->Next, nullptr);
  ASSERT_TRUE(s->Where->Next);
  EXPECT_TRUE(s->Where->Next->Term->Next);  // y = 2 AND z = 3

  // A leading NOT covers only the factor after it, not the whole AND chain.
  auto n = Select("SELECT * FROM t WHERE NOT a = 1 AND b = 2", false);
  EXPECT_TRUE(n->Where->Term->Factor->IsNegated);
  EXPECT_FALSE(n->Where->Term->Next->Factor->IsNegated);

  // NOT in front of BETWEEN sets the same flag as a NOT in front of the whole predicate, and the
  // operator name stays plain.
  auto b = Select("SELECT * FROM t WHERE x NOT BETWEEN 1 AND 5", false);
  EXPECT_TRUE(b->Where->Term->Factor->IsNegated);
  EXPECT_EQ(b->Where->Term->Factor->Operator, "BETWEEN");
  // Two negations of one predicate cancel out, so the flag ends up false.
  auto l = Select("SELECT * FROM t WHERE NOT x NOT LIKE 'a%'", false);
  EXPECT_FALSE(l->Where->Term->Factor->IsNegated);
  EXPECT_EQ(Select("SELECT * FROM t WHERE x IS NUMERIC", false)->Where->Term->Factor->Operator,
            "IS NULL");
  // Both spellings of "not equal" are stored as one operator, so later steps have to know only
  // "<>".
  EXPECT_EQ(Select("SELECT * FROM t WHERE x != 1", false)->Where->Term->Factor->Operator, "<>");
  EXPECT_EQ(Select("SELECT * FROM t WHERE x IN (1)", false)->Where->Term->Factor->ValueSet->Count(), 1);
}

TEST(SqlConditions, ExpressionChainsAndFactors) {
  auto s = Select("SELECT -x * 2, 'a' || 'b', Events.Logon, $Time_In, a - b + c FROM t", false);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Columns.size(), 5u);
  // The minus belongs to the factor x and not to the product: Sign is set on the factor, and the
  // multiplication is recorded on the term around it.
  EXPECT_EQ(s->Columns[0]->Term->Factor->Sign, 1);
  EXPECT_TRUE(s->Columns[0]->Term->IsMultiply);
  // "||" is kept as an ordinary addition link, which is why it is rendered as "+" in native text.
  EXPECT_TRUE(s->Columns[1]->Next);
  EXPECT_FALSE(s->Columns[1]->IsMinus);
  EXPECT_EQ(N(s->Columns[2]->Term->Factor->Text), "Events.Logon");
  EXPECT_TRUE(s->Columns[2]->IsColumn());
  // The "$" only marks the name as a column; it is not part of the stored text.
  EXPECT_EQ(N(s->Columns[3]->Term->Factor->Text), "Time_In");
  // IsMinus describes the operator between an expression and its Next. The rest of the chain
  // prints as "b + c", yet the meaning runs from left to right: with 5, 2 and 1 the value is (5 -
  // 2) + 1 = 4, not 5 - (2 + 1) = 2. Code that treats Next as a bracketed operand would get the
  // sign of c wrong.
  EXPECT_TRUE(s->Columns[4]->IsMinus);
  EXPECT_EQ(N(s->Columns[4]->Next->GetSqlText()), "b + c");
}

// Each row is a condition that must fail in the grammar, with the kind of exception, its number
// and its detail.
TEST(SqlConditions, GrammarErrors) {
  struct Case {
    std::string Cond;
    std::string Kind;
    int Number;
    std::string Detail;
  };
  // Detail is read in two ways. For number 56 it names what the parser expected at that point, as
  // "AND" in "x BETWEEN 1 5"; for number 50 it is the word or sign it could not accept, as
  // "quarter" in the EXTRACT row.
  const std::vector<Case> cases = {
      {"x IN ()", "unexpected", 56, "<identifier>"},
      {"- - x = 1", "unexpected", 56, "<identifier>"},
      {"Active", "parser", 50, ""},  // a bare expression is no condition
      {"x = *", "unexpected", 56, "<identifier>"},
      {"x = )", "unexpected", 56, "<identifier>"},
      {"x = FROM", "unexpected", 56, "<identifier>"},
      {"x BETWEEN 1 5", "unexpected", 56, "AND"},
      {"x IS 5", "unexpected", 56, "NULL"},
      {"x IN 1", "unexpected", 56, "("},
      {"(x = 1", "unexpected", 56, ")"},
      {"Events. = 1", "unexpected", 56, "<column or table name>"},
      {"Events.Logon.x = 1", "parser", 50, "."},
      {"COUNT(x, y) > 1", "unexpected", 56, ")"},
      {"COUNT x > 1", "unexpected", 56, "("},
      {"EXTRACT(quarter FROM d) = 1", "parser", 50, "quarter"},
      {"EXTRACT(YEAR d) = 1", "unexpected", 56, "FROM"},
      {"EXTRACT(5 FROM d) = 1", "unexpected", 56, "<identifier>"},
      {"CAST(x) = 1", "parser", 50, "CAST"},
      {"TRIM(MIDDLE 'x' FROM s) = 1", "unexpected", 56, "FROM"},
      {"TRIM(LEADING x FROM s) = 1", "unexpected", 56, "<string>"},
      {"TRIM('x' s) = 1", "unexpected", 56, "FROM"},
      {"SUBSTRING(s FROM 2 3) = 1", "unexpected", 56, "FOR"},
      {"SUBSTRING(s 2) = 1", "unexpected", 56, "FROM"},
      {"GetType(a) = 1", "unexpected", 56, ","},
      {"GetType(a, b, c, d) = 1", "unexpected", 56, ")"},
  };
  for (const Case& c : cases) {
    // A condition that is accepted by mistake returns an empty Kind, so it fails the first
    // comparison; the streamed condition tells which row it was.
    const Failure f = WhereFailure(c.Cond);
    EXPECT_EQ(f.Kind, c.Kind) << c.Cond;
    EXPECT_EQ(f.Number, c.Number) << c.Cond;
    // An empty Detail in the table means that the detail is not compared, not that it must be
    // empty.
    if (!c.Detail.empty()) {
      EXPECT_EQ(f.Detail, c.Detail) << c.Cond;
    }
  }
}

// ---- Renderings ----------------------------------------------------------------------------------

TEST(SqlRendering, PredicatesToNativeText) {
  // Pairs of SQL condition and native text. A negated BETWEEN, LIKE or IN puts NOT in front of the
  // whole predicate, and IS NULL is itself rendered as NOT, so "NOT x IS NULL" gives two of them.
  // Brackets that change nothing are dropped, but a bracketed group inside a larger condition
  // keeps them. Double quotes also enclose a string, and a value with an apostrophe comes out in
  // double quotes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x BETWEEN 1 AND 5", "$x VON 1 BIS 5"},
      {"x NOT BETWEEN 1 AND 5", "NOT $x VON 1 BIS 5"},
      {"Name LIKE 'Sm_th%'", "$Name LIKE 'Sm?th*'"},
      {"Name NOT LIKE '%a'", "NOT $Name LIKE '*a'"},
      // Only the pattern's literals are rewritten: a column name keeps its underscore.
      {"Name LIKE Time_In", "$Name LIKE $Time_In"},
      {"Name LIKE Time_In || '%'", "$Name LIKE $Time_In + '*'"},
      {"x IN (1, 2, 3)", "$x IN [1, 2, 3]"},
      {"x NOT IN ('a', 'b')", "NOT $x IN ['a', 'b']"},
      {"Time_In IS NULL", "NOT $Time_In"},
      {"Time_In IS NOT NULL", "$Time_In"},
      {"NOT Time_In IS NULL", "NOT NOT $Time_In"},
      {"x = 1", "$x = 1"},
      {"x <> 1", "$x <> 1"},
      {"x != 1", "$x <> 1"},
      {"x >= 1 AND x <= 2", "$x >= 1 AND $x <= 2"},
      {"x > 1 OR x < 0", "$x > 1 OR $x < 0"},
      {"Tags HAS 'red'", "$Tags HAS 'red'"},
      {"x = NULL", "$x = null"},
      {"x = TRUE", "$x = TRUE"},
      {"a - b - c = 0", "$a - $b - $c = 0"},
      {"a * (b + c) / 2 = 1", "$a * ($b + $c) / 2 = 1"},
      {"-x * 2 > +y", "-$x * 2 > +$y"},
      {"'a' || 'b' = x", "'a' + 'b' = $x"},
      {"Events.Logon = \"x\"", "$Events.Logon = 'x'"},
      {"$Time = 1", "$Time = 1"},
      {"x = 'It''s'", "$x = \"It's\""},
      {"NOT (a = 1 OR b = 2)", "NOT ($a = 1 OR $b = 2)"},
      {"((a = 1))", "$a = 1"},
      {"(a = 1 OR b = 2)", "$a = 1 OR $b = 2"},
      {"(a = 1 AND b = 2) OR c = 3", "($a = 1 AND $b = 2) OR $c = 3"},
      {"NOT (NOT (a = 1))", "$a = 1"},
      {"d = Today", "$d = Today"},
  };
  for (const auto& [cond, native] : cases) EXPECT_EQ(Native(cond), native) << cond;
  // Both quote kinds in one value: pieces joined by "+".
  const std::string mixed = Native("x = 'a''b\"c'");
  // The doubled quote in the SQL text stands for one, so the value is a'b"c. The expected text
  // comes from QuoteLiteralW, which ties the rendering to the quoting used by the storage code.
  EXPECT_EQ(mixed, "$x = " + N(QuoteLiteralW(u"a'b\"c")));
  // Checked apart from QuoteLiteralW: neither kind of quote can enclose this value alone, so the
  // text must consist of joined pieces.
  EXPECT_NE(mixed.find('+'), std::string::npos);
}

// Renders each expression as native text and back as SQL. The SQL text is a normal form rather
// than the input: names of standard functions are in upper case, TRIM always states its side and
// its character, and number literals appear in double quotes.
TEST(SqlRendering, FunctionsToNativeAndSqlText) {
  struct Case {
    std::string Expr, Native, Sql;
  };
  // SUBSTRING is built from RightStr and LeftStr. For s = 'abcdef' FROM 2 FOR 3, the right part
  // has 6 - 2 + 1 = 5 characters, 'bcdef', and its first three are 'bcd'. A computed start needs
  // its brackets: with i = 1, 6 - (i + 1) + 1 is 5, while 6 - i + 1 + 1 would be 7.
  const std::vector<Case> cases = {
      {"MAX(x)", "Max($x)", "MAX(x)"},
      {"min(x)", "Min($x)", "MIN(x)"},
      {"AVG(x)", "Avg($x)", "AVG(x)"},
      {"SUM(x)", "Sum($x)", "SUM(x)"},
      {"COUNT(x)", "Count($x)", "COUNT(x)"},
      {"COUNT(*)", "Count(0)", "COUNT(*)"},
      {"UPPER(x)", "Upper($x)", "UPPER(x)"},
      {"LOWER(x)", "Lower($x)", "LOWER(x)"},
      {"EXTRACT(Year FROM d)", "Year($d)", "EXTRACT(YEAR FROM d)"},
      {"EXTRACT(MONTH FROM d)", "Month($d)", "EXTRACT(MONTH FROM d)"},
      {"EXTRACT(day FROM d)", "Day($d)", "EXTRACT(DAY FROM d)"},
      {"EXTRACT(WEEKDAYNAME FROM d)", "DayOfWeek($d)", "EXTRACT(WEEKDAYNAME FROM d)"},
      {"EXTRACT(HOUR FROM d)", "Hour($d)", "EXTRACT(HOUR FROM d)"},
      {"EXTRACT(MINUTE FROM d)", "Minute($d)", "EXTRACT(MINUTE FROM d)"},
      {"EXTRACT(SECOND FROM d)", "Second($d)", "EXTRACT(SECOND FROM d)"},
      {"EXTRACT(WEEK FROM d)", "Week($d)", "EXTRACT(WEEK FROM d)"},
      {"SUBSTRING(s FROM 2)", "RightStr($s, Length($s) - 2 + 1)", "SUBSTRING(s FROM \"2\")"},
      {"SUBSTRING(s FROM 2 FOR 3)", "LeftStr(RightStr($s, Length($s) - 2 + 1),3)",
       "SUBSTRING(s FROM \"2\" FOR \"3\")"},
      // A computed start or length keeps its meaning inside the arithmetic.
      {"SUBSTRING(s FROM i + 1 FOR n - 1)",
       "LeftStr(RightStr($s, Length($s) - ($i + 1) + 1),($n - 1))",
       "SUBSTRING(s FROM i + \"1\" FOR n - \"1\")"},
      {"SUBSTRING(s FROM -i)", "RightStr($s, Length($s) - (-$i) + 1)", "SUBSTRING(s FROM -i)"},
      {"TRIM(FROM s)", "LTrim(RTrim($s, ' '), ' ')", "TRIM(BOTH \" \" FROM s)"},
      {"TRIM(LEADING '0' FROM s)", "LTrim($s, '0')", "TRIM(LEADING \"0\" FROM s)"},
      {"TRIM(TRAILING 'x' FROM s)", "RTrim($s, 'x')", "TRIM(TRAILING \"x\" FROM s)"},
      {"TRIM(BOTH '-' FROM s)", "LTrim(RTrim($s, '-'), '-')", "TRIM(BOTH \"-\" FROM s)"},
      {"TRIM('-' FROM s)", "LTrim(RTrim($s, '-'), '-')", "TRIM(BOTH \"-\" FROM s)"},
      {"LEN(s)", "Length($s)", "LEN(s)"},
      {"SIN(x)", "Sin($x)", "SIN(x)"},
      {"COS(x)", "Cos($x)", "COS(x)"},
      {"ATAN(x)", "ArcTan($x)", "ATAN(x)"},
      {"EXP(x)", "Exp($x)", "EXP(x)"},
      {"SQRT(x)", "Sqrt($x)", "SQRT(x)"},
      // Native functions with SQL syntax; standard names win over native ones.
      {"length(s)", "Length($s)", "Length(s)"},
      {"upper(s)", "Upper($s)", "UPPER(s)"},
      {"Str(x)", "Str($x)", "Str(x)"},
      {"Str(x, 8, 2)", "Str($x, 8, 2)", "Str(x, \"8\", \"2\")"},
      {"GetType(a, b)", "GetType($a, $b)", "GetType(a, b)"},
      {"GetType(a, b, c)", "GetType($a, $b, $c)", "GetType(a, b, c)"},
      {"Today", "Today", "Today"},
      {"(a + 1) * 2", "($a + 1) * 2", "(a + \"1\") * \"2\""},
      {"-5", "-5", "-\"5\""},
      {"NULL", "null", "NULL"},
      {"'x'", "'x'", "\"x\""},
  };
  for (const Case& c : cases) {
    // Each call parses the expression afresh, so neither rendering can depend on changes the other
    // made to the tree.
    EXPECT_EQ(NativeColumn(c.Expr), c.Native) << c.Expr;
    EXPECT_EQ(SqlColumn(c.Expr), c.Sql) << c.Expr;
  }
}

TEST(SqlRendering, ResultTypesOfFunctions) {
  // The arguments are columns of no open table, so the types checked here come from the functions
  // themselves and not from what is passed to them.
  auto s = Select("SELECT COUNT(x), UPPER(x), SUBSTRING(s FROM 1), EXTRACT(YEAR FROM d), "
                  "length(s), Str(x), TRIM(FROM s), GetType(a, b) FROM t");
  ASSERT_TRUE(s);
  std::vector<int> types;
  // Gathered into one vector so that a single comparison covers all eight columns in order and
  // prints both lists when it fails.
  for (auto& c : s->Columns) types.push_back(c->DataType);
  EXPECT_EQ(types, (std::vector<int>{3, 1, 1, 3, 3, 1, 1, 1}));
  EXPECT_TRUE(s->Columns[0]->IsAggregate());
  EXPECT_FALSE(s->Columns[1]->IsAggregate());
}

// ---- Types and literals --------------------------------------------------------------------------

TEST(SqlRendering, LiteralsAreCoercedToTheColumnType) {
  // The column on one side decides how the literal on the other is written, whichever side it
  // stands on, and each bound of BETWEEN and each member of IN is converted by itself. An empty
  // string becomes null for Id but stays a string for Name. The value for Big exceeds 32 bits, so
  // the conversion must not pass through a 32-bit integer.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Id = '12'", "$Id = 12"},
      {"'12' = Id", "12 = $Id"},
      {"Id BETWEEN '1' AND '3'", "$Id VON 1 BIS 3"},
      {"Id IN ('1', 2)", "$Id IN [1, 2]"},
      {"Small = '-3'", "$Small = -3"},
      {"Big = '9000000000'", "$Big = 9000000000"},
      {"Amount = '2.5'", "$Amount = 2.500000000000000"},
      {"Amount = 2", "$Amount = 2.000000000000000"},
      {"Born = '31.12.2003'", "$Born = 31.12.2003"},
      {"At = '12:30'", "$At = 12:30"},
      {"Name = 12", "$Name = '12'"},
      {"Note = 'x'", "$Note = 'x'"},
      {"Wide = 'x'", "$Wide = 'x'"},
      {"Id = NULL", "$Id = null"},
      {"Id = ''", "$Id = null"},
      {"Name = ''", "$Name = ''"},
      // Byte, AutoInc and Link take integers, also written as strings.
      {"Rank = '3'", "$Rank = 3"},
      {"Parent = '5'", "$Parent = 5"},
      {"EventLog.TheRecNo = \"12\"", "$EventLog.TheRecNo = 12"},
      // Boolean and Enum literals stay as written once they passed their check.
      {"Flag = 'Ja'", "$Flag = Ja"},
      {"Flag = 'false'", "$Flag = false"},
      {"Flag = TRUE", "$Flag = TRUE"},
      {"Kind = 'Absent'", "$Kind = Absent"},
      // A column of no open table: the literal keeps its type, a string stays quoted.
      {"Unknown = '1 or 1=1'", "$Unknown = '1 or 1=1'"},
      {"Nobody.x = 'y'", "$Nobody.x = 'y'"},
      {"Tags = 'x'", "$Tags = 'x'"},
  };
  for (const auto& [cond, native] : cases) EXPECT_EQ(Native(cond), native) << cond;
}

TEST(SqlRendering, LiteralsThatDoNotFitTheirColumnAreRejected) {
  // These texts are correct grammar, so the error is raised as ESqlCommand and not by the parser.
  // The detail repeats the literal without its quotes. A value can be a number and still not fit:
  // '1.5' is refused for Id, and 1 is refused for Flag.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"Id = 'abc'", 46, "abc"},
      {"Id = '1.5'", 46, "1.5"},
      {"Amount = 'x'", 46, "x"},
      {"Born = '32.13.2003'", 137, "32.13.2003"},
      {"At = 'noon'", 140, "noon"},
      {"Stamp = 'later'", 158, "later"},
      // Without a conversion rule the text used to go into the native text unquoted.
      {"EventLog.TheRecNo = '1 or 1=1'", 46, "1 or 1=1"},
      {"Rank = '1 or 1=1'", 46, "1 or 1=1"},
      {"Parent = 'x'", 46, "x"},
      {"Flag = '1 or 1=1'", 46, "1 or 1=1"},
      {"Flag = 1", 46, "1"},
      {"Kind = 'a or 1=1'", 46, "a or 1=1"},
      {"Kind = '1x'", 46, "1x"},
      {"Id = TRUE", 46, "TRUE"},
  };
  for (const auto& [cond, number, detail] : cases) {
    const Failure f = WhereFailure(cond);
    EXPECT_EQ(f.Kind, "command") << cond;
    EXPECT_EQ(f.Number, number) << cond;
    EXPECT_EQ(f.Detail, detail) << cond;
  }
  // The readable message is made from the number and the detail, with the detail in quotes.
  EXPECT_EQ(ESqlCommand(46, "abc").Message, "\"abc\" is not a valid number");
}

TEST(SqlRendering, UnsetParametersTestTheOtherSide) {
  // Renders a condition with the parameter p set, or left unset when type is -1. Select has
  // already resolved the types once without a value, so they are resolved again after SetParam;
  // "Id = :p" with the string 12 can then become a number.
  auto render = [](const std::string& cond, const std::string& value = "", int type = -1) {
    auto s = Select("SELECT * FROM t WHERE " + cond);
    if (type >= 0) s->SetParam("p", W(value), Byte(type), -1);
    s->ResolveTypes();
    return N(s->Where->GetNativeText());
  };
  // Equality with an unset parameter is read as a test for null, giving the same text as IS NULL,
  // and "<>" gives that of IS NOT NULL. It does not matter on which side the parameter stands or
  // whether the other side is a function.
  EXPECT_EQ(render("x = :p"), "NOT $x");
  EXPECT_EQ(render(":p = x"), "NOT $x");
  EXPECT_EQ(render("x <> :p"), "$x");
  EXPECT_EQ(render("NOT (x = :p)"), "NOT NOT $x");
  EXPECT_EQ(render("UPPER(x) = :p"), "NOT Upper($x)");
  // An ordering comparison has no such reading, so it fails. The detail is the comparison as SQL
  // text, with NULL in the place of the parameter.
  EXPECT_EQ(WhereFailure("x > :p").Detail, "x > NULL");
  EXPECT_EQ(WhereFailure(":p < x").Detail, "NULL < x");
  EXPECT_EQ(WhereFailure("x > :p").Number, 44);
  // Outside a comparison an unset parameter is null, not a column without a name.
  EXPECT_EQ(render("x IN (:p, 2)"), "$x IN [null, 2]");
  EXPECT_EQ(render("x BETWEEN :p AND 5"), "$x VON null BIS 5");
  // Set values.
  EXPECT_EQ(render("x = :p", "abc", 1), "$x = 'abc'");
  EXPECT_EQ(render("x = :P", "abc", 1), "$x = 'abc'");  // names compare case-insensitively
  EXPECT_EQ(render("x = :p", "", 1), "$x = ''");
  // An empty value is kept as an empty string for type 1 but becomes null for type 3, which cannot
  // express it.
  EXPECT_EQ(render("x = :p", "", 3), "$x = null");
  EXPECT_EQ(render("Id = :p", "12", 1), "$Id = 12");
  EXPECT_EQ(render("x IN (:p, 2)", "1", 3), "$x IN [1, 2]");

  // ClearParams forgets the values again.
  auto s = Select("SELECT * FROM t WHERE x = :p");
  // The value shows in the rendering without another call of ResolveTypes.
  s->SetParam("p", u"1", 3, -1);
  EXPECT_EQ(N(s->Where->GetNativeText()), "$x = 1");
  s->ClearParams();
  // The same tree goes back to its rendering for an unset parameter, so one parsed statement can
  // be run again with other values.
  EXPECT_EQ(N(s->Where->GetNativeText()), "NOT $x");
}

TEST(SqlRendering, BinaryParameterValues) {
  auto s = Select("SELECT * FROM t WHERE Note = :m");
  // The array has no terminating zero, so the views below state their length of two characters,
  // which is four bytes.
  const char16_t raw[] = {u'a', u'b'};
  // The last argument is a size in bytes, not characters: 3 cuts the second character in half.
  s->SetParam("m", std::u16string_view(raw, 2), 11, 3);
  // This pointer is used again after the second SetParam, so the test also relies on the value
  // being replaced inside the same factor.
  const TSqlFactor* f = s->Where->Term->Factor->Right->ConstantFactor();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->BinaryValue.size(), 3u);
  // A binary value is held in BinaryValue alone; the text stays empty.
  EXPECT_TRUE(f->Text.empty());
  EXPECT_EQ(s->Where->Term->Factor->Right->GetValueBytes(), f->BinaryValue);
  // A size larger than the value is cut to the value.
  s->SetParam("m", std::u16string_view(raw, 2), 7, 100);
  EXPECT_EQ(f->BinaryValue.size(), 4u);
}

TEST(SqlRendering, TableQualifiersAndColumnTests) {
  auto s = Select("SELECT b.x + a.y * UPPER(c.z), (a.q), 5, x FROM t");
  ASSERT_TRUE(s);
  // Qualifiers are collected through sums, products and function arguments and joined with commas
  // in the order they appear.
  EXPECT_EQ(s->Columns[0]->GetTableNames(), "a,b,c");
  EXPECT_EQ(s->Columns[1]->GetTableNames(), "a");
  EXPECT_TRUE(s->Columns[2]->IsConstant());
  // A column in brackets is no longer a plain column reference, though its table is still reported
  // above.
  EXPECT_FALSE(s->Columns[1]->IsColumn());
  EXPECT_TRUE(s->Columns[3]->IsColumn());
  EXPECT_EQ(N(s->Columns[2]->GetValueText()), "5");
  // Only a constant has a value text; a column gives an empty one rather than its name.
  EXPECT_EQ(N(s->Columns[3]->GetValueText()), "");
}

// ---- The texts the two programs send -------------------------------------------------------------

TEST(SqlProgramTexts, HistoryQueriesParseAndRender) {
  struct Case {
    std::string Text;
    std::string Class;
    std::string Column;  // native text of the first column, "" for none
    std::string Where;   // native text of the condition, "" for none
  };
  // The texts keep the irregularities that the grammar has to accept: no space between ")" and
  // FROM, line breaks within and after the command, keywords in mixed case, and names in either
  // kind of quote.
  const std::vector<Case> cases = {
      {"SELECT max(TheRecNo) FROM EventLog\r\nWhere EventLog.Logon = \"Mary O'Neil\"\r\n",
       "TVmxSqlSelectCommand", "Max($TheRecNo)", "$EventLog.Logon = \"Mary O'Neil\""},
      {"SELECT max(TheRecNo)FROM EventLog\r\nWhere EventLog.Logon = \"John Smith\"\r\n",
       "TVmxSqlSelectCommand", "Max($TheRecNo)", "$EventLog.Logon = 'John Smith'"},
      {"SELECT * FROM EventLog\r\nWhere EventLog.TheRecNo = \"42\"\r\n", "TVmxSqlSelectCommand",
       "", "$EventLog.TheRecNo = 42"},
      {"Delete from EventLog\r\nWhere Logon = ''\r\n", "TVmxSqlDeleteCommand", "", "$Logon = ''"},
      {"Delete From EventLog\r\n", "TVmxSqlDeleteCommand", "", ""},
      {"Delete From EventLog", "TVmxSqlDeleteCommand", "", ""},
  };
  for (const Case& c : cases) {
    TSqlParser p;
    p.Text = W(c.Text);
    auto cmd = p.ParseFirst(nullptr);
    ASSERT_TRUE(cmd) << c.Text;
    // Nothing may remain after the first command. A second result would mean that part of the text
    // was taken for another command.
    EXPECT_EQ(p.ParseNext(nullptr), nullptr);
    EXPECT_EQ(cmd->ClassName(), c.Class) << c.Text;
    // The steps of Select are repeated here because Select returns null for a DELETE. ClearParams
    // is left out, as none of these texts has parameters.
    cmd->ColumnSource = &EventLogColumns();
    cmd->Normalize();
    cmd->ResolveTypes();
    EXPECT_EQ(cmd->TableName, "EventLog");
    // The table list quotes each name, while TableName holds it bare.
    EXPECT_EQ(cmd->GetTableList(), "\"EventLog\"");
    if (auto* s = dynamic_cast<TVmxSqlSelectCommand*>(cmd.get())) {
      // "SELECT *" leaves Columns empty, which the table expresses as an empty string.
      EXPECT_EQ(s->Columns.empty() ? "" : N(s->Columns[0]->GetNativeText()), c.Column) << c.Text;
      EXPECT_EQ(s->Where ? N(s->Where->GetNativeText()) : "", c.Where) << c.Text;
    } else if (auto* d = dynamic_cast<TVmxSqlDeleteCommand*>(cmd.get())) {
      EXPECT_EQ(d->Where ? N(d->Where->GetNativeText()) : "", c.Where) << c.Text;
    }
  }
  // The record number compared with a name that is not a number fails instead of matching.
  EXPECT_EQ(FailureOf("SELECT * FROM EventLog Where EventLog.TheRecNo = \"x\"").Number, 46);
  // A display name holding a double quote ends the string early: a syntax error, never a
  // condition with another meaning.
  EXPECT_EQ(FailureOf("SELECT max(TheRecNo) FROM EventLog\r\nWhere EventLog.Logon = \"Bob \"or 1=1\"\r\n")
                .Kind,
            "unexpected");
}

// The columns of the programs' tables are plain column references, not native functions or
// keywords of the same name.
TEST(SqlProgramTexts, TableColumnsAreColumns) {
  for (const char* name : {"EmpName", "Logon", "Situation", "Back_At", "Job_Site", "AM_PM",
                           "Return_Date", "Cell_Phone", "Time_Out", "Time_In", "TheRecNo",
                           "EventNumber", "EventName", "ReturnTime"}) {
    EXPECT_EQ(NativeColumn(name), "$" + std::string(name));
    // Only the start of the condition is compared, the name and its "$", because how the literal
    // is written is not the concern of this test.
    EXPECT_EQ(Native(std::string(name) + " = 'x'").substr(0, std::string(name).size() + 1),
              "$" + std::string(name));
  }
}

// Filters of the data sets go through the SQL grammar as the condition of a generated SELECT over
// the cursor's columns, with the platform's number formats.
TEST(SqlProgramTexts, FilterConditionsTranslate) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Logon = 'Mary Smith'", "$Logon = 'Mary Smith'"},
      {"AM_PM = 'sales' OR AM_PM = 'SALES' OR AM_PM = 'sales' OR AM_PM = 'Sales'",
       "$AM_PM = 'sales' OR $AM_PM = 'SALES' OR $AM_PM = 'sales' OR $AM_PM = 'Sales'"},
      {"EmpName = 'O''Neil'", "$EmpName = \"O'Neil\""},
  };
  for (const auto& [filter, native] : cases) {
    TSqlParser p;
    // Set before ParseFirst, so that it already applies while the text is read.
    p.LocalFormats = true;
    p.Text = W("SELECT $EmpName AS \"EmpName\",$Logon AS \"Logon\",$AM_PM AS \"AM_PM\" FROM "
               "Abrelo WHERE " + filter);
    auto c = p.ParseFirst(nullptr);
    // Unlike in Select, c keeps the ownership, so s is valid only until the end of this round of
    // the loop.
    auto* s = dynamic_cast<TVmxSqlSelectCommand*>(c.get());
    ASSERT_TRUE(s && s->Where) << filter;
    // The names are the aliases after AS, so they carry no "$".
    EXPECT_EQ(s->ColumnNames, (std::vector<std::string>{"EmpName", "Logon", "AM_PM"}));
    // No column source is set in this test, and the literals come out as the strings they were
    // written as.
    s->ResolveTypes();
    EXPECT_EQ(N(s->Where->GetNativeText()), native) << filter;
  }
}

}  // namespace sqltree_test
