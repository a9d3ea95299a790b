// Operating-system services besides files: clocks, sleeping, folders of the program and of
// temporary files, network detection, dynamic libraries, environment, user and memory.
// Texts are Windows-1252; names on disk and in the environment are UTF-8 and converted here.
#pragma once

#include <string>

#include "framework/rtl/Types.h"

// Raw milliseconds of the monotonic system clock (since some fixed point, usually the boot). The
// framework's GetTickCount/GetTickCount64 (framework/rtl/Clock.h) go through the replaceable clock,
// whose system clock reads this.
UInt64 OSTickCount64();
// The same clock read at the resolution of the system's timer tick (a few milliseconds; it may lag
// OSTickCount64 by one tick), for a question asked many thousand times a second whose answer needs
// no finer grain: the reading costs no hardware counter access, which is dear in a virtual machine.
UInt64 OSCoarseTickCount64();
void SleepMs(Cardinal milliseconds);

// $TMPDIR or "/tmp/", always with a trailing "/".
std::string GetTempPath();
// Creates an empty file with a unique name in Dir (GetTempPath() when empty): the first three
// characters of Prefix, six random characters and ".tmp". Answers its full name, or "" (with the
// error in GetLastError) when the folder cannot take it.
std::string GetTempFileName(const std::string& Dir, const std::string& Prefix);
// A new folder of the user's own (0700) in GetTempPath(), under a name nobody can foresee, with a
// trailing "/"; "" (with the error in GetLastError) when none can be made. Nobody else can enter
// it, so nobody can plant a file or a link in it.
std::string CreatePrivateTempFolder();
// The user's home folder: $HOME, else the user database's entry for the effective user; "" when
// neither names one.
std::string UserHomeFolder();
// Makes Folder (a system name, its parent there) a folder of the user's own: made 0700 when
// missing. One found is used only when it is a folder (not a link) of the effective user that
// nobody else may enter or write; with Tighten a folder of the user's own that is open to others
// is closed to them (0700) instead. False with Why set ("... belongs to another user") otherwise:
// the folder is then not to be used. Another user who made the folder first (in a temporary
// folder every user may write) gains nothing from it.
bool EnsurePrivateFolder(const std::string& Folder, bool Tighten, std::string& Why);
// The name of the user's own folder in GetTempPath(): GetTempPath() + "InOutBoard-<uid>/" (the
// effective user's id), whether it exists or not.
std::string UserTempFolderName();
// That folder, made and checked with EnsurePrivateFolder (Why set and "" when it cannot be used).
std::string UserTempFolder(std::string& Why);
// The running program's full file name and its folder (with a trailing "/").
std::string ProgramFileName();
std::string ProgramDir();

// True when the path (or the nearest existing folder above it) lies on a network or user-space
// file system (NFS, SMB/CIFS, FUSE, ...), where byte-range locks and caching are less reliable.
bool IsNetworkPath(const std::string& path);
// For tests and benchmarks: IsNetworkPath answers true for Folder (an existing folder) and every path
// below it, as if the folder were on a file server, in this process and in the processes it starts
// afterwards (the environment variable INOUT_NETWORK_FOLDER carries the folder's real path; a
// program started with it set takes it too). An empty Folder ends it.
void TreatAsNetworkFolder(const std::string& Folder);

// Dynamic libraries; nullptr on failure with the reason in GetLastError().
using HMODULE = void*;
HMODULE LoadLibrary(const std::string& name);
void* GetProcAddress(HMODULE module, const std::string& name);
bool FreeLibrary(HMODULE module);

// The variable's value; empty when it is not set (found tells the difference).
std::string GetEnvironmentVariable(const std::string& name, bool* found = nullptr);
// The login name of the user running the program: the effective user's name from the user
// database, else $USER. SetUserNameOverride gives another name (tests, a configured name); an
// empty override goes back to the system's.
std::string GetUserName();
void SetUserNameOverride(const std::string& Name);

struct TMemoryStatus {
  UInt64 TotalPhys = 0;  // bytes
  UInt64 AvailPhys = 0;  // bytes
};
TMemoryStatus GlobalMemoryStatus();

// The machine's page size, allocation granularity and processor count, as the Windows call gives
// them. The display-side callers only read it to size buffers.
struct SYSTEM_INFO {
  DWORD dwPageSize = 0;
  DWORD dwAllocationGranularity = 0;
  DWORD dwNumberOfProcessors = 0;
};
void GetSystemInfo(SYSTEM_INFO& Info);

DWORD GetCurrentProcessId();

// The local calendar time (time zone from TZ or the system) of a moment given in seconds since
// 1970-01-01 UTC. False when the C library cannot represent it.
struct TLocalTime {
  int Year, Month, Day, Hour, Minute, Second;  // Month 1..12, Second 0..60 (60 = leap second)
};
bool OSLocalTime(Int64 unixSeconds, TLocalTime& out);
