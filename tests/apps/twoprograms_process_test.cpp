// Both programs as real processes on one folder: the individual user changes a status in Kestrin32
// and the receptionist's board in Gelvorn32 shows the row in the out colour at its next 15-second
// refresh, read from the board's pixels. Each program runs on its own virtual clock, driven over its
// automation socket; offscreen and, under Xvfb, on Qt's xcb platform.
#include <unistd.h>

#include "TwoPeopleFolderFixture.h"

namespace {

using namespace apptest;

using TwoProgramsTest = TwoPeopleFolderTest;

TEST_F(TwoProgramsTest, AStatusSetByTheIndividualUserShowsOnTheReceptionistsBoardAtItsNextRefresh) {
  TProgramProcess Receptionist("../../Gelvorn32", {"--virtual-clock"}, Socket("g"), Env());
  ASSERT_TRUE(Receptionist.Connect("frmSummary"));
  TProgramProcess User("../../Kestrin32", {"apeel", "--virtual-clock"}, Socket("k"), Env());
  ASSERT_TRUE(User.Connect("frmMainMenu"));
  const std::string Shot = Dir + "/board.png";
  Receptionist.Do("grab frmSummary " + Shot);
  EXPECT_EQ(CountColour(Shot, clAqua), 0);
  const int Silver = CountColour(Shot, clSilver);
  EXPECT_GT(Silver, 1000);

  // Ann goes to lunch until 1:00 pm in her own program.
  User.Do("click frmMainMenu.rbLUNCH");
  User.Do("click frmMainMenu.RadioButton23");
  // The board shows her row as it was until its refresh comes, then in the out colour.
  Receptionist.Do("advance 14000");
  Receptionist.Do("grab frmSummary " + Shot);
  EXPECT_EQ(CountColour(Shot, clAqua), 0);
  Receptionist.Do("advance 1000");
  Receptionist.Do("grab frmSummary " + Shot);
  const int Aqua = CountColour(Shot, clAqua);
  EXPECT_GT(Aqua, 500);
  EXPECT_LT(CountColour(Shot, clSilver), Silver);
  EXPECT_EQ(Receptionist.Ask("exceptions"), "ok ");
  EXPECT_EQ(User.Ask("exceptions"), "ok ");

  // Both close: no lock file or journal is left.
  EXPECT_EQ(User.Ask("menu frmMainMenu Exit1"), "ok");
  EXPECT_EQ(User.Wait(), 0);
  EXPECT_EQ(Receptionist.Ask("menu frmSummary Exit1"), "ok");
  EXPECT_EQ(Receptionist.Wait(), 0);
  for (const auto& E : fs::directory_iterator(Dir)) {
    const std::string Ext = E.path().extension().string();
    EXPECT_TRUE(Ext != ".net" && Ext != ".mov") << E.path();
  }
}

}  // namespace
