// Window frames: WS_BORDER and WS_EX_CLIENTEDGE put a frame outside the client area, and the
// client area's origin (children, mouse coordinates, painting) lies inside it.
#include <gtest/gtest.h>

#include "framework/gui/Graphics.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/StdCtrls.h"
#include "tests/framework/gui/GuiTestSupport.h"

namespace {

// A container painted in one colour that may have a client edge; it logs where presses land.
class TBox : public TCustomControl {
  FW_CLASS(TBox, TCustomControl)
 public:
  TBox(TComponent* Owner, bool Edge, TColor Fill) : TCustomControl(Owner), FEdge(Edge), FFill(Fill) {}
  std::vector<TPoint> Presses;

 protected:
  void CreateParams(TCreateParams& P) override {
    TCustomControl::CreateParams(P);
    if (FEdge) P.ExStyle |= WS_EX_CLIENTEDGE;
  }
  void Paint() override {
    Canvas()->Brush()->SetColor(FFill);
    Canvas()->FillRect(ClientRect());
  }
  void MouseDown(TMouseButton B, TShiftState S, Integer X, Integer Y) override {
    Presses.push_back({X, Y});
    TCustomControl::MouseDown(B, S, X, Y);
  }

 private:
  bool FEdge;
  TColor FFill;
};

class FrameTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetBounds(50, 60, 400, 300);
    Form->SetColor(clWhite);
    Form->Show();
  }
  TForm* Form = nullptr;
};

