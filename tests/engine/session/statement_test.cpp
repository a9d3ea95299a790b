// SQL statements end to end on real tables: every command kind with its row count, SELECT with
// conditions, orders, joins, grouping and DISTINCT, parameters, and the errors of each stage.
#include "tests/engine/session/StatementFixture.h"

namespace {

using namespace stmttest;

class SqlStatementTest : public StatementTest {
 protected:
  // Staff(Id AutoInc, Name, Dept, Pay) with five rows.
  TVmxSession& Staffed() {
    TVmxSession& s = Db();
    EXPECT_EQ(Run(s, "CREATE TABLE Staff (Id AUTOINC('$Id'), Name VARCHAR(20), Dept INTEGER, Pay INTEGER)"), 0)
        << s.Services->LastErrorText;
    EXPECT_EQ(Run(s, "INSERT INTO Staff (Name, Dept, Pay) VALUES (\"Ann\", 1, 30)"), 1) << s.Services->LastErrorText;
    EXPECT_EQ(Run(s, "INSERT INTO Staff (Name, Dept, Pay) VALUES (\"Bob\", 2, 20)"), 1);
    EXPECT_EQ(Run(s, "INSERT INTO Staff (Name, Dept, Pay) VALUES (\"Cid\", 1, 10)"), 1);
    // Without a column list the AutoInc column is skipped together with the value at its place.
    EXPECT_EQ(Run(s, "INSERT INTO Staff VALUES (99, \"Dan\", 3, 40)"), 1);
    EXPECT_EQ(Run(s, "INSERT INTO Staff (Name, Dept, Pay) VALUES (\"Eve\", 2, 50)"), 1);
    return s;
  }
};

TEST_F(SqlStatementTest, InsertSelectOrderAndIds) {
  TVmxSession& s = Staffed();
  EXPECT_EQ(Rows(s, "SELECT * FROM Staff", {"Id", "Name", "Dept", "Pay"}),
            (std::vector<std::string>{"1|Ann|1|30", "2|Bob|2|20", "3|Cid|1|10", "4|Dan|3|40", "5|Eve|2|50"}));
  EXPECT_EQ(Rows(s, "SELECT * FROM Staff WHERE Dept = 2 ORDER BY Pay DESC", {"Name"}),
            (std::vector<std::string>{"Eve", "Bob"}));
  EXPECT_EQ(Rows(s, "SELECT * FROM Staff WHERE Pay > 15 AND Pay < 45 ORDER BY Name", {"Name"}),
            (std::vector<std::string>{"Ann", "Bob", "Dan"}));
}

}  // namespace

