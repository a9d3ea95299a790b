#include "engine/storage/VmxRelation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/VmxDiskFull.h"
#include "framework/os/System.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FullDiskFileSystem.h"
#include "tests/support/IndexFileBytes.h"
#include "tests/support/RelationTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace reltest;

class RelationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NoLockerThread = true;
    InstallFieldListLanguage();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Dir = GetTempPath() + "h_rel_" + std::to_string(GetCurrentProcessId()) + "_" + info->name() + "/";
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Path = Dir + "People.dat";
  }
  void TearDown() override { fs::remove_all(Dir); }

  bool Exists(const std::string& Name) { return fs::exists(Dir + Name); }
  std::vector<Byte> Bytes(const std::string& Name) { return ReadFileBytes(Dir + Name); }
  void ExpectIntact() { EXPECT_EQ(CheckTableIntegrity(Path), ""); }
  // Writes Count into the record count of the table's header (a level-2 table: at byte 10).
  void SetHeaderCount(Integer Count) {
    std::fstream f(Path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(10);
    char c[4];
    for (int i = 0; i < 4; ++i) c[i] = char(Cardinal(Count) >> (8 * i));
    f.write(c, 4);
  }

  std::string Dir, Path;
};

// ---- Opening, creating, closing ------------------------------------------------------------------

TEST_F(RelationTest, SystemIndexesFollowTheStructure) {
  struct Case {
    bool AutoInc;
    std::vector<std::string> Files;
    int IndexCount;
  };
  const Case cases[] = {
      {true, {"T.inr", "T.id", "T.in1", "T.in2"}, 3},
      {false, {"T.in1", "T.in2"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.AutoInc);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    TSession s(1, 1);
    TVmxRelation* r = s.NewRelation(Dir + "T.dat");
    if (c.AutoInc) {
      ASSERT_EQ(r->DataFile->AddField("Id", vftAutoInc, 1, 0, "$Id", ""), 0);
    }
    ASSERT_EQ(r->DataFile->AddField("A", vftLink, 0, 0, "Other", ""), 0);
    ASSERT_EQ(r->DataFile->AddField("B", vftLink, 0, 0, "Other", ""), 0);
    if (c.AutoInc) {
      TVmxKeyDesc k;
      k.SetPart(1, 1, 4, vftAutoInc);
      r->DataFile->SetIndicationKey(k.Bytes);
    }
    ASSERT_EQ(r->CreateFiles(), 0);
    s.Close(r);
    for (const auto& f : c.Files) EXPECT_TRUE(Exists(f)) << f;
    r = s.Open(Dir + "T.dat");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->IndexCount, c.IndexCount);
    ASSERT_EQ(r->DataFile->IndexNames.size(), std::size_t(c.IndexCount));
    EXPECT_EQ(r->DataFile->IndexNames.back(), "T.in2");
    for (int i = r->FirstIndex(); i <= r->IndexCount; ++i) EXPECT_TRUE(r->IndexReady(i, false)) << i;
  }
}

TEST_F(RelationTest, OpenFailuresAreReportedAndLeaveNoLockFile) {
  // A missing table, in its folder or in a missing folder, on a local and a network folder (where
  // the open registers before it finds the table file missing): error 37, and no lock file or
  // journal left behind.
  const char* before = std::getenv("INOUT_NETWORK_FOLDER");
  const std::string saved = before != nullptr ? before : "";
  for (const bool network : {false, true}) {
    TreatAsNetworkFolder(network ? Dir : "");
    for (const std::string table : {"Missing.dat", "NoFolder/Missing.dat"}) {
      SCOPED_TRACE(table + (network ? ", network folder" : ", local folder"));
      TSession s(1, 1);
      SmallInt res = 0;
      EXPECT_EQ(s.Open(Dir + table, &res), nullptr);
      EXPECT_EQ(res, -37);
      EXPECT_EQ(s.Services.LastError, -37);
      EXPECT_FALSE(Exists("Missing.net"));
      EXPECT_FALSE(Exists("Missing.mov"));
      EXPECT_FALSE(Exists("NoFolder"));
    }
  }
  TreatAsNetworkFolder(saved);
  {
    TSession s(1, 1);
    ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  }
  TSession s(1, 0);  // no connection id
  SmallInt res = 0;
  EXPECT_EQ(s.Open(Path, &res), nullptr);
  EXPECT_EQ(res, -107);
  EXPECT_FALSE(Exists("People.net"));
}

// On a network folder a table's note file is opened at its first use when the open's listing of
// the folder shows it; one that is missing still refuses the open (error 31), on both folder
// kinds, and leaves no lock file behind.
TEST_F(RelationTest, ATableWhoseNoteFileIsMissingIsRefusedAtItsOpen) {
  {
    TSession s(1, 1);
    ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  }
  const std::string memo = Dir + "People.mmo";
  const char* before = std::getenv("INOUT_NETWORK_FOLDER");
  const std::string saved = before != nullptr ? before : "";
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "network folder" : "local folder");
    TreatAsNetworkFolder(network ? Dir : "");
    std::filesystem::rename(memo, memo + ".away");
    TSession s(1, 1);
    SmallInt res = 0;
    EXPECT_EQ(s.Open(Path, &res), nullptr);
    EXPECT_EQ(res, -31);
    EXPECT_FALSE(Exists("People.net"));
    std::filesystem::rename(memo + ".away", memo);
    TVmxRelation* r = s.Open(Path, &res);
    ASSERT_NE(r, nullptr) << res;
    EXPECT_EQ(AddPerson(*r, "Ann", 1), 0);
    s.Close(r);
  }
  TreatAsNetworkFolder(saved);
  ExpectIntact();
}

TEST_F(RelationTest, TablesWithoutLockFilesAreUsedExclusively) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  // Folders on the local list: read-only, exclusive, no lock files.
  a.Services.LocalPaths = Dir;
  TVmxRelation* r = a.Open(Path);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->IsReadOnly());
  EXPECT_FALSE(Exists("People.net"));
  EXPECT_FALSE(Exists("People.mov"));
  a.Close(r);
  // Lock files only for network folders, and this one is not: writable, exclusive.
  a.Services.LocalPaths.clear();
  r = a.NewRelation(Path);
  r->Rights = 0x010F;
  ASSERT_EQ(r->Open(), 0);
  EXPECT_FALSE(r->IsReadOnly());
  EXPECT_FALSE(Exists("People.net"));
  // Linux has no share modes of its own: the file layer's emulation keeps the second user out.
  SmallInt res = 0;
  EXPECT_EQ(b.Open(Path, &res), nullptr);
  EXPECT_NE(res, 0);
  EXPECT_EQ(AddPerson(*r, "Ann", 1), 0);
  a.Close(r);
  ExpectIntact();
}

// Rights $0200 makes each write reach the file server in a folder on a network drive: every file
// the write changed is synced before the write lock goes, through its open handle. In a local
// folder nothing is forced. Either way the files stay open, and another connection reads each
// change at once.
TEST_F(RelationTest, FlushAfterWriteSyncsTheWrittenFilesOnlyInNetworkFolders) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  for (const Byte remote : {Byte(2), Byte(1)}) {
    SCOPED_TRACE(int(remote));
    TVmxRelation* r = a.NewRelation(Path);
    r->Rights = 0x020F;
    ASSERT_EQ(r->Open(), 0);
    TVmxRelation* other = b.Open(Path);
    ASSERT_NE(other, nullptr);
    const Integer before = other->GetRecordCount();
    r->FolderRemote = remote;
    const Cardinal opened = r->DataFile->Stream()->OpenCount();
    CountFileCalls(true);
    ASSERT_EQ(AddPerson(*r, "Ann", 1), 0);
    const UInt64 syncs = FileCallsCounted(TFileCall::Sync);
    CountFileCalls(false);
    EXPECT_EQ(r->FolderIsRemote(), remote == 1);
    // The table file and the Id index at least; the name index is not there in this table.
    if (remote == 1)
      EXPECT_GE(syncs, 2u);
    else
      EXPECT_EQ(syncs, 0u);
    EXPECT_TRUE(r->DataFile->Stream()->IsOpen());
    EXPECT_EQ(r->DataFile->Stream()->OpenCount(), opened);
    for (int i = r->FirstIndex(); i <= r->IndexCount; ++i)
      EXPECT_TRUE(r->Indexes[std::size_t(i)]->Tree()->Stream()->IsOpen()) << i;
    other->CheckForChanges();
    EXPECT_EQ(other->GetRecordCount(), before + 1);
    b.Close(other);
    a.Close(r);
  }
  ExpectIntact();
}

// The next auto-increment number, written into the table file's header under the shared
// resource, is synced to the file server before the resource goes: the next program to take the
// resource reads the number from the server. In a local folder nothing is forced.
TEST_F(RelationTest, ADrawnNumberReachesTheServerBeforeTheResourceGoes) {
  TSession a(1, 1);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  for (const Byte remote : {Byte(2), Byte(1)}) {
    SCOPED_TRACE(int(remote));
    TVmxRelation* r = a.NewRelation(Path);
    r->Rights = 0x020F;
    ASSERT_EQ(r->Open(), 0);
    r->FolderRemote = remote;
    r->DataFile->ClearRecord();
    CountFileCalls(true);
    r->DrawAutoIncValue();
    const UInt64 syncs = FileCallsCounted(TFileCall::Sync);
    CountFileCalls(false);
    EXPECT_EQ(syncs, remote == 1 ? 1u : 0u);
    r->ReleaseAutoIncValue();
    a.Close(r);
  }
}

// The OS file system refusing its next Refuse syncs (a network folder's server out of space, or
// gone), counting the syncs it refused.
class FailingSyncFileSystem : public TqzOSFileSystem {
 public:
  bool FileSyncData(Integer Handle) override {
    if (Refuse == 0) return TqzOSFileSystem::FileSyncData(Handle);
    --Refuse;
    ++Refused;
    return false;
  }
  int Refuse = 0, Refused = 0;
};

// A write whose files cannot be synced to the file server is not reported done: the append, post
// or delete fails with error 3 and the table is as it was before, for this connection and for
// another. When even the undo cannot be synced, the write's journal stays on disk, and the next
// connection to lock the table rolls it back.
TEST_F(RelationTest, AWriteThatCannotReachTheServerFailsAndIsTakenBack) {
  struct TCase {
    const char* What;
    bool UndoFails;  // the restored state cannot be synced either
  };
  const std::vector<std::string> before = {"P1", "P2", "P3"};
  // "dept": a post of a field no index holds, stored without a journal; its undo makes one from
  // the record's old image.
  for (const TCase c : {TCase{"append", false}, TCase{"post", false}, TCase{"dept", false},
                        TCase{"delete", false}, TCase{"transaction", false}, TCase{"append", true},
                        TCase{"post", true}, TCase{"dept", true}, TCase{"delete", true},
                        TCase{"transaction", true}}) {
    SCOPED_TRACE(std::string(c.What) + (c.UndoFails ? ", undo fails too" : ""));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    TSession a(1, 1), b(2, 2);
    auto* failing = new FailingSyncFileSystem;
    a.Services.SetOSFileSystem(failing);
    ASSERT_EQ(CreatePeopleTable(a, Path), 0);
    TVmxRelation* r = a.NewRelation(Path);
    r->Rights = 0x020F;
    ASSERT_EQ(r->Open(), 0);
    r->FolderRemote = 1;
    for (const std::string& n : before) ASSERT_EQ(AddPerson(*r, n, 1), 0);
    TVmxRelation* other = b.Open(Path);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(NamesInOrder(*other, 1), before);

    // The write's first sync fails; with UndoFails every sync after it too.
    const int refuse = c.UndoFails ? 1000000 : 1;
    failing->Refused = 0;
    auto add = [&](const std::string& Name) {
      r->DataFile->ClearRecord();
      r->DrawAutoIncValue();
      SetPerson(*r, Name, 1);
      if (failing->Refused == 0) failing->Refuse = refuse;
      return r->AppendRecord(true, 0);
    };
    if (std::string(c.What) != "append" && std::string(c.What) != "transaction") failing->Refuse = refuse;
    Integer result = 0;
    if (std::string(c.What) == "append") {
      result = add("P4");
    } else if (std::string(c.What) == "post") {
      ASSERT_EQ(r->GoToRecord(2), 0);
      const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
      SetPerson(*r, "Changed", 9);
      bool kc = false;
      result = r->PostRecord(old.data(), kc, 0, true, true, false);
    } else if (std::string(c.What) == "dept") {
      ASSERT_EQ(r->GoToRecord(2), 0);
      const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
      SetPerson(*r, "P2", 9);
      bool kc = false;
      result = r->PostRecord(old.data(), kc, 0, true, true, false);
    } else if (std::string(c.What) == "delete") {
      ASSERT_EQ(r->GoToRecord(1), 0);
      bool moved = false;
      result = r->DeleteRecord(true, true, moved, 0);
    } else {
      // A transaction's writes: each one that could not be synced fails, and so does the commit,
      // which takes back the whole transaction.
      ASSERT_EQ(r->StartTransaction(), 0);
      EXPECT_EQ(add("P4"), 3);
      EXPECT_EQ(add("P6"), 3);
      result = r->CommitTransaction();
    }
    EXPECT_EQ(result, 3);
    EXPECT_GT(failing->Refused, 0);
    EXPECT_EQ(Exists("People.tra"), c.UndoFails);
    failing->Refuse = 0;

    // Another connection sees the table as it was; with the journal left, its lock rolls it back.
    other->CheckForChanges();
    EXPECT_EQ(other->GetRecordCount(), 3);
    EXPECT_EQ(NamesInOrder(*other, 1), before);
    for (Integer n = 1; n <= 3; ++n) {
      ASSERT_EQ(other->GoToRecord(n), 0);
      EXPECT_EQ(DeptOf(*other), 1) << "record " << n;
    }
    EXPECT_FALSE(Exists("People.tra"));
    // The writer goes on: its next write is kept.
    EXPECT_EQ(AddPerson(*r, "P5", 1), 0);
    other->CheckForChanges();
    EXPECT_EQ(other->GetRecordCount(), 4);
    b.Close(other);
    a.Close(r);
    ExpectIntact();
  }
}

