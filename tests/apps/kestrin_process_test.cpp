// The individual-user program as a real process beside the receptionist's data module on one folder:
// the program started on the folder for a login, driven over its automation socket on a virtual
// clock; the receptionist's side reads and writes the same tables through its own data module and
// status-change service. Run on the offscreen platform and, under Xvfb, on Qt's xcb platform.
#include <unistd.h>

#include "AppFolderFixture.h"
#include "ProgramProcess.h"
#include "framework/os/InstanceRegistry.h"
#include "receptionist/uDataModule.h"

namespace {

using namespace apptest;

// The program, started from the build tree for a login on the virtual clock.
class TKestrinProcess : public TProgramProcess {
 public:
  TKestrinProcess(const std::string& Socket, const std::string& Login)
      : TProgramProcess("../../Kestrin32", {Login, "--virtual-clock"}, Socket) {}
  ::testing::AssertionResult Connect() { return TProgramProcess::Connect("frmMainMenu"); }
};

class KestrinProcessTest : public DataModuleTest<receptionist::Tdm1> {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    if (HasFatalFailure()) return;
    Dialogs->Expect("Please click \"Add\" on the menu bar*", mrOk);
    Dm->openTables();
    const std::array<std::array<const char*, 2>, 2> People{{{"Ann Peel", "APEEL"}, {"Bob Lake", "BLAKE"}}};
    for (const auto& P : People) {
      Dm->mainTblAbrelo1->Append();
      Dm->mainTblAbrelo1->FieldByName("EmpName")->SetAsString(P[0]);
      Dm->mainTblAbrelo1->FieldByName("Logon")->SetAsString(P[1]);
      Dm->mainTblAbrelo1->FieldByName("Situation")->SetAsString("In");
      Dm->mainTblAbrelo1->Post();
    }
  }
  // Ann's board row as the receptionist's next refresh reads it.
  std::string Ann(const std::string& Field) {
    Dm->mainTblAbrelo1->Refresh();
    EXPECT_TRUE(Dm->mainTblAbrelo1->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
    return Dm->mainTblAbrelo1->FieldByName(Field)->AsString();
  }
  std::string Socket() { return "/tmp/iob-kestrin-" + std::to_string(getpid()) + ".sock"; }
};

TEST_F(KestrinProcessTest, BothProgramsWorkOnOneFolder) {
  TKestrinProcess K(Socket(), "apeel");
  ASSERT_TRUE(K.Connect());
  EXPECT_EQ(K.Ask("text frmMainMenu.pnlShowName"), "ok Ann Peel");

  // Out to lunch, back at 1:00 pm: the receptionist sees the row out and one open history row.
  K.Do("click frmMainMenu.rbLUNCH");
  K.Do("click frmMainMenu.RadioButton23");
  EXPECT_EQ(Ann("Situation"), "Lunch");
  EXPECT_EQ(Ann("Back_At"), "1:00 pm");
  auto Rows = HistoryRows(Dm->eventlogTblEventLog1);
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Logon, "Ann Peel");
  EXPECT_TRUE(Rows[0].Open);

  // The individual user's board shows Ann out (aqua); the receptionist sets her back in, and the
  // next 20-second re-read shows it (no aqua left).
  ASSERT_EQ(K.Ask("menu frmMainMenu Summary1"), "ok");
  ASSERT_EQ(K.Ask("sync"), "ok");
  ASSERT_EQ(K.Ask("modal"), "ok frmSummary");
  const std::string Shot = Dir + "/board.png";
  K.Do("grab frmSummary " + Shot);
  EXPECT_GT(CountColour(Shot, clAqua), 100);
  ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
  Dm->Check_IN();
  EXPECT_EQ(Ann("Situation"), "In");
  K.Do("advance 20000");
  K.Do("grab frmSummary " + Shot);
  EXPECT_EQ(CountColour(Shot, clAqua), 0);
  K.Do("menu frmSummary Exit1");
  EXPECT_EQ(K.Ask("modal"), "ok ");

  // Both edit Ann's row at once: the receptionist holds it while the individual user picks a time.
  // Neither ends or loses a write; the user's next try lands once the row is free.
  K.Do("click frmMainMenu.rbMEETING");
  ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
  Dm->mainTblAbrelo1->Edit();
  Dm->mainTblAbrelo1->FieldByName("Cell_Phone")->SetAsString("555-0101");
  K.Do("click frmMainMenu.RadioButton11");
  EXPECT_EQ(K.Ask("find frmMainMenu"), "ok 1");
  Dm->mainTblAbrelo1->Post();
  K.Do("click frmMainMenu.RadioButton12");
  EXPECT_EQ(Ann("Back_At"), "7:30 am");
  EXPECT_EQ(Ann("Cell_Phone"), "555-0101");
  EXPECT_EQ(Ann("Situation"), "In Meeting");
  EXPECT_EQ(K.Ask("exceptions"), "ok ");

