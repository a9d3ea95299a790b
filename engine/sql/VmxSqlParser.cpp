/*
 * Turns SQL text into command objects: a scanner cuts the text into tokens, and recursive descent
 * with one token of look-ahead builds statements, conditions and expressions from them. Parse
 * methods are entered with the first token they are to read already current and leave the first
 * token they did not use, so they chain without handing tokens over. They share the scanner state
 * (Position, TokenStart, Token, TokenText), the nesting counter Depth and CurrentCommand, to which
 * new factors are bound. ParseFirst must come before ParseNext, which goes on from the token the
 * previous statement left. Errors leave as exceptions carrying the row, column and source line of
 * the current token.
 */
#include "engine/sql/VmxSqlParser.h"

#include "engine/language/VmxParse.h"
#include "framework/rtl/FormatSettings.h"
#include "framework/rtl/SysUtils.h"

// ---- Tables --------------------------------------------------------------------------------------
namespace {
// Pairs a word with a number. The number is a token in the keyword, class and punctuation tables,
// but a type or function id in the last two tables, so ids from different kinds of table must not
// be mixed.
struct TKeyword {
  std::string_view Text;  // its length known at compile time: a look-up compares lengths first
  TSqlToken Id;
};

// In the order the scanner compares them; a number shared by two words displays as the first.
constexpr TKeyword kKeywords[] = {
    {"ADD", 0},        {"ALTER", 1},     {"AND", 2},        {"AS", 3},         {"ASC", 4},
    {"ASCENDING", 4},  {"BETWEEN", 6},   {"BY", 7},         {"COLUMN", 8},     {"CONTAINING", 10},
    {"CREATE", 11},    {"DAT", 12},      {"DELETE", 14},    {"DESC", 15},      {"DESCENDING", 15},
    {"DISTINCT", 16},  {"DROP", 19},     {"FALSE", 25},     {"FOR", 26},       {"FROM", 27},
    {"FULL", 28},      {"GROUP", 29},    {"HAS", 31},       {"HAVING", 32},    {"IN", 34},
    {"INDEX", 35},     {"INNER", 36},    {"INSERT", 37},    {"INTO", 38},      {"IS", 39},
    {"JOIN", 40},      {"KEY", 41},      {"LANGUAGE", 42},  {"LEFT", 44},      {"LEVEL", 46},
    {"LIKE", 47},      {"MODIFY", 49},   {"NOT", 50},       {"NULL", 52},      {"NUMERIC", 52},
    {"ON", 54},        {"OR", 55},       {"ORDER", 56},     {"OUTER", 57},     {"PASSWORD", 59},
    {"PRECISION", 62}, {"RENAME", 64},   {"RIGHT", 65},     {"SELECT", 67},    {"SET", 69},
    {"TABLE", 71},     {"TO", 72},       {"TRUE", 73},      {"UNIQUE", 74},    {"UPDATE", 75},
    {"VALUES", 76},    {"WHERE", 77},
};
// Adding or removing a keyword stops the build until this count is changed as well.
static_assert(sizeof(kKeywords) / sizeof(kKeywords[0]) == 57);

// Display names for kinds of token without a fixed spelling. The scanner never compares text with
// them; only TokenDisplayName reads them, for error messages.
constexpr TKeyword kClasses[] = {
    {"<data type>", 13}, {"<end of statement>", 20}, {"<identifier>", 33},
    {"<column or table name>", 63}, {"<string>", 70}, {"<number>", 53},
};

// Read only for error messages; the scanner recognises punctuation in its own switch, so a new
// symbol has to be entered in both places.
constexpr TKeyword kPunctuation[] = {
    {"(", 43}, {")", 66}, {",", 9},   {";", 68},  {"*", 5},  {".", 18}, {"=", 21},
    {"!=", 51}, {"+", 61}, {"-", 48}, {"/", 17},  {"!", 24}, {">", 30}, {">=", 22},
    {"<", 45}, {"<=", 23}, {":", 58}, {"|", 60},
};

// None of these words is a keyword, so the scanner delivers them as plain identifiers and
// ParseColumnDefinition looks them up itself. Several words may share an id: DECIMAL, DOUBLE,
// FLOAT and REAL all give 4. No id may be 0, which means "not found".
constexpr TKeyword kColumnTypes[] = {
    {"AUTOINC", 11},      {"BIGINT", 17},      {"BOOLEAN", 10},       {"BYTE", 3},
    {"CHAR", 5},          {"DATE", 8},         {"DECIMAL", 4},        {"DOUBLE", 4},
    {"ENUM", 20},         {"FLOAT", 4},        {"GUID", 21},          {"INTEGER", 1},
    {"LINK", 18},         {"LONGVARBINARY", 13}, {"LONGVARCHAR", 12}, {"LONGVARWCHAR", 16},
    {"REAL", 4},          {"RELATION", 19},    {"SMALLINT", 2},       {"TIME", 7},
    {"TIMESTAMP", 9},     {"VARCHAR", 6},      {"VARWCHAR", 15},      {"WCHAR", 14},
};

// Ids start at 1 because 0 means "no such function". The numbers 9 to 16 are missing here because
// ParseExtract assigns them, one for each date or time field.
constexpr TKeyword kFunctions[] = {
    {"ATAN", 26}, {"AVG", 3},   {"CAST", 22}, {"COS", 25},  {"COUNT", 5},      {"EXP", 27},
    {"EXTRACT", 8}, {"LEN", 23}, {"LOWER", 7}, {"MAX", 1},  {"MIN", 2},        {"SIN", 24},
    {"SQRT", 28}, {"SUM", 4},   {"SUBSTRING", 17}, {"TRIM", 18}, {"UPPER", 6},
};

// Upper-cased with the plain ASCII rule; characters outside 8 bits never match a table word.
std::string AsciiUpper(std::u16string_view S) {
  std::string r;
  r.reserve(S.size());
  // Each code unit gives exactly one char. From 0x80 upward that char is 0x01, which no table word
  // contains, so a word with an umlaut keeps its length but cannot match.
  for (char16_t c : S) {
    if (c >= u'a' && c <= u'z') r += char(c - 32);
    else if (c < 0x80) r += char(c);
    else r += '\x01';
  }
  return r;
}

// Compares whole words without regard to ASCII case. The result 0 means "not found", which a table
// entry numbered 0 cannot be told apart from; NextToken has to handle that case for ADD.
template <std::size_t N>
Byte LookupWord(const TKeyword (&Table)[N], std::u16string_view Name) {
  const std::string up = AsciiUpper(Name);
  for (const TKeyword& k : Table)
    if (up == k.Text) return k.Id;
  return 0;
}

// ASCII letters and the six German umlauts may begin a word. Sharp s (0xDF) is missing on purpose
// of the rule in IsNameChar: it may only follow another character.
bool IsLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == 0xE4 || c == 0xF6 ||
         c == 0xFC || c == 0xC4 || c == 0xD6 || c == 0xDC;
}
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// The hyphen belongs to names, so "A-B" is one name. A subtraction needs a blank before the minus:
// "A -B" gives a name, a minus and a name.
bool IsNameChar(char16_t c) { return IsLetter(c) || c == 0xDF || IsDigit(c) || c == u'-' || c == u'_'; }
// Deliberately loose: "12:30" and "1.2.3" are each scanned as one number token. Whether the text
// converts is only checked where a value is needed, as in TokenInteger.
bool IsNumberChar(char16_t c) { return IsDigit(c) || c == u'_' || c == u'.' || c == u':'; }
bool IsBlank(char16_t c) { return c == u' ' || c == 9 || c == 10 || c == 13; }

