// The per-table lock file and the multi-user locking protocol.
//
// Every connection that opens a shared table registers in a small lock file beside the table
// (T.net, or T.rnt for n:m link tables) and coordinates with the others through it. The file is
// read and written only while the header lock (a byte-range lock on byte 0) is held.
//
// Layout, little-endian, no padding:
//   header, 15 bytes at 0:
//     0  RecordCount    int32   published by the table layer
//     4  IndexCount     uint8   published by the table layer
//     5  TableLock      int8    readers holding the table read lock; -1 while one connection
//                               holds the write (or exclusive) lock; 0 = free
//     6  ChangeCounter  int32   +1 whenever a write lock is given up (and on a bumping resource lock)
//     10 Users          uint8   registered live connections
//     11 Waiting        int8    connections waiting for a table lock
//     12 WaitRW         int8    readers waiting to upgrade to the write lock
//     13 Resource1Held  uint8   1 while a connection holds shared resource 1
//     14 Resource2Held  uint8   1 while a connection holds shared resource 2
//   one 28-byte slot per connection, the k-th at 15 + 28k:
//     0  ConnectionId   int32
//     4  ConnectionName length byte + 12 characters
//     17 Active         uint8   1 = in use
//     18 ResourceMode   uint8   1 or 2 while holding that shared resource (1 wins when both)
//     19 SlotLock       int8    this connection's table lock: 0, 1 read, -1 write/exclusive
//     20 Liveness       int32   always 0; byte-range locked by the owner while it is registered
//     24 EditRecord     int32   record whose edit lock the connection holds; 0 = none
//
// A live connection holds an exclusive lock on bytes 20-23 of its slot for its whole registration;
// a connection that can lock those bytes of somebody else's active slot knows the owner died, clears
// the slot and recomputes the header from the live slots.
//
// Table locks are released lazily: the last UnlockRead/UnlockWrite only marks the release as
// pending, and the object's locker thread performs it on its next 10 ms tick unless the connection
// locks again first. A connection that locks and unlocks in quick succession touches the file once.
// A release is not deferred when the header's Waiting counter (read without the header lock: it is
// only a hint, and the release happens on the next tick anyway) shows another connection waiting.
// Within one process, a lock request that has to wait first carries out the releases that other
// connections of the process still have pending on the same lock file (unless such a connection is
// in the middle of an operation), so two sessions of one program never wait for each other's
// locker tick.
//
// A request for the write lock carries out the releases still pending in other connections of this
// process (any lock of theirs would keep it waiting), and a fresh read lock those of their write
// locks, so that it finds the table free at its first look: in its own visit where it can (their
// slots and the header written in the same transfer as its grant, the file going through the same
// states as with separate releases), otherwise each in a visit of its own first.
//
// Threads: every operation runs inside the object's re-entrant critical section; between processes
// the header lock serialises every read-modify-write of the file.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/VmxStream.h"
#include "engine/storage/VmxWriteLog.h"
#include "framework/rtl/Threads.h"
#include "framework/rtl/Types.h"

// True: no locker thread is ever started and pending releases are performed at once. The unit's
// initialisation sets it to False (the platform supports the locker thread); tests may set it.
extern bool NoLockerThread;

// The lock files this process found longer than any lock file can be and cut back (see
// LockFileMaxSize), each named once with the size it had, since the last call; the list is emptied.
// The programs tell the user of them once a start or a command is done (never under a header lock).
struct TLockFileCut {
  std::string FileName;
  Int64 SizeFound = 0;
};
std::vector<TLockFileCut> TakeLockFilesCut();

// The live connections in the lock file LockFileName ("EventLog.net" for "EventLog.dat"): every
// active slot whose liveness bytes their owner holds, asked without registering. Zero when there is
// no lock file.
Integer CountLiveConnections(const std::string& LockFileName);

// A new random connection number for a session, 1 .. 2147483646. Zero is not a connection number:
// the lock file refuses it (error 107), since free slots hold zero.
Integer NewConnectionId();

constexpr Integer LockFileHeaderSize = 15;
constexpr Integer LockFileSlotSize = 28;
// The most slots a lock file can have: a connection takes a free slot before it adds one at the end,
// so the file has no more slots than connections were ever registered at once, and the header
// counts those in a byte (Users). A file longer than LockFileMaxSize is damage (another program or
// person made it longer): the slots past the last possible one are never read, and a connection
// that registers while it holds the header lock cuts the file back to LockFileMaxSize.
constexpr Integer LockFileMaxSlots = 255;
constexpr Integer LockFileMaxSize = LockFileHeaderSize + LockFileMaxSlots * LockFileSlotSize;

// The 15-byte header as a value.
struct TVmxLockHeader {
  Integer RecordCount = 0;
  Byte IndexCount = 0;
  ShortInt TableLock = 0;
  Integer ChangeCounter = 0;
  Byte Users = 0;
  ShortInt Waiting = 0;
  ShortInt WaitRW = 0;
  Byte Resource1Held = 0;
  Byte Resource2Held = 0;

  void Decode(const Byte* P);
  void Encode(Byte* P) const;
};

// One 28-byte connection slot as a value.
struct TVmxLockSlot {
  Integer ConnectionId = 0;
  std::string ConnectionName;  // at most 12 characters
  Byte Active = 0;
  Byte ResourceMode = 0;
  ShortInt SlotLock = 0;
  Integer Liveness = 0;  // 2147483647 after reading a slot whose owner is alive
  Integer EditRecord = 0;

  // Unused name characters are written as zero bytes.
  void Encode(Byte* P) const;
};

class TVmxLockFile2;

