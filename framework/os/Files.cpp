#include "framework/os/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/os/CodePage.h"
#include "framework/os/FileLockWait.h"
#include "framework/os/FolderWatch.h"

namespace {

thread_local DWORD tLastError = 0;

// An open of an existing file that found nothing, and whose look at the folder found the name under
// no other spelling either: the name as given and the path it looked at. A create of the same name
// that this thread makes next (a caller making the file it just missed) takes that path without a
// look of its own. Any other open, and every change of a name, forgets it.
struct TJustMissed {
  std::string name, path;
  // The folder's names as that look saw them.
  std::shared_ptr<const TFolderNames> listing;
};
// What this thread remembers between calls, kept in one object. A thread's objects are destroyed
// when it ends, and the main thread's before the process's static objects: a static object whose
// destructor still opens or deletes files (a grid writing its layout) then finds this state gone.
// State() answers null from then on, and the calls work without remembering anything.
struct TThreadFiles {
  TJustMissed justMissed;
  // The file this thread's last open made where the look of a missed open found no name under any
  // spelling, with that look's listing (see NamesListedBeforeCreate). Any other open, and every
  // change of a name, forgets it.
  TJustMissed madeAfterListing;
  // Within a TFolderListingScope: the folders listed so far (see SpellingsInFolderOnce).
  std::vector<TFolderNames> listings;
  // Within a TFolderRightsScope: the folder last asked about (see FolderRefusesNewFileToRoot).
  std::string rightsFolder;
};
// Plain values, never destroyed: readable to the thread's very end.
thread_local bool tThreadFilesGone = false;
struct TThreadFilesHolder {
  TThreadFiles files;
  ~TThreadFilesHolder() { tThreadFilesGone = true; }
};
thread_local TThreadFilesHolder tThreadFiles;
TThreadFiles* State() { return tThreadFilesGone ? nullptr : &tThreadFiles.files; }

thread_local int tListingScopes = 0;
void ForgetJustMissed() {
  TThreadFiles* t = State();
  if (t == nullptr) return;
  if (!t->justMissed.name.empty()) t->justMissed = TJustMissed{};
  if (!t->madeAfterListing.name.empty()) t->madeAfterListing = TJustMissed{};
  if (!t->listings.empty()) t->listings.clear();
}

// ---------------------------------------------------------------------------------------------
// Counted system calls: the calls below go through sys:: so that a benchmark can count them.
// ---------------------------------------------------------------------------------------------
std::atomic<bool> gCounting{false};
std::atomic<UInt64> gCallCounts[std::size_t(TFileCall::Kinds)];

// A share that is lost for a test (DropShare, DropShareAfterCalls): while it is down, every call
// below fails with its errno, as the calls on a network folder fail once its server or link is gone.
std::atomic<bool> gDropArmed{false};
std::atomic<int> gDropErrno{0};        // the calls fail now with this errno; 0: the share is up
std::atomic<int> gDropLaterErrno{0};   // the arming thread's counted call gets this errno
std::atomic<UInt64> gDropAtCall{0};    // the arming thread's call that fails first (1-based)
std::atomic<bool> gDropPersists{true}; // after that call, every call of every thread fails too
thread_local bool tDropCounting = false;
thread_local UInt64 tDropCalls = 0;

namespace sys {
inline void Note(TFileCall k) {
  if (gCounting.load(std::memory_order_relaxed)) gCallCounts[std::size_t(k)].fetch_add(1, std::memory_order_relaxed);
}
// True (errno set) when the call must fail because the share is down.
inline bool Lost() {
  if (!gDropArmed.load(std::memory_order_relaxed)) return false;
  if (tDropCounting) {
    ++tDropCalls;
    if (tDropCalls == gDropAtCall.load()) {
      const int e = gDropLaterErrno.load();
      if (gDropPersists.load()) gDropErrno.store(e);
      errno = e;
      return true;
    }
  }
  const int e = gDropErrno.load();
  if (e == 0) return false;
  errno = e;
  return true;
}
inline bool Lost(TFileCall k) {
  Note(k);
  return Lost();
}
inline int open(const char* p, int f, mode_t m = 0) { return Lost(TFileCall::Open) ? -1 : ::open(p, f, m); }
// A close lets the descriptor go whatever it answers, as the system's does.
inline int close(int fd) {
  const bool lost = Lost(TFileCall::Close);
  const int e = errno;
  const int r = ::close(fd);
  if (!lost) return r;
  errno = e;
  return -1;
}
inline int stat(const char* p, struct stat* st) { return Lost(TFileCall::Stat) ? -1 : ::stat(p, st); }
inline int lstat(const char* p, struct stat* st) { return Lost(TFileCall::Stat) ? -1 : ::lstat(p, st); }
inline int access(const char* p, int m) { return Lost(TFileCall::Stat) ? -1 : ::access(p, m); }
inline int fstat(int fd, struct stat* st) { return Lost(TFileCall::Stat) ? -1 : ::fstat(fd, st); }
inline ssize_t read(int fd, void* b, size_t n) { return Lost(TFileCall::Read) ? -1 : ::read(fd, b, n); }
inline ssize_t pread(int fd, void* b, size_t n, off_t o) { return Lost(TFileCall::Read) ? -1 : ::pread(fd, b, n, o); }
inline ssize_t write(int fd, const void* b, size_t n) { return Lost(TFileCall::Write) ? -1 : ::write(fd, b, n); }
inline ssize_t pwrite(int fd, const void* b, size_t n, off_t o) {
  return Lost(TFileCall::Write) ? -1 : ::pwrite(fd, b, n, o);
}
inline int ftruncate(int fd, off_t n) { return Lost(TFileCall::Write) ? -1 : ::ftruncate(fd, n); }
// A seek from the end asks the file's size; another seek stays in the process.
inline off_t lseek(int fd, off_t o, int w) {
  if (w == SEEK_END && Lost(TFileCall::Stat)) return -1;
  return ::lseek(fd, o, w);
}
inline int fsync(int fd) { return Lost(TFileCall::Sync) ? -1 : ::fsync(fd); }
inline int fdatasync(int fd) { return Lost(TFileCall::Sync) ? -1 : ::fdatasync(fd); }
// A lock or a look at the locks fails; a release is made whatever happens (the system lets a
// lost share's locks go with it).
inline int fcntl(int fd, int cmd, struct flock* fl) {
  const bool release = (cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_SETLK || cmd == F_SETLKW) &&
                       fl->l_type == F_UNLCK;
  if (release) {
    Note(TFileCall::Lock);
    return ::fcntl(fd, cmd, fl);
  }
  return Lost(TFileCall::Lock) ? -1 : ::fcntl(fd, cmd, fl);
}
inline int unlink(const char* p) {
  ForgetJustMissed();
  return Lost(TFileCall::Name) ? -1 : ::unlink(p);
}
inline int rename(const char* a, const char* b) {
  ForgetJustMissed();
  return Lost(TFileCall::Name) ? -1 : ::rename(a, b);
}
inline int renameat2(int da, const char* a, int db, const char* b, unsigned f) {
  ForgetJustMissed();
  return Lost(TFileCall::Name) ? -1 : ::renameat2(da, a, db, b, f);
}
inline int mkdir(const char* p, mode_t m) {
  ForgetJustMissed();
  return Lost(TFileCall::Name) ? -1 : ::mkdir(p, m);
}
inline int rmdir(const char* p) {
  ForgetJustMissed();
  return Lost(TFileCall::Name) ? -1 : ::rmdir(p);
}
inline int chmod(const char* p, mode_t m) { return Lost(TFileCall::Name) ? -1 : ::chmod(p, m); }
inline int fchmod(int fd, mode_t m) { return Lost(TFileCall::Write) ? -1 : ::fchmod(fd, m); }
inline int fchown(int fd, uid_t u, gid_t g) { return Lost(TFileCall::Write) ? -1 : ::fchown(fd, u, g); }
inline int futimens(int fd, const struct timespec t[2]) { return Lost(TFileCall::Write) ? -1 : ::futimens(fd, t); }
inline int utimensat(int d, const char* p, const struct timespec t[2], int f) {
  return Lost(TFileCall::Name) ? -1 : ::utimensat(d, p, t, f);
}
// A listing: its open and one read of the entries.
inline DIR* opendir(const char* p) {
  Note(TFileCall::Read);
  return Lost(TFileCall::Open) ? nullptr : ::opendir(p);
}
}  // namespace sys

// ---------------------------------------------------------------------------------------------
// Sharing bookkeeping.
//
// Every open places shared (read) open-file-description locks on marker bytes far beyond any data
// offset, saying what it does and what it denies. Another open checks the markers of the others
// with F_OFD_GETLK (which never reports the asking description's own locks). The check and the
// placing happen under an exclusive lock on the gate byte, so two opens cannot both pass the check.
// The kernel drops all of it when the descriptor closes or the process dies.
// ---------------------------------------------------------------------------------------------
constexpr off_t kMarkerBase = 0x7FFFFFFF00000000LL;
enum Marker : off_t {
  kGate = 0,       // exclusive while an open, delete or rename checks and sets markers
  kOpen = 1,       // held by every open handle (delete and rename look at it)
  kAccessRead = 2,
  kAccessWrite = 3,
  kDenyRead = 4,
  kDenyWrite = 5,
};

int Fcntl(int fd, int cmd, struct flock* fl) {
  int r;
  do {
    r = sys::fcntl(fd, cmd, fl);
  } while (r < 0 && errno == EINTR);
  return r;
}

struct flock MakeFlock(short type, off_t start, off_t len) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  fl.l_pid = 0;
  return fl;
}

