/*
 * Draws and runs speed buttons and bitmap buttons; both paint through DrawButtonGlyphAndCaption,
 * which measures glyph and caption, places them and hands the glyph to PaintGlyph. A speed button
 * keeps two things in step: FDown, the latched value, and FState, the look on the screen, which
 * setters, mouse events and Paint itself move. Speed buttons with the same non-zero GroupIndex
 * under one parent form a group, settled by UpdateExclusive. A bitmap button takes caption, modal
 * result and a drawn glyph from its Kind. A static initializer at the end registers properties of
 * both classes for access by name.
 */
#include "framework/gui/Buttons.h"

#include <algorithm>

#include "framework/gui/AppInternal.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/rtl/TypInfo.h"

namespace {

// Which of the glyph's images a state shows (images missing from the glyph fall back to the first).
Integer GlyphImage(TButtonState State, TNumGlyphs NumGlyphs) {
  Integer i = State == bsDisabled ? 1 : State == bsDown ? 2 : State == bsExclusive ? 3 : 0;
  // A latched button without a fourth image shows the pressed one (index 2) when there are three.
  // With two images, bsDown gives 2, which is out of range, so it falls back to 0.
  if (i >= NumGlyphs) i = (State == bsExclusive && NumGlyphs >= 3) ? 2 : 0;
  return i;
}

// Copies the glyph image's opaque pixels; a disabled button without its own disabled image gets an
// etched copy (highlight one pixel down-right, shadow on top), as the classic look has it.
void PaintGlyph(TCanvas* Canvas, TBitmap* Glyph, TNumGlyphs NumGlyphs, TButtonState State, Integer X, Integer Y) {
  // The images lie side by side with equal widths: a 36 x 18 bitmap holding 2 gives w = 18, and
  // image 1 starts at column 18. The max keeps a count of 0 from dividing by zero.
  Integer w = Glyph->Width() / std::max<Integer>(1, NumGlyphs), h = Glyph->Height();
  Integer image = GlyphImage(State, NumGlyphs);
  // Image 0 for a disabled button means the glyph has no disabled image, so the etched look has to
  // stand in for it.
  bool etch = State == bsDisabled && image == 0;
  TColor transparent = ColorToRGB(Glyph->TransparentColor());
  TCanvas* src = Glyph->Canvas();
  for (Integer py = 0; py < h; ++py) {
    for (Integer px = 0; px < w; ++px) {
      TColor c = src->Pixel(image * w + px, py);
      if (c == transparent) continue;
      if (etch) {
        // The glyph's own colour is dropped here: when etching, its opaque pixels serve as a mask.
        Canvas->SetPixel(X + px + 1, Y + py + 1, ColorToRGB(clBtnHighlight));
      } else {
        Canvas->SetPixel(X + px, Y + py, c);
      }
    }
  }
  // The shadow goes over the finished highlight, so it wins where the two overlap and the
  // highlight shows just along the lower right edges. Reading without an image offset is right
  // because etching implies image 0.
  if (etch) {
    for (Integer py = 0; py < h; ++py)
      for (Integer px = 0; px < w; ++px)
        if (src->Pixel(px, py) != transparent) Canvas->SetPixel(X + px, Y + py, ColorToRGB(clBtnShadow));
  }
}

// The stock glyphs of TBitBtn: two 18 x 18 images (normal, disabled) on the olive transparent colour.
void MakeStockGlyph(TBitBtnKind Kind, TBitmap* Glyph) {
  // The size has to agree with the NumGlyphs of 2 that SetKind stores; PaintGlyph splits the
  // bitmap by that count.
  Glyph->SetSize(36, 18);
  TCanvas* c = Glyph->Canvas();
  c->Brush()->SetColor(clOlive);
  c->FillRect(Rect(0, 0, 36, 18));
  for (Integer image = 0; image < 2; ++image) {
    // Column offset of the image being drawn: the same strokes land at 0 to 17 for the normal
    // image and 18 to 35, in gray, for the disabled one.
    Integer o = image * 18;
    TColor ink = image == 1 ? clGray : Kind == bkOK || Kind == bkYes || Kind == bkAll ? clGreen
                                     : Kind == bkHelp || Kind == bkRetry               ? clNavy
                                                                                       : clRed;
    c->Pen()->SetColor(ink);
    c->Pen()->SetWidth(2);
    switch (Kind) {
      case bkOK:
      case bkYes:
      case bkAll:
        c->MoveTo(o + 3, 9);
        c->LineTo(o + 7, 13);
        c->LineTo(o + 15, 4);
        break;
      case bkCancel:
      case bkAbort:
      case bkNo:
        c->MoveTo(o + 4, 4);
        c->LineTo(o + 14, 14);
        c->MoveTo(o + 14, 4);
        c->LineTo(o + 4, 14);
        break;
      case bkHelp:
        c->MoveTo(o + 5, 6);
        c->LineTo(o + 7, 3);
        c->LineTo(o + 11, 3);
        c->LineTo(o + 13, 6);
        c->LineTo(o + 9, 10);
        c->LineTo(o + 9, 12);
        c->MoveTo(o + 9, 14);
        c->LineTo(o + 9, 16);
        break;
      case bkRetry:
        c->Arc(o + 3, 3, o + 15, 15, o + 15, 9, o + 9, 3);
        c->MoveTo(o + 9, 3);
        c->LineTo(o + 12, 1);
        break;
      case bkIgnore:
        c->MoveTo(o + 3, 9);
        c->LineTo(o + 15, 9);
        break;
      case bkClose:
        c->Brush()->SetStyle(bsClear);
        c->Rectangle(o + 4, 2, o + 14, 16);
        c->Brush()->SetStyle(bsSolid);
        break;
      case bkCustom: break;
    }
  }
  c->Pen()->SetWidth(1);
}

struct TKindInfo {
  const char* Caption;
  TModalResult Result;
};
// Help and Close carry mrNone: Close acts through TBitBtn::Click, which closes the form itself.
// Kinds without a case, bkCustom among them, give an empty caption.
TKindInfo KindInfo(TBitBtnKind K) {
  switch (K) {
    case bkOK: return {"OK", mrOk};
    case bkCancel: return {"Cancel", mrCancel};
    case bkHelp: return {"&Help", mrNone};
    case bkYes: return {"&Yes", mrYes};
    case bkNo: return {"&No", mrNo};
    case bkClose: return {"&Close", mrNone};
    case bkAbort: return {"Abort", mrAbort};
    case bkRetry: return {"&Retry", mrRetry};
    case bkIgnore: return {"&Ignore", mrIgnore};
    case bkAll: return {"&All", mrAll};
    default: return {"", mrNone};
  }
}

}  // namespace