// The critical section of a lock file. It also knows whether any thread is inside, so that a
// neighbour can carry out a pending release only while the owner is between operations.
class TVmxLockSection : public TCriticalSection {
  FW_CLASS(TVmxLockSection, TCriticalSection)
 public:
  void Acquire() override {
    TCriticalSection::Acquire();
    ++FDepth;
  }
  void Release() override {
    --FDepth;
    TCriticalSection::Release();
  }
  // Enters when the section is free or already held by this thread; never blocks.
  bool TryEnter() {
    if (!TCriticalSection::TryEnter()) return false;
    ++FDepth;
    return true;
  }
  // Enters only when no thread (this one included) is inside; never blocks.
  bool TryEnterIdle() {
    if (!TCriticalSection::TryEnter()) return false;
    if (FDepth > 0) {
      TCriticalSection::Release();
      return false;
    }
    ++FDepth;
    return true;
  }

 private:
  // Entries of the thread inside, changed only by it.
  Integer FDepth = 0;
};

// The process's locker thread: performs the pending table-lock releases of every lock file whose
// locker is active. It runs while at least one lock file has joined.
//
// While releases are being scheduled the thread looks every LockerPeekMs; it sleeps without a limit
// only once a look finds no release pending and none scheduled since the look before. So
// connections that lock and unlock again and again (each unlock schedules a release, each lock
// cancels it) neither wake the thread nor meet it in their critical sections: one look every
// LockerPeekMs serves every lock file, and it enters a file's critical section only when that
// file's release is pending at the look.
class TqzThreadLockerThread : public TThread {
  FW_CLASS(TqzThreadLockerThread, TThread)
 public:
  ~TqzThreadLockerThread() override;
  // File's locker becomes active: the thread looks at its releases from now on (and starts when it
  // is the first). Inside File's critical section.
  static void Join(TVmxLockFile2* File);
  // File's locker stops: once this returns the thread no longer touches File (and it has ended when
  // File was the last). Inside File's critical section.
  static void Leave(TVmxLockFile2* File);
  // Called after a release was scheduled and counted: ends a sleep without limit, so that the
  // release gets looked at every LockerPeekMs; nothing while the thread looks that often anyway.
  static void Wake();

 protected:
  void Execute() override;

 private:
  TqzThreadLockerThread();
  // One look at every joined file with a release that may be pending; true when one still is.
  bool LookAtAll(Cardinal Round);
};

class TVmxLockFile2 : public TObject {
  FW_CLASS(TVmxLockFile2, TObject)
  friend class TqzThreadLockerThread;

 public:
  // Waits of the protocol. A table lock is waited for as long as LongWaitRounds rounds (the
  // blocking locks) or ShortWaitRounds rounds (the Try variants) of WaitMinMs + Random(WaitSpreadMs)
  // ms; half way through a wait the dead connections are removed. Within that time the lock is
  // tried again after pauses that start at FirstWaitPauseUs and double up to LongestWaitPauseUs: a
  // table lock is mostly held for a millisecond or two, and a longer pause would leave the table
  // idle while the waiter sleeps. A failed public lock operation pauses
  // FailurePauseMs before it returns (outside the critical section), so that retrying callers do
  // not spin. A reader asking to upgrade while another reader already waits to upgrade fails at
  // once with -103: neither could have the write lock before the other gave its read lock up.
  static constexpr Integer LongWaitRounds = 100;
  static constexpr Integer ShortWaitRounds = 5;
  static constexpr Integer ResourceWaitRounds = 100;
  static constexpr Integer WaitMinMs = 20;
  static constexpr Integer WaitSpreadMs = 10;
  static constexpr Integer FailurePauseMs = 30;
  static constexpr Integer LockerTickMs = 10;
  static constexpr Cardinal FirstWaitPauseUs = 20;
  static constexpr Cardinal LongestWaitPauseUs = 1000;
  // While a release is pending, the locker thread looks at the header's Waiting counter every
  // LockerPeekMs and gives the lock up as soon as another connection waits for it.
  static constexpr Integer LockerPeekMs = 1;
  // A release scheduled in the same millisecond of the tick count as the last look at the Waiting
  // counter does not read it again: a scan that locks and unlocks at every row would otherwise read
  // the lock file at every row, and a waiter that came in since is seen by the locker thread's next
  // look.
  // How often Open starts over when the file it opened is no longer the one at the path.
  static constexpr Integer OpenIdentityTries = 5;
  // How often Open tries again while other connections are creating or deleting the files.
  static constexpr Integer OpenBusyTries = 100;

  // Called after a table lock was given up or downgraded; WriteGivenUp when it was the write lock.
  using TTableUnlockedEvent = std::function<void(TVmxLockFile2* Sender, bool WriteGivenUp)>;
  // Records an engine error (positive number) on the table.
  using TTableErrorEvent = std::function<void(Integer Code, const std::string& Arg)>;
  // Called for every dead connection whose slot was cleared, with its connection id. It runs at the
  // end of the public operation that found it, with the header lock released, so the handler may
  // take table locks (to roll back the dead connection's transaction). The handler undoes only work
  // that belongs to that id (a transaction journal records its owner), never a transaction this
  // connection itself is running. This connection's own slot is never reported while it is
  // registered; at Open a slot left by an earlier run under the same id may be.
  using TDeadConnectionEvent = std::function<void(TVmxLockFile2* Sender, Integer DeadConnectionId)>;

  explicit TVmxLockFile2(TqzFileSystem* FileSystem);
  ~TVmxLockFile2() override;
  TVmxLockFile2(const TVmxLockFile2&) = delete;
  TVmxLockFile2& operator=(const TVmxLockFile2&) = delete;

