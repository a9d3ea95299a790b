/*
 * Stores a tree of files and directories inside one physical file cut into 8192-byte pages, where
 * a table of next-page numbers links each file's pages into a chain. Calls on the interface pass
 * through WithAccess, which opens a read or write access on the shared container object, runs the
 * operation on cached pages and ends the access again. Byte locks in the file keep processes
 * apart, a recursive mutex keeps threads apart, and a change counter in the header tells a process
 * when its cached pages are stale. Changes collect in memory and reach the disk in Flush, in an
 * order chosen for a process that dies half-way. A background thread gives the file locks back
 * once no client needs them.
 */
#include "engine/storage/qzCompoundFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/storage/VmxTableFormat.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/Threads.h"

namespace {

constexpr Integer kPageSize = 8192;
constexpr Integer kMagic = Integer(0x39E47581);
constexpr Integer kVersion = 1;
constexpr Integer kTaken = INT_MIN;  // 0x80000000: a page cut from the end, or a freed entry
// The entry of page p lies at 1024 + 4 * p of the page table file. The first table page therefore
// describes (8192 - 1024) / 4 = 1792 pages, and the 1793rd needs a second table page.
constexpr Integer kTableStart = 1024;
constexpr Integer kHeaderSize = 28;
// A reading process locks one of the ten bytes 768..777, a writing process all ten, so a writer
// shuts out every reader while up to ten processes can read side by side.
constexpr Int64 kLockFrom = 768;
constexpr Integer kLockBytes = 10;
// Entries are packed without regard to page borders: entry 75 starts at byte 8175 and ends in the
// next page. Entries are therefore moved through Read and Write, which split at the border, and
// not by pointing into a page.
constexpr Integer kEntrySize = 109;
constexpr Integer kNameSize = 80;
// One less than the name field, so that a stored name keeps its closing zero.
constexpr Integer kMaxName = 79;
// The page table must stay addressable with 32-bit offsets.
constexpr Integer kMaxPageCount = (INT_MAX - kTableStart) / 4;

// Header fields of the page table file.
constexpr Integer hMagic = 0, hVersion = 4, hPageCount = 12, hRootSize = 16, hFreeHead = 20, hCounter = 24;
// Directory entry fields.
constexpr Integer eAttr = 80, eSize = 81, eCreated = 89, eModified = 97, eFirstPage = 105;

constexpr Integer errNotFound = 2, errPathNotFound = 3, errInvalidHandle = 6, errInUse = 32,
                  errExists = 183, errOther = 1, errAccess = 5, errParameter = 87;

// Being noreturn, it can stand as the last statement of a failed check. The exception type
// matters: WithAccess turns it into ErrorCorrupt and Open into an EInOutError.
[[noreturn]] void Damaged(const std::string& FileName) {
  throw EqzCompoundFileError("Compound file " + FileName + " is damaged.");
}

// Dirty goes together with the page's index in DirtyPages of its file; MarkDirty sets both, and
// FlushFile writes a page only when it finds both.
struct TPage {
  std::array<Byte, kPageSize> Data{};
  bool Dirty = false;
};


std::string JoinPath(const std::vector<std::string>& Parts, std::size_t Count) {
  std::string s;
  for (std::size_t i = 0; i < Count; ++i) s += "\\" + Parts[i];
  return s.empty() ? "\\" : s;
}

// A date-time (days since 1899-12-30) as a packed DOS date and time; 0 outside 1980..2107.
Integer DateTimeToPackedFileDate(double DT) {
  // Written as a negated comparison so that NaN is refused too. 100000 days lies in the year 2173,
  // beyond what the packed format holds, and the bound keeps the conversions to Int64 below in
  // range.
  if (!(DT > 0) || DT > 100000) return 0;
  const Int64 days = Int64(DT);
  Int64 ms = Int64((DT - double(days)) * 86400000.0 + 0.5);
  // Rounding can reach a full day; the time then stays at the last millisecond instead of carrying
  // into the next date.
  if (ms >= 86400000) ms = 86399999;
  // Civil date from the day number (days since 1970-01-01 = days - 25569).
  const Int64 z = days - 25569 + 719468;
  // Years are counted from March in eras of 400 years (146097 days), which puts the leap day at
  // the end of a year. For 36526.5, z is 730425, era 4, doe 146037, yoe 399, doy 306, mp 10: day
  // 1, month 1, year 399 + 1600 + 1 = 2000.
  const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const Int64 doe = z - era * 146097;
  const Int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const Int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const Int64 mp = (5 * doy + 2) / 153;
  const Int64 d = doy - (153 * mp + 2) / 5 + 1;
  const Int64 m = mp < 10 ? mp + 3 : mp - 9;
  const Int64 y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  if (y < 1980 || y > 2107) return 0;
  const Int64 secs = ms / 1000;
  const Int64 date = ((y - 1980) << 9) | (m << 5) | d;
  const Int64 time = ((secs / 3600) << 11) | (((secs / 60) % 60) << 5) | ((secs % 60) / 2);
  // 2000-01-01 12:00 gives date 0x2821 and time 0x6000, together 0x28216000. Seconds are kept in
  // steps of two, and from 2044 on the top bit is set, so the result is a negative Integer and
  // must not be tested with > 0.
  return Integer((date << 16) | time);
}

}  // namespace

// ---- Virtual files -------------------------------------------------------------------------------

// A file or directory inside the container, or one of its two own files (the page table, the root).
// One object per file per process; its pages stay cached until another process's write shows in the
// change counter.
class TqzVirtualFile {
 public:
  TqzVirtualFile* Parent = nullptr;  // nil for the page table and the root
  // The slot in the parent directory. Slots do not move when others are freed, so parent and index
  // identify the file even across a rename.
  Integer EntryIndex = -1;
  Integer FirstPage = -1;
  Int64 Size = 0;
  bool IsDirectory = false;
  bool EntryKnown = true;  // False: FirstPage and Size must be read from the entry again
  // Open handles of all interfaces sharing the container. Directories get no handles; they are
  // kept for another reason, namely that the objects below point to them through Parent.
  Integer RefCount = 0;
  // Page numbers in file order: the byte at position x lies in page Chain[x / 8192]. Valid only
  // while ChainKnown is set, so code that uses it directly calls ChainOf first.
  std::vector<Integer> Chain;
  bool ChainKnown = false;
  std::map<Integer, std::unique_ptr<TPage>> Cache;  // by page index within the file
  std::set<Integer> DirtyPages;                      // indexes of the changed pages in Cache

  bool HasDirtyPages() const { return !DirtyPages.empty(); }
  void MarkDirty(Integer Index, TPage& Page) {
    Page.Dirty = true;
    DirtyPages.insert(Index);
  }
  // Throws unwritten changes away as well, so it belongs where those are lost on purpose or
  // already on disk.
  void ClearCache() {
    Cache.clear();
    DirtyPages.clear();
  }
};

// ---- The open container --------------------------------------------------------------------------

class TqzCompoundFileImpl {
 public:
  TqzCompoundFileImpl(std::string AFileName, bool AReadOnly, bool AExclusive)
      : FileName(std::move(AFileName)), ReadOnly(AReadOnly), Exclusive(AExclusive) {}
  ~TqzCompoundFileImpl() { Close(); }

  void Open();
  void Close();

  Integer NewClient();
  // True when the last client went.
  bool FreeClient(Integer C);

  bool BeginRead(Integer C);
  void EndRead(Integer C);
  bool BeginWrite(Integer C);
  // Writes the cached pages when the last write access ends; False when they could not be written.
  bool EndWrite(Integer C);

  // Objects by path. Find answers nil (with LastError in Error) when the path is not there.
  TqzVirtualFile* FindFile(const std::string& Path, Integer& Error);
  TqzVirtualFile* FindDirectory(const std::vector<std::string>& Parts, std::size_t Count);
  Integer FindEntry(TqzVirtualFile& Dir, const std::string& Name, Integer From, bool Pattern);
  TqzVirtualFile* ObjectFor(TqzVirtualFile& Dir, Integer Index);
  // Writes an entry at the first free place of Dir (or appends one); its index.
  Integer AddEntry(TqzVirtualFile& Dir, const std::string& Name, Byte Attr);
  void FreeEntry(TqzVirtualFile& Dir, Integer Index);
  std::string EntryName(TqzVirtualFile& Dir, Integer Index);
  Byte EntryAttr(TqzVirtualFile& Dir, Integer Index);
  double EntryModified(TqzVirtualFile& Dir, Integer Index);
  Int64 EntrySize(TqzVirtualFile& Dir, Integer Index);
  void RenameEntry(TqzVirtualFile& Dir, Integer Index, const std::string& Name);
  bool DirectoryIsEmpty(TqzVirtualFile& Dir);

  Integer Read(TqzVirtualFile& F, Int64 Position, void* Buffer, Integer Count);
  void Write(TqzVirtualFile& F, Int64 Position, const void* Buffer, Integer Count);
  void Resize(TqzVirtualFile& F, Int64 N);
  Int64 SizeOf(TqzVirtualFile& F);
  // Deletes the object of a file no handle has open (its pages written first when it keeps any).
  void DropObject(TqzVirtualFile* F);
  void Flush();
  // Forgets every change not written yet (after a write found the container damaged half-way):
  // what is on disk is read again.
  void DiscardChanges();
  // The thread's examination: the write lock given back when nobody writes, the read lock when
  // nobody reads.
  void Examine();

