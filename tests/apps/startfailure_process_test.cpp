// Both programs as processes, started in a folder they cannot work in: a folder without the
// tables, a folder that is gone, a full disk and a disk mounted read-only. Each start ends the
// program after its messages with exit status 1, so that whoever started it sees that it did not
// start, and leaves the folder as it found it. The full disk is told as such, in one box.
// The board already up in a folder made read-only meanwhile tells a status change it cannot
// write in one box too.
//
// The disks are small file systems of the test's own, mounted here (as root; those cases are
// skipped otherwise).
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestFolder.h"
#include "tests/support/Wait.h"

namespace startfailure_process_test {
namespace {

namespace fs = std::filesystem;

// What a program did from its start to its end: the boxes it showed (each answered with OK) and
// its exit status.
struct TRun {
  std::vector<std::string> Boxes;
  int Status = -2;
  std::string Output;
};

std::string Boxes(const TRun& Run) {
  std::string Text;
  for (const std::string& B : Run.Boxes) Text += "[" + B + "]\n";
  return Text + Run.Output;
}

// The names in Folder and below it, sorted.
std::vector<std::string> Listing(const std::string& Folder) {
  std::vector<std::string> Names;
  std::error_code Ec;
  for (const auto& E : fs::recursive_directory_iterator(Folder, Ec)) Names.push_back(fs::relative(E.path(), Folder).string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// What a test does with a program once it answers its driver (Ask sends a command, answers the
// reply); the program is then ended by the driver's "quit". ProgramRunning is its process meanwhile.
using TAct = std::function<void(const std::function<std::string(const std::string&)>& Ask)>;
pid_t ProgramRunning = 0;

// Starts Program (the test tools folder's "../../<name>") in Folder, removed just before the start
// when Gone, and answers every box it shows with OK until it ends. With Act, Act runs once the
// driver answers; the boxes shown for what it did are answered until the program has handled it
// all with no box up (its "sync" answered), and the program is then ended by the driver.
// Env names variables to set besides (or in place of) the program's usual ones.
using TEnv = std::vector<std::pair<std::string, std::string>>;
TRun RunToItsEnd(const std::string& Dir, const std::string& Program, std::vector<std::string> Args,
                 const std::string& Folder, bool Gone = false, bool AsNobody = false, const TAct& Act = {},
                 const TEnv& Env = {}) {
  const std::string Socket = Dir + "/drive.sock";
  Args.push_back("--automation");
  Args.push_back(Socket);
  const fs::path Here = fs::current_path();
  fs::current_path(Folder);
  if (Gone) fs::remove_all(Folder);
  TEnv Variables{{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_CONFIG_HOME", Dir + "/config"}, {"XDG_RUNTIME_DIR", Dir}};
  for (const auto& Variable : Env) {
    const auto Same = [&](const auto& V) { return V.first == Variable.first; };
    Variables.erase(std::remove_if(Variables.begin(), Variables.end(), Same), Variables.end());
    Variables.push_back(Variable);
  }
  testsupport::TChildProcess Child("../../" + Program, Args,
                                   {.Input = false, .ErrorToOutput = true, .Env = Variables, .AsNobody = AsNobody});
  fs::current_path(Here);
  TRun Run;
  int Conn = -1;
  const auto Ask = [&](const std::string& Command) {
    const std::string Line = Command + "\n";
    // The program may end at any moment: a write to its closed socket must not end the test.
    if (send(Conn, Line.data(), Line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Line.size())) return std::string();
    return testsupport::ReadLineFrom(Conn, 30000).value_or("");
  };
  const auto Ended = [&] { return testsupport::EndsWithin(Child.Pid(), 0); };
  // The box up now, answered with OK: false when none is up (or the program ended).
  const auto AnswerABox = [&] {
    const std::string Box = Ask("box");
    if (Box.size() <= 3 || Box.compare(0, 3, "ok ") != 0) return false;
    Run.Boxes.push_back(Box.substr(3));
    return !Ask("answer 1").empty();
  };
  const bool Connected = testsupport::PollUntil([&] { return (Conn = testsupport::ConnectTo(Socket)) >= 0 || Ended(); });
  if (Conn >= 0 && Act) {
    ProgramRunning = Child.Pid();
    Act(Ask);
    ProgramRunning = 0;
    while (Ask("sync") == "ok" && AnswerABox()) {
    }
    Ask("quit");
  }
  // Until it ends, every box it shows answered.
  if (Conn >= 0)
    testsupport::PollUntil([&] {
      if (Ended()) return true;
      AnswerABox();
      return false;
    });
  EXPECT_TRUE(Connected) << Program << " neither served its driver nor ended";
  if (Conn >= 0) close(Conn);
  Run.Output = Child.ReadToEnd(60000);
  Run.Status = Child.Wait();
  return Run;
}

// A small file system at Path (as root), unmounted when the object goes.
class TSmallDisk {
 public:
  explicit TSmallDisk(const std::string& Path) : FPath(Path) {
    fs::create_directories(Path);
    FMounted = ::mount("tmpfs", Path.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~TSmallDisk() {
    if (FMounted) ::umount(FPath.c_str());
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Mounted() const { return FMounted; }
  // Fills what room is left.
  void Fill() const {
    std::ofstream Out(FPath + "/fill", std::ios::binary);
    const std::string Block(4096, 'x');
    while (Out.write(Block.data(), Block.size())) {
    }
  }
  bool MakeReadOnly() const { return ::mount("tmpfs", FPath.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0; }

 private:
  std::string FPath;
  bool FMounted = false;
};

class StartFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { Dir = testsupport::MakeTestFolder("h_start_"); }
  void TearDown() override { testsupport::RemoveTestFolder(Dir); }
  // The demo office in Folder, made by the tables tool.
  void MakeDemo(const std::string& Folder) {
    testsupport::TChildProcess Tool("../../inout_make_tables", {"--demo", Folder},
                                    {.Input = false, .ErrorToOutput = true, .Env = {}});
    const std::string Out = Tool.ReadToEnd(600000);
    ASSERT_EQ(Tool.Wait(), 0) << Out;
  }
  // The demo office in Folder, its files the unprivileged user's, and the receptionist's board run
  // there as that user; once the board shows, the folder is made read-only for it and Then acts.
  // The folder is writable again afterwards.
  TRun RunInAFolderMadeReadOnly(const std::string& Folder, const TAct& Then) {
    MakeDemo(Folder);
    for (const auto& E : fs::directory_iterator(Folder)) EXPECT_EQ(chown(E.path().c_str(), 65534, 65534), 0);
    EXPECT_EQ(chown(Folder.c_str(), 65534, 65534), 0);
    const TRun Run = RunToItsEnd(Dir, "Gelvorn32", {}, Folder, false, true, [&](const auto& Ask) {
      ASSERT_TRUE(testsupport::WaitUntil("the board", [&] { return Ask("find frmSummary") == "ok 1"; }));
      ASSERT_EQ(Ask("sync"), "ok");
      fs::permissions(Folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      Then(Ask);
    });
    fs::permissions(Folder, fs::perms::owner_write, fs::perm_options::add);
    return Run;
  }
  std::string Dir;
};

struct TProgram {
  const char* Name;
  std::vector<std::string> Args;
};
const TProgram Programs[] = {{"Gelvorn32", {}}, {"Kestrin32", {"ANNP"}}};

// A folder without the tables, and a folder that was removed: the start-up checks end the program,
// saying in one box that the folder has no tables (or is gone) and how to make them, not that an
// index is damaged.
TEST_F(StartFailureTest, AFolderWithoutTablesOrGoneEndsTheProgramWithStatusOne) {
  for (const TProgram& P : Programs) {
    for (const bool Gone : {false, true}) {
      SCOPED_TRACE(std::string(P.Name) + (Gone ? ", folder gone" : ", no tables"));
      const std::string Folder = Dir + "/office";
      fs::create_directories(Folder);
      const TRun Run = RunToItsEnd(Dir, P.Name, P.Args, Folder, Gone);
      EXPECT_EQ(Run.Status, 1) << Boxes(Run);
      ASSERT_FALSE(Run.Boxes.empty()) << Boxes(Run);
      ASSERT_EQ(Run.Boxes.size(), 1u) << Boxes(Run);
      EXPECT_NE(Run.Boxes[0].find(Gone ? "is not there any more" : "\" has no tables"), std::string::npos)
          << Boxes(Run);
      EXPECT_NE(Run.Boxes[0].find("inout_make_tables FOLDER"), std::string::npos) << Boxes(Run);
      EXPECT_EQ(Run.Boxes[0].find("Namesidx.ind"), std::string::npos) << Boxes(Run);
      if (!Gone) {
        EXPECT_EQ(Listing(Folder), std::vector<std::string>{});
      }
      fs::remove_all(Folder);
    }
  }
}

// Started as the desktop entries start them, with the shared folder as --folder from wherever the
// desktop starts programs: a folder that cannot be reached (a share not mounted) is told in the
// program's own box, which names it, and the program ends with status 1; a folder that is there
// is the one the program works in, with the window system's options and the individual program's
// login given beside it.
TEST_F(StartFailureTest, TheFolderGivenOnTheCommandLineIsWorkedInOrSaidToBeOutOfReach) {
  const std::string Share = Dir + "/share/office";
  for (const TProgram& P : Programs) {
    SCOPED_TRACE(P.Name);
    std::vector<std::string> Args{"--folder=" + Share};
    Args.insert(Args.end(), P.Args.begin(), P.Args.end());
    const TRun Run = RunToItsEnd(Dir, P.Name, Args, Dir);
    EXPECT_EQ(Run.Status, 1) << Boxes(Run);
    ASSERT_EQ(Run.Boxes.size(), 1u) << Boxes(Run);
    EXPECT_NE(Run.Boxes[0].find("The in/out folder \"" + Share + "\" cannot be reached"), std::string::npos)
        << Boxes(Run);
    EXPECT_FALSE(fs::exists(Dir + "/share"));
  }
  MakeDemo(Share);
  for (const TProgram& P : Programs) {
    SCOPED_TRACE(std::string(P.Name) + ", the folder there");
    std::vector<std::string> Args{"-platform", "offscreen", "--folder", Share};
    Args.insert(Args.end(), P.Args.begin(), P.Args.end());
    const std::string Form = P.Args.empty() ? "frmSummary" : "frmMainMenu";
    const TRun Run = RunToItsEnd(Dir, P.Name, Args, Dir, false, false, [&](const auto& Ask) {
      ASSERT_TRUE(testsupport::WaitUntil("the main window", [&] { return Ask("find " + Form) == "ok 1"; }));
      if (!P.Args.empty()) {
        EXPECT_EQ(Ask("text frmMainMenu.pnlShowName"), "ok Ann Peel-400");
      }
    });
    EXPECT_EQ(Run.Status, 0) << Boxes(Run);
  }
}

// The disk of the folder is full (no byte left): one box says so and names the file that could not
// be written, and the lock files the tables' open made go again. A disk mounted read-only: the
// program says it has no rights to the folder's files. Either way the program ends with status 1.
TEST_F(StartFailureTest, AFullOrReadOnlyDiskEndsTheProgramWithStatusOneAndLeavesTheFolderAsItWas) {
  for (const TProgram& P : Programs) {
    for (const bool Full : {true, false}) {
      SCOPED_TRACE(std::string(P.Name) + (Full ? ", full disk" : ", read-only disk"));
      const TSmallDisk Disk(Dir + "/disk");
      if (!Disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
      const std::string Folder = Dir + "/disk/office";
      MakeDemo(Folder);
      if (Full)
        Disk.Fill();
      else
        ASSERT_TRUE(Disk.MakeReadOnly());
      const std::vector<std::string> Before = Listing(Dir + "/disk");
      const TRun Run = RunToItsEnd(Dir, P.Name, P.Args, Folder);
      EXPECT_EQ(Run.Status, 1) << Boxes(Run);
      EXPECT_EQ(Listing(Dir + "/disk"), Before) << Boxes(Run);
      ASSERT_FALSE(Run.Boxes.empty()) << Boxes(Run);
      if (Full) {
        ASSERT_EQ(Run.Boxes.size(), 1u) << Boxes(Run);
        EXPECT_NE(Run.Boxes[0].find("The disk that holds the in/out program folder is full"), std::string::npos)
            << Boxes(Run);
        EXPECT_NE(Run.Boxes[0].find(Folder + "/"), std::string::npos) << Boxes(Run);
        EXPECT_EQ(Run.Boxes[0].find("Read-Only"), std::string::npos) << Boxes(Run);
      } else {
        EXPECT_NE(Run.Boxes[0].find("rights"), std::string::npos) << Boxes(Run);
      }
    }
  }
}

// The folder's files belong to another user, who lets others only read them (a folder made
// read-only for this user): each program says in one box that the user may not write the folder
// (no advice to repair what is not damaged), and ends with status 1.
TEST_F(StartFailureTest, AFolderTheUserMayNotWriteIsToldInOneBox) {
  if (geteuid() != 0) GTEST_SKIP() << "the program runs as another user only when started by the superuser";
  const std::string Folder = Dir + "/office";
  MakeDemo(Folder);
  // The other user reaches the test's folders and may make its automation socket there.
  fs::permissions(Dir, fs::perms::all);
  for (const auto& E : fs::directory_iterator(Folder)) ASSERT_EQ(chown(E.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(Folder.c_str(), 65534, 65534), 0);
  fs::permissions(Folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const std::vector<std::string> Before = Listing(Folder);
  for (const TProgram& P : Programs) {
    SCOPED_TRACE(P.Name);
    const TRun Run = RunToItsEnd(Dir, P.Name, P.Args, Folder, false, true);
    EXPECT_EQ(Run.Status, 1) << Boxes(Run);
    ASSERT_EQ(Run.Boxes.size(), 1u) << Boxes(Run);
    EXPECT_NE(Run.Boxes[0].find("You have no rights to write in the in/out program folder"), std::string::npos)
        << Boxes(Run);
    EXPECT_NE(Run.Boxes[0].find(Folder + "/"), std::string::npos) << Boxes(Run);
    EXPECT_EQ(Listing(Folder), Before) << Boxes(Run);
  }
}

// A co-worker who may write the folder plants the board's lock file as a link to a small private
// file of the user who then starts a program there: the program does not start and says which file
// is a link; the private file stays as it was, and so does the link (it was never the program's).
TEST_F(StartFailureTest, ALockFilePlantedAsALinkIsRefusedAndLeftAlone) {
  const std::string Folder = Dir + "/office";
  MakeDemo(Folder);
  const std::string Private = Dir + "/private.txt";
  const std::string Lock = Folder + "/Abrelo.net";
  for (const TProgram& P : Programs) {
    SCOPED_TRACE(P.Name);
    std::ofstream(Private) << "my own notes";
    fs::permissions(Private, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(Private, Lock);
    const TRun Run = RunToItsEnd(Dir, P.Name, P.Args, Folder);
    EXPECT_EQ(Run.Status, 1) << Boxes(Run);
    EXPECT_NE(Boxes(Run).find(Lock + " is a symbolic link"), std::string::npos) << Boxes(Run);
    std::ifstream In(Private);
    const std::string Kept((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Kept, "my own notes");
    EXPECT_TRUE(fs::is_symlink(Lock));
    fs::remove(Lock);
  }
}

// The receptionist's board is up when its folder is made read-only for its user (the files stay
// writable, no file can be made): a status change, which opens the history and so makes its lock
// file, is refused in one box that says there is no right to write the folder (not the repair
// advice, not the engine's words alone), and nothing of it is stored.
TEST_F(StartFailureTest, AStatusChangeInAFolderMadeReadOnlyIsToldInOneBox) {
  if (geteuid() != 0) GTEST_SKIP() << "the program runs as another user only when started by the superuser";
  fs::permissions(Dir, fs::perms::all);
  // The first person on the board is in: an absence appended, a check-in of someone in, and the
  // key that moves to the next person (out in the demo) before their check-in.
  const std::vector<std::string> Steps[] = {
      {"menu frmSummary ChangeStatus1|Lunch1"},
      {"menu frmSummary ChangeStatus1|IN1"},
      {"key 40", "menu frmSummary ChangeStatus1|IN1"},
      {"key 40", "menu frmSummary ChangeStatus1|Lunch1"},
  };
  for (const auto& Step : Steps) {
    SCOPED_TRACE(Step.back());
    const std::string Folder = Dir + "/office";
    const auto Tables = [&] {
      std::string Bytes;
      for (const char* Name : {"/Abrelo.dat", "/EventLog.dat"}) {
        std::ifstream In(Folder + Name, std::ios::binary);
        Bytes += std::string(std::istreambuf_iterator<char>(In), {});
      }
      return Bytes;
    };
    std::string Before;
    const TRun Run = RunInAFolderMadeReadOnly(Folder, [&](const auto& Ask) {
      Before = Tables();
      for (const std::string& Command : Step) {
        ASSERT_EQ(Ask(Command), "ok");
        ASSERT_EQ(Ask("sync"), "ok");
      }
    });
    ASSERT_EQ(Run.Boxes.size(), 1u) << Boxes(Run);
    EXPECT_NE(Run.Boxes[0].find("You have no rights to write in the in/out program folder"), std::string::npos)
        << Boxes(Run);
    EXPECT_EQ(Run.Boxes[0].find("History Logs"), std::string::npos) << Boxes(Run);
    EXPECT_EQ(Tables(), Before) << Boxes(Run);
    fs::remove_all(Folder);
  }
}

// The receptionist's board is up when its folder is made read-only for its user: History Logs
// and Event Titles, whose tables' lock files cannot be made then, each say in one box that there
// is no right to write the folder (not the engine's words alone), open no window, and the program
// goes on until it is ended (exit status 0).
TEST_F(StartFailureTest, WindowsOnTheTablesInAFolderMadeReadOnlyEndNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "the program runs as another user only when started by the superuser";
  fs::permissions(Dir, fs::perms::all);
  const struct {
    const char* Command;
    size_t Boxes;  // Event Titles gives its hint first
  } Commands[] = {{"menu frmSummary ools1|Logs1", 1}, {"menu frmSummary ools1|EventList1", 2}};
  for (const auto& C : Commands) {
    SCOPED_TRACE(C.Command);
    const std::string Folder = Dir + "/office";
    const TRun Run = RunInAFolderMadeReadOnly(Folder, [&](const auto& Ask) {
      ASSERT_EQ(Ask(C.Command), "ok");
      ASSERT_EQ(Ask("sync"), "ok");
    });
    EXPECT_EQ(Run.Status, 0) << Boxes(Run);
    ASSERT_EQ(Run.Boxes.size(), C.Boxes) << Boxes(Run);
    EXPECT_NE(Run.Boxes.back().find("You have no rights to write in the in/out program folder"), std::string::npos)
        << Boxes(Run);
    for (const std::string& Box : Run.Boxes) EXPECT_EQ(Box.find("|Opening table"), std::string::npos) << Boxes(Run);
    fs::remove_all(Folder);
  }
}

// The form each program shows once it is up, and the program's arguments.
struct TUpProgram {
  const char* Name;
  std::vector<std::string> Args;
  const char* Form;
};
const TUpProgram UpPrograms[] = {{"Gelvorn32", {}, "frmSummary"}, {"Kestrin32", {"ANNP"}, "frmMainMenu"}};

// The lock files left in Folder.
std::vector<std::string> LockFiles(const std::string& Folder) {
  std::vector<std::string> Names;
  for (const std::string& Name : Listing(Folder))
    if (Name.size() > 4 && Name.compare(Name.size() - 4, 4, ".net") == 0) Names.push_back(Name);
  return Names;
}

// Another user made the board's lock file 100 MB long while no program ran: each program starts
// within the usual wait (it reads no slot past the last one a lock file can have), says in one box
// that it cut the file back, works on a lock file of the right length, and removes it at its end.
TEST_F(StartFailureTest, ALockFileMadeHugeIsCutBackAndTheProgramStarts) {
  for (const TUpProgram& P : UpPrograms) {
    SCOPED_TRACE(P.Name);
    const std::string Folder = Dir + "/office";
    MakeDemo(Folder);
    const std::string Net = Folder + "/Abrelo.net";
    { std::ofstream Planted(Net, std::ios::binary); }
    fs::resize_file(Net, std::uintmax_t(100) << 20);
    std::uintmax_t SizeWhileUp = 0;
    const TRun Run = RunToItsEnd(Dir, P.Name, P.Args, Folder, false, false, [&](const auto& Ask) {
      ASSERT_TRUE(testsupport::WaitUntil(P.Form, [&] { return Ask(std::string("find ") + P.Form) == "ok 1"; }));
      SizeWhileUp = fs::file_size(Net);
    });
    EXPECT_EQ(Run.Status, 0) << Boxes(Run);
    EXPECT_EQ(SizeWhileUp, 15u + 255u * 28u) << Boxes(Run);
    ASSERT_EQ(Run.Boxes.size(), 1u) << Boxes(Run);
    EXPECT_NE(Run.Boxes[0].find("\"Abrelo.net\", 104857600 bytes"), std::string::npos) << Boxes(Run);
    EXPECT_EQ(LockFiles(Folder), std::vector<std::string>{}) << Boxes(Run);
    fs::remove_all(Folder);
  }
}

// The board's stored column layout in its settings file (win.ini) holds widths it cannot use, or
// the file has grown to 200,000 lines: the board starts within the usual wait, each column it could
// not read at its usual width with one word of it; never the box that sends the user to the
// network's rights.
TEST_F(StartFailureTest, ABadOrHugeSettingsFileGivesTheDefaultsAndAWord) {
  const std::string Section = "[frmSummarytheGrid]\r\n";
  std::string Lines;
  for (int I = 0; I < 200000; ++I) Lines += "Line" + std::to_string(I) + "=" + std::to_string(I % 50) + ";;x;;F\r\n";
  const struct {
    const char* What;
    std::string Settings;
    const char* Word;  // nullptr: no box
  } Cases[] = {
      {"a width that is text", Section + "EmpName=22;;NAME;;T\r\nBack_At=abc;;X;;F\r\n",
       "(Back_At): those columns keep their usual width"},
      {"a width of a million digits", Section + "Back_At=" + std::string(1000000, '9') + ";;X;;F\r\n",
       "(Back_At): those columns keep their usual width"},
      {"200,000 lines in another section", Section + "EmpName=22;;NAME;;T\r\n[Pasted]\r\n" + Lines, nullptr},
      {"200,000 lines in the board's section", Section + "EmpName=22;;NAME;;T\r\n" + Lines,
       "columns past the 256 a grid shows"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Folder = Dir + "/office";
    MakeDemo(Folder);
    fs::create_directories(Dir + "/config/InOutBoard");
    std::ofstream(Dir + "/config/InOutBoard/win.ini", std::ios::binary) << C.Settings;
    const TRun Run = RunToItsEnd(Dir, "Gelvorn32", {}, Folder, false, false, [&](const auto& Ask) {
      ASSERT_TRUE(testsupport::WaitUntil("the board", [&] { return Ask("find frmSummary") == "ok 1"; }));
    });
    EXPECT_EQ(Run.Status, 0) << Boxes(Run);
    for (const std::string& Box : Run.Boxes) EXPECT_EQ(Box.find("FULL rights"), std::string::npos) << Boxes(Run);
    if (C.Word) {
      ASSERT_EQ(Run.Boxes.size(), 1u) << Boxes(Run);
      EXPECT_NE(Run.Boxes[0].find(C.Word), std::string::npos) << Boxes(Run);
    } else {
      EXPECT_EQ(Run.Boxes.size(), 0u) << Boxes(Run);
    }
    fs::remove_all(Folder);
    fs::remove_all(Dir + "/config");
  }
}

// The settings folder cannot be written (XDG_CONFIG_HOME names a file): the board's Exit says once
// that its column layout could not be saved and ends normally, its lock files gone; the end of the
// desktop session (SIGTERM) ends either program as normally, without a box. Before, the board
// ended with an abort (status 134) and left its lock files.
TEST_F(StartFailureTest, ASettingsFolderThatCannotBeWrittenEndsNothingBadly) {
  const std::string NotAFolder = Dir + "/settings-file";
  std::ofstream(NotAFolder) << "not a folder";
  const struct {
    const TUpProgram& Program;
    const char* Ending;  // a menu command, or nullptr for SIGTERM
    const char* Word;    // nullptr: no box
  } Cases[] = {{UpPrograms[0], "menu frmSummary Exit1", "The column layout could not be saved"},
               {UpPrograms[0], nullptr, nullptr},
               {UpPrograms[1], nullptr, nullptr}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Program.Name) + (C.Ending ? ", Exit" : ", SIGTERM"));
    const std::string Folder = Dir + "/office";
    MakeDemo(Folder);
    const TRun Run = RunToItsEnd(
        Dir, C.Program.Name, C.Program.Args, Folder, false, false,
        [&](const auto& Ask) {
          const std::string Find = std::string("find ") + C.Program.Form;
          ASSERT_TRUE(testsupport::WaitUntil(C.Program.Form, [&] { return Ask(Find) == "ok 1"; }));
          ASSERT_EQ(Ask("sync"), "ok");
          if (C.Ending)
            ASSERT_EQ(Ask(C.Ending), "ok");
          else
            ASSERT_EQ(kill(ProgramRunning, SIGTERM), 0);
        },
        {{"XDG_CONFIG_HOME", NotAFolder}});
    EXPECT_EQ(Run.Status, 0) << Boxes(Run);
    EXPECT_EQ(Run.Output.find("terminate called"), std::string::npos) << Boxes(Run);
    if (C.Word) {
      ASSERT_EQ(Run.Boxes.size(), 1u) << Boxes(Run);
      EXPECT_NE(Run.Boxes[0].find(C.Word), std::string::npos) << Boxes(Run);
    } else {
      EXPECT_EQ(Run.Boxes.size(), 0u) << Boxes(Run);
    }
    EXPECT_EQ(LockFiles(Folder), std::vector<std::string>{}) << Boxes(Run);
    fs::remove_all(Folder);
  }
}

// The board's name index missing or damaged, or an empty board table: the board refuses to start
// with advice that names the tables tool's repair (not the history's repair in the board, which a
// board that does not start cannot reach); the repair run as advised mends the folder, and the
// board then starts.
TEST_F(StartFailureTest, ABoardTableTheProgramsCannotUseIsMendedByTheTablesToolAsAdvised) {
  const struct {
    const char* What;
    std::function<void(const std::string&)> Damage;
    size_t BoxesAfter;  // a board made anew asks for names
  } Cases[] = {
      {"name index missing", [](const std::string& F) { fs::remove(F + "/Namesidx.ind"); }, 0},
      {"name index damaged",
       [](const std::string& F) {
         std::fstream Index(F + "/Namesidx.ind", std::ios::binary | std::ios::in | std::ios::out);
         Index.write(std::string(16, '\xFF').data(), 16);
       },
       0},
      {"board table empty", [](const std::string& F) { fs::resize_file(F + "/Abrelo.dat", 0); }, 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Folder = Dir + "/office";
    MakeDemo(Folder);
    C.Damage(Folder);
    const TRun Refused = RunToItsEnd(Dir, "Gelvorn32", {}, Folder);
    EXPECT_EQ(Refused.Status, 1) << Boxes(Refused);
    ASSERT_FALSE(Refused.Boxes.empty()) << Boxes(Refused);
    EXPECT_NE(Refused.Boxes.back().find("inout_make_tables --repair FOLDER"), std::string::npos) << Boxes(Refused);
    for (const std::string& Box : Refused.Boxes)
      EXPECT_EQ(Box.find("History Logs"), std::string::npos) << Boxes(Refused);

    testsupport::TChildProcess Tool("../../inout_make_tables", {"--repair", Folder},
                                    {.Input = false, .ErrorToOutput = true, .Env = {}});
    const std::string Out = Tool.ReadToEnd(600000);
    ASSERT_EQ(Tool.Wait(), 0) << Out;

    const TRun Mended = RunToItsEnd(Dir, "Gelvorn32", {}, Folder, false, false, [&](const auto& Ask) {
      ASSERT_TRUE(testsupport::WaitUntil("the board", [&] { return Ask("find frmSummary") == "ok 1"; }));
    });
    EXPECT_EQ(Mended.Status, 0) << Boxes(Mended);
    EXPECT_EQ(Mended.Boxes.size(), C.BoxesAfter) << Boxes(Mended);
    fs::remove_all(Folder);
  }
}

}  // namespace
}  // namespace startfailure_process_test
