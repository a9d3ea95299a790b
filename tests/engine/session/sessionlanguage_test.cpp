// Script table commands run by a session's own interpreter against real tables: copying a table's
// structure, copying a record between tables, and locks whose outcome the session decides.
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "engine/language/VmxExpression.h"
#include "engine/language/VmxVars.h"
#include "framework/os/CodePage.h"

namespace {

using namespace sesstest;

class SessionScriptTest : public SessionTest {
 protected:
  void SetUp() override {
    InstallVmxVariablesFactory();
    SessionTest::SetUp();
  }
  // Runs Text as an executing script with the table of Slot as the compile's table; Error gets
  // the evaluation's error.
  static double Run(TVmxSession& S, Byte Slot, const std::string& Text, SmallInt& Error) {
    double value = 0;
    Error = RunScript(S, Slot, Text, value);
    return value;
  }
  static std::string H(TVmxSession& S, Byte Slot) { return std::to_string(S.HandleOfSlot(Slot)); }
};

TEST_F(SessionScriptTest, NewTableAndSetRecordCopyStructureAndRecordIntoARealTable) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  TVmxBrowser& people = OpenBrowser(s, "People");
  ASSERT_EQ(Add(people, "Karl", 3), 0);
  ASSERT_EQ(Add(people, "Anna", 4), 0);
  const Byte src = people.Slot;
  SmallInt e = 0;

  EXPECT_EQ(Run(s, src, "NewTable(" + H(s, src) + ", 'Copy', 1, 2)", e), 0);
  EXPECT_EQ(e, 0);
  const TRelationHandle copyHandle = s.OpenTable("Copy", "", false, SharedRights, 0);
  ASSERT_GT(copyHandle, 0);
  const Byte dst = TVmxSession::SlotOfHandle(copyHandle);
  TVmxRelation* copy = s.RelationOfSlot(dst);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->ColumnCount(), s.RelationOfSlot(src)->ColumnCount());
  EXPECT_EQ(copy->GetRecordCount(), 0);

  // The second person's record goes into the new table's buffer and is appended from there.
  EXPECT_EQ(Run(s, src, "ReadRec(" + H(s, src) + ", 2)", e), 2);
  Run(s, dst, "SetRecord(" + H(s, dst) + ", " + std::to_string(src) + ")", e);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(Run(s, dst, "WriteRec(" + H(s, dst) + ", 1)", e), 1);
  EXPECT_EQ(e, 0);
  TVmxBrowser& copied = OpenBrowser(s, "Copy");
  EXPECT_EQ(Names(copied), std::vector<std::string>{"Anna"});
  EXPECT_EQ(Text(copied, "Dept"), "4");

  // A record cannot be copied from the table itself or from an empty slot.
  for (const Byte source : {dst, Byte(40)}) {
    Run(s, dst, "SetRecord(" + H(s, dst) + ", " + std::to_string(source) + ")", e);
    EXPECT_EQ(e, 58) << int(source);
  }
}

TEST_F(SessionScriptTest, PendingLockResultDecidesAndAReportedFailureHoldsNoLock) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  const TRelationHandle h = s.OpenTable("People", "", false, SharedRights, 0);
  ASSERT_GT(h, 0);
  const Byte slot = TVmxSession::SlotOfHandle(h);
  TVmxLockFile2* lock = s.RelationOfSlot(slot)->Owner()->LockFile;
  ASSERT_NE(lock, nullptr);
  const std::string table = std::to_string(h);
  SmallInt e = 0;

  // A fresh session's pending result is "locked"; it then takes the next value, "not locked".
  EXPECT_EQ(Run(s, slot, "Lock(" + table + ", 1, 2)", e), 1);
  EXPECT_GT(lock->WriteCount(), 0);
  EXPECT_EQ(Run(s, slot, "Unlock(" + table + ", 1)", e), 1);
  EXPECT_EQ(lock->WriteCount(), 0);
  for (const char* write : {"1", "0"}) {
    EXPECT_EQ(Run(s, slot, "Lock(" + table + ", " + write + ", 2)", e), 0) << write;
    EXPECT_EQ(lock->WriteCount(), 0) << write;
    EXPECT_EQ(lock->ReadCount(), 0) << write;
  }
  // Another session can take the write lock the script was told it does not hold.
  TVmxSession& other = NewDb();
  const TRelationHandle oh = other.OpenTable("People", "", false, SharedRights, 0);
  ASSERT_GT(oh, 0);
  TVmxRelation* o = other.RelationOfSlot(TVmxSession::SlotOfHandle(oh));
  ASSERT_TRUE(o->TryLockWrite());
  o->UnlockWrite();
  // The other modes keep the lock's own outcome.
  EXPECT_EQ(Run(s, slot, "Lock(" + table + ", 1)", e), 1);
  EXPECT_GT(lock->WriteCount(), 0);
  EXPECT_EQ(Run(s, slot, "Unlock(" + table + ", 1)", e), 1);
}

}  // namespace
