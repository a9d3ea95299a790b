// Files, folders and byte-range locks shaped like the Windows API the system was written against.
//
// Handles are plain integers (-1 = failure); the reason of a failure is in GetLastError() as a
// Windows error code. Nothing here throws.
//
// Names: the system treats file names as case-insensitive Windows-1252 text. Every name is turned
// into an on-disk path by resolving it exactly first and then, component by component, by a
// case-insensitive match (Windows-1252 letter rules) in its folder; when several entries match, the
// byte-wise smallest on-disk name wins. A name that does not exist keeps the spelling given (so a
// created file gets the caller's spelling, inside the resolved folder). "\" and "/" are both
// accepted; results use "/". A leading "/" makes a path absolute; there are no drive letters.
// On disk names are UTF-8 (converted with framework/os/CodePage.h).
//
// Sharing: the framework's sharing modes are enforced between all opens of a file, in this process
// and in others (an open whose access another open denies, or which denies an access another open
// has, fails with ERROR_SHARING_VIOLATION). The bookkeeping lives in open-file-description locks on
// marker bytes far beyond any data offset; it vanishes with the descriptor, also when a process dies.
// A file we may not open for writing (no write permission) is opened read-only underneath: sharing
// is still enforced for it, but LockFile on such a handle fails with ERROR_ACCESS_DENIED. A file we
// may not read is opened without sharing bookkeeping.
//
// Byte-range locks (LockFile/UnlockFile) follow Windows: exclusive, owned by the handle (two handles
// of one process conflict), non-blocking, and a range must be unlocked exactly as it was locked.
// Linux does not refuse reads or writes of locked bytes; code that relies on Windows refusing them
// asks IsRangeLockedByOther first.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/rtl/Types.h"

using THandle = int;
constexpr THandle INVALID_HANDLE_VALUE = -1;

// Access (bits 0-1).
constexpr Cardinal fmOpenRead = 0x0000;
constexpr Cardinal fmOpenWrite = 0x0001;
constexpr Cardinal fmOpenReadWrite = 0x0002;
// Sharing (bits 4-6). Compatibility mode behaves as exclusive, as on Windows NT.
constexpr Cardinal fmShareCompat = 0x0000;
constexpr Cardinal fmShareExclusive = 0x0010;
constexpr Cardinal fmShareDenyWrite = 0x0020;
constexpr Cardinal fmShareDenyRead = 0x0030;
constexpr Cardinal fmShareDenyNone = 0x0040;

// Seek origins.
constexpr Integer soFromBeginning = 0;
constexpr Integer soFromCurrent = 1;
constexpr Integer soFromEnd = 2;

// File attributes.
constexpr Integer faReadOnly = 0x01;
constexpr Integer faHidden = 0x02;
constexpr Integer faSysFile = 0x04;
constexpr Integer faVolumeID = 0x08;
constexpr Integer faDirectory = 0x10;
constexpr Integer faArchive = 0x20;
constexpr Integer faAnyFile = 0x3F;

// Windows error codes used by this layer.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
// The network share of the file is lost (see IsShareLostErrno).
constexpr DWORD ERROR_NETNAME_DELETED = 64;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_NOT_LOCKED = 158;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_STOPPED_ON_SYMLINK = 681;
constexpr DWORD ERROR_IO_DEVICE = 1117;

// The calling thread's last error.
DWORD GetLastError();
void SetLastError(DWORD code);
// Windows' text for an error code ("The system cannot find the file specified."); empty when unknown.
std::string SysErrorMessage(DWORD code);
// The components of a Windows-1252 name split at "\" and "/", empty ones dropped ("" and "\" give
// none).
std::vector<std::string> SplitPath(const std::string& name);
// The Windows error code for an errno value (ENOENT gives ERROR_FILE_NOT_FOUND; every errno of a
// lost share gives ERROR_NETNAME_DELETED).
DWORD ErrnoToWinError(int err);
// True for the errno values with which a network file system fails its calls once the share's
// server or the link to it is gone: EIO, ESTALE, ETIMEDOUT, ENOTCONN, EHOSTDOWN, ECONNRESET,
// ECONNABORTED, ENETDOWN, ENETUNREACH, EHOSTUNREACH, EREMOTEIO. The folder is out of reach until
// the share is back; nothing on it is damaged.
bool IsShareLostErrno(int err);

