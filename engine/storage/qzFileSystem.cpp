/*
 * Supplies what a file system does when it overrides nothing, and the operating-system version,
 * which hands its work to the framework's global functions of much the same names. A name is first
 * joined to the base folder by ResolveName; handles pass through as plain integers. The defaults
 * lead from a specialised call to a plainer one, so a derived class may replace one link and the
 * rest still work. Creates, writes, size changes and deletions that succeed are reported to a
 * process-wide counter, which can end the process at a chosen count. HandleOpened and HandleClosed
 * tell that counter which handles belong to lock files and journals, so they have to bracket a
 * handle's life.
 */
#include "engine/storage/qzFileSystem.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <mutex>
#include <set>

#include "engine/storage/qzUtils.h"
#include "framework/os/CodePage.h"
#include "framework/os/Files.h"
#include "framework/os/FolderWatch.h"
#include "framework/rtl/Exceptions.h"

// ---- Crash testing ------------------------------------------------------------------------------------

namespace {
std::atomic<Integer> gFileChanges{0};
// Zero or less arms no kill; the changes are then only counted.
std::atomic<Integer> gKillAfter{0};
// Set by SetKillAfterFileChanges: only then are handles followed and changes counted.
std::atomic<bool> gCounting{false};
std::atomic<bool> gTableFilesOnly{false};
std::mutex gLockFamilyMutex;
// Guarded by gLockFamilyMutex. Holds the handles open now, not every handle ever seen, because the
// system gives a closed number out again.
std::set<Integer> gLockFamilyHandles;

// The lock file, its log and the record-move journal: protocol state, not table contents.
bool IsLockFamilyName(const std::string& Name) {
  // The last dot is sought in the whole name, folder included. For "data.net/orders" the extension
  // comes out as "net/orders", which matches nothing, so a dotted folder does not turn its files
  // into lock files.
  const size_t dot = Name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = Name.substr(dot + 1);
  // toupper is undefined for negative values, which a plain char above 127 can have; the cast to
  // unsigned char prevents that.
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  return ext == "NET" || ext == "RNT" || ext == "NETLOG" || ext == "MOV" || ext == "RMV";
}

// Only handles opened while counting is on are remembered. Counting has to start before a lock
// file is opened, or writes through that handle count as table changes even under TableFilesOnly.
void HandleOpened(Integer Handle, const std::string& Name) {
  if (!gCounting || !IsLockFamilyName(Name)) return;
  const std::lock_guard<std::mutex> guard(gLockFamilyMutex);
  gLockFamilyHandles.insert(Handle);
}

void HandleClosed(Integer Handle) {
  if (!gCounting) return;
  const std::lock_guard<std::mutex> guard(gLockFamilyMutex);
  // A number left in the set would hide the writes of the next file that gets the same handle.
  // Erasing one that was never added does nothing.
  gLockFamilyHandles.erase(Handle);
}

// Called after each change that reached the file (Handle -1: a change made by name).
void FileChanged(Integer Handle, const std::string& Name = std::string()) {
  if (!gCounting) return;
  if (gTableFilesOnly) {
    // A change made by name has no handle left to look up, so the extension decides instead.
    if (Handle < 0 && IsLockFamilyName(Name)) return;
    const std::lock_guard<std::mutex> guard(gLockFamilyMutex);
    if (Handle >= 0 && gLockFamilyHandles.count(Handle) != 0) return;
  }
  // fetch_add answers the value before the addition, so n is this change's own number, even when
  // several threads change files at once. With a limit of 3, the third change gets n = 3 and ends
  // the process.
  const Integer n = gFileChanges.fetch_add(1) + 1;
  const Integer k = gKillAfter.load();
  // Uses n >= k rather than equality, so a thread that has already counted past the limit ends the
  // process too.
  if (k > 0 && n >= k) std::_Exit(KilledAtFileChangeExitCode);
}
}  // namespace

