#include "receptionist/uKeptChange.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "framework/db/Fields.h"
#include "framework/gui/Dialogs.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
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

std::string Unescaped(const std::string& Quoted) {
  const std::string Value = Quoted.size() >= 2 && Quoted.front() == '"' && Quoted.back() == '"'
                                ? Quoted.substr(1, Quoted.size() - 2)
                                : Quoted;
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

// ---- The settings file -----------------------------------------------------------------------------
// One section per kept change, that is per folder and person: "[folder]" (the folder's canonical
// path, escaped as a value is, without the quotes), then "key=value" lines, the person's first,
// then the end mark "End=1". A folder where several people's changes were kept has a section for
// each. A section is read only when its end mark came; its name is everything between the "[" at
// the line's start and the "]" at its end.
const char* const EndMarkLine = "End=1";

struct TKeptSection {
  std::string Name;  // as written between the brackets
  std::vector<std::pair<std::string, std::string>> Entries;
  bool Ended = false;
  // An entry's value as read (quoted and escaped); Found false when there is none.
  std::string Value(const std::string& Key, bool* Found = nullptr) const {
    for (const auto& [K, V] : Entries)
      if (K == Key) {
        if (Found) *Found = true;
        return V;
      }
    if (Found) *Found = false;
    return {};
  }
};

std::string SectionName(const std::string& Folder) {
  const std::string Quoted = Escaped(Folder);
  return Quoted.substr(1, Quoted.size() - 2);
}

// The file's sections in their order; none when there is no file.
std::vector<TKeptSection> ReadKeptFile() {
  std::string Data;
  std::vector<TKeptSection> Sections;
  if (!ReadProfileBytes(ResolveIniFileName(KeptChangesFileName), Data)) return Sections;
  size_t At = 0;
  while (At < Data.size()) {
    size_t End = Data.find('\n', At);
    if (End == std::string::npos) End = Data.size();
    std::string Line = Data.substr(At, End - At);
    At = End + 1;
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.size() >= 2 && Line.front() == '[' && Line.back() == ']') {
      Sections.push_back({Line.substr(1, Line.size() - 2), {}, false});
    } else if (!Sections.empty() && !Sections.back().Ended) {
      if (Line == EndMarkLine) {
        Sections.back().Ended = true;
      } else if (const size_t Eq = Line.find('='); Eq != std::string::npos) {
        Sections.back().Entries.emplace_back(Line.substr(0, Eq), Line.substr(Eq + 1));
      }
    }
  }
  return Sections;
}

// The file written anew with Sections: into a new file of its own, forced to the disk, then
// renamed over the old one, so that whoever reads it finds the old file or the new one whole.
// Nothing kept: the file goes.
void WriteKeptFile(const std::vector<TKeptSection>& Sections) {
  const std::string Name = ResolveIniFileName(KeptChangesFileName);
  const auto Failed = [&Name](const std::string& What) {
    const std::string Why = SysErrorMessage(GetLastError());
    throw Exception("Unable to " + What + " " + Name + (Why.empty() ? "" : ". " + Why));
  };
  if (Sections.empty()) {
    if (FileExists(Name) && !DeleteFile(Name)) Failed("delete");
    return;
  }
  std::string Data;
  for (const TKeptSection& S : Sections) {
    Data += "[" + S.Name + "]\n";
    for (const auto& [Key, Value] : S.Entries) Data += Key + "=" + Value + "\n";
    if (S.Ended) Data += std::string(EndMarkLine) + "\n";
  }
  // A settings folder that is not the user's own (another user's, or open to others) is not
  // written into: the kept notes would be read, or replaced, by others.
  if (!ForceIniConfigFolder()) Failed("write to");
  // The kept notes are the user's alone (0600), whatever the umask.
  const TNewFileModeScope Private(TNewFileModeScope::Private);
  std::string Temp;
  const THandle H = FileCreateTemporaryBeside(Name, Temp);
  if (H == INVALID_HANDLE_VALUE) Failed("write to");
  size_t Done = 0;
  bool Ok = true;
  while (Ok && Done < Data.size()) {
    const Integer N = FileWrite(H, Data.data() + Done, static_cast<Cardinal>(Data.size() - Done));
    Ok = N > 0;
    if (Ok) Done += static_cast<size_t>(N);
  }
  Ok = Ok && FileDataSync(H);
  const DWORD Err = GetLastError();
  FileClose(H);
  if (Ok && RenameFileReplacing(Temp, Name)) return;
  const DWORD RenameErr = Ok ? GetLastError() : Err;
  DeleteFile(Temp);
  SetLastError(RenameErr);
  Failed("write to");
}

// The section of Folder's canonical path (compared exactly).
std::string FolderSection(const std::string& Folder) {
  const std::string Canonical = CanonicalPath(Folder);
  return SectionName(Canonical.empty() ? Folder : Canonical);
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
  KeepChangeForNextStart(Folder, Person, Typed, Stored);
}

