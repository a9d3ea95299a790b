// Makes a folder ready for the in/out board programs: creates the board, history, event-title and
// return-time tables with their index files, the nine default event titles and the preset return
// times. It never touches tables that exist already. With --demo the board also gets a few dozen
// people in several departments, some of them out, and a little history, so that a program
// started on the folder has something to show. --people and --history make a bigger office of
// the same kind: N people on the board, and N history rows (closed absences spread evenly over the
// year before today, in the order they happened) in place of the demo's one per person; the open
// absences of the people who are out come on top.
//
//   inout_make_tables [--demo] [--people N] [--history N] FOLDER
//   inout_make_tables --repair FOLDER
//
// --repair mends the board table of a folder the programs refuse to start in, while no program
// has the folder's board open: its name index Namesidx.ind is made again from the board's rows
// (missing or damaged), and an empty Abrelo.dat (0 bytes: it holds no row) is made anew. It
// touches no other table.
//
// A FOLDER that does not exist yet is made first. Exit status 0 when the tables were created; 1 with
// the reason on standard error otherwise (the folder is then left as it was: every file the run made
// in it is removed, a disk that filled up half-way included, and so are the folders it made); 2 for
// a wrong command line.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/dataset/VmxDataSet.h"
#include "engine/storage/VmxDiskFull.h"
#include "framework/os/Files.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/SysUtils.h"
#include "office/uProgramStart.h"
#include "programs/tables/AppTables.h"

