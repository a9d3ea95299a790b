// A second (third, ...) connection for the lock-file tests, in a process of its own. It reads one
// command per line on standard input and answers each with one line "<result> <extra>".
//
//   S open TABLE ALT NAME ID   -> Open's result           S close          -> Close's result
//   S lockread | lockwrite     -> 0 or the error          S unlockread | unlockwrite -> 0
//   S trylockwrite | trylockexcl -> 1 or 0                S netusers       -> users
//   S lockrecord N | unlockrecord | renumber OLD NEW     -> the result
//   S resource R ACQUIRE BUMP  -> the result              S dead           -> last dead id, count
//   0 nolocker 0|1             -> sets NoLockerThread     0 fastheader     -> short header retries
//   0 storm TABLE N ID         -> N rounds of open, write lock, increment TABLE.cnt, close;
//                                 answers the number of failed rounds
//   S writeloop TABLE N        -> N rounds of write lock, increment TABLE.cnt, unlock on the open
//                                 session; answers the number of failed rounds
//   exit
// S is a session number 0..7: sessions of one process are separate connections with their own
// lock-file objects.
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/storage/VmxNet.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"

namespace {

bool gFastHeader = false;

// The header lock's retry pause shortened, so that a storm of processes does not spend its time in
// 100 ms pauses. The first header lock waits a moment after the files were opened: that is when a
// closing connection may delete them, and the storm should meet that moment often.
class TFastStream : public TVmxLowFile {
 public:
  using TVmxLowFile::TVmxLowFile;
  SmallInt Lock() override {
    if (!FLockedOnce) {
      FLockedOnce = true;
      SleepMs(Cardinal(Random(3)));
    }
    return TVmxLowFile::Lock();
  }

 protected:
  void WaitBeforeLockRetry(Integer) override { SleepMs(1); }

 private:
  bool FLockedOnce = false;
};

class THelperLockFile : public TVmxLockFile2 {
 public:
  using TVmxLockFile2::TVmxLockFile2;

 protected:
  TVmxLowFile* NewStream() override {
    return gFastHeader ? new TFastStream(FileSystem()) : new TVmxLowFile(FileSystem());
  }
};

TqzOSFileSystem gFS;

struct TSession {
  std::unique_ptr<THelperLockFile> File;
  Integer LastDead = 0;
  Integer DeadCount = 0;
  TSession() : File(std::make_unique<THelperLockFile>(&gFS)) {
    File->OnDeadConnection = [this](TVmxLockFile2*, Integer Id) {
      LastDead = Id;
      ++DeadCount;
    };
  }
};

// Under the write lock: increments the counter file TABLE.cnt slowly enough for a second writer to
// interleave (and lose a count) if the lock did not keep it out.
bool IncrementUnderWriteLock(TVmxLockFile2& f, const std::string& table) {
  const SmallInt locked = f.LockWrite();
  if (locked != 0) {
    std::fprintf(stderr, "storm: lock %d\n", locked);
    return false;
  }
  const std::string cnt = table + ".cnt";
  THandle h = FileOpen(cnt, fmOpenReadWrite | fmShareDenyNone);
  Integer value = 0;
  bool ok = h >= 0 && FileReadAt(h, &value, 4, 0) == 4;
  SleepMs(1);
  ++value;
  ok = ok && FileWriteAt(h, &value, 4, 0) == 4;
  if (h >= 0) FileClose(h);
  f.UnlockWrite();
  return ok;
}

// One round of the storm: register, increment under the write lock, unregister.
bool StormRound(const std::string& table, Integer id) {
  THelperLockFile f(&gFS);
  const SmallInt opened = f.Open(table, false, "storm", id);
  if (opened != 0) {
    std::fprintf(stderr, "storm: open %d err %u\n", opened, unsigned(GetLastError()));
    return false;
  }
  const bool ok = IncrementUnderWriteLock(f, table);
  const SmallInt closed = f.Close();
  if (closed != 0) std::fprintf(stderr, "storm: close %d\n", closed);
  return closed == 0 && ok;
}

}  // namespace

int main() {
  TSession sessions[8];
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    int s = 0;
    std::string cmd;
    in >> s >> cmd;
    if (cmd == "exit" || s < 0 || s > 7) break;
    TSession& ses = sessions[s];
    TVmxLockFile2& f = *ses.File;
    long long result = 0, extra = 0;
    if (cmd == "open") {
      std::string table, name;
      int alt = 0;
      Integer id = 0;
      in >> table >> alt >> name >> id;
      result = f.Open(table, alt != 0, name, id);
    } else if (cmd == "close") {
      result = f.Close();
    } else if (cmd == "lockread") {
      result = f.LockRead();
    } else if (cmd == "lockwrite") {
      result = f.LockWrite();
    } else if (cmd == "unlockread") {
      result = f.UnlockRead();
    } else if (cmd == "unlockwrite") {
      result = f.UnlockWrite();
    } else if (cmd == "trylockwrite") {
      result = f.TryLockWrite();
    } else if (cmd == "trylockexcl") {
      result = f.TryLockExclusive();
    } else if (cmd == "netusers") {
      result = f.NetUsers();
    } else if (cmd == "lockrecord") {
      Integer n = 0;
      in >> n;
      result = f.LockRecord(n);
    } else if (cmd == "unlockrecord") {
      result = f.UnlockRecord();
    } else if (cmd == "renumber") {
      Integer a = 0, b = 0;
      in >> a >> b;
      result = f.RenumberRecordLock(a, b);
    } else if (cmd == "resource") {
      int r = 0, acq = 0, bump = 0;
      in >> r >> acq >> bump;
      result = f.LockSharedResource(Byte(r), acq != 0, bump != 0);
    } else if (cmd == "dead") {
      result = ses.LastDead;
      extra = ses.DeadCount;
    } else if (cmd == "nolocker") {
      int v = 0;
      in >> v;
      NoLockerThread = v != 0;
    } else if (cmd == "fastheader") {
      gFastHeader = true;
    } else if (cmd == "writeloop") {
      std::string table;
      int n = 0;
      in >> table >> n;
      for (int i = 0; i < n; ++i)
        if (!IncrementUnderWriteLock(f, table)) ++result;
    } else if (cmd == "storm") {
      std::string table;
      int n = 0;
      Integer id = 0;
      in >> table >> n >> id;
      for (int i = 0; i < n; ++i)
        if (!StormRound(table, id)) ++result;
    } else {
      result = -1000;
    }
    std::printf("%lld %lld\n", result, extra);
    std::fflush(stdout);
  }
  return 0;
}
