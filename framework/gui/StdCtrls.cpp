/*
 * Implements the standard controls (buttons, check and radio buttons, labels, edits, memos, group
 * boxes, list and combo boxes), which here paint themselves and work out their own input. Messages
 * arrive through the WM and CM handlers, Dispatch or DefaultHandler, change a few state fields and
 * call Invalidate; a later PaintWindow or Paint draws from those fields. Text is measured without
 * a device, so hit tests, caret places and painted selections use the same widths. The memo builds
 * on the edit by adding a cached line layout, and the combo opens a popup list derived from the
 * list box, with one open combo recorded for the whole program. At program start the last block
 * registers properties of several of these controls by name.
 */
#include "framework/gui/StdCtrls.h"


#include <algorithm>
#include <cctype>

#include "framework/gui/AppInternal.h"
#include "framework/gui/CaretInternal.h"
#include "framework/gui/Clipbrd.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/Menus.h"
#include "framework/gui/QtBridge.h"
#include "framework/gui/TextMetrics.h"
#include "framework/rtl/TypInfo.h"

namespace {


// Callers pass symbolic colours such as clBtnFace, so ColorToRGB resolves them before a brush is
// made. The brush lives for this call alone and is deleted here, which keeps repeated painting
// from using up GDI objects.
void FillSolid(HDC dc, const TRect& r, TColor c) {
  HBRUSH b = CreateSolidBrush(ColorToRGB(c));
  ::FillRect(dc, r, b);
  DeleteObject(b);
}

// Paints a caption in the font and colour inside R (a copy: painting never moves the caller's rectangle).
void DrawCaption(HDC dc, TFont* font, const std::string& s, TRect r, Integer flags, TColor color) {
  // The DC belongs to the caller and the font handle to the TFont, so the previous font is
  // selected back before returning; otherwise the DC would keep a handle that the TFont may
  // replace.
  HGDIOBJ oldFont = SelectObject(dc, font->Handle());
  SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ColorToRGB(color));
  // DT_CALCRECT is masked out because with it DrawText measures and draws nothing. Callers can
  // therefore hand over flags they also use for measuring.
  DrawText(dc, s, -1, &r, flags & ~DT_CALCRECT);
  SelectObject(dc, oldFont);
}

// The rectangle a caption takes in the font as DrawText lays it out: R keeps its left and top, its
// width bounds word-wrapped lines, its right and bottom become the text's extent. Measuring needs no
// device: every DC measures through the one text-metrics service, so a device-less DC answers what
// the control's own canvas would.
TRect CaptionExtent(TFont* font, const std::string& s, TRect r, Integer flags) {
  HDC dc = CreateRecordingDc(nullptr, 0, 0);
  HGDIOBJ oldFont = SelectObject(dc, font->Handle());
  // With DT_CALCRECT, DrawText writes the extent into r, which is this function's own copy and
  // becomes the result.
  DrawText(dc, s, -1, &r, flags | DT_CALCRECT);
  SelectObject(dc, oldFont);
  DeleteDC(dc);
  return r;
}

// Compares byte by byte over the length of Prefix, ignoring case. Item must be at least as long as
// Prefix, because its bytes are indexed without a check: callers compare the sizes first. The
// casts to unsigned char keep bytes from 0x80 up from reaching toupper as negative values. An
// empty Prefix matches whatever Item is.
bool SameTextPrefix(const std::string& Item, const std::string& Prefix) {
  for (size_t i = 0; i < Prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(Item[i])) != std::toupper(static_cast<unsigned char>(Prefix[i])))
      return false;
  return true;
}

// Takes the logical font rather than a DC, so hit testing and caret placement can measure outside
// a paint and still agree with what is painted.
Integer TextWidthOf(TFont* font, const std::string& s) { return TextMetrics().TextWidth(font->LogFont(), s); }
Integer TextHeightOf(TFont* font) { return TextMetrics().Metrics(font->LogFont()).tmHeight; }

void SetClipboardText(const std::string& s) { Clipboard()->SetAsText(s); }
std::string ClipboardText() { return Clipboard()->AsText(); }

}  // namespace

// ==== TButtonControl ========================================================================================
TButtonControl::TButtonControl(TComponent* AOwner) : TWinControl(AOwner) {
  SetTabStop(true);
  SetColor(clBtnFace);
}

void TButtonControl::WMLButtonDown(TMessage& M) {
  // A button takes the focus when pressed; a vetoed focus change abandons the press.
  try {
    // The focus moves before anything is marked as pressed, so an exception from the focus change
    // leaves FPushed as it was.
    if (CanFocus() && !Focused()) SetFocus();
  } catch (...) {
    // Undoes the start of a click: without csClicked the later button release does not count as
    // one, and the mouse goes back to the other windows. The exception still reaches the caller.
    ControlState.Exclude(csClicked);
    SetMouseCapture(false);
    throw;
  }
  FPushed = true;
  Invalidate();
  TWinControl::WMLButtonDown(M);
}

// A held key repeats WM_KEYDOWN; FSpaceDown lets only the first one set the pressed look. The
// press itself happens on release, in WMKeyUp.
void TButtonControl::WMKeyDown(TMessage& M) {
  if (M.WParam == VK_SPACE && !FSpaceDown) {
    FSpaceDown = true;
    FPushed = true;
    Invalidate();
  }
  TWinControl::WMKeyDown(M);
}

void TButtonControl::WMKeyUp(TMessage& M) {
  // Both halves must have happened here: a Space pressed in another control and released in this
  // one finds FSpaceDown false and does nothing. The answer is taken before the inherited handler
  // runs.
  bool space = M.WParam == VK_SPACE && FSpaceDown;
  TWinControl::WMKeyUp(M);
  if (space) {
    FSpaceDown = false;
    FPushed = false;
    Invalidate();
    // Comes last, once the state is reset and a repaint requested, so code run by the press finds
    // the button released.
    ButtonPressed();
  }
}

void TButtonControl::WMSetFocus(TMessage& M) {
  Invalidate();
  TWinControl::WMSetFocus(M);
}

// Losing the focus while Space is held cancels the press: with FSpaceDown cleared, a later WMKeyUp
// does not call ButtonPressed.
void TButtonControl::WMKillFocus(TMessage& M) {
  FSpaceDown = false;
  FPushed = false;
  Invalidate();
  TWinControl::WMKillFocus(M);
}

void TButtonControl::CMMouseLeave(TMessage& M) {
  TWinControl::CMMouseLeave(M);
  Invalidate();
}

// An accelerator focuses the button first and presses it only if the focus really arrived. The key
// counts as handled (Result 1) in both cases, so the search for a matching control ends here.
void TButtonControl::CMDialogChar(TMessage& M) {
  if (IsAccel(static_cast<Word>(M.WParam), Caption()) && CanFocus()) {
    SetFocus();
    if (Focused()) ButtonPressed();
    M.Result = 1;
    return;
  }
  TWinControl::CMDialogChar(M);
}

// ==== TButton =================================================================================================
TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) {
  // Assigns the whole set, so flags put there by the ancestors' constructors are replaced, not
  // added to.
  ControlStyle = {csSetCaption, csDoubleClicks, csCaptureMouse, csClickEvents};
  SetBounds(0, 0, 75, 25);
}

// The form receives ModalResult before the inherited Click runs, so code run by the click can
// still read it or set another value, for example to keep a dialog open.
void TButton::Click() {
  if (TCustomForm* f = GetParentForm()) f->SetModalResult(ModalResult);
  TButtonControl::Click();
}

// The pressed look is dropped before the inherited handler, which may go on to the click; the
// button is then already up when the click's code runs.
void TButton::WMLButtonUp(TMessage& M) {
  FPushed = false;
  Invalidate();
  TButtonControl::WMLButtonUp(M);
}

// ButtonShowsDefaultFrame reads the DLGC_BUTTON bit of the focused control, so this answer also
// decides whether another button keeps its default frame.
Integer TButton::DialogCode() {
  return DLGC_BUTTON | (FDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

void TButton::CMDialogKey(TMessage& M) {
  Word key = static_cast<Word>(M.WParam);
  // Enter clicks the focused button, or the default one when no button has the focus.
  TWinControl* focus = WindowFocus();
  // With the focus in an edit, or nowhere, the cast gives null and the default button takes Enter.
  // With the focus on another TButton, that button alone is active.
  bool active = Focused() || (FDefault && !dynamic_cast<TButton*>(focus));
  // Escape goes to a button with Cancel set, wherever the focus is. Both keys count only without
  // Shift, Ctrl or Alt, and only if the button could take the focus, which rules out clicking a
  // button that is not available.
  if (((key == VK_RETURN && active) || (key == VK_ESCAPE && Cancel)) &&
      KeyDataToShiftState(static_cast<Integer>(M.LParam)).Empty() && CanFocus()) {
    Click();
    M.Result = 1;
    return;
  }
  TButtonControl::CMDialogKey(M);
}

// Unlike the TButtonControl version this clicks without moving the focus, so the control the user
// was in keeps it.
void TButton::CMDialogChar(TMessage& M) {
  if (IsAccel(static_cast<Word>(M.WParam), Caption()) && CanFocus()) {
    Click();
    M.Result = 1;
    return;
  }
  TWinControl::CMDialogChar(M);
}

// Decides which button carries the black frame. The focused one has it; the default button has it
// as long as no button-like control (DLGC_BUTTON in its dialog code) of the same form is focused.
// With OK as default and the focus on Cancel, Cancel is framed and OK is not; a focus in another
// form takes nothing away from OK.
bool ButtonShowsDefaultFrame(const TWinControl* Button, bool IsDefault) {
  if (Button->Focused()) return true;
  if (!IsDefault) return false;
  TWinControl* focus = WindowFocus();
  return !(focus && (focus->DialogCode() & DLGC_BUTTON) && focus->GetParentForm() == Button->GetParentForm());
}

void TButton::PaintWindow(HDC DC) {
  TRect r = ClientRect();
  FillSolid(DC, r, Color());
  bool def = ButtonShowsDefaultFrame(this, FDefault);
  if (def) {
    HBRUSH b = CreateSolidBrush(0);
    ::FrameRect(DC, r, b);
    DeleteObject(b);
    // The face, the caption and the focus rectangle are all laid out from r, so shrinking it by
    // one pixel keeps them inside the frame.
    InflateRect(r, -1, -1);
  }
  TRect fr = r;
  DrawFrameControl(DC, &fr, DFC_BUTTON, DFCS_BUTTONPUSH | (FPushed ? DFCS_PUSHED : 0));
  TRect tr = r;
  // A pressed button moves its caption one pixel right and down, in step with the sunken face.
  if (FPushed) OffsetRect(tr, 1, 1);
  DrawCaption(DC, Font(), Caption(), tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
              ShowsEnabled() ? Font()->Color() : clGrayText);
  if (Focused()) {
    TRect f = r;
    InflateRect(f, -3, -3);
    DrawFocusRect(DC, f);
  }
}

// ==== Check box =================================================================================================
TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner) {
  ControlStyle = {csSetCaption, csDoubleClicks, csCaptureMouse, csClickEvents};
  SetBounds(0, 0, 97, 17);
}

// The single way the state changes. Setting the present state does nothing; a real change raises a
// click, also when a program makes it. The field is set before Click, so a handler reads the new
// state, and one that sets the same value again ends at the first test instead of recursing.
void TCustomCheckBox::SetState(TCheckBoxState V) {
  if (V == FState) return;
  FState = V;
  Invalidate();
  TControl::Click();
}

// The cycle is unchecked, checked, grayed (if AllowGrayed), unchecked. A box grayed by a program
// leaves that state on the next click even if AllowGrayed is off.
void TCustomCheckBox::Toggle() {
  switch (FState) {
    case cbUnchecked: SetState(cbChecked); break;
    case cbChecked: SetState(AllowGrayed ? cbGrayed : cbUnchecked); break;
    case cbGrayed: SetState(cbUnchecked); break;
  }
}

void TCustomCheckBox::WMLButtonUp(TMessage& M) {
  TWMMouse m{M};
  // Evaluated before csClicked is removed. A press that started here but was released outside the
  // client area gives false, and the box keeps its state.
  bool clicked = ControlState.Contains(csClicked) && ClientRect().Contains(m.Pos());
  ControlState.Exclude(csClicked);  // the toggle is the click of a check box
  FPushed = false;
  TButtonControl::WMLButtonUp(M);
  // SetState raises the click, so one mouse click gives one Click. Had csClicked stayed set, the
  // inherited handler could have raised a second.
  if (clicked) Toggle();
}

void TCustomCheckBox::Dispatch(TMessage& M) {
  if (M.Msg == BM_SETCHECK) {
    // Goes through SetState, so a message that changes the state raises a click like a user's.
    // Values other than the two tested mean unchecked.
    SetState(M.WParam == BST_CHECKED ? cbChecked : M.WParam == BST_INDETERMINATE ? cbGrayed : cbUnchecked);
    return;
  }
  if (M.Msg == BM_GETCHECK) {
    M.Result = FState == cbChecked ? BST_CHECKED : FState == cbGrayed ? BST_INDETERMINATE : BST_UNCHECKED;
    return;
  }
  TButtonControl::Dispatch(M);
}

void TCustomCheckBox::PaintWindow(HDC DC) {
  TRect r = ClientRect();
  FillSolid(DC, r, Color());
  // Centres the 13 pixel box: in the default height of 17 it starts at (17 - 13) / 2 = 2.
  Integer top = (r.Height() - 13) / 2;
  Integer boxLeft = Alignment == taRightJustify ? 0 : r.Right - 13;
  TRect box = Bounds(boxLeft, top, 13, 13);
  Integer st = DFCS_BUTTONCHECK | (FState != cbUnchecked ? DFCS_CHECKED : 0) | (ShowsEnabled() ? 0 : DFCS_INACTIVE) |
               (FState == cbGrayed ? DFCS_BUTTON3STATE : 0) | (FPushed ? DFCS_PUSHED : 0);
  DrawFrameControl(DC, &box, DFC_BUTTON, st);
  // The caption keeps 17 pixels clear, the 13 of the box and a gap of 4, on whichever side the box
  // stands.
  TRect tr = Alignment == taRightJustify ? Rect(17, 0, r.Right, r.Bottom) : Rect(0, 0, r.Right - 17, r.Bottom);
  DrawCaption(DC, Font(), Caption(), tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE, ShowsEnabled() ? Font()->Color() : clGrayText);
  if (Focused()) {
    // The focus rectangle surrounds the text, not the control, so the caption is measured and
    // centred by hand to match DT_VCENTER. Text 13 high in a control 17 high gives a top of (17 -
    // 13) / 2 - 1 = 1 and a bottom of (17 + 13) / 2 + 1 = 16, one pixel outside the text on both
    // sides.
    TRect calc = CaptionExtent(Font(), Caption(), tr, DT_LEFT | DT_SINGLELINE);
    TRect f = Rect(tr.Left - 1, (r.Height() - calc.Height()) / 2 - 1, tr.Left + calc.Width() + 1,
                   (r.Height() + calc.Height()) / 2 + 1);
    DrawFocusRect(DC, f);
  }
}

// ==== Radio button ================================================================================================
TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) {
  ControlStyle = {csSetCaption, csDoubleClicks, csCaptureMouse, csClickEvents};
  SetBounds(0, 0, 113, 17);
  // An unchecked radio button is no tab stop. SetChecked moves the tab stop with the check, so Tab
  // enters a group at its checked button.
  SetTabStop(false);
}

