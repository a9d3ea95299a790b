// The ruler and its markers: a marker follows the mouse within its limits and reports a drag that
// moved it; a dropped marker snaps to the grid, keeps 48 pixels from the right-indent marker and
// sets the paragraph's indents, which place the markers back where they were dropped; the scale's
// ticks in inches and centimetres.
#include "controls/richtext/xqTrackIcon.h"

#include <string>
#include <vector>

#include "framework/gui/Automation.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/rtl/Exceptions.h"

namespace {

// A paragraph's indents as the ruler reads and sets them.
class TFakeRulerEdit : public IxqRulerEdit {
 public:
  bool Centimeters = false;
  Integer Offset = 0, RightIndent = 0, StartIndent = 0;
  Integer Width = 602;
  std::vector<std::string> Calls;
  Integer ScreenPixelsPerInch() override { return 96; }
  bool MeasuresInCentimeters() override { return Centimeters; }
  bool UsesPrinterWidth() override { return false; }
  double PrintMarginLeft() override { return 1.0; }
  double PrintMarginRight() override { return 1.0; }
  Integer EditWidth() override { return Width; }
  Integer GutterWidth() override { return 6; }
  void GetIndents(Integer& O, Integer& R, Integer& S) override {
    O = Offset;
    R = RightIndent;
    S = StartIndent;
  }
  void SetStartIndent(Integer S, Integer O) override {
    StartIndent = S;
    Offset = O;
    Calls.push_back("start " + std::to_string(S) + " offset " + std::to_string(O));
  }
  void SetRightIndent(Integer R) override {
    RightIndent = R;
    Calls.push_back("right " + std::to_string(R));
  }
};

class THostForm : public TForm, public IxqRulerHost {
 public:
  explicit THostForm(TComponent* AOwner) : TForm(AOwner) {}
  IxqRulerEdit* RulerEdit() override { return Edit; }
  IxqRulerEdit* Edit = nullptr;
};

class RulerTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new THostForm(Application);
    Form->Edit = &Edit;
    Form->SetBounds(0, 0, 610, 200);
    Form->SetClientWidth(602);
    Ruler = TxqRulerPanel::Build(Form, Form, 0, &Edit);
    Form->Show();
  }
  // Drags a marker by Dx pixels with the mouse.
  static void Drag(TxqTrackIcon* M, Integer Dx) {
    TGuiDriver::MouseDown(M, mbLeft, 5, 5);
    TGuiDriver::MouseMove(M, 5 + Dx, 5);
    TGuiDriver::MouseUp(M, mbLeft, 5, 5);
  }
  static Integer Centre(TxqTrackIcon* M) { return M->Left() + M->Width() / 2; }
  TFakeRulerEdit Edit;
  THostForm* Form = nullptr;
  TxqRulerPanel* Ruler = nullptr;
};

TEST_F(RulerTest, MarkersStartAtTheScaleAndFollowTheMouseWithinTheirLimits) {
  const TRect s = Ruler->ScaleRect();
  EXPECT_EQ(s, (TRect{6, 4, 596, Ruler->Height() - 4}));
  auto* left = Ruler->LeftIndentMarker();
  EXPECT_EQ(left->Width(), 11);
  EXPECT_EQ(left->Height(), 11);
  EXPECT_EQ(Centre(left), s.Left);
  EXPECT_EQ(Centre(Ruler->RightIndentMarker()), s.Right);
  EXPECT_EQ(Ruler->FirstLineMarker()->Left(), left->Left() + 10);
  EXPECT_EQ(Ruler->FirstLineMarker()->Top(), s.Top - 2);

  // MoveTo: the limits hold, and 0 means none.
  struct Case {
    Integer Min, Max, To, Left;
  } cases[] = {{1, 100, -5, 1}, {1, 100, 150, 100}, {1, 100, 40, 40}, {0, 0, -30, -30}, {0, 0, 900, 900}};
  TxqTrackIcon icon(nullptr);
  for (const Case& c : cases) {
    icon.MinValue = c.Min;
    icon.MaxValue = c.Max;
    icon.MoveTo(c.To);
    EXPECT_EQ(icon.Left(), c.Left) << c.Min << " " << c.Max << " " << c.To;
  }

  // A press and release without a move is no drag; a move beyond the scale stops at its end.
  int drops = 0;
  auto* first = Ruler->FirstLineMarker();
  first->OnEndDrag = [&drops](TObject*) { ++drops; };
  TGuiDriver::MouseDown(first, mbLeft, 5, 5);
  TGuiDriver::MouseMove(first, 5, 5);
  TGuiDriver::MouseUp(first, mbLeft, 5, 5);
  EXPECT_EQ(drops, 0);
  Drag(first, 2000);
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(first->Left(), first->MaxValue);
  EXPECT_FALSE(first->Tracking());
}

