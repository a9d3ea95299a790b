/*
 * Runs a component timer on the layer's clock and paints the simple extra controls with GDI calls
 * and canvas strokes. Timer setters funnel into one routine that drops the running layer timer
 * before starting another, and its tick reaches the event handler through a virtual method. The
 * panel reserves the same margins when it aligns children as when it paints bevels and border, so
 * the two calculations must change together. Static initialisation at the end publishes selected
 * properties for access by name.
 */
#include "framework/gui/ExtCtrls.h"

#include "framework/gui/AppInternal.h"
#include "framework/gui/GdiDc.h"
#include "framework/rtl/TypInfo.h"

// ---- TTimer ----
TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) { UpdateTimer(); }

// The layer timer's callback holds a raw pointer to this object, so it has to be stopped before
// the object goes.
TTimer::~TTimer() {
  if (FId) StopLayerTimer(FId);
}

void TTimer::SetEnabled(bool V) {
  if (V == FEnabled) return;
  FEnabled = V;
  UpdateTimer();
}

// Setting the value already held returns early and leaves the current period running. Zero stops
// the ticks while FEnabled stays true, so a later non-zero interval starts them again.
void TTimer::SetInterval(Cardinal V) {
  if (V == FInterval) return;
  FInterval = V;
  UpdateTimer();
}

void TTimer::Loaded() {
  TComponent::Loaded();
  UpdateTimer();
}

// FId is 0 while no layer timer runs. Stopping the old one first keeps this component to a single
// timer and makes each call begin a full interval.
void TTimer::UpdateTimer() {
  if (FId) {
    StopLayerTimer(FId);
    FId = 0;
  }
  if (FEnabled && FInterval > 0) FId = StartLayerTimer([this] { Timer(); }, FInterval);
}

void TTimer::Timer() {
  if (OnTimer) OnTimer(this);
}

// ---- TCustomPanel ----
TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csOpaque, csDoubleClicks,
                  csReplicatable};
  SetColor(clBtnFace);
  SetBounds(0, 0, 185, 41);
}

void TCustomPanel::CreateParams(TCreateParams& P) {
  TCustomControl::CreateParams(P);
  if (FBorderStyle != bsSingle) return;
  if (Ctl3D) P.ExStyle |= WS_EX_CLIENTEDGE;
  else P.Style |= WS_BORDER;
}

void TCustomPanel::SetBorderStyle(TBorderStyle V) {
  if (V == FBorderStyle) return;
  FBorderStyle = V;
  // The border is part of the window styles set in CreateParams, so the window is made anew; the
  // client area changes with it, hence the realign.
  RecreateWnd();
  Realign();
}

// With FBorderWidth 4 and both bevels on at width 1, children lose 4 + 1 + 1 = 6 pixels on each
// side, matching the insets in Paint.
void TCustomPanel::AlignControls(TControl* AControl, TRect& R) {
  Integer inset = FBorderWidth;
  if (FBevelOuter != bvNone) inset += FBevelWidth;
  if (FBevelInner != bvNone) inset += FBevelWidth;
  InflateRect(R, -inset, -inset);
  TCustomControl::AlignControls(AControl, R);
}

void TCustomPanel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  HDC dc = c->Handle();
  // Draws FBevelWidth nested one-pixel rings and shrinks the shared r past each, so later steps
  // start inside. At 185 by 41, one ring leaves (1, 1, 184, 40). Bottom and right come last and
  // own the corners they share with the other edges. bvSpace is coloured like bvRaised.
  auto bevel = [&](TPanelBevel b) {
    if (b == bvNone) return;
    COLORREF tl = ColorToRGB(b == bvLowered ? clBtnShadow : clBtnHighlight);
    COLORREF br = ColorToRGB(b == bvLowered ? clBtnHighlight : clBtnShadow);
    for (Integer i = 0; i < FBevelWidth; ++i) {
      HBRUSH a = CreateSolidBrush(tl), z = CreateSolidBrush(br);
      ::FillRect(dc, Rect(r.Left, r.Top, r.Right, r.Top + 1), a);
      ::FillRect(dc, Rect(r.Left, r.Top, r.Left + 1, r.Bottom), a);
      ::FillRect(dc, Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom), z);
      ::FillRect(dc, Rect(r.Right - 1, r.Top, r.Right, r.Bottom), z);
      DeleteObject(a);
      DeleteObject(z);
      InflateRect(r, -1, -1);
    }
  };
  bevel(FBevelOuter);
  InflateRect(r, -FBorderWidth, -FBorderWidth);
  bevel(FBevelInner);
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  std::string cap = Caption();
  if (!cap.empty()) {
    c->Brush()->SetStyle(bsClear);
    c->Font()->Assign(Font());
    // DT_VCENTER takes effect only together with DT_SINGLELINE.
    Integer fmt = DT_VCENTER | DT_SINGLELINE | (FAlignment == taCenter ? DT_CENTER : FAlignment == taRightJustify ? DT_RIGHT : DT_LEFT);
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, Font()->Handle());
    ::SetTextColor(dc, ColorToRGB(Font()->Color()));
    DrawText(dc, cap, -1, &r, fmt);
  }
}

