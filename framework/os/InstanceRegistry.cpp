/*
 * Publishes this process's windows as locked files in a per-user folder, finds those of running
 * processes, and carries short requests between processes over Unix sockets. Register and
 * ListInstances meet only through the files: Serialize writes what Parse reads back, and the lock
 * on the first byte, not the process id, decides whether an entry is live. An endpoint must be
 * open before its path can go into an entry; another process takes that path from FindInstance,
 * hands it to SendInstanceRequest, and ReadRequest receives the bytes. The namespace, the random
 * generator and the last printed message each have a mutex, while registration and endpoint
 * objects have none.
 */
#include "framework/os/InstanceRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include "framework/os/System.h"

namespace {

constexpr char kMagic[] = "INOUTWIN1\n";
constexpr size_t kMaxEntryBytes = 64 * 1024;
// Both ends apply this limit: the sender refuses a longer request before connecting, and the
// reader drops one that grows past it.
constexpr size_t kMaxRequestBytes = 4096;
// A ".tmp-" file older than this whose maker is gone is left-over from a crash.
constexpr time_t kStaleTempSeconds = 60;

std::mutex gMutex;
std::string gNamespace;

std::string NamespaceName() {
  std::lock_guard<std::mutex> l(gMutex);
  return gNamespace.empty() ? std::string("InOutBoard") : gNamespace;
}

// The registry's folder is the user's own (see EnsurePrivateFolder): one that another user made
// first, or that others may write, is not used, so that nothing they put there can pass for a
// copy of the program already running or stop one from registering. The program then runs without
// the look for another copy, and says so once on its standard error.
bool EnsureFolder(const std::string& folder) {
  std::string why;
  if (EnsurePrivateFolder(folder, false, why)) return true;
  static std::mutex toldMutex;
  static std::string told;
  std::lock_guard<std::mutex> l(toldMutex);
  // Only the last folder reported is remembered, so repeated lookups stay quiet, but a change of
  // namespace that leads to another unusable folder is reported again.
  if (told != folder) {
    told = folder;
    std::fprintf(stderr, "%s: the look for a copy of the program already running is off\n", why.c_str());
  }
  return false;
}

// The generator is shared by all threads, hence the lock. Uniqueness is not promised here: callers
// create, rename or bind in ways that refuse an existing name.
std::string RandomName(size_t length) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mutex m;
  static std::mt19937_64 gen{std::random_device{}() ^ static_cast<unsigned long long>(getpid())};
  std::lock_guard<std::mutex> l(m);
  std::string s;
  for (size_t i = 0; i < length; ++i) s += kChars[gen() % (sizeof kChars - 1)];
  return s;
}

// An open-file-description write lock on the first byte (no waiting).
bool LockFirstByte(int fd) {
  // The zeroed struct matters: open-file-description locks require l_pid to be 0 and fail with
  // EINVAL otherwise.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when some open file description (of any process) holds a lock on the first byte.
bool FirstByteHeld(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: treat as live
  // The call overwrites fl with a conflicting lock if there is one, and otherwise only sets l_type
  // to F_UNLCK.
  return fl.l_type != F_UNLCK;
}

// The length in front lets a value hold colons and newlines without escaping: "Board" becomes
// "5:Board\n", and an empty value "0:\n".
void AppendField(std::string& out, const std::string& v) {
  out += std::to_string(v.size());
  out += ':';
  out += v;
  out += '\n';
}

// Reads one field at pos and moves pos past it; on failure pos and v stay as they were. For
// "5:Board\n" at 0 the colon is at 1, n is 5, the newline must be at 7, and pos becomes 8.
bool ReadField(const std::string& in, size_t& pos, std::string& v) {
  size_t colon = in.find(':', pos);
  // At least one and at most six digits are taken, so n stays below 1000000 and cannot overflow.
  if (colon == std::string::npos || colon == pos || colon - pos > 6) return false;
  size_t n = 0;
  for (size_t i = pos; i < colon; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    n = n * 10 + static_cast<size_t>(in[i] - '0');
  }
  if (n > in.size() || colon + 1 + n >= in.size() || in[colon + 1 + n] != '\n') return false;
  v = in.substr(colon + 1, n);
  pos = colon + 2 + n;
  return true;
}

std::string Serialize(const TInstanceEntry& e) {
  std::string out = kMagic;
  AppendField(out, e.ClassName);
  AppendField(out, e.Caption);
  AppendField(out, std::to_string(e.ProcessId));
  AppendField(out, e.Endpoint);
  return out;
}

// On failure e may already hold some of the fields, so callers must use it only when the result is
// true.
bool Parse(const std::string& in, TInstanceEntry& e) {
  if (in.compare(0, sizeof kMagic - 1, kMagic) != 0) return false;
  size_t pos = sizeof kMagic - 1;
  std::string pid;
  if (!ReadField(in, pos, e.ClassName) || !ReadField(in, pos, e.Caption) || !ReadField(in, pos, pid) ||
      !ReadField(in, pos, e.Endpoint))
    return false;
  if (pid.empty() || pid.size() > 10) return false;
  unsigned long long p = 0;
  for (char c : pid) {
    if (c < '0' || c > '9') return false;
    p = p * 10 + static_cast<unsigned>(c - '0');
  }
  // Ten digits can exceed 32 bits: 4294967295 passes, 4294967296 is refused instead of being cut
  // to 0 by the cast.
  if (p > 0xFFFFFFFFull) return false;
  e.ProcessId = static_cast<DWORD>(p);
  // Bytes after the fourth field make the entry invalid.
  return pos == in.size();
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, std::string& data, size_t limit) {
  data.clear();
  char buf[4096];
  // Data of exactly limit bytes still gets one more read, which must report the end of the file; a
  // single byte more ends the loop and fails.
  while (data.size() <= limit) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    data.append(buf, static_cast<size_t>(n));
  }
  return false;  // longer than any entry this layer writes
}