// The on-disk path (UTF-8, "/" separators) a system name resolves to, as described above.
std::string ResolveFileName(const std::string& name);

// Opening and closing.
THandle FileOpen(const std::string& name, Cardinal mode);
// FileOpen for a caller that asks IsFileAtPath itself afterwards, under a lock that every other user
// of the file takes first, and opens again when the name has moved on to another file: the open
// skips its own look, under the gate, whether the name still leads to the file it opened (a status
// call, a round trip to the server on a network folder).
THandle FileOpenNameCheckedLater(const std::string& name, Cardinal mode);
// Creates or truncates; read/write access, exclusive sharing.
THandle FileCreate(const std::string& name);
// Creates or truncates; read/write access, the sharing bits of mode.
THandle FileCreate(const std::string& name, Cardinal mode);
// Creates the file only when nothing has the name yet (ERROR_FILE_EXISTS otherwise, and the file
// there is left as it is); read/write access, the sharing bits of mode.
THandle FileCreateNew(const std::string& name, Cardinal mode);
// FileCreateNew for a caller that asks IsFileAtPath itself afterwards, as FileOpenNameCheckedLater's
// caller does: no look of its own whether the name still leads to the file it made.
THandle FileCreateNewNameCheckedLater(const std::string& name, Cardinal mode);
// FileCreate(name, mode) for a name spelled exactly as the file is (or is to be) on disk, folder
// included: the name is not looked for under other spellings, so a file there spelled otherwise is
// neither found nor emptied. For a caller that knows every program spells the name so.
THandle FileCreateAsSpelled(const std::string& name, Cardinal mode);
// FileCreateNew for a name spelled exactly as the file is to be in its folder, for a caller that has
// just looked for the name under every spelling and found none: no look of its own for other
// spellings. -1 with ERROR_FILE_EXISTS when a file has the name as spelled.
THandle FileCreateNewAsSpelled(const std::string& name, Cardinal mode);
// FileCreateAsSpelled for a file that only the caller's protocol makes and deletes, under a lock
// every other program takes before it opens or deletes the file: when nothing has the name, the
// file is made without looking at other handles' sharing markers (none can be there yet), in three
// system calls. Its own markers are placed as usual, so other programs see it open as any other.
// A file already there is emptied as FileCreateAsSpelled does.
THandle FileCreateUncontended(const std::string& name, Cardinal mode);
// True when a new file may be made in the folder of name, as the creates above judge it (the
// superuser too is refused a folder without write permission). For a writer about to change a
// file in place without the journal it would otherwise make: in a folder that refuses the journal,
// the change is refused as every other one is.
bool FolderTakesNewFiles(const std::string& name);
// A new file is refused in a folder without write permission, to the superuser too (whom the
// system would let through): a create made as the superuser first asks for the folder's
// permission. While an object of this class lives, the answer found for a folder holds on this
// thread for every later create in it: for a short piece of work that makes several files in one
// folder (a status change makes a journal per table it writes), on a file server where each
// question is a round trip. Objects nest.
class TFolderRightsScope {
 public:
  TFolderRightsScope();
  ~TFolderRightsScope();
  TFolderRightsScope(const TFolderRightsScope&) = delete;
  TFolderRightsScope& operator=(const TFolderRightsScope&) = delete;
};
// Opens and creates never follow a symbolic link at the name itself (the folders above it may be
// links): a link where a file is expected fails with ERROR_STOPPED_ON_SYMLINK, and nothing is read
// or written through it. In a folder others can write, a link planted at a name a program makes or
// opens would otherwise send its writes into whatever file the link names.
//
// While an object of this class lives, every file this thread's creates make new takes the group
// and the permission bits of a model file, whatever the process's umask (as a database journal
// takes its database's mode and owner): in a folder several users share, a lock file or journal
// one user's program makes stays usable by the others' programs, also after that program died.
// The group is given where the user may give it (a member of it); elsewhere the file keeps the one
// the system gave it. The owner always keeps read and write access to a file it made. Objects nest;
// the innermost counts.
class TNewFileModeScope {
 public:
  // Like the file Model (a system name), asked when the first file is made. ModelHandle, when it is
  // a handle of this layer on that file, gives the mode and group noted at its open (no call).
  explicit TNewFileModeScope(const std::string& Model, THandle ModelHandle = INVALID_HANDLE_VALUE);
  // Private to the user: read and write for the owner alone (0600).
  enum TPrivate { Private };
  explicit TNewFileModeScope(TPrivate);
  ~TNewFileModeScope();
  TNewFileModeScope(const TNewFileModeScope&) = delete;
  TNewFileModeScope& operator=(const TNewFileModeScope&) = delete;
  struct TState;

