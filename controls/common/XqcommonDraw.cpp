// The drawing, placement and window helpers of the control library.
#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "framework/gui/Controls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/Graphics.h"
#include "framework/rtl/SysUtils.h"

// ---- placement by class name ----

bool InheritsFromClassName(const TClassInfo* ClassType, const std::string& Name) {
  // The walk starts at ClassType itself, so a class matches its own name as well as those of its
  // ancestors, and upper and lower case count as equal. A null ClassType gives false.
  for (const TClassInfo* c = ClassType; c; c = c->Parent)
    if (SameText(c->Name, Name)) return true;
  return false;
}

namespace {
// A null control and a control without a parent both give false, so the helpers built on this need
// no checks of their own. Just the direct parent is asked, not the parents above it.
bool ParentInherits(TControl* Control, const char* Name) {
  return Control && Control->Parent() && Control->Parent()->InheritsFrom(Name);
}
bool PaintedAsCopy(TControl* Control) { return Control->ControlState.Contains(csPaintCopy); }
}  // namespace

bool HasGridParent(TControl* Control) { return ParentInherits(Control, "TCustomGrid"); }
bool IsPaintCopyInGrid(TControl* Control) { return HasGridParent(Control) && PaintedAsCopy(Control); }
bool IsPaintCopyInDBGrid(TControl* Control) {
  return ParentInherits(Control, "TxqCustomDBGrid") && PaintedAsCopy(Control);
}
bool HasDataInspectorParent(TControl* Control) { return ParentInherits(Control, "TxqDataInspector"); }
bool IsPaintCopyInDataInspector(TControl* Control) {
  return HasDataInspectorParent(Control) && PaintedAsCopy(Control);
}
// Works on the state as a plain word, where the ordinal of csPaintCopy is the number of its bit.
bool HasPaintCopyState(Word ControlState) { return (ControlState >> csPaintCopy) & 1u; }

bool IsFormDesigning(TControl* Control) {
  if (!Control) return false;
  TComponent* form = Control->GetParentForm();
  // A control that sits on no form answers for itself.
  if (!form) form = Control;
  return form->ComponentState().Contains(csDesigning);
}

TComponent* FindOwnerFormOrFrame(TComponent* Component) {
  // The search begins with the component itself and follows owners, not parents. The nearest form
  // or frame wins, so a component owned by a frame gives the frame and not the form around it.
  for (TComponent* c = Component; c; c = c->Owner())
    if (dynamic_cast<TCustomForm*>(c) || dynamic_cast<TFrame*>(c)) return c;
  return nullptr;
}

// Forms are never designed in the running programs, so there is no designer to tell.
void NotifyFormDesigner(TComponent* Component) { (void)Component; }

bool HasChildOutsideClient(TWinControl* Control) {
  const TRect client = Control->ClientRect();
  for (Integer i = 0; i < Control->ControlCount(); ++i) {
    auto* child = dynamic_cast<TWinControl*>(Control->Controls(i));
    if (!child || !child->HandleAllocated() || !IsWindowVisible(child->Handle())) continue;
    // Just the top left corner is tested. With a client area 100 wide, a child at Left 100 counts
    // as outside and one at Left 99 does not, however far it reaches beyond the right edge.
    const TPoint p{child->Left(), child->Top()};
    if (p.X < client.Left || p.Y < client.Top || p.X >= client.Right || p.Y >= client.Bottom) return true;
  }
  return false;
}

// ---- drawing ----