namespace {

TEST_F(SqlStatementTest, WritingCommandsAnswerTheirRowCounts) {
  TVmxSession& s = Staffed();
  struct TCase {
    const char* Sql;
    Integer Count;
    std::vector<std::string> After;  // Name|Pay of every row, in record order
  };
  const TCase cases[] = {
      {"UPDATE Staff SET Pay = Pay + 1 WHERE Dept = 1", 2,
       {"Ann|31", "Bob|20", "Cid|11", "Dan|40", "Eve|50"}},
      // Changing the column the condition reads never updates a row twice.
      {"UPDATE Staff SET Pay = Pay * 2 WHERE Pay < 100", 5,
       {"Ann|62", "Bob|40", "Cid|22", "Dan|80", "Eve|100"}},
      {"UPDATE Staff SET Name = \"Zed\" WHERE Name = \"Nobody\"", 0,
       {"Ann|62", "Bob|40", "Cid|22", "Dan|80", "Eve|100"}},
      {"DELETE FROM Staff WHERE Pay >= 80", 2, {"Ann|62", "Bob|40", "Cid|22"}},
      {"INSERT INTO Staff (Name, Pay) VALUES (\"Fay\", 7); INSERT INTO Staff (Name, Pay) VALUES (\"Gus\", 8)", 2,
       {"Ann|62", "Bob|40", "Cid|22", "Fay|7", "Gus|8"}},
      {"DELETE FROM Staff", 5, {}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Run(s, c.Sql), c.Count) << c.Sql << ": " << s.Services->LastErrorText;
    EXPECT_EQ(Rows(s, "SELECT * FROM Staff", {"Name", "Pay"}), c.After) << c.Sql;
  }
}

TEST_F(SqlStatementTest, ParametersAreTakenAgainAtEveryExecution) {
  TVmxSession& s = Staffed();
  TVmxStatement* st = Prepared(s, "SELECT * FROM Staff WHERE Dept = :d ORDER BY Name");
  ASSERT_NE(st, nullptr);
  for (const auto& [dept, names] : std::vector<std::pair<std::u16string, std::vector<std::string>>>{
           {u"1", {"Ann", "Cid"}}, {u"3", {"Dan"}}, {u"9", {}}}) {
    st->ClearParams();
    st->SetParam("D", dept, vftInteger, -1);
    ASSERT_EQ(st->Execute(false, false), 0) << s.Services->LastErrorText;
    ASSERT_TRUE(st->HasResult());
    std::unique_ptr<TVmxCursor> c(st->TakeResult());
    EXPECT_FALSE(st->HasResult());
    std::vector<std::string> got;
    for (SmallInt m = c->First(); m >= 0 && c->RecNo() > 0; m = c->MoveBy(1)) {
      std::string n;
      c->GetFieldText("Name", 255, n);
      got.push_back(n);
    }
    EXPECT_EQ(got, names);
  }
  TVmxStatement* up = Prepared(s, "UPDATE Staff SET Pay = :p WHERE Name = :n");
  ASSERT_NE(up, nullptr);
  up->SetParam("p", u"77", vftInteger, -1);
  up->SetParam("N", u"Bob", vftString, -1);
  EXPECT_EQ(up->Execute(false, false), 1);
  EXPECT_EQ(Rows(s, "SELECT * FROM Staff WHERE Pay = 77", {"Name"}), (std::vector<std::string>{"Bob"}));
}

TEST_F(SqlStatementTest, EachStageReportsItsErrors) {
  TVmxSession& s = Staffed();
  TVmxStatement st(&s);
  EXPECT_EQ(st.Execute(false, false), -46);  // nothing parsed or prepared
  EXPECT_EQ(st.Parse(u"SELECT * FROM Staff\nWHERE Pay >"), -59);
  EXPECT_EQ(st.ErrorRow, 2);
  EXPECT_GT(st.ErrorColumn, 1);
  EXPECT_EQ(st.Parse(u"SELECT * FROM Staff"), 0);
  EXPECT_EQ(st.Execute(false, false), -46);  // parsed, not prepared
  EXPECT_EQ(st.Parse(u"SELECT * FROM Missing"), 0);
  EXPECT_LT(st.Prepare(Dir), 0);
  // An unknown column of INSERT is found when the types are resolved.
  EXPECT_EQ(st.Parse(u"INSERT INTO Staff (Nope) VALUES (1)"), 0);
  EXPECT_EQ(st.Prepare(Dir), -46);
  EXPECT_EQ(s.Services->LastError, -50);
  EXPECT_EQ(Run(s, "INSERT INTO Staff (Id) VALUES (1)"), -25);
  EXPECT_EQ(s.Services->LastError, -157);
  EXPECT_EQ(Run(s, "SELECT * FROM Staff ORDER BY Nope"), -46);
  EXPECT_EQ(s.Services->LastError, -98);
  // Nothing of the failed inserts was written.
  EXPECT_EQ(Rows(s, "SELECT * FROM Staff", {"Name"}).size(), 5u);
}

// A column selected three times or more is numbered on from its first name: Name, Name_1, Name_2.
TEST_F(SqlStatementTest, AColumnSelectedSeveralTimesIsNumberedOn) {
  TVmxSession& s = Staffed();
  EXPECT_EQ(Rows(s, "SELECT Name, Name, Name, Name FROM Staff WHERE Name = \"Ann\"",
                 {"Name", "Name_1", "Name_2", "Name_3"}),
            (std::vector<std::string>{"Ann|Ann|Ann|Ann"}));
  EXPECT_EQ(Rows(s, "SELECT Name, Pay, Name, Name FROM Staff WHERE Name = \"Ann\"", {"Name", "Name_1", "Name_2"}),
            (std::vector<std::string>{"Ann|Ann|Ann"}));
}

TEST_F(SqlStatementTest, JoinsFromOnConditionsAndFromWhereEqualities) {
  TVmxSession& s = Staffed();
  ASSERT_EQ(Run(s, "CREATE TABLE Depts (Dept INTEGER, Title VARCHAR(20))"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO Depts VALUES (1, \"Sales\"); INSERT INTO Depts VALUES (2, \"Support\"); "
                   "INSERT INTO Depts VALUES (4, \"Empty\")"),
            3);
  const std::vector<std::string> inner{"Ann|Sales", "Bob|Support", "Cid|Sales", "Eve|Support"};
  EXPECT_EQ(Rows(s, "SELECT * FROM Staff, Depts WHERE Staff.Dept = Depts.Dept ORDER BY Staff.Name", {"Name", "Title"}),
            inner);
  EXPECT_EQ(Rows(s, "SELECT * FROM Staff INNER JOIN Depts ON Staff.Dept = Depts.Dept ORDER BY Staff.Name",
                 {"Name", "Title"}),
            inner);
  EXPECT_EQ(Rows(s, "SELECT * FROM Staff LEFT OUTER JOIN Depts ON Staff.Dept = Depts.Dept ORDER BY Staff.Name",
                 {"Name", "Title"}),
            (std::vector<std::string>{"Ann|Sales", "Bob|Support", "Cid|Sales", "Dan|", "Eve|Support"}));
  EXPECT_EQ(Rows(s, "SELECT * FROM Staff RIGHT OUTER JOIN Depts ON Staff.Dept = Depts.Dept WHERE Depts.Dept > 1",
                 {"Name", "Title"}),
            (std::vector<std::string>{"Bob|Support", "Eve|Support", "|Empty"}));
  // The same table twice: the second occurrence reads a clone.
  EXPECT_EQ(Rows(s, "SELECT * FROM Staff a, Staff b WHERE a.Dept = b.Dept AND a.Pay < b.Pay ORDER BY Staff.Name",
                 {"Name", "Name_1"}),
            (std::vector<std::string>{"Bob|Eve", "Cid|Ann"}));
}

}  // namespace

namespace {

TEST_F(SqlStatementTest, LiveResultsOnlyForOneTableInAnOrderAnIndexGives) {
  TVmxSession& s = Staffed();
  ASSERT_EQ(Run(s, "CREATE INDEX ByName ON Staff (Name)"), 0) << s.Services->LastErrorText;
  ASSERT_EQ(Run(s, "CREATE TABLE Depts (Dept INTEGER, Title VARCHAR(20))"), 0);
  struct TCase {
    const char* Sql;
    bool Browser;
    std::vector<std::string> Names;
  };
  const TCase cases[] = {
      {"SELECT * FROM Staff WHERE Pay > 25", true, {"Ann", "Dan", "Eve"}},
      {"SELECT * FROM Staff WHERE Pay > 25 ORDER BY Name", true, {"Ann", "Dan", "Eve"}},
      {"SELECT * FROM Staff WHERE Pay > 25 ORDER BY Pay DESC", false, {"Eve", "Dan", "Ann"}},
      {"SELECT * FROM Staff, Depts WHERE Staff.Dept = Depts.Dept", false, {}},
  };
  for (const TCase& c : cases) {
    TVmxStatement* st = Prepared(s, c.Sql);
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(st->Execute(false, true), 0) << c.Sql << ": " << s.Services->LastErrorText;
    std::unique_ptr<TVmxCursor> cur(st->TakeResult());
    ASSERT_TRUE(cur) << c.Sql;
    EXPECT_EQ(dynamic_cast<TVmxBrowser*>(cur.get()) != nullptr, c.Browser) << c.Sql;
    std::vector<std::string> names;
    for (SmallInt m = cur->First(); m >= 0 && cur->RecNo() > 0 && names.size() < 10; m = cur->MoveBy(1)) {
      std::string n;
      cur->GetFieldText("Name", 255, n);
      names.push_back(n);
    }
    EXPECT_EQ(names, c.Names) << c.Sql;
    cur->Close();
  }
}

}  // namespace

namespace {

// A plan is built at preparation on the relations then open. A restructure, a drop or a new index
// run after that (later in the same text, or by another statement) replaces them: the plan is
// built again on the tables as they are when it runs, and never reads the relations that went.
TEST_F(SqlStatementTest, PlansAreBuiltAgainOnTablesChangedAfterPreparation) {
  TVmxSession& s = Staffed();
  ASSERT_EQ(Run(s, "CREATE TABLE Depts (Dept INTEGER, Title VARCHAR(20))"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO Depts VALUES (1, \"Sales\"); INSERT INTO Depts VALUES (2, \"Support\")"), 2);
  struct TCase {
    const char* Sql;
    std::vector<std::string> Columns;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      {"ALTER TABLE Depts RENAME Title TO Name2; SELECT * FROM Depts", {"Dept", "Name2"}, {"1|Sales", "2|Support"}},
      {"ALTER TABLE Depts ADD Floor INTEGER, RENAME Name2 TO Title; SELECT * FROM Depts WHERE Dept = 2",
       {"Dept", "Title"},
       {"2|Support"}},
      // The WHERE equality the first plan joined on still joins the rebuilt plan.
      {"ALTER TABLE Depts RENAME Floor TO Storey; SELECT * FROM Staff, Depts WHERE Staff.Dept = Depts.Dept "
       "ORDER BY Staff.Name",
       {"Name", "Title"},
       {"Ann|Sales", "Bob|Support", "Cid|Sales", "Eve|Support"}},
      {"CREATE INDEX ByTitle ON Depts (Title); SELECT * FROM Depts ORDER BY Title DESC", {"Title"}, {"Support", "Sales"}},
      {"DROP INDEX Depts.ByTitle; SELECT * FROM Depts WHERE Dept = 1", {"Title"}, {"Sales"}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Rows(s, c.Sql, c.Columns), c.Rows) << c.Sql;
    // The plan left in the statement reads the relations open now.
    TVmxStatement& st = *Statements.back();
    ASSERT_FALSE(st.Plans.empty()) << c.Sql;
    const TVmxQueryExecutionPlan* plan = st.Plans.back().get();
    ASSERT_NE(plan, nullptr) << c.Sql;
    EXPECT_TRUE(plan->IsCurrent()) << c.Sql;
    for (Integer i = 0; i < plan->ScanCount; ++i)
      EXPECT_EQ(plan->Root->FindTable(plan->SlotAt(i))->Relation, s.RelationOfSlot(plan->SlotAt(i))) << c.Sql;
  }

  // Prepared once, run after another statement restructured its table.
  TVmxStatement* kept = Prepared(s, "SELECT * FROM Depts WHERE Dept = 1");
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(Run(s, "ALTER TABLE Depts DROP Storey, RENAME Title TO Caption"), 0) << s.Services->LastErrorText;
  EXPECT_FALSE(kept->Plans[0]->IsCurrent());
  ASSERT_EQ(kept->Execute(false, false), 0) << s.Services->LastErrorText;
  ASSERT_TRUE(kept->HasResult());
  std::unique_ptr<TVmxCursor> c(kept->TakeResult());
  EXPECT_EQ(c->First(), 1);
  std::string caption;
  EXPECT_EQ(c->GetFieldText("Caption", 255, caption), 0);
  EXPECT_EQ(caption, "Sales");
  c->Close();

  // A result of an earlier SELECT over a table the text then restructures is not kept.
  TVmxStatement* both = Prepared(s, "SELECT * FROM Depts; ALTER TABLE Depts RENAME Caption TO Title");
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->Execute(false, false), 0) << s.Services->LastErrorText;
  EXPECT_FALSE(both->HasResult());
  // A dropped table is an error for the commands after the drop, not a read of what went.
  TVmxStatement* gone = Prepared(s, "DROP TABLE Depts; SELECT * FROM Depts");
  ASSERT_NE(gone, nullptr);
  EXPECT_LT(gone->Execute(false, false), 0);
  EXPECT_FALSE(gone->HasResult());
}

}  // namespace
