// The individual program under a person's hands: every input goes through the X server.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/apps/xinput/BoardOnX.h"

namespace apptest {
namespace {

using xsession::TXInput;

class KestrinOnXTest : public ProgramOnXTest {
 protected:
  // Starts the individual program for Ann, or for Login (virtual clock: its timers run only when the
  // test says). One copy runs at a time: a program already started ends first.
  void StartKestrin(const std::string& Login = "APEEL") {
    Program.reset();
    Program = std::make_unique<TProgramProcess>("../../Kestrin32", std::vector<std::string>{Login, "--virtual-clock"},
                                                "/tmp/iob-xk" + std::to_string(getpid()) + ".sock", Env());
    ASSERT_TRUE(Program->Connect("frmMainMenu"));
    ASSERT_NE(TXInput::WaitWindow("Pellmora"), 0u);
    Settle();
  }
  // Ann's row held by another program while it lives, as the receptionist's board holds it for a
  // few seconds after a note or a time typed there.
  struct THeld {
    TVmxDatabase Db{nullptr};
    TVmxTable T{nullptr};
    explicit THeld(const std::string& Folder) {
      Db.SetName("HoldDb");
      Db.SetLocation(Folder);
      T.SetDatabaseName("HoldDb");
      T.SetTableName("Abrelo.dat");
      T.Open();
      EXPECT_TRUE(T.Locate("Logon", Variant("APEEL"), TLocateOptions{}));
      T.Edit();
    }
    ~THeld() {
      T.Cancel();
      T.Close();
      Db.Close();
    }
  };
  // Types Hour + " pm" over the whole of the return-time box's text (which has the focus), one key a
  // second so that the program's timers run between the keys, and lets the time's write come: the
  // time and Date are stored, no box asks, and the picker and the return date beside it show Date
  // throughout.
  void TypeTimeSlowlyBeside(const std::string& Hour, const std::string& Date) {
    xsession::TXInput::Keys({"End", "shift+Home"});
    TypeSlowly({Hour.c_str(), " ", "p", "m"});
    for (const char* Shown : {"xqDBDateTimePicker1", "pnlReturnDate"})
      EXPECT_EQ(Program->Ask(std::string("text frmMainMenu.") + Shown), "ok " + Date) << Shown;
    ASSERT_EQ(Program->Ask("advance 2100"), "ok");
    Settle();
    EXPECT_EQ(BoardField("APEEL", "Back_At"), Hour + " pm");
    EXPECT_EQ(BoardField("APEEL", "Return_Date"), Date);
    for (const char* Shown : {"xqDBDateTimePicker1", "pnlReturnDate"})
      EXPECT_EQ(Program->Ask(std::string("text frmMainMenu.") + Shown), "ok " + Date) << Shown;
    EXPECT_EQ(Program->Ask("box"), "ok");
  }
  // Answers every box the program shows (its first button) until none is up, adding each box's
  // text to Boxes.
  void AnswerBoxes(std::vector<std::string>& Boxes) {
    for (const std::string& Box : AnswerEveryBox()) Boxes.push_back(Box);
  }
  // Clicks the main form's control Name at (Dx, Dy) within it and lets the program settle.
  void ClickControl(const std::string& Name, int Dx = 8, int Dy = 8) {
    const TPoint2 At = Point("origin frmMainMenu." + Name);
    TXInput::Click(At.X + Dx, At.Y + Dy);
    Settle();
  }
  static std::string WindowName(unsigned long Window) {
    std::string N;
    xsession::Run({"xdotool", "getwindowname", std::to_string(Window)}, &N);
    while (!N.empty() && N.back() == '\n') N.pop_back();
    return N;
  }
  // Whether the radio button Name is drawn as Reference (a button never ticked) is: its circle,
  // the left 14 pixels, read from the screen.
  bool DrawnAs(const std::string& Name, const std::string& Reference) {
    const TPoint2 A = Point("origin frmMainMenu." + Name), B = Point("origin frmMainMenu." + Reference);
    const xsession::TScreenShot Shot = xsession::TScreenShot::Take();
    for (int Y = 0; Y < 16; ++Y)
      for (int X = 0; X < 14; ++X)
        if (Shot.At(A.X + X, A.Y + Y) != Shot.At(B.X + X, B.Y + Y)) return false;
    return true;
  }
};

// After an out status the return-time box has the focus and shows "?": the time typed next
// replaces the "?" (the board row gets "3:15", not "3:15?"), also for a second out status.
TEST_F(KestrinOnXTest, ATimeTypedAfterAnOutStatusReplacesTheQuestionMark) {
  StartKestrin();
  for (const char* Status : {"rbLUNCH", "rbMEETING"}) {
    SCOPED_TRACE(Status);
    const TPoint2 At = Point(std::string("origin frmMainMenu.") + Status);
    TXInput::Click(At.X + 20, At.Y + 9);
    Settle();
    ASSERT_EQ(Program->Ask("focus"), "ok pnlShowTheTime TDBMemo");
    ASSERT_EQ(BoardField("APEEL", "Back_At"), "?");
    TXInput::Type("3:15");
    Settle();
    // The typed time is written two seconds after the last key.
    ASSERT_EQ(Program->Ask("advance 2100"), "ok");
    Settle();
    EXPECT_EQ(BoardField("APEEL", "Back_At"), "3:15");
  }
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A click into the return-time box holding the "?" an out status wrote, right of the "?" where the
// caret would land after it, selects it: "4:30 pm" typed then is stored as typed, not "?4:30 pm".
TEST_F(KestrinOnXTest, AClickIntoTheReturnTimeBoxSelectsItsQuestionMark) {
  StartKestrin();
  ClickControl("rbLUNCH", 20, 9);
  ASSERT_EQ(BoardField("APEEL", "Back_At"), "?");
  ASSERT_EQ(Program->Ask("focus"), "ok pnlShowTheTime TDBMemo");
  ClickControl("pnlShowTheTime", 150, 12);
  TXInput::Type("4:30 pm");
  Settle();
  ASSERT_EQ(Program->Ask("advance 2100"), "ok");
  Settle();
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "4:30 pm");
  EXPECT_EQ(Program->Ask("text frmMainMenu.pnlShowTheTime"), "ok 4:30 pm");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A time typed, Return, and the program left at once with Alt+X (Exit), well within the two seconds
// after which a typed time is written: the board row has the time all the same.
TEST_F(KestrinOnXTest, ATimeTypedJustBeforeExitIsStored) {
  StartKestrin();
  ClickControl("rbLUNCH", 20, 9);
  ASSERT_EQ(Program->Ask("focus"), "ok pnlShowTheTime TDBMemo");
  TXInput::Type("3:45 pm");
  TXInput::Key("Return");
  Settle();
  TXInput::Key("alt+x");
  EXPECT_TRUE(testsupport::EndsWithin(Program->Pid(), 10000)) << "still running after Exit";
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "3:45 pm");
  EXPECT_EQ(BoardField("APEEL", "Situation"), "Lunch");
}

// A return date typed into the picker with the keys (Right to the day, "23"), then a time typed
// into the return-time box: both are in the board row, the date as soon as the picker was left.
TEST_F(KestrinOnXTest, ADateTypedIntoThePickerStaysWhenATimeIsTypedNext) {
  StartKestrin();
  ClickControl("rbLUNCH", 20, 9);
  const TPoint2 Picker = Point("origin frmMainMenu.xqDBDateTimePicker1");
  TXInput::Click(Picker.X + 6, Picker.Y + 10);
  Settle();
  ASSERT_EQ(Program->Ask("focus"), "ok xqDBDateTimePicker1 TxqDBDateTimePicker");
  TXInput::Key("Home");
  TXInput::Key("Right");
  TXInput::Type("23");
  Settle();
  const TPoint2 Box = Point("origin frmMainMenu.pnlShowTheTime");
  TXInput::Click(Box.X + 10, Box.Y + 10);
  Settle();
  auto Day = [](const std::string& Date) { return Date.substr(Date.find('/') + 1, 2); };
  EXPECT_EQ(Day(BoardField("APEEL", "Return_Date")), "23");
  TXInput::Keys({"End", "shift+Home"});
  TXInput::Type("4 pm");
  Settle();
  ASSERT_EQ(Program->Ask("advance 2100"), "ok");
  Settle();
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "4 pm");
  EXPECT_EQ(Day(BoardField("APEEL", "Return_Date")), "23");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A return date set (a day typed into the picker), then a time typed slowly into the return-time
// box, its first key putting the row into edit, which reads it again (and, after the idle
// disconnect, reconnects first): the time and the date are both stored, and the picker shows the
// date set all along. Left with a click or with Tab.
TEST_F(KestrinOnXTest, ADateSetThenATimeTypedStoresBoth) {
  StartKestrin();
  ClickControl("rbLUNCH", 20, 9);
  const TPoint2 Picker = Point("origin frmMainMenu.xqDBDateTimePicker1");
  // When the idle disconnect closes the tables: never, while the picker has the focus with the day
  // typed, or once the picker was left, before the time's first key.
  enum class TIdle { Never, BeforeTheDay, InThePicker, BeforeTheTime };
  struct TCase {
    const char* What;
    TIdle Idle;
    bool Tab;  // the picker left with Tab, the box clicked after
    const char *Day, *Hour;
  };
  for (const TCase& C : {TCase{"connected", TIdle::Never, false, "23", "4"},
                         TCase{"connected, Tab", TIdle::Never, true, "24", "5"},
                         TCase{"idle before the day", TIdle::BeforeTheDay, false, "22", "3"},
                         TCase{"idle before the day, Tab", TIdle::BeforeTheDay, true, "21", "2"},
                         TCase{"idle in the picker", TIdle::InThePicker, false, "25", "6"},
                         TCase{"idle in the picker, Tab", TIdle::InThePicker, true, "26", "7"},
                         TCase{"idle before the time", TIdle::BeforeTheTime, false, "27", "8"},
                         TCase{"idle before the time, Tab", TIdle::BeforeTheTime, true, "28", "9"}}) {
    SCOPED_TRACE(C.What);
    const std::string Before = BoardField("APEEL", "Return_Date");
    const std::string Date = Before.substr(0, Before.find('/') + 1) + C.Day + Before.substr(Before.rfind('/'));
    TXInput::Click(Picker.X + 6, Picker.Y + 10);
    Settle();
    ASSERT_EQ(Program->Ask("focus"), "ok xqDBDateTimePicker1 TxqDBDateTimePicker");
    if (C.Idle == TIdle::BeforeTheDay) {
      ASSERT_EQ(Program->Ask("advance 45100"), "ok");
      Settle();
    }
    TXInput::Keys({"Home", "Right"});
    TXInput::Type(C.Day);
    Settle();
    ASSERT_EQ(Program->Ask("text frmMainMenu.xqDBDateTimePicker1"), "ok " + Date);
    if (C.Idle == TIdle::InThePicker) {
      ASSERT_EQ(Program->Ask("advance 45100"), "ok");
    }
    if (C.Tab) TXInput::Key("Tab");
    Settle();
    if (C.Idle == TIdle::BeforeTheTime) {
      ASSERT_EQ(Program->Ask("advance 45100"), "ok");
    }
    ClickControl("pnlShowTheTime", 10, 10);
    EXPECT_EQ(Program->Ask("box"), "ok");
    TypeTimeSlowlyBeside(C.Hour, Date);
  }
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Another program changes Ann's return date while her screen shows the one she set; she then types
// a return time, whose first key reads the row again (after the idle disconnect, reconnecting
// first): the picker and the return date beside it both show the date stored, never one each, and
// the time typed is stored beside it.
TEST_F(KestrinOnXTest, ADateChangedElsewhereShowsAloneOnceATimeIsTyped) {
  StartKestrin();
  ClickControl("rbLUNCH", 20, 9);
  const std::string Before = BoardField("APEEL", "Return_Date");
  const std::string Year = Before.substr(Before.rfind('/'));
  for (const bool Idle : {false, true}) {
    SCOPED_TRACE(Idle ? "after the idle disconnect" : "connected");
    const std::string Theirs = std::string(Idle ? "1/6" : "1/5") + Year;
    if (Idle) {
      ASSERT_EQ(Program->Ask("advance 45100"), "ok");
      Settle();
    }
    WriteRow("APEEL", [&](TVmxTable& T) { T.FieldByName("Return_Date")->SetAsString(Theirs); });
    ClickControl("pnlShowTheTime", 10, 10);
    TypeTimeSlowlyBeside(Idle ? "5" : "4", Theirs);
  }
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A time typed, and within the two seconds after which it is written a day typed into the return
// date: the time's write comes while the picker has the focus, and the day typed stays in it; left
// with Tab, both are stored.
TEST_F(KestrinOnXTest, ADayTypedWhileATypedTimeWaitsIsKept) {
  StartKestrin();
  ClickControl("rbLUNCH", 20, 9);
  ASSERT_EQ(Program->Ask("focus"), "ok pnlShowTheTime TDBMemo");
  TXInput::Type("4 pm");
  Settle();
  const std::string Before = BoardField("APEEL", "Return_Date");
  const std::string Date = Before.substr(0, Before.find('/') + 1) + "23" + Before.substr(Before.rfind('/'));
  ClickControl("xqDBDateTimePicker1", 6, 10);
  ASSERT_EQ(Program->Ask("focus"), "ok xqDBDateTimePicker1 TxqDBDateTimePicker");
  TXInput::Keys({"Home", "Right"});
  TXInput::Type("23");
  Settle();
  ASSERT_EQ(Program->Ask("advance 2100"), "ok");
  Settle();
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "4 pm");
  EXPECT_EQ(Program->Ask("text frmMainMenu.xqDBDateTimePicker1"), "ok " + Date);
  TXInput::Key("Tab");
  Settle();
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(BoardField("APEEL", "Return_Date"), Date);
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "4 pm");
  EXPECT_EQ(Program->Ask("text frmMainMenu.xqDBDateTimePicker1"), "ok " + Date);
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Backspace in the return-date picker takes back the digit typed last, also the last digit of the
// day already completed: the date stored is the one the keys spell.
TEST_F(KestrinOnXTest, BackspaceInTheReturnDateTakesBackTheDigitTypedLast) {
  StartKestrin();
  ClickControl("rbLUNCH", 20, 9);
  const TPoint2 Picker = Point("origin frmMainMenu.xqDBDateTimePicker1");
  const TPoint2 Box = Point("origin frmMainMenu.pnlShowTheTime");
  struct TCase {
    const char* Before;
    const char* After;
    const char* Stored;
  };
  for (const TCase& C : {TCase{"12/1", "5/2026", "12/5/2026"}, TCase{"12/16", "5/2026", "12/15/2026"}}) {
    SCOPED_TRACE(C.Before);
    TXInput::Click(Picker.X + 6, Picker.Y + 10);
    Settle();
    ASSERT_EQ(Program->Ask("focus"), "ok xqDBDateTimePicker1 TxqDBDateTimePicker");
    TXInput::Type(C.Before);
    TXInput::Key("BackSpace");
    TXInput::Type(C.After);
    Settle();
    TXInput::Click(Box.X + 10, Box.Y + 10);
    Settle();
    EXPECT_TRUE(Until(std::string("the date ") + C.Stored + " in the table",
                      [&] { return BoardField("APEEL", "Return_Date") == C.Stored; }))
        << BoardField("APEEL", "Return_Date");
  }
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A time typed into the return date by mistake ("4" the month, ":" on to the day, "0" waiting, the
// second "0" refused as no day, and the letters taking the day's digits back) leaves the picker
// showing April: Tab stores that date, not the date the picker held before the keys.
TEST_F(KestrinOnXTest, ADateShownAfterARefusedDayIsTheDateStored) {
  StartKestrin();
  ClickControl("rbLUNCH", 20, 9);
  ASSERT_TRUE(Until("Lunch in the table", [&] { return BoardField("APEEL", "Situation") == "Lunch"; }));
  ClickControl("xqDBDateTimePicker1", 6, 10);
  ASSERT_EQ(Program->Ask("focus"), "ok xqDBDateTimePicker1 TxqDBDateTimePicker");
  TXInput::Keys({"ctrl+a", "4", "colon", "0", "0", "space", "p", "m"});
  Settle();
  const std::string Shown = Program->Ask("text frmMainMenu.xqDBDateTimePicker1");
  ASSERT_EQ(Shown.rfind("ok 4/", 0), 0u) << Shown;
  TXInput::Key("Tab");
  Settle();
  EXPECT_TRUE(Until("the date shown in the table", [&] { return "ok " + BoardField("APEEL", "Return_Date") == Shown; }))
      << BoardField("APEEL", "Return_Date") << " shown: " << Shown;
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Ctrl+A and End in the return date, and a year typed: End moves to the year and every digit goes
// into it, so 2028 is stored (never 2/2/2008 from digits spread over the month and the day); a later
// End and "2029" the same.
TEST_F(KestrinOnXTest, AYearTypedAfterEndInTheReturnDateIsStoredAsTyped) {
  StartKestrin();
  ClickControl("rbLUNCH", 20, 9);
  const TPoint2 Picker = Point("origin frmMainMenu.xqDBDateTimePicker1");
  for (const char* Year : {"2028", "2029"}) {
    SCOPED_TRACE(Year);
    TXInput::Click(Picker.X + 6, Picker.Y + 10);
    Settle();
    ASSERT_EQ(Program->Ask("focus"), "ok xqDBDateTimePicker1 TxqDBDateTimePicker");
    const std::string Before = BoardField("APEEL", "Return_Date");
    TXInput::Keys({"ctrl+a", "End"});
    TXInput::Type(Year);
    TXInput::Key("Tab");
    Settle();
    const std::string Expected = Before.substr(0, Before.rfind('/') + 1) + Year;
    EXPECT_TRUE(Until("the date " + Expected + " in the table", [&] { return BoardField("APEEL", "Return_Date") == Expected; }))
        << BoardField("APEEL", "Return_Date");
  }
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A return date typed at full speed into the empty return-date picker (a key every 30 ms) and Tab:
// every key is the date's, and "12/24/2026" is stored whole.
TEST_F(KestrinOnXTest, AReturnDateTypedFastIntoTheEmptyPickerIsStoredWhole) {
  WriteRow("APEEL", [](TVmxTable& T) {
    T.FieldByName("Situation")->SetAsString("Lunch");
    T.FieldByName("Return_Date")->Clear();
  });
  StartKestrin();
  ClickControl("xqDBDateTimePicker1", 6, 10);
  ASSERT_EQ(Program->Ask("focus"), "ok xqDBDateTimePicker1 TxqDBDateTimePicker");
  ASSERT_EQ(Program->Ask("text frmMainMenu.xqDBDateTimePicker1"), "ok ");
  TXInput::Type("12/24/2026");
  TXInput::Key("Tab");
  Settle();
  EXPECT_TRUE(Until("the date typed in the table", [&] { return BoardField("APEEL", "Return_Date") == "12/24/2026"; }))
      << BoardField("APEEL", "Return_Date");
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The receptionist changes the return time while this program shows the old one: the first key's
// edit reads the row again, and the box keeps what the person sees and types over (nothing of the
// board's time is left in it). The time typed over is no longer the one stored: the person is
// asked, sees both, and the answer decides. (Where the board changed the status too, the time is
// not written and the person is told: the individual program's own tests show that.)
TEST_F(KestrinOnXTest, ATimeTypedOverOneTheBoardChangedIsTypedAsSeenAndAsked) {
  StartKestrin();
  ClickControl("rbLUNCH", 20, 9);
  ASSERT_TRUE(Until("the focus in the return-time box", [&] { return Program->Ask("focus") == "ok pnlShowTheTime TDBMemo"; }));
  TXInput::Type("8:00 am");
  ASSERT_TRUE(Until("8:00 am in the table", [&] {
    EXPECT_EQ(Program->Ask("advance 2100"), "ok");
    return BoardField("APEEL", "Back_At") == "8:00 am";
  }));
  WriteRow("APEEL", [](TVmxTable& T) { T.FieldByName("Back_At")->SetAsString("1:15 pm"); });
  const TPoint2 Box = Point("origin frmMainMenu.pnlShowTheTime");
  TXInput::Click(Box.X + 10, Box.Y + 10);
  TXInput::Keys({"ctrl+Home", "shift+ctrl+End"});
  TXInput::Type("3:20 am");
  TXInput::Key("Return");
  Settle();
  EXPECT_EQ(Program->Ask("text frmMainMenu.pnlShowTheTime"), "ok 3:20 am");
  ASSERT_EQ(Program->Ask("advance 2100"), "ok");
  const std::string Asked = NextBox();
  EXPECT_NE(Asked.find("changed on the board to \"1:15 pm\""), std::string::npos) << Asked;
  EXPECT_NE(Asked.find("\"3:20 am\""), std::string::npos) << Asked;
  EXPECT_EQ(Program->Ask("answer 6"), "ok");  // Yes: the time typed
  EXPECT_TRUE(Until("3:20 am in the table", [&] { return BoardField("APEEL", "Back_At") == "3:20 am"; }))
      << BoardField("APEEL", "Back_At");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Ann's program shows her back at 8:00 am; on the receptionist's board, on the same folder, her
// return time is typed over with 1:30 pm. The preset 2:00 pm she clicks then would replace a time
// she has not seen: she is asked, sees both, and No keeps the board's time, which her screen then
// shows. Her next click of 2:00 pm is over the time she sees, and is stored without a question.
TEST_F(KestrinOnXTest, APresetClickedOverATimeTheBoardTypedMeanwhileAsksAndTheAnswerDecides) {
  StartBoard();
  std::unique_ptr<TProgramProcess> Kestrin = std::make_unique<TProgramProcess>(
      "../../Kestrin32", std::vector<std::string>{"APEEL", "--virtual-clock"},
      "/tmp/iob-xk" + std::to_string(getpid()) + ".sock", Env());
  ASSERT_TRUE(Kestrin->Connect("frmMainMenu"));
  Acting(Kestrin, [&] {
    ClickControl("rbLUNCH", 20, 9);
    ClickControl("RadioButton13");  // 8:00
  });
  ASSERT_TRUE(Until("8:00 am in the table", [&] { return BoardField("APEEL", "Back_At") == "8:00 am"; }))
      << BoardField("APEEL", "Back_At");

  // The board: its refresh shows Ann out; her return time typed over and posted.
  Program->Do("advance 16000");
  Settle();
  const TPoint2 AnnTime = Cell(3, 1);
  TXInput::Click(AnnTime.X, AnnTime.Y);
  Settle();
  ASSERT_EQ(Program->Ask("focus"), "ok luBackAt TxqDBLookupCombo");
  TXInput::Keys({"End", "shift+Home"});
  TXInput::Type("1:30 pm");
  TXInput::Key("Return");
  Settle();
  Program->Do("advance 5500");
  ASSERT_TRUE(Until("1:30 pm in the table", [&] { return BoardField("APEEL", "Back_At") == "1:30 pm"; }))
      << BoardField("APEEL", "Back_At");

  Acting(Kestrin, [&] {
    EXPECT_EQ(Program->Ask("text frmMainMenu.pnlShowTheTime"), "ok 8:00 am");
    ClickControl("RadioButton25");  // 2:00
    const std::string Asked = NextBox();
    EXPECT_NE(Asked.find("changed on the board to \"1:30 pm\" after this screen showed \"8:00 am\""),
              std::string::npos)
        << Asked;
    EXPECT_NE(Asked.find("\"2:00 pm\""), std::string::npos) << Asked;
    EXPECT_EQ(Program->Ask("answer 7"), "ok");  // No: the board's time
    Settle();
    EXPECT_EQ(BoardField("APEEL", "Back_At"), "1:30 pm");
    EXPECT_EQ(Program->Ask("text frmMainMenu.pnlShowTheTime"), "ok 1:30 pm");
    ClickControl("RadioButton25");
    EXPECT_EQ(Program->Ask("box"), "ok");
    EXPECT_TRUE(Until("2:00 pm in the table", [&] { return BoardField("APEEL", "Back_At") == "2:00 pm"; }))
        << BoardField("APEEL", "Back_At");
    EXPECT_EQ(Program->Ask("exceptions"), "ok ");
  });
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A day typed into the return date while the row holds a date another program stored meanwhile:
// the picker keeps the month Ann sees under her keys, and leaving it with Tab asks which date
// stays; Yes stores hers, and the keys go on to the control Tab reached.
TEST_F(KestrinOnXTest, ADayTypedOverADateChangedMeanwhileKeepsTheMonthSeenAndAsks) {
  StartKestrin();
  ClickControl("rbLUNCH", 20, 9);
  const std::string Shown = BoardField("APEEL", "Return_Date");
  ASSERT_FALSE(Shown.empty());
  WriteRow("APEEL", [](TVmxTable& T) { T.FieldByName("Return_Date")->SetAsString("1/5/2030"); });
  const TPoint2 Picker = Point("origin frmMainMenu.xqDBDateTimePicker1");
  TXInput::Click(Picker.X + 6, Picker.Y + 10);
  Settle();
  ASSERT_EQ(Program->Ask("focus"), "ok xqDBDateTimePicker1 TxqDBDateTimePicker");
  TXInput::Keys({"Home", "Right"});
  TXInput::Type("23");
  Settle();
  const std::string Mine = Shown.substr(0, Shown.find('/') + 1) + "23" + Shown.substr(Shown.rfind('/'));
  EXPECT_EQ(Program->Ask("text frmMainMenu.xqDBDateTimePicker1"), "ok " + Mine);
  TXInput::Key("Tab");
  const std::string Asked = NextBox();
  EXPECT_NE(Asked.find("changed on the board to \"1/5/2030\" after this screen showed \"" + Shown + "\""),
            std::string::npos)
      << Asked;
  EXPECT_EQ(Program->Ask("answer 6"), "ok");  // Yes: hers
  EXPECT_TRUE(Until("the date typed in the table", [&] { return BoardField("APEEL", "Return_Date") == Mine; }))
      << BoardField("APEEL", "Return_Date");
  EXPECT_EQ(Program->Ask("text frmMainMenu.pnlReturnDate"), "ok " + Mine);
  EXPECT_NE(Program->Ask("focus"), "ok xqDBDateTimePicker1 TxqDBDateTimePicker");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Ctrl+A in the return-time box selects the time stored before, so that the time typed next
// replaces it: "3:15 pm" over "1:30 pm" is stored as "3:15 pm", not as "1:30 pm" with the "3" that
// still fitted the box.
TEST_F(KestrinOnXTest, CtrlAInTheReturnTimeBoxSelectsTheTimeSoTheTypedOneReplacesIt) {
  StartKestrin();
  const TPoint2 Lunch = Point("origin frmMainMenu.rbLUNCH");
  TXInput::Click(Lunch.X + 20, Lunch.Y + 9);
  ASSERT_TRUE(Until("the focus in the return-time box", [&] { return Program->Ask("focus") == "ok pnlShowTheTime TDBMemo"; }));
  // The typed time is written two seconds after the last key (on the program's clock, moved on
  // until the table has it).
  const auto Stored = [&](const std::string& Time) {
    return Until("the time " + Time + " in the table", [&] {
      EXPECT_EQ(Program->Ask("advance 2100"), "ok");
      return BoardField("APEEL", "Back_At") == Time;
    });
  };
  TXInput::Type("1:30 pm");
  ASSERT_TRUE(UntilAnswer("text frmMainMenu.pnlShowTheTime", "ok 1:30 pm") == "ok 1:30 pm");
  ASSERT_TRUE(Stored("1:30 pm")) << BoardField("APEEL", "Back_At");
  // A click right of the text puts the caret at its end.
  const TPoint2 Box = Point("origin frmMainMenu.pnlShowTheTime");
  TXInput::Click(Box.X + 160, Box.Y + 12);
  TXInput::Key("ctrl+a");
  TXInput::Type("3:15 pm");
  EXPECT_EQ(UntilAnswer("text frmMainMenu.pnlShowTheTime", "ok 3:15 pm"), "ok 3:15 pm");
  EXPECT_TRUE(Stored("3:15 pm")) << BoardField("APEEL", "Back_At");
  xsession::TScreenShot::Take(::testing::TempDir() + "kestrin_ctrl_a.png");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The idle disconnect (45 seconds after the last action) closes the tables; the next key typed into
// the return-time box reconnects first. What the person typed is stored as typed: the "?" selected
// after an out status is replaced, a time selected with the keys while disconnected is typed over,
// and Delete deletes, for the table's first person and for one further down (whose reconnect opens the table on
// another person's row before it finds the user's again).
TEST_F(KestrinOnXTest, ATimeTypedAfterTheIdleDisconnectIsStoredAsTyped) {
  for (const char* Login : {"APEEL", "CMOSS"}) {
    SCOPED_TRACE(Login);
    StartKestrin(Login);
    ClickControl("rbLUNCH", 20, 9);
    ASSERT_EQ(Program->Ask("focus"), "ok pnlShowTheTime TDBMemo");
    ASSERT_EQ(BoardField(Login, "Back_At"), "?");
    ASSERT_EQ(Program->Ask("advance 45100"), "ok");
    Settle();
    EXPECT_EQ(Program->Ask("text frmMainMenu.pnlShowTheTime"), "ok ?");
    TXInput::Type("9:40 am");
    Settle();
    ASSERT_EQ(Program->Ask("advance 2100"), "ok");
    Settle();
    EXPECT_EQ(BoardField(Login, "Back_At"), "9:40 am");

    // Disconnected again; the whole time selected with the keys, then another typed over it.
    ASSERT_EQ(Program->Ask("advance 45100"), "ok");
    Settle();
    TXInput::Keys({"End", "shift+Home"});
    Settle();
    TXInput::Type("4 pm");
    Settle();
    ASSERT_EQ(Program->Ask("advance 2100"), "ok");
    Settle();
    EXPECT_EQ(BoardField(Login, "Back_At"), "4 pm");

    // Disconnected again: Delete (a key without a key press) reconnects as typing does.
    ASSERT_EQ(Program->Ask("advance 45100"), "ok");
    Settle();
    TXInput::Keys({"Home", "Delete"});
    TXInput::Type("5");
    Settle();
    ASSERT_EQ(Program->Ask("advance 2100"), "ok");
    Settle();
    EXPECT_EQ(BoardField(Login, "Back_At"), "5 pm");
    EXPECT_EQ(Program->Ask("text frmMainMenu.pnlShowTheTime"), "ok 5 pm");
    EXPECT_EQ(Program->Ask("exceptions"), "ok ");
  }
}

// Out to lunch, idle (the tables closed), and the receptionist checks Ann in meanwhile: the time she
// then types into the return-time box or clicks among the preset times is not stored on her row,
// which says "In", and the screen shows "In" (no time ticked, the box closed to keys); the preset
// time clicked says so in a box.
TEST_F(KestrinOnXTest, AReturnTimeGivenAfterTheReceptionistCheckedTheUserInIsNotStored) {
  StartKestrin();
  const auto CheckedInElsewhere = [&] {
    WriteRow("APEEL", [](TVmxTable& T) {
      T.FieldByName("Situation")->SetAsString("In");
      T.FieldByName("Back_At")->SetAsString("");
    });
  };
  const auto ClickAt = [&](const std::string& Path) {
    const TPoint2 At = Point("origin frmMainMenu." + Path);
    TXInput::Click(At.X + 8, At.Y + 8);
    Settle();
  };
  for (const bool Typed : {true, false}) {
    SCOPED_TRACE(Typed ? "a time typed" : "a preset time clicked");
    ClickAt("rbLUNCH");
    ASSERT_EQ(BoardField("APEEL", "Back_At"), "?");
    ASSERT_EQ(Program->Ask("advance 45100"), "ok");
    Settle();
    ASSERT_NO_FATAL_FAILURE(CheckedInElsewhere());
    if (Typed) {
      TXInput::Type("3:15");
      Settle();
      ASSERT_EQ(Program->Ask("advance 2100"), "ok");
      Settle();
    } else {
      ClickAt("RadioButton28");  // 3:30
      const std::string Box = Program->Ask("box");
      EXPECT_NE(Box.find("Your status was changed to  \"In\""), std::string::npos) << Box;
      ASSERT_EQ(Program->Ask("answer 1"), "ok");
      Settle();
    }
    EXPECT_EQ(BoardField("APEEL", "Situation"), "In");
    EXPECT_EQ(BoardField("APEEL", "Back_At"), "");
    EXPECT_EQ(Program->Ask("visible frmMainMenu.pnlReturnDate"), "ok 0");
    EXPECT_NE(Program->Ask("focus"), "ok pnlShowTheTime TDBMemo");
  }
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Ann's screen shows "In", Tab has put the keys on its "In" button, and the receptionist sets her to
// Lunch meanwhile. A click on the grey return-time box reads her row again: the screen shows Lunch
// and the box takes "7:40 am" typed then (its space presses no button): her row keeps the Lunch,
// gets the time, and keeps her note. Idle (the tables closed), then checked in by the receptionist:
// "In Meeting" clicked on the screen that still shows Lunch is not stored; the screen shows "In"
// and a box says so. The next click is stored.
TEST_F(KestrinOnXTest, TheRowTheReceptionistChangedIsShownBeforeAClickOrAKeyActsOnIt) {
  StartKestrin();
  TXInput::Key("Tab");
  Settle();
  ASSERT_EQ(Program->Ask("focus"), "ok rbIN TRadioButton");
  ASSERT_NO_FATAL_FAILURE(WriteRow("APEEL", [](TVmxTable& T) {
    T.FieldByName("Situation")->SetAsString("Lunch");
    T.FieldByName("Back_At")->SetAsString("?");
  }));
  ClickControl("pnlShowTheTime", 20, 12);
  EXPECT_EQ(Program->Ask("focus"), "ok pnlShowTheTime TDBMemo");
  EXPECT_TRUE(Until("the screen to show the Lunch stored",
                    [&] { return DrawnAs("rbIN", "rbCUSTOMER") && !DrawnAs("rbLUNCH", "rbCUSTOMER"); }));
  TXInput::Type("7:40 am");
  Settle();
  ASSERT_EQ(Program->Ask("advance 2100"), "ok");
  Settle();
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "7:40 am");
  EXPECT_EQ(BoardField("APEEL", "Job_Site"), "Call my mobile");

  ASSERT_EQ(Program->Ask("advance 45100"), "ok");
  Settle();
  ASSERT_NO_FATAL_FAILURE(WriteRow("APEEL", [](TVmxTable& T) {
    T.FieldByName("Situation")->SetAsString("In");
    T.FieldByName("Back_At")->SetAsString("");
  }));
  ClickControl("rbMEETING", 20, 9);
  std::string Box;
  ASSERT_TRUE(Until("the box that says the status was changed", [&] { return (Box = Program->Ask("box")) != "ok"; }));
  EXPECT_NE(Box.find("Your status was changed to  \"In\""), std::string::npos) << Box;
  ASSERT_EQ(Program->Ask("answer 1"), "ok");
  Settle();
  EXPECT_EQ(BoardField("APEEL", "Situation"), "In");
  EXPECT_TRUE(Until("the screen to show the In stored",
                    [&] { return !DrawnAs("rbIN", "rbCUSTOMER") && DrawnAs("rbMEETING", "rbCUSTOMER"); }));
  EXPECT_EQ(Program->Ask("visible frmMainMenu.pnlReturnDate"), "ok 0");
  ClickControl("rbMEETING", 20, 9);
  EXPECT_EQ(BoardField("APEEL", "Situation"), "In Meeting");
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// With the mouse: while another program holds the row a moment, the waiting line shows (not the red
// busy line) and goes once the status clicked is written; the preset time ticked before stays ticked
// while nothing was written, and is unticked once the new status has written "?" as the return
// time, or once a time is typed into the return-time box.
TEST_F(KestrinOnXTest, TheBusyLineAndThePresetTimeShowWhatIsStored) {
  StartKestrin();
  auto ClickAt = [&](const std::string& Path) {
    const TPoint2 At = Point("origin frmMainMenu." + Path);
    TXInput::Click(At.X + 8, At.Y + 8);
    Settle();
  };
  auto Bounds = [&](const std::string& Path) {
    int X = 0, Y = 0, W = 0, H = 0;
    const std::string B = Program->Ask("bounds frmMainMenu." + Path);
    EXPECT_EQ(std::sscanf(B.c_str(), "ok %d %d %d %d", &X, &Y, &W, &H), 4) << B;
    return std::vector<int>{X, Y, W, H};
  };
  const std::vector<int> Line = Bounds("Label1");
  auto RedPixels = [&] { return xsession::TScreenShot::Take().Count(0xFF0000, Line[0], Line[1], Line[2], Line[3]); };
  auto NavyPixels = [&] { return xsession::TScreenShot::Take().Count(0x000080, Line[0], Line[1], Line[2], Line[3]); };
  // RadioButton29 is 4:00; its circle is drawn as 4:30's (RadioButton30) unless it is ticked.
  const std::vector<int> Four = Bounds("RadioButton29"), FourThirty = Bounds("RadioButton30");
  auto TickedAsFourThirty = [&] {
    const xsession::TScreenShot Shot = xsession::TScreenShot::Take();
    int Differ = 0;
    for (int Y = 0; Y < Four[3]; ++Y)
      for (int X = 0; X < 14; ++X)
        if (Shot.At(Four[0] + X, Four[1] + Y) != Shot.At(FourThirty[0] + X, FourThirty[1] + Y)) ++Differ;
    return Differ == 0;
  };
  ClickAt("rbLUNCH");
  ClickAt("RadioButton29");
  ASSERT_EQ(BoardField("APEEL", "Back_At"), "4:00 pm");
  EXPECT_FALSE(TickedAsFourThirty());
  {
    // The receptionist's program holds Ann's row while she clicks another status.
    TVmxDatabase Db(nullptr);
    Db.SetName("HoldDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("HoldDb");
    T.SetTableName("Abrelo.dat");
    T.Open();
    ASSERT_TRUE(T.Locate("Logon", Variant("APEEL"), TLocateOptions{}));
    T.Edit();
    // A row held a moment is waited out: the line says so in blue, not the red busy line.
    ClickAt("rbMEETING");
    EXPECT_GT(NavyPixels(), 50);
    EXPECT_EQ(RedPixels(), 0);
    EXPECT_FALSE(TickedAsFourThirty());
    T.Cancel();
    T.Close();
    Db.Close();
  }
  EXPECT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  // Free again, the status clicked is made with the next second's try.
  EXPECT_TRUE(Until("In Meeting in the table", [&] {
    EXPECT_EQ(Program->Ask("advance 1000"), "ok");
    return BoardField("APEEL", "Situation") == "In Meeting";
  }));
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "?");
  EXPECT_EQ(RedPixels(), 0);
  EXPECT_TRUE(TickedAsFourThirty());
  // A time typed into the box after 4:00 was ticked: the 4:00 button goes unticked.
  ClickAt("RadioButton29");
  ASSERT_EQ(BoardField("APEEL", "Back_At"), "4:00 pm");
  ASSERT_FALSE(TickedAsFourThirty());
  ClickAt("pnlShowTheTime");
  TXInput::Keys({"End", "shift+Home"});
  TXInput::Type("4:45");
  Settle();
  ASSERT_EQ(Program->Ask("advance 2100"), "ok");
  Settle();
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "4:45");
  EXPECT_TRUE(TickedAsFourThirty()) << "the preset 4:00 stays ticked beside the typed time";
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A status clicked while another program holds the row waits for it (the blue line, tried again
// each second); the person meanwhile opens Everyone, or writes a note (which waits too): neither
// replaces the status waiting. The seconds that pass while Everyone or the note box is up find the
// row still held. Once it is free both the status and the note are stored, the note as typed.
TEST_F(KestrinOnXTest, AStatusWaitingForTheRowOutlivesEveryoneAndANote) {
  StartKestrin();
  const auto Waits = [&] { return Program->Ask("visible frmMainMenu.Label1") == "ok 1"; };
  const std::string NoteBefore = BoardField("APEEL", "Job_Site");
  for (const bool Note : {false, true}) {
    SCOPED_TRACE(Note ? "a note written meanwhile" : "Everyone opened meanwhile");
    const char* Status = Note ? "rbLUNCH" : "rbMEETING";
    const std::string Stored = Note ? "Lunch" : "In Meeting";
    {
      THeld Held(Dir);
      ClickControl(Status, 20, 9);
      ASSERT_TRUE(Waits());
      ASSERT_NE(BoardField("APEEL", "Situation"), Stored);
      if (!Note) {
        TXInput::Key("alt+v");  // E&veryone: the board
        ASSERT_EQ(UntilAnswer("modal", "ok frmSummary"), "ok frmSummary");
        ASSERT_TRUE(Until("the focus in Everyone", [] { return TXInput::FocusedWindowName() == "Summary"; }));
        Program->Do("advance 1000");
        TXInput::Key("Escape");
        ASSERT_EQ(UntilAnswer("modal", "ok "), "ok ");
      } else {
        ClickControl("btnPost", 20, 9);
        ASSERT_EQ(UntilAnswer("modal", "ok xqMemoDlg"), "ok xqMemoDlg");
        ASSERT_TRUE(Until("the keys in the note box", [&] {
          return Program->Ask("focus") == "ok Memo TMemo" &&
                 TXInput::FocusedWindowName().find("Notes") != std::string::npos;
        }));
        // A second passes while the box is up: the status tried again finds the row held.
        Program->Do("advance 1000");
        TXInput::Key("ctrl+a");  // over the note stored
        TXInput::Type("Room 2");
        Settle();
        ASSERT_EQ(Program->Ask("focus"), "ok Memo TMemo");
        TXInput::Key("ctrl+Return");
        ASSERT_EQ(UntilAnswer("modal", "ok "), "ok ");
      }
      Program->Do("advance 1000");
      Settle();
      EXPECT_TRUE(Waits()) << "nothing waits any more";
      EXPECT_NE(BoardField("APEEL", "Situation"), Stored);
    }
    EXPECT_TRUE(Until(Stored + " in the table", [&] {
      Program->Do("advance 1000");
      return BoardField("APEEL", "Situation") == Stored && (!Note || BoardField("APEEL", "Job_Site") == "Room 2");
    }));
    EXPECT_EQ(BoardField("APEEL", "Job_Site"), Note ? "Room 2" : NoteBefore);
    EXPECT_TRUE(Until("the waiting line gone", [&] { return !Waits(); }));
    EXPECT_EQ(Program->Ask("box"), "ok");
  }
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A status waiting for the row is made once the row is free while the person writes a note: the
// note box keeps the keys (the status does not take the focus to the return-time box under it),
// and the note typed after is stored as typed.
TEST_F(KestrinOnXTest, AWaitingStatusMadeWhileTheNoteBoxIsUpLeavesTheKeysInIt) {
  StartKestrin();
  {
    THeld Held(Dir);
    ClickControl("rbLUNCH", 20, 9);
    ASSERT_EQ(Program->Ask("visible frmMainMenu.Label1"), "ok 1");
    ClickControl("btnPost", 20, 9);
    ASSERT_EQ(UntilAnswer("modal", "ok xqMemoDlg"), "ok xqMemoDlg");
  }
  ASSERT_TRUE(Until("the keys in the note box", [&] {
    return Program->Ask("focus") == "ok Memo TMemo" && TXInput::FocusedWindowName().find("Notes") != std::string::npos;
  }));
  Program->Do("advance 1000");
  EXPECT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  EXPECT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  EXPECT_EQ(Program->Ask("focus"), "ok Memo TMemo");
  EXPECT_NE(TXInput::FocusedWindowName().find("Notes"), std::string::npos) << TXInput::FocusedWindowName();
  TXInput::Key("ctrl+a");
  TXInput::Type("Room 3");
  TXInput::Key("ctrl+Return");
  ASSERT_EQ(UntilAnswer("modal", "ok "), "ok ");
  EXPECT_EQ(BoardField("APEEL", "Job_Site"), "Room 3");
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "?");
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A status button reached with Tab shows the focus round its caption, and loses it when Tab moves
// on: a person at the keyboard sees which status Space or the arrow keys act on.
TEST_F(KestrinOnXTest, TheStatusButtonWithTheFocusShowsIt) {
  StartKestrin();
  // The caption area of the first status button, right of its circle: dark pixels other than the
  // caption's own letters are the focus rectangle.
  int X = 0, Y = 0, W = 0, H = 0;
  const std::string B = Program->Ask("bounds frmMainMenu.rbIN");
  ASSERT_EQ(std::sscanf(B.c_str(), "ok %d %d %d %d", &X, &Y, &W, &H), 4) << B;
  auto DarkPixels = [&] {
    const xsession::TScreenShot Shot = xsession::TScreenShot::Take();
    int N = 0;
    for (int Row = Y; Row < Y + H; ++Row)
      for (int Col = X + 16; Col < X + W; ++Col)
        if ((Shot.At(Col, Row) & 0xFF) < 0x60) ++N;
    return N;
  };
  TXInput::Key("Tab");
  Settle();
  ASSERT_EQ(Program->Ask("focus"), "ok rbIN TRadioButton");
  const int Focused = DarkPixels();
  TXInput::Key("Tab");
  Settle();
  ASSERT_EQ(Program->Ask("focus"), "ok btnPost TButton");
  const int Unfocused = DarkPixels();
  EXPECT_GT(Focused, Unfocused + 20) << "focused " << Focused << ", unfocused " << Unfocused;
}

// While the quick start guide covers the screen, the keys reach its Return button only: an arrow
// key or Tab does not move to, nor change, the status hidden under it. Return closes the guide and
// the focus is back on the status button that had it.
TEST_F(KestrinOnXTest, KeysWhileTheGuideShowsChangeNothingUnderIt) {
  StartKestrin();
  TXInput::Key("Tab");
  Settle();
  ASSERT_EQ(Program->Ask("focus"), "ok rbIN TRadioButton");
  ASSERT_EQ(Program->Ask("menu frmMainMenu QuickStartGuide1"), "ok");
  Settle();
  EXPECT_EQ(Program->Ask("focus"), "ok Button1 TButton");
  TXInput::Keys({"Down", "Tab", "Down", "Right", "Tab", "shift+Tab", "Up", "Down"});
  Settle();
  EXPECT_EQ(BoardField("APEEL", "Situation"), "In");
  EXPECT_EQ(Program->Ask("focus"), "ok Button1 TButton");
  TXInput::Key("Return");
  Settle();
  EXPECT_EQ(Program->Ask("focus"), "ok rbIN TRadioButton");
  // The screen's buttons take the keys again.
  TXInput::Key("Down");
  Settle();
  EXPECT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Under a window manager, a box the read-only board raises while it is up (it stays on top of
// every other window) comes up above the board, with the focus; Enter answers it and the board
// has the focus again.
// Escape closes Everyone as its Return does, from its grid and after a column was clicked, and the
// own-status screen takes the keys again.
TEST_F(KestrinOnXTest, EscapeClosesEveryone) {
  StartKestrin();
  for (const bool ClickFirst : {false, true}) {
    SCOPED_TRACE(ClickFirst ? "after a click on a name" : "as it opened");
    TXInput::Key("alt+v");  // E&veryone: the board
    ASSERT_NE(TXInput::WaitWindow("^Summary$"), 0u);
    ASSERT_EQ(UntilAnswer("modal", "ok frmSummary"), "ok frmSummary");
    ASSERT_TRUE(Until("the focus in Everyone", [] { return TXInput::FocusedWindowName() == "Summary"; }));
    if (ClickFirst) {
      const TPoint2 Name = Point("cell frmSummary.theGrid 1 2");
      TXInput::Click(Name.X, Name.Y);
      Settle();
    }
    TXInput::Key("Escape");
    Settle();
    EXPECT_EQ(UntilAnswer("modal", "ok "), "ok ");
    EXPECT_EQ(Program->Ask("active"), "ok frmMainMenu");
  }
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

TEST_F(KestrinOnXTest, AMessageBoxOverItsOwnStayOnTopBoardIsAboveItWithTheFocus) {
  xsession::TWindowManager Wm;
  ASSERT_TRUE(Wm.Running());
  StartKestrin();
  ASSERT_EQ(Program->Ask("realboxes"), "ok");
  TXInput::Key("alt+v");  // E&veryone: the board
  const unsigned long Board = TXInput::WaitWindow("^Summary$");
  ASSERT_NE(Board, 0u);
  Settle();
  ASSERT_EQ(Program->Ask("active"), "ok frmSummary");
  ASSERT_EQ(Program->Ask("menu frmSummary Views1|ShowSelectedDeptOnly1"), "ok");
  const unsigned long Box = TXInput::WaitWindow("^Information$");
  ASSERT_NE(Box, 0u);
  Settle();
  // The window manager restacks in its own time: the box is on top within a few seconds.
  std::vector<unsigned long> Stack;
  Until("the box on top", [&] {
    Stack = TXInput::StackingOrder();
    return !Stack.empty() && Stack.back() == Box;
  });
  ASSERT_FALSE(Stack.empty());
  EXPECT_EQ(Stack.back(), Box) << "top: " << WindowName(Stack.back());
  EXPECT_EQ(TXInput::FocusedWindowName(), "Information");
  TXInput::Key("Return");
  Settle();
  EXPECT_EQ(TXInput::FindWindow("^Information$"), 0u);
  EXPECT_EQ(TXInput::FocusedWindowName(), "Summary");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// Text past the return-time box's width is refused whole with a word under the box, and nothing
// is stored cut: Ann's note (fourteen characters, copied in the note box) pasted over her time of
// eight, and a key typed after its end. A time pasted over the "?" placeholder replaces it.
TEST_F(KestrinOnXTest, TextPastTheReturnTimesWidthIsRefusedWholeWithAWord) {
  auto Tip = [&] {
    return Program->Ask("visible frmMainMenu.ReturnTimeTip") == "ok 1" ? Program->Ask("text frmMainMenu.ReturnTimeTip")
                                                                        : std::string();
  };
  StartKestrin();
  ClickControl("rbLUNCH", 20, 9);
  ASSERT_EQ(Program->Ask("focus"), "ok pnlShowTheTime TDBMemo");
  TXInput::Type("10:30 am");
  TXInput::Keys({"ctrl+a", "ctrl+c"});
  Settle();
  ASSERT_EQ(Program->Ask("advance 2100"), "ok");
  Settle();
  ASSERT_EQ(BoardField("APEEL", "Back_At"), "10:30 am");
  ClickControl("rbMEETING", 20, 9);
  ASSERT_EQ(BoardField("APEEL", "Back_At"), "?");
  ASSERT_EQ(Program->Ask("focus"), "ok pnlShowTheTime TDBMemo");
  TXInput::Keys({"End", "ctrl+v"});
  Settle();
  ASSERT_EQ(Program->Ask("advance 2100"), "ok");
  Settle();
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "10:30 am");
  EXPECT_EQ(Tip(), "");

  ClickControl("btnPost", 20, 9);
  ASSERT_TRUE(Until("the keys in the note box", [&] {
    return Program->Ask("modal") == "ok xqMemoDlg" && Program->Ask("focus") == "ok Memo TMemo";
  }));
  TXInput::Keys({"ctrl+a", "ctrl+c", "Escape"});
  ASSERT_TRUE(Until("the note box to close", [&] { return Program->Ask("modal") == "ok "; }));
  const struct {
    const char* Name;
    std::vector<std::string> Keys;
    const char* Typed;
    int ClickX;  // each click at a spot of its own: never the second of a double click
  } Cases[] = {{"pasted", {"ctrl+a", "ctrl+v"}, "", 10}, {"typed", {"End"}, "5", 40}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    ClickControl("pnlShowTheTime", C.ClickX, 10);
    TXInput::Keys(C.Keys);
    TXInput::Type(C.Typed);
    Settle();
    EXPECT_NE(Tip().find("the return time holds at most 8 characters"), std::string::npos) << Tip();
    ASSERT_EQ(Program->Ask("advance 2100"), "ok");
    Settle();
    EXPECT_EQ(BoardField("APEEL", "Back_At"), "10:30 am");
    EXPECT_EQ(Program->Ask("box"), "ok");
  }
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The note box opens with the caret after the note, on the board and in Kestrin32's "Create or
// View": words typed at once go on from the end of Ann's note, never into its start.
TEST_F(KestrinOnXTest, TheNoteBoxOpensWithTheCaretAfterTheNote) {
  for (const bool OnTheBoard : {true, false}) {
    SCOPED_TRACE(OnTheBoard ? "the board" : "Kestrin32");
    WriteRow("APEEL", [](TVmxTable& T) { T.FieldByName("Job_Site")->SetAsString("Call my mobile"); });
    if (OnTheBoard) {
      StartBoard();
      const TPoint2 AnnNote = Cell(5, 1);
      TXInput::Click(AnnNote.X, AnnNote.Y, 1, 2);
    } else {
      StartKestrin();
      ClickControl("btnPost", 20, 9);
    }
    ASSERT_TRUE(Until("the keys in the note box", [&] {
      return Program->Ask("modal") == "ok xqMemoDlg" && Program->Ask("focus") == "ok Memo TMemo";
    }));
    TXInput::Type(" or desk");
    TXInput::Key("ctrl+Return");
    ASSERT_TRUE(Until("the note box to close", [&] { return Program->Ask("modal") == "ok "; }));
    Program->Do("advance 5500");
    EXPECT_TRUE(Until("the note stored", [&] { return BoardField("APEEL", "Job_Site") != "Call my mobile"; }));
    EXPECT_EQ(BoardField("APEEL", "Job_Site"), "Call my mobile or desk");
    EXPECT_EQ(Program->Ask("exceptions"), "ok ");
  }
}

// Under a window manager, a click on the title bar of the main window behind the note box that
// "Create or View" opens leaves the box above it: the main window takes no input meanwhile.
TEST_F(KestrinOnXTest, TheNoteBoxStaysAboveTheMainWindowWhoseTitleBarIsClicked) {
  if (xsession::Run({"sh", "-c", "command -v openbox >/dev/null"}) != 0)
    GTEST_SKIP() << "needs the openbox window manager (scripts/install-deps installs it)";
  xsession::TWindowManager Wm;
  ASSERT_TRUE(Wm.Running());
  StartKestrin();
  const unsigned long Main = TXInput::WaitWindow("Pellmora");
  ASSERT_NE(Main, 0u);
  const TPoint2 Post = Point("origin frmMainMenu.btnPost");
  TXInput::Click(Post.X + 20, Post.Y + 9);
  Settle();
  ASSERT_EQ(Program->Ask("modal"), "ok xqMemoDlg");
  const std::vector<unsigned long> Before = TXInput::StackingOrder();
  ASSERT_FALSE(Before.empty());
  const unsigned long Box = Before.back();
  ASSERT_NE(Box, Main) << "the box did not come up above the main window";
  // The title bar, left of its caption buttons: the window manager's frame above the client.
  std::string Info;
  xsession::Run({"xwininfo", "-id", std::to_string(Main)}, &Info);
  auto Field = [&](const std::string& Name) {
    const size_t At = Info.find(Name);
    return At == std::string::npos ? -1 : std::atoi(Info.c_str() + At + Name.size());
  };
  const int X = Field("Absolute upper-left X:"), Y = Field("Absolute upper-left Y:");
  ASSERT_GT(Y, 10) << Info;
  TXInput::Click(X + 40, Y - 10);
  Settle();
  for (int I = 0; I < 10; ++I) {
    const std::vector<unsigned long> Stack = TXInput::StackingOrder();
    const auto Mi = std::find(Stack.begin(), Stack.end(), Main), Bi = std::find(Stack.begin(), Stack.end(), Box);
    ASSERT_TRUE(Mi != Stack.end() && Bi != Stack.end());
    ASSERT_GT(Bi, Mi) << "the main window was raised above its note box (" << WindowName(Box) << ")";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  TXInput::Key("Escape");  // the keys still go to the box
  Settle();
  EXPECT_EQ(Program->Ask("modal"), "ok ");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The board of more than 22 people is as tall as the screen allows; under a window manager whose
// frame differs from the layer's own decoration (openbox: 20 pixels above the client, 5 below,
// where the layer counts 22 and 3) the whole window, frame included, stays on the screen.
TEST_F(KestrinOnXTest, ATallBoardKeepsItsWindowManagersFrameOnTheScreen) {
  WithBoardTable([](TVmxTable& T) {
    for (int I = 0; I < 22; ++I) {
      T.Append();
      T.FieldByName("EmpName")->SetAsString("Person " + std::to_string(I));
      T.FieldByName("Logon")->SetAsString("P" + std::to_string(I));
      T.FieldByName("Situation")->SetAsString("In");
      T.Post();
    }
  });
  xsession::TWindowManager Wm;
  ASSERT_TRUE(Wm.Running());
  StartKestrin();
  TXInput::Key("alt+v");  // E&veryone: the board
  const unsigned long Board = TXInput::WaitWindow("^Summary$");
  ASSERT_NE(Board, 0u);
  // The client's place on the screen and the frame round it, once the window manager has framed
  // and sized the window (in its own time, after the program asked).
  std::string Info, Extents;
  int Y = -1, H = -1, Left = 0, Right = 0, Top = 0, Bottom = 0;
  const auto Placed = [&] {
    Info.clear();
    Extents.clear();
    xsession::Run({"xwininfo", "-id", std::to_string(Board)}, &Info);
    xsession::Run({"xprop", "-id", std::to_string(Board), "_NET_FRAME_EXTENTS"}, &Extents);
    auto Field = [&](const std::string& Name) {
      const size_t At = Info.find(Name);
      return At == std::string::npos ? -1 : std::atoi(Info.c_str() + At + Name.size());
    };
    Y = Field("Absolute upper-left Y:");
    H = Field("Height:");
    const bool Framed =
        std::sscanf(Extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &Left, &Right, &Top, &Bottom) == 4;
    return Framed && H > 900 && Y - Top >= 0 && Y + H + Bottom <= 1024;
  };
  EXPECT_TRUE(Until("the tall board framed within the screen", Placed)) << Info << Extents;
  EXPECT_GT(H, 900);
  EXPECT_GE(Y - Top, 0);
  EXPECT_LE(Y + H + Bottom, 1024) << "client " << Y << "+" << H << ", frame " << Top << "/" << Bottom;
}

// The data folder renamed away while the program is disconnected (45 seconds after the last
// action): the next click names the folder in one box, also when keys follow in the return-time
// box; the program runs on showing Ann's status and return date as last read, and once the folder
// is back the next click records the new status.
TEST_F(KestrinOnXTest, AFolderGoneAtTheReconnectIsNamedOnceAndTheProgramRunsOn) {
  StartKestrin();
  auto ClickAt = [&](const std::string& Path) {
    const TPoint2 At = Point("origin frmMainMenu." + Path);
    TXInput::Click(At.X + 20, At.Y + 9);
    Settle();
  };
  ClickAt("rbLUNCH");
  ASSERT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  const std::string Date = BoardField("APEEL", "Return_Date");
  ASSERT_EQ(Program->Ask("advance 45100"), "ok");
  Settle();
  EXPECT_EQ(Program->Ask("text frmMainMenu.xqDBDateTimePicker1"), "ok " + Date);
  const std::string Away = Dir + "-away";
  fs::rename(Dir, Away);
  ClickAt("rbMEETING");
  std::vector<std::string> Boxes;
  AnswerBoxes(Boxes);
  // Keys typed into the return-time box try again, each: no further box.
  ClickAt("pnlShowTheTime");
  TXInput::Type("2:15");
  Settle();
  AnswerBoxes(Boxes);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].find("folder cannot be reached"), std::string::npos) << Boxes[0];
  EXPECT_NE(Boxes[0].find(Dir), std::string::npos) << Boxes[0];
  EXPECT_EQ(Program->Ask("text frmMainMenu.xqDBDateTimePicker1"), "ok " + Date);
  fs::rename(Away, Dir);
  EXPECT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  ClickAt("rbMEETING");
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(BoardField("APEEL", "Situation"), "In Meeting");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// A co-worker who may write the folder plants the history's journal as a symbolic link to a private
// file of Ann's: her status click is refused in one box that says the change could not be written
// and names the link; nothing is written through it, the link stays, the status stays as stored,
// and once the link is gone the next click records.
TEST_F(KestrinOnXTest, AJournalPlantedAsALinkIsNamedInTheBoxAndLeftAlone) {
  StartKestrin();
  const std::string Private = Dir + "-private.txt", Link = Dir + "/EventLog.tra";
  std::ofstream(Private) << "mine";
  fs::create_symlink(Private, Link);
  ClickControl("rbLUNCH", 20, 9);
  std::vector<std::string> Boxes;
  AnswerBoxes(Boxes);
  ASSERT_EQ(Boxes.size(), 1u) << ::testing::PrintToString(Boxes);
  EXPECT_NE(Boxes[0].find("could not be written"), std::string::npos) << Boxes[0];
  EXPECT_NE(Boxes[0].find("\"" + Link + "\" is a symbolic link"), std::string::npos) << Boxes[0];
  for (const char* Misleading : {"Fix My Program", "damaged", "disk is full"})
    EXPECT_EQ(Boxes[0].find(Misleading), std::string::npos) << Boxes[0];
  EXPECT_EQ(BoardField("APEEL", "Situation"), "In");
  EXPECT_TRUE(fs::is_symlink(Link));
  std::ifstream In(Private);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()), "mine");
  fs::remove(Link);
  fs::remove(Private);
  ClickControl("rbLUNCH", 20, 9);
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The data folder renamed away while the program is connected: a return date typed into the picker
// and the picker left with a click says in one box that the folder cannot be reached, and the
// picker shows the date stored again; Everyone from the menu (Alt+V) then says it once more, in one
// box of its own, and ends no program (no board can be read, and it is no damaged index). Once the
// folder is back the next click records.
TEST_F(KestrinOnXTest, AFolderGoneWhileConnectedIsToldByThePickerAndByEveryone) {
  StartKestrin();
  ClickControl("rbLUNCH", 20, 9);
  ASSERT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  const std::string Date = BoardField("APEEL", "Return_Date");
  const std::string Away = Dir + "-away";
  fs::rename(Dir, Away);
  const TPoint2 Picker = Point("origin frmMainMenu.xqDBDateTimePicker1");
  TXInput::Click(Picker.X + 6, Picker.Y + 10);
  Settle();
  ASSERT_EQ(Program->Ask("focus"), "ok xqDBDateTimePicker1 TxqDBDateTimePicker");
  TXInput::Key("Home");
  TXInput::Key("Right");
  TXInput::Type("23");
  Settle();
  ClickControl("pnlShowTheTime", 10, 10);
  std::vector<std::string> Boxes;
  AnswerBoxes(Boxes);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].find("folder cannot be reached"), std::string::npos) << Boxes[0];
  EXPECT_NE(Boxes[0].find(Dir), std::string::npos) << Boxes[0];
  EXPECT_EQ(Program->Ask("text frmMainMenu.xqDBDateTimePicker1"), "ok " + Date);
  // No busy line: nobody holds the row.
  const TPoint2 Line = Point("origin frmMainMenu.Label1");
  EXPECT_EQ(xsession::TScreenShot::Take().Count(0xFF0000, Line.X, Line.Y, 400, 14), 0);

  TXInput::Key("alt+v");
  Settle();
  AnswerBoxes(Boxes);
  ASSERT_EQ(Boxes.size(), 2u) << Boxes.back();
  EXPECT_NE(Boxes[1].find("folder cannot be reached"), std::string::npos) << Boxes[1];
  EXPECT_EQ(Program->Ask("modal"), "ok ");
  EXPECT_FALSE(testsupport::EndsWithin(Program->Pid(), 0)) << "the program ended";
  EXPECT_EQ(Program->Ask("text frmMainMenu.xqDBDateTimePicker1"), "ok " + Date);

  fs::rename(Away, Dir);
  EXPECT_EQ(BoardField("APEEL", "Return_Date"), Date);
  ClickControl("rbMEETING", 20, 9);
  EXPECT_EQ(Program->Ask("box"), "ok");
  EXPECT_EQ(BoardField("APEEL", "Situation"), "In Meeting");
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The folder made read-only while the program is connected (its files stay, no new file may be
// made in it; as root the program runs as the user nobody, for whom the folder's modes count): a
// preset return time clicked says in a box that the folder may not be written, the busy line does
// not show, and the screen shows what is stored: the preset of the time stored before ticked, none
// for the time refused, and the stored time in the box. A status clicked then says the same in one
// box and keeps the status.
TEST_F(KestrinOnXTest, APresetTimeInAFolderTheUserMayNotWriteIsToldAndTheScreenShowsWhatIsStored) {
  StartAsNobody("../../Kestrin32", {"APEEL", "--virtual-clock"}, "frmMainMenu");
  if (HasFatalFailure()) return;
  auto Bounds = [&](const std::string& Path) {
    int X = 0, Y = 0, W = 0, H = 0;
    const std::string B = Program->Ask("bounds frmMainMenu." + Path);
    EXPECT_EQ(std::sscanf(B.c_str(), "ok %d %d %d %d", &X, &Y, &W, &H), 4) << B;
    return std::vector<int>{X, Y, W, H};
  };
  auto ClickAt = [&](const std::string& Path) {
    const TPoint2 At = Point("origin frmMainMenu." + Path);
    TXInput::Click(At.X + 8, At.Y + 8);
  };
  const std::vector<int> Line = Bounds("Label1");
  auto RedPixels = [&] { return xsession::TScreenShot::Take().Count(0xFF0000, Line[0], Line[1], Line[2], Line[3]); };
  // RadioButton25 is 2:00, RadioButton26 2:30; 3:00 (RadioButton27) is never ticked here.
  auto TwoThirtyTickedAlone = [&] {
    return DrawnAs("RadioButton25", "RadioButton27") && !DrawnAs("RadioButton26", "RadioButton27");
  };
  ClickAt("rbLUNCH");
  ASSERT_TRUE(Until("Lunch in the table", [&] { return BoardField("APEEL", "Situation") == "Lunch"; }));
  ClickAt("RadioButton26");
  ASSERT_TRUE(Until("2:30 pm in the table", [&] { return BoardField("APEEL", "Back_At") == "2:30 pm"; }));

  fs::permissions(Dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ClickAt("RadioButton25");
  const std::string Box = NextBox();
  EXPECT_NE(Box.find("You have no rights to write in the in/out program folder"), std::string::npos) << Box;
  EXPECT_NE(Box.find("Nothing was changed."), std::string::npos) << Box;
  ASSERT_EQ(Program->Ask("answer 1"), "ok");
  EXPECT_TRUE(Until("the time stored (2:30) ticked alone", TwoThirtyTickedAlone));
  EXPECT_TRUE(Until("the busy line to go", [&] { return RedPixels() == 0; }));
  EXPECT_EQ(Program->Ask("text frmMainMenu.pnlShowTheTime"), "ok 2:30 pm");
  EXPECT_EQ(BoardField("APEEL", "Back_At"), "2:30 pm");

  ClickAt("rbMEETING");
  const std::string StatusBox = NextBox();
  EXPECT_NE(StatusBox.find("You have no rights to write in the in/out program folder"), std::string::npos)
      << StatusBox;
  ASSERT_EQ(Program->Ask("answer 1"), "ok");
  EXPECT_TRUE(Until("the box to close", [&] { return Program->Ask("box") == "ok"; }));
  EXPECT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  fs::permissions(Dir, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

// The folder's disk fills while the program is idly disconnected (a small file system of the
// test's own, mounted over the folder; as root, skipped otherwise). Each status clicked then tries
// the folder again and says why it cannot in a box of its own, answered with Return; the screen
// keeps the status stored ticked and nothing is stored. With room again, the next click is stored.
TEST_F(KestrinOnXTest, EachClickOnAFullDiskAfterTheIdleDisconnectSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "a small file system can be mounted only by the superuser";
  const std::string Kept = Dir + "-kept";
  fs::create_directories(Kept);
  for (const auto& E : fs::directory_iterator(Dir)) fs::copy(E.path(), Kept / E.path().filename(), fs::copy_options::recursive);
  ASSERT_EQ(::mount("tmpfs", Dir.c_str(), "tmpfs", 0, "size=4m"), 0);
  // The program ends before its disk goes; the folder is then the one kept underneath.
  struct TDisk {
    std::function<void()> Unmount;
    ~TDisk() { Unmount(); }
  } Disk{[this, Kept] {
    Program.reset();
    ::umount2(Dir.c_str(), MNT_DETACH);
    fs::remove_all(Kept);
  }};
  for (const auto& E : fs::directory_iterator(Kept)) fs::copy(E.path(), Dir / E.path().filename(), fs::copy_options::recursive);
  const auto Fill = [&] {
    std::ofstream Out(Dir + "/fill", std::ios::binary | std::ios::app);
    const std::string Block(4096, 'x');
    while (Out.write(Block.data(), Block.size()).flush()) {
    }
    std::ofstream Small(Dir + "/fill2", std::ios::binary | std::ios::app);
    while (Small.put('x').flush()) {
    }
  };
  StartKestrin();
  ASSERT_EQ(Program->Ask("realboxes"), "ok");
  ClickControl("rbLUNCH", 20, 9);
  ASSERT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  // A status button's circle is drawn as that of With Customer (never ticked here) unless it is
  // ticked.
  const TPoint2 Customer = Point("origin frmMainMenu.rbCUSTOMER");
  const auto Ticked = [&](const char* Button) {
    const TPoint2 At = Point(std::string("origin frmMainMenu.") + Button);
    const xsession::TScreenShot Shot = xsession::TScreenShot::Take();
    for (int Y = 0; Y < 16; ++Y)
      for (int X = 0; X < 14; ++X)
        if (Shot.At(At.X + X, At.Y + Y) != Shot.At(Customer.X + X, Customer.Y + Y)) return true;
    return false;
  };
  const auto LunchTicked = [&] { return Ticked("rbLUNCH") && !Ticked("rbMEETING") && !Ticked("rbIN"); };
  ASSERT_TRUE(LunchTicked());
  // A click, its box on the screen, Return: the box goes.
  const auto ClickTold = [&](const std::string& Button) {
    SCOPED_TRACE(Button);
    const TPoint2 At = Point("origin frmMainMenu." + Button);
    TXInput::Click(At.X + 20, At.Y + 9);
    const unsigned long Box = TXInput::WaitWindow("^(Information|Error)$");
    ASSERT_NE(Box, 0u) << "no box for the click";
    // The box takes the focus in its own time once it shows, as a person sees it do.
    const std::string BoxName = WindowName(Box);
    EXPECT_TRUE(Until("the focus in the box", [&] { return TXInput::FocusedWindowName() == BoxName; }));
    TXInput::Key("Return");
    ASSERT_TRUE(Until("the box to go", [] { return TXInput::FindWindow("^(Information|Error)$") == 0; }));
    Settle();
    EXPECT_TRUE(Until("the status stored (Lunch) ticked", LunchTicked));
  };
  ASSERT_EQ(Program->Ask("advance 45100"), "ok");
  Settle();
  Fill();
  ClickTold("rbMEETING");
  ClickTold("rbMEETING");
  ClickTold("rbIN");
  EXPECT_FALSE(testsupport::EndsWithin(Program->Pid(), 0)) << "the program ended";

  fs::remove(Dir + "/fill");
  fs::remove(Dir + "/fill2");
  EXPECT_EQ(BoardField("APEEL", "Situation"), "Lunch");
  ClickControl("rbMEETING", 20, 9);
  EXPECT_EQ(TXInput::FindWindow("^(Information|Error)$"), 0u);
  EXPECT_EQ(BoardField("APEEL", "Situation"), "In Meeting");
  EXPECT_TRUE(Until("In Meeting ticked", [&] { return Ticked("rbMEETING") && !Ticked("rbLUNCH"); }));
  EXPECT_EQ(Program->Ask("exceptions"), "ok ");
}

}  // namespace
}  // namespace apptest
