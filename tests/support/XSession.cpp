#include "tests/support/XSession.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QImage>

#include <xcb/xcb.h>

#include "tests/support/Wait.h"

extern char** environ;

namespace xsession {

namespace {

pid_t Spawn(const std::vector<std::string>& Args, int OutFd) {
  std::vector<char*> argv;
  for (const std::string& A : Args) argv.push_back(const_cast<char*>(A.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  if (OutFd >= 0) posix_spawn_file_actions_adddup2(&Actions, OutFd, 1);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t Pid = -1;
  if (posix_spawnp(&Pid, argv[0], &Actions, nullptr, argv.data(), environ) != 0) Pid = -1;
  posix_spawn_file_actions_destroy(&Actions);
  return Pid;
}

void Xdotool(std::vector<std::string> Args) {
  Args.insert(Args.begin(), "xdotool");
  Run(Args);
}

}  // namespace

bool OnRealX() {
  const char* Display = std::getenv("DISPLAY");
  const char* Platform = std::getenv("QT_QPA_PLATFORM");
  return Display && *Display && Platform && std::strcmp(Platform, "xcb") == 0;
}

int Run(const std::vector<std::string>& Args, std::string* Output) {
  int Pipe[2] = {-1, -1};
  if (Output && pipe2(Pipe, O_CLOEXEC) != 0) return -1;
  const pid_t Pid = Spawn(Args, Output ? Pipe[1] : -1);
  if (Output) {
    close(Pipe[1]);
    char Buf[4096];
    ssize_t N;
    while ((N = read(Pipe[0], Buf, sizeof Buf)) > 0 || (N < 0 && errno == EINTR))
      if (N > 0) Output->append(Buf, static_cast<size_t>(N));
    close(Pipe[0]);
  }
  if (Pid < 0) return -1;
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

void TXInput::Keys(const std::vector<std::string>& Chords) {
  std::vector<std::string> Args{"key", "--delay", "40"};
  Args.insert(Args.end(), Chords.begin(), Chords.end());
  Xdotool(Args);
}

void TXInput::Type(const std::string& Text) { Xdotool({"type", "--delay", "30", "--", Text}); }

void TXInput::MoveTo(int X, int Y) {
  // Not "--sync": it waits for the pointer to leave where it is, which never happens when it is
  // there already.
  Xdotool({"mousemove", std::to_string(X), std::to_string(Y)});
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

void TXInput::Click(int X, int Y, int Button, int Count) {
  MoveTo(X, Y);
  Xdotool({"click", "--repeat", std::to_string(Count), "--delay", "80", std::to_string(Button)});
}

void TXInput::Press(int X, int Y, int Button) {
  MoveTo(X, Y);
  Xdotool({"mousedown", std::to_string(Button)});
}

void TXInput::Release(int Button) { Xdotool({"mouseup", std::to_string(Button)}); }

void TXInput::Wheel(int X, int Y, int Notches) {
  MoveTo(X, Y);
  const int Button = Notches > 0 ? 5 : 4;
  Xdotool({"click", "--repeat", std::to_string(Notches > 0 ? Notches : -Notches), "--delay", "40",
           std::to_string(Button)});
}

unsigned long TXInput::FindWindow(const std::string& Pattern) {
  std::string Out;
  Run({"xdotool", "search", "--onlyvisible", "--name", Pattern}, &Out);
  return std::strtoul(Out.c_str(), nullptr, 10);
}

unsigned long TXInput::WaitWindow(const std::string& Pattern) {
  unsigned long Id = 0;
  testsupport::PollUntil([&] { return (Id = FindWindow(Pattern)) != 0; });
  return Id;
}

namespace {

// Sees the marker ReadServerEventsSoFar sends: a client message of its own type to its own window.
class TMarkerFilter : public QAbstractNativeEventFilter {
 public:
  TMarkerFilter(xcb_window_t Window, xcb_atom_t Type) : FWindow(Window), FType(Type) {}
  bool nativeEventFilter(const QByteArray& Kind, void* Message, qintptr*) override {
    if (Kind != "xcb_generic_event_t") return false;
    const auto* E = static_cast<const xcb_generic_event_t*>(Message);
    if ((E->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    const auto* C = static_cast<const xcb_client_message_event_t*>(Message);
    if (C->window != FWindow || C->type != FType) return false;
    Read = true;
    return true;
  }
  bool Read = false;

 private:
  xcb_window_t FWindow;
  xcb_atom_t FType;
};

}  // namespace

bool ReadServerEventsSoFar(const std::function<void()>& Turn) {
  auto* X = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* C = X ? X->connection() : nullptr;
  if (!C) return false;
  const char Name[] = "_INOUT_TEST_EVENTS_READ";
  xcb_intern_atom_reply_t* Atom = xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, sizeof Name - 1, Name), nullptr);
  if (!Atom) return false;
  // A window of the marker's own, never shown: the process's other windows may go meanwhile.
  const xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(C)).data->root;
  const xcb_window_t W = xcb_generate_id(C);
  xcb_create_window(C, XCB_COPY_FROM_PARENT, W, Root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  TMarkerFilter Filter(W, Atom->atom);
  QCoreApplication::instance()->installNativeEventFilter(&Filter);
  xcb_client_message_event_t E{};
  E.response_type = XCB_CLIENT_MESSAGE;
  E.format = 32;
  E.window = W;
  E.type = Atom->atom;
  free(Atom);
  // No event mask: the event goes to the client that made the window, this process.
  xcb_send_event(C, 0, W, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&E));
  xcb_flush(C);
  const bool Read = testsupport::PollUntil([&] {
    Turn();
    return Filter.Read;
  }, testsupport::WaitLimit(), std::chrono::milliseconds(5));
  QCoreApplication::instance()->removeNativeEventFilter(&Filter);
  xcb_destroy_window(C, W);
  xcb_flush(C);
  return Read;
}

TSpareKey::TSpareKey(unsigned long Keysym) {
  xcb_connection_t* C = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(C)) {
    xcb_disconnect(C);
    return;
  }
  FConnection = C;
  const xcb_setup_t* Setup = xcb_get_setup(C);
  const int First = Setup->min_keycode, Count = Setup->max_keycode - Setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* M = xcb_get_keyboard_mapping_reply(
      C, xcb_get_keyboard_mapping(C, Setup->min_keycode, static_cast<uint8_t>(Count)), nullptr);
  if (!M) return;
  FPerKeycode = M->keysyms_per_keycode;
  const xcb_keysym_t* Syms = xcb_get_keyboard_mapping_keysyms(M);
  // The highest keycode with no keysym at all: the keys xdotool borrows are free again once a
  // press is done, so they are spare here too.
  for (int K = Count - 1; K >= 0 && !FKeycode; --K) {
    bool Empty = true;
    for (int L = 0; L < FPerKeycode; ++L) Empty = Empty && Syms[K * FPerKeycode + L] == 0;
    if (Empty) FKeycode = First + K;
  }
  free(M);
  if (FKeycode) Map(Keysym);
}

TSpareKey::~TSpareKey() {
  if (FKeycode) Map(0);
  if (FConnection) xcb_disconnect(static_cast<xcb_connection_t*>(FConnection));
}

void TSpareKey::Map(unsigned long Keysym) {
  auto* C = static_cast<xcb_connection_t*>(FConnection);
  // The same keysym with and without Shift, as a letter key has.
  std::vector<xcb_keysym_t> Syms(static_cast<size_t>(FPerKeycode), 0);
  for (size_t L = 0; L < Syms.size() && L < 2; ++L) Syms[L] = static_cast<xcb_keysym_t>(Keysym);
  xcb_change_keyboard_mapping(C, 1, static_cast<xcb_keycode_t>(FKeycode), static_cast<uint8_t>(FPerKeycode), Syms.data());
  // Answered once the server has made the change (and told every client of it).
  free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
}

std::string TXInput::FocusedWindowName() {
  std::string Out;
  Run({"xdotool", "getwindowfocus", "getwindowname"}, &Out);
  while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r')) Out.pop_back();
  return Out;
}

std::vector<int> TXInput::WindowGeometry(unsigned long Window) {
  // Asked of the server: "xdotool getwindowgeometry" adds the offset of the window manager's frame
  // twice for a framed window, which puts a point near the window's bottom edge below it.
  std::vector<int> G(4, 0);
  xcb_connection_t* C = xcb_connect(nullptr, nullptr);
  if (!xcb_connection_has_error(C)) {
    const auto W = static_cast<xcb_window_t>(Window);
    xcb_get_geometry_reply_t* Geometry = xcb_get_geometry_reply(C, xcb_get_geometry(C, W), nullptr);
    if (Geometry) {
      xcb_translate_coordinates_reply_t* At =
          xcb_translate_coordinates_reply(C, xcb_translate_coordinates(C, W, Geometry->root, 0, 0), nullptr);
      if (At) G = {At->dst_x, At->dst_y, Geometry->width, Geometry->height};
      free(At);
      free(Geometry);
    }
  }
  xcb_disconnect(C);
  return G;
}

std::vector<unsigned long> TXInput::StackingOrder() {
  std::string Out;
  Run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}, &Out);
  std::vector<unsigned long> Ids;
  const size_t Hash = Out.find('#');
  if (Hash == std::string::npos) return Ids;
  std::istringstream In(Out.substr(Hash + 1));
  std::string Item;
  while (std::getline(In, Item, ',')) Ids.push_back(std::strtoul(Item.c_str(), nullptr, 16));
  return Ids;
}

TOtherProgram::TOtherProgram(const std::vector<std::string>& Args) { FPid = Spawn(Args, -1); }

TOtherProgram::~TOtherProgram() {
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  int Status = 0;
  waitpid(FPid, &Status, 0);
}

namespace {

// Whether the window manager takes in a window shown now (frames it) before End. It names itself on
// the root window early in its start, and a window a program maps before its start is done can
// stay unmapped, never framed: a window of the test's own is shown (again, while it is not taken
// in) until the window manager frames it.
bool TakesAWindowIn(std::chrono::steady_clock::time_point End) {
  xcb_connection_t* C = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(C)) {
    xcb_disconnect(C);
    return false;
  }
  const xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(C)).data->root;
  const xcb_window_t W = xcb_generate_id(C);
  xcb_create_window(C, XCB_COPY_FROM_PARENT, W, Root, 0, 0, 40, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  bool Framed = false;
  while (!Framed && std::chrono::steady_clock::now() < End) {
    xcb_unmap_window(C, W);
    xcb_map_window(C, W);
    xcb_flush(C);
    // Shown again after two seconds unframed.
    Framed = testsupport::PollUntil([&] {
      xcb_query_tree_reply_t* T = xcb_query_tree_reply(C, xcb_query_tree(C, W), nullptr);
      const bool In = T && T->parent != Root;
      free(T);
      return In;
    }, std::chrono::seconds(2), std::chrono::milliseconds(20));
  }
  xcb_destroy_window(C, W);
  free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
  xcb_disconnect(C);
  return Framed;
}

}  // namespace

