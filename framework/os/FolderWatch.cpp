#include "framework/os/FolderWatch.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "framework/os/CodePage.h"
#include "framework/os/System.h"

namespace {

// Events that change which file a name leads to. IN_IGNORED comes when a watch ends (folder
// deleted, file system unmounted); the folder's entry then goes and is watched anew when asked.
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

struct TFolder {
  int Wd = -1;  // -1: cannot be watched
  Int64 Generation = 0;
  // The folder the path led to when the watch was set up. A folder above it renamed and another
  // put in its place sends the watched folder no event, so every question compares the path's
  // folder with this one.
  dev_t Dev = 0;
  ino_t Ino = 0;
};

// The process's one inotify instance (the per-user limit of instances is small) and its watches.
// Every access holds Mutex; a forked child drops what it inherited and starts its own.
struct TWatchState {
  std::mutex Mutex;
  int Fd = -1;
  bool Failed = false;
  bool Enabled = true;
  Int64 Next = 0;
  std::map<std::string, TFolder> Folders;  // by the folder's path as asked (UTF-8, no trailing '/')
  std::vector<std::string> Ignored;        // extensions in lower case
};

TWatchState& State() {
  static auto* s = new TWatchState();
  return *s;
}

// After a fork the child shares the parent's instance: events either of them read would be lost
// to the other. The child closes its copy and sets up watches of its own when asked.
void LockBeforeFork() { State().Mutex.lock(); }
void UnlockInParent() { State().Mutex.unlock(); }
void ResetInChild() {
  TWatchState& s = State();
  if (s.Fd >= 0) close(s.Fd);
  s.Fd = -1;
  s.Failed = false;
  s.Folders.clear();
  s.Mutex.unlock();
}

bool IsIgnored(const TWatchState& S, const char* Name) {
  const char* dot = std::strrchr(Name, '.');
  if (dot == nullptr) return false;
  std::string ext(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return std::find(S.Ignored.begin(), S.Ignored.end(), ext) != S.Ignored.end();
}

// Ends the watch Wd and forgets every path that led to it, so that each is watched anew, under a
// new generation, when next asked.
void Forget(TWatchState& S, int Wd) {
  if (Wd >= 0) inotify_rm_watch(S.Fd, Wd);
  std::erase_if(S.Folders, [&](const auto& f) { return f.second.Wd == Wd; });
}

void Bump(TWatchState& S, int Wd) {
  for (auto& [path, f] : S.Folders)
    if (f.Wd == Wd) f.Generation = ++S.Next;
}

// Reads every queued event without waiting.
void Drain(TWatchState& S) {
  alignas(inotify_event) char buf[8192];
  for (;;) {
    const ssize_t n = read(S.Fd, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += ssize_t(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        for (auto& [path, f] : S.Folders) f.Generation = ++S.Next;
      } else if (e->mask & kSelfEvents) {
        // The path no longer leads to the watched folder: forget the entry, so that the next
        // question about the path watches what it leads to then, under a new generation.
        if (e->mask & IN_MOVE_SELF) inotify_rm_watch(S.Fd, e->wd);
        std::erase_if(S.Folders, [&](const auto& f) { return f.second.Wd == e->wd; });
      } else if ((e->mask & kNameEvents) && !(e->len > 0 && IsIgnored(S, e->name))) {
        Bump(S, e->wd);
      }
    }
  }
}

std::string FolderKey(const std::string& Folder) {
  std::string p = Cp1252ToUtf8(Folder);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty()) p = ".";
  if (p[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return std::string();
    p = std::string(cwd) + "/" + p;
  }
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

Int64 FolderChangeGeneration(const std::string& Folder) {
  TWatchState& s = State();
  const std::string key = FolderKey(Folder);
  std::lock_guard<std::mutex> lock(s.Mutex);
  if (!s.Enabled || s.Failed || key.empty()) return -1;
  if (s.Fd < 0) {
    static std::once_flag atfork;
    std::call_once(atfork, [] { pthread_atfork(LockBeforeFork, UnlockInParent, ResetInChild); });
    s.Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s.Fd < 0) {
      s.Failed = true;
      return -1;
    }
  }
  Drain(s);
  auto it = s.Folders.find(key);
  struct stat st {};
  if (stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (it != s.Folders.end()) Forget(s, it->second.Wd);
    return -1;
  }
  if (it != s.Folders.end() && it->second.Wd >= 0 && (it->second.Dev != st.st_dev || it->second.Ino != st.st_ino)) {
    Forget(s, it->second.Wd);
    it = s.Folders.end();
  }
  if (it == s.Folders.end()) {
    TFolder f;
    f.Dev = st.st_dev;
    f.Ino = st.st_ino;
    if (!IsNetworkPath(Utf8ToCp1252(key))) {
      f.Wd = inotify_add_watch(s.Fd, key.c_str(), kNameEvents | kSelfEvents | IN_ONLYDIR);
      // A folder not there (yet) is asked again next time; other refusals (out of watches) stay.
      if (f.Wd < 0 && (errno == ENOENT || errno == ENOTDIR)) return -1;
    }
    f.Generation = ++s.Next;
    it = s.Folders.emplace(key, f).first;
  }
  return it->second.Wd < 0 ? -1 : it->second.Generation;
}

void IgnoreFolderChangesTo(const std::string& Extension) {
  TWatchState& s = State();
  std::string ext = Extension;
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  std::lock_guard<std::mutex> lock(s.Mutex);
  if (std::find(s.Ignored.begin(), s.Ignored.end(), ext) == s.Ignored.end()) s.Ignored.push_back(ext);
}

void SetFolderWatchEnabled(bool Enabled) {
  TWatchState& s = State();
  std::lock_guard<std::mutex> lock(s.Mutex);
  s.Enabled = Enabled;
}
