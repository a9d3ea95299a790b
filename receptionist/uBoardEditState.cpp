#include "receptionist/uBoardEditState.h"

#include <algorithm>

#include "framework/db/Fields.h"
#include "office/uChangedMeanwhile.h"

namespace receptionist {

namespace {

using S = TEditState;
using E = TEditEvent;
using A = TEditAction;

// The board row's columns, in its order.
const char* const RowColumns[] = {"EmpName", "Logon", "Situation", "Back_At", "Job_Site", "AM_PM", "Return_Date",
                                  "Cell_Phone"};
const char* const EditorColumns[] = {"Back_At", "Return_Date", "Job_Site", "AM_PM", "Cell_Phone"};

}  // namespace

namespace {

bool IsTurn(TEditEvent Event) {
  return Event == E::Refresh || Event == E::PostTurn || Event == E::HeldRowsTurn || Event == E::IdleTurn;
}

// A timer's turn while a box, a modal window, a menu or the return-time list holds the person: the
// board is left alone under it. A box would find the row written under it ("Discard changes to this
// record?"); a menu's status items act on the row it was opened on; closing the list would send the
// keys meant for it to the board. The refresh and the post run as the list closes; under a box the
// turn is left out and the next one comes (the idle close: six hours later).
TEditAction TurnWhileAsked(TEditEvent Event, TAskedBy Asked) {
  if (Asked == TAskedBy::List && (Event == E::Refresh || Event == E::PostTurn)) return A::WaitForList;
  return A::None;
}

}  // namespace

TEditStep Step(TEditState State, TEditEvent Event, const TBoardFacts& Facts) {
  if (IsTurn(Event) && Facts.Asked != TAskedBy::Nobody) return {State, TurnWhileAsked(Event, Facts.Asked)};
  // Keys typed into the row wait for their post: the change of everyone's held rows is made after.
  if (Event == E::HeldRowsTurn && Facts.RowInEdit) return {State, A::None};
  switch (State) {
    case S::Reading:
      switch (Event) {
        case E::Refresh: return {S::Reading, A::ReadRows};
        case E::Key: return {S::Typing, A::ArmPost};
        case E::PostDone: return {S::Reading, A::None};
        case E::PostRefused: return {S::WaitingForKept, A::KeepChange};
        // Opened but not typed in, the editor still belongs to its person.
        case E::PersonLeftView: return {S::Reading, A::CloseEditor};
        case E::PersonRemoved: return {S::Reading, A::TellRemoved};
        case E::BoxAnswered: return {S::Reading, A::None};
        // A row a status change left in edit, status changes that waited for their rows.
        case E::PostTurn: return {S::Reading, A::Post};
        case E::HeldRowsTurn: return {S::Reading, A::RetryHeldRows};
        case E::IdleTurn: return {S::Reading, A::CloseProgram};
        case E::ListClosed: return {S::Reading, A::None};
      }
      break;
    case S::Typing:
      switch (Event) {
        // Read now, the board would be read again under the typing: the delayed post writes the
        // keys and the refresh comes after it. A key whose edit failed left nothing to wait for.
        case E::Refresh:
          return {S::Typing, Facts.PostDue && Facts.RowInEdit ? A::WaitForPost : A::ReadRows};
        case E::Key: return {S::Typing, A::ArmPost};
        case E::PostDone: return {S::Reading, A::None};
        case E::PostRefused: return {S::WaitingForKept, A::KeepChange};
        // What was typed before was posted to its own person's row before the rows were read.
        case E::PersonLeftView: return {S::Reading, A::CloseEditor};
        // The typed change has no row to go to.
        case E::PersonRemoved: return {S::Reading, A::TellRemoved};
        case E::BoxAnswered: return {S::Typing, A::None};
        case E::PostTurn: return {S::Typing, A::Post};
        case E::HeldRowsTurn: return {S::Typing, A::RetryHeldRows};
        // The typed change is posted first; one the folder refuses is kept for the next start.
        case E::IdleTurn: return {S::Typing, A::CloseProgram};
        case E::ListClosed: return {S::Typing, A::None};
      }
      break;
    case S::Posting:
      switch (Event) {
        case E::Refresh: return {S::Posting, A::Deferred};
        case E::Key: return {S::Posting, A::None};
        case E::PostDone: return {S::Reading, A::RunDeferred};
        case E::PostRefused: return {S::WaitingForKept, A::KeepChange};
        case E::PersonLeftView: return {S::Posting, A::Deferred};
        case E::PersonRemoved: return {S::Reading, A::TellRemoved};
        case E::BoxAnswered: return {S::Posting, A::None};
        // A post's turn finds the last post unended when another program held the row: it is
        // tried again.
        case E::PostTurn: return {S::Posting, A::Post};
        case E::HeldRowsTurn: return {S::Posting, A::RetryHeldRows};
        case E::IdleTurn: return {S::Posting, A::CloseProgram};
        case E::ListClosed: return {S::Posting, A::None};
      }
      break;
    case S::WaitingForKept:
      switch (Event) {
        case E::Refresh: return {S::WaitingForKept, A::ReadRows};
        // Keys on the kept change's own cell go on with it, and are posted with it.
        case E::Key: return {S::WaitingForKept, A::ArmPost};
        case E::PostDone: return {S::Reading, A::None};
        // A change typed meanwhile (the row in edit) waits beside the others; a waiting change
        // refused again is told once by the post (the folder's edges), tried at the next turn.
        case E::PostRefused: return {S::WaitingForKept, Facts.RowInEdit ? A::KeepChange : A::None};
        // The change is kept for its person, wherever the view goes.
        case E::PersonLeftView: return {S::WaitingForKept, A::None};
        case E::PersonRemoved: return {S::Reading, A::TellRemoved};
        case E::BoxAnswered: return {S::WaitingForKept, A::None};
        case E::PostTurn: return {S::WaitingForKept, A::Post};
        // Held apart, the change leaves the rows free for the change of everyone.
        case E::HeldRowsTurn: return {S::WaitingForKept, A::RetryHeldRows};
        // Tried once more; still refused, kept for the next start.
        case E::IdleTurn: return {S::WaitingForKept, A::CloseProgram};
        case E::ListClosed: return {S::WaitingForKept, A::None};
      }
      break;
    case S::Asking:
      switch (Event) {
        case E::Refresh: return {S::Asking, A::Deferred};
        case E::Key: return {S::Asking, A::None};
        case E::PostDone: return {S::Asking, A::None};
        // A post under the box (the program closing, a command) refused its typed change: it
        // waits apart like any other, and the box's answer leads back to the waiting.
        case E::PostRefused: return {S::Asking, Facts.RowInEdit ? A::KeepChange : A::None};
        case E::PersonLeftView: return {S::Asking, A::Deferred};
        case E::PersonRemoved: return {S::Asking, A::Deferred};
        case E::BoxAnswered: return {S::Reading, A::RunDeferred};
        // The box's answer decides what the post writes.
        case E::PostTurn: return {S::Asking, A::None};
        case E::HeldRowsTurn: return {S::Asking, A::None};
        case E::IdleTurn: return {S::Asking, A::None};
        case E::ListClosed: return {S::Asking, A::None};
      }
      break;
  }
  return {State, A::None};
}

TAfterPostTurn AfterPostTurn(bool Saved, const TBoardFacts& Facts) {
  // Saved: the turns stop, and the status changes that waited for their rows go after the typing.
  if (Saved) return {false, true, true, true};
  // A row still in edit (a row being added) would be thrown away by a refresh; a change held apart
  // lets the board read on, the editor showing what was typed.
  return {true, !Facts.RowInEdit, !Facts.RowInEdit, false};
}

const char* EditStateName(TEditState State) {
  switch (State) {
    case S::Reading: return "reading";
    case S::Typing: return "typing";
    case S::Posting: return "posting";
    case S::WaitingForKept: return "waiting for a kept change";
    case S::Asking: return "asking the person";
  }
  return "?";
}

const char* EditEventName(TEditEvent Event) {
  switch (Event) {
    case E::Refresh: return "refresh";
    case E::Key: return "key";
    case E::PostDone: return "post done";
    case E::PostRefused: return "post refused";
    case E::PersonLeftView: return "person left the view";
    case E::PersonRemoved: return "person removed";
    case E::BoxAnswered: return "box answered";
    case E::PostTurn: return "post's turn";
    case E::HeldRowsTurn: return "held rows' turn";
    case E::IdleTurn: return "idle close's turn";
    case E::ListClosed: return "return-time list closed";
  }
  return "?";
}

bool IsEditorColumn(const std::string& Field) {
  return std::find(std::begin(EditorColumns), std::end(EditorColumns), Field) != std::end(EditorColumns);
}

std::string RowValue(const TBoardRowValues& Row, const std::string& Field) {
  for (const auto& [Name, Value] : Row)
    if (Name == Field) return Value;
  return {};
}

std::vector<std::string> ChangedElsewhere(const TBoardRowValues& Opened, const TBoardRowValues& Stored,
                                          const TBoardRowValues& Mine) {
  const auto Has = [](const TBoardRowValues& Row, const std::string& Field) {
    return std::any_of(Row.begin(), Row.end(), [&](const auto& P) { return P.first == Field; });
  };
  std::vector<std::string> Fields;
  for (const auto& [Field, Value] : Mine) {
    if (!Has(Stored, Field) || Value == RowValue(Stored, Field)) continue;
    // The same compare as the individual's own-row writes; a value or status not read is taken
    // as seen.
    office::TWriteOver W;
    W.Mine = Value;
    W.Stored = RowValue(Stored, Field);
    W.Seen = Has(Opened, Field) ? RowValue(Opened, Field) : W.Stored;
    const bool OfStatus = Field == "Back_At" || Field == "Return_Date";
    if (OfStatus && Has(Opened, "Situation") && Has(Stored, "Situation")) {
      W.StatusSeen = RowValue(Opened, "Situation");
      W.StatusStored = RowValue(Stored, "Situation");
    }
    if (office::ChangedMeanwhile(W)) Fields.push_back(Field);
  }
  return Fields;
}

TBoardRowValues ReadableRowValues(TDataSet* Board) {
  TBoardRowValues Values;
  for (const char* Field : RowColumns) {
    TField* F = Board->FindField(Field);
    if (!F) continue;
    try {
      Values.emplace_back(Field, F->AsString());
    } catch (const Exception&) {
      // Not read: not compared, and not needed by an edit that does not write it.
    }
  }
  return Values;
}

std::string ColumnLabel(const std::string& Field) {
  if (Field == "Back_At") return "Return time";
  if (Field == "Return_Date") return "Return date";
  if (Field == "Job_Site") return "Note";
  if (Field == "AM_PM") return "Department";
  if (Field == "Cell_Phone") return "Phone";
  if (Field == "Situation") return "Status";
  return Field;
}

TKeptEdit KeptEditOf(const TBoardRowValues& AsRead, const TBoardRowValues& Mine) {
  TKeptEdit Kept;
  Kept.Person = RowValue(Mine, "EmpName");
  Kept.AsRead = AsRead;
  for (const auto& [Field, Value] : Mine)
    if (IsEditorColumn(Field) && Value != RowValue(AsRead, Field)) Kept.Typed.emplace_back(Field, Value);
  return Kept;
}

const TKeptEdit* TBoardEditState::KeptOf(const std::string& Person) const {
  const auto At = std::find_if(FKept.begin(), FKept.end(), [&](const TKeptEdit& K) { return K.Person == Person; });
  return At == FKept.end() ? nullptr : &*At;
}

void TBoardEditState::Keep(const TKeptEdit& Change) {
  const bool Joined = !FJoined.empty() && FJoined == Change.Person;
  FJoined.clear();
  const auto Same = std::find_if(FKept.begin(), FKept.end(), [&](const TKeptEdit& K) { return K.Person == Change.Person; });
  if (Same == FKept.end()) {
    FKept.push_back(Change);
    return;
  }
  // The refused post carried the waiting change with it (and compared it): the change it wrote is
  // the person's change now, in the waiting one's place.
  if (Joined) {
    Same->Typed = Change.Typed;
    Same->AsRead = Change.AsRead;
    return;
  }
  // Joined here: a column typed later wins, and is compared with the row as read for it.
  for (const auto& Typed : Change.Typed) {
    auto At = std::find_if(Same->Typed.begin(), Same->Typed.end(), [&](const auto& P) { return P.first == Typed.first; });
    if (At != Same->Typed.end())
      At->second = Typed.second;
    else
      Same->Typed.push_back(Typed);
    for (auto& Read : Same->AsRead)
      if (Read.first == Typed.first) Read.second = RowValue(Change.AsRead, Typed.first);
  }
}

TJoinedPost TBoardEditState::JoinWaiting(const std::string& Person, const TBoardRowValues& AsStored,
                                         const TBoardRowValues& Opened, const TBoardRowValues& Mine) {
  TJoinedPost Post{Mine, Opened, {}};
  FJoined.clear();
  const TKeptEdit* Kept = KeptOf(Person);
  if (!Kept) return Post;
  FJoined = Person;
  const auto Set = [](TBoardRowValues& Row, const std::string& Field, const std::string& Value) {
    for (auto& P : Row)
      if (P.first == Field) {
        P.second = Value;
        return;
      }
    Row.emplace_back(Field, Value);
  };
  for (const auto& [Field, Value] : Kept->Typed) {
    // Typed again now: what is typed later wins, compared with the row it was typed over.
    if (RowValue(Mine, Field) != RowValue(AsStored, Field)) continue;
    Set(Post.Mine, Field, Value);
    Set(Post.Opened, Field, RowValue(Kept->AsRead, Field));
    Post.Carried.push_back(Field);
  }
  return Post;
}

bool TBoardEditState::PostSaved(const std::string& Person) {
  const bool Joined = !FJoined.empty() && FJoined == Person;
  FJoined.clear();
  if (Joined) KeptGone(Person);
  return Joined;
}

void TBoardEditState::KeptGone(const std::string& Person) {
  std::erase_if(FKept, [&](const TKeptEdit& K) { return K.Person == Person; });
}

TEditAction TBoardEditState::Handle(TEditEvent Event, const TBoardFacts& Facts) {
  if (Event == E::ListClosed) {
    // The post that waited for the list goes first (it reads the rows again once it has written);
    // with nothing due any more, a refresh that waited.
    const bool Post = FPostWaitsForList && Facts.PostDue, Refresh = FRefreshWaitsForList;
    FPostWaitsForList = FRefreshWaitsForList = false;
    if (Post) return A::PostTurnNow;
    if (Refresh) return A::RefreshTurnNow;
  }
  if (IsTurn(Event) && Facts.Asked == TAskedBy::Nobody) {
    if (Event == E::Refresh) FRefreshWaitsForList = false;
    if (Event == E::PostTurn) FPostWaitsForList = false;
  }
  TEditStep Next = Step(FState, Event, Facts);
  if (FState == S::Asking && Event == E::BoxAnswered) Next.Next = FBeforeAsking;
  if (FState == S::Asking && Next.Action == A::KeepChange) FBeforeAsking = S::WaitingForKept;
  if (Next.Action == A::WaitForList) (Event == E::Refresh ? FRefreshWaitsForList : FPostWaitsForList) = true;
  if (Next.Action == A::Deferred) FDeferred = true;
  if (Next.Action == A::RunDeferred) {
    if (!FDeferred) Next.Action = A::None;
    FDeferred = false;
  }
  if (Next.Action == A::CloseEditor || Next.Action == A::TellRemoved) EditorClosed();
  FState = Next.Next;
  return Next.Action;
}

void TBoardEditState::Ask() {
  if (FState == S::Asking) return;
  FBeforeAsking = FState;
  FState = S::Asking;
}

void TBoardEditState::PostBegins() {
  // A kept change's post is the waiting state's own retry: it stays there until done.
  if (FState == S::Typing) FState = S::Posting;
}

void TBoardEditState::EditorOpened(const std::string& Person, const std::string& Column, const TBoardRowValues& Row) {
  FPerson = Person;
  FColumn = Column;
  FOpenedRow = Row;
}

void TBoardEditState::EditorClosed() {
  FPerson.clear();
  FColumn.clear();
  FOpenedRow.clear();
}

bool TBoardEditState::ComparesPostOf(const std::string& Person) const {
  const TEditState Editing = FState == S::Asking ? FBeforeAsking : FState;
  return !FPerson.empty() && Person == FPerson && !FOpenedRow.empty() &&
         (Editing == S::Typing || Editing == S::Posting || Editing == S::WaitingForKept);
}

TEditorRestore EditorRestore(const TCellEditorShown& Before, const TCellEditorShown& Now) {
  if (!Before.Open || !Now.Open || Now.Column != Before.Column) return TEditorRestore::Nothing;
  // The picker comes back on its first part: the keys after the pause go on in the part the person
  // was typing (a digit left waiting there was taken into the date by the post).
  if (Now.Picker && Before.Part > 0) return TEditorRestore::Part;
  // Another text (another program's, the person's own after a follow) keeps the editor's own caret.
  if (Now.Text != Before.Text) return TEditorRestore::Nothing;
  return TEditorRestore::Caret;
}

TEditorRestore TBoardEditState::EditorRestoreOf(const TCellEditorShown& Before, const TCellEditorShown& Now) const {
  const TEditorRestore Restore = EditorRestore(Before, Now);
  if (Restore != TEditorRestore::Nothing || !Before.Open || !Now.Open || Now.Column != Before.Column ||
      Now.Person != Before.Person || Now.Picker)
    return Restore;
  const TKeptEdit* Kept = KeptOf(Before.Person);
  const bool Waits = Kept && std::any_of(Kept->Typed.begin(), Kept->Typed.end(), [&](const auto& P) {
    return P.first == Before.Column && P.second == Before.Text;
  });
  return Waits ? TEditorRestore::Text : TEditorRestore::Nothing;
}

TEditorMove TBoardEditState::EditorAfterRead(const TCellEditorShown& Before, const std::string& Standing) const {
  if (!Before.Open) return TEditorMove::LeaveAlone;
  return !Standing.empty() && Standing == Before.Person ? TEditorMove::Stays : TEditorMove::FindPerson;
}

TEditorMove TBoardEditState::EditorAfterFind(const TCellEditorShown& Before, bool Found) {
  if (Found) return TEditorMove::SelectColumn;
  // The keys typed on would be stored as somebody else's. What was typed before has been posted to
  // its own person's row by the refresh.
  if (!IsEditorColumn(Before.Column)) return TEditorMove::LeaveAlone;
  return Handle(E::PersonLeftView) == A::CloseEditor ? TEditorMove::Close : TEditorMove::LeaveAlone;
}

void TBoardEditState::KeepPending(const std::string& Name, const std::string& Status, bool Bulk) {
  std::erase_if(FPending, [&](const TPendingChange& C) { return C.Name == Name; });
  FPending.push_back({Name, Status, Bulk});
}

bool TBoardEditState::HasPending(bool Bulk) const {
  return std::any_of(FPending.begin(), FPending.end(), [&](const TPendingChange& C) { return C.Bulk == Bulk; });
}

std::vector<TPendingChange> TBoardEditState::TakePending(bool Bulk, const std::string& Standing, bool& EndsOnStanding) {
  std::vector<TPendingChange> Due;
  std::erase_if(FPending, [&](const TPendingChange& C) {
    if (C.Bulk != Bulk) return false;
    Due.push_back(C);
    return true;
  });
  EndsOnStanding = false;
  // A single change of the person the board stands on is made last and leaves the board as a change
  // made now would: on that person. A change of everyone's leaves the board where it was.
  if (!Bulk && !Standing.empty()) {
    auto Own = std::find_if(Due.begin(), Due.end(), [&](const TPendingChange& C) { return C.Name == Standing; });
    if (Own != Due.end()) {
      std::rotate(Own, Own + 1, Due.end());
      EndsOnStanding = true;
    }
  }
  return Due;
}

void TBoardEditState::DropBulkPending() {
  std::erase_if(FPending, [](const TPendingChange& C) { return C.Bulk; });
}

THeldRowsOutcome TBoardEditState::AfterHeldRowsTurn(bool Refused, std::vector<std::string>& StillHeld) {
  StillHeld.clear();
  ++FHeldRowTurns;
  if (Refused) {
    // The rows still held would meet the same refusal.
    DropBulkPending();
    return THeldRowsOutcome::Refused;
  }
  for (const TPendingChange& C : FPending)
    if (C.Bulk) StillHeld.push_back(C.Name);
  if (StillHeld.empty()) return THeldRowsOutcome::AllMade;
  if (FHeldRowTurns * HeldRowRetryMs < HeldRowWaitMs) {
    StillHeld.clear();
    return THeldRowsOutcome::TryAgain;
  }
  DropBulkPending();
  return THeldRowsOutcome::NotChanged;
}

}  // namespace receptionist
