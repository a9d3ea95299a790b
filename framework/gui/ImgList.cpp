/*
 * Keeps equal-sized 32-bit images whose transparency sits in the alpha channel, and draws them
 * onto canvases or into bitmaps. The two adding methods differ in their test for a transparent
 * pixel and share one slicing routine, which appends to the list and answers the first new index.
 * An index is a position in the vector, so deleting an image moves the later ones down by one.
 * Changes to the list are reported through OnChange after they are made.
 */
#include "framework/gui/ImgList.h"

#include <QImage>

#include "framework/gui/GdiDc.h"
#include "framework/gui/QtBridge.h"

struct TCustomImageList::Impl {
  std::vector<QImage> Images;  // ARGB32; alpha 0 where transparent
};

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner), P(std::make_unique<Impl>()) {}

TCustomImageList::TCustomImageList(TComponent* AOwner, Integer AWidth, Integer AHeight)
    : TComponent(AOwner), FWidth(AWidth), FHeight(AHeight), P(std::make_unique<Impl>()) {}

TCustomImageList::~TCustomImageList() = default;

void TCustomImageList::Changed() {
  if (OnChange) OnChange(this);
}

// Stored images have the old width, so they are dropped. The new width is set before Clear, so an
// OnChange handler already sees it; with an empty list no event fires.
void TCustomImageList::SetWidth(Integer Value) {
  if (Value == FWidth || Value <= 0) return;
  FWidth = Value;
  Clear();
}

void TCustomImageList::SetHeight(Integer Value) {
  if (Value == FHeight || Value <= 0) return;
  FHeight = Value;
  Clear();
}

Integer TCustomImageList::Count() const { return static_cast<Integer>(P->Images.size()); }

namespace {

// Slices Image into FWidth-wide images; Transparent(x, y) tells which pixels to drop.
template <class F>
Integer AddSlices(std::vector<QImage>& out, const QImage& src, Integer w, Integer h, F transparent) {
  if (src.isNull() || w <= 0 || h <= 0) return -1;
  Integer first = static_cast<Integer>(out.size());
  // Whole slices only: a source 40 wide cut at 16 gives two images and loses the last 8 columns. A
  // source 10 wide still gives one image, its other 6 columns transparent.
  Integer n = std::max(1, src.width() / w);
  for (Integer i = 0; i < n; ++i) {
    QImage img(w, h, QImage::Format_ARGB32);
    // Starts fully transparent, so dropped pixels and those beyond the source's edges need no
    // further handling.
    img.fill(0);
    for (Integer y = 0; y < h && y < src.height(); ++y)
      for (Integer x = 0; x < w && i * w + x < src.width(); ++x) {
        Integer sx = i * w + x;
        // Alpha is forced to opaque, so any alpha in the source is ignored and the callback alone
        // decides.
        if (!transparent(sx, y)) img.setPixel(x, y, src.pixel(sx, y) | 0xFF000000u);
      }
    out.push_back(img);
  }
  return first;
}

}  // namespace

Integer TCustomImageList::Add(TBitmap* Image, TBitmap* Mask) {
  if (!Image || Image->Empty()) return -1;
  const QImage& src = BitmapImage(Image);
  // Converting to RGB32 lets a mask of another pixel format be compared with plain white. Pixels
  // outside a smaller mask stay opaque.
  QImage mask = Mask && !Mask->Empty() ? BitmapImage(Mask).convertToFormat(QImage::Format_RGB32) : QImage();
  Integer r = AddSlices(P->Images, src, FWidth, FHeight, [&](Integer x, Integer y) {
    return !mask.isNull() && x < mask.width() && y < mask.height() && (mask.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
  });
  Changed();
  return r;
}

Integer TCustomImageList::AddMasked(TBitmap* Image, TColor MaskColor) {
  if (!Image || Image->Empty()) return -1;
  const QImage& src = BitmapImage(Image);
  // Both sides of the comparison are in COLORREF byte order with the top byte cut off, so flag
  // bits there cannot spoil a match.
  COLORREF key = MaskColor == clDefault ? (ColorRefFromQRgb(src.pixel(0, src.height() - 1)) & 0xFFFFFF)
                                        : (ColorToRGB(MaskColor) & 0xFFFFFF);
  Integer r = AddSlices(P->Images, src, FWidth, FHeight,
                        [&](Integer x, Integer y) { return (ColorRefFromQRgb(src.pixel(x, y)) & 0xFFFFFF) == key; });
  Changed();
  return r;
}

void TCustomImageList::Delete(Integer Index) {
  if (Index < 0 || Index >= Count()) return;
  P->Images.erase(P->Images.begin() + Index);
  Changed();
}

void TCustomImageList::Clear() {
  if (P->Images.empty()) return;
  P->Images.clear();
  Changed();
}

void TCustomImageList::Draw(TCanvas* Canvas, Integer X, Integer Y, Integer Index, bool Enabled) {
  if (!Canvas || Index < 0 || Index >= Count()) return;
  // The copy shares its pixels with the list until the first setPixel detaches it, so greying a
  // disabled image leaves the stored one unchanged.
  QImage img = P->Images[static_cast<size_t>(Index)];
  if (!Enabled) {
    QRgb shadow = QColorFromColorRef(ColorToRGB(clBtnShadow)).rgb();
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qAlpha(img.pixel(x, y))) img.setPixel(x, y, shadow);
  }
  DrawQImage(Canvas->Handle(), Bounds(X, Y, FWidth, FHeight), img, SRCCOPY);
}

bool TCustomImageList::GetBitmap(Integer Index, TBitmap* Image) {
  if (!Image || Index < 0 || Index >= Count()) return false;
  Image->SetPixelFormat(pf24bit);
  Image->SetSize(FWidth, FHeight);
  // The white ground must be painted before Draw, because transparent pixels leave it showing. In
  // the result they cannot be told from pixels that were white in the image.
  Image->Canvas()->Brush()->SetColor(clWhite);
  Image->Canvas()->FillRect(Rect(0, 0, FWidth, FHeight));
  Draw(Image->Canvas(), 0, 0, Index, true);
  return true;
}
