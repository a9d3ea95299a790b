/*
 * Converts values between block-file chains and line lists through one temporary string; freeing
 * the old list first means a failed read returns no stale lines.
 */
#include "engine/language/VmxBlockLines.h"

#include <string>

SmallInt ReadValueLines(TVmxBlockedBinaryFile& File, Integer Block, PTextLine& Lines) {
  FreeTextLines(Lines);
  std::string Value;
  const SmallInt Result = File.ReadValue(Block, Value);
  if (Result < 0) return Result;
  Lines = StringToTextLines(Value);
  return 0;
}

Integer WriteLinesToBlockFile(TVmxBlockedBinaryFile& File, Integer Block, const TTextLine* Lines) {
  std::string Value;
  TextLinesToString(Lines, Value);
  return File.WriteValue(Block, Value);
}