  std::string FileName;
  bool ReadOnly;
  // The physical file is then opened with exclusive sharing, so the byte locks are skipped
  // altogether.
  bool Exclusive;
  THandle Handle = -1;
  // Recursive because a granted access keeps it held while the same thread enters further methods
  // that lock it, such as FileClose or Examine. Begin and end of an access must therefore run on
  // the same thread.
  std::recursive_mutex Lock;
  std::string ThreadError;
  std::string Key;       // the on-disk path, by which interfaces find an open container
  Integer RefCount = 0;  // interfaces attached (guarded by the process-wide list's mutex)
  Int64 RootSize() { return SizeOf(Root); }

 private:
  // Readers below 0 marks a free slot, 0 a client without access. Both counts nest, so each
  // successful begin needs its own end.
  struct TClient {
    SmallInt Readers = -1;
    SmallInt Writers = 0;
  };

  Integer Header(Integer Offset) const { return LeGetInteger(Table.data() + Offset); }
  void SetHeader(Integer Offset, Integer Value);
  Integer PageCount() const { return Header(hPageCount); }
  Integer Next(Integer Page) const;
  void SetNext(Integer Page, Integer Value);
  void SetPageCount(Integer N);
  // Next indexes the table without a test of its own, so a page number that came from the disk
  // passes here before it is followed.
  void CheckPage(Integer Page) const {
    if (Page < 0 || Page >= PageCount()) Damaged(FileName);
  }
  void LoadTable();
  void Refresh(bool Force);
  Integer AllocatePage();
  void TrimFreeEnd();
  const std::vector<Integer>& ChainOf(TqzVirtualFile& F);
  bool IsSystemPage(Integer Page);
  void LoadEntry(TqzVirtualFile& F);
  void UpdateEntry(TqzVirtualFile& F);
  TPage& PageOf(TqzVirtualFile& F, Integer Index);
  void AppendPage(TqzVirtualFile& F);
  void WritePage(Integer Page, const Byte* Data);
  // OnlyNew: just the pages taken since the last flush.
  void FlushFile(TqzVirtualFile& F, bool OnlyNew = false);
  void FlushTable(bool HeaderFirst);
  void InvalidateAll();

  bool TakeReadLock();
  void GiveReadLock();
  bool TakeWriteLock();
  void GiveWriteLock();
  bool AnyReader() const;
  template <class TGrant>
  bool Enter(Integer C, SmallInt TClient::*Count, TGrant Grant);
  bool AnyWriter(Integer Except = 0) const;

  void StartThread();
  void StopThread();

  // The header, then from byte 1024 on one next-page number per page, so its size is 1024 + 4 *
  // PageCount. Changes are made here first and reach the disk through FlushTable.
  std::vector<Byte> Table;          // the page table file's contents
  std::vector<Integer> TableChain;  // its pages
  std::vector<bool> TableDirty;     // per page of TableChain
  bool Loaded = false;
  // Chooses the order in Flush: with pages given back, the page table is written after the
  // directories instead of before them.
  bool PagesFreed = false;  // since the last flush
  std::set<Integer> NewPages;  // taken since the last flush
  // The counter value the file holds. Header(hCounter) runs ahead of it from BeginWrite until
  // Flush writes the new value.
  Integer CounterOnDisk = 0;
  TqzVirtualFile Root;
  std::vector<std::unique_ptr<TqzVirtualFile>> Objects;
  std::vector<TClient> Clients{TClient{}};  // index 0 unused
  Integer ReadLockByte = Integer(kLockFrom);
  // The lock this process holds on the file: 0 none, 1 one read byte, 2 all ten bytes. It may
  // outlast the access it was taken for, until Examine gives it back.
  Byte FileLock = 0;
  std::thread Thread;
  std::mutex StopMutex;
  std::condition_variable StopSignal;
  bool StopRequested = false;
};

void TqzCompoundFileImpl::SetHeader(Integer Offset, Integer Value) {
  LePutInteger(Table.data() + Offset, Value);
  TableDirty[0] = true;
}

Integer TqzCompoundFileImpl::Next(Integer Page) const {
  return LeGetInteger(Table.data() + kTableStart + std::size_t(Page) * 4);
}

// Page 2000 has its entry at 1024 + 8000 = 9024, which is in table page 9024 / 8192 = 1, so only
// that one is marked for writing. The page must be below PageCount, as the table ends there.
void TqzCompoundFileImpl::SetNext(Integer Page, Integer Value) {
  const std::size_t at = kTableStart + std::size_t(Page) * 4;
  LePutInteger(Table.data() + at, Value);
  TableDirty[at / kPageSize] = true;
}

// Growing may leave the table longer than the pages of TableChain can hold; AllocatePage then adds
// the missing ones. Shrinking keeps a dirty flag for every page of TableChain, because FlushTable
// reads the flags by that index.
void TqzCompoundFileImpl::SetPageCount(Integer N) {
  if (N > kMaxPageCount) throw EqzCompoundFileError("Compound file " + FileName + " is full.");
  Table.resize(kTableStart + std::size_t(N) * 4, 0);
  TableDirty.resize(std::max(TableChain.size(), (Table.size() + kPageSize - 1) / kPageSize), true);
  SetHeader(hPageCount, N);
}

// ---- Locks between processes ---------------------------------------------------------------------

bool TqzCompoundFileImpl::TakeReadLock() {
  if (Exclusive) return true;
  // Starts with the byte that worked last and tries all ten before it sleeps. From byte 775, step
  // 5 gives 768 + (7 + 5) % 10 = 770. The container's mutex is held meanwhile when called from an
  // access, so other threads of the process wait as well.
  for (Integer round = 0; round < 100; ++round) {
    for (Integer i = 0; i < kLockBytes; ++i) {
      const Integer b = Integer(kLockFrom) + (ReadLockByte - Integer(kLockFrom) + i) % kLockBytes;
      if (::LockFile(Handle, b, 1)) {
        ReadLockByte = b;
        return true;
      }
    }
    SleepMs(Cardinal(10 + Random(10)));
  }
  return false;
}

void TqzCompoundFileImpl::GiveReadLock() {
  if (!Exclusive) ::UnlockFile(Handle, ReadLockByte, 1);
}

bool TqzCompoundFileImpl::TakeWriteLock() {
  if (Exclusive) return true;
  // One call locks the whole range, so it fails as long as another process holds even one read
  // byte. There are 101 attempts with a sleep between them and none after the last.
  for (Integer i = 0; i <= 100; ++i) {
    if (::LockFile(Handle, kLockFrom, kLockBytes)) return true;
    if (i < 100) SleepMs(Cardinal(10 + Random(10)));
  }
  return false;
}

void TqzCompoundFileImpl::GiveWriteLock() {
  if (!Exclusive) ::UnlockFile(Handle, kLockFrom, kLockBytes);
}

bool TqzCompoundFileImpl::AnyReader() const {
  for (std::size_t i = 1; i < Clients.size(); ++i)
    if (Clients[i].Readers > 0) return true;
  return false;
}

bool TqzCompoundFileImpl::AnyWriter(Integer Except) const {
  for (std::size_t i = 1; i < Clients.size(); ++i)
    if (Integer(i) != Except && Clients[i].Writers > 0) return true;
  return false;
}

// ---- Client access -------------------------------------------------------------------------------
// A granted access keeps the critical section until it ends: one thread works on the container at
// a time, and the thread cannot give the lock back under an access.

// Enters the critical section and keeps it when Grant allows the access (the client's Count is
// then raised); leaves it again when the access is refused or Grant raises.
template <class TGrant>
bool TqzCompoundFileImpl::Enter(Integer C, SmallInt TClient::*Count, TGrant Grant) {
  Lock.lock();
  try {
    TClient& cl = Clients[std::size_t(C)];
    // Grant sees the counts as they were before this access; the count is raised only once it has
    // agreed.
    if (!Grant(cl)) {
      Lock.unlock();
      return false;
    }
    ++(cl.*Count);
    return true;
  } catch (...) {
    Lock.unlock();
    throw;
  }
}

bool TqzCompoundFileImpl::BeginRead(Integer C) {
  return Enter(C, &TClient::Readers, [&](TClient& cl) {
    // A client may read inside its own write access: it then sees its changes from the cache, and
    // no second file lock is wanted.
    if (cl.Writers > 0 && FileLock == 2) return true;
    // The mutex is held for the length of an access, so a writer met here belongs to the same
    // thread through another client. Waiting would never end, so the read is refused.
    if (cl.Readers == 0 && cl.Writers == 0 && AnyWriter()) return false;
    // While any file lock is held no other process can have written, so the cache is current and
    // the counter need not be read again.
    if (FileLock != 0) return true;
    // Also after the thread lost a lock it could not take again: the reader gets one anew. A
    // refresh that fails leaves the lock to the thread, which gives it back.
    if (!TakeReadLock()) return false;
    FileLock = 1;
    Refresh(false);
    return true;
  });
}

void TqzCompoundFileImpl::EndRead(Integer C) {
  TClient& cl = Clients[std::size_t(C)];
  if (cl.Readers <= 0) throw EqzCompoundFileError("EndRead without BeginRead called.");
  --cl.Readers;
  Lock.unlock();
}

