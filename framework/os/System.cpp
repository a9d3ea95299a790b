/*
 * Wraps POSIX and Linux calls in Windows-style functions, so callers get Windows error codes
 * through SetLastError and Windows-1252 texts. Names pass through Cp1252ToUtf8 on the way to the
 * system and through Utf8ToCp1252 on the way back. The temporary-folder functions build on
 * GetTempPath, and UserTempFolder adds the ownership checks of EnsurePrivateFolder. IsNetworkPath
 * keeps its answers in a map shared by the whole process, guarded by a mutex like the user-name
 * override.
 */
#include "framework/os/System.h"

#include <ctime>

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/os/CodePage.h"
#include "framework/os/Files.h"

UInt64 OSTickCount64() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds are widened to 64 bits before the multiplication, and the nanoseconds are cut, not
  // rounded: 12 s and 345,678,901 ns give 12,345.
  return static_cast<UInt64>(ts.tv_sec) * 1000u + static_cast<UInt64>(ts.tv_nsec) / 1000000u;
}

UInt64 OSCoarseTickCount64() {
  struct timespec ts;
  // If the coarse clock cannot be read, the fine one answers on the same monotonic scale.
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) return OSTickCount64();
  return static_cast<UInt64>(ts.tv_sec) * 1000u + static_cast<UInt64>(ts.tv_nsec) / 1000000u;
}

void SleepMs(Cardinal milliseconds) {
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // When a signal interrupts the sleep, nanosleep stores the remaining time in ts, so the next
  // round waits only for the rest. Any other error ends the loop.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::string GetTempPath() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; the back() below needs at least one character.
  std::string path = dir && *dir ? Utf8ToCp1252(dir) : std::string("/tmp/");
  if (path.back() != '/') path += '/';
  return path;
}

std::string ProgramFileName() {
  std::vector<char> buf(4096);
  // readlink writes no terminating NUL, so the text is built from the length n.
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return Utf8ToCp1252(std::string(buf.data(), static_cast<size_t>(n)));
}

std::string ProgramDir() {
  std::string name = ProgramFileName();
  size_t p = name.find_last_of('/');
  // Cutting at p + 1 keeps the slash: "/opt/app/run" gives "/opt/app/".
  return p == std::string::npos ? std::string() : name.substr(0, p + 1);
}

namespace {

constexpr const char* kNetworkFolderVariable = "INOUT_NETWORK_FOLDER";

// Whether the existing folder p lies in the folder the test switch names.
bool InTreatedFolder(const std::string& p) {
  const char* folder = std::getenv(kNetworkFolderVariable);
  if (folder == nullptr || *folder == 0) return false;
  char real[PATH_MAX];
  // TreatAsNetworkFolder stores a resolved path, so p is resolved too; otherwise a symbolic link
  // into the folder would not match.
  if (realpath(p.c_str(), real) == nullptr) return false;
  const std::size_t n = std::strlen(folder);
  // A bare prefix is not enough. With folder "/srv/data" (n = 9), "/srv/data/x" has '/' at index 9
  // and matches, while "/srv/database" has 'b' there and does not. The last test covers a folder
  // that itself ends in a slash, such as "/".
  return std::strncmp(real, folder, n) == 0 && (real[n] == 0 || real[n] == '/' || folder[n - 1] == '/');
}

}  // namespace

void TreatAsNetworkFolder(const std::string& Folder) {
  char real[PATH_MAX];
  // A folder that cannot be resolved clears the switch just as an empty name does.
  if (Folder.empty() || realpath(ResolveFileName(Folder).c_str(), real) == nullptr)
    unsetenv(kNetworkFolderVariable);
  else
    setenv(kNetworkFolderVariable, real, 1);
}

namespace {

// What IsNetworkPath found for a name that was there, by the full name as asked and the test
// switch's folder. The kind of file system a folder lies on changes only when another file system is
// mounted over it, which a program keeping files open there would not follow either; so each
// folder is asked once per process, not at every table it opens (two calls to the server each).
std::mutex gNetworkPathMutex;
// The map is built at first use. Callers must hold gNetworkPathMutex for as long as they use the
// returned reference.
std::map<std::string, bool>& NetworkPathAnswers() {
  static std::map<std::string, bool> answers;
  return answers;
}

// The NUL keeps the two parts apart, since neither a file name nor an environment value can
// contain one. With the switch's folder in the key, changing the switch leads to a new entry
// instead of an outdated answer.
std::string NetworkPathKey(const std::string& path) {
  const char* folder = std::getenv(kNetworkFolderVariable);
  std::string key = path;
  key += '\0';
  if (folder != nullptr) key += folder;
  return key;
}

bool AskNetworkPath(const std::string& path, bool& existed);

}  // namespace

