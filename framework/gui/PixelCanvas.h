// A canvas drawing straight into pixel memory its owner keeps.
#pragma once

#include <memory>

#include "framework/gui/Graphics.h"

// Draws into 24-bit rows of blue, green, red, each row Stride bytes. The memory must stay where it
// is while attached; Attach again after it moves (nullptr detaches: drawing then raises as on a
// canvas without a device context).
class TPixelCanvas : public TCanvas {
  FW_CLASS(TPixelCanvas, TCanvas)
 public:
  TPixelCanvas();
  ~TPixelCanvas() override;
  void Attach(Byte* Bits, Integer Width, Integer Height, Integer Stride);

 protected:
  void CreateHandle() override;
  void FreeHandle() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> P;
};