 private:
  std::unique_ptr<TState> FState;
};
// Makes a new file beside Target (in its folder) under a name nobody can foresee, only when no
// entry has that name (never through a link), and opens it for reading and writing, exclusively:
// for a writer that fills it and then renames it over Target (RenameFileReplacing). TempName
// receives its name. INVALID_HANDLE_VALUE with the error when none can be made.
THandle FileCreateTemporaryBeside(const std::string& Target, std::string& TempName);
// Copies Source's contents into a new file beside Target (FileCreateTemporaryBeside), forces them to
// the disk and renames that file over Target: whoever opens Target finds the old file or the whole
// copy, and a link planted at Target or beside it is replaced, never written through. False with the
// error (and no file of its own left) when any step fails.
bool CopyFileReplacing(const std::string& Source, const std::string& Target);
// For a folder several users of one group share: the folder passes on its group to the files made
// in it (the set-group-ID bit) and the group may make files there. With Change it is made so (for a
// folder of the caller's own); without, or when the change is refused, false with Why saying what
// the folder lacks.
bool ShareFolderWithGroup(const std::string& Folder, bool Change, std::string& Why);
// Gives the file Name (the caller's own) its folder's group and the group read and write access,
// whatever the umask: every user of that group may then use it. False with Why when it cannot be
// done (the caller is no member of the folder's group).
bool ShareFileWithFolderGroup(const std::string& Name, std::string& Why);
// Closes a handle of this layer (dropping its sharing markers and range locks); other numbers are
// left alone with ERROR_INVALID_HANDLE.
void FileClose(THandle h);
// A second handle on the open h is: the same file, with the open's sharing markers and byte-range
// locks, which belong to the open and not to a handle (a range locked through one handle is held
// for both, and another open still meets it). Its own range bookkeeping starts empty, and it shares
// h's file position: it is meant for locks, not for transfers. Made and closed within this
// machine: no call reaches a file server, and the open stays until the last of its handles is
// closed. INVALID_HANDLE_VALUE with the error when h is not a handle of this layer.
THandle FileDuplicateHandle(THandle h);

// Reading and writing at the file position: the number of bytes moved, -1 on failure.
Integer FileRead(THandle h, void* buffer, Cardinal count);
Integer FileWrite(THandle h, const void* buffer, Cardinal count);
// The new position, -1 on failure.
Int64 FileSeek(THandle h, Int64 offset, Integer origin);
// Reading and writing at a position (the file position is not used and not moved).
Integer FileReadAt(THandle h, void* buffer, Cardinal count, Int64 position);
// FileReadAt in one system call: a read that stops short (at the end of a regular file) answers
// the bytes it got without a second call to find the end.
Integer FileReadAtOnce(THandle h, void* buffer, Cardinal count, Int64 position);
Integer FileWriteAt(THandle h, const void* buffer, Cardinal count, Int64 position);
// -1 on failure.
Int64 FileSize64(THandle h);
// Truncates or extends the file to size bytes and leaves the file position there.
bool SetFileEnd(THandle h, Int64 size);
bool FileFlush(THandle h);
// Forces the file's contents (and the size, not the dates) to the disk or the file server: on a
// network file system the written data has reached the server when it returns.
bool FileDataSync(THandle h);

// Byte-range locks (see above). False with ERROR_LOCK_VIOLATION when another handle holds an
// overlapping range or this handle already holds one; zero-length ranges always succeed.
bool LockFile(THandle h, Int64 offset, Int64 length);
// False with ERROR_NOT_LOCKED unless this handle locked exactly this range.
bool UnlockFile(THandle h, Int64 offset, Int64 length);
// True when a handle other than h (in any process) holds a lock overlapping the range.
bool IsRangeLockedByOther(THandle h, Int64 offset, Int64 length);

