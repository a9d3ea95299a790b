// A 24-bit, top-down graphic whose pixel rows are addressed directly, with whole-image effects
// (lightness, contrast, saturation, colour shifts, tint, greyscale, inversion, flips, blur, sharpen,
// emboss, spray, masks, colour replacement, rotation, waves) and bilinear stretching. Pixels are 3
// bytes, blue, green, red; a row is width * 3 bytes followed by (width mod 4) padding bytes, so the
// stride is width * 3 + width mod 4. The display counts as more than 8 bits per pixel: there are no
// palettes. Effects work in place and do not call Changed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "framework/gui/Graphics.h"

class TPixelCanvas;

class TxqBitmap;

// Told of every change of the bitmaps it subscribes to (TxqBitmap::AddSubscriber). A link is
// removed from its bitmaps before it is freed.
class TxqChangeLink : public TObject {
  FW_CLASS(TxqChangeLink, TObject)
 public:
  // The bitmap that changed last.
  TxqBitmap* Sender = nullptr;
  TNotifyEvent OnChange;
  // Calls OnChange with Sender.
  virtual void Change();
};

class TxqBitmap : public TGraphic {
  FW_CLASS(TxqBitmap, TGraphic)
 public:
  TxqBitmap();
  // A copy has pixels, rows and canvas of its own.
  TxqBitmap(const TxqBitmap& Other);
  TxqBitmap& operator=(const TxqBitmap&) = delete;
  ~TxqBitmap() override;

  bool GetEmpty() const override { return FWidth == 0 || FHeight == 0; }
  Integer Width() const override { return FWidth; }
  Integer Height() const override { return FHeight; }
  // Either side changed: a new white image (the content is not kept).
  void SetWidth(Integer Value) override { SetSize(Value, FHeight); }
  void SetHeight(Integer Value) override { SetSize(FWidth, Value); }
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;
  // A framework bitmap (its pixel format kept for converting back), no source or an empty bitmap
  // (empty), another TxqBitmap (it assigns itself), or any other graphic (AssignGraphic).
  void Assign(TPersistent* Source) override;

  Integer Stride() const { return FStride; }
  // Row Y's first byte (nullptr outside the image).
  Byte* ScanLine(Integer Y);
  // The pixel at (X, Y) as 0x00BBGGRR.
  COLORREF Pixel(Integer X, Integer Y) const;
  void SetPixel(Integer X, Integer Y, COLORREF Color);

  // Pixel values given to MakeMask, ReplaceColor and KeyColor are 0x00BBGGRR.
  TColor KeyColor = clNone;
  bool BilinearStretch = false;
  // The pixel format of the bitmap the pixels came from: SaveToBitmap converts back to it.
  TPixelFormat SavedPixelFormat = pf24bit;
  // Palette choices for displays of 8 bits per pixel or fewer. The display here has more, so they
  // are only kept and copied.
  bool UseOwnPalette = false, HalftoneOnPaletteDisplays = false;
  // The colour table of the bitmap the pixels came from (entries 0x00BBGGRR, zero past its end),
  // whether it had one, and whether it had more colours than the display shows.
  const std::array<COLORREF, 256>& ColorTable() const { return FColorTable; }
  bool HasColorTable() const { return FHasColorTable; }
  bool MoreColorsThanDisplay() const { return FMoreColorsThanDisplay; }

  // Subscribers are told of every Changed, this bitmap as their Sender.
  void AddSubscriber(TxqChangeLink* Link);
  void RemoveSubscriber(TxqChangeLink* Link);
  void NotifySubscribers();

  // Moves the pixels aside (the bitmap is empty afterwards) and back again: UnparkPixels restores
  // them when a parked copy exists. Parking again replaces the earlier copy.
  void ParkPixels();
  void UnparkPixels();
  void FreeParkedPixels();
  bool HasParkedPixels() const { return !FParked.empty(); }
  // A new image of Width x Height from pixel bytes laid out as this bitmap keeps them (rows of
  // stride Width * 3 + Width mod 4, top down). Size bytes that cannot hold the image leave the
  // bitmap empty.
  void LoadFromPixelMemory(const Byte* Bits, Integer Size, Integer Width, Integer Height);

