// The SQL command objects: table lists, column types for their factors, INSERT and UPDATE value
// coercion, aliases and joins of SELECT, and the data-definition work that needs no session.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "engine/sql/VmxSqlParser.h"
#include "framework/os/CodePage.h"
#include "programs/tables/FieldSpecs.h"

namespace {
// The parser works on UTF-16 text and the expectations are written as Windows-1252 strings, so W
// converts on the way in and N on the way out.
std::u16string W(const std::string& s) { return Cp1252ToUtf16(s); }
std::string N(const std::u16string& s) { return Utf16ToCp1252(s); }

class TFakeColumns : public TVmxSqlColumnSource {
 public:
  std::map<std::string, Byte> Types;  // "Table.Column"
  std::vector<std::string> Asked;
  bool FindColumnType(std::string_view Table, std::string_view Column, Byte& DataType) override {
    // The session finds "a.dat" as the open table "a".
    std::string table(Table);
    // Only an exact lower-case ".dat" is removed, and the length test keeps a name that is nothing
    // but the extension from becoming empty.
    if (table.size() > 4 && table.compare(table.size() - 4, 4, ".dat") == 0) table.resize(table.size() - 4);
    const std::string key = table + "." + std::string(Column);
    Asked.push_back(key);
    auto it = Types.find(key);
    // On a miss DataType is left as it was, which the test with an unknown column relies on.
    if (it == Types.end()) return false;
    DataType = it->second;
    return true;
  }
};

// Ownership moves from the parser's pointer to the returned one only after the cast has succeeded;
// with another command type the object is freed here and null is returned. The parser itself is
// gone when the caller uses the command, so a command must not depend on it.
template <typename T>
std::unique_ptr<T> Parse(const std::string& text) {
  TSqlParser p;
  p.Text = W(text);
  auto c = p.ParseFirst(nullptr);
  T* t = dynamic_cast<T*>(c.get());
  EXPECT_NE(t, nullptr) << text;
  if (!t) return nullptr;
  c.release();
  return std::unique_ptr<T>(t);
}

// Wraps one column definition in a CREATE TABLE command and reads it back. Columns are numbered
// from 1, and a failure is recorded against the definition's text.
TFieldSpec SpecOf(const std::string& def) {
  auto c = Parse<TVmxSqlCreateTableCommand>("CREATE TABLE t (" + def + ")");
  TFieldSpec s;
  EXPECT_TRUE(c && c->GetFieldSpec(1, s)) << def;
  return s;
}

using fieldspecs::Spec;

std::vector<std::string> Names(const TFieldSpecList& l) {
  std::vector<std::string> r;
  for (const auto& s : l) r.push_back(s.Name);
  return r;
}
}  // namespace