  // ---- Registration ----
  // Opens (or creates) the lock file and the record-move journal of TableFile and registers this
  // connection. 0 or a negated error: the stream's error, -2 for a damaged lock file, -107 for
  // connection id 0. WithReadLock: the caller takes the table's read lock next; the registration
  // takes it in the same visit of the file when nobody holds the write lock (then the lock is held
  // in the file, counted by nobody, until the caller's LockRead counts it or Close gives it back).
  SmallInt Open(const std::string& TableFile, bool Alternate, const std::string& ConnectionName,
                Integer ConnectionId, bool WithReadLock = false);
  // Unregisters; the last connection deletes the lock file and the journal (never while another
  // handle has them open). 0 or the failed deletion's error.
  SmallInt Close();

  // ---- Table locks (0 or -103 time-out, -99 header lock lost, or the stream's error) ----
  SmallInt LockRead();
  SmallInt LockWrite();
  bool TryLockWrite();
  // Only when this is the table's only connection. Without Wait the answer comes at once when
  // other connections are registered (no wait for them to leave, no failure pause): for a caller
  // to whom the lock is only an opportunity, such as a table being closed.
  bool TryLockExclusive(bool Wait = true);
  SmallInt UnlockRead();
  SmallInt UnlockWrite();
  bool IsTableLocked() const;
  // True when the header lock can be taken at once (it is taken, the header read, and given back).
  bool CanLockHeader();
  // Whether the change counter may have moved past the one this connection followed last: the
  // counter is read without the header lock (one transfer). False only when both the header image
  // last read and the file show the counter followed, or when the image shows it followed while
  // this connection holds a table lock in the file (then no other connection can give a write lock
  // up: the counter stays where the image has it).
  bool ChangedSinceSeen();

  // ---- Record edit locks ----
  SmallInt LockRecord(Integer RecNo);
  SmallInt UnlockRecord();
  // Counts the registrations made again since the file was opened: an edit lock taken before the
  // count last moved is no longer in the file.
  Cardinal ReRegistrations() const { return FReRegistrations; }
  // Every other connection's edit lock on OldRecNo becomes NewRecNo.
  SmallInt RenumberRecordLock(Integer OldRecNo, Integer NewRecNo);

  // ---- Shared resources (1 or 2), counted per connection ----
  SmallInt LockSharedResource(Byte Resource, bool Acquire, bool Bump);
  // Whether a resource let go of now would go back to the file only with this connection's write
  // lock: on a network folder, during a status change (releases held), with the write lock held in
  // the file. The table layer may then keep the resource until it has flushed its write.
  bool WriteLockCarriesGiveBacks();

  // ---- Waiting counter and change information ----
  void AddWaiter();
  void RemoveWaiter();
  SmallInt SetChangeInfo(Integer RecordCount, Byte IndexCount);
  // Values of the header image as last read (no file access).
  Integer ChangeCounter() const { return FHeader.ChangeCounter; }
  // Steps at every registration in the lock file: a file made anew after everybody left starts its
  // change counter again, so a counter value noted under an earlier registration says nothing.
  Cardinal Registrations() const { return FRegistrations; }
  Integer HeaderRecordCount() const { return FHeader.RecordCount; }
  Byte HeaderIndexCount() const { return FHeader.IndexCount; }
  // True while this connection holds the write lock in the file, has followed every change the
  // header shows, and the header publishes RecordCount: every writer publishes the count it wrote
  // to the table file (a rollback its count again), so the table file's header holds RecordCount
  // too and need not be read (no file access).
  bool PublishesRecordCount(Integer RecordCount);
  // Registered live connections (dead ones are removed first); a negated error on failure.
  Integer NetUsers();