bool IsNetworkPath(const std::string& path) {
  const std::string key = NetworkPathKey(path);
  {
    std::lock_guard<std::mutex> lock(gNetworkPathMutex);
    const auto it = NetworkPathAnswers().find(key);
    if (it != NetworkPathAnswers().end()) return it->second;
  }
  // The file system is asked without the lock, so a slow server does not hold up lookups by other
  // threads. Two threads may therefore ask about the same path at once, and each stores its own
  // result. A name that was not there is not remembered, because it may later appear on another
  // file system.
  bool existed = false;
  const bool remote = AskNetworkPath(path, existed);
  // A relative name means another folder after a change of the working folder.
  if (existed && !path.empty() && (path[0] == '/' || path[0] == '\\')) {
    std::lock_guard<std::mutex> lock(gNetworkPathMutex);
    NetworkPathAnswers()[key] = remote;
  }
  return remote;
}

namespace {

// Existed: the path itself was there (not a folder above it).
bool AskNetworkPath(const std::string& path, bool& existed) {
  // The path itself may not exist yet: climb to the nearest folder that does.
  std::string p = ResolveFileName(path.empty() ? std::string(".") : path);
  struct statfs fs;
  NoteFileCall(TFileCall::Stat);
  existed = statfs(p.c_str(), &fs) == 0;
  // Each round drops the last part of the name: "/mnt/new/a.db" becomes "/mnt/new", then "/mnt",
  // until statfs succeeds. A name without a slash ends at "." and an absolute one at "/"; if even
  // those fail, the answer is false, which also guarantees that the loop ends.
  while (!existed) {
    size_t cut = p.find_last_of('/');
    if (cut == std::string::npos) {
      p = ".";
    } else if (cut == 0) {
      p = "/";
    } else {
      p.resize(cut);
    }
    NoteFileCall(TFileCall::Stat);
    if (statfs(p.c_str(), &fs) == 0) break;
    if (p == "/" || p == ".") return false;
  }
  if (InTreatedFolder(p)) return true;
  // Where f_type is a signed 32-bit field, a value such as 0xFF534D42 arrives negative; the
  // unsigned cast lets it match its label on such a 32-bit system.
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (sshfs and other user-space mounts)
    case 0x564C:      // NCP
    case 0x73757245:  // Coda
    case 0x5346414F:  // AFS
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x013111A8:  // IBRIX
    case 0x47504653:  // GPFS
    case 0x0BD00BD0:  // Lustre
      return true;
    default:
      return false;
  }
}

}  // namespace

