// The engine's file-system layer. Every table, index, memo, lock and journal file is reached
// through a TqzFileSystem: integer handles, 64-bit positions, region locks and directory search.
// TqzOSFileSystem keeps the files as operating-system files below a base folder; a compound file
// system (all files inside one container file) derives from the same abstract class.
//
// Failures are reported as -1 handles, False results and 0 byte counts, with the reason (a Windows
// error code) in GetLastError; only FileSize and SetFileSize raise.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/os/Files.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

// What FindFirst/FindNext fill: the framework's search record, then three fields that only the
// compound file system uses.
struct TqzFindFileRec : TSearchRec {
  Integer EntryIndex = 0;
  TObject* Directory = nullptr;  // the directory object searched (not owned)
  std::string Pattern;           // the search pattern (up to 259 characters)
};

class TqzFileSystem : public TObject {
  FW_CLASS(TqzFileSystem, TObject)
 public:
  // Size of the scratch buffer that enciphering streams copy a transfer into before writing.
  static constexpr Integer ScratchBufferSize = 65535;

  TqzFileSystem();
  ~TqzFileSystem() override;
  TqzFileSystem(const TqzFileSystem&) = delete;
  TqzFileSystem& operator=(const TqzFileSystem&) = delete;

  virtual void GetBaseDir(std::string& Dir);  // "/" here
  virtual void SetLastError(Integer Code) = 0;
  virtual void Connect();
  virtual void Disconnect();
  virtual Integer GetLastError() = 0;
  // Creates or truncates Name; its handle, -1 on failure.
  virtual Integer FileCreate(const std::string& Name) = 0;
  // Creates or truncates Name and answers a handle opened with Mode (as FileOpen takes it), -1 on
  // failure. This default creates, closes and opens again.
  virtual Integer FileCreateOpen(const std::string& Name, Integer Mode);
  // FileCreateOpen only when nothing has the name yet: -1 with ERROR_FILE_EXISTS when a file is
  // there, which stays as it is (another process may have just made it and written to it). This
  // default looks first and then creates, which leaves the two steps open to another process.
  virtual Integer FileCreateNewOpen(const std::string& Name, Integer Mode);
  // FileCreateNewOpen for a caller that has just looked for Name under every spelling and found
  // none: a file system whose names ignore case need not look again. This default is
  // FileCreateNewOpen.
  virtual Integer FileCreateNewOpenAsSpelled(const std::string& Name, Integer Mode);
  // FileCreateNewOpen for a caller that asks IsHandleAtPath itself afterwards (see
  // FileOpenNameCheckedLater). This default is FileCreateNewOpen.
  virtual Integer FileCreateNewOpenNameCheckedLater(const std::string& Name, Integer Mode);
  // FileCreateOpen for a name spelled exactly as the file is (or is to be) in its folder, folder
  // included, by every program that makes or looks for it: a file system whose names ignore case
  // need not look for other spellings. This default is FileCreateOpen.
  virtual Integer FileCreateOpenAsSpelled(const std::string& Name, Integer Mode);
  // FileCreateOpenAsSpelled for a file that only its maker's protocol makes and deletes, under a
  // lock every other program takes first (a table's transaction journal under the table's write
  // lock): a file system that checks other handles' sharing at an open may skip that check for a
  // new file, which no other handle can have open yet. Delete it with FileCloseAndDeleteUncontended
  // while the lock is still held. This default is FileCreateOpenAsSpelled.
  virtual Integer FileCreateOpenUncontended(const std::string& Name, Integer Mode);
  // Opens Name with the framework's mode bits (access in bits 0-1, sharing in bits 4-6).
  virtual Integer FileOpen(const std::string& Name, Integer Mode) = 0;
  // FileOpen for a caller that asks IsHandleAtPath itself under a lock every other user of the
  // file takes first, and opens again when the name has moved on: a file system that looks at the
  // name when it opens may leave that look out. This default is FileOpen.
  virtual Integer FileOpenNameCheckedLater(const std::string& Name, Integer Mode);
  // Bytes transferred at Position (0 when the transfer cannot start).
  virtual Integer FileRead(Integer Handle, void* Buffer, Integer Count, Int64 Position) = 0;
  virtual Integer FileWrite(Integer Handle, const void* Buffer, Integer Count, Int64 Position) = 0;
  // FileRead and FileWrite for a caller that knows no other handle can hold a lock on the range:
  // the file's protocol never locks it, or this handle holds the lock that every other handle
  // needs first. A file system that checks range locks before a transfer skips that check here;
  // this default transfers with the check.
  virtual Integer FileReadUnchecked(Integer Handle, void* Buffer, Integer Count, Int64 Position);
  virtual Integer FileWriteUnchecked(Integer Handle, const void* Buffer, Integer Count, Int64 Position);
  // FileReadUnchecked for a caller that reads up to the end of the file and learns the file's size
  // from where the read stopped: a file system that needs a second transfer to tell the end from a
  // transfer cut short skips it here (the bytes got are all there were). This default is
  // FileReadUnchecked.
  virtual Integer FileReadToEnd(Integer Handle, void* Buffer, Integer Count, Int64 Position);
  virtual Int64 FileSize(Integer Handle) = 0;
  virtual bool SetFileSize(Integer Handle, Int64 Size) = 0;
  virtual bool AtEnd(Integer Handle, Int64 Position) = 0;
  virtual void FileClose(Integer Handle) = 0;
  // Makes what was written through Handle reach the disk or the file server before it returns,
  // without closing the handle. This default has nothing to force and answers True.
  virtual bool FileSyncData(Integer Handle);
  // Locks the bytes From .. To - 1. The meaning of the result depends on the file system: the OS
  // file system answers 1 when locked and 0 when not.
  virtual Integer LockRegion(Integer Handle, bool Exclusive, Int64 From, Int64 To) = 0;
  virtual Integer UnlockRegion(Integer Handle, bool Exclusive, Int64 From, Int64 To) = 0;
  virtual bool CreateDir(const std::string& Name) = 0;
  virtual bool RemoveDir(const std::string& Name) = 0;
  virtual bool FindFirst(const std::string& Path, Integer Attr, TqzFindFileRec& Rec) = 0;
  virtual bool FindNext(TqzFindFileRec& Rec) = 0;
  virtual void FindClose(TqzFindFileRec& Rec) = 0;
  virtual bool DeleteFile(const std::string& Name) = 0;
  // FileClose(Handle) and then DeleteFile(Name) (this default), for the file Handle has open.
  virtual bool FileCloseAndDelete(Integer Handle, const std::string& Name);
  // FileCloseAndDelete for a file made by FileCreateOpenUncontended, still under its lock: no other
  // handle can have it open. This default is FileCloseAndDelete.
  virtual bool FileCloseAndDeleteUncontended(Integer Handle, const std::string& Name);
  virtual bool RenameFile(const std::string& OldName, const std::string& NewName) = 0;
  // The full path of the file that Name stands for on this file system: a relative name is taken
  // from the file system's base folder (as every file operation takes it), not from the process's
  // current folder.
  virtual void ExpandFileName(const std::string& Name, std::string& Full) = 0;