// Names and folders. DeleteFile and RenameFile refuse with ERROR_SHARING_VIOLATION while any handle
// (of any process) has the file open; DeleteFile refuses a read-only file with ERROR_ACCESS_DENIED
// and a symbolic link with ERROR_STOPPED_ON_SYMLINK (no open of this layer reaches a link);
// RenameFile refuses an existing target with ERROR_ALREADY_EXISTS.
bool DeleteFile(const std::string& name);
// FileClose(h) followed by DeleteFile(name), in fewer system calls when name, as spelled, leads to
// the file h has open with write access: h's own open does not count against the delete, any other
// open still refuses it. h is closed in every case.
bool FileCloseAndDelete(THandle h, const std::string& name);
// Deletes name (spelled as on disk) and closes h, for a file made by FileCreateUncontended and
// still under the caller's lock: no other handle can have it open, so none is looked for, and the
// name is not compared with h's file first. h is closed in every case.
bool FileCloseAndDeleteUncontended(THandle h, const std::string& name);
bool RenameFile(const std::string& oldName, const std::string& newName);
bool FileExists(const std::string& name);
// Renames oldName to newName, replacing an existing newName in one step (MoveFileEx with
// MOVEFILE_REPLACE_EXISTING): whoever opens newName finds the old file or the new one, never a
// half-written one.
bool RenameFileReplacing(const std::string& oldName, const std::string& newName);
// The size and identity (device and inode number) of the file name leads to, from one status call
// when the name is there as spelled; false with the error when there is no such file (a folder
// gives ERROR_ACCESS_DENIED).
bool FileSizeAndIdentity(const std::string& name, Int64& size, UInt64& device, UInt64& inode);
// True when name leads to the very file h has open. A file that was deleted or replaced after it was
// opened no longer does: whoever opens the name now reaches another file.
bool IsFileAtPath(THandle h, const std::string& name);
// The device and inode number of the file h has open, as noted when this layer opened it (no
// system call); false for a handle it did not open or whose file it could not note.
bool NotedFileIdentity(THandle h, UInt64& device, UInt64& inode);
// The size the file had when h was opened, as the open's own look at it told (no call of its own);
// false when the open did not look (a file made new) or h is unknown. It says nothing about changes
// made since: it stands for the size now only while nothing can have written to the file since the
// open.
bool FileSizeAtOpen(THandle h, Int64& size);
// The file system's preferred transfer size for the file h has open (the block size its status
// gives), as the open's own look at it told (no call of its own); false when the open did not look
// or h is unknown. On a network file system it is the size of the largest write the client sends to
// the server as one request.
bool FileTransferUnit(THandle h, Int64& unit);
bool DirectoryExists(const std::string& name);
// The names one listing of a folder saw (as on disk, UTF-8), each with whether it is a folder.
struct TFolderNames {
  std::string Folder;
  std::vector<std::pair<std::string, bool>> Names;
};
// After a create of name that made the file new where this thread's open just before had found no
// file under any spelling (a caller making the file it just missed): the names of the folder as
// that open's listing saw them. False when this thread's last open was not such a create. What the
// names say about other files is as old as that listing: a caller relies on them only where its
// own protocol shows that nobody can have made or deleted such a file since.
bool NamesListedBeforeCreate(const std::string& name, TFolderNames& names);
// SpellingsInFolder answered from names already listed (no call to the file system).
void SpellingsAmong(const TFolderNames& names, const std::vector<std::string>& leaves,
                    std::vector<std::string>& spellings);
// While an object of this class lives, SpellingsInFolderOnce keeps on this thread the listing it
// takes of each folder and answers later questions about the same folder from it: for a short
// burst of opens of several tables of one folder (a program's start-up), on a file server where
// each listing costs calls. A file made or a name changed by this thread forgets the listings.
// Objects nest.
class TFolderListingScope {
 public:
  TFolderListingScope();
  ~TFolderListingScope();
  TFolderListingScope(const TFolderListingScope&) = delete;
  TFolderListingScope& operator=(const TFolderListingScope&) = delete;
};
// SpellingsInFolder, for a caller that can take its answer from an earlier listing of the folder
// kept within a TFolderListingScope: Earlier tells that it was (the answer is as old as that
// listing). Outside such a scope the same as SpellingsInFolder, with Earlier false.
bool SpellingsInFolderOnce(const std::string& folder, const std::vector<std::string>& leaves,
                           std::vector<std::string>& spellings, bool& earlier);
// How each leaf name (Windows-1252) is spelled in folder, from one listing of the folder: the leaf
// itself when a file is there so spelled, else the byte-wise smallest name equal to it but for
// case, else "" (no such name under any spelling). Entries known to be folders are passed over.
// False when the folder, as spelled, cannot be listed.
bool SpellingsInFolder(const std::string& folder, const std::vector<std::string>& leaves,
                       std::vector<std::string>& spellings);
