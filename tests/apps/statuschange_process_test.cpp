// The receptionist's data module (two sessions) in this process and the individual user's in a
// helper process change statuses of the same and of different people on one folder at once.
// Afterwards every person has at most one open history row, the newest, the board rows match the
// newest history rows, and the tables and their indexes are consistent.
#include <map>
#include <memory>
#include <random>
#include <set>

#include "AppFolderFixture.h"
#include "receptionist/uDataModule.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RelationTestSupport.h"
#include "tests/support/TestFolder.h"

namespace {

using namespace apptest;

class StatusChangeProcessTest : public AppFolderTest {
 protected:
  void TwoProgramsKeepTheBoardAndTheHistoryInStep();
  // The receptionist's data module with its tables open and People on the board, "In".
  std::unique_ptr<receptionist::Tdm1> BoardOf(const std::vector<std::string>& People) {
    auto Dm = std::make_unique<receptionist::Tdm1>(nullptr);
    Dm->AfterConstruction();
    Dialogs->Expect("Please click \"Add\"*", mrOk);
    Dm->openTables();
    AddPeopleIn(*Dm->mainTblAbrelo1, People);
    return Dm;
  }
};

TEST_F(StatusChangeProcessTest, TwoProgramsKeepTheBoardAndTheHistoryInStep) { TwoProgramsKeepTheBoardAndTheHistoryInStep(); }

// The same on a folder taken for a network folder (the helper process takes it too): each program
// must see the other's rows, numbers and board changes at its next lock without looking at the
// files' names again.
TEST_F(StatusChangeProcessTest, TwoProgramsKeepTheBoardAndTheHistoryInStepOnANetworkFolder) {
  const testsupport::TNetworkFolderScope Network(Dir);
  TwoProgramsKeepTheBoardAndTheHistoryInStep();
}

void StatusChangeProcessTest::TwoProgramsKeepTheBoardAndTheHistoryInStep() {
  SetClock(nullptr);  // both programs read the real time
  const std::vector<std::string> Shared{"Ann Peel", "Bob O'Marsh", "Cid \"Red\" Vale"};
  const std::vector<std::string> Own{"Dee Front"};  // only the receptionist changes her
  std::vector<std::string> Everyone = Shared;
  Everyone.insert(Everyone.end(), Own.begin(), Own.end());
  auto Dm = BoardOf(Everyone);

  constexpr int Rounds = 150;
  std::vector<std::string> Args{Dir, "7", std::to_string(Rounds)};
  Args.insert(Args.end(), Shared.begin(), Shared.end());
  testsupport::TChildProcess Helper("individual_dm_helper", Args);
  ASSERT_EQ(Helper.ReadLine(60000), std::optional<std::string>("ready"));
  ASSERT_TRUE(Helper.Send("go"));

  int Boxes = 0;
  std::vector<std::string> BoxTexts;
  Dialogs->Driver = [&](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
    TDialogAnswer A;
    const bool Question = R.Text == "Do you wish to have the notes or comments cleared?";
    if (!Question) {
      ++Boxes;
      BoxTexts.push_back(R.Text);
    }
    A.Result = Question ? mrNo : mrOk;
    return A;
  };
  std::mt19937 Random(11);
  std::vector<std::string> All = Shared;
  All.insert(All.end(), Own.begin(), Own.end());
  const std::vector<std::string> OutTitles{"Lunch", "Medical / Sick", "Vacation", "Gone For The Day"};
  for (int Round = 0; Round < Rounds; ++Round) {
    const std::string& Name = All[Random() % All.size()];
    ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant(Name), TLocateOptions{})) << Name;
    if (Random() % 2)
      Dm->CollectTheInfo(OutTitles[Random() % OutTitles.size()]);
    else
      Dm->Check_IN();
  }
  const std::optional<std::string> Done = Helper.ReadLine(300000);
  EXPECT_EQ(Done, std::optional<std::string>("done 0")) << Helper.ReadToEnd(1000);
  EXPECT_EQ(Helper.Wait(), 0);
  EXPECT_EQ(Boxes, 0) << (BoxTexts.empty() ? "" : BoxTexts.front());

  // Invariants, read afresh.
  Dm->mainTblAbrelo1->Refresh();
  const std::vector<THistoryRow> Rows = HistoryRows(Dm->eventlogTblEventLog1);
  std::map<std::string, std::vector<THistoryRow>> ByName;
  for (const THistoryRow& R : Rows) ByName[R.Logon].push_back(R);
  for (const std::string& Name : All) {
    SCOPED_TRACE(Name);
    const auto& Mine = ByName[Name];
    for (size_t I = 0; I + 1 < Mine.size(); ++I) EXPECT_FALSE(Mine[I].Open) << "row " << Mine[I].RecNo;
    ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant(Name), TLocateOptions{}));
    const std::string Board = Dm->mainTblAbrelo1->FieldByName("Situation")->AsString();
    const bool Out = !Mine.empty() && Mine.back().Open;
    EXPECT_EQ(Board, Out ? Mine.back().Situation : "In");
  }
  EXPECT_EQ(ByName.size(), All.size());
  Dm.reset();
  for (const char* Table : {"Abrelo.dat", "EventLog.dat", "Choices.dat", "BackAt.dat"})
    EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "/" + Table), "") << Table;
}

