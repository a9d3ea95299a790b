// The receptionist's board (or the individual program) as a process on a real X server, on a small
// folder of three people, driven through the X server (tests/support/XSession.h).
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/apps/AppFolderFixture.h"
#include "tests/apps/ProgramProcess.h"
#include "tests/support/XSession.h"

namespace apptest {

struct TPoint2 {
  int X = 0, Y = 0;
};

class ProgramOnXTest : public AppFolderTest {
 protected:
  void SetUp() override {
    if (!xsession::OnRealX()) GTEST_SKIP() << "needs a real X server (tests/xvfb-test, QT_QPA_PLATFORM=xcb)";
    AppFolderTest::SetUp();
    if (HasFatalFailure()) return;
    TVmxDatabase Db(nullptr);
    Db.SetName("OnXDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("OnXDb");
    T.SetTableName("Abrelo.dat");
    T.Open();
    struct TRow {
      const char *Name, *Logon, *Status, *Dept, *Note;
    };
    for (const TRow& R : {TRow{"Ann Peel", "APEEL", "In", "Sales", "Call my mobile"},
                          TRow{"Bob Lake", "BLAKE", "Lunch", "IT", ""},
                          TRow{"Cid Moss", "CMOSS", "In", "Sales", ""}}) {
      T.Append();
      T.FieldByName("EmpName")->SetAsString(R.Name);
      T.FieldByName("Logon")->SetAsString(R.Logon);
      T.FieldByName("Situation")->SetAsString(R.Status);
      T.FieldByName("AM_PM")->SetAsString(R.Dept);
      if (*R.Note) T.FieldByName("Job_Site")->SetAsString(R.Note);
      T.Post();
    }
    T.Close();
    Db.Close();
  }
  void TearDown() override {
    if (!xsession::OnRealX()) return;
    Program.reset();
    AppFolderTest::TearDown();
  }

  TProgramProcess::TEnv Env() const {
    fs::create_directories(Dir + "/run");
    fs::permissions(Dir + "/run", fs::perms::owner_all);
    return {{"XDG_CONFIG_HOME", Dir + "/config"}, {"XDG_RUNTIME_DIR", Dir + "/run"}};
  }
  // Starts the receptionist's board (virtual clock: its timers run only when the test says).
  void StartBoard() {
    Program = std::make_unique<TProgramProcess>("../../Gelvorn32", std::vector<std::string>{"--virtual-clock"},
                                                "/tmp/iob-x" + std::to_string(getpid()) + ".sock", Env());
    ASSERT_TRUE(Program->Connect("frmSummary"));
    ASSERT_NE(xsession::TXInput::WaitWindow("Pellmora"), 0u);
    Settle();
  }
  // Lets the program read and handle what the X server has sent it so far.
  void Settle(int Ms = 250) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
    ASSERT_EQ(Program->Ask("sync"), "ok");
  }
  TPoint2 Point(const std::string& Command) {
    TPoint2 P;
    const std::string A = Program->Ask(Command);
    EXPECT_EQ(std::sscanf(A.c_str(), "ok %d %d", &P.X, &P.Y), 2) << Command << ": " << A;
    return P;
  }
  // The middle of a cell of the board's grid (column 0 is the indicator, row 0 the titles).
  TPoint2 Cell(int Col, int Row) { return Point("cell frmSummary.theGrid " + std::to_string(Col) + " " + std::to_string(Row)); }
  // A field of the board row of the login, read from the table as stored.
  std::string BoardField(const std::string& Logon, const std::string& Field) {
    TVmxDatabase Db(nullptr);
    Db.SetName("OnXReadDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("OnXReadDb");
    T.SetTableName("Abrelo.dat");
    T.Open();
    std::string V = "<no row>";
    for (T.First(); !T.Eof(); T.Next())
      if (T.FieldByName("Logon")->AsString() == Logon) V = T.FieldByName(Field)->AsString();
    T.Close();
    Db.Close();
    return V;
  }

  std::unique_ptr<TProgramProcess> Program;
};

}  // namespace apptest