// Only ASCII letters are folded; bytes above 127, such as accented Windows-1252 letters, must
// match exactly.
bool IsEqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Removes path when it still names the file open as fd (a name is never reused, but be exact).
void RemoveIfSame(const std::string& path, int fd) {
  struct stat a {}, b {};
  if (fstat(fd, &a) != 0 || stat(path.c_str(), &b) != 0) return;
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) unlink(path.c_str());
}

bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

// Affects later calls only: an entry or socket already made keeps its stored path and is still
// removed from the old folder.
void SetInstanceNamespace(const std::string& Name) {
  std::lock_guard<std::mutex> l(gMutex);
  gNamespace = Name;
}

std::string InstanceRegistryFolder() {
  std::string ns = NamespaceName();
  bool found = false;
  std::string runtime = GetEnvironmentVariable("XDG_RUNTIME_DIR", &found);
  // A relative value is ignored. "/run/user/1000" gives "/run/user/1000/InOutBoard/" by default;
  // the fallback puts the user id in the name because a temporary folder may be shared by several
  // users.
  if (found && !runtime.empty() && runtime[0] == '/') {
    if (runtime.back() != '/') runtime += '/';
    return runtime + ns + "/";
  }
  return GetTempPath() + ns + "-" + std::to_string(geteuid()) + "/";
}

std::vector<TInstanceEntry> ListInstances() {
  std::vector<TInstanceEntry> out;
  std::string folder = InstanceRegistryFolder();
  if (!EnsureFolder(folder)) return out;
  DIR* d = opendir(folder.c_str());
  if (!d) return out;
  // The names are collected before any file is touched, so the removals below do not disturb the
  // directory scan.
  std::vector<std::string> names;
  while (dirent* de = readdir(d)) names.emplace_back(de->d_name);
  closedir(d);
  time_t now = time(nullptr);
  for (const std::string& name : names) {
    std::string path = folder + name;
    bool isTemp = name.compare(0, 5, ".tmp-") == 0;
    if (!isTemp && !EndsWith(name, ".win")) continue;
    // This open makes a new file description, which conflicts with the owner's lock even inside
    // the same process. So this process's own windows are listed too, and closing fd does not
    // release their locks.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat st {};
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular) {
      close(fd);
      continue;
    }
    bool live = FirstByteHeld(fd);
    // A maker needs a moment between creating the file and locking it, so an unlocked temporary
    // file is removed only once it is old enough.
    if (isTemp) {
      // A temporary file is locked at once by its maker; an old unlocked one is a crash's left-over.
      if (!live && now - st.st_mtime > kStaleTempSeconds) RemoveIfSame(path, fd);
      close(fd);
      continue;
    }
    std::string data;
    TInstanceEntry e;
    bool parsed = ReadAll(fd, data, kMaxEntryBytes) && Parse(data, e);
    // An unlocked entry is removed even when it cannot be parsed; a locked one that cannot be
    // parsed is left alone and not listed.
    if (!live) {
      // Its owner is gone: drop the entry and the socket it named (only inside this folder).
      if (parsed && e.Endpoint.compare(0, folder.size(), folder) == 0 &&
          e.Endpoint.find('/', folder.size()) == std::string::npos)
        unlink(e.Endpoint.c_str());
      RemoveIfSame(path, fd);
    } else if (parsed) {
      out.push_back(std::move(e));
    }
    close(fd);
  }
  return out;
}

// Each call scans the whole folder, with the clean-up that brings. Found is changed only when the
// result is true.
bool FindInstance(const std::string& ClassName, const std::string& Caption, TInstanceEntry& Found) {
  for (TInstanceEntry& e : ListInstances()) {
    if (!ClassName.empty() && !IsEqualNoCase(e.ClassName, ClassName)) continue;
    if (!Caption.empty() && e.Caption != Caption) continue;
    Found = std::move(e);
    return true;
  }
  return false;
}

