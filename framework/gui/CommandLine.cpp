/*
 * Sorts the arguments three ways: the program's own valued options go into Values, window layer
 * options and plain parameters go into Rest in their order, and anything else ends the scan with
 * status 2. Help and version are only noted during the scan and answered after it, so a bad option
 * anywhere wins over them. The display is then tested with the arguments in Rest, and the names
 * are stored in static strings. ApplyProgramIdentity needs those strings and a QGuiApplication;
 * until both exist it does nothing, and it takes effect once.
 */
#include "framework/gui/CommandLine.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/gui/Desktop.h"
#include "framework/gui/QtBridge.h"

namespace {

// The window layer's options: those of Qt's application classes and of its X11 platform (see
// QGuiApplication's and QApplication's documentation) and the automation seam's. Qt takes each
// with one dash or two. The value of a valued one is the next argument, or follows "=".
const char* const kValued[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                               "qwindowicon", "qwindowtitle", "session", "display", "geometry", "name", "title",
                               "visual", "style", "stylesheet", "qmljsdebugger", "automation"};
const char* const kFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability", "virtual-clock"};

std::string gProgramName, gDesktopEntry;
bool gIdentityApplied = false;

// "--name=value" -> "name"; "-name" -> "name".
std::string OptionName(const std::string& Arg) {
  // Callers pass at least two characters, the first a dash. A bare "--" gives an empty name, which
  // neither table holds.
  std::string N = Arg.substr(Arg.compare(0, 2, "--") == 0 ? 2 : 1);
  return N.substr(0, N.find('='));
}

template <size_t N>
bool Among(const char* const (&Names)[N], const std::string& Name) {
  return std::any_of(std::begin(Names), std::end(Names), [&](const char* K) { return Name == K; });
}

std::string Basename(const char* Path) {
  const char* Slash = Path ? std::strrchr(Path, '/') : nullptr;
  return Slash ? Slash + 1 : Path ? Path : "";
}

}  // namespace

void ApplyProgramIdentity() {
  // The cast is null without an application or with a plain QCoreApplication. The flag then stays
  // unset, so a later call can still apply the names.
  if (gIdentityApplied || gProgramName.empty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return;
  gIdentityApplied = true;
  // The class half of the windows' WM_CLASS (the instance half is the program file's name) and the
  // desktop entry the window belongs to, so the desktop groups each program's windows apart.
  QCoreApplication::setApplicationName(QString::fromStdString(gProgramName));
  QGuiApplication::setDesktopFileName(QString::fromStdString(gDesktopEntry));
}

TProgramArguments ReadCommandLine(int argc, char** argv, const TProgramUsage& Usage) {
  TProgramArguments R;
  const std::string Self = argc > 0 ? Basename(argv[0]) : Usage.Name;
  if (argc > 0) R.Rest.push_back(argv[0]);
  bool Help = false, Version = false;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    // A lone "-" counts as a parameter.
    if (Arg.size() < 2 || Arg[0] != '-') {
      R.Rest.push_back(Arg);
      continue;
    }
    const std::string Name = OptionName(Arg);
    const bool WithValue = Arg.find('=') != std::string::npos;
    if (Arg == "--help" || Arg == "-h") {
      Help = true;
    } else if (Arg == "--version") {
      Version = true;
    } else if (Arg.compare(0, 2, "--") == 0 &&
               std::find(Usage.ValueOptions.begin(), Usage.ValueOptions.end(), "--" + Name) != Usage.ValueOptions.end()) {
      if (!WithValue && I + 1 >= argc) {
        std::fprintf(stderr, "%s: the option --%s needs a value (see %s --help)\n", Self.c_str(), Name.c_str(),
                     Self.c_str());
        R.ExitStatus = 2;
        return R;
      }
      R.Values["--" + Name] = WithValue ? Arg.substr(Arg.find('=') + 1) : argv[++I];
    } else if (Among(kValued, Name)) {
      R.Rest.push_back(Arg);
      // The value must travel with its option here; read on its own, one starting with a dash
      // could be refused as unknown. A missing value is not an error at this point.
      if (!WithValue && I + 1 < argc) R.Rest.push_back(argv[++I]);
    } else if (Among(kFlags, Name) && !WithValue) {
      R.Rest.push_back(Arg);
    } else {
      std::fprintf(stderr, "%s: unknown option '%s' (see %s --help)\n", Self.c_str(), Arg.c_str(), Self.c_str());
      R.ExitStatus = 2;
      return R;
    }
  }
  if (Help) {
    std::printf("Usage: %s %s\n%s", Self.c_str(), Usage.Synopsis.c_str(), Usage.Description.c_str());
    std::printf(
        "  -h, --help          this text, then end\n"
        "  --version           the program's version, then end\n"
        "The window system's options (Qt's), such as -platform NAME, -display DISPLAY and -style STYLE,\n"
        "are taken as Qt takes them.\n");
    R.ExitStatus = 0;
    return R;
  }
  if (Version) {
    std::printf("%s %s\n", Usage.Name.c_str(), Usage.Version.c_str());
    R.ExitStatus = 0;
    return R;
  }
  std::vector<char*> Args;
  // The pointers refer to the strings inside R.Rest, so Rest must not change while Args is in use.
  for (std::string& A : R.Rest) Args.push_back(A.data());
  Args.push_back(nullptr);
  if (!DisplayAvailable(static_cast<int>(R.Rest.size()), Args.data())) {
    R.ExitStatus = 1;
    return R;
  }
  gProgramName = Usage.Name;
  gDesktopEntry = Usage.DesktopEntry;
  ApplyProgramIdentity();
  return R;
}
