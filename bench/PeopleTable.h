// The table of people that the storage benchmarks fill and read, reached through a connection of
// its own (its own services, no session): Id (auto-increment, with the record-id index), Name
// String[20] and Dept Integer, and the user indexes a benchmark asks for.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/storage/VmxNet.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/qzFileSystem.h"

namespace benchsupport {

struct TPeopleTable {
  // The connection ConnectionId of session SessionNo to the table in file FileName, with the
  // services' file systems OS and Files (owned by the services from then on).
  TPeopleTable(const std::string& FileName, Word SessionNo, Integer ConnectionId, TqzOSFileSystem* OS,
               TqzFileSystem* Files)
      : Services(SessionNo) {
    Services.SetOSFileSystem(OS);
    Services.SetFileSystem(Files);
    Services.ConnectionId = ConnectionId;
    Rel = new TVmxRelation(&Services);
    Handle = RelationList->AddRelation(SmallInt(SessionNo), Rel);
    Rel->SetSlot(TRelationList::SlotOf(Handle));
    Rel->DataFile->SetFileName(FileName);
  }
  ~TPeopleTable() {
    Rel->Close();
    RelationList->Remove(Handle);
    delete Rel;
  }
  TPeopleTable(const TPeopleTable&) = delete;
  TPeopleTable& operator=(const TPeopleTable&) = delete;

  // Creates the table's files with the user indexes (file name, key), described directly, without
  // the script compiler.
  SmallInt Create(const std::vector<std::pair<std::string, TVmxKeyDesc>>& Indexes) {
    TVmxDataFile& d = *Rel->DataFile;
    d.AddField("Id", vftAutoInc, 1, 0, "$Id", "");
    d.AddField("Name", vftString, 20, 0, "", "");
    d.AddField("Dept", vftInteger, 0, 0, "", "");
    TVmxKeyDesc id;
    id.SetPart(1, 1, 4, vftAutoInc);
    d.SetIndicationKey(id.Bytes);
    Rel->UniqueIndication = true;
    Rel->IndexCount = SmallInt(1 + Indexes.size());
    for (std::size_t i = 0; i < Indexes.size(); ++i) {
      bool failed = false;
      Rel->SetupIndexObject(int(2 + i), Indexes[i].first, failed, ".ind");
      Rel->Indexes[2 + i]->Description.KeyDesc = Indexes[i].second;
    }
    return Rel->CreateFiles();
  }
  // Appends row I: "Employee <I * 7919 mod 100000>" in department I mod 37.
  Integer Append(int I) {
    Rel->DataFile->ClearRecord();
    Rel->DrawAutoIncValue();
    Rel->DataFile->SetColumnString(Rel->RecordBuffer(), 2, "Employee " + std::to_string(Int64(I) * 7919 % 100000));
    Rel->DataFile->SetColumnLongInt(Rel->RecordBuffer(), 3, I % 37);
    return Rel->AppendRecord(true, 0);
  }

  TVmxServices Services;
  TVmxRelation* Rel;
  TRelationHandle Handle;
};

// A key of one part: field FieldNo of Length bytes and type Type.
inline TVmxKeyDesc KeyOf(int FieldNo, int Length, Byte Type) {
  TVmxKeyDesc k;
  k.SetPart(1, FieldNo, Length, Type);
  return k;
}

}  // namespace benchsupport