bool TqzCompoundFileImpl::BeginWrite(Integer C) {
  return Enter(C, &TClient::Writers, [&](TClient& cl) {
    if (cl.Writers > 0 && FileLock == 2) return true;
    if (AnyWriter(C)) return false;
    // Another client's read access would see its file change underneath it. The client's own read
    // access is no obstacle: a reader may go on to write.
    for (std::size_t i = 1; i < Clients.size(); ++i)
      if (Integer(i) != C && Clients[i].Readers > 0) return false;
    if (FileLock == 2) return true;
    // The write lock covers all ten bytes, this process's read byte among them, so that one has to
    // go first. FileLock is cleared before the attempt to match what is really held if it fails.
    if (FileLock == 1) GiveReadLock();
    FileLock = 0;
    if (!TakeWriteLock()) {
      if (cl.Readers > 0 && TakeReadLock()) FileLock = 1;  // the reader keeps its lock
      return false;
    }
    FileLock = 2;
    // Another process may have written before the lock was won, so the cache is checked before
    // anything is changed on top of it.
    Refresh(false);
    // Steps once for each time the file lock is taken, not for each write: while the lock is still
    // held from an earlier write, the function has returned above.
    SetHeader(hCounter, Header(hCounter) + 1);
    return true;
  });
}

bool TqzCompoundFileImpl::EndWrite(Integer C) {
  TClient& cl = Clients[std::size_t(C)];
  if (cl.Writers <= 0) throw EqzCompoundFileError("EndWrite without BeginWrite called.");
  // The file lock is kept when the count falls to 0; the thread gives it back in a later tick, so
  // writes in quick succession do not lock and compare counters each time.
  --cl.Writers;
  bool ok = true;
  // Each write reaches the file before the next starts, in the order the engine made them: a
  // process killed between two writes leaves the container as a folder of files would be left.
  if (!AnyWriter()) {
    try {
      Flush();
    } catch (const EqzCompoundFileError& e) {
      ThreadError = e.Message;
      // The changes stay marked in the cache and the file lock stays held, so Examine tries the
      // same flush again.
      ok = false;
    }
  }
  Lock.unlock();
  return ok;
}

Integer TqzCompoundFileImpl::NewClient() {
  const std::lock_guard<std::recursive_mutex> guard(Lock);
  for (std::size_t i = 1; i < Clients.size(); ++i) {
    // Reuses the slot of a client that left. Numbers start at 1, which leaves 0 for an interface
    // that is not connected.
    if (Clients[i].Readers < 0) {
      Clients[i] = TClient{0, 0};
      return Integer(i);
    }
  }
  Clients.push_back(TClient{0, 0});
  return Integer(Clients.size() - 1);
}

bool TqzCompoundFileImpl::FreeClient(Integer C) {
  const std::lock_guard<std::recursive_mutex> guard(Lock);
  if (C > 0 && std::size_t(C) < Clients.size()) Clients[std::size_t(C)] = TClient{};
  for (std::size_t i = 1; i < Clients.size(); ++i)
    if (Clients[i].Readers >= 0) return false;
  return true;
}

// ---- Opening, refreshing, closing ----------------------------------------------------------------

void TqzCompoundFileImpl::Open() {
  const Cardinal mode = (ReadOnly ? fmOpenRead : fmOpenReadWrite) | (Exclusive ? fmShareExclusive : fmShareDenyNone);
  Handle = ::FileOpen(FileName, mode);
  if (Handle < 0) throw EInOutError("Cannot open file " + FileName + ".", Integer(::GetLastError()));
  try {
    if (!TakeReadLock()) throw EInOutError("Cannot lock file " + FileName + ".", errInUse);
    FileLock = 1;
    // The head is checked apart from LoadTable so that a foreign file or a newer version gets its
    // own message instead of being called damaged.
    Byte head[kHeaderSize];
    if (::FileReadAt(Handle, head, kHeaderSize, 0) != kHeaderSize || LeGetInteger(head + hMagic) != kMagic)
      throw EInOutError("File " + FileName + " is not a valid Orlenza Compound file.", errOther);
    if (LeGetInteger(head + hVersion) > kVersion)
      throw EInOutError("Do not support Orlenza Compound file version " + std::to_string(LeGetInteger(head + hVersion)) +
                            " (" + FileName + ").",
                        errOther);
    try {
      Refresh(true);
    } catch (const EqzCompoundFileError& e) {
      // Callers of Open thus meet one exception type for every way the container can refuse to
      // open.
      throw EInOutError(e.Message, errOther);
    }
    GiveReadLock();
    FileLock = 0;
    // Last, because from here on another thread works on the members; a failure before this point
    // has no thread to stop.
    StartThread();
  } catch (...) {
    if (FileLock != 0) GiveReadLock();
    FileLock = 0;
    ::FileClose(Handle);
    // The destructor calls Close, which does nothing for a negative handle, so the file is not
    // closed twice.
    Handle = -1;
    throw;
  }
}

void TqzCompoundFileImpl::Close() {
  if (Handle < 0) return;
  // Before the mutex is taken: the thread's tick needs it, and joining the thread while holding it
  // would wait for ever.
  StopThread();
  {
    const std::lock_guard<std::recursive_mutex> guard(Lock);
    try {
      if (FileLock == 2) Flush();
    } catch (const EqzCompoundFileError& e) {
      ThreadError = e.Message;
    }
    if (FileLock == 2) GiveWriteLock();
    if (FileLock == 1) GiveReadLock();
    FileLock = 0;
    Objects.clear();
    ::FileClose(Handle);
    Handle = -1;
  }
}

void TqzCompoundFileImpl::LoadTable() {
  std::vector<Byte> page(kPageSize);
  if (::FileReadAt(Handle, page.data(), kPageSize, 0) != kPageSize) Damaged(FileName);
  if (LeGetInteger(page.data() + hMagic) != kMagic) Damaged(FileName);
  // The lock bytes and what follows them up to the table are never taken from the disk.
  std::fill(page.begin() + kLockFrom, page.begin() + kTableStart, Byte(0));
  const Integer count = LeGetInteger(page.data() + hPageCount);
  const Int64 physical = ::FileSize64(Handle);
  // Two pages is the least a container has: page 0 for the table and page 1 for the root. A file
  // longer than its page count is accepted, since Flush cuts it as the last step; a shorter one is
  // damaged.
  if (count < 2 || count > kMaxPageCount || physical < Int64(count) * kPageSize) Damaged(FileName);
  const Integer rootSize = LeGetInteger(page.data() + hRootSize);
  const Integer freeHead = LeGetInteger(page.data() + hFreeHead);
  if (rootSize < 0 || freeHead >= count) Damaged(FileName);
  // With 2 pages this is 1032 bytes in one table page; with 2000 pages 9024 bytes in two.
  const std::size_t bytes = kTableStart + std::size_t(count) * 4;
  const std::size_t pages = (bytes + kPageSize - 1) / kPageSize;
  std::vector<Byte> table(pages * kPageSize);
  std::copy(page.begin(), page.end(), table.begin());
  // The table describes its own pages too. Reading starts at page 0 and finds each further table
  // page through entries already read, so the loop loads and follows the chain in one go.
  std::vector<Integer> chain{0};
  while (chain.size() < pages) {
    const Integer last = chain.back();
    const std::size_t at = kTableStart + std::size_t(last) * 4;
    // A link must lie in a part of the table read already; a page of the table appears once.
    if (at + 4 > chain.size() * kPageSize) Damaged(FileName);
    const Integer next = LeGetInteger(table.data() + at);
    // Pages 0 and 1 are the start of the table and the root directory, so no link of the table's
    // chain may lead to them.
    if (next <= 1 || next >= count || std::find(chain.begin(), chain.end(), next) != chain.end()) Damaged(FileName);
    if (::FileReadAt(Handle, table.data() + chain.size() * kPageSize, kPageSize, Int64(next) * kPageSize) != kPageSize)
      Damaged(FileName);
    chain.push_back(next);
  }
  table.resize(bytes);
  // Everything was built in locals up to here, so damage found on the way leaves the old table
  // whole. The counter is read after the move because Header looks into Table.
  Table = std::move(table);
  CounterOnDisk = Header(hCounter);
  TableChain = std::move(chain);
  TableDirty.assign(pages, false);
  Root.FirstPage = 1;
  Root.Size = rootSize;
  Root.IsDirectory = true;
  Root.ChainKnown = false;
  Root.ClearCache();
  Loaded = true;
}

void TqzCompoundFileImpl::InvalidateAll() {
  for (std::size_t i = 0; i < Objects.size();) {
    TqzVirtualFile* f = Objects[i].get();
    // Closed files can go, as no handle points to them. Directories and open files keep their
    // objects, whose addresses are in use, and only forget what they read; the next use loads it
    // by the entry index. The index i stays put after an erase, as the next object has moved into
    // its place.
    if (f->RefCount == 0 && !f->IsDirectory) {
      Objects.erase(Objects.begin() + std::ptrdiff_t(i));
      continue;
    }
    f->ClearCache();
    f->ChainKnown = false;
    f->EntryKnown = false;
    ++i;
  }
}

// Four bytes from the disk decide whether the whole cache still holds: with 7 in memory and 7 in
// the file nothing is read again, with 8 in the file everything is. It must run under a file lock,
// or the counter could step right after the comparison.
void TqzCompoundFileImpl::Refresh(bool Force) {
  Byte b[4];
  if (::FileReadAt(Handle, b, 4, hCounter) != 4) Damaged(FileName);
  if (!Force && Loaded && LeGetInteger(b) == Header(hCounter)) return;
  // Cleared first, so that a load that throws makes the next refresh read again even if the
  // counters agree.
  Loaded = false;
  InvalidateAll();
  LoadTable();
}

