/*
 * Implements a check box that paints its own box and caption, a version of it bound to a data
 * field, and a button that opens a detail grid inside a row of its host grid. A mouse click ends
 * in the virtual Toggle, which steps the state through SetState; SetState repaints and then runs
 * the virtual Click, where the expand button does its opening and closing. For the bound box the
 * data link calls RefreshState to read the field and UpdateData to write it. Painting goes from
 * PaintWindow through PaintOnDC and PaintControl to DrawGlyph, and with csPaintCopy set the state
 * comes from GetState instead of the control's own.
 */
#include "controls/edits/xqcheckbox.h"

#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "controls/grid/Xqdbigrd.h"
#include "controls/common/Xqstr.h"
#include "controls/common/xqframe.h"
#include "controls/common/xqpaintoptions.h"
#include "framework/db/Fields.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/ImgList.h"
#include "framework/rtl/Endian.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

namespace {

// The constant exists for its initializer, which publishes the properties during static
// initialization, before a TxqCheckBox is looked up by property name.
[[maybe_unused]] const bool gxqcheckboxRegistered = [] {
  TPublisher<TxqCheckBox>()
      .Prop("ValueChecked", tkLString, [](TxqCheckBox& c) { return Variant(c.ValueChecked()); },
            [](TxqCheckBox& c, const Variant& v) { c.SetValueChecked(v.AsString()); })
      .Prop("ValueUnchecked", tkLString, [](TxqCheckBox& c) { return Variant(c.ValueUnchecked()); },
            [](TxqCheckBox& c, const Variant& v) { c.SetValueUnchecked(v.AsString()); })
      .Prop("DataField", tkLString, [](TxqCheckBox& c) { return Variant(c.DataField()); },
            [](TxqCheckBox& c, const Variant& v) { c.SetDataField(v.AsString()); });
  return true;
}();

// The first ";"-separated entry of a value list.
std::string FirstEntry(const std::string& List) { return List.substr(0, List.find(';')); }

// Whether Text equals an entry of the ";"-separated List, ignoring case.
bool MatchesEntry(const std::string& List, const std::string& Text) {
  // Entries are compared whole and untrimmed. With "Y;Yes" and "yes", "Y" fails, start moves to 2
  // and "Yes" matches. An empty list counts as one empty entry, so it matches an empty text.
  size_t start = 0;
  for (;;) {
    const size_t end = List.find(';', start);
    if (EqualsIgnoreCase(List.substr(start, end == std::string::npos ? std::string::npos : end - start), Text))
      return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace

// ---- shared by the check box and the radio button ----

void WithEventHeldBack(TNotifyEvent& Event, const std::function<void()>& Handling) {
  // The event is moved out so that the framework code run by Handling finds no handler to call. It
  // goes back on both the normal and the exception path; anything Handling assigns to Event
  // meanwhile is overwritten.
  TNotifyEvent saved = std::move(Event);
  Event = nullptr;
  try {
    Handling();
  } catch (...) {
    Event = std::move(saved);
    throw;
  }
  Event = std::move(saved);
}

// True also when no handler is set. Only exceptions of type Exception are held back here, others
// go on to the caller.
bool FireMouseEvent(const TNotifyEvent& Event, TObject* Sender) {
  try {
    if (Event) Event(Sender);
  } catch (const Exception&) {
    return false;  // swallowed: a failing handler only ends the handling
  }
  return true;
}

// The extra 1 makes up for the halving of odd sizes: width 13 around 7 gives 7 - 6 = 1 to 7 + 6 +
// 1 = 14, which is 13 wide. An even width comes out one pixel wider, 16 becoming 17.
TRect CenteredGlyphRect(Integer Width, Integer Height, Integer CenterX, Integer ControlHeight, Integer OffsetY) {
  const Integer hw = Width / 2, hh = Height / 2, cy = ControlHeight / 2;
  return TRect{CenterX - hw, cy - hh + OffsetY, CenterX + hw + 1, cy + hh + 1 + OffsetY};
}

// Disabled text is drawn twice: a highlight copy one pixel down and right, then the gray text over
// it, so the shadow has to come first. The DC is left in transparent background mode.
void DrawButtonCaption(HDC DC, const std::string& Text, TRect Rect, Integer Format, bool Enabled, TColor Color) {
  SetBkMode(DC, TRANSPARENT);
  if (!Enabled) {
    TRect shadow = Rect;
    OffsetRect(shadow, 1, 1);
    SetTextColor(DC, ColorToRGB(clBtnHighlight));
    DrawText(DC, Text, -1, &shadow, Format);
    Color = clGrayText;
  }
  SetTextColor(DC, ColorToRGB(Color) & 0xFFFFFF);
  DrawText(DC, Text, -1, &Rect, Format);
}

// ---- TxqWinButtonIndents ----

void TxqWinButtonIndents::SetButtonX(Integer Value) {
  // Each of the four setters repaints the owner even when the value is unchanged; Refresh does
  // nothing without an owner.
  FButtonX = Value;
  Refresh();
}

void TxqWinButtonIndents::SetButtonY(Integer Value) {
  FButtonY = Value;
  Refresh();
}

void TxqWinButtonIndents::SetTextX(Integer Value) {
  FTextX = Value;
  Refresh();
}

void TxqWinButtonIndents::SetTextY(Integer Value) {
  FTextY = Value;
  Refresh();
}

void TxqWinButtonIndents::Refresh() {
  if (FOwner) FOwner->Invalidate();
}

// Copies through the setters so that the owner is repainted. A source of another type is left to
// the base class.
void TxqWinButtonIndents::Assign(TPersistent* Source) {
  if (auto* source = dynamic_cast<TxqWinButtonIndents*>(Source)) {
    SetButtonX(source->ButtonX());
    SetButtonY(source->ButtonY());
    SetTextX(source->TextX());
    SetTextY(source->TextY());
    return;
  }
  TPersistent::Assign(Source);
}

// ---- TxqCustomCheckBox ----

TxqCustomCheckBox::TxqCustomCheckBox(TComponent* AOwner)
    : TCustomCheckBox(AOwner),
      FFrame(std::make_unique<TxqEditFrame>(this)),
      FIndents(std::make_unique<TxqWinButtonIndents>(this)) {
  SetBounds(Left(), Top(), 97, 17);
  SetTabStop(true);
  Alignment = taRightJustify;
}

TxqCustomCheckBox::~TxqCustomCheckBox() = default;

// A new value list can change what the current field text means, so the state is worked out again
// and not merely repainted.
void TxqCustomCheckBox::SetValueChecked(const std::string& Value) {
  FValueChecked = Value;
  RefreshState();
}

void TxqCustomCheckBox::SetValueUnchecked(const std::string& Value) {
  FValueUnchecked = Value;
  RefreshState();
}

void TxqCustomCheckBox::SetDisplayValueChecked(const std::string& Value) {
  FDisplayValueChecked = Value;
  Invalidate();
}

void TxqCustomCheckBox::SetDisplayValueUnchecked(const std::string& Value) {
  FDisplayValueUnchecked = Value;
  Invalidate();
}

void TxqCustomCheckBox::SetDynamicCaption(bool Value) {
  FDynamicCaption = Value;
  Invalidate();
}

// The list is not owned. FreeNotification makes the list report its destruction to Notification,
// which drops the pointer before the next paint could use it; a notice from a list that was
// replaced earlier matches nothing there.
void TxqCustomCheckBox::SetImages(TCustomImageList* Value) {
  FImages = Value;
  if (Value) Value->FreeNotification(this);
  Invalidate();
}

void TxqCustomCheckBox::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomCheckBox::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) FImages = nullptr;
}

bool TxqCustomCheckBox::IsTransparent() const { return FFrame->Transparent() && FFrame->IsFrameEffective(); }

void TxqCustomCheckBox::CreateParams(TCreateParams& Params) {
  TCustomCheckBox::CreateParams(Params);
  // With this style Windows paints the siblings beneath first, so that the box can be drawn on top
  // of their pixels.
  if (IsTransparent()) Params.ExStyle |= WS_EX_TRANSPARENT;
}

void TxqCustomCheckBox::CreateWnd() {
  TCustomCheckBox::CreateWnd();
  // A parent that clips its children would leave the area behind this window unpainted, and a
  // transparent box has nothing else to show there.
  if (IsTransparent() && Parent()) RemoveClipChildrenStyle(Parent());
}

void TxqCustomCheckBox::SetState(TCheckBoxState Value) {
  // An equal state ends here, so rereading an unchanged field neither repaints nor raises a click.
  if (Value == State()) return;
  // The change is announced through the virtual Click (the expand button does its work there), not
  // the framework's direct OnClick call.
  TNotifyEvent onClick = std::move(OnClick);
  OnClick = nullptr;
  try {
    TCustomCheckBox::SetState(Value);
  } catch (...) {
    OnClick = std::move(onClick);
    throw;
  }
  // The handler has to be back before Click runs below, or the change would go unannounced.
  OnClick = std::move(onClick);
  StateChanged();
  Click();
}

// The cycle is unchecked, grayed, checked, unchecked; without AllowGrayed the grayed step is left
// out.
void TxqCustomCheckBox::StepState() {
  switch (State()) {
    case cbUnchecked: SetState(AllowGrayed ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

// With a dynamic caption the new text goes through SetCaption, whose text change refreshes a
// transparent background in CMTextChanged. The other branch covers a transparent box with a fixed
// caption, which has to ask its parents for the repaint itself.
void TxqCustomCheckBox::StateChanged() {
  if (FDynamicCaption && HandleAllocated()) {
    const TCheckBoxState s = State();
    SetCaption(s == cbChecked ? DisplayValueChecked() : s == cbGrayed ? std::string() : DisplayValueUnchecked());
  } else if (IsTransparent() && (!Focused() || AlwaysTransparent)) {
    InvalidateTransparentParents(this);
  }
  Invalidate();
}

// BM_SETCHECK is routed through SetState, so a state set by message is announced like any other
// change. EM_GETMODIFY is answered as an edit control would, from FModified. Mouse messages only
// have their position noted for IsMouseOverGlyph and then go on to normal handling.
void TxqCustomCheckBox::Dispatch(TMessage& M) {
  switch (M.Msg) {
    case BM_SETCHECK:
      SetState(M.WParam == BST_CHECKED ? cbChecked : M.WParam == BST_INDETERMINATE ? cbGrayed : cbUnchecked);
      return;
    case EM_GETMODIFY: M.Result = FModified ? 1 : 0; return;
    case CN_COMMAND: M.Result = 0; return;  // the window's own click notification never toggles
    case CN_DRAWITEM: Invalidate(); return;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: {
      TWMMouse m{M};
      FMousePos = m.Pos();
      FMouseInside = true;
      break;
    }
    default: break;
  }
  TCustomCheckBox::Dispatch(M);
}

void TxqCustomCheckBox::WMEraseBkgnd(TMessage& M) {
  // The normal erase runs at design time, and otherwise for an opaque or focused box without
  // AlwaysTransparent. In the remaining cases the result 1 reports the background as erased, which
  // keeps the parent's pixels.
  if (IsFormDesigning(this) || ((!IsTransparent() || Focused()) && !AlwaysTransparent)) {
    TCustomCheckBox::WMEraseBkgnd(M);
    return;
  }
  M.Result = 1;
}

void TxqCustomCheckBox::WMSetFocus(TMessage& M) {
  // A space key released while another window had the focus never reached KeyUp, so the pushed
  // look is cleared on entry.
  FSpacePressed = false;
  TCustomCheckBox::WMSetFocus(M);
  if (IsTransparent()) {
    // A focused box is painted on a solid ground unless AlwaysTransparent is set, so the frame's
    // transparency is switched off here; WMKillFocus switches it on again.
    if (!AlwaysTransparent) FFrame->TransparentWindow = false;
    else InvalidateTransparentParents(this);
  }
  Invalidate();
}

void TxqCustomCheckBox::WMKillFocus(TMessage& M) {
  TCustomCheckBox::WMKillFocus(M);
  if (IsTransparent()) {
    FFrame->TransparentWindow = true;
    FFrame->RefreshBackground(true, false);
  }
  Invalidate();
}

void TxqCustomCheckBox::CMTextChanged(TMessage& M) {
  // The old caption's pixels belong to the parent's surface in a transparent box. Without this
  // refresh the new text would be drawn over the old.
  if (IsTransparent() && (!Focused() || AlwaysTransparent)) FFrame->RefreshBackground(true, false);
  TCustomCheckBox::CMTextChanged(M);
}

void TxqCustomCheckBox::WMLButtonUp(TMessage& M) {
  TWMMouse m{M};
  const TPoint p = m.Pos();
  bool toggles;
  // In a grid only the glyph with a margin of 3 pixels reacts, so a click elsewhere in the cell
  // merely selects it. An expand button that is checked but not focused is also left alone.
  if (HasGridParent(this)) {
    TRect glyph = GetGlyphRect();
    InflateRect(glyph, 3, 3);
    toggles = glyph.Contains(p) && (!InheritsFrom("TxqExpandButton") || Focused() || !Checked());
  } else {
    toggles = ClientRect().Contains(p);
  }
  // csClicked shows that the press began on this control. It is cleared before the inherited
  // handler runs, so that handler finds no pending click and the toggle below is the only one.
  toggles = toggles && ControlState.Contains(csClicked);
  ControlState.Exclude(csClicked);
  FPushed = false;
  TButtonControl::WMLButtonUp(M);
  if (toggles) Toggle();
}

void TxqCustomCheckBox::CNKeyDown(TMessage& M) {
  if (M.WParam == VK_SPACE && !IsFormDesigning(this)) FSpacePressed = true;
  TCustomCheckBox::CNKeyDown(M);
}

void TxqCustomCheckBox::KeyDown(Word& Key, TShiftState Shift) {
  if (Key == VK_SPACE) FSpacePressed = true;
  TCustomCheckBox::KeyDown(Key, Shift);
  // An unmodified box has nothing to cancel, so Escape is handed to the parent grid. The key is
  // saved before being zeroed and is sent on only if the grid really took the focus. A modified
  // box keeps the key, and KeyPress of the bound box resets the field.
  if (Key == VK_ESCAPE && !FModified)
    if (auto* grid = dynamic_cast<TCustomGrid*>(Parent()); grid && grid->CanFocus()) {
      const Word key = Key;
      Key = 0;
      grid->SetFocus();
      if (grid->Focused()) grid->Perform(WM_KEYDOWN, key, 0);
    }
}

void TxqCustomCheckBox::KeyUp(Word& Key, TShiftState Shift) {
  // Space toggles through the framework's button release; the flag only drives the pushed look.
  if (Key == VK_SPACE) FSpacePressed = false;
  TCustomCheckBox::KeyUp(Key, Shift);
}

void TxqCustomCheckBox::DoMouseEnter() {
  if (!FireMouseEvent(OnMouseEnter, this)) return;
  if (FFrame->IsFrameEffective() && !Focused() && FFrame->MouseEnterSameAsFocus) FFrame->InvalidateFrame();
}

void TxqCustomCheckBox::DoMouseLeave() {
  if (!FireMouseEvent(OnMouseLeave, this)) return;
  if (FFrame->IsFrameEffective() && !Focused() && FFrame->MouseEnterSameAsFocus) {
    FFrame->TransparentWindow = IsTransparent();
    FFrame->InvalidateFrame();
  }
}

void TxqCustomCheckBox::CMMouseEnter(TMessage& M) {
  // The inherited handler runs with the event held back, because DoMouseEnter fires it afterwards
  // with its own exception handling; otherwise it would fire twice. CMMouseLeave does the same.
  WithEventHeldBack(OnMouseEnter, [&] { TCustomCheckBox::CMMouseEnter(M); });
  DoMouseEnter();
}

void TxqCustomCheckBox::CMMouseLeave(TMessage& M) {
  FMouseInside = false;
  WithEventHeldBack(OnMouseLeave, [&] { TCustomCheckBox::CMMouseLeave(M); });
  DoMouseLeave();
}

// Uses the same 3 pixel margin as WMLButtonUp, so the pushed look appears just where a release
// would toggle. The two have to change together.
bool TxqCustomCheckBox::IsMouseOverGlyph() {
  if (!FMouseInside || !ClientRect().Contains(FMousePos)) return false;
  if (!HasGridParent(this)) return true;
  TRect glyph = GetGlyphRect();
  InflateRect(glyph, 3, 3);
  return glyph.Contains(FMousePos);
}

// Created on first use and kept. PaintOnDC relies on the object being a TControlCanvas when it
// casts the result to bind a DC.
TCanvas* TxqCustomCheckBox::GetPaintCanvas() {
  if (!FCanvas) {
    FCanvas = std::make_unique<TControlCanvas>();
    FCanvas->Control = this;
  }
  return FCanvas.get();
}

std::string TxqCustomCheckBox::GetDisplayCaption() {
  // During a paint copy Caption still holds the text of the control's own record, so the text for
  // the painted row is derived from its field state.
  if (ControlState.Contains(csPaintCopy) && FDynamicCaption) {
    switch (GetState()) {
      case cbChecked: return DisplayValueChecked();
      case cbUnchecked: return DisplayValueUnchecked();
      default: return std::string();
    }
  }
  return Caption();
}

// Alignment 1 puts the glyph at the left, 0 at the right, anything else in the middle. For a 13
// pixel glyph with x0 = 1 in a client width of 97, the left case has its centre at 1 + 6 = 7 and
// spans 1 to 14; the right case has its centre at 97 - 1 - 6 - 2 = 88 and spans 82 to 95.
TRect TxqCustomCheckBox::GetGlyphRect() {
  Integer w = 13, h = 13;
  if (TCustomImageList* images = GetImages(); images && images->Count() > 0) {
    w = images->Width();
    h = images->Height();
  }
  const Integer hw = w / 2;
  Integer x0 = GetGlyphIndent() + FIndents->ButtonX() + 1;
  if (HasGridParent(this)) ++x0;
  // Keeps the glyph clear of a left focus border; PaintControl applies the same minimum of 3 to
  // the text indent.
  if (FFrame->Enabled() && FFrame->FocusBorders().Contains(efLeftBorder)) x0 = std::max(x0, 3);
  const Integer cw = ClientWidth();
  Integer cx;
  switch (GetAlignment()) {
    case 1: cx = x0 + hw; break;
    case 0: cx = cw - x0 - hw - 2; break;
    default: cx = (cw - hw) / 2; break;
  }
  return CenteredGlyphRect(w, h, cx, Height(), FIndents->ButtonY());
}

// A focused grid highlights the cell of whatever box it hosts. An expand button stays highlighted
// after the grid loses the focus, provided the grid marks whole rows and either keeps its
// selection visible or the button has the focus itself.
bool TxqCustomCheckBox::InHighlightedGridCell() {
  TWinControl* p = Parent();
  if (!p || !p->InheritsFrom("TxqDBGrid")) return false;
  if (p->Focused()) return true;
  if (!InheritsFrom("TxqExpandButton")) return false;
  auto* grid = dynamic_cast<TxqCustomDBGrid*>(p);
  if (!grid) return false;
  const bool selectsRows =
      grid->Options().Contains(dgRowSelect) || grid->PaintOptions()->ActiveRecordColor() != clNone;
  return selectsRows && (grid->Options().Contains(dgAlwaysShowSelection) || Focused());
}

void TxqCustomCheckBox::PaintWindow(HDC DC) { PaintOnDC(DC); }

void TxqCustomCheckBox::PaintOnDC(HDC DC) {
  auto* canvas = static_cast<TControlCanvas*>(GetPaintCanvas());
  canvas->BindDC(DC);
  canvas->Font()->Assign(Font());
  // For a copy the grid has already chosen the text colour of the row and left it in the DC, so it
  // replaces the control's font colour.
  if (ControlState.Contains(csPaintCopy) && HasGridParent(this))
    canvas->Font()->SetColor(static_cast<TColor>(GetTextColor(DC)));
  try {
    PaintControl();
  } catch (...) {
    canvas->Unbind();
    throw;
  }
  // The frame is drawn after the contents, which would otherwise paint over it. Copies get no
  // frame.
  if (!ControlState.Contains(csPaintCopy) && FFrame->IsFrameEffective()) DrawEditFrame(this, FFrame.get(), canvas, Focused());
  canvas->Unbind();
}

void TxqCustomCheckBox::DrawGlyph(TCanvas* Canvas, const TRect& Rect, TCheckBoxState PaintState) {
  const bool copy = ControlState.Contains(csPaintCopy);
  // Without an image list Windows draws the box from these flags: checked is a ticked check box,
  // grayed a ticked three-state box, unchecked a three-state box without the tick.
  Integer flags = PaintState == cbChecked ? DFCS_BUTTONCHECK : DFCS_BUTTON3STATE;
  if (PaintState != cbUnchecked) flags |= DFCS_CHECKED;
  const bool focused = Focused();
  const bool pushed = (!copy && focused && FPushed && ControlState.Contains(csLButtonDown) && IsMouseOverGlyph()) ||
                      (FSpacePressed && FSpaceDown && focused);
  if (pushed) flags |= DFCS_PUSHED;
  TCustomImageList* images = GetImages();
  // An image list has to hold its pictures in the order unchecked, checked, grayed.
  const Integer index = PaintState == cbChecked ? 1 : PaintState == cbGrayed ? 2 : 0;
  if (images && images->Count() > 0) {
    if (FBoxAroundGlyph) {
      TRect box = Rect;
      InflateRect(box, 1, 1);
      Canvas->Brush()->SetStyle(bsSolid);
      Canvas->Brush()->SetColor(clWhite);
      Canvas->FillRect(box);
      Canvas->Brush()->SetColor(clBlack);
      Canvas->FrameRect(box);
    }
    if (ShowAsButton) {
      TRect button = Rect;
      InflateRect(button, 2, 2);
      DrawFrameControl(Canvas->Handle(), &button, DFC_BUTTON,
                       DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0) | (Enabled() ? 0 : DFCS_INACTIVE));
    }
    // The expand button's built-in list has two pictures, so its grayed state, index 2, falls
    // through to the plain face below.
    if (index < images->Count()) {
      images->Draw(Canvas, Rect.Left, Rect.Top, index, Enabled());
      return;
    }
  }
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(clBtnFace);
  Canvas->FillRect(Rect);
  if (images && images->Count() > 0) return;  // a list too short for the state: the face only
  TRect r = Rect;
  DrawFrameControl(Canvas->Handle(), &r, DFC_BUTTON, flags | (Enabled() ? 0 : DFCS_INACTIVE));
}

void TxqCustomCheckBox::PaintControl() {
  TCanvas* canvas = GetPaintCanvas();
  const bool copy = ControlState.Contains(csPaintCopy);
  const bool grid = HasGridParent(this);
  const bool focused = Focused();
  const bool highlighted = InHighlightedGridCell();
  const TRect client = ClientRect();

  // The fill is skipped where the pixels behind must stay: in a transparent box that is unfocused
  // or AlwaysTransparent, and in a copy, whose cell background belongs to the grid.
  if (!(FFrame->Enabled() && FFrame->Transparent() && (AlwaysTransparent || !focused)) && !(copy && grid)) {
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(Color());
    if (!IsTransparent() && FFrame->Enabled() && !focused && FFrame->NonFocusColor != clNone)
      canvas->Brush()->SetColor(FFrame->NonFocusColor);
    // The colours are set in rising priority: the highlight colours, then the grid's active record
    // colour, then whatever CalcCellColors changes. That call therefore has to stay last before
    // the fill.
    if (highlighted) {
      canvas->Brush()->SetColor(clHighlight);
      canvas->Font()->SetColor(clHighlightText);
      if (auto* dbGrid = dynamic_cast<TxqCustomDBGrid*>(Parent())) {
        if (dbGrid->PaintOptions()->ActiveRecordColor() != clNone)
          canvas->Brush()->SetColor(dbGrid->PaintOptions()->ActiveRecordColor());
        dbGrid->CalcCellColors(GetField(), TGridDrawState{}, canvas->Brush(), canvas->Font(), true);
      }
      canvas->FillRect(client);
    } else if (ShouldFillBackground()) {
      canvas->FillRect(client);
    }
  }

  const TRect glyph = GetGlyphRect();
  if (!IsGlyphHidden()) DrawGlyph(canvas, glyph, copy ? GetState() : State());

  if (ShowText) {
    Integer textX = FIndents->TextX();
    if (FFrame->Enabled() && FFrame->FocusBorders().Contains(efLeftBorder)) textX = std::max(textX, 3);
    TRect r;
    if (GetAlignment() == 0) r = TRect{textX + 2, 0, glyph.Left, client.Bottom};
    else r = TRect{glyph.Right + textX + 4, 0, Width(), client.Bottom};
    std::string measured = GetDisplayCaption();
    // With a dynamic caption the wider of the two texts is measured, so the limit of the focus
    // rectangle does not depend on the state.
    if (FDynamicCaption) {
      const std::string c = DisplayValueChecked(), u = DisplayValueUnchecked();
      measured = canvas->TextWidth(u) > canvas->TextWidth(c) ? u : c;
    }
    TRect calc = r;
    DrawText(canvas->Handle(), measured, -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    const Integer textHeight = calc.Bottom - calc.Top;
    // The text is centred by its measured height: a client height of 17 and a text height of 13
    // give a top of (17 - 13) / 2 = 2, plus the indent.
    r.Top = (client.Bottom - textHeight) / 2 + FIndents->TextY();
    if (auto* dbGrid = dynamic_cast<TxqCustomDBGrid*>(Parent());
        dbGrid && dbGrid->InheritsFrom("TxqDBGrid") && dbGrid->Options().Contains(dgRowLines))
      ++r.Top;
    r.Bottom = r.Top + textHeight + 2;
    const std::string text = GetDisplayCaption();
    const Integer width = canvas->TextWidth(text);
    if (focused && ShowFocusRect && (!text.empty() || FDynamicCaption) && !copy) {
      const Integer vertical = grid ? 1 : 2;
      TRect fr{r.Left - 2, r.Top - vertical, std::min(calc.Right + 2, r.Left + width + 2), r.Top + textHeight + vertical};
      // DrawFocusRect inverts what it finds, so a frame in the control's colour is laid down first
      // to give it an even ground.
      canvas->Brush()->SetStyle(bsSolid);
      canvas->Brush()->SetColor(Color());
      canvas->FrameRect(fr);
      canvas->Brush()->SetColor(clWhite);
      canvas->Font()->SetColor(clBlack);
      canvas->DrawFocusRect(fr);
    }
    // Drawing the focus rectangle may have left the font black, so the control's own colour is put
    // back. Highlighted cells and copies are skipped, since this would replace a colour that came
    // from the grid.
    if (!highlighted && !copy) canvas->Font()->SetColor(Font()->Color());
    if (!focused) {
      if (IsTransparent() && FFrame->NonFocusTransparentFontColor != clNone)
        canvas->Font()->SetColor(FFrame->NonFocusTransparentFontColor);
      else if (FFrame->Enabled() && FFrame->NonFocusFontColor != clNone)
        canvas->Font()->SetColor(FFrame->NonFocusFontColor);
    }
    canvas->Brush()->SetStyle(bsClear);
    // The caption is drawn through the raw DC handle, so the font must be selected there
    // explicitly.
    SelectObject(canvas->Handle(), canvas->Font()->Handle());
    DrawButtonCaption(canvas->Handle(), text, r, DT_SINGLELINE | DT_NOPREFIX | DT_LEFT, Enabled(),
                      canvas->Font()->Color());
    canvas->Brush()->SetStyle(bsSolid);
  }

  if (highlighted && !copy && Parent()->Focused() && !InheritsFrom("TxqExpandButton")) {
    canvas->Brush()->SetColor(clHighlight);
    canvas->FrameRect(client);
    canvas->Font()->SetColor(clHighlightText);
    canvas->DrawFocusRect(client);
  }
}

// ---- TxqDBCustomCheckBox ----

TxqDBCustomCheckBox::TxqDBCustomCheckBox(TComponent* AOwner)
    : TxqCustomCheckBox(AOwner), FDataLink(std::make_unique<TFieldDataLink>()) {
  ControlStyle.Include(csReplicatable);
  // Calls the framework's setter directly, so that construction raises neither StateChanged nor
  // Click.
  TCustomCheckBox::SetState(cbUnchecked);
  FDataLink->Control = this;
  FDataLink->OnDataChange = [this](TObject*) { RefreshState(); };
  FDataLink->OnUpdateData = [this](TObject*) { UpdateData(); };
}

TxqDBCustomCheckBox::~TxqDBCustomCheckBox() {
  // Both handlers capture this, so they are detached before the link goes. The null checks on
  // FDataLink in the other methods cover calls that arrive once it has been released.
  FDataLink->OnDataChange = nullptr;
  FDataLink->OnUpdateData = nullptr;
  FDataLink.reset();
}

TDataSource* TxqDBCustomCheckBox::DataSource() const { return FDataLink->DataSource(); }

void TxqDBCustomCheckBox::SetDataSource(TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  if (Value) Value->FreeNotification(this);
}

std::string TxqDBCustomCheckBox::DataField() const { return FDataLink->FieldName(); }

void TxqDBCustomCheckBox::SetDataField(const std::string& Value) { FDataLink->SetFieldName(Value); }

bool TxqDBCustomCheckBox::ReadOnly() const { return FDataLink->ReadOnly(); }

void TxqDBCustomCheckBox::SetReadOnly(bool Value) { FDataLink->SetReadOnly(Value); }

TField* TxqDBCustomCheckBox::GetField() { return FDataLink ? FDataLink->Field() : nullptr; }

void TxqDBCustomCheckBox::Notification(TComponent* AComponent, TOperation Operation) {
  TxqCustomCheckBox::Notification(AComponent, Operation);
  if (Operation == opRemove && FDataLink && AComponent == DataSource()) SetDataSource(nullptr);
}

bool TxqDBCustomCheckBox::IsSourceBrowsing() const {
  TDataSource* source = FDataLink ? FDataLink->DataSource() : nullptr;
  return source && source->State() == dsBrowse;
}

// Without a field the control's own state stands. Null and text found in neither list both give
// NullAndBlankState. A text found in both lists counts as checked, because that list is tried
// first.
TCheckBoxState TxqDBCustomCheckBox::GetState() {
  TField* f = GetField();
  if (!f) return State();
  if (f->IsNull()) return NullAndBlankState;
  if (f->DataType() == ftBoolean) return f->AsBoolean() ? cbChecked : cbUnchecked;
  const std::string text = f->Text();
  if (MatchesEntry(ValueChecked(), text)) return cbChecked;
  if (MatchesEntry(ValueUnchecked(), text)) return cbUnchecked;
  return NullAndBlankState;
}

void TxqDBCustomCheckBox::RefreshState() {
  if (!FDataLink) return;
  // SetState also runs Click, so moving to a record with a different value raises a click just as
  // the user would.
  SetState(GetState());
  if (IsSourceBrowsing()) FModified = false;
}

void TxqDBCustomCheckBox::UpdateData() {
  TField* f = GetField();
  if (!f) return;
  // Grayed is stored as null. A text field gets the first entry of the list: with "Y;Yes" a
  // checked box writes "Y", even if the record held "Yes" before.
  if (State() == cbGrayed) f->Clear();
  else if (f->DataType() == ftBoolean) f->SetAsBoolean(Checked());
  else f->SetText(FirstEntry(Checked() ? ValueChecked() : ValueUnchecked()));
}

void TxqDBCustomCheckBox::Toggle() {
  if (DataSource() && !DataField().empty()) {
    // Editing has to start before the state changes: a refused edit leaves the box as it was, and
    // a later start could reread the field over the new state. Modified then marks the link, so
    // that UpdateRecord calls UpdateData.
    if (!FDataLink->Edit()) return;
    StepState();
    FDataLink->Modified();
    FModified = true;
    return;
  }
  if (!ReadOnly()) StepState();
}

// Space and Backspace only open the edit here; the toggle itself comes with the key's release.
// Escape makes the link read the field again, which drops the pending state.
void TxqDBCustomCheckBox::KeyPress(char& Key) {
  TxqCustomCheckBox::KeyPress(Key);
  switch (Key) {
    case 8:
    case ' ': FDataLink->Edit(); break;
    case 27:
      FDataLink->Reset();
      FModified = false;
      break;
    default: break;
  }
}

void TxqDBCustomCheckBox::WMSetFocus(TMessage& M) {
  TxqCustomCheckBox::WMSetFocus(M);
  if (GetField()) FModified = false;
}

// The value is written to the field on leaving. If that fails, the focus comes back and the
// exception goes on, so the inherited exit handling does not run.
void TxqDBCustomCheckBox::CMExit(TMessage& M) {
  try {
    FDataLink->UpdateRecord();
  } catch (...) {
    SetFocus();
    throw;
  }
  TxqCustomCheckBox::CMExit(M);
}

// Hands out the raw pointer; the control keeps ownership, so the receiver must not free it.
void TxqDBCustomCheckBox::CMGetDataLink(TMessage& M) { M.Result = reinterpret_cast<LRESULT>(FDataLink.get()); }

void TxqDBCustomCheckBox::PaintWindow(HDC DC) {
  if (!ControlState.Contains(csPaintCopy)) {
    TxqCustomCheckBox::PaintWindow(DC);
    return;
  }
  // A copy shows the field's state of the painted row and takes no clicks meanwhile.
  const bool clicks = ControlStyle.Contains(csClickEvents);
  ControlStyle.Exclude(csClickEvents);
  try {
    PaintOnDC(DC);
  } catch (...) {
    if (clicks) ControlStyle.Include(csClickEvents);
    throw;
  }
  if (clicks) ControlStyle.Include(csClickEvents);
}

// ---- TxqExpandButton ----

namespace {

// A 7 x 7, 16-colour bitmap file of a black plus (or minus) on white, as the button's glyphs.
std::vector<Byte> ExpandGlyphBmp(bool Plus) {
  // Seven pixels of 4 bits take 28 bits, padded to a 4 byte row. The pixels start at 14 + 40 + 64
  // = 118, and the whole image is 118 + 4 * 7 = 146 bytes.
  constexpr Integer kSize = 7, kStride = 4, kPalette = 16 * 4;
  constexpr Integer kOffset = 14 + 40 + kPalette;
  std::vector<Byte> b;
  b.push_back('B');
  b.push_back('M');
  AppendLE(b, kOffset + kStride * kSize, 4);
  AppendLE(b, 0, 4);
  AppendLE(b, kOffset, 4);
  AppendLE(b, 40, 4);
  AppendLE(b, kSize, 4);
  AppendLE(b, kSize, 4);  // bottom-up
  AppendLE(b, 1, 2);
  AppendLE(b, 4, 2);
  AppendLE(b, 0, 4);
  AppendLE(b, kStride * kSize, 4);
  AppendLE(b, 0, 4);
  AppendLE(b, 0, 4);
  AppendLE(b, 16, 4);
  AppendLE(b, 0, 4);
  // The standard 16 colours (blue, green, red, reserved); index 0 black, 15 white.
  static const Byte kColors[16][3] = {{0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
                                      {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {192, 192, 192},
                                      {128, 128, 128}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                      {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
  for (const auto& c : kColors) {
    b.push_back(c[2]);
    b.push_back(c[1]);
    b.push_back(c[0]);
    b.push_back(0);
  }
  // Rows are written from the last to the first, as a positive height demands. Each byte holds two
  // pixels with the even x in the high half, so the bar row y = 3 becomes F0 00 00 F0; the low
  // half of the last byte is padding.
  for (Integer y = kSize - 1; y >= 0; --y) {
    Byte row[kStride] = {};
    for (Integer x = 0; x < kSize; ++x) {
      const bool ink = (y == 3 && x >= 1 && x <= 5) || (Plus && x == 3 && y >= 1 && y <= 5);
      const Byte index = ink ? 0 : 15;
      row[x / 2] |= static_cast<Byte>(x % 2 == 0 ? index << 4 : index);
    }
    b.insert(b.end(), row, row + kStride);
  }
  return b;
}

// Registers both pictures during static initialization; the button's constructor loads them by
// these names.
const bool gExpandGlyphs = [] {
  RegisterBitmapResource("XQEXPAND", ExpandGlyphBmp(true));
  RegisterBitmapResource("XQCOLLAPSE", ExpandGlyphBmp(false));
  return true;
}();

UINT gExpandMessage = ExpandButtonDropDownMessage();

TxqCustomDBGrid* AsDataGrid(TControl* C) {
  return C && C->InheritsFrom("TxqCustomDBGrid") ? dynamic_cast<TxqCustomDBGrid*>(C) : nullptr;
}

}  // namespace

UINT ExpandButtonDropDownMessage() {
  // Windows returns the same number for the same string, so any sender that registers this text
  // reaches WndProc. The static keeps it to one registration.
  static const UINT message = RegisterWindowMessage("KDEXPANDBUTTONDROPDOWN");
  return message;
}

void TxqExpandGridIndents::Assign(TPersistent* Source) {
  if (auto* source = dynamic_cast<TxqExpandGridIndents*>(Source)) {
    X = source->X;
    Y = source->Y;
    return;
  }
  TPersistent::Assign(Source);
}

TxqExpandButton::TxqExpandButton(TComponent* AOwner)
    : TxqDBCustomCheckBox(AOwner),
      FGlyphs(std::make_unique<TCustomImageList>(nullptr, 7, 7)),
      FGridIndents(std::make_unique<TxqExpandGridIndents>()) {
  (void)gExpandGlyphs;
  (void)gExpandMessage;
  ShowText = false;
  FBoxAroundGlyph = true;
  // The order fixes the image indexes used by DrawGlyph: plus is 0 for unchecked, minus is 1 for
  // checked. White is masked out, and the white box drawn around the glyph supplies the ground.
  for (const char* name : {"XQEXPAND", "XQCOLLAPSE"}) {
    TBitmap bmp;
    bmp.LoadFromResourceName(name);
    FGlyphs->AddMasked(&bmp, clWhite);
  }
}

TxqExpandButton::~TxqExpandButton() = default;

// The detail grid is not owned and stays hidden until Expand shows it. Null just drops the
// pointer.
void TxqExpandButton::SetGrid(TCustomGrid* Value) {
  FGrid = Value;
  if (!Value) return;
  Value->FreeNotification(this);
  Value->SetVisible(false);
  if (Value->InheritsFrom("TxqDBGrid")) Value->Ctl3D = false;
}

TWinControl* TxqExpandButton::DetailControl() const { return FGrid; }

void TxqExpandButton::Notification(TComponent* AComponent, TOperation Operation) {
  TxqDBCustomCheckBox::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FGrid) FGrid = nullptr;
}

void TxqExpandButton::DoBeforeExpand() {
  if (OnBeforeExpand) OnBeforeExpand(this);
}
void TxqExpandButton::DoBeforeCollapse() {
  if (OnBeforeCollapse) OnBeforeCollapse(this);
}
void TxqExpandButton::DoAfterExpand() {
  if (OnAfterExpand) OnAfterExpand(this);
}
void TxqExpandButton::DoAfterCollapse() {
  if (OnAfterCollapse) OnAfterCollapse(this);
}

TCustomImageList* TxqExpandButton::GetImages() {
  TCustomImageList* own = Images();
  return own ? own : FGlyphs.get();
}

Integer TxqExpandButton::GetAlignment() {
  switch (ButtonAlignment) {
    case taLeftJustify: return 1;
    case taRightJustify: return 0;
    default: return 2;
  }
}

std::string TxqExpandButton::GetDisplayCaption() {
  TField* f = GetField();
  return f && f->DataSet() && f->DataSet()->Active() ? f->DisplayText() : std::string();
}

// The grid paints its rows through copies, and only the current row can be open, so a copy shows
// the minus just for that row while the detail is visible.
TCheckBoxState TxqExpandButton::GetState() {
  if (!(ControlState.Contains(csPaintCopy) && HasGridParent(this))) return TxqDBCustomCheckBox::GetState();
  return FGrid && FGrid->Visible() && FCurrentCell ? cbChecked : cbUnchecked;
}

// FInClick matters here: Expand moves the data set to scroll it, and those moves would otherwise
// collapse the button in the middle of opening.
void TxqExpandButton::RefreshState() {
  // An expanded button collapses when its data set scrolls or goes back to browsing.
  if (IsSourceBrowsing() && !FInClick && State() != cbUnchecked) Toggle();
}

// A field that is null or reads "0" hides the glyph, and so does a missing field or a closed data
// set. The live control still shows it while the detail is open, so that it can be closed again.
bool TxqExpandButton::IsGlyphHidden() {
  if (IsFormDesigning(this) || !AutoHideExpand) return false;
  TField* f = GetField();
  if (f && f->DataSet() && f->DataSet()->Active() && !f->IsNull() && f->Text() != "0") return false;
  if (ControlState.Contains(csPaintCopy) && HasGridParent(this)) return true;
  return FGrid && !FGrid->Visible();
}

void TxqExpandButton::WndProc(TMessage& M) {
  // The message number is known only at run time, so it is compared here and cannot be a case
  // label in Dispatch.
  if (M.Msg == ExpandButtonDropDownMessage()) {
    SetButtonExpanded(this, true);
    return;
  }
  TxqDBCustomCheckBox::WndProc(M);
}

void TxqExpandButton::WMEraseBkgnd(TMessage& M) {
  if (HasGridParent(this) && !Focused()) {
    M.Result = 1;
    return;
  }
  TxqDBCustomCheckBox::WMEraseBkgnd(M);
}

void TxqExpandButton::WMKillFocus(TMessage& M) {
  if (HasGridParent(this)) {
    // Skips the transparency handling of the check box class and repaints the whole grid, because
    // the row's highlight depends on where the focus is.
    TCustomCheckBox::WMKillFocus(M);
    Parent()->Invalidate();
    return;
  }
  TxqDBCustomCheckBox::WMKillFocus(M);
}

void TxqExpandButton::Toggle() {
  // Keeps handlers and data changes raised during the toggle from starting a second one. The flag
  // is cleared on the exception path too, or the button would stop reacting.
  if (FToggling) return;
  FToggling = true;
  try {
    const bool was = Checked();
    if (was) DoBeforeCollapse();
    else DoBeforeExpand();
    // A before handler may have changed the state itself; then it is not stepped again, yet the
    // matching after event still fires. Unlike the bound box, the button does not put its field
    // into edit mode.
    if (Checked() == was) {
      switch (State()) {
        case cbChecked: SetState(cbUnchecked); break;
        case cbGrayed: SetState(cbChecked); break;
        case cbUnchecked:
          if (AllowGrayed) {
            SetState(cbGrayed);
          } else {
            TxqCustomDBGrid* host = Parent() && Parent()->InheritsFrom("TxqDBGrid") ? AsDataGrid(Parent()) : nullptr;
            // A host grid with enlarged rows is brought back to its own row height first, since
            // Click takes the default row height as the basis for the layout.
            if (host && host->RowHeightPercent() != host->MinRowHeightPercent()) {
              host->RestoreRowHeightPercent();
              host->Update();
            }
            SetState(cbChecked);
          }
          break;
      }
    }
    if (Checked()) DoAfterExpand();
    else DoAfterCollapse();
  } catch (...) {
    FToggling = false;
    throw;
  }
  FToggling = false;
}

// Reached from SetState whenever the state changes. Returns without even firing OnClick when
// nested or when no detail grid is set. FDesiredRow is a one-time request and is reset to -1 after
// each expansion or collapse, failed ones included.
void TxqExpandButton::Click() {
  if (FInClick || !FGrid) return;
  TControl::Click();
  auto* host = dynamic_cast<TCustomGrid*>(Parent());
  if (!host) return;
  const Integer rowHeight = host->DefaultRowHeight();
  const Integer incoming = FDesiredRow;
  // Flat means that the detail holds no expand button of its own, so its height will not grow
  // through a further level.
  bool flat = true;
  for (Integer i = 0; i < FGrid->ControlCount(); ++i)
    if (dynamic_cast<TxqExpandButton*>(FGrid->Controls(i))) flat = false;
  FInClick = true;
  try {
    if (Checked()) Expand(host, rowHeight, flat, incoming);
    else Collapse(host, rowHeight);
  } catch (const ExqExpandError&) {
    UndoExpansion(host, rowHeight);
    FInClick = false;
    FDesiredRow = -1;
    throw;
  } catch (...) {
    FInClick = false;
    FDesiredRow = -1;
    throw;
  }
  FInClick = false;
  FDesiredRow = -1;
}

void TxqExpandButton::SelectHostRow(TCustomGrid* Host, Integer Row) {
  // Changing the row or the first column can move the button, so its left edge is remembered and
  // put back at the end. Redrawing is held off in between to avoid painting the intermediate
  // positions.
  const Integer left = Left();
  if (!FGrid->InheritsFrom("TxqDBGrid")) FGrid->Update();
  TxqCustomDBGrid* db = AsDataGrid(Host);
  if (db) db->DisableRedraw();
  Host->SetRow(Row);
  if (Host->LeftCol() < Host->FixedCols()) Host->SetLeftCol(Host->FixedCols());
  if (db) db->EnableRedraw(false);
  Host->Invalidate();
  SetLeft(left);
}

void TxqExpandButton::Expand(TCustomGrid* Host, Integer H, bool Flat, Integer IncomingDesiredRow) {
  TxqCustomDBGrid* dbHost = AsDataGrid(Host);
  FSavedHostHeight = 0;
  // The height is taken once, at the first expansion, because shrinking and nested levels change
  // the grid's height later.
  if (FDesignHeight == 0) FDesignHeight = FGrid->Height();
  FGrid->SetParent(Host);
  TxqCustomDBGrid* dbDetail = FGrid->InheritsFrom("TxqDBGrid") ? AsDataGrid(FGrid) : nullptr;
  if (dbDetail && AutoShrink) {
    // Shrinking starts from the full height; otherwise a detail with more rows than the last one
    // would be held at the smaller size.
    FGrid->SetHeight(FDesignHeight);
    dbDetail->UpdateRowCount();
    dbDetail->ShrinkToFitRows();
  }
  const bool rowLines = dbHost && dbHost->RowLinesVisible();
  const Integer step = rowLines ? H + 1 : H;
  const TRect cell = Host->CellRect(0, Host->Row());
  // The number of pixels by which the detail would pass the bottom of the host. A detail of 120
  // under a cell ending at 200 in a client height of 300 gives 120 + 200 - 300 - 1 = 19; with a
  // step of 18 the rows must move up 19 / 18 + 1 = 2.
  const Integer need = (Flat ? FGrid->Height() : FDesignHeight) + cell.Bottom - Host->ClientHeight() - 1;
  Integer shift = need < 1 ? 0 : need / step + 1;
  if (dbHost && dbHost->Options().Contains(dgTitles) && AutoShrink && !Flat) {
    // The lowest row that still leaves room for the full detail, the button, the title row and 3
    // pixels. With 300 high, 120 for the detail, and 17 each for button, title and row, that is
    // 143 / 17 + 1 = 9.
    const Integer fit = (Host->ClientHeight() - FDesignHeight - Height() - Host->RowHeights(0) - 3) / H + 1;
    FDesiredRow = FDesiredRow == -1 ? std::min(fit, Host->Row() - shift) : std::min(FDesiredRow, fit);
  }
  if (FDesiredRow >= 0 && shift > 0) FDesiredRow = std::min(FDesiredRow, Host->Row() - shift);
  const Integer titles = dbHost ? dbHost->TitleOffset() : Host->FixedRows();
  if (FDesiredRow < 0) {
    // Limits the shift so that the current row does not slide under the titles: on the first data
    // row nothing is shifted, however tall the detail is.
    shift = std::min(shift, Host->Row() - titles);
    SetTop(Top() - shift * step);
  } else {
    shift = 0;
    if (dbHost && dbHost->DataLink()->Active() && dbHost->DataLink()->BufferCount() != FDesiredRow) {
      TDataLink* link = dbHost->DataLink();
      TDataSet* ds = link->DataSet();
      const Integer active = link->ActiveRecord();
      // Moves on and then back by the distance really covered, so the same record is active again
      // but the buffer may have scrolled. With 10 buffered records and desired row 6, 4 moves are
      // asked for.
      const Integer asked = link->BufferCount() - FDesiredRow;
      const Integer moved = ds->MoveBy(asked);
      ds->MoveBy(-moved);
      if (moved < asked) {
        // Near the end of the data fewer records follow than asked for, so the rest is made up by
        // a row offset: active record 7 and desired row 6 give 7 + 1 - 6 = 2. A negative result
        // cannot be laid out and raises the error that Click answers with UndoExpansion.
        shift = link->ActiveRecord() + 1 - FDesiredRow;
        if (shift < 0)
          throw ExqExpandError("Shift Amount: " + std::to_string(shift) + "\rTrue Scroll Amount: " +
                               std::to_string(moved) + "\rOrigActiveRecord: " + std::to_string(active) +
                               "\rDesiredRow: " + std::to_string(FDesiredRow) +
                               "\rOrigDesiredRow: " + std::to_string(IncomingDesiredRow) + "\r");
      }
    }
    SelectHostRow(Host, FDesiredRow);
    FExpandedRow = FDesiredRow;
    SetTop(Host->CellRect(Host->Col(), Host->Row()).Top);
    Show();
  }
  if (FGrid->InheritsFrom("TxqDBGrid")) FGrid->Ctl3D = false;
  FGrid->SetParent(Host);
  // The detail hangs below the button, whose top was settled in one of the two branches above, so
  // the placing has to follow them.
  FGrid->SetTop(Top() + Height() + FGridIndents->Y);
  FGrid->SetLeft(Left() + 11 + FGridIndents->X);
  FGrid->Show();
  if (FGrid->CanFocus()) FGrid->SetFocus();

  // A nested level: the outer grid's row grows with this host.
  if (auto* outer = AsDataGrid(Host->Parent()); outer && outer->InheritsFrom("TxqDBGrid")) {
    for (Integer i = 0; i < outer->ControlCount(); ++i) {
      auto* button = dynamic_cast<TxqExpandButton*>(outer->Controls(i));
      if (!button || button->Grid() != Host || !button->AutoShrink) continue;
      const Integer height = std::min(button->FDesignHeight, Host->Height() + FGrid->Height());
      FSavedHostHeight = Host->Height();
      FSavedOuterRowHeight = outer->RowHeights(outer->Row());
      Host->SetHeight(height);
      outer->SetRowHeights(outer->Row(), height + outer->DefaultRowHeight() - 1);
      break;
    }
  }

  // The offset is set before the expanded row is worked out, because the next line reads it back:
  // active record 9, one title row and an offset of 2 give row 8.
  if (dbHost) dbHost->SetRowOffset(shift);
  if (FDesiredRow < 0 && dbHost) FExpandedRow = dbHost->DataLink()->ActiveRecord() + titles - dbHost->RowOffset();
  else if (FDesiredRow < 0) FExpandedRow = Host->Row();
  if (FExpandedRow >= 0 && FExpandedRow < Host->RowCount()) {
    // The row grows by the detail's height less 1, so a row of 17 with a detail of 120 becomes
    // 136. SelectHostRow then puts the host on that row.
    Host->SetRowHeights(FExpandedRow, Host->RowHeights(FExpandedRow) + FGrid->Height() - 1);
    SelectHostRow(Host, FExpandedRow);
  }
}

void TxqExpandButton::Collapse(TCustomGrid* Host, Integer H) {
  // Inner levels close first, while this detail is still shown and the sizes they saved still
  // apply.
  for (Integer i = 0; i < FGrid->ControlCount(); ++i)
    if (auto* button = dynamic_cast<TxqExpandButton*>(FGrid->Controls(i)); button && button->Checked())
      SetButtonExpanded(button, false);
  FGrid->Hide();
  if (Host->CanFocus()) Host->SetFocus();
  TxqCustomDBGrid* dbHost = AsDataGrid(Host);
  if (FExpandedRow >= 0 && FExpandedRow < Host->RowCount()) Host->SetRowHeights(FExpandedRow, H);
  if (dbHost) {
    SelectHostRow(Host, dbHost->DataLink()->ActiveRecord() + dbHost->TitleOffset());
    dbHost->SetRowOffset(0);
  }
  if (auto* outer = dynamic_cast<TCustomGrid*>(Host->Parent())) outer->Invalidate();
  // Zero means that no outer level was enlarged; otherwise the host and the outer row get back the
  // sizes that Expand saved.
  if (FSavedHostHeight != 0) {
    Host->SetHeight(FSavedHostHeight);
    if (auto* outer = dynamic_cast<TCustomGrid*>(Host->Parent()))
      outer->SetRowHeights(outer->Row(), FSavedOuterRowHeight);
    FSavedHostHeight = 0;
  }
  FExpandedRow = -1;
}

void TxqExpandButton::UndoExpansion(TCustomGrid* Host, Integer H) {
  // Collapsed again without running Click: unchecked, the detail hidden, the host's rows as before.
  FInClick = true;
  // With FInClick set, the Click raised by this state change returns at once. Click clears the
  // flag after this method and rethrows, so Toggle does not fire its after event.
  SetState(cbUnchecked);
  FGrid->Hide();
  if (FExpandedRow >= 0 && FExpandedRow < Host->RowCount()) Host->SetRowHeights(FExpandedRow, H);
  if (TxqCustomDBGrid* dbHost = AsDataGrid(Host)) dbHost->SetRowOffset(0);
  FExpandedRow = -1;
}
