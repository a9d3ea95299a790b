// The lookup combo's window style and edit rectangle, the drop-down button and the window that
// carries it, painting, the mouse on the box and the button, and the mouse hook that closes an open
// list when the user presses anywhere else.
#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "controls/lookup/xqdblook.h"
#include "framework/db/Fields.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/grids/Grids.h"

namespace {

// Reaches the grid's protected cell-colour hook.
struct GridAccess : TxqCustomDBGrid {
  // The member pointer is named through the derived struct, which satisfies protected access, but
  // it has the type of the class that declares the hook. It can therefore be applied to a plain
  // grid without a cast.
  static void CalcCellColors(TxqCustomDBGrid* Grid, TField* Field, TFont* Font, TBrush* Brush) {
    (Grid->*(&GridAccess::DoCalcCellColors))(Field, TGridDrawState{}, true, Font, Brush);
  }
};

}  // namespace

// ==== the mouse hook =====================================================================================
namespace {

// One hook for all combos while any list is open.
HHOOK gLookupMouseHook = nullptr;

LRESULT LookupMouseHookProc(Integer Code, WPARAM WParam, LPARAM LParam) {
  // The other hooks run first and their result is returned on both paths, so this procedure does
  // not swallow the press that closes the list. The cancel below is posted, so the combo handles
  // it after the hook has returned.
  const LRESULT next = CallNextHookEx(gLookupMouseHook, Code, WParam, LParam);
  auto* combo = Screen ? dynamic_cast<TxqDBCustomLookupCombo*>(Screen->ActiveControl()) : nullptr;
  if (!combo || !combo->ListVisible()) return next;
  // The message names no control: a combo does nothing more for a cancel that names itself.
  if (IsPressOutside(Code, WParam, LParam, combo->DropList(), combo)) PostMessage(combo->Handle(), CM_CANCELMODE, 0, 0);
  return next;
}

}  // namespace

bool TxqDBCustomLookupCombo::HookInstalled() { return gLookupMouseHook != nullptr; }

// Installs are not counted: a second call keeps the existing hook, and one removal ends it for
// every combo.
void TxqDBCustomLookupCombo::InstallMouseHook() {
  if (!gLookupMouseHook) gLookupMouseHook = SetWindowsHookEx(WH_MOUSE, LookupMouseHookProc, nullptr, 0);
}

void TxqDBCustomLookupCombo::RemoveMouseHook() {
  if (gLookupMouseHook) UnhookWindowsHookEx(gLookupMouseHook);
  gLookupMouseHook = nullptr;
}

// ==== window, edit rectangle, button layout ==================================================================

bool TxqDBCustomLookupCombo::HasTransparentFrame() const {
  return FFrame && FFrame->Transparent() && FFrame->IsFrameEffective() &&
         !IsFormDesigning(const_cast<TxqDBCustomLookupCombo*>(this));
}

// The alignment comes from the list's display field, not from the bound field, and falls back to
// left while there is no list or no display field.
TAlignment TxqDBCustomLookupCombo::DisplayAlignment() const {
  TField* f = FDropList ? FDropList->DisplayField() : nullptr;
  if (!f) return taLeftJustify;
  return static_cast<TAlignment>(f->Alignment());
}

void TxqDBCustomLookupCombo::CreateParams(TCreateParams& Params) {
  TCustomEdit::CreateParams(Params);
  // Keeps the box's own painting from running over the child window that carries the button.
  Params.Style |= WS_CLIPCHILDREN;
  // The multi-line style lets the edit rectangle shape the text area.
  if (BorderStyle() == bsNone || UseRightToLeftAlignment()) Params.Style |= ES_MULTILINE;
  if (HasTransparentFrame() && FFrame->TransparentWindow) Params.ExStyle |= WS_EX_TRANSPARENT;
}

void TxqDBCustomLookupCombo::CreateWnd() {
  TCustomEdit::CreateWnd();
  // The height is settled before the edit rectangle, which is computed from the client size. The
  // field's text is loaded after that.
  if (BorderStyle() == bsNone && AutoSize && !InFrameworkGrid()) FFrame->AdjustHeight();
  SetEditRect();
  FieldDataChanged();
  // A parent that clips its children leaves the area beneath them unpainted, and a transparent
  // combo needs that area as its background.
  if (HasTransparentFrame() && Parent()) RemoveClipChildrenStyle(Parent());
}