TEST(SqlCommands, ColumnDefinitionsBecomeFieldDescriptions) {
  struct Case {
    std::string Def;
    Word Type;
    SmallInt Size;
    SmallInt Reserved;
    std::string Spec;
    Byte Flags;
  };
  // An auto-increment start value is split over two 16-bit fields: 70000 is 1 * 65536 + 4464, so
  // Size gets 4464 and Reserved gets 1. Spec carries what the type needs beyond a size: the linked
  // table's name, the enum values joined with commas, or the auto-increment indication, which is
  // "$1" when none is given.
  const std::vector<Case> cases = {
      {"a VARCHAR(20)", vftString, 20, 0, "", 8},
      {"a CHAR(40) NOT NULL", vftString, 40, 0, "", 0},
      {"a DOUBLE", vftFloat, 4, 0, "", 8},
      {"a DECIMAL(2)", vftFloat, 2, 0, "", 8},
      {"a AUTOINC", vftAutoInc, 1, 0, "$1", 0},
      {"a AUTOINC('Logon', 70000) UNIQUE", vftAutoInc, SmallInt(70000 & 0xFFFF), 1, "Logon", 8},
      {"a INTEGER", vftInteger, 0, 0, "", 8},
      {"a SMALLINT", vftSmallInt, 0, 0, "", 8},
      {"a BYTE", vftByte, 0, 0, "", 8},
      {"a DATE", vftDate, 0, 0, "", 8},
      {"a TIME", vftTime, 0, 0, "", 8},
      {"a TIMESTAMP", vftDateTime, 0, 0, "", 8},
      {"a BOOLEAN", vftBoolean, 0, 0, "", 8},
      {"a LONGVARCHAR", vftMemo, 0, 0, "", 8},
      {"a LONGVARBINARY", vftBlob, 0, 0, "", 8},
      {"a WCHAR(5)", vftWideString, 5, 0, "", 8},
      {"a VARWCHAR(6)", vftWideString, 6, 0, "", 8},
      {"a LONGVARWCHAR", vftWideMemo, 0, 0, "", 8},
      {"a BIGINT", vftLargeInt, 0, 0, "", 8},
      {"a LINK('People')", vftLink, 0, 0, "People", 8},
      {"a RELATION('Tags')", vftRelation, 0, 0, "Tags", 8},
      {"a ENUM('In', 'Out')", vftEnum, 0, 0, "In,Out", 8},
      {"a GUID", vftGUID, 0, 0, "", 8},
  };
  for (const Case& c : cases) {
    const TFieldSpec s = SpecOf(c.Def);
    EXPECT_STREQ(s.Name, "a") << c.Def;
    EXPECT_EQ(s.FieldType, c.Type) << c.Def;
    EXPECT_EQ(s.Size, c.Size) << c.Def;
    EXPECT_EQ(s.Reserved, c.Reserved) << c.Def;
    EXPECT_EQ(std::string(s.Spec), c.Spec) << c.Def;
    EXPECT_EQ(s.Flags, c.Flags) << c.Def;
  }
  // Long names are cut to 40 characters; a type number without an engine type gives $FFFF.
  const TFieldSpec longName = SpecOf("'" + std::string(60, 'n') + "' INTEGER");
  EXPECT_EQ(std::strlen(longName.Name), 40u);
  TVmxSqlColumnDefinition rename;
  rename.Name = "w";
  TFieldSpec r;
  rename.GetFieldSpec(r);
  EXPECT_EQ(r.FieldType, 0xFFFF);
}

TEST(SqlCommands, CreateTableFileName) {
  auto c = Parse<TVmxSqlCreateTableCommand>("CREATE TABLE People (a INTEGER)");
  // The folder is put in front as it is, so it has to end in a slash. The extension .dat is added
  // only to a name without one, which is why People.tab keeps its own.
  EXPECT_EQ(c->GetFileName("/data/"), "/data/People.dat");
  EXPECT_EQ(c->GetFileName(""), "People.dat");
  auto e = Parse<TVmxSqlCreateTableCommand>("CREATE TABLE 'People.tab' (a INTEGER)");
  EXPECT_EQ(e->GetFileName("/data/"), "/data/People.tab");
  // A qualified path is not put under the database folder.
  auto q = Parse<TVmxSqlCreateTableCommand>("CREATE TABLE '/archive/old' (a INTEGER)");
  EXPECT_EQ(q->GetFileName("/data/"), "/archive/old.dat");
  // A backslash counts as a path separator too, and it is kept and not turned into a slash.
  auto b = Parse<TVmxSqlCreateTableCommand>("CREATE TABLE '\\archive\\old.dat' (a INTEGER)");
  EXPECT_EQ(b->GetFileName("/data/"), "\\archive\\old.dat");
}

TEST(SqlCommands, AlterTableRestructuresTheFieldList) {
  // The indication of Id refers to Logon by name, so renaming Logon has to reach into this text as
  // well as the column's own entry.
  const TFieldSpecList current = {Spec("Id", vftAutoInc, 1, "$Logon + Name"),
                                  Spec("Logon", vftString, 20), Spec("Name", vftString, 30),
                                  Spec("Old", vftInteger)};
  auto a = Parse<TVmxSqlAlterTableCommand>(
      "ALTER TABLE t RENAME Logon TO Login, DROP Old, MODIFY Name VARCHAR(50), ADD Extra BYTE");
  // ApplyActions changes the list it is given, so it works on a copy and current stays usable for
  // the second command.
  TFieldSpecList fields = current;
  std::string unknown;
  ASSERT_EQ(a->ApplyActions(fields, unknown), 0);
  // A renamed or modified column keeps its place and an added one goes to the end, so the order of
  // the remaining columns is stable.
  EXPECT_EQ(Names(fields), (std::vector<std::string>{"Id", "Login", "Name", "Extra"}));
  // The auto-increment indication follows the renamed column.
  EXPECT_STREQ(fields[0].Spec, "$Login + Name");
  EXPECT_EQ(fields[2].Size, 50);
  EXPECT_EQ(fields[3].FieldType, vftByte);

  // One unknown column among several actions changes nothing.
  auto bad = Parse<TVmxSqlAlterTableCommand>("ALTER TABLE t DROP Old, DROP Missing");
  fields = current;
  EXPECT_EQ(bad->ApplyActions(fields, unknown), -60);
  EXPECT_EQ(unknown, "Missing");
  EXPECT_EQ(Names(fields), Names(current));
  // Stored names compare with their case.
  auto cased = Parse<TVmxSqlAlterTableCommand>("ALTER TABLE t DROP old");
  EXPECT_EQ(cased->ApplyActions(fields, unknown), -60);
}

