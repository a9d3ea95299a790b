/*
 * Draws a ruler for a rich-text edit and lets the user set paragraph indents by dragging three
 * markers along it. A marker handles its own mouse drag within its limits and reports the drop to
 * the panel, which snaps it to the scale's divisions, converts pixels to twips and hands the
 * indent to the edit. UpdateMarkers goes the other way, from the edit's indents to marker
 * positions. Both directions measure from the scale rectangle, so it must be recalculated after a
 * width change and before limits or positions are taken from it.
 */
#include "controls/richtext/xqTrackIcon.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/Printers.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/Streams.h"
#include "framework/rtl/SysUtils.h"

namespace {

constexpr double kCmPerInch = 2.537;
// In screen pixels, measured between the left edges of the markers.
constexpr Integer kMarkerGap = 48;

// An 11 x 11 marker on a pure green background (the bottom-left pixel, drawn transparent): a
// five-sided shape in button face with a black outline, pointing up or down.
std::vector<Byte> MarkerBmp(bool Up) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(11, 11);
  TCanvas* c = bmp.Canvas();
  // Both shapes leave column 0 and row 10 or its corner uncovered, so the bottom-left pixel keeps
  // this green for Paint to read.
  c->Brush()->SetColor(clLime);
  c->FillRect(TRect{0, 0, 11, 11});
  c->Brush()->SetColor(clSilver);
  c->Pen()->SetColor(clBlack);
  if (Up)
    c->Polygon({TPoint{5, 0}, TPoint{9, 4}, TPoint{9, 9}, TPoint{1, 9}, TPoint{1, 4}});
  else
    c->Polygon({TPoint{1, 1}, TPoint{9, 1}, TPoint{9, 6}, TPoint{5, 10}, TPoint{1, 6}});
  // The bytes are copied out because the stream's memory goes when the function returns.
  TMemoryStream s;
  bmp.SaveToStream(&s);
  const Byte* p = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(p, p + s.Size());
}

// The constant exists for its side effect: initialising it registers the bitmaps under the names
// Build passes to AddMarker, so the names must agree.
const bool gRulerMarkers = [] {
  RegisterBitmapResource("xqRulerUp", MarkerBmp(true));
  RegisterBitmapResource("xqRulerDown", MarkerBmp(false));
  return true;
}();

}  // namespace

// Takes the full physical page width, not just the printable part: 5100 pixels at 600 per inch
// give 12240 twips, or 8.5 inches. The product is formed in 64 bits, and the resolution is held to
// at least 1 so the division cannot be by zero.
Integer PrinterPageWidthTwips() {
  HDC dc = Printer()->Handle();
  TPoint page;
  Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &page);
  const Integer res = std::max<Integer>(1, GetDeviceCaps(dc, LOGPIXELSX));
  return static_cast<Integer>(static_cast<Int64>(page.X) * 1440 / res);
}

// ==== TxqTrackIcon ================================================================================

TxqTrackIcon::TxqTrackIcon(TComponent* AOwner) : TGraphicControl(AOwner), FBitmap(std::make_unique<TBitmap>()) {
  (void)gRulerMarkers;
}

TxqTrackIcon::~TxqTrackIcon() = default;

// The control takes the bitmap's size, which Build later uses to place the marker. An empty name
// is stored but leaves the previous picture and size; an unchanged name only repaints.
void TxqTrackIcon::SetBitmapName(const std::string& Value) {
  if (Value != FBitmapName) {
    FBitmapName = Value;
    if (!Value.empty()) {
      FBitmap->LoadFromResourceName(Value);
      SetBounds(Left(), Top(), FBitmap->Width(), FBitmap->Height());
    }
  }
  Invalidate();
}

void TxqTrackIcon::Paint() {
  if (FBitmap->Empty()) return;
  const Integer w = FBitmap->Width(), h = FBitmap->Height();
  const TRect r{0, 0, w, h};
  const TColor transparent = FBitmap->Canvas()->Pixel(0, h - 1);
  Canvas()->Brush()->SetStyle(bsClear);
  Canvas()->BrushCopy(r, FBitmap.get(), r, transparent);
}

void TxqTrackIcon::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft) TrackDrag(X, Y);
}

// The drag follows the mouse messages the icon receives while it holds the capture (taken on the
// button press): each move puts the point first pressed under the cursor again.
void TxqTrackIcon::TrackDrag(Integer X, Integer Y) {
  FTracking = true;
  FMoved = false;
  FStartX = X;
  FStartY = Y;
  if (!MouseCapture()) SetMouseCapture(true);
}