bool SameWord(std::u16string_view S, const char* Word) { return AsciiUpper(S) == Word; }

// Nesting of conditions and expressions the parser accepts; deeper texts get error 60 instead of
// exhausting the stack (and the recursive destruction of the tree stays as shallow).
constexpr Integer kMaxDepth = 500;
}  // namespace

// Counts the parse methods currently active on the stack. Chains count as well as parentheses,
// since each operand after an operator is parsed inside the call for the one before: a select
// column a + b + ... with n operands reaches depth n + 2 (the last one adds its term and factor),
// so 498 operands fit into 500.
struct TSqlParser::TDepthGuard {
  explicit TDepthGuard(TSqlParser& P) : Parser(P) {
    if (++Parser.Depth > kMaxDepth) {
      // A destructor does not run for an object whose constructor throws, so the increment has to
      // be taken back here or Depth would stay one too high.
      --Parser.Depth;
      Parser.RaiseError(60, "");
    }
  }
  ~TDepthGuard() { --Parser.Depth; }
  TSqlParser& Parser;
};

// ---- Scanner -------------------------------------------------------------------------------------
std::string TSqlParser::TokenNarrow() const { return SqlNarrow(TokenText); }

// Positions count from 1. On return TokenStart is the token's first character, which error
// positions are computed from, and Position is the first character after the token. Comments go
// round the loop again, so blanks behind them are skipped and TokenStart is set afresh.
void TSqlParser::NextToken() {
  const Integer len = Integer(Text.size());
  auto at = [this](Integer p) { return Text[std::size_t(p - 1)]; };
  for (;;) {
    while (Position <= len && IsBlank(at(Position))) ++Position;
    TokenStart = Position;
    if (Position > len) {
      // TokenText is left as it was, so the end of the text must be recognised by Token and not by
      // an empty text.
      Token = stEnd;
      return;
    }
    const char16_t c = at(Position);
    if (IsLetter(c)) {
      const Integer start = Position;
      ++Position;
      while (Position <= len && IsNameChar(at(Position))) ++Position;
      TokenText = Text.substr(std::size_t(start - 1), std::size_t(Position - start));
      Token = stIdentifier;
      // ADD has the number 0, which LookupWord also returns for an unknown word; without the
      // second test ADD would remain an identifier. TokenText keeps the spelling from the source,
      // whatever its case.
      if (Byte id = LookupWord(kKeywords, TokenText); id != 0 || SameWord(TokenText, "ADD"))
        Token = id;
      return;
    }
    // The dollar sign marks a name that is not looked up: $ORDER becomes a name with the text
    // "ORDER" instead of the keyword. ParseFactor does not try such a name as a function either.
    if (c == u'$') {
      const Integer start = ++Position;
      while (Position <= len && IsNameChar(at(Position))) ++Position;
      TokenText = Text.substr(std::size_t(start - 1), std::size_t(Position - start));
      Token = stName;
      return;
    }
    if (IsDigit(c)) {
      // With local formats and a comma as decimal separator, "1,5" is a single number; two list
      // items then need a blank before the comma, as in "1 ,5". The cast through unsigned char
      // keeps a separator above 127 from turning into a negative value.
      const char16_t decimal =
          LocalFormats ? char16_t(static_cast<unsigned char>(FormatSettings.DecimalSeparator)) : u'.';
      const Integer start = Position;
      ++Position;
      while (Position <= len && (IsNumberChar(at(Position)) || at(Position) == decimal)) ++Position;
      TokenText = Text.substr(std::size_t(start - 1), std::size_t(Position - start));
      Token = stNumber;
      return;
    }
    if (c == u'\'' || c == u'"') {
      std::u16string s;
      ++Position;
      for (;;) {
        if (Position > len) break;  // without its closing quote a string runs to the end of the text
        if (at(Position) == c) {
          // A doubled quote stands for one quote inside the string: 'it''s' yields it's. The test
          // against len comes first so that a quote at the very end is not compared with a
          // character past the text.
          if (Position < len && at(Position + 1) == c) {
            s += c;
            Position += 2;
            continue;
          }
          ++Position;
          break;
        }
        s += at(Position++);
      }
      TokenText = std::move(s);
      Token = stString;
      return;
    }
    if (c == u':') {
      ++Position;
      // A letter must follow the colon directly. RaiseError throws, so the code below can rely on
      // Position being inside the text. The colon is not part of TokenText, though TokenStart
      // still points at it.
      if (Position > len || !IsLetter(at(Position)))
        RaiseError(45, Position > len ? "" : SqlNarrow(std::u16string(1, at(Position))));
      const Integer start = Position;
      ++Position;
      while (Position <= len && IsNameChar(at(Position))) ++Position;
      TokenText = Text.substr(std::size_t(start - 1), std::size_t(Position - start));
      Token = stParam;
      return;
    }
    auto single = [&](TSqlToken t, Integer n) {
      TokenText = Text.substr(std::size_t(Position - 1), std::size_t(n));
      Position += n;
      Token = t;
    };
    // Zero at the end of the text matches none of the second characters tested below, so the
    // two-character operators need no length check of their own.
    const char16_t next = Position < len ? at(Position + 1) : 0;
    switch (c) {
      case u'(': single(stLParen, 1); return;
      case u')': single(stRParen, 1); return;
      case u',': single(stComma, 1); return;
      case u';': single(stSemicolon, 1); return;
      case u'*': single(stStar, 1); return;
      case u'+': single(stPlus, 1); return;
      case u'-': single(stMinus, 1); return;
      case u'.': single(stDot, 1); return;
      case u'=': single(stEqual, 1); return;
      case u'!':
        if (next == u'=') single(stNotEqual, 2);
        else single(stBang, 1);
        return;
      case u'>':
        if (next == u'=') single(stGreaterEqual, 2);
        else single(stGreater, 1);
        return;
      case u'<':
        if (next == u'=') {
          single(stLessEqual, 2);
          // The spelling "<=>" is taken as one token too, with the same meaning as "<>" and "!=".
          if (Position <= len && at(Position) == u'>') {
            TokenText += u'>';
            ++Position;
            Token = stNotEqual;
          }
        } else if (next == u'>') {
          single(stNotEqual, 2);
        } else {
          single(stLess, 1);
        }
        return;
      case u'|':
        // Only "||" is an operator; a lone bar would swallow the character after it.
        if (next != u'|') RaiseError(45, "|");
        // "||" becomes the plus token, so the parser treats joining strings exactly like an
        // addition, at the same precedence.
        single(stPlus, 2);
        return;
      case u'/':
        if (next == u'/') {
          while (Position <= len && at(Position) != 10) ++Position;
          // Position rests on the line feed, or past the end of the text; the next round skips the
          // line feed as a blank.
          continue;
        }
        if (next == u'*') {
          Position += 2;
          while (Position <= len && !(at(Position) == u'*' && Position < len && at(Position + 1) == u'/'))
            ++Position;
          // Within the text, Position is on the star of the closing mark and moves past both
          // characters. A comment that is never closed leaves it past the end, and the next round
          // delivers the end token.
          Position = Position <= len ? Position + 2 : Position;
          continue;
        }
        single(stSlash, 1);
        return;
      default:
        RaiseError(45, SqlNarrow(std::u16string(1, c)));
    }
  }
}