TEST(SqlCommands, IndexKeyAndDropIndexFile) {
  auto i = Parse<TVmxSqlCreateIndexCommand>("CREATE INDEX Outidx ON EventLog (Logon, Time_Out DESC)");
  // A descending column is written with a minus in front of its reference, and the columns are
  // joined with commas in the order given.
  EXPECT_EQ(i->GetKeyExpression(), "$Logon,-$Time_Out");
  EXPECT_EQ(i->GetTableList(), "\"EventLog\"");
  // A bare index name gets the extension .ind, while a quoted name that already has one, such as
  // EventLog.inr, is taken as it is.
  EXPECT_EQ(Parse<TVmxSqlDropCommand>("DROP INDEX EventLog.Logonidx")->GetIndexFileName(),
            "Logonidx.ind");
  EXPECT_EQ(Parse<TVmxSqlDropCommand>("DROP INDEX EventLog.'EventLog.inr'")->GetIndexFileName(),
            "EventLog.inr");
}

TEST(SqlCommands, ColumnTypesComeFromQualifierTablesOrAliases) {
  TFakeColumns cols;
  // x exists in both tables with different types, 16 in a and 1 in b, so the type that comes back
  // tells which table was asked.
  cols.Types = {{"a.x", 16}, {"b.x", 1}, {"b.y", 6}};
  // The fake removes only ".dat" and knows the column as "a.x", so the command has to ask with the
  // table's name without its folder. GetTableList still gives the full name with the folder.
  auto s = Parse<TVmxSqlSelectCommand>("SELECT x * 2 AS Twice FROM 'dir/a.dat', b");
  s->ColumnSource = &cols;
  // ColumnSource has to be set before this call, since the column types are fetched through it.
  s->ResolveTypes();
  Byte t = 0;
  s->GetColumnType("b.x", t);
  EXPECT_EQ(t, 1);
  t = 0;
  s->GetColumnType("y", t);  // the first table with the column
  EXPECT_EQ(t, 6);
  t = 0;
  // Without a qualifier the tables are searched in FROM order, so a with type 16 wins over b with
  // type 1.
  s->GetColumnType("x", t);
  EXPECT_EQ(t, 16);
  t = 0;
  // The alias is found although its case differs from "Twice", and x * 2 takes the type of x.
  s->GetColumnType("twice", t);  // an alias gives its expression's type
  EXPECT_EQ(t, 16);
  t = 77;
  s->GetColumnType("nothing", t);  // unknown: unchanged
  EXPECT_EQ(t, 77);
  EXPECT_EQ(s->GetTableList(), "\"dir/a.dat\",\"b\"");
}

