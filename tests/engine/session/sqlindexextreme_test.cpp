// A lone MAX or MIN of a field is read from an index that orders the rows by that field, from the
// end of the range the condition allows. Every case runs both ways (index, and the walk over every
// row) and the answers must agree; the cases say which index answers or that the rows are walked.
#include "tests/engine/session/StatementFixture.h"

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
};

TEST_F(SqlIndexExtremeTest, AnswersFromTheIndexEndAsTheWalkDoes) {
  TVmxSession& s = Folder();
  const SmallInt walked = -1, byId = 0, byWhoScore = 2, byScoreDesc = 3;
  struct Case {
    const char* Query;
    std::vector<std::string> Rows;
    SmallInt Index;
  } cases[] = {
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Query);
    const auto fast = Answer(s, c.Query, true);
    const auto slow = Answer(s, c.Query, false);
    EXPECT_EQ(fast.first, slow.first);
    EXPECT_EQ(slow.second, walked);
    EXPECT_EQ(fast.first, c.Rows);
    EXPECT_EQ(fast.second, c.Index);
  }
}

}  // namespace
