// The SQL data-definition statements run on a real session: tables, columns and indexes on disk.
#include "engine/session/VmxSqlSession.h"

#include "engine/sql/VmxSqlParser.h"
#include "tests/engine/session/SessionFixture.h"

namespace {

using namespace sesstest;

// Each test sends statement text through Run, which parses it and executes it against a session.
// The tests then look at the result from several sides: the session's open relations, rows read
// through a browser, and the files in Dir. Statement results and the engine's LastError are
// checked separately because their codes can differ. Where a test checks integrity, it closes the
// database first and then checks the table file by its path.
class SqlDdlTest : public SessionTest {
 protected:
  // Parses one statement and dispatches on the command's dynamic type, returning the command's own
  // result: 0 on success, negative on an engine error. Text is widened char by char, so statements
  // here should stay plain ASCII. Any other statement records a test failure and returns 1, a
  // value no test expects.
  SmallInt Run(TVmxSession& S, const std::string& Text) {
    TVmxSqlSession calls(S);
    TSqlParser p;
    p.Text = std::u16string(Text.begin(), Text.end());
    auto c = p.ParseFirst(&S);
    if (auto* t = dynamic_cast<TVmxSqlCreateTableCommand*>(c.get())) return t->ExecuteCreateTable(calls, Dir);
    if (auto* a = dynamic_cast<TVmxSqlAlterTableCommand*>(c.get())) return a->ExecuteAlterTable(calls);
    if (auto* i = dynamic_cast<TVmxSqlCreateIndexCommand*>(c.get())) return i->ExecuteCreateIndex(calls);
    if (auto* d = dynamic_cast<TVmxSqlDropCommand*>(c.get())) return d->ExecuteDrop(calls);
    ADD_FAILURE() << "not a data-definition statement: " << Text;
    return 1;
  }
  // Column numbers start at 1, so the loop runs up to and including ColumnCount; the names come
  // back in table order.
  static std::vector<std::string> Columns(TVmxRelation& R) {
    std::vector<std::string> out;
    for (int c = 1; c <= R.ColumnCount(); ++c) {
      std::string n;
      R.GetColumnName(c, n);
      out.push_back(n);
    }
    return out;
  }
};

TEST_F(SqlDdlTest, CreateTableMakesATableThatOpensWithItsColumns) {
  TVmxSession& s = NewDb();
  // The test language compiles field names only, so the indication names its field.
  ASSERT_EQ(Run(s, "CREATE TABLE Visitors (Id AUTOINC('Id'), Name VARCHAR(30), Seen DATE, Count INTEGER)"), 0)
      << s.Services->LastErrorText;
  ASSERT_TRUE(fs::exists(Dir + "Visitors.dat"));
  const TRelationHandle h = s.OpenTable("Visitors", "", false, SharedRights, 0);
  ASSERT_GT(h, 0);
  TVmxRelation& r = *s.RelationOfSlot(TVmxSession::SlotOfHandle(h));
  EXPECT_EQ(Columns(r), (std::vector<std::string>{"Id", "Name", "Seen", "Count"}));
  EXPECT_EQ(r.GetColumnType(2), vftString);
  EXPECT_EQ(r.GetColumnType(4), vftInteger);

  // Type resolution sees the open table's columns by bare file name; unknown ones stay untouched.
  TVmxSqlSession calls(s);
  // 99 is a marker: a successful lookup must overwrite it, and after the two failed lookups below
  // it must still be there.
  Byte type = 99;
  EXPECT_TRUE(calls.FindColumnType("Visitors.dat", "Count", type));
  EXPECT_EQ(type, vftInteger);
  type = 99;
  EXPECT_FALSE(calls.FindColumnType("Visitors.dat", "Nope", type));
  EXPECT_FALSE(calls.FindColumnType("Others.dat", "Count", type));
  EXPECT_EQ(type, 99);
}

TEST_F(SqlDdlTest, CreateIndexBuildsAConsistentIndexAndDropIndexRemovesIt) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  TVmxBrowser& b = OpenBrowser(s, "People");
  // The rows go in as Cid, Ann, Bob, which is neither Name order nor descending Dept order. The
  // expected Cid (30), Bob (20), Ann (10) can therefore only come from the index.
  for (auto [n, d] : {std::pair{"Cid", 30}, {"Ann", 10}, {"Bob", 20}}) ASSERT_EQ(Add(b, n, d), 0);
  // Empties the fixture's browsers before the statement alters the table; b must not be used from
  // here on.
  Browsers.clear();

