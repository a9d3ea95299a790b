// A counting SQLite VFS: "counting" wraps the default (unix) VFS and counts, while counting is on,
// every system call SQLite makes on its files, by kind, as the engine's file layer counts its own
// (framework/os/Files.h, TFileCall). The unix VFS lets its system calls be replaced, so the calls
// are counted where they are made (a lock request is one to three fcntl calls, each counted);
// fsync is not among the replaceable ones, so every sync the wrapper passes on counts as one call,
// plus one for each folder it opened to sync as well.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdarg>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "framework/os/Files.h"

namespace benchsupport {

// Counting happens in two layers. Register puts the counting functions into the unix VFS's own
// table of system calls, so a connection on the default VFS runs through them too. The syncs are
// counted in XSync, which only files opened through the wrapper reach. Everything shares the one
// TState of S(): the counters, the switch, and the earlier function pointers that each counting
// function hands its call on to. Call Register before opening a database with this VFS, then
// Count(true), the work, Count(false) and Counted.
class TCountingVfs {
 public:
  static constexpr const char* Name = "counting";

  // Registers the VFS once (not as the default).
  static void Register() {
    // A second pass would read the counting functions back as the old ones, and each would then
    // call itself without end.
    static bool Done = false;
    if (Done) return;
    Done = true;
    sqlite3_vfs* Unix = sqlite3_vfs_find(nullptr);
    S().Real = Unix;
    // Only the calls named in this list are counted; one that is not replaced here runs as before
    // and leaves no trace in the counters.
    Replace(Unix, "open", reinterpret_cast<sqlite3_syscall_ptr>(&Open), S().Open);
    Replace(Unix, "close", reinterpret_cast<sqlite3_syscall_ptr>(&Close), S().Close);
    Replace(Unix, "access", reinterpret_cast<sqlite3_syscall_ptr>(&Access), S().Access);
    Replace(Unix, "stat", reinterpret_cast<sqlite3_syscall_ptr>(&Stat), S().Stat);
    Replace(Unix, "lstat", reinterpret_cast<sqlite3_syscall_ptr>(&Lstat), S().Lstat);
    Replace(Unix, "fstat", reinterpret_cast<sqlite3_syscall_ptr>(&Fstat), S().Fstat);
    Replace(Unix, "ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(&Ftruncate), S().Ftruncate);
    Replace(Unix, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&Fcntl), S().Fcntl);
    Replace(Unix, "read", reinterpret_cast<sqlite3_syscall_ptr>(&Read), S().Read);
    Replace(Unix, "pread", reinterpret_cast<sqlite3_syscall_ptr>(&Pread), S().Pread);
    // One function stands in for both pread and pread64, but the two old pointers are kept apart
    // so that Pread can tell which of them the library has.
    Replace(Unix, "pread64", reinterpret_cast<sqlite3_syscall_ptr>(&Pread), S().Pread64);
    Replace(Unix, "write", reinterpret_cast<sqlite3_syscall_ptr>(&Write), S().Write);
    Replace(Unix, "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&Pwrite), S().Pwrite);
    Replace(Unix, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&Pwrite), S().Pwrite64);
    Replace(Unix, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(&Unlink), S().Unlink);
    Replace(Unix, "openDirectory", reinterpret_cast<sqlite3_syscall_ptr>(&OpenDirectory), S().OpenDirectory);
    Replace(Unix, "fchmod", reinterpret_cast<sqlite3_syscall_ptr>(&Fchmod), S().Fchmod);
    Replace(Unix, "fallocate", reinterpret_cast<sqlite3_syscall_ptr>(&Fallocate), S().Fallocate);
    // The wrapper: the unix VFS with its file methods wrapped for the syncs.
    static sqlite3_vfs Vfs;
    // The copy keeps the unix VFS's other methods (delete, access, full path and so on). They work
    // through the replaced system calls, so they need no wrapping to be counted. It is static
    // because SQLite keeps the pointer it is given at registration.
    Vfs = *Unix;
    Vfs.zName = Name;
    // SQLite allocates this many bytes for each file it opens: the wrapper's TFile first, then the
    // room the unix VFS asks for its own file.
    Vfs.szOsFile = int(sizeof(TFile)) + Unix->szOsFile;
    Vfs.xOpen = &VfsOpen;
    sqlite3_vfs_register(&Vfs, 0);
  }

