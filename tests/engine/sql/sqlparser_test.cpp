// The SQL scanner and the statement grammar: tokens, positions of syntax errors, and every
// statement form parsing into its command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/VmxSqlParser.h"
#include "framework/os/CodePage.h"
#include "framework/rtl/FormatSettings.h"

namespace sqlparser_test {
namespace {
// Literals in these tests hold code page 1252 bytes such as "\xDF"; W turns them into the UTF-16
// text the parser takes, and N turns token text back for comparing and printing.
std::u16string W(const std::string& s) { return Cp1252ToUtf16(s); }
std::string N(const std::u16string& s) { return Utf16ToCp1252(s); }

// A scanned token cut down to its number and narrow text. Equality needs both, so a keyword with
// the right number but changed spelling still fails a comparison.
struct Tok {
  int Id;
  std::string Text;
  bool operator==(const Tok& o) const { return Id == o.Id && Text == o.Text; }
};
// gtest finds this by argument-dependent lookup when it prints a mismatch, so it has to stay in
// the same namespace as Tok.
std::ostream& operator<<(std::ostream& os, const Tok& t) { return os << t.Id << ":" << t.Text; }

// Drives the scanner alone, without the grammar: the text and the 1-based start position are set
// by hand, then NextToken is called until stEnd. The end token is not part of the result, so "a-b"
// gives exactly {33, "a-b"}.
std::vector<Tok> Scan(const std::string& text, bool local = false) {
  TSqlParser p;
  p.LocalFormats = local;
  p.Text = W(text);
  p.Position = 1;
  std::vector<Tok> out;
  // The bound ends the loop even if the scanner stops advancing, which then shows up as a wrong
  // token list instead of a hang. A text of more than 100 tokens would be cut here.
  for (int guard = 0; guard < 100; ++guard) {
    p.NextToken();
    if (p.Token == stEnd) break;
    out.push_back({p.Token, N(p.TokenText)});
  }
  return out;
}

// Parses every statement of the text.
std::vector<std::unique_ptr<TVmxSqlCommand>> ParseAll(const std::string& text) {
  // A null command from ParseFirst or ParseNext marks the end of the text. Syntax errors are not
  // caught, so they end the calling test; texts meant to fail go through ErrorOf.
  TSqlParser p;
  p.Text = W(text);
  std::vector<std::unique_ptr<TVmxSqlCommand>> list;
  for (auto c = p.ParseFirst(nullptr); c; c = p.ParseNext(nullptr)) list.push_back(std::move(c));
  return list;
}

// A count other than one is recorded as a failure but does not stop the test: the first command is
// still returned, or nullptr when there was none, so callers check the pointer.
std::unique_ptr<TVmxSqlCommand> ParseOne(const std::string& text) {
  auto list = ParseAll(text);
  EXPECT_EQ(list.size(), 1u) << text;
  return list.empty() ? nullptr : std::move(list[0]);
}

// Parses one statement and hands it over as the concrete command type. A command of another class
// is reported by its ClassName and gives nullptr, which callers test before reading fields.
template <typename T>
std::unique_ptr<T> ParseAs(const std::string& text) {
  auto c = ParseOne(text);
  // A dynamic_cast of a null pointer gives null, so "no command" and "wrong class" both end in the
  // check below.
  T* p = dynamic_cast<T*>(c.get());
  EXPECT_NE(p, nullptr) << text << " gave " << (c ? c->ClassName() : "nothing");
  if (!p) return nullptr;
  // Ownership moves from c to the returned pointer. The release comes after the null check, so a
  // command of the wrong class is still freed by c.
  c.release();
  return std::unique_ptr<T>(p);
}

// A flat copy of what the exception carried, so tests can compare it after the catch. With no
// error the defaults stay and Raised is false. ErrorOf fills it by position, so the order of the
// members must match the braces there.
struct SyntaxError {
  bool Raised = false;
  bool Unexpected = false;
  int Number = 0;
  std::string Detail, Found, Message, Near;
  int Row = 0, Column = 0;
};

// Parses the whole text, dropping each command, and returns the first syntax error. Going on
// through ParseNext matters: in "SELECT * FROM a;;" the first statement is good and the error
// belongs to the second.
SyntaxError ErrorOf(const std::string& text, bool local = false) {
  SyntaxError e;
  TSqlParser p;
  p.LocalFormats = local;
  p.Text = W(text);
  try {
    for (auto c = p.ParseFirst(nullptr); c; c = p.ParseNext(nullptr)) {
    }
  } catch (const EVmxSqlUnexpectedToken& x) {
    // This handler stands before the one for ESqlParser so that an unexpected token keeps its
    // FoundText and sets Unexpected; the other handler leaves both empty or false.
    e = {true, true, x.ErrorNumber, x.Detail, x.FoundText, x.Message, x.NearText, x.Row, x.Column};
  } catch (const ESqlParser& x) {
    e = {true, false, x.ErrorNumber, x.Detail, "", x.Message, x.NearText, x.Row, x.Column};
  }
  return e;
}
}  // namespace

// ---- Scanner -------------------------------------------------------------------------------------

TEST(SqlScanner, EveryKeywordInAnyCaseGivesItsNumber) {
  // The numbers follow the alphabet, and the gaps belong to other tokens, such as 9 for "," and 33
  // for an identifier. Some words share a number: ASC and ASCENDING give 4, DESC and DESCENDING
  // give 15, NULL and NUMERIC give 52.
  const std::vector<std::pair<std::string, int>> cases = {
      {"ADD", 0},        {"ALTER", 1},    {"AND", 2},       {"AS", 3},        {"ASC", 4},
      {"ASCENDING", 4},  {"BETWEEN", 6},  {"BY", 7},        {"COLUMN", 8},    {"CONTAINING", 10},
      {"CREATE", 11},    {"DAT", 12},     {"DELETE", 14},   {"DESC", 15},     {"DESCENDING", 15},
      {"DISTINCT", 16},  {"DROP", 19},    {"FALSE", 25},    {"FOR", 26},      {"FROM", 27},
      {"FULL", 28},      {"GROUP", 29},   {"HAS", 31},      {"HAVING", 32},   {"IN", 34},
      {"INDEX", 35},     {"INNER", 36},   {"INSERT", 37},   {"INTO", 38},     {"IS", 39},
      {"JOIN", 40},      {"KEY", 41},     {"LANGUAGE", 42}, {"LEFT", 44},     {"LEVEL", 46},
      {"LIKE", 47},      {"MODIFY", 49},  {"NOT", 50},      {"NULL", 52},     {"NUMERIC", 52},
      {"ON", 54},        {"OR", 55},      {"ORDER", 56},    {"OUTER", 57},    {"PASSWORD", 59},
      {"PRECISION", 62}, {"RENAME", 64},  {"RIGHT", 65},    {"SELECT", 67},   {"SET", 69},
      {"TABLE", 71},     {"TO", 72},      {"TRUE", 73},     {"UNIQUE", 74},   {"UPDATE", 75},
      {"VALUES", 76},    {"WHERE", 77}};
  // Catches a row lost from the table, which the loop alone would not notice.
  ASSERT_EQ(cases.size(), 57u);
  for (const auto& [word, id] : cases) {
    std::string lower = word;
    // tolower is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Scan(word), (std::vector<Tok>{{id, word}})) << word;
    // The text keeps the case it was written in.
    EXPECT_EQ(Scan(lower), (std::vector<Tok>{{id, lower}})) << lower;
  }
  // Words that merely start with a keyword are identifiers.
  EXPECT_EQ(Scan("SELECTED Address"), (std::vector<Tok>{{33, "SELECTED"}, {33, "Address"}}));
}

// Literals such as "Stra\xDF" "e" are split because a hex escape takes as many hex digits as
// follow; unsplit, the "e" would become part of the escape.
TEST(SqlScanner, PunctuationOperatorsAndTokenClasses) {
  const std::vector<std::pair<std::string, std::vector<Tok>>> cases = {
      {"(", {{43, "("}}},   {")", {{66, ")"}}},   {",", {{9, ","}}},    {";", {{68, ";"}}},
      {"*", {{5, "*"}}},    {".", {{18, "."}}},   {"=", {{21, "="}}},   {"!=", {{51, "!="}}},
      {"<>", {{51, "<>"}}}, {"+", {{61, "+"}}},   {"-", {{48, "-"}}},   {"/", {{17, "/"}}},
      {"!", {{24, "!"}}},   {">", {{30, ">"}}},   {">=", {{22, ">="}}}, {"<", {{45, "<"}}},
      {"<=", {{23, "<="}}}, {"||", {{61, "||"}}}, {":Logon", {{58, "Logon"}}},
      {"$Time", {{63, "Time"}}}, {"$", {{63, ""}}}, {"'It''s'", {{70, "It's"}}},
      {"\"x\"", {{70, "x"}}}, {"''", {{70, ""}}}, {"12:30", {{53, "12:30"}}},
      {"31.12.2003", {{53, "31.12.2003"}}}, {"1_000", {{53, "1_000"}}}, {"2.5", {{53, "2.5"}}},
      {"a-b", {{33, "a-b"}}}, {"a - b", {{33, "a"}, {48, "-"}, {33, "b"}}},
      {"Stra\xDF" "e", {{33, "Stra\xDF" "e"}}}, {"\xC4nderung", {{33, "\xC4nderung"}}},
      {"$Time In", {{63, "Time"}, {34, "In"}}},
      {"a||b", {{33, "a"}, {61, "||"}, {33, "b"}}},
      {"x<>1", {{33, "x"}, {51, "<>"}, {53, "1"}}},
      {"x<=>1", {{33, "x"}, {51, "<=>"}, {53, "1"}}},
      {"-5", {{48, "-"}, {53, "5"}}},
      {"-- comment", {{48, "-"}, {48, "-"}, {33, "comment"}}},
      {"a // rest of line\nb", {{33, "a"}, {33, "b"}}},
      {"a /* several\nlines */ b", {{33, "a"}, {33, "b"}}},
      {"a /* never closed", {{33, "a"}}},
      {"1,5", {{53, "1"}, {9, ","}, {53, "5"}}},
      {"select Name from EventLog",
       {{67, "select"}, {33, "Name"}, {27, "from"}, {33, "EventLog"}}},
  };
  for (const auto& [text, tokens] : cases) EXPECT_EQ(Scan(text), tokens) << text;
}

TEST(SqlScanner, LocaleDecimalSeparatorJoinsNumbersOnlyWithLocalFormats) {
  // FormatSettings is shared by the whole process, so the old separator is put back at the end.
  // The checks between are EXPECT, not ASSERT, because a fatal failure would return before the
  // restore.
  const char saved = FormatSettings.DecimalSeparator;
  FormatSettings.DecimalSeparator = ',';
  EXPECT_EQ(Scan("1,5", true), (std::vector<Tok>{{53, "1,5"}}));
  // Without LocalFormats the comma stays a list separator whatever the locale says; otherwise
  // "VALUES (1,5)" would change from two values to one.
  EXPECT_EQ(Scan("1,5", false), (std::vector<Tok>{{53, "1"}, {9, ","}, {53, "5"}}));
  FormatSettings.DecimalSeparator = saved;
}

TEST(SqlScanner, DisplayNames) {
  // These names are what a syntax error shows as the expected token. Where words share a number
  // one name stands for both: 4 gives "ASC" and 52 gives "NULL". Numbers without a name, 78 and
  // 200 here, give an empty string.
  const std::vector<std::pair<int, std::string>> cases = {
      {4, "ASC"},  {15, "DESC"}, {52, "NULL"}, {27, "FROM"}, {13, "<data type>"},
      {20, "<end of statement>"}, {33, "<identifier>"}, {63, "<column or table name>"},
      {70, "<string>"}, {53, "<number>"}, {43, "("}, {51, "!="}, {58, ":"}, {60, "|"},
      {61, "+"}, {78, ""}, {200, ""}};
  for (const auto& [id, name] : cases) EXPECT_EQ(TSqlParser::TokenDisplayName(TSqlToken(id)), name) << id;
}

TEST(SqlScanner, ColumnTypeAndFunctionTables) {
  // Lookup ignores case, and an unknown or empty name gives 0. DECIMAL, DOUBLE, FLOAT and REAL
  // share type 4, so the spelling used in the statement cannot be told from the number afterwards.
  const std::vector<std::pair<std::string, int>> types = {
      {"AUTOINC", 11}, {"bigint", 17}, {"Boolean", 10}, {"BYTE", 3}, {"CHAR", 5}, {"DATE", 8},
      {"DECIMAL", 4}, {"DOUBLE", 4}, {"ENUM", 20}, {"FLOAT", 4}, {"GUID", 21}, {"INTEGER", 1},
      {"LINK", 18}, {"LONGVARBINARY", 13}, {"LONGVARCHAR", 12}, {"LONGVARWCHAR", 16},
      {"REAL", 4}, {"RELATION", 19}, {"SMALLINT", 2}, {"TIME", 7}, {"TIMESTAMP", 9},
      {"VARCHAR", 6}, {"VARWCHAR", 15}, {"WCHAR", 14}, {"MONEY", 0}, {"", 0}};
  for (const auto& [name, id] : types) EXPECT_EQ(TSqlParser::FindColumnType(W(name)), id) << name;
  // As with types, case does not matter and 0 means unknown: LEN is 23, but LENGTH is not a
  // function name.
  const std::vector<std::pair<std::string, int>> functions = {
      {"ATAN", 26}, {"avg", 3}, {"CAST", 22}, {"COS", 25}, {"Count", 5}, {"EXP", 27},
      {"EXTRACT", 8}, {"LEN", 23}, {"LOWER", 7}, {"max", 1}, {"MIN", 2}, {"SIN", 24},
      {"SQRT", 28}, {"SUM", 4}, {"SUBSTRING", 17}, {"TRIM", 18}, {"UPPER", 6}, {"LENGTH", 0}};
  for (const auto& [name, id] : functions)
    EXPECT_EQ(TSqlParser::FindSqlFunction(W(name)), id) << name;
}

TEST(SqlScanner, BadCharactersAreErrorsAtTheirPosition) {
  struct Case {
    std::string Text;
    std::string Detail;
    int Row, Column;
  };
  // Rows and columns count from 1: "SELECT " fills seven columns, so "#" is in column 8. For a ":"
  // without a name the column is that of the colon, 27, while Detail shows the character after it,
  // or nothing at the end of the text. "\xDF" is accepted inside a word but cannot begin one,
  // unlike "\xC4".
  const std::vector<Case> cases = {
      {"?", "?", 1, 1},
      {"SELECT # FROM t", "#", 1, 8},
      {"SELECT a\nFROM t WHERE x = [1]", "[", 2, 18},
      {"SELECT a FROM t WHERE x = : x", " ", 1, 27},
      {"SELECT a FROM t WHERE x = :", "", 1, 27},
      {"SELECT a|b FROM t", "|", 1, 9},  // a lone bar is no operator
      {"SELECT a FROM t WHERE b = 'x' \x01", "\x01", 1, 31},
      {"\xDF" "x", "\xDF", 1, 1},
  };
  for (const Case& c : cases) {
    const SyntaxError e = ErrorOf(c.Text);
    ASSERT_TRUE(e.Raised) << c.Text;
    // A bad character arrives as a plain ESqlParser with number 45, not as an unexpected token, so
    // there is no expected or found part to check.
    EXPECT_FALSE(e.Unexpected) << c.Text;
    EXPECT_EQ(e.Number, 45) << c.Text;
    EXPECT_EQ(e.Detail, c.Detail) << c.Text;
    EXPECT_EQ(e.Row, c.Row) << c.Text;
    EXPECT_EQ(e.Column, c.Column) << c.Text;
  }
  EXPECT_EQ(ErrorOf("?").Message, "SQL syntax error at row 1, column 1: Invalid character \"?\"");
}

TEST(SqlScanner, AStringWithoutItsClosingQuoteRunsToTheEndOfTheText) {
  struct TCase {
    const char* Text;
    std::u16string Last;  // the text of the last token, a string
  };
  // Just the quote that opened the string is special in it: "O'Brien" and "x''" in double quotes
  // keep their single quotes, while 'it''s folds the pair into one. Line feeds and ";" belong to
  // the string too, so the last case stays one statement.
  const TCase cases[] = {
      {"SELECT a FROM t WHERE b = 'open", u"open"},
      {"SELECT a FROM t WHERE name = \"O'Brien", u"O'Brien"},
      {"SELECT a FROM t WHERE b = \"x''", u"x''"},
      {"SELECT a FROM t WHERE b = 'it''s", u"it's"},
      {"SELECT a FROM t WHERE b = '", u""},
      {"SELECT a FROM t WHERE b = 'two\nlines; SELECT", u"two\nlines; SELECT"},
  };
  for (const TCase& c : cases) {
    TSqlParser p;
    p.Text = W(c.Text);
    p.Position = 1;
    // Starting from stEnd makes a text without tokens fail the check below, since the last token
    // must be a string.
    TSqlToken last = stEnd;
    std::u16string text;
    for (p.NextToken(); p.Token != stEnd; p.NextToken()) {
      last = p.Token;
      text = p.TokenText;
    }
    EXPECT_EQ(last, stString) << c.Text;
    EXPECT_EQ(text, c.Last) << c.Text;
    // Runs the text again through the grammar: the open string is a valid operand there, not just
    // a valid token.
    EXPECT_FALSE(ErrorOf(c.Text).Raised) << c.Text;
  }
}

TEST(SqlScanner, UnexpectedTokenReportsExpectedFoundRowColumnAndLine) {
  // After the column x the grammar wants FROM, because a column alias needs AS. The position is
  // that of the offending word: "SELECT x " takes nine columns, so "WHER" begins in column 10.
  const SyntaxError e = ErrorOf("SELECT x WHER");
  ASSERT_TRUE(e.Unexpected);
  EXPECT_EQ(e.Number, 56);
  EXPECT_EQ(e.Detail, "FROM");
  EXPECT_EQ(e.Found, "WHER");
  EXPECT_EQ(e.Row, 1);
  EXPECT_EQ(e.Column, 10);
  EXPECT_EQ(e.Message, "\"FROM\" expected at row 1, column 10.\r\n\"WHER\" found");

  // A token right after a line feed is in column 1 of the next row; the line text stops at CR.
  const SyntaxError f = ErrorOf("SELECT x\r\nWHER y\r\nFROM t");
  EXPECT_EQ(f.Row, 2);
  EXPECT_EQ(f.Column, 1);
  EXPECT_EQ(f.Near, "WHER y");

  // At the end of the text the found part shows the last real token.
  const SyntaxError g = ErrorOf("SELECT a FROM t WHERE x =");
  EXPECT_EQ(g.Detail, "<identifier>");
  EXPECT_EQ(g.Found, "=");
  // The text is 25 characters long, so the missing operand is placed one column past its end.
  EXPECT_EQ(g.Column, 26);
}

// ---- Statements ----------------------------------------------------------------------------------

TEST(SqlStatements, EveryStatementFormBuildsItsCommand) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM t", "TVmxSqlSelectCommand"},
      {"SELECT DISTINCT a, b FROM t WHERE a = 1 GROUP BY a HAVING COUNT(b) > 1 ORDER BY a",
       "TVmxSqlSelectCommand"},
      {"SELECT * FROM t CONTAINING 'red car' IN Keywords, ORDER BY a", "TVmxSqlSelectCommand"},
      {"INSERT INTO t VALUES (1, 'x')", "TVmxSqlInsertCommand"},
      {"INSERT INTO t (a, b) VALUES (1, 'x')", "TVmxSqlInsertCommand"},
      {"INSERT INTO t (a) VALUES", "TVmxSqlInsertCommand"},
      {"INSERT INTO t (a) SELECT x FROM u", "TVmxSqlInsertCommand"},
      {"INSERT INTO t (a) VALUES SELECT x FROM u", "TVmxSqlInsertCommand"},
      {"INSERT INTO t SELECT x FROM u", "TVmxSqlInsertCommand"},
      {"INSERT INTO t VALUES SELECT x FROM u", "TVmxSqlInsertCommand"},
      {"UPDATE t SET a = 1", "TVmxSqlUpdateCommand"},
      {"DELETE FROM t", "TVmxSqlDeleteCommand"},
      {"DELETE FROM t WHERE a = 1", "TVmxSqlDeleteCommand"},
      {"CREATE TABLE t (a INTEGER)", "TVmxSqlCreateTableCommand"},
      {"CREATE TABLE t ()", "TVmxSqlCreateTableCommand"},
      {"CREATE INDEX i ON t (a)", "TVmxSqlCreateIndexCommand"},
      {"CREATE UNIQUE INDEX i ON t (a)", "TVmxSqlCreateIndexCommand"},
      {"ALTER TABLE t ADD a INTEGER", "TVmxSqlAlterTableCommand"},
      {"DROP TABLE t", "TVmxSqlDropCommand"},
      {"DROP INDEX t.i", "TVmxSqlDropCommand"},
      {"DROP", "TVmxSqlDropCommand"},
  };
  // ParseOne also checks that each text gives a single command. The table includes the loosest
  // forms accepted: VALUES with no list, VALUES before a SELECT, an empty column list in CREATE
  // TABLE, and DROP on its own.
  for (const auto& [text, cls] : cases) {
    auto c = ParseOne(text);
    ASSERT_NE(c, nullptr) << text;
    EXPECT_EQ(c->ClassName(), cls) << text;
  }
}

