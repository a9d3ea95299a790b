// Execution plans over real tables: cross products and the four join kinds against a brute-force
// oracle on many small random tables, conditions placed from either side, and building errors.
#include "engine/session/VmxQueryPlan.h"

#include <algorithm>
#include <random>
#include <utility>

#include "engine/storage/VmxErrors.h"
#include "tests/engine/session/SessionFixture.h"

namespace {

using namespace sesstest;

using TPair = std::pair<Integer, Integer>;  // record numbers of the left and right table, 0 = empty

class QueryPlanTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    S = &NewDb();
    for (const char* name : {"Lefts", "Rights"})
      ASSERT_EQ(S->CreateTable(name, {Spec("K", vftInteger), Spec("V", vftInteger)}, nullptr, 3, 0, 0, "", ""), 0);
    A = Open("Lefts");
    B = Open("Rights");
    KeyA = KeyOf(A, "K");
    KeyB = KeyOf(B, "K");
  }
  Byte Open(const std::string& Name) {
    const TRelationHandle h = S->OpenTable(Name, "", false, SharedRights, 0);
    EXPECT_GT(h, 0);
    return TVmxSession::SlotOfHandle(h);
  }
  TVmxKeyDesc KeyOf(Byte Slot, const std::string& Spec) {
    TVmxKeyDesc d;
    EXPECT_TRUE(RelationLanguage()->CompileKeySpec(*S->RelationOfSlot(Slot), Spec, d));
    return d;
  }
  void Fill(Byte Slot, const std::vector<Integer>& Keys) {
    TVmxRelation& r = *S->RelationOfSlot(Slot);
    ASSERT_EQ(r.EmptyTable(), 0);
    for (std::size_t i = 0; i < Keys.size(); ++i) {
      r.DataFile->ClearRecord();
      r.DataFile->SetColumnLongInt(r.RecordBuffer(), 1, Keys[i]);
      r.DataFile->SetColumnLongInt(r.RecordBuffer(), 2, Integer(i + 1));
      ASSERT_EQ(r.AppendRecord(true, 0), 0);
    }
  }
  // Every combination the plan yields, as (record of A, record of B).
  std::vector<TPair> Walk(TVmxQueryExecutionPlan& P) {
    std::vector<TPair> out;
    TVmxRelation& ra = *S->RelationOfSlot(A);
    TVmxRelation& rb = *S->RelationOfSlot(B);
    for (bool more = P.First(); more && out.size() < 1000; more = P.Next()) {
      out.emplace_back(ra.CurrentRecNo(), rb.CurrentRecNo());
      // An empty side holds no values.
      if (ra.CurrentRecNo() == 0) {
        EXPECT_EQ(ValueOf(ra), 0);
      }
      if (rb.CurrentRecNo() == 0) {
        EXPECT_EQ(ValueOf(rb), 0);
      }
    }
    return out;
  }
  static Integer ValueOf(TVmxRelation& R) {
    Integer v = -1;
    R.DataFile->GetColumnLongInt(R.RecordBuffer(), 2, v);
    return v;
  }
  std::unique_ptr<TVmxQueryExecutionPlan> JoinPlan(Byte Kind) {
    auto p = std::make_unique<TVmxQueryExecutionPlan>(S);
    p->AddTable(A);
    p->AddTable(B);
    if (Kind == 0) p->Join(0, 0, TVmxKeyDesc(), TVmxKeyDesc(), 0);
    else p->Join(Kind, A, KeyB, KeyA, B);
    p->Complete();
    p->Prepare();
    return p;
  }
  static std::vector<TPair> Oracle(Byte Kind, const std::vector<Integer>& L, const std::vector<Integer>& R) {
    std::vector<TPair> out;
    std::vector<bool> rightMatched(R.size(), false);
    for (std::size_t i = 0; i < L.size(); ++i) {
      bool matched = false;
      for (std::size_t j = 0; j < R.size(); ++j) {
        if (Kind != 0 && L[i] != R[j]) continue;
        out.emplace_back(Integer(i + 1), Integer(j + 1));
        matched = true;
        rightMatched[j] = true;
      }
      if (!matched && (Kind == 2 || Kind == 4)) out.emplace_back(Integer(i + 1), 0);
    }
    if (Kind == 3 || Kind == 4)
      for (std::size_t j = 0; j < R.size(); ++j)
        if (!rightMatched[j]) out.emplace_back(0, Integer(j + 1));
    return out;
  }
  static std::vector<TPair> Sorted(std::vector<TPair> V) {
    std::sort(V.begin(), V.end());
    return V;
  }

  TVmxSession* S = nullptr;
  Byte A = 0, B = 0;
  TVmxKeyDesc KeyA, KeyB;
};

