// The individual-user program while connected, at the folder's edges: a folder the user may no
// longer write and a folder renamed away meet each way the screen writes the user's row or reads
// the folder (a preset or typed return time, a return date typed and left or left to the idle
// disconnect, a message, the board of everyone, the reconnect, Exit). Each says once what is
// wrong (each click that tries the folder anew says it again), no error reaches the program, the
// screen shows what is stored, and once the folder is back the next click records. A message the
// full disk refused stays kept across the other paths.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrinFixture.h"
#include "engine/session/VmxSession.h"
#include "tests/support/FullDiskFileSystem.h"

namespace kestrin_folderedges_test {
namespace {

using namespace apptest;
using individual::TfrmMainMenu;

enum class TEdge { NoRights, Gone };

struct TCase {
  const char* Name;
  TEdge Edge;
  std::function<void(TfrmMainMenu*)> Act;
  bool Exits = false;
  // The edge comes while the message editor is open, not before the action.
  bool EdgeInTheEditor = false;
  // The boxes shown: one for each click that tries the folder anew.
  size_t Boxes = 1;
};

// The edge, made by the test once the case's program is connected.
std::function<void()> MakeEdge;

void TypeDateAndLeave(TfrmMainMenu* S) {
  S->xqDBDateTimePicker1->SetFocus();
  TGuiDriver::PressKey(VK_RIGHT);
  TGuiDriver::TypeText("23");
  S->pnlShowTheTime->SetFocus();
}
void TypeDateAndWait(TfrmMainMenu* S) {
  S->xqDBDateTimePicker1->SetFocus();
  TGuiDriver::PressKey(VK_RIGHT);
  TGuiDriver::TypeText("23");
  TGuiDriver::Advance(45000);
}
void TypeTime(TfrmMainMenu* S) {
  S->pnlShowTheTime->SetFocus();
  S->pnlShowTheTime->SelectAll();
  TGuiDriver::TypeText("3:15");
}
void Everyone(TfrmMainMenu* S) {
  // The board, when it comes up, is read a page down and closed again.
  TGuiDriver::RunInLoop([] {
    if (TGuiDriver::ModalStack().empty()) return;
    TGuiDriver::PressKey(VK_NEXT);
    TGuiDriver::CloseModal(mrCancel);
  });
  TGuiDriver::ClickMenu(S->Summary1);
}
void AMessage(TfrmMainMenu* S) {
  S->xqMemoDialog1->OnInitDialog = [](TxqMemoDlg* Dlg) {
    TGuiDriver::RunInLoop([Dlg] {
      MakeEdge();
      Dlg->Memo->SetFocus();
      TGuiDriver::TypeText("At the depot");
      TGuiDriver::Click(Dlg->OKButton);
    });
  };
  TGuiDriver::Click(S->btnPost);
}

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> All = {
      {"ADateTypedAndLeft", TEdge::NoRights, TypeDateAndLeave},
      {"ADateTypedAndTheIdleDisconnect", TEdge::NoRights, TypeDateAndWait},
      {"Everyone", TEdge::NoRights, Everyone},
      {"TheReconnectAfterTheIdleDisconnect", TEdge::NoRights,
       [](TfrmMainMenu* S) {
         TGuiDriver::Advance(45000);
         TGuiDriver::Click(S->rbMEETING, 8, 8);
         TGuiDriver::Click(S->TimeButtons[12], 8, 8);
       },
       false, false, 2},
      {"APresetTime", TEdge::Gone, [](TfrmMainMenu* S) { TGuiDriver::Click(S->TimeButtons[12], 8, 8); }},
      {"ATypedTime", TEdge::Gone,
       [](TfrmMainMenu* S) {
         TypeTime(S);
         TGuiDriver::Advance(2100);
         TGuiDriver::Advance(2100);
       }},
      {"ADateTypedAndLeft", TEdge::Gone, TypeDateAndLeave},
      {"ADateTypedAndTheIdleDisconnect", TEdge::Gone, TypeDateAndWait},
      {"AMessage", TEdge::Gone, AMessage, false, true},
      {"Everyone", TEdge::Gone, Everyone},
      {"ExitJustAfterATypedTime", TEdge::Gone,
       [](TfrmMainMenu* S) {
         TypeTime(S);
         TGuiDriver::ClickMenu(S->Exit1);
         TGuiDriver::WaitIdle();
       },
       true},
  };
  return All;
}

class KestrinFolderEdgeTest : public KestrinTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(KestrinFolderEdgeTest, IsToldOnceAndTheScreenShowsWhatIsStored) {
  const TCase& C = Cases()[GetParam()];
  AnswerEveryBoxWithOk();
  std::shared_ptr<TDiskSpace> Space;
  StartThenReconnectOnADiskOfItsOwn(Space);
  if (HasFatalFailure()) return;
  const std::string Date = Row("APEEL", "Return_Date");
  ASSERT_TRUE(Dialogs->Transcript().empty()) << Dialogs->TranscriptText();