TEST(SqlStatements, StatementSeparators) {
  // One ";" ends a statement and may close the text. A second one is read as the start of a new
  // statement, where SELECT is named as the expected word, just as for an empty text or an unknown
  // word like GRANT.
  EXPECT_EQ(ParseAll("SELECT * FROM EventLog; SELECT Name FROM Choices").size(), 2u);
  EXPECT_EQ(ParseAll("SELECT * FROM EventLog;").size(), 1u);
  EXPECT_EQ(ErrorOf("SELECT * FROM a;;").Detail, "SELECT");
  const SyntaxError empty = ErrorOf("");
  EXPECT_EQ(empty.Detail, "SELECT");
  EXPECT_EQ(empty.Row, 1);
  // Here b is taken as the alias of a, so c is the first token left over.
  EXPECT_EQ(ErrorOf("SELECT * FROM a b c").Detail, "<end of statement>");
  EXPECT_EQ(ErrorOf("CREATE VIEW v").Detail, "TABLE");
  EXPECT_EQ(ErrorOf("ALTER INDEX i").Detail, "TABLE");
  EXPECT_EQ(ErrorOf("GRANT x").Detail, "SELECT");
}

TEST(SqlStatements, SelectFillsColumnsTablesAndClauses) {
  auto s = ParseAs<TVmxSqlSelectCommand>(
      "SELECT Name AS N, Logon FROM EventLog a WHERE a.Logon = 'x' ORDER BY Name DESC");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Columns.size(), 2u);
  // Runs parallel to Columns: a column without AS has an empty entry instead of none, which keeps
  // the indexes aligned.
  EXPECT_EQ(s->ColumnNames, (std::vector<std::string>{"N", ""}));
  ASSERT_EQ(s->Tables.size(), 1u);
  EXPECT_EQ(s->Tables[0]->TableName, "EventLog");
  EXPECT_EQ(s->Tables[0]->Alias, "a");
  EXPECT_EQ(s->TableName, "EventLog");
  ASSERT_TRUE(s->Where);
  ASSERT_EQ(s->OrderBy.size(), 1u);
  EXPECT_EQ(s->OrderBy[0]->ColumnName, "Name");
  EXPECT_FALSE(s->OrderBy[0]->Ascending);

  // A stray comma before the first item is passed over after DISTINCT and GROUP BY and adds no
  // entry, so one column and one group item remain. A table alias may follow with or without AS,
  // and may itself contain a dot.
  auto d = ParseAs<TVmxSqlSelectCommand>("SELECT DISTINCT , a FROM t x, u AS y.z GROUP BY , t.a ASC");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->Distinct);
  EXPECT_EQ(d->Columns.size(), 1u);
  ASSERT_EQ(d->Tables.size(), 2u);
  EXPECT_EQ(d->Tables[1]->Alias, "y.z");
  EXPECT_EQ(d->Tables[0]->Alias, "x");
  ASSERT_EQ(d->GroupBy.size(), 1u);
  EXPECT_EQ(d->GroupBy[0]->ColumnName, "t.a");
  EXPECT_TRUE(d->GroupBy[0]->Ascending);

  auto star = ParseAs<TVmxSqlSelectCommand>("SELECT * FROM (a)");
  ASSERT_TRUE(star);
  // "*" is represented by an empty column list, so code that reads Columns must take empty as all
  // columns.
  EXPECT_TRUE(star->Columns.empty());
  EXPECT_EQ(star->Tables[0]->Alias, "a");  // no alias: the table name

  auto ft = ParseAs<TVmxSqlSelectCommand>("SELECT * FROM t CONTAINING 'red car' IN Keywords");
  ASSERT_EQ(ft->FullText.size(), 1u);
  EXPECT_EQ(ft->FullText[0]->Value, "red car");
  EXPECT_EQ(ft->FullText[0]->Target, "Keywords");
  // The native text puts the target first and the searched value second, the reverse of their
  // order in the statement.
  EXPECT_EQ(N(ft->FullText[0]->GetNativeText()), "Keywords=red car");
  EXPECT_EQ(ErrorOf("SELECT * FROM t CONTAINING red IN k").Detail, "<string>");
  EXPECT_EQ(ErrorOf("SELECT * FROM (a").Detail, ")");
  EXPECT_EQ(ErrorOf("SELECT * FROM 5").Number, 58);
  EXPECT_EQ(ErrorOf("SELECT a AS b. FROM t").Number, 50);
}