// Appends, with and without a note, on a disk that fills again and again (room for a few bytes,
// for a page, for a few pages): every append reported written is there afterwards, found by every
// index, and none other; once there is room again the table and its indexes are whole and the
// appends go on. Small index pages make the indexes split often, and so meet the full disk
// in the middle of a split.
TEST_F(RelationTest, AppendsOnADiskThatFillsKeepEveryRowReportedWritten) {
  TSession a(1, 1);
  auto* disk = new TFullDiskFileSystem;
  a.Services.SetOSFileSystem(disk);
  a.Services.IndexPageSize = 256;
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* r = a.Open(Path);
  ASSERT_NE(r, nullptr);
  const Integer names = r->CreateIndex("Names", "$Name", false);
  const Integer depts = r->CreateIndex("Depts", "-$Dept, $Name", false);
  ASSERT_GT(names, 0);
  ASSERT_GT(depts, 0);
  std::set<std::string> written;
  int failed = 0, next = 0;
  auto add = [&](bool Note) {
    char name[16];
    std::snprintf(name, sizeof name, "P%05d", (next * 7919) % 100000);
    ++next;
    r->DataFile->ClearRecord();
    r->DrawAutoIncValue();
    SetPerson(*r, name, next % 5);
    Integer result = Note ? r->WriteMemo(nullptr, 4, std::string(size_t(40 + next % 300), 'n')) : 0;
    if (result == 0) result = r->AppendRecord(true, 0);
    if (result == 0) {
      written.insert(name);
    } else {
      ++failed;
      r->DiscardBlockWrites();
      r->ReleaseAutoIncValue();
    }
    return result;
  };
  for (int i = 0; i < 60; ++i) ASSERT_EQ(add(i % 3 == 0), 0);
  for (const Int64 room : {0, 40, 256, 600, 1500, 4000, 0, 9000}) {
    SCOPED_TRACE(room);
    disk->Room = room;
    for (int i = 0; i < 30; ++i) add(i % 2 == 0);
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(disk->Refused, 0);
  disk->Free();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(add(i % 2 == 0), 0);
  a.Close(r);
  ExpectIntact();
  r = a.Open(Path);
  ASSERT_NE(r, nullptr);
  const std::vector<std::string> expected(written.begin(), written.end());
  EXPECT_EQ(NamesInOrder(*r, int(names)), expected);
  std::vector<std::string> byDept = NamesInOrder(*r, int(depts));
  std::sort(byDept.begin(), byDept.end());
  EXPECT_EQ(byDept, expected);
  a.Close(r);
}

// A delete or an update of indexed fields that the full disk refuses at any of its writes (the
// journal's head and record image, an index page split, the note) leaves the table, its notes and
// every index exactly as before and reports the full disk; once there is room the same write goes
// through. The room runs over every byte count up to what the write needs, so that it runs out at
// each step in turn. Small index pages make the index changes split and merge pages.
TEST_F(RelationTest, ADeleteOrUpdateTheFullDiskRefusesChangesNothing) {
  const std::string Pristine = Dir + "pristine/";
  Integer count = 0;
  {
    TSession a(1, 1);
    a.Services.IndexPageSize = 256;
    ASSERT_EQ(CreatePeopleTable(a, Path), 0);
    TVmxRelation* r = a.Open(Path);
    ASSERT_NE(r, nullptr);
    // Depts first: a rename changes its key before the Names index splits a page.
    ASSERT_GT(r->CreateIndex("Depts", "-$Dept, $Name", false), 0);
    ASSERT_GT(r->CreateIndex("Names", "$Name", false), 0);
    for (int i = 0; i < 36; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "P%03d", (i * 37) % 100);
      r->DataFile->ClearRecord();
      r->DrawAutoIncValue();
      SetPerson(*r, name, i % 4);
      if (i % 3 == 0) {
        ASSERT_EQ(r->WriteMemo(nullptr, 4, std::string(size_t(30 + i * 5), char('a' + i % 26))), 0);
      }
      ASSERT_EQ(r->AppendRecord(true, 0), 0);
    }
    count = r->GetRecordCount();
    a.Close(r);
  }
  ASSERT_EQ(CheckTableIntegrity(Path), "");
  fs::create_directories(Pristine);
  for (const auto& e : fs::directory_iterator(Dir))
    if (e.is_regular_file()) fs::copy_file(e.path(), Pristine + e.path().filename().string());
  auto restore = [&] {
    for (const auto& e : fs::directory_iterator(Dir))
      if (e.is_regular_file()) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(Pristine))
      fs::copy_file(e.path(), Dir + e.path().filename().string());
  };
  // Every record as "id name dept note", sorted.
  auto contents = [&](TVmxRelation& R) {
    std::vector<std::string> rows;
    for (Integer n = 1; n <= R.GetRecordCount(); ++n) {
      if (R.GoToRecord(n) != 0) {
        rows.push_back("<unreadable " + std::to_string(n) + ">");
        continue;
      }
      std::string note;
      R.ReadMemo(nullptr, 4, false, 100000, note);
      rows.push_back(std::to_string(R.CurrentAutoIncValue()) + " " + NameOf(R) + " " + std::to_string(DeptOf(R)) +
                     " " + note);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };

  struct TCase {
    const char* What;
    Integer RecNo;
    const char* NewName;  // an update: the new name ("" keeps it)
    Integer NewDept;      // and department (-1 keeps it)
    bool Note;            // the update writes a new note too
  };
  const TCase cases[] = {
      {"delete the first record", 1, nullptr, 0, false},
      {"delete a middle record", 16, nullptr, 0, false},
      {"delete a middle record with a note", 13, nullptr, 0, false},
      {"delete the last record", 0, nullptr, 0, false},
      {"update one key", 7, "", 9, false},
      {"update several keys, splitting an index page", 10, "P065A", 1, false},
      {"update several keys and the note", 4, "Q050", 3, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const Integer recNo = c.RecNo == 0 ? count : c.RecNo;
    std::vector<std::string> before, after;
    // Once on a disk with room to spare (what the write changes), then from no room at all up to
    // the first room the write fits.
    Integer result = 1;
    for (Int64 room = -1; room <= 0 || result != 0; ++room) {
      SCOPED_TRACE("room " + std::to_string(room));
      ASSERT_LT(room, 20000);
      restore();
      TSession a(1, 1);
      auto* disk = new TFullDiskFileSystem;
      a.Services.SetOSFileSystem(disk);
      TVmxRelation* r = a.Open(Path);
      ASSERT_NE(r, nullptr);
      if (room < 0) before = contents(*r);
      ASSERT_EQ(r->GoToRecord(recNo), 0);
      disk->Room = room;
      result = 0;
      if (c.NewName == nullptr) {
        bool moved = false;
        result = r->DeleteRecord(true, true, moved, 0);
      } else {
        const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
        if (*c.NewName != 0) r->DataFile->SetColumnString(r->RecordBuffer(), 2, c.NewName);
        if (c.NewDept >= 0) r->DataFile->SetColumnLongInt(r->RecordBuffer(), 3, c.NewDept);
        if (c.Note) result = r->WriteMemo(nullptr, 4, std::string(300, 'N'));
        bool keyChanged = false;
        if (result == 0) result = r->PostRecord(old.data(), keyChanged, 0, true, true, false);
        if (result != 0) r->DiscardBlockWrites();
      }
      if (room < 0) {
        ASSERT_EQ(result, 0);
      } else if (result != 0) {
        EXPECT_TRUE(IsDiskFullError(a.Services.LastError)) << a.Services.LastError << " " << a.Services.LastErrorText;
      }
      if (room == 0) {
        EXPECT_NE(result, 0);
      }
      disk->Free();
      if (room >= 0) {
        EXPECT_EQ(contents(*r), result == 0 ? after : before);
      }
      a.Close(r);
      // No journal is left for another program to roll back.
      EXPECT_FALSE(Exists("People.tra"));
      if (room < 0) {
        r = a.Open(Path);
        ASSERT_NE(r, nullptr);
        after = contents(*r);
        a.Close(r);
        ASSERT_NE(after, before);
      }
      ASSERT_EQ(CheckTableIntegrity(Path), "");
      r = a.Open(Path);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(contents(*r), result == 0 ? after : before);
      a.Close(r);
    }
  }
}

// A note the full disk refuses, written over a note while the memo file has free blocks (taken
// first) and needs more at its end: at every room up to the first that fits, the old note reads
// back and the memo file is as before. Notes written later with room again, one taking free blocks
// and then appending, must not run into blocks the refused note took (they were linked to the
// block it could not append).
TEST_F(RelationTest, ANoteTheFullDiskRefusesLeavesTheMemoFileAsItWas) {
  const std::string Pristine = Dir + "pristine/";
  auto note = [](int Blocks, char C) { return std::string(size_t(Blocks * 252 - 10), C); };
  // Writes Text as the note of record RecNo and stores the record.
  auto rewrite = [](TVmxRelation& R, Integer RecNo, const std::string& Text) -> Integer {
    if (R.GoToRecord(RecNo) != 0) return -1;
    const std::vector<Byte> old(R.RecordBuffer(), R.RecordBuffer() + R.DataFile->RecordSize);
    Integer result = R.WriteMemo(nullptr, 4, Text);
    bool keyChanged = false;
    if (result == 0) result = R.PostRecord(old.data(), keyChanged, 0, true, true, false);
    if (result != 0) R.DiscardBlockWrites();
    return result;
  };
  auto notes = [](TVmxRelation& R) {
    std::vector<std::string> all;
    for (Integer n = 1; n <= R.GetRecordCount(); ++n) {
      std::string text;
      if (R.GoToRecord(n) != 0 || R.ReadMemo(nullptr, 4, false, 100000, text) < 0) text = "<unreadable>";
      all.push_back(text);
    }
    return all;
  };
  {
    TSession a(1, 1);
    ASSERT_EQ(CreatePeopleTable(a, Path), 0);
    TVmxRelation* r = a.Open(Path);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 6; ++i) {
      r->DataFile->ClearRecord();
      r->DrawAutoIncValue();
      SetPerson(*r, "P" + std::to_string(i), i);
      ASSERT_EQ(r->WriteMemo(nullptr, 4, note(3, char('a' + i))), 0);
      ASSERT_EQ(r->AppendRecord(true, 0), 0);
    }
    // Record 2's three blocks go to the free list.
    ASSERT_EQ(rewrite(*r, 2, "short"), 0);
    a.Close(r);
  }
  ASSERT_EQ(CheckTableIntegrity(Path), "");
  fs::create_directories(Pristine);
  for (const auto& e : fs::directory_iterator(Dir))
    if (e.is_regular_file()) fs::copy_file(e.path(), Pristine + e.path().filename().string());
  const auto memo = Bytes("People.mmo");
  ASSERT_FALSE(memo.empty());

  Integer result = 1;
  for (Int64 room = 0; result != 0; room += 100) {
    SCOPED_TRACE("room " + std::to_string(room));
    ASSERT_LT(room, 20000);
    for (const auto& e : fs::directory_iterator(Pristine))
      fs::copy_file(e.path(), Dir + e.path().filename().string(), fs::copy_options::overwrite_existing);
    TSession a(1, 1);
    auto* disk = new TFullDiskFileSystem;
    a.Services.SetOSFileSystem(disk);
    TVmxRelation* r = a.Open(Path);
    ASSERT_NE(r, nullptr);
    std::vector<std::string> expected = notes(*r);
    // Eight blocks: the three free ones and five appended.
    disk->Room = room;
    result = rewrite(*r, 4, note(8, 'X'));
    disk->Free();
    if (result != 0) {
      EXPECT_TRUE(IsDiskFullError(a.Services.LastError)) << a.Services.LastError;
    }
    if (result == 0) {
      expected[3] = note(8, 'X');
    } else if (room < 5 * 256) {
      // The note itself was refused (with more room the record's store may be, after the note
      // was written; its blocks are then freed). No block taken, no byte added: header (free
      // head, block count) and size as they were.
      const auto now = Bytes("People.mmo");
      EXPECT_EQ(now.size(), memo.size());
      EXPECT_TRUE(std::equal(memo.begin(), memo.begin() + 12, now.begin(), now.begin() + std::min<size_t>(12, now.size())));
    }
    EXPECT_EQ(notes(*r), expected);
    // With room again: record 5's note cleared (its blocks freed), record 6 takes them and appends.
    ASSERT_EQ(rewrite(*r, 5, ""), 0);
    ASSERT_EQ(rewrite(*r, 6, note(5, 'Y')), 0);
    expected[4] = "";
    expected[5] = note(5, 'Y');
    EXPECT_EQ(notes(*r), expected);
    a.Close(r);
    ASSERT_EQ(CheckTableIntegrity(Path), "");
    r = a.Open(Path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(notes(*r), expected);
    a.Close(r);
  }
}

// A program that starts while the disk is full cannot register in the table's lock file (its slot
// would grow the file), whatever few bytes are left: the open fails as a full disk naming the lock
// file, and leaves the lock file as the others use it (no user counted that is not there, no slot
// half written). Programs registered before go on, and once there is room the program starts and
// writes.
TEST_F(RelationTest, AProgramStartingOnAFullDiskIsToldSoAndBreaksNoLockFile) {
  {
    TSession s(1, 1);
    ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  }
  for (const bool othersThere : {false, true}) {
    for (Int64 room = 0;; ++room) {
      SCOPED_TRACE(std::string(othersThere ? "another program registered" : "first program") + ", room " +
                   std::to_string(room));
      ASSERT_LT(room, 1000);
      fs::remove(Dir + "People.net");
      fs::remove(Dir + "People.mov");
      TSession a(1, 1), b(2, 2), c(3, 3);
      TVmxRelation* first = othersThere ? a.Open(Path) : nullptr;
      if (othersThere) {
        ASSERT_NE(first, nullptr);
      }
      const std::vector<Byte> lockBefore = Exists("People.net") ? Bytes("People.net") : std::vector<Byte>{};
      auto* disk = new TFullDiskFileSystem;
      b.Services.SetOSFileSystem(disk);
      disk->Room = room;
      SmallInt result = 0;
      TVmxRelation* started = b.Open(Path, &result);
      if (started == nullptr) {
        EXPECT_NE(result, 0);
        EXPECT_TRUE(IsDiskFullError(b.Services.LastError)) << b.Services.LastErrorText;
        EXPECT_NE(b.Services.LastErrorText.find("People.net"), std::string::npos) << b.Services.LastErrorText;
        // The lock file is as the registered programs left it (a file this program made is empty).
        if (othersThere) {
          EXPECT_EQ(Bytes("People.net"), lockBefore);
        } else {
          EXPECT_TRUE(!Exists("People.net") || Bytes("People.net").empty());
        }
      }
      if (othersThere) {
        EXPECT_EQ(AddPerson(*first, "Before", 1), 0);
        EXPECT_EQ(first->LockFile->NetUsers(), started != nullptr ? 2 : 1);
      }
      disk->Free();
      TVmxRelation* later = started != nullptr ? started : b.Open(Path);
      ASSERT_NE(later, nullptr);
      EXPECT_EQ(AddPerson(*later, "After", 2), 0);
      TVmxRelation* third = c.Open(Path);
      ASSERT_NE(third, nullptr);
      EXPECT_EQ(third->LockFile->NetUsers(), othersThere ? 3 : 2);
      c.Close(third);
      b.Close(later);
      if (first != nullptr) a.Close(first);
      ExpectIntact();
      if (started != nullptr) break;
    }
  }
}

// A drawn number whose sync fails may be drawn again by another program: the append that uses it
// fails as not synced and is taken back; the next one is kept.
TEST_F(RelationTest, AnAppendWhoseDrawnNumberWasNotSyncedFails) {
  TSession a(1, 1);
  auto* failing = new FailingSyncFileSystem;
  a.Services.SetOSFileSystem(failing);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* r = a.NewRelation(Path);
  r->Rights = 0x020F;
  ASSERT_EQ(r->Open(), 0);
  r->FolderRemote = 1;
  ASSERT_EQ(AddPerson(*r, "P1", 1), 0);
  failing->Refuse = 1;
  EXPECT_EQ(AddPerson(*r, "P2", 1), 3);
  EXPECT_EQ(failing->Refused, 1);
  EXPECT_EQ(r->GetRecordCount(), 1);
  EXPECT_EQ(AddPerson(*r, "P3", 1), 0);
  EXPECT_EQ(NamesInOrder(*r, 1), (std::vector<std::string>{"P1", "P3"}));
  a.Close(r);
  ExpectIntact();
}

// A number drawn and given back (an insert cancelled) goes back only while nobody drew one since:
// also when the one who drew since is another session of this process, whose append this
// connection followed in between. Every record keeps a number of its own.
TEST_F(RelationTest, ANumberGivenBackAfterAnotherSessionsAppendIsNotHandedOutTwice) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* r = a.Open(Path);
  TVmxRelation* s = b.Open(Path);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(AddPerson(*r, "P1", 1), 0);
  r->DataFile->ClearRecord();
  r->DrawAutoIncValue();
  const Integer drawn = r->CurrentAutoIncValue();
  ASSERT_EQ(AddPerson(*s, "P2", 2), 0);
  ASSERT_EQ(r->LockRead(), 0);  // follows the other session's append
  ASSERT_EQ(r->UnlockRead(), 0);
  r->ReleaseAutoIncValue();
  ASSERT_EQ(AddPerson(*r, "P3", 3), 0);
  std::set<Integer> ids;
  for (Integer n = 1; n <= r->GetRecordCount(); ++n) {
    ASSERT_EQ(r->GoToRecord(n), 0);
    ids.insert(r->CurrentAutoIncValue());
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids.count(drawn), 0u);
  b.Close(s);
  a.Close(r);
  ExpectIntact();
}

// Following another session of this process asks the record-move journal (a round trip to the
// file server on a network folder) only when that session wrote an entry: after an append nothing
// is asked; after a delete that moved the record this connection stands on, the connection
// follows it to its new number.
TEST_F(RelationTest, AnotherSessionsMoveJournalIsReadOnlyAfterItsDelete) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* r = a.Open(Path);
  TVmxRelation* s = b.Open(Path);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(s, nullptr);
  r->FolderRemote = 1;
  s->FolderRemote = 1;
  for (const char* name : {"P1", "P2", "P3"}) ASSERT_EQ(AddPerson(*r, name, 1), 0);
  ASSERT_EQ(AddPerson(*s, "P4", 1), 0);
  CountFileCalls(true);
  ASSERT_EQ(r->GoToRecord(4), 0);
  const UInt64 stats = FileCallsCounted(TFileCall::Stat);
  CountFileCalls(false);
  EXPECT_EQ(stats, 0u);
  EXPECT_EQ(NameOf(*r), "P4");
  ASSERT_EQ(s->GoToRecord(1), 0);
  bool moved = false;
  ASSERT_EQ(s->DeleteRecord(true, true, moved, 0), 0);
  ASSERT_EQ(r->LockRead(), 0);
  EXPECT_EQ(r->CurrentRecNo(), 1);
  ASSERT_EQ(r->UnlockRead(), 0);
  ASSERT_EQ(r->GoToRecord(r->CurrentRecNo()), 0);
  EXPECT_EQ(NameOf(*r), "P4");
  b.Close(s);
  a.Close(r);
  ExpectIntact();
}

TEST_F(RelationTest, OldMemoFormatIsRefusedAndReleasesTheTable) {
  TSession s(1, 1);
  TVmxRelation* r = s.NewRelation(Path);
  ASSERT_EQ(r->DataFile->AddField("Name", vftString, 10, 0, "", ""), 0);
  ASSERT_EQ(r->DataFile->AddField("Note", vftMemo, 0, 0, "", ""), 0);
  // The older format kept memo texts in the record: a memo field wider than a block number.
  r->DataFile->FieldDescs[1].Size = 10;
  r->DataFile->RecordSize = Word(r->DataFile->RecordSize + 7);
  ASSERT_EQ(r->CreateFiles(), 0);
  s.Close(r);
  r = s.NewRelation(Path);
  try {
    r->Open();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Cannot open VMX-4 memo files.");
  }
  EXPECT_FALSE(r->IsOpen());
  EXPECT_FALSE(Exists("People.net"));  // the registration is gone: nobody else holds it
  s.Close(r);
}

