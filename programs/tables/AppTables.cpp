#include "programs/tables/AppTables.h"

#include <filesystem>
#include <functional>
#include <set>
#include <system_error>

#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxNet.h"
#include "engine/session/VmxSession.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxTableFormat.h"
#include "programs/tables/FieldSpecs.h"

namespace apptables {

namespace {

namespace fs = std::filesystem;

// A field the programs may leave empty: the "may stay empty" flag of a table created through the
// table component (which the data modules' field definitions ask for). The data file keeps it only
// on the types that have a null marker, so strings and memos are unaffected.
constexpr Byte kMayStayEmpty = 8;

std::string BaseName(const std::string& FileName) {
  const std::size_t dot = FileName.rfind('.');
  return dot == std::string::npos ? FileName : FileName.substr(0, dot);
}

bool HasType(const TTableLayout& T, int Type) {
  for (const auto& f : T.Fields)
    if (f.Type == Type) return true;
  return false;
}

// The files that hold a table's data: the table, its memo file, its system and user indexes.
std::vector<std::string> ContentFiles(const TTableLayout& T) {
  const std::string base = BaseName(T.FileName);
  std::vector<std::string> files{T.FileName};
  if (HasType(T, vftMemo)) files.push_back(base + ".mmo");
  if (!T.Indication.empty()) {
    files.push_back(base + ".inr");
    files.push_back(base + ".id");
  }
  for (const auto& i : T.Indexes) files.push_back(i.FileName);
  return files;
}

// Every file a create and a few appends may leave beside a table: its content files and the
// connection files (lock file, record-move and transaction journals).
std::vector<std::string> FamilyFiles(const TTableLayout& T) {
  std::vector<std::string> files = ContentFiles(T);
  const std::string base = BaseName(T.FileName);
  for (const char* ext : {".net", ".mov", ".tra", ".netlog"}) files.push_back(base + ext);
  return files;
}

std::string EngineMessage(TVmxSession& S, SmallInt Result, const std::string& Name) {
  std::string text = S.Services ? S.Services->LastErrorText : std::string();
  if (text.empty()) text = FormatEngineError(Result < 0 ? -Result : Result, Name);
  if (text.empty()) text = "engine error " + std::to_string(Result < 0 ? -Result : Result);
  return text;
}

TFieldSpec FieldSpec(const TFieldLayout& F, const std::string& Indication) {
  // The size of an AutoInc field is the table's first number; its key text the indication.
  if (F.Type == vftAutoInc) return fieldspecs::Spec(F.Name, F.Type, 1, Indication);
  return fieldspecs::Spec(F.Name, F.Type, F.Width, "", kMayStayEmpty);
}

// Every right except exclusive use: the tables are shared through their lock files.
constexpr SmallInt kSharedRights = 0x00FF;

// Opens a table of the session; its relation, or nil with Error set.
TVmxRelation* OpenShared(TVmxSession& S, const std::string& Path, std::string& Error) {
  S.Services->Clear();
  const TRelationHandle h = S.OpenTable(Path, "", false, kSharedRights, 0);
  if (h <= 0) {
    Error = "cannot open " + Path + ": " + EngineMessage(S, SmallInt(h), Path);
    return nullptr;
  }
  return S.RelationOfSlot(TVmxSession::SlotOfHandle(h));
}

void CloseTable(TVmxSession& S, TVmxRelation* R) {
  for (Byte slot = 1; slot <= S.HighestSlot(); ++slot)
    if (S.RelationOfSlot(slot) == R) {
      S.CloseRelation(slot, false);
      return;
    }
}

// Creates the table's files and its user indexes with the session's index page size; empty or
// the reason.
std::string CreateTableAndIndexes(TVmxSession& S, const std::string& Path, const std::vector<TFieldSpec>& Specs,
                                  const TTableLayout& T) {
  const SmallInt e = S.CreateTable(Path, Specs, nullptr, 3, 0, 0, "", "");
  if (e != 0) return "cannot create " + Path + ": " + EngineMessage(S, e, Path);

  if (T.Indexes.empty()) return "";
  std::string error;
  TVmxRelation* r = OpenShared(S, Path, error);
  if (r == nullptr) return error;
  for (const auto& i : T.Indexes) {
    S.Services->Clear();
    if (r->CreateIndex(i.FileName, i.Spec, false) <= 0) {
      error = "cannot create the index " + std::string(i.FileName) + " of " + Path + ": " +
              EngineMessage(S, S.Services->LastError != 0 ? S.Services->LastError : SmallInt(-18), i.FileName);
      break;
    }
  }
  CloseTable(S, r);
  return error;
}

// Creates the table's files and its user indexes with the layout's index page size; empty or the
// reason. Claimed tells whether the table file was absent when this call went to create it: only
// then are its files this run's own.
std::string CreateTable(TVmxSession& S, const std::string& Folder, const TTableLayout& T, bool& Claimed) {
  const std::string path = Folder + T.FileName;
  std::vector<TFieldSpec> specs;
  for (const auto& f : T.Fields) specs.push_back(FieldSpec(f, T.Indication));
  std::error_code ec;
  Claimed = !fs::exists(path, ec);
  S.Services->Clear();
  const Integer pageSize = S.Services->IndexPageSize;
  S.Services->IndexPageSize = T.IndexPageSize;
  std::string error = CreateTableAndIndexes(S, path, specs, T);
  S.Services->IndexPageSize = pageSize;
  return error;
}

// Appends one row per call of Fill (which sets the record buffer and answers False when done).
std::string AppendRows(TVmxSession& S, const std::string& Path,
                       const std::function<bool(TVmxRelation&, int)>& Fill) {
  std::string error;
  TVmxRelation* r = OpenShared(S, Path, error);
  if (r == nullptr) return error;
  for (int row = 1; error.empty(); ++row) {
    r->DataFile->ClearRecord();
    if (!Fill(*r, row)) break;
    S.Services->Clear();
    const Integer a = r->AppendRecord(true, 0);
    if (a != 0) error = "cannot append row " + std::to_string(row) + " to " + Path + ": " + EngineMessage(S, SmallInt(-a), Path);
  }
  CloseTable(S, r);
  return error;
}

std::string Make(TVmxSession& S, const std::string& Folder, std::vector<const TTableLayout*>& Claimed) {
  for (const auto& t : TableLayouts()) {
    bool claimed = false;
    const std::string e = CreateTable(S, Folder, t, claimed);
    if (claimed) Claimed.push_back(&t);
    if (!e.empty()) return e;
  }
  std::string e = AppendRows(S, Folder + "Choices.dat", [](TVmxRelation& R, int Row) {
    if (Row > int(DefaultEventTitles.size())) return false;
    R.DataFile->SetColumnLongInt(R.RecordBuffer(), 1, Row);
    R.DataFile->SetColumnString(R.RecordBuffer(), 2, DefaultEventTitles[std::size_t(Row - 1)]);
    return true;
  });
  if (!e.empty()) return e;
  return AppendRows(S, Folder + "BackAt.dat", [](TVmxRelation& R, int Row) {
    if (Row > int(PresetReturnTimes.size())) return false;
    R.DataFile->SetColumnString(R.RecordBuffer(), 1, PresetReturnTimes[std::size_t(Row - 1)]);
    return true;
  });
}

}  // namespace

const std::vector<TTableLayout>& TableLayouts() {
  static const std::vector<TTableLayout> layouts{
      {"Abrelo.dat",
       {{"EmpName", vftString, 25},
        {"Logon", vftString, 25},
        {"Situation", vftString, 17},
        {"Back_At", vftString, 8},
        {"Job_Site", vftMemo, 0},
        {"AM_PM", vftString, 10},
        {"Return_Date", vftDate, 0},
        {"Cell_Phone", vftString, 12}},
       "",
       {{"Namesidx.ind", "$EmpName"}}},
      {"EventLog.dat",
       {{"Logon", vftString, 25},
        {"Time_Out", vftDateTime, 0},
        {"Time_In", vftDateTime, 0},
        {"Situation", vftString, 17},
        {"Job_Site", vftString, 35},
        {"TheRecNo", vftAutoInc, 0}},
       // The whole name as the indication: the engine describes it as "$Logon:25" (a string key
       // part's width counts its terminating byte, which the description leaves out).
       "$Logon",
       // LogonRecNo.ind orders each person's rows by row number, so that a person's newest row is
       // read from the end of the person's key range instead of from every row of the person.
       {{"Logonidx.ind", "$Logon"},
        {"Outidx.ind", "$Time_Out"},
        {"Inidx.ind", "$Time_In"},
        {"LogonRecNo.ind", "$Logon,$TheRecNo"}},
       // Room for over three million rows (1,024-byte pages for the record numbers' index).
       8192},
      {"Choices.dat", {{"EventNumber", vftInteger, 0}, {"EventName", vftString, 16}}, "", {}},
      {"BackAt.dat", {{"ReturnTime", vftString, 10}}, "", {}},
  };
  return layouts;
}

const std::array<const char*, 9> DefaultEventTitles{
    "In", "Lunch", "In Meeting", "At Job Site", "With Customer", "Medical / Sick", "Gone For The Day", "Vacation",
    "Other"};

const std::array<const char*, 24> PresetReturnTimes{
    "7:00 am",  "7:30 am",  "8:00 am", "8:30 am", "9:00 am", "9:30 am", "10:00 am", "10:30 am",
    "11:00 am", "11:30 am", "12:00 pm", "12:30 pm", "1:00 pm", "1:30 pm", "2:00 pm", "2:30 pm",
    "3:00 pm",  "3:30 pm",  "4:00 pm", "4:30 pm", "5:00 pm", "5:30 pm", "6:00 pm", "6:30 pm"};

// The folder with a "/" at its end, made absolute against the current folder: the session resolves
// the tables' names against its location, so a relative folder would be applied twice.
static std::string AbsoluteFolder(const std::string& AFolder) {
  std::error_code ec;
  std::string folder = fs::absolute(AFolder.empty() ? std::string(".") : AFolder, ec).lexically_normal().string();
  if (ec) folder = AFolder.empty() ? std::string("./") : AFolder;
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string CreateAppTables(const std::string& AFolder) {
  const std::string folder = AbsoluteFolder(AFolder);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return "The folder " + AFolder + " does not exist";

  std::set<std::string> before;
  for (const auto& t : TableLayouts()) {
    for (const auto& f : ContentFiles(t))
      if (fs::exists(folder + f, ec)) return "The folder already holds " + f + "; nothing was created";
    for (const auto& f : FamilyFiles(t))
      if (fs::exists(folder + f, ec)) before.insert(f);
  }

  // A session of its own on the folder, with the engine's language for the key texts.
  std::string error;
  std::vector<const TTableLayout*> claimed;
  const SmallInt no = SessionList().NewSession();
  TVmxSession* s = SessionByNumber(no);
  if (s == nullptr) return "no free session";
  s->SetLocation(folder);
  if (s->OpenDatabase(no) != 0) {
    SessionList().FreeSession(no);
    return "cannot open the folder " + folder + " as a database";
  }
  error = Make(*s, folder, claimed);
  SessionList().FreeSession(no);
  // A table that appeared in the folder meanwhile (another run) is not this run's to remove.
  if (!error.empty()) {
    for (const TTableLayout* t : claimed)
      for (const auto& f : FamilyFiles(*t))
        if (before.count(f) == 0) fs::remove(folder + f, ec);
  }
  return error;
}

// Runs Work in a session of its own on Folder (with a "/" at its end); Work's answer, or why the
// session could not be had.
static std::string InSession(const std::string& Folder, const std::function<std::string(TVmxSession&)>& Work) {
  const SmallInt no = SessionList().NewSession();
  TVmxSession* s = SessionByNumber(no);
  if (s == nullptr) return "no free session";
  s->SetLocation(Folder);
  const std::string error =
      s->OpenDatabase(no) != 0 ? "cannot open the folder " + Folder + " as a database" : Work(*s);
  SessionList().FreeSession(no);
  return error;
}

std::string RepairBoardTable(const std::string& AFolder, std::string& Done) {
  Done.clear();
  const std::string folder = AbsoluteFolder(AFolder);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return "The folder " + AFolder + " does not exist";
  const TTableLayout& board = TableLayouts()[0];
  const std::string base = BaseName(board.FileName);
  // Another program's handles would keep the old files: its writes would miss the new ones.
  if (CountLiveConnections(folder + base + ".net") > 0)
    return "A program has the board open; close the in/out programs on every computer first";
  const std::string table = folder + board.FileName;
  const bool remake = !fs::exists(table, ec) || fs::file_size(table, ec) == 0;
  if (remake) {
    for (const auto& f : ContentFiles(board)) fs::remove(folder + f, ec);
  } else {
    // A damaged name index may keep the table from opening at all: it goes first, and the open
    // makes it again below.
    for (const auto& i : board.Indexes) fs::remove(folder + i.FileName, ec);
  }
  return InSession(folder, [&](TVmxSession& S) {
    std::string error;
    if (remake) {
      bool claimed = false;
      error = CreateTable(S, folder, board, claimed);
      if (error.empty()) Done = "Made " + std::string(board.FileName) + " anew (it was empty)";
    } else if (TVmxRelation* r = OpenShared(S, table, error)) {
      for (const auto& i : board.Indexes) {
        S.Services->Clear();
        const Integer index = r->FindIndexByName(i.FileName);
        const Integer e = index > 0 ? Integer(-r->BuildIndex(int(index), true, 0, 0))
                                    : (r->CreateIndex(i.FileName, i.Spec, false) > 0 ? 0 : -18);
        if (e != 0) {
          error = "cannot make the index " + std::string(i.FileName) + " again: " +
                  EngineMessage(S, S.Services->LastError != 0 ? S.Services->LastError : SmallInt(e), i.FileName);
          break;
        }
        Done += (Done.empty() ? "Made " : ", ") + std::string(i.FileName);
      }
      if (error.empty()) Done += " again from the rows of " + std::string(board.FileName);
      CloseTable(S, r);
    }
    return error;
  });
}

std::string DropIndex(const std::string& AFolder, const std::string& Table, const std::string& IndexFile) {
  const std::string folder = AbsoluteFolder(AFolder);
  return InSession(folder, [&](TVmxSession& S) {
    std::string error;
    if (TVmxRelation* r = OpenShared(S, folder + Table, error)) {
      const Integer index = r->FindIndexByName(IndexFile);
      if (index < 0) error = Table + " has no index " + IndexFile;
      else if (const Integer e = r->DeleteIndex(int(index)); e != 0)
        error = "cannot remove " + IndexFile + ": " + EngineMessage(S, SmallInt(e), IndexFile);
      CloseTable(S, r);
    }
    return error;
  });
}

}  // namespace apptables
