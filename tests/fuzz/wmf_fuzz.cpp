// Feeds arbitrary bytes to the Windows metafile player; MetafileFuzz.h says what each input must do.
#include "MetafileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return metafilefuzz::TestOneInput(PlayWindowsMetafile, data, size);
}