// Counts afresh from the start of the text, which costs time only when an error is raised. Only
// line feeds count, so a CR LF pair is one line break.
Integer TSqlParser::CurrentRow() const {
  Integer row = 1;
  for (Integer i = 1; i < TokenStart && i <= Integer(Text.size()); ++i)
    if (Text[std::size_t(i - 1)] == 10) ++row;
  return row;
}

// Works from the last line feed before the token. In "SELECT", line feed, "FROM", the line feed is
// at 7 and FROM starts at 8, so the column is 1; on the first line lastLf stays 0 and the column
// equals TokenStart.
Integer TSqlParser::CurrentColumn() const {
  Integer lastLf = 0;
  for (Integer i = 1; i < TokenStart && i <= Integer(Text.size()); ++i)
    if (Text[std::size_t(i - 1)] == 10) lastLf = i;
  return TokenStart - lastLf;
}

std::string TSqlParser::CurrentLineText() const {
  const Integer len = Integer(Text.size());
  Integer lastLf = 0;
  for (Integer i = 1; i < TokenStart && i <= len; ++i)
    if (Text[std::size_t(i - 1)] == 10) lastLf = i;
  const Integer start = lastLf + 1;
  // Happens for an empty text, or when the end token follows a final line feed: there is no line
  // left to show.
  if (start > len) return "";
  Integer end = start + 1;  // the line's first character is always taken
  while (end <= len && Text[std::size_t(end - 1)] != 10 && Text[std::size_t(end - 1)] != 13) ++end;
  return SqlNarrow(Text.substr(std::size_t(start - 1), std::size_t(end - start)));
}

// No number occurs in two of these tables, so the order matters only within a table: 4 is
// displayed as ASC, not ASCENDING. An unknown number gives an empty string.
std::string TSqlParser::TokenDisplayName(TSqlToken T) {
  for (const TKeyword& k : kKeywords)
    if (k.Id == T) return std::string(k.Text);
  for (const TKeyword& k : kClasses)
    if (k.Id == T) return std::string(k.Text);
  for (const TKeyword& k : kPunctuation)
    if (k.Id == T) return std::string(k.Text);
  return "";
}

Byte TSqlParser::FindColumnType(std::u16string_view Name) { return LookupWord(kColumnTypes, Name); }
Byte TSqlParser::FindSqlFunction(std::u16string_view Name) { return LookupWord(kFunctions, Name); }

// Only checks, leaving the token current so that the caller can still read its text; MatchToken
// checks and moves on.
void TSqlParser::ExpectToken(TSqlToken Expected) {
  if (Token != Expected) RaiseUnexpected(Expected);
}

void TSqlParser::MatchToken(TSqlToken Expected) {
  ExpectToken(Expected);
  NextToken();
}

void TSqlParser::ExpectNameToken() {
  if (!IsNameToken()) RaiseUnexpected(stName);
}

// Accepts 0 up to and including High and does not move on, so an error still points at the number.
// With High 32767, "32768", "1.5" and "12:30" all raise error 46. A sign is a token of its own and
// has to be handled by the caller.
Integer TSqlParser::TokenInteger(Integer High) {
  // A number that is no integer, or one too large for where it is stored, is an error at its
  // position rather than a value cut to its low bits.
  Int64 v = 0;
  if (!TryStrToInt64(TokenNarrow(), v) || v < 0 || v > High) RaiseError(46, TokenNarrow());
  return Integer(v);
}

// This method, RaiseUnexpectedText and RaiseError always throw. Callers depend on that and go on
// without a return after the call, as the default branch of ParseFactor does.
void TSqlParser::RaiseUnexpected(TSqlToken Expected) { RaiseUnexpectedText(TokenDisplayName(Expected)); }

void TSqlParser::RaiseUnexpectedText(const std::string& Expected) {
  throw EVmxSqlUnexpectedToken(Expected, CurrentRow(), CurrentColumn(), TokenNarrow(),
                               CurrentLineText());
}

void TSqlParser::RaiseError(Integer Number, const std::string& Detail) {
  throw ESqlParser(CurrentRow(), CurrentColumn(), Number, Detail, CurrentLineText(),
                   CurrentColumn());
}

// ---- Statements ----------------------------------------------------------------------------------
namespace {
// Binds the factors built while a command's body is parsed to that command; unbinds on every exit.
struct TCommandScope {
  TCommandScope(TSqlParser& P, TVmxSqlCommand* C) : Parser(P) {
    Parser.CurrentCommand = C;
    // Hands the command the number format its text is scanned with.
    C->LocalFormats = Parser.LocalFormats;
  }
  // Resets to null rather than to a command that was bound before, so after a nested scope has
  // ended, new factors are not bound to the outer command.
  ~TCommandScope() { Parser.CurrentCommand = nullptr; }
  TSqlParser& Parser;
};
}  // namespace

// Reads the first token itself. An empty text is an error here, because ParseStatement finds no
// verb; only ParseNext treats the end of the text as a normal result.
std::unique_ptr<TVmxSqlCommand> TSqlParser::ParseFirst(TVmxSession* Session) {
  Position = 1;
  Depth = 0;
  NextToken();
  return ParseStatement(Session);
}

// Does not advance: the previous statement has already passed its semicolon and left the next
// token current. Null tells the caller that there are no more statements.
std::unique_ptr<TVmxSqlCommand> TSqlParser::ParseNext(TVmxSession* Session) {
  if (Token == stEnd) return nullptr;
  return ParseStatement(Session);
}

// Consumes the verb, and for CREATE and ALTER also the object words, so the method it calls starts
// right behind them.
std::unique_ptr<TVmxSqlCommand> TSqlParser::ParseStatement(TVmxSession* Session) {
  std::unique_ptr<TVmxSqlCommand> cmd;
  switch (Token) {
    case stSelect: NextToken(); cmd = ParseSelect(Session); break;
    case stInsert: NextToken(); cmd = ParseInsert(Session); break;
    case stUpdate: NextToken(); cmd = ParseUpdate(Session); break;
    case stDelete: NextToken(); cmd = ParseDelete(Session); break;
    case stDrop: NextToken(); cmd = ParseDrop(Session); break;
    case stAlter:
      NextToken();
      MatchToken(stTable);
      cmd = ParseAlterTable(Session);
      break;
    case stCreate:
      NextToken();
      if (Token == stTable) {
        NextToken();
        cmd = ParseCreateTable(Session);
      } else if (Token == stUnique) {
        NextToken();
        MatchToken(stIndex);
        cmd = ParseCreateIndex(Session, true);
      } else if (Token == stIndex) {
        NextToken();
        cmd = ParseCreateIndex(Session, false);
      } else {
        RaiseUnexpected(stTable);
      }
      break;
    default:
      RaiseUnexpected(stSelect);
  }
  // Anything a statement method could not use shows up here, for example a clause in the wrong
  // order. Passing the semicolon leaves the next statement's first token ready for ParseNext.
  if (Token == stSemicolon) NextToken();
  else if (Token != stEnd) RaiseUnexpected(stEnd);
  return cmd;
}

