// The text caret: one per thread, owned by a window, drawn by the layer over that window.
//
// CreateCaret gives the owner window a caret shaped as a solid block or line (Bitmap nullptr: the
// window's pixels inverted), a grey one (CARET_GRAY: the pixels XORed with grey) or a bitmap's shape
// (the pixels XORed with the bitmap's; its size wins over Width and Height). A new caret starts
// hidden once: n HideCaret calls need n ShowCaret calls before it shows again. While shown it blinks
// every GetCaretBlinkTime ms of the layer's clock; moving it shows it at once and restarts the blink.
// The layer draws it over the window's picture after every paint, so the window's own painting never
// meets it. It goes when its window loses the focus or is destroyed, or by DestroyCaret.
//
// The framework's edits keep drawing their own steady caret line: they create the thread's caret on
// focus as an owner-drawn one and draw their line only while it is shown, so the callers' ShowCaret
// and HideCaret act on them as on any caret.
#pragma once

#include "framework/gui/GuiTypes.h"
#include "framework/gui/Messages.h"

// The grey caret's bitmap argument.
inline const HBITMAP CARET_GRAY = reinterpret_cast<HBITMAP>(1);

// Replaces the thread's caret by a new, hidden one owned by Window. False when Window is no window.
// Width or Height 0 take the system's border width (1 pixel).
bool CreateCaret(HWND Window, HBITMAP Bitmap, Integer Width, Integer Height);
// Removes the thread's caret (False when there is none).
bool DestroyCaret();
// Counted: HideCaret adds one hide, ShowCaret takes one away and the caret shows when none is left.
// Window must own the caret (nullptr means the owner). False when there is no caret, Window does not
// own it, or (ShowCaret) the caret is not hidden.
bool ShowCaret(HWND Window);
bool HideCaret(HWND Window);
// The caret's position in its window's client coordinates (its top-left pixel).
bool SetCaretPos(Integer X, Integer Y);
bool GetCaretPos(TPoint* Point);
// Milliseconds between the caret's on and off phases; INFINITE turns blinking off.
UINT GetCaretBlinkTime();
bool SetCaretBlinkTime(UINT Milliseconds);