TEST(SqlStatements, JoinsAssociateToTheLeft) {
  // The expected tree is (a JOIN b) LEFT JOIN c: the join written last is at the top, with the
  // earlier one as its LeftRef. Tables therefore has one entry although three tables are named.
  auto s = ParseAs<TVmxSqlSelectCommand>(
      "SELECT * FROM a JOIN b ON a.x = b.y LEFT OUTER JOIN c ON b.z = c.z");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Tables.size(), 1u);
  const TVmxSqlTableReference* top = s->Tables[0].get();
  ASSERT_TRUE(top->IsJoin);
  EXPECT_EQ(top->JoinKind, 2);
  EXPECT_EQ(top->RightRef->TableName, "c");
  ASSERT_TRUE(top->LeftRef->IsJoin);
  EXPECT_EQ(top->LeftRef->JoinKind, 1);
  EXPECT_EQ(top->LeftRef->LeftRef->TableName, "a");
  EXPECT_EQ(top->LeftRef->RightRef->TableName, "b");
  EXPECT_EQ(s->TableName, "");  // the first FROM item is a join
  // Names are collected from left to right through the tree, each in double quotes.
  EXPECT_EQ(top->GetTableNames(), "\"a\",\"b\",\"c\"");

  // INNER and OUTER are optional words that do not change the kind: 1 is a plain join, 2 left, 3
  // right and 4 full.
  const std::vector<std::pair<std::string, int>> kinds = {
      {"JOIN", 1}, {"INNER JOIN", 1}, {"LEFT JOIN", 2}, {"RIGHT OUTER JOIN", 3}, {"FULL JOIN", 4}};
  for (const auto& [kw, kind] : kinds) {
    auto j = ParseAs<TVmxSqlSelectCommand>("SELECT * FROM a " + kw + " b ON a.x = b.x");
    ASSERT_TRUE(j) << kw;
    EXPECT_EQ(j->Tables[0]->JoinKind, kind) << kw;
  }
  // A parenthesised ON condition is simplified to its comparison.
  EXPECT_TRUE(ParseAs<TVmxSqlSelectCommand>("SELECT * FROM a JOIN b ON (a.x = b.y)"));
  // ON takes a single equality between columns, so another operator or an OR is reported as a
  // missing "=". A parenthesised join on the right side is refused as well, and chains have to be
  // written from left to right.
  EXPECT_EQ(ErrorOf("SELECT * FROM a JOIN b ON a.x > b.y").Detail, "=");
  EXPECT_EQ(ErrorOf("SELECT * FROM a JOIN b ON (a.x = 1 OR b.y = 2)").Detail, "=");
  EXPECT_EQ(ErrorOf("SELECT * FROM a JOIN (b JOIN c ON b.x = c.x) ON a.x = b.x").Number, 58);
  EXPECT_EQ(ErrorOf("SELECT * FROM a JOIN b a.x = b.y").Detail, "ON");
  EXPECT_EQ(ErrorOf("SELECT * FROM a LEFT b ON a.x = b.y").Detail, "JOIN");
}