// Checking a button unchecks its siblings before it raises Click, so a handler sees a group with
// one button checked. The nested calls pass false: they skip the block below, so they neither
// recurse further nor raise a click. Setting the present value does nothing.
void TRadioButton::SetChecked(bool V) {
  if (V == FChecked) return;
  FChecked = V;
  SetTabStop(V);
  Invalidate();
  if (V) {
    if (Parent()) {
      // The group is the set of radio buttons directly under one parent. Two independent groups on
      // a form therefore need containers of their own, such as two group boxes.
      for (Integer i = 0; i < Parent()->ControlCount(); ++i)
        if (auto* r = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); r && r != this) r->SetChecked(false);
    }
    TControl::Click();
  }
}

void TRadioButton::WMLButtonUp(TMessage& M) {
  TWMMouse m{M};
  bool clicked = ControlState.Contains(csClicked) && ClientRect().Contains(m.Pos());
  // SetChecked raises the click, so the flag is removed to keep the inherited handler from raising
  // another. Clicking a button that is already checked raises none.
  ControlState.Exclude(csClicked);
  FPushed = false;
  if (clicked) SetChecked(true);
  TButtonControl::WMLButtonUp(M);
}

void TRadioButton::WMSetFocus(TMessage& M) {
  TButtonControl::WMSetFocus(M);
  Invalidate();  // the focus rectangle
  // Arrow keys move among radio buttons and check the one they reach.
  if (FocusByArrowKey()) SetChecked(true);
}

void TRadioButton::Dispatch(TMessage& M) {
  if (M.Msg == BM_SETCHECK) {
    // BST_CHECKED checks the button and with it unchecks the siblings; other values uncheck it.
    SetChecked(M.WParam == BST_CHECKED);
    return;
  }
  if (M.Msg == BM_GETCHECK) {
    M.Result = FChecked ? BST_CHECKED : BST_UNCHECKED;
    return;
  }
  TButtonControl::Dispatch(M);
}

// The DLGC_BUTTON bit makes the form's default button give up its frame while a radio button of
// that form is focused.
Integer TRadioButton::DialogCode() { return DLGC_BUTTON | DLGC_RADIOBUTTON; }

// Uses the check box geometry: a 13 pixel mark, centred vertically, with the caption 17 pixels in.
void TRadioButton::PaintWindow(HDC DC) {
  TRect r = ClientRect();
  FillSolid(DC, r, Color());
  Integer top = (r.Height() - 13) / 2;
  Integer boxLeft = Alignment == taRightJustify ? 0 : r.Right - 13;
  TRect box = Bounds(boxLeft, top, 13, 13);
  DrawFrameControl(DC, &box, DFC_BUTTON,
                   DFCS_BUTTONRADIO | (FChecked ? DFCS_CHECKED : 0) | (ShowsEnabled() ? 0 : DFCS_INACTIVE));
  TRect tr = Alignment == taRightJustify ? Rect(17, 0, r.Right, r.Bottom) : Rect(0, 0, r.Right - 17, r.Bottom);
  DrawCaption(DC, Font(), Caption(), tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE, ShowsEnabled() ? Font()->Color() : clGrayText);
  // The focused button shows it round its caption, as a check box does: a user moving through a
  // group with the keyboard sees which button Space or the arrow keys act on.
  if (Focused()) {
    TRect calc = CaptionExtent(Font(), Caption(), tr, DT_LEFT | DT_SINGLELINE);
    TRect f = Rect(tr.Left - 1, (r.Height() - calc.Height()) / 2 - 1, tr.Left + calc.Width() + 1,
                   (r.Height() + calc.Height()) / 2 + 1);
    DrawFocusRect(DC, f);
  }
}

// ==== Label =========================================================================================================
TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  ControlStyle = {csCaptureMouse, csClickEvents, csSetCaption, csOpaque, csReplicatable, csDoubleClicks};
  SetParentColor(true);
  SetBounds(0, 0, 65, 17);
}

// AdjustBounds and Paint both take their flags from here, so the size measured for a label fits
// the way its text is drawn. Left alignment adds nothing, because DT_LEFT is zero.
Integer TCustomLabel::DrawTextFlags() const {
  Integer f = DT_EXPANDTABS;
  if (FWordWrap) f |= DT_WORDBREAK;
  if (!ShowAccelChar) f |= DT_NOPREFIX;
  if (FAlignment == taCenter) f |= DT_CENTER;
  else if (FAlignment == taRightJustify) f |= DT_RIGHT;
  return f;
}

void TCustomLabel::Paint() {
  HDC dc = Canvas()->Handle();
  TRect r = ClientRect();
  if (!FTransparent) FillSolid(dc, r, Color());
  TRect tr = r;
  // DrawText centres vertically for single lines only, and a label may have several, so the text
  // is measured and its top moved. A label 40 high with text 13 high leaves 27: the text moves
  // down 13 when centred and 27 at the bottom.
  if (Layout != tlTop) {
    TRect calc = CaptionExtent(Font(), Caption(), r, DrawTextFlags());
    Integer dy = r.Height() - calc.Height();
    tr.Top += Layout == tlCenter ? dy / 2 : dy;
  }
  DrawCaption(dc, Font(), Caption(), tr, DrawTextFlags(), ShowsEnabled() ? Font()->Color() : clGrayText);
}

// With word wrap the width stays and the height follows the text; without it both follow, and the
// zero width of the measuring rectangle does not matter because DT_WORDBREAK is absent. The centre
// and right flags are removed so that the extent is measured from the left edge.
void TCustomLabel::AdjustBounds() {
  if (!FAutoSize) return;
  std::string text = Caption();
  if (text.empty()) text = " ";  // an empty label keeps the height of one line
  TRect r = CaptionExtent(Font(), text, Rect(0, 0, FWordWrap ? Width() : 0, 0),
                          DrawTextFlags() & ~(DT_CENTER | DT_RIGHT));
  Integer left = Left();
  // A right-aligned label keeps its right edge: at left 100 and width 65, a new width of 40 moves
  // left to 125, and the right edge stays at 165.
  if (!FWordWrap && FAlignment == taRightJustify) left += Width() - r.Width();
  SetBounds(left, Top(), FWordWrap ? Width() : r.Width(), r.Height());
}

// A label cannot take the focus itself, so its accelerator passes it to FocusControl. When a
// condition fails, M.Result is left alone, so the character still counts as not handled.
void TCustomLabel::Dispatch(TMessage& M) {
  if (M.Msg == CM_DIALOGCHAR) {
    if (FocusControl && Enabled() && ShowAccelChar && IsAccel(static_cast<Word>(M.WParam), Caption()) &&
        FocusControl->CanFocus()) {
      FocusControl->SetFocus();
      M.Result = 1;
    }
    return;
  }
  TGraphicControl::Dispatch(M);
}

// The bounds are adjusted first, so the inherited handler already works with a label of the new
// size.
void TCustomLabel::CMTextChanged(TMessage& M) {
  AdjustBounds();
  TGraphicControl::CMTextChanged(M);
}

void TCustomLabel::CMFontChanged(TMessage& M) {
  AdjustBounds();
  TGraphicControl::CMFontChanged(M);
}

// ==== Edit ===========================================================================================================
TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
  ControlStyle = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks, csFixedHeight};
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 121, 21);
  SetCursor(crIBeam);
}
TCustomEdit::~TCustomEdit() = default;

// The border comes from one of two places: the sunken client edge when Ctl3D is on, a plain
// one-line border otherwise.
void TCustomEdit::CreateParams(TCreateParams& P) {
  TWinControl::CreateParams(P);
  P.Style |= ES_AUTOHSCROLL;
  if (FBorderStyle == bsSingle) P.ExStyle |= Ctl3D ? WS_EX_CLIENTEDGE : 0;
  if (FBorderStyle == bsSingle && !Ctl3D) P.Style |= WS_BORDER;
  if (ReadOnly) P.Style |= ES_READONLY;
}

void TCustomEdit::SetBorderStyle(TBorderStyle V) {
  if (V == FBorderStyle) return;
  FBorderStyle = V;
  // The border is part of the window styles that CreateParams hands over at creation, so the
  // window is made again to change it.
  RecreateWnd();
  Invalidate();
}

// FAnchor is the fixed end of the selection and FCaret the moving one, and either may come first.
// With the anchor at 7 and the caret at 3, SelStart is 3 and SelLength 4; equal values mean a
// caret without a selection.
Integer TCustomEdit::SelStart() const { return std::min(FAnchor, FCaret); }
Integer TCustomEdit::SelLength() const { return std::abs(FCaret - FAnchor); }

// Collapses the selection to the new place, so a program that wants a range sets SelStart first
// and SelLength after it.
void TCustomEdit::SetSelStart(Integer V) {
  Integer n = static_cast<Integer>(WindowText().size());
  V = std::clamp(V, 0, n);
  FAnchor = FCaret = V;
  Invalidate();
}

void TCustomEdit::SetSelLength(Integer V) {
  Integer n = static_cast<Integer>(WindowText().size());
  // Puts the anchor at the lower end, then the caret V characters on: from SelStart 3, a length of
  // 4 gives anchor 3 and caret 7. The clamp stops it at the end of the text.
  FAnchor = SelStart();
  FCaret = std::clamp(FAnchor + V, 0, n);
  Invalidate();
}

std::string TCustomEdit::SelText() const { return WindowText().substr(static_cast<size_t>(SelStart()), static_cast<size_t>(SelLength())); }

// Passing false for User means a read-only edit accepts the text and the modified flag stays as it
// is; MaxLength still applies.
void TCustomEdit::SetSelText(const std::string& V) { ReplaceSelection(V, false); }

void TCustomEdit::SelectAll() {
  FAnchor = 0;
  FCaret = static_cast<Integer>(WindowText().size());
  Invalidate();
}

void TCustomEdit::ClearSelection() { ReplaceSelection("", false); }

void TCustomEdit::Clear() { SetText(""); }

// The place where text is stored, for assignments by a program and for the edit's own changes;
// FSettingByUser tells them apart. The case is changed byte for byte before storing, so the length
// and the positions into the text stay valid.
void TCustomEdit::SetTextBuf(const std::string& V) {
  std::string t = V;
  if (CharCase == ecUpperCase) for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (CharCase == ecLowerCase) for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  TWinControl::SetTextBuf(t);
  Integer n = static_cast<Integer>(t.size());
  if (!FSettingByUser) {
    // As WM_SETTEXT: the caret goes to the start and the modified flag is cleared.
    FAnchor = FCaret = 0;
    FModified = false;
  } else {
    // For an edit by the user or by ReplaceSelection the caller has placed the caret, so the ends
    // are only kept within the new text.
    FAnchor = std::min(FAnchor, n);
    FCaret = std::min(FCaret, n);
  }
}

