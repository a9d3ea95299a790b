// The receptionist's board under a person's hands: every input goes through the X server.
#include <signal.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/apps/xinput/BoardOnX.h"
#include "tests/support/FileBytes.h"
#include "tests/support/IndexFileBytes.h"

namespace apptest {
namespace {

using xsession::TXInput;

class BoardOnXTest : public ProgramOnXTest {
 protected:
  // Views, Show IN Only, from the keys (Views opens on Show Out Only; one down is Show IN Only).
  void ShowInOnly() {
    TXInput::Key("alt+v");
    Settle();
    TXInput::Keys({"Down", "Return"});
    Settle();
  }
  // A box of the board's process: a named window that is none of the others.
  static unsigned long WaitBox(const std::vector<unsigned long>& Others) {
    unsigned long Box = 0;
    testsupport::PollUntil([&] {
      std::string Ids;
      xsession::Run({"xdotool", "search", "--onlyvisible", "--name", "."}, &Ids);
      std::istringstream In(Ids);
      for (std::string Id; !Box && In >> Id;) {
        std::string N;
        xsession::Run({"xdotool", "getwindowname", Id}, &N);
        if (std::find(Others.begin(), Others.end(), std::stoul(Id)) == Others.end() &&
            N.find("Pellmora") == std::string::npos && N.find("otherprogram") == std::string::npos &&
            N.find("xmessage") == std::string::npos && !N.empty() && N != "\n")
          Box = std::stoul(Id);
      }
      return Box != 0;
    });
    return Box;
  }
  // What the window tells the window manager about its frame: the Motif functions (minimise 8,
  // maximise 16, close 32; 1 alone for all) and whether its least and greatest sizes are one.
  struct TFrameHints {
    unsigned long Functions = 0;
    bool FixedSize = false;
  };
  static TFrameHints FrameHints(unsigned long Window) {
    TFrameHints H;
    std::string Out;
    xsession::Run({"xprop", "-id", std::to_string(Window), "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS"}, &Out);
    if (size_t At = Out.find(" = ", Out.find("_MOTIF_WM_HINTS(")); At != std::string::npos) {
      std::istringstream In(Out.substr(At + 3));
      std::string Flags, Functions;
      std::getline(In, Flags, ',');
      std::getline(In, Functions, ',');
      H.Functions = std::stoul(Functions, nullptr, 0);
    }
    auto Size = [&](const std::string& What) {
      size_t At = Out.find(What);
      return At == std::string::npos ? std::string("none") : Out.substr(At + What.size(), Out.find('\n', At) - At - What.size());
    };
    H.FixedSize = Size("minimum size: ") == Size("maximum size: ") && Size("minimum size: ") != "none";
    return H;
  }
  // History Logs opened from the keys, and a click into its name box (its prompt still there).
  void ClickHistoryLogsNameBox() {
    TXInput::Keys({"alt+t", "Return"});  // Tools opens on its first item, History Logs
    UntilAnswer("modal", "ok frmLogForm");
    ASSERT_EQ(Program->Ask("modal"), "ok frmLogForm");
    Settle();
    int X = 0, Y = 0, W = 0, H = 0;
    const std::string B = Program->Ask("bounds frmLogForm.cbxEmp");
    ASSERT_EQ(std::sscanf(B.c_str(), "ok %d %d %d %d", &X, &Y, &W, &H), 4) << B;
    ASSERT_EQ(Program->Ask("text frmLogForm.cbxEmp"), "ok      Sort List");
    TXInput::Click(X + W / 3, Y + H / 2);
    Settle();
  }
  // Sets the person under the point Name out to Lunch through the board's status menu (opened with
  // the right mouse button).
  void ChooseLunchOn(const TPoint2& Name) {
    TXInput::Click(Name.X, Name.Y, 3);
    Settle();
    ASSERT_EQ(Program->Ask("popup"), "ok PopupMenu1");
    TXInput::Keys({"Down", "Down", "Return"});  // In, Lunch
    Settle();
  }
  // Sets a person's status in the board table, as another program does.
  void SetSituation(const char* Logon, const char* Situation) {
    TVmxDatabase Db(nullptr);
    Db.SetName("OnXOtherDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("OnXOtherDb");
    T.SetTableName("Abrelo.dat");
    T.Open();
    ASSERT_TRUE(T.Locate("Logon", Variant(Logon), TLocateOptions{}));
    T.Edit();
    T.FieldByName("Situation")->SetAsString(Situation);
    T.Post();
    T.Close();
    Db.Close();
  }
  // Waits for the program's next box, checks that its text holds Text, and answers it with the
  // button of the modal result Button.
  void Answer(const std::string& Text, int Button) {
    std::string Box;
    EXPECT_TRUE(Until("a box", [&] { return (Box = Program->Ask("box")) != "ok"; }));
    EXPECT_NE(Box.find(Text), std::string::npos) << Box;
    if (Box != "ok") {
      EXPECT_EQ(Program->Ask("answer " + std::to_string(Button)), "ok");
    }
    Settle();
  }
  // Whether the window manager names Owner as the window Box belongs to (X's transient-for hint).
  static ::testing::AssertionResult TransientFor(unsigned long Box, unsigned long Owner) {
    std::string Transient;
    xsession::Run({"xprop", "-id", std::to_string(Box), "WM_TRANSIENT_FOR"}, &Transient);
    std::ostringstream OwnerHex;
    OwnerHex << "0x" << std::hex << Owner;
    if (Transient.find(OwnerHex.str() + "\n") != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Transient << " (owner " << OwnerHex.str() << ")";
  }
  // A point of the board that the window Box does not cover (nor its frame); X < 0 when none.
  TPoint2 BoardPointBeside(unsigned long Board, unsigned long Box) {
    const std::vector<int> B = TXInput::WindowGeometry(Board), X = TXInput::WindowGeometry(Box);
    auto Covered = [&](int Px, int Py) {
      return Px >= X[0] - 10 && Px < X[0] + X[2] + 10 && Py >= X[1] - 30 && Py < X[1] + X[3] + 10;
    };
    for (const TPoint2 P : {Cell(1, 3), Cell(1, 1), TPoint2{B[0] + 10, B[1] + B[3] - 10},
                            TPoint2{B[0] + B[2] - 10, B[1] + B[3] - 10}, TPoint2{B[0] + 10, B[1] + 10}})
      if (!Covered(P.X, P.Y)) return P;
    return TPoint2{-1, -1};
  }
  // Whether Box stays above Board in the window manager's stacking, which restacks in its own
  // time: a box under the board stays under it, so a few looks tell.
  static bool StaysAbove(unsigned long Box, unsigned long Board) {
    auto Above = [&] {
      const std::vector<unsigned long> Stack = TXInput::StackingOrder();
      const auto Bi = std::find(Stack.begin(), Stack.end(), Board), Xi = std::find(Stack.begin(), Stack.end(), Box);
      return Bi != Stack.end() && Xi != Stack.end() && Xi > Bi;
    };
    bool BoxAbove = Above();
    for (int I = 0; I < 10 && BoxAbove; ++I) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      BoxAbove = Above();
    }
    return BoxAbove;
  }
};

TEST_F(BoardOnXTest, NotesOpenInTheMemoDialogAndTheCellNeverWritesItsPlaceholder) {
  StartBoard();
  const TPoint2 Note = Cell(5, 1);
  // A click on Ann's note and typing: the cell takes no text itself (no "(MEMO)" editor over it);
  // the keys open the memo dialog on the note, and the note confirmed there is stored by the
  // delayed post as typed.
  TXInput::Click(Note.X, Note.Y);
  TXInput::Type(" ok");
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  EXPECT_EQ(Program->Ask("text xqMemoDlg.Memo"), "ok Call my mobile ok");
  TXInput::Keys({"ctrl+Return"});
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok ");
  Program->Do("advance 6000");
  EXPECT_EQ(BoardField("APEEL", "Job_Site"), "Call my mobile ok");
  // A double click opens the note in the memo dialog; Escape closes it unchanged.
  TXInput::Click(Note.X, Note.Y, 1, 2);
  Settle();
  EXPECT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  TXInput::Key("Escape");
  Settle();
  EXPECT_EQ(Program->Ask("modal"), "ok ");
  // So does F2 on the cell.
  TXInput::Key("F2");
  Settle();
  EXPECT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  TXInput::Key("Escape");
  Settle();
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The NOTES cell under the keyboard: the current notes cell is framed, so the receptionist sees
// where her keys go, and what she types there opens the note with the keys at its end (none lost,
// however fast she types); confirmed, the note is on that person and no other row changes.
TEST_F(BoardOnXTest, KeysTypedOnANotesCellOpenTheNoteOnThatPersonWithNoneLost) {
  StartBoard();
  auto Row = [&](const std::string& Logon) {
    std::string R;
    for (const char* F : {"EmpName", "Situation", "Back_At", "Return_Date", "Job_Site", "AM_PM", "Cell_Phone"})
      R += BoardField(Logon, F) + "|";
    return R;
  };
  const std::string Ann = Row("APEEL"), Cid = Row("CMOSS");
  const TPoint2 BobNote = Cell(5, 2), BobDept = Cell(6, 2);
  // The notes cell's place on the screen with the cursor on the department, then on the note.
  auto Band = [&] {
    Settle();
    const xsession::TScreenShot Shot = xsession::TScreenShot::Take();
    std::vector<unsigned> Px;
    for (int Y = BobNote.Y - 12; Y <= BobNote.Y + 12; ++Y)
      for (int X = BobNote.X - 60; X <= BobNote.X + 60; ++X) Px.push_back(Shot.At(X, Y));
    return Px;
  };
  TXInput::Click(BobDept.X, BobDept.Y);
  const std::vector<unsigned> Unmarked = Band();
  TXInput::Click(BobNote.X, BobNote.Y);
  const std::vector<unsigned> Marked = Band();
  int Differing = 0;
  for (size_t I = 0; I < Marked.size(); ++I) Differing += Marked[I] != Unmarked[I] ? 1 : 0;
  EXPECT_GT(Differing, 100) << "no focus mark on the current notes cell";
  EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 1 " + std::to_string(2)), "ok Bob Lake");

  TXInput::Type("Back at 3");
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  EXPECT_EQ(Program->Ask("text xqMemoDlg.Memo"), "ok Back at 3");
  TXInput::Type(" pm");  // the caret stands after what was typed
  TXInput::Keys({"ctrl+Return"});
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok ");
  Program->Do("advance 5500");
  Settle();
  EXPECT_EQ(BoardField("BLAKE", "Job_Site"), "Back at 3 pm");
  EXPECT_EQ(Row("APEEL"), Ann);
  EXPECT_EQ(Row("CMOSS"), Cid);
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// F4, the first letters of a name and Enter typed at once, with no pause anywhere (under a window
// manager, which may activate the search box only after the letters came; and before the box's
// search would run after the last letter): the letters go to the box, none to the board behind it,
// and Enter returns to the board on the person they name. The board's current row is read from the screen: the indicator's arrow.
TEST_F(BoardOnXTest, ANameTypedRightAfterF4AndEnterReturnOnThatPerson) {
  xsession::TWindowManager Wm;
  ASSERT_TRUE(Wm.Running());
  StartBoard();
  auto RowWithTheArrow = [&] {
    const xsession::TScreenShot Shot = xsession::TScreenShot::Take();
    int Row = 0;
    for (int R = 1; R <= 3; ++R) {
      const TPoint2 P = Cell(0, R);
      if (Shot.Count(0x000000, P.X - 4, P.Y - 5, 9, 11) >= 5) Row = Row == 0 ? R : -1;
    }
    return Row;
  };
  auto Name = [&](const std::string& Logon) { return BoardField(Logon, "EmpName"); };
  ASSERT_EQ(RowWithTheArrow(), 1);
  xsession::Run({"xdotool", "key", "--delay", "0", "F4", "c", "i", "Return"});
  Settle();
  UntilAnswer("modal", "ok ");
  ASSERT_EQ(Program->Ask("modal"), "ok ");
  Settle();
  EXPECT_EQ(RowWithTheArrow(), 3) << "the board is not on Cid Moss";
  EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 1 3"), "ok Cid Moss");
  // Nothing typed reached the board: its delayed post writes no changed name.
  Program->Do("advance 6000");
  EXPECT_EQ(Name("APEEL") + "|" + Name("BLAKE") + "|" + Name("CMOSS"), "Ann Peel|Bob Lake|Cid Moss");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

TEST_F(BoardOnXTest, ADoubleClickOnADepartmentShowsItAndAnotherShowsEveryoneAgain) {
  StartBoard();
  ASSERT_EQ(Program->Ask("cell frmSummary.theGrid 1 3").substr(0, 2), "ok");
  const TPoint2 Dept = Cell(6, 1);
  TXInput::Click(Dept.X, Dept.Y, 1, 2);
  Settle();
  // Sales: Ann and Cid, no third row.
  EXPECT_EQ(Program->Ask("cell frmSummary.theGrid 1 3"), "error cell not shown");
  const TPoint2 Again = Cell(6, 1);
  TXInput::Click(Again.X, Again.Y, 1, 2);
  Settle();
  EXPECT_EQ(Program->Ask("cell frmSummary.theGrid 1 3").substr(0, 2), "ok");
}

// Editing keys in the memo dialog as the keyboard sends them: Delete deletes (X attaches DEL, 0x7F,
// to it, which must never be stored), Enter starts a new line, Ctrl+Enter confirms, and the note is
// stored at the board's delayed post.
TEST_F(BoardOnXTest, TheMemoDialogEditsANoteWithDeleteAndEnterAsTyped) {
  StartBoard();
  const TPoint2 AnnNote = Cell(5, 1);
  TXInput::Click(AnnNote.X, AnnNote.Y);
  TXInput::Keys({"F2"});
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  TXInput::Keys({"ctrl+Home", "Delete", "KP_Delete", "End", "BackSpace", "ctrl+Return"});
  Settle();
  EXPECT_EQ(Program->Ask("modal"), "ok ");
  Program->Do("advance 6000");
  EXPECT_EQ(BoardField("APEEL", "Job_Site"), "ll my mobil");

  const TPoint2 BobNote = Cell(5, 2);
  TXInput::Click(BobNote.X, BobNote.Y);
  TXInput::Keys({"F2"});
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  TXInput::Type("line one");
  TXInput::Keys({"Return"});
  TXInput::Type("line two");
  TXInput::Keys({"KP_Enter"});
  TXInput::Type("3");
  TXInput::Keys({"ctrl+Return"});
  Settle();
  Program->Do("advance 6000");
  EXPECT_EQ(BoardField("BLAKE", "Job_Site"), "line one\r\nline two\r\n3");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A note confirmed in the memo dialog is stored by the board's 5-second post, whether a double click
// or F2 opened the dialog and however long it stayed open; it does not wait for the 15-second refresh.
TEST_F(BoardOnXTest, ANoteFromTheMemoDialogIsStoredByTheFiveSecondPost) {
  StartBoard();
  const TPoint2 AnnNote = Cell(5, 1);
  TXInput::Click(AnnNote.X, AnnNote.Y, 1, 2);
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  TXInput::Keys({"ctrl+End"});
  TXInput::Type(" ok");
  TXInput::Keys({"ctrl+Return"});
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok ");
  Program->Do("advance 5500");
  EXPECT_EQ(BoardField("APEEL", "Job_Site"), "Call my mobile ok");

  // F2, and the dialog stays open past the 5 seconds the key started.
  const TPoint2 BobNote = Cell(5, 2);
  TXInput::Click(BobNote.X, BobNote.Y);
  TXInput::Keys({"F2"});
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  Program->Do("advance 6000");
  TXInput::Type("back at 3");
  TXInput::Keys({"ctrl+Return"});
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok ");
  Program->Do("advance 5500");
  EXPECT_EQ(BoardField("BLAKE", "Job_Site"), "back at 3");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Two receptionists on one folder: a note one of them changes in the memo dialog shows on the
// other's board at its timed refresh, and so does the next change of the same note (whose text
// may well take the block the first one freed).
TEST_F(BoardOnXTest, ANoteChangedOnOneBoardShowsOnTheOtherAtItsRefresh) {
  // The other desk: a session of its own (one receptionist program runs per session).
  fs::create_directories(Dir + "/run2");
  fs::permissions(Dir + "/run2", fs::perms::owner_all);
  TProgramProcess Other("../../Gelvorn32", std::vector<std::string>{"--virtual-clock"},
                        "/tmp/iob-x2" + std::to_string(getpid()) + ".sock",
                        {{"XDG_CONFIG_HOME", Dir + "/config2"}, {"XDG_RUNTIME_DIR", Dir + "/run2"}});
  ASSERT_TRUE(Other.Connect("frmSummary"));
  ASSERT_NE(xsession::TXInput::WaitWindow("Pellmora"), 0u);
  auto OtherNote = [&] {
    Other.Do("advance 16000");
    EXPECT_EQ(Other.Ask("sync"), "ok");
    return Other.Ask("celltext frmSummary.theGrid 5 1");
  };
  EXPECT_EQ(OtherNote(), "ok Call my mobile");
  // This board starts last: its window is the one on top, where the clicks go.
  StartBoard();
  std::string Note = "Call my mobile";
  for (const std::string Added : {" now", " again"}) {
    const TPoint2 AnnNote = Cell(5, 1);
    TXInput::Click(AnnNote.X, AnnNote.Y, 1, 2);
    Settle();
    ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
    TXInput::Keys({"ctrl+End"});
    TXInput::Type(Added);
    TXInput::Keys({"ctrl+Return"});
    Settle();
    ASSERT_EQ(Program->Ask("modal"), "ok ");
    Program->Do("advance 5500");
    Note += Added;
    EXPECT_EQ(BoardField("APEEL", "Job_Site"), Note);
    EXPECT_EQ(OtherNote(), "ok " + Note);
  }
  EXPECT_EQ(Other.Ask("exceptions"), "ok ");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A note far taller than the memo dialog: Ctrl+End, typing at the end, Ctrl+Home, the wheel and
// PageDown scroll it, and the scroll bar's thumb (read off the screen) follows.
TEST_F(BoardOnXTest, TheMemoDialogScrollsALongNote) {
  std::string Note;
  for (int I = 0; Note.size() < 4000; ++I) Note += "Line " + std::to_string(I) + " of a long note about where Bob is this week\r\n";
  Note += "Last line";
  {
    TVmxDatabase Db(nullptr);
    Db.SetName("OnXNoteDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("OnXNoteDb");
    T.SetTableName("Abrelo.dat");
    T.Open();
    for (T.First(); !T.Eof(); T.Next())
      if (T.FieldByName("Logon")->AsString() == "BLAKE") {
        T.Edit();
        T.FieldByName("Job_Site")->SetAsString(Note);
        T.Post();
      }
    T.Close();
    Db.Close();
  }
  StartBoard();
  const TPoint2 BobNote = Cell(5, 2);
  TXInput::Click(BobNote.X, BobNote.Y);
  TXInput::Key("F2");
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  int X = 0, Y = 0, W = 0, H = 0;
  const std::string B = Program->Ask("bounds xqMemoDlg.Memo");
  ASSERT_EQ(std::sscanf(B.c_str(), "ok %d %d %d %d", &X, &Y, &W, &H), 4) << B;
  // The rows of the bar's trough the thumb covers: its raised edge is the only white there.
  struct TThumb {
    int Top = -1, Bottom = -1;
  };
  const int Bar = 16, Trough = Y + Bar + 2, TroughEnd = Y + H - Bar - 2;
  auto Thumb = [&] {
    const xsession::TScreenShot Shot = xsession::TScreenShot::Take();
    TThumb T;
    for (int Row = Trough; Row < TroughEnd; ++Row)
      if (Shot.Count(0xFFFFFF, X + W - Bar, Row, Bar, 1) > 0) {
        if (T.Top < 0) T.Top = Row;
        T.Bottom = Row;
      }
    return T;
  };
  TThumb Start = Thumb();
  ASSERT_EQ(Start.Top, Trough) << "no thumb at the top of a bar at x " << X + W - Bar;
  ASSERT_LT(Start.Bottom, TroughEnd - 1);

  TXInput::Key("ctrl+End");
  Settle();
  TThumb End = Thumb();
  EXPECT_EQ(End.Bottom, TroughEnd - 1);
  EXPECT_GT(End.Top, Start.Bottom);
  // Typing at the end, a new line included, keeps the end in view.
  TXInput::Key("Return");
  TXInput::Type("Back on Monday");
  Settle();
  EXPECT_EQ(Thumb().Bottom, TroughEnd - 1);

  TXInput::Key("ctrl+Home");
  Settle();
  EXPECT_EQ(Thumb().Top, Trough);
  TXInput::Wheel(X + W / 2, Y + H / 2, 3);
  Settle();
  const TThumb Wheeled = Thumb();
  EXPECT_GT(Wheeled.Top, Trough);
  TXInput::Key("Next");
  Settle();
  EXPECT_GT(Thumb().Top, Wheeled.Top);

  TXInput::Key("ctrl+Return");
  Settle();
  EXPECT_EQ(Program->Ask("modal"), "ok ");
  Program->Do("advance 6000");
  EXPECT_EQ(BoardField("BLAKE", "Job_Site"), Note + "\r\nBack on Monday");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A note far longer than any a person writes (4 MB, put in Bob's row by another program): the note
// box opens on its first 64 KiB, ending in the mark that says it is cut, and the board takes the
// keys as ever, also across its refreshes. The stored note is never cut behind the person's back:
// closed with Escape, or confirmed without a key typed, the box writes nothing; a key typed makes
// the note longer than a note may be, which the box refuses with a word; and a status change on
// Bob's row leaves his note as it is.
TEST_F(BoardOnXTest, TheNoteBoxShowsANoteFarOverTheLimitCutAndNeverCutsTheStoredNote) {
  std::string Note;
  for (int I = 0; Note.size() < (4u << 20); ++I) Note += "Line " + std::to_string(I) + " of a note another program wrote\r\n";
  WriteRow("BLAKE", [&](TVmxTable& T) { T.FieldByName("Job_Site")->SetAsString(Note); });
  StartBoard();
  // Bob's NOTES cell is made current once and stays current when the box closes: F2 opens the box
  // each time. (A click there each time would come, on a quick machine, within the double-click
  // time of the one before: the double click opens the box and the F2 then confirms it.)
  const TPoint2 BobNote = Cell(5, 2);
  TXInput::Click(BobNote.X, BobNote.Y);
  Settle();
  auto OpenBobsNote = [&] {
    TXInput::Key("F2");
    Settle();
    ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  };
  auto StoredNoteIsWhole = [&](const std::string& When) {
    const std::string Stored = BoardField("BLAKE", "Job_Site");
    EXPECT_TRUE(Stored == Note) << When << ": the stored note is " << Stored.size() << " characters, not " << Note.size();
  };
  OpenBobsNote();
  // The answer's line breaks come as blanks.
  const std::string Shown = Program->Ask("text xqMemoDlg.Memo");
  EXPECT_EQ(Shown.substr(0, 45), "ok Line 0 of a note another program wrote  Li");
  const std::string Mark = "[This note is longer than the 64 KiB a note may hold (another program wrote it): only its "
                           "beginning is shown.]";
  ASSERT_GE(Shown.size(), Mark.size());
  EXPECT_EQ(Shown.substr(Shown.size() - Mark.size()), Mark);
  EXPECT_LE(Shown.size(), 3u + 65536u);
  TXInput::Key("Escape");
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok ");
  StoredNoteIsWhole("closed with Escape");

  OpenBobsNote();
  TXInput::Keys({"ctrl+Return"});
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok ");
  Program->Do("advance 6000");
  StoredNoteIsWhole("confirmed without a key typed");

  // A key typed at the end: longer than a note may be. The box says so and gives the text back;
  // Escape, the change given up, then leaves the stored note as it was.
  OpenBobsNote();
  TXInput::Keys({"ctrl+End"});
  TXInput::Type("x");
  TXInput::Keys({"ctrl+Return"});
  Answer("more than the 65536 it may have", mrOk);
  ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  TXInput::Key("Escape");
  Answer("", mrYes);
  ASSERT_EQ(Program->Ask("modal"), "ok ");
  Program->Do("advance 6000");
  StoredNoteIsWhole("a key typed, refused");

  // Refreshed meanwhile, the board still takes the person's keys: Bob checked in from the status
  // menu, his note not cleared, keeps it whole.
  for (int Refresh = 0; Refresh < 3; ++Refresh) Program->Do("advance 20000");
  const TPoint2 Bob = Cell(1, 2);
  TXInput::Click(Bob.X, Bob.Y, 3);
  Settle();
  ASSERT_EQ(Program->Ask("popup"), "ok PopupMenu1");
  TXInput::Keys({"Down", "Return"});  // In
  Answer("Do you wish to have the notes or comments cleared?", mrNo);
  Program->Do("advance 6000");
  EXPECT_EQ(BoardField("BLAKE", "Situation"), "In");
  StoredNoteIsWhole("after Bob's status change");
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The right button opens the status menu on every cell, the current one (under the cell editor)
// included; the release of the press that opened it, even dragged over an item, chooses nothing.
TEST_F(BoardOnXTest, TheStatusMenuOpensOnTheCurrentCellAndItsOpeningPressChoosesNothing) {
  StartBoard();
  const TPoint2 Name = Cell(1, 1);
  TXInput::Click(Name.X, Name.Y);  // the name cell is current, its editor over it
  Settle();
  TXInput::Click(Name.X, Name.Y, 3);
  Settle();
  EXPECT_EQ(Program->Ask("popup"), "ok PopupMenu1");
  TXInput::Key("Escape");
  Settle();
  EXPECT_EQ(Program->Ask("popup"), "ok");

  // Pressed on Ann's row and let go over the menu's first items: the menu stays open.
  TXInput::Press(Name.X, Name.Y, 3);
  Settle();
  ASSERT_EQ(Program->Ask("popup"), "ok PopupMenu1");
  for (int Step = 1; Step <= 4; ++Step) TXInput::MoveTo(Name.X + 55 + 10 * Step, Name.Y + 20 + 8 * Step);
  TXInput::Release(3);
  Settle();
  EXPECT_EQ(Program->Ask("popup"), "ok PopupMenu1");
  TXInput::Key("Escape");
  Settle();
  EXPECT_EQ(Program->Ask("popup"), "ok");
  EXPECT_EQ(BoardField("APEEL", "Situation"), "In");
  EXPECT_EQ(BoardField("BLAKE", "Situation"), "Lunch");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The board started on a folder whose board table it cannot use (its name index damaged, or the
// table emptied) says so on the screen, then gives the advice to repair the table with the tables
// tool, each box read on the screen and closed with Return, and ends without a board. The repair
// run as the advice says, the board starts: with its people, or on the emptied table asking for
// names first.
TEST_F(BoardOnXTest, ABoardTableItCannotUseGivesTheToolsRepairOnTheScreenAndTheRepairedBoardStarts) {
  const struct {
    const char* What;
    std::function<void()> Damage;
    bool Emptied;
  } Cases[] = {{"name index damaged",
                [&] {
                  std::vector<Byte> Index = ReadFileBytes(Dir + "/Namesidx.ind");
                  std::fill(Index.begin(), Index.begin() + 16, Byte(0xFF));
                  WriteFileBytes(Dir + "/Namesidx.ind", Index);
                },
                false},
               {"board table empty", [&] { fs::resize_file(Dir + "/Abrelo.dat", 0); }, true}};
  const std::string Socket = "/tmp/iob-xr" + std::to_string(getpid()) + ".sock";
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    C.Damage();
    Program = std::make_unique<TProgramProcess>("../../Gelvorn32", std::vector<std::string>{"--virtual-clock"}, Socket, Env());
    ASSERT_TRUE(Program->Connect(""));
    // The first box came before the test could ask for boxes on the screen: it goes there now.
    NextBox();
    ASSERT_EQ(Program->Ask("realboxes"), "ok");
    const auto Ended = [&] { return testsupport::EndsWithin(Program->Pid(), 0); };
    std::vector<std::string> Boxes;
    for (std::string Box; Boxes.size() < 4;) {
      // The box is read anew at each look: a board that ended leaves no box of the last look.
      ASSERT_TRUE(Until("a box on the screen, or the board's end",
                        [&] {
                          Box.clear();
                          return Ended() || (Box = Program->Ask("screenbox")).compare(0, 3, "ok ") == 0;
                        },
                        TLook::AsIs));
      if (Box.compare(0, 3, "ok ") != 0) break;
      Boxes.push_back(Box);
      const std::string Caption = Box.substr(3, Box.find('|') - 3);
      ASSERT_NE(TXInput::WaitWindow("^" + Caption), 0u) << Box << "\n" << Program->State();
      EXPECT_EQ(TXInput::FindWindow("^Pellmora"), 0u) << "a board behind " << Box;
      Settle();
      TXInput::Key("Return");
      ASSERT_TRUE(Until("the box to close", [&] { return Ended() || Program->Ask("screenbox") != Box; }, TLook::AsIs));
    }
    ASSERT_TRUE(testsupport::EndsWithin(Program->Pid(), int(testsupport::WaitLimit().count())));
    EXPECT_EQ(Program->Wait(), 1) << ::testing::PrintToString(Boxes);
    ASSERT_EQ(Boxes.size(), 2u) << ::testing::PrintToString(Boxes);
    EXPECT_NE(Boxes[1].find("inout_make_tables --repair FOLDER"), std::string::npos) << Boxes[1];
    Program.reset();

    testsupport::TChildProcess Tool("../../inout_make_tables", {"--repair", Dir}, {.Input = false, .ErrorToOutput = true, .Env = {}});
    const std::string Out = Tool.ReadToEnd(600000);
    ASSERT_EQ(Tool.Wait(), 0) << Out;

    Program = std::make_unique<TProgramProcess>("../../Gelvorn32", std::vector<std::string>{"--virtual-clock"}, Socket, Env());
    ASSERT_TRUE(Program->Connect(""));
    std::vector<std::string> Asked;
    ASSERT_TRUE(Until("the board", [&] {
      if (const std::string Box = Program->Ask("box"); Box != "ok") {
        Asked.push_back(Box);
        EXPECT_EQ(Program->Ask("answer 1"), "ok");
      }
      return Program->Ask("find frmSummary") == "ok 1";
    }));
    ASSERT_NE(TXInput::WaitWindow("^Pellmora"), 0u);
    EXPECT_EQ(Asked.size(), C.Emptied ? 1u : 0u) << ::testing::PrintToString(Asked);
    if (!C.Emptied) {
      EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 1 1"), "ok Ann Peel");
    }
    EXPECT_EQ(Program->Ask("exceptions"), "ok ");
    ASSERT_EQ(Program->Ask("quit"), "ok");
    ASSERT_TRUE(testsupport::EndsWithin(Program->Pid(), int(testsupport::WaitLimit().count())));
    EXPECT_EQ(Program->Wait(), 0);
    Program.reset();
  }
}

// Bob is out to lunch, his absence the newest of his two history rows, and the history's index of
// each person's rows by row number is damaged there: the entry of that absence names another
// person (one byte of it changed), so that the search for his newest row would end at his older,
// closed one. Checked in from the status menu, the board says the check-in failed and gives the
// repair advice, and writes nothing: Bob stays out, his absence open.
TEST_F(BoardOnXTest, ACheckInOnADamagedHistoryIndexGivesTheRepairAdviceAndWritesNothing) {
  // The history, through a connection of the test's own.
  auto WithHistory = [&](const std::function<void(TVmxTable&)>& Use) {
    TVmxDatabase Db(nullptr);
    Db.SetName("OnXHistoryDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("OnXHistoryDb");
    T.SetTableName("EventLog.dat");
    Use(T);
    Db.Close();
  };
  auto History = [&] {
    std::vector<THistoryRow> Rows;
    WithHistory([&](TVmxTable& T) { Rows = HistoryRows(&T); });
    return Rows;
  };
  WithHistory([](TVmxTable& T) {
    T.Open();
    for (const bool Closed : {true, false}) {
      T.Append();
      T.FieldByName("Logon")->SetAsString("Bob Lake");
      T.FieldByName("Time_Out")->SetAsDateTime(46000 + (Closed ? 0.1 : 0.2));
      if (Closed) T.FieldByName("Time_In")->SetAsDateTime(46000.15);
      T.FieldByName("Situation")->SetAsString("Lunch");
      T.Post();
    }
    T.Close();
  });
  const std::vector<THistoryRow> Before = History();
  ASSERT_EQ(Before.size(), 2u);
  ASSERT_TRUE(Before[1].Open);
  std::vector<Byte> F = ReadFileBytes(Dir + "/LogonRecNo.ind");
  // "Cob Lake" sorts after Bob's rows, the last key of the index: its order stays sound.
  ASSERT_TRUE(ChangeEntryFirstLetter(F, Before[1].RecNo, 'B', 'C'));
  WriteFileBytes(Dir + "/LogonRecNo.ind", F);

  StartBoard();
  ASSERT_EQ(Program->Ask("celltext frmSummary.theGrid 1 2"), "ok Bob Lake");
  const TPoint2 Bob = Cell(1, 2);
  TXInput::Click(Bob.X, Bob.Y, 3);
  Settle();
  ASSERT_EQ(Program->Ask("popup"), "ok PopupMenu1");
  TXInput::Keys({"Down", "Return"});  // In
  std::vector<std::string> Boxes;
  for (int N = 0; N < 2; ++N) {
    std::string Box;
    ASSERT_TRUE(Until("a box", [&] { return (Box = Program->Ask("box")) != "ok"; })) << N;
    Boxes.push_back(Box);
    ASSERT_EQ(Program->Ask("answer 1"), "ok");
  }
  EXPECT_NE(Boxes[0].find("Check_IN routine"), std::string::npos) << Boxes[0];
  EXPECT_NE(Boxes[1].find("repair"), std::string::npos) << Boxes[1];
  Settle();
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(BoardField("BLAKE", "Situation"), "Lunch");
  const std::vector<THistoryRow> After = History();
  ASSERT_EQ(After.size(), 2u);
  EXPECT_FALSE(After[0].Open);
  EXPECT_TRUE(After[1].Open);
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A bulk change leaves the board on its first row: the indicator shows there and nowhere else on
// the screen, also where the person stood before, in a board that repaints only changed rows.
TEST_F(BoardOnXTest, AfterABulkChangeTheIndicatorShowsOnTheFirstRowOnly) {
  StartBoard();
  ASSERT_EQ(Program->Ask("realboxes"), "ok");
  const TPoint2 Cid = Cell(1, 3);
  TXInput::Click(Cid.X, Cid.Y);
  Settle();
  ASSERT_EQ(Program->Ask("celltext frmSummary.theGrid 1 3"), "ok Cid Moss");
  ScreenShowsTheRows("on Cid's row", "frmSummary.theGrid", 2, 0, 4);
  // Tools opens on History Logs; four down is everyone "Gone For The Day" back in; Return on the
  // question answers Yes.
  TXInput::Key("alt+t");
  Settle();
  TXInput::Keys({"Down", "Down", "Down", "Down", "Return"});
  ASSERT_NE(TXInput::WaitWindow("^Confirm$"), 0u);
  Settle();
  TXInput::Key("Return");
  UntilAnswer("modal", "ok ");
  ASSERT_EQ(Program->Ask("modal"), "ok ");
  ScreenShowsTheRows("after the bulk change", "frmSummary.theGrid", 2, 0, 4);
  EXPECT_EQ(BoardField("APEEL", "Situation"), "In");
  EXPECT_EQ(BoardField("BLAKE", "Situation"), "Lunch");
  EXPECT_EQ(BoardField("CMOSS", "Situation"), "In");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Show IN Only, and Ann checked out to Lunch from the status menu: her row leaves the view. The
// return time picked next from the keyboard (Alt+Down opens the list, Down marks a time, Return
// takes it) is nobody else's: Cid, now on the row Ann left, keeps his empty return time.
TEST_F(BoardOnXTest, AReturnTimePickedAfterAPersonLeftTheInOnlyViewGoesToNobodyElse) {
  StartBoard();
  ShowInOnly();
  ASSERT_EQ(Program->Ask("celltext frmSummary.theGrid 1 1"), "ok Ann Peel");
  ASSERT_EQ(Program->Ask("celltext frmSummary.theGrid 1 2"), "ok Cid Moss");
  const TPoint2 Ann = Cell(1, 1);
  ASSERT_NO_FATAL_FAILURE(ChooseLunchOn(Ann));
  ASSERT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  ASSERT_EQ(Program->Ask("celltext frmSummary.theGrid 1 1"), "ok Cid Moss");
  EXPECT_NE(Program->Ask("focus"), "ok luBackAt TxqDBLookupCombo");
  TXInput::Key("alt+Down");
  Settle();
  TXInput::Keys({"Down", "Down", "Return"});
  Settle();
  Program->Do("advance 16000");
  EXPECT_EQ(BoardField("CMOSS", "Back_At"), "");
  EXPECT_EQ(BoardField("CMOSS", "Situation"), "In");
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "?");
  EXPECT_EQ(BoardField("BLAKE", "Back_At"), "");
  ScreenShowsTheRows("after the refresh");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Typed slowly, a key every 3 seconds of the board's clock, with a pause of 21 seconds (the post
// and the refresh) in the middle: the return time the status change opened (End and Backspace in
// it first, which stay in its text) and the return date typed into its picker a key every 2.7
// seconds are stored as typed, on Ann, and no other cell of hers or anybody's changes.
TEST_F(BoardOnXTest, TimesAndDatesTypedSlowlyAcrossTheRefreshAreStoredInTheCellTypedIn) {
  StartBoard();
  auto Slowly = [&](const std::string& Keys, int GapMs) {
    for (char K : Keys) {
      TXInput::Type(std::string(1, K));
      Settle();
      Program->Do("advance " + std::to_string(GapMs));
    }
  };
  const TPoint2 Ann = Cell(1, 1);
  ASSERT_NO_FATAL_FAILURE(ChooseLunchOn(Ann));
  ASSERT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  ASSERT_EQ(Program->Ask("focus"), "ok luBackAt TxqDBLookupCombo");
  TXInput::Keys({"End", "BackSpace"});
  Slowly("4:4", 3000);
  Program->Do("advance 21000");
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "4:4");
  Slowly("5 pm", 3000);
  Program->Do("advance 6000");
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "4:45 pm");

  const TPoint2 Date = Cell(4, 1);
  TXInput::Click(Date.X, Date.Y);
  Settle();
  ASSERT_EQ(Program->Ask("focus").substr(0, 23), "ok  TxqDBDateTimePicker");
  Slowly("12/22/2026", 2700);
  Program->Do("advance 6000");
  EXPECT_EQ(BoardField("APEEL", "Return_Date"), "12/22/2026");
  // A pause past the post and the refresh inside the date: the keys after it go on in the day
  // the typing stopped in (the digit left waiting there was taken into the date by the post), so
  // the month and the year are as typed.
  TXInput::Click(Ann.X, Ann.Y);
  TXInput::Click(Date.X, Date.Y);
  Settle();
  Slowly("11/2", 2700);
  Program->Do("advance 21000");
  Slowly("2/2027", 2700);
  Program->Do("advance 6000");
  const std::string Typed = BoardField("APEEL", "Return_Date");
  EXPECT_TRUE(Typed.rfind("11/", 0) == 0 && Typed.size() > 5 && Typed.substr(Typed.size() - 5) == "/2027") << Typed;
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "4:45 pm");
  EXPECT_EQ(BoardField("APEEL", "Cell_Phone"), "");
  EXPECT_EQ(BoardField("APEEL", "AM_PM"), "Sales");
  EXPECT_EQ(BoardField("BLAKE", "Back_At"), "");
  EXPECT_EQ(BoardField("CMOSS", "Back_At"), "");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Every key of the board's open cell editors keeps to the editor's text. End and Home in the return
// date move to its year and its month (a year typed after End is the date's, never a phone number),
// and End or Home in the return time put the caret beside the "?" placeholder, which stays out of
// the time typed: "3:00 pm", not "?3:00 pm". Typed a key every 3 seconds of the board's clock, so
// that the refresh comes in the middle.
TEST_F(BoardOnXTest, HomeAndEndKeepToTheCellEditorsTextAndThePlaceholderIsNeverTyped) {
  StartBoard();
  auto Slowly = [&](const std::string& Keys) {
    for (char K : Keys) {
      TXInput::Type(std::string(1, K));
      Settle();
      Program->Do("advance 3000");
    }
  };
  const struct {
    int Row;
    const char* Logon;
    const char* Key;
    const char* Time;
  } Times[] = {{1, "APEEL", "End", "3:00 pm"}, {2, "BLAKE", "Home", "10:30 am"}};
  for (const auto& T : Times) {
    SCOPED_TRACE(T.Key);
    const TPoint2 Name = Cell(1, T.Row);
    ASSERT_NO_FATAL_FAILURE(ChooseLunchOn(Name));
    ASSERT_EQ(BoardField(T.Logon, "Back_At"), "?");
    ASSERT_EQ(Program->Ask("focus"), "ok luBackAt TxqDBLookupCombo");
    TXInput::Key(T.Key);
    Slowly(T.Time);
    Program->Do("advance 6000");
    EXPECT_EQ(BoardField(T.Logon, "Back_At"), T.Time);
  }

  const TPoint2 Date = Cell(4, 1);
  TXInput::Click(Date.X, Date.Y);
  Settle();
  ASSERT_EQ(Program->Ask("focus").substr(0, 23), "ok  TxqDBDateTimePicker");
  TXInput::Key("End");
  Slowly("2028");
  Settle();
  ASSERT_EQ(Program->Ask("focus").substr(0, 23), "ok  TxqDBDateTimePicker");
  TXInput::Key("Home");
  Slowly("4");
  Program->Do("advance 6000");
  const std::string Typed = BoardField("APEEL", "Return_Date");
  EXPECT_TRUE(Typed.rfind("4/", 0) == 0 && Typed.size() > 5 && Typed.substr(Typed.size() - 5) == "/2028") << Typed;
  EXPECT_EQ(BoardField("APEEL", "Cell_Phone"), "");
  EXPECT_EQ(BoardField("BLAKE", "Cell_Phone"), "");
  EXPECT_EQ(BoardField("BLAKE", "Return_Date").find("2028"), std::string::npos);
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Keys that take back what was typed into Ann's empty RETURN DATE cell leave the date the picker
// then shows, and Return stores that date, never the cell as it was before the typing. A key every
// half second of the board's clock: a time typed there by mistake ("4" is the month, ":" goes on to
// the day, "0" waits, the second "0" is refused as no day, and a letter starts a new run that takes
// the day's digits back), and Backspace taking back the digit of the day typed last.
TEST_F(BoardOnXTest, ADateShownAfterItsLastDigitsAreTakenBackIsTheDateStored) {
  const struct {
    std::vector<const char*> Keys;
    const char* Month;
  } Cases[] = {{{"4", "colon", "0", "0", "space", "p", "m"}, "4/"},
               {{"1", "2", "slash", "2", "BackSpace"}, "12/"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Month);
    WriteRow("APEEL", [](TVmxTable& T) { T.FieldByName("Return_Date")->Clear(); });
    StartBoard();
    const TPoint2 Date = Cell(4, 1);
    TXInput::Click(Date.X, Date.Y);
    Settle();
    ASSERT_EQ(Program->Ask("focus").substr(0, 23), "ok  TxqDBDateTimePicker");
    for (const char* K : C.Keys) {
      TXInput::Key(K);
      Settle();
      Program->Do("advance 500");
    }
    TXInput::Key("Return");
    Settle();
    Program->Do("advance 6000");
    const std::string Stored = BoardField("APEEL", "Return_Date");
    EXPECT_EQ(Stored.rfind(C.Month, 0), 0u) << Stored;
    EXPECT_EQ(Program->Ask("exceptions"), "ok ");
  }
}

// Ctrl+A in the open return-time editor selects its whole text, and the time typed then replaces
// it: "1:30 pm" typed over "8:00 am" is stored as "1:30 pm", not "8:00 am1".
TEST_F(BoardOnXTest, CtrlAInTheReturnTimeEditorSelectsItsTextAndTheTimeTypedReplacesIt) {
  StartBoard();
  const TPoint2 Ann = Cell(1, 1);
  ASSERT_NO_FATAL_FAILURE(ChooseLunchOn(Ann));
  ASSERT_EQ(Program->Ask("focus"), "ok luBackAt TxqDBLookupCombo");
  TXInput::Keys({"End", "BackSpace"});
  TXInput::Type("8:00 am");
  Settle();
  Program->Do("advance 6000");
  ASSERT_EQ(BoardField("APEEL", "Back_At"), "8:00 am");
  TXInput::Click(Ann.X, Ann.Y);
  const TPoint2 Time = Cell(3, 1);
  TXInput::Click(Time.X, Time.Y);
  Settle();
  ASSERT_EQ(Program->Ask("focus"), "ok luBackAt TxqDBLookupCombo");
  TXInput::Keys({"End", "ctrl+a"});
  TXInput::Type("1:30 pm");
  Settle();
  Program->Do("advance 6000");
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "1:30 pm");
  EXPECT_EQ(BoardField("APEEL", "Cell_Phone"), "");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Show Out Only: Bob's return time typed, and another program signs Bob in. At the refresh Bob
// leaves the view and Cid's row comes under the cursor: the board says so and closes the editor,
// and the keys typed after go to nobody (Cid keeps his return time, Bob what was typed for him).
TEST_F(BoardOnXTest, AReturnTimeWhosePersonLeftTheViewClosesWithAWordAndTypesForNobodyElse) {
  ASSERT_NO_FATAL_FAILURE(StartBoardShowingBobAndCidOut());
  const TPoint2 BobTime = Cell(3, 1);
  TXInput::Click(BobTime.X, BobTime.Y);
  Settle();
  ASSERT_EQ(Program->Ask("focus"), "ok luBackAt TxqDBLookupCombo");
  TypeSlowly({"4", ":", "4"});
  Program->Do("advance 5000");
  ASSERT_EQ(BoardField("BLAKE", "Back_At"), "4:4");
  BobSignedInElsewhereLeavesTheView();
  EXPECT_NE(Program->Ask("focus"), "ok luBackAt TxqDBLookupCombo");
  TXInput::Type("5 pm");
  Settle();
  Program->Do("advance 6000");
  Program->Do("advance 16000");
  EXPECT_EQ(BoardField("BLAKE", "Back_At"), "4:4");
  EXPECT_EQ(BoardField("BLAKE", "Situation"), "In");
  EXPECT_EQ(BoardField("CMOSS", "Back_At"), "");
  EXPECT_EQ(BoardField("CMOSS", "Situation"), "Lunch");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Show IN Only, a status menu open on Ann (the right button's, or Change Status on the menu bar),
// and another program checks her out meanwhile: the board's refresh comes while the menu is still
// open. The status then chosen from the keyboard is Ann's; Cid, whose row the refresh would have
// put under the menu, keeps his.
TEST_F(BoardOnXTest, AStatusChosenAfterTheRefreshTimeIsForThePersonTheMenuWasOpenedOn) {
  auto SetAnn = [&](const char* Situation) { SetSituation("APEEL", Situation); };
  for (const bool MenuBar : {false, true}) {
    SCOPED_TRACE(MenuBar ? "Change Status on the menu bar" : "the status menu");
    SetAnn("In");
    StartBoard();
    ShowInOnly();
    ASSERT_EQ(Program->Ask("celltext frmSummary.theGrid 1 1"), "ok Ann Peel");
    const TPoint2 Ann = Cell(1, 1);
    if (MenuBar) {
      ASSERT_EQ(Program->Ask("realboxes"), "ok");
      TXInput::Click(Ann.X, Ann.Y);
      Settle();
      TXInput::Key("alt+h");  // its box first, then its drop-down, on "In"
      ASSERT_NE(TXInput::WaitWindow("^Information$"), 0u);
      Settle();
      TXInput::Key("Return");
    } else {
      TXInput::Click(Ann.X, Ann.Y, 3);
      Settle();
      ASSERT_EQ(Program->Ask("popup"), "ok PopupMenu1");
    }
    Settle();
    SetAnn("Lunch");
    Program->Do("advance 16000");
    Settle();
    if (MenuBar)
      TXInput::Keys({"Down", "Down", "Down", "Down", "Return"});  // In ... With Customer
    else
      TXInput::Keys({"Down", "Down", "Down", "Down", "Down", "Return"});
    Settle();
    EXPECT_EQ(BoardField("APEEL", "Situation"), "With Customer");
    EXPECT_EQ(BoardField("CMOSS", "Situation"), "In");
    EXPECT_EQ(BoardField("CMOSS", "Back_At"), "");
    EXPECT_EQ(Program->Ask("exceptions"), "ok ");
  }
}

// A key in a DEPT cell (Home) starts the 5-second post; a status changed next and the return-time
// list opened: the post's turn comes while the list is open and leaves it open, so the keys meant
// for it pick the time for the person whose status changed (nobody else's row moves under them).
// The post runs as the list closes.
TEST_F(BoardOnXTest, TheDelayedPostWaitsWhileTheReturnTimeListIsOpen) {
  StartBoard();
  const TPoint2 Dept = Cell(6, 1);
  TXInput::Click(Dept.X, Dept.Y);
  TXInput::Key("Home");
  Settle();
  const TPoint2 Cid = Cell(1, 3);
  ASSERT_NO_FATAL_FAILURE(ChooseLunchOn(Cid));
  ASSERT_EQ(BoardField("CMOSS", "Situation"), "Lunch");
  TXInput::Key("alt+Down");
  Settle();
  ASSERT_EQ(Program->Ask("visible frmSummary.luBackAt.DropList"), "ok 1");
  Program->Do("advance 6000");
  Program->Do("advance 16000");
  Settle();
  EXPECT_EQ(Program->Ask("visible frmSummary.luBackAt.DropList"), "ok 1");
  TXInput::Keys({"Down", "Down", "Return"});
  Settle();
  EXPECT_EQ(BoardField("CMOSS", "Back_At"), "7:30 am");
  EXPECT_EQ(BoardField("BLAKE", "Back_At"), "");
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "");
  EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 1 3"), "ok Cid Moss");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Another program holds Ann's row, so the status chosen for her waits; the receptionist goes on to
// Cid's DEPT cell and types there. Once the row is free the change is made at the delayed post's
// turn, and the board is back on Cid's cell: the key typed next is Cid's, not Ann's return time.
TEST_F(BoardOnXTest, AWaitingChangeMadeLaterLeavesTheKeysOnTheUsersOwnCell) {
  StartBoard();
  testsupport::TChildProcess Other("component_helper", {});
  auto Ask = [&](const std::string& Command) { return Other.Ask(Command); };
  ASSERT_EQ(Ask("open " + Dir + " Abrelo.dat").substr(0, 2), "ok");
  ASSERT_EQ(Ask("first").substr(0, 2), "ok");
  ASSERT_EQ(Ask("get Logon"), "ok APEEL");
  ASSERT_EQ(Ask("edit").substr(0, 2), "ok");
  const TPoint2 Ann = Cell(1, 1);
  TXInput::Click(Ann.X, Ann.Y, 3);
  Settle();
  ASSERT_EQ(Program->Ask("popup"), "ok PopupMenu1");
  TXInput::Keys({"Down", "Down", "Down", "Return"});  // In, Lunch, In Meeting
  Settle();
  ASSERT_EQ(BoardField("APEEL", "Situation"), "In");
  const TPoint2 CidDept = Cell(6, 3);
  TXInput::Click(CidDept.X, CidDept.Y);
  Settle();
  TXInput::Type("Lab");
  Settle();
  ASSERT_EQ(Ask("cancel").substr(0, 2), "ok");
  Program->Do("advance 5100");
  Settle();
  EXPECT_EQ(BoardField("APEEL", "Situation"), "In Meeting");
  TXInput::Type("s");
  Settle();
  Program->Do("advance 5100");
  Settle();
  const std::string CidDeptNow = BoardField("CMOSS", "AM_PM");
  EXPECT_TRUE(CidDeptNow == "s" || CidDeptNow == "Labs") << CidDeptNow;
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "?");
  EXPECT_EQ(BoardField("APEEL", "AM_PM"), "Sales");
  Other.Send("exit");
  Other.Wait();
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A return time taken with Return leaves the cursor on the person's name, as a pick with the mouse
// does: the next Down goes to the next person's name, not into the time list again.
TEST_F(BoardOnXTest, AReturnTimeTakenWithReturnLeavesTheCursorOnTheName) {
  StartBoard();
  const TPoint2 Ann = Cell(1, 1);
  ASSERT_NO_FATAL_FAILURE(ChooseLunchOn(Ann));
  TXInput::Key("alt+Down");
  Settle();
  ASSERT_EQ(Program->Ask("visible frmSummary.luBackAt.DropList"), "ok 1");
  TXInput::Keys({"Down", "Return"});
  Settle();
  EXPECT_EQ(Program->Ask("visible frmSummary.luBackAt.DropList"), "ok 0");
  EXPECT_NE(Program->Ask("focus"), "ok luBackAt TxqDBLookupCombo");
  Program->Do("advance 16000");
  EXPECT_NE(BoardField("APEEL", "Back_At"), "?");
  EXPECT_NE(BoardField("APEEL", "Back_At"), "");
  // Down on the name column moves to Bob; Alt+Down there opens no list.
  TXInput::Keys({"Down", "alt+Down"});
  Settle();
  EXPECT_EQ(Program->Ask("visible frmSummary.luBackAt.DropList"), "ok 0");
  EXPECT_EQ(BoardField("BLAKE", "Back_At"), "");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The open return-time list under the mouse: the wheel over it and its scroll bar (arrows, thumb)
// scroll it, leave it open and never move the board; so every one of the 24 times can be picked,
// the last one (6:30 pm) included.
TEST_F(BoardOnXTest, TheWheelAndTheScrollBarScrollTheReturnTimeListAndEveryTimeCanBePicked) {
  StartBoard();
  const TPoint2 Ann = Cell(1, 1);
  ASSERT_NO_FATAL_FAILURE(ChooseLunchOn(Ann));
  ASSERT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  TXInput::Key("alt+Down");
  Settle();
  const std::string List = "frmSummary.luBackAt.DropList";
  ASSERT_EQ(Program->Ask("visible " + List), "ok 1");
  int X = 0, Y = 0, W = 0, H = 0;
  const std::string B = Program->Ask("bounds " + List);
  ASSERT_EQ(std::sscanf(B.c_str(), "ok %d %d %d %d", &X, &Y, &W, &H), 4) << B;
  auto Row = [&](int R) { return Program->Ask("celltext " + List + " 0 " + std::to_string(R)); };
  ASSERT_EQ(Row(0), "ok 7:00 am");
  // One wheel step over the list.
  TXInput::Wheel(X + W / 3, Y + H / 2, 1);
  Settle();
  EXPECT_EQ(Program->Ask("visible " + List), "ok 1");
  EXPECT_NE(Row(0), "ok 7:00 am");
  EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 1 1"), "ok Ann Peel");
  // The bar's up arrow, then its thumb dragged to the top (the bar stands right of the client
  // area the bounds give).
  const int Bar = X + W + 8;
  TXInput::Click(Bar, Y + 8);
  Settle();
  EXPECT_EQ(Program->Ask("visible " + List), "ok 1");
  TXInput::Press(Bar, Y + 40);
  TXInput::MoveTo(Bar, Y + 30);
  TXInput::MoveTo(Bar, Y);
  TXInput::Release(1);
  Settle();
  EXPECT_EQ(Program->Ask("visible " + List), "ok 1");
  EXPECT_EQ(Row(0), "ok 7:00 am");
  // The down arrow to the end of the list, and its last row picked.
  for (int I = 0; I < 12; ++I) TXInput::Click(Bar, Y + H - 8);
  Settle();
  ASSERT_EQ(Program->Ask("visible " + List), "ok 1");
  const std::string LastRow = Program->Ask("cell " + List + " 0 14");
  TPoint2 P;
  ASSERT_EQ(std::sscanf(LastRow.c_str(), "ok %d %d", &P.X, &P.Y), 2) << LastRow;
  EXPECT_EQ(Row(14), "ok 6:30 pm");
  TXInput::Click(X + W / 3, P.Y);
  Settle();
  EXPECT_EQ(Program->Ask("visible " + List), "ok 0");
  Program->Do("advance 16000");
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "6:30 pm");
  EXPECT_EQ(BoardField("BLAKE", "Back_At"), "");
  EXPECT_EQ(BoardField("CMOSS", "Back_At"), "");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A department typed over, Tab to the phone, then Escape: the grid asks whether to discard the
// row's change. However long the question stays open, neither the 5-second post nor the refresh
// writes the row meanwhile; Yes (Return) discards it, No keeps it for the post.
TEST_F(BoardOnXTest, AChangeTheUserIsAskedToDiscardIsNotWrittenWhileTheQuestionIsOpen) {
  StartBoard();
  ASSERT_EQ(Program->Ask("realboxes"), "ok");
  auto TypeDeptAndEscape = [&](int Row, const std::string& Dept) {
    const TPoint2 Cell6 = Cell(6, Row);
    TXInput::Click(Cell6.X, Cell6.Y);
    Settle();
    TXInput::Type(Dept);
    TXInput::Keys({"Tab", "Escape"});
    ASSERT_NE(TXInput::WaitWindow("^Confirm$"), 0u);
    Settle();
    Program->Do("advance 6000");
    Program->Do("advance 16000");
  };
  TypeDeptAndEscape(1, "Billing");
  EXPECT_EQ(BoardField("APEEL", "AM_PM"), "Sales");
  TXInput::Key("Return");  // Yes: discard
  EXPECT_TRUE(Until("the question to close", [] { return TXInput::FindWindow("^Confirm$") == 0u; }));
  Program->Do("advance 16000");
  EXPECT_EQ(BoardField("APEEL", "AM_PM"), "Sales");
  EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 6 1"), "ok Sales");

  TypeDeptAndEscape(2, "Support");
  EXPECT_EQ(BoardField("BLAKE", "AM_PM"), "IT");
  TXInput::Key("alt+n");  // No: the change stays, and the post writes it
  EXPECT_TRUE(Until("the question to close", [] { return TXInput::FindWindow("^Confirm$") == 0u; }));
  Program->Do("advance 6000");
  EXPECT_EQ(BoardField("BLAKE", "AM_PM"), "Support");
  EXPECT_EQ(BoardField("APEEL", "AM_PM"), "Sales");
  ScreenShowsTheRows("after the answers");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The menu bar walked from the keyboard: F10, or Alt pressed and let go alone, selects the bar's
// first item; Left and Right walk the bar (round its ends) and, in an open drop-down, go on to the
// neighbouring item's drop-down with its first item highlighted; Down opens, Return chooses, and
// Escape in a drop-down goes back to its item on the bar.
TEST_F(BoardOnXTest, TheMenuBarIsWalkedFromTheKeyboard) {
  StartBoard();
  auto Name = [&](int Row) { return Program->Ask("celltext frmSummary.theGrid 1 " + std::to_string(Row)); };
  ASSERT_EQ(Name(3), "ok Cid Moss");
  // F10 on Exit, Right past Change Status, Add / Remove Names and Tools to Views; Down opens it,
  // Escape goes back to Views on the bar, and Down opens it again on Show Out Only.
  TXInput::Key("F10");
  Settle();
  TXInput::Keys({"Right", "Right", "Right", "Right"});
  Settle();
  TXInput::Key("Down");
  Settle();
  EXPECT_EQ(Program->Ask("popup"), "ok");  // the bar's drop-down, not the status menu
  TXInput::Key("Escape");
  Settle();
  TXInput::Key("Down");
  Settle();
  TXInput::Key("Return");
  Settle();
  EXPECT_EQ(Name(1), "ok Bob Lake");
  EXPECT_EQ(Program->Ask("cell frmSummary.theGrid 1 2"), "error cell not shown");

  // Alt alone on Exit, Left round past the Quick Start Guide and Search to Views and on to Tools;
  // Down opens Tools, Right moves on to Views' drop-down, Down to Show IN Only.
  TXInput::Key("alt");
  Settle();
  TXInput::Keys({"Left", "Left", "Left", "Left"});
  Settle();
  TXInput::Key("Down");
  Settle();
  TXInput::Key("Right");
  Settle();
  TXInput::Key("Down");
  Settle();
  TXInput::Key("Return");
  Settle();
  EXPECT_EQ(Name(1), "ok Ann Peel");
  EXPECT_EQ(Name(2), "ok Cid Moss");
  EXPECT_EQ(Program->Ask("cell frmSummary.theGrid 1 3"), "error cell not shown");
  // Nothing chosen on the way was stored, and no box came up.
  EXPECT_EQ(Program->Ask("modal"), "ok ");
  EXPECT_EQ(BoardField("BLAKE", "Situation"), "Lunch");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The history log's many-entries box comes up as the log window first shows: the window's hidden
// controls (the export grid at its top left) stay off the screen meanwhile, and the top panel shows
// only its own controls.
TEST_F(BoardOnXTest, TheLogWindowsHiddenControlsStayHiddenUnderItsManyEntriesBox) {
  WithTable("EventLog.dat", [](TVmxTable& T) {
    const TDateTime Start = Date() - 200;
    for (int I = 0; I <= 8000; ++I) {
      T.Append();
      T.FieldByName("Logon")->SetAsString("Ann Peel");
      T.FieldByName("Time_Out")->SetAsDateTime(Start + I / 40.0);
      T.FieldByName("Time_In")->SetAsDateTime(Start + I / 40.0 + 0.01);
      T.FieldByName("Situation")->SetAsString("Lunch");
      T.Post();
    }
  });
  StartBoard();
  ASSERT_EQ(Program->Ask("realboxes"), "ok");
  TXInput::Keys({"alt+t", "Return"});  // Tools opens on its first item, History Logs
  ASSERT_NE(TXInput::WaitWindow("^Information$"), 0u);
  Settle();
  const TPoint2 Log = Point("origin frmLogForm");
  const xsession::TScreenShot Shot = xsession::TScreenShot::Take();
  // Inside the panel's bevel, left of the name box: the panel's grey and the label's text only.
  EXPECT_EQ(Shot.Count(0xFFFFFF, Log.X + 3, Log.Y + 3, 240, 35), 0) << "the export grid's white cells";
  TXInput::Key("Return");
  Settle();
  EXPECT_EQ(Program->Ask("modal"), "ok frmLogForm");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// History Logs' name list is in the board's order (one collation for every list of names), and a
// name typed into it with Return chooses exactly the name typed: "Zoë" is Zoë Ångström, never Zoe
// Marsh. The "ë" comes from a key of the keyboard map (TSpareKey).
TEST_F(BoardOnXTest, HistoryLogsNameTypedWithItsAccentChoosesThatName) {
  const std::string ZoeUmlaut = "Zo\xEB \xC5ngstr\xF6m-Lukasiewicz";
  WithBoardTable([&](TVmxTable& T) { AddPeopleIn(T, {"Zoe Marsh-425", ZoeUmlaut}); });
  StartBoard();
  ASSERT_NO_FATAL_FAILURE(ClickHistoryLogsNameBox());
  ASSERT_EQ(Program->Ask("focus"), "ok cbxEmp TComboBox");
  {
    xsession::TSpareKey Spare(0x0eb);  // ediaeresis
    ASSERT_NE(Spare.Keycode(), 0) << "no spare key on the display";
    TXInput::Type("Zo");
    TXInput::Key("ediaeresis");
    Settle();
  }
  TXInput::Key("Return");
  Settle();
  const std::string Chosen = Program->Ask("text frmLogForm.cbxEmp");
  EXPECT_NE(Chosen.find("ngstr"), std::string::npos) << Chosen;
  EXPECT_EQ(Chosen.find("Marsh"), std::string::npos) << Chosen;
  TXInput::Key("Escape");
  Settle();
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The History Logs' name box, closed, edits its text as a line edit: Home puts the caret before the
// text, where Backspace has nothing to delete and Delete takes the first character (the keys used
// to act on the end of the text wherever the caret was).
TEST_F(BoardOnXTest, TheClosedNameBoxEditsItsTextAtTheCaret) {
  StartBoard();
  ASSERT_NO_FATAL_FAILURE(ClickHistoryLogsNameBox());
  EXPECT_EQ(Program->Ask("focus"), "ok cbxEmp TComboBox");
  TXInput::Keys({"Home", "BackSpace"});
  Settle();
  EXPECT_EQ(Program->Ask("text frmLogForm.cbxEmp"), "ok      Sort List");
  TXInput::Key("Delete");
  Settle();
  EXPECT_EQ(Program->Ask("text frmLogForm.cbxEmp"), "ok     Sort List");
  TXInput::Key("Escape");
  Settle();
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// History Logs' date range typed with the keys: the starting date into the yellow picker and Return,
// the ending date into the green one that comes next and Tab; the log then shows the absences that
// began in the range. On the screen the focused picker shows its current part selected: the month
// at first, the day once the month is typed.
TEST_F(BoardOnXTest, HistoryLogsDateRangeIsTypedIntoThePickers) {
  {
    TVmxDatabase Db(nullptr);
    Db.SetName("OnXLogDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("OnXLogDb");
    T.SetTableName("EventLog.dat");
    T.Open();
    struct TRow {
      const char* Logon;
      Word Month, Day;
    };
    for (const TRow& R : {TRow{"Ann Peel", 11, 29}, TRow{"Bob Lake", 11, 30}, TRow{"Cid Moss", 12, 1},
                          TRow{"Ann Peel", 12, 2}, TRow{"Bob Lake", 12, 3}}) {
      T.Append();
      T.FieldByName("Logon")->SetAsString(R.Logon);
      T.FieldByName("Situation")->SetAsString("Lunch");
      T.FieldByName("Time_Out")->SetAsDateTime(EncodeDate(2026, R.Month, R.Day) + 0.5);
      T.FieldByName("Time_In")->SetAsDateTime(EncodeDate(2026, R.Month, R.Day) + 0.55);
      T.Post();
    }
    T.Close();
    Db.Close();
  }
  StartBoard();
  ASSERT_EQ(Program->Ask("realboxes"), "ok");
  TXInput::Keys({"alt+t", "Return"});  // Tools opens on its first item, History Logs
  ASSERT_EQ(UntilAnswer("modal", "ok frmLogForm"), "ok frmLogForm");
  ASSERT_EQ(UntilAnswer("visible frmLogForm.btnDateRange", "ok 1"), "ok 1");
  int X = 0, Y = 0, W = 0, H = 0;
  const std::string B = Program->Ask("bounds frmLogForm.btnDateRange");
  ASSERT_EQ(std::sscanf(B.c_str(), "ok %d %d %d %d", &X, &Y, &W, &H), 4) << B;
  TXInput::Click(X + W / 2, Y + H / 2);
  ASSERT_NE(TXInput::WaitWindow("^Information$"), 0u);  // "Please select the following: ..."
  EXPECT_TRUE(Until("the focus in the box", [] { return TXInput::FocusedWindowName() == "Information"; }));
  TXInput::Key("Return");
  ASSERT_EQ(UntilAnswer("focus", "ok dpDatePicker TDateTimePicker"), "ok dpDatePicker TDateTimePicker");
  const std::string Screens = ::testing::TempDir() + "history_range_";
  const auto Picker = [&](const std::string& Name) {
    int L = 0, T = 0, PW = 0, PH = 0;
    const std::string PB = Program->Ask("bounds frmLogForm." + Name);
    EXPECT_EQ(std::sscanf(PB.c_str(), "ok %d %d %d %d", &L, &T, &PW, &PH), 4) << PB;
    return std::vector<int>{L, T, PW, PH};
  };
  // Where the first selected pixel of the picker's text band (just above the digits) lies, from the
  // picker's left (-1: none), once it is where Expected wants it or the wait is over; the screen
  // is kept as Shot.
  const auto FirstSelected = [&](const std::vector<int>& P, unsigned Face, const std::string& Shot,
                                 const std::function<bool(int)>& Expected) {
    int First = -1;
    testsupport::PollUntil([&] {
      const xsession::TScreenShot S = xsession::TScreenShot::Take(Screens + Shot + ".png");
      First = -1;
      for (int At = P[0] + 3; At < P[0] + P[2] - 20 && First < 0; ++At)
        if (S.At(At, P[1] + 5) != Face) First = At - P[0];
      return Expected(First);
    });
    return First;
  };
  const std::vector<int> Yellow = Picker("dpDatePicker");
  const int MonthAt = FirstSelected(Yellow, 0xFFFF00, "start", [](int At) { return At >= 3 && At <= 5; });
  EXPECT_GE(MonthAt, 3) << "the month is selected";
  EXPECT_LE(MonthAt, 5) << "the month is selected";
  // The month typed: the day is selected.
  TXInput::Type("11/");
  ASSERT_TRUE(Until("the month typed", [&] { return Program->Ask("text frmLogForm.dpDatePicker").rfind("ok 11/", 0) == 0; }));
  EXPECT_GT(FirstSelected(Yellow, 0xFFFF00, "start_day", [&](int At) { return At > MonthAt + 8; }), MonthAt + 8)
      << "the day is selected, not the month";
  TXInput::Type("30/2026");
  ASSERT_EQ(UntilAnswer("text frmLogForm.dpDatePicker", "ok 11/30/2026"), "ok 11/30/2026");
  TXInput::Key("Return");
  ASSERT_EQ(UntilAnswer("focus", "ok dpDatePicker2 TDateTimePicker"), "ok dpDatePicker2 TDateTimePicker");
  EXPECT_EQ(Program->Ask("visible frmLogForm.dpDatePicker"), "ok 0");
  EXPECT_EQ(Program->Ask("text frmLogForm.lblDatePrompt"), "ok 2. Select ENDING date:");
  TXInput::Type("12/2/2026");
  ASSERT_EQ(UntilAnswer("text frmLogForm.dpDatePicker2", "ok 12/2/2026"), "ok 12/2/2026");
  xsession::TScreenShot::Take(Screens + "end.png");
  TXInput::Key("Tab");
  ASSERT_EQ(UntilAnswer("visible frmLogForm.lblFilter", "ok 1"), "ok 1");
  EXPECT_EQ(Program->Ask("focus"), "ok btnDateRange TButton");
  // The rows from 30 November to 2 December, and no others.
  std::vector<std::string> Rows;
  for (int Row = 1; Row <= 6; ++Row) {
    const std::string Name = Program->Ask("celltext frmLogForm.theGrid 0 " + std::to_string(Row));
    const std::string Out = Program->Ask("celltext frmLogForm.theGrid 2 " + std::to_string(Row));
    if (Name.rfind("ok ", 0) != 0 || Name == "ok ") break;
    Rows.push_back(Name.substr(3) + " " + Out.substr(3, Out.find(' ', 3) - 3));
  }
  std::sort(Rows.begin(), Rows.end());
  EXPECT_EQ(Rows, (std::vector<std::string>{"Ann Peel 12/2/2026", "Bob Lake 11/30/2026", "Cid Moss 12/1/2026"}));
  xsession::TScreenShot::Take(Screens + "filtered.png");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A character the tables cannot hold, typed as the keyboard sends it (a key mapped to the Chinese
// character, a Cyrillic key), is refused in a board cell and in a note with a message naming it;
// what was typed around it is stored, the refused characters nowhere ("?" included).
TEST_F(BoardOnXTest, CharactersTheTablesCannotHoldAreRefusedAsTyped) {
  StartBoard();
  // Typed, the character must bring up the box naming it. The character is on a key of its own
  // for the whole step (TSpareKey), as on a keyboard that has it.
  auto Refused = [&](const std::string& Code, unsigned long Keysym, const std::string& KeyName) {
    xsession::TSpareKey Spare(Keysym);
    ASSERT_NE(Spare.Keycode(), 0) << "no spare key on the display";
    TXInput::Key(KeyName);
    std::string Box;
    EXPECT_TRUE(Until("the box naming the character", [&] { return (Box = Program->Ask("box")) != "ok"; }));
    EXPECT_NE(Box.find("The character " + Code + " cannot be stored"), std::string::npos) << Box;
    if (Box != "ok") {
      EXPECT_EQ(Program->Ask("answer 1"), "ok");
    }
    Settle();
  };
  const TPoint2 Dept = Cell(6, 1);
  TXInput::Click(Dept.X, Dept.Y);
  TXInput::Key("End");
  Refused("U+4E2D", 0x1004E2D, "U4E2D");
  Refused("U+0436", 0x6D6, "Cyrillic_zhe");
  TXInput::Type("s");
  Settle();
  Program->Do("advance 6000");
  EXPECT_EQ(BoardField("APEEL", "AM_PM"), "Saless");

  const TPoint2 Note = Cell(5, 1);
  TXInput::Click(Note.X, Note.Y);
  TXInput::Key("F2");
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  TXInput::Key("ctrl+End");
  Refused("U+4E2D", 0x1004E2D, "U4E2D");
  TXInput::Type("!");

  TXInput::Key("ctrl+Return");
  Settle();
  Program->Do("advance 6000");
  EXPECT_EQ(BoardField("APEEL", "Job_Site"), "Call my mobile!");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// Under a window manager, a box the board raises while another program's stay-on-top window is
// active and covers it comes up above everything, with the focus.
TEST_F(BoardOnXTest, AMessageBoxComesUpAboveAnotherProgramsWindowWithTheFocus) {
  xsession::TWindowManager Wm({"otherprogram"});
  ASSERT_TRUE(Wm.Running());
  StartBoard();
  ASSERT_EQ(Program->Ask("realboxes"), "ok");
  // Another program's window over the whole screen, active.
  xsession::TOtherProgram Other({"xmessage", "-geometry", "1280x1000+0+0", "-name", "otherprogram", "another program"});
  const unsigned long OtherWindow = TXInput::WaitWindow("^otherprogram$|^xmessage$");
  ASSERT_NE(OtherWindow, 0u);
  xsession::Run({"xdotool", "windowactivate", "--sync", std::to_string(OtherWindow)});
  Settle();
  ASSERT_NE(TXInput::FocusedWindowName(), "Pellmora");
  // The board's Change Status menu item shows its information box.
  ASSERT_EQ(Program->Ask("menu frmSummary ChangeStatus1"), "ok");
  // The box: a window of the board's process that is not the board.
  const unsigned long Box = WaitBox({OtherWindow});
  ASSERT_NE(Box, 0u);
  std::string BoxName;
  xsession::Run({"xdotool", "getwindowname", std::to_string(Box)}, &BoxName);
  // The window manager stacks the box in its own time.
  std::vector<unsigned long> Stack;
  Until("the box on top", [&] {
    Stack = TXInput::StackingOrder();
    return !Stack.empty() && Stack.back() == Box;
  });
  ASSERT_FALSE(Stack.empty());
  std::string Name;
  xsession::Run({"xdotool", "getwindowname", std::to_string(Stack.back())}, &Name);
  EXPECT_EQ(Stack.back(), Box) << "top: " << Name << ", box: " << BoxName;
  EXPECT_EQ(TXInput::FocusedWindowName() + "\n", BoxName);
}

// Under a window manager, the note box a double click on a NOTES cell opens is the board's own
// window: a click on the board behind it leaves the box above the board (the board takes no input
// while the box is up, so a box under it would leave the program looking hung), and a key typed
// then goes into the box.
TEST_F(BoardOnXTest, TheNoteBoxStaysAboveTheBoardClickedBehindItAndTakesTheKeys) {
  unsigned long Board = 0;
  StartBoardUnderAWindowManager(Board);
  if (IsSkipped() || HasFatalFailure()) return;
  const TPoint2 BobNote = Cell(5, 2);
  TXInput::Click(BobNote.X, BobNote.Y, 1, 2);
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  const unsigned long Box = WaitBox({});
  ASSERT_NE(Box, 0u);
  Settle();
  // The box is transient for the board, which tells the window manager whose box it is.
  EXPECT_TRUE(TransientFor(Box, Board));
  // A click on a point of the board the box does not cover.
  const TPoint2 At = BoardPointBeside(Board, Box);
  ASSERT_GE(At.X, 0) << "the box covers the whole board";
  TXInput::Click(At.X, At.Y);
  Settle();
  EXPECT_TRUE(StaysAbove(Box, Board)) << "the board was raised above its note box";
  TXInput::Type("zq");
  Settle();
  const std::string Text = Program->Ask("text xqMemoDlg.Memo");
  EXPECT_NE(Text.find("zq"), std::string::npos) << Text;
  // Escape there: the note box asks in a message box whether to drop the typed text. A click on
  // the board leaves that box above the board and the note box too, and its Yes closes both.
  ASSERT_EQ(Program->Ask("realboxes"), "ok");
  TXInput::Key("Escape");
  const unsigned long Question = WaitBox({Box});
  ASSERT_NE(Question, 0u);
  Settle();
  TXInput::Click(At.X, At.Y);
  Settle();
  const std::vector<unsigned long> Stack = TXInput::StackingOrder();
  ASSERT_FALSE(Stack.empty());
  EXPECT_EQ(Stack.back(), Question) << "the message box is not on top";
  TXInput::Key("Return");  // Yes
  Settle();
  EXPECT_EQ(Program->Ask("modal"), "ok ");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The Search tool and History Logs block the board as the note box does, and are held above it
// the same way: each names the board as its owner, a click on the board leaves it on top, and the
// keys typed then go to it (the search box finds the name typed; the log's name box opens its list
// on the letter). Escape closes the Search tool as Cancel does.
TEST_F(BoardOnXTest, TheSearchToolAndHistoryLogsStayAboveTheBoardClickedBehindThem) {
  unsigned long Board = 0;
  StartBoardUnderAWindowManager(Board);
  if (IsSkipped() || HasFatalFailure()) return;
  const struct {
    const char* What;
    std::vector<std::string> Opens;
    const char *Form, *Caption, *TypedInto, *Typed, *Shown;
  } Windows[] = {
      {"Search", {"F4"}, "frmSearch", "^Search Tool$", "frmSearch.xqIncrementalSearch1", "ci", "Ci"},
      // Tools opens on its first item, History Logs.
      {"History Logs", {"alt+t", "Return"}, "frmLogForm", "^Event Log$", "frmLogForm.cbxEmp", "c", "c"},
  };
  for (const auto& W : Windows) {
    SCOPED_TRACE(W.What);
    for (const std::string& Key : W.Opens) {
      TXInput::Key(Key);
      Settle();
    }
    const unsigned long Box = TXInput::WaitWindow(W.Caption);
    ASSERT_NE(Box, 0u);
    ASSERT_EQ(UntilAnswer("modal", std::string("ok ") + W.Form), std::string("ok ") + W.Form);
    EXPECT_TRUE(TransientFor(Box, Board));
    const TPoint2 At = BoardPointBeside(Board, Box);
    ASSERT_GE(At.X, 0) << "the window covers the whole board";
    TXInput::Click(At.X, At.Y);
    Settle();
    EXPECT_TRUE(StaysAbove(Box, Board)) << "the board was raised above " << W.What;
    TXInput::Type(W.Typed);
    Settle();
    std::string Text;
    EXPECT_TRUE(Until(std::string("the keys typed in ") + W.What, [&] {
      return (Text = Program->Ask(std::string("text ") + W.TypedInto)).rfind(std::string("ok ") + W.Shown, 0) == 0;
    })) << Text;
    // Escape closes the Search tool as Cancel does (in the log's name box it closes the list).
    TXInput::Key("Escape");
    Settle();
    if (std::string(W.Form) == "frmLogForm") Program->Do("menu frmLogForm Close1");
    EXPECT_EQ(UntilAnswer("modal", "ok "), "ok ") << W.What << " did not close";
  }
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Escape closes each of the board's windows as its Close, Cancel or Exit does, from the control
// that has the focus as the window opens (the log's name box, the event titles' cell editor, the
// add-names box, the preview's page).
TEST_F(BoardOnXTest, EscapeClosesEachWindowAsItsCloseDoes) {
  StartBoard();
  const struct {
    const char* What;
    const char* Menu;     // the board's command that opens it
    bool Hint;            // whether a box comes first
    const char* Form;     // the modal form; "" for the preview, a window of its own
    const char* Caption;  // its title
  } Windows[] = {
      {"History Logs", "ools1|Logs1", false, "frmLogForm", "Event Log"},
      {"Event Titles", "ools1|EventList1", true, "frmChoices", "Event List Titles"},
      {"Change Screen Colors", "Views1|ChangeScreenColors1", true, "frmPikColors", "Screen Color Selector"},
      {"Add Names", "AddRemoveNames1|Add1", true, "frmNewUser", "Adding New Name ..."},
      {"the Quick List preview", "ools1|QuickListReport1", false, "", "Quick List Report"},
  };
  for (const auto& W : Windows) {
    SCOPED_TRACE(W.What);
    ASSERT_EQ(Program->Ask(std::string("menu frmSummary ") + W.Menu), "ok");
    if (W.Hint) {
      ASSERT_TRUE(Until("the hint's box", [&] { return Program->Ask("box") != "ok"; }));
      ASSERT_EQ(Program->Ask("answer 1"), "ok");
    }
    if (*W.Form) {
      ASSERT_EQ(UntilAnswer("modal", std::string("ok ") + W.Form), std::string("ok ") + W.Form);
    }
    ASSERT_TRUE(Until("the focus in " + std::string(W.What),
                      [&] { return TXInput::FocusedWindowName() == W.Caption; }))
        << TXInput::FocusedWindowName();
    TXInput::Key("Escape");
    Settle();
    if (*W.Form) {
      EXPECT_EQ(UntilAnswer("modal", "ok "), "ok ") << W.What << " did not close";
    } else {
      EXPECT_EQ(UntilAnswer("find OlmViewer", "ok 0"), "ok 0") << W.What << " did not close";
    }
  }
  EXPECT_EQ(Program->Ask("modal"), "ok ");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// In History Logs Tab goes from the grid's last cell on to the name box and the date-range button
// and back into the grid, and Shift+Tab from its first cell back out: the keys reach every control,
// and the read-only grid adds no blank row at its end. Escape then closes the window from the grid.
TEST_F(BoardOnXTest, HistoryLogsTabLeavesTheGridForTheOtherControlsAndAddsNoRow) {
  WithTable("EventLog.dat", [](TVmxTable& T) {
    for (const char* Name : {"Ann Peel", "Bob Lake"}) {
      T.Append();
      T.FieldByName("Logon")->SetAsString(Name);
      T.FieldByName("Situation")->SetAsString("Lunch");
      T.FieldByName("Time_Out")->SetAsDateTime(Date() - 1 + 0.5);
      T.FieldByName("Time_In")->SetAsDateTime(Date() - 1 + 0.55);
      T.Post();
    }
  });
  StartBoard();
  TXInput::Keys({"alt+t", "Return"});  // Tools opens on its first item, History Logs
  ASSERT_EQ(UntilAnswer("modal", "ok frmLogForm"), "ok frmLogForm");
  const TPoint2 First = Point("cell frmLogForm.theGrid 0 1");
  TXInput::Click(First.X, First.Y);
  ASSERT_EQ(UntilAnswer("focus", "ok theGrid TxqDBGrid"), "ok theGrid TxqDBGrid");
  const struct {
    std::vector<std::string> Keys;
    const char* Focus;
  } Steps[] = {
      {{"ctrl+End", "End", "Tab"}, "ok cbxEmp TComboBox"},  // from the last cell of the last row
      {{"Tab"}, "ok btnDateRange TButton"},
      {{"Tab"}, "ok theGrid TxqDBGrid"},
      {{"Home", "shift+Tab"}, "ok btnDateRange TButton"},  // from the first cell
      {{"shift+Tab"}, "ok cbxEmp TComboBox"},
      {{"shift+Tab"}, "ok theGrid TxqDBGrid"},
  };
  for (const auto& S : Steps) {
    TXInput::Keys(S.Keys);
    Settle();
    EXPECT_EQ(Program->Ask("focus"), S.Focus) << S.Keys.back();
    EXPECT_EQ(Program->Ask("cell frmLogForm.theGrid 0 3"), "error cell not shown") << "a row was added";
  }
  TXInput::Key("Escape");
  Settle();
  EXPECT_EQ(UntilAnswer("modal", "ok "), "ok ");
  TVmxDatabase Db(nullptr);
  Db.SetName("OnXLogCountDb");
  Db.SetLocation(Dir);
  TVmxTable T(nullptr);
  T.SetDatabaseName("OnXLogCountDb");
  T.SetTableName("EventLog.dat");
  T.Open();
  EXPECT_EQ(T.RecordCount(), 2);
  T.Close();
  Db.Close();
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The "Add 5 More Employees" panel is worked by its access keys: Alt+L goes to the first row's
// login box, Alt+A accepts the panel (not the single entry the panel covers, whose boxes still hold
// the person added before it).
TEST_F(BoardOnXTest, TheAddFiveMorePanelIsWorkedByItsAccessKeys) {
  StartBoard();
  ASSERT_EQ(Program->Ask("menu frmSummary AddRemoveNames1|Add1"), "ok");
  Answer("phone extension", mrOk);
  ASSERT_EQ(UntilAnswer("focus", "ok empname TEdit"), "ok empname TEdit");
  TXInput::Type("Dee Fox");
  TXInput::Key("Return");
  TXInput::Type("dfox");
  TXInput::Key("alt+a");
  Answer("Is everything correct ?", mrYes);
  Answer("add more names", mrYes);
  ASSERT_EQ(UntilAnswer("focus", "ok Edit1 TEdit"), "ok Edit1 TEdit");
  TXInput::Type("Eve Gray");
  TXInput::Key("alt+l");
  Settle();
  EXPECT_EQ(Program->Ask("focus"), "ok Edit2 TEdit");
  TXInput::Type("egray");
  TXInput::Key("alt+a");
  Answer("Is everyone's Login ID correct ?", mrYes);
  Answer("add more names", mrNo);
  EXPECT_EQ(UntilAnswer("modal", "ok "), "ok ");
  EXPECT_EQ(BoardField("DFOX", "EmpName"), "Dee Fox");
  EXPECT_EQ(BoardField("EGRAY", "EmpName"), "Eve Gray");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The Quick List preview belongs to the board as the board's other windows do: the window manager
// keeps it above the board when the board is brought forward (as its task-bar entry does), and the
// board stays usable meanwhile.
TEST_F(BoardOnXTest, TheQuickListPreviewStaysAboveTheBoardWhichStaysUsable) {
  unsigned long Board = 0;
  StartBoardUnderAWindowManager(Board);
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(Program->Ask("menu frmSummary ools1|QuickListReport1"), "ok");
  const unsigned long Viewer = TXInput::WaitWindow("^Quick List Report$");
  ASSERT_NE(Viewer, 0u);
  ASSERT_TRUE(Until("the preview made", [&] { return Program->Ask("modal") == "ok "; }));
  EXPECT_TRUE(TransientFor(Viewer, Board));
  xsession::Run({"xdotool", "windowactivate", std::to_string(Board)});
  Settle();
  EXPECT_EQ(UntilAnswer("active", "ok frmSummary"), "ok frmSummary");
  EXPECT_TRUE(StaysAbove(Viewer, Board)) << "the board was raised above the preview";
  EXPECT_EQ(Program->Ask("find OlmViewer"), "ok 1");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The frame the window manager draws comes from the window's hints: the board offers every
// caption button, the About box (single border, no border icons) none and a size that cannot
// change, and a message box closes but neither minimises nor maximises, at a fixed size.
TEST_F(BoardOnXTest, TheWindowsTellTheWindowManagerTheirBorderIconsAndFixedSizes) {
  StartBoard();
  ASSERT_EQ(Program->Ask("realboxes"), "ok");
  const unsigned long Board = TXInput::WaitWindow("^Pellmora");
  ASSERT_NE(Board, 0u);
  TFrameHints H = FrameHints(Board);
  EXPECT_FALSE(H.FixedSize);
  EXPECT_TRUE(H.Functions == 1 || (H.Functions & (8 | 16 | 32)) == (8 | 16 | 32)) << H.Functions;

  ASSERT_EQ(Program->Ask("menu frmSummary HowDoI1|About2"), "ok");
  const unsigned long About = TXInput::WaitWindow("^About ");
  ASSERT_NE(About, 0u);
  H = FrameHints(About);
  EXPECT_TRUE(H.FixedSize);
  EXPECT_EQ(H.Functions & (1 | 8 | 16 | 32), 0u) << H.Functions;
  TXInput::Key("Escape");
  Settle();

  ASSERT_EQ(Program->Ask("menu frmSummary ChangeStatus1"), "ok");
  const unsigned long Box = WaitBox({Board});
  ASSERT_NE(Box, 0u);
  Settle();
  H = FrameHints(Box);
  EXPECT_TRUE(H.FixedSize);
  EXPECT_EQ(H.Functions & (1 | 8 | 16 | 32), 32u) << H.Functions;
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// Tools, History Logs from the keyboard while a history index is missing and another program has
// the history open: the board says that the others must close it, and after OK it is back on the
// board, running (the log, which cannot open without the index, is not tried).
TEST_F(BoardOnXTest, HistoryLogsThatMustWaitForTheRepairLeaveTheBoardRunning) {
  StartBoard();
  ASSERT_EQ(Program->Ask("realboxes"), "ok");
  testsupport::TChildProcess Other("component_helper", {});
  Other.Send("open " + Dir + " EventLog.dat");
  ASSERT_EQ(Other.ReadLine(20000).value_or("").substr(0, 2), "ok");
  ASSERT_TRUE(fs::remove(Dir + "/Logonidx.ind"));
  // Alt+T opens the Tools menu with its first item, History Logs, ready; Return chooses it.
  TXInput::Key("alt+t");
  Settle();
  TXInput::Key("Return");
  ASSERT_NE(TXInput::WaitWindow("^Information$"), 0u);
  Settle();
  ASSERT_EQ(TXInput::FocusedWindowName(), "Information");
  TXInput::Key("Return");
  Settle();
  EXPECT_TRUE(Program->Running());
  EXPECT_EQ(Program->Ask("modal"), "ok ");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
  EXPECT_FALSE(fs::exists(Dir + "/Logonidx.ind"));
}

// Under a window manager, the quick list's preview keeps the activation after its print dialog is
// cancelled: neither the board nor the preview asks for it again when the other one gets it, so
// they do not take it in turns for ever (each raising itself over the other).
TEST_F(BoardOnXTest, ThePreviewKeepsTheActivationAfterItsPrintDialogIsCancelled) {
  xsession::TWindowManager Wm;
  ASSERT_TRUE(Wm.Running());
  StartBoard();
  ASSERT_EQ(Program->Ask("menu frmSummary ools1|QuickListReport1"), "ok");
  const unsigned long Viewer = TXInput::WaitWindow("^Quick List Report$");
  ASSERT_NE(Viewer, 0u);
  Settle();
  int X = 0, Y = 0, W = 0, H = 0;
  const std::string B = Program->Ask("bounds OlmViewer.sendprinter");
  ASSERT_EQ(std::sscanf(B.c_str(), "ok %d %d %d %d", &X, &Y, &W, &H), 4) << B;
  TXInput::Click(X + W / 2, Y + H / 2);
  ASSERT_NE(TXInput::WaitWindow("^Report Destination$"), 0u);
  Settle();
  TXInput::Key("Escape");
  Settle();
  std::vector<std::string> Focus;
  for (int I = 0; I < 10; ++I) {
    Focus.push_back(TXInput::FocusedWindowName());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  EXPECT_EQ(Focus, std::vector<std::string>(10, "Quick List Report"));
  EXPECT_EQ(Program->Ask("active"), "ok OlmViewer");
  const std::vector<unsigned long> Stack = TXInput::StackingOrder();
  ASSERT_FALSE(Stack.empty());
  EXPECT_EQ(Stack.back(), Viewer);
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A display name already on the board is refused when a person is added, as a rename to it is:
// the history rows go by display name, so a second "Bob Lake" would have Bob's return close the
// other one's absence. The entries stay for the correction, and no row is added.
TEST_F(BoardOnXTest, AddNamesRefusesADisplayNameAlreadyOnTheBoard) {
  StartBoard();
  auto Rows = [&] {
    TVmxDatabase Db(nullptr);
    Db.SetName("OnXCountDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("OnXCountDb");
    T.SetTableName("Abrelo.dat");
    T.Open();
    int N = 0;
    for (T.First(); !T.Eof(); T.Next()) ++N;
    T.Close();
    Db.Close();
    return N;
  };
  // F10 on Exit, Right twice to Add / Remove Names, Down opens it on Add Names.
  TXInput::Key("F10");
  Settle();
  TXInput::Keys({"Right", "Right"});
  Settle();
  TXInput::Keys({"Down", "Return"});
  Answer("phone extension", mrOk);
  ASSERT_EQ(Program->Ask("modal"), "ok frmNewUser");
  for (const char* Name : {"Bob Lake", "bob lake "}) {
    TXInput::Type(Name);
    TXInput::Key("Return");
    TXInput::Type("blake2");
    TXInput::Key("alt+a");
    Answer("Is everything correct ?", mrYes);
    Answer("same display name", mrOk);
    EXPECT_EQ(Program->Ask("modal"), "ok frmNewUser") << Name;
    EXPECT_EQ(Program->Ask("text frmNewUser.empname"), std::string("ok ") + Name);
    EXPECT_EQ(Program->Ask("focus"), "ok empname TEdit") << Name;
    EXPECT_EQ(Rows(), 3) << Name;
    TXInput::Keys({"ctrl+a", "BackSpace"});
    for (int I = 0; I < 12; ++I) TXInput::Key("BackSpace");
    TXInput::Key("Tab");
    for (int I = 0; I < 8; ++I) TXInput::Key("BackSpace");
    TXInput::Key("shift+Tab");
  }
  // Another name goes in.
  TXInput::Type("Bob Lake-2");
  TXInput::Key("Return");
  TXInput::Type("blake2");
  TXInput::Key("alt+a");
  Answer("Is everything correct ?", mrYes);
  Answer("add more names", mrNo);
  EXPECT_EQ(Program->Ask("modal"), "ok ");
  EXPECT_EQ(BoardField("BLAKE2", "EmpName"), "Bob Lake-2");
  EXPECT_EQ(Rows(), 4);
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Tab from the department box onto Accept in the add-names dialog: the button shows that it has
// the focus (its frame and dotted rectangle) on the screen, as it paints itself now, and so does
// the name box Tab goes round to after Cancel; Accept, no longer focused, shows so too.
TEST_F(BoardOnXTest, AButtonTabbedToShowsTheFocusOnTheScreen) {
  StartBoard();
  ASSERT_EQ(Program->Ask("menu frmSummary AddRemoveNames1|Add1"), "ok");
  ASSERT_TRUE(Until("Add Names' first message", [&] { return Program->Ask("box") != "ok"; }));
  ASSERT_EQ(Program->Ask("answer 1"), "ok");
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok frmNewUser");
  // The pixels of the control on the screen that differ from its own paint now.
  auto NotAsPainted = [&](const std::string& Path) {
    int X = 0, Y = 0, W = 0, H = 0;
    const std::string B = Program->Ask("bounds " + Path);
    EXPECT_EQ(std::sscanf(B.c_str(), "ok %d %d %d %d", &X, &Y, &W, &H), 4) << B;
    const xsession::TScreenShot Shot = xsession::TScreenShot::Take();
    const std::string File = Dir + "/control.png";
    EXPECT_EQ(Program->Ask("grab " + Path + " " + File), "ok");
    const QImage Painted = QImage(QString::fromStdString(File)).convertToFormat(QImage::Format_RGB32);
    int Least = W * H;
    for (int F = 0; F <= 2; ++F) {
      int N = 0;
      for (int Row = 0; Row < H && Row + F < Painted.height(); ++Row)
        for (int Col = 0; Col < W && Col + F < Painted.width(); ++Col)
          if ((Painted.pixel(Col + F, Row + F) & 0xFFFFFF) != Shot.At(X + Col, Y + Row)) ++N;
      Least = std::min(Least, N);
    }
    return Least;
  };
  TXInput::Keys({"Tab", "Tab", "Tab"});
  Settle();
  ASSERT_EQ(Program->Ask("focus"), "ok BitBtn1 TBitBtn");
  EXPECT_EQ(NotAsPainted("frmNewUser.BitBtn1"), 0);
  TXInput::Key("Tab");
  Settle();
  ASSERT_EQ(Program->Ask("focus"), "ok BitBtn2 TBitBtn");
  EXPECT_EQ(NotAsPainted("frmNewUser.BitBtn2"), 0);
  EXPECT_EQ(NotAsPainted("frmNewUser.BitBtn1"), 0);
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Slips of the keys in the quick list's preview: Go in the go-to box with its page number rubbed
// out, and a letter for the number of copies in the print dialog, are each reported in a box, and
// the board runs on (the print dialog stays open for the correction) instead of ending.
TEST_F(BoardOnXTest, TypingSlipsInThePreviewsBoxesAreReportedAndTheBoardRunsOn) {
  // A board that ended must fail the checks below, not end this program with a write to its
  // closed connection.
  signal(SIGPIPE, SIG_IGN);
  StartBoard();
  ASSERT_EQ(Program->Ask("menu frmSummary ools1|QuickListReport1"), "ok");
  ASSERT_NE(TXInput::WaitWindow("^Quick List Report$"), 0u);
  Settle();
  auto Modal = [&](const std::string& Want) {
    UntilAnswer("modal", "ok " + Want);
    return Program->Ask("modal");
  };
  // The box the slip brings up, answered with OK.
  auto Reported = [&](const std::string& Text) {
    std::string Box;
    EXPECT_TRUE(Until("the box that reports the slip", [&] { return (Box = Program->Ask("box")) != "ok"; }));
    EXPECT_NE(Box.find(Text), std::string::npos) << Box;
    if (Box != "ok") {
      EXPECT_EQ(Program->Ask("answer 1"), "ok");
    }
    // The board has handled the answer once it answers "sync": a board that ends after the box
    // does not answer it.
    EXPECT_EQ(Program->Ask("sync"), "ok") << "the board ended after the box";
  };

  // Navigate opens on Next Page; Up goes round to its last item, Jump To Page.
  TXInput::Key("alt+n");
  Settle();
  TXInput::Keys({"Up", "Return"});
  ASSERT_EQ(Modal("OlmGotoPage"), "ok OlmGotoPage");
  TXInput::Keys({"BackSpace", "BackSpace", "Return"});
  Reported("'' is not a valid integer value");
  ASSERT_EQ(Program->Ask("sync"), "ok") << "the board ended";
  EXPECT_EQ(Modal(""), "ok ");
  EXPECT_EQ(Program->Ask("active"), "ok OlmViewer");

  int X = 0, Y = 0, W = 0, H = 0;
  const std::string B = Program->Ask("bounds OlmViewer.sendprinter");
  ASSERT_EQ(std::sscanf(B.c_str(), "ok %d %d %d %d", &X, &Y, &W, &H), 4) << B;
  TXInput::Click(X + W / 2, Y + H / 2);
  ASSERT_EQ(Modal("OlmPrintDestination"), "ok OlmPrintDestination");
  const TPoint2 Copies = Point("origin OlmPrintDestination.Copies");
  TXInput::Click(Copies.X + 4, Copies.Y + 4);
  TXInput::Keys({"End", "BackSpace", "BackSpace"});
  TXInput::Type("x");
  TXInput::Key("Return");
  Reported("'x' is not a valid integer value");
  ASSERT_EQ(Program->Ask("sync"), "ok") << "the board ended";
  EXPECT_EQ(Program->Ask("modal"), "ok OlmPrintDestination");
  TXInput::Key("Escape");
  EXPECT_EQ(Modal(""), "ok ");
}

// The preview of the quick list: the wheel scrolls the page; Jump To Page gives the keys back to
// the page, so the arrows scroll it and no longer change the zoom; and in the go-to box only the
// button Enter presses shows the thick frame.
TEST_F(BoardOnXTest, ThePreviewScrollsWithTheWheelAndItsGoToBoxKeepsTheKeysRight) {
  StartBoard();
  ASSERT_EQ(Program->Ask("menu frmSummary ools1|QuickListReport1"), "ok");
  ASSERT_NE(TXInput::WaitWindow("^Quick List Report$"), 0u);
  UntilAnswer("active", "ok OlmViewer");
  ASSERT_EQ(Program->Ask("active"), "ok OlmViewer");
  Settle();
  auto Modal = [&](const std::string& Want) {
    UntilAnswer("modal", "ok " + Want);
    return Program->Ask("modal");
  };
  int X = 0, Y = 0, W = 0, H = 0;
  const std::string B = Program->Ask("bounds OlmViewer.LeftPreview");
  ASSERT_EQ(std::sscanf(B.c_str(), "ok %d %d %d %d", &X, &Y, &W, &H), 4) << B;
  // Three notches down over the page: what the preview shows moves.
  const xsession::TScreenShot Before = xsession::TScreenShot::Take();
  TXInput::Wheel(X + W / 2, Y + H / 2, 3);
  Settle();
  const xsession::TScreenShot After = xsession::TScreenShot::Take();
  int Moved = 0;
  for (int Row = Y + 10; Row < Y + H - 30; ++Row)
    for (int Col = X + 10; Col < X + W - 30; ++Col) Moved += Before.At(Col, Row) != After.At(Col, Row);
  EXPECT_GT(Moved, 200) << "the wheel did not scroll the page";

  // Navigate opens on Next Page; Up goes round to its last item, Jump To Page.
  TXInput::Key("alt+n");
  Settle();
  TXInput::Keys({"Up", "Return"});
  ASSERT_EQ(Modal("OlmGotoPage"), "ok OlmGotoPage");
  // The page number has the focus: Go, the default button, shows the thick frame; with the focus
  // on Cancel only Cancel does.
  auto Framed = [&](const std::string& Button) {
    const TPoint2 O = Point("origin OlmGotoPage." + Button);
    const xsession::TScreenShot Shot = xsession::TScreenShot::Take();
    return Shot.At(O.X + 10, O.Y) == 0 && Shot.At(O.X, O.Y + 10) == 0;
  };
  EXPECT_TRUE(Framed("Button1"));
  EXPECT_FALSE(Framed("Button2"));
  TXInput::Keys({"Tab", "Tab"});
  Settle();
  ASSERT_EQ(Program->Ask("focus"), "ok Button2 TButton");
  EXPECT_FALSE(Framed("Button1")) << "the default button keeps its frame while Cancel has the focus";
  EXPECT_TRUE(Framed("Button2"));
  TXInput::Key("shift+Tab");
  Settle();
  EXPECT_TRUE(Framed("Button1"));
  EXPECT_FALSE(Framed("Button2"));
  // Jump to page 1: the arrows afterwards leave the zoom as it was.
  TXInput::Key("shift+Tab");
  TXInput::Keys({"BackSpace", "BackSpace", "BackSpace", "1", "Return"});
  EXPECT_EQ(Modal(""), "ok ");
  Settle();
  const std::string Zoom = Program->Ask("text OlmViewer.ZoomValues");
  EXPECT_EQ(Program->Ask("focus"), "ok LeftPreview TOlmPreview");
  // The keys scroll the page that has the focus: the arrows a step, Page Down and Page Up a screen.
  auto Scrolled = [&](const std::vector<std::string>& Keys) {
    const xsession::TScreenShot Before = xsession::TScreenShot::Take();
    TXInput::Keys(Keys);
    Settle();
    const xsession::TScreenShot After = xsession::TScreenShot::Take();
    int N = 0;
    for (int Row = Y + 10; Row < Y + H - 30; ++Row)
      for (int Col = X + 10; Col < X + W - 30; ++Col) N += Before.At(Col, Row) != After.At(Col, Row);
    return N;
  };
  // (The wheel left the page scrolled down: Page Up first.)
  EXPECT_GT(Scrolled({"Prior"}), 200) << "Page Up did not scroll the page";
  EXPECT_GT(Scrolled({"Down", "Down", "Down"}), 200) << "Down did not scroll the page";
  EXPECT_GT(Scrolled({"Up", "Up", "Up"}), 200) << "Up did not scroll the page";
  EXPECT_GT(Scrolled({"Next"}), 200) << "Page Down did not scroll the page";
  EXPECT_EQ(Program->Ask("focus"), "ok LeftPreview TOlmPreview");
  EXPECT_EQ(Program->Ask("text OlmViewer.ZoomValues"), Zoom);
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The Quick Start Guide's Close button has the focus as the guide opens: Enter closes it. Edit
// Names shows nothing but its own face colour where its focus-taking edit lies.
TEST_F(BoardOnXTest, TheGuidesCloseTakesTheFocusAndEditNamesShowsNoStrayBox) {
  StartBoard();
  ASSERT_EQ(Program->Ask("menu frmSummary HowDoI1|Usingtheprogram1"), "ok");
  Settle();
  EXPECT_EQ(Program->Ask("focus"), "ok Button1 TButton");
  TXInput::Key("Return");
  Settle();
  // Closed: the board (its grid or the grid's cell editor) has the focus again.
  const std::string Back = Program->Ask("focus");
  EXPECT_NE(Back, "ok Button1 TButton");
  EXPECT_NE(Back.find(" Txq"), std::string::npos) << Back;

  ASSERT_EQ(Program->Ask("menu frmSummary AddRemoveNames1|EditNames1"), "ok");
  UntilAnswer("modal", "ok frmEditNames");
  ASSERT_EQ(Program->Ask("modal"), "ok frmEditNames");
  Settle();
  int X = 0, Y = 0, W = 0, H = 0;
  const std::string B = Program->Ask("bounds frmEditNames.Edit1");
  ASSERT_EQ(std::sscanf(B.c_str(), "ok %d %d %d %d", &X, &Y, &W, &H), 4) << B;
  const xsession::TScreenShot Shot = xsession::TScreenShot::Take();
  EXPECT_EQ(Shot.Count(0xFFFFFF, X, Y, W, H), 0) << "a white box beside Close";
  TXInput::Key("Escape");
  Program->Ask("closemodal 2");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A board made narrower than its menu bar puts the items that do not fit in a second row, every
// one still there to click, and the board's rows start below it.
TEST_F(BoardOnXTest, ANarrowBoardWrapsItsMenuBarIntoRows) {
  StartBoard();
  const TPoint2 Wide = Point("origin frmSummary");
  const unsigned long Window = TXInput::WaitWindow("Pellmora");
  ASSERT_NE(Window, 0u);
  // Too narrow for more than two items side by side.
  xsession::Run({"xdotool", "windowsize", std::to_string(Window), "160", "500"});
  Settle();
  const TPoint2 Narrow = Point("origin frmSummary");
  EXPECT_GE(Narrow.Y - Wide.Y, 4 * 15) << "the menu bar did not wrap into rows";
  xsession::TScreenShot::Take(Dir + "/narrow.png");
  // The grid starts under the bar.
  EXPECT_GE(Cell(1, 0).Y, Narrow.Y);
  // The last item, Quick Start Guide, in the lowest row: a click opens it.
  TXInput::Click(Narrow.X + 30, Narrow.Y - 9);
  Settle();
  TXInput::Keys({"Down", "Return"});
  Settle();
  EXPECT_EQ(Program->Ask("focus"), "ok Button1 TButton") << "Using the program was not reached";
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Export To Excel's save dialog opens in the user's documents folder, not in the shared folder
// the board runs in: a name typed and Enter save the workbook there.
TEST_F(BoardOnXTest, TheExcelSaveDialogOpensInTheUsersDocuments) {
  fs::create_directories(Dir + "/home/Documents");
  TProgramProcess::TEnv E = Env();
  E.push_back({"HOME", Dir + "/home"});
  Program = std::make_unique<TProgramProcess>("../../Gelvorn32", std::vector<std::string>{"--virtual-clock"},
                                              "/tmp/iob-x" + std::to_string(getpid()) + ".sock", E);
  ASSERT_TRUE(Program->Connect("frmSummary"));
  ASSERT_NE(TXInput::WaitWindow("Pellmora"), 0u);
  Settle();
  TXInput::Key("alt+t");
  Settle();
  TXInput::Key("Return");
  UntilAnswer("active", "ok frmLogForm");
  ASSERT_EQ(Program->Ask("active"), "ok frmLogForm");
  ASSERT_EQ(Program->Ask("realboxes"), "ok");
  // The log's menu bar from the keyboard: Close, Tools; Tools opens on Empty Logs.
  TXInput::Keys({"F10", "Right", "Down"});
  Settle();
  TXInput::Keys({"Down", "Return"});
  ASSERT_NE(TXInput::WaitWindow("^Save As$"), 0u);
  Settle();
  xsession::TScreenShot::Take(Dir + "/savedialog.png");
  TXInput::Type("history");
  TXInput::Key("Return");
  // The two boxes after the export, each answered once it is on the screen and has the keys,
  // then the program closes.
  for (int I = 0; I < 2; ++I) {
    const std::string Boxes = "^(Information|Confirm|Warning|Error)$";
    const unsigned long Box = TXInput::WaitWindow(Boxes);
    ASSERT_NE(Box, 0u) << "box " << I + 1 << " after the export";
    std::string Name;
    xsession::Run({"xdotool", "getwindowname", std::to_string(Box)}, &Name);
    EXPECT_TRUE(Until("the focus in box " + std::to_string(I + 1), [&] { return TXInput::FocusedWindowName() + "\n" == Name; }));
    TXInput::Key("Return");
    EXPECT_TRUE(Until("box " + std::to_string(I + 1) + " to go", [&] { return TXInput::FindWindow(Boxes) != Box; }, TLook::AsIs));
  }
  EXPECT_TRUE(Until("the exported workbook", [&] { return fs::exists(Dir + "/home/Documents/history.xlsx"); }, TLook::AsIs));
  EXPECT_TRUE(fs::exists(Dir + "/home/Documents/history.xlsx"));
  EXPECT_FALSE(fs::exists(Dir + "/history.xlsx"));
}

// The data folder renamed away under the running board (an unmounted share looks the same): the
// rows stay painted and one box says the folder cannot be reached, however many refreshes come
// meanwhile. Once the folder is back the board reads on from the person it stood on, and a status
// change by keys lands on that person.
TEST_F(BoardOnXTest, AFolderGoneAwayKeepsTheRowsAndTheBoardComesBackOnItsPerson) {
  StartBoard();
  const TPoint2 Cid = Cell(1, 3);
  TXInput::Click(Cid.X, Cid.Y);
  Settle();
  ASSERT_EQ(Program->Ask("celltext frmSummary.theGrid 1 3"), "ok Cid Moss");
  GrabFolder = Dir + "-paint";
  fs::create_directories(GrabFolder);
  const std::string Away = Dir + "-away";
  fs::rename(Dir, Away);
  std::vector<std::string> Boxes;
  for (int Turn = 0; Turn < 3; ++Turn) {
    Program->Do("advance 16000");
    for (const std::string& Box : AnswerEveryBox()) Boxes.push_back(Box);
  }
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].find("folder cannot be reached"), std::string::npos) << Boxes[0];
  EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 1 1"), "ok Ann Peel");
  EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 1 3"), "ok Cid Moss");
  ScreenShowsTheRows("while the folder is away");
  const xsession::TScreenShot Shot = xsession::TScreenShot::Take();
  // Bob is out: his row keeps its colour (in his empty return-date cell).
  const TPoint2 Bob = Cell(4, 2);
  EXPECT_EQ(Shot.At(Bob.X, Bob.Y), 0x00FFFFu);
  fs::rename(Away, Dir);
  Program->Do("advance 16000");
  EXPECT_EQ(Program->Ask("box"), "ok");
  ScreenShowsTheRows("with the folder back");
  // Change Status tells first that a right click changes a status, then opens on In; one down is
  // Lunch.
  TXInput::Key("alt+h");
  Settle();
  const std::string Hint = Program->Ask("box");
  EXPECT_NE(Hint.find("RIGHT mouse button"), std::string::npos) << Hint;
  ASSERT_EQ(Program->Ask("answer 1"), "ok");
  Settle();
  TXInput::Keys({"Down", "Return"});
  Settle();
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(BoardField("CMOSS", "Situation"), "Lunch");
  EXPECT_EQ(BoardField("APEEL", "Situation"), "In");
  EXPECT_EQ(BoardField("BLAKE", "Situation"), "Lunch");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
  fs::remove_all(GrabFolder);
}

// The data folder renamed away under a board longer than its window: the wheel a few notches up
// (the board reads its rows again and finds the folder gone: said once), then F2 on the NOTES cell
// the cursor stands on and a double click on another. Neither ends the program nor brings another
// box, the rows stay, and once the folder is back a note opens.
TEST_F(BoardOnXTest, AFolderGoneAwayEndsNoOpeningOfANote) {
  {
    TVmxDatabase Db(nullptr);
    Db.SetName("OnXNotesDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("OnXNotesDb");
    T.SetTableName("Abrelo.dat");
    T.Open();
    for (int I = 0; I < 80; ++I) {
      T.Append();
      T.FieldByName("EmpName")->SetAsString("Person " + std::to_string(100 + I));
      T.FieldByName("Logon")->SetAsString("P" + std::to_string(100 + I));
      T.FieldByName("Situation")->SetAsString("In");
      T.FieldByName("Job_Site")->SetAsString("A note of person " + std::to_string(100 + I));
      T.Post();
    }
    T.Close();
    Db.Close();
  }
  StartBoard();
  const TPoint2 Note = Cell(5, 4), OtherNote = Cell(5, 6);
  TXInput::Click(Note.X, Note.Y);
  Settle();
  const std::string Away = Dir + "-away";
  fs::rename(Dir, Away);
  std::vector<std::string> Boxes;
  const auto AnswerBoxes = [&] {
    for (std::string Box = Program->Ask("box"); Box != "ok"; Box = Program->Ask("box")) {
      ASSERT_FALSE(Box.empty()) << "the program ended";
      Boxes.push_back(Box);
      ASSERT_EQ(Program->Ask("answer 1"), "ok");
      Settle();
    }
    // A note already read opens; it is closed unchanged.
    if (Program->Ask("modal") == "ok xqMemoDlg") {
      TXInput::Key("Escape");
      Settle();
    }
  };
  TXInput::Wheel(Note.X, Note.Y, -8);
  Settle();
  AnswerBoxes();
  TXInput::Key("F2");
  Settle();
  AnswerBoxes();
  TXInput::Click(OtherNote.X, OtherNote.Y, 1, 2);
  Settle();
  AnswerBoxes();
  ASSERT_EQ(Program->Ask("find frmSummary"), "ok 1");
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].find("The in/out program folder cannot be reached"), std::string::npos) << Boxes[0];
  fs::rename(Away, Dir);
  Program->Do("advance 16000");
  EXPECT_EQ(Program->Ask("box"), "ok");
  TXInput::Click(Note.X, Note.Y);
  TXInput::Key("F2");
  Settle();
  EXPECT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  TXInput::Key("Escape");
  Settle();
  EXPECT_EQ(Program->Ask("box"), "ok");
}

// The board's notes on the screen are the notes stored. The folder goes away right after another
// program wrote a note, and the board's box comes up over the rows; once the box is answered and
// the folder is back, the first refresh shows the notes without a click; so does the first refresh
// after the notes' own file was out of reach. A note another program changes shows at the next
// refresh too, the cursor left where it was.
TEST_F(BoardOnXTest, NotesShowAtTheRefreshAfterTheFolderCameBackOrAnotherProgramChangedThem) {
  StartBoard();
  GrabFolder = Dir + "-paint";
  fs::create_directories(GrabFolder);
  const TPoint2 Cid = Cell(1, 3);
  TXInput::Click(Cid.X, Cid.Y);
  Settle();
  Program->Do("advance 16000");
  Settle();
  ScreenShowsTheRows("at the start");
  WriteRow("BLAKE", [](TVmxTable& T) { T.FieldByName("Job_Site")->SetAsString("Back at 2"); });
  ASSERT_EQ(Program->Ask("realboxes"), "ok");
  const std::string Away = Dir + "-away";
  fs::rename(Dir, Away);
  Program->Do("advance 16000");
  const unsigned long Box = TXInput::WaitWindow("^Information$");
  ASSERT_NE(Box, 0u);
  Settle();
  TXInput::Key("Return");
  Settle();
  ASSERT_EQ(UntilAnswer("modal", "ok "), "ok ");
  fs::rename(Away, Dir);
  Program->Do("advance 16000");
  Settle();
  ScreenShowsTheRows("with the folder back");
  // The notes' file out of reach for a refresh: the rows are read without their notes, and the next
  // refresh that can read the notes shows them.
  fs::rename(Dir + "/Abrelo.mmo", Dir + "/Abrelo.mmo.away");
  Program->Do("advance 16000");
  Settle();
  fs::rename(Dir + "/Abrelo.mmo.away", Dir + "/Abrelo.mmo");
  Program->Do("advance 16000");
  Settle();
  ScreenShowsTheRows("with the notes' file back");
  WriteRow("APEEL", [](TVmxTable& T) { T.FieldByName("Job_Site")->SetAsString("Call my desk"); });
  Program->Do("advance 16000");
  Settle();
  ScreenShowsTheRows("after a note changed elsewhere");
  EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 1 3"), "ok Cid Moss");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
  fs::remove_all(GrabFolder);
}

// Another receptionist renames the out person this board's cursor stands on, to a name that moves
// the person to another place in name order (first, then last, then in Show Out Only): at the
// timed refresh every row on the screen is the row the board paints, the renamed person's row in
// the out colour wherever it went, and the person's status is stored as it was.
TEST_F(BoardOnXTest, RenamedElsewhereTheOutPersonUnderTheCursorKeepsTheOutColour) {
  WriteRow("CMOSS", [](TVmxTable& T) {
    T.FieldByName("Situation")->SetAsString("Lunch");
    T.FieldByName("Back_At")->SetAsString("1:30 pm");
    T.FieldByName("Return_Date")->SetAsDateTime(EncodeDate(2026, 12, 7));
  });
  StartBoard();
  GrabFolder = Dir + "-paint";
  fs::create_directories(GrabFolder);
  // The share of the STATUS cell's band (40 pixels wide, 10 high) in the colour 0xRRGGBB.
  auto StatusCellShare = [&](int Row, unsigned Colour) {
    const TPoint2 C = Cell(2, Row);
    return xsession::TScreenShot::Take().Count(Colour, C.X - 20, C.Y - 5, 40, 10) / 400.0;
  };
  const unsigned Aqua = 0x00FFFF, Silver = 0xC0C0C0, Teal = 0x008080;
  // Each step: the person renamed with the cursor on the row, then the refresh; the row the new
  // name shows on and its colour, and an in person's row (0: none shown) and its colour.
  struct TStep {
    const char* From;
    const char* To;
    int ToRow, InRow;
    unsigned Out, In;
  };
  for (const TStep& S : {TStep{"Cid Moss", "Aaron Moss", 1, 2, Aqua, Silver},
                         TStep{"Aaron Moss", "Zed Moss", 3, 1, Aqua, Silver},
                         TStep{"Zed Moss", "Abe Moss", 1, 0, Teal, Teal}}) {
    SCOPED_TRACE(std::string(S.From) + " renamed " + S.To);
    int At = 0;
    for (int Row = 1; Row <= 3 && At == 0; ++Row)
      if (Program->Ask("celltext frmSummary.theGrid 1 " + std::to_string(Row)) == std::string("ok ") + S.From) At = Row;
    ASSERT_NE(At, 0);
    const TPoint2 Name = Cell(1, At);
    TXInput::Click(Name.X, Name.Y);
    Settle();
    WriteRow("CMOSS", [&](TVmxTable& T) { T.FieldByName("EmpName")->SetAsString(S.To); });
    Program->Do("advance 16000");
    Settle();
    EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 1 " + std::to_string(S.ToRow)), std::string("ok ") + S.To);
    EXPECT_EQ(Program->Ask("celltext frmSummary.theGrid 2 " + std::to_string(S.ToRow)), "ok Lunch");
    ScreenShowsTheRows(std::string("after the rename to ") + S.To);
    EXPECT_GT(StatusCellShare(S.ToRow, S.Out), 0.5);
    if (S.InRow > 0) {
      EXPECT_GT(StatusCellShare(S.InRow, S.In), 0.5);
    }
    EXPECT_EQ(BoardField("CMOSS", "EmpName"), S.To);
    EXPECT_EQ(BoardField("CMOSS", "Situation"), "Lunch");
    EXPECT_EQ(BoardField("CMOSS", "Back_At"), "1:30 pm");
    // Before the last step the board goes to Show Out Only.
    if (std::string(S.To) == "Zed Moss") {
      Program->Do("menu frmSummary Views1|WhosNotIn1");
      Settle();
      ASSERT_EQ(Program->Ask("celltext frmSummary.theGrid 1 1"), "ok Bob Lake");
    }
  }
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
  fs::remove_all(GrabFolder);
}

}  // namespace
}  // namespace apptest