  // ---- Locker thread and deferred release ----
  void SetLockerActive(bool Active);
  // Carries out the releases still pending in every connection of this process that is between
  // operations, on every lock file that another program has open. A program calls it before it
  // waits for another program and before it lets another program go on, so that the other never
  // waits for this process's locker threads. A lock file in which only this process's connections
  // are registered (and nobody waits) keeps its pending releases: no program can be waiting for
  // them, the process's own connections carry them out themselves when they need the lock, and a
  // program that registers later and waits is seen by the locker thread's next look at the
  // Waiting counter. So a program alone on a folder does not give up and take again its tables'
  // locks at every step it guards this way; one read of the header's user count tells. (On a
  // network folder, where that read is a round trip to the server, the releases are carried out
  // without asking: the locker thread would make the same visits a tick later.)
  static void ReleaseAllPending();
  // Around a short piece of work that takes and lets go of the locks of several tables in turn
  // and ends with ReleaseAllPending (a status change): on a network folder the locker thread keeps
  // the releases pending meanwhile, for at most HoldReleasesMs from the latest HoldReleases, so
  // that a table's read lock let go of early in the work is still there to become its write lock
  // in one visit later on, instead of being given up at a tick and taken afresh. The connections
  // of this process carry out each other's pending releases themselves when they need the lock;
  // another program that wants a held lock waits at most that much longer. Calls nest: a hold
  // around a reconnect and the status change after it gives the change's own hold a window of its
  // own (another program waits at most twice as long then). A hold that ends without
  // ReleaseAllPending (see TReleaseHold) leaves the releases still pending to the locker thread's
  // next tick, as after any unlock outside a hold.
  static void HoldReleases();
  static void EndHoldReleases();
  // Within a hold (a status change on a network folder) that will write TableFile's table: the
  // first table lock a connection of this process takes afresh on that table during the hold is
  // the write lock (with DrawNumber also shared resource 1, the auto-increment number's, as a
  // give-back pending) whenever the table is free, in the visit that would have taken the read
  // lock. The lookup that decides what to write then reads under it, and the write and the
  // number's draw that follow need no visit of their own. Where the table is not free the read
  // lock is taken as usual. Forgotten when the holds end.
  // On a local folder the first lock stays the read lock (the lookup follows another program's
  // change under it); there, an edit lock that a connection takes on that table during the hold,
  // while it is the table's only reader (its read lock counted or only a pending release) and holds
  // no write lock, takes the write lock along in the same visit: the post that follows asks for it next, and other programs find
  // the file as after the two visits back to back. A write lock taken so and not asked for is
  // given up without a step of the change counter, as WriteFirstDuringHold's.
  static void WriteFirstDuringHold(const std::string& TableFile, bool DrawNumber);
  // (Tests that look at what a hold keeps lengthen it, so that a slow machine cannot end the hold
  // before they look.)
  static inline std::atomic<Integer> HoldReleasesMs{200};
  // Whether a connection of another program may be registered in the file, or anybody waits (what
  // ReleaseAllPending asks): the header's user count against this process's connections in the
  // file, read in one transfer without the header lock; true when it cannot be read.
  bool OtherProgramRegistered();
  // The header as this connection last read it (no file access) counts more users than this
  // process has connections in the file, or a waiter. A program that has left since is still
  // counted until the next read; one that came since is not. ReleaseAllPending asks the file only
  // when this answers no: the image is mostly as old as the lock being given up, and a program
  // that left in between costs one release that nobody needed.
  bool HeaderImageShowsOtherProgram();
  // Performs a pending release (the locker thread calls it inside the critical section).
  void ReleaseDeferred();
  // For the locker thread, outside the critical section: whether a release may still be pending
  // (false only when none is).
  bool ReleaseMayBePending() const { return FReleaseQueued.load(std::memory_order_relaxed); }
  // For the locker thread, outside the critical section: whether a release or a shared resource's
  // give-back may still wait for it.
  bool LockerMayHaveWork() const {
    return ReleaseMayBePending() || FGiveBackQueued.load(std::memory_order_relaxed) ||
           FUnlockRetryQueued.load(std::memory_order_relaxed);
  }
  // One look of the locker thread (inside the critical section): performs a pending release that
  // waited a whole tick or that another connection waits for, and makes an edit lock's failed
  // release again once a tick. Answers the milliseconds until the next look.
  Cardinal LockerTick();
  // The part of LockerTick that makes the pending releases and give-backs.
  Cardinal LockerTickReleases();
  TVmxLockSection& CriticalSection() { return FLock; }

  // ---- Writes of this process's connections, by change counter value ----
  // The log the table layer's streams note their writes in while this connection holds the write
  // lock. When the release that steps the change counter gives the write lock up, the log becomes
  // the write set of the new counter value, for the other connections of the process to find --
  // before the value is in the file, so that nobody reads the value without finding the set. Only
  // while TracksWrites is set (the table layer notes every write of its files in the log); the
  // process keeps the sets of the last PublishedWritesKept values of each lock file, as long as one
  // of its connections is registered in it.
  static constexpr Integer PublishedWritesKept = 64;
  TVmxWriteLog& Writes() { return FWrites; }
  bool TracksWrites = false;
  // The write sets of every step of the change counter from SeenChangeCounter to the value last
  // read, in order. False (Sets then means nothing) when the counter has not moved or when one of
  // the steps is not known here: made by another program, by a connection of this process that
  // did not track its writes, or too long ago.
  bool WritesSinceSeen(std::vector<std::shared_ptr<const TVmxWriteSet>>& Sets) const;
  // Every step of the change counter from From to the value last read was a write lock given up by
  // a live connection of this process whose transaction journal was gone by then (each step's set
  // is known here, stands for what it names, and says no journal was left). False when the counter
  // has not moved from From.
  bool StepsLeftNoJournal(Integer From) const;

  // ---- What connections of this process read again at one value of the change counter ----
  // A connection that follows another connection's change reads the index headers and the size of
  // the record-move journal again. While the counter stays at one value nobody writes them (every
  // write lock given up steps it, a writer's death too), so another connection of this process
  // that follows to the same value takes the bytes read then instead of reading them again: the
  // two sessions of a program follow another program's change with one set of reads. Images are
  // kept by the identity of the file read (device and inode of the handle read through, so that a
  // file deleted and made anew is never taken for the old one) and the offset read from; only
  // those of the latest counter value noted, and only as long as one of this process's
  // connections is registered in the lock file.
  struct TFollowedFile {
    UInt64 Device = 0;
    UInt64 Inode = 0;
    Int64 At = 0;
    bool operator==(const TFollowedFile&) const = default;
  };
  // The bytes noted for File at Counter, or nullptr.
  std::shared_ptr<const std::vector<Byte>> FollowedImage(Integer Counter, const TFollowedFile& File) const;
  void NoteFollowedImage(Integer Counter, const TFollowedFile& File, std::vector<Byte> Bytes);
  // Whether another connection of this process has the file open, and so may follow the same
  // change and take the images noted: only then are images worth noting. True when that cannot be
  // told without waiting.
  bool NeighbourListed() const;
  // The record-move journal's size noted at Counter; -1 when none was.
  Int64 FollowedJournalSize(Integer Counter) const;
  void NoteFollowedJournalSize(Integer Counter, Int64 Size);
  // Every image noted for this lock file is dropped (a file of the table was found replaced).
  void ForgetFollowed();