// ---- Pages and chains ----------------------------------------------------------------------------

bool TqzCompoundFileImpl::IsSystemPage(Integer Page) {
  if (std::find(TableChain.begin(), TableChain.end(), Page) != TableChain.end()) return true;
  // ChainOf skips this test for the root itself, otherwise the two would call each other without
  // end.
  const std::vector<Integer>& root = ChainOf(Root);
  return std::find(root.begin(), root.end(), Page) != root.end();
}

const std::vector<Integer>& TqzCompoundFileImpl::ChainOf(TqzVirtualFile& F) {
  if (F.ChainKnown) return F.Chain;
  LoadEntry(F);
  std::vector<Integer> chain;
  const bool system = &F == &Root;
  Integer p = F.FirstPage;
  const Integer count = PageCount();
  while (p != -1) {
    CheckPage(p);
    // Longer than the container: a loop.
    if (Integer(chain.size()) >= count) Damaged(FileName);
    // A file's chain that enters the page table or the root directory would let a write to the
    // file destroy them.
    if (p == 0 || (!system && IsSystemPage(p))) Damaged(FileName);
    chain.push_back(p);
    p = Next(p);
    if (p < -1) Damaged(FileName);
  }
  // A size of 8193 needs two pages. More pages than that are allowed, because Flush may have
  // written a longer chain before the directory with the new size; fewer are damage.
  const Int64 need = (F.Size + kPageSize - 1) / kPageSize;
  if (Int64(chain.size()) < need) Damaged(FileName);
  F.Chain = std::move(chain);
  F.ChainKnown = true;
  return F.Chain;
}

Integer TqzCompoundFileImpl::AllocatePage() {
  Integer p = Header(hFreeHead);
  // Free pages are used first, from the head of the list; the container grows only when the list
  // is empty.
  if (p >= 0) {
    CheckPage(p);
    // A free list that leads into the container's own pages is damage, not a page to hand out.
    if (p <= 1 || IsSystemPage(p)) Damaged(FileName);
    const Integer next = Next(p);
    SetHeader(hFreeHead, next < 0 ? -1 : next);
  } else {
    p = PageCount();
    SetPageCount(p + 1);
    // The page table grows with the pages it describes; it takes pages of its own as it needs them.
    while (TableChain.size() * kPageSize < Table.size()) {
      // With 1792 pages the table fills its first page exactly. Taking page 1792 brings it to 8196
      // bytes, so page 1793 becomes the second table page and is linked behind page 0. The loop
      // tests again because that page needs an entry too.
      const Integer t = PageCount();
      SetPageCount(t + 1);
      SetNext(t, -1);
      SetNext(TableChain.back(), t);
      TableChain.push_back(t);
      NewPages.insert(t);
      TableDirty.resize(std::max(TableDirty.size(), TableChain.size()), true);
      TableDirty[TableChain.size() - 1] = true;
    }
  }
  SetNext(p, -1);
  // Remembered until the flush, which writes new pages before anything on disk leads to them.
  NewPages.insert(p);
  return p;
}

// Pages at the end of the container that are free leave it: the free list loses them, the page
// count drops; the file itself is cut at the next flush, after the page table says so.
void TqzCompoundFileImpl::TrimFreeEnd() {
  // With 10 pages and the free list 9, 4, 8, the end drops to n = 8 and the list keeps only 4.
  // Pages 0 and 1 are never cut.
  const Integer count = PageCount();
  std::vector<Integer> freeList;
  std::vector<bool> isFree(std::size_t(count), false);
  for (Integer p = Header(hFreeHead); p >= 0; p = Next(p)) {
    CheckPage(p);
    // A page met twice means the list loops; without the test the walk would not end.
    if (isFree[std::size_t(p)]) Damaged(FileName);
    isFree[std::size_t(p)] = true;
    freeList.push_back(p);
  }
  Integer n = count;
  while (n > 2 && isFree[std::size_t(n - 1)]) --n;
  if (n == count) return;
  std::vector<Integer> kept;
  for (Integer p : freeList)
    if (p < n) kept.push_back(p);
  // The entries are changed before SetPageCount, which cuts the table and takes the places of the
  // pages from n on with it.
  for (Integer p = n; p < count; ++p) SetNext(p, kTaken);
  for (std::size_t i = 0; i < kept.size(); ++i) SetNext(kept[i], i + 1 < kept.size() ? kept[i + 1] : -1);
  SetHeader(hFreeHead, kept.empty() ? -1 : kept.front());
  SetPageCount(n);
}

void TqzCompoundFileImpl::LoadEntry(TqzVirtualFile& F) {
  if (F.EntryKnown || F.Parent == nullptr) return;
  TqzVirtualFile& dir = *F.Parent;
  // SizeOf loads the parent's entry first if needed, so the recursion climbs to the root, which
  // has no entry and ends it.
  if (F.EntryIndex < 0 || Int64(F.EntryIndex + 1) * kEntrySize > SizeOf(dir)) Damaged(FileName);
  Byte e[kEntrySize];
  if (Read(dir, Int64(F.EntryIndex) * kEntrySize, e, kEntrySize) != kEntrySize) Damaged(FileName);
  const Integer first = LeGetInteger(e + eFirstPage);
  const Int64 size = LeGetInt64(e + eSize);
  // An empty name marks a free slot, so an object that points to one no longer has a file behind
  // it.
  if (e[0] == 0 || size < 0 || size > Int64(PageCount()) * kPageSize) Damaged(FileName);
  if (first != -1) CheckPage(first);
  if (first == -1 && size != 0) Damaged(FileName);
  F.FirstPage = first;
  F.Size = size;
  F.IsDirectory = (e[eAttr] & 1) != 0;
  F.EntryKnown = true;
  F.ChainKnown = false;
}

// Must follow every change of Size or FirstPage, since the entry is what later loads read. The
// entry is read first to keep name, attribute and creation time. Writing it back stays inside the
// parent's present size, so the update does not go on up the tree.
void TqzCompoundFileImpl::UpdateEntry(TqzVirtualFile& F) {
  // The root directory has no entry of its own: its size is kept in the header and its first page
  // is fixed.
  if (&F == &Root) {
    SetHeader(hRootSize, Integer(F.Size));
    return;
  }
  if (F.Parent == nullptr) return;
  Byte e[kEntrySize];
  const Int64 at = Int64(F.EntryIndex) * kEntrySize;
  if (Read(*F.Parent, at, e, kEntrySize) != kEntrySize) Damaged(FileName);
  LePutInt64(e + eSize, F.Size);
  LePutDouble(e + eModified, Clock().Now());
  LePutInteger(e + eFirstPage, F.FirstPage);
  Write(*F.Parent, at, e, kEntrySize);
}

Int64 TqzCompoundFileImpl::SizeOf(TqzVirtualFile& F) {
  LoadEntry(F);
  return F.Size;
}

// Pages stay cached until the file's object is invalidated or dropped. The reference outlives
// further insertions because each page is allocated on its own.
TPage& TqzCompoundFileImpl::PageOf(TqzVirtualFile& F, Integer Index) {
  auto it = F.Cache.find(Index);
  if (it != F.Cache.end()) return *it->second;
  const std::vector<Integer>& chain = ChainOf(F);
  if (Index < 0 || std::size_t(Index) >= chain.size()) Damaged(FileName);
  auto page = std::make_unique<TPage>();
  if (::FileReadAt(Handle, page->Data.data(), kPageSize, Int64(chain[std::size_t(Index)]) * kPageSize) != kPageSize)
    Damaged(FileName);
  TPage& ref = *page;
  F.Cache.emplace(Index, std::move(page));
  return ref;
}

void TqzCompoundFileImpl::AppendPage(TqzVirtualFile& F) {
  // Loads the chain, which is changed directly below. The caller has to write the entry
  // afterwards, as the first page may have changed.
  ChainOf(F);
  const Integer p = AllocatePage();
  if (F.Chain.empty())
    F.FirstPage = p;
  else
    SetNext(F.Chain.back(), p);
  F.Chain.push_back(p);
  // The page starts as zeros and is not read from the disk, so what a reused page held for an
  // earlier file does not show up in this one.
  auto page = std::make_unique<TPage>();
  F.MarkDirty(Integer(F.Chain.size() - 1), *page);
  F.Cache[Integer(F.Chain.size() - 1)] = std::move(page);
}

Integer TqzCompoundFileImpl::Read(TqzVirtualFile& F, Int64 Position, void* Buffer, Integer Count) {
  const Int64 size = SizeOf(F);
  if (Position < 0 || Count <= 0 || Position >= size) return 0;
  const Integer n = Integer(std::min<Int64>(Count, size - Position));
  Byte* out = static_cast<Byte*>(Buffer);
  Integer done = 0;
  // Reading 500 bytes from 8000 takes 192 from page 0 and 308 from page 1. A request past the end
  // is cut to the file's size, and one that starts there gives 0.
  while (done < n) {
    const Int64 pos = Position + done;
    const Integer off = Integer(pos % kPageSize);
    const Integer part = std::min(n - done, kPageSize - off);
    const TPage& page = PageOf(F, Integer(pos / kPageSize));
    std::memcpy(out + done, page.Data.data() + off, std::size_t(part));
    done += part;
  }
  return n;
}