TWindowManager::TWindowManager(const std::vector<std::string>& KeptAbove) {
  char Name[] = "/tmp/xsession_openbox_XXXXXX.xml";
  const int Fd = mkstemps(Name, 4);
  if (Fd < 0) return;
  FConfig = Name;
  std::string Xml = "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n<applications>\n";
  for (const std::string& App : KeptAbove) Xml += "<application name=\"" + App + "\"><layer>above</layer></application>\n";
  Xml += "</applications>\n</openbox_config>\n";
  const bool Written = write(Fd, Xml.data(), Xml.size()) == static_cast<ssize_t>(Xml.size());
  close(Fd);
  if (!Written) return;
  // Openbox puts its process id on the root window once it manages the screen. The check window it
  // names there is no sign of this one: a window manager started earlier on the display leaves its
  // name behind, and the X server gives the next client the same window ids, so the new check window
  // can have the old one's id.
  FPid = Spawn({"openbox", "--sm-disable", "--config-file", FConfig}, -1);
  if (FPid < 0) return;
  const auto End = std::chrono::steady_clock::now() + testsupport::WaitLimit();
  bool Named = false;
  testsupport::PollUntil([&] {
    std::string Out;
    Run({"xprop", "-root", "_OPENBOX_PID"}, &Out);
    const size_t Eq = Out.find("= ");
    Named = Eq != std::string::npos && std::strtol(Out.c_str() + Eq + 2, nullptr, 10) == FPid;
    int Status = 0;
    if (!Named && waitpid(FPid, &Status, WNOHANG) == FPid) FPid = -1;  // it ended: nothing to stop later
    return Named || FPid < 0;
  });
  if (Named) FManaging = TakesAWindowIn(End);
}

