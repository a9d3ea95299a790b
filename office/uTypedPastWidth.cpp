/*
 * Measures what an edit box would hold after an insertion and words the refusal; neither function
 * changes the box.
 */
#include "office/uTypedPastWidth.h"

#include <algorithm>

namespace office {

bool FitsWidth(TCustomEdit* Box, std::size_t Added, int Width) {
  const std::size_t Length = Box->Text().size();
  // The min stops the unsigned subtraction wrapping; 10 characters with 4 selected keep 6, so
  // Width 8 admits 2 more.
  const std::size_t Kept = Length - std::min<std::size_t>(Length, static_cast<std::size_t>(Box->SelLength()));
  return Kept + Added <= static_cast<std::size_t>(Width);
}

std::string PastWidthWord(const std::string& Label, int Width, const std::string& Refused) {
  return "Not typed: " + Label + " holds at most " + std::to_string(Width) + " characters, so " + Refused +
         " not taken. Select what is to be replaced (Ctrl+A selects it all) or delete some, then try again.";
}

}  // namespace office
