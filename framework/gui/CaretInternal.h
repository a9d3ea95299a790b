// Internal to framework/gui: how the window procedure, the paint path and the edits meet the caret.
#pragma once

#include <QImage>
#include <QPainter>

#include "framework/gui/Caret.h"
#include "framework/gui/Controls.h"

// Draws the thread's caret over Window's freshly painted picture when Window owns it and it is in
// its visible phase. Picture is the window's picture (frame included), painted at (0, Top) by P;
// FrameWidth is the frame around the client area.
void PaintCaretOver(TWinControl* Window, QPainter& P, const QImage& Picture, int FrameWidth, int Top);
// Window's pixels moved by (DX, DY): a caret it owns moved on the screen with them and is drawn
// again where it belongs.
void CaretWindowScrolled(TWinControl* Window, Integer DX, Integer DY);
// Window lost the focus or is being destroyed: a caret it owns goes.
void CaretWindowGone(HWND Window, bool Destroyed);
// A focused window is re-created: its caret is held by no window (New nullptr) while the old window
// goes, then passes to the new one (Old nullptr) as it stands.
void MoveCaretToWindow(HWND Old, HWND New);
// The framework edits' caret: the thread's caret owned by Window whose line the edit draws itself
// (steadily) while CaretShownIn answers True. Showing or hiding it repaints the edit.
bool CreateOwnerDrawnCaret(HWND Window, Integer Width, Integer Height);
bool CaretShownIn(HWND Window);
