// The return time a status change writes for an absence until a time is given. It stands in the
// return-time box (the individual's) and in the board's return-time cells as a placeholder: shown,
// never part of a time typed there.
#pragma once

#include "framework/gui/StdCtrls.h"

namespace office {

extern const char* const ReturnTimePlaceholder;

// A key typed into Box, a return-time box or cell editor, before the box takes it: while Box shows
// only the placeholder, a printable key replaces it wherever the caret stands (Home, End or a
// click may have put the caret before or after it), so that "3:00 pm" is stored, not "?3:00 pm".
void TypeOverPlaceholder(TCustomEdit* Box, char Key);

}  // namespace office
