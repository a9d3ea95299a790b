// Saving every table's position of a session around a link filter and putting it back byte for byte.
#include <cstring>
#include <vector>

#include "engine/storage/VmxStack.h"
#include "tests/engine/session/SessionFixture.h"

namespace {

using namespace sesstest;

// What PushAllPositions keeps of one table.
struct TPosition {
  Integer RecNo = 0;
  std::vector<Byte> Key, LinkKey;
  Byte LinkIndex = 0;
  SmallInt LinkMaster = 0;
  bool operator==(const TPosition&) const = default;
};

TPosition PositionOf(TVmxRelation& R) {
  return {R.CurrentRecNo(), std::vector<Byte>(R.KeyBuffer.Bytes, R.KeyBuffer.Bytes + KeyBufferSize),
          std::vector<Byte>(R.LinkKey.Bytes, R.LinkKey.Bytes + KeyDescSize), R.LinkIndex, R.LinkMaster};
}

// Every byte of the table's position becomes a value derived from Seed.
void Scramble(TVmxRelation& R, int Seed) {
  for (int i = 0; i < KeyBufferSize; ++i) R.KeyBuffer.Bytes[i] = Byte(Seed * 31 + i * 7);
  for (int i = 0; i < KeyDescSize; ++i) R.LinkKey.Bytes[i] = Byte(Seed * 17 + i * 5 + 1);
  R.LinkIndex = Byte(Seed + 3);
  R.LinkMaster = SmallInt(0x4100 + Seed);  // both bytes of the stored value matter
  R.SetCurrentRecNo(0x01020300 + Seed);
}

TEST_F(SessionTest, AllPositionsArePushedAndPoppedByteForByteExceptTheExceptedTable) {
  TVmxSession& s = NewDb();
  std::vector<TRelationHandle> handles;
  for (const char* name : {"A", "B", "C"}) {
    ASSERT_EQ(CreatePeople(s, name), 0);
    TVmxBrowser& b = OpenBrowser(s, name);
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(Add(b, name + std::to_string(i), i), 0);
    handles.push_back(s.HandleOfSlot(b.Slot));
  }
  std::vector<TVmxRelation*> tables;
  for (TRelationHandle h : handles) tables.push_back(s.RelationOfSlot(TVmxSession::SlotOfHandle(h)));
  for (int i = 0; i < 3; ++i) Scramble(*tables[i], i + 1);
  s.CurrentSlot = TVmxSession::SlotOfHandle(handles[1]);
  for (int i = 0; i < TVmxScanState::Size; ++i) s.ScanState.Bytes[i] = Byte(200 - i);
  const TVmxScanState scan = s.ScanState;
  const Byte current = s.CurrentSlot;
  std::vector<TPosition> before;
  for (TVmxRelation* r : tables) before.push_back(PositionOf(*r));
  ASSERT_TRUE(s.Services->Stack->IsEmpty());

  // Two nested saves: all tables, then all but C. Popping them in turn gives back each state exactly,
  // which also shows every block went on and came off with its own size.
  s.PushAllPositions(0);
  for (int i = 0; i < 3; ++i) Scramble(*tables[i], i + 10);
  std::memset(s.ScanState.Bytes, 0x5A, TVmxScanState::Size);
  s.CurrentSlot = TVmxSession::SlotOfHandle(handles[2]);
  const TVmxScanState scan2 = s.ScanState;
  std::vector<TPosition> middle;
  for (TVmxRelation* r : tables) middle.push_back(PositionOf(*r));

  s.PushAllPositions(handles[2]);
  for (int i = 0; i < 3; ++i) Scramble(*tables[i], i + 20);
  std::memset(s.ScanState.Bytes, 0, TVmxScanState::Size);
  s.CurrentSlot = 0;
  const TPosition cAfter = PositionOf(*tables[2]);

  s.PopAllPositions(handles[2]);
  EXPECT_EQ(PositionOf(*tables[0]), middle[0]);
  EXPECT_EQ(PositionOf(*tables[1]), middle[1]);
  EXPECT_EQ(PositionOf(*tables[2]), cAfter);  // the excepted table was neither saved nor restored
  EXPECT_EQ(0, std::memcmp(s.ScanState.Bytes, scan2.Bytes, TVmxScanState::Size));
  EXPECT_EQ(s.CurrentSlot, TVmxSession::SlotOfHandle(handles[2]));

  s.PopAllPositions(0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PositionOf(*tables[i]), before[i]) << i;
  EXPECT_EQ(0, std::memcmp(s.ScanState.Bytes, scan.Bytes, TVmxScanState::Size));
  EXPECT_EQ(s.CurrentSlot, current);
  EXPECT_TRUE(s.Services->Stack->IsEmpty());
  // Made-up positions are not left for closing the tables.
  for (TVmxRelation* r : tables) {
    r->SetCurrentRecNo(0);
    r->KeyBuffer = TVmxKeyBuffer();
    r->LinkKey = TVmxKeyDesc();
    r->LinkIndex = 0;
    r->LinkMaster = 0;
  }
  s.ScanState = TVmxScanState();
}

}  // namespace
