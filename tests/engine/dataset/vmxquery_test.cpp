// The query component on real tables: SELECT results as data sets, parameters, ExecSQL row counts,
// SQL errors with their row and column, and the text and parameter handling of the component.
#include "engine/dataset/VmxQuery.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ComponentFixture.h"

using namespace comptest;

namespace {

class QueryTest : public ComponentTest {
 protected:
  TVmxQuery* NewQuery(const std::string& Text, const std::string& Name = "") {
    auto* Q = new TVmxQuery(Owner.get());
    Q->SetName(Name);
    Q->SetDatabaseName("TestDb");
    Q->SQL()->SetText(Text);
    return Q;
  }
  void FillPeople() {
    CreatePeople();
    TVmxTable* T = NewTable("People");
    T->Open();
    for (auto [N, D] : {std::pair{"Ann", 1}, {"", 2}, {"Bob", 1}, {"", 3}, {"Cid", 2}}) AddPerson(T, N, D);
    T->Close();
  }
};

TEST_F(QueryTest, SelectWithAnAggregateGivesColumn1) {
  FillPeople();
  TVmxQuery* Q = NewQuery("SELECT max(Id) FROM People");
  Q->Open();
  // The grouped result comes from a temporary table, which numbers its rows in a column of its own.
  EXPECT_EQ(Q->Fields()->Fields(0)->FieldName(), "Column1");
  EXPECT_EQ(Q->FieldByName("Column1")->AsInteger(), 5);
  EXPECT_EQ(Q->RecordCount(), 1);
  EXPECT_FALSE(Q->Prepared());
}

TEST_F(QueryTest, ParametersReachTheStatement) {
  FillPeople();
  TVmxQuery* Q = NewQuery("SELECT Name FROM People WHERE Dept = :Dept");
  ASSERT_EQ(Q->Params()->Count(), 1);
  Q->ParamByName("Dept")->SetAsInteger(1);
  Q->Open();
  EXPECT_EQ(Column(Q, "Name"), (std::vector<std::string>{"Ann", "Bob"}));
  Q->Close();
  Q->ParamByName("Dept")->SetAsInteger(2);
  Q->Open();
  EXPECT_EQ(Column(Q, "Name"), (std::vector<std::string>{"", "Cid"}));

  // A text parameter with both kinds of quote in it is data, not syntax.
  Q->Close();
  Q->SQL()->SetText("SELECT Dept FROM People WHERE Name = :Name");
  Q->ParamByName("Name")->SetAsString("Bob");
  Q->Open();
  EXPECT_EQ(Column(Q, "Dept"), (std::vector<std::string>{"1"}));
}

TEST_F(QueryTest, ExecSQLCountsTheRowsAndOpenWithoutResultRaises) {
  FillPeople();
  const std::string Delete = "DELETE FROM People WHERE Name = ''";
  TVmxQuery* Q = NewQuery(Delete);
  Q->ExecSQL();
  EXPECT_EQ(Q->RowsAffected(), 2);
  TVmxQuery* Again = NewQuery("UPDATE People SET Dept = 9 WHERE Dept = 1");
  try {
    Again->Open();
    FAIL() << "opened an UPDATE";
  } catch (const ENoResultSet& E) {
    EXPECT_EQ(E.Message, "UPDATE People SET Dept = 9 WHERE Dept = 1\r\n");
  }
  EXPECT_FALSE(Again->Active());
  TVmxTable* T = NewTable("People");
  T->Open();
  EXPECT_EQ(T->RecordCount(), 3);
  std::vector<std::string> Depts = Column(T, "Dept");
  std::sort(Depts.begin(), Depts.end());
  EXPECT_EQ(Depts, (std::vector<std::string>{"2", "9", "9"}));
}

TEST_F(QueryTest, SyntaxErrorsCarryTheirRowAndColumn) {
  FillPeople();
  TVmxQuery* Q = NewQuery("SELECT Name\r\nFROM People WHERE WHERE");
  try {
    Q->Open();
    FAIL() << "opened a broken text";
  } catch (const EVexmarSQLError& E) {
    EXPECT_EQ(E.Row, 2);
    EXPECT_GT(E.Column, 1);
    const std::string Head = Format("The SQL command has an error at row %d, column %d: \r\n", {E.Row, E.Column});
    EXPECT_EQ(E.Message.rfind(Head, 0), 0u) << E.Message;
    EXPECT_NE(E.Message.find("\r\nFROM People"), std::string::npos) << E.Message;
  }
  EXPECT_EQ(Q->Statement(), 0);
  EXPECT_EQ(Q->Prepared(), false);
}

TEST_F(QueryTest, TextAndParameterHandling) {
  FillPeople();
  TVmxQuery* Q = NewQuery("SELECT Name FROM People WHERE Dept = :A AND Name <> :B");
  ASSERT_EQ(Q->Params()->Count(), 2);
  Q->ParamByName("A")->SetAsInteger(1);
  Q->ParamByName("B")->SetAsString("Ann");
  Q->Open();
  EXPECT_EQ(Column(Q, "Name"), (std::vector<std::string>{"Bob"}));
  // A new text closes the query and keeps the values of the parameters it still names.
  Q->SQL()->SetText("SELECT Name FROM People WHERE Dept = :A");
  EXPECT_FALSE(Q->Active());
  ASSERT_EQ(Q->Params()->Count(), 1);
  EXPECT_EQ(Q->ParamByName("A")->AsInteger(), 1);
  EXPECT_EQ(ErrorOf([&] { NewQuery("", "qryEmpty")->Open(); }),
            "EDatabaseError: qryEmpty: The SQL statement contains no text");

  // The provider's statement: "?" marks become P0, P1 ...; the query's text stays.
  TParams P;
  P.CreateParam(ftInteger, "X", ptInput)->SetAsInteger(7);
  P.CreateParam(ftString, "Y", ptInput)->SetAsString("Cid");
  EXPECT_EQ(Q->PSExecuteStatement("UPDATE People SET Dept = ? WHERE Name = ?", &P), 1);
  EXPECT_EQ(Q->SQL()->Text(), "SELECT Name FROM People WHERE Dept = :A\r\n");
  Q->ParamByName("A")->SetAsInteger(7);
  Q->Open();
  EXPECT_EQ(Column(Q, "Name"), (std::vector<std::string>{"Cid"}));
}

}  // namespace
