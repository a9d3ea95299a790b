// The receptionist's data module (two sessions) in this process and the individual user's in a
// helper process change statuses of the same and of different people on one folder at once.
// Afterwards every person has at most one open history row, the newest, the board rows match the
// newest history rows, and the tables and their indexes are consistent.
#include <map>
#include <random>

#include "AppFolderFixture.h"
#include "receptionist/uDataModule.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RelationTestSupport.h"

namespace {

using namespace apptest;

class StatusChangeProcessTest : public AppFolderTest {
 protected:
  void TwoProgramsKeepTheBoardAndTheHistoryInStep();
};

TEST_F(StatusChangeProcessTest, TwoProgramsKeepTheBoardAndTheHistoryInStep) { TwoProgramsKeepTheBoardAndTheHistoryInStep(); }

// The same on a folder taken for a network folder (the helper process takes it too): each program
// must see the other's rows, numbers and board changes at its next lock without looking at the
// files' names again.
TEST_F(StatusChangeProcessTest, TwoProgramsKeepTheBoardAndTheHistoryInStepOnANetworkFolder) {
  struct TNetworkFolder {
    explicit TNetworkFolder(const std::string& Dir) { TreatAsNetworkFolder(Dir); }
    ~TNetworkFolder() { TreatAsNetworkFolder(""); }
  } Network(Dir);
  TwoProgramsKeepTheBoardAndTheHistoryInStep();
}

void StatusChangeProcessTest::TwoProgramsKeepTheBoardAndTheHistoryInStep() {
  SetClock(nullptr);  // both programs read the real time
  const std::vector<std::string> Shared{"Ann Peel", "Bob O'Marsh", "Cid \"Red\" Vale"};
  const std::vector<std::string> Own{"Dee Front"};  // only the receptionist changes her
  auto Dm = std::make_unique<receptionist::Tdm1>(nullptr);
  Dm->AfterConstruction();
  Dialogs->Expect("Please click \"Add\"*", mrOk);
  Dm->openTables();
  for (const auto* List : {&Shared, &Own})
    for (const std::string& P : *List) {
      Dm->mainTblAbrelo1->Append();
      Dm->mainTblAbrelo1->FieldByName("EmpName")->SetAsString(P);
      Dm->mainTblAbrelo1->FieldByName("Situation")->SetAsString("In");
      Dm->mainTblAbrelo1->Post();
    }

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

}  // namespace