void TqzCompoundFileImpl::Write(TqzVirtualFile& F, Int64 Position, const void* Buffer, Integer Count) {
  const Int64 size = SizeOf(F);
  // A start behind the end is ignored, so writing leaves no gap; a start exactly at the end
  // appends.
  if (Position < 0 || Position > size || Count <= 0) return;
  const Int64 end = Position + Count;
  const Integer oldFirst = F.FirstPage;
  while (Int64(ChainOf(F).size()) * kPageSize < end) AppendPage(F);
  const Byte* in = static_cast<const Byte*>(Buffer);
  Integer done = 0;
  while (done < Count) {
    const Int64 pos = Position + done;
    const Integer off = Integer(pos % kPageSize);
    const Integer part = std::min(Count - done, kPageSize - off);
    TPage& page = PageOf(F, Integer(pos / kPageSize));
    std::memcpy(page.Data.data() + off, in + done, std::size_t(part));
    F.MarkDirty(Integer(pos / kPageSize), page);
    done += part;
  }
  // Only growth reaches the directory: appending 500 bytes at 8000 sets the size to 8500, while
  // overwriting existing bytes leaves the entry and its time alone.
  if (end > size) {
    F.Size = end;
    UpdateEntry(F);
  } else if (oldFirst != F.FirstPage) {
    UpdateEntry(F);
  }
}

void TqzCompoundFileImpl::Resize(TqzVirtualFile& F, Int64 N) {
  if (N < 0) return;
  const Int64 size = SizeOf(F);
  const Integer oldFirst = F.FirstPage;
  const std::size_t need = std::size_t((N + kPageSize - 1) / kPageSize);
  ChainOf(F);
  bool freed = false;
  while (F.Chain.size() > need) {
    const Integer last = F.Chain.back();
    F.Chain.pop_back();
    if (F.Chain.empty())
      F.FirstPage = -1;
    else
      SetNext(F.Chain.back(), -1);
    // The page goes to the front of the free list: its link takes the old head before the head is
    // set to it. In the other order the rest of the list would be lost.
    SetNext(last, Header(hFreeHead));
    SetHeader(hFreeHead, last);
    PagesFreed = true;
    // After the pop, the chain's length is the index the removed page had. Its dirty mark goes
    // too, or FlushFile would find an index beyond the chain.
    F.Cache.erase(Integer(F.Chain.size()));
    F.DirtyPages.erase(Integer(F.Chain.size()));
    freed = true;
  }
  while (F.Chain.size() < need) AppendPage(F);
  // Bytes beyond the new end of the last page read as zeros when the file grows again.
  if (N < size && N % kPageSize != 0) {
    // Cutting to 10000 bytes clears page 1 from byte 1808 on.
    TPage& page = PageOf(F, Integer(N / kPageSize));
    std::fill(page.Data.begin() + (N % kPageSize), page.Data.end(), Byte(0));
    F.MarkDirty(Integer(N / kPageSize), page);
  }
  F.Size = N;
  // Once after the loop, as it walks the whole free list.
  if (freed) TrimFreeEnd();
  if (N != size || F.FirstPage != oldFirst) UpdateEntry(F);
}

void TqzCompoundFileImpl::WritePage(Integer Page, const Byte* Data) {
  if (Page < 0 || Page >= PageCount() || ::FileWriteAt(Handle, Data, kPageSize, Int64(Page) * kPageSize) != kPageSize)
    throw EqzCompoundFileError("Fatal compound file error: Cannot commit page");
  NoteFileChange();
}

void TqzCompoundFileImpl::FlushFile(TqzVirtualFile& F, bool OnlyNew) {
  // Pages in file order: a file grown by several pages is written front to back.
  for (auto d = F.DirtyPages.begin(); d != F.DirtyPages.end();) {
    const Integer index = *d;
    auto it = F.Cache.find(index);
    if (it != F.Cache.end() && it->second->Dirty) {
      // Pages are found through the chain as it is now; a marked index beyond it has no place on
      // disk.
      if (std::size_t(index) >= F.Chain.size()) Damaged(FileName);
      const Integer page = F.Chain[std::size_t(index)];
      if (OnlyNew && NewPages.count(page) == 0) {
        ++d;
        continue;
      }
      WritePage(page, it->second->Data.data());
      // Cleared page by page, so a flush that fails half-way goes on with the pages still
      // unwritten when it is tried again.
      it->second->Dirty = false;
    }
    d = F.DirtyPages.erase(d);
  }
}

// The order keeps what is on disk readable at every step: first the pages taken since the last
// flush (nothing on disk refers to them yet), then, when pages were taken, the page table (a chain
// longer than its file's size is fine), then the other file pages, then the directories that give
// the new sizes. When pages were given back, the page table that frees them comes last, after the
// directories that no longer use them.
void TqzCompoundFileImpl::Flush() {
  // Without the write lock another process may be reading, so nothing is written.
  if (Handle < 0 || FileLock != 2) return;
  const bool freed = PagesFreed;
  // The raised change counter goes first: another process that cached pages must not miss a
  // change because this one was killed before its page table was written.
  if (Header(hCounter) != CounterOnDisk) {
    Byte b[4];
    LePutInteger(b, Header(hCounter));
    if (::FileWriteAt(Handle, b, 4, hCounter) != 4)
      throw EqzCompoundFileError("Fatal compound file error: Cannot commit page");
    NoteFileChange();
    CounterOnDisk = Header(hCounter);
  }
  for (auto& f : Objects) FlushFile(*f, true);
  FlushFile(Root, true);
  if (!freed) FlushTable(true);
  for (auto& f : Objects)
    if (!f->IsDirectory) FlushFile(*f);
  for (auto& f : Objects)
    if (f->IsDirectory) FlushFile(*f);
  FlushFile(Root);
  if (freed) FlushTable(false);
  PagesFreed = false;
  NewPages.clear();
  // The cut comes after the page table with the lower count is on disk; the other way round, a
  // process killed in between would leave a file shorter than its page count, which LoadTable
  // refuses.
  const Int64 want = Int64(PageCount()) * kPageSize;
  if (::FileSize64(Handle) != want) {
    if (!::SetFileEnd(Handle, want)) throw EqzCompoundFileError("Fatal compound file error: Cannot commit page");
    NoteFileChange();
  }
  // Closed files leave the list now that their pages are out; directories stay (open files below
  // them point to them).
  std::vector<std::unique_ptr<TqzVirtualFile>> keep;
  for (auto& f : Objects)
    if (f->RefCount > 0 || f->IsDirectory) keep.push_back(std::move(f));
  Objects = std::move(keep);
}

// The page table's own new pages come first (nothing points to them yet). Then, when pages were
// taken, the header page (page count, free head) before the other table pages: killed in between,
// a page taken from the free list is in no chain and on no list, lost but never handed out twice.
// When pages were given back the header page comes last, for the same reason.
void TqzCompoundFileImpl::FlushTable(bool HeaderFirst) {
  // With table pages 0 and 1793, the second one new, the order is 1793, then 0. If 1793 is old,
  // pages taken give 0, then 1793, and pages freed give 1793, then 0.
  std::vector<std::size_t> order;
  for (std::size_t i = 1; i < TableChain.size(); ++i)
    if (TableDirty[i] && NewPages.count(TableChain[i]) != 0) order.push_back(i);
  if (HeaderFirst) order.push_back(0);
  for (std::size_t i = 1; i < TableChain.size(); ++i)
    if (NewPages.count(TableChain[i]) == 0) order.push_back(i);
  if (!HeaderFirst) order.push_back(0);
  std::array<Byte, kPageSize> buf;
  for (const std::size_t i : order) {
    if (!TableDirty[i]) continue;
    // The last table page is seldom full; what follows the end of the table is written as zeros.
    buf.fill(0);
    const std::size_t from = i * kPageSize;
    if (from < Table.size())
      std::copy(Table.begin() + std::ptrdiff_t(from),
                Table.begin() + std::ptrdiff_t(std::min(Table.size(), from + kPageSize)), buf.begin());
    WritePage(TableChain[i], buf.data());
    TableDirty[i] = false;
  }
}

void TqzCompoundFileImpl::DiscardChanges() {
  for (auto& f : Objects) {
    f->ClearCache();
    f->ChainKnown = false;
    if (f->Parent != nullptr) f->EntryKnown = false;
  }
  PagesFreed = false;
  NewPages.clear();
  try {
    LoadTable();
  } catch (const EqzCompoundFileError&) {
    Loaded = false;  // read again at the next access
  }
}

void TqzCompoundFileImpl::DropObject(TqzVirtualFile* F) {
  if (F == nullptr || F->RefCount > 0) return;
  // Inside a write access Examine leaves the flush to EndWrite; otherwise it may flush at once and
  // delete the object, so F must not be used after this call.
  if (F->HasDirtyPages()) {
    // Its pages are written with the next flush, which also drops it.
    Examine();
    return;
  }
  for (std::size_t i = 0; i < Objects.size(); ++i) {
    if (Objects[i].get() == F) {
      Objects.erase(Objects.begin() + std::ptrdiff_t(i));
      return;
    }
  }
}

