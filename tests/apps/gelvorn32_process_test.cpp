// The receptionist program as a process on a demo folder: it starts, shows the board to a driver
// over its automation socket, and SIGTERM (the end of the desktop session) closes its tables and
// ends it, leaving no lock file or journal behind.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/dataset/VmxDataSet.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Forms.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFolder.h"
#include "tests/support/Wait.h"

namespace gelvorn32_process_test {
namespace {

namespace fs = std::filesystem;

// Files of the folder ending in Suffix.
int CountFiles(const std::string& Dir, const std::string& Suffix) {
  int N = 0;
  for (const auto& E : fs::directory_iterator(Dir)) {
    const std::string Name = E.path().filename().string();
    if (Name.size() > Suffix.size() && Name.compare(Name.size() - Suffix.size(), Suffix.size(), Suffix) == 0) ++N;
  }
  return N;
}

class Gelvorn32ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = testsupport::MakeTestFolder("h_gelvorn_") + "/";
    Data = Dir + "data";
    fs::create_directories(Data);
    testsupport::TChildProcess Tool("../../inout_make_tables", {"--demo", Data}, {.Input = false, .ErrorToOutput = true, .Env = {}});
    Tool.ReadToEnd(600000);
    ASSERT_EQ(Tool.Wait(), 0);
    Socket = Dir + "drive.sock";
  }
  void TearDown() override {
    if (Conn >= 0) close(Conn);
    fs::remove_all(Dir);
  }
  // Connects to the program's automation socket (waiting for it to appear).
  ::testing::AssertionResult Connect() {
    return testsupport::WaitUntil("the program's automation socket", [&] { return (Conn = testsupport::ConnectTo(Socket)) >= 0; });
  }
  std::string Ask(const std::string& Command) {
    std::string Line = Command + "\n";
    if (write(Conn, Line.data(), Line.size()) != static_cast<ssize_t>(Line.size())) return "write failed";
    return testsupport::ReadLineFrom(Conn, 20000).value_or("");
  }

  std::string Dir, Data, Socket;
  int Conn = -1;
};

// Starts the program in the data folder on the given platform, serving the test's driver.
std::unique_ptr<testsupport::TChildProcess> StartProgram(const std::string& Dir, const std::string& Data,
                                                          const std::string& Socket, const std::string& Platform) {
  const std::string Here = fs::current_path().string();
  fs::current_path(Data);
  auto Program = std::make_unique<testsupport::TChildProcess>(
      "../../Gelvorn32", std::vector<std::string>{"--automation", Socket},
      testsupport::TChildProcess::TOptions{.Input = false,
                                           .ErrorToOutput = true,
                                           .Env = {{"QT_QPA_PLATFORM", Platform},
                                                   {"XDG_CONFIG_HOME", Dir + "config"},
                                                   {"XDG_RUNTIME_DIR", Dir}}});
  fs::current_path(Here);
  return Program;
}

// The board is up: the driver finds it.
bool BoardShown(const std::function<std::string(const std::string&)>& Ask) {
  return testsupport::WaitUntil("the board", [&] { return Ask("find frmSummary") == "ok 1"; }) && Ask("sync") == "ok";
}

TEST_F(Gelvorn32ProcessTest, SigtermClosesTheTablesAndEndsTheProgram) {
  auto Started = StartProgram(Dir, Data, Socket, "offscreen");
  testsupport::TChildProcess& Program = *Started;
  ASSERT_TRUE(Connect());
  // The board is up with the demo's people, and holds its tables open.
  ASSERT_TRUE(BoardShown([this](const std::string& C) { return Ask(C); }));
  EXPECT_EQ(Ask("text frmSummary"), "ok   Pellmora");
  EXPECT_EQ(Ask("sync"), "ok");
  EXPECT_GE(CountFiles(Data, ".net"), 1);

  Program.Kill(SIGTERM);
  EXPECT_EQ(Program.Wait(), 0);
  EXPECT_EQ(CountFiles(Data, ".net"), 0);
  EXPECT_EQ(CountFiles(Data, ".mov"), 0);
}

}  // namespace

