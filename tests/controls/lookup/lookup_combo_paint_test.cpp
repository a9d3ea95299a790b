// The lookup combo's looks: its text, the faces of its button (arrow, ellipsis, a glyph of its
// own, the flat look) and, painted as a copy into the rows of a grid, each row's own value without
// a button face.
#include <gtest/gtest.h>

#include "framework/gui/GdiDc.h"
#include "tests/controls/LookupComboFixture.h"

namespace {

using looktest::LookupComboTest;

bool Dark(COLORREF C) { return (C & 0xFF) < 100 && ((C >> 8) & 0xFF) < 100 && ((C >> 16) & 0xFF) < 100; }
bool Red(COLORREF C) { return C == RGB(255, 0, 0); }

class LookupPaintTest : public LookupComboTest {
 protected:
  void SetUp() override {
    LookupComboTest::SetUp();
    ASSERT_TRUE(Table->Locate("EmpName", Variant(std::string("Baker")), {}));
    Other->SetFocus();
    TGuiDriver::WaitIdle();
  }
  // Count of pixels within R (client coordinates) that the test accepts.
  template <class Test>
  static Integer Count(const TGuiDriver::TPixels& Px, const TRect& R, Test Accept) {
    Integer n = 0;
    for (Integer y = R.Top; y < R.Bottom; ++y)
      for (Integer x = R.Left; x < R.Right; ++x)
        if (Accept(Px.At(x, y))) ++n;
    return n;
  }
  // The shadow of a raised edge down the button's right side.
  static bool RaisedEdge(const TGuiDriver::TPixels& Px, const TRect& B) {
    auto shadow = [](COLORREF C) { return (C & 0xFF) <= 128 && ((C >> 8) & 0xFF) <= 128 && ((C >> 16) & 0xFF) <= 128; };
    for (Integer y = B.Top + 3; y < B.Bottom - 3; ++y)
      if (shadow(Px.At(B.Right - 1, y)) || shadow(Px.At(B.Right - 2, y))) return true;
    return false;
  }
  TRect ButtonRect() {
    const TRect b = Combo->ButtonHost()->BoundsRect();
    return b;
  }
  TRect TextRect() { return TRect{0, 0, Combo->ButtonHost()->Left(), Combo->ClientHeight()}; }
};


TEST_F(LookupPaintTest, TextAndButtonFaces) {
  Combo->Repaint();
  TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Combo);
  EXPECT_EQ(Combo->Text(), "12:30 pm");
  EXPECT_GT(Count(px, TextRect(), Dark), 10);  // the text
  // The arrow: black in the middle of the face, a raised edge (white top-left line).
  const TRect b = ButtonRect();
  EXPECT_GT(Count(px, b, Dark), 5);
  EXPECT_TRUE(RaisedEdge(px, b));

  Combo->SetButtonStyle(cbsEllipsis);
  Combo->Repaint();
  px = TGuiDriver::GrabPixels(Combo);
  const Integer midY = (b.Top + b.Bottom) / 2;
  Integer dots = 0;
  for (Integer x = b.Left; x < b.Right; ++x)
    if (Dark(px.At(x, midY)) || Dark(px.At(x, midY + 1))) ++dots;
  EXPECT_GE(dots, 3);

  TBitmap glyph;
  glyph.SetSize(8, 8);
  glyph.Canvas()->Brush()->SetColor(clWhite);  // the bottom-left colour is the transparent one
  glyph.Canvas()->FillRect(Rect(0, 0, 8, 8));
  glyph.Canvas()->Brush()->SetColor(clRed);
  glyph.Canvas()->FillRect(Rect(1, 1, 7, 7));
  Combo->SetButtonStyle(cbsCustom);
  Combo->SetButtonGlyph(&glyph);
  Combo->Repaint();
  px = TGuiDriver::GrabPixels(Combo);
  EXPECT_GT(Count(px, b, Red), 20);
  TRect inner = b;
  InflateRect(inner, -3, -3);
  EXPECT_EQ(Count(px, inner, Dark), 0);  // no arrow
  EXPECT_TRUE(Combo->IsButtonGlyphStored());
}

TEST_F(LookupPaintTest, AFlatButtonShowsItsEdgeOnlyWithTheFocus) {
  Combo->ButtonEffects()->SetFlat(true);
  Combo->Repaint();
  const TRect b = ButtonRect();
  TGuiDriver::TPixels px = TGuiDriver::GrabPixels(Combo);
  EXPECT_FALSE(RaisedEdge(px, b));
  EXPECT_GT(Count(px, b, Dark), 5);  // the drawn arrow glyph
  Combo->SetFocus();
  TGuiDriver::WaitIdle();
  Combo->Repaint();
  px = TGuiDriver::GrabPixels(Combo);
  EXPECT_TRUE(RaisedEdge(px, b));
}

TEST_F(LookupPaintTest, CopyPaintingDrawsEachRowsFieldTextWithoutAButton) {
  Combo->SetParent(Grid);
  Grid->SetVisible(true);
  Combo->SetBorderStyle(bsNone);
  Combo->DataFieldLink()->SetBufferCount(3);
  TGuiDriver::WaitIdle();
  const Integer w = Combo->Width(), h = Combo->Height();
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(w, h * 3);
  bitmap.Canvas()->Brush()->SetColor(clWhite);
  bitmap.Canvas()->FillRect(Rect(0, 0, w, h * 3));
  HDC dc = bitmap.Canvas()->Handle();
  SetTextColor(dc, RGB(200, 0, 0));
  Combo->ControlState.Include(csPaintCopy);
  const char* expected[] = {"?", "12:30 pm", ""};
  for (Integer row = 0; row < 3; ++row) {
    Combo->DataFieldLink()->SetActiveRecord(row);
    EXPECT_EQ(Combo->Field()->AsString(), expected[row]);
    Combo->PaintTo(dc, 0, row * h);
  }
  Combo->ControlState.Exclude(csPaintCopy);
  Combo->DataFieldLink()->SetActiveRecord(1);
  for (Integer row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    Integer ink = 0, face = 0;
    for (Integer y = row * h; y < row * h + h; ++y)
      for (Integer x = 0; x < w; ++x) {
        const Byte* line = static_cast<const Byte*>(bitmap.ScanLine(y));
        const COLORREF c = RGB(line[3 * x + 2], line[3 * x + 1], line[3 * x]);
        if ((c & 0xFF) > ((c >> 8) & 0xFF) + 60) ++ink;
        if (c == static_cast<COLORREF>(ColorToRGB(clBtnFace))) ++face;
      }
    EXPECT_EQ(ink > 0, expected[row][0] != 0);
    EXPECT_EQ(face, 0);
  }
}

}  // namespace