void SetKillAfterFileChanges(Integer N, bool TableFilesOnly) {
  gFileChanges = 0;
  gKillAfter = N;
  gTableFilesOnly = TableFilesOnly;
  // Set last: on the first call, a thread that sees counting on also sees the new limit and the
  // zeroed counter. Nothing here turns it off again; a later call only restarts the count with
  // other settings.
  gCounting = true;
}

Integer FileChangesCounted() { return gFileChanges.load(); }

// The empty name that goes with handle -1 has no extension, so the change is counted under
// TableFilesOnly as well.
void NoteFileChange() { FileChanged(-1); }

// ---- TqzFileSystem ----------------------------------------------------------------------------------

TqzFileSystem::TqzFileSystem() : FScratch(new Byte[ScratchBufferSize]) {}

TqzFileSystem::~TqzFileSystem() { delete[] FScratch; }

void TqzFileSystem::GetBaseDir(std::string& Dir) { Dir = "/"; }
void TqzFileSystem::Connect() {}
void TqzFileSystem::Disconnect() {}

bool TqzFileSystem::FileExists(const std::string& Name) {
  // Only 1 settles the question. Both 0 (nothing under this spelling) and -1 (cannot tell) go on
  // to the search, since the file may be there under another spelling.
  if (LookUpSpelledName(Name) == 1) return true;
  TqzFindFileRec rec;
  const bool found = FindFirst(Name, 0, rec) && (rec.Attr & faDirectory) == 0;
  // The record is closed whether or not the search found something, so FindClose must accept a
  // record whose FindFirst failed.
  FindClose(rec);
  return found;
}

Integer TqzFileSystem::FileCreateOpen(const std::string& Name, Integer Mode) {
  // FileCreate takes no mode, hence the close and the second open. If that open fails the answer
  // is -1, but the created or emptied file stays in the folder.
  const Integer h = FileCreate(Name);
  if (h < 0) return -1;
  FileClose(h);
  return FileOpen(Name, Mode);
}

Integer TqzFileSystem::FileCreateOpenAsSpelled(const std::string& Name, Integer Mode) {
  return FileCreateOpen(Name, Mode);
}

bool TqzFileSystem::FileSyncData(Integer) { return true; }

bool TqzFileSystem::FileCloseAndDelete(Integer Handle, const std::string& Name) {
  // The close reports nothing, so the result speaks for the deletion alone.
  FileClose(Handle);
  return DeleteFile(Name);
}

Integer TqzFileSystem::FileCreateOpenUncontended(const std::string& Name, Integer Mode) {
  return FileCreateOpenAsSpelled(Name, Mode);
}

bool TqzFileSystem::FileCloseAndDeleteUncontended(Integer Handle, const std::string& Name) {
  return FileCloseAndDelete(Handle, Name);
}

Integer TqzFileSystem::FileCreateNewOpen(const std::string& Name, Integer Mode) {
  if (FileExists(Name)) {
    // FileExists answering True is not a failure and need not leave an error code, so the reason
    // for the -1 is set here.
    SetLastError(Integer(ERROR_FILE_EXISTS));
    return -1;
  }
  return FileCreateOpen(Name, Mode);
}

Integer TqzFileSystem::FileCreateNewOpenAsSpelled(const std::string& Name, Integer Mode) {
  return FileCreateNewOpen(Name, Mode);
}

Integer TqzFileSystem::FileCreateNewOpenNameCheckedLater(const std::string& Name, Integer Mode) {
  return FileCreateNewOpen(Name, Mode);
}

bool TqzFileSystem::FileExistsAsSpelled(const std::string& Name) {
  const Integer r = LookUpSpelledName(Name);
  // Unlike FileExists, a 0 is final here: nothing under exactly this spelling means False, with no
  // search. Only a negative answer falls back to the search.
  return r < 0 ? FileExists(Name) : r == 1;
}

Integer TqzFileSystem::LookUpSpelledName(const std::string& /*Name*/) { return -1; }

Integer TqzFileSystem::LookUpNameInKnownFolder(const std::string& Name) { return LookUpSpelledName(Name); }

bool TqzFileSystem::SpellingsInFolder(const std::string& /*Folder*/, const std::vector<std::string>& /*Leaves*/,
                                      std::vector<std::string>& /*Spellings*/) {
  return false;
}

