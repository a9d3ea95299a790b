#include "framework/os/FolderWatch.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "framework/os/CodePage.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"

namespace {

// Events that change which file a name leads to. IN_IGNORED comes when a watch ends (folder
// deleted, file system unmounted); the folder's entry then goes and is watched anew when asked.
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

struct TFolder {
  int Wd = -1;  // -1: cannot be watched
  // On a network folder: no watch tells of its changes, and none ever will while the path leads to
  // the same file server, so a question about it is answered "not watched" without a look.
  bool Remote = false;
  Int64 Generation = 0;
  // The folder the path led to when the watch was set up. A folder above it renamed and another
  // put in its place sends the watched folder no event, so every question compares the path's
  // folder with this one.
  dev_t Dev = 0;
  ino_t Ino = 0;
  // The watches of the folders above it (the root aside), which report their own moves: while
  // none was moved, the path still leads to the watched folder and no question needs to look at
  // the path. Without them (a path through a symbolic link, or one not written plainly), every
  // question compares the path's folder with the watched one.
  std::vector<int> Ancestors;
  bool LookAtPath = true;
  // Names whose presence the watch follows (UTF-8 leaf as on disk): 1 a file is there, 0 nothing
  // is, -1 something else is (a folder). Set by one look when first asked, then by every event.
  std::map<std::string, int> Names;
};

// A file whose writes are followed: one watch of its own per file (inode), shared by every handle
// of the process that has it open.
struct TWatchedFile {
  dev_t Dev = 0;
  ino_t Ino = 0;
  Int64 Generation = 0;
  int Handles = 0;
};

// A file's own watch reports the writes made through any name or handle: a watch of the folder
// would miss those made through a link in another folder.
constexpr uint32_t kFileEvents = IN_MODIFY;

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
  std::map<int, TWatchedFile> Files;       // by watch descriptor
  std::map<int, int> FileHandles;          // the watch descriptor of each followed handle
};

// Whether any handle's writes are followed (FileClose asks at every close; read without Mutex).
std::atomic<bool> gFilesFollowed{false};

TWatchState& WatchState() {
  static auto* s = new TWatchState();
  return *s;
}

// After a fork the child shares the parent's instance: events either of them read would be lost
// to the other. The child closes its copy and sets up watches of its own when asked.
void LockBeforeFork() { WatchState().Mutex.lock(); }
void UnlockInParent() { WatchState().Mutex.unlock(); }
void ResetInChild() {
  TWatchState& s = WatchState();
  if (s.Fd >= 0) close(s.Fd);
  s.Fd = -1;
  s.Failed = false;
  s.Folders.clear();
  s.Files.clear();
  s.FileHandles.clear();
  s.Mutex.unlock();
}

