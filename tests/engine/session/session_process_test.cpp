// Two programs on one folder: this test process and a helper process with its own engine session.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "tests/engine/session/SessionFixture.h"
#include "tests/engine/session/SessionHelperProcess.h"
#include "tests/support/TestFolder.h"

namespace {

using namespace sesstest;

class ProcessTest : public SessionTest {
 protected:
  TVmxBrowser& Fill(TVmxSession& S, int Count) {
    EXPECT_EQ(CreatePeople(S, "People"), 0);
    TVmxBrowser& b = OpenBrowser(S, "People");
    for (int i = 1; i <= Count; ++i) EXPECT_EQ(Add(b, "P" + std::to_string(i), i), 0);
    return b;
  }
};

TEST_F(ProcessTest, EditingARecordAnotherProgramEditsFailsWithTheRecordLockError) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s, 3);
  THelper h;
  ASSERT_EQ(h.Ask("open " + Dir + " People"), 0);
  ASSERT_EQ(h.Ask("goto 2"), 2);
  ASSERT_EQ(h.Ask("edit"), 0);
  ASSERT_EQ(b.GoToRecNo(2), 2);
  EXPECT_EQ(b.Edit(), -31);
  EXPECT_EQ(s.Services->LastError, -105);
  EXPECT_EQ(b.EditCount, 0);
  // Another record is free; once the other program is done, this one is too.
  ASSERT_EQ(b.GoToRecNo(3), 3);
  EXPECT_EQ(b.Edit(), 0);
  EXPECT_EQ(b.CancelEdit(), 0);
  ASSERT_EQ(h.Ask("set Dept 77"), 0);
  ASSERT_EQ(h.Ask("postedit"), 0);
  ASSERT_EQ(b.GoToRecNo(2), 2);
  ASSERT_EQ(b.Edit(), 0);
  EXPECT_EQ(Text(b, "Dept"), "77");
  EXPECT_EQ(b.CancelEdit(), 0);
}

TEST_F(ProcessTest, InsertWhileTheOtherProgramHoldsTheWriteLockIsNeitherLostNorDuplicated) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s, 2);
  THelper h;
  ASSERT_EQ(h.Ask("open " + Dir + " People"), 0);
  ASSERT_EQ(h.Ask("lockwrite"), 0);
  ASSERT_EQ(Add(b, "Queued", 50), 0);
  EXPECT_EQ(b.DeferredCount(), 1u);
  EXPECT_EQ(b.InsertCount, 0);
  ASSERT_EQ(h.Ask("unlockwrite"), 0);
  // The next post writes the queued record first, then its own.
  ASSERT_EQ(Add(b, "Second", 51), 0);
  EXPECT_EQ(b.DeferredCount(), 0u);
  EXPECT_EQ(h.Ask("count"), 4);
  EXPECT_EQ(Names(b), (std::vector<std::string>{"P1", "P2", "Queued", "Second"}));

  // Queued at close: the close writes it.
  ASSERT_EQ(h.Ask("lockwrite"), 0);
  ASSERT_EQ(Add(b, "AtClose", 52), 0);
  ASSERT_EQ(b.DeferredCount(), 1u);
  // The other program lets go while the close waits for the lock.
  h.Send("unlockwrite");
  EXPECT_EQ(b.Close(), 0);
  EXPECT_EQ(h.Answer("unlockwrite"), 0);
  EXPECT_EQ(h.Ask("count"), 5);
  Browsers.clear();
  s.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "");
}

