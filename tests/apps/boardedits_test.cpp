// What the receptionist edits on the board, with another program changing the same rows on the
// same folder: a post compares the row as stored with the row the editor was opened on and lets the
// person choose where another program changed what is written; an editor belongs to the person it
// was opened on, typed in or not; an edit reads only what it writes.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "controls/grid/Xqmemo.h"
#include "framework/gui/Automation.h"

namespace boardedits_test {
namespace {

using namespace apptest;
using namespace receptionist;
namespace fs = std::filesystem;


class BoardEditsTest : public MainBoardTest {
 protected:
  // The board started on a disk whose writes Refuse(true) refuses, as when the board's user lost
  // the rights to write the folder (other programs' users still write it).
  void StartBoardOnADiskThatRefuses() {
    Space = std::make_shared<TDiskSpace>();
    Space->Errno = EACCES;
    StartBoardOn(Space);
  }
  void Refuse(bool On) {
    Space->RefuseWriteOpens = On;
    if (On)
      Space->Fill();
    else
      Space->Free();
  }
  std::shared_ptr<TDiskSpace> Space;
};

// The note box open on Ann while another program stores her note; then OK: the person is told and
// sees both, and chooses: keep mine, keep theirs, or both.
TEST_F(BoardEditsTest, ANoteConfirmedOverAnotherProgramsNoteShowsBothAndStoresTheChoice) {
  AddStaff();
  StartBoard();
  struct TCase {
    Integer Answer;
    std::string Stored;
  };
  const TCase Cases[] = {{mrYes, "Mine"}, {mrNo, "Theirs"}, {mrAll, "Theirs\r\nMine"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Stored);
    WriteElsewhere("Ann Peel", {{"Job_Site", ""}});
    TGuiDriver::Advance(15500);
    Form->theGrid->SetFocus();
    Select("Ann Peel");
    Form->theGrid->SelectDataColumn(4);
    TGuiDriver::WaitIdle();
    ASSERT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "Job_Site");
    Form->theGrid->OnMemoOpen = [&](TxqDBGrid*, TxqMemoDialog* D) {
      D->OnInitDialog = [&](TxqMemoDlg* Dlg) {
        TGuiDriver::RunInLoop([&, Dlg] {
          WriteElsewhere("Ann Peel", {{"Job_Site", "Theirs"}});
          Dlg->Memo->SetFocus();
          TGuiDriver::TypeText("Mine");
          TGuiDriver::Click(Dlg->OKButton);
        });
      };
    };
    Dialogs->Expect("Another program changed Ann Peel's row*Note stored now: \"Theirs\"*Note typed here: \"Mine\"*",
                    C.Answer);
    Form->theGrid->Perform(WM_KEYDOWN, VK_F2, 0);
    TGuiDriver::WaitIdle();
    Form->theGrid->OnMemoOpen = nullptr;
    TGuiDriver::Advance(5500);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(StoredField("Ann Peel", "Job_Site"), C.Stored);
  }
  ExpectNoSurprises();
}

// A return time typed for Bob (out at lunch as the board shows him) after another program signed
// him In: the person is told the status changed and chooses; a phone typed over a phone changed
// elsewhere the same. A change elsewhere of a column the post does not write asks nothing.
TEST_F(BoardEditsTest, ACellTypedOverAnotherProgramsChangeAsksBeforeItIsStored) {
  AddStaff();
  StartBoard();
  struct TCase {
    const char* Person;
    Integer Column;
    std::vector<std::pair<std::string, std::string>> Elsewhere;
    std::string Typed, Asked;
    Integer Answer;
    const char* Field;
    std::string Stored;
  };
  const TCase Cases[] = {
      {"Bob Marsh", 2, {{"Situation", "In"}}, "2:15 pm", "*Return time stored now: \"\" (the status is now \"In\"*", mrNo,
       "Back_At", ""},
      {"Cy O'Neil", 6, {{"Cell_Phone", "555-0100"}}, "555-0199", "*Phone stored now: \"555-0100\"*", mrYes,
       "Cell_Phone", "555-0199"},
      {"Eve Lark", 6, {{"Job_Site", "Out back"}}, "555-0123", "", 0, "Cell_Phone", "555-0123"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Person);
    Form->theGrid->SetFocus();
    Select(C.Person);
    Form->theGrid->SelectDataColumn(C.Column);
    TGuiDriver::WaitIdle();
    WriteElsewhere(C.Person, C.Elsewhere);
    if (!C.Asked.empty()) Dialogs->Expect("Another program changed " + std::string(C.Person) + "'s row*" + C.Asked, C.Answer);
    TGuiDriver::TypeText(C.Typed);
    TGuiDriver::Advance(5500);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(StoredField(C.Person, C.Field), C.Stored);
    for (const auto& [Field, Value] : C.Elsewhere) {
      if (Field == C.Field) continue;
      EXPECT_EQ(StoredField(C.Person, Field), Value);
    }
  }
  ExpectNoSurprises();
}

// Show Out Only: Bob's department typed and Return (the editor moves on to his phone, not typed
// in); another program signs Bob In, and at the refresh he leaves the view. The editor closes with a
// word, and the keys typed after it are stored for nobody: Dee's phone stays as it was. A return
// time clicked (not typed) the same.
TEST_F(BoardEditsTest, AnEditorNotTypedInClosesWhenItsPersonLeavesTheView) {
  AddStaff();
  StartBoard();
  ASSERT_NO_FATAL_FAILURE(ShowOutOnlyOnBobsCell(5));
  TypeSlowly("Mar", 500);
  TGuiDriver::PressKey(VK_RETURN);
  TGuiDriver::WaitIdle();
  ASSERT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "Cell_Phone");
  TGuiDriver::Advance(5500);
  ASSERT_EQ(StoredField("Bob Marsh", "AM_PM"), "Mar");
  SignedInElsewhereLeavesTheView("Bob Marsh", "Dee Stone");
  EXPECT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "EmpName");
  TypeSlowly("0777", 500);
  TGuiDriver::PressKey(VK_RETURN);
  TGuiDriver::Advance(21000);
  for (const char* Out : {"Dee Stone", "Fay Moss"}) EXPECT_EQ(StoredField(Out, "Cell_Phone"), "") << Out;
  EXPECT_EQ(StoredField("Bob Marsh", "Cell_Phone"), "");

  // The return time of Dee, clicked, not typed; another program signs her In.
  Form->theGrid->SetFocus();
  Select("Dee Stone");
  Form->theGrid->SelectDataColumn(2);
  TGuiDriver::WaitIdle();
  SignedInElsewhereLeavesTheView("Dee Stone", "Fay Moss");
  TypeSlowly("3:00 pm", 300);
  TGuiDriver::Advance(21000);
  EXPECT_EQ(StoredField("Fay Moss", "Back_At"), "");
  ExpectNoSurprises();
}