// Notifications go through the virtual Change, which the memo overrides to bring its line list up
// to date first.
void TCustomEdit::CMTextChanged(TMessage& M) {
  TWinControl::CMTextChanged(M);
  Change();
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

// Typing, deleting, cutting, pasting and SetSelText all end here. S replaces the selection, and
// the result tells whether it was taken. User marks changes made by the person at the keyboard:
// those are refused in a read-only edit and set the modified flag.
bool TCustomEdit::ReplaceSelection(const std::string& S, bool User) {
  if (User && ReadOnly) {
    MessageBeep(0);
    return false;
  }
  std::string t = WindowText();
  Integer start = SelStart(), len = SelLength();
  std::string ins = S;
  if (MaxLength > 0) {
    // The selected characters are about to go, so they count as room: with MaxLength 10, a text of
    // 8 and 3 selected, room is 10 - (8 - 3) = 5, and a longer insertion is cut to 5.
    Integer room = MaxLength - (static_cast<Integer>(t.size()) - len);
    // A text set by a program may already exceed MaxLength, which makes room negative. Insertions
    // are then refused, while a deletion (empty ins) still goes through; the max below keeps it
    // from resizing to a negative length.
    if (room <= 0 && !ins.empty()) {
      MessageBeep(0);
      return false;
    }
    if (static_cast<Integer>(ins.size()) > room) ins.resize(static_cast<size_t>(std::max(room, 0)));
  }
  // One level of undo: the whole text before this change. WM_UNDO exchanges it with the current
  // text.
  FUndoText = t;
  t.replace(static_cast<size_t>(start), static_cast<size_t>(len), ins);
  // Placed before SetText because that call notifies change handlers, which then read the new
  // caret. SetTextBuf leaves it there while FSettingByUser is set.
  FAnchor = FCaret = start + static_cast<Integer>(ins.size());
  FSettingByUser = true;
  try {
    if (User) FModified = true;
    SetText(t);
  } catch (...) {
    // The flag must not survive an exception from a change handler: the next assignment by a
    // program would be taken for an edit and would neither reset the caret nor clear the modified
    // flag.
    FSettingByUser = false;
    throw;
  }
  FSettingByUser = false;
  if (CharCase != ecNormal) FAnchor = FCaret = std::min(FCaret, static_cast<Integer>(WindowText().size()));
  Invalidate();
  return true;
}

// The arrow keys are claimed so that they move the caret instead of the focus. A multi-line edit
// also claims Enter and Tab, but only when it is set to insert them; otherwise they stay with the
// form's default button and tab order.
Integer TCustomEdit::DialogCode() {
  Integer c = DLGC_WANTARROWS | DLGC_WANTCHARS;
  if (IsMultiLine()) {
    if (WantReturnsKey()) c |= DLGC_WANTALLKEYS;
    if (WantTabsKey()) c |= DLGC_WANTTAB;
  }
  return c;
}

// Extend leaves the anchor in place, so the selection grows or shrinks to the new caret; without
// it the selection collapses there.
void TCustomEdit::MoveCaret(Integer To, bool Extend) {
  FCaret = std::clamp(To, 0, static_cast<Integer>(WindowText().size()));
  if (!Extend) FAnchor = FCaret;
  Invalidate();
}

TRect TCustomEdit::FormattingRect() const {
  // A rectangle given by EM_SETRECT wins until a message with a null pointer takes it away.
  if (FHasFormatRect) return FFormatRect;
  // The border is the window's frame, outside the client area: the text keeps one pixel from it.
  TRect r = ClientRect();
  InflateRect(r, -1, -1);
  return r;
}

// Finds the gap between characters nearest to X. With gaps at 10 and 18, X = 13 is 3 from the left
// and 5 from the right and stays at the left one; X = 15 goes to the right one. Points left of the
// text give 0, points past its end the text length.
Integer TCustomEdit::CharAtX(Integer X) {
  std::string t = WindowText();
  // Widths are taken from the mask characters, as PaintWindow draws them; the real text would put
  // the caret in the wrong place.
  if (PasswordChar) t.assign(t.size(), PasswordChar);
  const Integer left = TextLeft(t);
  Integer best = 0;
  for (Integer i = 0; i <= static_cast<Integer>(t.size()); ++i) {
    Integer w = left + TextWidthOf(Font(), t.substr(0, static_cast<size_t>(i)));
    if (w <= X) best = i;
    else {
      Integer prev = left + TextWidthOf(Font(), t.substr(0, static_cast<size_t>(i - 1)));
      if (X - prev > w - X) best = i;
      break;
    }
  }
  return best;
}

void TCustomEdit::CMEnter(TMessage& M) {
  // csLButtonDown is set around the SetFocus call of a mouse press, so entering with the keyboard
  // selects the text while a click leaves the caret to the press.
  if (AutoSelect && !ControlState.Contains(csLButtonDown) && !IsMultiLine()) SelectAll();
  TWinControl::CMEnter(M);
}

void TCustomEdit::DefaultHandler(TMessage& M) {
  Integer n = static_cast<Integer>(WindowText().size());
  switch (M.Msg) {
    case WM_LBUTTONDOWN: {
      // Read by CMEnter while SetFocus runs. It is removed on both ways out, because a flag left
      // behind would stop a later entry by keyboard from selecting the text.
      ControlState.Include(csLButtonDown);
      try {
        if (CanFocus() && !Focused()) SetFocus();
      } catch (...) {
        ControlState.Exclude(csLButtonDown);
        throw;
      }
      ControlState.Exclude(csLButtonDown);
      TWMMouse m{M};
      Integer i = CharAtX(m.XPos());
      // A plain press moves both ends to the point; with Shift the anchor stays and the selection
      // reaches there.
      if (!(M.WParam & MK_SHIFT)) FAnchor = i;
      FCaret = i;
      Invalidate();
      return;
    }
    case WM_LBUTTONDBLCLK:
      // The second press of a double click is a press too: the first may have been on this edit
      // before the keys moved the focus away (Tab, then a click at the same place within the
      // double-click time), and the edit takes the focus back as a single press would.
      if (CanFocus() && !Focused()) SetFocus();
      SelectAll();
      return;
    case WM_MOUSEMOVE:
      // Dragging moves the caret only, so the selection runs from the anchor set by the press to
      // the pointer.
      if (MouseCapture() && (M.WParam & MK_LBUTTON)) {
        TWMMouse m{M};
        FCaret = CharAtX(m.XPos());
        Invalidate();
      }
      return;
    case WM_KEYDOWN: {
      bool shift = GetKeyState(VK_SHIFT) < 0;
      Integer to = -1;
      switch (M.WParam) {
        // Without Shift, a selection collapses to the side of the arrow instead of moving one
        // character: with 3 to 7 selected, Left goes to 3 and Right to 7.
        case VK_LEFT: to = shift || SelLength() == 0 ? std::max(FCaret - 1, 0) : SelStart(); break;
        case VK_RIGHT: to = shift || SelLength() == 0 ? std::min(FCaret + 1, n) : SelStart() + SelLength(); break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n; break;
        case VK_DELETE:
          // With nothing selected, the character after the caret is selected first, so the code
          // below has a single case to handle. At the end of the text there is nothing to delete.
          if (SelLength() == 0) {
            if (FCaret >= n) return;
            FAnchor = FCaret + 1;
          }
          if (shift) Perform(WM_CUT);
          else ReplaceSelection("", true);
          return;
        case VK_INSERT:
          if (shift) Perform(WM_PASTE);
          else if (GetKeyState(VK_CONTROL) < 0) Perform(WM_COPY);
          return;
        default: return;
      }
      FCaret = to;
      if (!shift) FAnchor = to;
      Invalidate();
      return;
    }
    case WM_CHAR: {
      // One character is one byte here. The low codes tested below are what Ctrl with a letter
      // produces: 3 is Ctrl+C, 22 Ctrl+V, 24 Ctrl+X and 26 Ctrl+Z.
      Byte ch = static_cast<Byte>(M.WParam);
      switch (ch) {
        // Ctrl+A selects the whole text, as every desktop edit does (single- and multi-line).
        case 1: SelectAll(); return;
        case 3: Perform(WM_COPY); return;
        case 22: Perform(WM_PASTE); return;
        case 24: Perform(WM_CUT); return;
        case 26: Perform(WM_UNDO); return;
        case 8:
          // As with Delete, an empty selection is first widened, here over the character before
          // the caret.
          if (SelLength() == 0) {
            if (FCaret == 0) return;
            FAnchor = FCaret - 1;
          }
          ReplaceSelection("", true);
          return;
        case 13:
          if (IsMultiLine() && WantReturnsKey()) ReplaceSelection("\r\n", true);
          return;
        case 9:
          if (IsMultiLine() && WantTabsKey()) ReplaceSelection("\t", true);
          return;
        default:
          // Control characters (DEL, 0x7F, among them) are never part of the text.
          if (ch < 32 || ch == 0x7F) return;
          ReplaceSelection(std::string(1, static_cast<char>(ch)), true);
          return;
      }
    }
    case WM_CUT:
      // Masked text is not put on the clipboard, neither here nor by WM_COPY.
      if (SelLength() == 0 || PasswordChar) return;
      // Copied before the text is removed. In a read-only edit ReplaceSelection then refuses, so
      // Cut works there as Copy.
      SetClipboardText(SelText());
      ReplaceSelection("", true);
      return;
    case WM_COPY:
      if (SelLength() > 0 && !PasswordChar) SetClipboardText(SelText());
      return;
    case WM_PASTE: {
      if (RefuseClipboardTextOutsideCp1252()) return;
      std::string t = ClipboardText();
      if (!IsMultiLine()) {
        // A single-line edit takes the text up to the first line break: "abc\r\ndef" pastes as
        // "abc".
        size_t e = t.find_first_of("\r\n");
        if (e != std::string::npos) t.resize(e);
      }
      if (!PasteTaken(t)) return;
      ReplaceSelection(t, true);
      return;
    }
    case WM_CLEAR: ReplaceSelection("", true); return;
    case WM_UNDO: {
      // Exchanges the two texts, so a second undo brings back what the first removed. FUndoText is
      // overwritten before SetText runs, which is why the old value is held in u.
      std::string u = FUndoText;
      FUndoText = WindowText();
      FSettingByUser = true;
      FModified = true;
      try {
        SetText(u);
      } catch (...) {
        FSettingByUser = false;
        throw;
      }
      FSettingByUser = false;
      // Where the caret stood before the change is not recorded, so it goes to the end of the
      // restored text.
      FAnchor = FCaret = static_cast<Integer>(u.size());
      M.Result = 1;
      return;
    }
    case EM_GETSEL: {
      DWORD s = static_cast<DWORD>(SelStart()), e = static_cast<DWORD>(SelStart() + SelLength());
      // Both pointers are optional. The result packs the two positions into 16 bits each, so
      // positions above 65535 arrive whole only through the pointers.
      if (M.WParam) *reinterpret_cast<DWORD*>(M.WParam) = s;
      if (M.LParam) *reinterpret_cast<DWORD*>(M.LParam) = e;
      M.Result = static_cast<LRESULT>(MakeLParam(static_cast<Integer>(s), static_cast<Integer>(e)));
      return;
    }
    case EM_SETSEL: {
      Integer s = static_cast<Integer>(M.WParam), e = static_cast<Integer>(M.LParam);
      if (s == -1) {
        FAnchor = FCaret;  // deselect; the caret stays
      } else {
        // An end of -1 means the end of the text, so 0 and -1 select everything. The start becomes
        // the anchor and the end the caret, also when the start is the larger; the memo relies on
        // that to keep the anchor of a Shift+click.
        if (e == -1 || e > n) e = n;
        s = std::clamp(s, 0, n);
        e = std::clamp(e, 0, n);
        FAnchor = s;
        FCaret = e;
      }
      Invalidate();
      return;
    }
    case EM_GETMODIFY: M.Result = FModified ? 1 : 0; return;
    case EM_SETMODIFY: FModified = M.WParam != 0; return;
    case EM_SETRECT:
    case EM_SETRECTNP:
      if (M.LParam) {
        FFormatRect = *reinterpret_cast<const TRect*>(M.LParam);
        FHasFormatRect = true;
      } else {
        FHasFormatRect = false;
      }
      // EM_SETRECTNP stores the rectangle in the same way but requests no repaint.
      if (M.Msg == EM_SETRECT) Invalidate();
      return;
    case EM_GETRECT:
      if (M.LParam) *reinterpret_cast<TRect*>(M.LParam) = FormattingRect();
      return;
    case EM_SCROLLCARET: return;
    // Zero removes the limit, since ReplaceSelection checks MaxLength only when it is above zero.
    case EM_LIMITTEXT: MaxLength = static_cast<Integer>(M.WParam); return;
    case EM_SETREADONLY: ReadOnly = M.WParam != 0; return;
    case WM_SETFOCUS:
      // The focused edit holds the thread's caret; it draws the line itself while the caret shows,
      // so the callers' HideCaret and ShowCaret act on it.
      CreateOwnerDrawnCaret(Handle(), 1, TextHeightOf(Font()));
      ShowCaret(Handle());
      TWinControl::DefaultHandler(M);
      return;
    case WM_KILLFOCUS:
      CaretWindowGone(Handle(), false);
      TWinControl::DefaultHandler(M);
      return;
    default: TWinControl::DefaultHandler(M); return;
  }
}

// A disabled edit (or one in a disabled parent) shows the face colour behind grey text, as the
// platform draws it, unless it was given a colour other than the window colour.
static TColor EditBackground(const TControl* C, TColor Color) { return !C->ShowsEnabled() && Color == clWindow ? clBtnFace : Color; }

void TCustomEdit::PaintWindow(HDC DC) {
  TRect r = ClientRect();
  FillSolid(DC, r, EditBackground(this, Color()));
  TRect fr = FormattingRect();
  std::string t = WindowText();
  if (PasswordChar) t.assign(t.size(), PasswordChar);
  // Limits drawing to the formatting rectangle, so scrolled or long text does not run into the
  // margin. RestoreDC at the end gives the caller its own clipping back.
  Integer saved = SaveDC(DC);
  IntersectClipRect(DC, fr.Left, fr.Top, fr.Right, fr.Bottom);
  HGDIOBJ oldFont = SelectObject(DC, Font()->Handle());
  SetBkMode(DC, TRANSPARENT);
  ::SetTextColor(DC, ColorToRGB(ShowsEnabled() ? Font()->Color() : clGrayText));
  const Integer left = TextLeft(t);
  ::TextOut(DC, left, fr.Top, t);
  bool focused = Focused();
  // The text has been drawn whole in the normal colour; the selected part is now painted over it,
  // background first. Without the focus it shows only if HideSelection is off.
  if (SelLength() > 0 && (focused || !HideSelection)) {
    Integer x1 = left + TextWidthOf(Font(), t.substr(0, static_cast<size_t>(SelStart())));
    Integer x2 = left + TextWidthOf(Font(), t.substr(0, static_cast<size_t>(SelStart() + SelLength())));
    TRect sr = Rect(x1, fr.Top, x2, fr.Top + TextHeightOf(Font()));
    FillSolid(DC, sr, clHighlight);
    ::SetTextColor(DC, ColorToRGB(clHighlightText));
    ::TextOut(DC, x1, fr.Top, t.substr(static_cast<size_t>(SelStart()), static_cast<size_t>(SelLength())));
  }
  if (focused && CaretShownIn(Handle())) {
    Integer x = left + TextWidthOf(Font(), t.substr(0, static_cast<size_t>(FCaret)));
    // Tells the caret's keeper where the line stands, since the edit draws it itself and only here
    // knows the place.
    SetCaretPos(x, fr.Top);
    FillSolid(DC, Rect(x, fr.Top, x + 1, fr.Top + TextHeightOf(Font())), clWindowText);
  }
  SelectObject(DC, oldFont);
  RestoreDC(DC, saved);
}

// ==== Memo ==============================================================================================================
class TCustomMemo::TMemoStrings : public TStringList {
 public:
  // The memo's Lines, kept equal to its text in both directions: Sync fills the list from the text
  // and Changed writes the list back. FSyncing keeps one direction from setting off the other.
  explicit TMemoStrings(TCustomMemo* M) : FMemo(M) {}
  // Rebuilds the list by splitting at line feeds. A text after the last break is a line only if it
  // is not empty: "a\r\n" gives one line, "a\r\n\r\n" gives "a" and an empty one, and an empty
  // text gives none.
  void Sync() {
    // The list follows the text (hard breaks).
    FSyncing = true;
    Clear();
    std::string t = FMemo->Text();
    size_t start = 0;
    while (start <= t.size() && !t.empty()) {
      size_t e = t.find('\n', start);
      std::string line = t.substr(start, e == std::string::npos ? std::string::npos : e - start);
      // Drops the carriage return, so texts with "\n" and with "\r\n" give the same lines.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (e == std::string::npos) {
        if (!line.empty()) Add(line);
        break;
      }
      Add(line);
      start = e + 1;
    }
    FSyncing = false;
  }

 protected:
  // Runs when the list is edited through Lines. Each line gets a break after it, the last too, so
  // that Sync reads the same lines back, empty ones at the end included. SetText counts as an
  // assignment by a program here: the caret goes to the start and the modified flag is cleared.
  void Changed() override {
    TStringList::Changed();
    if (FSyncing) return;
    std::string t;
    for (Integer i = 0; i < Count(); ++i) t += Get(i) + "\r\n";
    // Set before SetText, whose change notification runs Sync and so edits this same list; without
    // the flag those edits would come back here without end.
    FSyncing = true;
    try {
      FMemo->SetText(t);
    } catch (...) {
      FSyncing = false;
      throw;
    }
    FSyncing = false;
  }

 private:
  TCustomMemo* FMemo;
  bool FSyncing = false;
};

