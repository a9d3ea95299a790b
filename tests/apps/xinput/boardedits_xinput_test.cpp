// What the receptionist edits on the board while another program changes the same rows, driven
// through the X server, the refresh coming in the middle of the typing, the table read after: a
// note confirmed over a note another program stored shows both and lets her choose; an editor
// opened and not typed in closes when its person leaves the view, so that nothing typed afterwards
// is stored for the next person; a note the full disk refused waits apart while the board reads on.
#include <sys/mount.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/apps/xinput/BoardOnX.h"

namespace apptest {
namespace {

using xsession::TXInput;

// The word under the board's cell editor ("" when none shows).
std::string CellTip(TProgramProcess& Board) {
  if (Board.Ask("visible frmSummary.CellEditorTip") != "ok 1") return "";
  return Board.Ask("text frmSummary.CellEditorTip");
}

class BoardEditsOnXTest : public ProgramOnXTest {
 protected:
  // Ann's cell of the board's column Col clicked, and End: the caret after its text.
  void AtTheEndOfAnnsCell(int Col) {
    const TPoint2 At = Cell(Col, 1);
    TXInput::Click(At.X, At.Y);
    Settle();
    TXInput::Key("End");
    Settle();
  }
  // Text added at the end of Ann's note in the board's note box, confirmed with Ctrl+Return. Call
  // under ASSERT_NO_FATAL_FAILURE.
  void AddToAnnsNote(const std::string& Text) {
    const TPoint2 AnnNote = Cell(5, 1);
    TXInput::Click(AnnNote.X, AnnNote.Y, 1, 2);
    ASSERT_TRUE(Until("the memo box", [&] { return Program->Ask("modal") == "ok xqMemoDlg"; }));
    TXInput::Keys({"ctrl+End"});
    TXInput::Type(Text);
    TXInput::Keys({"ctrl+Return"});
    ASSERT_TRUE(Until("the memo box to close", [&] { return Program->Ask("modal") == "ok "; }));
  }
  // What was just typed or pasted into Ann's cell was refused with Word under the cell, no box,
  // and her Field still holds Held after the post's turn.
  void RefusedForAnn(const char* Word, const char* Field, const char* Held) {
    Settle();
    EXPECT_NE(CellTip(*Program).find(Word), std::string::npos) << CellTip(*Program);
    EXPECT_EQ(Program->Ask("box"), "ok");
    Program->Do("advance 6000");
    Settle();
    EXPECT_EQ(BoardField("APEEL", Field), Held);
  }
  // Typed into Ann's open cell editor and taken without a word: her Field holds Stored after the
  // post.
  void TakenForAnn(const char* Typed, const char* Field, const char* Stored) {
    TXInput::Type(Typed);
    Settle();
    EXPECT_EQ(CellTip(*Program), "");
    Program->Do("advance 6000");
    EXPECT_EQ(BoardField("APEEL", Field), Stored);
  }
};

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

// Bob's return-time cell open on the board (he is out to lunch as it shows him); another program
// signs him In meanwhile (the status, and the return time cleared, as Kestrin32 does), and the
// receptionist types a time: the post asks, naming the status stored now, and nothing is stored
// silently. Answered No, Bob stays In without a return time.
TEST_F(BoardEditsOnXTest, AReturnTimeTypedWhileThePersonSignsInElsewhereAsksBeforeAnythingIsStored) {
  StartBoard();
  const TPoint2 BobTime = Cell(3, 2);
  TXInput::Click(BobTime.X, BobTime.Y);
  Settle();
  ASSERT_EQ(Program->Ask("focus"), "ok luBackAt TxqDBLookupCombo");
  WriteRow("BLAKE", [](TVmxTable& T) {
    T.FieldByName("Situation")->SetAsString("In");
    T.FieldByName("Back_At")->SetAsString("");
  });
  TypeSlowly({"2", ":", "1", "5", " ", "p", "m"});
  Program->Do("advance 5500");
  const std::string Box = NextBox();
  EXPECT_NE(Box.find("Another program changed Bob Lake's row"), std::string::npos) << Box;
  EXPECT_NE(Box.find("(the status is now \"In\""), std::string::npos) << Box;
  EXPECT_NE(Box.find("typed here: \"2:15 pm\""), std::string::npos) << Box;
  EXPECT_EQ(BoardField("BLAKE", "Back_At"), "");
  ASSERT_EQ(Program->Ask("answer 7"), "ok");  // No: what is stored stays
  Settle();
  Program->Do("advance 16000");
  Settle();
  EXPECT_EQ(BoardField("BLAKE", "Situation"), "In");
  EXPECT_EQ(BoardField("BLAKE", "Back_At"), "");
  EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 2 2"), "ok In");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Keys past a cell's width: "10:30 am" typed after End into a return time of "2:30 pm" (eight
// characters at most) is refused with a word, and the cell keeps what it held, never "2:30 pm1";
// the same for a department of ten. Typed over the selection, the text is taken whole.
TEST_F(BoardEditsOnXTest, KeysPastACellsWidthAreRefusedWithAWordAndNothingIsStoredCut) {
  WriteRow("APEEL", [](TVmxTable& T) {
    T.FieldByName("Situation")->SetAsString("Lunch");
    T.FieldByName("Back_At")->SetAsString("2:30 pm");
  });
  StartBoard();
  const struct {
    int Col;
    const char *Field, *Held, *Typed, *Over, *Word;
  } Cases[] = {{3, "Back_At", "2:30 pm", "10:30 am", "10:30 am", "the return time holds at most 8 characters"},
               {6, "AM_PM", "Sales", "-and-Marketing", "Marketing", "the department holds at most 10 characters"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Field);
    AtTheEndOfAnnsCell(C.Col);
    TXInput::Type(C.Typed);
    RefusedForAnn(C.Word, C.Field, C.Held);
    EXPECT_EQ(CellTip(*Program), "");
    TXInput::Keys({"ctrl+a"});
    Settle();
    TakenForAnn(C.Over, C.Field, C.Over);
  }
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A paste past a cell's width is refused whole with the word the keys get, and nothing is stored
// cut: Ann's note ("Call my mobile", fourteen characters) copied in the note box and pasted over her
// return time and her department. A paste that fits to the last character is taken: her
// department pasted after itself makes ten.
TEST_F(BoardEditsOnXTest, APastePastACellsWidthIsRefusedWholeWithTheKeysWord) {
  WriteRow("APEEL", [](TVmxTable& T) {
    T.FieldByName("Situation")->SetAsString("Lunch");
    T.FieldByName("Back_At")->SetAsString("2:30 pm");
  });
  StartBoard();
  AtTheEndOfAnnsCell(6);
  TXInput::Keys({"ctrl+a", "ctrl+c", "End", "ctrl+v"});
  Settle();
  EXPECT_EQ(CellTip(*Program), "");
  Program->Do("advance 6000");
  EXPECT_EQ(BoardField("APEEL", "AM_PM"), "SalesSales");

  const TPoint2 AnnNote = Cell(5, 1);
  TXInput::Click(AnnNote.X, AnnNote.Y, 1, 2);
  ASSERT_TRUE(Until("the memo box", [&] { return Program->Ask("modal") == "ok xqMemoDlg"; }));
  TXInput::Keys({"ctrl+a", "ctrl+c", "Escape"});
  ASSERT_TRUE(Until("the memo box to close", [&] { return Program->Ask("modal") == "ok "; }));
  const struct {
    int Col;
    const char *Field, *Held, *Word;
  } Cases[] = {{3, "Back_At", "2:30 pm", "the return time holds at most 8 characters"},
               {6, "AM_PM", "SalesSales", "the department holds at most 10 characters"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Field);
    AtTheEndOfAnnsCell(C.Col);
    TXInput::Keys({"ctrl+a", "ctrl+v"});
    RefusedForAnn(C.Word, C.Field, C.Held);
  }
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Another program holds Ann's row (a second board typing in it) while the receptionist types into
// her department and her return time: the keys are refused with the board's own words under the
// cell, no engine box, nothing half typed is stored. Once the row is free and the typing paused,
// the next key is taken.
TEST_F(BoardEditsOnXTest, KeysTypedIntoARowAnotherProgramHoldsAreRefusedInTheBoardsOwnWords) {
  StartBoard();
  const struct {
    int Col;
    const char *Field, *Typed, *Then;
  } Cases[] = {{6, "AM_PM", "2", "Sales2"}, {3, "Back_At", "4:4", "4:4"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Field);
    AtTheEndOfAnnsCell(C.Col);
    WithBoardTable([&](TVmxTable& T) {
      ASSERT_TRUE(T.Locate("Logon", Variant("APEEL"), TLocateOptions{}));
      T.Edit();
      TXInput::Type("9 am");
      Settle();
      const std::string Tip = CellTip(*Program);
      EXPECT_NE(Tip.find("another program is changing the row of Ann Peel"), std::string::npos) << Tip;
      EXPECT_NE(Tip.find("Another in/out program is using the table just now"), std::string::npos) << Tip;
      EXPECT_EQ(Program->Ask("box"), "ok");
      T.Cancel();
    });
    // The word goes by the next refresh at the latest.
    Program->Do("advance 16000");
    Settle();
    EXPECT_EQ(CellTip(*Program), "");
    // The row is free: the typing that met the held row is over, and the person types again.
    TakenForAnn(C.Typed, C.Field, C.Then);
  }
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The board's user lost the rights to write the folder (the board runs as the user nobody; the
// folder is made read-only): Ann's note waits apart. Another program changes her note and Cid's;
// the next try asks about Ann's note, and the answer cannot be saved yet. The answer stands: the
// board does not ask again at every try, it reads on (Cid's note shows within one refresh), and
// once the folder takes it the note is stored as answered (both, theirs first; or theirs alone).
TEST_F(BoardEditsOnXTest, AnAnswerAboutAWaitingNoteTheFolderStillRefusesIsNotAskedAgain) {
  const struct {
    const char* Answer;
    const char* Stored;
  } Cases[] = {{"answer 8", "Back at 3\r\nCall my mobile - back at three"},  // All: keep both
               {"answer 7", "Back at 3"}};                                 // No: keep theirs
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Answer);
    Program.reset();
    WriteRow("APEEL", [](TVmxTable& T) { T.FieldByName("Job_Site")->SetAsString("Call my mobile"); });
    WriteRow("CMOSS", [](TVmxTable& T) { T.FieldByName("Job_Site")->Clear(); });
    StartAsNobody("../../Gelvorn32", {"--virtual-clock"}, "frmSummary");
    if (HasFatalFailure()) return;
    Settle();
    fs::permissions(Dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ASSERT_NO_FATAL_FAILURE(AddToAnnsNote(" - back at three"));
    Program->Do("advance 5500");
    std::string Box = NextBox();
    ASSERT_NE(Box.find("the row of Ann Peel shows the change as waiting"), std::string::npos) << Box;
    ASSERT_EQ(Program->Ask("answer 1"), "ok");
    // The other program may write (the board's clock stands still meanwhile).
    fs::permissions(Dir, fs::perms::owner_write, fs::perm_options::add);
    WriteRow("APEEL", [](TVmxTable& T) { T.FieldByName("Job_Site")->SetAsString("Back at 3"); });
    WriteRow("CMOSS", [](TVmxTable& T) { T.FieldByName("Job_Site")->SetAsString("Cid out"); });
    fs::permissions(Dir, fs::perms::owner_write, fs::perm_options::remove);
    Program->Do("advance 5500");
    Box = NextBox();
    ASSERT_NE(Box.find("Another program changed Ann Peel's row"), std::string::npos) << Box;
    ASSERT_EQ(Program->Ask(C.Answer), "ok");
    for (int Turn = 0; Turn < 4; ++Turn) {
      Program->Do("advance 5500");
      Settle();
      const std::string Again = Program->Ask("box");
      EXPECT_EQ(Again, "ok") << "turn " << Turn;
      if (Again != "ok") {
        ASSERT_EQ(Program->Ask(C.Answer), "ok");
      }
    }
    EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 5 3"), "ok Cid out");
    EXPECT_EQ(BoardField("APEEL", "Job_Site"), "Back at 3");
    fs::permissions(Dir, fs::perms::owner_write, fs::perm_options::add);
    Program->Do("advance 5500");
    Settle();
    EXPECT_EQ(Program->Ask("box"), "ok");
    EXPECT_EQ(BoardField("APEEL", "Job_Site"), C.Stored);
    EXPECT_EQ(Program->Ask("exceptions"), "ok ");
  }
}

// A return date typed at full speed (a key every 30 ms) into Bob's empty RETURN DATE cell, the cell
// clicked just before or reached by Return after a return time typed in his RETURN TIME cell (the
// board moves the editor on to the date, which waits there for keys and stores nothing of itself):
// every key is the date's, so "12/24/2026" is stored whole, whether Return follows at once or Tab
// after a pause, and no word shows under the cell. Each case on a board of its own, so that its
// click is never the second of a double click.
TEST_F(BoardEditsOnXTest, AReturnDateTypedFastIntoAnEmptyCellIsStoredWhole) {
  const struct {
    const char* Name;
    bool FromTime, Pause;
  } Cases[] = {{"clicked, Return at once", false, false},
               {"clicked, Tab after a pause", false, true},
               {"after a return time and Return", true, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteRow("BLAKE", [](TVmxTable& T) {
      T.FieldByName("Back_At")->Clear();
      T.FieldByName("Return_Date")->Clear();
    });
    StartBoard();
    const TPoint2 At = Cell(C.FromTime ? 3 : 4, 2);
    TXInput::Click(At.X, At.Y);
    Settle();
    if (C.FromTime) {
      TXInput::Type("3:00 pm");
      TXInput::Key("Return");
      Settle();
      Program->Do("advance 6000");
      EXPECT_EQ(BoardField("BLAKE", "Back_At"), "3:00 pm");
      EXPECT_EQ(BoardField("BLAKE", "Return_Date"), "");
    }
    ASSERT_EQ(Program->Ask("focus").substr(0, 23), "ok  TxqDBDateTimePicker");
    TXInput::Type("12/24/2026");
    if (C.Pause) Settle();
    TXInput::Key(C.Pause ? "Tab" : "Return");
    Settle();
    EXPECT_EQ(CellTip(*Program), "");
    Program->Do("advance 6000");
    EXPECT_EQ(BoardField("BLAKE", "Return_Date"), "12/24/2026");
    EXPECT_EQ(BoardField("BLAKE", "Cell_Phone"), "");
    EXPECT_EQ(BoardField("APEEL", "Return_Date"), "");
    EXPECT_EQ(Program->Ask("box"), "ok");
    EXPECT_EQ(Program->Ask("exceptions"), "ok ");
  }
}

// The board and the individual program under a window manager, on a folder on a small disk of its
// own (a tmpfs over the test's folder, which only the superuser mounts; the programs' settings stay
// outside it).
class HeldApartOnXTest : public BoardEditsOnXTest {
 protected:
  void SetUp() override {
    ProgramOnXTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (geteuid() != 0) GTEST_SKIP() << "the full disk is a file system of the test's own: mounting it needs root";
    if (xsession::Run({"sh", "-c", "command -v openbox >/dev/null"}) != 0)
      GTEST_SKIP() << "needs the openbox window manager (scripts/install-deps installs it)";
    ConfigHome = Dir + "-config";
    const std::string Tables = Dir + "-tables";
    fs::create_directories(Tables);
    for (const auto& E : fs::directory_iterator(Dir)) fs::copy(E.path(), Tables / E.path().filename(), fs::copy_options::recursive);
    ASSERT_EQ(::mount("tmpfs", Dir.c_str(), "tmpfs", 0, "size=4m"), 0);
    FMounted = true;
    for (const auto& E : fs::directory_iterator(Tables)) fs::copy(E.path(), Dir / E.path().filename(), fs::copy_options::recursive);
    fs::remove_all(Tables);
    // The programs start in the folder on the small disk, not in the one underneath.
    fs::current_path(Dir);
  }
  void TearDown() override {
    if (!xsession::OnRealX()) return;
    Kestrin.reset();
    Program.reset();
    if (FMounted) {
      fs::current_path("/");
      ::umount2(Dir.c_str(), MNT_DETACH);
    }
    ProgramOnXTest::TearDown();
  }
  // The window comes up and takes the focus (the window manager does it).
  static void Activate(unsigned long Window) {
    xsession::Run({"xdotool", "windowactivate", "--sync", std::to_string(Window)});
  }
  // On the board (its window Board), Ann's note gets " - back at three" in the note box, and the
  // full disk refuses it: the board says the change waits (the box answered), her note stays as
  // stored. Call under ASSERT_NO_FATAL_FAILURE.
  void AnnsNoteRefusedByTheFullDisk(unsigned long Board) {
    Activate(Board);
    ASSERT_NO_FATAL_FAILURE(AddToAnnsNote(" - back at three"));
    ASSERT_NO_FATAL_FAILURE(FillDisk(Dir + "/filler"));
    Program->Do("advance 5500");
    const std::string Box = NextBox();
    EXPECT_NE(Box.find("the row of Ann Peel shows the change as waiting"), std::string::npos) << Box;
    EXPECT_NE(Box.find("disk is full"), std::string::npos) << Box;
    ASSERT_EQ(Program->Ask("answer 1"), "ok");
    Settle();
    ASSERT_EQ(BoardField("APEEL", "Job_Site"), "Call my mobile");
  }
  // Dark red pixels of the NAME cell of the board's data row Row on the screen: the board paints a
  // waiting change so.
  int WaitingPixels(int Row) {
    const TPoint2 Name = Cell(1, Row);
    return xsession::TScreenShot::Take().Count(0x800000, Name.X - 60, Name.Y - 6, 120, 12);
  }

  std::unique_ptr<TProgramProcess> Kestrin;

 private:
  bool FMounted = false;
};

// A note the full disk refused waits apart from the rows, and the board reads on: Kestrin32 signs
// Bob In (in a moment the disk had room, the board's timers standing still meanwhile; the disk is
// full again before the board's next turn), and the board's next refresh shows him In while Ann's
// note still waits, her name painted as waiting. With room again the note lands, and her row is
// painted as any other.
TEST_F(HeldApartOnXTest, TheBoardShowsAnotherProgramsChangeWithinOneRefreshWhileANoteWaits) {
  unsigned long Board = 0;
  StartBoardUnderAWindowManager(Board);
  if (IsSkipped() || HasFatalFailure()) return;
  Kestrin = std::make_unique<TProgramProcess>("../../Kestrin32", std::vector<std::string>{"BLAKE", "--virtual-clock"},
                                              "/tmp/iob-xh" + std::to_string(getpid()) + ".sock", Env());
  ASSERT_TRUE(Kestrin->Connect("frmMainMenu"));
  const unsigned long Own = TXInput::WaitWindow("^Pellmora - Bob Lake$");
  ASSERT_NE(Own, 0u);
  ASSERT_NO_FATAL_FAILURE(AnnsNoteRefusedByTheFullDisk(Board));

  // Kestrin32 signs Bob In.
  fs::remove(Dir + "/filler");
  Activate(Own);
  std::swap(Program, Kestrin);
  Settle();
  const TPoint2 In = Point("origin frmMainMenu.rbIN");
  TXInput::Click(In.X + 20, In.Y + 9);
  EXPECT_TRUE(Until("Bob In in the table", [&] { return BoardField("BLAKE", "Situation") == "In"; }));
  EXPECT_EQ(Program->Ask("box"), "ok");
  std::swap(Program, Kestrin);
  ASSERT_NO_FATAL_FAILURE(FillDisk(Dir + "/filler"));

  // One turn of the board's refresh (its delayed post, due too, is refused again without a word).
  Activate(Board);
  Program->Do("advance 16000");
  Settle();
  EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 2 2"), "ok In");
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(BoardField("APEEL", "Job_Site"), "Call my mobile");
  EXPECT_TRUE(Until("Ann's name painted as waiting", [&] { return WaitingPixels(1) > 0; }));
  EXPECT_EQ(WaitingPixels(2), 0);

  // Room again: the note lands.
  fs::remove(Dir + "/filler");
  Program->Do("advance 5500");
  EXPECT_TRUE(Until("the note in the table", [&] { return BoardField("APEEL", "Job_Site") == "Call my mobile - back at three"; }))
      << BoardField("APEEL", "Job_Site");
  EXPECT_TRUE(Until("Ann's name painted as stored", [&] { return WaitingPixels(1) == 0; }));
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A note the full disk refused waits apart; once the disk has room the receptionist sets Ann out
// to Lunch before the note's next try: the status change saves the waiting note first, and both
// are stored, the note as typed and the status with its history row.
TEST_F(HeldApartOnXTest, AStatusChangeWhileAWaitingNoteIsStoredKeepsBoth) {
  unsigned long Board = 0;
  StartBoardUnderAWindowManager(Board);
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(AnnsNoteRefusedByTheFullDisk(Board));

  fs::remove(Dir + "/filler");
  const TPoint2 Ann = Cell(1, 1);
  TXInput::Click(Ann.X, Ann.Y, 3);
  Settle();
  ASSERT_EQ(Program->Ask("popup"), "ok PopupMenu1");
  TXInput::Keys({"Down", "Down", "Return"});  // In, Lunch
  const std::vector<std::string> Boxes = AnswerEveryBox();
  EXPECT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
  Program->Do("advance 5500");
  Settle();
  EXPECT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  EXPECT_EQ(BoardField("APEEL", "Job_Site"), "Call my mobile - back at three");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// While Ann's note waits (the full disk refused it), the receptionist types her phone, slowly, a
// refresh in the middle: the keys join her waiting change, no box refuses them, and the board reads
// on (Bob signed In by another program in a moment the disk had room shows In). With room again,
// another program has changed Ann's note meanwhile: the post shows both notes and keeps both when
// asked, and her phone is stored with them.
TEST_F(HeldApartOnXTest, KeysTypedIntoAPersonWhoseNoteWaitsJoinItAndLandWithIt) {
  unsigned long Board = 0;
  StartBoardUnderAWindowManager(Board);
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(AnnsNoteRefusedByTheFullDisk(Board));
  const std::string Phone = BoardField("APEEL", "Cell_Phone"), BobsPhone = BoardField("BLAKE", "Cell_Phone");

  const TPoint2 AnnPhone = Cell(7, 1);
  TXInput::Click(AnnPhone.X, AnnPhone.Y);
  Settle();
  TXInput::Keys({"ctrl+a"});
  TypeSlowly({"0", "7"});
  EXPECT_EQ(Program->Ask("box"), "ok");
  // Another program signs Bob In, and the refresh comes in the middle of the typing.
  fs::remove(Dir + "/filler");
  WriteRow("BLAKE", [](TVmxTable& T) { T.FieldByName("Situation")->SetAsString("In"); });
  ASSERT_NO_FATAL_FAILURE(FillDisk(Dir + "/filler"));
  Program->Do("advance 16000");
  Settle();
  TypeSlowly({"7", "7"});
  TXInput::Key("Return");
  Settle();
  Program->Do("advance 6000");
  Settle();
  // Refused again by the full disk, told already: no box, and the board read on.
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 2 2"), "ok In");
  EXPECT_EQ(BoardField("APEEL", "Cell_Phone"), Phone);
  EXPECT_EQ(BoardField("APEEL", "Job_Site"), "Call my mobile");

  // Room again; another program stored Ann's note meanwhile.
  fs::remove(Dir + "/filler");
  WriteRow("APEEL", [](TVmxTable& T) { T.FieldByName("Job_Site")->SetAsString("Back at 3"); });
  Program->Do("advance 5500");
  const std::string Box = NextBox();
  EXPECT_NE(Box.find("Another program changed Ann Peel's row"), std::string::npos) << Box;
  EXPECT_NE(Box.find("Note stored now: \"Back at 3\""), std::string::npos) << Box;
  EXPECT_NE(Box.find("Note typed here: \"Call my mobile - back at three\""), std::string::npos) << Box;
  ASSERT_EQ(Program->Ask("answer 8"), "ok");  // All: keep both
  EXPECT_TRUE(Until("Ann's phone and both notes stored", [&] {
    return BoardField("APEEL", "Cell_Phone") == "0777" &&
           BoardField("APEEL", "Job_Site") == "Back at 3\r\nCall my mobile - back at three";
  })) << BoardField("APEEL", "Cell_Phone") << " / " << BoardField("APEEL", "Job_Site");
  EXPECT_EQ(BoardField("BLAKE", "Cell_Phone"), BobsPhone);
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

}  // namespace
}  // namespace apptest
