/*
 * Drives speed buttons and bitmap buttons with simulated mouse and keyboard input on a shown form.
 * Speed buttons are checked through their latch state, a click log and single pixels read from the
 * form, which reveal edges and glyph images. Bitmap buttons are checked through the properties
 * their kind sets and through the result of a modal form. Pixel positions are worked out from
 * button bounds, insets and margins, so a changed layout constant shows up here.
 */
#include "GuiTestSupport.h"
#include "framework/gui/Buttons.h"

namespace {

// Gives each test a visible form of 300 by 100 and helpers that build speed buttons and a known
// glyph on demand.
class ButtonsTest : public GuiTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because it initialises the Application that owns the form.
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetClientWidth(300);
    Form->SetClientHeight(100);
    Form->Show();
  }
  // Makes a 30 by 30 button at the given left edge; group 0 leaves it ungrouped. Clicks are logged
  // by left position, so "click 40" names the button at 40.
  TSpeedButton* Speed(Integer Left, Integer Group) {
    auto* b = new TSpeedButton(Form);
    b->SetParent(Form);
    b->SetBounds(Left, 10, 30, 30);
    b->SetGroupIndex(Group);
    b->OnClick = [this, b](TObject*) { Log.push_back("click " + std::to_string(b->Left())); };
    return b;
  }
  // A 2-image glyph of 6 x 6 pixels: image 0 red, image 1 blue, with an olive transparent border.
  static std::unique_ptr<TBitmap> Glyph() {
    auto g = std::make_unique<TBitmap>();
    g->SetSize(12, 6);
    g->Canvas()->Brush()->SetColor(clOlive);
    g->Canvas()->FillRect(Rect(0, 0, 12, 6));
    g->Canvas()->Brush()->SetColor(clRed);
    // Right and bottom edges are exclusive: red covers pixels 1 to 4 of the left image, leaving a
    // border one pixel wide. The blue square sits 6 further right, at the same place in the second
    // image.
    g->Canvas()->FillRect(Rect(1, 1, 5, 5));
    g->Canvas()->Brush()->SetColor(clBlue);
    g->Canvas()->FillRect(Rect(7, 1, 11, 5));
    return g;
  }
  TForm* Form = nullptr;
};

TEST_F(ButtonsTest, GroupedSpeedButtonsLatchOneAtATimeAndPlainOnesClickOnReleaseInside) {
  TSpeedButton* a = Speed(0, 1);
  TSpeedButton* b = Speed(40, 1);
  TSpeedButton* plain = Speed(80, 0);

  TGuiDriver::Click(a);
  EXPECT_TRUE(a->Down());
  TGuiDriver::Click(b);
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  TGuiDriver::Click(b);  // the last one down stays down
  EXPECT_TRUE(b->Down());
  b->SetAllowAllUp(true);
  EXPECT_TRUE(a->AllowAllUp());  // shared by the group
  TGuiDriver::Click(b);
  EXPECT_FALSE(b->Down());

  TGuiDriver::Click(plain);
  EXPECT_FALSE(plain->Down());
  plain->SetDown(true);  // no group: never latches
  EXPECT_FALSE(plain->Down());
  // Pressed, then released outside: no click.
  TGuiDriver::MouseDown(plain, mbLeft, 5, 5);
  EXPECT_EQ(plain->State(), bsDown);
  TGuiDriver::MouseUp(plain, mbLeft, 100, 5);
  EXPECT_EQ(plain->State(), bsUp);
  plain->SetEnabled(false);
  TGuiDriver::Click(plain);
  // The button at 40 logs three clicks, including the one that left it down, so OnClick fires even
  // when the latch does not change. The release outside and the click on the disabled button add
  // nothing.
  EXPECT_EQ(Log, (std::vector<std::string>{"click 0", "click 40", "click 40", "click 40", "click 80"}));
}

TEST_F(ButtonsTest, FlatSpeedButtonShowsItsEdgeOnlyUnderThePointer) {
  TSpeedButton* b = Speed(10, 0);
  b->SetFlat(true);
  b->Transparent = false;
  TGuiDriver::WaitIdle();
  const COLORREF face = ColorToRGB(clBtnFace), light = ColorToRGB(clBtnHighlight);
  // Form pixel 10, 10 is the button's top left corner, where a raised edge would show the
  // highlight colour.
  EXPECT_EQ(TGuiDriver::PixelAt(Form, 10, 10), face);
  TGuiDriver::MouseMove(b, 5, 5);
  EXPECT_TRUE(b->MouseInControl());
  EXPECT_EQ(TGuiDriver::PixelAt(Form, 10, 10), light);
  // Moving over the form, clear of the button, is what ends the hover and removes the edge.
  TGuiDriver::MouseMove(Form, 200, 80);
  EXPECT_FALSE(b->MouseInControl());
  EXPECT_EQ(TGuiDriver::PixelAt(Form, 10, 10), face);
}

