// What both programs' data modules build their components with: a database component on the
// program's folder, table and query components on it, data sources and field objects, each set up
// as the modules need them (shared use, no read-only, default flushing, table level 3).
#pragma once

#include <string>

#include "engine/dataset/VmxDataSet.h"
#include "engine/dataset/VmxQuery.h"
#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"

namespace receptionist {

// A field object of class F on DataSet, owned by Owner. Size 0 keeps the class's size; an empty
// Label keeps the field name as the label, and Width 0 the default display width.
template <class F>
F* AddField(TComponent* Owner, TDataSet* DataSet, const std::string& Name, Integer Size, const std::string& Label = "",
            Integer Width = 0, TFieldAlignment Alignment = 0, bool Visible = true) {
  auto* Field = new F(Owner);
  Field->SetFieldName(Name);
  if (Size > 0) Field->SetSize(Size);
  if (!Label.empty()) Field->SetDisplayLabel(Label);
  if (Width > 0) Field->SetDisplayWidth(Width);
  Field->SetAlignment(Alignment);
  Field->SetVisible(Visible);
  Field->SetDataSet(DataSet);
  return Field;
}

// A database component named DatabaseName (its component name is left to the caller) on a
// folder of tables shared with other programs, with 4096-byte index pages and blob blocks of
// BlobBlockSize bytes.
TVmxDatabase* NewDatabase(TComponent* Owner, const std::string& DatabaseName, Integer BlobBlockSize);
// A table component Name on TableName of the database Database, in the order of IndexName (none:
// record order).
TVmxTable* NewTable(TComponent* Owner, const std::string& Name, const std::string& Database,
                    const std::string& TableName, const std::string& IndexName = "");
// The failure E says the folder of the tables cannot be reached: it was renamed or moved away, or
// its network share is gone, while the program ran.
bool IsFolderUnreachable(const Exception& E);
// The failure E says the disk that holds the folder is full (or the user's disk quota is used up):
// not damage, so no repair is advised; the engine's message names the file. A table whose lock
// file the full disk refused counts too.
bool IsDiskFull(const Exception& E);
// What the person is told when a change could not be written for a full disk and nothing changed.
extern const char* const SDiskFullNothingChanged;
// The failure E says the user may not write the folder's files: no rights to write the folder or
// a file in it, or its disk mounted read-only. Not damage either; the engine's message names the
// file. A table whose lock file could not be opened or made for want of rights counts too.
bool IsNoWriteRights(const Exception& E);
// What the person is told when a change could not be written for want of rights to write the
// folder: with NothingWritten that nothing was changed, otherwise that the board has not got it.
std::string NoWriteRightsText(bool NothingWritten);
// What the person is told when the program cannot open its tables at its start because the user
// may not write the folder (followed by the engine's message, which names the file).
std::string NoWriteRightsAtStartText();
// What the person is told when the program cannot open its tables at its start because the disk
// is full (followed by the engine's message, which names the file).
extern const char* const SDiskFullAtStart;
// What the person is told when Name, whom a change was for, was removed by another program meanwhile.
std::string RemovedElsewhereText(const std::string& Name);
// A query component Name on the database Database with a live, scrollable result.
TVmxQuery* NewQuery(TComponent* Owner, const std::string& Name, const std::string& Database);
TDataSource* NewSource(TComponent* Owner, const std::string& Name, TDataSet* DataSet);

}  // namespace receptionist