  // FindFirst(Name, 0) finds an entry that is not a directory. A name there as spelled is
  // answered without searching the folder.
  bool FileExists(const std::string& Name);
  // Whether Name is there as a file spelled exactly so, for a caller that knows every spelling
  // the file could have been made with is this one: no search of the folder for other spellings.
  // Falls back to FileExists when the file system cannot tell.
  bool FileExistsAsSpelled(const std::string& Name);
  // 1 when a file (not a directory) is there under exactly this name, 0 when nothing is there
  // under it although its folder is, -1 when that cannot be told without a search (this default,
  // wildcards, hidden names).
  virtual Integer LookUpSpelledName(const std::string& Name);
  // LookUpSpelledName for a caller that knows Name's folder is there as spelled (it keeps files of
  // that folder open under their names as spelled): nothing under the name answers 0 without a
  // second look at the folder. This default is LookUpSpelledName.
  virtual Integer LookUpNameInKnownFolder(const std::string& Name);
  // True when Name still leads to the file Handle has open (not deleted or replaced since). A file
  // system whose files cannot be replaced under an open handle answers True.
  virtual bool IsHandleAtPath(Integer Handle, const std::string& Name);
  // The identity (device and inode number) of the file Handle has open, where the file system
  // knows it without asking the system; false (this default) otherwise. Two open handles with one
  // identity reach the same file.
  virtual bool HandleIdentity(Integer Handle, UInt64& Device, UInt64& Inode);
  // The size of the file Handle has open as its open saw it, where the file system knows it
  // without asking the system; -1 (this default) otherwise. Only a caller that kept every writer
  // away from the file since the open may take it for the size now.
  virtual Int64 HandleSizeAtOpen(Integer Handle);
  // The preferred transfer size of the file Handle has open (see FileTransferUnit), where the file
  // system knows it without asking the system; 0 (this default) otherwise.
  virtual Int64 HandleTransferUnit(Integer Handle);
  // The size of the file Name, without keeping it open, and its identity as HandleIdentity gives
  // it (both 0 where the file system cannot tell); -1 when there is no such file (GetLastError
  // says why). This default opens the file to ask.
  virtual Int64 FileSizeAndIdentity(const std::string& Name, UInt64& Device, UInt64& Inode);
  // A number that changes whenever a name in the folder of Name is made, deleted, moved or has its
  // attributes changed (lock files and journals aside): while it stays the same, a handle that led
  // to a file of the folder still does. -1 when the file system cannot tell (this default).
  virtual Int64 FolderChangeGeneration(const std::string& Name);
  // A number that changes whenever the file Handle has open (named Name) is written, cut or grown
  // by any process on this machine: while it stays the same, what was read from the file since it
  // was last asked is what the file holds. The first question about a handle answers a number no
  // earlier question did. -1 when the file system cannot tell (this default). With Look, every
  // write made before the question is seen; without it, the answer is as of the last question
  // with Look about any file, which is enough for a caller that asked so under the same lock.
  virtual Int64 FileWriteGeneration(Integer Handle, const std::string& Name, bool Look);
  // LookUpSpelledName answered from a watch of the folder where the file system keeps one (this
  // default answers -1: cannot tell). With Look, every change made before the question is seen;
  // without it, the answer is as of the last question about the folder, which is enough for a
  // caller that asked FolderChangeGeneration for a file of the same folder after the change.
  virtual Integer WatchedSpelledName(const std::string& Name, bool Look);
  // How each of the leaf names is spelled in Folder, from one look at the folder (see
  // ::SpellingsInFolder): the leaf itself, another spelling of it, or "" when no file has it
  // under any spelling. False (this default) when the file system cannot list the folder so.
  virtual bool SpellingsInFolder(const std::string& Folder, const std::vector<std::string>& Leaves,
                                 std::vector<std::string>& Spellings);
  // The same, answered from an earlier listing of Folder where the file system kept one (see
  // ::SpellingsInFolderOnce): Earlier tells that it was. This default lists the folder.
  virtual bool SpellingsInFolderOnce(const std::string& Folder, const std::vector<std::string>& Leaves,
                                     std::vector<std::string>& Spellings, bool& Earlier);
  // After a create of Name that made the file new where the open just before found it under no
  // spelling: that open's listing of the folder (see ::NamesListedBeforeCreate). False (this
  // default) when the file system keeps none.
  virtual bool NamesListedBeforeCreate(const std::string& Name, TFolderNames& Names);

