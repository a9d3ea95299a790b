// Internal to framework/gui: the form side of the window registry (Forms.cpp calls these when a
// form's window is made, re-captioned or destroyed).
#pragma once

class TCustomForm;

// Registers the form (or updates its entry after a caption change). Needs the form's handle.
void RegisterTopLevelForm(TCustomForm* Form);
void UnregisterTopLevelForm(TCustomForm* Form);
// Forgets the handles FindWindow gave out for other programs' windows.
void ResetForeignWindows();
