/*
 * Checks how TxqGridPaintOptions turns a background picture, colours and options into the bitmaps
 * a grid is painted from. Setters only mark the object stale; PrepareBackground then fills the
 * paint bitmap and builds or frees the tinted copies, so the tests set values, prepare, and only
 * then read pixels. The sizes come from the grid, which makes its bounds and row heights part of
 * each expected value. The last test covers a display with too few colours for tinting.
 */
#include <gtest/gtest.h>

#include "controls/common/xqbitmap.h"
#include "controls/common/xqpaintoptions.h"
#include "framework/gui/Forms.h"
#include "framework/gui/grids/Grids.h"

namespace {

class PaintOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitApplication();
    form = std::make_unique<TForm>(nullptr);
    grid = new TStringGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 250, 120);
    // The options work on the fixture's own grid and paint bitmap, so a test can read the drawn
    // background from paint directly.
    options = std::make_unique<TxqGridPaintOptions>(grid, &paint);
  }
  // The colour depth set by the palette test is global. Resetting it here, even after a failed
  // assertion, keeps it from reaching the tests that expect tinted copies.
  void TearDown() override { SetGridDisplayBitsPerPixelForTesting(0); }

  // A w x h picture in one colour.
  void SetPicture(Integer w, Integer h, TColor c) {
    TPicture p;
    TBitmap b;
    b.SetSize(w, h);
    b.Canvas()->Brush()->SetColor(c);
    b.Canvas()->FillRect(TRect{0, 0, w, h});
    p.SetGraphic(&b);
    // The picture and the bitmap end with this method, while the background is prepared later, so
    // the options cannot depend on either still existing.
    options->SetBackgroundBitmap(&p);
  }

  TBitmap paint;
  std::unique_ptr<TForm> form;
  TStringGrid* grid = nullptr;
  // Declared last and so destroyed first, while the grid and the paint bitmap it was given still
  // exist.
  std::unique_ptr<TxqGridPaintOptions> options;
};

TEST_F(PaintOptionsTest, DefaultsAndWhichSettersMarkStale) {
  EXPECT_EQ(options->BackgroundDrawStyle(), bdsTile);
  EXPECT_EQ(options->AlternatingRowRegions(),
            (TxqAlternatingRowRegions{arrFixedColumns, arrDataColumns, arrActiveDataColumn}));
  EXPECT_TRUE(options->FastRecordScrolling);
  EXPECT_EQ(options->AlternatingRowColor(), clNone);
  EXPECT_EQ(options->ActiveRecordColor(), clNone);
  EXPECT_EQ(options->BackgroundOptions().Bits, 0u);
  // A first preparation gives a state that is not stale, so that the checks below can show which
  // setter changes it.
  options->PrepareBackground(false);
  EXPECT_FALSE(options->Stale());

  // The regions only choose cells: nothing is rebuilt.
  options->SetAlternatingRowRegions({arrDataColumns});
  EXPECT_FALSE(options->Stale());
  const std::function<void()> stalers[] = {
      [&] { options->SetAlternatingRowColor(clAqua); },
      [&] { options->SetActiveRecordColor(clYellow); },
      [&] { options->SetBackgroundOptions({coFillDataCells}); },
      [&] { options->SetBackgroundDrawStyle(bdsCenter); },
      [&] { SetPicture(4, 4, clRed); },
  };
  for (size_t i = 0; i < std::size(stalers); ++i) {
    SCOPED_TRACE(i);
    stalers[i]();
    EXPECT_TRUE(options->Stale());
    // Preparing after each setter clears the mark again, so every setter has to prove itself
    // alone.
    options->PrepareBackground(false);
    EXPECT_FALSE(options->Stale());
  }
  // An unchanged value is no change.
  options->SetAlternatingRowColor(clAqua);
  EXPECT_FALSE(options->Stale());
}

