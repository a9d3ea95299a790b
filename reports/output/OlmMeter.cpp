/*
 * Paints a framed bar whose filled share is Fraction, with Text centred over it.
 */
#include "reports/output/OlmMeter.h"

#include <cmath>

#include "framework/gui/GdiDc.h"
#include "framework/rtl/FloatConv.h"

TOlmMeter::TOlmMeter(TComponent* AOwner) : TPaintBox(AOwner) {}

float TOlmMeter::Fraction() const {
  // Also covers Max not above Min, so the division below never meets zero; 45 of 0 to 100 gives
  // 0.45.
  if (FMin >= FProgress || FMin >= FMax) return 0;
  if (FProgress >= FMax) return 1;
  return static_cast<float>(FProgress - FMin) / static_cast<float>(FMax - FMin);
}

std::string TOlmMeter::Text() const { return FloatToStrF(Fraction() * 100.0, ffNumber, 3, 1) + "%"; }

void TOlmMeter::Paint() {
  TPaintBox::Paint();
  TCanvas* C = Canvas();
  const float F = Fraction();
  C->Font()->Assign(Font());
  C->Brush()->SetColor(FBackGroundColor);
  C->Brush()->SetStyle(bsSolid);
  if (FBorderStyle == bsSingle) C->Rectangle(0, 0, Width(), Height());
  else C->FillRect(ClientRect());
  if (FProgress > FMin && FStyle == msHorizontal) {
    C->Brush()->SetColor(FMeterColor);
    // Stays one pixel inside the frame: 200 wide at 0.45 ends at 89.
    C->FillRect(TRect{1, 1, static_cast<Integer>(std::nearbyint(Width() * F)) - 1, Height() - 1});
  }
  if (FShowText) {
    SetTextAlign(C->Handle(), TA_CENTER | TA_TOP);
    C->Brush()->SetStyle(bsClear);
    // A negative font height centres the text: -13 in a height of 25 gives 6.
    C->TextOut(Width() / 2, (C->Font()->Height() + Height()) / 2, Text());
  }
}
