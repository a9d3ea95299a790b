/*
 * Exercises a table that finds relations by numeric handle, where a handle packs a session and a
 * slot as (session - 1) * 256 + slot. Tests of slot allocation build a list of their own. Routines
 * that take nothing but a handle read the global RelationList, so their tests use a fixture that
 * stores fakes there and removes them afterwards. Engine code learns about a fake through the
 * inspector, which must be installed before such a query. The last test has threads adding,
 * reading and removing at once.
 */
#include "engine/storage/VmxRelationList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/storage/VmxMarkList.h"

namespace {

// A stand-in for a relation: the list only stores pointers and asks the inspector about them.
struct TFakeRelation {
  bool Open = true;
  TRelationHandle Base = 0;
  Integer Fields = 0;
  TVmxMarkList Marks;
  ~TFakeRelation() { MarkListClear(Marks); }
};

TVmxRelation* AsRelation(TFakeRelation* R) { return reinterpret_cast<TVmxRelation*>(R); }
const TFakeRelation* Fake(const TVmxRelation* R) { return reinterpret_cast<const TFakeRelation*>(R); }

class TFakeInspector : public TRelationInspector {
 public:
  bool IsOpen(const TVmxRelation* R) const override { return Fake(R)->Open; }
  TRelationHandle BaseHandle(const TVmxRelation* R) const override { return Fake(R)->Base; }
  Integer FieldCount(const TVmxRelation* R) const override { return Fake(R)->Fields; }
  // Hands out the fake's own list, so marks set through a handle change R itself and are released
  // with it.
  TVmxMarkList* Marks(TVmxRelation* R) const override {
    return &reinterpret_cast<TFakeRelation*>(R)->Marks;
  }
};
const TFakeInspector Inspector;

// Routines over handles work on the global list: the fixture clears what a test stored.
class RelationListTest : public ::testing::Test {
 protected:
  void SetUp() override { SetRelationInspector(&Inspector); }
  // The relations are locals of the test body, already destroyed when this runs, so the entries
  // are cleared by handle alone. The global list lives on into the next test, which must not find
  // them.
  void TearDown() override {
    for (TRelationHandle H : Stored) RelationList->Remove(H);
    SetRelationInspector(nullptr);
  }
  TRelationHandle Store(TFakeRelation& R, TRelationHandle H) {
    EXPECT_TRUE(RelationList->SetRelation(H, AsRelation(&R)));
    Stored.push_back(H);
    return H;
  }
  std::vector<TRelationHandle> Stored;
};

TEST(RelationHandles, Arithmetic) {
  struct {
    SmallInt Session;
    Byte Slot;
    TRelationHandle Handle;
  } Cases[] = {{3, 0, 0}, {1, 1, 1}, {1, 5, 5}, {2, 5, 261}, {2, 62, 318}, {25, 62, 6206}};
  for (const auto& C : Cases) {
    EXPECT_EQ(TRelationList::MakeHandle(C.Session, C.Slot), C.Handle);
    // Slot 0 of session 3 gives handle 0, not 512, so there is no session or slot to get back from
    // it.
    if (C.Slot == 0) continue;
    EXPECT_EQ(TRelationList::SessionOf(C.Handle), C.Session);
    EXPECT_EQ(TRelationList::SlotOf(C.Handle), C.Slot);
  }
  EXPECT_EQ(MaxRelationSessions, 25);
  // Table sets over handles use the slot.
  TVmxTableSet S = EmptyTableSet();
  // 261 is 256 + 5, so bit 5 is set. Handle 5 of session 1 has the same slot, which is why it
  // finds and later removes the entry that 261 made.
  IncludeTableHandle(S, 261);
  EXPECT_EQ(S, TableSetOf(5));
  EXPECT_TRUE(TableHandleInSet(5, S));
  EXPECT_EQ(TableSetOfHandle(318), TableSetOf(62));
  ExcludeTableHandle(S, 5);
  EXPECT_EQ(S, EmptyTableSet());
}

TEST(RelationListSlots, SixtyTwoSlotsPerSessionAndTheLowestFreeSlotFirst) {
  auto L = std::make_unique<TRelationList>();
  std::vector<TFakeRelation> R(63);
  for (Integer I = 1; I <= 62; ++I) {
    TRelationHandle H = L->FindFreeHandle(2);
    ASSERT_EQ(H, 256 + I);
    // FindFreeHandle reserves nothing; without this store it would return the same handle on the
    // next pass.
    ASSERT_TRUE(L->SetRelation(H, AsRelation(&R[I])));
  }
  // Slot 63 is free in the list, but a session never gets it.
  EXPECT_EQ(L->GetRelation(256 + 63), nullptr);
  EXPECT_EQ(L->FindFreeHandle(2), 0);
  EXPECT_EQ(TRelationList::NoFreeHandleError(2), 94);
  EXPECT_EQ(L->AddRelation(2, AsRelation(&R[0])), -94);
  EXPECT_EQ(L->FindFreeHandle(1), 1);  // other sessions are not affected

  // Freed slots are used again, lowest first.
  L->Remove(256 + 40);
  L->Remove(256 + 7);
  EXPECT_EQ(L->GetRelation(256 + 7), nullptr);
  EXPECT_EQ(L->FindFreeHandle(2), 256 + 7);
  // The same relation may be stored under several handles: slot 7 is filled first, then 40, and a
  // third add finds the session full again.
  EXPECT_EQ(L->AddRelation(2, AsRelation(&R[0])), 256 + 7);
  EXPECT_EQ(L->AddRelation(2, AsRelation(&R[0])), 256 + 40);
  EXPECT_EQ(L->AddRelation(2, AsRelation(&R[0])), -94);
}

TEST(RelationListSlots, SessionsBeyondTheListGetTheCapacityError) {
  auto L = std::make_unique<TRelationList>();
  TFakeRelation R;
  // Session 25 is the last whose 62 slots fit.
  for (Integer I = 1; I <= 62; ++I) ASSERT_EQ(L->AddRelation(25, AsRelation(&R)), 24 * 256 + I);
  // Sessions outside 1 to 25 report 161, the limit of the list itself, while a full session
  // reports 94.
  for (SmallInt Session : {SmallInt(26), SmallInt(27), SmallInt(200), SmallInt(0), SmallInt(-1)}) {
    EXPECT_EQ(L->FindFreeHandle(Session), 0) << Session;
    SetEngineErrorArgument("");
    EXPECT_EQ(L->AddRelation(Session, AsRelation(&R)), -161) << Session;
    EXPECT_EQ(FormatEngineError(161, EngineErrorArgument),
              "The maximimum capacity for \"relation list\" is reached");
    EXPECT_EQ(TRelationList::NoFreeHandleError(Session), 161);
    EXPECT_EQ(L->GetRelationOfSlot(Session, 1), nullptr);
    EXPECT_FALSE(L->IsValidSlot(Session, 1));
  }
  // Handles past the end are neither stored nor read.
  EXPECT_FALSE(L->SetRelation(6401, AsRelation(&R)));
  EXPECT_FALSE(L->SetRelation(0, AsRelation(&R)));
  EXPECT_FALSE(L->SetRelation(-3, AsRelation(&R)));
  EXPECT_EQ(L->GetRelation(6401), nullptr);
  L->Remove(6401);  // ignored
  // 6400 is 25 * 256, the last entry. SetRelation accepts it although FindFreeHandle would not
  // hand it out: session 25 ends at 6206.
  EXPECT_TRUE(L->SetRelation(6400, AsRelation(&R)));
  EXPECT_EQ(L->GetRelation(6400), AsRelation(&R));
}

TEST_F(RelationListTest, ValidityNeedsAStoredOpenRelation) {
  TFakeRelation Open, Closed;
  Closed.Open = false;
  Store(Open, 261);
  Store(Closed, 262);
  EXPECT_TRUE(RelationList->IsValid(261));
  EXPECT_TRUE(RelationList->IsValidSlot(2, 5));
  EXPECT_FALSE(RelationList->IsValid(262));  // stored, but its table is closed
  EXPECT_FALSE(RelationList->IsValid(263));  // free
  for (TRelationHandle H : {0, 6401, -5}) EXPECT_FALSE(RelationList->IsValid(H)) << H;
  EXPECT_FALSE(RelationList->IsValidSlot(2, 0));
  // The slot is taken modulo 128.
  EXPECT_EQ(RelationList->GetRelationOfSlot(2, 133), AsRelation(&Open));
  EXPECT_EQ(RelationList->GetRelationOfSlot(2, 5), AsRelation(&Open));
  RelationList->Remove(261);
  EXPECT_FALSE(RelationList->IsValid(261));
}

TEST_F(RelationListTest, FieldNumbers) {
  TFakeRelation R;
  R.Fields = 8;
  Store(R, 3);
  // With 8 fields, 1 to 8 are valid. 0x8001 as a SmallInt is -32767, so it has to fail as a
  // negative number, not as a large one.
  struct {
    SmallInt FieldNo;
    bool Expected;
  } Cases[] = {{0, false}, {1, true}, {8, true}, {9, false}, {-1, false}, {SmallInt(0x8001), false}};
  for (const auto& C : Cases) EXPECT_EQ(IsValidFieldNo(3, C.FieldNo), C.Expected) << C.FieldNo;
  // The flag is flipped while R stays stored, so openness must be asked of the inspector on each
  // call, not remembered.
  R.Open = false;
  EXPECT_FALSE(IsValidFieldNo(3, 1));
  EXPECT_FALSE(IsValidFieldNo(4, 1));
}

TEST_F(RelationListTest, RootOfACloneChain) {
  TFakeRelation Owner, Clone, CloneOfClone;
  // The Base links give 9 to 5 to 2, and Owner's Base of 0 ends the walk.
  Clone.Base = Store(Owner, 2);
  CloneOfClone.Base = Store(Clone, 5);
  Store(CloneOfClone, 9);
  EXPECT_EQ(RootRelationHandle(9), 2);
  EXPECT_EQ(RootRelationHandle(5), 2);
  EXPECT_EQ(RootRelationHandle(2), 2);
  EXPECT_EQ(RootRelationHandle(0), 0);
  EXPECT_EQ(RootRelationHandle(40), 40);  // nothing stored: the handle itself

  // Damaged entries that point at each other end the walk instead of looping.
  TFakeRelation A, B;
  A.Base = 21;
  B.Base = 20;
  Store(A, 20);
  Store(B, 21);
  // Which of the two comes back depends on where the walk gives up; the test requires only that it
  // ends on one of them.
  TRelationHandle Root = RootRelationHandle(20);
  EXPECT_TRUE(Root == 20 || Root == 21);
}

TEST_F(RelationListTest, RecordMarks) {
  TFakeRelation R;
  Store(R, 7);
  EXPECT_EQ(RelationSetMark(7, 0), 19);
  EXPECT_EQ(RelationMarkCount(7), 0);
  EXPECT_EQ(RelationSetMark(7, 12), 0);
  EXPECT_EQ(RelationSetMark(7, 30), 0);
  EXPECT_EQ(RelationSetMark(7, 12), 0);  // marked twice, counted twice
  EXPECT_EQ(RelationMarkCount(7), 3);
  EXPECT_TRUE(RelationIsMarked(7, 30));
  EXPECT_FALSE(RelationIsMarked(7, 31));
  // Takes away one of the two entries for 12, leaving 30 and 12, so the record still counts as
  // marked.
  RelationDelMark(7, 12);
  EXPECT_EQ(RelationMarkCount(7), 2);
  EXPECT_TRUE(RelationIsMarked(7, 12));
  RelationDelMark(7, 99);  // absent: nothing happens
  EXPECT_EQ(RelationMarkCount(7), 2);
  // A free handle has no marks and takes none.
  EXPECT_EQ(RelationMarkCount(8), 0);
  EXPECT_EQ(RelationSetMark(8, 1), 19);
  EXPECT_FALSE(RelationIsMarked(8, 1));
}

TEST(RelationListConcurrency, SessionsAddAndRemoveAtTheSameTime) {
  auto L = std::make_unique<TRelationList>();
  constexpr int Threads = 8;
  constexpr int Rounds = 2000;
  std::atomic<bool> Stop{false};
  std::atomic<int> Failures{0};
  std::vector<TFakeRelation> Relations(Threads);
  std::vector<std::thread> Workers;
  // Threads 0..3 share session 1 and so compete for the same slots; 4..7 have a session each.
  for (int T = 0; T < Threads; ++T) {
    // T is captured by value because the loop changes it while the workers run.
    Workers.emplace_back([&, T] {
      const SmallInt Session = T < 4 ? 1 : SmallInt(T);
      TVmxRelation* Mine = AsRelation(&Relations[T]);
      std::vector<TRelationHandle> Held;
      for (int I = 0; I < Rounds; ++I) {
        // Four threads with at most 10 handles each need 40 of session 1's 62 slots, so a failed
        // add is a real failure and not a full session.
        if (Held.size() < 10) {
          TRelationHandle H = L->AddRelation(Session, Mine);
          if (H <= 0 || TRelationList::SessionOf(H) != Session) {
            ++Failures;
            continue;
          }
          Held.push_back(H);
        }
        // Nobody else may have taken or overwritten a handle this thread holds.
        for (TRelationHandle H : Held)
          if (L->GetRelation(H) != Mine) ++Failures;
        // Giving back the oldest handle every third round keeps slots being freed and reused while
        // other threads search.
        if (I % 3 == 0) {
          L->Remove(Held.front());
          Held.erase(Held.begin());
        }
      }
      for (TRelationHandle H : Held) L->Remove(H);
    });
  }
  // A reader walks the whole list meanwhile.
  std::thread Reader([&] {
    while (!Stop.load()) {
      for (TRelationHandle H = 1; H <= RelationListSize; ++H) (void)L->GetRelation(H);
    }
  });
  for (auto& W : Workers) W.join();
  // Set after the workers have ended, so that the reader can overlap them to the last; it is
  // joined before the final scan.
  Stop = true;
  Reader.join();
  EXPECT_EQ(Failures.load(), 0);
  for (TRelationHandle H = 1; H <= RelationListSize; ++H) EXPECT_EQ(L->GetRelation(H), nullptr);
}

}  // namespace