TEST(SqlStatements, InsertColumnsValuesAndNestedSelect) {
  auto i = ParseAs<TVmxSqlInsertCommand>("INSERT INTO t (a, t.b) VALUES (1, 'x')");
  ASSERT_TRUE(i);
  EXPECT_EQ(i->TableName, "t");
  // The table prefix of t.b is dropped; ColumnNames holds bare column names, as it does for
  // UPDATE.
  EXPECT_EQ(i->ColumnNames, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(i->Values.size(), 2u);

  auto n = ParseAs<TVmxSqlInsertCommand>("INSERT INTO t (a) SELECT x FROM u");
  ASSERT_TRUE(n && n->Select);
  EXPECT_EQ(n->Select->TableName, "u");
  // The target table comes first, followed by the tables of the nested SELECT.
  EXPECT_EQ(n->GetTableList(), "\"t\",\"u\"");

  // Without a column list the parser has nothing to count against, so any number of values passes
  // here.
  EXPECT_EQ(ParseAs<TVmxSqlInsertCommand>("INSERT INTO t VALUES (1, 2, 3)")->Values.size(), 3u);
  EXPECT_TRUE(ParseAs<TVmxSqlInsertCommand>("INSERT INTO t (a) VALUES")->Values.empty());

  // Two columns are named, so the error falls on the comma that would begin a third value, in
  // column 34, and not on the value itself.
  const SyntaxError tooMany = ErrorOf("INSERT INTO t (a, b) VALUES (1, 2, 3)");
  EXPECT_EQ(tooMany.Number, 150);
  EXPECT_EQ(tooMany.Detail, ",");
  EXPECT_EQ(tooMany.Column, 34);
  EXPECT_EQ(ErrorOf("INSERT t VALUES (1)").Detail, "INTO");
  // What is expected depends on the column list: after one it is VALUES, without one it is "(".
  EXPECT_EQ(ErrorOf("INSERT INTO t (a) (1)").Detail, "VALUES");
  EXPECT_EQ(ErrorOf("INSERT INTO t VALUES 1").Detail, "(");
  EXPECT_EQ(ErrorOf("INSERT INTO t 1").Detail, "(");
  EXPECT_EQ(ErrorOf("INSERT INTO t VALUES (1").Detail, ")");
}

TEST(SqlStatements, UpdateAndDelete) {
  auto u = ParseAs<TVmxSqlUpdateCommand>("UPDATE t SET a = 1, t.b = b + 1 WHERE c = 2");
  ASSERT_TRUE(u);
  // ColumnNames and Values run in parallel: entry 1 pairs column b with the expression b + 1.
  EXPECT_EQ(u->ColumnNames, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(u->Values.size(), 2u);
  EXPECT_TRUE(u->Where);
  EXPECT_EQ(ErrorOf("UPDATE t SET 5 = 1").Number, 50);
  EXPECT_EQ(ErrorOf("UPDATE t SET a 1").Detail, "=");
  EXPECT_EQ(ErrorOf("UPDATE t a = 1").Detail, "SET");

  // A quoted string may stand for a table name, which lets it hold a path; the backslash is kept
  // as written.
  auto d = ParseAs<TVmxSqlDeleteCommand>("DELETE FROM 'archive\\old.dat' WHERE a = 1");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->TableName, "archive\\old.dat");
  EXPECT_EQ(ErrorOf("DELETE t").Detail, "FROM");
  // DELETE wants a bare table name, although SELECT accepts the same name in parentheses.
  EXPECT_EQ(ErrorOf("DELETE FROM (t)").Number, 58);
}

TEST(SqlStatements, CreateTableColumnDefinitionsAndOptions) {
  auto c = ParseAs<TVmxSqlCreateTableCommand>(
      "CREATE TABLE t LEVEL 4 (Id AUTOINC('Name') UNIQUE, Name CHAR(40) NOT NULL, "
      "Amount DOUBLE PRECISION(2), Kind ENUM('a','b'))");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Level, 4);
  ASSERT_EQ(c->ColumnDefs.size(), 4u);
  const auto& d = c->ColumnDefs;
  EXPECT_EQ(d[0]->TypeId, sqlctAutoInc);
  EXPECT_EQ(d[0]->Specification, "Name");
  // Flag depends on the type. For AUTOINC it is set by UNIQUE and is otherwise false; for the
  // other types tested it is true unless NOT NULL is given, as Name shows below.
  EXPECT_TRUE(d[0]->Flag);
  EXPECT_EQ(d[0]->Extra, 1);
  EXPECT_EQ(d[1]->TypeId, sqlctChar);
  EXPECT_EQ(d[1]->Size, 40);
  EXPECT_FALSE(d[1]->Flag);
  EXPECT_EQ(d[2]->TypeId, sqlctDecimal);
  // For decimal types Extra holds the number in parentheses and is 4 when none is given. For
  // AUTOINC it is the number argument, with 1 as the default.
  EXPECT_EQ(d[2]->Extra, 2);
  EXPECT_TRUE(d[2]->Flag);
  EXPECT_EQ(d[3]->TypeId, sqlctEnum);
  // The ENUM values are joined with commas and lose their quotes.
  EXPECT_EQ(d[3]->Specification, "a,b");

  // One column definition and the fields it must produce, so each type's defaults can be checked
  // one at a time.
  struct DefCase {
    std::string Def;
    int Type, Size, Extra;
    std::string Spec;
    bool Flag;
  };
  // Size is filled for the character types and stays 0 elsewhere. AUTOINC takes a string, a number
  // or both: ('a', 100) sets Specification and Extra, while (5) sets Extra alone.
  const std::vector<DefCase> defs = {
      {"x AUTOINC", 11, 0, 1, "", false},
      {"x AUTOINC('a', 100)", 11, 0, 100, "a", false},
      {"x AUTOINC(5)", 11, 0, 5, "", false},
      {"x LINK('People')", 18, 0, 0, "People", true},
      {"x RELATION('Tags') NOT NULL", 19, 0, 0, "Tags", false},
      {"x REAL", 4, 0, 4, "", true},
      {"x FLOAT(6)", 4, 0, 6, "", true},
      {"x VARWCHAR(20)", 15, 20, 0, "", true},
      {"x WCHAR(3)", 14, 3, 0, "", true},
      {"x VARCHAR(20)", 6, 20, 0, "", true},
      {"x BIGINT", 17, 0, 0, "", true},
      {"x GUID", 21, 0, 0, "", true},
      {"x TIMESTAMP", 9, 0, 0, "", true},
      {"'Time In' TIME", 7, 0, 0, "", true},
  };
  for (const DefCase& dc : defs) {
    auto t = ParseAs<TVmxSqlCreateTableCommand>("CREATE TABLE t (" + dc.Def + ")");
    ASSERT_TRUE(t && t->ColumnDefs.size() == 1) << dc.Def;
    const auto& cd = *t->ColumnDefs[0];
    EXPECT_EQ(cd.TypeId, dc.Type) << dc.Def;
    EXPECT_EQ(cd.Size, dc.Size) << dc.Def;
    EXPECT_EQ(cd.Extra, dc.Extra) << dc.Def;
    EXPECT_EQ(cd.Specification, dc.Spec) << dc.Def;
    EXPECT_EQ(cd.Flag, dc.Flag) << dc.Def;
  }

  // Options stand between the table name and the column list and may be repeated, the last one
  // winning: LEVEL 2 LEVEL 3 leaves 3. The minus of KEY -17 is a token of its own that the parser
  // joins to the number.
  auto o = ParseAs<TVmxSqlCreateTableCommand>(
      "CREATE TABLE t PASSWORD 'secret' KEY -17 LANGUAGE 'DE' LEVEL 2 LEVEL 3 (a BYTE)");
  EXPECT_EQ(o->Password, "secret");
  EXPECT_EQ(o->Key, -17);
  EXPECT_EQ(o->LanguageDriver, "DE");
  EXPECT_EQ(o->Level, 3);

  EXPECT_EQ(ErrorOf("CREATE TABLE t (Name CHAR)").Detail, "(");
  EXPECT_EQ(ErrorOf("CREATE TABLE t (x MONEY)").Detail, "<data type>");
  EXPECT_EQ(ErrorOf("CREATE TABLE t (x 5)").Detail, "<identifier>");
  EXPECT_EQ(ErrorOf("CREATE TABLE t (a INTEGER b INTEGER)").Detail, ",");
  EXPECT_EQ(ErrorOf("CREATE TABLE t (a INTEGER NOT 1)").Detail, "NULL");
  EXPECT_EQ(ErrorOf("CREATE TABLE t LEVEL x (a INTEGER)").Detail, "<number>");
  EXPECT_EQ(ErrorOf("CREATE TABLE t PASSWORD 1 (a INTEGER)").Detail, "<string>");
  EXPECT_EQ(ErrorOf("CREATE TABLE t (x AUTOINC('a', b))").Detail, "<number>");
  EXPECT_EQ(ErrorOf("CREATE TABLE t a INTEGER").Detail, "(");

  // Sizes, levels and keys that are no integer, or too large for their 16 or 32 bits, are errors
  // at their position instead of values cut to their low bits.
  for (const char* text :
       {"CREATE TABLE t (a CHAR(1.5))", "CREATE TABLE t (a CHAR(70000))",
        "CREATE TABLE t LEVEL 65539 (a BYTE)", "CREATE TABLE t KEY -9999999999 (a BYTE)",
        "ALTER TABLE t LEVEL 1:2 DROP a"}) {
    // Cut to 16 bits, 70000 would become 4464 and level 65539 would become 3, both plausible
    // values, so the error is what keeps a wrong size from going unnoticed. "1:2" is a single
    // number token to the scanner but still no integer.
    const SyntaxError e = ErrorOf(text);
    EXPECT_EQ(e.Number, 46) << text;
    EXPECT_FALSE(e.Unexpected) << text;
  }
  const SyntaxError size = ErrorOf("CREATE TABLE t\n(a CHAR(1.5))");
  EXPECT_EQ(size.Detail, "1.5");
  EXPECT_EQ(size.Row, 2);
  EXPECT_EQ(size.Column, 9);
  // The decimal size falls back to 4 when it does not fit, as when it is no number.
  EXPECT_EQ(ParseAs<TVmxSqlCreateTableCommand>("CREATE TABLE t (a DECIMAL(70000))")->ColumnDefs[0]->Extra, 4);
}

