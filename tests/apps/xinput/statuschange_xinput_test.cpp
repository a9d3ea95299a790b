// The board's status changes at the folder's edges, driven through the X server: a check-in from
// the status menu with the folder renamed away, and a bulk change from the Tools menu in a folder
// made read-only while the board runs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/apps/xinput/BoardOnX.h"

namespace apptest {
namespace {

using xsession::TXInput;

using StatusChangeOnXTest = ProgramOnXTest;

// Bob is out; his row is the board's current one when the folder is renamed away. In picked from
// his status menu says in one box that the folder cannot be reached, with no word of rights and
// no advice to repair; he is still out once the folder is back.
TEST_F(StatusChangeOnXTest, InFromTheStatusMenuWithTheFolderAwaySaysTheFolderCannotBeReached) {
  StartBoard();
  const TPoint2 Bob = Cell(1, 2);
  TXInput::Click(Bob.X, Bob.Y);
  Settle();
  ASSERT_EQ(Program->Ask("celltext frmSummary.theGrid 1 2"), "ok Bob Lake");
  const std::string Away = Dir + ".away";
  fs::rename(Dir, Away);
  TXInput::Click(Bob.X, Bob.Y, 3);
  Settle();
  ASSERT_EQ(Program->Ask("popup"), "ok PopupMenu1");
  TXInput::Keys({"Down", "Return"});  // In
  const std::string Box = NextBox();
  EXPECT_NE(Box.find("The in/out program folder cannot be reached"), std::string::npos) << Box;
  EXPECT_EQ(Box.find("rights"), std::string::npos) << Box;
  ASSERT_EQ(Program->Ask("answer 1"), "ok");
  Settle();
  EXPECT_EQ(Program->Ask("box"), "ok");
  fs::rename(Away, Dir);
  EXPECT_EQ(BoardField("BLAKE", "Situation"), "Lunch");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The folder made read-only while the board runs (its files stay, no new file may be made in it;
// as root the board runs as the user nobody, for whom the folder's modes count). Everyone "In" to
// "Gone For The Day" from the Tools menu says in one box that nobody was changed and why, not a
// box for each person; Ann and Cid stay in.
TEST_F(StatusChangeOnXTest, ABulkChangeInAFolderMadeReadOnlySaysSoInOneBox) {
  StartAsNobody("../../Gelvorn32", {"--virtual-clock"}, "frmSummary");
  if (HasFatalFailure()) return;
  Settle();
  fs::permissions(Dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // Tools opens on History Logs; three down is everyone "In" to "Gone For The Day".
  TXInput::Key("alt+t");
  Settle();
  TXInput::Keys({"Down", "Down", "Down", "Return"});
  std::string Box = NextBox();
  ASSERT_NE(Box.find("This will change everyone currently \"In\""), std::string::npos) << Box;
  ASSERT_EQ(Program->Ask("answer 6"), "ok");  // Yes
  Box = NextBox();
  EXPECT_NE(Box.find("Nobody was changed to \"Gone For The Day\""), std::string::npos) << Box;
  EXPECT_NE(Box.find("no rights to write"), std::string::npos) << Box;
  ASSERT_EQ(Program->Ask("answer 1"), "ok");
  Settle();
  EXPECT_EQ(Program->Ask("box"), "ok");
  fs::permissions(Dir, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(BoardField("APEEL", "Situation"), "In");
  EXPECT_EQ(BoardField("CMOSS", "Situation"), "In");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

}  // namespace
}  // namespace apptest