  // ---- State read by the table layer ----
  bool IsOpen() const { return FIsOpen; }
  bool NoLockFile = false;
  // The lock file lies on a network folder, where every read is a round trip to the server. There
  // the Waiting counter is not read to give a pending release up early, neither when the release is
  // scheduled nor at the locker thread's looks: the release is made at the locker's tick, so a
  // connection of another program that waits for the lock gets it at most LockerTickMs later than
  // it could, and a status change does not pay a round trip at every lock it lets go. (The
  // connections of this process do not wait for each other's pending releases: they carry them
  // out themselves.)
  bool OnNetworkFolder = false;
  bool LogEnabled = false;
  Integer SeenChangeCounter = 0;
  // The journal's size when this connection registered; the table layer advances it as it follows
  // entries.
  Integer JournalStartSize = 0;
  // The record-move journal is opened when first needed, not at registration: most connections
  // never read an entry (only deletes write them). JournalStream opens it, or makes it when it is
  // missing (for a writer, under the write lock); nil when that fails or no lock file is open.
  // JournalSize is its size without opening it (0 when missing, negative on a failure).
  // JournalForReading opens it only when it holds entries beyond JournalStartSize, else nil.
  // A journal found made anew since the registration (its last user deleted it meanwhile) holds
  // only entries written after it: it is followed from its start.
  TVmxLowFile* JournalStream();
  Int64 JournalSize();
  TVmxLowFile* JournalForReading(Int64 Size);
  // For the table layer's open, under the read lock its registration took along: where this
  // connection starts in the journal. Listed: 0 when a listing of the folder taken under that lock
  // showed no journal, 1 when it showed one, -1 when there was no listing (the journal is looked
  // at). Nothing when the registration looked already.
  void NoteJournalUnderReadLock(Integer Listed);
  Integer ConnectionId() const { return FConnectionId; }
  const std::string& ConnectionName() const { return FConnectionName; }
  const std::string& LockFileName() const { return FLockName; }
  const std::string& JournalFileName() const { return FJournalName; }
  // Once after a registration that made the lock file and found nobody registered in it: the
  // listing of the lock file's folder that the look for the missing lock file took just before its
  // create (see ::NamesListedBeforeCreate). Nobody was registered in the table's lock file from
  // then until this registration, which took the read lock along: so no journal, record-move
  // journal or table file was made or deleted meanwhile by a program that keeps to the lock
  // protocol, and the listing answers for the table's names as one taken now under the read lock
  // would. False otherwise (and after the first call).
  bool TakeListingBeforeCreate(TFolderNames& Names);
  const std::string& LogFileName() const { return FLogName; }
  // The file the last failed Open could not open or create, and the system's error code for it
  // ("" and 0 when the failure was not the system refusing a file).
  const std::string& RefusedFile() const { return FRefusedFile; }
  Integer RefusalCause() const { return FRefusalCause; }

  // ---- Inner state, for diagnostics and tests ----
  SmallInt ReadCount() const { return FReadCount; }
  SmallInt WriteCount() const { return FWriteCount; }
  Byte TableLockState() const { return FTableLockState; }
  Byte ReleaseState() const { return FReleaseState; }
  Integer OwnSlot() const { return FOwnSlot; }
  bool LockerRunning() const { return FLockerJoined; }
  // The lock file's own stream (closing it drops the liveness lock, as a lost handle does).
  TVmxLowFile* LockStream() { return FLockStream.get(); }
  // Registered, and the lock stream still holds the liveness bytes locked at registration: no other
  // connection can have taken this one for dead since (nor cleared its slot, nor rolled back and
  // deleted a journal of its write lock). No file access.
  bool RegistrationHeld() const { return FIsOpen && OwnSlotHeld(); }
  // Moves before this connection's table lock in the file may end (a release, a neighbour's
  // merge of it, a registration made again, the close), and so before another connection can
  // be granted the write lock. While it stands at a value read under a table lock of this
  // connection, the lock has been held without a gap since: no other connection wrote the table,
  // and what was read then is still what the files hold. Read without the critical section.
  Cardinal HoldGeneration() const { return FHoldGeneration.load(std::memory_order_acquire); }
  // True, with the hold generation, when this connection holds a table lock in the file and is
  // still registered with its liveness lock in place: only then can a reader count on it.
  bool HoldStamp(Cardinal& Generation);

  TTableUnlockedEvent OnTableUnlocked;
  TTableErrorEvent OnTableError;
  TDeadConnectionEvent OnDeadConnection;

 protected:
  // Sleeps after a failed operation and between the rounds of a resource wait; a test double may
  // count instead of sleeping.
  virtual void Pause(Cardinal Milliseconds);
  // Sleeps between two looks of a table-lock wait; a test double may count instead of sleeping.
  virtual void WaitPause(Cardinal Microseconds);
  // The streams of the three files; a test double may shorten the header lock's retry pause.
  virtual TVmxLowFile* NewStream();
  TqzFileSystem* FileSystem() const { return FFileSystem; }

 private:
  // Opens the three files, checks the file's identity and registers (steps of Open).
  // WithReadLock: see Open; ReadLocked tells whether it was taken.
  SmallInt Register(bool KeepFollowState, bool WithReadLock = false, bool* ReadLocked = nullptr);
  SmallInt OpenFiles(bool& Created);
  void CloseFiles();
  // After a failed registration: closes the files and deletes the lock file when it holds no
  // registration (shorter than its header); answers Code.
  SmallInt DropUnusedLockFile(SmallInt Code);
  bool FilesAreAtPath();

