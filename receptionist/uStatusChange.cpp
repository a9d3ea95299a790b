/*
 * Moves a person between in and out by writing the history table first and the board row second.
 * An out status enters through CollectTheInfo, which looks up the newest history row and passes
 * control to EditCurrentRecord or PostNewRecord; both end in UpdateAbreloTable. A return goes
 * through Check_IN alone. UseStatusChange must have supplied the tables, the query and the rules
 * before any of this runs. The two entry points hold the status change lock until they return, and
 * the history table and the query are opened and closed around each use.
 */
#include "receptionist/uStatusChange.h"

#include "framework/gui/Dialogs.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/SysUtils.h"
#include "receptionist/uRepairAdvice.h"
#include "receptionist/uStatusChangeLock.h"

namespace receptionist {

namespace {

const char* const SClearComments = "Do you wish to have the notes or comments cleared?";

void Inform(const std::string& Text) {
  MessageDlg(Text, mtInformation, mbOK, 0);
}
void ShowError(const std::string& Text) {
  MessageDlg(Text, mtError, mbOK, 0);
}
void DefaultCursor() {
  if (Screen) Screen->SetCursor(crDefault);
}

}  // namespace

// For example, Ann "Bo" Lee becomes Ann ""Bo"" Lee. The enclosing quotes are left to the caller.
std::string QuoteSQLText(const std::string& Text) {
  std::string Out;
  for (char C : Text) {
    Out += C;
    if (C == '"') Out += '"';
  }
  return Out;
}

// DayOfWeek counts from Sunday as 1, so Friday is 6 and Saturday is 7. Sunday needs no case of its
// own: one day later is already Monday.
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

// Finds the person's highest TheRecNo, then reads that row to see whether Time_In is still null.
// An open row is overwritten, so going from one out status to another keeps a single history row;
// a closed one leads to a new row.
void TStatusChangeDataModule::CollectTheInfo(const std::string& Status) {
  // No other program changes a status between the lookup and the last write.
  const TStatusChangeLock Lock;
  const std::string Name = FBoard->FieldByName("EmpName")->AsString();
  try {
    OpenNewestRowLookup("SELECT max(TheRecNo) FROM EventLog", Name);
    if (FLookup->IsEmpty()) {
      // No history row for this person: the first absence gets a new row.
      FLookup->Close();
      PostNewRecord(Status);
      return;
    }
    const Integer N = FLookup->FieldByName("Column1")->AsInteger();
    FLookup->Close();
    FLookup->SQL()->Clear();
    FLookup->SQL()->Add("SELECT * FROM EventLog");
    FLookup->SQL()->Add("Where EventLog.TheRecNo = \"" + std::to_string(N) + "\"");
    FLookup->Open();
    // A row that can no longer be read counts as open too. EditCurrentRecord then fails to locate
    // it and appends a new one.
    const bool Open = FLookup->IsEmpty() || FLookup->FieldByName("Time_In")->IsNull();
    if (Open)
      EditCurrentRecord(Status, std::to_string(N));
    else
      PostNewRecord(Status);
  } catch (const Exception& E) {
    Inform(FRules.Texts.CollectInfoFailed);
    ShowRepairAdvice();
    ShowError(E.Message);
  }
}

// The caller must have put the history table into edit or append mode. On an edited row the
// earlier Time_Out is replaced by the present time.
void TStatusChangeDataModule::PostAbsence(const std::string& Status, const std::string& Name,
                                          const std::string& Comment) {
  FHistory->FieldByName("Logon")->SetAsString(Name);
  FHistory->FieldByName("Time_Out")->SetAsDateTime(Now());
  FHistory->FieldByName("Situation")->SetAsString(Status);
  FHistory->FieldByName("Job_Site")->SetAsString(Comment);
  FHistory->Post();
}

// Catches nothing itself: a failure in the history table reaches the handler in CollectTheInfo,
// and the board row is then not written.
void TStatusChangeDataModule::EditCurrentRecord(const std::string& Status, const std::string& RecNoText) {
  FLookup->Close();
  const std::string Name = FBoard->FieldByName("EmpName")->AsString();
  const std::string Comment = FBoard->FieldByName("Job_Site")->AsString();
  FHistory->Open();
  if (!FHistory->Locate("TheRecNo", Variant(RecNoText), TLocateOptions{})) {
    // The row is gone (deleted by the log repair or another program): the absence gets a new row
    // rather than none.
    FHistory->Close();
    // PostNewRecord opens the history table itself, so it is closed first.
    PostNewRecord(Status);
    return;
  }
  FHistory->Edit();
  PostAbsence(Status, Name, Comment);
  FHistory->Close();
  UpdateAbreloTable(Status);
}

// Handles its own failures, so the caller's lookup message does not appear as well. If the append
// fails, the board row keeps its old status, because UpdateAbreloTable comes after the post.
void TStatusChangeDataModule::PostNewRecord(const std::string& Status) {
  try {
    FLookup->Close();
    const std::string Name = FBoard->FieldByName("EmpName")->AsString();
    const std::string Comment = FBoard->FieldByName("Job_Site")->AsString();
    FHistory->Open();
    FHistory->Append();
    PostAbsence(Status, Name, Comment);
    // Counted after the post, so the new row is included: 15000 rows give no warning, 15001 do.
    if (FRules.Texts.LogTooLong && !BulkChange() && FHistory->RecordCount() > MaxHistoryRows)
      Inform(FRules.Texts.LogTooLong);
    FHistory->Close();
    UpdateAbreloTable(Status);
  } catch (const Exception& E) {
    DefaultCursor();
    Inform(FRules.Texts.AppendFailed);
    if (FRules.AdviseRepairAfterAppendFailure) ShowRepairAdvice();
    ShowError(E.Message);
  }
}

void TStatusChangeDataModule::UpdateAbreloTable(const std::string& Status) {
  try {
    FBoard->Edit();
    FBoard->FieldByName("Situation")->SetAsString(Status);
    if (!BulkChange()) FBoard->FieldByName("Back_At")->SetAsString("?");
    const bool GoneForTheDay = FRules.GoneForTheDayInAnyCase ? UpperCase(Status) == "GONE FOR THE DAY"
                                                             : Status == "Gone For The Day";
    const TDateTime Today = Date();
    // Gone for the day on a Friday gives the date three days on, a Monday; every other status gets
    // today's date.
    const TDateTime Return = Today + (GoneForTheDay ? DaysToNextWeekday(Today) : 0);
    FBoard->FieldByName("Return_Date")->SetAsDateTime(Return);
    ReturnDateSet(Return);
    FBoard->Post();
  } catch (const Exception& E) {
    DefaultCursor();
    Inform(FRules.Texts.BoardPostFailed);
    ShowRepairAdvice();
    ShowError(E.Message);
    BoardPostFailed();
  }
}

// The history row and the board row are handled in separate try blocks, so a failure to close the
// history row is reported and the person is still shown as back on the board.
void TStatusChangeDataModule::Check_IN() {
  const TStatusChangeLock Lock;
  const std::string Name = FBoard->FieldByName("EmpName")->AsString();
  try {
    OpenNewestRowLookup("SELECT max(TheRecNo)FROM EventLog", Name);
    const bool Found = !FLookup->IsEmpty();
    const Integer N = Found ? FLookup->FieldByName("Column1")->AsInteger() : 0;
    FLookup->Close();
    FLookup->SQL()->Clear();
    FHistory->Open();
    // A row already closed keeps its real return time.
    if (Found && FHistory->Locate("TheRecNo", Variant(double(N)), TLocateOptions{}) &&
        FHistory->FieldByName("Time_In")->IsNull()) {
      FHistory->Edit();
      FHistory->FieldByName("Time_In")->SetAsDateTime(Now());
      FHistory->Post();
    }
    FHistory->Close();
  } catch (const Exception&) {
    DefaultCursor();
    Inform(FRules.Texts.CheckInFailed);
    ShowRepairAdvice();
  }
  try {
    // Edits still pending on the board row are posted first; the comment is tested after that.
    if (FBoard->State() == dsEdit || FBoard->State() == dsInsert) FBoard->Post();
    // The question appears only for a comment that is not empty and outside bulk changes. Any
    // answer but yes keeps the comment.
    if (!FBoard->FieldByName("Job_Site")->AsString().empty() && !BulkChange() &&
        MessageDlg(SClearComments, mtConfirmation, mbYesNo, 0) == mrYes) {
      FBoard->Edit();
      FBoard->FieldByName("Job_Site")->SetAsString("");
      FBoard->Post();
    }
    FBoard->Edit();
    FBoard->FieldByName("Back_At")->Clear();
    FBoard->FieldByName("Return_Date")->Clear();
    FBoard->FieldByName("Situation")->SetAsString(FirstEventTitle());
    FBoard->Post();
  } catch (const Exception&) {
    DefaultCursor();
    Inform(FRules.Texts.CheckInBoardFailed);
    ShowRepairAdvice();
  }
}

}  // namespace receptionist