TEST_F(PaintOptionsTest, DrawStylesPlaceThePictureOnTheWholeGridArea) {
  // A 100 x 50 red picture on a 250 x 120 grid.
  SetPicture(100, 50, clRed);
  struct Case {
    TxqBackgroundDrawStyle Style;
    TPoint Red[3];
    // Points outside the picture, which must stay white. Tile and stretch cover the whole grid and
    // have none, so they hold -1 and the loop skips them.
    TPoint White[2];
  };
  const Case cases[] = {
      // Tiled 3 x 3: the last column and row clipped.
      {bdsTile, {{0, 0}, {249, 119}, {150, 60}}, {{-1, -1}, {-1, -1}}},
      {bdsStretch, {{0, 0}, {249, 119}, {125, 60}}, {{-1, -1}, {-1, -1}}},
      {bdsTopLeft, {{0, 0}, {99, 49}, {50, 25}}, {{100, 0}, {0, 50}}},
      // At ((250 - 100) div 2, (120 - 50) div 2) = (75, 35).
      {bdsCenter, {{75, 35}, {174, 84}, {100, 50}}, {{74, 35}, {175, 84}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Style);
    options->SetBackgroundDrawStyle(c.Style);
    options->PrepareBackground(true);
    ASSERT_EQ(paint.Width(), 250);
    ASSERT_EQ(paint.Height(), 120);
    for (TPoint p : c.Red) EXPECT_EQ(paint.Canvas()->Pixel(p.X, p.Y), clRed) << p.X << "," << p.Y;
    for (TPoint p : c.White)
      if (p.X >= 0) {
        EXPECT_EQ(paint.Canvas()->Pixel(p.X, p.Y), clWhite) << p.X << "," << p.Y;
      }
  }
  // A picture on a grid of negative centring offset: the division truncates toward zero.
  grid->SetBounds(0, 0, 99, 49);
  SetPicture(100, 50, clRed);
  // Both offsets are -1 div 2: (99 - 100) across and (49 - 50) down. Truncated they give 0, so the
  // picture starts exactly in the corner.
  options->SetBackgroundDrawStyle(bdsCenter);
  options->PrepareBackground(true);
  EXPECT_EQ(paint.Canvas()->Pixel(0, 0), clRed);
}

TEST_F(PaintOptionsTest, TintedCopiesFollowColoursOptionsAndThePicture) {
  grid->SetRowCount(3);
  // Row 0 is the title row, and its height becomes the height of the title copy checked below.
  grid->SetRowHeights(0, 20);
  SetPicture(10, 10, TColor(0x808080));
  options->SetActiveRecordColor(clYellow);
  options->SetAlternatingRowColor(clAqua);
  // Each blend option asks for one tinted copy. The active and alternating copies need their
  // colour as well, which is why both are set first.
  options->SetBackgroundOptions(
      {coFillDataCells, coBlendFixedRow, coBlendFixedColumn, coBlendActiveRecord, coBlendAlternatingRow});
  options->PrepareBackground(false);
  ASSERT_NE(options->PlainBackground(), nullptr);
  EXPECT_TRUE(options->HasDataCellBackground());
  ASSERT_NE(options->ActiveRecordBitmap(), nullptr);
  ASSERT_NE(options->AlternatingRowBitmap(), nullptr);
  ASSERT_NE(options->TitleRowBitmap(), nullptr);
  ASSERT_NE(options->FixedColumnBitmap(), nullptr);
  EXPECT_EQ(options->ActiveRecordBitmap()->Width(), 250);
  EXPECT_EQ(options->ActiveRecordBitmap()->Height(), 120);
  EXPECT_EQ(options->TitleRowBitmap()->Height(), 20);
  // Tint of grey 128 by yellow (255, 255, 0): each channel + colour div 2 - 128 = (127, 127, 0).
  EXPECT_EQ(options->ActiveRecordBitmap()->Pixel(5, 5), 0x007F7Fu);
  // The fixed-column copy is tinted with clBtnFace, so it differs from the plain picture.
  EXPECT_NE(options->FixedColumnBitmap()->Pixel(5, 5), 0x808080u);
  // Copying a cell rectangle out of a prepared bitmap.
  TBitmap target;
  target.SetSize(250, 120);
  // The rectangle is used for source and target alike, so a cell gets the piece of background that
  // belongs at its place. The point (20, 40) lies inside and matches; (5, 5) lies outside and
  // stays white.
  options->CopyRect(target.Canvas(), TRect{10, 30, 40, 50}, options->AlternatingRowBitmap());
  EXPECT_EQ(ColorToRGB(target.Canvas()->Pixel(20, 40)), options->AlternatingRowBitmap()->Pixel(20, 40));
  EXPECT_EQ(target.Canvas()->Pixel(5, 5), clWhite);

  // Switching coBlendFixedRow off frees the title-row copy.
  options->SetBackgroundOptions({coFillDataCells, coBlendFixedColumn, coBlendActiveRecord, coBlendAlternatingRow});
  options->PrepareBackground(false);
  EXPECT_EQ(options->TitleRowBitmap(), nullptr);
  EXPECT_NE(options->FixedColumnBitmap(), nullptr);
  // No regions: no alternating copy. No active colour: none either.
  options->SetAlternatingRowRegions({});
  options->SetActiveRecordColor(clNone);
  options->PrepareBackground(true);
  EXPECT_EQ(options->AlternatingRowBitmap(), nullptr);
  EXPECT_EQ(options->ActiveRecordBitmap(), nullptr);

  // Without a picture every prepared bitmap is freed.
  TPicture empty;
  // The options are given a picture object without a graphic, not a null pointer; that is enough
  // to count as no picture.
  options->SetBackgroundBitmap(&empty);
  options->PrepareBackground(false);
  EXPECT_EQ(options->PlainBackground(), nullptr);
  EXPECT_FALSE(options->HasDataCellBackground());
  EXPECT_EQ(options->FixedColumnBitmap(), nullptr);
}

TEST_F(PaintOptionsTest, PaletteDisplayGetsNoTintedCopies) {
  SetGridDisplayBitsPerPixelForTesting(8);
  SetPicture(10, 10, clRed);
  options->SetActiveRecordColor(clYellow);
  options->SetBackgroundOptions({coFillDataCells, coBlendActiveRecord, coBlendFixedRow});
  options->PrepareBackground(false);
  // Building no copies still counts as prepared, so the options are not stale and need no rebuild
  // at the next paint.
  EXPECT_FALSE(options->Stale());
  EXPECT_EQ(options->PlainBackground(), nullptr);
  EXPECT_EQ(options->ActiveRecordBitmap(), nullptr);
  EXPECT_EQ(options->TitleRowBitmap(), nullptr);
  // The paint bitmap still got the picture.
  EXPECT_EQ(paint.Canvas()->Pixel(0, 0), clRed);
}

}  // namespace
