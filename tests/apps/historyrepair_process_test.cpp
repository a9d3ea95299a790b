// Both programs as real processes on one folder whose history lost an index file: each program's
// repair of the history indexes runs once no other live program has the history open, its own
// connections and those of a killed program do not hold it back, and status changes refused before
// the repair write nothing half-way.
#include <signal.h>
#include <unistd.h>

#include "TwoPeopleFolderFixture.h"
#include "tests/support/FileBytes.h"
#include "office/uStatusChange.h"

namespace {

using namespace apptest;

class HistoryRepairTest : public TwoPeopleFolderTest {
 protected:
  // The board's status of a person and the history's rows, read by the test as a third program.
  std::string Status(const std::string& Logon) {
    TVmxDatabase Db(nullptr);
    Db.SetName("HistoryRepairReadDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("HistoryRepairReadDb");
    T.SetTableName("Abrelo.dat");
    T.Open();
    std::string S = T.Locate("Logon", Variant(Logon), TLocateOptions{}) ? T.FieldByName("Situation")->AsString() : "?";
    T.Close();
    Db.Close();
    return S;
  }
  std::vector<THistoryRow> History() {
    TVmxDatabase Db(nullptr);
    Db.SetName("HistoryRepairReadDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("HistoryRepairReadDb");
    T.SetTableName("EventLog.dat");
    auto Rows = HistoryRows(&T);
    Db.Close();
    return Rows;
  }
  static Integer Live() { return office::LiveConnections("EventLog.net"); }
  // Connections registered in the history's lock file, live or dead.
  Integer Registered() const {
    const std::vector<Byte> F = ReadFileBytes(Dir + "/EventLog.net");
    Integer N = 0;
    for (std::size_t Slot = LockFileHeaderSize; Slot + LockFileSlotSize <= F.size(); Slot += LockFileSlotSize)
      N += F[Slot + 17] == 1;
    return N;
  }
};

// Answers the box the program shows now (OK) and gives its text; "" when none shows.
std::string AnswerBox(TProgramProcess& P) {
  std::string Box = P.Ask("box");
  if (Box == "ok") return "";
  EXPECT_EQ(P.Ask("answer 1"), "ok");
  EXPECT_EQ(P.Ask("sync"), "ok");
  return Box;
}

// The receptionist opens the History Logs with Logonidx.ind gone. Its own sessions, which held the
// history since its last status change, let it go first; a live individual program that has the
// history open holds the repair back (the receptionist says so and stays on its board); once that
// program was killed, its connection left in the lock file does not: the repair runs and the log
// window opens on every row.
TEST_F(HistoryRepairTest, TheReceptionistsRepairWaitsForALiveProgramOnlyNotForItselfOrADeadOne) {
  TProgramProcess Receptionist("../../Gelvorn32", {"--virtual-clock"}, Socket("g"), Env());
  ASSERT_TRUE(Receptionist.Connect("frmSummary"));
  auto User = std::make_unique<TProgramProcess>("../../Kestrin32", std::vector<std::string>{"blake", "--virtual-clock"},
                                                Socket("k"), Env());
  ASSERT_TRUE(User->Connect("frmMainMenu"));
  Receptionist.Do("menu frmSummary ChangeStatus1|Lunch1");
  User->Do("click frmMainMenu.rbLUNCH");
  User->Do("click frmMainMenu.RadioButton23");
  ASSERT_EQ(Status("APEEL"), "Lunch");
  ASSERT_EQ(Status("BLAKE"), "Lunch");
  ASSERT_GE(Live(), 2);
  fs::remove(Dir + "/Logonidx.ind");

  Receptionist.Do("menu frmSummary ools1|Logs1");
  EXPECT_NE(AnswerBox(Receptionist).find("another in/out program has the history log open"), std::string::npos);
  EXPECT_EQ(AnswerBox(Receptionist), "");
  EXPECT_EQ(Receptionist.Ask("modal"), "ok ");
  EXPECT_FALSE(fs::exists(Dir + "/Logonidx.ind"));

  User.reset();  // killed
  Receptionist.Do("menu frmSummary ools1|Logs1");
  EXPECT_EQ(AnswerBox(Receptionist), "");
  EXPECT_EQ(Receptionist.Ask("modal"), "ok frmLogForm");
  EXPECT_TRUE(fs::exists(Dir + "/Logonidx.ind"));
  Receptionist.Do("closemodal 2");
  EXPECT_EQ(Receptionist.Ask("modal"), "ok ");
  const auto Rows = History();
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows[0].Logon + " " + Rows[0].Situation, "Ann Peel Lunch");
  EXPECT_EQ(Rows[1].Logon + " " + Rows[1].Situation, "Bob Lake Lunch");
  EXPECT_EQ(Receptionist.Ask("exceptions"), "ok ");
}

// The individual program repairs at a status change once no other program has the history open:
// not while the receptionist's sessions still hold it after the receptionist's own change, but
// after the receptionist's next board refresh; a program killed with the history open does not
// hold it back. Changes refused until then, in either program, write nothing at all, neither the
// board row nor the history, and the user is told.
TEST_F(HistoryRepairTest, TheIndividualProgramsRepairRunsOnceTheReceptionistIsIdleAndRefusedChangesWriteNothing) {
  TProgramProcess Receptionist("../../Gelvorn32", {"--virtual-clock"}, Socket("g"), Env());
  ASSERT_TRUE(Receptionist.Connect("frmSummary"));
  TProgramProcess User("../../Kestrin32", {"blake", "--virtual-clock"}, Socket("k"), Env());
  ASSERT_TRUE(User.Connect("frmMainMenu"));
  testsupport::TChildProcess Dying("component_helper", {});
  Dying.Send("open " + Dir + " EventLog.dat");
  ASSERT_EQ(Dying.ReadLine(20000).value_or("").substr(0, 2), "ok");
  Receptionist.Do("menu frmSummary ChangeStatus1|Lunch1");
  ASSERT_EQ(Status("APEEL"), "Lunch");
  fs::remove(Dir + "/Logonidx.ind");

  // Bob's change meets the receptionist's open history: no repair, nothing written, Bob is told.
  User.Do("click frmMainMenu.rbLUNCH");
  EXPECT_NE(AnswerBox(User), "");
  while (!AnswerBox(User).empty()) {
  }
  EXPECT_FALSE(fs::exists(Dir + "/Logonidx.ind"));
  EXPECT_EQ(Status("BLAKE"), "In");

  // The board refreshes and lets the history go. Ann comes back: the history cannot take her
  // return, so her board row stays out (her open row must not take her next absence) and the
  // receptionist is told.
  Receptionist.Do("advance 15000");
  Receptionist.Do("menu frmSummary ChangeStatus1|IN1");
  EXPECT_NE(AnswerBox(Receptionist), "");
  while (!AnswerBox(Receptionist).empty()) {
  }
  EXPECT_EQ(Status("APEEL"), "Lunch");
  auto Rows = History();
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_TRUE(Rows[0].Open);

  // After the next refresh, and with the other program killed, Bob's next change repairs; then
  // both changes are written.
  Receptionist.Do("advance 15000");
  Dying.Kill(SIGKILL);
  Dying.Wait();
  // Left in the lock file: the killed one only (Bob's program closed what its refused change's
  // reconnect had opened).
  EXPECT_EQ(Live(), 0);
  EXPECT_EQ(Registered(), 1);
  User.Do("click frmMainMenu.rbLUNCH");
  EXPECT_EQ(AnswerBox(User), "");
  EXPECT_TRUE(fs::exists(Dir + "/Logonidx.ind"));
  EXPECT_EQ(Status("BLAKE"), "Lunch");
  Receptionist.Do("menu frmSummary ChangeStatus1|IN1");
  EXPECT_EQ(AnswerBox(Receptionist), "");
  EXPECT_EQ(Status("APEEL"), "In");
  Rows = History();
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows[0].Logon, "Ann Peel");
  EXPECT_FALSE(Rows[0].Open);
  EXPECT_EQ(Rows[1].Logon, "Bob Lake");
  EXPECT_TRUE(Rows[1].Open);
  EXPECT_EQ(Receptionist.Ask("exceptions"), "ok ");
  EXPECT_EQ(User.Ask("exceptions"), "ok ");
}

}  // namespace
