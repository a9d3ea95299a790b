/*
 * Gives an edit control a button at its right edge that opens and closes a drop-down or runs a
 * custom dialog handler. Button presses, clicks on text that takes no clicks, and the drop-down
 * keys lead to the virtual DropDown and CloseUp, which a descendant with a real list overrides.
 * The button sits in a small host window inside the edit. Size, width and frame decide where that
 * host goes, and the edit's text rectangle is then derived from the host's position, so the host
 * has to be placed first.
 */
#include "controls/edits/Xqdotdot.h"

#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "controls/common/xqframe.h"
#include "framework/db/DataSet.h"
#include "framework/gui/Caret.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"

Integer DefaultComboButtonWidth() {
  // Narrow system scroll bars do not shrink the button below 15 pixels: a metric of 12 gives 15, a
  // metric of 17 stays 17.
  return std::max(GetSystemMetrics(SM_CXVSCROLL), 15);
}

namespace {

// The button host's rectangle in the coordinates of the combo's parent.
TRect HostRectInParent(TxqDBCustomCombo* Combo) {
  const TRect r = Combo->ButtonHost()->BoundsRect();
  // Only the corner is mapped, through screen coordinates; width and height carry over unchanged.
  const TPoint o = Combo->Parent()->ScreenToClient(Combo->ClientToScreen({r.Left, r.Top}));
  return TRect{o.X, o.Y, o.X + r.Width(), o.Y + r.Height()};
}

TShiftState MouseKeysToShift(WPARAM Keys) {
  TShiftState shift;
  if (Keys & MK_SHIFT) shift.Include(ssShift);
  if (Keys & MK_CONTROL) shift.Include(ssCtrl);
  // The left button is added unconditionally because this serves the left-button press and
  // double-click handlers.
  shift.Include(ssLeft);
  return shift;
}

}  // namespace

// ==== the button ========================================================================================

TxqComboDlgButton::TxqComboDlgButton(TxqDBCustomCombo* Combo) : TSpeedButton(Combo), FCombo(Combo) {}

void TxqComboDlgButton::Paint() {
  TxqDBCustomCombo* c = FCombo;
  if (c->RepaintingBackground()) return;
  // While the combo is painted as a copy inside a grid, the button is left out, except at design
  // time.
  if (c->ControlState.Contains(csPaintCopy) && !c->ComponentState().Contains(csDesigning) && HasGridParent(c))
    return;
  const TRect r = ClientRect();
  // Stored before PaintButton runs, which reads it to decide whether a flat button is idle.
  c->FMouseInButton = MouseInControl();
  bool defaultPaint = true;
  const bool focused = c->Focused();
  const bool inDBGrid = c->Parent() && c->Parent()->InheritsFrom("TxqDBGrid");
  const TxqButtonEffects* fx = c->ButtonEffects();
  const bool pressed = State() == bsDown;
  // An idle flat button with a glyph shows only the glyph; a transparent arrow never gets a face.
  const bool glyphOnly = !Glyph()->Empty() && !MouseInControl() && !focused && !inDBGrid;
  if (!glyphOnly && !(c->ButtonStyle() == cbsDownArrow && fx->Transparent())) {
    const TxqButtonState state = static_cast<TxqButtonState>(State());
    c->PaintButton(Canvas(), r, state, static_cast<Word>(c->ControlState.Bits), defaultPaint);
  }
  // Still true when PaintButton was skipped or left it alone (the custom style); the inherited
  // painting then draws the glyph.
  if (defaultPaint) TSpeedButton::Paint();
  if (MouseInControl() || !fx->Flat() || focused || inDBGrid) {
    TRect e = r;
    DrawEdge(Canvas()->Handle(), &e, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  }
}

void TxqComboDlgButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TxqDBCustomCombo* c = FCombo;
  // This switch decides which half of a click acts. When set, the press does nothing but the
  // inherited work and ButtonClick toggles; otherwise the press toggles below and ButtonClick
  // returns at once.
  if (c->BehaviorSwitches[2]) {
    // The click (on release) toggles.
    TSpeedButton::MouseDown(Button, Shift, X, Y);
    c->RefreshButtonArea();
    return;
  }
  // An open drop-down whose combo lacks the focus gets the focus first; if that fails, the press
  // is dropped.
  if (c->GetDroppedDown() && !c->Focused()) {
    if (c->CanFocus()) c->SetFocus();
    if (!c->Focused()) return;
  }
  // Read before the inherited call, which can run handlers. If the list was closed and a handler
  // opened it, toggling afterwards would close it again straight away.
  const bool wasOpen = c->GetDroppedDown();
  TSpeedButton::MouseDown(Button, Shift, X, Y);
  if (!IsParentTransparent(c)) Repaint();
  if (Button != mbLeft) return;
  // A handler of the press may have opened the list already.
  if (!wasOpen && c->GetDroppedDown()) return;
  c->ToggleDropDown();
}

void TxqComboDlgButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TSpeedButton::MouseUp(Button, Shift, X, Y);
  FCombo->RefreshButtonArea();
}

// ==== the combo ============================================================================================

TxqDBCustomCombo::TxqDBCustomCombo(TComponent* AOwner) : TxqDBCustomEdit(AOwner) {
  FButtonHost = new TBtnWinControl(this);
  FButtonHost->ControlStyle.Include(csReplicatable);
  FButtonHost->SetBounds(0, 0, std::max(GetSystemMetrics(SM_CXVSCROLL) + 4, 17), 17);
  FButtonHost->SetParent(this);
  FButton = new TxqComboDlgButton(this);
  FButton->ControlStyle.Include(csReplicatable);
  FButton->SetBounds(0, 0, FButtonHost->Width(), FButtonHost->Height());
  FButton->SetWidth(DefaultComboButtonWidth());
  FButton->SetParent(FButtonHost);
  FButton->OnClick = [this](TObject*) { ButtonClick(); };
  FButton->OnMouseDown = [](TObject*, TMouseButton, TShiftState, Integer, Integer) {};
  FButton->OnMouseUp = [](TObject*, TMouseButton, TShiftState, Integer, Integer) {};
  FButtonEffects = std::make_unique<TxqComboButtonEffects>(this, FButton, [this] {
    UpdateButtonGlyph();
    if (FButton) FButton->Invalidate();
  });
  FButtonHost->Attach(FButton, Frame(), FButtonEffects.get());
}

TxqDBCustomCombo::~TxqDBCustomCombo() {
  // The effects object was built with the button pointer and a callback into this combo, so it
  // goes before member and base destruction begins.
  FButtonEffects.reset();
}

void TxqDBCustomCombo::SetButtonStyle(TxqComboButtonStyle Value) {
  if (Value == FButtonStyle) return;
  FButtonStyle = Value;
  UpdateButtonGlyph();
  FButton->Invalidate();
}

void TxqDBCustomCombo::UpdateButtonGlyph() {
  // A custom button keeps the glyph it was given; the arrow bitmap is loaded for a flat or
  // transparent down-arrow button.
  if (FButtonStyle == cbsCustom) return;
  if (FButtonStyle == cbsDownArrow && (FButtonEffects->Flat() || FButtonEffects->Transparent())) {
    TBitmap arrow;
    LoadDropDownArrowGlyph(&arrow);
    FButton->SetGlyph(&arrow);
  }
}

TBitmap* TxqDBCustomCombo::ButtonGlyph() const {
  return FButton->Glyph();
}

void TxqDBCustomCombo::SetButtonGlyph(TBitmap* Value) {
  FButton->SetGlyph(Value);
  Invalidate();
  FButton->Invalidate();
}

void TxqDBCustomCombo::SetButtonWidth(Integer Value) {
  if (Value == FButtonWidth) return;
  FButtonWidth = Value;
  // Zero stands for the default width. FButtonWidth keeps the zero, so Loaded can work out the
  // default again.
  FButton->SetWidth(Value == 0 ? DefaultComboButtonWidth() : Value);
  AdjustButtonHost();
}

