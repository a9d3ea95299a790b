// The progress meter: its text and the pixels of its bar.
#include <gtest/gtest.h>

#include "framework/gui/GdiDc.h"
#include "framework/gui/GuiTestSupport.h"
#include "reports/output/OlmMeter.h"

namespace {

class OlmMeterTest : public GuiTest {};

TEST_F(OlmMeterTest, TextAndBar) {
  struct {
    Integer Min, Max, Progress;
    const char* Text;
    Integer BarEnd;  // first column of the background after the bar (1: no bar)
  } Cases[] = {{0, 100, 45, "45.0%", 121}, {0, 100, 100, "100.0%", 270}, {0, 100, 0, "0.0%", 1}, {50, 50, 70, "0.0%", 1}};
  for (const auto& C : Cases) {
    TForm Form(nullptr);
    Form.SetBounds(0, 0, 400, 100);
    auto* M = new TOlmMeter(&Form);
    M->SetParent(&Form);
    M->SetBounds(0, 0, 271, 29);
    M->SetMin(C.Min);
    M->SetMax(C.Max);
    M->SetProgress(C.Progress);
    EXPECT_EQ(M->Text(), C.Text) << C.Progress;
    HDC DC = CreateCompatibleDC(nullptr);
    HBITMAP B = CreateCompatibleBitmap(DC, 271, 29);
    HGDIOBJ Old = SelectObject(DC, B);
    TDcRecorder Rec;
    DC->Recorder = &Rec;
    M->PaintTo(DC, 0, 0);
    DC->Recorder = nullptr;
    ASSERT_FALSE(Rec.Texts().empty());
    EXPECT_EQ(Rec.Texts().back().Text, C.Text);
    // Red bar up to BarEnd, white background after it (text rows avoided: row 3).
    if (C.BarEnd > 1) {
      EXPECT_EQ(GetPixel(DC, C.BarEnd - 1, 3) & 0xFFFFFF, 0x0000FFu) << C.Progress;
    }
    EXPECT_EQ(GetPixel(DC, std::min(C.BarEnd, 269), 3) & 0xFFFFFF, C.BarEnd >= 270 ? 0x0000FFu : 0xFFFFFFu)
        << C.Progress;
    SelectObject(DC, Old);
    DeleteObject(B);
    DeleteDC(DC);
  }
}

}  // namespace
