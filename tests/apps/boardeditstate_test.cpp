// The board's editing state, headless: every event in every state, reached by the events that lead
// there (as the board's timers and handlers report them), with the state and action that follow;
// the timers' turns while a box or the return-time list holds the person; interleavings of a
// refresh, keys, a box, the list and the post; where the cell editor goes after a read; the held
// rows' turns; the compare of a post with the row the editor was opened on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "receptionist/uBoardEditState.h"

namespace boardeditstate_test {
namespace {

using namespace receptionist;
using S = TEditState;
using E = TEditEvent;
using A = TEditAction;

const TBoardRowValues AnnRow = {{"EmpName", "Ann Peel"}, {"Situation", "Lunch"}, {"Back_At", ""},
                                {"Job_Site", "At bank"}, {"AM_PM", "Sales"},      {"Cell_Phone", ""}};

// A machine brought into State by what leads there, its editor open on Ann's phone.
TBoardEditState Reach(S State) {
  TBoardEditState M;
  M.EditorOpened("Ann Peel", "Cell_Phone", AnnRow);
  switch (State) {
    case S::Reading: break;
    case S::Typing: M.Handle(E::Key); break;
    case S::Posting: M.Handle(E::Key); M.PostBegins(); break;
    case S::WaitingForKept: M.Handle(E::Key); M.PostBegins(); M.Handle(E::PostRefused); break;
    case S::Asking: M.Handle(E::Key); M.Ask(); break;
  }
  EXPECT_EQ(M.State(), State) << EditStateName(State);
  return M;
}

struct TCell {
  S From;
  E Event;
  S To;
  A Action;
  bool EditorStays;  // the editor still belongs to Ann afterwards
  TBoardFacts Facts = {};
};

// The board's row in edit with the delayed post due: keys typed wait in it.
constexpr TBoardFacts KeysWait{TAskedBy::Nobody, true, true};

TEST(BoardEditStateTest, EveryEventInEveryStateHasOneAnswer) {
  const TCell Table[] = {
      {S::Reading, E::Refresh, S::Reading, A::ReadRows, true},
      {S::Reading, E::Key, S::Typing, A::ArmPost, true},
      {S::Reading, E::PostDone, S::Reading, A::None, true},
      {S::Reading, E::PostRefused, S::WaitingForKept, A::KeepChange, true},
      {S::Reading, E::PersonLeftView, S::Reading, A::CloseEditor, false},
      {S::Reading, E::PersonRemoved, S::Reading, A::TellRemoved, false},
      {S::Reading, E::BoxAnswered, S::Reading, A::None, true},
      {S::Reading, E::PostTurn, S::Reading, A::Post, true},
      {S::Reading, E::HeldRowsTurn, S::Reading, A::RetryHeldRows, true},
      {S::Reading, E::IdleTurn, S::Reading, A::CloseProgram, true},
      {S::Reading, E::ListClosed, S::Reading, A::None, true},

      {S::Typing, E::Refresh, S::Typing, A::WaitForPost, true, KeysWait},
      // The key's edit failed (the row held elsewhere): nothing waits, the board reads.
      {S::Typing, E::Refresh, S::Typing, A::ReadRows, true},
      {S::Typing, E::Key, S::Typing, A::ArmPost, true},
      {S::Typing, E::PostDone, S::Reading, A::None, true},
      {S::Typing, E::PostRefused, S::WaitingForKept, A::KeepChange, true},
      {S::Typing, E::PersonLeftView, S::Reading, A::CloseEditor, false},
      {S::Typing, E::PersonRemoved, S::Reading, A::TellRemoved, false},
      {S::Typing, E::BoxAnswered, S::Typing, A::None, true},
      {S::Typing, E::PostTurn, S::Typing, A::Post, true, KeysWait},
      {S::Typing, E::HeldRowsTurn, S::Typing, A::RetryHeldRows, true},
      {S::Typing, E::IdleTurn, S::Typing, A::CloseProgram, true, KeysWait},
      {S::Typing, E::ListClosed, S::Typing, A::None, true, KeysWait},

      {S::Posting, E::Refresh, S::Posting, A::Deferred, true},
      {S::Posting, E::Key, S::Posting, A::None, true},
      {S::Posting, E::PostDone, S::Reading, A::None, true},
      {S::Posting, E::PostRefused, S::WaitingForKept, A::KeepChange, true},
      {S::Posting, E::PersonLeftView, S::Posting, A::Deferred, true},
      {S::Posting, E::PersonRemoved, S::Reading, A::TellRemoved, false},
      {S::Posting, E::BoxAnswered, S::Posting, A::None, true},
      // Another program held the row at the last post: the next turn posts again.
      {S::Posting, E::PostTurn, S::Posting, A::Post, true, KeysWait},
      {S::Posting, E::HeldRowsTurn, S::Posting, A::RetryHeldRows, true},
      {S::Posting, E::IdleTurn, S::Posting, A::CloseProgram, true, KeysWait},
      {S::Posting, E::ListClosed, S::Posting, A::None, true},

      {S::WaitingForKept, E::Refresh, S::WaitingForKept, A::ReadRows, true},
      {S::WaitingForKept, E::Key, S::WaitingForKept, A::ArmPost, true},
      {S::WaitingForKept, E::PostDone, S::Reading, A::None, true},
      {S::WaitingForKept, E::PostRefused, S::WaitingForKept, A::None, true},
      // A change typed meanwhile (another person's, or the waiting person's joined) is refused too.
      {S::WaitingForKept, E::PostRefused, S::WaitingForKept, A::KeepChange, true, KeysWait},
      {S::WaitingForKept, E::PersonLeftView, S::WaitingForKept, A::None, true},
      {S::WaitingForKept, E::PersonRemoved, S::Reading, A::TellRemoved, false},
      {S::WaitingForKept, E::BoxAnswered, S::WaitingForKept, A::None, true},
      {S::WaitingForKept, E::PostTurn, S::WaitingForKept, A::Post, true},
      {S::WaitingForKept, E::HeldRowsTurn, S::WaitingForKept, A::RetryHeldRows, true},
      {S::WaitingForKept, E::IdleTurn, S::WaitingForKept, A::CloseProgram, true},
      {S::WaitingForKept, E::ListClosed, S::WaitingForKept, A::None, true},

      {S::Asking, E::Refresh, S::Asking, A::Deferred, true},
      {S::Asking, E::Key, S::Asking, A::None, true},
      {S::Asking, E::PostDone, S::Asking, A::None, true},
      {S::Asking, E::PostRefused, S::Asking, A::None, true},
      {S::Asking, E::PostRefused, S::Asking, A::KeepChange, true, KeysWait},
      {S::Asking, E::PersonLeftView, S::Asking, A::Deferred, true},
      {S::Asking, E::PersonRemoved, S::Asking, A::Deferred, true},
      // Nothing waited behind the box: back to typing, nothing to run.
      {S::Asking, E::BoxAnswered, S::Typing, A::None, true},
      // The answer decides what the post writes; nothing else runs under the box.
      {S::Asking, E::PostTurn, S::Asking, A::None, true, KeysWait},
      {S::Asking, E::HeldRowsTurn, S::Asking, A::None, true},
      {S::Asking, E::IdleTurn, S::Asking, A::None, true},
      {S::Asking, E::ListClosed, S::Asking, A::None, true},
  };
  for (const TCell& C : Table) {
    SCOPED_TRACE(std::string(EditStateName(C.From)) + " / " + EditEventName(C.Event));
    TBoardEditState M = Reach(C.From);
    EXPECT_EQ(M.Handle(C.Event, C.Facts), C.Action);
    EXPECT_EQ(M.State(), C.To);
    EXPECT_EQ(M.EditorPerson(), C.EditorStays ? "Ann Peel" : "");
  }
  // Every event in every state has a row.
  for (S State : {S::Reading, S::Typing, S::Posting, S::WaitingForKept, S::Asking})
    for (int Ev = 0; Ev <= static_cast<int>(E::ListClosed); ++Ev)
      EXPECT_TRUE(std::any_of(std::begin(Table), std::end(Table),
                              [&](const TCell& C) { return C.From == State && C.Event == static_cast<E>(Ev); }))
          << EditStateName(State) << " / " << EditEventName(static_cast<E>(Ev));
}

// A timer's turn while a box, a modal window or a menu holds the person, or the return-time list is
// open, or keys wait in the row: the same answer in every state, and the state stays.
TEST(BoardEditStateTest, ATurnWhileThePersonIsAskedLeavesTheBoardAlone) {
  const TBoardFacts Box{TAskedBy::Box, true, true}, List{TAskedBy::List, true, true};
  const struct {
    E Turn;
    TBoardFacts Facts;
    A Action;
  } Cases[] = {
      {E::Refresh, Box, A::None},          {E::PostTurn, Box, A::None},      {E::HeldRowsTurn, Box, A::None},
      {E::IdleTurn, Box, A::None},         {E::Refresh, List, A::WaitForList}, {E::PostTurn, List, A::WaitForList},
      {E::HeldRowsTurn, List, A::None},    {E::IdleTurn, List, A::None},     {E::HeldRowsTurn, KeysWait, A::None},
  };
  for (S State : {S::Reading, S::Typing, S::Posting, S::WaitingForKept, S::Asking})
    for (const auto& C : Cases) {
      SCOPED_TRACE(std::string(EditStateName(State)) + " / " + EditEventName(C.Turn) + " / asked " +
                   std::to_string(static_cast<int>(C.Facts.Asked)));
      TBoardEditState M = Reach(State);
      EXPECT_EQ(M.Handle(C.Turn, C.Facts), C.Action);
      EXPECT_EQ(M.State(), State);
      EXPECT_EQ(M.EditorPerson(), "Ann Peel");
    }
}

// Around the delayed post's turn: keys waiting in the row hold the refresh while they are written;
// a change held apart (the post refused) lets the board read on, the editor kept as the person left
// it; status changes that waited for their rows are made only once nothing waits.
TEST(BoardEditStateTest, ThePostsTurnHoldsTheRefreshOnlyForARowInEdit) {
  EXPECT_TRUE(RefreshWaitsForPost(KeysWait));
  EXPECT_FALSE(RefreshWaitsForPost(TBoardFacts{}));
  const struct {
    const char* Name;
    bool Saved;
    TBoardFacts After;
    bool PostAgain, ReadsOn, KeepEditor, MakePending;
  } Cases[] = {
      {"saved", true, {}, false, true, true, true},
      {"refused, held apart", false, {}, true, true, true, false},
      {"refused, a row being added still in edit", false, KeysWait, true, false, false, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TAfterPostTurn After = AfterPostTurn(C.Saved, C.After);
    EXPECT_EQ(After.PostAgain, C.PostAgain);
    EXPECT_EQ(After.ReadsOn, C.ReadsOn);
    EXPECT_EQ(After.KeepEditor, C.KeepEditor);
    EXPECT_EQ(After.MakePending, C.MakePending);
  }
}

struct TIn {
  E Event;
  TBoardFacts Facts = {};
};

struct TInterleaving {
  const char* Name;
  std::vector<TIn> Events;
  std::vector<A> Actions;
  S End;
};

// Ask() is no event: it is written into the sequences as this marker.
constexpr E AskHere = static_cast<E>(-1);

TEST(BoardEditStateTest, InterleavingsOfRefreshKeysBoxesListAndThePost) {
  const TBoardFacts Box{TAskedBy::Box, true, true}, List{TAskedBy::List, true, true};
  const TBoardFacts ListNoKeys{TAskedBy::List, false, false}, PostDue{TAskedBy::Nobody, true, true};
  const TInterleaving Cases[] = {
      // Slow typing across the refresh: the refresh waits for the post, then reads.
      {"keys, refresh, key, post, refresh",
       {{E::Key}, {E::Refresh, KeysWait}, {E::Key}, {E::PostDone}, {E::Refresh}},
       {A::ArmPost, A::WaitForPost, A::ArmPost, A::None, A::ReadRows},
       S::Reading},
      // A box of the post (another program changed the note): the refresh and the person leaving
      // the view wait for the answer, then run once.
      {"key, box, refresh, left view, answered, post done",
       {{E::Key}, {AskHere}, {E::Refresh}, {E::PersonLeftView}, {E::BoxAnswered}, {E::PostDone}},
       {A::ArmPost, A::None, A::Deferred, A::Deferred, A::RunDeferred, A::None},
       S::Reading},
      // The folder refuses the change: the board still reads at each refresh, keys on the kept cell
      // go on, and the change is posted once the folder takes it.
      {"key, refused, refresh, refused again, key, refresh, done",
       {{E::Key}, {E::PostRefused}, {E::Refresh}, {E::PostRefused}, {E::Key}, {E::Refresh}, {E::PostDone}, {E::Refresh}},
       {A::ArmPost, A::KeepChange, A::ReadRows, A::None, A::ArmPost, A::ReadRows, A::None, A::ReadRows},
       S::Reading},
      // An editor opened and not typed in: its person leaves the view at the refresh, it closes.
      {"refresh, left view, key",
       {{E::Refresh}, {E::PersonLeftView}, {E::Key}},
       {A::ReadRows, A::CloseEditor, A::ArmPost},
       S::Typing},
      // A post under a box refused its typed change: once answered, the board waits with it.
      {"key, box, refused under it, answered, refresh",
       {{E::Key}, {AskHere}, {E::PostRefused, KeysWait}, {E::BoxAnswered}, {E::Refresh}, {E::PostTurn}},
       {A::ArmPost, A::None, A::KeepChange, A::None, A::ReadRows, A::Post},
       S::WaitingForKept},
      // Keys into a waiting person's row (another's change waits too): their post refused again is
      // kept with the others, the refresh reads on.
      {"refused, keys, refused again with the keys, refresh",
       {{E::Key}, {E::PostRefused, KeysWait}, {E::Key}, {E::PostRefused, KeysWait}, {E::Refresh}},
       {A::ArmPost, A::KeepChange, A::ArmPost, A::KeepChange, A::ReadRows},
       S::WaitingForKept},
      // The person removed while a note was being written: told, nothing waits afterwards.
      {"key, removed, refresh",
       {{E::Key}, {E::PersonRemoved}, {E::Refresh}},
       {A::ArmPost, A::TellRemoved, A::ReadRows},
       S::Reading},
      // A time picked in the open list: the post's turn under the list runs as it closes.
      {"key, post's turn under the list, list closed",
       {{E::Key}, {E::PostTurn, List}, {E::ListClosed, PostDue}, {E::PostTurn, PostDue}, {E::PostDone}},
       {A::ArmPost, A::WaitForList, A::PostTurnNow, A::Post, A::None},
       S::Reading},
      // Both turns fell under the list: the post goes first (it reads the rows after it writes),
      // and once only.
      {"refresh's and post's turns under the list, closed twice",
       {{E::Key}, {E::Refresh, List}, {E::PostTurn, List}, {E::ListClosed, PostDue}, {E::ListClosed, PostDue}},
       {A::ArmPost, A::WaitForList, A::WaitForList, A::PostTurnNow, A::None},
       S::Typing},
      // The post that waited was made meanwhile (no post due at the close): the refresh runs.
      {"both turns under the list, nothing due at the close",
       {{E::Refresh, ListNoKeys}, {E::PostTurn, ListNoKeys}, {E::ListClosed}},
       {A::WaitForList, A::WaitForList, A::RefreshTurnNow},
       S::Reading},
      // A refresh that came after the list closed by itself leaves nothing waiting; a turn under a
      // box is left out, not kept for the list.
      {"refresh under the list, refresh, box, list closed",
       {{E::Refresh, ListNoKeys}, {E::Refresh}, {E::PostTurn, Box}, {E::ListClosed, PostDue}},
       {A::WaitForList, A::ReadRows, A::None, A::None},
       S::Reading},
  };
  for (const TInterleaving& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBoardEditState M;
    M.EditorOpened("Ann Peel", "Job_Site", AnnRow);
    std::vector<A> Got;
    for (const TIn& In : C.Events) {
      if (In.Event == AskHere) {
        M.Ask();
        Got.push_back(A::None);
        continue;
      }
      if (In.Event == E::PostDone || In.Event == E::PostRefused) M.PostBegins();
      Got.push_back(M.Handle(In.Event, In.Facts));
    }
    EXPECT_EQ(Got, C.Actions);
    EXPECT_EQ(M.State(), C.End);
  }
}

// After the rows were read under an open editor: it stays on its person, follows them to their
// row, or closes where they left the view; what it showed is given back only to the same editor.
TEST(BoardEditStateTest, TheEditorFollowsItsPersonOrClosesAfterARead) {
  TCellEditorShown Phone;
  Phone.Open = true;
  Phone.Person = "Ann Peel";
  Phone.Column = "Cell_Phone";
  Phone.Text = "555-01";
  struct {
    const char* Name;
    TCellEditorShown Before;
    std::string Standing;
    bool Found;
    TEditorMove Move;
    bool EditorStays;
  } Cases[] = {
      {"no editor", TCellEditorShown{}, "Bob Marsh", false, TEditorMove::LeaveAlone, true},
      {"on its person", Phone, "Ann Peel", false, TEditorMove::Stays, true},
      {"person found elsewhere in the view", Phone, "Bob Marsh", true, TEditorMove::SelectColumn, true},
      {"person left the view", Phone, "Bob Marsh", false, TEditorMove::Close, false},
      {"no row left", Phone, "", false, TEditorMove::Close, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBoardEditState M;
    M.EditorOpened("Ann Peel", "Cell_Phone", AnnRow);
    TEditorMove Move = M.EditorAfterRead(C.Before, C.Standing);
    if (Move == TEditorMove::FindPerson) Move = M.EditorAfterFind(C.Before, C.Found);
    EXPECT_EQ(Move, C.Move);
    EXPECT_EQ(M.EditorPerson(), C.EditorStays ? "Ann Peel" : "");
  }
  // The name column's editor is no editor of the board's: its person gone, it is left alone.
  TCellEditorShown Name = Phone;
  Name.Column = "EmpName";
  TBoardEditState M;
  EXPECT_EQ(M.EditorAfterFind(Name, false), TEditorMove::LeaveAlone);

  TCellEditorShown Picker = Phone;
  Picker.Column = "Return_Date";
  Picker.Picker = true;
  Picker.Part = 3;
  const auto With = [](TCellEditorShown S, const std::string& Column, const std::string& Text) {
    S.Column = Column;
    S.Text = Text;
    return S;
  };
  struct {
    const char* Name;
    TCellEditorShown Before, Now;
    TEditorRestore Restore;
  } Restores[] = {
      {"same editor, same text", Phone, Phone, TEditorRestore::Caret},
      {"another program's text now", Phone, With(Phone, "Cell_Phone", "777"), TEditorRestore::Nothing},
      {"another column now", Phone, With(Phone, "Job_Site", "555-01"), TEditorRestore::Nothing},
      {"no editor now", Phone, TCellEditorShown{}, TEditorRestore::Nothing},
      {"the picker's part", Picker, With(Picker, "Return_Date", "2/2/2028"), TEditorRestore::Part},
  };
  for (const auto& C : Restores) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(EditorRestore(C.Before, C.Now), C.Restore);
  }
  // The phone typed so far waits apart (its post refused): the row read again shows the phone as
  // stored, and the editor gets the text typed back, so that the next keys go on with it. Not
  // another person's editor, nor a text that is not what waits.
  TBoardEditState Waiting;
  Waiting.Keep(KeptEditOf(AnnRow, {{"EmpName", "Ann Peel"}, {"Cell_Phone", "555-01"}}));
  TCellEditorShown Bob = Phone;
  Bob.Person = "Bob Marsh";
  struct {
    const char* Name;
    TCellEditorShown Before, Now;
    TEditorRestore Restore;
  } AfterRefused[] = {
      {"the waiting phone, the stored one shown now", Phone, With(Phone, "Cell_Phone", ""), TEditorRestore::Text},
      {"the same text shown", Phone, Phone, TEditorRestore::Caret},
      {"another text than what waits", With(Phone, "Cell_Phone", "555"), With(Phone, "Cell_Phone", ""),
       TEditorRestore::Nothing},
      {"another person's editor now", Phone, With(Bob, "Cell_Phone", ""), TEditorRestore::Nothing},
      {"another column now", Phone, With(Phone, "AM_PM", ""), TEditorRestore::Nothing},
  };
  for (const auto& C : AfterRefused) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Waiting.EditorRestoreOf(C.Before, C.Now), C.Restore);
  }
}

// Status changes that met held rows: the newest of a person replaces an older one, a single change
// of the person the board stands on is made last, and the held rows' turns stop once all are
// made, the folder refused them, or the wait is over (naming who was not changed).
TEST(BoardEditStateTest, HeldRowsAreTriedForTheirWaitThenToldOnce) {
  TBoardEditState M;
  M.KeepPending("Ann Peel", "Lunch", false);
  M.KeepPending("Bob Marsh", "Lunch", false);
  M.KeepPending("Ann Peel", "Vacation", false);
  M.KeepPending("Cy Dunn", "Gone For The Day", true);
  bool EndsOnStanding = false;
  std::vector<TPendingChange> Due = M.TakePending(false, "Ann Peel", EndsOnStanding);
  ASSERT_EQ(Due.size(), 2u);
  EXPECT_EQ(Due[0].Name, "Bob Marsh");
  EXPECT_EQ(Due[1].Name, "Ann Peel");
  EXPECT_EQ(Due[1].Status, "Vacation");
  EXPECT_TRUE(EndsOnStanding);
  EXPECT_FALSE(M.HasPending(false));
  EXPECT_TRUE(M.HasPending(true));

  std::vector<std::string> Held;
  M.BulkChangeEnded();
  for (unsigned Turn = 1; Turn * HeldRowRetryMs < HeldRowWaitMs; ++Turn) {
    // Each turn takes the held changes out and, still held, keeps them again.
    Due = M.TakePending(true, "Cy Dunn", EndsOnStanding);
    EXPECT_FALSE(EndsOnStanding);
    for (const auto& C : Due) M.KeepPending(C.Name, C.Status, true);
    EXPECT_EQ(M.AfterHeldRowsTurn(false, Held), THeldRowsOutcome::TryAgain) << "turn " << Turn;
  }
  EXPECT_EQ(M.AfterHeldRowsTurn(false, Held), THeldRowsOutcome::NotChanged);
  EXPECT_EQ(Held, std::vector<std::string>{"Cy Dunn"});
  EXPECT_FALSE(M.HasPending(true));

  M.KeepPending("Cy Dunn", "Gone For The Day", true);
  M.BulkChangeEnded();
  EXPECT_EQ(M.AfterHeldRowsTurn(true, Held), THeldRowsOutcome::Refused);
  EXPECT_FALSE(M.HasPending(true));
  M.BulkChangeEnded();
  EXPECT_EQ(M.AfterHeldRowsTurn(false, Held), THeldRowsOutcome::AllMade);
}

// The post compares only what it writes: a change elsewhere of another column is no conflict; a
// return time or date is compared with the status it was typed for.
TEST(BoardEditStateTest, APostComparesWhatItWritesWithTheRowTheEditorWasOpenedOn) {
  const auto With = [](TBoardRowValues Row, const std::string& Field, const std::string& Value) {
    for (auto& P : Row)
      if (P.first == Field) P.second = Value;
    return Row;
  };
  struct TCase {
    const char* Name;
    TBoardRowValues Stored, Mine;
    std::vector<std::string> Expected;
  };
  const TCase Cases[] = {
      {"nothing changed elsewhere", AnnRow, With(AnnRow, "Job_Site", "Mine"), {}},
      {"the note changed elsewhere", With(AnnRow, "Job_Site", "Theirs"),
       With(With(AnnRow, "Job_Site", "Theirs"), "Job_Site", "Mine"), {"Job_Site"}},
      {"the same note typed in both", With(AnnRow, "Job_Site", "Same"), With(AnnRow, "Job_Site", "Same"), {}},
      {"another column changed elsewhere", With(AnnRow, "Cell_Phone", "555"),
       With(With(AnnRow, "Cell_Phone", "555"), "Job_Site", "Mine"), {}},
      {"the status a return time belongs to", With(AnnRow, "Situation", "In"),
       With(With(AnnRow, "Situation", "In"), "Back_At", "2:15 pm"), {"Back_At"}},
      {"the status, for a phone", With(AnnRow, "Situation", "In"),
       With(With(AnnRow, "Situation", "In"), "Cell_Phone", "555"), {}},
      // A note that could not be read (not in the rows) is not compared.
      {"a note not read", {{"EmpName", "Ann Peel"}, {"Situation", "Lunch"}}, With(AnnRow, "Job_Site", "Mine"), {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(ChangedElsewhere(AnnRow, C.Stored, C.Mine), C.Expected);
  }
  // The board compares only the post of the editor's own person, and only while it edits.
  TBoardEditState M;
  M.EditorOpened("Ann Peel", "Job_Site", AnnRow);
  EXPECT_FALSE(M.ComparesPostOf("Ann Peel"));
  M.Handle(E::Key);
  EXPECT_TRUE(M.ComparesPostOf("Ann Peel"));
  EXPECT_FALSE(M.ComparesPostOf("Bob Marsh"));
  M.PostBegins();
  M.Handle(E::PostDone);
  EXPECT_FALSE(M.ComparesPostOf("Ann Peel"));
}

// Keys typed into a person whose change waits apart join that change: the post carries the waiting
// columns not typed again (compared with the row as read when they were typed), what is typed later
// wins, a saved post ends the wait, a refused one leaves the person's one change waiting. Nobody
// else's post carries it.
TEST(BoardEditStateTest, APostOfAWaitingPersonsRowCarriesTheWaitingChange) {
  const auto With = [](TBoardRowValues Row, const std::string& Field, const std::string& Value) {
    for (auto& P : Row)
      if (P.first == Field) P.second = Value;
    return Row;
  };
  const TBoardRowValues BobRow = With(AnnRow, "EmpName", "Bob Marsh");
  // Ann's note waits, typed over "At bank".
  const auto Waiting = [&] {
    TBoardEditState M;
    M.Keep(KeptEditOf(AnnRow, With(AnnRow, "Job_Site", "Back at 3")));
    return M;
  };
  struct TCase {
    const char* Name;
    TBoardRowValues AsStored, Mine;
    TBoardRowValues Written;
    std::vector<std::string> Asked;
  };
  const TCase Cases[] = {
      {"her phone typed: the note goes with it", AnnRow, With(AnnRow, "Cell_Phone", "555"),
       With(With(AnnRow, "Cell_Phone", "555"), "Job_Site", "Back at 3"), {}},
      {"her note typed again: the later note wins", AnnRow, With(AnnRow, "Job_Site", "Later"),
       With(AnnRow, "Job_Site", "Later"), {}},
      {"her note changed elsewhere since it waits: asked", With(AnnRow, "Job_Site", "Theirs"),
       With(With(AnnRow, "Job_Site", "Theirs"), "Cell_Phone", "555"),
       With(With(AnnRow, "Job_Site", "Back at 3"), "Cell_Phone", "555"), {"Job_Site"}},
      {"Bob's row: nothing of hers", BobRow, With(BobRow, "Cell_Phone", "555"), With(BobRow, "Cell_Phone", "555"), {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBoardEditState M = Waiting();
    const std::string Person = RowValue(C.Mine, "EmpName");
    const TJoinedPost Post = M.JoinWaiting(Person, C.AsStored, C.AsStored, C.Mine);
    EXPECT_EQ(Post.Mine, C.Written);
    EXPECT_EQ(ChangedElsewhere(Post.Opened, C.AsStored, Post.Mine), C.Asked);
    // Saved: the wait is over for her (only when the post carried her change).
    EXPECT_EQ(M.PostSaved(Person), Person == "Ann Peel");
    EXPECT_EQ(M.HasKept(), Person != "Ann Peel");
  }

  // Refused: her one change waits, as the post would have written it.
  TBoardEditState M = Waiting();
  const TBoardRowValues Typed = With(AnnRow, "Cell_Phone", "555");
  const TJoinedPost Post = M.JoinWaiting("Ann Peel", AnnRow, AnnRow, Typed);
  M.Keep(KeptEditOf(AnnRow, Post.Mine));
  ASSERT_NE(M.KeptOf("Ann Peel"), nullptr);
  EXPECT_EQ(M.KeptOf("Ann Peel")->Typed, (TBoardRowValues{{"Job_Site", "Back at 3"}, {"Cell_Phone", "555"}}));
  // A change of hers refused without carrying the waiting one (no post of the board's) joins it:
  // the column typed later wins, the others stay.
  M.Keep(KeptEditOf(AnnRow, With(AnnRow, "Cell_Phone", "777")));
  EXPECT_EQ(M.KeptOf("Ann Peel")->Typed, (TBoardRowValues{{"Job_Site", "Back at 3"}, {"Cell_Phone", "777"}}));
  // A post of her row that did not carry it (a status change) leaves it waiting.
  EXPECT_FALSE(M.PostSaved("Ann Peel"));
  EXPECT_TRUE(M.HasKept());
}

}  // namespace
}  // namespace boardeditstate_test