// Tests for the clauses once each in the order WHERE, CONTAINING, GROUP BY, HAVING, ORDER BY. A
// clause out of that order stays unread and is refused by ParseStatement. For "SELECT *" no column
// is added, so the command's column list stays empty.
std::unique_ptr<TVmxSqlSelectCommand> TSqlParser::ParseSelect(TVmxSession* Session) {
  auto cmd = std::make_unique<TVmxSqlSelectCommand>(Session);
  TCommandScope scope(*this, cmd.get());
  if (Token == stDistinct) {
    cmd->Distinct = true;
    NextToken();
  }
  if (Token == stStar) {
    NextToken();
  } else {
    do {
      // The first pass begins on an item and later passes on the comma that kept the loop going.
      // The other lists written this way work the same.
      if (Token == stComma) NextToken();
      auto e = ParseExpression();
      std::string alias;
      if (Token == stAs) {
        NextToken();
        ParseDottedName(alias);
      }
      // The address is taken before the move, because e is empty afterwards and the column still
      // has to be identified for its name. Without AS the name passed is empty.
      const TVmxSqlExpression* p = e.get();
      cmd->AddColumn(std::move(e));
      cmd->SetColumnName(alias, p);
    } while (Token == stComma);
  }
  MatchToken(stFrom);
  do {
    if (Token == stComma) NextToken();
    cmd->AddTableRef(ParseTableReference());
  } while (Token == stComma);
  if (Token == stWhere) {
    NextToken();
    cmd->SetWhere(ParseSearchCondition());
  }
  if (Token == stContaining) {
    NextToken();
    cmd->AddFullText(ParseFullTextCondition());
    if (Token == stComma) NextToken();
  }
  if (Token == stGroup) {
    NextToken();
    MatchToken(stBy);
    do {
      if (Token == stComma) NextToken();
      cmd->AddGroupBy(ParseSortSpecification());
    } while (Token == stComma);
  }
  if (Token == stHaving) {
    NextToken();
    cmd->SetHaving(ParseSearchCondition());
  }
  if (Token == stOrder) {
    NextToken();
    MatchToken(stBy);
    do {
      if (Token == stComma) NextToken();
      cmd->AddOrderBy(ParseSortSpecification());
    } while (Token == stComma);
  }
  return cmd;
}

// Accepts a column list or none, followed by VALUES with a bracketed list, or by a SELECT with or
// without VALUES before it.
std::unique_ptr<TVmxSqlInsertCommand> TSqlParser::ParseInsert(TVmxSession* Session) {
  auto cmd = std::make_unique<TVmxSqlInsertCommand>(Session);
  TCommandScope scope(*this, cmd.get());
  MatchToken(stInto);
  ParseTableName(cmd->TableName);
  const bool hasColumns = Token == stLParen;
  if (hasColumns) {
    NextToken();
    do {
      if (Token == stComma) NextToken();
      ExpectNameToken();
      std::string name = TokenNarrow();
      NextToken();
      // In a qualified column "T.A" the part before the dot is dropped and only "A" is stored.
      if (Token == stDot) {
        NextToken();
        name = TokenNarrow();
        NextToken();
      }
      cmd->AddColumn(name);
    } while (Token == stComma);
    MatchToken(stRParen);
  }
  // ParseSelect opens a command scope of its own and leaves CurrentCommand null when it ends. The
  // SELECT therefore has to stay the last thing parsed for the INSERT.
  auto parseNested = [&]() {
    NextToken();  // SELECT
    cmd->Select = ParseSelect(Session);
  };
  auto parseValues = [&]() {
    ExpectToken(stLParen);
    do {
      // Runs while "(" or "," is still current, before the next value is read. With two columns,
      // the comma after the second value finds 2 == 2 and raises error 150. Too few values are not
      // detected here, and without a column list nothing is counted.
      if (hasColumns && cmd->Values.size() == cmd->ColumnNames.size())
        RaiseError(150, TokenNarrow());
      NextToken();  // past "(" or ","
      if (Token == stComma) NextToken();
      cmd->AddValue(ParseExpression());
    } while (Token == stComma);
    MatchToken(stRParen);
  };
  if (Token == stValues) {
    NextToken();
    if (Token == stLParen) parseValues();
    else if (Token == stSelect) parseNested();
    else if (!hasColumns) RaiseUnexpected(stLParen);
  } else if (Token == stSelect) {
    parseNested();
  } else {
    RaiseUnexpected(hasColumns ? stValues : stLParen);
  }
  return cmd;
}

std::unique_ptr<TVmxSqlUpdateCommand> TSqlParser::ParseUpdate(TVmxSession* Session) {
  auto cmd = std::make_unique<TVmxSqlUpdateCommand>(Session);
  TCommandScope scope(*this, cmd.get());
  ParseTableName(cmd->TableName);
  MatchToken(stSet);
  do {
    if (Token == stComma) NextToken();
    if (!IsNameToken()) RaiseError(50, TokenNarrow());
    std::string column = TokenNarrow();
    NextToken();
    // As in ParseInsert, only the last part of a qualified column is kept.
    if (Token == stDot) {
      NextToken();
      ExpectNameToken();
      column = TokenNarrow();
      NextToken();
    }
    MatchToken(stEqual);
    // Name and value are added in the same pass, so equal positions in the two lists belong
    // together.
    cmd->AddColumn(column);
    cmd->AddValue(ParseExpression());
  } while (Token == stComma);
  if (Token == stWhere) {
    NextToken();
    cmd->SetWhere(ParseSearchCondition());
  }
  return cmd;
}

std::unique_ptr<TVmxSqlDeleteCommand> TSqlParser::ParseDelete(TVmxSession* Session) {
  auto cmd = std::make_unique<TVmxSqlDeleteCommand>(Session);
  TCommandScope scope(*this, cmd.get());
  MatchToken(stFrom);
  ParseTableName(cmd->TableName);
  if (Token == stWhere) {
    NextToken();
    cmd->SetWhere(ParseSearchCondition());
  }
  return cmd;
}

// Opens no command scope, since column definitions contain no expressions and so create no
// factors. The table options stand between the name and the opening parenthesis.
std::unique_ptr<TVmxSqlCreateTableCommand> TSqlParser::ParseCreateTable(TVmxSession* Session) {
  auto cmd = std::make_unique<TVmxSqlCreateTableCommand>(Session);
  ParseTableName(cmd->TableName);
  ParseTableOptions(cmd->Level, cmd->Password, cmd->Key, cmd->LanguageDriver);
  MatchToken(stLParen);
  // A comma may be followed directly by the closing parenthesis. If the text ends early,
  // ParseColumnDefinition raises an error on the end token, so the loop cannot run on.
  while (Token != stRParen) {
    cmd->AddColumnDef(ParseColumnDefinition());
    if (Token == stComma) NextToken();
    else if (Token != stRParen) RaiseUnexpected(stComma);
  }
  NextToken();
  return cmd;
}