  // Starts counting from zero, or stops.
  static void Count(bool On) {
    // Only a start clears the counters. Stopping leaves them as they are, so the totals can be
    // read after Count(false).
    if (On) S().Calls.fill(0);
    S().On = On;
  }
  static unsigned long Counted(TFileCall Kind) { return S().Calls[std::size_t(Kind)]; }
  static unsigned long Counted() {
    unsigned long N = 0;
    for (unsigned long C : S().Calls) N += C;
    return N;
  }

 private:
  using TOpen = int (*)(const char*, int, int);
  using TClose = int (*)(int);
  using TAccess = int (*)(const char*, int);
  using TStat = int (*)(const char*, struct stat*);
  using TFstat = int (*)(int, struct stat*);
  using TFtruncate = int (*)(int, off_t);
  using TFcntl = int (*)(int, int, ...);
  using TRead = ssize_t (*)(int, void*, size_t);
  using TPread = ssize_t (*)(int, void*, size_t, off_t);
  using TWrite = ssize_t (*)(int, const void*, size_t);
  using TPwrite = ssize_t (*)(int, const void*, size_t, off_t);
  using TUnlink = int (*)(const char*);
  using TOpenDirectory = int (*)(const char*, int*);
  using TFchmod = int (*)(int, mode_t);
  using TFallocate = int (*)(int, off_t, off_t);

  // The pointers have the same names as the counting functions: S().Open is the function that was
  // there before, &Open the one that counts. A pointer stays null where the library does not have
  // the call.
  struct TState {
    bool On = false;
    std::array<unsigned long, std::size_t(TFileCall::Kinds)> Calls{};
    sqlite3_vfs* Real = nullptr;
    sqlite3_syscall_ptr Open = nullptr, Close = nullptr, Access = nullptr, Stat = nullptr, Lstat = nullptr,
                        Fstat = nullptr, Ftruncate = nullptr, Fcntl = nullptr, Read = nullptr, Pread = nullptr,
                        Pread64 = nullptr, Write = nullptr, Pwrite = nullptr, Pwrite64 = nullptr, Unlink = nullptr,
                        OpenDirectory = nullptr, Fchmod = nullptr, Fallocate = nullptr;
    // Goes up whether or not counting is on, and is not cleared by Count: XSync uses only the
    // difference across one sync.
    unsigned long FoldersOpened = 0;
  };
  // A file of the wrapper: the unix VFS's own file follows it in the same allocation.
  struct TFile {
    // Must stay the first member: SQLite hands over a sqlite3_file pointer, which is cast to
    // TFile.
    sqlite3_file Base;
    sqlite3_file* Real;
  };
  // Made at first use, so it is there whichever static method is called first.
  static TState& S() {
    static TState State;
    return State;
  }
  // Kinds is the number of kinds, and so one past the last counter. Callers pass it for a call
  // that is not to be counted, and the test keeps it from being used as an index.
  static void Note(TFileCall Kind) {
    if (S().On && Kind != TFileCall::Kinds) ++S().Calls[std::size_t(Kind)];
  }
  // Old is stored before the counting function goes in, since that function calls through it. A
  // call the library was built without gives null and is left alone.
  static void Replace(sqlite3_vfs* Unix, const char* Call, sqlite3_syscall_ptr Counting, sqlite3_syscall_ptr& Old) {
    Old = Unix->xGetSystemCall(Unix, Call);
    if (Old != nullptr) Unix->xSetSystemCall(Unix, Call, Counting);
  }
  // SQLite keeps all system calls under one general function type; a pointer has to be cast back
  // to its true signature before it is called.
  template <class F>
  static F Real(sqlite3_syscall_ptr P) {
    return reinterpret_cast<F>(P);
  }

