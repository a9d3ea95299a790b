// The gallery: one form holding every standard control of the window layer, looked at as a person
// sees it. Each control's caption or text must show inside the rectangle where the control puts it,
// and the frame lines, fills and pictures must lie on their pixels. Offscreen the form is rendered
// as it paints; on a real X server (the xcb platform, under Xvfb in CI) the same checks also run on
// the screen read back from the root window.
#include "GuiTestSupport.h"
#include "framework/gui/Buttons.h"
#include "framework/gui/ComCtrls.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/Menus.h"
#include "framework/gui/ScrollBox.h"
#include "framework/gui/StdCtrls.h"
#include "framework/gui/TextMetrics.h"
#include "framework/rtl/DateUtils.h"

namespace {

// Builds the whole gallery in its constructor, so the controls exist before the form is shown.
// Probes repeats many of the positions, sizes and texts given here as literals, so moving,
// resizing or renaming a control means changing its probe too.
class TfrmGallery : public TForm {
  FW_CLASS(TfrmGallery, TForm)
 public:
  explicit TfrmGallery(TComponent* Owner) : TForm(Owner) {
    SetName("frmGallery");
    SetCaption("Gallery");
    SetLeft(40);
    SetTop(30);
    SetClientWidth(440);
    SetClientHeight(400);

    mnuMain = new TMainMenu(this);
    auto* file = new TMenuItem(this);
    file->Caption = "&File";
    mnuMain->Items()->Add(file);
    auto* exit = new TMenuItem(this);
    exit->Caption = "E&xit";
    file->Add(exit);
    SetMenu(mnuMain);

    lblAuto = Make<TLabel>(this, 8, 8, 10, 10);
    lblAuto->SetCaption("Auto-sized label");
    lblFixed = Make<TLabel>(this, 8, 28, 150, 16);
    // Auto-sizing goes off before the caption is set, so the text cannot replace the 150 by 16
    // size given to Make.
    lblFixed->SetAutoSize(false);
    lblFixed->SetCaption("Fixed label");

    grpOptions = Make<TGroupBox>(this, 8, 50, 180, 100);
    grpOptions->SetCaption("Group box");
    // Positions inside the group box count from its client area, not from the form's. The checked
    // states matter: the dot of rbOne and the mark of chkBox are probed below.
    rbOne = Make<TRadioButton>(grpOptions, 10, 20, 150, 17);
    rbOne->SetCaption("Radio one");
    rbOne->SetChecked(true);
    rbTwo = Make<TRadioButton>(grpOptions, 10, 40, 150, 17);
    rbTwo->SetCaption("Radio two");
    chkBox = Make<TCheckBox>(grpOptions, 10, 64, 150, 17);
    chkBox->SetCaption("Check box");
    chkBox->SetState(cbChecked);

    edtName = Make<TEdit>(this, 8, 160, 150, 21);
    edtName->SetText("Edit text");
    memNotes = Make<TMemo>(this, 8, 190, 150, 50);
    memNotes->Lines()->Add("Memo line one");
    memNotes->Lines()->Add("Memo line two");
    cboChoice = Make<TComboBox>(this, 8, 250, 150, 21);
    cboChoice->Items()->Add("Combo item");
    cboChoice->Items()->Add("Other item");
    cboChoice->SetItemIndex(0);
    lstItems = Make<TListBox>(this, 8, 280, 150, 60);
    lstItems->Items()->Add("List item one");
    lstItems->Items()->Add("List item two");

    grdCells = Make<TStringGrid>(this, 200, 8, 230, 90);
    grdCells->SetColCount(3);
    grdCells->SetRowCount(3);
    // Cells are addressed by column, then row: Head lies in the top row at column 1, Cell in the
    // bottom-right corner. Probes asks CellRect for the same two pairs.
    grdCells->SetCells(1, 0, "Head");
    grdCells->SetCells(2, 2, "Cell");
    dtpDate = Make<TDateTimePicker>(this, 200, 106, 120, 21);
    // A fixed date keeps the shown text from changing with the day of the run.
    dtpDate->SetDate(EncodeDate(2026, 12, 12));
    btnSpeed = Make<TSpeedButton>(this, 200, 136, 100, 25);
    btnSpeed->SetCaption("Speed");
    btnBit = Make<TBitBtn>(this, 310, 136, 100, 25);
    // The kind supplies the button's caption; no text is set here, yet a caption probe looks for
    // it.
    btnBit->SetKind(bkOK);
    bvlBox = Make<TBevel>(this, 200, 170, 100, 50);
    pnlCaption = Make<TPanel>(this, 310, 170, 120, 50);
    pnlCaption->SetCaption("Panel caption");
    imgPicture = Make<TImage>(this, 200, 230, 40, 40);
    imgPicture->Picture()->Bitmap()->SetSize(40, 40);
    imgPicture->Picture()->Bitmap()->Canvas()->Brush()->SetColor(clBlue);
    imgPicture->Picture()->Bitmap()->Canvas()->FillRect(Rect(0, 0, 40, 40));
    pbxPaint = Make<TPaintBox>(this, 250, 230, 60, 40);
    // The handler reads pbxPaint when it runs, not when it is assigned. It fills yellow first and
    // then draws the red line over row 20, so the probe at (30, 5) finds yellow and the one at
    // (30, 20) red.
    pbxPaint->OnPaint = [this](TObject*) {
      TCanvas* c = pbxPaint->Canvas();
      c->Brush()->SetColor(clYellow);
      c->FillRect(Rect(0, 0, 60, 40));
      c->Pen()->SetColor(clRed);
      c->MoveTo(0, 20);
      c->LineTo(60, 20);
    };
    sbxScroll = Make<TScrollBox>(this, 320, 230, 110, 80);
    lblInScroll = Make<TLabel>(sbxScroll, 4, 4, 10, 10);
    lblInScroll->SetCaption("In scroll box");

    stbStatus = Make<TStatusBar>(this, 0, 0, 100, 19);
    // Bottom alignment replaces the position and width passed to Make; the test then expects the
    // bar to end exactly at the client height.
    stbStatus->SetAlign(alBottom);
    TStatusPanel* first = stbStatus->Panels()->Add();
    first->SetText("First panel");
    first->SetWidth(150);
    stbStatus->Panels()->Add()->SetText("Second panel");
  }