bool IsIgnored(const TWatchState& S, const char* Name) {
  const char* dot = std::strrchr(Name, '.');
  if (dot == nullptr) return false;
  std::string ext(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return std::find(S.Ignored.begin(), S.Ignored.end(), ext) != S.Ignored.end();
}

bool DependsOn(const TFolder& F, int Wd) {
  return F.Wd == Wd || std::find(F.Ancestors.begin(), F.Ancestors.end(), Wd) != F.Ancestors.end();
}

// Forgets every path that led through the watch Wd (as its folder or a folder above it), so that
// each is watched anew, under a new generation, when next asked, and ends the watches no path
// needs any more (one watch serves every path that reaches its folder).
void Forget(TWatchState& S, int Wd) {
  if (Wd < 0) return;
  std::vector<int> ended{Wd};
  std::erase_if(S.Folders, [&](const auto& f) {
    if (!DependsOn(f.second, Wd)) return false;
    ended.push_back(f.second.Wd);
    ended.insert(ended.end(), f.second.Ancestors.begin(), f.second.Ancestors.end());
    return true;
  });
  std::sort(ended.begin(), ended.end());
  ended.erase(std::unique(ended.begin(), ended.end()), ended.end());
  for (int wd : ended) {
    const bool used = std::any_of(S.Folders.begin(), S.Folders.end(), [&](const auto& f) { return DependsOn(f.second, wd); });
    if (wd >= 0 && !used) inotify_rm_watch(S.Fd, wd);
  }
}

void Bump(TWatchState& S, int Wd) {
  for (auto& [path, f] : S.Folders)
    if (f.Wd == Wd) f.Generation = ++S.Next;
}

// Follows a followed name through an event that makes, deletes or moves it. The events come in
// the order the changes were made, so the last one read tells what is there now, whether or not
// the look that started following the name came before it.
void FollowName(TWatchState& S, const inotify_event& E) {
  const bool there = (E.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
  if (!there && (E.mask & (IN_DELETE | IN_MOVED_FROM)) == 0) return;
  for (auto& [path, f] : S.Folders) {
    if (f.Wd != E.wd) continue;
    auto it = f.Names.find(E.name);
    if (it != f.Names.end()) it->second = !there ? 0 : (E.mask & IN_ISDIR) ? -1 : 1;
  }
}

// Reads every queued event without waiting. A read returns every queued event that fits: one
// that left room for the longest event found the queue empty, so no further read is needed.
void Drain(TWatchState& S) {
  constexpr ssize_t kLongestEvent = ssize_t(sizeof(inotify_event) + NAME_MAX + 1);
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
        for (auto& [path, f] : S.Folders) {
          f.Generation = ++S.Next;
          f.Names.clear();
        }
        for (auto& [wd, f] : S.Files) f.Generation = ++S.Next;
      } else if (auto file = S.Files.find(e->wd); file != S.Files.end()) {
        // A followed file: written, or its watch ended (the handles that follow it start a new one,
        // under a new generation, when next asked).
        if (e->mask & IN_IGNORED)
          S.Files.erase(file);
        else if (e->mask & kFileEvents)
          file->second.Generation = ++S.Next;
      } else if ((e->mask & IN_IGNORED) && !std::any_of(S.Folders.begin(), S.Folders.end(), [&](const auto& f) {
                   return DependsOn(f.second, e->wd);
                 })) {
        // The end of a file's watch removed when its last handle closed.
      } else if (e->mask & kSelfEvents) {
        // The path no longer leads to the watched folder (it or a folder above it moved or went):
        // forget the entry, so that the next question about the path watches what it leads to
        // then, under a new generation.
        Forget(S, e->wd);
      } else if (e->mask & kNameEvents) {
        if (e->len > 0) FollowName(S, *e);
        if (!(e->len > 0 && IsIgnored(S, e->name))) Bump(S, e->wd);
      }
    }
    if (n + kLongestEvent <= ssize_t(sizeof buf)) return;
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

// Watches the folders above Key for their own moves. A path with a symbolic link or written
// otherwise than plainly keeps its look at every question (a link changed sends no event to the
// folders watched here), and so does a path that no longer leads to F's folder once the watches
// are in place: a move before them sent no event.
void WatchAncestors(TWatchState& s, const std::string& key, TFolder& F) {
  char real[PATH_MAX];
  if (realpath(key.c_str(), real) == nullptr || key != real) return;
  for (std::size_t cut = key.find('/', 1); cut != std::string::npos; cut = key.find('/', cut + 1)) {
    const int wd = inotify_add_watch(s.Fd, key.substr(0, cut).c_str(),
                                     IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD);
    if (wd < 0) return;
    F.Ancestors.push_back(wd);
  }
  struct stat st {};
  NoteFileCall(TFileCall::Stat);
  NoteFileCall(TFileCall::Stat);
  F.LookAtPath = stat(key.c_str(), &st) != 0 || st.st_dev != F.Dev || st.st_ino != F.Ino;
}

// The watched entry of the folder Key after every queued event was read and the path was found
// to lead to the watched folder still; nullptr when the folder cannot be watched. Holds S.Mutex.
TFolder* LookAtFolder(TWatchState& s, const std::string& key) {
  if (!s.Enabled || s.Failed || key.empty()) return nullptr;
  if (s.Fd < 0) {
    static std::once_flag atfork;
    std::call_once(atfork, [] { pthread_atfork(LockBeforeFork, UnlockInParent, ResetInChild); });
    s.Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s.Fd < 0) {
      s.Failed = true;
      return nullptr;
    }
  }
  Drain(s);
  auto it = s.Folders.find(key);
  if (it != s.Folders.end() && it->second.Wd >= 0 && !it->second.LookAtPath) return &it->second;
  if (it != s.Folders.end() && it->second.Remote) return nullptr;
  struct stat st {};
  NoteFileCall(TFileCall::Stat);
  NoteFileCall(TFileCall::Stat);
  if (stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (it != s.Folders.end()) Forget(s, it->second.Wd);
    return nullptr;
  }
  if (it != s.Folders.end() && it->second.Wd >= 0 && (it->second.Dev != st.st_dev || it->second.Ino != st.st_ino)) {
    Forget(s, it->second.Wd);
    it = s.Folders.end();
  }
  if (it == s.Folders.end()) {
    TFolder f;
    f.Dev = st.st_dev;
    f.Ino = st.st_ino;
    f.Remote = IsNetworkPath(Utf8ToCp1252(key));
    if (!f.Remote) {
      f.Wd = inotify_add_watch(s.Fd, key.c_str(), kNameEvents | kSelfEvents | IN_ONLYDIR | IN_MASK_ADD);
      // A folder not there (yet) is asked again next time; other refusals (out of watches) stay.
      if (f.Wd < 0 && (errno == ENOENT || errno == ENOTDIR)) return nullptr;
      if (f.Wd >= 0) WatchAncestors(s, key, f);
    }
    f.Generation = ++s.Next;
    it = s.Folders.emplace(key, f).first;
  }
  return it->second.Wd < 0 ? nullptr : &it->second;
}