bool TqzFileSystem::IsHandleAtPath(Integer /*Handle*/, const std::string& /*Name*/) { return true; }

// Device and Inode are left as they were, so a caller may read them only after True.
bool TqzFileSystem::HandleIdentity(Integer /*Handle*/, UInt64& /*Device*/, UInt64& /*Inode*/) { return false; }

Int64 TqzFileSystem::HandleSizeAtOpen(Integer /*Handle*/) { return -1; }
Int64 TqzFileSystem::HandleTransferUnit(Integer /*Handle*/) { return 0; }

Integer TqzFileSystem::FileOpenNameCheckedLater(const std::string& Name, Integer Mode) { return FileOpen(Name, Mode); }

bool TqzFileSystem::SpellingsInFolderOnce(const std::string& Folder, const std::vector<std::string>& Leaves,
                                          std::vector<std::string>& Spellings, bool& Earlier) {
  Earlier = false;
  return SpellingsInFolder(Folder, Leaves, Spellings);
}

bool TqzFileSystem::NamesListedBeforeCreate(const std::string& /*Name*/, TFolderNames& /*Names*/) { return false; }

Int64 TqzFileSystem::FileSizeAndIdentity(const std::string& Name, UInt64& Device, UInt64& Inode) {
  Device = 0;
  Inode = 0;
  // Opened with sharing for everyone, so that asking for the size does not shut out other users of
  // the file.
  const Integer h = FileOpen(Name, Integer(fmOpenRead | fmShareDenyNone));
  if (h < 0) return -1;
  const Int64 size = FileSize(h);
  FileClose(h);
  return size;
}

Int64 TqzFileSystem::FolderChangeGeneration(const std::string& /*Name*/) { return -1; }

Int64 TqzFileSystem::FileWriteGeneration(Integer /*Handle*/, const std::string& /*Name*/, bool /*Look*/) { return -1; }

Integer TqzFileSystem::WatchedSpelledName(const std::string& /*Name*/, bool /*Look*/) { return -1; }

Integer TqzFileSystem::FileReadUnchecked(Integer Handle, void* Buffer, Integer Count, Int64 Position) {
  return FileRead(Handle, Buffer, Count, Position);
}

Integer TqzFileSystem::FileWriteUnchecked(Integer Handle, const void* Buffer, Integer Count, Int64 Position) {
  return FileWrite(Handle, Buffer, Count, Position);
}

Integer TqzFileSystem::FileReadToEnd(Integer Handle, void* Buffer, Integer Count, Int64 Position) {
  // Goes to FileReadUnchecked, which by default goes to FileRead. A file system that overrides
  // only FileRead therefore serves all three, and one that overrides FileReadUnchecked serves this
  // call with it.
  return FileReadUnchecked(Handle, Buffer, Count, Position);
}

// ---- TqzOSFileSystem --------------------------------------------------------------------------------

void TqzOSFileSystem::ResolveName(const std::string& Name, std::string& Full) {
  // With no base folder a relative name stays relative, and the system takes it from the process's
  // current folder.
  if (FBaseDir.empty())
    Full = Name;
  else
    ExpandRelativePath(FBaseDir, Name, Full);
}

void TqzOSFileSystem::GetBaseDir(std::string& Dir) { Dir = FBaseDir; }

bool TqzOSFileSystem::IsHandleAtPath(Integer Handle, const std::string& Name) {
  std::string full;
  ResolveName(Name, full);
  return ::IsFileAtPath(Handle, full);
}

bool TqzOSFileSystem::HandleIdentity(Integer Handle, UInt64& Device, UInt64& Inode) {
  return ::NotedFileIdentity(Handle, Device, Inode);
}

Int64 TqzOSFileSystem::HandleSizeAtOpen(Integer Handle) {
  Int64 size = -1;
  // An empty file has the true size 0, so "not known" has to be -1 here.
  return ::FileSizeAtOpen(Handle, size) ? size : -1;
}

