// Relations shared by several processes on one folder (helper: tests/tools/relation_helper.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/VmxRelation.h"
#include "framework/os/FolderWatch.h"
#include "framework/os/System.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RelationTestSupport.h"
#include "tests/support/TestFolder.h"
#include "tests/support/Wait.h"

namespace {

namespace fs = std::filesystem;
using namespace reltest;

// One helper process with its standard output on a pipe.
class THelperProcess {
 public:
  explicit THelperProcess(const std::vector<std::string>& Args)
      : child_("relation_helper", Args, {.Input = false, .Env = {}}) {}

  // The next line the helper prints; empty after two minutes of silence or at its end.
  std::string Line() { return child_.ReadLine(120000).value_or(""); }
  int Wait() { return child_.Wait(); }
  void KillHard() {
    child_.Kill(SIGKILL);
    child_.Wait();
  }

 private:
  testsupport::TChildProcess child_;
};

// Counts the looks at whether a kept-open handle still leads to its file.
class TCountingFileSystem : public TqzOSFileSystem {
 public:
  bool IsHandleAtPath(Integer Handle, const std::string& Name) override {
    ++Looks;
    return TqzOSFileSystem::IsHandleAtPath(Handle, Name);
  }
  int Looks = 0;
};

// Counts the reads made through each handle.
class TReadCountingFileSystem : public TqzOSFileSystem {
 public:
  Integer FileRead(Integer Handle, void* Buffer, Integer Count, Int64 Position) override {
    ++Reads[Handle];
    return TqzOSFileSystem::FileRead(Handle, Buffer, Count, Position);
  }
  Integer FileReadUnchecked(Integer Handle, void* Buffer, Integer Count, Int64 Position) override {
    ++Reads[Handle];
    return TqzOSFileSystem::FileReadUnchecked(Handle, Buffer, Count, Position);
  }
  Integer FileReadToEnd(Integer Handle, void* Buffer, Integer Count, Int64 Position) override {
    ++Reads[Handle];
    return TqzOSFileSystem::FileReadToEnd(Handle, Buffer, Count, Position);
  }
  // The reads made through the handle Stream has open.
  int ReadsOf(const TqzFileSystemStream* Stream) {
    return Stream != nullptr && Stream->IsOpen() ? Reads[Stream->Handle()] : 0;
  }
  std::map<Integer, int> Reads;
};

class RelationProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NoLockerThread = true;
    InstallFieldListLanguage();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();  // a parameterized case's name holds a '/'
    std::replace(name.begin(), name.end(), '/', '_');
    Dir = GetTempPath() + "h_relp_" + std::to_string(GetCurrentProcessId()) + "_" + name + "/";
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Path = Dir + "People.dat";
    TSession s(1, 1);
    ASSERT_EQ(CreatePeopleTable(s, Path), 0);
    TVmxRelation* r = s.Open(Path);
    ASSERT_GT(r->CreateIndex("Names", "$Name", false), 0);
    s.Close(r);
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Another process deletes the name index and makes it again, then appends "Rebuilt".
  void MakeNameIndexAgain(const std::string& Id) {
    THelperProcess h({"reindex", Path, "Names.ind", Id});
    EXPECT_EQ(h.Line(), "done 0 0");
    EXPECT_EQ(h.Wait(), 0);
  }

  // This process's connection (releases deferred, as the programs run) after N people were added,
  // with its files open and the name index's pages read; Names gets the name index's number.
  TVmxRelation* OpenAfterPeople(TSession& S, int N, int& Names) {
    NoLockerThread = false;
    AddPeople(N);
    TVmxRelation* r = S.Open(Path);
    Names = r == nullptr ? -1 : int(r->FindIndexByName("Names.ind"));
    if (Names > 0) {
      EXPECT_EQ(NamesInOrder(*r, Names).size(), std::size_t(N));
    }
    return Names > 0 ? r : nullptr;
  }

  void AddPeople(int N) {
    TSession s(1, 1);
    TVmxRelation* r = s.Open(Path);
    for (int i = 1; i <= N; ++i) {
      ASSERT_EQ(AddPerson(*r, "P" + std::to_string(i), i), 0);
    }
    s.Close(r);
  }

  // Keeps the table's files as they are now (in a folder inside Dir), and puts them back, for a
  // test that starts each of its cases from the same files.
  void KeepFolder() {
    fs::create_directories(Dir + "kept/");
    for (const auto& E : fs::directory_iterator(Dir))
      if (E.is_regular_file()) fs::copy_file(E.path(), Dir + "kept/" + E.path().filename().string());
  }
  void RestoreFolder() {
    for (const auto& E : fs::directory_iterator(Dir))
      if (E.is_regular_file()) fs::remove(E.path());
    for (const auto& E : fs::directory_iterator(Dir + "kept/")) fs::copy_file(E.path(), Dir + E.path().filename().string());
  }

  std::string Dir, Path;
};

// For tests of what a connection does in a local folder when a file is replaced behind it without
// the lock protocol (in a network folder nobody may do that while it is registered): the folder is
// taken for a local one even when the suite runs with every folder taken for a network folder.
class RelationLocalFolderTest : public RelationProcessTest {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("INOUT_NETWORK_FOLDER"); v != nullptr) Saved = v;
    TreatAsNetworkFolder("");
    RelationProcessTest::SetUp();
  }
  void TearDown() override {
    RelationProcessTest::TearDown();
    if (!Saved.empty()) setenv("INOUT_NETWORK_FOLDER", Saved.c_str(), 1);
  }
  std::string Saved;
};

TEST_F(RelationProcessTest, ConcurrentAppendsGetDistinctIds) {
  constexpr int Processes = 4, Appends = 25;
  std::vector<std::unique_ptr<THelperProcess>> helpers;
  for (int p = 0; p < Processes; ++p)
    helpers.push_back(std::make_unique<THelperProcess>(
        std::vector<std::string>{"append", Path, std::to_string(Appends), std::to_string(100 + p)}));
  for (auto& h : helpers) {
    EXPECT_EQ(h->Line(), "done 0");
    EXPECT_EQ(h->Wait(), 0);
  }
  TSession s(1, 1);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->GetRecordCount(), Processes * Appends);
  std::set<Integer> ids;
  for (Integer n = 1; n <= r->GetRecordCount(); ++n) {
    ASSERT_EQ(r->GoToRecord(n), 0);
    ids.insert(r->CurrentAutoIncValue());
  }
  EXPECT_EQ(ids.size(), std::size_t(Processes * Appends));
  s.Close(r);
  EXPECT_FALSE(fs::exists(Dir + "People.net"));  // the last one out removed the lock file
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

TEST_F(RelationProcessTest, ConcurrentLinksInAnIndexOnlyTableGetDistinctNumbers) {
  // An n:m link table that keeps its records in index 2 only: appends of four processes at once
  // number their records 1..count without a gap or a number twice, and no link is lost.
  constexpr int Processes = 4, Links = 25;
  const std::string rel = Dir + "Friends.rel";
  {
    TSession s(1, 1);
    TVmxRelation* l = s.NewRelation(rel);
    ASSERT_EQ(l->DataFile->AddField("Own", vftLink, 0, 0, "People", ""), 0);
    ASSERT_EQ(l->DataFile->AddField("Target", vftLink, 0, 0, "People", ""), 0);
    ASSERT_EQ(l->CreateFiles(), 0);
    s.Close(l);
    l = s.Open(rel);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->LockWrite(), 0);
    l->DataFile->RecordCount = -1;
    l->FlushChanges(true);
    l->UnlockWrite();
    s.Close(l);
  }
  std::vector<std::unique_ptr<THelperProcess>> helpers;
  for (int p = 0; p < Processes; ++p)
    helpers.push_back(std::make_unique<THelperProcess>(
        std::vector<std::string>{"links", rel, std::to_string(Links), std::to_string(100 + p)}));
  for (auto& h : helpers) {
    EXPECT_EQ(h->Line(), "done 0");
    EXPECT_EQ(h->Wait(), 0);
  }
  EXPECT_EQ(CheckTableIntegrity(rel), "");
  TSession s(1, 1);
  TVmxRelation* l = s.Open(rel);
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->GetRecordCount(), Processes * Links);
  // Index 2 is keyed by the target: each target is linked once by every process.
  std::map<Integer, int> perTarget;
  std::set<Integer> numbers;
  TVmxKeyBuffer k;
  SmallInt st = l->Indexes[2]->FindFirst(k);
  while (st == 0) {
    ++perTarget[LeGetInteger(k.Key())];
    numbers.insert(k.RecNo());
    st = l->Indexes[2]->FindNext(k);
  }
  EXPECT_EQ(perTarget.size(), std::size_t(Links));
  for (const auto& [target, count] : perTarget) EXPECT_EQ(count, Processes) << target;
  EXPECT_EQ(numbers.size(), std::size_t(Processes * Links));
  EXPECT_EQ(*numbers.rbegin(), Processes * Links);
  s.Close(l);
}

TEST_F(RelationProcessTest, TransactionOfAKilledProcessIsRolledBack) {
  AddPeople(3);
  const auto before = [&] {
    TSession s(1, 1);
    TVmxRelation* r = s.Open(Path);
    std::vector<std::string> names;
    for (Integer n = 1; n <= r->GetRecordCount(); ++n) {
      r->GoToRecord(n);
      names.push_back(NameOf(*r));
    }
    s.Close(r);
    return names;
  }();
  {
    THelperProcess h({"hang", Path, "200"});
    ASSERT_EQ(h.Line(), "ready");
    h.KillHard();
  }
  EXPECT_TRUE(fs::exists(Dir + "People.tra"));
  // The next connection finds the dead writer, sweeps it and rolls its journal back.
  TSession s(1, 1);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(fs::exists(Dir + "People.tra"));
  ASSERT_EQ(r->GetRecordCount(), 3);
  EXPECT_EQ(NamesOfRecords(*r, 3), before);
  s.Close(r);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// The journal of a killed writer is found and rolled back by the next open, however the journal
// and the table's name are spelled (an older program may have made the journal in capitals), on a
// local folder and on one taken for a network folder; also when the lock file went after the kill
// (deleted by hand), so that the opening connection makes it anew and answers the table's names
// from the listing its look for the lock file took.
TEST_F(RelationProcessTest, AJournalInAnySpellingIsRolledBackAtOpen) {
  AddPeople(3);
  struct TCase {
    std::string Journal;  // the journal's name as left in the folder
    std::string Table;    // the table's name as the opening connection spells it
    bool Network;
    bool LockFileGone;
  };
  const std::vector<TCase> cases = {
      {"People.tra", "People.dat", false, false}, {"PEOPLE.TRA", "People.dat", false, false},
      {"PEOPLE.TRA", "people.DAT", true, false},  {"people.Tra", "People.dat", true, false},
      {"People.tra", "People.dat", true, true},   {"PEOPLE.TRA", "people.DAT", true, true},
      {"PEOPLE.TRA", "People.dat", false, true},
  };
  int id = 350;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Journal + " " + c.Table + (c.Network ? " network" : " local") +
                 (c.LockFileGone ? " lock file gone" : ""));
    TreatAsNetworkFolder(c.Network ? Dir : "");
    {
      THelperProcess h({"hang", Path, std::to_string(id++)});
      ASSERT_EQ(h.Line(), "ready");
      h.KillHard();
    }
    ASSERT_TRUE(fs::exists(Dir + "People.tra"));
    if (c.Journal != "People.tra") fs::rename(Dir + "People.tra", Dir + c.Journal);
    if (c.LockFileGone) {
      ASSERT_TRUE(fs::remove(Dir + "People.net"));
    }
    TSession s(1, 1);
    TVmxRelation* r = s.Open(Dir + c.Table);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(fs::exists(Dir + c.Journal));
    ASSERT_EQ(r->GetRecordCount(), 3);
    EXPECT_EQ(NamesOfRecords(*r, 3), (std::vector<std::string>{"P1", "P2", "P3"}));
    s.Close(r);
  }
  TreatAsNetworkFolder("");
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// On a network folder the open's look for a journal stands in for the first lock's: a writer
// killed after the open, before this connection's first lock, is still found and rolled back then.
TEST_F(RelationProcessTest, OnANetworkFolderAWriterKilledRightAfterAnOpenIsRolledBackAtTheFirstRead) {
  AddPeople(3);
  TreatAsNetworkFolder(Dir);
  TSession s(1, 1);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  {
    THelperProcess h({"hang", Path, "360"});
    ASSERT_EQ(h.Line(), "ready");
    h.KillHard();
  }
  ASSERT_TRUE(fs::exists(Dir + "People.tra"));
  EXPECT_EQ(NamesOfRecords(*r, 3), (std::vector<std::string>{"P1", "P2", "P3"}));
  EXPECT_FALSE(fs::exists(Dir + "People.tra"));
  EXPECT_EQ(r->GetRecordCount(), 3);
  s.Close(r);
  TreatAsNetworkFolder("");
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// A program's opening of its tables under a hold of the releases (the receptionist's start-up, the
// individual program's reconnect) keeps each open's read lock in the file until the hold ends, so
// that the first rows read right after take no visit of their own; once the hold is over, another
// process's write goes through and is seen at the next lock.
TEST_F(RelationProcessTest, OnANetworkFolderAnOpensReadLockStaysForTheFirstRowsTillTheHoldEnds) {
  const testsupport::TNetworkFolderScope network(Dir);
  AddPeople(3);
  NoLockerThread = false;
  const TLongReleaseHold longHold;
  TSession s(1, 1);
  TVmxRelation* r = nullptr;
  {
    const TReleaseHold hold;
    r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->FolderIsRemote());
    // Longer than a tick of the locker thread, which would have given the lock up.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    {
      THelperProcess h({"peek", Path, "380"});
      EXPECT_EQ(h.Line().rfind("lock 1 ", 0), 0u);
      EXPECT_EQ(h.Wait(), 0);
    }
    CountFileCalls(true);
    ASSERT_EQ(r->LockRead(), 0);
    ASSERT_EQ(r->GoToRecord(1), 0);
    EXPECT_EQ(NameOf(*r), "P1");
    r->UnlockRead();
    CountFileCalls(false);
    EXPECT_EQ(FileCallsCounted(TFileCall::Lock), 0u);
  }
  {
    THelperProcess h({"write", Path, "append", "0", "381"});
    EXPECT_EQ(h.Line().rfind("changes ", 0), 0u);
    EXPECT_EQ(h.Wait(), 0);
  }
  ASSERT_EQ(r->LockRead(), 0);
  EXPECT_EQ(r->GetRecordCount(), 4);
  ASSERT_EQ(r->GoToRecord(4), 0);
  EXPECT_EQ(NameOf(*r), "New");
  r->UnlockRead();
  s.Close(r);
}

