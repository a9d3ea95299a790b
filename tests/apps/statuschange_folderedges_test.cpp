// The receptionist's status changes at the folder's edges, headless: a check-in with the folder
// renamed away, and the bulk changes on a disk that fills or a folder that takes no writes.
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "framework/gui/Automation.h"

namespace statuschange_folderedges_test {
namespace {

using namespace apptest;
using namespace receptionist;

class StatusChangeEdgesTest : public MainBoardTest {
 protected:
  // Picks the status menu's item Item on the board's current row, as a right click there does.
  void PickFromStatusMenu(Integer Item) {
    SetPopupResponder([Item](TPopupMenu* Menu) { return Menu->Items()->Items(Item); });
    TRect R;
    Form->theGrid->GetCellRect(1 + Form->theGrid->IndicatorOffset(),
                               Form->theGrid->DataLink()->ActiveRecord() + Form->theGrid->TitleOffset(), R);
    TGuiDriver::MouseDown(Form->theGrid, mbRight, R.Left + 5, R.Top + 3);
    TGuiDriver::MouseUp(Form->theGrid, mbRight, R.Left + 5, R.Top + 3);
    TGuiDriver::WaitIdle();
    SetPopupResponder(nullptr);
  }
  // The stored board row of Name: its status and its note.
  std::pair<std::string, std::string> StoredRow(const std::string& Name) {
    TFolderTable Stored(Dir, "Abrelo.dat");
    if (!Stored.T.Locate("EmpName", Variant(Name), TLocateOptions{})) return {"(gone)", ""};
    return {Stored.T.FieldByName("Situation")->AsString(), Stored.T.FieldByName("Job_Site")->AsString()};
  }
  void SetNote(const std::string& Name, const std::string& Note) {
    TFolderTable Stored(Dir, "Abrelo.dat");
    ASSERT_TRUE(Stored.T.Locate("EmpName", Variant(Name), TLocateOptions{}));
    Stored.T.Edit();
    Stored.T.FieldByName("Job_Site")->SetAsString(Note);
    Stored.T.Post();
  }
  // The stored status of everyone on the board, by name.
  std::map<std::string, std::string> StoredStatuses() {
    std::map<std::string, std::string> Out;
    TFolderTable Stored(Dir, "Abrelo.dat");
    for (Stored.T.First(); !Stored.T.Eof(); Stored.T.Next())
      Out[Stored.T.FieldByName("EmpName")->AsString()] = Stored.T.FieldByName("Situation")->AsString();
    return Out;
  }
  // Runs the bulk change of the menu item Item (everyone From to To) while Refusing(true) has the
  // folder refuse writes for Cause: after the question, one box says how many were changed (the
  // people the table has at To once Refusing(false) let the folder be read again), and names the
  // cause. Each person changed has the history row of the change, the others theirs as before;
  // the board keeps no row in edit. Answers how many changed.
  size_t BulkChangeStopsOnce(const char* Item, const std::string& From, const std::string& To,
                             const std::function<void(bool)>& Refusing, const std::string& Cause) {
    const std::map<std::string, std::string> Before = StoredStatuses();
    std::map<std::string, std::vector<THistoryRow>> HistoryBefore;
    for (const auto& [Name, Status] : Before) HistoryBefore[Name] = HistoryOf(Name);
    Refusing(true);
    const size_t Boxes = Dialogs->Transcript().size();
    Dialogs->Expect("This will change everyone*", mrYes);
    int Told = 0;
    std::string Text;
    // Every box after the question is counted, and answered.
    Dialogs->Driver = [&](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
      if (DialogTextMatches("This will change everyone*", R.Text)) return std::nullopt;
      ++Told;
      Text = R.Text;
      TDialogAnswer A;
      A.Result = mrOk;
      return A;
    };
    ClickMenu(Item);
    Dialogs->Driver = nullptr;
    Refusing(false);
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(Application->ExceptionLog.empty()) << Application->ExceptionLog.front();
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(Told, 1) << Dialogs->TranscriptText();
    EXPECT_EQ(Dialogs->Transcript().size(), Boxes + 2) << Dialogs->TranscriptText();
    EXPECT_EQ(Board()->State(), dsBrowse);

    const std::map<std::string, std::string> After = StoredStatuses();
    size_t Changed = 0;
    for (const auto& [Name, Status] : Before) {
      SCOPED_TRACE(Name);
      const std::vector<THistoryRow> Rows = HistoryOf(Name);
      if (Status != From || After.at(Name) == Status) {
        EXPECT_EQ(After.at(Name), Status);
        EXPECT_EQ(Rows.size(), HistoryBefore[Name].size());
        if (!Rows.empty()) {
          EXPECT_EQ(Rows.back().Open, HistoryBefore[Name].back().Open);
        }
        continue;
      }
      ++Changed;
      EXPECT_EQ(After.at(Name), To);
      // Out: an open row of the new status; back in: the open row closed.
      EXPECT_FALSE(Rows.empty());
      if (Rows.empty()) continue;
      EXPECT_EQ(Rows.back().Open, To != FirstTitle());
      if (To != FirstTitle()) {
        EXPECT_EQ(Rows.back().Situation, To);
      }
    }
    const std::string Count = Changed == 0   ? std::string("Nobody was changed")
                              : Changed == 1 ? std::string("1 person was changed")
                                             : std::to_string(Changed) + " people were changed";
    EXPECT_TRUE(DialogTextMatches(Count + " to \"" + To + "\"*" + Cause, Text)) << Text;
    return Changed;
  }
  std::string FirstTitle() const { return Form->FirstEventTitle(); }
  // The folder made read-only (Refusing) or writable again: its mode says it takes no new file (a
  // program run by the superuser looks at it too), and its disk Space refuses every file made or
  // opened for writing as the kernel would.
  void MakeReadOnly(TDiskSpace& Space, bool Refusing) {
    const auto Write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(Dir, Write, Refusing ? fs::perm_options::remove : fs::perm_options::add);
    Space.Errno = EACCES;
    Space.RefuseWriteOpens = Refusing;
  }
};

// The folder renamed away while two people are out, one with a note (the check-in reads the row
// first to ask about the note) and one without: checking either back in says in one box that the
// folder cannot be reached, as an out status does, with no word of missing rights or of repairs.
// Nothing is written, and both are still out once the folder is back.
TEST_F(StatusChangeEdgesTest, ACheckInWithTheFolderAwaySaysTheFolderCannotBeReached) {
  AddPeople({{"Ann Peel", "In", "Sales"}, {"Bob Marsh", "In", "Sales"}, {"Cy Dorn", "In", "Sales"}});
  StartBoard();
  for (const char* Name : {"Ann Peel", "Bob Marsh"}) {
    Select(Name);
    ClickMenu("ChangeStatus1|Lunch1");
  }
  SetNote("Ann Peel", "At the bank");
  Board()->Refresh();
  const std::string Away = Dir + ".away";
  for (const char* Name : {"Ann Peel", "Bob Marsh"}) {
    SCOPED_TRACE(Name);
    Select(Name);
    fs::rename(Dir, Away);
    const size_t Before = Dialogs->Transcript().size();
    Dialogs->Expect("The in/out program folder cannot be reached*could not be written*cannot be reached*", mrOk);
    PickFromStatusMenu(0);  // "In"
    ASSERT_FALSE(Application->Terminated());
    EXPECT_EQ(Dialogs->Transcript().size(), Before + 1) << Dialogs->TranscriptText();
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(Field("Situation"), "Lunch");
    EXPECT_EQ(Board()->State(), dsBrowse);
    fs::rename(Away, Dir);
  }
  EXPECT_EQ(StoredRow("Ann Peel"), std::make_pair(std::string("Lunch"), std::string("At the bank")));
  EXPECT_EQ(StoredRow("Bob Marsh").first, "Lunch");
  for (const char* Name : {"Ann Peel", "Bob Marsh"}) {
    const auto Rows = HistoryOf(Name);
    ASSERT_EQ(Rows.size(), 1u) << Name;
    EXPECT_TRUE(Rows[0].Open) << Name;
  }
  ExpectNoSurprises();
}

// The bulk changes on a disk that fills while they run, and on a folder that takes no writes (the
// computer person made it read-only: its disk refuses every file opened or made for writing): each
// stops at the first refusal with one box that says how many were changed and why the rest were
// not, rather than a box for every person. Those changed stay changed, with their history rows;
// run again once the folder takes writes, the bulk change changes the rest.
TEST_F(StatusChangeEdgesTest, ABulkChangeStopsAtAFullDiskInOneBoxThatCountsThoseChanged) {
  AddNumberedPeople(100);
  const auto Space = std::make_shared<TDiskSpace>();
  StartBoardOn(Space);
  // Room for the history's first pages and some of its rows, not for all of them. (A check-in
  // writes into rows already there: the disk that fills stops only the change out.)
  const size_t Changed = BulkChangeStopsOnce(
      "ools1|CheckEveryoneOut1", "In", "Gone For The Day",
      [&](bool Refusing) {
        if (Refusing) Space->Room = 48000;
      },
      "disk is full*");
  EXPECT_GT(Changed, 0u);
  EXPECT_LT(Changed, 100u);
  Space->Free();
  Dialogs->Expect("This will change everyone*", mrYes);
  ClickMenu("ools1|CheckEveryoneOut1");
  for (const auto& [Name, Status] : StoredStatuses()) EXPECT_EQ(Status, "Gone For The Day") << Name;
  for (const auto& [Name, Status] : StoredStatuses()) EXPECT_EQ(HistoryOf(Name).size(), 1u) << Name;
  ExpectNoSurprises();
}

TEST_F(StatusChangeEdgesTest, ABulkChangeStopsAtAFolderThatTakesNoWritesInOneBox) {
  AddNumberedPeople(30);
  const auto Space = std::make_shared<TDiskSpace>();
  StartBoardOn(Space);
  const auto ReadOnly = [&](bool Refusing) { MakeReadOnly(*Space, Refusing); };
  const struct {
    const char* Item;
    std::string From, To;
  } Bulks[] = {{"ools1|CheckEveryoneOut1", "In", "Gone For The Day"},
               {"ools1|SignEveryoneCurrentlyGoneForTheDayBackIn1", "Gone For The Day", "In"}};
  for (const auto& B : Bulks) {
    SCOPED_TRACE(B.Item);
    EXPECT_EQ(BulkChangeStopsOnce(B.Item, B.From, B.To, ReadOnly, "no rights to write*"), 0u);
    Dialogs->Expect("This will change everyone*", mrYes);
    ClickMenu(B.Item);
    for (const auto& [Name, Status] : StoredStatuses()) EXPECT_EQ(Status, B.To) << Name;
    ExpectNoSurprises();
  }
}

// A row another program holds during a bulk change waits for the bulk change's retries; the folder
// is made read-only before the row comes free. The retry says so in one box, and the person is
// neither changed later behind the user's back nor dropped without a word.
TEST_F(StatusChangeEdgesTest, ARowHeldDuringABulkChangeThatTheFolderThenRefusesIsToldOnce) {
  AddNumberedPeople(5);
  const auto Space = std::make_shared<TDiskSpace>();
  StartBoardOn(Space);
  {
    TFolderTable Other(Dir, "Abrelo.dat");
    ASSERT_TRUE(Other.T.Locate("EmpName", Variant(std::string("Person 102")), TLocateOptions{}));
    Other.T.Edit();
    Dialogs->Expect("This will change everyone*", mrYes);
    ClickMenu("ools1|CheckEveryoneOut1");
    ASSERT_TRUE(Form->TimerHeldRows->Enabled());
    MakeReadOnly(*Space, true);
    Other.T.Cancel();
  }
  Dialogs->Expect("The people whose rows another program held*were not all changed*no rights to write*", mrOk);
  TGuiDriver::Advance(600);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_FALSE(Form->TimerHeldRows->Enabled());
  TGuiDriver::Advance(3000);
  MakeReadOnly(*Space, false);
  EXPECT_EQ(Dialogs->Transcript().size(), 2u) << Dialogs->TranscriptText();
  for (const auto& [Name, Status] : StoredStatuses())
    EXPECT_EQ(Status, Name == "Person 102" ? "In" : "Gone For The Day") << Name;
  EXPECT_TRUE(HistoryOf("Person 102").empty());
  ExpectNoSurprises();
}

}  // namespace
}  // namespace statuschange_folderedges_test
