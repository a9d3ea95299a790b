// TxqDBGrid's stored column layout: one section of an ini file (or of the registry emulation), one
// entry per column, "FieldName=Width<Delimiter>Title<Delimiter>ReadOnly[<Delimiter>Group]". A file
// name without a folder, or none at all, lands in the user's configuration folder (the ini layer's
// rule), never in the working folder the programs share their tables in.
#include <memory>

#include "controls/common/Xqcommon.h"
#include "controls/grid/Xqdbgrid.h"
#include "framework/gui/Dialogs.h"
#include "framework/os/Files.h"
#include "framework/rtl/IniFiles.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/Registry.h"
#include "framework/rtl/SysUtils.h"

namespace {

void Warn(const std::string& Text) { MessageDlg(Text, mtWarning, TMsgDlgButtons{mbOK}, 0); }

std::string FolderPart(const std::string& Name) {
  const size_t slash = Name.find_last_of("/\\");
  return slash == std::string::npos ? "" : Name.substr(0, slash);
}

// A named folder that is missing: the layout cannot be kept there.
bool FolderMissing(const std::string& FileName) {
  if (FileName.empty() || FolderPart(FileName).empty()) return false;
  return !DirectoryExists(FolderPart(ResolveIniFileName(FileName)));
}

std::vector<std::string> SplitAt(const std::string& Text, const std::string& Sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = Text.find(Sep, start)) != std::string::npos; start = at + Sep.size())
    parts.push_back(Text.substr(start, at - start));
  parts.push_back(Text.substr(start));
  return parts;
}

std::string FieldNameOfLine(const std::string& Line) { return Line.substr(0, Line.find('\t')); }

// A stored width is a number of characters, from 0 (a column sized away) to a thousand (far wider
// than any screen; the grid counts a column's pixels in 16 bits).
// More columns than any table of the programs has fields, and than a screen shows.
constexpr Integer MaxLayoutColumns = 256;

bool UsableWidth(const std::string& Text) {
  Integer Width = 0;
  return TryStrToInt(Text, Width) && Width >= 0 && Width <= 1000;
}

std::unique_ptr<TCustomIniFile> OpenLayoutFile(const TxqIniAttributes* Attr) {
  if (Attr->SaveToRegistry) return std::make_unique<TRegIniFile>(Attr->FileName());
  return std::make_unique<TIniFile>(Attr->FileName());
}

}  // namespace

void TxqDBGrid::SaveToIniFile() {
  if (ComponentState().Contains(csDesigning)) return;
  TxqIniAttributes* attr = FIniAttributes.get();
  const bool destroying = ComponentState().Contains(csDestroying) || FDestroying;
  const std::string fileName = attr->FileName();
  if (attr->SaveToRegistry && fileName.empty()) {
    if (!destroying) Warn("FileName required when saving to registry");
    return;
  }
  if (!attr->SaveToRegistry && FolderMissing(fileName)) {
    if (!destroying) Warn("Directory does not exist");
    return;
  }
  // A modal box from a grid going away at program end would stop the shutdown: nothing is saved
  // and nothing is said then.
  if (attr->Delimiter().empty()) {
    if (!destroying) Warn("Key delimiter required");
    return;
  }
  const std::string& delim = attr->Delimiter();
  const Integer count = UseTFields() ? DataLink()->FieldCount() : Selected()->Count();
  // A settings folder that cannot be written (no rights, a file where the folder should be) keeps
  // the layout from being saved, and nothing else: the grid says so once, and a grid going away
  // (at the program's end, where an exception would end the process) says nothing.
  try {
    WriteLayout(count, delim);
  } catch (const EIniFileException& E) {
    if (destroying || FLayoutNotSavedTold) return;
    FLayoutNotSavedTold = true;
    Warn("The column layout could not be saved. " + E.Message);
  }
}

void TxqDBGrid::WriteLayout(Integer count, const std::string& delim) {
  TxqIniAttributes* attr = FIniAttributes.get();
  std::unique_ptr<TCustomIniFile> ini = OpenLayoutFile(attr);
  const std::string section = attr->SectionName();
  if (count > 0) ini->EraseSection(section);
  for (Integer i = 0; i < count; ++i) {
    if (UseTFields()) {
      TField* f = DataLink()->GetMappedField(i);
      if (!f) continue;
      TxqColumn* column = ColumnByName(f->FieldName());
      const bool readOnly = f->ReadOnly() || (column && column->GetReadOnly());
      ini->WriteString(section, f->FieldName(),
                       IntToStr(f->DisplayWidth()) + delim + f->DisplayLabel() + delim + (readOnly ? "T" : "F"));
    } else {
      std::vector<std::string> parts = SplitAt(Selected()->Get(i), "\t");
      if (parts.size() < 4) parts.resize(4, "");
      if (parts[3].empty()) parts[3] = "F";
      std::string value = parts[1] + delim + parts[2] + delim + parts[3];
      if (parts.size() == 5 && !parts[4].empty()) value += delim + parts[4];
      ini->WriteString(section, parts[0], value);
    }
  }
}

