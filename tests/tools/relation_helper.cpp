// A connection to a table in a process of its own, for the multi-process relation tests.
//
//   relation_helper create TABLE ID       creates the people table with an index on the names
//   relation_helper append TABLE N ID     appends N people with new ids; prints "done <failures>"
//   relation_helper hang TABLE ID         starts a transaction, renames record 1 to "CRASH",
//                                         appends "GHOST", deletes record 2, prints "ready" and
//                                         waits to be killed
//   relation_helper delete TABLE RECNO ID deletes one record; prints "done <result>"
//   relation_helper links TABLE N ID      appends N links (ID, 1..N) to an n:m link table; prints
//                                         "done <failures>"
//   relation_helper write TABLE OP K ID   one write, OP: "append" (a person "New" with a note),
//                                         "post" (record 2 renamed "Renamed", its note replaced),
//                                         "delete" (record 2), "heldappend" (the append made as a
//                                         status change makes it: the table read first, the
//                                         releases held meanwhile, every write flushed), "dept" (record 2's Dept
//                                         becomes 77, nothing else), "name" (record 2 renamed
//                                         "Renamed", nothing else), "dept+append" (that, then
//                                         under the same write lock a person "New" appended,
//                                         without a note); K 0 prints "changes <n>", the
//                                         changes the write made to the table's own files; K > 0
//                                         ends the process at once after the write's K-th such
//                                         change (the lock file, its log and the record-move
//                                         journal are not counted: how often the lock file is
//                                         written depends on the locker thread's timing)
//   relation_helper reindex TABLE INDEX ID deletes the name index's file INDEX (in the table's
//                                         folder) and makes it again through the engine from the
//                                         index's specification, then appends a person
//                                         "Rebuilt"; prints "done <build result> <append result>"
//   relation_helper note TABLE RECNO TEXT ID  replaces the note of record RECNO by TEXT (through the
//                                         memo file's free list); prints "done <result>"
//   relation_helper hold TABLE ID         opens the table as a program that takes its folder for a
//                                         local one does (its files for itself alone, no lock
//                                         file), prints "ready" and waits to be killed
//   relation_helper peek TABLE ID         prints the table lock and resource 1 flag of the header
//                                         of the table's lock file as they are in the file:
//                                         "lock <TableLock> resource <Resource1Held> counter
//                                         <ChangeCounter>"
//   relation_helper lookup TABLE ID       on a folder taken for a network folder, the history's
//                                         lookup of a status change: the releases held, the
//                                         table's first lock asked for as the one before a write
//                                         with a number drawn; prints "ready" and waits to be
//                                         killed
// ID is the connection id of the process (each process a different one).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/storage/VmxNet.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/os/System.h"
#include "tests/support/RelationTestSupport.h"
#include "tests/support/Wait.h"

