#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "framework/os/Files.h"
#include "framework/os/System.h"

namespace {

TEST(System, TicksAreMonotonicAndSleepWaits) {
  UInt64 before = OSTickCount64();
  SleepMs(30);
  UInt64 after = OSTickCount64();
  EXPECT_GE(after - before, 30u);
  EXPECT_LT(after - before, 5000u);
  SleepMs(0);
}

// The coarse ticks are the same clock at the timer tick's grain: never ahead of the fine ticks, and
// a sleep shows in them short of at most one tick (a few milliseconds).
TEST(System, CoarseTicksFollowTheMonotonicClock) {
  const UInt64 before = OSCoarseTickCount64();
  EXPECT_LE(before, OSTickCount64());
  SleepMs(30);
  const UInt64 after = OSCoarseTickCount64();
  EXPECT_GE(after - before, 20u);
  EXPECT_LT(after - before, 5000u);
  EXPECT_LE(after, OSTickCount64());
}

// Sets an environment variable for the scope of a test and restores it afterwards.
class TEnvVar {
 public:
  TEnvVar(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~TEnvVar() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

TEST(System, TempPathEndsWithASlash) {
  {
    TEnvVar tmp("TMPDIR", "/var/tmp");
    EXPECT_EQ(GetTempPath(), "/var/tmp/");
  }
  {
    TEnvVar tmp("TMPDIR", "/var/tmp/");
    EXPECT_EQ(GetTempPath(), "/var/tmp/");
  }
  {
    TEnvVar tmp("TMPDIR", nullptr);
    EXPECT_EQ(GetTempPath(), "/tmp/");
  }
  {
    TEnvVar tmp("TMPDIR", "");
    EXPECT_EQ(GetTempPath(), "/tmp/");
  }
}

TEST(System, ProgramFileNameAndFolder) {
  std::string name = ProgramFileName();
  std::string dir = ProgramDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(name.rfind(dir, 0), 0u);
  EXPECT_EQ(name.substr(dir.size()), "test_framework_os");
  EXPECT_TRUE(FileExists(name));
}

TEST(System, LocalFoldersAreNotNetworkPaths) {
  EXPECT_FALSE(IsNetworkPath(GetTempPath()));
  // A file that does not exist yet is judged by its nearest existing folder.
  EXPECT_FALSE(IsNetworkPath(GetTempPath() + "no/such/folder/t.dat"));
  EXPECT_FALSE(IsNetworkPath("/proc"));
}

// The test switch: a local folder taken for a file server's, with what lies below it, not beside it;
// the processes started afterwards take it too (it travels in the environment).
TEST(System, AFolderTreatedAsNetworkFolderIsANetworkPathWithWhatLiesBelowIt) {
  const std::string base = GetTempPath() + "netfolder_" + std::to_string(getpid());
  ASSERT_TRUE(ForceDirectories(base + "/share/sub"));
  ASSERT_TRUE(ForceDirectories(base + "/shared"));
  TreatAsNetworkFolder(base + "/share");
  EXPECT_TRUE(IsNetworkPath(base + "/share"));
  EXPECT_TRUE(IsNetworkPath(base + "/share/sub/t.dat"));
  EXPECT_TRUE(IsNetworkPath(base + "/share/not/yet/t.dat"));
  EXPECT_FALSE(IsNetworkPath(base + "/shared/t.dat"));
  EXPECT_FALSE(IsNetworkPath(base));
  EXPECT_EQ(std::system(("test -n \"$INOUT_NETWORK_FOLDER\"")), 0);
  TreatAsNetworkFolder("");
  EXPECT_FALSE(IsNetworkPath(base + "/share/sub/t.dat"));
  std::system(("rm -rf '" + base + "'").c_str());
}

TEST(System, DynamicLibraries) {
  HMODULE lib = LoadLibrary("libc.so.6");
  ASSERT_NE(lib, nullptr);
  using TStrlen = size_t (*)(const char*);
  auto fn = reinterpret_cast<TStrlen>(GetProcAddress(lib, "strlen"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn("four"), 4u);
  EXPECT_EQ(GetProcAddress(lib, "no_such_function_here"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(lib));

  EXPECT_EQ(LoadLibrary("libno_such_library.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(System, EnvironmentUserMemoryAndProcess) {
  TEnvVar var("INOUT_SYSTEM_TEST", "caf\xC3\xA9");  // UTF-8 in the environment
  bool found = false;
  EXPECT_EQ(GetEnvironmentVariable("INOUT_SYSTEM_TEST", &found), "caf\xE9");  // Windows-1252
  EXPECT_TRUE(found);
  EXPECT_EQ(GetEnvironmentVariable("INOUT_NOT_SET_ANYWHERE", &found), "");
  EXPECT_FALSE(found);

  EXPECT_FALSE(GetUserName().empty());

  TMemoryStatus ms = GlobalMemoryStatus();
  EXPECT_GT(ms.TotalPhys, 16u * 1024 * 1024);
  EXPECT_GT(ms.AvailPhys, 0u);
  EXPECT_LE(ms.AvailPhys, ms.TotalPhys);

  SYSTEM_INFO si;
  GetSystemInfo(si);
  EXPECT_EQ(si.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(si.dwAllocationGranularity % si.dwPageSize, 0u);
  EXPECT_GE(si.dwNumberOfProcessors, 1u);

  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

}  // namespace

TEST(System, TempFileNamesAreUniqueAndCreated) {
  std::string dir = GetTempPath();
  std::string a = GetTempFileName(dir, "OlmX");
  std::string b = GetTempFileName("", "_XQ");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.compare(0, dir.size() + 3, dir + "Olm"), 0) << a;  // three characters of the prefix
  EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
  EXPECT_TRUE(FileExists(a));
  EXPECT_TRUE(FileExists(b));
  DeleteFile(a);
  DeleteFile(b);
  EXPECT_EQ(GetTempFileName(dir + "no/such/folder", "Olm"), "");
}

TEST(System, UserNameCanBeOverridden) {
  std::string system = GetUserName();
  EXPECT_FALSE(system.empty());
  SetUserNameOverride("Pat Doe");
  EXPECT_EQ(GetUserName(), "Pat Doe");
  SetUserNameOverride("");
  EXPECT_EQ(GetUserName(), system);
}