  const std::string Away = Dir + ".away";
  MakeEdge = [&] {
    if (C.Edge == TEdge::NoRights) {
      // The folder takes no new file (a program run by the superuser looks at its mode too), and
      // its disk refuses every file opened for writing, as the kernel would.
      fs::permissions(Dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      Space->Errno = EACCES;
      Space->RefuseWriteOpens = true;
    } else {
      fs::rename(Dir, Away);
    }
  };
  if (!C.EdgeInTheEditor) MakeEdge();
  C.Act(Screen1);
  TGuiDriver::WaitIdle();

  const auto& Told = Dialogs->Transcript();
  ASSERT_EQ(Told.size(), C.Boxes) << Dialogs->TranscriptText();
  for (const auto& Shown : Told) {
    const std::string& Box = Shown.Request.Text;
    if (C.Edge == TEdge::NoRights) {
      EXPECT_TRUE(DialogTextMatches("You have no rights to write in the in/out program folder*", Box)) << Box;
    } else {
      EXPECT_TRUE(DialogTextMatches("The in/out program folder cannot be reached*" + Dir + "*", Box)) << Box;
    }
  }
  EXPECT_TRUE(Application->ExceptionLog.empty()) << Application->ExceptionLog.front();
  EXPECT_EQ(Application->Terminated(), C.Exits);
  if (!C.Exits) {
    EXPECT_FALSE(Screen1->Label1->Visible()) << "the busy line shows";
    EXPECT_EQ(Screen1->pnlShowTheTime->Text(), "8:00 am");
    EXPECT_FALSE(Screen1->TimeButtons[12]->Checked());
    EXPECT_TRUE(Screen1->TimeButtons[2]->Checked()) << "the preset of the time stored";
    EXPECT_EQ(Screen1->xqDBDateTimePicker1->Text(), Date);
    EXPECT_EQ(Screen1->pnlReturnDate->Caption(), Date);
    EXPECT_TRUE(Screen1->rbLUNCH->Checked());
    // A message typed stays with the editor for the next "Create or View".
    if (C.EdgeInTheEditor) {
      EXPECT_TRUE(Screen1->xqMemoDialog1->HoldsTypedText());
    }
  }

  if (C.Edge == TEdge::NoRights) {
    Space->RefuseWriteOpens = false;
    fs::permissions(Dir, fs::perms::owner_write, fs::perm_options::add);
  } else {
    fs::rename(Away, Dir);
  }
  EXPECT_EQ(Row("APEEL", "Back_At"), "8:00 am");
  EXPECT_EQ(Row("APEEL", "Return_Date"), Date);
  EXPECT_EQ(Row("APEEL", "Job_Site"), "");
  if (C.Exits) return;
  TGuiDriver::Click(Screen1->TimeButtons[14], 8, 8);
  EXPECT_EQ(Row("APEEL", "Back_At"), "2:00 pm");
  EXPECT_TRUE(Screen1->TimeButtons[14]->Checked());
  EXPECT_EQ(Told.size(), C.Boxes) << Dialogs->TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Paths, KestrinFolderEdgeTest, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& I) {
                           const TCase& C = Cases()[I.param];
                           return std::string(C.Edge == TEdge::NoRights ? "NoRights_" : "FolderGone_") + C.Name;
                         });

// The full disk after the idle disconnect: each click that tries anew and is refused says why in
// one box of its own (not once for all of them), nothing is stored meanwhile, and once there is
// room again the next click is stored.
TEST_F(KestrinTest, AFullDiskIsToldAtEachClickAfterTheIdleDisconnect) {
  AnswerEveryBoxWithOk();
  std::shared_ptr<TDiskSpace> Space;
  StartThenReconnectOnADiskOfItsOwn(Space);
  if (HasFatalFailure()) return;
  const std::string Lunch = Row("APEEL", "Situation");
  ASSERT_TRUE(Dialogs->Transcript().empty()) << Dialogs->TranscriptText();

  Space->Fill();
  const auto& Told = Dialogs->Transcript();
  const auto ClickTold = [&](const std::function<void()>& Click, const char* What) {
    SCOPED_TRACE(What);
    const size_t Before = Told.size();
    Click();
    TGuiDriver::WaitIdle();
    ASSERT_EQ(Told.size(), Before + 1) << Dialogs->TranscriptText();
    EXPECT_TRUE(DialogTextMatches("The disk that holds the in/out program folder is full*", Told.back().Request.Text))
        << Told.back().Request.Text;
    EXPECT_TRUE(Application->ExceptionLog.empty()) << Application->ExceptionLog.front();
    EXPECT_TRUE(Screen1->rbLUNCH->Checked());
    EXPECT_EQ(Screen1->pnlShowTheTime->Text(), "8:00 am");
  };
  ClickTold([&] { ClickStatus(Screen1->rbMEETING); }, "a status while connected");
  // The disconnect deletes the lock files; the room they leave is taken at once by others.
  TGuiDriver::Advance(45000);
  Space->Fill();
  ClickTold([&] { ClickStatus(Screen1->rbMEETING); }, "a status after the idle disconnect");
  ClickTold([&] { ClickStatus(Screen1->rbMEETING); }, "the same status again");
  ClickTold([&] { ClickStatus(Screen1->rbIN); }, "in");
  ClickTold([&] { TGuiDriver::Click(Screen1->TimeButtons[12], 8, 8); }, "a preset return time");
  // The idle disconnect of a program that is not connected says nothing.
  const size_t Clicked = Told.size();
  TGuiDriver::Advance(45000);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Told.size(), Clicked) << Dialogs->TranscriptText();
  EXPECT_EQ(Row("APEEL", "Situation"), Lunch);
  EXPECT_EQ(Row("APEEL", "Back_At"), "8:00 am");

