// The receptionist's board (or the individual program) as a process on a real X server, on a small
// folder of three people, driven through the X server (tests/support/XSession.h).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/apps/AppFolderFixture.h"
#include "tests/apps/ProgramProcess.h"
#include "tests/support/Wait.h"
#include "tests/support/XSession.h"

namespace apptest {

struct TPoint2 {
  int X = 0, Y = 0;
};

// Fills the disk of the file File is made on to its last byte.
inline void FillDisk(const std::string& File) {
  const int F = open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(F, 0) << File;
  const std::vector<char> Block(1 << 20, 'f');
  for (size_t Size = Block.size(); Size > 0; Size /= 2)
    while (write(F, Block.data(), Size) == static_cast<ssize_t>(Size)) {
    }
  close(F);
}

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
    if (!ConfigHome.empty()) testsupport::RemoveTestFolder(ConfigHome);
    AppFolderTest::TearDown();
  }

  TProgramProcess::TEnv Env() const {
    fs::create_directories(Dir + "/run");
    fs::permissions(Dir + "/run", fs::perms::owner_all);
    return {{"XDG_CONFIG_HOME", ConfigHome.empty() ? Dir + "/config" : ConfigHome}, {"XDG_RUNTIME_DIR", Dir + "/run"}};
  }
  // The programs' settings folder ("": the folder "config" in the data folder).
  std::string ConfigHome;
  // Starts the receptionist's board (virtual clock: its timers run only when the test says). One
  // copy runs at a time: a board already started ends first, or the new one would find its window
  // and its socket and end as a second copy.
  void StartBoard() {
    Program.reset();
    Program = std::make_unique<TProgramProcess>("../../Gelvorn32", std::vector<std::string>{"--virtual-clock"},
                                                "/tmp/iob-x" + std::to_string(getpid()) + ".sock", Env());
    ASSERT_TRUE(Program->Connect("frmSummary"));
    ASSERT_NE(xsession::TXInput::WaitWindow("Pellmora"), 0u);
    Settle();
  }
  // Starts the board under a window manager (openbox, kept for the test): Board is its window. The
  // test is skipped without openbox: the caller returns when IsSkipped() or HasFatalFailure().
  void StartBoardUnderAWindowManager(unsigned long& Board) {
    if (xsession::Run({"sh", "-c", "command -v openbox >/dev/null"}) != 0)
      GTEST_SKIP() << "needs the openbox window manager (scripts/install-deps installs it)";
    Wm = std::make_unique<xsession::TWindowManager>();
    ASSERT_TRUE(Wm->Running());
    StartBoard();
    Board = xsession::TXInput::WaitWindow("^Pellmora$");
    ASSERT_NE(Board, 0u);
  }
  std::unique_ptr<xsession::TWindowManager> Wm;
  // Runs Steps with Other, a second program on the folder, as Program (the fixture's helpers act on
  // Program), its window raised above the first program's; then the first program's again.
  void Acting(std::unique_ptr<TProgramProcess>& Other, const std::function<void()>& Steps) {
    std::swap(Program, Other);
    Raise();
    Steps();
    std::swap(Program, Other);
    Raise();
  }
  // The window of Program comes up above the other program's (no window manager runs: the X
  // server stacks it at once).
  void Raise() {
    std::string Ids;
    xsession::Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(Program->Pid()), "--name", "Pellmora"},
                  &Ids);
    for (size_t At = 0; At < Ids.size();) {
      const size_t End = Ids.find('\n', At);
      const std::string Id = Ids.substr(At, End == std::string::npos ? std::string::npos : End - At);
      if (!Id.empty()) xsession::Run({"xdotool", "windowraise", Id});
      if (End == std::string::npos) break;
      At = End + 1;
    }
    Settle();
  }
  // Starts Program (a path as StartBoard's) with Args as the user nobody when the test runs as root,
  // the data folder handed to that user first, so that the folder's modes count for the program;
  // as any other user the program runs as the test's user. Connects once the form Form serves.
  void StartAsNobody(const std::string& Path, const std::vector<std::string>& Args, const std::string& Form) {
    const auto Env = this->Env();
    if (geteuid() == 0) {
      for (const auto& E : fs::recursive_directory_iterator(Dir)) ASSERT_EQ(::chown(E.path().c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chown(Dir.c_str(), 65534, 65534), 0);
    }
    Program = std::make_unique<TProgramProcess>(Path, Args, "/tmp/iob-xn" + std::to_string(getpid()) + ".sock", Env, true);
    ASSERT_TRUE(Program->Connect(Form));
    ASSERT_NE(xsession::TXInput::WaitWindow("Pellmora"), 0u);
  }
  // The next box the program shows ("ok <kind>|<caption>|<text>"), waited for.
  std::string NextBox() {
    std::string Box;
    EXPECT_TRUE(Until("a box", [&] { return (Box = Program->Ask("box")) != "ok"; }));
    return Box;
  }
  // The board started with Cid out to lunch as well as Bob, then Views, Show Out Only from the
  // keys (Views opens on it): Bob's row first, Cid's second. Call under ASSERT_NO_FATAL_FAILURE.
  void StartBoardShowingBobAndCidOut() {
    WriteRow("CMOSS", [](TVmxTable& T) { T.FieldByName("Situation")->SetAsString("Lunch"); });
    StartBoard();
    xsession::TXInput::Key("alt+v");
    Settle();
    xsession::TXInput::Key("Return");  // Show Out Only
    Settle();
    ASSERT_EQ(Program->Ask("celltext frmSummary.theGrid 1 1"), "ok Bob Lake");
    ASSERT_EQ(Program->Ask("celltext frmSummary.theGrid 1 2"), "ok Cid Moss");
  }
  // In that view another program signs Bob In: at the refresh he leaves the view, the board says
  // so (the box answered) and Cid's row is first.
  void BobSignedInElsewhereLeavesTheView() {
    WriteRow("BLAKE", [](TVmxTable& T) { T.FieldByName("Situation")->SetAsString("In"); });
    Program->Do("advance 16000");
    const std::string Box = NextBox();
    EXPECT_NE(Box.find("Bob Lake is no longer in the board's view"), std::string::npos) << Box;
    if (Box != "ok") {
      EXPECT_EQ(Program->Ask("answer 1"), "ok");
    }
    Settle();
    EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 1 1"), "ok Cid Moss");
  }
  // Types Keys one at a time, a second apart on the program's clock, as a person types: the
  // program's timers run between the keys.
  void TypeSlowly(const std::vector<const char*>& Keys) {
    for (const char* K : Keys) {
      xsession::TXInput::Type(K);
      Settle();
      Program->Do("advance 1000");
    }
  }
  // Waits until the program has read and handled what the X server has sent it so far (the
  // program's "sync" waits for a marker sent through the X server behind that input).
  void Settle() { ASSERT_EQ(Program->Ask("sync"), "ok"); }
  // Waits (testsupport::WaitUntil) until Condition holds, the program settled before each look:
  // what it does after the input (a report walking its rows, a box after a long read) takes as long
  // as the machine's load makes it. AsIs: the program is not asked (it may have ended), only
  // Condition looked at.
  enum class TLook { Settled, AsIs };
  ::testing::AssertionResult Until(const std::string& What, const std::function<bool()>& Condition,
                                   TLook Look = TLook::Settled) {
    bool Failed = false;
    ::testing::AssertionResult Met = testsupport::WaitUntil(What, [&] {
      if (Look == TLook::Settled) Settle();
      Failed = HasFatalFailure();
      return Failed || Condition();
    });
    if (Failed) return ::testing::AssertionFailure() << "the program did not settle while the test waited for " << What;
    return Met;
  }
  // The texts of the boxes the program shows for the input sent so far, each answered with OK: once
  // the program has handled the input (Settle) a box it showed for it is up, and once it has
  // handled the answer the next one is, until it has handled everything with no box up. A box
  // shown later than that is no answer to the test's input.
  std::vector<std::string> AnswerEveryBox() {
    std::vector<std::string> Texts;
    for (;;) {
      Settle();
      const std::string Box = Program->Ask("box");
      if (Box == "ok" || HasFatalFailure()) return Texts;
      Texts.push_back(Box);
      const std::string Answered = Program->Ask("answer 1");
      EXPECT_EQ(Answered, "ok") << Box;
      if (Answered != "ok") return Texts;
    }
  }

  // Until the program's answer to Command is Answer; the last answer otherwise.
  std::string UntilAnswer(const std::string& Command, const std::string& Answer) {
    std::string Last;
    Until("\"" + Answer + "\" to \"" + Command + "\"", [&] { return (Last = Program->Ask(Command)) == Answer; });
    return Last;
  }
  TPoint2 Point(const std::string& Command) {
    TPoint2 P;
    const std::string A = Program->Ask(Command);
    EXPECT_EQ(std::sscanf(A.c_str(), "ok %d %d", &P.X, &P.Y), 2) << Command << ": " << A;
    return P;
  }
  // The middle of a cell of the board's grid (column 0 is the indicator, row 0 the titles).
  TPoint2 Cell(int Col, int Row) { return Point("cell frmSummary.theGrid " + std::to_string(Col) + " " + std::to_string(Row)); }
  // A field of the board row of the login, read from the table as stored (in Folder; "": the data
  // folder).
  std::string BoardField(const std::string& Logon, const std::string& Field, const std::string& Folder = "") {
    TVmxDatabase Db(nullptr);
    Db.SetName("OnXReadDb");
    Db.SetLocation(Folder.empty() ? Dir : Folder);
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

  // Changes the login's board row as another program would (another receptionist's board): Change
  // sets its fields while the row is in edit.
  void WriteRow(const std::string& Logon, const std::function<void(TVmxTable&)>& Change) {
    WithBoardTable([&](TVmxTable& T) {
      ASSERT_TRUE(T.Locate("Logon", Variant(Logon), TLocateOptions{})) << Logon;
      T.Edit();
      Change(T);
      T.Post();
    });
  }
  // The board table opened as another program opens it, for Use.
  void WithBoardTable(const std::function<void(TVmxTable&)>& Use) { WithTable("Abrelo.dat", Use); }
  // The data folder's table Name (the history "EventLog.dat", ...) opened as another program opens
  // it, for Use.
  void WithTable(const std::string& Name, const std::function<void(TVmxTable&)>& Use) {
    TVmxDatabase Db(nullptr);
    Db.SetName("OnXWriteDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("OnXWriteDb");
    T.SetTableName(Name);
    T.Open();
    Use(T);
    T.Close();
    Db.Close();
  }

  // The grid on the screen is the picture it paints of its rows now: no pixels left from rows it
  // showed before (see RowsNotAsPainted for what is compared; by default the band inside each
  // row's lines, allowing for a caret blinking in the cell editor). A loaded machine's program may
  // still be painting when the screen is taken: then the screen and the paint are taken again
  // until they agree. Pixels left from rows shown before stay wrong however long one waits, so a
  // fault is still seen (after the wait's limit).
  void ScreenShowsTheRows(const std::string& When, const std::string& Grid = "frmSummary.theGrid",
                          int MaxDiffering = 20, int Column = -1, int HalfWidth = 0) {
    std::vector<std::string> Wrong;
    Until("the screen to show the grid's rows " + When, [&] {
      Wrong = RowsNotAsPainted(Grid, MaxDiffering, Column, HalfWidth);
      return HasFatalFailure() || Wrong.empty();
    });
    if (HasFatalFailure()) return;
    for (const std::string& W : Wrong) ADD_FAILURE() << When << ": " << W;
  }

  // The data rows of Grid whose band on the screen (6 pixels above and below the row's middle)
  // differs from the grid's own paint of it now in more than MaxDiffering pixels: the whole row,
  // or with Column >= 0 only HalfWidth pixels each side of that column's middle (column 0 is the
  // indicator). The program paints the grid afresh into a file for it.
  std::vector<std::string> RowsNotAsPainted(const std::string& Grid, int MaxDiffering = 20, int Column = -1,
                                            int HalfWidth = 0) {
    std::vector<std::string> Wrong;
    int X = 0, Y = 0, W = 0, H = 0;
    const std::string B = Program->Ask("bounds " + Grid);
    EXPECT_EQ(std::sscanf(B.c_str(), "ok %d %d %d %d", &X, &Y, &W, &H), 4) << B;
    if (W <= 0 || H <= 0) return {"the grid has no bounds: " + B};
    const xsession::TScreenShot Shot = xsession::TScreenShot::Take();
    const std::string File = (GrabFolder.empty() ? Dir : GrabFolder) + "/grid.png";
    EXPECT_EQ(Program->Ask("grab " + Grid + " " + File), "ok");
    const QImage Painted = QImage(QString::fromStdString(File)).convertToFormat(QImage::Format_RGB32);
    if (Painted.isNull()) return {"the grid's paint could not be read from " + File};
    auto Differ = [&](int Frame, int Top, int Bottom, int Left, int Right) {
      int N = 0;
      for (int Row = std::max(Top, 0); Row < Bottom && Row + Frame < Painted.height(); ++Row)
        for (int Col = std::max(Left, 0); Col < Right && Col + Frame < Painted.width(); ++Col)
          if ((Painted.pixel(Col + Frame, Row + Frame) & 0xFFFFFF) != Shot.At(X + Col, Y + Row)) ++N;
      return N;
    };
    // The painted picture holds the grid's frame too: its client area starts a pixel or two in.
    int Frame = 0;
    for (int F = 1; F <= 3; ++F)
      if (Differ(F, 0, 12, 0, W) < Differ(Frame, 0, 12, 0, W)) Frame = F;
    for (int Row = 1; Program->Ask("cell " + Grid + " 1 " + std::to_string(Row)).substr(0, 3) == "ok "; ++Row) {
      const int Middle = Point("cell " + Grid + " 1 " + std::to_string(Row)).Y - Y;
      int Left = 0, Right = W;
      if (Column >= 0) {
        const int Centre = Point("cell " + Grid + " " + std::to_string(Column) + " " + std::to_string(Row)).X - X;
        Left = Centre - HalfWidth;
        Right = Centre + HalfWidth + 1;
      }
      const int N = Differ(Frame, Middle - 6, Middle + 6, Left, Right);
      if (N > MaxDiffering)
        Wrong.push_back("row " + std::to_string(Row) + " on the screen is not the row the grid paints now (" +
                        std::to_string(N) + " pixels differ)");
    }
    return Wrong;
  }

  std::unique_ptr<TProgramProcess> Program;
  // Where the program writes its paint of a grid ("": the data folder).
  std::string GrabFolder;
};

}  // namespace apptest