// Lays out along one axis (x for left and right, y for top and bottom) and centres on the other.
// Returns the caption's rectangle, with the pressed shift included; it has no size when the
// caption is empty. Glyph may be null or empty. Enabled decides the disabled look whatever State
// says, so a caller may pass bsUp for a disabled button.
TRect DrawButtonGlyphAndCaption(TCanvas* Canvas, const TRect& Client, TBitmap* Glyph, TNumGlyphs NumGlyphs,
                                const std::string& Caption, TButtonLayout Layout, Integer Margin, Integer Spacing,
                                TButtonState State, bool Enabled) {
  TSize glyph{0, 0};
  if (Glyph && !Glyph->Empty()) glyph = {Glyph->Width() / std::max<Integer>(1, NumGlyphs), Glyph->Height()};
  TRect measure = Rect(0, 0, Client.Width(), 0);
  TSize text{0, 0};
  if (!Caption.empty()) {
    Canvas->TextHeight("0");  // selects the canvas's font into its DC
    DrawText(Canvas->Handle(), Caption, -1, &measure, DT_CALCRECT | DT_SINGLELINE);
    text = {measure.Width(), measure.Height()};
  }
  bool horizontal = Layout == blGlyphLeft || Layout == blGlyphRight;
  Integer total = horizontal ? Client.Width() : Client.Height();
  Integer glyphLen = horizontal ? glyph.cx : glyph.cy;
  Integer textLen = horizontal ? text.cx : text.cy;
  // With one part missing there is no gap to keep. This also replaces a Spacing of -1, so a lone
  // 30-pixel caption in 100 is centred at (100 - 30) / 2 = 35.
  if (glyphLen == 0 || textLen == 0) Spacing = 0;
  // Margin -1 centres the pair; Spacing -1 centres the caption in what is left after the glyph.
  if (Margin == -1) {
    // Both automatic: the free space is split in three. In 100 pixels a glyph of 18 and a text of
    // 30 leave 52, so 17 goes before the glyph and 17 between, and the remaining 18 falls at the
    // end. Parts too large for the client give 0, never a negative offset.
    if (Spacing == -1) {
      Integer space = (total - (glyphLen + textLen)) / 3;
      Margin = Spacing = std::max<Integer>(0, space);
    } else {
      // With Spacing 4 the same parts take 52 of 100, so Margin is 24: glyph at 24, caption at 46.
      Margin = std::max<Integer>(0, (total - (glyphLen + Spacing + textLen)) / 2);
    }
  } else if (Spacing == -1) {
    // With Margin 4, 78 pixels remain after the glyph; the 30-pixel text gets (78 - 30) / 2 = 24
    // before it.
    Integer rest = total - (Margin + glyphLen);
    Spacing = std::max<Integer>(0, (rest - textLen) / 2);
  }
  // Offsets of glyph and caption inside Client along the layout's axis.
  Integer glyphAt = 0, textAt = 0;
  switch (Layout) {
    case blGlyphLeft:
    case blGlyphTop:
      glyphAt = Margin;
      textAt = Margin + glyphLen + Spacing;
      break;
    case blGlyphRight:
    case blGlyphBottom:
      // Mirrored: Margin now counts from the far edge. With Margin 24 and Spacing 4 in 100, the
      // glyph is at 58 and the caption at 24.
      glyphAt = total - Margin - glyphLen;
      textAt = glyphAt - Spacing - textLen;
      break;
  }
  // Pressed and latched buttons move glyph and caption together by one pixel down and right, so
  // the content follows the sunken face.
  Integer shift = State == bsDown || State == bsExclusive ? 1 : 0;
  TPoint gp, tp;
  if (horizontal) {
    gp = {Client.Left + glyphAt, Client.Top + (Client.Height() - glyph.cy + 1) / 2};
    tp = {Client.Left + textAt, Client.Top + (Client.Height() - text.cy + 1) / 2};
  } else {
    gp = {Client.Left + (Client.Width() - glyph.cx + 1) / 2, Client.Top + glyphAt};
    tp = {Client.Left + (Client.Width() - text.cx + 1) / 2, Client.Top + textAt};
  }
  gp.X += shift, gp.Y += shift, tp.X += shift, tp.Y += shift;
  if (glyph.cx > 0) PaintGlyph(Canvas, Glyph, NumGlyphs, Enabled ? State : bsDisabled, gp.X, gp.Y);
  TRect tr = Rect(tp.X, tp.Y, tp.X + text.cx, tp.Y + text.cy);
  if (!Caption.empty()) {
    HDC dc = Canvas->Handle();
    // Keeps the text from painting a background box over the face or the glyph.
    SetBkMode(dc, TRANSPARENT);
    if (Enabled) {
      SetTextColor(dc, ColorToRGB(Canvas->Font()->Color()));
      DrawText(dc, Caption, -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else {
      // The disabled caption is etched like the glyph: highlight one pixel down-right first, then
      // shadow over it.
      TRect e = tr;
      OffsetRect(e, 1, 1);
      SetTextColor(dc, ColorToRGB(clBtnHighlight));
      DrawText(dc, Caption, -1, &e, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SetTextColor(dc, ColorToRGB(clBtnShadow));
      DrawText(dc, Caption, -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }
  return tr;
}

// ==== TSpeedButton ============================================================================================
TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), FGlyph(std::make_unique<TBitmap>()) {
  ControlStyle = {csCaptureMouse, csDoubleClicks, csOpaque};
  SetBounds(0, 0, 23, 22);
  SetParentFont(true);
  SetColor(clBtnFace);
}

TSpeedButton::~TSpeedButton() = default;

// Copies Value into the button's own bitmap; null puts an empty bitmap in its place, so FGlyph is
// never null when Paint reads it.
void TSpeedButton::SetGlyph(TBitmap* Value) {
  if (Value) FGlyph->Assign(Value);
  else FGlyph = std::make_unique<TBitmap>();
  // A bitmap whose width is a whole multiple of its height is taken as a row of square images: 32
  // x 16 gives 2, while 80 x 16 gives 5 and leaves the count alone. This overwrites an earlier
  // NumGlyphs, so a count that differs must be set after the glyph.
  if (Value && !Value->Empty() && FGlyph->Height() > 0 && FGlyph->Width() % FGlyph->Height() == 0) {
    Integer n = FGlyph->Width() / FGlyph->Height();
    if (n >= 1 && n <= 4) FNumGlyphs = n;
  }
  Invalidate();
}

void TSpeedButton::SetNumGlyphs(TNumGlyphs Value) {
  FNumGlyphs = std::clamp<Integer>(Value, 1, 4);
  Invalidate();
}

void TSpeedButton::SetFlat(bool Value) {
  if (Value == FFlat) return;
  FFlat = Value;
  Invalidate();
}

// A button that is already down when it joins a group pushes the others up, and its AllowAllUp
// replaces theirs.
void TSpeedButton::SetGroupIndex(Integer Value) {
  if (Value == FGroupIndex) return;
  FGroupIndex = Value;
  UpdateExclusive();
}

void TSpeedButton::SetAllowAllUp(bool Value) {
  if (Value == FAllowAllUp) return;
  FAllowAllUp = Value;
  UpdateExclusive();
}

// Latches or releases a grouped button. Without a group the value is forced to false, so
// GroupIndex must be set before Down.
void TSpeedButton::SetDown(bool Value) {
  if (FGroupIndex == 0) Value = false;
  if (Value == FDown) return;
  // The last button down of a group that does not allow all up stays down.
  if (FDown && !FAllowAllUp) return;
  FDown = Value;
  if (Value) {
    // After a mouse press FState is already bsDown and nothing is invalidated here; MouseUp
    // repaints in that case.
    if (FState == bsUp) Invalidate();
    FState = bsExclusive;
  } else {
    FState = bsUp;
    Repaint();
  }
  if (Value) UpdateExclusive();
}

// Pushes the other buttons of the group up and shares AllowAllUp with them.
void TSpeedButton::UpdateExclusive() {
  // Groups exist among the direct children of one parent: equal indexes under different parents do
  // not affect each other, and a button without a parent changes nobody.
  if (FGroupIndex == 0 || !Parent()) return;
  for (Integer i = 0; i < Parent()->ControlCount(); ++i) {
    auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
    if (!b || b == this || b->FGroupIndex != FGroupIndex) continue;
    // Writes the fields directly, because SetDown would refuse to release a button while
    // AllowAllUp is false.
    if (FDown && b->FDown) {
      b->FDown = false;
      b->FState = bsUp;
      b->Invalidate();
    }
    b->FAllowAllUp = FAllowAllUp;
  }
}

void TSpeedButton::Loaded() {
  TGraphicControl::Loaded();
  // Derives the look from the values just loaded, whatever order the properties arrived in.
  FState = Enabled() ? (FDown ? bsExclusive : bsUp) : bsDisabled;
}

void TSpeedButton::Click() { TGraphicControl::Click(); }

void TSpeedButton::Dispatch(TMessage& M) {
  // An accelerator runs Click directly; the latch is toggled in MouseUp, not on this path. The
  // message ends here even without a match, with Result left as it was, so the base class does not
  // see it.
  if (M.Msg == CM_DIALOGCHAR) {
    if (IsAccel(static_cast<Word>(M.WParam), Caption()) && Enabled() && Visible() && Parent() && Parent()->Showing()) {
      Click();
      M.Result = 1;
    }
    return;
  }
  TGraphicControl::Dispatch(M);
}

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft && Enabled()) {
    if (!FDown) {
      FState = bsDown;
      Invalidate();
    }
    // Marks a press begun on this button; MouseMove and MouseUp do nothing without it. It is set
    // for a latched button too, so that a click can release it.
    FDragging = true;
  }
}

void TSpeedButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!FDragging) return;
  // Dragging off the button lifts it and dragging back presses it again, while a latched one keeps
  // its look throughout.
  TButtonState s = FDown ? bsExclusive : bsUp;
  if (X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight()) s = FDown ? bsExclusive : bsDown;
  if (s != FState) {
    FState = s;
    Invalidate();
  }
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (!FDragging) return;
  // Cleared before SetDown and Click, so the press is already over when the click's handlers run.
  FDragging = false;
  bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight();
  if (FGroupIndex == 0) {
    FState = bsUp;
    // CMMouseLeave is ignored during a drag, so a release outside has to drop the hover mark here.
    FMouseInControl = FMouseInControl && inside;
    Invalidate();
  } else if (inside) {
    // SetDown may refuse, as for the last button down in a group that must keep one; FDown then
    // stays true and the click still follows.
    SetDown(!FDown);
    if (FDown) Repaint();
  } else {
    FState = FDown ? bsExclusive : bsUp;
    Invalidate();
  }
  // Comes last, so a handler sees the new Down value and no member is used after it.
  if (inside) Click();
}