void TqzCompoundFileImpl::Examine() {
  const std::lock_guard<std::recursive_mutex> guard(Lock);
  if (Handle < 0) return;
  // Also the second chance for a flush that failed in EndWrite, whose changes are still in the
  // cache.
  if (FileLock == 2 && !AnyWriter()) {
    try {
      Flush();
    } catch (const EqzCompoundFileError& e) {
      // The lock stays: nobody may read a container half written. The next tick tries again.
      ThreadError = e.Message;
      return;
    }
    GiveWriteLock();
    FileLock = 0;
    if (AnyReader()) {
      if (TakeReadLock()) {
        FileLock = 1;
        try {
          // Between giving up the write lock and getting a read byte another process may have
          // written, so the counter is compared again.
          Refresh(false);
        } catch (const EqzCompoundFileError& e) {
          ThreadError = e.Message;
        }
      } else {
        // Recorded, and the reader takes a read lock anew at its next access.
        ThreadError = "Could not downgrade compound file locking";
      }
    }
  }
  if (FileLock == 1 && !AnyReader() && !AnyWriter()) {
    GiveReadLock();
    FileLock = 0;
  }
}

// ---- The thread ----------------------------------------------------------------------------------

void TqzCompoundFileImpl::StartThread() {
  StopRequested = false;
  Thread = std::thread([this] {
    std::unique_lock<std::mutex> wait(StopMutex);
    for (;;) {
      StopSignal.wait_for(wait, std::chrono::milliseconds(50), [this] { return StopRequested; });
      if (StopRequested) return;
      // StopMutex is not held during the tick, so StopThread can set its request while a slow
      // flush runs; the loop sees it before it waits again.
      wait.unlock();
      // The thread outlives any failure of one tick: it is recorded, and the next tick tries again.
      try {
        Examine();
      } catch (const std::exception& e) {
        const std::lock_guard<std::recursive_mutex> guard(Lock);
        ThreadError = e.what();
      }
      wait.lock();
    }
  });
}

void TqzCompoundFileImpl::StopThread() {
  if (!Thread.joinable()) return;
  {
    // Set under the mutex the thread waits with, so the request cannot fall between its test and
    // its sleep and go unnoticed.
    const std::lock_guard<std::mutex> guard(StopMutex);
    StopRequested = true;
  }
  StopSignal.notify_all();
  Thread.join();
}

// ---- Directories ---------------------------------------------------------------------------------

std::string TqzCompoundFileImpl::EntryName(TqzVirtualFile& Dir, Integer Index) {
  char name[kNameSize];
  if (Read(Dir, Int64(Index) * kEntrySize, name, kNameSize) != kNameSize) Damaged(FileName);
  // An empty result means a free slot; FindEntry and AddEntry both rely on that.
  return std::string(name, strnlen(name, kMaxName));
}

Byte TqzCompoundFileImpl::EntryAttr(TqzVirtualFile& Dir, Integer Index) {
  Byte a = 0;
  if (Read(Dir, Int64(Index) * kEntrySize + eAttr, &a, 1) != 1) Damaged(FileName);
  return a;
}

double TqzCompoundFileImpl::EntryModified(TqzVirtualFile& Dir, Integer Index) {
  Byte b[8];
  if (Read(Dir, Int64(Index) * kEntrySize + eModified, b, 8) != 8) Damaged(FileName);
  return LeGetDouble(b);
}

Int64 TqzCompoundFileImpl::EntrySize(TqzVirtualFile& Dir, Integer Index) {
  Byte b[8];
  if (Read(Dir, Int64(Index) * kEntrySize + eSize, b, 8) != 8) Damaged(FileName);
  return LeGetInt64(b);
}

Integer TqzCompoundFileImpl::FindEntry(TqzVirtualFile& Dir, const std::string& Name, Integer From, bool Pattern) {
  const Integer count = Integer(SizeOf(Dir) / kEntrySize);
  // Only a leading star is a wildcard, and it matches every used entry; any other name is compared
  // as it stands, without regard to case.
  const bool all = Pattern && !Name.empty() && Name[0] == '*';
  for (Integer i = std::max(From, 0); i < count; ++i) {
    const std::string n = EntryName(Dir, i);
    if (n.empty()) continue;
    if (all || AnsiSameText(n, Name)) return i;
  }
  return -1;
}

TqzVirtualFile* TqzCompoundFileImpl::ObjectFor(TqzVirtualFile& Dir, Integer Index) {
  // One object per slot lets all handles share one chain and one cache. A second object for the
  // same file would miss the changes made through the first.
  for (auto& f : Objects)
    if (f->Parent == &Dir && f->EntryIndex == Index) return f.get();
  auto f = std::make_unique<TqzVirtualFile>();
  f->Parent = &Dir;
  f->EntryIndex = Index;
  f->EntryKnown = false;
  // Loaded before it joins the list, so a damaged entry leaves no object behind.
  LoadEntry(*f);
  Objects.push_back(std::move(f));
  return Objects.back().get();
}

TqzVirtualFile* TqzCompoundFileImpl::FindDirectory(const std::vector<std::string>& Parts, std::size_t Count) {
  // With Count 0 this is the root itself, which is how files at the top level find their
  // directory.
  TqzVirtualFile* dir = &Root;
  for (std::size_t i = 0; i < Count; ++i) {
    const Integer e = FindEntry(*dir, Parts[i], 0, false);
    if (e < 0) return nullptr;
    TqzVirtualFile* sub = ObjectFor(*dir, e);
    if (!sub->IsDirectory) return nullptr;
    dir = sub;
  }
  return dir;
}

TqzVirtualFile* TqzCompoundFileImpl::FindFile(const std::string& Path, Integer& Error) {
  const std::vector<std::string> parts = SplitPath(Path);
  if (parts.empty()) {
    Error = errNotFound;
    return nullptr;
  }
  // The directory is looked up apart from the last part so that the caller can tell a missing path
  // from a missing file. The last part may turn out to be a directory; callers test for that.
  TqzVirtualFile* dir = FindDirectory(parts, parts.size() - 1);
  if (dir == nullptr) {
    Error = errPathNotFound;
    return nullptr;
  }
  const Integer e = FindEntry(*dir, parts.back(), 0, false);
  if (e < 0) {
    Error = errNotFound;
    return nullptr;
  }
  return ObjectFor(*dir, e);
}

Integer TqzCompoundFileImpl::AddEntry(TqzVirtualFile& Dir, const std::string& Name, Byte Attr) {
  const Integer count = Integer(SizeOf(Dir) / kEntrySize);
  // Without a free slot the index stays at count, the first place behind the directory's end, and
  // Write makes the directory grow. Duplicate names are not tested here; the callers do that
  // first.
  Integer index = count;
  for (Integer i = 0; i < count; ++i) {
    if (EntryName(Dir, i).empty()) {
      index = i;
      break;
    }
  }
  Byte e[kEntrySize] = {};
  std::memcpy(e, Name.data(), std::min<std::size_t>(Name.size(), kMaxName));
  e[eAttr] = Attr;
  const double now = Clock().Now();
  LePutInt64(e + eSize, 0);
  LePutDouble(e + eCreated, now);
  LePutDouble(e + eModified, now);
  // A new entry owns no page; the first write or resize gives it one.
  LePutInteger(e + eFirstPage, -1);
  Write(Dir, Int64(index) * kEntrySize, e, kEntrySize);
  return index;
}

void TqzCompoundFileImpl::FreeEntry(TqzVirtualFile& Dir, Integer Index) {
  // The zeroed name makes the slot free for AddEntry. The pages must have been given back before,
  // because the entry was the only way to them. The directory does not shrink, so other indexes
  // hold.
  Byte e[kEntrySize] = {};
  LePutInteger(e + eFirstPage, kTaken);
  Write(Dir, Int64(Index) * kEntrySize, e, kEntrySize);
}

void TqzCompoundFileImpl::RenameEntry(TqzVirtualFile& Dir, Integer Index, const std::string& Name) {
  char name[kNameSize] = {};
  std::memcpy(name, Name.data(), std::min<std::size_t>(Name.size(), kMaxName));
  // Writes the whole name field, so nothing of a longer old name remains behind the new one.
  Write(Dir, Int64(Index) * kEntrySize, name, kNameSize);
}

bool TqzCompoundFileImpl::DirectoryIsEmpty(TqzVirtualFile& Dir) { return FindEntry(Dir, "*", 0, true) < 0; }

// ---- The process-wide list of open containers ----------------------------------------------------

namespace {
// Guards the list and the RefCount of the containers. Connect and Disconnect hold it across
// opening and closing, so nobody can pick up a container that is just being closed.
std::mutex gImplsMutex;
std::vector<std::shared_ptr<TqzCompoundFileImpl>>& OpenImpls() {
  static std::vector<std::shared_ptr<TqzCompoundFileImpl>> list;
  return list;
}
}  // namespace

// ---- The interface -------------------------------------------------------------------------------

TqzCompoundFileIntf::TqzCompoundFileIntf(const std::string& FileName) : FFileName(FileName) {}

TqzCompoundFileIntf::~TqzCompoundFileIntf() { Disconnect(); }

std::string TqzCompoundFileIntf::ThreadError() const {
  if (!FImpl) return "";
  // The thread may be setting the text at this moment, so it is copied under the mutex.
  const std::lock_guard<std::recursive_mutex> guard(FImpl->Lock);
  return FImpl->ThreadError;
}

void TqzCompoundFileIntf::GetBaseDir(std::string& Dir) { Dir = "\\"; }

