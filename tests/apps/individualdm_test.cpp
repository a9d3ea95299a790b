// The individual user's data module on real table files: where its service differs from the
// receptionist's (any capitals of "Gone For The Day", "?" always, the comment question always, the
// own-status screen's return date and first title) and its start-up failure.
#include "individual/uKestrinDataModule.h"

#include "AppFolderFixture.h"

namespace {

using namespace apptest;
using individual::Tdm1;

using IndividualDmTest = DataModuleTest<Tdm1>;

TEST_F(IndividualDmTest, TheUsersOwnChangesFollowTheScreen) {
  Dm->OpenTables();
  Dm->mainTblAbrelo1->Append();
  Dm->mainTblAbrelo1->FieldByName("EmpName")->SetAsString("Ann \"Red\" Peel");
  Dm->mainTblAbrelo1->FieldByName("Job_Site")->SetAsString("at the bank");
  Dm->mainTblAbrelo1->Post();
  std::vector<std::string> Shown;
  Dm->OnShowReturnDate = [&](const std::string& D) { Shown.push_back(D); };
  Dm->OnFirstEventTitle = [] { return std::string("Here"); };

  struct Case {
    const char* Status;
    Integer Days;  // on Friday 11 December 2026
  };
  for (const Case C : {Case{"GONE FOR THE DAY", 3}, Case{"gone for the day", 3}, Case{"Lunch", 0}}) {
    SCOPED_TRACE(C.Status);
    SetDay(2026, 12, 11);
    Dm->CollectTheInfo(C.Status);
    const TDateTime Expected = EncodeDate(2026, 12, 11) + C.Days;
    EXPECT_EQ(Dm->mainTblAbrelo1->FieldByName("Return_Date")->AsDateTime(), Expected);
    EXPECT_EQ(Shown.back(), DateToStr(Expected));
    EXPECT_EQ(Board("Back_At"), "?");
  }
  // One open row, overwritten each time; check-in asks about the comment and takes the screen's title.
  Dialogs->Expect("Do you wish to have the notes or comments cleared?", mrYes);
  Dm->Check_IN();
  EXPECT_EQ(Board("Situation"), "Here");
  EXPECT_EQ(Board("Job_Site"), "");
  const auto Rows = HistoryRows(Dm->mainTblEventLog1);
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Situation, "Lunch");
  EXPECT_EQ(Rows[0].JobSite, "at the bank");
  EXPECT_FALSE(Rows[0].Open);
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(IndividualDmTest, TablesThatCannotOpenEndTheProgram) {
  fs::remove(Dir + "/Choices.dat");
  Dialogs->Expect("In the \"individual user\" program, I cannot open the program's database tables ...*Read-Only\"!",
                  mrOk);
  ASSERT_FALSE(Application->Terminated());
  Dm->OpenTables();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(Dialogs->Pending(), 0u);
}

}  // namespace