void TxqDBGrid::LoadFromIniFile() {
  if (ComponentState().Contains(csDesigning)) return;
  TxqIniAttributes* attr = FIniAttributes.get();
  const std::string fileName = attr->FileName();
  if (attr->SaveToRegistry && fileName.empty()) return Warn("FileName required when saving to registry");
  if (attr->Delimiter().empty()) return Warn("Key delimiter required");
  if (!attr->SaveToRegistry && FolderMissing(fileName)) return Warn("Directory does not exist");
  const std::string& delim = attr->Delimiter();
  TStringList previous;
  previous.Assign(Selected());
  TStringList entries;
  OpenLayoutFile(attr)->ReadSectionValues(attr->SectionName(), &entries);
  if (entries.Count() == 0) return;
  TStringList loaded;
  std::string unusable;
  // Entries naming no field of the data set (a file grown by hand or by another program) are no
  // columns: they are left out, and so is anything past the most columns a grid shows, so that a
  // huge section costs no more than reading it.
  TDataSet* ds = DataLink()->DataSet();
  const bool fieldsKnown = ds && ds->FieldCount() > 0;
  Integer notFields = 0, pastLast = 0;
  for (Integer i = 0; i < entries.Count(); ++i) {
    const std::string& line = entries.Get(i);
    const size_t eq = line.find('=');
    const std::string key = line.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    if (value.find(delim) == std::string::npos) {
      Warn("Key Delimiter Not Found");
      // The layout the grid had stays: no column is lost to a damaged entry.
      if (!UseTFields()) SetSelected(&previous);
      else Selected()->Clear();
      return;
    }
    if (fieldsKnown && !ds->FindField(key)) {
      ++notFields;
      continue;
    }
    if (loaded.Count() >= MaxLayoutColumns) {
      ++pastLast;
      continue;
    }
    const std::string entry = key + "\t" + StringReplace(value, delim, "\t", rfReplaceAll);
    if (!UsableWidth(SplitAt(entry, "\t")[1])) {
      // A width that is no number of characters a column can have (text, a number of millions of
      // digits, none): the column keeps the layout the grid had for it.
      if (!unusable.empty()) unusable += ", ";
      unusable += key.substr(0, 40);
      for (Integer j = 0; j < previous.Count(); ++j)
        if (SameText(FieldNameOfLine(previous.Get(j)), key)) loaded.Add(previous.Get(j));
      continue;
    }
    loaded.Add(entry);
  }
  if (!unusable.empty() || notFields > 0 || pastLast > 0) {
    std::string text = "The stored column layout in " + ResolveIniFileName(fileName) + " could not be used whole.";
    if (!unusable.empty())
      text += " It gives widths that cannot be used (" + unusable + "): those columns keep their usual width.";
    if (notFields > 0)
      text += " It names " + IntToStr(notFields) + " columns the table does not have, which are left out.";
    if (pastLast > 0)
      text += " It names " + IntToStr(pastLast) + " columns past the " + IntToStr(MaxLayoutColumns) +
              " a grid shows, which are left out.";
    Warn(text);
  }
  if (attr->CheckNewFields) {
    for (Integer i = 0; i < previous.Count(); ++i) {
      const std::string name = FieldNameOfLine(previous.Get(i));
      bool found = false;
      for (Integer j = 0; j < loaded.Count() && !found; ++j)
        found = SameText(FieldNameOfLine(loaded.Get(j)), name);
      if (!found) loaded.Add(previous.Get(i));
    }
  }
  SetSelected(&loaded);
  ApplySelected();
}

void TxqDBGrid::ApplySelected() {
  FreeBaseWidths();
  TDataSet* ds = DataLink()->DataSet();
  if (UseTFields()) {
    if (ds) {
      RestoreFieldLayout(ds, Selected());
      if (Selected()->Count() > 0) LayoutChanged();
    }
  } else {
    // The controls named in the control-type lines are attached again to the new columns.
    FControlsAttached = false;
    AttachCustomControls();
    LayoutChanged();
  }
  UpdateCellControl();
}
