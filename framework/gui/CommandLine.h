// A program's command line, read before its first window: --help (-h) and --version are answered
// on standard output, an option nobody knows is refused with a line on standard error, and a
// display that cannot be reached is said so in one line, all without a window. The window layer's
// own options pass through to it: the window system's (Qt's -platform, -display, -style and the
// like, with one dash or two, "-name value" or "-name=value") and the automation seam's
// (--automation SOCKET, --virtual-clock). The program's own options (such as --folder=FOLDER)
// are given by the program; a parameter that is no option (a login) stays where it is.
#pragma once

#include <map>
#include <string>
#include <vector>

struct TProgramUsage {
  // The program's name as the desktop knows it ("Gelvorn32"): the class of its windows, which the
  // desktop entry's StartupWMClass names, and the first word of its answers.
  std::string Name;
  // The name of its desktop entry without ".desktop" ("gelvorn32").
  std::string DesktopEntry;
  std::string Version;
  // After the name on the usage line: "[OPTION...] [LOGIN]".
  std::string Synopsis;
  // The text after the usage line: what the program does and its own options, lines ending in
  // "\n". The lines on --help, --version and the window system's options are added to it.
  std::string Description;
  // The program's own options, each taking a value ("--folder": "--folder=FOLDER" or
  // "--folder FOLDER").
  std::vector<std::string> ValueOptions;
};

struct TProgramArguments {
  // -1 when the program goes on; else the status it ends with at once: 0 after --help or
  // --version, 2 for an unknown option or an option without its value, 1 without a display.
  int ExitStatus = -1;
  // The program's own options given, by name ("--folder"), the last one given of each.
  std::map<std::string, std::string> Values;
  // The command line without the program's own options: for InitApplication, which hands it to
  // the window system.
  std::vector<std::string> Rest;
};

// Reads the command line. Once it goes on, the windows of the program are of Usage.Name's class
// and name Usage.DesktopEntry as their desktop entry.
TProgramArguments ReadCommandLine(int argc, char** argv, const TProgramUsage& Usage);
