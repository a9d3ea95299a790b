// The receptionist program's block: refuses a second copy of the board or of the history-log window
// on the same desktop, refuses to start while a repair marker is present or a data file is missing,
// then creates the data module and the board and runs the message loop.
#pragma once

#include <string>

namespace receptionist {

// The window identities a running copy is found by.
extern const char* const BoardClassName;     // "TfrmSummary"
extern const char* const LogFormClassName;   // "TfrmLogForm"
extern const char* const LogFormCaption;     // "Event Log"

// The start-up checks before any form exists, in their order: another copy's windows, then the
// repair markers and the data files of the current folder. Each failing check shows its messages;
// the answer is whether the program goes on. Needs the application object.
bool StartUpChecksPass();

// Creates the data module and the board; false (after the network-access message, with the
// application asked to end) when either creation fails.
bool CreateBoard();

// The whole program: checks, creation, message loop. The answer is the process's exit status.
// "--automation SOCKET" (and "--virtual-clock") serve a test driver (see TGuiDriver::Serve).
int AbreloMain(int argc, char** argv);

}  // namespace receptionist