TEST_F(RelationTest, ImplausibleCountIsRepairedOnlyUnderTheWriteLock) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* r = a.Open(Path);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddPerson(*r, "P" + std::to_string(i), i), 0);
  a.Close(r);
  // The header claims ten records; the file holds three.
  {
    std::fstream f(Path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(10);
    const char ten[4] = {10, 0, 0, 0};
    f.write(ten, 4);
  }
  r = a.Open(Path);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetRecordCount(), 3);
  EXPECT_EQ(Bytes("People.dat")[10], 3);
  a.Close(r);
  ExpectIntact();
}

// A record count damaged to a negative number while the table is open: the close keeps every
// record's bytes, and with the count put right the records read back.
TEST_F(RelationTest, ACloseKeepsTheRecordsOfAHeaderWhoseCountTurnedNegative) {
  TSession a(1, 1);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* r = a.Open(Path);
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddPerson(*r, "P" + std::to_string(i), i), 0);
  const auto Size = fs::file_size(Path);
  SetHeaderCount(-1);
  a.Close(r);
  EXPECT_EQ(fs::file_size(Path), Size);
  SetHeaderCount(3);
  r = a.Open(Path);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(NamesOfRecords(*r, 3), (std::vector<std::string>{"P0", "P1", "P2"}));
  a.Close(r);
  ExpectIntact();
}

// A table whose header counts a negative number of records (other than the -1 of a table that
// keeps its records in an index, over a file with no record) is refused as damaged ("Error in
// header"), by a connection alone and by one beside another, and nothing is written to it; with
// the count put right its records are all there.
TEST_F(RelationTest, AHeaderCountingNegativeRecordsIsRefusedAsDamaged) {
  TSession a(1, 1);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* r = a.Open(Path);
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddPerson(*r, "P" + std::to_string(i), i), 0);
  a.Close(r);
  for (const Integer Count : {-1, -2, -100000, Integer(0x80000000u)}) {
    for (const bool Beside : {false, true}) {
      SCOPED_TRACE(std::to_string(Count) + (Beside ? ", another connection open" : ", alone"));
      SetHeaderCount(3);
      TSession b(2, 2);
      TVmxRelation* other = nullptr;
      if (Beside) {
        other = b.Open(Path);
        ASSERT_NE(other, nullptr);
      }
      SetHeaderCount(Count);
      const std::vector<Byte> Before = Bytes("People.dat");
      SmallInt Result = 0;
      EXPECT_EQ(a.Open(Path, &Result), nullptr);
      EXPECT_EQ(Result, -21);
      EXPECT_EQ(Bytes("People.dat"), Before);
      if (other) b.Close(other);
    }
  }
  SetHeaderCount(3);
  r = a.Open(Path);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(NamesOfRecords(*r, 3), (std::vector<std::string>{"P0", "P1", "P2"}));
  a.Close(r);
  ExpectIntact();
}

// A record count damaged to a negative number while the table is open, read again under the
// table's lock (a delete reads it, as does building an index): refused as damaged ("Error in
// header"), nothing written to the table, no index built from no records; with the count put right
// the records and their indexes are all there.
TEST_F(RelationTest, ANegativeCountReadAgainWhileOpenIsRefusedAsDamaged) {
  TSession a(1, 1);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* r = a.Open(Path);
  ASSERT_NE(r, nullptr);
  ASSERT_GT(r->CreateIndex("Names", "$Name", false), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddPerson(*r, "P" + std::to_string(i), i), 0);
  a.Close(r);
  for (const Integer Count : {-1, -2, Integer(0x80000000u)}) {
    for (const std::string What : {"delete", "build an index"}) {
      SCOPED_TRACE(What + ", count " + std::to_string(Count));
      SetHeaderCount(3);
      r = a.Open(Path);
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(r->GoToRecord(2), 0);
      SetHeaderCount(Count);
      const std::vector<Byte> before = Bytes("People.dat");
      a.Services.LastError = 0;
      Integer result = 0;
      if (What == "delete") {
        bool moved = false;
        result = r->DeleteRecord(true, true, moved, 0);
      } else {
        result = r->CreateIndex("Depts", "-$Dept, $Name", false);
      }
      // A delete answers the error; a new index's number is 0 for none made.
      EXPECT_EQ(result, What == "delete" ? 21 : 0);
      EXPECT_EQ(a.Services.LastError, -21) << a.Services.LastErrorText;
      EXPECT_EQ(Bytes("People.dat"), before);
      a.Close(r);
      EXPECT_EQ(Bytes("People.dat"), before);
      SetHeaderCount(3);
      ExpectIntact();
      r = a.Open(Path);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(NamesOfRecords(*r, 3), (std::vector<std::string>{"P0", "P1", "P2"}));
      if (r->IndexCount > 3) {
        ASSERT_EQ(r->DeleteIndex(r->IndexCount), 0);
      }
      a.Close(r);
    }
  }
}

// ---- Records and indexes -------------------------------------------------------------------------

TEST_F(RelationTest, AppendPostDeleteKeepEveryIndexInStep) {
  TSession s(1, 1);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  const Integer names = r->CreateIndex("Names", "$Name", false);
  const Integer depts = r->CreateIndex("Depts", "-$Dept, $Name", false);
  ASSERT_GT(names, 0);
  ASSERT_GT(depts, 0);
  EXPECT_TRUE(Exists("Names.ind"));
  const char* people[] = {"Karl", "Anna", "Zoe", "Bert", "Anna", "Mia", "Olaf", "Eva"};
  for (int i = 0; i < 8; ++i) ASSERT_EQ(AddPerson(*r, people[i], i % 3), 0);
  ExpectIntact();
  EXPECT_EQ(NamesInOrder(*r, names),
            (std::vector<std::string>{"Anna", "Anna", "Bert", "Eva", "Karl", "Mia", "Olaf", "Zoe"}));
  EXPECT_EQ(NamesInOrder(*r, depts),
            (std::vector<std::string>{"Mia", "Zoe", "Anna", "Anna", "Eva", "Bert", "Karl", "Olaf"}));

  // Post: a new name moves the record in both user indexes.
  r->SetAccessOrder(-1, 0);
  ASSERT_EQ(r->GoToRecord(3), 0);
  const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
  SetPerson(*r, "Adam", 2);
  bool keyChanged = false;
  ASSERT_EQ(r->PostRecord(old.data(), keyChanged, 0, true, true, false), 0);
  ExpectIntact();
  EXPECT_EQ(NamesInOrder(*r, names).front(), "Adam");

  // Delete: the last record moves into the gap.
  r->SetAccessOrder(-1, 0);
  ASSERT_EQ(r->GoToRecord(2), 0);
  bool moved = false;
  ASSERT_EQ(r->DeleteRecord(true, true, moved, 0), 0);
  EXPECT_EQ(r->GetRecordCount(), 7);
  ASSERT_EQ(r->GoToRecord(2), 0);
  EXPECT_EQ(NameOf(*r), "Eva");
  ExpectIntact();
  // Deleting the last record moves nothing.
  ASSERT_EQ(r->GoToRecord(7), 0);
  ASSERT_EQ(r->DeleteRecord(true, true, moved, 0), 0);
  ExpectIntact();
  s.Close(r);
  r = s.Open(Path);
  EXPECT_EQ(NamesInOrder(*r, names), (std::vector<std::string>{"Adam", "Anna", "Bert", "Eva", "Karl", "Mia"}));
}

TEST_F(RelationTest, UniqueIndexRefusesEqualKeys) {
  TSession s(1, 1);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  ASSERT_EQ(r->AddIndex("Names", "$Name", true), 0);
  ASSERT_EQ(AddPerson(*r, "Ann", 1), 0);
  ASSERT_EQ(AddPerson(*r, "Bob", 1), 0);
  EXPECT_EQ(AddPerson(*r, "ann", 2), 30);  // the collation ignores case
  EXPECT_EQ(r->GetRecordCount(), 2);
  EXPECT_EQ(s.Services.LastError, -30);
  // A post onto an existing key is refused as well and leaves the record.
  ASSERT_EQ(r->GoToRecord(2), 0);
  const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
  SetPerson(*r, "Ann", 1);
  bool keyChanged = false;
  EXPECT_EQ(r->PostRecord(old.data(), keyChanged, 0, true, true, false), 30);
  ASSERT_EQ(r->GoToRecord(2), 0);
  EXPECT_EQ(NameOf(*r), "Bob");
  ExpectIntact();
  // Over duplicates a unique request gives a plain index and says so.
  ASSERT_EQ(AddPerson(*r, "Bob", 5), 30);
  SetPerson(*r, "Bob", 5);
  ASSERT_EQ(r->AddIndex("Depts", "$Dept", true), 1);
  EXPECT_EQ(s.Services.LastError, -30);
  const Integer d = r->FindIndexByName("Depts.ind");
  ASSERT_GT(d, 0);
  EXPECT_EQ(r->Indexes[std::size_t(d)]->Unique, 0);
}

TEST_F(RelationTest, PostEdgeCases) {
  TSession s(1, 1);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  ASSERT_EQ(AddPerson(*r, "Ann", 1), 0);
  ASSERT_EQ(r->GoToRecord(1), 0);
  const std::vector<Byte> same(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
  const Integer counter = r->LockFile->ChangeCounter();
  bool keyChanged = true;
  EXPECT_EQ(r->PostRecord(same.data(), keyChanged, 0, true, true, false), 0);
  EXPECT_FALSE(keyChanged);
  EXPECT_EQ(r->LockFile->WriteCount(), 0);
  EXPECT_EQ(r->LockFile->ChangeCounter(), counter);  // no lock was taken
  r->SetCurrentRecNo(0);
  SetPerson(*r, "Bea", 2);
  EXPECT_EQ(r->PostRecord(same.data(), keyChanged, 0, true, true, false), 3);
}

TEST_F(RelationTest, IndexNamesAndTheLimitOfFifteen) {
  TSession s(1, 1);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  ASSERT_GT(r->CreateIndex("Plain.", "$Name", false), 0);
  EXPECT_TRUE(Exists("Plain.ind"));
  EXPECT_EQ(r->CreateIndex("Plain", "$Dept", false), 0);  // exists already
  EXPECT_EQ(s.Services.LastError, -22);
  EXPECT_EQ(r->CreateIndex("Bad", "$Nope", false), 0);
  EXPECT_EQ(s.Services.LastError, -98);
  int made = 2;
  while (r->CreateIndex("I" + std::to_string(made), "$Dept", false) > 0) ++made;
  EXPECT_EQ(r->IndexCount, 15);
  EXPECT_EQ(s.Services.LastError, -67);
  s.Close(r);
  r = s.Open(Path);
  EXPECT_EQ(r->IndexCount, 15);
  // Only user indexes may be deleted.
  EXPECT_EQ(r->DeleteIndex(1), -34);
  const Integer plain = r->FindIndexByName("plain.IND");
  ASSERT_GT(plain, 0);
  EXPECT_EQ(r->DeleteIndex(plain), 0);
  EXPECT_FALSE(Exists("Plain.ind"));
  EXPECT_EQ(r->IndexCount, 14);
  s.Close(r);
  ExpectIntact();
}

TEST_F(RelationTest, KeyOrderRules) {
  TSession s(1, 1);
  TVmxRelation* r = s.NewRelation(Path);
  ASSERT_EQ(r->DataFile->AddField("Name", vftString, 10, 0, "", ""), 0);
  ASSERT_EQ(r->DataFile->AddField("Score", vftInteger, 0, vffNullMarker, "", ""), 0);
  ASSERT_EQ(r->CreateFiles(), 0);
  s.Close(r);
  r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  TVmxKeyDesc name, desc, score;
  name.SetPart(1, 1, 11, vftString);
  desc.SetPart(1, 1 | KeyPartDescending, 11, vftString);
  score.SetPart(1, 2, 5, vftInteger);
  auto key = [&](const std::string& n, bool null, Integer v, Integer recNo, const TVmxKeyDesc& d) {
    r->DataFile->ClearRecord();
    r->DataFile->SetColumnString(r->RecordBuffer(), 1, n);
    Integer x = v;
    r->SetColumnValue(nullptr, 2, null, &x, 1);
    TVmxKeyBuffer k;
    r->BuildKey(-1, r->RecordBuffer(), k, recNo, d);
    return k;
  };
  struct Case {
    const char* Rule;
    TVmxKeyBuffer A, B;
    const TVmxKeyDesc* Desc;
    bool Less;
  };
  const Case cases[] = {
      {"equal keys by record number", key("x", false, 0, 1, name), key("X", false, 0, 2, name), &name, true},
      {"equal keys by record number", key("x", false, 0, 2, name), key("X", false, 0, 1, name), &name, false},
      {"ascending text", key("a", false, 0, 9, name), key("b", false, 0, 1, name), &name, true},
      {"descending text", key("b", false, 0, 9, desc), key("a", false, 0, 1, desc), &desc, true},
      {"null before any value", key("", true, 0, 9, score), key("", false, -5, 1, score), &score, true},
      {"negative before positive", key("", false, -5, 9, score), key("", false, 3, 1, score), &score, true},
      {"caret text sorts after its swap", key("b^a", false, 0, 9, name), key("a b", false, 0, 1, name), &name,
       false},
  };
  for (const auto& c : cases) {
    Byte dup = 1;
    EXPECT_EQ(r->KeyLessThan(c.A, c.B, dup, *c.Desc), c.Less) << c.Rule;
  }
}

// A text part holds the text with its halves swapped around the first caret, cut to the part, and
// zeros after it whatever the record held there before.
TEST_F(RelationTest, TextKeyPartsAreBuiltFromTheRecordsText) {
  TSession s(1, 1);
  TVmxRelation* r = s.NewRelation(Path);
  ASSERT_EQ(r->DataFile->AddField("Name", vftString, 10, 0, "", ""), 0);
  ASSERT_EQ(r->CreateFiles(), 0);
  s.Close(r);
  r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  TVmxKeyDesc whole, cut;
  whole.SetPart(1, 1, 11, vftString);
  cut.SetPart(1, 1, 5, vftString);
  struct Case {
    const char* Before;  // left in the record buffer
    const char* Text;
    const TVmxKeyDesc* Desc;
    std::string Part;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"", "Smith", &whole, "\x05Smith\0\0\0\0\0"s},
      {"Jonathan", "Al", &whole, "\x02" "Al\0\0\0\0\0\0\0\0"s},
      {"", "ab^cd", &whole, "\x05" "cd^ab\0\0\0\0\0"s},
      {"", "^x", &whole, "\x02x^\0\0\0\0\0\0\0\0"s},
      {"", "a^b^c", &whole, "\x05" "b^c^a\0\0\0\0\0"s},
      {"", "ab^cdef", &cut, "\x04" "cdef"s},
      {"", "Smithers", &cut, "\x04Smit"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    r->DataFile->ClearRecord();
    r->DataFile->SetColumnString(r->RecordBuffer(), 1, c.Before);
    r->DataFile->SetColumnString(r->RecordBuffer(), 1, c.Text);
    TVmxKeyBuffer k;
    std::memset(k.Bytes, 0xEE, KeyBufferSize);
    r->BuildKey(-1, r->RecordBuffer(), k, 7, *c.Desc);
    EXPECT_EQ(k.RecNo(), 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(k.Key()), c.Part.size()), c.Part);
    EXPECT_EQ(std::count(k.Key() + c.Part.size(), k.Key() + KeyDataSize, Byte(0)), KeyDataSize - Integer(c.Part.size()));
  }
}

TEST_F(RelationTest, RangeBoundsFromKeyTexts) {
  TSession s(1, 1);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  const Integer idx = r->CreateIndex("ByName", "$Name, $Dept", false);
  ASSERT_GT(idx, 0);
  for (const auto& [n, d] : std::vector<std::pair<std::string, Integer>>{
           {"Berg", 3}, {"Abel", 1}, {"Berg", 1}, {"Cole", 2}, {"Berg", 9}})
    ASSERT_EQ(AddPerson(*r, n, d), 0);
  r->SetAccessOrder(SmallInt(idx), 3);
  // A surname alone: the upper bound takes every first part "Berg" whatever the department.
  r->SetRangeLow(u"Berg");
  r->SetRangeHigh(u"Berg");
  std::vector<Integer> depts;
  SmallInt st = 0;
  Integer n = r->FirstLastRecNo(true, st);
  while (st == 0) {
    r->GoToRecord(n);
    depts.push_back(DeptOf(*r));
    n = r->NextPriorRecNo(true, st);
  }
  EXPECT_EQ(depts, (std::vector<Integer>{1, 3, 9}));
  n = r->FirstLastRecNo(false, st);
  ASSERT_EQ(st, 0);
  r->GoToRecord(n);
  EXPECT_EQ(DeptOf(*r), 9);
  // The same with the parts given apart: "Berg" from department 2 to 9.
  r->SetRangeLowParts(u"Berg", u"2");
  r->SetRangeHighParts(u"Berg", u"9");
  depts.clear();
  n = r->FirstLastRecNo(true, st);
  while (st == 0) {
    r->GoToRecord(n);
    depts.push_back(DeptOf(*r));
    n = r->NextPriorRecNo(true, st);
  }
  EXPECT_EQ(depts, (std::vector<Integer>{3, 9}));
  r->ClearRange();
  // Record-number order with a range: forward stops at the upper number, Last is the count.
  r->SetAccessOrder(-1, 0);
  r->SetRangeLow(u"2");
  r->SetRangeHigh(u"3");
  EXPECT_EQ(r->FirstLastRecNo(true, st), 2);
  r->SetCurrentRecNo(3);
  r->NextPriorRecNo(true, st);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(r->FirstLastRecNo(false, st), 5);
}