Int64 TqzOSFileSystem::HandleTransferUnit(Integer Handle) {
  Int64 unit = 0;
  return ::FileTransferUnit(Handle, unit) ? unit : 0;
}

Int64 TqzOSFileSystem::FileSizeAndIdentity(const std::string& Name, UInt64& Device, UInt64& Inode) {
  std::string full;
  ResolveName(Name, full);
  Int64 size = 0;
  // Cleared before the call, so that a failure does not leave the caller with the identity of an
  // earlier file.
  Device = 0;
  Inode = 0;
  return ::FileSizeAndIdentity(full, size, Device, Inode) ? size : -1;
}

namespace {
// Lock files and journals are made and deleted at every operation; they are never replaced under
// a handle the table keeps open.
void IgnoreLockFamilyChanges() {
  // A function-local static is initialised once, even with several threads arriving together, so
  // the extensions are registered a single time per process and later calls cost next to nothing.
  static const bool ignoring = [] {
    // This list is separate from the one in IsLockFamilyName and longer: ".rntlog" and ".tra" are
    // ignored by the folder watch but still count as table files in crash testing. A new extension
    // has to be considered for both.
    for (const char* e : {".net", ".rnt", ".netlog", ".rntlog", ".mov", ".rmv", ".tra"}) IgnoreFolderChangesTo(e);
    return true;
  }();
  (void)ignoring;
}
}  // namespace

Int64 TqzOSFileSystem::FolderChangeGeneration(const std::string& Name) {
  // Registered before the question, so that the number answered already leaves lock-file traffic
  // aside.
  IgnoreLockFamilyChanges();
  std::string full;
  ResolveName(Name, full);
  const std::size_t cut = full.find_last_of("/\\");
  // The slash is kept: "/data/t.dat" has cut = 5 and gives "/data/", and "/t.dat" gives "/"
  // instead of an empty name. A name without any slash means the current folder, ".".
  return ::FolderChangeGeneration(cut == std::string::npos ? std::string(".") : full.substr(0, cut + 1));
}

Int64 TqzOSFileSystem::FileWriteGeneration(Integer Handle, const std::string& Name, bool Look) {
  std::string full;
  ResolveName(Name, full);
  const std::size_t cut = full.find_last_of("/\\");
  return ::FileWriteGeneration(cut == std::string::npos ? std::string(".") : full.substr(0, cut + 1), Handle, Look);
}

Integer TqzOSFileSystem::WatchedSpelledName(const std::string& Name, bool Look) {
  IgnoreLockFamilyChanges();
  std::string full;
  ResolveName(Name, full);
  // The folder is cut exactly as in FolderChangeGeneration, so both put their questions to the
  // watch layer with the same folder text. That matters because an answer without Look builds on
  // an earlier question about the folder.
  const std::size_t cut = full.find_last_of("/\\");
  const std::string leaf = cut == std::string::npos ? full : full.substr(cut + 1);
  // As LookUpSpelledName: hidden names and wildcards are left to a search.
  if (leaf.empty() || leaf[0] == '.' || leaf.find_first_of("*?") != std::string::npos) return -1;
  return ::WatchedFileState(cut == std::string::npos ? std::string(".") : full.substr(0, cut + 1), leaf, Look);
}

Integer TqzOSFileSystem::LookUpSpelledName(const std::string& Name) { return LookUpName(Name, false); }

Integer TqzOSFileSystem::LookUpNameInKnownFolder(const std::string& Name) { return LookUpName(Name, true); }