void TxqDBCustomLookupCombo::SetEditRect() {
  if (!FButtonHost || !FFrame) return;
  // The text stops two pixels short of the button, or of the client edge when no button shows.
  // With the button host at 100 the right edge is 98; without a button, a client width of 120
  // gives 118.
  TRect r{0, 0, FShowButton ? FButtonHost->Left() - 2 : ClientWidth() - 2, ClientHeight() + 1};
  PlaceEditRect(this, FFrame.get(), InCustomDBGrid(), r);
  // This message sets the rectangle without redrawing, and only a multi-line edit obeys it.
  // Callers that change the look must invalidate the box themselves.
  Perform(EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
}

void TxqDBCustomLookupCombo::LayoutButton() {
  if (!FButtonHost) return;
  // The button host must be laid out first, because the edit rectangle is measured from its left
  // edge.
  FButtonHost->Layout(FShowButton);
  SetEditRect();
}

void TxqDBCustomLookupCombo::SetShowButton(bool Value) {
  if (Value == FShowButton) return;
  FShowButton = Value;
  FButtonHost->SetVisible(Value);
  SetEditRect();
  Invalidate();
}

void TxqDBCustomLookupCombo::SetButtonWidth(Integer Value) {
  FButtonWidth = Value;
  // Zero means automatic: the system scroll bar width, but at least 15. A system width of 17 gives
  // 17, and 12 gives 15. The field keeps the zero, not the computed width.
  FDropButton->SetWidth(Value == 0 ? std::max(GetSystemMetrics(SM_CXVSCROLL), 15) : Value);
  LayoutButton();
}

void TxqDBCustomLookupCombo::SetButtonStyle(TxqComboButtonStyle Value) {
  FButtonStyle = Value;
  UpdateButtonGlyph();
  FDropButton->Invalidate();
}

TBitmap* TxqDBCustomLookupCombo::ButtonGlyph() const { return FDropButton->Glyph(); }

void TxqDBCustomLookupCombo::SetButtonGlyph(TBitmap* Value) {
  FDropButton->SetGlyph(Value);
  FDropButton->Invalidate();
}

// A custom glyph is left alone. The arrow bitmap is loaded just for a flat or transparent button;
// otherwise the current glyph stays and PaintButton draws the arrow itself.
void TxqDBCustomLookupCombo::UpdateButtonGlyph() {
  if (FButtonStyle == cbsCustom) return;
  if (FButtonStyle == cbsDownArrow && (FButtonEffects->Flat() || FButtonEffects->Transparent())) {
    TBitmap arrow;
    LoadDropDownArrowGlyph(&arrow);
    FDropButton->SetGlyph(&arrow);
  }
}

void TxqDBCustomLookupCombo::InvalidateButtonArea() { FButtonHost->InvalidateButtonArea(); }

// ==== painting ================================================================================================

void TxqDBCustomLookupCombo::WMEraseBkgnd(TMessage& M) {
  if (HasTransparentFrame() && !Focused()) {
    // Reporting the erase as done keeps the background that already lies behind an unfocused
    // transparent box.
    M.Result = 1;
    return;
  }
  TCustomEdit::WMEraseBkgnd(M);
}

void TxqDBCustomLookupCombo::CMTextChanged(TMessage& M) {
  // Since the erase is suppressed in this state, the background is refreshed before the new text
  // is handled; otherwise the old text could remain under it.
  if (HasTransparentFrame() && !Focused()) FFrame->RefreshBackground(false, true);
  TCustomEdit::CMTextChanged(M);
}

void TxqDBCustomLookupCombo::PaintWindow(HDC DC) {
  FDropButton->Invalidate();
  const bool copy = ControlState.Contains(csPaintCopy);
  const bool gridFocused = InDBGrid() && static_cast<TWinControl*>(Parent())->Focused();
  // The native edit paints only when the user can type in the box, or when plain left-aligned text
  // needs no frame. A right-aligned field is thus drawn here while unfocused and handed to the
  // edit once an editable box gains focus. Grid copies, a focused grid and non-editable text are
  // drawn here in every case.
  const bool selfDraw = ((DisplayAlignment() != taLeftJustify || FFrame->IsFrameEffective()) && !Focused()) ||
                        !IsTextEditable() || gridFocused || copy;
  if (!selfDraw) {
    if (ListVisible()) PositionDropDown();
    TCustomEdit::PaintWindow(DC);
    if (FFrame->IsFrameEffective()) {
      TControlCanvas canvas;
      canvas.Control = this;
      canvas.BindDC(DC);
      DrawFrame(&canvas);
      // The device context belongs to the caller, so the canvas lets go of it before it is
      // destroyed.
      canvas.Unbind();
    }
    return;
  }
  PaintSelf(DC);
}

void TxqDBCustomLookupCombo::PaintSelf(HDC DC) {
  // The canvas object is kept between paints, but it is bound to a device context only for the
  // length of one call.
  if (!FSelfPaintCanvas) FSelfPaintCanvas = std::make_unique<TControlCanvas>();
  TControlCanvas& canvas = *FSelfPaintCanvas;
  canvas.Control = this;
  canvas.BindDC(DC);
  const bool copy = ControlState.Contains(csPaintCopy);
  const bool inGrid = InFrameworkGrid();
  const bool copyInGrid = copy && inGrid;
  const bool frameOn = FFrame->IsFrameEffective();
  const bool focused = Focused();
  canvas.Font()->Assign(Font());
  // Disabled gray comes first, unless the box itself is gray and the text would vanish. A copy in
  // a grid row then takes the text colour already set in the device context, and a live combo in a
  // grid takes the grid's font colour.
  if (!Enabled() && Color() != clGrayText) canvas.Font()->SetColor(clGrayText);
  else if (copyInGrid) canvas.Font()->SetColor(static_cast<TColor>(GetTextColor(DC)));
  else if (inGrid) canvas.Font()->SetColor(static_cast<TControl*>(Parent())->Font()->Color());
  TRect r = ClientRect();
  if (BorderStyle() == bsSingle && (!Ctl3D || (!copy && InDBGrid()))) {
    canvas.Brush()->SetColor(clWindowFrame);
    canvas.FrameRect(r);
  }
  canvas.Brush()->SetColor(Color());
  canvas.Brush()->SetStyle(bsSolid);
  InflateRect(r, -1, -1);
  // A transparent frame and a copy in a grid row get no fill, so what is already behind the text
  // stays visible.
  if (!HasTransparentFrame() && !copyInGrid) {
    if (FFrame->Enabled() && !focused && FFrame->NonFocusColor != clNone) {
      canvas.Brush()->SetColor(FFrame->NonFocusColor);
      canvas.FillRect(ClientRect());
    } else {
      canvas.FillRect(r);
    }
  }
  // A copy in a grid row shows no button, so its text may use the full width.
  if (FShowButton && !copyInGrid) r.Right = FButtonHost->Left();
  // The text: as a copy in a grid row, the field's text (value and display field the same, a null
  // field, a framework lookup or calculated field) or the display text of the stored value.
  std::string text;
  TField* f = Field();
  if (copy && f) {
    if (FDropList->ValueIsDisplay() || !FDropList->DisplayField() || f->IsNull() || f->Lookup() || f->Calculated() ||
        !LookupTable() || !LookupTable()->Active()) {
      text = f->DisplayText();
    } else {
      // The index for the lookup field is chosen before the search, and the search must run before
      // the display field is read.
      if (IxqFrameworkTable* ft = AsFrameworkTable(LookupTable())) ft->ChooseIndexForFields(LookupField());
      FDropList->FindCurrentValue();
      text = FDropList->DisplayField()->AsString();
    }
  } else {
    text = Text();
  }
  const bool gridFocused = InDBGrid() && static_cast<TWinControl*>(Parent())->Focused();
  const bool focusLook = ((Style == TxqDBLookupComboStyle::csDropDownList && Focused()) || gridFocused) && !copy;
  if (focusLook) {
    canvas.Brush()->SetColor(clHighlight);
    canvas.Font()->SetColor(clHighlightText);
    // The grid's cell-colour hook may colour the highlighted combo as it colours the cell.
    if (gridFocused) GridAccess::CalcCellColors(static_cast<TxqCustomDBGrid*>(Parent()), f, canvas.Font(), canvas.Brush());
    // The fill waits until the grid's hook has had its chance to change the brush.
    canvas.FillRect(r);
  }
  // Row lines push the text down by one pixel. Offsets here are one more than the drawn position:
  // outside a grid, top 1 and left 2 put the text at 1, 0.
  const Integer top = InDBGrid() && static_cast<TxqCustomDBGrid*>(Parent())->Options().Contains(dgRowLines) ? 2 : 1;
  Integer offTop = top;
  Integer left = inGrid ? 2 : top + 1;
  if (!inGrid && frameOn) FFrame->GetTextOffsets(left, offTop, focused);
  const Integer textWidth = canvas.TextWidth(text);
  if (f && DisplayAlignment() == taRightJustify) {
    // With a right edge of 100 and text 40 wide, left is 58. A visible button with a
    // non-transparent frame makes it 59, and an effective frame then subtracts its horizontal text
    // offset.
    left = r.Right - textWidth - 2;
    if (FShowButton && !FFrame->Transparent()) left += 1;
    if (frameOn) left -= FFrame->NonFocusTextOffsetX;
  } else if (f && DisplayAlignment() == taCenter) {
    // Bounds of 1 and 100 with text 41 wide give 30, which is drawn at 29.
    left = (r.Left + r.Right - textWidth) / 2;
  }
  // These colours are applied last, so without focus they replace whatever was picked above,
  // including the gray of a disabled box.
  if (!focused) {
    if (HasTransparentFrame() && FFrame->NonFocusTransparentFontColor != clNone)
      canvas.Font()->SetColor(FFrame->NonFocusTransparentFontColor);
    else if (FFrame->Enabled() && FFrame->NonFocusFontColor != clNone)
      canvas.Font()->SetColor(FFrame->NonFocusFontColor);
  }
  const Integer flags = copyInGrid || (HasTransparentFrame() && !focused) ? 0x10 : 0;
  // The text is passed as left-justified because the real alignment is already worked into the
  // left offset.
  DrawControlText(&canvas, r, left - 1, offTop - 1, text, taLeftJustify, flags);
  if (focusLook) {
    TRect fr = ClientRect();
    if (FShowButton) fr.Right = FButtonHost->Left();
    if (BorderStyle() == bsSingle) {
      fr.Top += 1;
      fr.Bottom -= 1;
      fr.Left += 1;
    }
    canvas.DrawFocusRect(fr);
  }
  // The frame goes on last so that the fill and the text cannot cover it.
  if (frameOn) DrawFrame(&canvas);
  canvas.Unbind();
}

void TxqDBCustomLookupCombo::DrawFrame(TCanvas* Canvas) { DrawEditFrame(this, FFrame.get(), Canvas, FHasFocus); }

// Clearing DefaultPaint tells the button to skip its inherited painting. The custom style returns
// with it untouched, so the button's own glyph gets drawn.
void TxqDBCustomLookupCombo::PaintButton(TCanvas* Canvas, const TRect& Rect, TxqButtonState ButtonState,
                                         Word ControlState, bool& DefaultPaint) {
  if (FButtonStyle == cbsCustom) return;
  DefaultPaint = false;
  if (FButtonStyle == cbsDownArrow) {
    DrawComboArrowButton(Canvas, Rect, ButtonState, ControlState, Enabled());
  } else {
    const bool flatLook = FDropButton->Flat() && !FMouseOverButton && !Focused();
    DrawEllipsisButton(Canvas, Rect, ButtonState, ControlState, FButtonEffects->Transparent(), flatLook, Enabled());
  }
}

// ==== mouse enter and leave ======================================================================================

void TxqDBCustomLookupCombo::CMMouseEnter(TMessage& M) {
  TCustomEdit::CMMouseEnter(M);
  DoMouseEnter();
}

void TxqDBCustomLookupCombo::CMMouseLeave(TMessage& M) {
  // The window layer reports no leave while the pointer moves onto the button (a child).
  TCustomEdit::CMMouseLeave(M);
  DoMouseLeave();
}

void TxqDBCustomLookupCombo::DoMouseEnter() {
  try {
    if (OnMouseEnter) OnMouseEnter(this);
  } catch (Exception&) {
    return;  // the handler's error ends the mouse-enter look
  }
  // The focused look is drawn straight onto the window without a repaint; DoMouseLeave draws the
  // unfocused look again.
  if (FFrame->IsFrameEffective() && !Focused() && FFrame->MouseEnterSameAsFocus) {
    TControlCanvas canvas;
    canvas.Control = this;
    DrawEditFrame(this, FFrame.get(), &canvas, true);
  }
}

void TxqDBCustomLookupCombo::DoMouseLeave() {
  try {
    if (OnMouseLeave) OnMouseLeave(this);
  } catch (Exception&) {
    return;
  }
  if (FFrame->IsFrameEffective() && !Focused() && FFrame->MouseEnterSameAsFocus) {
    TControlCanvas canvas;
    canvas.Control = this;
    DrawEditFrame(this, FFrame.get(), &canvas, false);
    if (HasTransparentFrame()) FFrame->TransparentWindow = true;
    // The rectangle is set before the repaint is requested, because setting it redraws nothing.
    SetEditRect();
    Invalidate();
  }
}

// ==== mouse on the box ============================================================================================

void TxqDBCustomLookupCombo::WMLButtonDown(TMessage& M) {
  if (ClickEditsText()) {
    TCustomEdit::WMLButtonDown(M);
    return;
  }
  if (CanFocus() && !Focused()) SetFocus();
  // Focus can be refused, for example when the control being left raises an error or keeps it. The
  // press is then dropped and no list opens.
  if (!Focused()) return;
  HideComboCaret();
  if (ListVisible()) CloseUpFromInput(true);
  else RunGuarded([this] { DropDown(); });
  TWMMouse m{M};
  // The inherited handler is bypassed on this path, so its work is repeated here: the click state
  // is recorded and MouseDown is called with a rebuilt shift state. A press with Shift held passes
  // ssShift and ssLeft. The list has already been toggled by then.
  if (ControlStyle.Contains(csClickEvents)) ControlState.Include(csClicked);
  TShiftState shift;
  if (M.WParam & MK_SHIFT) shift.Include(ssShift);
  if (M.WParam & MK_CONTROL) shift.Include(ssCtrl);
  shift.Include(ssLeft);
  MouseDown(mbLeft, shift, m.XPos(), m.YPos());
}

// The second press of a double click counts as an ordinary press, so on a box whose text is not
// edited by clicking it toggles the list again.
void TxqDBCustomLookupCombo::WMLButtonDblClk(TMessage& M) { WMLButtonDown(M); }

void TxqDBCustomLookupCombo::WMMouseWheel(TMessage& M) {
  if (ListVisible()) {
    RunGuarded([&] { FDropList->Perform(WM_MOUSEWHEEL, M.WParam, M.LParam); });
    M.Result = 1;
    return;
  }
  TCustomEdit::WMMouseWheel(M);
}

void TxqDBCustomLookupCombo::WMLButtonUp(TMessage& M) {
  if (!ClickEditsText()) ReleaseCapture();
  TCustomEdit::WMLButtonUp(M);
}

void TxqDBCustomLookupCombo::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomEdit::MouseMove(Shift, X, Y);
  // The capture test limits this to drags that began on this box.
  if (Shift.Contains(ssLeft) && !IsTextEditable() && GetCaptureControl() == this) ForwardDragToList(this, X, Y);
}

