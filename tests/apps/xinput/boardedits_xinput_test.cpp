// What the receptionist edits on the board while another program changes the same rows, driven
// through the X server, the refresh coming in the middle of the typing, the table read after: a
// note confirmed over a note another program stored shows both and lets her choose; an editor
// opened and not typed in closes when its person leaves the view, so that nothing typed afterwards
// is stored for the next person.
#include <string>

#include <gtest/gtest.h>

#include "tests/apps/xinput/BoardOnX.h"

namespace apptest {
namespace {

using xsession::TXInput;

using BoardEditsOnXTest = ProgramOnXTest;

TEST_F(BoardEditsOnXTest, ANoteConfirmedOverAnotherProgramsNoteShowsBothAndKeepsBothWhenAsked) {
  StartBoard();
  const TPoint2 AnnNote = Cell(5, 1);
  TXInput::Click(AnnNote.X, AnnNote.Y, 1, 2);
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  TXInput::Keys({"ctrl+End"});
  TXInput::Type(" ok");
  Settle();
  // Another program stores Ann's note while the box is open, and the board's refresh comes.
  WriteRow("APEEL", [](TVmxTable& T) { T.FieldByName("Job_Site")->SetAsString("Back at 3"); });
  Program->Do("advance 16000");
  TXInput::Type(" now");
  TXInput::Keys({"ctrl+Return"});
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok ");
  Program->Do("advance 5500");
  const std::string Box = NextBox();
  EXPECT_NE(Box.find("Another program changed Ann Peel's row"), std::string::npos) << Box;
  EXPECT_NE(Box.find("Note stored now: \"Back at 3\""), std::string::npos) << Box;
  EXPECT_NE(Box.find("Note typed here: \"Call my mobile ok now\""), std::string::npos) << Box;
  ASSERT_EQ(Program->Ask("answer 8"), "ok");  // All: keep both
  Settle();
  EXPECT_TRUE(Until("both notes stored", [&] { return BoardField("APEEL", "Job_Site") == "Back at 3\r\nCall my mobile ok now"; }))
      << BoardField("APEEL", "Job_Site");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Show Out Only; Bob's department typed and Return: the editor goes on to his phone, not typed in.
// Another program signs Bob In, and the refresh takes him out of the view: the editor closes with a
// word, and "0777" typed afterwards is nobody's phone.
TEST_F(BoardEditsOnXTest, AnEditorNotTypedInClosesWhenItsPersonLeavesTheView) {
  ASSERT_NO_FATAL_FAILURE(StartBoardShowingBobAndCidOut());
  const TPoint2 BobDept = Cell(6, 1);
  TXInput::Click(BobDept.X, BobDept.Y);
  Settle();
  TXInput::Keys({"ctrl+a"});
  TypeSlowly({"M", "a", "r"});
  TXInput::Key("Return");
  Settle();
  Program->Do("advance 5500");
  ASSERT_EQ(BoardField("BLAKE", "AM_PM"), "Mar");
  BobSignedInElsewhereLeavesTheView();
  TypeSlowly({"0", "7", "7", "7"});
  TXInput::Key("Return");
  Settle();
  Program->Do("advance 6000");
  Program->Do("advance 16000");
  Settle();
  EXPECT_EQ(BoardField("CMOSS", "Cell_Phone"), "");
  EXPECT_EQ(BoardField("BLAKE", "Cell_Phone"), "");
  EXPECT_EQ(BoardField("BLAKE", "Situation"), "In");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

}  // namespace
}  // namespace apptest
