/*
 * Publishes this process's top-level forms in the registry, finds windows there by class and
 * caption, and asks the process that owns a window to raise it. Registering a form also opens a
 * local socket, whose notifier runs OnEndpointReadable. FindWindow gives a form's own handle for a
 * local match and an invented one, kept in Regs().Foreign, for another program's.
 * SetForegroundWindow takes both kinds and sends a raise request for the second, in the format
 * OnEndpointReadable parses. Apart from these stand the opening of links, locale answers taken
 * from FormatSettings, and a display check that works without Qt.
 */
#include "framework/gui/Desktop.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QUrl>
#include <QWidget>

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <memory>

#include "framework/gui/AppInternal.h"
#include "framework/gui/DesktopInternal.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/QtBridge.h"
#include "framework/os/InstanceRegistry.h"
#include "framework/os/System.h"
#include "framework/rtl/FormatSettings.h"
#include "framework/rtl/SysUtils.h"

namespace {

// The raise request: "RAISE\n" then the class name and the caption, each "<length>:<bytes>\n".
constexpr char kRaise[] = "RAISE\n";

// The length counts bytes, so a caption may hold ':' or a line break without escaping: "Ab"
// becomes "2:Ab\n".
std::string Field(const std::string& v) { return std::to_string(v.size()) + ":" + v + "\n"; }

// Reads the field at pos and moves pos behind its line break; on failure pos and v stay as they
// were. The length has one to five digits, so n cannot overflow. For "2:Ab\n" at 0 the colon is at
// 1, n is 2, the line break must stand at 4, and pos becomes 5.
bool TakeField(const std::string& in, size_t& pos, std::string& v) {
  size_t colon = in.find(':', pos);
  if (colon == std::string::npos || colon == pos || colon - pos > 5) return false;
  size_t n = 0;
  for (size_t i = pos; i < colon; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    n = n * 10 + static_cast<size_t>(in[i] - '0');
  }
  if (colon + 1 + n >= in.size() || in[colon + 1 + n] != '\n') return false;
  v = in.substr(colon + 1, n);
  pos = colon + 2 + n;
  return true;
}

struct TRegistrations {
  // The form pointer serves as a key, so a form has to be unregistered before it is destroyed: a
  // later form could get the same address.
  std::map<TCustomForm*, std::unique_ptr<TInstanceRegistration>> Forms;
  TInstanceEndpoint Endpoint;
  std::unique_ptr<QSocketNotifier> Notifier;
  // Handles FindWindow gave out for other programs' windows.
  std::map<HWND, TInstanceEntry> Foreign;
  // Counts on by 0x10 for each new handle and is not set back by ResetForeignWindows, so a handle
  // that was forgotten does not come to mean another window.
  uintptr_t NextForeign = 0x7F000008;
};

TRegistrations& Regs() {
  static TRegistrations* r = new TRegistrations;  // lives as long as the process (Qt objects inside)
  return *r;
}

// An empty function stands for the desktop's own opener.
TUrlOpener& UrlOpener() {
  static TUrlOpener f;
  return f;
}

bool SameClass(const std::string& a, const std::string& b) { return SameText(a, b); }

// This process's forms with the class and caption (handles allocated).
std::vector<TCustomForm*> LocalForms(const std::string& ClassName, const std::string& Caption) {
  std::vector<TCustomForm*> out;
  // Without a Screen there are no forms to look through, and the answer is an empty list.
  if (!Screen) return out;
  for (Integer i = 0; i < Screen->FormCount(); ++i) {
    TCustomForm* f = Screen->Forms(i);
    if (!f->HandleAllocated()) continue;
    if (!ClassName.empty() && !SameClass(f->ClassName(), ClassName)) continue;
    if (!Caption.empty() && f->Caption() != Caption) continue;
    out.push_back(f);
  }
  return out;
}

// A minimised form is restored first, also on the offscreen platform; only raising and activating
// are left out there.
void BringFormToFront(TCustomForm* F) {
  if (F->WindowState() == wsMinimized) F->SetWindowState(wsNormal);
  if (QWidget* w = ControlWidget(F); w && QGuiApplication::platformName() != "offscreen") {
    w->raise();
    w->activateWindow();
  }
}

// Reads until no request is left, as one notification may stand for several. A request with
// another heading, a broken field or bytes after the caption is skipped, and the next one is read.
void OnEndpointReadable() {
  std::string req;
  while (Regs().Endpoint.ReadRequest(req)) {
    if (req.compare(0, sizeof kRaise - 1, kRaise) != 0) continue;
    size_t pos = sizeof kRaise - 1;
    std::string cls, caption;
    if (!TakeField(req, pos, cls) || !TakeField(req, pos, caption) || pos != req.size()) continue;
    try {
      // Only the first matching form is raised. An exception ends here, because it must not pass
      // through Qt's event dispatch.
      for (TCustomForm* f : LocalForms(cls, caption)) {
        BringFormToFront(f);
        break;
      }
    } catch (...) {
      HandleLoopException();
    }
  }
}

// The string is never destroyed, so the exit handler can read it however late it runs. Empty means
// there is no socket file to remove.
std::string& EndpointPathAtExit() {
  static std::string* p = new std::string;
  return *p;
}

bool EnsureEndpoint() {
  TRegistrations& r = Regs();
  if (r.Endpoint.Descriptor() >= 0) return true;
  if (!r.Endpoint.Open()) return false;
  // A program that ends with forms still registered leaves no socket file behind.
  static const bool atExit = [] {
    // The static initialiser adds the handler once, however often the endpoint is reopened. The
    // handler reads the path when it runs and so removes the socket opened last.
    std::atexit([] {
      if (!EndpointPathAtExit().empty()) unlink(EndpointPathAtExit().c_str());
    });
    return true;
  }();
  (void)atExit;
  EndpointPathAtExit() = r.Endpoint.Path();
  // The notifier needs a Qt application, which RegisterTopLevelForm makes sure of before it calls
  // here.
  r.Notifier = std::make_unique<QSocketNotifier>(r.Endpoint.Descriptor(), QSocketNotifier::Read);
  QObject::connect(r.Notifier.get(), &QSocketNotifier::activated, [] { OnEndpointReadable(); });
  return true;
}

}  // namespace