namespace {

// The board on a real X server: a status change through the Change Status menu and the out-only
// view, checked on the screen read back from the root window. Runs under Xvfb (the xcb
// platform); elsewhere it has nothing to look at.
class Gelvorn32ScreenTest : public Gelvorn32ProcessTest {};

// Pixels of the whole screen in one colour (0x00BBGGRR).
long CountColour(const TGuiDriver::TPixels& P, COLORREF C) {
  return static_cast<long>(std::count(P.Colors.begin(), P.Colors.end(), C));
}

// The screen once Shows holds for it (the program's drawing reaches the X server in its own time
// on a loaded machine), or as it is after a limit far above that.
template <typename TShows>
TGuiDriver::TPixels ScreenWhen(TShows Shows) {
  TGuiDriver::TPixels Screen;
  testsupport::PollUntil([&] { return Shows(Screen = TGuiDriver::GrabWholeScreen()); }, testsupport::WaitLimit(),
                         std::chrono::milliseconds(100));
  return Screen;
}

// The screen once two looks a moment apart are the same: what the program drew has arrived.
TGuiDriver::TPixels SteadyScreen() {
  TGuiDriver::TPixels Last = TGuiDriver::GrabWholeScreen();
  return ScreenWhen([&](const TGuiDriver::TPixels& Now) {
    const bool Same = Now.Width == Last.Width && Now.Height == Last.Height && Now.Colors == Last.Colors;
    Last = Now;
    return Same && Now.Width > 0;
  });
}

// People on the demo board with the status.
int WithStatus(const std::string& Data, const std::string& Status) {
  TVmxDatabase Db(nullptr);
  Db.SetName("ScreenTestDb");
  Db.SetLocation(Data);
  TVmxTable T(nullptr);
  T.SetDatabaseName("ScreenTestDb");
  T.SetTableName("Abrelo.dat");
  T.Open();
  int N = 0;
  for (T.First(); !T.Eof(); T.Next()) N += T.FieldByName("Situation")->AsString() == Status;
  T.Close();
  Db.Close();
  return N;
}

TEST_F(Gelvorn32ScreenTest, TheBoardShowsItsStatusColoursAndTheOutOnlyViewOnTheScreen) {
  InitApplication();
  if (TGuiDriver::PlatformName() != "xcb") {
    DoneApplication();
    GTEST_SKIP() << "needs a real X server";
  }
  const int LunchBefore = WithStatus(Data, "Lunch");
  auto Program = StartProgram(Dir, Data, Socket, "xcb");
  ASSERT_TRUE(Connect());
  auto AskFn = [this](const std::string& C) { return Ask(C); };
  ASSERT_TRUE(BoardShown(AskFn));
  // The grid's top-left corner shows its title row: the indicator's title cell and the start of
  // the NAME title in the title colour, not a hidden cell control's empty window.
  {
    const std::string Origin = Ask("origin frmSummary.theGrid");
    int X = 0, Y = 0;
    ASSERT_EQ(std::sscanf(Origin.c_str(), "ok %d %d", &X, &Y), 2) << Origin;
    const TGuiDriver::TPixels Corner = SteadyScreen();
    long White = 0, Title = 0;
    for (int y = Y + 2; y < Y + 16; ++y)
      for (int x = X + 2; x < X + 98; ++x) {
        White += Corner.At(x, y) == ColorToRGB(clWhite);
        Title += Corner.At(x, y) == ColorToRGB(clBtnFace);
      }
    EXPECT_LT(White, 50);
    EXPECT_GT(Title, 96 * 14 / 2);
  }
  // The first person (in, on the demo board) goes to lunch through the status menu.
  EXPECT_EQ(Ask("menu frmSummary ChangeStatus1|Lunch1"), "ok");
  EXPECT_EQ(Ask("sync"), "ok");
  TGuiDriver::TPixels Screen = ScreenWhen([](const TGuiDriver::TPixels& S) {
    return CountColour(S, ColorToRGB(clAqua)) > 20000 && CountColour(S, ColorToRGB(clSilver)) > 20000;
  });
  ASSERT_GT(Screen.Width, 0);
  // Rows of people out in aqua, rows of people in in silver.
  const long Aqua = CountColour(Screen, ColorToRGB(clAqua)), Silver = CountColour(Screen, ColorToRGB(clSilver));
  EXPECT_GT(Aqua, 20000);
  EXPECT_GT(Silver, 20000);
  EXPECT_LT(CountColour(Screen, ColorToRGB(clTeal)), 1000);

  // Show Out Only: every row teal.
  EXPECT_EQ(Ask("menu frmSummary Views1|WhosNotIn1"), "ok");
  EXPECT_EQ(Ask("sync"), "ok");
  Screen = ScreenWhen([](const TGuiDriver::TPixels& S) { return CountColour(S, ColorToRGB(clTeal)) > 20000; });
  EXPECT_GT(CountColour(Screen, ColorToRGB(clTeal)), 20000);
  EXPECT_LT(CountColour(Screen, ColorToRGB(clAqua)), Aqua / 4);

  Program->Kill(SIGTERM);
  EXPECT_EQ(Program->Wait(), 0);
  EXPECT_EQ(WithStatus(Data, "Lunch"), LunchBefore + 1);
  DoneApplication();
}

// Pixels of the whole screen that are mostly red (text is drawn smoothed, so few are pure red).
long Reddish(const TGuiDriver::TPixels& P) {
  return static_cast<long>(std::count_if(P.Colors.begin(), P.Colors.end(), [](COLORREF C) {
    return (C & 0xFF) > 180 && ((C >> 8) & 0xFF) < 100 && ((C >> 16) & 0xFF) < 100;
  }));
}

// The first name of the demo board in its order (the board's current row when it opens).
std::string FirstName(const std::string& Data) {
  TVmxDatabase Db(nullptr);
  Db.SetName("ScreenTestDb");
  Db.SetLocation(Data);
  TVmxTable T(nullptr);
  T.SetDatabaseName("ScreenTestDb");
  T.SetTableName("Abrelo.dat");
  T.SetIndexName("Namesidx.ind");
  T.Open();
  T.First();
  const std::string Name = T.FieldByName("EmpName")->AsString();
  T.Close();
  Db.Close();
  return Name;
}

TEST_F(Gelvorn32ScreenTest, TheHistoryLogWindowFilteredAndItsReportPreviewOnTheScreen) {
  InitApplication();
  if (TGuiDriver::PlatformName() != "xcb") {
    DoneApplication();
    GTEST_SKIP() << "needs a real X server";
  }
  const std::string Name = FirstName(Data);
  auto Program = StartProgram(Dir, Data, Socket, "xcb");
  ASSERT_TRUE(Connect());
  auto AskFn = [this](const std::string& C) { return Ask(C); };
  ASSERT_TRUE(BoardShown(AskFn));
  // A history row of the first person, then the log window from the Tools menu.
  EXPECT_EQ(Ask("menu frmSummary ChangeStatus1|Lunch1"), "ok");
  EXPECT_EQ(Ask("menu frmSummary ools1|Logs1"), "ok");
  EXPECT_EQ(Ask("sync"), "ok");
  EXPECT_EQ(Ask("active"), "ok frmLogForm");
  const long RedBefore = Reddish(SteadyScreen());
  // The first name of the sorted name list (the first of the board) filters the log: "Filter is on"
  // shows in red.
  EXPECT_EQ(Ask("click frmLogForm.cbxEmp"), "ok");
  EXPECT_EQ(Ask("key 40"), "ok");
  EXPECT_EQ(Ask("sync"), "ok");
  TGuiDriver::TPixels Screen = ScreenWhen([&](const TGuiDriver::TPixels& S) { return Reddish(S) > RedBefore + 20; });
  ASSERT_GT(Screen.Width, 0);
  EXPECT_GT(Reddish(Screen), RedBefore + 20);
  EXPECT_EQ(Ask("text frmLogForm.cbxEmp"), "ok " + Name);
  const long WhiteBefore = CountColour(Screen, ColorToRGB(clWhite));
  // The report of the filtered rows in the preview: a white page over the window.
  EXPECT_EQ(Ask("menu frmLogForm PrintReport1"), "ok");
  EXPECT_EQ(Ask("sync"), "ok");
  Screen = ScreenWhen(
      [&](const TGuiDriver::TPixels& S) { return CountColour(S, ColorToRGB(clWhite)) > WhiteBefore + 20000; });
  EXPECT_GT(CountColour(Screen, ColorToRGB(clWhite)), WhiteBefore + 20000);
  EXPECT_EQ(Ask("box"), "ok");
  EXPECT_EQ(Ask("exceptions"), "ok ");

  Program->Kill(SIGTERM);
  Program->Wait();
  DoneApplication();
}

}  // namespace
}  // namespace gelvorn32_process_test