void TxqDBCustomCombo::SetLimitEditRect(bool Value) {
  if (Value == FLimitEditRect) return;
  FLimitEditRect = Value;
  // The flag acts through ES_MULTILINE in CreateParams, a style fixed at window creation, so an
  // existing window must be rebuilt.
  if (HandleAllocated()) RecreateWnd();
}

bool TxqDBCustomCombo::GetShowButton() {
  return FButtonHost->Visible();
}

void TxqDBCustomCombo::SetShowButton(bool Value) {
  if (Value == FButtonHost->Visible()) return;
  FButtonHost->SetVisible(Value);
  // Skipped while the owner is loading; Loaded places the host, which also sets the edit
  // rectangle.
  if (!(Owner() && Owner()->ComponentState().Contains(csLoading))) SetEditRect();
  Invalidate();
}

bool TxqDBCustomCombo::IsTextEditable() {
  // With ComboStyle 1 the text is locked except while FDroppedDown is set, that is, during
  // DropDown.
  return !(ComboStyle == 1 && !FDroppedDown);
}

Integer TxqDBCustomCombo::GetButtonWidth() {
  return FButtonHost->Width();
}

Integer TxqDBCustomCombo::GetTextAreaRight() {
  return FButtonHost->Left() - 1;
}

void TxqDBCustomCombo::Loaded() {
  if (FButtonWidth == 0) FButton->SetWidth(DefaultComboButtonWidth());
  if (Parent() || Owner()) AdjustButtonHost();
  TxqDBCustomEdit::Loaded();
}

void TxqDBCustomCombo::AdjustButtonHost() {
  if (!FButtonHost) return;
  // A frame takes 2 pixels. With client size 120 by 20 and a 17-pixel button, a framed combo with
  // a 3D border puts the host at left 103, top 2, height 18; without that border it is at left
  // 101, height 16.
  const Integer e = Frame()->IsFrameEffective() ? 2 : 0;
  const Integer w = FButton->Width();
  // Child windows sit in client coordinates: the edit's own border lies outside them.
  if (BorderStyle() != bsNone && Ctl3D)
    FButtonHost->SetBounds(ClientWidth() - w, e, w, ClientHeight() - e);
  else
    FButtonHost->SetBounds(ClientWidth() - w - e, e, w, ClientHeight() - 2 * e);
  if (BorderStyle() != bsNone)
    FButton->SetBounds(0, 0, w, FButtonHost->Height());
  else
    FButton->SetBounds(0, -1, w, FButtonHost->Height() + 1);
  SetEditRect();
}

