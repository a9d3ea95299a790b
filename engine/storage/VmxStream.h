// Streams: how every file of the table engine is read and written. A stream remembers a file's
// name and open mode, transfers byte ranges at absolute positions, deciphers on read and enciphers
// on write when given a table key (0 = plain), and takes a whole-file lock (byte 0) and byte-range
// locks. After a failed transfer the handle is closed and the next operation reopens the file with
// the stored name and mode (lazy reopen).
//
// Results are 0 or a negated stream error number (the positive number stays in LastError):
//   1 open failed, 2 read failed, 3 create/write/truncate/delete failed, 6 the lock call failed,
//   9 lock wait exhausted, or the range is locked by another handle (lock violation).
// Callers pass the negated number on unchanged as their own result. Nothing raises.
//
// Positions and sizes are 64-bit here (the callers' 32-bit positions widen implicitly); a single
// transfer moves at most 65535 bytes.
#pragma once

#include <string>

#include "engine/storage/qzFileSystem.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

class TVmxWriteLog;

// Bytes that another file must hold before a stream changes its own file. A table's journal keeps
// its head in memory until the first change it protects: the streams of the table's files open the
// gate before every change they make, and the head reaches the journal then, in the order crash
// safety needs (journal first), without a transfer of its own when a record image follows it.
class TVmxWriteGate {
 public:
  virtual ~TVmxWriteGate() = default;
  // Writes what waits (nothing when nothing does): 0, or a negated stream error, and then the
  // change must not be made.
  virtual SmallInt Open() = 0;
};

// Stream error numbers (positive; returned negated).
constexpr SmallInt seOpen = 1;
constexpr SmallInt seRead = 2;
constexpr SmallInt seWrite = 3;
constexpr SmallInt seLockCall = 6;
constexpr SmallInt seLocked = 9;

// While one lives on a thread, the code running there keeps every writer of other connections
// away from the table files it opens (it holds the table's lock, or uses the table alone), so
// that a file's size cannot change between its open and a look right after it (see
// TqzFileSystemStream::SizeAfterOpen). Kept False leaves the thread as it was.
class TWritersKeptAway {
 public:
  explicit TWritersKeptAway(bool Kept = true);
  ~TWritersKeptAway();
  TWritersKeptAway(const TWritersKeptAway&) = delete;
  TWritersKeptAway& operator=(const TWritersKeptAway&) = delete;
  static bool Active();

 private:
  bool FSaved;
};

class TVmxStream : public TObject {
  FW_CLASS(TVmxStream, TObject)
 public:
  virtual SmallInt OpenFile(const std::string& Name, Byte Mode) = 0;
  virtual SmallInt CreateNew(const std::string& Name, Byte Mode, Integer Attr) = 0;
  virtual SmallInt CloseFile() = 0;
  virtual SmallInt ReadAt(Int64 Position, Word Count, Cardinal Key, void* Buffer) = 0;
  virtual SmallInt WriteAt(Int64 Position, Word Count, Cardinal Key, const void* Buffer) = 0;
  virtual SmallInt WriteChanged(Int64 Position, Word Count, const void* Buffer) = 0;
  // The file size, or a negated error number.
  virtual Int64 Size() = 0;
  virtual SmallInt Truncate(Int64 NewSize) = 0;
  virtual SmallInt DeleteFile() = 0;
  // 1 when byte 0 is held (nested calls count), else a negated error number.
  virtual SmallInt Lock() = 0;
  virtual SmallInt Unlock() = 0;
  virtual bool LockRegion(Int64 Position, Int64 Count, bool Exclusive) = 0;
  virtual SmallInt UnlockRegion(Int64 Position, Int64 Count, bool Exclusive) = 0;

  SmallInt LastError() const { return FLastError; }

 protected:
  SmallInt FLastError = 0;
};

