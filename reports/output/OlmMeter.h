// OlmMeter: TOlmMeter, the progress meter of the report status windows: a painted bar from Min to
// Max with the percentage written across it ("45.0%").
#pragma once

#include "framework/gui/Controls.h"
#include "framework/gui/ExtCtrls.h"

enum TOlmMeterStyle { msHorizontal };

class TOlmMeter : public TPaintBox {
  FW_CLASS(TOlmMeter, TPaintBox)
 public:
  explicit TOlmMeter(TComponent* AOwner);

  // Each setter repaints only when the value changes.
  TColor MeterColor() const { return FMeterColor; }
  void SetMeterColor(TColor V) { Set(FMeterColor, V); }
  TColor BackGroundColor() const { return FBackGroundColor; }
  void SetBackGroundColor(TColor V) { Set(FBackGroundColor, V); }
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle V) { Set(FBorderStyle, V); }
  TOlmMeterStyle Style() const { return FStyle; }
  void SetStyle(TOlmMeterStyle V) { Set(FStyle, V); }
  Integer Min() const { return FMin; }
  void SetMin(Integer V) { Set(FMin, V); }
  Integer Max() const { return FMax; }
  void SetMax(Integer V) { Set(FMax, V); }
  Integer Progress() const { return FProgress; }
  void SetProgress(Integer V) { Set(FProgress, V); }
  bool ShowText() const { return FShowText; }
  void SetShowText(bool V) { Set(FShowText, V); }
  // The share of the bar that is done, 0 to 1.
  float Fraction() const;
  // The text written across the bar.
  std::string Text() const;

 protected:
  void Paint() override;

 private:
  template <class T>
  void Set(T& Field, T V) {
    if (Field == V) return;
    Field = V;
    Invalidate();
  }
  TColor FMeterColor = clRed;
  TColor FBackGroundColor = clWhite;
  TBorderStyle FBorderStyle = bsSingle;
  TOlmMeterStyle FStyle = msHorizontal;
  Integer FMin = 0, FMax = 100, FProgress = 0;
  bool FShowText = true;
};
