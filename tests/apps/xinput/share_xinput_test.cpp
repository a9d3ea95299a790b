// Both programs on a folder reached over a network share that drops (tests/support/DroppingShare.h:
// a FUSE passthrough that fails every call with one errno while down), driven through the X server:
// for each errno a lost share answers with, the board and the individual program each make a status
// change, a note and a refresh while the share is down, then the share comes back; and the board's
// History Logs while the share is down.
#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/apps/xinput/BoardOnX.h"
#include "tests/support/DroppingShare.h"

namespace apptest {
namespace {

using testsupport::TShareErrno;
using xsession::TXInput;

class ShareOnXTest : public ProgramOnXTest, public ::testing::WithParamInterface<TShareErrno> {
 protected:
  void SetUp() override {
    ProgramOnXTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The tables move to a folder of their own, mirrored at "office" in the test's folder: the
    // programs' settings and window registry stay outside the share.
    Backing = Dir + "-tables";
    fs::create_directories(Backing);
    for (const auto& E : fs::directory_iterator(Dir))
      if (E.is_regular_file()) fs::rename(E.path(), Backing + "/" + E.path().filename().string());
    Share = std::make_unique<testsupport::TDroppingShare>(Backing, Dir + "/office");
    if (!Share->WhyNot().empty()) GTEST_SKIP() << Share->WhyNot();
    Office = Share->Mount();
  }
  void TearDown() override {
    if (!xsession::OnRealX()) return;
    Kestrin.reset();
    Program.reset();
    fs::current_path(Dir);
    Share.reset();
    testsupport::RemoveTestFolder(Backing);
    ProgramOnXTest::TearDown();
  }

  // Starts the board and the individual program (for Cid) in the office folder on the share, the
  // individual program's window off the board's.
  void StartBoth() {
    fs::current_path(Office);
    StartBoard();
    Kestrin = std::make_unique<TProgramProcess>("../../Kestrin32", std::vector<std::string>{"CMOSS", "--virtual-clock"},
                                                "/tmp/iob-xs" + std::to_string(getpid()) + ".sock", Env());
    ASSERT_TRUE(Kestrin->Connect("frmMainMenu"));
    fs::current_path(Dir);
    Acting(Kestrin, [&] { Settle(); });
  }
  // The boxes the program shows for the input sent so far, each answered; the program still runs.
  void Answer(std::vector<std::string>& Boxes) {
    for (const std::string& Box : AnswerEveryBox()) Boxes.push_back(Box);
    ASSERT_FALSE(testsupport::EndsWithin(Program->Pid(), 0)) << "the program ended";
  }
  static int CannotBeReached(const std::vector<std::string>& Boxes) {
    int N = 0;
    for (const std::string& B : Boxes) N += B.find("cannot be reached") != std::string::npos ? 1 : 0;
    return N;
  }
  std::vector<THistoryRow> History() {
    TVmxDatabase Db(nullptr);
    Db.SetName("OnXShareHistoryDb");
    Db.SetLocation(Office);
    TVmxTable T(nullptr);
    T.SetDatabaseName("OnXShareHistoryDb");
    T.SetTableName("EventLog.dat");
    std::vector<THistoryRow> Rows = HistoryRows(&T);
    Db.Close();
    return Rows;
  }