using namespace reltest;

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string cmd = argv[1], table = argv[2];
  const Integer id = std::atoi(argv[argc - 1]);
  InstallFieldListLanguage();
  // A write's kill points are the changes of the table's own files: the lock files are followed
  // from their opening on, so that their changes are left out.
  const bool TableFilesOnly = true;
  if (cmd == "write") SetKillAfterFileChanges(0, TableFilesOnly);
  TSession s(1, id);
  if (cmd == "create") {
    const SmallInt c = CreatePeopleTable(s, table);
    TVmxRelation* t = c == 0 ? s.Open(table) : nullptr;
    if (t != nullptr) t->CreateIndex("Names", "$Name", false);
    std::printf("done %d\n", c);
    return c == 0 ? 0 : 1;
  }
  if (cmd == "peek") {
    std::FILE* f = std::fopen((table.substr(0, table.find_last_of('.')) + ".net").c_str(), "rb");
    unsigned char h[15] = {};
    const bool read = f != nullptr && std::fread(h, 1, sizeof h, f) == sizeof h;
    if (f != nullptr) std::fclose(f);
    if (!read) return 1;
    const int counter = int(unsigned(h[6]) | unsigned(h[7]) << 8 | unsigned(h[8]) << 16 | unsigned(h[9]) << 24);
    std::printf("lock %d resource %d counter %d\n", int(static_cast<signed char>(h[5])), int(h[13]), counter);
    return 0;
  }
  if (cmd == "lookup") {
    const std::size_t slash = table.find_last_of('/');
    TreatAsNetworkFolder(table.substr(0, slash == std::string::npos ? 0 : slash + 1));
    NoLockerThread = false;
  }
  if (cmd == "hold") TreatAsNetworkFolder("");
  if (cmd == "reindex") {
    // As the programs' index repair does it: the file goes before the table is opened.
    const std::size_t slash = table.find_last_of('/');
    std::remove((table.substr(0, slash == std::string::npos ? 0 : slash + 1) + argv[3]).c_str());
  }
  SmallInt res = 0;
  TVmxRelation* r = nullptr;
  if (cmd == "hold") {
    // Lock files only on a network folder, which this one is not taken for: the table alone.
    r = s.NewRelation(table);
    r->Rights = 0x010F;
    res = r->Open();
    if (res != 0) {
      s.Close(r);
      r = nullptr;
    }
  } else {
    r = s.Open(table, &res);
  }
  if (r == nullptr) {
    std::printf("open %d\n", res);
    return 1;
  }
  if (cmd == "append") {
    const int n = std::atoi(argv[3]);
    int failures = 0;
    for (int i = 0; i < n; ++i) {
      r->DataFile->ClearRecord();
      r->DrawAutoIncValue();
      SetPerson(*r, "P" + std::to_string(id) + "-" + std::to_string(i), id);
      Integer a = r->AppendRecord(true, 0);
      for (int tries = 0; a == 103 && tries < 20; ++tries) a = r->AppendRecord(true, 0);
      if (a != 0) ++failures;
    }
    std::printf("done %d\n", failures);
  } else if (cmd == "lookup") {
    r->Rights |= 0x0200;
    // The open's read lock given up (the locker thread may be doing it just then): the lookup
    // takes its lock afresh.
    TVmxLockFile2::ReleaseAllPending();
    testsupport::PollUntil([&] { return r->LockFile->TableLockState() == 0; }, testsupport::WaitLimit(), std::chrono::milliseconds(5));
    // Held until the test kills the process, however slow the machine is at looking.
    TVmxLockFile2::HoldReleasesMs = 600000;
    TVmxLockFile2::HoldReleases();
    TVmxLockFile2::WriteFirstDuringHold(table, true);
    if (r->LockRead() != 0) return 3;
    r->UnlockRead();
    std::printf("ready\n");
    std::fflush(stdout);
    SleepMs(600000);
  } else if (cmd == "hold") {
    std::printf("ready\n");
    std::fflush(stdout);
    SleepMs(600000);
  } else if (cmd == "hang") {
    if (r->StartTransaction() != 0) return 3;
    r->GoToRecord(1);
    const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
    SetPerson(*r, "CRASH", 0);
    bool kc = false;
    r->PostRecord(old.data(), kc, 0, true, true, false);
    r->DataFile->ClearRecord();
    r->DrawAutoIncValue();
    SetPerson(*r, "GHOST", 0);
    r->AppendRecord(true, 0);
    r->GoToRecord(2);
    bool moved = false;
    r->DeleteRecord(true, true, moved, 0);
    std::printf("ready\n");
    std::fflush(stdout);
    SleepMs(600000);
  } else if (cmd == "links") {
    const int n = std::atoi(argv[3]);
    int failures = 0;
    for (int i = 1; i <= n; ++i) {
      r->DataFile->ClearRecord();
      r->DataFile->SetColumnLongInt(r->RecordBuffer(), 1, id);
      r->DataFile->SetColumnLongInt(r->RecordBuffer(), 2, i);
      Integer a = r->AppendRecord(true, 0);
      for (int tries = 0; a == 103 && tries < 20; ++tries) a = r->AppendRecord(true, 0);
      if (a != 0) ++failures;
    }
    std::printf("done %d\n", failures);
  } else if (cmd == "write" && argc >= 6) {
    const std::string op = argv[3];
    bool flag = false;
    Integer e = 0;
    if (op == "heldappend") {
      // Every write flushed, as the programs open their tables: on a network folder the number's
      // resource then stays with the write lock until the append's flush.
      r->Rights |= 0x0200;
      TVmxLockFile2::HoldReleases();
      if (r->LockRead() == 0) r->UnlockRead();
    }
    if (op == "append" || op == "heldappend") {
      r->DataFile->ClearRecord();
      r->DrawAutoIncValue();
      SetPerson(*r, "New", 9);
      SetKillAfterFileChanges(std::atoi(argv[4]), TableFilesOnly);
      e = r->WriteMemo(nullptr, 4, std::string(600, 'n'));
      if (e == 0) e = r->AppendRecord(true, 0);
    } else if (op == "post") {
      r->GoToRecord(2);
      const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
      SetPerson(*r, "Renamed", 8);
      SetKillAfterFileChanges(std::atoi(argv[4]), TableFilesOnly);
      e = r->WriteMemo(nullptr, 4, std::string(700, 'r'));
      if (e == 0) e = r->PostRecord(old.data(), flag, 0, true, true, false);
    } else if (op == "delete") {
      r->GoToRecord(2);
      SetKillAfterFileChanges(std::atoi(argv[4]), TableFilesOnly);
      e = r->DeleteRecord(true, true, flag, 0);
    } else if (op == "name") {
      r->GoToRecord(2);
      const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
      SetPerson(*r, "Renamed", DeptOf(*r));
      SetKillAfterFileChanges(std::atoi(argv[4]), TableFilesOnly);
      e = r->PostRecord(old.data(), flag, 0, true, true, false);
    } else if (op == "dept" || op == "dept+append") {
      r->GoToRecord(2);
      const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
      SetPerson(*r, NameOf(*r), 77);
      SetKillAfterFileChanges(std::atoi(argv[4]), TableFilesOnly);
      e = r->LockWrite();
      if (e == 0) {
        e = r->PostRecord(old.data(), flag, 0, true, true, false);
        if (e == 0 && op == "dept+append") e = AddPerson(*r, "New", 9);
        r->UnlockWrite();
      }
    }
    if (op == "heldappend") {
      TVmxLockFile2::EndHoldReleases();
      TVmxLockFile2::ReleaseAllPending();
    }
    std::printf("changes %d\n", int(FileChangesCounted()));
    SetKillAfterFileChanges(0, TableFilesOnly);
    if (e != 0) std::printf("error %d\n", int(e));
  } else if (cmd == "reindex") {
    // The key description went with the file: the index is made again from its specification.
    const SmallInt b = r->AddIndex(argv[3], "$Name", false);
    std::printf("done %d %d\n", int(b), int(b == 0 ? AddPerson(*r, "Rebuilt", 5) : -1));
  } else if (cmd == "note" && argc >= 6) {
    r->GoToRecord(std::atoi(argv[3]));
    const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
    bool flag = false;
    Integer e = r->WriteMemo(nullptr, 4, argv[4]);
    if (e == 0) e = r->PostRecord(old.data(), flag, 0, true, true, false);
    std::printf("done %d\n", int(e));
  } else if (cmd == "delete") {
    r->GoToRecord(std::atoi(argv[3]));
    bool moved = false;
    std::printf("done %d\n", int(r->DeleteRecord(true, true, moved, 0)));
  }
  std::fflush(stdout);
  s.Close(r);
  return 0;
}