// ---- Several connections -------------------------------------------------------------------------

TEST_F(RelationTest, RecordMoveJournalIsFollowedByOtherConnections) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* ra = a.Open(Path);
  TVmxRelation* rb = b.Open(Path);
  ASSERT_NE(rb, nullptr);
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(AddPerson(*ra, "P" + std::to_string(i), i), 0);
  std::vector<std::pair<Integer, Integer>> moves;
  RecordMovedHook = [&](TRelationHandle h, Integer gap, Integer old) {
    if (h == rb->Handle()) moves.emplace_back(gap, old);
  };

  // B stands on the last record and has it marked; A deletes record 4.
  ASSERT_EQ(rb->GoToRecord(10), 0);
  MarkListAdd(rb->Marks, 10);
  MarkListAdd(rb->Marks, 4);
  ASSERT_EQ(ra->GoToRecord(4), 0);
  bool moved = false;
  ASSERT_EQ(ra->DeleteRecord(true, true, moved, 0), 0);
  EXPECT_EQ(Bytes("People.mov"), (std::vector<Byte>{4, 0, 0, 0, 10, 0, 0, 0}));
  rb->CheckForChanges();
  EXPECT_EQ(rb->CurrentRecNo(), 4);
  EXPECT_EQ(NameOf(*rb), "P10");
  EXPECT_EQ(rb->Marks.Count, 1);
  EXPECT_EQ(MarkListGet(rb->Marks, 0), 4);
  EXPECT_EQ(moves, (std::vector<std::pair<Integer, Integer>>{{4, 10}}));

  // B stands on the record A deletes: it moves on in record-number order.
  ASSERT_EQ(rb->GoToRecord(4), 0);
  ASSERT_EQ(ra->GoToRecord(4), 0);
  ASSERT_EQ(ra->DeleteRecord(true, true, moved, 0), 0);
  rb->CheckForChanges();
  EXPECT_EQ(rb->CurrentRecNo(), 5);

  // The last record: the entry names it twice, and B on it steps back.
  ASSERT_EQ(rb->GoToRecord(8), 0);
  ASSERT_EQ(ra->GoToRecord(8), 0);
  ASSERT_EQ(ra->DeleteRecord(true, true, moved, 0), 0);
  const auto j = Bytes("People.mov");
  ASSERT_EQ(j.size(), 24u);
  EXPECT_EQ(std::vector<Byte>(j.begin() + 16, j.end()), (std::vector<Byte>{8, 0, 0, 0, 8, 0, 0, 0}));
  rb->CheckForChanges();
  EXPECT_EQ(rb->CurrentRecNo(), 7);

  // A connection that comes later does not replay what happened before it.
  TSession c(3, 3);
  TVmxRelation* rc = c.Open(Path);
  ASSERT_NE(rc, nullptr);
  EXPECT_EQ(rc->LockFile->JournalStartSize, 24);
  ASSERT_EQ(rc->GoToRecord(4), 0);
  rc->CheckForChanges();
  EXPECT_EQ(rc->CurrentRecNo(), 4);
  RecordMovedHook = nullptr;
  c.Close(rc);
  b.Close(rb);
  a.Close(ra);
  EXPECT_FALSE(Exists("People.mov"));
  EXPECT_FALSE(Exists("People.net"));
  ExpectIntact();
}

TEST_F(RelationTest, ADeleteWhoseMoveCannotBeJournaledChangesNothing) {
  // The journal is there but may not be written (its read-only attribute is set): the others
  // would not learn of the move, so the delete is refused before anything changes.
  TSession a(1, 1);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* ra = a.Open(Path);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(AddPerson(*ra, "P" + std::to_string(i), i), 0);
  a.Close(ra);
  const std::string journal = Dir + "People.mov";
  { std::ofstream(journal, std::ios::binary); }
  ASSERT_EQ(FileSetAttr(journal, faReadOnly), 0);
  ra = a.Open(Path);
  ASSERT_NE(ra, nullptr);
  ASSERT_EQ(ra->GoToRecord(1), 0);
  bool moved = false;
  EXPECT_EQ(ra->DeleteRecord(true, true, moved, 0), 3);
  EXPECT_EQ(ra->GetRecordCount(), 3);
  ASSERT_EQ(ra->GoToRecord(1), 0);
  EXPECT_EQ(NameOf(*ra), "P1");
  a.Close(ra);
  ASSERT_EQ(FileSetAttr(journal, 0), 0);
  DeleteFile(journal);
  ExpectIntact();
}

// A co-worker who may write the folder plants the table's lock file, record-move journal or
// transaction journal as a link to a private file of whoever then uses the table: the open, the
// delete or the append that needs the file is refused, nothing is written through the link, the
// link stays (it was never the table's), and the table is as it was.
TEST_F(RelationTest, LinksPlantedAtTheTablesOwnFilesAreRefusedAndLeftAlone) {
  TSession a(1, 1);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* ra = a.Open(Path);
  ASSERT_NE(ra, nullptr);
  for (int i = 1; i <= 2; ++i) ASSERT_EQ(AddPerson(*ra, "P" + std::to_string(i), i), 0);
  a.Close(ra);
  const std::string Private = Dir + "private.txt";
  { std::ofstream(Private) << "mine"; }
  for (const char* Ext : {".net", ".mov", ".tra"}) {
    SCOPED_TRACE(Ext);
    const std::string Link = Dir + "People" + Ext;
    fs::create_symlink(Private, Link);
    ra = a.Open(Path);
    if (std::string(Ext) == ".net") {
      EXPECT_EQ(ra, nullptr);
    } else {
      ASSERT_NE(ra, nullptr);
      if (std::string(Ext) == ".mov") {
        ASSERT_EQ(ra->GoToRecord(1), 0);
        bool moved = false;
        EXPECT_NE(ra->DeleteRecord(true, true, moved, 0), 0);
      } else {
        EXPECT_NE(AddPerson(*ra, "P3", 3), 0);
      }
      EXPECT_EQ(ra->GetRecordCount(), 2);
      a.Close(ra);
    }
    std::ifstream In(Private);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()), "mine");
    EXPECT_TRUE(fs::is_symlink(Link));
    fs::remove(Link);
  }
  ExpectIntact();
}

// The files a table's users make beside it (its lock file, its journals) take the table's group
// and permission bits whatever their umask, so that another user of the group who may write the
// table may use them, also after the program that made them died.
TEST_F(RelationTest, TheTablesOwnFilesTakeItsModeAndGroupWhateverTheUmask) {
  TSession a(1, 1);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  const gid_t Group = geteuid() == 0 ? gid_t(61350) : getegid();
  for (const auto& E : fs::directory_iterator(Dir)) {
    ASSERT_EQ(chmod(E.path().c_str(), 0664), 0);
    ASSERT_EQ(chown(E.path().c_str(), uid_t(-1), Group), 0);
  }
  const mode_t Old = umask(077);
  TVmxRelation* ra = a.Open(Path);
  ASSERT_NE(ra, nullptr);
  for (int i = 1; i <= 2; ++i) ASSERT_EQ(AddPerson(*ra, "P" + std::to_string(i), i), 0);
  ASSERT_EQ(ra->StartTransaction(), 0);
  ASSERT_EQ(ra->GoToRecord(1), 0);
  bool moved = false;
  ASSERT_EQ(ra->DeleteRecord(true, true, moved, 0), 0);
  umask(Old);
  for (const char* Name : {"People.net", "People.mov", "People.tra"}) {
    struct stat St {};
    ASSERT_EQ(stat((Dir + Name).c_str(), &St), 0) << Name;
    EXPECT_EQ(St.st_mode & 07777, 0664u) << Name;
    EXPECT_EQ(St.st_gid, Group) << Name;
  }
  ASSERT_EQ(ra->CommitTransaction(), 0);
  a.Close(ra);
  ExpectIntact();
}

TEST_F(RelationTest, RecordEditedElsewhereCannotBePostedOrDeleted) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* ra = a.Open(Path);
  TVmxRelation* rb = b.Open(Path);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(AddPerson(*ra, "P" + std::to_string(i), i), 0);
  ASSERT_EQ(ra->GoToRecord(2), 0);
  ASSERT_EQ(ra->LockRecord(), 0);  // A edits record 2
  ASSERT_EQ(rb->GoToRecord(2), 0);
  const std::vector<Byte> old(rb->RecordBuffer(), rb->RecordBuffer() + rb->DataFile->RecordSize);
  SetPerson(*rb, "Bee", 2);
  bool kc = false, moved = false;
  EXPECT_EQ(rb->PostRecord(old.data(), kc, 0, true, true, false), 105);
  EXPECT_EQ(b.Services.LastError, -105);
  EXPECT_EQ(rb->DeleteRecord(true, true, moved, 0), 105);
  // Another record is free, and so is record 2 once A is done.
  ASSERT_EQ(rb->GoToRecord(3), 0);
  EXPECT_EQ(rb->LockRecord(), 0);
  rb->UnlockRecord();
  ra->UnlockRecord();
  ASSERT_EQ(rb->GoToRecord(2), 0);
  SetPerson(*rb, "Bee", 2);
  EXPECT_EQ(rb->PostRecord(old.data(), kc, 0, true, true, false), 0);
  // While A edits, B may still append; while B holds the write lock, A's append reports the busy
  // table instead of failing silently.
  ASSERT_EQ(rb->LockWrite(), 0);
  EXPECT_EQ(AddPerson(*ra, "Late", 4), 103);
  EXPECT_EQ(a.Services.LastError, -103);
  rb->UnlockWrite();
  EXPECT_EQ(AddPerson(*ra, "Late", 4), 0);
  b.Close(rb);
  a.Close(ra);
  ExpectIntact();
}

TEST_F(RelationTest, WritesOfOneConnectionAreSeenByAnother) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* ra = a.Open(Path);
  TVmxRelation* rb = b.Open(Path);
  const Integer idx = ra->CreateIndex("Names", "$Name", false);
  ASSERT_GT(idx, 0);
  // Many appends under one outer write lock, none of them flushing: the pages, the count and the
  // index headers must all be on disk when the lock goes.
  ASSERT_EQ(ra->LockWrite(), 0);
  for (int i = 0; i < 300; ++i) {
    ra->DataFile->ClearRecord();
    ra->DrawAutoIncValue();
    SetPerson(*ra, "N" + std::to_string(1000 - i), i);
    ASSERT_EQ(ra->AppendRecord(false, 0), 0) << i;
  }
  // A flushing append under the same lock builds on the count in memory, not on the header's.
  ASSERT_EQ(AddPerson(*ra, "N0", 0), 0);
  ASSERT_EQ(ra->GetRecordCount(), 301);
  ASSERT_EQ(ra->UnlockWrite(), 0);
  ExpectIntact();
  // B picks up the new index and the records at its next lock.
  ASSERT_EQ(rb->LockRead(), 0);
  rb->UnlockRead();
  EXPECT_EQ(rb->GetRecordCount(), 301);
  const Integer bIdx = rb->FindIndexByName("Names.ind");
  ASSERT_GT(bIdx, 0);
  const auto names = NamesInOrder(*rb, bIdx);
  ASSERT_EQ(names.size(), 301u);
  EXPECT_EQ(names.front(), "N0");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// The names of a people table in record-number order, read record by record (no index).
std::vector<std::string> NamesByRecord(TVmxRelation& R) {
  std::vector<std::string> names;
  EXPECT_EQ(R.LockRead(), 0);
  for (Integer n = 1; n <= R.GetRecordCount(); ++n) {
    EXPECT_EQ(R.GoToRecord(n), 0);
    names.push_back(NameOf(R));
  }
  R.UnlockRead();
  return names;
}

// Two connections of one process write in turn (renames, appends, deletes) while each keeps the
// pages of the name index it read: at each turn the other one drops only what was written, and
// still reads every change, through the index and record by record. A third connection opened
// in the middle follows the later writes as well. More changes than the process remembers since a
// connection's last look make it read everything again.
TEST_F(RelationTest, ConnectionsOfOneProcessSeeEachOthersWritesWhileKeepingTheirPages) {
  TSession a(1, 1), b(2, 2), c(3, 3);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* ra = a.Open(Path);
  ASSERT_GT(ra->CreateIndex("Names", "$Name", false), 0);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(AddPerson(*ra, "P" + std::to_string(i * 7919 % 1000), i), 0);
  TVmxRelation* rb = b.Open(Path);
  TVmxRelation* rc = nullptr;
  const Integer ia = ra->FindIndexByName("Names.ind"), ib = rb->FindIndexByName("Names.ind");
  ASSERT_GT(ia, 0);
  ASSERT_GT(ib, 0);
  ASSERT_GT(ra->Indexes[std::size_t(ia)]->Tree()->Height(), 1);
  auto seesAll = [&](TVmxRelation& Writer, TVmxRelation& Reader, Integer Index) {
    std::vector<std::string> expected = NamesByRecord(Writer);
    EXPECT_EQ(NamesByRecord(Reader), expected);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesInOrder(Reader, int(Index)), expected);
  };
  ASSERT_EQ(NamesInOrder(*rb, int(ib)).size(), 600u);
  for (int turn = 0; turn < 30; ++turn) {
    SCOPED_TRACE(turn);
    TVmxRelation& w = turn % 2 ? *rb : *ra;
    TVmxRelation& r = turn % 2 ? *ra : *rb;
    const Integer ri = turn % 2 ? ia : ib;
    const Integer count = w.GetRecordCount();
    switch (turn % 3) {
      case 0: {
        ASSERT_EQ(w.GoToRecord(1 + turn * 37 % count), 0);
        const std::vector<Byte> old(w.RecordBuffer(), w.RecordBuffer() + w.DataFile->RecordSize);
        SetPerson(w, "R" + std::to_string(turn), turn);
        bool kc = false;
        ASSERT_EQ(w.PostRecord(old.data(), kc, 0, true, true, false), 0);
        break;
      }
      case 1:
        ASSERT_EQ(AddPerson(w, "A" + std::to_string(turn), turn), 0);
        break;
      default: {
        ASSERT_EQ(w.GoToRecord(1 + turn * 53 % count), 0);
        bool moved = false;
        ASSERT_EQ(w.DeleteRecord(true, true, moved, 0), 0);
      }
    }
    // The reader's next lock follows the change without giving up the pages nobody wrote.
    ASSERT_EQ(r.LockRead(), 0);
    EXPECT_GT(r.Indexes[std::size_t(ri)]->Tree()->PooledPages(), 0);
    r.UnlockRead();
    seesAll(w, r, ri);
    if (turn == 10) {
      rc = c.Open(Path);
      ASSERT_NE(rc, nullptr);
    }
    if (rc != nullptr) seesAll(w, *rc, rc->FindIndexByName("Names.ind"));
  }
  for (int i = 0; i < TVmxLockFile2::PublishedWritesKept + 5; ++i) ASSERT_EQ(AddPerson(*ra, "Z" + std::to_string(i), i), 0);
  ASSERT_EQ(rb->LockRead(), 0);
  // Nothing kept from before; the header is read again, with the root, at the index's next use.
  TIndexFile* names = rb->Indexes[std::size_t(ib)];
  EXPECT_EQ(names->Tree()->PooledPages(), 0);
  EXPECT_TRUE(names->HeaderStale());
  names->EnsureHeader();
  EXPECT_EQ(names->Tree()->PooledPages(), 1);
  rb->UnlockRead();
  seesAll(*ra, *rb, ib);
  c.Close(rc);
  b.Close(rb);
  a.Close(ra);
  ExpectIntact();
}

// A transaction rolled back by its connection undoes its writes with writes of its own: another
// connection of the process that read the pages before reads the table as it was.
TEST_F(RelationTest, AnotherConnectionReadsTheTableAsItWasAfterARollback) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* ra = a.Open(Path);
  ASSERT_GT(ra->CreateIndex("Names", "$Name", false), 0);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(AddPerson(*ra, "P" + std::to_string(i), i), 0);
  TVmxRelation* rb = b.Open(Path);
  const Integer ib = rb->FindIndexByName("Names.ind");
  const std::vector<std::string> before = NamesInOrder(*rb, int(ib));
  ASSERT_EQ(before.size(), 300u);
  ASSERT_EQ(ra->StartTransaction(), 0);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(AddPerson(*ra, "T" + std::to_string(i), i), 0);
  ASSERT_EQ(ra->GoToRecord(5), 0);
  const std::vector<Byte> old(ra->RecordBuffer(), ra->RecordBuffer() + ra->DataFile->RecordSize);
  SetPerson(*ra, "Changed", 1);
  bool kc = false;
  ASSERT_EQ(ra->PostRecord(old.data(), kc, 0, true, true, false), 0);
  ASSERT_EQ(ra->RollbackTransaction(), 0);
  ASSERT_EQ(ra->CommitTransaction(), 0);
  EXPECT_EQ(NamesInOrder(*rb, int(ib)), before);
  EXPECT_EQ(rb->GetRecordCount(), 300);
  ASSERT_EQ(rb->GoToRecord(5), 0);
  EXPECT_EQ(NameOf(*rb), "P4");
  // And the writes after it.
  ASSERT_EQ(AddPerson(*ra, "After", 1), 0);
  EXPECT_EQ(NamesInOrder(*rb, int(ib)).size(), 301u);
  b.Close(rb);
  a.Close(ra);
  ExpectIntact();
}

