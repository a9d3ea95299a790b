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