void TqzCompoundFileIntf::SetLastError(Integer Code) { FLastError = Code; }

Integer TqzCompoundFileIntf::GetLastError() {
  const Integer e = FLastError;
  // Asking clears the code: a second call without a new failure gives 0.
  FLastError = 0;
  return e;
}

void TqzCompoundFileIntf::Connect() {
  FLastError = 0;
  if (FImpl) return;
  // The resolved path is the key, so two spellings of one file meet in the same container object.
  const std::string key = ::ResolveFileName(FFileName);
  if (key.empty()) throw EInOutError("Cannot open file " + FFileName + ".", errNotFound);
  const std::lock_guard<std::mutex> guard(gImplsMutex);
  std::shared_ptr<TqzCompoundFileImpl> impl;
  if (Shared) {
    for (auto& i : OpenImpls())
      if (i->Key == key) impl = i;
  }
  if (!impl) {
    impl = std::make_shared<TqzCompoundFileImpl>(FFileName, ReadOnly, Exclusive);
    impl->Key = key;
    // Opened before it enters the list: if it throws, no half-opened container can be found by
    // others.
    impl->Open();
    if (Shared) OpenImpls().push_back(impl);
  }
  FClient = impl->NewClient();
  ++impl->RefCount;
  FImpl = impl;
}

void TqzCompoundFileIntf::Disconnect() {
  if (!FImpl) return;
  // Handles first, while the client and the container still exist: closing one may write pages.
  for (Integer h = Integer(FHandles.size()) - 1; h >= 0; --h)
    if (FHandles[std::size_t(h)] != nullptr) FileClose(h + 32);
  FHandles.clear();
  const std::lock_guard<std::mutex> guard(gImplsMutex);
  --FImpl->RefCount;
  // FreeClient stands on the left so that it runs in any case. The container closes with its last
  // client; for one that is not shared, the erase simply finds nothing.
  if (FImpl->FreeClient(FClient) || FImpl->RefCount == 0) {
    auto& list = OpenImpls();
    list.erase(std::remove(list.begin(), list.end(), FImpl), list.end());
    FImpl->Close();
  }
  FImpl.reset();
  FClient = 0;
}

void TqzCompoundFileIntf::OpenTest() {
  if (!FImpl || FImpl->Handle < 0) throw EInOutError("Compound file \"" + FFileName + "\" not open.", 6);
}

void TqzCompoundFileIntf::WriteTest() {
  OpenTest();
  // Both are tested because a shared container may have been opened read-only by another
  // interface.
  if (ReadOnly || FImpl->ReadOnly)
    throw EInOutError("Compound file \"" + FFileName + "\" not open for writing.", 5);
}

TqzVirtualFile* TqzCompoundFileIntf::FileOf(Integer Handle) {
  // Handles start at 32, so handle 32 is slot 0. The slots belong to this interface, and a handle
  // of another one means nothing here.
  const Integer i = Handle - 32;
  if (i < 0 || i >= Integer(FHandles.size()) || FHandles[std::size_t(i)] == nullptr) {
    FLastError = errInvalidHandle;
    return nullptr;
  }
  return FHandles[std::size_t(i)];
}

Integer TqzCompoundFileIntf::AddHandle(TqzVirtualFile* F) {
  ++F->RefCount;
  for (std::size_t i = 0; i < FHandles.size(); ++i) {
    if (FHandles[i] == nullptr) {
      FHandles[i] = F;
      return Integer(i) + 32;
    }
  }
  FHandles.push_back(F);
  // The size already counts the new slot: the third handle gives 3 + 31 = 34, which is slot 2.
  return Integer(FHandles.size()) + 31;
}

namespace {
// Runs Body inside the client's read or write access; a refused access answers 32, a damaged
// container ErrorCorrupt; both give Fail.
template <class TBody, class TResult>
TResult WithAccess(TqzCompoundFileImpl& Impl, Integer Client, bool Write, Integer& LastError, TResult Fail,
                   TBody Body) {
  try {
    if (!(Write ? Impl.BeginWrite(Client) : Impl.BeginRead(Client))) {
      LastError = errInUse;
      return Fail;
    }
  } catch (const EqzCompoundFileError&) {
    LastError = TqzCompoundFileIntf::ErrorCorrupt;
    return Fail;
  }
  TResult r = Fail;
  try {
    r = Body();
  } catch (const EqzCompoundFileError&) {
    LastError = TqzCompoundFileIntf::ErrorCorrupt;
    r = Fail;
    // Nothing of a write stopped half-way by damage may reach the file.
    if (Write) Impl.DiscardChanges();
  }
  if (Write) {
    // The result stands only when the changes reached the file, so a body that succeeded still
    // fails if the flush does.
    if (!Impl.EndWrite(Client)) {
      LastError = TqzCompoundFileIntf::ErrorCorrupt;
      r = Fail;
    }
  } else {
    Impl.EndRead(Client);
  }
  return r;
}
}  // namespace

Integer TqzCompoundFileIntf::FileCreate(const std::string& Name) {
  WriteTest();
  return WithAccess(*FImpl, FClient, true, FLastError, Integer(-1), [&]() -> Integer {
    const std::vector<std::string> parts = SplitPath(Name);
    if (parts.empty()) {
      FLastError = errAccess;
      return -1;
    }
    TqzVirtualFile* dir = FImpl->FindDirectory(parts, parts.size() - 1);
    if (dir == nullptr) {
      FLastError = errPathNotFound;
      return -1;
    }
    const Integer e = FImpl->FindEntry(*dir, parts.back(), 0, false);
    TqzVirtualFile* f;
    if (e >= 0) {
      f = FImpl->ObjectFor(*dir, e);
      if (f->IsDirectory) {
        FLastError = errAccess;
        return -1;
      }
      // Counts handles of every interface sharing the container, so a file in use elsewhere in the
      // process is not emptied.
      if (f->RefCount > 0) {
        FLastError = errInUse;
        return -1;
      }
      FImpl->Resize(*f, 0);
    } else {
      f = FImpl->ObjectFor(*dir, FImpl->AddEntry(*dir, parts.back(), 0));
    }
    return AddHandle(f);
  });
}

Integer TqzCompoundFileIntf::FileOpen(const std::string& Name, Integer /*Mode*/) {
  OpenTest();
  return WithAccess(*FImpl, FClient, false, FLastError, Integer(-1), [&]() -> Integer {
    Integer err = 0;
    TqzVirtualFile* f = FImpl->FindFile(Name, err);
    if (f == nullptr || f->IsDirectory) {
      // A directory cannot be opened as a file and answers like a missing name.
      FLastError = f == nullptr ? err : errNotFound;
      return -1;
    }
    return AddHandle(f);
  });
}

Integer TqzCompoundFileIntf::FileRead(Integer Handle, void* Buffer, Integer Count, Int64 Position) {
  OpenTest();
  TqzVirtualFile* f = FileOf(Handle);
  if (f == nullptr) return -1;
  if (Position < 0 || Count < 0) {
    FLastError = errParameter;
    return -1;
  }
  return WithAccess(*FImpl, FClient, false, FLastError, Integer(-1),
                    [&]() -> Integer { return FImpl->Read(*f, Position, Buffer, Count); });
}

Integer TqzCompoundFileIntf::FileWrite(Integer Handle, const void* Buffer, Integer Count, Int64 Position) {
  WriteTest();
  TqzVirtualFile* f = FileOf(Handle);
  if (f == nullptr) return -1;
  if (Position < 0 || Count < 0) {
    FLastError = errParameter;
    return -1;
  }
  return WithAccess(*FImpl, FClient, true, FLastError, Integer(-1), [&]() -> Integer {
    // Answers 0 bytes written instead of leaving a gap; a caller that wants one sets the size
    // first, which fills it with zeros.
    if (Position > FImpl->SizeOf(*f)) return 0;
    FImpl->Write(*f, Position, Buffer, Count);
    return Count;
  });
}

Int64 TqzCompoundFileIntf::FileSize(Integer Handle) {
  OpenTest();
  TqzVirtualFile* f = FileOf(Handle);
  if (f == nullptr) return -1;
  return WithAccess(*FImpl, FClient, false, FLastError, Int64(-1), [&]() -> Int64 { return FImpl->SizeOf(*f); });
}

bool TqzCompoundFileIntf::SetFileSize(Integer Handle, Int64 Size) {
  WriteTest();
  TqzVirtualFile* f = FileOf(Handle);
  if (f == nullptr) return false;
  if (Size < 0) {
    FLastError = errParameter;
    return false;
  }
  return WithAccess(*FImpl, FClient, true, FLastError, false, [&]() -> bool {
    FImpl->Resize(*f, Size);
    return true;
  });
}

bool TqzCompoundFileIntf::AtEnd(Integer Handle, Int64 Position) {
  OpenTest();
  TqzVirtualFile* f = FileOf(Handle);
  // A bad handle counts as the end, as does a refused access, so a loop reading until the end
  // stops.
  if (f == nullptr) return true;
  return WithAccess(*FImpl, FClient, false, FLastError, true,
                    [&]() -> bool { return Position >= FImpl->SizeOf(*f); });
}

void TqzCompoundFileIntf::FileClose(Integer Handle) {
  OpenTest();
  TqzVirtualFile* f = FileOf(Handle);
  if (f == nullptr) return;
  FHandles[std::size_t(Handle - 32)] = nullptr;
  const std::lock_guard<std::recursive_mutex> guard(FImpl->Lock);
  // The object goes with the last handle of any interface; pages not written yet are handled by
  // DropObject.
  if (--f->RefCount == 0) FImpl->DropObject(f);
}

