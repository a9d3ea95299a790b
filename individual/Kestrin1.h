// The individual-user program's block: the single-instance check, the start-up checks of the
// program folder (the current folder), then the data module and the own-status screen, and the
// message loop.
#pragma once

#include <string>

namespace individual {

// The instructions after the "already running" message: ending a hung copy the desktop's way.
std::string RunningInstructions();

// Steps 1 to 5 of the program block on an initialised application: the title, the instance check,
// the file checks in order, then the data module and the own-status screen. False when the program
// is to end (its messages shown); true when the message loop is to run.
bool StartProgram();

// The whole program on its command line; answers the exit code.
int Kestrin1(int argc, char** argv);

}  // namespace individual