// Hands a drag over to the open list by ending the press on the source and starting a new one on
// the list, so one movement can open the list and select in it. Nothing happens while the pointer
// is outside the list.
void TxqDBCustomLookupCombo::ForwardDragToList(TControl* Source, Integer X, Integer Y) {
  if (!ListVisible()) return;
  const TPoint screen = Source->ClientToScreen({X, Y});
  // With the source at screen 200, 100 and the list at 200, 121, the point 10, 30 becomes 210, 130
  // on screen and 10, 9 in the list.
  const TPoint inList = FDropList->ScreenToClient(screen);
  const TRect client = FDropList->ClientRect();
  if (inList.X < client.Left || inList.Y < client.Top || inList.X > client.Right || inList.Y > client.Bottom) return;
  // The speed button has no window handle, so it receives the release through Perform. The release
  // uses the source's coordinates and the press below uses the list's.
  if (auto* w = dynamic_cast<TWinControl*>(Source)) {
    SendMessage(w->Handle(), WM_LBUTTONUP, 0, MakeLParam(X, Y));
  } else {
    Source->Perform(WM_LBUTTONUP, 0, MakeLParam(X, Y));
  }
  SendMessage(FDropList->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(inList.X, inList.Y));
}

// ==== the button =====================================================================================================

TxqComboButton::TxqComboButton(TxqDBCustomLookupCombo* Combo) : TSpeedButton(Combo), FCombo(Combo) {}