TEST_F(ProcessTest, ADeleteByTheOtherProgramRenumbersThisOnesPositions) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s, 10);
  TVmxBrowser& listed = OpenBrowser(s, "People");
  ASSERT_EQ(listed.SetFilter(u"Id > 0", 0), 0);
  listed.Refresh();
  ASSERT_EQ(listed.MarkByCode(AllCode(listed), 1, nullptr), 10);
  ASSERT_EQ(b.GoToRecNo(10), 10);
  ASSERT_EQ(listed.GoToRecNo(3), 3);
  THelper h;
  ASSERT_EQ(h.Ask("open " + Dir + " People"), 0);
  ASSERT_EQ(h.Ask("goto 3"), 3);
  ASSERT_GE(h.Ask("delete"), 0);
  // Both browsers learn of the move at their next lock.
  b.CheckTablesForChanges();
  EXPECT_EQ(b.RecNo(), 3);
  EXPECT_EQ(Text(b, "Name"), "P10");
  EXPECT_EQ(listed.RecNo(), 4);
  EXPECT_EQ(Text(listed, "Name"), "P4");
  EXPECT_EQ(listed.FilterList.Count, 9);
  EXPECT_EQ(listed.MarkList.Count, 9);
  EXPECT_FALSE(MarkListContains(listed.FilterList, 10));
  EXPECT_EQ(Names(b).size(), 9u);
}

using TNetworkFolder = testsupport::TNetworkFolderScope;

// First and Last on a network folder show what the other program wrote just before, in index order
// and in a filter's list, whichever end and whichever cursor looks first.
TEST_F(ProcessTest, OnANetworkFolderFirstAndLastShowTheOtherProgramsLastWrite) {
  TNetworkFolder Network(Dir);
  TVmxSession& s = NewDb();
  TVmxBrowser& byName = Fill(s, 5);
  ASSERT_EQ(byName.Relation()->AddIndex("Names.ind", "$Name", false), 0);
  ASSERT_EQ(byName.SetIndexOrder("Names.ind"), 0);
  TVmxBrowser& filtered = OpenBrowser(s, "People");
  ASSERT_EQ(filtered.SetFilter(u"Dept > 3", 0), 0);
  filtered.Refresh();
  ASSERT_EQ(byName.First(), 1);
  EXPECT_EQ(Text(byName, "Name"), "P1");
  ASSERT_EQ(filtered.First(), 1);
  EXPECT_EQ(Text(filtered, "Name"), "P4");
  THelper h;
  ASSERT_EQ(h.Ask("open " + Dir + " People"), 0);
  struct TCase {
    int Record;
    const char* Name;
    int Dept;
    const char* ByNameFirst;
    const char* ByNameLast;
    const char* FilteredFirst;
    const char* FilteredLast;
  };
  const TCase Cases[] = {
      {3, "A3", 9, "A3", "P5", "A3", "P5"},  // a new first name; a row that newly passes the filter
      {2, "Z2", 8, "A3", "Z2", "Z2", "P5"},  // a new last name, the filter's new first row
      {5, "B5", 1, "A3", "Z2", "Z2", "P4"},  // the filter's last row leaves it
  };
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(h.Ask("goto " + std::to_string(c.Record)), c.Record);
    ASSERT_EQ(h.Ask("edit"), 0);
    ASSERT_EQ(h.Ask(std::string("set Name ") + c.Name), 0);
    ASSERT_EQ(h.Ask("set Dept " + std::to_string(c.Dept)), 0);
    ASSERT_EQ(h.Ask("postedit"), 0);
    // Every other case the filtered cursor looks before the index-ordered one, and from the other end.
    if (c.Record % 2 == 1) {
      ASSERT_EQ(byName.First(), 1);
      EXPECT_EQ(Text(byName, "Name"), c.ByNameFirst);
      ASSERT_EQ(filtered.Last(), 1);
      EXPECT_EQ(Text(filtered, "Name"), c.FilteredLast);
    } else {
      ASSERT_EQ(filtered.First(), 1);
      EXPECT_EQ(Text(filtered, "Name"), c.FilteredFirst);
      ASSERT_EQ(byName.Last(), 1);
      EXPECT_EQ(Text(byName, "Name"), c.ByNameLast);
    }
    ASSERT_EQ(byName.Last(), 1);
    EXPECT_EQ(Text(byName, "Name"), c.ByNameLast);
    ASSERT_EQ(filtered.First(), 1);
    EXPECT_EQ(Text(filtered, "Name"), c.FilteredFirst);
  }
}

