// Text typed or pasted into a box past the width of the column it is stored in is refused whole,
// with a word under the box, never stored cut at the column's width.
#pragma once

#include <cstddef>
#include <string>

#include "framework/gui/StdCtrls.h"

namespace office {

// Whether Added characters, put in place of Box's selection, leave its text within Width.
bool FitsWidth(TCustomEdit* Box, std::size_t Added, int Width);

// The word for text refused past the width of a column: Label names what the column holds ("the
// return time"), Refused what was not taken ("the keys typed just now were").
std::string PastWidthWord(const std::string& Label, int Width, const std::string& Refused);

}  // namespace office
