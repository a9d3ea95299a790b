// The temporary table a restructure copies into has a fixed name: one left over from an earlier
// restructure is deleted first, but not while someone still has it open.
#include "tests/engine/session/SessionFixture.h"

namespace {

using namespace sesstest;

TEST_F(SessionTest, RestructureLeavesAnOpenTemporaryTableAlone) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  ASSERT_EQ(CreatePeople(s, "~eople"), 0);
  TVmxBrowser& people = OpenBrowser(s, "People");
  const Byte slot = people.Slot;
  ASSERT_EQ(Add(people, "Ann", 1), 0);
  TVmxBrowser& temp = OpenBrowser(s, "~eople");
  const Byte tempSlot = temp.Slot;
  ASSERT_EQ(Add(temp, "Kept", 7), 0);
  Browsers.clear();

  std::vector<TFieldSpec> specs = {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 20)};
  specs[0].Number = 1;
  specs[1].Number = 2;
  EXPECT_EQ(s.RestructureTable(slot, nullptr, specs, 3, 0, "", ""), -21);
  EXPECT_EQ(s.Services->LastError, -103);
  // Both tables as they were, both still open.
  ASSERT_TRUE(s.IsOpenSlot(tempSlot));
  ASSERT_TRUE(s.IsOpenSlot(slot));
  EXPECT_EQ(s.RelationOfSlot(slot)->DataFile->FieldCount, 4);
  TVmxBrowser& t = OpenBrowser(s, "~eople");
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Kept"}));
  Browsers.clear();

  // Once it is closed, it is a leftover: the next restructure replaces it.
  ASSERT_EQ(s.CloseRelation(tempSlot, false), 0);
  EXPECT_EQ(s.RestructureTable(slot, nullptr, specs, 3, 0, "", ""), 0);
  EXPECT_EQ(s.RelationOfSlot(slot)->DataFile->FieldCount, 2);
  EXPECT_EQ(Names(OpenBrowser(s, "People")), (std::vector<std::string>{"Ann"}));
  EXPECT_FALSE(fs::exists(Dir + "~eople.dat"));
}

}  // namespace
