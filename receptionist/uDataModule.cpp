#include "receptionist/uDataModule.h"

#include <optional>

#include "engine/storage/VmxNet.h"
#include "framework/gui/Dialogs.h"
#include "office/uModuleComponents.h"
#include "office/uRepairAdvice.h"
#include "office/uStatusChangeLock.h"

namespace receptionist {

bool bBulkChange = false;
Tdm1* dm1 = nullptr;

namespace {

constexpr TFieldAlignment Centred = 2;

const char* const SCollectInfoFailed =
    "In the \"Receptionist\" program an error occurred collecting info from the EventLog database !\r\r"
    "Please make sure your computer person has given you full rights and permissions to ALL of the files in "
    "the in/out program folder!";
const char* const SAppendFailed =
    "In the \"Receptionist\" program an error occurred in appending new record in the EventLog database in "
    "the PostNewRecord routine !\r\rPlease make sure your computer person has given you full rights and "
    "permissions to ALL of the files in the in/out program folder!";
const char* const SLogTooLong =
    "Warning!  There are more than 15,000 records in the \"History Logs\" !   This can significantly slow "
    "down\r your in/out program!\r\r1. Please click  TOOLS  and  HISTORY LOGS  on the menu bar\r\r2. When the "
    "logs open click  TOOLS  and  EMPTY LOGS";
const char* const SBoardPostFailed =
    "In the \"Receptionist\" program an error occurred posting the record in the \"UpDate Abrelo Table\" "
    "routine.  Please try again .. ";
const char* const SCheckInFailed =
    "An error occurred in the \"Receptionist\" module in the Check_IN routine !\r\rPlease make sure your "
    "computer person has given you full rights and permissions to ALL of the files in the in/out program "
    "folder!";
const char* const SCheckInBoardFailed =
    "An error occurred in the \"Receptionist\" module posting to the \"Abrelo\" database table while "
    "checking an individual back \"In\".\r\rPlease make sure your computer person has given you full rights "
    "and permissions to ALL of the files in the in/out program folder!";

// The receptionist's status changes: its own failure texts, the log-size warning, the repair advice
// after every failure, and the weekday rule only for exactly "Gone For The Day".
const TStatusChangeRules StatusChangeRules{
    .Texts = {.CollectInfoFailed = SCollectInfoFailed,
              .AppendFailed = SAppendFailed,
              .BoardPostFailed = SBoardPostFailed,
              .CheckInFailed = SCheckInFailed,
              .CheckInBoardFailed = SCheckInBoardFailed,
              .LogTooLong = SLogTooLong},
    .AdviseRepairAfterAppendFailure = true,
    .GoneForTheDayInAnyCase = false,
};

const char* const SBoardOpenFailed =
    "In the receptionist program an error occurred opening the main  \"Abrelo.dat\"  table !\r\rPlease make "
    "sure you have full network rights and permissions to ALL of the files in the Pellmora folder !";
const char* const SAddNames = "Please click \"Add\" on the menu bar to add employee names to the program!";
const char* const SOnlyNineEvents = "Please note only 9 events are allowed !";

void ModuleInform(const std::string& Text) { MessageDlg(Text, mtInformation, mbOK, 0); }

// The definitions the board and history components keep for a table made through them: every
// string 20 characters wide (the tables themselves have the widths of the field objects).
void StoreBoardDefs(TVmxTable* T) {
  T->StoreDefs = true;
  TVmxFieldDefs* D = T->FieldDefsVmx();
  for (const char* Name : {"EmpName", "Logon", "Situation", "Back_At"}) D->Add(Name, dtString, false, 20);
  D->Add("Job_Site", dtMemo, false, 0);
  D->Add("AM_PM", dtString, false, 20);
  D->Add("Return_Date", dtDate, false, 0);
  D->Add("Cell_Phone", dtString, false, 20);
  T->IndexDefs()->Add("Namesidx.ind", "EmpName", TIndexOptions{});
}

void StoreHistoryDefs(TVmxTable* T) {
  T->StoreDefs = true;
  TVmxFieldDefs* D = T->FieldDefsVmx();
  D->Add("Logon", dtString, false, 20);
  D->Add("Time_Out", dtDateTime, false, 0);
  D->Add("Time_In", dtDateTime, false, 0);
  D->Add("Situation", dtString, false, 20);
  D->Add("Job_Site", dtString, false, 20);
  D->Add("TheRecNo", dtAutoInc, false, 0)->Specification = "$Logon:25";
  TIndexDefs* I = T->IndexDefs();
  I->Add("EventLog.inr", "TheRecNo", TIndexOptions{});
  I->Add("EventLog.id", "Logon", TIndexOptions{});
  I->Add("Logonidx.ind", "Logon", TIndexOptions{});
  I->Add("Outidx.ind", "Time_Out", TIndexOptions{});
  I->Add("Inidx.ind", "Time_In", TIndexOptions{});
}

}  // namespace

Tdm1::Tdm1(TComponent* AOwner) : TStatusChangeDataModule(AOwner) {
  SetName("dm1");
  VmxDatabase1 = NewDatabase(this, "VmxDatabase1_1", 256);
  VmxDatabase1->SetName("VmxDatabase1");
  VmxDatabase2 = NewDatabase(this, "VmxDatabase2", 128);
  VmxDatabase2->SetName("VmxDatabase2");

  mainTblAbrelo1 = NewTable(this, "mainTblAbrelo1", "VmxDatabase1_1", "Abrelo.dat", "Namesidx.ind");
  StoreBoardDefs(mainTblAbrelo1);
  AddField<TStringField>(this, mainTblAbrelo1, "EmpName", 25, "Employee  Name", 26);
  AddField<TStringField>(this, mainTblAbrelo1, "Logon", 25, "Network Login Name", 26);
  AddField<TStringField>(this, mainTblAbrelo1, "Situation", 17, "Status", 17, Centred, false);
  AddField<TStringField>(this, mainTblAbrelo1, "Back_At", 8, "Return Time", 9, Centred, false);
  AddField<TDateField>(this, mainTblAbrelo1, "Return_Date", 0, "Return Date", 10, Centred, false);
  AddField<TMemoField>(this, mainTblAbrelo1, "Job_Site", 0, "Comments", 24, 0, false);
  AddField<TStringField>(this, mainTblAbrelo1, "Cell_Phone", 12, "Contact", 13, Centred, false);
  AddField<TStringField>(this, mainTblAbrelo1, "AM_PM", 10, "Dept.", 12, Centred, false);

  mainTblEventLog1 = NewTable(this, "mainTblEventLog1", "VmxDatabase1_1", "EventLog.dat", "Logonidx.ind");
  StoreHistoryDefs(mainTblEventLog1);
  AddField<TStringField>(this, mainTblEventLog1, "Logon", 25, "", 0);
  AddField<TStringField>(this, mainTblEventLog1, "Situation", 17, "", 0);
  AddField<TDateTimeField>(this, mainTblEventLog1, "Time_Out", 0, "", 0);
  AddField<TDateTimeField>(this, mainTblEventLog1, "Time_In", 0, "", 0);
  AddField<TStringField>(this, mainTblEventLog1, "Job_Site", 35, "", 0);

  mainTblBackAt = NewTable(this, "mainTblBackAt", "VmxDatabase1_1", "BackAt.dat");
  AddField<TStringField>(this, mainTblBackAt, "ReturnTime", 10, "", 0);

  mainTblChoices1 = NewTable(this, "mainTblChoices1", "VmxDatabase2", "Choices.dat");
  choicesTblChoices1 = NewTable(this, "choicesTblChoices1", "VmxDatabase2", "Choices.dat");
  AddField<TIntegerField>(this, choicesTblChoices1, "EventNumber", 0, "", 0);
  AddField<TStringField>(this, choicesTblChoices1, "EventName", 16, "", 0);
  choicesTblChoices1->OnNewRecord = [this](TDataSet* D) { choicesTblChoices1NewRecord(D); };

  eventlogTblEventLog1 = NewTable(this, "eventlogTblEventLog1", "VmxDatabase2", "EventLog.dat", "Logonidx.ind");
  StoreHistoryDefs(eventlogTblEventLog1);
  AddField<TStringField>(this, eventlogTblEventLog1, "Logon", 25, "NAME", 18);
  AddField<TStringField>(this, eventlogTblEventLog1, "Situation", 17, "STATUS", 19, Centred);
  AddField<TDateTimeField>(this, eventlogTblEventLog1, "Time_Out", 0, "SIGNED  OUT", 21, Centred);
  AddField<TDateTimeField>(this, eventlogTblEventLog1, "Time_In", 0, "SIGNED  BACK  IN", 21, Centred);
  AddField<TStringField>(this, eventlogTblEventLog1, "Job_Site", 35, "COMMENTS", 48);
  AddField<TAutoIncField>(this, eventlogTblEventLog1, "TheRecNo", 0, "", 0, 0, false)->SetReadOnly(true);

  // The names History Logs lists, in the board's own order (its names index): one collation for
  // every list of names.
  eventlogTblAbrelo1 = NewTable(this, "eventlogTblAbrelo1", "VmxDatabase2", "Abrelo.dat", "Namesidx.ind");

  sqlUpDate = NewQuery(this, "sqlUpDate", "VmxDatabase1_1");
  sqlUpDate->FieldDefsVmx()->Add("Column1", dtInteger, false, 0);
  sqlDeleteBlanks = NewQuery(this, "sqlDeleteBlanks", "VmxDatabase1_1");
  sqlDeleteBlanks->SQL()->Add("Delete from EventLog");
  sqlDeleteBlanks->SQL()->Add("Where Logon = ''");

  dsmainTblAbrelo1 = NewSource(this, "dsmainTblAbrelo1", mainTblAbrelo1);
  dsmainTblEventLog1 = NewSource(this, "dsmainTblEventLog1", mainTblEventLog1);
  dsmainTblChoices1 = NewSource(this, "dsmainTblChoices1", mainTblChoices1);
  dsMainTblBackAt = NewSource(this, "dsMainTblBackAt", mainTblBackAt);
  dschoicesTblChoices1 = NewSource(this, "dschoicesTblChoices1", choicesTblChoices1);
  dseventlogTblEventLog1 = NewSource(this, "dseventlogTblEventLog1", eventlogTblEventLog1);
  dseventlogTblAbrelo1 = NewSource(this, "dseventlogTblAbrelo1", eventlogTblAbrelo1);

  UseStatusChange(mainTblAbrelo1, eventlogTblEventLog1, sqlUpDate, StatusChangeRules);

  OnCreate = [this](TObject* Sender) { DataModuleCreate(Sender); };
  OnDestroy = [this](TObject* Sender) { DataModuleDestroy(Sender); };
  if (!dm1) dm1 = this;
}

Tdm1::~Tdm1() {
  if (OnDestroy) {
    OnDestroy(this);
    OnDestroy = nullptr;
  }
  if (FHandlerInstalled && Application) Application->OnException = nullptr;
  if (dm1 == this) dm1 = nullptr;
}

void Tdm1::DataModuleCreate(TObject*) {
  if (!Application) return;
  FHandlerInstalled = true;
  Application->OnException = [this](TObject* Sender, Exception& E) { AppException(Sender, E); };
}

void Tdm1::DataModuleDestroy(TObject*) {
  VmxDatabase1->SetConnected(false);
  TStatusChangeLock::CloseKeptFile();
}

void Tdm1::AppException(TObject*, Exception& E) {
  // The folder's edges are foreseen wherever they are met: a full disk, a folder the user may not
  // write or one that cannot be reached is told once, and the program, a change kept in the
  // board's row and the rows on the screen stay. Another program holding a row or the table is no
  // reason to end either.
  // A row another program is editing refuses an edit begun in the board's cells: the keys are
  // not taken and the row stays as stored.
  if (IsRowHeldElsewhere(E)) {
    if (mainTblAbrelo1->Active() && mainTblAbrelo1->State() == dsEdit && !mainTblAbrelo1->Modified())
      mainTblAbrelo1->Cancel();
    return;
  }
  // The board's form answers the folder's conditions itself (it keeps a change in its row).
  if (OnFolderEdge && RefusesChanges(ClassifyFailure(E))) {
    OnFolderEdge(E);
    return;
  }
  if (FEdgesTold.Answer(
          E, TEdgeMoment::BoardShown,
          [](TFolderEdge Edge, const std::string& Text) {
            MessageDlg(Text, Edge == TFolderEdge::Busy ? mtInformation : mtError, mbOK, 0);
          },
          true))
    return;
  // Anything else ends the program, with a status that says it failed. A change kept in the
  // board's row is saved first when it can be; when it cannot, it is kept for the next start as at
  // any other end (a change held apart from the rows likewise). Nothing here may throw: the handler
  // would then neither tell nor end.
  if (BeforeUnforeseenEnd) BeforeUnforeseenEnd();
  if (mainTblAbrelo1->Active() && (mainTblAbrelo1->State() == dsEdit || mainTblAbrelo1->State() == dsInsert)) {
    try {
      mainTblAbrelo1->Post();
    } catch (const Exception& Refused) {
      bool Kept = false;
      try {
        if (OnKeepChange) OnKeepChange();
        Kept = static_cast<bool>(OnKeepChange);
      } catch (const Exception&) {
        // Not kept: said to be lost below.
      }
      if (!Kept) {
        MessageDlg(KeptChangeLostText(Refused.Message), mtError, mbOK, 0);
        try {
          if (mainTblAbrelo1->State() != dsBrowse) mainTblAbrelo1->Cancel();
        } catch (const Exception&) {
          // The row cannot be read again (its folder is gone); the edit is over all the same.
        }
      }
    }
  }
  if (Application) Application->ShowException(E);
  if (mainTblAbrelo1->Active()) mainTblAbrelo1->Close();
  if (mainTblEventLog1->Active()) mainTblEventLog1->Close();
  if (VmxDatabase1->Connected()) VmxDatabase1->Close();
  if (VmxDatabase2->Connected()) VmxDatabase2->Close();
  if (Application) {
    Application->ExitCode = 1;
    Application->Terminate();
  }
}

void Tdm1::choicesTblChoices1NewRecord(TDataSet*) {
  ModuleInform(SOnlyNineEvents);
  Abort();
}

void Tdm1::openTables() {
  // The tables are opened in one burst, which lists their folder once, and the board's first rows
  // are read right after: the board's read lock that its open lets go of is still there for them
  // (see TReleaseHold). A box for the user ends the burst first.
  struct TBurst {
    TReleaseHold Hold;
    TFolderListingScope Listings;
  };
  std::optional<TBurst> Burst(std::in_place);
  VmxDatabase1->Open();
  try {
    mainTblAbrelo1->Open();
  } catch (const Exception& E) {
    Burst.reset();
    // A full disk and a folder the user may not write are no damage: the program's start tells
    // each as such, in one box, without the advice to repair.
    if (RefusesChanges(E)) throw;
    ModuleInform(SBoardOpenFailed);
    ShowBoardRepairAdvice();
    if (Application) Application->Terminate();
  }
  if (mainTblAbrelo1->Active() && mainTblAbrelo1->RecordCount() < 2) {
    Burst.reset();
    ModuleInform(SAddNames);
  }
  mainTblChoices1->Open();
  mainTblBackAt->Open();
}

void Tdm1::BoardPostFailed() {
  if (OnEnableRefreshTimer) OnEnableRefreshTimer();
}

void Tdm1::LetHistoryGo() {
  if (mainTblEventLog1->Active() || eventlogTblEventLog1->Active()) return;
  if (VmxDatabase1->Connected()) VmxDatabase1->CloseUnusedTables();
  if (VmxDatabase2->Connected()) VmxDatabase2->CloseUnusedTables();
}

void Tdm1::DeleteBlankLogs() {
  sqlDeleteBlanks->Close();
  sqlDeleteBlanks->ExecSQL();
  sqlDeleteBlanks->Close();
}

}  // namespace receptionist
