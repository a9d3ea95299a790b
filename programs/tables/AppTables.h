// The four tables the receptionist and individual-user programs share in their folder, and the
// routine that creates them empty of people: the board "Abrelo.dat" with its name index, the history
// log "EventLog.dat" with its auto-increment row number, its history indexes and the index on name
// then row number that answers a person's newest row at once, the event titles
// "Choices.dat" holding the nine default titles, and "BackAt.dat" holding the preset return times.
//
// Neither program creates a table; a folder is made ready once, by the inout_make_tables tool or by
// a test that needs the programs' folder. The layouts below are the ones the programs' field objects
// bind: a string field of another width would be refused when a program opens the table.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace apptables {

struct TFieldLayout {
  const char* Name;
  int Type;   // engine field type code (vftString, vftMemo, ...)
  int Width;  // characters of a string field, 0 for the other types
};

struct TIndexLayout {
  const char* FileName;  // index file beside the table
  const char* Spec;      // key text
};

struct TTableLayout {
  const char* FileName;
  std::vector<TFieldLayout> Fields;
  // Key text of the auto-increment indication; empty without an AutoInc field. Such a
  // table also gets the two system indexes <base>.inr (on the AutoInc field) and <base>.id (on the
  // indication) ahead of the indexes below.
  std::string Indication;
  std::vector<TIndexLayout> Indexes;
  // Page size the table's indexes are created with. An index on the AutoInc field alone gets an
  // eighth of it, but 512 bytes up to 4096: with 16-bit page numbers those small pages stop a log
  // below 1.7 million rows, and an index that grows at the end of each person's rows (half-full
  // pages) near 2 million with 4096-byte pages.
  int IndexPageSize = 4096;
};

// Abrelo.dat, EventLog.dat, Choices.dat, BackAt.dat, in this order.
const std::vector<TTableLayout>& TableLayouts();

// Rows of Choices.dat in record order (EventNumber 1 to 9). The first means back in.
extern const std::array<const char*, 9> DefaultEventTitles;
// Rows of BackAt.dat in record order.
extern const std::array<const char*, 24> PresetReturnTimes;

// Creates the four tables, their index files and their rows in Folder, which must exist. Refuses,
// creating nothing, when a file of the four tables' families (a table, memo file or one of the index
// files above) is already there. Empty on success; otherwise the reason, and every file this call
// made is removed again, so a failed run leaves the folder as it found it.
std::string CreateAppTables(const std::string& Folder);

// Repairs the board table of Folder, where the programs refuse to start: an empty (0-byte) or
// missing Abrelo.dat is made anew (with its memo file and name index: an empty table file holds no
// rows to keep), otherwise its name index Namesidx.ind is made again from the board's rows, whether
// it is missing, damaged or sound. Refuses, changing nothing, while a program has the board open.
// Empty on success, with what was done in Done; otherwise the reason.
std::string RepairBoardTable(const std::string& Folder, std::string& Done);

// Removes the user index IndexFile of Table in Folder, from the table's index directory and from
// the disk: a folder made by CreateAppTables becomes one made before that index was added. Empty
// on success; otherwise the reason.
std::string DropIndex(const std::string& Folder, const std::string& Table, const std::string& IndexFile);

}  // namespace apptables
