// The receptionist's board on an office of 1,000 people with 100,000 history rows, under a person's
// hands through the X server: every row on the screen shows one person's own status, department and
// phone, after scrolling, after a report walked the board and after the refresh, and the status
// menu opened on a row changes the person that row shows.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/apps/xinput/BoardOnX.h"
#include "tests/support/ChildProcess.h"

namespace apptest {
namespace {

using xsession::TXInput;

struct TPerson {
  std::string Status, Dept, Phone;
  bool operator==(const TPerson&) const = default;
};

// The office of 1,000 people with 100,000 history rows, made once per build tree, per day and per
// build of the tables tool (it takes a minute and a half under the sanitizers), and shared by the
// shards of this program that run side by side: the first to come makes it under a file lock, the
// others wait for it and find it made. It is made in a folder of its own and renamed into place
// when whole, so that a run killed while making it leaves nothing that looks made. Empty when the
// tool failed.
std::string MadeOffice() {
  // The test program is in the build tree's "tests" folder, the tables tool at the tree's top.
  std::error_code Ec;
  const fs::path Build = fs::read_symlink("/proc/self/exe", Ec).parent_path().parent_path();
  const std::string Tool = (Build / "inout_make_tables").string();
  const std::string Root = (Build / "test-offices").string();
  fs::create_directories(Root, Ec);
  struct stat St {};
  if (stat(Tool.c_str(), &St) != 0) return "";
  char Day[16];
  const time_t Now = time(nullptr);
  tm Local{};
  localtime_r(&Now, &Local);
  strftime(Day, sizeof Day, "%Y%m%d", &Local);
  const std::string Name = std::string("people1000_history100000_") + Day + "_" + std::to_string(St.st_mtime);
  const std::string Office = fs::absolute(Root + "/" + Name).string();
  const int Lock = open((Root + "/lock").c_str(), O_RDWR | O_CREAT, 0600);
  if (Lock < 0) return "";
  while (flock(Lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  if (!fs::exists(Office)) {
    // Offices of other days or tool builds are of no more use.
    for (const auto& F : fs::directory_iterator(Root, Ec))
      if (F.is_directory()) fs::remove_all(F.path(), Ec);
    const std::string Part = Office + ".part";
    fs::create_directories(Part, Ec);
    testsupport::TChildProcess Make("../../inout_make_tables", {"--people", "1000", "--history", "100000", Part},
                                    {.Input = false, .ErrorToOutput = true, .Env = {}});
    Make.ReadToEnd(600000);
    if (Make.Wait() == 0) fs::rename(Part, Office, Ec);
    if (!fs::exists(Office)) fs::remove_all(Part, Ec);
  }
  const bool Made = fs::exists(Office);
  close(Lock);
  return Made ? Office : "";
}

// Makes the office before the board's cases run (ctest runs this first, alone, so that no shard of
// the cases pays for it); it needs no X server.
TEST(BigBoardOffice, IsMadeBeforeTheCases) { ASSERT_FALSE(MadeOffice().empty()) << "the tables tool failed"; }

class BigBoardOnXTest : public ProgramOnXTest {
 protected:
  static std::string& Office() {
    static std::string Folder;
    return Folder;
  }
  static void SetUpTestSuite() {
    if (!xsession::OnRealX()) return;
    Office() = MadeOffice();
  }
  static void TearDownTestSuite() { Office().clear(); }
  void SetUp() override {
    ProgramOnXTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(Office().empty()) << "the tables tool failed";
    // Each case starts from a copy of the office.
    // The office in place of the small folder.
    for (const auto& F : fs::directory_iterator(Dir))
      if (F.is_regular_file()) fs::remove(F.path());
    for (const auto& F : fs::directory_iterator(Office())) fs::copy_file(F.path(), Dir + "/" + F.path().filename().string());
  }

  // Everyone on the board as stored, by name.
  std::map<std::string, TPerson> Stored() {
    TVmxDatabase Db(nullptr);
    Db.SetName("BigReadDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("BigReadDb");
    T.SetTableName("Abrelo.dat");
    T.Open();
    std::map<std::string, TPerson> People;
    for (T.First(); !T.Eof(); T.Next())
      People[T.FieldByName("EmpName")->AsString()] = {T.FieldByName("Situation")->AsString(),
                                                     T.FieldByName("AM_PM")->AsString(),
                                                     T.FieldByName("Cell_Phone")->AsString()};
    T.Close();
    Db.Close();
    return People;
  }

  std::string CellText(int Col, int Row) {
    const std::string A = Program->Ask("celltext frmSummary.theGrid " + std::to_string(Col) + " " + std::to_string(Row));
    EXPECT_EQ(A.substr(0, 3), "ok ") << A;
    return A.size() > 3 ? A.substr(3) : std::string();
  }

  // The names of the rows the grid shows, each checked against the table: the row's status,
  // department and phone are that person's.
  std::vector<std::string> ShownRowsAreWhole(const std::string& When) {
    const std::map<std::string, TPerson> People = Stored();
    std::vector<std::string> Names;
    for (int Row = 1; Program->Ask("cell frmSummary.theGrid 1 " + std::to_string(Row)).substr(0, 3) == "ok "; ++Row) {
      const std::string Name = CellText(1, Row);
      const auto P = People.find(Name);
      if (P == People.end()) {
        ADD_FAILURE() << When << ": row " << Row << " shows \"" << Name << "\", who is not on the board";
        continue;
      }
      EXPECT_EQ((TPerson{CellText(2, Row), CellText(6, Row), CellText(7, Row)}), P->second)
          << When << ": row " << Row << " (" << Name << ") shows " << CellText(2, Row) << " | " << CellText(6, Row)
          << " | " << CellText(7, Row) << ", stored " << P->second.Status << " | " << P->second.Dept << " | "
          << P->second.Phone;
      Names.push_back(Name);
    }
    EXPECT_GT(Names.size(), 20u) << When;
    return Names;
  }

  // Waits until no window of the preview (Title, or the viewer's own name before the report has
  // run) is on the screen.
  void PreviewCloses(const std::string& Title) {
    std::string Preview;
    Until("the preview to close", [&] {
      Preview.clear();
      xsession::Run({"xdotool", "search", "--onlyvisible", "--name", "^(" + Title + "|Olm Viewer)$"}, &Preview);
      return Preview.empty();
    });
    ASSERT_EQ(Preview, "") << "the preview did not close";
  }

  // A field of the person's board row as stored ("<no row>" when nobody has the name).
  std::string StoredOf(const std::string& Name, const std::string& Field) {
    TVmxDatabase Db(nullptr);
    Db.SetName("BigFieldDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("BigFieldDb");
    T.SetTableName("Abrelo.dat");
    T.Open();
    std::string Value = "<no row>";
    if (T.Locate("EmpName", Variant(Name), TLocateOptions{})) Value = T.FieldByName(Field)->AsString();
    T.Close();
    Db.Close();
    return Value;
  }

  // Moves the office onto a small disk of its own, a few megabytes larger than the office (a tmpfs,
  // which only the superuser mounts), and makes it the test's folder and working folder: the disk
  // is Disk(), the office Disk() + "/office". TearDown ends the program and takes the disk away
  // before the fixture removes its folder.
  void OfficeOnASmallDisk() {
    FFolder = Dir;
    FDisk = Dir + "-disk";
    uintmax_t Size = 0;
    for (const auto& F : fs::directory_iterator(FFolder))
      if (F.is_regular_file()) Size += F.file_size();
    fs::create_directories(FDisk);
    ASSERT_EQ(xsession::Run({"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(Size / 1048576 + 4) + "m",
                             "tmpfs", FDisk}),
              0);
    const std::string Office = FDisk + "/office";
    fs::create_directories(Office);
    for (const auto& F : fs::directory_iterator(FFolder))
      if (F.is_regular_file()) fs::copy_file(F.path(), Office + "/" + F.path().filename().string());
    fs::current_path(Office);
    Dir = Office;
    // The grid's paint for the screen checks goes where a full disk leaves room for it.
    GrabFolder = FFolder;
  }
  const std::string& Disk() const { return FDisk; }
  void TearDown() override {
    if (!FDisk.empty()) {
      Program.reset();
      fs::current_path(FFolder);
      Dir = FFolder;
      xsession::Run({"umount", FDisk});
      fs::remove_all(FDisk);
    }
    ProgramOnXTest::TearDown();
  }

  // Types Note into the memo box of the second row's NOTES cell (F2, Ctrl+Enter puts it in the
  // row), fills the disk and lets the 5-second post meet it: the box says that the note is kept.
  // The name of the row's person.
  std::string KeepANoteOnTheFullDisk(const std::string& Note) {
    const TPoint2 NoteCell = Cell(5, 2);
    TXInput::Click(NoteCell.X, NoteCell.Y);
    const std::string Person = CellText(1, 2);
    TXInput::Key("F2");
    EXPECT_TRUE(Until("the memo box", [&] { return Program->Ask("modal") != "ok "; }));
    TXInput::Type(Note);
    TXInput::Key("ctrl+Return");
    EXPECT_TRUE(Until("the memo box to close", [&] { return Program->Ask("modal") == "ok "; }));
    FillDisk(FDisk + "/filler");
    Program->Do("advance 5500");
    std::string Box;
    EXPECT_TRUE(Until("the box that keeps the note", [&] { return (Box = Program->Ask("box")) != "ok"; }));
    EXPECT_NE(Box.find("it is kept and saved again"), std::string::npos) << Box;
    EXPECT_NE(Box.find("disk is full"), std::string::npos) << Box;
    EXPECT_EQ(Program->Ask("answer 1"), "ok");
    return Person;
  }

  // Removes a person from the board as another program does.
  void RemoveFromTheBoard(const std::string& Name) {
    TVmxDatabase Db(nullptr);
    Db.SetName("BigRemoveDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("BigRemoveDb");
    T.SetTableName("Abrelo.dat");
    T.Open();
    ASSERT_TRUE(T.Locate("EmpName", Variant(Name), TLocateOptions{})) << Name;
    T.Delete();
    T.Close();
    Db.Close();
  }

  // Answers the boxes that say the history is long (Text in each).
  void AnswerBoxes(const std::string& Text) {
    for (const std::string& Box : AnswerEveryBox()) EXPECT_NE(Box.find(Text), std::string::npos) << Box;
  }

  // Tools, History Logs from the board's menu bar; the log says it is long as it opens.
  void OpenHistoryLogs() {
    // Tools opens with its first item, History Logs, marked.
    TXInput::Key("alt+t");
    Settle();
    TXInput::Key("Return");
    ASSERT_TRUE(Until("the box that says the log is long", [&] { return Program->Ask("box") != "ok"; }));
    AnswerBoxes("entries in the log");
    Settle();
    ASSERT_EQ(Program->Ask("active"), "ok frmLogForm");
  }

  // What a control shows.
  std::string Text(const std::string& Path) {
    const std::string A = Program->Ask("text " + Path);
    EXPECT_EQ(A.substr(0, 3), "ok ") << A;
    return A.size() > 3 ? A.substr(3) : std::string();
  }

  struct TBox {
    int X = 0, Y = 0, W = 0, H = 0;
  };
  TBox Bounds(const std::string& Path) {
    TBox B;
    const std::string A = Program->Ask("bounds " + Path);
    EXPECT_EQ(std::sscanf(A.c_str(), "ok %d %d %d %d", &B.X, &B.Y, &B.W, &B.H), 4) << Path << ": " << A;
    return B;
  }

 private:
  std::string FFolder, FDisk;
};

TEST_F(BigBoardOnXTest, EveryRowShowsOnePersonAfterScrollingAReportAndTheRefresh) {
  StartBoard();
  ScreenShowsTheRows("at start");
  ShownRowsAreWhole("at start");

  // Down the board a page at a time from a row in the middle of the screen, then back to the top.
  const TPoint2 Name = Cell(1, 10);
  TXInput::Click(Name.X, Name.Y);
  TXInput::Keys({"Next", "Next", "Next", "Next", "Next", "Next", "Next", "Next"});
  ScreenShowsTheRows("after eight pages down");
  ShownRowsAreWhole("after eight pages down");
  TXInput::Key("ctrl+Home");
  ScreenShowsTheRows("back at the top");
  TXInput::Keys({"Next", "Next", "Next", "Next", "Next"});
  ScreenShowsTheRows("five pages down");

  // Tools, Quick List Report; the preview closed with its Close button.
  // Tools opens with its first item, History Logs, marked; the Quick List Report is the third.
  TXInput::Key("alt+t");
  Settle();
  TXInput::Keys({"Down", "Down", "Return"});
  ASSERT_NE(TXInput::WaitWindow("^Quick List Report$"), 0u);
  UntilAnswer("active", "ok OlmViewer");
  const TPoint2 Close = Point("origin OlmViewer.btnClose");
  TXInput::Click(Close.X + 30, Close.Y + 12);
  PreviewCloses("Quick List Report");
  ScreenShowsTheRows("after the Quick List Report");
  ShownRowsAreWhole("after the Quick List Report");

  // The wheel, both ways, and the board's refresh.
  const TPoint2 Middle = Cell(3, 20);
  TXInput::Wheel(Middle.X, Middle.Y, 7);
  ScreenShowsTheRows("after the wheel down");
  TXInput::Wheel(Middle.X, Middle.Y, -3);
  ScreenShowsTheRows("after the wheel up");
  Program->Do("advance 16000");
  ScreenShowsTheRows("after the refresh");
  const std::vector<std::string> Shown = ShownRowsAreWhole("after the refresh");

  // The status menu opened on a row that is not current acts on the person that row shows.
  const std::map<std::string, TPerson> Before = Stored();
  const std::string Clicked = CellText(1, 6);
  ASSERT_EQ(Clicked, Shown.at(5));
  ASSERT_NE(Before.at(Clicked).Status, "Lunch");
  const TPoint2 Row6 = Cell(1, 6);
  TXInput::Click(Row6.X, Row6.Y, 3);
  Settle();
  ASSERT_EQ(Program->Ask("popup"), "ok PopupMenu1");
  TXInput::Keys({"Down", "Down", "Return"});  // In, Lunch
  Settle();
  AnswerBoxes("more than 15,000 records");
  Program->Do("advance 6000");
  Settle();
  std::map<std::string, TPerson> After = Stored();
  EXPECT_EQ(After.at(Clicked).Status, "Lunch");
  After.at(Clicked).Status = Before.at(Clicked).Status;
  EXPECT_TRUE(After == Before) << "someone other than " << Clicked << " changed";
  EXPECT_EQ(CellText(1, 6), Clicked);
  EXPECT_EQ(CellText(2, 6), "Lunch");
  ScreenShowsTheRows("after the status change");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The history of 100,000 rows: Tools, History Logs, three pages down, Print Report from its menu
// bar; the preview closed while the report still walks the rows: the history grid on the screen
// shows the rows it paints, then and after the wheel.
TEST_F(BigBoardOnXTest, TheHistoryGridShowsItsOwnRowsAfterTheLogReport) {
  StartBoard();
  // Tools opens with its first item, History Logs, marked.
  TXInput::Key("alt+t");
  Settle();
  TXInput::Key("Return");
  // The log says it is long as it opens.
  ASSERT_TRUE(Until("the box that says the log is long", [&] { return Program->Ask("box") != "ok"; }));
  AnswerBoxes("entries in the log");
  Settle();
  ASSERT_EQ(Program->Ask("active"), "ok frmLogForm");
  const std::string History = "frmLogForm.theGrid";
  const TPoint2 LogRow = Point("cell " + History + " 1 5");
  TXInput::Click(LogRow.X, LogRow.Y);
  TXInput::Keys({"Next", "Next", "Next"});
  ScreenShowsTheRows("history three pages down", History);
  const TPoint2 LogForm = Point("origin frmLogForm");
  TXInput::Click(LogForm.X + 216, LogForm.Y - 11);  // Print Report, the menu bar's fourth item
  UntilAnswer("active", "ok OlmViewer");
  ASSERT_EQ(Program->Ask("active"), "ok OlmViewer");
  const TPoint2 CloseReport = Point("origin OlmViewer.btnClose");
  TXInput::Click(CloseReport.X + 30, CloseReport.Y + 12);
  PreviewCloses("Pellmora History Logs");
  ScreenShowsTheRows("history after the report", History);
  const TPoint2 LogMiddle = Point("cell " + History + " 2 20");
  TXInput::Wheel(LogMiddle.X, LogMiddle.Y, 5);
  ScreenShowsTheRows("history after the wheel", History);
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The history log's name box on an office of 1,000 people: its button drops down a list of 15
// rows with a scroll bar under the box, on the screen; the keys, the wheel and typing reach every
// name, and the name picked filters the log to that person.
TEST_F(BigBoardOnXTest, TheLogWindowsNameListIsAScrolledListThatKeysTheWheelAndTypingReach) {
  StartBoard();
  OpenHistoryLogs();
  const std::string Combo = "frmLogForm.cbxEmp", List = "frmLogForm.cbxEmp.DropList";
  const std::map<std::string, TPerson> People = Stored();
  const TBox Box = Bounds(Combo);
  auto DropDown = [&] {
    TXInput::Click(Box.X + Box.W - 8, Box.Y + Box.H / 2);
    Settle();
    ASSERT_EQ(Program->Ask("find " + List), "ok 1");
  };
  DropDown();
  const TBox L = Bounds(List);
  // Fifteen rows just under the box, wholly on the screen.
  EXPECT_NEAR(L.Y, Box.Y + Box.H, 3);
  EXPECT_GE(L.H, 15 * 12);
  EXPECT_LE(L.H, 15 * 20);
  const xsession::TScreenShot Shot = xsession::TScreenShot::Take(Dir + "/droplist.png");
  EXPECT_LE(L.Y + L.H, Shot.Height);
  // The rows in the box's blue, the scroll bar along the right edge in another colour.
  EXPECT_GT(Shot.Count(0x0000FF, L.X, L.Y, L.W - 20, L.H), (L.W - 20) * L.H / 2);
  EXPECT_LT(Shot.Count(0x0000FF, L.X + L.W - 6, L.Y + 20, 4, L.H - 40), 10);
  const int Row = L.H / 15;

  // Three rows down and Enter: the third name, and the log shows that person's rows.
  TXInput::Keys({"Down", "Down", "Down", "Return"});
  Settle();
  EXPECT_EQ(Program->Ask("find " + List).substr(0, 4), "ok 1");
  const std::string Third = Text(Combo);
  EXPECT_EQ(People.count(Third), 1u) << Third;
  EXPECT_EQ(Program->Ask("celltext frmLogForm.theGrid 0 1"), "ok " + Third);

  // Ten notches of the wheel over the open list and a click on its top row pick the 31st name,
  // which Home and 30 rows down reach too.
  DropDown();
  TXInput::Wheel(L.X + 30, L.Y + L.H / 2, 10);
  Settle();
  TXInput::Click(L.X + 30, L.Y + Row / 2 + 1);
  Settle();
  const std::string Wheeled = Text(Combo);
  EXPECT_EQ(People.count(Wheeled), 1u) << Wheeled;
  EXPECT_NE(Wheeled, Third);
  DropDown();
  TXInput::Key("Home");
  for (int I = 0; I < 30; ++I) TXInput::Key("Down");
  TXInput::Key("Return");
  Settle();
  EXPECT_EQ(Text(Combo), Wheeled);
  // End reaches the last name.
  TXInput::Keys({"alt+Down", "End", "Return"});
  Settle();
  const std::string Last = Text(Combo);
  EXPECT_EQ(People.count(Last), 1u) << Last;
  EXPECT_NE(Last, Wheeled);

  // A name typed into the box (an apostrophe and a hyphen in it) opens the list at it; Enter
  // picks it.
  TXInput::Click(Box.X + 20, Box.Y + Box.H / 2);
  TXInput::Type("zoe o'neil-5");
  Settle();
  TXInput::Key("Return");
  Settle();
  EXPECT_EQ(Text(Combo), "Zoe O'Neil-533");
  EXPECT_EQ(Program->Ask("celltext frmLogForm.theGrid 0 1"), "ok Zoe O'Neil-533");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// F4's search box takes every character a name holds: typed in lower case, an apostrophe and a
// hyphen in it, the name is found.
TEST_F(BigBoardOnXTest, TheSearchBoxTakesApostrophesAndHyphens) {
  StartBoard();
  TXInput::Key("F4");
  UntilAnswer("active", "ok frmSearch");
  ASSERT_EQ(Program->Ask("active"), "ok frmSearch");
  TXInput::Type("ann o'neil-508");
  Program->Do("advance 500");
  Settle();
  EXPECT_EQ(Text("frmSearch.xqIncrementalSearch1"), "Ann O'Neil-508");
  TXInput::Key("Return");
  Settle();
  EXPECT_EQ(Program->Ask("active"), "ok frmSummary");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Another program removes the person the board stands on: at the refresh the board stands on the
// next person by name, in the removed person's row, so that the status chosen there goes to that
// person, not to the table's last; a change chosen on a person removed before the refresh says so in one box and
// changes nobody.
TEST_F(BigBoardOnXTest, APersonRemovedElsewhereLeavesTheBoardOnTheNextPerson) {
  StartBoard();
  const TPoint2 Row10 = Cell(1, 10);
  TXInput::Click(Row10.X, Row10.Y);
  Settle();
  const std::string Removed = CellText(1, 10), Next = CellText(1, 11), Then = CellText(1, 12);
  ASSERT_NO_FATAL_FAILURE(RemoveFromTheBoard(Removed));
  Program->Do("advance 16000");
  ScreenShowsTheRows("after the refresh");
  EXPECT_EQ(CellText(1, 10), Next);

  // The status menu on the current row.
  const std::map<std::string, TPerson> Before = Stored();
  ASSERT_NE(Before.at(Next).Status, "Lunch");
  TXInput::Click(Row10.X, Row10.Y, 3);
  Settle();
  ASSERT_EQ(Program->Ask("popup"), "ok PopupMenu1");
  TXInput::Keys({"Down", "Down", "Return"});  // In, Lunch
  Settle();
  for (const std::string& Box : AnswerEveryBox())
    EXPECT_NE(Box.find("more than 15,000 records"), std::string::npos) << Box;
  std::map<std::string, TPerson> After = Stored();
  EXPECT_EQ(After.at(Next).Status, "Lunch");
  After.at(Next).Status = Before.at(Next).Status;
  EXPECT_TRUE(After == Before) << "someone other than " << Next << " changed";

  // Removed before the change is chosen: one box that says so, and nobody changed.
  ASSERT_NO_FATAL_FAILURE(RemoveFromTheBoard(Next));
  const std::map<std::string, TPerson> Left = Stored();
  TXInput::Click(Row10.X, Row10.Y, 3);
  Settle();
  ASSERT_EQ(Program->Ask("popup"), "ok PopupMenu1");
  TXInput::Keys({"Down", "Down", "Down", "Return"});  // In, Lunch, In Meeting
  Settle();
  const std::vector<std::string> Boxes = AnswerEveryBox();
  ASSERT_EQ(Boxes.size(), 1u) << (Boxes.empty() ? "" : Boxes.front());
  EXPECT_NE(Boxes[0].find(Next + " was removed from the board by another program."), std::string::npos) << Boxes[0];
  EXPECT_TRUE(Stored() == Left) << "someone changed";
  Settle();
  EXPECT_EQ(CellText(1, 10), Then);
  ScreenShowsTheRows("after the removed person's change");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A note the full disk refuses is kept (the receptionist is told that it is saved again in 5
// seconds); a digit typed into its row's phone joins it; the wheel over the board, F4 with a name
// typed in the search box and a click on another
// row then leave the program running, the note waiting apart from the rows (its row shows what is
// stored, and the board goes where it is clicked), and the note lands in the table once the disk
// has room. The folder renamed away: the wheel down
// past the rows the board has read leaves it running too, and once the folder is back the wheel
// reads on. The office is on a small disk of its own (a tmpfs, which only the superuser mounts).
TEST_F(BigBoardOnXTest, TheWheelAfterANoteTheFullDiskKeptOrWithTheFolderGoneEndsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "the full disk is a file system of the test's own: mounting it needs root";
  ASSERT_NO_FATAL_FAILURE(OfficeOnASmallDisk());
  const std::string Office = Dir;
  StartBoard();
  const TPoint2 NoteCell = Cell(5, 2);
  const std::string Note = "Back at three, call my mobile";
  const std::string Person = KeepANoteOnTheFullDisk(Note);
  std::string Box;
  // The wheel, then a right click on the note's row: its status menu shows once the program has
  // taken the wheel.
  const TPoint2 Middle = Cell(3, 12);
  TXInput::Wheel(Middle.X, Middle.Y, 3);
  TXInput::Click(NoteCell.X, NoteCell.Y, 3);
  ASSERT_TRUE(Until("a box or the status menu", [&] { return (Box = Program->Ask("box")) != "ok" || Program->Ask("popup") != "ok"; }));
  EXPECT_EQ(Box, "ok");
  EXPECT_EQ(Program->Ask("popup"), "ok PopupMenu1");
  TXInput::Key("Escape");
  ASSERT_TRUE(Until("the status menu to close", [&] { return Program->Ask("popup") == "ok"; }));
  ASSERT_TRUE(Program->Running());
  EXPECT_EQ(CellText(5, 2), StoredOf(Person, "Job_Site"));  // the note waits apart: the row shows what is stored
  EXPECT_EQ(StoredOf(Person, "Job_Site"), "");
  // Which of the first ten rows the screen shows as the board's current one: the row whose
  // indicator has the mark (the pencil of a row in edit), and the row whose name cell has the
  // white cell editor (the highlight the next keys go to); 0 for none, -1 for several.
  auto CurrentRowsOnTheScreen = [&] {
    const xsession::TScreenShot Shot = xsession::TScreenShot::Take();
    int Marked = 0, Edited = 0;
    for (int R = 1; R <= 10; ++R) {
      const TPoint2 Mark = Cell(0, R), Name = Cell(1, R);
      if (Shot.Count(0x000000, Mark.X - 4, Mark.Y - 5, 9, 11) >= 5) Marked = Marked == 0 ? R : -1;
      if (Shot.Count(0xFFFFFF, Name.X - 60, Name.Y - 5, 120, 10) >= 200) Edited = Edited == 0 ? R : -1;
    }
    return std::make_pair(Marked, Edited);
  };
  // A digit typed into the row's PHONE cell while the note waits joins it (no box; its post is
  // refused with the note, told already); then F4, another person's name and Enter: the search box
  // takes them, and the board stays on the note's row.
  const std::string Phone = CellText(7, 2);
  const TPoint2 PhoneCell = Cell(7, 2);
  TXInput::Click(PhoneCell.X, PhoneCell.Y);
  TXInput::Keys({"End", "9"});
  Settle();
  Program->Do("advance 5500");
  Settle();
  EXPECT_EQ(Program->Ask("box"), "ok");
  TXInput::Key("F4");
  EXPECT_EQ(UntilAnswer("active", "ok frmSearch"), "ok frmSearch");
  TXInput::Type("Bea");
  TXInput::Key("Return");
  EXPECT_EQ(UntilAnswer("modal", "ok "), "ok ");
  Settle();
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(Program->Ask("active"), "ok frmSummary");
  EXPECT_EQ(CellText(1, 2), Person);
  EXPECT_EQ(CellText(5, 2), StoredOf(Person, "Job_Site"));  // the note waits apart: the row shows what is stored
  EXPECT_EQ(CellText(7, 2), Phone);
  EXPECT_EQ(CurrentRowsOnTheScreen().first, 2);
  // A click on another row: no box, and the screen shows the board still on the note's row, its
  // mark and its highlight both, so that keys typed next are not taken for the clicked person's.
  const TPoint2 Sixth = Cell(1, 6);
  TXInput::Click(Sixth.X, Sixth.Y);
  Settle();
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(CurrentRowsOnTheScreen(), std::make_pair(6, 6));  // the waiting note pins no row
  EXPECT_EQ(CellText(5, 2), StoredOf(Person, "Job_Site"));  // the note waits apart: the row shows what is stored
  // Room again: the delayed post writes the note.
  fs::remove(Disk() + "/filler");
  Program->Do("advance 5500");
  EXPECT_TRUE(Until("the note in the table", [&] { return StoredOf(Person, "Job_Site") == Note; })) << StoredOf(Person, "Job_Site");
  EXPECT_EQ(StoredOf(Person, "Cell_Phone"), Phone + "9");
  EXPECT_EQ(Program->Ask("box"), "ok");

  // The folder renamed away; the refresh says so once.
  fs::rename(Office, Office + "-away");
  Program->Do("advance 16000");
  ASSERT_TRUE(Until("the box that says the folder cannot be reached", [&] { return (Box = Program->Ask("box")) != "ok"; }));
  EXPECT_NE(Box.find("cannot be reached"), std::string::npos) << Box;
  ASSERT_EQ(Program->Ask("answer 1"), "ok");
  // The last row the board shows, and the wheel far past it; then a right click on a row shown
  // (its menu shows once the program has taken the wheel).
  int Last = 1;
  while (Program->Ask("cell frmSummary.theGrid 1 " + std::to_string(Last + 1)).substr(0, 3) == "ok ") ++Last;
  const std::string LastShown = CellText(1, Last);
  TXInput::Wheel(Middle.X, Middle.Y, Last + 10);
  const TPoint2 Fifth = Cell(1, 5);
  TXInput::Click(Fifth.X, Fifth.Y, 3);
  ASSERT_TRUE(Until("a box or the status menu", [&] { return (Box = Program->Ask("box")) != "ok" || Program->Ask("popup") != "ok"; }));
  EXPECT_EQ(Box, "ok");
  TXInput::Key("Escape");
  ASSERT_TRUE(Until("the status menu to close", [&] { return Program->Ask("popup") == "ok"; }));
  ASSERT_TRUE(Program->Running());
  EXPECT_EQ(CellText(1, Last), LastShown);
  // The folder back: the wheel reads on past the rows read before.
  fs::rename(Office + "-away", Office);
  Program->Do("advance 16000");
  EXPECT_EQ(Program->Ask("box"), "ok");
  TXInput::Wheel(Middle.X, Middle.Y, Last + 10);
  EXPECT_TRUE(Until("the wheel to read on", [&] { return CellText(1, Last) != LastShown; }));
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A note the full disk keeps for one person: the box that tells it names the row that shows the
// change as waiting. The board reads on meanwhile: a double click on another person's NOTES cell
// opens that person's note in a box named for them (Escape leaves it as it was), and a click on
// another person's RETURN TIME cell opens no time editor on the kept row (only the other person's
// own, left with Escape); the kept person's own note opens in a box that names the person. The note
// lands in the table once the disk has room, and the other person's note is untouched.
TEST_F(BigBoardOnXTest, ANoteKeptForOnePersonOpensNoBoxOrEditorForAnother) {
  if (geteuid() != 0) GTEST_SKIP() << "the full disk is a file system of the test's own: mounting it needs root";
  ASSERT_NO_FATAL_FAILURE(OfficeOnASmallDisk());
  StartBoard();
  const TPoint2 NoteCell = Cell(5, 2);
  TXInput::Click(NoteCell.X, NoteCell.Y);
  const std::string Person = CellText(1, 2), Other = CellText(1, 5), OthersNote = CellText(5, 5);
  const std::string OthersTime = StoredOf(Other, "Back_At");
  TXInput::Key("F2");
  ASSERT_TRUE(Until("the memo box", [&] { return Program->Ask("modal") != "ok "; }));
  TXInput::Type("At the bank");
  TXInput::Key("ctrl+Return");
  ASSERT_TRUE(Until("the memo box to close", [&] { return Program->Ask("modal") == "ok "; }));
  FillDisk(Disk() + "/filler");
  Program->Do("advance 5500");
  std::string Box;
  ASSERT_TRUE(Until("a box", [&] { return (Box = Program->Ask("box")) != "ok"; }));
  EXPECT_NE(Box.find("the row of " + Person + " shows the change as waiting"), std::string::npos) << Box;
  EXPECT_EQ(Program->Ask("answer 1"), "ok");
  Settle();
  const TPoint2 OtherNote = Cell(5, 5);
  TXInput::Click(OtherNote.X, OtherNote.Y, 1, 2);
  EXPECT_NE(TXInput::WaitWindow("Comments - " + Other), 0u);
  TXInput::Key("Escape");
  ASSERT_TRUE(Until("the other person's memo box to close", [&] { return Program->Ask("modal") == "ok "; }));
  EXPECT_EQ(Program->Ask("box"), "ok");
  const TPoint2 OtherTime = Cell(3, 5);
  TXInput::Click(OtherTime.X, OtherTime.Y);
  Settle();
  // The time editor, if it opened, is the other person's own: Escape leaves their time as it was.
  if (Program->Ask("focus") == "ok luBackAt TxqDBLookupCombo") {
    TXInput::Key("Escape");
    Settle();
  }
  TXInput::Click(NoteCell.X, NoteCell.Y, 1, 2);
  EXPECT_NE(TXInput::WaitWindow("Comments - " + Person), 0u);
  TXInput::Key("Escape");
  ASSERT_TRUE(Until("the memo box to close", [&] { return Program->Ask("modal") == "ok "; }));
  fs::remove(Disk() + "/filler");
  Program->Do("advance 5500");
  EXPECT_TRUE(Until("the note in the table", [&] { return StoredOf(Person, "Job_Site") == "At the bank"; })) << StoredOf(Person, "Job_Site");
  EXPECT_EQ(StoredOf(Other, "Job_Site"), OthersNote);
  EXPECT_EQ(StoredOf(Other, "Back_At"), OthersTime);
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A status picked from the status menu on the row of a note the full disk keeps is refused in one
// box that names the full disk; the board goes on showing the status stored. Once the disk has
// room the note is saved, and the refused status is not made then by itself: neither the board nor
// the history gets it.
TEST_F(BigBoardOnXTest, AStatusPickedOnTheRowOfANoteTheFullDiskKeptIsRefusedAndNotMadeLater) {
  if (geteuid() != 0) GTEST_SKIP() << "the full disk is a file system of the test's own: mounting it needs root";
  ASSERT_NO_FATAL_FAILURE(OfficeOnASmallDisk());
  StartBoard();
  auto HistoryRows = [&] {
    TVmxDatabase Db(nullptr);
    Db.SetName("BigHistoryDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("BigHistoryDb");
    T.SetTableName("EventLog.dat");
    T.Open();
    const Integer Rows = T.RecordCount();
    T.Close();
    Db.Close();
    return Rows;
  };
  const Integer Rows = HistoryRows();
  const std::string Note = "Back at three, call my mobile";
  const std::string Person = KeepANoteOnTheFullDisk(Note);
  const std::string Status = StoredOf(Person, "Situation");
  ASSERT_EQ(Status, "In");
  ASSERT_EQ(CellText(2, 2), Status);

  // The status menu on the note's row: Lunch.
  const TPoint2 NameCell = Cell(1, 2);
  TXInput::Click(NameCell.X, NameCell.Y, 3);
  ASSERT_TRUE(Until("the status menu", [&] { return Program->Ask("popup") == "ok PopupMenu1"; }));
  TXInput::Keys({"Down", "Down", "Return"});  // In, Lunch
  std::string Box;
  ASSERT_TRUE(Until("a box that says the status was not changed", [&] { return (Box = Program->Ask("box")) != "ok"; }));
  EXPECT_NE(Box.find("could not be written. Nothing was changed."), std::string::npos) << Box;
  EXPECT_NE(Box.find("disk is full"), std::string::npos) << Box;
  ASSERT_EQ(Program->Ask("answer 1"), "ok");
  Settle();
  ASSERT_TRUE(Program->Running());
  EXPECT_EQ(CellText(1, 2), Person);
  EXPECT_EQ(CellText(2, 2), Status);
  EXPECT_EQ(CellText(5, 2), StoredOf(Person, "Job_Site"));  // the note waits apart: the row shows what is stored
  ScreenShowsTheRows("after the refused status");

  // Room again: the note is saved; the refused status is made neither then nor at the refresh.
  fs::remove(Disk() + "/filler");
  Program->Do("advance 5500");
  EXPECT_TRUE(Until("the note in the table", [&] { return StoredOf(Person, "Job_Site") == Note; })) << StoredOf(Person, "Job_Site");
  Program->Do("advance 16000");
  Settle();
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(StoredOf(Person, "Situation"), Status);
  EXPECT_EQ(HistoryRows(), Rows);
  EXPECT_EQ(CellText(2, 2), Status);
  ScreenShowsTheRows("after the note was saved");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

}  // namespace
}  // namespace apptest
