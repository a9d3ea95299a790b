// The receptionist's board re-read on a network folder, where each file call is a round trip to the
// file server and every desk re-reads the board every 15 seconds: counted in file calls, on offices
// of 100, 1,000 and 10,000 people, with another program on the folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "engine/dataset/VmxDataSet.h"
#include "engine/storage/VmxNet.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/os/Files.h"
#include "framework/rtl/Clock.h"
#include "programs/tables/AppTables.h"
#include "receptionist/uDataModule.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RelationTestSupport.h"
#include "tests/support/TestFolder.h"

namespace {

namespace fs = std::filesystem;

std::string RereadPerson(int I) { return "Person " + std::to_string(I); }

// The offices' folders, each made once per test program (the 10,000-person board is what takes
// time to make) and removed at its end.
class TRereadOffices : public ::testing::Environment {
 public:
  void TearDown() override {
    for (const auto& [People, Dir] : FMade) testsupport::RemoveTestFolder(Dir);
    FMade.clear();
  }
  // A folder of the programs' tables with People people on the board, every fifth with a note.
  // The names are appended out of their order, so that the board's name order goes all over its
  // file, as in an office where people came and went.
  static const std::string& Folder(int People) {
    std::string& Dir = Instance().FMade[People];
    if (!Dir.empty()) return Dir;
    Dir = GetTempPath() + "h_boardreread_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(People);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    EXPECT_EQ(apptables::CreateAppTables(Dir), "");
    // The table alone in the folder: its rows go in without a visit of the lock file each.
    TVmxDatabase Db(nullptr);
    Db.SetName("BoardRereadMaker");
    Db.SetLocation(Dir);
    TVmxTable Board(nullptr);
    Board.SetDatabaseName("BoardRereadMaker");
    Board.SetTableName("Abrelo.dat");
    Board.SetExclusive(true);
    Board.Open();
    for (int K = 0; K < People; ++K) {
      const int I = int(Int64(K) * 7919 % People);
      Board.Append();
      Board.FieldByName("EmpName")->SetAsString(RereadPerson(I));
      Board.FieldByName("Logon")->SetAsString("USER" + std::to_string(I));
      Board.FieldByName("Situation")->SetAsString("In");
      Board.FieldByName("AM_PM")->SetAsString("Sales");
      if (I % 5 == 0) Board.FieldByName("Job_Site")->SetAsString("At the client's office until three");
      Board.Post();
    }
    Board.Close();
    Db.Close();
    return Dir;
  }

 private:
  static TRereadOffices& Instance() {
    static TRereadOffices* const Made = [] {
      auto* E = new TRereadOffices;
      ::testing::AddGlobalTestEnvironment(E);  // gtest owns it
      return E;
    }();
    return *Made;
  }
  std::map<int, std::string> FMade;
};

class BoardRereadCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OldDir = fs::current_path();
    // The locker thread gives up the read locks a while after the last read, by the system's tick
    // count, as in the program.
    NoLockerThread = false;
    SetClock(nullptr);
  }
  void TearDown() override {
    Dialogs.reset();
    fs::current_path(OldDir);
    NoLockerThread = true;
    // A fresh application for the next case.
    DoneApplication();
  }
  fs::path OldDir;
  std::unique_ptr<TScriptedDialogs> Dialogs = std::make_unique<TScriptedDialogs>();
};

// Every row of the board read again, as the 15-second refresh does (all fields of each): the rows,
// and the return times shown, in the board's order.
struct TReread {
  int Rows = 0;
  std::map<std::string, std::string> BackAt;  // the people with a return time
};
TReread Reread(TVmxTable* Board) {
  TReread R;
  Board->Refresh();
  for (Board->First(); !Board->Eof(); Board->Next()) {
    ++R.Rows;
    for (Integer C = 0; C < Board->FieldCount(); ++C) (void)(*Board->Fields())[C]->AsString();
    const std::string Back = Board->FieldByName("Back_At")->AsString();
    if (!Back.empty()) R.BackAt[Board->FieldByName("EmpName")->AsString()] = Back;
  }
  return R;
}