// Three programs change statuses on a share that drops now and then (each process's file calls
// fail for a moment with the errnos of a lost share, every second or so), each its own people.
// Afterwards, with the share up: every change a program reported done is in the tables once, in
// its order (a change from "In" added a row, one from another absence overwrote the open row's
// status, a check-in closed it), nothing else is, no row number is drawn twice, the board shows
// the last change, and every table checks clean.
TEST_F(StatusChangeProcessTest, ProgramsOnAShareThatDropsKeepEveryChangeReportedDoneOnce) {
  const std::vector<std::vector<std::string>> Desks{
      {"Ann Peel", "Bob O'Marsh"}, {"Cid \"Red\" Vale", "Dee Front"}, {"Eve Stone", "Fay Lee"}};
  std::vector<std::string> Everyone;
  for (const auto& D : Desks) Everyone.insert(Everyone.end(), D.begin(), D.end());
  auto Dm = BoardOf(Everyone);
  std::vector<std::unique_ptr<testsupport::TChildProcess>> Helpers;
  for (size_t I = 0; I < Desks.size(); ++I) {
    std::vector<std::string> Args{Dir, "drops", std::to_string(31 + I), "12"};
    Args.insert(Args.end(), Desks[I].begin(), Desks[I].end());
    Helpers.push_back(std::make_unique<testsupport::TChildProcess>("individual_dm_helper", Args));
    ASSERT_EQ(Helpers.back()->ReadLine(60000), std::optional<std::string>("ready"));
  }
  for (auto& H : Helpers) ASSERT_TRUE(H->Send("go"));
  // Each person's changes as reported done, in order.
  std::map<std::string, std::vector<std::string>> Done;
  size_t Changes = 0;
  for (auto& H : Helpers) {
    for (;;) {
      const std::optional<std::string> Line = H->ReadLine(300000);
      ASSERT_TRUE(Line.has_value()) << H->ReadToEnd(1000);
      if (*Line == "done 0") break;
      ASSERT_EQ(Line->rfind("change ", 0), 0u) << *Line;
      const std::string Change = Line->substr(7);
      const size_t Bar = Change.find('|');
      Done[Change.substr(0, Bar)].push_back(Change.substr(Bar + 1));
      ++Changes;
    }
    EXPECT_EQ(H->Wait(), 0);
  }
  EXPECT_GT(Changes, 20u);

  Dm->mainTblAbrelo1->Refresh();
  const std::vector<THistoryRow> Rows = HistoryRows(Dm->eventlogTblEventLog1);
  std::set<Integer> Numbers;
  std::map<std::string, std::vector<THistoryRow>> ByName;
  for (const THistoryRow& R : Rows) {
    EXPECT_TRUE(Numbers.insert(R.RecNo).second) << "row number " << R.RecNo << " twice";
    ByName[R.Logon].push_back(R);
  }
  for (const std::string& Name : Everyone) {
    SCOPED_TRACE(Name);
    // The rows the changes reported done make: status and whether open.
    std::vector<std::pair<std::string, bool>> Expected;
    std::string Now = "In";
    for (const std::string& Status : Done[Name]) {
      if (Status == "In") {
        if (Now != "In") Expected.back().second = false;
      } else if (Now == "In") {
        Expected.emplace_back(Status, true);
      } else {
        Expected.back().first = Status;
      }
      Now = Status;
    }
    std::vector<std::pair<std::string, bool>> Stored;
    for (const THistoryRow& R : ByName[Name]) Stored.emplace_back(R.Situation, R.Open);
    EXPECT_EQ(Stored, Expected);
    ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant(Name), TLocateOptions{}));
    EXPECT_EQ(Dm->mainTblAbrelo1->FieldByName("Situation")->AsString(), Now);
  }
  Dm.reset();
  for (const char* Table : {"Abrelo.dat", "EventLog.dat", "Choices.dat", "BackAt.dat"})
    EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "/" + Table), "") << Table;
}