// A note typed on the board that the folder refuses (the board's user lost the rights to write it)
// is held apart from the rows: the board reads every row at its refresh meanwhile (Bob, signed In by
// another program that may still write, shows In within one refresh), the change waits for its own
// person whichever row the board stands on, and it is posted once the folder takes it. A change
// held apart is compared too: where another program changed the same note meanwhile, the person is
// asked.
TEST_F(BoardEditsTest, AChangeTheFolderRefusesWaitsApartWhileTheBoardReadsOn) {
  AddStaff();
  StartBoardOnADiskThatRefuses();
  const std::string Note = std::string(1000, 'n') + " back at three";
  ASSERT_NO_FATAL_FAILURE(TypeANote(Form, "Ann Peel", Note));
  Refuse(true);
  Dialogs->Expect("The change could not be saved; it is kept*no permission to write*", mrOk);
  TGuiDriver::Advance(5500);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Waiting("Ann Peel"), Note);
  WriteElsewhere("Bob Marsh", {{"Situation", "In"}});
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Board()->State(), dsBrowse);
  Select("Bob Marsh");
  EXPECT_EQ(Field("Situation"), "In");
  TGuiDriver::Advance(15500);
  EXPECT_EQ(StoredField("Ann Peel", "Job_Site"), "");
  EXPECT_EQ(StoredField("Bob Marsh", "Job_Site"), "");
  Refuse(false);
  TGuiDriver::Advance(5500);
  EXPECT_EQ(StoredField("Ann Peel", "Job_Site"), Note);
  EXPECT_FALSE(Form->EditState().HasKept());
  EXPECT_EQ(StoredField("Bob Marsh", "Job_Site"), "");

  ASSERT_NO_FATAL_FAILURE(TypeANote(Form, "Cy O'Neil", Note));
  Refuse(true);
  Dialogs->Expect("The change could not be saved; it is kept*no permission to write*", mrOk);
  TGuiDriver::Advance(5500);
  EXPECT_EQ(Waiting("Cy O'Neil"), Note);
  WriteElsewhere("Cy O'Neil", {{"Job_Site", "Theirs"}});
  Refuse(false);
  Dialogs->Expect("Another program changed Cy O'Neil's row*Note stored now: \"Theirs\"*", mrNo);
  TGuiDriver::Advance(5500);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(StoredField("Cy O'Neil", "Job_Site"), "Theirs");
  EXPECT_FALSE(Form->EditState().HasKept());
  ExpectNoSurprises();
}