// A board re-read that finds the board unchanged (the change counter in the board's lock file says
// so) costs the lock file's visits (its read lock taken, and given up by the locker thread) and
// nothing else: not one read of the board's data file, the same number of calls for 10,000 people
// as for 100. Another program's change is still seen at the next re-read, and the re-read after
// that finds the board unchanged again.
TEST_F(BoardRereadCallsTest, OnANetworkFolderAnUnchangedBoardIsReadAgainFromTheLockFilesCounterAlone) {
  std::map<int, UInt64> CallsAt;
  for (const int People : {100, 1000, 10000}) {
    SCOPED_TRACE(std::to_string(People) + " people");
    const std::string& Dir = TRereadOffices::Folder(People);
    const testsupport::TNetworkFolderScope Network(Dir);
    fs::current_path(Dir);
    receptionist::Tdm1 Dm(nullptr);
    Dm.AfterConstruction();
    Dm.openTables();
    TVmxTable* Board = Dm.mainTblAbrelo1;
    ASSERT_TRUE(Board->Active()) << Dialogs->TranscriptText();
    // Another program has the board open, as in an office.
    testsupport::TChildProcess Other("component_helper", {});
    ASSERT_EQ(Other.Ask("open " + Dir + " Abrelo.dat").substr(0, 2), "ok");
    // The calls of a re-read, from a quiet moment to a quiet moment after it (the locker thread's
    // release of the read lock counts with it), and its reads: the lock file's two (at the read
    // lock's visit and at its release's) and no more, so none of the board's data file.
    UInt64 Calls = 0, Reads = 0;
    const auto Counted = [&] {
      const auto Quiet = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
      Quiet();
      CountFileCalls(true);
      TReread Seen;
      {
        // The read lock's release waits for the re-read's end: a sanitizer's build on a busy
        // machine can take longer between two of the walk's batches than the locker thread waits
        // before it gives the lock up, and would count a visit of the lock file for each.
        const reltest::TLongReleaseHold LongHold;
        const TReleaseHold Hold;
        Seen = Reread(Board);
      }
      Quiet();
      Calls = FileCallsCounted();
      Reads = FileCallsCounted(TFileCall::Read);
      CountFileCalls(false);
      return Seen;
    };
    // The board as it has been showing a while: read at the start and at the refreshes since.
    EXPECT_EQ(Reread(Board).Rows, People);
    EXPECT_EQ(Reread(Board).Rows, People);
    TReread Seen = Counted();
    EXPECT_EQ(Seen.Rows, People);
    EXPECT_TRUE(Seen.BackAt.empty());
    EXPECT_LE(Reads, 2u) << "the board's data file was read, in " << Calls << " calls";
    EXPECT_LE(Calls, 8u);
    CallsAt[People] = Calls;

    // The other program gives a person a return time: the next re-read shows it; the one after it
    // finds the board unchanged again.
    ASSERT_EQ(Other.Ask("first").substr(0, 2), "ok");
    const std::string Changed = Other.Ask("get EmpName").substr(3);
    ASSERT_EQ(Other.Ask("edit").substr(0, 2), "ok");
    ASSERT_EQ(Other.Ask("set Back_At 3:15 pm").substr(0, 2), "ok");
    ASSERT_EQ(Other.Ask("post").substr(0, 2), "ok");
    Seen = Reread(Board);
    EXPECT_EQ(Seen.Rows, People);
    EXPECT_EQ(Seen.BackAt, (std::map<std::string, std::string>{{Changed, "3:15 pm"}}));
    Seen = Counted();
    EXPECT_EQ(Seen.BackAt.size(), 1u);
    EXPECT_LE(Reads, 2u) << "after the change was read: the board's data file was read, in " << Calls << " calls";
    EXPECT_LE(Calls, 8u);
  }
  // The count does not grow with the people (the margin is one visit of the lock file, a release
  // that a slow machine may count on either side).
  EXPECT_LE(CallsAt[1000], CallsAt[100] + 4);
  EXPECT_LE(CallsAt[10000], CallsAt[100] + 4);
}

}  // namespace