  Byte* ScratchBuffer() { return FScratch; }

 private:
  Byte* FScratch;
};

// Operating-system files below BaseDir. An empty BaseDir uses names unchanged; otherwise relative
// names are taken from BaseDir (ExpandRelativePath).
//
// Windows refuses reads and writes of bytes another handle has locked; Linux does not. FileRead
// and FileWrite therefore ask the OS layer first and fail with ERROR_LOCK_VIOLATION (33) when
// another handle holds a lock on the range: the lock-file protocol reads a live connection's slot
// expecting exactly that failure.
class TqzOSFileSystem : public TqzFileSystem {
  FW_CLASS(TqzOSFileSystem, TqzFileSystem)
 public:
  TqzOSFileSystem() = default;

  void GetBaseDir(std::string& Dir) override;
  void SetLastError(Integer Code) override;
  Integer GetLastError() override;
  Integer FileCreate(const std::string& Name) override;
  // With read-write access in one open.
  Integer FileCreateOpen(const std::string& Name, Integer Mode) override;
  // Creation and the look for a file there are one step of the operating system.
  Integer FileCreateNewOpen(const std::string& Name, Integer Mode) override;
  Integer FileCreateNewOpenAsSpelled(const std::string& Name, Integer Mode) override;
  Integer FileCreateNewOpenNameCheckedLater(const std::string& Name, Integer Mode) override;
  // Without a search of the folder for the name under other spellings.
  Integer FileCreateOpenAsSpelled(const std::string& Name, Integer Mode) override;
  // A new file in three system calls: made, its identity noted, its sharing markers placed.
  Integer FileCreateOpenUncontended(const std::string& Name, Integer Mode) override;
  Integer FileOpen(const std::string& Name, Integer Mode) override;
  Integer FileOpenNameCheckedLater(const std::string& Name, Integer Mode) override;
  Integer FileRead(Integer Handle, void* Buffer, Integer Count, Int64 Position) override;
  Integer FileWrite(Integer Handle, const void* Buffer, Integer Count, Int64 Position) override;
  // The same without asking the OS layer about other handles' locks (one system call less).
  Integer FileReadUnchecked(Integer Handle, void* Buffer, Integer Count, Int64 Position) override;
  Integer FileWriteUnchecked(Integer Handle, const void* Buffer, Integer Count, Int64 Position) override;
  // One system call: a regular file's read stops short only at its end.
  Integer FileReadToEnd(Integer Handle, void* Buffer, Integer Count, Int64 Position) override;
  // Raises EInOutError "Cannot determine file size." when the size cannot be read.
  Int64 FileSize(Integer Handle) override;
  // Raises EInOutError "Cannot set end of of file" on failure.
  bool SetFileSize(Integer Handle, Int64 Size) override;
  bool AtEnd(Integer Handle, Int64 Position) override;
  void FileClose(Integer Handle) override;
  // One system call (fdatasync).
  bool FileSyncData(Integer Handle) override;
  // 1 when locked, 0 when another handle holds the range (Exclusive does not matter: the locks
  // are exclusive), -1 when the lock cannot be taken at all (invalid handle, read-only handle).
  Integer LockRegion(Integer Handle, bool Exclusive, Int64 From, Int64 To) override;
  // 1 when released, 0 otherwise.
  Integer UnlockRegion(Integer Handle, bool Exclusive, Int64 From, Int64 To) override;
  bool CreateDir(const std::string& Name) override;
  bool RemoveDir(const std::string& Name) override;
  bool FindFirst(const std::string& Path, Integer Attr, TqzFindFileRec& Rec) override;
  bool FindNext(TqzFindFileRec& Rec) override;
  void FindClose(TqzFindFileRec& Rec) override;
  bool DeleteFile(const std::string& Name) override;
  // The handle itself checks that no other handle has the file open, when Name still leads to it.
  bool FileCloseAndDelete(Integer Handle, const std::string& Name) override;
  // The name unlinked and the handle closed: two system calls.
  bool FileCloseAndDeleteUncontended(Integer Handle, const std::string& Name) override;
  bool RenameFile(const std::string& OldName, const std::string& NewName) override;
  void ExpandFileName(const std::string& Name, std::string& Full) override;
  bool IsHandleAtPath(Integer Handle, const std::string& Name) override;
  bool HandleIdentity(Integer Handle, UInt64& Device, UInt64& Inode) override;
  Int64 HandleSizeAtOpen(Integer Handle) override;
  Int64 HandleTransferUnit(Integer Handle) override;
  // One status call for a name there as spelled.
  Int64 FileSizeAndIdentity(const std::string& Name, UInt64& Device, UInt64& Inode) override;
  // From the process's watch of the folder; -1 where it cannot be watched (a network or
  // user-space file system, no watch to be had).
  Int64 FolderChangeGeneration(const std::string& Name) override;
  // From the process's watch of the file (see ::FileWriteGeneration); -1 where its folder cannot
  // be watched.
  Int64 FileWriteGeneration(Integer Handle, const std::string& Name, bool Look) override;
  // From the process's watch of the folder: no system call once the name is followed (without
  // Look), one read of the watch's events and one status call of the folder with it.
  Integer WatchedSpelledName(const std::string& Name, bool Look) override;
  // One look at the name and, when it is missing, one at its folder.
  Integer LookUpSpelledName(const std::string& Name) override;
  // One look at the name.
  Integer LookUpNameInKnownFolder(const std::string& Name) override;
  bool NamesListedBeforeCreate(const std::string& Name, TFolderNames& Names) override;
  bool SpellingsInFolder(const std::string& Folder, const std::vector<std::string>& Leaves,
                         std::vector<std::string>& Spellings) override;
  bool SpellingsInFolderOnce(const std::string& Folder, const std::vector<std::string>& Leaves,
                             std::vector<std::string>& Spellings, bool& Earlier) override;

