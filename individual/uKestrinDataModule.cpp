#include "individual/uKestrinDataModule.h"

#include "framework/gui/Dialogs.h"
#include "framework/os/Files.h"
#include "framework/rtl/DateUtils.h"
#include "office/uFolderEdges.h"
#include "office/uModuleComponents.h"
#include "office/uStatusChangeLock.h"

namespace individual {

Tdm1* dm1 = nullptr;

namespace {

using office::AddField;
using office::NewDatabase;
using office::NewQuery;
using office::NewSource;
using office::NewTable;

constexpr TFieldAlignment Centred = 2;
// The program's one database, on its folder.
const char* const Database = "VmxDatabase1";

const char* const SOpenFailed =
    "In the \"individual user\" program, I cannot open the program's database tables ... please have your "
    "network administrator or consultant make absolute sure:\r\r1.  That this individual has  F-U-L-L  "
    "network rights and permissions to  ALL  of the files  in the in/out program folder!\r\r2.  That  NONE  "
    "of the files in the in/out program folder are  \"Read-Only\"!";
const char* const SCollectInfoFailed =
    "In the \"individual user\" program an error occurred collecting info from the EventLog database !\r\r"
    "Please make sure your computer person has given you full rights and permissions to ALL of the files in "
    "the in/out program folder!";
const char* const SAppendFailed =
    "In the \"individual user\" program an error occurred in appending new record in the EventLog database "
    "in the PostNewRecord routine !\r\rIf error persists please make sure your computer person has given you "
    "full rights and permissions to ALL of the files in the in/out program folder!";
const char* const SBoardPostFailed =
    "In the \"individual user\" program an error occurred posting the record in the \"UpDate Abrelo Table\" "
    "routine.  Please try again .. ";
const char* const SCheckInFailed =
    "An error occurred in the \"indvidual user\" module in the Check_IN routine !\r\rPlease make sure your "
    "computer person has given you full rights and permissions to ALL of the files in the in/out program "
    "folder!";
const char* const SCheckInBoardFailed =
    "An error occurred in the \"indvidual user\" module posting to the \"Abrelo\" database table while "
    "checking an individual back \"In\".\r\rPlease make sure your computer person has given you full rights "
    "and permissions to ALL of the files in the in/out program folder!";

// The individual user's status changes: its own failure texts, no log-size warning, no repair advice
// after a failed append, and the weekday rule for "Gone For The Day" in any capitals.
const office::TStatusChangeRules StatusChangeRules{
    .Texts = {.CollectInfoFailed = SCollectInfoFailed,
              .AppendFailed = SAppendFailed,
              .BoardPostFailed = SBoardPostFailed,
              .CheckInFailed = SCheckInFailed,
              .CheckInBoardFailed = SCheckInBoardFailed,
              .LogTooLong = nullptr},
    .AdviseRepairAfterAppendFailure = false,
    .GoneForTheDayInAnyCase = true,
};

void ModuleInform(const std::string& Text) { MessageDlg(Text, mtInformation, mbOK, 0); }

}  // namespace

Tdm1::Tdm1(TComponent* AOwner) : office::TStatusChangeDataModule(AOwner) {
  SetName("dm1");
  VmxDatabase1 = NewDatabase(this, Database, 256);
  VmxDatabase1->SetName("VmxDatabase1");

  mainTblAbrelo1 = NewTable(this, "mainTblAbrelo1", Database, "Abrelo.dat");
  AddField<TStringField>(this, mainTblAbrelo1, "EmpName", 25);
  AddField<TStringField>(this, mainTblAbrelo1, "Logon", 25);
  AddField<TStringField>(this, mainTblAbrelo1, "Situation", 17);
  AddField<TStringField>(this, mainTblAbrelo1, "Back_At", 8, "", 0, Centred);
  AddField<TMemoField>(this, mainTblAbrelo1, "Job_Site", 0);
  AddField<TStringField>(this, mainTblAbrelo1, "AM_PM", 10);
  AddField<TDateField>(this, mainTblAbrelo1, "Return_Date", 0, "", 0, Centred);

  mainTblChoices1 = NewTable(this, "mainTblChoices1", Database, "Choices.dat");
  mainTblEventLog1 = NewTable(this, "mainTblEventLog1", Database, "EventLog.dat", "Logonidx.ind");

  summaryTblAbrelo1 = NewTable(this, "summaryTblAbrelo1", Database, "Abrelo.dat");
  AddField<TStringField>(this, summaryTblAbrelo1, "EmpName", 25, "NAME", 21);
  AddField<TStringField>(this, summaryTblAbrelo1, "Situation", 17, "STATUS", 16, Centred);
  AddField<TStringField>(this, summaryTblAbrelo1, "Back_At", 8, "RETURN TIME", 12, Centred);
  AddField<TDateField>(this, summaryTblAbrelo1, "Return_Date", 0, "RETURN  DATE", 12, Centred);
  AddField<TMemoField>(this, summaryTblAbrelo1, "Job_Site", 0, "NOTES   (double click to open)", 32);
  AddField<TStringField>(this, summaryTblAbrelo1, "AM_PM", 10, "DEPT", 12, Centred);
  AddField<TStringField>(this, summaryTblAbrelo1, "Cell_Phone", 12, "Contact", 12, Centred);
  AddField<TStringField>(this, summaryTblAbrelo1, "Logon", 25, "", 0, 0, false);

  sqlUpdate = NewQuery(this, "sqlUpdate", Database);

  dsmainTblAbrelo1 = NewSource(this, "dsmainTblAbrelo1", mainTblAbrelo1);
  dssummaryTblAbrelo1 = NewSource(this, "dssummaryTblAbrelo1", summaryTblAbrelo1);

  UseStatusChange(mainTblAbrelo1, mainTblEventLog1, sqlUpdate, StatusChangeRules);

  OnCreate = [this](TObject* Sender) { DataModuleCreate(Sender); };
  if (!dm1) dm1 = this;
}

Tdm1::~Tdm1() {
  DataModuleDestroy(this);
  OnDestroy = nullptr;
  if (FHandlerInstalled && Application) Application->OnException = nullptr;
  if (dm1 == this) dm1 = nullptr;
}

void Tdm1::DataModuleCreate(TObject*) {
  if (!Application) return;
  FHandlerInstalled = true;
  Application->OnException = [this](TObject* Sender, Exception& E) { AppException(Sender, E); };
}

void Tdm1::AppException(TObject*, Exception& E) {
  // The own-status screen answers the folder's conditions itself (it closes the tables and shows
  // the status last read).
  if (OnFolderEdge && office::IsForeseen(office::ClassifyFailure(E))) {
    OnFolderEdge(E);
    return;
  }
  if (FEdgesTold.Answer(
          E, office::TEdgeMoment::OwnStatusShown,
          [](office::TFolderEdge, const std::string& Text) { ModuleInform(Text); }, true))
    return;
  if (Application) Application->ShowException(E);
}

void Tdm1::DataModuleDestroy(TObject*) {
  VmxDatabase1->SetConnected(false);
  TStatusChangeLock::CloseKeptFile();
}

void Tdm1::OpenTables() {
  try {
    // The folder is held by its path as the program found it: the idle disconnect's reconnect
    // opens the tables there again, not wherever the working folder was renamed or moved to while
    // the tables were closed (then the folder cannot be reached, and the user is told so).
    if (VmxDatabase1->Location().empty()) VmxDatabase1->SetLocation(".");
    VmxDatabase1->Open();
    mainTblAbrelo1->Open();
    mainTblChoices1->Open();
  } catch (const Exception& E) {
    // A full disk is no want of rights: the lock files the open makes could not be written. A
    // folder the user may not write, or one gone, is told as such, naming the file refused.
    if (office::RefusesChanges(office::ClassifyFailure(E)))
      ModuleInform(office::EdgeText(E, office::TEdgeMoment::AtStart));
    else
      ModuleInform(SOpenFailed);
    if (Application) Application->Terminate();
  }
}

bool Tdm1::HistoryIndexFilesMissing() {
  // One listing answers for the four names: on a network folder that is one question of the file
  // server where a look at each name would be four. Without a listing each name is looked at.
  const std::vector<std::string> Names{"Logonidx.ind", "Outidx.ind", "Inidx.ind",
                                       office::HistoryRecNoIndex};
  std::vector<std::string> Spellings;
  std::vector<bool> There(Names.size());
  // A folder that cannot be listed is looked at name by name, and only a name the file system says
  // is not there is missing: a lost share or a folder gone fails every look, and a repair started
  // then would close the tables and blank the screen for nothing (the reconnect tells why).
  const bool Listed = SpellingsInFolder("", Names, Spellings);
  for (std::size_t I = 0; I < Names.size(); ++I)
    There[I] = Listed ? !Spellings[I].empty() : !office::FileMissing(Names[I]);
  // Without its file a listed index makes every write to the history fail.
  return !There[0] || !There[1] || !There[2] ||
         (!There[3] && office::ListsIndex(mainTblEventLog1, office::HistoryRecNoIndex));
}

void Tdm1::ReturnDateSet(TDateTime Date) {
  if (OnShowReturnDate) OnShowReturnDate(DateToStr(Date));
}

}  // namespace individual
