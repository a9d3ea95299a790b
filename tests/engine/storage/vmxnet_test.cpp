#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/storage/VmxNet.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/Clock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/InstalledClock.h"
#include "tests/support/RelationTestSupport.h"
#include "tests/support/Wait.h"

namespace {

using TBytes = std::vector<Byte>;

// ---- Expected file contents ----------------------------------------------------------------------

struct THdr {
  Integer RecordCount = 0;
  Byte IndexCount = 0;
  ShortInt TableLock = 0;
  Integer ChangeCounter = 0;
  Byte Users = 0;
  ShortInt Waiting = 0;
  ShortInt WaitRW = 0;
  Byte R1 = 0;
  Byte R2 = 0;
};

void Put32(TBytes& b, Integer v) {
  for (int i = 0; i < 4; ++i) b.push_back(Byte(Cardinal(v) >> (8 * i)));
}

TBytes HeaderBytes(const THdr& h) {
  TBytes b;
  Put32(b, h.RecordCount);
  b.push_back(h.IndexCount);
  b.push_back(Byte(h.TableLock));
  Put32(b, h.ChangeCounter);
  b.push_back(h.Users);
  b.push_back(Byte(h.Waiting));
  b.push_back(Byte(h.WaitRW));
  b.push_back(h.R1);
  b.push_back(h.R2);
  return b;
}

struct TSl {
  Integer Id = 0;
  std::string Name;
  Byte Active = 1;
  Byte Resource = 0;
  ShortInt Lock = 0;
  Integer Edit = 0;
};

TBytes SlotBytes(const TSl& s) {
  TBytes b;
  Put32(b, s.Id);
  b.push_back(Byte(s.Name.size()));
  for (size_t i = 0; i < 12; ++i) b.push_back(i < s.Name.size() ? Byte(s.Name[i]) : 0);
  b.push_back(s.Active);
  b.push_back(s.Resource);
  b.push_back(Byte(s.Lock));
  Put32(b, 0);
  Put32(b, s.Edit);
  return b;
}

TBytes Image(const THdr& h, const std::vector<TSl>& slots) {
  TBytes b = HeaderBytes(h);
  for (const TSl& s : slots) {
    TBytes sb = s.Id == 0 && s.Name.empty() && s.Active == 0 ? TBytes(28, 0) : SlotBytes(s);
    b.insert(b.end(), sb.begin(), sb.end());
  }
  return b;
}

// The whole file as it is on disk (a plain read: the OS layer does not refuse locked bytes).
TBytes ReadAll(const std::string& path) {
  TBytes b;
  THandle h = FileOpen(path, fmOpenRead | fmShareDenyNone);
  if (h < 0) return b;
  const Int64 size = FileSize64(h);
  b.resize(size_t(size));
  if (size > 0 && FileReadAt(h, b.data(), Cardinal(size), 0) != size) b.clear();
  FileClose(h);
  return b;
}

void WriteAll(const std::string& path, const TBytes& b) {
  THandle h = FileCreate(path, fmOpenReadWrite | fmShareDenyNone);
  ASSERT_GE(h, 0);
  if (!b.empty()) {
    ASSERT_EQ(FileWriteAt(h, b.data(), Cardinal(b.size()), 0), Integer(b.size()));
  }
  FileClose(h);
}

std::string Hex(const TBytes& b) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", b[i]);
    s += buf;
    if (i == 14 || (i > 14 && (i - 14) % 28 == 0)) s += " |";
    s += ' ';
  }
  return s;
}

#define EXPECT_FILE(path, image) EXPECT_EQ(Hex(ReadAll(path)), Hex(image))

// ---- A lock file that counts its pauses instead of sleeping --------------------------------------

class TTestLockFile : public TVmxLockFile2 {
 public:
  explicit TTestLockFile(TqzFileSystem* fs) : TVmxLockFile2(fs) {
    OnTableError = [this](Integer code, const std::string&) { Errors.push_back(code); };
    OnDeadConnection = [this](TVmxLockFile2*, Integer id) { Dead.push_back(id); };
  }
  std::vector<Cardinal> Pauses;      // milliseconds: after failures, in resource waits
  std::vector<Cardinal> WaitPauses;  // microseconds: in table-lock waits
  std::vector<Integer> Errors;
  std::vector<Integer> Dead;
  std::function<void()> OnPause;
  std::function<void()> OnWaitPause;
  std::function<void(TVmxLowFile*)> OnNewStream;
  Integer StreamsMade = 0;

 protected:
  void Pause(Cardinal ms) override {
    Pauses.push_back(ms);
    if (OnPause) OnPause();
  }
  void WaitPause(Cardinal us) override {
    WaitPauses.push_back(us);
    if (OnWaitPause) OnWaitPause();
    if (SleepInWaits) std::this_thread::sleep_for(std::chrono::microseconds(us));
  }

 public:
  // Waits really sleep (where another thread must get its turn meanwhile).
  bool SleepInWaits = false;
  TVmxLowFile* NewStream() override {
    ++StreamsMade;
    TVmxLowFile* s = TVmxLockFile2::NewStream();
    if (OnNewStream) OnNewStream(s);
    return s;
  }
};

// ---- Helper processes ------------------------------------------------------------------------------

class THelper {
 public:
  THelper() : child_("vmxnet_helper", {}) { Ask("0 nolocker 1"); }
  ~THelper() {
    if (child_.Running()) {
      Send("0 exit");
      child_.Wait();
    }
  }

  long long Ask(const std::string& command, long long* extra = nullptr) {
    Send(command);
    const auto line = child_.ReadLine(60000);
    if (!line) {
      ADD_FAILURE() << "helper did not answer " << command;
      return -9999;
    }
    long long r = 0, e = 0;
    if (std::sscanf(line->c_str(), "%lld %lld", &r, &e) != 2) ADD_FAILURE() << "bad answer " << *line;
    if (extra) *extra = e;
    return r;
  }
  // Sends without waiting for the answer (collect it with Answer).
  void Send(const std::string& command) {
    if (!child_.Send(command)) ADD_FAILURE() << "cannot talk to helper";
  }
  long long Answer() {
    const auto line = child_.ReadLine(120000);
    return line ? std::atoll(line->c_str()) : -9999;
  }
  void KillHard() {
    child_.Kill(SIGKILL);
    child_.Wait();
  }

 private:
  testsupport::TChildProcess child_;
};

long long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// ---- Fixture -------------------------------------------------------------------------------------

class LockFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = GetTempPath() + "vmxnet_test_XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = std::string(buf.data()) + "/";
    savedNoLocker_ = NoLockerThread;
    NoLockerThread = true;  // releases happen at once unless a test asks for the locker thread
  }
  void TearDown() override {
    NoLockerThread = savedNoLocker_;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Table() const { return dir_ + "T.dat"; }
  std::string Net() const { return dir_ + "T.net"; }
  std::string Mov() const { return dir_ + "T.mov"; }
  std::unique_ptr<TTestLockFile> Make() { return std::make_unique<TTestLockFile>(&fs_); }
  std::unique_ptr<TTestLockFile> Opened(Integer id, const std::string& name) {
    auto f = Make();
    EXPECT_EQ(f->Open(Table(), false, name, id), 0);
    return f;
  }

  TqzOSFileSystem fs_;
  std::string dir_;
  bool savedNoLocker_ = false;
};

// ---- Registration and table locks, byte by byte ----------------------------------------------------

// A is a connection of this process, B one of another process.
TEST_F(LockFileTest, HeaderAndSlotsAfterEachOperation) {
  auto a = Make();
  THelper b;
  auto inB = [&](const std::string& command) { return SmallInt(b.Ask("0 " + command)); };
  const TSl A{11, "alpha"}, B{22, "beta"};
  auto with = [](TSl s, ShortInt lock, Integer edit = 0) {
    s.Lock = lock;
    s.Edit = edit;
    return s;
  };
  struct TStep {
    const char* What;
    std::function<SmallInt()> Run;
    SmallInt Result;
    THdr Header;
    std::vector<TSl> Slots;
  };
  const std::vector<TStep> steps = {
      {"A opens", [&] { return a->Open(Table(), false, "alpha", 11); }, 0, {.Users = 1}, {A}},
      {"B opens", [&] { return inB("open " + Table() + " 0 beta 22"); }, 0, {.Users = 2}, {A, B}},
      {"A reads", [&] { return a->LockRead(); }, 0, {.TableLock = 1, .Users = 2}, {with(A, 1), B}},
      {"B reads", [&] { return inB("lockread"); }, 0, {.TableLock = 2, .Users = 2}, {with(A, 1), with(B, 1)}},
      {"B nests", [&] { return inB("lockread"); }, 0, {.TableLock = 2, .Users = 2}, {with(A, 1), with(B, 1)}},
      {"B unnests", [&] { return inB("unlockread"); }, 0, {.TableLock = 2, .Users = 2}, {with(A, 1), with(B, 1)}},
      {"B releases", [&] { return inB("unlockread"); }, 0, {.TableLock = 1, .Users = 2}, {with(A, 1), B}},
      {"A releases", [&] { return a->UnlockRead(); }, 0, {.Users = 2}, {A, B}},
      {"A writes", [&] { return a->LockWrite(); }, 0, {.TableLock = -1, .Users = 2}, {with(A, -1), B}},
      {"A publishes", [&] { return a->SetChangeInfo(7, 3); }, 0,
       {.RecordCount = 7, .IndexCount = 3, .TableLock = -1, .Users = 2}, {with(A, -1), B}},
      {"A gives up write", [&] { return a->UnlockWrite(); }, 0,
       {.RecordCount = 7, .IndexCount = 3, .ChangeCounter = 1, .Users = 2}, {A, B}},
      {"B edits 5", [&] { return inB("lockrecord 5"); }, 0,
       {.RecordCount = 7, .IndexCount = 3, .ChangeCounter = 1, .Users = 2}, {A, with(B, 0, 5)}},
      {"A edits 5", [&] { return a->LockRecord(5); }, -105,
       {.RecordCount = 7, .IndexCount = 3, .ChangeCounter = 1, .Users = 2}, {A, with(B, 0, 5)}},
      {"A waits", [&] { a->AddWaiter(); return SmallInt(0); }, 0,
       {.RecordCount = 7, .IndexCount = 3, .ChangeCounter = 1, .Users = 2, .Waiting = 1}, {A, with(B, 0, 5)}},
      {"A stops waiting", [&] { a->RemoveWaiter(); return SmallInt(0); }, 0,
       {.RecordCount = 7, .IndexCount = 3, .ChangeCounter = 1, .Users = 2}, {A, with(B, 0, 5)}},
      {"B leaves 5", [&] { return inB("unlockrecord"); }, 0,
       {.RecordCount = 7, .IndexCount = 3, .ChangeCounter = 1, .Users = 2}, {A, B}},
      {"B takes resource 1", [&] { return inB("resource 1 1 1"); }, 0,
       {.RecordCount = 7, .IndexCount = 3, .ChangeCounter = 2, .Users = 2, .R1 = 1}, {A, TSl{22, "beta", 1, 1}}},
      {"A waits for it in vain", [&] { return a->LockSharedResource(1, true, false); }, -103,
       {.RecordCount = 7, .IndexCount = 3, .ChangeCounter = 2, .Users = 2, .R1 = 1}, {A, TSl{22, "beta", 1, 1}}},
      {"B gives it back", [&] { return inB("resource 1 0 0"); }, 0,
       {.RecordCount = 7, .IndexCount = 3, .ChangeCounter = 2, .Users = 2}, {A, B}},
      {"B writes", [&] { return inB("lockwrite"); }, 0,
       {.RecordCount = 7, .IndexCount = 3, .TableLock = -1, .ChangeCounter = 2, .Users = 2}, {A, with(B, -1)}},
      {"A cannot read", [&] { return a->LockRead(); }, -103,
       {.RecordCount = 7, .IndexCount = 3, .TableLock = -1, .ChangeCounter = 2, .Users = 2}, {A, with(B, -1)}},
      {"B gives up write", [&] { return inB("unlockwrite"); }, 0,
       {.RecordCount = 7, .IndexCount = 3, .ChangeCounter = 3, .Users = 2}, {A, B}},
      {"A closes", [&] { return a->Close(); }, 0,
       {.RecordCount = 7, .IndexCount = 3, .ChangeCounter = 3, .Users = 1}, {TSl{0, "", 0}, B}},
      {"A opens again", [&] { return a->Open(Table(), false, "alpha", 11); }, 0,
       {.RecordCount = 7, .IndexCount = 3, .ChangeCounter = 3, .Users = 2}, {A, B}},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.What);
    EXPECT_EQ(s.Run(), s.Result);
    EXPECT_FILE(Net(), Image(s.Header, s.Slots));
  }
  EXPECT_EQ(a->SeenChangeCounter, 3);
  EXPECT_EQ(a->ChangeCounter(), 3);
  EXPECT_EQ(a->HeaderRecordCount(), 7);
  EXPECT_EQ(a->HeaderIndexCount(), 3);
  EXPECT_EQ(a->NetUsers(), 2);
  // The record-move journal was made by the first user's registration.
  EXPECT_TRUE(FileExists(Mov()));
  EXPECT_EQ(a->Close(), 0);
  EXPECT_EQ(inB("close"), 0);
  EXPECT_FALSE(FileExists(Net()));
  EXPECT_FALSE(FileExists(Mov()));
}

// A connection whose slot is not the first writes its header and slot changes in one transfer over
// the slots before it: those must stay exactly as their owners left them, also when an owner in
// another process changed its slot since this connection last looked.
TEST_F(LockFileTest, LaterSlotsLeaveTheSlotsBeforeThemAsTheyAre) {
  THelper b;
  auto inB = [&](const std::string& command) { return SmallInt(b.Ask("0 " + command)); };
  auto a = Make();
  auto c = Make();
  const TSl B{22, "beta"}, A{11, "alpha"}, C{33, "gamma"};
  auto with = [](TSl s, ShortInt lock, Integer edit = 0, Byte resource = 0) {
    s.Lock = lock;
    s.Edit = edit;
    s.Resource = resource;
    return s;
  };
  struct TStep {
    const char* What;
    std::function<SmallInt()> Run;
    THdr Header;
    std::vector<TSl> Slots;
  };
  const std::vector<TStep> steps = {
      {"B opens", [&] { return inB("open " + Table() + " 0 beta 22"); }, {.Users = 1}, {B}},
      {"A opens", [&] { return a->Open(Table(), false, "alpha", 11); }, {.Users = 2}, {B, A}},
      {"C opens", [&] { return c->Open(Table(), false, "gamma", 33); }, {.Users = 3}, {B, A, C}},
      {"B reads", [&] { return inB("lockread"); }, {.TableLock = 1, .Users = 3}, {with(B, 1), A, C}},
      {"B edits 5", [&] { return inB("lockrecord 5"); }, {.TableLock = 1, .Users = 3}, {with(B, 1, 5), A, C}},
      {"C reads", [&] { return c->LockRead(); }, {.TableLock = 2, .Users = 3}, {with(B, 1, 5), A, with(C, 1)}},
      {"A reads", [&] { return a->LockRead(); }, {.TableLock = 3, .Users = 3},
       {with(B, 1, 5), with(A, 1), with(C, 1)}},
      {"B leaves 5 and edits 6", [&] { return SmallInt(inB("unlockrecord") + inB("lockrecord 6")); },
       {.TableLock = 3, .Users = 3}, {with(B, 1, 6), with(A, 1), with(C, 1)}},
      {"C releases", [&] { return c->UnlockRead(); }, {.TableLock = 2, .Users = 3},
       {with(B, 1, 6), with(A, 1), C}},
      {"A edits 7", [&] { return a->LockRecord(7); }, {.TableLock = 2, .Users = 3},
       {with(B, 1, 6), with(A, 1, 7), C}},
      {"C takes resource 2", [&] { return c->LockSharedResource(2, true, true); },
       {.TableLock = 2, .ChangeCounter = 1, .Users = 3, .R2 = 1}, {with(B, 1, 6), with(A, 1, 7), with(C, 0, 0, 2)}},
      {"A releases", [&] { return a->UnlockRead(); }, {.TableLock = 1, .ChangeCounter = 1, .Users = 3, .R2 = 1},
       {with(B, 1, 6), with(A, 0, 7), with(C, 0, 0, 2)}},
      {"B gives up its read", [&] { return inB("unlockread"); }, {.ChangeCounter = 1, .Users = 3, .R2 = 1},
       {with(B, 0, 6), with(A, 0, 7), with(C, 0, 0, 2)}},
      {"C writes", [&] { return c->LockWrite(); }, {.TableLock = -1, .ChangeCounter = 1, .Users = 3, .R2 = 1},
       {with(B, 0, 6), with(A, 0, 7), with(C, -1, 0, 2)}},
      {"C gives resource 2 back", [&] { return c->LockSharedResource(2, false, false); },
       {.TableLock = -1, .ChangeCounter = 1, .Users = 3}, {with(B, 0, 6), with(A, 0, 7), with(C, -1)}},
      {"C gives up write", [&] { return c->UnlockWrite(); }, {.ChangeCounter = 2, .Users = 3},
       {with(B, 0, 6), with(A, 0, 7), C}},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.What);
    EXPECT_EQ(s.Run(), 0);
    EXPECT_FILE(Net(), Image(s.Header, s.Slots));
  }
  // B is alive: its liveness bytes, written over by A and C, are still locked by it.
  EXPECT_EQ(c->NetUsers(), 3);
  EXPECT_EQ(a->UnlockRecord(), 0);
  EXPECT_EQ(c->Close(), 0);
  EXPECT_EQ(a->Close(), 0);
  EXPECT_EQ(inB("close"), 0);
  EXPECT_FALSE(FileExists(Net()));
}