TEST_F(ProcessTest, RestructureWhileTheOtherProgramHasTheTableOpenChangesNothing) {
  TVmxSession& s = NewDb();
  const Byte slot = Fill(s, 3).Slot;
  Browsers.clear();
  ASSERT_EQ(s.RelationOfSlot(slot)->AddIndex("Names.ind", "$Name", false), 0);
  THelper h;
  ASSERT_EQ(h.Ask("open " + Dir + " People"), 0);
  std::vector<TFieldSpec> specs = {Spec("Name", vftString, 20), Spec("Dept", vftString, 5)};
  specs[0].Number = 2;
  specs[1].Number = 3;
  EXPECT_EQ(s.RestructureTable(slot, nullptr, specs, 3, 0, "", ""), -21);
  EXPECT_EQ(s.Services->LastError, -103);
  // Still open in its slot, with its fields, records and index; the other program reads on.
  ASSERT_TRUE(s.IsOpenSlot(slot));
  TVmxRelation* r = s.RelationOfSlot(slot);
  EXPECT_EQ(r->DataFile->FieldCount, 4);
  EXPECT_EQ(r->DataFile->Desc(3).FieldType, vftInteger);
  EXPECT_GT(r->FindIndexByName("Names.ind"), 0);
  EXPECT_EQ(h.Ask("count"), 3);
  ASSERT_EQ(h.Ask("goto 2"), 2);
  long long dept = 0;
  EXPECT_EQ(h.Ask("get Dept", &dept), 0);
  EXPECT_EQ(dept, 2);
  EXPECT_FALSE(fs::exists(Dir + "~eople.dat"));
  s.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "");
}

TEST_F(ProcessTest, RowsTheOtherProgramAppendsWhileTheTableIsRestructuredAreAllKept) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  THelper h;
  const std::string stop = Dir + "stop.flag";
  h.Send("appendloop " + Dir + " People Dept 1 " + stop);
  long long first = 0;
  ASSERT_EQ(h.Answer("appendloop", &first), 1);
  // Each step at which the table changes names is stretched, so that the other program's attempts
  // to open the table fall into them.
  TVmxSession::RestructureFaultHook = [](const std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return false;
  };
  int restructured = 0;
  for (int attempt = 0; restructured < 4 && attempt < 300; ++attempt) {
    const TRelationHandle t = s.OpenTable("People", "", false, SharedRights, 0);
    if (t < 0) continue;
    const Byte slot = TVmxSession::SlotOfHandle(t);
    // The name field shrinks each round: every round builds a new structure.
    std::vector<TFieldSpec> specs = {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 30 - restructured),
                                     Spec("Dept", vftInteger), Spec("Note", vftMemo)};
    for (int k = 0; k < 4; ++k) specs[std::size_t(k)].Number = SmallInt(k + 1);
    const SmallInt r = s.RestructureTable(slot, nullptr, specs, 3, 0, "", "");
    if (r == 0) ++restructured;
    else EXPECT_EQ(r, -21) << s.Services->LastErrorText;
    ASSERT_TRUE(s.IsOpenSlot(slot));
    s.CloseRelation(slot, false);
  }
  TVmxSession::RestructureFaultHook = nullptr;
  EXPECT_EQ(restructured, 4);
  std::ofstream(stop).put('x');
  std::vector<long long> written = {first};
  for (;;) {
    long long n = 0;
    const long long more = h.Answer("appendloop", &n);
    if (more != 1) {
      EXPECT_EQ(more, 0);
      break;
    }
    written.push_back(n);
  }
  EXPECT_GT(written.size(), 4u);
  TVmxBrowser& b = OpenBrowser(s, "People");
  EXPECT_EQ(b.Relation()->DataFile->Desc(2).Size, 27);
  std::multiset<long long> stored;
  if (b.First() == 1) {
    do stored.insert(std::atoll(Text(b, "Dept").c_str()));
    while (b.MoveBy(1) == 0);
  }
  // Every row the other program was told it wrote is there, once.
  EXPECT_EQ(stored, std::multiset<long long>(written.begin(), written.end()));
  Browsers.clear();
  s.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "");
}

}  // namespace