std::unique_ptr<TVmxSqlCreateIndexCommand> TSqlParser::ParseCreateIndex(TVmxSession* Session,
                                                                        bool Unique) {
  auto cmd = std::make_unique<TVmxSqlCreateIndexCommand>(Session);
  cmd->Unique = Unique;
  ExpectNameToken();
  cmd->IndexName = TokenNarrow();
  NextToken();
  MatchToken(stOn);
  ExpectNameToken();
  cmd->TableName = TokenNarrow();
  NextToken();
  MatchToken(stLParen);
  // Runs as long as a name is current; the comma between two columns is optional.
  // ParseSortSpecification does not check its first token, so this test does it.
  while (IsNameToken()) {
    cmd->AddKeyColumn(ParseSortSpecification());
    if (Token == stComma) NextToken();
  }
  MatchToken(stRParen);
  return cmd;
}

std::unique_ptr<TVmxSqlAlterTableCommand> TSqlParser::ParseAlterTable(TVmxSession* Session) {
  auto cmd = std::make_unique<TVmxSqlAlterTableCommand>(Session);
  cmd->TableName = TokenNarrow();
  NextToken();
  // The result tells "no password or key given" apart from an empty password or a key of 0, which
  // the values alone cannot show.
  cmd->SecurityGiven = ParseTableOptions(cmd->Level, cmd->Password, cmd->Key, cmd->LanguageDriver);
  for (;;) {
    // Kept in a variable because NextToken overwrites Token before the switch needs it.
    const TSqlToken action = Token;
    if (action != stAdd && action != stDrop && action != stModify && action != stRename) break;
    NextToken();
    if (Token == stColumn) NextToken();
    switch (action) {
      case stAdd:
        // The two arguments of AddAction encode the kind of change: an empty name with a
        // definition adds a column, a name with null drops it, and a name with a definition
        // modifies or renames it.
        cmd->AddAction("", ParseColumnDefinition());
        break;
      case stDrop: {
        ExpectNameToken();
        const std::string name = TokenNarrow();
        NextToken();
        cmd->AddAction(name, nullptr);
        break;
      }
      case stModify: {
        auto def = ParseColumnDefinition();
        // Copied before the call: with def->Name and std::move(def) as arguments of one call the
        // order of evaluation is not fixed, and def could already be empty.
        const std::string name = def->Name;
        cmd->AddAction(name, std::move(def));
        break;
      }
      default: {  // RENAME old TO new
        ExpectNameToken();
        const std::string oldName = TokenNarrow();
        NextToken();
        MatchToken(stTo);
        ExpectNameToken();
        // For a rename only Name is filled in, with the new name; no type is read.
        auto def = std::make_unique<TVmxSqlColumnDefinition>();
        def->Name = TokenNarrow();
        cmd->AddAction(oldName, std::move(def));
        break;
      }
    }
    // One token after each action is passed over unexamined: the new name of a RENAME, the
    // separator after any other action. So a ";" right after ADD, DROP or MODIFY is taken as that
    // separator, and what follows it must continue this statement.
    NextToken();
    if (Token == stComma) NextToken();
  }
  return cmd;
}

// An index is named through its table, as in DROP INDEX T.I: the table first, then a dot, then the
// index.
std::unique_ptr<TVmxSqlDropCommand> TSqlParser::ParseDrop(TVmxSession* Session) {
  auto cmd = std::make_unique<TVmxSqlDropCommand>(Session);
  if (Token == stTable) {
    NextToken();
    ParseTableName(cmd->TableName);
  } else if (Token == stIndex) {
    NextToken();
    ParseTableName(cmd->TableName);
    MatchToken(stDot);
    ExpectNameToken();
    cmd->IndexName = TokenNarrow();
    NextToken();
  }
  return cmd;
}

// Takes exactly one token and leaves a following dot alone, which ParseDrop relies on to find the
// index name.
void TSqlParser::ParseTableName(std::string& Name) {
  if (!IsNameToken()) RaiseError(58, "");
  Name = TokenNarrow();
  NextToken();
}

// Joins all parts into one string, so "A . B . C" is stored as "A.B.C" whatever blanks stood
// around the dots.
void TSqlParser::ParseDottedName(std::string& Name) {
  ExpectNameToken();
  Name = TokenNarrow();
  NextToken();
  while (Token == stDot) {
    Name += ".";
    NextToken();
    if (!IsNameToken()) RaiseError(50, TokenNarrow());
    Name += TokenNarrow();
    NextToken();
  }
}

// Reads a table or a bracketed reference and then folds the joins behind it from left to right: A
// JOIN B ON ... JOIN C ON ... becomes (A JOIN B) JOIN C, with each finished join as the left side
// of the next.
std::unique_ptr<TVmxSqlTableReference> TSqlParser::ParseTableReference() {
  TDepthGuard guard(*this);
  std::unique_ptr<TVmxSqlTableReference> ref;
  if (Token == stLParen) {
    NextToken();
    ref = ParseTableReference();
    MatchToken(stRParen);
  } else {
    ref = std::make_unique<TVmxSqlTableReference>();
    ParseTableName(ref->TableName);
    if (Token == stAs) NextToken();
    // The alias may follow with or without AS. If there is none, the table name serves, so later
    // code can use Alias without a special case.
    if (IsNameToken()) ParseDottedName(ref->Alias);
    else ref->Alias = ref->TableName;
  }
  while (Token == stJoin || Token == stInner || Token == stLeft || Token == stRight ||
         Token == stFull)
    ref = ParseJoin(std::move(ref));
  return ref;
}

// Takes over the tree built so far as its left side. JoinKind is 1 for inner, 2 for left, 3 for
// right and 4 for full.
std::unique_ptr<TVmxSqlTableReference> TSqlParser::ParseJoin(
    std::unique_ptr<TVmxSqlTableReference> Left) {
  auto node = std::make_unique<TVmxSqlTableReference>();
  node->IsJoin = true;
  node->LeftRef = std::move(Left);
  switch (Token) {
    case stInner: node->JoinKind = 1; NextToken(); break;
    case stLeft: node->JoinKind = 2; NextToken(); break;
    case stRight: node->JoinKind = 3; NextToken(); break;
    case stFull: node->JoinKind = 4; NextToken(); break;
    // A plain JOIN counts as inner. Its token is not passed here because MatchToken(stJoin) below
    // still needs it.
    default: node->JoinKind = 1; break;
  }
  if (node->JoinKind >= 2 && Token == stOuter) NextToken();
  MatchToken(stJoin);
  node->RightRef = ParseTableReference();
  // The right side must be a single table. A join there is refused even in parentheses, so join
  // trees grow only to the left.
  if (node->RightRef->IsJoin) RaiseError(58, "");
  MatchToken(stOn);
  // Reads one factor, not a whole search condition: an AND behind it is not taken as part of the
  // join.
  node->OnCondition = ParseBooleanFactor();
  node->OnCondition->Simplify();
  // After Simplify one plain "=" comparison must remain; a condition still nested, or another
  // operator, is refused.
  if (node->OnCondition->Condition || node->OnCondition->Operator != "=") RaiseUnexpected(stEqual);
  return node;
}