void DrawEllipsisButton(TCanvas* Canvas, const TRect& Rect, TxqButtonState ButtonState, Word ControlState,
                        bool Transparent, bool Flat, bool Enabled) {
  HDC dc = Canvas->Handle();
  const bool down = ButtonState == xbsDown;
  TRect r = Rect;
  if (!Flat) {
    Integer flags = BF_RECT;
    // BF_MIDDLE makes DrawEdge fill the inside too. A transparent button leaves it out, so what
    // lies behind stays visible between the edges.
    if (!Transparent) flags |= BF_MIDDLE;
    if (down && !HasPaintCopyState(ControlState)) flags |= BF_FLAT;
    DrawEdge(dc, &r, EDGE_RAISED, flags);
  } else if (!Transparent) {
    Canvas->Brush()->SetColor(clBtnFace);
    Canvas->FillRect(Rect);
  }
  const Integer width = Rect.Right - Rect.Left;
  const Integer height = Rect.Bottom - Rect.Top;
  // Each dot is a square of about an eighth of the width, at least one pixel so that narrow
  // buttons still show dots. A width of 17 gives w = 2 and x = Left + 8, and the dots start at x -
  // 4, x and x + 4.
  const Integer w = std::max((width + 1) / 8, 1);
  Integer x = Rect.Left + width / 2;
  Integer y = Rect.Top + (height + 1) / 2;
  // The dots of a button that is not down sit one pixel up and to the left, so pressing it seems
  // to move them down and to the right.
  if (!down) {
    --x;
    --y;
  }
  HBRUSH brush = CreateSolidBrush(Enabled ? 0 : ColorToRGB(clGrayText));
  for (Integer dx : {-2 * w, 0, 2 * w}) FillRect(dc, TRect{x + dx, y, x + dx + w, y + w}, brush);
  DeleteObject(brush);
}

void DrawComboArrowButton(TCanvas* Canvas, const TRect& Rect, TxqButtonState ButtonState, Word ControlState,
                          bool Enabled) {
  Integer state = DFCS_SCROLLCOMBOBOX;
  // For an enabled button each state but xbsUp is drawn pressed. A paint copy is drawn unpressed,
  // because it shows a control's picture and not the button being clicked.
  if (Enabled && ButtonState != xbsUp && !HasPaintCopyState(ControlState)) state |= DFCS_PUSHED | DFCS_FLAT;
  if (!Enabled) state |= DFCS_INACTIVE;
  TRect r = Rect;
  DrawFrameControl(Canvas->Handle(), &r, DFC_SCROLL, state);
}

void DrawFocusFrame(TCanvas* Canvas, const TRect& Rect) {
  const TBrushStyle oldStyle = Canvas->Brush()->Style();
  const TColor oldPen = Canvas->Pen()->Color();
  Canvas->Pen()->SetColor(clHighlight);
  // With a clear brush Rectangle draws the outline alone and leaves the contents of the cell
  // standing.
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->Font()->SetColor(clHighlight);
  Canvas->Rectangle(Rect);
  Canvas->Brush()->SetStyle(oldStyle);
  Canvas->Pen()->SetColor(oldPen);
  // DrawFocusRect inverts pixels, so a second call with the same rectangle removes the dotted line
  // again.
  Canvas->DrawFocusRect(Rect);
}

void DrawControlText(TCanvas* Canvas, const TRect& Rect, Integer LeftOffset, Integer TopOffset,
                     const std::string& Text, TAlignment Alignment, Integer Flags) {
  const Integer width = Rect.Right - Rect.Left;
  const Integer height = Rect.Bottom - Rect.Top;
  TRect tr;
  // The text rectangle is first built relative to Rect and then moved by its corner. For Rect (10,
  // 20, 110, 40), right alignment and offsets of 2 it is (2, 2, 98, 19), which becomes (12, 22,
  // 108, 39).
  switch (Alignment) {
    case taRightJustify: tr = TRect{LeftOffset, TopOffset, width - 2, height - 1}; break;
    case taCenter: tr = TRect{LeftOffset < 4 ? 0 : 2, TopOffset, width, height - 1}; break;
    default: tr = TRect{LeftOffset, TopOffset, width, height - 1}; break;
  }
  tr.Left += Rect.Left;
  tr.Right += Rect.Left;
  tr.Top += Rect.Top;
  tr.Bottom += Rect.Top;
  Canvas->Brush()->SetStyle(bsSolid);
  // Flag 0x10 keeps the present background, for callers that have painted it already.
  if (!(Flags & 0x10)) Canvas->FillRect(Rect);
  HDC dc = Canvas->Handle();
  SelectObject(dc, Canvas->Font()->Handle());
  SetTextColor(dc, ColorToRGB(Canvas->Font()->Color()) & 0xFFFFFF);
  SetBkMode(dc, TRANSPARENT);
  Integer format = (Alignment == taRightJustify ? DT_RIGHT : Alignment == taCenter ? DT_CENTER : DT_LEFT) |
                   DT_EXPANDTABS | DT_NOPREFIX;
  // Flag 1 lets "&" mark an accelerator, 4 wraps words, 0x20 centres a single line vertically, and
  // 2 ends text that is too long with an ellipsis.
  if (Flags & 1) format &= ~DT_NOPREFIX;
  if (Flags & 4) format |= DT_WORDBREAK;
  if (Flags & 0x20) format |= DT_SINGLELINE | DT_VCENTER;
  // Wrapping is taken back where there is room for one line at most, and where an ellipsis is
  // wanted. The test measures with the font selected above, so it must come after SelectObject.
  if (IsSingleLineRect(dc, tr) || (Flags & 2)) format &= ~DT_WORDBREAK;
  if (Flags & 2) format |= DT_END_ELLIPSIS;
  DrawText(dc, Text, -1, &tr, format);
}

