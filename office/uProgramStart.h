// The command line both programs take, read before anything else: --help, --version and the
// shared folder (--folder=FOLDER, which the desktop entries give) beside the window layer's
// options. The individual program's login stays the first parameter that is no option.
#pragma once

#include <string>
#include <vector>

namespace office {

// The programs' version, as their About box gives it (the tables tool gives it too).
inline constexpr const char* ProgramVersion = "12";

// Reads the command line of the program Name (whose desktop entry is DesktopEntry), whose usage
// line continues with Synopsis and whose help starts with What (lines ending in "\n"). Answers -1
// when the program goes on, with Rest the command line for InitApplication, after it entered the
// folder --folder named (or failed to, which the start's first check then tells); else the status
// the program ends with at once (its help, its version, an unknown option, no display).
int ReadProgramCommandLine(int argc, char** argv, const std::string& Name, const std::string& DesktopEntry,
                           const std::string& Synopsis, const std::string& What, std::vector<std::string>& Rest);

}  // namespace office
