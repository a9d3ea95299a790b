// Files in a folder that several users share, and co-workers who may write it: what a program
// makes there takes its model's group and permission bits whatever the umask, a link planted where
// a file is expected is neither followed nor written through, temporary files are made new under
// names nobody can foresee, and a user's own folders are the user's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "tests/support/TestFolder.h"

namespace sharedfolder_test {
namespace {

namespace fs = std::filesystem;

constexpr gid_t OfficeGroup = 61350;  // a group the test's user is no member of, given as the superuser
constexpr uid_t OtherUser = 61351;

std::string Contents(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

struct stat StatOf(const std::string& Path) {
  struct stat St {};
  EXPECT_EQ(lstat(Path.c_str(), &St), 0) << Path;
  return St;
}

// The process's umask for the scope.
class TUmask {
 public:
  explicit TUmask(mode_t Mask) : FOld(umask(Mask)) {}
  ~TUmask() { umask(FOld); }

 private:
  mode_t FOld;
};

class SharedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { Dir = testsupport::MakeTestFolder("sharedfolder_") + "/"; }
  void TearDown() override { testsupport::RemoveTestFolder(Dir); }
  std::string Dir;
};

// The ways a file is made, each answering its handle.
struct TCreate {
  const char* Name;
  std::function<THandle(const std::string&)> Make;
};
const std::vector<TCreate>& Creates() {
  static const std::vector<TCreate> All = {
      {"FileCreate", [](const std::string& N) { return FileCreate(N, fmShareDenyNone); }},
      {"FileCreateNew", [](const std::string& N) { return FileCreateNew(N, fmShareDenyNone); }},
      {"FileCreateAsSpelled", [](const std::string& N) { return FileCreateAsSpelled(N, fmShareDenyNone); }},
      {"FileCreateNewAsSpelled", [](const std::string& N) { return FileCreateNewAsSpelled(N, fmShareDenyNone); }},
      {"FileCreateUncontended", [](const std::string& N) { return FileCreateUncontended(N, fmShareDenyNone); }},
      {"FileCreateNewNameCheckedLater",
       [](const std::string& N) { return FileCreateNewNameCheckedLater(N, fmShareDenyNone); }},
  };
  return All;
}

// A lock file or journal made beside a table (0664, of the office's group) takes the table's mode and
// group whatever the umask: by the table's name, and by a handle open on it. A private scope makes
// 0600 files; outside any scope the umask decides, as before.
TEST_F(SharedFolderTest, NewFilesTakeTheirModelsGroupAndModeWhateverTheUmask) {
  const std::string Table = Dir + "Abrelo.dat";
  std::ofstream(Table) << "table";
  ASSERT_EQ(chmod(Table.c_str(), 0664), 0);
  // The group is given as the superuser; another user keeps its own group.
  const bool Root = geteuid() == 0;
  const gid_t Group = Root ? OfficeGroup : getegid();
  if (Root) {
    ASSERT_EQ(chown(Table.c_str(), uid_t(-1), Group), 0);
  }
  const THandle TableHandle = FileOpen(Table, fmOpenRead | fmShareDenyNone);
  ASSERT_GE(TableHandle, 0);
  int N = 0;
  for (const mode_t Mask : {mode_t(022), mode_t(077)}) {
    const TUmask Umask(Mask);
    for (const TCreate& C : Creates()) {
      for (const bool ByHandle : {false, true}) {
        SCOPED_TRACE(std::string(C.Name) + (ByHandle ? ", model by handle" : ", model by name") + ", umask 0" +
                     std::to_string(Mask / 8));
        const std::string Name = Dir + "f" + std::to_string(++N) + ".net";
        {
          const TNewFileModeScope Like(Table, ByHandle ? TableHandle : INVALID_HANDLE_VALUE);
          const THandle H = C.Make(Name);
          ASSERT_GE(H, 0);
          FileClose(H);
        }
        const struct stat St = StatOf(Name);
        EXPECT_EQ(St.st_mode & 07777, 0664u);
        EXPECT_EQ(St.st_gid, Group);
      }
      const std::string Private = Dir + "p" + std::to_string(++N) + ".ini";
      {
        const TNewFileModeScope Mine(TNewFileModeScope::Private);
        const THandle H = C.Make(Private);
        ASSERT_GE(H, 0);
        FileClose(H);
      }
      EXPECT_EQ(StatOf(Private).st_mode & 07777, 0600u) << C.Name;
      const std::string Plain = Dir + "u" + std::to_string(++N);
      const THandle H = C.Make(Plain);
      ASSERT_GE(H, 0);
      FileClose(H);
      EXPECT_EQ(StatOf(Plain).st_mode & 07777, 0666u & ~Mask) << C.Name;
    }
  }
  FileClose(TableHandle);
}

// A co-worker plants a link at the name of a file a program opens or makes, to a private file of
// whoever runs the program: every open and create is refused, naming the link as the cause, and the
// private file and the link stay as they were.
TEST_F(SharedFolderTest, ALinkWhereAFileIsExpectedIsNeitherFollowedNorWrittenThrough) {
  const std::string Private = Dir + "private.txt";
  std::ofstream(Private) << "my own notes";
  const std::string Link = Dir + "Abrelo.net";
  fs::create_symlink(Private, Link);
  std::vector<TCreate> Opens = Creates();
  Opens.push_back({"FileOpen for writing", [](const std::string& N) { return FileOpen(N, fmOpenReadWrite | fmShareDenyNone); }});
  Opens.push_back({"FileOpen for reading", [](const std::string& N) { return FileOpen(N, fmOpenRead | fmShareDenyNone); }});
  for (const TCreate& C : Opens) {
    SCOPED_TRACE(C.Name);
    const THandle H = C.Make(Link);
    EXPECT_LT(H, 0);
    if (H >= 0) FileClose(H);
    // A create of a new file only finds the name taken.
    EXPECT_TRUE(GetLastError() == ERROR_STOPPED_ON_SYMLINK || GetLastError() == ERROR_FILE_EXISTS) << GetLastError();
    EXPECT_EQ(Contents(Private), "my own notes");
    EXPECT_TRUE(fs::is_symlink(Link));
  }
  EXPECT_EQ(FileOpen(Link, fmOpenReadWrite | fmShareDenyNone), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_STOPPED_ON_SYMLINK);
  EXPECT_NE(SysErrorMessage(ERROR_STOPPED_ON_SYMLINK).find("symbolic link"), std::string::npos);
}

// A file written whole and then put in place: made beside the target under a name nobody can
// foresee (never one a link was planted at), and renamed over the target, so that a link planted at
// the target is replaced, never written through.
TEST_F(SharedFolderTest, TemporaryFilesAreMadeNewUnderUnforeseeableNamesAndRenamedOverTheTarget) {
  const std::string Target = Dir + "export.xlsx";
  std::string First, Second;
  const THandle A = FileCreateTemporaryBeside(Target, First);
  const THandle B = FileCreateTemporaryBeside(Target, Second);
  ASSERT_GE(A, 0);
  ASSERT_GE(B, 0);
  FileClose(A);
  FileClose(B);
  EXPECT_NE(First, Second);
  for (const std::string& T : {First, Second}) {
    EXPECT_EQ(fs::path(T).parent_path(), fs::path(Dir).parent_path()) << T;
    EXPECT_EQ(fs::path(T).filename().string().rfind(".export.xlsx.", 0), 0u) << T;
    EXPECT_TRUE(fs::is_regular_file(T)) << T;
    fs::remove(T);
  }

  const std::string Private = Dir + "private.txt";
  std::ofstream(Private) << "my own notes";
  fs::create_symlink(Private, Target);
  const std::string Source = Dir + "book";
  std::ofstream(Source) << "the workbook";
  ASSERT_TRUE(CopyFileReplacing(Source, Target));
  EXPECT_FALSE(fs::is_symlink(Target));
  EXPECT_EQ(Contents(Target), "the workbook");
  EXPECT_EQ(Contents(Private), "my own notes");
  // Nothing but the source, the target and the private file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 3);
}

// A folder of the user's own: made 0700 when missing, taken as it is when it is the user's alone,
// and otherwise not used, saying why (one open to others may be closed instead, when asked).
TEST_F(SharedFolderTest, AUsersOwnFolderIsMadePrivateAndOneOfAnotherUserIsNotUsed) {
  struct TCase {
    const char* What;
    std::function<void(const std::string&)> Make;
    bool Tighten;
    bool Used;
    const char* Why;  // part of the reason when not used
    mode_t ModeAfter;
  };
  const std::vector<TCase> Cases = {
      {"missing", [](const std::string&) {}, false, true, "", 0700},
      {"the user's, 0700", [](const std::string& F) { fs::create_directory(F); fs::permissions(F, fs::perms(0700)); },
       false, true, "", 0700},
      {"the user's, open to others", [](const std::string& F) { fs::create_directory(F); fs::permissions(F, fs::perms(0777)); },
       false, false, "open to other users", 0777},
      {"the user's, open to others, closed", [](const std::string& F) { fs::create_directory(F); fs::permissions(F, fs::perms(0755)); },
       true, true, "", 0700},
      {"a link to a folder of the user's", [this](const std::string& F) {
         fs::create_directory(Dir + "real");
         fs::permissions(Dir + "real", fs::perms(0700));
         fs::create_directory_symlink(Dir + "real", F);
       }, true, false, "symbolic link", 0},
  };
  int N = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Folder = Dir + "own" + std::to_string(++N);
    C.Make(Folder);
    std::string Why;
    EXPECT_EQ(EnsurePrivateFolder(Folder + "/", C.Tighten, Why), C.Used) << Why;
    EXPECT_NE(Why.find(C.Why), std::string::npos) << Why;
    if (C.ModeAfter != 0) {
      EXPECT_EQ(StatOf(Folder).st_mode & 07777, C.ModeAfter);
    }
  }
  if (geteuid() != 0) GTEST_SKIP() << "a folder of another user is made only as the superuser";
  // Another user made it first (in a temporary folder everybody may write), even closed to others.
  const std::string Theirs = Dir + "theirs";
  fs::create_directory(Theirs);
  fs::permissions(Theirs, fs::perms(0700));
  ASSERT_EQ(chown(Theirs.c_str(), OtherUser, OfficeGroup), 0);
  std::string Why;
  EXPECT_FALSE(EnsurePrivateFolder(Theirs, true, Why));
  EXPECT_NE(Why.find("belongs to another user"), std::string::npos) << Why;
  EXPECT_EQ(StatOf(Theirs).st_uid, OtherUser);
}

}  // namespace
}  // namespace sharedfolder_test
