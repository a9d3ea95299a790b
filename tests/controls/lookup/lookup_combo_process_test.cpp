// The board's refresh sequence with a second program on the folder: while the return-time list is
// open on one person with a search done, another program changes someone else's return time; the
// board's CloseUp (True) and refresh then show the other program's change and post the pick.
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "tests/controls/LookupComboFixture.h"

namespace {

using looktest::LookupComboTest;

class LookupProcessTest : public LookupComboTest {
 protected:
  std::string Ask(testsupport::TChildProcess& Child, const std::string& Command) {
    EXPECT_TRUE(Child.Send(Command));
    const std::optional<std::string> answer = Child.ReadLine(20000);
    return answer.value_or("<no answer>");
  }
};

TEST_F(LookupProcessTest, AnotherProgramsChangeShowsAndThePickIsPostedAtTheRefresh) {
  OpenOn("Adams");
  Type("12");
  Advance(200);
  ASSERT_EQ(Combo->Text(), "12:00 pm");

  testsupport::TChildProcess helper("component_helper", {});
  ASSERT_EQ(Ask(helper, "open " + Dir + " Abrelo.dat"), "ok ");
  Ask(helper, "first");
  Ask(helper, "next");
  ASSERT_EQ(Ask(helper, "get EmpName"), "ok Baker");
  EXPECT_EQ(Ask(helper, "edit"), "ok ");
  EXPECT_EQ(Ask(helper, "set Back_At 3:30 pm"), "ok ");
  EXPECT_EQ(Ask(helper, "post"), "ok ");

  // The board's timer: the drop-down closes first, then the table is re-read.
  Combo->CloseUp(true);
  Table->Refresh();
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_FALSE(BackAt->Active());
  ASSERT_TRUE(Table->Locate("EmpName", Variant(std::string("Baker")), {}));
  EXPECT_EQ(Table->FieldByName("Back_At")->AsString(), "3:30 pm");

  EXPECT_EQ(Ask(helper, "refresh"), "ok ");
  Ask(helper, "first");
  EXPECT_EQ(Ask(helper, "get Back_At"), "ok 12:00 pm");
  helper.Send("exit");
  EXPECT_EQ(helper.Wait(), 0);
}

}  // namespace