TEST_F(ButtonsTest, GlyphImagesFollowTheStateAndTheLayout) {
  TSpeedButton* b = Speed(100, 0);
  auto g = Glyph();
  b->SetGlyph(g.get());
  EXPECT_EQ(b->NumGlyphs(), 2);  // a glyph twice as wide as high holds two images
  b->Margin = 4;
  TGuiDriver::WaitIdle();
  // Client inset 2, margin 4: the glyph's first opaque pixel at 100 + 2 + 4 + 1, centred vertically.
  const Integer gx = 100 + 2 + 4 + 1, gy = 10 + 2 + (26 - 6 + 1) / 2 + 1;
  EXPECT_EQ(TGuiDriver::PixelAt(Form, gx, gy), ColorToRGB(clRed));
  EXPECT_EQ(TGuiDriver::PixelAt(Form, gx - 1, gy - 1), ColorToRGB(clBtnFace));  // transparent border
  b->SetEnabled(false);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(TGuiDriver::PixelAt(Form, gx, gy), ColorToRGB(clBlue));  // the disabled image
  // With a single image there is no separate disabled picture, so the disabled look has to be
  // derived from the first one.
  b->SetNumGlyphs(1);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(TGuiDriver::PixelAt(Form, gx, gy), ColorToRGB(clBtnShadow));  // etched from the first

  b->Layout = blGlyphRight;
  b->SetEnabled(true);
  TGuiDriver::WaitIdle();
  // Right-aligned: the image ends margin 4 before the inset client's right edge.
  const Integer rx = 100 + 30 - 2 - 4 - 12 + 1;
  EXPECT_EQ(TGuiDriver::PixelAt(Form, rx, gy), ColorToRGB(clRed));
}

TEST_F(ButtonsTest, BitBtnKindsSetCaptionResultAndDialogRoles) {
  struct TCase {
    TBitBtnKind Kind;
    const char* Caption;
    TModalResult Result;
    bool Default, Cancel;
  } cases[] = {
      {bkOK, "OK", mrOk, true, false},     {bkCancel, "Cancel", mrCancel, false, true},
      {bkHelp, "&Help", mrNone, false, false}, {bkYes, "&Yes", mrYes, true, false},
      {bkNo, "&No", mrNo, false, true},
  };
  for (const TCase& c : cases) {
    TBitBtn b(Form);
    b.SetKind(c.Kind);
    EXPECT_EQ(b.Caption(), c.Caption);
    EXPECT_EQ(b.ModalResult, c.Result);
    EXPECT_EQ(b.Default(), c.Default) << c.Caption;
    EXPECT_EQ(b.Cancel, c.Cancel) << c.Caption;
    EXPECT_EQ(b.NumGlyphs(), 2);
    EXPECT_FALSE(b.Glyph()->Empty());
  }
  TBitBtn custom(Form);
  // Setting a kind and then another glyph turns the button into bkCustom.
  custom.SetKind(bkOK);
  auto g = Glyph();
  custom.SetGlyph(g.get());
  EXPECT_EQ(custom.Kind(), bkCustom);

  // In a modal form Enter answers the OK kind and Escape the Cancel kind.
  TForm dlg(Application);
  auto* ok = new TBitBtn(&dlg);
  ok->SetParent(&dlg);
  ok->SetKind(bkOK);
  auto* cancel = new TBitBtn(&dlg);
  cancel->SetParent(&dlg);
  cancel->SetKind(bkCancel);
  // ShowModal does not return until the form is answered, so the key press must be queued
  // beforehand to run inside its loop.
  TGuiDriver::RunInLoop([] { TGuiDriver::PressKey(VK_ESCAPE); });
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  TGuiDriver::RunInLoop([] { TGuiDriver::PressKey(VK_RETURN); });
  EXPECT_EQ(dlg.ShowModal(), mrOk);
}

}  // namespace