// ---- TPaintBox, TBevel, TImage ----
TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) {
  ControlStyle.Include(csReplicatable);
  SetBounds(0, 0, 105, 105);
}

void TPaintBox::Paint() {
  if (OnPaint) OnPaint(this);
}

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 50, 50); }

void TBevel::Paint() {
  TCanvas* c = Canvas();
  TColor a = Style == bsLowered ? clBtnShadow : clBtnHighlight;
  TColor b = Style == bsLowered ? clBtnHighlight : clBtnShadow;
  Integer w = Width(), h = Height();
  auto line = [&](TColor col, Integer x1, Integer y1, Integer x2, Integer y2) {
    c->Pen()->SetColor(col);
    c->MoveTo(x1, y1);
    c->LineTo(x2, y2);
  };
  switch (Shape) {
    case bsBox:
    case bsFrame:
      line(a, 0, h - 1, 0, 0);
      line(a, 0, 0, w - 1, 0);
      line(b, w - 1, 0, w - 1, h - 1);
      // LineTo leaves out its end point, so the stroke runs to -1 to cover x = 0. The bottom left
      // pixel, first drawn in a, therefore ends up in b.
      line(b, w - 1, h - 1, -1, h - 1);
      break;
    case bsTopLine: line(a, 0, 0, w, 0); line(b, 0, 1, w, 1); break;
    case bsBottomLine: line(a, 0, h - 2, w, h - 2); line(b, 0, h - 1, w, h - 1); break;
    case bsLeftLine: line(a, 0, 0, 0, h); line(b, 1, 0, 1, h); break;
    case bsRightLine: line(a, w - 2, 0, w - 2, h); line(b, w - 1, 0, w - 1, h); break;
    case bsSpacer: break;
  }
}

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), FPicture(std::make_unique<TPicture>()) {
  SetBounds(0, 0, 105, 105);
  FPicture->OnChange = [this](TObject*) { Invalidate(); };
}
TImage::~TImage() = default;

void TImage::Paint() {
  TGraphic* g = FPicture->Graphic();
  if (!g || g->Empty()) return;
  if (Stretch) {
    Canvas()->StretchDraw(ClientRect(), g);
  } else {
    // A 50-pixel graphic in a width of 105 starts at 27. A larger one gets a negative offset, so
    // its middle stays in view.
    Integer x = Center ? (Width() - g->Width()) / 2 : 0;
    Integer y = Center ? (Height() - g->Height()) / 2 : 0;
    Canvas()->Draw(x, y, g);
  }
}

// ---- Published properties (read and written by name) ----------------------------------------------------
namespace {
// The initialiser exists for its side effect of registering at program start. Enumerations travel
// as ordinals, bvRaised as 2 for instance, so reordering an enum changes what stored numbers mean.
const bool kExtCtrlsPublished = [] {
  TPublisher<TCustomPanel>()
      .Prop("Caption", tkLString, [](TCustomPanel& p) { return Variant(p.Caption()); },
            [](TCustomPanel& p, const Variant& v) { p.SetCaption(v.AsString()); })
      .Prop("BorderStyle", tkEnumeration, [](TCustomPanel& p) { return Variant(static_cast<Integer>(p.BorderStyle())); },
            [](TCustomPanel& p, const Variant& v) { p.SetBorderStyle(static_cast<TBorderStyle>(v.AsInt64())); })
      .Prop("BevelOuter", tkEnumeration, [](TCustomPanel& p) { return Variant(static_cast<Integer>(p.BevelOuter())); },
            [](TCustomPanel& p, const Variant& v) { p.SetBevelOuter(static_cast<TPanelBevel>(v.AsInt64())); })
      .Prop("BevelInner", tkEnumeration, [](TCustomPanel& p) { return Variant(static_cast<Integer>(p.BevelInner())); },
            [](TCustomPanel& p, const Variant& v) { p.SetBevelInner(static_cast<TPanelBevel>(v.AsInt64())); });
  TPublisher<TImage>()
      .Field("Transparent", &TImage::Transparent)
      .Field("Stretch", &TImage::Stretch)
      .Field("Center", &TImage::Center)
      .Field("AutoSize", &TImage::AutoSize);
  TPublisher<TTimer>()
      .Prop("Enabled", tkEnumeration, [](TTimer& t) { return Variant(t.Enabled()); },
            [](TTimer& t, const Variant& v) { t.SetEnabled(v.AsBoolean()); })
      .Prop("Interval", tkInteger, [](TTimer& t) { return Variant(static_cast<Integer>(t.Interval())); },
            [](TTimer& t, const Variant& v) { t.SetInterval(static_cast<Cardinal>(v.AsInt64())); });
  return true;
}();
}  // namespace