TEST(SqlStatements, CreateIndexAndDrop) {
  auto i = ParseAs<TVmxSqlCreateIndexCommand>("CREATE UNIQUE INDEX ByName ON t (Name DESC, Logon)");
  ASSERT_TRUE(i);
  EXPECT_TRUE(i->Unique);
  EXPECT_EQ(i->IndexName, "ByName");
  EXPECT_EQ(i->TableName, "t");
  ASSERT_EQ(i->KeyColumns.size(), 2u);
  EXPECT_FALSE(i->KeyColumns[0]->Ascending);
  // A descending column gets a leading "-" and each name a "$", in the order of the key columns.
  EXPECT_EQ(i->GetKeyExpression(), "-$Name,$Logon");
  // The comma between key columns may be left out, so "(a b)" parses.
  EXPECT_FALSE(ParseAs<TVmxSqlCreateIndexCommand>("CREATE INDEX x ON t (a b)")->Unique);
  EXPECT_EQ(ErrorOf("CREATE UNIQUE x ON t (a)").Detail, "INDEX");
  EXPECT_EQ(ErrorOf("CREATE INDEX x t (a)").Detail, "ON");
  EXPECT_EQ(ErrorOf("CREATE INDEX x ON t (a, 5)").Detail, ")");

  auto di = ParseAs<TVmxSqlDropCommand>("DROP INDEX t.ByName");
  ASSERT_TRUE(di);
  EXPECT_EQ(di->TableName, "t");
  EXPECT_EQ(di->IndexName, "ByName");
  EXPECT_TRUE(di->IsDropIndex());
  auto dt = ParseAs<TVmxSqlDropCommand>("DROP TABLE 'archive\\old.dat'");
  EXPECT_EQ(dt->TableName, "archive\\old.dat");
  EXPECT_FALSE(dt->IsDropIndex());
  auto bare = ParseAs<TVmxSqlDropCommand>("DROP");
  EXPECT_EQ(bare->TableName, "");
  EXPECT_EQ(ErrorOf("DROP INDEX t ByName").Detail, ".");
  // A bare DROP is already a complete statement, so an unknown word after it is reported as text
  // left over, not as a missing TABLE or INDEX.
  EXPECT_EQ(ErrorOf("DROP VIEW v").Detail, "<end of statement>");
}