TEST(SqlCommands, InsertAndUpdateCoerceTheirValues) {
  TFakeColumns cols;
  cols.Types = {{"t.Id", 16}, {"t.Name", 1}, {"t.Day", 6}};
  // Each value is turned into its column's type: the string '12' becomes the number 12 for Id, the
  // number 5 becomes the string '5' for Name, and the date for Day is padded to 01.02.2003.
  auto i = Parse<TVmxSqlInsertCommand>("INSERT INTO t (Id, Name, Day) VALUES ('12', 5, '1.2.2003')");
  i->ColumnSource = &cols;
  i->ResolveTypes();
  EXPECT_TRUE(i->Resolved);
  EXPECT_EQ(N(i->Values[0]->GetNativeText()), "12");
  EXPECT_EQ(N(i->Values[1]->GetNativeText()), "'5'");
  EXPECT_EQ(N(i->Values[2]->GetNativeText()), "01.02.2003");

  auto unknown = Parse<TVmxSqlInsertCommand>("INSERT INTO t (Nope) VALUES (1)");
  unknown->ColumnSource = &cols;
  // Caught by hand and not with EXPECT_THROW, because the error number and the column name in
  // Detail are part of what callers get.
  try {
    unknown->ResolveTypes();
    ADD_FAILURE() << "no error";
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.ErrorNumber, 50);
    EXPECT_EQ(e.Detail, "Nope");
  }
  // A string that cannot be read as a number for a numeric column is an error; it is not stored as
  // text or as 0.
  auto bad = Parse<TVmxSqlInsertCommand>("INSERT INTO t (Id) VALUES ('abc')");
  bad->ColumnSource = &cols;
  EXPECT_THROW(bad->ResolveTypes(), ESqlCommand);
  // Without a column list nothing is coerced.
  auto plain = Parse<TVmxSqlInsertCommand>("INSERT INTO t VALUES ('abc')");
  plain->ColumnSource = &cols;
  plain->ResolveTypes();
  EXPECT_EQ(N(plain->Values[0]->GetNativeText()), "'abc'");

  // UPDATE is more lenient than INSERT: the unknown column Nope raises no error and its value
  // stays as written. A value that is an expression, like Name + 'x', is left alone, while the
  // condition is coerced too, so '4' becomes 4.
  auto u = Parse<TVmxSqlUpdateCommand>("UPDATE t SET Id = '3', Nope = 'x', Name = Name + 'x' WHERE Id = '4'");
  u->ColumnSource = &cols;
  u->ResolveTypes();
  EXPECT_EQ(N(u->Values[0]->GetNativeText()), "3");
  EXPECT_EQ(N(u->Values[1]->GetNativeText()), "'x'");
  EXPECT_EQ(N(u->Values[2]->GetNativeText()), "$Name + 'x'");
  EXPECT_EQ(N(u->Where->GetNativeText()), "$Id = 4");

  // Parameters reach values, conditions and the nested SELECT.
  auto p = Parse<TVmxSqlInsertCommand>("INSERT INTO t (Name) SELECT x FROM u WHERE y = :v");
  // The parameter is set on the INSERT and has to be passed down to the SELECT inside it, where it
  // appears as the plain number 7.
  p->SetParam("v", u"7", 3, -1);
  EXPECT_EQ(N(p->Select->Where->GetNativeText()), "$y = 7");
  p->ClearParams();
  // With the parameter cleared the comparison has no value left, and it turns into the test for an
  // empty column, the same form that IS NULL takes.
  p->ResolveTypes();
  EXPECT_EQ(N(p->Select->Where->GetNativeText()), "NOT $y");
}