  Space->Free();
  ClickStatus(Screen1->rbMEETING);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Row("APEEL", "Situation"), Screen1->rbMEETING->Caption());
  EXPECT_TRUE(Screen1->rbMEETING->Checked());
  EXPECT_EQ(Told.size(), Clicked) << Dialogs->TranscriptText();
}

// The share lost while the program is connected, each errno of a lost share in turn: the click says
// once that the folder cannot be reached and the screen keeps the row as last read (its return time
// and note too). Index files that cannot be looked at are not missing ones: no index repair starts,
// which would close the tables, blank the screen and leave the name in red.
TEST_F(KestrinTest, AShareLostWhileConnectedIsToldAndTheScreenKeepsTheRowAsLastRead) {
  AnswerEveryBoxWithOk();
  ASSERT_TRUE(Start());
  ClickStatus(Screen1->rbLUNCH);
  TGuiDriver::Click(Screen1->TimeButtons[12], 8, 8);
  TGuiDriver::WaitIdle();
  ASSERT_EQ(Row("APEEL", "Back_At"), "1:00 pm");
  const std::string Name = Screen1->pnlShowName->Caption();
  const TColor NameColour = Screen1->pnlShowName->Font()->Color();
  const auto& Told = Dialogs->Transcript();
  ASSERT_TRUE(Told.empty()) << Dialogs->TranscriptText();
  struct TShareBack {
    ~TShareBack() { DropShare(0); }
  } Back;
  for (const int Errno : {EIO, ESTALE, ETIMEDOUT}) {
    SCOPED_TRACE(Errno);
    ASSERT_TRUE(individual::dm1->mainTblAbrelo1->Active());
    const size_t Before = Told.size();
    DropShare(Errno);
    ClickStatus(Screen1->rbMEETING);
    TGuiDriver::WaitIdle();
    DropShare(0);
    ASSERT_EQ(Told.size(), Before + 1) << Dialogs->TranscriptText();
    EXPECT_TRUE(DialogTextMatches("The in/out program folder cannot be reached*", Told.back().Request.Text))
        << Told.back().Request.Text;
    EXPECT_TRUE(Screen1->rbLUNCH->Checked());
    EXPECT_EQ(Screen1->pnlShowTheTime->Text(), "1:00 pm");
    EXPECT_EQ(Screen1->pnlShowName->Caption(), Name);
    EXPECT_EQ(Screen1->pnlShowName->Font()->Color(), NameColour);
    // The share back, the next clicks are made.
    ClickStatus(Screen1->rbLUNCH);
    TGuiDriver::Click(Screen1->TimeButtons[12], 8, 8);
    TGuiDriver::WaitIdle();
    EXPECT_EQ(Row("APEEL", "Situation"), "Lunch");
    EXPECT_EQ(Row("APEEL", "Back_At"), "1:00 pm");
    EXPECT_EQ(Told.size(), Before + 1) << Dialogs->TranscriptText();
  }
  EXPECT_TRUE(Application->ExceptionLog.empty()) << Application->ExceptionLog.front();
}

}  // namespace
}  // namespace kestrin_folderedges_test