TEST_F(RulerTest, DropsSnapToTheGridKeepTheGapAndSetTheIndents) {
  // Inches at 96 pixels: the grid is 12 pixels (1/8 inch), 180 twips.
  auto* left = Ruler->LeftIndentMarker();
  auto* right = Ruler->RightIndentMarker();
  auto* first = Ruler->FirstLineMarker();
  const Integer L = Ruler->ScaleRect().Left;

  // The first-line marker dragged to 10 pixels past 1/2 inch snaps back to 1/2 inch.
  first->SetLeft(first->MinValue);
  Drag(first, 48 + 10);
  EXPECT_EQ(Centre(first), L + 48);
  // The left-indent marker to 23 pixels: one grid step (11 pixels short of two).
  Drag(left, 23);
  EXPECT_EQ(Centre(left), L + 12);
  ASSERT_EQ(Edit.Calls.size(), 2u);
  EXPECT_EQ(Edit.Calls[0], "start 720 offset -720");
  EXPECT_EQ(Edit.Calls[1], "start 720 offset -540");

  // The right-indent marker cannot come within 48 pixels of the first-line marker.
  Drag(right, -600);
  EXPECT_EQ(right->Left(), first->Left() + 48);
  // Nor can the indent markers come within 48 pixels of it.
  Drag(left, 300);
  EXPECT_EQ(left->Left(), right->Left() - 48);

  // The indents read back put every marker where it was dropped.
  const Integer l = left->Left(), r = right->Left(), f = first->Left();
  left->SetLeft(0);
  right->SetLeft(0);
  first->SetLeft(0);
  Ruler->UpdateMarkers();
  EXPECT_EQ(left->Left(), l);
  EXPECT_EQ(right->Left(), r);
  EXPECT_EQ(first->Left(), f);
}

TEST_F(RulerTest, CentimetresSnapToQuarters) {
  Edit.Centimeters = true;
  auto* first = Ruler->FirstLineMarker();
  first->SetLeft(first->MinValue);
  // 96 / 2.537 pixels a centimetre: 1.3 cm drops to 1.25 cm.
  Drag(first, static_cast<Integer>(1.3 * 96 / 2.537));
  EXPECT_EQ(Centre(first), Ruler->ScaleRect().Left + static_cast<Integer>(1.25 * 96 / 2.537));
  EXPECT_EQ(Edit.Calls.back().substr(0, 10), "start 705 ");  // 47 pixels
}

TEST_F(RulerTest, TheScaleTicksEighthsOfAnInchAndQuartersOfACentimetre) {
  const TRect s = Ruler->ScaleRect();
  // At y = B - 6 only the half-unit tick reaches; at T + 9 every tick does.
  auto black = [this](Integer X, Integer Y) { return TGuiDriver::PixelAt(Form, X, Ruler->Top() + Y) == 0; };
  EXPECT_TRUE(black(s.Left + 12, s.Top + 9));   // 1/8 inch
  EXPECT_FALSE(black(s.Left + 12, s.Bottom - 6));
  EXPECT_TRUE(black(s.Left + 48, s.Bottom - 6));  // 1/2 inch
  EXPECT_FALSE(black(s.Left + 6, s.Top + 9));

  Edit.Centimeters = true;
  Ruler->Invalidate();
  const double u = 96 / 2.537;
  EXPECT_TRUE(black(s.Left + static_cast<Integer>(0.25 * u), s.Top + 9));
  EXPECT_FALSE(black(s.Left + static_cast<Integer>(0.25 * u), s.Bottom - 6));
  EXPECT_TRUE(black(s.Left + static_cast<Integer>(0.5 * u), s.Bottom - 6));
  EXPECT_FALSE(black(s.Left + 12, s.Top + 9));
}

TEST_F(RulerTest, ARulerOffAnEditorWindowRaisesInvalidCast) {
  auto* plain = new TForm(Application);
  Ruler->SetParent(plain);
  EXPECT_THROW(Ruler->UpdateMarkers(), EInvalidCast);
}

}  // namespace