TEST(SqlCommands, SelectAliasesJoinsAndWherePredicates) {
  auto s = Parse<TVmxSqlSelectCommand>(
      "SELECT e.Logon, COUNT(e.TheRecNo) FROM EventLog e JOIN Abrelo a ON a.EmpName = e.Logon "
      "WHERE e.Time_In IS NULL AND a.Situation = 'In' ORDER BY e.Logon, E.Time_Out DESC");
  ASSERT_TRUE(s);
  // The list follows the order of FROM and holds the real table names, not the aliases. GetLeaf
  // uses the same order, counting from 0, and gives null past the last table.
  EXPECT_EQ(s->GetTableList(), "\"EventLog\",\"Abrelo\"");
  EXPECT_EQ(s->GetLeaf(0)->TableName, "EventLog");
  EXPECT_EQ(s->GetLeaf(1)->TableName, "Abrelo");
  EXPECT_EQ(s->GetLeaf(2), nullptr);
  // Has to run before the texts are read, as it rewrites columns, conditions and sort order in
  // place. Aliases match without regard to case, so "E.Time_Out" also becomes "EventLog.Time_Out".
  s->ReplaceAliases();
  EXPECT_EQ(N(s->Columns[0]->GetNativeText()), "$EventLog.Logon");
  EXPECT_EQ(N(s->Columns[1]->GetNativeText()), "Count($EventLog.TheRecNo)");
  EXPECT_EQ(N(s->Where->GetNativeText()),
            "NOT $EventLog.Time_In AND $Abrelo.Situation = 'In'");
  EXPECT_EQ(s->OrderBy[0]->ColumnName, "EventLog.Logon");
  EXPECT_EQ(s->OrderBy[1]->ColumnName, "EventLog.Time_Out");
  // The join: the side naming the left table comes first.
  EXPECT_EQ(N(s->Tables[0]->GetJoinText()),
            "EventLog,IEventLog[$EventLog.Logon]=IAbrelo[$Abrelo.EmpName]");

  // Removing predicates, down to none.
  TSqlBooleanFactor* first = s->Where->Term->Factor.get();
  s->RemoveWhereFactor(first);
  ASSERT_TRUE(s->Where);
  EXPECT_EQ(N(s->Where->GetNativeText()), "$Abrelo.Situation = 'In'");
  // Taking away the last factor leaves no empty condition behind but clears Where itself, so code
  // that removes factors has to test Where before using it again.
  s->RemoveWhereFactor(s->Where->Term->Factor.get());
  EXPECT_EQ(s->Where, nullptr);

  auto chain = Parse<TVmxSqlSelectCommand>(
      "SELECT * FROM a JOIN b ON b.x + 1 = a.x RIGHT JOIN c ON c.k = b.k");
  EXPECT_EQ(N(chain->Tables[0]->GetJoinText()), "a,Ia[$a.x]=Ib[($b.x + 1)],Rb[$b.k]=Rc[$c.k]");
  // The left side mixes columns of a and b, so it cannot be assigned to one table of the join, and
  // the text is refused with error 151.
  auto twoTables = Parse<TVmxSqlSelectCommand>("SELECT * FROM a JOIN b ON a.x + b.x = b.y");
  try {
    (void)twoTables->Tables[0]->GetJoinText();
    ADD_FAILURE() << "no error";
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.ErrorNumber, 151);
  }
}

TEST(SqlCommands, WhereOfOrChainsLosesEmptiedTerms) {
  auto s = Parse<TVmxSqlSelectCommand>("SELECT * FROM t WHERE a = 1 OR b = 2 AND c = 3 OR d = 4");
  // Next on Where leads to the next OR part, and Next on a Term leads to the next AND factor
  // inside one part. a = 1 is the only factor of its part, so the whole part goes and Where now
  // begins at b = 2.
  s->RemoveWhereFactor(s->Where->Term->Factor.get());  // a = 1
  EXPECT_EQ(N(s->Where->GetNativeText()), "$b = 2 AND $c = 3 OR $d = 4");
  s->RemoveWhereFactor(s->Where->Term->Next->Factor.get());  // c = 3
  EXPECT_EQ(N(s->Where->GetNativeText()), "$b = 2 OR $d = 4");
  // The path starts again from Where, since the earlier removals have moved the parts: d = 4 was
  // the third part and is now the second.
  s->RemoveWhereFactor(s->Where->Next->Term->Factor.get());  // d = 4
  EXPECT_EQ(N(s->Where->GetNativeText()), "$b = 2");
}

// ---- Running the data-definition commands --------------------------------------------------------
namespace {
// A session with open tables held in memory; every call it gets is logged as one line.
class TFakeSession : public TVmxSqlSessionCalls {
 public:
  struct Table {
    std::string FullName, Password;
    Integer Key = 0;
    Word Rights = 0;
    TFieldSpecList Fields;
    std::vector<std::string> Indexes;
  };
  std::map<Byte, Table> Tables;
  std::map<std::string, Byte> Slots;
  std::vector<std::string> Log;
  std::vector<std::pair<Integer, std::string>> Errors;
  TFieldSpecList Specs;  // of the last CreateTable or RestructureTable
  SmallInt CreateResult = 0, RestructureResult = 0, CloseResult = 0, AddIndexResult = 0;
  Integer DeleteTableResult = 0, DeleteIndexResult = 0;