TCustomMemo::TCustomMemo(TComponent* AOwner) : TCustomEdit(AOwner), FLines(std::make_unique<TMemoStrings>(this)) {
  SetBounds(0, 0, 185, 89);
  AutoSelect = false;
  ControlStyle.Exclude(csFixedHeight);
}
// Defined here because deleting FLines needs the complete TMemoStrings, which only this file has.
TCustomMemo::~TCustomMemo() = default;

TStrings* TCustomMemo::Lines() { return FLines.get(); }

void TCustomMemo::Change() {
  // Before the inherited call, so an OnChange handler that reads Lines finds the new text in them.
  FLines->Sync();
  TCustomEdit::Change();
}

void TCustomMemo::CreateParams(TCreateParams& P) {
  TCustomEdit::CreateParams(P);
  P.Style |= ES_MULTILINE | (WantReturns ? ES_WANTRETURN : 0);
  if (!WordWrap) P.Style |= ES_AUTOHSCROLL;
  else P.Style &= ~ES_AUTOHSCROLL;
  if (ScrollBars == ssVertical || ScrollBars == ssBoth) P.Style |= WS_VSCROLL;
  if (ScrollBars == ssHorizontal || ScrollBars == ssBoth) P.Style |= WS_HSCROLL;
}

Integer TCustomMemo::WrapWidth() {
  Integer width = FormattingRect().Width();
  if (HasVertBar()) width -= GetSystemMetrics(SM_CXVSCROLL);
  return width;
}

// Gives the display lines with the index in the text where each starts. There is at least one,
// even for an empty text, so callers may index the result without an empty check.
std::vector<TCustomMemo::TDisplayLine> TCustomMemo::Layout() {
  // Soft wrapping: a line longer than the formatting width breaks after the last blank that fits
  // (a word longer than the width breaks inside the word); the blank stays at the end of the line.
  // Text after a final line break makes an empty last line, where the caret can stand.
  const std::string t = WindowText();
  const Integer width = WordWrap ? WrapWidth() : 0;
  TFont* f = Font();
  // The cached layout is reused while this key is equal. It must name everything the result
  // depends on: the width, the font's name, height and style, and the text. A new influence on
  // wrapping has to be added here, or stale lines will be returned.
  std::string key = std::to_string(width) + '|' + f->Name() + '|' + std::to_string(f->Height()) + '|' +
                    std::to_string(f->Style().Bits) + '|' + t;
  if (FHasLayout && key == FLayoutKey) return FLayout;
  std::vector<TDisplayLine> out;
  size_t start = 0;
  for (;;) {
    size_t e = t.find('\n', start);
    size_t end = e == std::string::npos ? t.size() : e;
    if (end > start && t[end - 1] == '\r') --end;
    // Pieces of one wrapped line follow each other without a gap, while a line break leaves one.
    // With room for "ab " only, "ab cd\r\nef" gives starts 0, 3 and 7: "ab " ends at 3 where "cd"
    // begins, but "cd" ends at 5 and "ef" begins at 7. IndexAt uses that gap to recognise a
    // wrapped piece.
    Integer at = static_cast<Integer>(start);
    for (std::string& piece : WrapLine(Font(), t.substr(start, end - start), width)) {
      Integer len = static_cast<Integer>(piece.size());
      out.push_back({at, std::move(piece)});
      at += len;
    }
    if (e == std::string::npos) break;
    start = e + 1;
  }
  FLayout = out;
  FLayoutKey = std::move(key);
  FHasLayout = true;
  return out;
}

// Works from the Lines list, not from Layout, so the empty last line after a final break is not
// among them: "a\r\n" gives one line here and two in Layout.
std::vector<std::string> TCustomMemo::DisplayLines() {
  std::vector<std::string> out;
  Integer width = WordWrap ? WrapWidth() : 0;
  for (Integer i = 0; i < FLines->Count(); ++i) {
    std::vector<std::string> pieces = WrapLine(Font(), FLines->Get(i), width);
    out.insert(out.end(), pieces.begin(), pieces.end());
  }
  return out;
}

// Counts whole lines only, and at least one, so that paging still moves in a memo lower than a
// line of text.
Integer TCustomMemo::VisibleLineCount() { return std::max(1, FormattingRect().Height() / std::max(1, TextHeightOf(Font()))); }

// Picks the last line that starts at or before Index. With starts 0, 3 and 7, index 3 is on the
// second line, not at the end of the first, and 5, just before the line break, is on the second
// too.
static Integer LineOfIndex(const std::vector<TCustomMemo::TDisplayLine>& L, Integer Index) {
  Integer line = 0;
  for (Integer i = 0; i < static_cast<Integer>(L.size()); ++i)
    if (L[static_cast<size_t>(i)].Start <= Index) line = i;
  return line;
}

Integer TCustomMemo::CaretLine() { return LineOfIndex(Layout(), CaretPos()); }

Integer TCustomMemo::IndexAt(const std::vector<TDisplayLine>& L, Integer Line, Integer X) {
  // A line number outside the layout is clamped, so a click below the text lands on the last line.
  // It stays a reference into L because the next test looks at the element after it.
  const TDisplayLine& d = L[static_cast<size_t>(std::clamp(Line, 0, static_cast<Integer>(L.size()) - 1))];
  Integer n = static_cast<Integer>(d.Text.size());
  // A wrapped piece's last blank belongs to the piece, but the caret after it stands on the next line.
  bool wrapped = &d != &L.back() && (&d + 1)->Start == d.Start + n;
  // The index after the last character of a wrapped piece equals the start of the next one, where
  // LineOfIndex would place it. Leaving it out keeps End and clicks past the text on the line they
  // were made on.
  if (wrapped && n > 0) --n;
  Integer best = 0;
  for (Integer i = 0; i <= n; ++i) {
    Integer w = TextWidthOf(Font(), d.Text.substr(0, static_cast<size_t>(i)));
    if (w <= X) best = i;
    else {
      Integer prev = TextWidthOf(Font(), d.Text.substr(0, static_cast<size_t>(i - 1)));
      if (X - prev > w - X) best = i;
      break;
    }
  }
  return d.Start + best;
}

void TCustomMemo::SetTopLine(Integer V) {
  Integer lines = static_cast<Integer>(Layout().size());
  // The last page stays full: 10 lines with 4 visible allow a top line of at most 6. When
  // everything fits, the top is 0.
  V = std::clamp(V, 0, std::max(0, lines - VisibleLineCount()));
  if (V != FTopLine) {
    FTopLine = V;
    Invalidate();
  }
  // Also when the top did not move, because the number of lines or of visible lines may have
  // changed.
  UpdateScrollBar();
}

void TCustomMemo::ScrollCaretIntoView() {
  Integer line = CaretLine(), page = VisibleLineCount();
  Integer top = FTopLine;
  if (line < top) top = line;
  else if (line >= top + page) top = line - page + 1;
  SetTopLine(top);
}

void TCustomMemo::UpdateScrollBar() {
  if (!HasVertBar()) return;
  TScrollInfo i;
  // SIF_DISABLENOSCROLL keeps the bar in place, greyed, when the whole text fits, so the text does
  // not jump sideways as lines come and go.
  i.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  i.nMin = 0;
  // The range ends at the last line's index. With 10 lines and a page of 4 the thumb reaches 9 - 4
  // + 1 = 6, the same limit SetTopLine has.
  i.nMax = std::max(0, static_cast<Integer>(Layout().size()) - 1);
  i.nPage = static_cast<UINT>(VisibleLineCount());
  i.nPos = FTopLine;
  FBars.SetInfo(SB_VERT, i, true);
}

// The formatting rectangle without the strip of the bar. A bar at the left shifts the text by its
// width; one at the right cuts the text off where the bar begins.
TRect TCustomMemo::TextRect() {
  TRect fr = FormattingRect();
  const Integer bar = FBars.VertWidth(), right = TWinControl::GetClientRect().Right;
  if (FBars.VertAtLeft()) {
    OffsetRect(fr, bar, 0);
    fr.Right = std::min(fr.Right, right);
  } else {
    fr.Right = std::min(fr.Right, right - bar);
  }
  return fr;
}