void KeepChangeForNextStart(const std::string& Folder, const std::string& Person, TBoardRowValues Typed,
                            const TBoardRowValues& AsStored) {
  const bool StoredKnown = AsStored.size() == std::size(RowFields);
  const TBoardRowValues Stored = StoredKnown ? AsStored : TBoardRowValues{};
  if (Typed.empty()) return;
  try {
    std::vector<TKeptSection> Sections = ReadKeptFile();
    const std::string Name = FolderSection(Folder);
    // A change of the person kept before is replaced; other people's stay.
    std::erase_if(Sections, [&](const TKeptSection& S) { return S.Name == Name && Unescaped(S.Value(PersonKey)) == Person; });
    TKeptSection& S = Sections.emplace_back(TKeptSection{Name, {}, true});
    S.Entries.emplace_back(PersonKey, Escaped(Person));
    S.Entries.emplace_back(StoredKnownKey, StoredKnown ? "1" : "0");
    for (const auto& [Field, Value] : Stored) S.Entries.emplace_back(StoredPrefix + Field, Escaped(Value));
    for (const auto& [Field, Value] : Typed) S.Entries.emplace_back(TypedPrefix + Field, Escaped(Value));
    WriteKeptFile(Sections);
  } catch (const Exception& E) {
    MessageDlg("The change to " + Person + "'s row " + SKeptAtEnd + " It could not be kept for the next start "
                   "either (" + E.Message + "). Please make it again:" + ChangeLines(Typed),
               mtWarning, mbOK, 0);
  }
}

void ForgetKeptChange(const std::string& Folder, const std::string& Person) {
  std::vector<TKeptSection> Sections = ReadKeptFile();
  const std::string Name = FolderSection(Folder);
  const auto Gone =
      std::erase_if(Sections, [&](const TKeptSection& S) { return S.Name == Name && Unescaped(S.Value(PersonKey)) == Person; });
  if (Gone == 0) return;
  try {
    WriteKeptFile(Sections);
  } catch (const Exception&) {
  }
}

namespace {

// Puts back the change of Kept, a section of Folder's in Sections (the file as read), as
// PutBackKeptChange says; the section leaves Sections (and the file) once the change is saved or
// told. True when the change waits in the row unsaved.
bool PutBackSection(std::vector<TKeptSection>& Sections, const TKeptSection& Kept, TDataSet* Board,
                    const std::function<bool()>& Post) {
  const std::string Person = Unescaped(Kept.Value(PersonKey));
  const bool StoredKnown = Kept.Value(StoredKnownKey) == "1";
  TBoardRowValues Stored, Typed;
  for (const auto& [Field, Label] : RowFields) {
    Stored.emplace_back(Field, Unescaped(Kept.Value(StoredPrefix + Field)));
    bool Found = false;
    const std::string Value = Kept.Value(TypedPrefix + Field, &Found);
    if (Found) Typed.emplace_back(Field, Unescaped(Value));
  }
  // The change leaves the file once it is saved or the user has answered for it; a file that
  // cannot be written then keeps it, and the next start tells of it again.
  const std::string Name = Kept.Name;
  const auto Forget = [&Sections, &Name, &Person] {
    std::erase_if(Sections, [&](const TKeptSection& S) { return S.Name == Name && Unescaped(S.Value(PersonKey)) == Person; });
    try {
      WriteKeptFile(Sections);
    } catch (const Exception&) {
    }
  };
  const std::string Told = "The change to " + (Person.empty() ? std::string("a") : Person + "'s") + " row " + SKeptAtEnd;
  std::string NotMade;
  bool Saved = false;
  if (!Kept.Ended) {
    // Cut short (an older program's file rewritten in place when the disk filled): what it says
    // may be cut too, and is not written into anybody's row.
    NotMade = "It was cut short in the settings, so the change is not made again now.";
  } else if (!StoredKnown) {
    NotMade = "The row as it was stored then is not known, so the change is not made again now.";
  } else if (!Board->Active() || !Board->Locate("EmpName", Variant(Person), TLocateOptions{})) {
    NotMade = Person + " is no longer on the board, so the change is not made again now.";
  } else {
    try {
      // Put into edit, the row is read as stored now, and no other program changes it meanwhile.
      Board->Edit();
      bool Holds = true;
      for (const auto& [Field, Value] : Typed)
        if (FieldText(Board, Field.c_str()) != Value) Holds = false;
      if (Holds) {
        // Saved after all (by the delayed post after the file kept it): nothing to make again.
        Board->Cancel();
        Forget();
        return false;
      }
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
    if (NotMade.empty()) Saved = Post();
  }
  if (!NotMade.empty()) {
    MessageDlg(Told + "\r\r" + NotMade + " Please make it again if it is still wanted:" + ChangeLines(Typed),
               mtInformation, mbOK, 0);
    Forget();
    return false;
  }
  if (Saved) Forget();
  MessageDlg(Told + "\r\rIt was kept, and is made again now:" + ChangeLines(Typed), mtInformation, mbOK, 0);
  return !Saved && (Board->State() == dsEdit || Board->State() == dsInsert);
}

}  // namespace

bool PutBackKeptChange(const std::string& Folder, TDataSet* Board, const std::function<bool()>& Post) {
  std::vector<TKeptSection> Sections = ReadKeptFile();
  const std::string Name = FolderSection(Folder);
  std::vector<TKeptSection> Kept;
  std::copy_if(Sections.begin(), Sections.end(), std::back_inserter(Kept), [&Name](const TKeptSection& S) { return S.Name == Name; });
  for (const TKeptSection& Section : Kept) {
    // A change Post left in its row (a row another program holds) stays there for the delayed
    // post; the changes after it wait in the settings for the next start, which tells of them.
    if (PutBackSection(Sections, Section, Board, Post)) return true;
  }
  return false;
}

}  // namespace receptionist
