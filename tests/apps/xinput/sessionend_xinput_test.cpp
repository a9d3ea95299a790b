// The end of the desktop session (SIGTERM, as at logout) while a program waits for the answer to a
// box on the screen: both programs end promptly, with their tables closed (no lock file or journal
// left) and nothing written.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/apps/xinput/BoardOnX.h"
#include "tests/support/ChildProcess.h"

namespace apptest {
namespace {

using testsupport::EndsWithin;
using xsession::TXInput;

class SessionEndOnXTest : public ProgramOnXTest {
 protected:
  // The engine's lock files and record-move journals left in the folder.
  std::vector<std::string> LeftOpen() const {
    std::vector<std::string> Left;
    for (const auto& E : fs::directory_iterator(Dir)) {
      const std::string Ext = E.path().extension().string();
      if (Ext == ".net" || Ext == ".mov" || Ext == ".tra") Left.push_back(E.path().filename().string());
    }
    return Left;
  }
  std::string Row(const std::string& Logon) {
    return BoardField(Logon, "Situation") + "|" + BoardField(Logon, "Back_At") + "|" + BoardField(Logon, "Job_Site");
  }
  // Asks the program to end as at logout, a moment after its box showed, and checks that it ends
  // promptly and cleanly (killed if it does not, so the test goes on).
  template <class TProcess>
  void EndsAtSigterm(TProcess& P) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    P.Kill(SIGTERM);
    EXPECT_TRUE(EndsWithin(P.Pid(), 20000)) << "still running 20 seconds after SIGTERM";
    if (HasFailure()) P.Kill(SIGKILL);
    EXPECT_EQ(P.Wait(), 0);
  }
};

// The individual program started for a login nobody has asks for the login in an input box; the
// session ends while the box is up.
TEST_F(SessionEndOnXTest, TheIndividualProgramEndsWhileItAsksForTheLogin) {
  const std::string Before = Row("APEEL");
  testsupport::TChildProcess Kestrin("../../Kestrin32", {"NOBODY"}, {.Input = false, .ErrorToOutput = true, .Env = Env()});
  ASSERT_NE(TXInput::WaitWindow("^Network UserName Not Recognized !$"), 0u);
  EndsAtSigterm(Kestrin);
  EXPECT_TRUE(testsupport::WaitUntil("the box to go with its program", [] { return TXInput::FindWindow("Not Recognized") == 0; }));
  EXPECT_EQ(LeftOpen(), std::vector<std::string>{});
  EXPECT_EQ(Row("APEEL"), Before);
}

// The board waits for the answer to Add Names' first message, which opens the add-names dialog
// when answered; the session ends while the message is up: the board ends instead of going on to
// the dialog.
TEST_F(SessionEndOnXTest, TheBoardEndsWhileAMessageBoxIsUp) {
  const std::string Before = Row("BLAKE");
  StartBoard();
  ASSERT_EQ(Program->Ask("realboxes"), "ok");
  ASSERT_EQ(Program->Ask("menu frmSummary AddRemoveNames1|Add1"), "ok");
  ASSERT_NE(TXInput::WaitWindow("^Information$"), 0u);
  EndsAtSigterm(*Program);
  EXPECT_EQ(LeftOpen(), std::vector<std::string>{});
  EXPECT_EQ(Row("BLAKE"), Before);
}

// The session ends while a menu is open (the status menu of a row, a drop-down of the menu bar),
// or while Change Status' own message is up, after which its drop-down would open: the board ends,
// with no menu left on the screen to hold it up.
TEST_F(SessionEndOnXTest, TheBoardEndsWhileAMenuIsOpen) {
  const std::string Before = Row("BLAKE");
  for (const std::string Case : {"status menu", "Views", "Change Status"}) {
    SCOPED_TRACE(Case);
    StartBoard();
    ASSERT_EQ(Program->Ask("realboxes"), "ok");
    if (Case == "status menu") {
      const TPoint2 Bob = Cell(1, 2);
      TXInput::Click(Bob.X, Bob.Y, 3);
      Settle();
      ASSERT_EQ(Program->Ask("popup"), "ok PopupMenu1");
    } else if (Case == "Views") {
      TXInput::Key("alt+v");
      Settle();
    } else {
      TXInput::Key("alt+h");
      ASSERT_NE(TXInput::WaitWindow("^Information$"), 0u);
    }
    EndsAtSigterm(*Program);
    Program.reset();
    EXPECT_EQ(LeftOpen(), std::vector<std::string>{});
    EXPECT_EQ(Row("BLAKE"), Before);
    if (HasFailure()) return;
  }
}

// A note typed on the board that the folder then refused (renamed away, as when the network goes),
// kept in its row and saved again every 5 seconds, when the session ends: the board ends promptly,
// the note not lost. At the next start, the folder back, the board says so in a box and the note is
// in its row as typed. The user's settings are outside the folder, as they are on a desk.
TEST_F(SessionEndOnXTest, ANoteTheFolderRefusedIsSavedAtTheNextStart) {
  ConfigHome = testsupport::MakeTestFolder("h_keptnote_");
  StartBoard();
  const TPoint2 Note = Cell(5, 1);
  TXInput::Click(Note.X, Note.Y);
  TXInput::Type(" at 3");
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  TXInput::Keys({"ctrl+Return"});
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok ");
  const std::string Away = Dir + ".away";
  fs::rename(Dir, Away);
  Program->Do("advance 5500");
  std::string Box = NextBox();
  EXPECT_NE(Box.find("it is kept and saved again"), std::string::npos) << Box;
  ASSERT_EQ(Program->Ask("answer 1"), "ok");
  Settle();
  EndsAtSigterm(*Program);
  Program.reset();
  fs::rename(Away, Dir);
  EXPECT_EQ(BoardField("APEEL", "Job_Site"), "Call my mobile");

  StartBoard();
  Box = NextBox();
  EXPECT_NE(Box.find("is made again now"), std::string::npos) << Box;
  ASSERT_EQ(Program->Ask("answer 1"), "ok");
  Settle();
  EXPECT_EQ(BoardField("APEEL", "Job_Site"), "Call my mobile at 3");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

}  // namespace
}  // namespace apptest
