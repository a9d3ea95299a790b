// Internal to framework/gui: the message queue, the layer's timers, the input paths and the Qt widget
// behind a window control. Shared by Controls.cpp, Forms.cpp, ExtCtrls.cpp and Automation.cpp.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/gui/Controls.h"
#include "framework/gui/MessagesInternal.h"

class TCustomForm;

// ---- The queue -------------------------------------------------------------------------------------
// True when something is queued (posted messages, input, calls) or a paint is pending.
bool QueueHasWork();
// Delivers what is queued now (messages queued meanwhile wait for the next turn). Exceptions of
// handlers go to the application's HandleException.
void ProcessQueue();
// Queues a call to run on the UI thread in FIFO order with posted messages (the automation driver).
void QueueCall(std::function<void()> Call);
// Runs one turn of the loop: Qt's events (waiting for one when Wait and nothing is queued), then the
// layer's queue and deferred deletes.
void RunLoopTurn(bool Wait);
// Wakes a loop waiting in RunLoopTurn.
void WakeLoop();
// Drops everything queued (the application is going).
void ClearQueue();
// Set by WM_QUIT: the innermost loop ends and the quit goes on to the outer ones.
bool QuitPending();
void ClearQuit();

// ---- The end of the session ---------------------------------------------------------------------------
// Nobody is there to answer a box at the end of the desktop session. TApplication::QueryEndSession
// sets this while it asks the forms and keeps it once they agreed (a form that refuses clears it):
// meanwhile ShowDialogRequest answers every box as Escape would, unshown and asking no service, so
// that whatever waited for an answer unwinds to the loop and the program ends. DoneApplication
// clears it.
void SetSessionEnding(bool Ending);
bool SessionEnding();
// Closes every box and common dialog the Qt service has open, each answering as Escape would.
void CloseOpenDialogs();
// Closes every drop-down and popup menu open now, each choosing nothing, as Escape would. While the
// session ends no menu opens: a menu asked for then chooses nothing at once (Menus.cpp).
void CloseOpenMenus();

// ---- Input ---------------------------------------------------------------------------------------------
// Keyboard input for the focused window (or the active form): queued with the key-state snapshot
// after the table is updated; Ch is the character WM_CHAR gets (0 = none).
void QueueKeyInput(UINT Msg, Word VK, Integer KeyData, char Ch);
// Mouse input at a screen point: hooks, capture, double-click detection, windowless children, then
// the control's WndProc. Target is the window under the pointer (nullptr: found from the point).
// DeviceTime is the time the window system stamped the event with (milliseconds, -1: none, the
// layer's clock instead); double clicks are timed on it, and GetMessageTime answers it while the
// message is handled, so that a program's virtual clock never joins two real clicks.
void DeliverMouseInput(UINT Msg, TPoint ScreenPt, TWinControl* Target, Integer WheelDelta = 0, Int64 DeviceTime = -1);
// The windowed control that gets keyboard input now.
TWinControl* KeyboardTarget();
// Moves the window focus (WM_KILLFOCUS/WM_SETFOCUS); the form's CM_EXIT/CM_ENTER follow from WM_SETFOCUS.
void ChangeWindowFocus(TWinControl* NewFocus);
TWinControl* WindowFocus();
// Whether a push button shows the thick frame of the button Enter presses: while it has the focus,
// or while it is its form's default button (IsDefault) and no other button of the form has the
// focus. The focus moving repaints the form's default buttons (ChangeWindowFocus).
bool ButtonShowsDefaultFrame(const TWinControl* Button, bool IsDefault);
// Reports an exception that escaped a handler run from the loop.
void HandleLoopException();
// Number of popup menus shown so far (the context menu is not shown again after a popup opened
// during the same right-button press).
Integer& PopupCounter();

// ---- Timers --------------------------------------------------------------------------------------------
// A timer firing Fire every Interval ms of the layer's clock (at most one pending tick); answers an id.
int StartLayerTimer(std::function<void()> Fire, UINT Interval);
void StopLayerTimer(int Id);
// Fires every timer that is due now (by the current clock), earliest first.
void FireDueTimers();
// Stops every timer (the application is going).
void ResetLayerTimers();

// ---- Data between programs --------------------------------------------------------------------------
// The desktop's typed data in clipboard formats and back, as the clipboard converts them (see
// Clipbrd.h): the clipboard and drag and drop share it.
class QMimeData;
using TFormatContents = std::vector<std::pair<UINT, std::string>>;
TFormatContents ContentsOfMimeData(const QMimeData* Data);
QMimeData* MimeDataOfContents(const TFormatContents& Contents);
// The desktop's drag events over a window (enter, move, leave, drop), for its drop target.
void DeliverDragEvent(TWinControl* Window, QEvent* Event);
// The window is going: its drop target with it.
void ForgetDropTarget(HWND Window);

// ---- Widgets -----------------------------------------------------------------------------------------
QWidget* ControlWidget(TWinControl* Control);
TWinControl* ControlOfWidget(QWidget* W);
// Repaints R (client coordinates) of Control's window without adding it to the window's update
// region: pixels the layer draws over the window (the caret) changed, not the window's own.
void UpdateClientPixels(TWinControl* Control, const TRect& R);
// Moves the pixels of Area (client coordinates, inside the client area) of Control's window by
// (DX, DY): the window's picture and what the screen shows, with what was invalidated inside Area.
// The part of Area the move uncovers is repainted; with Invalidate it joins the window's update
// region as well. Where the pixels cannot move (the window is hidden, paints now, draws nothing
// or has not painted yet) the whole of Area is repainted instead. Answers the uncovered part.
QRegion ScrollClientPixels(TWinControl* Control, Integer DX, Integer DY, const TRect& Area, bool Invalidate);
// Notes the frame the window manager put round a form's window, as the X server has it
// (WindowFrameOnScreenNow), once the window has any geometry it asked while the window manager took
// it in; when that differs from what was known, the form is kept inside the work area again with
// the real frame.
void NoteWindowFrame(TCustomForm* F);
// Whether a geometry a form's window asked while the window manager took it in is still to reach
// it (the window manager reports the window's geometry from before it meanwhile).
bool WindowGeometryAskPending(QWidget* W);
// The window manager's frame round a window (left, top, right, bottom) as the X server has it now:
// the edges of the window's top ancestor less the window's own. Nothing when the window is not in
// a frame or there is no X server.
std::optional<TRect> WindowFrameOnScreenNow(QWidget* W);
// The height of the menu bar a form's window holds above its client area (0 for other controls).
Integer MenuBarHeightOf(const TWinControl* Control);
// The menu bar's drop-down: Parent's items in a modal menu at the screen point At; the item chosen
// (not yet clicked), or nullptr. With FirstItemActive the first item that can be chosen shows
// highlighted, as in a drop-down opened from the keyboard. With Move, Left (and Right on an item
// without a submenu) closes the drop-down choosing nothing and sets *Move to -1 or 1: the bar's
// neighbouring item opens next; Escape closes it and sets *Move to MenuBarBack: the item stays
// selected on the bar.
class TMenuItem;
constexpr int MenuBarBack = 2;
TMenuItem* ShowMenuLevel(TMenuItem* Parent, TPoint At, bool FirstItemActive = false, int* Move = nullptr);
// Invoked by the form code when a top-level widget is closed by the window manager.
using TCloseRequest = std::function<bool(TWinControl*)>;
