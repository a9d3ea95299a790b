/*
 * Wraps pixel rows owned by the caller in a QImage and creates the canvas's device context on that
 * image.
 */
#include "framework/gui/PixelCanvas.h"

#include <QImage>

#include "framework/gui/GdiDc.h"
#include "framework/gui/QtBridge.h"

struct TPixelCanvas::Impl {
  QImage Image;  // over the owner's memory; null while detached
};

TPixelCanvas::TPixelCanvas() : P(std::make_unique<Impl>()) {}

TPixelCanvas::~TPixelCanvas() { FreeHandle(); }

void TPixelCanvas::Attach(Byte* Bits, Integer Width, Integer Height, Integer Stride) {
  // The device context refers to the image about to be replaced, so it is released first.
  FreeHandle();
  P->Image = Bits && Width > 0 && Height > 0 ? QImage(Bits, Width, Height, Stride, QImage::Format_BGR888) : QImage();
}

void TPixelCanvas::CreateHandle() {
  if (!P->Image.isNull()) FHandle = CreateDcOnImage(&P->Image);
}

void TPixelCanvas::FreeHandle() {
  if (FHandle) DeleteDC(FHandle);
  FHandle = nullptr;
}
