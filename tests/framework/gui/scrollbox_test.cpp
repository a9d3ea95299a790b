#include "GuiTestSupport.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/ScrollBox.h"

namespace {

class ScrollBoxTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetClientWidth(400);
    Form->SetClientHeight(300);
    Box = new TScrollBox(Form);
    Box->SetParent(Form);
    Box->SetBounds(10, 10, 200, 100);
    Page = new TPaintBox(Form);  // windowless, larger than the box: it sets the scroll range
    Page->SetParent(Box);
    Page->SetBounds(0, 0, 500, 300);
    Page->OnPaint = [this](TObject*) {
      Page->Canvas()->Brush()->SetColor(clRed);
      Page->Canvas()->FillRect(Page->ClientRect());
    };
    Form->Show();
    TGuiDriver::WaitIdle();
  }
  TForm* Form = nullptr;
  TScrollBox* Box = nullptr;
  TPaintBox* Page = nullptr;
};

TEST_F(ScrollBoxTest, RangesFollowTheChildrenAndScrollMessagesMoveThem) {
  const Integer bar = GetSystemMetrics(SM_CXVSCROLL);
  EXPECT_EQ(Box->HorzScrollBar()->Range(), 500);
  EXPECT_EQ(Box->VertScrollBar()->Range(), 300);
  EXPECT_TRUE(Box->HorzScrollBar()->IsScrollBarVisible());
  // Inside the 2-pixel client edge and the bars.
  EXPECT_EQ(Box->ClientRect(), Rect(0, 0, 196 - bar, 96 - bar));
  Box->SetBorderStyle(bsNone);
  EXPECT_EQ(Box->ClientRect(), Rect(0, 0, 200 - bar, 100 - bar));
  Box->SetBorderStyle(bsSingle);

  struct TCase {
    Integer Code, Pos;
    Integer Expected;
  } cases[] = {{SB_LINEDOWN, 0, 8},          {SB_PAGEDOWN, 0, 8 + 196 - bar}, {SB_LINEUP, 0, 196 - bar},
               {SB_THUMBTRACK, 50, 196 - bar}, {SB_THUMBPOSITION, 50, 50},     {SB_BOTTOM, 0, 500 - (196 - bar)},
               {SB_PAGEDOWN, 0, 500 - (196 - bar)}, {SB_TOP, 0, 0},             {SB_LINEUP, 0, 0}};
  for (const TCase& c : cases) {
    Box->Perform(WM_HSCROLL, MakeWParam(c.Code, c.Pos), 0);
    EXPECT_EQ(Box->HorzScrollBar()->Position(), c.Expected) << c.Code;
    EXPECT_EQ(Page->Left(), -c.Expected);
  }
  Box->HorzScrollBar()->Tracking = true;
  Box->Perform(WM_HSCROLL, MakeWParam(SB_THUMBTRACK, 70), 0);
  EXPECT_EQ(Page->Left(), -70);

  // Scrolled, then the contents shrink to fit: the bars go and the contents come back to the origin.
  Page->SetBounds(Page->Left(), Page->Top(), 100, 50);
  EXPECT_FALSE(Box->HorzScrollBar()->IsScrollBarVisible());
  EXPECT_FALSE(Box->VertScrollBar()->IsScrollBarVisible());
  EXPECT_EQ(Page->Left(), 0);
  EXPECT_EQ(Box->ClientRect(), Rect(0, 0, 196, 96));
}

TEST_F(ScrollBoxTest, TheBarsArePaintedOverTheContentsAndTakeTheirOwnClicks) {
  const Integer bar = GetSystemMetrics(SM_CXVSCROLL);
  EXPECT_EQ(TGuiDriver::PixelAt(Box, 20, 20), ColorToRGB(clRed));
  EXPECT_NE(TGuiDriver::PixelAt(Box, 196 - bar / 2, 50), ColorToRGB(clRed));  // the vertical bar
  EXPECT_EQ(TGuiDriver::PixelAt(Box, -1, 20), ColorToRGB(cl3DDkShadow));    // the client edge
  // Each arrow button shows its arrow: a dark triangle, its tip (one pixel) towards the way it
  // scrolls and its base (seven pixels) away from it.
  {
    const TGuiDriver::TPixels P = TGuiDriver::GrabPixels(Box);
    // Dark pixels of the glyph in the button's inside, by row (Rows) or by column.
    auto profile = [&](Integer L, Integer T, bool Rows) {
      std::vector<int> n;
      for (Integer i = 2; i < bar - 2; ++i) {
        int k = 0;
        for (Integer j = 2; j < bar - 2; ++j)
          k += P.At(Rows ? L + j : L + i, Rows ? T + i : T + j) == ColorToRGB(cl3DDkShadow);
        if (k) n.push_back(k);
      }
      return n;
    };
    const Integer vl = 196 - bar, ht = 96 - bar;
    EXPECT_EQ(profile(vl, 0, true), (std::vector<int>{1, 3, 5, 7})) << "up";
    EXPECT_EQ(profile(vl, ht - bar, true), (std::vector<int>{7, 5, 3, 1})) << "down";
    EXPECT_EQ(profile(0, ht, false), (std::vector<int>{1, 3, 5, 7})) << "left";
    EXPECT_EQ(profile(vl - bar, ht, false), (std::vector<int>{7, 5, 3, 1})) << "right";
  }
  Integer clicks = 0;
  Page->OnClick = [&](TObject*) { ++clicks; };
  // The down arrow of the vertical bar sits above the corner the horizontal bar leaves.
  TGuiDriver::Click(Box, 196 - bar / 2, 96 - bar - bar / 2);
  EXPECT_EQ(Box->VertScrollBar()->Position(), 8);
  EXPECT_EQ(clicks, 0);
  TGuiDriver::Click(Page, 30, 30);
  EXPECT_EQ(clicks, 1);

  // A window child far down comes into view.
  auto* far = new TPanel(Form);
  far->SetParent(Box);
  far->SetBounds(0, 600, 50, 30);
  // Child positions are scrolled ones: the range counts the current position in.
  EXPECT_EQ(Box->VertScrollBar()->Range(), 600 + 30 + Box->VertScrollBar()->Position());
  Box->ScrollInView(far);
  EXPECT_EQ(far->Top() + far->Height(), Box->ClientHeight());
}

}  // namespace