// The watched folder a question about key is answered from: without Look, the folder as the last
// look left it when it is watched; else (or when it is not watched yet) looked at now. Holds
// s.Mutex.
TFolder* FolderToAsk(TWatchState& s, const std::string& key, bool Look) {
  if (!Look && s.Enabled && !s.Failed) {
    auto it = s.Folders.find(key);
    if (it != s.Folders.end() && it->second.Wd >= 0) return &it->second;
  }
  return LookAtFolder(s, key);
}

}  // namespace

Int64 FolderChangeGeneration(const std::string& Folder) {
  TWatchState& s = WatchState();
  const std::string key = FolderKey(Folder);
  std::lock_guard<std::mutex> lock(s.Mutex);
  const TFolder* f = LookAtFolder(s, key);
  return f == nullptr ? -1 : f->Generation;
}

int WatchedFileState(const std::string& Folder, const std::string& Leaf, bool Look) {
  TWatchState& s = WatchState();
  const std::string key = FolderKey(Folder);
  const std::string leaf = Cp1252ToUtf8(Leaf);
  if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find('/') != std::string::npos) return -1;
  std::lock_guard<std::mutex> lock(s.Mutex);
  TFolder* f = FolderToAsk(s, key, Look);
  if (f == nullptr) return -1;
  auto it = f->Names.find(leaf);
  if (it == f->Names.end()) {
    // Followed from now on: every later event of the name is applied to what this look finds.
    struct stat st {};
    const std::string path = key + "/" + leaf;
    int state = -1;
    NoteFileCall(TFileCall::Stat);
    NoteFileCall(TFileCall::Stat);
    if (stat(path.c_str(), &st) == 0)
      state = S_ISDIR(st.st_mode) ? -1 : 1;
    else if (errno == ENOENT)
      state = 0;
    else
      return -1;
    it = f->Names.emplace(leaf, state).first;
  }
  return it->second;
}

namespace {

// Stops following Handle; the file's watch ends with its last handle. Holds S.Mutex.
void UnfollowHandle(TWatchState& S, int Handle) {
  auto h = S.FileHandles.find(Handle);
  if (h == S.FileHandles.end()) return;
  auto file = S.Files.find(h->second);
  if (file != S.Files.end() && --file->second.Handles <= 0) {
    inotify_rm_watch(S.Fd, file->first);
    S.Files.erase(file);
  }
  S.FileHandles.erase(h);
}

}  // namespace

Int64 FileWriteGeneration(const std::string& Folder, int Handle, bool Look) {
  TWatchState& s = WatchState();
  const std::string key = FolderKey(Folder);
  UInt64 dev = 0, ino = 0;
  if (Handle < 0 || !NotedFileIdentity(Handle, dev, ino)) return -1;
  std::lock_guard<std::mutex> lock(s.Mutex);
  TFolder* f = FolderToAsk(s, key, Look);
  if (f == nullptr) return -1;
  auto h = s.FileHandles.find(Handle);
  if (h != s.FileHandles.end()) {
    auto file = s.Files.find(h->second);
    if (file != s.Files.end() && UInt64(file->second.Dev) == dev && UInt64(file->second.Ino) == ino)
      return file->second.Generation;
    // The watch ended, or the number now stands for another file (closed past this layer).
    if (file == s.Files.end())
      s.FileHandles.erase(h);
    else
      UnfollowHandle(s, Handle);
  }
  // The descriptor's own link reaches the very file it has open, whatever became of its name.
  const std::string self = "/proc/self/fd/" + std::to_string(Handle);
  const int wd = inotify_add_watch(s.Fd, self.c_str(), kFileEvents);
  if (wd < 0) return -1;
  TWatchedFile& file = s.Files[wd];
  if (file.Handles == 0 || UInt64(file.Dev) != dev || UInt64(file.Ino) != ino) {
    // A watch begun now: no write before it is known, so its number is a new one. Handles still
    // counted for a file that had the number before are followed anew when next asked.
    std::erase_if(s.FileHandles, [&](const auto& Entry) { return Entry.second == wd; });
    file = TWatchedFile{};
    file.Dev = dev_t(dev);
    file.Ino = ino_t(ino);
    file.Generation = ++s.Next;
  }
  ++file.Handles;
  s.FileHandles[Handle] = wd;
  gFilesFollowed.store(true, std::memory_order_relaxed);
  return file.Generation;
}

void ForgetFileWrites(int Handle) {
  if (!gFilesFollowed.load(std::memory_order_relaxed)) return;
  TWatchState& s = WatchState();
  std::lock_guard<std::mutex> lock(s.Mutex);
  UnfollowHandle(s, Handle);
}

void IgnoreFolderChangesTo(const std::string& Extension) {
  TWatchState& s = WatchState();
  std::string ext = Extension;
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  std::lock_guard<std::mutex> lock(s.Mutex);
  if (std::find(s.Ignored.begin(), s.Ignored.end(), ext) == s.Ignored.end()) s.Ignored.push_back(ext);
}

void SetFolderWatchEnabled(bool Enabled) {
  TWatchState& s = WatchState();
  std::lock_guard<std::mutex> lock(s.Mutex);
  s.Enabled = Enabled;
}
