// Test support for relations: a small stand-in for the session layer (services, slots in the
// relation list, connection ids), a stand-in for the script language that compiles plain field
// lists ("$Name, -$Dept:10") into key descriptions, a standard table, and the integrity checker that
// the relation tests run after every step.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/VmxNet.h"
#include "engine/storage/VmxRelation.h"

namespace reltest {

// Lengthens the longest release hold while a test looks at what a hold keeps: on a slow or busy
// machine the steps between the hold's start and the checks (another process started to read the
// lock file) can take longer than the hold lasts.
struct TLongReleaseHold {
  const Integer Saved = TVmxLockFile2::HoldReleasesMs.load();
  TLongReleaseHold() { TVmxLockFile2::HoldReleasesMs = 60000; }
  ~TLongReleaseHold() { TVmxLockFile2::HoldReleasesMs = Saved; }
  TLongReleaseHold(const TLongReleaseHold&) = delete;
  TLongReleaseHold& operator=(const TLongReleaseHold&) = delete;
};

// One engine session: its services on the OS file system, a connection id, and the relations it
// opened (stored in the process-wide relation list under the session's number).
class TSession {
 public:
  TSession(Word SessionNo, Integer ConnectionId);
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // A new relation in a free slot of this session, not yet opened. A path "CONTAINER::TABLE" names
  // a table inside a compound file: the session then works on that file as its database.
  TVmxRelation* NewRelation(const std::string& Path);
  // NewRelation and Open; nil when Open fails (Result gets its result).
  TVmxRelation* Open(const std::string& Path, SmallInt* Result = nullptr);
  // A second relation on Source's open table in a free slot (as the session makes one for a query
  // that names a table twice); nil when no slot is free.
  TVmxRelation* Clone(TVmxRelation* Source);
  // Closes the relation and frees its slot.
  void Close(TVmxRelation* Relation);

  TVmxServices Services;

 private:
  std::vector<TVmxRelation*> FRelations;
};

// Index key texts of the form "[-][$]Field[:Length], ..." compile to key descriptions; no
// expressions, no formulas.
void InstallFieldListLanguage();

// The standard table: Id AutoInc (unique indication on Id), Name String[20], Dept Integer,
// Note Memo, Photo Blob. Columns 1..5 in that order. Created and closed again; 0 or the error.
SmallInt CreatePeopleTable(TSession& Session, const std::string& Path);

// Fills the record buffer of a people table: Name, Dept (Id and the blocks left as they are).
void SetPerson(TVmxRelation& R, const std::string& Name, Integer Dept);
std::string NameOf(TVmxRelation& R);
Integer DeptOf(TVmxRelation& R);
// Appends a person with a new id, flushed; the append's result.
Integer AddPerson(TVmxRelation& R, const std::string& Name, Integer Dept);
// The names of a people table in the order of index Index (at most 1000; a record that cannot be
// read appears as "<record N: error E>"); afterwards the relation is back in record-number order.
std::vector<std::string> NamesInOrder(TVmxRelation& R, int Index);
// The names of records 1 to Count of a people table, read record by record without a lock of
// their own (a record that cannot be read appears as "<record N: error E>").
std::vector<std::string> NamesOfRecords(TVmxRelation& R, Integer Count);

// Opens the table as a connection of its own (session SessionNo, connection ConnectionId), takes
// the read lock and compares: every index with the records (the same keys, nothing more, nothing
// less), the entry counts of the indexes and the published count with the record count, the file
// size with the count, and the memo and blob chains of the records with each other and with the
// free lists (no shared block, no block on a free list, no broken chain). An index-only table (an
// n:m link table keeping its records in index 2, or a table keeping them in index 1) is checked
// through that index: keys in order, each record number once, the entry count, no record bytes in
// the table file. Empty when all is consistent, else one line per fault.
std::string CheckTableIntegrity(const std::string& Path, Word SessionNo = 25, Integer ConnectionId = 999);

}  // namespace reltest
