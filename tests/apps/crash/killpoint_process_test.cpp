// A program killed at any point of a write leaves the folder whole for the next one. A helper
// process makes one change of the board and the history log and ends itself right after the n-th
// change of the tables' files (the lock files' own changes are not counted: the lock-file tests
// kill there), for every n the change makes; then a new program opens the folder and
// finds every table and index consistent (each index walk shows each record once), at most one open
// history row per person, and one more change of everyone succeeds.
#include <filesystem>
#include <map>
#include <set>

#include "apps/AppFolderFixture.h"
#include "engine/storage/qzFileSystem.h"
#include "receptionist/uDataModule.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RelationTestSupport.h"

namespace {

using namespace apptest;

const std::vector<std::string> People{"Ann Peel", "Bob Marsh", "Cid Vale", "Dee Front",
                                      "Eve Stone", "Fay Green", "Gus Hill", "Hal Brook"};
// The tables the changes write.
const char* const Tables[] = {"Abrelo.dat", "EventLog.dat"};

struct TKillCase {
  const char* What;
  const char* Module;     // the program that is killed
  bool WithHistory;       // everybody has closed history rows (else the history is empty)
  const char* OutPerson;  // nobody, or one person left out with an open history row
  const char* Operation;  // crash_helper's operation
  const char* Person;     // the person it works on
};

void PrintTo(const TKillCase& C, std::ostream* Os) { *Os << C.What; }

class CrashSafetyTest : public AppFolderTest, public ::testing::WithParamInterface<TKillCase> {
 protected:
  void SetUp() override {
    AppFolderTest::SetUp();
    SetClock(nullptr);  // the helper reads the real time: so does the rest of the history
    Dialogs->Driver = [this](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
      TDialogAnswer A;
      const bool Question = R.Text == "Do you wish to have the notes or comments cleared?";
      // An empty board asks for names at opening.
      if (!Question && R.Text.rfind("Please click \"Add\"", 0) != 0) BoxTexts.push_back(R.Text);
      A.Result = Question ? mrNo : mrOk;
      return A;
    };
  }

  // A receptionist's data module on the working folder.
  std::unique_ptr<receptionist::Tdm1> OpenModule() {
    auto Dm = std::make_unique<receptionist::Tdm1>(nullptr);
    Dm->AfterConstruction();
    Dm->openTables();
    return Dm;
  }

  // The folder before the change: eight people, their history as the case wants it.
  void MakeTemplate(const TKillCase& C) {
    auto Dm = OpenModule();
    for (const std::string& P : People) {
      Dm->mainTblAbrelo1->Append();
      Dm->mainTblAbrelo1->FieldByName("EmpName")->SetAsString(P);
      Dm->mainTblAbrelo1->FieldByName("Situation")->SetAsString("In");
      Dm->mainTblAbrelo1->FieldByName("Job_Site")->SetAsString("Desk of " + P);
      Dm->mainTblAbrelo1->Post();
    }
    for (const std::string& P : People) {
      if (!C.WithHistory) break;
      ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant(P), TLocateOptions{}));
      Dm->CollectTheInfo("Lunch");
      Dm->Check_IN();
    }
    if (*C.OutPerson) {
      ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant(std::string(C.OutPerson)), TLocateOptions{}));
      Dm->CollectTheInfo("In Meeting");
    }
    ASSERT_TRUE(BoxTexts.empty()) << BoxTexts.front();
  }

  // Copies the files of From into a fresh folder To.
  static void CopyFolder(const std::string& From, const std::string& To) {
    fs::remove_all(To);
    fs::create_directories(To);
    for (const auto& E : fs::directory_iterator(From)) fs::copy_file(E.path(), fs::path(To) / E.path().filename());
  }

  // Every table consistent, at most one open history row per person, the board showing the newest
  // history row of everybody: Where names the moment.
  void ExpectWhole(receptionist::Tdm1& Dm, const std::string& Where, bool BoardMatches) {
    for (const char* T : Tables) EXPECT_EQ(reltest::CheckTableIntegrity(Work + "/" + T), "") << Where << " " << T;
    std::map<std::string, std::vector<THistoryRow>> ByName;
    std::set<Integer> Numbers;
    for (const THistoryRow& R : HistoryRows(Dm.eventlogTblEventLog1)) {
      EXPECT_TRUE(Numbers.insert(R.RecNo).second) << Where << ": TheRecNo " << R.RecNo << " twice";
      ByName[R.Logon].push_back(R);
    }
    for (auto& [Name, Rows] : ByName) {
      int Open = 0;
      for (const THistoryRow& R : Rows) Open += R.Open ? 1 : 0;
      EXPECT_LE(Open, 1) << Where << ": " << Name << " has " << Open << " open history rows";
      if (!BoardMatches || !Dm.mainTblAbrelo1->Locate("EmpName", Variant(Name), TLocateOptions{})) continue;
      const std::string Board = Dm.mainTblAbrelo1->FieldByName("Situation")->AsString();
      EXPECT_EQ(Board, Rows.back().Open ? Rows.back().Situation : "In") << Where << ": " << Name;
    }
  }

  std::string Work;
  std::vector<std::string> BoxTexts;
};

