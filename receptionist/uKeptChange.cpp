#include "receptionist/uKeptChange.h"

#include <cstddef>

#include "framework/db/Fields.h"
#include "framework/gui/Dialogs.h"
#include "framework/os/Files.h"
#include "framework/rtl/IniFiles.h"

namespace receptionist {

const char* const KeptChangesFileName = "KeptChanges.ini";

namespace {

// The board row's columns, each with what the person calls it.
const std::pair<const char*, const char*> RowFields[] = {
    {"EmpName", "Name"},         {"Logon", "Login"},        {"Situation", "Status"},
    {"Back_At", "Back at"},      {"Job_Site", "Notes"},     {"AM_PM", "Department"},
    {"Return_Date", "Return date"}, {"Cell_Phone", "Phone"}};

const char* const PersonKey = "Person";
// "1" when the row's values as stored were read as the change was kept.
const char* const StoredKnownKey = "StoredKnown";
const std::string StoredPrefix = "Stored.", TypedPrefix = "Typed.";

// A value on one line of the settings file, in quotes, so that line breaks and the spaces at its
// ends are kept: a backslash, a carriage return and a line feed are written as \\, \r and \n.
std::string Escaped(const std::string& Value) {
  std::string Out = "\"";
  for (char C : Value) {
    if (C == '\\')
      Out += "\\\\";
    else if (C == '\r')
      Out += "\\r";
    else if (C == '\n')
      Out += "\\n";
    else
      Out += C;
  }
  return Out + "\"";
}

std::string Unescaped(const std::string& Value) {
  std::string Out;
  for (size_t I = 0; I < Value.size(); ++I) {
    if (Value[I] != '\\' || I + 1 == Value.size()) {
      Out += Value[I];
      continue;
    }
    const char C = Value[++I];
    Out += C == 'r' ? '\r' : C == 'n' ? '\n' : C;
  }
  return Out;
}

// A field of Board by name as text, "" when the board has none of that name.
std::string FieldText(TDataSet* Board, const char* Name) {
  TField* F = Board->FindField(Name);
  return F ? F->AsString() : std::string();
}

// The change's typed values, one "Notes: ..." line each.
std::string ChangeLines(const TBoardRowValues& Typed) {
  std::string Lines;
  for (const auto& [Name, Value] : Typed)
    for (const auto& [Field, Label] : RowFields)
      if (Name == Field) Lines += std::string("\r") + Label + ": " + Value;
  return Lines;
}

const char* const SKeptAtEnd = "could not be saved when the in/out program last ended (the disk was full, or the "
                               "folder could not be written or reached).";

}  // namespace

TBoardRowValues BoardRowValues(TDataSet* Board) {
  TBoardRowValues Values;
  for (const auto& [Field, Label] : RowFields) Values.emplace_back(Field, FieldText(Board, Field));
  return Values;
}

void KeepChangeForNextStart(const std::string& Folder, TDataSet* Board, const TBoardRowValues& AsStored) {
  TBoardRowValues Typed = BoardRowValues(Board);
  // A row being added has nothing stored yet; the row read at the edit's start is this person's.
  const bool StoredKnown = Board->State() == dsEdit && AsStored.size() == Typed.size() &&
                           AsStored.front().second == Typed.front().second;
  const TBoardRowValues Stored = StoredKnown ? AsStored : TBoardRowValues{};
  const std::string Person = Typed.front().second;
  try {
    Board->Cancel();
  } catch (const Exception&) {
    // The row read again as the edit ends: a folder gone cannot be read, and the edit is over.
  }
  // Only what was typed is kept as the change; the rest of the row is what it is compared with.
  if (StoredKnown)
    for (size_t I = Typed.size(); I-- > 0;)
      if (Typed[I].second == Stored[I].second) Typed.erase(Typed.begin() + static_cast<std::ptrdiff_t>(I));
  if (Typed.empty()) return;
  try {
    ForceIniConfigFolder();
    TMemIniFile Ini(ResolveIniFileName(KeptChangesFileName));
    Ini.EraseSection(Folder);
    Ini.WriteString(Folder, PersonKey, Escaped(Person));
    Ini.WriteString(Folder, StoredKnownKey, StoredKnown ? "1" : "0");
    for (const auto& [Field, Value] : Stored) Ini.WriteString(Folder, StoredPrefix + Field, Escaped(Value));
    for (const auto& [Field, Value] : Typed) Ini.WriteString(Folder, TypedPrefix + Field, Escaped(Value));
    Ini.UpdateFile();
  } catch (const Exception& E) {
    MessageDlg("The change to " + Person + "'s row " + SKeptAtEnd + " It could not be kept for the next start "
                   "either (" + E.Message + "). Please make it again:" + ChangeLines(Typed),
               mtWarning, mbOK, 0);
  }
}

bool PutBackKeptChange(const std::string& Folder, TDataSet* Board) {
  std::string Person;
  bool StoredKnown = false;
  TBoardRowValues Stored, Typed;
  try {
    TMemIniFile Ini(ResolveIniFileName(KeptChangesFileName));
    if (!Ini.ValueExists(Folder, PersonKey)) return false;
    Person = Unescaped(Ini.ReadString(Folder, PersonKey, ""));
    StoredKnown = Ini.ReadString(Folder, StoredKnownKey, "0") == "1";
    for (const auto& [Field, Label] : RowFields) {
      Stored.emplace_back(Field, Unescaped(Ini.ReadString(Folder, StoredPrefix + Field, "")));
      if (Ini.ValueExists(Folder, TypedPrefix + Field))
        Typed.emplace_back(Field, Unescaped(Ini.ReadString(Folder, TypedPrefix + Field, "")));
    }
    // Told once, whatever comes of it: the change is no longer kept.
    Ini.EraseSection(Folder);
    Ini.UpdateFile();
  } catch (const Exception&) {
    // Settings that cannot be read or written again keep nothing to put back.
    return false;
  }
  const std::string Kept = "The change to " + Person + "'s row " + SKeptAtEnd;
  std::string NotMade;
  if (!StoredKnown) {
    NotMade = "The row as it was stored then is not known, so the change is not made again now.";
  } else if (!Board->Active() || !Board->Locate("EmpName", Variant(Person), TLocateOptions{})) {
    NotMade = Person + " is no longer on the board, so the change is not made again now.";
  } else {
    try {
      // Put into edit, the row is read as stored now, and no other program changes it meanwhile.
      Board->Edit();
      for (const auto& [Field, Value] : Stored)
        if (FieldText(Board, Field.c_str()) != Value) NotMade = "The row was changed since, so the change is not made again now.";
      if (NotMade.empty()) {
        for (const auto& [Field, Value] : Typed)
          if (TField* F = Board->FindField(Field)) F->SetAsString(Value);
      } else {
        Board->Cancel();
      }
    } catch (const Exception& E) {
      if (Board->State() == dsEdit) Board->Cancel();
      NotMade = "It could not be made again now (" + E.Message + ").";
    }
  }
  if (!NotMade.empty()) {
    MessageDlg(Kept + "\r\r" + NotMade + " Please make it again if it is still wanted:" + ChangeLines(Typed),
               mtInformation, mbOK, 0);
    return false;
  }
  MessageDlg(Kept + "\r\rIt was kept, and is made again now:" + ChangeLines(Typed), mtInformation, mbOK, 0);
  return true;
}

}  // namespace receptionist