// On a folder taken for a network folder, a status change takes the history's write lock for its
// newest-row lookup, together with the row number's resource; a check-in the write lock alone.
// Another process that looks at the history's lock file right after the lookup (the first row the
// change stands on, or the start of its new row) sees it held for writing (nobody reads the history
// or draws a number between the lookup and the row), and free again once the change is over.
TEST_F(StatusChangeProcessTest, OnANetworkFolderAChangeHoldsTheHistoryForWritingFromItsLookup) {
  const testsupport::TNetworkFolderScope Network(Dir);
  // Another process reads the lock file while the change holds its releases: the hold must outlast it.
  const reltest::TLongReleaseHold LongHold;
  SetClock(nullptr);  // the system's tick count: releases are deferred as in the programs
  NoLockerThread = false;
  // The history's table lock and resource 1 as another process reads them from its lock file.
  auto Peek = [&] {
    testsupport::TChildProcess P("relation_helper", {"peek", Dir + "/EventLog.dat", "9"});
    const std::string Line = P.ReadLine(60000).value_or("");
    EXPECT_EQ(P.Wait(), 0);
    return Line.substr(0, Line.find(" counter"));
  };
  auto Dm = BoardOf({"Ann Peel", "Bob Marsh"});
  // The first change opens the history's files; the ones looked at come next.
  ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant("Bob Marsh"), TLocateOptions{}));
  EXPECT_EQ(Dm->CollectTheInfo("Vacation"), office::TStatusChangeResult::Recorded);
  // Releases the change left to the locker thread are carried out at its next tick.
  SleepMs(60);
  TVmxTable* History = Dm->eventlogTblEventLog1;
  std::string AtLookup;
  const auto AfterLookup = [&](TDataSet*) {
    if (AtLookup.empty()) AtLookup = Peek();
  };
  History->AfterScroll = AfterLookup;
  History->BeforeInsert = AfterLookup;
  ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant("Ann Peel"), TLocateOptions{}));
  EXPECT_EQ(Dm->CollectTheInfo("Lunch"), office::TStatusChangeResult::Recorded);
  EXPECT_EQ(AtLookup, "lock -1 resource 1");
  EXPECT_EQ(Peek(), "lock 0 resource 0");
  SleepMs(60);
  AtLookup.clear();
  EXPECT_EQ(Dm->Check_IN(), office::TStatusChangeResult::Recorded);
  EXPECT_EQ(AtLookup, "lock -1 resource 0");
  EXPECT_EQ(Peek(), "lock 0 resource 0");
  History->AfterScroll = nullptr;
  History->BeforeInsert = nullptr;
  const std::vector<THistoryRow> Rows = HistoryRows(History);
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows[1].Logon, "Ann Peel");
  EXPECT_FALSE(Rows[1].Open);
  EXPECT_EQ(Rows[1].Situation, "Lunch");
  EXPECT_NE(Rows[1].RecNo, Rows[0].RecNo);
  Dm.reset();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "/EventLog.dat"), "");
}

// On a folder taken for a network folder, a change right after another program's changes of the
// same person finds the person's newest history row as the other program left it: a row the other
// program closed takes no new absence (the change appends one), and a row the other program
// appended is the one the next change writes over. The history is opened for each change without
// reading a row of its own; the lookup reads what the other program wrote.
TEST_F(StatusChangeProcessTest, OnANetworkFolderAChangeFindsThePersonsRowsAsAnotherProgramLeftThem) {
  const testsupport::TNetworkFolderScope Network(Dir);
  SetClock(nullptr);
  auto Dm = BoardOf({"Ann Peel", "Bob Marsh"});
  // The other program: the individual user's data module in a process of its own.
  auto Other = [&](const std::string& Status) {
    testsupport::TChildProcess P("individual_dm_helper", {Dir, "once", Status, "Ann Peel"});
    EXPECT_EQ(P.ReadLine(60000), std::optional<std::string>("done 0")) << Status;
    EXPECT_EQ(P.Wait(), 0);
  };
  auto Change = [&](const std::string& Status) {
    ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant("Ann Peel"), TLocateOptions{}));
    EXPECT_EQ(Dm->CollectTheInfo(Status), office::TStatusChangeResult::Recorded) << Status;
  };
  auto Situations = [&] {
    std::vector<std::string> S;
    for (const THistoryRow& R : HistoryRows(Dm->eventlogTblEventLog1))
      S.push_back(R.Logon + ":" + R.Situation + (R.Open ? "(open)" : ""));
    return S;
  };
  // Bob's change first: the history's pages and rows are in this program's hands.
  ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant("Bob Marsh"), TLocateOptions{}));
  EXPECT_EQ(Dm->CollectTheInfo("Vacation"), office::TStatusChangeResult::Recorded);
  Change("Lunch");
  Other("In");
  Change("In Meeting");
  EXPECT_EQ(Situations(), (std::vector<std::string>{"Bob Marsh:Vacation(open)", "Ann Peel:Lunch",
                                                    "Ann Peel:In Meeting(open)"}));
  Other("In");
  Other("Other");
  Change("Gone For The Day");
  EXPECT_EQ(Situations(), (std::vector<std::string>{"Bob Marsh:Vacation(open)", "Ann Peel:Lunch",
                                                    "Ann Peel:In Meeting", "Ann Peel:Gone For The Day(open)"}));
  Dm->mainTblAbrelo1->Refresh();
  ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant("Ann Peel"), TLocateOptions{}));
  EXPECT_EQ(Dm->mainTblAbrelo1->FieldByName("Situation")->AsString(), "Gone For The Day");
  Dm.reset();
  for (const char* Table : {"Abrelo.dat", "EventLog.dat"})
    EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "/" + Table), "") << Table;
}

}  // namespace