bool TCustomMemo::OnVertBar(Integer X) {
  if (!HasVertBar()) return false;
  const Integer bar = FBars.VertWidth();
  return FBars.VertAtLeft() ? X < bar : X >= TWinControl::GetClientRect().Right - bar;
}

void TCustomMemo::ScrollBarsChanged(bool Redraw) {
  if (Redraw) Invalidate();
}

void TCustomMemo::SetTextBuf(const std::string& V) {
  TCustomEdit::SetTextBuf(V);
  // After an assignment by a program the caret is at the start, so the memo scrolls to the top;
  // after an edit the view stays with the place being edited.
  ScrollCaretIntoView();
}

bool TCustomMemo::DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  if (TCustomEdit::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  // Three lines a notch; the caret stays where it is.
  SetTopLine(FTopLine - WheelDelta * 3 / WHEEL_DELTA);
  return true;
}

void TCustomMemo::DefaultHandler(TMessage& M) {
  TRect whole = TWinControl::GetClientRect();
  // Tested for mouse messages only, because LParam holds a position only in those.
  const bool onBar = M.Msg >= WM_MOUSEFIRST && M.Msg <= WM_MOUSELAST && OnVertBar(TWMMouse{M}.XPos());
  switch (M.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (onBar) {
        if (CanFocus() && !Focused()) SetFocus();
        TWMMouse m{M};
        FBars.MouseDown(m.XPos(), m.YPos(), whole.Width(), whole.Height());
        // While the bar is tracking, moves and the release go to it wherever the pointer is, so a
        // thumb dragged off the bar does not start selecting text.
        FBarMouse = FBars.Tracking();
        return;
      }
      if (M.Msg == WM_LBUTTONDOWN) {
        // Read before the inherited handler, which places both ends as if the text were one line.
        // The anchor is the end of the selection where the caret is not.
        Integer anchor = CaretPos() == SelStart() ? SelStart() + SelLength() : SelStart();
        // Wanted for taking the focus; the caret it sets is replaced by the EM_SETSEL below, which
        // is worked out from the line and the column.
        TCustomEdit::DefaultHandler(M);
        TWMMouse m{M};
        std::vector<TDisplayLine> l = Layout();
        TRect fr = TextRect();
        Integer line = FTopLine + (m.YPos() - fr.Top) / std::max(1, TextHeightOf(Font()));
        Integer to = IndexAt(l, line, m.XPos() - fr.Left);
        Perform(EM_SETSEL, static_cast<WPARAM>(M.WParam & MK_SHIFT ? anchor : to), static_cast<LPARAM>(to));
        ScrollCaretIntoView();
        return;
      }
      break;
    case WM_MOUSEMOVE:
      if (FBarMouse) {
        TWMMouse m{M};
        FBars.MouseMove(m.XPos(), m.YPos(), whole.Width(), whole.Height());
        return;
      }
      if (MouseCapture() && (M.WParam & MK_LBUTTON)) {
        TWMMouse m{M};
        TRect fr = TextRect();
        // The pointer may be above or below the text: the line then lies outside the view, IndexAt
        // clamps it to the layout, and the scroll that follows brings it in, so dragging past the
        // edge scrolls.
        Integer line = FTopLine + (m.YPos() - fr.Top) / std::max(1, TextHeightOf(Font()));
        MoveCaret(IndexAt(Layout(), line, m.XPos() - fr.Left), true);
        ScrollCaretIntoView();
        return;
      }
      break;
    case WM_LBUTTONUP:
      if (FBarMouse) {
        TWMMouse m{M};
        FBarMouse = false;
        FBars.MouseUp(m.XPos(), m.YPos(), whole.Width(), whole.Height());
        return;
      }
      break;
    case WM_VSCROLL: {
      Integer page = VisibleLineCount();
      switch (LoWord(static_cast<DWORD>(M.WParam))) {
        case SB_LINEUP: SetTopLine(FTopLine - 1); break;
        case SB_LINEDOWN: SetTopLine(FTopLine + 1); break;
        case SB_PAGEUP: SetTopLine(FTopLine - page); break;
        case SB_PAGEDOWN: SetTopLine(FTopLine + page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: SetTopLine(HiWord(static_cast<DWORD>(M.WParam))); break;
        case SB_TOP: SetTopLine(0); break;
        // Passes the number of lines, which SetTopLine reduces to the last full page; the other
        // cases likewise leave the limits to it.
        case SB_BOTTOM: SetTopLine(static_cast<Integer>(Layout().size())); break;
        default: break;
      }
      return;
    }
    case EM_SCROLLCARET: ScrollCaretIntoView(); return;
    case WM_KEYDOWN: {
      const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
      std::vector<TDisplayLine> l = Layout();
      const Integer line = LineOfIndex(l, CaretPos()), page = VisibleLineCount();
      const TDisplayLine& d = l[static_cast<size_t>(line)];
      // The caret's distance in pixels from the start of its line. Up, Down and paging look for
      // the nearest place to this x on the new line, so the caret moves straight even where
      // characters differ in width.
      Integer x = TextWidthOf(Font(), d.Text.substr(0, static_cast<size_t>(CaretPos() - d.Start)));
      Integer to = -1;
      switch (M.WParam) {
        // Up on the first line and Down on the last leave the caret where it is.
        case VK_UP: to = line > 0 ? IndexAt(l, line - 1, x) : CaretPos(); break;
        case VK_DOWN: to = line + 1 < static_cast<Integer>(l.size()) ? IndexAt(l, line + 1, x) : CaretPos(); break;
        case VK_PRIOR:
          // The view and the caret both move by a page, which keeps the caret at about the same
          // height in the window.
          SetTopLine(FTopLine - page);
          to = IndexAt(l, std::max(line - page, 0), x);
          break;
        case VK_NEXT:
          SetTopLine(FTopLine + page);
          to = IndexAt(l, std::min(line + page, static_cast<Integer>(l.size()) - 1), x);
          break;
        case VK_HOME: to = ctrl ? 0 : d.Start; break;
        // An x larger than any line is wide makes IndexAt return the last place on the line; in a
        // wrapped piece that is before its final character.
        case VK_END: to = ctrl ? static_cast<Integer>(WindowText().size()) : IndexAt(l, line, 1 << 30); break;
        default:
          TCustomEdit::DefaultHandler(M);
          ScrollCaretIntoView();
          return;
      }
      MoveCaret(to, shift);
      ScrollCaretIntoView();
      return;
    }
    case WM_CHAR:
    case EM_SETSEL:
    case WM_UNDO:
    case WM_PASTE:
    case WM_CUT:
    case WM_CLEAR:
      // The edit's own code does the work; what a memo adds is following the caret, which may have
      // gone to a line out of view. This includes a selection set by a program through EM_SETSEL.
      TCustomEdit::DefaultHandler(M);
      ScrollCaretIntoView();
      return;
    default: break;
  }
  TCustomEdit::DefaultHandler(M);
}

// Splits a line into pieces that joined together give the line again, which Layout needs to count
// positions. A Width of zero or less means no wrapping, and the result has at least one piece, an
// empty one for an empty line.
std::vector<std::string> WrapLine(TFont* Font, const std::string& Line, Integer Width) {
  std::vector<std::string> out;
  std::string line = Line;
  if (Width > 0) {
    while (!line.empty() && TextWidthOf(Font, line) > Width) {
      size_t fit = 0;
      while (fit < line.size() && TextWidthOf(Font, line.substr(0, fit + 1)) <= Width) ++fit;
      // Takes at least one character even if none fits; otherwise the loop would not advance.
      if (fit == 0) fit = 1;
      // The search includes index fit, the first character that does not fit, so a blank just past
      // the edge can still end the piece. If three characters fit, "abc def" has its blank at 3
      // and splits into "abc " and "def". A blank at index 0 is no break, and without another the
      // word is cut at fit.
      size_t brk = line.rfind(' ', fit);
      size_t cut = (brk != std::string::npos && brk > 0) ? brk + 1 : fit;
      if (cut > line.size()) cut = line.size();
      out.push_back(line.substr(0, cut));
      line = line.substr(cut);
    }
  }
  out.push_back(line);
  return out;
}

void TCustomMemo::PaintWindow(HDC DC) {
  TRect r = TWinControl::GetClientRect();
  FillSolid(DC, r, EditBackground(this, Color()));
  // First, because whether the bar takes up room decides what TextRect returns.
  UpdateScrollBar();
  std::vector<TDisplayLine> lines = Layout();
  // The text, the font or the size may have changed since the last scroll. The field is set
  // directly, as SetTopLine would request another repaint from within this one.
  FTopLine = std::clamp(FTopLine, 0, std::max(0, static_cast<Integer>(lines.size()) - VisibleLineCount()));
  TRect fr = TextRect();
  Integer saved = SaveDC(DC);
  IntersectClipRect(DC, fr.Left, fr.Top, fr.Right, fr.Bottom);
  HGDIOBJ oldFont = SelectObject(DC, Font()->Handle());
  SetBkMode(DC, TRANSPARENT);
  const TColor text = ShowsEnabled() ? Font()->Color() : clGrayText;
  const bool focused = Focused();
  const bool showSel = SelLength() > 0 && (focused || !HideSelection);
  const Integer selA = SelStart(), selB = SelStart() + SelLength(), caret = CaretPos();
  const Integer caretLine = LineOfIndex(lines, caret);
  Integer y = fr.Top, h = TextHeightOf(Font());
  // Continues until y passes the bottom, so a line that is only partly visible is drawn too and
  // cut by the clipping.
  for (Integer i = FTopLine; i < static_cast<Integer>(lines.size()) && y < fr.Bottom; ++i, y += h) {
    const TDisplayLine& d = lines[static_cast<size_t>(i)];
    ::SetTextColor(DC, ColorToRGB(text));
    ::TextOut(DC, fr.Left, y, d.Text);
    // The part of the selection on this line, counted from the line's start. A selection from 2 to
    // 9 on a line of 4 characters starting at 3 gives a = 0 and b = 4, the whole line. A line
    // outside the selection gives a not below b and draws no highlight.
    const Integer a = std::max(selA, d.Start) - d.Start;
    const Integer b = std::min(selB, d.Start + static_cast<Integer>(d.Text.size())) - d.Start;
    if (showSel && a < b) {
      Integer x1 = fr.Left + TextWidthOf(Font(), d.Text.substr(0, static_cast<size_t>(a)));
      Integer x2 = fr.Left + TextWidthOf(Font(), d.Text.substr(0, static_cast<size_t>(b)));
      FillSolid(DC, Rect(x1, y, x2, y + h), clHighlight);
      ::SetTextColor(DC, ColorToRGB(clHighlightText));
      ::TextOut(DC, x1, y, d.Text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
    }
    if (focused && i == caretLine && CaretShownIn(Handle())) {
      Integer x = fr.Left + TextWidthOf(Font(), d.Text.substr(0, static_cast<size_t>(caret - d.Start)));
      SetCaretPos(x, y);
      FillSolid(DC, Rect(x, y, x + 1, y + h), clWindowText);
    }
  }
  SelectObject(DC, oldFont);
  RestoreDC(DC, saved);
  // After RestoreDC, since the clipping to the text area would cut the bar away.
  FBars.Paint(DC, r.Width(), r.Height());
}

// ==== Group box ===========================================================================================================
TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks, csReplicatable};
  SetColor(clBtnFace);
  SetBounds(0, 0, 185, 105);
}

// Children aligned to the sides start below the caption and one pixel inside the frame; the
// ancestor then lays them out in the reduced rectangle.
void TCustomGroupBox::AlignControls(TControl* AControl, TRect& R) {
  R.Top += TextHeightOf(Font());
  InflateRect(R, -1, -1);
  TCustomControl::AlignControls(AControl, R);
}

void TCustomGroupBox::Paint() {
  HDC dc = Canvas()->Handle();
  TRect r = ClientRect();
  FillSolid(dc, r, Color());
  Integer th = TextHeightOf(Font());
  // The frame's top edge runs through the middle of the caption's height, so the caption appears
  // set into it.
  TRect frame = Rect(0, th / 2, r.Right, r.Bottom);
  DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  std::string cap = Caption();
  if (!cap.empty()) {
    TRect tr = CaptionExtent(Font(), cap, Rect(8, 0, 8, th), DT_LEFT | DT_SINGLELINE);
    // Clears a gap in the edge, one pixel wider than the text on both sides. This has to come
    // after the frame is drawn and before the caption.
    FillSolid(dc, Rect(tr.Left - 1, 0, tr.Right + 1, th), Color());
    DrawCaption(dc, Font(), cap, tr, DT_LEFT | DT_SINGLELINE, ShowsEnabled() ? Font()->Color() : clGrayText);
  }
}

// ==== List box =============================================================================================================
TCustomListBox::TCustomListBox(TComponent* AOwner)
    : TWinControl(AOwner), FItems(std::make_unique<TStringList>()), FCanvas(std::make_unique<TControlCanvas>()) {
  FCanvas->Control = this;
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 121, 97);
  // When items are removed, a selected index past the new end becomes no selection. Otherwise the
  // index stays as it is, even if another item now has it.
  FItems->OnChange = [this](TObject*) {
    if (FItemIndex >= FItems->Count()) FItemIndex = -1;
    Invalidate();
  };
}
TCustomListBox::~TCustomListBox() = default;