// ---- TInstanceRegistration ------------------------------------------------------------------------------
struct TInstanceRegistration::Impl {
  // Holding this descriptor open is what keeps the entry live, since closing it releases the lock;
  // -1 means not registered.
  int Fd = -1;
  std::string Path;
};

TInstanceRegistration::TInstanceRegistration() : FImpl(std::make_unique<Impl>()) {}
TInstanceRegistration::~TInstanceRegistration() { Unregister(); }

bool TInstanceRegistration::Registered() const { return FImpl->Fd >= 0; }

bool TInstanceRegistration::Register(const TInstanceEntry& Entry) {
  std::string folder = InstanceRegistryFolder();
  if (!EnsureFolder(folder)) return false;
  std::string data = Serialize(Entry);
  std::string tmp = folder + ".tmp-" + RandomName(12);
  // O_EXCL refuses an existing name, and O_CLOEXEC keeps a started program from inheriting the
  // description and holding the lock after this process has ended.
  int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (!LockFirstByte(fd) || !WriteAll(fd, data)) {
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  std::string path;
  // Only a name already taken leads to another try; other errors end the loop with path empty. The
  // lock belongs to the open file, not its name, so it survives the rename.
  for (int attempt = 0; attempt < 20 && path.empty(); ++attempt) {
    std::string candidate = folder + RandomName(12) + ".win";
    if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      path = candidate;
    } else if (errno == EINVAL || errno == ENOSYS) {
      // The file system cannot refuse a replacement: a hard link refuses an existing name instead.
      if (link(tmp.c_str(), candidate.c_str()) == 0) {
        // Both names lead to the same file at this point; dropping the temporary one leaves the
        // file and its lock in place.
        unlink(tmp.c_str());
        path = candidate;
      } else if (errno != EEXIST) {
        break;
      }
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (path.empty()) {
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  // The new entry is visible and held; only now does the old one go.
  Unregister();
  FImpl->Fd = fd;
  FImpl->Path = path;
  return true;
}

void TInstanceRegistration::Unregister() {
  if (FImpl->Fd < 0) return;
  // Must come before the close, because the open descriptor is compared with whatever the path
  // names now.
  RemoveIfSame(FImpl->Path, FImpl->Fd);
  close(FImpl->Fd);
  FImpl->Fd = -1;
  FImpl->Path.clear();
}

// ---- Endpoints ------------------------------------------------------------------------------------------
TInstanceEndpoint::TInstanceEndpoint() = default;
TInstanceEndpoint::~TInstanceEndpoint() { Close(); }

bool TInstanceEndpoint::Open() {
  if (FFd >= 0) return true;
  std::string folder = InstanceRegistryFolder();
  if (!EnsureFolder(folder)) return false;
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string path = folder + RandomName(12) + ".sock";
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // One byte is kept for the terminating zero that the copy below includes.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, so that ReadRequest returns false at once when no connection is waiting.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      // Saved because close may overwrite errno.
      int err = errno;
      close(fd);
      if (err == EADDRINUSE) continue;
      return false;
    }
    if (listen(fd, 8) != 0) {
      close(fd);
      unlink(path.c_str());
      return false;
    }
    FFd = fd;
    FPath = path;
    return true;
  }
  return false;
}

void TInstanceEndpoint::Close() {
  if (FFd < 0) return;
  close(FFd);
  // Closing a bound Unix socket leaves its name in the folder, so it is removed separately.
  unlink(FPath.c_str());
  FFd = -1;
  FPath.clear();
}

bool TInstanceEndpoint::ReadRequest(std::string& Request) {
  Request.clear();
  if (FFd < 0) return false;
  int c = accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return false;
  bool ok = false;
  char buf[512];
  while (true) {
    struct pollfd p {c, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    ssize_t n = read(c, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    // The sender's close marks the end of a request; there is no length or terminator. An empty
    // request is therefore valid and gives true.
    if (n == 0) {
      ok = true;
      break;
    }
    // Eight full reads of 512 bytes make 4096 and are accepted; one further byte ends the reading
    // and discards everything.
    if (Request.size() + static_cast<size_t>(n) > kMaxRequestBytes) break;
    Request.append(buf, static_cast<size_t>(n));
  }
  close(c);
  if (!ok) Request.clear();
  return ok;
}

// True means that the connection was made and the bytes were handed to the system, not that the
// other process has read them. Closing the socket tells the reader that the request is complete.
bool SendInstanceRequest(const std::string& Endpoint, const std::string& Request) {
  if (Request.size() > kMaxRequestBytes) return false;
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  if (Endpoint.empty() || Endpoint.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, Endpoint.c_str(), Endpoint.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  // send with MSG_NOSIGNAL: a peer that closes early must not raise SIGPIPE here.
  for (size_t done = 0; ok && done < Request.size();) {
    ssize_t n = send(fd, Request.data() + done, Request.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}