  bool FindColumnType(std::string_view, std::string_view, Byte&) override { return false; }
  Byte FindRelation(const std::string& FileName) override {
    // 0 stands for a table that is not open, so the slots used by the tests start at 1. Names are
    // compared exactly.
    auto it = Slots.find(FileName);
    return it == Slots.end() ? 0 : it->second;
  }
  SmallInt CreateTable(const std::string& FileName, const TFieldSpecList& S, Integer Level,
                       Integer Flags, Integer Key, const std::string& Password,
                       const std::string& LanguageDriver) override {
    Specs = S;
    // Only the number of fields goes into the line, the fields themselves are kept in Specs. An
    // empty password or language driver still leaves its blank, so a line can end in two spaces.
    Log.push_back("CreateTable " + FileName + " " + std::to_string(S.size()) + " " +
                  std::to_string(Level) + " " + std::to_string(Flags) + " " + std::to_string(Key) +
                  " " + Password + " " + LanguageDriver);
    return CreateResult;
  }
  SmallInt RestructureTable(Byte Slot, const std::string& LanguageDriver, const TFieldSpecList& S,
                            SmallInt Level, Integer Key, const std::string& Password) override {
    Specs = S;
    // The brackets make an empty language driver visible in the line.
    Log.push_back("RestructureTable " + std::to_string(Slot) + " [" + LanguageDriver + "] " +
                  std::to_string(Level) + " " + std::to_string(Key) + " " + Password);
    return RestructureResult;
  }
  SmallInt CloseRelation(Byte Slot, bool Cascade) override {
    Log.push_back("CloseRelation " + std::to_string(Slot) + (Cascade ? " cascade" : ""));
    return CloseResult;
  }
  Integer DeleteTable(const std::string& FileName, const std::string& Password, Integer Reserved,
                      const std::string& ShortName, Integer Flag, Integer Key) override {
    Log.push_back("DeleteTable " + FileName + " " + Password + " " + std::to_string(Reserved) +
                  " " + ShortName + " " + std::to_string(Flag) + " " + std::to_string(Key));
    return DeleteTableResult;
  }
  Integer OpenRelation(const std::string& FileName, const std::string& Password, bool KeepMode,
                       bool CheckOpen, bool OpenLinked, Word Rights, Integer Key) override {
    Log.push_back("OpenRelation " + FileName + " " + Password + " " + std::to_string(KeepMode) +
                  std::to_string(CheckOpen) + std::to_string(OpenLinked) + " " +
                  std::to_string(Rights) + " " + std::to_string(Key));
    return 1;
  }
  void SetError(Integer Code, const std::string& Arg) override { Errors.emplace_back(Code, Arg); }
  // Here and in the calls below, at() throws for a slot that was never filled, so a command that
  // uses a wrong slot fails its test and does not read made-up data.
  Integer ColumnCount(Byte Slot) override { return Integer(Tables.at(Slot).Fields.size()); }
  void GetFieldSpec(Byte Slot, Integer Column, TFieldSpec& Spec) override {
    // Columns are counted from 1 and the list from 0.
    Spec = Tables.at(Slot).Fields.at(std::size_t(Column - 1));
  }
  SmallInt AddIndex(Byte Slot, const std::string& IndexName, const std::string& KeyExpression,
                    bool Unique) override {
    Log.push_back("AddIndex " + std::to_string(Slot) + " " + IndexName + " " + KeyExpression +
                  (Unique ? " unique" : ""));
    return AddIndexResult;
  }
  Integer FindIndexByName(Byte Slot, const std::string& IndexName) override {
    // Gives the position counted from 1, the number DeleteIndex then expects, or -1 when the name
    // is not there. The name must include its extension, as the stored ones do.
    const auto& list = Tables.at(Slot).Indexes;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == IndexName) return Integer(i + 1);
    return -1;
  }
  Integer DeleteIndex(Byte Slot, Integer Index) override {
    Log.push_back("DeleteIndex " + std::to_string(Slot) + " " + std::to_string(Index));
    return DeleteIndexResult;
  }
  std::string GetFullName(Byte Slot) override { return Tables.at(Slot).FullName; }
  std::string GetPassword(Byte Slot) override { return Tables.at(Slot).Password; }
  Integer GetKey(Byte Slot) override { return Tables.at(Slot).Key; }
  Word GetRights(Byte Slot) override { return Tables.at(Slot).Rights; }
};

