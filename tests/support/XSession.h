// Driving a program through a real X server, as a person does: key presses, clicks, double clicks
// and the wheel sent with XTest (xdotool), windows waited for by name, a window manager started on
// the display where stacking and focus matter, and the screen read back from the root window.
//
// The tests run under an Xvfb of their own (tests/xvfb-test) with Qt's xcb platform; elsewhere OnRealX() is false and they skip.
// The program under test still serves its automation socket, but only to say where things are
// (the screen point of a control or grid cell) and to wait until its queue is idle; every input
// goes through the X server, so it meets the window layer's key and mouse translation exactly as
// a keyboard and a mouse would.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace xsession {

// Whether the process runs on a real X server (DISPLAY set, Qt's xcb platform asked for).
bool OnRealX();

// Runs a program found on the PATH with Args and waits for it: its exit status (-1 when it could
// not start or a signal ended it). Its standard output goes to Output when one is given.
int Run(const std::vector<std::string>& Args, std::string* Output = nullptr);

// Input through the X server (xdotool, which sends it with XTest).
struct TXInput {
  // Keys as xdotool names them, one chord each: "Delete", "ctrl+Return", "KP_Enter", "F2".
  static void Keys(const std::vector<std::string>& Chords);
  static void Key(const std::string& Chord) { Keys({Chord}); }
  // Types Text character by character, each through the key that makes it on the keyboard map.
  static void Type(const std::string& Text);
  static void MoveTo(int X, int Y);
  // Button 1 left, 2 middle, 3 right; Count 2 for a double click.
  static void Click(int X, int Y, int Button = 1, int Count = 1);
  static void Press(int X, int Y, int Button = 1);
  static void Release(int Button = 1);
  // Wheel turns at the point: Notches > 0 towards the user (down), < 0 away (up).
  static void Wheel(int X, int Y, int Notches);
  // Waits until a visible window whose name matches Pattern (a regular expression) exists; its
  // window id, or 0 after the wait's limit (testsupport::WaitLimit).
  static unsigned long WaitWindow(const std::string& Pattern);
  // A visible window whose name matches Pattern now (0: none).
  static unsigned long FindWindow(const std::string& Pattern);
  // The name of the window that has the input focus ("" when none).
  static std::string FocusedWindowName();
  // The window's geometry on the screen (x, y, width, height), all 0 when unknown.
  static std::vector<int> WindowGeometry(unsigned long Window);
  // Window ids from the bottom to the top of the stacking order, as the window manager keeps it.
  static std::vector<unsigned long> StackingOrder();
};

// Waits until this process, a Qt program on the X display, has read every event the X server had
// sent it when the call was made (a window's move by another client, a key press): the process
// sends itself a marker through the server, which delivers it behind all of those, and Turn (one
// turn of the process's loop, reading its connection) runs until the marker is read. False when it
// is not read within the wait's limit, or the process is on no X display.
bool ReadServerEventsSoFar(const std::function<void()>& Turn);

// A keysym the keyboard map lacks (a Chinese character, a Cyrillic letter), put on a spare key for
// the life of the object. xdotool types such a character by mapping it onto a spare key for the
// moment of the press only: a program that reads the press after the mapping went back (a loaded
// machine) finds no character on the key. With the key mapped here for the whole test step, the
// press means the character whenever the program reads it; Key() and Type() find it on the map.
class TSpareKey {
 public:
  explicit TSpareKey(unsigned long Keysym);
  ~TSpareKey();
  TSpareKey(const TSpareKey&) = delete;
  TSpareKey& operator=(const TSpareKey&) = delete;
  // The key that now makes the keysym (0 when the display has no spare key).
  int Keycode() const { return FKeycode; }

 private:
  void Map(unsigned long Keysym);
  void* FConnection = nullptr;
  int FKeycode = 0;
  int FPerKeycode = 0;
};

// Another program on the display (found on the PATH) for the life of the object.
class TOtherProgram {
 public:
  explicit TOtherProgram(const std::vector<std::string>& Args);
  ~TOtherProgram();
  TOtherProgram(const TOtherProgram&) = delete;
  TOtherProgram& operator=(const TOtherProgram&) = delete;

 private:
  pid_t FPid = -1;
};

// A window manager (openbox) on the display for the life of the object. Windows of the programs
// whose resource names are in KeptAbove stay above the others, as a stay-on-top window does.
class TWindowManager {
 public:
  explicit TWindowManager(const std::vector<std::string>& KeptAbove = {});
  ~TWindowManager();
  TWindowManager(const TWindowManager&) = delete;
  TWindowManager& operator=(const TWindowManager&) = delete;
  // Whether it manages the screen (false when it could not start, ended, or took longer than the
  // wait's limit).
  bool Running() const { return FManaging; }

 private:
  pid_t FPid = -1;
  bool FManaging = false;
  std::string FConfig;
};

// The screen read back from the root window.
struct TScreenShot {
  int Width = 0, Height = 0;
  std::vector<unsigned> Pixels;  // 0xRRGGBB, row by row
  // Takes the screen now; written as a PNG to File too when one is given.
  static TScreenShot Take(const std::string& File = std::string());
  // The colour at a screen point (0xFFFFFFFF outside).
  unsigned At(int X, int Y) const;
  // Pixels of Colour (0xRRGGBB) in the rectangle.
  int Count(unsigned Colour, int X, int Y, int W, int H) const;
};

}  // namespace xsession