// Does not check that the first token is a name, so ORDER BY 2 is stored with the column name "2".
// Only DESC changes Ascending; ASC is passed over and keeps the default.
std::unique_ptr<TSqlSortSpecification> TSqlParser::ParseSortSpecification() {
  auto s = std::make_unique<TSqlSortSpecification>();
  s->ColumnName = TokenNarrow();
  NextToken();
  if (Token == stDot) {
    NextToken();
    s->ColumnName += "." + TokenNarrow();
    NextToken();
  }
  if (Token == stDesc) {
    s->Ascending = false;
    NextToken();
  }
  if (Token == stAsc) NextToken();
  return s;
}

// Reads a string, IN and one name; ParseSelect has already passed CONTAINING.
std::unique_ptr<TVmxSqlFullTextSearchCondition> TSqlParser::ParseFullTextCondition() {
  auto c = std::make_unique<TVmxSqlFullTextSearchCondition>();
  ExpectToken(stString);
  c->Value = TokenNarrow();
  NextToken();
  MatchToken(stIn);
  ExpectNameToken();
  c->Target = TokenNarrow();
  NextToken();
  return c;
}

// Reads a name, a type word, the arguments that type allows and finally the UNIQUE or NOT NULL
// part. CREATE TABLE and the ADD and MODIFY actions of ALTER TABLE all use it.
std::unique_ptr<TVmxSqlColumnDefinition> TSqlParser::ParseColumnDefinition() {
  auto d = std::make_unique<TVmxSqlColumnDefinition>();
  ExpectNameToken();
  d->Name = TokenNarrow();
  NextToken();
  ExpectToken(stIdentifier);
  const Byte type = FindColumnType(TokenText);
  if (type == 0) RaiseUnexpected(stDataType);
  d->TypeId = type;
  NextToken();
  switch (type) {
    case sqlctAutoInc:
      // Three forms are read: AUTOINC alone, AUTOINC(5) and AUTOINC('text', 5). Extra stays 1 if
      // no number is given or it does not convert. After a string and a comma the number is
      // required.
      d->Extra = 1;
      if (Token == stLParen) {
        NextToken();
        if (Token == stString) {
          d->Specification = TokenNarrow();
          NextToken();
          if (Token == stComma) {
            NextToken();
            ExpectToken(stNumber);
          }
        }
        if (Token == stNumber) {
          d->Extra = StrToIntDef(TokenNarrow(), 1);
          NextToken();
        }
        MatchToken(stRParen);
      }
      break;
    case sqlctLink:
    case sqlctRelation:
      MatchToken(stLParen);
      ExpectToken(stString);
      d->Specification = TokenNarrow();
      NextToken();
      MatchToken(stRParen);
      break;
    case sqlctDecimal:
      // All words sharing this type id come through here, so "DOUBLE PRECISION" is read as well.
      // DECIMAL(2) gives Extra 2; without parentheses, or with 40000, it is 4. Only one number is
      // accepted.
      if (Token == stPrecision) NextToken();
      d->Extra = 4;
      if (Token == stLParen) {
        NextToken();
        ExpectToken(stNumber);
        // The size is stored in 16 bits: a number beyond them does not convert either.
        d->Extra = StrToIntDef(TokenNarrow(), 4);
        if (d->Extra < 0 || d->Extra > 32767) d->Extra = 4;
        NextToken();
        MatchToken(stRParen);
      }
      break;
    case sqlctEnum:
      MatchToken(stLParen);
      // The values are joined into one string: ENUM('red','green') is stored as "red,green".
      while (Token == stString) {
        if (!d->Specification.empty()) d->Specification += ",";
        d->Specification += TokenNarrow();
        NextToken();
        if (Token == stComma) NextToken();
      }
      MatchToken(stRParen);
      break;
    case sqlctChar:
    case sqlctVarChar:
    case sqlctWChar:
    case sqlctVarWChar:
      MatchToken(stLParen);
      ExpectToken(stNumber);
      // The length is required for these four types, and anything above 32767 is an error rather
      // than being replaced as for DECIMAL.
      d->Size = TokenInteger(32767);
      NextToken();
      MatchToken(stRParen);
      break;
    default:
      break;
  }
  // Flag has two meanings. For AUTOINC it is set by UNIQUE; for the other types it is true when
  // the column may be null and false after NOT NULL.
  if (type == sqlctAutoInc) {
    if (Token == stUnique) {
      d->Flag = true;
      NextToken();
    }
  } else if (Token == stNot) {
    NextToken();
    MatchToken(stNull);
    d->Flag = false;
  } else {
    d->Flag = true;
  }
  return d;
}

// Clears its outputs first, then takes options in any order until another token appears; a
// repeated option overwrites the earlier one. The result is true only if PASSWORD or KEY was
// given, not for LEVEL or LANGUAGE.
bool TSqlParser::ParseTableOptions(SmallInt& Level, std::string& Password, Integer& Key,
                                   std::string& LanguageDriver) {
  Level = 0;
  Password.clear();
  Key = 0;
  LanguageDriver.clear();
  bool security = false;
  for (;;) {
    switch (Token) {
      case stLevel:
        NextToken();
        ExpectToken(stNumber);
        // The limit of 32767 is what keeps the cast to 16 bits from losing anything.
        Level = SmallInt(TokenInteger(32767));
        NextToken();
        break;
      case stPassword:
        NextToken();
        ExpectToken(stString);
        Password = TokenNarrow();
        NextToken();
        security = true;
        break;
      case stKey: {
        NextToken();
        bool negative = false;
        if (Token == stPlus || Token == stMinus) {
          negative = Token == stMinus;
          NextToken();
        }
        ExpectToken(stNumber);
        Key = TokenInteger(2147483647);
        // The scanner delivers the sign separately, so the magnitude is limited to 2147483647
        // first. Negating it therefore cannot overflow, and -2147483648 is refused.
        if (negative) Key = Integer(-Int64(Key));
        NextToken();
        security = true;
        break;
      }
      case stLanguage:
        NextToken();
        ExpectToken(stString);
        LanguageDriver = TokenNarrow();
        NextToken();
        break;
      default:
        return security;
    }
  }
}

// ---- Conditions ----------------------------------------------------------------------------------
std::unique_ptr<TVmxSqlSearchCondition> TSqlParser::ParseSearchCondition() {
  // OR is the outermost level and AND the next, so A OR B AND C is read as A OR (B AND C). The
  // rest of a chain hangs in Next: A OR B OR C is A, then B, then C.
  TDepthGuard guard(*this);
  auto c = std::make_unique<TVmxSqlSearchCondition>();
  c->Term = ParseBooleanTerm();
  if (Token == stOr) {
    NextToken();
    c->Next = ParseSearchCondition();
  }
  return c;
}