// A scan under one read lock reads its records without locking each again, in batches; what another
// connection writes between two scans is read by the next one.
TEST_F(RelationTest, ScansUnderOneLockSeeWritesMadeBetweenThem) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* ra = a.Open(Path);
  TVmxRelation* rb = b.Open(Path);
  ASSERT_EQ(rb->LockWrite(), 0);
  for (int i = 1; i <= 400; ++i) {
    rb->DataFile->ClearRecord();
    rb->DrawAutoIncValue();
    SetPerson(*rb, "P" + std::to_string(i), i);
    ASSERT_EQ(rb->AppendRecord(false, 0), 0);
  }
  ASSERT_EQ(rb->UnlockWrite(), 0);
  auto scan = [&] {
    std::vector<Integer> depts;
    EXPECT_EQ(ra->LockRead(), 0);
    for (Integer n = 1; n <= ra->GetRecordCount(); ++n) {
      EXPECT_EQ(ra->GoToRecord(n), 0);
      depts.push_back(DeptOf(*ra));
    }
    ra->UnlockRead();
    return depts;
  };
  std::vector<Integer> depts = scan();
  ASSERT_EQ(depts.size(), 400u);
  EXPECT_EQ(depts[199], 200);
  // B changes a record in the middle and appends one.
  ASSERT_EQ(rb->GoToRecord(200), 0);
  const std::vector<Byte> old(rb->RecordBuffer(), rb->RecordBuffer() + rb->DataFile->RecordSize);
  SetPerson(*rb, "P200", -1);
  bool keyChanged = false;
  ASSERT_EQ(rb->PostRecord(old.data(), keyChanged, 0, true, true, false), 0);
  ASSERT_EQ(AddPerson(*rb, "P401", 401), 0);
  depts = scan();
  ASSERT_EQ(depts.size(), 401u);
  EXPECT_EQ(depts[199], -1);
  EXPECT_EQ(depts[400], 401);
  // Reading without a lock of one's own takes the lock per record and sees B's next change too.
  ASSERT_EQ(rb->GoToRecord(300), 0);
  const std::vector<Byte> old300(rb->RecordBuffer(), rb->RecordBuffer() + rb->DataFile->RecordSize);
  SetPerson(*rb, "P300", -3);
  ASSERT_EQ(rb->PostRecord(old300.data(), keyChanged, 0, true, true, false), 0);
  ASSERT_EQ(ra->GoToRecord(300), 0);
  EXPECT_EQ(DeptOf(*ra), -3);
}

TEST_F(RelationTest, ChangesAreFollowedOnlyWhileTracked) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* ra = a.Open(Path);
  TVmxRelation* rb = b.Open(Path);
  ASSERT_EQ(AddPerson(*rb, "Ann", 1), 0);
  ra->TracksChanges = false;
  ASSERT_EQ(ra->LockRead(), 0);
  EXPECT_EQ(ra->DataFile->RecordCount, 0);
  ra->UnlockRead();
  ra->TracksChanges = true;
  ASSERT_EQ(ra->LockRead(), 0);
  EXPECT_EQ(ra->DataFile->RecordCount, 1);
  ra->UnlockRead();
}

TEST_F(RelationTest, IndexDirectoryIsMergedNotOverwritten) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* ra = a.Open(Path);
  TVmxRelation* rb = b.Open(Path);
  ASSERT_EQ(AddPerson(*ra, "Ann", 1), 0);
  ASSERT_GT(ra->CreateIndex("Alpha", "$Name", false), 0);
  // B misses A's change (as it would between A's write and B's next look at the counter) and then
  // adds an index of its own.
  ASSERT_TRUE(rb->LockFile->CanLockHeader());
  rb->LockFile->SeenChangeCounter = rb->LockFile->ChangeCounter();
  ASSERT_GT(rb->CreateIndex("Beta", "$Dept", false), 0);
  TSession c(3, 3);
  TVmxRelation* rc = c.Open(Path);
  EXPECT_GT(rc->FindIndexByName("Alpha.ind"), 0);
  EXPECT_GT(rc->FindIndexByName("Beta.ind"), 0);
  EXPECT_GT(rb->FindIndexByName("Alpha.ind"), 0);
  c.Close(rc);
  ExpectIntact();

  // Temporary indexes of two connections never share a file.
  TVmxKeyDesc d;
  d.SetPart(1, 3, 5, vftInteger);
  const Integer ta = ra->FindOrCreateIndex(d, true, true);
  TVmxKeyDesc d2;
  d2.SetPart(1, 3 | KeyPartDescending, 5, vftInteger);
  const Integer tb = rb->FindOrCreateIndex(d2, true, true);
  ASSERT_GT(ta, 0);
  ASSERT_GT(tb, 0);
  const std::string fa = ra->Indexes[std::size_t(ta)]->FileName;
  const std::string fb = rb->Indexes[std::size_t(tb)]->FileName;
  EXPECT_NE(fa, fb);
  EXPECT_EQ(fa.substr(fa.size() - 4), ".$$1");
  EXPECT_EQ(ra->FindOrCreateIndex(d, true, true), ta);  // found, not made again
  b.Close(rb);
  a.Close(ra);
  for (const auto& e : fs::directory_iterator(Dir)) EXPECT_EQ(e.path().string().find(".$"), std::string::npos);
}

// ---- Memo and blob values ------------------------------------------------------------------------

TEST_F(RelationTest, MemoChainsAreReplacedAfterThePostAndDroppedOnCancel) {
  TSession s(1, 1);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  r->DataFile->ClearRecord();
  r->DrawAutoIncValue();
  SetPerson(*r, "Ann", 1);
  ASSERT_EQ(r->WriteMemo(nullptr, 4, std::string(600, 'a')), 0);
  ASSERT_EQ(r->WriteBlob(nullptr, 5, "blob-1"), 0);
  ASSERT_EQ(r->AppendRecord(true, 0), 0);
  ExpectIntact();

  ASSERT_EQ(r->GoToRecord(1), 0);
  Integer oldBlock = 0;
  r->DataFile->GetColumnLongInt(r->RecordBuffer(), 4, oldBlock);
  const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
  ASSERT_EQ(r->WriteMemo(nullptr, 4, "second"), 0);
  // Before the post the stored record still points to its old, complete chain.
  ExpectIntact();
  std::string text;
  TVmxKeyBuffer k;
  std::vector<Byte> stored(r->DataFile->RecordSize);
  ASSERT_EQ(r->ReadRecordInto(1, stored.data(), k, 0, aoRecordNumber), 0);
  r->ReadMemo(stored.data(), 4, false, -1, text);
  EXPECT_EQ(text, std::string(600, 'a'));
  bool keyChanged = false;
  ASSERT_EQ(r->PostRecord(old.data(), keyChanged, 0, true, true, false), 0);
  EXPECT_EQ(r->MemoFile->FreeHead(), oldBlock);  // the old chain went to the free list
  ASSERT_EQ(r->GoToRecord(1), 0);
  r->ReadMemo(nullptr, 4, false, -1, text);
  EXPECT_EQ(text, "second");
  ExpectIntact();

  // A cancelled edit: the new chain goes back, the record keeps its value.
  const Integer blocksBefore = r->BlobFile->BlockCount();
  ASSERT_EQ(r->WriteBlob(nullptr, 5, std::string(3000, 'z')), 0);
  Integer newBlock = 0;
  r->DataFile->GetColumnLongInt(r->RecordBuffer(), 5, newBlock);
  r->DiscardBlockWrites();
  EXPECT_EQ(r->BlobFile->FreeHead(), newBlock);
  ASSERT_EQ(r->GoToRecord(1), 0);
  std::string blob;
  r->ReadBlob(nullptr, 5, blob);
  EXPECT_EQ(blob, "blob-1");
  EXPECT_GE(r->BlobFile->BlockCount(), blocksBefore);
  ExpectIntact();

  // Deleting the record frees its chains.
  bool moved = false;
  ASSERT_EQ(r->DeleteRecord(true, true, moved, 0), 0);
  ExpectIntact();
}

TEST_F(RelationTest, FieldValuesAsTexts) {
  TSession s(1, 1);
  TVmxRelation* r = s.NewRelation(Path);
  ASSERT_EQ(r->DataFile->AddField("Flag", vftBoolean, 0, 0, "", ""), 0);
  ASSERT_EQ(r->DataFile->AddField("Note", vftMemo, 0, 0, "", ""), 0);
  ASSERT_EQ(r->DataFile->AddField("Day", vftDate, 0, 0, "", ""), 0);
  ASSERT_EQ(r->DataFile->AddField("Count", vftInteger, 0, 0, "", ""), 0);
  ASSERT_EQ(r->CreateFiles(), 0);
  s.Close(r);
  r = s.Open(Path);
  r->DataFile->ClearRecord();
  auto text = [&](int column, bool* has = nullptr) {
    char buf[64] = {};
    bool hasValue = false;
    r->GetFieldValue(nullptr, column, hasValue, sizeof buf, buf, 3);
    if (has) *has = hasValue;
    return std::string(buf);
  };
  struct Case {
    const char* In;
    const char* Out;
  };
  for (const Case& c : {Case{"true", "True"}, Case{"TRUE", "True"}, Case{"yes", "False"}, Case{"", "False"}}) {
    EXPECT_TRUE(r->SetColumnValue(nullptr, 1, false, c.In, 3));
    EXPECT_EQ(text(1), c.Out) << c.In;
  }
  bool has = true;
  EXPECT_EQ(text(2, &has), "(Memo)");
  EXPECT_FALSE(has);
  ASSERT_EQ(r->WriteMemo(nullptr, 2, "x"), 0);
  EXPECT_EQ(text(2, &has), "(MEMO)");
  EXPECT_TRUE(has);
  EXPECT_TRUE(r->SetColumnValue(nullptr, 3, false, "24.12.2026", 3));
  EXPECT_EQ(text(3), "24.12.2026");
  Integer n = 42;
  EXPECT_TRUE(r->SetColumnValue(nullptr, 4, false, &n, 1));
  EXPECT_EQ(text(4), "42");
  r->DiscardBlockWrites();
}

// A note read while the lock the memo file's generation was asked under stands comes from the
// blocks read before, without a lock cycle or a transfer of its own. Once that lock was given up,
// a note another connection replaced meanwhile is read from the file, even when the replacing text
// took the very block the old text had and which this connection had read (the second of two
// replacements takes the block the first one freed).
TEST_F(RelationTest, NotesComeFromBlocksReadBeforeOnlyWhileTheirLockStands) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* ra = a.Open(Path);
  TVmxRelation* rb = b.Open(Path);
  for (int i = 0; i < 3; ++i) {
    ra->DataFile->ClearRecord();
    ra->DrawAutoIncValue();
    SetPerson(*ra, "P" + std::to_string(i), i);
    ASSERT_EQ(ra->WriteMemo(nullptr, 4, "note " + std::to_string(i)), 0);
    ASSERT_EQ(ra->AppendRecord(true, 0), 0);
  }
  std::vector<std::vector<Byte>> rows(3, std::vector<Byte>(ra->DataFile->RecordSize));
  std::string text;
  ASSERT_EQ(ra->LockRead(), 0);
  for (int i = 0; i < 3; ++i) {
    TVmxKeyBuffer k;
    ASSERT_EQ(ra->ReadRecordInto(i + 1, rows[std::size_t(i)].data(), k, 0, aoRecordNumber), 0);
  }
  Integer block = 0;
  ASSERT_GE(ra->MemoGeneration(rows[0].data(), 4, block), 0);
  ASSERT_GT(ra->ReadMemo(rows[0].data(), 4, false, -1, text), 0);
  EXPECT_EQ(text, "note 0");
  CountFileCalls(true);
  ASSERT_GT(ra->ReadMemo(rows[2].data(), 4, false, -1, text), 0);
  const UInt64 calls = FileCallsCounted();
  CountFileCalls(false);
  EXPECT_EQ(text, "note 2");
  EXPECT_EQ(calls, 0u);
  ra->UnlockRead();  // without the locker thread the lock goes at once

  Integer oldBlock = 0, newBlock = 0;
  ra->DataFile->GetColumnLongInt(rows[2].data(), 4, oldBlock);
  for (const char* replacement : {"first replacement", "second"}) {
    ASSERT_EQ(rb->GoToRecord(3), 0);
    const std::vector<Byte> old(rb->RecordBuffer(), rb->RecordBuffer() + rb->DataFile->RecordSize);
    ASSERT_EQ(rb->WriteMemo(nullptr, 4, replacement), 0);
    bool keyChanged = false;
    ASSERT_EQ(rb->PostRecord(old.data(), keyChanged, 0, true, true, false), 0);
  }
  rb->DataFile->GetColumnLongInt(rb->RecordBuffer(), 4, newBlock);
  ASSERT_EQ(newBlock, oldBlock);
  ASSERT_GT(ra->ReadMemo(rows[2].data(), 4, false, -1, text), 0);
  EXPECT_EQ(text, "second");
  b.Close(rb);
  a.Close(ra);
  ExpectIntact();
}

TEST_F(RelationTest, EmptyTableDropsRecordsKeysAndValues) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* ra = a.Open(Path);
  TVmxRelation* rb = b.Open(Path);
  const Integer idx = ra->CreateIndex("Names", "$Name", false);
  for (int i = 0; i < 5; ++i) {
    ra->DataFile->ClearRecord();
    ra->DrawAutoIncValue();
    SetPerson(*ra, "P" + std::to_string(i), i);
    ASSERT_EQ(ra->WriteMemo(nullptr, 4, std::string(300, char('a' + i))), 0);
    ASSERT_EQ(ra->AppendRecord(true, 0), 0);
  }
  bool emptied = false;
  TableEmptiedHook = [&](TRelationHandle h) { emptied = h == ra->Handle(); };
  ASSERT_EQ(ra->EmptyTable(), 0);
  TableEmptiedHook = nullptr;
  EXPECT_TRUE(emptied);
  EXPECT_EQ(ra->GetRecordCount(), 0);
  EXPECT_EQ(NamesInOrder(*ra, idx), std::vector<std::string>());
  EXPECT_EQ(Int64(fs::file_size(Path)), ra->DataFile->HeaderSize);
  // Numbering starts again, and the other connection sees an empty table.
  ASSERT_EQ(AddPerson(*ra, "New", 1), 0);
  EXPECT_EQ(ra->CurrentAutoIncValue(), 1);
  ASSERT_EQ(rb->LockRead(), 0);
  rb->UnlockRead();
  EXPECT_EQ(rb->GetRecordCount(), 1);
  b.Close(rb);
  a.Close(ra);
  ExpectIntact();
}

// ---- Links and record lists ----------------------------------------------------------------------

TEST_F(RelationTest, LinkTextsResolveAndAreCached) {
  TSession s(1, 1);
  // Departments: Id and Name, named by their name (the indication index).
  TVmxRelation* d = s.NewRelation(Dir + "Depts.dat");
  ASSERT_EQ(d->DataFile->AddField("Id", vftAutoInc, 1, 0, "$Name", ""), 0);
  ASSERT_EQ(d->DataFile->AddField("Name", vftString, 20, 0, "", ""), 0);
  TVmxKeyDesc k;
  k.SetPart(1, 2, 21, vftString);
  d->DataFile->SetIndicationKey(k.Bytes);
  ASSERT_EQ(d->CreateFiles(), 0);
  s.Close(d);
  TVmxRelation* p = s.NewRelation(Path);
  ASSERT_EQ(p->DataFile->AddField("Name", vftString, 20, 0, "", ""), 0);
  ASSERT_EQ(p->DataFile->AddField("Dept", vftLink, 0, 0, "Depts", ""), 0);
  ASSERT_EQ(p->CreateFiles(), 0);
  s.Close(p);
  d = s.Open(Dir + "Depts.dat");
  p = s.Open(Path);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(p, nullptr);
  p->DataFile->FieldDescs[1].LinkHandle = d->Handle();

  const Integer sales = p->ResolveLinkText(2, "Sales");
  EXPECT_EQ(sales, 1);
  EXPECT_EQ(d->GetRecordCount(), 1);  // made, as it did not exist
  EXPECT_EQ(p->ResolveLinkText(2, "Sales"), sales);
  EXPECT_EQ(d->GetRecordCount(), 1);
  EXPECT_EQ(p->ResolveLinkText(2, "Service"), 2);
  // Through a script value the same happens when the field is set.
  TVmxVariant v;
  VmxVarSetWideStr(v, u"Service");
  p->SetFieldVariant(2, v);
  Integer id = 0;
  p->DataFile->GetColumnLongInt(p->RecordBuffer(), 2, id);
  EXPECT_EQ(id, 2);

  std::string text;
  d->GetLinkText(sales, text);
  EXPECT_EQ(text, "Sales");
  d->GetLinkText(0, text);
  EXPECT_EQ(text, "");
  // Fifty entries round robin: the 51st distinct id (after "Sales") takes the first place.
  for (Integer i = 1; i <= 50; ++i) d->GetLinkText(1000 + i, text);
  EXPECT_EQ(d->LinkTextCursor, 1);
  EXPECT_EQ(d->LinkTextCache[0].Id, 1050);
  p->GetLinkText(1, text);
  EXPECT_EQ(s.Services.LastError, -98);  // a table without ids has no link texts
  s.Close(p);
  s.Close(d);
  ExpectIntact();
}

