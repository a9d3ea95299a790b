// The individual user's data module on real table files: where its service differs from the
// receptionist's (any capitals of "Gone For The Day", "?" always, the comment question always, the
// own-status screen's return date and first title) and its start-up failure.
#include "individual/uKestrinDataModule.h"

#include <cstdio>

#include "AppFolderFixture.h"
#include "engine/storage/VmxNet.h"
#include "framework/os/System.h"
#include "framework/os/Files.h"
#include "office/uStatusChangeLock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RelationTestSupport.h"
#include "tests/support/TestFolder.h"

namespace individualdm_test {
namespace {

using namespace apptest;
using individual::Tdm1;

using IndividualDmTest = DataModuleTest<Tdm1>;

TEST_F(IndividualDmTest, TheUsersOwnChangesFollowTheScreen) {
  Dm->OpenTables();
  Dm->mainTblAbrelo1->Append();
  Dm->mainTblAbrelo1->FieldByName("EmpName")->SetAsString("Ann \"Red\" Peel");
  Dm->mainTblAbrelo1->FieldByName("Job_Site")->SetAsString("at the bank");
  Dm->mainTblAbrelo1->Post();
  std::vector<std::string> Shown;
  Dm->OnShowReturnDate = [&](const std::string& D) { Shown.push_back(D); };
  Dm->OnFirstEventTitle = [] { return std::string("Here"); };

  struct Case {
    const char* Status;
    Integer Days;  // on Friday 11 December 2026
  };
  for (const Case C : {Case{"GONE FOR THE DAY", 3}, Case{"gone for the day", 3}, Case{"Lunch", 0}}) {
    SCOPED_TRACE(C.Status);
    SetDay(2026, 12, 11);
    Dm->CollectTheInfo(C.Status);
    const TDateTime Expected = EncodeDate(2026, 12, 11) + C.Days;
    EXPECT_EQ(Dm->mainTblAbrelo1->FieldByName("Return_Date")->AsDateTime(), Expected);
    EXPECT_EQ(Shown.back(), DateToStr(Expected));
    EXPECT_EQ(Board("Back_At"), "?");
  }
  // One open row, overwritten each time; check-in asks about the comment and takes the screen's title.
  Dialogs->Expect("Do you wish to have the notes or comments cleared?", mrYes);
  Dm->Check_IN();
  EXPECT_EQ(Board("Situation"), "Here");
  EXPECT_EQ(Board("Job_Site"), "");
  const auto Rows = HistoryRows(Dm->mainTblEventLog1);
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Situation, "Lunch");
  EXPECT_EQ(Rows[0].JobSite, "at the bank");
  EXPECT_FALSE(Rows[0].Open);
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// After the reconnect a change takes its status-change lock on the history table's own open of the
// file (on a network folder, where opening it again costs calls). Another process still meets that
// lock and cannot open the history alone while the program is connected; a second change of the
// program is still kept out; and the idle disconnect leaves nothing of the program open, so that
// another process may then have the file alone.
TEST_F(IndividualDmTest, AChangeLocksOnTheHistoryTablesOpenAndTheIdleDisconnectLetsGoOfIt) {
  const testsupport::TNetworkFolderScope Network(Dir);
  // Another process on the folder's files (tests/tools/os_lock_helper): each command's result.
  testsupport::TChildProcess Other("os_lock_helper", {});
  const auto Ask = [&](const std::string& Command) {
    long long Result = -99;
    unsigned Error = 0;
    if (!Other.Send(Command)) ADD_FAILURE() << "cannot talk to the other process";
    const auto Line = Other.ReadLine(20000);
    if (!Line || std::sscanf(Line->c_str(), "%lld %u", &Result, &Error) != 2) ADD_FAILURE() << Command;
    return Result;
  };
  const std::string History = Dir + "/EventLog.dat";
  const std::string Shared = std::to_string(fmOpenReadWrite | fmShareDenyNone);
  const std::string Alone = std::to_string(fmOpenReadWrite | fmShareExclusive);
  // Whether the other process finds the status-change lock's byte held.
  const auto LockSeen = [&] {
    const long long H = Ask("open " + History + " " + Shared);
    EXPECT_GE(H, 0);
    const bool Seen = Ask("probe " + std::to_string(H) + " 1073741824 1") == 1;
    Ask("close " + std::to_string(H));
    return Seen;
  };
  const auto CanHaveAlone = [&] {
    const long long H = Ask("open " + History + " " + Alone);
    if (H >= 0) Ask("close " + std::to_string(H));
    return H >= 0;
  };

  Dm->OpenTables();
  Dm->mainTblAbrelo1->Append();
  Dm->mainTblAbrelo1->FieldByName("EmpName")->SetAsString("Ann Peel");
  Dm->mainTblAbrelo1->FieldByName("Logon")->SetAsString("APEEL");
  Dm->mainTblAbrelo1->Post();
  const auto Disconnect = [&] {
    Dm->mainTblChoices1->Close();
    Dm->mainTblAbrelo1->Close();
    Dm->VmxDatabase1->SetConnected(false);
    TStatusChangeLock::CloseKeptFile();
  };
  for (const char* Status : {"Lunch", "In Meeting"}) {
    SCOPED_TRACE(Status);
    Disconnect();
    EXPECT_TRUE(CanHaveAlone());
    // The reconnect, the user's row, the change.
    Dm->VmxDatabase1->Open();
    Dm->mainTblChoices1->SetActive(true);
    Dm->mainTblAbrelo1->SetActive(true);
    Dm->mainTblEventLog1->SetActive(true);
    ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
    int SeenDuringChange = 0;
    Dm->OnShowReturnDate = [&](const std::string&) {
      SeenDuringChange += LockSeen() ? 1 : 0;
      // A second change of this program on the same table waits for the first.
      const TStatusChangeLock Second(*Dm->mainTblEventLog1, 0);
      EXPECT_FALSE(Second.Held());
    };
    Dm->CollectTheInfo(Status);
    EXPECT_EQ(SeenDuringChange, 1);
    EXPECT_EQ(Board("Situation"), Status);
    EXPECT_FALSE(LockSeen());
    EXPECT_FALSE(CanHaveAlone());
  }
  Dm->OnShowReturnDate = nullptr;
  Disconnect();
  Dm->mainTblEventLog1->Close();
  EXPECT_TRUE(CanHaveAlone());
  EXPECT_EQ(Ask("delete " + Dir + "/Inidx.ind"), 1);
  Other.Send("exit");
  Other.CloseInput();
}

// On a network folder the program holds the releases of its locks over the reconnect and the
// status change after it: the board's read lock that the reconnect's open took still serves the
// row's lookup (the locker thread ticking meanwhile; the test lengthens the hold's window, which a
// busy machine's reconnect could outlast), and the change finds the row and the history as another program left them just
// before (it writes over the open row the other program appended). Once the change is over nothing
// of this program's is held: the other program checks the person in at once.
TEST_F(IndividualDmTest, OnANetworkFolderTheReconnectsLocksServeTheChangeAndGoWithIt) {
  const testsupport::TNetworkFolderScope Network(Dir);
  SetClock(nullptr);  // the system's tick count: releases are deferred as in the program
  NoLockerThread = false;
  Dm->OpenTables();
  Dm->mainTblAbrelo1->Append();
  Dm->mainTblAbrelo1->FieldByName("EmpName")->SetAsString("Ann Peel");
  Dm->mainTblAbrelo1->FieldByName("Logon")->SetAsString("APEEL");
  Dm->mainTblAbrelo1->Post();
  // The other program: the individual user's data module in a process of its own.
  const auto Other = [&](const std::string& Status) {
    testsupport::TChildProcess P("individual_dm_helper", {Dir, "once", Status, "Ann Peel"});
    EXPECT_EQ(P.ReadLine(20000), std::optional<std::string>("done 0")) << Status;
    EXPECT_EQ(P.Wait(), 0);
  };
  for (const char* Status : {"Lunch", "In Meeting"}) {
    SCOPED_TRACE(Status);
    Dm->mainTblChoices1->Close();
    Dm->mainTblAbrelo1->Close();
    Dm->VmxDatabase1->SetConnected(false);
    TStatusChangeLock::CloseKeptFile();
    Other("Vacation");
    {
      const reltest::TLongReleaseHold LongHold;
      const TReleaseHold Hold;
      Dm->VmxDatabase1->Open();
      Dm->mainTblChoices1->SetActive(true);
      Dm->mainTblAbrelo1->SetActive(true);
      Dm->mainTblEventLog1->SetActive(true);
      SleepMs(5 * TVmxLockFile2::LockerTickMs);
      CountFileCalls(true);
      ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
      EXPECT_EQ(FileCallsCounted(TFileCall::Lock), 0u);
      CountFileCalls(false);
      EXPECT_EQ(Dm->CollectTheInfo(Status), office::TStatusChangeResult::Recorded);
    }
    EXPECT_EQ(Board("Situation"), Status);
    Other("In");
  }
  std::vector<std::string> Rows;
  for (const THistoryRow& R : HistoryRows(Dm->mainTblEventLog1)) Rows.push_back(R.Situation + (R.Open ? "(open)" : ""));
  EXPECT_EQ(Rows, (std::vector<std::string>{"Lunch", "In Meeting"}));
  Dm->mainTblEventLog1->Close();
  Dm->VmxDatabase1->SetConnected(false);
  TStatusChangeLock::CloseKeptFile();
  for (const char* Table : {"Abrelo.dat", "EventLog.dat"})
    EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "/" + Table), "") << Table;
}

TEST_F(IndividualDmTest, TablesThatCannotOpenEndTheProgram) {
  fs::remove(Dir + "/Choices.dat");
  Dialogs->Expect("In the \"individual user\" program, I cannot open the program's database tables ...*Read-Only\"!",
                  mrOk);
  ASSERT_FALSE(Application->Terminated());
  Dm->OpenTables();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(Dialogs->Pending(), 0u);
}

}  // namespace
}  // namespace individualdm_test