// An index out of range selects nothing. The list scrolls just far enough to show the item: with 5
// rows from 0, item 7 makes the top 7 - 5 + 1 = 3. No notification is sent; the handlers for user
// input call SelectionChangedByUser for that.
void TCustomListBox::SetItemIndex(Integer V) {
  if (V < -1 || V >= FItems->Count()) V = -1;
  FItemIndex = V;
  if (V >= 0) {
    Integer vis = std::max(VisibleItemCount(), 1);
    if (V < FTopIndex) FTopIndex = V;
    else if (V >= FTopIndex + vis) FTopIndex = V - vis + 1;
  }
  Invalidate();
}

// Lets the top go up to the last item. The wheel and WM_VSCROLL clamp to the last full page before
// they call this.
void TCustomListBox::SetTopIndex(Integer V) {
  FTopIndex = std::clamp(V, 0, std::max(FItems->Count() - 1, 0));
  Invalidate();
}

void TCustomListBox::CreateParams(TCreateParams& P) {
  TWinControl::CreateParams(P);
  if (Ctl3D) P.ExStyle |= WS_EX_CLIENTEDGE;
  else P.Style |= WS_BORDER;
}

// Counts whole rows and may give 0, for a low list or an ItemHeight of 0, so callers that page or
// divide the view take at least 1.
Integer TCustomListBox::VisibleItemCount() const {
  return ItemHeight > 0 ? ClientHeight() / ItemHeight : 0;
}

TRect TCustomListBox::ItemRect(Integer Index) const {
  Integer y = (Index - FTopIndex) * ItemHeight;
  return Rect(0, y, ClientWidth() - FBars.VertWidth(), y + ItemHeight);
}

void TCustomListBox::UpdateScrollBar(bool Redraw) {
  // The bar shows only while there are more items than rows; its range is one position an item.
  TScrollInfo i;
  i.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  i.nMin = 0;
  i.nMax = std::max(FItems->Count() - 1, 0);
  i.nPage = static_cast<UINT>(std::max(VisibleItemCount(), 1));
  i.nPos = FTopIndex;
  FBars.SetInfo(SB_VERT, i, Redraw);
}

void TCustomListBox::ScrollBarsChanged(bool Redraw) {
  if (Redraw) Invalidate();
}

bool TCustomListBox::OnVertBar(Integer X) const {
  return FBars.VertWidth() > 0 && X >= ClientWidth() - FBars.VertWidth();
}

// Returns true when the bar has used the message and the list must not act on it. The combo's drop
// list calls it as well.
bool TCustomListBox::ScrollBarMouse(TMessage& M) {
  if (M.Msg < WM_MOUSEFIRST || M.Msg > WM_MOUSELAST) return false;
  TWMMouse m{M};
  const Integer w = ClientWidth(), h = ClientHeight();
  switch (M.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!OnVertBar(m.XPos())) return false;
      // Brings the range and the position up to date before the bar decides what was hit. The
      // false avoids a repaint request.
      UpdateScrollBar(false);
      FBars.MouseDown(m.XPos(), m.YPos(), w, h);
      FBarMouse = FBars.Tracking();
      return true;
    case WM_MOUSEMOVE:
      if (!FBarMouse) return false;
      FBars.MouseMove(m.XPos(), m.YPos(), w, h);
      return true;
    case WM_LBUTTONUP:
      // A release over the bar is used up even without tracking, so the drop list does not pick
      // the item in the row beside it.
      if (!FBarMouse) return OnVertBar(m.XPos());
      FBarMouse = false;
      FBars.MouseUp(m.XPos(), m.YPos(), w, h);
      return true;
    default: return false;
  }
}

bool TCustomListBox::DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  if (TWinControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  // Three lines a notch; the selection stays where it is.
  const Integer last = std::max(FItems->Count() - std::max(VisibleItemCount(), 1), 0);
  SetTopIndex(std::clamp(FTopIndex - WheelDelta * 3 / WHEEL_DELTA, 0, last));
  return true;
}

// Existing asks for a real item and gives -1 elsewhere; without it the nearest valid index is
// returned, 0 for an empty list.
Integer TCustomListBox::ItemAtPos(TPoint Pos, bool Existing) const {
  if (ItemHeight <= 0) return -1;
  Integer i = FTopIndex + Pos.Y / ItemHeight;
  // Division rounds toward zero, so a point just above the list would otherwise count as the first
  // row.
  if (Pos.Y < 0) i = FTopIndex - 1;
  if (i >= 0 && i < FItems->Count()) return i;
  return Existing ? -1 : std::clamp(i, 0, std::max(FItems->Count() - 1, 0));
}

// Reports a user's selection as the platform does, by WM_COMMAND to the parent. A list without a
// parent sends itself the CN_COMMAND form, which CNCommand turns into Click.
void TCustomListBox::SelectionChangedByUser() {
  HWND h = Handle();
  if (Parent()) Parent()->Perform(WM_COMMAND, MakeWParam(0, LBN_SELCHANGE), reinterpret_cast<LPARAM>(h));
  else Perform(CN_COMMAND, MakeWParam(0, LBN_SELCHANGE), reinterpret_cast<LPARAM>(h));
}

void TCustomListBox::CNCommand(TMessage& M) {
  if (HiWord(static_cast<DWORD>(M.WParam)) == LBN_SELCHANGE) Click();
  else if (HiWord(static_cast<DWORD>(M.WParam)) == LBN_DBLCLK) DblClick();
  else TWinControl::CNCommand(M);
}

void TCustomListBox::DefaultHandler(TMessage& M) {
  Integer n = FItems->Count();
  if (ScrollBarMouse(M)) {
    if (M.Msg == WM_LBUTTONDOWN && CanFocus() && !Focused()) SetFocus();
    return;
  }
  switch (M.Msg) {
    case WM_VSCROLL: {
      const Integer page = std::max(VisibleItemCount(), 1), last = std::max(n - page, 0);
      Integer top = FTopIndex;
      switch (LoWord(static_cast<DWORD>(M.WParam))) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= page; break;
        case SB_PAGEDOWN: top += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: top = HiWord(static_cast<DWORD>(M.WParam)); break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = last; break;
        default: return;
      }
      SetTopIndex(std::clamp(top, 0, last));
      return;
    }
    case WM_LBUTTONDOWN: {
      if (CanFocus() && !Focused()) SetFocus();
      TWMMouse m{M};
      Integer i = ItemAtPos(m.Pos(), true);
      // Pressing the item that is already selected, or the empty area below the items, changes
      // nothing and sends no notification.
      if (i >= 0 && i != FItemIndex) {
        SetItemIndex(i);
        SelectionChangedByUser();
      }
      return;
    }
    case WM_KEYDOWN: {
      if (n == 0) return;
      // A page is one row less than the view, so one row of the old view stays visible. With
      // nothing selected (-1), Up and Down both give item 0, and Page Down counts from 0.
      Integer i = FItemIndex, page = std::max(VisibleItemCount() - 1, 1);
      switch (M.WParam) {
        case VK_UP: i = std::max(i - 1, 0); break;
        case VK_DOWN: i = std::min(i + 1, n - 1); break;
        case VK_HOME: i = 0; break;
        case VK_END: i = n - 1; break;
        case VK_PRIOR: i = std::max(i - page, 0); break;
        case VK_NEXT: i = std::min(std::max(i, 0) + page, n - 1); break;
        default: return;
      }
      if (i != FItemIndex) {
        SetItemIndex(i);
        SelectionChangedByUser();
      }
      return;
    }
    // The LB_ messages serve programs, so they change the selection without notifying. The result
    // is the index really set, -1 if the one asked for does not exist.
    case LB_SETCURSEL: SetItemIndex(static_cast<Integer>(M.WParam)); M.Result = FItemIndex; return;
    case LB_GETCURSEL: M.Result = FItemIndex; return;
    case LB_GETCOUNT: M.Result = n; return;
    case LB_GETTOPINDEX: M.Result = FTopIndex; return;
    case LB_SETTOPINDEX: SetTopIndex(static_cast<Integer>(M.WParam)); return;
    case LB_ADDSTRING: M.Result = FItems->Add(reinterpret_cast<const char*>(M.LParam)); return;
    case LB_RESETCONTENT: FItems->Clear(); return;
    case LB_SELECTSTRING: {
      // The first item from the one after wParam (wrapping) that begins with the text, ignoring case.
      std::string s = M.LParam ? reinterpret_cast<const char*>(M.LParam) : "";
      if (s.size() > 255) s.resize(255);
      M.Result = -1;
      if (n == 0) return;
      Integer start = static_cast<Integer>(M.WParam);
      for (Integer k = 1; k <= n; ++k) {
        // With 5 items and a start of 3 the order is 4, 0, 1, 2, 3: the starting item comes last.
        // A negative start begins at item 0.
        Integer i = ((start < 0 ? -1 : start) + k) % n;
        std::string item = FItems->Get(i);
        // The length is checked first because SameTextPrefix reads as many bytes of the item as
        // the text has.
        if (item.size() >= s.size() && SameTextPrefix(item, s)) {
          SetItemIndex(i);
          M.Result = i;
          return;
        }
      }
      return;
    }
    default: TWinControl::DefaultHandler(M); return;
  }
}

// Needs FCanvas bound to a DC, which PaintWindow does around its calls. An owner-draw handler
// replaces all of the drawing, the background included.
void TCustomListBox::DrawItem(Integer Index, TRect R, TOwnerDrawState State) {
  if (Style != lbStandard && OnDrawItem) {
    OnDrawItem(this, Index, R, State);
    return;
  }
  HDC dc = FCanvas->Handle();
  bool sel = State.Contains(odSelected);
  FillSolid(dc, R, sel ? clHighlight : Color());
  TRect tr = R;
  tr.Left += 2;
  DrawCaption(dc, Font(), FItems->Get(Index), tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
              sel ? clHighlightText : Font()->Color());
}

void TCustomListBox::PaintWindow(HDC DC) {
  // First, because ItemRect leaves out the bar's width. No redraw is requested, as the list is
  // being painted right now.
  UpdateScrollBar(false);
  TRect r = ClientRect();
  FillSolid(DC, r, Color());
  FCanvas->BindDC(DC);
  FCanvas->Font()->Assign(Font());
  FCanvas->Brush()->SetColor(Color());
  try {
    // One row more than fits whole, so that a partly visible last row is drawn.
    Integer vis = VisibleItemCount() + 1;
    for (Integer i = FTopIndex; i < FItems->Count() && i < FTopIndex + vis; ++i) {
      TOwnerDrawState st;
      if (i == FItemIndex) st.Include(odSelected);
      if (i == FItemIndex && Focused()) st.Include(odFocused);
      if (!Enabled()) st.Include(odDisabled);
      // Saved and clipped for each item separately, so what an owner-draw handler does to the DC
      // or draws outside its row does not reach the next one.
      Integer saved = SaveDC(DC);
      TRect ir = ItemRect(i);
      IntersectClipRect(DC, ir.Left, ir.Top, ir.Right, ir.Bottom);
      DrawItem(i, ir, st);
      RestoreDC(DC, saved);
      // Drawn after the DC is restored and on top of the item, so owner-drawn items show the focus
      // too.
      if (st.Contains(odFocused)) DrawFocusRect(DC, ir);
    }
  } catch (...) {
    // The canvas only borrows the DC for this paint; it must let go of it also when a handler
    // raises.
    FCanvas->Unbind();
    throw;
  }
  FCanvas->Unbind();
  FBars.Paint(DC, r.Width(), r.Height());
}

// ==== Combo box ===========================================================================================================
namespace {
// The combo whose list is open, and the mouse hook that closes the list when the user presses
// anywhere outside it and its combo (the list never takes the focus, so nothing else tells it).
TCustomComboBox* gOpenCombo = nullptr;
HHOOK gComboHook = nullptr;

// The rest of the hook chain runs first and its result is returned, so the press still reaches the
// window it was aimed at. It also has to be first because CloseUp removes the hook and clears
// gComboHook.
LRESULT ComboHookProc(Integer Code, WPARAM WParam, LPARAM LParam) {
  const LRESULT next = CallNextHookEx(gComboHook, Code, WParam, LParam);
  const UINT msg = static_cast<UINT>(WParam);
  if (Code != HC_ACTION || !gOpenCombo || !gOpenCombo->DropList()) return next;
  if (msg != WM_LBUTTONDOWN && msg != WM_RBUTTONDOWN && msg != WM_MBUTTONDOWN && msg != WM_NCLBUTTONDOWN)
    return next;
  const TPoint pt = reinterpret_cast<TMouseHookStruct*>(LParam)->pt;
  TRect list, combo;
  GetWindowRect(gOpenCombo->DropList()->Handle(), &list);
  GetWindowRect(gOpenCombo->Handle(), &combo);
  // A press on the combo itself is left to its WM_LBUTTONDOWN handler. If the list were closed
  // here, that handler would find it closed and open it again.
  if (!PtInRect(list, pt) && !PtInRect(combo, pt)) gOpenCombo->CloseUp(false);
  return next;
}

bool BeginsWithText(const std::string& Item, const std::string& Prefix) {
  return Item.size() >= Prefix.size() && SameTextPrefix(Item, Prefix);
}
}  // namespace

TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TWinControl(AOwner), FItems(std::make_unique<TStringList>()) {
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 145, 21);
  FItems->OnChange = [this](TObject*) {
    if (FItemIndex >= FItems->Count()) FItemIndex = -1;
    Invalidate();
  };
}
TCustomComboBox::~TCustomComboBox() {
  // A combo destroyed with its list open must leave the global pointer and the hook, or the next
  // mouse press would reach a dead object.
  if (gOpenCombo == this) {
    gOpenCombo = nullptr;
    if (gComboHook) UnhookWindowsHookEx(gComboHook);
    gComboHook = nullptr;
  }
}

// The text follows the index: selecting nothing empties it. No event is raised; SelectByUser adds
// those.
void TCustomComboBox::SetItemIndex(Integer V) {
  if (V < -1 || V >= FItems->Count()) V = -1;
  FItemIndex = V;
  TControl::SetTextBuf(V >= 0 ? FItems->Get(V) : std::string());
  SelectAllText();
  Invalidate();
}

// The text can be replaced without the caret and the anchor being touched, so both are brought
// back into range before an edit uses them as positions.
void TCustomComboBox::KeepSelectionInText() {
  const Integer n = static_cast<Integer>(Text().size());
  FCaret = std::clamp(FCaret, 0, n);
  FAnchor = std::clamp(FAnchor, 0, n);
}

void TCustomComboBox::SelectAllText() {
  FAnchor = 0;
  FCaret = static_cast<Integer>(Text().size());
}

Integer TCustomComboBox::SelStart() const {
  const Integer n = static_cast<Integer>(Text().size());
  return std::clamp(std::min(FCaret, FAnchor), 0, n);
}

// Clamps for itself rather than changing the fields: with the anchor at 2 and the caret at 9 in a
// text cut to 5, the start is 2 and the length 3.
Integer TCustomComboBox::SelLength() const {
  const Integer n = static_cast<Integer>(Text().size());
  return std::clamp(std::max(FCaret, FAnchor), 0, n) - SelStart();
}

void TCustomComboBox::ReplaceSelection(const std::string& S) {
  KeepSelectionInText();
  std::string t = Text();
  const Integer start = SelStart(), length = SelLength();
  // An insertion that would exceed MaxLength is refused whole, where the line edit cuts it to fit.
  // Deletions go through even if the text is already too long.
  if (MaxLength > 0 && static_cast<Integer>(t.size()) - length + static_cast<Integer>(S.size()) > MaxLength &&
      !S.empty()) {
    MessageBeep(0);
    return;
  }
  t.replace(static_cast<size_t>(start), static_cast<size_t>(length), S);
  TControl::SetTextBuf(t);
  FAnchor = FCaret = start + static_cast<Integer>(S.size());
  // The index follows the typed text: an item equal to it becomes the selected one, otherwise
  // there is none (-1).
  FItemIndex = FItems->IndexOf(t);
  Invalidate();
  Change();
}

Integer TCustomComboBox::CharAtX(Integer X) {
  const std::string t = Text();
  // The same left margin as the text rectangle in PaintWindow; the two must change together or
  // clicks will miss the characters.
  const Integer left = 4;
  Integer best = 0;
  for (Integer i = 0; i <= static_cast<Integer>(t.size()); ++i) {
    const Integer w = left + TextWidthOf(Font(), t.substr(0, static_cast<size_t>(i)));
    if (w <= X) {
      best = i;
    } else {
      const Integer prev = left + TextWidthOf(Font(), t.substr(0, static_cast<size_t>(std::max(i - 1, 0))));
      if (X - prev > w - X) best = i;
      break;
    }
  }
  return best;
}

void TCustomComboBox::CMEnter(TMessage& M) {
  // Entering by keyboard selects the text; during a mouse press the flag is set and the press
  // places the caret instead.
  if (!ControlState.Contains(csLButtonDown)) SelectAllText();
  Invalidate();
  TWinControl::CMEnter(M);
}

void TCustomComboBox::Change() {
  if (OnChange) OnChange(this);
}

// A choice made by the user: the index and the text are set first, then come Click, OnSelect and
// OnChange, so the handlers read the new item. Choosing the selected item again raises nothing.
void TCustomComboBox::SelectByUser(Integer Index) {
  if (Index == FItemIndex) return;
  SetItemIndex(Index);
  Click();
  if (OnSelect) OnSelect(this);
  Change();
}


// The combo is its owner but not its parent, so the list can be a popup window that reaches beyond
// the form. It stays hidden until DropDown shows it.
TComboDropList::TComboDropList(TCustomComboBox* Combo) : TCustomListBox(Combo), FCombo(Combo) {
  SetName("DropList");
  TControl::SetVisible(false);
  SetTabStop(false);
}

void TComboDropList::CreateParams(TCreateParams& Params) {
  TCustomListBox::CreateParams(Params);
  // Both styles are assigned rather than added to, which drops the child style and the sunken edge
  // of an ordinary list box. DropDown's height allows for this border.
  Params.Style = WS_POPUP | WS_BORDER;
  Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
}

void TComboDropList::DefaultHandler(TMessage& M) {
  // The list never takes the focus: a press marks an item (or works the scroll bar), the release
  // on an item picks it.
  if (ScrollBarMouse(M)) return;
  switch (M.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE: {
      if (M.Msg == WM_MOUSEMOVE && !(M.WParam & MK_LBUTTON)) return;
      const Integer i = ItemAtPos(TWMMouse{M}.Pos(), true);
      // Marks the item without a notification, so the combo's text and events wait until CloseUp
      // picks it.
      if (i >= 0) SetItemIndex(i);
      return;
    }
    case WM_LBUTTONUP: {
      const TPoint p = TWMMouse{M}.Pos();
      // The button may be released outside the list after a drag. ItemAtPos looks at Y only, so X
      // is checked here; such a release picks nothing and leaves the list open.
      if (p.X >= 0 && p.Y >= 0 && p.X < ClientWidth() && p.Y < ClientHeight() && ItemAtPos(p, true) >= 0)
        FCombo->CloseUp(true);
      return;
    }
    default: TCustomListBox::DefaultHandler(M); return;
  }
}

void TCustomComboBox::SetDroppedDown(bool V) {
  if (V) DropDown();
  else CloseUp(false);
}

void TCustomComboBox::DropDown() {
  if (FDroppedDown) return;
  // Only one list is open at a time, since the mouse hook knows a single combo.
  if (gOpenCombo) gOpenCombo->CloseUp(false);
  // Before the items are copied, so a handler can fill or change them in time to be shown.
  if (OnDropDown) OnDropDown(this);
  // Created at the first opening and kept for later ones.
  if (!FDropList) FDropList = new TComboDropList(this);
  TComboDropList* list = FDropList;
  list->Font()->Assign(Font());
  list->SetColor(Color());
  list->ItemHeight = TextHeightOf(Font()) + 2;
  // The list shows a copy: a change to the combo's items while it is open does not appear there,
  // so CloseUp checks the marked index against the current count.
  list->Items()->Assign(FItems.get());
  const Integer n = FItems->Count();
  // Shows as many rows as there are items, up to DropDownCount or 8 if that is not positive. An
  // empty combo still opens with one row.
  const Integer rows = std::clamp(n, 1, DropDownCount > 0 ? DropDownCount : 8);
  const Integer border = 2 * GetSystemMetrics(SM_CYBORDER);
  const Integer height = rows * list->ItemHeight + border;
  const Integer width = Width();
  TPoint p = ClientToScreen({0, Height()});
  // Above the combo when there is no room below it.
  const Integer screenBottom = Screen ? Screen->Height() : GetSystemMetrics(SM_CYSCREEN);
  // With a screen 1080 high, a combo from 979 to 1000 and a list 122 high, the list would end at
  // 1122, so its top goes to 979 - 122 = 857. It does not go above the screen's top.
  if (p.Y + height > screenBottom) p.Y = std::max(ClientToScreen({0, 0}).Y - height, 0);
  list->SetBounds(p.X, p.Y, width, height);
  // The marked item: the selection, else the first item that begins with the text.
  Integer mark = FItemIndex;
  if (mark < 0 && !Text().empty())
    for (Integer i = 0; i < n && mark < 0; ++i)
      if (BeginsWithText(FItems->Get(i), Text())) mark = i;
  list->SetTopIndex(0);
  list->SetItemIndex(mark);
  list->HandleNeeded();
  // Shown without activation: the focus stays with the combo, whose WMKillFocus would close the
  // list again.
  SetWindowPos(list->Handle(), HWND_TOPMOST, p.X, p.Y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  list->SetVisible(true);
  FDroppedDown = true;
  // What CloseUp puts back when the list is cancelled after typing or searching.
  FTextAtDropDown = Text();
  FSearch.clear();
  // The first key typed into an open editable combo replaces the old text; SearchKey clears the
  // flag after that.
  FReplaceText = true;
  gOpenCombo = this;
  if (!gComboHook) gComboHook = SetWindowsHookEx(WH_MOUSE, ComboHookProc, nullptr, 0);
  Invalidate();
}

// Pick takes the marked item; false cancels and restores the text from the time of opening. It
// does nothing when the list is closed, and the flag is cleared at once, so a call that comes back
// here from a handler or a focus change ends immediately.
void TCustomComboBox::CloseUp(bool Pick) {
  if (!FDroppedDown) return;
  FDroppedDown = false;
  if (gOpenCombo == this) {
    gOpenCombo = nullptr;
    if (gComboHook) UnhookWindowsHookEx(gComboHook);
    gComboHook = nullptr;
  }
  const Integer mark = FDropList->ItemIndex();
  FDropList->SetVisible(false);
  FSearch.clear();
  FReplaceText = false;
  if (Pick && mark >= 0 && mark < FItems->Count()) {
    // The item is picked even when it is the one selected before but other text was typed.
    if (mark == FItemIndex && Text() != FItems->Get(mark)) FItemIndex = -1;
    SelectByUser(mark);
  } else if (!Pick || Style == csDropDownList) {
    // Reached when cancelled, and also when a combo without free text was asked to pick with
    // nothing marked. The index is looked up again because typing had set it to -1.
    TControl::SetTextBuf(FTextAtDropDown);
    FItemIndex = FItems->IndexOf(FTextAtDropDown);
    SelectAllText();
  } else if (Text() != FTextAtDropDown) {
    // Typed text that begins no item stays, as typed into the closed combo.
    Change();
  }
  Invalidate();
  if (OnCloseUp) OnCloseUp(this);
}

void TCustomComboBox::WMKillFocus(TMessage& M) {
  CloseUp(false);
  // The selection and the caret are drawn only while the combo has the focus: repaint without them.
  Invalidate();
  TWinControl::WMKillFocus(M);
}

bool TCustomComboBox::DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  if (FDroppedDown) return FDropList->Perform(WM_MOUSEWHEEL, MakeWParam(0, WheelDelta),
                                               MakeLParam(MousePos.X, MousePos.Y)) != 0;
  return TWinControl::DoMouseWheel(Shift, WheelDelta, MousePos);
}

// Handles typing while the list is open. In a csDropDownList combo the keys collect in FSearch and
// the shown text stays; in the others they edit the text itself. The first item beginning with the
// result is marked: "b" and then "e" look for "be".
void TCustomComboBox::SearchKey(Byte Ch) {
  const Integer n = FItems->Count();
  std::string search;
  if (Style == csDropDownList) {
    if (Ch == 8) {
      if (!FSearch.empty()) FSearch.pop_back();
    } else if (Ch >= 32 && Ch != 0x7F) {
      FSearch += static_cast<char>(Ch);
    } else {
      return;
    }
    search = FSearch;
  } else {
    // Right after opening the old text counts as empty, so a first character starts a new text and
    // a first Backspace clears it.
    std::string t = FReplaceText ? std::string() : Text();
    if (Ch == 8) {
      if (!t.empty()) t.pop_back();
    } else if (Ch >= 32 && Ch != 0x7F) {
      if (MaxLength > 0 && static_cast<Integer>(t.size()) >= MaxLength) {
        MessageBeep(0);
        return;
      }
      t += static_cast<char>(Ch);
    } else {
      return;
    }
    FReplaceText = false;
    TControl::SetTextBuf(t);
    FAnchor = FCaret = static_cast<Integer>(t.size());
    // While typing, the text is no longer tied to an item; CloseUp settles the index.
    FItemIndex = -1;
    search = t;
    Invalidate();
  }
  // Everything was deleted: an empty prefix would match the first item, so the mark stays where it
  // is.
  if (search.empty()) return;
  for (Integer i = 0; i < n; ++i)
    if (BeginsWithText(FItems->Get(i), search)) {
      FDropList->SetItemIndex(i);
      // The found item at the top of the list, with the items after it below.
      FDropList->SetTopIndex(std::min(i, std::max(n - FDropList->VisibleItemCount(), 0)));
      return;
    }
  // Nothing begins with it: the list marks nothing (Enter then keeps the typed text).
  if (Style != csDropDownList) FDropList->SetItemIndex(-1);
  else MessageBeep(0);
}