// A burst of opens lists the folder once: a table opened after the first still finds, under its
// own read lock, the journal that a writer killed since that listing left behind, and rolls it
// back before anything of the table is read (here with the dead writer's registration gone from
// the lock file, so that only the look for the journal can find it).
TEST_F(RelationProcessTest, OnANetworkFolderAJournalLeftAfterABurstsListingIsRolledBackAtTheOpen) {
  const testsupport::TNetworkFolderScope network(Dir);
  AddPeople(3);
  const std::string staff = Dir + "Staff.dat";
  {
    TSession s(2, 2);
    ASSERT_EQ(CreatePeopleTable(s, staff), 0);
    TVmxRelation* r = s.Open(staff);
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(AddPerson(*r, "S" + std::to_string(i), i), 0);
    s.Close(r);
  }
  NoLockerThread = false;
  const TLongReleaseHold longHold;
  // Registered on People already, so that the burst's first open finds its lock file there.
  TSession other(3, 3);
  TVmxRelation* kept = other.Open(Path);
  ASSERT_NE(kept, nullptr);
  TSession s(1, 1);
  const TReleaseHold burst;
  const TFolderListingScope listings;
  TVmxRelation* people = s.Open(Path);  // lists the folder: no journal of either table there
  ASSERT_NE(people, nullptr);
  {
    THelperProcess h({"hang", staff, "390"});
    ASSERT_EQ(h.Line(), "ready");
    h.KillHard();
  }
  ASSERT_TRUE(fs::exists(Dir + "Staff.tra"));
  fs::resize_file(Dir + "Staff.net", 0);
  TVmxRelation* r = s.Open(staff);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(fs::exists(Dir + "Staff.tra"));
  ASSERT_EQ(r->GetRecordCount(), 3);
  EXPECT_EQ(NamesOfRecords(*r, 3), (std::vector<std::string>{"S1", "S2", "S3"}));
  s.Close(r);
  s.Close(people);
  other.Close(kept);
}

TEST_F(RelationProcessTest, WaitingWriterSweepsAKilledWriterAndRollsItBack) {
  AddPeople(3);
  TSession s(1, 1);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  {
    THelperProcess h({"hang", Path, "201"});
    ASSERT_EQ(h.Line(), "ready");
    h.KillHard();
  }
  // This connection was open all along; its next write waits for the dead writer, removes it, rolls
  // its journal back (outside the lock file's header lock) and then appends.
  ASSERT_EQ(AddPerson(*r, "After", 7), 0);
  EXPECT_FALSE(fs::exists(Dir + "People.tra"));
  ASSERT_EQ(r->GetRecordCount(), 4);
  EXPECT_EQ(NamesOfRecords(*r, 4), (std::vector<std::string>{"P1", "P2", "P3", "After"}));
  s.Close(r);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// Another process's delete moves the last record into the gap; this connection, whose cursor and
// marks stood on the moved record, follows the move through the record-move journal, which it
// opens only then. Entries the journal held before this connection opened the table are not for
// it. A journal deleted after it opened (as a program does that deletes it after letting the
// header lock go, or a hand) and made anew by the next delete holds only moves to follow, whether
// it is shorter than the old one or not.
TEST_F(RelationProcessTest, DeleteInAnotherProcessMovesThisConnectionsRecord) {
  struct {
    const char* What;
    int Stale;  // entries (2, 10) in the journal before the open: applied, they move record 10
    bool OtherFirst;  // another connection registered first (and opened the journal)
    bool RemadeAfterOpen;
  } cases[] = {
      {"no journal yet", 0, false, false},
      {"entries from before the open", 3, false, false},
      {"entries from before the open, another connection first", 3, true, false},
      {"deleted after the open, made anew as long", 1, true, true},
      {"deleted after the open, made anew shorter", 3, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    TreatAsNetworkFolder(Dir);
    {
      TSession t(1, 1);
      ASSERT_EQ(CreatePeopleTable(t, Path), 0);
    }
    AddPeople(10);
    if (c.Stale > 0) {
      std::ofstream stale(Dir + "People.mov", std::ios::binary);
      const char entry[8] = {2, 0, 0, 0, 10, 0, 0, 0};
      for (int i = 0; i < c.Stale; ++i) stale.write(entry, 8);
    }
    TSession first(2, 2);
    TVmxRelation* f = c.OtherFirst ? first.Open(Path) : nullptr;
    TSession s(1, 1);
    TVmxRelation* r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->GoToRecord(10), 0);
    MarkListAdd(r->Marks, 10);
    // The old journal stays open by hand, so that the new one cannot be given its inode number.
    std::ifstream old;
    if (c.RemadeAfterOpen) {
      old.open(Dir + "People.mov", std::ios::binary);
      fs::remove(Dir + "People.mov");
    }
    {
      THelperProcess h({"delete", Path, "4", "300"});
      EXPECT_EQ(h.Line(), "done 0");
      EXPECT_EQ(h.Wait(), 0);
    }
    r->CheckForChanges();
    EXPECT_EQ(r->CurrentRecNo(), 4);
    EXPECT_EQ(NameOf(*r), "P10");
    EXPECT_EQ(MarkListGet(r->Marks, 0), 4);
    EXPECT_EQ(r->GetRecordCount(), 9);
    s.Close(r);
    if (f != nullptr) first.Close(f);
    EXPECT_EQ(CheckTableIntegrity(Path), "");
    EXPECT_FALSE(fs::exists(Dir + "People.mov"));  // the last one out removed the journal
  }
}

// Another process deletes the record this connection stands on; then this connection appends a
// new record from its record buffer. The append's write lock follows the delete (the current
// record moves to another one): the record appended is still the one the buffer was given, not a
// copy of the record the follow moved to, whatever the access order.
TEST_F(RelationProcessTest, AnAppendAfterAnotherProcessDeletedTheCurrentRecordStoresItsOwnRecord) {
  AddPeople(6);
  KeepFolder();
  for (const bool ByName : {false, true}) {
    SCOPED_TRACE(ByName ? "name order" : "record-number order");
    RestoreFolder();
    TSession s(1, 1);
    TVmxRelation* r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    const int names = int(r->FindIndexByName("Names.ind"));
    ASSERT_GT(names, 0);
    r->SetAccessOrder(ByName ? SmallInt(names) : SmallInt(-1), ByName ? 3 : 0);
    ASSERT_EQ(r->GoToRecord(3), 0);
    {
      THelperProcess h({"delete", Path, "3", "302"});
      EXPECT_EQ(h.Line(), "done 0");
      EXPECT_EQ(h.Wait(), 0);
    }
    ASSERT_EQ(AddPerson(*r, "Mine", 7), 0);
    EXPECT_EQ(NameOf(*r), "Mine");
    EXPECT_EQ(r->CurrentAutoIncValue(), 7);
    EXPECT_EQ(r->GetRecordCount(), 6);
    EXPECT_EQ(NamesInOrder(*r, names), (std::vector<std::string>{"Mine", "P1", "P2", "P4", "P5", "P6"}));
    s.Close(r);
    EXPECT_EQ(CheckTableIntegrity(Path), "");
  }
}

// This connection stands on a record and deletes it or posts an edit of it, after another process
// deleted a record of six people: either this very record (its number then holds P6, the last
// record, moved into the gap) or record 2, which moves this connection's record P6 to number 2.
// The write's locks follow that delete. A record deleted elsewhere is refused with "Record not
// found" and nothing is written: P6, now under the deleted record's number, stays as it is, and
// the record buffer is the record this connection stands on afterwards. A record that was only
// moved is deleted or written at its new number. In record-number and name order, in a folder
// taken for a local one and for a network folder.
TEST_F(RelationProcessTest, ADeleteOrPostAfterAnotherProcessDeletedOrMovedTheRecordWritesOnlyThatRecord) {
  struct {
    const char* What;
    bool Post;
    Integer Mine;          // the record this connection stands on
    const char* Deleted;   // the record the other process deletes
    Integer Result;
    std::vector<std::string> After;  // in name order
  } cases[] = {
      {"delete of a record deleted elsewhere", false, 3, "3", 19, {"P1", "P2", "P4", "P5", "P6"}},
      {"delete of a record moved elsewhere", false, 6, "2", 0, {"P1", "P3", "P4", "P5"}},
      {"post of a record deleted elsewhere", true, 3, "3", 19, {"P1", "P2", "P4", "P5", "P6"}},
      {"post of a record moved elsewhere", true, 6, "2", 0, {"Mine", "P1", "P3", "P4", "P5"}},
  };
  AddPeople(6);
  KeepFolder();
  int id = 310;
  for (const bool Network : {false, true}) {
    const testsupport::TNetworkFolderScope folder(Network ? Dir : "");
    for (const bool ByName : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.What) + (ByName ? ", name order" : ", record-number order") +
                     (Network ? ", network folder" : ", local folder"));
        RestoreFolder();
        TSession s(1, 1);
        TVmxRelation* r = s.Open(Path);
        ASSERT_NE(r, nullptr);
        const int names = int(r->FindIndexByName("Names.ind"));
        ASSERT_GT(names, 0);
        r->SetAccessOrder(ByName ? SmallInt(names) : SmallInt(-1), ByName ? 3 : 0);
        ASSERT_EQ(r->GoToRecord(c.Mine), 0);
        const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
        if (c.Post) SetPerson(*r, "Mine", 1);
        {
          THelperProcess h({"delete", Path, c.Deleted, std::to_string(++id)});
          EXPECT_EQ(h.Line(), "done 0");
          EXPECT_EQ(h.Wait(), 0);
        }
        bool flag = false;
        EXPECT_EQ(c.Post ? r->PostRecord(old.data(), flag, 0, true, true, false) : r->DeleteRecord(true, true, flag, 0),
                  c.Result);
        const Integer count = r->GetRecordCount();
        EXPECT_EQ(count, Integer(c.After.size()));
        if (c.Result != 0) {
          // Where the connection stands, the buffer holds that record.
          const Integer at = r->CurrentRecNo();
          ASSERT_TRUE(at >= 1 && at <= count) << at;
          const std::string shown = NameOf(*r);
          EXPECT_EQ(shown, NamesOfRecords(*r, count)[std::size_t(at - 1)]);
        }
        EXPECT_EQ(NamesInOrder(*r, names), c.After);
        s.Close(r);
        EXPECT_EQ(CheckTableIntegrity(Path), "");
      }
    }
  }
}