// Answers in three ways: 1 for a file under this spelling, 0 for nothing there, -1 when only a
// search can tell. An unsure case must end in -1, since FileExistsAsSpelled takes 0 as final.
Integer TqzOSFileSystem::LookUpName(const std::string& Name, bool FolderKnown) {
  const size_t cut = Name.find_last_of("/\\");
  const std::string leaf = cut == std::string::npos ? Name : Name.substr(cut + 1);
  // A search would pass over hidden names and match wildcards: those are left to it.
  if (leaf.empty() || leaf[0] == '.' || leaf.find_first_of("*?") != std::string::npos) return -1;
  std::string full;
  ResolveName(Name, full);
  // Engine names are in code page 1252, while the path handed to the system is UTF-8. Without the
  // conversion a name with accented letters would not match its file.
  std::string path = Cp1252ToUtf8(full);
  // On Linux a backslash is an ordinary character in a file name, so it has to become a slash
  // before the path is split or looked up.
  std::replace(path.begin(), path.end(), '\\', '/');
  std::error_code ec;
  // Each look is a call to the file system (a round trip on a network folder), counted as the file
  // layer counts its own.
  // A look that fails (a lost share) cannot tell: its reason stays in the last error.
  if (NoteFileCallLost(TFileCall::Stat)) return -1;
  // status follows symbolic links, so a link to a folder is treated as a folder.
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  // A directory under the name does not prove that no file has it under another spelling, so that
  // is left to the search. Anything else that exists counts as a file.
  if (!ec) return std::filesystem::is_directory(st) ? -1 : 1;
  // Other errors, such as a denied folder or a path component that is not a directory, say nothing
  // about the file itself. The reason is kept for GetLastError.
  if (ec != std::errc::no_such_file_or_directory) {
    ::SetLastError(ErrnoToWinError(ec.value()));
    return -1;
  }
  if (FolderKnown) return 0;
  // Missing under this spelling: that says "not there" only when the folder is there as spelled.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare name such as "t.dat" has an empty parent path, which stands for the current folder.
  const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
  if (NoteFileCallLost(TFileCall::Stat)) return -1;
  // With the folder there, the name is truly missing: 0. With the folder missing or unreadable,
  // the folder itself may be spelled otherwise, so the answer is -1.
  return std::filesystem::is_directory(where, ec) && !ec ? 0 : -1;
}

bool TqzOSFileSystem::SpellingsInFolder(const std::string& Folder, const std::vector<std::string>& Leaves,
                                        std::vector<std::string>& Spellings) {
  // Refused before ResolveName, so an empty folder name is not taken for the base folder.
  // Spellings is left untouched.
  if (Folder.empty()) return false;
  std::string full;
  ResolveName(Folder, full);
  return ::SpellingsInFolder(full, Leaves, Spellings);
}

bool TqzOSFileSystem::SpellingsInFolderOnce(const std::string& Folder, const std::vector<std::string>& Leaves,
                                            std::vector<std::string>& Spellings, bool& Earlier) {
  // Set first, so that the caller finds a defined value on the early return too.
  Earlier = false;
  if (Folder.empty()) return false;
  std::string full;
  ResolveName(Folder, full);
  return ::SpellingsInFolderOnce(full, Leaves, Spellings, Earlier);
}

bool TqzOSFileSystem::NamesListedBeforeCreate(const std::string& Name, TFolderNames& Names) {
  std::string full;
  ResolveName(Name, full);
  return ::NamesListedBeforeCreate(full, Names);
}

TqzNewFilesLike::TqzNewFilesLike(TqzFileSystem* FileSystem, const std::string& Model, Integer ModelHandle) {
  // The cast also gives null for a null FileSystem. In that case, for another kind of file system
  // or for an empty Model, FScope stays empty and new files get their usual permissions.
  auto* os = dynamic_cast<TqzOSFileSystem*>(FileSystem);
  if (os == nullptr || Model.empty()) return;
  std::string full;
  os->ResolveName(Model, full);
  // Both the default -1 and 0 count as "no handle" and are passed on as INVALID_HANDLE_VALUE.
  FScope.emplace(full, ModelHandle > 0 ? THandle(ModelHandle) : INVALID_HANDLE_VALUE);
}

void TqzOSFileSystem::SetLastError(Integer Code) { ::SetLastError(DWORD(Code)); }

Integer TqzOSFileSystem::GetLastError() { return Integer(::GetLastError()); }

Integer TqzOSFileSystem::FileCreate(const std::string& Name) {
  std::string full;
  ResolveName(Name, full);
  const THandle h = ::FileCreate(full);
  if (h < 0) return -1;
  // The handle is noted before the change is reported. In the other order FileChanged would not
  // find it in the set, and creating a lock file would count as a table change under
  // TableFilesOnly.
  HandleOpened(h, Name);
  FileChanged(h);
  return h;
}

