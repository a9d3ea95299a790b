// The automation seam: what a scripted end-to-end run (a test, or a driver attached to a running
// program) needs to work the user interface as a user would, without a window system.
//
//   Addressing   components by owner path through Screen's forms and data modules ("frmMain.btnOK").
//   Input        keys and mouse injected as *input*: they pass the hooks, CN_KEYDOWN, menu shortcuts
//                and dialog keys exactly like real input (never as posted messages). Text is typed
//                character by character; modifiers come from the layer's key-state table.
//   Menus        Click runs TMenuItem.Click (Enabled and Visible honoured); popups opened by the code
//                under test are answered by a queued choice.
//   Time         Advance moves the virtual clock (timers fire in due order, inside modal loops too).
//   Loops        RunInLoop queues a driver step to run inside whatever loop is turning (a modal form's,
//                a message box's), so a script can act while ShowModal has not returned.
//   Rendering    Grab renders a window into a PNG or into pixels; on a real window system the screen
//                at the window's place can be read back too.
// Dialog boxes are answered through the dialog service's scripted responder (Dialogs.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/gui/DragDrop.h"
#include "framework/gui/Forms.h"
#include "framework/gui/Menus.h"

class TVirtualClock;

class TGuiDriver {
 public:
  // The component at an owner path ("frmMain", "frmMain.Panel1.btnOK" follows owners, so
  // "frmMain.btnOK" also finds a button owned by the form whatever its parent), or nullptr.
  static TComponent* Find(const std::string& Path);
  // As Find, raising Exception "Component not found: <path>" when missing or of another class.
  template <class T>
  static T* Get(const std::string& Path) {
    T* c = dynamic_cast<T*>(Find(Path));
    if (!c) NotFound(Path);
    return c;
  }

  // Keys (VK codes): down, the character it types (if any), up; then the loop runs until idle.
  static void PressKey(Word VK, TShiftState Shift = {});
  static void KeyDown(Word VK, TShiftState Shift = {});
  static void KeyUp(Word VK, TShiftState Shift = {});
  static void TypeText(const std::string& Text);
  // As PressKey and TypeText, but only queued as input (nothing runs until the loop turns).
  static void QueueKeys(Word VK, TShiftState Shift = {});
  static void QueueText(const std::string& Text);