// A stream over a TqzFileSystem (not owned). The destructor does not close the file: owners call
// CloseFile first.
class TqzFileSystemStream : public TVmxStream {
  FW_CLASS(TqzFileSystemStream, TVmxStream)
 public:
  // Tries of the whole-file lock before it gives up with error 9, and the wait between two tries
  // (LockRetryMinMs plus a random part below LockRetrySpreadMs, so competing processes do not
  // retry in step).
  static constexpr Integer LockMaxTries = 1000;
  static constexpr Integer LockRetryMinMs = 100;
  static constexpr Integer LockRetrySpreadMs = 100;

  explicit TqzFileSystemStream(TqzFileSystem* FileSystem);

  SmallInt OpenFile(const std::string& Name, Byte Mode) override;
  // OpenFile for an owner that asks the file system's IsHandleAtPath itself, under a lock every
  // other user of the file takes first, and opens again when the name has moved on to another file:
  // the open leaves out its own look at the name. A later reopen (after a lost handle) looks as
  // OpenFile does.
  virtual SmallInt OpenFileNameCheckedLater(const std::string& Name, Byte Mode);
  // Takes the name and mode as OpenFile does, and leaves the open itself to the first transfer (as
  // after a lost handle): for a file whose owner may never need it while it is in use.
  void OpenFileLater(const std::string& Name, Byte Mode);
  // Creates (truncates) the file, then opens it with Mode. Attr is not used.
  SmallInt CreateNew(const std::string& Name, Byte Mode, Integer Attr) override;
  // CreateNew only when no file has the name yet: a file there (made by another connection a
  // moment ago, say) is neither emptied nor opened, and the result is -seWrite with the file
  // system's last error ERROR_FILE_EXISTS.
  SmallInt CreateExclusive(const std::string& Name, Byte Mode);
  // CreateExclusive for an owner that has just looked for the name under every spelling and found
  // none (see the file system's FileCreateNewOpenAsSpelled).
  virtual SmallInt CreateExclusiveAsSpelled(const std::string& Name, Byte Mode);
  // CreateExclusive for an owner that asks the file system's IsHandleAtPath itself afterwards, as
  // OpenFileNameCheckedLater's owner does.
  virtual SmallInt CreateExclusiveNameCheckedLater(const std::string& Name, Byte Mode);
  // CreateNew for a name every program spells exactly so (see the file system's
  // FileCreateOpenAsSpelled): no look for the name under other spellings.
  SmallInt CreateAsSpelled(const std::string& Name, Byte Mode);
  // CreateAsSpelled for a file only its maker's protocol makes and deletes, under a lock every
  // other program takes first (see the file system's FileCreateOpenUncontended). CloseAndDeleteFile
  // on the handle made so deletes without looking for other handles.
  SmallInt CreateUncontended(const std::string& Name, Byte Mode);
  SmallInt CloseFile() override;
  SmallInt ReadAt(Int64 Position, Word Count, Cardinal Key, void* Buffer) override;
  // With a key the data are enciphered in the file system's scratch buffer; Buffer stays plain.
  SmallInt WriteAt(Int64 Position, Word Count, Cardinal Key, const void* Buffer) override;
  // A plain write (key 0).
  SmallInt WriteChanged(Int64 Position, Word Count, const void* Buffer) override;
  Int64 Size() override;
  // Size, asked right after this stream opened its file: the size the open saw when writers are
  // kept away (see TWritersKeptAway) and the file system knows it, which spares a call to the file
  // server; otherwise asked as Size asks it.
  Int64 SizeAfterOpen();
  SmallInt Truncate(Int64 NewSize) override;
  // Deletes the file by its stored name; callers close the stream first.
  SmallInt DeleteFile() override;
  // CloseFile then DeleteFile; while the file is open the file system deletes it through the
  // handle (no second open to see whether another handle has it open).
  SmallInt CloseAndDeleteFile();
  // Counted lock of byte 0, exclusive when the mode has write access. The depth counts only
  // successful calls: a failed outermost Lock leaves it at 0, so the next Lock tries again.
  SmallInt Lock() override;
  // Releases byte 0 when the depth drops from 1 to 0; an Unlock without a Lock does nothing.
  SmallInt Unlock() override;
  // True when the bytes Position .. Position + Count - 1 were locked.
  bool LockRegion(Int64 Position, Int64 Count, bool Exclusive) override;
  SmallInt UnlockRegion(Int64 Position, Int64 Count, bool Exclusive) override;