void TxqTrackIcon::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!FTracking) return;
  // A move message without motion must not turn a click into a drag. Once the marker has moved,
  // returning to the starting point counts as a move too.
  if (!FMoved && X == FStartX && Y == FStartY) return;
  FMoved = true;
  // X is relative to the icon, which moves along with the drag. With Left 100, a press at 5 and a
  // move to 9, Left becomes 104 and the cursor is at 5 within the icon again.
  MoveTo(Left() + X - FStartX);
}

// The drag state is cleared and the capture released before OnEndDrag runs, since its handler
// repositions the marker. Releasing another button leaves the drag going, and a click without
// movement reports no drop.
void TxqTrackIcon::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  const bool ended = FTracking && Button == mbLeft;
  if (ended) {
    FTracking = false;
    if (MouseCapture()) SetMouseCapture(false);
  }
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (ended && FMoved && OnEndDrag) OnEndDrag(this);
}

// A limit of 0 means no limit on that side.
void TxqTrackIcon::MoveTo(Integer Value) {
  if (MinValue != 0 && Value < MinValue)
    SetLeft(MinValue);
  else if (MaxValue != 0 && Value > MaxValue)
    SetLeft(MaxValue);
  else
    SetLeft(Value);
}

// ==== TxqRulerPanel ===============================================================================

TxqRulerPanel::TxqRulerPanel(TComponent* AOwner) : TPanel(AOwner) {}

// The 6-pixel inset at each end is the 12 that SizeToPage adds and Paint subtracts: a panel 636
// wide has its scale from 6 to 630.
void TxqRulerPanel::UpdateScaleRect() { FScale = TRect{6, 4, Width() - 6, Height() - 4}; }

TxqTrackIcon* TxqRulerPanel::AddMarker(TComponent* AOwner, const char* BitmapName) {
  auto* m = new TxqTrackIcon(AOwner);
  m->SetParent(this);
  m->SetBitmapName(BitmapName);
  m->OnEndDrag = [this](TObject* Sender) { MarkerDropped(Sender); };
  return m;
}

// Edit may be null, in which case the ruler takes the window's client width. It is used only for
// sizing here and is not kept; later calls find the edit through the parent.
TxqRulerPanel* TxqRulerPanel::Build(TComponent* AOwner, TWinControl* Window, Integer ATop, IxqRulerEdit* Edit) {
  auto* r = new TxqRulerPanel(AOwner);
  r->SetParent(Window);
  const Integer ppi = Screen->PixelsPerInch();
  r->SetBounds(0, ATop, Window->ClientWidth(), ppi < 97 ? 25 : 27);
  r->SetAlign(alTop);
  r->SetBevelOuter(bvNone);
  r->UpdateScaleRect();
  // Top alignment would stretch the panel to its parent's width, so it ends before the page width
  // is set.
  r->SetAlign(alNone);
  r->FLeftMarker = r->AddMarker(AOwner, "xqRulerUp");
  r->FRightMarker = r->AddMarker(AOwner, "xqRulerUp");
  r->FFirstMarker = r->AddMarker(AOwner, "xqRulerDown");
  if (Edit && Edit->UsesPrinterWidth()) r->SizeToPage(Edit);
  else r->SetWidth(Window->ClientWidth());
  r->UpdateScaleRect();
  const TRect& s = r->FScale;
  for (TxqTrackIcon* m : {r->FLeftMarker, r->FRightMarker, r->FFirstMarker}) {
    const Integer h = m->Width() / 2;
    // The limits apply to the marker's left edge but put its centre on the ends of the scale: for
    // an 11-pixel marker the minimum is 6 - 5 = 1.
    m->MinValue = s.Left - h;
    m->MaxValue = s.Right - h;
  }
  const Integer h = r->FLeftMarker->Width() / 2;
  // These are starting positions, which UpdateMarkers replaces with the edit's real indents.
  r->FLeftMarker->SetBounds(s.Left - h, s.Bottom - r->FLeftMarker->Height() + 4, r->FLeftMarker->Width(),
                            r->FLeftMarker->Height());
  r->FRightMarker->SetBounds(s.Right - h, s.Bottom - r->FRightMarker->Height() + 4, r->FRightMarker->Width(),
                             r->FRightMarker->Height());
  r->FFirstMarker->SetBounds(s.Left - h + 10, s.Top - 2, r->FFirstMarker->Width(), r->FFirstMarker->Height());
  return r;
}

// The parent must implement IxqRulerHost and have an edit, otherwise this raises EInvalidCast.
// Painting, conversions and drops all depend on it.
IxqRulerEdit* TxqRulerPanel::Edit() const {
  auto* host = dynamic_cast<IxqRulerHost*>(Parent());
  IxqRulerEdit* e = host ? host->RulerEdit() : nullptr;
  if (!e) throw EInvalidCast("Invalid class typecast");
  return e;
}

