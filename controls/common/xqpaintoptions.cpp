/*
 * Lays the background picture out on the shared paint bitmap and derives from it a plain copy and
 * up to four tinted copies for painting cells. Setters and Assign store values and call Changed,
 * which invalidates the grid and, when asked, marks the copies stale. The work waits for
 * PrepareBackground, so several changes before one paint cost a single rebuild. PrepareTinted
 * refreshes each tinted bitmap together with a screen-format twin, and CopyRect finds that twin by
 * comparing pointers.
 */
#include "controls/common/xqpaintoptions.h"

#include "controls/common/xqbitmap.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/grids/Grids.h"

namespace {
// Zero or less means no override: the real display is asked.
Integer DisplayBitsOverride = 0;
}  // namespace

Integer GridDisplayBitsPerPixel() {
  if (DisplayBitsOverride > 0) return DisplayBitsOverride;
  HDC dc = GetDC(nullptr);
  const Integer bits = GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(nullptr, dc);
  return bits;
}

void SetGridDisplayBitsPerPixelForTesting(Integer Bits) { DisplayBitsOverride = Bits; }

TxqGridPaintOptions::TxqGridPaintOptions(TCustomGrid* Grid, TBitmap* PaintBitmap)
    : FGrid(Grid), FPaintBitmap(PaintBitmap), FBackgroundBitmap(std::make_unique<TPicture>()) {}

TxqGridPaintOptions::~TxqGridPaintOptions() = default;

// Writes the fields directly instead of through the setters, so the grid is marked stale and
// invalidated once. TitleColor and FixedColumnColor keep their values.
void TxqGridPaintOptions::Assign(TPersistent* Source) {
  auto* other = dynamic_cast<TxqGridPaintOptions*>(Source);
  if (!other) {
    TPersistent::Assign(Source);
    return;
  }
  FBackgroundBitmap->Assign(other->FBackgroundBitmap.get());
  FBackgroundDrawStyle = other->FBackgroundDrawStyle;
  FAlternatingRowRegions = other->FAlternatingRowRegions;
  FastRecordScrolling = other->FastRecordScrolling;
  FAlternatingRowColor = other->FAlternatingRowColor;
  FActiveRecordColor = other->FActiveRecordColor;
  FBackgroundOptions = other->FBackgroundOptions;
  Changed(true);
}

// Without a grid the flag is still set, but there is nothing to repaint.
void TxqGridPaintOptions::Changed(bool Prepare) {
  if (Prepare) FStale = true;
  if (FGrid) FGrid->Invalidate();
}

void TxqGridPaintOptions::SetAlternatingRowRegions(TxqAlternatingRowRegions Value) {
  if (Value == FAlternatingRowRegions) return;
  FAlternatingRowRegions = Value;
  // The regions only choose which cells copy from the alternating bitmap: nothing to prepare.
  Changed(false);
}

void TxqGridPaintOptions::SetAlternatingRowColor(TColor Value) {
  if (Value == FAlternatingRowColor) return;
  FAlternatingRowColor = Value;
  Changed(true);
}

void TxqGridPaintOptions::SetActiveRecordColor(TColor Value) {
  if (Value == FActiveRecordColor) return;
  FActiveRecordColor = Value;
  Changed(true);
}

void TxqGridPaintOptions::SetBackgroundOptions(TxqBackgroundOptions Value) {
  if (Value == FBackgroundOptions) return;
  FBackgroundOptions = Value;
  if (FGrid) Changed(true);
}

void TxqGridPaintOptions::SetBackgroundDrawStyle(TxqBackgroundDrawStyle Value) {
  if (Value == FBackgroundDrawStyle) return;
  FBackgroundDrawStyle = Value;
  Changed(true);
}

// Value is assigned into the object's own TPicture. Unlike the other setters this one has no
// equality test, so with a grid each call leads to a rebuild.
void TxqGridPaintOptions::SetBackgroundBitmap(TPicture* Value) {
  FBackgroundBitmap->Assign(Value);
  if (FGrid) Changed(true);
}

TCanvas* TxqGridPaintOptions::GetCanvas() { return FPaintBitmap ? FPaintBitmap->Canvas() : nullptr; }

bool TxqGridPaintOptions::HasDataCellBackground() {
  return FPlain != nullptr && FBackgroundOptions.Contains(coFillDataCells);
}

bool TxqGridPaintOptions::HasPicture() const { return FBackgroundBitmap->Width() != 0; }

