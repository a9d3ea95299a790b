#include "GuiTestSupport.h"
#include "framework/gui/Caret.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/Threads.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF, kBlack = 0x000000;

class CaretTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 300, 200);
    Box = MakeBox("Box", 10);
    Other = MakeBox("Other", 100);
    Form->Show();
    Box->SetFocus();
    ASSERT_TRUE(Box->Focused());
  }
  void TearDown() override {
    SetCaretBlinkTime(530);
    GuiTest::TearDown();
  }
  TLogControl* MakeBox(const std::string& Name, Integer Top) {
    auto* b = new TLogControl(Form, &Log);
    b->SetName(Name);
    b->SetParent(Form);
    b->SetBounds(10, Top, 120, 40);
    b->SetColor(clWhite);
    b->Hook = [this](TMessage& M) { Paints += M.Msg == WM_PAINT ? 1 : 0; };
    return b;
  }
  // Whether the caret's 2 x 12 block shows at (X, Y) of Box: every pixel of it inverted, and the
  // pixels right of it and below it untouched.
  bool BlockAt(Integer X, Integer Y) {
    auto px = TGuiDriver::GrabPixels(Box);
    for (Integer y = Y; y < Y + 12; ++y)
      for (Integer x = X; x < X + 2; ++x)
        if (px.At(x, y) != kBlack) return false;
    return px.At(X + 2, Y) == kWhite && px.At(X, Y + 12) == kWhite;
  }
  bool NothingAt(Integer X, Integer Y) { return TGuiDriver::PixelAt(Box, X, Y) == kWhite; }

  TForm* Form = nullptr;
  TLogControl* Box = nullptr;
  TLogControl* Other = nullptr;
  Integer Paints = 0;
};

TEST_F(CaretTest, TheCaretInvertsItsBlockAtItsPositionAndBlinksOnTheLayersClock) {
  ASSERT_TRUE(CreateCaret(Box->Handle(), nullptr, 2, 12));
  ASSERT_TRUE(SetCaretPos(20, 5));
  EXPECT_TRUE(NothingAt(20, 5));  // a new caret starts hidden
  ASSERT_TRUE(ShowCaret(Box->Handle()));
  EXPECT_TRUE(BlockAt(20, 5));

  const UINT blink = GetCaretBlinkTime();
  EXPECT_EQ(blink, 530u);
  const Integer paintsBefore = Paints;
  TGuiDriver::Advance(blink);
  EXPECT_GT(Paints, paintsBefore);  // the blink repaints the window's pixels under the caret
  EXPECT_TRUE(NothingAt(20, 5));
  TGuiDriver::Advance(blink);
  EXPECT_TRUE(BlockAt(20, 5));

  // The window's own painting never holds the caret: a repaint shows it once, over the picture.
  Box->Invalidate();
  TGuiDriver::WaitIdle();
  EXPECT_TRUE(BlockAt(20, 5));

  // Moving shows it at once at the new place and counts the blink from there.
  TGuiDriver::Advance(blink - 100);
  ASSERT_TRUE(SetCaretPos(60, 8));
  EXPECT_TRUE(NothingAt(20, 5));
  EXPECT_TRUE(BlockAt(60, 8));
  TGuiDriver::Advance(200);
  EXPECT_TRUE(BlockAt(60, 8));
  TPoint p;
  ASSERT_TRUE(GetCaretPos(&p));
  EXPECT_EQ(p, Point(60, 8));

  // A blink time of INFINITE keeps it on.
  ASSERT_TRUE(SetCaretBlinkTime(INFINITE));
  TGuiDriver::Advance(5000);
  EXPECT_TRUE(BlockAt(60, 8));
  EXPECT_FALSE(SetCaretBlinkTime(0));
}

TEST_F(CaretTest, HidesAreCountedAndOnlyTheOwnerShowsOrHides) {
  HWND h = Box->Handle();
  EXPECT_FALSE(ShowCaret(h));  // no caret yet
  EXPECT_FALSE(HideCaret(h));
  EXPECT_FALSE(SetCaretPos(1, 1));
  EXPECT_FALSE(DestroyCaret());

  ASSERT_TRUE(CreateCaret(h, nullptr, 2, 12));
  SetCaretPos(20, 5);
  EXPECT_TRUE(ShowCaret(h));
  EXPECT_FALSE(ShowCaret(h));  // not hidden: nothing to take away
  EXPECT_TRUE(BlockAt(20, 5));
  EXPECT_TRUE(HideCaret(h));
  EXPECT_TRUE(HideCaret(nullptr));  // nullptr names the owner
  EXPECT_FALSE(HideCaret(Other->Handle()));
  EXPECT_FALSE(ShowCaret(Other->Handle()));
  EXPECT_TRUE(ShowCaret(h));
  EXPECT_TRUE(NothingAt(20, 5));  // one hide is left
  EXPECT_TRUE(ShowCaret(nullptr));
  EXPECT_TRUE(BlockAt(20, 5));

  // A second caret replaces the first: the thread has one.
  ASSERT_TRUE(CreateCaret(Other->Handle(), nullptr, 2, 12));
  EXPECT_TRUE(NothingAt(20, 5));
  EXPECT_FALSE(ShowCaret(h));
  EXPECT_TRUE(DestroyCaret());
  TPoint p;
  EXPECT_FALSE(GetCaretPos(&p));
  EXPECT_FALSE(CreateCaret(reinterpret_cast<HWND>(0x7FFFFFF0), nullptr, 2, 12));
}