TEST_F(LockFileTest, NamesFollowTheTableAndTheAlternateNaming) {
  struct {
    bool Alternate;
    const char* Lock;
    const char* Journal;
    const char* Log;
  } cases[] = {{false, "T.net", "T.mov", "T.netlog"}, {true, "T.rnt", "T.rmv", "T.rntlog"}};
  for (const auto& c : cases) {
    auto f = Make();
    f->LogEnabled = true;
    ASSERT_EQ(f->Open(Table(), c.Alternate, "averyveryverylongname", 5), 0);
    EXPECT_EQ(f->LockFileName(), dir_ + c.Lock);
    EXPECT_TRUE(FileExists(dir_ + c.Lock));
    EXPECT_EQ(f->JournalFileName(), dir_ + c.Journal);
    ASSERT_NE(f->JournalStream(), nullptr);
    EXPECT_TRUE(FileExists(dir_ + c.Journal));
    EXPECT_EQ(f->ConnectionName(), "averyveryver");
    EXPECT_FILE(dir_ + c.Lock, Image({.Users = 1}, {TSl{5, "averyveryver"}}));
    EXPECT_EQ(f->Close(), 0);
    // The last connection deletes the lock file and the journal; the log stays.
    EXPECT_FALSE(FileExists(dir_ + c.Lock));
    EXPECT_FALSE(FileExists(dir_ + c.Journal));
    ASSERT_TRUE(FileExists(dir_ + c.Log));
    TBytes log = ReadAll(dir_ + c.Log);
    std::string text(log.begin(), log.end());
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "Enter averyveryver          5: Users = 0, Locks =  0, Waiting = 0, WaitRW = 0\r\n");
    EXPECT_NE(text.find("Leave averyveryver          5: Users = 1"), std::string::npos);
  }
}

// ---- Waits ------------------------------------------------------------------------------------------

TEST_F(LockFileTest, AWriterWaitsTheSpecifiedTimeForAReader) {
  struct {
    const char* What;
    bool Long;
    UInt64 Rounds;
  } cases[] = {{"LockWrite", true, 100}, {"TryLockWrite", false, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto reader = Opened(1, "r");
    auto writer = Opened(2, "w");
    ASSERT_EQ(reader->LockRead(), 0);
    TBytes during;
    writer->OnWaitPause = [&] {
      if (writer->WaitPauses.size() == 1) during = ReadAll(Net());
    };
    if (c.Long) {
      EXPECT_EQ(writer->LockWrite(), -103);
    } else {
      EXPECT_FALSE(writer->TryLockWrite());
    }
    // The wait lasts as long as its rounds of 20-29 ms, looking again after pauses that start at
    // 20 microseconds and double up to a millisecond; then the failure pause of 30 ms.
    ASSERT_GE(writer->WaitPauses.size(), 2u);
    UInt64 waited = 0;
    for (size_t i = 0; i < writer->WaitPauses.size(); ++i) {
      const Cardinal p = writer->WaitPauses[i];
      if (i + 1 < writer->WaitPauses.size()) {
        EXPECT_EQ(p, std::min<Cardinal>(20u << std::min<size_t>(i, 16), 1000u)) << i;
      }
      waited += p;
    }
    EXPECT_GE(waited, c.Rounds * 20000);
    EXPECT_LE(waited, c.Rounds * 29000);
    EXPECT_EQ(writer->Pauses, std::vector<Cardinal>{30u});
    EXPECT_EQ(Hex(during), Hex(Image({.TableLock = 1, .Users = 2, .Waiting = 1}, {TSl{1, "r", 1, 0, 1}, TSl{2, "w"}})));
    // The waiting counter is given back after the failed wait.
    EXPECT_FILE(Net(), Image({.TableLock = 1, .Users = 2}, {TSl{1, "r", 1, 0, 1}, TSl{2, "w"}}));
    EXPECT_EQ(writer->WriteCount(), 0);
    EXPECT_EQ(writer->TableLockState(), 0);
    ASSERT_EQ(reader->UnlockRead(), 0);
    EXPECT_TRUE(writer->TryLockWrite());
    EXPECT_EQ(writer->UnlockWrite(), 0);
    writer->Close();
    reader->Close();
  }
}

TEST_F(LockFileTest, AWaitWhoseHeaderLockFailsAnswersAtOnce) {
  // The header lock becomes unobtainable while a writer waits (its stream gives up with -9).
  struct TFailingStream : TVmxLowFile {
    using TVmxLowFile::TVmxLowFile;
    bool* Fail = nullptr;
    int* Calls = nullptr;
    SmallInt Lock() override {
      if (*Fail && LockDepth() == 0) {
        ++*Calls;
        return -seLocked;
      }
      return TVmxLowFile::Lock();
    }
  };
  struct TFailingFile : TTestLockFile {
    using TTestLockFile::TTestLockFile;
    bool Fail = false;
    int Calls = 0;
    TVmxLowFile* NewStream() override {
      auto* s = new TFailingStream(FileSystem());
      s->Fail = &Fail;
      s->Calls = &Calls;
      return s;
    }
  };
  auto reader = Opened(1, "r");
  TFailingFile w(&fs_);
  ASSERT_EQ(w.Open(Table(), false, "w", 2), 0);
  ASSERT_EQ(reader->LockRead(), 0);
  w.OnWaitPause = [&] { w.Fail = true; };
  EXPECT_EQ(w.LockWrite(), -99);
  // The waiting counter is given back with one immediate try, not after a second long wait for the
  // header lock.
  EXPECT_EQ(w.Calls, 1);
  EXPECT_FILE(Net(), Image({.TableLock = 1, .Users = 2}, {TSl{1, "r", 1, 0, 1}, TSl{2, "w"}}));
  w.Fail = false;
  EXPECT_EQ(w.Close(), 0);
}

// While the table lock it waits for stays held, a waiter takes the header lock only for its first
// look, the sweep half-way, the last look and giving its waiting counter back: the holder's release
// (and every other connection's visit) finds the header lock free in between.
TEST_F(LockFileTest, AWaiterLeavesTheHeaderLockFreeWhileTheTableStaysLocked) {
  struct TCountingStream : TVmxLowFile {
    using TVmxLowFile::TVmxLowFile;
    int* Takes = nullptr;
    SmallInt Lock() override {
      if (LockDepth() == 0) ++*Takes;
      return TVmxLowFile::Lock();
    }
  };
  struct TCountingFile : TTestLockFile {
    using TTestLockFile::TTestLockFile;
    int Takes = 0;
    TVmxLowFile* NewStream() override {
      auto* s = new TCountingStream(FileSystem());
      s->Takes = &Takes;
      return s;
    }
  };
  auto reader = Opened(1, "r");
  TCountingFile w(&fs_);
  ASSERT_EQ(w.Open(Table(), false, "w", 2), 0);
  ASSERT_EQ(reader->LockRead(), 0);
  w.Takes = 0;
  EXPECT_FALSE(w.TryLockWrite());
  EXPECT_GT(w.WaitPauses.size(), 10u);
  EXPECT_EQ(w.Takes, 4);
  EXPECT_FILE(Net(), Image({.TableLock = 1, .Users = 2}, {TSl{1, "r", 1, 0, 1}, TSl{2, "w"}}));
  // Once the table is free the next look takes it.
  w.WaitPauses.clear();
  w.OnWaitPause = [&] {
    if (w.WaitPauses.size() == 3) reader->UnlockRead();
  };
  EXPECT_TRUE(w.TryLockWrite());
  EXPECT_EQ(w.WaitPauses.size(), 3u);
  EXPECT_FILE(Net(), Image({.TableLock = -1, .Users = 2}, {TSl{1, "r"}, TSl{2, "w", 1, 0, -1}}));
  w.UnlockWrite();
  w.Close();
}

// ---- Read-to-write upgrade ---------------------------------------------------------------------

TEST_F(LockFileTest, OnlyTheSoleReaderUpgradesAndCountsStayExact) {
  auto a = Opened(1, "a");
  auto b = Opened(2, "b");
  ASSERT_EQ(a->LockRead(), 0);
  ASSERT_EQ(b->LockRead(), 0);
  // While A waits to upgrade (WaitRW 1), B asks too: WaitRW would equal TableLock, which must not
  // grant B the write lock beside reader A.
  bool bGranted = true;
  TBytes during;
  a->OnWaitPause = [&] {
    if (a->WaitPauses.size() == 1) {
      during = ReadAll(Net());
      bGranted = b->TryLockWrite();
    }
  };
  EXPECT_EQ(a->LockWrite(), -103);
  a->OnWaitPause = nullptr;
  EXPECT_FALSE(bGranted);
  EXPECT_EQ(Hex(during), Hex(Image({.TableLock = 2, .Users = 2, .Waiting = 1, .WaitRW = 1},
                                   {TSl{1, "a", 1, 0, 1}, TSl{2, "b", 1, 0, 1}})));
  EXPECT_FILE(Net(), Image({.TableLock = 2, .Users = 2}, {TSl{1, "a", 1, 0, 1}, TSl{2, "b", 1, 0, 1}}));

  // B leaves: A is the only reader now and upgrades at once.
  ASSERT_EQ(b->UnlockRead(), 0);
  a->Pauses.clear();
  a->WaitPauses.clear();
  ASSERT_EQ(a->LockWrite(), 0);
  EXPECT_TRUE(a->Pauses.empty());
  EXPECT_TRUE(a->WaitPauses.empty());
  EXPECT_FILE(Net(), Image({.TableLock = -1, .Users = 2}, {TSl{1, "a", 1, 0, -1}, TSl{2, "b"}}));
  // Giving up the write lock while still reading leaves exactly one reader and counts a change.
  ASSERT_EQ(a->UnlockWrite(), 0);
  EXPECT_EQ(a->TableLockState(), 1);
  EXPECT_FILE(Net(), Image({.TableLock = 1, .ChangeCounter = 1, .Users = 2}, {TSl{1, "a", 1, 0, 1}, TSl{2, "b"}}));
  ASSERT_EQ(a->UnlockRead(), 0);
  EXPECT_FILE(Net(), Image({.ChangeCounter = 1, .Users = 2}, {TSl{1, "a"}, TSl{2, "b"}}));

  // A write lock taken from nothing and downgraded by a nested read is one reader, not zero.
  ASSERT_EQ(a->LockWrite(), 0);
  ASSERT_EQ(a->LockRead(), 0);
  ASSERT_EQ(a->UnlockWrite(), 0);
  EXPECT_FILE(Net(), Image({.TableLock = 1, .ChangeCounter = 2, .Users = 2}, {TSl{1, "a", 1, 0, 1}, TSl{2, "b"}}));
  EXPECT_FALSE(b->TryLockWrite());
  ASSERT_EQ(a->UnlockRead(), 0);
  EXPECT_TRUE(b->TryLockWrite());
  b->UnlockWrite();
}

TEST_F(LockFileTest, ExclusiveOnlyForTheOnlyConnection) {
  auto a = Opened(1, "a");
  EXPECT_TRUE(a->TryLockExclusive());
  EXPECT_FILE(Net(), Image({.TableLock = -1, .Users = 1}, {TSl{1, "a", 1, 0, -1}}));
  EXPECT_TRUE(a->TryLockExclusive());  // nested
  EXPECT_EQ(a->WriteCount(), 2);
  auto b = Opened(2, "b");
  EXPECT_FALSE(a->TryLockExclusive());  // nested, but now another connection is there: -130
  a->UnlockWrite();
  a->UnlockWrite();
  EXPECT_FALSE(a->TryLockExclusive());
  // The -130 pause; a wait of 5 rounds and the failure pause.
  EXPECT_EQ(a->Pauses, (std::vector<Cardinal>{30u, 30u}));
  EXPECT_FALSE(a->WaitPauses.empty());
  // Asked without waiting (a table being closed): refused at once, no wait and no pause, and the
  // file as it was.
  a->Pauses.clear();
  a->WaitPauses.clear();
  EXPECT_FALSE(a->TryLockExclusive(false));
  EXPECT_TRUE(a->Pauses.empty());
  EXPECT_TRUE(a->WaitPauses.empty());
  EXPECT_FILE(Net(), Image({.ChangeCounter = 1, .Users = 2}, {TSl{1, "a"}, TSl{2, "b"}}));
  b->Close();
  EXPECT_TRUE(a->TryLockExclusive(false));
  a->UnlockWrite();
  EXPECT_TRUE(a->TryLockExclusive());
  a->UnlockWrite();
}

// ---- Deferred release -------------------------------------------------------------------------

TEST_F(LockFileTest, ReleaseIsDeferredToTheLockerThread) {
  NoLockerThread = false;
  struct {
    UInt64 Ticks;
    bool Deferred;
  } cases[] = {{1000000, true}, {499, false}, {0x90000000ull, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ticks);
    testsupport::TInstalledClock clock(0, c.Ticks);
    auto a = Opened(1, "a");
    EXPECT_TRUE(a->LockerRunning());
    const TBytes held = Image({.TableLock = 1, .Users = 1}, {TSl{1, "a", 1, 0, 1}});
    const TBytes free = Image({.Users = 1}, {TSl{1, "a"}});
    ASSERT_EQ(a->LockRead(), 0);
    a->CriticalSection().Enter();  // the locker thread cannot run meanwhile
    ASSERT_EQ(a->UnlockRead(), 0);
    EXPECT_EQ(a->ReleaseState(), c.Deferred ? 1 : 0);
    EXPECT_FILE(Net(), c.Deferred ? held : free);
    if (c.Deferred) {
      // Locking again before the release ran reuses the lock in the file.
      ASSERT_EQ(a->LockRead(), 0);
      EXPECT_EQ(a->ReleaseState(), 0);
      a->CriticalSection().Leave();
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      EXPECT_FILE(Net(), held);
      ASSERT_EQ(a->UnlockRead(), 0);
      testsupport::PollUntil([&] { return ReadAll(Net()) == free; }, testsupport::WaitLimit(), std::chrono::milliseconds(5));
      EXPECT_FILE(Net(), free);
      // A write lock given up at Close is still released and counted as a change.
      ASSERT_EQ(a->LockWrite(), 0);
      a->CriticalSection().Enter();
      ASSERT_EQ(a->UnlockWrite(), 0);
      auto b = Opened(2, "b");
      EXPECT_EQ(a->Close(), 0);  // still inside the critical section: the locker cannot do it
      a->CriticalSection().Leave();
      EXPECT_FILE(Net(), Image({.ChangeCounter = 1, .Users = 1}, {TSl{0, "", 0}, TSl{2, "b"}}));
      b->Close();
    } else {
      a->CriticalSection().Leave();
    }
    a->Close();
    EXPECT_FALSE(a->LockerRunning());
  }
}

// The read that asks whether another program is registered takes the Waiting counter too: a release
// scheduled in the same millisecond after it found nobody waiting reads nothing more (the locker
// thread's next look sees a waiter that came since); after it found a waiter, the release looks
// again and is done at once.
TEST_F(LockFileTest, AReleaseAfterTheUserCountsReadFindsNobodyWaitingReadsNothing) {
  NoLockerThread = false;
  for (const bool waiter : {false, true}) {
    SCOPED_TRACE(waiter ? "a waiter" : "nobody waiting");
    testsupport::TInstalledClock clock(0, 1000000);
    auto a = Opened(1, "a");
    auto b = Opened(2, "b");
    ASSERT_EQ(a->LockRead(), 0);
    if (waiter) b->AddWaiter();
    EXPECT_EQ(a->OtherProgramRegistered(), waiter);
    a->CriticalSection().Enter();  // the locker thread cannot run meanwhile
    CountFileCalls(true);
    ASSERT_EQ(a->UnlockRead(), 0);
    const UInt64 calls = FileCallsCounted();
    CountFileCalls(false);
    if (waiter) {
      EXPECT_EQ(a->ReleaseState(), 0);
      EXPECT_FILE(Net(), Image({.Users = 2, .Waiting = 1}, {TSl{1, "a"}, TSl{2, "b"}}));
      b->RemoveWaiter();
    } else {
      EXPECT_EQ(calls, 0u);
      EXPECT_EQ(a->ReleaseState(), 1);
      EXPECT_FILE(Net(), Image({.TableLock = 1, .Users = 2}, {TSl{1, "a", 1, 0, 1}, TSl{2, "b"}}));
    }
    a->CriticalSection().Leave();
    a->Close();
    b->Close();
  }
}

// A lock file made longer than any lock file can be (by another program or person, while nobody or
// somebody was registered): a registration reads the header and every possible slot in one piece,
// never a slot past the last possible one, cuts the file back to that slot under the header lock
// (the registered connection's slot stays as it was) and notes the file for the program to tell.
TEST_F(LockFileTest, AFileLongerThanAnyLockFileIsReadInOnePieceAndCutBack) {
  constexpr Int64 Enlarged = Int64(1) << 20;
  for (const bool someoneRegistered : {false, true}) {
    SCOPED_TRACE(someoneRegistered ? "another connection registered" : "nobody registered");
    TakeLockFilesCut();
    auto b = Opened(2, "b");
    if (!someoneRegistered) b->Close();
    if (!someoneRegistered) WriteAll(Net(), Image({.ChangeCounter = 4}, {TSl{2, "b", 0}}));
    std::filesystem::resize_file(Net(), std::uintmax_t(Enlarged));
    auto a = Make();
    CountFileCalls(true);
    ASSERT_EQ(a->Open(Table(), false, "a", 1), 0);
    const UInt64 reads = FileCallsCounted(TFileCall::Read);
    CountFileCalls(false);
    // The header and the slots in one read, the journal's look and a few more; a slot read one at a
    // time would be three reads each, 37,000 of them.
    EXPECT_LT(reads, 20u);
    EXPECT_EQ(std::filesystem::file_size(Net()), std::uintmax_t(LockFileMaxSize));
    const TBytes file = ReadAll(Net());
    const TBytes expected = someoneRegistered ? Image({.Users = 2}, {TSl{2, "b"}, TSl{1, "a"}})
                                              : Image({.ChangeCounter = 4, .Users = 1}, {TSl{1, "a"}});
    ASSERT_GE(file.size(), expected.size());
    EXPECT_EQ(Hex(TBytes(file.begin(), file.begin() + std::ptrdiff_t(expected.size()))), Hex(expected));
    const std::vector<TLockFileCut> cut = TakeLockFilesCut();
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].FileName, Net());
    EXPECT_EQ(cut[0].SizeFound, Enlarged);
    // Another connection finds a lock file of the right length and nothing to tell.
    auto c = Opened(3, "c");
    EXPECT_TRUE(TakeLockFilesCut().empty());
    c->Close();
    a->Close();
    if (someoneRegistered) b->Close();
    EXPECT_FALSE(std::filesystem::exists(Net()));
  }
}