TEST_F(FrameTest, TheFrameLiesOutsideTheClientAreaOfEditsAndGrids) {
  struct Case {
    const char* What;
    TWinControl* Control;
    Integer Frame;
  };
  auto edit = [&](TBorderStyle B, bool Ctl3D) {
    auto* e = new TEdit(Form);
    e->Ctl3D = Ctl3D;
    e->SetBorderStyle(B);
    e->SetBounds(10, 20, 100, 24);
    e->SetParent(Form);
    return e;
  };
  auto grid = [&](TBorderStyle B) {
    auto* g = new TStringGrid(Form);
    g->SetBorderStyle(B);
    g->SetScrollBars(ssNone);
    g->SetBounds(10, 60, 200, 100);
    g->SetParent(Form);
    return g;
  };
  auto* list = new TListBox(Form);
  list->SetBounds(250, 20, 100, 80);
  list->SetParent(Form);
  list->Items()->Add("one");
  std::vector<Case> cases{{"client edge", edit(bsSingle, true), 2},
                          {"plain border", edit(bsSingle, false), 1},
                          {"no border", edit(bsNone, true), 0},
                          {"grid", grid(bsSingle), 2},
                          {"borderless grid", grid(bsNone), 0},
                          {"list box", list, 2}};
  TGuiDriver::WaitIdle();
  for (const Case& c : cases) {
    TWinControl* w = c.Control;
    Integer f = c.Frame;
    EXPECT_EQ(w->FrameWidth(), f) << c.What;
    EXPECT_EQ(w->ClientRect(), Rect(0, 0, w->Width() - 2 * f, w->Height() - 2 * f)) << c.What;
    TRect wr;
    ASSERT_TRUE(GetWindowRect(w->Handle(), &wr));
    TPoint corner = Form->ClientToScreen({w->Left(), w->Top()});
    EXPECT_EQ(wr, Bounds(corner.X, corner.Y, w->Width(), w->Height())) << c.What;
    EXPECT_EQ(w->ClientOrigin(), (TPoint{corner.X + f, corner.Y + f})) << c.What;
    // The client area starts in the control's own colour right inside the frame.
    EXPECT_EQ(TGuiDriver::PixelAt(w, 0, 0), ColorToRGB(clWindow)) << c.What;
  }
  // List items start right inside the edge.
  EXPECT_EQ(list->ItemRect(0), Rect(0, 0, list->ClientWidth(), list->ItemHeight));
  EXPECT_EQ(list->ItemAtPos({3, list->ItemHeight - 1}, true), 0);
  // The frames' pixels: the sunken edge (shadow outside, dark shadow inside) and the black line.
  TWinControl* sunken = cases[0].Control;
  EXPECT_EQ(TGuiDriver::PixelAt(sunken, -2, -2), ColorToRGB(clBtnShadow));
  EXPECT_EQ(TGuiDriver::PixelAt(sunken, -1, 5), ColorToRGB(cl3DDkShadow));
  EXPECT_EQ(TGuiDriver::PixelAt(sunken, sunken->ClientWidth() + 1, 5), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(TGuiDriver::PixelAt(cases[1].Control, -1, 3), ColorToRGB(clWindowFrame));
  TWinControl* g = cases[3].Control;
  EXPECT_EQ(TGuiDriver::PixelAt(g, 5, g->ClientHeight()), ColorToRGB(cl3DLight));

  // A grid's border style changes the frame and gives the cells the room.
  auto* sg = static_cast<TStringGrid*>(g);
  Integer width = sg->ClientWidth();
  sg->SetBorderStyle(bsNone);
  EXPECT_EQ(sg->ClientWidth(), width + 4);
  EXPECT_EQ(sg->FrameWidth(), 0);
  // Setting the client size keeps the frame outside it.
  sg->SetBorderStyle(bsSingle);
  sg->SetClientWidth(150);
  EXPECT_EQ(sg->Width(), 154);
}

TEST_F(FrameTest, ChildrenMouseAndPaintingUseTheClientOriginInsideTheFrame) {
  auto* outer = new TBox(Form, true, clRed);
  outer->SetBounds(20, 30, 200, 150);
  outer->SetParent(Form);
  auto* inner = new TBox(Form, false, clLime);
  inner->SetBounds(10, 10, 40, 30);
  inner->SetParent(outer);
  TGuiDriver::WaitIdle();

  TPoint o = outer->ClientOrigin();
  EXPECT_EQ(inner->ClientOrigin(), (TPoint{o.X + 10, o.Y + 10}));
  // Pixels: the client fill starts right inside the edge; the child sits at its client position.
  EXPECT_EQ(TGuiDriver::PixelAt(outer, 0, 0), ColorToRGB(clRed));
  EXPECT_EQ(TGuiDriver::PixelAt(outer, -1, -1), ColorToRGB(cl3DDkShadow));
  EXPECT_EQ(TGuiDriver::PixelAt(outer, 9, 9), ColorToRGB(clRed));
  EXPECT_EQ(TGuiDriver::PixelAt(outer, 10, 10), ColorToRGB(clLime));
  EXPECT_EQ(TGuiDriver::PixelAt(outer, 49, 39), ColorToRGB(clLime));
  EXPECT_EQ(TGuiDriver::PixelAt(outer, 50, 40), ColorToRGB(clRed));
  // Presses arrive in client coordinates, at the window under the point.
  TGuiDriver::Click(outer, 5, 6);
  TGuiDriver::Click(inner, 1, 2);
  EXPECT_EQ(outer->Presses, (std::vector<TPoint>{TPoint{5, 6}}));
  EXPECT_EQ(inner->Presses, (std::vector<TPoint>{TPoint{1, 2}}));
  // The window under a screen point: the frame belongs to the outer box, the child starts 10 in.
  EXPECT_EQ(WindowFromPoint({o.X + 12, o.Y + 12}), inner->Handle());
  EXPECT_EQ(WindowFromPoint({o.X + 9, o.Y + 9}), outer->Handle());
  EXPECT_EQ(WindowFromPoint({o.X - 1, o.Y - 1}), outer->Handle());

  // The edge switched off at run time: the client area grows and the child moves with its origin.
  SetWindowLong(outer->Handle(), GWL_EXSTYLE, 0);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(outer->ClientRect(), Rect(0, 0, 200, 150));
  EXPECT_EQ(inner->ClientOrigin(), (TPoint{o.X + 8, o.Y + 8}));
  EXPECT_EQ(TGuiDriver::PixelAt(outer, 0, 0), ColorToRGB(clRed));
  EXPECT_EQ(TGuiDriver::PixelAt(outer, 10, 10), ColorToRGB(clLime));
  // Painting into a DC (a copy of the window) draws the frame and the client at the same places.
  SetWindowLong(outer->Handle(), GWL_EXSTYLE, WS_EX_CLIENTEDGE);
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(200, 150);
  outer->PaintTo(bmp.Canvas()->Handle(), 0, 0);
  auto at = [&](int x, int y) {
    const Byte* row = static_cast<const Byte*>(bmp.ScanLine(y));
    return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  };
  EXPECT_EQ(at(0, 0), ColorToRGB(clBtnShadow));
  EXPECT_EQ(at(1, 1), ColorToRGB(cl3DDkShadow));
  EXPECT_EQ(at(2, 2), ColorToRGB(clRed));
  EXPECT_EQ(at(12, 12), ColorToRGB(clLime));
  EXPECT_EQ(at(11, 11), ColorToRGB(clRed));
}

}  // namespace