TEST_F(RelationTest, RecordListsInKeyOrder) {
  TSession s(1, 1);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  for (const char* n : {"Eve", "Bob", "Ann", "Bob", "Cid"}) ASSERT_EQ(AddPerson(*r, n, 1), 0);
  TVmxMarkList list;
  MarkListInit(list);
  for (Integer n : {5, 4, 3, 2, 1}) MarkListAdd(list, n);
  ASSERT_EQ(r->SortRecordList("$Name", list), 0);
  std::vector<Integer> order;
  for (TVmxMarkNode* n = list.Head; n; n = n->Next) order.push_back(n->RecNo);
  EXPECT_EQ(order, (std::vector<Integer>{3, 2, 4, 5, 1}));  // the two Bobs by record number
  EXPECT_EQ(r->SortRecordList("$Nope", list), 98);

  const Integer idx = r->CreateIndex("Names", "$Name", false);
  MarkListClear(list);
  for (Integer n : {1, 4, 3}) r->InsertIntoSortedList(n, list, Byte(idx));
  r->InsertIntoSortedList(2, list, Byte(idx));
  order.clear();
  for (TVmxMarkNode* n = list.Head; n; n = n->Next) order.push_back(n->RecNo);
  EXPECT_EQ(order, (std::vector<Integer>{3, 2, 4, 1}));
  MarkListClear(list);
}

// Many records sharing few keys, some equal but for their case, listed out of order: the sorted
// list has the order the list kept sorted one insert at a time has (the key's order, equal keys by
// record number), for every key alike. Names in plain ASCII are sorted by their folded bytes, others
// by the collation itself: both, ascending and descending, with the characters whose byte order
// differs from the collation's (small letters after "_" and "[", "^" read as a space, prefixes).
TEST_F(RelationTest, RecordListsOfFewDistinctKeysInKeyOrder) {
  const std::vector<std::vector<std::string>> nameSets = {
      {"bob", "Ann", "ANN", "ann", "Bob", "", "Zed", "zed", "\xC4pfel", "\xE4pfel", "Cid", "Ann "},
      {"bob", "Ann", "ANN", "ann", "Bob", "", "Zed", "zed", "a_b", "A[b", "a^b", "a b", "Ab", "ab!", "ab", "b",
       "_", "[", "{", "~", "z", "Z9", "Ann "},
  };
  for (const auto& names : nameSets) {
    for (const char* spec : {"$Name", "-$Name"}) {
      SCOPED_TRACE(std::string(spec) + " over " + names[8]);
      fs::remove_all(Dir);
      fs::create_directories(Dir);
      TSession s(1, 1);
      ASSERT_EQ(CreatePeopleTable(s, Path), 0);
      TVmxRelation* r = s.Open(Path);
      const Integer kinds = Integer(names.size());
      const Integer rows = 10 * kinds;
      for (Integer i = 0; i < rows; ++i) ASSERT_EQ(AddPerson(*r, names[std::size_t((i * 7 + i / kinds) % kinds)], 1), 0);
      auto listed = [&](TVmxMarkList& list) {
        std::vector<Integer> v;
        for (TVmxMarkNode* n = list.Head; n; n = n->Next) v.push_back(n->RecNo);
        MarkListClear(list);
        return v;
      };
      TVmxMarkList list;
      MarkListInit(list);
      for (Integer i = 0; i < rows; ++i) MarkListAdd(list, 1 + (i * 37) % rows);
      ASSERT_EQ(r->SortRecordList(spec, list), 0);
      const std::vector<Integer> sorted = listed(list);
      const Integer idx = r->CreateIndex("Names", spec, false);
      ASSERT_GT(idx, 0);
      for (Integer i = 0; i < rows; ++i) r->InsertIntoSortedList(1 + (i * 37) % rows, list, Byte(idx));
      EXPECT_EQ(sorted, listed(list));
      EXPECT_EQ(sorted.size(), std::size_t(rows));
      s.Close(r);
    }
  }
}

TEST_F(RelationTest, FieldDescriptionsForCursors) {
  TSession s(1, 1);
  TVmxRelation* r = s.NewRelation(Path);
  ASSERT_EQ(r->DataFile->AddField("Id", vftAutoInc, 1, 0, "$Id", ""), 0);
  ASSERT_EQ(r->DataFile->AddField("Name", vftString, 20, vffNullMarker, "", ""), 0);
  ASSERT_EQ(r->DataFile->AddField("Boss", vftLink, 0, 0, "Staff.dat", ""), 0);
  ASSERT_EQ(r->DataFile->AddField("Mood", vftEnum, 0, 0, "Good, Bad", ""), 0);
  ASSERT_EQ(r->DataFile->AddField("Rate", vftFloat, 2, vffRange, "", "0;1.5"), 0);
  TVmxKeyDesc k;
  k.SetPart(1, 1, 4, vftAutoInc);
  r->DataFile->SetIndicationKey(k.Bytes);
  r->UniqueIndication = true;
  ASSERT_EQ(r->CreateFiles(), 0);
  s.Close(r);
  r = s.Open(Path);
  struct Case {
    int Column;
    const char* Name;
    int Type, Size;
    const char* Spec;
  };
  const Case cases[] = {
      {1, "Id", vftAutoInc, 1, "$Id:4"},
      {2, "Name", vftString, 20, ""},
      {3, "Boss", vftLink, 0, "Staff"},
      {4, "Mood", vftEnum, 0, "Good,Bad"},
      {5, "Rate", vftFloat, 2, ""},
  };
  for (const auto& c : cases) {
    TFieldSpec spec;
    r->GetFieldSpec(c.Column, spec);
    EXPECT_STREQ(spec.Name, c.Name);
    EXPECT_EQ(spec.Number, c.Column);
    EXPECT_EQ(spec.FieldType, c.Type) << c.Name;
    EXPECT_EQ(spec.Size, c.Size) << c.Name;
    EXPECT_STREQ(spec.Spec, c.Spec) << c.Name;
  }
  TFieldSpec id;
  r->GetFieldSpec(1, id);
  EXPECT_TRUE(id.Flags & vffNullMarker);  // the indication is unique
  TFieldSpec rate;
  r->GetFieldSpec(5, rate);
  EXPECT_STREQ(rate.FormulaOrRange, "0.0000000000000\r\n1.5000000000000");
  std::string linked;
  r->GetLinkedTableName(3, linked);
  EXPECT_EQ(linked, "Staff");
  EXPECT_EQ(r->FieldNoByName("Boss"), 3);
  EXPECT_EQ(r->FieldNoByName("4"), 4);
  EXPECT_EQ(r->FieldNoByName("Nobody"), 0);
}

// ---- Transactions --------------------------------------------------------------------------------

TEST_F(RelationTest, RollbackRestoresRecordsCountAndIndexes) {
  TSession s(1, 1);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  ASSERT_GT(r->CreateIndex("Names", "$Name", false), 0);
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(AddPerson(*r, "P" + std::to_string(i), i), 0);
  const auto before = Bytes("People.dat");
  ASSERT_EQ(r->StartTransaction(), 0);
  EXPECT_TRUE(Exists("People.tra"));
  ASSERT_EQ(r->GoToRecord(2), 0);
  const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
  SetPerson(*r, "Changed", 99);
  bool kc = false;
  ASSERT_EQ(r->PostRecord(old.data(), kc, 0, true, true, false), 0);
  ASSERT_EQ(AddPerson(*r, "New", 5), 0);
  ASSERT_EQ(r->GoToRecord(1), 0);
  bool moved = false;
  ASSERT_EQ(r->DeleteRecord(true, true, moved, 0), 0);
  ASSERT_EQ(r->RollbackTransaction(), 0);
  ASSERT_EQ(r->CommitTransaction(), 0);
  EXPECT_FALSE(Exists("People.tra"));
  EXPECT_EQ(r->GetRecordCount(), 4);
  const auto after = Bytes("People.dat");
  const std::size_t used = std::size_t(r->DataFile->HeaderSize + 4 * r->DataFile->RecordSize);
  ASSERT_GE(after.size(), used);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + Integer(used) - 4 * r->DataFile->RecordSize - 8,
                         after.begin()));
  EXPECT_TRUE(std::equal(before.begin() + r->DataFile->HeaderSize, before.begin() + Integer(used),
                         after.begin() + r->DataFile->HeaderSize));
  s.Close(r);
  ExpectIntact();

  // A journal holding only the count restores the count and keeps the records.
  r = s.Open(Path);
  ASSERT_EQ(r->StartTransaction(), 0);
  ASSERT_EQ(AddPerson(*r, "Extra", 6), 0);
  std::filesystem::resize_file(Dir + "People.tra", 4);
  ASSERT_EQ(r->RollbackTransaction(), 0);
  r->CommitTransaction();
  EXPECT_EQ(r->GetRecordCount(), 4);
  s.Close(r);
  ExpectIntact();
}

// The OS file system counting the opens of transaction journals and the folder searches.
class JournalCountingFileSystem : public TqzOSFileSystem {
 public:
  Integer FileOpen(const std::string& Name, Integer Mode) override {
    if (IsJournal(Name)) ++JournalOpens;
    return TqzOSFileSystem::FileOpen(Name, Mode);
  }
  Integer FileCreateOpen(const std::string& Name, Integer Mode) override {
    if (IsJournal(Name)) ++JournalCreates;
    return TqzOSFileSystem::FileCreateOpen(Name, Mode);
  }
  Integer FileCreateOpenAsSpelled(const std::string& Name, Integer Mode) override {
    if (IsJournal(Name)) ++JournalCreates;
    return TqzOSFileSystem::FileCreateOpenAsSpelled(Name, Mode);
  }
  Integer FileCreateOpenUncontended(const std::string& Name, Integer Mode) override {
    if (IsJournal(Name)) ++JournalCreates;
    return TqzOSFileSystem::FileCreateOpenUncontended(Name, Mode);
  }
  bool FindFirst(const std::string& Path, Integer Attr, TqzFindFileRec& Rec) override {
    ++Searches;
    return TqzOSFileSystem::FindFirst(Path, Attr, Rec);
  }
  static bool IsJournal(const std::string& Name) { return Name.size() > 4 && Name.substr(Name.size() - 4) == ".tra"; }
  int JournalOpens = 0, JournalCreates = 0, Searches = 0;
};

// A transaction's journal is made once and written through one handle, and the journal a fresh
// table lock looks for is found or missed without searching the folder. Every connection spells
// the journal as the table file is spelled in the folder.
TEST_F(RelationTest, JournalIsOpenedOnceAndLookedForWithoutASearch) {
  TSession s(1, 1);
  auto* counting = new JournalCountingFileSystem;
  s.Services.SetOSFileSystem(counting);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(AddPerson(*r, "P" + std::to_string(i), i), 0);

  counting->JournalOpens = counting->JournalCreates = counting->Searches = 0;
  ASSERT_EQ(r->StartTransaction(), 0);
  for (Integer n = 1; n <= 3; ++n) {
    ASSERT_EQ(r->GoToRecord(n), 0);
    const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
    SetPerson(*r, "Changed" + std::to_string(n), 10 + n);
    bool kc = false;
    ASSERT_EQ(r->PostRecord(old.data(), kc, 0, true, true, false), 0);
  }
  EXPECT_EQ(counting->JournalCreates, 1);
  EXPECT_EQ(counting->JournalOpens, 0);
  ASSERT_EQ(r->RollbackTransaction(), 0);
  ASSERT_EQ(r->CommitTransaction(), 0);
  EXPECT_FALSE(Exists("People.tra"));
  ASSERT_EQ(r->GoToRecord(2), 0);
  EXPECT_EQ(NameOf(*r), "P2");

  // Appends outside a transaction: each takes the table lock afresh and journals itself.
  counting->JournalOpens = counting->JournalCreates = counting->Searches = 0;
  for (int i = 4; i <= 6; ++i) ASSERT_EQ(AddPerson(*r, "P" + std::to_string(i), i), 0);
  EXPECT_EQ(counting->JournalCreates, 3);
  EXPECT_EQ(counting->JournalOpens, 0);
  EXPECT_EQ(counting->Searches, 0);

  // A second connection naming the table in other letters makes the same journal.
  TSession t(2, 2);
  TVmxRelation* other = t.Open(Dir + "PEOPLE.DAT");
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->StartTransaction(), 0);
  EXPECT_TRUE(Exists("People.tra"));
  EXPECT_FALSE(Exists("PEOPLE.tra"));
  ASSERT_EQ(other->CommitTransaction(), 0);
  t.Close(other);
  s.Close(r);
  ExpectIntact();
}

// The OS file system counting the writes into each index file (by the name it was opened with).
class IndexWriteCountingFileSystem : public TqzOSFileSystem {
 public:
  Integer FileOpen(const std::string& Name, Integer Mode) override {
    return Track(TqzOSFileSystem::FileOpen(Name, Mode), Name);
  }
  Integer FileCreateOpen(const std::string& Name, Integer Mode) override {
    return Track(TqzOSFileSystem::FileCreateOpen(Name, Mode), Name);
  }
  Integer FileWrite(Integer Handle, const void* Buffer, Integer Count, Int64 Position) override {
    Count1(Handle);
    return TqzOSFileSystem::FileWrite(Handle, Buffer, Count, Position);
  }
  Integer FileWriteUnchecked(Integer Handle, const void* Buffer, Integer Count, Int64 Position) override {
    Count1(Handle);
    return TqzOSFileSystem::FileWriteUnchecked(Handle, Buffer, Count, Position);
  }
  int WritesTo(const std::string& Leaf) const {
    const auto It = Writes.find(Leaf);
    return It == Writes.end() ? 0 : It->second;
  }
  std::map<std::string, int> Writes;

 private:
  Integer Track(Integer Handle, const std::string& Name) {
    if (Handle >= 0) Names[Handle] = fs::path(Name).filename().string();
    return Handle;
  }
  void Count1(Integer Handle) {
    const auto It = Names.find(Handle);
    if (It != Names.end()) ++Writes[It->second];
  }
  std::map<Integer, std::string> Names;
};