TEST_P(CrashSafetyTest, AKillAtAnyFileChangeLeavesTheFolderWhole) {
  const TKillCase& C = GetParam();
  const fs::path Template = Dir + "/template";
  Work = Dir + "/work";
  fs::create_directories(Template);
  std::vector<fs::path> Made;
  for (const auto& E : fs::directory_iterator(Dir))
    if (E.is_regular_file()) Made.push_back(E.path());
  for (const fs::path& P : Made) fs::rename(P, Template / P.filename());
  fs::current_path(Template);
  MakeTemplate(C);
  if (HasFatalFailure()) return;

  // The change run to its end tells how many file changes it makes.
  CopyFolder(Template.string(), Work);
  Integer Changes = 0;
  {
    testsupport::TChildProcess Helper("crash_helper", {Work, C.Module, "once", C.Operation, C.Person, "0"});
    ASSERT_EQ(Helper.ReadLine(60000), std::optional<std::string>("ready"));
    const std::optional<std::string> Line = Helper.ReadLine(60000);
    ASSERT_TRUE(Line && Line->rfind("changes ", 0) == 0) << Helper.ReadToEnd(1000);
    Changes = std::stoi(Line->substr(8));
    ASSERT_EQ(Helper.Wait(), 0);
  }
  ASSERT_GT(Changes, 0);

  for (Integer N = 1; N <= Changes; ++N) {
    const std::string Where = std::string(C.What) + ", killed after file change " + std::to_string(N);
    SCOPED_TRACE(Where);
    CopyFolder(Template.string(), Work);
    {
      testsupport::TChildProcess Helper("crash_helper",
                                        {Work, C.Module, "once", C.Operation, C.Person, std::to_string(N)});
      ASSERT_EQ(Helper.ReadLine(60000), std::optional<std::string>("ready"));
      ASSERT_EQ(Helper.Wait(), KilledAtFileChangeExitCode) << Helper.ReadToEnd(1000);
    }
    fs::current_path(Work);
    auto Dm = OpenModule();
    // The killed program may have written the history row but not yet the board row; the next
    // change of that person mends it, so the board is compared only after everybody's change.
    ExpectWhole(*Dm, Where, false);
    if (HasFailure()) break;
    Dm->mainTblAbrelo1->Refresh();
    for (const std::string& P : People) {
      if (!Dm->mainTblAbrelo1->Locate("EmpName", Variant(P), TLocateOptions{})) continue;
      if (Dm->mainTblAbrelo1->FieldByName("Situation")->AsString() == "In") Dm->CollectTheInfo("Vacation");
      else Dm->Check_IN();
    }
    EXPECT_TRUE(BoxTexts.empty()) << Where << ": " << BoxTexts.front();
    BoxTexts.clear();
    Dm->mainTblAbrelo1->Refresh();
    ExpectWhole(*Dm, Where + ", then everybody changed", true);
    Dm.reset();
    fs::current_path(Dir);
    if (HasFailure()) break;  // one kill point's faults are enough to read
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, CrashSafetyTest,
    ::testing::Values(TKillCase{"status change", "receptionist", true, "", "out", "Cid Vale"},
                      TKillCase{"check-in", "receptionist", true, "Dee Front", "in", "Dee Front"},
                      TKillCase{"first-ever history row", "individual", false, "", "out", "Eve Stone"},
                      TKillCase{"delete", "receptionist", true, "Fay Green", "delete", "Fay Green"},
                      TKillCase{"memo edit", "receptionist", true, "", "memo", "Gus Hill"}),
    [](const ::testing::TestParamInfo<TKillCase>& I) {
      std::string N = I.param.What;
      for (char& Ch : N)
        if (!std::isalnum(static_cast<unsigned char>(Ch))) Ch = '_';
      return N;
    });

}  // namespace
