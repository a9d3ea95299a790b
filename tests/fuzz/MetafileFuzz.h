// The body both metafile players' fuzz targets share: each input is played onto an image (at its
// size and mirrored) and onto a recording device context, and must leave the device context as it
// found it. A player must draw or refuse any bytes without crashing, reading outside the data or
// running away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "framework/gui/Forms.h"
#include "framework/gui/GdiMetafile.h"

namespace metafilefuzz {

template <typename TPlayer>
void Play(TPlayer Player, HDC DC, const uint8_t* Data, size_t Size, const TRect& Dest) {
  const Integer Level = SaveDC(DC);
  HGDIOBJ Pen = GetCurrentObject(DC, OBJ_PEN), Brush = GetCurrentObject(DC, OBJ_BRUSH),
          Font = GetCurrentObject(DC, OBJ_FONT);
  Player(DC, Data, Size, Dest);
  if (SaveDC(DC) != Level + 1) std::abort();  // the player left no saved state behind
  RestoreDC(DC, Level);
  if (GetCurrentObject(DC, OBJ_PEN) != Pen || GetCurrentObject(DC, OBJ_BRUSH) != Brush ||
      GetCurrentObject(DC, OBJ_FONT) != Font || GetMapMode(DC) != MM_TEXT)
    std::abort();
}

template <typename TPlayer>
int TestOneInput(TPlayer Player, const uint8_t* data, size_t size) {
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
  Play(Player, Image, data, size, Rect(0, 0, 64, 64));
  Play(Player, Image, data, size, Rect(60, 60, 4, 4));
  SelectObject(Image, Old);
  DeleteObject(Bitmap);
  DeleteDC(Image);
  TDcRecorder Rec;
  HDC Recording = CreateRecordingDc(&Rec, 800, 1000);
  Play(Player, Recording, data, size, Rect(10, 10, 790, 990));
  DeleteDC(Recording);
  return 0;
}

}  // namespace metafilefuzz