void TxqComboButton::Paint() {
  TxqDBCustomLookupCombo* c = FCombo;
  if (c->FButtonHost->Repainting()) return;
  if (c->ControlState.Contains(csPaintCopy) && c->InFrameworkGrid()) return;
  const TRect r = ClientRect();
  bool defaultPaint = true;
  // Stored before PaintButton runs, which reads it to decide on the flat look.
  c->FMouseOverButton = MouseInControl();
  const bool focused = c->Focused();
  const bool inDBGrid = c->Parent() && c->Parent()->InheritsFrom("TxqDBGrid");
  const TxqButtonEffects* fx = c->ButtonEffects();
  const bool pressed = State() == bsDown;
  // The combo draws the button when there is no glyph, or when hover, focus or a grid calls for
  // the full look. A transparent arrow button is excluded and left to the inherited painting of
  // its glyph.
  if ((Glyph()->Empty() || MouseInControl() || focused || inDBGrid) &&
      !(fx->Transparent() && c->ButtonStyle() == cbsDownArrow)) {
    const TxqButtonState state = !Enabled() ? xbsDisabled : pressed ? xbsDown : xbsUp;
    c->PaintButton(Canvas(), r, state, pressed ? 1 : 0, defaultPaint);
  }
  if (defaultPaint) TSpeedButton::Paint();
  // A flat button gets its edge only under the mouse, with focus or in a grid; a non-flat one has
  // it at all times.
  if (MouseInControl() || !fx->Flat() || focused || inDBGrid) {
    TRect e = r;
    DrawEdge(Canvas()->Handle(), &e, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  }
}

void TxqComboButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TxqDBCustomLookupCombo* c = FCombo;
  // Remembered before focus and the inherited handler run, since either may change whether the
  // list is open.
  const bool wasOpen = c->ListVisible();
  if (!wasOpen) {
    if (!c->Focused() && c->CanFocus()) c->SetFocus();
    if (!c->Focused()) return;
  }
  TSpeedButton::MouseDown(Button, Shift, X, Y);
  if (!IsParentTransparent(Parent())) Update();
  c->InvalidateButtonArea();
  if (Button != mbLeft) return;
  // The list was opened during the steps above, so this same press must not close it again.
  if (!wasOpen && c->ListVisible()) return;
  if (c->ListVisible()) {
    // When the list has a match, its text is taken over before the list closes.
    if (c->MatchFound()) c->RunGuarded([c] { c->TakeListText(); });
    c->CloseUpFromInput(true);
  } else {
    c->RunGuarded([c] { c->DropDown(); });
  }
}

void TxqComboButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TSpeedButton::MouseUp(Button, Shift, X, Y);
  FCombo->InvalidateButtonArea();
}

void TxqComboButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TSpeedButton::MouseMove(Shift, X, Y);
  // The capture test accepts only a drag that started on the button.
  if (Shift.Contains(ssLeft) && GetCaptureControl() == this) FCombo->ForwardDragToList(this, X, Y);
}

