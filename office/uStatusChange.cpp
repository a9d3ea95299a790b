#include "office/uStatusChange.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>

#include "engine/session/VmxEng.h"
#include "engine/storage/VmxNet.h"
#include "framework/gui/Dialogs.h"
#include "framework/os/Files.h"
#include "office/uReturnTimePlaceholder.h"
#include "framework/os/System.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/SysUtils.h"
#include "office/uFolderEdges.h"
#include "office/uModuleComponents.h"
#include "office/uRepairAdvice.h"
#include "office/uStatusChangeLock.h"

namespace office {

namespace {

// The history table's file with the folder the change's lock was taken in, so that the lock files
// can tell their own table by its full name without asking for the current folder again.
std::string HistoryPath(const TStatusChangeLock& Lock, TVmxTable& History) {
  std::string Name = History.FileName();
  if (Name.empty() || Name[0] == '/' || Lock.Folder().empty() || Name.find('/') != std::string::npos) return Name;
  std::string Folder = Lock.Folder();
  while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  return Folder == "/" ? Folder + Name : Folder + "/" + Name;
}

const char* const SClearComments = "Do you wish to have the notes or comments cleared?";
// The boxes of a failed change: the program's Text, the repair advice when Advise, and E's message.
// Nothing is damaged when the folder cannot be reached, the disk is full or the user may not write
// the folder: each is told as such instead, in one box with E's message (with, when NothingWritten,
// that nothing was changed), without the advice to repair.
std::vector<std::pair<std::string, TMsgDlgType>> FailureBoxes(const char* Text, bool Advise,
                                                              const Exception* E, bool NothingWritten) {
  if (E && RefusesChanges(*E))
    return {{EdgeText(*E, NothingWritten ? TEdgeMoment::NothingChanged : TEdgeMoment::BoardNotWritten), mtError}};
  std::vector<std::pair<std::string, TMsgDlgType>> Boxes{{Text, mtInformation}};
  if (Advise) Boxes.emplace_back(RepairAdviceText(), mtInformation);
  if (E) Boxes.emplace_back(E->Message, mtError);
  return Boxes;
}

// The check-in's boxes carry no exception message, except where it tells what is wrong without
// damage: the full disk's, the missing rights' or the unreachable folder's (the file named).
const Exception* ToldInCheckIn(const Exception& E) { return RefusesChanges(E) ? &E : nullptr; }

void DefaultCursor() {
  if (Screen) Screen->SetCursor(crDefault);
}

// Lets go of what a change holds after a failure part-way through it: Steps are the cancels and
// closes, in their order. Every step runs, also when one before it failed again (the share still
// lost): a step left out would keep a row in edit or a table open, and with them their locks, into
// the program's next change. The first failure of a step is raised once all have run.
void LetGoAfterFailure(std::initializer_list<std::function<void()>> Steps) {
  std::exception_ptr First;
  for (const std::function<void()>& Step : Steps) {
    try {
      Step();
    } catch (...) {
      if (!First) First = std::current_exception();
    }
  }
  if (First) std::rethrow_exception(First);
}

// A status change opens the history table (closed between changes) and closes it again, without
// reading a row at the open (the change finds the person's newest row through the indexes on its
// own). It opens the table in record order, so that the open sets up no index order the change
// does not use, and gives the table its order back once it is closed again.
class THistoryInRecordOrder {
 public:
  explicit THistoryInRecordOrder(TVmxTable* History) : FHistory(History) {
    if (FHistory->Active() || FHistory->IndexName().empty()) return;
    FIndexName = FHistory->IndexName();
    FHistory->SetIndexName("");
  }
  ~THistoryInRecordOrder() {
    if (FIndexName.empty()) return;
    try {
      FHistory->SetIndexName(FIndexName);
    } catch (const Exception&) {
      // Only a table left open applies the order at once; one whose index file is gone stays in
      // record order. No exception leaves a destructor.
    }
  }
  THistoryInRecordOrder(const THistoryInRecordOrder&) = delete;
  THistoryInRecordOrder& operator=(const THistoryInRecordOrder&) = delete;