TWindowManager::~TWindowManager() {
  if (!FConfig.empty()) unlink(FConfig.c_str());
  if (FPid <= 0) return;
  // Gone once waited for: its selection of the screen goes with it, free for the next one.
  kill(FPid, SIGTERM);
  int Status = 0;
  waitpid(FPid, &Status, 0);
}

TScreenShot TScreenShot::Take(const std::string& File) {
  TScreenShot S;
  char Name[] = "/tmp/xsession_shot_XXXXXX.png";
  const int Fd = mkstemps(Name, 4);
  if (Fd < 0) return S;
  close(Fd);
  if (Run({"import", "-silent", "-window", "root", Name}) == 0) {
    QImage Image(QString::fromUtf8(Name));
    if (!Image.isNull()) {
      S.Width = Image.width();
      S.Height = Image.height();
      S.Pixels.resize(static_cast<size_t>(S.Width) * static_cast<size_t>(S.Height));
      for (int Y = 0; Y < S.Height; ++Y)
        for (int X = 0; X < S.Width; ++X) S.Pixels[static_cast<size_t>(Y) * S.Width + X] = Image.pixel(X, Y) & 0xFFFFFF;
      if (!File.empty()) Image.save(QString::fromStdString(File));
    }
  }
  unlink(Name);
  return S;
}

unsigned TScreenShot::At(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= Width || Y >= Height) return 0xFFFFFFFFu;
  return Pixels[static_cast<size_t>(Y) * Width + X];
}

int TScreenShot::Count(unsigned Colour, int X, int Y, int W, int H) const {
  int N = 0;
  for (int Yy = Y; Yy < Y + H; ++Yy)
    for (int Xx = X; Xx < X + W; ++Xx) N += At(Xx, Yy) == Colour;
  return N;
}

}  // namespace xsession