TEST_F(QueryPlanTest, EveryJoinKindMatchesABruteForceOracleOnRandomTables) {
  std::mt19937 rng(20261212);
  for (int round = 0; round < 40; ++round) {
    std::vector<Integer> l(rng() % 6), r(rng() % 6);
    for (Integer& k : l) k = Integer(rng() % 4);
    for (Integer& k : r) k = Integer(rng() % 4);
    Fill(A, l);
    Fill(B, r);
    for (Byte kind = 0; kind <= 4; ++kind) {
      auto p = JoinPlan(kind);
      const std::vector<TPair> got = Walk(*p);
      EXPECT_EQ(Sorted(got), Sorted(Oracle(kind, l, r))) << "round " << round << " kind " << int(kind);
      // A second walk over the same plan gives the same rows (the matched-row lists start afresh).
      EXPECT_EQ(Walk(*p), got) << "second walk, kind " << int(kind);
    }
  }
}

TEST_F(QueryPlanTest, CrossProductVariesTheRightTableFastest) {
  Fill(A, {7, 8, 9});
  Fill(B, {1, 2});
  auto p = JoinPlan(0);
  EXPECT_EQ(Walk(*p), (std::vector<TPair>{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}}));
  EXPECT_EQ(p->ScanCount, 2);
  EXPECT_EQ(p->SlotAt(0), A);
  EXPECT_EQ(p->SlotAt(1), B);
  EXPECT_EQ(p->Tables(), TableSetOf(A) | TableSetOf(B));
}

TEST_F(QueryPlanTest, ConditionsNamedTheOtherWayRoundAreMirrored) {
  const std::vector<Integer> l{1, 2, 5}, r{2, 3, 2};
  Fill(A, l);
  Fill(B, r);
  // Join with the slots swapped: the node keeps its kind, the sides' keys swap.
  auto j = std::make_unique<TVmxQueryExecutionPlan>(S);
  j->AddTable(A);
  j->AddTable(B);
  j->Join(2, B, KeyA, KeyB, A);
  j->Complete();
  j->Prepare();
  EXPECT_EQ(Sorted(Walk(*j)), Sorted(Oracle(2, l, r)));

  // A left outer condition added from B's side becomes a right outer join of the node.
  auto c = std::make_unique<TVmxQueryExecutionPlan>(S);
  c->AddTable(A);
  c->AddTable(B);
  c->Join(0, 0, TVmxKeyDesc(), TVmxKeyDesc(), 0);
  c->Complete();
  EXPECT_FALSE(c->HasJoin(A, B));
  ASSERT_TRUE(c->AddJoinCondition(2, B, KeyA, KeyB, A));
  EXPECT_TRUE(c->HasJoin(A, B));
  EXPECT_TRUE(c->HasJoin(B, A));
  // The node has its condition now: a second one is not taken.
  EXPECT_FALSE(c->AddJoinCondition(1, A, KeyB, KeyA, B));
  c->Prepare();
  EXPECT_EQ(Sorted(Walk(*c)), Sorted(Oracle(3, l, r)));
}

TEST_F(QueryPlanTest, ACopyWalksLikeItsSourceAndALeafRangeRestrictsItsTable) {
  Fill(A, {4, 1, 3, 2});
  Fill(B, {3, 4});
  TVmxRelation& ra = *S->RelationOfSlot(A);
  ASSERT_EQ(ra.AddIndex("LeftsK.ind", "K", false), 0);
  const Integer index = ra.FindIndexByName("LeftsK.ind");
  ASSERT_GT(index, 0);
  const TVmxKeyDesc& d = ra.Indexes[std::size_t(index)]->Description.KeyDesc;
  TVmxKeyBuffer low, high;
  ClearKey(low);
  ClearKey(high);
  LePutInteger(low.Key(), 2);
  LePutInteger(high.Key(), 3);
  ra.FillKeyBounds(low, d, false, 1);
  ra.FillKeyBounds(high, d, true, 1);
  low.SetRecNo(1);
  high.SetRecNo(2147483647);

  TVmxQueryExecutionPlan p(S);
  p.AddTable(A);
  p.AddTable(B);
  p.Join(1, A, KeyB, KeyA, B);
  p.Complete();
  p.SetRange(A, Byte(index), &high, &low);
  p.Prepare();
  // Keys 2 and 3 of A in index order; only 3 has a partner (B's first record).
  EXPECT_EQ(Walk(p), (std::vector<TPair>{{3, 1}}));
  auto copy = TVmxQueryExecutionPlan::CreateCopy(p);
  copy->Prepare();
  EXPECT_EQ(Walk(*copy), (std::vector<TPair>{{3, 1}}));
}

TEST_F(QueryPlanTest, BuildingErrorsRaiseTheirTexts) {
  ASSERT_EQ(S->CreateTable("Others", {Spec("K", vftInteger)}, nullptr, 3, 0, 0, "", ""), 0);
  const Byte c = Open("Others");  // a third table, on neither side of the join
  TVmxQueryExecutionPlan p(S);
  p.AddTable(A);
  p.AddTable(B);
  try {
    p.Join(1, c, KeyB, KeyA, B);
    FAIL() << "no exception";
  } catch (const EVmxEngine& e) {
    EXPECT_EQ(e.Message, "Invalid link");
  }
  TVmxQueryExecutionPlan empty(S);
  EXPECT_THROW(empty.Complete(), EVmxEngine);
  EXPECT_FALSE(empty.First());
}

}  // namespace
