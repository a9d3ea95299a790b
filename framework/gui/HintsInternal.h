// Internal to framework/gui: the mouse input path tells the tooltips what the pointer does.
#pragma once

#include "framework/gui/Controls.h"

// The pointer moved onto Dest (right after its CM_MOUSEENTER).
void NoteMouseEnteredForHints(TControl* Dest, TPoint ScreenPt);
// A key or a mouse button went down: the tooltip goes.
void CancelTooltip();
