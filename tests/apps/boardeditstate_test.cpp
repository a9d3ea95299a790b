// The board's editing state, headless: every event in every state, reached by the events that lead
// there (as the board's timers and handlers report them), with the state and action that follow;
// interleavings of a refresh, keys, a box and the post; the compare of a post with the row the
// editor was opened on.
#include <gtest/gtest.h>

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
};

TEST(BoardEditStateTest, EveryEventInEveryStateHasOneAnswer) {
  const TCell Table[] = {
      {S::Reading, E::Refresh, S::Reading, A::ReadRows, true},
      {S::Reading, E::Key, S::Typing, A::ArmPost, true},
      {S::Reading, E::PostDone, S::Reading, A::None, true},
      {S::Reading, E::PostRefused, S::WaitingForKept, A::KeepChange, true},
      {S::Reading, E::PersonLeftView, S::Reading, A::CloseEditor, false},
      {S::Reading, E::PersonRemoved, S::Reading, A::TellRemoved, false},
      {S::Reading, E::BoxAnswered, S::Reading, A::None, true},

      {S::Typing, E::Refresh, S::Typing, A::WaitForPost, true},
      {S::Typing, E::Key, S::Typing, A::ArmPost, true},
      {S::Typing, E::PostDone, S::Reading, A::None, true},
      {S::Typing, E::PostRefused, S::WaitingForKept, A::KeepChange, true},
      {S::Typing, E::PersonLeftView, S::Reading, A::CloseEditor, false},
      {S::Typing, E::PersonRemoved, S::Reading, A::TellRemoved, false},
      {S::Typing, E::BoxAnswered, S::Typing, A::None, true},

      {S::Posting, E::Refresh, S::Posting, A::Deferred, true},
      {S::Posting, E::Key, S::Posting, A::None, true},
      {S::Posting, E::PostDone, S::Reading, A::None, true},
      {S::Posting, E::PostRefused, S::WaitingForKept, A::KeepChange, true},
      {S::Posting, E::PersonLeftView, S::Posting, A::Deferred, true},
      {S::Posting, E::PersonRemoved, S::Reading, A::TellRemoved, false},
      {S::Posting, E::BoxAnswered, S::Posting, A::None, true},

      {S::WaitingForKept, E::Refresh, S::WaitingForKept, A::ReadRows, true},
      {S::WaitingForKept, E::Key, S::WaitingForKept, A::ArmPost, true},
      {S::WaitingForKept, E::PostDone, S::Reading, A::None, true},
      {S::WaitingForKept, E::PostRefused, S::WaitingForKept, A::None, true},
      {S::WaitingForKept, E::PersonLeftView, S::WaitingForKept, A::None, true},
      {S::WaitingForKept, E::PersonRemoved, S::Reading, A::TellRemoved, false},
      {S::WaitingForKept, E::BoxAnswered, S::WaitingForKept, A::None, true},

      {S::Asking, E::Refresh, S::Asking, A::Deferred, true},
      {S::Asking, E::Key, S::Asking, A::None, true},
      {S::Asking, E::PostDone, S::Asking, A::None, true},
      {S::Asking, E::PostRefused, S::Asking, A::None, true},
      {S::Asking, E::PersonLeftView, S::Asking, A::Deferred, true},
      {S::Asking, E::PersonRemoved, S::Asking, A::Deferred, true},
      // Nothing waited behind the box: back to typing, nothing to run.
      {S::Asking, E::BoxAnswered, S::Typing, A::None, true},
  };
  static_assert(std::size(Table) == 5 * 7);
  for (const TCell& C : Table) {
    SCOPED_TRACE(std::string(EditStateName(C.From)) + " / " + EditEventName(C.Event));
    TBoardEditState M = Reach(C.From);
    EXPECT_EQ(M.Handle(C.Event), C.Action);
    EXPECT_EQ(M.State(), C.To);
    EXPECT_EQ(M.EditorPerson(), C.EditorStays ? "Ann Peel" : "");
  }
}

struct TInterleaving {
  const char* Name;
  std::vector<E> Events;
  std::vector<A> Actions;
  S End;
};

// Ask() is no event: it is written into the sequences as this marker.
constexpr E AskHere = static_cast<E>(-1);

TEST(BoardEditStateTest, InterleavingsOfRefreshKeysBoxesAndThePost) {
  const TInterleaving Cases[] = {
      // Slow typing across the refresh: the refresh waits for the post, then reads.
      {"keys, refresh, key, post, refresh",
       {E::Key, E::Refresh, E::Key, E::PostDone, E::Refresh},
       {A::ArmPost, A::WaitForPost, A::ArmPost, A::None, A::ReadRows},
       S::Reading},
      // A box of the post (another program changed the note): the refresh and the person leaving
      // the view wait for the answer, then run once.
      {"key, box, refresh, left view, answered, post done",
       {E::Key, AskHere, E::Refresh, E::PersonLeftView, E::BoxAnswered, E::PostDone},
       {A::ArmPost, A::None, A::Deferred, A::Deferred, A::RunDeferred, A::None},
       S::Reading},
      // The folder refuses the change: the board still reads at each refresh, keys on the kept cell
      // go on, and the change is posted once the folder takes it.
      {"key, refused, refresh, refused again, key, refresh, done",
       {E::Key, E::PostRefused, E::Refresh, E::PostRefused, E::Key, E::Refresh, E::PostDone, E::Refresh},
       {A::ArmPost, A::KeepChange, A::ReadRows, A::None, A::ArmPost, A::ReadRows, A::None, A::ReadRows},
       S::Reading},
      // An editor opened and not typed in: its person leaves the view at the refresh, it closes.
      {"refresh, left view, key",
       {E::Refresh, E::PersonLeftView, E::Key},
       {A::ReadRows, A::CloseEditor, A::ArmPost},
       S::Typing},
      // The person removed while a note was being written: told, nothing waits afterwards.
      {"key, removed, refresh", {E::Key, E::PersonRemoved, E::Refresh}, {A::ArmPost, A::TellRemoved, A::ReadRows}, S::Reading},
  };
  for (const TInterleaving& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBoardEditState M;
    M.EditorOpened("Ann Peel", "Job_Site", AnnRow);
    std::vector<A> Got;
    for (E Ev : C.Events) {
      if (Ev == AskHere) {
        M.Ask();
        Got.push_back(A::None);
        continue;
      }
      if (Ev == E::PostDone || Ev == E::PostRefused) M.PostBegins();
      Got.push_back(M.Handle(Ev));
    }
    EXPECT_EQ(Got, C.Actions);
    EXPECT_EQ(M.State(), C.End);
  }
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

}  // namespace
}  // namespace boardeditstate_test