  std::string Backing, Office;
  std::unique_ptr<testsupport::TDroppingShare> Share;
  std::unique_ptr<TProgramProcess> Kestrin;
};

// The share drops while both programs run. The board: Bob's status to In from his status menu, a
// note opened by typing on his NOTES cell, the board's refresh; the individual program: Lunch clicked, "Create
// or View" for a note, its timers' turn. Neither program ends, each says once that the folder
// cannot be reached, and the tables hold what they held. Once the share is back the board's next
// change and the individual program's next click are written.
TEST_P(ShareOnXTest, AChangeANoteAndARefreshWhileTheShareIsDownEndNothingAndAreToldOnce) {
  StartBoth();
  if (HasFatalFailure()) return;
  const TPoint2 Bob = Cell(1, 2), BobNote = Cell(5, 2);
  TXInput::Click(Bob.X, Bob.Y);
  Settle();
  ASSERT_EQ(Program->Ask("celltext frmSummary.theGrid 1 2"), "ok Bob Lake");
  const std::vector<THistoryRow> Before = History();
  const std::string Notes[] = {BoardField("APEEL", "Job_Site", Office), BoardField("BLAKE", "Job_Site", Office),
                               BoardField("CMOSS", "Job_Site", Office)};

  Share->Down(GetParam().Errno);
  std::vector<std::string> BoardBoxes, KestrinBoxes;
  // The board.
  TXInput::Click(Bob.X, Bob.Y, 3);
  Settle();
  ASSERT_EQ(Program->Ask("popup"), "ok PopupMenu1");
  TXInput::Keys({"Down", "Return"});  // In
  Answer(BoardBoxes);
  TXInput::Click(BobNote.X, BobNote.Y);
  TXInput::Type("Back at four");
  Settle();
  Answer(BoardBoxes);
  // A note read before the share dropped may open: it is closed unchanged.
  if (Program->Ask("modal") == "ok xqMemoDlg") {
    TXInput::Key("Escape");
    Answer(BoardBoxes);
  }
  Program->Do("advance 16000");
  Answer(BoardBoxes);
  // The refresh that could not read kept the rows last read on the board.
  EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 1 2"), "ok Bob Lake");
  // The individual program.
  Acting(Kestrin, [&] {
    const TPoint2 Lunch = Point("origin frmMainMenu.rbLUNCH");
    TXInput::Click(Lunch.X + 20, Lunch.Y + 9);
    Settle();
    Answer(KestrinBoxes);
    const TPoint2 Post = Point("origin frmMainMenu.btnPost");
    TXInput::Click(Post.X + 20, Post.Y + 9);
    Settle();
    Answer(KestrinBoxes);
    if (Program->Ask("modal") == "ok xqMemoDlg") {
      TXInput::Type("Gone to the bank");
      TXInput::Keys({"ctrl+Return"});
      Answer(KestrinBoxes);
    }
    Program->Do("advance 16000");
    Answer(KestrinBoxes);
  });
  Share->Up();

  EXPECT_EQ(CannotBeReached(BoardBoxes), 1) << ::testing::PrintToString(BoardBoxes);
  EXPECT_EQ(BoardBoxes.size(), 1u) << ::testing::PrintToString(BoardBoxes);
  // The individual program tells a click that changed nothing why, once per click that met the
  // outage (the status and the note), never twice for one.
  EXPECT_EQ(CannotBeReached(KestrinBoxes), static_cast<int>(KestrinBoxes.size()))
      << ::testing::PrintToString(KestrinBoxes);
  EXPECT_GE(KestrinBoxes.size(), 1u) << ::testing::PrintToString(KestrinBoxes);
  EXPECT_LE(KestrinBoxes.size(), 2u) << ::testing::PrintToString(KestrinBoxes);
  for (const std::string& B : BoardBoxes) EXPECT_EQ(B.find("locked"), std::string::npos) << B;
  // Nothing the screens said was refused is in the tables.
  EXPECT_EQ(BoardField("BLAKE", "Situation", Office), "Lunch");
  EXPECT_EQ(BoardField("CMOSS", "Situation", Office), "In");
  EXPECT_EQ(BoardField("APEEL", "Job_Site", Office), Notes[0]);
  EXPECT_EQ(BoardField("BLAKE", "Job_Site", Office), Notes[1]);
  EXPECT_EQ(BoardField("CMOSS", "Job_Site", Office), Notes[2]);
  const std::vector<THistoryRow> After = History();
  EXPECT_EQ(After.size(), Before.size());

  // The share is back: the board reads on and its next change is written, and so is the
  // individual program's next click.
  Program->Do("advance 16000");
  EXPECT_TRUE(AnswerEveryBox().empty());
  TXInput::Click(Bob.X, Bob.Y, 3);
  Settle();
  ASSERT_EQ(Program->Ask("popup"), "ok PopupMenu1");
  TXInput::Keys({"Down", "Return"});  // In
  EXPECT_TRUE(AnswerEveryBox().empty());
  EXPECT_EQ(BoardField("BLAKE", "Situation", Office), "In");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
  Acting(Kestrin, [&] {
    const TPoint2 Meeting = Point("origin frmMainMenu.rbMEETING");
    TXInput::Click(Meeting.X + 20, Meeting.Y + 9);
    Settle();
    EXPECT_TRUE(AnswerEveryBox().empty());
    EXPECT_EQ(Program->Ask("exceptions"), "ok ");
  });
  EXPECT_EQ(BoardField("CMOSS", "Situation", Office), "In Meeting");
}

// The individual program connected (its first minute) when the share drops, its person out to lunch
// with a return time and a note: a status clicked says once that the folder cannot be reached, and
// the screen goes on showing the row as last read. Index files that could not be looked at are not
// taken for missing ones: no index repair closes the tables and blanks the time and the note.
TEST_P(ShareOnXTest, AnIndividualsClickWhileTheShareIsDownKeepsItsRowOnTheScreen) {
  {
    TVmxDatabase Db(nullptr);
    Db.SetName("OnXShareWriteDb");
    Db.SetLocation(Office);
    TVmxTable T(nullptr);
    T.SetDatabaseName("OnXShareWriteDb");
    T.SetTableName("Abrelo.dat");
    T.Open();
    ASSERT_TRUE(T.Locate("Logon", Variant("CMOSS"), TLocateOptions{}));
    T.Edit();
    T.FieldByName("Situation")->SetAsString("Lunch");
    T.FieldByName("Back_At")->SetAsString("1:00 pm");
    T.FieldByName("Job_Site")->SetAsString("Call my mobile");
    T.Post();
    T.Close();
    Db.Close();
  }
  StartBoth();
  if (HasFatalFailure()) return;
  Acting(Kestrin, [&] {
    ASSERT_EQ(Program->Ask("text frmMainMenu.pnlShowTheTime"), "ok 1:00 pm");
    ASSERT_EQ(Program->Ask("text frmMainMenu.boxComments"), "ok Call my mobile");
    const std::string Name = Program->Ask("text frmMainMenu.pnlShowName");
    Share->Down(GetParam().Errno);
    std::vector<std::string> Boxes;
    const TPoint2 Meeting = Point("origin frmMainMenu.rbMEETING");
    TXInput::Click(Meeting.X + 20, Meeting.Y + 9);
    Settle();
    for (const std::string& Box : AnswerEveryBox()) Boxes.push_back(Box);
    Share->Up();
    EXPECT_EQ(Boxes.size(), 1u) << ::testing::PrintToString(Boxes);
    EXPECT_EQ(CannotBeReached(Boxes), 1) << ::testing::PrintToString(Boxes);
    EXPECT_EQ(Program->Ask("text frmMainMenu.pnlShowTheTime"), "ok 1:00 pm");
    EXPECT_EQ(Program->Ask("text frmMainMenu.boxComments"), "ok Call my mobile");
    EXPECT_EQ(Program->Ask("text frmMainMenu.pnlShowName"), Name);
    EXPECT_EQ(Program->Ask("exceptions"), "ok ");
  });
  EXPECT_EQ(BoardField("CMOSS", "Situation", Office), "Lunch");
}

class ShareLogsOnXTest : public ShareOnXTest {};

// History Logs chosen by its keys (Tools, then Return on its first item) while the share is down:
// one box says that the folder cannot be reached, no log window opens, and the board goes on; once
// the share is back the board reads its rows again and the same keys open the log.
TEST_P(ShareLogsOnXTest, HistoryLogsWhileTheShareIsDownSaysSoOnceAndOpensOnceItIsBack) {
  fs::current_path(Office);
  StartBoard();
  fs::current_path(Dir);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Program->Ask("celltext frmSummary.theGrid 1 2"), "ok Bob Lake");
  const auto HistoryLogsByKeys = [this] {
    // Tools opens with its first item, History Logs, marked.
    TXInput::Key("alt+t");
    Settle();
    TXInput::Key("Return");
  };
  Share->Down(GetParam().Errno);
  HistoryLogsByKeys();
  std::vector<std::string> Boxes;
  Answer(Boxes);
  Share->Up();
  EXPECT_EQ(CannotBeReached(Boxes), 1) << ::testing::PrintToString(Boxes);
  EXPECT_EQ(Boxes.size(), 1u) << ::testing::PrintToString(Boxes);
  EXPECT_EQ(Program->Ask("modal"), "ok ");