  // Stores Dir unchanged.
  void SetBaseDir(const std::string& Dir) { FBaseDir = Dir; }
  const std::string& BaseDir() const { return FBaseDir; }
  void ResolveName(const std::string& Name, std::string& Full);

 private:
  enum class TCreate { Always, OnlyNew, OnlyNewAsSpelled, OnlyNewNameCheckedLater, AlwaysAsSpelled, Uncontended };
  // Creates Name with read-write access and the sharing bits of Mode, as How says: emptying a file
  // there, only when no file has the name yet, or emptying a file there under exactly this spelling.
  Integer CreateReadWrite(const std::string& Name, Integer Mode, TCreate How);
  Integer Read(Integer Handle, void* Buffer, Integer Count, Int64 Position, bool CheckLocks);
  Integer Write(Integer Handle, const void* Buffer, Integer Count, Int64 Position, bool CheckLocks);
  // LookUpSpelledName; FolderKnown: a missing name answers 0 without the look at its folder.
  Integer LookUpName(const std::string& Name, bool FolderKnown);

  std::string FBaseDir;
};

// While an object of this class lives, the files this thread makes through FileSystem, when it is
// the operating system's, take the group and permission bits of the file Model (a name as the file
// system takes it), whatever the umask (see TNewFileModeScope): a table's lock file and journals
// take the table's, so that every user who may write the table may write them, also after the
// program that made them died. ModelHandle, when given, is the file system's handle on Model.
class TqzNewFilesLike {
 public:
  TqzNewFilesLike(TqzFileSystem* FileSystem, const std::string& Model, Integer ModelHandle = -1);

 private:
  std::optional<TNewFileModeScope> FScope;
};

// ---- Crash testing ---------------------------------------------------------------------------------
// After SetKillAfterFileChanges the OS file system counts every change it makes to a file: a new or
// emptied file, a write, a new size, a deletion; with TableFilesOnly, changes of the lock files and
// record-move journals (".net", ".rnt", ".netlog", ".mov", ".rmv") are not counted. With N > 0 the
// process ends itself right after the N-th counted change, at once and without any clean-up (no
// destructor, no unlock, no flush), as a program killed at that point would; N = 0 only counts.
// FileChangesCounted answers the changes counted since the last SetKillAfterFileChanges. A
// crash-safety test runs an operation once to count its changes, then once for every n in 1..count
// with the kill armed, and checks what the next program finds. Nothing is counted (and no handle
// followed) in a process that never calls SetKillAfterFileChanges.
constexpr int KilledAtFileChangeExitCode = 137;
void SetKillAfterFileChanges(Integer N, bool TableFilesOnly = false);
Integer FileChangesCounted();
// Counts a change of table contents written past TqzOSFileSystem (a compound file's page write).
void NoteFileChange();
