#include "office/uModuleComponents.h"

#include "engine/storage/VmxDiskFull.h"

namespace receptionist {

TVmxDatabase* NewDatabase(TComponent* Owner, const std::string& DatabaseName, Integer BlobBlockSize) {
  auto* Db = new TVmxDatabase(Owner);
  Db->SetDatabaseName(DatabaseName);
  Db->SetDatabaseType(dbtDirectory);
  Db->SetExclusive(false);
  Db->SetReadOnly(false);
  Db->SetFlushMode(tfmDefault);
  Db->SetIndexPageSize(4096);
  Db->SetBlobBlockSize(BlobBlockSize);
  return Db;
}

TVmxTable* NewTable(TComponent* Owner, const std::string& Name, const std::string& Database,
                    const std::string& TableName, const std::string& IndexName) {
  auto* T = new TVmxTable(Owner);
  T->SetName(Name);
  T->SetDatabaseName(Database);
  T->SetTableName(TableName);
  if (!IndexName.empty()) T->SetIndexName(IndexName);
  T->SetTableLevel(3);
  T->FilterType = tftCondition;
  T->SetExclusive(false);
  T->SetReadOnly(false);
  T->FlushMode = tfmDefault;
  return T;
}

TVmxQuery* NewQuery(TComponent* Owner, const std::string& Name, const std::string& Database) {
  auto* Q = new TVmxQuery(Owner);
  Q->SetName(Name);
  Q->SetDatabaseName(Database);
  Q->RequestLive = true;
  Q->UniDirectional = false;
  return Q;
}

TDataSource* NewSource(TComponent* Owner, const std::string& Name, TDataSet* DataSet) {
  auto* S = new TDataSource(Owner);
  S->SetName(Name);
  S->SetDataSet(DataSet);
  return S;
}

const char* const SDiskFullNothingChanged =
    "The disk that holds the in/out program folder is full (or your disk quota is used up), so the "
    "change could not be written. Nothing was changed.\r\rPlease ask your computer person to free some "
    "space on that disk, then make the change again.";

const char* const SDiskFullAtStart =
    "The disk that holds the in/out program folder is full (or your disk quota is used up), so the "
    "program cannot open its tables.\r\rPlease ask your computer person to free some space on that disk, "
    "then start the program again.";

namespace {

const char* const SNoWriteRights =
    "You have no rights to write in the in/out program folder (or its disk is write-protected)";
const char* const SAskForFullRights =
    "Please make sure your computer person has given you full rights and permissions to ALL of the files in the "
    "in/out program folder!";

// The engine's "Error in login": a table's lock file could not be opened or made. Its message
// names what refused the lock file after the table.
constexpr Integer LoginError = 106;

bool LoginRefusedFor(const Exception& E, const char* Cause) {
  const auto* Db = dynamic_cast<const EVexmarDBError*>(&E);
  return Db && (Db->EngineErrorNo == -LoginError || Db->EngineErrorNo == LoginError) &&
         E.Message.find(Cause) != std::string::npos;
}

}  // namespace

std::string NoWriteRightsText(bool NothingWritten) {
  return std::string(SNoWriteRights) + ", so the change could not be written. " +
         (NothingWritten ? "Nothing was changed." : "The history log has the change, the board does not have it yet.") +
         "\r\r" + SAskForFullRights;
}

std::string NoWriteRightsAtStartText() {
  return std::string(SNoWriteRights) + ", so the program cannot open its tables.\r\r" + SAskForFullRights;
}

std::string RemovedElsewhereText(const std::string& Name) {
  return Name + " was removed from the board by another program.\r\rNothing was changed.";
}

bool IsDiskFull(const Exception& E) {
  const auto* Db = dynamic_cast<const EVexmarDBError*>(&E);
  return (Db && IsDiskFullError(Db->EngineErrorNo)) || LoginRefusedFor(E, ": the disk is full, writing ");
}

bool IsNoWriteRights(const Exception& E) {
  const auto* Db = dynamic_cast<const EVexmarDBError*>(&E);
  return (Db && IsNoWriteRightsError(Db->EngineErrorNo)) || LoginRefusedFor(E, ": no permission to write ");
}

bool IsFolderUnreachable(const Exception& E) {
  const auto* Db = dynamic_cast<const EVexmarDBError*>(&E);
  return Db && Db->EngineErrorNo == -FolderUnreachableEngineError;
}

}  // namespace receptionist