  // Both close: no lock file or journal is left.
  EXPECT_EQ(K.Ask("menu frmMainMenu Exit1"), "ok");
  EXPECT_EQ(K.Wait(), 0);
  Dm.reset();
  for (const auto& E : fs::directory_iterator(Dir)) {
    const std::string Ext = E.path().extension().string();
    EXPECT_TRUE(Ext != ".net" && Ext != ".mov") << E.path();
  }
}

// The receptionist sets Ann to Lunch through the board's status change, with a note, while Ann's
// program idles showing her in. The "In" she clicks then was chosen on a screen that no longer
// showed what is stored: it is not recorded (the receptionist's absence stays open in the history,
// no question to clear the note); her program shows the Lunch and says why in a box. Her next
// click is recorded.
TEST_F(KestrinProcessTest, AnAbsenceTheReceptionistSetIsShownBeforeAClickCouldUndoIt) {
  TKestrinProcess K(Socket(), "apeel");
  ASSERT_TRUE(K.Connect());
  K.Do("advance 45100");
  ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
  Dm->CollectTheInfo("Lunch");
  ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("Logon", Variant("APEEL"), TLocateOptions{}));
  Dm->mainTblAbrelo1->Edit();
  Dm->mainTblAbrelo1->FieldByName("Job_Site")->SetAsString("Call my mobile");
  Dm->mainTblAbrelo1->Post();

  K.Do("click frmMainMenu.rbIN");
  const std::string Box = K.Ask("box");
  EXPECT_NE(Box.find("Your status was changed to  \"Lunch\"  elsewhere"), std::string::npos) << Box;
  ASSERT_EQ(K.Ask("answer 1"), "ok");
  ASSERT_EQ(K.Ask("sync"), "ok");
  EXPECT_EQ(K.Ask("box"), "ok");
  EXPECT_EQ(Ann("Situation"), "Lunch");
  EXPECT_EQ(Ann("Job_Site"), "Call my mobile");
  auto Rows = HistoryRows(Dm->eventlogTblEventLog1);
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_TRUE(Rows[0].Open);
  EXPECT_EQ(K.Ask("visible frmMainMenu.pnlReturnDate"), "ok 1");

  K.Do("click frmMainMenu.RadioButton23");
  EXPECT_EQ(Ann("Back_At"), "1:00 pm");
  EXPECT_EQ(Ann("Situation"), "Lunch");
  EXPECT_EQ(K.Ask("exceptions"), "ok ");
}

// Programs that tests start side by side never meet, whatever the test run around them holds.
// Another run's Kestrin32 in the registry the test's environment names (the machine's shared one
// when the test names none) does not stop this one at its "already running" box.
TEST_F(KestrinProcessTest, AnotherRunsCopyInTheTestsRegistryDoesNotStopTheStart) {
  const std::string Shared = Dir + "/shared";
  fs::create_directories(Shared);
  fs::permissions(Shared, fs::perms::owner_all);
  const char* Before = std::getenv("XDG_RUNTIME_DIR");
  const std::string Saved = Before ? Before : "";
  setenv("XDG_RUNTIME_DIR", Shared.c_str(), 1);
  {
    TInstanceRegistration OtherRun;
    ASSERT_TRUE(OtherRun.Register({"TfrmMainMenu", "  Pellmora", static_cast<DWORD>(getpid()), ""}));
    TKestrinProcess K(Socket(), "apeel");
    EXPECT_TRUE(K.Connect());
  }
  if (Before) setenv("XDG_RUNTIME_DIR", Saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

// Two programs given one socket name (as "x2" + 1234 and "x" + 21234 are) each answer for
// themselves.
TEST_F(KestrinProcessTest, TwoProgramsGivenOneSocketNameEachAnswerForThemselves) {
  auto Start = [&](const char* Login, const char* Run) {
    fs::create_directories(Dir + "/" + Run);
    fs::permissions(Dir + "/" + Run, fs::perms::owner_all);
    return std::make_unique<TProgramProcess>("../../Kestrin32", std::vector<std::string>{Login, "--virtual-clock"},
                                             Socket(), TProgramProcess::TEnv{{"XDG_RUNTIME_DIR", Dir + "/" + Run}});
  };
  auto Ann = Start("apeel", "runA");
  ASSERT_TRUE(Ann->Connect("frmMainMenu"));
  auto Bob = Start("blake", "runB");
  ASSERT_TRUE(Bob->Connect("frmMainMenu"));
  EXPECT_EQ(Bob->Ask("text frmMainMenu.pnlShowName"), "ok Bob Lake");
  EXPECT_EQ(Ann->Ask("text frmMainMenu.pnlShowName"), "ok Ann Peel");
}

}  // namespace
