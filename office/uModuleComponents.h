// What both programs' data modules build their components with: a database component on the
// program's folder, table and query components on it, data sources and field objects, each set up
// as the modules need them (shared use, no read-only, default flushing, table level 3).
#pragma once

#include <string>

#include "engine/dataset/VmxDataSet.h"
#include "engine/dataset/VmxQuery.h"
#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "office/uFolderEdges.h"

namespace office {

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
// The most characters a note (the board's memo) holds: 64 KiB. A person types a few lines, at most
// a page or two (a few thousand characters); 64 KiB is some twenty pages, far beyond any note
// written by hand, yet small enough that a board of notes at the limit reads, compares and keeps
// them as fast as short ones. A longer note, which only another program can have written, shows
// cut, ending in NoteCutMark; a longer one typed or pasted is refused.
constexpr Integer NoteLimit = 65536;
extern const char* const NoteCutMark;

// A table component Name on TableName of the database Database, in the order of IndexName (none:
// record order); its notes read at most NoteLimit characters.
TVmxTable* NewTable(TComponent* Owner, const std::string& Name, const std::string& Database,
                    const std::string& TableName, const std::string& IndexName = "");
// What the person is told when Name, whom a change was for, was removed by another program meanwhile.
std::string RemovedElsewhereText(const std::string& Name);
// A query component Name on the database Database with a live, scrollable result.
TVmxQuery* NewQuery(TComponent* Owner, const std::string& Name, const std::string& Database);
TDataSource* NewSource(TComponent* Owner, const std::string& Name, TDataSet* DataSet);

}  // namespace office