namespace {

const char* const FirstNames[] = {"Ann",   "Bob",  "Cora",  "Dev",  "Elin", "Farid", "Greta", "Hugo", "Ines",
                                  "Jonas", "Kira", "Liam",  "Maren", "Nils", "Olga",  "Pavel", "Quinn", "Rosa",
                                  "Sven",  "Tara", "Uwe",   "Vera",  "Wim",  "Xenia", "Yusuf", "Zoe",   "Arlo",
                                  "Beth",  "Colm", "Dora",  "Emil",  "Fern", "Gil",   "Hana",  "Ivo",   "Jana"};
const char* const LastNames[] = {"Peel", "Marsh", "Quillane", "O'Neil", "Stone", "Lark"};
const char* const Departments[] = {"Sales", "Accounts", "Service", "R&D", "Front Desk"};
const char* const OutStatuses[] = {"Lunch", "In Meeting", "At Job Site", "With Customer", "Medical / Sick",
                                   "Gone For The Day", "Vacation", "Other"};

// Why a step failed, as a person reads it. A write the disk refused (full, write-protected, or
// without rights to the folder) is told by the engine in full, naming the file; the data set
// layer puts its step before that ("Appending record to dataset <name>: "), named after a
// component the tool's tables are not, which would only be noise here.
std::string Reason(const Exception& E) {
  std::string Text = E.Message;
  const auto* Db = dynamic_cast<const EVexmarDBError*>(&E);
  if (Db && IsRefusedWriteError(Db->EngineErrorNo)) {
    const size_t Step = Text.find(": ");
    if (Step != std::string::npos) Text.erase(0, Step + 2);
  }
  return Text;
}

// People on the board; every fourth is out, with an open absence in the history. Without a history
// count everyone has one closed absence from the day before; with one, History closed absences
// cycle through the people over the last year.
std::string AddDemoRows(const std::string& Folder, size_t People, long long History) {
  try {
    TVmxDatabase Db(nullptr);
    Db.SetName("DemoDb");
    Db.SetLocation(Folder);
    TVmxTable Board(nullptr), Log(nullptr);
    Board.SetDatabaseName("DemoDb");
    Board.SetTableName("Abrelo.dat");
    Log.SetDatabaseName("DemoDb");
    Log.SetTableName("EventLog.dat");
    Board.Open();
    Log.Open();
    const TDateTime Today = Date();
    const size_t Firsts = sizeof FirstNames / sizeof FirstNames[0];
    const bool Big = People > Firsts;
    auto NameOf = [&](size_t i) {
      return std::string(FirstNames[i % Firsts]) + " " + LastNames[(Big ? i / Firsts : i) % 6] + "-" +
             std::to_string(400 + i);
    };
    auto Absence = [&](const std::string& Name, TDateTime Out, const TDateTime* In, const char* Status,
                       const char* JobSite) {
      Log.Append();
      Log.FieldByName("Logon")->SetAsString(Name);
      Log.FieldByName("Time_Out")->SetAsDateTime(Out);
      if (In) Log.FieldByName("Time_In")->SetAsDateTime(*In);
      Log.FieldByName("Situation")->SetAsString(Status);
      if (JobSite[0]) Log.FieldByName("Job_Site")->SetAsString(JobSite);
      Log.Post();
    };
    for (size_t i = 0; i < People; ++i) {
      const std::string Name = NameOf(i);
      const bool Out = i % 4 == 1;
      const char* Status = Out ? OutStatuses[i / 4 % 8] : "In";
      const std::string First = FirstNames[i % Firsts];
      Board.Append();
      Board.FieldByName("EmpName")->SetAsString(Name);
      Board.FieldByName("Logon")->SetAsString(UpperCase(First + LastNames[(Big ? i / Firsts : i) % 6][0]) +
                                              (Big ? std::to_string(400 + i) : std::string()));
      Board.FieldByName("Situation")->SetAsString(Status);
      Board.FieldByName("AM_PM")->SetAsString(Departments[i % 5]);
      // Four digits after the exchange, also past the 900th person.
      char Phone[16];
      std::snprintf(Phone, sizeof Phone, "555-%04d", int((100 + i) % 10000));
      Board.FieldByName("Cell_Phone")->SetAsString(Phone);
      if (Out) {
        Board.FieldByName("Back_At")->SetAsString("2:30 pm");
        Board.FieldByName("Return_Date")->SetAsDateTime(Today);
        Board.FieldByName("Job_Site")->SetAsString(i % 8 == 1 ? "Call my mobile" : "");
      }
      Board.Post();
      if (History < 0) {
        const TDateTime Back = Today - 1 + 13.0 / 24;
        Absence(Name, Today - 1 + 12.0 / 24, &Back, "Lunch", "");
        if (Out) Absence(Name, Today + 9.0 / 24, nullptr, Status, "");
      }
    }
    // A year of working hours: each absence starts a little later than the one before and lasts
    // an hour; statuses and the odd comment cycle.
    for (long long k = 0; k < History; ++k) {
      const double Share = static_cast<double>(k) / static_cast<double>(History);
      const double Day = std::floor(Share * 365);
      const double Hour = 8 + (Share * 365 - Day) * 9;
      const TDateTime Out = Today - 365 + Day + Hour / 24;
      const TDateTime In = Out + 1.0 / 24;
      Absence(NameOf(static_cast<size_t>(k) % People), Out, &In, OutStatuses[k % 8], k % 5 == 0 ? "Main St" : "");
    }
    if (History > 0)
      for (size_t i = 1; i < People; i += 4) Absence(NameOf(i), Today + 9.0 / 24, nullptr, OutStatuses[i / 4 % 8], "");
    Log.Close();
    Board.Close();
    Db.Close();
  } catch (const Exception& E) {
    return "cannot add the demo rows: " + Reason(E);
  }
  return "";
}

// What a run made, to take away again when it fails: the folders it made (the folder asked for and
// those above it that were not there) and the files that appear in the folder during the run. A
// folder without the four tables is no program's yet, so every new file in it is the run's.
class TRunMade {
 public:
  explicit TRunMade(const std::string& Folder) {
    std::error_code Ec;
    FFolder = std::filesystem::absolute(Folder, Ec).lexically_normal();
    for (std::filesystem::path P = FFolder; !P.empty() && !std::filesystem::exists(P, Ec);
         P = P.parent_path()) {
      FMadeFolders.push_back(P);
      if (P == P.parent_path()) break;
    }
    if (FMadeFolders.empty()) FBefore = Names();
  }
  // Removes what the run made; the folders only when nothing else is in them.
  void TakeBack() const {
    std::error_code Ec;
    for (const std::string& Name : Names())
      if (FBefore.count(Name) == 0) std::filesystem::remove(FFolder / Name, Ec);
    for (const std::filesystem::path& P : FMadeFolders) std::filesystem::remove(P, Ec);  // only when empty
  }
  bool MadeFolder() const { return !FMadeFolders.empty(); }
  // The files that appeared in the folder during the run.
  std::vector<std::string> MadeFiles() const {
    std::vector<std::string> Out;
    for (const std::string& Name : Names())
      if (FBefore.count(Name) == 0) Out.push_back((FFolder / Name).string());
    return Out;
  }