// Target must be one of the four members, because its address selects the twin. Starting again
// from the paint bitmap keeps tints from adding up over several preparations.
void TxqGridPaintOptions::PrepareTinted(std::unique_ptr<TxqBitmap>& Target, bool Wanted, Integer Height,
                                        TColor Tint, bool DoTint) {
  std::unique_ptr<TBitmap>& blit = &Target == &FAlternating    ? FAlternatingBlit
                                   : &Target == &FActiveRecord ? FActiveRecordBlit
                                   : &Target == &FTitleRow     ? FTitleRowBlit
                                                               : FFixedColumnBlit;
  if (!Wanted) {
    Target.reset();
    blit.reset();
    return;
  }
  if (!Target) Target = std::make_unique<TxqBitmap>();
  Target->LoadFromBitmap(FPaintBitmap);
  if (Height != Target->Height()) Target->Resize(Target->Width(), Height);
  if (DoTint) {
    // Tint may be a system colour such as clBtnFace, whose value holds no red, green and blue
    // parts until it is converted.
    const COLORREF c = ColorToRGB(Tint);
    Target->Tint(GetRValue(c), GetGValue(c), GetBValue(c));
  }
  if (!blit) blit = std::make_unique<TBitmap>();
  Target->SaveToBitmap(blit.get());
}

void TxqGridPaintOptions::PrepareBackground(bool Force) {
  if (!Force && !FStale) return;
  if (!FGrid || !FPaintBitmap) {
    FStale = false;
    return;
  }
  // The destructor clears the flag on every way out from here, including the early return for
  // palette displays and an exception.
  struct ClearStale {
    bool& Flag;
    ~ClearStale() { Flag = false; }
  } clear{FStale};

  // 1. The grid's whole area, white.
  const Integer w = FGrid->Width(), h = FGrid->Height();
  FPaintBitmap->SetSize(w, h);
  TCanvas* canvas = FPaintBitmap->Canvas();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(clWhite);
  canvas->FillRect(TRect{0, 0, w, h});

  // 2. The picture by its draw style.
  const bool picture = HasPicture();
  if (picture) {
    TGraphic* g = FBackgroundBitmap->Graphic();
    const Integer pw = g->Width(), ph = g->Height();
    switch (FBackgroundDrawStyle) {
      case bdsTile:
        // A zero size would divide by zero. The <= adds a tile for the remainder: with w = 250 and
        // pw = 100, tiles start at 0, 100 and 200, and the last is cut off at the edge.
        if (pw > 0 && ph > 0)
          for (Integer i = 0; i <= w / pw; ++i)
            for (Integer j = 0; j <= h / ph; ++j) canvas->Draw(i * pw, j * ph, g);
        break;
      case bdsStretch:
        canvas->StretchDraw(TRect{0, 0, w, h}, g);
        break;
      case bdsTopLeft:
        canvas->Draw(0, 0, g);
        break;
      case bdsCenter:
        // A picture larger than the grid gets a negative origin and shows its middle: (200 - 300)
        // / 2 = -50.
        canvas->Draw((w - pw) / 2, (h - ph) / 2, g);
        break;
    }
  }

  // 3. Palette displays get no tinted copies.
  if (GridDisplayBitsPerPixel() <= 8) return;

  // 4. The plain background.
  if (picture) {
    // A separate bitmap, so later drawing on the paint bitmap does not change it.
    // HasDataCellBackground takes its existence as the sign of a background.
    if (!FPlain) FPlain = std::make_unique<TBitmap>();
    FPlain->Assign(FPaintBitmap);
  } else {
    FPlain.reset();
  }

  // 5. The tinted copies.
  const Integer titleHeight = FGrid->FixedRows() > 0 && FGrid->RowCount() > 0 ? FGrid->RowHeights(0) : 0;
  PrepareTinted(FActiveRecord,
                FActiveRecordColor != clNone && picture && FBackgroundOptions.Contains(coBlendActiveRecord), h,
                FActiveRecordColor, true);
  PrepareTinted(FAlternating,
                FAlternatingRowColor != clNone && FAlternatingRowRegions.Bits != 0 && picture &&
                    FBackgroundOptions.Contains(coBlendAlternatingRow),
                h, FAlternatingRowColor, true);
  PrepareTinted(FTitleRow, picture && FBackgroundOptions.Contains(coBlendFixedRow), titleHeight, TitleColor, true);
  // With a FixedColor of clNone the copy is still made, but untinted.
  PrepareTinted(FFixedColumn, picture && FBackgroundOptions.Contains(coBlendFixedColumn), h, FixedColumnColor,
                FGrid->FixedColor() != clNone);
}

void TxqGridPaintOptions::CopyRect(TCanvas* Dest, const TRect& R, TxqBitmap* Source) {
  TBitmap* blit = Source == nullptr                  ? nullptr
                  : Source == FAlternating.get()     ? FAlternatingBlit.get()
                  : Source == FActiveRecord.get()    ? FActiveRecordBlit.get()
                  : Source == FTitleRow.get()        ? FTitleRowBlit.get()
                  : Source == FFixedColumn.get()     ? FFixedColumnBlit.get()
                                                     : nullptr;
  CopyRect(Dest, R, blit);
}

void TxqGridPaintOptions::CopyRect(TCanvas* Dest, const TRect& R, TBitmap* Source) {
  if (!Source || !Dest) return;
  // The same R on both sides makes the picture run on from cell to cell; Dest must therefore share
  // the grid's origin.
  Dest->CopyRect(R, Source->Canvas(), R);
}