std::unique_ptr<TSqlBooleanTerm> TSqlParser::ParseBooleanTerm() {
  TDepthGuard guard(*this);
  auto t = std::make_unique<TSqlBooleanTerm>();
  t->Factor = ParseBooleanFactor();
  if (Token == stAnd) {
    NextToken();
    t->Next = ParseBooleanTerm();
  }
  return t;
}

// One comparison, or a condition in parentheses, with an optional NOT in front.
std::unique_ptr<TSqlBooleanFactor> TSqlParser::ParseBooleanFactor() {
  TDepthGuard guard(*this);
  auto f = std::make_unique<TSqlBooleanFactor>();
  if (Token == stNot) {
    f->IsNegated = true;
    NextToken();
  }
  // A parenthesis here opens a nested condition, never arithmetic. A comparison can thus begin
  // with 2 * (A + B) but not with (A + B) * 2, where the inner text would lack a comparison
  // operator.
  if (Token == stLParen) {
    NextToken();
    f->Condition = ParseSearchCondition();
    MatchToken(stRParen);
    return f;
  }
  f->Left = ParseExpression();
  // Covers A NOT IN, A NOT LIKE and A NOT BETWEEN. It toggles instead of setting, so a NOT in
  // front and one behind the operand cancel out.
  if (Token == stNot) {
    f->IsNegated = !f->IsNegated;
    NextToken();
  }
  switch (Token) {
    case stIs:
      NextToken();
      // This negation is carried by the operator text alone; IsNegated stays as the outer NOT left
      // it.
      if (Token == stNot) {
        f->Operator = "IS NOT NULL";
        NextToken();
      } else {
        f->Operator = "IS NULL";
      }
      MatchToken(stNull);
      break;
    case stEqual: case stGreater: case stLess: case stGreaterEqual: case stLessEqual:
    case stNotEqual: case stLike: case stHas: {
      // Each operator gets one fixed text, so "!=", "<>" and "<=>" all arrive in the tree as "<>".
      static const struct { TSqlToken T; const char* Op; } ops[] = {
          {stEqual, "="}, {stGreater, ">"}, {stLess, "<"}, {stGreaterEqual, ">="},
          {stLessEqual, "<="}, {stNotEqual, "<>"}, {stLike, "LIKE"}, {stHas, "HAS"}};
      for (const auto& o : ops)
        if (o.T == Token) f->Operator = o.Op;
      NextToken();
      f->Right = ParseExpression();
      break;
    }
    case stIn:
      f->Operator = "IN";
      NextToken();
      f->ValueSet = ParseValueSet();
      break;
    case stBetween:
      f->Operator = "BETWEEN";
      NextToken();
      f->Low = ParseExpression();
      // This AND belongs to BETWEEN and must be consumed here. In A BETWEEN 1 AND 5 AND B = 2 the
      // second AND is left for ParseBooleanTerm.
      MatchToken(stAnd);
      f->Right = ParseExpression();
      break;
    default:
      RaiseError(50, TokenNarrow());
  }
  return f;
}

// At least one value is needed: for "IN ()" ParseFactor meets the closing parenthesis and raises
// an error.
std::unique_ptr<TVmxSqlValueSet> TSqlParser::ParseValueSet() {
  ExpectToken(stLParen);
  auto set = std::make_unique<TVmxSqlValueSet>();
  do {
    NextToken();  // past "(" or ","
    set->Add(ParseExpression());
  } while (Token == stComma);
  MatchToken(stRParen);
  return set;
}

// ---- Expressions ---------------------------------------------------------------------------------
std::unique_ptr<TVmxSqlExpression> TSqlParser::ParseExpression() {
  // IsMinus describes the operator in front of Next, and Next holds the whole rest. 10 - 3 - 2 is
  // stored as 10, minus, (3, minus, 2); the chain has to be applied from left to right to give 5,
  // as evaluating Next first would give 9.
  TDepthGuard guard(*this);
  auto e = std::make_unique<TVmxSqlExpression>();
  e->Term = ParseTerm();
  if (Token == stPlus || Token == stMinus) {
    e->IsMinus = Token == stMinus;
    NextToken();
    e->Next = ParseExpression();
  }
  return e;
}

// Same chain shape one level down, which makes * and / bind tighter than + and -. 12 / 6 * 2 must
// be worked from the left to give 4, not 1. Without a Next, IsMultiply says nothing.
std::unique_ptr<TSqlTerm> TSqlParser::ParseTerm() {
  TDepthGuard guard(*this);
  auto t = std::make_unique<TSqlTerm>();
  t->Factor = ParseFactor();
  if (Token == stStar || Token == stSlash) {
    t->IsMultiply = Token == stStar;
    NextToken();
    t->Next = ParseTerm();
  }
  return t;
}

// Factors made by hand for COUNT(*) and TRIM come from here too, so they are bound to the command
// like parsed ones. Outside a command scope a factor stays unbound.
std::unique_ptr<TSqlFactor> TSqlParser::NewFactor() {
  auto f = std::make_unique<TSqlFactor>();
  if (CurrentCommand) CurrentCommand->BindFactor(*f);
  return f;
}

// Takes at most one sign: 1 stands for minus and 2 for plus, also in front of a parenthesis. A
// second sign ends in the error at the bottom.
std::unique_ptr<TSqlFactor> TSqlParser::ParseFactor() {
  TDepthGuard guard(*this);
  auto f = NewFactor();
  if (Token == stPlus) {
    f->Sign = 2;
    NextToken();
  } else if (Token == stMinus) {
    f->Sign = 1;
    NextToken();
  }
  if (Token == stLParen) {
    NextToken();
    f->SubExpression = ParseExpression();
    MatchToken(stRParen);
    return f;
  }
  switch (Token) {
    case stParam:
      f->ParamName = TokenNarrow();
      f->IsValue = true;
      NextToken();
      return f;
    case stNull:
      f->Text = TokenText;
      f->IsValue = true;
      f->DataType = SqlNullType;
      NextToken();
      return f;
    // The text is stored as scanned, without conversion, so a number such as "12:30" passes this
    // point unchecked.
    case stNumber:
      f->Text = TokenText;
      f->IsValue = true;
      f->DataType = 3;
      NextToken();
      return f;
    case stString:
      f->Text = TokenText;
      f->IsValue = true;
      f->DataType = 1;
      NextToken();
      return f;
    case stTrue:
    case stFalse:
      f->Text = TokenText;
      f->IsValue = true;
      f->DataType = 5;
      NextToken();
      return f;
    case stIdentifier: {
      Word group = 0, code = 0;
      // Standard functions win over native ones, and both win over columns, without looking for a
      // parenthesis. A column called Max has to be written $Max, since such names enter at stName
      // and skip these look-ups.
      if (FindSqlFunction(TokenText) != 0) {
        f->Func = ParseStdFunction();
        return f;
      }
      if (FindNativeFunction(TokenText, group, code)) {
        f->Func = ParseEasyFunction();
        return f;
      }
      [[fallthrough]];
    }
    case stName:
      f->Text = TokenText;
      NextToken();
      // One qualifier at most is read, as in T.A; a second dot is left to the caller.
      if (Token == stDot) {
        NextToken();
        ExpectNameToken();
        f->Text += u"." + TokenText;
        NextToken();
      }
      f->IsValue = false;
      return f;
    default:
      RaiseUnexpected(stIdentifier);
  }
}