using TNames = std::vector<std::string>;

// Renames record RecNo's person.
void Rename(TVmxRelation& R, Integer RecNo, const std::string& Name) {
  ASSERT_EQ(R.GoToRecord(RecNo), 0);
  const std::vector<Byte> old(R.RecordBuffer(), R.RecordBuffer() + R.DataFile->RecordSize);
  SetPerson(R, Name, 1);
  bool kc = false;
  ASSERT_EQ(R.PostRecord(old.data(), kc, 0, true, true, false), 0);
}

// Another process deletes three records of a network folder's table, one after the other; this
// connection, on a record the first delete moves and with marks on it and on a record the last
// delete moves, follows every move at its next lock, reading the record-move journal's new entries
// in one transfer.
TEST_F(RelationProcessTest, OnANetworkFolderTheMovesOfSeveralDeletesAreFollowedFromOneRead) {
  AddPeople(10);
  TreatAsNetworkFolder(Dir);
  TSession s(1, 1);
  auto* reads = new TReadCountingFileSystem();
  s.Services.SetOSFileSystem(reads);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->GoToRecord(10), 0);
  MarkListAdd(r->Marks, 8);
  MarkListAdd(r->Marks, 10);
  // 4 takes 10 (this connection's record), 2 takes 9, 1 takes 8.
  for (const char* recNo : {"4", "2", "1"}) {
    THelperProcess h({"delete", Path, recNo, "300"});
    EXPECT_EQ(h.Line(), "done 0");
    EXPECT_EQ(h.Wait(), 0);
  }
  r->CheckForChanges();
  EXPECT_EQ(r->CurrentRecNo(), 4);
  EXPECT_EQ(NameOf(*r), "P10");
  EXPECT_EQ(std::set<Integer>({MarkListGet(r->Marks, 0), MarkListGet(r->Marks, 1)}), (std::set<Integer>{1, 4}));
  EXPECT_EQ(r->GetRecordCount(), 7);
  EXPECT_EQ(reads->ReadsOf(r->LockFile->JournalStream()), 1);
  ASSERT_EQ(r->GoToRecord(1), 0);
  EXPECT_EQ(NameOf(*r), "P8");
  s.Close(r);
  TreatAsNetworkFolder("");
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// Two connections of this process take turns with another process: a change of this process is
// followed by the other connection dropping only what it wrote, but when another program changed
// the table in between, the connection cannot know what that one wrote and reads everything again.
TEST_F(RelationProcessTest, AChangeByAnotherProcessBetweenOwnChangesIsReadWhole) {
  AddPeople(400);
  TSession a(1, 1), b(2, 2);
  TVmxRelation* ra = a.Open(Path);
  TVmxRelation* rb = b.Open(Path);
  const int names = int(rb->FindIndexByName("Names.ind"));
  ASSERT_GT(names, 0);
  ASSERT_EQ(NamesInOrder(*rb, names).size(), 400u);
  TVmxBTree* tree = rb->Indexes[std::size_t(names)]->Tree();
  Rename(*ra, 10, "Own1");
  ASSERT_EQ(rb->LockRead(), 0);
  EXPECT_GT(tree->PooledPages(), 0);
  rb->UnlockRead();
  ASSERT_EQ(NamesInOrder(*rb, names).size(), 400u);
  {
    THelperProcess h({"write", Path, "post", "0", "300"});
    EXPECT_EQ(h.Line().rfind("changes ", 0), 0u);
    EXPECT_EQ(h.Wait(), 0);
  }
  Rename(*ra, 20, "Own2");
  ASSERT_EQ(rb->LockRead(), 0);
  // Nothing kept from before; the header is read again, with the root, at the index's next use.
  EXPECT_EQ(tree->PooledPages(), 0);
  rb->Indexes[std::size_t(names)]->EnsureHeader();
  EXPECT_EQ(tree->PooledPages(), 1);
  rb->UnlockRead();
  const TNames got = NamesInOrder(*rb, names);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  for (const char* n : {"Own1", "Own2", "Renamed"}) EXPECT_NE(std::find(got.begin(), got.end(), n), got.end()) << n;
  ASSERT_EQ(rb->GoToRecord(2), 0);
  EXPECT_EQ(NameOf(*rb), "Renamed");
  b.Close(rb);
  a.Close(ra);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// A walk stands on record 2 in name order, its note read, when another process changes that record:
// its name (the key) and its note, or only its department. Reading the record again takes its new
// bytes and note, and the walk goes on from the key the record now gives, not from the one it stood
// on; keys kept from before the change stand only for records whose key fields are unchanged.
TEST_F(RelationProcessTest, AWalkGoesOnFromTheKeyOfARecordAnotherProcessChanged) {
  struct TCase {
    const char* Op;
    const char* Name;
    Integer Dept;
    std::string Note;
    TNames Next;  // the names the walk gives after record 2
  };
  const std::string before(600, 'b');
  const TCase cases[] = {
      {"post", "Renamed", 8, std::string(700, 'r'), {}},
      {"dept", "P2", 77, before, {"P3"}},
  };
  AddPeople(3);
  {
    TSession s(1, 1);
    TVmxRelation* r = s.Open(Path);
    ASSERT_EQ(r->GoToRecord(2), 0);
    const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
    bool flag = false;
    ASSERT_EQ(r->WriteMemo(nullptr, 4, before), 0);
    ASSERT_EQ(r->PostRecord(old.data(), flag, 0, true, true, false), 0);
    s.Close(r);
  }
  KeepFolder();
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Op);
    RestoreFolder();
    TSession s(1, 1);
    TVmxRelation* r = s.Open(Path);
    const int names = int(r->FindIndexByName("Names.ind"));
    ASSERT_GT(names, 0);
    ASSERT_EQ(NamesInOrder(*r, names), (TNames{"P1", "P2", "P3"}));
    r->SetAccessOrder(SmallInt(names), 3);
    SmallInt st = 0;
    Integer n = r->FirstLastRecNo(true, st);
    ASSERT_EQ(r->GoToRecord(n), 0);
    n = r->NextPriorRecNo(true, st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(n, 2);
    ASSERT_EQ(r->GoToRecord(n), 0);
    ASSERT_EQ(NameOf(*r), "P2");
    std::string note;
    r->ReadMemo(nullptr, 4, false, 100000, note);
    ASSERT_EQ(note, before);
    {
      THelperProcess h({"write", Path, t.Op, "0", "300"});
      EXPECT_EQ(h.Line().rfind("changes ", 0), 0u);
      EXPECT_EQ(h.Wait(), 0);
    }
    ASSERT_EQ(r->ReadCurrentRecord(), 0);
    EXPECT_EQ(NameOf(*r), t.Name);
    EXPECT_EQ(DeptOf(*r), t.Dept);
    r->ReadMemo(nullptr, 4, false, 100000, note);
    EXPECT_EQ(note, t.Note);
    TNames next;
    for (n = r->NextPriorRecNo(true, st); st == 0 && next.size() < 5; n = r->NextPriorRecNo(true, st)) {
      ASSERT_EQ(r->GoToRecord(n), 0);
      next.push_back(NameOf(*r));
    }
    EXPECT_EQ(next, t.Next);
    r->SetAccessOrder(-1, 0);
    TNames all = {"P1", "P3", t.Name};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(NamesInOrder(*r, names), all);
    s.Close(r);
    EXPECT_EQ(CheckTableIntegrity(Path), "");
  }
}

// A connection that has read every record, the name index and every note follows another
// process's change: the records are read again, and so are the index pages and the notes where
// the other process wrote the index or the memo file; on a local folder, where the system tells
// which files were written, an index or memo file nobody wrote keeps what was read from it (on a
// network folder everything is read again). Either way the next walk in name order shows every
// record once where its name now belongs, with its note as it now is: a note written into the
// blocks that a kept note was freed from too.
TEST_F(RelationLocalFolderTest, AChangeByAnotherProcessIsReadAgainFromTheFilesItWrote) {
  AddPeople(3);
  struct TCase {
    std::vector<std::string> Args;
    std::string Answer;
    bool IndexRead, MemoRead;  // on a local folder
    TNames Order;
    std::vector<std::string> Notes;  // of records 1 to 3
    Integer Dept2;
  };
  const std::string posted(700, 'r');
  int id = 500;
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "network folder" : "local folder");
    network ? RestoreFolder() : KeepFolder();
    TreatAsNetworkFolder(network ? Dir : "");
    const auto ids = [&] { return std::to_string(++id); };
    const std::vector<TCase> cases = {
        // The first change followed since the open: nothing is known yet of the files' writes.
        {{"note", Path, "2", "first", ids()}, "done 0", true, true, {"P1", "P2", "P3"}, {"", "first", ""}, 2},
        {{"write", Path, "dept", "0", ids()}, "changes ", false, false, {"P1", "P2", "P3"}, {"", "first", ""}, 77},
        {{"note", Path, "2", "second", ids()}, "done 0", false, true, {"P1", "P2", "P3"}, {"", "second", ""}, 77},
        // Takes the block "first" was in (read and kept here) from the free list.
        {{"note", Path, "3", "third", ids()}, "done 0", false, true, {"P1", "P2", "P3"}, {"", "second", "third"}, 77},
        {{"write", Path, "name", "0", ids()}, "changes ", true, false, {"P1", "P3", "Renamed"}, {"", "second", "third"}, 77},
        // The name as it was: the index is not written.
        {{"write", Path, "post", "0", ids()}, "changes ", false, true, {"P1", "P3", "Renamed"}, {"", posted, "third"}, 8},
    };
    TSession s(1, 1);
    auto* counting = new TReadCountingFileSystem();
    s.Services.SetOSFileSystem(counting);
    TVmxRelation* r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->FolderIsRemote(), network);
    const int names = int(r->FindIndexByName("Names.ind"));
    ASSERT_GT(names, 0);
    const auto notes = [&] {
      std::vector<std::string> all;
      for (Integer n = 1; n <= 3; ++n) {
        std::string text;
        EXPECT_EQ(r->GoToRecord(n), 0);
        EXPECT_GE(r->ReadMemo(nullptr, 4, false, 100000, text), 0);
        all.push_back(text);
      }
      return all;
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Args[0] + " " + c.Args[2] + " " + c.Args[3]);
      NamesInOrder(*r, names);
      notes();
      {
        THelperProcess h(c.Args);
        EXPECT_EQ(h.Line().substr(0, c.Answer.size()), c.Answer);
        EXPECT_EQ(h.Wait(), 0);
      }
      counting->Reads.clear();
      EXPECT_EQ(NamesInOrder(*r, names), c.Order);
      EXPECT_EQ(notes(), c.Notes);
      ASSERT_EQ(r->GoToRecord(2), 0);
      EXPECT_EQ(DeptOf(*r), c.Dept2);
      EXPECT_GT(counting->ReadsOf(r->DataFile->Stream()), 0);
      EXPECT_EQ(counting->ReadsOf(r->Indexes[std::size_t(names)]->Tree()->Stream()) > 0, c.IndexRead || network);
      EXPECT_EQ(counting->ReadsOf(r->MemoFile->Stream()) > 0, c.MemoRead || network);
    }
    s.Close(r);
    EXPECT_EQ(CheckTableIntegrity(Path), "");
  }
  TreatAsNetworkFolder("");
}

