// Feeds arbitrary bytes to the Windows metafile player: it must draw or refuse them without crashing,
// reading outside the data or running away, and leave the device context as it found it. Each input
// is played onto an image (at its size and mirrored) and onto a recording device context.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "framework/gui/Forms.h"
#include "framework/gui/GdiMetafile.h"

namespace {

void Play(HDC DC, const uint8_t* Data, size_t Size, const TRect& Dest) {
  const Integer Level = SaveDC(DC);
  HGDIOBJ Pen = GetCurrentObject(DC, OBJ_PEN), Brush = GetCurrentObject(DC, OBJ_BRUSH),
          Font = GetCurrentObject(DC, OBJ_FONT);
  PlayWindowsMetafile(DC, Data, Size, Dest);
  if (SaveDC(DC) != Level + 1) std::abort();  // the player left no saved state behind
  RestoreDC(DC, Level);
  if (GetCurrentObject(DC, OBJ_PEN) != Pen || GetCurrentObject(DC, OBJ_BRUSH) != Brush ||
      GetCurrentObject(DC, OBJ_FONT) != Font || GetMapMode(DC) != MM_TEXT)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool Started = [] {
    // Text drawing needs the window layer; no display is needed for it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitApplication();
    return true;
  }();
  (void)Started;
  if (size > (1u << 20)) return 0;
  HDC Image = CreateCompatibleDC(nullptr);
  HBITMAP Bitmap = CreateCompatibleBitmap(Image, 64, 64);
  HGDIOBJ Old = SelectObject(Image, Bitmap);
  Play(Image, data, size, Rect(0, 0, 64, 64));
  Play(Image, data, size, Rect(60, 60, 4, 4));
  SelectObject(Image, Old);
  DeleteObject(Bitmap);
  DeleteDC(Image);
  TDcRecorder Rec;
  HDC Recording = CreateRecordingDc(&Rec, 800, 1000);
  Play(Recording, data, size, Rect(10, 10, 790, 990));
  DeleteDC(Recording);
  return 0;
}