void TSpeedButton::CMMouseEnter(TMessage& M) {
  TGraphicControl::CMMouseEnter(M);
  if (!FMouseInControl && Enabled()) {
    FMouseInControl = true;
    // Hover changes the look of flat buttons alone; the raised frame in Paint does not depend on
    // it.
    if (FFlat) Invalidate();
  }
}

void TSpeedButton::CMMouseLeave(TMessage& M) {
  TGraphicControl::CMMouseLeave(M);
  // During a press the hover mark is kept; MouseUp settles it for an ungrouped button.
  if (FMouseInControl && Enabled() && !FDragging) {
    FMouseInControl = false;
    if (FFlat) Invalidate();
  }
}

void TSpeedButton::CMEnabledChanged(TMessage& M) {
  TGraphicControl::CMEnabledChanged(M);
  FState = Enabled() ? (FDown ? bsExclusive : bsUp) : bsDisabled;
  // A disabled button ignores CMMouseLeave, so the mark would otherwise survive until it is
  // enabled again.
  if (!Enabled()) FMouseInControl = false;
  Invalidate();
}

void TSpeedButton::Paint() {
  TCanvas* c = Canvas();
  // Brings FState into line before drawing, since SetDown can store bsExclusive on a disabled
  // button. Ending the drag here means a press cut short by disabling does not click when the
  // mouse is released.
  if (!Enabled()) {
    FState = bsDisabled;
    FDragging = false;
  } else if (FState == bsDisabled) {
    FState = FDown && FGroupIndex != 0 ? bsExclusive : bsUp;
  }
  TRect r = ClientRect();
  c->Font()->Assign(Font());
  HDC dc = c->Handle();
  if (!FFlat) {
    c->Brush()->SetColor(Color());
    c->FillRect(r);
    TRect f = r;
    Integer state = DFCS_BUTTONPUSH;
    if (FState == bsDown || FState == bsExclusive) state |= DFCS_PUSHED;
    DrawFrameControl(dc, &f, DFC_BUTTON, state);
  } else {
    // A transparent flat button leaves the background as it is, except when latched.
    if (!Transparent || FState == bsExclusive) {
      // A latched flat button shows a dithered face; a plain colour keeps screenshots stable.
      c->Brush()->SetColor(FState == bsExclusive ? clBtnHighlight : Color());
      c->FillRect(r);
    }
    TRect f = r;
    // A flat button at rest gets no edge: sunken when pressed or latched, raised under the mouse.
    if (FState == bsDown || FState == bsExclusive) DrawEdge(dc, &f, BDR_SUNKENOUTER, BF_RECT);
    else if (FMouseInControl && FState != bsDisabled) DrawEdge(dc, &f, BDR_RAISEDINNER, BF_RECT);
  }
  TRect client = r;
  // Keeps the content inside the frame: the default 23 x 22 button leaves 19 x 18 for glyph and
  // caption.
  InflateRect(client, -2, -2);
  DrawButtonGlyphAndCaption(c, client, FGlyph.get(), FNumGlyphs, Caption(), Layout, Margin, Spacing, FState,
                            Enabled());
}