// The operating system creates with read-write access; other access modes are opened anew.
Integer TqzOSFileSystem::FileCreateOpen(const std::string& Name, Integer Mode) {
  // The mask keeps the two access bits only, so read-write with any sharing mode takes the
  // one-step path. Any other access goes through the default's create, close and open.
  if ((Mode & 3) != fmOpenReadWrite) return TqzFileSystem::FileCreateOpen(Name, Mode);
  return CreateReadWrite(Name, Mode, TCreate::Always);
}

Integer TqzOSFileSystem::FileCreateNewOpen(const std::string& Name, Integer Mode) {
  // For other access modes the look for an existing file and the creation become separate steps:
  // the default asks FileExists and then calls FileCreateOpen, which comes back to this class and
  // falls to its own default.
  if ((Mode & 3) != fmOpenReadWrite) return TqzFileSystem::FileCreateNewOpen(Name, Mode);
  return CreateReadWrite(Name, Mode, TCreate::OnlyNew);
}

Integer TqzOSFileSystem::FileCreateNewOpenAsSpelled(const std::string& Name, Integer Mode) {
  // The default calls the virtual FileCreateNewOpen, so this class is entered again with the same
  // mode. That ends, because each default moves on to a plainer method.
  if ((Mode & 3) != fmOpenReadWrite) return TqzFileSystem::FileCreateNewOpenAsSpelled(Name, Mode);
  return CreateReadWrite(Name, Mode, TCreate::OnlyNewAsSpelled);
}

Integer TqzOSFileSystem::FileCreateNewOpenNameCheckedLater(const std::string& Name, Integer Mode) {
  if ((Mode & 3) != fmOpenReadWrite) return TqzFileSystem::FileCreateNewOpenNameCheckedLater(Name, Mode);
  return CreateReadWrite(Name, Mode, TCreate::OnlyNewNameCheckedLater);
}

Integer TqzOSFileSystem::FileCreateOpenAsSpelled(const std::string& Name, Integer Mode) {
  if ((Mode & 3) != fmOpenReadWrite) return TqzFileSystem::FileCreateOpenAsSpelled(Name, Mode);
  return CreateReadWrite(Name, Mode, TCreate::AlwaysAsSpelled);
}

Integer TqzOSFileSystem::FileCreateOpenUncontended(const std::string& Name, Integer Mode) {
  if ((Mode & 3) != fmOpenReadWrite) return TqzFileSystem::FileCreateOpenUncontended(Name, Mode);
  return CreateReadWrite(Name, Mode, TCreate::Uncontended);
}

Integer TqzOSFileSystem::CreateReadWrite(const std::string& Name, Integer Mode, TCreate How) {
  std::string full;
  ResolveName(Name, full);
  // The last branch serves TCreate::Always and also any value without a branch of its own. A new
  // value added to TCreate needs its own test here, or it would empty an existing file.
  const THandle h = How == TCreate::OnlyNew           ? ::FileCreateNew(full, Cardinal(Mode))
                    : How == TCreate::OnlyNewAsSpelled ? ::FileCreateNewAsSpelled(full, Cardinal(Mode))
                    : How == TCreate::OnlyNewNameCheckedLater ? ::FileCreateNewNameCheckedLater(full, Cardinal(Mode))
                    : How == TCreate::AlwaysAsSpelled ? ::FileCreateAsSpelled(full, Cardinal(Mode))
                    : How == TCreate::Uncontended     ? ::FileCreateUncontended(full, Cardinal(Mode))
                                                      : ::FileCreate(full, Cardinal(Mode));
  if (h < 0) return -1;
  HandleOpened(h, Name);
  FileChanged(h);
  return h;
}

Integer TqzOSFileSystem::FileOpen(const std::string& Name, Integer Mode) {
  std::string full;
  ResolveName(Name, full);
  const THandle h = ::FileOpen(full, Cardinal(Mode));
  if (h < 0) return -1;
  // An open changes nothing and is not counted, but the handle is noted so that later writes
  // through it can be told from table writes.
  HandleOpened(h, Name);
  return h;
}