  // Mouse at client coordinates of a control (windowless ones included).
  static void MouseDown(TControl* C, TMouseButton Button, Integer X, Integer Y);
  static void MouseUp(TControl* C, TMouseButton Button, Integer X, Integer Y);
  static void MouseMove(TControl* C, Integer X, Integer Y);
  static void Wheel(TControl* C, Integer Delta);
  // Drags Data in from outside the program over the window C and drops it at its client point
  // (X, Y), through the desktop's drag events, with the Shift keys held and the source allowing
  // Allowed (DROPEFFECT_ bits). Answers the effect the window took (DROPEFFECT_NONE: refused).
  static DWORD DropData(TWinControl* C, Integer X, Integer Y, const TDataObject& Data, TShiftState Shift = {},
                        DWORD Allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
  // Down and up at the point (the centre when X and Y are -1).
  static void Click(TControl* C, Integer X = -1, Integer Y = -1, TMouseButton Button = mbLeft);
  static void DoubleClick(TControl* C, Integer X = -1, Integer Y = -1);

  // Menus: the item at a path under a menu, each step an item's name or its caption without "&"
  // ("&File|&Open", "File|Open" or "mnuFile|mnuOpen"); nullptr when there is none.
  static TMenuItem* FindMenuItem(TMenu* Menu, const std::string& Path);
  // Runs the item as a click does (nothing happens unless it is enabled and visible).
  static void ClickMenu(TMenuItem* Item);
  // Answers the next popup menu with the item at Index among its visible items (-1 dismisses it).
  static void ChoosePopupItem(Integer Index);
  // Popups shown so far (captions of the visible items, one vector per popup).
  static const std::vector<std::vector<std::string>>& PopupLog();

  // Time: moves the installed virtual clock and runs the loop until idle.
  static void Advance(Int64 Ms);

  // Loops.
  static void RunInLoop(std::function<void()> Step);
  // Runs loop turns until nothing is queued (bounded); true when idle was reached.
  static bool WaitIdle(Integer MaxTurns = 1000);
  static std::vector<TCustomForm*> ModalStack();
  // Closes the innermost modal form with a result.
  static void CloseModal(TModalResult Result);

  // A PNG of the window as it paints now.
  static std::vector<Byte> Grab(TWinControl* Window);
  static bool GrabToFile(TWinControl* Window, const std::string& FileName);
  // The colour (0x00BBGGRR) of a pixel of the window as it paints now, at a client point (the frame
  // of a window with a border lies at negative coordinates and beyond the client size).
  static COLORREF PixelAt(TWinControl* Window, Integer X, Integer Y);

  // The pixels of a window, row by row, read through client coordinates as PixelAt reads them.
  struct TPixels {
    Integer Width = 0, Height = 0;   // of the whole window, frame included
    Integer FrameWidth = 0;          // where the client area starts inside it
    std::vector<COLORREF> Colors;    // 0x00BBGGRR, Width * Height
    // The colour at a client point; 0xFFFFFFFF outside the window.
    COLORREF At(Integer X, Integer Y) const;
  };
  // The window as it paints now (as Grab), taken once for many reads.
  static TPixels GrabPixels(TWinControl* Window);
  // Waits (bounded, a few seconds) until the window system has exposed the top-level window of
  // Window, then paints it through. On a real window server a newly shown window is mapped in the
  // server's own time, and nothing paints before that. False when it is not exposed in time.
  static bool WaitExposed(TWinControl* Window);
  // What the window system shows at the window's place: the screen (the root window of an X server)
  // read back after the window is exposed and painted, in the same layout as GrabPixels. Empty when
  // the window is not on the screen within a few seconds.
  static TPixels GrabScreenPixels(TWinControl* Window);
  // What the window system shows at the window's place now, as the paints so far left it, without
  // painting anything first (GrabPixels paints the window anew). Same layout as GrabPixels; empty
  // when the window is not exposed.
  static TPixels GrabShownPixels(TWinControl* Window);
  // The whole screen as the window system shows it (the root window of an X server), read back
  // after pending painting; written as a PNG to FileName when one is given. Screen coordinates
  // (FrameWidth 0). Empty without a screen.
  static TPixels GrabWholeScreen(const std::string& FileName = std::string());
  // Whether the window system's focus window is the top-level window of Window.
  static bool IsFocusWindow(TWinControl* Window);
  // The name of the platform the layer runs on ("offscreen", "xcb", ...).
  static std::string PlatformName();

  static void Reset();

  // ---- Remote driving ------------------------------------------------------------------------------
  // Serves a driver in another process on a local stream socket at SocketPath (created; removed when
  // the server stops). Each command is one line; each answer one line, "ok" or "ok <data>" or
  // "error <text>". Commands run on the UI thread between events, also while a modal loop runs;
  // commands that act (click, key, type, menu, advance, closemodal) are queued into the loop and
  // answered at once, so a command that opens a modal form does not block the driver:
  //   find PATH              ok 1 or ok 0          text PATH          ok <caption or text>
  //   origin PATH            ok <X> <Y>: the control's client origin on the screen
  //   cell GRID COL ROW      ok <X> <Y>: the middle of a grid cell on the screen
  //   celltext GRID COL ROW  ok <the text a data grid's cell shows>
  //   click PATH             press and release at the centre
  //   key VK [shift] [ctrl] [alt]                  type TEXT          (the rest of the line)
  //   menu FORMPATH ITEMPATH (ITEMPATH as FindMenuItem takes it)
  //   advance MS             the virtual clock (only when the server installed one)
  //   active                 ok <name of the active form>
  //   modal                  ok <names of the modal forms, innermost last, comma-separated>
  //   closemodal RESULT
  //   sync                   ok once everything queued before it has run (or waits in a loop it opened)
  //   box                    ok <kind>|<caption>|<text> of the box waiting for an answer, or ok
  //   answer RESULT [VALUE]  answers the waiting box (RESULT a modal result number)
  //   realboxes              boxes show on the screen from now on, the one waiting for an answer too
  //   screenbox              ok <caption>|<text> of the message box on the screen, or ok
  //   exceptions             ok <messages that reached HandleException, separated by '|'>
  //   grab PATH FILE         a PNG of the window        quit     terminates the application
  // Message boxes wait in a nested loop until the driver answers them. With VirtualClock the server
  // installs a virtual clock (starting at the current time) that only "advance" moves.
  static bool Serve(const std::string& SocketPath, bool VirtualClock);
  static void StopServing();
  // "--automation <socket>" (and "--virtual-clock") among a program's arguments: Serve, true.
  static bool ServeFromArguments(int argc, char** argv);

 private:
  [[noreturn]] static void NotFound(const std::string& Path);
};
