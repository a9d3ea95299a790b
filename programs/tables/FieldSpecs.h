// Field descriptions for creating tables in tests and benchmarks: one line per field instead of
// filling a TFieldSpec by hand.
#pragma once

#include <string>

#include "engine/storage/VmxTableFormat.h"

namespace fieldspecs {

// A field: its name, engine type code (vftString, vftAutoInc, ...), size (characters of a string,
// the first number of an AutoInc field), its text (an AutoInc field's indication, the values of an
// Enum field, ...) and its vff* flags.
inline TFieldSpec Spec(const std::string& Name, int Type, int Size = 0, const std::string& SpecText = "",
                       Byte Flags = 0) {
  TFieldSpec s;
  SetSpecText(s.Name, sizeof s.Name, Name);
  SetSpecText(s.Spec, sizeof s.Spec, SpecText);
  s.FieldType = Word(Type);
  s.Size = SmallInt(Size);
  s.Flags = Flags;
  return s;
}

}  // namespace fieldspecs
