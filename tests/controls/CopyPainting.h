// What the edit-type cell controls paint as copies of data rows: the control painted for each of
// a few rows of its data link (the active record moved, as a grid paints its other rows) into one
// white band per row, text in pure red, and what each band shows.
#pragma once

#include <memory>
#include <vector>

#include "framework/gui/Controls.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/Graphics.h"

namespace copytest {

// Rows copies of Control, one under the other in bands RowHeight high, in a Width-wide white
// bitmap whose DC has red text; the link is back at its first record afterwards.
inline std::unique_ptr<TBitmap> PaintRowCopies(TWinControl* Control, TFieldDataLink* Link, Integer Rows, Integer Width,
                                               Integer RowHeight) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetSize(Width, RowHeight * Rows);
  bmp->Canvas()->Brush()->SetColor(clWhite);
  bmp->Canvas()->FillRect(TRect{0, 0, Width, RowHeight * Rows});
  HDC dc = bmp->Canvas()->Handle();
  SetTextColor(dc, 0x0000FF);
  Link->SetBufferCount(Rows);
  Control->ControlState.Include(csPaintCopy);
  for (Integer row = 0; row < Rows; ++row) {
    Link->SetActiveRecord(row);
    Control->PaintTo(dc, 0, row * RowHeight);
  }
  Control->ControlState.Exclude(csPaintCopy);
  Link->SetActiveRecord(0);
  return bmp;
}

// Per band: the pixels of red ink, and those of any other colour than white, red and their blends
// (text is drawn smoothed: its ink is told by the dominant channel).
struct TBandInk {
  Integer Red = 0, Other = 0;
};
inline std::vector<TBandInk> InkPerBand(TBitmap& Bitmap, Integer Rows, Integer RowHeight) {
  std::vector<TBandInk> bands(static_cast<size_t>(Rows));
  for (Integer row = 0; row < Rows; ++row)
    for (Integer y = row * RowHeight; y < (row + 1) * RowHeight; ++y)
      for (Integer x = 0; x < Bitmap.Width(); ++x) {
        const COLORREF c = ColorToRGB(Bitmap.Canvas()->Pixel(x, y));
        const Byte r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        if (r > 128 && g < 100 && b < 100) ++bands[static_cast<size_t>(row)].Red;
        else if (!(g == b && r >= g)) ++bands[static_cast<size_t>(row)].Other;
      }
  return bands;
}

}  // namespace copytest
