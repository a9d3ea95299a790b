/*
 * Turns the program's arguments into either an exit status or a start in the right folder. The
 * usage given to ReadCommandLine declares --folder as an option with a value, which is then looked
 * up under the same spelling.
 */
#include "office/uProgramStart.h"

#include "framework/gui/CommandLine.h"
#include <utility>

#include "office/uFolderEdges.h"

namespace office {

int ReadProgramCommandLine(int argc, char** argv, const std::string& Name, const std::string& DesktopEntry,
                           const std::string& Synopsis, const std::string& What, std::vector<std::string>& Rest) {
  TProgramUsage Usage;
  Usage.Name = Name;
  Usage.DesktopEntry = DesktopEntry;
  Usage.Version = ProgramVersion;
  Usage.Synopsis = Synopsis;
  Usage.Description = What +
                      "Options:\n"
                      "  --folder=FOLDER     start in FOLDER, the shared folder of the board's tables (by default\n"
                      "                      the current folder); one that cannot be reached is told in a box\n";
  Usage.ValueOptions = {"--folder"};
  TProgramArguments Arguments = ReadCommandLine(argc, argv, Usage);
  // Status 0 ends the program too, so only a negative one goes on; Rest is then left untouched and
  // no folder is entered.
  if (Arguments.ExitStatus >= 0) return Arguments.ExitStatus;
  // The result is not checked here: a folder that cannot be entered does not stop the start.
  if (const auto Folder = Arguments.Values.find("--folder"); Folder != Arguments.Values.end())
    EnterStartFolder(Folder->second);
  Rest = std::move(Arguments.Rest);
  return -1;
}

}  // namespace office