// ==== TBitBtn ===================================================================================================
TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner), FGlyph(std::make_unique<TBitmap>()) {}

TBitBtn::~TBitBtn() = default;

// Applies a kind as a whole, replacing caption, modal result and glyph; bkCustom just records the
// kind and leaves them as they are. A caption of one's own must therefore be set after the kind.
void TBitBtn::SetKind(TBitBtnKind Value) {
  FKind = Value;
  if (Value == bkCustom) return;
  TKindInfo info = KindInfo(Value);
  SetCaption(info.Caption);
  ModalResult = info.Result;
  if (Value == bkOK || Value == bkYes) SetDefault(true);
  if (Value == bkCancel || Value == bkNo) Cancel = true;
  // Draws straight into FGlyph; going through SetGlyph would turn the kind back into bkCustom.
  MakeStockGlyph(Value, FGlyph.get());
  FNumGlyphs = 2;
  Invalidate();
}

void TBitBtn::SetGlyph(TBitmap* Value) {
  if (Value) FGlyph->Assign(Value);
  else FGlyph = std::make_unique<TBitmap>();
  // Any glyph set from outside ends the stock kind, so a former bkClose button no longer closes
  // its form in Click. The image count is not derived from the bitmap here, unlike in
  // TSpeedButton; it stays until SetNumGlyphs.
  FKind = bkCustom;
  Invalidate();
}