TEST_F(CaretTest, TheCaretGoesWhenItsWindowLosesTheFocusOrIsDestroyed) {
  ASSERT_TRUE(CreateCaret(Box->Handle(), nullptr, 2, 12));
  SetCaretPos(20, 5);
  ShowCaret(Box->Handle());
  EXPECT_TRUE(BlockAt(20, 5));
  Other->SetFocus();
  TPoint p;
  EXPECT_FALSE(GetCaretPos(&p));
  EXPECT_TRUE(NothingAt(20, 5));

  // Focus coming back makes no caret: the window creates one again.
  Box->SetFocus();
  EXPECT_FALSE(GetCaretPos(&p));

  // A caret owned by a window that is not focused goes with its window.
  ASSERT_TRUE(CreateCaret(Other->Handle(), nullptr, 2, 12));
  delete Other;
  Other = nullptr;
  EXPECT_FALSE(GetCaretPos(&p));
  EXPECT_FALSE(HideCaret(nullptr));

  // A focused window that is re-created keeps its caret as it stands.
  ASSERT_TRUE(CreateCaret(Box->Handle(), nullptr, 2, 12));
  SetCaretPos(30, 6);
  ShowCaret(Box->Handle());
  Box->SetTopLevelWhileChild(true);  // re-creates the window
  Box->SetTopLevelWhileChild(false);
  ASSERT_TRUE(Box->Focused());
  EXPECT_TRUE(BlockAt(30, 6));
  EXPECT_TRUE(HideCaret(Box->Handle()));
}

TEST_F(CaretTest, GreyAndBitmapCaretsXorTheirPatternOverTheWindow) {
  ASSERT_TRUE(CreateCaret(Box->Handle(), CARET_GRAY, 3, 5));
  SetCaretPos(10, 10);
  ShowCaret(Box->Handle());
  EXPECT_EQ(TGuiDriver::PixelAt(Box, 12, 14), 0x7F7F7Fu);
  EXPECT_EQ(TGuiDriver::PixelAt(Box, 13, 14), kWhite);

  // A bitmap's size wins over the width and height given; the caret keeps its own copy.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 4, 3);
  HGDIOBJ old = SelectObject(dc, bmp);
  HBRUSH red = CreateSolidBrush(0x0000FF);
  FillRect(dc, Rect(0, 0, 4, 3), red);
  DeleteObject(red);
  SelectObject(dc, old);
  DeleteDC(dc);
  ASSERT_TRUE(CreateCaret(Box->Handle(), bmp, 1, 1));
  DeleteObject(bmp);
  SetCaretPos(40, 10);
  ShowCaret(Box->Handle());
  EXPECT_EQ(TGuiDriver::PixelAt(Box, 12, 14), kWhite);  // the grey caret went
  EXPECT_EQ(TGuiDriver::PixelAt(Box, 43, 12), 0xFFFF00u);  // white XOR red: cyan
  EXPECT_EQ(TGuiDriver::PixelAt(Box, 44, 12), kWhite);
  EXPECT_EQ(TGuiDriver::PixelAt(Box, 43, 13), kWhite);
}

TEST_F(CaretTest, AFocusedEditDrawsItsCaretLineOnlyWhileTheCaretShows) {
  auto* e = new TEdit(Form);
  e->SetParent(Form);
  e->SetBounds(150, 10, 120, 24);
  e->SetText("abc");
  e->SetFocus();
  e->SetSelStart(0);
  TRect fr = e->FormattingRect();
  auto caretLine = [&] { return TGuiDriver::PixelAt(e, fr.Left, fr.Top + 3) == ColorToRGB(clWindowText); };
  EXPECT_TRUE(caretLine());
  TPoint p;
  ASSERT_TRUE(GetCaretPos(&p));
  EXPECT_EQ(p, Point(fr.Left, fr.Top));
  EXPECT_TRUE(HideCaret(e->Handle()));
  EXPECT_FALSE(caretLine());
  TGuiDriver::Advance(2000);  // the edit's line is steady: hidden stays hidden, shown stays shown
  EXPECT_FALSE(caretLine());
  EXPECT_TRUE(ShowCaret(e->Handle()));
  TGuiDriver::Advance(2000);
  EXPECT_TRUE(caretLine());
  Box->SetFocus();
  EXPECT_FALSE(GetCaretPos(&p));
  EXPECT_FALSE(caretLine());
}

}  // namespace