  Program->Do("advance 16000");
  EXPECT_TRUE(AnswerEveryBox().empty());
  EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 1 2"), "ok Bob Lake");
  HistoryLogsByKeys();
  EXPECT_EQ(UntilAnswer("modal", "ok frmLogForm"), "ok frmLogForm");
  TXInput::Key("Escape");
  EXPECT_EQ(UntilAnswer("modal", "ok "), "ok ");
  EXPECT_TRUE(AnswerEveryBox().empty());
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Event Titles chosen by its keys (Tools, Down to it, Return) after the board's refresh told that
// the share is down: its advice, then one box that says again why it cannot be read; no window
// opens on titles it could not read.
TEST_P(ShareLogsOnXTest, EventTitlesAfterTheRefreshToldTheShareDownSaysWhyAgain) {
  fs::current_path(Office);
  StartBoard();
  fs::current_path(Dir);
  if (HasFatalFailure()) return;
  Share->Down(GetParam().Errno);
  Program->Do("advance 16000");
  std::vector<std::string> Boxes;
  Answer(Boxes);
  ASSERT_EQ(CannotBeReached(Boxes), 1) << ::testing::PrintToString(Boxes);
  Boxes.clear();
  TXInput::Key("alt+t");
  Settle();
  TXInput::Keys({"Down", "Return"});  // Event Titles
  Answer(Boxes);
  Share->Up();
  EXPECT_EQ(CannotBeReached(Boxes), 1) << ::testing::PrintToString(Boxes);
  EXPECT_EQ(Boxes.size(), 2u) << ::testing::PrintToString(Boxes);
  EXPECT_EQ(Program->Ask("modal"), "ok ");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

INSTANTIATE_TEST_SUITE_P(OneErrno, ShareLogsOnXTest, ::testing::Values(testsupport::ShareLostErrnos[1]),
                         [](const ::testing::TestParamInfo<TShareErrno>& I) { return std::string(I.param.Name); });

INSTANTIATE_TEST_SUITE_P(EachErrno, ShareOnXTest, ::testing::ValuesIn(testsupport::ShareLostErrnos),
                         [](const ::testing::TestParamInfo<TShareErrno>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace apptest