Integer TqzCompoundFileIntf::LockRegion(Integer Handle, bool Exclusive, Int64, Int64) {
  if (FileOf(Handle) == nullptr) return -1;
  try {
    // The two region arguments are ignored: the lock is an access to the whole container and stays
    // open after the return. Other threads wait until UnlockRegion is called, from this same
    // thread and with the same Exclusive.
    if (Exclusive ? FImpl->BeginWrite(FClient) : FImpl->BeginRead(FClient)) return 0;
  } catch (const EqzCompoundFileError&) {
    FLastError = ErrorCorrupt;
    return -1;
  }
  FLastError = errInUse;
  return -1;
}

Integer TqzCompoundFileIntf::UnlockRegion(Integer Handle, bool Exclusive, Int64, Int64) {
  if (FileOf(Handle) == nullptr) return -1;
  if (!Exclusive) {
    FImpl->EndRead(FClient);
    return 0;
  }
  // Ending the last write access flushes, so an unlock can fail although the lock itself has
  // ended.
  if (FImpl->EndWrite(FClient)) return 0;
  FLastError = ErrorCorrupt;
  return -1;
}

bool TqzCompoundFileIntf::CreateDir(const std::string& Name) {
  WriteTest();
  return WithAccess(*FImpl, FClient, true, FLastError, false, [&]() -> bool {
    const std::vector<std::string> parts = SplitPath(Name);
    if (parts.empty()) {
      FLastError = errExists;
      return false;
    }
    TqzVirtualFile* dir = FImpl->FindDirectory(parts, parts.size() - 1);
    if (dir == nullptr) {
      FLastError = errPathNotFound;
      return false;
    }
    if (FImpl->FindEntry(*dir, parts.back(), 0, false) >= 0) {
      FLastError = errExists;
      return false;
    }
    FImpl->AddEntry(*dir, parts.back(), 1);
    return true;
  });
}

bool TqzCompoundFileIntf::RemoveDir(const std::string& Name) {
  WriteTest();
  return WithAccess(*FImpl, FClient, true, FLastError, false, [&]() -> bool {
    const std::vector<std::string> parts = SplitPath(Name);
    TqzVirtualFile* d = parts.empty() ? nullptr : FImpl->FindDirectory(parts, parts.size());
    if (d == nullptr || !FImpl->DirectoryIsEmpty(*d)) {
      FLastError = errNotFound;
      return false;
    }
    // Taken before the object can be deleted. The pages go before the entry, because Resize still
    // updates the slot that FreeEntry then clears.
    TqzVirtualFile* parent = d->Parent;
    const Integer index = d->EntryIndex;
    FImpl->Resize(*d, 0);
    FImpl->FreeEntry(*parent, index);
    // Objects of the directory's former entries go with it.
    FImpl->DropObject(d);
    return true;
  });
}

bool TqzCompoundFileIntf::FindFirst(const std::string& Path, Integer Attr, TqzFindFileRec& Rec) {
  OpenTest();
  const std::vector<std::string> parts = SplitPath(Path);
  if (parts.empty()) {
    if ((Attr & faDirectory) == 0) {
      FLastError = errNotFound;
      return false;
    }
    return WithAccess(*FImpl, FClient, false, FLastError, false, [&]() -> bool {
      Rec.Time = 0;
      Rec.Size = FImpl->RootSize();
      Rec.Size32 = Integer(Rec.Size);
      Rec.Attr = faDirectory;
      Rec.Name = "\\";
      Rec.EntryIndex = -1;
      Rec.Directory = nullptr;
      Rec.Pattern.clear();
      return true;
    });
  }
  // The search is kept as text and an index in Rec, not as a pointer into the container, so an
  // unfinished search holds nothing open. The text is cut at 259 characters.
  Rec.Pattern = (JoinPath(parts, parts.size() - 1) + "\\" + parts.back()).substr(0, 259);
  Rec.EntryIndex = -1;
  Rec.Directory = nullptr;
  return FindNext(Rec);
}

bool TqzCompoundFileIntf::FindNext(TqzFindFileRec& Rec) {
  OpenTest();
  const std::vector<std::string> parts = SplitPath(Rec.Pattern);
  if (parts.empty()) {
    FLastError = errNotFound;
    return false;
  }
  return WithAccess(*FImpl, FClient, false, FLastError, false, [&]() -> bool {
    TqzVirtualFile* dir = FImpl->FindDirectory(parts, parts.size() - 1);
    if (dir == nullptr) {
      FLastError = errPathNotFound;
      return false;
    }
    // Goes on behind the last hit. The directory is looked up anew in each call, so it may have
    // changed or gone in between.
    const Integer e = FImpl->FindEntry(*dir, parts.back(), Rec.EntryIndex + 1, true);
    if (e < 0) {
      // A search that never found anything reports a missing file; one that did ends with 18.
      FLastError = Rec.EntryIndex < 0 ? errNotFound : 18;
      return false;
    }
    const Int64 size = FImpl->EntrySize(*dir, e);
    Rec.EntryIndex = e;
    Rec.Name = FImpl->EntryName(*dir, e);
    Rec.Attr = (FImpl->EntryAttr(*dir, e) & 1) != 0 ? faDirectory : 0;
    Rec.Size = size;
    Rec.Size32 = Integer(size);
    Rec.Time = DateTimeToPackedFileDate(FImpl->EntryModified(*dir, e));
    return true;
  });
}

void TqzCompoundFileIntf::FindClose(TqzFindFileRec& /*Rec*/) { FLastError = 0; }

bool TqzCompoundFileIntf::DeleteFile(const std::string& Name) {
  WriteTest();
  return WithAccess(*FImpl, FClient, true, FLastError, false, [&]() -> bool {
    Integer err = 0;
    TqzVirtualFile* f = FImpl->FindFile(Name, err);
    if (f == nullptr || f->IsDirectory) {
      FLastError = f == nullptr ? err : errNotFound;
      return false;
    }
    if (f->RefCount > 0) {
      FLastError = errInUse;
      return false;
    }
    TqzVirtualFile* dir = f->Parent;
    const Integer index = f->EntryIndex;
    FImpl->Resize(*f, 0);
    f->ClearCache();
    // The object goes before its slot is free again; otherwise ObjectFor could return it for the
    // next file put there.
    FImpl->DropObject(f);
    FImpl->FreeEntry(*dir, index);
    return true;
  });
}

bool TqzCompoundFileIntf::RenameFile(const std::string& OldName, const std::string& NewName) {
  WriteTest();
  const std::vector<std::string> oldParts = SplitPath(OldName), newParts = SplitPath(NewName);
  // Renaming stays within one directory, since only the name field of the entry is rewritten.
  if (oldParts.empty() || newParts.empty() ||
      !AnsiSameText(JoinPath(oldParts, oldParts.size() - 1), JoinPath(newParts, newParts.size() - 1))) {
    FLastError = errOther;
    return false;
  }
  return WithAccess(*FImpl, FClient, true, FLastError, false, [&]() -> bool {
    Integer err = 0;
    TqzVirtualFile* f = FImpl->FindFile(OldName, err);
    if (f == nullptr) {
      FLastError = err;
      return false;
    }
    if (f->RefCount > 0) {
      FLastError = errInUse;
      return false;
    }
    TqzVirtualFile* dir = f->Parent;
    const Integer other = FImpl->FindEntry(*dir, newParts.back(), 0, false);
    // Finding the entry itself is fine: that is a change of case only, such as a.dat to A.DAT.
    if (other >= 0 && other != f->EntryIndex) {
      // Two entries of one name would leave the second unreachable.
      FLastError = errExists;
      return false;
    }
    FImpl->RenameEntry(*dir, f->EntryIndex, newParts.back());
    return true;
  });
}

void TqzCompoundFileIntf::ExpandFileName(const std::string& Name, std::string& Full) {
  if (Name.find_first_of("\\/") != std::string::npos)
    Full = Name;
  else
    Full = "\\" + Name;
}

bool TqzCompoundFileIntf::Flush() {
  WriteTest();
  return WithAccess(*FImpl, FClient, true, FLastError, false, [&]() -> bool {
    FImpl->Flush();
    return true;
  });
}

// ---- Creating a container ------------------------------------------------------------------------

bool CreateCompoundFile(const std::string& FileName) {
  // The smallest container LoadTable accepts: two pages, both ending their chains, an empty free
  // list and a root of size 0.
  std::vector<Byte> image(2 * kPageSize, 0);
  LePutInteger(image.data() + hMagic, kMagic);
  LePutInteger(image.data() + hVersion, kVersion);
  LePutInteger(image.data() + hPageCount, 2);
  LePutInteger(image.data() + hRootSize, 0);
  LePutInteger(image.data() + hFreeHead, -1);
  LePutInteger(image.data() + hCounter, 0);
  LePutInteger(image.data() + kTableStart, -1);      // page 0: the page table, one page
  LePutInteger(image.data() + kTableStart + 4, -1);  // page 1: the root directory
  const THandle h = ::FileCreate(FileName);
  if (h < 0) return false;
  const bool ok = ::FileWriteAt(h, image.data(), Cardinal(image.size()), 0) == Integer(image.size());
  ::FileClose(h);
  return ok;
}