 private:
  std::set<std::string> Names() const {
    std::set<std::string> Out;
    std::error_code Ec;
    for (const auto& Entry : std::filesystem::directory_iterator(FFolder, Ec))
      if (!Entry.is_directory(Ec)) Out.insert(Entry.path().filename().string());
    return Out;
  }
  std::filesystem::path FFolder;
  std::vector<std::filesystem::path> FMadeFolders;  // the deepest first
  std::set<std::string> FBefore;
};

// A count of an option: a whole number from 1 (0 for people is refused too); -1 when it is not one.
long long CountOf(const char* Text) {
  char* End = nullptr;
  const long long N = std::strtoll(Text, &End, 10);
  return End && *End == 0 && End != Text && N > 0 && N <= 100000000 ? N : -1;
}

const char* const SUsage =
    "usage: inout_make_tables [--demo] [--people N] [--history N] FOLDER\n"
    "       inout_make_tables --repair FOLDER\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--repair") == 0 && argv[2][0] != '-') {
    std::string Done;
    const std::string Error = apptables::RepairBoardTable(argv[2], Done);
    if (!Error.empty()) {
      std::fprintf(stderr, "inout_make_tables: %s\n", Error.c_str());
      return 1;
    }
    std::printf("%s in %s\n", Done.c_str(), argv[2]);
    return 0;
  }
  for (int Arg = 1; Arg < argc; ++Arg) {
    const std::string Option = argv[Arg];
    if (Option == "--help" || Option == "-h") {
      std::printf("%s", SUsage);
      std::printf(
          "Makes the in/out board's four tables (board, history, event titles, return times) in FOLDER,\n"
          "which is made when it is not there, with nobody on the board.\n"
          "  --demo        a demo office instead: three dozen people in five departments, some out, and\n"
          "                a little history\n"
          "  --people N    N people on the board (with --history N, N history rows), as a bigger office\n"
          "  --repair      rebuilds the board's name index from its rows, or makes an empty board table\n"
          "                anew, while no program has the board open\n"
          "  -h, --help    this text\n"
          "  --version     the tool's version\n");
      return 0;
    }
    if (Option == "--version") {
      std::printf("inout_make_tables %s\n", office::ProgramVersion);
      return 0;
    }
  }
  bool Demo = false, Usage = argc < 2;
  long long People = -1, History = -1;
  int Arg = 1;
  for (; Arg < argc - 1 && !Usage; ++Arg) {
    const std::string Option = argv[Arg];
    if (Option == "--demo") {
      Demo = true;
    } else if ((Option == "--people" || Option == "--history") && Arg + 2 < argc) {
      const long long N = CountOf(argv[++Arg]);
      (Option == "--people" ? People : History) = N;
      Usage = N < 0;
    } else {
      Usage = true;
    }
  }
  if (Usage || Arg != argc - 1 || argv[argc - 1][0] == '-') {
    std::fprintf(stderr, "%s(see inout_make_tables --help)\n", SUsage);
    return 2;
  }
  const std::string Folder = argv[argc - 1];
  const TRunMade Made(Folder);
  // A folder that is not there yet is made, with the folders above it.
  if (!DirectoryExists(Folder) && !ForceDirectories(Folder)) {
    std::fprintf(stderr, "inout_make_tables: cannot create the folder %s: %s\n", Folder.c_str(),
                 SysErrorMessage(GetLastError()).c_str());
    Made.TakeBack();
    return 1;
  }
  std::string error = apptables::CreateAppTables(Folder);
  const size_t Firsts = sizeof FirstNames / sizeof FirstNames[0];
  if (error.empty() && (Demo || People > 0 || History > 0))
    error = AddDemoRows(Folder, People > 0 ? static_cast<size_t>(People) : Firsts, History);
  if (!error.empty()) {
    // Half a folder (tables without their rows, people out without an open absence) is worse than
    // none: what the run made goes again.
    Made.TakeBack();
    // The reason is followed by what became of the folder, in one sentence.
    while (!error.empty() && (error.back() == '.' || error.back() == ' ')) error.pop_back();
    std::fprintf(stderr, "inout_make_tables: %s; the folder %s is as it was\n", error.c_str(), Folder.c_str());
    return 1;
  }
  // Every user of the folder's group uses the tables: they take the folder's group and the group may
  // write them, whatever this user's umask. A folder the run made passes its group on to the files
  // the programs make in it; one that was there is told about when it does not.
  std::string Why;
  if (!ShareFolderWithGroup(Folder, Made.MadeFolder(), Why))
    std::fprintf(stderr, "inout_make_tables: %s; other users' programs may not use the tables\n", Why.c_str());
  for (const std::string& File : Made.MadeFiles()) {
    if (ShareFileWithFolderGroup(File, Why)) continue;
    std::fprintf(stderr, "inout_make_tables: %s; other users' programs may not use the tables\n", Why.c_str());
    break;
  }
  std::printf("Created Abrelo.dat, EventLog.dat, Choices.dat and BackAt.dat in %s\n", Folder.c_str());
  return 0;
}