void TCustomComboBox::DefaultHandler(TMessage& M) {
  Integer n = FItems->Count();
  switch (M.Msg) {
    case WM_LBUTTONDOWN:
      ControlState.Include(csLButtonDown);
      try {
        if (CanFocus() && !Focused()) SetFocus();
      } catch (...) {
        ControlState.Exclude(csLButtonDown);
        throw;
      }
      ControlState.Exclude(csLButtonDown);
      if (FDroppedDown) {
        // A press on the combo while its list is open closes it as a cancel and does not open it
        // again.
        CloseUp(false);
      } else if (Style == csDropDownList || TWMMouse{M}.XPos() >= Width() - 18) {
        SetDroppedDown(true);
      } else {
        // A press on the text puts the caret there (Shift: the selection reaches there).
        FCaret = CharAtX(TWMMouse{M}.XPos());
        if (!(M.WParam & MK_SHIFT)) FAnchor = FCaret;
        Invalidate();
      }
      return;
    case WM_KEYDOWN:
    // Alt with an arrow arrives as WM_SYSKEYDOWN, so both messages are handled here.
    case WM_SYSKEYDOWN: {
      Word k = static_cast<Word>(M.WParam);
      const bool alt = GetKeyState(VK_MENU) < 0;
      if (FDroppedDown) {
        switch (k) {
          // F4, Enter and Alt with Up or Down accept the marked item, Escape gives it up.
          case VK_F4: CloseUp(true); return;
          case VK_RETURN: CloseUp(true); return;
          case VK_ESCAPE: CloseUp(false); return;
          case VK_UP:
          case VK_DOWN:
            if (alt) {
              CloseUp(true);
              return;
            }
            [[fallthrough]];
          case VK_PRIOR:
          case VK_NEXT:
          case VK_HOME:
          case VK_END:
            if (FDropList->ItemIndex() < 0 && (k == VK_DOWN || k == VK_UP) && n > 0) {
              // Nothing marked yet: the first step marks the top row shown.
              FDropList->SetItemIndex(std::min(FDropList->TopIndex(), n - 1));
              return;
            }
            // Moves the mark by the list box's own key handling. The combo's text stays as it is
            // until the list closes.
            FDropList->Perform(WM_KEYDOWN, M.WParam, M.LParam);
            return;
          default: return;
        }
      }
      if (k == VK_F4 || ((k == VK_DOWN || k == VK_UP) && alt)) {
        SetDroppedDown(true);
        return;
      }
      if (Style != csDropDownList) {
        // The closed editable combo's text is edited as in a line edit.
        KeepSelectionInText();
        const bool shift = GetKeyState(VK_SHIFT) < 0;
        const Integer len = static_cast<Integer>(Text().size());
        // Stays -1 for keys that do not move the caret; those go on to the code below, where Up
        // and Down step through the items.
        Integer to = -1;
        switch (k) {
          case VK_LEFT: to = shift || SelLength() == 0 ? std::max(FCaret - 1, 0) : SelStart(); break;
          case VK_RIGHT: to = shift || SelLength() == 0 ? std::min(FCaret + 1, len) : SelStart() + SelLength(); break;
          case VK_HOME: to = 0; break;
          case VK_END: to = len; break;
          case VK_DELETE:
            if (SelLength() == 0) {
              if (FCaret >= len) return;
              FAnchor = FCaret + 1;
            }
            ReplaceSelection("");
            return;
          default: break;
        }
        // Home and End end here in an editable combo, which is why the item code below uses them
        // only for csDropDownList.
        if (to >= 0) {
          FCaret = to;
          if (!shift) FAnchor = to;
          Invalidate();
          return;
        }
      }
      if (n == 0) return;
      Integer i = FItemIndex;
      switch (k) {
        case VK_UP: i = std::max(i - 1, 0); break;
        case VK_DOWN: i = std::min(i + 1, n - 1); break;
        case VK_HOME: if (Style == csDropDownList) i = 0; break;
        case VK_END: if (Style == csDropDownList) i = n - 1; break;
        default: return;
      }
      // At either end of the items the index stays the same, and SelectByUser then raises nothing.
      SelectByUser(i);
      return;
    }
    case WM_CHAR: {
      Byte ch = static_cast<Byte>(M.WParam);
      if (FDroppedDown) {
        SearchKey(ch);
        return;
      }
      if (Style == csDropDownList) {
        // Typing selects the next item starting with the character.
        for (Integer k = 1; k <= n; ++k) {
          // Begins after the selected item and comes to it last, so repeating a key goes round the
          // matches: with Ann, Bob and Bill and Bob selected, "b" goes to Bill, and "b" again past
          // Ann back to Bob.
          Integer i = (std::max(FItemIndex, -1) + k) % n;
          std::string item = FItems->Get(i);
          if (!item.empty() && std::toupper(static_cast<unsigned char>(item[0])) == std::toupper(ch)) {
            SelectByUser(i);
            return;
          }
        }
        return;
      }
      // Typed into the closed editable combo: the character replaces the selection at the caret,
      // Backspace deletes the selection or the character before the caret.
      KeepSelectionInText();
      if (ch == 1) {
        // Ctrl+A selects the whole text, as in a line edit.
        SelectAllText();
        Invalidate();
      } else if (ch == 8) {
        // Selects the character before the caret if nothing is selected, so both cases end in the
        // same replacement.
        if (SelLength() == 0) {
          if (FCaret == 0) return;
          FAnchor = FCaret - 1;
        }
        ReplaceSelection("");
      } else if (ch >= 32 && ch != 0x7F) {
        ReplaceSelection(std::string(1, static_cast<char>(ch)));
      }
      return;
    }
    default: TWinControl::DefaultHandler(M); return;
  }
}

void TCustomComboBox::PaintWindow(HDC DC) {
  TRect r = ClientRect();
  FillSolid(DC, r, Color());
  TRect e = r;
  DrawEdge(DC, &e, EDGE_SUNKEN, BF_RECT);
  // The arrow button lies in the right 18 pixels, the strip in which WM_LBUTTONDOWN opens the list
  // of an editable combo.
  TRect button = Rect(r.Right - 18, 2, r.Right - 2, r.Bottom - 2);
  DrawFrameControl(DC, &button, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (ShowsEnabled() ? 0 : DFCS_INACTIVE));
  TRect tr = Rect(4, 2, r.Right - 20, r.Bottom - 2);
  // A focused csDropDownList combo has no caret and highlights its whole text field instead.
  bool sel = Focused() && Style == csDropDownList;
  if (sel) FillSolid(DC, tr, clHighlight);
  DrawCaption(DC, Font(), Text(), tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
              sel ? clHighlightText : (ShowsEnabled() ? Font()->Color() : clGrayText));
  if (Style == csDropDownList || !Focused() || FDroppedDown) return;
  // The focused editable combo: its selection and its caret, as a line edit shows them.
  const std::string t = Text();
  const Integer h = TextHeightOf(Font());
  const Integer top = tr.Top + (tr.Height() - h) / 2;
  // Turns an index into a pixel position, from the same margin and widths that CharAtX uses to go
  // the other way.
  const auto x = [&](Integer I) { return tr.Left + TextWidthOf(Font(), t.substr(0, static_cast<size_t>(I))); };
  if (SelLength() > 0) {
    const Integer s = SelStart(), e = SelStart() + SelLength();
    // The highlight is cut at the end of the text field so that it does not cover the arrow
    // button.
    TRect sr = Rect(x(s), tr.Top, std::min(x(e), tr.Right), tr.Bottom);
    FillSolid(DC, sr, clHighlight);
    DrawCaption(DC, Font(), t.substr(static_cast<size_t>(s), static_cast<size_t>(e - s)), sr,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, clHighlightText);
  }
  // FCaret may lie beyond a text that was set since, so it is clamped here without changing the
  // field. A caret past the text field is not drawn.
  const Integer cx = x(std::clamp(FCaret, 0, static_cast<Integer>(t.size())));
  if (cx < tr.Right) FillSolid(DC, Rect(cx, top, cx + 1, top + h), ShowsEnabled() ? Font()->Color() : clGrayText);
}

// ---- Published properties (read and written by name) ----------------------------------------------------
namespace {
Integer PubInt(const Variant& V) { return static_cast<Integer>(V.AsInt64()); }

// The value itself has no meaning: initialising it runs the registration before main starts. A
// Prop goes through the functions given, so writing State on a check box by name raises a click
// like SetState; a Field is written straight into the member, with no repaint or event.
// Enumerations travel as their integer values.
const bool kStdCtrlsPublished = [] {
  TPublisher<TCustomEdit>()
      .Prop("BorderStyle", tkEnumeration, [](TCustomEdit& e) { return Variant(static_cast<Integer>(e.BorderStyle())); },
            [](TCustomEdit& e, const Variant& v) { e.SetBorderStyle(static_cast<TBorderStyle>(PubInt(v))); })
      .Prop("Modified", tkEnumeration, [](TCustomEdit& e) { return Variant(e.Modified()); },
            [](TCustomEdit& e, const Variant& v) { e.SetModified(v.AsBoolean()); })
      .Prop("Text", tkLString, [](TCustomEdit& e) { return Variant(e.Text()); },
            [](TCustomEdit& e, const Variant& v) { e.SetText(v.AsString()); })
      .Prop("CharCase", tkEnumeration, [](TCustomEdit& e) { return Variant(static_cast<Integer>(e.CharCase)); },
            [](TCustomEdit& e, const Variant& v) { e.CharCase = static_cast<TEditCharCase>(PubInt(v)); })
      .Field("AutoSize", &TCustomEdit::AutoSize)
      .Field("AutoSelect", &TCustomEdit::AutoSelect)
      .Field("ReadOnly", &TCustomEdit::ReadOnly)
      .Field("MaxLength", &TCustomEdit::MaxLength)
      .Field("PasswordChar", &TCustomEdit::PasswordChar);
  TPublisher<TCustomMemo>()
      .Field("WantReturns", &TCustomMemo::WantReturns)
      .Field("WantTabs", &TCustomMemo::WantTabs)
      .Field("WordWrap", &TCustomMemo::WordWrap)
      .Prop("ScrollBars", tkEnumeration, [](TCustomMemo& m) { return Variant(static_cast<Integer>(m.ScrollBars)); },
            [](TCustomMemo& m, const Variant& v) { m.ScrollBars = static_cast<TScrollStyle>(PubInt(v)); });
  TPublisher<TCustomLabel>()
      .Prop("Caption", tkLString, [](TCustomLabel& l) { return Variant(l.Caption()); },
            [](TCustomLabel& l, const Variant& v) { l.SetCaption(v.AsString()); })
      .Prop("Transparent", tkEnumeration, [](TCustomLabel& l) { return Variant(l.Transparent()); },
            [](TCustomLabel& l, const Variant& v) { l.SetTransparent(v.AsBoolean()); })
      .Prop("AutoSize", tkEnumeration, [](TCustomLabel& l) { return Variant(l.AutoSize()); },
            [](TCustomLabel& l, const Variant& v) { l.SetAutoSize(v.AsBoolean()); })
      .Prop("WordWrap", tkEnumeration, [](TCustomLabel& l) { return Variant(l.WordWrap()); },
            [](TCustomLabel& l, const Variant& v) { l.SetWordWrap(v.AsBoolean()); });
  TPublisher<TButton>()
      .Prop("Caption", tkLString, [](TButton& b) { return Variant(b.Caption()); },
            [](TButton& b, const Variant& v) { b.SetCaption(v.AsString()); })
      .Prop("Default", tkEnumeration, [](TButton& b) { return Variant(b.Default()); },
            [](TButton& b, const Variant& v) { b.SetDefault(v.AsBoolean()); })
      .Field("Cancel", &TButton::Cancel)
      .Field("ModalResult", &TButton::ModalResult);
  TPublisher<TCustomCheckBox>()
      .Prop("Checked", tkEnumeration, [](TCustomCheckBox& b) { return Variant(b.Checked()); },
            [](TCustomCheckBox& b, const Variant& v) { b.SetChecked(v.AsBoolean()); })
      .Prop("State", tkEnumeration, [](TCustomCheckBox& b) { return Variant(static_cast<Integer>(b.State())); },
            [](TCustomCheckBox& b, const Variant& v) { b.SetState(static_cast<TCheckBoxState>(PubInt(v))); })
      .Field("AllowGrayed", &TCustomCheckBox::AllowGrayed);
  TPublisher<TRadioButton>().Prop(
      "Checked", tkEnumeration, [](TRadioButton& b) { return Variant(b.Checked()); },
      [](TRadioButton& b, const Variant& v) { b.SetChecked(v.AsBoolean()); });
  return true;
}();
}  // namespace
