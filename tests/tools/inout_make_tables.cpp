// Makes a folder ready for the in/out board programs: creates the board, history, event-title and
// return-time tables with their index files, the nine default event titles and the preset return
// times. It never touches tables that exist already.
//
//   inout_make_tables FOLDER
//
// Exit status 0 when the tables were created; 1 with the reason on standard error otherwise (the
// folder is then left as it was); 2 for a wrong command line.
#include <cstdio>
#include <string>

#include "tests/support/AppTables.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argc > 0 ? argv[0] : "inout_make_tables");
    return 2;
  }
  const std::string error = apptables::CreateAppTables(argv[1]);
  if (!error.empty()) {
    std::fprintf(stderr, "inout_make_tables: %s\n", error.c_str());
    return 1;
  }
  std::printf("Created Abrelo.dat, EventLog.dat, Choices.dat and BackAt.dat in %s\n", argv[1]);
  return 0;
}