  // Plain ReadAt and WriteAt for an owner that knows no other handle can hold a lock on the range
  // (its file is never range-locked, or this handle holds the lock every other handle must take
  // first): the file system skips its check of other handles' locks. Results as ReadAt/WriteAt.
  SmallInt ReadUnchecked(Int64 Position, Word Count, void* Buffer);
  SmallInt WriteUnchecked(Int64 Position, Word Count, const void* Buffer);
  // As ReadAt without a cipher, for a caller that takes what the file holds of the range: fewer
  // bytes at the end of the file are no error. The number of bytes read, or a negated stream
  // error.
  Integer ReadUpTo(Int64 Position, Word Count, void* Buffer);
  // Set by the owner of a file that no handle ever locks a range of (table, index, memo, blob and
  // journal files: every lock of the multi-user protocol lives in the lock file): ReadAt, WriteAt
  // and WriteChanged then skip the file system's check of other handles' locks, which would always
  // answer "free" and cost a system call per transfer.
  void SetNeverRangeLocked(bool Value) { FNeverRangeLocked = Value; }
  // How often the file was opened (lazy reopens included). Locks belong to a handle: a lock taken
  // while this number was n is still held while it is n and the lock was not given back.
  Cardinal OpenCount() const { return FOpenCount; }

  // Every later transfer, cut, creation and deletion through this stream is noted in Log as its
  // file File (nullptr: nowhere). A change made without a log is remembered: UntrackedWrites
  // answers True until ClearUntrackedWrites.
  void SetWriteLog(TVmxWriteLog* Log, int File) {
    FWriteLog = Log;
    FWriteLogFile = File;
  }
  TVmxWriteLog* WriteLog() const { return FWriteLog; }
  // True when the stream's changes go to Log as its file Name already: a caller attaching the
  // stream again at every write lock spares the log's name search. The entry's name is asked of
  // the log itself, so a log made anew where an old one stood is never taken for it.
  bool WritesLoggedAs(TVmxWriteLog* Log, const std::string& Name) const;
  // Opened before every later write, cut, creation and deletion of the file (nullptr: none); a
  // gate that fails makes the change fail unmade, with the gate's error.
  void SetWriteGate(TVmxWriteGate* Gate) { FWriteGate = Gate; }
  // Every call of this stream that the lost share fails adds one to *Losses from now on (nullptr:
  // to nothing). A write's owner counts the calls of its own files so, not another table's.
  void CountShareLossesIn(Cardinal* Losses) { FShareLosses = Losses; }
  TVmxWriteGate* WriteGate() const { return FWriteGate; }
  bool UntrackedWrites() const { return FUntrackedWrites; }
  void ClearUntrackedWrites() { FUntrackedWrites = false; }
  // Makes every change made through the open handle since the last sync reach the disk or the file
  // server (see the file system's FileSyncData), keeping the handle open; nothing to do when
  // nothing changed. 0, or -seWrite when the file system could not do it.
  SmallInt SyncData();

  bool IsOpen() const { return FOpen; }
  // The file system's error code of the last open or read that failed: ERROR_HANDLE_EOF when the
  // file ended before the bytes asked for, 0 before any failure.
  Integer SystemError() const { return FSystemError; }
  Integer Handle() const { return FOpen ? FHandle : 0; }
  const std::string& FileName() const { return FFileName; }
  Byte OpenMode() const { return FOpenMode; }
  Integer LockDepth() const { return FLockDepth; }
  TqzFileSystem* FileSystem() const { return FFileSystem; }

 protected:
  // The pause before the next try of Lock; a test double may shorten it.
  virtual void WaitBeforeLockRetry(Integer Milliseconds);

