/*
 * Creates each component and sets its properties, but opens nothing: the caller opens the table or
 * query when it needs it. Tables and queries find their database by name, not by pointer, so the
 * Database passed here has to match the name given to NewDatabase. Each component is handed its
 * Owner when it is constructed.
 */
#include "office/uModuleComponents.h"


namespace office {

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
  T->MemoLimit = NoteLimit;
  T->MemoCutMark = NoteCutMark;
  return T;
}

// The extern declaration in the header lets other files link to this constant pointer. The text
// spells out 64 KiB, so it has to change together with NoteLimit.
const char* const NoteCutMark =
    "\r\n\r\n[This note is longer than the 64 KiB a note may hold (another program wrote it): only its "
    "beginning is shown.]";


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

std::string RemovedElsewhereText(const std::string& Name) {
  // The two carriage returns leave an empty line in the box.
  return Name + " was removed from the board by another program.\r\rNothing was changed.";
}

}  // namespace office