double TxqRulerPanel::PixelsPerUnit(IxqRulerEdit* E) const {
  const double ppi = E->ScreenPixelsPerInch();
  return E->MeasuresInCentimeters() ? ppi / kCmPerInch : ppi;
}

Integer TxqRulerPanel::ScreenPixelsToTwips(Integer Pixels) {
  return Pixels * 1440 / std::max<Integer>(1, Edit()->ScreenPixelsPerInch());
}

// The fraction is cut off, so a round trip can lose a little: at 96 pixels per inch, 100 twips
// become 6 pixels, which convert back to 90.
Integer TxqRulerPanel::TwipsToScreenPixels(Integer Twips) {
  return Twips * Edit()->ScreenPixelsPerInch() / 1440;
}

Integer TxqRulerPanel::PrinterPixelsToTwips(Integer Pixels) {
  const Integer res = std::max<Integer>(1, GetDeviceCaps(Printer()->Handle(), LOGPIXELSX));
  return static_cast<Integer>(static_cast<Int64>(Pixels) * 1440 / res);
}

namespace {
// The printed text's width in inches: the page less the left and right margins.
double PrintedWidthInches(IxqRulerEdit* E) {
  // The margins come in the edit's own unit and are brought to inches before the subtraction. A
  // 12240-twip page with margins of 1 inch each leaves 6.5 inches.
  double margins = E->PrintMarginLeft() + E->PrintMarginRight();
  if (E->MeasuresInCentimeters()) margins /= kCmPerInch;
  return PrinterPageWidthTwips() / 1440.0 - margins;
}
}  // namespace

void TxqRulerPanel::SizeToPage(IxqRulerEdit* E) {
  const double inches = PrintedWidthInches(E);
  // At 96 pixels per inch, 6.5 inches give 624 + 12 = 636 pixels, leaving exactly 624 for the
  // scale.
  SetWidth(static_cast<Integer>(std::trunc(E->ScreenPixelsPerInch() * inches)) + 12);
  UpdateScaleRect();
  // Only the right limits follow the width; the left ones depend on the fixed inset.
  for (TxqTrackIcon* m : {FLeftMarker, FRightMarker, FFirstMarker})
    if (m) m->MaxValue = FScale.Right - m->Width() / 2;
}

void TxqRulerPanel::Paint() {
  TPanel::Paint();
  IxqRulerEdit* e = Edit();
  const double u = PixelsPerUnit(e);
  const Integer L = FScale.Left, T = FScale.Top, R = FScale.Right, B = FScale.Bottom;
  TCanvas* c = Canvas();
  c->Brush()->SetColor(clWhite);
  c->FillRect(FScale);
  auto line = [c](TColor Color, std::initializer_list<TPoint> Points) {
    c->Pen()->SetColor(Color);
    auto it = Points.begin();
    c->MoveTo(it->X, it->Y);
    for (++it; it != Points.end(); ++it) c->LineTo(it->X, it->Y);
  };
  line(clBtnShadow, {TPoint{L - 1, B}, TPoint{L - 1, T}, TPoint{R + 1, T}});
  line(clBlack, {TPoint{L, B}, TPoint{L, T + 1}, TPoint{R + 1, T + 1}});
  line(clBtnFace, {TPoint{L - 1, B}, TPoint{R + 1, B}, TPoint{R + 1, T}});
  line(clBtnHighlight, {TPoint{L - 1, B + 1}, TPoint{R + 2, B + 1}, TPoint{R + 2, T}});

  const bool cm = e->MeasuresInCentimeters();
  double length;
  if (e->UsesPrinterWidth())
    length = PrintedWidthInches(e) * (cm ? kCmPerInch : 1.0);
  else
    length = (e->EditWidth() - 12) / u;
  // Quarters of a centimetre or eighths of an inch, the same grid as SnappedLeft; changing one
  // requires changing the other.
  const Integer d = cm ? 4 : 8;
  c->Pen()->SetColor(clBlack);
  c->Brush()->SetStyle(bsClear);
  for (Integer n = 0; n <= static_cast<Integer>(std::trunc(length)) + 1 && n < length; ++n) {
    if (n > 0) {
      const std::string text = IntToStr(n);
      c->TextOut(static_cast<Integer>(std::trunc(n * u + L - c->TextWidth(text) / 2.0)), T + 3, text);
    }
    for (Integer i = 1; i < d; ++i) {
      const double at = n + static_cast<double>(i) / d;
      // Ticks stop short of the end: with a length of 6.5 inches the last one is at 6.375.
      if (at >= length) break;
      const Integer x = L + static_cast<Integer>(std::trunc(at * u));
      // The half-unit tick is drawn longer than the others.
      if (i == d / 2) {
        c->MoveTo(x, T + 7);
        c->LineTo(x, B - 5);
      } else {
        c->MoveTo(x, T + 8);
        c->LineTo(x, B - 7);
      }
    }
  }
}

