// Feeds arbitrary bytes to the picture reader: whatever kind the first bytes claim (bitmap, metafile,
// icon, or JPEG by elimination), loading either succeeds or raises the graphic error classes; it
// must never crash, read outside the data or return a picture whose size disagrees with its pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "framework/gui/Graphics.h"
#include "framework/gui/Jpeg.h"
#include "framework/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TMemoryStream ms;
  if (size) ms.WriteBuffer(data, static_cast<Integer>(size));
  ms.SetPosition(0);
  TPicture pic;
  try {
    pic.LoadFromStream(&ms);
  } catch (const Exception&) {
    return 0;
  }
  if (!pic.Graphic()) std::abort();
  if (auto* b = dynamic_cast<TBitmap*>(pic.Graphic())) {
    if (b->Width() <= 0 || b->Height() <= 0) std::abort();
    b->ScanLine(b->Height() - 1);
    TMemoryStream out;
    b->SaveToStream(&out);
  }
  // What was read is written back unchanged.
  TMemoryStream out;
  pic.SaveToStream(&out);
  if (out.Size() != static_cast<Int64>(size)) std::abort();
  return 0;
}