TEST(SqlStatements, AlterTableActions) {
  auto a = ParseAs<TVmxSqlAlterTableCommand>(
      "ALTER TABLE t ADD x INTEGER, DROP COLUMN y, RENAME z TO w, MODIFY v CHAR(10)");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->TableName, "t");
  EXPECT_EQ(a->ActionCount(), 4);
  // One entry per action, naming the existing column it works on. ADD has no existing column, so
  // its entry is empty and the new name is found in its definition.
  EXPECT_EQ(a->ColumnNames, (std::vector<std::string>{"", "y", "z", "v"}));
  EXPECT_EQ(a->GetDefinitionName(0), "x");
  EXPECT_EQ(a->GetDefinitionType(0), sqlctInteger);
  // DROP has no definition, so ColumnDefs holds a null at that index and must be checked before
  // use.
  EXPECT_EQ(a->ColumnDefs[1], nullptr);
  // For RENAME the definition carries the new name with type 0, while ColumnNames keeps the old
  // one.
  EXPECT_EQ(a->GetDefinitionName(2), "w");
  EXPECT_EQ(a->GetDefinitionType(2), 0);
  EXPECT_EQ(a->GetDefinitionType(3), sqlctChar);
  EXPECT_FALSE(a->SecurityGiven);

  // One token after an action is passed over as its separator: the new name of a RENAME, else
  // whatever follows (a "," in practice). So a ";" right after ADD, DROP or MODIFY does not end
  // the statement, while after RENAME it does.
  struct TCase {
    const char* Sql;
    int Commands;            // commands parsed, 0 for an error
    const char* ErrorDetail;
  };
  // In "DROP y; SELECT" the ";" is used up as separator and SELECT is then left over. "DROP a DROP
  // b" loses its second DROP the same way and stops at b. With ";;" the first is used up and the
  // second ends the statement, giving two commands.
  const TCase cases[] = {
      {"ALTER TABLE t DROP y; SELECT * FROM t", 0, "<end of statement>"},
      {"ALTER TABLE t ADD c INTEGER; SELECT * FROM t", 0, "<end of statement>"},
      {"ALTER TABLE t MODIFY c CHAR(4); SELECT * FROM t", 0, "<end of statement>"},
      {"ALTER TABLE t DROP a DROP b", 0, "<end of statement>"},
      {"ALTER TABLE t RENAME b TO d; SELECT * FROM t", 2, ""},
      {"ALTER TABLE t RENAME b TO d RENAME c TO e", 1, ""},
      {"ALTER TABLE t DROP y", 1, ""},
      {"ALTER TABLE t DROP y;", 1, ""},
      {"ALTER TABLE t DROP y,", 1, ""},
      {"ALTER TABLE t DROP y;; SELECT * FROM t", 2, ""},
  };
  for (const TCase& c : cases) {
    if (c.Commands == 0) {
      EXPECT_EQ(ErrorOf(c.Sql).Detail, c.ErrorDetail) << c.Sql;
    } else {
      auto all = ParseAll(c.Sql);
      ASSERT_EQ(all.size(), std::size_t(c.Commands)) << c.Sql;
      if (c.Commands == 2) {
        EXPECT_EQ(all[1]->ClassName(), "TVmxSqlSelectCommand");
      }
    }
  }
  EXPECT_EQ(ParseAs<TVmxSqlAlterTableCommand>("ALTER TABLE t RENAME b TO d RENAME c TO e")->ActionCount(), 2);

  // KEY and PASSWORD each set SecurityGiven, while LEVEL does not.
  EXPECT_TRUE(ParseAs<TVmxSqlAlterTableCommand>("ALTER TABLE t KEY 5 DROP a")->SecurityGiven);
  EXPECT_TRUE(ParseAs<TVmxSqlAlterTableCommand>("ALTER TABLE t PASSWORD 'p' DROP a")->SecurityGiven);
  EXPECT_FALSE(ParseAs<TVmxSqlAlterTableCommand>("ALTER TABLE t LEVEL 3 DROP a")->SecurityGiven);
  EXPECT_EQ(ErrorOf("ALTER TABLE t RENAME a b").Detail, "TO");
}

