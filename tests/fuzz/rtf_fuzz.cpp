// Feeds arbitrary bytes to the RTF reader: it must give a document or refuse the start, never crash
// or run away. What it reads is written and read again: the second reading must equal the first, and
// writing that again must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/gui/richedit/Rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string Input(reinterpret_cast<const char*>(data), size);
  TRtfDocument Doc;
  if (!RtfRead(Input, Doc)) {
    if (!Doc.Paragraphs.empty()) std::abort();
    return 0;
  }
  if (Doc.Paragraphs.empty()) std::abort();
  const std::string Written = RtfWrite(Doc);
  TRtfDocument Again;
  if (!RtfRead(Written, Again)) std::abort();
  if (!(Again == Doc)) std::abort();
  if (RtfWrite(Again) != Written) std::abort();
  // A selection is written as a document of its own.
  const int32_t Length = RtfDocumentLength(Doc);
  TRtfDocument Part;
  if (!RtfRead(RtfWrite(Doc, static_cast<int32_t>(size % 7), Length / 2), Part)) std::abort();
  return 0;
}