  static int Open(const char* P, int F, int M) {
    Note(TFileCall::Open);
    return Real<TOpen>(S().Open)(P, F, M);
  }
  static int Close(int Fd) {
    Note(TFileCall::Close);
    return Real<TClose>(S().Close)(Fd);
  }
  static int Access(const char* P, int M) {
    Note(TFileCall::Stat);
    return Real<TAccess>(S().Access)(P, M);
  }
  static int Stat(const char* P, struct stat* St) {
    Note(TFileCall::Stat);
    return Real<TStat>(S().Stat)(P, St);
  }
  static int Lstat(const char* P, struct stat* St) {
    Note(TFileCall::Stat);
    return Real<TStat>(S().Lstat)(P, St);
  }
  static int Fstat(int Fd, struct stat* St) {
    Note(TFileCall::Stat);
    return Real<TFstat>(S().Fstat)(Fd, St);
  }
  // A change of length counts as a write, as does the reserving of space in Fallocate.
  static int Ftruncate(int Fd, off_t N) {
    Note(TFileCall::Write);
    return Real<TFtruncate>(S().Ftruncate)(Fd, N);
  }
  static int Fcntl(int Fd, int Op, ...) {
    va_list Ap;
    va_start(Ap, Op);
    void* Arg = va_arg(Ap, void*);
    va_end(Ap);
    // F_GETFD/F_SETFD (the close-on-exec flag) stay in the process; the locks reach the server.
    Note(Op == F_GETLK || Op == F_SETLK || Op == F_SETLKW ? TFileCall::Lock : TFileCall::Kinds);
    return Real<TFcntl>(S().Fcntl)(Fd, Op, Arg);
  }
  static ssize_t Read(int Fd, void* B, size_t N) {
    Note(TFileCall::Read);
    return Real<TRead>(S().Read)(Fd, B, N);
  }
  static ssize_t Pread(int Fd, void* B, size_t N, off_t O) {
    Note(TFileCall::Read);
    // Whichever name SQLite called, the old pread64 is used if there is one, otherwise the old
    // pread. At least one is set whenever this runs, as it is installed only over a call that
    // existed.
    return Real<TPread>(S().Pread64 != nullptr ? S().Pread64 : S().Pread)(Fd, B, N, O);
  }
  static ssize_t Write(int Fd, const void* B, size_t N) {
    Note(TFileCall::Write);
    return Real<TWrite>(S().Write)(Fd, B, N);
  }
  static ssize_t Pwrite(int Fd, const void* B, size_t N, off_t O) {
    Note(TFileCall::Write);
    return Real<TPwrite>(S().Pwrite64 != nullptr ? S().Pwrite64 : S().Pwrite)(Fd, B, N, O);
  }
  static int Unlink(const char* P) {
    Note(TFileCall::Name);
    return Real<TUnlink>(S().Unlink)(P);
  }
  static int OpenDirectory(const char* P, int* Fd) {
    Note(TFileCall::Open);
    // Tells XSync that a folder was opened while the unix VFS was syncing a file.
    ++S().FoldersOpened;
    return Real<TOpenDirectory>(S().OpenDirectory)(P, Fd);
  }
  static int Fchmod(int Fd, mode_t M) {
    Note(TFileCall::Name);
    return Real<TFchmod>(S().Fchmod)(Fd, M);
  }
  static int Fallocate(int Fd, off_t O, off_t N) {
    Note(TFileCall::Write);
    return Real<TFallocate>(S().Fallocate)(Fd, O, N);
  }
  // The unix VFS's file behind a wrapper file. Valid only for a file that VfsOpen has set up.
  static sqlite3_file* R(sqlite3_file* F) { return reinterpret_cast<TFile*>(F)->Real; }
  static int VfsOpen(sqlite3_vfs*, sqlite3_filename Name, sqlite3_file* F, int Flags, int* OutFlags) {
    TFile* T = reinterpret_cast<TFile*>(F);
    // T + 1 is the first byte after the wrapper's part, where the extra room asked for in szOsFile
    // begins.
    T->Real = reinterpret_cast<sqlite3_file*>(T + 1);
    T->Base.pMethods = nullptr;
    // The unix VFS gets its own sqlite3_vfs, not the wrapper's, and its own file to fill in.
    const int Rc = S().Real->xOpen(S().Real, Name, T->Real, Flags, OutFlags);
    // SQLite calls xClose on a file whose pMethods is set, even after a failed open. Following the
    // real file's pMethods gives exactly one close when the unix VFS expects one and none when it
    // does not.
    if (T->Real->pMethods != nullptr) T->Base.pMethods = &Methods();
    return Rc;
  }
  static int XClose(sqlite3_file* F) { return R(F)->pMethods->xClose(R(F)); }
  static int XRead(sqlite3_file* F, void* B, int N, sqlite3_int64 O) { return R(F)->pMethods->xRead(R(F), B, N, O); }
  static int XWrite(sqlite3_file* F, const void* B, int N, sqlite3_int64 O) {
    return R(F)->pMethods->xWrite(R(F), B, N, O);
  }
  static int XTruncate(sqlite3_file* F, sqlite3_int64 N) { return R(F)->pMethods->xTruncate(R(F), N); }
  static int XSync(sqlite3_file* F, int Flags) {
    const unsigned long Folders = S().FoldersOpened;
    const int Rc = R(F)->pMethods->xSync(R(F), Flags);
    // One sync for the file and one for each folder opened meanwhile: if FoldersOpened went from 4
    // to 5 during the call, the loop runs twice.
    for (unsigned long N = 0; N < 1 + S().FoldersOpened - Folders; ++N) Note(TFileCall::Sync);
    return Rc;
  }
  static int XFileSize(sqlite3_file* F, sqlite3_int64* N) { return R(F)->pMethods->xFileSize(R(F), N); }
  static int XLock(sqlite3_file* F, int L) { return R(F)->pMethods->xLock(R(F), L); }
  static int XUnlock(sqlite3_file* F, int L) { return R(F)->pMethods->xUnlock(R(F), L); }
  static int XCheckReservedLock(sqlite3_file* F, int* Out) { return R(F)->pMethods->xCheckReservedLock(R(F), Out); }
  static int XFileControl(sqlite3_file* F, int Op, void* A) { return R(F)->pMethods->xFileControl(R(F), Op, A); }
  static int XSectorSize(sqlite3_file* F) { return R(F)->pMethods->xSectorSize(R(F)); }
  static int XDeviceCharacteristics(sqlite3_file* F) { return R(F)->pMethods->xDeviceCharacteristics(R(F)); }
  static int XShmMap(sqlite3_file* F, int P, int Sz, int E, void volatile** Pp) {
    return R(F)->pMethods->xShmMap(R(F), P, Sz, E, Pp);
  }
  static int XShmLock(sqlite3_file* F, int O, int N, int Fl) { return R(F)->pMethods->xShmLock(R(F), O, N, Fl); }
  static void XShmBarrier(sqlite3_file* F) { R(F)->pMethods->xShmBarrier(R(F)); }
  static int XShmUnmap(sqlite3_file* F, int D) { return R(F)->pMethods->xShmUnmap(R(F), D); }
  static int XFetch(sqlite3_file* F, sqlite3_int64 O, int N, void** Pp) {
    return R(F)->pMethods->xFetch(R(F), O, N, Pp);
  }
  static int XUnfetch(sqlite3_file* F, sqlite3_int64 O, void* P) { return R(F)->pMethods->xUnfetch(R(F), O, P); }
  static const sqlite3_io_methods& Methods() {
    // The values follow the member order of sqlite3_io_methods. Version 3 tells SQLite that the
    // shared memory methods (version 2, needed for WAL) and xFetch and xUnfetch (version 3) are
    // present.
    static const sqlite3_io_methods M = {3,          &XClose,      &XRead,         &XWrite,
                                         &XTruncate, &XSync,       &XFileSize,     &XLock,
                                         &XUnlock,   &XCheckReservedLock, &XFileControl, &XSectorSize,
                                         &XDeviceCharacteristics, &XShmMap, &XShmLock, &XShmBarrier,
                                         &XShmUnmap, &XFetch,      &XUnfetch};
    return M;
  }
};

}  // namespace benchsupport