TEST(SqlStatements, ParserBindsFactorsToTheirCommand) {
  TSqlParser p;
  // Text and LocalFormats are set before ParseFirst; the command takes over the setting, and its
  // factors ask for it through a callback instead of holding a copy.
  p.Text = u"SELECT a FROM t WHERE b = 1";
  p.LocalFormats = true;
  auto c = p.ParseFirst(nullptr);
  auto* s = dynamic_cast<TVmxSqlSelectCommand*>(c.get());
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->LocalFormats);
  EXPECT_EQ(p.CurrentCommand, nullptr);
  // Walks to the operand b: the WHERE expression holds one comparison factor, whose Left is an
  // expression with its own term and factor.
  const TSqlFactor* f = s->Where->Term->Factor->Left->Term->Factor.get();
  ASSERT_TRUE(f->OnUseLocalFormats);
  EXPECT_TRUE(f->OnUseLocalFormats());
  // A failed parse leaves no command bound.
  TSqlParser q;
  // WHERE without a condition fails while the SELECT is being built, the moment when a command is
  // still bound to the parser.
  q.Text = u"SELECT a FROM t WHERE";
  EXPECT_THROW(q.ParseFirst(nullptr), EVmxSqlUnexpectedToken);
  EXPECT_EQ(q.CurrentCommand, nullptr);
}

TEST(SqlStatements, DeepNestingIsAnErrorNotACrash) {
  // The parentheses are never closed, yet the error is 60 and not a missing ")": the depth limit
  // stops the recursion on the way down, before the stack runs out.
  const std::string deep = "SELECT * FROM t WHERE " + std::string(5000, '(') + "a = 1";
  EXPECT_EQ(ErrorOf(deep).Number, 60);
  std::string chain = "SELECT a";
  // A long chain of operators hits the same limit without any parentheses, so generated statements
  // with thousands of terms are refused too.
  for (int i = 0; i < 3000; ++i) chain += " + a";
  EXPECT_EQ(ErrorOf(chain + " FROM t").Number, 60);
}

}  // namespace sqlparser_test