// Sets or clears an OFD lock without waiting (or waiting, for the gate). 0 or errno.
int OfdLock(int fd, short type, off_t start, off_t len, bool wait = false) {
  struct flock fl = MakeFlock(type, start, len);
  return Fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

// True when another open file description holds a lock overlapping the range.
bool OfdHeldByOther(int fd, off_t start, off_t len) {
  struct flock fl = MakeFlock(F_WRLCK, start, len);
  if (Fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool MarkerHeldByOther(int fd, Marker m) { return OfdHeldByOther(fd, kMarkerBase + m, 1); }

// Errors that mean the file system keeps no byte-range locks at all.
bool LocksUnsupported(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP; }

// Holds the gate of a descriptor for a scope. A descriptor not open for writing cannot take the
// exclusive gate; its check-then-set runs without it (a narrow race with a simultaneous open).
class TGate {
 public:
  TGate(int fd, bool writable) : fd_(fd) {
    held_ = writable && OfdLock(fd, F_WRLCK, kMarkerBase + kGate, 1, true) == 0;
  }
  ~TGate() {
    if (held_) OfdLock(fd_, F_UNLCK, kMarkerBase + kGate, 1);
  }
  TGate(const TGate&) = delete;
  TGate& operator=(const TGate&) = delete;
  // The descriptor is about to be closed, which lets the gate go with it.
  void LeaveToClose() { held_ = false; }

 private:
  int fd_;
  bool held_ = false;
};

// ---------------------------------------------------------------------------------------------
// Handle table.
// ---------------------------------------------------------------------------------------------
struct THandleInfo {
  bool canRead = false;   // access the caller asked for
  bool canWrite = false;
  bool fdWritable = false;  // the descriptor itself is open for writing (needed by LockFile)
  // LockFile ranges held, or being locked or unlocked (not settled): the lock call itself runs
  // without the table's mutex, and meanwhile the range counts as held for an overlapping request
  // and cannot be unlocked.
  struct TRange {
    Int64 offset = 0;
    Int64 length = 0;
    bool settled = false;
  };
  std::vector<TRange> ranges;
  // The file the handle has open, as it was when opened (see IsFileAtPath).
  bool identityKnown = false;
  dev_t dev = 0;
  ino_t ino = 0;
  // The file's size as the open saw it (-1: not asked).
  Int64 sizeAtOpen = -1;
  // The file system's preferred transfer size for the file, as the open saw it (0: not asked).
  Int64 transferUnit = 0;
  // The file's permission bits and group, as the open saw them (modeKnown false: not asked).
  bool modeKnown = false;
  mode_t mode = 0;
  gid_t gid = 0;
  // The handles of this layer on the same open (see FileDuplicateHandle), this one among them;
  // null for a handle that was never duplicated.
  std::shared_ptr<int> sharers;
};

std::mutex gHandleMutex;
std::unordered_map<int, THandleInfo>& Handles() {
  static auto* handles = new std::unordered_map<int, THandleInfo>();
  return *handles;
}

// Access rights of a handle; a descriptor not made here is left to the operating system.
void HandleAccess(THandle h, bool& canRead, bool& canWrite) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  auto it = Handles().find(h);
  if (it == Handles().end()) {
    canRead = canWrite = true;
  } else {
    canRead = it->second.canRead;
    canWrite = it->second.canWrite;
  }
}

// Moves count bytes through step(done), which reads or writes the rest from offset done of the
// caller's buffer and answers as read() and write() do; an interrupted call is made again. Ends
// early when a call moves nothing (the end of the file). The bytes moved; on a failure the last
// error is set and the answer is -1, or for a write the bytes written before it.
template <class TStep>
Integer TransferAll(Cardinal count, bool writing, TStep step) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = step(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      tLastError = ErrnoToWinError(errno);
      return writing && done ? static_cast<Integer>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<Integer>(done);
}

// ---------------------------------------------------------------------------------------------
// Names.
// ---------------------------------------------------------------------------------------------
unsigned char UpperCp1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

std::string UpperName(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(UpperCp1252(static_cast<unsigned char>(c)));
  return r;
}

bool IsAsciiName(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// An ASCII name against an upper-cased Windows-1252 one: only ASCII letters change case, and no
// byte from 0x80 up upper-cases into ASCII, so equal lengths and equal upper-cased bytes decide.
bool SameUpperAscii(std::string_view ascii, const std::string& upper) {
  if (ascii.size() != upper.size()) return false;
  for (size_t i = 0; i < ascii.size(); ++i)
    if (UpperCp1252(static_cast<unsigned char>(ascii[i])) != static_cast<unsigned char>(upper[i])) return false;
  return true;
}


bool IsAbsoluteName(const std::string& name) {
  return !name.empty() && (name[0] == '/' || name[0] == '\\');
}

bool PathExists(const std::string& path) {
  struct stat st;
  return sys::lstat(path.c_str(), &st) == 0;
}

// The on-disk name in folder dir (UTF-8) that matches component (Windows-1252) case-insensitively;
// the byte-wise smallest when several do; empty when none.
// Keep, when given, receives every name the listing saw.
std::string FindCaseInsensitive(const std::string& dir, const std::string& component, bool* listed = nullptr,
                                TFolderNames* keep = nullptr) {
  DIR* d = sys::opendir(dir.empty() ? "." : dir.c_str());
  if (listed != nullptr) *listed = d != nullptr;
  if (!d) return {};
  const std::string want = UpperName(component);
  std::string best;
  while (struct dirent* e = readdir(d)) {
    const std::string_view onDisk = e->d_name;
    if (keep != nullptr) keep->Names.emplace_back(std::string(onDisk), e->d_type == DT_DIR);
    // Most names are plain ASCII, which reads the same in both encodings: they are compared in
    // place, without the conversions (a large folder is searched on every open of a missing name).
    if (IsAsciiName(onDisk)) {
      if (!SameUpperAscii(onDisk, want)) continue;
    } else {
      std::string cp = Utf8ToCp1252(onDisk);
      if (Cp1252ToUtf8(cp) != onDisk) continue;  // not representable in Windows-1252
      if (UpperName(cp) != want) continue;
    }
    if (best.empty() || onDisk < best) best = std::string(onDisk);
  }
  closedir(d);
  return best;
}

std::string JoinPath(const std::string& dir, const std::string& leaf) {
  if (dir.empty()) return leaf;
  if (dir.back() == '/') return dir + leaf;
  return dir + "/" + leaf;
}

// Resolves all components; the last one only when it exists (in some spelling). Missing: the
// caller has just found nothing under the name as spelled. FolderListed, when given, is set when
// the name's folder, there as spelled, was listed (and so is a folder).
// Keep, when given, receives the names of the folder listed for the last name (when it was).
std::string Resolve(const std::string& name, bool Missing = false, bool* FolderListed = nullptr,
                    TFolderNames* Keep = nullptr) {
  if (FolderListed != nullptr) *FolderListed = false;
  if (name.empty()) return {};
  std::string direct = Cp1252ToUtf8(name);
  std::replace(direct.begin(), direct.end(), '\\', '/');
  if (!Missing && PathExists(direct)) return direct;

  const std::vector<std::string> parts = SplitPath(name);
  // Mostly only the last name is missing as spelled (a file not made yet, or spelled otherwise):
  // when its folder is there as spelled, so is every folder above it, and only the last name is
  // looked for, without a status call per folder from the root. The listing itself tells whether
  // the folder is there as spelled (it cannot be listed otherwise): no status call of its own.
  const std::size_t slash = direct.find_last_of('/');
  if (!parts.empty() && parts.back() != "." && parts.back() != ".." && slash != std::string::npos && slash > 0 &&
      slash + 1 < direct.size() && direct.find("//") == std::string::npos) {
    const std::string folder = direct.substr(0, slash + 1);
    bool listed = false;
    if (Keep != nullptr) *Keep = TFolderNames{folder, {}};
    const std::string found = FindCaseInsensitive(folder, parts.back(), &listed, Keep);
    if (listed) {
      if (FolderListed != nullptr) *FolderListed = true;
      return found.empty() ? direct : folder + found;
    }
    if (Keep != nullptr) Keep->Names.clear();
  }

  std::string cur = IsAbsoluteName(name) ? "/" : "";
  bool searching = true;
  for (const std::string& part : parts) {
    std::string utf8 = Cp1252ToUtf8(part);
    std::string next = JoinPath(cur, utf8);
    if (searching && part != "." && part != ".." && !PathExists(next)) {
      std::string found = FindCaseInsensitive(cur, part);
      if (found.empty()) {
        searching = false;  // nothing below a missing component can exist
      } else {
        next = JoinPath(cur, found);
      }
    }
    cur = next;
  }
  if (cur.empty()) cur = direct;
  return cur;
}

std::string ParentOf(const std::string& path) {
  size_t p = path.find_last_of('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return path.substr(0, p);
}

// Twelve letters and digits nobody can foresee (from the system's random source), for a name only
// its maker is to know before it exists.
std::string RandomSuffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[12];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += std::size_t(n);
    } else if (n < 0 && errno != EINTR) {
      // No random source: the clock and the process, which O_EXCL still keeps from clashing.
      const auto t = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ std::uint64_t(getpid());
      for (std::size_t i = got; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(t >> (8 * (i % 8)));
      got = sizeof bytes;
    }
  }
  std::string s;
  for (unsigned char c : bytes) s += kChars[c % (sizeof kChars - 1)];
  return s;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return sys::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ENOENT means "file not found" when the folder exists, else "path not found".
DWORD ErrorForPath(int err, const std::string& path) {
  if (err == ENOENT) return IsDir(ParentOf(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  return ErrnoToWinError(err);
}

bool Fail(DWORD code) {
  tLastError = code;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Opening.
// ---------------------------------------------------------------------------------------------
enum class TDisposition { OpenExisting, CreateAlways, CreateNew };

// The markers of the set (bit m for marker m) in runs of neighbouring bytes: one lock call or one
// test per run instead of one per marker. A test of a run finds another description's lock on any
// of its bytes; locks of one type on neighbouring bytes are the same to the kernel as one lock.
template <class TRun>
bool ForEachMarkerRun(unsigned set, TRun run) {
  for (int m = 0; m < 8;) {
    if ((set & (1u << m)) == 0) {
      ++m;
      continue;
    }
    int end = m;
    while (end < 8 && (set & (1u << end)) != 0) ++end;
    if (!run(kMarkerBase + m, off_t(end - m))) return false;
    m = end;
  }
  return true;
}

// Takes the markers of an open that wants and denies what it is given (shared locks on the marker
// bytes, one call per run of adjacent markers); 0 or the errno of the lock that failed.
int TakeShareMarkers(int fd, bool wantRead, bool wantWrite, bool denyRead, bool denyWrite) {
  unsigned markers = 1u << kOpen;
  if (wantRead) markers |= 1u << kAccessRead;
  if (wantWrite) markers |= 1u << kAccessWrite;
  if (denyRead) markers |= 1u << kDenyRead;
  if (denyWrite) markers |= 1u << kDenyWrite;
  int err = 0;
  ForEachMarkerRun(markers, [&](off_t start, off_t len) {
    err = OfdLock(fd, F_RDLCK, start, len);
    return err == 0;
  });
  return err;
}

// St: the file's status when the open asked for it; without it the identity is asked when first
// needed (see NotedIdentity).
void NoteHandle(int fd, bool wantRead, bool wantWrite, bool fdWrite, const struct stat* st) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  THandleInfo& info = Handles()[fd];
  info = THandleInfo{};
  info.canRead = wantRead;
  info.canWrite = wantWrite;
  info.fdWritable = fdWrite;
  if (st != nullptr) {
    info.identityKnown = true;
    info.dev = st->st_dev;
    info.ino = st->st_ino;
    info.sizeAtOpen = Int64(st->st_size);
    info.transferUnit = Int64(st->st_blksize);
    info.modeKnown = true;
    info.mode = st->st_mode & 07777;
    info.gid = st->st_gid;
  }
}

// ---------------------------------------------------------------------------------------------
// The mode of new files (see TNewFileModeScope).
// ---------------------------------------------------------------------------------------------
}  // namespace

struct TNewFileModeScope::TState {
  std::string model;  // on-disk path; empty for a private scope
  THandle modelHandle = INVALID_HANDLE_VALUE;
  bool asked = false;  // the model's mode and group are known (or cannot be had: usable false)
  bool usable = false;
  mode_t mode = 0;
  gid_t gid = 0;
  bool giveGroup = false;
  TState* outer = nullptr;
};

namespace {
thread_local TNewFileModeScope::TState* tNewFileMode = nullptr;

// The mode and group a new file takes in the innermost scope; false outside any scope, or when the
// model cannot be asked (the file then keeps what the system gave it).
bool WantedNewFileMode(mode_t& mode, gid_t& gid, bool& giveGroup) {
  TNewFileModeScope::TState* s = tNewFileMode;
  if (s == nullptr) return false;
  if (!s->asked) {
    s->asked = true;
    bool noted = false;
    if (s->modelHandle != INVALID_HANDLE_VALUE) {
      std::lock_guard<std::mutex> lock(gHandleMutex);
      auto it = Handles().find(s->modelHandle);
      if (it != Handles().end() && it->second.modeKnown) {
        s->mode = it->second.mode;
        s->gid = it->second.gid;
        noted = true;
      }
    }
    struct stat st;
    if (!noted && sys::stat(s->model.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      s->mode = st.st_mode;
      s->gid = st.st_gid;
      noted = true;
    }
    if (noted) {
      // The permission bits only (no set-id or sticky bits); the owner keeps read and write access.
      s->mode = (s->mode & 0666) | S_IRUSR | S_IWUSR;
      s->giveGroup = s->gid != getegid();
      s->usable = true;
    }
  }
  if (!s->usable) return false;
  mode = s->mode;
  gid = s->gid;
  giveGroup = s->giveGroup;
  return true;
}

// Gives the file this thread's open just made new the mode and group of the innermost scope. St,
// when given, is the file's status (calls are saved where it already agrees), and is brought up
// to date. A group the user may not give (not a member) is left as the system gave it, as SQLite
// leaves a journal's owner.
void ApplyNewFileMode(int fd, struct stat* st) {
  mode_t mode;
  gid_t gid;
  bool giveGroup;
  if (!WantedNewFileMode(mode, gid, giveGroup)) return;
  if (st != nullptr && st->st_uid != geteuid()) return;  // not a file of ours: left as it is
  if (st != nullptr ? st->st_gid != gid : giveGroup) {
    if (sys::fchown(fd, static_cast<uid_t>(-1), gid) == 0) {
      if (st != nullptr) st->st_gid = gid;
    } else if (errno != EPERM) {
      return;
    }
  }
  // After the group: a change of group may clear set-id bits, and the bits wanted are set last.
  if ((st == nullptr || (st->st_mode & 07777) != mode) && sys::fchmod(fd, mode) == 0 && st != nullptr)
    st->st_mode = (st->st_mode & ~mode_t(07777)) | mode;
}

// Within a TFolderRightsScope: the folder last asked about, and whether its owner may write.
thread_local int tRightsScopes = 0;
thread_local bool tRightsFolderWritable = false;

// The folder a rights scope asked about last, or null when none is kept (outside a scope, or after
// the thread's state is gone).
const std::string* RightsFolderKept() {
  const TThreadFiles* t = tRightsScopes > 0 ? State() : nullptr;
  return t != nullptr && !t->rightsFolder.empty() ? &t->rightsFolder : nullptr;
}
void KeepRightsFolder(const std::string& folder, bool writable) {
  TThreadFiles* t = tRightsScopes > 0 ? State() : nullptr;
  if (t == nullptr) return;
  t->rightsFolder = folder;
  tRightsFolderWritable = writable;
}

// A folder without write permission refuses new files. The system does so for every user but the
// superuser; the layer refuses them to the superuser too (as it refuses writes to a file whose
// read-only attribute is set), so a read-only folder means the same whoever runs the programs. True
// (with ERROR_ACCESS_DENIED set) when path names no file yet and its folder's owner may not write.
// Within a TFolderRightsScope the folder's answer is asked once.
bool FolderRefusesNewFileToRoot(const std::string& path) {
  static const bool root = geteuid() == 0;
  if (!root) return false;
  const std::string folder = ParentOf(path);
  struct stat st;
  const std::string* kept = RightsFolderKept();
  if (kept == nullptr || *kept != folder) {
    if (sys::stat(folder.c_str(), &st) != 0) return false;
    const bool writable = (st.st_mode & S_IWUSR) != 0;
    KeepRightsFolder(folder, writable);
    if (writable) return false;
  } else if (tRightsFolderWritable) {
    return false;
  }
  if (sys::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return false;
  tLastError = ERROR_ACCESS_DENIED;
  return true;
}

// Makes a file that was not there, for a caller whose protocol keeps every other handle away from
// it until it is deleted: nobody can have it open yet, and nobody opens it before the markers are
// placed, so the check of others' markers under the gate (and the look whether the name was
// replaced meanwhile) has nothing to find. The markers themselves are placed as every open places
// them, so other programs see the file open as usual. -1 with ERROR_FILE_EXISTS when a file is
// there: the caller then takes the ordinary way. The file is new and empty, a regular file open for
// reading and writing: nothing asks for its status; its identity is asked when first needed (a
// journal made and deleted at every write mostly never needs it).
THandle CreateUncontended(const std::string& path, bool wantRead, bool wantWrite, bool denyRead, bool denyWrite) {
  if (FolderRefusesNewFileToRoot(path)) return -1;
  const int fd = sys::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    const int err = errno;
    tLastError = err == EEXIST ? ERROR_FILE_EXISTS : ErrorForPath(err, path);
    return -1;
  }
  ApplyNewFileMode(fd, nullptr);
  const int err = TakeShareMarkers(fd, wantRead, wantWrite, denyRead, denyWrite);
  if (err != 0 && !LocksUnsupported(err)) {
    sys::close(fd);
    sys::unlink(path.c_str());
    tLastError = err == EAGAIN || err == EACCES ? ERROR_SHARING_VIOLATION : ErrnoToWinError(err);
    return -1;
  }
  NoteHandle(fd, wantRead, wantWrite, true, nullptr);
  tLastError = ERROR_SUCCESS;
  return fd;
}

// An open that denies nothing, on a descriptor open for reading and writing, places its markers
// first and checks after, without the gate:
//   1. place its own markers (shared locks);
//   2. ask whether another description holds the gate (a shared-lock probe of the gate byte: only
//      the gate is ever locked exclusively, so the markers, all shared, never answer it);
//   3. look whether the name still leads to the file opened;
//   4. test the markers of the others for a conflict.
// The gate holder found in 2 or a conflict found in 4 sends it back: its markers are cleared and
// it takes the gated way (gate; name; test; place; ungate). That saves the gate's lock and
// unlock, one call, at every open of a table that others share.
//
// Why no two conflicting opens both succeed, against a gated open G (of this build or of one that
// gates every open): G tests at some moment inside its gate, and places its markers before it
// lets the gate go. If G tested after step 1, it saw these markers and refused. If G tested
// before step 1, G held the gate then; either G still holds it at step 2 (this open goes the
// gated way, waits for G and sees G's markers) or G let it go before step 2, and so placed its
// markers before step 4, which finds them. A delete or rename (gate; test the open marker;
// unlink or rename; ungate) is the same: one that tested before step 1 either still holds the
// gate at step 2 or has changed the name before step 3, which sees the name replaced and starts
// over; so a handle never stays open on a name deleted or renamed away. Two such opens never
// conflict with each other (neither denies anything).
// The price: while its markers stand (three calls), this open shows itself to a gated open that
// denies what it does and to a delete or rename, which are refused even when this open then finds
// a conflict of its own or its name replaced and goes away again (under the gate they waited for
// it instead). Opens that deny anything take the gated way only, so that an exclusive open that
// fails leaves no trace that refuses an open that would have been allowed.
enum class TUngated { Open, NameReplaced, Gated };

bool GateHeldByOther(int fd) {
  struct flock fl = MakeFlock(F_RDLCK, kMarkerBase + kGate, 1);
  if (Fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // not known: the gated way decides
  return fl.l_type != F_UNLCK;
}

TUngated OpenUngated(int fd, const std::string& path, const struct stat& st, bool nameCheck, bool wantRead,
                     bool wantWrite) {
  if (TakeShareMarkers(fd, wantRead, wantWrite, false, false) == 0 && !GateHeldByOther(fd)) {
    struct stat now;
    if (nameCheck && (sys::stat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev)) {
      return TUngated::NameReplaced;  // the close drops the markers
    }
    unsigned conflicts = 0;
    if (wantRead) conflicts |= 1u << kDenyRead;
    if (wantWrite) conflicts |= 1u << kDenyWrite;
    const bool free = ForEachMarkerRun(conflicts, [&](off_t start, off_t len) {
      struct flock fl = MakeFlock(F_WRLCK, start, len);
      return Fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
    });
    if (free) return TUngated::Open;
  }
  // Markers placed in part or whole go before the gated way waits for the gate.
  OfdLock(fd, F_UNLCK, kMarkerBase + kOpen, kDenyWrite - kOpen + 1);
  return TUngated::Gated;
}

// Spelled: the name is taken as the on-disk path as it stands (no look for other spellings).
// Uncontended (with CreateAlways): see CreateUncontended.
// NameCheck: the look under the gate whether the name still leads to the file opened (see
// FileOpenNameCheckedLater).
THandle OpenImpl(const std::string& name, Cardinal mode, TDisposition disp, bool spelled = false,
                 bool uncontended = false, bool nameCheck = true) {
  const Cardinal access = mode & 3;
  const Cardinal share = (mode >> 4) & 7;
  if (access == 3 || share > 4 || name.empty()) {
    tLastError = name.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER;
    return -1;
  }
  const bool wantRead = access == 0 || access == 2;
  const bool wantWrite = access == 1 || access == 2;
  // Compatibility (0) and exclusive (1) deny both; 2 denies write; 3 denies read; 4 denies none.
  const bool denyRead = share <= 1 || share == 3;
  const bool denyWrite = share <= 2;

  std::string path;
  // An open of an existing file tries the name as spelled first and looks for another spelling
  // only when nothing answers to it: the open itself tells whether the file is there, which saves
  // a status call (a round trip to the server on a network folder) at every open.
  bool resolved = true;
  TThreadFiles* const kept = State();
  TJustMissed missed;
  if (kept != nullptr) {
    std::swap(missed, kept->justMissed);
    kept->madeAfterListing = TJustMissed{};
    // A file this open may make is not in the listings kept so far.
    if (disp != TDisposition::OpenExisting && !kept->listings.empty()) kept->listings.clear();
  }
  // Set when this open makes the file the last one missed where that one looked.
  std::shared_ptr<const TFolderNames> listingBefore;
  if (!spelled && disp != TDisposition::OpenExisting && !missed.name.empty() && missed.name == name) {
    // The file this thread's last open just missed, under any spelling: made where it looked.
    path = missed.path;
    listingBefore = std::move(missed.listing);
  } else if (spelled) {
    path = Cp1252ToUtf8(name);
    std::replace(path.begin(), path.end(), '\\', '/');
  } else if (disp == TDisposition::OpenExisting) {
    path = Cp1252ToUtf8(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    resolved = false;
  } else {
    path = Resolve(name);
  }
  const auto made = [&](THandle h) {
    if (h >= 0 && listingBefore && kept != nullptr) kept->madeAfterListing = TJustMissed{name, path, std::move(listingBefore)};
    return h;
  };
  if (uncontended && disp == TDisposition::CreateAlways) {
    const THandle h = CreateUncontended(path, wantRead, wantWrite, denyRead, denyWrite);
    if (h >= 0 || tLastError != ERROR_FILE_EXISTS) return made(h);
  }
  int flags = O_CLOEXEC | O_NOFOLLOW;
  if (disp == TDisposition::CreateAlways) flags |= O_CREAT;
  if (disp == TDisposition::CreateNew) flags |= O_CREAT | O_EXCL;
  if (disp != TDisposition::OpenExisting && FolderRefusesNewFileToRoot(path)) return -1;

  for (int attempt = 0; attempt < 8; ++attempt) {
    bool fdRead = true, fdWrite = true;
    int fd = sys::open(path.c_str(), O_RDWR | flags, 0666);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
      if (!wantWrite) {
        fd = sys::open(path.c_str(), O_RDONLY | flags, 0666);
        fdWrite = false;
      } else if (!wantRead) {
        fd = sys::open(path.c_str(), O_WRONLY | flags, 0666);
        fdRead = false;
      }
    }
    if (fd < 0) {
      int err = errno;
      if (!resolved && (err == ENOENT || err == ENOTDIR)) {
        resolved = true;
        bool listed = false;
        auto listing = std::make_shared<TFolderNames>();
        std::string found = Resolve(name, err == ENOENT, &listed, listing.get());
        if (found != path) {
          path = std::move(found);
          --attempt;  // not a start over after a replaced name
          continue;
        }
        // Its folder was just listed: the file is what is missing.
        if (err == ENOENT && listed) {
          if (kept != nullptr) kept->justMissed = TJustMissed{name, path, std::move(listing)};
          tLastError = ERROR_FILE_NOT_FOUND;
          return -1;
        }
      }
      tLastError = err == EEXIST ? ERROR_FILE_EXISTS : ErrorForPath(err, path);
      return -1;
    }
    struct stat st;
    if (sys::fstat(fd, &st) != 0) {
      // A look that failed (the share lost right after the open) says why, not "no access".
      const int e = errno;
      sys::close(fd);
      tLastError = ErrnoToWinError(e);
      return -1;
    }
    if (S_ISDIR(st.st_mode)) {
      sys::close(fd);
      tLastError = ERROR_ACCESS_DENIED;
      return -1;
    }
    // A file this open made takes the mode of the scope's model (an empty file of ours counts as
    // made: one that somebody emptied keeps its mode when it already agrees).
    if ((flags & O_CREAT) != 0 && st.st_size == 0 && S_ISREG(st.st_mode) && tNewFileMode != nullptr)
      ApplyNewFileMode(fd, &st);
    // A file whose read-only attribute is set refuses write access, also to root.
    if (wantWrite && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
      sys::close(fd);
      tLastError = ERROR_ACCESS_DENIED;
      return -1;
    }
    TUngated ungated = TUngated::Gated;
    if (fdRead && fdWrite && !denyRead && !denyWrite) {
      ungated = OpenUngated(fd, path, st, nameCheck, wantRead, wantWrite);
      if (ungated == TUngated::NameReplaced) {
        sys::close(fd);
        if (disp == TDisposition::OpenExisting && attempt > 0) {
          tLastError = ErrorForPath(ENOENT, path);
          return -1;
        }
        continue;
      }
    }
    {
      std::optional<TGate> gate;
      if (ungated == TUngated::Gated) {
        gate.emplace(fd, fdWrite);
        // A delete or rename may have replaced the name between open and gate: then start over.
        struct stat now;
        if (nameCheck &&
            (sys::stat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev)) {
          gate->LeaveToClose();
          sys::close(fd);
          if (disp == TDisposition::OpenExisting && attempt > 0) {
            tLastError = ErrorForPath(ENOENT, path);
            return -1;
          }
          continue;
        }
      }
      if (ungated == TUngated::Gated && fdRead) {
        // Another open that denies what this one asks, or that does what this one denies.
        unsigned conflicts = 0;
        if (wantRead) conflicts |= 1u << kDenyRead;
        if (wantWrite) conflicts |= 1u << kDenyWrite;
        if (denyRead) conflicts |= 1u << kAccessRead;
        if (denyWrite) conflicts |= 1u << kAccessWrite;
        const bool free = ForEachMarkerRun(conflicts, [&](off_t start, off_t len) { return !OfdHeldByOther(fd, start, len); });
        if (!free) {
          gate->LeaveToClose();
          sys::close(fd);
          tLastError = ERROR_SHARING_VIOLATION;
          return -1;
        }
        const int err = TakeShareMarkers(fd, wantRead, wantWrite, denyRead, denyWrite);
        // Where the file system keeps no byte-range locks there is no bookkeeping at all.
        if (err != 0 && !LocksUnsupported(err)) {
          gate->LeaveToClose();
          sys::close(fd);
          tLastError = err == EAGAIN || err == EACCES ? ERROR_SHARING_VIOLATION : ErrnoToWinError(err);
          return -1;
        }
      }
      if (disp == TDisposition::CreateAlways && st.st_size != 0) {
        if (sys::ftruncate(fd, 0) != 0) {
          int err = errno;
          if (gate) gate->LeaveToClose();
          sys::close(fd);
          tLastError = ErrnoToWinError(err);
          return -1;
        }
        st.st_size = 0;
      }
    }
    NoteHandle(fd, wantRead, wantWrite, fdWrite, &st);
    tLastError = ERROR_SUCCESS;
    // Made where the missed open looked only when the file is new: an existing one (made by
    // somebody else meanwhile) was not what the listing saw missing.
    if (disp == TDisposition::OpenExisting || st.st_size != 0 || (flags & O_EXCL) == 0) listingBefore.reset();
    return made(fd);
  }
  tLastError = ERROR_SHARING_VIOLATION;
  return -1;
}

// Opens the file itself (no sharing bookkeeping) to look at its markers; -1 when impossible.
int ProbeDescriptor(const std::string& path, bool& writable) {
  writable = true;
  int fd = sys::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    writable = false;
    fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  return fd;
}

// ---------------------------------------------------------------------------------------------
// Dates.
// ---------------------------------------------------------------------------------------------
Integer PackDos(const struct tm& t) {
  int year = t.tm_year + 1900;
  if (year < 1980) return (0 << 25) | (1 << 21) | (1 << 16);
  if (year > 2107) year = 2107;
  return static_cast<Integer>((static_cast<UInt64>(year - 1980) << 25) | ((t.tm_mon + 1) << 21) |
                              (t.tm_mday << 16) | (t.tm_hour << 11) | (t.tm_min << 5) |
                              (t.tm_sec / 2));
}

// The name as spelled is asked first: a name that is there as spelled costs one status call (a
// round trip to the server on a network folder), and only a miss looks for another spelling.
bool StatName(const std::string& name, struct stat& st, std::string* resolved = nullptr) {
  std::string direct = Cp1252ToUtf8(name);
  std::replace(direct.begin(), direct.end(), '\\', '/');
  if (!direct.empty() && sys::stat(direct.c_str(), &st) == 0) {
    if (resolved) *resolved = direct;
    return true;
  }
  const int err = errno;
  bool listed = false;
  std::string path = direct.empty() ? std::string() : Resolve(name, err == ENOENT || err == ENOTDIR, &listed);
  if (resolved) *resolved = path;
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  // Its folder was just listed: the file is what is missing.
  if (path == direct && err == ENOENT && listed) return Fail(ERROR_FILE_NOT_FOUND);
  if (path == direct) return Fail(ErrorForPath(err, path));
  if (sys::stat(path.c_str(), &st) != 0) return Fail(ErrorForPath(errno, path));
  return true;
}

Integer AttrOf(const struct stat& st, const std::string& leaf) {
  Integer attr = 0;
  if (S_ISDIR(st.st_mode)) {
    attr |= faDirectory;
  } else {
    attr |= faArchive;
  }
  if (!(st.st_mode & S_IWUSR)) attr |= faReadOnly;
  if (leaf.size() > 1 && leaf[0] == '.' && leaf != "..") attr |= faHidden;
  return attr;
}

// ---------------------------------------------------------------------------------------------
// Wildcards.
// ---------------------------------------------------------------------------------------------
bool WildMatch(const char* p, const char* s) {
  const char* star = nullptr;
  const char* mark = nullptr;
  while (*s) {
    if (*p == '?' || *p == *s) {
      ++p;
      ++s;
    } else if (*p == '*') {
      star = p++;
      mark = s;
    } else if (star) {
      p = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == 0;
}

}  // namespace

std::vector<std::string> SplitPath(const std::string& name) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// -----------------------------------------------------------------------------------------------
// Errors.
// -----------------------------------------------------------------------------------------------
DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD code) { tLastError = code; }

bool IsShareLostErrno(int err) {
  switch (err) {
    case EIO:
    case ESTALE:
    case ETIMEDOUT:
    case ENOTCONN:
    case EHOSTDOWN:
    case ECONNRESET:
    case ECONNABORTED:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EREMOTEIO:
      return true;
    default:
      return false;
  }
}

DWORD ErrnoToWinError(int err) {
  if (IsShareLostErrno(err)) return ERROR_NETNAME_DELETED;
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: return ERROR_BUSY;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ELOOP: return ERROR_STOPPED_ON_SYMLINK;
    default: return ERROR_GEN_FAILURE;
  }
}

std::string SysErrorMessage(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_INVALID_FUNCTION: return "Incorrect function.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough storage is available to process this command.";
    case ERROR_NOT_SAME_DEVICE: return "The system cannot move the file to a different disk drive.";
    case ERROR_NO_MORE_FILES: return "There are no more files.";
    case ERROR_WRITE_PROTECT: return "The media is write protected.";
    case ERROR_GEN_FAILURE: return "A device attached to the system is not functioning.";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process.";
    case ERROR_LOCK_VIOLATION:
      return "The process cannot access the file because another process has locked a portion of "
             "the file.";
    case ERROR_HANDLE_EOF: return "Reached the end of the file.";
    case ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case ERROR_NETNAME_DELETED: return "The specified network name is no longer available.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_MOD_NOT_FOUND: return "The specified module could not be found.";
    case ERROR_PROC_NOT_FOUND: return "The specified procedure could not be found.";
    case ERROR_DIR_NOT_EMPTY: return "The directory is not empty.";
    case ERROR_NOT_LOCKED: return "The segment is already unlocked.";
    case ERROR_BUSY: return "The requested resource is in use.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.";
    case ERROR_FILE_TOO_LARGE: return "The file size exceeds the limit allowed and cannot be saved.";
    case ERROR_DIRECTORY: return "The directory name is invalid.";
    case ERROR_STOPPED_ON_SYMLINK: return "The name is a symbolic link, which is not followed.";
    case ERROR_IO_DEVICE: return "The request could not be performed because of an I/O device error.";
    default: return {};
  }
}

std::string ResolveFileName(const std::string& name) { return Resolve(name); }

// -----------------------------------------------------------------------------------------------
// Handles.
// -----------------------------------------------------------------------------------------------
THandle FileOpen(const std::string& name, Cardinal mode) {
  return OpenImpl(name, mode, TDisposition::OpenExisting);
}

THandle FileOpenNameCheckedLater(const std::string& name, Cardinal mode) {
  return OpenImpl(name, mode, TDisposition::OpenExisting, false, false, false);
}

THandle FileCreate(const std::string& name) {
  return OpenImpl(name, fmOpenReadWrite | fmShareExclusive, TDisposition::CreateAlways);
}

THandle FileCreate(const std::string& name, Cardinal mode) {
  return OpenImpl(name, fmOpenReadWrite | (mode & 0xF0), TDisposition::CreateAlways);
}

THandle FileCreateNew(const std::string& name, Cardinal mode) {
  return OpenImpl(name, fmOpenReadWrite | (mode & 0xF0), TDisposition::CreateNew);
}

THandle FileCreateNewNameCheckedLater(const std::string& name, Cardinal mode) {
  return OpenImpl(name, fmOpenReadWrite | (mode & 0xF0), TDisposition::CreateNew, false, false, false);
}

THandle FileCreateAsSpelled(const std::string& name, Cardinal mode) {
  return OpenImpl(name, fmOpenReadWrite | (mode & 0xF0), TDisposition::CreateAlways, true);
}

THandle FileCreateNewAsSpelled(const std::string& name, Cardinal mode) {
  return OpenImpl(name, fmOpenReadWrite | (mode & 0xF0), TDisposition::CreateNew, true);
}

THandle FileCreateUncontended(const std::string& name, Cardinal mode) {
  return OpenImpl(name, fmOpenReadWrite | (mode & 0xF0), TDisposition::CreateAlways, true, true);
}

void FileClose(THandle h) {
  // Before the number can stand for another file.
  ForgetFileWrites(h);
  {
    std::lock_guard<std::mutex> lock(gHandleMutex);
    auto it = Handles().find(h);
    if (it == Handles().end()) {
      tLastError = ERROR_INVALID_HANDLE;
      return;
    }
    // Another handle on the same open keeps it: closing this one is the process's own business
    // and reaches no file server.
    if (it->second.sharers && --*it->second.sharers > 0) {
      Handles().erase(it);
      ::close(h);
      return;
    }
    Handles().erase(it);
  }
  sys::close(h);  // drops the markers and every range lock of this handle
}

THandle FileDuplicateHandle(THandle h) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  auto it = Handles().find(h);
  if (it == Handles().end()) return Fail(ERROR_INVALID_HANDLE), INVALID_HANDLE_VALUE;
  const int fd = ::fcntl(h, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Fail(ErrnoToWinError(errno)), INVALID_HANDLE_VALUE;
  THandleInfo& from = it->second;
  if (!from.sharers) from.sharers = std::make_shared<int>(1);
  ++*from.sharers;
  THandleInfo info = from;
  // The range locks are the handle's own, and whatever was written since the open, the size it saw
  // may no longer be the file's.
  info.ranges.clear();
  info.sizeAtOpen = -1;
  Handles()[fd] = std::move(info);
  return fd;
}

Integer FileRead(THandle h, void* buffer, Cardinal count) {
  bool r, w;
  HandleAccess(h, r, w);
  if (!r) return Fail(ERROR_ACCESS_DENIED), -1;
  return TransferAll(count, false,
                     [&](size_t done) { return sys::read(h, static_cast<char*>(buffer) + done, count - done); });
}

Integer FileWrite(THandle h, const void* buffer, Cardinal count) {
  bool r, w;
  HandleAccess(h, r, w);
  if (!w) return Fail(ERROR_ACCESS_DENIED), -1;
  return TransferAll(count, true,
                     [&](size_t done) { return sys::write(h, static_cast<const char*>(buffer) + done, count - done); });
}

Integer FileReadAt(THandle h, void* buffer, Cardinal count, Int64 position) {
  bool r, w;
  HandleAccess(h, r, w);
  if (!r) return Fail(ERROR_ACCESS_DENIED), -1;
  if (position < 0) return Fail(ERROR_INVALID_PARAMETER), -1;
  return TransferAll(count, false, [&](size_t done) {
    return sys::pread(h, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(position + done));
  });
}

Integer FileReadAtOnce(THandle h, void* buffer, Cardinal count, Int64 position) {
  bool r, w;
  HandleAccess(h, r, w);
  if (!r) return Fail(ERROR_ACCESS_DENIED), -1;
  if (position < 0) return Fail(ERROR_INVALID_PARAMETER), -1;
  ssize_t n;
  do {
    n = sys::pread(h, buffer, count, static_cast<off_t>(position));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(ErrnoToWinError(errno)), -1;
  return static_cast<Integer>(n);
}

Integer FileWriteAt(THandle h, const void* buffer, Cardinal count, Int64 position) {
  bool r, w;
  HandleAccess(h, r, w);
  if (!w) return Fail(ERROR_ACCESS_DENIED), -1;
  if (position < 0) return Fail(ERROR_INVALID_PARAMETER), -1;
  return TransferAll(count, true, [&](size_t done) {
    return sys::pwrite(h, static_cast<const char*>(buffer) + done, count - done, static_cast<off_t>(position + done));
  });
}

Int64 FileSeek(THandle h, Int64 offset, Integer origin) {
  int whence = origin == soFromBeginning ? SEEK_SET
               : origin == soFromCurrent ? SEEK_CUR
               : origin == soFromEnd     ? SEEK_END
                                         : -1;
  if (whence < 0) return Fail(ERROR_INVALID_PARAMETER), -1;
  off_t r = sys::lseek(h, static_cast<off_t>(offset), whence);
  if (r < 0) return Fail(ErrnoToWinError(errno)), -1;
  return r;
}

Int64 FileSize64(THandle h) {
  struct stat st;
  if (sys::fstat(h, &st) != 0) return Fail(ErrnoToWinError(errno)), -1;
  return st.st_size;
}

bool SetFileEnd(THandle h, Int64 size) {
  bool r, w;
  HandleAccess(h, r, w);
  if (!w) return Fail(ERROR_ACCESS_DENIED);
  if (size < 0) return Fail(ERROR_INVALID_PARAMETER);
  if (sys::lseek(h, static_cast<off_t>(size), SEEK_SET) < 0) return Fail(ErrnoToWinError(errno));
  int rc;
  do {
    rc = sys::ftruncate(h, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return Fail(ErrnoToWinError(errno));
  return true;
}

bool FileFlush(THandle h) {
  if (sys::fsync(h) != 0) return Fail(ErrnoToWinError(errno));
  return true;
}

bool FileDataSync(THandle h) {
  int rc;
  do {
    rc = sys::fdatasync(h);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 || Fail(ErrnoToWinError(errno));
}

// -----------------------------------------------------------------------------------------------
// Byte-range locks.
// -----------------------------------------------------------------------------------------------
namespace {
bool ValidRange(Int64 offset, Int64 length) {
  return offset >= 0 && length >= 0 && offset <= kMarkerBase && length <= kMarkerBase - offset;
}

// After the lock call: the range entered unsettled for it is settled when the handle holds it now,
// and dropped when it does not.
void SettleRange(THandle h, Int64 offset, Int64 length, bool held) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  auto it = Handles().find(h);
  if (it == Handles().end()) return;
  auto& ranges = it->second.ranges;
  auto r = std::find_if(ranges.begin(), ranges.end(), [&](const THandleInfo::TRange& R) {
    return !R.settled && R.offset == offset && R.length == length;
  });
  if (r == ranges.end()) return;
  if (held)
    r->settled = true;
  else
    ranges.erase(r);
}
}  // namespace

// The handle table's mutex is not held across the lock call: the locker thread's transfers ask the
// table for the handle's rights at every read and would wait for the kernel's lock call of another
// thread. The range is entered (not settled) first, so that the same handle cannot lock or unlock
// it twice meanwhile.
bool LockFile(THandle h, Int64 offset, Int64 length) {
  {
    std::lock_guard<std::mutex> lock(gHandleMutex);
    auto it = Handles().find(h);
    if (it == Handles().end()) return Fail(ERROR_INVALID_HANDLE);
    if (!ValidRange(offset, length)) return Fail(ERROR_INVALID_PARAMETER);
    THandleInfo& info = it->second;
    if (length == 0) {
      info.ranges.push_back({offset, length, true});
      return true;
    }
    // Windows refuses a range overlapping one the same handle holds; the kernel would merge it.
    for (const THandleInfo::TRange& r : info.ranges) {
      if (r.length > 0 && offset < r.offset + r.length && r.offset < offset + length) return Fail(ERROR_LOCK_VIOLATION);
    }
    if (!info.fdWritable) return Fail(ERROR_ACCESS_DENIED);
    info.ranges.push_back({offset, length, false});
  }
  const int err = OfdLock(h, F_WRLCK, static_cast<off_t>(offset), static_cast<off_t>(length));
  SettleRange(h, offset, length, err == 0);
  if (err == EAGAIN || err == EACCES) return Fail(ERROR_LOCK_VIOLATION);
  if (err != 0) return Fail(ErrnoToWinError(err));
  return true;
}

namespace {
// The signal that ends a blocking lock's wait at its time limit: a timer of the waiting thread's own
// sends it to that thread alone, and its handler does nothing, so the only effect is that the
// waiting fcntl returns EINTR (the handler is installed without SA_RESTART).
int WakeSignal() {
  static const int Signal = [] {
    const int S = SIGRTMIN + 2;
    struct sigaction Action{};
    Action.sa_handler = [](int) {};
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = 0;
    sigaction(S, &Action, nullptr);
    return S;
  }();
  return Signal;
}

// Waits for the OFD lock on the range until it is granted (0), or the time limit passes (EAGAIN),
// or the lock fails otherwise (its errno).
int OfdLockWait(int fd, short type, off_t start, off_t len, Cardinal timeoutMs) {
  const int Signal = WakeSignal();
  sigevent Event{};
  Event.sigev_notify = SIGEV_THREAD_ID;
  Event.sigev_signo = Signal;
  Event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
  timer_t Timer;
  if (timer_create(CLOCK_MONOTONIC, &Event, &Timer) != 0) return errno;
  // The signal must reach this thread while it waits, whatever mask it had.
  sigset_t Wake, Old;
  sigemptyset(&Wake);
  sigaddset(&Wake, Signal);
  pthread_sigmask(SIG_UNBLOCK, &Wake, &Old);
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  itimerspec Limit{};
  Limit.it_value.tv_sec = static_cast<time_t>(timeoutMs / 1000);
  Limit.it_value.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
  int err = timer_settime(Timer, 0, &Limit, nullptr) == 0 ? 0 : errno;
  while (err == 0) {
    struct flock fl = MakeFlock(type, start, len);
    if (sys::fcntl(fd, F_OFD_SETLKW, &fl) == 0) break;
    err = errno;
    // Another signal may end the wait early: it goes on until the time limit.
    if (err == EINTR) err = std::chrono::steady_clock::now() >= Deadline ? EAGAIN : 0;
  }
  timer_delete(Timer);
  pthread_sigmask(SIG_SETMASK, &Old, nullptr);
  return err;
}
}  // namespace

bool LockFileWait(THandle h, Int64 offset, Int64 length, Cardinal timeoutMs) {
  if (LockFile(h, offset, length)) return true;
  if (GetLastError() != ERROR_LOCK_VIOLATION || timeoutMs == 0) return false;
  {
    std::lock_guard<std::mutex> lock(gHandleMutex);
    auto it = Handles().find(h);
    if (it == Handles().end()) return Fail(ERROR_INVALID_HANDLE);
    THandleInfo& info = it->second;
    // This handle's own overlapping range never goes while it waits.
    for (const THandleInfo::TRange& r : info.ranges) {
      if (r.length > 0 && offset < r.offset + r.length && r.offset < offset + length) return Fail(ERROR_LOCK_VIOLATION);
    }
    info.ranges.push_back({offset, length, false});
  }
  const int err = OfdLockWait(h, F_WRLCK, static_cast<off_t>(offset), static_cast<off_t>(length), timeoutMs);
  SettleRange(h, offset, length, err == 0);
  if (err == EAGAIN || err == EACCES) return Fail(ERROR_LOCK_VIOLATION);
  if (err != 0) return Fail(ErrnoToWinError(err));
  return true;
}

bool UnlockFile(THandle h, Int64 offset, Int64 length) {
  {
    std::lock_guard<std::mutex> lock(gHandleMutex);
    auto it = Handles().find(h);
    if (it == Handles().end()) return Fail(ERROR_INVALID_HANDLE);
    auto& ranges = it->second.ranges;
    auto r = std::find_if(ranges.begin(), ranges.end(), [&](const THandleInfo::TRange& R) {
      return R.settled && R.offset == offset && R.length == length;
    });
    if (r == ranges.end()) return Fail(ERROR_NOT_LOCKED);
    if (length == 0) {
      ranges.erase(r);
      return true;
    }
    r->settled = false;
  }
  const int err = OfdLock(h, F_UNLCK, static_cast<off_t>(offset), static_cast<off_t>(length));
  // A failed unlock leaves the range held, as the kernel still has it.
  SettleRange(h, offset, length, err != 0);
  if (err != 0) return Fail(ErrnoToWinError(err));
  return true;
}

bool IsRangeLockedByOther(THandle h, Int64 offset, Int64 length) {
  if (!ValidRange(offset, length) || length == 0) return false;
  return OfdHeldByOther(h, static_cast<off_t>(offset), static_cast<off_t>(length));
}

// -----------------------------------------------------------------------------------------------
// Names and folders.
// -----------------------------------------------------------------------------------------------
bool DeleteFile(const std::string& name) {
  std::string path = Resolve(name);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat st;
  if (sys::lstat(path.c_str(), &st) != 0) return Fail(ErrorForPath(errno, path));
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // A link is no file any open of this layer reached (none follows one): not a file to delete.
  if (S_ISLNK(st.st_mode)) return Fail(ERROR_STOPPED_ON_SYMLINK);
  if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);
  bool writable = false;
  int fd = S_ISREG(st.st_mode) ? ProbeDescriptor(path, writable) : -1;
  bool ok = true;
  {
    std::unique_ptr<TGate> gate;
    if (fd >= 0) gate = std::make_unique<TGate>(fd, writable);
    if (fd >= 0 && MarkerHeldByOther(fd, kOpen)) {
      ok = Fail(ERROR_SHARING_VIOLATION);
    } else if (sys::unlink(path.c_str()) != 0) {
      ok = Fail(ErrorForPath(errno, path));
    }
  }
  if (fd >= 0) sys::close(fd);
  return ok;
}

// The device and inode of the file the handle has open (with Writable, only for a handle open for
// writing), as noted when it was opened or, for a handle opened without asking, asked now (a
// descriptor's file never changes); false when the handle is unknown or its file cannot be asked.
static bool NotedIdentity(THandle h, bool Writable, dev_t& Dev, ino_t& Ino) {
  {
    std::lock_guard<std::mutex> lock(gHandleMutex);
    auto it = Handles().find(h);
    if (it == Handles().end() || (Writable && !it->second.fdWritable)) return false;
    if (it->second.identityKnown) {
      Dev = it->second.dev;
      Ino = it->second.ino;
      return true;
    }
  }
  struct stat st;
  if (sys::fstat(h, &st) != 0) return false;
  std::lock_guard<std::mutex> lock(gHandleMutex);
  auto it = Handles().find(h);
  if (it == Handles().end()) return false;
  it->second.identityKnown = true;
  it->second.dev = Dev = st.st_dev;
  it->second.ino = Ino = st.st_ino;
  return true;
}

bool NotedFileIdentity(THandle h, UInt64& device, UInt64& inode) {
  dev_t dev = 0;
  ino_t ino = 0;
  if (!NotedIdentity(h, false, dev, ino)) return false;
  device = UInt64(dev);
  inode = UInt64(ino);
  return true;
}

bool FileSizeAtOpen(THandle h, Int64& size) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  auto it = Handles().find(h);
  if (it == Handles().end() || it->second.sizeAtOpen < 0) return false;
  size = it->second.sizeAtOpen;
  return true;
}

bool FileTransferUnit(THandle h, Int64& unit) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  auto it = Handles().find(h);
  if (it == Handles().end() || it->second.transferUnit <= 0) return false;
  unit = it->second.transferUnit;
  return true;
}

bool FileCloseAndDelete(THandle h, const std::string& name) {
  dev_t dev = 0;
  ino_t ino = 0;
  const bool known = NotedIdentity(h, true, dev, ino);
  std::string direct = Cp1252ToUtf8(name);
  std::replace(direct.begin(), direct.end(), '\\', '/');
  struct stat st;
  if (!known || direct.empty() || sys::lstat(direct.c_str(), &st) != 0 || st.st_dev != dev || st.st_ino != ino ||
      !S_ISREG(st.st_mode)) {
    FileClose(h);
    return DeleteFile(name);
  }
  // The name leads to the file h has open: h itself checks for other opens under the gate, which
  // spares a descriptor of its own. Once the name is gone nobody can open the file any more, so the
  // gate is left to the close.
  bool ok = (st.st_mode & S_IWUSR) != 0 || Fail(ERROR_ACCESS_DENIED);
  if (ok) {
    const bool gated = OfdLock(h, F_WRLCK, kMarkerBase + kGate, 1, true) == 0;
    if (MarkerHeldByOther(h, kOpen)) {
      ok = Fail(ERROR_SHARING_VIOLATION);
    } else if (sys::unlink(direct.c_str()) != 0) {
      ok = Fail(ErrorForPath(errno, direct));
    }
    if (!ok && gated) OfdLock(h, F_UNLCK, kMarkerBase + kGate, 1);
  }
  FileClose(h);
  return ok;
}

bool FileCloseAndDeleteUncontended(THandle h, const std::string& name) {
  std::string direct = Cp1252ToUtf8(name);
  std::replace(direct.begin(), direct.end(), '\\', '/');
  // Unlinked before the close, so that the name never leads to a file nobody has open.
  const bool ok = !direct.empty() && (sys::unlink(direct.c_str()) == 0 || Fail(ErrorForPath(errno, direct)));
  FileClose(h);
  return ok;
}

bool RenameFileReplacing(const std::string& oldName, const std::string& newName) {
  std::string oldPath = Resolve(oldName);
  std::string newPath = Resolve(newName);
  if (oldPath.empty() || newPath.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (sys::rename(oldPath.c_str(), newPath.c_str()) != 0) return Fail(ErrorForPath(errno, newPath));
  return true;
}

bool RenameFile(const std::string& oldName, const std::string& newName) {
  std::string oldPath = Resolve(oldName);
  if (oldPath.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat st;
  if (sys::lstat(oldPath.c_str(), &st) != 0) return Fail(ErrorForPath(errno, oldPath));
  if (newName.empty()) return Fail(ERROR_PATH_NOT_FOUND);

  // The target keeps the spelling given for its last component, inside the resolved folder.
  std::vector<std::string> parts = SplitPath(newName);
  if (parts.empty()) return Fail(ERROR_INVALID_NAME);
  std::string leaf = Cp1252ToUtf8(parts.back());
  std::string folderName = newName.substr(0, newName.find_last_of("/\\") == std::string::npos
                                                 ? 0
                                                 : newName.find_last_of("/\\") + 1);
  std::string folder = folderName.empty() ? "" : Resolve(folderName);
  if (!folderName.empty() && folder.empty()) folder = "/";
  std::string newPath = JoinPath(folder, leaf);
  std::string existing = Resolve(newName);
  struct stat nst;
  if (sys::lstat(existing.c_str(), &nst) == 0) {
    // Changing only the case of a name is allowed; any other existing target is not.
    if (nst.st_ino != st.st_ino || nst.st_dev != st.st_dev) return Fail(ERROR_ALREADY_EXISTS);
    if (newPath == oldPath) return true;
  }
  if (!folder.empty() && !IsDir(folder)) return Fail(ERROR_PATH_NOT_FOUND);

  bool writable = false;
  int fd = S_ISREG(st.st_mode) ? ProbeDescriptor(oldPath, writable) : -1;
  bool ok = true;
  {
    std::unique_ptr<TGate> gate;
    if (fd >= 0) gate = std::make_unique<TGate>(fd, writable);
    if (fd >= 0 && MarkerHeldByOther(fd, kOpen)) {
      ok = Fail(ERROR_SHARING_VIOLATION);
    } else if (sys::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) !=
               0) {
      int err = errno;
      if (err == EINVAL || err == ENOSYS) {
        // File systems without RENAME_NOREPLACE: the existence check above has to do.
        if (sys::rename(oldPath.c_str(), newPath.c_str()) != 0) ok = Fail(ErrorForPath(errno, newPath));
      } else {
        ok = Fail(err == EEXIST ? ERROR_ALREADY_EXISTS : ErrorForPath(err, newPath));
      }
    }
  }
  if (fd >= 0) sys::close(fd);
  return ok;
}

bool FileExists(const std::string& name) {
  struct stat st;
  if (!StatName(name, st)) return false;
  return !S_ISDIR(st.st_mode);
}

bool FileSizeAndIdentity(const std::string& name, Int64& size, UInt64& device, UInt64& inode) {
  struct stat st;
  if (!StatName(name, st)) return false;
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  size = Int64(st.st_size);
  device = UInt64(st.st_dev);
  inode = UInt64(st.st_ino);
  return true;
}

bool IsFileAtPath(THandle h, const std::string& name) {
  // The file a handle of this layer has open is the one noted when it was opened; other numbers
  // are asked. The name as spelled is looked at first (one status call, as the engine asks at every
  // table lock); other spellings resolve as an open resolves them.
  dev_t dev = 0;
  ino_t ino = 0;
  const bool known = NotedIdentity(h, false, dev, ino);
  struct stat open, named;
  if (!known) {
    if (sys::fstat(h, &open) != 0) return Fail(ErrnoToWinError(errno));
    dev = open.st_dev;
    ino = open.st_ino;
  }
  std::string direct = Cp1252ToUtf8(name);
  std::replace(direct.begin(), direct.end(), '\\', '/');
  if (direct.empty() || sys::stat(direct.c_str(), &named) != 0) {
    if (!StatName(name, named)) return false;
  }
  return dev == named.st_dev && ino == named.st_ino;
}

std::string GetCurrentDir() {
  // Most folders' paths fit the buffer on the stack: asked for at every status change, the common
  // case allocates nothing but the answer.
  char local[4096];
  if (getcwd(local, sizeof local) != nullptr) return Utf8ToCp1252(local);
  if (errno != ERANGE) return std::string();
  std::vector<char> buffer(2 * sizeof local);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return Utf8ToCp1252(buffer.data());
}

std::string CanonicalPath(const std::string& name) {
  char* resolved = realpath(ResolveFileName(name).c_str(), nullptr);
  if (!resolved) return std::string();
  std::string path = Utf8ToCp1252(resolved);
  free(resolved);
  return path;
}

bool DirectoryExists(const std::string& name) {
  struct stat st;
  if (!StatName(name, st)) return false;
  return S_ISDIR(st.st_mode);
}

namespace {
// Finds how each leaf is spelled among the names of a folder offered one by one (see
// SpellingsInFolder).
class TSpellingMatch {
 public:
  explicit TSpellingMatch(const std::vector<std::string>& leaves) {
    for (const std::string& leaf : leaves) {
      wanted.push_back(Cp1252ToUtf8(leaf));
      upper.push_back(UpperName(leaf));
    }
    best.assign(leaves.size(), std::string());
    exact.assign(leaves.size(), false);
  }
  void Offer(std::string_view onDisk, bool isDir) {
    if (isDir) return;
    const bool ascii = IsAsciiName(onDisk);
    std::string upperOnDisk;
    if (!ascii) {
      const std::string cp = Utf8ToCp1252(onDisk);
      if (Cp1252ToUtf8(cp) != onDisk) return;  // not representable in Windows-1252
      upperOnDisk = UpperName(cp);
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (exact[i]) continue;
      if (onDisk == wanted[i]) {
        best[i] = std::string(onDisk);
        exact[i] = true;
      } else if ((ascii ? SameUpperAscii(onDisk, upper[i]) : upperOnDisk == upper[i]) &&
                 (best[i].empty() || onDisk < best[i])) {
        best[i] = std::string(onDisk);
      }
    }
  }
  void Result(std::vector<std::string>& spellings) const {
    spellings.clear();
    for (const std::string& b : best) spellings.push_back(b.empty() ? b : Utf8ToCp1252(b));
  }

 private:
  std::vector<std::string> wanted, upper, best;
  std::vector<bool> exact;
};
}  // namespace

bool NamesListedBeforeCreate(const std::string& name, TFolderNames& names) {
  const TThreadFiles* t = State();
  if (t == nullptr) return false;
  const TJustMissed& made = t->madeAfterListing;
  if (made.name.empty() || made.name != name || !made.listing) return false;
  names = *made.listing;
  return true;
}

void SpellingsAmong(const TFolderNames& names, const std::vector<std::string>& leaves,
                    std::vector<std::string>& spellings) {
  TSpellingMatch match(leaves);
  for (const auto& [onDisk, isDir] : names.Names) match.Offer(onDisk, isDir);
  match.Result(spellings);
}

namespace {
// Keep, when given, receives the names listed.
bool ListSpellings(const std::string& folder, const std::vector<std::string>& leaves,
                   std::vector<std::string>& spellings, TFolderNames* keep) {
  std::string dir = Cp1252ToUtf8(folder);
  std::replace(dir.begin(), dir.end(), '\\', '/');
  DIR* d = sys::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return Fail(ErrorForPath(errno, dir.empty() ? std::string(".") : dir));
  if (keep != nullptr) *keep = TFolderNames{dir, {}};
  TSpellingMatch match(leaves);
  while (struct dirent* e = readdir(d)) {
    match.Offer(e->d_name, e->d_type == DT_DIR);
    if (keep != nullptr) keep->Names.emplace_back(e->d_name, e->d_type == DT_DIR);
  }
  closedir(d);
  match.Result(spellings);
  tLastError = ERROR_SUCCESS;
  return true;
}
}  // namespace

bool SpellingsInFolder(const std::string& folder, const std::vector<std::string>& leaves,
                       std::vector<std::string>& spellings) {
  return ListSpellings(folder, leaves, spellings, nullptr);
}

bool SpellingsInFolderOnce(const std::string& folder, const std::vector<std::string>& leaves,
                           std::vector<std::string>& spellings, bool& earlier) {
  earlier = false;
  TThreadFiles* const t = tListingScopes > 0 ? State() : nullptr;
  if (t == nullptr) return ListSpellings(folder, leaves, spellings, nullptr);
  std::string dir = Cp1252ToUtf8(folder);
  std::replace(dir.begin(), dir.end(), '\\', '/');
  for (const TFolderNames& listed : t->listings) {
    if (listed.Folder != dir) continue;
    SpellingsAmong(listed, leaves, spellings);
    earlier = true;
    tLastError = ERROR_SUCCESS;
    return true;
  }
  TFolderNames names;
  if (!ListSpellings(folder, leaves, spellings, &names)) return false;
  t->listings.push_back(std::move(names));
  return true;
}

TFolderListingScope::TFolderListingScope() { ++tListingScopes; }

TFolderListingScope::~TFolderListingScope() {
  if (--tListingScopes == 0) {
    if (TThreadFiles* t = State()) t->listings.clear();
  }
}

bool CreateDir(const std::string& name) {
  std::string path = Resolve(name);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (sys::mkdir(path.c_str(), 0777) != 0) {
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorForPath(errno, path));
  }
  return true;
}

bool SetCurrentDir(const std::string& name) {
  std::string path = Resolve(name);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (::chdir(path.c_str()) != 0) return Fail(ErrorForPath(errno, path));
  return true;
}

bool RemoveDir(const std::string& name) {
  std::string path = Resolve(name);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (sys::rmdir(path.c_str()) != 0) {
    int err = errno;
    if (err == EEXIST || err == ENOTEMPTY) return Fail(ERROR_DIR_NOT_EMPTY);
    if (err == ENOTDIR) return Fail(ERROR_DIRECTORY);
    return Fail(ErrorForPath(err, path));
  }
  return true;
}

bool ForceDirectories(const std::string& name) {
  std::vector<std::string> parts = SplitPath(name);
  if (parts.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  // A folder that is there as spelled (the usual case, at every connection) is asked once, not
  // component by component.
  std::string direct = Cp1252ToUtf8(name);
  std::replace(direct.begin(), direct.end(), '\\', '/');
  struct stat there;
  if (sys::stat(direct.c_str(), &there) == 0 && S_ISDIR(there.st_mode)) return true;
  std::string prefix = IsAbsoluteName(name) ? "/" : "";
  for (const std::string& part : parts) {
    prefix += part;
    std::string path = Resolve(prefix);
    struct stat st;
    if (sys::stat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return Fail(ERROR_ALREADY_EXISTS);
    } else if (sys::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
      return Fail(ErrorForPath(errno, path));
    }
    prefix += "/";
  }
  return true;
}

namespace {
// Copies what is left to read of in to out: ERROR_SUCCESS or the error of the step that failed.
DWORD CopyContents(THandle in, THandle out) {
  std::vector<char> buf(65536);
  for (;;) {
    const Integer n = FileRead(in, buf.data(), static_cast<Cardinal>(buf.size()));
    if (n < 0) return GetLastError();
    if (n == 0) return ERROR_SUCCESS;
    if (FileWrite(out, buf.data(), static_cast<Cardinal>(n)) != n) return GetLastError() ? GetLastError() : ERROR_DISK_FULL;
  }
}
}  // namespace

bool CopyFile(const std::string& source, const std::string& dest, bool failIfExists) {
  THandle in = FileOpen(source, fmOpenRead | fmShareDenyNone);
  if (in < 0) return false;
  struct stat st;
  if (sys::fstat(in, &st) != 0) {
    DWORD code = ErrnoToWinError(errno);
    FileClose(in);
    return Fail(code);
  }
  THandle out = OpenImpl(dest, fmOpenReadWrite | fmShareExclusive,
                         failIfExists ? TDisposition::CreateNew : TDisposition::CreateAlways);
  if (out < 0) {
    DWORD code = GetLastError();
    FileClose(in);
    return Fail(code);
  }
  DWORD code = CopyContents(in, out);
  if (code == ERROR_SUCCESS) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (sys::futimens(out, times) != 0) code = ErrnoToWinError(errno);
  }
  FileClose(in);
  FileClose(out);
  std::string outPath = Resolve(dest);
  if (code != ERROR_SUCCESS) {
    sys::unlink(outPath.c_str());  // no half-copied file stays behind
    return Fail(code);
  }
  if (!(st.st_mode & S_IWUSR)) sys::chmod(outPath.c_str(), st.st_mode & 07555);
  tLastError = ERROR_SUCCESS;
  return true;
}

Integer FileGetAttr(const std::string& name) {
  struct stat st;
  std::string path;
  if (!StatName(name, st, &path)) return -1;
  size_t p = path.find_last_of('/');
  return AttrOf(st, Utf8ToCp1252(p == std::string::npos ? path : path.substr(p + 1)));
}

Integer FileSetAttr(const std::string& name, Integer attr) {
  struct stat st;
  std::string path;
  if (!StatName(name, st, &path)) return static_cast<Integer>(GetLastError());
  mode_t mode = st.st_mode & 07777;
  if (attr & faReadOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    // Writable again for the owner and, when the group shares the file (may read it), for the
    // group too, as clearing the attribute on a shared folder lets every user of it write.
    mode |= S_IWUSR;
    if (mode & S_IRGRP) mode |= S_IWGRP;
  }
  if (sys::chmod(path.c_str(), mode) != 0) {
    tLastError = ErrnoToWinError(errno);
    return static_cast<Integer>(tLastError);
  }
  return 0;
}

Integer UnixToDosDateTime(Int64 seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tmv{};
  if (!localtime_r(&t, &tmv)) return -1;
  return PackDos(tmv);
}

Int64 DosDateTimeToUnix(Integer dos) {
  UInt64 d = static_cast<uint32_t>(dos);
  struct tm tmv{};
  tmv.tm_year = static_cast<int>((d >> 25) & 0x7F) + 80;
  tmv.tm_mon = static_cast<int>((d >> 21) & 0x0F) - 1;
  tmv.tm_mday = static_cast<int>((d >> 16) & 0x1F);
  tmv.tm_hour = static_cast<int>((d >> 11) & 0x1F);
  tmv.tm_min = static_cast<int>((d >> 5) & 0x3F);
  tmv.tm_sec = static_cast<int>(d & 0x1F) * 2;
  tmv.tm_isdst = -1;
  return static_cast<Int64>(mktime(&tmv));
}

Integer FileAge(const std::string& name) {
  struct stat st;
  if (!StatName(name, st) || S_ISDIR(st.st_mode)) return -1;
  return UnixToDosDateTime(st.st_mtim.tv_sec);
}

Integer FileGetDate(THandle h) {
  struct stat st;
  if (sys::fstat(h, &st) != 0) return Fail(ErrnoToWinError(errno)), -1;
  return UnixToDosDateTime(st.st_mtim.tv_sec);
}

Integer FileSetDate(const std::string& name, Integer age) {
  std::string path = Resolve(name);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(DosDateTimeToUnix(age));
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (path.empty() || sys::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    tLastError = path.empty() ? ERROR_PATH_NOT_FOUND : ErrorForPath(errno, path);
    return static_cast<Integer>(tLastError);
  }
  return 0;
}

Integer FileSetDate(THandle h, Integer age) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(DosDateTimeToUnix(age));
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (sys::futimens(h, times) != 0) {
    tLastError = ErrnoToWinError(errno);
    return static_cast<Integer>(tLastError);
  }
  return 0;
}

// -----------------------------------------------------------------------------------------------
// Directory search: the matching names are collected at FindFirst, in case-insensitive order;
// FindNext hands them out one by one, reading each entry's details as it goes.
// -----------------------------------------------------------------------------------------------
struct TFindState {
  std::string folder;                 // on-disk folder, "" for the current one
  std::vector<std::string> names;     // on-disk names (UTF-8) that match the pattern
  size_t next = 0;
};

namespace {
// Fills rec with the next entry that passes the attribute filter; 0 or ERROR_NO_MORE_FILES.
Integer NextMatch(TSearchRec& rec) {
  TFindState* st = rec.FindHandle.get();
  if (!st) return static_cast<Integer>(Fail(ERROR_NO_MORE_FILES), ERROR_NO_MORE_FILES);
  while (st->next < st->names.size()) {
    const std::string& onDisk = st->names[st->next++];
    std::string full = JoinPath(st->folder, onDisk);
    struct stat s;
    if (sys::stat(full.c_str(), &s) != 0 && sys::lstat(full.c_str(), &s) != 0) continue;  // gone meanwhile
    std::string name = Utf8ToCp1252(onDisk);
    Integer attr = AttrOf(s, name);
    if (attr & rec.ExcludeAttr) continue;
    rec.Name = name;
    rec.Attr = attr;
    rec.Size = S_ISDIR(s.st_mode) ? 0 : static_cast<Int64>(s.st_size);
    rec.Size32 = static_cast<Integer>(static_cast<uint32_t>(rec.Size & 0xFFFFFFFF));
    rec.Time = UnixToDosDateTime(s.st_mtim.tv_sec);
    tLastError = ERROR_SUCCESS;
    return 0;
  }
  tLastError = ERROR_NO_MORE_FILES;
  return ERROR_NO_MORE_FILES;
}
}  // namespace

Integer FindFirst(const std::string& path, Integer attr, TSearchRec& rec) {
  rec.FindHandle.reset();
  size_t cut = path.find_last_of("/\\");
  std::string folderName = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? path : path.substr(cut + 1);
  if (pattern.empty()) {
    tLastError = ERROR_FILE_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
  }
  if (pattern == "*.*") pattern = "*";
  const std::string upperPattern = UpperName(pattern);

  auto st = std::make_shared<TFindState>();
  if (!folderName.empty()) {
    st->folder = Resolve(folderName);
    if (st->folder.empty()) st->folder = "/";
  }
  DIR* d = sys::opendir(st->folder.empty() ? "." : st->folder.c_str());
  if (!d) {
    int err = errno;
    tLastError = err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToWinError(err);
    return static_cast<Integer>(tLastError);
  }
  std::vector<std::pair<std::string, std::string>> found;  // upper-case key, on-disk name
  std::string upper;
  while (struct dirent* e = readdir(d)) {
    const std::string_view onDisk = e->d_name;
    if (st->folder == "/" && (onDisk == "." || onDisk == "..")) continue;
    // A plain ASCII name is upper-cased into the one buffer; only a match is kept.
    if (IsAsciiName(onDisk)) {
      upper.assign(onDisk);
      for (char& c : upper) c = static_cast<char>(UpperCp1252(static_cast<unsigned char>(c)));
    } else {
      upper = UpperName(Utf8ToCp1252(onDisk));
    }
    if (WildMatch(upperPattern.c_str(), upper.c_str())) found.emplace_back(upper, std::string(onDisk));
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  for (auto& f : found) st->names.push_back(std::move(f.second));

  rec.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  rec.FindHandle = st;
  if (NextMatch(rec) != 0) {
    rec.FindHandle.reset();
    tLastError = ERROR_FILE_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
  }
  return 0;
}

Integer FindNext(TSearchRec& rec) { return NextMatch(rec); }

void FindClose(TSearchRec& rec) { rec.FindHandle.reset(); }

void CountFileCalls(bool On) {
  if (On)
    for (auto& c : gCallCounts) c.store(0, std::memory_order_relaxed);
  gCounting.store(On, std::memory_order_relaxed);
}

UInt64 FileCallsCounted(TFileCall Kind) {
  return Kind == TFileCall::Kinds ? 0 : gCallCounts[std::size_t(Kind)].load(std::memory_order_relaxed);
}

UInt64 FileCallsCounted() {
  UInt64 n = 0;
  for (const auto& c : gCallCounts) n += c.load(std::memory_order_relaxed);
  return n;
}

void NoteFileCall(TFileCall Kind) {
  if (Kind != TFileCall::Kinds) sys::Note(Kind);
}

void DropShare(int Errno) {
  gDropErrno.store(Errno);
  if (Errno != 0) {
    gDropArmed.store(true);
  } else {
    // Back: a counted call still to come fails no more either.
    tDropCounting = false;
    gDropAtCall.store(0);
    gDropArmed.store(false);
  }
}

void DropShareAfterCalls(int Errno, UInt64 Calls, bool Persist) {
  gDropErrno.store(0);
  gDropLaterErrno.store(Errno);
  gDropPersists.store(Persist);
  gDropAtCall.store(Calls + 1);
  tDropCalls = 0;
  tDropCounting = true;
  gDropArmed.store(true);
}

UInt64 CallsSinceShareArmed() { return tDropCalls; }

bool ShareDown() { return gDropErrno.load() != 0; }

bool NoteFileCallLost(TFileCall Kind) {
  if (Kind == TFileCall::Kinds || !sys::Lost(Kind)) return false;
  tLastError = ErrnoToWinError(errno);
  return true;
}

TFolderRightsScope::TFolderRightsScope() { ++tRightsScopes; }

TFolderRightsScope::~TFolderRightsScope() {
  if (--tRightsScopes == 0) {
    if (TThreadFiles* t = State()) t->rightsFolder.clear();
  }
}

bool FolderTakesNewFiles(const std::string& name) {
  // The name is mostly that of a file open in the folder, so the folder is there as spelled; only
  // when it is not is the name looked up in other spellings.
  std::string direct = Cp1252ToUtf8(name);
  std::replace(direct.begin(), direct.end(), '\\', '/');
  static const bool root = geteuid() == 0;
  for (int pass = 0; pass < 2; ++pass) {
    const std::string folder = ParentOf(pass == 0 ? direct : ResolveFileName(name));
    // A create in the same folder under the same rights scope asked already.
    const std::string* kept = RightsFolderKept();
    if (kept != nullptr && *kept == folder) return tRightsFolderWritable;
    bool writable;
    errno = 0;
    if (!root) {
      writable = sys::access(folder.c_str(), W_OK) == 0;
    } else {
      struct stat st;
      writable = sys::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
    }
    if (!writable && errno == ENOENT && pass == 0) continue;
    KeepRightsFolder(folder, writable);
    return writable;
  }
  return false;
}

TNewFileModeScope::TNewFileModeScope(const std::string& Model, THandle ModelHandle) : FState(new TState) {
  FState->model = Cp1252ToUtf8(Model);
  std::replace(FState->model.begin(), FState->model.end(), '\\', '/');
  FState->modelHandle = ModelHandle;
  FState->outer = tNewFileMode;
  tNewFileMode = FState.get();
}

TNewFileModeScope::TNewFileModeScope(TPrivate) : FState(new TState) {
  FState->asked = FState->usable = true;
  FState->mode = S_IRUSR | S_IWUSR;
  FState->gid = getegid();
  FState->outer = tNewFileMode;
  tNewFileMode = FState.get();
}

TNewFileModeScope::~TNewFileModeScope() { tNewFileMode = FState->outer; }

THandle FileCreateTemporaryBeside(const std::string& Target, std::string& TempName) {
  const std::string target = ResolveFileName(Target);
  const std::string folder = ParentOf(target);
  const std::size_t cut = target.find_last_of('/');
  const std::string leaf = cut == std::string::npos ? target : target.substr(cut + 1);
  // A dot first, so that the unfinished file stays out of listings of the folder's visible files.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = (folder == "/" ? std::string("/") : folder + "/") + "." + leaf + "." + RandomSuffix();
    const THandle h = OpenImpl(Utf8ToCp1252(path), fmOpenReadWrite | fmShareExclusive, TDisposition::CreateNew, true);
    if (h >= 0) {
      TempName = Utf8ToCp1252(path);
      return h;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

bool CopyFileReplacing(const std::string& Source, const std::string& Target) {
  const THandle in = FileOpen(Source, fmOpenRead | fmShareDenyWrite);
  if (in < 0) return false;
  std::string temp;
  const THandle out = FileCreateTemporaryBeside(Target, temp);
  if (out < 0) {
    const DWORD code = GetLastError();
    FileClose(in);
    return Fail(code);
  }
  DWORD code = CopyContents(in, out);
  if (code == ERROR_SUCCESS && !FileDataSync(out)) code = GetLastError();
  FileClose(in);
  FileClose(out);
  if (code == ERROR_SUCCESS && !RenameFileReplacing(temp, Target)) code = GetLastError();
  if (code == ERROR_SUCCESS) return true;
  DeleteFile(temp);
  return Fail(code);
}

bool ShareFolderWithGroup(const std::string& Folder, bool Change, std::string& Why) {
  Why.clear();
  const std::string path = ResolveFileName(Folder);
  struct stat st;
  if (sys::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Why = "the folder " + Folder + " cannot be read";
    return false;
  }
  const mode_t wanted = S_ISGID | S_IRWXG;
  if ((st.st_mode & wanted) == wanted) return true;
  if (Change && st.st_uid == geteuid() && sys::chmod(path.c_str(), (st.st_mode & 07777) | wanted) == 0) return true;
  Why = (st.st_mode & S_ISGID) == 0
            ? "the folder " + Folder + " does not pass its group on to new files (make it so: chmod g+s)"
            : "the folder's group may not make files in " + Folder + " (make it so: chmod g+w)";
  return false;
}

bool ShareFileWithFolderGroup(const std::string& Name, std::string& Why) {
  Why.clear();
  const std::string path = ResolveFileName(Name);
  struct stat st, folder;
  if (sys::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || sys::stat(ParentOf(path).c_str(), &folder) != 0) {
    Why = Name + " cannot be read";
    return false;
  }
  // O_NOFOLLOW: the changes reach the file looked at, never a link's target.
  const int fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    Why = Name + " cannot be read";
    return false;
  }
  bool ok = true;
  if (st.st_gid != folder.st_gid && sys::fchown(fd, static_cast<uid_t>(-1), folder.st_gid) != 0) {
    Why = Name + " cannot take the folder's group (gid " + std::to_string(folder.st_gid) + "): " +
          (errno == EPERM ? "the user is no member of it" : SysErrorMessage(ErrnoToWinError(errno)));
    ok = false;
  }
  const mode_t mode = (st.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID)) | S_IRGRP | S_IWGRP;
  if (ok && (st.st_mode & 07777) != mode && sys::fchmod(fd, mode) != 0) {
    Why = Name + " cannot be made writable for the group: " + SysErrorMessage(ErrnoToWinError(errno));
    ok = false;
  }
  sys::close(fd);
  return ok;
}