// A post writes only the indexes whose key it changed: an index whose key stayed gets no write at
// all, header included, while the changed key moves. Headers another connection changed since are
// read again before the post, so that what is left unwritten is what the file holds.
TEST_F(RelationTest, APostRewritesOnlyTheIndexesWhoseKeyChanged) {
  TSession a(1, 1), b(2, 2);
  auto* counting = new IndexWriteCountingFileSystem;
  a.Services.SetOSFileSystem(counting);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* ra = a.Open(Path);
  ASSERT_NE(ra, nullptr);
  const Integer names = ra->CreateIndex("Names", "$Name", false);
  const Integer depts = ra->CreateIndex("Depts", "$Dept, $Name", false);
  ASSERT_GT(names, 0);
  ASSERT_GT(depts, 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(AddPerson(*ra, "P" + std::to_string(100 + i), i % 4), 0);
  TVmxRelation* rb = b.Open(Path);
  ASSERT_NE(rb, nullptr);

  struct TCase {
    const char* What;
    Integer RecNo;
    const char* Name;
    Integer Dept;
    int NamesWrites;  // -1: some
    int DeptsWrites;
    bool OtherAppendsFirst = false;
  };
  const TCase Cases[] = {
      {"same record again", 5, "P104", 0, 0, 0},
      {"department only", 5, "P104", 3, 0, -1},
      {"name and department", 6, "A0", 9, -1, -1},
      // After the other connection appended: the entry counts on disk are its, and stay so.
      {"department after another append", 7, "P106", 7, 0, -1, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    if (C.OtherAppendsFirst) {
      ASSERT_EQ(AddPerson(*rb, "Z9", 1), 0);
    }
    ASSERT_EQ(ra->LockWrite(), 0);
    ra->SetAccessOrder(-1, 0);
    ASSERT_EQ(ra->GoToRecord(C.RecNo), 0);
    const std::vector<Byte> old(ra->RecordBuffer(), ra->RecordBuffer() + ra->DataFile->RecordSize);
    SetPerson(*ra, C.Name, C.Dept);
    counting->Writes.clear();
    bool keyChanged = false;
    ASSERT_EQ(ra->PostRecord(old.data(), keyChanged, 0, true, true, false), 0);
    ASSERT_EQ(ra->UnlockWrite(), 0);
    for (const auto& [File, Expected] : {std::pair{"Names.ind", C.NamesWrites}, std::pair{"Depts.ind", C.DeptsWrites}}) {
      if (Expected >= 0) {
        EXPECT_EQ(counting->WritesTo(File), Expected) << File;
      } else {
        EXPECT_GT(counting->WritesTo(File), 0) << File;
      }
    }
    ExpectIntact();
    ASSERT_EQ(ra->GoToRecord(C.RecNo), 0);
    EXPECT_EQ(NameOf(*ra), C.Name);
    EXPECT_EQ(DeptOf(*ra), C.Dept);
  }
  // Both connections see the keys in their new places.
  for (TVmxRelation* r : {ra, rb}) {
    const auto byName = NamesInOrder(*r, r->FindIndexByName("Names.ind"));
    ASSERT_EQ(byName.size(), 41u);
    EXPECT_EQ(byName.front(), "A0");
    EXPECT_EQ(NamesInOrder(*r, r->FindIndexByName("Depts.ind")).back(), "A0");
  }
  b.Close(rb);
  a.Close(ra);
  ExpectIntact();
}

TEST_F(RelationTest, FailedRecordWriteLeavesTheOldKeys) {
  TSession s(1, 1);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  const Integer idx = r->CreateIndex("Names", "$Name", false);
  ASSERT_EQ(AddPerson(*r, "Old", 1), 0);
  ASSERT_EQ(r->StartTransaction(), 0);
  // The journal cannot take the old image: the record write must fail, and its keys stay.
  fs::remove(Dir + "People.tra");
  fs::create_directory(Dir + "People.tra");
  ASSERT_EQ(r->GoToRecord(1), 0);
  const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
  SetPerson(*r, "New", 1);
  bool kc = false;
  EXPECT_EQ(r->PostRecord(old.data(), kc, 0, true, true, false), 3);
  EXPECT_EQ(s.Services.LastError, -3);
  r->CommitTransaction();
  fs::remove_all(Dir + "People.tra");
  EXPECT_EQ(NamesInOrder(*r, idx), (std::vector<std::string>{"Old"}));
  s.Close(r);
  ExpectIntact();
}

// ---- Renaming and closing ------------------------------------------------------------------------

TEST_F(RelationTest, RenameMovesTheFamilyAndReportsFailure) {
  TSession s(1, 1);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  ASSERT_GT(r->CreateIndex("Names", "$Name", false), 0);
  ASSERT_EQ(AddPerson(*r, "Ann", 1), 0);
  ASSERT_EQ(r->WriteMemo(nullptr, 4, "memo"), 0);
  r->DiscardBlockWrites();
  ASSERT_EQ(RenameTableFiles(*r, "Staff.dat"), 0);
  for (const char* f : {"Staff.dat", "Staff.inr", "Staff.id", "Staff.mmo", "Staff.blb", "Names.ind"})
    EXPECT_TRUE(Exists(f)) << f;
  EXPECT_FALSE(Exists("People.dat"));
  EXPECT_TRUE(r->IsOpen());
  EXPECT_GT(r->FindIndexByName("Names.ind"), 0);
  EXPECT_EQ(r->DataFile->IndexNames[0], "Staff.id");

  // A name that is taken: nothing is renamed, the failure is reported, the table stays usable.
  {
    std::ofstream(Dir + "Taken.mmo") << "x";
  }
  EXPECT_EQ(RenameTableFiles(*r, "Taken.dat"), -3);
  EXPECT_EQ(s.Services.LastError, -3);
  EXPECT_TRUE(Exists("Staff.dat"));
  EXPECT_TRUE(Exists("Staff.inr"));
  EXPECT_FALSE(Exists("Taken.dat"));
  EXPECT_TRUE(r->IsOpen());
  s.Close(r);
  Path = Dir + "Staff.dat";
  ExpectIntact();
}

TEST_F(RelationTest, OnlyTheLastConnectionCutsTheFile) {
  TSession a(1, 1), b(2, 2);
  ASSERT_EQ(CreatePeopleTable(a, Path), 0);
  TVmxRelation* ra = a.Open(Path);
  TVmxRelation* rb = b.Open(Path);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(AddPerson(*ra, "P", i), 0);
  bool moved = false;
  ASSERT_EQ(ra->GoToRecord(5), 0);
  ASSERT_EQ(ra->DeleteRecord(true, true, moved, 0), 0);
  const Int64 header = ra->DataFile->HeaderSize, size = ra->DataFile->RecordSize;
  a.Close(ra);
  EXPECT_EQ(Int64(fs::file_size(Path)), header + 5 * size);  // B is still there
  b.Close(rb);
  EXPECT_EQ(Int64(fs::file_size(Path)), header + 4 * size);
  ExpectIntact();
}

// ---- n:m link tables ----------------------------------------------------------------------------

// Staff named by their name (the indication index), optionally with a Relation field to themselves.
TVmxRelation* OpenStaff(TSession& S, const std::string& Path, bool WithFriends) {
  TVmxRelation* r = S.NewRelation(Path);
  EXPECT_EQ(r->DataFile->AddField("Id", vftAutoInc, 1, 0, "$Name", ""), 0);
  EXPECT_EQ(r->DataFile->AddField("Name", vftString, 20, 0, "", ""), 0);
  if (WithFriends) {
    EXPECT_EQ(r->DataFile->AddField("Friends", vftRelation, 0, 0, "Staff", ""), 0);
  }
  TVmxKeyDesc k;
  k.SetPart(1, 2, 21, vftString);
  r->DataFile->SetIndicationKey(k.Bytes);
  EXPECT_EQ(r->CreateFiles(), 0);
  S.Close(r);
  r = S.Open(Path);
  EXPECT_NE(r, nullptr);
  return r;
}

// A link table: two ids, each a Link field to Staff (with its system index .in1 / .in2).
TVmxRelation* OpenLinks(TSession& S, const std::string& Path, TVmxRelation& Staff) {
  TVmxRelation* l = S.NewRelation(Path);
  EXPECT_EQ(l->DataFile->AddField("Own", vftLink, 0, 0, "Staff", ""), 0);
  EXPECT_EQ(l->DataFile->AddField("Target", vftLink, 0, 0, "Staff", ""), 0);
  EXPECT_EQ(l->CreateFiles(), 0);
  S.Close(l);
  l = S.Open(Path);
  EXPECT_NE(l, nullptr);
  if (l != nullptr) {
    EXPECT_TRUE(l->IsRelationTable);
    l->DataFile->FieldDescs[0].LinkHandle = Staff.Handle();
    l->DataFile->FieldDescs[1].LinkHandle = Staff.Handle();
  }
  return l;
}

void SetNextId(TVmxRelation& R, Integer Id) {
  ASSERT_EQ(R.LockWrite(), 0);
  R.DataFile->SetNextAutoInc(Id);
  EXPECT_EQ(R.DataFile->WriteNextAutoInc(), 0);
  R.UnlockWrite();
}

Integer AddStaff(TVmxRelation& R, const std::string& Name) {
  R.DataFile->ClearRecord();
  R.DrawAutoIncValue();
  R.DataFile->SetColumnString(R.RecordBuffer(), 2, Name);
  return R.AppendRecord(true, 0) == 0 ? R.CurrentAutoIncValue() : -1;
}

std::pair<Integer, Integer> LinkOf(TVmxRelation& L, const Byte* Record) {
  Integer own = 0, target = 0;
  L.DataFile->GetColumnLongInt(Record, 1, own);
  L.DataFile->GetColumnLongInt(Record, 2, target);
  return {own, target};
}

TEST_F(RelationTest, IndexOnlyLinkTableKeepsItsRecordsInIndexTwo) {
  TSession s(1, 1);
  TVmxRelation* staff = OpenStaff(s, Path, false);
  ASSERT_NE(staff, nullptr);
  SetNextId(*staff, 100);  // ids 100.. at records 1..
  const Integer ann = AddStaff(*staff, "Ann"), bob = AddStaff(*staff, "Bob"), cid = AddStaff(*staff, "Cid");
  ASSERT_EQ(std::vector<Integer>({ann, bob, cid}), std::vector<Integer>({100, 101, 102}));
  const std::string rel = Dir + "Friends.rel";
  TVmxRelation* l = OpenLinks(s, rel, *staff);
  ASSERT_NE(l, nullptr);

  // Index 2 orders the links by target id, then by the record number of the owner's record.
  EXPECT_EQ(l->BuildRelationIndex(3, 0), 58);
  ASSERT_EQ(l->BuildRelationIndex(2, 0), 0);
  const TVmxKeyDesc& d2 = l->Indexes[2]->Description.KeyDesc;
  EXPECT_EQ(d2.Part(2), (TVmxKeyPart{1, 4, vftLinkRecNo}));
  EXPECT_EQ(d2.Part(3).FieldNo, 0);
  EXPECT_EQ(KeyLength(d2), 12);
  // The table keeps no records of its own from now on.
  ASSERT_EQ(l->LockWrite(), 0);
  l->DataFile->RecordCount = -1;
  l->FlushChanges(true);
  l->UnlockWrite();
  EXPECT_EQ(l->GetRecordCount(), 0);

  const std::vector<std::pair<Integer, Integer>> links = {{ann, bob}, {cid, bob}, {ann, cid}};
  for (const auto& [own, target] : links) {
    l->DataFile->ClearRecord();
    l->DataFile->SetColumnLongInt(l->RecordBuffer(), 1, own);
    l->DataFile->SetColumnLongInt(l->RecordBuffer(), 2, target);
    ASSERT_EQ(l->AppendRecord(true, 0), 0);
    EXPECT_EQ(CheckTableIntegrity(rel), "");
  }
  EXPECT_EQ(l->GetRecordCount(), 3);
  EXPECT_EQ(l->CurrentRecNo(), 3);  // the entry count

  // The records in index order: from the cache, and rebuilt from their keys once it is dropped.
  auto inOrder = [&]() {
    std::vector<std::pair<Integer, Integer>> got;
    TVmxKeyBuffer k;
    SmallInt st = l->Indexes[2]->FindFirst(k);
    std::vector<Byte> rec(l->DataFile->RecordSize);
    while (st == 0 && got.size() < 10) {
      TVmxKeyBuffer key = k;
      EXPECT_EQ(l->ReadRecordEx(k.RecNo(), rec.data(), key, 2, aoIndex), 0);
      got.push_back(LinkOf(*l, rec.data()));
      st = l->Indexes[2]->FindNext(k);
    }
    return got;
  };
  const std::vector<std::pair<Integer, Integer>> ordered = {{ann, bob}, {cid, bob}, {ann, cid}};
  EXPECT_EQ(inOrder(), ordered);
  l->DataFile->ClearCache();
  EXPECT_EQ(inOrder(), ordered);

  // Post moves the key; delete takes it away and makes the following link current.
  l->SetAccessOrder(2, 3);
  l->DataFile->ClearCache();
  TVmxKeyBuffer first;
  ASSERT_EQ(l->Indexes[2]->FindFirst(first), 0);
  l->KeyBuffer = first;
  l->SetCurrentRecNo(first.RecNo());
  ASSERT_EQ(l->ReadCurrentRecord(), 0);
  EXPECT_EQ(LinkOf(*l, l->RecordBuffer()), std::make_pair(ann, bob));
  std::vector<Byte> old(l->RecordBuffer(), l->RecordBuffer() + l->DataFile->RecordSize);
  l->DataFile->SetColumnLongInt(l->RecordBuffer(), 2, ann);
  bool keyChanged = false;
  ASSERT_EQ(l->PostRecord(old.data(), keyChanged, 0, true, true, false), 0);
  EXPECT_TRUE(keyChanged);
  EXPECT_EQ(CheckTableIntegrity(rel), "");
  EXPECT_EQ(inOrder(), (std::vector<std::pair<Integer, Integer>>{{ann, ann}, {cid, bob}, {ann, cid}}));
  bool moved = false;
  ASSERT_EQ(l->DeleteRecord(true, true, moved, 0), 0);
  EXPECT_FALSE(moved);
  EXPECT_EQ(LinkOf(*l, l->RecordBuffer()), std::make_pair(cid, bob));
  EXPECT_EQ(l->GetRecordCount(), 2);
  EXPECT_EQ(CheckTableIntegrity(rel), "");
  // Record numbers stay 1..count: the last one took the deleted one's number, and the next append
  // gets a number of its own.
  l->DataFile->ClearRecord();
  l->DataFile->SetColumnLongInt(l->RecordBuffer(), 1, bob);
  l->DataFile->SetColumnLongInt(l->RecordBuffer(), 2, ann);
  ASSERT_EQ(l->AppendRecord(true, 0), 0);
  EXPECT_EQ(l->CurrentRecNo(), 3);
  EXPECT_EQ(CheckTableIntegrity(rel), "");
  EXPECT_EQ(inOrder(), (std::vector<std::pair<Integer, Integer>>{{bob, ann}, {cid, bob}, {ann, cid}}));
  ASSERT_EQ(l->GoToRecord(0), 0);
  l->SetCurrentRecNo(3);
  ASSERT_EQ(l->ReadCurrentRecord(), 0);
  EXPECT_EQ(LinkOf(*l, l->RecordBuffer()), std::make_pair(bob, ann));

  // Another connection sees the same links.
  TSession other(2, 2);
  TVmxRelation* o = other.Open(rel);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetRecordCount(), 3);
  other.Close(o);
  s.Close(l);
  s.Close(staff);
  ExpectIntact();
  EXPECT_EQ(CheckTableIntegrity(rel), "");
}

TEST_F(RelationTest, RelationFieldLinksTheRecordToNamedTargets) {
  TSession s(1, 1);
  TVmxRelation* staff = OpenStaff(s, Path, true);
  ASSERT_NE(staff, nullptr);
  std::string relName;
  staff->RelationTableFileName("Friends", relName);
  ASSERT_EQ(relName, "Friends.rel");
  const std::string rel = Dir + relName;
  TVmxRelation* l = OpenLinks(s, rel, *staff);
  ASSERT_NE(l, nullptr);
  // A third index on both ids keeps a pair from being linked twice.
  ASSERT_EQ(l->CreateIndex("Pairs.ind", "Own, Target", false), 3);
  TVmxFieldDesc& friends = staff->DataFile->FieldDescs[2];
  friends.LinkHandle = l->Handle();
  friends.LinkValue2 = staff->Handle();

  const Integer ann = AddStaff(*staff, "Ann");
  ASSERT_EQ(AddStaff(*staff, "Bob"), 2);
  ASSERT_EQ(staff->GoToRecord(1), 0);
  TVmxVariant v;
  VmxVarSetWideStr(v, u"  Bob / Cid /");  // Cid does not exist yet: she is added
  staff->SetFieldVariant(3, v);
  EXPECT_EQ(staff->CurrentRecNo(), 1);
  EXPECT_EQ(staff->CurrentAutoIncValue(), ann);
  EXPECT_EQ(staff->GetRecordCount(), 3);
  VmxVarSetWideStr(v, u"Cid/Bob");  // both pairs exist
  staff->SetFieldVariant(3, v);
  TVmxFieldBuffer buf = {};
  buf[0] = 3;
  std::memcpy(buf + 1, "Dan", 3);
  staff->SetFieldFromBuffer(3, buf, vtVmxString);

  std::vector<std::pair<Integer, Integer>> got;
  std::vector<Byte> rec(l->DataFile->RecordSize);
  for (Integer n = 1; n <= l->GetRecordCount(); ++n) {
    TVmxKeyBuffer k;
    ASSERT_EQ(l->ReadRecordInto(n, rec.data(), k, 0, aoRecordNumber), 0);
    got.push_back(LinkOf(*l, rec.data()));
  }
  EXPECT_EQ(got, (std::vector<std::pair<Integer, Integer>>{{1, 2}, {1, 3}, {1, 4}}));
  std::string name;
  staff->GetLinkText(4, name);
  EXPECT_EQ(name, "Dan");
  s.Close(l);
  s.Close(staff);
  ExpectIntact();
  EXPECT_EQ(CheckTableIntegrity(rel), "");
}

// ---- Values through buffers and keys -------------------------------------------------------------

TEST_F(RelationTest, FieldBuffersAreStoredByTheFieldsType) {
  TSession s(1, 1);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(AddPerson(*r, "Ann", 1), 0);
  std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
  auto text = [](const std::string& t) {
    TVmxFieldBuffer b = {};
    b[0] = Byte(t.size());
    std::memcpy(b + 1, t.data(), t.size());
    return std::vector<Byte>(b, b + VmxFieldBufferSize);
  };
  auto number = [](Double x) {
    TVmxFieldBuffer b = {};
    LePutDouble(b, x);
    return std::vector<Byte>(b, b + VmxFieldBufferSize);
  };
  r->SetFieldFromBuffer(2, *reinterpret_cast<const TVmxFieldBuffer*>(text("Bea").data()), vtVmxString);
  r->SetFieldFromBuffer(3, *reinterpret_cast<const TVmxFieldBuffer*>(number(41.6).data()), vtVmxReal);
  r->SetFieldFromBuffer(4, *reinterpret_cast<const TVmxFieldBuffer*>(text("one\r\ntwo\r\n\r\nfour").data()),
                        vtVmxString);
  r->SetFieldFromBuffer(5, *reinterpret_cast<const TVmxFieldBuffer*>(text("AB").data()), vtVmxString);
  EXPECT_EQ(NameOf(*r), "Bea");
  EXPECT_EQ(DeptOf(*r), 42);
  bool changed = false;
  ASSERT_EQ(r->PostRecord(old.data(), changed, 0, true, true, false), 0);
  ASSERT_EQ(r->GoToRecord(1), 0);
  std::string memo;
  r->ReadMemo(nullptr, 4, false, 1000, memo);
  EXPECT_EQ(memo, "one\r\ntwo\r\n\r\nfour");
  std::u16string blob;
  r->ReadBlobWide(nullptr, 5, blob);
  EXPECT_EQ(blob, u"AB");

  // The chains as line lists; block 0 has none.
  Integer memoBlock = 0, blobBlock = 0;
  r->DataFile->GetColumnLongInt(r->RecordBuffer(), 4, memoBlock);
  r->DataFile->GetColumnLongInt(r->RecordBuffer(), 5, blobBlock);
  std::vector<std::string> lines;
  EXPECT_EQ(r->ReadMemoLines(memoBlock, lines), 4);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "four"}));
  EXPECT_EQ(r->ReadMemoLines(0, lines), 0);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(r->ReadBlobLines(blobBlock, lines), 1);
  EXPECT_EQ(lines, (std::vector<std::string>{std::string("A\0B\0", 4)}));

  // A number is a memo field's block number itself.
  r->SetFieldFromBuffer(4, *reinterpret_cast<const TVmxFieldBuffer*>(number(Double(memoBlock)).data()), vtVmxReal);
  Integer again = 0;
  r->DataFile->GetColumnLongInt(r->RecordBuffer(), 4, again);
  EXPECT_EQ(again, memoBlock);
  s.Close(r);
  ExpectIntact();
}