// The left indent is an offset from the first line's: at 96 pixels per inch, a start of 720 and an
// offset of 360 put the markers' centres 48 and 72 pixels into the scale. Positions are set
// directly, not through MoveTo, so the drag limits do not apply. Before the markers exist it does
// nothing.
void TxqRulerPanel::UpdateMarkers() {
  if (!FLeftMarker) return;
  IxqRulerEdit* e = Edit();
  Integer offset = 0, right = 0, start = 0;
  e->GetIndents(offset, right, start);
  const Integer L = FScale.Left;
  const Integer first = TwipsToScreenPixels(start);
  FLeftMarker->SetLeft(L + first + TwipsToScreenPixels(offset) - FLeftMarker->Width() / 2);
  FFirstMarker->SetLeft(L + first - FFirstMarker->Width() / 2);
  FRightMarker->SetLeft(Width() - TwipsToScreenPixels(right) - FRightMarker->Width());
}

// The grid is 1/8 inch or 1/4 cm: the centre's distance from the scale's start, in thousandths of a
// unit, is cut down to a whole division and put back on the division's tick.
Integer TxqRulerPanel::SnappedLeft(TxqTrackIcon* Marker, IxqRulerEdit* E) const {
  const double u = PixelsPerUnit(E);
  const Integer step = E->MeasuresInCentimeters() ? 250 : 125;
  const double units = (Marker->Left() - Marker->MinValue) / u;
  Integer thousandths = static_cast<Integer>(std::trunc(units * 1000.0));
  // At 96 pixels per inch, a marker 100 pixels along is at 1041 thousandths; removing the
  // remainder 41 gives 1000, and so 96 pixels.
  thousandths -= thousandths % step;
  // The tiny addition keeps a rounding error just below a whole pixel from costing that pixel.
  Integer left = Marker->MinValue + static_cast<Integer>(std::trunc(u * thousandths / 1000.0 + 1e-9));
  if (Marker->MaxValue != 0) left = std::min(left, Marker->MaxValue);
  return left;
}

void TxqRulerPanel::MarkerDropped(TObject* Marker) {
  if (Marker != FLeftMarker && Marker != FRightMarker && Marker != FFirstMarker) return;
  IxqRulerEdit* e = Edit();
  // All three are snapped for the comparison, but only the dropped marker moves. The gap takes
  // precedence over the grid: with the right marker snapped to 300, an indent marker stops at 252
  // even if no tick is there.
  const Integer sl = SnappedLeft(FLeftMarker, e), sr = SnappedLeft(FRightMarker, e),
                sf = SnappedLeft(FFirstMarker, e);
  // The indent markers never come closer than the gap to the right-indent marker (nor leave the
  // scale on the left).
  if (Marker == FLeftMarker)
    FLeftMarker->SetLeft(std::max(FLeftMarker->MinValue, std::min(sl, sr - kMarkerGap)));
  else if (Marker == FRightMarker)
    FRightMarker->SetLeft(std::max(sr, std::max(sl, sf) + kMarkerGap));
  else
    FFirstMarker->SetLeft(std::max(FFirstMarker->MinValue, std::min(sr - kMarkerGap, sf)));

  if (Marker == FRightMarker) {
    // The scale's right end: where the marker stands at its limit plus its width, so that the
    // indent read back by UpdateMarkers puts the marker where it was dropped.
    const Integer end = FRightMarker->MaxValue + 2 * (FRightMarker->Width() / 2);
    e->SetRightIndent(ScreenPixelsToTwips(end - FRightMarker->Left() - e->GutterWidth() - 4));
  } else {
    // Both values are sent together because moving the first-line marker alone also changes the
    // offset to the left marker, which stays in place. Markers at 48 and 72 pixels give a start of
    // 720 and an offset of 360 at 96 pixels per inch.
    const Integer first = ScreenPixelsToTwips(FFirstMarker->Left() - FFirstMarker->MinValue);
    const Integer left = ScreenPixelsToTwips(FLeftMarker->Left() - FLeftMarker->MinValue);
    e->SetStartIndent(first, left - first);
  }
}