// Cy's phone typed on the board while another table of the board's connection meets the lost share
// at the board table's lock file (at each call in turn): where that took the board's registration
// there, and its edit lock, with it, another program changes the phone. The delayed post is
// refused as written over that change; the change waits apart, and its next try compares it with
// the row as stored and asks, as for any change made elsewhere, and stores the answer, instead of
// trying the refused post every 5 seconds.
TEST_F(BoardEditsTest, APostRefusedOverARowChangedElsewhereReadsItAgainAndAsks) {
  AddStaff();
  StartBoard();
  struct TCase {
    Integer Answer;
    bool MineStored;
  };
  const TCase Cases[] = {{mrYes, true}, {mrNo, false}};
  int Round = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.MineStored ? "mine kept" : "theirs kept");
    bool Taken = false;
    std::string Typed, Theirs;
    ++Round;
    for (UInt64 N = 0; !Taken && N < 40; ++N) {
      Typed = "555-" + std::to_string(Round) + std::to_string(100 + N);
      Theirs = "555-" + std::to_string(Round) + std::to_string(500 + N);
      Form->theGrid->SetFocus();
      Select("Cy O'Neil");
      Form->theGrid->SelectDataColumn(6);
      TGuiDriver::WaitIdle();
      // Over the whole phone the cell holds.
      TGuiDriver::PressKey('A', TShiftState{ssCtrl});
      TGuiDriver::TypeText(Typed);
      ASSERT_EQ(Board()->State(), dsEdit);
      // In the row, as the delayed post puts it (the table opened below reads the board's rows
      // again, and the cell editor with them).
      Board()->UpdateRecord();
      {
        TVmxTable Same(nullptr);
        Same.SetDatabaseName(Board()->DatabaseName());
        Same.SetTableName(Board()->TableName());
        Same.Open();
        ASSERT_TRUE(Same.Locate("EmpName", Variant(std::string("Eve Lark")), TLocateOptions{}));
        DropShareAfterCalls(EIO, N);
        try {
          // Refused in any case: the connection edits Cy's row already.
          Same.Edit();
        } catch (const EDatabaseError&) {
        }
        DropShare(0);
        if (Same.State() == dsEdit) Same.Cancel();
      }
      try {
        WriteElsewhere("Cy O'Neil", {{"Cell_Phone", Theirs}});
        Taken = true;
      } catch (const EDatabaseError&) {
        // The board still holds the row: its post writes what was typed.
        TGuiDriver::Advance(5500);
        EXPECT_EQ(StoredField("Cy O'Neil", "Cell_Phone"), Typed);
      }
      ASSERT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    }
    ASSERT_TRUE(Taken);
    Dialogs->Expect("Another program changed Cy O'Neil's row*Phone stored now: \"" + Theirs + "\"*Phone typed here: \"" +
                        Typed + "\"*",
                    C.Answer);
    // The refused post holds the change apart; the next turn compares it with the row as stored.
    TGuiDriver::Advance(5500);
    TGuiDriver::Advance(5500);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(Board()->State(), dsBrowse);
    EXPECT_EQ(StoredField("Cy O'Neil", "Cell_Phone"), C.MineStored ? Typed : Theirs);
  }
  ExpectNoSurprises();
}