// A session with EventLog open in slot 3.
TFakeSession EventLogSession() {
  TFakeSession s;
  TFakeSession::Table t;
  t.FullName = "/data/EventLog.dat";
  t.Password = "secret";
  t.Key = 77;
  // In decimal this is 271, the form in which it appears in the log when the table is opened
  // again.
  t.Rights = 0x10F;
  t.Fields = {Spec("TheRecNo", vftAutoInc, 1, "$Logon"), Spec("Logon", vftString, 30),
              Spec("Time_Out", vftDateTime)};
  t.Indexes = {"EventLog.inr", "Logonidx.ind"};
  // Both maps are needed: Slots lets a command find the table by name, and Tables answers its
  // questions about slot 3.
  s.Tables[3] = t;
  s.Slots["EventLog"] = 3;
  return s;
}

SmallInt RunDdl(TFakeSession& s, const std::string& text) {
  TSqlParser p;
  p.Text = W(text);
  auto c = p.ParseFirst(nullptr);
  // Each kind of command has its own method to run it, so the type is found by trying the casts in
  // turn. Only CREATE TABLE is given the database folder, as the others work on a table that is
  // already open.
  if (auto* t = dynamic_cast<TVmxSqlCreateTableCommand*>(c.get()))
    return t->ExecuteCreateTable(s, "/data/");
  if (auto* a = dynamic_cast<TVmxSqlAlterTableCommand*>(c.get())) return a->ExecuteAlterTable(s);
  if (auto* i = dynamic_cast<TVmxSqlCreateIndexCommand*>(c.get())) return i->ExecuteCreateIndex(s);
  if (auto* d = dynamic_cast<TVmxSqlDropCommand*>(c.get())) return d->ExecuteDrop(s);
  ADD_FAILURE() << "not a data-definition command: " << text;
  return 1;
}
}  // namespace

TEST(SqlDataDefinition, CreateTableHandsTheStructureToTheSession) {
  TFakeSession s;
  // The options reach the session as level 2, flag value 1 and key -5, and the password is turned
  // into capitals: 'Pw' arrives as PW.
  EXPECT_EQ(RunDdl(s, "CREATE TABLE Visitors LEVEL 2 PASSWORD 'Pw' KEY -5 LANGUAGE 'ger' "
                   "(Id AUTOINC, Name VARCHAR(30) NOT NULL, Seen DATE)"),
            0);
  EXPECT_EQ(s.Log, (std::vector<std::string>{"CreateTable /data/Visitors.dat 3 2 1 -5 PW ger"}));
  ASSERT_EQ(s.Specs.size(), 3u);
  EXPECT_EQ(Names(s.Specs), (std::vector<std::string>{"Id", "Name", "Seen"}));
  EXPECT_STREQ(s.Specs[0].Spec, "$1");
  EXPECT_EQ(s.Specs[1].Size, 30);
  EXPECT_EQ(s.Specs[2].FieldType, vftDate);
  // A qualified name stays where it points; any failure of the session is -14.
  s.Log.clear();
  s.CreateResult = -103;
  EXPECT_EQ(RunDdl(s, "CREATE TABLE '/archive/Old' (a INTEGER)"), -14);
  // One field, level 0, flag value 1 and key 0 are what the command passes when no options are
  // given, followed by the empty password and language driver.
  EXPECT_EQ(s.Log, (std::vector<std::string>{"CreateTable /archive/Old.dat 1 0 1 0  "}));
}

TEST(SqlDataDefinition, AlterTableRestructuresTheOpenTable) {
  TFakeSession s = EventLogSession();
  s.RestructureResult = 7;  // passed through as it is
  EXPECT_EQ(RunDdl(s, "ALTER TABLE EventLog RENAME Logon TO Name, ADD Note LONGVARCHAR"), 7);
  // Without PASSWORD and KEY the open table's own ones are used, key 77 and "secret" in capitals,
  // so a restructure does not change the table's security. Level 0 and an empty language driver
  // are passed when those options are missing.
  EXPECT_EQ(s.Log, (std::vector<std::string>{"RestructureTable 3 [] 0 77 SECRET"}));
  EXPECT_EQ(Names(s.Specs), (std::vector<std::string>{"TheRecNo", "Name", "Time_Out", "Note"}));
  EXPECT_STREQ(s.Specs[0].Spec, "$Name");
  // PASSWORD or KEY replace the table's own security; LEVEL and LANGUAGE are passed on.
  s.Log.clear();
  s.RestructureResult = 0;
  EXPECT_EQ(RunDdl(s, "ALTER TABLE EventLog LEVEL 3 LANGUAGE 'ans' KEY 9 PASSWORD 'new' DROP Time_Out"), 0);
  EXPECT_EQ(s.Log, (std::vector<std::string>{"RestructureTable 3 [ans] 3 9 NEW"}));
  EXPECT_EQ(Names(s.Specs), (std::vector<std::string>{"TheRecNo", "Logon"}));

  // An unknown column: error 14, -60 and no restructure at all.
  s.Log.clear();
  // Logon exists, but the unknown column behind it stops the command before the session is asked
  // to restructure anything.
  EXPECT_EQ(RunDdl(s, "ALTER TABLE EventLog DROP Logon, MODIFY Missing INTEGER"), -60);
  EXPECT_TRUE(s.Log.empty());
  ASSERT_EQ(s.Errors.size(), 1u);
  EXPECT_EQ(s.Errors[0], (std::pair<Integer, std::string>{14, "Missing"}));
  // A table that is not open.
  EXPECT_EQ(RunDdl(s, "ALTER TABLE Nowhere DROP x"), -1);
  EXPECT_EQ(s.Errors.back(), (std::pair<Integer, std::string>{1, "Nowhere"}));
}