void RegisterTopLevelForm(TCustomForm* Form) {
  if (!Form || !Form->HandleAllocated()) return;
  EnsureGuiApplication();
  TRegistrations& r = Regs();
  EnsureEndpoint();
  // The first call for a form makes its registration; a later one, after a caption change, goes
  // through the same object.
  auto& reg = r.Forms[Form];
  if (!reg) reg = std::make_unique<TInstanceRegistration>();
  TInstanceEntry e;
  e.ClassName = Form->ClassName();
  e.Caption = Form->Caption();
  e.ProcessId = GetCurrentProcessId();
  e.Endpoint = r.Endpoint.Path();
  reg->Register(e);  // a folder without rights leaves the form unfindable; nothing else depends on it
}

// A form that was never registered changes nothing. When the last one goes, the notifier is
// removed before the endpoint is closed, so that it does not watch a closed descriptor.
void UnregisterTopLevelForm(TCustomForm* Form) {
  TRegistrations& r = Regs();
  if (!r.Forms.erase(Form) || !r.Forms.empty()) return;
  // No window of this process is findable any more: its socket goes too.
  r.Notifier.reset();
  r.Endpoint.Close();
  // The exit handler must not unlink a path this process has given up.
  EndpointPathAtExit().clear();
}

void ResetForeignWindows() { Regs().Foreign.clear(); }

