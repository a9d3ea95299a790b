// A folder reached as over a network share that can drop: a FUSE file system that mirrors the
// folder BACKING at MOUNTPOINT, passing every call through, and while the share is "down" fails
// every call with one errno, as an SMB or NFS mount does whose server or link is gone.
//
//   share_fuse BACKING MOUNTPOINT CONTROL
//
// CONTROL is a file outside the mount holding a number: 0 (or no file) the share is up, any other
// number the errno every call fails with (5 EIO, 116 ESTALE, 110 ETIMEDOUT, 107 ENOTCONN,
// 112 EHOSTDOWN). It is read at each call, so a test switches the share by writing the file
// (write a new file and rename it over the old one). Runs in the foreground until unmounted or
// sent SIGTERM. Data and attributes are not cached in the kernel (direct I/O, no attribute or name
// timeouts), so every read and stat while the share is down reaches this program and fails; byte-
// range locks stay the kernel's own, which is right for several programs on the one mount.
//
// Needs /dev/fuse and the right to mount (root); exits 2 with a message when it cannot mount.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

namespace {

std::string gBacking;
std::string gControl;

// The errno every call fails with now; 0 while the share is up.
int DownErrno() {
  const int Fd = ::open(gControl.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return 0;
  char Buf[32] = {};
  const ssize_t N = ::read(Fd, Buf, sizeof Buf - 1);
  ::close(Fd);
  if (N <= 0) return 0;
  return atoi(Buf);
}

std::string Real(const char* Path) { return gBacking + Path; }

int Fail() { return -errno; }

#define SHARE_UP()                     \
  do {                                 \
    const int Down = DownErrno();      \
    if (Down != 0) return -Down;       \
  } while (0)

void* Init(fuse_conn_info*, fuse_config* Cfg) {
  Cfg->use_ino = 1;
  Cfg->direct_io = 1;
  Cfg->kernel_cache = 0;
  Cfg->entry_timeout = 0;
  Cfg->attr_timeout = 0;
  Cfg->negative_timeout = 0;
  Cfg->hard_remove = 1;
  return nullptr;
}

int GetAttr(const char* Path, struct stat* St, fuse_file_info* Fi) {
  SHARE_UP();
  const int R = Fi ? ::fstat(static_cast<int>(Fi->fh), St) : ::lstat(Real(Path).c_str(), St);
  return R == 0 ? 0 : Fail();
}

int Access(const char* Path, int Mask) {
  SHARE_UP();
  return ::access(Real(Path).c_str(), Mask) == 0 ? 0 : Fail();
}

int ReadDir(const char* Path, void* Buf, fuse_fill_dir_t Filler, off_t, fuse_file_info*, fuse_readdir_flags) {
  SHARE_UP();
  DIR* D = ::opendir(Real(Path).c_str());
  if (!D) return Fail();
  while (dirent* E = ::readdir(D)) {
    struct stat St = {};
    St.st_ino = E->d_ino;
    St.st_mode = static_cast<mode_t>(E->d_type) << 12;
    if (Filler(Buf, E->d_name, &St, 0, static_cast<fuse_fill_dir_flags>(0))) break;
  }
  ::closedir(D);
  return 0;
}

int MkDir(const char* Path, mode_t Mode) {
  SHARE_UP();
  return ::mkdir(Real(Path).c_str(), Mode) == 0 ? 0 : Fail();
}

int Unlink(const char* Path) {
  SHARE_UP();
  return ::unlink(Real(Path).c_str()) == 0 ? 0 : Fail();
}

int RmDir(const char* Path) {
  SHARE_UP();
  return ::rmdir(Real(Path).c_str()) == 0 ? 0 : Fail();
}

int Rename(const char* From, const char* To, unsigned int Flags) {
  SHARE_UP();
  const long R = ::syscall(SYS_renameat2, AT_FDCWD, Real(From).c_str(), AT_FDCWD, Real(To).c_str(), Flags);
  return R == 0 ? 0 : Fail();
}

int Link(const char* From, const char* To) {
  SHARE_UP();
  return ::link(Real(From).c_str(), Real(To).c_str()) == 0 ? 0 : Fail();
}

int Chmod(const char* Path, mode_t Mode, fuse_file_info* Fi) {
  SHARE_UP();
  const int R = Fi ? ::fchmod(static_cast<int>(Fi->fh), Mode) : ::chmod(Real(Path).c_str(), Mode);
  return R == 0 ? 0 : Fail();
}

int Chown(const char* Path, uid_t Uid, gid_t Gid, fuse_file_info* Fi) {
  SHARE_UP();
  const int R = Fi ? ::fchown(static_cast<int>(Fi->fh), Uid, Gid) : ::lchown(Real(Path).c_str(), Uid, Gid);
  return R == 0 ? 0 : Fail();
}

int Truncate(const char* Path, off_t Size, fuse_file_info* Fi) {
  SHARE_UP();
  const int R = Fi ? ::ftruncate(static_cast<int>(Fi->fh), Size) : ::truncate(Real(Path).c_str(), Size);
  return R == 0 ? 0 : Fail();
}

int Utimens(const char* Path, const timespec Ts[2], fuse_file_info* Fi) {
  SHARE_UP();
  const int R = Fi ? ::futimens(static_cast<int>(Fi->fh), Ts)
                   : ::utimensat(AT_FDCWD, Real(Path).c_str(), Ts, AT_SYMLINK_NOFOLLOW);
  return R == 0 ? 0 : Fail();
}

int Create(const char* Path, mode_t Mode, fuse_file_info* Fi) {
  SHARE_UP();
  const int Fd = ::open(Real(Path).c_str(), Fi->flags, Mode);
  if (Fd < 0) return Fail();
  Fi->fh = static_cast<uint64_t>(Fd);
  Fi->direct_io = 1;
  return 0;
}

int Open(const char* Path, fuse_file_info* Fi) {
  SHARE_UP();
  const int Fd = ::open(Real(Path).c_str(), Fi->flags);
  if (Fd < 0) return Fail();
  Fi->fh = static_cast<uint64_t>(Fd);
  Fi->direct_io = 1;
  return 0;
}

int Read(const char*, char* Buf, size_t Size, off_t Offset, fuse_file_info* Fi) {
  SHARE_UP();
  const ssize_t N = ::pread(static_cast<int>(Fi->fh), Buf, Size, Offset);
  return N < 0 ? Fail() : static_cast<int>(N);
}

int Write(const char*, const char* Buf, size_t Size, off_t Offset, fuse_file_info* Fi) {
  SHARE_UP();
  const ssize_t N = ::pwrite(static_cast<int>(Fi->fh), Buf, Size, Offset);
  return N < 0 ? Fail() : static_cast<int>(N);
}

int StatFs(const char* Path, struct statvfs* St) {
  SHARE_UP();
  return ::statvfs(Real(Path).c_str(), St) == 0 ? 0 : Fail();
}

int Flush(const char*, fuse_file_info*) {
  SHARE_UP();
  return 0;
}

// The handle goes whatever the share does: the kernel does not retry a release.
int Release(const char*, fuse_file_info* Fi) {
  ::close(static_cast<int>(Fi->fh));
  return 0;
}

int FSync(const char*, int DataOnly, fuse_file_info* Fi) {
  SHARE_UP();
  const int Fd = static_cast<int>(Fi->fh);
  return (DataOnly ? ::fdatasync(Fd) : ::fsync(Fd)) == 0 ? 0 : Fail();
}

off_t LSeek(const char*, off_t Offset, int Whence, fuse_file_info* Fi) {
  SHARE_UP();
  const off_t R = ::lseek(static_cast<int>(Fi->fh), Offset, Whence);
  return R < 0 ? Fail() : R;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s BACKING MOUNTPOINT CONTROL\n", argv[0]);
    return 1;
  }
  char Resolved[PATH_MAX];
  if (!realpath(argv[1], Resolved)) {
    fprintf(stderr, "share_fuse: no folder %s\n", argv[1]);
    return 1;
  }
  gBacking = Resolved;
  gControl = argv[3];
  fuse_operations Ops = {};
  Ops.init = Init;
  Ops.getattr = GetAttr;
  Ops.access = Access;
  Ops.readdir = ReadDir;
  Ops.mkdir = MkDir;
  Ops.unlink = Unlink;
  Ops.rmdir = RmDir;
  Ops.rename = Rename;
  Ops.link = Link;
  Ops.chmod = Chmod;
  Ops.chown = Chown;
  Ops.truncate = Truncate;
  Ops.utimens = Utimens;
  Ops.create = Create;
  Ops.open = Open;
  Ops.read = Read;
  Ops.write = Write;
  Ops.statfs = StatFs;
  Ops.flush = Flush;
  Ops.release = Release;
  Ops.fsync = FSync;
  Ops.lseek = LSeek;
  // Foreground, one thread (the calls are few and none blocks), every user may use the mount.
  char Prog[] = "share_fuse", Fg[] = "-f", Single[] = "-s", O[] = "-o",
       Opts[] = "allow_other,default_permissions,fsname=share_fuse,subtype=share";
  char* Args[] = {Prog, Fg, Single, O, Opts, argv[2], nullptr};
  const int R = fuse_main(6, Args, &Ops, nullptr);
  return R == 0 ? 0 : 2;
}