// Two people's notes the folder refuses (the board's user lost the rights to write it) wait apart
// at once, each for its own person: the second refusal is not told again, the board reads on, each
// person's row shows its change as waiting (the name in dark red italics, whatever the cells hold)
// and another program's change shows within one refresh; each change lands once the folder takes
// it. Keys typed into Ann's cells while her change waits, and her note confirmed again, join her
// change. Another person's cells take keys as ever.
TEST_F(BoardEditsTest, SeveralPeoplesRefusedChangesWaitApartAtOnceAndEachLands) {
  AddStaff();
  StartBoardOnADiskThatRefuses();
  // Dark red pixels of the cell of the board's Row (from 0) in data column Col, painted while the
  // board stands on another row (the current row's highlight has colours of its own).
  const auto WaitingPixels = [&](Integer Row, Integer Col) {
    Select("Fay Moss");
    Form->theGrid->SelectDataColumn(0);
    TGuiDriver::WaitIdle();
    const TGuiDriver::TPixels Shot = TGuiDriver::GrabPixels(Form->theGrid);
    TRect R;
    Form->theGrid->GetCellRect(Col + Form->theGrid->IndicatorOffset(), Row + Form->theGrid->TitleOffset(), R);
    int Count = 0;
    for (Integer Y = R.Top; Y < R.Bottom; ++Y)
      for (Integer X = R.Left; X < R.Right; ++X) Count += Shot.At(X, Y) == COLORREF(WaitingChangeColor);
    return Count;
  };
  const Integer Ann = 0, Bob = 1, Cy = 2;
  ASSERT_NO_FATAL_FAILURE(TypeANote(Form, "Ann Peel", "Back at three"));
  Refuse(true);
  Dialogs->Expect("The change could not be saved; it is kept*no permission to write*", mrOk);
  TGuiDriver::Advance(5500);
  ASSERT_NO_FATAL_FAILURE(TypeANote(Form, "Cy O'Neil", "Out till noon"));
  TGuiDriver::Advance(5500);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Waiting("Ann Peel"), "Back at three");
  EXPECT_EQ(Waiting("Cy O'Neil"), "Out till noon");
  EXPECT_EQ(Board()->State(), dsBrowse);
  // Another program signs Bob In: the board shows it within one refresh, whatever waits.
  WriteElsewhere("Bob Marsh", {{"Situation", "In"}});
  TGuiDriver::Advance(15500);
  const auto* Status = reinterpret_cast<const std::string*>(
      Form->theGrid->Perform(CM_CELLTEXT, 1 + Form->theGrid->IndicatorOffset(), Bob + Form->theGrid->TitleOffset()));
  ASSERT_NE(Status, nullptr);
  EXPECT_EQ(*Status, "In");
  EXPECT_GT(WaitingPixels(Ann, 0), 0);
  EXPECT_GT(WaitingPixels(Cy, 0), 0);
  EXPECT_EQ(WaitingPixels(Bob, 0), 0);
  EXPECT_EQ(WaitingPixels(Ann, 5), 0);  // her department: no change of it waits

  // Her department and phone typed while her note waits (slowly, a refresh in the middle): no box,
  // the keys join her waiting change, refused with it without a word, and the board reads on.
  const struct {
    Integer Col;
    const char *Column, *Typed;
  } Typed[] = {{5, "AM_PM", "Mar"}, {6, "Cell_Phone", "0777"}};
  for (const auto& T : Typed) {
    SCOPED_TRACE(T.Column);
    Form->theGrid->SetFocus();
    Select("Ann Peel");
    Form->theGrid->SelectDataColumn(T.Col);
    TGuiDriver::WaitIdle();
    ASSERT_EQ(Form->theGrid->GetSelectedField()->FieldName(), T.Column);
    const std::string Stored = StoredField("Ann Peel", T.Column);
    TypeSlowly(T.Typed, 500);
    TGuiDriver::Advance(15500);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(Board()->State(), dsBrowse);
    EXPECT_EQ(Waiting("Ann Peel", T.Column), T.Typed);
    EXPECT_EQ(Waiting("Ann Peel"), "Back at three");
    EXPECT_EQ(StoredField("Ann Peel", T.Column), Stored);
  }
  // Her note opens on the note that waits, to go on with; what is confirmed joins her change.
  std::string Caption, Shown;
  bool ReadOnly = true;
  const TxqMemoOpenEvent Open = Form->theGrid->OnMemoOpen;
  Form->theGrid->OnMemoOpen = [&](TxqDBGrid* G, TxqMemoDialog* D) {
    Open(G, D);
    Caption = D->Caption;
    D->OnInitDialog = [&, Board = D->OnInitDialog](TxqMemoDlg* Dlg) {
      if (Board) Board(Dlg);
      Shown = Dlg->Memo->Text();
      ReadOnly = Dlg->Memo->ReadOnly;
      TGuiDriver::RunInLoop([Dlg] {
        Dlg->Memo->SetFocus();
        TGuiDriver::TypeText(" or four");
        TGuiDriver::Click(Dlg->OKButton);
      });
    };
  };
  Form->theGrid->SelectDataColumn(4);
  TGuiDriver::WaitIdle();
  Form->theGrid->Perform(WM_KEYDOWN, VK_F2, 0);
  TGuiDriver::WaitIdle();
  Form->theGrid->OnMemoOpen = Open;
  EXPECT_NE(Caption.find("Ann Peel (a change waits to be saved)"), std::string::npos) << Caption;
  EXPECT_EQ(Shown, "Back at three");
  EXPECT_FALSE(ReadOnly);
  TGuiDriver::Advance(5500);
  EXPECT_EQ(Board()->State(), dsBrowse);
  EXPECT_EQ(Waiting("Ann Peel"), "Back at three or four");
  EXPECT_EQ(Waiting("Ann Peel", "Cell_Phone"), "0777");
  // Eve's note is hers to write as ever; it waits beside the others.
  ASSERT_NO_FATAL_FAILURE(TypeANote(Form, "Eve Lark", "Gone to lunch"));
  TGuiDriver::Advance(5500);
  EXPECT_EQ(Waiting("Eve Lark"), "Gone to lunch");

  Refuse(false);
  TGuiDriver::Advance(5500);
  EXPECT_EQ(StoredField("Ann Peel", "Job_Site"), "Back at three or four");
  EXPECT_EQ(StoredField("Ann Peel", "AM_PM"), "Mar");
  EXPECT_EQ(StoredField("Ann Peel", "Cell_Phone"), "0777");
  EXPECT_EQ(StoredField("Cy O'Neil", "Job_Site"), "Out till noon");
  EXPECT_EQ(StoredField("Eve Lark", "Job_Site"), "Gone to lunch");
  EXPECT_FALSE(Form->EditState().HasKept());
  EXPECT_EQ(Form->EditState().State(), TEditState::Reading);
  EXPECT_EQ(WaitingPixels(Ann, 0), 0);
  ExpectNoSurprises();
}

