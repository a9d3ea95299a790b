// TJPEGImage: JPEG pictures, decoded and encoded through libjpeg (libjpeg62-turbo). A loaded image
// keeps its original bytes and saves them back unchanged until its pixels are replaced. Damaged or
// foreign data raises EJPEG and never crashes; the decoder refuses images above 2^26 pixels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/gui/Graphics.h"

FW_EXCEPTION(EJPEG, EInvalidGraphic)

// Pixels as 24-bit rows of B, G, R (3 * Width bytes each, no padding), top-down.
struct TJpegPixels {
  Integer Width = 0;
  Integer Height = 0;
  std::vector<Byte> BGR;
};

// Decodes a JPEG stream held in memory; EJPEG "JPEG error #<n>: <libjpeg message>" when it is not one.
TJpegPixels DecodeJpeg(const Byte* Data, size_t Size);
// Encodes baseline JPEG at Quality (1..100).
std::vector<Byte> EncodeJpeg(const TJpegPixels& Pixels, Integer Quality, bool Grayscale = false);

class TJPEGImage : public TGraphic {
  FW_CLASS(TJPEGImage, TGraphic)
 public:
  TJPEGImage();
  ~TJPEGImage() override;
  // From a TBitmap: the bitmap's pixels, encoded on the next save. From a TJPEGImage: a copy.
  void Assign(TPersistent* Source) override;
  bool GetEmpty() const override;
  Integer Width() const override;
  Integer Height() const override;
  // The size comes from the picture: EInvalidGraphicOperation "Cannot change the size of a JPEG image".
  void SetWidth(Integer Value) override;
  void SetHeight(Integer Value) override;
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;

  Integer CompressionQuality = 90;
  bool Grayscale = false;
  // The decoded pixels as a 24-bit bitmap (owned by the image).
  TBitmap* Bitmap();
  // Encodes the current pixels now (SaveToStream does it when needed).
  void Compress();

 private:
  std::vector<Byte> FData;  // the JPEG stream
  std::unique_ptr<TBitmap> FBitmap;
  bool FDirty = false;  // pixels changed since FData was made
};
