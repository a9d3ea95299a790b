// A lone MAX or MIN of a field is read from an index that orders the rows by that field, from the
// end of the range the condition allows. Every case runs both ways (index, and the walk over every
// row) and the answers must agree; the cases say which index answers or that the rows are walked.
#include "tests/engine/session/StatementFixture.h"
#include "programs/tables/AppTables.h"

namespace {

using namespace stmttest;

class SqlIndexExtremeTest : public StatementTest {
 protected:
  // Hist: Id AutoInc (indexes 0 and 1), Who String[10], Score Integer; ByWhoScore on (Who, Score),
  // ByScoreDesc on Score descending. Ann's largest Score is in a row deleted afterwards (the last
  // record moves into its place), Bob has rows whose Score is empty, Dee has no row.
  TVmxSession& Folder() {
    TVmxSession& s = Db();
    EXPECT_EQ(s.CreateTable("Hist",
                            {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Who", vftString, 10), Spec("Score", vftInteger, 0, "", vffNullMarker)},
                            nullptr, 3, 0, 0, "", ""),
              0);
    EXPECT_EQ(Run(s, "CREATE INDEX ByWhoScore ON Hist (Who, Score)"), 0);
    EXPECT_EQ(Run(s, "CREATE INDEX ByScoreDesc ON Hist (Score DESC)"), 0);
    const char* rows[][2] = {{"Ann", "5"},  {"Bob", ""},  {"Ann", "90"}, {"Cid", "-4"}, {"Ann", "12"},
                             {"Bob", "7"},  {"Ann", "-8"}, {"Bob", ""},   {"Cid", "30"}};
    for (const auto& r : rows) {
      const std::string row = r[1][0] ? std::string("(\"") + r[0] + "\", " + r[1] + ")" : std::string("(\"") + r[0] + "\")";
      EXPECT_EQ(Run(s, std::string("INSERT INTO Hist (Who") + (r[1][0] ? ", Score" : "") + ") VALUES " + row), 1);
    }
    EXPECT_EQ(Run(s, "DELETE FROM Hist WHERE Score = 90"), 1);
    return s;
  }

  // The answer's rows ("Column1" of each) and the index that answered (-1: walked).
  std::pair<std::vector<std::string>, SmallInt> Answer(TVmxSession& S, const std::string& Text, bool FromIndex) {
    TVmxStatement* st = Prepared(S, Text);
    if (st == nullptr) return {{"<not prepared>"}, -2};
    st->ExtremeFromIndex = FromIndex;
    std::vector<std::string> out;
    const Integer r = st->Execute(false, false);
    if (r < 0) return {{"<error " + std::to_string(r) + ">"}, -2};
    std::unique_ptr<TVmxCursor> c(st->TakeResult());
    for (SmallInt m = c->First(); m >= 0 && c->RecNo() > 0 && out.size() < 10; m = c->MoveBy(1)) {
      std::string v;
      c->GetFieldText("Column1", 255, v);
      out.push_back(v);
    }
    c->Close();
    ReleaseTemporaryTables(S, *c);
    return {out, st->LastExtremeIndex};
  }

  // A query with its answer's rows and the index that answers it (-1: walked).
  struct Case {
    const char* Query;
    std::vector<std::string> Rows;
    SmallInt Index;
  };
  // Runs each case both ways (from the index, and the walk over every row the condition allows).
  void ExpectAnswers(TVmxSession& S, const std::vector<Case>& Cases) {
    for (const Case& c : Cases) {
      SCOPED_TRACE(c.Query);
      const auto fast = Answer(S, c.Query, true);
      const auto slow = Answer(S, c.Query, false);
      EXPECT_EQ(fast.first, slow.first);
      EXPECT_EQ(slow.second, -1);
      EXPECT_EQ(fast.first, c.Rows);
      EXPECT_EQ(fast.second, c.Index);
    }
  }
};

TEST_F(SqlIndexExtremeTest, AnswersFromTheIndexEndAsTheWalkDoes) {
  TVmxSession& s = Folder();
  const SmallInt walked = -1, byId = 0, byWhoScore = 2, byScoreDesc = 3;
  ExpectAnswers(s, {
      // No condition: the first part of an index.
      {"SELECT max(Id) FROM Hist", {"9"}, byId},
      {"SELECT min(Id) FROM Hist", {"1"}, byId},
      {"SELECT max(Score) FROM Hist", {"30"}, byScoreDesc},
      {"SELECT min(Score) FROM Hist", {"-8"}, byScoreDesc},
      // An equality on the leading part: the person's range of (Who, Score), its deleted row gone.
      {"SELECT max(Score) FROM Hist WHERE Who = \"Ann\"", {"12"}, byWhoScore},
      {"SELECT min(Score) FROM Hist WHERE Who = \"Ann\"", {"-8"}, byWhoScore},
      // Empty values are no answer, from either end.
      {"SELECT max(Score) FROM Hist WHERE Who = \"Bob\"", {"7"}, byWhoScore},
      {"SELECT min(Score) FROM Hist WHERE Who = \"Bob\"", {"7"}, byWhoScore},
      // No row in the range: no row at all.
      {"SELECT max(Score) FROM Hist WHERE Who = \"Dee\"", {}, byWhoScore},
      // A filter the index cannot answer: the walk from the end goes on until it holds.
      {"SELECT max(Score) FROM Hist WHERE Who = \"Ann\" AND Id <> 5", {"5"}, byWhoScore},
      {"SELECT max(Score) FROM Hist WHERE Who = \"Ann\" AND Score < 0 AND Score > -5", {}, byWhoScore},
      // A range on the field itself.
      {"SELECT max(Id) FROM Hist WHERE Id < 6", {"5"}, byId},
      {"SELECT max(Score) FROM Hist WHERE Score < 10", {"7"}, byScoreDesc},
      // The person's rows are not in Id order in any index: their key range is walked for the best
      // Id, and when that row fails the rest of the condition the next best is tried.
      {"SELECT max(Id) FROM Hist WHERE Who = \"Ann\"", {"7"}, byWhoScore},
      {"SELECT min(Id) FROM Hist WHERE Who = \"Ann\"", {"1"}, byWhoScore},
      {"SELECT max(Id) FROM Hist WHERE Who = \"Ann\" AND Id <> 7", {"5"}, byWhoScore},
      {"SELECT max(Id) FROM Hist WHERE Who = \"Ann\" AND Id > 7", {}, byId},
      {"SELECT max(Id) FROM Hist WHERE Who = \"Dee\"", {}, byWhoScore},
      {"SELECT max(Score) FROM Hist WHERE Who >= \"Bob\" AND Id < 9", {"7"}, byId},
      // A condition no index range comes from; more than MAX of a field; grouping: walked.
      {"SELECT max(Score) FROM Hist WHERE Id <> 5", {"30"}, walked},
      {"SELECT max(Score) + 1 FROM Hist", {"31.000000000000"}, walked},
      {"SELECT max(Score), min(Id) FROM Hist", {"30"}, walked},
  });
}

// The programs' history log as the tables tool makes it, with the index on name then row number,
// and as folders made before it hold it (without that index): a person's newest row is read from
// the end of the person's range in the one, found by the walk over the person's rows in the other,
// and both give the same answers. Names differing only in case are one name to the condition and
// share a key range; a deleted newest row is no answer.
TEST_F(SqlIndexExtremeTest, ThePersonsNewestHistoryRowComesFromTheNameAndRowNumberIndex) {
  ASSERT_EQ(apptables::CreateAppTables(Dir), "");
  TVmxSession& s = Db();
  const char* names[] = {"Ann Peel", "Bob Marsh", "ann peel", "Ann Peel", "Mary O'Neil", "Bob Marsh",
                         "Ann Peel", "ann peel", "Ann Peel", "Bob Marsh"};
  for (const char* n : names)
    ASSERT_EQ(Run(s, std::string("INSERT INTO EventLog (Logon, Situation) VALUES (\"") + n + "\", \"Lunch\")"), 1) << n;
  // Ann's newest row goes (the last row moves into its place).
  ASSERT_EQ(Run(s, "DELETE FROM EventLog WHERE TheRecNo = 9"), 1);
  // EventLog.inr, EventLog.id, Logonidx.ind, Outidx.ind, Inidx.ind, LogonRecNo.ind.
  const SmallInt byRecNo = 0, byLogonRecNo = 5;
  const std::vector<Case> cases = {
      {"SELECT max(TheRecNo) FROM EventLog Where EventLog.Logon = \"Ann Peel\"", {"8"}, byLogonRecNo},
      {"SELECT min(TheRecNo) FROM EventLog Where EventLog.Logon = \"Ann Peel\"", {"1"}, byLogonRecNo},
      {"SELECT max(TheRecNo) FROM EventLog Where EventLog.Logon = \"Bob Marsh\"", {"10"}, byLogonRecNo},
      {"SELECT max(TheRecNo) FROM EventLog Where EventLog.Logon = \"Mary O'Neil\"", {"5"}, byLogonRecNo},
      {"SELECT max(TheRecNo) FROM EventLog Where EventLog.Logon = \"Nobody\"", {}, byLogonRecNo},
      // A range on the row number itself: its own index is the shorter way.
      {"SELECT max(TheRecNo) FROM EventLog Where EventLog.Logon = \"Ann Peel\" AND TheRecNo < 4", {"3"}, byRecNo},
  };
  ExpectAnswers(s, cases);
  // A folder made before: the same answers from the walk over the person's rows.
  ASSERT_EQ(Run(s, "DROP INDEX EventLog.LogonRecNo"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Query);
    const auto old = Answer(s, c.Query, true);
    EXPECT_EQ(old.first, c.Rows);
    EXPECT_NE(old.second, byLogonRecNo);
  }
}

}  // namespace