bool IsSingleLineRect(HDC DC, const TRect& Rect, Integer DrawFlags) {
  TRect r{0, 0, 100, 0};
  // DT_CALCRECT measures without drawing, and a blank is as high as one line of the font selected
  // in DC. With a line of 13 and a border of 1 the sum is 18: a rectangle 18 high counts as
  // single-line, one 19 high does not.
  DrawText(DC, " ", -1, &r, DT_CALCRECT | DrawFlags);
  return (r.Bottom - r.Top) + 2 * GetSystemMetrics(SM_CYBORDER) + 3 >= Rect.Bottom - Rect.Top;
}

// ---- windows, input and numbers ----

void RemoveClipChildrenStyle(TWinControl* Control) {
  HWND h = Control->Handle();
  SetWindowLong(h, GWL_STYLE, GetWindowLong(h, GWL_STYLE) & ~static_cast<Integer>(WS_CLIPCHILDREN));
}

void GetDesktopWorkArea(TRect& Rect) { SystemParametersInfo(SPI_GETWORKAREA, 0, &Rect, 0); }

// Multiplying before dividing keeps the precision: 10 at 120 pixels per inch gives 1200 / 96 = 12.
// The division drops the fraction, so 5 gives 6.
Integer ScaleByPixelsPerInch(Integer Value, Integer PixelsPerInch) { return Value * PixelsPerInch / 96; }

void PostKeyWithModifier(HWND Handle, Word Key, Word Modifier) {
  Byte saved[256];
  GetKeyboardState(saved);
  Byte pressed[256];
  std::copy(saved, saved + 256, pressed);
  // The high bit of an entry means that the key is down. The other entries stay as they were read,
  // so keys the user really holds remain held.
  pressed[Modifier] |= 0x80;
  pressed[Key] |= 0x80;
  // Posted key messages carry the keyboard state of the moment they are posted.
  SetKeyboardState(pressed);
  PostMessage(Handle, WM_KEYDOWN, Key, 1);
  // The low bit is a repeat count of one. The two top bits say that the key was down before and is
  // now being released, as a real key-up message does.
  PostMessage(Handle, WM_KEYUP, Key, static_cast<LPARAM>(0xC0000001u));
  SetKeyboardState(saved);
}

void ReleaseActiveMouseDown() {
  TCustomForm* form = Screen ? Screen->ActiveForm() : nullptr;
  if (!form) return;
  TWinControl* target = nullptr;
  // The form itself is asked first, then the window controls among its own components, where the
  // first one holding the button wins. The message is posted, so it is handled after the current
  // one has finished.
  if (form->ControlState.Contains(csLButtonDown)) {
    target = form;
  } else {
    for (Integer i = 0; i < form->ComponentCount() && !target; ++i) {
      auto* c = dynamic_cast<TWinControl*>(form->Components(i));
      if (c && c->ControlState.Contains(csLButtonDown)) target = c;
    }
  }
  if (target) PostMessage(target->Handle(), WM_LBUTTONUP, 0, 0);
}

void LoadDropDownArrowGlyph(TBitmap* Bitmap) {
  Bitmap->SetSize(10, 8);
  TCanvas* c = Bitmap->Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clWhite);
  c->FillRect(Rect(0, 0, 10, 8));
  for (Integer row = 0; row < 4; ++row)
    for (Integer x = 2 + row; x <= 8 - row; ++x) c->SetPixel(x, 2 + row, clBlack);
}