 private:
  TVmxTable* FHistory;
  std::string FIndexName;
};

}  // namespace

std::string RefusedChangeText(const Exception& E) {
  if (!RefusesChanges(E)) return {};
  return EdgeText(E, TEdgeMoment::NothingChanged);
}

bool ListsIndex(TVmxTable* Table, const std::string& File) {
  // Read from the table's directory through an open table: the index definitions leave out an
  // index whose file is missing, and the module's stored ones are its own. Opened in record order,
  // as the order's own index file may be the one missing.
  const bool WasActive = Table->Active();
  const std::string IndexName = Table->IndexName();
  bool Listed = false;
  try {
    if (!WasActive) {
      Table->SetIndexName("");
      Table->Open();
    }
    char Names[1024] = {};
    if (VmxGetIndexNames(Table->Relation(), Names, sizeof Names - 1) == VmxCode::NoError)
      for (const std::string& Name : SplitString(Names, ',')) Listed = Listed || AnsiSameText(Name, File);
  } catch (const Exception&) {
    Listed = false;
  }
  if (!WasActive) {
    if (Table->Active()) Table->Close();
    Table->SetIndexName(IndexName);
  }
  return Listed;
}

Integer LiveConnections(const std::string& LockFile) { return CountLiveConnections(LockFile); }

std::string QuoteSQLText(const std::string& Text) {
  std::string Out;
  for (char C : Text) {
    Out += C;
    if (C == '"') Out += '"';
  }
  return Out;
}

Integer DaysToNextWeekday(TDateTime Today) {
  switch (DayOfWeek(Today)) {
    case 6:
      return 3;  // Friday
    case 7:
      return 2;  // Saturday
    default:
      return 1;
  }
}

TStatusChangeDataModule::TStatusChangeDataModule(TComponent* AOwner) : TDataModule(AOwner) {}

void TStatusChangeDataModule::UseStatusChange(TVmxTable* Board, TVmxTable* History, TVmxQuery* Lookup,
                                              const TStatusChangeRules& Rules) {
  FBoard = Board;
  FHistory = History;
  FLookup = Lookup;
  FRules = Rules;
}

std::string TStatusChangeDataModule::FirstEventTitle() const {
  return OnFirstEventTitle ? OnFirstEventTitle() : "In";
}

void TStatusChangeDataModule::OpenNewestRowLookup(const std::string& Select, const std::string& Name) {
  FLookup->Close();
  FLookup->SQL()->Clear();
  FLookup->SQL()->Add(Select);
  // A double quote inside the name is doubled, so every name finds its rows.
  FLookup->SQL()->Add("Where EventLog.Logon = \"" + QuoteSQLText(Name) + "\"");
  FLookup->Open();
}

Integer TStatusChangeDataModule::NewestHistoryRow(const std::string& Select, const std::string& Name,
                                                 bool& Positioned) {
  Positioned = false;
  // The history table's own indexes answer what the lookup query asks (the largest TheRecNo of
  // the person's rows) and leave the table on that row: no statement to parse and run, no result
  // to build, and the row is not looked for a second time. The open reads no row of its own: the
  // lookup positions the table.
  FHistory->OpenUnpositioned();
  switch (FHistory->LocateLargest("Logon", Name, "TheRecNo")) {
    case TVmxDataSet::TLargestFound::Row:
      Positioned = true;
      return FHistory->FieldByName("TheRecNo")->AsInteger();
    case TVmxDataSet::TLargestFound::NoRow:
      return 0;
    case TVmxDataSet::TLargestFound::NotAnswered:
      break;
  }
  // A history whose indexes cannot answer (none on the name, or a filter on the table): the query.
  OpenNewestRowLookup(Select, Name);
  const Integer N = FLookup->IsEmpty() ? 0 : FLookup->FieldByName("Column1")->AsInteger();
  FLookup->Close();
  FLookup->SQL()->Clear();
  return N;
}

// One try: the change runs on the user-interface thread, which must not stop to wait for another
// program. A row held for the length of the other program's post, or while its user types, makes
// the change answer Busy; the caller makes it again at its timer's next turn.
bool TStatusChangeDataModule::HoldRow(TVmxTable* Table) {
  if (Table->State() == dsEdit || Table->State() == dsInsert) return true;
  try {
    Table->Edit();
    return true;
  } catch (const Exception& E) {
    if (!IsBusy(E)) throw;
  }
  return false;
}

bool TStatusChangeDataModule::PostHeldRow(TVmxTable* Table) {
  // The engine itself waits a moment for the table's write lock: no second wait here.
  try {
    Table->Post();
    return true;
  } catch (const Exception& E) {
    if (!IsBusy(E)) throw;
    return false;
  }
}

void TStatusChangeDataModule::ReleaseBoard(bool CallerEditing) {
  if (!CallerEditing && (FBoard->State() == dsEdit || FBoard->State() == dsInsert)) FBoard->Cancel();
}

void TStatusChangeDataModule::RememberHistoryRow(THistoryUndo& Undo, std::initializer_list<const char*> Fields) const {
  Undo.RecNo = FHistory->FieldByName("TheRecNo")->AsVariant();
  Undo.Fields.clear();
  for (const char* F : Fields) Undo.Fields.emplace_back(F, FHistory->FieldByName(F)->AsVariant());
}

bool TStatusChangeDataModule::UndoHistoryRow(const THistoryUndo& Undo) {
  if (!Undo.Written) return true;
  try {
    FHistory->Open();
    if (!FHistory->Locate("TheRecNo", Undo.RecNo, TLocateOptions{})) return false;
    if (Undo.Appended) {
      FHistory->Delete();
      FHistory->Close();
      return true;
    }
    if (!HoldRow(FHistory)) return false;
    for (const auto& [Name, Value] : Undo.Fields) FHistory->FieldByName(Name)->SetAsVariant(Value);
    const bool Posted = PostHeldRow(FHistory);
    if (!Posted) FHistory->Cancel();
    FHistory->Close();
    return Posted;
  } catch (const Exception&) {
    CloseHistory();
    return false;
  }
}

void TStatusChangeDataModule::Tell(const std::string& Text, TMsgDlgType Type) {
  if (FDeferBoxes) {
    FDueBoxes.push_back({Text, Type});
    return;
  }
  MessageDlg(Text, Type, mbOK, 0);
}

void TStatusChangeDataModule::TellFailure(const char* Text, bool Advise, const Exception* E, bool NothingWritten) {
  const std::vector<std::pair<std::string, TMsgDlgType>> Boxes = FailureBoxes(Text, Advise, E, NothingWritten);
  // Such a cause refuses the bulk change's next people too: its one box is the bulk change's.
  if (BulkChange() && E && RefusesChanges(*E)) {
    BulkRefusal = Boxes.front().first;
    return;
  }
  // The change says why it was refused, told before or not; the screen's next read then does not
  // tell the folder out of reach a second time.
  if (E && EdgesTold && IsFolderUnreachable(*E)) EdgesTold->ShouldTell(*E);
  for (const auto& [BoxText, Type] : Boxes) Tell(BoxText, Type);
}

void TStatusChangeDataModule::TellRepairAdvice() { Tell(RepairAdviceText(), mtInformation); }

bool TStatusChangeDataModule::RemovedElsewhere(const std::string& Name) {
  // Nothing about rights or repairs: the person is simply no longer on the board.
  if (!FBoard->RecordDeletedElsewhere()) return false;
  Tell(RemovedElsewhereText(Name), mtInformation);
  return true;
}

void TStatusChangeDataModule::NoteBoardPostFailed() {
  if (FDeferBoxes)
    FBoardPostFailedDue = true;
  else
    BoardPostFailed();
}

TStatusChangeResult TStatusChangeDataModule::WithBoxesAfterwards(const std::function<TStatusChangeResult()>& Change) {
  // A box waits for the person: the change's boxes come once it is over and its locks are given
  // back (the status-change lock, the tables' locks it kept to its end, the board row's edit lock
  // unless the row keeps values it could not write), so that no other program waits for the box
  // to be closed.
  FDueBoxes.clear();
  FBoardPostFailedDue = false;
  FDeferBoxes = true;
  const auto ShowDue = [this] {
    FDeferBoxes = false;
    std::vector<TDueBox> Due;
    Due.swap(FDueBoxes);
    for (const TDueBox& Box : Due) MessageDlg(Box.Text, Box.Type, mbOK, 0);
    if (FBoardPostFailedDue) {
      FBoardPostFailedDue = false;
      BoardPostFailed();
    }
  };
  TStatusChangeResult Result;
  try {
    Result = Change();
  } catch (...) {
    ShowDue();
    throw;
  }
  ShowDue();
  return Result;
}

TStatusChangeResult TStatusChangeDataModule::CollectTheInfo(const std::string& Status) {
  return WithBoxesAfterwards([&] { return RecordAbsence(Status); });
}

TStatusChangeResult TStatusChangeDataModule::RecordAbsence(const std::string& Status) {
  // No other program changes a status between the lookup and the last write.
  const TStatusChangeLock Lock(*FHistory);
  // The change writes a history row, mostly a new one: the history's lookup reads under the write
  // lock, taken with the row number's resource in one visit of the lock file.
  TVmxLockFile2::WriteFirstDuringHold(HistoryPath(Lock, *FHistory), true);
  const THistoryInRecordOrder RecordOrder(FHistory);
  const std::string Name = FBoard->FieldByName("EmpName")->AsString();
  const bool CallerEditing = FBoard->State() == dsEdit || FBoard->State() == dsInsert;
  try {
    // The board row first: a change that cannot write it writes nothing.
    if (!HoldRow(FBoard)) {
      DefaultCursor();
      return TStatusChangeResult::Busy;
    }
    bool Positioned = false;
    const Integer N = NewestHistoryRow("SELECT max(TheRecNo) FROM EventLog", Name, Positioned);
    // No history row for this person: the first absence gets a new row.
    if (N == 0) return WriteAbsence(Status, 0, CallerEditing);
    // The history table itself tells whether the row is still open: the row it stands on then
    // takes the absence, without a second query for the same row.
    return WriteAbsence(Status, N, CallerEditing, true, Positioned);
  } catch (const Exception& E) {
    LetGoAfterFailure({[&] { FLookup->Close(); }, [&] { CloseHistory(); }, [&] { ReleaseBoard(CallerEditing); }});
    DefaultCursor();
    if (IsBusy(E)) return TStatusChangeResult::Busy;
    if (RemovedElsewhere(Name)) return TStatusChangeResult::Failed;
    TellFailure(FRules.Texts.CollectInfoFailed, true, &E, true);
    return TStatusChangeResult::Failed;
  }
}

void TStatusChangeDataModule::CloseHistory() {
  LetGoAfterFailure({[&] {
                       if (FHistory->State() == dsEdit || FHistory->State() == dsInsert) FHistory->Cancel();
                     },
                     [&] {
                       if (FHistory->Active()) FHistory->Close();
                     }});
}

void TStatusChangeDataModule::PostAbsence(const std::string& Status, const std::string& Name,
                                          const std::string& Comment) {
  FHistory->FieldByName("Logon")->SetAsString(Name);
  FHistory->FieldByName("Time_Out")->SetAsDateTime(Now());
  FHistory->FieldByName("Situation")->SetAsString(Status);
  FHistory->FieldByName("Job_Site")->SetAsString(Comment);
  if (!PostHeldRow(FHistory)) {
    FHistory->Cancel();
    throw EVexmarDBError(VmxCode::TableAccessNotPossible, 0, "Writing the history row", {});
  }
}

namespace {

// The board row's note, "" when the notes file cannot be read: the change copies the note into the
// history as the absence's comment, and a note that cannot be read fails no change of the status
// (the note itself stays in the row as stored).
std::string ReadableNote(TDataSet* Board) {
  try {
    return Board->FieldByName("Job_Site")->AsString();
  } catch (const EDatabaseError&) {
    return {};
  }
}

}  // namespace

TStatusChangeResult TStatusChangeDataModule::WriteAbsence(const std::string& Status, Integer OpenRecNo,
                                                          bool CallerEditing, bool OnlyWhenOpen, bool Positioned) {
  const std::string Name = FBoard->FieldByName("EmpName")->AsString();
  const std::string Comment = ReadableNote(FBoard);
  THistoryUndo Undo;
  if (OpenRecNo != 0) {
    // The person's open row takes the new absence. Errors reach the caller's handler.
    FHistory->Open();
    if ((Positioned || FHistory->Locate("TheRecNo", Variant(std::to_string(OpenRecNo)), TLocateOptions{})) &&
        (!OnlyWhenOpen || FHistory->FieldByName("Time_In")->IsNull())) {
      if (!HoldRow(FHistory)) {
        FHistory->Close();
        ReleaseBoard(CallerEditing);
        DefaultCursor();
        return TStatusChangeResult::Busy;
      }
      RememberHistoryRow(Undo, {"Logon", "Time_Out", "Situation", "Job_Site"});
      PostAbsence(Status, Name, Comment);
      Undo.Written = true;
      FHistory->Close();
      return WriteBoard(Status, Undo, CallerEditing);
    }
    // The row is closed (the person came back since), or gone (deleted by the log repair or
    // another program): the absence gets a new row rather than none, appended to the table
    // already open.
  }
  try {
    FHistory->Open();
    FHistory->Append();
    PostAbsence(Status, Name, Comment);
    Undo.Written = true;
    Undo.Appended = true;
    Undo.RecNo = FHistory->FieldByName("TheRecNo")->AsVariant();
    if (FRules.Texts.LogTooLong && !BulkChange() && FHistory->RecordCount() > MaxHistoryRows)
      Tell(FRules.Texts.LogTooLong);
    FHistory->Close();
  } catch (const Exception& E) {
    LetGoAfterFailure({[&] { CloseHistory(); }, [&] { ReleaseBoard(CallerEditing); }});
    DefaultCursor();
    if (IsBusy(E)) return TStatusChangeResult::Busy;
    TellFailure(FRules.Texts.AppendFailed, FRules.AdviseRepairAfterAppendFailure, &E, true);
    return TStatusChangeResult::Failed;
  }
  return WriteBoard(Status, Undo, CallerEditing);
}

void TStatusChangeDataModule::EditCurrentRecord(const std::string& Status, const std::string& RecNoText) {
  FLookup->Close();
  const bool CallerEditing = FBoard->State() == dsEdit || FBoard->State() == dsInsert;
  if (!HoldRow(FBoard)) return;
  WriteAbsence(Status, StrToIntDef(RecNoText, 0), CallerEditing);
}

void TStatusChangeDataModule::PostNewRecord(const std::string& Status) {
  FLookup->Close();
  const bool CallerEditing = FBoard->State() == dsEdit || FBoard->State() == dsInsert;
  if (!HoldRow(FBoard)) return;
  WriteAbsence(Status, 0, CallerEditing);
}

void TStatusChangeDataModule::UpdateAbreloTable(const std::string& Status) {
  WriteBoard(Status, THistoryUndo{}, FBoard->State() == dsEdit || FBoard->State() == dsInsert);
}

TStatusChangeResult TStatusChangeDataModule::WriteBoard(const std::string& Status, const THistoryUndo& Undo,
                                                        bool CallerEditing) {
  try {
    if (!HoldRow(FBoard)) {
      // Held by another program since: nothing was written by this change, or its history row
      // goes back.
      if (UndoHistoryRow(Undo)) {
        DefaultCursor();
        return TStatusChangeResult::Busy;
      }
      throw EVexmarDBError(VmxCode::TableAccessNotPossible, 0, "Writing the board row", {});
    }
    FBoard->FieldByName("Situation")->SetAsString(Status);
    if (!BulkChange()) FBoard->FieldByName("Back_At")->SetAsString(ReturnTimePlaceholder);
    const bool GoneForTheDay = FRules.GoneForTheDayInAnyCase ? UpperCase(Status) == "GONE FOR THE DAY"
                                                             : Status == "Gone For The Day";
    const TDateTime Today = Date();
    const TDateTime Return = Today + (GoneForTheDay ? DaysToNextWeekday(Today) : 0);
    FBoard->FieldByName("Return_Date")->SetAsDateTime(Return);
    ReturnDateSet(Return);
    return PostBoard(Undo, CallerEditing);
  } catch (const Exception& E) {
    DefaultCursor();
    TellFailure(FRules.Texts.BoardPostFailed, true, &E, false);
    NoteBoardPostFailed();
    return TStatusChangeResult::Failed;
  }
}

TStatusChangeResult TStatusChangeDataModule::PostBoard(const THistoryUndo& Undo, bool CallerEditing) {
  if (PostHeldRow(FBoard)) return TStatusChangeResult::Recorded;
  DefaultCursor();
  // The caller's own edit of the row stays, with the change in it: its delayed post writes it.
  if (CallerEditing) return TStatusChangeResult::Busy;
  // The board row cannot be written now: the history row goes back to what it was, so that the
  // two agree, and the caller tries the whole change again later.
  bool Undone = false;
  LetGoAfterFailure({[&] { FBoard->Cancel(); }, [&] { Undone = UndoHistoryRow(Undo); }});
  if (Undone) return TStatusChangeResult::Busy;
  throw EVexmarDBError(VmxCode::TableAccessNotPossible, 0, "Writing the board row", {});
}

std::optional<TStatusChangeResult> TStatusChangeDataModule::ReadRowIfFree() {
  try {
    if (!HoldRow(FBoard)) {
      DefaultCursor();
      return TStatusChangeResult::Busy;
    }
    // Put into edit, the row was read as stored now; it is let go of at once.
    FBoard->Cancel();
    return std::nullopt;
  } catch (const Exception& E) {
    if (FBoard->State() == dsEdit) FBoard->Cancel();
    DefaultCursor();
    TellFailure(FRules.Texts.CheckInBoardFailed, true, ToldInCheckIn(E), true);
    return TStatusChangeResult::Failed;
  }
}

TStatusChangeResult TStatusChangeDataModule::Check_IN() {
  // The question comes before the change, so that no row is held while the user answers. It is
  // asked only about a row no other program holds: one that does may be changing the comment, and
  // the check-in would only be made again later (and the question asked again).
  bool ClearComment = false;
  if (!ReadableNote(FBoard).empty() && !BulkChange()) {
    // (A row the caller is editing is this program's own.)
    if (FBoard->State() == dsBrowse) {
      if (const std::optional<TStatusChangeResult> Held = ReadRowIfFree()) return *Held;
    }
    ClearComment = !ReadableNote(FBoard).empty() &&
                   MessageDlg(SClearComments, mtConfirmation, mbYesNo, 0) == mrYes;
  }
  return WithBoxesAfterwards([&] { return RecordReturn(ClearComment); });
}

TStatusChangeResult TStatusChangeDataModule::RecordReturn(bool ClearComment) {
  const TStatusChangeLock Lock(*FHistory);
  // The person's open history row takes the return: the lookup reads under the write lock.
  TVmxLockFile2::WriteFirstDuringHold(HistoryPath(Lock, *FHistory), false);
  const THistoryInRecordOrder RecordOrder(FHistory);
  const std::string Name = FBoard->FieldByName("EmpName")->AsString();
  const bool CallerEditing = FBoard->State() == dsEdit || FBoard->State() == dsInsert;
  try {
    if (!HoldRow(FBoard)) {
      DefaultCursor();
      return TStatusChangeResult::Busy;
    }
  } catch (const Exception& E) {
    DefaultCursor();
    if (RemovedElsewhere(Name)) return TStatusChangeResult::Failed;
    TellFailure(FRules.Texts.CheckInBoardFailed, true, ToldInCheckIn(E), true);
    return TStatusChangeResult::Failed;
  }
  THistoryUndo Undo;
  try {
    bool Positioned = false;
    const Integer N = NewestHistoryRow("SELECT max(TheRecNo)FROM EventLog", Name, Positioned);
    FHistory->Open();
    // A row already closed keeps its real return time.
    if (N != 0 && (Positioned || FHistory->Locate("TheRecNo", Variant(double(N)), TLocateOptions{})) &&
        FHistory->FieldByName("Time_In")->IsNull()) {
      if (!HoldRow(FHistory)) {
        FHistory->Close();
        ReleaseBoard(CallerEditing);
        DefaultCursor();
        return TStatusChangeResult::Busy;
      }
      RememberHistoryRow(Undo, {"Time_In"});
      FHistory->FieldByName("Time_In")->SetAsDateTime(Now());
      if (!PostHeldRow(FHistory)) {
        FHistory->Cancel();
        FHistory->Close();
        ReleaseBoard(CallerEditing);
        DefaultCursor();
        return TStatusChangeResult::Busy;
      }
      Undo.Written = true;
    }
    FHistory->Close();
  } catch (const Exception& E) {
    // The return is written nowhere rather than to the board alone: a board row back in over a
    // history row still open would let the person's next absence take that row, and the absence
    // it holds would be lost. The check-in is made again once the history takes it.
    LetGoAfterFailure({[&] { FLookup->Close(); }, [&] { CloseHistory(); }, [&] { ReleaseBoard(CallerEditing); }});
    DefaultCursor();
    if (IsBusy(E)) return TStatusChangeResult::Busy;
    TellFailure(FRules.Texts.CheckInFailed, true, ToldInCheckIn(E), true);
    return TStatusChangeResult::Refused;
  }
  try {
    FBoard->Edit();  // held already: only the state is checked
    if (ClearComment) FBoard->FieldByName("Job_Site")->SetAsString("");
    FBoard->FieldByName("Back_At")->Clear();
    FBoard->FieldByName("Return_Date")->Clear();
    FBoard->FieldByName("Situation")->SetAsString(FirstEventTitle());
    return PostBoard(Undo, CallerEditing);
  } catch (const Exception& E) {
    DefaultCursor();
    TellFailure(FRules.Texts.CheckInBoardFailed, true, ToldInCheckIn(E), false);
    return TStatusChangeResult::Failed;
  }
}

}  // namespace office
