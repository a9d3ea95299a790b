#include "receptionist/uBoardEditState.h"

#include <algorithm>

#include "framework/db/Fields.h"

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

TEditStep Step(TEditState State, TEditEvent Event) {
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
      }
      break;
    case S::Typing:
      switch (Event) {
        // Read now, the board would be read again under the typing.
        case E::Refresh: return {S::Typing, A::WaitForPost};
        case E::Key: return {S::Typing, A::ArmPost};
        case E::PostDone: return {S::Reading, A::None};
        case E::PostRefused: return {S::WaitingForKept, A::KeepChange};
        // What was typed before was posted to its own person's row before the rows were read.
        case E::PersonLeftView: return {S::Reading, A::CloseEditor};
        // The typed change has no row to go to.
        case E::PersonRemoved: return {S::Reading, A::TellRemoved};
        case E::BoxAnswered: return {S::Typing, A::None};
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
      }
      break;
    case S::WaitingForKept:
      switch (Event) {
        case E::Refresh: return {S::WaitingForKept, A::ReadRows};
        // Keys on the kept change's own cell go on with it, and are posted with it.
        case E::Key: return {S::WaitingForKept, A::ArmPost};
        case E::PostDone: return {S::Reading, A::None};
        // Told once by the post (the folder's edges), tried again at the next turn.
        case E::PostRefused: return {S::WaitingForKept, A::None};
        // The change is kept for its person, wherever the view goes.
        case E::PersonLeftView: return {S::WaitingForKept, A::None};
        case E::PersonRemoved: return {S::Reading, A::TellRemoved};
        case E::BoxAnswered: return {S::WaitingForKept, A::None};
      }
      break;
    case S::Asking:
      switch (Event) {
        case E::Refresh: return {S::Asking, A::Deferred};
        case E::Key: return {S::Asking, A::None};
        case E::PostDone: return {S::Asking, A::None};
        case E::PostRefused: return {S::Asking, A::None};
        case E::PersonLeftView: return {S::Asking, A::Deferred};
        case E::PersonRemoved: return {S::Asking, A::Deferred};
        case E::BoxAnswered: return {S::Reading, A::RunDeferred};
      }
      break;
  }
  return {State, A::None};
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
  const auto Changed = [&](const std::string& Field) {
    return Has(Opened, Field) && Has(Stored, Field) && RowValue(Opened, Field) != RowValue(Stored, Field);
  };
  std::vector<std::string> Fields;
  for (const auto& [Field, Value] : Mine) {
    if (!Has(Stored, Field) || Value == RowValue(Stored, Field)) continue;
    const bool OfStatus = Field == "Back_At" || Field == "Return_Date";
    if (Changed(Field) || (OfStatus && Changed("Situation"))) Fields.push_back(Field);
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
  const auto Same = std::find_if(FKept.begin(), FKept.end(), [&](const TKeptEdit& K) { return K.Person == Change.Person; });
  if (Same == FKept.end()) {
    FKept.push_back(Change);
    return;
  }
  for (const auto& Typed : Change.Typed) {
    auto At = std::find_if(Same->Typed.begin(), Same->Typed.end(), [&](const auto& P) { return P.first == Typed.first; });
    if (At != Same->Typed.end())
      At->second = Typed.second;
    else
      Same->Typed.push_back(Typed);
  }
}

void TBoardEditState::KeptGone(const std::string& Person) {
  std::erase_if(FKept, [&](const TKeptEdit& K) { return K.Person == Person; });
}

TEditAction TBoardEditState::Handle(TEditEvent Event) {
  TEditStep Next = Step(FState, Event);
  if (FState == S::Asking && Event == E::BoxAnswered) Next.Next = FBeforeAsking;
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

}  // namespace receptionist