  // Enters the critical section and takes the header lock; with ReadImage the start of the file is
  // read (ReadStart), without it the header image stays as it was (for a caller that writes only
  // bytes it owns).
  SmallInt LockHeader(bool ReadImage = true);
  void UnlockHeader();
  // The header image and the file image from offset 0, in one transfer (header lock held).
  SmallInt ReadStart();
  // The image alone: false (and no image) when the read failed or the file is shorter than the
  // header; then FShortFileSize is the file's size when the read found the end before the
  // header's end (a file its creator has not written yet), else -1.
  bool ReadFileImage();
  Integer FShortFileSize = -1;
  SmallInt ReadHeader();
  SmallInt WriteHeader();
  // Writes Count bytes at Offset (Unchecked: without the file system's check of other handles'
  // locks) and keeps the file image: the bytes are copied in when it covers them, otherwise it is
  // given up.
  SmallInt WriteBytes(Int64 Offset, Word Count, const Byte* Buffer, bool Unchecked);
  SmallInt ReadSlot(Integer Offset, TVmxLockSlot& Slot);
  // A slot's fields for a caller that does not ask whether its owner lives (Liveness as stored):
  // from the file image when it covers the slot, otherwise as ReadSlot.
  SmallInt ReadSlotFields(Integer Offset, TVmxLockSlot& Slot);
  SmallInt WriteSlot(Integer Offset, const TVmxLockSlot& Slot);
  SmallInt WriteOwnSlot(ShortInt SlotLock, bool ClearRecord);
  // WriteOwnSlot (not clearing the edit record) and WriteHeader, in the order given; one transfer
  // as in WriteHeaderAndOwnSlot.
  SmallInt WriteOwnSlotAndHeader(ShortInt SlotLock, bool SlotFirst);
  // The header image and the own slot image as they are (header first); one transfer when the own
  // slot follows the header directly or the file image reaches past the own slot.
  SmallInt WriteHeaderAndOwnSlot();
  bool HeaderAndOwnSlotInOneTransfer() const;
  // The file image holds the bytes Offset .. Offset + Count - 1 as they are in the file now.
  bool ImageHas(Int64 Offset, Integer Count) const;
  // This connection holds the write lock in the file: the record and index counts in the header
  // image are the file's (see SetChangeInfo).
  bool CountsFollowFile() const;
  // This handle holds byte 0 (the header lock), so no other handle holds a lock on the header.
  bool HeaderHeld() const;
  // This handle still holds the liveness bytes of the own slot, so no other handle holds a lock on
  // any byte of that slot.
  bool OwnSlotHeld() const;
  // Byte 0 taken or given back with LockRegion (one try, outside the counted header lock).
  bool TryHeaderRegion();
  void ReleaseHeaderRegion();
  // Offsets of the complete slots in the file: 15, 43, ... while a whole slot fits.
  Int64 SlotEnd();
  // Without WriteHeader, for a caller holding the header lock that writes the header itself next.
  SmallInt RemoveDeadConnections(Integer Adjust, bool WriteHeader = true);
  bool OtherHoldsRecord(Integer RecNo, SmallInt& Error);

  SmallInt AcquireTableLock(Byte Current, Byte Wanted, SmallInt& Count, bool LongWait);
  // For a fresh read lock: the hold's WriteFirstDuringHold names this lock file and has not been
  // used yet (it is used now). 0 none, 1 the write lock, 2 the write lock and resource 1.
  Byte TakeWriteFirst();
  // Set by LockRead for AcquireTableLock's visit (see TakeWriteFirst); after the visit, whether
  // the write lock was granted instead of the read lock.
  Byte FWriteFirst = 0;
  bool FWriteFirstGranted = false;
  // The write lock held in the file was taken in place of a read lock, and no write lock has been
  // asked for since: its release steps no change counter.
  bool FWriteFirstUnused = false;
  bool GrantTest(Byte Current, Byte Wanted) const { return GrantTest(FHeader, Current, Wanted); }
  static bool GrantTest(const TVmxLockHeader& H, Byte Current, Byte Wanted);
  bool MayGrant(Byte Current, Byte Wanted);
  void GiveBackWaitCounters(bool Upgrade, bool HeaderLockFailed);
  SmallInt ReleaseTableLock(Byte Current, Byte Target);
  SmallInt ChangeTableLock(Byte Current, Byte Wanted, SmallInt& Count);
  SmallInt WriteLockInternal(bool LongWait);
  // With a read lock in the file that only a pending release keeps: when this connection is the
  // table's only reader, the lock becomes the write lock in the file. 1 when it did, 0 when it
  // did not (nothing changed), or a negated error.
  SmallInt UpgradeIfOnlyReader();
  SmallInt ExclusiveLockInternal(bool Wait);
  SmallInt RecordLockInternal(Integer RecNo);
  SmallInt SharedResourceInternal(Byte Resource, bool Acquire, bool Bump);
  // With the header lock held and the own slot read into the slot image: the pending give-backs
  // are entered into the header and slot images that the visit writes next. Answers the resources
  // entered; GiveBacksWritten(them, result) after the write keeps them given back or pending.
  Byte EnterGiveBacks();
  void GiveBacksWritten(Byte Entered, SmallInt Result);
  // The pending give-backs in a visit of their own (nothing when none is pending).
  SmallInt GiveBackNow();
  // Locks the liveness bytes of the own slot again after the lock stream lost its handle, or
  // registers again when the slot is no longer this connection's.
  void KeepRegistration();
  void ScheduleRelease();
  void CancelRelease();
  void ReRegister(Byte Target);
  // The slot image last read is this connection's, still active (nobody took it for dead).
  bool OwnSlotIntact() const;
  void RunDeadConnectionHooks();
  void Log(const char* Tag);
  // The log becomes the write set of counter value Counter (or is dropped when it cannot be
  // published); ForgetWrites takes a published set back, or makes sure none stands for Counter.
  void PublishWrites(Integer Counter);
  void ForgetWrites(Integer Counter);
  // No set will stand for Counter: the step to it is taken by reading everything again.
  void ForbidWrites(Integer Counter);
  // Every set published for this lock file is dropped: its counter values may no longer be this
  // file's (the connection registered again, perhaps in a file made anew).
  void ForgetAllWrites();
  // The sets of every step from From to the value last read, as WritesSinceSeen.
  bool WritesSince(Integer From, std::vector<std::shared_ptr<const TVmxWriteSet>>& Sets) const;