// A change the folder out of reach refused (renamed away) waits apart like one the full disk
// refused: the board stays on the rows it read last while the folder is away (told once), reads on
// by itself once it is back (another program's change shows), and the change lands.
TEST_F(BoardEditsTest, AChangeTheFolderOutOfReachRefusedWaitsApartAndLandsOnceItIsBack) {
  AddStaff();
  // The settings outside the folder that goes.
  ConfigDir = Dir + "-config";
  setenv("XDG_CONFIG_HOME", ConfigDir.c_str(), 1);
  StartBoard();
  ASSERT_NO_FATAL_FAILURE(TypeANote(Form, "Cy O'Neil", "Out till noon"));
  const std::string Away = Dir + ".away";
  fs::rename(Dir, Away);
  Dialogs->Expect("The change could not be saved; it is kept*cannot be reached*", mrOk);
  TGuiDriver::Advance(5500);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Waiting("Cy O'Neil"), "Out till noon");
  EXPECT_EQ(Board()->State(), dsBrowse);
  EXPECT_EQ(Board()->RecordCount(), 6);
  // The refresh finds the folder gone: told once, and the rows read last stay.
  Dialogs->Expect("The in/out program folder cannot be reached*", mrOk);
  TGuiDriver::Advance(15500);
  TGuiDriver::Advance(15500);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Waiting("Cy O'Neil"), "Out till noon");
  EXPECT_EQ(Board()->RecordCount(), 6);
  fs::rename(Away, Dir);
  WriteElsewhere("Bob Marsh", {{"Situation", "In"}});
  TGuiDriver::Advance(15500);
  EXPECT_EQ(StoredField("Cy O'Neil", "Job_Site"), "Out till noon");
  EXPECT_FALSE(Form->EditState().HasKept());
  Select("Bob Marsh");
  EXPECT_EQ(Field("Situation"), "In");
  ExpectNoSurprises();
}