HWND FindWindow(const std::string& ClassName, const std::string& Caption) {
  TInstanceEntry e;
  if (!FindInstance(ClassName, Caption, e)) return nullptr;
  if (e.ProcessId == GetCurrentProcessId()) {
    std::vector<TCustomForm*> local = LocalForms(ClassName, Caption);
    if (!local.empty()) return local.front()->Handle();
  }
  TRegistrations& r = Regs();
  // Asking again for the same window gives the same handle. All four fields must agree, so a
  // window whose caption has changed since gets a new one.
  for (auto& [h, known] : r.Foreign) {
    if (known.ProcessId == e.ProcessId && known.Endpoint == e.Endpoint && known.ClassName == e.ClassName &&
        known.Caption == e.Caption)
      return h;
  }
  HWND h = reinterpret_cast<HWND>(r.NextForeign);
  r.NextForeign += 0x10;
  r.Foreign[h] = e;
  return h;
}

bool IsForeignWindow(HWND Handle) { return Regs().Foreign.count(Handle) != 0; }

bool SetForegroundWindow(HWND Handle) {
  if (TWinControl* c = FindControl(Handle)) {
    TCustomForm* f = GetParentForm(c);
    if (!f) return false;
    BringFormToFront(f);
    if (Screen && f->Visible()) Screen->SetActiveForm(f);
    return true;
  }
  auto it = Regs().Foreign.find(Handle);
  if (it == Regs().Foreign.end()) return false;
  const TInstanceEntry& e = it->second;
  // Class "TMain" with caption "Stock" is sent as "RAISE\n5:TMain\n5:Stock\n". The caption is the
  // one FindWindow saw; if the window was renamed since, its owner finds no match and raises
  // nothing.
  return SendInstanceRequest(e.Endpoint, std::string(kRaise) + Field(e.ClassName) + Field(e.Caption));
}

void SetUrlOpener(TUrlOpener Opener) { UrlOpener() = std::move(Opener); }

Integer ShellExecute(HWND, const std::string& Operation, const std::string& File, const std::string&,
                     const std::string&, Integer) {
  if (!Operation.empty() && !SameText(Operation, "open")) return SE_ERR_NOASSOC;
  std::string link = Trim(File);
  size_t colon = link.find(':');
  std::string scheme = colon == std::string::npos ? std::string() : LowerCase(link.substr(0, colon));
  // Only web and mail links: a link cell or a document must never start a program or open a file.
  if (scheme != "http" && scheme != "https" && scheme != "mailto") {
    MessageBeep(0);
    return SE_ERR_ACCESSDENIED;
  }
  bool opened;
  // A replaced opener sees only links that passed the scheme test.
  if (UrlOpener()) {
    opened = UrlOpener()(link);
  } else {
    EnsureGuiApplication();
    opened = QDesktopServices::openUrl(QUrl(QStringFromCp1252(link), QUrl::TolerantMode));
  }
  return opened ? 42 : SE_ERR_NOASSOC;
}

namespace {
Integer gFirstDayOfWeek = 6;  // Sunday
}  // namespace

// A day outside 0 to 6 is ignored and the earlier setting stays.
void SetFirstDayOfWeek(Integer Day) {
  if (Day >= 0 && Day <= 6) gFirstDayOfWeek = Day;
}

std::string GetLocaleInfo(LCID, LCTYPE Item) {
  const TFormatSettings& fs = FormatSettings;
  if (Item == LOCALE_IFIRSTDAYOFWEEK) return std::to_string(gFirstDayOfWeek);
  if (Item == LOCALE_SDATE) return std::string(1, fs.DateSeparator);
  if (Item == LOCALE_STIME) return std::string(1, fs.TimeSeparator);
  if (Item == LOCALE_SSHORTDATE) return fs.ShortDateFormat;
  if (Item == LOCALE_SLONGDATE) return fs.LongDateFormat;
  // Day names: item 1 is Monday; FormatSettings counts from Sunday.
  if (Item >= LOCALE_SDAYNAME1 && Item < LOCALE_SDAYNAME1 + 7) return fs.LongDayNames[(Item - LOCALE_SDAYNAME1 + 1) % 7];
  // The offset of 1 turns Monday-first items into Sunday-first indexes: the first item gives index
  // 1, and the seventh, Sunday, gives (6 + 1) % 7 = 0.
  if (Item >= LOCALE_SABBREVDAYNAME1 && Item < LOCALE_SABBREVDAYNAME1 + 7)
    return fs.ShortDayNames[(Item - LOCALE_SABBREVDAYNAME1 + 1) % 7];
  // Months need no shift: the first item is index 0, January.
  if (Item >= LOCALE_SMONTHNAME1 && Item < LOCALE_SMONTHNAME1 + 12) return fs.LongMonthNames[Item - LOCALE_SMONTHNAME1];
  if (Item >= LOCALE_SABBREVMONTHNAME1 && Item < LOCALE_SABBREVMONTHNAME1 + 12)
    return fs.ShortMonthNames[Item - LOCALE_SABBREVMONTHNAME1];
  return std::string();
}