 private:
  // Reopens with the stored name and mode when the file is not open; False (error 1) if that fails.
  bool EnsureOpen();
  enum class TCreate { Always, Exclusive, ExclusiveAsSpelled, ExclusiveNameCheckedLater, AsSpelled, Uncontended };
  SmallInt Create(const std::string& Name, Byte Mode, TCreate How);
  // Closes after a failed transfer. The operating system drops the handle's locks with it, so the
  // lock depth goes back to 0 and a later Lock really takes byte 0 again.
  void DropHandle();
  bool LockExclusive() const { return (FOpenMode & 3) != 0; }
  SmallInt Read(Int64 Position, Word Count, Cardinal Key, void* Buffer, bool CheckLocks);
  SmallInt Write(Int64 Position, Word Count, Cardinal Key, const void* Buffer, bool CheckLocks);
  // Bytes: what the transfer puts in the file (enciphered when the file is).
  void NoteWrite(Int64 Position, Int64 Count, const void* Bytes);
  void NoteWhole();
  // Opens the write gate: 0, or the gate's negated error (then also the stream's last error).
  SmallInt OpenGate();

  TqzFileSystem* FFileSystem;
  // The handle is valid only while FOpen is set (a descriptor number 0 is a valid handle here).
  Integer FHandle = 0;
  bool FOpen = false;
  std::string FFileName;
  Byte FOpenMode = 0;
  Integer FLockDepth = 0;
  Cardinal FOpenCount = 0;
  bool FNeverRangeLocked = false;
  // The open handle was made by CreateUncontended.
  bool FUncontended = false;
  TVmxWriteLog* FWriteLog = nullptr;
  int FWriteLogFile = -1;
  bool FUntrackedWrites = false;
  // A change was made through the handle since it was opened or last synced.
  bool FUnsynced = false;
  Integer FSystemError = 0;
  TVmxWriteGate* FWriteGate = nullptr;
  Cardinal* FShareLosses = nullptr;
};

// The stream class of table files, index files and lock files.
class TVmxLowFile : public TqzFileSystemStream {
  FW_CLASS(TVmxLowFile, TqzFileSystemStream)
 public:
  using TqzFileSystemStream::TqzFileSystemStream;
};

// The same operations directly on an operating-system file, plain (no cipher, no locks), for the
// dBase import and export. Results of the OS are reported as negated Windows error codes.
class TVmxOldLowFile : public TVmxStream {
  FW_CLASS(TVmxOldLowFile, TVmxStream)
 public:
  TVmxOldLowFile() = default;
  ~TVmxOldLowFile() override;

  // Clears the read-only attribute first: for a read-write mode a failure to do so fails the open;
  // for other modes (except 160) the attempt is made and a failure ignored.
  SmallInt OpenFile(const std::string& Name, Byte Mode) override;
  SmallInt CreateNew(const std::string& Name, Byte Mode, Integer Attr) override;
  SmallInt CloseFile() override;
  // -2 (read) or -3 (write) on any failure, which also closes the file.
  SmallInt ReadAt(Int64 Position, Word Count, Cardinal Key, void* Buffer) override;
  SmallInt WriteAt(Int64 Position, Word Count, Cardinal Key, const void* Buffer) override;
  // At most 1024 bytes (more gives -3); writes only when the bytes in the file differ.
  SmallInt WriteChanged(Int64 Position, Word Count, const void* Buffer) override;
  Int64 Size() override;
  // Shortens the file when no error is pending and NewSize is below the size.
  SmallInt Truncate(Int64 NewSize) override;
  // Closes, clears the read-only attribute and deletes the file.
  SmallInt DeleteFile() override;
  SmallInt Lock() override { return 0; }
  SmallInt Unlock() override { return 0; }
  bool LockRegion(Int64, Int64, bool) override { return false; }
  SmallInt UnlockRegion(Int64, Int64, bool) override { return 0; }

  bool IsOpen() const { return FOpen; }
  bool Created() const { return FCreated; }

 private:
  SmallInt IOFailure(SmallInt Fallback);

  bool FOpen = false;
  bool FCreated = false;
  Byte FOpenMode = 0;
  THandle FHandle = INVALID_HANDLE_VALUE;
  std::string FFileName;
};