// Both connections of this process follow another process's changes to the same counter value: the
// first reads the index headers again (their roots with them), the second takes what the first
// read, and both see every change -- a change made after that as well, and an index file made
// anew, whose header no connection may take from the file it replaced.
TEST_F(RelationLocalFolderTest, ConnectionsFollowingOneChangeTakeTheHeadersTheFirstRead) {
  AddPeople(40);
  TSession a(1, 1), b(2, 2);
  TVmxRelation* ra = a.Open(Path);
  TVmxRelation* rb = b.Open(Path);
  const int names = int(rb->FindIndexByName("Names.ind"));
  ASSERT_GT(names, 0);
  ASSERT_EQ(NamesInOrder(*ra, names).size(), 40u);
  ASSERT_EQ(NamesInOrder(*rb, names).size(), 40u);
  TVmxBTree* ta = ra->Indexes[std::size_t(names)]->Tree();
  TVmxBTree* tb = rb->Indexes[std::size_t(names)]->Tree();
  // The header image ra noted for the name index at the counter value it followed to.
  auto noted = [&]() -> std::shared_ptr<const std::vector<Byte>> {
    TVmxLockFile2::TFollowedFile f;
    if (!ta->Stream()->IsOpen() || !ta->Stream()->FileSystem()->HandleIdentity(ta->Stream()->Handle(), f.Device, f.Inode))
      return nullptr;
    return ra->LockFile->FollowedImage(ra->LockFile->SeenChangeCounter, f);
  };
  auto bothSee = [&](std::size_t Count, const char* Name) {
    for (TVmxRelation* r : {ra, rb}) {
      const TNames got = NamesInOrder(*r, names);
      EXPECT_EQ(got.size(), Count);
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
      EXPECT_NE(std::find(got.begin(), got.end(), Name), got.end()) << Name;
    }
    EXPECT_EQ(ta->Height(), tb->Height());
    EXPECT_EQ(ta->PageCount(), tb->PageCount());
  };
  {
    THelperProcess h({"append", Path, "300", "300"});
    EXPECT_EQ(h.Line(), "done 0");
    EXPECT_EQ(h.Wait(), 0);
  }
  const Word heightBefore = tb->Height();
  // Each reads the header at the index's first use after the change.
  ASSERT_EQ(ra->LockRead(), 0);
  ra->Indexes[std::size_t(names)]->EnsureHeader();
  ra->UnlockRead();
  const auto image = noted();
  ASSERT_NE(image, nullptr);
  ASSERT_GT(ta->Height(), heightBefore);  // the appends split the root
  ASSERT_EQ(rb->LockRead(), 0);
  EXPECT_EQ(rb->LockFile->SeenChangeCounter, ra->LockFile->SeenChangeCounter);
  rb->Indexes[std::size_t(names)]->EnsureHeader();
  EXPECT_EQ(tb->PooledPages(), 1);  // the root that came with the image
  rb->UnlockRead();
  bothSee(340, "P300-299");
  {
    THelperProcess h({"write", Path, "post", "0", "301"});
    EXPECT_EQ(h.Line().rfind("changes ", 0), 0u);
    EXPECT_EQ(h.Wait(), 0);
  }
  bothSee(340, "Renamed");
  MakeNameIndexAgain("302");
  ASSERT_EQ(rb->LockRead(), 0);
  rb->UnlockRead();
  ASSERT_EQ(ra->LockRead(), 0);
  ra->UnlockRead();
  bothSee(341, "Rebuilt");
  ASSERT_EQ(AddPerson(*rb, "Last", 3), 0);
  bothSee(342, "Last");
  b.Close(rb);
  a.Close(ra);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// This connection keeps the table's files open between its operations. Another process deletes the
// name index and builds it again (as the programs' index repair does), then appends: the walk in
// name order here reads the new file, and this connection's own append and edit reach it.
TEST_F(RelationLocalFolderTest, AnIndexMadeAgainByAnotherProcessIsTheOneReadAndWritten) {
  TSession s(1, 1);
  int names = 0;
  TVmxRelation* r = OpenAfterPeople(s, 4, names);
  ASSERT_NE(r, nullptr);
  MakeNameIndexAgain("310");
  ASSERT_EQ(r->FindIndexByName("Names.ind"), names);
  EXPECT_EQ(NamesInOrder(*r, names), (TNames{"P1", "P2", "P3", "P4", "Rebuilt"}));
  ASSERT_EQ(AddPerson(*r, "After", 7), 0);
  Rename(*r, 1, "Zed");
  const TNames expected{"After", "P2", "P3", "P4", "Rebuilt", "Zed"};
  EXPECT_EQ(NamesInOrder(*r, names), expected);
  s.Close(r);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
  TSession s2(2, 2);
  TVmxRelation* r2 = s2.Open(Path);
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(NamesInOrder(*r2, names), expected);
  s2.Close(r2);
}

// The index file goes while this connection has it open and nobody makes it again: a write fails
// as with a missing index and changes nothing, instead of putting its key into the deleted file.
// Once another process has made the index again, this connection writes to the new file.
TEST_F(RelationLocalFolderTest, AnIndexDeletedUnderAnOpenConnectionIsNotWrittenUntilItIsBack) {
  TSession s(1, 1);
  int names = 0;
  TVmxRelation* r = OpenAfterPeople(s, 3, names);
  ASSERT_NE(r, nullptr);
  fs::remove(Dir + "Names.ind");
  EXPECT_NE(AddPerson(*r, "Lost", 1), 0);
  EXPECT_EQ(r->GetRecordCount(), 3);
  EXPECT_FALSE(fs::exists(Dir + "Names.ind"));
  MakeNameIndexAgain("311");
  ASSERT_EQ(AddPerson(*r, "Back", 2), 0);
  EXPECT_EQ(NamesInOrder(*r, names), (TNames{"Back", "P1", "P2", "P3", "Rebuilt"}));
  s.Close(r);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// The table's files are restored from a copy (each copy renamed over the file: a new file under
// the old name) while this connection has them open: it reads the restored table, count included,
// and writes on from there. A read lock taken again inside the deferred release looks for replaced
// files at most every 10 ms, so the read waits past that; a write lock always looks.
TEST_F(RelationLocalFolderTest, ATableRestoredFromACopyWhileOpenIsReadFromTheCopy) {
  TSession s(1, 1);
  int names = 0;
  TVmxRelation* r = OpenAfterPeople(s, 3, names);
  ASSERT_NE(r, nullptr);
  const std::string copy = Dir + "copy/";
  fs::create_directories(copy);
  const std::set<std::string> lockFamily{".net", ".netlog", ".mov", ".rmv", ".rnt", ".tra"};
  for (const auto& e : fs::directory_iterator(Dir))
    if (e.is_regular_file() && !lockFamily.contains(e.path().extension().string()))
      fs::copy_file(e.path(), copy + e.path().filename().string());
  ASSERT_EQ(AddPerson(*r, "Later", 4), 0);
  ASSERT_EQ(NamesInOrder(*r, names), (TNames{"Later", "P1", "P2", "P3"}));
  for (const auto& e : fs::directory_iterator(copy)) {
    const std::string name = e.path().filename().string();
    fs::copy_file(e.path(), Dir + name + ".new");
    fs::rename(Dir + name + ".new", Dir + name);
  }
  SleepMs(25);
  EXPECT_EQ(NamesInOrder(*r, names), (TNames{"P1", "P2", "P3"}));
  EXPECT_EQ(r->GetRecordCount(), 3);
  ASSERT_EQ(AddPerson(*r, "Next", 5), 0);
  EXPECT_EQ(NamesInOrder(*r, names), (TNames{"Next", "P1", "P2", "P3"}));
  s.Close(r);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// With the folder watched, a lock looks at the kept-open files only after a name in the folder
// changed; without a watch every lock looks, and a connection still follows an index another
// process made again.
TEST_F(RelationLocalFolderTest, LocksLookAtTheFilesOnlyAfterTheFolderChangedUnlessUnwatched) {
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "watched" : "unwatched");
    SetFolderWatchEnabled(watched);
    TSession s(1, 1);
    auto* counting = new TCountingFileSystem();
    s.Services.SetOSFileSystem(counting);
    TVmxRelation* r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    const int names = int(r->FindIndexByName("Names.ind"));
    ASSERT_GT(names, 0);
    auto looksAtLock = [&] {
      const int before = counting->Looks;
      EXPECT_EQ(r->LockWrite(), 0);
      r->UnlockWrite();
      return counting->Looks - before;
    };
    looksAtLock();
    EXPECT_EQ(looksAtLock() == 0, watched);
    EXPECT_EQ(looksAtLock() == 0, watched);
    std::ofstream(Dir + "other.txt") << "x";
    EXPECT_GT(looksAtLock(), 0);
    EXPECT_EQ(looksAtLock() == 0, watched);
    TNames expected = NamesInOrder(*r, names);
    MakeNameIndexAgain(watched ? "320" : "321");
    expected.push_back("Rebuilt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesInOrder(*r, names), expected);
    ASSERT_EQ(AddPerson(*r, "After", 2), 0);
    expected.insert(expected.begin(), "After");
    EXPECT_EQ(NamesInOrder(*r, names), expected);
    s.Close(r);
    EXPECT_EQ(CheckTableIntegrity(Path), "");
    fs::remove(Dir + "other.txt");
  }
  SetFolderWatchEnabled(true);
}

}  // namespace

// A write killed after any of its changes of the table's files (the lock file's are left out: how
// often it is written depends on the locker thread's timing), with a connection open in this
// process all along: its next lock, read or write, finds the dead writer's journal and rolls the
// write back (or finds the write complete) before it reads anything, so its walk in name order
// shows either the table before the write or the table after it; then the files are consistent,
// notes included. One case per kind of write: each kill costs a helper process, so the kinds run
// in different shards.
struct TKilledWriteCase {
  const char* Op;
  std::vector<std::string> After;  // names in name order once the write is complete
};

class RelationKilledWriteTest : public RelationProcessTest,
                                public ::testing::WithParamInterface<TKilledWriteCase> {};

TEST_P(RelationKilledWriteTest, AWriteKilledAtAnyFileChangeIsUndoneBeforeAnybodyReads) {
  const TKilledWriteCase& C = GetParam();
  const std::vector<std::string> Before{"P1", "P2", "P3", "P4", "P5"};
  AddPeople(5);
  {
    // Every person gets a note, so that posts and deletes have chains to give up.
    TSession s(1, 1);
    TVmxRelation* r = s.Open(Path);
    for (Integer n = 1; n <= 5; ++n) {
      ASSERT_EQ(r->GoToRecord(n), 0);
      const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
      ASSERT_EQ(r->WriteMemo(nullptr, 4, std::string(300, char('a' + n))), 0);
      bool kc = false;
      ASSERT_EQ(r->PostRecord(old.data(), kc, 0, true, true, false), 0);
    }
    s.Close(r);
  }
  KeepFolder();
  RestoreFolder();
  int Changes = 0;
  {
    THelperProcess h({"write", Path, C.Op, "0", "300"});
    const std::string Line = h.Line();
    ASSERT_EQ(Line.rfind("changes ", 0), 0u) << Line;
    Changes = std::stoi(Line.substr(8));
    EXPECT_EQ(h.Line(), "");  // no error
    ASSERT_EQ(h.Wait(), 0);
  }
  {
    TSession s(1, 1);
    TVmxRelation* r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(NamesInOrder(*r, r->IndexCount), C.After) << C.Op << " run to its end";
    s.Close(r);
  }
  ASSERT_GT(Changes, 3) << C.Op;
  for (int K = 1; K <= Changes; ++K) {
    SCOPED_TRACE(std::string(C.Op) + " killed after file change " + std::to_string(K));
    RestoreFolder();
    TSession s(1, 1);
    TVmxRelation* r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(NamesInOrder(*r, r->IndexCount), Before);
    {
      THelperProcess h({"write", Path, C.Op, std::to_string(K), "301"});
      EXPECT_EQ(h.Wait(), KilledAtFileChangeExitCode);
    }
    if (K % 2 == 0) {
      // Every other time the next lock is a write lock taken without the long wait (as a delete
      // of marked records or emptying the table takes it): the dead write is undone just as well.
      ASSERT_TRUE(r->TryLockWrite());
      EXPECT_FALSE(fs::exists(Dir + "People.tra"));
      r->UnlockWrite();
    }
    const std::vector<std::string> Seen = NamesInOrder(*r, r->IndexCount);
    EXPECT_TRUE(Seen == Before || Seen == C.After) << ::testing::PrintToString(Seen);
    EXPECT_FALSE(fs::exists(Dir + "People.tra"));
    s.Close(r);
    EXPECT_EQ(CheckTableIntegrity(Path), "");
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, RelationKilledWriteTest,
                         ::testing::Values(TKilledWriteCase{"append", {"New", "P1", "P2", "P3", "P4", "P5"}},
                                           TKilledWriteCase{"post", {"P1", "P3", "P4", "P5", "Renamed"}},
                                           TKilledWriteCase{"delete", {"P1", "P3", "P4", "P5"}}),
                         [](const ::testing::TestParamInfo<TKilledWriteCase>& I) { return std::string(I.param.Op); });

// A post that changes only a field no index holds stores its record in one write, without a
// journal; another write under the same write lock (here an append) makes the journal first, with
// that record's old image. Killed at any file change, each write is whole: the next connection
// sees the table before, with the post alone, or with both, never a journal, and consistent files,
// in a local folder and in a network folder (where the killed writer's write lock, found dead,
// moves the change counter, so that a connection open before reads the record again). One case
// per write and kind of folder, so that the kills of each run in a shard of their own.
struct TWholeWriteCase {
  const char* Op;
  bool Network;
};

class RelationWholeWriteTest : public RelationLocalFolderTest,
                               public ::testing::WithParamInterface<TWholeWriteCase> {};

TEST_P(RelationWholeWriteTest, ARecordStoredWithoutAJournalAndTheWritesAfterItAreWholeAtEveryKill) {
  // Every person as "name dept" in name order.
  auto People = [](TVmxRelation& R) {
    std::vector<std::string> all;
    for (Integer n = 1; n <= R.GetRecordCount(); ++n) {
      if (R.GoToRecord(n) != 0) all.push_back("<record " + std::to_string(n) + ">");
      else all.push_back(NameOf(R) + " " + std::to_string(DeptOf(R)));
    }
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> Before{"P1 1", "P2 2", "P3 3", "P4 4", "P5 5"};
  const std::vector<std::string> PostOnly{"P1 1", "P2 77", "P3 3", "P4 4", "P5 5"};
  const std::vector<std::string> Both{"New 9", "P1 1", "P2 77", "P3 3", "P4 4", "P5 5"};
  const char* Op = GetParam().Op;
  const bool Network = GetParam().Network;
  // What a kill may leave; the last: the write done.
  const std::vector<std::vector<std::string>> Kept =
      std::string(Op) == "dept" ? std::vector<std::vector<std::string>>{Before, PostOnly}
                                : std::vector<std::vector<std::string>>{Before, PostOnly, Both};
  AddPeople(5);
  KeepFolder();
  // On a network folder too: the record lies within one request of the client to the server.
  SCOPED_TRACE(std::string(Op) + (Network ? " on a network folder" : " on a local folder"));
  TreatAsNetworkFolder(Network ? Dir : "");
  RestoreFolder();
  int Changes = 0;
  {
    THelperProcess h({"write", Path, Op, "0", "310"});
    const std::string Line = h.Line();
    ASSERT_EQ(Line.rfind("changes ", 0), 0u) << Line;
    Changes = std::stoi(Line.substr(8));
    EXPECT_EQ(h.Line(), "");  // no error
    ASSERT_EQ(h.Wait(), 0);
  }
  EXPECT_FALSE(fs::exists(Dir + "People.tra"));
  {
    TSession s(1, 1);
    TVmxRelation* r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(People(*r), Kept.back());
    s.Close(r);
  }
  for (int K = 1; K <= Changes; ++K) {
    SCOPED_TRACE("killed after file change " + std::to_string(K));
    RestoreFolder();
    TSession s(1, 1);
    TVmxRelation* r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    {
      THelperProcess h({"write", Path, Op, std::to_string(K), "311"});
      EXPECT_EQ(h.Wait(), KilledAtFileChangeExitCode);
    }
    // The post alone makes no journal. A journal left with its head holds the stored record's
    // old image too: its rollback takes the post back with the append.
    const Int64 Left = fs::exists(Dir + "People.tra") ? Int64(fs::file_size(Dir + "People.tra")) : -1;
    if (Kept.size() == 2) {
      EXPECT_EQ(Left, -1);
    }
    const std::vector<std::string> Seen = People(*r);
    EXPECT_NE(std::find(Kept.begin(), Kept.end(), Seen), Kept.end()) << ::testing::PrintToString(Seen);
    if (Left >= 4) {
      EXPECT_EQ(Seen, Before) << "journal of " << Left << " bytes";
    }
    EXPECT_EQ(NamesInOrder(*r, r->IndexCount).size(), Seen.size());
    EXPECT_FALSE(fs::exists(Dir + "People.tra"));
    s.Close(r);
    EXPECT_EQ(CheckTableIntegrity(Path), "");
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, RelationWholeWriteTest,
                         ::testing::Values(TWholeWriteCase{"dept", false}, TWholeWriteCase{"dept+append", false},
                                           TWholeWriteCase{"dept", true}, TWholeWriteCase{"dept+append", true}),
                         [](const ::testing::TestParamInfo<TWholeWriteCase>& I) {
                           return std::string(std::string(I.param.Op) == "dept" ? "dept" : "dept_append") +
                                  (I.param.Network ? "_network" : "_local");
                         });

// A connection whose sweep finds a dead one while a live connection writes in a transaction tries
// to roll that journal back; the short wait for the write lock can end with the writer's commit,
// the journal gone. The release of that lock steps the change counter and notes it as seen: the
// connection must have followed the writer's changes before, or its next write puts the index
// pages it kept from before over the writer's keys.
TEST_F(RelationProcessTest, ARollbackThatFindsTheJournalGoneStillFollowsTheWritersChanges) {
  TSession sa(2, 11), sb(3, 12);
  TVmxRelation* a = sa.Open(Path);
  TVmxRelation* b = sb.Open(Path);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(AddPerson(*a, "A" + std::to_string(i), 1), 0);
  ASSERT_EQ(NamesInOrder(*a, 1).size(), 5u);  // the index as it is now, kept by a
  ASSERT_EQ(b->StartTransaction(), 0);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(AddPerson(*b, "B" + std::to_string(100 + i), 2), 0);
  {
    // A connection that dies waiting for the write lock: the next sweep finds it dead.
    THelperProcess waiter({"hang", Path, "13"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    waiter.KillHard();
  }
  std::thread commit([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    b->CommitTransaction();
  });
  a->LockFile->NetUsers();  // sweeps, and tries the rollback
  commit.join();
  EXPECT_EQ(AddPerson(*a, "Late", 3), 0);
  EXPECT_EQ(NamesInOrder(*a, 1).size(), 66u);
  sa.Close(a);
  sb.Close(b);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// A number this connection drew is given back (its append was cancelled) only while nobody drew
// one after it: when another process drew the next number meanwhile, and this connection followed
// that change before giving its number back, the next number drawn here is still a new one.
TEST_F(RelationProcessTest, ANumberIsGivenBackOnlyWhileNobodyDrewOneAfterIt) {
  AddPeople(2);
  TSession s(1, 1);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  r->DataFile->ClearRecord();
  r->DrawAutoIncValue();
  const Integer mine = r->CurrentAutoIncValue();
  {
    THelperProcess h({"append", Path, "1", "350"});
    EXPECT_EQ(h.Line(), "done 0");
    EXPECT_EQ(h.Wait(), 0);
  }
  ASSERT_EQ(r->LockRead(), 0);  // follows the other process's append
  r->UnlockRead();
  r->ReleaseAutoIncValue();
  std::set<Integer> ids;
  for (Integer n = 1; n <= r->GetRecordCount(); ++n) {
    ASSERT_EQ(r->GoToRecord(n), 0);
    ids.insert(r->CurrentAutoIncValue());
  }
  EXPECT_TRUE(ids.contains(mine + 1));  // the other process's number
  ASSERT_EQ(AddPerson(*r, "Later", 1), 0);
  EXPECT_FALSE(ids.contains(r->CurrentAutoIncValue()));
  s.Close(r);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// The auto-increment number of the person Name in R (-1 when nobody has that name).
static Integer NumberOf(TVmxRelation& R, const std::string& Name) {
  for (Integer n = 1; n <= R.GetRecordCount(); ++n) {
    EXPECT_EQ(R.GoToRecord(n), 0);
    if (NameOf(R) == Name) return R.CurrentAutoIncValue();
  }
  return Integer(-1);
}

// On a network folder, during a status change (releases held, the table read first, so that the
// draw takes the write lock along), the auto-increment resource let go of after the draw stays
// until the row's write was flushed: the table file is synced once, for the number and the row
// together, never after the resource went back. Another process that draws right after the change
// gets the next number: the one after this connection's, or this connection's own when its append
// was cancelled and the number given back. Neither waits for a resource left held.
TEST_F(RelationProcessTest, OnANetworkFolderAStatusChangesNumberIsSyncedWithItsRowAndDrawnNextElsewhere) {
  const testsupport::TNetworkFolderScope network(Dir);
  AddPeople(2);
  NoLockerThread = false;
  TSession s(1, 1);
  TVmxRelation* r = s.NewRelation(Path);
  r->Rights |= 0x0200;
  ASSERT_EQ(r->Open(), 0);
  ASSERT_TRUE(r->FolderIsRemote());
  auto numberOf = [&](const std::string& Name) { return NumberOf(*r, Name); };
  int id = 360;
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "append cancelled" : "appended");
    TVmxLockFile2::HoldReleases();
    ASSERT_EQ(r->LockRead(), 0);  // the lookup before the change
    r->UnlockRead();
    r->DataFile->ClearRecord();
    CountFileCalls(true);
    r->DrawAutoIncValue();
    const Integer mine = r->CurrentAutoIncValue();
    const UInt64 syncsAfterDraw = FileCallsCounted(TFileCall::Sync);
    if (cancelled) {
      r->ReleaseAutoIncValue();
    } else {
      SetPerson(*r, "Mine", 1);
      ASSERT_EQ(r->AppendRecord(true, 0), 0);
    }
    const UInt64 syncs = FileCallsCounted(TFileCall::Sync);
    CountFileCalls(false);
    EXPECT_EQ(syncsAfterDraw, 0u);
    // Cancelled: the table file alone. Appended: the table file and each of its index files.
    UInt64 files = 1;
    for (int i = r->FirstIndex(); i <= r->IndexCount; ++i)
      if (r->Indexes[std::size_t(i)] != nullptr && r->Indexes[std::size_t(i)]->Opened) ++files;
    EXPECT_EQ(syncs, cancelled ? 1u : files);
    TVmxLockFile2::EndHoldReleases();
    TVmxLockFile2::ReleaseAllPending();
    {
      THelperProcess h({"append", Path, "1", std::to_string(++id)});
      EXPECT_EQ(h.Line(), "done 0");
      EXPECT_EQ(h.Wait(), 0);
    }
    ASSERT_EQ(r->LockRead(), 0);
    if (!cancelled) {
      EXPECT_EQ(numberOf("Mine"), mine);
    }
    EXPECT_EQ(numberOf("P" + std::to_string(id) + "-0"), cancelled ? mine : mine + 1);
    r->UnlockRead();
  }
  s.Close(r);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// On a folder taken for a network folder, a status change that will write the history asks for the
// history's first lock as the lock before a write with a number drawn: its lookup reads under the
// write lock, taken with the number's resource in the first visit of the lock file, and the draw
// and the append that follow make no visit of their own. Another process sees the table written
// only under the write lock and the resource held from that first visit to the release, draws the
// next number afterwards, and a lookup made while another connection reads the table takes the
// read lock as before. A process killed in its lookup leaves both to the protocol's sweep.
TEST_F(RelationProcessTest, OnANetworkFolderAHistoryLookupBeforeAWriteHoldsTheWriteLockAndTheNumber) {
  const testsupport::TNetworkFolderScope network(Dir);
  // The checks run another process while releases are held: the hold must outlast it.
  const TLongReleaseHold longHold;
  AddPeople(2);
  NoLockerThread = false;
  // The header as another process reads it from the file: "lock <L> resource <R>", and the counter.
  int counter = 0;
  auto peek = [&] {
    THelperProcess h({"peek", Path, "9"});
    const std::string line = h.Line();
    EXPECT_EQ(h.Wait(), 0);
    const std::size_t at = line.find(" counter ");
    if (at == std::string::npos) return line;
    counter = std::atoi(line.c_str() + at + 9);
    return line.substr(0, at);
  };
  TSession s(1, 1);
  TVmxRelation* r = s.NewRelation(Path);
  r->Rights |= 0x0200;
  ASSERT_EQ(r->Open(), 0);
  ASSERT_TRUE(r->FolderIsRemote());
  auto numberOf = [&](const std::string& Name) { return NumberOf(*r, Name); };
  // This connection's pending releases carried out (the locker thread may be doing it just then):
  // its next lock is taken afresh, and nothing of it keeps another process's lock away.
  auto settle = [&] {
    TVmxLockFile2::ReleaseAllPending();
    testsupport::PollUntil([&] { return r->LockFile->TableLockState() == 0; }, testsupport::WaitLimit(), std::chrono::milliseconds(5));
    ASSERT_EQ(r->LockFile->TableLockState(), 0);
  };
  settle();  // the open's read lock
  {
    SCOPED_TRACE("the table free");
    EXPECT_EQ(peek(), "lock 0 resource 0");
    TVmxLockFile2::HoldReleases();
    TVmxLockFile2::WriteFirstDuringHold(Path, true);
    ASSERT_EQ(r->LockRead(), 0);  // the lookup
    r->UnlockRead();
    EXPECT_EQ(peek(), "lock -1 resource 1");
    r->DataFile->ClearRecord();
    CountFileCalls(true);
    r->DrawAutoIncValue();
    const UInt64 drawLocks = FileCallsCounted(TFileCall::Lock);
    CountFileCalls(false);
    EXPECT_EQ(drawLocks, 0u);  // no visit of the lock file
    const Integer mine = r->CurrentAutoIncValue();
    SetPerson(*r, "Mine", 1);
    ASSERT_EQ(r->AppendRecord(true, 0), 0);
    EXPECT_EQ(peek(), "lock -1 resource 1");
    const int whileHeld = counter;
    TVmxLockFile2::EndHoldReleases();
    TVmxLockFile2::ReleaseAllPending();
    EXPECT_EQ(peek(), "lock 0 resource 0");
    EXPECT_EQ(counter, whileHeld + 1);
    {
      THelperProcess h({"append", Path, "1", "361"});
      EXPECT_EQ(h.Line(), "done 0");
      EXPECT_EQ(h.Wait(), 0);
    }
    ASSERT_EQ(r->LockRead(), 0);
    EXPECT_EQ(numberOf("Mine"), mine);
    EXPECT_EQ(numberOf("P361-0"), mine + 1);
    r->UnlockRead();
    settle();
  }
  {
    SCOPED_TRACE("no write after the lookup");
    peek();
    const int before = counter;
    TVmxLockFile2::HoldReleases();
    TVmxLockFile2::WriteFirstDuringHold(Path, false);
    ASSERT_EQ(r->LockRead(), 0);
    r->UnlockRead();
    EXPECT_EQ(peek(), "lock -1 resource 0");
    TVmxLockFile2::EndHoldReleases();
    TVmxLockFile2::ReleaseAllPending();
    // Nothing was written: nobody is made to read the table again.
    EXPECT_EQ(peek(), "lock 0 resource 0");
    EXPECT_EQ(counter, before);
    settle();
  }
  {
    SCOPED_TRACE("another connection reading");
    TSession other(1, 2);
    TVmxRelation* o = other.Open(Path);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->LockRead(), 0);
    TVmxLockFile2::HoldReleases();
    TVmxLockFile2::WriteFirstDuringHold(Path, true);
    ASSERT_EQ(r->LockRead(), 0);
    r->UnlockRead();
    EXPECT_EQ(peek(), "lock 2 resource 0");
    TVmxLockFile2::EndHoldReleases();
    TVmxLockFile2::ReleaseAllPending();
    o->UnlockRead();
    other.Close(o);
    settle();
  }
  {
    SCOPED_TRACE("killed in its lookup");
    THelperProcess h({"lookup", Path, "362"});
    ASSERT_EQ(h.Line(), "ready");
    EXPECT_EQ(peek(), "lock -1 resource 1");
    h.KillHard();
    r->DataFile->ClearRecord();
    r->DrawAutoIncValue();
    const Integer after = r->CurrentAutoIncValue();
    SetPerson(*r, "AfterKill", 1);
    ASSERT_EQ(r->AppendRecord(true, 0), 0);
    TVmxLockFile2::ReleaseAllPending();
    EXPECT_EQ(peek(), "lock 0 resource 0");
    ASSERT_EQ(r->LockRead(), 0);
    std::set<Integer> numbers;
    for (Integer n = 1; n <= r->GetRecordCount(); ++n) {
      ASSERT_EQ(r->GoToRecord(n), 0);
      EXPECT_TRUE(numbers.insert(r->CurrentAutoIncValue()).second) << NameOf(*r);
    }
    EXPECT_EQ(numberOf("AfterKill"), after);
    r->UnlockRead();
  }
  s.Close(r);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// On a folder taken for a network folder, with every write flushed (as the programs open their
// tables): a write keeps the table's files open and syncs each file it changed before the write
// lock goes, and every change another process makes is seen at this connection's next lock --
// records, notes read before (also one whose blocks the other process took from the free list
// and filled anew), the count -- without a look at whether the kept files were replaced, which
// nobody can do while this connection is registered. Once its registration was lost (the lock
// file's handle gone, so that another program took it for dead), an index made again meanwhile is
// found at the next lock, read and written to.
TEST_F(RelationProcessTest, OnANetworkFolderAnotherProcessesWritesAreSeenAtTheNextLock) {
  TreatAsNetworkFolder(Dir);
  TSession s(1, 1);
  int names = 0;
  TVmxRelation* r = OpenAfterPeople(s, 3, names);
  ASSERT_NE(r, nullptr);
  s.Close(r);
  auto* counting = new TCountingFileSystem();
  s.Services.SetOSFileSystem(counting);
  r = s.NewRelation(Path);
  r->Rights |= 0x0200;
  ASSERT_EQ(r->Open(), 0);
  EXPECT_TRUE(r->FolderIsRemote());
  counting->Looks = 0;  // the registration's look at the lock file's own files
  auto noteOf = [&](Integer RecNo) {
    std::string text;
    EXPECT_EQ(r->GoToRecord(RecNo), 0);
    r->ReadMemo(nullptr, 4, false, 100000, text);
    return text;
  };
  auto helper = [&](const std::vector<std::string>& Args, const std::string& Answer) {
    THelperProcess h(Args);
    EXPECT_EQ(h.Line().substr(0, Answer.size()), Answer);
    EXPECT_EQ(h.Wait(), 0);
  };
  // An own write: synced, the files kept open.
  const Cardinal opened = r->DataFile->Stream()->OpenCount();
  CountFileCalls(true);
  ASSERT_EQ(AddPerson(*r, "Own", 1), 0);
  EXPECT_GE(FileCallsCounted(TFileCall::Sync), 2u);  // the table file and the name index at least
  CountFileCalls(false);
  EXPECT_EQ(r->DataFile->Stream()->OpenCount(), opened);

  struct TCase {
    std::vector<std::string> Args;
    std::string Answer;
    Integer RecNo;        // the record whose note is read after
    std::string Note;     // and what it must be
  };
  const std::vector<TCase> cases = {
      {{"note", Path, "2", "first", "330"}, "done 0", 2, "first"},
      {{"note", Path, "2", "second", "331"}, "done 0", 2, "second"},
      // Takes the block "first" was in (read and kept here) from the free list.
      {{"note", Path, "2", "third", "332"}, "done 0", 2, "third"},
      {{"write", Path, "post", "0", "333"}, "changes ", 2, std::string(700, 'r')},
      {{"write", Path, "append", "0", "334"}, "changes ", 5, std::string(600, 'n')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[2]);
    noteOf(2);
    helper(c.Args, c.Answer);
    EXPECT_EQ(noteOf(c.RecNo), c.Note);
  }
  EXPECT_EQ(r->GetRecordCount(), 5);
  EXPECT_EQ(NamesInOrder(*r, names), (TNames{"New", "Own", "P1", "P3", "Renamed"}));
  EXPECT_EQ(counting->Looks, 0);
  // The number the other process drew for its append is known here: the next is the one after it.
  Integer highest = 0;
  for (Integer n = 1; n <= r->GetRecordCount(); ++n) {
    ASSERT_EQ(r->GoToRecord(n), 0);
    highest = std::max(highest, r->CurrentAutoIncValue());
  }
  EXPECT_EQ(r->DataFile->CurrentNextAutoInc(), highest + 1);
  // The lock file's handle is lost: the other program's index repair finds nobody live on the
  // table, deletes the index file and makes it again. This connection registers again at its next
  // lock, and reads and writes the new file.
  TNames expected = NamesInOrder(*r, names);
  testsupport::PollUntil([&] { return r->LockFile->TableLockState() == 0; }, testsupport::WaitLimit(), std::chrono::milliseconds(5));
  ASSERT_EQ(r->LockFile->TableLockState(), 0);  // the deferred release was carried out
  r->LockFile->LockStream()->CloseFile();
  MakeNameIndexAgain("335");
  expected.push_back("Rebuilt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesInOrder(*r, names), expected);
  EXPECT_GT(counting->Looks, 0);
  ASSERT_EQ(AddPerson(*r, "After", 2), 0);
  expected.insert(expected.begin(), "After");
  EXPECT_EQ(NamesInOrder(*r, names), expected);
  s.Close(r);
  TreatAsNetworkFolder("");
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// On a network folder an append under the write lock takes the table's record count from the lock
// file when that shows no change left to follow. Another process appends (also as a status change
// does: the table read first, its releases held, the write lock taken with the number's draw) or
// deletes, runs to its end or is killed after any of its file changes (its write rolled back at
// this connection's next lock); this connection, kept open, then appends, straight away or after
// reading the table first: its record comes after those the table holds, the other process's
// finished append is there, every other record stays, the table stays whole. One case per kind of
// the other process's write, each from a table of four people and a connection of its own, so that
// the kills of each run in a shard of their own.
class RelationNetworkAppendTest : public RelationProcessTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RelationNetworkAppendTest, OnANetworkFolderAnAppendAfterAnotherProcesssWriteOrKilledWriteKeepsEveryRecord) {
  const char* Op = GetParam();
  const char* Before = std::getenv("INOUT_NETWORK_FOLDER");
  const std::string Saved = Before != nullptr ? Before : "";
  TreatAsNetworkFolder(Dir);
  AddPeople(4);
  NoLockerThread = false;  // read locks given up a moment after use, as the programs run
  TSession s(1, 1);
  TVmxRelation* r = s.NewRelation(Path);
  r->Rights |= 0x0200;
  ASSERT_EQ(r->Open(), 0);
  ASSERT_TRUE(r->FolderIsRemote());
  const int names = int(r->FindIndexByName("Names.ind"));
  ASSERT_GT(names, 0);
  int id = 400, own = 0;
  // Kill 0 runs the write to its end and tells how many file changes it makes.
  int changes = 0;
  for (int kill = 0; kill <= changes; ++kill) {
    SCOPED_TRACE(std::string(Op) + " killed after file change " + std::to_string(kill));
    TNames held = NamesInOrder(*r, names);
    const auto added = std::count(held.begin(), held.end(), "New");
    bool finished = false;
    {
      THelperProcess h({"write", Path, Op, std::to_string(kill), std::to_string(++id)});
      if (kill == 0) {
        const std::string line = h.Line();
        ASSERT_EQ(line.rfind("changes ", 0), 0u) << line;
        changes = std::stoi(line.substr(8));
        ASSERT_GT(changes, 2) << Op;
      }
      // Killed after its last change, or not at all should a later write make fewer changes than
      // the first, it ran to its end.
      const int code = h.Wait();
      EXPECT_TRUE(code == 0 || (kill > 0 && code == KilledAtFileChangeExitCode)) << code;
      finished = code == 0;
    }
    if (kill % 2 == 1) held = NamesInOrder(*r, names);
    const std::string mine = "Own" + std::to_string(++own);
    ASSERT_EQ(AddPerson(*r, mine, own), 0);
    const TNames seen = NamesInOrder(*r, names);
    ASSERT_EQ(std::count(seen.begin(), seen.end(), mine), 1) << ::testing::PrintToString(seen);
    EXPECT_EQ(r->GetRecordCount(), Integer(seen.size()));
    if (finished && std::string(Op) != "delete") {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), "New"), added + 1);
    }
    // Every record held before is still there, but the one the other process deleted.
    std::map<std::string, int> missing;
    for (const std::string& n : held) ++missing[n];
    for (const std::string& n : seen) --missing[n];
    int lost = 0;
    for (const auto& m : missing) lost += std::max(m.second, 0);
    EXPECT_LE(lost, std::string(Op) == "delete" && kill % 2 == 0 ? 1 : 0)
        << ::testing::PrintToString(held) << " then " << ::testing::PrintToString(seen);
    EXPECT_FALSE(fs::exists(Dir + "People.tra"));
    if (HasFailure()) break;
  }
  s.Close(r);
  TreatAsNetworkFolder(Saved);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

INSTANTIATE_TEST_SUITE_P(Writes, RelationNetworkAppendTest, ::testing::Values("append", "heldappend", "delete"),
                         [](const ::testing::TestParamInfo<const char*>& I) { return std::string(I.param); });

// Opening on a network folder beside other programs, live and dead: the registration reads the
// lock file once and takes a free slot, never a live one; the journal of a writer killed mid-write
// is rolled back at open, and that of one killed later at the next lock; what another process
// writes is seen at the next lock, by a connection opened before it and by one opened beside a
// live one.
TEST_F(RelationProcessTest, OnANetworkFolderAConnectionOpenedBesideLiveAndDeadOnesSeesTheirWrites) {
  AddPeople(3);
  TreatAsNetworkFolder(Dir);
  NoLockerThread = false;
  {
    THelperProcess h({"hang", Path, "340"});
    ASSERT_EQ(h.Line(), "ready");
    h.KillHard();
  }
  ASSERT_TRUE(fs::exists(Dir + "People.tra"));
  TSession s(1, 1);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->FolderIsRemote());
  EXPECT_FALSE(fs::exists(Dir + "People.tra"));
  const int names = int(r->FindIndexByName("Names.ind"));
  ASSERT_GT(names, 0);
  EXPECT_EQ(NamesInOrder(*r, names), (TNames{"P1", "P2", "P3"}));
  auto helper = [&](const std::vector<std::string>& Args, const std::string& Answer) {
    THelperProcess h(Args);
    EXPECT_EQ(h.Line().substr(0, Answer.size()), Answer);
    EXPECT_EQ(h.Wait(), 0);
  };
  auto noteOf = [&](TVmxRelation& R, Integer RecNo) {
    std::string text;
    EXPECT_EQ(R.GoToRecord(RecNo), 0);
    R.ReadMemo(nullptr, 4, false, 100000, text);
    return text;
  };
  helper({"write", Path, "post", "0", "341"}, "changes ");
  EXPECT_EQ(NamesInOrder(*r, names), (TNames{"P1", "P3", "Renamed"}));
  EXPECT_EQ(noteOf(*r, 2), std::string(700, 'r'));
  // A second connection of this process registers beside the first, which stays live.
  TSession s2(1, 2);
  TVmxRelation* r2 = s2.Open(Path);
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(NamesInOrder(*r2, names), (TNames{"P1", "P3", "Renamed"}));
  helper({"note", Path, "2", "later", "342"}, "done 0");
  EXPECT_EQ(noteOf(*r, 2), "later");
  EXPECT_EQ(noteOf(*r2, 2), "later");
  helper({"write", Path, "append", "0", "343"}, "changes ");
  EXPECT_EQ(NamesInOrder(*r2, names), (TNames{"New", "P1", "P3", "Renamed"}));
  EXPECT_EQ(NamesInOrder(*r, names), (TNames{"New", "P1", "P3", "Renamed"}));
  ASSERT_EQ(AddPerson(*r2, "Own", 4), 0);
  const TNames all{"New", "Own", "P1", "P3", "Renamed"};
  EXPECT_EQ(NamesInOrder(*r, names), all);
  // Locks with nothing changed between them look for no journal; a writer killed half-way while
  // both connections keep the table open is found at the next lock all the same, and undone.
  EXPECT_EQ(NamesInOrder(*r, names), all);
  {
    THelperProcess h({"hang", Path, "344"});
    ASSERT_EQ(h.Line(), "ready");
    h.KillHard();
  }
  ASSERT_TRUE(fs::exists(Dir + "People.tra"));
  EXPECT_EQ(NamesInOrder(*r, names), all);
  EXPECT_FALSE(fs::exists(Dir + "People.tra"));
  EXPECT_EQ(NamesInOrder(*r2, names), all);
  s2.Close(r2);
  s.Close(r);
  TreatAsNetworkFolder("");
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// On a network folder the size of a table, note or index file is taken from its open while this
// connection's lock keeps every writer away. An index first used after another process made it and
// the table file grow is read whole; a table file cut short by hand before an open is still caught
// by that open, which puts its record count right.
TEST_F(RelationProcessTest, OnANetworkFolderFilesGrownOrCutBeforeTheirOpenAreSizedAsTheyAre) {
  AddPeople(3);
  TreatAsNetworkFolder(Dir);
  NoLockerThread = false;
  TSession s(1, 1);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->FolderIsRemote());
  testsupport::PollUntil([&] { return r->LockFile->TableLockState() == 0; }, testsupport::WaitLimit(), std::chrono::milliseconds(5));
  ASSERT_EQ(r->LockFile->TableLockState(), 0);  // the open's read lock was given up
  {
    THelperProcess h({"append", Path, "300", "350"});
    EXPECT_EQ(h.Line(), "done 0");
    EXPECT_EQ(h.Wait(), 0);
  }
  const int names = int(r->FindIndexByName("Names.ind"));
  ASSERT_GT(names, 0);
  EXPECT_EQ(NamesInOrder(*r, names).size(), 303u);
  s.Close(r);

  fs::resize_file(Path, fs::file_size(Path) - 10);  // into the last record
  SmallInt res = 0;
  r = s.Open(Path, &res);
  ASSERT_NE(r, nullptr) << res;
  EXPECT_EQ(r->GetRecordCount(), 302);
  s.Close(r);
  TreatAsNetworkFolder("");
}

// On a network folder every connection opens the table's files sharing them with the others; a
// program that takes the folder for a local one opens them for itself alone. Whichever came first
// keeps the other out while it has the table open; another process's write made while this one
// had the table open is read once it is back.
TEST_F(RelationProcessTest, OnANetworkFolderAnOpenTableAndAProgramHoldingItAloneKeepEachOtherOut) {
  AddPeople(3);
  TreatAsNetworkFolder(Dir);
  TSession s(1, 1);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->FolderIsRemote());
  {
    THelperProcess alone({"hold", Path, "360"});
    EXPECT_EQ(alone.Line().substr(0, 5), "open ");
    EXPECT_NE(alone.Wait(), 0);
  }
  {
    THelperProcess h({"append", Path, "2", "361"});
    EXPECT_EQ(h.Line(), "done 0");
    EXPECT_EQ(h.Wait(), 0);
  }
  const int names = int(r->FindIndexByName("Names.ind"));
  ASSERT_GT(names, 0);
  EXPECT_EQ(NamesInOrder(*r, names), (TNames{"P1", "P2", "P3", "P361-0", "P361-1"}));
  s.Close(r);
  {
    THelperProcess alone({"hold", Path, "362"});
    ASSERT_EQ(alone.Line(), "ready");
    SmallInt res = 0;
    EXPECT_EQ(s.Open(Path, &res), nullptr);
    EXPECT_NE(res, 0);
    alone.KillHard();
  }
  r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetRecordCount(), 5);
  s.Close(r);
  TreatAsNetworkFolder("");
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// A table's note file is opened at its first use. On a network folder a connection that has not
// used it yet keeps a program that wants the table alone out all the same, reads the notes another
// process wrote meanwhile, and writes a note of its own as its first use without touching theirs.
TEST_F(RelationProcessTest, OnANetworkFolderTheNoteFileOpenedAtItsFirstUseHoldsEveryonesNotes) {
  AddPeople(3);
  TreatAsNetworkFolder(Dir);
  auto helper = [&](const std::vector<std::string>& Args, const std::string& Answer) {
    THelperProcess h(Args);
    EXPECT_EQ(h.Line().substr(0, Answer.size()), Answer);
    EXPECT_EQ(h.Wait() == 0, Answer != "open ");
  };
  for (const bool writeFirst : {false, true}) {
    SCOPED_TRACE(writeFirst ? "first use a write" : "first use a read");
    TSession s(1, 1);
    TVmxRelation* r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->MemoFile->IsOpen());
    EXPECT_FALSE(r->MemoFile->Stream()->IsOpen());
    helper({"hold", Path, "370"}, "open ");  // refused
    helper({"note", Path, "2", writeFirst ? "theirs" : "other", "371"}, "done 0");
    auto noteOf = [&](Integer RecNo) {
      std::string text;
      EXPECT_EQ(r->GoToRecord(RecNo), 0);
      r->ReadMemo(nullptr, 4, false, 100000, text);
      return text;
    };
    if (writeFirst) {
      ASSERT_EQ(r->GoToRecord(3), 0);
      const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
      bool flag = false;
      ASSERT_EQ(r->WriteMemo(nullptr, 4, "mine"), 0);
      ASSERT_EQ(r->PostRecord(old.data(), flag, 0, true, true, false), 0);
      EXPECT_EQ(noteOf(3), "mine");
    }
    EXPECT_EQ(noteOf(2), writeFirst ? "theirs" : "other");
    EXPECT_TRUE(r->MemoFile->Stream()->IsOpen());
    helper({"note", Path, "1", "later", "372"}, "done 0");
    EXPECT_EQ(noteOf(1), "later");
    EXPECT_EQ(noteOf(3), writeFirst ? "mine" : "");
    s.Close(r);
  }
  TreatAsNetworkFolder("");
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// On a network folder a connection's lock asks nothing about its kept handles while it holds its
// registration, whatever another session of this process or another program wrote since (a
// session of this process cannot delete or rename a file that another one has open). An index
// that another program made again once nobody here was registered any more (this connection's
// lock file handle lost, the other session closed) is found at the next lock, read and written.
TEST_F(RelationProcessTest, OnANetworkFolderAnIndexMadeAgainAfterThisProcesssWritesIsFoundAtTheNextLock) {
  AddPeople(3);
  TreatAsNetworkFolder(Dir);
  TSession s(1, 1), s2(1, 2);
  auto* counting = new TCountingFileSystem();
  s.Services.SetOSFileSystem(counting);
  TVmxRelation* r = s.Open(Path);
  TVmxRelation* r2 = s2.Open(Path);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r2, nullptr);
  const int names = int(r->FindIndexByName("Names.ind"));
  ASSERT_GT(names, 0);
  TNames expected{"P1", "P2", "P3"};
  EXPECT_EQ(NamesInOrder(*r, names), expected);
  const auto handleLooksOfALock = [&] {
    const int before = counting->Looks;
    EXPECT_EQ(r->LockRead(), 0);
    r->UnlockRead();
    return counting->Looks - before;
  };
  const auto add = [&](TVmxRelation& R, const std::string& Name, Integer Id) {
    ASSERT_EQ(AddPerson(R, Name, Id), 0);
    expected.push_back(Name);
    std::sort(expected.begin(), expected.end());
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    add(*r2, "Beside" + std::to_string(round), 4 + round);
    EXPECT_EQ(handleLooksOfALock(), 0);
    EXPECT_EQ(NamesInOrder(*r, names), expected);
  }
  EXPECT_FALSE(DeleteFile(Dir + "Names.ind"));
  add(*r2, "Beside2", 6);
  {
    THelperProcess h({"append", Path, "1", "347"});
    EXPECT_EQ(h.Line(), "done 0");
    EXPECT_EQ(h.Wait(), 0);
  }
  expected.push_back("P347-0");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(handleLooksOfALock(), 0);
  EXPECT_EQ(NamesInOrder(*r, names), expected);
  s2.Close(r2);
  testsupport::PollUntil([&] { return r->LockFile->TableLockState() == 0; }, testsupport::WaitLimit(), std::chrono::milliseconds(5));
  ASSERT_EQ(r->LockFile->TableLockState(), 0);
  r->LockFile->LockStream()->CloseFile();
  MakeNameIndexAgain("346");
  expected.push_back("Rebuilt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesInOrder(*r, names), expected);
  add(*r, "After", 7);
  r2 = s2.Open(Path);
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(NamesInOrder(*r2, names), expected);
  add(*r2, "Last", 8);
  EXPECT_EQ(NamesInOrder(*r, names), expected);
  s2.Close(r2);
  s.Close(r);
  TreatAsNetworkFolder("");
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// On a network folder an index's header is read again only at the index's next use after another
// process's change. The other process appends (its keys split pages of the name index and of the
// numbers' index: both headers move); this connection then changes a field no index holds, renames
// a person (the name index only) or appends (every index), or changes the plain field and another
// connection of this process renames a person before this one uses the name index. An index the
// write leaves alone is not read, and its header is not written from what this connection held
// before the other's change; every index, used after, holds every record in order, and the table
// stays whole.
TEST_F(RelationProcessTest, OnANetworkFolderAnIndexLeftAloneByAWriteAfterAnotherProcesssChangeKeepsItsHeader) {
  AddPeople(3);
  TreatAsNetworkFolder(Dir);
  TSession s(1, 1), s2(1, 2);
  auto* reads = new TReadCountingFileSystem();
  s.Services.SetOSFileSystem(reads);
  TVmxRelation* r = s.Open(Path);
  TVmxRelation* r2 = s2.Open(Path);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r2, nullptr);
  ASSERT_TRUE(r->FolderIsRemote());
  const int names = int(r->FindIndexByName("Names.ind")), ids = r->FirstIndex();
  ASSERT_GT(names, ids);
  ASSERT_TRUE(r->IndexReady(ids, false));
  auto readsOf = [&](int Index) { return reads->ReadsOf(r->Indexes[std::size_t(Index)]->Tree()->Stream()); };
  std::size_t count = 3;
  auto everyIndexHoldsAll = [&] {
    for (int i : {names, ids}) {
      const TNames got = NamesInOrder(*r, i);
      EXPECT_EQ(got.size(), count) << i;
      if (i == names) {
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
      }
    }
  };
  everyIndexHoldsAll();
  enum TWrite { kPlainField, kName, kAppend, kPlainFieldThenBeside };
  for (TWrite w : {kPlainField, kName, kAppend, kPlainFieldThenBeside}) {
    SCOPED_TRACE(int(w));
    {
      THelperProcess h({"append", Path, "150", std::to_string(360 + int(w))});
      EXPECT_EQ(h.Line(), "done 0");
      EXPECT_EQ(h.Wait(), 0);
    }
    count += 150;
    ASSERT_EQ(r->GoToRecord(2), 0);
    const int namesRead = readsOf(names), idsRead = readsOf(ids);
    const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
    bool kc = false;
    switch (w) {
      case kPlainField:
      case kPlainFieldThenBeside:
        r->DataFile->SetColumnLongInt(r->RecordBuffer(), 3, 40 + count);
        ASSERT_EQ(r->PostRecord(old.data(), kc, 0, true, true, false), 0);
        EXPECT_EQ(readsOf(names), namesRead);
        if (w == kPlainFieldThenBeside) Rename(*r2, 3, "Beside");
        break;
      case kName:
        SetPerson(*r, "Renamed" + std::to_string(count), 5);
        ASSERT_EQ(r->PostRecord(old.data(), kc, 0, true, true, false), 0);
        EXPECT_GT(readsOf(names), namesRead);
        break;
      case kAppend:
        ASSERT_EQ(AddPerson(*r, "Own" + std::to_string(count), 6), 0);
        ++count;
        EXPECT_GT(readsOf(names), namesRead);
        EXPECT_GT(readsOf(ids), idsRead);
        break;
    }
    if (w != kAppend) {
      EXPECT_EQ(readsOf(ids), idsRead);
    }
    everyIndexHoldsAll();
  }
  const TNames got = NamesInOrder(*r, names);
  EXPECT_NE(std::find(got.begin(), got.end(), "Beside"), got.end());
  s2.Close(r2);
  s.Close(r);
  TreatAsNetworkFolder("");
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// An index's open brings its root in the transfer that reads its header, and a first search
// starts there without reading the file again. Another process's appends (300 of them split the
// root), or its append killed after one of its file changes, made between this connection's open
// of the index and its first search, are seen by that search as a connection opened afterwards
// sees them.
TEST_F(RelationProcessTest, OnANetworkFolderAnIndexsRootReadAtItsOpenGivesWayToAnotherProcesssWrite) {
  AddPeople(3);
  TreatAsNetworkFolder(Dir);
  NoLockerThread = false;
  const std::vector<std::vector<std::string>> writes = {
      {},  // nothing changed
      {"append", Path, "1", "371"},
      {"append", Path, "300", "372"},
      {"write", Path, "append", "2", "373"},
      {"write", Path, "append", "4", "374"},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.empty() ? "nothing" : w[0] + " " + w[2] + " " + w[3]);
    TSession s(1, 1);
    auto* reads = new TReadCountingFileSystem();
    s.Services.SetOSFileSystem(reads);
    TVmxRelation* r = s.NewRelation(Path);
    r->Rights |= 0x0200;
    ASSERT_EQ(r->Open(), 0);
    ASSERT_TRUE(r->FolderIsRemote());
    const int names = int(r->FindIndexByName("Names.ind"));
    ASSERT_GT(names, 0);
    ASSERT_TRUE(r->IndexReady(names, false));
    const TqzFileSystemStream* index = r->Indexes[std::size_t(names)]->Tree()->Stream();
    EXPECT_EQ(reads->ReadsOf(index), 1);
    if (!w.empty()) {
      THelperProcess h(w);
      const int code = h.Wait();
      EXPECT_TRUE(code == 0 || code == KilledAtFileChangeExitCode) << code;
    }
    const TNames seen = NamesInOrder(*r, names);
    if (w.empty()) {
      EXPECT_EQ(seen.size(), 3u);
      EXPECT_EQ(reads->ReadsOf(index), 1);  // the root, the only page, came with the header
    }
    s.Close(r);
    TSession after(1, 2);
    TVmxRelation* a = after.Open(Path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(seen, NamesInOrder(*a, int(a->FindIndexByName("Names.ind"))));
    after.Close(a);
    EXPECT_EQ(CheckTableIntegrity(Path), "");
  }
}

// Counts the questions whether a table's transaction journal is in the folder.
class TJournalLookCountingFileSystem : public TqzOSFileSystem {
 public:
  Integer LookUpSpelledName(const std::string& Name) override {
    if (Name.ends_with(".tra")) ++Looks;
    return TqzOSFileSystem::LookUpSpelledName(Name);
  }
  Integer LookUpNameInKnownFolder(const std::string& Name) override {
    if (Name.ends_with(".tra")) ++Looks;
    return TqzOSFileSystem::LookUpNameInKnownFolder(Name);
  }
  Integer WatchedSpelledName(const std::string& Name, bool Look) override {
    if (Name.ends_with(".tra")) ++Looks;
    return TqzOSFileSystem::WatchedSpelledName(Name, Look);
  }
  int Looks = 0;
};

// On a network folder a lock looks for a journal left by a dead writer only when the change
// counter moved by a step this process cannot vouch for: after writes of this process alone (each
// release said its journal was gone: this connection's own, another session's) the next lock asks
// nothing, and a writer of another process killed half-way is still found at the next lock of
// both sessions, and undone.
TEST_F(RelationProcessTest, OnANetworkFolderAWriterKilledAfterThisProcesssWritesIsFoundAtTheNextLock) {
  AddPeople(3);
  TreatAsNetworkFolder(Dir);
  TSession s(1, 1), s2(1, 2);
  auto* counting = new TJournalLookCountingFileSystem();
  s.Services.SetOSFileSystem(counting);
  TVmxRelation* r = s.Open(Path);
  TVmxRelation* r2 = s2.Open(Path);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r2, nullptr);
  const int names = int(r->FindIndexByName("Names.ind"));
  ASSERT_GT(names, 0);
  EXPECT_EQ(NamesInOrder(*r, names), (TNames{"P1", "P2", "P3"}));
  const auto journalLooksOfALock = [&] {
    const int before = counting->Looks;
    EXPECT_EQ(r->LockRead(), 0);
    r->UnlockRead();
    return counting->Looks - before;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(AddPerson(*r, "Own" + std::to_string(round), 4 + round), 0);
    EXPECT_EQ(journalLooksOfALock(), 0);
  }
  ASSERT_EQ(AddPerson(*r2, "Beside", 6), 0);
  EXPECT_EQ(journalLooksOfALock(), 0);
  const TNames all{"Beside", "Own0", "Own1", "P1", "P2", "P3"};
  EXPECT_EQ(NamesInOrder(*r, names), all);
  ASSERT_EQ(AddPerson(*r, "Own2", 7), 0);
  {
    THelperProcess h({"hang", Path, "345"});
    ASSERT_EQ(h.Line(), "ready");
    h.KillHard();
  }
  ASSERT_TRUE(fs::exists(Dir + "People.tra"));
  const TNames after{"Beside", "Own0", "Own1", "Own2", "P1", "P2", "P3"};
  EXPECT_EQ(NamesInOrder(*r, names), after);
  EXPECT_FALSE(fs::exists(Dir + "People.tra"));
  EXPECT_EQ(NamesInOrder(*r2, names), after);
  EXPECT_EQ(r->GetRecordCount(), 7);
  s2.Close(r2);
  s.Close(r);
  TreatAsNetworkFolder("");
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// Two sessions of this process: one replaces a note again and again (its new blocks taken from the
// free list, where the other's kept blocks were), the other reads the note after each replacement
// and finds it whole, the blocks the writer did not touch still kept.
TEST_F(RelationProcessTest, ANoteReplacedByAnotherSessionOfTheProcessIsReadAnew) {
  AddPeople(3);
  TSession a(1, 1), b(2, 2);
  TVmxRelation* ra = a.Open(Path);
  TVmxRelation* rb = b.Open(Path);
  ASSERT_NE(ra, nullptr);
  ASSERT_NE(rb, nullptr);
  for (const std::string& note : {std::string("first"), std::string("second"), std::string("third"),
                                   std::string(900, 'x'), std::string("fifth")}) {
    SCOPED_TRACE(note.substr(0, 10));
    ASSERT_EQ(ra->GoToRecord(2), 0);
    const std::vector<Byte> old(ra->RecordBuffer(), ra->RecordBuffer() + ra->DataFile->RecordSize);
    bool flag = false;
    ASSERT_EQ(ra->WriteMemo(nullptr, 4, note), 0);
    ASSERT_EQ(ra->PostRecord(old.data(), flag, 0, true, true, false), 0);
    std::string text;
    ASSERT_EQ(rb->GoToRecord(2), 0);
    rb->ReadMemo(nullptr, 4, false, 100000, text);
    EXPECT_EQ(text, note);
  }
  b.Close(rb);
  a.Close(ra);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}