TEST(SqlDataDefinition, CreateAndDropIndex) {
  TFakeSession s = EventLogSession();
  // 1 is neither success nor one of the negative codes, so it shows that the result is not mapped
  // on the way back.
  s.AddIndexResult = 1;  // the unique outcome of AddIndex comes back unchanged
  EXPECT_EQ(RunDdl(s, "CREATE UNIQUE INDEX Outidx ON EventLog (Logon, Time_Out DESC)"), 1);
  EXPECT_EQ(RunDdl(s, "CREATE INDEX Inidx ON Nowhere (Time_In)"), -1);
  // A single line proves that the command on the unknown table ended before AddIndex.
  EXPECT_EQ(s.Log, (std::vector<std::string>{"AddIndex 3 Outidx $Logon,-$Time_Out unique"}));

  s.Log.clear();
  EXPECT_EQ(RunDdl(s, "DROP INDEX EventLog.Logonidx"), 0);
  EXPECT_EQ(RunDdl(s, "DROP INDEX EventLog.'EventLog.inr'"), 0);
  // The names are completed first and then looked up: Logonidx becomes Logonidx.ind at position 2,
  // and EventLog.inr is at position 1.
  EXPECT_EQ(s.Log, (std::vector<std::string>{"DeleteIndex 3 2", "DeleteIndex 3 1"}));
  s.DeleteIndexResult = -3;
  // A failed delete gives -60 whatever code the session returned, whereas an index that is not
  // found gives -16 and sets error 6 with the completed file name.
  EXPECT_EQ(RunDdl(s, "DROP INDEX EventLog.Logonidx"), -60);
  EXPECT_EQ(RunDdl(s, "DROP INDEX EventLog.Outidx"), -16);
  EXPECT_EQ(s.Errors.back(), (std::pair<Integer, std::string>{6, "Outidx.ind"}));
}

TEST(SqlDataDefinition, DropTableClosesAndDeletesOrReopens) {
  TFakeSession s = EventLogSession();
  s.DeleteTableResult = -103;
  EXPECT_EQ(RunDdl(s, "DROP TABLE EventLog"), -103);
  // The table has to be closed before its file is deleted. The delete gets the full name, password
  // and key of the open table, and its result is returned unchanged.
  EXPECT_EQ(s.Log, (std::vector<std::string>{
                       "CloseRelation 3 cascade",
                       "DeleteTable /data/EventLog.dat secret -1 /data/EventLog.dat 1 77"}));
  // When the table cannot be closed it is opened again as it was, and the close's result returned.
  s.Log.clear();
  s.CloseResult = -35;
  // With the close refused no delete may follow. The digits 011 mean that KeepMode is off while
  // CheckOpen and OpenLinked are on, and the rights, password and key are those the table had
  // before. The reopening's own result of 1 does not replace the -35.
  EXPECT_EQ(RunDdl(s, "DROP TABLE EventLog"), -35);
  EXPECT_EQ(s.Log, (std::vector<std::string>{"CloseRelation 3 cascade",
                                             "OpenRelation /data/EventLog.dat secret 011 271 77"}));
  EXPECT_EQ(RunDdl(s, "DROP TABLE 'archive\\old.dat'"), -1);
}