  TqzFileSystem* FFileSystem;
  Integer FConnectionId = 0;
  Cardinal FRegistrations = 0;
  std::string FConnectionName;
  std::unique_ptr<TVmxLowFile> FLockStream;
  std::unique_ptr<TVmxLowFile> FJournalStream;
  // The journal as the registration found it: there or not, and which file it was.
  bool FJournalSeen = false;
  bool FJournalNoted = true;
  UInt64 FJournalDevice = 0, FJournalInode = 0;
  // LookedMissing: the caller has just found the journal under no spelling (see NoteJournal): a
  // journal to be made is made at once, under its name as spelled.
  TVmxLowFile* OpenJournal(bool Create, bool LookedMissing = false);
  // Notes the journal as it is now (under the header lock): its size, or -1 on a failure.
  // FJournalLookedMissing tells whether the look found it under no spelling.
  Int64 NoteJournal();
  bool FJournalLookedMissing = false;
  // See TakeListingBeforeCreate: kept from the create of the lock file until the registration
  // shows whether anybody registered first.
  std::optional<TFolderNames> FListingBeforeCreate;
  // Whether the listing shows the journal's name under any spelling (true when it cannot tell).
  bool ListingShowsJournal() const;
  void AdoptJournal(bool Found, UInt64 Device, UInt64 Inode, Int64 Size);
  std::unique_ptr<TVmxLowFile> FLogStream;
  SmallInt FReadCount = 0;
  SmallInt FWriteCount = 0;
  Byte FTableLockState = 0;
  TVmxLockSection FLock;
  Byte FReleaseState = 2;
  // Looks of the locker thread since the pending release was scheduled.
  Integer FPendingLooks = 0;
  // Set when a release is left to the locker thread, cleared inside the critical section once none
  // is pending; read by the thread without entering.
  std::atomic<bool> FReleaseQueued{false};
  std::atomic<Cardinal> FHoldGeneration{0};  // see HoldGeneration
  void HoldMayEnd() { FHoldGeneration.fetch_add(1, std::memory_order_acq_rel); }
  // The locker thread's round in which it last looked at this file (used by the thread only).
  Cardinal FLockerRound = 0;
  // Set by the locker thread from just before it tries to enter the critical section for a look at
  // this file until just after it left it again.
  std::atomic<bool> FLockerInside{false};
  // For ReleaseAllPending: enters the critical section when it is free, or once the locker
  // thread's look that holds it is over (at most LockerTickMs): the release the look leaves pending
  // would otherwise wait for the thread's next look, and another program with it. False (not
  // entered) while a connection's own operation is inside.
  bool EnterIdleAfterLockerLook();
  // The tick count when ScheduleRelease last read the Waiting counter, once it read it.
  bool FPeeked = false;
  Cardinal FLastPeekTicks = 0;
  // The read of OtherProgramRegistered takes the Waiting counter in the same way as a peek (without
  // the header lock): one that found nobody waiting counts as the look of the millisecond, so that a
  // release scheduled in it (mostly the board's read lock let go of right after the change) does
  // not read the file again; one that found a waiter makes the next such release look again.
  // (A visit's read under the header lock does not count: a waiter that comes during the short
  // read that follows a lock must have the lock at once.)
  void NoteWaitingSeen(ShortInt Waiting);
  // The hold's WriteFirstDuringHold names this connection's table, on a local folder (see there).
  bool WriteFollowsEditLock() const;
  // Joined to the locker thread.
  bool FLockerJoined = false;
  TVmxLockHeader FHeader;
  TVmxLockSlot FSlot;
  Integer FOwnSlot = -1;
  ShortInt FSavedTableLock = 0;
  Word FRecordLockNesting = 0;
  // On a network folder: the outermost edit lock was given up while this connection held the write
  // lock in the file, and the slot still holds the record until the write lock's release clears it
  // in the same transfer (or a new edit lock of this connection takes its place).
  bool FRecordUnlockDeferred = false;
  // The outermost edit lock's release did not reach the file (the share was lost): the record may
  // still be noted in the slot, where it would keep other connections from the row. The next lock
  // call of this connection (edit or table lock) makes the release again first.
  bool FRecordUnlockFailed = false;
  // The failed release made again (0 when none is due); the flag goes once it reached the file.
  SmallInt ReleaseFailedRecordUnlock();
  // Set while the locker thread makes the failed release again at its ticks, for a connection that
  // makes no lock call of its own meanwhile (the program idle, the table no longer used).
  std::atomic<bool> FUnlockRetryQueued{false};
  Integer FUnlockRetryLooks = 0;
  // Notes the outermost edit lock's release as failed (Failed) or made, and has the locker thread
  // make a failed one again.
  void NoteRecordUnlock(bool Failed);
  // Writes the own slot's edit record as none: 0 or the error.
  SmallInt ClearOwnEditRecord();
  SmallInt FResource2Count = 0;
  SmallInt FResource1Count = 0;
  // On a network folder: the shared resources (bit 1: resource 1, bit 2: resource 2) that this
  // connection has let go of but still holds in the file. The give-back is written by the next
  // visit of this connection to the header that writes its slot anyway (mostly the write lock that
  // follows the draw of an auto-increment number), or by the locker thread a tick later, or at the
  // end of a status change (ReleaseAllPending) and at Close. During a status change whose draw took
  // the write lock along, the tick leaves it to the write lock's release. Until then the resource counts as held
  // by this connection, which it still is in the file: taken again meanwhile, it needs no visit.
  Byte FGiveBackPending = 0;
  Integer FGiveBackLooks = 0;
  std::atomic<bool> FGiveBackQueued{false};
  bool FIsOpen = false;
  // The registration was lost and could not be restored yet: table locks fail until a later lock
  // call restores it (KeepRegistration) or the table is opened again.
  bool FLost = false;
  // Registrations made again (ReRegister): the record locks of an earlier one went with it.
  Cardinal FReRegistrations = 0;
  // The lock stream's open count when the liveness bytes of the own slot were locked.
  bool FLivenessHeld = false;
  Cardinal FLivenessOpenCount = 0;
  // Byte 0 held through TryHeaderRegion, and the open count then.
  bool FHeaderRegionHeld = false;
  Cardinal FHeaderRegionOpenCount = 0;
  // The start of the file as LockHeader read it: the header and the slots, up to ImageLimit bytes;
  // FImageWhole when the read found the end of the file (FImageSize is then its size). Valid while
  // the header lock taken then is held (the header lock keeps every other connection from writing);
  // this connection's own writes under it are copied in. FImageSize is -1 when there is none.
  // ImageLimit is more than the longest lock file can be, so that one read brings every slot and
  // a read that fills the image shows a file longer than any lock file (FImageOverLong; the image
  // then holds the header and every possible slot, LockFileMaxSize bytes).
  static constexpr Integer ImageLimit = 8192;
  static_assert(ImageLimit > LockFileMaxSize);
  Byte FImage[ImageLimit] = {};
  Integer FImageSize = -1;
  bool FImageWhole = false;
  bool FImageOverLong = false;
  Cardinal FImageOpenCount = 0;

