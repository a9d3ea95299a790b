// The status-change service meeting rows another connection holds: the board row, the person's
// open history row, the board table's write lock. The change writes nothing, shows no box and
// answers Busy; once the other connection lets go, the same change is recorded. The board and the
// history never disagree in between.
#include <sstream>

#include "AppFolderFixture.h"
#include "receptionist/uDataModule.h"
#include "office/uModuleComponents.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace apptest;
using office::TStatusChangeResult;

class HeldRowsTest : public DataModuleTest<receptionist::Tdm1> {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    if (HasFatalFailure()) return;
    Dialogs->Expect("Please click \"Add\" on the menu bar*", mrOk);
    Dm->openTables();
    AddPeopleIn(*Dm->mainTblAbrelo1, {"Ann Peel", "Bob Marsh"});
    Other = std::make_unique<TComponent>(nullptr);
    office::NewDatabase(Other.get(), "OtherDb", 256);
    OtherBoard = office::NewTable(Other.get(), "OtherBoard", "OtherDb", "Abrelo.dat");
    OtherLog = office::NewTable(Other.get(), "OtherLog", "OtherDb", "EventLog.dat");
    OtherBoard->Open();
    OtherLog->Open();
  }
  void TearDown() override {
    Other.reset();
    DataModuleTest::TearDown();
  }

  // A minute later, the current person changed to Status ("In": checked in).
  TStatusChangeResult ChangeCurrent(const std::string& Status) {
    Clock.Advance(60000);
    return Status == "In" ? Dm->Check_IN() : Dm->CollectTheInfo(Status);
  }
  TStatusChangeResult Change(const std::string& Name, const std::string& Status) {
    EXPECT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant(Name), TLocateOptions{})) << Name;
    return ChangeCurrent(Status);
  }
  // The other connection puts Name's board row, or the newest history row, into edit.
  void HoldBoardRow(const std::string& Name) {
    OtherBoard->Refresh();
    ASSERT_TRUE(OtherBoard->Locate("EmpName", Variant(Name), TLocateOptions{}));
    OtherBoard->Edit();
  }
  void HoldNewestHistoryRow(const std::string& Name) {
    OtherLog->Refresh();
    OtherLog->Last();
    while (!OtherLog->Bof() && OtherLog->FieldByName("Logon")->AsString() != Name) OtherLog->Prior();
    ASSERT_EQ(OtherLog->FieldByName("Logon")->AsString(), Name);
    OtherLog->Edit();
  }
  void Release() {
    if (OtherBoard->State() == dsEdit) OtherBoard->Cancel();
    if (OtherLog->State() == dsEdit) OtherLog->Cancel();
  }
  // The stored board rows and history rows as the other connection reads them.
  std::string Stored() {
    std::ostringstream S;
    OtherBoard->Refresh();
    for (OtherBoard->First(); !OtherBoard->Eof(); OtherBoard->Next())
      S << OtherBoard->FieldByName("EmpName")->AsString() << ": " << OtherBoard->FieldByName("Situation")->AsString()
        << " back " << OtherBoard->FieldByName("Back_At")->AsString() << "\n";
    for (const THistoryRow& R : HistoryRows(Dm->eventlogTblEventLog1))
      S << R.RecNo << " " << R.Logon << " " << R.Situation << (R.Open ? " open" : " closed") << " " << R.TimeOut
        << "\n";
    return S.str();
  }
  // Every person's board row shows the newest history row's status while it is open, "In" otherwise,
  // and only the newest row may be open.
  void ExpectBoardMatchesHistory() {
    const std::vector<THistoryRow> Rows = HistoryRows(Dm->eventlogTblEventLog1);
    OtherBoard->Refresh();
    for (OtherBoard->First(); !OtherBoard->Eof(); OtherBoard->Next()) {
      const std::string Name = OtherBoard->FieldByName("EmpName")->AsString();
      std::vector<THistoryRow> Mine;
      for (const THistoryRow& R : Rows)
        if (R.Logon == Name) Mine.push_back(R);
      for (size_t I = 0; I + 1 < Mine.size(); ++I) EXPECT_FALSE(Mine[I].Open) << Name << " row " << Mine[I].RecNo;
      const bool Out = !Mine.empty() && Mine.back().Open;
      EXPECT_EQ(OtherBoard->FieldByName("Situation")->AsString(), Out ? Mine.back().Situation : "In") << Name;
    }
  }

  std::unique_ptr<TComponent> Other;
  TVmxTable* OtherBoard = nullptr;
  TVmxTable* OtherLog = nullptr;
};