// A note held apart (the folder refused it) whose row another program holds when the folder takes
// changes again: a status change meanwhile is refused in a box that says what waits and why, never
// an empty box; the note lands once the row is free.
TEST_F(BoardEditsTest, AStatusChangeWhileAWaitingChangesRowIsHeldElsewhereSaysWhatWaits) {
  AddStaff();
  StartBoardOnADiskThatRefuses();
  ASSERT_NO_FATAL_FAILURE(TypeANote(Form, "Ann Peel", "Back at three"));
  Refuse(true);
  Dialogs->Expect("The change could not be saved; it is kept*no permission to write*", mrOk);
  TGuiDriver::Advance(5500);
  ASSERT_EQ(Waiting("Ann Peel"), "Back at three");
  Refuse(false);
  {
    TFolderTable Other(Dir, "Abrelo.dat");
    ASSERT_TRUE(Other.T.Locate("EmpName", Variant("Ann Peel"), TLocateOptions{}));
    Other.T.Edit();
    Select("Bob Marsh");
    Dialogs->Expect("The change to the row of Ann Peel waits to be saved:\rNote: Back at three*Another in/out program is "
                    "using the table just now*",
                    mrOk);
    ClickMenu("ChangeStatus1|IN1");
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    Other.T.Cancel();
  }
  EXPECT_EQ(StoredField("Bob Marsh", "Situation"), "Lunch");
  TGuiDriver::Advance(5500);
  EXPECT_EQ(StoredField("Ann Peel", "Job_Site"), "Back at three");
  EXPECT_FALSE(Form->EditState().HasKept());
  ExpectNoSurprises();
}

// The notes file cannot be read: a status change of the row (which writes no note) is made, and
// the note is there again once its file is back.
TEST_F(BoardEditsTest, ANoteThatCannotBeReadFailsNoStatusChangeOfItsRow) {
  AddStaff();
  WriteElsewhere("Ann Peel", {{"Job_Site", "At bank"}});
  StartBoard();
  Form->theGrid->SetFocus();
  Select("Ann Peel");
  const std::string Notes = Dir + "/Abrelo.mmo", NotesAway = Dir + "/Abrelo.mmo.away";
  fs::rename(Notes, NotesAway);
  ClickMenu("ChangeStatus1|Lunch1");
  TGuiDriver::Advance(5500);
  fs::rename(NotesAway, Notes);
  EXPECT_EQ(StoredField("Ann Peel", "Situation"), "Lunch");
  EXPECT_EQ(StoredField("Ann Peel", "Job_Site"), "At bank");
  ExpectNoSurprises();
}

}  // namespace
}  // namespace boardedits_test