// The process's current folder as a system name (Windows-1252, "/" separators); "" when it cannot
// be had.
std::string GetCurrentDir();
// Makes the folder the process's current folder. False (the error in GetLastError) when it cannot.
bool SetCurrentDir(const std::string& name);
// The one path the file system knows name by (a system name): absolute, every link followed and
// every "." and ".." taken out; "" when name leads nowhere.
std::string CanonicalPath(const std::string& name);
bool CreateDir(const std::string& name);
bool RemoveDir(const std::string& name);
// Creates every missing folder of the path.
bool ForceDirectories(const std::string& name);
// Copies contents, the date and the read-only attribute; with failIfExists an existing target
// gives ERROR_FILE_EXISTS.
bool CopyFile(const std::string& source, const std::string& dest, bool failIfExists);

// Attributes: -1 on failure. Only faReadOnly can be changed; it maps to the owner's write bit.
Integer FileGetAttr(const std::string& name);
Integer FileSetAttr(const std::string& name, Integer attr);  // 0 or the error code

// Dates are packed DOS date-times (date in the high word) in local time; -1 on failure.
Integer FileAge(const std::string& name);
Integer FileGetDate(THandle h);
Integer FileSetDate(const std::string& name, Integer age);  // 0 or the error code
Integer FileSetDate(THandle h, Integer age);                // 0 or the error code
// Conversions between packed DOS date-times and time_t seconds (local time).
Int64 DosDateTimeToUnix(Integer dos);
Integer UnixToDosDateTime(Int64 seconds);

// Directory search. Wildcards "*" and "?" match case-insensitively in the last component; "*.*"
// matches every name. Directories (including "." and "..") are found only when attr has
// faDirectory, hidden entries (names starting with ".") only with faHidden.
struct TFindState;
struct TSearchRec {
  Integer Time = 0;      // packed DOS date-time
  Int64 Size = 0;        // full size
  Integer Size32 = 0;    // low 32 bits of the size, as the old record kept it
  Integer Attr = 0;
  std::string Name;      // Windows-1252, without the folder
  Integer ExcludeAttr = 0;
  std::shared_ptr<TFindState> FindHandle;
};
// 0 or an error code (ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND without folder).
Integer FindFirst(const std::string& path, Integer attr, TSearchRec& rec);
// 0 or ERROR_NO_MORE_FILES.
Integer FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);

// ---- Counting file-system calls ---------------------------------------------------------------------
// While counting is on, every system call this layer (and the folder watch) makes on a file, a folder
// or a name is counted by kind: on a network folder each of them is a round trip to the file server.
// A folder listing counts as one open and one read however many entries it has. Off by default; the
// count is one relaxed atomic increment per call, for benchmarks that compare call counts.
enum class TFileCall { Open, Close, Stat, Read, Write, Lock, Sync, Name, Kinds };
// Starts (from zero) or stops counting, for every thread of the process.
void CountFileCalls(bool On);
UInt64 FileCallsCounted(TFileCall Kind);
// Every kind together.
UInt64 FileCallsCounted();
// Counts one call made outside this unit (the folder watch, the file-system type look).
void NoteFileCall(TFileCall Kind);

// ---- A lost share, for tests --------------------------------------------------------------------
// The calls of this layer (those counted above, the folder watch's aside) fail as on a network
// folder whose server or link is gone. DropShare(Errno): every call of every thread fails with
// Errno from now on; DropShare(0): the share is back. DropShareAfterCalls: the calling thread's
// calls are counted from now, and its Calls+1-th fails with Errno; with Persist the share stays
// down from there (every later call of every thread fails) until DropShare(0), else it is back at
// once. A release of a byte-range lock never fails (the system lets a lost share's locks go), and
// a close lets its descriptor go whatever it answers. Off by default: one relaxed load per call.
void DropShare(int Errno);
void DropShareAfterCalls(int Errno, UInt64 Calls, bool Persist = true);
// The calling thread's calls counted since its DropShareAfterCalls.
UInt64 CallsSinceShareArmed();
// Whether a call would fail now (the share is down).
bool ShareDown();
// NoteFileCall for a call made outside this unit that a lost share fails too: true, with errno and
// the last error set, when it fails (the caller then makes no call).
bool NoteFileCallLost(TFileCall Kind);
