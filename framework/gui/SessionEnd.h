// Whether the desktop session is ending: a program asked to end by it (SIGTERM or SIGHUP, as at
// logout; see TApplication::InstallSessionSignals) ends because it was asked to, whatever it was
// doing, also while it was still starting.
#pragma once

// True once the forms agreed to the end of the session (TApplication::QueryEndSession), until
// DoneApplication.
bool DesktopSessionEnded();