Integer GetComCtlVersion() { return ComCtlVersionIE401; }


bool DisplayAvailable(int argc, char** argv) {
  auto Env = [](const char* Name) {
    const char* V = std::getenv(Name);
    return std::string(V ? V : "");
  };
  // The platform and the X display asked for on the command line ("-platform xcb",
  // "--display=:1") come before the environment's, as Qt takes them.
  std::string Platform = Env("QT_QPA_PLATFORM"), Display = Env("DISPLAY");
  for (int I = 1; I < argc; ++I) {
    std::string Arg = argv[I];
    // Dropping one dash makes "--platform" and "-platform" the same option.
    if (Arg.compare(0, 2, "--") == 0) Arg.erase(0, 1);
    // A value in the next argument is consumed with it, so it is not read as an option itself.
    // "-display=:1" has an option of 8 characters, so the value starts at 9 and is ":1". When an
    // option is repeated the last one counts, and one without a value at the end is ignored.
    for (auto [Option, Value] : {std::pair{"-platform", &Platform}, std::pair{"-display", &Display}}) {
      const size_t Length = std::strlen(Option);
      if (Arg == Option && I + 1 < argc)
        *Value = argv[++I];
      else if (Arg.compare(0, Length + 1, std::string(Option) + "=") == 0)
        *Value = Arg.substr(Length + 1);
    }
  }
  const char* Path = argc > 0 && argv[0] ? argv[0] : "program";
  const char* Slash = std::strrchr(Path, '/');
  const char* Program = Slash ? Slash + 1 : Path;
  const std::string Wayland = Env("WAYLAND_DISPLAY");
  // A platform that was named is enough to get past this test, so an offscreen run needs no
  // display.
  if (Platform.empty() && Display.empty() && Wayland.empty()) {
    std::fprintf(stderr,
                 "%s: no display could be opened (DISPLAY is not set). Start the program in a desktop session, "
                 "or over ssh with X forwarding (ssh -X).\n",
                 Program);
    return false;
  }
  // Qt's X11 platform, asked for or taken by default where no Wayland display is set, ends the
  // process with an abort when its display does not answer (a DISPLAY left over from a session that
  // ended): the display is tried first, as Qt would connect to it.
  const bool X11 = Platform.compare(0, 3, "xcb") == 0 || (Platform.empty() && Wayland.empty());
  if (X11) {
    // With a null name xcb reads DISPLAY itself. xcb_connect gives a connection object even when
    // it fails, so the error has to be asked for, and the object is released in both cases.
    xcb_connection_t* Connection = xcb_connect(Display.empty() ? nullptr : Display.c_str(), nullptr);
    const bool Reached = xcb_connection_has_error(Connection) == 0;
    xcb_disconnect(Connection);
    if (!Reached) {
      std::fprintf(stderr,
                   "%s: the display %s cannot be reached (no X server answers there, or it refuses this user). "
                   "Start the program in a desktop session, or set DISPLAY to a display that is running.\n",
                   Program, Display.empty() ? "(DISPLAY is not set)" : Display.c_str());
      return false;
    }
  }
  return true;
}