TEST_F(RelationTest, FieldValuesComeFromTheCurrentKeyBeforeTheRecordIsRead) {
  TSession s(1, 1);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(AddPerson(*r, "Zed^Ann", 7), 0);  // the caret makes "Ann" sort first in keys
  const Integer ix = r->CreateIndex("ByName.ind", "Name, Dept", false);
  ASSERT_GT(ix, 0);
  r->SetAccessOrder(SmallInt(ix), 3);
  SmallInt st = 0;
  const Integer n = r->FirstLastRecNo(true, st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(n, 1);
  r->DataFile->ClearRecord();  // nothing read yet: only the key knows the values
  TVmxVariant v;
  EXPECT_EQ(r->GetFieldVariant(2, 2, v), 0);
  EXPECT_EQ(v.Text, u"Zed^Ann");
  EXPECT_EQ(r->GetFieldVariant(2, 3, v), 0);
  EXPECT_EQ(v.AsReal(), 7.0);
  // The id is not in this key, and a full read (kind 3) takes the record buffer.
  EXPECT_EQ(r->GetFieldVariant(2, 1, v), -1);
  EXPECT_EQ(r->GetFieldVariant(3, 2, v), 0);
  EXPECT_EQ(v.Text, u"");
  s.Close(r);
}

TEST_F(RelationTest, KeyTextsNameLinkedRecordsByTheirDisplayText) {
  TSession s(1, 1);
  TVmxRelation* staff = OpenStaff(s, Dir + "Staff.dat", false);
  ASSERT_NE(staff, nullptr);
  SetNextId(*staff, 50);
  ASSERT_EQ(AddStaff(*staff, "Ann"), 50);
  ASSERT_EQ(AddStaff(*staff, "Bob"), 51);
  TVmxRelation* p = s.NewRelation(Path);
  ASSERT_EQ(p->DataFile->AddField("Task", vftString, 20, 0, "", ""), 0);
  ASSERT_EQ(p->DataFile->AddField("Owner", vftLink, 0, 0, "Staff", ""), 0);
  ASSERT_EQ(p->CreateFiles(), 0);
  s.Close(p);
  p = s.Open(Path);
  ASSERT_NE(p, nullptr);
  p->DataFile->FieldDescs[1].LinkHandle = staff->Handle();
  ASSERT_EQ(p->CreateIndex("ByOwner.ind", "Owner, Task", false), 2);
  const struct {
    const char16_t* Text;
    Integer Owner;
  } cases[] = {{u"Bob, x", 51}, {u"51, x", 51}, {u"Ann,x", 50}, {u"Nobody, x", 0}};
  for (const auto& c : cases) {
    TVmxKeyBuffer k;
    p->ParseKeyText(2, c.Text, k, ',', 1);
    EXPECT_EQ(LeGetInteger(k.Key()), c.Owner);
    EXPECT_EQ(staff->CurrentRecNo(), 2);  // the linked table's position is kept
  }
  s.Close(p);
  s.Close(staff);
}

// Variables 1 ("Bob", a text) and 2 (4.5, a number), as the script language would give them.
class TKeyVariables : public TVmxVariablesBase {
 public:
  void SetErrorVariable(SmallInt) override {}
  SmallInt KeyPartValue(Word VarNo, SmallInt& VType, TVmxFieldBuffer& Buffer) override {
    if (VarNo == 1) {
      VType = vtVmxString;
      Buffer[0] = 3;
      std::memcpy(Buffer + 1, "Bob", 3);
      return 0;
    }
    if (VarNo != 2) return -1;
    TVmxVariant v;
    VmxVarSetReal(v, 4.5);
    VmxVarToBuffer(v, VType, Buffer);
    return 0;
  }
};

TEST_F(RelationTest, KeyPartsNamingVariablesTakeTheirValues) {
  const TVmxVariablesFactory saved = VmxVariablesFactory;
  VmxVariablesFactory = [](TVmxStack*, TVmxSorter*) -> TVmxVariablesBase* { return new TKeyVariables(); };
  {
    TSession s(1, 1);
    ASSERT_EQ(CreatePeopleTable(s, Path), 0);
    TVmxRelation* r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(AddPerson(*r, "Ann", 7), 0);
    TVmxKeyDesc desc;
    desc.SetPart(1, KeyPartVariable | 1, 10, vftString);
    desc.SetPart(2, KeyPartVariable | 2, 8, vftFloat);
    desc.SetPart(3, KeyPartVariable | 9, 4, vftInteger);  // no such variable: empty
    desc.SetPart(4, 3, 5, vftInteger);
    TVmxKeyBuffer k;
    r->BuildKey(-1, r->RecordBuffer(), k, 1, desc);
    EXPECT_EQ(k.Key()[0], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(k.Key() + 1), 3), "Bob");
    EXPECT_EQ(LeGetDouble(k.Key() + 10), 4.5);
    EXPECT_EQ(LeGetInteger(k.Key() + 18), 0);
    EXPECT_EQ(LeGetInteger(k.Key() + 22), 7);
    s.Close(r);
  }
  VmxVariablesFactory = saved;
}

TEST_F(RelationTest, IndexBuildReportsItsProgress) {
  TSession s(1, 1);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 150; ++i) ASSERT_EQ(AddPerson(*r, "P" + std::to_string(i % 7), i), 0);
  std::vector<std::pair<Integer, Integer>> calls;
  s.Services.OnProgress = [&](Word, Integer Position, Integer Total, bool&) { calls.emplace_back(Position, Total); };
  ASSERT_GT(r->CreateIndex("ByDept.ind", "Dept", false), 0);
  s.Services.OnProgress = nullptr;
  ASSERT_GE(calls.size(), 100u);
  EXPECT_EQ(calls.front(), std::make_pair(0, 300));
  EXPECT_EQ(calls.back(), std::make_pair(300, 300));
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, 300);
    EXPECT_LE(calls[i - 1].first, calls[i].first);
  }
  s.Close(r);
  ExpectIntact();
}

// ---- Clones --------------------------------------------------------------------------------------

TEST_F(RelationTest, CloneWorksOnItsOwnersFilesWithAPositionOfItsOwn) {
  TSession s(1, 1), other(2, 2);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  for (const char* n : {"Cid", "Ann", "Bob"}) ASSERT_EQ(AddPerson(*r, n, 1), 0);
  const Integer byName = r->CreateIndex("ByName.ind", "Name", false);
  ASSERT_GT(byName, 0);
  ASSERT_EQ(r->GoToRecord(3), 0);
  MarkListAdd(r->Marks, 3);
  r->SetAccessOrder(-2, 1);
  TVmxRelation* c = s.Clone(r);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->BaseHandle, r->Handle());
  EXPECT_EQ(c->AccessOrder, aoRecordNumber);  // marks are the original's own
  EXPECT_FALSE(MarkListContains(c->Marks, 3));

  // Its own position and order over the same records and indexes.
  EXPECT_EQ(NamesInOrder(*c, int(byName)), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
  EXPECT_EQ(r->CurrentRecNo(), 3);
  EXPECT_EQ(NameOf(*r), "Bob");

  // Its writes are the owner's: the owner and other connections see them at once, with every
  // index in step, also when they were written under one write lock without flushing.
  ASSERT_EQ(AddPerson(*c, "Dan", 2), 0);
  EXPECT_EQ(r->GetRecordCount(), 4);
  ASSERT_EQ(r->GoToRecord(4), 0);
  EXPECT_EQ(NameOf(*r), "Dan");
  ExpectIntact();
  TVmxRelation* o = other.Open(Path);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(c->LockWrite(), 0);
  EXPECT_FALSE(o->TryLockWrite());  // the clone's write lock is the owner's
  for (const char* n : {"Eve", "Fay"}) {
    c->DataFile->ClearRecord();
    c->DrawAutoIncValue();
    SetPerson(*c, n, 3);
    ASSERT_EQ(c->AppendRecord(false, 0), 0);
  }
  c->UnlockWrite();
  ASSERT_EQ(o->LockRead(), 0);
  EXPECT_EQ(o->GetRecordCount(), 6);
  o->UnlockRead();
  EXPECT_EQ(r->GetRecordCount(), 6);
  EXPECT_EQ(NamesInOrder(*o, int(byName)), (std::vector<std::string>{"Ann", "Bob", "Cid", "Dan", "Eve", "Fay"}));
  ExpectIntact();

  // What the owner writes, the clone reads at its next lock, not from its cache.
  ASSERT_EQ(c->GoToRecord(6), 0);
  ASSERT_EQ(c->GoToRecord(2), 0);
  ASSERT_EQ(r->GoToRecord(2), 0);
  r->SetAccessOrder(-1, 0);
  bool moved = false;
  ASSERT_EQ(r->DeleteRecord(true, true, moved, 0), 0);
  ASSERT_EQ(c->GoToRecord(2), 0);
  EXPECT_EQ(NameOf(*c), "Fay");
  ASSERT_EQ(c->LockRead(), 0);
  EXPECT_EQ(c->GetRecordCount(), 5);
  c->UnlockRead();
  // Closing the clone leaves the owner's files open and usable.
  s.Close(c);
  EXPECT_TRUE(r->IsOpen());
  ASSERT_EQ(r->GoToRecord(2), 0);
  EXPECT_EQ(NameOf(*r), "Fay");
  other.Close(o);
  s.Close(r);
  ExpectIntact();
}

// ---- Walks over a damaged index ------------------------------------------------------------------

// Walks index Index from one end to the other: "end N" after N records, "error E" when a step or a
// read answers engine error E, "endless" once it took more steps than the table has records.
std::string WalkOutcome(TVmxRelation& R, int Index, bool Forward) {
  R.SetAccessOrder(SmallInt(Index), 3);
  SmallInt st = 0;
  Integer n = R.FirstLastRecNo(Forward, st);
  int steps = 0;
  while (st == 0) {
    if (const SmallInt e = R.GoToRecord(n); e != 0) return "error " + std::to_string(std::abs(e));
    if (++steps > R.GetRecordCount()) return "endless";
    n = R.NextPriorRecNo(Forward, st);
  }
  R.SetAccessOrder(-1, 0);
  return st == 1 ? "end " + std::to_string(steps) : "error " + std::to_string(st);
}

// One leaf entry of an index changed by hand: a flipped bit in its key puts it out of order, where
// no search reaches it; a changed record number makes it name a record whose fields give another
// key, or the same key as another entry. Walks in both directions either end or answer "Index is
// damaged" (95); none goes round for ever, revisits records or ends early without an error.
TEST_F(RelationTest, WalksOverADamagedIndexEndOrReportTheDamage) {
  struct TCase {
    const char* What;
    const char* File;
    // The entry damaged is that of the first record from 141 on whose entry stands inside a leaf,
    // so that it has neighbours on both sides in its page.
    std::function<void(std::vector<Byte>&, const TLeafEntry&, Integer RecNo)> Damage;
  };
  const auto flip = [](int Char, Byte Bit) {
    // Name "P1nn": the record number, the length byte, then the characters.
    return [Char, Bit](std::vector<Byte>& F, const TLeafEntry& E, Integer) { F[E.At + 5 + std::size_t(Char)] ^= Bit; };
  };
  const auto names = [](Integer Offset) {
    return [Offset](std::vector<Byte>& F, const TLeafEntry& E, Integer RecNo) { SetEntryRecNo(F, E, RecNo + Offset); };
  };
  const std::vector<TCase> cases = {
      {"undamaged", "Names.ind", nullptr},
      {"a name's bit flipped below its place (P1nn to P0nn)", "Names.ind", flip(1, 0x01)},
      {"a name's bit flipped above its place (P1nn to P9nn)", "Names.ind", flip(1, 0x08)},
      {"an entry naming a record of the department before", "Depts.ind", names(-100)},
      {"an entry naming a record of the department after", "Depts.ind", names(100)},
      {"an entry naming an earlier record of its department", "Depts.ind", names(-30)},
  };
  TSession s(1, 1);
  ASSERT_EQ(CreatePeopleTable(s, Path), 0);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  const Integer byName = r->CreateIndex("Names", "$Name", false), byDept = r->CreateIndex("Depts", "$Dept", false);
  ASSERT_GT(byName, 0);
  ASSERT_GT(byDept, 0);
  // Record i is "P" and i - 1 in three digits, of department (i - 1) div 100.
  for (int i = 0; i < 300; ++i) {
    const std::string digits = std::to_string(1000 + i).substr(1);
    ASSERT_EQ(AddPerson(*r, "P" + digits, i / 100), 0);
  }
  s.Close(r);
  const std::string saved = Dir + "saved/";
  fs::create_directories(saved);
  for (const auto& e : fs::directory_iterator(Dir))
    if (e.is_regular_file()) fs::copy_file(e.path(), saved + e.path().filename().string());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    for (const auto& e : fs::directory_iterator(saved))
      fs::copy_file(e.path(), Dir + e.path().filename().string(), fs::copy_options::overwrite_existing);
    if (c.Damage) {
      std::vector<Byte> f = Bytes(c.File);
      Integer n = 141;
      TLeafEntry e;
      for (; n < 170; ++n) {
        e = FindLeafEntry(f, n);
        if (e.At != 0 && e.Position > 1 && e.Position < e.Count) break;
      }
      ASSERT_LT(n, 170);
      c.Damage(f, e, n);
      WriteFileBytes(Dir + c.File, f);
    }
    r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    const int index = std::string(c.File) == "Names.ind" ? int(byName) : int(byDept);
    for (const bool forward : {true, false})
      EXPECT_EQ(WalkOutcome(*r, index, forward), c.Damage ? "error 95" : "end 300") << (forward ? "forward" : "backward");
    s.Close(r);
  }
}

// A walk keeps the key parts records gave while the table stays as it was, and then compares
// bytes only. Once the records are read again (another connection's change was followed), a
// record whose name no longer gives its index entry's key is found as before: the parts kept from
// an earlier reading are not taken for the record's, however many re-readings found the records as
// they were, and for records added since the first walk as for the others.
TEST_F(RelationTest, KeptKeyPartsNeverHideARecordChangedBehindItsEntry) {
  struct TCase {
    const char* What;
    int Rereads;     // walks over the records read again, unchanged, before the change
    int Added;       // records added after the first walk
    Integer Changed; // the record whose name changes in the table file
  };
  const std::vector<TCase> cases = {
      {"right after the first walk", 0, 0, 150},
      {"after several re-readings of unchanged records", 3, 0, 150},
      {"a record added after the first walk", 0, 20, 310},
      {"a record added after the first walk, after several re-readings", 2, 20, 301},
      {"the first record, after a re-reading", 1, 0, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    TSession s(1, 1);
    ASSERT_EQ(CreatePeopleTable(s, Path), 0);
    TVmxRelation* r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    const Integer byName = r->CreateIndex("Names", "$Name", false);
    ASSERT_GT(byName, 0);
    const auto name = [](int I) { return "P" + std::to_string(1000 + I).substr(1); };
    for (int i = 0; i < 300; ++i) ASSERT_EQ(AddPerson(*r, name(i), 0), 0);
    ASSERT_EQ(WalkOutcome(*r, int(byName), true), "end 300");
    for (int i = 300; i < 300 + c.Added; ++i) ASSERT_EQ(AddPerson(*r, name(i), 0), 0);
    const std::string total = "end " + std::to_string(300 + c.Added);
    for (int i = 0; i < c.Rereads; ++i) {
      r->DataFile->ClearCache();
      ASSERT_EQ(WalkOutcome(*r, int(byName), true), total);
    }
    const std::string old = name(int(c.Changed) - 1);
    std::vector<Byte> f = Bytes("People.dat");
    const std::size_t from =
        std::size_t(r->DataFile->HeaderSize) + std::size_t(c.Changed - 1) * std::size_t(r->DataFile->RecordSize);
    const auto at = std::search(f.begin() + std::ptrdiff_t(from),
                                f.begin() + std::ptrdiff_t(from + r->DataFile->RecordSize), old.begin(), old.end());
    ASSERT_NE(at, f.begin() + std::ptrdiff_t(from + r->DataFile->RecordSize));
    {
      std::fstream out(Path, std::ios::in | std::ios::out | std::ios::binary);
      out.seekp(std::streamoff(at - f.begin() + 3));
      out.put('x');
    }
    r->DataFile->ClearCache();
    EXPECT_EQ(WalkOutcome(*r, int(byName), true), "error 95");
    s.Close(r);
  }
}

}  // namespace