void TxqDBCustomCombo::SetEditRect() {
  if (!FButtonHost || !HandleAllocated()) return;
  // Leaves a 2-pixel gap before the button: a host at 103 gives a right edge of 101. With the
  // button hidden and a client width of 120 it is 118.
  TRect r{0, 0, GetShowButton() ? FButtonHost->Left() - 2 : ClientWidth() - 2, ClientHeight() + 1};
  if (Frame()->IsFrameEffective()) {
    Frame()->AdjustEditRect(r);
  } else if (BorderStyle() != bsNone) {
    r.Left = 0;
    r.Top = 0;
  } else if (HasDataInspectorParent(this)) {
    r.Left = 1;
    r.Top = 1;
  } else {
    r.Left = 2;
    r.Top = 2;
  }
  // Windows honours this message for multi-line edits alone, and this variant does not redraw, so
  // a caller that needs repainting must invalidate.
  Perform(EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
}

void TxqDBCustomCombo::CreateParams(TCreateParams& Params) {
  TxqDBCustomEdit::CreateParams(Params);
  Params.Style &= ~(ES_AUTOVSCROLL | ES_WANTRETURN);
  // Keeps the edit's own painting from drawing over the button host, which is a child window.
  Params.Style |= WS_CLIPCHILDREN;
  // A multi-line edit keeps its text inside the edit rectangle, off the button.
  if (UseRightToLeftAlignment() || FLimitEditRect) Params.Style |= ES_MULTILINE;
}

void TxqDBCustomCombo::CMBiDiModeChanged(TMessage& M) {
  // Handled in two passes. The first, with WParam 0, closes the list, lets the inherited handler
  // run and posts the message again with 1; the second rebuilds the window, once the current
  // message has finished.
  if (M.WParam == 0) {
    if (GetDroppedDown()) CloseUp(false);
    TxqDBCustomEdit::CMBiDiModeChanged(M);
    if (HandleAllocated()) PostMessage(Handle(), CM_BIDIMODECHANGED, 1, 0);
    return;
  }
  if (HandleAllocated()) RecreateWnd();
}

// ---- drop-down ----

void TxqDBCustomCombo::DropDown() {
  // Here the dropped-down state lasts as long as the handler call. It is raised before the edit
  // starts and must be cleared on an exception too, or the combo would go on counting as open.
  FDroppedDown = true;
  Invalidate();
  try {
    if (AutoEnableEdit && DataSource() && DataSource()->DataSet()) StartEdit();
    if (OnCustomDlg) OnCustomDlg(this);
  } catch (...) {
    FDroppedDown = false;
    Invalidate();
    throw;
  }
  if (!IsTextEditable() && HandleAllocated()) HideCaret(Handle());
  Invalidate();
  FDroppedDown = false;
}

void TxqDBCustomCombo::CloseUp(bool Accept) {
  if (Accept) SetModified(true);
}

void TxqDBCustomCombo::ToggleDropDown() {
  if (GetDroppedDown())
    CloseUp(true);
  else
    DropDown();
}

void TxqDBCustomCombo::HandleDropDownKeys(Word& Key, TShiftState Shift) {
  const bool alt = Shift.Contains(ssAlt);
  // Alt+F4 is left alone so that it can still close the window. Plain F4 and Alt with Up or Down
  // toggle.
  if ((Key == VK_F4 && !alt) || ((Key == VK_UP || Key == VK_DOWN) && alt)) {
    Key = 0;
    // Key is already zero here, which tells KeyDown to stop and not pass the key on.
    ToggleDropDown();
  } else if ((Key == VK_RETURN || Key == VK_ESCAPE) && !alt && GetDroppedDown()) {
    const bool accept = Key == VK_RETURN;
    Key = 0;
    CloseUp(accept);
  }
}

void TxqDBCustomCombo::ButtonClick() {
  if (!BehaviorSwitches[2]) return;
  if (GetDroppedDown()) {
    CloseUp(true);
    return;
  }
  if (CanFocus() && !Focused()) SetFocus();
  TCustomForm* form = ::GetParentForm(this);
  // In an MDI child form, being the active control is enough to open the list even if the focus
  // has not arrived.
  const bool mdiActive = form && form->FormStyle() == fsMDIChild && form->ActiveControl() == this;
  if (Focused() || mdiActive) DropDown();
}

void TxqDBCustomCombo::RefreshButtonArea() {
  if ((FButtonEffects->Flat() || FButtonEffects->Transparent()) && Parent() && Parent()->HandleAllocated()) {
    const TRect r = HostRectInParent(this);
    InvalidateRect(Parent()->Handle(), &r, false);
    // Forces the parent to paint its background now, so that the flat or transparent button
    // repainted below lands on top of it.
    if (!IsParentTransparent(this)) UpdateWindow(Parent()->Handle());
  }
  FButton->Repaint();
}

// ---- keys ----

void TxqDBCustomCombo::KeyDown(Word& Key, TShiftState Shift) {
  // A negative key state means Alt is held; it is merged in because the drop-down keys depend on
  // it.
  if (GetKeyState(VK_MENU) < 0) Shift.Include(ssAlt);
  HandleDropDownKeys(Key, Shift);
  if (Key == 0) return;
  TxqDBCustomEdit::KeyDown(Key, Shift);
  // The inherited handler sees the key first; an editing key is then swallowed if the text cannot
  // be edited.
  if (Key != 0 && IsEditingKey(Key) && !IsTextEditable()) Key = 0;
}

void TxqDBCustomCombo::KeyPress(char& Key) {
  // Tab never types into a masked combo.
  if (IsMasked() && Key == '\t') return;
  TxqDBCustomEdit::KeyPress(Key);
}

// ---- mouse on the text ----

void TxqDBCustomCombo::ToggleFromTextClick(TMessage& M) {
  // Inside a grid the combo does not take the focus itself.
  if (!(Parent() && Parent()->InheritsFrom("TxqCustomDBGrid")) && CanFocus() && !Focused()) SetFocus();
  ToggleDropDown();
  // The inherited button-down handler is bypassed on this path, so the click state and the
  // MouseDown call are supplied by hand, after the toggle.
  if (ControlStyle.Contains(csClickEvents)) ControlState.Include(csClicked);
  TWMMouse m{M};
  MouseDown(mbLeft, MouseKeysToShift(M.WParam), m.XPos(), m.YPos());
}

void TxqDBCustomCombo::WMLButtonDown(TMessage& M) {
  if (ClicksReachText())
    TxqDBCustomEdit::WMLButtonDown(M);
  else
    ToggleFromTextClick(M);
}

void TxqDBCustomCombo::WMLButtonDblClk(TMessage& M) {
  if (ClicksReachText())
    TxqDBCustomEdit::WMLButtonDblClk(M);
  else
    ToggleFromTextClick(M);
}

void TxqDBCustomCombo::WMLButtonUp(TMessage& M) {
  if (!ClicksReachText()) ReleaseCapture();
  TxqDBCustomEdit::WMLButtonUp(M);
}

// ---- painting and focus ----

void TxqDBCustomCombo::PaintButton(TCanvas* Canvas, const TRect& Rect, TxqButtonState ButtonState,
                                   Word ControlState, bool& DefaultPaint) {
  // Returning with DefaultPaint untouched makes the button's Paint fall back to its inherited
  // drawing.
  if (FButtonStyle == cbsCustom) return;
  DefaultPaint = false;
  const bool idleFlat = FButtonEffects->Flat() && !FMouseInButton && !Focused();
  if (FButtonStyle == cbsDownArrow)
    DrawComboArrowButton(Canvas, Rect, ButtonState, ControlState, Enabled());
  else
    DrawEllipsisButton(Canvas, Rect, ButtonState, ControlState, FButtonEffects->Transparent(), idleFlat,
                       Enabled());
}

void TxqDBCustomCombo::WMPaint(TMessage& M) {
  TxqDBCustomEdit::WMPaint(M);
  // The button is redrawn after the edit paints, but not when the combo is just being painted as a
  // copy.
  if (!ControlState.Contains(csPaintCopy)) FButton->Invalidate();
}

void TxqDBCustomCombo::WMSize(TMessage& M) {
  TxqDBCustomEdit::WMSize(M);
  // The host is positioned from the client width, so each resize has to move it and then the edit
  // rectangle.
  AdjustButtonHost();
}

void TxqDBCustomCombo::WMSetFocus(TMessage& M) {
  TxqDBCustomEdit::WMSetFocus(M);
  Invalidate();
}

void TxqDBCustomCombo::CMEnter(TMessage& M) {
  TxqDBCustomEdit::CMEnter(M);
  if (FButtonEffects->Flat()) {
    AdjustButtonHost();
    FButton->Invalidate();
  }
}

void TxqDBCustomCombo::CMExit(TMessage& M) {
  TxqDBCustomEdit::CMExit(M);
  if (FButtonEffects->Flat()) FButton->Invalidate();
}

void TxqDBCustomCombo::CMEnabledChanged(TMessage& M) {
  TxqDBCustomEdit::CMEnabledChanged(M);
  FButton->SetEnabled(Enabled());
}