  TMainMenu* mnuMain;
  TLabel *lblAuto, *lblFixed, *lblInScroll;
  TGroupBox* grpOptions;
  TRadioButton *rbOne, *rbTwo;
  TCheckBox* chkBox;
  TEdit* edtName;
  TMemo* memNotes;
  TComboBox* cboChoice;
  TListBox* lstItems;
  TStringGrid* grdCells;
  TDateTimePicker* dtpDate;
  TSpeedButton* btnSpeed;
  TBitBtn* btnBit;
  TBevel* bvlBox;
  TPanel* pnlCaption;
  TImage* imgPicture;
  TPaintBox* pbxPaint;
  TScrollBox* sbxScroll;
  TStatusBar* stbStatus;

 private:
  // Creates a control with the form as owner, whatever its parent, then places it in the parent's
  // client coordinates. The parent is set before the bounds.
  template <class T>
  T* Make(TWinControl* Parent, Integer L, Integer T_, Integer W, Integer H) {
    auto* c = new T(this);
    c->SetParent(Parent);
    c->SetBounds(L, T_, W, H);
    return c;
  }
};

// What one check looks for, in the client coordinates of a control.
struct TProbe {
  std::string What;
  TControl* Control;
  TRect Area;          // text: where it must show; colour: Area's top-left pixel is read
  bool Text = true;    // text of Color in Area, or exactly Color at the point
  COLORREF Color = 0;
};

// Measuring with the control's own font lets the expected areas follow whatever font the platform
// supplies.
Integer Width(TControl* C, const std::string& Text) { return TextMetrics().TextWidth(C->Font()->LogFont(), Text); }
Integer LineHeight(TControl* C) { return TextMetrics().Metrics(C->Font()->LogFont()).tmHeight; }

// Reads rectangles and text sizes from the live controls on each call, so the form must already be
// laid out.
std::vector<TProbe> Probes(TfrmGallery* F) {
  const COLORREF text = ColorToRGB(clWindowText), shadow = ColorToRGB(clBtnShadow),
                 light = ColorToRGB(clBtnHighlight), face = ColorToRGB(clBtnFace), window = ColorToRGB(clWindow);
  // The radio dot and the check mark go through caption as well: they are expected in the window
  // text colour, so counting pixels works for them too.
  auto caption = [&](const std::string& what, TControl* c, TRect r) { return TProbe{what, c, r, true, text}; };
  auto pixel = [&](const std::string& what, TControl* c, Integer x, Integer y, COLORREF col) {
    return TProbe{what, c, Rect(x, y, x + 1, y + 1), false, col};
  };
  TGroupBox* g = F->grpOptions;
  // The frame's top line runs at half the caption's height and breaks around the caption, which
  // starts at x = 8. With a height of 13 and a width of 50, row 6 should be shadow at x = 4, face
  // at 7 and 58, and shadow again at 64.
  Integer gth = LineHeight(g), gtw = Width(g, "Group box");
  TStatusBar* s = F->stbStatus;
  TRect p0 = s->PanelRect(0), p1 = s->PanelRect(1);
  TRect cell = F->grdCells->CellRect(2, 2), head = F->grdCells->CellRect(1, 0);
  // Right and bottom edges lie one less than the size: the 100 by 50 bevel ends at (99, 49), the
  // 120 by 50 panel at (119, 49). A 2-pixel edge takes 4 from the edit's height of 21, hence its
  // text area of 17. The second list item's area assumes rows 13 pixels high.
  return {
      caption("auto-sized label", F->lblAuto, F->lblAuto->ClientRect()),
      caption("fixed label", F->lblFixed, Rect(0, 0, Width(F->lblFixed, "Fixed label"), 16)),
      caption("group box caption", g, Rect(8, 0, 8 + gtw, gth)),
      pixel("group box line before the caption", g, 4, gth / 2, shadow),
      pixel("group box line broken before the caption", g, 7, gth / 2, face),
      pixel("group box line broken after the caption", g, 8 + gtw, gth / 2, face),
      pixel("group box line after the caption", g, 8 + gtw + 6, gth / 2, shadow),
      pixel("group box left side", g, 0, 60, shadow),
      caption("radio caption", F->rbOne, Rect(17, 0, 150, 17)),
      caption("radio dot", F->rbOne, Rect(4, 6, 9, 11)),
      caption("second radio caption", F->rbTwo, Rect(17, 0, 150, 17)),
      caption("check box caption", F->chkBox, Rect(17, 0, 150, 17)),
      caption("check mark", F->chkBox, Rect(2, 4, 11, 13)),
      caption("edit text", F->edtName, Rect(0, 0, 70, 17)),
      pixel("edit background", F->edtName, 120, 8, window),
      caption("memo first line", F->memNotes, Rect(0, 0, 140, LineHeight(F->memNotes))),
      caption("memo second line", F->memNotes, Rect(0, LineHeight(F->memNotes), 140, 2 * LineHeight(F->memNotes))),
      caption("combo text", F->cboChoice, Rect(0, 0, 100, 17)),
      caption("list item", F->lstItems, Rect(0, 0, 120, 13)),
      caption("second list item", F->lstItems, Rect(0, 13, 120, 26)),
      caption("grid fixed cell", F->grdCells, head),
      caption("grid cell", F->grdCells, cell),
      caption("date", F->dtpDate, Rect(0, 0, 90, 17)),
      caption("speed button caption", F->btnSpeed, Rect(20, 4, 80, 21)),
      pixel("speed button raised edge", F->btnSpeed, 1, 1, light),
      pixel("speed button shadow", F->btnSpeed, 98, 23, shadow),
      caption("bit button caption", F->btnBit, Rect(20, 4, 95, 21)),
      pixel("bevel top-left", F->bvlBox, 0, 0, shadow),
      pixel("bevel bottom-right", F->bvlBox, 99, 49, light),
      caption("panel caption", F->pnlCaption, Rect(10, 10, 110, 40)),
      pixel("panel bevel top-left", F->pnlCaption, 0, 0, light),
      pixel("panel bevel bottom-right", F->pnlCaption, 119, 49, shadow),
      pixel("image", F->imgPicture, 20, 10, ColorToRGB(clBlue)),
      pixel("paint box fill", F->pbxPaint, 30, 5, ColorToRGB(clYellow)),
      pixel("paint box line", F->pbxPaint, 30, 20, ColorToRGB(clRed)),
      caption("label in the scroll box", F->lblInScroll, F->lblInScroll->ClientRect()),
      caption("first status panel", s, Rect(p0.Left, p0.Top, p0.Left + Width(s, "First panel") + 4, p0.Bottom)),
      caption("second status panel", s, Rect(p1.Left, p1.Top, p1.Left + Width(s, "Second panel") + 4, p1.Bottom)),
      pixel("status panel bevel", s, p0.Left + 20, p0.Top, shadow),
  };
}

// The failures of the probes on a picture of the form.
std::vector<std::string> Check(TfrmGallery* F, const TGuiDriver::TPixels& Pixels) {
  // Failures are collected rather than reported at once, so one run names them all; an empty list
  // means success.
  std::vector<std::string> failures;
  TPoint origin = F->ClientToScreen({0, 0});
  for (const TProbe& p : Probes(F)) {
    TPoint at = p.Control->ClientToScreen({0, 0});
    TRect r = p.Area;
    // Moves the area from control coordinates to picture coordinates, whose zero is the form's
    // client corner. The speed button sits at (200, 136), so its probe at (1, 1) reads picture
    // pixel (201, 137).
    OffsetRect(r, at.X - origin.X, at.Y - origin.Y);
    if (p.Text) {
      Integer n = CountNear(Pixels, r, p.Color);
      // Fewer than 4 matching pixels counts as missing text. The check shows that something in the
      // text colour is there, not which words it spells.
      if (n < 4) failures.push_back(p.What + ": " + std::to_string(n) + " text pixels");
    } else if (COLORREF c = Pixels.At(r.Left, r.Top); c != p.Color) {
      // The colour is printed as a decimal COLORREF with red in the lowest byte: pure red reads
      // 255, pure blue 16711680.
      failures.push_back(p.What + ": colour " + std::to_string(c) + " at " + std::to_string(r.Left) + "," +
                         std::to_string(r.Top));
    }
  }
  return failures;
}

using GalleryTest = GuiTest;

TEST_F(GalleryTest, EveryStandardControlShowsItsTextAndFrames) {
  auto* form = Application->CreateForm<TfrmGallery>();
  form->Show();
  // Layout and painting must settle before sizes are compared or pixels grabbed.
  TGuiDriver::WaitIdle();
  // Sanity of the layout the probes rely on: the auto-sized labels took their text's size.
  EXPECT_EQ(form->lblAuto->Width(), Width(form->lblAuto, "Auto-sized label"));
  EXPECT_EQ(form->lblAuto->Height(), LineHeight(form->lblAuto));
  EXPECT_EQ(form->stbStatus->Top() + form->stbStatus->Height(), form->ClientHeight());
  EXPECT_NE(TGuiDriver::FindMenuItem(form->mnuMain, "File|Exit"), nullptr);

  TGuiDriver::TPixels rendered = TGuiDriver::GrabPixels(form);
  ASSERT_EQ(rendered.Width, form->ClientWidth());
  EXPECT_EQ(Check(form, rendered), std::vector<std::string>{});

  if (TGuiDriver::PlatformName() == "xcb") {
    // A real window system: what the screen shows at the form's place passes the same checks.
    TGuiDriver::TPixels screen = TGuiDriver::GrabScreenPixels(form);
    ASSERT_EQ(screen.Width, form->ClientWidth()) << "the form never showed on the screen";
    EXPECT_EQ(Check(form, screen), std::vector<std::string>{});
  }
}

}  // namespace
