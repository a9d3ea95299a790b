#pragma once
// Text helpers the data set's units share: the engine's narrow text to and from the wide text of
// filters and field values, and a float written out for a search condition.
#include <cstdio>
#include <string>

#include "framework/rtl/Variants.h"

namespace VmxDataSetText {

inline std::u16string ToWide(const std::string& S) { return Variant(S).AsWideString(); }
inline std::string FromWide(const std::u16string& S) { return Variant(S).AsString(); }

inline std::string FloatText(double V) {
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%.15f", V);
  return Buf;
}

}  // namespace VmxDataSetText