void TBitBtn::SetNumGlyphs(TNumGlyphs Value) {
  FNumGlyphs = std::clamp<Integer>(Value, 1, 4);
  Invalidate();
}

void TBitBtn::Click() {
  if (FKind == bkClose) {
    // Closing takes the place of the ordinary click, and the return leaves the button untouched
    // afterwards. With no parent form the ordinary click runs.
    if (TCustomForm* f = ::GetParentForm(this)) {
      f->Close();
      return;
    }
  }
  TButton::Click();
}

void TBitBtn::PaintWindow(HDC DC) {
  // The push-button face with the default frame and the focus rectangle, then glyph and caption.
  TControlCanvas canvas;
  // The canvas borrows the caller's DC for this one painting; Unbind at the end must match it.
  canvas.BindDC(DC);
  canvas.Font()->Assign(Font());
  TRect r = ClientRect();
  canvas.Brush()->SetColor(Color());
  canvas.FillRect(r);
  if (ButtonShowsDefaultFrame(this, Default())) {
    canvas.Brush()->SetColor(clBlack);
    canvas.FrameRect(r);
    // The black default frame takes one pixel on each side, and face, content and focus rectangle
    // all move inwards with it.
    InflateRect(r, -1, -1);
  }
  TRect face = r;
  DrawFrameControl(canvas.Handle(), &face, DFC_BUTTON, DFCS_BUTTONPUSH | (FPushed ? DFCS_PUSHED : 0));
  TRect inner = r;
  InflateRect(inner, -2, -2);
  DrawButtonGlyphAndCaption(&canvas, inner, FGlyph.get(), FNumGlyphs, Caption(), Layout, Margin, Spacing,
                            FPushed ? bsDown : bsUp, Enabled());
  if (Focused()) {
    TRect f = r;
    // Three pixels inside the face, so four from the control's edge when the default frame is
    // shown.
    InflateRect(f, -3, -3);
    canvas.DrawFocusRect(f);
  }
  canvas.Unbind();
}