// Each held row makes the change answer Busy with nothing written and no box; released, the same
// change is recorded. A check-in asks whether to clear the person's comment only once the row is
// free: the program holding it may be changing that comment.
TEST_F(HeldRowsTest, AChangeMeetingAHeldRowWritesNothingUntilTheRowIsFree) {
  struct TCase {
    const char* What;
    const char* Name;
    const char* Status;
    bool HoldHistory;   // the person's newest history row; otherwise the board row
    bool OutBefore;     // the person is first set out (an open history row to overwrite or close)
    const char* Comment = "";  // the person's comment on the board
  };
  const TCase Cases[] = {
      {"first absence, board row held", "Bob Marsh", "Lunch", false, false},
      {"open row overwritten, board row held", "Ann Peel", "Vacation", false, true},
      {"check-in, board row held", "Ann Peel", "In", false, true},
      {"open row overwritten, history row held", "Ann Peel", "Other", true, true},
      {"check-in, history row held", "Ann Peel", "In", true, true},
      {"check-in with a comment, board row held", "Bob Marsh", "In", false, true, "At the bank"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    if (C.OutBefore) {
      ASSERT_EQ(Change(C.Name, "Lunch"), TStatusChangeResult::Recorded);
    }
    if (*C.Comment) {
      Dm->mainTblAbrelo1->Edit();
      Dm->mainTblAbrelo1->FieldByName("Job_Site")->SetAsString(C.Comment);
      Dm->mainTblAbrelo1->Post();
    }
    const std::string Before = Stored();
    const size_t Boxes = Dialogs->Transcript().size();
    if (C.HoldHistory) {
      ASSERT_NO_FATAL_FAILURE(HoldNewestHistoryRow(C.Name));
    } else {
      ASSERT_NO_FATAL_FAILURE(HoldBoardRow(C.Name));
    }

    EXPECT_EQ(Change(C.Name, C.Status), TStatusChangeResult::Busy);
    EXPECT_EQ(Dialogs->Transcript().size(), Boxes) << Dialogs->TranscriptText();
    EXPECT_EQ(Dm->mainTblAbrelo1->State(), dsBrowse);
    Release();
    EXPECT_EQ(Stored(), Before);

    if (*C.Comment) Dialogs->Expect("Do you wish to have the notes or comments cleared?", mrYes);
    EXPECT_EQ(Change(C.Name, C.Status), TStatusChangeResult::Recorded);
    EXPECT_EQ(Dialogs->Transcript().size(), Boxes + (*C.Comment ? 1 : 0)) << Dialogs->TranscriptText();
    EXPECT_EQ(Dm->mainTblAbrelo1->FieldByName("Job_Site")->AsString(), "");
    ExpectBoardMatchesHistory();
  }
  EXPECT_EQ(Dialogs->Pending(), 0u);
}

// The board table's write lock held by another program for longer than the engine waits: the
// history row already written goes back (an appended row is removed, a closed row opened again),
// so the board and the history still agree, and the change works once the lock is gone.
TEST_F(HeldRowsTest, ABoardRowThatCannotBeWrittenTakesTheHistoryRowBack) {
  testsupport::TChildProcess Holder("session_helper", {});
  auto Ask = [&Holder](const std::string& Command) {
    Holder.Send(Command);
    const auto Line = Holder.ReadLine(60000);
    return Line ? std::atoi(Line->c_str()) : -9999;
  };
  ASSERT_EQ(Ask("open " + Dir + "/ Abrelo"), 0);
  ASSERT_EQ(Change("Ann Peel", "Lunch"), TStatusChangeResult::Recorded);

  for (const auto& [Name, Status] : {std::pair{"Bob Marsh", "Lunch"}, std::pair{"Ann Peel", "In"}}) {
    SCOPED_TRACE(std::string(Name) + " " + Status);
    const std::string Before = Stored();
    const size_t Boxes = Dialogs->Transcript().size();
    ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant(Name), TLocateOptions{}));
    ASSERT_EQ(Ask("lockwrite"), 0);
    EXPECT_EQ(ChangeCurrent(Status), TStatusChangeResult::Busy);
    ASSERT_EQ(Ask("unlockwrite"), 0);
    EXPECT_EQ(Dialogs->Transcript().size(), Boxes) << Dialogs->TranscriptText();
    EXPECT_EQ(Dm->mainTblAbrelo1->State(), dsBrowse);
    EXPECT_EQ(Stored(), Before);

    EXPECT_EQ(Change(Name, Status), TStatusChangeResult::Recorded);
    ExpectBoardMatchesHistory();
  }
  Holder.Send("exit");
  Holder.Wait();
}

}  // namespace