HMODULE LoadLibrary(const std::string& name) {
  // RTLD_NOW resolves undefined functions at loading, so a missing one fails here and not at its
  // first call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
  void* h = dlopen(Cp1252ToUtf8(name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
  return h;
}

void* GetProcAddress(HMODULE module, const std::string& name) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  dlerror();
  void* p = dlsym(module, name.c_str());
  if (!p) SetLastError(ERROR_PROC_NOT_FOUND);
  return p;
}

bool FreeLibrary(HMODULE module) {
  if (!module || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

std::string GetEnvironmentVariable(const std::string& name, bool* found) {
  const char* v = std::getenv(Cp1252ToUtf8(name).c_str());
  if (found) *found = v != nullptr;
  return v ? Utf8ToCp1252(v) : std::string();
}

namespace {
std::mutex gUserNameMutex;
std::string gUserNameOverride;
}  // namespace

void SetUserNameOverride(const std::string& Name) {
  // The lock keeps GetUserName from copying the string while it is being replaced.
  std::lock_guard<std::mutex> l(gUserNameMutex);
  gUserNameOverride = Name;
}

std::string GetUserName() {
  {
    std::lock_guard<std::mutex> l(gUserNameMutex);
    if (!gUserNameOverride.empty()) return gUserNameOverride;
  }
  // The effective user owns what the program writes; a login name of the terminal (getlogin) would
  // name somebody else under su or sudo.
  struct passwd pw;
  struct passwd* result = nullptr;
  std::vector<char> pwbuf(16384);
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
  // name points into pwbuf, which must live until the text is converted.
  if (getpwuid_r(geteuid(), &pw, pwbuf.data(), pwbuf.size(), &result) == 0 && result && result->pw_name &&
      result->pw_name[0]) {
    return Utf8ToCp1252(result->pw_name);
  }
  const char* user = std::getenv("USER");
  return user ? Utf8ToCp1252(user) : std::string();
}

std::string GetTempFileName(const std::string& Dir, const std::string& Prefix) {
  std::string dir = Dir.empty() ? GetTempPath() : Dir;
  if (dir.back() != '/') dir += '/';
  std::string pattern = dir + Prefix.substr(0, 3) + "XXXXXX.tmp";
  std::string path = Cp1252ToUtf8(pattern);
  // mkstemps overwrites the six X characters in place and needs a writable, NUL-terminated copy.
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  // The 4 is the length of ".tmp" and must change with that suffix. The call creates the file as
  // well as choosing its name, so after the close below the empty file keeps the name taken.
  int fd = mkstemps(buf.data(), 4);
  if (fd < 0) {
    SetLastError(ErrnoToWinError(errno));
    return std::string();
  }
  close(fd);
  return Utf8ToCp1252(buf.data());
}

std::string CreatePrivateTempFolder() {
  std::string path = Cp1252ToUtf8(GetTempPath()) + "InOutBoard-XXXXXX";
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  // mkdtemp wants the X characters at the very end of the name, which is why the slash is added
  // only afterwards.
  if (mkdtemp(buf.data()) == nullptr) {
    SetLastError(ErrnoToWinError(errno));
    return std::string();
  }
  return Utf8ToCp1252(buf.data()) + "/";
}

std::string UserHomeFolder() {
  const char* home = std::getenv("HOME");
  // Only an absolute HOME is accepted; an empty or relative one falls through to the user
  // database.
  if (home != nullptr && home[0] == '/') return Utf8ToCp1252(home);
  struct passwd pw;
  struct passwd* result = nullptr;
  std::vector<char> pwbuf(16384);
  if (getpwuid_r(geteuid(), &pw, pwbuf.data(), pwbuf.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] == '/')
    return Utf8ToCp1252(result->pw_dir);
  return std::string();
}

bool EnsurePrivateFolder(const std::string& Folder, bool Tighten, std::string& Why) {
  // Trailing slashes must go, because lstat on "name/" would follow a symbolic link and the link
  // test below would not see it. A lone "/" stays.
  std::string path = Cp1252ToUtf8(Folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  Why.clear();
  // Creating comes before looking: success proves that the folder is new, and only EEXIST leads on
  // to the checks of one already there.
  if (mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) {
    Why = "the folder " + Folder + " cannot be made: " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    Why = "the folder " + Folder + " cannot be read: " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    Why = Folder + " is not a folder" + std::string(S_ISLNK(st.st_mode) ? " but a symbolic link" : "");
    return false;
  }
  if (st.st_uid != geteuid()) {
    Why = "the folder " + Folder + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    return false;
  }
  // The mask 077 picks the rights of group and others: 0750 leaves 050 and counts as open, 0700
  // leaves 0 and passes. chmod is tried only with Tighten, and if it fails the folder is refused.
  if ((st.st_mode & 077) != 0 && !(Tighten && chmod(path.c_str(), 0700) == 0)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    Why = "the folder " + Folder + " is open to other users (mode " + mode + ")";
    return false;
  }
  return true;
}

std::string UserTempFolderName() { return GetTempPath() + "InOutBoard-" + std::to_string(geteuid()) + "/"; }

std::string UserTempFolder(std::string& Why) {
  const std::string folder = UserTempFolderName();
  // Tighten is false here, so a folder found open to others is refused, not repaired.
  return EnsurePrivateFolder(folder, false, Why) ? folder : std::string();
}

void GetSystemInfo(SYSTEM_INFO& Info) {
  const long page = sysconf(_SC_PAGESIZE);
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf answers -1 when it cannot tell; the fallbacks are 4096 bytes and one processor.
  Info.dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  // Windows reserves address space in 64 KiB steps; callers that round to it keep working.
  Info.dwAllocationGranularity = 65536;
  Info.dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
}

TMemoryStatus GlobalMemoryStatus() {
  TMemoryStatus ms;
  struct sysinfo si;
  if (sysinfo(&si) == 0) {
    // The kernel counts in units of mem_unit bytes; widening first keeps the product from
    // overflowing 32 bits.
    ms.TotalPhys = static_cast<UInt64>(si.totalram) * si.mem_unit;
    ms.AvailPhys = static_cast<UInt64>(si.freeram + si.bufferram) * si.mem_unit;
  }
  // MemAvailable counts reclaimable caches too, which is what "available" means to a program.
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned long long kb = 0;
      // sscanf returns 1 only for the wanted line. If no line matches, the sysinfo figure set
      // above stays.
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        ms.AvailPhys = static_cast<UInt64>(kb) * 1024u;
        break;
      }
    }
    std::fclose(f);
  }
  return ms;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

bool OSLocalTime(Int64 unixSeconds, TLocalTime& out) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return false;
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  out = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  return true;
}
