// Image lists: equal-sized images kept with their transparency, drawn onto canvases (grid
// indicators, menu images, tree buttons). Each image is kept as 32-bit pixels with a mask.
#pragma once

#include <memory>
#include <vector>

#include "framework/gui/Graphics.h"

class TCustomImageList : public TComponent {
  FW_CLASS(TCustomImageList, TComponent)
 public:
  explicit TCustomImageList(TComponent* AOwner);
  TCustomImageList(TComponent* AOwner, Integer AWidth, Integer AHeight);
  ~TCustomImageList() override;

  Integer Width() const { return FWidth; }
  Integer Height() const { return FHeight; }
  // Changing the size clears the list.
  void SetWidth(Integer Value);
  void SetHeight(Integer Value);
  Integer Count() const;

  // Adds the images of Image (Width-wide slices, left to right); Mask (may be nullptr) marks the
  // transparent pixels with white. Answers the index of the first image added, -1 for none.
  Integer Add(TBitmap* Image, TBitmap* Mask);
  // As Add, with the pixels of MaskColor transparent (clDefault: the bottom-left pixel's colour).
  Integer AddMasked(TBitmap* Image, TColor MaskColor);
  void Delete(Integer Index);
  void Clear();
  // Draws image Index at (X, Y); a disabled image is drawn flat in the button-shadow colour.
  // An index out of range draws nothing.
  void Draw(TCanvas* Canvas, Integer X, Integer Y, Integer Index, bool Enabled = true);
  // Copies image Index into Image (24-bit, transparent pixels in the background colour clWhite).
  bool GetBitmap(Integer Index, TBitmap* Image);
  TColor BkColor = clNone;
  TNotifyEvent OnChange;

  struct Impl;

 private:
  void Changed();
  Integer FWidth = 16, FHeight = 16;
  std::unique_ptr<Impl> P;
};

class TImageList : public TCustomImageList {
  FW_CLASS(TImageList, TCustomImageList)
 public:
  using TCustomImageList::TCustomImageList;
};
