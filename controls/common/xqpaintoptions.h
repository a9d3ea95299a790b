// The data grid's PaintOptions: alternating row colour and where it applies, the colour of the
// active record, a background picture with its draw style and blending options, and the fast
// record-scrolling switch.
//
// From the background picture the object prepares, once per change and grid size, the bitmaps the
// grid's cells copy their backgrounds from: the plain background (the picture laid out over the
// grid's whole area), and tinted copies for alternating rows, the active record, the title row and
// the fixed columns. Cells copy their own rectangle out of them; nothing is computed per cell.
// The setters mark the prepared bitmaps stale and invalidate the grid; only the grid's paint turns
// stale into prepared (PrepareBackground).
#pragma once

#include <memory>

#include "framework/gui/Controls.h"
#include "framework/gui/Graphics.h"

class TCustomGrid;
class TxqBitmap;

enum TxqBackgroundOption { coFillDataCells, coBlendFixedRow, coBlendFixedColumn, coBlendActiveRecord,
                           coBlendAlternatingRow };
using TxqBackgroundOptions = TSetOf<TxqBackgroundOption>;
enum TxqBackgroundDrawStyle { bdsTile, bdsStretch, bdsTopLeft, bdsCenter };
enum TxqAlternatingRowRegion { arrFixedColumns, arrDataColumns, arrActiveDataColumn };
using TxqAlternatingRowRegions = TSetOf<TxqAlternatingRowRegion>;

class TxqGridPaintOptions : public TPersistent {
  FW_CLASS(TxqGridPaintOptions, TPersistent)
 public:
  // Grid may be nil (an object not attached to a grid only stores its values); PaintBitmap is
  // the grid's off-screen bitmap, not owned.
  TxqGridPaintOptions(TCustomGrid* Grid, TBitmap* PaintBitmap);
  ~TxqGridPaintOptions() override;
  void Assign(TPersistent* Source) override;

  // ---- published ----
  TPicture* BackgroundBitmap() const { return FBackgroundBitmap.get(); }
  virtual void SetBackgroundBitmap(TPicture* Value);
  TxqBackgroundDrawStyle BackgroundDrawStyle() const { return FBackgroundDrawStyle; }
  virtual void SetBackgroundDrawStyle(TxqBackgroundDrawStyle Value);
  TxqAlternatingRowRegions AlternatingRowRegions() const { return FAlternatingRowRegions; }
  virtual void SetAlternatingRowRegions(TxqAlternatingRowRegions Value);
  // Read by the grid's scrolling: one record down scrolls the window instead of repainting it.
  bool FastRecordScrolling = true;
  TColor AlternatingRowColor() const { return FAlternatingRowColor; }
  virtual void SetAlternatingRowColor(TColor Value);
  TColor ActiveRecordColor() const { return FActiveRecordColor; }
  virtual void SetActiveRecordColor(TColor Value);
  TxqBackgroundOptions BackgroundOptions() const { return FBackgroundOptions; }
  virtual void SetBackgroundOptions(TxqBackgroundOptions Value);

  // The grid paint bitmap's canvas.
  virtual TCanvas* GetCanvas();
  // True when the plain background exists and coFillDataCells is set.
  virtual bool HasDataCellBackground();

  // Rebuilds the prepared bitmaps when Force or stale (see the unit comment).
  void PrepareBackground(bool Force);
  bool Stale() const { return FStale; }
  // Called by the grid when its size changes.
  void MarkStale() { FStale = true; }

  // The colours the title-row and fixed-column copies are tinted with (the grid's TitleColor).
  TColor TitleColor = clBtnFace;
  TColor FixedColumnColor = clBtnFace;

  // The prepared bitmaps, nil until needed.
  TBitmap* PlainBackground() const { return FPlain.get(); }
  TxqBitmap* AlternatingRowBitmap() const { return FAlternating.get(); }
  TxqBitmap* ActiveRecordBitmap() const { return FActiveRecord.get(); }
  TxqBitmap* TitleRowBitmap() const { return FTitleRow.get(); }
  TxqBitmap* FixedColumnBitmap() const { return FFixedColumn.get(); }
  // Copies rectangle R of a prepared bitmap to the same place of Dest (nothing when Source is nil).
  void CopyRect(TCanvas* Dest, const TRect& R, TxqBitmap* Source);
  void CopyRect(TCanvas* Dest, const TRect& R, TBitmap* Source);

 private:
  void Changed(bool Prepare);
  void PrepareTinted(std::unique_ptr<TxqBitmap>& Target, bool Wanted, Integer Height, TColor Tint, bool DoTint);
  bool HasPicture() const;

  TCustomGrid* FGrid;
  TBitmap* FPaintBitmap;
  std::unique_ptr<TPicture> FBackgroundBitmap;
  TxqBackgroundDrawStyle FBackgroundDrawStyle = bdsTile;
  TxqAlternatingRowRegions FAlternatingRowRegions{arrFixedColumns, arrDataColumns, arrActiveDataColumn};
  TColor FAlternatingRowColor = clNone;
  TColor FActiveRecordColor = clNone;
  TxqBackgroundOptions FBackgroundOptions;
  bool FStale = true;
  std::unique_ptr<TBitmap> FPlain;
  std::unique_ptr<TxqBitmap> FAlternating, FActiveRecord, FTitleRow, FFixedColumn;
  // Screen-format copies of the tinted bitmaps, made once per preparation, for CopyRect.
  std::unique_ptr<TBitmap> FAlternatingBlit, FActiveRecordBlit, FTitleRowBlit, FFixedColumnBlit;
};

// Bits per pixel of the display the preparation asks about; tests set a palette display.
Integer GridDisplayBitsPerPixel();
void SetGridDisplayBitsPerPixelForTesting(Integer Bits);