// ---- Published properties (read and written by name) ----------------------------------------------------
namespace {
// The value is of no interest: initializing it runs the registration at program start. Values
// written by name pass through the setters, so clamping to the group rules still applies and
// GroupIndex has to come before Down; members given with Field are bound directly, without a
// setter.
const bool kButtonsPublished = [] {
  TPublisher<TSpeedButton>()
      .Prop("Flat", tkEnumeration, [](TSpeedButton& b) { return Variant(b.Flat()); },
            [](TSpeedButton& b, const Variant& v) { b.SetFlat(v.AsBoolean()); })
      .Prop("Down", tkEnumeration, [](TSpeedButton& b) { return Variant(b.Down()); },
            [](TSpeedButton& b, const Variant& v) { b.SetDown(v.AsBoolean()); })
      .Prop("GroupIndex", tkInteger, [](TSpeedButton& b) { return Variant(b.GroupIndex()); },
            [](TSpeedButton& b, const Variant& v) { b.SetGroupIndex(static_cast<Integer>(v.AsInt64())); })
      .Prop("AllowAllUp", tkEnumeration, [](TSpeedButton& b) { return Variant(b.AllowAllUp()); },
            [](TSpeedButton& b, const Variant& v) { b.SetAllowAllUp(v.AsBoolean()); })
      .Prop("Caption", tkLString, [](TSpeedButton& b) { return Variant(b.Caption()); },
            [](TSpeedButton& b, const Variant& v) { b.SetCaption(v.AsString()); })
      .Field("Transparent", &TSpeedButton::Transparent)
      .Field("Margin", &TSpeedButton::Margin)
      .Field("Spacing", &TSpeedButton::Spacing);
  // Kind travels as its number, and writing it runs the whole of SetKind, caption and glyph
  // included.
  TPublisher<TBitBtn>()
      .Prop("Kind", tkEnumeration, [](TBitBtn& b) { return Variant(static_cast<Integer>(b.Kind())); },
            [](TBitBtn& b, const Variant& v) { b.SetKind(static_cast<TBitBtnKind>(v.AsInt64())); })
      .Field("Margin", &TBitBtn::Margin)
      .Field("Spacing", &TBitBtn::Spacing);
  return true;
}();
}  // namespace
