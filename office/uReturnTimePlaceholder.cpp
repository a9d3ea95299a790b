/*
 * Selects the lone placeholder, so that the key about to arrive overwrites it.
 */
#include "office/uReturnTimePlaceholder.h"

namespace office {

const char* const ReturnTimePlaceholder = "?";

void TypeOverPlaceholder(TCustomEdit* Box, char Key) {
  // Unsigned, so that bytes from 0x80 up are not taken for control characters.
  const auto Typed = static_cast<unsigned char>(Key);
  if (Typed < 32 || Typed == 0x7F || Box->Text() != ReturnTimePlaceholder) return;
  Box->SelectAll();
}

}  // namespace office