// Entered with the function's name still current, which the special methods rely on as well: each
// of them passes the name itself. CAST is known by name but refused with error 50.
std::unique_ptr<TSqlStdFunction> TSqlParser::ParseStdFunction() {
  const Byte id = FindSqlFunction(TokenText);
  if (id == sqlfExtract) return ParseExtract();
  if (id == sqlfSubstring) return ParseSubstring();
  if (id == sqlfTrim) return ParseTrim();
  if (id == sqlfCast) RaiseError(50, TokenNarrow());
  auto fn = std::make_unique<TSqlStdFunction>();
  fn->FunctionId = id;
  NextToken();
  MatchToken(stLParen);
  if (id == sqlfCount && Token == stStar) {
    // COUNT(*): a column reference named "*", which renders as Count(0).
    auto f = NewFactor();
    f->Text = u"*";
    NextToken();
    // Wrapped in an expression and a term so that this argument has the same shape as one from
    // ParseExpression.
    auto e = std::make_unique<TVmxSqlExpression>();
    e->Term = std::make_unique<TSqlTerm>();
    e->Term->Factor = std::move(f);
    fn->AddArgument(std::move(e));
  } else {
    // Takes no comma between arguments, so a function with more than one needs a method of its
    // own, as SUBSTRING has.
    for (Integer i = 0; i < fn->ArgumentCount(); ++i) fn->AddArgument(ParseExpression());
  }
  MatchToken(stRParen);
  return fn;
}

std::unique_ptr<TSqlStdFunction> TSqlParser::ParseExtract() {
  auto fn = std::make_unique<TSqlStdFunction>();
  NextToken();
  MatchToken(stLParen);
  ExpectToken(stIdentifier);
  static const struct { const char* Word; Byte Id; } fields[] = {
      {"YEAR", 9}, {"MONTH", 10}, {"DAY", 11}, {"WEEKDAYNAME", 12},
      {"HOUR", 13}, {"MINUTE", 14}, {"SECOND", 15}, {"WEEK", 16}};
  // The field itself becomes the function id: EXTRACT(YEAR FROM D) is stored as function 9 with D
  // as its only argument. An id still 0 after the loop means the word is no known field.
  for (const auto& fld : fields)
    if (SameWord(TokenText, fld.Word)) fn->FunctionId = fld.Id;
  if (fn->FunctionId == 0) RaiseError(50, TokenNarrow());
  NextToken();
  MatchToken(stFrom);
  fn->AddArgument(ParseExpression());
  MatchToken(stRParen);
  return fn;
}

// Reads SUBSTRING(text FROM start) with an optional FOR length. The number of arguments, two or
// three, shows whether FOR was given.
std::unique_ptr<TSqlStdFunction> TSqlParser::ParseSubstring() {
  auto fn = std::make_unique<TSqlStdFunction>();
  fn->FunctionId = sqlfSubstring;
  NextToken();
  MatchToken(stLParen);
  fn->AddArgument(ParseExpression());
  MatchToken(stFrom);
  fn->AddArgument(ParseExpression());
  if (Token == stRParen) {
    NextToken();
  } else if (Token == stFor) {
    NextToken();
    fn->AddArgument(ParseExpression());
    MatchToken(stRParen);
  } else {
    RaiseUnexpected(stFor);
  }
  return fn;
}

// Always stores two arguments, first the characters to remove and then the text. TRIM(LEADING '0'
// FROM A) gives '0' and A.
std::unique_ptr<TSqlStdFunction> TSqlParser::ParseTrim() {
  auto fn = std::make_unique<TSqlStdFunction>();
  fn->FunctionId = sqlfTrimBoth;
  NextToken();
  MatchToken(stLParen);
  // A word here can only be LEADING, TRAILING or BOTH, so TRIM(A) is refused; the short form is
  // TRIM(FROM A).
  if (Token == stIdentifier) {
    if (SameWord(TokenText, "LEADING")) fn->FunctionId = sqlfTrimLeading;
    else if (SameWord(TokenText, "TRAILING")) fn->FunctionId = sqlfTrimTrailing;
    else if (SameWord(TokenText, "BOTH")) fn->FunctionId = sqlfTrimBoth;
    else RaiseUnexpected(stFrom);
    NextToken();
  }
  if (Token == stString) {
    fn->AddArgument(ParseExpression());
  } else if (Token == stFrom) {
    // Without a string, a blank is put in as if ' ' had been written, with the same data type as a
    // scanned string.
    auto f = NewFactor();
    f->Text = u" ";
    f->IsValue = true;
    f->DataType = 1;
    auto e = std::make_unique<TVmxSqlExpression>();
    e->Term = std::make_unique<TSqlTerm>();
    e->Term->Factor = std::move(f);
    fn->AddArgument(std::move(e));
  } else {
    RaiseUnexpected(stString);
  }
  MatchToken(stFrom);
  fn->AddArgument(ParseExpression());
  MatchToken(stRParen);
  return fn;
}

// Finds the name's number pair, then its help entry, which must describe a function. Group and
// Code are written only on success.
bool TSqlParser::FindNativeFunction(std::u16string_view Name, Word& Group, Word& Code) {
  std::string name = SqlNarrow(Name.substr(0, 255));
  Byte g = 0, c = 0;
  if (!LookupName(name, g, c)) return false;
  const Integer entry = FindHelpEntry(g, c);
  if (entry < 1 || HelpKind(entry) != HelpKindFunction) return false;
  std::string sig;
  HelpSignature(entry, sig);
  // Names refused here are no error: ParseFactor goes on and treats them as column references.
  if (sig.empty() || sig[0] == 'X') return false;
  Group = g;
  Code = c;
  return true;
}

std::unique_ptr<TSqlEasyFunction> TSqlParser::ParseEasyFunction() {
  Word group = 0, code = 0;
  // The result needs no check, because ParseFactor calls this method only after the same look-up
  // of the same token has succeeded.
  FindNativeFunction(TokenText, group, code);
  const Integer entry = FindHelpEntry(Byte(group), Byte(code));
  std::string sig;
  HelpSignature(entry, sig);
  // The signature has one leading character and two for each argument: length 5 gives (5 - 1) / 2
  // = 2 arguments, length 1 gives none.
  const Integer maxArgs = (Integer(sig.size()) - 1) / 2;
  const Integer minArgs = HelpMinArgs(entry);
  auto fn = std::make_unique<TSqlEasyFunction>();
  fn->NameGroup = group;
  fn->NameCode = code;
  NextToken();
  // A function without required arguments is written as a bare name; no parenthesis is read for
  // it.
  if (minArgs > 0) {
    MatchToken(stLParen);
    for (Integer i = 0; i < minArgs; ++i) {
      if (i > 0) MatchToken(stComma);
      fn->AddArgument(ParseExpression());
    }
    // Optional arguments are taken up to maxArgs. A comma beyond that ends the loop and fails at
    // the closing parenthesis.
    while (Integer(fn->Args.size()) < maxArgs && Token == stComma) {
      NextToken();
      fn->AddArgument(ParseExpression());
    }
    MatchToken(stRParen);
  }
  return fn;
}