Integer TqzOSFileSystem::FileOpenNameCheckedLater(const std::string& Name, Integer Mode) {
  std::string full;
  ResolveName(Name, full);
  const THandle h = ::FileOpenNameCheckedLater(full, Cardinal(Mode));
  if (h < 0) return -1;
  HandleOpened(h, Name);
  return h;
}

Integer TqzOSFileSystem::FileRead(Integer Handle, void* Buffer, Integer Count, Int64 Position) {
  return Read(Handle, Buffer, Count, Position, true);
}

Integer TqzOSFileSystem::FileReadUnchecked(Integer Handle, void* Buffer, Integer Count, Int64 Position) {
  return Read(Handle, Buffer, Count, Position, false);
}

Integer TqzOSFileSystem::FileReadToEnd(Integer Handle, void* Buffer, Integer Count, Int64 Position) {
  ::SetLastError(ERROR_SUCCESS);
  if (Position < 0 || Count < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Nothing to transfer is a success with 0 bytes: the error stays clear and the handle is not
  // even looked at.
  if (Count == 0) return 0;
  const Integer n = ::FileReadAtOnce(Handle, Buffer, Cardinal(Count), Position);
  if (n < 0) return 0;
  // A short read without an error means the end of the file. Asking for 1000 bytes where 400
  // remain returns 400 with ERROR_HANDLE_EOF; a read filled completely leaves the error clear.
  if (n < Count && ::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_HANDLE_EOF);
  return n;
}

Integer TqzOSFileSystem::FileWrite(Integer Handle, const void* Buffer, Integer Count, Int64 Position) {
  return Write(Handle, Buffer, Count, Position, true);
}

Integer TqzOSFileSystem::FileWriteUnchecked(Integer Handle, const void* Buffer, Integer Count,
                                            Int64 Position) {
  return Write(Handle, Buffer, Count, Position, false);
}

Integer TqzOSFileSystem::Read(Integer Handle, void* Buffer, Integer Count, Int64 Position, bool CheckLocks) {
  // A stale code must not make a short read look like a lock violation to the caller.
  ::SetLastError(ERROR_SUCCESS);
  if (Position < 0 || Count < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (Count == 0) return 0;
  // A lock conflict and the end of the file can both give 0 bytes, so the caller tells them apart
  // by the error code. Only locks of other handles count; a handle may read what it has locked
  // itself.
  if (CheckLocks && IsRangeLockedByOther(Handle, Position, Count)) {
    ::SetLastError(ERROR_LOCK_VIOLATION);
    return 0;
  }
  const Integer n = ::FileReadAt(Handle, Buffer, Cardinal(Count), Position);
  // The layer's -1 becomes 0 bytes, and the error code it left stays as the reason.
  if (n < 0) return 0;
  if (n < Count && ::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_HANDLE_EOF);
  return n;
}

Integer TqzOSFileSystem::Write(Integer Handle, const void* Buffer, Integer Count, Int64 Position,
                               bool CheckLocks) {
  ::SetLastError(ERROR_SUCCESS);
  if (Position < 0 || Count < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (Count == 0) return 0;
  if (CheckLocks && IsRangeLockedByOther(Handle, Position, Count)) {
    ::SetLastError(ERROR_LOCK_VIOLATION);
    return 0;
  }
  const Integer n = ::FileWriteAt(Handle, Buffer, Cardinal(Count), Position);
  if (n < 0) return 0;
  // One call is one change, even when only part of the data was written. A write that moved no
  // bytes is not counted, as the file is as it was.
  if (n > 0) FileChanged(Handle);
  // A write that stops short without giving a reason is reported as a full disk: 300 of 512 bytes
  // written returns 300 with ERROR_DISK_FULL. An error set by the layer is kept.
  if (n < Count && ::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_DISK_FULL);
  return n;
}

Int64 TqzOSFileSystem::FileSize(Integer Handle) {
  const Int64 size = ::FileSize64(Handle);
  // Raised rather than returned, so AtEnd raises too when the size cannot be read.
  if (size < 0) throw EInOutError("Cannot determine file size.", Integer(::GetLastError()));
  return size;
}

bool TqzOSFileSystem::SetFileSize(Integer Handle, Int64 Size) {
  if (Size < 0 || !::SetFileEnd(Handle, Size))
    throw EInOutError("Cannot set end of of file", Integer(::GetLastError()));
  FileChanged(Handle);
  // Failure has already raised, so a caller of this class never sees False.
  return true;
}

// Positions start at 0, so the position equal to the size is already the end: with 100 bytes, 99
// answers False and 100 answers True.
bool TqzOSFileSystem::AtEnd(Integer Handle, Int64 Position) { return Position >= FileSize(Handle); }

void TqzOSFileSystem::FileClose(Integer Handle) {
  // Forgotten before the close: once closed, the number may go at once to a file another thread
  // opens, and erasing it then would drop that file's entry.
  HandleClosed(Handle);
  ::FileClose(Handle);
}

bool TqzOSFileSystem::FileSyncData(Integer Handle) { return FileDataSync(Handle); }

Integer TqzOSFileSystem::LockRegion(Integer Handle, bool /*Exclusive*/, Int64 From, Int64 To) {
  return LockFileRange(Handle, From, To);
}

Integer TqzOSFileSystem::UnlockRegion(Integer Handle, bool /*Exclusive*/, Int64 From, Int64 To) {
  return UnlockFileRange(Handle, From, To);
}

bool TqzOSFileSystem::CreateDir(const std::string& Name) {
  std::string full;
  ResolveName(Name, full);
  return ::CreateDir(full);
}

bool TqzOSFileSystem::RemoveDir(const std::string& Name) {
  std::string full;
  ResolveName(Name, full);
  return ::RemoveDir(full);
}

bool TqzOSFileSystem::FindFirst(const std::string& Path, Integer Attr, TqzFindFileRec& Rec) {
  std::string full;
  ResolveName(Path, full);
  // The framework answers 0 for success and an error code otherwise, which is turned round into
  // True for found.
  return ::FindFirst(full, Attr, Rec) == 0;
}

bool TqzOSFileSystem::FindNext(TqzFindFileRec& Rec) { return ::FindNext(Rec) == 0; }

void TqzOSFileSystem::FindClose(TqzFindFileRec& Rec) { ::FindClose(Rec); }

bool TqzOSFileSystem::DeleteFile(const std::string& Name) {
  std::string full;
  ResolveName(Name, full);
  if (!::DeleteFile(full)) return false;
  // Reported by name, since a deletion here has no handle that could be looked up.
  FileChanged(-1, Name);
  return true;
}

bool TqzOSFileSystem::FileCloseAndDelete(Integer Handle, const std::string& Name) {
  std::string full;
  ResolveName(Name, full);
  // Taken out of the set before the call that closes the handle, as in FileClose. The deletion is
  // then classed by Name, so a lock file is still recognised.
  HandleClosed(Handle);
  if (!::FileCloseAndDelete(Handle, full)) return false;
  FileChanged(-1, Name);
  return true;
}

bool TqzOSFileSystem::FileCloseAndDeleteUncontended(Integer Handle, const std::string& Name) {
  std::string full;
  ResolveName(Name, full);
  HandleClosed(Handle);
  if (!::FileCloseAndDeleteUncontended(Handle, full)) return false;
  FileChanged(-1, Name);
  return true;
}

bool TqzOSFileSystem::RenameFile(const std::string& OldName, const std::string& NewName) {
  std::string oldFull, newFull;
  ResolveName(OldName, oldFull);
  ResolveName(NewName, newFull);
  // A rename is not reported to FileChanged, so it is no step of its own in a crash test.
  return ::RenameFile(oldFull, newFull);
}

void TqzOSFileSystem::ExpandFileName(const std::string& Name, std::string& Full) {
  std::string resolved;
  ResolveName(Name, resolved);
  ExpandShortFileName(resolved, Full);
}
