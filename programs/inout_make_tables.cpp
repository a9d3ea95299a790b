// Makes a folder ready for the in/out board programs: creates the board, history, event-title and
// return-time tables with their index files, the nine default event titles and the preset return
// times. It never touches tables that exist already. With --demo the board also gets a few dozen
// people in several departments, some of them out, and a little history, so that a program
// started on the folder has something to show.
//
//   inout_make_tables [--demo] FOLDER
//
// Exit status 0 when the tables were created; 1 with the reason on standard error otherwise (the
// folder is then left as it was); 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/dataset/VmxDataSet.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/SysUtils.h"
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

// People on the board; every fourth is out, with an open absence in the history, and everyone has
// one closed absence from the day before.
std::string AddDemoRows(const std::string& Folder) {
  try {
    TVmxDatabase Db(nullptr);
    Db.SetName("DemoDb");
    Db.SetLocation(Folder);
    TVmxTable Board(nullptr), History(nullptr);
    Board.SetDatabaseName("DemoDb");
    Board.SetTableName("Abrelo.dat");
    History.SetDatabaseName("DemoDb");
    History.SetTableName("EventLog.dat");
    Board.Open();
    History.Open();
    const TDateTime Today = Date();
    const size_t People = sizeof FirstNames / sizeof FirstNames[0];
    for (size_t i = 0; i < People; ++i) {
      const std::string Name = std::string(FirstNames[i]) + " " + LastNames[i % 6] + "-" + std::to_string(400 + i);
      const bool Out = i % 4 == 1;
      const char* Status = Out ? OutStatuses[i / 4 % 8] : "In";
      Board.Append();
      Board.FieldByName("EmpName")->SetAsString(Name);
      Board.FieldByName("Logon")->SetAsString(UpperCase(std::string(FirstNames[i]) + LastNames[i % 6][0]));
      Board.FieldByName("Situation")->SetAsString(Status);
      Board.FieldByName("AM_PM")->SetAsString(Departments[i % 5]);
      Board.FieldByName("Cell_Phone")->SetAsString("555-0" + std::to_string(100 + i));
      if (Out) {
        Board.FieldByName("Back_At")->SetAsString("2:30 pm");
        Board.FieldByName("Return_Date")->SetAsDateTime(Today);
        Board.FieldByName("Job_Site")->SetAsString(i % 8 == 1 ? "Call my mobile" : "");
      }
      Board.Post();
      History.Append();
      History.FieldByName("Logon")->SetAsString(Name);
      History.FieldByName("Time_Out")->SetAsDateTime(Today - 1 + 12.0 / 24);
      History.FieldByName("Time_In")->SetAsDateTime(Today - 1 + 13.0 / 24);
      History.FieldByName("Situation")->SetAsString("Lunch");
      History.Post();
      if (Out) {
        History.Append();
        History.FieldByName("Logon")->SetAsString(Name);
        History.FieldByName("Time_Out")->SetAsDateTime(Today + 9.0 / 24);
        History.FieldByName("Situation")->SetAsString(Status);
        History.Post();
      }
    }
    History.Close();
    Board.Close();
    Db.Close();
  } catch (const Exception& E) {
    return "cannot add the demo rows: " + E.Message;
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const bool Demo = argc == 3 && std::strcmp(argv[1], "--demo") == 0;
  if (argc != 2 + (Demo ? 1 : 0) || argv[argc - 1][0] == '-') {
    std::fprintf(stderr, "usage: %s [--demo] FOLDER\n", argc > 0 ? argv[0] : "inout_make_tables");
    return 2;
  }
  const std::string Folder = argv[argc - 1];
  std::string error = apptables::CreateAppTables(Folder);
  if (error.empty() && Demo) error = AddDemoRows(Folder);
  if (!error.empty()) {
    std::fprintf(stderr, "inout_make_tables: %s\n", error.c_str());
    return 1;
  }
  std::printf("Created Abrelo.dat, EventLog.dat, Choices.dat and BackAt.dat in %s\n", Folder.c_str());
  return 0;
}
