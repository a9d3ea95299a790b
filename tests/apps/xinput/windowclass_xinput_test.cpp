// Each program's windows as the desktop sees them (its task bar, its window list, the desktop
// entry a window belongs to): a window class of the program's own, which its desktop entry's
// StartupWMClass names, and a title without the blanks that a Windows title bar needed before the
// caption; the individual program's title names its person.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/apps/xinput/BoardOnX.h"

namespace windowclass_xinput_test {
namespace {

using xsession::TXInput;

class WindowClassOnXTest : public apptest::ProgramOnXTest {};

// What xprop reads of the window's property Name ("WM_CLASS(STRING) = ...").
std::string Property(unsigned long Window, const std::string& Name) {
  std::string Out;
  xsession::Run({"xprop", "-id", std::to_string(Window), Name}, &Out);
  while (!Out.empty() && Out.back() == '\n') Out.pop_back();
  return Out;
}

TEST_F(WindowClassOnXTest, EachProgramsWindowsHaveAClassOfTheirOwnAndTheTitleNamesThePerson) {
  StartBoard();
  const unsigned long Board = TXInput::WaitWindow("^Pellmora$");
  ASSERT_NE(Board, 0u);
  EXPECT_EQ(Property(Board, "WM_CLASS"), "WM_CLASS(STRING) = \"Gelvorn32\", \"Gelvorn32\"");
  Program.reset();
  Program = std::make_unique<apptest::TProgramProcess>("../../Kestrin32", std::vector<std::string>{"apeel"},
                                                       "/tmp/iob-xw" + std::to_string(getpid()) + ".sock", Env());
  ASSERT_TRUE(Program->Connect("frmMainMenu"));
  const unsigned long Own = TXInput::WaitWindow("^Pellmora - Ann Peel$");
  ASSERT_NE(Own, 0u);
  EXPECT_EQ(Property(Own, "WM_CLASS"), "WM_CLASS(STRING) = \"Kestrin32\", \"Kestrin32\"");
  // The caption other programs find the window by keeps its blanks.
  EXPECT_EQ(Program->Ask("text frmMainMenu"), "ok   Pellmora");
}

}  // namespace
}  // namespace windowclass_xinput_test
