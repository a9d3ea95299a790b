// The receptionist's change kept in the board's row at the end of the desktop session, headless:
// kept in the user's settings, and put back into its row at the next start only where that row is
// as it was.
#include <functional>
#include <memory>
#include <string>

#include "BoardFixture.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Desktop.h"
#include "framework/rtl/IniFiles.h"
#include "receptionist/uKeptChange.h"

namespace keptchange_test {
namespace {

using namespace apptest;
using namespace receptionist;

class KeptChangeTest : public MainBoardTest {
 protected:
  // The desktop session ends: the board is asked as at logout, then the program is gone and a new
  // one may start.
  void EndTheSession() {
    TMessage M{};
    M.Msg = WM_QUERYENDSESSION;
    Form->Dispatch(M);
    EXPECT_NE(M.Result, 0);
    TGuiDriver::WaitIdle();
    ProgramGone();
  }
  // The program is gone (its form and data module freed); a new one may start.
  void ProgramGone() {
    delete frmSummary;
    delete dm1;
    Form = nullptr;
    DoneApplication();
    InitApplication();
    SetScreenSize(1024, 768);
  }
  std::string StoredNote(const std::string& Name) {
    TFolderTable Stored(Dir, "Abrelo.dat");
    if (!Stored.T.Locate("EmpName", Variant(Name), TLocateOptions{})) return "(gone)";
    return Stored.T.FieldByName("Job_Site")->AsString();
  }
};

// A note the full disk refused, kept in its row, when the desktop session ends: it is tried once
// more and then kept in the user's settings, and the next start tells of it in one box. It is
// saved into its row when that row is stored as it was; when the person was removed meanwhile or
// the row changed, the box gives the note's text and nothing is written over.
TEST_F(KeptChangeTest, ANoteKeptAtTheSessionsEndIsMadeAtTheNextStartOnlyOnItsUnchangedRow) {
  AddNumberedPeople(10);
  // A note of two lines, with a backslash and spaces at its ends, that the settings keep as typed.
  const std::string Note = " Back at 3\r\nC:\\temp \"x\" ";
  const struct {
    const char* What;
    const char* Person;
    std::function<void(TVmxTable&)> Meanwhile;
    const char* Told;
    std::string Stored;
  } Cases[] = {
      {"the row as it was", "Person 101", nullptr, "*It was kept, and is made again now:*Notes: *Back at 3*", Note},
      {"the person removed", "Person 102", [](TVmxTable& T) { T.Delete(); },
       "*Person 102 is no longer on the board*Please make it again*Notes: *Back at 3*", "(gone)"},
      {"the row changed since", "Person 103",
       [](TVmxTable& T) {
         T.Edit();
         T.FieldByName("Cell_Phone")->SetAsString("555 0103");
         T.Post();
       },
       "*The row was changed since*Please make it again*Notes: *Back at 3*", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const auto Space = std::make_shared<TDiskSpace>();
    StartBoardOn(Space);
    Select(C.Person);
    // The note typed into the row, which the delayed post saves.
    Board()->Edit();
    Board()->FieldByName("Job_Site")->SetAsString(Note);
    Form->Timer2->SetEnabled(true);
    Space->Fill();
    Dialogs->Expect("The change could not be saved; it is kept*disk is full*", mrOk);
    TGuiDriver::Advance(5500);
    ASSERT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    const size_t Boxes = Dialogs->Transcript().size();
    EndTheSession();
    EXPECT_EQ(Dialogs->Transcript().size(), Boxes) << Dialogs->TranscriptText();
    EXPECT_EQ(StoredNote(C.Person), "");
    ASSERT_TRUE(FileExists(ResolveIniFileName(KeptChangesFileName)));

    if (C.Meanwhile) {
      TFolderTable Other(Dir, "Abrelo.dat");
      ASSERT_TRUE(Other.T.Locate("EmpName", Variant(std::string(C.Person)), TLocateOptions{}));
      C.Meanwhile(Other.T);
    }
    Dialogs->Expect(std::string("The change to ") + C.Person + "'s row could not be saved*" + C.Told, mrOk);
    StartBoard();
    TGuiDriver::Advance(5500);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(Dialogs->Transcript().size(), Boxes + 1) << Dialogs->TranscriptText();
    EXPECT_EQ(StoredNote(C.Person), C.Stored);
    EXPECT_EQ(Board()->State(), dsBrowse);
    ExpectNoSurprises();
    EndTheSession();
    // Told once: the next start says nothing of it.
    StartBoard();
    EXPECT_EQ(Dialogs->Transcript().size(), Boxes + 1) << Dialogs->TranscriptText();
    EndTheSession();
  }
}

// A note the full disk refused, kept in its row: the repair of the history's indexes (which closes
// the board's tables) waits for it with one box and leaves it kept; the board's close after its idle
// hours keeps it for the next start, as the session's end does. Neither drops it without a word.
TEST_F(KeptChangeTest, TheIndexRepairWaitsForAKeptNoteAndTheIdleCloseKeepsIt) {
  AddNumberedPeople(10);
  const auto Space = std::make_shared<TDiskSpace>();
  StartBoardOn(Space);
  Select("Person 104");
  Board()->Edit();
  Board()->FieldByName("Job_Site")->SetAsString("Back at 4");
  Form->Timer2->SetEnabled(true);
  Space->Fill();
  Dialogs->Expect("The change could not be saved; it is kept*disk is full*", mrOk);
  TGuiDriver::Advance(5500);
  ASSERT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();

  Dialogs->Expect("A change on the board could not be saved yet; it is kept*", mrOk);
  EXPECT_FALSE(Form->Fix3Indexes());
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Waiting("Person 104"), "Back at 4");

  Form->TimerShutDownTimer(nullptr);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(StoredNote("Person 104"), "");
  ASSERT_TRUE(FileExists(ResolveIniFileName(KeptChangesFileName)));
  ProgramGone();
  Space->Free();
  Dialogs->Expect("The change to Person 104's row could not be saved*It was kept, and is made again now:*Back at 4*",
                  mrOk);
  StartBoard();
  TGuiDriver::Advance(5500);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(StoredNote("Person 104"), "Back at 4");
  EndTheSession();
}

}  // namespace
}  // namespace keptchange_test