  // Carries out the releases still pending in other connections of this process on the same lock
  // file (with OnlyWriteLocks only those of write locks); true when one was done. Called with
  // neither the header lock nor another object's critical section held.
  bool ReleaseOthersPending(bool OnlyWriteLocks = false);
  // Inside this connection's header visit (header lock held, image just read): carries out, in the
  // image, the releases still pending in other connections of this process on the same file that
  // keep the lock Wanted from being granted, so that one transfer writes their release and this
  // connection's grant together. True when it did and the grant test now passes; the neighbours
  // stay entered (their critical sections) in FMerged until FinishMergedReleases. False, with
  // nothing changed, when it could not (a neighbour busy or in another state, the list's mutex
  // taken, slots beyond the image) or the grant would still fail.
  // Readers (a read lock being taken): also when nothing keeps the lock away, every idle neighbour
  // whose read lock in the file is only a pending release gives it up in this visit; true when
  // one did.
  bool MergeNeighbourReleases(Byte Current, Byte Wanted, bool Readers = false);
  // After the visit's transfer (Result: its outcome; any other negated error when the visit ends
  // without one): the neighbours' releases take effect or are taken back, and their critical
  // sections are left. Called once the header lock is given back.
  void FinishMergedReleases(SmallInt Result);
  // Whether a neighbour of this process on the same file may have a release pending (no entry).
  bool NeighbourReleaseMayBePending();
  // The end of the transfer that writes the header and the own slot: past the merged neighbours'
  // slots when they lie beyond.
  Integer TransferEnd() const;
  struct TMergedRelease {
    TVmxLockFile2* File = nullptr;
    bool WriteGivenUp = false;
    Integer Counter = 0;  // the change counter value its write release steps to
  };
  std::vector<TMergedRelease> FMerged;
  TVmxLockHeader FMergeSavedHeader;
  // Enters (or leaves) this object in the process's list of open lock files.
  void Enlist();
  void Delist();
  // The header's Waiting counter as it is in the file now, read without the header lock; 0 when it
  // cannot be read.
  ShortInt PeekWaiting();
  // Whether another connection waits, by PeekWaiting when the last look was made at another tick
  // count than Ticks; false in between.
  bool WaiterSeenNow(Cardinal Ticks);

  // The full name of the lock file in the process's list of open lock files; empty when not listed.
  std::string FListedName;
  // Kept for registering again after another connection cleared this one's slot.
  std::string FTableFile;
  bool FAlternate = false;
  std::string FLockName, FJournalName, FLogName;
  std::string FRefusedFile;
  Integer FRefusalCause = 0;
  // Dead connections found by a sweep, reported when the public operation ends.
  std::vector<Integer> FDeadFound;
  bool FRunningHooks = false;
  TVmxWriteLog FWrites;
};

// Holds the releases (TVmxLockFile2::HoldReleases) while it lives, around a program's opening of
// its tables followed at once by the first reads from them (the receptionist's start-up), or by a
// status change (the individual program's reconnect after its idle disconnect): on a network
// folder the read lock that each table's open lets go of stays pending until the hold ends (at
// most HoldReleasesMs from the latest hold), so that a read right after the opens takes the lock
// in no visit to the lock file instead of taking afresh a lock given up a tick earlier. The end
// leaves the releases to the locker thread's next tick; a change's own hold inside starts a
// window of its own. The opens themselves list their folder once when a TFolderListingScope lives
// around them (only around the opens: no question to the user may come in between).
class TReleaseHold {
 public:
  TReleaseHold() { TVmxLockFile2::HoldReleases(); }
  ~TReleaseHold() { TVmxLockFile2::EndHoldReleases(); }
  TReleaseHold(const TReleaseHold&) = delete;
  TReleaseHold& operator=(const TReleaseHold&) = delete;
};
