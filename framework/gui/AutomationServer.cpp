// The remote side of the automation seam: a driver in another process sends line commands over a
// local socket (see TGuiDriver::Serve).
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QtGui/qguiapplication_platform.h>
#include <QSocketNotifier>
#include <QWindow>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "framework/gui/AppInternal.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/QtBridge.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/SysUtils.h"

namespace {

constexpr size_t kMaxLine = 64 * 1024;

struct TServer {
  int Listen = -1;
  int Conn = -1;
  std::string Path;
  std::string In;
  std::unique_ptr<QSocketNotifier> ListenNotifier, ConnNotifier;
  std::unique_ptr<TScriptedDialogs> Dialogs;
  std::unique_ptr<TVirtualClock> Clock;
  // The box waiting for the driver, and its answer once given.
  std::optional<TDialogRequest> Box;
  std::optional<TDialogAnswer> Answer;
  // "realboxes" came while a box waited for the driver: that box went on the screen, and so does
  // every later one. The driver's service stays installed under them (a box on the screen may be
  // inside its Show), only passing each box on.
  bool BoxesOnScreen = false;
};

TServer*& Server() {
  static TServer* s = nullptr;
  return s;
}

void SendLine(const std::string& Line) {
  TServer* s = Server();
  if (!s || s->Conn < 0) return;
  std::string out = Line;
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  out += '\n';
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = send(s->Conn, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string Rest(std::istringstream& In) {
  std::string r;
  std::getline(In, r);
  if (!r.empty() && r[0] == ' ') r.erase(0, 1);
  return r;
}

std::string Kinds(TDialogKind K) {
  static const char* k[] = {"Message",   "MessageBox", "Exception", "Input",    "Open",
                            "Save",      "Font",       "Print",     "PageSetup", "PrinterSetup"};
  return k[K];
}

// "sync" on an X display. A driver that sends keys and clicks through the X server (XTest) asks
// "sync" once its input has reached the server; the program may not have read those events from
// its connection yet, so answering when the program's own queue is idle would answer too early
// on a loaded machine. Instead the program sends itself a marker through the X server: the server
// delivers it after every event it sent before, so once the marker is read all of the driver's
// input has been read too. A few turns of the loop after that let the events reach the controls
// and what they post run, then the server is asked a question and answered, so that what the
// program drew or mapped meanwhile has reached the screen before the driver looks at it.
class TXSync : public QAbstractNativeEventFilter {
 public:
  // The display's marker sender, or nullptr when the program does not run on an X display.
  static TXSync* Get() {
    static TXSync* s = Make();
    return s;
  }
  void Mark(std::function<void()> Then) {
    const uint32_t Serial = ++FSerial;
    FPending[Serial] = std::move(Then);
    xcb_client_message_event_t E{};
    E.response_type = XCB_CLIENT_MESSAGE;
    E.format = 32;
    E.window = FWindow;
    E.type = FAtom;
    E.data.data32[0] = Serial;
    // No event mask: the event goes to the client that made the window, this program.
    xcb_send_event(FConn, 0, FWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&E));
    xcb_flush(FConn);
  }
  // Waits until the server has handled every request this program sent it.
  void RoundTrip() { free(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr)); }
  bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override {
    if (Type != "xcb_generic_event_t") return false;
    const auto* E = static_cast<const xcb_generic_event_t*>(Message);
    if ((E->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    const auto* C = static_cast<const xcb_client_message_event_t*>(Message);
    if (C->window != FWindow || C->type != FAtom) return false;
    const auto It = FPending.find(C->data.data32[0]);
    if (It != FPending.end()) {
      std::function<void()> Then = std::move(It->second);
      FPending.erase(It);
      Then();
    }
    return true;
  }

 private:
  static TXSync* Make() {
    auto* X = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* Conn = X ? X->connection() : nullptr;
    if (!Conn) return nullptr;
    const char Name[] = "_INOUT_AUTOMATION_SYNC";
    xcb_intern_atom_reply_t* A =
        xcb_intern_atom_reply(Conn, xcb_intern_atom(Conn, 0, sizeof Name - 1, Name), nullptr);
    if (!A) return nullptr;
    auto* s = new TXSync;
    s->FConn = Conn;
    s->FAtom = A->atom;
    free(A);
    // A window of its own that is never shown: the forms come and go, the marker must not be
    // sent to a window closed meanwhile.
    s->FMarkerWindow = new QWindow;
    s->FMarkerWindow->create();
    s->FWindow = static_cast<xcb_window_t>(s->FMarkerWindow->winId());
    QCoreApplication::instance()->installNativeEventFilter(s);
    return s;
  }
  xcb_connection_t* FConn = nullptr;
  xcb_atom_t FAtom = 0;
  xcb_window_t FWindow = 0;
  QWindow* FMarkerWindow = nullptr;
  uint32_t FSerial = 0;
  std::map<uint32_t, std::function<void()>> FPending;
};

// Runs Then after Turns more batches of the loop's queue: each batch is a turn of the loop, in
// which the window system's events are delivered and what they post is queued behind the next.
void AfterTurns(int Turns, std::function<void()> Then) {
  if (Turns <= 0) {
    Then();
    return;
  }
  TGuiDriver::RunInLoop([Turns, Then = std::move(Then)]() mutable { AfterTurns(Turns - 1, std::move(Then)); });
}

std::string Handle(const std::string& Line) {
  std::istringstream in(Line);
  std::string cmd;
  in >> cmd;
  TServer* s = Server();
  if (cmd == "find") {
    std::string path;
    in >> path;
    return TGuiDriver::Find(path) ? "ok 1" : "ok 0";
  }
  if (cmd == "origin") {
    std::string path;
    in >> path;
    auto* c = dynamic_cast<TControl*>(TGuiDriver::Find(path));
    if (!c) return "error not found: " + path;
    const TPoint p = c->ClientOrigin();
    return "ok " + std::to_string(p.X) + " " + std::to_string(p.Y);
  }
  if (cmd == "cell") {
    // The screen point at the middle of a grid cell (column and row counted as the grid counts
    // them, fixed ones included), for a driver that clicks through the window system.
    std::string path;
    Integer col = -1, row = -1;
    in >> path >> col >> row;
    auto* g = dynamic_cast<TControl*>(TGuiDriver::Find(path));
    if (!g) return "error not found: " + path;
    const auto* cell = reinterpret_cast<const TRect*>(g->Perform(CM_CELLRECT, static_cast<WPARAM>(col), row));
    if (!cell) return "error not a grid: " + path;
    const TRect r = *cell;
    if (r.Right <= r.Left || r.Bottom <= r.Top) return "error cell not shown";
    const TPoint p = g->ClientToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    return "ok " + std::to_string(p.X) + " " + std::to_string(p.Y);
  }
  if (cmd == "celltext") {
    // What a grid cell shows (column and row as for "cell").
    std::string path;
    Integer col = -1, row = -1;
    in >> path >> col >> row;
    auto* g = dynamic_cast<TControl*>(TGuiDriver::Find(path));
    if (!g) return "error not found: " + path;
    const auto* text = reinterpret_cast<const std::string*>(g->Perform(CM_CELLTEXT, static_cast<WPARAM>(col), row));
    if (!text) return "error no cell text: " + path;
    return "ok " + *text;
  }
  if (cmd == "bounds") {
    // A control's client area on the screen: left, top, width, height.
    std::string path;
    in >> path;
    auto* c = dynamic_cast<TControl*>(TGuiDriver::Find(path));
    if (!c) return "error not found: " + path;
    const TPoint p = c->ClientOrigin();
    return "ok " + std::to_string(p.X) + " " + std::to_string(p.Y) + " " + std::to_string(c->ClientWidth()) + " " +
           std::to_string(c->ClientHeight());
  }
  if (cmd == "visible") {
    // Whether a control is shown (a drop-down list open): 1 or 0.
    std::string path;
    in >> path;
    auto* c = dynamic_cast<TControl*>(TGuiDriver::Find(path));
    if (!c) return "error not found: " + path;
    return c->Visible() ? "ok 1" : "ok 0";
  }
  if (cmd == "focus") {
    // The control that has the keyboard focus, by name and class.
    TWinControl* f = FindControl(GetFocus());
    if (!f) return "ok";
    return "ok " + f->Name() + " " + f->ClassName();
  }
  if (cmd == "popup") {
    // The pop-up menu showing now, by name ("" when none).
    TPopupMenu* m = ShowingPopupMenu();
    return "ok" + (m ? " " + m->Name() : std::string());
  }
  if (cmd == "realboxes") {
    // From now on boxes show on the screen and wait for the user, as without a driver; a box
    // waiting for the driver now (one shown at the start, before a driver could say so) too.
    if (s->Box && !s->Answer) {
      s->BoxesOnScreen = true;
      WakeLoop();
    } else if (!s->BoxesOnScreen) {
      s->Dialogs.reset();
    }
    return "ok";
  }
  if (cmd == "screenbox") {
    // The message box on the screen (see realboxes): "ok <caption>|<text>", or "ok" when none is.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return "ok";
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
        return "ok " + Cp1252FromQString(b->windowTitle()) + "|" + Cp1252FromQString(b->text());
    return "ok";
  }
  if (cmd == "text") {
    std::string path;
    in >> path;
    auto* c = dynamic_cast<TControl*>(TGuiDriver::Find(path));
    if (!c) return "error not found: " + path;
    return "ok " + c->Text();
  }
  if (cmd == "click") {
    std::string path;
    in >> path;
    auto* c = dynamic_cast<TControl*>(TGuiDriver::Find(path));
    if (!c) return "error not found: " + path;
    TGuiDriver::RunInLoop([path] {
      auto* ctl = dynamic_cast<TControl*>(TGuiDriver::Find(path));
      if (!ctl) return;
      TWinControl* w = dynamic_cast<TWinControl*>(ctl);
      if (!w) w = ctl->Parent();
      TPoint pt = ctl->ClientToScreen({ctl->ClientWidth() / 2, ctl->ClientHeight() / 2});
      DeliverMouseInput(WM_LBUTTONDOWN, pt, w);
      DeliverMouseInput(WM_LBUTTONUP, pt, w);
    });
    return "ok";
  }
  if (cmd == "key") {
    Integer vk = 0;
    in >> vk;
    TShiftState shift;
    std::string m;
    while (in >> m) {
      if (m == "shift") shift.Include(ssShift);
      else if (m == "ctrl") shift.Include(ssCtrl);
      else if (m == "alt") shift.Include(ssAlt);
      else return "error bad modifier: " + m;
    }
    if (vk <= 0 || vk > 255) return "error bad key";
    TGuiDriver::QueueKeys(static_cast<Word>(vk), shift);
    return "ok";
  }
  if (cmd == "type") {
    TGuiDriver::QueueText(Rest(in));
    return "ok";
  }
  if (cmd == "menu") {
    std::string form, item;
    in >> form;
    item = Rest(in);
    auto* f = dynamic_cast<TCustomForm*>(TGuiDriver::Find(form));
    if (!f) return "error not found: " + form;
    TMenuItem* mi = TGuiDriver::FindMenuItem(f->Menu(), item);
    if (!mi) return "error no menu item: " + item;
    TGuiDriver::RunInLoop([form, item] {
      if (auto* ff = dynamic_cast<TCustomForm*>(TGuiDriver::Find(form)))
        if (TMenuItem* it = TGuiDriver::FindMenuItem(ff->Menu(), item)) it->Click();
    });
    return "ok";
  }
  if (cmd == "advance") {
    Int64 ms = 0;
    in >> ms;
    if (!s->Clock) return "error no virtual clock";
    TVirtualClock* clock = s->Clock.get();
    TGuiDriver::RunInLoop([clock, ms] {
      if (Server() && Server()->Clock.get() == clock) clock->Advance(ms);
    });
    return "ok";
  }
  if (cmd == "sync") {
    // Answered when everything queued before it has run (or waits in a loop it opened); on an X
    // display, when the input the server had sent before it has been handled too (TXSync).
    if (TXSync* x = TXSync::Get()) {
      x->Mark([] {
        AfterTurns(3, [] {
          if (TXSync* Display = TXSync::Get()) Display->RoundTrip();
          SendLine("ok");
        });
      });
      return std::string();
    }
    TGuiDriver::RunInLoop([] { SendLine("ok"); });
    return std::string();
  }
  if (cmd == "active") return "ok " + (Screen && Screen->ActiveForm() ? Screen->ActiveForm()->Name() : std::string());
  if (cmd == "modal") {
    std::string out;
    for (TCustomForm* f : TGuiDriver::ModalStack()) out += (out.empty() ? "" : ",") + f->Name();
    return "ok " + out;
  }
  if (cmd == "closemodal") {
    Integer r = mrCancel;
    in >> r;
    if (TGuiDriver::ModalStack().empty()) return "error no modal form";
    TGuiDriver::RunInLoop([r] {
      if (!TGuiDriver::ModalStack().empty()) TGuiDriver::CloseModal(r);
    });
    return "ok";
  }
  if (cmd == "box") {
    if (!s->Box || s->Answer) return "ok";
    return "ok " + Kinds(s->Box->Kind) + "|" + s->Box->Caption + "|" + s->Box->Text;
  }
  if (cmd == "answer") {
    if (!s->Box || s->Answer) return "error no box";
    TDialogAnswer a;
    in >> a.Result;
    a.Value = Rest(in);
    s->Answer = a;
    WakeLoop();
    return "ok";
  }
  if (cmd == "exceptions") {
    std::string out;
    if (Application)
      for (const std::string& e : Application->ExceptionLog) out += (out.empty() ? "" : "|") + e;
    return "ok " + out;
  }
  if (cmd == "grab") {
    std::string path, file;
    in >> path >> file;
    auto* w = dynamic_cast<TWinControl*>(TGuiDriver::Find(path));
    if (!w) return "error not found: " + path;
    return TGuiDriver::GrabToFile(w, file) ? "ok" : "error cannot write " + file;
  }
  if (cmd == "quit") {
    if (Application) Application->Terminate();
    return "ok";
  }
  return "error unknown command: " + cmd;
}

void OnReadable() {
  TServer* s = Server();
  if (!s || s->Conn < 0) return;
  char buf[4096];
  ssize_t n = recv(s->Conn, buf, sizeof buf, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    // The driver went away: wait for the next one.
    s->ConnNotifier.reset();
    close(s->Conn);
    s->Conn = -1;
    s->In.clear();
    if (s->ListenNotifier) s->ListenNotifier->setEnabled(true);
    return;
  }
  if (n < 0) return;
  s->In.append(buf, static_cast<size_t>(n));
  if (s->In.size() > kMaxLine && s->In.find('\n') == std::string::npos) {
    s->In.clear();
    SendLine("error line too long");
    return;
  }
  size_t nl;
  while (Server() == s && (nl = s->In.find('\n')) != std::string::npos) {
    std::string line = s->In.substr(0, nl);
    s->In.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string answer;
    try {
      answer = Handle(line);
    } catch (std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    if (!answer.empty()) SendLine(answer);
  }
}

void OnConnection() {
  TServer* s = Server();
  if (!s) return;
  int c = accept4(s->Listen, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return;
  if (s->Conn >= 0) {  // one driver at a time
    close(c);
    return;
  }
  s->Conn = c;
  s->ListenNotifier->setEnabled(false);
  s->ConnNotifier = std::make_unique<QSocketNotifier>(c, QSocketNotifier::Read);
  QObject::connect(s->ConnNotifier.get(), &QSocketNotifier::activated, [] { OnReadable(); });
}

}  // namespace

bool TGuiDriver::Serve(const std::string& SocketPath, bool VirtualClock) {
  StopServing();
  EnsureGuiApplication();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (SocketPath.empty() || SocketPath.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, SocketPath.c_str(), SocketPath.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  unlink(SocketPath.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return false;
  }
  auto* s = new TServer;
  s->Listen = fd;
  s->Path = SocketPath;
  Server() = s;
  s->ListenNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(s->ListenNotifier.get(), &QSocketNotifier::activated, [] { OnConnection(); });
  if (VirtualClock) {
    s->Clock = std::make_unique<TVirtualClock>(Clock().Now(), Clock().TickCount());
    SetClock(s->Clock.get());
  }
  // Boxes wait in a nested loop until the driver answers them.
  s->Dialogs = std::make_unique<TScriptedDialogs>();
  s->Dialogs->Driver = [](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
    TServer* srv = Server();
    if (!srv) return std::nullopt;
    if (srv->BoxesOnScreen) return ScreenDialogService().Show(R);
    srv->Box = R;
    srv->Answer.reset();
    while (Server() == srv && !srv->Answer && !srv->BoxesOnScreen && !(Application && Application->Terminated()))
      RunLoopTurn(true);
    if (Server() != srv) return TDialogAnswer{};
    if (srv->BoxesOnScreen && !srv->Answer) {
      srv->Box.reset();
      return ScreenDialogService().Show(R);
    }
    TDialogAnswer a = srv->Answer ? *srv->Answer : TDialogAnswer{};
    srv->Box.reset();
    srv->Answer.reset();
    return a;
  };
  return true;
}

void TGuiDriver::StopServing() {
  TServer* s = Server();
  if (!s) return;
  Server() = nullptr;
  s->ConnNotifier.reset();
  s->ListenNotifier.reset();
  if (s->Conn >= 0) close(s->Conn);
  close(s->Listen);
  unlink(s->Path.c_str());
  if (s->Clock) SetClock(nullptr);
  delete s;
}

bool TGuiDriver::ServeFromArguments(int argc, char** argv) {
  std::string path;
  bool virtualClock = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--automation" && i + 1 < argc) path = argv[++i];
    else if (a == "--virtual-clock") virtualClock = true;
  }
  return !path.empty() && Serve(path, virtualClock);
}