  ASSERT_EQ(Run(s, "CREATE INDEX ByDept ON People (Dept DESC, Name)"), 0);
  TVmxRelation* r = s.RelationOfSlot(s.FindRelation("People"));
  ASSERT_NE(r, nullptr);
  EXPECT_GT(r->FindIndexByName("ByDept.ind"), 0);
  TVmxBrowser& ordered = OpenBrowser(s, "People");
  ASSERT_EQ(ordered.SetIndexOrder("ByDept.ind"), 0);
  EXPECT_EQ(Names(ordered), (std::vector<std::string>{"Cid", "Bob", "Ann"}));
  Browsers.clear();
  s.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "");

  // A second session opens the table from disk, so the drop acts on an index read back from the
  // files, not on one this session has just built.
  TVmxSession& again = NewDb();
  ASSERT_GT(again.OpenTable("People", "", false, SharedRights, 0), 0);
  ASSERT_EQ(Run(again, "DROP INDEX People.ByDept"), 0);
  EXPECT_LE(again.RelationOfSlot(again.FindRelation("People"))->FindIndexByName("ByDept.ind"), 0);
  EXPECT_FALSE(fs::exists(Dir + "ByDept.ind"));
  // A second drop finds nothing: the engine's error, nothing else touched.
  EXPECT_EQ(Run(again, "DROP INDEX People.ByDept"), -16);
  // Run returned the statement's result, -16, while the session's services hold the engine's code,
  // -6.
  EXPECT_EQ(again.Services->LastError, -6);
  again.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "");
}

TEST_F(SqlDdlTest, AlterTableAddsAndDropsColumnsKeepingTheRows) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  TVmxBrowser& b = OpenBrowser(s, "People");
  for (auto [n, d] : {std::pair{"Ann", 10}, {"Bob", 20}}) ASSERT_EQ(Add(b, n, d), 0);
  Browsers.clear();

  // One statement carries both changes: Room is added at the end and Note goes, so the column
  // count stays 4.
  ASSERT_EQ(Run(s, "ALTER TABLE People ADD Room VARCHAR(8), DROP Note"), 0);
  TVmxRelation* r = s.RelationOfSlot(s.FindRelation("People"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Columns(*r), (std::vector<std::string>{"Id", "Name", "Dept", "Room"}));
  TVmxBrowser& after = OpenBrowser(s, "People");
  EXPECT_EQ(Names(after), (std::vector<std::string>{"Ann", "Bob"}));
  // Text reads the current record, so the browser is put on Ann's row first; the added column is
  // empty for a row that existed before it.
  after.First();
  EXPECT_EQ(Text(after, "Dept"), "10");
  EXPECT_EQ(Text(after, "Room"), "");
  Browsers.clear();

  // An unknown column changes nothing and answers the engine's error.
  EXPECT_EQ(Run(s, "ALTER TABLE People DROP Missing"), -60);
  EXPECT_EQ(s.Services->LastError, -14);
  // Still the four columns left by the first ALTER, so the failed drop removed none.
  EXPECT_EQ(Columns(*s.RelationOfSlot(s.FindRelation("People"))).size(), 4u);
  s.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "");
}

TEST_F(SqlDdlTest, DropTableDeletesTheFilesAndErrorsAnswerTheEngineError) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  TVmxBrowser& b = OpenBrowser(s, "People");
  ASSERT_EQ(Add(b, "Ann", 10), 0);
  Browsers.clear();
  ASSERT_EQ(Run(s, "DROP TABLE People"), 0);
  // FindRelation answers 0 when no open relation has the name.
  EXPECT_EQ(s.FindRelation("People"), 0);
  EXPECT_FALSE(fs::exists(Dir + "People.dat"));

  // A table that is not open, and one that exists already.
  EXPECT_EQ(Run(s, "DROP TABLE People"), -1);
  EXPECT_EQ(s.Services->LastError, -1);
  ASSERT_EQ(Run(s, "CREATE TABLE Visitors (Id INTEGER)"), 0);
  EXPECT_EQ(Run(s, "CREATE TABLE Visitors (Other INTEGER)"), -14);
  EXPECT_NE(s.Services->LastError, 0);
  const TRelationHandle h = s.OpenTable("Visitors", "", false, SharedRights, 0);
  ASSERT_GT(h, 0);
  // The column is still Id, not Other: the refused second CREATE did not replace the existing
  // table.
  EXPECT_EQ(Columns(*s.RelationOfSlot(TVmxSession::SlotOfHandle(h))), std::vector<std::string>{"Id"});
}

// A clone shares the table's files: the drop must fail and leave the table open and on disk.
TEST_F(SqlDdlTest, DropTableWithAnOpenCloneKeepsTheTable) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  const TRelationHandle h = s.OpenTable("People", "", false, SharedRights, 0);
  ASSERT_GT(h, 0);
  const TRelationHandle clone = s.OpenClone("Copy", *s.RelationOfSlot(TVmxSession::SlotOfHandle(h)));
  ASSERT_GT(clone, 0);
  // Taken after the clone is opened, so the count covers both relations and would show either one
  // being closed by the failed drop.
  const Integer before = s.OpenCount();
  EXPECT_LT(Run(s, "DROP TABLE People"), 0);
  EXPECT_TRUE(fs::exists(Dir + "People.dat"));
  EXPECT_EQ(s.OpenCount(), before);
  EXPECT_EQ(s.FindRelation("People"), TVmxSession::SlotOfHandle(h));
  // Closing the database with the clone still open must close the clone before its original,
  // whose index objects it shares.
  s.CloseDatabase();
  EXPECT_EQ(s.OpenCount(), 0);
}

}  // namespace