// In a status change on a local folder, the edit lock of a row of the table the change names, taken
// by the table's only reader whose read lock is only a pending release, takes the write lock along
// in its visit: the post's write lock then makes none, and the file shows what the two visits would
// have left. A write lock taken so that no post asks for goes without a step of the change counter.
// Another reader, another table named, or no change: the edit lock alone, as before.
TEST_F(LockFileTest, InAStatusChangeTheEditLockOfItsTableTakesTheWriteLockAlong) {
  NoLockerThread = false;
  struct {
    const char* What;
    bool Hold;
    bool Named;
    bool OtherReader;
    bool Post;
    bool Along;
  } cases[] = {
      {"the post follows", true, true, false, true, true},
      {"no post", true, true, false, false, true},
      {"another reader", true, true, true, true, false},
      {"another table named", true, false, false, true, false},
      {"no status change", false, true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    testsupport::TInstalledClock clock(0, 1000000);
    auto a = Opened(1, "a");
    auto b = Opened(2, "b");
    if (c.OtherReader) {
      ASSERT_EQ(b->LockRead(), 0);
    }
    // The lookup: its read lock is left pending.
    ASSERT_EQ(a->LockRead(), 0);
    a->CriticalSection().Enter();
    ASSERT_EQ(a->UnlockRead(), 0);
    ASSERT_EQ(a->ReleaseState(), 1);
    if (c.Hold) TVmxLockFile2::HoldReleases();
    TVmxLockFile2::WriteFirstDuringHold(c.Named ? Table() : dir_ + "Other.dat", false);
    CountFileCalls(true);
    ASSERT_EQ(a->LockRecord(7), 0);
    const UInt64 editLocks = FileCallsCounted(TFileCall::Lock);
    CountFileCalls(false);
    const TSl bSlot{2, "b", 1, 0, ShortInt(c.OtherReader ? 1 : 0)};
    const ShortInt readers = c.OtherReader ? 2 : 1;
    EXPECT_FILE(Net(), c.Along ? Image({.TableLock = -1, .Users = 2}, {TSl{1, "a", 1, 0, -1, 7}, bSlot})
                               : Image({.TableLock = readers, .Users = 2}, {TSl{1, "a", 1, 0, 1, 7}, bSlot}));
    if (c.OtherReader) b->UnlockRead();
    if (c.OtherReader) b->ReleaseDeferred();
    CountFileCalls(true);
    if (c.Post) {
      ASSERT_EQ(a->LockWrite(), 0);
      ASSERT_EQ(a->UnlockWrite(), 0);
    }
    const UInt64 postLocks = FileCallsCounted(TFileCall::Lock);
    CountFileCalls(false);
    // One visit (the header lock taken and given back) for the edit lock; the post's write lock
    // needs none when it came along.
    EXPECT_EQ(editLocks, 2u);
    EXPECT_EQ(postLocks, c.Along || !c.Post ? 0u : 2u);
    ASSERT_EQ(a->UnlockRecord(), 0);
    if (c.Hold) TVmxLockFile2::EndHoldReleases();
    a->ReleaseDeferred();
    a->CriticalSection().Leave();
    EXPECT_FILE(Net(), Image({.ChangeCounter = c.Post ? 1 : 0, .Users = 2}, {TSl{1, "a"}, TSl{2, "b"}}));
    a->Close();
    b->Close();
  }
}

// Before a program waits for another one (or lets it go on), the releases its connections still
// have pending are carried out at once: the other program would otherwise wait for the locker
// threads. A connection in the middle of an operation (here this thread is inside it) keeps its
// release for its locker thread, which does it once the operation ends.
TEST_F(LockFileTest, ReleaseAllPendingGivesUpTheLocksOfIdleConnections) {
  NoLockerThread = false;
  testsupport::TInstalledClock clock(0, 1000000);
  auto a = Opened(1, "a");
  auto b = Opened(2, "b");
  THelper other;
  ASSERT_EQ(other.Ask("0 open " + Table() + " 0 other 3"), 0);
  ASSERT_EQ(b->LockRead(), 0);
  b->CriticalSection().Enter();
  ASSERT_EQ(b->UnlockRead(), 0);
  ASSERT_EQ(a->LockRead(), 0);
  ASSERT_EQ(a->UnlockRead(), 0);
  // The locker thread may hold a's connection for a moment of its tick, and a connection busy then
  // is left to it: asked again until a was idle at one of the asks.
  TVmxLockFile2::ReleaseAllPending();
  for (int i = 0; i < 200 && a->ReleaseState() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TVmxLockFile2::ReleaseAllPending();
  }
  EXPECT_EQ(a->ReleaseState(), 0);
  EXPECT_EQ(b->ReleaseState(), 1);
  EXPECT_FILE(Net(), Image({.TableLock = 1, .Users = 3}, {TSl{1, "a"}, TSl{2, "b", 1, 0, 1}, TSl{3, "other"}}));
  b->CriticalSection().Leave();
  const TBytes free = Image({.Users = 3}, {TSl{1, "a"}, TSl{2, "b"}, TSl{3, "other"}});
  testsupport::PollUntil([&] { return ReadAll(Net()) == free; }, testsupport::WaitLimit(), std::chrono::milliseconds(5));
  EXPECT_FILE(Net(), free);
  EXPECT_EQ(other.Ask("0 close"), 0);
  b->Close();
  a->Close();
}

// The locker thread's look at the Waiting counter lasts 2 ms here (its thread only), and tells when
// it starts.
class TSlowLockerLookFileSystem : public TqzOSFileSystem {
 public:
  Integer FileReadUnchecked(Integer Handle, void* Buffer, Integer Count, Int64 Position) override {
    if (Position == 11 && Count == 1 && std::this_thread::get_id() != Caller && Slow.exchange(false)) {
      InLook = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return TqzOSFileSystem::FileReadUnchecked(Handle, Buffer, Count, Position);
  }
  std::thread::id Caller = std::this_thread::get_id();
  std::atomic<bool> Slow{false};
  std::atomic<bool> InLook{false};
};

// A pending release caught by the locker thread's look (which holds the connection's critical
// section for that moment) is still carried out by ReleaseAllPending before this program lets
// another one go on: the look is waited for, so that the other program does not wait for the
// thread's next look.
TEST_F(LockFileTest, ReleaseAllPendingWaitsForTheLockerThreadsLook) {
  NoLockerThread = false;
  testsupport::TInstalledClock clock(0, 1000000);
  TSlowLockerLookFileSystem slow;
  auto a = std::make_unique<TTestLockFile>(&slow);
  ASSERT_EQ(a->Open(Table(), false, "a", 1), 0);
  THelper other;
  ASSERT_EQ(other.Ask("0 open " + Table() + " 0 other 3"), 0);
  ASSERT_EQ(a->LockRead(), 0);
  ASSERT_EQ(a->UnlockRead(), 0);
  ASSERT_EQ(a->ReleaseState(), 1);
  slow.Slow = true;
  testsupport::PollUntil([&] { return slow.InLook.load(); }, testsupport::WaitLimit(), std::chrono::milliseconds(1));
  ASSERT_TRUE(slow.InLook);
  TVmxLockFile2::ReleaseAllPending();
  EXPECT_EQ(a->ReleaseState(), 0);
  EXPECT_FILE(Net(), Image({.Users = 2}, {TSl{1, "a"}, TSl{3, "other"}}));
  EXPECT_EQ(other.Ask("0 close"), 0);
  a->Close();
}

// Whose pending releases that carrying out is for: only a lock file that another program has open,
// or in which somebody waits. Where only this process's connections are registered, nobody can be
// waiting for its locker threads, and the locks stay for the connections' next steps.
TEST_F(LockFileTest, PendingReleasesAreGivenUpForOtherProgramsAndWaiters) {
  auto a = Opened(1, "a");
  auto b = Opened(2, "b");
  const auto lookAtTheHeader = [&] {
    ASSERT_EQ(a->LockRead(), 0);
    ASSERT_EQ(a->UnlockRead(), 0);
  };
  EXPECT_FALSE(a->OtherProgramRegistered());
  THelper other;
  ASSERT_EQ(other.Ask("0 open " + Table() + " 0 other 3"), 0);
  // The header as last read knows of the other program only once it was read again.
  EXPECT_FALSE(a->HeaderImageShowsOtherProgram());
  EXPECT_TRUE(a->OtherProgramRegistered());
  EXPECT_TRUE(b->OtherProgramRegistered());
  lookAtTheHeader();
  EXPECT_TRUE(a->HeaderImageShowsOtherProgram());
  ASSERT_EQ(other.Ask("0 close"), 0);
  EXPECT_FALSE(a->OtherProgramRegistered());
  EXPECT_TRUE(a->HeaderImageShowsOtherProgram());
  lookAtTheHeader();
  EXPECT_FALSE(a->HeaderImageShowsOtherProgram());
  b->AddWaiter();
  EXPECT_TRUE(a->OtherProgramRegistered());
  b->RemoveWaiter();
  EXPECT_FALSE(a->OtherProgramRegistered());
  // A connection of this process that closed no longer counts as this process's.
  b->Close();
  EXPECT_FALSE(a->OtherProgramRegistered());
  a->Close();
}

// On a network folder nobody is asked whether another program is there (a round trip to the
// server): the pending releases are carried out, each in its own visit and no other call, as the
// locker thread would a tick later, also with only this process registered.
TEST_F(LockFileTest, OnANetworkFolderPendingReleasesAreGivenUpWithoutAskingFirst) {
  NoLockerThread = false;
  testsupport::TInstalledClock clock(0, 1000000);
  auto a = Opened(1, "a");
  a->OnNetworkFolder = true;
  ASSERT_EQ(a->LockRead(), 0);
  ASSERT_EQ(a->UnlockRead(), 0);
  CountFileCalls(true);
  TVmxLockFile2::ReleaseAllPending();
  EXPECT_LE(FileCallsCounted(TFileCall::Read), 1u);
  CountFileCalls(false);
  EXPECT_EQ(a->ReleaseState(), 0);
  EXPECT_FILE(Net(), Image({.Users = 1}, {TSl{1, "a"}}));
  a->Close();
}

// Two connections whose read releases are both still pending ask for the write lock in turn, each
// while its locker thread cannot run (the critical section is held, as it is by the asking thread
// itself). Taken as upgrades, each would wait for the other's read lock for the whole wait.
TEST_F(LockFileTest, AWriteRequestGivesUpItsOwnPendingReadFirst) {
  NoLockerThread = false;
  testsupport::TInstalledClock clock(0, 1000000);
  auto a = Opened(1, "a");
  auto b = Opened(2, "b");
  for (auto* f : {a.get(), b.get()}) {
    ASSERT_EQ(f->LockRead(), 0);
    f->CriticalSection().Enter();
    ASSERT_EQ(f->UnlockRead(), 0);
    ASSERT_EQ(f->ReleaseState(), 1);
  }
  EXPECT_FILE(Net(), Image({.TableLock = 2, .Users = 2}, {TSl{1, "a", 1, 0, 1}, TSl{2, "b", 1, 0, 1}}));

  // A gives up its read lock and waits as a plain writer for B's; B, asking while A waits, gives up
  // its own and gets the write lock at once, writes and leaves; then A gets it.
  TBytes whileAWaits;
  SmallInt bWrite = 1;
  size_t bPauses = 99;
  a->OnWaitPause = [&] {
    if (a->WaitPauses.size() != 1) return;
    whileAWaits = ReadAll(Net());
    bWrite = b->LockWrite();
    bPauses = b->Pauses.size() + b->WaitPauses.size();
    b->UnlockWrite();
    b->ReleaseDeferred();
  };
  EXPECT_EQ(a->LockWrite(), 0);
  a->OnWaitPause = nullptr;
  EXPECT_EQ(Hex(whileAWaits), Hex(Image({.TableLock = 1, .Users = 2, .Waiting = 1},
                                        {TSl{1, "a"}, TSl{2, "b", 1, 0, 1}})));
  EXPECT_EQ(bWrite, 0);
  EXPECT_EQ(bPauses, 0u);
  EXPECT_TRUE(a->Pauses.empty());
  EXPECT_EQ(a->WaitPauses.size(), 1u);
  EXPECT_EQ(a->ReleaseState(), 0);
  // A sees B's change: its view of the table is stale and must be followed before it writes.
  EXPECT_EQ(a->ChangeCounter(), 1);
  EXPECT_NE(a->ChangeCounter(), a->SeenChangeCounter);
  EXPECT_FILE(Net(), Image({.TableLock = -1, .ChangeCounter = 1, .Users = 2}, {TSl{1, "a", 1, 0, -1}, TSl{2, "b"}}));
  ASSERT_EQ(a->UnlockWrite(), 0);
  a->ReleaseDeferred();
  EXPECT_FILE(Net(), Image({.ChangeCounter = 2, .Users = 2}, {TSl{1, "a"}, TSl{2, "b"}}));

  // A read lock the caller still holds is a real upgrade: it is kept and waits for the other reader.
  ASSERT_EQ(a->LockRead(), 0);
  ASSERT_EQ(b->LockRead(), 0);
  EXPECT_FALSE(a->TryLockWrite());
  EXPECT_EQ(a->TableLockState(), 1);
  EXPECT_FILE(Net(), Image({.TableLock = 2, .ChangeCounter = 2, .Users = 2}, {TSl{1, "a", 1, 0, 1}, TSl{2, "b", 1, 0, 1}}));
  a->UnlockRead();
  b->UnlockRead();
  a->CriticalSection().Leave();
  b->CriticalSection().Leave();
  a->Close();
  b->Close();
}

// The OS file system counting the header locks taken (byte 0) and the reads of the change counter.
class THeaderLockCountingFileSystem : public TqzOSFileSystem {
 public:
  Integer LockRegion(Integer Handle, bool Exclusive, Int64 From, Int64 To) override {
    if (From == 0 && To == 1) ++HeaderLocks;
    return TqzOSFileSystem::LockRegion(Handle, Exclusive, From, To);
  }
  Integer FileReadUnchecked(Integer Handle, void* Buffer, Integer Count, Int64 Position) override {
    if (Position == 6 && Count == 4) ++CounterReads;
    // The locker thread's look at the Waiting counter, inside the connection's critical section:
    // made long, it stands for a look the thread was preempted in on a loaded machine.
    if (Position == 11 && Count == 1 && std::this_thread::get_id() != Caller && LongLockerLook.exchange(false)) {
      InLongLook = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      InLongLook = false;
    }
    return TqzOSFileSystem::FileReadUnchecked(Handle, Buffer, Count, Position);
  }
  Integer FileReadToEnd(Integer Handle, void* Buffer, Integer Count, Int64 Position) override {
    if (Position == 0) ++ImageReads;
    return TqzOSFileSystem::FileReadToEnd(Handle, Buffer, Count, Position);
  }
  int HeaderLocks = 0;
  int CounterReads = 0;
  int ImageReads = 0;  // reads of the file from its start (the header with the slots)
  // The locker thread's next look takes long; InLongLook while it lasts.
  std::atomic<bool> LongLockerLook{false};
  std::atomic<bool> InLongLook{false};
  std::thread::id Caller = std::this_thread::get_id();
};

// The table's only reader, whose read release is still pending, turns it into the write lock in one
// visit to the file; the table is never free in between.
TEST_F(LockFileTest, TheOnlyReadersPendingReleaseBecomesTheWriteLockInOneVisit) {
  NoLockerThread = false;
  testsupport::TInstalledClock clock(0, 1000000);
  THeaderLockCountingFileSystem counting;
  auto a = std::make_unique<TTestLockFile>(&counting);
  ASSERT_EQ(a->Open(Table(), false, "a", 1), 0);
  ASSERT_EQ(a->LockRead(), 0);
  a->CriticalSection().Enter();
  ASSERT_EQ(a->UnlockRead(), 0);
  ASSERT_EQ(a->ReleaseState(), 1);
  counting.HeaderLocks = 0;
  ASSERT_EQ(a->LockWrite(), 0);
  EXPECT_EQ(counting.HeaderLocks, 1);
  EXPECT_EQ(a->TableLockState(), 2);
  EXPECT_EQ(a->WriteCount(), 1);
  EXPECT_FILE(Net(), Image({.TableLock = -1, .Users = 1}, {TSl{1, "a", 1, 0, -1}}));
  ASSERT_EQ(a->UnlockWrite(), 0);
  a->ReleaseDeferred();
  EXPECT_FILE(Net(), Image({.ChangeCounter = 1, .Users = 1}, {TSl{1, "a"}}));
  a->CriticalSection().Leave();
  a->Close();
}

// Another connection's write moves the change counter; one read of it tells, without the header
// lock, until the change is followed.
TEST_F(LockFileTest, AChangeNotFollowedYetIsSeenWithoutTheHeaderLock) {
  auto a = Opened(1, "a");
  auto b = Opened(2, "b");
  EXPECT_FALSE(a->ChangedSinceSeen());
  ASSERT_EQ(b->LockWrite(), 0);
  ASSERT_EQ(b->UnlockWrite(), 0);
  EXPECT_TRUE(a->ChangedSinceSeen());
  EXPECT_TRUE(a->CanLockHeader());  // reads the header: its image now shows the new counter
  EXPECT_EQ(a->ChangeCounter(), 1);
  EXPECT_TRUE(a->ChangedSinceSeen());
  a->SeenChangeCounter = a->ChangeCounter();  // as the table layer does once it followed
  EXPECT_FALSE(a->ChangedSinceSeen());
  a->Close();
  b->Close();
}

// What one connection of this process read when it followed a change serves the others only at the
// same counter value and for the same file (identity and offset); a later value, another file, a
// file found replaced (ForgetFollowed) or the process's last connection leaving drops it.
TEST_F(LockFileTest, ImagesReadAtOneCounterValueServeOnlyThatValueAndFile) {
  auto a = Opened(1, "a");
  auto b = Opened(2, "b");
  using TFile = TVmxLockFile2::TFollowedFile;
  const TFile x{7, 70, 0}, xRoot{7, 70, 4096}, y{7, 71, 0};
  a->NoteFollowedImage(5, x, {1, 2, 3});
  a->NoteFollowedJournalSize(5, 24);
  ASSERT_NE(b->FollowedImage(5, x), nullptr);  // another connection of this process finds it
  EXPECT_EQ(*b->FollowedImage(5, x), (std::vector<Byte>{1, 2, 3}));
  EXPECT_EQ(b->FollowedJournalSize(5), 24);
  struct TCase {
    Integer Counter;
    TFile File;
  };
  for (const TCase& c : {TCase{4, x}, TCase{6, x}, TCase{5, xRoot}, TCase{5, y}})
    EXPECT_EQ(b->FollowedImage(c.Counter, c.File), nullptr) << c.Counter << " " << c.File.Inode << " " << c.File.At;
  EXPECT_EQ(b->FollowedJournalSize(6), -1);
  // A later value noted replaces everything of the earlier one.
  b->NoteFollowedImage(6, y, {9});
  EXPECT_EQ(a->FollowedImage(5, x), nullptr);
  EXPECT_EQ(a->FollowedJournalSize(5), -1);
  ASSERT_NE(a->FollowedImage(6, y), nullptr);
  a->ForgetFollowed();
  EXPECT_EQ(b->FollowedImage(6, y), nullptr);
  // The images go with the process's last connection: the file may be made anew, its counter
  // starting again at values noted before.
  b->NoteFollowedImage(6, y, {9});
  a->Close();
  ASSERT_NE(b->FollowedImage(6, y), nullptr);
  b->Close();
  auto c = Opened(3, "c");
  EXPECT_EQ(c->FollowedImage(6, y), nullptr);
  c->Close();
}

// While a connection holds a table lock in the file nobody else can give a write lock up: the image
// read with the lock answers whether the counter moved. Without one, the file is asked.
TEST_F(LockFileTest, TheChangeCounterIsAskedFromTheFileOnlyWithoutATableLock) {
  THeaderLockCountingFileSystem counting;
  auto a = std::make_unique<TTestLockFile>(&counting);
  ASSERT_EQ(a->Open(Table(), false, "a", 1), 0);
  auto b = Opened(2, "b");
  ASSERT_EQ(a->LockRead(), 0);
  counting.CounterReads = 0;
  EXPECT_FALSE(b->TryLockWrite());
  EXPECT_FALSE(a->ChangedSinceSeen());
  EXPECT_EQ(counting.CounterReads, 0);
  ASSERT_EQ(a->UnlockRead(), 0);  // given up at once here: no locker thread
  ASSERT_EQ(b->LockWrite(), 0);
  ASSERT_EQ(b->UnlockWrite(), 0);
  EXPECT_TRUE(a->ChangedSinceSeen());
  EXPECT_EQ(counting.CounterReads, 1);
  // Locked again, the image shows the change until the table layer followed it.
  ASSERT_EQ(a->LockRead(), 0);
  EXPECT_TRUE(a->ChangedSinceSeen());
  a->SeenChangeCounter = a->ChangeCounter();
  EXPECT_FALSE(a->ChangedSinceSeen());
  EXPECT_EQ(counting.CounterReads, 1);
  a->UnlockRead();
  a->Close();
  b->Close();
}

// A connection of this process whose release is still pending does not make its neighbour wait:
// the waiting request carries the release out at once. Its read and its write lock alike; the
// write lock given up that way still counts as a change.
TEST_F(LockFileTest, APendingReleaseOfThisProcessIsDoneByTheWaiter) {
  NoLockerThread = false;
  testsupport::TInstalledClock clock(0, 1000000);
  struct {
    const char* What;
    bool HolderWrites;
    bool WaiterWrites;
    Integer Changes;
  } cases[] = {{"pending read, write wanted", false, true, 0},
               {"pending write, read wanted", true, false, 1},
               {"pending write, write wanted", true, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto a = Opened(1, "a");
    auto b = Opened(2, "b");
    ASSERT_EQ(c.HolderWrites ? a->LockWrite() : a->LockRead(), 0);
    ASSERT_EQ(c.HolderWrites ? a->UnlockWrite() : a->UnlockRead(), 0);
    ASSERT_EQ(a->ReleaseState(), 1);
    // The locker thread of A may be in the middle of a look just then: B then looks again after
    // its shortest pauses. Either way it waits far less than the one tick A's release was deferred.
    b->SleepInWaits = true;
    ASSERT_EQ(c.WaiterWrites ? b->LockWrite() : b->LockRead(), 0);
    Cardinal waited = 0;
    for (Cardinal us : b->WaitPauses) waited += us;
    EXPECT_LT(waited, Cardinal(TVmxLockFile2::LockerTickMs) * 1000);
    EXPECT_EQ(a->ReleaseState(), 0);
    EXPECT_EQ(a->TableLockState(), 0);
    EXPECT_FILE(Net(), Image({.TableLock = ShortInt(c.WaiterWrites ? -1 : 1), .ChangeCounter = c.Changes, .Users = 2},
                             {TSl{1, "a"}, TSl{2, "b", 1, 0, ShortInt(c.WaiterWrites ? -1 : 1)}}));
    ASSERT_EQ(c.WaiterWrites ? b->UnlockWrite() : b->UnlockRead(), 0);
    b->Close();
    a->Close();
  }
}

// A request carries out the releases pending in the other connections of this process that would
// make it wait in the visit that grants the lock: one header lock in all (the neighbour's release
// and the grant written together), no wait, no waiting count written, and the file as if the
// neighbour had given its lock up first.
TEST_F(LockFileTest, APendingReleaseOfThisProcessIsDoneBeforeTheFirstLook) {
  NoLockerThread = false;
  testsupport::TInstalledClock clock(0, 1000000);
  struct {
    const char* What;
    bool HolderWrites;
    bool WaiterWrites;
    bool WaiterReadBefore;
    bool FirstRequestInALongLook;
  } cases[] = {{"pending read, write wanted", false, true, false, false},
               {"pending read, write wanted by a reader whose own release is pending", false, true, true, false},
               {"pending write, read wanted", true, false, false, false},
               {"pending read, write wanted, the first request in a long look", false, true, false, true},
               {"pending write, read wanted, the first request in a long look", true, false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // The locker thread runs meanwhile. A look of its own just when the request comes holds the
    // neighbour's critical section for that moment, and a test thread held up for the thread's ten
    // looks finds the release done by it: the request then waits, or finds the table free after
    // the thread's visit, as it should, but that is not the case this test is about. Such an
    // attempt only counts as made (a wait it timed out in on a loaded machine included), and is
    // made again: a request that met the release pending and the neighbour idle comes whatever
    // the load; only a request that never carries it out waits the limit out. The first request
    // of the last cases comes while the thread's look takes long, as when it was preempted in it.
    const bool failedBefore = ::testing::Test::HasFailure();
    bool longLook = c.FirstRequestInALongLook;
    const auto attempt = [&] {
      THeaderLockCountingFileSystem counting;
      auto a = std::make_unique<TTestLockFile>(&counting);
      auto b = std::make_unique<TTestLockFile>(&counting);
      if (a->Open(Table(), false, "a", 1) != 0 || b->Open(Table(), false, "b", 2) != 0) {
        ADD_FAILURE() << "a connection did not open";
        return true;
      }
      if (c.WaiterReadBefore) {
        EXPECT_EQ(b->LockRead(), 0);
        EXPECT_EQ(b->UnlockRead(), 0);
      }
      EXPECT_EQ(c.HolderWrites ? a->LockWrite() : a->LockRead(), 0);
      EXPECT_EQ(c.HolderWrites ? a->UnlockWrite() : a->UnlockRead(), 0);
      if (std::exchange(longLook, false)) {
        counting.LongLockerLook = true;
        EXPECT_TRUE(testsupport::PollUntil([&] { return counting.InLongLook.load(); }, testsupport::WaitLimit(),
                                           std::chrono::milliseconds(1)));
      }
      // Waits sleep, as the programs' do: a wait behind the locker thread's look gives it its turn.
      b->SleepInWaits = true;
      counting.HeaderLocks = 0;
      const SmallInt r = c.WaiterWrites ? b->LockWrite() : b->LockRead();
      const bool firstLook = r == 0 && b->WaitPauses.empty() && counting.HeaderLocks == 1;
      if (r != 0 && (r != -103 || b->WaitPauses.empty())) ADD_FAILURE() << "the request answered " << r << " at once";
      if (firstLook) {
        EXPECT_EQ(a->ReleaseState(), 0);
        EXPECT_EQ(a->TableLockState(), 0);
        EXPECT_FILE(Net(), Image({.TableLock = ShortInt(c.WaiterWrites ? -1 : 1),
                                  .ChangeCounter = c.HolderWrites ? 1 : 0,
                                  .Users = 2},
                                 {TSl{1, "a"}, TSl{2, "b", 1, 0, ShortInt(c.WaiterWrites ? -1 : 1)}}));
      }
      if (r == 0) {
        EXPECT_EQ(c.WaiterWrites ? b->UnlockWrite() : b->UnlockRead(), 0);
      }
      b->Close();
      a->Close();
      return firstLook || (::testing::Test::HasFailure() && !failedBefore);
    };
    EXPECT_TRUE(testsupport::WaitUntil("a request that carries the neighbour's pending release out in its first visit",
                                       attempt));
  }
}

// A release is not deferred while the header counts a waiting connection: the waiter gets the lock
// at its next look instead of after the holder's next tick.
TEST_F(LockFileTest, AReleaseWithAWaiterIsNotDeferred) {
  NoLockerThread = false;
  testsupport::TInstalledClock clock(0, 1000000);
  auto a = Opened(1, "a");
  auto b = Opened(2, "b");
  ASSERT_EQ(a->LockRead(), 0);
  Byte stateAfterUnlock = 9;
  TBytes fileAfterUnlock;
  b->OnWaitPause = [&] {
    if (b->WaitPauses.size() != 1) return;
    a->CriticalSection().Enter();  // its locker thread cannot do the release meanwhile
    a->UnlockRead();
    stateAfterUnlock = a->ReleaseState();
    fileAfterUnlock = ReadAll(Net());
    a->CriticalSection().Leave();
  };
  ASSERT_EQ(b->LockWrite(), 0);
  b->OnWaitPause = nullptr;
  EXPECT_EQ(b->WaitPauses.size(), 1u);
  EXPECT_EQ(stateAfterUnlock, 0);
  EXPECT_EQ(Hex(fileAfterUnlock), Hex(Image({.Users = 2, .Waiting = 1}, {TSl{1, "a"}, TSl{2, "b"}})));
  b->UnlockWrite();
  b->Close();
  a->Close();
}

// One locker thread serves every lock file of the process, and looks often only while releases are
// being scheduled. Every pending release is still carried out without further calls: several at
// once, one scheduled again and again while the thread keeps looking, one scheduled just as the
// thread turns to sleeping without a limit, one whose neighbour left, and one of a file that
// opened after the thread had ended with the last file.
TEST_F(LockFileTest, EveryPendingReleaseIsCarriedOutByTheOneLockerThread) {
  NoLockerThread = false;
  testsupport::TInstalledClock clock(0, 1000000);
  // No table lock in the header or in the first Slots slots (the change counter is not asked: a
  // busy machine may let a release happen between two rounds of a loop).
  auto waitFree = [&](int Slots) {
    auto free = [&](const TBytes& B) {
      if (B.size() < size_t(LockFileHeaderSize + Slots * LockFileSlotSize) || B[5] != 0) return false;
      for (int k = 0; k < Slots; ++k)
        if (B[LockFileHeaderSize + k * LockFileSlotSize + 19] != 0) return false;
      return true;
    };
    testsupport::PollUntil([&] { return free(ReadAll(Net())); }, testsupport::WaitLimit(), std::chrono::milliseconds(5));
    EXPECT_TRUE(free(ReadAll(Net()))) << Hex(ReadAll(Net()));
  };
  auto a = Opened(1, "a");
  auto b = Opened(2, "b");
  ASSERT_EQ(a->LockRead(), 0);
  ASSERT_EQ(b->LockRead(), 0);
  ASSERT_EQ(a->UnlockRead(), 0);
  ASSERT_EQ(b->UnlockRead(), 0);
  waitFree(2);

  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(b->LockWrite(), 0);
    ASSERT_EQ(b->UnlockWrite(), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  waitFree(2);

  // Gaps of 0 to 3 ms put the next release around the moment the idle thread turns to sleeping.
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(a->LockRead(), 0);
    ASSERT_EQ(a->UnlockRead(), 0);
    waitFree(2);
    std::this_thread::sleep_for(std::chrono::microseconds(100 * i));
  }

  ASSERT_EQ(b->LockRead(), 0);
  ASSERT_EQ(b->UnlockRead(), 0);
  EXPECT_EQ(a->Close(), 0);
  waitFree(2);
  EXPECT_EQ(b->Close(), 0);
  EXPECT_FALSE(b->LockerRunning());

  auto c = Opened(3, "c");
  EXPECT_TRUE(c->LockerRunning());
  ASSERT_EQ(c->LockRead(), 0);
  ASSERT_EQ(c->UnlockRead(), 0);
  waitFree(1);
  c->Close();
}

// A connection in another process whose release is pending gives the lock up as soon as this one
// waits for it: its locker thread sees the waiting count at its next look, long before the release
// would come due by itself. A machine too busy to give the other process its turn may make one
// try wait longer; a few tries give one that does not.
TEST_F(LockFileTest, AWaiterInAnotherProcessGetsAPendingReleaseAtTheHoldersNextLook) {
  THelper holder;
  ASSERT_EQ(holder.Ask("0 nolocker 0"), 0);
  ASSERT_EQ(holder.Ask("0 open " + Table() + " 0 h 7"), 0);
  auto me = Opened(8, "me");
  me->SleepInWaits = true;
  Cardinal shortest = ~0u;
  for (int attempt = 0; attempt < 5 && shortest >= Cardinal(TVmxLockFile2::LockerTickMs) * 1000 / 2; ++attempt) {
    ASSERT_EQ(holder.Ask("0 lockwrite"), 0);
    ASSERT_EQ(holder.Ask("0 unlockwrite"), 0);
    me->WaitPauses.clear();
    ASSERT_EQ(me->LockWrite(), 0);
    Cardinal waited = 0;
    for (Cardinal us : me->WaitPauses) waited += us;
    shortest = std::min(shortest, waited);
    ASSERT_EQ(me->UnlockWrite(), 0);
  }
  EXPECT_LT(shortest, Cardinal(TVmxLockFile2::LockerTickMs) * 1000 / 2);
  me->Close();
}

// On a network folder the Waiting counter is never read to give a pending release up early (each
// read is a round trip to the server): another program waiting for the lock still gets it, from
// the release made at the locker's tick, in one visit and no other read. On a local folder the
// locker thread looks at the counter while the release is pending.
TEST_F(LockFileTest, OnANetworkFolderAPendingReleaseComesAtTheTickWithoutLookingForWaiters) {
  NoLockerThread = false;
  for (const bool network : {true, false}) {
    SCOPED_TRACE(network ? "network folder" : "local folder");
    auto a = Opened(1, "a");
    a->OnNetworkFolder = network;
    THelper other;
    ASSERT_EQ(other.Ask("0 open " + Table() + " 0 o 3"), 0);
    ASSERT_EQ(a->LockRead(), 0);
    ASSERT_EQ(a->UnlockRead(), 0);
    // The other program waits before the locker thread may look (it is kept out meanwhile).
    a->CriticalSection().Enter();
    other.Send("0 lockwrite");
    testsupport::PollUntil([&] { return ReadAll(Net()).size() <= 11 || ReadAll(Net())[11] != 0; }, testsupport::WaitLimit(), std::chrono::milliseconds(1));
    ASSERT_EQ(ReadAll(Net())[11], 1);
    CountFileCalls(true);
    a->CriticalSection().Leave();
    EXPECT_EQ(other.Answer(), 0);
    const UInt64 reads = FileCallsCounted(TFileCall::Read), locks = FileCallsCounted(TFileCall::Lock);
    CountFileCalls(false);
    EXPECT_EQ(a->ReleaseState(), 0);
    if (network) {
      EXPECT_EQ(reads, 1u);  // the release's own look at the header
      EXPECT_EQ(locks, 2u);
    } else {
      EXPECT_GE(reads, 2u);
    }
    EXPECT_FILE(Net(), Image({.TableLock = -1, .Users = 2}, {TSl{1, "a"}, TSl{3, "o", 1, 0, -1}}));
    // The other program's write lock is honoured: this connection waits for it in vain.
    a->SleepInWaits = false;
    EXPECT_EQ(a->TryLockWrite(), false);
    EXPECT_EQ(other.Ask("0 unlockwrite"), 0);
    EXPECT_EQ(a->LockRead(), 0);
    EXPECT_EQ(a->ChangeCounter(), 1);
    ASSERT_EQ(a->UnlockRead(), 0);
    EXPECT_EQ(other.Ask("0 close"), 0);
    a->Close();
  }
}

// On a network folder a read lock taken from the file carries out, in the same visit, the read
// releases still pending in this process's other connections to the table (a query's beside the
// table's own): one header lock for both instead of a visit of the neighbour's a tick later. The
// file is as if the neighbour had let go first, and another program's write lock waits for the new
// reader alone.
TEST_F(LockFileTest, OnANetworkFolderAReadLockTakesTheNeighboursPendingReadReleaseAlong) {
  NoLockerThread = false;
  testsupport::TInstalledClock clock(0, 1000000);
  THelper other;
  // The locker thread may make B's release just before A's request: a few tries give one where
  // it did not.
  bool merged = false;
  for (int attempt = 0; attempt < 20 && !merged; ++attempt) {
    THeaderLockCountingFileSystem counting;
    auto a = std::make_unique<TTestLockFile>(&counting);
    auto b = std::make_unique<TTestLockFile>(&counting);
    ASSERT_EQ(a->Open(Table(), false, "a", 1), 0);
    ASSERT_EQ(b->Open(Table(), false, "b", 2), 0);
    a->OnNetworkFolder = true;
    b->OnNetworkFolder = true;
    ASSERT_EQ(other.Ask("0 open " + Table() + " 0 o 3"), 0);
    ASSERT_EQ(b->LockRead(), 0);
    ASSERT_EQ(b->UnlockRead(), 0);
    counting.HeaderLocks = 0;
    ASSERT_EQ(a->LockRead(), 0);
    merged = counting.HeaderLocks == 1;
    EXPECT_EQ(b->ReleaseState(), 0);
    EXPECT_EQ(b->TableLockState(), 0);
    EXPECT_FILE(Net(), Image({.TableLock = 1, .Users = 3}, {TSl{1, "a", 1, 0, 1}, TSl{2, "b"}, TSl{3, "o"}}));
    EXPECT_EQ(other.Ask("0 trylockwrite"), 0);
    ASSERT_EQ(a->UnlockRead(), 0);
    EXPECT_EQ(other.Ask("0 trylockwrite"), 1);
    EXPECT_EQ(other.Ask("0 unlockwrite"), 0);
    EXPECT_EQ(other.Ask("0 close"), 0);
    b->Close();
    a->Close();
  }
  EXPECT_TRUE(merged);
}

// While a status change holds the releases (on a network folder), a read lock let go of early in
// the change is still in the file when the change asks for the write lock, however long the
// change took meanwhile: it becomes the write lock in one visit. The end of the change gives it up.
// A hold left open (a change that shows a message) keeps a lock at most HoldReleasesMs, so another
// program that waits for it gets it.
using reltest::TLongReleaseHold;

TEST_F(LockFileTest, OnANetworkFolderAStatusChangeKeepsItsReadLockForTheUpgrade) {
  NoLockerThread = false;
  THeaderLockCountingFileSystem counting;
  auto a = std::make_unique<TTestLockFile>(&counting);
  ASSERT_EQ(a->Open(Table(), false, "a", 1), 0);
  a->OnNetworkFolder = true;
  THelper other;
  ASSERT_EQ(other.Ask("0 open " + Table() + " 0 o 3"), 0);
  {
    const TLongReleaseHold longHold;
    TVmxLockFile2::HoldReleases();
    ASSERT_EQ(a->LockRead(), 0);
    ASSERT_EQ(a->UnlockRead(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * TVmxLockFile2::LockerTickMs));
    EXPECT_EQ(a->ReleaseState(), 1);
    counting.HeaderLocks = 0;
    ASSERT_EQ(a->LockWrite(), 0);
    EXPECT_EQ(counting.HeaderLocks, 1);
    ASSERT_EQ(a->UnlockWrite(), 0);
    TVmxLockFile2::EndHoldReleases();
  }
  TVmxLockFile2::ReleaseAllPending();
  EXPECT_EQ(a->ReleaseState(), 0);
  EXPECT_FILE(Net(), Image({.ChangeCounter = 1, .Users = 2}, {TSl{1, "a"}, TSl{3, "o"}}));

  TVmxLockFile2::HoldReleases();
  ASSERT_EQ(a->LockRead(), 0);
  ASSERT_EQ(a->UnlockRead(), 0);
  EXPECT_EQ(other.Ask("0 lockwrite"), 0);
  EXPECT_EQ(a->ReleaseState(), 0);
  EXPECT_EQ(other.Ask("0 unlockwrite"), 0);
  TVmxLockFile2::EndHoldReleases();
  EXPECT_EQ(other.Ask("0 close"), 0);
  a->Close();
}

// On a network folder a shared resource let go of is given back by the connection's next visit to
// the header that writes its slot anyway (the write lock that follows the draw of an auto-increment
// number), not in a visit of its own; taken again before that, it needs no visit at all. With no
// visit to come, the locker thread gives it back a tick later, so another program waiting for it
// gets it; a resource another program holds is waited for as always.
TEST_F(LockFileTest, OnANetworkFolderAResourceIsGivenBackWithTheNextVisit) {
  NoLockerThread = false;
  auto a = Opened(1, "a");
  a->OnNetworkFolder = true;
  THelper other;
  ASSERT_EQ(other.Ask("0 open " + Table() + " 0 o 3"), 0);
  const auto image = [](ShortInt TableLock, Byte R1, Byte Mine, Byte Others) {
    return Image({.TableLock = TableLock, .Users = 2, .R1 = R1},
                 {TSl{1, "a", 1, Mine, ShortInt(TableLock < 0 ? -1 : TableLock)}, TSl{3, "o", 1, Others}});
  };
  // Keeps the locker thread out while the pending give-back is looked at.
  a->CriticalSection().Enter();
  ASSERT_EQ(a->LockRead(), 0);
  ASSERT_EQ(a->LockSharedResource(1, true, false), 0);
  EXPECT_FILE(Net(), image(1, 1, 1, 0));
  CountFileCalls(true);
  ASSERT_EQ(a->LockSharedResource(1, false, false), 0);
  ASSERT_EQ(a->LockSharedResource(1, true, false), 0);
  ASSERT_EQ(a->LockSharedResource(1, false, false), 0);
  EXPECT_EQ(FileCallsCounted(), 0u);
  EXPECT_FILE(Net(), image(1, 1, 1, 0));  // still held in the file
  CountFileCalls(true);
  ASSERT_EQ(a->LockWrite(), 0);  // the upgrade takes the give-back along
  EXPECT_EQ(FileCallsCounted(TFileCall::Lock), 2u);
  CountFileCalls(false);
  EXPECT_FILE(Net(), image(-1, 0, 0, 0));
  ASSERT_EQ(a->UnlockWrite(), 0);
  ASSERT_EQ(a->UnlockRead(), 0);
  a->CriticalSection().Leave();

  // Nothing follows the give-back: the locker thread makes it, and the other program gets the
  // resource while it waits.
  ASSERT_EQ(a->LockSharedResource(1, true, false), 0);
  ASSERT_EQ(a->LockSharedResource(1, false, false), 0);
  EXPECT_EQ(other.Ask("0 resource 1 1 0"), 0);
  EXPECT_FILE(Net(), Image({.ChangeCounter = 1, .Users = 2, .R1 = 1}, {TSl{1, "a"}, TSl{3, "o", 1, 1}}));
  // Held by the other program, it is waited for in vain here.
  a->Pauses.clear();
  EXPECT_EQ(a->LockSharedResource(1, true, false), -103);
  EXPECT_EQ(a->Pauses.size(), size_t(TVmxLockFile2::ResourceWaitRounds) + 1);
  EXPECT_EQ(other.Ask("0 resource 1 0 0"), 0);

  // A take that steps the counter, and Close, give a pending give-back first.
  ASSERT_EQ(a->LockSharedResource(2, true, false), 0);
  a->CriticalSection().Enter();
  ASSERT_EQ(a->LockSharedResource(2, false, false), 0);
  ASSERT_EQ(a->LockSharedResource(2, true, true), 0);
  EXPECT_FILE(Net(), Image({.ChangeCounter = 2, .Users = 2, .R2 = 1}, {TSl{1, "a", 1, 2}, TSl{3, "o"}}));
  ASSERT_EQ(a->LockSharedResource(2, false, false), 0);
  a->CriticalSection().Leave();
  EXPECT_EQ(a->Close(), 0);
  EXPECT_FILE(Net(), Image({.ChangeCounter = 2, .Users = 1}, {TSl{0, "", 0}, TSl{3, "o"}}));
  EXPECT_EQ(other.Ask("0 resource 2 1 0"), 0);
  EXPECT_EQ(other.Ask("0 close"), 0);
}

// During a status change on a network folder, the table's only reader that draws an
// auto-increment number takes the write lock in the same visit as the resource: the post's write
// lock then needs no visit, and the resource stays held (no give-back at a tick) until the write
// lock's release at the change's end carries it back in the same visit; another program then gets
// both. Outside a status change, or beside another reader, the draw takes the resource alone.
TEST_F(LockFileTest, OnANetworkFolderAStatusChangesDrawTakesTheWriteLockAlong) {
  NoLockerThread = false;
  const TLongReleaseHold longHold;
  struct TCase {
    const char* Name;
    bool Hold, OtherReads, Merged;
  };
  for (const TCase& c : {TCase{"status change", true, false, true}, TCase{"no status change", false, false, false},
                         TCase{"beside another reader", true, true, false}}) {
    SCOPED_TRACE(c.Name);
    THeaderLockCountingFileSystem counting;
    auto a = std::make_unique<TTestLockFile>(&counting);
    ASSERT_EQ(a->Open(Table(), false, "a", 1), 0);
    a->OnNetworkFolder = true;
    THelper other;
    ASSERT_EQ(other.Ask("0 open " + Table() + " 0 o 3"), 0);
    if (c.OtherReads) {
      ASSERT_EQ(other.Ask("0 lockread"), 0);
    }
    if (c.Hold) TVmxLockFile2::HoldReleases();
    ASSERT_EQ(a->LockRead(), 0);
    counting.HeaderLocks = 0;
    ASSERT_EQ(a->LockSharedResource(1, true, false), 0);
    ASSERT_EQ(a->LockSharedResource(1, false, false), 0);
    const ShortInt readers = c.OtherReads ? 2 : 1;
    EXPECT_FILE(Net(), Image({.TableLock = ShortInt(c.Merged ? -1 : readers), .Users = 2, .R1 = 1},
                             {TSl{1, "a", 1, 1, ShortInt(c.Merged ? -1 : 1)}, TSl{3, "o", 1, 0, ShortInt(c.OtherReads ? 1 : 0)}}));
    if (c.OtherReads) {
      ASSERT_EQ(other.Ask("0 unlockread"), 0);
    }
    ASSERT_EQ(a->LockWrite(), 0);
    // Merged: the write lock needed no visit of its own. Otherwise it did, after the draw's; on a
    // busy machine the locker thread's tick may also have given the resource back in a visit
    // between them.
    if (c.Merged) {
      EXPECT_EQ(counting.HeaderLocks, 1);
    } else {
      EXPECT_GE(counting.HeaderLocks, 2);
      EXPECT_LE(counting.HeaderLocks, 3);
    }
    ASSERT_EQ(a->UnlockWrite(), 0);
    ASSERT_EQ(a->UnlockRead(), 0);
    if (c.Merged) {
      // Ticks go by: the write lock and the resource stay until the change ends.
      std::this_thread::sleep_for(std::chrono::milliseconds(5 * TVmxLockFile2::LockerTickMs));
      EXPECT_FILE(Net(), Image({.TableLock = -1, .Users = 2, .R1 = 1}, {TSl{1, "a", 1, 1, -1}, TSl{3, "o"}}));
      counting.HeaderLocks = 0;
    }
    if (c.Hold) TVmxLockFile2::EndHoldReleases();
    TVmxLockFile2::ReleaseAllPending();
    if (c.Merged) {
      EXPECT_EQ(counting.HeaderLocks, 1);
    }
    EXPECT_FILE(Net(), Image({.ChangeCounter = 1, .Users = 2}, {TSl{1, "a"}, TSl{3, "o"}}));
    EXPECT_EQ(other.Ask("0 resource 1 1 0"), 0);
    EXPECT_EQ(other.Ask("0 trylockwrite"), 1);
    EXPECT_EQ(other.Ask("0 unlockwrite"), 0);
    EXPECT_EQ(other.Ask("0 resource 1 0 0"), 0);
    EXPECT_EQ(other.Ask("0 close"), 0);
    a->Close();
  }
}

// ---- Record edit locks -------------------------------------------------------------------------

// On a network folder an edit lock given up under the write lock (as a post ends) stays in the slot
// until the write lock's release, which clears both in one transfer: another program finds the
// record held until then and takes it after. A new edit lock of the connection meanwhile takes the
// old one's place in one visit, the same record again needs no visit at all. On a local folder the
// unlock is written at once, except within a hold (a status change), which defers it as a network
// folder does.
TEST_F(LockFileTest, OnANetworkFolderAnEditEndedUnderTheWriteLockGoesWithItsRelease) {
  auto a = Opened(1, "a");
  a->OnNetworkFolder = true;
  THelper other;
  ASSERT_EQ(other.Ask("0 open " + Table() + " 0 o 3"), 0);
  const auto image = [](Integer Counter, ShortInt TableLock, ShortInt Lock, Integer Edit) {
    return Image({.TableLock = TableLock, .ChangeCounter = Counter, .Users = 2},
                 {TSl{1, "a", 1, 0, Lock, Edit}, TSl{3, "o"}});
  };
  ASSERT_EQ(a->LockRecord(5), 0);
  ASSERT_EQ(a->LockWrite(), 0);
  ASSERT_EQ(a->UnlockRecord(), 0);
  EXPECT_FILE(Net(), image(0, -1, -1, 5));
  EXPECT_EQ(other.Ask("0 lockrecord 5"), -105);
  ASSERT_EQ(a->UnlockWrite(), 0);
  EXPECT_FILE(Net(), image(1, 0, 0, 0));
  EXPECT_EQ(other.Ask("0 lockrecord 5"), 0);
  EXPECT_EQ(other.Ask("0 unlockrecord"), 0);

  ASSERT_EQ(a->LockRecord(6), 0);
  ASSERT_EQ(a->LockWrite(), 0);
  ASSERT_EQ(a->UnlockRecord(), 0);
  CountFileCalls(true);
  ASSERT_EQ(a->LockRecord(7), 0);
  EXPECT_EQ(FileCallsCounted(TFileCall::Lock), 2u);  // one visit: the header lock taken and given back
  EXPECT_FILE(Net(), image(1, -1, -1, 7));
  ASSERT_EQ(a->UnlockRecord(), 0);
  CountFileCalls(true);
  ASSERT_EQ(a->LockRecord(7), 0);
  EXPECT_EQ(FileCallsCounted(), 0u);
  CountFileCalls(false);
  ASSERT_EQ(a->UnlockRecord(), 0);
  ASSERT_EQ(a->UnlockWrite(), 0);
  EXPECT_FILE(Net(), image(2, 0, 0, 0));

  a->OnNetworkFolder = false;
  ASSERT_EQ(a->LockRecord(8), 0);
  ASSERT_EQ(a->LockWrite(), 0);
  ASSERT_EQ(a->UnlockRecord(), 0);
  EXPECT_FILE(Net(), image(2, -1, -1, 0));
  ASSERT_EQ(a->UnlockWrite(), 0);

  // On a local folder within a hold (a status change) the edit goes with the write lock's release
  // as on a network folder; another program still finds the record held until then.
  {
    const TLongReleaseHold longHold;
    const TReleaseHold hold;
    ASSERT_EQ(a->LockRecord(9), 0);
    ASSERT_EQ(a->LockWrite(), 0);
    ASSERT_EQ(a->UnlockRecord(), 0);
    EXPECT_FILE(Net(), image(3, -1, -1, 9));
    EXPECT_EQ(other.Ask("0 lockrecord 9"), -105);
    ASSERT_EQ(a->UnlockWrite(), 0);
    TVmxLockFile2::ReleaseAllPending();
  }
  EXPECT_FILE(Net(), image(4, 0, 0, 0));
  EXPECT_EQ(other.Ask("0 lockrecord 9"), 0);
  EXPECT_EQ(other.Ask("0 unlockrecord"), 0);
  EXPECT_EQ(other.Ask("0 close"), 0);
  a->Close();
}

TEST_F(LockFileTest, EditLocksNestAndFollowRenumbering) {
  auto a = Opened(1, "a");
  auto b = Opened(2, "b");
  EXPECT_EQ(a->LockRecord(0), 0);
  ASSERT_EQ(a->LockRecord(5), 0);
  ASSERT_EQ(a->LockRecord(5), 0);
  EXPECT_EQ(a->LockRecord(6), -105);  // one edit lock per connection
  ASSERT_EQ(a->UnlockRecord(), 0);
  EXPECT_FILE(Net(), Image({.Users = 2}, {TSl{1, "a", 1, 0, 0, 5}, TSl{2, "b"}}));
  ASSERT_EQ(a->UnlockRecord(), 0);
  EXPECT_FILE(Net(), Image({.Users = 2}, {TSl{1, "a"}, TSl{2, "b"}}));

  // B edits record 10; A deletes a record and 10 moves to 4: B's edit lock moves along, although
  // B is alive and holds its slot's liveness bytes.
  ASSERT_EQ(b->LockRecord(10), 0);
  EXPECT_EQ(a->RenumberRecordLock(10, 4), 0);
  EXPECT_FILE(Net(), Image({.Users = 2}, {TSl{1, "a"}, TSl{2, "b", 1, 0, 0, 4}}));
  EXPECT_EQ(a->LockRecord(4), -105);
  EXPECT_EQ(b->LockRecord(4), 0);  // B edits the same row under its new number
  b->UnlockRecord();
  b->UnlockRecord();
  EXPECT_EQ(a->LockRecord(4), 0);
  a->UnlockRecord();
}

// A record lock looks at every other connection's slot: beyond the part of the file read with the
// header, and in slots added since this connection last learned the file's size.
TEST_F(LockFileTest, AnEditLockIsSeenInEverySlot) {
  auto a = Opened(1, "a");
  auto b = Opened(2, "b");
  ASSERT_EQ(a->LockRecord(1), 0);
  ASSERT_EQ(a->UnlockRecord(), 0);
  auto c = Opened(3, "c");
  ASSERT_EQ(c->LockRecord(9), 0);
  EXPECT_EQ(a->LockRecord(9), -105);
  // Ninety connections: the last slots lie past the first two kilobytes of the file.
  std::vector<std::unique_ptr<TTestLockFile>> more;
  for (Integer id = 4; id <= 90; ++id) more.push_back(Opened(id, "m" + std::to_string(id)));
  ASSERT_GT(ReadAll(Net()).size(), 2048u);
  ASSERT_EQ(more[10]->LockRecord(20), 0);
  ASSERT_EQ(more.back()->LockRecord(21), 0);
  for (Integer rec : {9, 20, 21}) EXPECT_EQ(b->LockRecord(rec), -105) << rec;
  // Renumbering reaches the far slot too; its owner then edits the row under its new number.
  EXPECT_EQ(b->RenumberRecordLock(21, 4), 0);
  EXPECT_EQ(a->LockRecord(4), -105);
  EXPECT_EQ(more.back()->LockRecord(4), 0);
  more.back()->UnlockRecord();
  more.back()->UnlockRecord();
  EXPECT_EQ(a->LockRecord(4), 0);
  a->UnlockRecord();
}

// Under its write lock a connection publishes its counts alone: what another connection changed in
// the header meanwhile (a waiting count) stays, unchanged counts are not written again, and counts
// another connection published before the write lock was taken are the ones compared with.
TEST_F(LockFileTest, CountsPublishedUnderTheWriteLockLeaveTheRestOfTheHeader) {
  THeaderLockCountingFileSystem counting;
  auto a = std::make_unique<TTestLockFile>(&counting);
  ASSERT_EQ(a->Open(Table(), false, "a", 1), 0);
  auto b = Opened(2, "b");
  ASSERT_EQ(b->LockWrite(), 0);
  ASSERT_EQ(b->SetChangeInfo(9, 2), 0);
  ASSERT_EQ(b->UnlockWrite(), 0);
  ASSERT_EQ(a->LockWrite(), 0);
  b->AddWaiter();
  counting.HeaderLocks = 0;
  EXPECT_EQ(a->SetChangeInfo(9, 2), 0);
  EXPECT_EQ(counting.HeaderLocks, 0);
  EXPECT_EQ(a->SetChangeInfo(0, 2), 0);
  EXPECT_EQ(counting.HeaderLocks, 1);
  EXPECT_EQ(a->SetChangeInfo(0, 2), 0);
  EXPECT_EQ(counting.HeaderLocks, 1);
  EXPECT_FILE(Net(), Image({.RecordCount = 0, .IndexCount = 2, .TableLock = -1, .ChangeCounter = 1, .Users = 2, .Waiting = 1},
                           {TSl{1, "a", 1, 0, -1}, TSl{2, "b"}}));
  b->RemoveWaiter();
  ASSERT_EQ(a->UnlockWrite(), 0);
  ASSERT_EQ(b->LockRead(), 0);
  EXPECT_EQ(b->HeaderRecordCount(), 0);
  EXPECT_EQ(b->HeaderIndexCount(), 2);
  b->UnlockRead();
  b->Close();
  a->Close();
}

// Under a read lock (as a table's open publishes its counts) counts the header had at the lock's
// grant, published by another connection before, are not written again; other counts are written
// alone, without reading the header first, and leave what others changed in it meanwhile (another
// reader's lock, a waiter).
TEST_F(LockFileTest, CountsPublishedUnderAReadLockAreWrittenOnlyWhenTheHeaderLacksThem) {
  THeaderLockCountingFileSystem counting;
  auto a = std::make_unique<TTestLockFile>(&counting);
  ASSERT_EQ(a->Open(Table(), false, "a", 1), 0);
  auto b = Opened(2, "b");
  ASSERT_EQ(a->LockRead(), 0);
  ASSERT_EQ(a->UnlockRead(), 0);
  ASSERT_EQ(b->LockWrite(), 0);
  ASSERT_EQ(b->SetChangeInfo(9, 2), 0);
  ASSERT_EQ(b->UnlockWrite(), 0);
  ASSERT_EQ(a->LockRead(), 0);
  counting.HeaderLocks = 0;
  EXPECT_EQ(a->SetChangeInfo(9, 2), 0);
  EXPECT_EQ(counting.HeaderLocks, 0);
  ASSERT_EQ(b->LockRead(), 0);
  b->AddWaiter();
  counting.ImageReads = 0;
  EXPECT_EQ(a->SetChangeInfo(7, 3), 0);
  EXPECT_EQ(counting.HeaderLocks, 1);
  EXPECT_EQ(counting.ImageReads, 0);
  EXPECT_FILE(Net(), Image({.RecordCount = 7, .IndexCount = 3, .TableLock = 2, .ChangeCounter = 1, .Users = 2, .Waiting = 1},
                           {TSl{1, "a", 1, 0, 1}, TSl{2, "b", 1, 0, 1}}));
  b->RemoveWaiter();
  ASSERT_EQ(b->UnlockRead(), 0);
  ASSERT_EQ(a->UnlockRead(), 0);
  ASSERT_EQ(b->LockRead(), 0);
  EXPECT_EQ(b->HeaderRecordCount(), 7);
  EXPECT_EQ(b->HeaderIndexCount(), 3);
  b->UnlockRead();
  b->Close();
  a->Close();
}

// An open that reads the table next takes the read lock with its registration, in the same visit of
// the file, unless another connection holds the write lock; the lock is then counted by the first
// LockRead without a visit of its own, and given back by the release or by Close.
TEST_F(LockFileTest, AnOpenForReadingTakesTheReadLockWithItsRegistrationUnlessAWriterHoldsTheTable) {
  const TSl A{11, "alpha"}, B{22, "beta"};
  const TSl reading{11, "alpha", 1, 0, 1}, writing{22, "beta", 1, 0, -1}, gone{0, "", 0};
  THeaderLockCountingFileSystem counting;
  auto b = Opened(22, "beta");
  auto a = std::make_unique<TTestLockFile>(&counting);
  ASSERT_EQ(b->LockWrite(), 0);
  ASSERT_EQ(a->Open(Table(), false, "alpha", 11, true), 0);
  EXPECT_FILE(Net(), Image({.TableLock = -1, .Users = 2}, {writing, A}));
  ASSERT_EQ(b->UnlockWrite(), 0);
  ASSERT_EQ(a->Close(), 0);
  EXPECT_FILE(Net(), Image({.ChangeCounter = 1, .Users = 1}, {B, gone}));

  ASSERT_EQ(a->Open(Table(), false, "alpha", 11, true), 0);
  EXPECT_FILE(Net(), Image({.TableLock = 1, .ChangeCounter = 1, .Users = 2}, {B, reading}));
  EXPECT_FALSE(b->TryLockWrite());
  counting.HeaderLocks = 0;
  ASSERT_EQ(a->LockRead(), 0);
  EXPECT_EQ(counting.HeaderLocks, 0);
  EXPECT_FILE(Net(), Image({.TableLock = 1, .ChangeCounter = 1, .Users = 2}, {B, reading}));
  ASSERT_EQ(a->UnlockRead(), 0);
  EXPECT_FILE(Net(), Image({.ChangeCounter = 1, .Users = 2}, {B, A}));
  ASSERT_TRUE(b->TryLockWrite());
  ASSERT_EQ(b->UnlockWrite(), 0);

  // Closed before its first LockRead, the open gives the lock back.
  ASSERT_EQ(a->Close(), 0);
  ASSERT_EQ(a->Open(Table(), false, "alpha", 11, true), 0);
  EXPECT_FILE(Net(), Image({.TableLock = 1, .ChangeCounter = 2, .Users = 2}, {B, reading}));
  ASSERT_EQ(a->Close(), 0);
  EXPECT_FILE(Net(), Image({.ChangeCounter = 2, .Users = 1}, {B, gone}));
  ASSERT_TRUE(b->TryLockWrite());
  ASSERT_EQ(b->UnlockWrite(), 0);
  b->Close();
}

// ---- Shared resources ------------------------------------------------------------------------

TEST_F(LockFileTest, SharedResourceWaitsBoundedAndBumps) {
  auto a = Opened(1, "a");
  auto b = Opened(2, "b");
  ASSERT_EQ(a->LockSharedResource(1, true, true), 0);
  ASSERT_EQ(a->LockSharedResource(1, true, false), 0);
  EXPECT_EQ(a->SeenChangeCounter, 1);
  EXPECT_FILE(Net(), Image({.ChangeCounter = 1, .Users = 2, .R1 = 1}, {TSl{1, "a", 1, 1}, TSl{2, "b"}}));
  // The critical section is not kept while waiting, and the wait ends.
  bool csFree = false;
  b->OnPause = [&] {
    if (b->Pauses.size() == 1) {
      std::thread t([&] {
        csFree = b->CriticalSection().TryEnter();
        if (csFree) b->CriticalSection().Leave();
      });
      t.join();
    }
  };
  EXPECT_EQ(b->LockSharedResource(1, true, false), -103);
  EXPECT_TRUE(csFree);
  EXPECT_EQ(b->Pauses.size(), size_t(TVmxLockFile2::ResourceWaitRounds) + 1);
  ASSERT_EQ(a->LockSharedResource(2, true, false), 0);
  EXPECT_FILE(Net(), Image({.ChangeCounter = 1, .Users = 2, .R1 = 1, .R2 = 1}, {TSl{1, "a", 1, 1}, TSl{2, "b"}}));
  ASSERT_EQ(a->LockSharedResource(1, false, false), 0);  // still held once
  ASSERT_EQ(a->LockSharedResource(1, false, false), 0);
  EXPECT_FILE(Net(), Image({.ChangeCounter = 1, .Users = 2, .R2 = 1}, {TSl{1, "a", 1, 2}, TSl{2, "b"}}));
  b->Pauses.clear();
  EXPECT_EQ(b->LockSharedResource(1, true, false), 0);
  EXPECT_TRUE(b->Pauses.empty());
  EXPECT_FILE(Net(), Image({.ChangeCounter = 1, .Users = 2, .R1 = 1, .R2 = 1}, {TSl{1, "a", 1, 2}, TSl{2, "b", 1, 1}}));
}

// ---- Damaged, torn and replaced lock files ----------------------------------------------------

TEST_F(LockFileTest, OpenCopesWithDamagedAndPartialFiles) {
  struct {
    const char* What;
    TBytes Before;
    SmallInt Result;
    TBytes After;
    std::vector<Integer> Dead;
  } cases[] = {
      {"empty file (creator not done yet)", {}, 0, Image({.Users = 1}, {TSl{9, "n"}}), {}},
      {"short header", TBytes(5, 0), 0, Image({.Users = 1}, {TSl{9, "n"}}), {}},
      {"slot active 2", Image({.Users = 1}, {TSl{3, "x", 2}}), -2, Image({.Users = 1}, {TSl{3, "x", 2}}), {}},
      {"slot lock 5", Image({.Users = 1}, {TSl{3, "x", 1, 0, 5}}), -2, Image({.Users = 1}, {TSl{3, "x", 1, 0, 5}}), {}},
      // A dead connection's slot is cleared, its lock taken out of the header, and the slot reused;
      // a dead writer's lock steps the change counter.
      {"dead writer left behind", Image({.TableLock = -1, .Users = 1, .Waiting = 3, .WaitRW = 2}, {TSl{3, "x", 1, 0, -1, 8}}),
       0, Image({.ChangeCounter = 1, .Users = 1}, {TSl{9, "n"}}), {3}},
      // An earlier run of this connection died reading: its own slot is preferred to the first free
      // one, and its lock leaves the header exactly once.
      {"own earlier run died reading", Image({.TableLock = 1, .Users = 1}, {TSl{3, "x", 0}, TSl{9, "n", 1, 0, 1}}),
       0, Image({.Users = 1}, {TSl{3, "x", 0}, TSl{9, "n"}}), {9}},
      {"own free slot still noting a write lock", Image({}, {TSl{9, "n", 0, 0, -1}}), 0,
       Image({.Users = 1}, {TSl{9, "n"}}), {}},
  };
  // On a network folder too: there the registration in a file shorter than the header takes the
  // zero header for the whole file, without asking the file's size or reading it again (the header
  // reaches the file with the registration's own write).
  const char* before = std::getenv("INOUT_NETWORK_FOLDER");
  const std::string saved = before != nullptr ? before : "";
  for (const bool network : {false, true}) {
    TreatAsNetworkFolder(network ? dir_ : "");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.What) + (network ? ", network folder" : ", local folder"));
      WriteAll(Net(), c.Before);
      auto f = Make();
      EXPECT_EQ(f->Open(Table(), false, "n", 9), c.Result);
      EXPECT_EQ(f->Dead, c.Dead);
      EXPECT_FILE(Net(), c.After);
      if (c.Result == 0) {
        // A second connection registers beside it; nobody can have the table alone.
        auto other = Opened(5, "o");
        EXPECT_EQ(other->NetUsers(), 2);
        EXPECT_FALSE(other->TryLockExclusive());
        EXPECT_FALSE(f->TryLockExclusive());
        other->Close();
      }
      f->Close();
      DeleteFile(Net());
      DeleteFile(Mov());
    }
  }
  TreatAsNetworkFolder(saved);
  // A slot torn at the end of the file is ignored and written over.
  TBytes torn = Image({.Users = 1}, {TSl{3, "x"}});
  torn.resize(torn.size() - 10);
  WriteAll(Net(), torn);
  auto f = Make();
  ASSERT_EQ(f->Open(Table(), false, "n", 9), 0);
  EXPECT_FILE(Net(), Image({.Users = 1}, {TSl{9, "n"}}));
}

TEST_F(LockFileTest, OpenStartsOverWhenAFileWasReplacedBeforeTheHeaderLock) {
  // Just before the first header lock the lock file is renamed away (as when the last closer
  // deleted it): the registration and the journal must be the files at the names, not the
  // orphans. (The journal itself is opened only when first needed, after the registration.)
  struct TMovingStream : TVmxLowFile {
    using TVmxLowFile::TVmxLowFile;
    std::function<void()> BeforeLock;
    SmallInt Lock() override {
      if (BeforeLock) {
        auto once = std::move(BeforeLock);
        BeforeLock = nullptr;
        once();
      }
      return TVmxLowFile::Lock();
    }
  };
  struct TMovingFile : TTestLockFile {
    using TTestLockFile::TTestLockFile;
    std::function<void()> Move;
    TVmxLowFile* NewStream() override {
      ++StreamsMade;
      auto* s = new TMovingStream(FileSystem());
      if (StreamsMade == 1) s->BeforeLock = Move;
      return s;
    }
  };
  // The lock file's open, and the first user's create of it (as here), leave the look at its name
  // to this check.
  const char* before = std::getenv("INOUT_NETWORK_FOLDER");
  const std::string saved = before != nullptr ? before : "";
  for (const bool network : {false, true}) {
    const std::string ext = ".net";
    SCOPED_TRACE(network ? "network folder" : "local folder");
    TreatAsNetworkFolder(network ? dir_ : "");
    bool moved = false;
    TMovingFile m(&fs_);
    m.Move = [&] {
      std::filesystem::rename(dir_ + "T" + ext, dir_ + "orphan" + ext);
      moved = true;
    };
    ASSERT_EQ(m.Open(Table(), false, "m", 4), 0);
    EXPECT_TRUE(moved);
    EXPECT_GE(m.StreamsMade, 4);  // lock file and journal streams made twice
    EXPECT_FILE(Net(), Image({.Users = 1}, {TSl{4, "m"}}));
    auto other = Opened(5, "o");
    EXPECT_EQ(other->NetUsers(), 2);
    EXPECT_FALSE(other->TryLockExclusive());
    // What one connection appends to the journal, the other reads.
    const Byte entry[4] = {1, 2, 3, 4};
    ASSERT_EQ(m.JournalStream()->WriteAt(m.JournalStream()->Size(), 4, 0, entry), 0);
    Byte seen[4] = {};
    ASSERT_EQ(other->JournalStream()->Size(), 4);
    ASSERT_EQ(other->JournalStream()->ReadAt(0, 4, 0, seen), 0);
    EXPECT_EQ(std::memcmp(seen, entry, 4), 0);
    m.Close();
    other->Close();
    DeleteFile(dir_ + "orphan" + ext);
  }
  TreatAsNetworkFolder(saved);
}

TEST_F(LockFileTest, AFileAnotherConnectionMadeMeanwhileIsOpenedNotEmptied) {
  // This connection looks for the lock file (or the journal) and finds none; before it creates
  // one, another connection makes it, registers and appends to the journal. The file is then
  // opened as it is: both connections stay registered, and the entry stays in the journal.
  struct TLateStream : TVmxLowFile {
    using TVmxLowFile::TVmxLowFile;
    std::function<void()> Meanwhile;
    // An open misses the file, which the other connection makes right after.
    SmallInt OpenFile(const std::string& Name, Byte Mode) override {
      if (!Meanwhile) return TVmxLowFile::OpenFile(Name, Mode);
      return Missed();
    }
    SmallInt OpenFileNameCheckedLater(const std::string& Name, Byte Mode) override {
      if (!Meanwhile) return TVmxLowFile::OpenFileNameCheckedLater(Name, Mode);
      return Missed();
    }
    // A make that follows a look that found nothing: the other connection makes it first.
    SmallInt CreateExclusiveAsSpelled(const std::string& Name, Byte Mode) override {
      if (Meanwhile) Missed();
      return TVmxLowFile::CreateExclusiveAsSpelled(Name, Mode);
    }
    SmallInt Missed() {
      auto once = std::move(Meanwhile);
      Meanwhile = nullptr;
      once();
      FileSystem()->SetLastError(Integer(ERROR_FILE_NOT_FOUND));
      return -seOpen;
    }
  };
  struct TLateFile : TTestLockFile {
    using TTestLockFile::TTestLockFile;
    Integer Late = 1;  // the stream whose first open misses: 1 the lock file, 2 the journal
    std::function<void()> Meanwhile;
    TVmxLowFile* NewStream() override {
      auto* s = new TLateStream(FileSystem());
      if (++StreamsMade == Late) s->Meanwhile = Meanwhile;
      return s;
    }
  };
  const Byte entry[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  for (const Integer late : {1, 2}) {
    SCOPED_TRACE(late == 1 ? "lock file" : "journal");
    std::unique_ptr<TTestLockFile> other;
    TLateFile m(&fs_);
    m.Late = late;
    m.Meanwhile = [&] {
      other = Opened(5, "o");
      ASSERT_EQ(other->JournalStream()->WriteAt(0, 8, 0, entry), 0);
    };
    ASSERT_EQ(m.Open(Table(), false, "m", 4), 0);
    // The journal is opened (or made) by the first writer, after the registration.
    if (late == 2) {
      ASSERT_NE(m.JournalStream(), nullptr);
    }
    ASSERT_NE(other, nullptr);
    EXPECT_FILE(Net(), late == 1 ? Image({.Users = 2}, {TSl{5, "o"}, TSl{4, "m"}})
                                 : Image({.Users = 2}, {TSl{4, "m"}, TSl{5, "o"}}));
    EXPECT_EQ(ReadAll(Mov()), TBytes(entry, entry + 8));
    // The entry was written after m registered: m follows it.
    if (late == 2) {
      EXPECT_EQ(m.JournalStartSize, 0);
    }
    EXPECT_EQ(m.NetUsers(), 2);
    EXPECT_EQ(other->NetUsers(), 2);
    EXPECT_EQ(m.Close(), 0);
    EXPECT_EQ(other->Close(), 0);
    EXPECT_FALSE(FileExists(Net()));
  }
}

TEST_F(LockFileTest, CloseLeavesTheFilesToAConnectionThatJustOpenedThem) {
  auto a = Opened(1, "a");
  ASSERT_NE(a->JournalStream(), nullptr);
  // A newcomer's opens before its header lock (a program that opens the journal at registration
  // opens it there too).
  THandle early = FileOpen(Net(), fmOpenReadWrite | fmShareDenyNone);
  ASSERT_GE(early, 0);
  THandle earlyJournal = FileOpen(Mov(), fmOpenReadWrite | fmShareDenyNone);
  ASSERT_GE(earlyJournal, 0);
  EXPECT_EQ(a->Close(), 0);
  EXPECT_TRUE(FileExists(Net()));
  EXPECT_TRUE(FileExists(Mov()));
  FileClose(early);
  FileClose(earlyJournal);
  auto b = Opened(2, "b");
  EXPECT_FILE(Net(), Image({.Users = 1}, {TSl{2, "b"}}));  // the free slot is taken again
  EXPECT_EQ(b->Close(), 0);
  EXPECT_FALSE(FileExists(Net()));
}

TEST_F(LockFileTest, AConnectionWhoseSlotWasClearedRegistersAgain) {
  // Another connection took A for dead (A's handle was lost) and cleared its slot. A notices at its
  // next release, table lock or edit lock, registers again with the table lock it still counts, and
  // its locks are seen by the others again.
  struct {
    const char* What;
    bool Reading;
    std::function<SmallInt(TTestLockFile*)> Notice;
    TBytes After;
    SmallInt BEdits5;
  } cases[] = {
      {"release", true, [](TTestLockFile* a) { return a->UnlockRead(); },
       Image({.Users = 2}, {TSl{1, "a"}, TSl{2, "b"}}), 0},
      {"edit lock", true, [](TTestLockFile* a) { return a->LockRecord(5); },
       Image({.TableLock = 1, .Users = 2}, {TSl{1, "a", 1, 0, 1, 5}, TSl{2, "b"}}), -105},
      {"write lock", false, [](TTestLockFile* a) { return a->LockWrite(); },
       Image({.TableLock = -1, .Users = 2}, {TSl{1, "a", 1, 0, -1}, TSl{2, "b"}}), 0},
      {"shared resource", false, [](TTestLockFile* a) { return a->LockSharedResource(1, true, false); },
       Image({.Users = 2, .R1 = 1}, {TSl{1, "a", 1, 1}, TSl{2, "b"}}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto a = Opened(1, "a");
    auto b = Opened(2, "b");
    if (c.Reading) {
      ASSERT_EQ(a->LockRead(), 0);
    }
    {
      THandle h = FileOpen(Net(), fmOpenReadWrite | fmShareDenyNone);
      TBytes img = Image({.Users = 1}, {TSl{1, "a", 0}, TSl{2, "b"}});
      ASSERT_EQ(FileWriteAt(h, img.data(), 15 + 20, 0), 35);
      FileClose(h);
    }
    EXPECT_EQ(c.Notice(a.get()), 0);
    EXPECT_EQ(a->Errors, std::vector<Integer>{108});
    EXPECT_TRUE(a->IsOpen());
    EXPECT_FILE(Net(), c.After);
    EXPECT_EQ(b->LockRecord(5), c.BEdits5);
    EXPECT_EQ(b->NetUsers(), 2);
    // A is a full participant again: its write lock keeps B out.
    ASSERT_EQ(a->LockWrite(), 0);
    EXPECT_FALSE(b->TryLockWrite());
    b->Close();
    a->Close();
  }
}

// As above, but the share is lost as A registers again, at each call of that in turn, and stays
// down a while: meanwhile no lock of A's is granted, an edit lock neither (one pretended would let B
// change the record under A's edit). With the share back, A's next lock registers it again, and
// its locks are seen by B as before; the count of registrations made again tells A's edits that
// their edit locks went.
TEST_F(LockFileTest, ARegistrationTheLostShareKeptFromBeingMadeAgainIsMadeAtTheNextLock) {
  int Lost = 0;
  for (UInt64 N = 0;; ++N) {
    SCOPED_TRACE("the share lost at call " + std::to_string(N + 1));
    auto a = Opened(1, "a");
    auto b = Opened(2, "b");
    {
      THandle h = FileOpen(Net(), fmOpenReadWrite | fmShareDenyNone);
      TBytes img = Image({.Users = 1}, {TSl{1, "a", 0}, TSl{2, "b"}});
      ASSERT_EQ(FileWriteAt(h, img.data(), 15 + 20, 0), 35);
      FileClose(h);
    }
    const Cardinal Before = a->ReRegistrations();
    DropShareAfterCalls(EIO, N);
    a->LockRecord(5);
    const bool Whole = CallsSinceShareArmed() <= N;
    if (!a->IsOpen()) {
      ++Lost;
      EXPECT_NE(a->LockRecord(5), 0);
      EXPECT_NE(a->LockRead(), 0);
    }
    DropShare(0);
    if (a->IsOpen()) a->UnlockRecord();
    ASSERT_EQ(a->LockRecord(5), 0);
    EXPECT_TRUE(a->IsOpen());
    EXPECT_NE(a->ReRegistrations(), Before);
    EXPECT_EQ(b->LockRecord(5), -105);
    EXPECT_EQ(b->NetUsers(), 2);
    a->UnlockRecord();
    ASSERT_EQ(a->LockWrite(), 0);
    EXPECT_FALSE(b->TryLockWrite());
    a->UnlockWrite();
    b->Close();
    a->Close();
    if (HasFailure() || Whole) break;
  }
  EXPECT_GT(Lost, 0);
}

TEST_F(LockFileTest, AConnectionThatLostItsHandleNeverWritesTheSlotItsSuccessorTook) {
  // A failed transfer closes A's handle, and A's locks go with it; the next operation reopens the
  // file. B, a later session under the same connection id, finds A's slot unguarded, clears it and
  // registers there. Whatever A does afterwards, up to its Close, B's slot stays B's byte for byte
  // and B's locks work.
  auto a = Make();
  TVmxLowFile* aLock = nullptr;
  a->OnNewStream = [&](TVmxLowFile* s) {
    if (!aLock) aLock = s;  // the lock file's stream is made first
  };
  ASSERT_EQ(a->Open(Table(), false, "a", 1), 0);
  aLock->CloseFile();
  auto b = Opened(1, "b");
  ASSERT_EQ(b->OwnSlot(), 15);
  const TBytes bSlot = SlotBytes(TSl{1, "b"});
  auto slotOfB = [&] {
    const TBytes f = ReadAll(Net());
    return f.size() >= 43 ? TBytes(f.begin() + 15, f.begin() + 43) : TBytes();
  };
  ASSERT_EQ(Hex(slotOfB()), Hex(bSlot));
  a->LockRead();
  a->UnlockRead();
  a->LockRecord(7);
  a->UnlockRecord();
  a->Close();
  EXPECT_EQ(Hex(slotOfB()), Hex(bSlot));
  ASSERT_EQ(b->LockWrite(), 0);
  EXPECT_EQ(Hex(slotOfB()), Hex(SlotBytes(TSl{1, "b", 1, 0, -1})));
  b->UnlockWrite();
  b->Close();
}

TEST_F(LockFileTest, AConnectionThatLostItsHandleTakesItsLivenessLockAgain) {
  // A's handle is lost (a failed transfer closed it, and the liveness lock went with it); the next
  // operation reopens the file. Either A notices first and locks its liveness bytes again, so that
  // B in another process sees it alive; or B comes first, takes A for dead and registers in A's
  // slot, and A registers again in a slot of its own. Either way A's locks work afterwards and its
  // Close takes exactly its own registration away.
  struct {
    const char* What;
    bool BFirst;
    TBytes Locked;
    TBytes Closed;
  } cases[] = {
      {"A notices first", false, Image({.TableLock = -1, .Users = 2}, {TSl{1, "a", 1, 0, -1}, TSl{2, "b"}}),
       Image({.ChangeCounter = 1, .Users = 1}, {TSl{0, "", 0}, TSl{2, "b"}})},
      {"B takes A's slot first", true,
       Image({.TableLock = -1, .Users = 2}, {TSl{2, "b"}, TSl{1, "a", 1, 0, -1}}),
       Image({.ChangeCounter = 1, .Users = 1}, {TSl{2, "b"}, TSl{0, "", 0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto a = Make();
    TVmxLowFile* aLock = nullptr;
    a->OnNewStream = [&](TVmxLowFile* s) { aLock = aLock ? aLock : s; };
    ASSERT_EQ(a->Open(Table(), false, "a", 1), 0);
    aLock->CloseFile();
    THelper b;
    if (c.BFirst) {
      ASSERT_EQ(b.Ask("0 open " + Table() + " 0 b 2"), 0);
      EXPECT_FILE(Net(), Image({.Users = 1}, {TSl{2, "b"}}));
    }
    ASSERT_EQ(a->LockWrite(), 0);
    if (!c.BFirst) {
      ASSERT_EQ(b.Ask("0 open " + Table() + " 0 b 2"), 0);
    }
    EXPECT_EQ(b.Ask("0 netusers"), 2);
    EXPECT_FILE(Net(), c.Locked);
    EXPECT_EQ(b.Ask("0 trylockwrite"), 0);
    ASSERT_EQ(a->UnlockWrite(), 0);
    EXPECT_EQ(a->Close(), 0);
    EXPECT_FILE(Net(), c.Closed);
    EXPECT_EQ(b.Ask("0 trylockwrite"), 1);
    EXPECT_EQ(b.Ask("0 unlockwrite"), 0);
    EXPECT_EQ(b.Ask("0 close"), 0);
    EXPECT_FALSE(FileExists(Net()));
  }
}

TEST_F(LockFileTest, AFailedLockPausesOutsideTheCriticalSection) {
  // The pause after a failed lock keeps retrying callers from spinning. The locker thread and the
  // session's other threads must be able to enter the lock object meanwhile.
  auto a = Opened(1, "a");
  auto b = Opened(2, "b");
  ASSERT_EQ(b->LockWrite(), 0);
  ASSERT_EQ(b->LockRecord(4), 0);
  ASSERT_EQ(b->LockSharedResource(1, true, false), 0);
  std::vector<bool> othersCouldEnter;
  a->OnPause = [&] {
    if (a->Pauses.back() != Cardinal(TVmxLockFile2::FailurePauseMs)) return;
    bool entered = false;
    std::thread([&] {
      entered = a->CriticalSection().TryEnter();
      if (entered) a->CriticalSection().Leave();
    }).join();
    othersCouldEnter.push_back(entered);
  };
  struct {
    const char* What;
    std::function<bool()> Failed;
  } ops[] = {
      {"read lock", [&] { return a->LockRead() == -103; }},
      {"write lock", [&] { return a->LockWrite() == -103; }},
      {"write lock, short wait", [&] { return !a->TryLockWrite(); }},
      {"exclusive lock", [&] { return !a->TryLockExclusive(); }},
      {"edit lock", [&] { return a->LockRecord(4) == -105; }},
      {"shared resource", [&] { return a->LockSharedResource(1, true, false) == -103; }},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.What);
    othersCouldEnter.clear();
    EXPECT_TRUE(op.Failed());
    EXPECT_EQ(othersCouldEnter, std::vector<bool>{true});
  }
}

TEST_F(LockFileTest, ADeadConnectionIsHandedOverWithoutTheHeaderLock) {
  auto a = Opened(1, "a");
  auto b = Opened(2, "b");
  // A third connection died holding the write lock: its slot is active, nobody holds its liveness.
  {
    THandle h = FileOpen(Net(), fmOpenReadWrite | fmShareDenyNone);
    TBytes head = HeaderBytes({.TableLock = -1, .Users = 3});
    TBytes slot = SlotBytes(TSl{3, "x", 1, 0, -1});
    ASSERT_EQ(FileWriteAt(h, head.data(), 15, 0), 15);
    ASSERT_EQ(FileWriteAt(h, slot.data(), 28, 15 + 2 * 28), 28);
    FileClose(h);
  }
  // The table layer rolls the dead connection's work back from the hook: it must be able to take
  // the write lock at once, and the others must not be shut out of the header meanwhile.
  std::vector<Integer> handed;
  bool othersCouldLock = false;
  SmallInt hookLock = -1;
  a->OnDeadConnection = [&](TVmxLockFile2* sender, Integer id) {
    handed.push_back(id);
    othersCouldLock = b->CanLockHeader();
    hookLock = sender->LockWrite();
    if (hookLock == 0) sender->UnlockWrite();
  };
  EXPECT_EQ(a->NetUsers(), 2);
  EXPECT_EQ(handed, std::vector<Integer>{3});
  EXPECT_TRUE(othersCouldLock);
  EXPECT_EQ(hookLock, 0);
  EXPECT_TRUE(a->Pauses.empty());
  EXPECT_TRUE(a->WaitPauses.empty());
  // One step for the dead writer (the sweep), one for the hook's write lock.
  EXPECT_FILE(Net(), Image({.ChangeCounter = 2, .Users = 2}, {TSl{1, "a"}, TSl{2, "b"}, TSl{3, "x", 0}}));
  EXPECT_TRUE(b->Dead.empty());  // cleared once, handed over once
  EXPECT_EQ(b->NetUsers(), 2);
  EXPECT_TRUE(b->Dead.empty());
}

TEST_F(LockFileTest, AReleaseThatFindsNoLockInTheHeaderSetsBothStraight) {
  auto a = Opened(1, "a");
  auto b = Opened(2, "b");
  ASSERT_EQ(a->LockWrite(), 0);
  ASSERT_EQ(a->LockRead(), 0);
  {
    THandle h = FileOpen(Net(), fmOpenReadWrite | fmShareDenyNone);
    TBytes head = HeaderBytes({.Users = 2});
    ASSERT_EQ(FileWriteAt(h, head.data(), 15, 0), 15);
    FileClose(h);
  }
  // The write lock goes, the read lock stays: error 109 is reported, and header and slot both say
  // one reader, so that no writer gets in beside it.
  ASSERT_EQ(a->UnlockWrite(), 0);
  EXPECT_EQ(a->Errors, std::vector<Integer>{109});
  EXPECT_FILE(Net(), Image({.TableLock = 1, .Users = 2}, {TSl{1, "a", 1, 0, 1}, TSl{2, "b"}}));
  EXPECT_FALSE(b->TryLockWrite());
  ASSERT_EQ(a->UnlockRead(), 0);
  EXPECT_FILE(Net(), Image({.Users = 2}, {TSl{1, "a"}, TSl{2, "b"}}));
  EXPECT_TRUE(b->TryLockWrite());
  b->UnlockWrite();
}

// A table used alone (on a local path, or opened for exclusive use) has no lock file: every lock is
// granted at once, nests and is given back, and no file appears beside the table.
TEST_F(LockFileTest, WithoutALockFileEveryLockIsGrantedAndNothingIsWritten) {
  auto f = Make();
  f->NoLockFile = true;
  EXPECT_EQ(f->LockRead(), 0);
  EXPECT_EQ(f->LockWrite(), 0);
  EXPECT_TRUE(f->TryLockWrite());
  EXPECT_TRUE(f->TryLockExclusive());
  EXPECT_TRUE(f->IsTableLocked());
  EXPECT_FALSE(f->CanLockHeader());
  EXPECT_EQ(f->LockRecord(4), 0);
  EXPECT_EQ(f->LockSharedResource(1, true, true), 0);
  EXPECT_EQ(f->SetChangeInfo(3, 1), 0);
  EXPECT_EQ(f->NetUsers(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f->UnlockWrite(), 0);
  EXPECT_EQ(f->UnlockRead(), 0);
  EXPECT_FALSE(f->IsTableLocked());
  EXPECT_EQ(f->TableLockState(), 0);
  EXPECT_EQ(f->UnlockRecord(), 0);
  EXPECT_EQ(f->LockSharedResource(1, false, false), 0);
  EXPECT_EQ(f->Close(), 0);
  EXPECT_TRUE(f->Pauses.empty());
  EXPECT_TRUE(f->WaitPauses.empty());
  EXPECT_FALSE(FileExists(Net()));
  EXPECT_FALSE(FileExists(Mov()));
}

TEST_F(LockFileTest, ConnectionIdZeroIsRefused) {
  auto f = Make();
  EXPECT_EQ(f->Open(Table(), false, "zero", 0), -107);
  EXPECT_FALSE(f->IsOpen());
  EXPECT_FALSE(FileExists(Net()));
}

// ---- Multi-process -----------------------------------------------------------------------------

TEST_F(LockFileTest, AReaderInAnotherProcessBlocksAWriterForTheWholeWait) {
  THelper reader, writer;
  ASSERT_EQ(reader.Ask("0 open " + Table() + " 0 r 1"), 0);
  ASSERT_EQ(writer.Ask("0 open " + Table() + " 0 w 2"), 0);
  ASSERT_EQ(reader.Ask("0 lockread"), 0);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(writer.Ask("0 trylockwrite"), 0);
  const long long shortMs = ElapsedMs(t0);
  EXPECT_GE(shortMs, 5 * 20 + 30);
  EXPECT_LT(shortMs, 1500);
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(writer.Ask("0 lockwrite"), -103);
  const long long longMs = ElapsedMs(t0);
  EXPECT_GE(longMs, 100 * 20 + 30);
  EXPECT_LT(longMs, 8000);
  EXPECT_FILE(Net(), Image({.TableLock = 1, .Users = 2}, {TSl{1, "r", 1, 0, 1}, TSl{2, "w"}}));
  // The reader in the other process upgrades only while it is the sole reader.
  auto me = Opened(3, "me");
  ASSERT_EQ(me->LockRead(), 0);
  EXPECT_EQ(reader.Ask("0 trylockwrite"), 0);
  ASSERT_EQ(me->UnlockRead(), 0);
  EXPECT_EQ(reader.Ask("0 trylockwrite"), 1);
  EXPECT_FILE(Net(), Image({.TableLock = -1, .Users = 3}, {TSl{1, "r", 1, 0, -1}, TSl{2, "w"}, TSl{3, "me"}}));
  EXPECT_EQ(reader.Ask("0 unlockwrite"), 0);
  EXPECT_EQ(reader.Ask("0 unlockread"), 0);
  EXPECT_EQ(writer.Ask("0 lockwrite"), 0);
  EXPECT_FILE(Net(), Image({.TableLock = -1, .ChangeCounter = 1, .Users = 3},
                           {TSl{1, "r"}, TSl{2, "w", 1, 0, -1}, TSl{3, "me"}}));
}

TEST_F(LockFileTest, TwoReadersInTwoProcessesAskingToUpgrade) {
  THelper p, q;
  ASSERT_EQ(p.Ask("0 open " + Table() + " 0 p 51"), 0);
  ASSERT_EQ(q.Ask("0 open " + Table() + " 0 q 52"), 0);
  ASSERT_EQ(p.Ask("0 lockread"), 0);
  ASSERT_EQ(q.Ask("0 lockread"), 0);
  // P waits to upgrade; Q asks too while P waits and must not get the write lock beside reader P.
  p.Send("0 lockwrite");
  testsupport::PollUntil([&] { return ReadAll(Net()).at(11) != 0; }, testsupport::WaitLimit(), std::chrono::milliseconds(5));
  EXPECT_FILE(Net(), Image({.TableLock = 2, .Users = 2, .Waiting = 1, .WaitRW = 1},
                           {TSl{51, "p", 1, 0, 1}, TSl{52, "q", 1, 0, 1}}));
  EXPECT_EQ(q.Ask("0 trylockwrite"), 0);
  // Q gives its read lock up: P, now the only reader, upgrades within its wait.
  EXPECT_EQ(q.Ask("0 unlockread"), 0);
  EXPECT_EQ(p.Answer(), 0);
  EXPECT_FILE(Net(), Image({.TableLock = -1, .Users = 2}, {TSl{51, "p", 1, 0, -1}, TSl{52, "q"}}));
  EXPECT_EQ(p.Ask("0 unlockwrite"), 0);
  EXPECT_FILE(Net(), Image({.TableLock = 1, .ChangeCounter = 1, .Users = 2}, {TSl{51, "p", 1, 0, 1}, TSl{52, "q"}}));
  EXPECT_EQ(p.Ask("0 unlockread"), 0);
  EXPECT_FILE(Net(), Image({.ChangeCounter = 1, .Users = 2}, {TSl{51, "p"}, TSl{52, "q"}}));
}

TEST_F(LockFileTest, TwoReadersBothWaitingToUpgradeDoNotTimeEachOtherOut) {
  // Neither of two readers can upgrade while the other keeps its read lock. The second to ask fails
  // at once, without waiting and without counting itself as a waiter; when it gives its read lock
  // up, the first upgrades within its wait.
  THelper p, q;
  ASSERT_EQ(p.Ask("0 open " + Table() + " 0 p 51"), 0);
  ASSERT_EQ(q.Ask("0 open " + Table() + " 0 q 52"), 0);
  ASSERT_EQ(p.Ask("0 lockread"), 0);
  ASSERT_EQ(q.Ask("0 lockread"), 0);
  p.Send("0 lockwrite");
  testsupport::PollUntil([&] { return ReadAll(Net()).at(12) != 0; }, testsupport::WaitLimit(), std::chrono::milliseconds(5));
  const TBytes pWaits = Image({.TableLock = 2, .Users = 2, .Waiting = 1, .WaitRW = 1},
                              {TSl{51, "p", 1, 0, 1}, TSl{52, "q", 1, 0, 1}});
  EXPECT_FILE(Net(), pWaits);
  EXPECT_EQ(q.Ask("0 lockwrite"), -103);
  EXPECT_FILE(Net(), pWaits);
  EXPECT_EQ(q.Ask("0 unlockread"), 0);
  EXPECT_EQ(p.Answer(), 0);
  EXPECT_FILE(Net(), Image({.TableLock = -1, .Users = 2}, {TSl{51, "p", 1, 0, -1}, TSl{52, "q"}}));
  EXPECT_EQ(p.Ask("0 unlockwrite"), 0);
  EXPECT_EQ(p.Ask("0 unlockread"), 0);
  EXPECT_EQ(q.Ask("0 lockwrite"), 0);
  EXPECT_FILE(Net(), Image({.TableLock = -1, .ChangeCounter = 1, .Users = 2}, {TSl{51, "p"}, TSl{52, "q", 1, 0, -1}}));
}

TEST_F(LockFileTest, AKilledWriterIsSweptByTheNextWaiter) {
  THelper victim, waiter;
  ASSERT_EQ(victim.Ask("0 open " + Table() + " 0 victim 41"), 0);
  ASSERT_EQ(waiter.Ask("0 open " + Table() + " 0 waiter 42"), 0);
  ASSERT_EQ(victim.Ask("0 lockwrite"), 0);
  ASSERT_EQ(victim.Ask("0 lockrecord 3"), 0);
  EXPECT_FILE(Net(), Image({.TableLock = -1, .Users = 2}, {TSl{41, "victim", 1, 0, -1, 3}, TSl{42, "waiter"}}));
  victim.KillHard();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(waiter.Ask("0 lockwrite"), 0);
  // The dead connection is found half-way through the wait (round 50 of 100).
  const long long ms = ElapsedMs(t0);
  EXPECT_GE(ms, 50 * 20);
  EXPECT_LT(ms, 2500 + 1000);
  long long count = 0;
  EXPECT_EQ(waiter.Ask("0 dead", &count), 41);
  EXPECT_EQ(count, 1);
  // The victim may have written under its lock: the sweep steps the change counter for it, so
  // that every connection reads again what it keeps of the table.
  EXPECT_FILE(Net(), Image({.TableLock = -1, .ChangeCounter = 1, .Users = 1},
                           {TSl{41, "victim", 0}, TSl{42, "waiter", 1, 0, -1}}));
  // The record the victim was editing is free again; a reopen with the victim's id reuses its slot.
  EXPECT_EQ(waiter.Ask("0 unlockwrite"), 0);
  auto again = Opened(41, "victim");
  EXPECT_EQ(again->OwnSlot(), 15);
  EXPECT_EQ(again->LockRecord(3), 0);
}

TEST_F(LockFileTest, TwoSessionsOfOneProcessSeeEachOtherAlive) {
  THelper p;
  ASSERT_EQ(p.Ask("0 open " + Table() + " 0 s0 71"), 0);
  ASSERT_EQ(p.Ask("1 open " + Table() + " 0 s1 72"), 0);
  auto me = Opened(73, "me");
  EXPECT_EQ(p.Ask("0 netusers"), 3);
  EXPECT_EQ(p.Ask("1 netusers"), 3);
  EXPECT_EQ(me->NetUsers(), 3);
  // The edit lock conflicts between the sessions of one process and across processes.
  EXPECT_EQ(p.Ask("0 lockrecord 7"), 0);
  EXPECT_EQ(p.Ask("1 lockrecord 7"), -105);
  EXPECT_EQ(me->LockRecord(7), -105);
  EXPECT_EQ(p.Ask("1 lockread"), 0);
  EXPECT_EQ(p.Ask("0 trylockwrite"), 0);  // the other session's read lock counts
  EXPECT_FILE(Net(), Image({.TableLock = 1, .Users = 3}, {TSl{71, "s0", 1, 0, 0, 7}, TSl{72, "s1", 1, 0, 1}, TSl{73, "me"}}));
  long long dead = 0;
  EXPECT_EQ(p.Ask("0 dead", &dead), 0);
  EXPECT_EQ(dead, 0);
  EXPECT_TRUE(me->Dead.empty());
  p.KillHard();
  EXPECT_EQ(me->LockRecord(7), 0);
  EXPECT_EQ(me->NetUsers(), 1);
  EXPECT_EQ(me->Dead.size(), 2u);
  EXPECT_FILE(Net(), Image({.Users = 1}, {TSl{71, "s0", 0}, TSl{72, "s1", 0}, TSl{73, "me", 1, 0, 0, 7}}));
}

TEST_F(LockFileTest, AnOpenCloseStormNeverSplitsTheTable) {
  // Two lock domains would let two writers interleave their read-increment-write and lose counts.
  // Storming processes register, increment under the write lock and unregister, so that the lock
  // file and the journal are deleted and created again all the time; in the second case a third
  // process stays registered and writes throughout. A registration that finds a user in the header
  // takes the file for the one at the name without looking (the last one out writes no users
  // before it deletes the file); one that finds none looks. Both on a local folder and on one
  // taken for a network folder (the helpers take it too).
  struct {
    int Stormers;
    bool Writer;
    bool Network;
  } cases[] = {{3, false, false}, {2, true, false}, {3, false, true}, {2, true, true}};
  const int rounds = 60;
  const char* before = std::getenv("INOUT_NETWORK_FOLDER");
  const std::string saved = before != nullptr ? before : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Writer ? "with a writer" : "storm only");
    SCOPED_TRACE(c.Network ? "network folder" : "local folder");
    TreatAsNetworkFolder(c.Network ? dir_ : saved);
    WriteAll(Table() + ".cnt", TBytes(4, 0));
    std::vector<std::unique_ptr<THelper>> procs;
    for (int i = 0; i < c.Stormers + (c.Writer ? 1 : 0); ++i) {
      procs.push_back(std::make_unique<THelper>());
      procs.back()->Ask("0 fastheader");
    }
    if (c.Writer) {
      ASSERT_EQ(procs.back()->Ask("0 open " + Table() + " 0 writer 99"), 0);
    }
    for (int i = 0; i < c.Stormers; ++i)
      procs[i]->Send("0 storm " + Table() + " " + std::to_string(rounds) + " " + std::to_string(100 + i));
    if (c.Writer) procs.back()->Send("0 writeloop " + Table() + " " + std::to_string(rounds));
    for (size_t i = 0; i < procs.size(); ++i) EXPECT_EQ(procs[i]->Answer(), 0) << "process " << i;
    if (c.Writer) {
      // Every write lock given up counted once; the stormers' slots are free again.
      std::vector<TSl> slots{TSl{99, "writer"}};
      while (15 + 28 * slots.size() < ReadAll(Net()).size()) slots.push_back(TSl{0, "", 0});
      EXPECT_FILE(Net(), Image({.ChangeCounter = rounds * (c.Stormers + 1), .Users = 1}, slots));
      EXPECT_EQ(procs.back()->Ask("0 close"), 0);
    }
    TBytes cnt = ReadAll(Table() + ".cnt");
    ASSERT_EQ(cnt.size(), 4u);
    Integer value = 0;
    std::memcpy(&value, cnt.data(), 4);
    EXPECT_EQ(value, rounds * (c.Stormers + (c.Writer ? 1 : 0)));
    EXPECT_FALSE(FileExists(Net()));
    EXPECT_FALSE(FileExists(Mov()));
  }
  TreatAsNetworkFolder(saved);
}

}  // namespace