  void FreeImage();
  void Clear() { FreeImage(); }
  // A new white image (nothing for a zero side).
  void NewImage(Integer AWidth, Integer AHeight);
  void SetSize(Integer AWidth, Integer AHeight);
  // Keeps the content, stretched over the new size.
  void Resize(Integer AWidth, Integer AHeight);
  void LoadFromBitmap(TBitmap* Bitmap);
  void SaveToBitmap(TBitmap* Bitmap);
  // Any graphic through a framework bitmap assigned from it.
  void AssignGraphic(TGraphic* Graphic);
  // Any graphic drawn at 0, 0 on a framework bitmap of its size.
  void LoadFromGraphic(TGraphic* Graphic);
  // Draws straight into the pixels (attached again whenever the image is made anew).
  TCanvas* Canvas();
  // Black where the pixels have the key colour (KeyColor, else the top-left pixel), white elsewhere;
  // monochrome. Made on first use and kept until the pixels or the key change. Nil when empty.
  TBitmap* Mask();
  // The image at Rect's top-left, its key-coloured pixels leaving the canvas as it was.
  void DrawTransparent(TCanvas* ACanvas, const TRect& Rect);
  // Copies of the image side by side from the canvas origin moved to Rect's top-left, covering Rect.
  void DrawTiled(TCanvas* ACanvas, const TRect& Rect);
  // Fills Target (AWidth x AHeight) by bilinear interpolation with 15-bit fractions.
  void SmoothStretchTo(TxqBitmap& Target, Integer AWidth, Integer AHeight) const;

  void Blur(Integer Distance);
  void BlurRepeated(Integer Count);
  void Contrast(Integer Amount);
  void Emboss();
  void Flip(bool Horizontal);
  void Greyscale();
  void Invert();
  void Lightness(Integer Amount);
  void MakeMask(COLORREF Color);
  void ReplaceColor(COLORREF OldColor, COLORREF NewColor);
  void AddColor(Integer Red, Integer Green, Integer Blue);
  void Tint(Integer Red, Integer Green, Integer Blue);
  // Degrees; a negative centre coordinate means the middle.
  void Rotate(TPoint Center, double Angle);
  void Saturation(Integer Amount);
  void Sharpen(Integer Distance);
  void Spray(Integer Amount);
  void Wave(bool Wrap, double ColumnPeriod, double RowPeriod, double Amplitude);
  // The random numbers of Spray.
  void SeedRandom(uint32_t Seed) { FRandom.seed(Seed); }

 protected:
  // Unless changes are being ignored: OnChange, then the subscribers.
  void Changed() override;
  // A framework bitmap (in SavedPixelFormat, with the transparency and key colour) or another
  // TxqBitmap (everything, told of the change once); other destinations cannot take it.
  void AssignTo(TPersistent* Dest) override;

 private:
  // The row table and the canvas on the current pixel memory; drops the mask.
  void BuildRows();
  void ApplyTable(const Byte (&Table)[256]);
  Integer Random(Integer Range);
  Byte* At(Integer X, Integer Y) { return FRows[static_cast<size_t>(Y)] + 3 * X; }
  const Byte* At(Integer X, Integer Y) const { return FRows[static_cast<size_t>(Y)] + 3 * X; }

  Integer FWidth = 0, FHeight = 0, FStride = 0;
  std::vector<Byte> FBits;
  std::vector<Byte*> FRows;
  std::mt19937 FRandom;
  std::unique_ptr<TPixelCanvas> FCanvas;
  std::unique_ptr<TBitmap> FMask;
  COLORREF FMaskKey = 0;
  std::array<COLORREF, 256> FColorTable{};
  bool FHasColorTable = false, FMoreColorsThanDisplay = false;
  std::vector<TxqChangeLink*> FSubscribers;
  bool FIgnoreChanges = false;
  // ParkPixels' copy: the bytes and the dimensions they had.
  std::vector<Byte> FParked;
  Integer FParkedWidth = 0, FParkedHeight = 0;
};
